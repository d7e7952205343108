#pragma once
// Checks a Facebook access token with a configured verifier before a Facebook sign-in: the
// Graph API's /me (or a proxy of it) must answer, for that token, the identifier the client
// claims. A Facebook identifier alone never signs anyone in.

#include <QObject>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;

namespace service {

class FacebookVerifier : public QObject
{
    Q_OBJECT
public:
    FacebookVerifier(const QUrl &endpoint, QNetworkAccessManager *network, QObject *parent = nullptr);

    // The whole exchange, however the reply comes, and what its body may weigh: an identifier
    // takes a few dozen bytes.
    static constexpr int kTimeoutMs = 10000;
    static constexpr qint64 kMaxReplyBytes = 64 * 1024;

    // `done` receives true only when the verifier answered 200, within the time and the size
    // above, with a JSON object whose "id" is exactly facebookId. Called once, later, on the
    // event loop.
    void verify(const QString &accessToken, const QString &facebookId, std::function<void(bool)> done);

private:
    QUrl m_endpoint;
    QNetworkAccessManager *m_network;
};

} // namespace service
