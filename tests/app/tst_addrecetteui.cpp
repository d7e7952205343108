// The publishing form in the real window, offscreen, against the real service (its demo
// community, on a free port): the navigator's publish button opens it; a recipe with a photo
// from the gallery is published by the publish button's accessible press action and comes
// first in the feed; with no stand-in for the gallery, the window's own file dialog lists the
// photos of a folder only, and the one tapped in it is read off the GUI thread, published and
// seen in the feed; a friends-only recipe changed through the edit event without touching
// its scope stays friends-only at the service; the kind switch hides the title.
//
// With KELVARO_SCREENSHOTS set to a folder, publish-recipe.png and publish-news.png are saved
// there (run under xvfb-run for the real renderer).
#include "UiSession.h"

#include "Root.h"
#include "appdatas/AppDatas.h"
#include "appdatas/AppEvents.h"
#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsNode.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "orvane/dms/core/vo/params/XNodeGetParams.h"
#include "platform/Platform.h"
#include "platform/fake/FakePhotoPicker.h"
#include "views/navigators/ActualityView.h"
#include "views/navigators/AddRecetteView.h"
#include "views/navigators/Navigators.h"
#include "views/navigators/NodeListModel.h"
#include "views/renderers/ActualityRow.h"

#include <QAccessible>
#include <QFile>
#include <QTemporaryDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(KelvaroPlugin)

class TestAddRecetteUi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { _ui.setUp(); }
    void init();
    void cleanup();
    void publishRecipeWithPhoto();
    void publishWithTheRealDialog();
    void editKeepsFriendsOnly();
    void newsHidesTheTitle();

private:
    AddRecetteView *openForm();
    void setText(const QString &field, const QString &text);
    // The member's posts of the scope `scope` titled `title`, as the service holds them.
    QList<XNodeVoPtr> held(const QString &title, const QString &scope);

    UiSession _ui;
    std::unique_ptr<FakePhotoPicker> _gallery;
    std::unique_ptr<FakePhotoPicker> _camera;
    Navigators *_nav = nullptr;
};

void TestAddRecetteUi::init()
{
    _ui.installFakes();
    _gallery = std::make_unique<FakePhotoPicker>();
    _camera = std::make_unique<FakePhotoPicker>();
    _camera->setAvailable(false);
    // The real dialog's case keeps the desktop's gallery, which the window's dialog serves.
    if (qstrcmp(QTest::currentTestFunction(), "publishWithTheRealDialog") != 0)
        Platform::setGallery(_gallery.get());
    Platform::setCamera(_camera.get());
    _ui.signInThroughKit(QStringLiteral("demo@kelvaro.fr"));
    _nav = _ui.navigators();
}

void TestAddRecetteUi::cleanup()
{
    _nav = nullptr;
    _ui.tearDown();
}

void TestAddRecetteUi::setText(const QString &field, const QString &text)
{
    QQuickItem *skin = _ui.find(field);
    QVERIFY2(skin, qPrintable(field));
    auto *editor = skin->findChild<QQuickItem *>(QStringLiteral("editor"));
    QVERIFY(editor);
    _ui.tap(skin);
    QTRY_VERIFY(editor->hasActiveFocus());
    editor->setProperty("cursorPosition", editor->property("length"));
    // A few keys typed, the rest set: the field's text reaches the form both ways.
    QTest::keyClick(_ui.window(), Qt::Key_O, Qt::ShiftModifier);
    QTest::keyClick(_ui.window(), Qt::Key_K);
    QTRY_VERIFY(editor->property("text").toString().endsWith(QStringLiteral("Ok"), Qt::CaseInsensitive));
    editor->setProperty("text", text);
}

