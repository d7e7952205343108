// The publishing form without a window, against a loopback service: the addnode request it
// builds (context, title, text, scope, id, photo), a change of a post keeping its kind and its
// scope, one request at a time and the button back however the request ends, a refusal that
// keeps the draft, the form filled once, photos picked, refused and cancelled, an empty text;
// then its two companions: the text input skin's placement and the text area following its
// scroller, its parent and the soft keyboard.
#include "QmlItems.h"
#include "ScreenTestKit.h"

#include "appdatas/AppDatas.h"
#include "appdatas/AppEvents.h"
#include "appdatas/DraftStore.h"
#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "platform/fake/FakePhotoPicker.h"
#include "skins/NativeTextArea.h"
#include "skins/ScrollingNativeTextInputSkin.h"
#include "views/FormDraft.h"
#include "views/ViewNavigator.h"
#include "views/navigators/AddRecetteView.h"
#include "views/navigators/Navigators.h"
#include "views/renderers/PictureLoader.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethod>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

#include <memory>

// Refers to the plugin class by name so that a static build links it in; without this the linker
// may drop the module and the QML snippets given to make() would not find their types.
Q_IMPORT_QML_PLUGIN(KelvaroPlugin)

namespace {

using ScreenTest::lang;

// Builds the record as the service answers a publish, under a Node element, whereas post() builds
// the form's input under Nodes. An alias other than NEWS gets context 12, so "RECEIPTS" gives 12
// and "NEWS" gives 11. Title and text are fixed whatever the form sent, so what was sent has to be
// checked on the recorded request and not on this answer.
QByteArray storedNode(int id, const QByteArray &alias = "RECEIPTS")
{
    const QByteArray context = alias == "NEWS" ? "11" : "12";
    return "<Node><id>" + QByteArray::number(id) +
        "</id><title>Titre</title><content>Texte</content>"
        "<context_id>" +
        context + "</context_id><context><id>" + context + "</id><alias>" + alias + "</alias></context></Node>";
}

// The answer is a recipe even where a test publishes news; the news rows of addRequest still
// expect EVENT_SHOW_POST after it.
CannedResponse stored(int id)
{
    return ScreenTest::listAnswer(storedNode(id));
}

// A post of the member's, as the profile hands it over.
XNodeVoPtr post(int id, const QByteArray &alias, const QByteArray &extra = {})
{
    // The ids pair with the aliases as in storedNode, and the tables expect the same two numbers
    // in context_id, so the three places have to change together.
    const QByteArray context = alias == "NEWS" ? "11" : "12";
    // `extra` goes inside the record, after the context: "<scope>2</scope>" makes a friends-only
    // post, and a thumb element one that already has a photo. Left empty, the record carries no
    // scope at all, which is the case where an edit's list falls to "Public".
    return ScreenTest::fromXml<XNodeVo>("<Nodes><id>" + QByteArray::number(id) +
                                        "</id><title>Ma recette</title><content>Mon texte</content>"
                                        "<context_id>" +
                                        context + "</context_id><context><id>" + context + "</id><alias>" + alias +
                                        "</alias></context>" + extra + "</Nodes>");
}

// One flat colour, so that a pixel read back after scaling and JPEG compression can be compared
// with a known value. addRequest checks the default 200, 80 against the centre of the photo it
// decodes.
QImage picture(int width, int height, const QColor &colour = QColor(200, 80, 40))
{
    QImage image(width, height, QImage::Format_RGB32);
    // A QImage made from a size holds uninitialised pixels, so it has to be filled before it is
    // used.
    image.fill(colour);
    return image;
}

} // namespace

// Each test drives a real AddRecetteView and reads the outcome in three places: the request the
// loopback server recorded, the form's own properties, and the number of EVENT_SHOW_POST events,
// which the form's success raises. A slot ending in _data fills the table for the slot of the same
// name, and init() and cleanup() run around every row, so a row starts without what the previous
// one left.
class TestAddRecetteView : public ScreenTestKit
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void addRequest_data();
    void addRequest();
    void editKeepsKindAndScope_data();
    void editKeepsKindAndScope();
    void scopeList();
    void editTitlesAndScope_data();
    void editTitlesAndScope();
    void editShowsInTheSharedRecord();
    void oneRequestAtATime_data();
    void oneRequestAtATime();
    void refusalKeepsTheDraft_data();
    void refusalKeepsTheDraft();
    void publishAgainAfterTheFeed();
    void emptyText_data();
    void emptyText();
    void filledOnce();
    void recipeDraft();
    void draftAcrossALostConnection_data();
    void draftAcrossALostConnection();
    void benchRecipeKept();
    void photos();
    void photoBeingRead();
    void unavailablePickers();
    void markupStaysText();

    void skinLayout_data();
    void skinLayout();
    void skinPlacesItsParts();
    void areaFollowsItsScroller();
    void areaFollowsItsParentAndTheKeyboard();

private:
    // Builds an item from QML text on the shared engine. The item belongs to _made and lives until
    // _made.clear(), so a test that clears in the middle must not use its earlier pointers again.
    QQuickItem *make(const QByteArray &qml);
    int showPostCount() const { return _showPost; }

    // This case's fakes, which the kit owns.
    QPointer<FakePhotoPicker> _gallery;
    // A QPointer turns null by itself once the kit deletes the fake, so these pointers do not
    // outlive it.
    QPointer<FakePhotoPicker> _camera;
    // Created by the first make() of a row; tests that build the form directly in C++ run without
    // an engine. Declared before _made, so that at destruction the items, destroyed in reverse
    // order of declaration, go before their engine.
    std::unique_ptr<QQmlEngine> _engine;
    QmlItems _made {QUrl(QStringLiteral("qrc:/tst_addrecetteview.qml"))};
    // How many times EVENT_SHOW_POST was dispatched since init(); a publish that succeeds adds
    // one, a refused one adds nothing.
    int _showPost = 0;
    // Used for its address, which the listeners are given together with a name; its value plays no
    // part.
    char _owner = 0;
};

void TestAddRecetteView::initTestCase()
{
    startUp();
}

// The fakes are put in place before a form exists, because a form asks for the gallery and the
// camera as soon as a test reads their availability. The kernel is then reset and the handshake
// made anew, so each row has its own.
void TestAddRecetteView::init()
{
    _gallery = useFakeGallery();
    _camera = useFakeCamera();
    resetKernel();
    // The form publishes into one of these two contexts: addRequest expects context_id 11 for news
    // and 12 for a recipe.
    shakeHands({QStringLiteral("NEWS"), QStringLiteral("RECEIPTS")});
    _showPost = 0;
    // Added again for each row, after resetKernel(), with the count already back at zero. The
    // callback keeps `this`, which lives for the whole run.
    Orvane::eventDispatcher()->addEventListener(AppEvents::EVENT_SHOW_POST,
                                                XListener(&_owner, "showPost", [this] { ++_showPost; }));
}

// The order matters: pending events are let through first, then the QML items go, then the engine
// that created them, and the kernel those views talk to goes after both. The cache is static and
// would otherwise carry its content into the next row.
void TestAddRecetteView::cleanup()
{
    settle();
    _made.clear();
    _engine.reset();
    tearDownKernel();
    AppDatas::cache.clear();
}

QQuickItem *TestAddRecetteView::make(const QByteArray &qml)
{
    // Further calls in the same row share this engine, so a second navigator built by a test gets
    // the same import path and the same engine as the first.
    if (!_engine) {
        _engine = std::make_unique<QQmlEngine>();
        _engine->addImportPath(QStringLiteral("qrc:/"));
    }
    return _made.make(*_engine, qml);
}

