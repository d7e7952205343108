// The kelvaro-mix command, run as a separate process: the recipes worked out by hand in
// tst_mixrecipe.cpp (see the arithmetic there), read back from its JSON, its option handling, and
// --batch, whose answers are checked against the same recipes run one process each.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

// Starts the kelvaro-mix program as a child process and compares its exit code, standard output
// and standard error with expected values. The helpers here launch the child, wait for it and keep
// its three results, or build the text a batch line should be answered with. Most tests are
// data-driven: a _data() slot fills rows of arguments or input lines, and the slot of the same
// name runs the child on one row at a time. Single-process output serves as the reference for
// batch output, so those tests first check that the reference is itself a JSON answer. No state is
// kept between tests.
struct Run
{
    int code = -1;
    QString out;
    QString err;
};

// Feeds `input` to the child, closes its standard input and blocks until it ends. A child that
// fails to start, crashes or runs past 30 seconds leaves the returned Run at its defaults, so a
// code of -1 means there was no normal exit.
Run run(const QStringList &args, const QByteArray &input = {})
{
    QProcess p;
    // KELVARO_MIX_BIN comes from the build and has to be a string literal, since QStringLiteral
    // pastes it at compile time.
    p.start(QStringLiteral(KELVARO_MIX_BIN), args);
    if (!input.isEmpty())
        p.write(input);
    // The child sees the end of its input once this is closed; without it, a --batch run reading
    // standard input would wait for more lines until the timeout.
    p.closeWriteChannel();
    Run r;
    // The exit status is tested as well as the wait, because exitCode() means nothing after a
    // crash.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.code = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// One expected ingredient: kind, ml, g, drops, count (-1: none).
struct Want
{
    QString kind;
    double ml;
    double g;
    double drops;
    // Stays at -1 for ingredients that are not counted in whole units; json() then requires the
    // "count" key to be absent rather than zero.
    int count = -1;
};

// The tolerance is relative above 1 and absolute below it: an expected 1250 drops may differ by
// 0.00125, an expected 0 by 0.000001. `b` must be the expected value, since it sets the scale.
bool near(double a, double b)
{
    return std::abs(a - b) <= 1e-6 * std::max(1.0, std::abs(b));
}

// Cuts at spaces without any quoting, so a row whose argument is empty or contains a space has to
// build its QStringList by hand.
QStringList split(const char *args)
{
    return QString::fromUtf8(args).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// What a single process prints for the recipe with --json: a batch answers a good line with exactly that.
QString single(const QStringList &args)
{
    // `args` is copied before --json is appended, which leaves the caller's list as it was.
    const Run r = run(QStringList(args) << QStringLiteral("--json"));
    // A failure is turned into text beginning with "(exit", so a caller testing for a leading "{"
    // stops there and shows the exit code and the error output.
    return r.code == 0 ? r.out : QStringLiteral("(exit %1: %2)").arg(r.code).arg(r.err);
}

// Builds the exact bytes of an error answer, newline included. QJsonObject keeps its keys sorted,
// so "error" is written before "line" whatever order they are listed in here.
QString errorAnswer(int line, const QString &message)
{
    return QString::fromUtf8(
               QJsonDocument(QJsonObject{{QStringLiteral("line"), line}, {QStringLiteral("error"), message}})
                   .toJson(QJsonDocument::Compact)) +
        QLatin1Char('\n');
}

// A line padded with spaces after its object to exactly `bytes` bytes.
QByteArray padded(const QByteArray &object, qsizetype bytes)
{
    // `bytes` must not be less than the object's own size. The object {"volume": 50} takes 14
    // bytes, so a line of 65536 gets 65522 spaces.
    return object + QByteArray(bytes - object.size(), ' ');
}

// Good and GoodLine describe one recipe, once as command-line options and once as a batch line.
// Change them together: the batch tests expect GoodLine to be answered with what
// single(split(Good)) returns.
const char *const Good = "--volume 100 --strength 3 --ratio 30/70 --base 20:50/50 --flavour 15";
const QByteArray GoodLine = R"({"volume": 100, "strength": 3, "ratio": "30/70", "base": "20:50/50", "flavour": 15})";

} // namespace

using Wants = QList<Want>;
// Lets a list of Want be a test column. The macro specialises a Qt template, so it has to stand
// outside the unnamed namespace that holds Want.
Q_DECLARE_METATYPE(Wants)

class TestKelvaroMix : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds a slot's rows through the name with _data added, so the two must be renamed
    // together. The slots without such a partner run once.
    void json_data();
    void json();
    void table();
    void help();
    void pgShareAlone_data();
    void pgShareAlone();
    void badOptions_data();
    void badOptions();
    void batch_data();
    void batch();
    void batchInput_data();
    void batchInput();
    void batchRefused_data();
    void batchRefused();
    void batchAnswersAsLinesArrive();
};

