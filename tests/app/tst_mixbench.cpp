// The mixing bench's panel without a window: the fields as texts, the results shown, the messages
// next to the wrong fields, the nearest recipe applied, reopening and publishing. Figures are worked
// out by hand in each row's comment. Densities: PG 1.036, VG 1.261, nicotine 1.01 g/ml; a 50/50
// carrier weighs 1.1485 g/ml; a 10 ml booster at 20 mg/ml holds 0.2 g of nicotine (0.19802 ml) and
// 9.80198 ml of carrier: 0.2 + 9.80198 × 1.1485 = 11.45757 g.
#include "MixRecipe.h"
#include "RecipeJson.h"
#include "RecipeText.h"
#include "orvane/Orvane.h"
#include "orvane/display/services/XLocalisationService.h"
#include "views/mix/MixBench.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using Fields = QList<QPair<QString, QString>>; // field → text; "flavour0.percent" for a flavouring's
using Rows = QList<QStringList>; // label, ml, g, drops, percent

namespace {

// The bench in `mode` with `fields` typed in; "source", "diluent" and "fixWithBase" are its choices,
// "+flavour" adds a flavouring and "-flavour" removes the one at the index given.
void fill(MixBench &bench, const QString &mode, const Fields &fields)
{
    // Everything not named in `fields` keeps what a new bench starts with, so a row needs to list
    // just the texts that matter to it.
    bench.setMode(mode);
    // Entries are applied in list order, so "+flavour" has to stand before the texts of the
    // flavouring it creates. Index 0 needs none, as a new bench already has one flavouring. In
    // "flavour1.percent" the digits between the seventh character and the dot give index 1, and
    // what follows the dot is the text's name. A name that matches nothing ends in QFAIL, which
    // records the failure but returns from this helper alone; the calling test goes on.
    for (const auto &[name, text] : fields) {
        if (name == QLatin1String("source"))
            bench.setSource(text);
        else if (name == QLatin1String("diluent"))
            bench.setDiluent(text);
        else if (name == QLatin1String("fixWithBase"))
            bench.setFixWithBase(text == QLatin1String("on"));
        else if (name == QLatin1String("+flavour"))
            bench.addFlavour();
        else if (name == QLatin1String("-flavour"))
            bench.removeFlavour(text.toInt());
        else if (name.startsWith(QLatin1String("flavour")))
            bench.setFlavourField(name.mid(7, name.indexOf(u'.') - 7).toInt(), name.mid(name.indexOf(u'.') + 1), text);
        else if (MixBench::FIELDS.contains(name))
            bench.setField(name, text);
        else
            QFAIL(qPrintable(QStringLiteral("no field %1").arg(name)));
    }
}

// Turns the maps the view reads into plain lists in the column order of Rows, so that a whole
// table is compared in one go. The cells stay texts: rounding, number of decimals and the decimal
// comma are checked along with the value. A key missing from a map gives an empty text and so a
// mismatch.
Rows shownRows(const MixBench &bench)
{
    Rows rows;
    for (const QVariant &row : bench.rows()) {
        const QVariantMap m = row.toMap();
        rows << QStringList{m.value(QStringLiteral("label")).toString(), m.value(QStringLiteral("ml")).toString(),
                            m.value(QStringLiteral("g")).toString(), m.value(QStringLiteral("drops")).toString(),
                            m.value(QStringLiteral("percent")).toString()};
    }
    return rows;
}

// The first recipe: 100 ml at 3 mg/ml, 30/70, from a 20 mg/ml 50/50 base, 15 % flavour in PG.
const Fields Recipe100 = {{QStringLiteral("volume"), QStringLiteral("100")},
                          {QStringLiteral("strength"), QStringLiteral("3")},
                          {QStringLiteral("ratio"), QStringLiteral("30/70")},
                          {QStringLiteral("baseStrength"), QStringLiteral("20")},
                          {QStringLiteral("baseRatio"), QStringLiteral("50/50")},
                          {QStringLiteral("flavour0.percent"), QStringLiteral("15")},
                          {QStringLiteral("flavour0.ratio"), QStringLiteral("100/0")}};

// Takes its list by value, so the shared Recipe100 stays as it is. A name already present gets its
// new text in place, and others are appended in the order of `more`, which keeps "+flavour" ahead
// of "flavour1.percent". A second "+flavour" in `more` would match the one just appended, so one
// call adds one flavouring at most.
Fields with(Fields fields, const Fields &more)
{
    for (const auto &m : more) {
        bool replaced = false;
        for (auto &f : fields) {
            // {"strength", "18"} on Recipe100 finds the entry holding "3" and overwrites it there;
            // typing both texts one after the other would go through an extra state of the bench.
            if (f.first == m.first) {
                f.second = m.second;
                replaced = true;
            }
        }
        if (!replaced)
            fields << m;
    }
    return fields;
}

} // namespace

// addColumn and QFETCH find a column's type through its meta type. The declarations stand outside
// the unnamed namespace, as the macro specialises a template of Qt's, and they use the aliases
// because the comma inside QPair<QString, QString> would split the macro's argument.
Q_DECLARE_METATYPE(Fields)
Q_DECLARE_METATYPE(Rows)

class TestMixBench : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls the private slots by name and in this order: initTestCase() once before the
    // others, and each function ending in _data just before its namesake, which then runs once for
    // each row. Renaming one half of such a pair breaks the link without a compile error.
    void initTestCase();
    void results_data();
    void results();
    void badInput_data();
    void badInput();
    void proposal_data();
    void proposal();
    void extremesNeverShowNaN();
    void flavoursAddedAndRemoved();
    void reopensASavedRecipe();
    void publishes();
    // This one replaces the texts that Orvane::localisation() serves to the whole process and
    // loads the French ones again at its end. A failed check returns before that reload, so its
    // place after the other tests matters: none of them can then meet the wrong sentences.
    void sentencesFromTheLanguageFile();
};

// The tests compare complete French sentences, so the language file has to be in place before the
// first of them. A failure here makes Qt Test skip the remaining functions, which is clearer than
// a long list of wrong texts.
void TestMixBench::initTestCase()
{
    Orvane::localisation()->load(QStringLiteral("qrc:/assets/langs/FR_fr.xml"));
    // Loading may end after load() has returned. QTRY_VERIFY keeps the event loop running while it
    // polls, where a plain QVERIFY could look too early.
    QTRY_VERIFY(Orvane::localisation()->isLoaded());
}

