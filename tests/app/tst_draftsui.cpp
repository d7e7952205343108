// Nothing typed is lost with the connection, in the real window against the real service: a
// member writes a recipe with a photo, the service stops, the navigator's next timed poll fails and
// the connection screen comes; the service is back, the member signs in again through the window,
// and the publishing form opens on "Reprendre le brouillon ?", reached and answered by the
// keyboard, its answers named for a screen reader; the recipe comes back with its text and photo
// and, once published, its draft is gone. Another member signing in on the same device is offered
// nothing, and the member's own draft waits for them until they discard it.
//
// With KELVARO_SCREENSHOTS set to a folder, draft-offer.png is saved there.
#include "UiSession.h"

#include "appdatas/AppEvents.h"
#include "appdatas/DraftStore.h"
#include "orvane/display/services/XLocalisationService.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "platform/fake/FakePhotoPicker.h"
#include "views/ConnectionView.h"
#include "views/FormDraft.h"
#include "views/navigators/ActualityView.h"
#include "views/navigators/AddRecetteView.h"
#include "views/navigators/NodeListModel.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(KelvaroPlugin)

class TestDraftsUi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { _ui.setUp(); }
    void init();
    void cleanup();
    void recipeKeptAcrossALostConnection();
    void anotherMemberIsOfferedNothing();

private:
    // The member signed in, a recipe typed in the publishing form, then the service stopped: the
    // connection screen is up; the service is back.
    AddRecetteView *typeThenLoseTheService(const QString &title);
    // Through the connection screen's fields, whatever they hold (the saved sign-in).
    void signIn(const QString &username);
    void signInAgain(const QString &username);
    AddRecetteView *openForm();
    void setText(const QString &field, const QString &text);
    // The member's id, as the service gave it at the sign-in.
    double member() const;

    UiSession _ui;
    std::unique_ptr<FakePhotoPicker> _gallery;
    std::unique_ptr<FakePhotoPicker> _camera;
    qint64 _clockOffset = 0;
};

void TestDraftsUi::init()
{
    _ui.installFakes();
    _gallery = std::make_unique<FakePhotoPicker>();
    _camera = std::make_unique<FakePhotoPicker>();
    _camera->setAvailable(false);
    Platform::setGallery(_gallery.get());
    Platform::setCamera(_camera.get());
    // The navigator's clock, which the test moves on instead of waiting out the 20 s between polls.
    _clockOffset = 0;
    Navigators::setClock([this] {
        static QElapsedTimer started = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        return started.elapsed() + _clockOffset;
    });
}

void TestDraftsUi::cleanup()
{
    _ui.tearDown();
    Navigators::setClock({});
    if (!_ui.service().isRunning())
        QVERIFY2(_ui.service().restart(), qPrintable(_ui.service().log()));
}

double TestDraftsUi::member() const
{
    return Orvane::dms()->user()->id();
}

AddRecetteView *TestDraftsUi::openForm()
{
    Navigators *nav = _ui.navigators();
    if (!nav)
        return nullptr;
    const int depth = nav->depth();
    _ui.tap(_ui.find(QStringLiteral("btnNewRecipe")));
    if (!QTest::qWaitFor([&] { return nav->depth() == depth + 1; }, 5000))
        return nullptr;
    return qobject_cast<AddRecetteView *>(nav->stack()->currentView());
}

void TestDraftsUi::setText(const QString &field, const QString &text)
{
    QQuickItem *skin = _ui.find(field);
    QVERIFY2(skin, qPrintable(field));
    auto *editor = skin->findChild<QQuickItem *>(QStringLiteral("editor"));
    QVERIFY(editor);
    _ui.tap(skin);
    QTRY_VERIFY(editor->hasActiveFocus());
    // Its first words typed key by key, the rest set: the field's text reaches the form both ways.
    _ui.typeKeys(text.left(6));
    QTRY_COMPARE(editor->property("text").toString(), text.left(6));
    editor->setProperty("text", text);
}

