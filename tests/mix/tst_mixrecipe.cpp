// The recipe model: every figure below is worked out by hand in the comments of its row.
// Densities: PG 1.036, VG 1.261, nicotine 1.01, water 1.000, ethanol 0.789 g/ml; a 50/50 carrier weighs
// (1.036 + 1.261) / 2 = 1.1485 g/ml. A nicotine base of v ml at s mg/ml weighs s·v/1000 g of nicotine
// plus (v − s·v/1000/1.01) ml of carrier.

#include "MixRecipe.h"

#include <QtTest>

#include <cmath>

using namespace Mix;

struct Want
{
    Kind kind;
    double ml;
    double g;
    double drops;
    int count = -1;
};
using Wants = QList<Want>;

Q_DECLARE_METATYPE(Mix::MixInput)
Q_DECLARE_METATYPE(Mix::ShortfillInput)
Q_DECLARE_METATYPE(Mix::FixInput)
Q_DECLARE_METATYPE(Wants)
using Found = QList<QPair<Mix::Field, int>>; // the fields a problem names, in order, with their index
Q_DECLARE_METATYPE(Found)

namespace {

Nicotine nicotine(double ml, double strength, double pg)
{
    Nicotine n;
    n.ml = ml;
    n.strength = strength;
    n.carrier = {pg, 100.0 - pg};
    return n;
}

MixInput withBase(double volume, double strength, double pg, double baseStrength, double basePg)
{
    MixInput in;
    in.volume = volume;
    in.strength = strength;
    in.ratio = {pg, 100.0 - pg};
    in.hasBase = true;
    in.base = nicotine(1.0, baseStrength, basePg);
    return in;
}

MixInput withBooster(double volume, double strength, double pg, const Nicotine &booster)
{
    MixInput in;
    in.volume = volume;
    in.strength = strength;
    in.ratio = {pg, 100.0 - pg};
    in.hasBooster = true;
    in.booster = booster;
    return in;
}

Flavour flavour(double percent, double pg = 100.0)
{
    Flavour f;
    f.percent = percent;
    f.carrier = {pg, 100.0 - pg};
    return f;
}

bool near(double a, double b)
{
    return std::abs(a - b) <= 1e-6 * std::max(1.0, std::abs(b));
}

#define COMPARE_NEAR(actual, expected)                                                                                 \
    QVERIFY2(near((actual), (expected)),                                                                               \
             qPrintable(QStringLiteral("%1 = %2, expected %3")                                                         \
                            .arg(QStringLiteral(#actual))                                                              \
                            .arg((actual), 0, 'g', 12)                                                                 \
                            .arg((expected), 0, 'g', 12)))

void compareIngredients(const MixResult &r, const Wants &want, double total)
{
    QCOMPARE(r.ingredients.size(), want.size());
    double ml = 0.0;
    double g = 0.0;
    for (qsizetype k = 0; k < want.size(); ++k) {
        const Ingredient &i = r.ingredients[k];
        QCOMPARE(kindName(i.kind), kindName(want[k].kind));
        COMPARE_NEAR(i.ml, want[k].ml);
        COMPARE_NEAR(i.g, want[k].g);
        COMPARE_NEAR(i.drops, want[k].drops);
        COMPARE_NEAR(i.percent, total > 0 ? want[k].ml / total * 100.0 : 0.0);
        QCOMPARE(i.count, want[k].count);
        ml += want[k].ml;
        g += want[k].g;
    }
    COMPARE_NEAR(r.totalMl, ml);
    COMPARE_NEAR(r.totalG, g);
}

void verifySane(const MixResult &r)
{
    const QList<double> all{r.totalMl, r.totalG, r.strength, r.pg, r.vg, r.nearestStrength, r.nearestPg, r.nearestVg};
    for (double v : all)
        QVERIFY2(std::isfinite(v) && v >= 0.0, qPrintable(QString::number(v)));
    for (const Ingredient &i : r.ingredients) {
        for (double v : {i.ml, i.g, i.drops, i.percent})
            QVERIFY2(std::isfinite(v) && v >= 0.0, qPrintable(QString::number(v)));
    }
}

} // namespace

class TestMixRecipe : public QObject
{
    Q_OBJECT

private slots:
    void mix_data();
    void mix();
    void badInput_data();
    void badInput();
    void extremesStayFinite();
    void randomRecipesHold();
    void shakeAndVape_data();
    void shakeAndVape();
    void fixBottle_data();
    void fixBottle();
    void parsing_data();
    void parsing();
    void ratioParsing_data();
    void ratioParsing();
    void roundHalfUp_data();
    void roundHalfUp();
    void formatting();
    void problems_data();
    void problems();
    void sentencesByKey();
};

void TestMixRecipe::mix_data()
{
    QTest::addColumn<MixInput>("in");
    QTest::addColumn<Wants>("want");
    QTest::addColumn<double>("strength");
    QTest::addColumn<double>("pg");
    QTest::addColumn<bool>("feasible");
    QTest::addColumn<QString>("message"); // a part of the sentence; empty when feasible

    {
        // 100 ml at 3 mg/ml, 30/70, from a 20 mg/ml 50/50 base, 15 % flavour in PG.
        // Base 3·100/20 = 15 ml: nicotine 300 mg = 0.3 g, 0.3/1.01 = 0.297030 ml; carrier 14.702970 ml
        //   × 1.1485 = 16.886361 g; base 17.186361 g. Flavour 15 ml × 1.036 = 15.54 g.
        // PG+VG 100 ml: PG 30 − 7.5 (base) − 15 (flavour) = 7.5 ml (7.77 g); VG 70 − 7.5 = 62.5 ml (78.8125 g).
        // Drops ×20: 300, 300, 150, 1250.
        MixInput in = withBase(100, 3, 30, 20, 50);
        in.flavours << flavour(15);
        QTest::newRow("base 100 ml 3 mg 30/70, flavour 15 %") << in
                                                              << Wants{{Kind::Base, 15, 17.18636138613861, 300},
                                                                       {Kind::Flavour, 15, 15.54, 300},
                                                                       {Kind::Pg, 7.5, 7.77, 150},
                                                                       {Kind::Vg, 62.5, 78.8125, 1250}}
                                                              << 3.0 << 30.0 << true << QString();
    }
    {
        // Boosters 10 ml at 20 mg/ml: 100 ml at 3 mg/ml needs 300/200 = 1.5 boosters, a tie: 2.
        // 2 × 10 ml = 20 ml, strength 400/100 = 4 mg/ml. One booster: 0.2 g nicotine, 0.198020 ml,
        //   carrier 9.801980 × 1.1485 = 11.257574 g; 11.457574 g; two: 22.915149 g.
        // Flavour 10 ml PG (10.36 g). PG 50 − 10 − 10 = 30 ml (31.08 g); VG 50 − 10 = 40 ml (50.44 g).
        MixInput in = withBooster(100, 3, 50, nicotine(10, 20, 50));
        in.flavours << flavour(10);
        QTest::newRow("boosters, 1.5 rounds up to 2") << in
                                                      << Wants{{Kind::Booster, 20, 22.91514851485148, 400, 2},
                                                               {Kind::Flavour, 10, 10.36, 200},
                                                               {Kind::Pg, 30, 31.08, 600},
                                                               {Kind::Vg, 40, 50.44, 800}}
                                                      << 4.0 << 50.0 << true << QString();
    }
    {
        // 2.8 mg/ml: 280/200 = 1.4 boosters: 1, strength 200/100 = 2 mg/ml.
        // PG 50 − 5 = 45 ml (46.62 g), VG 45 ml (56.745 g).
        QTest::newRow("boosters, 1.4 rounds down to 1") << withBooster(100, 2.8, 50, nicotine(10, 20, 50))
                                                        << Wants{{Kind::Booster, 10, 11.457574257425742, 200, 1},
                                                                 {Kind::Pg, 45, 46.62, 900},
                                                                 {Kind::Vg, 45, 56.745, 900}}
                                                        << 2.0 << 50.0 << true << QString();
    }
    {
        // 50 ml, no nicotine, 50/50, 10 % water: 5 ml (5 g) outside the ratio; PG+VG 45 ml:
        // PG 22.5 ml (23.31 g), VG 22.5 ml (28.3725 g). The share reached is of PG+VG: 50 %.
        MixInput in;
        in.volume = 50;
        in.diluentPercent = 10;
        QTest::newRow("water diluent outside the ratio")
            << in << Wants{{Kind::Diluent, 5, 5, 100}, {Kind::Pg, 22.5, 23.31, 450}, {Kind::Vg, 22.5, 28.3725, 450}}
            << 0.0 << 50.0 << true << QString();
    }
    {
        // 50 ml, 70/30, 10 % alcohol (5 ml × 0.789 = 3.945 g), a flavour of 10 % in PG at 1.05 g/ml
        // (5 ml, 5.25 g). PG+VG 45 ml: PG 31.5 − 5 = 26.5 ml (27.454 g), VG 13.5 ml (17.0235 g).
        // Drops at 30 per ml: 150, 150, 795, 405.
        MixInput in;
        in.volume = 50;
        in.ratio = {70, 30};
        in.diluentPercent = 10;
        in.diluent = Diluent::Alcohol;
        in.dropsPerMl = 30;
        Flavour f = flavour(10);
        f.hasDensity = true;
        f.density = 1.05;
        in.flavours << f;
        QTest::newRow("alcohol diluent, flavour density") << in
                                                          << Wants{{Kind::Flavour, 5, 5.25, 150},
                                                                   {Kind::Diluent, 5, 3.945, 150},
                                                                   {Kind::Pg, 26.5, 27.454, 795},
                                                                   {Kind::Vg, 13.5, 17.0235, 405}}
                                                          << 0.0 << 70.0 << true << QString();
    }
    {
        // 10 ml at 18 mg/ml from 20 mg/ml, 15 % flavour: 8.5 ml left, 9 ml of base needed. Strongest:
        // 20 × 8.5/10 = 17 mg/ml, all 8.5 ml base (0.17 g nicotine, 0.168317 ml; carrier 8.331683 ×
        // 1.1485 = 9.568938 g; 9.738938 g). PG then 4.25 + 1.5 = 5.75 of 10: 57.5/42.5, not 50/50.
        MixInput in = withBase(10, 18, 50, 20, 50);
        in.flavours << flavour(15);
        QTest::newRow("base too weak, then ratio")
            << in
            << Wants{{Kind::Base, 8.5, 9.738938118811881, 170},
                     {Kind::Flavour, 1.5, 1.554, 30},
                     {Kind::Pg, 0, 0, 0},
                     {Kind::Vg, 0, 0, 0}}
            << 17.0 << 57.5 << false
            << QStringLiteral("17 mg/ml au plus, et à cette force le ratio le plus proche est 57,5/42,5.");
    }
    {
        // The same ×10 with the one ratio that 85 ml of base and 15 ml of flavour give: only the
        // strength moves. Base 85 ml: 1.7 g nicotine, 1.683168 ml; carrier 83.316832 × 1.1485 =
        // 95.689381 g; 97.389381 g.
        MixInput in = withBase(100, 18, 57.5, 20, 50);
        in.flavours << flavour(15);
        QTest::newRow("base too weak, ratio kept") << in
                                                   << Wants{{Kind::Base, 85, 97.38938118811881, 1700},
                                                            {Kind::Flavour, 15, 15.54, 300},
                                                            {Kind::Pg, 0, 0, 0},
                                                            {Kind::Vg, 0, 0, 0}}
                                                   << 17.0 << 57.5 << false << QStringLiteral("17 mg/ml au plus.");
    }
    {
        // 20 ml at 18 mg/ml with 10 ml boosters at 20 mg/ml, 20 % flavour: 360/200 = 1.8, so 2, but
        // 16 ml are left: 1 fits, 200/20 = 10 mg/ml. PG+VG 20: PG 10 − 5 − 4 = 1 ml (1.036 g),
        // VG 10 − 5 = 5 ml (6.305 g): the ratio holds.
        MixInput in = withBooster(20, 18, 50, nicotine(10, 20, 50));
        in.flavours << flavour(20);
        QTest::newRow("boosters do not fit")
            << in
            << Wants{{Kind::Booster, 10, 11.457574257425742, 200, 1},
                     {Kind::Flavour, 4, 4.144, 80},
                     {Kind::Pg, 1, 1.036, 20},
                     {Kind::Vg, 5, 6.305, 100}}
            << 10.0 << 50.0 << false << QStringLiteral("10 mg/ml au plus, avec 1 booster(s).");
    }
    {
        // 20/80 asked, but base (7.5) and flavour (15) already bring 22.5 ml of PG in 100: 22.5/77.5.
        // VG 77.5 − 7.5 = 70 ml (88.27 g).
        MixInput in = withBase(100, 3, 20, 20, 50);
        in.flavours << flavour(15);
        QTest::newRow("PG share below what is brought")
            << in
            << Wants{{Kind::Base, 15, 17.18636138613861, 300},
                     {Kind::Flavour, 15, 15.54, 300},
                     {Kind::Pg, 0, 0, 0},
                     {Kind::Vg, 70, 88.27, 1400}}
            << 3.0 << 22.5 << false << QStringLiteral("22,5 % de PG au moins.");
    }
    {
        // 100 ml at 12 mg/ml from 20 mg/ml 30/70: 60 ml of base bring 42 ml of VG, so PG is at most
        // 58 %, not 80. Base: 1.2 g nicotine, 1.188119 ml; carrier 58.811881 ml, 30 % PG × 1.036 =
        // 18.278733 g, 70 % VG × 1.261 = 51.913248 g; 71.391980 g. PG 58 − 18 = 40 ml (41.44 g).
        QTest::newRow("PG share above what VG allows")
            << withBase(100, 12, 80, 20, 30)
            << Wants{{Kind::Base, 60, 71.39198019801981, 1200}, {Kind::Pg, 40, 41.44, 800}, {Kind::Vg, 0, 0, 0}} << 12.0
            << 58.0 << false << QStringLiteral("58 % de PG au plus.");
    }
    {
        // Flavour 50 % in PG and diluent 50 %: the only PG+VG is the flavour's PG, so 100/0.
        MixInput in;
        in.volume = 10;
        in.diluentPercent = 50;
        in.flavours << flavour(50);
        QTest::newRow("shares of exactly 100 %") << in
                                                 << Wants{{Kind::Flavour, 5, 5.18, 100},
                                                          {Kind::Diluent, 5, 5, 100},
                                                          {Kind::Pg, 0, 0, 0},
                                                          {Kind::Vg, 0, 0, 0}}
                                                 << 0.0 << 100.0 << false << QStringLiteral("100 % de PG au moins.");
    }
    {
        // All diluent: no PG+VG at all, so no ratio to meet and none reached (never 0/0).
        MixInput in;
        in.volume = 10;
        in.diluentPercent = 100;
        QTest::newRow("all diluent") << in
                                     << Wants{{Kind::Diluent, 10, 10, 200}, {Kind::Pg, 0, 0, 0}, {Kind::Vg, 0, 0, 0}}
                                     << 0.0 << 0.0 << true << QString();
    }
    {
        // 60 % flavour + 50 % diluent = 110 %: the sentence and no proposal.
        MixInput in = withBase(100, 3, 50, 20, 50);
        in.flavours << flavour(30) << flavour(30, 0);
        in.diluentPercent = 50;
        QTest::newRow("shares over 100 %") << in << Wants{} << 0.0 << 0.0 << false << QStringLiteral("110 %");
    }
}

void TestMixRecipe::mix()
{
    QFETCH(MixInput, in);
    QFETCH(Wants, want);
    QFETCH(double, strength);
    QFETCH(double, pg);
    QFETCH(bool, feasible);
    QFETCH(QString, message);

    QVERIFY(check(in).isEmpty());
    const MixResult r = Mix::mix(in);
    verifySane(r);
    compareIngredients(r, want, in.volume);
    if (QTest::currentTestFailed())
        return;
    COMPARE_NEAR(r.strength, strength);
    COMPARE_NEAR(r.pg, pg);
    // Without any PG+VG (all diluent, or no recipe) no share is reached.
    const bool noPgVg = want.isEmpty() || in.diluentPercent >= 100.0;
    COMPARE_NEAR(r.vg, noPgVg ? 0.0 : 100.0 - pg);
    QCOMPARE(r.feasible, feasible);
    if (feasible) {
        QVERIFY(r.message.isEmpty());
        QVERIFY(!r.hasNearest);
    } else {
        QVERIFY2(r.message.contains(message), qPrintable(r.message));
        // The proposal is the recipe shown; without one there is none.
        QCOMPARE(r.hasNearest, !want.isEmpty());
        if (r.hasNearest) {
            COMPARE_NEAR(r.nearestStrength, strength);
            COMPARE_NEAR(r.nearestPg, pg);
            COMPARE_NEAR(r.nearestVg, 100.0 - pg);
        }
    }
}

void TestMixRecipe::badInput_data()
{
    QTest::addColumn<MixInput>("in");
    QTest::addColumn<QString>("message");

    const MixInput good = withBase(100, 3, 50, 20, 50);
    MixInput in = good;
    in.volume = 0;
    QTest::newRow("0 ml") << in << QStringLiteral("Le volume à préparer doit être supérieur à 0 ml.");
    in.volume = -10;
    QTest::newRow("negative volume") << in
                                     << QStringLiteral("Le volume à préparer doit être compris entre 0 et 10 000 ml.");
    in.volume = 10000.5;
    QTest::newRow("over 10,000 ml") << in
                                    << QStringLiteral("Le volume à préparer doit être compris entre 0 et 10 000 ml.");
    in.volume = std::nan("");
    QTest::newRow("NaN volume") << in << QStringLiteral("Le volume à préparer doit être compris entre 0 et 10 000 ml.");
    in = good;
    in.strength = -3;
    QTest::newRow("negative strength") << in
                                       << QStringLiteral("La force voulue doit être comprise entre 0 et 1 000 mg/ml.");
    in = good;
    in.base.strength = -20;
    QTest::newRow("negative base") << in
                                   << QStringLiteral("La force de la base doit être comprise entre 0 et 1 000 mg/ml.");
    in = good;
    in.ratio = {60, 60};
    QTest::newRow("ratio over 100") << in
                                    << QStringLiteral(
                                           "Le ratio PG/VG voulu doit faire 100 au total, chaque part entre 0 et 100.");
    in = good;
    in.flavours << flavour(10) << flavour(1000);
    QTest::newRow("1,000 % flavour") << in
                                     << QStringLiteral(
                                            "Le pourcentage de l'arôme 2 doit être compris entre 0 et 100 %.");
    in = good;
    in.flavours << flavour(-5);
    QTest::newRow("negative flavour") << in
                                      << QStringLiteral(
                                             "Le pourcentage de l'arôme 1 doit être compris entre 0 et 100 %.");
    in = good;
    in.flavours << flavour(10);
    in.flavours[0].hasDensity = true;
    in.flavours[0].density = 0;
    QTest::newRow("flavour density 0")
        << in << QStringLiteral("La densité de l'arôme 1 doit être comprise entre 0 et 10 g/ml (0 exclu).");
    in = good;
    in.diluentPercent = 1000;
    QTest::newRow("1,000 % diluent") << in
                                     << QStringLiteral("Le pourcentage de diluant doit être compris entre 0 et 100 %.");
    in = good;
    in.hasBooster = true;
    QTest::newRow("base and booster") << in
                                      << QStringLiteral("Choisissez une base nicotinée ou des boosters, pas les deux.");
    in = good;
    in.hasBase = false;
    QTest::newRow("strength without nicotine")
        << in << QStringLiteral("Indiquez une base nicotinée ou des boosters pour atteindre une force.");
    in = withBooster(100, 3, 50, nicotine(0, 20, 50));
    QTest::newRow("booster of 0 ml") << in
                                     << QStringLiteral(
                                            "Le volume d'un booster doit être compris entre 0 et 10 000 ml (0 exclu).");
    in = good;
    in.dropsPerMl = 0;
    QTest::newRow("0 drops per ml")
        << in << QStringLiteral("Le nombre de gouttes par millilitre doit être compris entre 0 et 1 000 (0 exclu).");
}

void TestMixRecipe::badInput()
{
    QFETCH(MixInput, in);
    QFETCH(QString, message);
    QCOMPARE(check(in), message);
    const MixResult r = Mix::mix(in);
    QVERIFY(!r.feasible);
    QCOMPARE(r.message, message);
    QVERIFY(r.ingredients.isEmpty());
    QVERIFY(!r.hasNearest);
    verifySane(r);
}

void TestMixRecipe::extremesStayFinite()
{
    // The largest accepted figures: whatever comes out is a number, and never a negative one.
    QList<MixInput> inputs;
    inputs << withBase(10000, 100, 50, 20, 50) << withBase(10000, 1000, 0, 1000, 100)
           << withBase(0.001, 1000, 100, 1000, 0) << withBooster(10000, 1000, 50, nicotine(0.5, 1000, 50))
           << withBooster(10, 100, 50, nicotine(10000, 1000, 50));
    MixInput allFlavour = withBase(10000, 0, 50, 0, 50);
    allFlavour.flavours << flavour(100, 0);
    inputs << allFlavour;
    for (const MixInput &in : std::as_const(inputs)) {
        QVERIFY(check(in).isEmpty());
        const MixResult r = Mix::mix(in);
        verifySane(r);
        QVERIFY(r.totalMl <= in.volume * (1 + 1e-9));
    }
}

void TestMixRecipe::randomRecipesHold()
{
    // Many recipes of a fixed seed: a recipe given or proposed always fills the volume with no negative
    // amount; a feasible one reaches the strength and ratio asked; a fix reaches what was asked.
    QRandomGenerator random(13);
    const auto pick = [&](double lo, double hi) { return lo + random.generateDouble() * (hi - lo); };
    int made = 0, proposed = 0, fixed = 0;
    for (int k = 0; k < 2000; ++k) {
        MixInput in = withBase(pick(0.1, 1000), pick(0, 30), pick(0, 100), pick(0, 100), pick(0, 100));
        for (int f = random.bounded(4); f > 0; --f)
            in.flavours << flavour(pick(0, 40), pick(0, 100));
        in.diluentPercent = random.bounded(2) ? pick(0, 30) : 0;
        QVERIFY(check(in).isEmpty());
        const MixResult r = Mix::mix(in);
        verifySane(r);
        if (r.feasible) {
            ++made;
            QVERIFY(near(r.strength, in.strength));
            QVERIFY(near(r.pg, in.ratio.pg));
        }
        proposed += r.hasNearest;
        if (r.feasible || r.hasNearest)
            QVERIFY2(near(r.totalMl, in.volume), qPrintable(QString::number(k)));
        else
            QVERIFY(r.ingredients.isEmpty());

        FixInput fix;
        fix.volume = pick(1, 500);
        fix.strength = pick(0, 20);
        fix.carrier = {pick(0, 100), 0};
        fix.carrier.vg = 100 - fix.carrier.pg;
        fix.wantedStrength = pick(0, 20);
        fix.wanted.pg = pick(0, 100);
        fix.wanted.vg = 100 - fix.wanted.pg;
        fix.hasBase = random.bounded(2);
        fix.base = nicotine(1, pick(0, 100), pick(0, 100));
        const MixResult f = Mix::fixBottle(fix);
        verifySane(f);
        if (f.feasible) {
            ++fixed;
            QVERIFY(near(f.strength, fix.wantedStrength));
            QVERIFY(near(f.pg, fix.wanted.pg));
            QVERIFY(near(f.finalMl, fix.volume + f.totalMl));
        }
    }
    // Each path was taken often enough to mean something.
    QVERIFY2(made > 100 && proposed > 100 && fixed > 100,
             qPrintable(QStringLiteral("%1 %2 %3").arg(made).arg(proposed).arg(fixed)));
}

void TestMixRecipe::shakeAndVape_data()
{
    QTest::addColumn<ShortfillInput>("in");
    QTest::addColumn<Wants>("want");
    QTest::addColumn<double>("strength");
    QTest::addColumn<double>("pg");
    QTest::addColumn<bool>("feasible");
    QTest::addColumn<QString>("message");

    ShortfillInput in;
    in.volume = 50;
    in.carrier = {30, 70};
    in.bottle = 60;
    in.booster = nicotine(10, 20, 50);
    in.strength = 3;
    // 50 ml 30/70 in 60 ml: 50 × (0.3 × 1.036 + 0.7 × 1.261) = 50 × 1.1935 = 59.675 g. Room for one 10 ml
    // booster (11.457574 g): 200 mg / 60 ml = 3.333 mg/ml, the nearest to 3 (0 boosters give 0).
    // PG (15 + 5)/60 = 33.333 %.
    QTest::newRow("50 ml in 60 ml, 3 mg/ml")
        << in << Wants{{Kind::Shortfill, 50, 59.675, 1000}, {Kind::Booster, 10, 11.457574257425742, 200, 1}}
        << 200.0 / 60 << 20.0 / 60 * 100 << true << QString();
    // 6 mg/ml: 2 boosters give 400/70 = 5.714, 3 give 600/80 = 7.5: 2 is nearest, but only 1 fits.
    in.strength = 6;
    QTest::newRow("boosters over the bottle")
        << in << Wants{{Kind::Shortfill, 50, 59.675, 1000}, {Kind::Booster, 10, 11.457574257425742, 200, 1}}
        << 200.0 / 60 << 20.0 / 60 * 100 << false
        << QStringLiteral("ne peut recevoir que 1 booster(s) : 3,33 mg/ml au plus.");
    // In a 70 ml bottle both fit: 5.714 mg/ml, PG (15 + 10)/70 = 35.714 %.
    in.bottle = 70;
    QTest::newRow("50 ml in 70 ml, 6 mg/ml")
        << in << Wants{{Kind::Shortfill, 50, 59.675, 1000}, {Kind::Booster, 20, 2 * 11.457574257425742, 400, 2}}
        << 400.0 / 70 << 25.0 / 70 * 100 << true << QString();
    // 30 ml 50/50 (30 × 1.1485 = 34.455 g) in 40 ml at 2.5 mg/ml: 0 boosters give 0, 1 gives 200/40 = 5:
    // a tie, which goes up.
    in.volume = 30;
    in.carrier = {50, 50};
    in.bottle = 40;
    in.strength = 2.5;
    QTest::newRow("tie goes up") << in
                                 << Wants{{Kind::Shortfill, 30, 34.455, 600},
                                          {Kind::Booster, 10, 11.457574257425742, 200, 1}}
                                 << 5.0 << 50.0 << true << QString();
    in.strength = 0;
    QTest::newRow("no nicotine") << in << Wants{{Kind::Shortfill, 30, 34.455, 600}, {Kind::Booster, 0, 0, 0, 0}} << 0.0
                                 << 50.0 << true << QString();
    // 25 mg/ml from 20 mg/ml boosters can never be reached: as strong as the bottle allows.
    in.strength = 25;
    QTest::newRow("stronger than the boosters")
        << in << Wants{{Kind::Shortfill, 30, 34.455, 600}, {Kind::Booster, 10, 11.457574257425742, 200, 1}} << 5.0
        << 50.0 << false << QStringLiteral("ne peuvent pas atteindre 25 mg/ml");
}

void TestMixRecipe::shakeAndVape()
{
    QFETCH(ShortfillInput, in);
    QFETCH(Wants, want);
    QFETCH(double, strength);
    QFETCH(double, pg);
    QFETCH(bool, feasible);
    QFETCH(QString, message);

    QVERIFY(check(in).isEmpty());
    const MixResult r = Mix::shakeAndVape(in);
    verifySane(r);
    double total = 0;
    for (const Want &w : want)
        total += w.ml;
    compareIngredients(r, want, total);
    if (QTest::currentTestFailed())
        return;
    COMPARE_NEAR(r.strength, strength);
    COMPARE_NEAR(r.pg, pg);
    COMPARE_NEAR(r.vg, 100 - pg);
    QCOMPARE(r.feasible, feasible);
    QCOMPARE(r.hasNearest, !feasible);
    if (feasible)
        QVERIFY(r.message.isEmpty());
    else
        QVERIFY2(r.message.contains(message), qPrintable(r.message));

    ShortfillInput small = in;
    small.bottle = in.volume - 1;
    QCOMPARE(check(small),
             QStringLiteral("La contenance du flacon doit être au moins le volume de la base sans nicotine."));
    QVERIFY(Mix::shakeAndVape(small).ingredients.isEmpty());
}

void TestMixRecipe::fixBottle_data()
{
    QTest::addColumn<FixInput>("in");
    QTest::addColumn<Wants>("want");
    QTest::addColumn<double>("finalMl");

    FixInput in;
    // 50 ml at 6 mg/ml 50/50 to 3 mg/ml 30/70 without base: 300 mg in 100 ml; PG 30 − 25 = 5 ml
    // (5.18 g), VG 70 − 25 = 45 ml (56.745 g).
    in.volume = 50;
    in.strength = 6;
    in.carrier = {50, 50};
    in.wantedStrength = 3;
    in.wanted = {30, 70};
    QTest::newRow("dilute") << in << Wants{{Kind::Pg, 5, 5.18, 100}, {Kind::Vg, 45, 56.745, 900}} << 100.0;
    // Already right: nothing to add.
    in.wantedStrength = 6;
    in.wanted = {50, 50};
    QTest::newRow("nothing to do") << in << Wants{{Kind::Pg, 0, 0, 0}, {Kind::Vg, 0, 0, 0}} << 50.0;
    // 80/20 at 3 mg/ml needs 100 ml with 20 ml VG, but 25 are in the bottle already.
    in.wantedStrength = 3;
    in.wanted = {80, 20};
    QTest::newRow("ratio needs removing") << in << Wants{} << 0.0;
    // Stronger without a base cannot be done.
    in.wantedStrength = 9;
    in.wanted = {50, 50};
    QTest::newRow("stronger without base") << in << Wants{} << 0.0;
    // 30 ml at 0 mg/ml 50/50 to 3 mg/ml 30/70 with a 20 mg/ml 50/50 base: base x = 0.15·V, PG y =
    // 0.3·V − 15 − 0.075·V ≥ 0 gives V ≥ 66.667, VG z = 0.7·V − 15 − 0.075·V ≥ 0 gives V ≥ 24. V = 66.667:
    // base 10 ml (11.457574 g), PG 0, VG 26.667 ml (33.626667 g). PG (15 + 5)/66.667 = 30 %.
    in.volume = 30;
    in.strength = 0;
    in.wantedStrength = 3;
    in.wanted = {30, 70};
    in.hasBase = true;
    in.base = nicotine(1, 20, 50);
    QTest::newRow("with base") << in
                               << Wants{{Kind::Base, 10, 11.457574257425742, 200},
                                        {Kind::Pg, 0, 0, 0},
                                        {Kind::Vg, 80.0 / 3, 80.0 / 3 * 1.261, 1600.0 / 3}}
                               << 200.0 / 3;
    // 50 ml at 3 mg/ml to 6 mg/ml 50/50 with the same base: x = 0.3·V − 7.5, y = z = 0.35·V − 21.25 ≥ 0
    // gives V = 60.714286, x = 10.714286 ml: 0.214286 g nicotine, 0.212164 ml; carrier 10.502122 ×
    // 1.1485 = 12.061687 g; 12.275972 g.
    in.volume = 50;
    in.strength = 3;
    in.wantedStrength = 6;
    in.wanted = {50, 50};
    const double x = 0.3 * (21.25 / 0.35) - 7.5;
    QTest::newRow("stronger with base") << in
                                        << Wants{{Kind::Base, x, 12.27597241867043, 20 * x},
                                                 {Kind::Pg, 0, 0, 0},
                                                 {Kind::Vg, 0, 0, 0}}
                                        << 21.25 / 0.35;
    // 25 mg/ml from a 20 mg/ml base: never.
    in.wantedStrength = 25;
    QTest::newRow("stronger than the base") << in << Wants{} << 0.0;
}

void TestMixRecipe::fixBottle()
{
    QFETCH(FixInput, in);
    QFETCH(Wants, want);
    QFETCH(double, finalMl);

    QVERIFY(check(in).isEmpty());
    const MixResult r = Mix::fixBottle(in);
    verifySane(r);
    QCOMPARE(r.feasible, !want.isEmpty());
    QVERIFY(!r.hasNearest);
    if (want.isEmpty()) {
        QCOMPARE(
            r.message,
            QStringLiteral("Cette force et ce ratio ne peuvent pas être atteints sans retirer de liquide du flacon."));
        QVERIFY(r.ingredients.isEmpty());
        return;
    }
    QVERIFY(r.message.isEmpty());
    compareIngredients(r, want, finalMl);
    if (QTest::currentTestFailed())
        return;
    COMPARE_NEAR(r.finalMl, finalMl);
    COMPARE_NEAR(r.strength, in.wantedStrength);
    COMPARE_NEAR(r.pg, in.wanted.pg);
    COMPARE_NEAR(r.vg, in.wanted.vg);
}

void TestMixRecipe::parsing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");
    QTest::newRow("comma") << QStringLiteral("3,5") << true << 3.5;
    QTest::newRow("point") << QStringLiteral("3.5") << true << 3.5;
    QTest::newRow("spaces") << QStringLiteral(" 12 ") << true << 12.0;
    QTest::newRow("negative parses, the range refuses it") << QStringLiteral("-2") << true << -2.0;
    QTest::newRow("empty") << QString() << false << 0.0;
    QTest::newRow("word") << QStringLiteral("trois") << false << 0.0;
    QTest::newRow("two marks") << QStringLiteral("1,000.5") << false << 0.0;
    QTest::newRow("inf") << QStringLiteral("inf") << false << 0.0;
    QTest::newRow("nan") << QStringLiteral("nan") << false << 0.0;
    QTest::newRow("exponent") << QStringLiteral("1e3") << false << 0.0;
}

void TestMixRecipe::parsing()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(double, value);
    double v = -99;
    QCOMPARE(parseNumber(text, &v), ok);
    QCOMPARE(v, ok ? value : -99.0);
}

