#pragma once

#include <QList>
#include <QString>

#include <functional>

// The mixing bench's arithmetic: a DIY mix (nicotine base or boosters, flavourings, diluent, PG and VG
// to complete), a shake-and-vape bottle and the correction of a mixed bottle. Qt Core only, so that
// the application and the kelvaro-mix command share it. Shares are percentages (0..100), volumes
// millilitres, strengths mg/ml, weights grams.
namespace Mix {

// Densities in g/ml.
inline constexpr double DensityPg = 1.036;
inline constexpr double DensityVg = 1.261;
inline constexpr double DensityNicotine = 1.01;
inline constexpr double DensityWater = 1.000;
inline constexpr double DensityEthanol = 0.789;

// Bounds of what a field accepts; beyond them a field is refused with a French message.
inline constexpr double MaxVolume = 10000.0;
inline constexpr double MaxStrength = 1000.0; // pure nicotine is about 1010 mg/ml
inline constexpr double MaxDrops = 1000.0;
inline constexpr double MaxDensity = 10.0;

// A carrier's shares of PG and VG, in percent of its PG+VG.
struct Ratio
{
    double pg = 50.0;
    double vg = 50.0;
};

// A nicotine base, or one booster shot (then `ml` is the shot's volume).
struct Nicotine
{
    double ml = 10.0;
    double strength = 20.0;
    Ratio carrier;
};

struct Flavour
{
    double percent = 0.0;
    Ratio carrier{100.0, 0.0};
    bool hasDensity = false; // without one: the carrier's
    double density = 0.0;
};

enum class Diluent { Water, Alcohol };

enum class Kind { Base, Booster, Shortfill, Flavour, Diluent, Pg, Vg };

// The name used in the command's JSON: "base", "booster", ...
QString kindName(Kind kind);

struct MixInput
{
    double volume = 0.0;
    double strength = 0.0;
    Ratio ratio;
    bool hasBase = false;
    Nicotine base;
    bool hasBooster = false;
    Nicotine booster;
    QList<Flavour> flavours;
    double diluentPercent = 0.0;
    Diluent diluent = Diluent::Water;
    double dropsPerMl = 20.0;
};

struct ShortfillInput
{
    double volume = 0.0; // the flavoured base without nicotine
    Ratio carrier;
    double bottle = 0.0; // capacity
    Nicotine booster;
    double strength = 0.0;
    double dropsPerMl = 20.0;
};

struct FixInput
{
    double volume = 0.0; // the mixed bottle
    double strength = 0.0;
    Ratio carrier;
    double wantedStrength = 0.0;
    Ratio wanted;
    bool hasBase = false;
    Nicotine base;
    double dropsPerMl = 20.0;
};

struct Ingredient
{
    Kind kind = Kind::Pg;
    double ml = 0.0;
    double g = 0.0;
    double drops = 0.0;
    double percent = 0.0;
    int count = -1; // boosters only
};

struct MixResult
{
    QList<Ingredient> ingredients; // when not feasible: the proposed recipe, empty without one
    double totalMl = 0.0;
    double totalG = 0.0;
    double strength = 0.0;
    double pg = 0.0;
    double vg = 0.0;
    bool feasible = false;
    QString message; // French, empty when feasible
    bool hasNearest = false;
    double nearestStrength = 0.0;
    double nearestPg = 0.0;
    double nearestVg = 0.0;
    double finalMl = 0.0; // a fix: the bottle's volume once corrected
};

// The model's French sentences come from the language file, by key ("mix_..."): by default the copy
// built into this library, so that the command needs nothing more; the application hands in the file it
// has loaded. An empty lookup puts the built-in copy back.
using TextLookup = std::function<QString(const QString &key)>;
void setTextLookup(TextLookup lookup);
// The key's text from the current lookup; the key itself when the file lacks it.
QString text(const QString &key);
// The key's text from the built-in copy of the language file.
QString builtInText(const QString &key);

// The fields of the three inputs that a problem can name. A fix's wanted strength and ratio, and the
// shake and vape's strength, are Strength and Ratio.
enum class Field {
    Volume,
    Strength,
    Ratio,
    Source, // base or boosters
    BaseStrength,
    BaseRatio,
    BoosterMl,
    BoosterStrength,
    BoosterRatio,
    FlavourPercent,
    FlavourRatio,
    FlavourDensity,
    DiluentPercent,
    Drops,
    ShortfillVolume,
    ShortfillRatio,
    Bottle,
    FixVolume,
    FixStrength,
    FixRatio,
};

// A field that is wrong, and why (French).
struct Problem
{
    Field field = Field::Volume;
    int index = -1; // the flavouring's, from 0; -1 for the other fields
    QString message;
};

// Every field that is wrong, in the fields' order; empty when the input can be computed.
QList<Problem> problems(const MixInput &in);
QList<Problem> problems(const ShortfillInput &in);
QList<Problem> problems(const FixInput &in);

// A French message naming the first field that is wrong, or an empty text.
QString check(const MixInput &in);
QString check(const ShortfillInput &in);
QString check(const FixInput &in);

// Each one checks its input first: a wrong field gives a result that is not feasible, carries the
// message of check() and holds no ingredient, so no NaN or negative volume ever comes out.
MixResult mix(const MixInput &in);
MixResult shakeAndVape(const ShortfillInput &in);
MixResult fixBottle(const FixInput &in);

// An ingredient's name in a results table ("Base nicotinée", "Boosters (2)", "Arôme 1"...), from the
// language file; flavourings are numbered from 1 in the recipe's order.
QString ingredientLabel(const Ingredient &ingredient, int flavourNumber, Diluent diluent);

// A number in French ("," as decimal mark, no group separator), with at most `decimals` decimals;
// `trim` drops trailing zeros.
QString formatNumber(double value, int decimals, bool trim = true);

// A ratio "PG/VG" from the PG share, one decimal, the two shares shown making 100.
QString formatRatio(double pg);

// Whole number nearest x, a tie going up.
int roundHalfUp(double x);

// Parsing of the fields' texts: "," or "." as decimal mark. False on anything else.
bool parseNumber(const QString &text, double *value);
// "PG/VG", or the PG share alone ("30" is 30/70), as the bench's fields and kelvaro-mix both take
// it; the shares are not checked. False when the text is neither.
bool readShares(const QString &text, Ratio *ratio);
// readShares, the two shares summing to 100.
bool parseRatio(const QString &text, Ratio *ratio);

} // namespace Mix
