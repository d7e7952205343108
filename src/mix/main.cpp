// kelvaro-mix: the mixing bench's arithmetic on the command line, for scripts and for checking the
// figures from outside. The model's sentences and the ingredients' names come from the application's
// language file, built into the model's library; the command's own texts (help, options, table) live here.

#include "MixRecipe.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QStringList>

#include <cstdio>

namespace {

// Printed as it stands by --help, so line breaks and the final newline are part of the output, and
// print() adds none. The option names must match the list in run(), which refuses a name it
// doesn't know. The defaults quoted here are not set in this text: run() leaves a field of the
// input struct untouched when its option is absent, so a changed default there needs the same
// change here.
const char *const HelpText = R"(Utilisation :
  kelvaro-mix --volume ML [--strength MG] [--ratio PG/VG] [--base MG:PG/VG | --booster ML:MG:PG/VG]
              [--flavour PCT[:PG/VG[:DENSITÉ]]]... [--diluent PCT[:water|alcohol]] [--drops N] [--json]
  kelvaro-mix --shortfill ML:PG/VG --bottle ML --booster ML:MG:PG/VG --strength MG [--json]
  kelvaro-mix --fix ML:MG:PG/VG --strength MG --ratio PG/VG [--base MG:PG/VG] [--json]

Calcule une recette de e-liquide : millilitres, grammes, gouttes et pourcentage de chaque ingrédient.

Un mélange :
  --volume ML           volume à préparer (obligatoire)
  --strength MG         force voulue en mg/ml (0 par défaut)
  --ratio PG/VG         ratio voulu (50/50 par défaut)
  --base MG:PG/VG       base nicotinée : sa force et le ratio de son support
                        (obligatoire pour une force au-dessus de 0 sans booster)
  --booster ML:MG:PG/VG boosters : volume d'un booster, sa force et son support (pas avec --base)
  --flavour PCT[:PG/VG[:DENSITÉ]]
                        un arôme : son pourcentage, son support (100/0 par défaut) et sa densité
                        en g/ml (celle de son support par défaut) ; à répéter pour chaque arôme
  --diluent PCT[:water|alcohol]
                        diluant : son pourcentage, eau (water, par défaut) ou alcool (alcohol)
  --drops N             gouttes par millilitre (20 par défaut)

Un « shake and vape » :
  --shortfill ML:PG/VG  base aromatisée sans nicotine : son volume et son ratio
  --bottle ML           contenance du flacon
  --booster ML:MG:PG/VG les boosters à ajouter
  --strength MG         force voulue

« Corriger mon flacon » :
  --fix ML:MG:PG/VG     le flacon mélangé : volume, force et ratio
  --strength MG         force voulue
  --ratio PG/VG         ratio voulu
  --base MG:PG/VG       base nicotinée disponible (facultative)

Autres options :
  --json                un objet JSON au lieu du tableau
  --help                cette aide

Les nombres s'écrivent avec « , » ou « . ». Une recette impossible est signalée avec la recette
la plus proche et le code de sortie 0 ; une option fausse donne un message et le code 2.

Exemple :
  kelvaro-mix --volume 100 --strength 3 --ratio 30/70 --base 20:50/50 --flavour 15
)";

// Thrown by the parsing helpers and by run() for a wrong command line, and caught only in main(),
// which prints the message and turns it into exit code 2. A recipe that can't be made is not a
// Failure: it travels in MixResult.
struct Failure
{
    QString message;
};

void print(FILE *to, const QString &text)
{
    // The UTF-8 bytes are a temporary that lives until the end of this statement, long enough for
    // fputs. No newline is added, so callers end their own text.
    std::fputs(text.toUtf8().constData(), to);
}

// Turns a refusal by parseNumber() into a Failure naming the option. Only the syntax is settled
// here; the input as a whole goes through Mix::check() later. Both arguments go to a single arg()
// call, so a "%1" typed by the user is shown as typed instead of being replaced.
double number(const QString &text, const QString &option)
{
    double v = 0.0;
    if (!Mix::parseNumber(text, &v))
        throw Failure{QStringLiteral("%1 : « %2 » n'est pas un nombre.").arg(option, text)};
    return v;
}