void TestMixRecipe::ratioParsing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("pg");
    QTest::newRow("30/70") << QStringLiteral("30/70") << true << 30.0;
    QTest::newRow("decimals with comma") << QStringLiteral("30,5/69,5") << true << 30.5;
    QTest::newRow("0/100") << QStringLiteral("0/100") << true << 0.0;
    QTest::newRow("sum over 100") << QStringLiteral("60/60") << false << 0.0;
    // The PG share alone, as the bench's fields and kelvaro-mix take it: "30" is 30/70.
    QTest::newRow("PG share alone") << QStringLiteral("30") << true << 30.0;
    QTest::newRow("PG share alone, blanks and comma") << QStringLiteral(" 30,5 ") << true << 30.5;
    QTest::newRow("PG share alone over 100") << QStringLiteral("130") << false << 0.0;
    QTest::newRow("empty") << QString() << false << 0.0;
    QTest::newRow("no VG share") << QStringLiteral("30/") << false << 0.0;
    QTest::newRow("negative share") << QStringLiteral("-10/110") << false << 0.0;
    QTest::newRow("three shares") << QStringLiteral("30/30/40") << false << 0.0;
}

void TestMixRecipe::ratioParsing()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(double, pg);
    Ratio r{-1, -1};
    QCOMPARE(parseRatio(text, &r), ok);
    if (ok) {
        QCOMPARE(r.pg, pg);
        QCOMPARE(r.vg, 100 - pg);
    } else {
        QCOMPARE(r.pg, -1.0);
    }
}

