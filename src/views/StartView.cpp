#include "views/StartView.h"

#include "Root.h"
#include "appdatas/AppDatas.h"
#include "kelvaro_settings.h"
#include "orvane/Orvane.h"
#include "orvane/addons/native/XAdMobAO.h"
#include "orvane/addons/native/XViralAO.h"
#include "orvane/app/utils/XAppUtils.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/display/services/XLocalisationService.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsUser.h"
#include "orvane/dms/core/vo/XInitVo.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "platform/AnalyticsService.h"
#include "platform/NotificationService.h"
#include "platform/Platform.h"
#include "views/Units.h"
#include "views/ViewNavigator.h"
#include "views/navigators/CalculatorView.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQuickWindow>
#include <QScreen>
#include <QSizeF>

namespace {

// Overrides shared by all start screens. While the path is empty, or a number is zero or less, the
// getters below use their defaults.
QString s_languageFile;
qreal s_runtimeDpi = 0;
int s_facebookPatienceMs = 0;

// The banner's room is kept for the whole run, long after the start screen is gone: its
// listener belongs to no screen.
const char s_bannerListenerOwner = 0;

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

void onBannerSize(XEvent &event)
{
    const QVariant dimensions = event.data().toMap().value(QStringLiteral("dimensions"));
    // -1 marks a size that could not be read and leaves the room as it was. A height of 0 is valid
    // and gives the room back.
    qreal pixels = -1;
    if (dimensions.canConvert<QSizeF>())
        pixels = dimensions.toSizeF().height();
    else if (dimensions.canConvert<QVariantMap>())
        pixels = dimensions.toMap().value(QStringLiteral("height"), -1).toDouble();
    if (pixels < 0)
        return;
    AppDatas::setPubHeight(StartView::bannerDesignHeight(pixels, StartView::runtimeDpi()));
}

} // namespace

StartView::StartView(QQuickItem *parent) : BaseView(parent)
{
    _facebookPatience.setSingleShot(true);
    // Running out of patience counts as a refusal. handOver sets Done, so an answer that comes
    // afterwards is ignored.
    connect(&_facebookPatience, &QTimer::timeout, this, [this] {
        if (_step == Step::FacebookSignIn)
            handOver(QStringLiteral("ConnectionView"));
    });
}

StartView::~StartView()
{
    // This repeats the removals of handOver for a screen destroyed before it got that far.
    listenToService(false);
    XEventDispatcher *bus = Orvane::eventDispatcher();
    bus->removeEventListener(XViralAO::EVENT_FACEBOOK_CONNECT, XListener(this, &StartView::onFacebookConnect));
    bus->removeEventListener(XViralAO::EVENT_FACEBOOK_NOT_SUPPORTED, XListener(this, &StartView::onFacebookUnavailable));
    bus->removeEventListener(XViralAO::EVENT_FACEBOOK_NOT_CONNECTED, XListener(this, &StartView::onFacebookUnavailable));
}

QString StartView::languageFile()
{
    return s_languageFile.isEmpty() ? Root::LANGUAGE_FILE : s_languageFile;
}

void StartView::setLanguageFile(const QString &path)
{
    s_languageFile = path;
}

// At twice APPLICATION_DPI, a banner of 100 pixels takes 50 design units. A density of zero or
// less is read as APPLICATION_DPI, which avoids dividing by zero and returns the pixels unchanged.
qreal StartView::bannerDesignHeight(qreal devicePixels, qreal runtimeDpi)
{
    if (runtimeDpi <= 0)
        runtimeDpi = Root::APPLICATION_DPI;
    return devicePixels * Root::APPLICATION_DPI / runtimeDpi;
}

qreal StartView::runtimeDpi()
{
    if (s_runtimeDpi > 0)
        return s_runtimeDpi;
    // The density the views are drawn at, so that the banner's room is as many design units
    // as its pixels cover.
    const qreal dpi = Units::instance()->runtimeDpi();
    return dpi > 0 ? dpi : Root::APPLICATION_DPI;
}

void StartView::setRuntimeDpi(qreal dpi)
{
    s_runtimeDpi = dpi;
}

int StartView::facebookPatienceMs()
{
    return s_facebookPatienceMs > 0 ? s_facebookPatienceMs : DEFAULT_FACEBOOK_PATIENCE_MS;
}

void StartView::setFacebookPatienceMs(int ms)
{
    s_facebookPatienceMs = ms;
}

// Unreachable is left out because the screen then waits for the member to retry, not for an
// answer.
bool StartView::busy() const
{
    return _step == Step::Language || _step == Step::Handshake || _step == Step::Services
        || _step == Step::FacebookSignIn;
}

