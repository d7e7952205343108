#include "views/navigators/Navigators.h"

#include "appdatas/AppDatas.h"
#include "appdatas/AppEvents.h"
#include "orvane/Orvane.h"
#include "orvane/addons/native/XViralAO.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/display/services/XLocalisationService.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsNode.h"
#include "orvane/dms/core/XDmsUser.h"
#include "platform/NotificationService.h"
#include "platform/Platform.h"
#include "platform/SocialService.h"
#include "views/ConnectionView.h"
#include "views/navigators/AddRecetteView.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>

#include <cmath>

namespace {

// Empty until setClock fills it, and shared by all navigators; while it is empty, now() falls back
// to runClock.
Navigators::Clock s_clock;

// Started as the program loads: the run's own clock.
const QElapsedTimer s_started = [] {
    QElapsedTimer t;
    t.start();
    return t;
}();

// QElapsedTimer reads a monotonic clock where the platform has one, so a change of the device's
// time does not bring a poll forward or hold it back.
qint64 runClock()
{
    return s_started.elapsed();
}

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// These strings are more than labels: componentFor writes them into QML source as type names, so
// each must match a type of the Kelvaro module letter for letter.
const QString VIEW_FEED = QStringLiteral("ActualityView");
const QString VIEW_CALCULATOR = QStringLiteral("CalculatorView");
const QString VIEW_MESSAGES = QStringLiteral("MessagesView");
const QString VIEW_SEARCH = QStringLiteral("SearchView");
const QString VIEW_ADD_RECIPE = QStringLiteral("AddRecetteView");
const QString VIEW_PROFILE = QStringLiteral("ProfilView");
const QString VIEW_WALL = QStringLiteral("MurView");
const QString VIEW_NODE = QStringLiteral("NodeView");

// A frame tick: the display's refresh rate, whether or not the scene redraws.
constexpr int FRAME_MS = 16;

} // namespace

const QList<Navigators::Route> &Navigators::routes()
{
    static const QList<Route> table = {
        {AppEvents::EVENT_SHOW_SEARCH, VIEW_SEARCH, s("search"), false},
        {AppEvents::EVENT_SHOW_ADD_RECEIPT, VIEW_ADD_RECIPE, s("new_recette"), false},
        {AppEvents::EVENT_SHOW_EDIT_RECETTES, VIEW_ADD_RECIPE, s("edit_recette"), true},
        {AppEvents::EVENT_SHOW_EDIT_NEWS, VIEW_ADD_RECIPE, s("edit_news"), true},
        {AppEvents::EVENT_SHOW_POST, VIEW_FEED, s("actualite"), false},
        {AppEvents::EVENT_SHOW_MURE, VIEW_WALL, s("mure_title"), true},
        {AppEvents::EVENT_SHOW_NODE, VIEW_NODE, s("node_title"), true},
        {AppEvents::EVENT_SHOW_PROFIL, VIEW_PROFILE, s("profil_title"), false},
    };
    return table;
}

qint64 Navigators::now()
{
    return s_clock ? s_clock() : runClock();
}

// An empty Clock brings the run's own clock back. A navigator that already exists keeps the
// _currentTimer it took from the former clock, so its next timed poll is measured across the two.
void Navigators::setClock(Clock clock)
{
    s_clock = std::move(clock);
}

Navigators::Navigators(QQuickItem *parent) : BaseView(parent), _currentTimer(now())
{
    _screens.append({VIEW_FEED, {}, s("actualite")});
    _page = Orvane::localisation()->r(_screens.last().titleKey);

    subscribe();
    SocialService *social = Platform::social();
    _inviteVisible = social && social->isAvailable() && social->isAuthenticated();

    _frameTick.setInterval(FRAME_MS);
    _frameTick.setTimerType(Qt::CoarseTimer);
    connect(&_frameTick, &QTimer::timeout, this, &Navigators::enterFrame);
    _frameTick.start();
    poll();
}

Navigators::~Navigators()
{
    removeAllListner();
}

void Navigators::subscribe()
{
    XEventDispatcher *bus = Orvane::eventDispatcher();
    for (const Route &route : routes())
        bus->addEventListener(route.event, XListener(this, &Navigators::onRoutedEvent));
    bus->addEventListener(AppEvents::EVENT_LOGOUT, XListener(this, &Navigators::onLogout));
    bus->addEventListener(XDms::ON_FAULT, XListener(this, &Navigators::onFault));
    bus->addEventListener(XDms::ON_MUST_UPDATE, XListener(this, &Navigators::onMustUpdate));
    _listening = true;
}

