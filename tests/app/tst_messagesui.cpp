// The messages screen in the real QML, offscreen, against the real service with its demo data:
// Camille opens her messages from the navigator (the unread badge goes), writes to her friend
// Lucas, who finds the message on his side (plain HTTP, as another device would) and answers; she
// answers back from the answer button and deletes an entry.
//
// With KELVARO_SCREENSHOTS set to a folder, the timeline and the form are saved there as
// messages-timeline.png and messages-write.png.
#include "ServiceProcess.h"

#include "Root.h"
#include "appdatas/AppDatas.h"
#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/commun/http/XHttp.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsNode.h"
#include "orvane/dms/core/XDmsUser.h"
#include "orvane/dms/core/vo/XContextVo.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "orvane/dms/core/vo/XTimelineVo.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "platform/Platform.h"
#include "platform/fake/FakeAnalyticsService.h"
#include "platform/fake/FakeNotificationService.h"
#include "views/navigators/MessagesView.h"
#include "views/navigators/Navigators.h"
#include "views/navigators/TimelineListModel.h"
#include "views/renderers/MessageFriendRow.h"
#include "views/renderers/MessageRow.h"

#include <QAccessible>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(KelvaroPlugin)

class TestMessagesUi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void writeAnswerDelete();

private:
    void openNavigator();
    QQuickItem *find(const QString &name) const;
    void tap(QQuickItem *target);
    void keep(const QString &file);
    // One operation of the service as another device sends it; the answer as a plain record.
    QVariant post(const QString &operation, const QList<QPair<QString, QString>> &vars, const QString &session = {});
    QList<MessageRow *> rows() const;
    MessageRow *firstRow() const;

    ServiceProcess _service;
    QTemporaryDir _storage;
    QNetworkAccessManager _network;
    std::unique_ptr<FakeNotificationService> _notifications;
    std::unique_ptr<FakeAnalyticsService> _analytics;
    std::unique_ptr<QQmlApplicationEngine> _engine;
    QQuickWindow *_window = nullptr;
    Root *_root = nullptr;
    Navigators *_nav = nullptr;
    QString _shots;
};

void TestMessagesUi::initTestCase()
{
    QVERIFY2(_service.start({QStringLiteral("--demo")}), qPrintable(_service.log()));
    AppDatas::setStorageDirectory(_storage.path());
    Root::installFonts();
    _shots = qEnvironmentVariable("KELVARO_SCREENSHOTS");
    if (!_shots.isEmpty())
        QDir().mkpath(_shots);
}

void TestMessagesUi::cleanup()
{
    _engine.reset();
    _window = nullptr;
    _root = nullptr;
    _nav = nullptr;
    QTest::qWait(50);
    Orvane::reset();
    Orvane::eventDispatcher()->removeEventListeners();
    Platform::reset();
}

void TestMessagesUi::openNavigator()
{
    _notifications = std::make_unique<FakeNotificationService>();
    _analytics = std::make_unique<FakeAnalyticsService>();
    Platform::setNotifications(_notifications.get());
    Platform::setAnalytics(_analytics.get());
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
    QTRY_VERIFY_WITH_TIMEOUT(
        _root->currentView() && _root->currentView()->objectName() == QStringLiteral("connectionView"), 10000);
    XUserVoPtr user;
    bool answered = false;
    Orvane::dms()->user()->login(QStringLiteral("demo@kelvaro.fr"), QStringLiteral("kelvaro-demo"),
                                 [&](const XUserVoPtr &u) {
                                     user = u;
                                     answered = true;
                                 });
    QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
    QVERIFY(user && user->status() == 0);
    QVERIFY(_root->replaceAll(QStringLiteral("Navigators")));
    _nav = qobject_cast<Navigators *>(_root->currentView());
    QVERIFY(_nav && _nav->stack());
    QTRY_VERIFY(_nav->stack()->currentView());
}

QQuickItem *TestMessagesUi::find(const QString &name) const
{
    BaseView *view = _nav && _nav->stack() ? _nav->stack()->currentView() : nullptr;
    if (QQuickItem *inScreen = view ? view->findChild<QQuickItem *>(name) : nullptr)
        return inScreen;
    return _nav ? _nav->findChild<QQuickItem *>(name) : nullptr;
}

void TestMessagesUi::tap(QQuickItem *target)
{
    QVERIFY(target);
    QTRY_VERIFY(target->isVisible() && target->isEnabled());
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

void TestMessagesUi::keep(const QString &file)
{
    if (_shots.isEmpty())
        return;
    QTest::qWait(400);
    QVERIFY(_window->grabWindow().save(QDir(_shots).filePath(file)));
}

QVariant TestMessagesUi::post(const QString &operation, const QList<QPair<QString, QString>> &vars, const QString &session)
{
    QString url = _service.baseUrl() + QStringLiteral("services/") + operation + QStringLiteral(".xml?ac=1");
    if (!session.isEmpty())
        url += QStringLiteral("&session=") + session;
    QUrlQuery form;
    for (const auto &[name, value] : vars)
        form.addQueryItem(name, QString::fromUtf8(QUrl::toPercentEncoding(value)));
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    QNetworkReply *reply = _network.post(request, form.toString(QUrl::FullyEncoded).toUtf8());
    QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000);
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return XHttp::readAnswer(body);
}