// A pick is given as a position in the list and expected as the scope's id: position 0 is sent as
// "2" (friends), position 1 as "1" (public), and no pick as "0" for a new post. `sent` is the
// photo's size after reduction, in the form and in the request alike; an invalid size means that
// no photo goes out.
void TestAddRecetteView::addRequest_data()
{
    QTest::addColumn<bool>("recipe");
    QTest::addColumn<int>("scopeIndex"); // -1: no pick
    QTest::addColumn<QSize>("photo"); // empty: none
    // The plain literals of the rows land here as QString, because QTestData converts a const char
    // * to one.
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QSize>("sent");
    // The longer side is brought down to 800 with the proportions kept: 1600 × 1200 is halved to
    // 800 × 600.
    QTest::newRow("recipe, public, landscape photo") << true << 1 << QSize(1600, 1200) << "12"
                                                     << "1" << QSize(800, 600);
    // The height is the longer side here, so the limit applies to it: 1200 × 1600 becomes 600 ×
    // 800.
    QTest::newRow("recipe, friends, portrait photo") << true << 0 << QSize(1200, 1600) << "12"
                                                     << "2" << QSize(600, 800);
    // Both sides are already within 800, so the photo is sent at its own size and not enlarged.
    QTest::newRow("recipe, no pick, small photo") << true << -1 << QSize(640, 480) << "12"
                                                  << "0" << QSize(640, 480);
    // The sides are cut to whole pixels, not rounded. The factor 800 / 1078 gives 500 × 0.7421 =
    // 371.06, kept as 371, and the long side, a hair under 800 in floating point, is kept as 799.
    // Rounding in the form would make this row fail with 800.
    QTest::newRow("recipe, truncated side") << true << 1 << QSize(1078, 500) << "12"
                                            << "1" << QSize(799, 371);
    QTest::newRow("news, no photo") << false << -1 << QSize() << "11"
                                    << "0" << QSize();
    // News takes a photo and a scope just as a recipe does: 1000 × 900 times 0.8 is 800 × 720.
    QTest::newRow("news, friends, photo") << false << 0 << QSize(1000, 900) << "11"
                                          << "2" << QSize(800, 720);
}

// Fills a new form through its setters, publishes, then compares each field of the recorded
// addnode request with the row. The answer is set before publish(), so the same call can be
// followed through to the event and to the button's release.
void TestAddRecetteView::addRequest()
{
    QFETCH(bool, recipe);
    QFETCH(int, scopeIndex);
    QFETCH(QSize, photo);
    QFETCH(QString, context);
    QFETCH(QString, scope);
    QFETCH(QSize, sent);
    _server.answer(QStringLiteral("addnode"), stored(501));
    AddRecetteView form;
    QCOMPARE(form.currentState(), AddRecetteView::STATE_RECETTE);
    // The title typed in recipe mode still goes out in news mode.
    form.setTitle(QStringLiteral("Fraise des bois"));
    form.setContent(QStringLiteral("50/50, 3 mg, 10 % d'arôme"));
    form.setRecipe(recipe);
    QCOMPARE(form.currentState(), recipe ? AddRecetteView::STATE_RECETTE : AddRecetteView::STATE_ACTUALITE);
    if (scopeIndex >= 0)
        form.pickScope(scopeIndex);
    // QSize() is −1 × −1 and so not valid, which is how the row without a photo skips the pick.
    if (photo.isValid()) {
        _gallery->setAnswer(picture(photo.width(), photo.height()));
        form.pickFromGallery();
        // The pick is answered through the event loop, so the result is waited for. By then the
        // picture has already been reduced: the next check finds the size of `sent`, before
        // anything is published.
        QTRY_VERIFY(form.hasPicture());
        QCOMPARE(form.picture().size(), sent);
        QVERIFY(!form.pictureSource().isEmpty());
    }
    form.publish();
    // Read with no wait, since the form has to be busy before publish() returns; that is what
    // stops a second tap made at once.
    QVERIFY(form.busy());
    QVERIFY(_server.waitForRequests(1));
    QCOMPARE(_server.count(QStringLiteral("addnode")), 1);
    const RecordedRequest request = _server.lastRequest(QStringLiteral("addnode"));
    QCOMPARE(request.formValue(QStringLiteral("context_id")), context);
    QCOMPARE(request.formValue(QStringLiteral("title")), QStringLiteral("Fraise des bois"));
    QCOMPARE(request.formValue(QStringLiteral("content")), QStringLiteral("50/50, 3 mg, 10 % d'arôme"));
    QCOMPARE(request.formValue(QStringLiteral("scope")), scope);
    // −1 is the id of a post that does not exist yet; an edit sends the post's own id instead, 77
    // in editKeepsKindAndScope. parent_id and receiver_id use −1 for none as well.
    QCOMPARE(request.formValue(QStringLiteral("id")), QStringLiteral("-1"));
    QCOMPARE(request.formValue(QStringLiteral("publish")), QStringLiteral("true"));
    QCOMPARE(request.formValue(QStringLiteral("parent_id")), QStringLiteral("-1"));
    QCOMPARE(request.formValue(QStringLiteral("receiver_id")), QStringLiteral("-1"));
    // A photo travels in two fields: thumb holds the file's extension and base64 its bytes as
    // text. Without a photo both are expected empty.
    if (sent.isValid()) {
        QCOMPARE(request.formValue(QStringLiteral("thumb")), QStringLiteral("jpg"));
        const QByteArray base64 = request.formValue(QStringLiteral("base64")).toLatin1();
        // The default decoding skips characters that are not base64, which would hide a text
        // damaged on its way through the form encoding; with this option such a text fails the
        // test.
        const auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
        QVERIFY(decoded);
        QVERIFY(decoded.decoded.startsWith("\xFF\xD8")); // a JPEG file
        const QImage back = QImage::fromData(decoded.decoded, "JPEG");
        QCOMPARE(back.size(), sent);
        QVERIFY(qMax(back.width(), back.height()) <= 800);
        // The colour survives the trip (JPEG is lossy, but not that lossy).
        const QColor centre = back.pixelColor(back.width() / 2, back.height() / 2);
        // Compared with the default colour of picture(), 200, 80, 40, with a margin of less than
        // 12 on red and on green.
        QVERIFY2(qAbs(centre.red() - 200) < 12 && qAbs(centre.green() - 80) < 12, qPrintable(centre.name()));
    } else {
        QCOMPARE(request.formValue(QStringLiteral("thumb")), QString());
        QCOMPARE(request.formValue(QStringLiteral("base64")), QString());
    }
    // The event is waited for, then busy and error are read at once: when the feed is asked for,
    // the form has to be free again and without a message.
    QTRY_COMPARE(showPostCount(), 1);
    QVERIFY(!form.busy());
    QCOMPARE(form.error(), QString());
}

// An edit whose scope is not picked sends −1, where a new post sends 0. A pick replaces it by the
// id of the entry: position 0 gives "2", position 1 gives "1".
void TestAddRecetteView::editKeepsKindAndScope_data()
{
    QTest::addColumn<QByteArray>("alias");
    QTest::addColumn<int>("scopeIndex"); // -1: no pick
    QTest::addColumn<bool>("newPhoto");
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QString>("state");
    // The alias is wrapped in QByteArray because a bare literal would be stored as QString, which
    // does not match the type of the column.
    QTest::newRow("recipe, scope untouched") << QByteArray("RECEIPTS") << -1 << false << "12"
                                             << "-1"
                                             << "RECETTE";
    QTest::newRow("news stays news") << QByteArray("NEWS") << -1 << false << "11"
                                     << "-1"
                                     << "ACTUALITE";
    QTest::newRow("recipe made friends-only, new photo") << QByteArray("RECEIPTS") << 0 << true << "12"
                                                         << "2"
                                                         << "RECETTE";
    QTest::newRow("news made public") << QByteArray("NEWS") << 1 << false << "11"
                                      << "1"
                                      << "ACTUALITE";
}

