#pragma once
// The HTTP side: each connection reads its requests with one parser (HttpConnection) that
// holds the head and body limits; the front accepts connections against the process's caps
// (in total and per client address: ConnectionBook) and routes each request to its operation
// or to a member's picture.

#include "http/ConnectionBook.h"
#include "http/HttpConnection.h"

#include <QObject>
#include <QTcpServer>

#include <memory>

namespace service {

class Api;

std::shared_ptr<ConnectionBook> newConnectionBook(const FrontLimits &limits);

class GuardedTcpServer : public QTcpServer
{
    Q_OBJECT
public:
    GuardedTcpServer(std::shared_ptr<ConnectionBook> book, HttpRoutes &routes, QObject *parent);
    ~GuardedTcpServer() override;
    // Pauses while the process holds its total of connections, resumes below it.
    void setAccepting(bool accepting);

protected:
    void incomingConnection(qintptr handle) override;

private:
    std::shared_ptr<ConnectionBook> m_book;
    HttpRoutes &m_routes;
};

class HttpFront : public QObject, public HttpRoutes
{
    Q_OBJECT
public:
    explicit HttpFront(Api &api, QObject *parent = nullptr);

    // Accepts on a socket already bound and listening (one of the lanes' shared port).
    bool startOn(qintptr descriptor, QString *error);
    // The book shared with the other lanes of the process (its limits with it); without one,
    // the default limits, for this front alone.
    void setBook(std::shared_ptr<ConnectionBook> book) { m_book = std::move(book); }

    HttpTarget resolve(const QByteArray &target) const override;
    void route(const HttpRequest &request, const QHostAddress &peer, std::function<bool()> stillWanted,
               const Reply &reply) override;

private:
    Api &m_api;
    std::shared_ptr<ConnectionBook> m_book;
};

} // namespace service