AddRecetteView *TestDraftsUi::typeThenLoseTheService(const QString &title)
{
    AddRecetteView *form = openForm();
    if (!form)
        return nullptr;
    setText(QStringLiteral("inputTitle"), title);
    setText(QStringLiteral("inputContent"), QStringLiteral("50/50, 3 mg, 12 % d'arôme fraise, 5 jours de repos."));
    _gallery->setAnswer([] {
        QImage image(1200, 900, QImage::Format_RGB32);
        image.fill(QColor(200, 80, 40));
        return image;
    }());
    _ui.tap(_ui.find(QStringLiteral("btnGallery")));
    if (!QTest::qWaitFor([form] { return !form->picture().isNull(); }, 5000))
        return nullptr;
    // The last keys just before the service goes: no pause to write them out.
    QQuickItem *editor = _ui.find(QStringLiteral("inputContent"))->findChild<QQuickItem *>(QStringLiteral("editor"));
    _ui.tap(_ui.find(QStringLiteral("inputContent")));
    if (!QTest::qWaitFor([editor] { return editor->hasActiveFocus(); }, 2000))
        return nullptr;
    editor->setProperty("cursorPosition", editor->property("length"));
    _ui.typeKeys(QStringLiteral(" Top"));

    _ui.service().stop();
    // The next timed poll finds no service: the connection screen comes over the navigator.
    _clockOffset += Navigators::POLL_PERIOD_MS + 1000;
    if (!QTest::qWaitFor([this] { return _ui.currentName() == QLatin1String("connectionView"); }, 10000))
        return nullptr;
    return form;
}

void TestDraftsUi::signIn(const QString &username)
{
    auto *connection = qobject_cast<ConnectionView *>(_ui.currentView());
    QVERIFY(connection);
    _ui.tap(QStringLiteral("btnLogin"));
    QTRY_COMPARE(connection->currentState(), ConnectionView::STATE_LOGIN);
    _ui.tap(QStringLiteral("username"));
    _ui.clearFocused();
    _ui.typeKeys(username);
    _ui.tap(QStringLiteral("password"));
    _ui.clearFocused();
    _ui.typeKeys(UiSession::DEMO_PASSWORD);
    _ui.tap(QStringLiteral("btnSubmitLogin"));
    QTRY_COMPARE_WITH_TIMEOUT(_ui.currentName(), QStringLiteral("navigators"), 10000);
    QCOMPARE(_ui.root()->depth(), 1);
    QTRY_VERIFY(_ui.currentScreen());
}

void TestDraftsUi::signInAgain(const QString &username)
{
    QVERIFY2(_ui.service().restart(), qPrintable(_ui.service().log()));
    auto *connection = qobject_cast<ConnectionView *>(_ui.currentView());
    QVERIFY(connection);
    QCOMPARE(connection->error(), Orvane::localisation()->r(QStringLiteral("connection_lost")));
    signIn(username);
}

