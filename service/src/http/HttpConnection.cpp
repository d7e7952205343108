#include "http/HttpConnection.h"

#include "http/ConnectionBook.h"
#include "ops/Api.h"

#include <QFile>
#include <QPointer>
#include <QTcpSocket>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

#include <cerrno>
#include <limits>
#include <optional>

#include <sys/socket.h>

namespace service {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace net = boost::asio;

namespace {

// A request body kept as the QByteArray the operations read, its form fields counted as its
// bytes arrive.
struct FormBody
{
    struct value_type
    {
        QByteArray bytes;
        FormScanner scanner;
        bool overLimits = false;
    };

    class reader
    {
    public:
        template <bool isRequest, class Fields>
        reader(http::header<isRequest, Fields> &, value_type &body) : m_body(body)
        { }

        void init(const boost::optional<std::uint64_t> &, beast::error_code &ec) { ec = {}; }

        template <class Buffers>
        std::size_t put(const Buffers &buffers, beast::error_code &ec)
        {
            std::size_t taken = 0;
            for (auto it = net::buffer_sequence_begin(buffers); it != net::buffer_sequence_end(buffers); ++it) {
                const net::const_buffer piece = *it;
                const char *data = static_cast<const char *>(piece.data());
                if (!m_body.scanner.feed(data, qsizetype(piece.size()))) {
                    m_body.overLimits = true;
                    ec = http::error::body_limit;
                    return taken;
                }
                m_body.bytes.append(data, qsizetype(piece.size()));
                taken += piece.size();
            }
            ec = {};
            return taken;
        }

        void finish(beast::error_code &ec) { ec = {}; }

    private:
        value_type &m_body;
    };
};

const char *reasonOf(int code)
{
    switch (code) {
    case 100: return "Continue";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return code < 400 ? "OK" : code < 500 ? "Bad Request" : "Internal Server Error";
    }
}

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
        return false; // orderly close
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

bool isBlank(char c)
{
    return c == '\r' || c == '\n';
}

} // namespace

class HttpConnection::Parser
{
public:
    Parser() { reset(); }

    void reset()
    {
        m_parser.emplace();
        m_parser->header_limit(std::uint32_t(kMaxHead));
        m_parser->body_limit(std::uint64_t(kMaxBody));
    }

    http::request_parser<FormBody> &operator*() { return *m_parser; }
    http::request_parser<FormBody> *operator->() { return &*m_parser; }

private:
    std::optional<http::request_parser<FormBody>> m_parser;
};

HttpConnection::HttpConnection(QTcpSocket *socket, HttpRoutes &routes, std::shared_ptr<ConnectionBook> book,
                               const QHostAddress &key)
    : QObject(socket), m_socket(socket), m_routes(routes), m_book(std::move(book)), m_key(key),
      m_peer(socket->peerAddress()), m_parser(std::make_unique<Parser>())
{
    // Qt buffers no more than a read's worth ahead of us: past it the kernel's window fills
    // and the client waits, which is all the back-pressure a connection needs.
    socket->setReadBufferSize(kReadChunk);
    connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::readMore);
    connect(socket, &QTcpSocket::bytesWritten, this, [this]() {
        if (m_phase == Phase::Sending) {
            arm(m_book->limits.idleMs);
            pump();
        }
    });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &HttpConnection::onTimer);
    m_connectionClock.start();
    arm(m_book->limits.firstHeadMs);
}

HttpConnection::~HttpConnection()
{
    m_book->releaseBody(m_reservedBody);
    if (m_turnedAway)
        m_book->releaseTurnedAway();
    else
        m_book->release(m_key);
}

void HttpConnection::turnAway()
{
    m_turnedAway = true;
    refuse(503, kRejectLingerMs);
}

void HttpConnection::readMore()
{
    while (m_phase == Phase::Waiting || m_phase == Phase::Reading) {
        const bool headDone = (*m_parser)->is_header_done();
        // A head is read whole before it is parsed; a body a piece at a time.
        const qint64 room = headDone ? kReadChunk - m_in.size() : kMaxHead + kMaxLeadingBlank + 4 - m_in.size();
        const qint64 available = m_socket->bytesAvailable();
        if (room > 0 && available > 0) {
            if (m_in.isEmpty())
                m_in = m_socket->read(qMin(room, available));
            else
                m_in += m_socket->read(qMin(room, available));
        }
        if (m_in.isEmpty())
            return;
        if (m_phase == Phase::Waiting) {
            m_phase = Phase::Reading;
            startRequestClock();
        }
        if (!headDone && !feedHead())
            return;
        if (!(*m_parser)->is_done() && !m_in.isEmpty()) {
            beast::error_code ec;
            const std::size_t used = (*m_parser)->put(net::buffer(m_in.constData(), std::size_t(m_in.size())), ec);
            m_in.remove(0, qsizetype(used));
            if (ec && ec != http::error::need_more) {
                refuse(ec == http::error::body_limit ? 413 : 400);
                return;
            }
        }
        if ((*m_parser)->is_done()) {
            dispatch();
            return;
        }
        if (m_socket->bytesAvailable() == 0)
            return;
    }
}

