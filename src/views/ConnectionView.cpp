#include "views/ConnectionView.h"

#include "appdatas/AppDatas.h"
#include "kelvaro_settings.h"
#include "orvane/Orvane.h"
#include "orvane/addons/native/XViralAO.h"
#include "orvane/app/utils/XAppUtils.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/commun/helpers/XBitmapUtils.h"
#include "orvane/display/services/XLocalisationService.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsUser.h"
#include "orvane/dms/core/vo/XResultVo.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "platform/AnalyticsService.h"
#include "platform/BrowserService.h"
#include "platform/PhotoPicker.h"
#include "platform/Platform.h"
#include "views/ViewNavigator.h"
#include "views/renderers/PictureLoader.h"

#include <QPointer>
#include <QQmlEngine>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <memory>

namespace {

// The statuses the screen tells apart are small whole numbers; anything else is "other".
int statusCode(double status)
{
    // The range is tested before the cast, because converting a double that does not fit an int is
    // undefined. 2.0 gives 2, while 2.5, NaN and 1000 give -1, which the tables below send to
    // their default branch.
    return std::isfinite(status) && status == std::floor(status) && std::fabs(status) < 1000 ? int(status) : -1;
}

QString key(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

// Every refusal says something: a status the screen has no sentence of its own for (or an
// answer it cannot read) gets the general one rather than an empty message line.
QString ConnectionView::loginMessageKey(double status)
{
    switch (statusCode(status)) {
    case 0: return {};
    case 1: return key("invalidusername");
    case 2: return key("invalidpassword");
    case 3: return key("disabledaccount");
    case XResultVo::STATUS_TOO_MANY_ATTEMPTS: return key("toomanyattempts");
    default: return key("error_unexpected");
    }
}

QString ConnectionView::registerMessageKey(double status)
{
    switch (statusCode(status)) {
    case 0: return key("password_send");
    case 1: return key("error_db");
    case 2:
    case 3: return key("error_email_exist");
    case 4: return key("error_email_format");
    case XResultVo::STATUS_BAD_INPUT: return key("error_register_input");
    case XResultVo::STATUS_TOO_MANY_ATTEMPTS: return key("error_register_throttled");
    default: return key("error_unexpected");
    }
}

QString ConnectionView::lostPasswordMessageKey(double status)
{
    switch (statusCode(status)) {
    case 0: return key("passwordsend");
    case 1: return key("error_db");
    case 2: return key("error_email_send");
    case 3: return key("error_email_not_found");
    case 4: return key("error_email_format_error");
    default: return key("error_unexpected");
    }
}

ConnectionView::ConnectionView(QQuickItem *parent) : BaseView(parent)
{
    _version = XAppUtils::getNativeVersion();
    AppDatas::loadOptions();
    _username = AppDatas::options.username;
    _password = AppDatas::options.password;
    // The saved identifier and password stand in the sign-in form; nothing is sent until the
    // member taps its button.
    _fieldUsername = _username;
    _fieldPassword = _password;
    if (AnalyticsService *analytics = Platform::analytics(); analytics && analytics->isAvailable())
        analytics->trackScreenView(SCREEN_NAME);
    // A camera plugged in (or taken away) while the form is open.
    if (PhotoPicker *camera = Platform::camera())
        connect(camera, &PlatformService::availableChanged, this, &ConnectionView::cameraChanged);
}

QString ConnectionView::unreachableMessage()
{
    return Orvane::localisation()->r(QStringLiteral("connection_unreachable"));
}

// The engine and the view data are used here because neither is there yet in the constructor: the
// navigator attaches the data to an object that already exists.
void ConnectionView::componentComplete()
{
    BaseView::componentComplete();
    PictureLoader::installProvider(qmlEngine(this));
    // Opened over a main navigator that lost the service: the member is told why rather than
    // finding the sign-in screen without a word.
    if (viewData().toString() == LOST_SERVICE)
        setError(Orvane::localisation()->r(QStringLiteral("connection_lost")));
}

ConnectionView::~ConnectionView()
{
    // Removal relies on a fresh XListener with the same object and method matching the one that
    // was added. Without it the bus would keep listeners pointing at a destroyed screen.
    XEventDispatcher *bus = Orvane::eventDispatcher();
    bus->removeEventListener(XViralAO::EVENT_FACEBOOK_CONNECT, XListener(this, &ConnectionView::onFacebookConnect));
    bus->removeEventListener(XDms::ON_FAULT, XListener(this, &ConnectionView::onFault));
    bus->removeEventListener(XDms::ON_USER_LOGGOUT, XListener(this, &ConnectionView::requestEnded));
    // The photo sits in the application's shared cache, where it would outlast this screen. An
    // empty key means that none was taken.
    if (!_pictureKey.isEmpty())
        AppDatas::cache.remove(_pictureKey);
}

void ConnectionView::setState(const QString &state)
{
    if (_state == state)
        return;
    _state = state;
    emit currentStateChanged();
}

void ConnectionView::setError(const QString &text, bool success)
{
    // An empty text cannot be a success, so clearing the line also resets its style.
    success = success && !text.isEmpty();
    // Both values are compared, because the same text may come back with the other style and must
    // then be announced.
    if (_error == text && _success == success)
        return;
    _error = text;
    _success = success;
    emit errorChanged();
}

// An empty key leaves the message line as it is rather than clearing it, so a status without a
// text changes nothing on the screen.
void ConnectionView::showMessage(const QString &messageKey, bool success)
{
    if (!messageKey.isEmpty())
        setError(Orvane::localisation()->r(messageKey), success);
}

// Each generated setter returns early on an unchanged text, so a field that writes back the value
// it has just read does not set off another round of signals. The fields share one signal, so a
// change in one makes the bindings on the others read again.
#define FIELD_SETTER(setter, field)                                                                                   \
    void ConnectionView::setter(const QString &text)                                                                  \
    {                                                                                                                 \
        if (field == text)                                                                                            \
            return;                                                                                                   \
        field = text;                                                                                                 \
        emit fieldsChanged();                                                                                         \
    }
FIELD_SETTER(setUsername, _fieldUsername)
FIELD_SETTER(setPassword, _fieldPassword)
FIELD_SETTER(setUsernameR, _usernameR)
FIELD_SETTER(setPasswordR, _passwordR)
FIELD_SETTER(setEmailR, _emailR)
FIELD_SETTER(setUsernamePass, _usernamePass)
#undef FIELD_SETTER

QString ConnectionView::pictureSource() const
{
    return _pictureKey.isEmpty() ? QString() : PictureLoader::sourceFor(_pictureKey, true);
}

bool ConnectionView::cameraAvailable() const
{
    PhotoPicker *camera = Platform::camera();
    return camera && camera->isAvailable();
}

QString ConnectionView::pictureUnavailable() const
{
    return cameraAvailable() ? QString() : Orvane::localisation()->r(QStringLiteral("register_picture_no_camera"));
}

bool ConnectionView::facebookAvailable() const
{
    const XViralAO *viral = Orvane::addons<XViralAO>();
    return viral && viral->supportsFacebook();
}

QString ConnectionView::websiteUrl() const
{
    return QString::fromUtf8(KelvaroSettings::websiteUrl);
}

void ConnectionView::showRegister()
{
    setState(STATE_REGISTER);
}

void ConnectionView::showLogin()
{
    setState(STATE_LOGIN);
}

void ConnectionView::showPassword()
{
    setState(STATE_PASSWORD);
}

void ConnectionView::back()
{
    setState(STATE_START);
}

// Every state but REGISTER goes to login(). The forgotten-password form does not come through
// here: it has its own call, sendPassword().
void ConnectionView::submit()
{
    // The old message goes first, because an answer without a known status writes nothing and
    // would leave it standing.
    setError({});
    if (_state == STATE_REGISTER)
        registration();
    else
        login();
}

// Called before the request is sent, so that a fault raised during the sending already finds its
// listener and a count above zero. The two listeners stay on until the destructor; with nothing
// pending their handlers return at once.
void ConnectionView::requestStarted()
{
    // Neither a transport failure nor a session the service no longer knows calls back.
    XEventDispatcher *bus = Orvane::eventDispatcher();
    bus->addEventListener(XDms::ON_FAULT, XListener(this, &ConnectionView::onFault));
    bus->addEventListener(XDms::ON_USER_LOGGOUT, XListener(this, &ConnectionView::requestEnded));
    ++_pending;
    emit busyChanged();
}

void ConnectionView::requestEnded()
{
    // Zero is a normal case: a sign-out notice may come with nothing pending, and a late answer
    // may follow a fault that has already reset the count. Going down to -1 would make the next
    // request bring it to 0, and busy() would stay false while that request waits.
    if (_pending == 0)
        return;
    --_pending;
    emit busyChanged();
}

// One fault ends the wait for all requests: with two pending the count drops from 2 to 0 in one
// step. A second fault then finds zero and does not show the message again.
void ConnectionView::onFault()
{
    if (_pending == 0)
        return;
    _pending = 0;
    emit busyChanged();
    setError(unreachableMessage());
}

bool ConnectionView::refuseEmpty(const QList<std::pair<bool, const char *>> &fields)
{
    XLocalisationService *lang = Orvane::localisation();
    QStringList names;
    for (const auto &[empty, nameKey] : fields) {
        if (empty)
            names << lang->r(key(nameKey));
    }
    if (names.isEmpty())
        return false;
    QString list = names.last();
    if (names.size() > 1)
        list = lang->r(key("required_and"))
                   .arg(names.mid(0, names.size() - 1).join(QStringLiteral(", ")), names.last());
    setError(lang->r(key("required_fields")).arg(list));
    return true;
}

void ConnectionView::login()
{
    XDms *dms = Orvane::dms();
    if (!dms)
        return;
    // The service would only answer "unknown member" or "wrong password": each empty field is
    // named instead, and nothing is sent.
    if (refuseEmpty({{_fieldUsername.trimmed().isEmpty(), "required_username"},
                     {_fieldPassword.isEmpty(), "required_password"}}))
        return;
    const QString name = _fieldUsername;
    const QString password = _fieldPassword;
    QPointer<ConnectionView> self(this);
    requestStarted();
    dms->user()->login(name, password, [self, name, password](const XUserVoPtr &user) {
        if (self) {
            self->requestEnded();
            self->onLogin(user, name, password);
        }
    });
}

void ConnectionView::onLogin(const XUserVoPtr &user, const QString &name, const QString &password)
{
    if (_handedOver || !user)
        return;
    if (user->status() == 0) {
        // The pair is saved on status 0 alone, so a mistyped password does not overwrite the one
        // that worked. Saving comes before the hand-over, which leaves this screen.
        AppDatas::options.username = name;
        AppDatas::options.password = password;
        AppDatas::saveOptions();
        handOver(NEXT_VIEW);
        return;
    }
    showMessage(loginMessageKey(user->status()));
}

void ConnectionView::registration()
{
    XDms *dms = Orvane::dms();
    if (!dms)
        return;
    // The three starred fields, in the form's order; blanks around a name or an address are
    // not one (the service trims them), a password is taken as typed.
    if (refuseEmpty({{_usernameR.trimmed().isEmpty(), "required_username"},
                     {_passwordR.isEmpty(), "required_password"},
                     {_emailR.trimmed().isEmpty(), "required_email"}}))
        return;
    const QString email = _emailR;
    const QString password = _passwordR;
    QPointer<ConnectionView> self(this);
    requestStarted();
    dms->user()->registerUser(email, password, _usernameR, [self, email, password](const XUserVoPtr &user) {
        if (self) {
            self->requestEnded();
            self->onRegister(user, email, password, self->_picture);
        }
    });
}

void ConnectionView::onRegister(const XUserVoPtr &user, const QString &email, const QString &password,
                                const QImage &picture)
{
    if (_handedOver || !user)
        return;
    // Shown for both outcomes: status 0 puts its text on the line as a success, the known refusals
    // put theirs as faults.
    showMessage(registerMessageKey(user->status()), user->status() == 0);
    if (user->status() != 0)
        return;
    // Whatever the screen shows by now: the member signs in next with what was registered.
    setState(STATE_LOGIN);
    // The sign-in form is filled with the e-mail address, not with the user name that was sent
    // along with it.
    setUsername(email);
    setPassword(password);
    // For the new member's id only: -1 would name whoever is still signed in on this device. The
    // kit adds the one-time token of the register answer, without which the service refuses it.
    if (!picture.isNull() && user->id() >= 0) {
        // This request is not counted in _pending and its answer is dropped, so the busy indicator
        // does not wait for it and the account stands whether or not the photo arrives.
        Orvane::dms()->user()->setMetaValue(AVATAR, QString(), XBitmapUtils::pictureToJPGBytes(picture, 80), user->id(),
                                            [](const QVariant &) {});
    }
}

void ConnectionView::sendPassword()
{
    XDms *dms = Orvane::dms();
    if (!dms)
        return;
    if (refuseEmpty({{_usernamePass.trimmed().isEmpty(), "required_email"}}))
        return;
    QPointer<ConnectionView> self(this);
    requestStarted();
    dms->user()->lostPassword(_usernamePass, [self](const QVariant &answer) {
        if (self) {
            self->requestEnded();
            self->onLostPassword(answer);
        }
    });
}

void ConnectionView::onLostPassword(const QVariant &answer)
{
    if (_handedOver)
        return;
    // No answer, or one without a status, shows nothing.
    const double status = XResultVo(answer).status();
    showMessage(lostPasswordMessageKey(status), status == 0);
    // The sign-in form opens with the success text still on the line, because setState does not
    // touch the message.
    if (status == 0)
        setState(STATE_LOGIN);
}

void ConnectionView::facebook()
{
    XViralAO *viral = Orvane::addons<XViralAO>();
    if (!viral || !viral->supportsFacebook())
        return;
    // The listener is added before connect(), so that an answer given at once is not missed.
    Orvane::eventDispatcher()->addEventListener(XViralAO::EVENT_FACEBOOK_CONNECT,
                                                XListener(this, &ConnectionView::onFacebookConnect));
    viral->connect();
}

void ConnectionView::onFacebookConnect(XEvent &event)
{
    // One profile per tap.
    Orvane::eventDispatcher()->removeEventListener(XViralAO::EVENT_FACEBOOK_CONNECT,
                                                   XListener(this, &ConnectionView::onFacebookConnect));
    XDms *dms = Orvane::dms();
    if (_handedOver || !dms)
        return;
    const QVariantMap profile = event.data().toMap();
    const QString id = profile.value(QStringLiteral("id")).toString();
    const QString name = profile.value(QStringLiteral("name")).toString();
    QPointer<ConnectionView> self(this);
    requestStarted();
    // An unreadable answer calls nothing back: the indicator gives up waiting after a while,
    // and an answer that still comes later is handled all the same.
    auto counted = std::make_shared<bool>(false);
    // Both the timer and the answer call this, and the shared flag lets the first of them count
    // the request down. Without it, an answer after the timeout would count twice: with a sign-in
    // also waiting, _pending would go from 2 to 0 and the indicator would stop too early.
    const auto settle = [self, counted] {
        if (self && !*counted) {
            *counted = true;
            self->requestEnded();
        }
    };
    // The timer is bound to this screen, so Qt drops it if the screen goes first. It stops the
    // waiting after 20 seconds but does not cancel the request.
    QTimer::singleShot(FACEBOOK_PATIENCE_MS, this, settle);
    dms->user()->facebook(id, [self, name, settle](const XUserVoPtr &user) {
        settle();
        if (self)
            self->onFacebookSignIn(user, name);
    });
}

void ConnectionView::onFacebookSignIn(const XUserVoPtr &user, const QString &name)
{
    // A refusal shows nothing.
    if (_handedOver || !user || user->status() != 0)
        return;
    // The saved options are left alone here, so they still hold the last e-mail sign-in. The
    // profile's name is passed to the account before the screen hands over.
    XDmsUser *account = Orvane::dms()->user();
    account->setNicenameValue(name);
    account->setNicename(name);
    handOver(NEXT_VIEW);
}

void ConnectionView::takePicture()
{
    // Once taken, the photo stays until the screen is made anew.
    if (hasPicture())
        return;
    PhotoPicker *camera = Platform::camera();
    if (!camera || !camera->isAvailable())
        return;
    PhotoPickReply *reply = camera->pick();
    if (!reply)
        return;
    QPointer<ConnectionView> self(this);
    connect(reply, &PhotoPickReply::finished, this, [self](bool success, const QImage &picture) {
        // The photo is tested again because two picks can be open at once: the first to finish is
        // kept and the second finds hasPicture() true. A failed or empty pick changes nothing, so
        // the button can be used again.
        if (!self || !success || picture.isNull() || self->hasPicture())
            return;
        self->_picture = AppDatas::resizeImage(picture);
        // The serial is raised before it is used, so the first photo's key ends in registration/1.
        self->_pictureKey = QStringLiteral("kelvaro-local:registration/%1").arg(++self->_pictureSerial);
        // The cache is filled before the signal, since bindings then read pictureSource(), which
        // refers to the photo by this key.
        AppDatas::cache.insert(self->_pictureKey, self->_picture);
        emit self->pictureChanged();
    });
}

void ConnectionView::openWebsite()
{
    // Without a browser to take it, the address is shown so that it can still be typed elsewhere.
    BrowserService *browser = Platform::browser();
    if (!browser || !browser->openUrl(QUrl(websiteUrl())))
        setError(Orvane::localisation()->r(QStringLiteral("link_unopened")).arg(websiteUrl()));
}

void ConnectionView::handOver(const QString &view)
{
    if (_handedOver)
        return;
    // The flag is set before anything is announced, so a second call made from a listener returns
    // at once.
    _handedOver = true;
    Orvane::eventDispatcher()->removeEventListener(XViralAO::EVENT_FACEBOOK_CONNECT,
                                                   XListener(this, &ConnectionView::onFacebookConnect));
    // The signal goes out while the screen is still in place; replaceAll below may remove it.
    emit handedOver(view);
    // Shown over a main navigator that a transport failure left, this screen leads to a new
    // one: the left navigators beneath would otherwise pile up with every fault.
    if (ViewNavigator *stack = navigator())
        stack->replaceAll(view);
}
