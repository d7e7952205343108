/*
 * Counts the process's connections and the body bytes reserved for them, accepts sockets against
 * those counts, and answers each request by its path. An accepted socket is reduced to an address
 * key, judged by admit(), and handed to an HttpConnection, which comes back through resolve() with
 * the request's head and through route() with the whole request. The book is shared by servers on
 * several threads, so its counters change only under its mutex. Reaching the total pauses the
 * enrolled servers, and falling below it resumes them.
 */
#include "http/HttpFront.h"

#include "ops/Api.h"
#include "security/Throttle.h"

#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace service {

// Admit and TurnAway each add to a count of their own, undone later by release() or
// releaseTurnedAway(); Drop counts nothing and needs no release. An uncapped peer skips the
// per-address rules but still meets the total.
ConnectionBook::Verdict ConnectionBook::admit(const QHostAddress &key, bool uncapped)
{
    QMutexLocker lock(&m_mutex);
    const int held = m_perAddress.value(key);
    bool over = m_total >= limits.maxConnections;
    if (!uncapped) {
        // An address with few connections is never refused because others hold many: once the
        // process is crowded, only those that hold many wait.
        over = over || held >= limits.maxConnectionsPerAddress || (m_total >= crowdedAt() && held >= fewPerAddress());
    }
    if (over) {
        // Turned-away connections have a bound of their own, equal to the total: with a maximum of
        // 100, 100 may be served and 100 more be on their way out before new ones are dropped.
        if (m_turnedAway >= limits.maxConnections)
            return Verdict::Drop;
        ++m_turnedAway;
        return Verdict::TurnAway;
    }
    ++m_total;
    ++m_perAddress[key];
    if (m_total >= limits.maxConnections && !m_paused) {
        // Past the total, new connections wait in the system's queues until one ends.
        m_paused = true;
        broadcast(false);
    }
    return Verdict::Admit;
}

// The key must be the one given to admit(), or the wrong address is credited. An entry that
// reaches zero is erased, so the map holds only addresses with a connection open.
void ConnectionBook::release(const QHostAddress &key)
{
    QMutexLocker lock(&m_mutex);
    --m_total;
    auto it = m_perAddress.find(key);
    if (it != m_perAddress.end() && --*it <= 0)
        m_perAddress.erase(it);
    // m_paused makes this one broadcast per crossing: with a maximum of 100, going from 100 to 99
    // resumes the servers, and going on to 98 sends nothing.
    if (m_paused && m_total < limits.maxConnections) {
        m_paused = false;
        broadcast(true);
    }
}

void ConnectionBook::releaseTurnedAway()
{
    QMutexLocker lock(&m_mutex);
    --m_turnedAway;
}

bool ConnectionBook::full() const
{
    QMutexLocker lock(&m_mutex);
    return m_total >= limits.maxConnections;
}

bool ConnectionBook::reserveBody(qint64 bytes)
{
    QMutexLocker lock(&m_mutex);
    // Compared by subtraction so that a huge `bytes` cannot overflow a sum. With a limit of 100
    // and 90 pending, 10 is reserved and 11 is refused, leaving the count as it was.
    if (bytes > limits.maxPendingBodyBytes - m_pendingBody)
        return false;
    m_pendingBody += bytes;
    return true;
}

void ConnectionBook::releaseBody(qint64 bytes)
{
    if (bytes == 0)
        return;
    QMutexLocker lock(&m_mutex);
    m_pendingBody -= bytes;
}

void ConnectionBook::enroll(GuardedTcpServer *server)
{
    QMutexLocker lock(&m_mutex);
    m_servers << server;
}

void ConnectionBook::withdraw(GuardedTcpServer *server)
{
    QMutexLocker lock(&m_mutex);
    m_servers.removeAll(server);
}

// Each server pauses or resumes on its own thread. A server withdraws before it is destroyed,
// and Qt drops what was posted to an object once it is gone.
void ConnectionBook::broadcast(bool accepting)
{
    for (GuardedTcpServer *server : std::as_const(m_servers)) {
        QMetaObject::invokeMethod(server, [server, accepting]() { server->setAccepting(accepting); },
                                  Qt::QueuedConnection);
    }
}

// An IPv4 address and its IPv6-mapped form give the same key. For other IPv6 addresses the last
// eight bytes are cleared, so all addresses of one /64 network share one count.
QHostAddress connectionKey(const QHostAddress &address)
{
    bool v4 = false;
    const quint32 ip = address.toIPv4Address(&v4);
    if (v4)
        return QHostAddress(ip);
    Q_IPV6ADDR bytes = address.toIPv6Address();
    for (int i = 8; i < 16; ++i)
        bytes[i] = 0;
    return QHostAddress(bytes);
}

std::shared_ptr<ConnectionBook> newConnectionBook(const FrontLimits &limits)
{
    return std::make_shared<ConnectionBook>(limits);
}

