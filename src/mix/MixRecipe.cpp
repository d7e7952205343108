/*
 * Turns a checked input into a list of ingredients with volumes, weights, drops and percentages,
 * for a new mix, a boosted bottle or a corrected one. In each case check() reports the first entry
 * found by problems(), and the calculation stops there before dividing by anything. The rows are
 * then built by make() and added up by sumUp(), and the strength and ratio are worked out from the
 * volumes proposed, not copied from the request. A target out of reach gives a message and, except
 * for a correction, usually the nearest recipe. Sentences come through text(), whose lookup is
 * shared process-wide state, so it has to be set before the calls whose messages should use it.
 */
#include "MixRecipe.h"

#include <QFile>
#include <QHash>
#include <QLocale>
#include <QStringList>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Mix {

namespace {

// The built-in language file's table ("com" > "nordwell" > one element a key), read once.
const QHash<QString, QString> &builtInTable()
{
    // A function-local static runs the lambda on the first call only. If the resource cannot be
    // opened the table stays empty, and builtInText() then answers with the keys themselves.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        QFile file(QStringLiteral(":/kelvaro-mix/FR_fr.xml"));
        if (!file.open(QIODevice::ReadOnly))
            return t;
        QXmlStreamReader reader(&file);
        // Depth counts the open elements: 1 is the root, 2 a group, 3 a key. Only keys inside the
        // "nordwell" group are kept, and a key met twice keeps its last text.
        int depth = 0;
        bool inTable = false;
        while (!reader.atEnd()) {
            const auto token = reader.readNext();
            if (token == QXmlStreamReader::StartElement) {
                ++depth;
                if (depth == 2) {
                    inTable = reader.name() == QLatin1String("nordwell");
                } else if (depth == 3 && inTable) {
                    const QString key = reader.name().toString();
                    // Reads up to and through the end element.
                    t.insert(key, reader.readElementText(QXmlStreamReader::IncludeChildElements));
                    // readElementText() has consumed the end element, so the loop will not see it.
                    // Without this step the next key would count as depth 4 and be skipped.
                    --depth;
                }
            } else if (token == QXmlStreamReader::EndElement) {
                --depth;
            }
        }
        // atEnd() is also true after a parse error, so a malformed file yields the keys read
        // before the error.
        return t;
    }();
    return table;
}

// Holds the one lookup that setTextLookup() replaces and text() reads. It starts empty, which
// means the built-in table.
TextLookup &lookup()
{
    static TextLookup current;
    return current;
}

// Volumes are compared with a small tolerance so that a recipe that fits exactly (85 ml left, 85 ml
// of base) is not refused over a rounding of the last bit.
constexpr double Eps = 1e-9;

bool within(double x, double lo, double hi)
{
    // Written so that a NaN fails.
    return x >= lo && x <= hi;
}

// The sum is compared with a tolerance because shares such as 33.3 and 66.7 need not add up to
// exactly 100 in binary. 30/60 is refused.
bool validRatio(const Ratio &r)
{
    return within(r.pg, 0.0, 100.0) && within(r.vg, 0.0, 100.0) && std::abs(r.pg + r.vg - 100.0) < 1e-6;
}

// Weighted by volume: 50/50 gives 0.518 + 0.6305 = 1.1485 g/ml.
double carrierDensity(const Ratio &r)
{
    return r.pg / 100.0 * DensityPg + r.vg / 100.0 * DensityVg;
}

// Nicotine (strength × volume, in mg) plus the carrier for the rest of the volume.
double nicotineWeight(double ml, double strength, const Ratio &carrier)
{
    // Strength is in mg/ml, hence the division by 1000. For 10 ml at 20 mg/ml in a 50/50 carrier:
    // 0.2 g of nicotine takes about 0.198 ml, the other 9.802 ml weigh about 11.26 g, so the total
    // is about 11.46 g.
    const double nicotineG = strength * ml / 1000.0;
    const double carrierMl = std::max(0.0, ml - nicotineG / DensityNicotine);
    return nicotineG + carrierMl * carrierDensity(carrier);
}

// The density field means something only when hasDensity is set; its default of 0 would make the
// flavouring weightless.
double flavourDensity(const Flavour &f)
{
    return f.hasDensity ? f.density : carrierDensity(f.carrier);
}

