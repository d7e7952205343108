#pragma once

#include "platform/PhotoPicker.h"

#include <QPointer>
#include <QTimer>

class QMediaDevices;
class QMediaCaptureSession;
class QCamera;
class QImageCapture;

// The desktop's camera through Qt Multimedia: available when the system lists a video input.
// A pick starts the default camera, takes one photo as soon as the camera is ready and stops
// it again. A camera that errs or stays silent for captureTimeout() ends the pick as a failure.
class DesktopCameraPicker : public PhotoPicker
{
    Q_OBJECT

public:
    explicit DesktopCameraPicker(QObject *parent = nullptr);
    ~DesktopCameraPicker() override;

    bool isAvailable() const override;
    // While a photo is being taken a second pick fails at once: the first one ends soon.
    PhotoPickReply *pick() override;

    static constexpr int captureTimeout() { return 15000; }

private:
    void startCapture();
    void finish(bool success, const QImage &picture);

    QMediaDevices *m_devices = nullptr;
    QPointer<PhotoPickReply> m_pending;
    QMediaCaptureSession *m_session = nullptr;
    QCamera *m_camera = nullptr;
    QImageCapture *m_capture = nullptr;
    bool m_shotRequested = false;
    QTimer m_timeout;
};
