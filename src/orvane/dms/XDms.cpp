/*
 * Holds the client's connection settings and the list of contexts the service sends at start-up.
 * init() stores host and version, then posts the "init" operation; onInitAnswer() keeps the store
 * addresses and contexts, and announces either a required update or the end of initialisation. The
 * context lookups read the list that answer filled, so they find nothing before it.
 */
#include "orvane/dms/XDms.h"

#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/commun/helpers/XArrayUtils.h"
#include "orvane/dms/XHttpDms.h"
#include "orvane/dms/core/XDmsNode.h"
#include "orvane/dms/core/XDmsUser.h"
#include "orvane/dms/core/vo/XContextVo.h"
#include "orvane/dms/core/vo/XInitVo.h"
#include "orvane/dms/core/vo/XVoReader.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

XDms::XDms()
    : _user(std::make_unique<XDmsUser>(this)), _node(std::make_unique<XDmsNode>(this)), _alive(std::make_shared<char>())
{
}

XDms::~XDms() = default;

void XDms::init(const QString &host, const QString &version, std::function<void(const XInitVoPtr &)> completion)
{
    _host = host;
    _version = version;
    // The answer may come after this client has been replaced: then it has nobody left to tell.
    const std::weak_ptr<char> alive = _alive;
    // The request gets no context object and can therefore outlive this client. The token expires
    // with the client and must be tested before anything reached through "this".
    new XHttpDms(QStringLiteral("init"), {}, [this, alive, completion](const QVariant &answer) {
        if (!alive.expired())
            onInitAnswer(answer, completion);
    });
}

// Without Options in the answer, ON_INIT is still dispatched, but with a record whose status was
// not set to 0 here; listeners have to look at the status.
void XDms::onInitAnswer(const QVariant &answer, const std::function<void(const XInitVoPtr &)> &completion)
{
    const XInitVoPtr initVo = XInitVoPtr::create();
    const QVariant options = XVoReader::child(answer, QStringLiteral("Options"));
    if (XVoReader::isPresent(options)) {
        initVo->setStatus(0);
        QString serviceVersion = XVoReader::text(options, QStringLiteral("version"));
        if (serviceVersion.isEmpty())
            serviceVersion = QStringLiteral("0.0.0");
        _urlITunesStore = XVoReader::text(options, QStringLiteral("url_ios"));
        _urlPlayStore = XVoReader::text(options, QStringLiteral("url_android"));
        _contexts = XArrayUtils::objectArrayToArray<XContextVo>(answer, QStringLiteral("Contexts"));
        // A comparison with not-a-number is false: an unreadable version never forces an update.
        if (versionNumber(serviceVersion) > versionNumber(_version)) {
            Orvane::eventDispatcher()->dispatchEvent(ON_MUST_UPDATE);
            // Ends initialisation here: neither ON_INIT nor the completion follows. The store
            // addresses and contexts are already stored by then.
            return;
        }
    }
    XEventDispatcher::Callback callback;
    // The dispatcher hands over a QVariant, so this unwraps the record. Without a completion the
    // callback stays empty, as calling an empty std::function throws.
    if (completion)
        callback = [completion](const QVariant &data) { completion(data.value<XInitVoPtr>()); };
    Orvane::eventDispatcher()->dispatchEventWithCallBack(ON_INIT, callback, QVariant::fromValue(initVo));
}

XContextVoPtr XDms::contextByAlias(const QString &alias) const
{
    for (const XContextVoPtr &context : _contexts) {
        if (context && context->alias() == alias)
            return context;
    }
    return {};
}

// Compares exactly, so an id that is not-a-number matches no context.
XContextVoPtr XDms::contextById(double id) const
{
    for (const XContextVoPtr &context : _contexts) {
        if (context && context->id() == id)
            return context;
    }
    return {};
}

// Reads the parts as base-100 digits from the right: "1.2.3" gives 3 + 2*100 + 1*10000 = 10203.
// Comparing two results is meaningful for versions with the same number of parts, each below 100:
// "1.2" gives 102 but "1.2.0" gives 10200.
double XDms::versionNumber(const QString &version)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    const QStringList parts = version.split(QLatin1Char('.'));
    double number = 0;
    double weight = 1;
    for (qsizetype i = parts.size() - 1; i >= 0; --i, weight *= 100) {
        const QString part = parts.at(i).trimmed();
        // An empty part counts as zero but keeps its place, because the loop still raises the
        // weight: "1..3" gives 10003, and an empty version gives 0.
        if (part.isEmpty())
            continue;
        // One unreadable part spoils the whole number: "1.2b" is not-a-number, not 1.
        if (!decimal.match(part).hasMatch())
            return std::numeric_limits<double>::quiet_NaN();
        number += part.toDouble() * weight;
    }
    return number;
}