// Recipes that can be made exactly as typed; results() expects neither an error nor a message for
// them. Those a bench can read but not make belong in proposal_data().
void TestMixBench::results_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<Fields>("fields");
    // Rows come in the order shown: base or boosters, flavourings, diluent, then PG and VG.
    // Volumes and percentages have one decimal, weights two, and drops are whole: 3.5 ml at 25
    // drops a ml is 87.5, shown as 88. The percentage is of the finished liquid, so 10.714 ml
    // added to a 50 ml bottle is 10.714 / 60.714, shown as 17,6.
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QString>("total"); // ml, then g
    QTest::addColumn<QString>("reached");
    // The number of whole boosters, or -1 when the recipe uses none; 0 would be a different
    // answer.
    QTest::addColumn<int>("boosters");

    // Base 3 × 100 / 20 = 15 ml: 0.3 g of nicotine (0.29703 ml) + 14.70297 × 1.1485 = 17.18636 g.
    // Flavour 15 ml × 1.036 = 15.54 g. PG brought 7.5 + 15 = 22.5, VG 7.5: PG 30 − 22.5 = 7.5 ml
    // (7.77 g), VG 70 − 7.5 = 62.5 ml (78.8125 g). Total 119.30886 g. Drops 20 a ml.
    QTest::newRow("100 ml, 3 mg/ml, 30/70, base 20 mg/ml, 15 % flavour")
        << MixBench::MODE_MIX << Recipe100
        << Rows{{"Base nicotinée", "15,0", "17,19", "300", "15,0"},
                {"Arôme 1", "15,0", "15,54", "300", "15,0"},
                {"PG", "7,5", "7,77", "150", "7,5"},
                {"VG", "62,5", "78,81", "1250", "62,5"}}
        << "100,0 119,31"
        << "Force obtenue : 3 mg/ml · PG/VG 30/70" << -1;

    // The same with "," and "." mixed, a second flavour (5 % in 50/50 at 1.1 g/ml: 5 ml, 5.5 g) and
    // 5 % water (5 ml, 5 g), 25 drops a ml. PG+VG 95 ml; brought PG 7.5 + 15 + 2.5 = 25, VG 7.5 + 2.5 =
    // 10; PG 28.5 − 25 = 3.5 ml (3.626 g), VG 66.5 − 10 = 56.5 ml (71.2465 g). Total 117.2 g + ...:
    // 17.18636 + 15.54 + 5.5 + 5 + 3.626 + 71.2465 = 118.09886 g.
    QTest::newRow("two flavours, water, decimal commas") << MixBench::MODE_MIX
                                                         << with(Recipe100,
                                                                 {{"+flavour", ""},
                                                                  {"flavour1.percent", "5,0"},
                                                                  {"flavour1.ratio", "50"},
                                                                  {"flavour1.density", "1.1"},
                                                                  {"diluentPercent", "5"},
                                                                  {"drops", "25"}})
                                                         << Rows{{"Base nicotinée", "15,0", "17,19", "375", "15,0"},
                                                                 {"Arôme 1", "15,0", "15,54", "375", "15,0"},
                                                                 {"Arôme 2", "5,0", "5,50", "125", "5,0"},
                                                                 {"Diluant (eau)", "5,0", "5,00", "125", "5,0"},
                                                                 {"PG", "3,5", "3,63", "88", "3,5"},
                                                                 {"VG", "56,5", "71,25", "1413", "56,5"}}
                                                         << "100,0 118,10"
                                                         << "Force obtenue : 3 mg/ml · PG/VG 30/70" << -1;

    // Boosters: 3 × 100 / (10 × 20) = 1.5 shots, a tie going up: 2 (20 ml), 4 mg/ml reached;
    // 2 × 11.45757 = 22.91515 g. PG and VG 50 − 10 = 40 ml each: 41.44 g and 50.44 g.
    QTest::newRow("boosters, no flavour")
        << MixBench::MODE_MIX
        << Fields{{"volume", "100"},   {"strength", "3"},         {"ratio", "50/50"},        {"source", "booster"},
                  {"boosterMl", "10"}, {"boosterStrength", "20"}, {"boosterRatio", "50/50"}, {"-flavour", "0"}}
        << Rows{{"Boosters (2)", "20,0", "22,92", "400", "20,0"},
                {"PG", "40,0", "41,44", "800", "40,0"},
                {"VG", "40,0", "50,44", "800", "40,0"}}
        << "100,0 114,80"
        << "Force obtenue : 4 mg/ml · PG/VG 50/50" << 2;

    // 50 ml of 30/70 shortfill in a 60 ml bottle: 1 booster fits, 200 / 60 = 3.33 mg/ml (nearest
    // 3 mg/ml: 0 gives 0, 1 gives 3.33). Shortfill 50 × (0.3 × 1.036 + 0.7 × 1.261) = 59.675 g;
    // PG (1500 + 500) / 60 = 33.3 %.
    QTest::newRow("shake and vape, 50 ml in 60 ml")
        << MixBench::MODE_SHORTFILL
        << Fields{{"shortfillVolume", "50"}, {"shortfillRatio", "30/70"}, {"bottle", "60"}, {"boosterMl", "10"},
                  {"boosterStrength", "20"}, {"boosterRatio", "50/50"},   {"strength", "3"}}
        << Rows{{"Base sans nicotine", "50,0", "59,68", "1000", "83,3"},
                {"Boosters (1)", "10,0", "11,46", "200", "16,7"}}
        << "60,0 71,13"
        << "Force obtenue : 3,33 mg/ml · PG/VG 33,3/66,7" << 1;

    // 50 ml at 6 mg/ml, 50/50, to 3 mg/ml without base: 300 mg in 100 ml, 25 ml of PG (25.9 g) and
    // 25 ml of VG (31.525 g) added.
    QTest::newRow("fix: halve the strength")
        << MixBench::MODE_FIX
        << Fields{{"fixVolume", "50"},
                  {"fixStrength", "6"},
                  {"fixRatio", "50/50"},
                  {"strength", "3"},
                  {"ratio", "50/50"}}
        << Rows{{"PG", "25,0", "25,90", "500", "25,0"}, {"VG", "25,0", "31,53", "500", "25,0"}} << "50,0 57,43"
        << "Force obtenue : 3 mg/ml · PG/VG 50/50" << -1;

    // 50 ml at 3 mg/ml, 50/50, to 6 mg/ml with a 20 mg/ml 50/50 base: 150 + 20x = 6 (50 + x),
    // x = 150 / 14 = 10.714 ml (0.21429 g of nicotine, 0.21216 ml; 10.50212 × 1.1485 = 12.06168 g,
    // 12.27597 g); the ratio stays 50/50.
    QTest::newRow("fix: add base") << MixBench::MODE_FIX
                                   << Fields{{"fixVolume", "50"},    {"fixStrength", "3"},  {"fixRatio", "50/50"},
                                             {"strength", "6"},      {"ratio", "50/50"},    {"fixWithBase", "on"},
                                             {"baseStrength", "20"}, {"baseRatio", "50/50"}}
                                   << Rows{{"Base nicotinée", "10,7", "12,28", "214", "17,6"},
                                           {"PG", "0,0", "0,00", "0", "0,0"},
                                           {"VG", "0,0", "0,00", "0", "0,0"}}
                                   << "10,7 12,28"
                                   << "Force obtenue : 6 mg/ml · PG/VG 50/50" << -1;
}