// Opens the form on post 77 and publishes it with a new text. The kind has to come from the
// record's context, so a news post that is edited goes back to context 11 although a new form
// starts as a recipe.
void TestAddRecetteView::editKeepsKindAndScope()
{
    QFETCH(QByteArray, alias);
    QFETCH(int, scopeIndex);
    QFETCH(bool, newPhoto);
    QFETCH(QString, context);
    QFETCH(QString, scope);
    QFETCH(QString, state);
    _server.answer(QStringLiteral("addnode"), stored(77));
    AddRecetteView form;
    form.fillFrom(QVariant::fromValue(post(77, alias)));
    QCOMPARE(form.currentState(), state);
    QCOMPARE(form.isRecipe(), state == AddRecetteView::STATE_RECETTE);
    QCOMPARE(form.title(), QStringLiteral("Ma recette"));
    QCOMPARE(form.content(), QStringLiteral("Mon texte"));
    QCOMPARE(form.nodeId(), 77.0);
    QVERIFY(form.editing());
    // −1 stands for a scope nobody has picked on an existing post; on a new form the same property
    // is 0, as scopeList shows.
    QCOMPARE(form.status(), -1.0);
    if (scopeIndex >= 0)
        form.pickScope(scopeIndex);
    if (newPhoto) {
        _camera->setAnswer(picture(2000, 1000));
        form.pickFromCamera();
        // hasPicture() is true as well for a post that has a stored photo (filledOnce), so the
        // picked image itself is awaited, which tells that the camera's answer has arrived.
        QTRY_VERIFY(!form.picture().isNull());
    }
    form.setContent(QStringLiteral("Texte revu"));
    form.publish();
    QVERIFY(_server.waitForRequests(1));
    const RecordedRequest request = _server.lastRequest(QStringLiteral("addnode"));
    QCOMPARE(request.formValue(QStringLiteral("id")), QStringLiteral("77"));
    QCOMPARE(request.formValue(QStringLiteral("context_id")), context);
    QCOMPARE(request.formValue(QStringLiteral("scope")), scope);
    QCOMPARE(request.formValue(QStringLiteral("title")), QStringLiteral("Ma recette"));
    QCOMPARE(request.formValue(QStringLiteral("content")), QStringLiteral("Texte revu"));
    // Without a new photo the post keeps its own: nothing is sent.
    QCOMPARE(request.formValue(QStringLiteral("thumb")), newPhoto ? QStringLiteral("jpg") : QString());
    // The stored photo must not be sent back as if it were new: base64 is filled for a fresh pick
    // and empty for an untouched one.
    QCOMPARE(request.formValue(QStringLiteral("base64")).isEmpty(), !newPhoto);
    QTRY_COMPARE(showPostCount(), 1);
}

