#include "security/FacebookVerifier.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrlQuery>

#include <memory>

namespace service {

FacebookVerifier::FacebookVerifier(const QUrl &endpoint, QNetworkAccessManager *network, QObject *parent)
    : QObject(parent), m_endpoint(endpoint), m_network(network)
{
}

void FacebookVerifier::verify(const QString &accessToken, const QString &facebookId,
                              std::function<void(bool)> done)
{
    QUrl url = m_endpoint;
    QUrlQuery query(url);
    query.removeAllQueryItems(QStringLiteral("access_token"));
    query.removeAllQueryItems(QStringLiteral("fields"));
    query.addQueryItem(QStringLiteral("fields"), QStringLiteral("id"));
    // The token is a query value: QUrlQuery encodes it, so it cannot change the address.
    query.addQueryItem(QStringLiteral("access_token"),
                       QString::fromLatin1(QUrl::toPercentEncoding(accessToken)));
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setTransferTimeout(kTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Taken as sent: a compressed reply would be inflated past any bound set on what is read.
    request.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply *reply = m_network->get(request);
    // Qt reads no further ahead than this, and what was read is taken as it comes: a reply
    // larger than any identifier's is cut rather than held.
    reply->setReadBufferSize(kMaxReplyBytes);
    auto body = std::make_shared<QByteArray>();
    auto cut = [reply]() {
        if (reply->isRunning())
            reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, cut]() {
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > kMaxReplyBytes)
            cut();
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply, body, cut]() {
        *body += reply->read(kMaxReplyBytes + 1 - body->size());
        if (body->size() > kMaxReplyBytes)
            cut();
    });
    // The transfer timeout only counts silence; a reply trickled byte by byte ends here.
    QTimer::singleShot(kTimeoutMs, reply, cut);
    connect(reply, &QNetworkReply::finished, this, [reply, body, facebookId, done = std::move(done)]() {
        reply->deleteLater();
        const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || code != 200) {
            done(false);
            return;
        }
        *body += reply->read(kMaxReplyBytes + 1 - body->size());
        if (body->size() > kMaxReplyBytes) {
            done(false);
            return;
        }
        const QJsonDocument doc = QJsonDocument::fromJson(*body);
        const QJsonValue id = doc.object().value(QStringLiteral("id"));
        done(id.isString() && !facebookId.isEmpty() && id.toString() == facebookId);
    });
}

} // namespace service