// Fills the hand-computed rows json() checks. The ingredients are listed in the order the command
// must print them, because json() compares by position.
void TestKelvaroMix::json_data()
{
    // The values streamed into a row must follow the order and the exact types of these columns,
    // which is why strengths are written 3.0 and not 3.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<Wants>("want");
    QTest::addColumn<double>("strength");
    QTest::addColumn<double>("pg");
    QTest::addColumn<double>("vg");
    QTest::addColumn<bool>("feasible");
    QTest::addColumn<QString>("message"); // a part of it

    // 100 ml at 3 mg/ml need 300 mg, or 15 ml of a 20 mg/ml base. Base and flavour bring 7.5 + 15
    // = 22.5 ml of PG and 7.5 ml of VG, which leaves 7.5 and 62.5 ml to add for 30/70. At the
    // default 20 drops per ml, 15 ml make 300 drops.
    QTest::newRow("base 100 ml 3 mg 30/70, flavour 15 %")
        << split("--volume 100 --strength 3 --ratio 30/70 --base 20:50/50 --flavour 15")
        << Wants{{"base", 15, 17.18636138613861, 300},
                 {"flavour", 15, 15.54, 300},
                 {"pg", 7.5, 7.77, 150},
                 {"vg", 62.5, 78.8125, 1250}}
        << 3.0 << 30.0 << 70.0 << true << QString();
    // The same with "," decimals and the "=" form.
    QTest::newRow("comma decimals")
        << split("--volume=100,0 --strength 3,0 --ratio 30,0/70,0 --base 20,0:50/50 --flavour 15,0:100/0:1,036")
        << Wants{{"base", 15, 17.18636138613861, 300},
                 {"flavour", 15, 15.54, 300},
                 {"pg", 7.5, 7.77, 150},
                 {"vg", 62.5, 78.8125, 1250}}
        << 3.0 << 30.0 << 70.0 << true << QString();
    // One booster holds 10 x 20 = 200 mg, so 300 mg would take 1.5 of them. Two give 400 mg, hence
    // the 4 mg/ml obtained instead of 3. With no --ratio the mix is made to 50/50: the 20 ml of PG
    // already brought need 30 more, the 10 ml of VG need 40 more.
    QTest::newRow("boosters, 1.5 rounds up to 2")
        << split("--volume 100 --strength 3 --booster 10:20:50/50 --flavour 10")
        << Wants{{"booster", 20, 22.91514851485148, 400, 2},
                 {"flavour", 10, 10.36, 200},
                 {"pg", 30, 31.08, 600},
                 {"vg", 40, 50.44, 800}}
        << 4.0 << 50.0 << 50.0 << true << QString();
    // The diluent stays out of the ratio: of the 45 ml that are PG or VG, 31.5 are PG (5 from the
    // flavour, 26.5 added), which is 70 %. Its 5 ml weigh 3.945 g, or 0.789 g/ml.
    QTest::newRow("alcohol diluent, flavour density, 30 drops")
        << split("--volume 50 --ratio 70/30 --diluent 10:alcohol --flavour 10:100/0:1.05 --drops 30")
        << Wants{{"flavour", 5, 5.25, 150},
                 {"diluent", 5, 3.945, 150},
                 {"pg", 26.5, 27.454, 795},
                 {"vg", 13.5, 17.0235, 405}}
        << 0.0 << 70.0 << 30.0 << true << QString();
    // 18 mg/ml would take 9 ml of base, but the flavour leaves room for 8.5, so 170 mg in 10 ml
    // give 17 mg/ml. PG is then 4.25 + 1.5 = 5.75 ml, which also misses the default 50/50. PG and
    // VG stay in the list with zero amounts.
    QTest::newRow("base too weak, then ratio")
        << split("--volume 10 --strength 18 --base 20:50/50 --flavour 15")
        << Wants{{"base", 8.5, 9.738938118811881, 170}, {"flavour", 1.5, 1.554, 30}, {"pg", 0, 0, 0}, {"vg", 0, 0, 0}}
        << 17.0 << 57.5 << 42.5 << false << QStringLiteral("le ratio le plus proche est 57,5/42,5.");
    // Base and flavour already bring 7.5 + 15 = 22.5 ml of PG in 100, more than the 20 asked for.
    // The nearest recipe adds no PG and fills the remaining 70 ml with VG.
    QTest::newRow("PG share below what is brought")
        << split("--volume 100 --strength 3 --ratio 20/80 --base 20:50/50 --flavour 15")
        << Wants{{"base", 15, 17.18636138613861, 300},
                 {"flavour", 15, 15.54, 300},
                 {"pg", 0, 0, 0},
                 {"vg", 70, 88.27, 1400}}
        << 3.0 << 22.5 << 77.5 << false << QStringLiteral("22,5 % de PG au moins.");
    // 1200 mg take 60 ml of base, which holds 18 ml of PG and 42 of VG. Even with PG alone in the
    // other 40 ml, the share stops at 58 %.
    QTest::newRow("PG share above what VG allows")
        << split("--volume 100 --strength 12 --ratio 80/20 --base 20:30/70")
        << Wants{{"base", 60, 71.39198019801981, 1200}, {"pg", 40, 41.44, 800}, {"vg", 0, 0, 0}} << 12.0 << 58.0 << 42.0
        << false << QStringLiteral("58 % de PG au plus.");
    // The shares add up to 30 + 30 + 50 = 110 %, so no nearest recipe exists: the ingredient list
    // is empty and the three results are 0.
    QTest::newRow("shares over 100 %") << split("--volume 100 --flavour 30 --flavour 30:0/100 --diluent 50") << Wants{}
                                       << 0.0 << 0.0 << 0.0 << false << QStringLiteral("110 %");
    // 3 mg/ml in 60 ml are 180 mg, or 0.9 booster, rounded up to one. Its 200 mg give 3.33 mg/ml,
    // and PG is 15 + 5 = 20 ml out of 60.
    QTest::newRow("shake and vape 50 ml in 60 ml")
        << split("--shortfill 50:30/70 --bottle 60 --booster 10:20:50/50 --strength 3")
        << Wants{{"shortfill", 50, 59.675, 1000}, {"booster", 10, 11.457574257425742, 200, 1}} << 200.0 / 60
        << 20.0 / 60 * 100 << 40.0 / 60 * 100 << true << QString();
    // 360 mg would need two boosters, 20 ml, while the bottle has 10 ml free. The answer falls
    // back to the single booster that fits, with the amounts of the row above.
    QTest::newRow("shake and vape, boosters over the bottle")
        << split("--shortfill 50:30/70 --bottle 60 --booster 10:20:50/50 --strength 6")
        << Wants{{"shortfill", 50, 59.675, 1000}, {"booster", 10, 11.457574257425742, 200, 1}} << 200.0 / 60
        << 20.0 / 60 * 100 << 40.0 / 60 * 100 << false << QStringLiteral("1 booster(s)");
    // The ingredients here are what is added to the 30 ml, not the bottle's whole content. For a
    // final volume V the base is 3V/20, and 15 + 0.075V = 0.3V gives V = 66.67 ml: 10 ml of base
    // and 26.67 ml of VG.
    QTest::newRow("fix with base") << split("--fix 30:0:50/50 --strength 3 --ratio 30/70 --base 20:50/50")
                                   << Wants{{"base", 10, 11.457574257425742, 200},
                                            {"pg", 0, 0, 0},
                                            {"vg", 80.0 / 3, 80.0 / 3 * 1.261, 1600.0 / 3}}
                                   << 3.0 << 30.0 << 70.0 << true << QString();
    // The 300 mg present make 3 mg/ml in exactly 100 ml, where 80/20 allows 20 ml of VG, but the
    // bottle already holds 25. Adding liquid cannot satisfy both, so nothing is proposed.
    QTest::newRow("fix needs removing") << split("--fix 50:6:50/50 --strength 3 --ratio 80/20") << Wants{} << 0.0 << 0.0
                                        << 0.0 << false << QStringLiteral("sans retirer de liquide");
}