QString StartView::unreachableMessage()
{
    return Orvane::localisation()->r(UNREACHABLE_MESSAGE_KEY);
}

QString StartView::retryLabel() const
{
    return Orvane::localisation()->r(RETRY_LABEL_KEY);
}

QString StartView::error() const
{
    return _step == Step::Unreachable ? unreachableMessage() : QString();
}

void StartView::setStep(Step step)
{
    if (_step == step)
        return;
    _step = step;
    emit stepChanged();
}

void StartView::viewCreated()
{
    start();
}

void StartView::start()
{
    // Nothing here sets Idle again, so a screen starts once even if it is called twice.
    if (_step != Step::Idle)
        return;
    // The stage is the window; without one (tests) the screen itself stands for it.
    QObject *stage = window() ? static_cast<QObject *>(window()) : static_cast<QObject *>(this);
    Orvane::init(stage, {new XAdMobAO, new XViralAO});
    loadLanguage();
}

void StartView::loadLanguage()
{
    // The step is set before the load, because the callback acts only in this step and might be
    // called at once.
    setStep(Step::Language);
    QPointer<StartView> self(this);
    // The result is not read: a load that fails but still calls back also leads to the handshake.
    Orvane::localisation()->load(languageFile(), [self](const QVariant &) {
        if (self && self->_step == Step::Language)
            self->handshake();
    });
}

void StartView::handshake()
{
    setStep(Step::Handshake);
    // The listeners come after the step, which their handlers test, and before init, so that a
    // fault raised during the call is heard.
    listenToService(true);
    QPointer<StartView> self(this);
    Orvane::dms()->init(Root::serviceUrl(), XAppUtils::getNativeVersion(), [self](const XInitVoPtr &) {
        // Whatever the status: a service without options still lets the member in.
        if (self && self->_step == Step::Handshake)
            self->onHandshake();
    });
}

void StartView::retry()
{
    if (_step != Step::Unreachable)
        return;
    // The language step is not repeated. The handshake adds the service listeners again, which
    // onFault had removed.
    handshake();
}

void StartView::openCalculator()
{
    openTools(CalculatorView::PANEL_CALCULATOR);
}

void StartView::openAtelier()
{
    openTools(CalculatorView::PANEL_ATELIER);
}

void StartView::openTools(const QString &panel)
{
    // Only while the screen waits for a second try: otherwise it hands over by itself, and the
    // tools would end up beneath the screen that follows.
    if (_step != Step::Unreachable)
        return;
    if (ViewNavigator *stack = navigator())
        stack->push(QStringLiteral("DeviceToolsView"), panel);
}

void StartView::onHandshake()
{
    // Both the answer to init and a sign-out notice lead here, and the services must be started
    // once.
    if (_servicesStarted)
        return;
    _servicesStarted = true;
    // The step has to change before the services start: Facebook may answer during startServices,
    // and its handlers ignore anything outside Services.
    setStep(Step::Services);
    startServices();
}

void StartView::startServices()
{
    XEventDispatcher *bus = Orvane::eventDispatcher();

    if (AnalyticsService *analytics = Platform::analytics(); analytics && analytics->isAvailable())
        analytics->startTracker(s(KelvaroSettings::analyticsId));

    if (XAdMobAO *admob = Orvane::addons<XAdMobAO>()) {
        admob->init(s(KelvaroSettings::admobAndroid), s(KelvaroSettings::admobIos));
        admob->showAdd(AdService::AdType::SmartBanner, Qt::AlignHCenter, Qt::AlignBottom);
    }
    bus->addEventListener(XAdMobAO::EVENT_ADMOB_SIZE,
                          XListener(&s_bannerListenerOwner, QByteArrayLiteral("pubHeight"), &onBannerSize));

    // Both before XViralAO::init, which answers at once when Facebook is out of the picture.
    bus->addEventListener(XViralAO::EVENT_FACEBOOK_CONNECT, XListener(this, &StartView::onFacebookConnect));
    bus->addEventListener(XViralAO::EVENT_FACEBOOK_NOT_SUPPORTED, XListener(this, &StartView::onFacebookUnavailable));
    bus->addEventListener(XViralAO::EVENT_FACEBOOK_NOT_CONNECTED, XListener(this, &StartView::onFacebookUnavailable));
    // Without the add-on no Facebook notice would ever come and the screen would stay in Services,
    // so its absence is reported directly.
    if (XViralAO *viral = Orvane::addons<XViralAO>())
        viral->init(s(KelvaroSettings::facebookAppId));
    else
        onFacebookUnavailable();

    // Even when the connection screen has already been asked for.
    if (NotificationService *notifications = Platform::notifications();
        notifications && notifications->isAvailable() && !notifications->isRegistered())
        notifications->registerDevice();
}

