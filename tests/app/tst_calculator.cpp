// The calculator driven without a window: recipes, rounding, reading the inputs, focus, states.
#include "orvane/Orvane.h"
#include "orvane/display/services/XLocalisationService.h"
#include "views/navigators/CalculatorView.h"

#include <QtTest>

#include <cmath>
#include <limits>

// Feeds texts to CalculatorView by field name, has it calculate, and reads back the result texts,
// the error, the state and the title. The slots that need a view build their own, so no inputs or
// results pass from one test or row to the next. The number formatting and parsing are also tested
// alone, through static functions that need no view. What the tests do share is the localisation,
// loaded once at the start because the titles are compared with French texts.
class TestCalculator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test pairs a slot with the one of the same name plus "_data": that one fills a table, and
    // the test then runs once per row. Renaming one means renaming both.
    void recipe_data();
    void recipe();
    void rounding_data();
    void rounding();
    void reading_data();
    void reading();
    void defaults();
    void focus();
    void statesAndTitle();
};

void TestCalculator::initTestCase()
{
    Orvane::localisation()->load(QStringLiteral("qrc:/assets/langs/FR_fr.xml"));
    // The wait runs the event loop, so a load that finishes later still counts. If it times out,
    // Qt Test runs none of the test functions.
    QTRY_VERIFY(Orvane::localisation()->isLoaded());
}

void TestCalculator::recipe_data()
{
    QTest::addColumn<QStringList>("inputs"); // B, D, A, G, L, Q
    // Base ml, drops; PG or VG ml, drops; flavouring ml, drops; diluent ml, drops.
    QTest::addColumn<QStringList>("results");
    const QString no = CalculatorView::notANumberText();

    // Base: 6 * 30 / 18 = 10 ml. Flavouring: 10 % of 30 = 3 ml. PG or VG is what remains: 30 - 10
    // - 3 - 0 = 17 ml. At 20 drops per ml that gives 200, 60 and 340 drops.
    QTest::newRow("18 mg to 6 mg, 10 % flavour, 30 ml")
        << QStringList {"18", "6", "10", "20", "0", "30"} << QStringList {"10.0", "200", "17.0", "340", "3.0", "60", "0.0", "0"};
    QTest::newRow("with 5 % diluent")
        << QStringList {"20", "3", "15", "20", "5", "10"} << QStringList {"1.5", "30", "6.5", "130", "1.5", "30", "0.5", "10"};
    // Drops come from the unrounded volume: 9 % of 25 is 2.25 ml, and 2.25 * 22 = 49.5 gives 50,
    // whereas the displayed 2.3 ml would give 50.6, hence 51.
    QTest::newRow("halves away from zero: 2.25 ml, 49.5 drops")
        << QStringList {"18", "3", "9", "22", "0", "25"} << QStringList {"4.2", "92", "18.6", "409", "2.3", "50", "0.0", "0"};
    QTest::newRow("nicotine-free: wanted rate 0")
        << QStringList {"18", "0", "10", "20", "0", "30"} << QStringList {"0.0", "0", "27.0", "540", "3.0", "60", "0.0", "0"};
    // Flavouring takes 6 ml and diluent 5 ml of a 10 ml total, so the remainder is 10 - 0 - 6 - 5
    // = -1 ml. It is expected as it is, not clamped to zero.
    QTest::newRow("shares above the quantity: negative PG or VG")
        << QStringList {"18", "0", "60", "20", "50", "10"} << QStringList {"0.0", "0", "-1.0", "-20", "6.0", "120", "5.0", "100"};
    QTest::newRow("defaults: 0 / 0 is not a number")
        << QStringList {"0", "0", "0", "20", "0", "0"} << QStringList {no, no, no, no, "0.0", "0", "0.0", "0"};
    // 6 * 30 / 0 is infinite, and so is the remainder computed from it; both show the same text as
    // a NaN. The flavouring doesn't depend on the base and stays valid.
    QTest::newRow("base rate 0: infinite nicotine base")
        << QStringList {"0", "6", "10", "20", "0", "30"} << QStringList {no, no, no, no, "3.0", "60", "0.0", "0"};
    QTest::newRow("decimal comma reads as not-a-number")
        << QStringList {"18", "6,5", "10", "20", "0", "30"} << QStringList {no, no, no, no, "3.0", "60", "0.0", "0"};
    // The base doesn't use the diluent share and keeps its value, while the remainder subtracts
    // the diluent and becomes NaN with it.
    QTest::newRow("diluent share not a number spoils PG or VG too")
        << QStringList {"18", "6", "10", "20", "x", "30"} << QStringList {"10.0", "200", no, no, "3.0", "60", no, no};
    QTest::newRow("blanks around and empty texts")
        << QStringList {" 18 ", "6\t", "10", " 20", "", "30 "} << QStringList {"10.0", "200", "17.0", "340", "3.0", "60", "0.0", "0"};
    // 12.5 % of 25 is 3.125 ml, shown as 3.1, but its drops are 3.125 * 20 = 62.5, which rounds to
    // 63; 3.1 * 20 would give 62.
    QTest::newRow("decimals with a point")
        << QStringList {"12", "7", "12.5", "20", "0", "25"}
        << QStringList {"14.6", "292", "7.3", "146", "3.1", "63", "0.0", "0"};
}