// Checks the JSON in two passes, amounts first and percentages second, because a percentage is
// worked out from the total the first pass adds up.
void TestKelvaroMix::json()
{
    QFETCH(QStringList, args);
    QFETCH(Wants, want);
    QFETCH(double, strength);
    QFETCH(double, pg);
    QFETCH(double, vg);
    QFETCH(bool, feasible);
    QFETCH(QString, message);

    // An infeasible recipe was still answered: exit 0.
    const Run r = run(args << QStringLiteral("--json"));
    QCOMPARE(r.code, 0);
    // Even an infeasible recipe is explained within the JSON, so standard error has to stay empty.
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonObject o = doc.object();

    const QJsonArray ingredients = o.value(QStringLiteral("ingredients")).toArray();
    // A mismatch ends the test here, which keeps the indexing in the loops below within both
    // lists.
    QCOMPARE(ingredients.size(), want.size());
    // These add up the expected amounts, not the ones read back, so the printed total is checked
    // against the hand arithmetic too.
    double ml = 0;
    double g = 0;
    for (qsizetype k = 0; k < want.size(); ++k) {
        const QJsonObject i = ingredients[k].toObject();
        QCOMPARE(i.value(QStringLiteral("kind")).toString(), want[k].kind);
        QVERIFY2(near(i.value(QStringLiteral("ml")).toDouble(), want[k].ml), qPrintable(want[k].kind));
        QVERIFY2(near(i.value(QStringLiteral("g")).toDouble(), want[k].g), qPrintable(want[k].kind));
        QVERIFY2(near(i.value(QStringLiteral("drops")).toDouble(), want[k].drops), qPrintable(want[k].kind));
        // Presence of the key is part of the contract: it must be there for boosters and missing
        // for the other kinds.
        QCOMPARE(i.contains(QStringLiteral("count")), want[k].count >= 0);
        if (want[k].count >= 0)
            QCOMPARE(i.value(QStringLiteral("count")).toInt(), want[k].count);
        ml += want[k].ml;
        g += want[k].g;
    }
    const QJsonObject total = o.value(QStringLiteral("total")).toObject();
    // The default of -1 makes a missing key fail even where the expected total is 0, as in the row
    // whose shares exceed 100 %. The strength, pg and vg checks below rely on the same default.
    QVERIFY(near(total.value(QStringLiteral("ml")).toDouble(-1), ml));
    QVERIFY(near(total.value(QStringLiteral("g")).toDouble(-1), g));
    for (qsizetype k = 0; k < want.size(); ++k) {
        const double percent = ingredients[k].toObject().value(QStringLiteral("percent")).toDouble();
        // A fix's shares are of the corrected bottle (66.667 ml), the others' of the total.
        const double of = args.contains(QStringLiteral("--fix")) ? 200.0 / 3 : ml;
        // For the fix row, 10 ml of base out of 66.667 must print as 15 %, although the additions
        // alone come to 36.667 ml.
        QVERIFY2(near(percent, want[k].ml / of * 100), qPrintable(QString::number(percent)));
    }
    QVERIFY(near(o.value(QStringLiteral("strength")).toDouble(-1), strength));
    QVERIFY(near(o.value(QStringLiteral("pg")).toDouble(-1), pg));
    QVERIFY(near(o.value(QStringLiteral("vg")).toDouble(-1), vg));
    // The default is the opposite of what is expected, so an absent "feasible" key cannot pass.
    QCOMPARE(o.value(QStringLiteral("feasible")).toBool(!feasible), feasible);
    // A missing message reads as "?", which fails both the empty check and the search for the
    // expected part.
    const QString text = o.value(QStringLiteral("message")).toString(QStringLiteral("?"));
    if (feasible) {
        QVERIFY(text.isEmpty());
        // A feasible answer must leave the key out altogether; a null value is kept for the case
        // where no nearest recipe exists.
        QVERIFY(!o.contains(QStringLiteral("nearest")));
        return;
    }
    QVERIFY2(text.contains(message), qPrintable(text));
    const QJsonValue nearest = o.value(QStringLiteral("nearest"));
    if (want.isEmpty()) {
        // isNull() is false for an absent key, so this requires an explicit null.
        QVERIFY(nearest.isNull());
    } else {
        QVERIFY(nearest.isObject());
        // For an infeasible recipe with a proposal, the top-level results and those under
        // "nearest" describe the same mix, so one set of expected values serves for both.
        QVERIFY(near(nearest[QStringLiteral("strength")].toDouble(-1), strength));
        QVERIFY(near(nearest[QStringLiteral("pg")].toDouble(-1), pg));
        QVERIFY(near(nearest[QStringLiteral("vg")].toDouble(-1), vg));
    }
}

