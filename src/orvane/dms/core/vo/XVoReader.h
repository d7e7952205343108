#pragma once

#include <QString>
#include <QVariant>

// How records read a plain record (an answer mapped from XML): every leaf is text, a member that
// the service did not send is absent (an invalid QVariant), and numbers are converted here.
namespace XVoReader {

// Anything but absent and the empty text. An element with no content maps to the empty text.
bool isPresent(const QVariant &value);

// The member `name` of a map item; absent for a missing member or an item that is not a map.
QVariant child(const QVariant &item, const QString &name);
// The same, in place: the value inside the item, or a shared absent value. Valid while the item is.
const QVariant &member(const QVariant &item, const QString &name);

// The text of a value: a text as it stands, the `_content` of an element that carried attributes,
// empty for anything else (absent, a nested map, a list).
QString text(const QVariant &value);
QString text(const QVariant &item, const QString &name);

// A number read from text with blanks around it ignored: the empty text reads as 0; absent, a
// list, a map without `_content` or a text that is not a decimal number give NaN, which equals
// nothing (-1 included). A value that already is a number is taken as it is.
double number(const QVariant &value);
double number(const QVariant &item, const QString &name);

// How many entries a member holds: a list's length, 1 for one present value, 0 otherwise.
qsizetype count(const QVariant &value);

} // namespace XVoReader
