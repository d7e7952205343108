#pragma once

#include "views/BaseView.h"

#include <QImage>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <utility>

class XEvent;
class XUserVo;
using XUserVoPtr = QSharedPointer<XUserVo>;

// The connection screen: a visitor signs in with Facebook, registers with an e-mail address,
// signs in with an identifier and a password, or asks for a forgotten password. Four states:
// START (the three ways in), LOGIN, REGISTER and PASSWORD (one form each). On a successful
// sign-in it puts the main navigator in its own place. It keeps no account data: the service
// client signs in, the saved options (AppDatas) hold the last e-mail sign-in.
//
// The form fields are the QML text fields named username, password, usernameR, passwordR,
// emailR and usernamePass; their texts live here under the same names. ConnectionView.qml
// derives from this class and lays it out.
class ConnectionView : public BaseView
{
    Q_OBJECT
    QML_NAMED_ELEMENT(ConnectionViewBase)
    // START, LOGIN, REGISTER or PASSWORD.
    Q_PROPERTY(QString currentState READ currentState NOTIFY currentStateChanged)
    // The message line, shared by the three forms (`_error`).
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    // The message line tells of a success (an account created, a password sent), not a fault.
    Q_PROPERTY(bool messageIsSuccess READ messageIsSuccess NOTIFY errorChanged)
    // The application's version (`_version`).
    Q_PROPERTY(QString version READ version CONSTANT)
    // The texts of the fields.
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY fieldsChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY fieldsChanged)
    Q_PROPERTY(QString usernameR READ usernameR WRITE setUsernameR NOTIFY fieldsChanged)
    Q_PROPERTY(QString passwordR READ passwordR WRITE setPasswordR NOTIFY fieldsChanged)
    Q_PROPERTY(QString emailR READ emailR WRITE setEmailR NOTIFY fieldsChanged)
    Q_PROPERTY(QString usernamePass READ usernamePass WRITE setUsernamePass NOTIFY fieldsChanged)
    // The registration photo (`_picture`): taken, and its image source.
    Q_PROPERTY(bool hasPicture READ hasPicture NOTIFY pictureChanged)
    Q_PROPERTY(QString pictureSource READ pictureSource NOTIFY pictureChanged)
    // The device has a camera: the photo button acts only then.
    Q_PROPERTY(bool cameraAvailable READ cameraAvailable NOTIFY cameraChanged)
    // Why the photo button cannot act on this device, shown beside it and given as its
    // accessible description; empty when it can.
    Q_PROPERTY(QString pictureUnavailable READ pictureUnavailable NOTIFY cameraChanged)
    // Facebook is there to sign in with: without it the button is shown disabled.
    Q_PROPERTY(bool facebookAvailable READ facebookAvailable CONSTANT)
    // Requests on their way: the busy indicator.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // The web site's address, for the link's text.
    Q_PROPERTY(QString websiteUrl READ websiteUrl CONSTANT)

public:
    static inline const QString STATE_START = QStringLiteral("START");
    static inline const QString STATE_LOGIN = QStringLiteral("LOGIN");
    static inline const QString STATE_REGISTER = QStringLiteral("REGISTER");
    static inline const QString STATE_PASSWORD = QStringLiteral("PASSWORD");
    static inline const QString SCREEN_NAME = QStringLiteral("connection screen");
    static inline const QString AVATAR = QStringLiteral("AVATAR");
    static inline const QString NEXT_VIEW = QStringLiteral("Navigators");
    // How long the busy indicator waits for the service's answer to a Facebook sign-in, which
    // an unreadable answer never brings.
    static constexpr int FACEBOOK_PATIENCE_MS = 20000;
    // The data the main navigator opens this screen with when it lost the service: the message
    // line then says so at once.
    static inline const QString LOST_SERVICE = QStringLiteral("LOST_SERVICE");
    // Shown when the service could not be reached while a request was on its way.
    static QString unreachableMessage();

    // Message keys of the three answers, by status; an empty key for the sign-in's success. A
    // status without a sentence of its own, or no status, has the general one.
    static QString loginMessageKey(double status);
    static QString registerMessageKey(double status);
    static QString lostPasswordMessageKey(double status);

    explicit ConnectionView(QQuickItem *parent = nullptr);
    ~ConnectionView() override;

    const QString &currentState() const { return _state; }
    const QString &error() const { return _error; }
    bool messageIsSuccess() const { return _success; }
    const QString &version() const { return _version; }
    const QString &username() const { return _fieldUsername; }
    void setUsername(const QString &text);
    const QString &password() const { return _fieldPassword; }
    void setPassword(const QString &text);
    const QString &usernameR() const { return _usernameR; }
    void setUsernameR(const QString &text);
    const QString &passwordR() const { return _passwordR; }
    void setPasswordR(const QString &text);
    const QString &emailR() const { return _emailR; }
    void setEmailR(const QString &text);
    const QString &usernamePass() const { return _usernamePass; }
    void setUsernamePass(const QString &text);
    bool hasPicture() const { return !_picture.isNull(); }
    const QImage &picture() const { return _picture; }
    QString pictureSource() const;
    bool cameraAvailable() const;
    QString pictureUnavailable() const;
    bool facebookAvailable() const;
    bool busy() const { return _pending > 0; }
    QString websiteUrl() const;
    // The saved identifier and password the screen was created with.
    const QString &savedUsername() const { return _username; }
    const QString &savedPassword() const { return _password; }

    // START's buttons, the forgotten-password link, the back buttons.
    Q_INVOKABLE void showRegister();
    Q_INVOKABLE void showLogin();
    Q_INVOKABLE void showPassword();
    Q_INVOKABLE void back();
    // The submit buttons of the sign-in and registration forms.
    Q_INVOKABLE void submit();
    // The send button of the forgotten-password form.
    Q_INVOKABLE void sendPassword();
    Q_INVOKABLE void facebook();
    // The add-a-profile-photo button.
    Q_INVOKABLE void takePicture();
    Q_INVOKABLE void openWebsite();

protected:
    void componentComplete() override;

signals:
    void currentStateChanged();
    void errorChanged();
    void fieldsChanged();
    void pictureChanged();
    void cameraChanged();
    void busyChanged();
    // Emitted as the screen puts `view` in its own place on the application's navigator.
    void handedOver(const QString &view);

private:
    void setState(const QString &state);
    void setError(const QString &text, bool success = false);
    void showMessage(const QString &key, bool success = false);
    // Names every field of `fields` (empty?, key of its name) that is empty on the message line;
    // false when none is.
    bool refuseEmpty(const QList<std::pair<bool, const char *>> &fields);
    void login();
    void registration();
    void onLogin(const XUserVoPtr &user, const QString &name, const QString &password);
    void onRegister(const XUserVoPtr &user, const QString &email, const QString &password, const QImage &picture);
    void onLostPassword(const QVariant &answer);
    void onFacebookConnect(XEvent &event);
    void onFacebookSignIn(const XUserVoPtr &user, const QString &name);
    void onFault();
    void requestStarted();
    void requestEnded();
    void handOver(const QString &view);

    QString _state = STATE_START;
    QString _error;
    bool _success = false;
    QString _version;
    QString _username;
    QString _password;
    QImage _picture;
    int _pictureSerial = 0;
    QString _pictureKey;

    QString _fieldUsername;
    QString _fieldPassword;
    QString _usernameR;
    QString _passwordR;
    QString _emailR;
    QString _usernamePass;

    int _pending = 0;
    bool _handedOver = false;
};
