// The profile screen and its two rows without a window, against a loopback service: the reload
// chain (recipes, then friendships) with refusals that keep the screen's own rows, the detail
// metas and their saves, the avatar from the pickers, the tabs and events, the refresh event
// while active, and the rows' states and actions.
#include "ScreenTestKit.h"

#include "appdatas/AppDatas.h"
#include "appdatas/AppEvents.h"
#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/commun/http/XHttp.h"
#include "orvane/display/services/XLocalisationService.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsNode.h"
#include "orvane/dms/core/XDmsUser.h"
#include "orvane/dms/core/vo/XFriendVo.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "orvane/dms/core/vo/params/XNodeGetParams.h"
#include "platform/fake/FakePhotoPicker.h"
#include "views/navigators/FriendListModel.h"
#include "views/navigators/NodeListModel.h"
#include "views/navigators/ProfilView.h"
#include "views/renderers/FriendRow.h"
#include "views/renderers/PictureLoader.h"
#include "views/renderers/ReceiptRow.h"

#include <QPointer>
#include <QtTest>

#include <memory>

namespace {

using ScreenTest::ids;
using ScreenTest::jpeg;

// Ids are doubles in the value objects, so this is one too and QCOMPARE gets two operands of the
// same type. Where an int is needed, for the XML, it is cast. It must stay equal to the id in
// LOGIN.
constexpr double ME = 7;

// The answer to every sign-in done by init(). The nickname and email here are what opening()
// expects on the screen before any meta has come.
const QByteArray LOGIN = "<result><status>0</status><id>7</id><session>s-7</session><nicename>Camille</nicename>"
                         "<email>demo@kelvaro.fr</email></result>";

// The day is id % 9 + 1, so it stays within 1 to 9 and the "0" written before it always gives two
// digits. For id 31: 31 % 9 = 4, plus 1 is 5, hence 2014-03-05, the date receiptEdit() expects.
QByteArray nodeXml(int id, const QByteArray &alias = "RECEIPTS")
{
    const QByteArray n = QByteArray::number(id);
    return "<Nodes><id>" + n + "</id><title>Recette " + n + "</title><created>2014-03-0" +
        QByteArray::number(id % 9 + 1) + " 10:00:00</created><context><alias>" + alias +
        "</alias></context><context_id>12</context_id></Nodes>";
}

// Keeps the order given, which the tests then compare with the order in the list. An empty list
// makes an accepted answer without records, which is not the same thing as a refusal.
CannedResponse nodes(const QList<int> &ids)
{
    QByteArray xml;
    for (int id : ids)
        xml += nodeXml(id);
    return ScreenTest::listAnswer(xml);
}

// A friendship seen by member 7; the other member (100 + id) has an avatar when `avatar`.
QByteArray friendXml(int id, int status, int user1, int user2, bool avatar = false)
{
    // With user1 = 7 the other member is user2, otherwise user1. It only decides which of the two
    // members carries the avatar meta, since both are always written out.
    const QByteArray other = QByteArray::number(user1 == ME ? user2 : user1);
    auto member = [&](int userId) {
        const QByteArray u = QByteArray::number(userId);
        QByteArray xml = "<id>" + u + "</id><nicename>Membre " + u + "</nicename>";
        // The file is named after the member: user 112 gets a112.jpg, which friendAvatarOnReuse()
        // serves under /img/dms/.
        if (avatar && u == other)
            xml += "<usermetas><meta_name>AVATAR</meta_name><meta_file>a" + u + ".jpg</meta_file></usermetas>";
        return xml;
    };
    return "<Friends><id>" + QByteArray::number(id) + "</id><status>" + QByteArray::number(status) +
        "</status><user1_id>" + QByteArray::number(user1) + "</user1_id><user2_id>" + QByteArray::number(user2) +
        "</user2_id><user1>" + member(user1) + "</user1><user2>" + member(user2) + "</user2></Friends>";
}

// Accepted friendships only, asked by the signed-in member: id 5 gives status 1 between members 7
// and 105. Tests that need a pending one call friendXml() directly.
CannedResponse friends(const QList<int> &ids)
{
    QByteArray xml;
    for (int id : ids)
        xml += friendXml(id, 1, int(ME), 100 + id);
    return ScreenTest::listAnswer(xml);
}

// The value goes into the XML as it is, so a caller that wants markup must pass it escaped, as
// details_data() does with &lt;b&gt;.
QByteArray metaXml(const QByteArray &name, const QByteArray &value, const QByteArray &file = {})
{
    return "<result><status>0</status><Usermeta><id>3</id><meta_name>" + name + "</meta_name><meta_value>" + value +
        "</meta_value><meta_file>" + file + "</meta_file></Usermeta></result>";
}

// The bus events the screen and rows raise, with their data.
struct EventLog
{
    // Listens to the global dispatcher from here on, so a test creates the log after opening the
    // screen and just before the actions it wants to record.
    EventLog()
    {
        for (const QString &type : {AppEvents::EVENT_LOGOUT, AppEvents::EVENT_SHOW_ADD_RECEIPT,
                                    AppEvents::EVENT_SHOW_SEARCH, AppEvents::EVENT_SHOW_EDIT_NEWS,
                                    AppEvents::EVENT_SHOW_EDIT_RECETTES, AppEvents::EVENT_REFRESH_LIST_FRIENDS}) {
            Orvane::eventDispatcher()->addEventListener(type, XListener(this, type.toUtf8(), [this](XEvent &e) {
                                                            // Both lists grow in the same call, so data[i]
                                                            // belongs to events[i].
                                                            events << e.type();
                                                            data << e.data();
                                                        }));
        }
    }
    QStringList events;
    QVariantList data;
};

} // namespace

// QtTest runs init() and cleanup() around each test function, and again around each row of its
// _data table, so every row starts with a fresh kernel and a new sign-in. The loopback server and
// the _metas table are reached through members, so whatever a case leaves standing there has to be
// put back.
class TestProfilView : public ScreenTestKit
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void opening();
    void friendsOnlyAfterRecipes();
    void details_data();
    void details();
    void refusedLists_data();
    void refusedLists();
    void noAnswerStopsTheIndicator_data();
    void noAnswerStopsTheIndicator();
    void reloadDropsOlderAnswers();
    void editMode();
    void saves_data();
    void saves();
    void passwordChange_data();
    void passwordChange();
    void aRefusedHeldPasswordIsTypedInstead();
    void emptyPasswordIsNotSent();
    void lateMetaKeepsASavedLine();
    void tabsAndEvents();
    void refreshWhileActive();
    void removeFriendReloadsBothLists();
    void friendStates_data();
    void friendStates();
    void accept_data();
    void accept();
    void friendAvatarOnReuse();
    void receiptEdit_data();
    void receiptEdit();
    void receiptDelete();
    void avatarPick_data();
    void avatarPick();
    void avatarBeingRead();
    void avatarFromService();

private:
    // Gives a started screen whose two lists have come, with the request log emptied, so a test
    // counts only what it causes itself.
    std::unique_ptr<ProfilView> openedProfile(const CannedResponse &recipes, const CannedResponse &friendships);
    // Hides the kit's function of the same name, so the calls in this class share one length.
    // Tests call it before checking that nothing was sent or changed, to give a late event the
    // time to show up.
    void settle() { ScreenTestKit::settle(40); }

    QHash<QString, QByteArray> _metas; // getusermeta answers by meta name
    // Kept so the handler can be unhooked: by cleanup() after each case, and earlier by
    // lateMetaKeepsASavedLine(), which needs one slow answer instead. Disconnecting a second time
    // does no harm, Qt just returns false.
    QMetaObject::Connection _metaAnswers;
    // This case's fakes, which the kit owns.
    QPointer<FakePhotoPicker> _gallery;
    // QPointer turns null by itself when the kit deletes the fake, so no dangling pointer is
    // carried into the next case.
    QPointer<FakePhotoPicker> _camera;
};

// Runs once for the whole class. What must be new for each case belongs in init().
void TestProfilView::initTestCase()
{
    startUp();
}

