/*
 * Takes one still photo per pick from the default camera. pick() keeps the reply in m_pending and
 * startCapture() builds a session for it; the session's signals and a single-shot timer all lead
 * to finish(), which takes the session down and answers the reply.
 */
#include "platform/desktop/DesktopCameraPicker.h"

#include <QCamera>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>

DesktopCameraPicker::DesktopCameraPicker(QObject *parent)
    : PhotoPicker(parent)
    , m_devices(new QMediaDevices(this))
{
    connect(m_devices, &QMediaDevices::videoInputsChanged, this, &PlatformService::availableChanged);
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(captureTimeout());
    connect(&m_timeout, &QTimer::timeout, this, [this] { finish(false, {}); });
}

DesktopCameraPicker::~DesktopCameraPicker() = default;

bool DesktopCameraPicker::isAvailable() const
{
    return !QMediaDevices::videoInputs().isEmpty();
}

PhotoPickReply *DesktopCameraPicker::pick()
{
    PhotoPickReply *reply = newReply();
    if (!isAvailable() || m_pending) {
        answer(reply, false, {});
        return reply;
    }
    m_pending = reply;
    startCapture();
    return reply;
}

void DesktopCameraPicker::startCapture()
{
    // Camera and capture are children of the session, so deleting the session frees all three.
    m_session = new QMediaCaptureSession(this);
    m_camera = new QCamera(QMediaDevices::defaultVideoInput(), m_session);
    m_capture = new QImageCapture(m_session);
    m_session->setCamera(m_camera);
    m_session->setImageCapture(m_capture);
    m_shotRequested = false;

    auto shoot = [this] {
        // Readiness may be signalled more than once and is also tested directly below; the flag
        // keeps it to one shot per session.
        if (m_shotRequested || !m_capture || !m_capture->isReadyForCapture())
            return;
        m_shotRequested = true;
        if (m_capture->capture() < 0)
            finish(false, {});
    };
    connect(m_capture, &QImageCapture::readyForCaptureChanged, this, shoot);
    connect(m_capture, &QImageCapture::imageCaptured, this,
            [this](int, const QImage &picture) { finish(!picture.isNull(), picture); });
    connect(m_capture, &QImageCapture::errorOccurred, this, [this] { finish(false, {}); });
    connect(m_camera, &QCamera::errorOccurred, this, [this](QCamera::Error error) {
        if (error != QCamera::NoError)
            finish(false, {});
    });

    m_timeout.start();
    m_camera->start();
    // A camera that is ready already would signal no change, so test it once here.
    shoot();
}

void DesktopCameraPicker::finish(bool success, const QImage &picture)
{
    m_timeout.stop();
    if (m_session) {
        // Called from the session's own signals: stop now, delete once they have returned.
        m_camera->stop();
        // Late signals from this camera must not reach finish() again, where they could end the
        // next pick.
        disconnect(m_capture, nullptr, this, nullptr);
        disconnect(m_camera, nullptr, this, nullptr);
        m_session->deleteLater();
        m_session = nullptr;
        m_camera = nullptr;
        m_capture = nullptr;
    }
    answer(m_pending, success, picture);
    m_pending.clear();
}