void TestMixBench::results()
{
    QFETCH(QString, mode);
    QFETCH(Fields, fields);
    QFETCH(Rows, rows);
    QFETCH(QString, total);
    QFETCH(QString, reached);
    QFETCH(int, boosters);

    MixBench bench;
    fill(bench, mode, fields);
    // The keys of the wrong fields go into the failure text, so a broken row tells which field was
    // refused. badInput() reads a flavouring's errors through flavourError(), and a wrong one
    // there also leaves computed() false, which the next check covers.
    QVERIFY2(bench.errors().isEmpty(), qPrintable(bench.errors().keys().join(u',')));
    QVERIFY(bench.computed());
    QVERIFY2(bench.feasible(), qPrintable(bench.message()));
    // A message goes with a recipe that cannot be made as asked, so a feasible one has to leave it
    // empty.
    QCOMPARE(bench.message(), QString());
    QCOMPARE(shownRows(bench), rows);
    // Both totals are compared as one text joined by a space, such as "100,0 119,31".
    QCOMPARE(bench.totalMl() + u' ' + bench.totalG(), total);
    QCOMPARE(bench.reached(), reached);
    QCOMPARE(bench.boosterCount(), boosters);
    // These checks turn on the mode alone: publishing and a recipe to save exist when mixing from
    // scratch, a final volume when correcting a bottle.
    QCOMPARE(bench.canPublish(), mode == MixBench::MODE_MIX);
    QCOMPARE(bench.recipeJson().isEmpty(), mode != MixBench::MODE_MIX);
    QCOMPARE(bench.finalVolume().isEmpty(), mode != MixBench::MODE_FIX);
    // When correcting a bottle the total counts just what is poured in. Halving 50 ml from 6 to 3
    // mg/ml shows 50,0 ml here, although the bottle then holds 100 ml, hence the different label.
    QCOMPARE(bench.totalLabel(),
             mode == MixBench::MODE_FIX ? QStringLiteral("Total à ajouter") : QStringLiteral("Total"));
}