// Order matters: the fakes and the service's answers have to be in place before the handshake and
// the sign-in send their requests, and before any test builds a screen.
void TestProfilView::init()
{
    _gallery = useFakeGallery();
    _camera = useFakeCamera();
    resetKernel();
    _metas.clear();
    // One answer per meta name, whatever order the requests come in.
    _metaAnswers = connect(
        &_server, &LoopbackHttpServer::requestRecorded, this, [this](const RecordedRequest &request) {
            // The answer is chosen while the request is being recorded, from the meta name in its
            // form. This relies on the server picking its answer after the signal, and it lets
            // four requests for the same operation get four different bodies.
            if (request.operation == QStringLiteral("getusermeta")) {
                // A name missing from _metas gets an accepted answer with an empty Usermeta, which
                // is how an unset detail looks. A test therefore inserts only the metas it cares
                // about.
                const QByteArray body = _metas.value(request.formValue(QStringLiteral("meta_name")),
                                                     "<result><status>0</status><Usermeta/></result>");
                _server.answer(QStringLiteral("getusermeta"), LoopbackHttpServer::xml(body));
            }
        });
    // answer() sets a standing reply, used as often as the operation is asked; enqueue(), used in
    // the tests, adds replies that are taken once each, in order. These defaults accept every
    // save, and a test overrides the ones it wants refused.
    _server.answer(QStringLiteral("login"), LOGIN);
    _server.answer(QStringLiteral("setusermeta"), LoopbackHttpServer::statusElement(0));
    _server.answer(QStringLiteral("setnicename"), LoopbackHttpServer::statusElement(0));
    _server.answer(QStringLiteral("setpassword"), LoopbackHttpServer::statusElement(0));
    _server.answer(QStringLiteral("delNode"), LoopbackHttpServer::statusElement(0));
    shakeHands({QStringLiteral("NEWS"), QStringLiteral("RECEIPTS")});
    // The password given here becomes the one the user service holds, and so the current_password
    // expected when a password change is sent.
    signIn(QStringLiteral("demo@kelvaro.fr"), QStringLiteral("kelvaro-demo"));
    QCOMPARE(Orvane::dms()->user()->id(), ME);
    // Cache and options are static and outlive a case. Left alone, a photo from one avatarPick()
    // row or a password saved by saves() would be found by the next case.
    AppDatas::cache.clear();
    AppDatas::options = OptionsVo();
}

void TestProfilView::cleanup()
{
    // Lets answers still under way arrive while the kernel exists, before it is torn down.
    settle();
    // The server lives as long as the test object, so without this each init() would add one more
    // handler to it.
    disconnect(_metaAnswers);
    tearDownKernel();
}

// Queues one answer per list, starts the screen and waits for the chain to end. The answers are
// used up by this first load, so a test that reloads afterwards must supply new ones.
std::unique_ptr<ProfilView> TestProfilView::openedProfile(const CannedResponse &recipes,
                                                          const CannedResponse &friendships)
{
    _server.enqueue(QStringLiteral("nodes"), recipes);
    _server.enqueue(QStringLiteral("getfriend"), friendships);
    auto profile = std::make_unique<ProfilView>();
    profile->start();
    // A timeout only warns: QVERIFY returns without a value and cannot be used in a function that
    // returns one. The test then goes on with a screen still loading and fails in its own checks.
    if (!QTest::qWaitFor([&] { return !profile->busy(); }, 5000))
        qWarning("the lists never came");
    settle();
    // Comes after settle() so that late requests from the opening are dropped as well. Checks such
    // as the single request in saves() count from zero here.
    _server.clearRequests();
    return profile;
}

// Follows a whole opening without the helper, because it looks at the states before start(), right
// after it and at the end.
void TestProfilView::opening()
{
    _metas.insert(QStringLiteral("DATE"), metaXml("DATE", "12/04/1990"));
    _metas.insert(QStringLiteral("ADRESSE"), metaXml("ADRESSE", "3 rue des Lilas, Lyon"));
    _server.answer(QStringLiteral("nodes"), nodes({31, 30}));
    _server.answer(QStringLiteral("getfriend"), friends({5}));

    ProfilView profile;
    // The nickname the service gave at sign-in, before anything is asked.
    QCOMPARE(profile.labelNicename(), QStringLiteral("Camille"));
    QCOMPARE(profile.inputNicename(), QStringLiteral("Camille"));
    QCOMPARE(profile.email(), QStringLiteral("demo@kelvaro.fr"));
    QCOMPARE(profile.currentState(), ProfilView::STATE_RECEIPTS);
    QCOMPARE(profile.editing(), QString());
    QVERIFY(profile.avatarSource().isEmpty());

    profile.start();
    // Read before the event loop has run again, so start() itself must raise both flags and not
    // wait for the first answer.
    QVERIFY(profile.busy());
    QVERIFY(profile.loadingReceipts());
    QTRY_VERIFY(!profile.busy());
    profile.start(); // once only
    settle();

    // The rows keep the order of the answer, 31 before 30; they are not sorted by id.
    QCOMPARE(ids(profile.receipts()->nodes()), (QList<double>{31, 30}));
    QCOMPARE(ids(profile.friends()->friends()), QList<double>{5});
    QCOMPARE(profile.message(), QString());

    // The recipes query: the member's own, every other field at its default.
    const RecordedRequest query = _server.lastRequest(QStringLiteral("nodes"));
    // One query although start() was called twice. The list of exactly four metas below confirms
    // the same for the details.
    QCOMPARE(_server.count(QStringLiteral("nodes")), 1);
    QCOMPARE(query.formValue(QStringLiteral("context_id")), QStringLiteral("[12]"));
    // The recipes are asked for with the member's real id, while the friendships and the metas are
    // sent with user_id -1. A change that makes them alike would fail here.
    QCOMPARE(query.formValue(QStringLiteral("user_id")), QStringLiteral("7"));
    QCOMPARE(query.formValue(QStringLiteral("row")), QStringLiteral("-1"));
    QCOMPARE(query.formValue(QStringLiteral("id")), QStringLiteral("-1"));
    QCOMPARE(query.formValue(QStringLiteral("scope")), QString());
    QCOMPARE(query.formValue(QStringLiteral("title")), QString());
    QCOMPARE(_server.lastRequest(QStringLiteral("getfriend")).formValue(QStringLiteral("user_id")),
             QStringLiteral("-1"));

    // The four metas, each of the signed-in member.
    QStringList asked;
    for (const RecordedRequest &r : _server.requests(QStringLiteral("getusermeta"))) {
        asked << r.formValue(QStringLiteral("meta_name"));
        QCOMPARE(r.formValue(QStringLiteral("user_id")), QStringLiteral("-1"));
    }
    // The order in which the four requests arrive is not part of the contract, so the names are
    // sorted before they are compared.
    asked.sort();
    QCOMPARE(asked,
             (QStringList{QStringLiteral("ADRESSE"), QStringLiteral("AVATAR"), QStringLiteral("DATE"),
                          QStringLiteral("SEXE")}));
    // One answer fills both the text shown and the text of the input, so a line opened for editing
    // starts from the present value.
    QCOMPARE(profile.labelDate(), QStringLiteral("12/04/1990"));
    QCOMPARE(profile.inputDate(), QStringLiteral("12/04/1990"));
    QCOMPARE(profile.labelAdresse(), QStringLiteral("3 rue des Lilas, Lyon"));
    QCOMPARE(profile.inputAdresse(), QStringLiteral("3 rue des Lilas, Lyon"));
    // No SEXE meta and no avatar: empty line, default picture.
    QCOMPARE(profile.labelSexe(), QString());
    QCOMPARE(profile.inputSexe(), QString());
    QVERIFY(profile.avatarSource().isEmpty());
}

// Shows that the second request waits for the first answer. Both answers are delayed, which opens
// two windows in which the state between the steps can be seen.
void TestProfilView::friendsOnlyAfterRecipes()
{
    CannedResponse slow = nodes({4});
    slow.delayMs = 300;
    _server.enqueue(QStringLiteral("nodes"), slow);
    CannedResponse slowFriends = friends({1, 2});
    // Without this delay the friendships could arrive between two polls, and the check that the
    // screen is still busy after the recipes would fail by chance.
    slowFriends.delayMs = 200;
    _server.enqueue(QStringLiteral("getfriend"), slowFriends);
    ProfilView profile;
    profile.start();
    QVERIFY(_server.waitForRequests(5)); // nodes and the four metas
    // 150 ms is well inside the 300 ms the recipes are held back, so a request for friendships
    // sent too early would already be counted.
    QTest::qWait(150);
    QCOMPARE(_server.count(QStringLiteral("getfriend")), 0);
    QVERIFY(profile.loadingReceipts());
    QTRY_VERIFY(!profile.loadingReceipts());
    QCOMPARE(ids(profile.receipts()->nodes()), QList<double>{4});
    // loadingReceipts() covers the first step only, busy() the whole chain: here the first is
    // already false and the second still true.
    QVERIFY(profile.busy()); // the friendships now
    QTRY_VERIFY(!profile.busy());
    QCOMPARE(_server.count(QStringLiteral("getfriend")), 1);
    QCOMPARE(ids(profile.friends()->friends()), (QList<double>{1, 2}));
}

