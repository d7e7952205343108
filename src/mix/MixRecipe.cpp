#include "MixRecipe.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Mix {

namespace {

// Volumes are compared with a small tolerance so that a recipe that fits exactly (85 ml left, 85 ml
// of base) is not refused over a rounding of the last bit.
constexpr double Eps = 1e-9;

bool within(double x, double lo, double hi)
{
    // Written so that a NaN fails.
    return x >= lo && x <= hi;
}

bool validRatio(const Ratio &r)
{
    return within(r.pg, 0.0, 100.0) && within(r.vg, 0.0, 100.0) && std::abs(r.pg + r.vg - 100.0) < 1e-6;
}

double carrierDensity(const Ratio &r)
{
    return r.pg / 100.0 * DensityPg + r.vg / 100.0 * DensityVg;
}

// Nicotine (strength × volume, in mg) plus the carrier for the rest of the volume.
double nicotineWeight(double ml, double strength, const Ratio &carrier)
{
    const double nicotineG = strength * ml / 1000.0;
    const double carrierMl = std::max(0.0, ml - nicotineG / DensityNicotine);
    return nicotineG + carrierMl * carrierDensity(carrier);
}

double flavourDensity(const Flavour &f)
{
    return f.hasDensity ? f.density : carrierDensity(f.carrier);
}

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

void sumUp(MixResult &r)
{
    r.totalMl = 0.0;
    r.totalG = 0.0;
    for (const Ingredient &i : r.ingredients) {
        r.totalMl += i.ml;
        r.totalG += i.g;
    }
}

QString ratioText(double pg)
{
    return formatNumber(pg, 1) + QLatin1Char('/') + formatNumber(100.0 - pg, 1);
}

QString checkNicotine(const Nicotine &n, const QString &what)
{
    if (!within(n.ml, Eps, MaxVolume))
        return QStringLiteral("Le volume %1 doit être compris entre 0 et 10 000 ml (0 exclu).").arg(what);
    if (!within(n.strength, 0.0, MaxStrength))
        return QStringLiteral("La force %1 doit être comprise entre 0 et 1 000 mg/ml.").arg(what);
    if (!validRatio(n.carrier))
        return QStringLiteral("Le ratio PG/VG %1 doit faire 100 au total, chaque part entre 0 et 100.").arg(what);
    return {};
}

QString checkVolume(double v, const QString &what)
{
    if (!within(v, 0.0, MaxVolume))
        return QStringLiteral("%1 doit être compris entre 0 et 10 000 ml.").arg(what);
    if (v <= 0.0)
        return QStringLiteral("%1 doit être supérieur à 0 ml.").arg(what);
    return {};
}

QString checkDrops(double d)
{
    if (!within(d, Eps, MaxDrops))
        return QStringLiteral("Le nombre de gouttes par millilitre doit être compris entre 0 et 1 000 (0 exclu).");
    return {};
}

} // namespace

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

QString formatNumber(double value, int decimals, bool trim)
{
    QLocale fr(QLocale::French, QLocale::France);
    fr.setNumberOptions(QLocale::OmitGroupSeparator);
    // Rounded here, a tie going up: 59.675 is stored as 59.67499... and would print 59,67.
    const double scale = std::pow(10.0, decimals);
    const double scaled = std::abs(value) * scale;
    value = std::copysign(std::floor(scaled + 0.5 + 1e-9 * std::max(1.0, scaled)) / scale, value);
    // -0 would print as "-0".
    if (value == 0.0)
        value = 0.0;
    QString s = fr.toString(value, 'f', decimals);
    if (trim && s.contains(QLatin1Char(','))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char(',')))
            s.chop(1);
    }
    return s;
}