// Each row spoils one or more texts of an otherwise new bench and lists every message that must
// appear. This relies on the starting texts being valid in all three modes: a default that became
// wrong would add its own message and fail rows that have nothing to do with it.
void TestMixBench::badInput_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<Fields>("fields");
    // field → message; a flavouring's as "flavour<index>.<name>"
    QTest::addColumn<QVariantMap>("messages");

    const QString empty = QStringLiteral("Indiquez un nombre.");
    const QString volumeRange = QStringLiteral("Le volume à préparer doit être compris entre 0 et 10 000 ml.");
    QTest::newRow("empty volume") << MixBench::MODE_MIX << Fields{{"volume", ""}} << QVariantMap{{"volume", empty}};
    // Two spaces count as nothing typed and get the sentence for an empty field, not the one that
    // quotes an unreadable text.
    QTest::newRow("blank volume") << MixBench::MODE_MIX << Fields{{"volume", "  "}} << QVariantMap{{"volume", empty}};
    // Zero lies inside the range the other volume message names, yet nothing can be prepared from
    // it, so it has a sentence of its own. The negative volume below gets the range message
    // instead.
    QTest::newRow("0 ml") << MixBench::MODE_MIX << Fields{{"volume", "0"}}
                          << QVariantMap{{"volume", "Le volume à préparer doit être supérieur à 0 ml."}};
    QTest::newRow("negative volume") << MixBench::MODE_MIX << Fields{{"volume", "-5"}}
                                     << QVariantMap{{"volume", volumeRange}};
    // Half a millilitre past the limit, typed with a comma: the text has to be read as a decimal
    // number first to earn the range message rather than the "not a number" one.
    QTest::newRow("over 10 000 ml") << MixBench::MODE_MIX << Fields{{"volume", "10000,5"}}
                                    << QVariantMap{{"volume", volumeRange}};
    // A unit after the figure is not cut off and ignored; the whole text is refused and quoted as
    // it was typed.
    QTest::newRow("not a number") << MixBench::MODE_MIX << Fields{{"strength", "3 mg"}}
                                  << QVariantMap{
                                         {"strength", "« 3 mg » n'est pas un nombre : écrivez par exemple 12,5."}};
    QTest::newRow("infinite") << MixBench::MODE_MIX << Fields{{"volume", "inf"}}
                              << QVariantMap{{"volume", "« inf » n'est pas un nombre : écrivez par exemple 12,5."}};
    QTest::newRow("1 000 mg/ml and more")
        << MixBench::MODE_MIX << Fields{{"baseStrength", "1500"}}
        << QVariantMap{{"baseStrength", "La force de la base doit être comprise entre 0 et 1 000 mg/ml."}};
    // The two shares make 120. The text is readable as a ratio, so the message is about the sum
    // and not about how to write one.
    QTest::newRow("ratio not summing to 100")
        << MixBench::MODE_MIX << Fields{{"ratio", "60/60"}}
        << QVariantMap{{"ratio", "Le ratio PG/VG voulu doit faire 100 au total, chaque part entre 0 et 100."}};
    // A lone number is the PG share and VG takes the rest to 100, so "50" means 50/50. With 150
    // the rest would be -50, which the sentence about shares between 0 and 100 covers.
    QTest::newRow("ratio share over 100")
        << MixBench::MODE_MIX << Fields{{"ratio", "150"}}
        << QVariantMap{{"ratio", "Le ratio PG/VG voulu doit faire 100 au total, chaque part entre 0 et 100."}};
    // The slash is the separator; with a dash the text is no ratio at all and the message shows
    // how to write one.
    QTest::newRow("ratio unreadable")
        << MixBench::MODE_MIX << Fields{{"baseRatio", "50-50"}}
        << QVariantMap{{"baseRatio",
                        "« 50-50 » n'est pas un ratio PG/VG : écrivez par exemple 30/70, ou la seule part de PG."}};
    // Messages count the flavourings from 1 while the keys count from 0: "flavour0" is « l'arôme 1
    // ».
    QTest::newRow("1 000 % flavour")
        << MixBench::MODE_MIX << Fields{{"flavour0.percent", "1000"}}
        << QVariantMap{{"flavour0.percent", "Le pourcentage de l'arôme 1 doit être compris entre 0 et 100 %."}};
    // The second flavouring has to be created before its density can be typed. Zero is refused,
    // but an empty density is allowed: the recipe in reopensASavedRecipe() leaves the first
    // flavouring's empty and still computes.
    QTest::newRow("second flavour's density 0")
        << MixBench::MODE_MIX << Fields{{"+flavour", ""}, {"flavour1.density", "0"}}
        << QVariantMap{
               {"flavour1.density", "La densité de l'arôme 2 doit être comprise entre 0 et 10 g/ml (0 exclu)."}};
    // An empty ratio asks for a ratio and gives an example, unlike the empty number fields, whose
    // sentence asks for a number.
    QTest::newRow("flavour ratio empty") << MixBench::MODE_MIX << Fields{{"flavour0.ratio", ""}}
                                         << QVariantMap{
                                                {"flavour0.ratio", "Indiquez un ratio PG/VG, par exemple 30/70."}};
    QTest::newRow("1 000 % diluent") << MixBench::MODE_MIX << Fields{{"diluentPercent", "1000"}}
                                     << QVariantMap{{"diluentPercent",
                                                     "Le pourcentage de diluant doit être compris entre 0 et 100 %."}};
    QTest::newRow("booster of 0 ml")
        << MixBench::MODE_MIX << Fields{{"source", "booster"}, {"boosterMl", "0"}}
        << QVariantMap{{"boosterMl", "Le volume d'un booster doit être compris entre 0 et 10 000 ml (0 exclu)."}};
    // Every wrong field at once, each with its own message.
    QTest::newRow("three wrong fields")
        << MixBench::MODE_MIX << Fields{{"volume", ""}, {"strength", "-3"}, {"drops", "0"}}
        << QVariantMap{{"volume", empty},
                       {"strength", "La force voulue doit être comprise entre 0 et 1 000 mg/ml."},
                       {"drops", "Le nombre de gouttes par millilitre doit être compris entre 0 et 1 000 (0 exclu)."}};
    // Two fields that are each in range but do not agree. The bottle carries the message, since it
    // is the one that must hold at least the shortfill; the shortfill field shows none.
    QTest::newRow("bottle smaller than the shortfill")
        << MixBench::MODE_SHORTFILL << Fields{{"bottle", "40"}}
        << QVariantMap{{"bottle", "La contenance du flacon doit être au moins le volume de la base sans nicotine."}};
    QTest::newRow("shortfill of 0 ml")
        << MixBench::MODE_SHORTFILL << Fields{{"shortfillVolume", "0"}}
        << QVariantMap{{"shortfillVolume", "Le volume de la base sans nicotine doit être supérieur à 0 ml."}};
    QTest::newRow("fix: negative strength in the bottle")
        << MixBench::MODE_FIX << Fields{{"fixStrength", "-1"}}
        << QVariantMap{{"fixStrength", "La force du flacon doit être comprise entre 0 et 1 000 mg/ml."}};
    // With the base switched on its strength is needed, so leaving it empty becomes an error in
    // this mode.
    QTest::newRow("fix: base read only when added")
        << MixBench::MODE_FIX << Fields{{"fixWithBase", "on"}, {"baseStrength", ""}}
        << QVariantMap{{"baseStrength", empty}};
}

// Types the wrong texts, gathers all messages shown, checks that no result is left standing, then
// repairs just the fields that had a message and expects the results back. The repair half shows
// that an error leaves no trace in the bench.
void TestMixBench::badInput()
{
    QFETCH(QString, mode);
    QFETCH(Fields, fields);
    QFETCH(QVariantMap, messages);

    MixBench bench;
    // Connected before anything is typed, so the signals sent while filling are counted.
    QSignalSpy results(&bench, &MixBench::resultsChanged);
    fill(bench, mode, fields);
    // Wrong input has to announce itself as well, or the view would go on showing the figures from
    // before the mistake.
    QVERIFY(results.count() > 0);
    QVariantMap shown = bench.errors();
    for (int k = 0; k < bench.flavourCount(); ++k) {
        for (const QString name : {QStringLiteral("percent"), QStringLiteral("ratio"), QStringLiteral("density")}) {
            const QString message = bench.flavourError(k, name);
            // Only real messages are added, under the same "flavour0.percent" form the rows use.
            // An empty one would add a key and upset the comparison of the whole maps.
            if (!message.isEmpty())
                shown.insert(QStringLiteral("flavour%1.%2").arg(k).arg(name), message);
            // The entry the QML reads carries the same.
            QCOMPARE(bench.flavours().at(k).toMap().value(name + QStringLiteral("Error")).toString(), message);
        }
    }
    // Comparing the complete maps catches a message too many as well as a missing or different
    // one.
    QCOMPARE(shown, messages);
    // errorOf() is asked by plain field name, so the flavourings' keys are passed over here; their
    // messages were read with flavourError() above.
    for (auto it = messages.cbegin(); it != messages.cend(); ++it) {
        if (!it.key().startsWith(QLatin1String("flavour")))
            QCOMPARE(bench.errorOf(it.key()), it.value().toString());
    }
    // Nothing is computed from a wrong field: no figure at all, so no NaN or negative volume.
    QVERIFY(!bench.computed());
    QVERIFY(bench.rows().isEmpty());
    QCOMPARE(bench.totalMl(), QString());
    QCOMPARE(bench.reached(), QString());
    QCOMPARE(bench.message(), QString());
    // Not even a proposal is offered: finding the nearest recipe needs readable numbers to start
    // from.
    QVERIFY(!bench.canApply());
    QVERIFY(!bench.canPublish());
    QVERIFY(bench.recipeJson().isEmpty());

    // Put back as a new bench has them, the messages go and the results come back.
    MixBench fresh;
    fresh.addFlavour(); // a new flavouring's texts, for the second one
    // Choices such as the mode or the booster source stay as the row set them; only texts with a
    // message go back. For the booster of 0 ml, the bench must therefore recover while still using
    // boosters.
    for (auto it = messages.cbegin(); it != messages.cend(); ++it) {
        const QString key = it.key();
        if (key.startsWith(QLatin1String("flavour"))) {
            // The key is cut as in fill(): "flavour1.density" gives 1 and "density".
            const int index = key.mid(7, key.indexOf(u'.') - 7).toInt();
            const QString name = key.mid(key.indexOf(u'.') + 1);
            bench.setFlavourField(index, name, fresh.flavourField(index, name));
        } else {
            bench.setField(key, fresh.field(key));
        }
    }
    QVERIFY2(bench.errors().isEmpty(), qPrintable(bench.errors().keys().join(u',')));
    QVERIFY(bench.computed());
    QVERIFY(!bench.rows().isEmpty());
}