// Detail values are free text, shown as they came.
void TestProfilView::details_data()
{
    // The raw answer to the SEXE meta and the text the line must show for it.
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("shown");
    QTest::newRow("a value") << metaXml("SEXE", "Femme") << QStringLiteral("Femme");
    // The answer carries escaped markup and the UTF-8 bytes F0 9F 98 80. After parsing, the line
    // holds literal tags and the one character U+1F600, neither stripped nor escaped again.
    QTest::newRow("markup and emoji") << metaXml("SEXE", "&lt;b&gt;H&lt;/b&gt; \xF0\x9F\x98\x80")
                                      << QStringLiteral("<b>H</b> \U0001F600");
    // Unset, refused and broken answers all end the same way, as an empty line.
    QTest::newRow("unset") << QByteArray("<result><status>0</status><Usermeta/></result>") << QString();
    QTest::newRow("refused") << QByteArray("<result><status>4</status></result>") << QString();
    QTest::newRow("broken") << QByteArray("<result><Usermeta>") << QString();
}

void TestProfilView::details()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, shown);
    // Must come before the screen is opened, since start() asks for the metas at once.
    _metas.insert(QStringLiteral("SEXE"), answer);
    auto profile = openedProfile(nodes({}), friends({}));
    // Polled because openedProfile() waits for the two lists, not for the metas.
    QTRY_COMPARE(profile->labelSexe(), shown);
    QCOMPARE(profile->inputSexe(), shown);
    // DATE was answered as unset, so this shows that the SEXE value landed on its own line only.
    QCOMPARE(profile->labelDate(), QString());
}

// A refused list never shows another query's posts: the screen's own rows come back.
void TestProfilView::refusedLists_data()
{
    // Each row gives the two list answers, the ids that must be shown afterwards and the message
    // key, empty when no message is expected. On a reload the screen starts with recipes 21, 20
    // and friendships 1, 2.
    QTest::addColumn<bool>("firstLoad");
    QTest::addColumn<CannedResponse>("recipes");
    QTest::addColumn<CannedResponse>("friendships");
    QTest::addColumn<QList<double>>("recipeIds");
    QTest::addColumn<QList<double>>("friendIds");
    QTest::addColumn<QString>("messageKey");

    const CannedResponse refused = LoopbackHttpServer::statusElement(3);
    const QList<double> none;
    // A refusal of the recipes does not stop the chain: the friendships are still asked for, and
    // id 8 is shown.
    QTest::newRow("first load, recipes refused")
        << true << refused << friends({8}) << none << QList<double>{8} << QStringLiteral("profil_receipts_error");
    QTest::newRow("first load, friends refused")
        << true << nodes({40}) << refused << QList<double>{40} << none << QStringLiteral("profil_friends_error");
    QTest::newRow("first load, broken answer") << true << LoopbackHttpServer::brokenXml() << friends({}) << none << none
                                               << QStringLiteral("profil_receipts_error");
    // The two lists are judged separately: the refused recipes go back to 21, 20 while the
    // friendships move from 1, 2 to the new 8.
    QTest::newRow("reload, recipes refused") << false << refused << friends({8}) << (QList<double>{21, 20})
                                             << QList<double>{8} << QStringLiteral("profil_receipts_error");
    // With two refusals the message of the first one stays; the friendships' error does not
    // replace it.
    QTest::newRow("reload, both refused") << false << refused << refused << (QList<double>{21, 20})
                                          << (QList<double>{1, 2}) << QStringLiteral("profil_receipts_error");
    QTest::newRow("reload, friends refused") << false << nodes({22}) << refused << QList<double>{22}
                                             << (QList<double>{1, 2}) << QStringLiteral("profil_friends_error");
    // An accepted empty list is a result, so the old rows must go. Restoring them whenever the new
    // list is empty would break this row.
    QTest::newRow("reload, empty lists are lists") << false << nodes({}) << friends({}) << none << none << QString();
}

void TestProfilView::refusedLists()
{
    QFETCH(bool, firstLoad);
    QFETCH(CannedResponse, recipes);
    QFETCH(CannedResponse, friendships);
    QFETCH(QList<double>, recipeIds);
    QFETCH(QList<double>, friendIds);
    QFETCH(QString, messageKey);

    std::unique_ptr<ProfilView> profile;
    if (firstLoad) {
        // Built but not started, so that the other screen's query below comes before this screen's
        // first load.
        profile = std::make_unique<ProfilView>();
    } else {
        profile = openedProfile(nodes({21, 20}), friends({1, 2}));
        QCOMPARE(profile->receipts()->count(), 2);
    }
    // Another screen's query since: the kit now keeps its posts and friendships.
    _server.enqueue(QStringLiteral("nodes"), nodes({90, 91, 92}));
    _server.enqueue(QStringLiteral("getfriend"), friends({77}));
    bool other = false;
    // The second call is made inside the first one's callback, so `other` becomes true only when
    // both have been answered. The kit then holds recipes 90 to 92 and friendship 77, none of
    // which may appear on the screen.
    Orvane::dms()->node()->get(XNodeGetParams(QStringLiteral("NEWS")), [&](const auto &) {
        Orvane::dms()->user()->getFriend(42, [&](const auto &) { other = true; });
    });
    // Must be over before the tested answers are queued; otherwise this query could take the
    // replies meant for the screen.
    QTRY_VERIFY(other);

    _server.enqueue(QStringLiteral("nodes"), recipes);
    _server.enqueue(QStringLiteral("getfriend"), friendships);
    if (firstLoad)
        profile->start();
    else
        profile->reloadLists();
    // Checked without returning to the event loop, so the reload has to set busy and empty the
    // recipes in the call itself.
    QVERIFY(profile->busy());
    QVERIFY(profile->receipts()->isEmpty()); // emptied first
    QTRY_VERIFY(!profile->busy());
    settle();
    QCOMPARE(ids(profile->receipts()->nodes()), recipeIds);
    QCOMPARE(ids(profile->friends()->friends()), friendIds);
    QCOMPARE(profile->message(), messageKey.isEmpty() ? QString() : Orvane::localisation()->r(messageKey));
    // A text missing from the language file would leave the bare key on both sides of the
    // comparison above, which would then pass. This catches it.
    QVERIFY(!profile->message().startsWith(QStringLiteral("profil_")));
}

void TestProfilView::noAnswerStopsTheIndicator_data()
{
    // Two ways of getting no usable answer, a dropped connection and status 100, each tried at
    // both steps of the chain.
    QTest::addColumn<bool>("onRecipes");
    QTest::addColumn<CannedResponse>("response");
    QTest::newRow("recipes: no answer") << true << LoopbackHttpServer::dropConnection();
    QTest::newRow("recipes: session lost") << true << LoopbackHttpServer::statusElement(100);
    QTest::newRow("friends: no answer") << false << LoopbackHttpServer::dropConnection();
    QTest::newRow("friends: session lost") << false << LoopbackHttpServer::statusElement(100);
}

// Differs from a refusal: when the recipes get no answer the chain ends there, instead of going on
// to the friendships.
void TestProfilView::noAnswerStopsTheIndicator()
{
    QFETCH(bool, onRecipes);
    QFETCH(CannedResponse, response);
    auto profile = openedProfile(nodes({21, 20}), friends({1, 2}));
    _server.enqueue(QStringLiteral("nodes"), onRecipes ? response : nodes({23}));
    // In the recipes rows friends({3}) is bait. If the chain went on it would be shown, but the
    // test expects the friendships to stay 1, 2.
    _server.enqueue(QStringLiteral("getfriend"), onRecipes ? friends({3}) : response);
    // The queued drop is used up by the first attempt. Without this default the repeated request
    // would get another reply, and the case would no longer be one without an answer.
    _server.setDefaultResponse(LoopbackHttpServer::dropConnection()); // Qt's client asks again once
    profile->reloadLists();
    QVERIFY(profile->busy());
    QTRY_VERIFY(!profile->busy());
    settle();
    // The default belongs to the server, which later cases share, so it is put back to 404.
    _server.setDefaultResponse(LoopbackHttpServer::httpError(404));
    // Nothing lost: what the screen had, or what came.
    QCOMPARE(ids(profile->receipts()->nodes()), onRecipes ? (QList<double>{21, 20}) : QList<double>{23});
    QCOMPARE(ids(profile->friends()->friends()), (QList<double>{1, 2}));
}

