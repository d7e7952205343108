// The start screen and the main navigator in the real QML, offscreen, on Root's navigator:
// the frame mirrors the navigator's stack, the badge and the banner room follow AppDatas, and
// the start screen and the navigator hand over to the screens that follow them.
#include "LoopbackHttpServer.h"

#include "Root.h"
#include "appdatas/AppDatas.h"
#include "appdatas/AppEvents.h"
#include "orvane/Orvane.h"
#include "orvane/addons/native/XViralAO.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/display/services/XLocalisationService.h"
#include "orvane/dms/XDms.h"
#include "platform/Platform.h"
#include "platform/fake/FakeAdService.h"
#include "platform/fake/FakeAnalyticsService.h"
#include "platform/fake/FakeNotificationService.h"
#include "platform/fake/FakeSocialService.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "views/StartView.h"
#include "views/DeviceToolsView.h"
#include "views/navigators/CalculatorView.h"
#include "views/navigators/Navigators.h"
#include "views/ConnectionView.h"
#include "appdatas/AppDatas.h"
#include <QPointer>
#include <QTemporaryDir>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QAccessible>
#include <QQuickWindow>
#include <QTcpServer>
#include <QtTest>

#include <memory>

// Links in the plugin class of the static QML module. Without it the `import Kelvaro` that init()
// compiles would not find the module's types.
Q_IMPORT_QML_PLUGIN(KelvaroPlugin)

namespace {

// The standing answer to `init`: a version far below the 99.0.0 with which other tests bring up
// the update screen, and one context.
const QByteArray WITH_OPTIONS = "<result><Options><version>0.0.1</version></Options>"
                                "<Contexts><id>1</id><alias>NEWS</alias><title>News</title></Contexts></result>";

// The object name of the view on top, or an empty string for a null or empty stack, so that a
// wrong screen fails a comparison with a readable name instead of crashing the test.
QString top(ViewNavigator *stack)
{
    return stack && stack->currentView() ? stack->currentView()->objectName() : QString();
}

// Looks the QML file up in the resources built into the program. Tests that need the connection
// screen skip themselves when it is absent.
bool hasScreen(const QString &path)
{
    return QFile::exists(QStringLiteral(":/Kelvaro/") + path);
}

} // namespace

// Each test gets its own Root and its own platform fakes from init(), while the server and the QML
// engine last for the whole run. Most tests push a first screen on `_root`, act on it, then read
// the stack's depth and the object name on top.
class TestShellUi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void frameMirrorsStack();
    void frameThroughAccessibility_data();
    void frameThroughAccessibility();
    void everyEventOpensARealScreen_data();
    void everyEventOpensARealScreen();
    void badgeAndBannerRoom();
    void newerVersionOverNavigator();
    void logoutToConnection();
    void signInAgainAfterTransportFailure();
    void startToUpdate();
    void startToConnection();
    void startUnreachableThenRetry();
    void startUnreachableOffersTheDeviceTools();

private:
    Navigators *pushNavigators();
    void click(QObject *parent, const char *name);
    // The navigator's timeline polls, which leave the entries unread.
    int polls() const;

    // Listens from initTestCase() on; init() only resets its answers and requests.
    LoopbackHttpServer _server;
    // Declared before `_root`, hence destroyed after it: the Root object was created by this
    // engine.
    QQmlEngine _engine;
    std::unique_ptr<Root> _root;
    // Platform is handed plain pointers to these four fakes, so they stay owned here and must live
    // until cleanup() has called Platform::reset().
    std::unique_ptr<FakeSocialService> _social;
    std::unique_ptr<FakeAdService> _ads;
    std::unique_ptr<FakeAnalyticsService> _analytics;
    std::unique_ptr<FakeNotificationService> _notifications;
};

// Work done once for the run. The texts may not be there yet when load() returns, so the wait
// keeps a test from starting without them.
void TestShellUi::initTestCase()
{
    QVERIFY(_server.listen());
    _engine.addImportPath(QStringLiteral("qrc:/"));
    Orvane::localisation()->load(Root::LANGUAGE_FILE);
    QTRY_VERIFY(Orvane::localisation()->isLoaded());
}