void TestKelvaroMix::table()
{
    // The table rounds: ml to 0.1, g to 0.01, whole drops, percent to 0.1.
    const Run r = run(split("--shortfill 50:30/70 --bottle 60 --booster 10:20:50/50 --strength 3"));
    QCOMPARE(r.code, 0);
    // value() gives an empty string past the end of the list, so output that is too short fails a
    // comparison instead of asserting.
    const QStringList lines = r.out.split(QLatin1Char('\n'));
    // simplified() reduces the column padding to single spaces, which keeps the test independent
    // of column widths. 59.675 g has to appear as 59,68, and 50 ml of 60 as 83,3 %.
    QCOMPARE(lines.value(1).simplified(), QStringLiteral("Base sans nicotine 50,0 59,68 1000 83,3"));
    QCOMPARE(lines.value(2).simplified(), QStringLiteral("Boosters (1) 10,0 11,46 200 16,7"));
    QCOMPARE(lines.value(3).simplified(), QStringLiteral("Total 60,0 71,13"));
    // Compared without simplified(), so the spacing of this sentence counts as well.
    QCOMPARE(lines.value(4), QStringLiteral("Force obtenue : 3,33 mg/ml, ratio PG/VG : 33,3/66,7"));

    // An infeasible recipe: the sentence, then the proposal.
    const Run weak = run(split("--volume 10 --strength 18 --base 20:50/50 --flavour 15"));
    QCOMPARE(weak.code, 0);
    // The same recipe as the "base too weak" row of json_data(), so the proposal must show the 17
    // mg/ml and 57.5/42.5 worked out there.
    QVERIFY(weak.out.startsWith(QStringLiteral("La base est trop faible pour 18 mg/ml")));
    QVERIFY(weak.out.contains(QStringLiteral("\nRecette la plus proche :\n")));
    QVERIFY(weak.out.contains(QStringLiteral("Force obtenue : 17 mg/ml, ratio PG/VG : 57,5/42,5")));
}

void TestKelvaroMix::help()
{
    const Run r = run({QStringLiteral("--help")});
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.startsWith(QStringLiteral("Utilisation :")));
    // The option names are repeated by hand: an option added to the command is not covered until
    // it is listed here. The failure message is the name that was not found.
    for (const char *option : {"--volume", "--strength", "--ratio", "--base", "--booster", "--flavour", "--diluent",
                               "--drops", "--shortfill", "--bottle", "--fix", "--json", "--batch"})
        QVERIFY2(r.out.contains(QLatin1String(option)), option);
    QVERIFY(r.out.contains(QStringLiteral("gouttes par millilitre")));
}

// Gives one recipe in three forms: with the PG share alone, as a batch line, and with both shares
// written out. The last one is the reference.
void TestKelvaroMix::pgShareAlone_data()
{
    QTest::addColumn<QStringList>("alone");
    QTest::addColumn<QByteArray>("line"); // the same recipe as a batch line
    QTest::addColumn<QStringList>("written");
    // The bench reads a ratio field's "30" as 30/70; the command reads every ratio it takes alike.
    QTest::newRow("--ratio 30") << split("--volume 100 --strength 3 --ratio 30 --base 20:50/50 --flavour 15")
                                << QByteArray(R"({"volume": 100, "strength": 3, "ratio": 30, "base": "20:50/50", "flavour": 15})")
                                << split(Good);
    QTest::newRow("--ratio 30 as text")
        << split("--volume 100 --strength 3 --ratio 30 --base 20:50/50 --flavour 15")
        << QByteArray(R"({"volume": 100, "strength": 3, "ratio": "30", "base": "20:50/50", "flavour": 15})")
        << split(Good);
    // The lone share also covers the ends of the range: 15:100 must mean 100/0, and 5:0 must mean
    // 0/100.
    QTest::newRow("base, booster and flavour carriers")
        << split("--volume 100 --strength 3 --ratio 30 --booster 10:20:50 --flavour 15:100 --flavour 5:0")
        << QByteArray(R"({"volume": 100, "strength": 3, "ratio": 30, "booster": "10:20:50", "flavour": ["15:100", "5:0"]})")
        << split("--volume 100 --strength 3 --ratio 30/70 --booster 10:20:50/50 --flavour 15:100/0 --flavour 5:0/100");
    QTest::newRow("shake and vape")
        << split("--shortfill 50:30 --bottle 60 --booster 10:20:50 --strength 3")
        << QByteArray(R"({"shortfill": "50:30", "bottle": 60, "booster": "10:20:50", "strength": 3})")
        << split("--shortfill 50:30/70 --bottle 60 --booster 10:20:50/50 --strength 3");
    QTest::newRow("fix") << split("--fix 30:0:50 --strength 3 --ratio 30 --base 20:50")
                         << QByteArray(R"({"fix": "30:0:50", "strength": 3, "ratio": 30, "base": "20:50"})")
                         << split("--fix 30:0:50/50 --strength 3 --ratio 30/70 --base 20:50/50");
    // 30,5 leaves 69.5 for VG. The command line takes the comma, while the JSON number has to use
    // a point.
    QTest::newRow("decimal share") << split("--volume 100 --ratio 30,5")
                                   << QByteArray(R"({"volume": 100, "ratio": 30.5})")
                                   << split("--volume 100 --ratio 30.5/69.5");
}

