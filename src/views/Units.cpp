#include "views/Units.h"

#include <QQmlEngine>

Units *Units::instance()
{
    static Units *units = new Units;
    return units;
}

Units *Units::create(QQmlEngine *, QJSEngine *)
{
    Units *units = instance();
    QQmlEngine::setObjectOwnership(units, QQmlEngine::CppOwnership);
    return units;
}

void Units::setDp(qreal dp)
{
    if (qFuzzyCompare(dp, _dp))
        return;
    _dp = dp;
    emit dpChanged();
}