// The order matters: the kernel and its listeners are cleared first, then the fakes and the
// server's answers are put in place, and Root is created last, so that it finds all of them ready.
void TestShellUi::init()
{
    Orvane::reset();
    Orvane::eventDispatcher()->removeEventListeners();
    _social = std::make_unique<FakeSocialService>();
    _ads = std::make_unique<FakeAdService>();
    _analytics = std::make_unique<FakeAnalyticsService>();
    _notifications = std::make_unique<FakeNotificationService>();
    Platform::setSocial(_social.get());
    Platform::setAds(_ads.get());
    Platform::setAnalytics(_analytics.get());
    Platform::setNotifications(_notifications.get());
    _server.reset();
    // Standing answers that let the common screens load with nothing in them. A test that needs
    // another one answers the same operation again before it pushes its screen.
    _server.answer(QStringLiteral("init"), WITH_OPTIONS);
    _server.answer(QStringLiteral("gettimelines"), "<result><status>0</status><newTimeline>0</newTimeline></result>");
    _server.answer(QStringLiteral("nodes"), "<result><status>0</status></result>");
    _server.answer(QStringLiteral("getfriend"), "<result><status>0</status></result>");
    Root::setServiceUrl(_server.baseUrl());
    // These values are static and outlive a test: without the reset, the 75 of banner room set by
    // badgeAndBannerRoom() would still be there for the next one.
    AppDatas::setNotifications(0);
    AppDatas::setPubHeight(0);

    // With autoStart off, each test chooses the first screen itself. The size is written out
    // because in most tests Root has no window to take one from.
    QQmlComponent component(&_engine);
    component.setData("import Kelvaro\nRoot { autoStart: false; dp: 1; width: 480; height: 800 }",
                      QUrl(QStringLiteral("qrc:/tst_shellui.qml")));
    // The cast gives null both when the QML does not compile and when the object is not a Root;
    // the check below then prints the component's errors.
    _root.reset(qobject_cast<Root *>(component.create()));
    QVERIFY2(_root, qPrintable(component.errorString()));
}

// Root goes first, while the kernel, the listeners and the fakes its screens use still exist. The
// short wait runs the event loop, so deletions put off until then happen before the kernel is
// reset.
void TestShellUi::cleanup()
{
    _root.reset();
    QTest::qWait(50);
    Orvane::reset();
    Orvane::eventDispatcher()->removeEventListeners();
    Platform::reset();
}

// Does by hand what is needed without the start screen: the kernel is initialised and given the
// loopback host before the push, because the navigator sends its first timeline poll as it is
// created. Returns null if the screen on top is not a Navigators, which callers check.
Navigators *TestShellUi::pushNavigators()
{
    Orvane::init(nullptr, {new XViralAO});
    Orvane::dms()->setHost(_server.baseUrl());
    return qobject_cast<Navigators *>(_root->push(QStringLiteral("Navigators")));
}

// Counts the `gettimelines` requests whose `look` is "false"; each comparison adds 1 or 0. A read
// that marks the entries as seen is left out.
int TestShellUi::polls() const
{
    int count = 0;
    for (const RecordedRequest &request : _server.requests(QStringLiteral("gettimelines")))
        count += request.formValue(QStringLiteral("look")) == QLatin1String("false");
    return count;
}

// Emits the button's `clicked` signal directly, with no pointer event, so it works without a
// window, and what the handlers do at once is done when this returns. A failed check here leaves
// only this helper: the test is marked as failed but its next lines still run.
void TestShellUi::click(QObject *parent, const char *name)
{
    QObject *button = parent->findChild<QObject *>(QString::fromLatin1(name));
    QVERIFY2(button, name);
    QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
}

