#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <initializer_list>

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

// Several members of one map item found in one walk over its members, instead of one search per
// name: a record reads most of what its item holds.
class Fields
{
public:
    // The names, in the order the record reads them; they must outlive the Fields (literals).
    Fields(std::initializer_list<QStringView> names);

    qsizetype size() const { return _names.size(); }
    // out[i]: the member named names[i] of the item, in place, or the shared absent value.
    void find(const QVariant &item, const QVariant **out) const;

private:
    QList<QStringView> _names; // sorted as the map sorts its keys
    QList<qsizetype> _slots; // where each sorted name goes in `out`
};

// How many entries a member holds: a list's length, 1 for one present value, 0 otherwise.
qsizetype count(const QVariant &value);

} // namespace XVoReader
