/*
 * Asks the configured endpoint which account an access token belongs to and compares the answer
 * with the claimed identifier. The result arrives through the callback when the network reply
 * finishes, and every failure is reported as a plain false.
 */
#include "security/FacebookVerifier.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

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
    // Drops these two parameters if the configured address already carries them, so each is sent
    // once, with the values set here.
    query.removeAllQueryItems(QStringLiteral("access_token"));
    query.removeAllQueryItems(QStringLiteral("fields"));
    query.addQueryItem(QStringLiteral("fields"), QStringLiteral("id"));
    // The token is a query value: QUrlQuery encodes it, so it cannot change the address.
    query.addQueryItem(QStringLiteral("access_token"),
                       QString::fromLatin1(QUrl::toPercentEncoding(accessToken)));
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setTransferTimeout(kTimeoutMs);
    // A redirect is not followed: its 3xx status fails the 200 check below, and the token goes to
    // no other address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this, [reply, facebookId, done = std::move(done)]() {
        reply->deleteLater();
        const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || code != 200) {
            done(false);
            return;
        }
        // An answer longer than 64 KiB is cut, no longer parses, and so gives no id and a refusal.
        const QJsonDocument doc = QJsonDocument::fromJson(reply->read(64 * 1024));
        const QJsonValue id = doc.object().value(QStringLiteral("id"));
        done(id.isString() && !facebookId.isEmpty() && id.toString() == facebookId);
    });
}

} // namespace service