// Builds one results row. Tiny negative volumes left by rounding become 0, drops follow from the
// clamped volume, and the percentage is relative to `total`, which the caller chooses: the
// finished volume, not the sum of the rows.
Ingredient make(Kind kind, double ml, double g, double dropsPerMl, double total, int count = -1)
{
    Ingredient i;
    i.kind = kind;
    i.ml = std::max(0.0, ml);
    i.g = std::max(0.0, g);
    i.drops = i.ml * dropsPerMl;
    i.percent = total > 0.0 ? i.ml / total * 100.0 : 0.0;
    i.count = count;
    return i;
}

// Starts from zero and adds up the rows, so it has to run after the last ingredient has been
// appended.
void sumUp(MixResult &r)
{
    r.totalMl = 0.0;
    r.totalG = 0.0;
    for (const Ingredient &i : r.ingredients) {
        r.totalMl += i.ml;
        r.totalG += i.g;
    }
}

// A field's problem, its sentence read from the language file.
Problem problem(Field field, const QString &key, int index = -1)
{
    return Problem{field, index, text(key)};
}

// A base has no volume of its own: only its strength and carrier are checked.
void checkBase(const Nicotine &n, QList<Problem> &out)
{
    if (!within(n.strength, 0.0, MaxStrength))
        out << problem(Field::BaseStrength, QStringLiteral("mix_err_base_strength"));
    if (!validRatio(n.carrier))
        out << problem(Field::BaseRatio, QStringLiteral("mix_err_base_ratio"));
}

// The volume must be above 0 because mix() and shakeAndVape() divide by it. A strength of 0 is
// accepted here, so the calculations have to deal with it themselves.
void checkBooster(const Nicotine &n, QList<Problem> &out)
{
    if (!within(n.ml, Eps, MaxVolume))
        out << problem(Field::BoosterMl, QStringLiteral("mix_err_booster_ml"));
    if (!within(n.strength, 0.0, MaxStrength))
        out << problem(Field::BoosterStrength, QStringLiteral("mix_err_booster_strength"));
    if (!validRatio(n.carrier))
        out << problem(Field::BoosterRatio, QStringLiteral("mix_err_booster_ratio"));
}

// A volume above 0 and at most 10 000 ml; `keys` names the two sentences: out of range, then 0.
bool checkVolume(double v, Field field, const char *rangeKey, const char *zeroKey, QList<Problem> &out)
{
    // A negative value, one above the maximum or a NaN gets the range sentence, and exactly 0 gets
    // its own. The result tells the caller whether the volume can be used in further comparisons.
    if (!within(v, 0.0, MaxVolume)) {
        out << problem(field, QString::fromLatin1(rangeKey));
        return false;
    }
    if (v <= 0.0) {
        out << problem(field, QString::fromLatin1(zeroKey));
        return false;
    }
    return true;
}

void checkDrops(double d, QList<Problem> &out)
{
    if (!within(d, Eps, MaxDrops))
        out << problem(Field::Drops, QStringLiteral("mix_err_drops"));
}

// The order in which problems() appends its entries therefore decides which message check()
// returns.
QString firstMessage(const QList<Problem> &found)
{
    return found.isEmpty() ? QString() : found.first().message;
}

} // namespace

// Messages are resolved when a result is built, so results already returned keep their old wording
// after a change.
void setTextLookup(TextLookup l)
{
    lookup() = std::move(l);
}

// A lookup that is set answers alone: there is no second try in the built-in table for a key it
// lacks.
QString text(const QString &key)
{
    if (const TextLookup &l = lookup())
        return l(key);
    return builtInText(key);
}

QString builtInText(const QString &key)
{
    return builtInTable().value(key, key);
}

// These names are fixed and do not pass through text(), so a change of language file leaves them
// as they are.
QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::Base:
        return QStringLiteral("base");
    case Kind::Booster:
        return QStringLiteral("booster");
    case Kind::Shortfill:
        return QStringLiteral("shortfill");
    case Kind::Flavour:
        return QStringLiteral("flavour");
    case Kind::Diluent:
        return QStringLiteral("diluent");
    case Kind::Pg:
        return QStringLiteral("pg");
    case Kind::Vg:
        return QStringLiteral("vg");
    }
    return {};
}

