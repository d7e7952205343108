/*
 * Shared plumbing of the operation groups: it turns values into form text, sends requests and
 * brings results back. An answer passes from XHttpDms through the liveness check in post to the
 * group's handler, which may use callBack or handOn to pass it to the caller over the bus.
 */
#include "orvane/dms/core/XCustomDms.h"

#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/dms/XHttpDms.h"
#include "orvane/dms/core/vo/XResultVo.h"

#include <cmath>

QString XCustomDms::formNumber(double value)
{
    // The transport's rule: a number reads the same whether it goes as a number or as text.
    return XHttp::formNumber(value);
}

QString XCustomDms::formBool(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString XCustomDms::formNumbers(const QList<double> &values)
{
    QString json = QStringLiteral("[");
    for (qsizetype i = 0; i < values.size(); ++i) {
        // The values 0, NaN and 2.5 give "[0,null,2.5]"; an empty list gives "[]".
        if (i > 0)
            json += QLatin1Char(',');
        // JSON has no not-a-number: it becomes null there.
        json += std::isfinite(values[i]) ? formNumber(values[i]) : QStringLiteral("null");
    }
    json += QLatin1Char(']');
    return json;
}

bool XCustomDms::isOk(const QVariant &answer)
{
    return XResultVo(answer).status() == XResultVo::STATUS_OK;
}

void XCustomDms::post(const QString &operation, const QVariantMap &variables, AnswerHandler handler) const
{
    // The lambda holds only a weak reference, so a pending request does not prolong the token's
    // life. Handlers that capture a group's this rely on this check.
    const std::weak_ptr<char> alive = _alive;
    new XHttpDms(operation, variables, [alive, handler = std::move(handler)](const QVariant &answer) {
        if (!alive.expired() && handler)
            handler(answer);
    });
}

void XCustomDms::callBack(std::function<void()> call)
{
    if (!call)
        return;
    Orvane::eventDispatcher()->dispatchEventWithCallBack(QString(), [call = std::move(call)](const QVariant &) { call(); });
}

XCustomDms::AnswerHandler XCustomDms::handOn(const AnswerHandler &completion)
{
    if (!completion)
        return {};
    // Completion and answer are captured by value, as the references received here may not outlive
    // the call.
    return [completion](const QVariant &answer) { callBack([completion, answer] { completion(answer); }); };
}
