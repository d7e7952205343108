// kelvaro-mix: the mixing bench's arithmetic on the command line, for scripts and for checking the
// figures from outside. The model's sentences and the ingredients' names come from the application's
// language file, built into the model's library; the command's own texts (help, options, table) live here.

#include "MixRecipe.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMap>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Printed as it stands by run() for --help. It repeats rules that the code below carries out, such
// as the 65 536 byte limit (MaxLineBytes), the exit codes 0 to 3 and which options go together, so
// a change to one of those needs the same change here. The defaults it quotes are not set in this
// file: an option that is not given leaves the input structure's own value in place.
const char *const HelpText = R"(Utilisation :
  kelvaro-mix --volume ML [--strength MG] [--ratio PG/VG] [--base MG:PG/VG | --booster ML:MG:PG/VG]
              [--flavour PCT[:PG/VG[:DENSITÉ]]]... [--diluent PCT[:water|alcohol]] [--drops N] [--json]
  kelvaro-mix --shortfill ML:PG/VG --bottle ML --booster ML:MG:PG/VG --strength MG [--json]
  kelvaro-mix --fix ML:MG:PG/VG --strength MG --ratio PG/VG [--base MG:PG/VG] [--json]
  kelvaro-mix --batch [FICHIER|-]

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
  --batch [FICHIER|-]   une recette par ligne, en JSON, lue dans FICHIER ou sur l'entrée standard
                        (sans FICHIER, ou avec « - ») ; voir « Plusieurs recettes » plus bas
  --help                cette aide

Les nombres s'écrivent avec « , » ou « . ». Un ratio PG/VG s'écrit 30/70 ou par sa seule part de
PG (30 pour 30/70), comme dans l'atelier. Une recette impossible est signalée avec la recette la
plus proche et le code de sortie 0 ; une option fausse donne un message et le code 2.

Plusieurs recettes (--batch) :
  Chaque ligne est un objet JSON dont les clés sont les options ci-dessus sans leurs tirets, et
  les valeurs ce qui suivrait l'option, en texte ou en nombre ; « flavour » prend aussi une liste,
  un élément par arôme :
    {"volume": 100, "strength": 3, "ratio": "30/70", "base": "20:50/50", "flavour": [15, "5:0/100"]}
    {"shortfill": "50:30/70", "bottle": 60, "booster": "10:20:50/50", "strength": 3}
  Chaque ligne reçoit une ligne de réponse, dans l'ordre : l'objet que donnerait --json pour cette
  recette, ou, pour une ligne fausse (pas un objet JSON, une option inconnue, donnée deux fois ou
  fausse, plus de 65 536 octets), {"error": "le message", "line": son numéro} ; les lignes
  suivantes sont calculées quand même. Les lignes vides sont sautées, sans réponse, mais comptées
  dans les numéros. Une réponse est écrite dès que sa ligne est lue.

  Codes de sortie : 0 quand chaque ligne a reçu sa recette (une entrée vide ne donne aucune
  réponse), 1 quand au moins une ligne a reçu une erreur, 2 pour une option fausse de la commande,
  3 quand le fichier ne peut pas être ouvert ou lu, ou que les réponses n'ont pas pu être écrites.

Exemples :
  kelvaro-mix --volume 100 --strength 3 --ratio 30/70 --base 20:50/50 --flavour 15
  kelvaro-mix --batch recettes.jsonl > reponses.jsonl
)";

// The one way a wrong option or value is reported. The helpers below and work() throw it; main()
// turns it into a message on standard error and exit code 2, while runBatch() catches it for each
// line and answers with an error object. The message is therefore a bare sentence, without the
// program's name, which main() adds.
struct Failure
{
    QString message;
};

// Writes UTF-8 whatever the locale. The temporary byte array lives until the end of the statement,
// so the pointer stays valid during the call.
void print(FILE *to, const QString &text)
{
    std::fputs(text.toUtf8().constData(), to);
}

// `option` serves only to name the culprit in the message. Whether the number makes sense for a
// recipe is not looked at here: work() passes the filled input to Mix::check() afterwards.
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