void TestKelvaroMix::pgShareAlone()
{
    QFETCH(QStringList, alone);
    QFETCH(QByteArray, line);
    QFETCH(QStringList, written);
    const QString answer = single(written);
    // Without this check, two runs failing with the same message would compare equal below and the
    // test would pass.
    QVERIFY2(answer.startsWith(QLatin1Char('{')), qPrintable(answer));
    QCOMPARE(single(alone), answer);
    const Run r = run({QStringLiteral("--batch")}, line + '\n');
    QCOMPARE(r.code, 0);
    // Compares the text byte for byte, so number formatting and key order must agree between batch
    // and single runs.
    QCOMPARE(r.out, answer);
}

// Messages are listed without the program name and the final newline, which badOptions() adds.
void TestKelvaroMix::badOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown option") << split("--volume 100 --colour red")
                                    << QStringLiteral("Option inconnue : « --colour » (voir kelvaro-mix --help).");
    QTest::newRow("no volume") << QStringList() << QStringLiteral("L'option --volume est obligatoire avec un mélange.");
    QTest::newRow("missing value") << split("--volume") << QStringLiteral("L'option --volume attend une valeur.");
    QTest::newRow("not a number") << split("--volume cent")
                                  << QStringLiteral("--volume : « cent » n'est pas un nombre.");
    QTest::newRow("0 ml") << split("--volume 0") << QStringLiteral("Le volume à préparer doit être supérieur à 0 ml.");
    // -3 has to be taken as the value of --strength and refused for its range, not read as another
    // option.
    QTest::newRow("negative strength") << split("--volume 100 --strength -3 --base 20:50/50")
                                       << QStringLiteral("La force voulue doit être comprise entre 0 et 1 000 mg/ml.");
    QTest::newRow("1,000 % flavour") << split("--volume 100 --flavour 1000")
                                     << QStringLiteral(
                                            "Le pourcentage de l'arôme 1 doit être compris entre 0 et 100 %.");
    QTest::newRow("bad ratio") << split("--volume 100 --ratio 60/60")
                               << QStringLiteral(
                                      "--ratio : « 60/60 » n'est pas un ratio PG/VG dont les deux parts font 100.");
    // A single share implies 100 minus itself for VG; 130 would leave -30, so it gets the message
    // of a pair that does not add up.
    QTest::newRow("PG share alone over 100")
        << split("--volume 100 --ratio 130")
        << QStringLiteral("--ratio : « 130 » n'est pas un ratio PG/VG dont les deux parts font 100.");
    QTest::newRow("base and booster") << split("--volume 100 --strength 3 --base 20:50/50 --booster 10:20:50/50")
                                      << QStringLiteral("Les options --base et --booster ne vont pas ensemble.");
    QTest::newRow("strength without nicotine")
        << split("--volume 100 --strength 3")
        << QStringLiteral("Une force au-dessus de 0 demande --base ou --booster.");
    QTest::newRow("twice") << split("--volume 100 --volume 50")
                           << QStringLiteral("L'option --volume est donnée deux fois.");
    QTest::newRow("bottle without shortfill")
        << split("--volume 100 --bottle 60")
        << QStringLiteral("L'option --bottle ne va pas avec un mélange (sans --shortfill).");
    QTest::newRow("shortfill without bottle") << split("--shortfill 50:50/50 --booster 10:20:50/50 --strength 3")
                                              << QStringLiteral("L'option --bottle est obligatoire avec --shortfill.");
    QTest::newRow("shortfill and flavour")
        << split("--shortfill 50:50/50 --bottle 60 --booster 10:20:50/50 --strength 3 --flavour 10")
        << QStringLiteral("L'option --flavour ne va pas avec --shortfill.");
    // The 50 ml of shortfill cannot go into a 40 ml bottle; the row above the limit of 50 is left
    // to the other shortfill tests.
    QTest::newRow("bottle too small")
        << split("--shortfill 50:50/50 --bottle 40 --booster 10:20:50/50 --strength 3")
        << QStringLiteral("La contenance du flacon doit être au moins le volume de la base sans nicotine.");
    QTest::newRow("fix without ratio") << split("--fix 50:6:50/50 --strength 3")
                                       << QStringLiteral("L'option --ratio est obligatoire avec --fix.");
    QTest::newRow("fix and volume") << split("--fix 50:6:50/50 --strength 3 --ratio 50/50 --volume 10")
                                    << QStringLiteral("L'option --volume ne va pas avec --fix.");
    QTest::newRow("bad booster") << split("--volume 100 --strength 3 --booster 10:20")
                                 << QStringLiteral("--booster attend ML:MG:PG/VG, pas « 10:20 ».");
    QTest::newRow("bad diluent") << split("--volume 100 --diluent 10:milk")
                                 << QStringLiteral("--diluent : « milk » n'est ni water (eau) ni alcohol (alcool).");
}

void TestKelvaroMix::badOptions()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    // With --json added, the empty standard output shows that a refusal is plain text on standard
    // error and not a JSON answer.
    const Run r = run(args << QStringLiteral("--json"));
    QCOMPARE(r.code, 2);
    QVERIFY(r.out.isEmpty());
    QCOMPARE(r.err, QStringLiteral("kelvaro-mix : %1\n").arg(message));
}