Mix::Ratio ratio(const QString &text, const QString &option)
{
    Mix::Ratio r;
    if (!Mix::parseRatio(text, &r))
        throw Failure{
            QStringLiteral("%1 : « %2 » n'est pas un ratio PG/VG dont les deux parts font 100.").arg(option, text)};
    return r;
}

// Splits a value such as "10:20:50/50" at its colons and checks only how many parts there are.
// Empty parts are kept: "20:" still counts as two, and the empty second one goes on to number() or
// ratio(). Callers may index up to least - 1 without a test, and must check the size beyond that.
QStringList fields(const QString &text, const QString &option, int least, int most, const QString &shape)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() < least || parts.size() > most)
        throw Failure{QStringLiteral("%1 attend %2, pas « %3 ».").arg(option, shape, text)};
    return parts;
}

// "20:50/50" gives strength 20 and a 50/50 carrier. The ml field keeps its default, since a base
// is given without a volume.
Mix::Nicotine base(const QString &text)
{
    const QString option = QStringLiteral("--base");
    const QStringList p = fields(text, option, 2, 2, QStringLiteral("MG:PG/VG"));
    Mix::Nicotine n;
    n.strength = number(p[0], option);
    n.carrier = ratio(p[1], option);
    return n;
}

// Same type as a base, with the volume of one booster in front: "10:20:50/50" gives 10 ml at 20
// mg/ml in a 50/50 carrier.
Mix::Nicotine booster(const QString &text)
{
    const QString option = QStringLiteral("--booster");
    const QStringList p = fields(text, option, 3, 3, QStringLiteral("ML:MG:PG/VG"));
    Mix::Nicotine n;
    n.ml = number(p[0], option);
    n.strength = number(p[1], option);
    n.carrier = ratio(p[2], option);
    return n;
}

// Parts are read by position, so a density can only follow a ratio: "15" sets the percentage
// alone, "15:70/30" adds the carrier, and "15:70/30:1,04" adds the density. A part left out keeps
// the default of Mix::Flavour.
Mix::Flavour flavour(const QString &text)
{
    const QString option = QStringLiteral("--flavour");
    const QStringList p = fields(text, option, 1, 3, QStringLiteral("PCT[:PG/VG[:DENSITÉ]]"));
    Mix::Flavour f;
    f.percent = number(p[0], option);
    if (p.size() > 1)
        f.carrier = ratio(p[1], option);
    if (p.size() > 2) {
        // The flag tells the model that the density was given, so it must be set together with the
        // value.
        f.hasDensity = true;
        f.density = number(p[2], option);
    }
    return f;
}

// Builds the readable output. `diluent` is needed because an ingredient carries only its kind, not
// which diluent was chosen; `isFix` changes the total's label and adds the corrected volume of the
// bottle.
QString table(const Mix::MixResult &r, Mix::Diluent diluent, bool isFix)
{
    QString out;
    // An infeasible result starts with the model's message. Without a nearest recipe there is
    // nothing to tabulate and the text ends there; otherwise the rows below describe that nearest
    // recipe, not the one asked for.
    if (!r.feasible) {
        out += r.message + QLatin1Char('\n');
        if (!r.hasNearest)
            return out;
        out += QStringLiteral("Recette la plus proche :\n");
    }
    const auto row = [](const QString &a, const QString &b, const QString &c, const QString &d,
                        const QString &e) -> QString {
        // The columns take 22 + 10 + 10 + 9 + 8 = 59 characters. Padding never cuts, so a label
        // longer than 22 characters pushes its own row to the right rather than losing its end.
        QString line = a.leftJustified(22) + b.rightJustified(10) + c.rightJustified(10) + d.rightJustified(9) +
            e.rightJustified(8);
        // Empty last cells, as in the total row, would otherwise leave a tail of padding: two
        // empty cells make 9 + 8 = 17 spaces.
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        return line + QLatin1Char('\n');
    };
    out += row(QStringLiteral("Ingrédient"), QStringLiteral("ml"), QStringLiteral("g"), QStringLiteral("gouttes"),
               QStringLiteral("%"));
    // Counted before the label is made, so the first flavouring is number 1. Other kinds are
    // passed the count reached so far.
    int flavours = 0;
    for (const Mix::Ingredient &i : r.ingredients) {
        if (i.kind == Mix::Kind::Flavour)
            ++flavours;
        out += row(Mix::ingredientLabel(i, flavours, diluent), Mix::formatNumber(i.ml, 1, false),
                   Mix::formatNumber(i.g, 2, false), QString::number(Mix::roundHalfUp(i.drops)),
                   Mix::formatNumber(i.percent, 1, false));
    }
    out += row(isFix ? QStringLiteral("Total à ajouter") : QStringLiteral("Total"),
               Mix::formatNumber(r.totalMl, 1, false), Mix::formatNumber(r.totalG, 2, false), QString(), QString());
    if (isFix)
        out += QStringLiteral("Volume du flacon corrigé : %1 ml\n").arg(Mix::formatNumber(r.finalMl, 1, false));
    out += QStringLiteral("Force obtenue : %1 mg/ml, ratio PG/VG : %2\n")
               .arg(Mix::formatNumber(r.strength, 2), Mix::formatRatio(r.pg));
    return out;
}

