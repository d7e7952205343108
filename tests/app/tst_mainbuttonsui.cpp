// The real window at a phone's size (480×800 design units, a 360×640 dp phone), offscreen,
// against the real service: each screen's main button is in sight without scrolling, inside the
// navigator's frame and above a banner, and a tap on it where it is drawn reaches it.
#include "UiSession.h"

#include "Root.h"
#include "appdatas/AppDatas.h"
#include "orvane/Orvane.h"
#include "orvane/display/services/XLocalisationService.h"
#include "views/navigators/AddRecetteView.h"
#include "views/navigators/CalculatorView.h"
#include "views/navigators/Navigators.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(KelvaroPlugin)

namespace {

// The part of `item` that the window shows, in scene coordinates: clipped by every clipping
// ancestor (the lists and pages that scroll).
QRectF shownRect(QQuickItem *item)
{
    QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    for (QQuickItem *up = item->parentItem(); up; up = up->parentItem()) {
        if (up->clip())
            rect &= up->mapRectToScene(QRectF(0, 0, up->width(), up->height()));
    }
    return rect;
}

} // namespace

class TestMainButtonsUi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { _ui.setUp(); }
    void init() { _ui.installFakes(); }
    void cleanup()
    {
        AppDatas::setPubHeight(0);
        _ui.tearDown();
    }
    void connectionForms_data();
    void connectionForms();
    void navigatorScreens_data();
    void navigatorScreens();

private:
    // The button is drawn whole inside `area` (scene coordinates), nothing clips it, and the
    // topmost item under its centre is the button or a part of it.
    void inSight(QQuickItem *button, const QRectF &area);

    UiSession _ui;
};

void TestMainButtonsUi::inSight(QQuickItem *button, const QRectF &area)
{
    QVERIFY(button);
    QVERIFY(button->isVisible());
    const QRectF drawn = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
    QVERIFY2(area.contains(drawn),
             qPrintable(QStringLiteral("%1 at %2,%3 %4×%5 outside %6,%7 %8×%9")
                            .arg(button->objectName())
                            .arg(drawn.x())
                            .arg(drawn.y())
                            .arg(drawn.width())
                            .arg(drawn.height())
                            .arg(area.x())
                            .arg(area.y())
                            .arg(area.width())
                            .arg(area.height())));
    QCOMPARE(shownRect(button), drawn);
    // Nothing drawn over it takes the tap.
    QQuickItem *contentItem = _ui.window()->contentItem();
    const QPointF centre = drawn.center();
    QQuickItem *top = contentItem;
    for (QQuickItem *at = contentItem->childAt(centre.x(), centre.y()); at;) {
        top = at;
        const QPointF local = at->mapFromScene(centre);
        at = at->childAt(local.x(), local.y());
    }
    QVERIFY2(top == button || button->isAncestorOf(top), qPrintable(top->objectName()));
}

void TestMainButtonsUi::connectionForms_data()
{
    QTest::addColumn<QStringList>("way"); // the taps that open the form
    QTest::addColumn<QString>("button"); // its main button
    QTest::newRow("sign-in") << QStringList{QStringLiteral("btnLogin")} << QStringLiteral("btnSubmitLogin");
    QTest::newRow("registration") << QStringList{QStringLiteral("btnRegister")} << QStringLiteral("btnSubmitRegister");
    QTest::newRow("forgotten password") << QStringList{QStringLiteral("btnLogin"), QStringLiteral("linkForget")}
                                        << QStringLiteral("btnSendPassword");
}

void TestMainButtonsUi::connectionForms()
{
    QFETCH(QStringList, way);
    QFETCH(QString, button);
    _ui.openOnConnection();
    for (const QString &step : way)
        _ui.tap(step);
    QTest::qWait(300); // the form's layout settles
    inSight(_ui.find(button), QRectF(QPointF(0, 0), _ui.window()->size()));
}

void TestMainButtonsUi::navigatorScreens_data()
{
    QTest::addColumn<QString>("frameButton"); // the navigator's button that opens the screen
    QTest::addColumn<QString>("button"); // its main button
    QTest::addColumn<qreal>("banner"); // the banner's height, in design units
    for (const qreal banner : {0.0, 75.0}) { // none (desktop), a phone's 50 dp smart banner
        const char *tail = banner > 0 ? " above a banner" : "";
        QTest::addRow("calculator%s", tail) << QStringLiteral("btnCalculator") << QStringLiteral("btnCalc") << banner;
        QTest::addRow("publishing form%s", tail)
            << QStringLiteral("btnNewRecipe") << QStringLiteral("btnPublish") << banner;
    }
}

void TestMainButtonsUi::navigatorScreens()
{
    QFETCH(QString, frameButton);
    QFETCH(QString, button);
    QFETCH(qreal, banner);
    _ui.signInThroughKit(QStringLiteral("demo@kelvaro.fr"));
    AppDatas::setPubHeight(banner);
    BaseView *feed = _ui.currentScreen();
    // The frame's row of buttons is laid out once the window next polishes.
    const auto sceneX = [this](const char *name) {
        return _ui.find(QString::fromLatin1(name))->mapToScene({0, 0}).x();
    };
    QTRY_VERIFY(sceneX("btnNewRecipe") > sceneX("btnCalculator"));
    _ui.tap(frameButton);
    QTRY_VERIFY(_ui.currentScreen() && _ui.currentScreen() != feed);
    QQuickItem *target = UiSession::waitShown(_ui.currentScreen(), button);
    QVERIFY(target);
    QTest::qWait(300); // the screen's layout settles
    QQuickItem *inner = _ui.find(QStringLiteral("innerStack"));
    QVERIFY(inner);
    const QRectF screenArea = inner->mapRectToScene(QRectF(0, 0, inner->width(), inner->height()));
    QVERIFY(screenArea.bottom() <= _ui.window()->height() - banner + 0.5);
    inSight(target, screenArea);

    // A tap where it is drawn does what the button says.
    _ui.tap(target);
    if (auto *calculator = qobject_cast<CalculatorView *>(_ui.currentScreen())) {
        QTRY_COMPARE(calculator->title(), Orvane::localisation()->r(QStringLiteral("calc_title2")));
    } else {
        auto *form = qobject_cast<AddRecetteView *>(_ui.currentScreen());
        QVERIFY(form);
        QTRY_COMPARE(form->error(), Orvane::localisation()->r(QStringLiteral("publish_empty"))); // nothing typed yet
    }
}

QTEST_MAIN(TestMainButtonsUi)
#include "tst_mainbuttonsui.moc"