// Texts that are all valid but ask for something that cannot be mixed. Each row gives the reason
// shown, the nearest recipe offered, and the strength and ratio fields after it is applied. Where
// nothing is offered, the last two columns repeat what was typed.
void TestMixBench::proposal_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<Fields>("fields");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("proposal"); // empty: nothing to apply
    QTest::addColumn<QString>("strength"); // the fields once the proposal is applied
    QTest::addColumn<QString>("ratio");

    // 18 mg/ml needs 90 ml of base; 85 ml are left after the flavour: 85 × 20 / 100 = 17 mg/ml. At
    // 17 mg/ml the base and flavour bring 42.5 + 15 = 57.5 % PG, above the 30 % wanted.
    QTest::newRow("base too weak, then the ratio")
        << MixBench::MODE_MIX << with(Recipe100, {{"strength", "18"}})
        << "La base est trop faible pour 18 mg/ml dans le volume laissé par les arômes et le diluant : 17 mg/ml au "
           "plus, et à cette force le ratio le plus proche est 57,5/42,5."
        << "Force 17 mg/ml, ratio PG/VG 57,5/42,5"
        << "17"
        << "57,5/42,5";
    // Base 7.5 + flavour 15 = 22.5 % PG already.
    QTest::newRow("PG share too low")
        << MixBench::MODE_MIX << with(Recipe100, {{"ratio", "10/90"}})
        << "Le taux de PG voulu (10 %) est inférieur à ce qu'apportent déjà la base et les arômes : 22,5 % de PG au "
           "moins."
        << "Force 3 mg/ml, ratio PG/VG 22,5/77,5"
        << "3"
        << "22,5/77,5";
    // The base's 7.5 ml of VG: 92.5 % of PG at most.
    QTest::newRow("PG share too high")
        << MixBench::MODE_MIX << with(Recipe100, {{"ratio", "95/5"}})
        << "Le taux de PG voulu (95 %) dépasse ce que permet le VG de la base et des arômes : 92,5 % de PG au plus."
        << "Force 3 mg/ml, ratio PG/VG 92,5/7,5"
        << "3"
        << "92,5/7,5";
    // 84.7 ml left at 18 mg/ml: 15.246 mg/ml at most, shown 15,25 but applied 15,24 (15,25 would fail
    // again). Base and flavour both 50/50: the ratio stays.
    QTest::newRow("strength rounded down to what can be made")
        << MixBench::MODE_MIX
        << with(Recipe100,
                {{"strength", "16"},
                 {"ratio", "50/50"},
                 {"baseStrength", "18"},
                 {"flavour0.percent", "15,3"},
                 {"flavour0.ratio", "50/50"}})
        << "La base est trop faible pour 16 mg/ml dans le volume laissé par les arômes et le diluant : 15,25 mg/ml au "
           "plus."
        << "Force 15,25 mg/ml, ratio PG/VG 50/50"
        << "15,24"
        << "50/50";
    // The same in PG: at 15.246 mg/ml the base fills what is left, 42.35 + 15.3 = 57.65 % PG exactly,
    // shown 57,7/42,3. No room either way: 15,24 with 57,7 would leave too little VG, so the fields
    // take one decimal more.
    QTest::newRow("no room: a decimal more")
        << MixBench::MODE_MIX
        << with(Recipe100,
                {{"strength", "16"}, {"ratio", "50/50"}, {"baseStrength", "18"}, {"flavour0.percent", "15,3"}})
        << "La base est trop faible pour 16 mg/ml dans le volume laissé par les arômes et le diluant : 15,25 mg/ml au "
           "plus, et à cette force le ratio le plus proche est 57,7/42,3."
        << "Force 15,25 mg/ml, ratio PG/VG 57,7/42,3"
        << "15,246"
        << "57,65/42,35";
    // 30 ml at 18 mg/ml: 2.7 shots, 3; 27 ml left hold 2: 400 / 30 = 13.33 mg/ml.
    QTest::newRow("boosters do not fit")
        << MixBench::MODE_MIX << Fields{{"volume", "30"}, {"strength", "18"}, {"ratio", "50/50"}, {"source", "booster"}}
        << "Les boosters nécessaires ne tiennent pas dans le volume laissé par les arômes et le diluant : 13,33 mg/ml "
           "au plus, avec 2 booster(s)."
        << "Force 13,33 mg/ml, ratio PG/VG 50/50"
        << "13,33"
        << "50/50";
    // 60 % of flavour and 50 % of diluent overfill the volume before any base goes in. Changing
    // the strength or the ratio cannot help, so there is no nearest recipe and the fields keep 3
    // and 30/70.
    QTest::newRow("shares over 100 %")
        << MixBench::MODE_MIX << with(Recipe100, {{"flavour0.percent", "60"}, {"diluentPercent", "50"}})
        << "Les arômes et le diluant font 110 % du volume, plus de 100 % : aucune recette ne peut être faite ainsi."
        << ""
        << "3"
        << "30/70";
    // 6 mg/ml wants 2 shots; the 60 ml bottle takes 1: 3.33 mg/ml.
    QTest::newRow("shake and vape: bottle full")
        << MixBench::MODE_SHORTFILL << Fields{{"strength", "6"}}
        << "Le flacon de 60 ml ne peut recevoir que 1 booster(s) : 3,33 mg/ml au plus."
        << "Force 3,33 mg/ml"
        << "3,33"
        << "50/50";
    // No amount of a 20 mg/ml booster brings a mix to 25 mg/ml, so the message names that cause
    // rather than the full bottle. The offer is the same as in the row above: one booster, 10 × 20
    // / 60 = 3.33 mg/ml. The ratio field is untouched in this mode and keeps its starting 50/50.
    QTest::newRow("shake and vape: boosters too weak")
        << MixBench::MODE_SHORTFILL << Fields{{"strength", "25"}}
        << "Des boosters à 20 mg/ml ne peuvent pas atteindre 25 mg/ml : 3,33 mg/ml au plus dans ce flacon, avec 1 "
           "booster(s)."
        << "Force 3,33 mg/ml"
        << "3,33"
        << "50/50";
    // Without the base, what is added carries no nicotine and can only thin the 3 mg/ml already
    // there. Reaching 6 would mean taking liquid out, which is not a recipe the bench can propose.
    QTest::newRow("fix: stronger without base")
        << MixBench::MODE_FIX
        << Fields{{"fixVolume", "50"}, {"fixStrength", "3"}, {"strength", "6"}, {"ratio", "50/50"}}
        << "Cette force et ce ratio ne peuvent pas être atteints sans retirer de liquide du flacon."
        << ""
        << "6"
        << "50/50";
}