// Cuts an option's value at its colons and guarantees between `least` and `most` parts, so callers
// may index up to `least` without a test and must test size() beyond it. Empty parts are kept:
// "10::50/50" counts as three, and its empty middle part then goes to number().
QStringList fields(const QString &text, const QString &option, int least, int most, const QString &shape)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() < least || parts.size() > most)
        throw Failure{QStringLiteral("%1 attend %2, pas « %3 ».").arg(option, shape, text)};
    return parts;
}

// "20:50/50" gives a strength of 20 and a 50/50 carrier. The volume, `ml`, keeps its default, as
// the option has no field for it.
Mix::Nicotine base(const QString &text)
{
    const QString option = QStringLiteral("--base");
    const QStringList p = fields(text, option, 2, 2, QStringLiteral("MG:PG/VG"));
    Mix::Nicotine n;
    n.strength = number(p[0], option);
    n.carrier = ratio(p[1], option);
    return n;
}

// Same type as base() but with the volume in front: "10:20:50/50" is 10 ml at 20 mg/ml in a 50/50
// carrier.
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

// Only the percentage is required: "5:0/100" sets 5 % and a 0/100 carrier, while "15" leaves the
// structure's default carrier. A density can only be given after a ratio, since the fields are
// told apart by position.
Mix::Flavour flavour(const QString &text)
{
    const QString option = QStringLiteral("--flavour");
    const QStringList p = fields(text, option, 1, 3, QStringLiteral("PCT[:PG/VG[:DENSITÉ]]"));
    Mix::Flavour f;
    f.percent = number(p[0], option);
    if (p.size() > 1)
        f.carrier = ratio(p[1], option);
    // The flag is what separates a density that was given from the field's default, so it has to
    // be set together with the value.
    if (p.size() > 2) {
        f.hasDensity = true;
        f.density = number(p[2], option);
    }
    return f;
}

// Lays out a result for reading. For a recipe that is not feasible the message comes first, and
// the rows that follow describe the nearest recipe; without a nearest one the message is the whole
// output. Figures are rounded here only, json() gives them as they are.
QString table(const Mix::MixResult &r, Mix::Diluent diluent, bool isFix)
{
    QString out;
    if (!r.feasible) {
        out += r.message + QLatin1Char('\n');
        if (!r.hasNearest)
            return out;
        out += QStringLiteral("Recette la plus proche :\n");
    }
    const auto row = [](const QString &a, const QString &b, const QString &c, const QString &d,
                        const QString &e) -> QString {
        // Columns of 22, 10, 10, 9 and 8 characters, 59 in all. Padding does not cut, so a longer
        // label pushes the rest of its row to the right instead of losing text.
        QString line = a.leftJustified(22) + b.rightJustified(10) + c.rightJustified(10) + d.rightJustified(9) +
            e.rightJustified(8);
        // Empty cells are padded too: the total row has no drops and no percentage and would
        // otherwise end in 17 spaces.
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        return line + QLatin1Char('\n');
    };
    out += row(QStringLiteral("Ingrédient"), QStringLiteral("ml"), QStringLiteral("g"), QStringLiteral("gouttes"),
               QStringLiteral("%"));
    // Flavourings are numbered by their order among the ingredients. The count goes up before the
    // label is built, so the first one is number 1; for other kinds the label receives the count
    // reached so far.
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
    // When correcting a bottle the total above covers only what is added, so the final volume of
    // the bottle needs a line of its own.
    if (isFix)
        out += QStringLiteral("Volume du flacon corrigé : %1 ml\n").arg(Mix::formatNumber(r.finalMl, 1, false));
    out += QStringLiteral("Force obtenue : %1 mg/ml, ratio PG/VG : %2\n")
               .arg(Mix::formatNumber(r.strength, 2), Mix::formatRatio(r.pg));
    return out;
}