// The positions and the ids run in opposite directions: position 0 has id 2 and position 1 has id
// 1. status() speaks in ids and scopeIndex() in positions, so mixing them would turn a
// friends-only post into a public one.
void TestAddRecetteView::scopeList()
{
    AddRecetteView form;
    const QVariantList entries = form.collection();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0).toMap().value(QStringLiteral("id")).toInt(), 2);
    QCOMPARE(entries.at(0).toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Amis"));
    QCOMPARE(entries.at(1).toMap().value(QStringLiteral("id")).toInt(), 1);
    QCOMPARE(entries.at(1).toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Public"));
    // Before a pick the list shows what the post gets: public.
    QCOMPARE(form.status(), 0.0);
    QCOMPARE(form.scopeIndex(), 1);
    // Made after the first checks, so it counts the two picks that follow and nothing from the
    // form's construction.
    QSignalSpy changed(&form, &AddRecetteView::statusChanged);
    form.pickScope(0);
    QCOMPARE(form.status(), 2.0);
    QCOMPARE(form.scopeIndex(), 0);
    form.pickScope(1);
    QCOMPARE(form.status(), 1.0);
    QCOMPARE(form.scopeIndex(), 1);
    QCOMPARE(changed.count(), 2);
    // Out of the list: nothing.
    form.pickScope(2);
    // A position past the end and a negative one are both ignored; the status stays at 1 from the
    // last valid pick.
    form.pickScope(-1);
    QCOMPARE(form.status(), 1.0);

    AddRecetteView edit;
    edit.fillFrom(QVariant::fromValue(post(5, "RECEIPTS")));
    QCOMPARE(edit.status(), -1.0);
    // With no scope in the record the list still shows position 1, "Public", while status() stays
    // at −1. What the list shows is therefore not what an untouched edit sends.
    QCOMPARE(edit.scopeIndex(), 1);
}

// Each row gives a record and the words and list entry the form must open with. The list entry
// follows the record's scope: 2 opens on position 0, and 1, 0 or no scope on position 1.
void TestAddRecetteView::editTitlesAndScope_data()
{
    QTest::addColumn<QByteArray>("alias"); // "" for a new post
    QTest::addColumn<QByteArray>("scope"); // the post's stored scope element; "" for none
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("scopeIndex"); // the entry the list opens on: 0 friends, 1 public
    QTest::newRow("new recipe") << QByteArray() << QByteArray() << "Nouvelle recette" << "Publier" << 1;
    // As the trial met it: a friends-only recipe opened with "Public" in its list.
    QTest::newRow("friends-only recipe") << QByteArray("RECEIPTS") << QByteArray("2") << "Modifier la recette"
                                         << "Enregistrer" << 0;
    QTest::newRow("public recipe") << QByteArray("RECEIPTS") << QByteArray("1") << "Modifier la recette"
                                   << "Enregistrer" << 1;
    QTest::newRow("friends-only news") << QByteArray("NEWS") << QByteArray("2") << "Modifier la publication"
                                       << "Enregistrer" << 0;
    // 0 is neither of the two ids in the list, so the form falls back to position 1, as it does
    // for a record without a scope.
    QTest::newRow("editorial news") << QByteArray("NEWS") << QByteArray("0") << "Modifier la publication"
                                    << "Enregistrer" << 1;
    QTest::newRow("no scope in the record") << QByteArray("RECEIPTS") << QByteArray() << "Modifier la recette"
                                            << "Enregistrer" << 1;
}

// An edit says so in its heading and on its button, and its list opens on the post's own scope;
// untouched, the scope still goes out as -1, so the service keeps what it has.
void TestAddRecetteView::editTitlesAndScope()
{
    QFETCH(QByteArray, alias);
    QFETCH(QByteArray, scope);
    QFETCH(QString, heading);
    QFETCH(QString, button);
    QFETCH(int, scopeIndex);
    _server.answer(QStringLiteral("addnode"), stored(77));
    AddRecetteView form;
    // Watches the form while it is filled: the heading and the button's label change with the
    // record, and QML bound to them is refreshed by this signal alone.
    QSignalSpy headings(&form, &AddRecetteView::headingChanged);
    if (!alias.isEmpty())
        form.fillFrom(
            QVariant::fromValue(post(77, alias, scope.isEmpty() ? QByteArray() : "<scope>" + scope + "</scope>")));
    QCOMPARE(form.heading(), heading);
    QCOMPARE(form.sendLabel(), button);
    QCOMPARE(form.scopeIndex(), scopeIndex);
    if (!alias.isEmpty())
        QVERIFY(!headings.isEmpty());
    // The kind switch changes the heading, an edit's too.
    form.setRecipe(!form.isRecipe());
    // The expected heading is that of the other kind, since the switch has just been turned: a
    // NEWS post now reads as an edited recipe, a RECEIPTS post as edited news, and a new post,
    // which starts as a recipe, as new news.
    QCOMPARE(form.heading(), lang(alias.isEmpty() ? "new_news" : alias == "NEWS" ? "edit_recette" : "edit_news"));
    // Turned back, so that the request below is made with the kind the form was opened on.
    form.setRecipe(!form.isRecipe());

    form.setContent(QStringLiteral("Texte"));
    form.publish();
    QVERIFY(_server.waitForRequests(1));
    // The friends-only rows matter most here: the list shows "Amis" from the record, yet the
    // request carries −1 and not 2, because the entry was shown and not picked.
    QCOMPARE(_server.lastRequest(QStringLiteral("addnode")).formValue(QStringLiteral("scope")),
             alias.isEmpty() ? QStringLiteral("0") : QStringLiteral("-1"));
}

// The profile's row holds the record the form was opened on: once the service has taken the
// change, that record is the stored post, so the row shows the new title; a refusal leaves it.
void TestAddRecetteView::editShowsInTheSharedRecord()
{
    // The form is given this same shared pointer, not a copy, which is what lets a change of the
    // record be seen from outside the form.
    const XNodeVoPtr shared = post(77, "RECEIPTS", "<scope>1</scope>");
    _server.answer(QStringLiteral("addnode"), LoopbackHttpServer::statusElement(12));
    AddRecetteView form;
    form.fillFrom(QVariant::fromValue(shared));
    form.setTitle(QStringLiteral("Menthe revue"));
    form.pickScope(0);
    form.publish();
    // A refusal raises no EVENT_SHOW_POST, so the end of the request is seen by the form being
    // free again.
    QTRY_VERIFY(!form.busy());
    // The new title was typed and sent but not accepted, so the record still has the old one;
    // typing alone must not reach the row that shares it.
    QCOMPARE(shared->title(), QStringLiteral("Ma recette"));

    _server.answer(QStringLiteral("addnode"),
                   ScreenTest::listAnswer("<Node><id>77</id><title>Menthe revue</title><content>Mon texte</content>"
                                          "<scope>2</scope><context_id>12</context_id>"
                                          "<context><id>12</id><alias>RECEIPTS</alias></context></Node>"));
    // Nothing is typed or picked again: the refused draft is still in the form and is sent a
    // second time as it stands.
    form.publish();
    QTRY_COMPARE(showPostCount(), 1);
    QCOMPARE(shared->title(), QStringLiteral("Menthe revue"));
    // The record was built with scope 1; the 2 is that of the service's answer, so the record
    // follows what was stored and not just the title.
    QCOMPARE(shared->scope(), 2.0);
    QCOMPARE(shared->id(), 77.0);
}

// Four ways for a request to end: stored, refused, connection lost, signed out. For the last two
// the form learns of the end from a bus event and still has to release the button and show the
// matching message.
void TestAddRecetteView::oneRequestAtATime_data()
{
    QTest::addColumn<CannedResponse>("answer");
    QTest::addColumn<QString>("event"); // the bus event that ends it instead of an answer
    QTest::addColumn<int>("showPost");
    QTest::addColumn<QString>("message"); // language key, "" for none
    CannedResponse slowRecord = stored(600);
    // The 400 ms keep the request open while the test calls publish() again, so the extra calls
    // meet a form that is busy.
    slowRecord.delayMs = 400;
    CannedResponse slowRefusal = LoopbackHttpServer::statusElement(10);
    slowRefusal.delayMs = 400;
    CannedResponse slowDrop = LoopbackHttpServer::dropConnection();
    slowDrop.delayMs = 400;
    CannedResponse slowSignedOut = LoopbackHttpServer::statusElement(100);
    slowSignedOut.delayMs = 400;
    QTest::newRow("stored") << slowRecord << QString() << 1 << QString();
    QTest::newRow("refused") << slowRefusal << QString() << 0 << "publish_refused";
    QTest::newRow("service gone") << slowDrop << XDms::ON_FAULT << 0 << "publish_unreachable";
    QTest::newRow("signed out") << slowSignedOut << XDms::ON_USER_LOGGOUT << 0 << "publish_signed_out";
}

// Publishes, taps twice more while the answer is held back, and checks what the form shows once it
// is free. It then publishes again with a good answer, since a button left blocked after one kind
// of failure would show up just there.
void TestAddRecetteView::oneRequestAtATime()
{
    QFETCH(CannedResponse, answer);
    QFETCH(QString, event);
    QFETCH(int, showPost);
    QFETCH(QString, message);
    _server.answer(QStringLiteral("addnode"), answer);
    QStringList events;
    if (!event.isEmpty())
        Orvane::eventDispatcher()->addEventListener(
            event, XListener(&_owner, "ended", [&events](XEvent &e) { events << e.type(); }));
    AddRecetteView form;
    form.setContent(QStringLiteral("Un texte"));
    // Two changes are expected in the whole exchange, to busy and back; one more would mean that
    // an ignored tap had touched the state.
    QSignalSpy busy(&form, &AddRecetteView::busyChanged);
    form.publish();
    QVERIFY(form.busy());
    // Taps while it runs send nothing more.
    form.publish();
    form.publish();
    QTRY_VERIFY_WITH_TIMEOUT(!form.busy(), 5000);
    // Qt's HTTP layer itself sends a request once more when the connection closes before any
    // answer; the form sends one.
    const int sent = _server.count(QStringLiteral("addnode"));
    QVERIFY2(event == XDms::ON_FAULT ? sent >= 1 && sent <= 2 : sent == 1, qPrintable(QString::number(sent)));
    if (!event.isEmpty())
        QCOMPARE(events, QStringList{event});
    QCOMPARE(busy.count(), 2);
    QCOMPARE(showPostCount(), showPost);
    QCOMPARE(form.error(), message.isEmpty() ? QString() : lang(message.toUtf8().constData()));
    QCOMPARE(form.content(), QStringLiteral("Un texte"));
    // And the button works again.
    _server.answer(QStringLiteral("addnode"), stored(601));
    form.publish();
    // The server's count goes on from the first part, and that part may have produced two requests
    // when the connection was dropped, so the wait is for one more than was seen and not for a
    // fixed 2.
    QVERIFY(_server.waitForRequests(sent + 1));
    QTRY_COMPARE(showPostCount(), showPost + 1);
    QCOMPARE(form.error(), QString());
}

// An answer that cannot be read, broken or empty, is treated as a refusal: the four rows expect
// the same message and the same intact draft.
void TestAddRecetteView::refusalKeepsTheDraft_data()
{
    QTest::addColumn<CannedResponse>("answer");
    QTest::newRow("limits (status 10)") << LoopbackHttpServer::statusElement(10);
    QTest::newRow("not the author (status 12)") << LoopbackHttpServer::statusElement(12);
    QTest::newRow("garbage") << LoopbackHttpServer::brokenXml();
    QTest::newRow("empty body") << LoopbackHttpServer::emptyBody();
}

void TestAddRecetteView::refusalKeepsTheDraft()
{
    QFETCH(CannedResponse, answer);
    _server.answer(QStringLiteral("addnode"), answer);
    AddRecetteView form;
    const QString longTitle(100000, QLatin1Char('t'));
    // Long enough to show a cut anywhere on the way, with a character outside the basic plane (two
    // UTF-16 units) and markup at the very end, where a cut or a wrong escape would damage them
    // first.
    const QString longText = QString(100000, QLatin1Char('x')) + QStringLiteral(" 🍓 <b>gras</b>");
    form.setTitle(longTitle);
    form.setContent(longText);
    form.pickScope(0);
    _gallery->setAnswer(picture(900, 700));
    form.pickFromGallery();
    QTRY_VERIFY(!form.picture().isNull());
    form.publish();
    QVERIFY(_server.waitForRequests(1));
    QTRY_VERIFY(!form.busy());
    QCOMPARE(_server.lastRequest(QStringLiteral("addnode")).formValue(QStringLiteral("title")), longTitle);
    QCOMPARE(_server.lastRequest(QStringLiteral("addnode")).formValue(QStringLiteral("content")), longText);
    QCOMPARE(form.error(), lang("publish_refused"));
    QCOMPARE(showPostCount(), 0);
    // Nothing typed or picked is lost.
    QCOMPARE(form.title(), longTitle);
    QCOMPARE(form.content(), longText);
    QCOMPARE(form.status(), 2.0);
    // 900 × 700 brought down to 800 wide: 700 × 800 / 900 = 622.2, cut to 622. The reduced picture
    // is the one that stays in the form after the refusal.
    QCOMPARE(form.picture().size(), QSize(800, 622));
    QVERIFY(form.hasPicture());
}

void TestAddRecetteView::publishAgainAfterTheFeed()
{
    // The form stays under the feed it opens; publishing again is another new post.
    _server.answer(QStringLiteral("addnode"), stored(700));
    AddRecetteView form;
    form.setContent(QStringLiteral("Premier"));
    form.publish();
    QTRY_COMPARE(showPostCount(), 1);
    form.publish();
    QTRY_COMPARE(showPostCount(), 2);
    const QList<RecordedRequest> requests = _server.requests(QStringLiteral("addnode"));
    QCOMPARE(requests.size(), 2);
    // The answer to the first publish carried id 700, but the form must not take it over: with
    // that id the second publish would change the first post instead of adding one.
    QCOMPARE(requests.at(1).formValue(QStringLiteral("id")), QStringLiteral("-1"));
    QCOMPARE(form.content(), QStringLiteral("Premier"));
}

// A text of blanks, tabs and line breaks counts as empty, not just a text of no length.
void TestAddRecetteView::emptyText_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing") << QString();
    QTest::newRow("blanks and line breaks") << QStringLiteral("  \n\t  ");
}

void TestAddRecetteView::emptyText()
{
    QFETCH(QString, text);
    _server.answer(QStringLiteral("addnode"), stored(1));
    AddRecetteView form;
    form.setTitle(QStringLiteral("Un titre"));
    form.setContent(text);
    form.publish();
    // The text is checked before anything is sent, so the form does not become busy even for a
    // moment and the message is there when publish() returns.
    QVERIFY(!form.busy());
    QCOMPARE(form.error(), lang("publish_empty"));
    // Leaves time for a request sent by mistake to reach the server; counting at once would find
    // none in either case.
    QTest::qWait(100);
    QCOMPARE(_server.count(QStringLiteral("addnode")), 0);
    QCOMPARE(showPostCount(), 0);
    QCOMPARE(form.title(), QStringLiteral("Un titre"));
    // Typing a text takes the hint away.
    form.setContent(QStringLiteral("Enfin"));
    QCOMPARE(form.error(), QString());
}

