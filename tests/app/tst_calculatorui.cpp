// The real window, offscreen: the calculator operated by its controls' names.
#include "Root.h"
#include "views/navigators/CalculatorView.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(KelvaroPlugin)

// Types a text into the window's focused item, one key at a time.
static void typeText(QWindow *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

class TestCalculatorUi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void computesARecipe();
    void focusEmptiesAndRefills();

private:
    QQuickItem *item(const QString &name) const;
    void tap(const QString &name);
    void type(const QString &field, const QString &text);

    QQmlApplicationEngine _engine;
    QQuickWindow *_window = nullptr;
    CalculatorView *_view = nullptr;
};

void TestCalculatorUi::initTestCase()
{
    Root::installFonts();
    _engine.addImportPath(QStringLiteral("qrc:/"));
    // The window opens on the calculator itself rather than on the start screen.
    _engine.setInitialProperties({{QStringLiteral("firstView"), QStringLiteral("CalculatorView")}});
    _engine.load(QUrl(QStringLiteral("qrc:/Kelvaro/Main.qml")));
    QCOMPARE(_engine.rootObjects().size(), 1);
    _window = qobject_cast<QQuickWindow *>(_engine.rootObjects().first());
    QVERIFY(_window);
    QVERIFY(QTest::qWaitForWindowExposed(_window));
    // Text fields take focus in the active window only.
    _window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(_window));
    // Root opens the calculator once the language file has loaded.
    QTRY_VERIFY(Root::instance() && qobject_cast<CalculatorView *>(Root::instance()->currentView()));
    _view = qobject_cast<CalculatorView *>(Root::instance()->currentView());
    QTRY_COMPARE(item(QStringLiteral("titleLabel"))->property("text").toString(), QStringLiteral("Saisir vos données"));
    // Columns place their rows when the window next polishes: wait for the last field to move down.
    QTRY_VERIFY(item(QStringLiteral("XLEW_1_6_2"))->mapToScene({0, 0}).y() > item(QStringLiteral("XLEW_1_1_2"))->mapToScene({0, 0}).y());
}

QQuickItem *TestCalculatorUi::item(const QString &name) const
{
    auto *found = _view->findChild<QQuickItem *>(name);
    if (!found)
        qWarning("no item named %s", qPrintable(name));
    return found;
}

void TestCalculatorUi::tap(const QString &name)
{
    QQuickItem *target = item(name);
    QVERIFY(target && target->isVisible());
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

void TestCalculatorUi::type(const QString &field, const QString &text)
{
    tap(field);
    QTRY_VERIFY(item(field)->hasActiveFocus());
    QCOMPARE(item(field)->property("text").toString(), QString());
    typeText(_window, text);
}

void TestCalculatorUi::computesARecipe()
{
    QVERIFY(item(QStringLiteral("inputsPanel"))->isVisible());
    QVERIFY(!item(QStringLiteral("resultsPanel"))->isVisible());
    QCOMPARE(item(QStringLiteral("btnCalc"))->property("text").toString(), QStringLiteral("Calculer"));

    type(QStringLiteral("XLEW_1_1_2"), QStringLiteral("18"));
    type(QStringLiteral("XLEW_1_2_2"), QStringLiteral("3"));
    type(QStringLiteral("XLEW_1_3_2"), QStringLiteral("9"));
    type(QStringLiteral("XLEW_1_4_2"), QStringLiteral("22"));
    type(QStringLiteral("XLEW_1_6_2"), QStringLiteral("25"));
    QCOMPARE(item(QStringLiteral("XLEW_1_5_2"))->property("text").toString(), QStringLiteral("0"));
    QCOMPARE(_view->input(QStringLiteral("XLEW_1_1_2")), QStringLiteral("18"));

    tap(QStringLiteral("btnCalc"));
    QTRY_COMPARE(_view->state(), CalculatorView::STATE_RESULT);
    QVERIFY(item(QStringLiteral("resultsPanel"))->isVisible());
    QVERIFY(!item(QStringLiteral("inputsPanel"))->isVisible());
    QCOMPARE(item(QStringLiteral("titleLabel"))->property("text").toString(), QStringLiteral("Résultat"));
    const QStringList expected {"4.2", "92", "18.6", "409", "2.3", "50", "0.0", "0"};
    QStringList shown;
    for (const QString &field : CalculatorView::RESULTS)
        shown << item(field)->property("text").toString();
    QCOMPARE(shown, expected);
    QVERIFY(!item(QStringLiteral("errorBox"))->isVisible());

    tap(QStringLiteral("btnReturn"));
    QTRY_COMPARE(_view->state(), CalculatorView::STATE_CALC);
    QCOMPARE(item(QStringLiteral("titleLabel"))->property("text").toString(), QStringLiteral("Saisir vos données"));
    QCOMPARE(item(QStringLiteral("XLEW_1_1_2"))->property("text").toString(), QStringLiteral("18"));

    // A result that is not a number says so, with the reason under the table.
    type(QStringLiteral("XLEW_1_1_2"), QStringLiteral("0"));
    tap(QStringLiteral("btnCalc"));
    QTRY_COMPARE(_view->state(), CalculatorView::STATE_RESULT);
    QCOMPARE(item(QStringLiteral("XLEW_1_2_7"))->property("text").toString(), CalculatorView::notANumberText());
    QVERIFY(item(QStringLiteral("errorBox"))->isVisible());
    tap(QStringLiteral("btnReturn"));
    QTRY_COMPARE(_view->state(), CalculatorView::STATE_CALC);
}

void TestCalculatorUi::focusEmptiesAndRefills()
{
    type(QStringLiteral("XLEW_1_3_2"), QStringLiteral("12"));
    tap(QStringLiteral("XLEW_1_6_2"));
    QCOMPARE(item(QStringLiteral("XLEW_1_3_2"))->property("text").toString(), QStringLiteral("12"));
    // Tapping into it again empties it; leaving it empty puts "0" back.
    tap(QStringLiteral("XLEW_1_3_2"));
    QTRY_COMPARE(item(QStringLiteral("XLEW_1_3_2"))->property("text").toString(), QString());
    tap(QStringLiteral("XLEW_1_6_2"));
    QTRY_COMPARE(item(QStringLiteral("XLEW_1_3_2"))->property("text").toString(), QStringLiteral("0"));
    // A comma typed on a French keyboard becomes the point the calculator reads.
    typeText(_window, QStringLiteral("12,5"));
    QCOMPARE(_view->input(QStringLiteral("XLEW_1_6_2")), QStringLiteral("12.5"));
    QCOMPARE(item(QStringLiteral("XLEW_1_6_2"))->property("text").toString(), QStringLiteral("12.5"));
    // Letters and a second separator are not taken.
    typeText(_window, QStringLiteral("a.5"));
    QCOMPARE(_view->input(QStringLiteral("XLEW_1_6_2")), QStringLiteral("12.55"));
}

QTEST_MAIN(TestCalculatorUi)
#include "tst_calculatorui.moc"
