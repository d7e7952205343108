// The real window, offscreen, against the real service (started here on a free port with a
// fresh data folder and its demo community): start screen, connection screen, a refused and an
// accepted sign-in typed into the fields, then the feed with its rows, avatars and photos.
//
// With KELVARO_SCREENSHOTS set to a folder, the start, connection and feed screens are saved
// there as start.png, connection.png and feed.png (run under xvfb-run for the real renderer).
#include "LoopbackHttpServer.h"
#include "ServiceProcess.h"

#include "Root.h"
#include "appdatas/AppDatas.h"
#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "platform/Platform.h"
#include "platform/fake/FakeAnalyticsService.h"
#include "platform/fake/FakeNotificationService.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "views/ConnectionView.h"
#include "views/navigators/ActualityView.h"
#include "views/navigators/Navigators.h"
#include "views/renderers/ActualityRow.h"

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

class TestConnectionUi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void startScreen();
    void signInToFeed();

private:
    void openWindow();
    QQuickItem *find(const QString &name) const;
    void tap(const QString &name);
    void type(const QString &field, const QString &text);
    // Saves the window (or several shots side by side) when screenshots were asked for.
    void keep(const QString &file, const QList<QImage> &shots);
    QImage shot();
    QString currentName() const
    {
        return _root && _root->currentView() ? _root->currentView()->objectName() : QString();
    }

    ServiceProcess _service;
    QTemporaryDir _storage;
    std::unique_ptr<FakeNotificationService> _notifications;
    std::unique_ptr<FakeAnalyticsService> _analytics;
    std::unique_ptr<QQmlApplicationEngine> _engine;
    QQuickWindow *_window = nullptr;
    Root *_root = nullptr;
    QString _shots;
};

void TestConnectionUi::initTestCase()
{
    QVERIFY2(_service.start({QStringLiteral("--demo")}), qPrintable(_service.log()));
    AppDatas::setStorageDirectory(_storage.path());
    Root::installFonts();
    _shots = qEnvironmentVariable("KELVARO_SCREENSHOTS");
    if (!_shots.isEmpty())
        QDir().mkpath(_shots);
}

void TestConnectionUi::init()
{
    // No desktop notification bus in a test; no Facebook on a desktop.
    _notifications = std::make_unique<FakeNotificationService>();
    _analytics = std::make_unique<FakeAnalyticsService>();
    Platform::setNotifications(_notifications.get());
    Platform::setAnalytics(_analytics.get());
}

void TestConnectionUi::cleanup()
{
    _engine.reset();
    _window = nullptr;
    _root = nullptr;
    QTest::qWait(50);
    Orvane::reset();
    Orvane::eventDispatcher()->removeEventListeners();
    Platform::reset();
}

void TestConnectionUi::openWindow()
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
    // One pixel per design unit: the phone-sized window of the screenshots.
    _root->setDp(1);
    _window->resize(480, 800);
    QVERIFY(QTest::qWaitForWindowExposed(_window));
    _window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(_window));
}

QQuickItem *TestConnectionUi::find(const QString &name) const
{
    BaseView *view = _root ? _root->currentView() : nullptr;
    return view ? view->findChild<QQuickItem *>(name) : nullptr;
}

