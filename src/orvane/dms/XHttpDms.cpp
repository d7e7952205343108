/*
 * Builds requests to the service on top of XHttp: it forms their URLs, starts them and sorts out
 * how they end. An answer with status 100 and a transport failure become events on the bus, while
 * any other answer goes on to XHttp::executeComplete. The "ac" key is read from one process-wide
 * clock, which setClock can replace.
 */
#include "orvane/dms/XHttpDms.h"

#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsUser.h"

#include <QElapsedTimer>
#include <QVariantMap>

#include <cmath>
#include <limits>

namespace {

// Started when the kit is loaded, which is when the application starts.
const QElapsedTimer &startClock()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}
// Its initialisation calls startClock() at load. Without it the timer would start only at the
// first elapsed() call, and the count would begin there.
[[maybe_unused]] const QElapsedTimer &startedAtLoad = startClock();

std::function<qint64()> &clockOverride()
{
    static std::function<qint64()> clock;
    return clock;
}

// The status member read as a number: "" is 0, anything not a decimal number is NaN.
double statusOf(const QVariant &answer)
{
    // An answer that is no map, or has no status member, gives -1. Neither -1 nor NaN equals 100,
    // so such answers take the ordinary path in executeComplete.
    if (answer.typeId() != QMetaType::QVariantMap)
        return -1;
    const QVariantMap map = answer.toMap();
    const auto it = map.constFind(QStringLiteral("status"));
    if (it == map.constEnd())
        return -1;
    if (it->typeId() != QMetaType::QString)
        return std::numeric_limits<double>::quiet_NaN();
    const QString text = it->toString().trimmed();
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : std::numeric_limits<double>::quiet_NaN();
}

} // namespace

XHttpDms::XHttpDms(const QString &operation, const QVariantMap &variables, Completion completion, QObject *context)
    : XHttp(Deferred, operation, variables, std::move(completion), context)
{
    // The base is built as Deferred and started here because a virtual call made during the base
    // constructor would not reach this class's overrides, getUrl among them.
    start();
}

qint64 XHttpDms::elapsed()
{
    if (clockOverride())
        return clockOverride()();
    return startClock().elapsed();
}

void XHttpDms::setClock(std::function<qint64()> clock)
{
    clockOverride() = std::move(clock);
}

QString XHttpDms::getControllerUrl(const QString &operation)
{
    QString url = XHttp::getControllerUrl(operation) + QStringLiteral("?ac=") + QString::number(elapsed());
    const XDms *dms = Orvane::dms();
    // With no client, no user or no session id yet, the URL ends after the "ac" key.
    const QString session = dms && dms->user() ? dms->user()->sessionID() : QString();
    if (!session.isEmpty()) {
        // Encoded so that a session id can never add or end query keys; the service decodes it
        // back to exactly what it gave.
        url += QStringLiteral("&session=") + QString::fromLatin1(QUrl::toPercentEncoding(session));
    }
    return url;
}

QString XHttpDms::getMediaFileUrl(const QString &fileName)
{
    if (fileName.isEmpty())
        return {};
    const QString host = Orvane::dms() ? Orvane::dms()->host() : QString();
    return addLastSlash(host) + QStringLiteral("img/dms/") + fileName;
}

QString XHttpDms::getUrl(const QString &operation) const
{
    return getControllerUrl(operation);
}

void XHttpDms::executeComplete(const QVariant &answer)
{
    if (statusOf(answer) == STATUS_DISCONNECTED) {
        Orvane::eventDispatcher()->dispatchEvent(XDms::ON_USER_LOGGOUT);
        return;
    }
    XHttp::executeComplete(answer);
}

void XHttpDms::doOnFault(QNetworkReply *)
{
    Orvane::eventDispatcher()->dispatchEvent(XDms::ON_FAULT);
}