// Checks the offer before it is applied and the bench after. The second half is the stricter one:
// the rounded texts written into the fields are read again and must themselves make a feasible
// recipe.
void TestMixBench::proposal()
{
    QFETCH(QString, mode);
    QFETCH(Fields, fields);
    QFETCH(QString, message);
    QFETCH(QString, proposal);
    QFETCH(QString, strength);
    QFETCH(QString, ratio);

    MixBench bench;
    fill(bench, mode, fields);
    // The fields are readable, so there is a result; it is feasible() that tells a recipe that
    // cannot be made from a wrong field, for which computed() is false.
    QVERIFY(bench.computed());
    QVERIFY(!bench.feasible());
    QCOMPARE(bench.message(), message);
    QCOMPARE(bench.canApply(), !proposal.isEmpty());
    QCOMPARE(bench.proposal(), proposal);
    QVERIFY(!bench.canPublish());
    // The rows are the proposed recipe, none without one; never a negative volume.
    QCOMPARE(bench.rows().isEmpty(), proposal.isEmpty());
    for (const QVariant &row : bench.rows())
        QVERIFY(!row.toMap().value(QStringLiteral("ml")).toString().startsWith(u'-'));

    // Called even when nothing is offered, since it must then leave the fields as they were; the
    // next two comparisons cover both cases.
    bench.applyProposal();
    QCOMPARE(bench.strength(), strength);
    QCOMPARE(bench.ratio(), ratio);
    if (proposal.isEmpty()) {
        QVERIFY(!bench.feasible());
        return;
    }
    // Rounding could break this. With 15.246 mg/ml as the most that can be made, writing the
    // displayed 15,25 into the field would ask for too much again, so 15,24 is written instead.
    QVERIFY2(bench.feasible(), qPrintable(bench.message()));
    QCOMPARE(bench.message(), QString());
    // Once applied, the offer is used up: a feasible recipe has nothing nearer to propose.
    QVERIFY(!bench.canApply());
    QCOMPARE(bench.canPublish(), mode == MixBench::MODE_MIX);
}

// Whatever a field holds, what is shown is a finite, non-negative figure or nothing at all.
void TestMixBench::extremesNeverShowNaN()
{
    // Nothing typed, a negative, zero and nearly zero, values at and just past the limits of 100,
    // 1 000 and 10 000, a number far beyond them, ratios, and plain text. Every one goes into
    // every field, including those where it makes no sense.
    const QStringList texts = {"",    "-1",    "0",    "0,000001", "1",       "99,999",
                               "100", "1000",  "1001", "10000",    "10000,5", "99999999999999999999",
                               "1/0", "0/100", "abc"};
    const auto finite = [](const QString &figure) {
        bool ok = false;
        const double v = QString(figure).replace(u',', u'.').toDouble(&ok);
        return ok && std::isfinite(v) && v >= 0;
    };
    // Counts the combinations that did show figures; the last check of the test depends on it.
    int computed = 0;
    for (const QString &mode : {MixBench::MODE_MIX, MixBench::MODE_SHORTFILL, MixBench::MODE_FIX}) {
        for (const QString &source : {MixBench::SOURCE_BASE, MixBench::SOURCE_BOOSTER}) {
            for (const QString &field : MixBench::FIELDS) {
                for (const QString &text : texts) {
                    // A new bench each time, so a failure depends on the one combination named in
                    // `where` and not on texts typed earlier.
                    MixBench bench;
                    bench.setMode(mode);
                    bench.setSource(source);
                    // Switched on so that, when correcting a bottle, the base's fields take part
                    // in the computing too.
                    bench.setFixWithBase(true);
                    bench.setField(field, text);
                    // The first flavouring's share gets the same text, so two extreme values meet
                    // in one recipe.
                    bench.setFlavourField(0, QStringLiteral("percent"), text);
                    const QString where = QStringLiteral("%1 %2 %3=\"%4\"").arg(mode, source, field, text);
                    for (const QVariant &row : bench.rows()) {
                        const QVariantMap m = row.toMap();
                        for (const QString key : {QStringLiteral("ml"), QStringLiteral("g"), QStringLiteral("drops"),
                                                  QStringLiteral("percent")})
                            QVERIFY2(finite(m.value(key).toString()),
                                     qPrintable(where + u' ' + m.value(key).toString()));
                    }
                    if (!bench.rows().isEmpty()) {
                        QVERIFY2(finite(bench.totalMl()) && finite(bench.totalG()), qPrintable(where));
                        ++computed;
                    }
                    // This is a sentence and not a lone figure, so it is searched for the two
                    // spellings instead of being converted. Any wording containing "inf", such as
                    // « inférieur », would also trip the check.
                    QVERIFY2(!bench.reached().contains(QStringLiteral("nan"), Qt::CaseInsensitive) &&
                                 !bench.reached().contains(QStringLiteral("inf"), Qt::CaseInsensitive),
                             qPrintable(where + u' ' + bench.reached()));
                    // Either the figures or a reason, never neither.
                    QVERIFY2(!bench.rows().isEmpty() || !bench.message().isEmpty() || !bench.errors().isEmpty() ||
                                 bench.flavourError(0, QStringLiteral("percent")).size() > 0,
                             qPrintable(where));
                }
            }
        }
    }
    // With empty rows the checks on figures are skipped, so a bench that never computed anything
    // would otherwise pass the whole test.
    QVERIFY(computed > 100);
}

