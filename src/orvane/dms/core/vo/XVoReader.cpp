#include "orvane/dms/core/vo/XVoReader.h"

#include "orvane/commun/helpers/XArrayUtils.h"
#include "orvane/commun/helpers/XXmlRecordReader.h"

#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace XVoReader {

namespace {
// What a missing member reads as, shared by every lookup.
const QVariant &absent()
{
    static const QVariant value;
    return value;
}

// The order of QString's operator<, which the map keeps its keys in: UTF-16 units compared one by
// one, a prefix first. Field names are short and mostly differ early.
inline int compareKeys(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return a[i].unicode() < b[i].unicode() ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Records read leaves and test members exactly as the mapping builds them.
using XXmlRecordReader::leafText;

// Plain integers are most of what records read; QStringView::toDouble takes the rest. Up to 15
// digits a double holds the value exactly, so both give the same number.
bool readInteger(QStringView s, double &result)
{
    qsizetype i = 0;
    bool negative = false;
    if (s.front() == u'-' || s.front() == u'+') {
        negative = s.front() == u'-';
        i = 1;
    }
    const qsizetype digits = s.size() - i;
    if (digits < 1 || digits > 15)
        return false;
    qint64 n = 0;
    for (; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        n = n * 10 + (c - u'0');
    }
    result = negative ? -double(n) : double(n); // "-0" is -0, as toDouble reads it
    return true;
}

} // namespace

bool isPresent(const QVariant &value)
{
    return XXmlRecordReader::isPresent(value);
}

const QVariant &member(const QVariant &item, const QString &name)
{
    if (item.typeId() != QMetaType::QVariantMap)
        return absent();
    const QVariantMap &map = *static_cast<const QVariantMap *>(item.constData());
    const auto it = map.constFind(name);
    return it == map.constEnd() ? absent() : it.value();
}

QVariant child(const QVariant &item, const QString &name)
{
    return member(item, name);
}

QString text(const QVariant &value)
{
    if (const QString *leaf = leafText(value))
        return *leaf;
    return XArrayUtils::isNumber(value) ? value.toString() : QString();
}

QString text(const QVariant &item, const QString &name)
{
    return text(member(item, name));
}

double number(const QVariant &value)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const QString *leaf = leafText(value);
    if (!leaf)
        return XArrayUtils::isNumber(value) ? value.toDouble() : nan;
    QStringView trimmed(*leaf);
    if (!trimmed.isEmpty() && (trimmed.front().isSpace() || trimmed.back().isSpace()))
        trimmed = trimmed.trimmed();
    if (trimmed.isEmpty())
        return 0;
    double result = 0;
    if (readInteger(trimmed, result))
        return result;
    bool ok = false;
    result = trimmed.toDouble(&ok);
    // "inf" and overflowing texts are not numbers the service means.
    return ok && std::isfinite(result) ? result : nan;
}

double number(const QVariant &item, const QString &name)
{
    return number(member(item, name));
}

Fields::Fields(std::initializer_list<QStringView> names)
{
    QList<qsizetype> order(qsizetype(names.size()));
    std::iota(order.begin(), order.end(), 0);
    const QStringView *given = names.begin();
    std::sort(order.begin(), order.end(),
              [given](qsizetype a, qsizetype b) { return compareKeys(given[a], given[b]) < 0; });
    for (qsizetype i : order) {
        _names.append(given[i]);
        _slots.append(i);
    }
}

void Fields::find(const QVariant &item, const QVariant **out) const
{
    const QVariant *none = &absent();
    for (qsizetype i = 0; i < _slots.size(); ++i)
        out[i] = none;
    if (item.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap &map = *static_cast<const QVariantMap *>(item.constData());
    // Both sides ascend: step whichever is behind.
    auto it = map.constBegin();
    const auto end = map.constEnd();
    qsizetype j = 0;
    while (it != end && j < _names.size()) {
        const int order = compareKeys(it.key(), _names.at(j));
        if (order < 0) {
            ++it;
        } else if (order > 0) {
            ++j;
        } else {
            out[_slots.at(j)] = &it.value();
            ++it;
            ++j;
        }
    }
}

qsizetype count(const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantList)
        return static_cast<const QVariantList *>(value.constData())->size();
    return isPresent(value) ? 1 : 0;
}

} // namespace XVoReader