// Two reloads overlap and the older answer arrives last. It must neither replace the newer rows
// nor start a request for friendships of its own.
void TestProfilView::reloadDropsOlderAnswers()
{
    auto profile = openedProfile(nodes({1}), friends({}));
    CannedResponse slow = nodes({50});
    slow.delayMs = 300;
    _server.enqueue(QStringLiteral("nodes"), slow);
    _server.enqueue(QStringLiteral("nodes"), nodes({60}));
    _server.answer(QStringLiteral("getfriend"), friends({9}));
    profile->reloadLists();
    // Waits until the first request has reached the server, so that it takes the slow answer with
    // 50 and the second reload gets 60. Sent together, the two could be served the other way
    // round.
    QVERIFY(_server.waitForRequests(1));
    profile->reloadLists(); // a second refresh before the first came back
    // Longer than the 300 ms delay, so the outdated answer has come back by the time the rows are
    // checked.
    QTest::qWait(500);
    QTRY_VERIFY(!profile->busy());
    QCOMPARE(ids(profile->receipts()->nodes()), QList<double>{60});
    QCOMPARE(ids(profile->friends()->friends()), QList<double>{9});
    // Two chains were started but only one may reach its second step.
    QCOMPARE(_server.count(QStringLiteral("getfriend")), 1);
}

void TestProfilView::editMode()
{
    auto profile = openedProfile(nodes({}), friends({}));
    QSignalSpy editing(profile.get(), &ProfilView::editingChanged);
    profile->editLine(ProfilView::LINE_ADRESSE);
    QCOMPARE(profile->editing(), ProfilView::LINE_ADRESSE);
    profile->setInputAdresse(QStringLiteral("typed, not saved"));
    // Another line closes the address line without sending anything.
    profile->editLine(ProfilView::LINE_DATE);
    QCOMPARE(profile->editing(), ProfilView::LINE_DATE);
    // Moving from one line to another is a single change: one signal for opening the address, one
    // for going to the date, and none for an empty state in between.
    QCOMPARE(editing.count(), 2);
    settle();
    QCOMPARE(_server.count(QStringLiteral("setusermeta")), 0);
    // The typed text stayed in the input; the label changes only on a save.
    QCOMPARE(profile->labelAdresse(), QString());
    profile->editLine(QStringLiteral("nope")); // not a line: nothing changes
    QCOMPARE(profile->editing(), ProfilView::LINE_DATE);
    profile->saveLine(ProfilView::LINE_DATE);
    QCOMPARE(profile->editing(), QString());
}

void TestProfilView::saves_data()
{
    // The line to edit, the text typed and the operation expected to carry it. Details go out as
    // metas, while the nickname and the password have operations of their own.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("metaName"); // "" for nickname and password

    // Covers what a form encoder or an XML layer could spoil: angle brackets, an ampersand, spaces
    // and a character outside the basic plane.
    const QString markup = QStringLiteral("<i>Alex</i> & co \U0001F600");
    // The screen sets no length limit, and the whole text must arrive at the service.
    const QString huge(100000, QLatin1Char('x'));
    QTest::newRow("sex") << ProfilView::LINE_SEXE << QStringLiteral("Homme") << QStringLiteral("setusermeta")
                         << QStringLiteral("SEXE");
    QTest::newRow("address, markup") << ProfilView::LINE_ADRESSE << markup << QStringLiteral("setusermeta")
                                     << QStringLiteral("ADRESSE");
    QTest::newRow("date, 100000 characters")
        << ProfilView::LINE_DATE << huge << QStringLiteral("setusermeta") << QStringLiteral("DATE");
    // The date is free text as well: nothing is checked or reformatted before it is sent.
    QTest::newRow("date, not a date") << ProfilView::LINE_DATE << QStringLiteral("bientôt")
                                      << QStringLiteral("setusermeta") << QStringLiteral("DATE");
    QTest::newRow("nickname") << ProfilView::LINE_NICENAME << markup << QStringLiteral("setnicename") << QString();
    QTest::newRow("password") << ProfilView::LINE_PASSWORD << QStringLiteral("n0uveau & <secret>")
                              << QStringLiteral("setpassword") << QString();
}

// Tries the same edit and save on every line. Text lines change at once and stay changed though
// the service refuses them; only the password goes back and tells the member.
void TestProfilView::saves()
{
    QFETCH(QString, line);
    QFETCH(QString, typed);
    QFETCH(QString, operation);
    QFETCH(QString, metaName);
    // A saved sign-in is put in place so the password row can show that a refused change leaves it
    // alone.
    AppDatas::options.username = QStringLiteral("demo@kelvaro.fr");
    AppDatas::options.password = QStringLiteral("kelvaro-demo");
    // A service that refuses every save: the labels change all the same.
    for (const char *op : {"setusermeta", "setnicename", "setpassword"})
        _server.answer(QString::fromLatin1(op), LoopbackHttpServer::statusElement(5));
    auto profile = openedProfile(nodes({}), friends({}));

    profile->editLine(line);
    // The property is found by name: a line's constant must equal the lower-case rest of it, so
    // "adresse" selects inputAdresse. With no match nothing is typed, and the comparisons further
    // down fail.
    const char *inputs[] = {"inputNicename", "inputPassword", "inputDate", "inputAdresse", "inputSexe"};
    for (const char *input : inputs) {
        if (QString::fromLatin1(input).toLower() == QStringLiteral("input") + line)
            QVERIFY(profile->setProperty(input, typed));
    }
    profile->saveLine(line);
    QCOMPARE(profile->editing(), QString());
    // At once, before any answer.
    if (line == ProfilView::LINE_SEXE)
        QCOMPARE(profile->labelSexe(), typed);
    else if (line == ProfilView::LINE_ADRESSE)
        QCOMPARE(profile->labelAdresse(), typed);
    else if (line == ProfilView::LINE_DATE)
        QCOMPARE(profile->labelDate(), typed);
    else if (line == ProfilView::LINE_NICENAME)
        QCOMPARE(profile->labelNicename(), typed);

    QTRY_COMPARE(_server.count(operation), 1);
    const RecordedRequest sent = _server.lastRequest(operation);
    if (!metaName.isEmpty()) {
        QCOMPARE(sent.formValue(QStringLiteral("meta_name")), metaName);
        QCOMPARE(sent.formValue(QStringLiteral("meta_value")), typed);
        // Text details leave base64 empty; that field carries the picture when an avatar is sent.
        QCOMPARE(sent.formValue(QStringLiteral("base64")), QString());
        QCOMPARE(sent.formValue(QStringLiteral("user_id")), QStringLiteral("-1"));
    } else if (line == ProfilView::LINE_NICENAME) {
        QCOMPARE(sent.formValue(QStringLiteral("nicename")), typed);
        // The nickname held by the user service follows the typed one too, although the answer was
        // status 5.
        QCOMPARE(Orvane::dms()->user()->nicename(), typed);
    } else {
        QCOMPARE(sent.formValue(QStringLiteral("password")), typed);
        QCOMPARE(sent.formValue(QStringLiteral("current_password")), QStringLiteral("kelvaro-demo"));
        // Refused: the password held and the saved sign-in keep what they had, and so does the label.
        QCOMPARE(AppDatas::options.password, QStringLiteral("kelvaro-demo"));
        QCOMPARE(profile->passwordMask(), ProfilView::PASSWORD_MASK);
    }
    settle();
    // Counts requests of all operations, which works because openedProfile() emptied the log.
    QCOMPARE(_server.requests().size(), 1); // the one save, nothing else
    if (line == ProfilView::LINE_PASSWORD) {
        // The one save that is told when refused: the line opens again with what was typed.
        QCOMPARE(Orvane::dms()->user()->password(), QStringLiteral("kelvaro-demo"));
        QCOMPARE(profile->message(), Orvane::localisation()->r(QStringLiteral("profil_password_failed")));
        QCOMPARE(profile->editing(), ProfilView::LINE_PASSWORD);
        QCOMPARE(profile->inputPassword(), typed);
    } else {
        // A refused nickname or detail is not reported to the member.
        QCOMPARE(profile->message(), QString());
    }
}