// The object behind both --json and each batch answer, so a change of key or type here reaches the
// scripts that read either. Numbers are left unrounded, drops included, and the kind is a name
// from Mix::kindName() rather than the label shown in the table.
QJsonObject json(const Mix::MixResult &r)
{
    QJsonArray ingredients;
    for (const Mix::Ingredient &i : r.ingredients) {
        QJsonObject o{{QStringLiteral("kind"), Mix::kindName(i.kind)},
                      {QStringLiteral("ml"), i.ml},
                      {QStringLiteral("g"), i.g},
                      {QStringLiteral("drops"), i.drops},
                      {QStringLiteral("percent"), i.percent}};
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
    // A reader can meet three cases: no "nearest" key when the recipe is feasible, an object when
    // a nearest recipe exists, and null when there is none.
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

// The command-line options after a recipe's values were taken apart from their names: the option
// ("--volume") and its text, the flavourings (the one repeated option) in their order.
struct Recipe
{
    // Keyed by the option with its dashes, one value each; both callers refuse a repeat before it
    // could overwrite an earlier value. The map is sorted, so firstKey() is the first in
    // alphabetical order, not the first typed.
    QMap<QString, QString> given;
    // Kept apart because a map would hold only one of them. "--flavour" is therefore absent from
    // `given`, and any test for it has to look at this list.
    QStringList flavourArgs;
};

// The result with the two facts table() needs and the result is not asked for: which diluent to
// name, and whether the total is an addition to an existing bottle. The JSON output uses `result`
// alone.
struct Answer
{
    Mix::MixResult result;
    Mix::Diluent diluent = Mix::Diluent::Water;
    bool isFix = false;
};

// The options that carry a recipe's values, shared by run() and recipeFromLine() so that both
// accept the same names. --json, --batch and --help are left out, which is also why a batch line
// with a "json" key is refused as unknown. A new option must be added here and then handled, or
// refused, in each branch of work().
const QStringList &valuedOptions()
{
    static const QStringList valued{
        QStringLiteral("--volume"),  QStringLiteral("--strength"), QStringLiteral("--ratio"),
        QStringLiteral("--base"),    QStringLiteral("--booster"),  QStringLiteral("--flavour"),
        QStringLiteral("--diluent"), QStringLiteral("--drops"),    QStringLiteral("--shortfill"),
        QStringLiteral("--bottle"),  QStringLiteral("--fix")};
    return valued;
}

// One recipe worked out from its options, whether they came from the command line or a batch line.
Answer work(const Recipe &recipe)
{
    const QMap<QString, QString> &given = recipe.given;
    const QStringList &flavourArgs = recipe.flavourArgs;
    // Throws on the first option of the list that was given, naming the mode it clashes with. The
    // extra test is for --flavour, which is not stored in `given`.
    const auto refuse = [&](const QStringList &options, const QString &mode) {
        for (const QString &o : options) {
            if (given.contains(o) || (o == QLatin1String("--flavour") && !flavourArgs.isEmpty()))
                throw Failure{QStringLiteral("L'option %1 ne va pas avec %2.").arg(o, mode)};
        }
    };
    // Run before the values are read: `given` is const, so its [] returns an empty text for a
    // missing key, and the user would be told of a bad number instead of a missing option.
    const auto require = [&](const QStringList &options, const QString &mode) {
        for (const QString &o : options) {
            if (!given.contains(o))
                throw Failure{QStringLiteral("L'option %1 est obligatoire avec %2.").arg(o, mode)};
        }
    };

    Mix::MixResult result;
    Mix::Diluent diluent = Mix::Diluent::Water;
    bool isFix = false;
    // The mode is chosen by which option is present, --fix first, then --shortfill, else a plain
    // mix. When both are given this branch is taken and refuses --shortfill by name, so the order
    // of the tests decides only the wording.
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
        // Optional here: without it the correction is worked out with `hasBase` left at its
        // default.
        if (given.contains(QStringLiteral("--base"))) {
            in.hasBase = true;
            in.base = base(given[QStringLiteral("--base")]);
        }
        if (given.contains(QStringLiteral("--drops")))
            in.dropsPerMl = number(given[QStringLiteral("--drops")], QStringLiteral("--drops"));
        // An empty text means the input is acceptable; otherwise it is the sentence to show. This
        // is separate from a recipe that cannot be reached: that one passes the check and comes
        // back as a result with `feasible` false, which is an answer and not an error.
        const QString bad = Mix::check(in);
        if (!bad.isEmpty())
            throw Failure{bad};
        result = Mix::fixBottle(in);
        isFix = true;
    } else if (given.contains(QStringLiteral("--shortfill"))) {
        const QString mode = QStringLiteral("--shortfill");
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
        // This text ends up inside the message, as in "L'option --bottle ne va pas avec un mélange
        // (sans --shortfill)", which hints at the option the user probably forgot.
        const QString mode = QStringLiteral("un mélange (sans --shortfill)");
        refuse({QStringLiteral("--bottle")}, mode);
        require({QStringLiteral("--volume")}, QStringLiteral("un mélange"));
        Mix::MixInput in;
        in.volume = number(given[QStringLiteral("--volume")], QStringLiteral("--volume"));
        if (given.contains(QStringLiteral("--strength")))
            in.strength = number(given[QStringLiteral("--strength")], QStringLiteral("--strength"));
        if (given.contains(QStringLiteral("--ratio")))
            in.ratio = ratio(given[QStringLiteral("--ratio")], QStringLiteral("--ratio"));
        // Checked here because the two are stored side by side with separate flags, and nothing in
        // the assignments below would keep both from being set.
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
        // A strength of 3 needs a source of nicotine, while 0, or no --strength, goes through with
        // neither.
        if (in.strength > 0.0 && !in.hasBase && !in.hasBooster)
            throw Failure{QStringLiteral("Une force au-dessus de 0 demande --base ou --booster.")};
        // Appended in the order given, which is what numbers them in the table.
        for (const QString &f : std::as_const(flavourArgs))
            in.flavours << flavour(f);
        if (given.contains(QStringLiteral("--diluent"))) {
            const QString option = QStringLiteral("--diluent");
            const QStringList p = fields(given[option], option, 1, 2, QStringLiteral("PCT[:water|alcohol]"));
            in.diluentPercent = number(p[0], option);
            // "10" and "10:water" both leave the structure's default diluent as it is; only
            // "alcohol" changes it. The comparison is exact, so "10:Water" is refused.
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
        // `in` ends with this branch, so the choice is copied out for table() to name the diluent.
        diluent = in.diluent;
        result = Mix::mix(in);
    }

    return {result, diluent, isFix};
}

// Compact JSON holds no raw line break, since one inside a text is written as an escape. One
// object is thus exactly one line, which batch readers rely on to match answers with lines.
QByteArray jsonLine(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

// --- Batches -----------------------------------------------------------------------------------

// Past this a line is refused without being kept: a recipe's options take a few hundred bytes.
constexpr qsizetype MaxLineBytes = 64 * 1024;

// Turns an errno value into a fragment to be placed after a colon, without a capital or a final
// stop. Callers must pass the value as saved right after the failed call.
QString systemReason(int error)
{
    switch (error) {
    case ENOENT:
        return QStringLiteral("le fichier n'existe pas");
    case EACCES:
    case EPERM:
        return QStringLiteral("accès refusé");
    case EISDIR:
        return QStringLiteral("c'est un dossier");
    default:
        return QStringLiteral("erreur système %1").arg(error);
    }
}

// Reads a file descriptor a line at a time through a fixed buffer, so that memory stays bounded
// whatever the input: a line longer than MaxLineBytes is dropped as it arrives and only reported.
// Before waiting for more input it flushes the answers written so far, so that a script feeding
// one line at a time through a pipe gets each answer without closing its end.
class LineReader
{
public:
    // Line and TooLong both mean that one whole line was consumed, so the caller counts either.
    // End comes only when nothing was left to read, and Failed leaves the cause in error().
    enum class Got { Line, TooLong, End, Failed };

    // The descriptor is borrowed: runBatch() opens it and closes it when it is a file.
    explicit LineReader(int fd) : m_fd(fd) { }

    int error() const { return m_error; }

    // Returns the next line without its line break. Bytes left in the buffer after a line stay
    // there for the next call, so one read can serve many lines, and a line cut by the buffer's
    // end is put together over several reads.
    Got next(QByteArray *line)
    {
        line->clear();
        bool tooLong = false;
        // Tells the end of the input from a last line without a line break: "a\nb" gives "a", "b",
        // then End, and "a\n" gives "a", then End with no empty line in between.
        bool any = false;
        for (;;) {
            if (m_pos == m_len) {
                if (m_eof)
                    return !any ? Got::End : tooLong ? Got::TooLong : Got::Line;
                std::fflush(stdout);
                const ssize_t n = ::read(m_fd, m_buffer, sizeof m_buffer);
                if (n < 0) {
                    // A signal interrupted the wait before anything was read. Nothing has changed,
                    // so the read is simply tried again.
                    if (errno == EINTR)
                        continue;
                    m_error = errno;
                    return Got::Failed;
                }
                m_pos = 0;
                m_len = size_t(n);
                // Zero bytes is the end of input. Position and length are then both 0, so the next
                // turn comes back to the test above and returns without reading again, on this
                // call and on later ones.
                m_eof = n == 0;
                continue;
            }
            any = true;
            const char *from = m_buffer + m_pos;
            const auto *newline = static_cast<const char *>(std::memchr(from, '\n', m_len - m_pos));
            const size_t chunk = newline ? size_t(newline - from) : m_len - m_pos;
            if (!tooLong) {
                // The limit is inclusive: 65 536 bytes are accepted and one more is not. From then
                // on the loop only looks for the line break, so the rest of the long line is not
                // mistaken for a new one.
                if (line->size() + qsizetype(chunk) > MaxLineBytes) {
                    tooLong = true;
                    line->clear();
                } else {
                    line->append(from, qsizetype(chunk));
                }
            }
            if (newline) {
                // One past the line break, which is not part of `chunk`.
                m_pos += chunk + 1;
                return tooLong ? Got::TooLong : Got::Line;
            }
            // No line break in what was left: all of it is used up, and the next turn refills the
            // buffer.
            m_pos = m_len;
        }
    }

private:
    int m_fd;
    char m_buffer[64 * 1024];
    size_t m_pos = 0;
    size_t m_len = 0;
    bool m_eof = false;
    int m_error = 0;
};

// True for an empty line too. The carriage return counts as blank so that empty lines of a file
// with CRLF endings are skipped as well.
bool blank(const QByteArray &line)
{
    for (const char c : line) {
        if (c != ' ' && c != '\t' && c != '\r')
            return false;
    }
    return true;
}

// A batch value as the text it would have on the command line. A JSON number is written out in full
// (the option parser takes no exponent), shortest form, so that it reads back as the same number.
QString optionText(const QJsonValue &v, const QString &option)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toDouble(), 'f', QLocale::FloatingPointShortest);
    // Reached for true, false, null, an object, or a list: only --flavour takes a list, and its
    // elements have to be texts or numbers themselves.
    throw Failure{QStringLiteral("L'option %1 attend un texte ou un nombre.").arg(option)};
}

// The keys of a line's outer object as written, repeats included (QJsonObject keeps only the last of
// a repeated key, where the command line refuses an option given twice). Runs on a line the JSON
// parser has accepted, so strings and nesting are well formed.
QStringList writtenKeys(const QByteArray &line)
{
    // Walks the bytes while tracking nesting. A text is a key when it stands at depth 1 and a
    // colon follows it: in {"flavour": ["5:0/100"]} the first text qualifies, while the second is
    // at depth 2 and its inner colon is skipped along with the text.
    QStringList keys;
    int depth = 0;
    for (qsizetype k = 0; k < line.size(); ++k) {
        const char c = line[k];
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == '"') {
            const qsizetype from = k;
            // Moves to the closing quote. The byte after a backslash is stepped over, so an
            // escaped quote does not end the text, and braces inside a text do not touch the
            // depth.
            for (++k; k < line.size() && line[k] != '"'; ++k) {
                if (line[k] == '\\')
                    ++k;
            }
            qsizetype after = k + 1;
            while (after < line.size() && (line[after] == ' ' || line[after] == '\t' || line[after] == '\r'))
                ++after;
            if (depth == 1 && after < line.size() && line[after] == ':') {
                // Both quotes are included. That makes it a complete JSON text, which only needs
                // the brackets of a list around it to be parsed; the plain case strips the quotes
                // instead.
                const QByteArray raw = line.mid(from, k + 1 - from);
                // Escapes ("\u0076olume") are read back by the parser itself.
                keys << (raw.contains('\\') ? QJsonDocument::fromJson('[' + raw + ']').array().at(0).toString()
                                            : QString::fromUtf8(raw.mid(1, raw.size() - 2)));
            }
        }
    }
    return keys;
}

