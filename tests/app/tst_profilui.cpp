// The profile screen in the real window, offscreen, against the real service (its demo
// community, on a free port): signed in as Camille, the profile opened from the navigator's
// button lists a recipe just published, an address saved survives leaving and reopening the
// screen, a friendship request is accepted, and the logout button leads to the connection
// screen. Controls are pressed by mouse and through the accessibility interface. With no
// stand-in for the gallery, the avatar is chosen in the window's own file dialog (a cancel
// first changes nothing), read off the GUI thread, and the reopened profile shows the service's
// copy.
//
// With KELVARO_SCREENSHOTS set to a folder, profile-recipes.png and profile-friends.png are
// saved there (run under xvfb-run for the real renderer).
#include "UiSession.h"

#include "Root.h"
#include "appdatas/AppDatas.h"
#include "orvane/Orvane.h"
#include "orvane/display/services/XLocalisationService.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsNode.h"
#include "orvane/dms/core/XDmsUser.h"
#include "orvane/dms/core/vo/XFriendVo.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "orvane/dms/core/vo/params/XNodeAddParams.h"
#include "orvane/dms/core/vo/params/XNodeGetParams.h"
#include "views/ConnectionView.h"
#include "views/navigators/AddRecetteView.h"
#include "views/navigators/FriendListModel.h"
#include "views/navigators/Navigators.h"
#include "views/navigators/NodeListModel.h"
#include "views/navigators/ProfilView.h"
#include "views/renderers/FriendRow.h"
#include "views/renderers/ReceiptRow.h"

#include <QAccessible>
#include <QTemporaryDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

#include <algorithm>
#include <optional>

Q_IMPORT_QML_PLUGIN(KelvaroPlugin)

class TestProfilUi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { _ui.setUp(); }
    void init() { _ui.installFakes(); }
    void cleanup() { _ui.tearDown(); }
    void profileJourney();
    void avatarFromTheRealDialog();

private:
    Navigators *navigators() const { return _ui.navigators(); }
    ProfilView *openProfile();
    static QQuickItem *find(QObject *parent, const QString &name) { return UiSession::findIn(parent, name); }
    // Scrolled until the tabs are at the top, the rows under them.
    static void toRows(QQuickItem *list, QQuickItem *header)
    {
        list->setProperty("contentY",
                          list->property("originY").toReal() - list->property("topMargin").toReal() + header->height() -
                              70);
    }
    // Scrolled back to the profile's header.
    static void toTop(QQuickItem *list)
    {
        list->setProperty("contentY", list->property("originY").toReal() - list->property("topMargin").toReal());
    }

    UiSession _ui;
};

