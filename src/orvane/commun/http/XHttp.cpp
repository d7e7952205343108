/*
 * Sends one form POST and hands the parsed XML answer to a completion. start() builds the request
 * and connects the reply's signals and a timer; after that the finished signal, the deadline and
 * the size check compete. Whichever comes first claims the outcome through takeReply(), whose
 * _ended flag turns the others into no-ops. The outcome then travels through doOnResult() or
 * doOnFault() to executeComplete(), virtual steps that a subclass can replace. The deadline, the
 * reply cap, the in-flight count and the network manager are shared by all requests.
 */
#include "orvane/commun/http/XHttp.h"

#include "orvane/Orvane.h"
#include "orvane/commun/helpers/XXML2Object.h"
#include "orvane/dms/XDms.h"

#include <QCoreApplication>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <cmath>

namespace {
int &deadlineSetting()
{
    static int ms = XHttp::DEADLINE_MS;
    return ms;
}
qint64 &maxReplySetting()
{
    static qint64 bytes = XHttp::MAX_REPLY_BYTES;
    return bytes;
}
} // namespace

void XHttp::setDeadline(int ms)
{
    deadlineSetting() = ms;
}

int XHttp::deadline()
{
    return deadlineSetting();
}

void XHttp::setMaxReplyBytes(qint64 bytes)
{
    maxReplySetting() = bytes;
}

qint64 XHttp::maxReplyBytes()
{
    return maxReplySetting();
}

XHttp::XHttp(const QString &operation, const QVariantMap &variables, Completion completion, QObject *context)
    : XHttp(Deferred, operation, variables, std::move(completion), context)
{
    // A virtual call made during construction reaches XHttp's own getUrl(), so this constructor
    // fits plain requests; a subclass with its own URL takes the Deferred one.
    start();
}

XHttp::XHttp(DeferredStart, const QString &operation, const QVariantMap &variables, Completion completion,
             QObject *context)
    : QObject(context), _operation(operation), _variables(variables), _completion(std::move(completion))
{
}

namespace {
// Raised once per request in start() and lowered once, by takeReply() or, failing that, by the
// destructor.
int s_inFlight = 0;
} // namespace

int XHttp::inFlight()
{
    return s_inFlight;
}

XHttp::~XHttp()
{
    // A request destroyed along with its context never went through takeReply(), so it is still
    // counted here.
    if (_started && !_ended)
        --s_inFlight;
}

void XHttp::start()
{
    // The flag keeps a repeated start() from counting the same request twice.
    if (!_started) {
        _started = true;
        ++s_inFlight;
    }
    _url = QUrl(getUrl(_operation));
    QNetworkRequest request(_url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    // Another origin is refused and ends as a transport failure.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    QNetworkReply *reply = network()->post(request, encodeForm(_variables));
    // A new reply belongs to the manager; as a child of the request it is destroyed with it, which
    // also stops the transfer.
    reply->setParent(this);
    // The network thread stops taking data once this much waits unread, so a reply past the cap
    // is never held whole: one byte over is enough to tell.
    reply->setReadBufferSize(maxReplyBytes() + 1);
    _reply = reply;
    connect(reply, &QNetworkReply::finished, this, &XHttp::onFinished);
    // A reply that announces its length can be refused as soon as its headers arrive; the two
    // signals below catch one that grows past the cap without announcing it.
    connect(reply, &QNetworkReply::metaDataChanged, this, &XHttp::checkSize);
    connect(reply, &QNetworkReply::downloadProgress, this, &XHttp::checkSize);
    connect(reply, &QNetworkReply::readyRead, this, &XHttp::checkSize);
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, &XHttp::onDeadline);
    // Progress does not restart this timer, so it measures the whole request. As a child of the
    // request it cannot fire after it is gone.
    timer->start(deadline());
}

// Null means the outcome is already taken or the reply no longer exists, and the caller must then
// do nothing.
QNetworkReply *XHttp::takeReply()
{
    if (_ended)
        return nullptr;
    _ended = true;
    if (_started)
        --s_inFlight;
    QNetworkReply *reply = _reply;
    if (reply) {
        // Must come before any abort(): aborting emits finished(), which would otherwise enter
        // onFinished() in the middle of another outcome.
        disconnect(reply, nullptr, this, nullptr);
        reply->deleteLater();
    }
    // Deferred because this runs inside slots of the reply or the timer, and the caller still uses
    // both this object and the returned reply to report the outcome.
    deleteLater();
    return reply;
}

void XHttp::onFinished()
{
    if (QNetworkReply *reply = takeReply()) {
        if (reply->error() != QNetworkReply::NoError)
            doOnFault(reply);
        else
            doOnResult(reply);
    }
}