// Each extra argument matters to one kind only: flavourNumber to a flavouring, diluent to a
// diluent. The booster's number comes from the row's own count.
QString ingredientLabel(const Ingredient &ingredient, int flavourNumber, Diluent diluent)
{
    switch (ingredient.kind) {
    case Kind::Base:
        return text(QStringLiteral("mix_row_base"));
    case Kind::Booster:
        return text(QStringLiteral("mix_row_booster")).arg(ingredient.count);
    case Kind::Shortfill:
        return text(QStringLiteral("mix_row_shortfill"));
    case Kind::Flavour:
        return text(QStringLiteral("mix_row_flavour")).arg(flavourNumber);
    case Kind::Diluent:
        return text(diluent == Diluent::Alcohol ? QStringLiteral("mix_row_diluent_alcohol")
                                                : QStringLiteral("mix_row_diluent_water"));
    case Kind::Pg:
        return text(QStringLiteral("mix_row_pg"));
    case Kind::Vg:
        return text(QStringLiteral("mix_row_vg"));
    }
    return {};
}

QString formatNumber(double value, int decimals, bool trim)
{
    QLocale fr(QLocale::French, QLocale::France);
    // Without group separators the result stays readable by parseNumber(), which refuses spaces;
    // formatRatio() reads its own output back that way.
    fr.setNumberOptions(QLocale::OmitGroupSeparator);
    // Rounded here, a tie going up: 59.675 is stored as 59.67499... and would print 59,67.
    const double scale = std::pow(10.0, decimals);
    const double scaled = std::abs(value) * scale;
    // The small addition grows with the value, so it still counts on large numbers. With two
    // decimals 59.675 scales to just under 5967.5, the sum passes 5968, and floor gives 59.68.
    // Working on the absolute value and restoring the sign makes negative ties round away from
    // zero.
    value = std::copysign(std::floor(scaled + 0.5 + 1e-9 * std::max(1.0, scaled)) / scale, value);
    // -0 would print as "-0".
    if (value == 0.0)
        value = 0.0;
    QString s = fr.toString(value, 'f', decimals);
    // The test for a comma protects whole numbers: stripping zeros from "100" would leave "1".
    if (trim && s.contains(QLatin1Char(','))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char(',')))
            s.chop(1);
    }
    return s;
}

QString formatRatio(double pg)
{
    // The VG share is what the shown PG share leaves, so that the two shown always make 100
    // (57.65 gives 57,7/42,3, not 57,7/42,4).
    const QString shown = formatNumber(pg, 1);
    // Starts at the unrounded share, which is what remains if parseNumber() fails, since that
    // leaves its output untouched.
    double rounded = pg;
    parseNumber(shown, &rounded);
    return shown + QLatin1Char('/') + formatNumber(100.0 - rounded, 1);
}

int roundHalfUp(double x)
{
    // The tolerance lets a tie stored just below the half still go up: 1.5 gives 2 even if it
    // arrives as 1.4999999999.
    return static_cast<int>(std::floor(x + 0.5 + Eps));
}

bool parseNumber(const QString &text, double *value)
{
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    if (t.isEmpty())
        return false;
    // Only digits, one mark and a sign: toDouble alone would take "inf", "nan" and exponents.
    for (QChar c : t) {
        if (!c.isDigit() && c != QLatin1Char('.') && c != QLatin1Char('-') && c != QLatin1Char('+'))
            return false;
    }
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

// Works on a local Ratio and copies it out at the end, so the caller's value is unchanged when the
// second share turns out unreadable. A lone share of 120 gives 120/-20 here; parseRatio() is what
// refuses it.
bool readShares(const QString &text, Ratio *ratio)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('/'));
    Ratio r;
    if (parts.size() == 1) {
        if (!parseNumber(parts[0], &r.pg))
            return false;
        r.vg = 100.0 - r.pg;
    } else if (parts.size() != 2 || !parseNumber(parts[0], &r.pg) || !parseNumber(parts[1], &r.vg)) {
        return false;
    }
    *ratio = r;
    return true;
}