// Builds the same Recipe that run() builds from arguments, so work() need not know where it came
// from. Throws Failure on the first thing wrong with the line.
Recipe recipeFromLine(const QByteArray &line)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError)
        throw Failure{
            // The parser counts from 0, the message from 1.
            QStringLiteral("La ligne n'est pas un objet JSON valide (près de l'octet %1).").arg(error.offset + 1)};
    if (!doc.isObject())
        throw Failure{QStringLiteral("La ligne doit être un objet JSON, comme {\"volume\": 100}.")};
    const QJsonObject o = doc.object();
    const QStringList keys = writtenKeys(line);
    // The parsed object keeps each key once, so the two counts are equal unless a key was
    // repeated. With {"volume": 1, "volume": 2} they are 2 and 1, and the loop finds the name to
    // report.
    if (keys.size() != o.size()) {
        for (qsizetype k = 0; k < keys.size(); ++k) {
            if (keys.indexOf(keys[k], k + 1) > k)
                throw Failure{QStringLiteral("L'option « %1 » est donnée deux fois.").arg(keys[k])};
        }
    }
    Recipe recipe;
    for (auto it = o.begin(); it != o.end(); ++it) {
        // Keys come without dashes: "volume" becomes "--volume", while a key already written
        // "--volume" turns into "----volume" and is refused.
        const QString option = QStringLiteral("--") + it.key();
        if (!valuedOptions().contains(option))
            throw Failure{QStringLiteral("Option inconnue : « %1 » (voir kelvaro-mix --help).").arg(it.key())};
        const QJsonValue v = it.value();
        // Each element becomes one flavouring, in the list's order; an empty list adds none.
        if (option == QLatin1String("--flavour") && v.isArray()) {
            for (const QJsonValue &f : v.toArray())
                recipe.flavourArgs << optionText(f, option);
        } else if (option == QLatin1String("--flavour")) {
            recipe.flavourArgs << optionText(v, option);
        } else {
            recipe.given.insert(option, optionText(v, option));
        }
    }
    return recipe;
}