// Follows the texts of three flavourings while one is removed from the middle, then goes down to
// none.
void TestMixBench::flavoursAddedAndRemoved()
{
    MixBench bench;
    QSignalSpy count(&bench, &MixBench::flavourCountChanged);
    QCOMPARE(bench.flavourCount(), 1);
    bench.addFlavour();
    bench.addFlavour();
    QCOMPARE(bench.flavourCount(), 3);
    // One signal for each flavouring added; the starting one is not announced.
    QCOMPARE(count.count(), 2);
    bench.setFlavourField(0, QStringLiteral("percent"), QStringLiteral("5"));
    bench.setFlavourField(1, QStringLiteral("percent"), QStringLiteral("abc"));
    bench.setFlavourField(2, QStringLiteral("percent"), QStringLiteral("7"));
    bench.setFlavourField(2, QStringLiteral("ratio"), QStringLiteral("0/100"));
    QCOMPARE(bench.flavourError(1, QStringLiteral("percent")),
             QStringLiteral("« abc » n'est pas un nombre : écrivez par exemple 12,5."));
    // One unreadable share among three is enough to hold back the whole recipe.
    QVERIFY(!bench.computed());

    // The wrong one goes: the others keep their texts, renumbered, and the results come back.
    bench.removeFlavour(1);
    // Index 2 has become index 1 and brought its own texts along: 7 % and 0/100. The error
    // belonged to the removed flavouring and must not stay behind at that index.
    QCOMPARE(bench.flavourCount(), 2);
    QCOMPARE(bench.flavourField(0, QStringLiteral("percent")), QStringLiteral("5"));
    QCOMPARE(bench.flavourField(1, QStringLiteral("percent")), QStringLiteral("7"));
    QCOMPARE(bench.flavourField(1, QStringLiteral("ratio")), QStringLiteral("0/100"));
    QCOMPARE(bench.flavourError(1, QStringLiteral("percent")), QString());
    QVERIFY(bench.computed());
    QStringList labels;
    for (const QStringList &row : shownRows(bench))
        labels << row.first() + u' ' + row.at(1);
    // The starting recipe is 100 ml at 50/50 with 15 ml of base, which brings 7.5 ml each of PG
    // and VG. The first flavouring adds 5 ml of PG and the second 7 ml of VG: PG 50 − 7.5 − 5 =
    // 37.5 ml and VG 50 − 7.5 − 7 = 35.5 ml.
    QCOMPARE(labels, (QStringList{"Base nicotinée 15,0", "Arôme 1 5,0", "Arôme 2 7,0", "PG 37,5", "VG 35,5"}));

    // Out of range: nothing happens.
    bench.removeFlavour(5);
    bench.setFlavourField(-1, QStringLiteral("percent"), QStringLiteral("1"));
    QCOMPARE(bench.flavourCount(), 2);
    // Index 0 twice, as the second flavouring moves up when the first goes. A recipe without any
    // flavouring is still valid.
    bench.removeFlavour(0);
    bench.removeFlavour(0);
    QCOMPARE(bench.flavourCount(), 0);
    QVERIFY(bench.computed());
}

// Saves a recipe from one bench and opens it in another, then opens a different one over it, then
// a damaged one. Equal tables show the figures are the same; equal saved forms show that nothing
// was lost on the way.
void TestMixBench::reopensASavedRecipe()
{
    MixBench first;
    fill(first, MixBench::MODE_MIX,
         with(Recipe100,
              {{"+flavour", ""},
               {"flavour1.percent", "2,5"},
               {"flavour1.density", "1,05"},
               {"diluentPercent", "4"},
               {"diluent", "alcohol"},
               {"drops", "22"}}));
    QVERIFY(first.computed());
    const QVariantMap saved = first.recipeJson();
    QVERIFY(!saved.isEmpty());

    MixBench bench;
    // Put in another mode first, so opening has to bring the bench back to mixing by itself.
    bench.setMode(MixBench::MODE_FIX);
    QSignalSpy named(&bench, &MixBench::savedNameChanged);
    bench.openRecipe(saved, QStringLiteral("Fraise des bois"));
    QCOMPARE(bench.mode(), MixBench::MODE_MIX);
    QCOMPARE(bench.savedName(), QStringLiteral("Fraise des bois"));
    QCOMPARE(named.count(), 1);
    QCOMPARE(bench.diluent(), MixBench::DILUENT_ALCOHOL);
    QCOMPARE(bench.flavourCount(), 2);
    // The density comes back as typed, comma included. The first flavouring's was left empty and
    // stays empty, rather than being filled in with the value used for the computing.
    QCOMPARE(bench.flavourField(1, QStringLiteral("density")), QStringLiteral("1,05"));
    QCOMPARE(bench.flavourField(0, QStringLiteral("density")), QString());
    QCOMPARE(bench.ratio(), QStringLiteral("30/70"));
    QCOMPARE(shownRows(bench), shownRows(first));
    // Saving the reopened recipe gives the same map, so opening and saving any number of times
    // does not drift.
    QCOMPARE(bench.recipeJson(), saved);
    QCOMPARE(bench.notice(), QString());

    // A recipe of boosters comes back as boosters.
    MixBench boosters;
    fill(boosters, MixBench::MODE_MIX, {{"source", "booster"}, {"boosterMl", "5"}});
    // Opened over a recipe with two flavourings and alcohol, of which nothing may remain: the
    // tables compared below would show any leftover. The empty name also clears « Fraise des bois
    // ».
    bench.openRecipe(boosters.recipeJson(), QString());
    QCOMPARE(bench.source(), MixBench::SOURCE_BOOSTER);
    QCOMPARE(bench.boosterMl(), QStringLiteral("5"));
    QCOMPARE(bench.savedName(), QString());
    QCOMPARE(shownRows(bench), shownRows(boosters));

    // A damaged one changes nothing and says so.
    const Rows before = shownRows(bench);
    // A copy, so `saved` keeps its valid volume. Only this one value is spoilt; the other entries
    // are still good.
    QVariantMap damaged = saved;
    damaged.insert(QStringLiteral("volume"), QStringLiteral("beaucoup"));
    // Opening is all or nothing. Had the good entries been taken over before the bad volume was
    // met, the table would no longer match `before`, and the refused recipe's name must not be
    // taken either.
    bench.openRecipe(damaged, QStringLiteral("Abîmée"));
    QCOMPARE(bench.notice(),
             QStringLiteral("Cette recette enregistrée ne peut pas être ouverte : elle est incomplète ou abîmée."));
    QCOMPARE(shownRows(bench), before);
    QCOMPARE(bench.savedName(), QString());
}