// Two different notices arrive here. The first hands over and the second finds Done, while one
// that comes during a Facebook sign-in does not interrupt it.
void StartView::onFacebookUnavailable()
{
    if (_step != Step::Services)
        return;
    handOver(QStringLiteral("ConnectionView"));
}

void StartView::onFacebookConnect(XEvent &event)
{
    Orvane::eventDispatcher()->removeEventListener(XViralAO::EVENT_FACEBOOK_CONNECT,
                                                   XListener(this, &StartView::onFacebookConnect));
    if (_step != Step::Services)
        return;
    // Set before the request, because onFacebookSignIn accepts an answer in this step alone.
    setStep(Step::FacebookSignIn);
    // Covers the case where neither an answer nor a fault comes, which would leave the screen busy
    // for good.
    _facebookPatience.start(facebookPatienceMs());
    const QString facebookId = event.data().toMap().value(QStringLiteral("id")).toString();
    QPointer<StartView> self(this);
    Orvane::dms()->user()->facebook(facebookId, [self](const XUserVoPtr &user) {
        if (self)
            self->onFacebookSignIn(user);
    });
}

void StartView::onFacebookSignIn(const XUserVoPtr &user)
{
    // By now the timer, a fault or a sign-out may have opened the connection screen; a late
    // acceptance must not replace it.
    if (_step != Step::FacebookSignIn)
        return;
    // No answer at all counts as a refusal: the member signs in by hand.
    const bool accepted = user && user->status() == 0;
    handOver(accepted ? QStringLiteral("Navigators") : QStringLiteral("ConnectionView"));
}

// In Services a fault is ignored, since the Facebook notices still decide which screen comes next.
void StartView::onFault()
{
    if (_step == Step::Handshake) {
        // Without the handshake nothing else can work: say so here and offer to try again.
        listenToService(false);
        // An answer to init that arrives after this finds another step and is dropped, so the way
        // on is through retry().
        setStep(Step::Unreachable);
    } else if (_step == Step::FacebookSignIn) {
        // The service answered the handshake moments ago; the member can still sign in by hand.
        handOver(QStringLiteral("ConnectionView"));
    }
}

void StartView::onMustUpdate()
{
    // An update demand leads away before the services are started, and later ones are ignored.
    if (_step == Step::Handshake)
        handOver(QStringLiteral("UpdateView"));
}

void StartView::onLoggedOut()
{
    if (_step == Step::Handshake) {
        // There is no session yet to lose: carry on as after a handshake without options.
        onHandshake();
    } else if (_step == Step::FacebookSignIn) {
        handOver(QStringLiteral("ConnectionView"));
    }
}

void StartView::listenToService(bool listen)
{
    XEventDispatcher *bus = Orvane::eventDispatcher();
    // Adding and removing use the same three listeners, built from the same object and methods, so
    // that the bus can match them.
    const XListener fault(this, &StartView::onFault);
    const XListener update(this, &StartView::onMustUpdate);
    const XListener loggedOut(this, &StartView::onLoggedOut);
    if (listen) {
        bus->addEventListener(XDms::ON_FAULT, fault);
        bus->addEventListener(XDms::ON_MUST_UPDATE, update);
        bus->addEventListener(XDms::ON_USER_LOGGOUT, loggedOut);
    } else {
        bus->removeEventListener(XDms::ON_FAULT, fault);
        bus->removeEventListener(XDms::ON_MUST_UPDATE, update);
        bus->removeEventListener(XDms::ON_USER_LOGGOUT, loggedOut);
    }
}

void StartView::handOver(const QString &view)
{
    if (_step == Step::Done)
        return;
    // Done is set first, so a call that comes back in from a signal below returns at the check
    // above.
    setStep(Step::Done);
    _facebookPatience.stop();
    // Once the screen has handed over, nothing that comes later is its business.
    listenToService(false);
    XEventDispatcher *bus = Orvane::eventDispatcher();
    bus->removeEventListener(XViralAO::EVENT_FACEBOOK_CONNECT, XListener(this, &StartView::onFacebookConnect));
    bus->removeEventListener(XViralAO::EVENT_FACEBOOK_NOT_SUPPORTED, XListener(this, &StartView::onFacebookUnavailable));
    bus->removeEventListener(XViralAO::EVENT_FACEBOOK_NOT_CONNECTED, XListener(this, &StartView::onFacebookUnavailable));
    // The name is stored before the signal so that its receivers find it set, and the signal
    // precedes the replacement, which may remove this screen.
    _nextView = view;
    emit handedOver(view);
    if (ViewNavigator *stack = navigator())
        stack->replace(view);
}