void TestProfilUi::avatarFromTheRealDialog()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QColor colour(230, 140, 20);
    QImage photo(1200, 1600, QImage::Format_RGB32);
    photo.fill(colour);
    QVERIFY(photo.save(folder.filePath(QStringLiteral("portrait.jpg")), "JPEG", 90));

    _ui.signInThroughKit(QStringLiteral("demo@kelvaro.fr"));
    Navigators *nav = navigators();
    QVERIFY(nav);
    // The frame has slid in.
    QQuickItem *btnProfile = find(nav, QStringLiteral("btnProfile"));
    QVERIFY(btnProfile);
    QTRY_VERIFY(_ui.window()->contentItem()->contains(
        btnProfile->mapToScene(QPointF(btnProfile->width() / 2, btnProfile->height() / 2))));
    ProfilView *profile = openProfile();
    QVERIFY(profile);
    // No stand-in for the gallery: the window's own dialog serves it.
    QQuickItem *button = find(profile, QStringLiteral("btnGallery"));
    QVERIFY(button && button->isVisible() && profile->galleryAvailable());
    QVERIFY(button->property("activeFocusOnTab").toBool());

    // Cancelled: nothing changes, and the button opens the dialog again.
    const QString before = profile->avatarSource();
    UiSession::press(button, QStringLiteral("Choisir une photo"));
    _ui.cancelGallery();
    // Escape closes it as well.
    UiSession::press(button, QStringLiteral("Choisir une photo"));
    QObject *dialog = _ui.window()->findChild<QObject *>(QStringLiteral("galleryDialog"));
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->property("visible").toBool());
    QVERIFY(UiSession::waitShown(_ui.window()->contentItem(), QStringLiteral("fileDialogListView")));
    QTest::keyClick(_ui.window(), Qt::Key_Escape);
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QTest::qWait(50);
    // The dialog took the key: the screen is still there.
    QCOMPARE(nav->stack()->currentView(), profile);
    QVERIFY(!profile->pictureLoading());
    QCOMPARE(profile->avatarSource(), before);
    QVERIFY(profile->message().isEmpty());

    QList<bool> loading;
    connect(profile, &ProfilView::pictureLoadingChanged, this, [&] { loading << profile->pictureLoading(); });
    // By keyboard alone this time: space on the focused button opens the dialog, whose file
    // list takes the keys; Down reaches the photo, Return chooses it.
    button->forceActiveFocus(Qt::TabFocusReason);
    QTRY_VERIFY(button->hasActiveFocus());
    QTest::keyClick(_ui.window(), Qt::Key_Space);
    QTRY_VERIFY(dialog->property("visible").toBool());
    dialog->setProperty("currentFolder", QUrl::fromLocalFile(folder.path()));
    QQuickItem *files = UiSession::waitShown(_ui.window()->contentItem(), QStringLiteral("fileDialogListView"));
    QVERIFY(files);
    QTRY_COMPARE(files->property("count").toInt(), 1);
    QTRY_VERIFY(files->hasActiveFocus());
    QTest::keyClick(_ui.window(), Qt::Key_Down);
    QTRY_COMPARE(_ui.window()->activeFocusItem()->property("fileName").toString(), QStringLiteral("portrait.jpg"));
    QTest::keyClick(_ui.window(), Qt::Key_Return);
    QTRY_VERIFY(!dialog->property("visible").toBool());
    // The keys are back where they were.
    QTRY_COMPARE(_ui.window()->activeFocusItem(), button);
    QTRY_VERIFY_WITH_TIMEOUT(!profile->picture().isNull(), 30000);
    QCOMPARE(loading, (QList<bool>{true, false}));
    QCOMPARE(profile->picture().size(), QSize(600, 800));

    // Sent at once: the profile opened anew shows the service's copy.
    _ui.tap(find(nav, QStringLiteral("btnBack")));
    QTRY_VERIFY(!qobject_cast<ProfilView *>(nav->stack()->currentView()));
    profile = openProfile();
    QVERIFY(profile);
    QTRY_VERIFY_WITH_TIMEOUT(profile->avatarSource().length() > 0 && profile->avatarSource() != before, 30000);
    QQuickItem *picture = find(profile, QStringLiteral("picture"));
    QTRY_COMPARE_WITH_TIMEOUT(picture->property("status").toInt(), 1, 30000); // Image.Ready
    QTest::qWait(100);
    const QImage window = _ui.window()->grabWindow();
    const QPointF centre = picture->mapToScene(QPointF(picture->width() / 2, picture->height() / 2));
    const QColor seen = window.pixelColor((centre * window.devicePixelRatio()).toPoint());
    QVERIFY2(qAbs(seen.red() - colour.red()) < 24 && qAbs(seen.green() - colour.green()) < 24
                 && qAbs(seen.blue() - colour.blue()) < 24,
             qPrintable(seen.name()));
}

ProfilView *TestProfilUi::openProfile()
{
    Navigators *nav = navigators();
    if (!nav)
        return nullptr;
    _ui.tap(find(nav, QStringLiteral("btnProfile")));
    if (!QTest::qWaitFor([&] { return qobject_cast<ProfilView *>(nav->stack()->currentView()); }, 5000))
        return nullptr;
    auto *profile = qobject_cast<ProfilView *>(nav->stack()->currentView());
    if (!QTest::qWaitFor([&] { return !profile->busy(); }, 10000))
        return nullptr;
    return profile;
}

