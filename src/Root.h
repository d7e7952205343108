#pragma once

#include "views/ViewNavigator.h"

#include <QList>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class QScreen;

// The application object: the window's content and the navigator of full-screen views. Views
// are laid out in design units of 1/240 inch; Root scales them to the device, so a view of
// width 480 covers two inches of a phone whatever its pixel density.
class Root : public ViewNavigator
{
    Q_OBJECT
    QML_ELEMENT
    // Device-independent pixels per design unit.
    Q_PROPERTY(qreal dp READ dp WRITE setDp NOTIFY dpChanged)
    // The window's size in design units, the size every view is given.
    Q_PROPERTY(qreal designWidth READ designWidth NOTIFY designSizeChanged)
    Q_PROPERTY(qreal designHeight READ designHeight NOTIFY designSizeChanged)
    // The first view to open instead of the start-up sequence (screenshots, tests); empty by default.
    Q_PROPERTY(QString firstView READ firstView WRITE setFirstView NOTIFY firstViewChanged)
    // False keeps Root from opening anything by itself.
    Q_PROPERTY(bool autoStart READ autoStart WRITE setAutoStart NOTIFY autoStartChanged)

public:
    static constexpr qreal APPLICATION_DPI = 240;
    static inline const QString LANGUAGE_FILE = QStringLiteral("qrc:/assets/langs/FR_fr.xml");

    explicit Root(QQuickItem *parent = nullptr);
    ~Root() override;

    // The one Root of the run, or null before the window exists.
    static Root *instance();

    qreal dp() const { return _dp; }
    void setDp(qreal dp);
    qreal designWidth() const;
    qreal designHeight() const;
    const QString &firstView() const { return _firstView; }
    void setFirstView(const QString &view);
    bool autoStart() const { return _autoStart; }
    void setAutoStart(bool autoStart);

    // Design units to device-independent pixels on this screen (Units::scaleFor).
    static qreal scaleFor(const QScreen *screen);

    // The service base URL: the build's setting, or what --service gave. The start-up hands
    // it to the service client.
    static QString serviceUrl();
    static void setServiceUrl(const QString &url);
    // Reads the command line (program name first): "--service URL" or "--service=URL". False,
    // with a French message, when a "--" option is unknown or the URL is not http(s) with a
    // host. Single-dash arguments and what follows them are left to Qt.
    static bool configure(const QStringList &arguments, QString *error = nullptr);
    // A base URL ends with "/", since operation paths are appended to it.
    static QString normalisedServiceUrl(const QString &url, bool *ok = nullptr);

    // The embedded faces (Lato, Material Icons); true when all of them loaded.
    static bool installFonts();
    static inline const QString TEXT_FONT = QStringLiteral("Lato");
    static inline const QString ICON_FONT = QStringLiteral("Material Icons");

signals:
    void dpChanged();
    void designSizeChanged();
    void firstViewChanged();
    void autoStartChanged();

protected:
    QQuickItem *viewContainer() override;
    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void start();
    void openFirstView();
    void layoutStage();
    // The scale the window's screen asks for, unless setDp fixed one; again when the window
    // moves to another screen or the screen's density changes.
    void followScreen(QQuickWindow *window);
    void rescale();
    void publishScale();

    QQuickItem *_stage = nullptr;
    QPointer<QQuickWindow> _window;
    QMetaObject::Connection _screenWatch;
    QList<QMetaObject::Connection> _densityWatch;
    qreal _dp = 1;
    bool _dpFixed = false;
    QString _firstView;
    bool _autoStart = true;
    bool _started = false;
};