void TestAddRecetteView::filledOnce()
{
    // The real way in: the navigator builds the QML type with the post as its data.
    QQuickItem *holder = make("ViewNavigator { width: 480; height: 800 }");
    auto *stack = qobject_cast<ViewNavigator *>(holder);
    QVERIFY(stack);
    // The address of the photo is one where no picture is expected to load: that the record names
    // a photo is enough for hasPicture(), whether or not it can be fetched.
    const XNodeVoPtr node = post(42, "NEWS", "<thumb>http://127.0.0.1:1/img/none.jpg</thumb>");
    // push() hands the record over as the screen's data, and the form fills itself from it; the
    // test does not call fillFrom() for this first record.
    auto *form = qobject_cast<AddRecetteView *>(
        stack->push(QStringLiteral("AddRecetteView"), QVariant::fromValue(node)));
    QVERIFY(form);
    QCOMPARE(form->title(), QStringLiteral("Ma recette"));
    QCOMPARE(form->content(), QStringLiteral("Mon texte"));
    QCOMPARE(form->nodeId(), 42.0);
    QVERIFY(!form->isRecipe());
    QVERIFY(form->hasPicture());
    // The QML fields show the record's texts.
    auto *title = form->findChild<QQuickItem *>(QStringLiteral("inputTitle"));
    auto *area = form->findChild<QQuickItem *>(QStringLiteral("inputContent"));
    QVERIFY(title && area);
    QCOMPARE(area->property("text").toString(), QStringLiteral("Mon texte"));
    QVERIFY(!title->isVisible() || !title->parentItem()->isVisible() || !form->isRecipe());

    form->setTitle(QStringLiteral("Tapé par le membre"));
    form->setContent(QStringLiteral("Texte tapé"));
    form->setRecipe(true);
    // The feed opens over the form, the member comes back: nothing is overwritten.
    QVERIFY(stack->push(QStringLiteral("AddRecetteView")));
    QVERIFY(!form->isActive());
    stack->pop();
    // The form becomes active again after the pop by way of the event loop, so this is waited for
    // before the second record is offered.
    QTRY_VERIFY(form->isActive());
    form->fillFrom(QVariant::fromValue(post(43, "RECEIPTS")));
    QCOMPARE(form->title(), QStringLiteral("Tapé par le membre"));
    QCOMPARE(form->content(), QStringLiteral("Texte tapé"));
    QCOMPARE(area->property("text").toString(), QStringLiteral("Texte tapé"));
    QVERIFY(form->isRecipe());
    // The refused record had id 43. Keeping 42 matters as much as keeping the texts: a new id
    // under the old texts would overwrite another post.
    QCOMPARE(form->nodeId(), 42.0);

    // Opened empty: a new post; a later record does fill it, once.
    auto *empty = qobject_cast<AddRecetteView *>(stack->push(QStringLiteral("AddRecetteView")));
    QVERIFY(empty);
    QCOMPARE(empty->nodeId(), -1.0);
    QCOMPARE(empty->title(), QString());
    QVERIFY(empty->isRecipe());
    QVERIFY(!empty->hasPicture());
}

void TestAddRecetteView::recipeDraft()
{
    // The mixing bench's way in: the main navigator opens the form with a recipe written out.
    _server.answer(QStringLiteral("timelines"),
                   LoopbackHttpServer::xml("<result><status>0</status><newTimeline>0</newTimeline></result>"));
    _server.answer(QStringLiteral("addnode"), stored(88));
    QQuickItem *holder = make("NavigatorsBase { width: 480; height: 800\n"
                              "  stack: ViewNavigator { objectName: \"inner\"; anchors.fill: parent } }");
    auto *nav = qobject_cast<Navigators *>(holder);
    QVERIFY(nav);
    // The form shows the picked photo through the application's picture provider.
    PictureLoader::installProvider(qmlEngine(holder));
    auto *stack = nav->stack();
    QVERIFY(stack);
    // The texts hold a line break, tags and characters outside ASCII, and are compared unchanged
    // in the form, in the QML fields and in the request.
    const QString title = QStringLiteral("Recette 100 ml · 3 mg/ml · 30/70");
    const QString text = QStringLiteral("Base nicotinée 20 mg/ml 50/50 : 15,0 ml · 17,19 g · 300 gouttes · 15,0 %\n"
                                        "Arôme 1 : 15,0 ml · 15,54 g · 300 gouttes · 15,0 %\n<b>pas du gras</b>");
    nav->showAddRecipeDraft(title, text);
    QCOMPARE(nav->screens().last(), QStringLiteral("AddRecetteView"));
    QCOMPARE(nav->page(), lang("new_recette"));
    auto *form = qobject_cast<AddRecetteView *>(stack->currentView());
    QVERIFY(form);
    QVERIFY(form->isRecipe());
    QCOMPARE(form->title(), title);
    QCOMPARE(form->content(), text);
    // A new post, with a new post's scope.
    QVERIFY(!form->editing());
    // A recipe handed over as a draft fills the fields but does not make the form an edit: the
    // status is 0 as for a new post, not −1.
    QCOMPARE(form->status(), 0.0);
    QVERIFY(!form->hasPicture());
    auto *titleField = form->findChild<QQuickItem *>(QStringLiteral("inputTitle"));
    auto *area = form->findChild<QQuickItem *>(QStringLiteral("inputContent"));
    QVERIFY(titleField && area);
    QCOMPARE(titleField->property("text").toString(), title);
    QCOMPARE(area->property("text").toString(), text);

    // A photo picked, the member's own touch, the feed over the form and back: the draft stays.
    _gallery->setAnswer(picture(400, 300));
    form->pickFromGallery();
    QTRY_VERIFY(form->hasPicture());
    form->setContent(text + QStringLiteral("\nSteep : 2 semaines"));
    QVERIFY(stack->push(QStringLiteral("AddRecetteView")));
    stack->pop();
    QTRY_VERIFY(form->isActive());
    // The rule of the single fill covers drafts as well as records, so this second draft is
    // ignored and the member's added line is kept.
    form->fillFrom(AddRecetteView::draftData(QStringLiteral("Autre"), QStringLiteral("Autre texte")));
    QCOMPARE(form->title(), title);
    QCOMPARE(form->content(), text + QStringLiteral("\nSteep : 2 semaines"));
    QVERIFY(form->isRecipe());

    // It goes out as a new recipe, its text as typed.
    form->publish();
    QVERIFY(_server.waitForRequests(1));
    // The navigator can send requests of its own, so the addnode request is awaited by name and
    // not just by the number of requests.
    QTRY_COMPARE(_server.count(QStringLiteral("addnode")), 1);
    const RecordedRequest request = _server.lastRequest(QStringLiteral("addnode"));
    QCOMPARE(request.formValue(QStringLiteral("context_id")), QStringLiteral("12"));
    QCOMPARE(request.formValue(QStringLiteral("id")), QStringLiteral("-1"));
    QCOMPARE(request.formValue(QStringLiteral("title")), title);
    QCOMPARE(request.formValue(QStringLiteral("content")), text + QStringLiteral("\nSteep : 2 semaines"));
    QCOMPARE(request.formValue(QStringLiteral("scope")), QStringLiteral("0"));

    // The other ways in are as they were: the button opens an empty form.
    nav->showAddRecipe();
    auto *empty = qobject_cast<AddRecetteView *>(stack->currentView());
    QVERIFY(empty && empty != form);
    QCOMPARE(empty->title(), QString());
    QCOMPARE(empty->content(), QString());
    // The screen on top, at depth − 1, was opened with no data, so nothing of the earlier draft is
    // passed on to the new form.
    QVERIFY(!nav->screenData(nav->depth() - 1).isValid());
}