QJsonObject json(const Mix::MixResult &r)
{
    QJsonArray ingredients;
    for (const Mix::Ingredient &i : r.ingredients) {
        QJsonObject o{{QStringLiteral("kind"), Mix::kindName(i.kind)},
                      {QStringLiteral("ml"), i.ml},
                      {QStringLiteral("g"), i.g},
                      {QStringLiteral("drops"), i.drops},
                      {QStringLiteral("percent"), i.percent}};
        // "count" is present for boosters alone; readers must not expect it on other kinds.
        if (i.kind == Mix::Kind::Booster)
            o.insert(QStringLiteral("count"), i.count);
        ingredients.append(o);
    }
    QJsonObject o{
        {QStringLiteral("ingredients"), ingredients},
        {QStringLiteral("total"), QJsonObject{{QStringLiteral("ml"), r.totalMl}, {QStringLiteral("g"), r.totalG}}},
        {QStringLiteral("strength"), r.strength},
        {QStringLiteral("pg"), r.pg},
        {QStringLiteral("vg"), r.vg},
        {QStringLiteral("feasible"), r.feasible},
        {QStringLiteral("message"), r.message}};
    // "nearest" is absent from a feasible result, null when there is no nearest recipe, and an
    // object otherwise. A script can therefore tell the three cases apart by this key, though
    // "feasible" is the direct test.
    if (!r.feasible) {
        if (r.hasNearest)
            o.insert(QStringLiteral("nearest"),
                     QJsonObject{{QStringLiteral("strength"), r.nearestStrength},
                                 {QStringLiteral("pg"), r.nearestPg},
                                 {QStringLiteral("vg"), r.nearestVg}});
        else
            o.insert(QStringLiteral("nearest"), QJsonValue::Null);
    }
    return o;
}