// A row fills either `args` or `error`: an empty error marks a good line, whose expected answer
// comes from running `args` in a process of its own.
void TestKelvaroMix::batch_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QStringList>("args"); // the same recipe on the command line, for a good line
    QTest::addColumn<QString>("error"); // the answer's message, for a bad line

    // Good lines: options as text, as JSON numbers, flavourings one or a list.
    QTest::newRow("mix, values as text")
        << QByteArray(R"({"volume":"100","strength":"3","ratio":"30/70","base":"20:50/50","flavour":"15"})")
        << split(Good) << QString();
    // A list may mix numbers and text, and its order must match that of the repeated --flavour
    // options.
    QTest::newRow("numbers, two flavourings")
        << QByteArray(R"({"volume": 100, "strength": 3, "base": "20:50/50", "flavour": [15, "5:0/100:1.05"]})")
        << split("--volume 100 --strength 3 --base 20:50/50 --flavour 15 --flavour 5:0/100:1.05") << QString();
    QTest::newRow("comma decimals") << QByteArray(R"({"volume": "100,5", "ratio": "30,5/69,5", "flavour": ["7,5"]})")
                                    << split("--volume 100,5 --ratio 30,5/69,5 --flavour 7,5") << QString();
    // A JSON number reads back as the same number, exponents included.
    QTest::newRow("fraction and exponent") << QByteArray(R"({"volume": 0.1, "drops": 3e1, "flavour": 12.345})")
                                           << split("--volume 0.1 --drops 30 --flavour 12.345") << QString();
    QTest::newRow("no flavouring") << QByteArray(R"({"volume": 50, "flavour": []})") << split("--volume 50")
                                   << QString();
    QTest::newRow("boosters") << QByteArray(R"({"volume": 100, "strength": 3, "booster": "10:20:50/50"})")
                              << split("--volume 100 --strength 3 --booster 10:20:50/50") << QString();
    QTest::newRow("alcohol diluent") << QByteArray(R"({"volume": 50, "ratio": "70/30", "diluent": "10:alcohol"})")
                                     << split("--volume 50 --ratio 70/30 --diluent 10:alcohol") << QString();
    QTest::newRow("shake and vape")
        << QByteArray(R"({"shortfill": "50:30/70", "bottle": 60, "booster": "10:20:50/50", "strength": 3})")
        << split("--shortfill 50:30/70 --bottle 60 --booster 10:20:50/50 --strength 3") << QString();
    QTest::newRow("fix") << QByteArray(R"({"fix": "30:0:50/50", "strength": 3, "ratio": "30/70", "base": "20:50/50"})")
                         << split("--fix 30:0:50/50 --strength 3 --ratio 30/70 --base 20:50/50") << QString();
    // A recipe that cannot be made is still an answer, as it is for one process.
    QTest::newRow("infeasible") << QByteArray(R"({"volume": 10, "strength": 18, "base": "20:50/50", "flavour": 15})")
                                << split("--volume 10 --strength 18 --base 20:50/50 --flavour 15") << QString();
    // batch() adds the newline after the final \r, so this line reaches the command with a CRLF
    // ending.
    QTest::newRow("spaces and CR") << QByteArray(" \t{ \"volume\" : 50 }\r") << split("--volume 50") << QString();
    QTest::newRow("escaped key") << QByteArray(R"({"\u0076olume": 50})") << split("--volume 50") << QString();
    // The limit is inclusive and counts the padding: this line is exactly 64 KiB and must still be
    // read.
    QTest::newRow("65,536 bytes") << padded(R"({"volume": 50})", 65536) << split("--volume 50") << QString();

    // Lines that are not a recipe's options.
    QTest::newRow("not JSON") << QByteArray("volume=100") << QStringList()
                              << QStringLiteral("La ligne n'est pas un objet JSON valide (près de l'octet 2).");
    // Positions count from 1. The text is 14 bytes long, so byte 15 is the place just after the
    // end, where the closing brace is missing.
    QTest::newRow("cut short") << QByteArray(R"({"volume": 100)") << QStringList()
                               << QStringLiteral("La ligne n'est pas un objet JSON valide (près de l'octet 15).");
    // The invalid byte comes after 12 valid ones, and the message must point at it.
    QTest::newRow("not UTF-8") << QByteArray("{\"volume\": \"\xff\"}") << QStringList()
                               << QStringLiteral("La ligne n'est pas un objet JSON valide (près de l'octet 13).");
    QTest::newRow("a number") << QByteArray("100") << QStringList()
                              << QStringLiteral("La ligne n'est pas un objet JSON valide (près de l'octet 2).");
    // An array is valid JSON, so it gets the message about the expected object rather than the
    // syntax error a bare number gets.
    QTest::newRow("an array") << QByteArray(R"([{"volume": 100}])") << QStringList()
                              << QStringLiteral("La ligne doit être un objet JSON, comme {\"volume\": 100}.");
    QTest::newRow("unknown option") << QByteArray(R"({"volume": 100, "colour": "red"})") << QStringList()
                                    << QStringLiteral("Option inconnue : « colour » (voir kelvaro-mix --help).");
    QTest::newRow("option with dashes") << QByteArray(R"({"--volume": 100})") << QStringList()
                                        << QStringLiteral("Option inconnue : « --volume » (voir kelvaro-mix --help).");
    // --json is accepted on the command line but is no part of a recipe, so as a key it is treated
    // as unknown.
    QTest::newRow("json is not a recipe option")
        << QByteArray(R"({"volume": 100, "json": true})") << QStringList()
        << QStringLiteral("Option inconnue : « json » (voir kelvaro-mix --help).");
    QTest::newRow("true") << QByteArray(R"({"volume": true})") << QStringList()
                          << QStringLiteral("L'option --volume attend un texte ou un nombre.");
    QTest::newRow("null") << QByteArray(R"({"volume": 100, "drops": null})") << QStringList()
                          << QStringLiteral("L'option --drops attend un texte ou un nombre.");
    QTest::newRow("object") << QByteArray(R"({"volume": 100, "strength": 3, "base": {"strength": 20}})")
                            << QStringList() << QStringLiteral("L'option --base attend un texte ou un nombre.");
    // A list is accepted for flavour but not for volume, even when it holds one value.
    QTest::newRow("list for a single option") << QByteArray(R"({"volume": [100]})") << QStringList()
                                              << QStringLiteral("L'option --volume attend un texte ou un nombre.");
    QTest::newRow("object in the flavourings") << QByteArray(R"({"volume": 100, "flavour": [10, {}]})") << QStringList()
                                               << QStringLiteral("L'option --flavour attend un texte ou un nombre.");
    // JSON keeps the last of a repeated key; the command line refuses an option given twice, and so does a line.
    QTest::newRow("repeated key") << QByteArray(R"({"volume": 100, "volume": 50})") << QStringList()
                                  << QStringLiteral("L'option « volume » est donnée deux fois.");
    // The two spellings decode to the same key, so comparing the raw text of the keys would miss
    // this repeat.
    QTest::newRow("repeated key, escaped") << QByteArray(R"({"volume": 100, "\u0076olume": 50})") << QStringList()
                                           << QStringLiteral("L'option « volume » est donnée deux fois.");
    // Several flavourings go in one list; repeating the key is refused even though --flavour
    // itself may be repeated. The space before the second colon is valid JSON and must not hide
    // the repeat.
    QTest::newRow("repeated flavour") << QByteArray(R"({"volume": 100, "flavour": 5, "flavour" : 6})") << QStringList()
                                      << QStringLiteral("L'option « flavour » est donnée deux fois.");
    // The command line's own refusals, word for word.
    QTest::newRow("not a number") << QByteArray(R"({"volume": "cent"})") << QStringList()
                                  << QStringLiteral("--volume : « cent » n'est pas un nombre.");
    QTest::newRow("no volume") << QByteArray("{}") << QStringList()
                               << QStringLiteral("L'option --volume est obligatoire avec un mélange.");
    QTest::newRow("0 ml") << QByteArray(R"({"volume": 0})") << QStringList()
                          << QStringLiteral("Le volume à préparer doit être supérieur à 0 ml.");
    QTest::newRow("strength without nicotine")
        << QByteArray(R"({"volume": 100, "strength": 3})") << QStringList()
        << QStringLiteral("Une force au-dessus de 0 demande --base ou --booster.");
    QTest::newRow("bottle without shortfill")
        << QByteArray(R"({"volume": 100, "bottle": 60})") << QStringList()
        << QStringLiteral("L'option --bottle ne va pas avec un mélange (sans --shortfill).");
    QTest::newRow("fix without ratio") << QByteArray(R"({"fix": "50:6:50/50", "strength": 3})") << QStringList()
                                       << QStringLiteral("L'option --ratio est obligatoire avec --fix.");
    // Past 64 KiB a line is dropped unread, even one that would be a good recipe.
    const QString tooLong = QStringLiteral("La ligne dépasse 65 536 octets ; elle n'est pas lue.");
    // One byte over the limit of the 65,536 row above, with the same object.
    QTest::newRow("65,537 bytes") << padded(R"({"volume": 50})", 65537) << QStringList() << tooLong;
    // The line is complete JSON with an unknown key, so getting the length message shows that the
    // size is judged before the content.
    QTest::newRow("10 MB") << QByteArray(R"({"volume": 50, "note": ")") + QByteArray(10 * 1024 * 1024, 'a') + "\"}"
                           << QStringList() << tooLong;
}

