#pragma once

#include "MixRecipe.h"

#include <QString>

// The publication of a recipe, in French.
namespace Mix {

// The title: the saved name when there is one, else "Recette 100 ml · 3 mg/ml · 30/70".
QString recipeTitle(const MixInput &in, const QString &savedName = {});
// A text listing each ingredient with ml (0.1), g (0.01), whole drops and percent (0.1), then the
// totals, the strength and the ratio reached. Empty for a result without ingredients.
QString recipeText(const MixInput &in, const MixResult &result);

} // namespace Mix
