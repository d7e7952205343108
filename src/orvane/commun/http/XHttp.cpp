#include "orvane/commun/http/XHttp.h"

#include "orvane/Orvane.h"
#include "orvane/commun/helpers/XXML2Object.h"
#include "orvane/dms/XDms.h"

#include <QCoreApplication>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cmath>

XHttp::XHttp(const QString &operation, const QVariantMap &variables, Completion completion, QObject *context)
    : XHttp(Deferred, operation, variables, std::move(completion), context)
{
    start();
}

XHttp::XHttp(DeferredStart, const QString &operation, const QVariantMap &variables, Completion completion,
             QObject *context)
    : QObject(context), _operation(operation), _variables(variables), _completion(std::move(completion))
{
}

XHttp::~XHttp() = default;

void XHttp::start()
{
    _url = QUrl(getUrl(_operation));
    QNetworkRequest request(_url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    QNetworkReply *reply = network()->post(request, encodeForm(_variables));
    reply->setParent(this);
    _reply = reply;
    connect(reply, &QNetworkReply::finished, this, &XHttp::onFinished);
}

void XHttp::onFinished()
{
    if (_ended)
        return;
    _ended = true;
    QNetworkReply *reply = _reply;
    if (!reply)
        return;
    // Stop listening: one request has exactly one outcome.
    disconnect(reply, nullptr, this, nullptr);
    if (reply->error() != QNetworkReply::NoError)
        doOnFault(reply);
    else
        doOnResult(reply);
    reply->deleteLater();
    deleteLater();
}

void XHttp::doOnResult(QNetworkReply *reply)
{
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
    const QString host = Orvane::dms() ? Orvane::dms()->host() : QString();
    return addLastSlash(host) + QStringLiteral("services/") + operation + QStringLiteral(".xml");
}

QString XHttp::addLastSlash(const QString &text)
{
    if (text.endsWith(QLatin1Char('/')))
        return text;
    return text + QLatin1Char('/');
}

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
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (std::isnan(d))
            return QStringLiteral("NaN");
        if (std::isinf(d))
            return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
        // Whole numbers (identifiers) in full, never with an exponent.
        if (d == std::trunc(d) && std::fabs(d) < 9007199254740992.0)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return {};
    default:
        return value.toString();
    }
}

QByteArray XHttp::encodeForm(const QVariantMap &variables)
{
    QByteArray body;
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
    if (body.trimmed().isEmpty())
        return QString();
    return XXML2Object::parse(body);
}

QNetworkAccessManager *XHttp::network()
{
    // Owned by the application object, so that it goes before the application does.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    return manager;
}
