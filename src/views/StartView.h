#pragma once

#include "views/BaseView.h"

#include <QSharedPointer>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class XEvent;
class XUserVo;

// The start screen: brings the kernel up, loads the texts, shakes hands with the service,
// starts the native services (analytics, banner, Facebook, notifications) and then hands over
// to the main navigator (still signed in with Facebook and accepted by the service) or to the
// connection screen. StartView.qml derives from it and shows the artwork and, while it waits,
// a busy indicator.
//
// When the service cannot be reached during the handshake the screen stays, says so and offers
// to try again (retry()); meanwhile the calculator and the Atelier, which need no service, open
// over it (openCalculator(), openAtelier()) and come back to it. A newer version at the service
// leads to the update screen.
class StartView : public BaseView
{
    Q_OBJECT
    QML_NAMED_ELEMENT(StartViewBase)
    // Waiting for the texts, the handshake or the Facebook sign-in.
    Q_PROPERTY(bool busy READ busy NOTIFY stepChanged)
    // Why the start-up stopped (the service is out of reach), or empty.
    Q_PROPERTY(QString error READ error NOTIFY stepChanged)
    // The screen it handed over to, once it has.
    Q_PROPERTY(QString nextView READ nextView NOTIFY handedOver)
    // Read once the texts are there: the screen is made before the language file is loaded.
    Q_PROPERTY(QString retryLabel READ retryLabel NOTIFY stepChanged)

public:
    enum class Step { Idle, Language, Handshake, Services, FacebookSignIn, Unreachable, Done };
    Q_ENUM(Step)

    // The language file's keys of the message and of the retry button's caption.
    static inline const QString UNREACHABLE_MESSAGE_KEY = QStringLiteral("start_unreachable");
    static inline const QString RETRY_LABEL_KEY = QStringLiteral("start_retry");
    static QString unreachableMessage();

    explicit StartView(QQuickItem *parent = nullptr);
    ~StartView() override;

    // The start-up sequence; runs once (the navigator calls it when the screen is created).
    Q_INVOKABLE void start();
    // After the service could not be reached: the handshake again.
    Q_INVOKABLE void retry();
    // After the service could not be reached: the device's own tools, over the start screen
    // (DeviceToolsView), which stays beneath with its retry.
    Q_INVOKABLE void openCalculator();
    Q_INVOKABLE void openAtelier();

    Step step() const { return _step; }
    bool busy() const;
    QString error() const;
    const QString &nextView() const { return _nextView; }
    QString retryLabel() const;

    // The language file; tests may point at another one.
    static QString languageFile();
    static void setLanguageFile(const QString &path);

    // A banner's height in design units (1/240 inch) from its height in device pixels.
    static qreal bannerDesignHeight(qreal devicePixels, qreal runtimeDpi);
    // The device's density in device pixels per inch, as the banner's pixels count; tests fix
    // it with setRuntimeDpi (0: ask the screen again).
    static qreal runtimeDpi();
    static void setRuntimeDpi(qreal dpi);

    // How long the Facebook sign-in at the service may take: an answer the client cannot read
    // never calls back, and the member must not wait on the start screen for ever.
    static int facebookPatienceMs();
    static void setFacebookPatienceMs(int ms); // 0: the default
    static constexpr int DEFAULT_FACEBOOK_PATIENCE_MS = 20000;

signals:
    void stepChanged();
    // Emitted as the screen puts `view` in its own place on the application's navigator.
    void handedOver(const QString &view);

protected:
    void viewCreated() override;

private:
    void setStep(Step step);
    void loadLanguage();
    void handshake();
    void onHandshake();
    void startServices();
    void onFacebookConnect(XEvent &event);
    void onFacebookUnavailable();
    void onFacebookSignIn(const QSharedPointer<XUserVo> &user);
    void onFault();
    void onMustUpdate();
    void onLoggedOut();
    void listenToService(bool listen);
    void handOver(const QString &view);
    void openTools(const QString &panel);

    Step _step = Step::Idle;
    QTimer _facebookPatience;
    bool _servicesStarted = false;
    QString _nextView;
};
