// The messages screen in the real QML, offscreen, against the real service with its demo data:
// Camille opens her messages from the navigator (the unread badge goes), writes to her friend
// Lucas, who finds the message on his side (plain HTTP, as another device would) and answers; she
// answers back from the answer button and deletes an entry.
//
// With KELVARO_SCREENSHOTS set to a folder, the timeline and the form are saved there as
// messages-timeline.png and messages-write.png.
#include "UiSession.h"

#include "Root.h"
#include "appdatas/AppDatas.h"
#include "orvane/Orvane.h"
#include "orvane/display/services/XLocalisationService.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsNode.h"
#include "orvane/dms/core/XDmsUser.h"
#include "orvane/dms/core/vo/XContextVo.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "orvane/dms/core/vo/XTimelineVo.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "views/navigators/MessagesView.h"
#include "views/navigators/Navigators.h"
#include "views/navigators/TimelineListModel.h"
#include "views/renderers/MessageFriendRow.h"
#include "views/renderers/MessageRow.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

#include <optional>

// Drives one scenario from both ends of a conversation: Camille acts through taps on the QML
// items, while Lucas is plain posts made with his own session. Each half checks the other, so what
// she sends is read back from the service and what he sends has to show up in her list. The steps
// share the service's data and build on one another, so their order matters. Rows are looked up
// afresh after each change through helpers that read the list's current delegates.
Q_IMPORT_QML_PLUGIN(KelvaroPlugin)

class TestMessagesUi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { _ui.setUp(); }
    // Qt Test runs this before each test function and cleanup() after it, even when a check failed
    // halfway.
    void init() { _ui.installFakes(); }
    void cleanup()
    {
        // Cleared before the session is torn down, so that no stale navigator is left for a later
        // test.
        _nav = nullptr;
        _ui.tearDown();
    }
    void writeAnswerDelete();

private:
    // The timeline rows now visible, in the item tree's order, which need not be the order on
    // screen.
    QList<MessageRow *> rows() const;
    // The row at index 0, the newest entry, or null while the list shows none. Call it again after
    // a refresh rather than keeping the pointer: the list may have replaced its delegates.
    MessageRow *firstRow() const;

    UiSession _ui;
    Navigators *_nav = nullptr;
};

QList<MessageRow *> TestMessagesUi::rows() const
{
    QList<MessageRow *> visible;
    // Delegates hang from the list's content item in the item tree, not the object tree.
    QQuickItem *list = _ui.find(QStringLiteral("list"));
    // Read as a property because the list is known here only as a QQuickItem. Without a list the
    // result is simply empty, which lets callers retry.
    QQuickItem *content = list ? list->property("contentItem").value<QQuickItem *>() : nullptr;
    if (content) {
        for (QQuickItem *child : content->childItems()) {
            auto *row = qobject_cast<MessageRow *>(child);
            // Rows that hold no timeline entry are left out.
            if (row && row->isVisible() && row->timeline())
                visible << row;
        }
    }
    return visible;
}

MessageRow *TestMessagesUi::firstRow() const
{
    // Matched on the index, since the first child item is not necessarily the first row.
    for (MessageRow *row : rows()) {
        if (row->index() == 0)
            return row;
    }
    return nullptr;
}