bool parseRatio(const QString &text, Ratio *ratio)
{
    Ratio r;
    if (!readShares(text, &r) || !validRatio(r))
        return false;
    *ratio = r;
    return true;
}

// Collects the faults instead of stopping at the first, so several fields can be marked at once.
QList<Problem> problems(const MixInput &in)
{
    QList<Problem> out;
    checkVolume(in.volume, Field::Volume, "mix_err_volume_range", "mix_err_volume_zero", out);
    const bool strengthOk = within(in.strength, 0.0, MaxStrength);
    if (!strengthOk)
        out << problem(Field::Strength, QStringLiteral("mix_err_strength"));
    if (!validRatio(in.ratio))
        out << problem(Field::Ratio, QStringLiteral("mix_err_ratio"));
    // mix() would otherwise silently prefer the booster, as its choice of source tests that first.
    if (in.hasBase && in.hasBooster)
        out << problem(Field::Source, QStringLiteral("mix_err_both_sources"));
    // A missing source is reported only when the strength itself is valid, so that a bad strength
    // does not raise two problems. A mix at 0 mg/ml needs no source.
    if (strengthOk && in.strength > 0.0 && !in.hasBase && !in.hasBooster)
        out << problem(Field::Source, QStringLiteral("mix_err_no_source"));
    if (in.hasBase)
        checkBase(in.base, out);
    if (in.hasBooster)
        checkBooster(in.booster, out);
    // The index counts from 0 for the program, while the sentence shows k + 1.
    for (qsizetype k = 0; k < in.flavours.size(); ++k) {
        const Flavour &f = in.flavours[k];
        const int index = int(k);
        if (!within(f.percent, 0.0, 100.0))
            out << Problem{Field::FlavourPercent, index, text(QStringLiteral("mix_err_flavour_percent")).arg(k + 1)};
        if (!validRatio(f.carrier))
            out << Problem{Field::FlavourRatio, index, text(QStringLiteral("mix_err_flavour_ratio")).arg(k + 1)};
        if (f.hasDensity && !within(f.density, Eps, MaxDensity))
            out << Problem{Field::FlavourDensity, index, text(QStringLiteral("mix_err_flavour_density")).arg(k + 1)};
    }
    if (!within(in.diluentPercent, 0.0, 100.0))
        out << problem(Field::DiluentPercent, QStringLiteral("mix_err_diluent"));
    checkDrops(in.dropsPerMl, out);
    return out;
}

QList<Problem> problems(const ShortfillInput &in)
{
    QList<Problem> out;
    const bool volumeOk = checkVolume(in.volume, Field::ShortfillVolume, "mix_err_shortfill_range",
                                      "mix_err_shortfill_zero", out);
    const bool bottleOk = checkVolume(in.bottle, Field::Bottle, "mix_err_bottle_range", "mix_err_bottle_zero", out);
    // Compared only when both volumes are valid. A bottle exactly as large as its contents passes,
    // and shakeAndVape() then finds room for 0 boosters.
    if (volumeOk && bottleOk && in.bottle < in.volume)
        out << problem(Field::Bottle, QStringLiteral("mix_err_bottle_small"));
    if (!validRatio(in.carrier))
        out << problem(Field::ShortfillRatio, QStringLiteral("mix_err_shortfill_ratio"));
    checkBooster(in.booster, out);
    if (!within(in.strength, 0.0, MaxStrength))
        out << problem(Field::Strength, QStringLiteral("mix_err_strength"));
    checkDrops(in.dropsPerMl, out);
    return out;
}

QList<Problem> problems(const FixInput &in)
{
    QList<Problem> out;
    checkVolume(in.volume, Field::FixVolume, "mix_err_fix_volume_range", "mix_err_fix_volume_zero", out);
    if (!within(in.strength, 0.0, MaxStrength))
        out << problem(Field::FixStrength, QStringLiteral("mix_err_fix_strength"));
    if (!validRatio(in.carrier))
        out << problem(Field::FixRatio, QStringLiteral("mix_err_fix_ratio"));
    if (!within(in.wantedStrength, 0.0, MaxStrength))
        out << problem(Field::Strength, QStringLiteral("mix_err_strength"));
    if (!validRatio(in.wanted))
        out << problem(Field::Ratio, QStringLiteral("mix_err_ratio"));
    // The base is optional for a correction: without one, fixBottle() tries with PG and VG alone.
    if (in.hasBase)
        checkBase(in.base, out);
    checkDrops(in.dropsPerMl, out);
    return out;
}