void TestCalculator::recipe()
{
    QFETCH(QStringList, inputs);
    QFETCH(QStringList, results);
    CalculatorView view;
    // The rows list their texts in the order of INPUTS, and the results below follow RESULTS;
    // reordering either array breaks the table.
    for (int i = 0; i < inputs.size(); ++i)
        view.setInput(CalculatorView::INPUTS[i], inputs[i]);
    view.calculate();
    QStringList got;
    for (const QString &field : CalculatorView::RESULTS)
        got << view.result(field);
    QCOMPARE(got, results);
    const bool anyImpossible = results.contains(CalculatorView::notANumberText());
    // An error text must be present exactly when at least one result is not a number; a negative
    // volume alone raises none.
    QCOMPARE(view.error().isEmpty(), !anyImpossible);
    // The named properties carry the same texts as the table.
    QCOMPARE(view.property("XLEW_1_2_7").toString(), results[0]);
    QCOMPARE(view.property("XLEW_1_5_8").toString(), results[7]);
}

void TestCalculator::rounding_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");
    // Halves that are exact doubles go away from zero (half-even would give 2.2, 2 and 0).
    QTest::newRow("2.25") << 2.25 << 1 << "2.3";
    QTest::newRow("-2.25") << -2.25 << 1 << "-2.3";
    QTest::newRow("49.5") << 49.5 << 0 << "50";
    QTest::newRow("2.5") << 2.5 << 0 << "3";
    QTest::newRow("0.5") << 0.5 << 0 << "1";
    QTest::newRow("-0.5") << -0.5 << 0 << "-1";
    // Decimal halves are not exact: the double decides. 0.15 is 0.1499999…, 0.45 is 0.4500…01,
    // 2.675 is 2.67499…; scaling by ten first would round them the other way.
    QTest::newRow("0.15 is below half") << 0.15 << 1 << "0.1";
    QTest::newRow("0.45 is above half") << 0.45 << 1 << "0.5";
    QTest::newRow("0.35 is below half") << 0.35 << 1 << "0.3";
    QTest::newRow("2.675 is below half") << 2.675 << 2 << "2.67";
    QTest::newRow("1.005 is below half") << 1.005 << 2 << "1.00";
    // The largest double under 2.25 must still go down, so no tolerance may be applied around the
    // half.
    QTest::newRow("just below a half") << std::nextafter(2.25, 0.0) << 1 << "2.2";
    QTest::newRow("carry through nines") << 999.95 << 1 << "1000.0";
    QTest::newRow("9.96") << 9.96 << 1 << "10.0";
    QTest::newRow("whole") << 17.0 << 1 << "17.0";
    QTest::newRow("zero") << 0.0 << 1 << "0.0";
    QTest::newRow("negative zero") << -0.0 << 0 << "0";
    // The sign is dropped when all the digits left are zeros, whereas -0.5 above keeps it because
    // it rounds to -1.
    QTest::newRow("small negative rounds to an unsigned zero") << -0.04 << 1 << "0.0";
    QTest::newRow("smallest double") << std::numeric_limits<double>::denorm_min() << 1 << "0.0";
    // 1e21 exceeds the range of a 64-bit integer, so formatting through one would fail here.
    QTest::newRow("large") << 1e21 << 0 << "1000000000000000000000";
    QTest::newRow("not a number") << std::nan("") << 1 << CalculatorView::notANumberText();
    QTest::newRow("infinite") << HUGE_VAL << 0 << CalculatorView::notANumberText();
    QTest::newRow("minus infinite") << -HUGE_VAL << 1 << CalculatorView::notANumberText();
}

void TestCalculator::rounding()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    QCOMPARE(CalculatorView::formatFixed(value, decimals), text);
}

void TestCalculator::reading_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value"); // NaN: not a number
    const double nan = std::nan("");
    // The values are written as doubles because Qt Test checks each cell against its column's
    // type; a plain 12 would be an int.
    QTest::newRow("integer") << "12" << 12.0;
    QTest::newRow("blanks around") << " 12.5 " << 12.5;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("blanks only") << "   " << 0.0;
    QTest::newRow("leading point") << ".5" << 0.5;
    QTest::newRow("trailing point") << "5." << 5.0;
    QTest::newRow("signs") << "-3" << -3.0;
    QTest::newRow("plus") << "+3" << 3.0;
    QTest::newRow("exponent") << "1e2" << 100.0;
    // A number too large to represent reads as infinity, not as NaN, unlike the spelled "inf"
    // below.
    QTest::newRow("overflow") << "1e400" << HUGE_VAL;
    QTest::newRow("underflow") << "1e-400" << 0.0;
    QTest::newRow("decimal comma") << "6,5" << nan;
    QTest::newRow("letters") << "abc" << nan;
    QTest::newRow("trailing letters") << "12mg" << nan;
    QTest::newRow("blank inside") << "1 2" << nan;
    // C's strtod would accept this text and "inf", so the reader has to be stricter than that.
    QTest::newRow("hexadecimal") << "0x10" << nan;
    QTest::newRow("infinity spelled") << "inf" << nan;
    QTest::newRow("lone point") << "." << nan;
}

