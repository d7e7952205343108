// The wall in the real window, offscreen, against the real service with its demo community:
// signed in as Camille, a tap on a post's author in the feed opens that author's wall with the
// owner's header and posts; the tabs switch between posts, recipes and friends; from a friend
// row Camille asks a member for friendship, and that member then finds the request among the
// friendships the service gives him.
//
// With KELVARO_SCREENSHOTS set to a folder, the wall's posts and friends are saved there as
// wall.png (run under xvfb-run for the real renderer).
#include "UiSession.h"

#include "Root.h"
#include "appdatas/AppDatas.h"
#include "orvane/Orvane.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsUser.h"
#include "orvane/dms/core/vo/XContextVo.h"
#include "orvane/dms/core/vo/XFriendVo.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "views/navigators/ActualityView.h"
#include "views/navigators/FriendListModel.h"
#include "views/navigators/MurView.h"
#include "views/navigators/Navigators.h"
#include "views/navigators/NodeListModel.h"
#include "views/navigators/ProfilView.h"
#include "views/renderers/ActualityRow.h"
#include "views/renderers/FriendRow.h"
#include "views/renderers/SearchFriendRow.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

#include <optional>

Q_IMPORT_QML_PLUGIN(KelvaroPlugin)

class TestMurUi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { _ui.setUp(); }
    void init() { _ui.installFakes(); }
    void cleanup() { _ui.tearDown(); }
    void wallFromTheFeed();

private:
    UiSession _ui;
};

void TestMurUi::wallFromTheFeed()
{
    _ui.signInThroughWindow(QStringLiteral("demo@kelvaro.fr"));
    auto *nav = _ui.navigators();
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
    QTRY_VERIFY((post = UiSession::rowAt<ActualityRow>(feedList, hugo)) != nullptr);
    const int depth = nav->depth();
    _ui.tapIn(post, QStringLiteral("authorHeader"));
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
    QTRY_VERIFY(UiSession::rowAt<ActualityRow>(list2, 0));
    QCOMPARE(UiSession::rowAt<ActualityRow>(list2, 0)->node(), wall->collection()->at(0));
    const QImage posts = _ui.shot();

    // The report button, through the accessibility interface as a screen reader presses it.
    QAccessibleInterface *report = QAccessible::queryAccessibleInterface(
        wall->findChild<QQuickItem *>(QStringLiteral("bnReport")));
    QVERIFY(report && report->actionInterface());
    QCOMPARE(report->role(), QAccessible::Button);
    QCOMPARE(report->text(QAccessible::Name), QStringLiteral("Signaler"));
    report->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(wall->reporting(), QStringLiteral("Abus signalé"));

    // Recipes only.
    _ui.tapIn(wall, QStringLiteral("tabReceipts"));
    QCOMPARE(wall->tab(), MurView::TAB_RECEIPTS);
    QTRY_VERIFY_WITH_TIMEOUT(wall->isLoaded() && !wall->busy(), 10000);
    for (const XNodeVoPtr &node : wall->collection()->nodes())
        QCOMPARE(node->context() ? node->context()->alias() : QString(), QStringLiteral("RECEIPTS"));

    // Friends: Camille herself (no button) and Sarah, whom Camille asks.
    _ui.tapIn(wall, QStringLiteral("tabFriends"));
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
                SearchFriendRow *r = UiSession::rowAt<SearchFriendRow>(listFriends, i);
                if (r && r->name() == QStringLiteral("Sarah R.")) {
                    sarah = i;
                    row = r;
                }
            }
            return row != nullptr;
        }(),
        10000);
    for (int i = 0; i < wall->collectionFriends()->count(); ++i) {
        SearchFriendRow *r = UiSession::rowAt<SearchFriendRow>(listFriends, i);
        QVERIFY(r);
        QVERIFY(r->memberId() != wall->ownerId()); // never Hugo himself
    }
    QCOMPARE(row->currentState(), SearchFriendRow::STATE_NOTFRIEND);
    QQuickItem *button = row->findChild<QQuickItem *>(QStringLiteral("btnFriendship"));
    QVERIFY(button);
    QAccessibleInterface *ask = QAccessible::queryAccessibleInterface(button);
    QVERIFY(ask);
    QCOMPARE(ask->text(QAccessible::Name), QStringLiteral("Ajouter en ami"));
    _ui.tap(button);
    QTRY_COMPARE_WITH_TIMEOUT(row->currentState(), SearchFriendRow::STATE_WAITING, 10000);
    QVERIFY(row->error().isEmpty());
    QTRY_VERIFY((button = row->findChild<QQuickItem *>(QStringLiteral("btnFriendship"))) && !button->isEnabled());
    QCOMPARE(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Description),
             QStringLiteral("demande envoyée"));
    {
        const QImage friends = _ui.shot();
        _ui.keep(QStringLiteral("wall.png"), {posts, friends});
    }

    // Back to all the posts.
    _ui.tapIn(wall, QStringLiteral("tabAll"));
    QCOMPARE(wall->tab(), MurView::TAB_ALL);
    QTRY_VERIFY(list2->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(wall->isLoaded() && !wall->busy(), 10000);

    // Sarah signs in and finds Camille's request on her own profile, ready to accept.
    bool signedIn = false;
    Orvane::dms()->user()->login(QStringLiteral("sarah@kelvaro.fr"), UiSession::DEMO_PASSWORD,
                                 [&](const XUserVoPtr &user) { signedIn = user && user->status() == 0; });
    QTRY_VERIFY_WITH_TIMEOUT(signedIn, 10000);
    QVERIFY(_ui.root()->replaceAll(QStringLiteral("Navigators")));
    QTRY_VERIFY(_ui.navigators() && _ui.navigators()->stack() && _ui.navigators()->stack()->currentView());
    // Her own frame, pressed as a screen reader would.
    QQuickItem *profileButton = nullptr;
    QTRY_VERIFY((profileButton = _ui.find(QStringLiteral("btnProfile"))) && profileButton->isVisible());
    UiSession::press(profileButton, QStringLiteral("Mon profil"));
    QTRY_COMPARE(_ui.currentScreen()->objectName(), QStringLiteral("profilView"));
    auto *profile = qobject_cast<ProfilView *>(_ui.currentScreen());
    QVERIFY(profile);
    QTRY_VERIFY_WITH_TIMEOUT(!profile->busy(), 10000);
    _ui.tapIn(profile, QStringLiteral("btnTabFriends"));
    QTRY_COMPARE(profile->currentState(), QStringLiteral("FRIENDS"));
    QQuickItem *herFriends = UiSession::findIn(profile, QStringLiteral("listFriends"));
    QVERIFY(herFriends);
    int asking = -1;
    for (int i = 0; i < profile->friends()->count() && asking < 0; ++i) {
        const XFriendVoPtr f = profile->friends()->at(i);
        if (f && f->user() && f->user()->username() == QStringLiteral("camille"))
            asking = i;
    }
    QVERIFY(asking >= 0);
    auto *request = UiSession::scrollToRow<FriendRow>(herFriends, asking);
    QVERIFY(request);
    QCOMPARE(request->currentState(), FriendRow::STATE_ACCEPTING);
    QVERIFY(UiSession::findShown(request, QStringLiteral("btnAccept")));
}

QTEST_MAIN(TestMurUi)
#include "tst_murui.moc"
