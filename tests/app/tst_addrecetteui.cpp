// The publishing form in the real window, offscreen, against the real service (its demo
// community, on a free port): the navigator's publish button opens it; a recipe with a photo
// from the gallery is published by the publish button's accessible press action and comes
// first in the feed; a friends-only recipe changed through the edit event without touching
// its scope stays friends-only at the service; the kind switch hides the title.
//
// With KELVARO_SCREENSHOTS set to a folder, publish-recipe.png and publish-news.png are saved
// there (run under xvfb-run for the real renderer).
#include "ServiceProcess.h"

#include "Root.h"
#include "appdatas/AppDatas.h"
#include "appdatas/AppEvents.h"
#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsNode.h"
#include "orvane/dms/core/XDmsUser.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "orvane/dms/core/vo/params/XNodeGetParams.h"
#include "platform/Platform.h"
#include "platform/fake/FakeAnalyticsService.h"
#include "platform/fake/FakeNotificationService.h"
#include "platform/fake/FakePhotoPicker.h"
#include "views/navigators/ActualityView.h"
#include "views/navigators/AddRecetteView.h"
#include "views/navigators/Navigators.h"
#include "views/navigators/NodeListModel.h"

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

class TestAddRecetteUi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void publishRecipeWithPhoto();
    void editKeepsFriendsOnly();
    void newsHidesTheTitle();

private:
    void openNavigator();
    AddRecetteView *openForm();
    QQuickItem *find(const QString &name) const;
    void tap(QQuickItem *target);
    void press(QQuickItem *target);
    void setText(const QString &field, const QString &text);
    // The member's posts of the scope `scope` titled `title`, as the service holds them.
    QList<XNodeVoPtr> held(const QString &title, const QString &scope);
    void keep(const QString &file);

    ServiceProcess _service;
    QTemporaryDir _storage;
    std::unique_ptr<FakeNotificationService> _notifications;
    std::unique_ptr<FakeAnalyticsService> _analytics;
    std::unique_ptr<FakePhotoPicker> _gallery;
    std::unique_ptr<FakePhotoPicker> _camera;
    std::unique_ptr<QQmlApplicationEngine> _engine;
    QQuickWindow *_window = nullptr;
    Root *_root = nullptr;
    Navigators *_nav = nullptr;
    QString _shots;
};

void TestAddRecetteUi::initTestCase()
{
    QVERIFY2(_service.start({QStringLiteral("--demo")}), qPrintable(_service.log()));
    AppDatas::setStorageDirectory(_storage.path());
    Root::installFonts();
    _shots = qEnvironmentVariable("KELVARO_SCREENSHOTS");
    if (!_shots.isEmpty())
        QDir().mkpath(_shots);
}

void TestAddRecetteUi::init()
{
    _notifications = std::make_unique<FakeNotificationService>();
    _analytics = std::make_unique<FakeAnalyticsService>();
    _gallery = std::make_unique<FakePhotoPicker>();
    _camera = std::make_unique<FakePhotoPicker>();
    _camera->setAvailable(false);
    Platform::setNotifications(_notifications.get());
    Platform::setAnalytics(_analytics.get());
    Platform::setGallery(_gallery.get());
    Platform::setCamera(_camera.get());
    openNavigator();
}

void TestAddRecetteUi::cleanup()
{
    _engine.reset();
    _window = nullptr;
    _root = nullptr;
    _nav = nullptr;
    QTest::qWait(50);
    Orvane::reset();
    Orvane::eventDispatcher()->removeEventListeners();
    Platform::reset();
}

void TestAddRecetteUi::openNavigator()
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
    // The handshake done, the member signs in through the kit and the main navigator opens.
    QTRY_VERIFY_WITH_TIMEOUT(
        _root->currentView() && _root->currentView()->objectName() == QStringLiteral("connectionView"), 10000);
    XUserVoPtr user;
    bool answered = false;
    Orvane::dms()->user()->login(QStringLiteral("demo@kelvaro.fr"), QStringLiteral("kelvaro-demo"),
                                 [&](const XUserVoPtr &u) {
                                     user = u;
                                     answered = true;
                                 });
    QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
    QVERIFY(user && user->status() == 0);
    QVERIFY(_root->replaceAll(QStringLiteral("Navigators")));
    _nav = qobject_cast<Navigators *>(_root->currentView());
    QVERIFY(_nav && _nav->stack());
    QTRY_VERIFY(_nav->stack()->currentView());
}

QQuickItem *TestAddRecetteUi::find(const QString &name) const
{
    BaseView *view = _nav && _nav->stack() ? _nav->stack()->currentView() : nullptr;
    if (QQuickItem *inScreen = view ? view->findChild<QQuickItem *>(name) : nullptr)
        return inScreen;
    return _nav ? _nav->findChild<QQuickItem *>(name) : nullptr;
}

