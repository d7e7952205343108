// The profile screen in the real window, offscreen, against the real service (its demo
// community, on a free port): signed in as Camille, the profile opened from the navigator's
// button lists a recipe just published, an address saved survives leaving and reopening the
// screen, a friendship request is accepted, and the logout button leads to the connection
// screen. Controls are pressed by mouse and through the accessibility interface.
//
// With KELVARO_SCREENSHOTS set to a folder, profile-recipes.png and profile-friends.png are
// saved there (run under xvfb-run for the real renderer).
#include "ServiceProcess.h"

#include "Root.h"
#include "appdatas/AppDatas.h"
#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsNode.h"
#include "orvane/dms/core/XDmsUser.h"
#include "orvane/dms/core/vo/XFriendVo.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "orvane/dms/core/vo/params/XNodeAddParams.h"
#include "platform/Platform.h"
#include "platform/fake/FakeAnalyticsService.h"
#include "platform/fake/FakeNotificationService.h"
#include "views/ConnectionView.h"
#include "views/navigators/FriendListModel.h"
#include "views/navigators/Navigators.h"
#include "views/navigators/NodeListModel.h"
#include "views/navigators/ProfilView.h"
#include "views/renderers/FriendRow.h"
#include "views/renderers/ReceiptRow.h"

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

class TestProfilUi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void profileJourney();

private:
    void openWindowSignedIn();
    Navigators *navigators() const { return qobject_cast<Navigators *>(_root ? _root->currentView() : nullptr); }
    ProfilView *openProfile();
    QQuickItem *find(QObject *parent, const QString &name) const;
    void tap(QQuickItem *target);
    // Presses through the accessibility interface, as a screen reader would.
    void press(QQuickItem *target, const QString &expectedName);
    template <class Row> Row *rowAt(QQuickItem *list, int index);
    // Scrolled back to the profile's header.
    // Scrolled until the tabs are at the top, the rows under them.
    static void toRows(QQuickItem *list, QQuickItem *header)
    {
        list->setProperty("contentY",
                          list->property("originY").toReal() - list->property("topMargin").toReal() + header->height() -
                              70);
    }
    static void toTop(QQuickItem *list)
    {
        list->setProperty("contentY", list->property("originY").toReal() - list->property("topMargin").toReal());
    }
    void keep(const QString &file, const QList<QImage> &shots);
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

void TestProfilUi::initTestCase()
{
    QVERIFY2(_service.start({QStringLiteral("--demo")}), qPrintable(_service.log()));
    AppDatas::setStorageDirectory(_storage.path());
    Root::installFonts();
    _shots = qEnvironmentVariable("KELVARO_SCREENSHOTS");
    if (!_shots.isEmpty())
        QDir().mkpath(_shots);
}

void TestProfilUi::init()
{
    _notifications = std::make_unique<FakeNotificationService>();
    _analytics = std::make_unique<FakeAnalyticsService>();
    Platform::setNotifications(_notifications.get());
    Platform::setAnalytics(_analytics.get());
}

void TestProfilUi::cleanup()
{
    _engine.reset();
    _window = nullptr;
    _root = nullptr;
    QTest::qWait(50);
    Orvane::reset();
    Orvane::eventDispatcher()->removeEventListeners();
    Platform::reset();
}

void TestProfilUi::openWindowSignedIn()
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

    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<ConnectionView *>(_root->currentView()), 10000);
    auto *connection = qobject_cast<ConnectionView *>(_root->currentView());
    connection->showLogin();
    connection->setUsername(QStringLiteral("demo@kelvaro.fr"));
    connection->setPassword(QStringLiteral("kelvaro-demo"));
    connection->submit();
    QTRY_VERIFY_WITH_TIMEOUT(navigators(), 10000);
    QTRY_VERIFY(navigators()->stack() && navigators()->stack()->currentView());
}

QQuickItem *TestProfilUi::find(QObject *parent, const QString &name) const
{
    return parent ? parent->findChild<QQuickItem *>(name) : nullptr;
}