void TestMixRecipe::roundHalfUp_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<int>("n");
    QTest::newRow("0.5") << 0.5 << 1;
    QTest::newRow("1.5") << 1.5 << 2;
    QTest::newRow("2.5") << 2.5 << 3;
    QTest::newRow("1.4999") << 1.4999 << 1;
    QTest::newRow("2.51") << 2.51 << 3;
    QTest::newRow("0") << 0.0 << 0;
}

void TestMixRecipe::roundHalfUp()
{
    QFETCH(double, x);
    QFETCH(int, n);
    QCOMPARE(Mix::roundHalfUp(x), n);
}

void TestMixRecipe::formatting()
{
    QCOMPARE(formatNumber(59.675, 2, false), QStringLiteral("59,68")); // stored as 59.67499...
    QCOMPARE(formatNumber(3.0, 2), QStringLiteral("3"));
    QCOMPARE(formatNumber(57.5, 1), QStringLiteral("57,5"));
    QCOMPARE(formatNumber(12345.25, 1, false), QStringLiteral("12345,3"));
    QCOMPARE(formatNumber(-0.0001, 1, false), QStringLiteral("0,0"));
}

// Every wrong field is named, in the fields' order, so that each shows its own message; check() says
// the first.
void TestMixRecipe::problems_data()
{
    QTest::addColumn<MixInput>("mix");
    QTest::addColumn<ShortfillInput>("shortfill");
    QTest::addColumn<FixInput>("fix");
    QTest::addColumn<int>("which"); // 0 the mix, 1 the shake and vape, 2 the fix
    QTest::addColumn<Found>("found");

    const MixInput good = withBase(100, 3, 50, 20, 50);
    ShortfillInput sv;
    sv.volume = 50;
    sv.bottle = 60;
    sv.strength = 3;
    FixInput fix;
    fix.volume = 50;
    fix.strength = 6;
    fix.wantedStrength = 3;

    QTest::newRow("a right mix") << good << sv << fix << 0 << Found{};
    MixInput in = good;
    in.volume = 0;
    in.ratio = {60, 60};
    in.flavours << flavour(10) << flavour(1000) << flavour(-1, 150);
    in.dropsPerMl = 0;
    QTest::newRow("mix: four fields, two flavourings")
        << in << sv << fix << 0
        << Found{{Field::Volume, -1},        {Field::Ratio, -1},       {Field::FlavourPercent, 1},
                 {Field::FlavourPercent, 2}, {Field::FlavourRatio, 2}, {Field::Drops, -1}};
    in = withBooster(100, 3, 50, nicotine(0, -1, 50));
    in.diluentPercent = 101;
    QTest::newRow("mix: booster and diluent")
        << in << sv << fix << 0
        << Found{{Field::BoosterMl, -1}, {Field::BoosterStrength, -1}, {Field::DiluentPercent, -1}};
    in = good;
    in.hasBase = false;
    QTest::newRow("mix: no nicotine for a strength") << in << sv << fix << 0 << Found{{Field::Source, -1}};
    in = good;
    in.base.carrier = {50, 40};
    in.strength = 2000;
    // A strength out of range does not also ask for a source.
    QTest::newRow("mix: base ratio, strength")
        << in << sv << fix << 0 << Found{{Field::Strength, -1}, {Field::BaseRatio, -1}};

    QTest::newRow("a right shake and vape") << good << sv << fix << 1 << Found{};
    ShortfillInput small = sv;
    small.bottle = 40;
    small.booster.carrier = {10, 10};
    QTest::newRow("shake and vape: bottle too small, booster ratio")
        << good << small << fix << 1 << Found{{Field::Bottle, -1}, {Field::BoosterRatio, -1}};
    ShortfillInput empty = sv;
    empty.volume = 0;
    empty.bottle = 20000;
    QTest::newRow("shake and vape: both volumes")
        << good << empty << fix << 1 << Found{{Field::ShortfillVolume, -1}, {Field::Bottle, -1}};

    QTest::newRow("a right fix") << good << sv << fix << 2 << Found{};
    FixInput wrong = fix;
    wrong.strength = -1;
    wrong.wanted = {80, 80};
    wrong.hasBase = true;
    wrong.base.strength = 2000;
    QTest::newRow("fix: bottle strength, wanted ratio, base")
        << good << sv << wrong << 2 << Found{{Field::FixStrength, -1}, {Field::Ratio, -1}, {Field::BaseStrength, -1}};
}