// False when more bytes are needed or the connection was refused.
bool HttpConnection::feedHead()
{
    qsizetype blank = 0;
    while (blank < m_in.size() && isBlank(m_in.at(blank)))
        ++blank;
    if (blank > 0) {
        m_in.remove(0, blank);
        m_leadingBlank += int(blank);
        if (m_leadingBlank > kMaxLeadingBlank)
            return refuse(400);
        if (m_in.isEmpty())
            return false;
    }
    const qsizetype lineEnd = m_in.indexOf('\n');
    if (lineEnd < 0 ? m_in.size() > kMaxLine : lineEnd > kMaxLine)
        return refuse(414);
    if (lineEnd < 0)
        return false;
    // Obsolete line folding (a line that starts with a space or a tab) is refused: nothing may
    // read a request's fields otherwise than the parser does.
    qsizetype end = m_in.indexOf("\n\r\n", lineEnd);
    const qsizetype bare = m_in.indexOf("\n\n", lineEnd);
    if (bare >= 0 && (end < 0 || bare < end))
        end = bare;
    const qsizetype scanTo = end < 0 ? m_in.size() - 1 : end;
    for (qsizetype i = m_in.indexOf('\n', lineEnd); i >= 0 && i < scanTo; i = m_in.indexOf('\n', i + 1)) {
        const char next = m_in.at(i + 1);
        if (next == ' ' || next == '\t')
            return refuse(400);
    }
    beast::error_code ec;
    const std::size_t used = (*m_parser)->put(net::buffer(m_in.constData(), std::size_t(m_in.size())), ec);
    if (ec == http::error::need_more) {
        if (m_in.size() > kMaxHead)
            return refuse(431);
        return false;
    }
    if (ec)
        return refuse(ec == http::error::header_limit ? 431 : ec == http::error::body_limit ? 413 : 400);
    m_in.remove(0, qsizetype(used));
    return headDone();
}

bool HttpConnection::headDone()
{
    auto &message = (*m_parser)->get();
    if (message.version() != 10 && message.version() != 11)
        return refuse(400);
    // Bodies come with a length: the application never sends another kind.
    if (message.find(http::field::transfer_encoding) != message.end())
        return refuse(411);
    const qint64 length = qint64((*m_parser)->content_length().value_or(0));
    if (length > kMaxBody)
        return refuse(413);
    m_keepAlive = message.keep_alive();
    const auto target = message.target();
    m_target = m_routes.resolve(QByteArray(target.data(), qsizetype(target.size())));
    message.body().scanner.setLimits(m_target.limits);
    // What every body under way may still bring is reserved, and a body that would pass the
    // process's total is refused for now (503).
    if (length > 0) {
        if (!m_book->reserveBody(length))
            return refuse(503);
        m_reservedBody = length;
        const auto expect = message.find(http::field::expect);
        if (expect != message.end() && beast::iequals(expect->value(), "100-continue") && m_in.isEmpty())
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    }
    if (m_firstRequest) {
        // The first head came in time; the body has what is left of the request's deadline.
        m_firstRequest = false;
        arm(qMax<qint64>(1, m_book->limits.requestDeadlineMs - m_requestClock.elapsed()));
    }
    return true;
}

void HttpConnection::startRequestClock()
{
    // From the request's first byte, not restarted by what follows: a client that trickles a
    // byte now and then is cut all the same.
    m_requestClock.start();
    qint64 left = m_book->limits.requestDeadlineMs;
    if (m_firstRequest)
        left = qMin<qint64>(left, m_book->limits.firstHeadMs - m_connectionClock.elapsed());
    arm(qMax<qint64>(1, left));
}

void HttpConnection::dispatch()
{
    disarm();
    m_book->releaseBody(m_reservedBody);
    m_reservedBody = 0;
    m_leadingBlank = 0;
    m_phase = Phase::Handling;

    auto &message = (*m_parser)->get();
    HttpRequest request;
    const auto method = message.method_string();
    request.method = QByteArray(method.data(), qsizetype(method.size()));
    request.target = std::move(m_target);
    m_target = HttpTarget();
    for (const auto &field : message) {
        const auto name = field.name_string();
        const auto value = field.value();
        request.headers.append({QByteArray(name.data(), qsizetype(name.size())),
                                QByteArray(value.data(), qsizetype(value.size()))});
    }
    request.head = message.method() == http::verb::head;
    m_headOnly = request.head;
    request.body = std::move(message.body().bytes);
    m_parser->reset();

    const quint64 serial = ++m_answerSerial;
    QPointer<HttpConnection> self(this);
    QPointer<QTcpSocket> socket(m_socket);
    m_routes.route(request, m_peer, [socket]() { return stillConnected(socket); },
                   [self, serial](const HttpAnswer &answer) {
                       if (self && self->m_phase == Phase::Handling && self->m_answerSerial == serial)
                           self->answer(answer);
                   });
}