// A published draft is gone, a discarded one too, and a refused one stays. The discard row never
// publishes, so its canned answer is an empty placeholder.
void TestAddRecetteView::draftAcrossALostConnection_data()
{
    QTest::addColumn<bool>("edit"); // the change of post 31, or a new recipe
    QTest::addColumn<QString>("answer"); // "resume" or "discard"
    QTest::addColumn<CannedResponse>("publishAnswer");
    QTest::addColumn<bool>("kept");
    QTest::newRow("new recipe, published") << false << "resume" << stored(501) << false;
    QTest::newRow("change of a post, refused") << true << "resume" << LoopbackHttpServer::statusElement(10) << true;
    QTest::newRow("new recipe, discarded") << false << "discard" << CannedResponse() << false;
}

// One form is filled and loses its service, is destroyed with its navigator, and a second one
// built from nothing is offered the draft. The row then resumes or discards it, and both the
// stored draft and the photo's file are checked.
void TestAddRecetteView::draftAcrossALostConnection()
{
    QFETCH(bool, edit);
    QFETCH(QString, answer);
    QFETCH(CannedResponse, publishAnswer);
    QFETCH(bool, kept);
    signIn(7);
    // Drafts are filed by member and by this key, so the change of post 31 is offered on that post
    // and does not turn up on a new recipe.
    const QString key = edit ? FormDraft::post(31) : FormDraft::POST_NEW;
    Navigators *nav = nullptr;
    // Called once per sign-in, and each call builds a new navigator and points `nav` at it. The
    // edit goes in through the event the profile dispatches, the new recipe through the
    // navigator's own method.
    const auto openForm = [&]() -> AddRecetteView * {
        QQuickItem *holder = make("NavigatorsBase { width: 480; height: 800\n"
                                  "  stack: ViewNavigator { anchors.fill: parent } }");
        nav = qobject_cast<Navigators *>(holder);
        if (!nav)
            return nullptr;
        PictureLoader::installProvider(qmlEngine(holder));
        if (edit)
            Orvane::eventDispatcher()->dispatchEvent(AppEvents::EVENT_SHOW_EDIT_RECETTES,
                                                     QVariant::fromValue(post(31, "RECEIPTS")));
        else
            nav->showAddRecipe();
        return qobject_cast<AddRecetteView *>(nav->stack()->currentView());
    };

    AddRecetteView *form = openForm();
    QVERIFY(form);
    QVERIFY(!form->draft()->offered());
    form->setTitle(QStringLiteral("Fraise des bois"));
    form->setContent(QStringLiteral("50/50, 3 mg, 12 % d'arôme"));
    form->pickScope(0);
    _gallery->setAnswer(picture(1600, 1244));
    form->pickFromGallery();
    QTRY_VERIFY(!form->picture().isNull());
    // The service stops: the navigator's poll fails, and the connection screen would follow.
    _server.answer(QStringLiteral("gettimelines"), LoopbackHttpServer::dropConnection());
    nav->poll();
    // The photo is waited for together with the fields, because clearing the items before its name
    // is in the draft would lose it. The first find() guards the second, which would otherwise
    // follow a null pointer while nothing is stored yet.
    QTRY_VERIFY(DraftStore::shared().find(7, key) && !DraftStore::shared().find(7, key)->photo.isEmpty());

    // A new sign-in builds everything anew.
    _made.clear();
    settle();
    signIn(7);
    // The poll works again in the second session, so it does not fail and save a draft while the
    // offer is being tested.
    _server.answer(QStringLiteral("gettimelines"),
                   LoopbackHttpServer::xml("<result><status>0</status><newTimeline>0</newTimeline></result>"));
    form = openForm();
    QVERIFY(form);
    QVERIFY(form->draft()->offered());
    QCOMPARE(form->draft()->preview(), QStringLiteral("Fraise des bois"));
    QVERIFY(form->draft()->offeredPhoto());
    if (answer == QLatin1String("discard")) {
        form->draft()->discard();
        QCOMPARE(form->title(), QString());
        QCOMPARE(form->content(), QString());
        QVERIFY(!form->hasPicture());
    } else {
        form->draft()->resume();
        QCOMPARE(form->title(), QStringLiteral("Fraise des bois"));
        QCOMPARE(form->content(), QStringLiteral("50/50, 3 mg, 12 % d'arôme"));
        QCOMPARE(form->status(), 2.0);
        QCOMPARE(form->scopeIndex(), 0);
        QCOMPARE(form->nodeId(), edit ? 31.0 : -1.0);
        // The photo was stored after its reduction: 1600 × 1244 halved is 800 × 622, and resuming
        // brings back that size.
        QCOMPARE(form->picture().size(), QSize(800, 622));
        QVERIFY(!form->pictureSource().isEmpty());
        _server.answer(QStringLiteral("addnode"), publishAnswer);
        form->publish();
        QTRY_VERIFY(!form->busy());
        const RecordedRequest request = _server.lastRequest(QStringLiteral("addnode"));
        QCOMPARE(request.formValue(QStringLiteral("id")), edit ? QStringLiteral("31") : QStringLiteral("-1"));
        // The scope picked before the loss comes back as a pick. For the edit this shows: an
        // untouched scope would have gone out as −1.
        QCOMPARE(request.formValue(QStringLiteral("scope")), QStringLiteral("2"));
        QCOMPARE(request.formValue(QStringLiteral("thumb")), QStringLiteral("jpg"));
        QCOMPARE(request.formValue(QStringLiteral("title")), QStringLiteral("Fraise des bois"));
    }
    const QString photoFolder = QDir(AppDatas::storageDirectory()).filePath(DraftStore::PhotoFolder);
    QCOMPARE(DraftStore::shared().find(7, key) != nullptr, kept);
    // The photo is a file of its own beside the draft, so it has to go with it: one file when the
    // draft is kept, none when it was published or discarded.
    QCOMPARE(QDir(photoFolder).entryList(QDir::Files).size(), kept ? 1 : 0);
    // Closing the form is a last chance to get it wrong either way: it must not write back a draft
    // that was published or discarded, nor drop the one that was refused.
    _made.clear();
    settle();
    QCOMPARE(DraftStore::shared().find(7, key) != nullptr, kept);
}

// The member types nothing here: the text comes from the draft data alone. A form that compared
// itself with what it was opened on would find no change and save nothing, so this test holds such
// a recipe to count as work.
void TestAddRecetteView::benchRecipeKept()
{
    // The mixing bench's recipe, handed to the form and not yet published, is the member's work too.
    signIn(7);
    _server.answer(QStringLiteral("gettimelines"), LoopbackHttpServer::dropConnection());
    auto *nav = qobject_cast<Navigators *>(make("NavigatorsBase { width: 480; height: 800\n"
                                                "  stack: ViewNavigator { anchors.fill: parent } }"));
    QVERIFY(nav);
    nav->showAddRecipeDraft(QStringLiteral("Recette 100 ml · 3 mg/ml · 30/70"), QStringLiteral("Base nicotinée : 15,0 ml"));
    auto *form = qobject_cast<AddRecetteView *>(nav->stack()->currentView());
    QVERIFY(form && !form->draft()->offered());
    nav->poll();
    // Filed as a new post, the same key that a form opened empty looks under; that is why the
    // plain button can offer it back below.
    QTRY_VERIFY(DraftStore::shared().find(7, FormDraft::POST_NEW));
    QCOMPARE(DraftStore::shared().find(7, FormDraft::POST_NEW)->fields.value(QStringLiteral("content")).toString(),
             QStringLiteral("Base nicotinée : 15,0 ml"));
    _made.clear();
    settle();
    // The form opened again, empty: the recipe is offered back.
    _server.answer(QStringLiteral("gettimelines"),
                   LoopbackHttpServer::xml("<result><status>0</status><newTimeline>0</newTimeline></result>"));
    nav = qobject_cast<Navigators *>(make("NavigatorsBase { width: 480; height: 800\n"
                                          "  stack: ViewNavigator { anchors.fill: parent } }"));
    nav->showAddRecipe();
    form = qobject_cast<AddRecetteView *>(nav->stack()->currentView());
    QVERIFY(form && form->draft()->offered());
    QCOMPARE(form->draft()->preview(), QStringLiteral("Recette 100 ml · 3 mg/ml · 30/70"));
}