QString check(const MixInput &in)
{
    return firstMessage(problems(in));
}

QString check(const ShortfillInput &in)
{
    return firstMessage(problems(in));
}

QString check(const FixInput &in)
{
    return firstMessage(problems(in));
}

// The finished volume is fixed, so each ingredient takes its place out of V. The order matters:
// diluent and flavourings first, then the nicotine source in the room left, then PG and VG to
// reach the ratio.
MixResult mix(const MixInput &in)
{
    MixResult r;
    r.message = check(in);
    if (!r.message.isEmpty())
        return r;

    const double V = in.volume;
    double flavourPercent = 0.0;
    for (const Flavour &f : in.flavours)
        flavourPercent += f.percent;
    // Each share is at most 100 on its own, but 60 % and 50 % together are not possible. No recipe
    // can be proposed, so the result has only a message.
    if (flavourPercent + in.diluentPercent > 100.0 + Eps) {
        r.message = text(QStringLiteral("mix_infeasible_shares"))
                        .arg(formatNumber(flavourPercent + in.diluentPercent, 1));
        return r;
    }

    // The diluent takes its share of the total first and stays outside the ratio; the flavourings
    // count at their carriers' ratio.
    const double diluentMl = V * in.diluentPercent / 100.0;
    // The ratio applies to this volume, not to V: with 100 ml and 5 % of diluent, 50/50 means 47.5
    // ml of each.
    const double pgvgMl = std::max(0.0, V - diluentMl);
    double flavourMl = 0.0;
    double broughtPg = 0.0;
    double broughtVg = 0.0;
    for (const Flavour &f : in.flavours) {
        const double ml = V * f.percent / 100.0;
        flavourMl += ml;
        broughtPg += ml * f.carrier.pg / 100.0;
        broughtVg += ml * f.carrier.vg / 100.0;
    }
    const double left = std::max(0.0, V - diluentMl - flavourMl);

    // The nicotine source, at its carrier's ratio for its whole volume.
    const bool hasSource = in.hasBase || in.hasBooster;
    // With neither source this refers to the default base, so its values may only be used behind
    // hasSource.
    const Nicotine &source = in.hasBooster ? in.booster : in.base;
    double sourceMl = 0.0;
    int count = -1;
    bool strengthFails = false;
    if (in.hasBooster) {
        // Boosters are whole shots: 100 ml at 3 mg/ml needs 300 mg, and shots of 10 ml at 20 mg/ml
        // bring 200 mg each, so 1.5 becomes 2 and the mix comes out at 4 mg/ml. That rounding does
        // not make the mix infeasible.
        const double need = in.strength * V / (source.ml * source.strength);
        count = source.strength > 0.0 ? roundHalfUp(need) : 0;
        const int fits = static_cast<int>(std::floor(left / source.ml + Eps));
        // Falls back to as many whole shots as fit, or to none when the shots hold no nicotine and
        // some is wanted.
        if (count > fits || (in.strength > 0.0 && source.strength <= 0.0)) {
            strengthFails = true;
            count = source.strength > 0.0 ? fits : 0;
        }
        sourceMl = count * source.ml;
    } else if (in.hasBase && in.strength > 0.0) {
        if (source.strength <= 0.0) {
            strengthFails = true;
        } else {
            // Nicotine wanted over nicotine per millilitre: 300 mg from a 20 mg/ml base takes 15
            // ml.
            sourceMl = in.strength * V / source.strength;
            if (sourceMl > left + Eps * std::max(1.0, V)) {
                strengthFails = true;
                sourceMl = left;
            }
        }
    }
    // A base volume can exceed the room by the tolerance accepted above; cutting it keeps the
    // total at V.
    sourceMl = std::min(sourceMl, left);
    if (hasSource) {
        broughtPg += sourceMl * source.carrier.pg / 100.0;
        broughtVg += sourceMl * source.carrier.vg / 100.0;
    }
    const double strength = hasSource ? sourceMl * source.strength / V : 0.0;

    // What the base and flavourings bring bounds the PG share; PG and VG complete the rest.
    bool pgTooLow = false;
    bool pgTooHigh = false;
    double pgShare = in.ratio.pg;
    double addPg = 0.0;
    double addVg = 0.0;
    if (pgvgMl > Eps) {
        // With 100 ml, 10 ml of pure PG flavouring and 20 ml of a 50/50 source, 20 ml of PG and 10
        // ml of VG are already in, so the PG share can only lie between 20 and 90. A wish for 10
        // is moved to 20, and no PG is added.
        const double pgMin = broughtPg / pgvgMl * 100.0;
        const double pgMax = 100.0 - broughtVg / pgvgMl * 100.0;
        if (pgShare < pgMin - 1e-7) {
            pgTooLow = true;
            pgShare = pgMin;
        } else if (pgShare > pgMax + 1e-7) {
            pgTooHigh = true;
            pgShare = pgMax;
        }
        addPg = std::max(0.0, pgShare / 100.0 * pgvgMl - broughtPg);
        addVg = std::max(0.0, (100.0 - pgShare) / 100.0 * pgvgMl - broughtVg);
    }

    // A chosen source gets its row even at 0 ml, as PG and VG do below, whereas the diluent is
    // listed only above 0 %.
    if (hasSource) {
        if (in.hasBooster)
            r.ingredients << make(Kind::Booster, sourceMl,
                                  count * nicotineWeight(source.ml, source.strength, source.carrier), in.dropsPerMl, V,
                                  count);
        else
            r.ingredients << make(Kind::Base, sourceMl, nicotineWeight(sourceMl, source.strength, source.carrier),
                                  in.dropsPerMl, V);
    }
    for (const Flavour &f : in.flavours) {
        const double ml = V * f.percent / 100.0;
        r.ingredients << make(Kind::Flavour, ml, ml * flavourDensity(f), in.dropsPerMl, V);
    }
    if (in.diluentPercent > 0.0) {
        const double density = in.diluent == Diluent::Alcohol ? DensityEthanol : DensityWater;
        r.ingredients << make(Kind::Diluent, diluentMl, diluentMl * density, in.dropsPerMl, V);
    }
    r.ingredients << make(Kind::Pg, addPg, addPg * DensityPg, in.dropsPerMl, V);
    r.ingredients << make(Kind::Vg, addVg, addVg * DensityVg, in.dropsPerMl, V);
    sumUp(r);

    r.strength = strength;
    // When the diluent fills the whole volume there is no PG or VG to share out, and both shares
    // stay 0.
    if (pgvgMl > Eps) {
        r.pg = (broughtPg + addPg) / pgvgMl * 100.0;
        r.vg = (broughtVg + addVg) / pgvgMl * 100.0;
    }
    r.feasible = !strengthFails && !pgTooLow && !pgTooHigh;
    if (r.feasible)
        return r;

    // The volumes were already limited to what is possible, so the recipe just built is itself the
    // proposal.
    r.hasNearest = true;
    r.nearestStrength = r.strength;
    r.nearestPg = r.pg;
    r.nearestVg = r.vg;
    if (strengthFails) {
        // One sentence for the strength, which also names the ratio when that moves too.
        const bool ratioToo = pgTooLow || pgTooHigh;
        if (in.hasBooster)
            r.message = text(ratioToo ? QStringLiteral("mix_infeasible_boosters_ratio")
                                      : QStringLiteral("mix_infeasible_boosters"))
                            .arg(formatNumber(strength, 2))
                            .arg(count);
        else
            r.message = text(ratioToo ? QStringLiteral("mix_infeasible_base_ratio")
                                      : QStringLiteral("mix_infeasible_base"))
                            .arg(formatNumber(in.strength, 2), formatNumber(strength, 2));
        // arg() fills the lowest-numbered marker left, so the ratio must come after the two values
        // above.
        if (ratioToo)
            r.message = r.message.arg(formatRatio(r.pg));
    } else if (pgTooLow) {
        r.message = text(QStringLiteral("mix_infeasible_pg_low"))
                        .arg(formatNumber(in.ratio.pg, 1), formatNumber(r.pg, 1));
    } else {
        r.message = text(QStringLiteral("mix_infeasible_pg_high"))
                        .arg(formatNumber(in.ratio.pg, 1), formatNumber(r.pg, 1));
    }
    return r;
}

