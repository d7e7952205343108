/*
 * Converts a mix input to a JSON object and back. Writing puts out the full input, except that a
 * flavouring's density appears only when it has one; reading goes through small typed readers
 * chained so that the first failure stops the whole conversion. Types and finiteness are checked
 * here but not ranges, so an input read successfully can still be refused by check().
 */
#include "RecipeJson.h"

#include <QJsonArray>
#include <QJsonValue>

#include <cmath>

namespace Mix {

namespace {

// These strings are the stored format. Renaming one makes existing recipes fail where the key is
// required, and silently take the default where it is optional.
const QString KeyVolume = QStringLiteral("volume");
const QString KeyStrength = QStringLiteral("strength");
const QString KeyRatio = QStringLiteral("ratio");
const QString KeyPg = QStringLiteral("pg");
const QString KeyVg = QStringLiteral("vg");
const QString KeyMl = QStringLiteral("ml");
const QString KeyCarrier = QStringLiteral("carrier");
const QString KeyHasBase = QStringLiteral("hasBase");
const QString KeyBase = QStringLiteral("base");
const QString KeyHasBooster = QStringLiteral("hasBooster");
const QString KeyBooster = QStringLiteral("booster");
const QString KeyFlavours = QStringLiteral("flavours");
const QString KeyPercent = QStringLiteral("percent");
const QString KeyDensity = QStringLiteral("density");
const QString KeyDiluentPercent = QStringLiteral("diluentPercent");
const QString KeyDiluent = QStringLiteral("diluent");
const QString KeyDropsPerMl = QStringLiteral("dropsPerMl");
const QString Water = QStringLiteral("water");
const QString Alcohol = QStringLiteral("alcohol");

QJsonObject ratioJson(const Ratio &r)
{
    return {{KeyPg, r.pg}, {KeyVg, r.vg}};
}

QJsonObject nicotineJson(const Nicotine &n)
{
    return {{KeyMl, n.ml}, {KeyStrength, n.strength}, {KeyCarrier, ratioJson(n.carrier)}};
}

// Each reader leaves its target as it is when the key is absent (the field keeps its default) and
// fails on a value of the wrong type. A JSON number is always finite, but an object built from a
// QML map may still carry an infinity.
bool readNumber(const QJsonObject &o, const QString &key, double *value, bool required = false)
{
    const QJsonValue v = o.value(key);
    // Undefined means the key is absent. An explicit null is a value, and fails the type test
    // below.
    if (v.isUndefined())
        return !required;
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        return false;
    *value = v.toDouble();
    return true;
}

bool readBool(const QJsonObject &o, const QString &key, bool *value)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined())
        return true;
    if (!v.isBool())
        return false;
    *value = v.toBool();
    return true;
}

// `required` concerns the ratio as a whole. Once it is present both shares are needed: "pg" 70
// alone beside the default "vg" of 50 would make 120. The sum itself is not tested here.
bool readRatio(const QJsonObject &o, const QString &key, Ratio *r, bool required = false)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined())
        return !required;
    if (!v.isObject())
        return false;
    const QJsonObject ro = v.toObject();
    return readNumber(ro, KeyPg, &r->pg, true) && readNumber(ro, KeyVg, &r->vg, true);
}

// Every part is optional: an empty object keeps 10 ml at 20 mg/ml in a 50/50 carrier. A failure
// may leave `n` partly filled, which fromJson() absorbs by reading into a local input.
bool readNicotine(const QJsonObject &o, const QString &key, Nicotine *n)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined())
        return true;
    if (!v.isObject())
        return false;
    const QJsonObject no = v.toObject();
    return readNumber(no, KeyMl, &n->ml) && readNumber(no, KeyStrength, &n->strength) &&
        readRatio(no, KeyCarrier, &n->carrier);
}

// Only the percentage is required; without a carrier the flavouring keeps its default of 100 PG
// and 0 VG.
bool readFlavour(const QJsonValue &v, Flavour *f)
{
    if (!v.isObject())
        return false;
    const QJsonObject fo = v.toObject();
    if (!readNumber(fo, KeyPercent, &f->percent, true) || !readRatio(fo, KeyCarrier, &f->carrier))
        return false;
    // A density of its own is written only when the flavouring has one.
    f->hasDensity = fo.contains(KeyDensity);
    // With no density key this succeeds and leaves 0, which hasDensity marks as not set; a density
    // of the wrong type rejects the flavouring.
    return readNumber(fo, KeyDensity, &f->density);
}

} // namespace

// The base and the booster are written even when their flags are false, so values entered for an
// unused one survive saving and reopening.
QJsonObject toJson(const MixInput &in)
{
    QJsonArray flavours;
    for (const Flavour &f : in.flavours) {
        QJsonObject fo{{KeyPercent, f.percent}, {KeyCarrier, ratioJson(f.carrier)}};
        // The key's presence is what readFlavour() turns back into hasDensity; writing the 0 of an
        // unset density would make it look like a real one.
        if (f.hasDensity)
            fo.insert(KeyDensity, f.density);
        flavours.append(fo);
    }
    return {
        {KeyVolume, in.volume},
        {KeyStrength, in.strength},
        {KeyRatio, ratioJson(in.ratio)},
        {KeyHasBase, in.hasBase},
        {KeyBase, nicotineJson(in.base)},
        {KeyHasBooster, in.hasBooster},
        {KeyBooster, nicotineJson(in.booster)},
        {KeyFlavours, flavours},
        {KeyDiluentPercent, in.diluentPercent},
        {KeyDiluent, in.diluent == Diluent::Alcohol ? Alcohol : Water},
        {KeyDropsPerMl, in.dropsPerMl},
    };
}

bool fromJson(const QJsonObject &o, MixInput *in)
{
    // Read into a copy: a malformed object must leave the caller's input as it was.
    MixInput r;
    // Volume, strength and ratio are required. Each other key may be absent and then keeps the
    // default from MixInput, for example 20 drops per ml.
    if (!readNumber(o, KeyVolume, &r.volume, true) || !readNumber(o, KeyStrength, &r.strength, true) ||
        !readRatio(o, KeyRatio, &r.ratio, true) || !readBool(o, KeyHasBase, &r.hasBase) ||
        !readNicotine(o, KeyBase, &r.base) || !readBool(o, KeyHasBooster, &r.hasBooster) ||
        !readNicotine(o, KeyBooster, &r.booster) || !readNumber(o, KeyDiluentPercent, &r.diluentPercent) ||
        !readNumber(o, KeyDropsPerMl, &r.dropsPerMl))
        return false;

    const QJsonValue flavours = o.value(KeyFlavours);
    if (!flavours.isUndefined()) {
        if (!flavours.isArray())
            return false;
        // The array's order is kept, as flavourings are numbered by their place in the recipe. One
        // malformed flavouring rejects the whole object.
        for (const QJsonValue &v : flavours.toArray()) {
            Flavour f;
            if (!readFlavour(v, &f))
                return false;
            r.flavours.append(f);
        }
    }

    const QJsonValue diluent = o.value(KeyDiluent);
    if (!diluent.isUndefined()) {
        // Comparing JSON values tests type and exact text together: "Water" with a capital, a
        // number or null all end in the refusal below.
        if (diluent == QJsonValue(Water))
            r.diluent = Diluent::Water;
        else if (diluent == QJsonValue(Alcohol))
            r.diluent = Diluent::Alcohol;
        else
            return false;
    }
    *in = r;
    return true;
}

} // namespace Mix