void TestKelvaroMix::batch()
{
    QFETCH(QByteArray, line);
    QFETCH(QStringList, args);
    QFETCH(QString, error);

    // The line between two good ones: the lines around it are answered whatever it is.
    const Run r = run({QStringLiteral("--batch")}, GoodLine + '\n' + line + '\n' + GoodLine + '\n');
    // One bad line makes the whole run exit with 1, although the other lines are still answered.
    QCOMPARE(r.code, error.isEmpty() ? 0 : 1);
    // Errors about a line are reported among the answers, so standard error stays empty even when
    // the exit code is 1.
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    const QString good = single(split(Good));
    QVERIFY(good.startsWith(QLatin1Char('{')));
    // The tested line is second in the input, hence the 2.
    const QString expected = error.isEmpty() ? single(args) : errorAnswer(2, error);
    QCOMPARE(r.out, good + expected + good);
}

// These rows vary how the input is cut into lines; what an error says is covered by batch_data().
void TestKelvaroMix::batchInput_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("answers"); // "good", or the line number of an error
    QTest::addColumn<int>("code");

    QTest::newRow("empty") << QByteArray() << QStringList() << 0;
    // Spaces, tabs and a carriage return alone still make a blank line: no answer, and no failure
    // in the exit code.
    QTest::newRow("blank lines only") << QByteArray("\n  \n\t\r\n") << QStringList() << 0;
    QTest::newRow("no final newline") << GoodLine + "\n" + GoodLine << QStringList{"good", "good"} << 0;
    // Blank lines are skipped but counted: an error names the line of the file.
    QTest::newRow("blank lines and CRLF") << GoodLine + "\r\n\r\n\n{}\r\n" + GoodLine + "\r\n"
                                          << QStringList{"good", "4", "good"} << 1;
    QTest::newRow("errors in a row") << "x\n" + GoodLine + "\n\ny\nz" << QStringList{"1", "good", "4", "5"} << 1;
    // A line of 200 KiB of spaces is over the limit and must give an error instead of passing as
    // blank. The last line is also too long and has no newline to end it.
    QTest::newRow("a long line among short ones")
        << GoodLine + "\n" + QByteArray(200 * 1024, ' ') + "\n" + GoodLine + "\n" + QByteArray(70 * 1024, '{')
        << QStringList{"good", "2", "good", "4"} << 1;
}