// One form goes through a good pick, an unreadable file, a cancel and a second good pick. The
// counter of pictureChanged is 1 after the first and must stay there until the last makes it 2.
void TestAddRecetteView::photos()
{
    AddRecetteView form;
    QVERIFY(form.galleryAvailable());
    QVERIFY(form.cameraAvailable());
    QSignalSpy changed(&form, &AddRecetteView::pictureChanged);

    _gallery->setAnswer(picture(1600, 1200, Qt::red));
    form.pickFromGallery();
    QTRY_COMPARE(changed.count(), 1);
    const QString first = form.pictureSource();
    QVERIFY(first.startsWith(QStringLiteral("image://")));
    QCOMPARE(form.picture().size(), QSize(800, 600));

    // A file that is not a readable picture: said, and the photo stays.
    _gallery->setUnreadable();
    form.pickFromGallery();
    QTRY_COMPARE(form.error(), lang("picture_unreadable"));
    QCOMPARE(form.picture().size(), QSize(800, 600));
    // An unreadable file leaves both the picture and its address alone, so the photo shown and the
    // photo that would be sent are still the same one.
    QCOMPARE(form.pictureSource(), first);

    // A cancel changes nothing, the message included.
    _camera->setCancel();
    form.pickFromCamera();
    QTest::qWait(50);
    // Shows that the camera was really asked; without it, a pick that did nothing would pass the
    // checks below as well.
    QCOMPARE(_camera->pickCount(), 1);
    QCOMPARE(form.pictureSource(), first);
    QCOMPARE(changed.count(), 1);

    // A new pick replaces the photo under a new address; the old one leaves the cache.
    _camera->setAnswer(picture(300, 500, Qt::blue));
    form.pickFromCamera();
    QTRY_COMPARE(changed.count(), 2);
    QCOMPARE(form.picture().size(), QSize(300, 500));
    // QML's Image loads again when its source changes, so a new photo under the old address would
    // leave the old one on screen.
    QVERIFY(form.pictureSource() != first);
    QCOMPARE(form.error(), QString());

    // A pick answered after the form is gone is dropped.
    _gallery->setHoldAnswers(true);
    auto late = std::make_unique<AddRecetteView>();
    late->pickFromGallery();
    QCOMPARE(_gallery->pendingCount(), 1);
    // The gallery still holds a request made by this form, and its answer comes after the form is
    // destroyed; the short wait lets a queued delivery run, where a callback into the dead form
    // would crash.
    late.reset();
    QVERIFY(_gallery->finishPending(true, picture(10, 10)));
    QTest::qWait(30);
}

// Follows pictureLoading from the choice to the photo, then lets two picks overlap. The fake holds
// its answers back, so the test decides when the choice is made and when the photo is ready.
void TestAddRecetteView::photoBeingRead()
{
    AddRecetteView form;
    QList<bool> loading;
    connect(&form, &AddRecetteView::pictureLoadingChanged, this, [&] { loading << form.pictureLoading(); });

    // The dialog open is no wait yet; the choice made, the photo is on its way until it comes.
    _gallery->setHoldAnswers(true);
    form.pickFromGallery();
    QVERIFY(!form.pictureLoading());
    QVERIFY(_gallery->decodePending());
    QVERIFY(form.pictureLoading());
    QVERIFY(_gallery->finishPending(true, picture(1600, 1200, Qt::red)));
    QTRY_VERIFY(form.hasPicture());
    QCOMPARE(loading, (QList<bool>{true, false}));
    QCOMPARE(form.picture().size(), QSize(800, 600));

    // The camera used while the gallery's photo is still being read: the newer pick wins, and
    // the older photo, arriving last, is dropped.
    form.pickFromGallery();
    QVERIFY(_gallery->decodePending());
    QVERIFY(form.pictureLoading());
    _camera->setAnswer(picture(300, 500, Qt::blue));
    form.pickFromCamera();
    // The camera's pick takes over at once: the ring is not left turning for the gallery's photo,
    // which is no longer wanted.
    QVERIFY(!form.pictureLoading());
    QTRY_COMPARE(form.picture().size(), QSize(300, 500));
    QVERIFY(_gallery->finishPending(true, picture(1600, 1200, Qt::green)));
    QTest::qWait(30);
    // The two photos are told apart by size: the late one from the gallery would be 800 × 600
    // here.
    QCOMPARE(form.picture().size(), QSize(300, 500));
    QVERIFY(!form.pictureLoading());
}

void TestAddRecetteView::unavailablePickers()
{
    _gallery->setAvailable(false);
    _camera->setAvailable(false);
    AddRecetteView form;
    QSignalSpy pickers(&form, &AddRecetteView::pickersChanged);
    QVERIFY(!form.galleryAvailable());
    QVERIFY(!form.cameraAvailable());
    // The form checks availability itself, beyond a hidden button: with neither picker available,
    // these calls must not reach the fakes, whose counts stay at 0.
    form.pickFromGallery();
    form.pickFromCamera();
    QCOMPARE(_gallery->pickCount(), 0);
    QCOMPARE(_camera->pickCount(), 0);
    _camera->setAvailable(true);
    // A picker that appears later is announced once, to a form that already exists, so its button
    // can be shown without opening the form again.
    QCOMPARE(pickers.count(), 1);
    QVERIFY(form.cameraAvailable());
}

void TestAddRecetteView::markupStaysText()
{
    // The QML shows every field as plain text: markup and emoji are what the member typed.
    QQuickItem *holder = make("ViewNavigator { width: 480; height: 800 }");
    auto *stack = qobject_cast<ViewNavigator *>(holder);
    QVERIFY(stack);
    auto *form = qobject_cast<AddRecetteView *>(stack->push(QStringLiteral("AddRecetteView")));
    QVERIFY(form);
    const QString typed = QStringLiteral("<b>Fraise</b> &amp; <img src=x> 🍓");
    form->setTitle(typed);
    form->setContent(typed);
    auto *title = form->findChild<QQuickItem *>(QStringLiteral("inputTitle"));
    auto *area = form->findChild<QQuickItem *>(QStringLiteral("inputContent"));
    QVERIFY(title && area);
    auto *titleEditor = title->findChild<QQuickItem *>(QStringLiteral("editor"));
    auto *areaEditor = area->findChild<QQuickItem *>(QStringLiteral("editor"));
    QVERIFY(titleEditor && areaEditor);
    QCOMPARE(titleEditor->property("text").toString(), typed);
    QCOMPARE(areaEditor->property("text").toString(), typed);
    QCOMPARE(titleEditor->property("textFormat").toInt(), 0); // TextEdit.PlainText
    QCOMPARE(areaEditor->property("textFormat").toInt(), 0);
    // Typing in the fields reaches the form.
    areaEditor->setProperty("text", QStringLiteral("Autre texte"));
    QCOMPARE(form->content(), QStringLiteral("Autre texte"));
    // One line: a pasted line break becomes a space.
    titleEditor->setProperty("text", QStringLiteral("Deux\nlignes"));
    QCOMPARE(form->title(), QStringLiteral("Deux lignes"));
    // The error line too.
    form->setContent(QString());
    form->publish();
    auto *label = form->findChild<QQuickItem *>(QStringLiteral("labelError"));
    QVERIFY(label);
    QCOMPARE(label->property("text").toString(), lang("publish_empty"));
    QCOMPARE(label->property("textFormat").toInt(), 0); // Text.PlainText
}

void TestAddRecetteView::skinLayout_data()
{
    // The expected rectangles follow one rule. The inside is the size less its paddings. Both
    // parts are centred in it by half the height left over, rounded, and moved down by the top
    // padding; the text display is also lifted by half the font size. The display is as high as
    // the inside, while the prompt keeps its preferred height.
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<QList<qreal>>("styles"); // left, right, top, bottom, font size
    QTest::addColumn<qreal>("textPreferred");
    QTest::addColumn<qreal>("promptPreferred");
    QTest::addColumn<QRectF>("text");
    QTest::addColumn<QRectF>("prompt");
    // Inner 264 × 30: M = round(3.5) = 4, y = 4 + 14 − 9.5; P = round(3) = 3.
    QTest::newRow("title field") << QSizeF(300, 58) << QList<qreal>{18, 18, 14, 14, 19} << 23.0 << 24.0
                                 << QRectF(18, 8.5, 264, 30) << QRectF(18, 17, 264, 24);
    // No font size: no lift. Halves go up: 0.5 × 5 = 2.5 → 3; 0.5 × −5 = −2.5 → −2.
    QTest::newRow("no font size, halves") << QSizeF(100, 40) << QList<qreal>{0, 0, 5, 5, 0} << 25.0 << 35.0
                                          << QRectF(0, 8, 100, 30) << QRectF(0, 3, 100, 35);
    // Paddings larger than the skin: nothing inside, never negative.
    QTest::newRow("too small") << QSizeF(20, 10) << QList<qreal>{15, 15, 8, 8, 10} << 12.0 << 12.0
                               << QRectF(15, -6 + 8 - 5, 0, 0) << QRectF(15, -6 + 8, 0, 12);
    // A block taller than the inside: the text display rises above the top padding.
    QTest::newRow("multi-line block") << QSizeF(400, 200) << QList<qreal>{18, 18, 22, 12, 18} << 166.0 << 20.0
                                      << QRectF(18, 0 + 22 - 9, 364, 166) << QRectF(18, 73 + 22, 364, 20);
}