void TestProfilView::passwordChange_data()
{
    QTest::addColumn<QString>("held");        // the password the user service holds
    QTest::addColumn<QString>("current");     // typed in the current-password field
    QTest::addColumn<int>("status");          // the service's answer; -1: nothing is sent
    QTest::addColumn<QString>("sentCurrent"); // current_password sent
    QTest::addColumn<QString>("message");     // key of the message afterwards, "" for none
    QTest::addColumn<bool>("asks");           // the current-password field shows afterwards
    const QString held = QStringLiteral("kelvaro-demo");
    QTest::newRow("taken, with the password held") << held << "" << 0 << held << "" << false;
    // Status 16 means the current password was not accepted, so the screen must begin to ask for
    // it.
    QTest::newRow("the held one refused: asked for") << held << "" << 16 << held << "profil_password_refused" << true;
    // Status 15 is a refusal of another kind: the member is told, but the field for the current
    // password does not appear.
    QTest::newRow("too many attempts") << held << "" << 15 << held << "toomanyattempts" << false;
    QTest::newRow("none held: the typed one goes") << "" << "actuel" << 0 << "actuel" << "" << false;
    // Caught before sending: with no current password from either source there is only the
    // message, and the field stays in view.
    QTest::newRow("none held, none typed: nothing sent") << "" << "" << -1 << "" << "profil_password_current_empty"
                                                         << true;
}

// The service changes the password only with the current one: the one held from the sign-in,
// or the one typed when none is held or it was refused. The held one changes on success only.
void TestProfilView::passwordChange()
{
    // One change of password per row, from the password held and the one typed to what is sent,
    // what is held afterwards and which fields stay open.
    QFETCH(QString, held);
    QFETCH(QString, current);
    QFETCH(int, status);
    QFETCH(QString, sentCurrent);
    QFETCH(QString, message);
    QFETCH(bool, asks);
    // Set before the screen is built, because needsCurrentPassword() has to be right from the
    // start: true when nothing is held.
    Orvane::dms()->user()->setPasswordValue(held);
    // The row with -1 keeps the accepting answer from init(), so a request sent by mistake would
    // be counted and would also change the password held.
    if (status >= 0)
        _server.answer(QStringLiteral("setpassword"), LoopbackHttpServer::statusElement(status));
    auto profile = openedProfile(nodes({}), friends({}));
    QCOMPARE(profile->needsCurrentPassword(), held.isEmpty());
    QSignalSpy asked(profile.get(), &ProfilView::needsCurrentPasswordChanged);
    profile->editLine(ProfilView::LINE_PASSWORD);
    profile->setInputPassword(QStringLiteral("nouveau"));
    profile->setInputCurrentPassword(current);
    profile->saveLine(ProfilView::LINE_PASSWORD);
    settle();
    if (status < 0) {
        QCOMPARE(_server.count(QStringLiteral("setpassword")), 0);
    } else {
        QTRY_COMPARE(_server.count(QStringLiteral("setpassword")), 1);
        const RecordedRequest sent = _server.lastRequest(QStringLiteral("setpassword"));
        QCOMPARE(sent.formValue(QStringLiteral("password")), QStringLiteral("nouveau"));
        QCOMPARE(sent.formValue(QStringLiteral("current_password")), sentCurrent);
        settle();
    }
    QCOMPARE(Orvane::dms()->user()->password(), status == 0 ? QStringLiteral("nouveau") : held);
    QCOMPARE(profile->message(), message.isEmpty() ? QString() : Orvane::localisation()->r(message));
    QCOMPARE(profile->needsCurrentPassword(), asks);
    // The signal must come exactly when the flag ends differently from how it began. With a
    // password held and status 16 it goes from false to true, so the spy has entries; with status
    // 15 it stays false and the spy is empty.
    QCOMPARE(asked.isEmpty(), asks == held.isEmpty());
    // Done, every line is back in view mode and the typed texts are gone; refused, the line is
    // open again with them (but a current password that was refused).
    QCOMPARE(profile->editing(), status == 0 ? QString() : ProfilView::LINE_PASSWORD);
    QCOMPARE(profile->inputPassword(), status == 0 ? QString() : QStringLiteral("nouveau"));
    // After status 16 the typed current password is cleared, as it is of no more use. After status
    // 15 or an empty field it is kept as it was.
    QCOMPARE(profile->inputCurrentPassword(), status == 0 || status == 16 ? QString() : current);
    // init() left no saved password in the options, and even a successful change does not write
    // one there.
    QCOMPARE(AppDatas::options.password, QString());
}

// Once the held password was refused, the one typed goes instead, and success ends the asking.
void TestProfilView::aRefusedHeldPasswordIsTypedInstead()
{
    // Taken in order: the first save is refused with 16, the second accepted.
    _server.enqueue(QStringLiteral("setpassword"), LoopbackHttpServer::statusElement(16));
    _server.enqueue(QStringLiteral("setpassword"), LoopbackHttpServer::statusElement(0));
    auto profile = openedProfile(nodes({}), friends({}));
    profile->editLine(ProfilView::LINE_PASSWORD);
    profile->setInputPassword(QStringLiteral("nouveau"));
    profile->saveLine(ProfilView::LINE_PASSWORD);
    QTRY_VERIFY(profile->needsCurrentPassword());
    QCOMPARE(profile->editing(), ProfilView::LINE_PASSWORD);
    profile->setInputCurrentPassword(QStringLiteral("le vrai"));
    // The new password is not typed again: the refused line kept "nouveau", and the password held
    // at the end shows that it was sent the second time.
    profile->saveLine(ProfilView::LINE_PASSWORD);
    QTRY_COMPARE(_server.count(QStringLiteral("setpassword")), 2);
    QCOMPARE(_server.lastRequest(QStringLiteral("setpassword")).formValue(QStringLiteral("current_password")),
             QStringLiteral("le vrai"));
    QTRY_VERIFY(!profile->needsCurrentPassword());
    QCOMPARE(Orvane::dms()->user()->password(), QStringLiteral("nouveau"));
    QCOMPARE(profile->message(), QString());
    QCOMPARE(profile->editing(), QString());
}

// An empty entry is stopped on the screen. Unlike a refusal by the service it closes the line, and
// the password held stays.
void TestProfilView::emptyPasswordIsNotSent()
{
    auto profile = openedProfile(nodes({}), friends({}));
    profile->editLine(ProfilView::LINE_PASSWORD);
    profile->saveLine(ProfilView::LINE_PASSWORD);
    QCOMPARE(profile->editing(), QString());
    QCOMPARE(profile->message(), Orvane::localisation()->r(QStringLiteral("profil_password_empty")));
    settle();
    QCOMPARE(_server.count(QStringLiteral("setpassword")), 0);
    QCOMPARE(Orvane::dms()->user()->password(), QStringLiteral("kelvaro-demo"));
}

void TestProfilView::lateMetaKeepsASavedLine()
{
    // The body names ADRESSE but is served for all four metas. The last check finds "ancienne" on
    // the SEXE line, so an answer is tied to the request it belongs to and not to the name inside
    // it.
    CannedResponse slowMeta = LoopbackHttpServer::xml(metaXml("ADRESSE", "ancienne"));
    _server.answer(QStringLiteral("nodes"), nodes({}));
    _server.answer(QStringLiteral("getfriend"), friends({}));
    // Every meta answer waits (the same one for each name): the member saves the address first.
    disconnect(_metaAnswers);
    // The usual handler had to be unhooked first, since it would replace this slow answer at each
    // request.
    slowMeta.delayMs = 300;
    _server.answer(QStringLiteral("getusermeta"), slowMeta);
    // Built directly, because openedProfile() waits after the lists and would use up time in which
    // the save has to come before the metas.
    ProfilView profile;
    profile.start();
    profile.editLine(ProfilView::LINE_ADRESSE);
    profile.setInputAdresse(QStringLiteral("nouvelle"));
    profile.saveLine(ProfilView::LINE_ADRESSE);
    QTRY_COMPARE(_server.count(QStringLiteral("getusermeta")), 4);
    // Gives the answers, delayed by 300 ms, time to arrive and, if the rule were broken, to
    // overwrite the address.
    QTest::qWait(500);
    QCOMPARE(profile.labelAdresse(), QStringLiteral("nouvelle"));
    QCOMPARE(profile.inputAdresse(), QStringLiteral("nouvelle"));
    // An untouched line takes its answer.
    QCOMPARE(profile.labelSexe(), QStringLiteral("ancienne"));
}

