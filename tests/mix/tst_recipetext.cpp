// The publication of a recipe: its title and the text listing it. Every figure is worked out by hand
// in the comments of its row. Densities: PG 1.036, VG 1.261, nicotine 1.01, ethanol 0.789 g/ml; a
// 50/50 carrier weighs (1.036 + 1.261) / 2 = 1.1485 g/ml. Displayed: ml to 0.1, g to 0.01, whole
// drops, percent to 0.1, a half going up.

#include "MixRecipe.h"
#include "RecipeText.h"

#include <QtTest>

using namespace Mix;

Q_DECLARE_METATYPE(Mix::MixInput)

namespace {

Flavour flavour(double percent, double pg, double density = 0.0)
{
    Flavour f;
    f.percent = percent;
    f.carrier = {pg, 100.0 - pg};
    f.hasDensity = density > 0.0;
    f.density = density;
    return f;
}

} // namespace

class TestRecipeText : public QObject
{
    Q_OBJECT

private slots:
    void publication_data()
    {
        QTest::addColumn<MixInput>("in");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("lines");

        {
            // 100 ml at 3 mg/ml, PG/VG 30/70, from a 20 mg/ml 50/50 base, 15 % flavour in PG.
            MixInput in;
            in.volume = 100.0;
            in.strength = 3.0;
            in.ratio = {30.0, 70.0};
            in.hasBase = true;
            in.base = {0.0, 20.0, {50.0, 50.0}};
            in.flavours = {flavour(15.0, 100.0)};
            QTest::newRow("base and one flavour")
                << in << "Recette 100 ml · 3 mg/ml · 30/70"
                << QStringList{
                       // base: 3 × 100 / 20 = 15 ml; 0.3 g of nicotine + (15 − 0.3 / 1.01 = 14.70297) ml ×
                       // 1.1485 = 16.88636 g → 17.18636 g; 15 × 20 = 300 drops; 15 % of 100 ml.
                       "Base nicotinée 20 mg/ml 50/50 : 15,0 ml · 17,19 g · 300 gouttes · 15,0 %",
                       // flavour: 15 ml × 1.036 (its PG carrier) = 15.54 g; 300 drops.
                       "Arôme 1 : 15,0 ml · 15,54 g · 300 gouttes · 15,0 %",
                       // PG: 30 ml wanted − 7.5 (half the base) − 15 (the flavour) = 7.5 ml × 1.036 = 7.77 g.
                       "PG : 7,5 ml · 7,77 g · 150 gouttes · 7,5 %",
                       // VG: 70 ml wanted − 7.5 (the base) = 62.5 ml × 1.261 = 78.8125 g.
                       "VG : 62,5 ml · 78,81 g · 1250 gouttes · 62,5 %",
                       "",
                       // 17.18636 + 15.54 + 7.77 + 78.8125 = 119.30886 g.
                       "Total : 100,0 ml · 119,31 g",
                       "Nicotine : 3 mg/ml",
                       "Ratio PG/VG : 30/70",
                       "Gouttes comptées à 20 par ml.",
                   };
        }
        {
            // 50 ml at 6 mg/ml, 50/50, boosters of 10 ml at 20 mg/ml 50/50, flavours 10 % in PG and 5 %
            // in 80/20 at 1.05 g/ml, 5 % alcohol, 25 drops per ml.
            MixInput in;
            in.volume = 50.0;
            in.strength = 6.0;
            in.ratio = {50.0, 50.0};
            in.hasBooster = true;
            in.booster = {10.0, 20.0, {50.0, 50.0}};
            in.flavours = {flavour(10.0, 100.0), flavour(5.0, 80.0, 1.05)};
            in.diluentPercent = 5.0;
            in.diluent = Diluent::Alcohol;
            in.dropsPerMl = 25.0;
            QTest::newRow("boosters, two flavours, alcohol")
                << in << "Recette 50 ml · 6 mg/ml · 50/50"
                << QStringList{
                       // 6 × 50 / (10 × 20) = 1.5 boosters, a tie going up: 2, so 2 × 10 × 20 / 50 = 8 mg/ml.
                       // Each: 0.2 g + (10 − 0.2 / 1.01 = 9.80198) ml × 1.1485 = 11.45757 g; × 2 = 22.91515 g.
                       "Booster ×2 (10 ml, 20 mg/ml) : 20,0 ml · 22,92 g · 500 gouttes · 40,0 %",
                       // 5 ml × 1.036 = 5.18 g; 5 × 25 = 125 drops.
                       "Arôme 1 : 5,0 ml · 5,18 g · 125 gouttes · 10,0 %",
                       // 2.5 ml × 1.05 = 2.625 g; 62.5 drops → 63.
                       "Arôme 2 : 2,5 ml · 2,63 g · 63 gouttes · 5,0 %",
                       // 2.5 ml × 0.789 = 1.9725 g.
                       "Diluant (alcool) : 2,5 ml · 1,97 g · 63 gouttes · 5,0 %",
                       // PG+VG = 47.5 ml, half of it 23.75 ml. PG brought: 10 + 5 + 2 = 17 → 6.75 ml × 1.036
                       // = 6.993 g; 168.75 drops → 169; 13.5 %.
                       "PG : 6,8 ml · 6,99 g · 169 gouttes · 13,5 %",
                       // VG brought: 10 + 0.5 = 10.5 → 13.25 ml × 1.261 = 16.70825 g; 331.25 drops → 331.
                       "VG : 13,3 ml · 16,71 g · 331 gouttes · 26,5 %",
                       "",
                       // 22.91515 + 5.18 + 2.625 + 1.9725 + 6.993 + 16.70825 = 56.3939 g.
                       "Total : 50,0 ml · 56,39 g",
                       "Nicotine : 8 mg/ml",
                       "Ratio PG/VG : 50/50",
                       "Gouttes comptées à 25 par ml.",
                   };
        }
        {
            // 10 ml without nicotine, all PG, flavours 0 % and 1 % in PG, 10 drops per ml: what is not
            // needed (the empty flavour, the VG) is left out and the second flavour keeps its number.
            MixInput in;
            in.volume = 10.0;
            in.ratio = {100.0, 0.0};
            in.flavours = {flavour(0.0, 100.0), flavour(1.0, 100.0)};
            in.dropsPerMl = 10.0;
            const QStringList lines = {
                // 0.1 ml × 1.036 = 0.1036 g; 0.1 × 10 = 1 drop.
                "Arôme 2 : 0,1 ml · 0,10 g · 1 goutte · 1,0 %",
                // 9.9 ml × 1.036 = 10.2564 g; 99 drops.
                "PG : 9,9 ml · 10,26 g · 99 gouttes · 99,0 %",
                "",
                "Total : 10,0 ml · 10,36 g",
                "Nicotine : 0 mg/ml",
                "Ratio PG/VG : 100/0",
                "Gouttes comptées à 10 par ml.",
            };
            QTest::newRow("no nicotine, one drop") << in << "Recette 10 ml · 0 mg/ml · 100/0" << lines;
        }
    }