QList<XNodeVoPtr> TestAddRecetteUi::held(const QString &title, const QString &scope)
{
    QList<XNodeVoPtr> found;
    bool answered = false;
    XNodeGetParams params(AppDatas::CONTEXT_RECEIPTS);
    params.setNbRow(5).setTitle(title).setScope(scope);
    Orvane::dms()->node()->get(params, [&](const QList<XNodeVoPtr> &nodes) {
        found = nodes;
        answered = true;
    });
    if (!QTest::qWaitFor([&] { return answered; }, 10000))
        qWarning("the service did not answer");
    QList<XNodeVoPtr> mine;
    for (const XNodeVoPtr &node : std::as_const(found)) {
        if (node->title() == title)
            mine << node;
    }
    return mine;
}

AddRecetteView *TestAddRecetteUi::openForm()
{
    const int depth = _nav->depth();
    _ui.tap(_ui.find(QStringLiteral("btnNewRecipe")));
    if (!QTest::qWaitFor([&] { return _nav->depth() == depth + 1; }, 5000))
        return nullptr;
    return qobject_cast<AddRecetteView *>(_nav->stack()->currentView());
}

void TestAddRecetteUi::publishRecipeWithPhoto()
{
    AddRecetteView *form = openForm();
    QVERIFY(form);
    QCOMPARE(form->objectName(), QStringLiteral("addRecetteView"));
    QVERIFY(form->isRecipe());
    QVERIFY(_ui.find(QStringLiteral("btnGallery"))->isVisible());
    // No camera here: its button is not shown.
    QVERIFY(!_ui.find(QStringLiteral("btnCamera"))->isVisible());
    // Before a pick the list shows "Public".
    QCOMPARE(_ui.find(QStringLiteral("listScope"))->property("displayText").toString(), QStringLiteral("Public"));

    const QString title = QStringLiteral("Fraise des bois %1").arg(QDateTime::currentMSecsSinceEpoch());
    setText(QStringLiteral("inputTitle"), title);
    setText(QStringLiteral("inputContent"), QStringLiteral("50/50, 3 mg, 12 % d'arôme fraise."));
    QCOMPARE(form->title(), title);
    QCOMPARE(form->content(), QStringLiteral("50/50, 3 mg, 12 % d'arôme fraise."));

    QImage photo(1600, 1200, QImage::Format_RGB32);
    photo.fill(QColor(220, 60, 90));
    _gallery->setAnswer(photo);
    _ui.tap(_ui.find(QStringLiteral("btnGallery")));
    QTRY_VERIFY(form->hasPicture());
    QQuickItem *image = _ui.find(QStringLiteral("bitmapImage"));
    QTRY_COMPARE(image->property("status").toInt(), 1); // Image.Ready
    QCOMPARE(image->property("sourceSize").toSize(), QSize(800, 600));
    _ui.find(QStringLiteral("scroller"))->setProperty("contentY", 0.0);
    _ui.keep(QStringLiteral("publish-recipe.png"));

    // The publish button's accessible press action publishes, as a tap does.
    UiSession::press(_ui.find(QStringLiteral("btnPublish")), QStringLiteral("Publier"));
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<ActualityView *>(_nav->stack()->currentView()), 10000);
    auto *feed = qobject_cast<ActualityView *>(_nav->stack()->currentView());
    QTRY_VERIFY_WITH_TIMEOUT(feed->isLoaded() && feed->collection()->count() > 0, 10000);
    const XNodeVoPtr top = feed->collection()->at(0);
    QCOMPARE(top->title(), title);
    QVERIFY(!top->thumb().isEmpty());
    // The form stays beneath, as it was.
    _nav->back();
    QTRY_COMPARE(_nav->stack()->currentView(), form);
    QCOMPARE(form->title(), title);
    QCOMPARE(held(title, AppDatas::SCOPE_PUBLIC).size(), 1);
}