void Navigators::removeAllListner()
{
    // Stopped ahead of the guard, so the tick ends whatever _listening says. The guard makes a
    // second call harmless, as when the destructor runs after a logout.
    _frameTick.stop();
    if (!_listening)
        return;
    XEventDispatcher *bus = Orvane::eventDispatcher();
    for (const Route &route : routes())
        bus->removeEventListener(route.event, XListener(this, &Navigators::onRoutedEvent));
    bus->removeEventListener(AppEvents::EVENT_LOGOUT, XListener(this, &Navigators::onLogout));
    bus->removeEventListener(XDms::ON_FAULT, XListener(this, &Navigators::onFault));
    bus->removeEventListener(XDms::ON_MUST_UPDATE, XListener(this, &Navigators::onMustUpdate));
    _listening = false;
    emit listeningChanged();
}

QStringList Navigators::screens() const
{
    QStringList list;
    for (const Screen &screen : _screens)
        list.append(screen.view);
    return list;
}

QVariant Navigators::screenData(int index) const
{
    return index >= 0 && index < _screens.size() ? _screens.at(index).data : QVariant();
}

// Compares the translated texts, not the keys: two keys with the same text cause no pageChanged.
void Navigators::setPage(const QString &titleKey)
{
    const QString page = Orvane::localisation()->r(titleKey);
    if (page == _page)
        return;
    _page = page;
    emit pageChanged();
}

void Navigators::pushScreen(const QString &view, const QVariant &data, const QString &titleKey)
{
    // Every push adds a screen, even one of the kind already on top; one that cannot be built
    // leaves the stack as it was, so that back still pops what was pushed.
    _screens.append({view, data, titleKey});
    if (!showScreen(_screens.last())) {
        _screens.removeLast();
        return;
    }
    setPage(titleKey);
    emit screensChanged();
}

void Navigators::showCalculator()
{
    pushScreen(VIEW_CALCULATOR, {}, s("calculatrice"));
    poll();
}

void Navigators::showMessages()
{
    pushScreen(VIEW_MESSAGES, {}, s("messages"));
}

void Navigators::showSearch()
{
    pushScreen(VIEW_SEARCH, {}, s("search"));
    poll();
}

void Navigators::showFeed()
{
    pushScreen(VIEW_FEED, {}, s("actualite"));
    poll();
}

void Navigators::showAddRecipe()
{
    pushScreen(VIEW_ADD_RECIPE, {}, s("new_recette"));
    poll();
}

void Navigators::showAddRecipeDraft(const QString &title, const QString &text)
{
    pushScreen(VIEW_ADD_RECIPE, AddRecetteView::draftData(title, text), s("new_recette"));
    poll();
}

void Navigators::showProfile()
{
    pushScreen(VIEW_PROFILE, {}, s("profil_title"));
    poll();
}

void Navigators::back()
{
    // The last screen stays. The title names the screen now on view: it is the heading a
    // screen reader gives the frame.
    if (_screens.size() > 1) {
        _screens.removeLast();
        setPage(_screens.last().titleKey);
        emit screensChanged();
        if (_stack)
            _stack->pop();
    }
    poll();
}

void Navigators::invite()
{
    SocialService *social = Platform::social();
    if (!social || !social->isAvailable())
        return;
    // However the dialog ends, nothing follows.
    social->showInviteDialog(Orvane::localisation()->r(INVITE_MESSAGE_KEY), INVITE_TITLE);
}

// One handler serves all routes and finds its row by the event's type. The poll follows even when
// the screen could not be built, because pushScreen does not report failure.
void Navigators::onRoutedEvent(XEvent &event)
{
    for (const Route &route : routes()) {
        if (route.event != event.type())
            continue;
        pushScreen(route.view, route.carriesData ? event.data() : QVariant(), route.titleKey);
        poll();
        return;
    }
}

void Navigators::onLogout()
{
    if (XViralAO *viral = Orvane::addons<XViralAO>())
        viral->logout();
    // The service ends the session too, so that a copy of its token opens nothing; nothing waits
    // for it, and nothing it answers changes the screens.
    if (XDms *dms = Orvane::dms(); dms && dms->user())
        dms->user()->endSession();
    // The next one at the connection screen may be someone else: it offers the e-mail only.
    AppDatas::forgetPassword();
    if (_screens.size() > 0) {
        _screens.clear();
        emit screensChanged();
        if (_stack)
            _stack->popAll();
    }
    const QString view = QStringLiteral("ConnectionView");
    emit handedOver(view, true);
    if (ViewNavigator *app = navigator())
        app->replace(view);
    removeAllListner();
}

void Navigators::onFault()
{
    // The navigator stays beneath the connection screen, but is done with. The screen is told
    // why it shows, so that it can say so.
    const QString view = QStringLiteral("ConnectionView");
    emit handedOver(view, false);
    if (ViewNavigator *app = navigator())
        app->push(view, ConnectionView::LOST_SERVICE);
    removeAllListner();
}

