#pragma once
// One client connection. Its requests are read by Boost.Beast's parser, the one place that
// decides where a request ends, with the head and body limits in it; they are answered one at
// a time and in order, and the next request is read only once the answer before it has been
// handed to the socket and the socket holds less than a small bound of it. A client that does
// not read its answers therefore stops being read, and holds no more than that bound.
//
// What a client may hold is bounded from its first byte: a new connection must send its first
// request head within a few seconds, a request must be whole within its deadline, a kept-alive
// connection with no request is closed after the idle time, and one that reads nothing for that
// long while an answer waits is aborted. Bodies under way are reserved against the process's
// total, and a form's fields are counted while its body arrives.

#include "http/Form.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

class QIODevice;
class QTcpSocket;

namespace service {

class ConnectionBook;
struct HttpAnswer;

// What a request's target names, read once from its head.
struct HttpTarget
{
    QUrl url;
    QString path;
    // The operation of an operation's path (services/NAME.xml), else empty with `isOperation` false.
    QString operation;
    bool isOperation = false;
    FormLimits limits;
};

struct HttpRequest
{
    QByteArray method;
    HttpTarget target;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool head = false;
};

// Where the requests of every connection of a front go.
class HttpRoutes
{
public:
    virtual ~HttpRoutes() = default;
    // What a request's target names (its form's limits with it), read from its head before
    // its body; `target` as sent: origin form (/path?query) or absolute form.
    virtual HttpTarget resolve(const QByteArray &target) const = 0;
    using Reply = std::function<void(const HttpAnswer &)>;
    // Calls `reply` exactly once, at once or later; `stillWanted` tells whether the client is
    // still there to read it.
    virtual void route(const HttpRequest &request, const QHostAddress &peer, std::function<bool()> stillWanted,
                       const Reply &reply) = 0;
};

class HttpConnection : public QObject
{
public:
    // The connection was counted under `key` by the book's admit() before it was made (as an
    // admitted or a turned-away one); it owns the socket from now on and deletes it when done.
    HttpConnection(QTcpSocket *socket, HttpRoutes &routes, std::shared_ptr<ConnectionBook> book,
                   const QHostAddress &key);
    ~HttpConnection() override;

    // Over a cap: answered at once, never read, and gone soon.
    void turnAway();

    static constexpr qint64 kMaxHead = 64 * 1024;
    static constexpr qint64 kMaxBody = 16 * 1024 * 1024;
    static constexpr qint64 kMaxLine = 8 * 1024;
    // Blank lines a client may send before a request line (some send one after a body).
    static constexpr int kMaxLeadingBlank = 64;
    // Unsent answer bytes past which the connection reads no further request.
    static constexpr qint64 kSendBound = 1024 * 1024;
    // Answers up to this size go out with their head in one write.
    static constexpr qint64 kJoinedAnswer = 256 * 1024;
    // What is read from the socket at a time, and what Qt may buffer of it ahead of us.
    static constexpr qint64 kReadChunk = 64 * 1024;
    static constexpr int kLingerMs = 5 * 1000;
    static constexpr int kRejectLingerMs = 1000;

private:
    enum class Phase { Waiting, Reading, Handling, Sending, Closing, Refused };
    class Parser;

    void readMore();
    bool feedHead();
    bool headDone();
    void dispatch();
    void answer(const HttpAnswer &answer);
    void pump();
    void finishAnswer();
    // The one timer of the connection runs to the nearest deadline; moving a deadline later
    // costs nothing until the timer fires (which is most of the time, for the idle time).
    void arm(qint64 ms);
    void disarm() { m_deadline = -1; }
    void onTimer();
    void onTimeout();
    bool refuse(int code, int lingerMs = kLingerMs);
    void startRequestClock();
    void drop();

    QTcpSocket *m_socket;
    HttpRoutes &m_routes;
    std::shared_ptr<ConnectionBook> m_book;
    QHostAddress m_key;
    QHostAddress m_peer;
    std::unique_ptr<Parser> m_parser;
    QByteArray m_in;
    Phase m_phase = Phase::Waiting;
    bool m_firstRequest = true;
    bool m_keepAlive = true;
    bool m_closeAfterAnswer = false;
    bool m_turnedAway = false;
    bool m_headOnly = false;
    int m_leadingBlank = 0;
    qint64 m_reservedBody = 0;
    QElapsedTimer m_connectionClock;
    QElapsedTimer m_requestClock;
    QTimer m_timer;
    qint64 m_deadline = -1;  // on m_connectionClock; -1: none
    qint64 m_timerDue = -1;
    HttpTarget m_target;
    std::shared_ptr<QIODevice> m_file;
    qint64 m_fileLeft = 0;
    quint64 m_answerSerial = 0;
};

} // namespace service
