// The real window, offscreen, against the real service (started here on a free port with a
// fresh data folder and its demo community): start screen, connection screen, a refused and an
// accepted sign-in typed into the fields, then the feed with its rows, avatars and photos; the
// registration photo on a phone-sized screen, which without a camera says why it cannot act.
//
// With KELVARO_SCREENSHOTS set to a folder, the start, connection and feed screens are saved
// there as start.png, connection.png and feed.png (run under xvfb-run for the real renderer).
#include "LoopbackHttpServer.h"
#include "UiSession.h"

#include "Root.h"
#include "appdatas/AppDatas.h"
#include "orvane/Orvane.h"
#include "orvane/display/services/XLocalisationService.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "views/ConnectionView.h"
#include "views/navigators/ActualityView.h"
#include "views/navigators/Navigators.h"
#include "views/renderers/ActualityRow.h"
#include "platform/Platform.h"
#include "platform/fake/FakePhotoPicker.h"

#include <QAccessible>

#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(KelvaroPlugin)

namespace {
QString lang(const char *key)
{
    return Orvane::localisation()->r(QString::fromUtf8(key));
}
} // namespace

class TestConnectionUi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { _ui.setUp(); }
    void init() { _ui.installFakes(); }
    void cleanup() { _ui.tearDown(); }
    void startScreen();
    void signInToFeed();
    void registrationRefusalsSaySo();
    void registrationPhotoSaysWhy_data();
    void registrationPhotoSaysWhy();

private:
    UiSession _ui;
    std::unique_ptr<FakePhotoPicker> _camera;
};

void TestConnectionUi::startScreen()
{
    // A service that takes its time over the handshake keeps the start screen up.
    LoopbackHttpServer slow;
    QVERIFY(slow.listen());
    CannedResponse later = LoopbackHttpServer::xml("<result><Options><version>0.0.1</version></Options></result>");
    later.delayMs = 1500;
    slow.answer(QStringLiteral("init"), later);
    Root::setServiceUrl(slow.baseUrl());
    _ui.openWindow();
    QTRY_COMPARE(_ui.currentName(), QStringLiteral("startView"));
    QVERIFY(_ui.find(QStringLiteral("busyIndicator"))->isVisible());
    _ui.keep(QStringLiteral("start.png"), {_ui.shot()});
    QTRY_COMPARE_WITH_TIMEOUT(_ui.currentName(), QStringLiteral("connectionView"), 8000);
}

