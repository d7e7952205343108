// The wall in the real window, offscreen, against the real service with its demo community:
// signed in as Camille, a tap on a post's author in the feed opens that author's wall with the
// owner's header and posts; the tabs switch between posts, recipes and friends; from a friend
// row Camille asks a member for friendship, and that member then finds the request among the
// friendships the service gives him.
//
// With KELVARO_SCREENSHOTS set to a folder, the wall's posts and friends are saved there as
// wall.png (run under xvfb-run for the real renderer).
#include "ServiceProcess.h"

#include "Root.h"
#include "appdatas/AppDatas.h"
#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsUser.h"
#include "orvane/dms/core/vo/XContextVo.h"
#include "orvane/dms/core/vo/XFriendVo.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "platform/Platform.h"
#include "platform/fake/FakeAnalyticsService.h"
#include "platform/fake/FakeNotificationService.h"
#include "views/navigators/ActualityView.h"
#include "views/navigators/FriendListModel.h"
#include "views/navigators/MurView.h"
#include "views/navigators/Navigators.h"
#include "views/navigators/NodeListModel.h"
#include "views/renderers/ActualityRow.h"
#include "views/renderers/SearchFriendRow.h"

#include <QAccessible>
#include <QDir>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(KelvaroPlugin)

class TestMurUi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void wallFromTheFeed();

private:
    void openSignedIn();
    void tapItem(QQuickItem *target);
    void tapIn(QQuickItem *scope, const QString &name);
    // The visible row of `list` at `index`, of type T.
    template <class T> T *rowAt(QQuickItem *list, int index) const;
    QImage shot();

    ServiceProcess _service;
    QTemporaryDir _storage;
    std::unique_ptr<FakeNotificationService> _notifications;
    std::unique_ptr<FakeAnalyticsService> _analytics;
    std::unique_ptr<QQmlApplicationEngine> _engine;
    QQuickWindow *_window = nullptr;
    Root *_root = nullptr;
    QString _shots;
};

void TestMurUi::initTestCase()
{
    QVERIFY2(_service.start({QStringLiteral("--demo")}), qPrintable(_service.log()));
    AppDatas::setStorageDirectory(_storage.path());
    Root::installFonts();
    _shots = qEnvironmentVariable("KELVARO_SCREENSHOTS");
    if (!_shots.isEmpty())
        QDir().mkpath(_shots);
}

void TestMurUi::init()
{
    _notifications = std::make_unique<FakeNotificationService>();
    _analytics = std::make_unique<FakeAnalyticsService>();
    Platform::setNotifications(_notifications.get());
    Platform::setAnalytics(_analytics.get());
}

void TestMurUi::cleanup()
{
    _engine.reset();
    _window = nullptr;
    _root = nullptr;
    QTest::qWait(50);
    Orvane::reset();
    Orvane::eventDispatcher()->removeEventListeners();
    Platform::reset();
}

void TestMurUi::tapItem(QQuickItem *target)
{
    QVERIFY(target);
    QTRY_VERIFY2(target->isVisible() && target->isEnabled(), qPrintable(target->objectName()));
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

void TestMurUi::tapIn(QQuickItem *scope, const QString &name)
{
    QQuickItem *target = scope ? scope->findChild<QQuickItem *>(name) : nullptr;
    QVERIFY2(target, qPrintable(name));
    tapItem(target);
}

template <class T> T *TestMurUi::rowAt(QQuickItem *list, int index) const
{
    auto *rows = list->property("contentItem").value<QQuickItem *>();
    for (QQuickItem *item : rows ? rows->childItems() : QList<QQuickItem *>()) {
        auto *row = qobject_cast<T *>(item);
        if (row && row->isVisible() && row->property("index").toInt() == index)
            return row;
    }
    return nullptr;
}

QImage TestMurUi::shot()
{
    QTest::qWait(300);
    return _window->grabWindow();
}

// The window on the connection screen, then Camille signed in through its fields.
void TestMurUi::openSignedIn()
{
    Root::setServiceUrl(_service.baseUrl());
    _engine = std::make_unique<QQmlApplicationEngine>();
    _engine->addImportPath(QStringLiteral("qrc:/"));
    _engine->setInitialProperties({{QStringLiteral("firstView"), QStringLiteral("StartView")}});
    _engine->load(QUrl(QStringLiteral("qrc:/Kelvaro/Main.qml")));
    QCOMPARE(_engine->rootObjects().size(), 1);
    _window = qobject_cast<QQuickWindow *>(_engine->rootObjects().first());
    QVERIFY(_window);
    _root = Root::instance();
    QVERIFY(_root);
    _root->setDp(1);
    _window->resize(480, 800);
    QVERIFY(QTest::qWaitForWindowExposed(_window));
    _window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(_window));
    QTRY_COMPARE_WITH_TIMEOUT(_root->currentView() ? _root->currentView()->objectName() : QString(),
                              QStringLiteral("connectionView"), 10000);
    BaseView *connection = _root->currentView();
    tapIn(connection, QStringLiteral("btnLogin"));
    for (const auto &[field, text] : {std::pair{QStringLiteral("username"), QStringLiteral("demo@kelvaro.fr")},
                                      std::pair{QStringLiteral("password"), QStringLiteral("kelvaro-demo")}}) {
        tapIn(connection, field);
        QTRY_VERIFY(connection->findChild<QQuickItem *>(field)->hasActiveFocus());
        for (const QChar c : text)
            QTest::keyClick(_window, c.toLatin1());
    }
    tapIn(connection, QStringLiteral("btnSubmitLogin"));
    QTRY_COMPARE_WITH_TIMEOUT(_root->currentView()->objectName(), QStringLiteral("navigators"), 10000);
}

