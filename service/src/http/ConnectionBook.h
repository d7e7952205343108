#pragma once
// What all the connections of the process hold together, whatever lane took them: the caps are
// the process's. Shared with each connection, which may outlive its server object during its
// destruction. Lanes run on threads of their own: everything here is locked.

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QPair>

namespace service {

class GuardedTcpServer;

struct FrontLimits
{
    int requestDeadlineMs = 30 * 1000;
    // A new connection has this long to send its first request head: a connection that says
    // nothing holds a slot for nobody.
    int firstHeadMs = 5 * 1000;
    // A kept-alive connection with no request; a connection that reads nothing of its answers.
    int idleMs = 75 * 1000;
    int maxConnections = 512;
    int maxConnectionsPerAddress = 64;
    qint64 maxPendingBodyBytes = 128LL * 1024 * 1024;
    // A balancer's connections carry many clients: only the total caps them.
    QList<QPair<QHostAddress, int>> uncappedPeers;
};

class ConnectionBook
{
public:
    explicit ConnectionBook(const FrontLimits &limits) : limits(limits) { }

    const FrontLimits limits;

    // Past this share of the total, only addresses that hold few connections may open more:
    // the rest of the slots are kept for clients that a few greedy addresses would crowd out.
    int crowdedAt() const { return qMax(1, limits.maxConnections * 3 / 4); }
    int fewPerAddress() const { return qMax(2, limits.maxConnectionsPerAddress / 16); }

    enum class Verdict {
        Admit,
        // Over a cap: answered 503 and closed soon, without counting against anyone's share.
        TurnAway,
        // Over a cap while many turned-away connections linger already: closed at once.
        Drop,
    };
    // Counts a new connection (Admit) or a turned-away one.
    Verdict admit(const QHostAddress &key, bool uncapped);
    // Each admitted connection releases once, as does each turned-away one.
    void release(const QHostAddress &key);
    void releaseTurnedAway();
    bool full() const;
    // The bytes of a body about to arrive, against the total of every body under way.
    bool reserveBody(qint64 bytes);
    void releaseBody(qint64 bytes);

    void enroll(GuardedTcpServer *server);
    void withdraw(GuardedTcpServer *server);

private:
    void broadcast(bool accepting);

    mutable QMutex m_mutex;
    int m_total = 0;
    int m_turnedAway = 0;
    QHash<QHostAddress, int> m_perAddress;
    qint64 m_pendingBody = 0;
    bool m_paused = false;
    QList<GuardedTcpServer *> m_servers;
};

// The key a client's connections are counted under: IPv4 clients of a dual-stack listener come
// as mapped IPv6 addresses and count as IPv4; an IPv6 client counts by its /64, which one
// household or one attacker gets whole.
QHostAddress connectionKey(const QHostAddress &address);

} // namespace service