void TestAddRecetteView::skinLayout()
{
    QFETCH(QSizeF, size);
    QFETCH(QList<qreal>, styles);
    QFETCH(qreal, textPreferred);
    QFETCH(qreal, promptPreferred);
    QFETCH(QRectF, text);
    QFETCH(QRectF, prompt);
    ScrollingNativeTextInputSkin::Styles s;
    // The positions follow the order given on the column: left, right, top, bottom, font size.
    s.paddingLeft = styles[0];
    s.paddingRight = styles[1];
    s.paddingTop = styles[2];
    s.paddingBottom = styles[3];
    s.fontSize = styles[4];
    const auto placed = ScrollingNativeTextInputSkin::compute(size.width(), size.height(), s, textPreferred,
                                                              promptPreferred);
    QCOMPARE(placed.text, text);
    QCOMPARE(placed.prompt, prompt);
}

void TestAddRecetteView::skinPlacesItsParts()
{
    // The real skin: its text display and prompt end up where the rule puts them.
    auto *skin = qobject_cast<ScrollingNativeTextInputSkin *>(
        make("ScrollingNativeTextInputSkin { width: 300; height: 58; prompt: \"Intitulé\" }"));
    QVERIFY(skin);
    // The first layout comes after creation, through the event loop; until then the parts have no
    // place to compare.
    QTRY_VERIFY(skin->layoutCount() > 0);
    QQuickItem *display = skin->textItem();
    QQuickItem *prompt = skin->promptItem();
    QVERIFY(display && prompt);
    // Computed from the heights the parts have on this machine, since they depend on its fonts;
    // fixed numbers would hold on one set of fonts only.
    const auto expected = ScrollingNativeTextInputSkin::compute(300, 58, skin->styles(), display->implicitHeight(),
                                                                prompt->implicitHeight());
    QCOMPARE(QRectF(display->position(), display->size()), expected.text);
    QCOMPARE(QRectF(prompt->position(), prompt->size()), expected.prompt);
    // A new size is laid out again.
    skin->setWidth(200);
    QTRY_COMPARE(display->width(), 200 - skin->paddingLeft() - skin->paddingRight());
}

void TestAddRecetteView::areaFollowsItsScroller()
{
    QQuickItem *root = make(
        "Item {\n"
        "  property alias scroller: flick\n"
        "  property alias other: other\n"
        "  property alias area: area\n"
        "  Flickable { id: flick; width: 100; height: 100; contentHeight: 2000; contentWidth: 800 }\n"
        "  Flickable { id: other; width: 100; height: 100; contentHeight: 2000 }\n"
        "  NativeTextArea { id: area; y: 300; width: 200; height: 150 }\n"
        "}");
    QVERIFY(root);
    auto *scroller = root->property("scroller").value<QQuickItem *>();
    auto *other = root->property("other").value<QQuickItem *>();
    auto *area = qobject_cast<NativeTextArea *>(root->property("area").value<QQuickItem *>());
    QVERIFY(scroller && other && area && area->skin());
    ScrollingNativeTextInputSkin *skin = area->skin();
    QTRY_VERIFY(skin->layoutCount() > 0);
    // Lets layouts still pending from creation finish, because the counts below are exact.
    QTest::qWait(20);

    QSignalSpy scrollerChanged(area, &NativeTextArea::parentScrollerChanged);
    area->setParentScroller(scroller);
    QCOMPARE(scrollerChanged.count(), 1);
    int before = skin->layoutCount();
    scroller->setProperty("contentY", 120.0);
    // Read with no wait: the layout is done within the change of contentY itself, so the text does
    // not lag behind the scrolling.
    QCOMPARE(skin->layoutCount(), before + 1);
    scroller->setProperty("contentX", 40.0);
    QCOMPARE(skin->layoutCount(), before + 2);
    // Another scroller's moves do not count.
    other->setProperty("contentY", 50.0);
    QCOMPARE(skin->layoutCount(), before + 2);

    // Set to none: the previous scroller is no longer followed.
    area->setParentScroller(nullptr);
    QCOMPARE(scrollerChanged.count(), 2);
    before = skin->layoutCount();
    scroller->setProperty("contentY", 300.0);
    QCOMPARE(skin->layoutCount(), before);

    // Changed to another: only that one.
    area->setParentScroller(other);
    scroller->setProperty("contentY", 10.0);
    QCOMPARE(skin->layoutCount(), before);
    other->setProperty("contentY", 400.0);
    QCOMPARE(skin->layoutCount(), before + 1);

    // A scroller that goes away is forgotten.
    delete other;
    QCOMPARE(area->parentScroller(), nullptr);
    // Set to the first, set to none, set to the other, and the other destroyed: four changes, the
    // last one without a call to the setter.
    QCOMPARE(scrollerChanged.count(), 4);
}

void TestAddRecetteView::areaFollowsItsParentAndTheKeyboard()
{
    // The form's case: the area inside the scroller's content, which moves as it scrolls.
    QQuickItem *root = make(
        "Item {\n"
        "  property alias scroller: flick\n"
        "  property alias area: area\n"
        "  property alias box: box\n"
        "  Flickable { id: flick; width: 100; height: 100; contentHeight: 2000\n"
        "    NativeTextArea { id: area; y: 300; width: 200; height: 150; parentScroller: flick } }\n"
        "  Item { id: box; y: 1000 }\n"
        "}");
    QVERIFY(root);
    auto *scroller = root->property("scroller").value<QQuickItem *>();
    auto *box = root->property("box").value<QQuickItem *>();
    auto *area = qobject_cast<NativeTextArea *>(root->property("area").value<QQuickItem *>());
    QVERIFY(scroller && box && area);
    QCOMPARE(area->parentScroller(), scroller);
    ScrollingNativeTextInputSkin *skin = area->skin();
    QTRY_VERIFY(skin->layoutCount() > 0);
    QTest::qWait(20);
    const qreal top = skin->textSceneRect().y();

    // Scrolling moves the native text with the area.
    scroller->setProperty("contentY", 250.0);
    // The area sits in the content, which scrolling by 250 moves up by 250; the text's place in
    // the scene has to follow by the same amount.
    QCOMPARE(skin->textSceneRect().y(), top - 250);
    scroller->setProperty("contentY", 0.0);
    QCOMPARE(skin->textSceneRect().y(), top);

    // The soft keyboard coming and going lays it out again.
    int before = skin->layoutCount();
    // No keyboard opens in the test; emitting the input method's signal is enough to trigger what
    // the area does when one does.
    emit QGuiApplication::inputMethod()->visibleChanged();
    QCOMPARE(skin->layoutCount(), before + 1);

    // Moved to another parent: that one's moves count, the old one's no longer.
    area->setParentScroller(nullptr);
    area->setParentItem(box);
    QTest::qWait(20);
    before = skin->layoutCount();
    box->setY(1100);
    // More than before, not exactly one more: a move of the parent may lay the text out more than
    // once.
    QVERIFY(skin->layoutCount() > before);
    // `top` was measured with the area 300 below the scene's top, so top − 300 is the text's
    // offset inside the area. The box at 1100 and the area's own 300 within it are then added.
    QCOMPARE(skin->textSceneRect().y(), top - 300 + 1100 + 300);
    before = skin->layoutCount();
    scroller->setProperty("contentY", 500.0);
    QCOMPARE(skin->layoutCount(), before);
}

// Creates the application object the items and the input method need, then runs the private slots
// in the order they are declared.
QTEST_MAIN(TestAddRecetteView)
#include "tst_addrecetteview.moc"