// Follows one path through the inner stack, 1, 2, 3 and back to 1, and checks that the frame's own
// depth and title keep up with it. The label is looked up once and read again after each move.
void TestShellUi::frameMirrorsStack()
{
    Navigators *nav = pushNavigators();
    QVERIFY(nav);
    auto *inner = nav->findChild<ViewNavigator *>(QStringLiteral("innerStack"));
    QVERIFY(inner);
    QCOMPARE(nav->stack(), inner);
    QCOMPARE(inner->depth(), 1);
    QVERIFY(inner->currentView());
    QObject *title = nav->findChild<QObject *>(QStringLiteral("labelTitle"));
    QCOMPARE(title->property("text").toString(), QStringLiteral("Actualités"));

    click(nav, "btnCalculator");
    QCOMPARE(inner->depth(), 2);
    QCOMPARE(top(inner), QStringLiteral("calculatorView"));
    QCOMPARE(title->property("text").toString(), QStringLiteral("Calculatrice"));

    click(nav, "btnMessages");
    QCOMPARE(inner->depth(), 3);
    QCOMPARE(top(inner), QStringLiteral("messagesView"));

    // The first back takes off the messages screen, the second the calculator, which leaves the
    // feed alone.
    click(nav, "btnBack");
    click(nav, "btnBack");
    QCOMPARE(inner->depth(), 1);
    QCOMPARE(nav->depth(), 1);
    // On the last screen back stays, and only polls.
    // Creation, calculator and two backs; the messages button does not poll (the messages
    // screen reads the timeline itself, marking it read).
    QTRY_COMPARE(polls(), 4);
    // A back with nothing to take off: the depth stays at 1 and the count of polls goes from 4 to
    // 5.
    click(nav, "btnBack");
    QCOMPARE(inner->depth(), 1);
    QTRY_COMPARE(polls(), 5);
    // The feed is on view, and the title says so (not the messages screen left two backs ago).
    QCOMPARE(title->property("text").toString(), QStringLiteral("Actualités"));
    QVERIFY(!nav->findChild<QObject *>(QStringLiteral("inviteFacebook"))->property("visible").toBool());
}

// The name a button is read out by and the title of the screen it opens are separate columns
// because they can differ: "Publier" opens "Nouvelle recette". The feed row puts a second feed
// over the first, so its depth is 2 like the others.
void TestShellUi::frameThroughAccessibility_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("title");
    QTest::newRow("calculator") << "btnCalculator" << "Calculatrice" << "calculatorView" << "Calculatrice";
    QTest::newRow("feed") << "btnFeed" << "Actualités" << "actualityView" << "Actualités";
    QTest::newRow("publish") << "btnNewRecipe" << "Publier" << "addRecetteView" << "Nouvelle recette";
    QTest::newRow("profile") << "btnProfile" << "Mon profil" << "profilView" << "Mon profil";
}

// The frame's icon buttons as a screen reader finds them: each named by what it does, and its
// press action opens the same screen a tap opens (a real one, not a stand-in); back takes it off.
void TestShellUi::frameThroughAccessibility()
{
    QFETCH(QString, button);
    QFETCH(QString, name);
    QFETCH(QString, screen);
    QFETCH(QString, title);
    QQuickWindow window;
    // This sets the visual parent only; `_root` still owns the object. The window is local to the
    // test, which is why Root is taken out of it again on the last line.
    _root->setParentItem(window.contentItem());
    Navigators *nav = pushNavigators();
    QVERIFY(nav);
    auto *inner = nav->findChild<ViewNavigator *>(QStringLiteral("innerStack"));
    QVERIFY(inner);

    // Finds a button by object name, checks its role and its spoken name, then triggers the press
    // action of its accessible interface rather than its `clicked` signal, so the accessible
    // action itself is under test.
    const auto press = [&](const QString &objectName, const QString &expectedName) {
        auto *item = nav->findChild<QQuickItem *>(objectName);
        QVERIFY2(item, qPrintable(objectName));
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(item);
        QVERIFY(node && node->actionInterface());
        QCOMPARE(node->role(), QAccessible::Button);
        QCOMPARE(node->text(QAccessible::Name), expectedName);
        node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    };
    press(button, name);
    QCOMPARE(inner->depth(), 2);
    QCOMPARE(top(inner), screen);
    // Gives an empty string when the label has no accessible interface or is not exposed as a
    // heading, so one comparison checks both the role and the text. The interface is queried at
    // each call, after the screen has changed.
    const auto heading = [&] {
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(
            nav->findChild<QQuickItem *>(QStringLiteral("labelTitle")));
        return node && node->role() == QAccessible::Heading ? node->text(QAccessible::Name) : QString();
    };
    QCOMPARE(heading(), title);
    press(QStringLiteral("btnBack"), QStringLiteral("Retour"));
    QCOMPARE(inner->depth(), 1);
    // The heading names the screen on view again.
    QCOMPARE(heading(), QStringLiteral("Actualités"));
    _root->setParentItem(nullptr);
}