void TestAddRecetteUi::tap(QQuickItem *target)
{
    QVERIFY(target);
    QTRY_VERIFY(target->isVisible() && target->isEnabled());
    // Brought into view first: the form scrolls.
    if (auto *scroller = find(QStringLiteral("scroller"))) {
        const QPointF inPage = target->mapToItem(scroller, QPointF(0, target->height() / 2));
        if (inPage.y() < 0 || inPage.y() > scroller->height()) {
            const qreal contentY = scroller->property("contentY").toReal();
            const qreal maxY = qMax<qreal>(0, scroller->property("contentHeight").toReal() - scroller->height());
            scroller->setProperty("contentY", qBound<qreal>(0, contentY + inPage.y() - scroller->height() / 2, maxY));
        }
    }
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

void TestAddRecetteUi::press(QQuickItem *target)
{
    QVERIFY(target);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(target);
    QVERIFY(accessible && accessible->actionInterface());
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Publier"));
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

void TestAddRecetteUi::setText(const QString &field, const QString &text)
{
    QQuickItem *skin = find(field);
    QVERIFY2(skin, qPrintable(field));
    auto *editor = skin->findChild<QQuickItem *>(QStringLiteral("editor"));
    QVERIFY(editor);
    tap(skin);
    QTRY_VERIFY(editor->hasActiveFocus());
    editor->setProperty("cursorPosition", editor->property("length"));
    // A few keys typed, the rest set: the field's text reaches the form both ways.
    QTest::keyClick(_window, Qt::Key_O, Qt::ShiftModifier);
    QTest::keyClick(_window, Qt::Key_K);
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

void TestAddRecetteUi::keep(const QString &file)
{
    if (_shots.isEmpty())
        return;
    QTest::qWait(300);
    QVERIFY(_window->grabWindow().save(QDir(_shots).filePath(file)));
}

AddRecetteView *TestAddRecetteUi::openForm()
{
    const int depth = _nav->depth();
    tap(find(QStringLiteral("btnNewRecipe")));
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
    QVERIFY(find(QStringLiteral("btnGallery"))->isVisible());
    // No camera here: its button is not shown.
    QVERIFY(!find(QStringLiteral("btnCamera"))->isVisible());
    // Before a pick the list shows "Public".
    QCOMPARE(find(QStringLiteral("listScope"))->property("displayText").toString(), QStringLiteral("Public"));

    const QString title = QStringLiteral("Fraise des bois %1").arg(QDateTime::currentMSecsSinceEpoch());
    setText(QStringLiteral("inputTitle"), title);
    setText(QStringLiteral("inputContent"), QStringLiteral("50/50, 3 mg, 12 % d'arôme fraise."));
    QCOMPARE(form->title(), title);
    QCOMPARE(form->content(), QStringLiteral("50/50, 3 mg, 12 % d'arôme fraise."));

    QImage photo(1600, 1200, QImage::Format_RGB32);
    photo.fill(QColor(220, 60, 90));
    _gallery->setAnswer(photo);
    tap(find(QStringLiteral("btnGallery")));
    QTRY_VERIFY(form->hasPicture());
    QQuickItem *image = find(QStringLiteral("bitmapImage"));
    QTRY_COMPARE(image->property("status").toInt(), 1); // Image.Ready
    QCOMPARE(image->property("sourceSize").toSize(), QSize(800, 600));
    find(QStringLiteral("scroller"))->setProperty("contentY", 0.0);
    keep(QStringLiteral("publish-recipe.png"));

    // The publish button's accessible press action publishes, as a tap does.
    press(find(QStringLiteral("btnPublish")));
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

void TestAddRecetteUi::editKeepsFriendsOnly()
{
    AddRecetteView *form = openForm();
    QVERIFY(form);
    const QString title = QStringLiteral("Entre amis %1").arg(QDateTime::currentMSecsSinceEpoch());
    setText(QStringLiteral("inputTitle"), title);
    setText(QStringLiteral("inputContent"), QStringLiteral("Pour les amis seulement."));
    form->pickScope(0); // "Amis"
    QCOMPARE(find(QStringLiteral("listScope"))->property("displayText").toString(), QStringLiteral("Amis"));
    tap(find(QStringLiteral("btnPublish")));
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
    QCOMPARE(find(QStringLiteral("inputContent"))->property("text").toString(),
             QStringLiteral("Pour les amis seulement."));
    setText(QStringLiteral("inputContent"), QStringLiteral("Texte revu, toujours entre amis."));
    tap(find(QStringLiteral("btnPublish")));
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
    QQuickItem *toggle = find(QStringLiteral("toggleButton"));
    QVERIFY(toggle);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(toggle);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Recette"));
    QVERIFY(accessible->state().checked);
    tap(toggle);
    QTRY_COMPARE(form->currentState(), AddRecetteView::STATE_ACTUALITE);
    QVERIFY(!find(QStringLiteral("inputTitle"))->isVisible());
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Actualité"));
    QCOMPARE(find(QStringLiteral("labelHeading"))->property("text").toString(), QStringLiteral("Nouvelle publication"));
    // An empty text is not sent: the member is told.
    tap(find(QStringLiteral("btnPublish")));
    QTRY_COMPARE(find(QStringLiteral("labelError"))->property("text").toString(),
                 QStringLiteral("Écrivez un texte avant de publier."));
    QCOMPARE(_nav->stack()->currentView(), form);
    setText(QStringLiteral("inputContent"), QStringLiteral("Salon de la vape samedi !"));
    find(QStringLiteral("scroller"))->setProperty("contentY", 0.0);
    keep(QStringLiteral("publish-news.png"));
    // The press action toggles back, as a tap does.
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(form->currentState(), AddRecetteView::STATE_RECETTE);
    QVERIFY(find(QStringLiteral("inputTitle"))->isVisible());
}

QTEST_MAIN(TestAddRecetteUi)
#include "tst_addrecetteui.moc"