// `line` counts from 1 and includes blank lines, so it matches what an editor shows.
QByteArray errorLine(qint64 line, const QString &message)
{
    return jsonLine({{QStringLiteral("line"), line}, {QStringLiteral("error"), message}});
}

// Exit status: 0 every line answered with its recipe, 1 some line got an error, 3 the input could
// not be opened or read, or the answers not written.
int runBatch(const QString &path)
{
    // An empty path is what run() passes for --batch without a file.
    const bool fromStdin = path.isEmpty() || path == QLatin1String("-");
    int fd = STDIN_FILENO;
    if (!fromStdin) {
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        // Opening a folder for reading succeeds and only the read would fail. Testing here reports
        // it as a file that cannot be opened. errno is set after close(), which may change it.
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd);
            fd = -1;
            errno = EISDIR;
        }
        if (fd < 0) {
            print(stderr,
                  QStringLiteral("kelvaro-mix : impossible d'ouvrir « %1 » : %2.\n").arg(path, systemReason(errno)));
            return 3;
        }
    }
    const QString source = fromStdin ? QStringLiteral("l'entrée standard") : QStringLiteral("« %1 »").arg(path);

    LineReader reader(fd);
    QByteArray line;
    // Lines consumed so far, blank and overlong ones included; also quoted when reading breaks
    // off.
    qint64 number = 0;
    bool failed = false;
    int status = 0;
    for (;;) {
        const LineReader::Got got = reader.next(&line);
        if (got == LineReader::Got::End)
            break;
        // Leaves the loop rather than the function, so that the file is closed and the answers
        // already worked out are still flushed.
        if (got == LineReader::Got::Failed) {
            print(stderr,
                  QStringLiteral("kelvaro-mix : lecture de %1 interrompue après la ligne %2 : %3.\n")
                      .arg(source)
                      .arg(number)
                      .arg(systemReason(reader.error())));
            status = 3;
            break;
        }
        ++number;
        QByteArray answer;
        if (got == LineReader::Got::TooLong) {
            answer = errorLine(number, QStringLiteral("La ligne dépasse 65 536 octets ; elle n'est pas lue."));
            failed = true;
        } else if (blank(line)) {
            continue;
        } else {
            // Caught inside the loop so that a wrong line costs only its own answer.
            try {
                answer = jsonLine(json(work(recipeFromLine(line)).result));
            } catch (const Failure &f) {
                answer = errorLine(number, f.message);
                failed = true;
            }
        }
        std::fwrite(answer.constData(), 1, size_t(answer.size()), stdout);
    }
    if (!fromStdin)
        ::close(fd);
    // Both tests are needed: an earlier flush made by the reader may have failed, which the
    // stream's error flag remembers even if this last flush succeeds. Lost answers give 3 whatever
    // the lines' own outcome.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        print(stderr, QStringLiteral("kelvaro-mix : les réponses n'ont pas pu être écrites.\n"));
        return 3;
    }
    // A read failure outranks lines in error: 3 if reading broke off, else 1 if some line was
    // refused, else 0.
    return status != 0 ? status : failed ? 1 : 0;
}