// Works in two passes. The first collects options as raw text, whatever their order; the second
// picks one of three modes, refuses options foreign to it, parses the values, has the input
// checked and computes. Output comes last, so a Failure leaves stdout empty. Returns the exit
// code.
int run(const QStringList &args)
{
    // Options that take a value. --flavour is listed too, though its values are kept apart; --json
    // and --help are handled before this list is consulted.
    static const QStringList valued{
        QStringLiteral("--volume"),  QStringLiteral("--strength"), QStringLiteral("--ratio"),
        QStringLiteral("--base"),    QStringLiteral("--booster"),  QStringLiteral("--flavour"),
        QStringLiteral("--diluent"), QStringLiteral("--drops"),    QStringLiteral("--shortfill"),
        QStringLiteral("--bottle"),  QStringLiteral("--fix")};
    QMap<QString, QString> given;
    QStringList flavourArgs;
    bool asJson = false;
    for (qsizetype k = 0; k < args.size(); ++k) {
        QString name = args[k];
        QString value;
        bool hasValue = false;
        // Accepts "--ratio=30/70" as well as "--ratio 30/70". The cut is at the first "=", so any
        // later one stays in the value.
        const qsizetype eq = name.indexOf(QLatin1Char('='));
        if (name.startsWith(QLatin1String("--")) && eq > 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            hasValue = true;
        }
        // Answers at once and ignores whatever follows, but a faulty option placed earlier has
        // already thrown.
        if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            print(stdout, QString::fromUtf8(HelpText));
            return 0;
        }
        // "--json=x" doesn't match here and falls through to the unknown-option message, because
        // --json takes no value.
        if (name == QLatin1String("--json") && !hasValue) {
            asJson = true;
            continue;
        }
        if (!valued.contains(name))
            throw Failure{QStringLiteral("Option inconnue : « %1 » (voir kelvaro-mix --help).").arg(args[k])};
        if (!hasValue) {
            // "--volume --json" lacks a value rather than giving "--json" as one.
            if (k + 1 >= args.size() || args[k + 1].startsWith(QLatin1String("--")))
                throw Failure{QStringLiteral("L'option %1 attend une valeur.").arg(name)};
            // Moves past the value so that the loop doesn't read it as an option. Only a leading
            // "--" was refused above, so "--strength -5" reaches the number parser with "-5".
            value = args[++k];
        }
        // The one option that may be repeated. It goes to a list, which also keeps the order in
        // which the flavourings are numbered.
        if (name == QLatin1String("--flavour")) {
            flavourArgs << value;
            continue;
        }
        if (given.contains(name))
            throw Failure{QStringLiteral("L'option %1 est donnée deux fois.").arg(name)};
        given.insert(name, value);
    }

    // Naming the clash beats silently ignoring an option. --flavour needs its own test because it
    // never enters `given`.
    const auto refuse = [&](const QStringList &options, const QString &mode) {
        for (const QString &o : options) {
            if (given.contains(o) || (o == QLatin1String("--flavour") && !flavourArgs.isEmpty()))
                throw Failure{QStringLiteral("L'option %1 ne va pas avec %2.").arg(o, mode)};
        }
    };
    // Must run before the values are read: operator[] on this non-const map would insert an empty
    // text for a missing key, and the user would be told of a bad number instead of a missing
    // option.
    const auto require = [&](const QStringList &options, const QString &mode) {
        for (const QString &o : options) {
            if (!given.contains(o))
                throw Failure{QStringLiteral("L'option %1 est obligatoire avec %2.").arg(o, mode)};
        }
    };

    Mix::MixResult result;
    Mix::Diluent diluent = Mix::Diluent::Water;
    bool isFix = false;
    // --fix is tested first and refuses --shortfill, so giving both is an error instead of a
    // silent choice. --base stays optional here; --drops is accepted in all three modes.
    if (given.contains(QStringLiteral("--fix"))) {
        const QString mode = QStringLiteral("--fix");
        refuse({QStringLiteral("--shortfill"), QStringLiteral("--bottle"), QStringLiteral("--booster"),
                QStringLiteral("--volume"), QStringLiteral("--flavour"), QStringLiteral("--diluent")},
               mode);
        require({QStringLiteral("--strength"), QStringLiteral("--ratio")}, mode);
        Mix::FixInput in;
        const QStringList p = fields(given[mode], mode, 3, 3, QStringLiteral("ML:MG:PG/VG"));
        in.volume = number(p[0], mode);
        in.strength = number(p[1], mode);
        in.carrier = ratio(p[2], mode);
        in.wantedStrength = number(given[QStringLiteral("--strength")], QStringLiteral("--strength"));
        in.wanted = ratio(given[QStringLiteral("--ratio")], QStringLiteral("--ratio"));
        if (given.contains(QStringLiteral("--base"))) {
            in.hasBase = true;
            in.base = base(given[QStringLiteral("--base")]);
        }
        if (given.contains(QStringLiteral("--drops")))
            in.dropsPerMl = number(given[QStringLiteral("--drops")], QStringLiteral("--drops"));
        // An empty text means the input is acceptable. The check comes before the computation in
        // each mode, and its sentence becomes the message of the Failure.
        const QString bad = Mix::check(in);
        if (!bad.isEmpty())
            throw Failure{bad};
        result = Mix::fixBottle(in);
        isFix = true;
    } else if (given.contains(QStringLiteral("--shortfill"))) {
        const QString mode = QStringLiteral("--shortfill");
        // --ratio is refused because the shortfill's own value already carries one: "50:30/70" is
        // 50 ml at 30/70.
        refuse({QStringLiteral("--base"), QStringLiteral("--volume"), QStringLiteral("--ratio"),
                QStringLiteral("--flavour"), QStringLiteral("--diluent")},
               mode);
        require({QStringLiteral("--bottle"), QStringLiteral("--booster"), QStringLiteral("--strength")}, mode);
        Mix::ShortfillInput in;
        const QStringList p = fields(given[mode], mode, 2, 2, QStringLiteral("ML:PG/VG"));
        in.volume = number(p[0], mode);
        in.carrier = ratio(p[1], mode);
        in.bottle = number(given[QStringLiteral("--bottle")], QStringLiteral("--bottle"));
        in.booster = booster(given[QStringLiteral("--booster")]);
        in.strength = number(given[QStringLiteral("--strength")], QStringLiteral("--strength"));
        if (given.contains(QStringLiteral("--drops")))
            in.dropsPerMl = number(given[QStringLiteral("--drops")], QStringLiteral("--drops"));
        const QString bad = Mix::check(in);
        if (!bad.isEmpty())
            throw Failure{bad};
        result = Mix::shakeAndVape(in);
    } else {
        const QString mode = QStringLiteral("un mélange (sans --shortfill)");
        // Tested before --volume is required, so a --bottle without --shortfill is reported as
        // such rather than as a missing volume.
        refuse({QStringLiteral("--bottle")}, mode);
        require({QStringLiteral("--volume")}, QStringLiteral("un mélange"));
        Mix::MixInput in;
        in.volume = number(given[QStringLiteral("--volume")], QStringLiteral("--volume"));
        if (given.contains(QStringLiteral("--strength")))
            in.strength = number(given[QStringLiteral("--strength")], QStringLiteral("--strength"));
        if (given.contains(QStringLiteral("--ratio")))
            in.ratio = ratio(given[QStringLiteral("--ratio")], QStringLiteral("--ratio"));
        if (given.contains(QStringLiteral("--base")) && given.contains(QStringLiteral("--booster")))
            throw Failure{QStringLiteral("Les options --base et --booster ne vont pas ensemble.")};
        if (given.contains(QStringLiteral("--base"))) {
            in.hasBase = true;
            in.base = base(given[QStringLiteral("--base")]);
        }
        if (given.contains(QStringLiteral("--booster"))) {
            in.hasBooster = true;
            in.booster = booster(given[QStringLiteral("--booster")]);
        }
        // At 0 mg/ml neither source is needed, so a plain mix passes with --volume alone.
        if (in.strength > 0.0 && !in.hasBase && !in.hasBooster)
            throw Failure{QStringLiteral("Une force au-dessus de 0 demande --base ou --booster.")};
        for (const QString &f : std::as_const(flavourArgs))
            in.flavours << flavour(f);
        // "5" keeps the default diluent, "5:alcohol" changes it, and "5:water" merely confirms it.
        // The words are compared exactly, so "Alcohol" is refused.
        if (given.contains(QStringLiteral("--diluent"))) {
            const QString option = QStringLiteral("--diluent");
            const QStringList p = fields(given[option], option, 1, 2, QStringLiteral("PCT[:water|alcohol]"));
            in.diluentPercent = number(p[0], option);
            if (p.size() > 1) {
                if (p[1] == QLatin1String("alcohol"))
                    in.diluent = Mix::Diluent::Alcohol;
                else if (p[1] != QLatin1String("water"))
                    throw Failure{
                        QStringLiteral("--diluent : « %1 » n'est ni water (eau) ni alcohol (alcool).").arg(p[1])};
            }
        }
        if (given.contains(QStringLiteral("--drops")))
            in.dropsPerMl = number(given[QStringLiteral("--drops")], QStringLiteral("--drops"));
        const QString bad = Mix::check(in);
        if (!bad.isEmpty())
            throw Failure{bad};
        // Kept for table(), since `in` ends with this block. The other two modes refuse --diluent,
        // so the initial value does for them.
        diluent = in.diluent;
        result = Mix::mix(in);
    }

    if (asJson)
        print(stdout,
              QString::fromUtf8(QJsonDocument(json(result)).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
    else
        print(stdout, table(result, diluent, isFix));
    // Also reached for an infeasible recipe: scripts must read "feasible" in the JSON, not the
    // exit code.
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Must exist before arguments() is called, which relies on the application object. The first
    // argument is the program's name, which run() would refuse as an unknown option.
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    try {
        return run(args);
    } catch (const Failure &f) {
        print(stderr, QStringLiteral("kelvaro-mix : %1\n").arg(f.message));
        return 2;
    }
}
