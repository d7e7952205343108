// The search in the real window, offscreen, against the real service with its demo community:
// signed in as Camille, the navigator's search button opens the search; a recipe word finds the
// recipes that hold it; a person's name finds that person, whom Camille asks for friendship from
// the row's button; a request Léa made is accepted through the accessibility interface, as a
// screen reader presses it; the tabs switch lists without a new request; a recipe row opens the
// node screen on that recipe. Afterwards the service holds both friendships as Camille left them.
//
// With KELVARO_SCREENSHOTS set to a folder, the two tabs are saved there as search-recipes.png and
// search-people.png (run under xvfb-run for the real renderer).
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
#include "views/navigators/Navigators.h"
#include "views/navigators/NodeListModel.h"
#include "views/navigators/NodeView.h"
#include "views/navigators/SearchView.h"
#include "views/navigators/UserListModel.h"
#include "views/renderers/SearchFriendRow.h"
#include "views/renderers/SearchReceiptRow.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

#include <optional>

Q_IMPORT_QML_PLUGIN(KelvaroPlugin)

class TestSearchUi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { _ui.setUp(); }
    void init() { _ui.installFakes(); }
    void cleanup() { _ui.tearDown(); }
    void searchRecipesAndPeople();

private:
    void typeQuery(SearchView *search, const QString &text);
    // The visible person row showing `name`.
    static SearchFriendRow *personRow(QQuickItem *list, const QString &name)
    {
        return UiSession::rowWhere<SearchFriendRow>(list, [&](SearchFriendRow *row) { return row->name() == name; });
    }
    // `login`'s friendships as the service gives them to that member.
    std::optional<QList<XFriendVoPtr>> friendshipsOf(const QString &login);

    UiSession _ui;
};

void TestSearchUi::typeQuery(SearchView *search, const QString &text)
{
    auto *field = search->findChild<QQuickItem *>(QStringLiteral("textInput"));
    QVERIFY(field);
    _ui.tap(field);
    QTRY_VERIFY(field->hasActiveFocus());
    _ui.clearFocused();
    _ui.typeKeys(text);
    QCOMPARE(field->property("text").toString(), text);
}

std::optional<QList<XFriendVoPtr>> TestSearchUi::friendshipsOf(const QString &login)
{
    XDmsUser *user = Orvane::dms()->user();
    bool signedIn = false;
    user->login(login, UiSession::DEMO_PASSWORD, [&](const XUserVoPtr &) { signedIn = true; });
    if (!QTest::qWaitFor([&] { return signedIn; }, 10000))
        return std::nullopt;
    std::optional<QList<XFriendVoPtr>> found;
    bool answered = false;
    user->queryFriends(-1, [&](const std::optional<QList<XFriendVoPtr>> &list) {
        found = list;
        answered = true;
    });
    // No answer in time leaves `found` empty.
    static_cast<void>(QTest::qWaitFor([&] { return answered; }, 10000));
    return found;
}