void TestProfilUi::tap(QQuickItem *target)
{
    QVERIFY(target);
    QTRY_VERIFY2(target->isVisible() && target->isEnabled(), qPrintable(target->objectName()));
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QVERIFY2(centre.y() > 0 && centre.y() < _window->height(), qPrintable(target->objectName()));
    QTest::mouseClick(_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

void TestProfilUi::press(QQuickItem *target, const QString &expectedName)
{
    QVERIFY(target);
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(target);
    QVERIFY(node && node->actionInterface());
    QCOMPARE(node->role(), QAccessible::Button);
    QCOMPARE(node->text(QAccessible::Name), expectedName);
    node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

ProfilView *TestProfilUi::openProfile()
{
    Navigators *nav = navigators();
    if (!nav)
        return nullptr;
    tap(find(nav, QStringLiteral("btnProfile")));
    if (!QTest::qWaitFor([&] { return qobject_cast<ProfilView *>(nav->stack()->currentView()); }, 5000))
        return nullptr;
    auto *profile = qobject_cast<ProfilView *>(nav->stack()->currentView());
    if (!QTest::qWaitFor([&] { return !profile->busy(); }, 10000))
        return nullptr;
    return profile;
}

template <class Row> Row *TestProfilUi::rowAt(QQuickItem *list, int index)
{
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 3)); // ListView.Contain
    auto *rows = list->property("contentItem").value<QQuickItem *>();
    Row *found = nullptr;
    QTest::qWaitFor([&] {
        for (QQuickItem *item : rows->childItems()) {
            auto *row = qobject_cast<Row *>(item);
            if (row && row->isVisible() && row->property("index").toInt() == index)
                found = row;
        }
        return found != nullptr;
    });
    return found;
}

QImage TestProfilUi::shot()
{
    QTest::qWait(300);
    return _window->grabWindow();
}

void TestProfilUi::keep(const QString &file, const QList<QImage> &shots)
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

void TestProfilUi::profileJourney()
{
    openWindowSignedIn();
    Navigators *nav = navigators();

    // A recipe of Camille's own, published through the kit.
    const QString title = QStringLiteral("Fraise <b>des bois</b> \U0001F353");
    bool published = false;
    Orvane::dms()->node()->add(XNodeAddParams(AppDatas::CONTEXT_RECEIPTS)
                                   .setTitle(title)
                                   .setContent(QStringLiteral("50/50, 6 mg"))
                                   .setScope(1),
                               [&](const XNodeVoPtr &node) { published = node && node->id() > 0; });
    QTRY_VERIFY_WITH_TIMEOUT(published, 10000);

    ProfilView *profile = openProfile();
    QVERIFY(profile);
    QCOMPARE(nav->page(), QStringLiteral("Mon profil"));
    QCOMPARE(profile->labelNicename(), Orvane::dms()->user()->nicename());
    QVERIFY(profile->isListening());
    QVERIFY(profile->message().isEmpty());
    int mine = -1;
    for (int i = 0; i < profile->receipts()->count(); ++i) {
        if (profile->receipts()->at(i)->title() == title)
            mine = i;
    }
    QVERIFY(mine >= 0);
    const QImage top = shot();
    auto *listReceipts = find(profile, QStringLiteral("listReceipts"));
    QVERIFY(listReceipts && listReceipts->isVisible());
    auto *row = rowAt<ReceiptRow>(listReceipts, mine);
    QVERIFY(row);
    // Under the profile's header, not behind it.
    QQuickItem *header = find(profile, QStringLiteral("profileHeader"));
    QVERIFY(row->mapToScene(QPointF(0, 0)).y() >= header->mapToScene(QPointF(0, header->height())).y() - 1);
    QCOMPARE(find(row, QStringLiteral("labelTitle"))->property("text").toString(), title); // as plain text
    QCOMPARE(find(row, QStringLiteral("labelTitle"))->property("textFormat").toInt(), int(Qt::PlainText));
    QVERIFY(!find(row, QStringLiteral("labelDate"))->property("text").toString().isEmpty());
    QVERIFY(find(row, QStringLiteral("btnEdit"))->isVisible());
    toRows(listReceipts, header);
    QTRY_VERIFY(header->y() < 0);
    keep(QStringLiteral("profile-recipes.png"), {top, shot()});
    toTop(listReceipts);

    // The address: the edit button through the accessibility interface, the text typed in.
    QQuickItem *labelAdresse = find(profile, QStringLiteral("labelAdresse"));
    QQuickItem *inputAdresse = find(profile, QStringLiteral("inputAdresse"));
    QVERIFY(labelAdresse->isVisible() && !inputAdresse->isVisible());
    press(find(profile, QStringLiteral("btnAdresse")), QStringLiteral("Modifier : Adresse"));
    QTRY_VERIFY(inputAdresse->isVisible() && !labelAdresse->isVisible());
    QVERIFY(find(profile, QStringLiteral("btnAdresseSave"))->isVisible());
    QVERIFY(!find(profile, QStringLiteral("btnAdresse"))->isVisible());
    QCOMPARE(QAccessible::queryAccessibleInterface(inputAdresse)->text(QAccessible::Name), QStringLiteral("Adresse"));
    QTRY_VERIFY(inputAdresse->hasActiveFocus());
    QTest::keySequence(_window, QKeySequence::SelectAll);
    QTest::keyClick(_window, Qt::Key_Backspace);
    const QString address = QStringLiteral("12 rue de la Paix, Lyon");
    for (const QChar c : address)
        QTest::keyClick(_window, c.toLatin1());
    QCOMPARE(profile->inputAdresse(), address);
    tap(find(profile, QStringLiteral("btnAdresseSave")));
    QTRY_VERIFY(labelAdresse->isVisible());
    QCOMPARE(labelAdresse->property("text").toString(), address);

    // The password line shows bullets and its input is a password field.
    QCOMPARE(find(profile, QStringLiteral("labelPassword"))->property("text").toString(), ProfilView::PASSWORD_MASK);
    QQuickItem *inputPassword = find(profile, QStringLiteral("inputPassword"));
    QCOMPARE(inputPassword->property("echoMode").toInt(), 2); // TextInput.Password
    QVERIFY(QAccessible::queryAccessibleInterface(inputPassword)->state().passwordEdit);

    // Leave and come back: the address comes from the service.
    tap(find(nav, QStringLiteral("btnBack")));
    QTRY_VERIFY(!qobject_cast<ProfilView *>(nav->stack()->currentView()));
    profile = openProfile();
    QVERIFY(profile);
    QTRY_COMPARE_WITH_TIMEOUT(profile->labelAdresse(), address, 10000);

    // Friends: a request another member sent, accepted.
    QQuickItem *tabFriends = find(profile, QStringLiteral("btnTabFriends"));
    press(tabFriends, QStringLiteral("Mes amis"));
    QCOMPARE(profile->currentState(), ProfilView::STATE_FRIENDS);
    QCOMPARE(QAccessible::queryAccessibleInterface(tabFriends)->text(QAccessible::Description),
             QStringLiteral("Onglet affiché"));
    auto *listFriends = find(profile, QStringLiteral("listFriends"));
    QTRY_VERIFY(listFriends->isVisible() && !find(profile, QStringLiteral("listReceipts"))->isVisible());
    QVERIFY(find(profile, QStringLiteral("btnAddFriends"))->isVisible());
    QVERIFY(!find(profile, QStringLiteral("btnAddRecette"))->isVisible());
    QVERIFY(profile->friends()->count() > 0);
    const QImage friendsTop = shot();
    int asking = -1;
    const double me = Orvane::dms()->user()->id();
    for (int i = 0; i < profile->friends()->count() && asking < 0; ++i) {
        if (FriendRow::stateFor(profile->friends()->at(i), me) == FriendRow::STATE_ACCEPTING)
            asking = i;
    }
    QVERIFY(asking >= 0);
    const double friendshipId = profile->friends()->at(asking)->id();
    toRows(listFriends, find(profile, QStringLiteral("profileHeader")));
    auto *friendRow = rowAt<FriendRow>(listFriends, asking);
    QVERIFY(friendRow);
    QCOMPARE(friendRow->height(), 145.0);
    QVERIFY(!friendRow->name().isEmpty());
    QVERIFY(find(friendRow, QStringLiteral("btnAccept"))->isVisible());
    QVERIFY(!find(friendRow, QStringLiteral("waitingMark"))->isVisible());
    const QImage friendsRows = shot();
    press(find(friendRow, QStringLiteral("btnAccept")), QStringLiteral("Accepter"));
    QTRY_COMPARE_WITH_TIMEOUT(friendRow->currentState(), FriendRow::STATE_FRIEND, 10000);
    QVERIFY(!find(friendRow, QStringLiteral("btnAccept"))->isVisible());
    keep(QStringLiteral("profile-friends.png"), {friendsTop, friendsRows});

    // The service agrees: a reload shows the friendship accepted.
    profile->reloadLists();
    QTRY_VERIFY_WITH_TIMEOUT(!profile->busy(), 10000);
    bool accepted = false;
    for (const XFriendVoPtr &f : profile->friends()->friends())
        accepted = accepted || (f->id() == friendshipId && f->status() == 1);
    QVERIFY(accepted);

    // Logout: the connection screen in the navigator's place.
    toTop(listFriends);
    tap(find(profile, QStringLiteral("btnLogout")));
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<ConnectionView *>(_root->currentView()), 10000);
}

QTEST_MAIN(TestProfilUi)
#include "tst_profilui.moc"