MixResult shakeAndVape(const ShortfillInput &in)
{
    MixResult r;
    r.message = check(in);
    if (!r.message.isEmpty())
        return r;

    const Nicotine &b = in.booster;
    // Unlike in mix(), shots add to the volume, so each one also dilutes: 50 ml with one 10 ml
    // shot at 20 mg/ml gives 200 / 60, about 3.33 mg/ml.
    const auto strengthAt = [&](int n) { return n * b.ml * b.strength / (in.volume + n * b.ml); };
    const int fits = static_cast<int>(std::floor((in.bottle - in.volume) / b.ml + Eps));

    // The strength rises with the count, so the nearest count is one of the two around the exact need.
    int count = 0;
    bool reachable = true;
    if (in.strength > 0.0) {
        // Any number of shots stays below the booster's own strength. This test also keeps the
        // divisor below above zero.
        if (in.strength >= b.strength) {
            reachable = false;
            count = fits;
        } else {
            // Solves strengthAt(n) = wanted for n. For 50 ml at 3 mg/ml with those shots: 150 /
            // 170, about 0.88. No shot misses by 3 and one by about 0.33, so the count is 1; a tie
            // takes the larger count.
            const double exact = in.strength * in.volume / (b.ml * (b.strength - in.strength));
            const int lo = static_cast<int>(std::floor(exact + Eps));
            const double below = in.strength - strengthAt(lo);
            const double above = strengthAt(lo + 1) - in.strength;
            count = above <= below + Eps ? lo + 1 : lo;
        }
    }
    // Has to be noted before the count is cut to what the bottle holds, or a full bottle would
    // pass as a success.
    const bool fitsAll = count <= fits;
    count = std::min(count, fits);

    const double total = in.volume + count * b.ml;
    r.ingredients << make(Kind::Shortfill, in.volume, in.volume * carrierDensity(in.carrier), in.dropsPerMl, total);
    r.ingredients << make(Kind::Booster, count * b.ml, count * nicotineWeight(b.ml, b.strength, b.carrier),
                          in.dropsPerMl, total, count);
    sumUp(r);
    r.strength = strengthAt(count);
    r.pg = (in.volume * in.carrier.pg + count * b.ml * b.carrier.pg) / total;
    r.vg = (in.volume * in.carrier.vg + count * b.ml * b.carrier.vg) / total;
    r.feasible = reachable && fitsAll;
    if (r.feasible)
        return r;

    r.hasNearest = true;
    r.nearestStrength = r.strength;
    r.nearestPg = r.pg;
    r.nearestVg = r.vg;
    if (!reachable)
        r.message = text(QStringLiteral("mix_shortfill_unreachable"))
                        .arg(formatNumber(b.strength, 2), formatNumber(in.strength, 2), formatNumber(r.strength, 2))
                        .arg(count);
    else
        r.message = text(QStringLiteral("mix_shortfill_full"))
                        .arg(formatNumber(in.bottle, 1))
                        .arg(count)
                        .arg(formatNumber(r.strength, 2));
    return r;
}