// Each row gives an event, the kind of record it carries, and the screen and title expected
// afterwards.
void TestShellUi::everyEventOpensARealScreen_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("data"); // "node", "user" or ""
    QTest::addColumn<QString>("screen"); // the inner stack's new top; "" when nothing is pushed
    QTest::addColumn<QString>("title");
    QTest::newRow("search") << AppEvents::EVENT_SHOW_SEARCH << "" << "searchView" << "Recherche";
    QTest::newRow("add receipt") << AppEvents::EVENT_SHOW_ADD_RECEIPT << "" << "addRecetteView" << "Nouvelle recette";
    // Editing a recipe and editing a news item open the same screen; only the title tells the two
    // rows apart.
    QTest::newRow("edit recipe") << AppEvents::EVENT_SHOW_EDIT_RECETTES << "node"
                                 << "addRecetteView"
                                 << "Modifier la recette";
    QTest::newRow("edit news") << AppEvents::EVENT_SHOW_EDIT_NEWS << "node"
                               << "addRecetteView"
                               << "Modifier la publication";
    // The feed is already the bottom screen, so the name on top and the title are the same before
    // and after. Only the depth, 2 instead of 1, shows that a screen was pushed.
    QTest::newRow("post") << AppEvents::EVENT_SHOW_POST << "" << "actualityView" << "Actualités";
    QTest::newRow("wall") << AppEvents::EVENT_SHOW_MURE << "user" << "murView" << "Mur";
    QTest::newRow("node") << AppEvents::EVENT_SHOW_NODE << "node" << "nodeView" << "Node";
    QTest::newRow("profile") << AppEvents::EVENT_SHOW_PROFIL << "" << "profilView" << "Mon profil";
    // Handled by the screens that listen to them, not by the navigator.
    QTest::newRow("refresh friends") << AppEvents::EVENT_REFRESH_LIST_FRIENDS << "" << "" << "Actualités";
    QTest::newRow("answer") << AppEvents::EVENT_MESSAGES_ANSWER << "node" << "" << "Actualités";
}

// Every application event that names a screen puts a real one on the inner stack, with the
// record it carries; none is a stand-in. The frame's messages button too.
void TestShellUi::everyEventOpensARealScreen()
{
    QFETCH(QString, event);
    QFETCH(QString, data);
    QFETCH(QString, screen);
    QFETCH(QString, title);
    Navigators *nav = pushNavigators();
    QVERIFY(nav);
    auto *inner = nav->findChild<ViewNavigator *>(QStringLiteral("innerStack"));
    QVERIFY(inner);
    // Stays an invalid variant for rows without data, and the event is then sent with nothing in
    // it.
    QVariant payload;
    if (data == QLatin1String("node")) {
        auto node = XNodeVoPtr::create();
        node->setId(7);
        node->setTitle(QStringLiteral("Fraise"));
        payload = QVariant::fromValue(node);
    } else if (data == QLatin1String("user")) {
        payload = QVariant::fromValue(XUserVoPtr::create());
    }
    // The checks follow with no wait, so the navigator has to push the screen within the dispatch
    // itself.
    Orvane::eventDispatcher()->dispatchEvent(event, payload);
    // The feed alone makes 1; an event that opens a screen makes 2. For the two events the
    // navigator leaves alone, the feed must still be on top.
    QCOMPARE(inner->depth(), screen.isEmpty() ? 1 : 2);
    QCOMPARE(top(inner), screen.isEmpty() ? QStringLiteral("actualityView") : screen);
    QCOMPARE(nav->findChild<QObject *>(QStringLiteral("labelTitle"))->property("text").toString(), title);
    // A record sent with the event must be found again as the new screen's data. Rows that push
    // nothing or carry nothing are left out.
    if (!screen.isEmpty() && !data.isEmpty())
        QCOMPARE(inner->currentView()->viewData(), payload);

    click(nav, "btnMessages");
    QCOMPARE(top(inner), QStringLiteral("messagesView"));
    // Looks through the whole inner stack, not only its top: the feed, the event's screen if there
    // is one, and the messages.
    for (BaseView *view : inner->views())
        QVERIFY2(view->objectName() != QLatin1String("comingSoonView"), qPrintable(view->objectName()));
}

