#include "http/HttpFront.h"

#include "ops/Api.h"
#include "security/Throttle.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QMutex>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <functional>
#include <memory>

#include <cerrno>
#include <sys/socket.h>

namespace service {

// What all the connections of the process hold together, whatever lane took them: the caps are
// the process's. Shared with each connection's guard, which may outlive its server object
// during its destruction. Lanes run on threads of their own: everything here is locked.
class ConnectionBook
{
public:
    explicit ConnectionBook(const FrontLimits &limits) : limits(limits) { }

    const FrontLimits limits;

    // Counts a new connection; true when it is over a cap (its address's, or the total).
    bool admit(const QHostAddress &peer, bool uncapped)
    {
        QMutexLocker lock(&m_mutex);
        const bool over = (!uncapped && m_perAddress.value(peer) >= limits.maxConnectionsPerAddress)
            || m_total >= limits.maxConnections;
        ++m_total;
        ++m_perAddress[peer];
        if (m_total >= limits.maxConnections && !m_paused) {
            // Past the total, new connections wait in the system's queues until one ends.
            m_paused = true;
            broadcast(false);
        }
        return over;
    }

    void release(const QHostAddress &peer)
    {
        QMutexLocker lock(&m_mutex);
        --m_total;
        auto it = m_perAddress.find(peer);
        if (it != m_perAddress.end() && --*it <= 0)
            m_perAddress.erase(it);
        if (m_paused && m_total < limits.maxConnections) {
            m_paused = false;
            broadcast(true);
        }
    }

    bool full() const
    {
        QMutexLocker lock(&m_mutex);
        return m_total >= limits.maxConnections;
    }

    bool reserveBody(qint64 bytes)
    {
        QMutexLocker lock(&m_mutex);
        if (bytes > limits.maxPendingBodyBytes - m_pendingBody)
            return false;
        m_pendingBody += bytes;
        return true;
    }

    void releaseBody(qint64 bytes)
    {
        if (bytes == 0)
            return;
        QMutexLocker lock(&m_mutex);
        m_pendingBody -= bytes;
    }

    void enroll(GuardedTcpServer *server)
    {
        QMutexLocker lock(&m_mutex);
        m_servers << server;
    }

    void withdraw(GuardedTcpServer *server)
    {
        QMutexLocker lock(&m_mutex);
        m_servers.removeAll(server);
    }

private:
    // Each server pauses or resumes on its own thread. A server withdraws before it is
    // destroyed, and Qt drops what was posted to an object once it is gone.
    void broadcast(bool accepting)
    {
        for (GuardedTcpServer *server : std::as_const(m_servers)) {
            QMetaObject::invokeMethod(server, [server, accepting]() { server->setAccepting(accepting); },
                                      Qt::QueuedConnection);
        }
    }

    mutable QMutex m_mutex;
    int m_total = 0;
    QHash<QHostAddress, int> m_perAddress;
    qint64 m_pendingBody = 0;
    bool m_paused = false;
    QList<GuardedTcpServer *> m_servers;
};

std::shared_ptr<ConnectionBook> newConnectionBook(const FrontLimits &limits)
{
    return std::make_shared<ConnectionBook>(limits);
}

namespace {

constexpr int kIdleMs = 75 * 1000;          // a kept-alive connection with no request
constexpr int kLingerMs = 5 * 1000;         // draining what a refused client still sends
constexpr int kRejectLingerMs = 1000;       // the same for a connection over a cap

// Whether the client is still there to read an answer: the socket is open and the peer has not
// closed or reset it, which the kernel knows before Qt's next read does.
bool stillConnected(const QPointer<QTcpSocket> &socket)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return false;
    const qintptr fd = socket->socketDescriptor();
    if (fd < 0)
        return false;
    char byte;
    const ssize_t n = ::recv(int(fd), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0)
        return true;
    if (n == 0)
        return false; // orderly close: Qt closes on it too
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

// IPv4 clients of a dual-stack listener come as mapped IPv6 addresses: count them as IPv4.
QHostAddress clientKey(const QHostAddress &address)
{
    bool v4 = false;
    const quint32 ip = address.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip) : address;
}

const char *const kCloseProperty = "kelvaroClose";

// Watches the bytes of one connection ahead of Qt's parser. It sees each chunk before Qt
// does: while a request is under way Qt reads everything that has arrived, so what is
// available at each notice is new, and a request's head is complete here no later than there.
class ConnectionGuard : public QObject
{
public:
    ConnectionGuard(QTcpSocket *socket, std::shared_ptr<ConnectionBook> book, const QHostAddress &peer)
        : QObject(socket), m_socket(socket), m_book(std::move(book)), m_peer(peer)
    {
        connect(socket, &QTcpSocket::readyRead, this, &ConnectionGuard::onReadyRead);
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &ConnectionGuard::onTimeout);
        m_timer.start(kIdleMs);
    }