void TestConnectionUi::signInToFeed()
{
    Root::setServiceUrl(_ui.service().baseUrl());
    _ui.openWindow();
    QTRY_COMPARE_WITH_TIMEOUT(_ui.currentName(), QStringLiteral("connectionView"), 10000);
    auto *connection = qobject_cast<ConnectionView *>(_ui.root()->currentView());
    QVERIFY(connection);

    // START: no Facebook on a desktop, so its button is there but cannot be used.
    QQuickItem *facebook = _ui.find(QStringLiteral("btnfacebook"));
    QVERIFY(facebook && facebook->isVisible());
    QVERIFY(!facebook->isEnabled());
    // The forms are built when first shown: none is there yet.
    QVERIFY(!_ui.find(QStringLiteral("loginPanel")));
    QCOMPARE(_ui.find(QStringLiteral("labelVersion"))->property("text").toString(),
             QStringLiteral("Version ") + connection->version());
    const QImage start = _ui.shot();

    _ui.tap(QStringLiteral("btnLogin"));
    QTRY_COMPARE(connection->currentState(), ConnectionView::STATE_LOGIN);
    QVERIFY(_ui.find(QStringLiteral("loginPanel"))->isVisible());
    QVERIFY(!_ui.find(QStringLiteral("btnfacebook"))->isVisible());
    QCOMPARE(_ui.find(QStringLiteral("password"))->property("echoMode").toInt(), 2); // TextInput.Password

    // A wrong password: the service's status, as the message line shows it.
    _ui.type(QStringLiteral("username"), QStringLiteral("demo@kelvaro.fr"));
    _ui.type(QStringLiteral("password"), QStringLiteral("not-the-password"));
    _ui.tap(QStringLiteral("btnSubmitLogin"));
    const QString wrongPassword = Orvane::localisation()->r(QStringLiteral("invalidpassword"));
    QVERIFY(wrongPassword != QLatin1String("invalidpassword")); // a French sentence, not the key
    QTRY_COMPARE_WITH_TIMEOUT(_ui.find(QStringLiteral("labelError"))->property("text").toString(), wrongPassword, 10000);
    QVERIFY(_ui.find(QStringLiteral("labelError"))->isVisible());
    QCOMPARE(connection->currentState(), ConnectionView::STATE_LOGIN);
    const QImage refused = _ui.shot();

    // The right one.
    _ui.tap(QStringLiteral("password"));
    _ui.clearFocused();
    _ui.type(QStringLiteral("password"), QStringLiteral("kelvaro-demo"));
    QCOMPARE(connection->password(), QStringLiteral("kelvaro-demo"));
    _ui.keep(QStringLiteral("connection.png"), {start, refused});
    _ui.tap(QStringLiteral("btnSubmitLogin"));

    QTRY_COMPARE_WITH_TIMEOUT(_ui.currentName(), QStringLiteral("navigators"), 10000);
    // In the connection screen's place, and the credentials kept for the next start.
    QCOMPARE(_ui.root()->depth(), 1);
    QCOMPARE(AppDatas::options.username, QStringLiteral("demo@kelvaro.fr"));
    auto *nav = qobject_cast<Navigators *>(_ui.root()->currentView());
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
    const QImage top = _ui.shot();

    // Further down, a post with its photo.
    int withPhoto = -1;
    for (int i = 0; i < feed->collection()->count() && withPhoto < 0; ++i) {
        if (!feed->collection()->at(i)->thumb().isEmpty())
            withPhoto = i;
    }
    QVERIFY(withPhoto >= 0);
    QVERIFY(QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, withPhoto), Q_ARG(int, 0)));
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (QQuickItem *item : rows->childItems()) {
                auto *row = qobject_cast<ActualityRow *>(item);
                if (row && row->isVisible() && row->property("index").toInt() == withPhoto)
                    return !row->photoSource().isEmpty();
            }
            return false;
        }(),
        10000);
    _ui.keep(QStringLiteral("feed.png"), {top, _ui.shot()});
    QVERIFY(QMetaObject::invokeMethod(list, "positionViewAtBeginning"));
    QTRY_VERIFY(first->isVisible() && first->property("index").toInt() == 0);

    // A tap on the author header opens the wall on the navigator's stack.
    const int depth = nav->depth();
    _ui.tapIn(first, QStringLiteral("authorHeader"));
    QTRY_COMPARE(nav->depth(), depth + 1);
    QCOMPARE(nav->screens().last(), QStringLiteral("MurView"));
    nav->back();
    QTRY_COMPARE(nav->depth(), depth);

    // The same two taps through the accessibility interface: the header names the author's
    // wall, the post's block its title, and each press opens what the tap opens.
    const auto press = [&](const QString &part, const QString &name, const QString &screen) {
        QQuickItem *item = first->findChild<QQuickItem *>(part);
        QVERIFY2(item, qPrintable(part));
        UiSession::press(item, name);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE(nav->depth(), depth + 1);
        QCOMPARE(nav->screens().last(), screen);
        nav->back();
        QTRY_COMPARE(nav->depth(), depth);
    };
    press(QStringLiteral("authorHeader"), QStringLiteral("Mur de ") + first->nicename(), QStringLiteral("MurView"));
    press(QStringLiteral("contentBlock"), first->title().isEmpty() ? first->content() : first->title(),
          QStringLiteral("NodeView"));
}