// Goes from a recipe that cannot be made to one that can, then to a named one, then to another
// mode, counting the requests sent. The count has to stay put whenever canPublish() is false.
void TestMixBench::publishes()
{
    MixBench bench;
    QSignalSpy published(&bench, &MixBench::publishRequested);
    fill(bench, MixBench::MODE_MIX, with(Recipe100, {{"strength", "18"}}));
    QVERIFY(!bench.canPublish());
    // Called although canPublish() is false: the refusal has to lie in publish() itself and not
    // only in a disabled button.
    bench.publish();
    QCOMPARE(published.count(), 0);

    // Typed over the same bench. Recipe100 holds no "+flavour", so filling it in again changes
    // texts without adding a flavouring, and the strength goes back from 18 to 3.
    fill(bench, MixBench::MODE_MIX, Recipe100);
    QVERIFY(bench.canPublish());
    bench.publish();
    QCOMPARE(published.count(), 1);
    Mix::MixInput in;
    // The expected title and text are built from the bench's own input with the same functions,
    // which checks what is sent but not the figures in it. The search for 17,19, the weight of the
    // base worked out by hand for this recipe, ties the text to a known result.
    QVERIFY(bench.mixInput(&in));
    QCOMPARE(published.at(0).at(0).toString(), Mix::recipeTitle(in));
    QCOMPARE(published.at(0).at(1).toString(), Mix::recipeText(in, Mix::mix(in)));
    QVERIFY(published.at(0).at(1).toString().contains(QStringLiteral("17,19")));

    // A reopened recipe is published under its name.
    bench.openRecipe(bench.recipeJson(), QStringLiteral("Menthe glaciale"));
    bench.publish();
    QCOMPARE(published.count(), 2);
    QCOMPARE(published.at(1).at(0).toString(), Mix::recipeTitle(in, QStringLiteral("Menthe glaciale")));

    // The other modes publish nothing.
    bench.setMode(MixBench::MODE_SHORTFILL);
    // Feasible and still not publishable, so it is the mode that forbids it and not the recipe.
    QVERIFY(bench.feasible());
    QVERIFY(!bench.canPublish());
    bench.publish();
    QCOMPARE(published.count(), 2);
}

// The model speaks the language file the application loaded, and its built-in copy for a key that
// file lacks.
void TestMixBench::sentencesFromTheLanguageFile()
{
    // A file whose texts differ from the built-in copy's, so that the two can be told apart.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("FR_fr.xml"));
    {
        // The inner block closes the file through its destructor, so the buffered text is on disk
        // before load() reads it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<com><nordwell>"
                   "<mix_err_volume_zero>Volume nul : indiquez plus de 0 ml.</mix_err_volume_zero>"
                   "<mix_row_base>Base</mix_row_base>"
                   "</nordwell></com>\n");
    }
    bool loaded = false;
    // isLoaded() is already true from initTestCase() and would not tell when this second file has
    // arrived, so the callback is waited for. It writes to a local variable by reference, which is
    // why the wait below must come before the function can end.
    Orvane::localisation()->load(path, [&loaded](const QVariant &) { loaded = true; });
    QTRY_VERIFY(loaded);

    MixBench bench;
    Mix::MixInput in;
    // A MixInput left as constructed has no volume, which is enough to get this sentence. The
    // lookup alone would also match if both sides fell back to the same text, so the next line
    // compares with the wording written to the file.
    QCOMPARE(Mix::check(in), Orvane::localisation()->r(QStringLiteral("mix_err_volume_zero")));
    QCOMPARE(Mix::check(in), QStringLiteral("Volume nul : indiquez plus de 0 ml."));
    bench.setField(QStringLiteral("volume"), QStringLiteral("0"));
    QCOMPARE(bench.errorOf(QStringLiteral("volume")), Orvane::localisation()->r(QStringLiteral("mix_err_volume_zero")));
    // A sentence the file lacks: the built-in copy's, never the key.
    bench.setField(QStringLiteral("volume"), QStringLiteral("-1"));
    QCOMPARE(bench.errorOf(QStringLiteral("volume")),
             QStringLiteral("Le volume à préparer doit être compris entre 0 et 10 000 ml."));
    // The ingredients' names too.
    bench.setField(QStringLiteral("volume"), QStringLiteral("100"));
    const Rows rows = shownRows(bench);
    QVERIFY(!rows.isEmpty());
    // The French file says « Base nicotinée », so the short name can only come from the file
    // written above.
    QCOMPARE(rows.first().first(), QStringLiteral("Base"));
    QCOMPARE(rows.last().first(), QStringLiteral("VG"));

    // Still true from the first load; without this reset the wait would end at once, before the
    // French texts are back.
    loaded = false;
    Orvane::localisation()->load(QStringLiteral("qrc:/assets/langs/FR_fr.xml"),
                                 [&loaded](const QVariant &) { loaded = true; });
    QTRY_VERIFY(loaded);
}

QTEST_MAIN(TestMixBench)
#include "tst_mixbench.moc"