void TestMurUi::wallFromTheFeed()
{
    openSignedIn();
    auto *nav = qobject_cast<Navigators *>(_root->currentView());
    QVERIFY(nav && nav->stack());
    QTRY_VERIFY(nav->stack()->currentView());
    auto *feed = qobject_cast<ActualityView *>(nav->stack()->currentView());
    QVERIFY(feed);
    QTRY_VERIFY_WITH_TIMEOUT(feed->isLoaded(), 10000);

    // A post by Hugo, whose friend Sarah is no friend of Camille's yet.
    int hugo = -1;
    for (int i = 0; i < feed->collection()->count() && hugo < 0; ++i) {
        const XNodeVoPtr node = feed->collection()->at(i);
        if (node->user() && node->user()->nicename() == QStringLiteral("Hugo D."))
            hugo = i;
    }
    QVERIFY2(hugo >= 0, "no post of Hugo's in the first page of the feed");
    auto *feedList = feed->findChild<QQuickItem *>(QStringLiteral("list"));
    QVERIFY(QMetaObject::invokeMethod(feedList, "positionViewAtIndex", Q_ARG(int, hugo), Q_ARG(int, 0)));
    ActualityRow *post = nullptr;
    QTRY_VERIFY((post = rowAt<ActualityRow>(feedList, hugo)) != nullptr);
    const int depth = nav->depth();
    tapIn(post, QStringLiteral("authorHeader"));
    QTRY_COMPARE(nav->depth(), depth + 1);
    QCOMPARE(nav->findChild<QObject *>(QStringLiteral("labelTitle"))->property("text").toString(),
             QStringLiteral("Mur"));

    // The wall itself, not a stand-in: Hugo's header and posts.
    auto *wall = qobject_cast<MurView *>(nav->stack()->currentView());
    QVERIFY(wall);
    QCOMPARE(wall->objectName(), QStringLiteral("murView"));
    QCOMPARE(wall->nicename(), QStringLiteral("Hugo D."));
    QTRY_VERIFY_WITH_TIMEOUT(wall->isLoaded() && !wall->busy(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(
        wall->findChild<QQuickItem *>(QStringLiteral("labelAdresse"))->property("text").toString(),
        QStringLiteral("Bordeaux"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!wall->avatarSource().isEmpty(), 10000);
    QVERIFY(wall->collection()->count() > 0);
    for (const XNodeVoPtr &node : wall->collection()->nodes())
        QCOMPARE(node->user()->id(), wall->ownerId());
    auto *list2 = wall->findChild<QQuickItem *>(QStringLiteral("list2"));
    QVERIFY(list2 && list2->isVisible());
    QTRY_VERIFY(rowAt<ActualityRow>(list2, 0));
    QCOMPARE(rowAt<ActualityRow>(list2, 0)->node(), wall->collection()->at(0));
    const QImage posts = shot();

    // The report button, through the accessibility interface as a screen reader presses it.
    QAccessibleInterface *report = QAccessible::queryAccessibleInterface(
        wall->findChild<QQuickItem *>(QStringLiteral("bnReport")));
    QVERIFY(report && report->actionInterface());
    QCOMPARE(report->role(), QAccessible::Button);
    QCOMPARE(report->text(QAccessible::Name), QStringLiteral("Signaler"));
    report->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(wall->reporting(), QStringLiteral("Abus signalé"));

    // Recipes only.
    tapIn(wall, QStringLiteral("tabReceipts"));
    QCOMPARE(wall->tab(), MurView::TAB_RECEIPTS);
    QTRY_VERIFY_WITH_TIMEOUT(wall->isLoaded() && !wall->busy(), 10000);
    for (const XNodeVoPtr &node : wall->collection()->nodes())
        QCOMPARE(node->context() ? node->context()->alias() : QString(), QStringLiteral("RECEIPTS"));

    // Friends: Camille herself (no button) and Sarah, whom Camille asks.
    tapIn(wall, QStringLiteral("tabFriends"));
    QCOMPARE(wall->currentState(), MurView::STATE_PROFILE);
    auto *listFriends = wall->findChild<QQuickItem *>(QStringLiteral("listFriends"));
    QVERIFY(listFriends);
    QTRY_VERIFY(listFriends->isVisible() && !list2->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(wall->friendsLoaded() && !wall->friendsBusy(), 10000);
    QTRY_VERIFY(Orvane::dms()->user()->friendsAreOwn());
    int sarah = -1;
    SearchFriendRow *row = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (int i = 0; i < wall->collectionFriends()->count(); ++i) {
                SearchFriendRow *r = rowAt<SearchFriendRow>(listFriends, i);
                if (r && r->name() == QStringLiteral("Sarah R.")) {
                    sarah = i;
                    row = r;
                }
            }
            return row != nullptr;
        }(),
        10000);
    for (int i = 0; i < wall->collectionFriends()->count(); ++i) {
        SearchFriendRow *r = rowAt<SearchFriendRow>(listFriends, i);
        QVERIFY(r);
        QVERIFY(r->memberId() != wall->ownerId()); // never Hugo himself
    }
    QCOMPARE(row->currentState(), SearchFriendRow::STATE_NOTFRIEND);
    QQuickItem *button = row->findChild<QQuickItem *>(QStringLiteral("btnFriendship"));
    QVERIFY(button);
    QAccessibleInterface *ask = QAccessible::queryAccessibleInterface(button);
    QVERIFY(ask);
    QCOMPARE(ask->text(QAccessible::Name), QStringLiteral("Ajouter en ami"));
    tapItem(button);
    QTRY_COMPARE_WITH_TIMEOUT(row->currentState(), SearchFriendRow::STATE_WAITING, 10000);
    QVERIFY(row->error().isEmpty());
    QTRY_VERIFY((button = row->findChild<QQuickItem *>(QStringLiteral("btnFriendship"))) && !button->isEnabled());
    QCOMPARE(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Description),
             QStringLiteral("demande envoyée"));
    {
        const QImage friends = shot();
        if (!_shots.isEmpty()) {
            QImage sheet(posts.width() + friends.width() + 24, qMax(posts.height(), friends.height()),
                         QImage::Format_ARGB32);
            sheet.fill(Qt::transparent);
            QPainter painter(&sheet);
            painter.drawImage(0, 0, posts);
            painter.drawImage(posts.width() + 24, 0, friends);
            painter.end();
            QVERIFY(sheet.save(QDir(_shots).filePath(QStringLiteral("wall.png"))));
        }
    }

    // Back to all the posts.
    tapIn(wall, QStringLiteral("tabAll"));
    QCOMPARE(wall->tab(), MurView::TAB_ALL);
    QTRY_VERIFY(list2->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(wall->isLoaded() && !wall->busy(), 10000);

    // Sarah signs in and finds Camille's request among her friendships, to accept.
    XDmsUser *user = Orvane::dms()->user();
    bool signedIn = false;
    user->login(QStringLiteral("sarah@kelvaro.fr"), QStringLiteral("kelvaro-demo"),
                [&](const XUserVoPtr &) { signedIn = true; });
    QTRY_VERIFY_WITH_TIMEOUT(signedIn, 10000);
    std::optional<QList<XFriendVoPtr>> hers;
    bool answered = false;
    user->queryFriends(-1, [&](const std::optional<QList<XFriendVoPtr>> &list) {
        hers = list;
        answered = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
    QVERIFY(hers);
    bool found = false;
    for (const XFriendVoPtr &f : *hers)
        found = found ||
            (f->user() && f->user()->username() == QStringLiteral("camille") && f->status() != 1 &&
             f->user2_id() == user->id());
    QVERIFY(found);
}

QTEST_MAIN(TestMurUi)
#include "tst_murui.moc"