// As the trial met it: an e-mail alone showed nothing (the service's status 10 had no text), and
// with every field empty only the e-mail was blamed. Each empty field is named, nothing is sent;
// the service's refusal of what was sent has its sentence too.
void TestConnectionUi::registrationRefusalsSaySo()
{
    Root::setServiceUrl(_ui.service().baseUrl());
    _ui.openWindow();
    QTRY_COMPARE_WITH_TIMEOUT(_ui.currentName(), QStringLiteral("connectionView"), 10000);
    auto *connection = qobject_cast<ConnectionView *>(_ui.root()->currentView());
    QVERIFY(connection);
    _ui.tap(QStringLiteral("btnRegister"));
    QTRY_COMPARE(connection->currentState(), ConnectionView::STATE_REGISTER);

    _ui.tap(QStringLiteral("btnSubmitRegister"));
    QQuickItem *line = _ui.find(QStringLiteral("labelErrorR"));
    QVERIFY(line);
    QTRY_COMPARE(line->property("text").toString(),
                 QStringLiteral("À remplir : le nom d'utilisateur, le mot de passe et l'adresse e-mail."));
    QVERIFY(line->isVisible());
    QCOMPARE(UiSession::accessibleName(line), line->property("text").toString());

    _ui.type(QStringLiteral("emailR"), QStringLiteral("nouveau@kelvaro.fr"));
    _ui.tap(QStringLiteral("btnSubmitRegister"));
    QTRY_COMPARE(line->property("text").toString(),
                 QStringLiteral("À remplir : le nom d'utilisateur et le mot de passe."));
    QVERIFY(!connection->busy());

    // Everything there, but a password longer than the service takes: its status 10.
    _ui.type(QStringLiteral("usernameR"), QStringLiteral("nouveau"));
    connection->setPasswordR(QString(1025, QLatin1Char('x')));
    _ui.tap(QStringLiteral("btnSubmitRegister"));
    QTRY_COMPARE_WITH_TIMEOUT(line->property("text").toString(), lang("error_register_input"), 10000);
    QVERIFY(lang("error_register_input") != QLatin1String("error_register_input"));
    QCOMPARE(connection->currentState(), ConnectionView::STATE_REGISTER);
}

void TestConnectionUi::registrationPhotoSaysWhy_data()
{
    QTest::addColumn<bool>("camera");
    QTest::newRow("a camera") << true;
    QTest::newRow("no camera") << false;
}

void TestConnectionUi::registrationPhotoSaysWhy()
{
    QFETCH(bool, camera);
    _camera = std::make_unique<FakePhotoPicker>();
    _camera->setAvailable(camera);
    Platform::setCamera(_camera.get());
    _ui.openOnConnection();
    // A phone's screen.
    _ui.window()->resize(360, 640);
    _ui.tap(QStringLiteral("btnRegister"));
    QQuickItem *button = nullptr;
    QTRY_VERIFY((button = UiSession::waitShown(_ui.window()->contentItem(), QStringLiteral("btnImageProfile"))));
    QCOMPARE(button->isEnabled(), camera);

    // Without a camera the button says why, visibly beside it and to a screen reader.
    const QString why =
        camera ? QString() : QStringLiteral("Aucune caméra sur cet appareil : la photo ne peut pas être prise ici.");
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(button);
    QVERIFY(node);
    QCOMPARE(node->text(QAccessible::Name), QStringLiteral("Ajouter une photo de profil"));
    QCOMPARE(node->text(QAccessible::Description), why);
    QQuickItem *label = _ui.find(QStringLiteral("labelPictureUnavailable"));
    QVERIFY(label);
    QCOMPARE(label->isVisible(), !camera);
    if (!camera) {
        QCOMPARE(label->property("text").toString(), why);
        QCOMPARE(UiSession::accessibleName(label), why);
        // Wrapped inside the screen, beside the button (once the window's new size is laid out: on
        // a real display the resize comes back from the display server later).
        auto shown = [label] { return label->mapRectToScene(QRectF(0, 0, label->width(), label->height())); };
        QTRY_VERIFY(shown().right() <= _ui.window()->width());
        QVERIFY(shown().left() >= button->mapToScene(QPointF(button->width(), 0)).x());
        QVERIFY(label->property("lineCount").toInt() >= 1);
    }
}

QTEST_MAIN(TestConnectionUi)
#include "tst_connectionui.moc"
