// The node screen in the real window, offscreen, against the real service and its demo
// community: signed in, the member opens a post from the feed by tapping its text, writes a
// comment and sends it, likes that comment and sees its count, and finds the post's like count,
// the report button and the controls named for a screen reader.
//
// With KELVARO_SCREENSHOTS set to a folder, the screen is saved there as node.png (run under
// xvfb-run for the real renderer).
#include "ServiceProcess.h"

#include "Root.h"
#include "appdatas/AppDatas.h"
#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "platform/Platform.h"
#include "platform/fake/FakeAnalyticsService.h"
#include "platform/fake/FakeNotificationService.h"
#include "views/navigators/ActualityView.h"
#include "views/navigators/Navigators.h"
#include "views/navigators/NodeView.h"
#include "views/renderers/ActualityRow.h"
#include "views/renderers/CommentRow.h"

#include <QAccessible>
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(KelvaroPlugin)

namespace {

// Items of the visual tree under `root` (list rows and headers are not QObject children).
QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name && root->isVisible())
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// As findItem, waiting for it to be shown (a pushed screen is shown once its transition ran).
QQuickItem *waitItem(QQuickItem *root, const QString &name)
{
    QQuickItem *found = nullptr;
    QTest::qWaitFor([&] { return (found = findItem(root, name)) != nullptr; }, 5000);
    if (!found)
        qWarning("%s is not shown", qPrintable(name));
    return found;
}

template <class Row> Row *rowAt(QQuickItem *list, int index)
{
    auto *rows = list->property("contentItem").value<QQuickItem *>();
    for (QQuickItem *item : rows->childItems()) {
        auto *row = qobject_cast<Row *>(item);
        if (row && row->isVisible() && row->property("index").toInt() == index)
            return row;
    }
    return nullptr;
}

QString textOf(QQuickItem *item)
{
    return item ? item->property("text").toString() : QStringLiteral("(not shown)");
}

QString accessibleName(QQuickItem *item)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(item);
    return iface ? iface->text(QAccessible::Name) : QString();
}

} // namespace

class TestNodeUi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void commentAndLike();

private:
    void openWindow();
    BaseView *current() const { return _root ? _root->currentView() : nullptr; }
    void tapItem(QQuickItem *target);
    void typeText(const QString &text);
    void signIn();

    ServiceProcess _service;
    QTemporaryDir _storage;
    std::unique_ptr<FakeNotificationService> _notifications;
    std::unique_ptr<FakeAnalyticsService> _analytics;
    std::unique_ptr<QQmlApplicationEngine> _engine;
    QQuickWindow *_window = nullptr;
    Root *_root = nullptr;
    QString _shots;
};

void TestNodeUi::initTestCase()
{
    QVERIFY2(_service.start({QStringLiteral("--demo")}), qPrintable(_service.log()));
    AppDatas::setStorageDirectory(_storage.path());
    Root::installFonts();
    _shots = qEnvironmentVariable("KELVARO_SCREENSHOTS");
    if (!_shots.isEmpty())
        QDir().mkpath(_shots);
    _notifications = std::make_unique<FakeNotificationService>();
    _analytics = std::make_unique<FakeAnalyticsService>();
    Platform::setNotifications(_notifications.get());
    Platform::setAnalytics(_analytics.get());
}

void TestNodeUi::cleanup()
{
    _engine.reset();
    _window = nullptr;
    _root = nullptr;
    QTest::qWait(50);
    Orvane::reset();
    Orvane::eventDispatcher()->removeEventListeners();
    Platform::reset();
}

void TestNodeUi::openWindow()
{
    _engine = std::make_unique<QQmlApplicationEngine>();
    _engine->addImportPath(QStringLiteral("qrc:/"));
    _engine->setInitialProperties({{QStringLiteral("firstView"), QStringLiteral("StartView")}});
    _engine->load(QUrl(QStringLiteral("qrc:/Kelvaro/Main.qml")));
    QCOMPARE(_engine->rootObjects().size(), 1);
    _window = qobject_cast<QQuickWindow *>(_engine->rootObjects().first());
    QVERIFY(_window);
    _root = Root::instance();
    QVERIFY(_root);
    // One pixel per design unit: the phone-sized window.
    _root->setDp(1);
    _window->resize(480, 800);
    QVERIFY(QTest::qWaitForWindowExposed(_window));
    _window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(_window));
}

