/*
 * Turns the query's comma-separated scope and context texts into lists of numbers.
 */
#include "orvane/dms/core/vo/params/XNodeGetParams.h"

#include "orvane/dms/core/vo/params/XContextIds.h"

#include <QStringList>

#include <limits>

QList<double> XNodeGetParams::scope() const
{
    QList<double> values;
    if (_scope.isEmpty())
        return values;
    const QStringList parts = _scope.split(QLatin1Char(','));
    for (const QString &part : parts) {
        bool ok = false;
        const double value = part.trimmed().toDouble(&ok);
        // An unreadable piece keeps its place as NaN: "0,x,1" gives 0, NaN, 1.
        values.append(ok ? value : std::numeric_limits<double>::quiet_NaN());
    }
    return values;
}

QList<double> XNodeGetParams::contextIds() const
{
    return XContextIds::fromAliases(_contexts);
}