// init() has set both values to 0, which here means an empty badge and a banner area of no height.
// Each change is read back at once, so the bindings must follow AppDatas without a turn of the
// event loop.
void TestShellUi::badgeAndBannerRoom()
{
    Navigators *nav = pushNavigators();
    QVERIFY(nav);
    QObject *messages = nav->findChild<QObject *>(QStringLiteral("btnMessages"));
    QCOMPARE(messages->property("badgeText").toString(), QString());
    AppDatas::setNotifications(3);
    QCOMPARE(messages->property("badgeText").toString(), QStringLiteral("3"));

    auto *pub = nav->findChild<QQuickItem *>(QStringLiteral("pub"));
    QVERIFY(pub);
    QCOMPARE(pub->height(), 0.0);
    AppDatas::setPubHeight(75);
    QCOMPARE(pub->height(), 75.0);
    auto *inner = nav->findChild<QQuickItem *>(QStringLiteral("innerStack"));
    auto *navBar = nav->findChild<QQuickItem *>(QStringLiteral("navBar"));
    // The bar moves up by the banner's height: in a navigator 800 high its lower edge sits at 725.
    // The next check makes the content give up that room too, rather than run on behind the bar.
    QCOMPARE(navBar->y() + navBar->height(), nav->height() - 75);
    QVERIFY(inner->y() + inner->height() <= navBar->y());
}

// The update screen is pushed over the navigator, hence a depth of 2, unlike startToUpdate() where
// it replaces the start screen. While covered, the navigator must have stopped listening, or it
// would go on answering application events from underneath.
void TestShellUi::newerVersionOverNavigator()
{
    Navigators *nav = pushNavigators();
    QVERIFY(nav);
    Orvane::eventDispatcher()->dispatchEvent(XDms::ON_MUST_UPDATE);
    QCOMPARE(_root->depth(), 2);
    QCOMPARE(top(_root.get()), QStringLiteral("updateView"));
    QVERIFY(!nav->isListening());
}

// Logging out replaces the navigator, so the depth is 1 and there is nothing to go back to.
void TestShellUi::logoutToConnection()
{
    if (!hasScreen(QStringLiteral("views/ConnectionView.qml")))
        QSKIP("no connection screen in this build yet");
    Navigators *nav = pushNavigators();
    QVERIFY(nav);
    Orvane::eventDispatcher()->dispatchEvent(AppEvents::EVENT_LOGOUT);
    QCOMPARE(_root->depth(), 1);
    QCOMPARE(top(_root.get()), QStringLiteral("connectionView"));
    // A log-out the member asked for needs no word.
    auto *connection = qobject_cast<ConnectionView *>(_root->currentView());
    QVERIFY(connection);
    QCOMPARE(connection->error(), QString());
}

