#pragma once
// The HTTP side: Qt HttpServer parses requests; a guard in front of it on every connection
// refuses, before Qt buffers them, request heads over 64 KB, bodies over 16 MB, chunked
// bodies and request lines that are not HTTP, and closes stalled connections. It also keeps
// what slow or greedy clients may hold: a deadline for each whole request, a cap on connections
// in total and per peer address, and a cap on the bytes of all bodies still arriving.

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QTcpServer>

#include <memory>

namespace service {

class Api;

struct FrontLimits
{
    int requestDeadlineMs = 30 * 1000;
    int maxConnections = 512;
    int maxConnectionsPerAddress = 64;
    qint64 maxPendingBodyBytes = 128LL * 1024 * 1024;
    // A balancer's connections carry many clients: only the total caps them.
    QList<QPair<QHostAddress, int>> uncappedPeers;
};

// The connections of every lane of the process, counted together against the limits.
class ConnectionBook;
std::shared_ptr<ConnectionBook> newConnectionBook(const FrontLimits &limits);

class GuardedTcpServer : public QTcpServer
{
    Q_OBJECT
public:
    GuardedTcpServer(std::shared_ptr<ConnectionBook> book, QObject *parent);
    ~GuardedTcpServer() override;
    // Pauses while the process holds its total of connections, resumes below it.
    void setAccepting(bool accepting);

protected:
    void incomingConnection(qintptr handle) override;

private:
    std::shared_ptr<ConnectionBook> m_book;
};

class HttpFront : public QAbstractHttpServer
{
    Q_OBJECT
public:
    explicit HttpFront(Api &api, QObject *parent = nullptr);

    // Accepts on a socket already bound and listening (one of the lanes' shared port).
    bool startOn(qintptr descriptor, QString *error);
    // The book shared with the other lanes of the process (its limits with it); without one,
    // the default limits, for this front alone.
    void setBook(std::shared_ptr<ConnectionBook> book) { m_book = std::move(book); }

    static constexpr qint64 kMaxHead = 64 * 1024;
    static constexpr qint64 kMaxBody = 16 * 1024 * 1024;

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    Api &m_api;
    std::shared_ptr<ConnectionBook> m_book;
};

} // namespace service