    // The connection was counted by the book's admit() before its guard was made.
    ~ConnectionGuard() override
    {
        releaseBody();
        m_book->release(m_peer);
    }

    // Over a cap (its address's, or the total for those accepted in the same notice as the
    // last one that fitted): answered at once, never handed to Qt's parser, and gone soon.
    void turnAway()
    {
        m_owned = true;
        refuse(503, "Service Unavailable", kRejectLingerMs);
    }

private:
    void onReadyRead()
    {
        if (m_refused)
            return;
        const qint64 available = m_socket->bytesAvailable();
        if (available <= 0)
            return;
        if (!m_inRequest) {
            m_inRequest = true;
            m_head.clear();
            m_received = 0;
            m_headDone = false;
            m_lineChecked = false;
            m_total = -1;
            // From the request's first byte, not restarted by what follows: a client that
            // trickles a byte now and then is cut all the same.
            m_timer.start(m_book->limits.requestDeadlineMs);
        }
        m_received += available;
        if (!m_headDone) {
            const qint64 room = kMaxHeadBytes + 4 - m_head.size();
            if (room > 0)
                m_head += m_socket->peek(qMin(available, room));
            if (!inspectHead())
                return;
        }
        if (m_headDone && m_received >= m_total) {
            // Qt completes this request in this same notice.
            m_inRequest = false;
            releaseBody();
            m_timer.start(kIdleMs);
            if (m_received > m_total) {
                // The next request came along (pipelining): Qt reads one request per notice,
                // so give it another notice once it is done with this one.
                QPointer<QTcpSocket> socket(m_socket);
                QMetaObject::invokeMethod(this, [socket]() {
                    if (socket && socket->bytesAvailable() > 0)
                        emit socket->readyRead();
                }, Qt::QueuedConnection);
            }
        }
    }

    void releaseBody()
    {
        m_book->releaseBody(m_reservedBody);
        m_reservedBody = 0;
    }

    // False once the connection has been refused.
    bool inspectHead()
    {
        // Qt skips blank lines left over before a request line; so do we.
        qsizetype start = 0;
        while (start < m_head.size() && (m_head.at(start) == '\r' || m_head.at(start) == '\n' || m_head.at(start) == ' '
                                         || m_head.at(start) == '\t' || m_head.at(start) == '\v'))
            ++start;
        const qsizetype lineEnd = m_head.indexOf('\n', start);
        if (!m_lineChecked) {
            if (lineEnd < 0) {
                if (m_head.size() - start > kMaxLine)
                    return refuse(414, "URI Too Long");
                return true;
            }
            QByteArray line = m_head.mid(start, lineEnd - start);
            if (line.endsWith('\r'))
                line.chop(1);
            static const QRegularExpression pattern(QStringLiteral("^[A-Z]{3,10} [!-~]+ HTTP/1\\.[01]$"));
            if (!pattern.match(QString::fromLatin1(line)).hasMatch())
                return refuse(400, "Bad Request");
            m_http10 = line.endsWith("HTTP/1.0");
            m_lineChecked = true;
        }
        qsizetype end = m_head.indexOf("\n\r\n", lineEnd);
        qsizetype endLength = 3;
        const qsizetype bare = m_head.indexOf("\n\n", lineEnd);
        if (bare >= 0 && (end < 0 || bare < end)) {
            end = bare;
            endLength = 2;
        }
        if (end < 0) {
            if (m_head.size() > kMaxHeadBytes)
                return refuse(431, "Request Header Fields Too Large");
            return true;
        }
        const qsizetype headLength = end + endLength;
        if (headLength > kMaxHeadBytes)
            return refuse(431, "Request Header Fields Too Large");

        qint64 contentLength = 0;
        bool sawLength = false;
        bool close = m_http10;
        const QList<QByteArray> lines = m_head.mid(lineEnd + 1, end - lineEnd).split('\n');
        for (QByteArray field : lines) {
            field = field.trimmed();
            if (field.isEmpty())
                continue;
            const qsizetype colon = field.indexOf(':');
            if (colon <= 0)
                return refuse(400, "Bad Request");
            const QByteArray name = field.left(colon).trimmed().toLower();
            const QByteArray value = field.mid(colon + 1).trimmed();
            if (name == "content-length") {
                bool ok = false;
                const qint64 length = value.toLongLong(&ok);
                if (!ok || length < 0 || (sawLength && length != contentLength))
                    return refuse(400, "Bad Request");
                contentLength = length;
                sawLength = true;
            } else if (name == "transfer-encoding") {
                return refuse(411, "Length Required");
            } else if (name == "connection") {
                const QByteArray v = value.toLower();
                if (v.contains("close"))
                    close = true;
                else if (v.contains("keep-alive"))
                    close = false;
            }
        }
        if (contentLength > HttpFront::kMaxBody)
            return refuse(413, "Payload Too Large");
        // Qt keeps a body in memory until it is whole: what all bodies under way may still
        // bring is reserved here, and a body that would pass the total is refused for now (503).
        if (contentLength > 0) {
            if (!m_book->reserveBody(contentLength))
                return refuse(503, "Service Unavailable");
            m_reservedBody = contentLength;
        }
        m_socket->setProperty(kCloseProperty, close);
        m_total = start + headLength + contentLength;
        m_headDone = true;
        m_head.clear();
        return true;
    }

