/*
 * Turns loosely typed QVariant values into lists and searches such lists. The mapping functions
 * accept nothing, a single value or a list, and answer with a QVariantList in each case. exist()
 * compares through sameValue(), which bridges numbers and their text, while findIndexArray()
 * compares texts only. No state is kept between calls.
 */
#include "orvane/commun/helpers/XArrayUtils.h"

bool XArrayUtils::isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

namespace {

// A number equals the text that writes it ("12", "12.0"); the empty text is not 0 here.
bool numberEqualsText(const QVariant &number, const QVariant &text)
{
    const QString written = text.toString().trimmed();
    if (written.isEmpty())
        return false;
    bool ok = false;
    const double parsed = written.toDouble(&ok);
    return ok && parsed == number.toDouble();
}

bool sameValue(const QVariant &entry, const QVariant &value)
{
    const bool entryIsText = entry.typeId() == QMetaType::QString;
    const bool valueIsText = value.typeId() == QMetaType::QString;
    if (XArrayUtils::isNumber(entry) && valueIsText)
        return numberEqualsText(entry, value);
    if (entryIsText && XArrayUtils::isNumber(value))
        return numberEqualsText(value, entry);
    // Two texts land here and compare exactly, so "12" and "12.0" differ although each equals the
    // number 12.
    return entry == value;
}

} // namespace

QVariantList XArrayUtils::objectArrayToArray(const QVariant &item, const QString &child, const Filter &filter)
{
    QVariantList result;
    const QVariant &value = XVoReader::member(item, child);
    if (!value.isValid())
        return result;
    if (value.typeId() == QMetaType::QVariantList) {
        const QVariantList &entries = listOf(value);
        result.reserve(entries.size());
        for (const QVariant &entry : entries) {
            if (!filter || filter(entry))
                result.append(entry);
        }
        return result;
    }
    // The filter runs before the empty-text check, so it is also called with a lone empty text
    // that is dropped afterwards.
    if (filter && !filter(value))
        return result;
    // Only a lone empty text is dropped; inside a list, empty texts stay when the filter accepts
    // them.
    if (!isEmptyText(value))
        result.append(value);
    return result;
}

QVariantList XArrayUtils::objectArrayToArrayNoProperty(const QVariant &value)
{
    if (!XVoReader::isPresent(value))
        return {};
    if (value.typeId() == QMetaType::QVariantList)
        return value.toList();
    return QVariantList {value};
}

qsizetype XArrayUtils::findIndexArray(const QVariantList &list, const QString &field, const QString &value)
{
    const QString wanted = value.toLower();
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        const QVariant &entry = list.at(i);
        if (!XVoReader::isPresent(entry))
            continue;
        if (entry.typeId() == QMetaType::QString) {
            // Case counts for text entries only: "Home" misses the text "home" but finds a map
            // whose field holds "HOME".
            if (entry.toString() == value)
                return i;
        } else if (XVoReader::text(entry, field).toLower() == wanted) {
            return i;
        }
    }
    return -1;
}

bool XArrayUtils::exist(const QVariantList &list, const QVariant &value)
{
    for (const QVariant &entry : list) {
        if (sameValue(entry, value))
            return true;
    }
    return false;
}

bool XArrayUtils::exist(const QVariant &list, const QVariant &value)
{
    if (list.typeId() != QMetaType::QVariantList)
        return false;
    return exist(list.toList(), value);
}