// A fault lays the connection screen over the navigator, at depth 2, and a successful sign-in then
// replaces both. The QPointer turns null when the old navigator is deleted, which proves that it
// is gone and not merely hidden.
void TestShellUi::signInAgainAfterTransportFailure()
{
    if (!hasScreen(QStringLiteral("views/ConnectionView.qml")))
        QSKIP("no connection screen in this build yet");
    // Gives AppDatas a directory of the test's own for what signing in may store. The last line
    // sets the path back to empty before this directory is removed.
    QTemporaryDir storage;
    AppDatas::setStorageDirectory(storage.path());
    _server.answer(QStringLiteral("login"), "<result><status>0</status><id>7</id><session>s7</session>"
                                            "<nicename>Camille</nicename><email>c@kelvaro.fr</email></result>");
    QPointer<Navigators> left = pushNavigators();
    QVERIFY(left);
    Orvane::eventDispatcher()->dispatchEvent(XDms::ON_FAULT);
    QCOMPARE(_root->depth(), 2);
    auto *connection = qobject_cast<ConnectionView *>(_root->currentView());
    QVERIFY(connection);
    // It says why it shows, on the screen it opens with.
    const QString lost = Orvane::localisation()->r(QStringLiteral("connection_lost"));
    // Guards the comparisons below: if the lookup gave back the key for want of a text, both sides
    // would match while the member saw only the key.
    QVERIFY(lost != QLatin1String("connection_lost"));
    QCOMPARE(connection->error(), lost);
    QCOMPARE(connection->currentState(), ConnectionView::STATE_START);
    auto *line = connection->findChild<QQuickItem *>(QStringLiteral("labelErrorStart"));
    QVERIFY(line);
    QCOMPARE(line->property("text").toString(), lost);
    QVERIFY(line->isVisible());
    QVERIFY(!connection->messageIsSuccess());
    // The screen opens in its start state, so the login form is brought up before the fields are
    // filled and sent.
    connection->showLogin();
    connection->setProperty("username", QStringLiteral("c@kelvaro.fr"));
    connection->setProperty("password", QStringLiteral("secret"));
    connection->submit();
    // The new main navigator takes the place of the whole stack, the left one included.
    QTRY_COMPARE(top(_root.get()), QStringLiteral("navigators"));
    QCOMPARE(_root->depth(), 1);
    // Waits, because the old navigator may be deleted only after the new one is already on top.
    QTRY_VERIFY(left.isNull());
    AppDatas::setStorageDirectory({});
}

// The new answer has to be in place before the push, since the start screen sends `init` by
// itself. Right after the push the start screen is still on top: the reply can only arrive once
// the event loop runs.
void TestShellUi::startToUpdate()
{
    _server.answer(QStringLiteral("init"), "<result><Options><version>99.0.0</version></Options></result>");
    QVERIFY(_root->push(QStringLiteral("StartView")));
    QCOMPARE(top(_root.get()), QStringLiteral("startView"));
    QTRY_COMPARE(top(_root.get()), QStringLiteral("updateView"));
    // In the start screen's place.
    QCOMPARE(_root->depth(), 1);
}

void TestShellUi::startToConnection()
{
    if (!hasScreen(QStringLiteral("views/ConnectionView.qml")))
        QSKIP("no connection screen in this build yet");
    // The fake is new for each test, so this needs no undoing. For the same reason the count of
    // registrations below covers this one start, which must register exactly once.
    _social->setAvailable(false);
    QVERIFY(_root->push(QStringLiteral("StartView")));
    QTRY_COMPARE(top(_root.get()), QStringLiteral("connectionView"));
    QCOMPARE(_root->depth(), 1);
    QCOMPARE(_notifications->registerCalls(), 1);
}

// Takes the start screen through a dropped connection and then a good answer. The second answer
// carries version 99.0.0, so reaching the update screen shows that the retry asked again and used
// the new reply.
void TestShellUi::startUnreachableThenRetry()
{
    _server.answer(QStringLiteral("init"), LoopbackHttpServer::dropConnection());
    auto *view = qobject_cast<StartView *>(_root->push(QStringLiteral("StartView")));
    QVERIFY(view);
    auto *busy = view->findChild<QQuickItem *>(QStringLiteral("busyIndicator"));
    QVERIFY(busy);
    QVERIFY(busy->isVisible());
    // The panel is built when there is a reason to show.
    QVERIFY(!view->findChild<QQuickItem *>(QStringLiteral("errorPanel")));
    // The panel does not exist yet, so the lookup is part of the awaited condition: it is repeated
    // until the panel is found, visibility is asked for only then, and the pointer is kept for
    // later.
    QQuickItem *errorPanel = nullptr;
    QTRY_VERIFY((errorPanel = view->findChild<QQuickItem *>(QStringLiteral("errorPanel"))) && errorPanel->isVisible());
    QVERIFY(!busy->isVisible());
    QCOMPARE(view->findChild<QObject *>(QStringLiteral("labelError"))->property("text").toString(),
             StartView::unreachableMessage());

    _server.answer(QStringLiteral("init"), "<result><Options><version>99.0.0</version></Options></result>");
    click(view, "btnRetry");
    QTRY_COMPARE(top(_root.get()), QStringLiteral("updateView"));
}

