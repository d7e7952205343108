#include "RecipeText.h"

#include <QStringList>

#include <algorithm>

namespace Mix {

namespace {

QString dropsText(double drops)
{
    const int n = roundHalfUp(drops);
    return text(n > 1 ? QStringLiteral("mix_text_drops") : QStringLiteral("mix_text_drop")).arg(n);
}

// The ingredient's name as the bench shows it; flavourings are numbered in the recipe's order.
QString ingredientName(const MixInput &in, const Ingredient &i, int flavourNumber)
{
    switch (i.kind) {
    case Kind::Base:
        return text(QStringLiteral("mix_text_base"))
            .arg(formatNumber(in.base.strength, 2), formatRatio(in.base.carrier.pg));
    case Kind::Booster:
        return text(QStringLiteral("mix_text_booster"))
            .arg(QString::number(std::max(0, i.count)), formatNumber(in.booster.ml, 2),
                 formatNumber(in.booster.strength, 2));
    case Kind::Shortfill:
        return text(QStringLiteral("mix_text_shortfill"));
    case Kind::Flavour:
        return text(QStringLiteral("mix_text_flavour")).arg(flavourNumber);
    case Kind::Diluent:
        return text(in.diluent == Diluent::Alcohol ? QStringLiteral("mix_text_diluent_alcohol")
                                                   : QStringLiteral("mix_text_diluent_water"));
    case Kind::Pg:
        return text(QStringLiteral("mix_text_pg"));
    case Kind::Vg:
        return text(QStringLiteral("mix_text_vg"));
    }
    return {};
}

} // namespace

QString recipeTitle(const MixInput &in, const QString &savedName)
{
    const QString name = savedName.simplified();
    if (!name.isEmpty())
        return name;
    return text(QStringLiteral("mix_text_title"))
        .arg(formatNumber(in.volume, 1), formatNumber(in.strength, 2), formatRatio(in.ratio.pg));
}

QString recipeText(const MixInput &in, const MixResult &result)
{
    // Only a recipe that can be made is published: the ingredients of one that cannot are a
    // proposal for another target than the title's.
    if (!result.feasible || result.ingredients.isEmpty())
        return {};

    QStringList lines;
    int flavourNumber = 0;
    for (const Ingredient &i : result.ingredients) {
        if (i.kind == Kind::Flavour)
            ++flavourNumber;
        // What the recipe does not need (no PG left to add, a base for 0 mg/ml) is left out.
        if (!(i.ml > 0.0))
            continue;
        lines << text(QStringLiteral("mix_text_line"))
                     .arg(ingredientName(in, i, flavourNumber), formatNumber(i.ml, 1, false),
                          formatNumber(i.g, 2, false), dropsText(i.drops), formatNumber(i.percent, 1, false));
    }
    lines << QString();
    lines << text(QStringLiteral("mix_text_total"))
                 .arg(formatNumber(result.totalMl, 1, false), formatNumber(result.totalG, 2, false));
    lines << text(QStringLiteral("mix_text_strength")).arg(formatNumber(result.strength, 2));
    lines << text(QStringLiteral("mix_text_ratio")).arg(formatRatio(result.pg));
    lines << text(QStringLiteral("mix_text_drops_per_ml")).arg(formatNumber(in.dropsPerMl, 1));
    return lines.join(QLatin1Char('\n'));
}

} // namespace Mix
