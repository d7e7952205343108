/*
 * Returns the version text fixed at compile time by KELVARO_VERSION.
 */
#include "orvane/app/utils/XAppUtils.h"

QString XAppUtils::getNativeVersion()
{
    return QStringLiteral(KELVARO_VERSION);
}
