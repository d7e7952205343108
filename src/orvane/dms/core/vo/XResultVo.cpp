/*
 * Reads the status only when the answer has one, so an answer without it cannot pass for
 * STATUS_OK.
 */
#include "orvane/dms/core/vo/XResultVo.h"

#include "orvane/dms/core/vo/XVoReader.h"

XResultVo::XResultVo(const QVariant &answer)
{
    const QVariant &status = XVoReader::member(answer, QStringLiteral("status"));
    if (status.isValid())
        _status = XVoReader::number(status);
}