void TestProfilView::tabsAndEvents()
{
    auto profile = openedProfile(nodes({}), friends({}));
    // Created after the opening, so that just the three actions below are recorded.
    EventLog log;
    QSignalSpy state(profile.get(), &ProfilView::currentStateChanged);
    profile->showReceipts(); // the tab shown: nothing
    QCOMPARE(state.count(), 0);
    profile->showFriends();
    QCOMPARE(profile->currentState(), ProfilView::STATE_FRIENDS);
    profile->showFriends();
    // One signal for two calls: asking for the tab already shown changes nothing.
    QCOMPARE(state.count(), 1);
    profile->showReceipts();
    QCOMPARE(profile->currentState(), ProfilView::STATE_RECEIPTS);

    profile->addRecipe();
    profile->addFriends();
    profile->logout();
    QCOMPARE(log.events,
             (QStringList{AppEvents::EVENT_SHOW_ADD_RECEIPT, AppEvents::EVENT_SHOW_SEARCH, AppEvents::EVENT_LOGOUT}));
    // These three events carry no data; an invalid QVariant is how that shows.
    for (const QVariant &data : log.data)
        QVERIFY(!data.isValid());
    settle();
    QVERIFY(_server.requests().isEmpty()); // the navigator signs out, not the screen
}

// The refresh event is global, so the screen reacts only between setListening(true) and
// setListening(false). The number of recipes queries tells whether it did.
void TestProfilView::refreshWhileActive()
{
    auto profile = openedProfile(nodes({1}), friends({}));
    // Standing answers, so a reload that should not have happened would succeed and be counted
    // instead of failing unnoticed.
    _server.answer(QStringLiteral("nodes"), nodes({2}));
    _server.answer(QStringLiteral("getfriend"), friends({}));
    // Not active: the event is another screen's business.
    Orvane::eventDispatcher()->dispatchEvent(AppEvents::EVENT_REFRESH_LIST_FRIENDS);
    settle();
    QCOMPARE(_server.count(QStringLiteral("nodes")), 0);

    profile->setListening(true);
    QVERIFY(profile->isListening());
    Orvane::eventDispatcher()->dispatchEvent(AppEvents::EVENT_REFRESH_LIST_FRIENDS);
    // The event is delivered within dispatchEvent(), so the reload has already begun here.
    QVERIFY(profile->busy());
    QTRY_VERIFY(!profile->busy());
    QCOMPARE(ids(profile->receipts()->nodes()), QList<double>{2});
    QCOMPARE(_server.count(QStringLiteral("nodes")), 1);

    profile->setListening(false);
    Orvane::eventDispatcher()->dispatchEvent(AppEvents::EVENT_REFRESH_LIST_FRIENDS);
    settle();
    QCOMPARE(_server.count(QStringLiteral("nodes")), 1);

    // A screen that is gone hears nothing.
    profile->setListening(true);
    // Destroyed while still listening. The screen has to leave the dispatcher as it goes, or the
    // next event would call into a deleted object.
    profile.reset();
    Orvane::eventDispatcher()->dispatchEvent(AppEvents::EVENT_REFRESH_LIST_FRIENDS);
    settle();
    QCOMPARE(_server.count(QStringLiteral("nodes")), 1);
}

// The row is given only a friendship and no link to the screen. The screen has to be listening for
// the removal to make it reload.
void TestProfilView::removeFriendReloadsBothLists()
{
    auto profile = openedProfile(nodes({11, 10}), friends({1, 2}));
    profile->setListening(true);
    FriendRow row;
    row.setFriendship(profile->friends()->at(0));

    CannedResponse later = LoopbackHttpServer::statusElement(0);
    // Leaves time to see that confirming alone does not reload; the reload begins when the answer
    // to the removal is there.
    later.delayMs = 100;
    _server.answer(QStringLiteral("delfriend"), later);
    CannedResponse slowNodes = nodes({11, 10});
    // Holds the recipes long enough to look at the state in which both lists are empty and the
    // friendships have not been asked for yet.
    slowNodes.delayMs = 150;
    _server.enqueue(QStringLiteral("nodes"), slowNodes);
    _server.enqueue(QStringLiteral("getfriend"), friends({2}));
    // Asked first, by the other member's name; a cancel sends nothing.
    QVERIFY(!row.name().isEmpty());
    QCOMPARE(row.askRemove(), QStringLiteral("Supprimer « %1 » ?").arg(row.name()));
    row.cancelRemove();
    // The cancel took back the question, so this confirm has nothing to act on.
    row.confirmRemove();
    settle();
    QCOMPARE(_server.count(QStringLiteral("delfriend")), 0);
    row.askRemove();
    row.confirmRemove();
    row.confirmRemove(); // one request per question
    QVERIFY(!profile->busy()); // nothing until the answer
    QTRY_VERIFY(profile->busy());
    // The first friendship of the list has id 1, and it is that id which is sent, not the other
    // member's 101.
    QCOMPARE(_server.lastRequest(QStringLiteral("delfriend")).formValue(QStringLiteral("id")), QStringLiteral("1"));
    // Both emptied, the recipes first.
    QVERIFY(profile->receipts()->isEmpty());
    QVERIFY(profile->friends()->isEmpty());
    QVERIFY(profile->loadingReceipts());
    QCOMPARE(_server.count(QStringLiteral("getfriend")), 0);
    QTRY_VERIFY(!profile->busy());
    QCOMPARE(ids(profile->receipts()->nodes()), (QList<double>{11, 10}));
    QCOMPARE(ids(profile->friends()->friends()), QList<double>{2});
    // Three confirms so far, but a single removal sent.
    QCOMPARE(_server.count(QStringLiteral("delfriend")), 1);

    // A refused removal reloads all the same; no answer reloads nothing.
    _server.answer(QStringLiteral("delfriend"), LoopbackHttpServer::statusElement(4));
    _server.answer(QStringLiteral("nodes"), nodes({11, 10}));
    _server.answer(QStringLiteral("getfriend"), friends({2}));
    // remove() sends at once, without the question; askRemove() and confirmRemove() are the way
    // round it for the member.
    row.remove();
    // The second request for friendships in this test: one from the confirmed removal, one from
    // this refused one.
    QTRY_COMPARE(_server.count(QStringLiteral("getfriend")), 2);
    QTRY_VERIFY(!profile->busy());
    _server.answer(QStringLiteral("delfriend"), LoopbackHttpServer::dropConnection());
    // The repeated attempt has to be dropped too, or it would get the 404 as an answer.
    _server.setDefaultResponse(LoopbackHttpServer::dropConnection());
    row.remove();
    QTest::qWait(300);
    _server.setDefaultResponse(LoopbackHttpServer::httpError(404));
    // Still the two reloads from before; the removal without an answer added none.
    QCOMPARE(_server.count(QStringLiteral("nodes")), 2);
}

void TestProfilView::friendStates_data()
{
    // Member user1 is the one who asked. State and wording follow from the status and from which
    // side the signed-in member is on.
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("user1");
    QTest::addColumn<int>("user2");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("removeKey");
    QTest::addColumn<QString>("name");
    const int me = int(ME);
    const QString m12 = QStringLiteral("Membre 12");
    QTest::newRow("accepted, asked by me")
        << 1 << me << 12 << FriendRow::STATE_FRIEND << QStringLiteral("profil_friend_remove") << m12;
    QTest::newRow("accepted, asked by them")
        << 1 << 12 << me << FriendRow::STATE_FRIEND << QStringLiteral("profil_friend_remove") << m12;
    // Not yet accepted and asked by me: the row waits, and removing it is worded as a cancel.
    QTest::newRow("sent by me") << 0 << me << 12 << FriendRow::STATE_WAITING << QStringLiteral("profil_friend_cancel")
                                << m12;
    QTest::newRow("received") << 0 << 12 << me << FriendRow::STATE_ACCEPTING << QStringLiteral("profil_friend_refuse")
                              << m12;
    // With 7 on both sides the tests for sent and for received both hold, and the received one
    // decides. The name is empty, as there is no other member to show.
    QTest::newRow("both sides me: the received test wins")
        << 0 << me << me << FriendRow::STATE_ACCEPTING << QStringLiteral("profil_friend_refuse") << QString();
    // Pending but without the signed-in member, so neither test holds and the row falls back to
    // the friend state. The name is then that of user2.
    QTest::newRow("neither side me") << 0 << 12 << 13 << FriendRow::STATE_FRIEND
                                     << QStringLiteral("profil_friend_remove") << QStringLiteral("Membre 13");
    // Only status 1 counts as accepted; any other value is handled as pending.
    QTest::newRow("status 2 is not accepted")
        << 2 << 12 << me << FriendRow::STATE_ACCEPTING << QStringLiteral("profil_friend_refuse") << m12;
}