void TestAddRecetteUi::publishWithTheRealDialog()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QColor colour(40, 170, 90);
    QImage photo(1600, 1200, QImage::Format_RGB32);
    photo.fill(colour);
    QVERIFY(photo.save(folder.filePath(QStringLiteral("fraises.jpg")), "JPEG", 90));
    QVERIFY(photo.save(folder.filePath(QStringLiteral("IMG_0042.JPG")), "JPEG", 90));
    QVERIFY(photo.save(folder.filePath(QStringLiteral("vue.png"))));
    QFile notes(folder.filePath(QStringLiteral("notes.txt")));
    QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write("pas une photo") > 0);
    notes.close();

    AddRecetteView *form = openForm();
    QVERIFY(form);
    // Nothing stands in for the gallery: the window's own dialog makes it available.
    QVERIFY(form->galleryAvailable());
    QQuickItem *button = _ui.find(QStringLiteral("btnGallery"));
    QVERIFY(button && button->isVisible());
    QCOMPARE(UiSession::accessibleName(button), QStringLiteral("Choisir une photo dans la galerie"));

    QList<bool> loading;
    connect(form, &AddRecetteView::pictureLoadingChanged, this, [&] { loading << form->pictureLoading(); });
    _ui.tap(button);
    QObject *dialog = _ui.window()->findChild<QObject *>(QStringLiteral("galleryDialog"));
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->property("visible").toBool());
    QCOMPARE(dialog->property("title").toString(), QStringLiteral("Choisir une photo"));
    QCOMPARE(dialog->property("acceptLabel").toString(), QStringLiteral("Choisir"));
    QCOMPARE(dialog->property("rejectLabel").toString(), QStringLiteral("Annuler"));
    QStringList listed;
    _ui.chooseInGallery(folder.path(), QStringLiteral("fraises.jpg"), &listed);
    // Photos only, a camera's capitals too.
    QCOMPARE(listed, (QStringList{QStringLiteral("IMG_0042.JPG"), QStringLiteral("fraises.jpg"),
                                  QStringLiteral("vue.png")}));

    // Read off the GUI thread, the ring turning meanwhile, then shown at upload size.
    QTRY_VERIFY_WITH_TIMEOUT(form->hasPicture(), 10000);
    QCOMPARE(loading, (QList<bool>{true, false}));
    QCOMPARE(form->picture().size(), QSize(800, 600));
    QQuickItem *image = _ui.find(QStringLiteral("bitmapImage"));
    QTRY_COMPARE(image->property("status").toInt(), 1); // Image.Ready

    const QString title = QStringLiteral("Menthe du jardin %1").arg(QDateTime::currentMSecsSinceEpoch());
    setText(QStringLiteral("inputTitle"), title);
    setText(QStringLiteral("inputContent"), QStringLiteral("Menthe fraîche, 6 % d'arôme."));
    UiSession::press(_ui.find(QStringLiteral("btnPublish")), QStringLiteral("Publier"));
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<ActualityView *>(_nav->stack()->currentView()), 10000);
    auto *feed = qobject_cast<ActualityView *>(_nav->stack()->currentView());
    QTRY_VERIFY_WITH_TIMEOUT(feed->isLoaded() && feed->collection()->count() > 0, 10000);
    QCOMPARE(feed->collection()->at(0)->title(), title);

    // The feed's first post shows the photo chosen: its colour, from the service's copy.
    auto *list = UiSession::findIn(feed, QStringLiteral("list"));
    ActualityRow *row = nullptr;
    QTRY_VERIFY((row = UiSession::rowAt<ActualityRow>(list, 0)) != nullptr);
    QCOMPARE(row->title(), title);
    QQuickItem *shown = UiSession::findShown(row, QStringLiteral("imagePhoto"));
    QVERIFY(shown);
    QTRY_COMPARE_WITH_TIMEOUT(shown->property("status").toInt(), 1, 10000);
    QTest::qWait(100);
    const QImage window = _ui.window()->grabWindow();
    const QPointF centre = shown->mapToScene(QPointF(shown->width() / 2, shown->height() / 2));
    const QColor seen =
        window.pixelColor((centre * window.devicePixelRatio()).toPoint());
    QVERIFY2(qAbs(seen.red() - colour.red()) < 24 && qAbs(seen.green() - colour.green()) < 24
                 && qAbs(seen.blue() - colour.blue()) < 24,
             qPrintable(seen.name()));
}