// Without the service, the start screen opens the calculator and the Atelier, which need none, by
// a tap, a screen reader's press or the keyboard; they come back to it, and its retry still works.
void TestShellUi::startUnreachableOffersTheDeviceTools()
{
    // No one listens where the build says the service is.
    QTcpServer closed;
    // Listening for a moment makes the system pick a free port; once it is closed, a connection to
    // it should be refused quickly. The address is set before the push, since the start screen
    // calls the service at once.
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QString nowhere = QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort());
    closed.close();
    Root::setServiceUrl(nowhere);
    _social->setAvailable(false);
    // Unlike the other tests, this one shows its window and waits for it to be active: items get
    // active focus, and so the keys sent below, only in an active window.
    QQuickWindow window;
    _root->setParentItem(window.contentItem());
    window.resize(480, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    auto *start = qobject_cast<StartView *>(_root->push(QStringLiteral("StartView")));
    QVERIFY(start);
    // Allows ten seconds instead of the macro's usual five, because how soon a connection fails
    // depends on the system.
    QTRY_COMPARE_WITH_TIMEOUT(start->step(), StartView::Step::Unreachable, 10000);
    QQuickItem *panel = nullptr;
    QTRY_VERIFY((panel = start->findChild<QQuickItem *>(QStringLiteral("errorPanel"))) && panel->isVisible());
    const auto item = [&](const char *name) { return start->findChild<QQuickItem *>(QString::fromLatin1(name)); };
    // Gives an empty name for a control that is not exposed as a button, so comparing the name
    // checks the role as well.
    const auto nameOf = [](QQuickItem *control) {
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(control);
        return node && node->role() == QAccessible::Button ? node->text(QAccessible::Name) : QString();
    };
    QQuickItem *retry = item("btnRetry");
    QQuickItem *calculator = item("btnOfflineCalculator");
    QQuickItem *atelier = item("btnOfflineAtelier");
    QVERIFY(retry && calculator && atelier);
    QCOMPARE(nameOf(retry), QStringLiteral("Réessayer"));
    QCOMPARE(nameOf(calculator), QStringLiteral("Calculatrice"));
    QCOMPARE(nameOf(atelier), QStringLiteral("Atelier"));
    // The controls' rectangles are mapped to scene coordinates and must lie wholly inside the 480
    // by 800 window: a button partly off the screen fails.
    const QRectF shown(QPointF(0, 0), window.size());
    for (QQuickItem *control : {retry, calculator, atelier})
        QVERIFY2(shown.contains(control->mapRectToScene(control->boundingRect())), qPrintable(control->objectName()));

    // By the keyboard: the retry first, then Tab to each tool; Return opens the calculator.
    QTRY_VERIFY(retry->hasActiveFocus());
    QTest::keyClick(&window, Qt::Key_Tab);
    QVERIFY(calculator->hasActiveFocus());
    QTest::keyClick(&window, Qt::Key_Tab);
    QVERIFY(atelier->hasActiveFocus());
    // Focus is on the Atelier button after two Tabs; one step back puts it on the calculator,
    // which Return then opens.
    QTest::keyClick(&window, Qt::Key_Backtab);
    QTest::keyClick(&window, Qt::Key_Return);
    QCOMPARE(top(_root.get()), QStringLiteral("deviceToolsView"));
    // The tools are pushed over the start screen, which stays below. The pointers to its panel and
    // buttons therefore stay good for the rest of the test.
    QCOMPARE(_root->depth(), 2);
    auto *tools = qobject_cast<DeviceToolsView *>(_root->currentView());
    QVERIFY(tools);
    QCOMPARE(tools->title(), QStringLiteral("Calculatrice"));
    auto *calc = tools->findChild<CalculatorView *>();
    QVERIFY(calc);
    // It works on the device alone.
    const QList<std::pair<const char *, const char *>> inputs = {
        {"XLEW_1_1_2", "18"}, {"XLEW_1_2_2", "6"}, {"XLEW_1_3_2", "10"}, {"XLEW_1_4_2", "20"}, {"XLEW_1_5_2", "0"}, {"XLEW_1_6_2", "30"}};
    // Fields are filled by name, then the button's signal runs the calculation. The results are
    // read straight after it, with no wait for any answer.
    for (const auto &[field, value] : inputs)
        calc->setInput(QString::fromLatin1(field), QString::fromLatin1(value));
    QVERIFY(QMetaObject::invokeMethod(tools->findChild<QObject *>(QStringLiteral("btnCalc")), "clicked"));
    QCOMPARE(calc->XLEW_1_2_7(), QStringLiteral("10.0"));
    QCOMPARE(calc->XLEW_1_3_8(), QStringLiteral("340"));
    // Its own way to the Atelier, whose publishing is not offered without the service.
    QVERIFY(QMetaObject::invokeMethod(tools->findChild<QObject *>(QStringLiteral("btnAtelier")), "clicked"));
    // The same tools screen now shows the Atelier; no further screen was pushed. That is why a
    // single back, below, returns to the start screen from here.
    QCOMPARE(tools->title(), QStringLiteral("Atelier"));
    QTRY_VERIFY(tools->findChild<QQuickItem *>(QStringLiteral("mixBench"))->isVisible());
    // The button is still in the screen but hidden, so the lookup must succeed for this check to
    // mean anything.
    QVERIFY(!tools->findChild<QQuickItem *>(QStringLiteral("btnPublishRecipe"))->isVisible());
    // Back to the start screen, as it was.
    QQuickItem *back = tools->findChild<QQuickItem *>(QStringLiteral("btnBack"));
    QCOMPARE(nameOf(back), QStringLiteral("Retour"));
    QAccessible::queryAccessibleInterface(back)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(top(_root.get()), QStringLiteral("startView"));
    QCOMPARE(_root->depth(), 1);
    // The return must not start a new attempt by itself: the step is still Unreachable and the
    // panel is still on view.
    QCOMPARE(start->step(), StartView::Step::Unreachable);
    QVERIFY(panel->isVisible());

    // The Atelier straight away, through the screen reader's press; Escape comes back.
    QAccessible::queryAccessibleInterface(atelier)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(top(_root.get()), QStringLiteral("deviceToolsView"));
    // Read again from the stack: the earlier tools screen was taken off by the back, so the old
    // pointer must not be used.
    tools = qobject_cast<DeviceToolsView *>(_root->currentView());
    QCOMPARE(tools->title(), QStringLiteral("Atelier"));
    QTRY_VERIFY(tools->findChild<QQuickItem *>(QStringLiteral("mixBench"))->isVisible());
    // Escape goes to whichever item has the focus, so the key is sent only once the tools screen
    // has it.
    QTRY_VERIFY(tools->hasActiveFocus());
    QTest::keyClick(&window, Qt::Key_Escape);
    QTRY_COMPARE(top(_root.get()), QStringLiteral("startView"));

    // The service is there now: the retry leads on.
    Root::setServiceUrl(_server.baseUrl());
    // Taken just before the retry, so that the last comparison counts that press alone: one press,
    // one more `init` request. The failed attempt went to the closed port and never reached this
    // server.
    const int tried = _server.count(QStringLiteral("init"));
    QAccessible::queryAccessibleInterface(retry)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The standing `init` answer asks for no update, and the social service is still unavailable,
    // so the start ends on the connection screen, in the start screen's place.
    QTRY_COMPARE(top(_root.get()), QStringLiteral("connectionView"));
    QCOMPARE(_root->depth(), 1);
    QCOMPARE(_server.count(QStringLiteral("init")), tried + 1);
    // Takes Root out of the local window before that window is destroyed; cleanup() deletes Root
    // itself.
    _root->setParentItem(nullptr);
}

QTEST_MAIN(TestShellUi)
#include "tst_shellui.moc"
