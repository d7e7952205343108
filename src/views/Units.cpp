/*
 * Holds the one scale that turns design units into pixels. A screen's density goes through
 * scaleFor() to a factor, which setScale() stores and announces only when something changed.
 */
#include "views/Units.h"

#include <QQmlEngine>
#include <QScreen>

namespace {
#if defined(Q_OS_ANDROID) || defined(Q_OS_IOS)
bool s_handheld = true;
#else
bool s_handheld = false;
#endif
} // namespace

Units *Units::instance()
{
    static Units *units = new Units;
    return units;
}

Units *Units::create(QQmlEngine *, QJSEngine *)
{
    Units *units = instance();
    // Otherwise the QML engine could take ownership and delete the object that instance() keeps
    // handing out.
    QQmlEngine::setObjectOwnership(units, QQmlEngine::CppOwnership);
    return units;
}

void Units::setScale(qreal dp, qreal pixelRatio)
{
    if (pixelRatio <= 0)
        pixelRatio = 1;
    if (dp <= 0 || (qFuzzyCompare(dp, _dp) && qFuzzyCompare(pixelRatio, _pixelRatio)))
        return;
    _dp = dp;
    _pixelRatio = pixelRatio;
    emit dpChanged();
}

qreal Units::scaleFor(const Density &density, bool handheld)
{
    // A screen that reports nothing usable keeps one pixel per unit rather than nothing at all.
    const qreal dpi = handheld ? density.physicalDpi : density.logicalDpi;
    // Written as a negation so that NaN falls back too.
    if (!(dpi > 0))
        return 1;
    // A phone reporting 160 dpi gives 160 / 240, about 0.67.
    return (handheld ? 1 : 2) * dpi / APPLICATION_DPI;
}

Units::Density Units::densityOf(const QScreen *screen)
{
    if (!screen)
        return {};
    return {screen->physicalDotsPerInch(), screen->logicalDotsPerInch()};
}

bool Units::handheld()
{
    return s_handheld;
}

void Units::setHandheld(bool handheld)
{
    s_handheld = handheld;
}
