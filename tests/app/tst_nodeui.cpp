// The node screen in the real window, offscreen, against the real service and its demo
// community: signed in, the member opens a post from the feed by tapping its text, writes a
// comment and sends it, likes that comment and sees its count, and finds the post's like count,
// the report button and the controls named for a screen reader.
//
// With KELVARO_SCREENSHOTS set to a folder, the screen is saved there as node.png (run under
// xvfb-run for the real renderer).
#include "UiSession.h"

#include "Root.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "views/navigators/ActualityView.h"
#include "views/navigators/Navigators.h"
#include "views/navigators/NodeView.h"
#include "views/renderers/ActualityRow.h"
#include "views/renderers/CommentRow.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(KelvaroPlugin)

namespace {

QString textOf(QQuickItem *item)
{
    return item ? item->property("text").toString() : QStringLiteral("(not shown)");
}

} // namespace

class TestNodeUi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { _ui.setUp(); }
    void init() { _ui.installFakes(); }
    void cleanup() { _ui.tearDown(); }
    void commentAndLike();

private:
    UiSession _ui;
};

void TestNodeUi::commentAndLike()
{
    _ui.signInThroughWindow(QStringLiteral("demo@kelvaro.fr"));
    auto *nav = _ui.navigators();
    QVERIFY(nav && nav->stack());
    QTRY_VERIFY(qobject_cast<ActualityView *>(nav->stack()->currentView()));
    auto *feed = qobject_cast<ActualityView *>(nav->stack()->currentView());
    QTRY_VERIFY_WITH_TIMEOUT(feed->isLoaded(), 10000);
    QVERIFY(feed->collection()->count() > 0);

    // The first post: a tap on its text opens it.
    QQuickItem *feedList = feed->findChild<QQuickItem *>(QStringLiteral("list"));
    ActualityRow *first = nullptr;
    QTRY_VERIFY((first = UiSession::rowAt<ActualityRow>(feedList, 0)));
    const XNodeVoPtr post = first->node();
    const int depth = nav->depth();
    _ui.tap(UiSession::waitShown(first, QStringLiteral("contentBlock")));
    QTRY_COMPARE(nav->depth(), depth + 1);
    QCOMPARE(nav->screens().last(), QStringLiteral("NodeView"));
    QTRY_VERIFY(qobject_cast<NodeView *>(nav->stack()->currentView()));
    auto *view = qobject_cast<NodeView *>(nav->stack()->currentView());
    QCOMPARE(view->objectName(), QStringLiteral("nodeView"));
    QCOMPARE(view->node(), post);
    QQuickItem *title = nav->findChild<QQuickItem *>(QStringLiteral("topBar"));
    QVERIFY(title);
    QTRY_COMPARE(textOf(UiSession::waitShown(title, QStringLiteral("labelTitle"))), QStringLiteral("Node"));
    QTRY_VERIFY_WITH_TIMEOUT(view->isLoaded(), 10000);
    const int before = view->collection()->count();

    // The post as it stands: its title, text and like count, the report button.
    QCOMPARE(textOf(UiSession::waitShown(view, QStringLiteral("labelContent"))), post->content());
    QCOMPARE(textOf(UiSession::waitShown(view, QStringLiteral("labelLike"))), QString::number(post->like().size()));
    QQuickItem *report = UiSession::waitShown(view, QStringLiteral("bnReport"));
    QVERIFY(report);
    QCOMPARE(UiSession::accessibleName(report), QStringLiteral("Signaler"));

    // Write a comment: send is off until there is something to send.
    QQuickItem *field = UiSession::waitShown(view, QStringLiteral("textComment"));
    QQuickItem *send = UiSession::waitShown(view, QStringLiteral("btnSend"));
    QVERIFY(field && send);
    QCOMPARE(UiSession::accessibleName(field), QStringLiteral("Votre commentaire"));
    QCOMPARE(UiSession::accessibleName(send), QStringLiteral("Envoyer"));
    QVERIFY(!send->isEnabled());
    _ui.tap(field);
    QTRY_VERIFY(field->hasActiveFocus());
    _ui.typeKeys(QStringLiteral("Bravo pour la recette"));
    QCOMPARE(view->textComment(), QStringLiteral("Bravo pour la recette"));
    QTRY_VERIFY(send->isEnabled());
    _ui.tap(send);
    // On its way: the button is off, so a second tap sends nothing.
    QVERIFY(!send->isEnabled() || view->collection()->count() == before + 1);
    QTRY_COMPARE_WITH_TIMEOUT(view->collection()->count(), before + 1, 10000);
    QCOMPARE(view->collection()->at(0)->content(), QStringLiteral("Bravo pour la recette"));
    QCOMPARE(view->textComment(), QString());
    QCOMPARE(field->property("text").toString(), QString());
    QVERIFY(view->error().isEmpty());
    QVERIFY(!send->isEnabled());

    // The new comment heads the list; like it and see its count.
    QQuickItem *list = UiSession::waitShown(view, QStringLiteral("list"));
    CommentRow *mine = nullptr;
    QTRY_VERIFY((mine = UiSession::rowAt<CommentRow>(list, 0)));
    QTRY_COMPARE(mine->node(), view->collection()->at(0));
    // Signed in as the demo member camille, whose display name is shown.
    QCOMPARE(textOf(UiSession::waitShown(mine, QStringLiteral("labelNicename"))), QStringLiteral("Camille M."));
    QQuickItem *like = UiSession::waitShown(mine, QStringLiteral("buttonLike"));
    QCOMPARE(UiSession::accessibleName(like), QStringLiteral("J'aime"));
    QCOMPARE(mine->likeCount(), 0);
    QVERIFY(QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 0), Q_ARG(int, 0)));
    QTest::qWait(50);
    _ui.tap(like);
    QTRY_COMPARE_WITH_TIMEOUT(mine->likeCount(), 1, 10000);
    QVERIFY(mine->liked());
    QCOMPARE(textOf(UiSession::waitShown(mine, QStringLiteral("labelLike"))), QStringLiteral("1"));
    QCOMPARE(mine->likeDescription(), QStringLiteral("1 j'aime"));
    // The post's own count did not move.
    QCOMPARE(view->likeCount(), int(post->like().size()));

    _ui.keep(QStringLiteral("node.png"));

    // Report: the caption changes, the button stays.
    _ui.tap(report);
    QTRY_COMPARE(report->property("text").toString(), QStringLiteral("Abus signalé"));
    QVERIFY(report->isEnabled());

    // Back to the feed.
    _ui.tap(UiSession::waitShown(nav, QStringLiteral("btnBack")));
    QTRY_COMPARE(nav->depth(), depth);
}

QTEST_MAIN(TestNodeUi)
#include "tst_nodeui.moc"
