#pragma once

#include "MixRecipe.h"

#include <QJsonObject>

// A recipe as JSON, the form saved recipes are stored in and the one the panel hands around.
namespace Mix {

// Every field of the input, numbers unrounded.
QJsonObject toJson(const MixInput &in);
// Reads an object written by toJson(). False on a malformed object (a field of the wrong type, a
// number that is not finite, an unknown diluent): `in` is then left untouched.
bool fromJson(const QJsonObject &o, MixInput *in);

} // namespace Mix