MixResult fixBottle(const FixInput &in)
{
    MixResult r;
    r.message = check(in);
    if (!r.message.isEmpty())
        return r;

    // Everything is linear in the final volume V: the base x(V) = ax·V + bx follows from the nicotine,
    // PG and VG from the ratio; each must be ≥ 0, and the least V meeting all of them is the answer.
    const double Vb = in.volume;
    const double s = in.wantedStrength;
    const double p = in.wanted.pg / 100.0;
    const double q = in.wanted.vg / 100.0;
    // A base without nicotine cannot correct the strength and would be a divisor of 0, so it is
    // treated as absent.
    const bool useBase = in.hasBase && in.base.strength > 0.0;
    const double bp = useBase ? in.base.carrier.pg / 100.0 : 0.0;
    const double bv = useBase ? in.base.carrier.vg / 100.0 : 0.0;
    const double nicotine = in.strength * Vb; // mg already in the bottle
    double ax = 0.0;
    double bx = 0.0;
    struct Bound
    {
        double a;
        double c; // a·V + c ≥ 0
    };
    QList<Bound> bounds{{1.0, -Vb}};
    if (useBase) {
        // Take 100 ml at 3 mg/ml in 50/50, wanted at 6 with a 20 mg/ml base in 50/50: ax = 0.3 and
        // bx = -15. The PG and VG bounds then ask for V of about 121.4 ml, of which about 21.4 ml
        // is base.
        ax = s / in.base.strength;
        bx = -nicotine / in.base.strength;
        bounds << Bound{ax, bx};
    } else if (s > 0.0) {
        // Without a base only PG and VG dilute it: the volume is fixed by the nicotine.
        const double v0 = nicotine / s;
        // Two opposite bounds pin V to one value: 100 ml at 6 mg/ml brought to 3 needs 200 ml.
        // Going from 3 to 6 would need 50 ml, which contradicts the bound that nothing is taken
        // out.
        bounds << Bound{1.0, -v0} << Bound{-1.0, v0};
    } else if (nicotine > 0.0) {
        // A bound that no volume can meet: dilution never brings existing nicotine down to 0.
        bounds << Bound{0.0, -1.0};
    }
    // PG still to add, as a function of V: the share wanted, less what the bottle holds and what
    // the base brings. The next line does the same for VG.
    bounds << Bound{p - bp * ax, -Vb * in.carrier.pg / 100.0 - bp * bx};
    bounds << Bound{q - bv * ax, -Vb * in.carrier.vg / 100.0 - bv * bx};

    const double tol = Eps * std::max(1.0, Vb);
    double lo = Vb;
    double hi = std::numeric_limits<double>::infinity();
    bool possible = true;
    for (const Bound &b : std::as_const(bounds)) {
        // A bound that barely depends on V holds for all volumes or for none, and dividing by its
        // slope would be meaningless. The others give a lower limit when the slope is positive and
        // an upper one when it is negative.
        if (std::abs(b.a) < 1e-12) {
            if (b.c < -tol)
                possible = false;
        } else if (b.a > 0.0) {
            lo = std::max(lo, -b.c / b.a);
        } else {
            hi = std::min(hi, -b.c / b.a);
        }
    }
    // The tolerance matters when V is pinned, where rounding may put the lower limit just above
    // the upper one. Beyond 1 000 000 ml the answer counts as impossible. No recipe or nearest
    // values are given here.
    if (!possible || lo > hi + tol || !std::isfinite(lo) || lo > MaxVolume * 100.0) {
        r.message = text(QStringLiteral("mix_fix_impossible"));
        return r;
    }

    const double V = lo;
    const double x = useBase ? std::max(0.0, ax * V + bx) : 0.0;
    const double y = std::max(0.0, p * V - Vb * in.carrier.pg / 100.0 - bp * x);
    const double z = std::max(0.0, q * V - Vb * in.carrier.vg / 100.0 - bv * x);
    // Tests hasBase rather than useBase, so a base of strength 0 is still listed, with 0 ml.
    if (in.hasBase)
        r.ingredients << make(Kind::Base, x, nicotineWeight(x, in.base.strength, in.base.carrier), in.dropsPerMl, V);
    r.ingredients << make(Kind::Pg, y, y * DensityPg, in.dropsPerMl, V);
    r.ingredients << make(Kind::Vg, z, z * DensityVg, in.dropsPerMl, V);
    sumUp(r);
    // The rows hold only what is added, so totalMl is the addition and finalMl the whole bottle.
    // Their percentages are relative to the final volume and do not reach 100.
    r.finalMl = V;
    r.strength = (nicotine + x * (useBase ? in.base.strength : 0.0)) / V;
    r.pg = (Vb * in.carrier.pg / 100.0 + bp * x + y) / V * 100.0;
    r.vg = (Vb * in.carrier.vg / 100.0 + bv * x + z) / V * 100.0;
    r.feasible = true;
    return r;
}

} // namespace Mix
