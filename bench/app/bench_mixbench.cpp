// The mixing bench's keystroke. Each key typed into a field of the panel reads every field of the
// mode, checks them, recomputes the recipe and formats the results table; this prints the time of
// one such keystroke (a mix with five flavourings and a diluent, the volume field typed) against the
// model's own computation of the same recipe (Mix::mix, the baseline), in the same run: median, min
// and max of each over rounds of keystrokes, and their ratio.
//   build/bench/app/bench_mixbench [--rounds N]
#include "MixRecipe.h"
#include "orvane/Orvane.h"
#include "orvane/display/services/XLocalisationService.h"
#include "views/mix/MixBench.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int KeysPerRound = 2000;

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

void print(const char *what, const QList<double> &values)
{
    std::printf("  %-40s median %8.2f µs   min %8.2f   max %8.2f\n", what, median(values),
                *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()));
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    int rounds = 15;
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--rounds"));
    if (at >= 0 && at + 1 < args.size())
        rounds = std::max(1, args[at + 1].toInt());

    Orvane::localisation()->load(QStringLiteral("qrc:/assets/langs/FR_fr.xml"));
    if (!QTest::qWaitFor([] { return Orvane::localisation()->isLoaded(); }, 5000)) {
        std::fprintf(stderr, "the language file did not load\n");
        return 1;
    }

    MixBench bench;
    for (int k = 1; k < 5; ++k)
        bench.addFlavour();
    for (int k = 0; k < 5; ++k)
        bench.setFlavourField(k, QStringLiteral("percent"), QStringLiteral("3,5"));
    bench.setField(QStringLiteral("diluentPercent"), QStringLiteral("5"));
    Mix::MixInput in;
    if (!bench.mixInput(&in) || !bench.feasible()) {
        std::fprintf(stderr, "the recipe cannot be made\n");
        return 1;
    }

    // Two texts in turn, so that every keystroke changes the field.
    const QString texts[] = {QStringLiteral("100"), QStringLiteral("101")};
    QList<double> keystroke;
    QList<double> model;
    double sink = 0;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer timer;
        timer.start();
        for (int k = 0; k < KeysPerRound; ++k)
            bench.setField(QStringLiteral("volume"), texts[k % 2]);
        keystroke << timer.nsecsElapsed() / 1000.0 / KeysPerRound;
        sink += bench.rows().size();

        timer.restart();
        for (int k = 0; k < KeysPerRound; ++k) {
            in.volume = 100 + k % 2;
            sink += Mix::mix(in).totalMl;
        }
        model << timer.nsecsElapsed() / 1000.0 / KeysPerRound;
    }

    std::printf("Mixing bench, one keystroke (%d rounds of %d keys, 5 flavourings):\n", rounds, KeysPerRound);
    print("keystroke in the panel", keystroke);
    print("Mix::mix alone (baseline)", model);
    std::printf("  ratio keystroke / model: %.1f\n", median(keystroke) / median(model));
    // Keeps the loops from being optimised away.
    return sink < 0 ? 2 : 0;
}