void TestProfilView::friendStates()
{
    QFETCH(int, status);
    QFETCH(int, user1);
    QFETCH(int, user2);
    QFETCH(QString, state);
    QFETCH(QString, removeKey);
    QFETCH(QString, name);
    FriendRow row;
    QCOMPARE(row.currentState(), FriendRow::STATE_FRIEND); // before any record
    // The record is parsed from XML directly, so no server or screen is needed for these rows.
    const auto friendship = XFriendVoPtr::create(XHttp::readAnswer(friendXml(3, status, user1, user2)));
    // Sets the record as a QVariant, and further down setFriendship() takes the pointer: both ways
    // in must lead to the same state.
    row.setFriendshipValue(QVariant::fromValue(friendship));
    QCOMPARE(row.currentState(), state);
    QCOMPARE(row.removeName(), Orvane::localisation()->r(removeKey));
    QVERIFY(row.removeName() != removeKey); // a text of the language file, not its key
    QCOMPARE(row.name(), name);
    // A reused row given an accepted friendship is a friend row again.
    row.setFriendship(XFriendVoPtr::create(XHttp::readAnswer(friendXml(4, 1, user1, user2))));
    // The second record has the same two members but status 1. A state left over from the first
    // would show here.
    QCOMPARE(row.currentState(), FriendRow::STATE_FRIEND);
}

void TestProfilView::accept_data()
{
    QTest::addColumn<CannedResponse>("response");
    QTest::addColumn<bool>("becomesFriend");
    QTest::newRow("accepted") << LoopbackHttpServer::xml("<r><status>0</status></r>") << true;
    // The row looks at whether an answer came, not at its status, so status 3 turns it into a
    // friend as well.
    QTest::newRow("refused: any answer counts") << LoopbackHttpServer::statusElement(3) << true;
    QTest::newRow("no answer: nothing changes") << LoopbackHttpServer::dropConnection() << false;
}

void TestProfilView::accept()
{
    QFETCH(CannedResponse, response);
    QFETCH(bool, becomesFriend);
    auto profile = openedProfile(
        nodes({1}), LoopbackHttpServer::xml("<result><status>0</status>" + friendXml(6, 0, 12, int(ME)) + "</result>"));
    profile->setListening(true);
    // A shared pointer to the list's own record, not a copy, so a change made through the row can
    // be seen here and in the list.
    const XFriendVoPtr friendship = profile->friends()->at(0);
    FriendRow row;
    row.setFriendship(friendship);
    QCOMPARE(row.currentState(), FriendRow::STATE_ACCEPTING);
    _server.answer(QStringLiteral("validefriend"), response);
    // For the dropped connection the repeated attempt must fail as well. The other rows keep the
    // usual 404.
    _server.setDefaultResponse(response.drop ? response : LoopbackHttpServer::httpError(404));
    row.accept();
    // At least one, since a dropped request may be sent again.
    QTRY_VERIFY(_server.count(QStringLiteral("validefriend")) >= 1);
    QCOMPARE(_server.lastRequest(QStringLiteral("validefriend")).formValue(QStringLiteral("id")), QStringLiteral("6"));
    QTest::qWait(200);
    _server.setDefaultResponse(LoopbackHttpServer::httpError(404));
    QCOMPARE(row.currentState(), becomesFriend ? FriendRow::STATE_FRIEND : FriendRow::STATE_ACCEPTING);
    // The shared record follows, so the row says the same once reused; the lists are not reloaded.
    QCOMPARE(friendship->status() == 1, becomesFriend);
    // The screen is listening, so a refresh event raised by accept() would have shown up as a
    // request.
    QCOMPARE(_server.count(QStringLiteral("nodes")), 0);
    QCOMPARE(_server.count(QStringLiteral("getfriend")), 0);
    QCOMPARE(profile->friends()->count(), 1);
}

// An avatar is loaded in the background while the row may already show someone else, so a late
// picture must be matched with the friendship now set.
void TestProfilView::friendAvatarOnReuse()
{
    CannedResponse slow = jpeg(Qt::red);
    slow.delayMs = 200;
    _server.answer(QStringLiteral("/img/dms/a112.jpg"), slow);
    FriendRow row;
    row.setFriendship(XFriendVoPtr::create(XHttp::readAnswer(friendXml(12, 1, int(ME), 112, true))));
    QVERIFY(row.avatarSource().isEmpty()); // the default picture first
    // Reused before the avatar came: the new friendship has none, and the old one's never shows.
    row.setFriendship(XFriendVoPtr::create(XHttp::readAnswer(friendXml(13, 1, int(ME), 113))));
    // Twice the 200 ms delay, so the first member's picture has had time to arrive and be ignored.
    QTest::qWait(400);
    QVERIFY(row.avatarSource().isEmpty());
    // The first member again: now the avatar does show, so the empty result above came from the
    // reuse and not from a picture that cannot be loaded.
    row.setFriendship(XFriendVoPtr::create(XHttp::readAnswer(friendXml(12, 1, int(ME), 112, true))));
    QTRY_COMPARE(row.avatarSource(),
                 PictureLoader::sourceFor(_server.baseUrl() + QStringLiteral("img/dms/a112.jpg"), true));
}

void TestProfilView::receiptEdit_data()
{
    // The alias of the post's context and the edit event it must lead to. Only the exact text NEWS
    // opens the news editor; everything else, an empty alias included, goes to the recipes.
    QTest::addColumn<QByteArray>("alias");
    QTest::addColumn<QString>("event");
    QTest::newRow("news item") << QByteArray("NEWS") << AppEvents::EVENT_SHOW_EDIT_NEWS;
    QTest::newRow("recipe") << QByteArray("RECEIPTS") << AppEvents::EVENT_SHOW_EDIT_RECETTES;
    QTest::newRow("no alias") << QByteArray() << AppEvents::EVENT_SHOW_EDIT_RECETTES;
    QTest::newRow("lower-case news") << QByteArray("news") << AppEvents::EVENT_SHOW_EDIT_RECETTES;
}

void TestProfilView::receiptEdit()
{
    QFETCH(QByteArray, alias);
    QFETCH(QString, event);
    EventLog log;
    const auto node = XNodeVoPtr::create(XHttp::readAnswer(nodeXml(31, alias)));
    ReceiptRow row;
    row.setNodeValue(QVariant::fromValue(node));
    QCOMPARE(row.title(), QStringLiteral("Recette 31"));
    QCOMPARE(row.created(), QStringLiteral("2014-03-05 10:00:00")); // as the service sent it
    row.edit();
    QCOMPARE(log.events, QStringList{event});
    // The shared pointers are compared, so the editor receives the same object and not an equal
    // copy.
    QCOMPARE(log.data.first().value<XNodeVoPtr>(), node); // the record itself
    settle();
    QVERIFY(_server.requests().isEmpty());
}

// The recipe leaves the list on confirming, without waiting for the service, and a refusal does
// not bring it back.
void TestProfilView::receiptDelete()
{
    auto profile = openedProfile(nodes({33, 32, 31}), friends({}));
    // Whatever the service answers, and before it does.
    CannedResponse refused = LoopbackHttpServer::statusElement(4);
    // Keeps the answer away long enough for the list to be checked before it comes.
    refused.delayMs = 200;
    _server.answer(QStringLiteral("delNode"), refused);
    ReceiptRow row;
    // The row needs the list to take the recipe out of it; the last part of the test shows what
    // happens without one.
    row.setList(profile->receipts());
    row.setNode(profile->receipts()->at(1));
    // As the trial met it, one tap deleted for good: the row asks first, and a cancel sends nothing.
    QCOMPARE(row.askRemove(), QStringLiteral("Supprimer « Recette 32 » ?"));
    row.cancelRemove();
    row.confirmRemove();
    settle();
    QCOMPARE(_server.count(QStringLiteral("delNode")), 0);
    QCOMPARE(profile->receipts()->count(), 3);
    // Confirmed: the recipe asked about goes, though the reused row shows another by then; one
    // request, sent at once.
    QCOMPARE(row.askRemove(), QStringLiteral("Supprimer « Recette 32 » ?"));
    // The row now shows 33, but the question was about 32. The id has to be remembered when
    // asking, or the wrong recipe would be deleted.
    row.setNode(profile->receipts()->at(0));
    row.confirmRemove();
    row.confirmRemove();
    QCOMPARE(ids(profile->receipts()->nodes()), (QList<double>{33, 31}));
    QTRY_COMPARE(_server.count(QStringLiteral("delNode")), 1);
    QCOMPARE(_server.lastRequest(QStringLiteral("delNode")).formValue(QStringLiteral("id")), QStringLiteral("32"));
    // Past the 200 ms delay, so the refusal has been received and the list is checked once more.
    QTest::qWait(300);
    QCOMPARE(ids(profile->receipts()->nodes()), (QList<double>{33, 31}));
    // A row without a list still deletes.
    ReceiptRow alone;
    alone.setNode(profile->receipts()->at(0));
    alone.remove();
    QTRY_COMPARE(_server.count(QStringLiteral("delNode")), 2);
    // Recipe 33 was sent for deletion but is still listed, because this row was never given the
    // list.
    QCOMPARE(profile->receipts()->count(), 2);
}