    void publication()
    {
        QFETCH(MixInput, in);
        QFETCH(QString, title);
        QFETCH(QStringList, lines);
        const MixResult result = mix(in);
        QVERIFY2(result.feasible, qPrintable(result.message));
        QCOMPARE(recipeTitle(in), title);
        QCOMPARE(recipeText(in, result).split(QLatin1Char('\n')), lines);
    }

    // As on the panel, the VG share shown is what the shown PG share leaves: 57.65/42.35 reads
    // 57,7/42,3, not 57,7/42,4, in the title, for the base and for the ratio reached.
    void sharesShownAddUpToHundred()
    {
        MixInput in;
        in.volume = 10.0;
        in.strength = 3.0;
        in.ratio = {57.65, 42.35};
        in.hasBase = true;
        in.base = {0.0, 20.0, {57.65, 42.35}};
        const MixResult result = mix(in);
        QVERIFY2(result.feasible, qPrintable(result.message));
        QCOMPARE(recipeTitle(in), QStringLiteral("Recette 10 ml · 3 mg/ml · 57,7/42,3"));
        const QStringList lines = recipeText(in, result).split(QLatin1Char('\n'));
        QVERIFY2(lines.value(0).startsWith(QStringLiteral("Base nicotinée 20 mg/ml 57,7/42,3 : ")),
                 qPrintable(lines.value(0)));
        QVERIFY(lines.contains(QStringLiteral("Ratio PG/VG : 57,7/42,3")));
    }

    void savedNameIsTheTitle()
    {
        MixInput in;
        in.volume = 30.0;
        QCOMPARE(recipeTitle(in, QStringLiteral("  Fraise   des bois \n")), QStringLiteral("Fraise des bois"));
        QCOMPARE(recipeTitle(in, QStringLiteral("   ")), QStringLiteral("Recette 30 ml · 0 mg/ml · 50/50"));
        // A name is used as it stands, never as a pattern.
        QCOMPARE(recipeTitle(in, QStringLiteral("%1 %2")), QStringLiteral("%1 %2"));
    }

    void nothingToPublish_data()
    {
        QTest::addColumn<MixInput>("in");
        MixInput weak;
        weak.volume = 100.0;
        weak.strength = 20.0;
        weak.hasBase = true;
        weak.base = {0.0, 3.0, {50.0, 50.0}};
        QTest::newRow("base too weak") << weak;
        MixInput shares;
        shares.volume = 100.0;
        shares.flavours = {flavour(80.0, 100.0)};
        shares.diluentPercent = 30.0;
        QTest::newRow("shares over 100 %") << shares;
        MixInput empty;
        QTest::newRow("no volume") << empty;
    }

    void nothingToPublish()
    {
        QFETCH(MixInput, in);
        const MixResult result = mix(in);
        QVERIFY(!result.feasible);
        QCOMPARE(recipeText(in, result), QString());
    }
};

QTEST_GUILESS_MAIN(TestRecipeText)
#include "tst_recipetext.moc"