// Sends the same input through four ways of calling --batch and requires equal answers from them.
void TestKelvaroMix::batchInput()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, answers);
    QFETCH(int, code);

    QString expected;
    for (const QString &a : std::as_const(answers)) {
        if (a == QLatin1String("good")) {
            expected += single(split(Good));
        } else {
            // Only the line number is checked here; the messages are batch()'s.
            expected += QStringLiteral("line %1\n").arg(a);
        }
    }
    // Reduces an error answer to "line N" and keeps a good answer untouched, so that the result
    // can be compared with `expected`.
    const auto shown = [](const QString &out) {
        QString s;
        for (const QString &l : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QJsonObject o = QJsonDocument::fromJson(l.toUtf8()).object();
            s += o.contains(QStringLiteral("error"))
                ? QStringLiteral("line %1\n").arg(o.value(QStringLiteral("line")).toInt())
                : l + QLatin1Char('\n');
        }
        return s;
    };

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("recettes.jsonl"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(input), input.size());
    // Closing writes out what QFile still buffers; the child processes started below would
    // otherwise find an incomplete file.
    file.close();

    // Standard input (with or without "-"), and the file by name (both spellings).
    const QList<Run> runs{
        run({QStringLiteral("--batch")}, input), run({QStringLiteral("--batch"), QStringLiteral("-")}, input),
        run({QStringLiteral("--batch"), path}), run({QStringLiteral("--batch=") + path, QStringLiteral("--json")})};
    for (const Run &r : runs) {
        QCOMPARE(r.code, code);
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        QCOMPARE(shown(r.out), expected);
        // shown() drops empty lines, so this count is what catches a stray blank line or a missing
        // final newline in the output.
        QCOMPARE(r.out.count(QLatin1Char('\n')), answers.size());
    }
}

// Covers refusals of the whole run: exit code 3 when the input cannot be opened, 2 when the
// options do not go together.
void TestKelvaroMix::batchRefused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    QTest::newRow("no such file")
        << QStringList{"--batch", "/nonexistent/recettes.jsonl"} << 3
        << QStringLiteral("impossible d'ouvrir « /nonexistent/recettes.jsonl » : le fichier n'existe pas.");
    QTest::newRow("a folder") << QStringList{"--batch", "/"} << 3
                              << QStringLiteral("impossible d'ouvrir « / » : c'est un dossier.");
    // A recipe beside --batch would be ignored: refused instead.
    QTest::newRow("with a recipe") << QStringList{"--batch", "-", "--volume", "100"} << 2
                                   << QStringLiteral("L'option --volume ne va pas avec --batch.");
    // The recipe option comes before --batch here, so the conflict must be found whatever the
    // order.
    QTest::newRow("with a flavouring") << QStringList{"--flavour", "10", "--batch"} << 2
                                       << QStringLiteral("L'option --flavour ne va pas avec --batch.");
    // The value of --batch is optional, so the second one has to be read as a repeated option and
    // not as a file name.
    QTest::newRow("twice") << QStringList{"--batch", "--batch"} << 2
                           << QStringLiteral("L'option --batch est donnée deux fois.");
}

void TestKelvaroMix::batchRefused()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, message);
    // A good line is waiting on standard input, so the empty output below also shows that nothing
    // was answered before the refusal.
    const Run r = run(args, GoodLine + '\n');
    QCOMPARE(r.code, code);
    QVERIFY(r.out.isEmpty());
    QCOMPARE(r.err, QStringLiteral("kelvaro-mix : %1\n").arg(message));
}

// Drives QProcess directly because run() closes the input before reading anything, which would
// hide an answer held back until the end.
void TestKelvaroMix::batchAnswersAsLinesArrive()
{
    // A script may feed lines one at a time through a pipe and wait for each answer: the command answers
    // a line before the input ends, and does not wait for a whole buffer.
    const QString good = single(split(Good));
    QProcess p;
    p.start(QStringLiteral(KELVARO_MIX_BIN), {QStringLiteral("--batch")});
    QVERIFY(p.waitForStarted());
    for (const QByteArray &line : {GoodLine, QByteArray("{}"), GoodLine}) {
        // QProcess buffers this write; with no event loop running, it is the waitForReadyRead()
        // below that sends it to the child.
        p.write(line + '\n');
        QByteArray answer;
        // An answer may arrive in several pieces, so reading goes on until its newline. If nothing
        // comes for 10 seconds the loop ends, and the partial text fails the comparison.
        while (!answer.endsWith('\n') && p.waitForReadyRead(10000))
            answer += p.readAllStandardOutput();
        if (line == GoodLine)
            QCOMPARE(QString::fromUtf8(answer), good);
        else
            QCOMPARE(QString::fromUtf8(answer),
                     errorAnswer(2, QStringLiteral("L'option --volume est obligatoire avec un mélange.")));
    }
    // The input is closed after the third answer has been read, which proves that none of the
    // three depended on the end of input.
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(10000));
    // The exit code is 1 because the second line, {}, gives no volume.
    QCOMPARE(p.exitCode(), 1);
    // What was printed has already been read in the loop, so anything left here would be an extra
    // answer.
    QVERIFY(p.readAllStandardOutput().isEmpty());
}

// No application object is created: the tests use QProcess through its blocking waitFor calls,
// which need no event loop.
QTEST_APPLESS_MAIN(TestKelvaroMix)
#include "tst_kelvaromix.moc"