void TestConnectionUi::tap(const QString &name)
{
    QQuickItem *target = find(name);
    QVERIFY2(target, qPrintable(name));
    QTRY_VERIFY2(target->isVisible() && target->isEnabled(), qPrintable(name));
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

void TestConnectionUi::type(const QString &field, const QString &text)
{
    tap(field);
    QTRY_VERIFY(find(field)->hasActiveFocus());
    for (const QChar c : text)
        QTest::keyClick(_window, c.toLatin1());
}

QImage TestConnectionUi::shot()
{
    QTest::qWait(300);
    return _window->grabWindow();
}

void TestConnectionUi::keep(const QString &file, const QList<QImage> &shots)
{
    if (_shots.isEmpty() || shots.isEmpty())
        return;
    const int gap = shots.size() > 1 ? 24 : 0;
    int width = -gap, height = 0;
    for (const QImage &s : shots) {
        width += s.width() + gap;
        height = qMax(height, s.height());
    }
    QImage sheet(width, height, QImage::Format_ARGB32);
    sheet.fill(Qt::transparent);
    QPainter painter(&sheet);
    int x = 0;
    for (const QImage &s : shots) {
        painter.drawImage(x, 0, s);
        x += s.width() + gap;
    }
    painter.end();
    QVERIFY(sheet.save(QDir(_shots).filePath(file)));
}

void TestConnectionUi::startScreen()
{
    // A service that takes its time over the handshake keeps the start screen up.
    LoopbackHttpServer slow;
    QVERIFY(slow.listen());
    CannedResponse later = LoopbackHttpServer::xml("<result><Options><version>0.0.1</version></Options></result>");
    later.delayMs = 1500;
    slow.answer(QStringLiteral("init"), later);
    Root::setServiceUrl(slow.baseUrl());
    openWindow();
    QTRY_COMPARE(currentName(), QStringLiteral("startView"));
    QVERIFY(find(QStringLiteral("busyIndicator"))->isVisible());
    keep(QStringLiteral("start.png"), {shot()});
    QTRY_COMPARE_WITH_TIMEOUT(currentName(), QStringLiteral("connectionView"), 8000);
}

void TestConnectionUi::signInToFeed()
{
    Root::setServiceUrl(_service.baseUrl());
    openWindow();
    QTRY_COMPARE_WITH_TIMEOUT(currentName(), QStringLiteral("connectionView"), 10000);
    auto *connection = qobject_cast<ConnectionView *>(_root->currentView());
    QVERIFY(connection);

    // START: no Facebook on a desktop, so its button is there but cannot be used.
    QQuickItem *facebook = find(QStringLiteral("btnfacebook"));
    QVERIFY(facebook && facebook->isVisible());
    QVERIFY(!facebook->isEnabled());
    QVERIFY(!find(QStringLiteral("loginPanel"))->isVisible());
    QCOMPARE(find(QStringLiteral("labelVersion"))->property("text").toString(), QStringLiteral("Version ") + connection->version());
    const QImage start = shot();

    tap(QStringLiteral("btnLogin"));
    QTRY_COMPARE(connection->currentState(), ConnectionView::STATE_LOGIN);
    QVERIFY(find(QStringLiteral("loginPanel"))->isVisible());
    QVERIFY(!find(QStringLiteral("btnfacebook"))->isVisible());
    QCOMPARE(find(QStringLiteral("password"))->property("echoMode").toInt(), 2); // TextInput.Password

    // A wrong password: the service's status, as the message line shows it.
    type(QStringLiteral("username"), QStringLiteral("demo@kelvaro.fr"));
    type(QStringLiteral("password"), QStringLiteral("not-the-password"));
    tap(QStringLiteral("btnSubmitLogin"));
    QTRY_COMPARE_WITH_TIMEOUT(find(QStringLiteral("labelError"))->property("text").toString(), QStringLiteral("invalidpassword"), 10000);
    QVERIFY(find(QStringLiteral("labelError"))->isVisible());
    QCOMPARE(connection->currentState(), ConnectionView::STATE_LOGIN);
    const QImage refused = shot();

    // The right one.
    tap(QStringLiteral("password"));
    QTest::keySequence(_window, QKeySequence::SelectAll);
    QTest::keyClick(_window, Qt::Key_Backspace);
    type(QStringLiteral("password"), QStringLiteral("kelvaro-demo"));
    QCOMPARE(connection->password(), QStringLiteral("kelvaro-demo"));
    keep(QStringLiteral("connection.png"), {start, refused});
    tap(QStringLiteral("btnSubmitLogin"));

    QTRY_COMPARE_WITH_TIMEOUT(currentName(), QStringLiteral("navigators"), 10000);
    // In the connection screen's place, and the credentials kept for the next start.
    QCOMPARE(_root->depth(), 1);
    QCOMPARE(AppDatas::options.username, QStringLiteral("demo@kelvaro.fr"));
    auto *nav = qobject_cast<Navigators *>(_root->currentView());
    QVERIFY(nav && nav->stack());
    QTRY_VERIFY(nav->stack()->currentView());
    auto *feed = qobject_cast<ActualityView *>(nav->stack()->currentView());
    QVERIFY(feed);
    QTRY_VERIFY_WITH_TIMEOUT(feed->isLoaded(), 10000);
    QVERIFY(feed->collection()->count() > 0);
    QVERIFY(feed->collection()->count() <= ActualityView::PAGE_SIZE);

    // Rows drawn, with their authors, avatars and photos from the service.
    auto *list = feed->findChild<QQuickItem *>(QStringLiteral("list"));
    QVERIFY(list);
    // Rows belong to the list's content item, not to the list as QObjects.
    auto *rows = list->property("contentItem").value<QQuickItem *>();
    QVERIFY(rows);
    ActualityRow *first = nullptr;
    QTRY_VERIFY([&] {
        for (QQuickItem *item : rows->childItems()) {
            auto *row = qobject_cast<ActualityRow *>(item);
            if (row && row->isVisible() && row->property("index").toInt() == 0)
                first = row;
        }
        return first != nullptr;
    }());
    QVERIFY(!first->nicename().isEmpty());
    QCOMPARE(first->node(), feed->collection()->at(0));
    QTRY_VERIFY_WITH_TIMEOUT(!first->avatarSource().isEmpty(), 10000);
    auto *avatar = first->findChild<QQuickItem *>(QStringLiteral("bitmapImagePicture"));
    QTRY_COMPARE(avatar->property("status").toInt(), 1); // Image.Ready
    QVERIFY(avatar->property("sourceSize").toSize().width() > 0);
    if (first->hasPhoto())
        QTRY_VERIFY_WITH_TIMEOUT(!first->photoSource().isEmpty(), 10000);
    const QImage top = shot();

    // Further down, a post with its photo.
    int withPhoto = -1;
    for (int i = 0; i < feed->collection()->count() && withPhoto < 0; ++i) {
        if (!feed->collection()->at(i)->thumb().isEmpty())
            withPhoto = i;
    }
    QVERIFY(withPhoto >= 0);
    QVERIFY(QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, withPhoto), Q_ARG(int, 0)));
    QTRY_VERIFY_WITH_TIMEOUT([&] {
        for (QQuickItem *item : rows->childItems()) {
            auto *row = qobject_cast<ActualityRow *>(item);
            if (row && row->isVisible() && row->property("index").toInt() == withPhoto)
                return !row->photoSource().isEmpty();
        }
        return false;
    }(), 10000);
    keep(QStringLiteral("feed.png"), {top, shot()});
    QVERIFY(QMetaObject::invokeMethod(list, "positionViewAtBeginning"));
    QTRY_VERIFY(first->isVisible() && first->property("index").toInt() == 0);

    // A tap on the author header opens the wall on the navigator's stack.
    const int depth = nav->depth();
    QQuickItem *header = first->findChild<QQuickItem *>(QStringLiteral("authorHeader"));
    const QPointF centre = header->mapToScene(QPointF(header->width() / 2, header->height() / 2));
    QTest::mouseClick(_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    QTRY_COMPARE(nav->depth(), depth + 1);
    QCOMPARE(nav->screens().last(), QStringLiteral("MurView"));
    nav->back();
    QTRY_COMPARE(nav->depth(), depth);

    // The same two taps through the accessibility interface: the header names the author's
    // wall, the post's block its title, and each press opens what the tap opens.
    const auto press = [&](const QString &part, const QString &name, const QString &screen) {
        QQuickItem *item = first->findChild<QQuickItem *>(part);
        QVERIFY2(item, qPrintable(part));
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(item);
        QVERIFY(node && node->actionInterface());
        QCOMPARE(node->role(), QAccessible::Button);
        QCOMPARE(node->text(QAccessible::Name), name);
        node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(nav->depth(), depth + 1);
        QCOMPARE(nav->screens().last(), screen);
        nav->back();
        QTRY_COMPARE(nav->depth(), depth);
    };
    press(QStringLiteral("authorHeader"), QStringLiteral("Mur de ") + first->nicename(), QStringLiteral("MurView"));
    press(QStringLiteral("contentBlock"), first->title().isEmpty() ? first->content() : first->title(),
          QStringLiteral("NodeView"));
}

QTEST_MAIN(TestConnectionUi)
#include "tst_connectionui.moc"