// Same path as a fault, with the screens kept beneath, but the update screen gets no data.
void Navigators::onMustUpdate()
{
    const QString view = QStringLiteral("UpdateView");
    emit handedOver(view, false);
    if (ViewNavigator *app = navigator())
        app->push(view);
    removeAllListner();
}

void Navigators::poll()
{
    if (!_listening)
        return;
    XDms *dms = Orvane::dms();
    if (!dms || !dms->node())
        return;
    // The answer may come after this object is gone; the QPointer is null by then and the answer
    // is dropped.
    QPointer<Navigators> self(this);
    dms->node()->getTimelines(POLL_ROWS, -1, false, [self](const auto &) {
        if (self)
            self->onTimelines();
    });
}

void Navigators::onTimelines()
{
    // An answer that comes in after leaving is no one's to announce.
    if (!_listening)
        return;
    const XDms *dms = Orvane::dms();
    if (!dms || !dms->node())
        return;
    // A failed answer leaves newTimeline as the last good one gave it.
    const double count = dms->node()->newTimeline();
    // Anything not finite or not above 0 counts as none, and the rest is rounded to the nearest
    // whole: 2.6 gives 3, while 0.4 gives 0 and so ends at the next check without a notification.
    AppDatas::setNotifications(std::isfinite(count) && count > 0 ? int(std::lround(count)) : 0);
    if (AppDatas::notifications() <= 0)
        return;
    NotificationService *notifications = Platform::notifications();
    if (!notifications || !notifications->isAvailable())
        return;
    LocalNotification notification;
    notification.id = NOTIFICATION_ID;
    notification.deliverAt = QDateTime::currentDateTime().addMSecs(1000);
    notification.title = NOTIFICATION_TITLE;
    notification.text = Orvane::localisation()->r(NOTIFICATION_TEXT_KEY);
    notifications->schedule(notification);
}

void Navigators::enterFrame()
{
    if (!_listening)
        return;
    const qint64 time = now();
    // Strictly more than the period: with the last timed poll at 5000, a tick at 25000 does
    // nothing and one at 25001 polls. Polls made by navigation leave _currentTimer alone, so they
    // do not delay the timed one.
    if (time - _currentTimer > _timer) {
        _currentTimer = time;
        poll();
    }
}

void Navigators::setStack(ViewNavigator *stack)
{
    if (_stack == stack)
        return;
    _stack = stack;
    emit stackChanged();
    // Filled once the QML around it is complete; a stack handed over later is filled at once.
    if (_stack && isComponentComplete()) {
        // Views left on the stack are dropped first, then the list is replayed from the bottom up,
        // so that the stack's order matches _screens.
        _stack->popAll();
        for (const Screen &screen : _screens)
            showScreen(screen);
    }
}

void Navigators::componentComplete()
{
    BaseView::componentComplete();
    // Covers a stack set before completion, which setStack left unfilled. The depth check keeps a
    // stack that already has views from receiving them twice.
    if (_stack && _stack->depth() == 0) {
        for (const Screen &screen : _screens)
            showScreen(screen);
    }
}

bool Navigators::showScreen(const Screen &screen)
{
    // Without a stack, or before completion, the entry counts as shown: it stays in the list
    // alone, and pushScreen does not take it back.
    if (!_stack || !isComponentComplete())
        return true;
    if (QQmlComponent *component = componentFor(screen.view); component && _stack->push(component, screen.data))
        return true;
    qWarning("Navigators: %s cannot be shown", qPrintable(screen.view));
    return false;
}

QQmlComponent *Navigators::componentFor(const QString &view)
{
    if (QQmlComponent *known = _components.value(view))
        return known;
    // A view that failed once is remembered and not compiled again for this navigator's lifetime.
    // A missing engine is not recorded below, so a later call can still succeed.
    if (_missingViews.contains(view))
        return nullptr;
    QQmlEngine *engine = qmlEngine(this);
    if (!engine)
        return nullptr;
    // Screens are types of the Kelvaro module; one that is not there yet is not an error.
    auto *component = new QQmlComponent(engine, this);
    // The source is a two-line document: for SearchView, the import followed by "SearchView {}".
    // The URL is the base for relative paths and the name shown in error messages; the content
    // comes from the bytes given here.
    component->setData(QByteArrayLiteral("import Kelvaro\n") + view.toUtf8() + QByteArrayLiteral(" {}\n"),
                       QUrl(QStringLiteral("qrc:/Kelvaro/Navigators/") + view + QStringLiteral(".qml")));
    if (component->isError()) {
        delete component;
        _missingViews.insert(view);
        return nullptr;
    }
    // Kept by view name, so pushing the same kind of screen again reuses the compiled component.
    // The navigator is its parent and deletes it.
    _components.insert(view, component);
    return component;
}