void TestMixRecipe::problems()
{
    QFETCH(MixInput, mix);
    QFETCH(ShortfillInput, shortfill);
    QFETCH(FixInput, fix);
    QFETCH(int, which);
    QFETCH(Found, found);

    const QList<Problem> got = which == 0 ? Mix::problems(mix)
        : which == 1                      ? Mix::problems(shortfill)
                                          : Mix::problems(fix);
    Found named;
    for (const Problem &p : got) {
        named << qMakePair(p.field, p.index);
        QVERIFY(!p.message.isEmpty());
    }
    QCOMPARE(named, found);
    const QString first = which == 0 ? check(mix) : which == 1 ? check(shortfill) : check(fix);
    QCOMPARE(first, got.isEmpty() ? QString() : got.first().message);
}

// The sentences come from the language file by key: the built-in copy unless another lookup is set.
void TestMixRecipe::sentencesByKey()
{
    MixInput in = withBase(0, 3, 50, 20, 50);
    QCOMPARE(builtInText(QStringLiteral("mix_err_volume_zero")),
             QStringLiteral("Le volume à préparer doit être supérieur à 0 ml."));
    QCOMPARE(builtInText(QStringLiteral("no_such_key")), QStringLiteral("no_such_key"));

    // A flavouring's sentence takes its number.
    setTextLookup([](const QString &key) -> QString {
        return QLatin1Char('[') + key + QLatin1Char(']') + (key.contains(QLatin1String("flavour")) ? " %1" : "");
    });
    QCOMPARE(check(in), QStringLiteral("[mix_err_volume_zero]"));
    in.volume = 100;
    in.flavours << flavour(10) << flavour(500);
    QCOMPARE(check(in), QStringLiteral("[mix_err_flavour_percent] 2"));
    setTextLookup({});
    QCOMPARE(check(in), QStringLiteral("Le pourcentage de l'arôme 2 doit être compris entre 0 et 100 %."));
    // The two shares shown always make 100.
    QCOMPARE(formatRatio(57.65), QStringLiteral("57,7/42,3"));
    QCOMPARE(formatRatio(30), QStringLiteral("30/70"));
    QCOMPARE(formatRatio(33.3333), QStringLiteral("33,3/66,7"));
}

QTEST_APPLESS_MAIN(TestMixRecipe)
#include "tst_mixrecipe.moc"