void TestAddRecetteUi::editKeepsFriendsOnly()
{
    AddRecetteView *form = openForm();
    QVERIFY(form);
    const QString title = QStringLiteral("Entre amis %1").arg(QDateTime::currentMSecsSinceEpoch());
    setText(QStringLiteral("inputTitle"), title);
    setText(QStringLiteral("inputContent"), QStringLiteral("Pour les amis seulement."));
    form->pickScope(0); // "Amis"
    QCOMPARE(_ui.find(QStringLiteral("listScope"))->property("displayText").toString(), QStringLiteral("Amis"));
    _ui.tap(_ui.find(QStringLiteral("btnPublish")));
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<ActualityView *>(_nav->stack()->currentView()), 10000);
    const QList<XNodeVoPtr> stored = held(title, AppDatas::SCOPE_FRIENDS);
    QCOMPARE(stored.size(), 1);

    // The profile's edit button hands the record over; the scope is left alone.
    Orvane::eventDispatcher()->dispatchEvent(AppEvents::EVENT_SHOW_EDIT_RECETTES, QVariant::fromValue(stored.first()));
    QTRY_VERIFY(qobject_cast<AddRecetteView *>(_nav->stack()->currentView()) && _nav->stack()->currentView() != form);
    auto *edit = qobject_cast<AddRecetteView *>(_nav->stack()->currentView());
    QCOMPARE(edit->nodeId(), stored.first()->id());
    QCOMPARE(edit->title(), title);
    QVERIFY(edit->isRecipe());
    QCOMPARE(_ui.find(QStringLiteral("inputContent"))->property("text").toString(),
             QStringLiteral("Pour les amis seulement."));
    setText(QStringLiteral("inputContent"), QStringLiteral("Texte revu, toujours entre amis."));
    _ui.tap(_ui.find(QStringLiteral("btnPublish")));
    QTRY_VERIFY2_WITH_TIMEOUT(qobject_cast<ActualityView *>(_nav->stack()->currentView()), qPrintable(edit->error()),
                              10000);

    const QList<XNodeVoPtr> after = held(title, AppDatas::SCOPE_FRIENDS);
    QCOMPARE(after.size(), 1);
    QCOMPARE(after.first()->id(), stored.first()->id());
    QCOMPARE(after.first()->content(), QStringLiteral("Texte revu, toujours entre amis."));
    QVERIFY(held(title, AppDatas::SCOPE_PUBLIC).isEmpty());
}

void TestAddRecetteUi::newsHidesTheTitle()
{
    AddRecetteView *form = openForm();
    QVERIFY(form);
    QQuickItem *toggle = _ui.find(QStringLiteral("toggleButton"));
    QVERIFY(toggle);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(toggle);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Recette"));
    QVERIFY(accessible->state().checked);
    _ui.tap(toggle);
    QTRY_COMPARE(form->currentState(), AddRecetteView::STATE_ACTUALITE);
    QVERIFY(!_ui.find(QStringLiteral("inputTitle"))->isVisible());
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Actualité"));
    QCOMPARE(_ui.find(QStringLiteral("labelHeading"))->property("text").toString(),
             QStringLiteral("Nouvelle publication"));
    // An empty text is not sent: the member is told.
    _ui.tap(_ui.find(QStringLiteral("btnPublish")));
    QTRY_COMPARE(_ui.find(QStringLiteral("labelError"))->property("text").toString(),
                 QStringLiteral("Écrivez un texte avant de publier."));
    QCOMPARE(_nav->stack()->currentView(), form);
    setText(QStringLiteral("inputContent"), QStringLiteral("Salon de la vape samedi !"));
    _ui.find(QStringLiteral("scroller"))->setProperty("contentY", 0.0);
    _ui.keep(QStringLiteral("publish-news.png"));
    // The press action toggles back, as a tap does.
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(form->currentState(), AddRecetteView::STATE_RECETTE);
    QVERIFY(_ui.find(QStringLiteral("inputTitle"))->isVisible());
}

QTEST_MAIN(TestAddRecetteUi)
#include "tst_addrecetteui.moc"