    void onTimeout()
    {
        if (m_refused) {
            m_socket->abort();
            if (m_owned)
                m_socket->deleteLater();
            return;
        }
        if (m_inRequest)
            refuse(408, "Request Timeout");
        else
            m_socket->disconnectFromHost();
    }

    // Answers the error itself, takes the connection away from Qt's parser, half-closes it
    // once the answer is out and drains what the client still sends, for a few seconds, so
    // that the client reads the answer instead of a reset.
    bool refuse(int code, const char *reason, int lingerMs = kLingerMs)
    {
        m_refused = true;
        releaseBody();
        QObject::disconnect(m_socket, &QTcpSocket::readyRead, nullptr, nullptr);
        QTcpSocket *socket = m_socket;
        connect(socket, &QTcpSocket::readyRead, this, [socket]() { socket->skip(socket->bytesAvailable()); });
        const QByteArray body = QByteArray::number(code) + ' ' + reason + '\n';
        QByteArray answer = "HTTP/1.1 " + QByteArray::number(code) + ' ' + reason
            + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size())
            + (code == 503 ? "\r\nRetry-After: 5" : "") + "\r\nConnection: close\r\n\r\n" + body;
        socket->write(answer);
        auto halfClose = [socket]() {
            if (socket->bytesToWrite() == 0 && socket->state() == QAbstractSocket::ConnectedState)
                ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
        };
        connect(socket, &QTcpSocket::bytesWritten, this, halfClose);
        socket->flush();
        halfClose();
        socket->skip(socket->bytesAvailable());
        m_timer.start(lingerMs);
        return false;
    }

    static constexpr qint64 kMaxHeadBytes = HttpFront::kMaxHead;
    static constexpr qint64 kMaxLine = 8 * 1024;

    QTcpSocket *m_socket;
    std::shared_ptr<ConnectionBook> m_book;
    QHostAddress m_peer;
    qint64 m_reservedBody = 0;
    bool m_owned = false; // a turned-away socket: ours to delete, Qt never saw it
    QTimer m_timer;
    QByteArray m_head;
    qint64 m_received = 0;
    qint64 m_total = -1;
    bool m_inRequest = false;
    bool m_headDone = false;
    bool m_lineChecked = false;
    bool m_http10 = false;
    bool m_refused = false;
};

void respond(QHttpServerResponder &responder, const HttpAnswer &answer, bool headOnly)
{
    using Code = QHttpServerResponder::StatusCode;
    responder.writeStatusLine(Code(answer.httpStatus));
    responder.writeHeader("Content-Type", answer.contentType.isEmpty() ? QByteArray("text/plain; charset=utf-8")
                                                                       : answer.contentType);
    responder.writeHeader("Content-Length", QByteArray::number(answer.body.size()));
    responder.writeHeader("Cache-Control", "no-store");
    responder.writeHeader("X-Content-Type-Options", "nosniff");
    if (answer.allowPostOnly)
        responder.writeHeader("Allow", "POST");
    responder.writeBody(headOnly ? QByteArray() : answer.body);
}