void TestProfilView::avatarPick_data()
{
    // Two sources with four outcomes each give eight rows, so gallery and camera must behave
    // alike.
    QTest::addColumn<bool>("camera");
    QTest::addColumn<QString>("outcome"); // photo, cancel, unreadable, unavailable
    for (const bool camera : {false, true}) {
        const QByteArray source = camera ? "camera: " : "gallery: ";
        for (const char *outcome : {"photo", "cancel", "unreadable", "unavailable"})
            QTest::newRow(QByteArray(source + outcome).constData()) << camera << QString::fromLatin1(outcome);
    }
}

// The picker answers, the screen scales the photo, keeps it in the cache under a local address and
// sends it as the AVATAR meta. The other three outcomes must leave no trace but the message for an
// unreadable photo.
void TestProfilView::avatarPick()
{
    QFETCH(bool, camera);
    QFETCH(QString, outcome);
    FakePhotoPicker *picker = camera ? _camera.get() : _gallery.get();
    FakePhotoPicker *other = camera ? _gallery.get() : _camera.get();
    // Larger than the upload size on purpose: 1600 by 1200 becomes 800 by 600, with the
    // proportions kept.
    QImage photo(1600, 1200, QImage::Format_RGB32);
    photo.fill(Qt::darkGreen);
    if (outcome == QStringLiteral("photo"))
        picker->setAnswer(photo);
    else if (outcome == QStringLiteral("cancel"))
        picker->setCancel();
    else if (outcome == QStringLiteral("unreadable"))
        picker->setUnreadable();
    else
        picker->setAvailable(false);

    auto profile = openedProfile(nodes({}), friends({}));
    QCOMPARE(camera ? profile->cameraAvailable() : profile->galleryAvailable(),
             outcome != QStringLiteral("unavailable"));
    QSignalSpy avatar(profile.get(), &ProfilView::avatarChanged);
    if (camera)
        profile->pickFromCamera();
    else
        profile->pickFromGallery();
    settle();
    QCOMPARE(other->pickCount(), 0);
    // An unavailable picker is not even called, although the test asks for a pick.
    QCOMPARE(picker->pickCount(), outcome == QStringLiteral("unavailable") ? 0 : 1);

    if (outcome == QStringLiteral("photo")) {
        QCOMPARE(avatar.count(), 1);
        QCOMPARE(profile->picture().size(), QSize(800, 600)); // upload size
        QVERIFY(profile->avatarSource().contains(QStringLiteral("kelvaro-local")));
        // The picture is found in the cache under a numbered address. Gallery and camera rows both
        // expect number 1, so the numbering starts again for each case.
        QVERIFY(!AppDatas::cache.find(QStringLiteral("kelvaro-local:profile/1")).isNull());
        QTRY_COMPARE(_server.count(QStringLiteral("setusermeta")), 1);
        const RecordedRequest sent = _server.lastRequest(QStringLiteral("setusermeta"));
        QCOMPARE(sent.formValue(QStringLiteral("meta_name")), QStringLiteral("AVATAR"));
        // A photo goes in the base64 field, and the text value stays empty.
        QCOMPARE(sent.formValue(QStringLiteral("meta_value")), QString());
        QCOMPARE(sent.formValue(QStringLiteral("user_id")), QStringLiteral("-1"));
        // Decoded back from the form, to show that the scaled picture is sent as a JPEG and not
        // the original.
        const QImage uploaded = QImage::fromData(
            QByteArray::fromBase64(sent.formValue(QStringLiteral("base64")).toLatin1()), "JPEG");
        QCOMPARE(uploaded.size(), QSize(800, 600));
        QCOMPARE(profile->message(), QString());
        // A second photo gets an address of its own, so the picture shown changes.
        const QString first = profile->avatarSource();
        if (camera)
            profile->pickFromCamera();
        else
            profile->pickFromGallery();
        QTRY_COMPARE(avatar.count(), 2);
        QVERIFY(profile->avatarSource() != first);
    } else {
        QCOMPARE(avatar.count(), 0);
        QVERIFY(profile->avatarSource().isEmpty());
        QVERIFY(profile->picture().isNull());
        QCOMPARE(_server.count(QStringLiteral("setusermeta")), 0);
        // Cancelling is the member's own choice and an unavailable source simply does nothing, so
        // neither gives a message.
        QCOMPARE(profile->message(),
                 outcome == QStringLiteral("unreadable")
                     ? Orvane::localisation()->r(QStringLiteral("profil_photo_unreadable"))
                     : QString());
    }
}

// Reading a chosen photo takes time. The screen shows this as loading, and a result is used only
// if no newer pick has replaced it.
void TestProfilView::avatarBeingRead()
{
    auto profile = openedProfile(nodes({}), friends({}));
    QList<bool> loading;
    connect(profile.get(), &ProfilView::pictureLoadingChanged, this, [&] { loading << profile->pictureLoading(); });
    QImage photo(1600, 1200, QImage::Format_RGB32);
    photo.fill(Qt::darkGreen);

    // The fake now stops at each step until the test moves it on, so the state in between can be
    // checked without relying on time.
    _gallery->setHoldAnswers(true);
    profile->pickFromGallery();
    // While the gallery is merely open nothing is loading. That begins with decodePending(), when
    // a photo has been chosen and is being read.
    QVERIFY(!profile->pictureLoading());
    QVERIFY(_gallery->decodePending());
    QVERIFY(profile->pictureLoading());
    QVERIFY(_gallery->finishPending(true, photo));
    QTRY_VERIFY(!profile->picture().isNull());
    // Exactly one change to true and one back to false, so an indicator bound to it does not
    // flicker.
    QCOMPARE(loading, (QList<bool>{true, false}));
    QTRY_COMPARE(_server.count(QStringLiteral("setusermeta")), 1);

    // A newer pick while the gallery's photo is still being read wins; the older photo, arriving
    // last, is neither shown nor sent.
    profile->pickFromGallery();
    QVERIFY(_gallery->decodePending());
    // Smaller than the upload size, so it is kept at 300 by 500 and not enlarged. The size also
    // tells this photo apart from the 800 by 600 one.
    QImage portrait(300, 500, QImage::Format_RGB32);
    portrait.fill(Qt::blue);
    _camera->setAnswer(portrait);
    profile->pickFromCamera();
    // The newer pick ends the loading state of the older one, which is still pending in the
    // gallery.
    QVERIFY(!profile->pictureLoading());
    QTRY_COMPARE(profile->picture().size(), QSize(300, 500));
    QTRY_COMPARE(_server.count(QStringLiteral("setusermeta")), 2);
    // The fake did deliver the older photo, as the true result shows, so it is the screen that
    // discards it.
    QVERIFY(_gallery->finishPending(true, photo));
    settle();
    QCOMPARE(profile->picture().size(), QSize(300, 500));
    QCOMPARE(_server.count(QStringLiteral("setusermeta")), 2);
}

void TestProfilView::avatarFromService()
{
    // Here the file field matters and not the value: me.jpg is looked up under img/dms/ on the
    // service's base address.
    _metas.insert(QStringLiteral("AVATAR"), metaXml("AVATAR", "", "me.jpg"));
    _server.answer(QStringLiteral("/img/dms/me.jpg"), jpeg(Qt::blue));
    auto profile = openedProfile(nodes({}), friends({}));
    const QString url = _server.baseUrl() + QStringLiteral("img/dms/me.jpg");
    // Polled, because the meta must arrive first and the picture is fetched after it.
    QTRY_COMPARE(profile->avatarSource(), PictureLoader::sourceFor(url, true));

    // An avatar meta without a file, and one whose file is no picture: the default stays.
    for (const QByteArray &file : {QByteArray(), QByteArray("broken.jpg")}) {
        _metas.insert(QStringLiteral("AVATAR"), metaXml("AVATAR", "", file));
        // Needed only for the second pass; with an empty file name there is no picture to ask for.
        _server.answer(QStringLiteral("/img/dms/broken.jpg"), LoopbackHttpServer::brokenXml());
        auto other = openedProfile(nodes({}), friends({}));
        // The expected result is that nothing changes, so there is nothing to poll for. The wait
        // gives a wrong picture time to appear.
        QTest::qWait(200);
        QVERIFY(other->avatarSource().isEmpty());
    }
}

QTEST_MAIN(TestProfilView)
#include "tst_profilview.moc"