void TestMessagesUi::writeAnswerDelete()
{
    _ui.signInThroughKit(QStringLiteral("demo@kelvaro.fr"));
    _nav = _ui.navigators();
    // The navigator's first poll finds Camille's unseen demo entries: the badge shows them.
    QQuickItem *btnMessages = _ui.find(QStringLiteral("btnMessages"));
    QVERIFY(btnMessages);
    QTRY_VERIFY_WITH_TIMEOUT(AppDatas::notifications() > 0, 10000);
    QQuickItem *badge = btnMessages->findChild<QQuickItem *>(QStringLiteral("badge"));
    QVERIFY(badge);
    QTRY_VERIFY(badge->isVisible());

    _ui.tap(btnMessages);
    QTRY_COMPARE(_nav->stack()->currentView()->objectName(), QStringLiteral("messagesView"));
    auto *view = qobject_cast<MessagesView *>(_nav->stack()->currentView());
    QVERIFY(view);
    QCOMPARE(AppDatas::notifications(), 0);
    QTRY_VERIFY(!badge->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(view->isLoaded() && view->collection()->count() > 0, 10000);
    QTRY_VERIFY(firstRow());
    QTRY_VERIFY(view->friendCount() > 0);
    // The list through a screen reader.
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(_ui.find(QStringLiteral("list")));
    QVERIFY(list);
    QCOMPARE(list->role(), QAccessible::List);
    _ui.keep(QStringLiteral("messages-timeline.png"));

    // A new message to Lucas.
    _ui.tap(_ui.find(QStringLiteral("btnNewMessage")));
    QTRY_COMPARE(view->currentState(), MessagesView::STATE_ADD);
    QVERIFY(!_ui.find(QStringLiteral("saveButton"))->isEnabled());
    _ui.tap(_ui.find(QStringLiteral("downList")));
    MessageFriendRow *lucas = nullptr;
    QTRY_VERIFY([&] {
        QList<QQuickItem *> items{_ui.window()->contentItem()};
        while (!items.isEmpty()) {
            QQuickItem *item = items.takeLast();
            auto *row = qobject_cast<MessageFriendRow *>(item);
            if (row && row->isVisible() && row->label() == QStringLiteral("Lucas B."))
                lucas = row;
            items += item->childItems();
        }
        return lucas != nullptr;
    }());
    _ui.tap(lucas);
    QTRY_COMPARE(view->recipientName(), QStringLiteral("Lucas B."));
    // Nothing written yet: the button waits, and says for what, visibly and to a screen reader.
    QQuickItem *saveButton = _ui.find(QStringLiteral("saveButton"));
    QVERIFY(!saveButton->isEnabled());
    const QString needText = Orvane::localisation()->r(QStringLiteral("mess_need_text"));
    QCOMPARE(QAccessible::queryAccessibleInterface(saveButton)->text(QAccessible::Description), needText);
    QCOMPARE(_ui.find(QStringLiteral("labelSendBlocker"))->property("text").toString(), needText);
    QVERIFY(_ui.find(QStringLiteral("labelSendBlocker"))->isVisible());
    QQuickItem *title = _ui.find(QStringLiteral("inputTitle"));
    _ui.type(title, QStringLiteral("Fraise"));
    QTRY_COMPARE(view->title(), QStringLiteral("Fraise"));
    // A subject is enough.
    QTRY_VERIFY(saveButton->isEnabled());
    QVERIFY(!_ui.find(QStringLiteral("labelSendBlocker"))->isVisible());
    _ui.find(QStringLiteral("areaContent"))->setProperty("text", QStringLiteral("Tu as goûté la recette « fraise » ?"));
    QCOMPARE(view->content(), QStringLiteral("Tu as goûté la recette « fraise » ?"));
    _ui.keep(QStringLiteral("messages-write.png"));
    _ui.tap(_ui.find(QStringLiteral("saveButton")));
    QTRY_COMPARE_WITH_TIMEOUT(view->currentState(), MessagesView::STATE_LIST, 10000);
    QCOMPARE(view->title(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(firstRow() && firstRow()->headline() == QStringLiteral("Vous avez écrit à Lucas B."),
                             10000);
    QCOMPARE(firstRow()->subject(), QStringLiteral("Fraise"));
    QVERIFY(!firstRow()->answer());

    // On Lucas's side: an unread message from Camille.
    const QVariant lucasLogin = _ui.post(QStringLiteral("login"),
                                         {{QStringLiteral("username"), QStringLiteral("lucas@kelvaro.fr")},
                                          {QStringLiteral("password"), QStringLiteral("kelvaro-demo")}});
    const QString lucasSession = UiSession::text(lucasLogin, QStringLiteral("session"));
    QVERIFY2(!lucasSession.isEmpty(), "Lucas cannot sign in");
    const QVariant his = _ui.post(QStringLiteral("gettimelines"),
                                  {{QStringLiteral("row"), QStringLiteral("30")},
                                   {QStringLiteral("id"), QStringLiteral("-1")},
                                   {QStringLiteral("look"), QStringLiteral("false")}},
                                  lucasSession);
    QVERIFY(UiSession::text(his, QStringLiteral("newTimeline")).toInt() >= 1);
    const QVariant received = UiSession::listOf(his, QStringLiteral("Timelines")).value(0);
    QCOMPARE(UiSession::text(received, QStringLiteral("action")), QStringLiteral("_MESSAGES"));
    const QVariant receivedNode = received.toMap().value(QStringLiteral("node"));
    QCOMPARE(UiSession::text(receivedNode, QStringLiteral("title")), QStringLiteral("Fraise"));
    QCOMPARE(UiSession::text(receivedNode, QStringLiteral("content")),
             QStringLiteral("Tu as goûté la recette « fraise » ?"));
    QCOMPARE(UiSession::text(receivedNode.toMap().value(QStringLiteral("user")), QStringLiteral("nicename")),
             QStringLiteral("Camille M."));

    // Lucas answers; Camille's list, pulled again, shows it with an answer button.
    const XContextVoPtr messages = Orvane::dms()->contextByAlias(XDms::CONTEXT_MESSAGES);
    QVERIFY(messages);
    const QVariant reply = _ui.post(
        QStringLiteral("addnode"),
        {{QStringLiteral("context_id"), QString::number(qint64(messages->id()))},
         {QStringLiteral("receiver_id"), QString::number(qint64(Orvane::dms()->user()->id()))},
         {QStringLiteral("title"), QStringLiteral("Re: Fraise")},
         {QStringLiteral("content"), QStringLiteral("Oui, un délice !")}},
        lucasSession);
    QCOMPARE(UiSession::text(reply, QStringLiteral("status")), QStringLiteral("0"));
    QVERIFY(QMetaObject::invokeMethod(view, "refreshList"));
    QTRY_VERIFY_WITH_TIMEOUT(firstRow() && firstRow()->headline() == QStringLiteral("Lucas B. vous a écrit"), 10000);
    MessageRow *fromLucas = firstRow();
    QCOMPARE(fromLucas->subject(), QStringLiteral("Re: Fraise"));
    QVERIFY(fromLucas->answer());
    QQuickItem *answer = fromLucas->findChild<QQuickItem *>(QStringLiteral("buttonAnswer"));
    QAccessibleInterface *answerAccessible = QAccessible::queryAccessibleInterface(answer);
    QVERIFY(answerAccessible);
    QCOMPARE(answerAccessible->text(QAccessible::Name), QStringLiteral("Répondre"));
    _ui.tap(answer);
    QTRY_COMPARE(view->currentState(), MessagesView::STATE_ADD);
    QCOMPARE(view->recipientName(), QStringLiteral("Lucas B."));
    // As the trial met it: a reply with no subject and no text went out. It does not: the tap
    // sends nothing, and the button says why.
    saveButton = _ui.find(QStringLiteral("saveButton"));
    QVERIFY(!saveButton->isEnabled());
    QCOMPARE(QAccessible::queryAccessibleInterface(saveButton)->text(QAccessible::Description), needText);
    UiSession::press(saveButton, QStringLiteral("Envoyer"));
    QTest::qWait(200);
    QCOMPARE(view->currentState(), MessagesView::STATE_ADD);
    QVERIFY(!view->isSending());
    _ui.find(QStringLiteral("areaContent"))->setProperty("text", QStringLiteral("Super, merci !"));
    QTRY_VERIFY(_ui.find(QStringLiteral("saveButton"))->isEnabled());
    _ui.tap(_ui.find(QStringLiteral("saveButton")));
    QTRY_COMPARE_WITH_TIMEOUT(view->currentState(), MessagesView::STATE_LIST, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(firstRow() && firstRow()->body() == QStringLiteral("Super, merci !"), 10000);

    const QVariant again = _ui.post(
        QStringLiteral("gettimelines"),
        {{QStringLiteral("row"), QStringLiteral("30")}, {QStringLiteral("look"), QStringLiteral("false")}},
        lucasSession);
    QCOMPARE(UiSession::text(
                 UiSession::listOf(again, QStringLiteral("Timelines")).value(0).toMap().value(QStringLiteral("node")),
                 QStringLiteral("content")),
             QStringLiteral("Super, merci !"));

    // Deleting the newest entry, her answer: gone at once, and gone from the service.
    MessageRow *newest = firstRow();
    const double deletedNode = newest->node()->id();
    const int before = view->collection()->count();
    QQuickItem *remove = newest->findChild<QQuickItem *>(QStringLiteral("buttonDelete"));
    QCOMPARE(QAccessible::queryAccessibleInterface(remove)->text(QAccessible::Name), QStringLiteral("Supprimer"));
    // Asked first, over the whole window: a cancel keeps it, the confirmation deletes it.
    _ui.tap(remove);
    const QString question = QStringLiteral("Supprimer « %1 » ?")
                                 .arg(newest->subject().isEmpty() ? newest->headline() : newest->subject());
    QQuickItem *box = UiSession::waitShown(_ui.navigators(), QStringLiteral("confirmBox"));
    QVERIFY(box);
    QCOMPARE(QAccessible::queryAccessibleInterface(box)->text(QAccessible::Name), question);
    _ui.tap(UiSession::findShown(_ui.navigators(), QStringLiteral("confirmNo")));
    QTRY_VERIFY(!UiSession::findShown(_ui.navigators(), QStringLiteral("confirmBox")));
    QTest::qWait(100);
    QCOMPARE(view->collection()->count(), before);
    _ui.tap(remove);
    _ui.tap(UiSession::waitShown(_ui.navigators(), QStringLiteral("confirmYes")));
    QTRY_COMPARE(view->collection()->count(), before - 1);
    // The deletion is sent without waiting: ask until the service's list no longer holds it.
    const auto stillListed = [&] {
        std::optional<std::optional<QList<XTimelineVoPtr>>> answer;
        Orvane::dms()->node()->getTimelines(30, -1, false,
                                            [&](const std::optional<QList<XTimelineVoPtr>> &l) { answer = l; });
        if (!QTest::qWaitFor([&] { return answer.has_value(); }, 10000) || !answer->has_value())
            return true;
        for (const XTimelineVoPtr &e : **answer) {
            if (e->node() && e->node()->id() == deletedNode)
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(!stillListed(), 10000);
    // Lucas no longer has it either: the author deleted the message itself.
    const QVariant last = _ui.post(
        QStringLiteral("gettimelines"),
        {{QStringLiteral("row"), QStringLiteral("30")}, {QStringLiteral("look"), QStringLiteral("false")}},
        lucasSession);
    QCOMPARE(UiSession::text(
                 UiSession::listOf(last, QStringLiteral("Timelines")).value(0).toMap().value(QStringLiteral("node")),
                 QStringLiteral("content")),
             QStringLiteral("Oui, un délice !"));
}

// The class with Q_OBJECT is declared in this .cpp, so its moc output has to be included here,
// after the declaration.
QTEST_MAIN(TestMessagesUi)
#include "tst_messagesui.moc"
