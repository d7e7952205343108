#pragma once
// The HTTP side: Qt HttpServer parses requests; a guard in front of it on every connection
// refuses, before Qt buffers them, request heads over 64 KB, bodies over 16 MB, chunked
// bodies and request lines that are not HTTP, and closes stalled connections.

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QTcpServer>

namespace service {

class Api;

class GuardedTcpServer : public QTcpServer
{
    Q_OBJECT
public:
    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr handle) override;
};

class HttpFront : public QAbstractHttpServer
{
    Q_OBJECT
public:
    explicit HttpFront(Api &api, QObject *parent = nullptr);

    // Listens on the address; gives the port (useful with port 0), or 0 on failure.
    quint16 start(const QHostAddress &address, quint16 port, QString *error);

    static constexpr qint64 kMaxHead = 64 * 1024;
    static constexpr qint64 kMaxBody = 16 * 1024 * 1024;

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    Api &m_api;
};

} // namespace service