void TestSearchUi::searchRecipesAndPeople()
{
    _ui.signInThroughWindow(QStringLiteral("demo@kelvaro.fr"));
    auto *nav = _ui.navigators();
    QVERIFY(nav && nav->stack());
    QTRY_VERIFY(nav->stack()->currentView());
    const double camille = Orvane::dms()->user()->id();

    // The navigator's search button opens the real screen.
    const int depth = nav->depth();
    _ui.tapIn(nav, QStringLiteral("btnSearch"));
    QTRY_COMPARE(nav->depth(), depth + 1);
    auto *search = qobject_cast<SearchView *>(nav->stack()->currentView());
    QVERIFY(search);
    QCOMPARE(search->objectName(), QStringLiteral("searchView"));
    QCOMPARE(nav->findChild<QObject *>(QStringLiteral("labelTitle"))->property("text").toString(),
             QStringLiteral("Recherche"));
    QTRY_VERIFY_WITH_TIMEOUT(Orvane::dms()->user()->hasOwnFriends(), 10000);

    // What a screen reader finds before any search.
    auto *field = search->findChild<QQuickItem *>(QStringLiteral("textInput"));
    QAccessibleInterface *fieldA = QAccessible::queryAccessibleInterface(field);
    QVERIFY(fieldA);
    QCOMPARE(fieldA->role(), QAccessible::EditableText);
    QCOMPARE(fieldA->text(QAccessible::Name), QStringLiteral("Rechercher"));
    QVERIFY(fieldA->state().searchEdit);
    QAccessibleInterface *go = QAccessible::queryAccessibleInterface(
        search->findChild<QQuickItem *>(QStringLiteral("buttonSearch")));
    QCOMPARE(go->role(), QAccessible::Button);
    QCOMPARE(go->text(QAccessible::Name), QStringLiteral("Rechercher"));
    auto *buttonReceipt = search->findChild<QQuickItem *>(QStringLiteral("buttonReceipt"));
    auto *buttonPeople = search->findChild<QQuickItem *>(QStringLiteral("buttonPeople"));
    QVERIFY(buttonReceipt && buttonPeople);
    QVERIFY(!buttonReceipt->isEnabled());
    QVERIFY(buttonPeople->isEnabled());
    QAccessibleInterface *receiptTab = QAccessible::queryAccessibleInterface(buttonReceipt);
    QCOMPARE(receiptTab->text(QAccessible::Name), QStringLiteral("Recette(s)"));
    QCOMPARE(receiptTab->text(QAccessible::Description), QStringLiteral("onglet affiché"));
    QCOMPARE(QAccessible::queryAccessibleInterface(buttonPeople)->text(QAccessible::Name),
             QStringLiteral("Personne(s)"));
    auto *list = search->findChild<QQuickItem *>(QStringLiteral("list"));
    auto *listPeople = search->findChild<QQuickItem *>(QStringLiteral("listPeople"));
    QVERIFY(list && listPeople);
    QCOMPARE(QAccessible::queryAccessibleInterface(list)->role(), QAccessible::List);
    auto *empty = search->findChild<QQuickItem *>(QStringLiteral("labelEmpty"));
    QVERIFY(empty && empty->isVisible());

    // A recipe word: the recipes whose title holds it, drawn as recipe rows.
    typeQuery(search, QStringLiteral("fraise"));
    _ui.tapIn(search, QStringLiteral("buttonSearch"));
    QTRY_VERIFY_WITH_TIMEOUT(search->receiptsLoaded() && search->friendsLoaded() && !search->busy(), 10000);
    QVERIFY(search->error().isEmpty());
    QVERIFY(search->collectionReceipt()->count() > 0);
    for (const XNodeVoPtr &node : search->collectionReceipt()->nodes()) {
        QVERIFY2(node->title().contains(QStringLiteral("fraise"), Qt::CaseInsensitive), qPrintable(node->title()));
        QCOMPARE(node->context() ? node->context()->alias() : QString(), QStringLiteral("RECEIPTS"));
    }
    SearchReceiptRow *first = nullptr;
    QTRY_VERIFY((first = UiSession::rowAt<SearchReceiptRow>(list, 0)) != nullptr);
    QCOMPARE(first->node(), search->collectionReceipt()->at(0));
    QAccessibleInterface *firstA = QAccessible::queryAccessibleInterface(first);
    QCOMPARE(firstA->role(), QAccessible::Button);
    QCOMPARE(firstA->text(QAccessible::Name), search->collectionReceipt()->at(0)->title());
    QVERIFY(!empty->isVisible());
    if (first->hasPhoto())
        QTRY_VERIFY_WITH_TIMEOUT(!first->photoSource().isEmpty(), 10000);
    _ui.keep(QStringLiteral("search-recipes.png"));

    // A person's name, with the keyboard's enter key this time: Julien, whom Camille does not know.
    typeQuery(search, QStringLiteral("julien"));
    QTest::keyClick(_ui.window(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(search->friendsLoaded() && !search->busy(), 10000);
    QCOMPARE(search->currentState(), SearchView::STATE_RECEIPTS);
    QCOMPARE(search->collectionFriends()->count(), 1);
    _ui.tap(buttonPeople);
    QCOMPARE(search->currentState(), SearchView::STATE_FRIENDS);
    QTRY_VERIFY(listPeople->isVisible() && !list->isVisible());
    QVERIFY(buttonReceipt->isEnabled());
    QVERIFY(!buttonPeople->isEnabled());
    SearchFriendRow *julien = nullptr;
    QTRY_VERIFY((julien = personRow(listPeople, QStringLiteral("Julien G."))) != nullptr);
    QCOMPARE(julien->currentState(), SearchFriendRow::STATE_NOTFRIEND);
    QQuickItem *ask = julien->findChild<QQuickItem *>(QStringLiteral("btnFriendship"));
    QVERIFY(ask);
    QCOMPARE(QAccessible::queryAccessibleInterface(ask)->text(QAccessible::Name), QStringLiteral("Ajouter en ami"));
    _ui.tap(ask);
    QTRY_COMPARE_WITH_TIMEOUT(julien->currentState(), SearchFriendRow::STATE_WAITING, 10000);
    QVERIFY(julien->error().isEmpty());

    // "l" finds many: friends, Léa and Nathan who asked Camille, Julien now waiting, never Camille.
    typeQuery(search, QStringLiteral("l"));
    _ui.tapIn(search, QStringLiteral("buttonSearch"));
    QTRY_VERIFY_WITH_TIMEOUT(search->friendsLoaded() && !search->busy(), 10000);
    QCOMPARE(search->currentState(), SearchView::STATE_FRIENDS);
    for (const XUserVoPtr &user : search->collectionFriends()->users())
        QVERIFY(user->id() != camille);
    SearchFriendRow *lea = nullptr;
    QTRY_VERIFY((lea = personRow(listPeople, QStringLiteral("Léa S."))) != nullptr);
    QCOMPARE(lea->currentState(), SearchFriendRow::STATE_ACCEPTING);
    QTRY_VERIFY(personRow(listPeople, QStringLiteral("Lucas B.")));
    QCOMPARE(personRow(listPeople, QStringLiteral("Lucas B."))->currentState(), SearchFriendRow::STATE_FRIEND);
    QTRY_VERIFY(personRow(listPeople, QStringLiteral("Julien G.")));
    QCOMPARE(personRow(listPeople, QStringLiteral("Julien G."))->currentState(), SearchFriendRow::STATE_WAITING);
    QAccessibleInterface *accept = QAccessible::queryAccessibleInterface(
        lea->findChild<QQuickItem *>(QStringLiteral("btnFriendship")));
    QVERIFY(accept && accept->actionInterface());
    QCOMPARE(accept->text(QAccessible::Name), QStringLiteral("Accepter la demande"));
    accept->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE_WITH_TIMEOUT(lea->currentState(), SearchFriendRow::STATE_FRIEND, 10000);
    QVERIFY(lea->error().isEmpty());
    QVERIFY(QMetaObject::invokeMethod(listPeople, "positionViewAtIndex",
                                      Q_ARG(int, int(lea->property("index").toInt())),
                                      Q_ARG(int, 2 /* ListView.Center */)));
    _ui.keep(QStringLiteral("search-people.png"));

    // Back to the recipes of the same search, without a new request; a row opens its recipe.
    const int recipes = search->collectionReceipt()->count();
    QVERIFY(recipes > 0);
    _ui.tap(buttonReceipt);
    QCOMPARE(search->currentState(), SearchView::STATE_RECEIPTS);
    QTRY_VERIFY(list->isVisible());
    QCOMPARE(search->collectionReceipt()->count(), recipes);
    QCOMPARE(search->collectionFriends()->count() > 0, true);
    SearchReceiptRow *row = nullptr;
    QTRY_VERIFY((row = UiSession::rowAt<SearchReceiptRow>(list, 0)) != nullptr);
    const XNodeVoPtr chosen = search->collectionReceipt()->at(0);
    const int before = nav->depth();
    _ui.tap(row);
    QTRY_COMPARE(nav->depth(), before + 1);
    auto *node = qobject_cast<NodeView *>(nav->stack()->currentView());
    QVERIFY(node);
    QCOMPARE(node->objectName(), QStringLiteral("nodeView"));
    QCOMPARE(node->node(), chosen);
    QCOMPARE(nav->findChild<QObject *>(QStringLiteral("labelTitle"))->property("text").toString(),
             QStringLiteral("Node"));

    // The service holds what Camille did: a request waiting at Julien's, an accepted one at Léa's.
    const auto hasCamille = [camille](const std::optional<QList<XFriendVoPtr>> &list, int status) {
        if (!list)
            return false;
        for (const XFriendVoPtr &f : *list) {
            if (f->user() && f->user()->id() == camille && f->status() == status)
                return true;
        }
        return false;
    };
    QVERIFY(hasCamille(friendshipsOf(QStringLiteral("julien@kelvaro.fr")), 0));
    QVERIFY(hasCamille(friendshipsOf(QStringLiteral("lea@kelvaro.fr")), 1));
}

QTEST_MAIN(TestSearchUi)
#include "tst_searchui.moc"
