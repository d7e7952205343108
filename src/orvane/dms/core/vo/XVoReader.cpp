#include "orvane/dms/core/vo/XVoReader.h"

#include <QVariantList>
#include <QVariantMap>

#include <cmath>
#include <limits>

namespace XVoReader {

namespace {
const QString CONTENT = QStringLiteral("_content");

bool isNumeric(const QVariant &value)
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
} // namespace

bool isPresent(const QVariant &value)
{
    if (!value.isValid())
        return false;
    return value.typeId() != QMetaType::QString || !value.toString().isEmpty();
}

QVariant child(const QVariant &item, const QString &name)
{
    if (item.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariantMap &map = *static_cast<const QVariantMap *>(item.constData());
    const auto it = map.constFind(name);
    return it == map.constEnd() ? QVariant() : it.value();
}

QString text(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QVariantMap: {
        const QVariant content = child(value, CONTENT);
        return content.typeId() == QMetaType::QString ? content.toString() : QString();
    }
    default:
        return isNumeric(value) ? value.toString() : QString();
    }
}

QString text(const QVariant &item, const QString &name)
{
    return text(child(item, name));
}

double number(const QVariant &value)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    if (isNumeric(value))
        return value.toDouble();
    QString source;
    if (value.typeId() == QMetaType::QString) {
        source = value.toString();
    } else if (value.typeId() == QMetaType::QVariantMap) {
        const QVariant content = child(value, CONTENT);
        if (content.typeId() != QMetaType::QString)
            return nan;
        source = content.toString();
    } else {
        return nan;
    }
    const QString trimmed = source.trimmed();
    if (trimmed.isEmpty())
        return 0;
    bool ok = false;
    const double result = trimmed.toDouble(&ok);
    // "inf" and overflowing texts are not numbers the service means.
    return ok && std::isfinite(result) ? result : nan;
}

double number(const QVariant &item, const QString &name)
{
    return number(child(item, name));
}

qsizetype count(const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantList)
        return static_cast<const QVariantList *>(value.constData())->size();
    return isPresent(value) ? 1 : 0;
}

} // namespace XVoReader