void TestDraftsUi::recipeKeptAcrossALostConnection()
{
    _ui.openOnConnection();
    signIn(QStringLiteral("demo@kelvaro.fr"));
    const double camille = member();
    const QString title = QStringLiteral("Fraise du jardin");
    const QString text = QStringLiteral("50/50, 3 mg, 12 % d'arôme fraise, 5 jours de repos. Top");
    QPointer<AddRecetteView> lost = typeThenLoseTheService(title);
    QVERIFY(lost);
    // Kept on the device, photo included, before anything else happens.
    const DraftStore::Draft *kept = DraftStore::shared().find(camille, FormDraft::POST_NEW);
    QVERIFY(kept);
    QCOMPARE(kept->fields.value(QStringLiteral("content")).toString(), text);
    QVERIFY(!kept->photo.isEmpty());

    signInAgain(QStringLiteral("demo@kelvaro.fr"));
    QTRY_VERIFY(lost.isNull());
    AddRecetteView *form = openForm();
    QVERIFY(form);
    // The question, over an empty form, its answers within the window.
    QQuickItem *prompt = UiSession::waitShown(form, QStringLiteral("draftPrompt"));
    QVERIFY(prompt);
    QCOMPARE(form->title(), QString());
    QCOMPARE(UiSession::accessibleName(prompt), QStringLiteral("Reprendre le brouillon ?"));
    QVERIFY(UiSession::findShown(prompt, QStringLiteral("labelDraftPreview"))->property("text").toString().contains(title));
    QQuickItem *resume = UiSession::findShown(prompt, QStringLiteral("btnDraftResume"));
    QQuickItem *discard = UiSession::findShown(prompt, QStringLiteral("btnDraftDiscard"));
    QVERIFY(resume && discard);
    QCOMPARE(UiSession::accessibleName(resume), QStringLiteral("Reprendre"));
    QCOMPARE(UiSession::accessibleName(discard), QStringLiteral("Abandonner"));
    const QRectF window(QPointF(0, 0), _ui.window()->size());
    for (QQuickItem *button : {resume, discard})
        QVERIFY(window.contains(button->mapRectToScene(button->boundingRect())));
    _ui.keep(QStringLiteral("draft-offer.png"));
    // Until it is answered, the form beneath is off: no key, no press reaches it.
    QQuickItem *publish = _ui.find(QStringLiteral("btnPublish"));
    QVERIFY(!_ui.find(QStringLiteral("inputTitle"))->isEnabled());
    QVERIFY(!publish->isEnabled());

    // The keyboard: the focus on "Reprendre", Tab goes to "Abandonner" and back, never behind.
    QTRY_VERIFY(resume->hasActiveFocus());
    QTest::keyClick(_ui.window(), Qt::Key_Tab);
    QVERIFY(discard->hasActiveFocus());
    QTest::keyClick(_ui.window(), Qt::Key_Tab);
    QVERIFY(resume->hasActiveFocus());
    QTest::keyClick(_ui.window(), Qt::Key_Return);
    QTRY_VERIFY(!prompt->isVisible());
    QVERIFY(_ui.find(QStringLiteral("inputTitle"))->isEnabled());
    QVERIFY(publish->isEnabled());
    // The keys go to the text, where the member left off.
    QTRY_VERIFY(_ui.find(QStringLiteral("inputContent"))->findChild<QQuickItem *>(QStringLiteral("editor"))->hasActiveFocus());

    // The recipe as it was typed, its photo with it, in the fields the member sees.
    QCOMPARE(form->title(), title);
    QCOMPARE(form->content(), text);
    QCOMPARE(form->picture().size(), QSize(800, 600));
    const QColor centre = form->picture().pixelColor(400, 300);
    QVERIFY2(qAbs(centre.red() - 200) < 8 && qAbs(centre.green() - 80) < 8, qPrintable(centre.name()));
    QCOMPARE(_ui.find(QStringLiteral("inputTitle"))->findChild<QQuickItem *>(QStringLiteral("editor"))->property("text").toString(),
             title);
    QTRY_VERIFY(_ui.find(QStringLiteral("bitmapImage"))->isVisible());

    // Published: in the feed, and the draft gone with its photo.
    UiSession::press(_ui.find(QStringLiteral("btnPublish")), QStringLiteral("Publier"));
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<ActualityView *>(_ui.currentScreen()), 10000);
    auto *feed = qobject_cast<ActualityView *>(_ui.currentScreen());
    QTRY_VERIFY_WITH_TIMEOUT(feed->isLoaded() && feed->collection()->count() > 0, 10000);
    QCOMPARE(feed->collection()->at(0)->title(), title);
    QVERIFY(!feed->collection()->at(0)->thumb().isEmpty());
    QVERIFY(!DraftStore::shared().find(camille, FormDraft::POST_NEW));
    QVERIFY(QDir(QDir(AppDatas::storageDirectory()).filePath(DraftStore::PhotoFolder)).entryList(QDir::Files).isEmpty());
}

void TestDraftsUi::anotherMemberIsOfferedNothing()
{
    _ui.openOnConnection();
    signIn(QStringLiteral("demo@kelvaro.fr"));
    const double camille = member();
    QVERIFY(typeThenLoseTheService(QStringLiteral("Menthe glaciale")));
    QVERIFY(DraftStore::shared().find(camille, FormDraft::POST_NEW));

    // Lucas signs in on the same device: an empty form, no question.
    signInAgain(QStringLiteral("lucas@kelvaro.fr"));
    QVERIFY(member() != camille);
    AddRecetteView *form = openForm();
    QVERIFY(form);
    QTest::qWait(100);
    QVERIFY(!UiSession::findShown(form, QStringLiteral("draftPrompt")));
    QCOMPARE(form->title(), QString());
    QCOMPARE(form->content(), QString());
    QVERIFY(!form->hasPicture());

    // Camille again: hers is offered; she lets it go, through the screen reader's press.
    Orvane::eventDispatcher()->dispatchEvent(AppEvents::EVENT_LOGOUT);
    QTRY_COMPARE(_ui.currentName(), QStringLiteral("connectionView"));
    signIn(QStringLiteral("demo@kelvaro.fr"));
    QCOMPARE(member(), camille);
    form = openForm();
    QVERIFY(form);
    QQuickItem *prompt = UiSession::waitShown(form, QStringLiteral("draftPrompt"));
    QVERIFY(prompt);
    UiSession::press(UiSession::findShown(prompt, QStringLiteral("btnDraftDiscard")), QStringLiteral("Abandonner"));
    QTRY_VERIFY(!prompt->isVisible());
    QCOMPARE(form->title(), QString());
    QVERIFY(!form->hasPicture());
    QVERIFY(!DraftStore::shared().find(camille, FormDraft::POST_NEW));
    // The form is the member's again: a tap reaches its fields.
    setText(QStringLiteral("inputTitle"), QStringLiteral("Nouvelle idée"));
    QCOMPARE(form->title(), QStringLiteral("Nouvelle idée"));
}

QTEST_MAIN(TestDraftsUi)
#include "tst_draftsui.moc"