void HttpConnection::answer(const HttpAnswer &answer)
{
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        drop();
        return;
    }
    const bool headOnly = m_headOnly;
    const qint64 length = answer.file ? answer.fileSize : answer.body.size();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.httpStatus) + ' ' + reasonOf(answer.httpStatus)
        + "\r\nContent-Type: "
        + (answer.contentType.isEmpty() ? QByteArray("text/plain; charset=utf-8") : answer.contentType)
        + "\r\nContent-Length: " + QByteArray::number(length)
        + "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";
    if (answer.allowPostOnly)
        head += "Allow: POST\r\n";
    m_closeAfterAnswer = !m_keepAlive;
    if (m_closeAfterAnswer)
        head += "Connection: close\r\n";
    head += "\r\n";
    if (!headOnly && answer.file) {
        m_file = answer.file;
        m_fileLeft = answer.fileSize;
    } else if (!headOnly && answer.body.size() <= kJoinedAnswer) {
        // Head and body in one write: each write is a segment that wakes the client once more,
        // which costs more than copying a page.
        head += answer.body;
    } else if (!headOnly) {
        m_socket->write(head);
        head = answer.body;
    }
    m_socket->write(head);
    m_phase = Phase::Sending;
    arm(m_book->limits.idleMs);
    // Out now, in this same turn of the loop, rather than on the socket's next write notice.
    m_socket->flush();
    pump();
}

// Hands the answer to the socket a piece at a time while the socket holds less than the bound.
void HttpConnection::pump()
{
    while (m_file && m_fileLeft > 0 && m_socket->bytesToWrite() < kSendBound) {
        const QByteArray piece = m_file->read(qMin(kReadChunk, m_fileLeft));
        if (piece.isEmpty()) {
            // The file shrank under us: the answer cannot be completed as announced.
            drop();
            return;
        }
        m_fileLeft -= piece.size();
        m_socket->write(piece);
    }
    if (m_file && m_fileLeft > 0)
        return;
    m_file.reset();
    if (m_socket->bytesToWrite() >= kSendBound)
        return;
    finishAnswer();
}

void HttpConnection::finishAnswer()
{
    if (m_closeAfterAnswer) {
        m_phase = Phase::Closing;
        arm(m_book->limits.idleMs);
        m_socket->disconnectFromHost();
        return;
    }
    m_phase = Phase::Waiting;
    arm(m_book->limits.idleMs);
    // The next request may be waiting already (pipelining): read it on a notice of its own.
    QMetaObject::invokeMethod(this, &HttpConnection::readMore, Qt::QueuedConnection);
}

void HttpConnection::arm(qint64 ms)
{
    m_deadline = m_connectionClock.elapsed() + ms;
    if (!m_timer.isActive() || m_timerDue > m_deadline) {
        m_timerDue = m_deadline;
        m_timer.start(int(qMin<qint64>(ms, std::numeric_limits<int>::max())));
    }
}

void HttpConnection::onTimer()
{
    if (m_deadline < 0)
        return;
    const qint64 left = m_deadline - m_connectionClock.elapsed();
    if (left > 0) {
        m_timerDue = m_deadline;
        m_timer.start(int(qMin<qint64>(left, std::numeric_limits<int>::max())));
        return;
    }
    m_deadline = -1;
    onTimeout();
}

void HttpConnection::onTimeout()
{
    switch (m_phase) {
    case Phase::Waiting:
        if (m_firstRequest || m_socket->bytesToWrite() > 0) {
            // Nothing was asked, or the client reads nothing of what was answered.
            drop();
        } else {
            m_phase = Phase::Closing;
            arm(kLingerMs);
            m_socket->disconnectFromHost();
        }
        return;
    case Phase::Reading:
        refuse(408);
        return;
    case Phase::Handling:
        return;
    case Phase::Sending:
    case Phase::Closing:
    case Phase::Refused:
        drop();
        return;
    }
}

// Answers the error itself, stops reading requests, half-closes once the answer is out and
// drains what the client still sends, for a few seconds, so that the client reads the answer
// instead of a reset.
bool HttpConnection::refuse(int code, int lingerMs)
{
    m_phase = Phase::Refused;
    m_file.reset();
    m_book->releaseBody(m_reservedBody);
    m_reservedBody = 0;
    m_in.clear();
    QObject::disconnect(m_socket, &QTcpSocket::readyRead, this, nullptr);
    QTcpSocket *socket = m_socket;
    connect(socket, &QTcpSocket::readyRead, this, [socket]() { socket->skip(socket->bytesAvailable()); });
    const QByteArray body = QByteArray::number(code) + ' ' + reasonOf(code) + '\n';
    const QByteArray answer = "HTTP/1.1 " + QByteArray::number(code) + ' ' + reasonOf(code)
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
    arm(lingerMs);
    return false;
}

void HttpConnection::drop()
{
    m_timer.stop();
    m_socket->abort();
    m_socket->deleteLater();
}

} // namespace service
