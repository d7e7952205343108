/*
 * Opens one listening socket per lane on a common port, then runs each lane as a thread around its
 * socket. openSharedListeners() comes first and leaves its descriptors to the caller, who gives
 * one to each Lane, starts it and calls waitReady(). The lane builds its database, operations and
 * front on its own thread, reports through a promise whether it listens, and stays in its event
 * loop until stop().
 */
#include "http/Lanes.h"

#include "Config.h"
#include "http/HttpFront.h"
#include "media/MediaStore.h"
#include "media/Workers.h"
#include "ops/Api.h"
#include "storage/Database.h"

#include <QNetworkAccessManager>

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace service {

namespace {

struct SocketAddress
{
    // Large enough for either family; `length` is the part bind() is to read.
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_INET;
    bool v6only = false;
};

SocketAddress socketAddress(const QHostAddress &address, quint16 port)
{
    SocketAddress out;
    if (address == QHostAddress::AnyIPv4 || address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto *in = reinterpret_cast<sockaddr_in *>(&out.storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(address == QHostAddress::AnyIPv4 ? INADDR_ANY : address.toIPv4Address());
        out.length = sizeof(sockaddr_in);
        out.family = AF_INET;
        return out;
    }
    auto *in6 = reinterpret_cast<sockaddr_in6 *>(&out.storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    // Any: both protocols on one socket, as Qt listens; AnyIPv6 and an address: IPv6 alone.
    const bool dualStack = address == QHostAddress::Any;
    // All-zero bytes are the IPv6 wildcard address.
    const Q_IPV6ADDR bytes = dualStack ? Q_IPV6ADDR{} : address.toIPv6Address();
    std::memcpy(&in6->sin6_addr, &bytes, sizeof bytes);
    // A link-local address needs its interface. The scope may be a number, used as it is, or an
    // interface name, looked up; an unknown name gives 0.
    if (!address.scopeId().isEmpty()) {
        bool numeric = false;
        const uint index = address.scopeId().toUInt(&numeric);
        in6->sin6_scope_id = numeric ? index : ::if_nametoindex(address.scopeId().toLocal8Bit().constData());
    }
    out.length = sizeof(sockaddr_in6);
    out.family = AF_INET6;
    out.v6only = !dualStack;
    return out;
}

// A socket bound to the address; `shared`: with SO_REUSEPORT, to be listened on beside the
// other lanes' sockets. -1 and errno on failure.
int boundSocket(const SocketAddress &where, bool shared)
{
    const int fd = ::socket(where.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    const int v6only = where.v6only ? 1 : 0;
    // Lets a restarted service bind again while old connections on the port are still in
    // TIME_WAIT.
    bool ok = ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0;
    if (ok && shared)
        ok = ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) == 0;
    // Set both ways, because the system's default can be configured, and before bind(), after
    // which it can no longer change.
    if (ok && where.family == AF_INET6)
        ok = ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only) == 0;
    if (ok)
        ok = ::bind(fd, reinterpret_cast<const sockaddr *>(&where.storage), where.length) == 0;
    if (!ok) {
        // close() may overwrite errno, and callers turn errno into their message.
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

// Returns 0 on failure, which no bound socket has as its port.
quint16 portOf(int fd)
{
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&storage), &length) != 0)
        return 0;
    if (storage.ss_family == AF_INET)
        return ntohs(reinterpret_cast<sockaddr_in *>(&storage)->sin_port);
    return ntohs(reinterpret_cast<sockaddr_in6 *>(&storage)->sin6_port);
}

// Has to be called before another system call changes errno.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

bool openSharedListeners(const QHostAddress &address, quint16 port, int count, QList<qintptr> *descriptors,
                         quint16 *boundPort, QString *error)
{
    descriptors->clear();
    // `why` is built from errno before this runs, so the closes here cannot alter the message. The
    // list is emptied so that the caller does not close the same descriptors again.
    auto fail = [descriptors, error](const QString &why) {
        for (qintptr fd : std::as_const(*descriptors))
            ::close(int(fd));
        descriptors->clear();
        *error = why;
        return false;
    };
    SocketAddress where = socketAddress(address, port);
    if (port != 0) {
        // SO_REUSEPORT would let this process share a port another service of the same user
        // listens on, each answering half the clients: make sure nobody listens there first.
        const int probe = boundSocket(where, false);
        // The probe is closed before the loop: bound without SO_REUSEPORT, it would keep the
        // lanes' own sockets off the port.
        if (probe < 0)
            return fail(systemError());
        ::close(probe);
    }
    for (int i = 0; i < count; ++i) {
        const int fd = boundSocket(where, true);
        if (fd < 0)
            return fail(systemError());
        // Added before listen(), so that a failure there closes this socket with the others.
        descriptors->append(fd);
        if (::listen(fd, SOMAXCONN) != 0)
            return fail(systemError());
        // With port 0 and three lanes, if the system gives the first socket 40001, `where` is
        // rebuilt with 40001 and the other two bind to that. With a fixed port the rebuilt address
        // is the same.
        if (i == 0) {
            // Port 0: the first lane's free port is everyone's.
            *boundPort = portOf(fd);
            if (*boundPort == 0)
                return fail(systemError());
            where = socketAddress(address, *boundPort);
        }
    }
    return true;
}

// The future is taken before the thread can start, so waitReady() never touches the promise that
// run() fills.
Lane::Lane(const Shared &shared, qintptr descriptor)
    : m_shared(shared), m_descriptor(descriptor), m_readyResult(m_ready.get_future())
{ }

// The thread must end before the members go, since run() uses m_shared and m_ready.
Lane::~Lane()
{
    stop();
}

void Lane::stop()
{
    quit();
    wait();
}

// Blocks until run() reports, so the lane must have been started. The result can be taken only
// once; an empty string means success.
bool Lane::waitReady(QString *error)
{
    *error = m_readyResult.get();
    return error->isEmpty();
}

// Each path sets the promise exactly once. The objects are made here, not in the constructor, so
// that they belong to this thread and its event loop.
void Lane::run()
{
    // Whatever happens, the descriptor is someone's: the server's once it took it, ours until.
    qintptr descriptor = m_descriptor;
    {
        Database db;
        QString error;
        if (!m_shared.openDatabase(db, &error)) {
            ::close(int(descriptor));
            // The message must not be empty, as waitReady() would read that as success; hence the
            // question mark when no reason was given.
            m_ready.set_value(
                QStringLiteral("base de données : %1").arg(error.isEmpty() ? QStringLiteral("?") : error));
            return;
        }
        {
            // The inner scope destroys the front, then the operations, then the network manager,
            // all before the database is closed.
            QNetworkAccessManager network;
            Api api(db, *m_shared.media, *m_shared.config, &network, *m_shared.workers, *m_shared.bookkeeping);
            HttpFront front(api);
            front.setBook(m_shared.book);
            if (!front.startOn(descriptor, &error)) {
                ::close(int(descriptor));
                m_ready.set_value(error.isEmpty() ? QStringLiteral("écoute impossible") : error);
                return;
            }
            // Set before exec(), which returns only when the lane is stopped; set after it,
            // waitReady() would block for the lane's whole life.
            m_ready.set_value(QString());
            exec();
        }
        // The front and the operations are gone: nothing uses the connections any more.
        db.close();
    }
}

} // namespace service