void XHttp::onDeadline()
{
    if (QNetworkReply *reply = takeReply()) {
        reply->abort();
        doOnFault(reply);
    }
}

void XHttp::checkSize()
{
    QNetworkReply *reply = _reply;
    if (_ended || !reply)
        return;
    const qint64 cap = maxReplyBytes();
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    // The body is not read before doOnResult(), so bytesAvailable() is all that has arrived so
    // far. With a cap of 100, a reply of exactly 100 bytes passes, while 101 waiting bytes or an
    // announced length of 101 ends it.
    if (reply->bytesAvailable() <= cap && (!announced.isValid() || announced.toLongLong() <= cap))
        return;
    // Dropped before any more of it is held; what came reads as a body that does not parse.
    takeReply();
    reply->abort();
    // Goes straight to executeComplete(), so an override of doOnFault() does not see an oversized
    // reply.
    executeComplete(QVariant());
}

void XHttp::doOnResult(QNetworkReply *reply)
{
    // A reply without a status code gives 0 here and is read like any other body.
    const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // No Content and Not Modified carry no body at all: the null answer, whatever the status.
    if (code == 204 || code == 205 || code == 304) {
        executeComplete(QVariant());
        return;
    }
    executeComplete(readAnswer(reply->readAll()));
}

void XHttp::doOnFault(QNetworkReply *)
{
    executeComplete(QVariant());
}

void XHttp::executeComplete(const QVariant &answer)
{
    if (_completion)
        _completion(answer);
}

QString XHttp::getUrl(const QString &operation) const
{
    return getControllerUrl(operation);
}

QString XHttp::getControllerUrl(const QString &operation)
{
    // Without a client the host is empty and the result is only a path: "ping" gives
    // "/services/ping.xml".
    const QString host = Orvane::dms() ? Orvane::dms()->host() : QString();
    return addLastSlash(host) + QStringLiteral("services/") + operation + QStringLiteral(".xml");
}

QString XHttp::addLastSlash(const QString &text)
{
    if (text.endsWith(QLatin1Char('/')))
        return text;
    return text + QLatin1Char('/');
}

// Stricter than XXmlRecordReader::isPresent(), where a false or a 0 counts as present. The test
// goes by stored type, so the number 0 is absent but the text "0" is present, as is an empty map
// or list.
bool XHttp::isPresent(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return false;
    switch (value.typeId()) {
    case QMetaType::QString:
        return !value.toString().isEmpty();
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        return d != 0 && !std::isnan(d);
    }
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toLongLong() != 0;
    default:
        return true;
    }
}

QVariant XHttp::getValue(const QVariant &value, const QVariant &fallback)
{
    return isPresent(value) ? value : fallback;
}

QString XHttp::formValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Double:
    case QMetaType::Float:
        return formNumber(value.toDouble());
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        // An absent value still sends its name, as "name=".
        return {};
    default:
        return value.toString();
    }
}

// 30.0 passes the whole-number test and is written through qint64 as "30", and -0.0 becomes "0";
// 2.5 falls through to the last line. The bound keeps the cast within qint64's range.
QString XHttp::formNumber(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // Identifiers are whole numbers: in full, never with an exponent.
    if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0)
        return QString::number(static_cast<qint64>(value));
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QByteArray XHttp::encodeForm(const QVariantMap &variables)
{
    QByteArray body;
    // The map iterates in key order, so the body is sorted by name whatever the insertion order:
    // b=true and a=1 give "a=1&b=true". Encoding both sides keeps an '&' or '=' inside a text from
    // being taken for a separator.
    for (auto it = variables.cbegin(); it != variables.cend(); ++it) {
        if (!body.isEmpty())
            body += '&';
        // Percent-encoding keeps the name itself (brackets too) intact for the service's decoder.
        body += QUrl::toPercentEncoding(it.key());
        body += '=';
        body += QUrl::toPercentEncoding(formValue(it.value()));
    }
    return body;
}

QVariant XHttp::readAnswer(const QByteArray &body)
{
    // Tested before parsing, since a blank body is not well-formed XML and would otherwise come
    // out as null. Whitespace alone counts as empty.
    if (body.trimmed().isEmpty())
        return QString();
    return XXML2Object::parse(body);
}

QNetworkAccessManager *XHttp::network()
{
    // Owned by the application object, so that it goes before the application does.
    static QPointer<QNetworkAccessManager> manager;
    // The QPointer clears itself when the application object destroys the manager, so a call under
    // a later application object creates a new one instead of using a dangling pointer.
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    return manager;
}