QList<MessageRow *> TestMessagesUi::rows() const
{
    QList<MessageRow *> visible;
    // Delegates hang from the list's content item in the item tree, not the object tree.
    QQuickItem *list = find(QStringLiteral("list"));
    QQuickItem *content = list ? list->property("contentItem").value<QQuickItem *>() : nullptr;
    if (content) {
        for (QQuickItem *child : content->childItems()) {
            auto *row = qobject_cast<MessageRow *>(child);
            if (row && row->isVisible() && row->timeline())
                visible << row;
        }
    }
    return visible;
}

MessageRow *TestMessagesUi::firstRow() const
{
    for (MessageRow *row : rows()) {
        if (row->index() == 0)
            return row;
    }
    return nullptr;
}

namespace {
QString text(const QVariant &record, const QString &name)
{
    return record.toMap().value(name).toString();
}

QVariantList listOf(const QVariant &record, const QString &name)
{
    const QVariant value = record.toMap().value(name);
    return value.typeId() == QMetaType::QVariantList ? value.toList() : (value.isValid() ? QVariantList{value} : QVariantList{});
}
} // namespace

void TestMessagesUi::writeAnswerDelete()
{
    openNavigator();
    // The navigator's first poll finds Camille's unseen demo entries: the badge shows them.
    QQuickItem *btnMessages = find(QStringLiteral("btnMessages"));
    QVERIFY(btnMessages);
    QTRY_VERIFY_WITH_TIMEOUT(AppDatas::notifications() > 0, 10000);
    QQuickItem *badge = btnMessages->findChild<QQuickItem *>(QStringLiteral("badge"));
    QVERIFY(badge);
    QTRY_VERIFY(badge->isVisible());

    tap(btnMessages);
    QTRY_COMPARE(_nav->stack()->currentView()->objectName(), QStringLiteral("messagesView"));
    auto *view = qobject_cast<MessagesView *>(_nav->stack()->currentView());
    QVERIFY(view);
    QCOMPARE(AppDatas::notifications(), 0);
    QTRY_VERIFY(!badge->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(view->isLoaded() && view->collection()->count() > 0, 10000);
    QTRY_VERIFY(firstRow());
    QTRY_VERIFY(view->friendCount() > 0);
    // The list through a screen reader.
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(find(QStringLiteral("list")));
    QVERIFY(list);
    QCOMPARE(list->role(), QAccessible::List);
    keep(QStringLiteral("messages-timeline.png"));

    // A new message to Lucas.
    tap(find(QStringLiteral("btnNewMessage")));
    QTRY_COMPARE(view->currentState(), MessagesView::STATE_ADD);
    QVERIFY(!find(QStringLiteral("saveButton"))->isEnabled());
    tap(find(QStringLiteral("downList")));
    MessageFriendRow *lucas = nullptr;
    QTRY_VERIFY([&] {
        QList<QQuickItem *> items{_window->contentItem()};
        while (!items.isEmpty()) {
            QQuickItem *item = items.takeLast();
            auto *row = qobject_cast<MessageFriendRow *>(item);
            if (row && row->isVisible() && row->label() == QStringLiteral("Lucas B."))
                lucas = row;
            items += item->childItems();
        }
        return lucas != nullptr;
    }());
    tap(lucas);
    QTRY_COMPARE(view->recipientName(), QStringLiteral("Lucas B."));
    QTRY_VERIFY(find(QStringLiteral("saveButton"))->isEnabled());
    QQuickItem *title = find(QStringLiteral("inputTitle"));
    tap(title);
    QTRY_VERIFY(title->hasActiveFocus());
    for (const char c : QByteArrayLiteral("Fraise"))
        QTest::keyClick(_window, c);
    QTRY_COMPARE(view->title(), QStringLiteral("Fraise"));
    find(QStringLiteral("areaContent"))->setProperty("text", QStringLiteral("Tu as goûté la recette « fraise » ?"));
    QCOMPARE(view->content(), QStringLiteral("Tu as goûté la recette « fraise » ?"));
    keep(QStringLiteral("messages-write.png"));
    tap(find(QStringLiteral("saveButton")));
    QTRY_COMPARE_WITH_TIMEOUT(view->currentState(), MessagesView::STATE_LIST, 10000);
    QCOMPARE(view->title(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(firstRow() && firstRow()->headline() == QStringLiteral("Vous avez écrit à Lucas B."), 10000);
    QCOMPARE(firstRow()->subject(), QStringLiteral("Fraise"));
    QVERIFY(!firstRow()->answer());

    // On Lucas's side: an unread message from Camille.
    const QVariant lucasLogin = post(QStringLiteral("login"), {{QStringLiteral("username"), QStringLiteral("lucas@kelvaro.fr")},
                                                               {QStringLiteral("password"), QStringLiteral("kelvaro-demo")}});
    const QString lucasSession = text(lucasLogin, QStringLiteral("session"));
    QVERIFY2(!lucasSession.isEmpty(), "Lucas cannot sign in");
    const QVariant his = post(QStringLiteral("gettimelines"), {{QStringLiteral("row"), QStringLiteral("30")}, {QStringLiteral("id"), QStringLiteral("-1")},
                                                             {QStringLiteral("look"), QStringLiteral("false")}},
                              lucasSession);
    QVERIFY(text(his, QStringLiteral("newTimeline")).toInt() >= 1);
    const QVariant received = listOf(his, QStringLiteral("Timelines")).value(0);
    QCOMPARE(text(received, QStringLiteral("action")), QStringLiteral("_MESSAGES"));
    const QVariant receivedNode = received.toMap().value(QStringLiteral("node"));
    QCOMPARE(text(receivedNode, QStringLiteral("title")), QStringLiteral("Fraise"));
    QCOMPARE(text(receivedNode, QStringLiteral("content")), QStringLiteral("Tu as goûté la recette « fraise » ?"));
    QCOMPARE(text(receivedNode.toMap().value(QStringLiteral("user")), QStringLiteral("nicename")), QStringLiteral("Camille M."));

    // Lucas answers; Camille's list, pulled again, shows it with an answer button.
    const XContextVoPtr messages = Orvane::dms()->contextByAlias(XDms::CONTEXT_MESSAGES);
    QVERIFY(messages);
    const QVariant reply = post(QStringLiteral("addnode"),
                                {{QStringLiteral("context_id"), QString::number(qint64(messages->id()))},
                                 {QStringLiteral("receiver_id"), QString::number(qint64(Orvane::dms()->user()->id()))},
                                 {QStringLiteral("title"), QStringLiteral("Re: Fraise")},
                                 {QStringLiteral("content"), QStringLiteral("Oui, un délice !")}},
                                lucasSession);
    QCOMPARE(text(reply, QStringLiteral("status")), QStringLiteral("0"));
    QVERIFY(QMetaObject::invokeMethod(view, "refreshList"));
    QTRY_VERIFY_WITH_TIMEOUT(firstRow() && firstRow()->headline() == QStringLiteral("Lucas B. vous a écrit"), 10000);
    MessageRow *fromLucas = firstRow();
    QCOMPARE(fromLucas->subject(), QStringLiteral("Re: Fraise"));
    QVERIFY(fromLucas->answer());
    QQuickItem *answer = fromLucas->findChild<QQuickItem *>(QStringLiteral("buttonAnswer"));
    QAccessibleInterface *answerAccessible = QAccessible::queryAccessibleInterface(answer);
    QVERIFY(answerAccessible);
    QCOMPARE(answerAccessible->text(QAccessible::Name), QStringLiteral("Répondre"));
    tap(answer);
    QTRY_COMPARE(view->currentState(), MessagesView::STATE_ADD);
    QCOMPARE(view->recipientName(), QStringLiteral("Lucas B."));
    QTRY_VERIFY(find(QStringLiteral("saveButton"))->isEnabled());
    find(QStringLiteral("areaContent"))->setProperty("text", QStringLiteral("Super, merci !"));
    tap(find(QStringLiteral("saveButton")));
    QTRY_COMPARE_WITH_TIMEOUT(view->currentState(), MessagesView::STATE_LIST, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(firstRow() && firstRow()->body() == QStringLiteral("Super, merci !"), 10000);

    const QVariant again = post(QStringLiteral("gettimelines"), {{QStringLiteral("row"), QStringLiteral("30")}, {QStringLiteral("look"), QStringLiteral("false")}},
                                lucasSession);
    QCOMPARE(text(listOf(again, QStringLiteral("Timelines")).value(0).toMap().value(QStringLiteral("node")), QStringLiteral("content")),
             QStringLiteral("Super, merci !"));

    // Deleting the newest entry, her answer: gone at once, and gone from the service.
    MessageRow *newest = firstRow();
    const double deletedNode = newest->node()->id();
    const int before = view->collection()->count();
    QQuickItem *remove = newest->findChild<QQuickItem *>(QStringLiteral("buttonDelete"));
    QCOMPARE(QAccessible::queryAccessibleInterface(remove)->text(QAccessible::Name), QStringLiteral("Supprimer"));
    tap(remove);
    QTRY_COMPARE(view->collection()->count(), before - 1);
    // The deletion is sent without waiting: ask until the service's list no longer holds it.
    const auto stillListed = [&] {
        std::optional<std::optional<QList<XTimelineVoPtr>>> answer;
        Orvane::dms()->node()->getTimelines(30, -1, false, [&](const std::optional<QList<XTimelineVoPtr>> &l) { answer = l; });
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
    const QVariant last = post(QStringLiteral("gettimelines"), {{QStringLiteral("row"), QStringLiteral("30")}, {QStringLiteral("look"), QStringLiteral("false")}},
                               lucasSession);
    QCOMPARE(text(listOf(last, QStringLiteral("Timelines")).value(0).toMap().value(QStringLiteral("node")), QStringLiteral("content")),
             QStringLiteral("Oui, un délice !"));
}

QTEST_MAIN(TestMessagesUi)
#include "tst_messagesui.moc"