void TestNodeUi::tapItem(QQuickItem *target)
{
    QVERIFY(target);
    QTRY_VERIFY2(target->isVisible() && target->isEnabled(), qPrintable(target->objectName()));
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QVERIFY2(_window->contentItem()->contains(centre), qPrintable(target->objectName()));
    QTest::mouseClick(_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

void TestNodeUi::typeText(const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(_window, c.toLatin1());
}

void TestNodeUi::signIn()
{
    Root::setServiceUrl(_service.baseUrl());
    openWindow();
    QTRY_COMPARE_WITH_TIMEOUT(current() ? current()->objectName() : QString(), QStringLiteral("connectionView"), 10000);
    tapItem(findItem(current(), QStringLiteral("btnLogin")));
    QQuickItem *username = nullptr;
    QTRY_VERIFY((username = findItem(current(), QStringLiteral("username"))));
    tapItem(username);
    QTRY_VERIFY(username->hasActiveFocus());
    typeText(QStringLiteral("demo@kelvaro.fr"));
    QQuickItem *password = findItem(current(), QStringLiteral("password"));
    tapItem(password);
    QTRY_VERIFY(password->hasActiveFocus());
    typeText(QStringLiteral("kelvaro-demo"));
    tapItem(findItem(current(), QStringLiteral("btnSubmitLogin")));
    QTRY_COMPARE_WITH_TIMEOUT(current()->objectName(), QStringLiteral("navigators"), 10000);
}

void TestNodeUi::commentAndLike()
{
    signIn();
    auto *nav = qobject_cast<Navigators *>(current());
    QVERIFY(nav && nav->stack());
    QTRY_VERIFY(qobject_cast<ActualityView *>(nav->stack()->currentView()));
    auto *feed = qobject_cast<ActualityView *>(nav->stack()->currentView());
    QTRY_VERIFY_WITH_TIMEOUT(feed->isLoaded(), 10000);
    QVERIFY(feed->collection()->count() > 0);

    // The first post: a tap on its text opens it.
    QQuickItem *feedList = feed->findChild<QQuickItem *>(QStringLiteral("list"));
    ActualityRow *first = nullptr;
    QTRY_VERIFY((first = rowAt<ActualityRow>(feedList, 0)));
    const XNodeVoPtr post = first->node();
    const int depth = nav->depth();
    tapItem(waitItem(first, QStringLiteral("contentBlock")));
    QTRY_COMPARE(nav->depth(), depth + 1);
    QCOMPARE(nav->screens().last(), QStringLiteral("NodeView"));
    QTRY_VERIFY(qobject_cast<NodeView *>(nav->stack()->currentView()));
    auto *view = qobject_cast<NodeView *>(nav->stack()->currentView());
    QCOMPARE(view->objectName(), QStringLiteral("nodeView"));
    QCOMPARE(view->node(), post);
    QQuickItem *title = nav->findChild<QQuickItem *>(QStringLiteral("topBar"));
    QVERIFY(title);
    QTRY_COMPARE(textOf(waitItem(title, QStringLiteral("labelTitle"))), QStringLiteral("Node"));
    QTRY_VERIFY_WITH_TIMEOUT(view->isLoaded(), 10000);
    const int before = view->collection()->count();

    // The post as it stands: its title, text and like count, the report button.
    QCOMPARE(textOf(waitItem(view, QStringLiteral("labelContent"))), post->content());
    QCOMPARE(textOf(waitItem(view, QStringLiteral("labelLike"))), QString::number(post->like().size()));
    QQuickItem *report = waitItem(view, QStringLiteral("bnReport"));
    QVERIFY(report);
    QCOMPARE(accessibleName(report), QStringLiteral("Signaler"));

    // Write a comment: send is off until there is something to send.
    QQuickItem *field = waitItem(view, QStringLiteral("textComment"));
    QQuickItem *send = waitItem(view, QStringLiteral("btnSend"));
    QVERIFY(field && send);
    QCOMPARE(accessibleName(field), QStringLiteral("Votre commentaire"));
    QCOMPARE(accessibleName(send), QStringLiteral("Envoyer"));
    QVERIFY(!send->isEnabled());
    tapItem(field);
    QTRY_VERIFY(field->hasActiveFocus());
    typeText(QStringLiteral("Bravo pour la recette"));
    QCOMPARE(view->textComment(), QStringLiteral("Bravo pour la recette"));
    QTRY_VERIFY(send->isEnabled());
    tapItem(send);
    // On its way: the button is off, so a second tap sends nothing.
    QVERIFY(!send->isEnabled() || view->collection()->count() == before + 1);
    QTRY_COMPARE_WITH_TIMEOUT(view->collection()->count(), before + 1, 10000);
    QCOMPARE(view->collection()->at(0)->content(), QStringLiteral("Bravo pour la recette"));
    QCOMPARE(view->textComment(), QString());
    QCOMPARE(field->property("text").toString(), QString());
    QVERIFY(view->error().isEmpty());
    QVERIFY(!send->isEnabled());

    // The new comment heads the list; like it and see its count.
    QQuickItem *list = waitItem(view, QStringLiteral("list"));
    CommentRow *mine = nullptr;
    QTRY_VERIFY((mine = rowAt<CommentRow>(list, 0)));
    QTRY_COMPARE(mine->node(), view->collection()->at(0));
    // Signed in as the demo member camille, whose display name is shown.
    QCOMPARE(textOf(waitItem(mine, QStringLiteral("labelNicename"))), QStringLiteral("Camille M."));
    QQuickItem *like = waitItem(mine, QStringLiteral("buttonLike"));
    QCOMPARE(accessibleName(like), QStringLiteral("J'aime"));
    QCOMPARE(mine->likeCount(), 0);
    QVERIFY(QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 0), Q_ARG(int, 0)));
    QTest::qWait(50);
    tapItem(like);
    QTRY_COMPARE_WITH_TIMEOUT(mine->likeCount(), 1, 10000);
    QVERIFY(mine->liked());
    QCOMPARE(textOf(waitItem(mine, QStringLiteral("labelLike"))), QStringLiteral("1"));
    QCOMPARE(mine->likeDescription(), QStringLiteral("1 j'aime"));
    // The post's own count did not move.
    QCOMPARE(view->likeCount(), int(post->like().size()));

    if (!_shots.isEmpty()) {
        QTest::qWait(300);
        QVERIFY(_window->grabWindow().save(QDir(_shots).filePath(QStringLiteral("node.png"))));
    }

    // Report: the caption changes, the button stays.
    tapItem(report);
    QTRY_COMPARE(report->property("text").toString(), QStringLiteral("Abus signalé"));
    QVERIFY(report->isEnabled());

    // Back to the feed.
    tapItem(waitItem(nav, QStringLiteral("btnBack")));
    QTRY_COMPARE(nav->depth(), depth);
}

QTEST_MAIN(TestNodeUi)
#include "tst_nodeui.moc"