namespace {

HttpAnswer plain(int code, const QByteArray &text)
{
    HttpAnswer a;
    a.httpStatus = code;
    a.contentType = "text/plain; charset=utf-8";
    a.body = text + '\n';
    return a;
}

// The request's URL from its target, origin form or absolute form alike.
QUrl urlOf(const QByteArray &target)
{
    // Origin form has no host, so one is put in front. Parsed alone, a target such as
    // //x/services/A.xml would have x taken for the host and lost from the path.
    if (target.startsWith('/'))
        return QUrl::fromEncoded("http://localhost" + target);
    return QUrl::fromEncoded(target);
}

// Any prefix may come before /services/: /a/services/Login.xml gives Login. The name may be empty,
// while one of 41 letters does not match and is no operation.
const QRegularExpression &operationPath()
{
    static const QRegularExpression pattern(QStringLiteral("^(?:/.*)?/services/([A-Za-z]{0,40})\\.xml$"));
    return pattern;
}

} // namespace

GuardedTcpServer::GuardedTcpServer(std::shared_ptr<ConnectionBook> book, HttpRoutes &routes, QObject *parent)
    : QTcpServer(parent), m_book(std::move(book)), m_routes(routes)
{
    m_book->enroll(this);
}

GuardedTcpServer::~GuardedTcpServer()
{
    m_book->withdraw(this);
}

// The count is read again because a queued order may be stale: a connection can end between the
// posting of a pause and its run, and the pause is then ignored.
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
    const QHostAddress key = connectionKey(socket->peerAddress());
    const auto &uncappedPeers = m_book->limits.uncappedPeers;
    const bool uncapped = std::any_of(uncappedPeers.cbegin(), uncappedPeers.cend(), [&key](const auto &subnet) {
        return key.isInSubnet(subnet);
    });
    const ConnectionBook::Verdict verdict = m_book->admit(key, uncapped);
    if (verdict == ConnectionBook::Verdict::Drop) {
        socket->abort();
        delete socket;
        return;
    }
    auto *connection = new HttpConnection(socket, m_routes, m_book, key);
    if (verdict == ConnectionBook::Verdict::TurnAway)
        connection->turnAway();
    // Pauses this server at once; the order posted by the broadcast runs only when its event loop
    // gets to it.
    if (m_book->full())
        setAccepting(false);
}

HttpFront::HttpFront(Api &api, QObject *parent) : QObject(parent), m_api(api) {}

// setBook() has to come first, since the server keeps the book it is built with. When this returns
// false the descriptor is still the caller's to close.
bool HttpFront::startOn(qintptr descriptor, QString *error)
{
    if (!m_book)
        m_book = newConnectionBook(FrontLimits());
    auto *server = new GuardedTcpServer(m_book, *this, this);
    if (!server->setSocketDescriptor(descriptor)) {
        *error = server->errorString();
        delete server;
        return false;
    }
    return true;
}

HttpTarget HttpFront::resolve(const QByteArray &target) const
{
    HttpTarget out;
    out.url = urlOf(target);
    // Matching is done on the decoded path, so /services/Log%69n.xml names the same operation as
    // /services/Login.xml.
    out.path = out.url.path(QUrl::FullyDecoded);
    const auto operation = operationPath().match(out.path);
    if (operation.hasMatch()) {
        out.isOperation = true;
        out.operation = operation.captured(1);
        out.limits = m_api.formLimits(out.operation);
    }
    return out;
}

// Each branch replies and returns, which keeps to one reply per request. The method is checked
// before the name, so a GET on an unknown operation gets 405, not 404.
void HttpFront::route(const HttpRequest &request, const QHostAddress &peer, std::function<bool()> stillWanted,
                      const Reply &reply)
{
    // The path is already decoded, so an encoded slash counts as a slash here and the captured
    // name is a single segment, possibly empty.
    static const QRegularExpression mediaPath(QStringLiteral("^(?:/.*)?/img/dms/([^/]*)$"));

    const HttpTarget &target = request.target;
    if (target.isOperation) {
        if (request.method != "POST") {
            HttpAnswer a = plain(405, "Method Not Allowed");
            a.allowPostOnly = true;
            reply(a);
            return;
        }
        Request r;
        r.operation = target.operation;
        if (!m_api.knows(r.operation)) {
            reply(plain(404, "Not Found"));
            return;
        }
        r.form = Form::parse(request.body);
        // The session is taken from the query of the URL, not from the form in the body.
        r.session = QUrlQuery(target.url).queryItemValue(QStringLiteral("session"), QUrl::FullyDecoded);
        QList<QByteArray> forwardedFor;
        // The header may be repeated; its values are kept in the order they came.
        for (const auto &header : request.headers) {
            if (header.first.compare("x-forwarded-for", Qt::CaseInsensitive) == 0)
                forwardedFor << header.second;
        }
        // Throttling goes by the client address worked out from the peer, the forwarded values and
        // the configured proxies, whereas the connection caps go by the socket's peer alone.
        r.client = throttleKey(clientAddress(peer, forwardedFor, m_api.config().trustedProxies));
        r.stillWanted = std::move(stillWanted);
        // The reply may come after this returns, so nothing may follow that counts on the request
        // being answered.
        m_api.handle(r, reply);
        return;
    }
    const auto media = mediaPath.match(target.path);
    if (media.hasMatch() && (request.method == "GET" || request.head)) {
        reply(m_api.mediaFile(media.captured(1)));
        return;
    }
    // A media path asked for with a method other than GET or HEAD ends here too.
    reply(plain(404, "Not Found"));
}

} // namespace service