void TestProfilUi::profileJourney()
{
    _ui.signInThroughWindow(QStringLiteral("demo@kelvaro.fr"));
    Navigators *nav = navigators();

    // A recipe of Camille's own, published through the kit.
    const QString title = QStringLiteral("Fraise <b>des bois</b> \U0001F353");
    bool published = false;
    Orvane::dms()->node()->add(XNodeAddParams(AppDatas::CONTEXT_RECEIPTS)
                                   .setTitle(title)
                                   .setContent(QStringLiteral("50/50, 6 mg"))
                                   .setScope(1),
                               [&](const XNodeVoPtr &node) { published = node && node->id() > 0; });
    QTRY_VERIFY_WITH_TIMEOUT(published, 30000);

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
    const QImage top = _ui.shot();
    auto *listReceipts = find(profile, QStringLiteral("listReceipts"));
    QVERIFY(listReceipts && listReceipts->isVisible());
    auto *row = UiSession::scrollToRow<ReceiptRow>(listReceipts, mine);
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
    _ui.keep(QStringLiteral("profile-recipes.png"), {top, _ui.shot()});

    // As the trial met it: a friends-only recipe edited. The form says it is an edit, in the
    // frame and in itself, and opens on the stored scope; after the save, the feed, and back twice,
    // the profile's row shows the new title.
    int cassis = -1;
    for (int i = 0; i < profile->receipts()->count(); ++i) {
        if (profile->receipts()->at(i)->title() == QStringLiteral("Cassis givré"))
            cassis = i;
    }
    QVERIFY(cassis >= 0);
    auto *cassisRow = UiSession::scrollToRow<ReceiptRow>(listReceipts, cassis);
    QVERIFY(cassisRow);
    UiSession::press(find(cassisRow, QStringLiteral("btnEdit")), QStringLiteral("Modifier la recette"));
    QTRY_VERIFY(qobject_cast<AddRecetteView *>(nav->stack()->currentView()));
    auto *form = qobject_cast<AddRecetteView *>(nav->stack()->currentView());
    QCOMPARE(nav->page(), QStringLiteral("Modifier la recette"));
    QCOMPARE(UiSession::waitShown(form, QStringLiteral("labelHeading"))->property("text").toString(),
             QStringLiteral("Modifier la recette"));
    QQuickItem *listScope = find(form, QStringLiteral("listScope"));
    QCOMPARE(listScope->property("displayText").toString(), QStringLiteral("Amis"));
    QCOMPARE(QAccessible::queryAccessibleInterface(listScope)->text(QAccessible::Description), QStringLiteral("Amis"));
    QQuickItem *save = UiSession::findShown(nav, QStringLiteral("btnPublish"));
    QVERIFY(save);
    QCOMPARE(UiSession::accessibleName(save), QStringLiteral("Enregistrer"));
    const QString revised = QStringLiteral("Cassis givré, version d'été");
    find(form, QStringLiteral("inputTitle"))->setProperty("text", revised);
    QCOMPARE(form->title(), revised);
    _ui.tap(save);
    QTRY_COMPARE_WITH_TIMEOUT(nav->screens().last(), QStringLiteral("ActualityView"), 10000);
    _ui.tap(find(nav, QStringLiteral("btnBack")));
    QCOMPARE(nav->page(), QStringLiteral("Modifier la recette"));
    _ui.tap(find(nav, QStringLiteral("btnBack")));
    QCOMPARE(nav->page(), QStringLiteral("Mon profil"));
    QTRY_COMPARE(nav->stack()->currentView(), profile);
    QCOMPARE(profile->receipts()->at(cassis)->title(), revised);
    cassisRow = UiSession::scrollToRow<ReceiptRow>(listReceipts, cassis);
    QVERIFY(cassisRow);
    QTRY_COMPARE(find(cassisRow, QStringLiteral("labelTitle"))->property("text").toString(), revised);
    QCOMPARE(QAccessible::queryAccessibleInterface(cassisRow)->text(QAccessible::Name), revised);

    // A delete asks first, over the whole window; Escape keeps the recipe, the confirmation
    // through the accessibility interface sends the one deletion.
    QQuickWindow *window = profile->window();
    const int before = profile->receipts()->count();
    UiSession::press(find(cassisRow, QStringLiteral("btnDelete")), QStringLiteral("Supprimer la recette"));
    const QString question = QStringLiteral("Supprimer « %1 » ?").arg(revised);
    QQuickItem *box = UiSession::waitShown(nav, QStringLiteral("confirmBox"));
    QVERIFY(box);
    QCOMPARE(QAccessible::queryAccessibleInterface(box)->role(), QAccessible::Dialog);
    QCOMPARE(QAccessible::queryAccessibleInterface(box)->text(QAccessible::Name), question);
    QVERIFY(box->mapToScene(QPointF(0, 0)).x() >= 0);
    QVERIFY(box->mapToScene(QPointF(box->width(), box->height())).x() <= window->width());
    QTRY_VERIFY(UiSession::findShown(nav, QStringLiteral("confirmNo"))->hasActiveFocus());
    QTest::keyClick(window, Qt::Key_Escape);
    QTRY_VERIFY(!UiSession::findShown(nav, QStringLiteral("confirmBox")));
    QTest::qWait(100);
    QCOMPARE(profile->receipts()->count(), before);
    UiSession::press(find(cassisRow, QStringLiteral("btnDelete")), QStringLiteral("Supprimer la recette"));
    QQuickItem *yes = UiSession::waitShown(nav, QStringLiteral("confirmYes"));
    QVERIFY(yes);
    QCOMPARE(QAccessible::queryAccessibleInterface(yes)->text(QAccessible::Description), question);
    UiSession::press(yes, QStringLiteral("Supprimer"));
    QTRY_COMPARE(profile->receipts()->count(), before - 1);
    QVERIFY(!UiSession::findShown(nav, QStringLiteral("confirmBox")));
    // The deletion is sent without waiting: ask until the service's list no longer holds it.
    const auto stillListed = [&] {
        std::optional<std::optional<QList<XNodeVoPtr>>> answer;
        XNodeGetParams ownRecipes(AppDatas::CONTEXT_RECEIPTS);
        ownRecipes.setUserId(Orvane::dms()->user()->id());
        Orvane::dms()->node()->query(ownRecipes,
                                     [&](const std::optional<QList<XNodeVoPtr>> &nodes) { answer = nodes; });
        if (!QTest::qWaitFor([&] { return answer.has_value(); }, 10000) || !answer->has_value())
            return true;
        return std::any_of((*answer)->begin(), (*answer)->end(),
                           [&](const XNodeVoPtr &n) { return n->title() == revised; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(!stillListed(), 10000);
    toTop(listReceipts);

    // The address: the edit button through the accessibility interface, the text typed in.
    QQuickItem *labelAdresse = find(profile, QStringLiteral("labelAdresse"));
    QQuickItem *inputAdresse = find(profile, QStringLiteral("inputAdresse"));
    QVERIFY(labelAdresse->isVisible() && !inputAdresse->isVisible());
    UiSession::press(find(profile, QStringLiteral("btnAdresse")), QStringLiteral("Modifier : Adresse"));
    QTRY_VERIFY(inputAdresse->isVisible() && !labelAdresse->isVisible());
    QVERIFY(find(profile, QStringLiteral("btnAdresseSave"))->isVisible());
    QVERIFY(!find(profile, QStringLiteral("btnAdresse"))->isVisible());
    QCOMPARE(QAccessible::queryAccessibleInterface(inputAdresse)->text(QAccessible::Name), QStringLiteral("Adresse"));
    QTRY_VERIFY(inputAdresse->hasActiveFocus());
    _ui.clearFocused();
    const QString address = QStringLiteral("12 rue de la Paix, Lyon");
    _ui.typeKeys(address);
    QCOMPARE(profile->inputAdresse(), address);
    _ui.tap(find(profile, QStringLiteral("btnAdresseSave")));
    QTRY_VERIFY(labelAdresse->isVisible());
    QCOMPARE(labelAdresse->property("text").toString(), address);

    // The password line shows bullets and its input is a password field.
    QCOMPARE(find(profile, QStringLiteral("labelPassword"))->property("text").toString(), ProfilView::PASSWORD_MASK);
    QQuickItem *inputPassword = find(profile, QStringLiteral("inputPassword"));
    QCOMPARE(inputPassword->property("echoMode").toInt(), 2); // TextInput.Password
    QVERIFY(QAccessible::queryAccessibleInterface(inputPassword)->state().passwordEdit);
    QCOMPARE(UiSession::accessibleName(inputPassword), QStringLiteral("Mot de passe"));

    // A change goes with the current password. The one the kit holds turns out wrong (as a
    // Facebook sign-in's would once a password was set): the service refuses it, the screen says
    // so and asks for it in a field of its own, reached by Tab; Return there saves.
    XDmsUser *user = Orvane::dms()->user();
    user->setPasswordValue(QStringLiteral("pas le bon"));
    UiSession::press(find(profile, QStringLiteral("btnPassword")), QStringLiteral("Modifier : Mot de passe"));
    QTRY_VERIFY(inputPassword->isVisible() && inputPassword->hasActiveFocus());
    QQuickItem *inputCurrent = find(profile, QStringLiteral("inputCurrentPassword"));
    QVERIFY(inputCurrent && !inputCurrent->isVisible());
    _ui.typeKeys(UiSession::DEMO_PASSWORD); // the same again: the demo account stays as it is
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(profile->message(), Orvane::localisation()->r(QStringLiteral("profil_password_refused")), 30000);
    QTRY_VERIFY(inputCurrent->isVisible() && inputPassword->isVisible());
    QCOMPARE(UiSession::accessibleName(inputCurrent), QStringLiteral("Mot de passe actuel"));
    QVERIFY(QAccessible::queryAccessibleInterface(inputCurrent)->state().passwordEdit);
    QCOMPARE(inputCurrent->property("echoMode").toInt(), 2);
    QVERIFY(inputCurrent->mapToScene(QPointF(inputCurrent->width(), 0)).x() <= window->width());
    inputPassword->forceActiveFocus();
    for (int i = 0; i < 4 && !inputCurrent->hasActiveFocus(); ++i)
        QTest::keyClick(window, Qt::Key_Tab);
    QVERIFY(inputCurrent->hasActiveFocus());
    _ui.typeKeys(UiSession::DEMO_PASSWORD);
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!profile->needsCurrentPassword(), 30000);
    QCOMPARE(profile->message(), QString());
    QCOMPARE(user->password(), UiSession::DEMO_PASSWORD);
    QVERIFY(!inputCurrent->isVisible() && !inputPassword->isVisible());

    // Leave and come back: the address comes from the service.
    _ui.tap(find(nav, QStringLiteral("btnBack")));
    QTRY_VERIFY(!qobject_cast<ProfilView *>(nav->stack()->currentView()));
    profile = openProfile();
    QVERIFY(profile);
    QTRY_COMPARE_WITH_TIMEOUT(profile->labelAdresse(), address, 30000);

    // Friends: a request another member sent, accepted.
    QQuickItem *tabFriends = find(profile, QStringLiteral("btnTabFriends"));
    UiSession::press(tabFriends, QStringLiteral("Mes amis"));
    QCOMPARE(profile->currentState(), ProfilView::STATE_FRIENDS);
    QCOMPARE(QAccessible::queryAccessibleInterface(tabFriends)->text(QAccessible::Description),
             QStringLiteral("Onglet affiché"));
    auto *listFriends = find(profile, QStringLiteral("listFriends"));
    QTRY_VERIFY(listFriends->isVisible() && !find(profile, QStringLiteral("listReceipts"))->isVisible());
    QVERIFY(find(profile, QStringLiteral("btnAddFriends"))->isVisible());
    QVERIFY(!find(profile, QStringLiteral("btnAddRecette"))->isVisible());
    QVERIFY(profile->friends()->count() > 0);
    const QImage friendsTop = _ui.shot();
    int asking = -1;
    const double me = Orvane::dms()->user()->id();
    for (int i = 0; i < profile->friends()->count() && asking < 0; ++i) {
        if (FriendRow::stateFor(profile->friends()->at(i), me) == FriendRow::STATE_ACCEPTING)
            asking = i;
    }
    QVERIFY(asking >= 0);
    const double friendshipId = profile->friends()->at(asking)->id();
    toRows(listFriends, find(profile, QStringLiteral("profileHeader")));
    auto *friendRow = UiSession::scrollToRow<FriendRow>(listFriends, asking);
    QVERIFY(friendRow);
    QCOMPARE(friendRow->height(), 145.0);
    QVERIFY(!friendRow->name().isEmpty());
    QVERIFY(find(friendRow, QStringLiteral("btnAccept"))->isVisible());
    QVERIFY(!find(friendRow, QStringLiteral("waitingMark"))->isVisible());
    const QImage friendsRows = _ui.shot();
    UiSession::press(find(friendRow, QStringLiteral("btnAccept")), QStringLiteral("Accepter"));
    QTRY_COMPARE_WITH_TIMEOUT(friendRow->currentState(), FriendRow::STATE_FRIEND, 30000);
    QVERIFY(!find(friendRow, QStringLiteral("btnAccept"))->isVisible());
    _ui.keep(QStringLiteral("profile-friends.png"), {friendsTop, friendsRows});

    // The service agrees: a reload shows the friendship accepted.
    profile->reloadLists();
    QTRY_VERIFY_WITH_TIMEOUT(!profile->busy(), 30000);
    bool accepted = false;
    for (const XFriendVoPtr &f : profile->friends()->friends())
        accepted = accepted || (f->id() == friendshipId && f->status() == 1);
    QVERIFY(accepted);

    // A request of Camille's own withdrawn, by keyboard alone: Tab goes from "Annuler" to the
    // action, Return acts; the row's friendship goes with the reload.
    int waiting = -1;
    for (int i = 0; i < profile->friends()->count() && waiting < 0; ++i) {
        if (FriendRow::stateFor(profile->friends()->at(i), me) == FriendRow::STATE_WAITING)
            waiting = i;
    }
    QVERIFY(waiting >= 0);
    const double waitingId = profile->friends()->at(waiting)->id();
    auto *waitingRow = UiSession::scrollToRow<FriendRow>(listFriends, waiting);
    QVERIFY(waitingRow);
    UiSession::press(find(waitingRow, QStringLiteral("btnRemove")), QStringLiteral("Annuler la demande"));
    QQuickItem *confirmYes = UiSession::waitShown(nav, QStringLiteral("confirmYes"));
    QQuickItem *confirmNo = UiSession::waitShown(nav, QStringLiteral("confirmNo"));
    QVERIFY(confirmYes && confirmNo);
    QCOMPARE(UiSession::accessibleName(confirmYes), QStringLiteral("Annuler la demande"));
    QCOMPARE(QAccessible::queryAccessibleInterface(confirmYes)->text(QAccessible::Description),
             QStringLiteral("Supprimer « %1 » ?").arg(waitingRow->name()));
    QTRY_VERIFY(confirmNo->hasActiveFocus());
    QTest::keyClick(window, Qt::Key_Tab);
    QVERIFY(confirmYes->hasActiveFocus());
    QTest::keyClick(window, Qt::Key_Tab);
    QVERIFY(confirmNo->hasActiveFocus());
    QTest::keyClick(window, Qt::Key_Backtab);
    QVERIFY(confirmYes->hasActiveFocus());
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_VERIFY(!UiSession::findShown(nav, QStringLiteral("confirmBox")));
    QTRY_VERIFY_WITH_TIMEOUT(!profile->busy() && profile->friends()->count() > 0 &&
                                 std::none_of(profile->friends()->friends().begin(),
                                              profile->friends()->friends().end(),
                                              [&](const XFriendVoPtr &f) { return f->id() == waitingId; }),
                             10000);

    // Logout: the connection screen in the navigator's place. The device may change hands: its
    // form offers the e-mail of the sign-in and no password, and so does the saved file.
    QCOMPARE(AppDatas::options.password, UiSession::DEMO_PASSWORD);
    toTop(listFriends);
    _ui.tap(find(profile, QStringLiteral("btnLogout")));
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<ConnectionView *>(_ui.root()->currentView()), 30000);
    _ui.tap(QStringLiteral("btnLogin"));
    QTRY_VERIFY(_ui.find(QStringLiteral("loginPanel")) && _ui.find(QStringLiteral("loginPanel"))->isVisible());
    QCOMPARE(_ui.find(QStringLiteral("username"))->property("text").toString(), QStringLiteral("demo@kelvaro.fr"));
    QCOMPARE(_ui.find(QStringLiteral("password"))->property("text").toString(), QString());
    AppDatas::options = OptionsVo();
    AppDatas::loadOptions();
    QCOMPARE(AppDatas::options.username, QStringLiteral("demo@kelvaro.fr"));
    QCOMPARE(AppDatas::options.password, QString());
}

QTEST_MAIN(TestProfilUi)
#include "tst_profilui.moc"