int roundHalfUp(double x)
{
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

bool parseRatio(const QString &text, Ratio *ratio)
{
    const QStringList parts = text.split(QLatin1Char('/'));
    if (parts.size() != 2)
        return false;
    Ratio r;
    if (!parseNumber(parts[0], &r.pg) || !parseNumber(parts[1], &r.vg) || !validRatio(r))
        return false;
    *ratio = r;
    return true;
}

QString check(const MixInput &in)
{
    QString m = checkVolume(in.volume, QStringLiteral("Le volume à préparer"));
    if (!m.isEmpty())
        return m;
    if (!within(in.strength, 0.0, MaxStrength))
        return QStringLiteral("La force voulue doit être comprise entre 0 et 1 000 mg/ml.");
    if (!validRatio(in.ratio))
        return QStringLiteral("Le ratio PG/VG voulu doit faire 100 au total, chaque part entre 0 et 100.");
    if (in.hasBase && in.hasBooster)
        return QStringLiteral("Choisissez une base nicotinée ou des boosters, pas les deux.");
    if (in.strength > 0.0 && !in.hasBase && !in.hasBooster)
        return QStringLiteral("Indiquez une base nicotinée ou des boosters pour atteindre une force.");
    if (in.hasBase) {
        Nicotine n = in.base;
        n.ml = 1.0; // a base has no volume of its own
        m = checkNicotine(n, QStringLiteral("de la base"));
        if (!m.isEmpty())
            return m;
    }
    if (in.hasBooster) {
        m = checkNicotine(in.booster, QStringLiteral("d'un booster"));
        if (!m.isEmpty())
            return m;
    }
    for (qsizetype k = 0; k < in.flavours.size(); ++k) {
        const Flavour &f = in.flavours[k];
        if (!within(f.percent, 0.0, 100.0))
            return QStringLiteral("Le pourcentage de l'arôme %1 doit être compris entre 0 et 100 %.").arg(k + 1);
        if (!validRatio(f.carrier))
            return QStringLiteral("Le ratio PG/VG de l'arôme %1 doit faire 100 au total, chaque part entre 0 et 100.")
                .arg(k + 1);
        if (f.hasDensity && !within(f.density, Eps, MaxDensity))
            return QStringLiteral("La densité de l'arôme %1 doit être comprise entre 0 et 10 g/ml (0 exclu).")
                .arg(k + 1);
    }
    if (!within(in.diluentPercent, 0.0, 100.0))
        return QStringLiteral("Le pourcentage de diluant doit être compris entre 0 et 100 %.");
    return checkDrops(in.dropsPerMl);
}

QString check(const ShortfillInput &in)
{
    QString m = checkVolume(in.volume, QStringLiteral("Le volume de la base sans nicotine"));
    if (!m.isEmpty())
        return m;
    m = checkVolume(in.bottle, QStringLiteral("La contenance du flacon"));
    if (!m.isEmpty())
        return m;
    if (in.bottle < in.volume)
        return QStringLiteral("La contenance du flacon doit être au moins le volume de la base sans nicotine.");
    if (!validRatio(in.carrier))
        return QStringLiteral(
            "Le ratio PG/VG de la base sans nicotine doit faire 100 au total, chaque part entre 0 et 100.");
    m = checkNicotine(in.booster, QStringLiteral("d'un booster"));
    if (!m.isEmpty())
        return m;
    if (!within(in.strength, 0.0, MaxStrength))
        return QStringLiteral("La force voulue doit être comprise entre 0 et 1 000 mg/ml.");
    return checkDrops(in.dropsPerMl);
}

QString check(const FixInput &in)
{
    QString m = checkVolume(in.volume, QStringLiteral("Le volume du flacon"));
    if (!m.isEmpty())
        return m;
    if (!within(in.strength, 0.0, MaxStrength))
        return QStringLiteral("La force du flacon doit être comprise entre 0 et 1 000 mg/ml.");
    if (!validRatio(in.carrier))
        return QStringLiteral("Le ratio PG/VG du flacon doit faire 100 au total, chaque part entre 0 et 100.");
    if (!within(in.wantedStrength, 0.0, MaxStrength))
        return QStringLiteral("La force voulue doit être comprise entre 0 et 1 000 mg/ml.");
    if (!validRatio(in.wanted))
        return QStringLiteral("Le ratio PG/VG voulu doit faire 100 au total, chaque part entre 0 et 100.");
    if (in.hasBase) {
        Nicotine n = in.base;
        n.ml = 1.0;
        m = checkNicotine(n, QStringLiteral("de la base"));
        if (!m.isEmpty())
            return m;
    }
    return checkDrops(in.dropsPerMl);
}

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
    if (flavourPercent + in.diluentPercent > 100.0 + Eps) {
        r.message = QStringLiteral("Les arômes et le diluant font %1 % du volume, plus de 100 % : aucune recette ne "
                                   "peut être faite ainsi.")
                        .arg(formatNumber(flavourPercent + in.diluentPercent, 1));
        return r;
    }

    // The diluent takes its share of the total first and stays outside the ratio; the flavourings
    // count at their carriers' ratio.
    const double diluentMl = V * in.diluentPercent / 100.0;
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
    const Nicotine &source = in.hasBooster ? in.booster : in.base;
    double sourceMl = 0.0;
    int count = -1;
    bool strengthFails = false;
    if (in.hasBooster) {
        const double need = in.strength * V / (source.ml * source.strength);
        count = source.strength > 0.0 ? roundHalfUp(need) : 0;
        const int fits = static_cast<int>(std::floor(left / source.ml + Eps));
        if (count > fits || (in.strength > 0.0 && source.strength <= 0.0)) {
            strengthFails = true;
            count = source.strength > 0.0 ? fits : 0;
        }
        sourceMl = count * source.ml;
    } else if (in.hasBase && in.strength > 0.0) {
        if (source.strength <= 0.0) {
            strengthFails = true;
        } else {
            sourceMl = in.strength * V / source.strength;
            if (sourceMl > left + Eps * std::max(1.0, V)) {
                strengthFails = true;
                sourceMl = left;
            }
        }
    }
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
    if (pgvgMl > Eps) {
        r.pg = (broughtPg + addPg) / pgvgMl * 100.0;
        r.vg = (broughtVg + addVg) / pgvgMl * 100.0;
    }
    r.feasible = !strengthFails && !pgTooLow && !pgTooHigh;
    if (r.feasible)
        return r;

    r.hasNearest = true;
    r.nearestStrength = r.strength;
    r.nearestPg = r.pg;
    r.nearestVg = r.vg;
    if (strengthFails) {
        if (in.hasBooster)
            r.message = QStringLiteral(
                            "Les boosters nécessaires ne tiennent pas dans le volume laissé par les arômes et "
                            "le diluant : %1 mg/ml au plus, avec %2 booster(s)")
                            .arg(formatNumber(strength, 2))
                            .arg(count);
        else
            r.message = QStringLiteral("La base est trop faible pour %1 mg/ml dans le volume laissé par les arômes et "
                                       "le diluant : %2 mg/ml au plus")
                            .arg(formatNumber(in.strength, 2), formatNumber(strength, 2));
        if (pgTooLow || pgTooHigh)
            r.message += QStringLiteral(", et à cette force le ratio le plus proche est %1.").arg(ratioText(r.pg));
        else
            r.message += QLatin1Char('.');
    } else if (pgTooLow) {
        r.message = QStringLiteral("Le taux de PG voulu (%1 %) est inférieur à ce qu'apportent déjà la base et les "
                                   "arômes : %2 % de PG au moins.")
                        .arg(formatNumber(in.ratio.pg, 1), formatNumber(r.pg, 1));
    } else {
        r.message = QStringLiteral("Le taux de PG voulu (%1 %) dépasse ce que permet le VG de la base et des arômes : "
                                   "%2 % de PG au plus.")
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
    const auto strengthAt = [&](int n) { return n * b.ml * b.strength / (in.volume + n * b.ml); };
    const int fits = static_cast<int>(std::floor((in.bottle - in.volume) / b.ml + Eps));

    // The strength rises with the count, so the nearest count is one of the two around the exact need.
    int count = 0;
    bool reachable = true;
    if (in.strength > 0.0) {
        if (in.strength >= b.strength) {
            reachable = false;
            count = fits;
        } else {
            const double exact = in.strength * in.volume / (b.ml * (b.strength - in.strength));
            const int lo = static_cast<int>(std::floor(exact + Eps));
            const double below = in.strength - strengthAt(lo);
            const double above = strengthAt(lo + 1) - in.strength;
            count = above <= below + Eps ? lo + 1 : lo;
        }
    }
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
        r.message = QStringLiteral(
                        "Des boosters à %1 mg/ml ne peuvent pas atteindre %2 mg/ml : %3 mg/ml au plus dans ce "
                        "flacon, avec %4 booster(s).")
                        .arg(formatNumber(b.strength, 2), formatNumber(in.strength, 2), formatNumber(r.strength, 2))
                        .arg(count);
    else
        r.message = QStringLiteral("Le flacon de %1 ml ne peut recevoir que %2 booster(s) : %3 mg/ml au plus.")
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
        ax = s / in.base.strength;
        bx = -nicotine / in.base.strength;
        bounds << Bound{ax, bx};
    } else if (s > 0.0) {
        // Without a base only PG and VG dilute it: the volume is fixed by the nicotine.
        const double v0 = nicotine / s;
        bounds << Bound{1.0, -v0} << Bound{-1.0, v0};
    } else if (nicotine > 0.0) {
        bounds << Bound{0.0, -1.0};
    }
    bounds << Bound{p - bp * ax, -Vb * in.carrier.pg / 100.0 - bp * bx};
    bounds << Bound{q - bv * ax, -Vb * in.carrier.vg / 100.0 - bv * bx};

    const double tol = Eps * std::max(1.0, Vb);
    double lo = Vb;
    double hi = std::numeric_limits<double>::infinity();
    bool possible = true;
    for (const Bound &b : std::as_const(bounds)) {
        if (std::abs(b.a) < 1e-12) {
            if (b.c < -tol)
                possible = false;
        } else if (b.a > 0.0) {
            lo = std::max(lo, -b.c / b.a);
        } else {
            hi = std::min(hi, -b.c / b.a);
        }
    }
    if (!possible || lo > hi + tol || !std::isfinite(lo) || lo > MaxVolume * 100.0) {
        r.message = QStringLiteral("Cette force et ce ratio ne peuvent pas être atteints sans retirer de liquide du "
                                   "flacon.");
        return r;
    }

    const double V = lo;
    const double x = useBase ? std::max(0.0, ax * V + bx) : 0.0;
    const double y = std::max(0.0, p * V - Vb * in.carrier.pg / 100.0 - bp * x);
    const double z = std::max(0.0, q * V - Vb * in.carrier.vg / 100.0 - bv * x);
    if (in.hasBase)
        r.ingredients << make(Kind::Base, x, nicotineWeight(x, in.base.strength, in.base.carrier), in.dropsPerMl, V);
    r.ingredients << make(Kind::Pg, y, y * DensityPg, in.dropsPerMl, V);
    r.ingredients << make(Kind::Vg, z, z * DensityVg, in.dropsPerMl, V);
    sumUp(r);
    r.finalMl = V;
    r.strength = (nicotine + x * (useBase ? in.base.strength : 0.0)) / V;
    r.pg = (Vb * in.carrier.pg / 100.0 + bp * x + y) / V * 100.0;
    r.vg = (Vb * in.carrier.vg / 100.0 + bv * x + z) / V * 100.0;
    r.feasible = true;
    return r;
}

} // namespace Mix