HttpAnswer plain(int code, const QByteArray &text)
{
    HttpAnswer a;
    a.httpStatus = code;
    a.contentType = "text/plain; charset=utf-8";
    a.body = text + '\n';
    return a;
}

} // namespace

GuardedTcpServer::GuardedTcpServer(std::shared_ptr<ConnectionBook> book, QObject *parent)
    : QTcpServer(parent), m_book(std::move(book))
{
    m_book->enroll(this);
}

GuardedTcpServer::~GuardedTcpServer()
{
    m_book->withdraw(this);
}

void GuardedTcpServer::setAccepting(bool accepting)
{
    if (!accepting && m_book->full())
        pauseAccepting();
    else if (accepting && !m_book->full())
        resumeAccepting();
}

void GuardedTcpServer::incomingConnection(qintptr handle)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // The socket's own peer: a proxy's clients all count as the proxy.
    const QHostAddress peer = clientKey(socket->peerAddress());
    const auto &uncappedPeers = m_book->limits.uncappedPeers;
    const bool uncapped = std::any_of(uncappedPeers.cbegin(), uncappedPeers.cend(), [&peer](const auto &subnet) {
        return peer.isInSubnet(subnet);
    });
    const bool overCap = m_book->admit(peer, uncapped);
    // Connected before Qt's own reader, which the HTTP server adds on this notice.
    auto *guard = new ConnectionGuard(socket, m_book, peer);
    if (m_book->full()) {
        // Taking a pending connection turns accepting back on: pause once Qt has taken it.
        QMetaObject::invokeMethod(this, [this]() { setAccepting(false); }, Qt::QueuedConnection);
    }
    if (overCap) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        guard->turnAway();
        return;
    }
    addPendingConnection(socket);
}

HttpFront::HttpFront(Api &api, QObject *parent) : QAbstractHttpServer(parent), m_api(api) {}

bool HttpFront::startOn(qintptr descriptor, QString *error)
{
    if (!m_book)
        m_book = newConnectionBook(FrontLimits());
    auto *server = new GuardedTcpServer(m_book, this);
    if (!server->setSocketDescriptor(descriptor)) {
        *error = server->errorString();
        delete server;
        return false;
    }
    bind(server);
    return true;
}

bool HttpFront::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    static const QRegularExpression operationPath(QStringLiteral("^(?:/.*)?/services/([A-Za-z]{0,40})\\.xml$"));
    static const QRegularExpression mediaPath(QStringLiteral("^(?:/.*)?/img/dms/([^/]*)$"));

    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    QPointer<QTcpSocket> alive(socket);
    const bool head = request.method() == QHttpServerRequest::Method::Head;
    auto send = [responder, alive, head](const HttpAnswer &answer) {
        if (!alive || alive->state() != QAbstractSocket::ConnectedState)
            return;
        respond(*responder, answer, head);
        if (alive->property(kCloseProperty).toBool())
            alive->disconnectFromHost();
    };

    const QString path = request.url().path(QUrl::FullyDecoded);
    const auto operation = operationPath.match(path);
    if (operation.hasMatch()) {
        if (request.method() != QHttpServerRequest::Method::Post) {
            HttpAnswer a = plain(405, "Method Not Allowed");
            a.allowPostOnly = true;
            send(a);
            return true;
        }
        Request r;
        r.operation = operation.captured(1);
        if (!m_api.knows(r.operation)) {
            send(plain(404, "Not Found"));
            return true;
        }
        r.form = Form::parse(request.body());
        r.session = request.query().queryItemValue(QStringLiteral("session"), QUrl::FullyDecoded);
        QList<QByteArray> forwardedFor;
        for (const auto &header : request.headers()) {
            if (header.first.compare("x-forwarded-for", Qt::CaseInsensitive) == 0)
                forwardedFor << header.second;
        }
        r.client = throttleKey(clientAddress(socket->peerAddress(), forwardedFor, m_api.config().trustedProxies));
        r.stillWanted = [alive]() { return stillConnected(alive); };
        m_api.handle(r, send);
        return true;
    }
    const auto media = mediaPath.match(path);
    if (media.hasMatch() && (request.method() == QHttpServerRequest::Method::Get || head)) {
        send(m_api.mediaFile(media.captured(1), head));
        return true;
    }
    send(plain(404, "Not Found"));
    return true;
}

void HttpFront::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    respond(responder, plain(404, "Not Found"), false);
}

} // namespace service