void TestCalculator::reading()
{
    QFETCH(QString, text);
    QFETCH(double, value);
    const double read = CalculatorView::readNumber(text);
    // NaN is not equal even to itself, so refused texts are checked with isnan; the message shows
    // what was read instead.
    if (std::isnan(value))
        QVERIFY2(std::isnan(read), qPrintable(QString::number(read)));
    else
        QCOMPARE(read, value);
}

void TestCalculator::defaults()
{
    CalculatorView view;
    QStringList inputs;
    for (const QString &field : CalculatorView::INPUTS)
        inputs << view.input(field);
    // The extra parentheses keep the commas inside the braces from being taken as separate macro
    // arguments.
    QCOMPARE(inputs, (QStringList {"0", "0", "0", "20", "0", "0"}));
    for (const QString &field : CalculatorView::RESULTS)
        QVERIFY(view.result(field).isEmpty());
    QVERIFY(view.error().isEmpty());
}

void TestCalculator::focus()
{
    CalculatorView view;
    const QString field = QStringLiteral("XLEW_1_1_2");
    QSignalSpy changed(&view, &CalculatorView::inputsChanged);
    view.setInput(field, QStringLiteral("12"));
    view.focusIn(field);
    QCOMPARE(view.input(field), QString());
    view.focusOut(field);
    QCOMPARE(view.input(field), QStringLiteral("0"));
    // A field left with a text keeps it; the default of the drops field goes too.
    view.focusIn(QStringLiteral("XLEW_1_4_2"));
    QCOMPARE(view.input(QStringLiteral("XLEW_1_4_2")), QString());
    view.setInput(QStringLiteral("XLEW_1_4_2"), QStringLiteral("25"));
    view.focusOut(QStringLiteral("XLEW_1_4_2"));
    QCOMPARE(view.input(QStringLiteral("XLEW_1_4_2")), QStringLiteral("25"));
    // Five changes: 12 set, emptied, refilled with 0, the default 20 emptied, 25 set. The last
    // focusOut finds a text and signals nothing.
    QCOMPARE(changed.count(), 5);
    // Unknown names change nothing.
    view.setInput(QStringLiteral("XLEW_9_9_9"), QStringLiteral("1"));
    QCOMPARE(view.input(QStringLiteral("XLEW_9_9_9")), QString());
}

void TestCalculator::statesAndTitle()
{
    CalculatorView view;
    QCOMPARE(view.state(), CalculatorView::STATE_CALC);
    QCOMPARE(view.title(), QStringLiteral("Saisir vos données"));

    // "Retour" in the input state only resets the title.
    view.back();
    // A fresh view is already in this state, so going back must neither leave it nor fail.
    QCOMPARE(view.state(), CalculatorView::STATE_CALC);

    const QStringList inputs {"18", "6", "10", "20", "0", "30"};
    for (int i = 0; i < inputs.size(); ++i)
        view.setInput(CalculatorView::INPUTS[i], inputs[i]);
    view.calculate();
    QCOMPARE(view.state(), CalculatorView::STATE_RESULT);
    QCOMPARE(view.title(), QStringLiteral("Résultat"));
    QCOMPARE(view.result(QStringLiteral("XLEW_1_2_7")), QStringLiteral("10.0"));

    view.back();
    QCOMPARE(view.state(), CalculatorView::STATE_CALC);
    QCOMPARE(view.title(), QStringLiteral("Saisir vos données"));
    // Both sides keep their texts until the next calculation.
    QCOMPARE(view.input(QStringLiteral("XLEW_1_1_2")), QStringLiteral("18"));
    QCOMPARE(view.result(QStringLiteral("XLEW_1_2_7")), QStringLiteral("10.0"));

    view.setInput(QStringLiteral("XLEW_1_6_2"), QStringLiteral("60"));
    view.calculate();
    // Doubling the quantity doubles the base: 6 * 60 / 18 = 20. This also shows that calculating
    // works again after going back.
    QCOMPARE(view.result(QStringLiteral("XLEW_1_2_7")), QStringLiteral("20.0"));
    // "Calculer" again recomputes from the unchanged inputs.
    view.calculate();
    QCOMPARE(view.result(QStringLiteral("XLEW_1_2_7")), QStringLiteral("20.0"));
    QCOMPARE(view.state(), CalculatorView::STATE_RESULT);
}

QTEST_MAIN(TestCalculator)
#include "tst_calculator.moc"