// --- The command line --------------------------------------------------------------------------

int run(const QStringList &args)
{
    const QStringList &valued = valuedOptions();
    Recipe recipe;
    // A reference into `recipe`, so what the loop stores is what work() receives.
    QMap<QString, QString> &given = recipe.given;
    bool asJson = false;
    bool batch = false;
    QString batchPath;
    for (qsizetype k = 0; k < args.size(); ++k) {
        QString name = args[k];
        QString value;
        bool hasValue = false;
        // "--volume=100" is split at the first equals sign only. "--volume=" counts as having a
        // value, an empty one, so the following argument is not taken in its place.
        const qsizetype eq = name.indexOf(QLatin1Char('='));
        if (name.startsWith(QLatin1String("--")) && eq > 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            hasValue = true;
        }
        // Acts as soon as it is reached, whatever follows; a wrong option before it is reported
        // first.
        if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            print(stdout, QString::fromUtf8(HelpText));
            return 0;
        }
        // "--json=1" does not match and ends as an unknown option.
        if (name == QLatin1String("--json") && !hasValue) {
            asJson = true;
            continue;
        }
        // Only a double dash marks the next argument as an option, so "--batch -" takes "-" as its
        // path, which runBatch() reads as standard input.
        if (name == QLatin1String("--batch")) {
            if (batch)
                throw Failure{QStringLiteral("L'option --batch est donnée deux fois.")};
            batch = true;
            // The file is optional: "--batch --json" reads standard input.
            if (!hasValue && k + 1 < args.size() && !args[k + 1].startsWith(QLatin1String("--")))
                value = args[++k];
            batchPath = value;
            continue;
        }
        if (!valued.contains(name))
            throw Failure{QStringLiteral("Option inconnue : « %1 » (voir kelvaro-mix --help).").arg(args[k])};
        if (!hasValue) {
            // "--volume --json" lacks a value rather than giving "--json" as one.
            if (k + 1 >= args.size() || args[k + 1].startsWith(QLatin1String("--")))
                throw Failure{QStringLiteral("L'option %1 attend une valeur.").arg(name)};
            // A single dash is let through: "--strength -5" passes "-5" on as the value.
            value = args[++k];
        }
        // Comes before the test for repeats, as this option may be given several times.
        if (name == QLatin1String("--flavour")) {
            recipe.flavourArgs << value;
            continue;
        }
        if (given.contains(name))
            throw Failure{QStringLiteral("L'option %1 est donnée deux fois.").arg(name)};
        given.insert(name, value);
    }

    // Tested after the loop, so the order of the options does not matter. --json is accepted here
    // without effect, since batch answers are JSON in any case.
    if (batch) {
        // Each line brings its own recipe; options beside --batch would be silently ignored.
        if (!given.isEmpty())
            throw Failure{QStringLiteral("L'option %1 ne va pas avec --batch.").arg(given.firstKey())};
        if (!recipe.flavourArgs.isEmpty())
            throw Failure{QStringLiteral("L'option --flavour ne va pas avec --batch.")};
        return runBatch(batchPath);
    }

    const Answer answer = work(recipe);
    if (asJson)
        print(stdout, QString::fromUtf8(jsonLine(json(answer.result))));
    else
        print(stdout, table(answer.result, answer.diluent, answer.isFix));
    // Also for a recipe that cannot be reached: its message is part of the output and scripts have
    // to look at "feasible".
    return 0;
}

} // namespace

// The application object is there for its decoded argument list; no event loop is run. Only
// Failure is turned into exit code 2; the codes 0, 1 and 3 of a batch come back through run().
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    // Drops the program's own name, which run() would refuse as an unknown option.
    args.removeFirst();
    try {
        return run(args);
    } catch (const Failure &f) {
        print(stderr, QStringLiteral("kelvaro-mix : %1\n").arg(f.message));
        return 2;
    }
}
