/*
 * Plays a scripted HTTP service for tests: it takes connections on the loopback address, gathers
 * the bytes of each socket until a whole request is there, records the parsed request, announces
 * it by signal and then writes the answer chosen for it. Answers come from three places, tried in
 * order: the queue for the key, the standing answer, the default. Reading, delays, trickling and
 * streaming are all driven by signals and timers, so nothing moves unless the event loop of the
 * thread runs. The buffer entry of a socket marks a request still being read, and taking it out is
 * what limits a connection to one request.
 */
#include "LoopbackHttpServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

bool RecordedRequest::hasForm(const QString &name) const
{
    for (const auto &pair : form) {
        if (pair.first == name)
            return true;
    }
    return false;
}

// An absent name and a name sent with no value both come back as an empty string; hasForm() tells
// them apart.
QString RecordedRequest::formValue(const QString &name) const
{
    for (const auto &pair : form) {
        if (pair.first == name)
            return pair.second;
    }
    return {};
}

QMap<QString, QString> RecordedRequest::formMap() const
{
    QMap<QString, QString> map;
    for (const auto &pair : form) {
        // insert() would overwrite, so the test keeps the first value of a repeated name, in step
        // with formValue(): a=1&a=2 gives a → 1.
        if (!map.contains(pair.first))
            map.insert(pair.first, pair.second);
    }
    return map;
}

// Names come in body order and repeated ones are kept, so a=1&a=2 gives two entries here but one
// in formMap().
QStringList RecordedRequest::formNames() const
{
    QStringList names;
    for (const auto &pair : form)
        names.append(pair.first);
    return names;
}

LoopbackHttpServer::LoopbackHttpServer(QObject *parent) : QObject(parent)
{
    _default.status = 404;
    _default.body.clear();
    connect(&_server, &QTcpServer::newConnection, this, &LoopbackHttpServer::onNewConnection);
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    _server.close();
    // The sockets are children of _server and die with it, after this object's members: a socket
    // still connected then would report its disconnection into a destroyed _buffers.
    for (QObject *socket : _server.children())
        socket->disconnect(this);
}

bool LoopbackHttpServer::listen()
{
    // Port 0 lets the system pick a free port. It is copied to _port because baseUrl() must still
    // give the same address after close().
    if (!_server.listen(QHostAddress::LocalHost, 0))
        return false;
    _port = _server.serverPort();
    return true;
}

void LoopbackHttpServer::close()
{
    _server.close();
}

QString LoopbackHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(_port);
}

QString LoopbackHttpServer::refusedBaseUrl()
{
    QTcpServer probe;
    // Binding briefly makes the system name a free port; closing the probe then leaves that port
    // without a listener.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/").arg(port);
}

CannedResponse LoopbackHttpServer::xml(const QByteArray &body, int status)
{
    CannedResponse r;
    r.status = status;
    r.body = body;
    return r;
}

CannedResponse LoopbackHttpServer::emptyBody()
{
    return xml(QByteArray());
}

CannedResponse LoopbackHttpServer::noContent()
{
    CannedResponse r;
    r.status = 204;
    return r;
}

CannedResponse LoopbackHttpServer::brokenXml()
{
    // The Nodes element is never closed, which is what makes a parser fail after it has already
    // read a status of 0.
    return xml(QByteArrayLiteral("<result><status>0</status><Nodes><id>1</id></result>"));
}

CannedResponse LoopbackHttpServer::statusElement(int status)
{
    return xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?><result><status>" + QByteArray::number(status)
               + "</status></result>");
}

CannedResponse LoopbackHttpServer::statusAttribute(int status)
{
    return xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?><result status=\"" + QByteArray::number(status) + "\"/>");
}

CannedResponse LoopbackHttpServer::dropConnection()
{
    CannedResponse r;
    r.drop = true;
    return r;
}

CannedResponse LoopbackHttpServer::httpError(int status)
{
    CannedResponse r;
    r.status = status;
    return r;
}

void LoopbackHttpServer::answer(const QString &operation, const CannedResponse &response)
{
    // A second call for the same operation replaces the earlier standing answer, whereas enqueue()
    // adds to a list.
    _answers.insert(operation, response);
}

void LoopbackHttpServer::enqueue(const QString &operation, const CannedResponse &response)
{
    _queued[operation].append(response);
}

// The default response and the two stream counters keep their values, so a test that reads the
// counters after a reset has to compare with an earlier reading.
void LoopbackHttpServer::reset()
{
    _answers.clear();
    _queued.clear();
    _requests.clear();
}

QList<RecordedRequest> LoopbackHttpServer::requests(const QString &operation) const
{
    QList<RecordedRequest> result;
    for (const RecordedRequest &r : _requests) {
        // Either form of the key works: "login" and "/services/login.xml" find the same request.
        // An empty operation selects the requests outside the service paths here, while in
        // lastRequest() it selects any request.
        if (r.operation == operation || r.path == operation)
            result.append(r);
    }
    return result;
}

RecordedRequest LoopbackHttpServer::lastRequest(const QString &operation) const
{
    for (qsizetype i = _requests.size() - 1; i >= 0; --i) {
        const RecordedRequest &r = _requests.at(i);
        if (operation.isEmpty() || r.operation == operation || r.path == operation)
            return r;
    }
    return {};
}

// The count covers all operations since the records were last cleared. The settling loop runs its
// 50 ms even when the wait has timed out, and the final comparison comes after it, so a request
// that arrives while settling still counts.
bool LoopbackHttpServer::waitForRequests(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (_requests.size() < count && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    // Let the answers go out and reach the client.
    QDeadlineTimer settle(50);
    while (!settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return _requests.size() >= count;
}

QString LoopbackHttpServer::operationOf(const QString &path)
{
    // The name is a single path segment and the suffix must end the path: "/services/a/b.xml"
    // gives no operation, and the request is then answered by its path.
    static const QRegularExpression service(QStringLiteral("/services/([^/]+)\\.xml$"));
    const auto match = service.match(path);
    return match.hasMatch() ? match.captured(1) : QString();
}

// Splitting comes before decoding, so an encoded & or = stays inside its value. For example
// a=1+2&b=%2B&c gives (a, "1 2"), (b, "+") and (c, "").
QList<QPair<QString, QString>> LoopbackHttpServer::decodeForm(const QByteArray &body)
{
    QList<QPair<QString, QString>> pairs;
    if (body.isEmpty())
        return pairs;
    for (const QByteArray &part : body.split('&')) {
        if (part.isEmpty())
            continue;
        const qsizetype eq = part.indexOf('=');
        QByteArray name = eq < 0 ? part : part.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : part.mid(eq + 1);
        // Plus signs must become spaces before the percent decoding; the other way round, a %2B
        // would first turn into a plus and then be lost as a space.
        name.replace('+', ' ');
        value.replace('+', ' ');
        pairs.append({QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
                      QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
    }
    return pairs;
}

void LoopbackHttpServer::onNewConnection()
{
    while (QTcpSocket *socket = _server.nextPendingConnection()) {
        _buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // The entry goes before the socket does, so no stale pointer stays behind as a key.
        // Deletion is deferred because the socket is still emitting this signal.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            _buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void LoopbackHttpServer::onReadyRead(QTcpSocket *socket)
{
    // Once a request has been taken, its entry is gone and further bytes on the connection are
    // ignored.
    if (!_buffers.contains(socket))
        return;
    QByteArray &buffer = _buffers[socket];
    buffer += socket->readAll();
    // A request may arrive in several pieces. Each call parses again from the start of the buffer
    // and leaves without side effects until the request is whole.
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    RecordedRequest request;
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        // Lower-case names make the content-length lookup below independent of the client's
        // spelling. A repeated header keeps its last value.
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    // A missing or unreadable length counts as 0, so the request is then complete at the blank
    // line.
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    // The 4 is the size of the blank-line separator: with headerEnd at 100 and a length of 20, the
    // request is whole at 124 bytes.
    if (buffer.size() < headerEnd + 4 + length)
        return; // the body is still on its way
    request.body = buffer.mid(headerEnd + 4, length);
    // This invalidates the buffer reference, so the body has to be copied out first.
    _buffers.remove(socket);

    request.url = QUrl(baseUrl()).resolved(QUrl::fromEncoded(request.target));
    request.path = request.url.path();
    request.operation = operationOf(request.path);
    request.query = QUrlQuery(request.url);
    request.form = decodeForm(request.body);
    // Recording comes before the signal, and the signal before the answer is looked up: a directly
    // connected slot finds the request in requests() and can still set the answer to it.
    _requests.append(request);
    emit requestRecorded(request);
    respond(socket, request);
}

CannedResponse LoopbackHttpServer::responseFor(const QString &key)
{
    auto queued = _queued.find(key);
    // takeFirst() leaves an emptied list in the hash, so finding the key is not enough.
    if (queued != _queued.end() && !queued->isEmpty())
        return queued->takeFirst();
    const auto standing = _answers.constFind(key);
    if (standing != _answers.constEnd())
        return *standing;
    return _default;
}

void LoopbackHttpServer::respond(QTcpSocket *socket, const RecordedRequest &request)
{
    // The answer is chosen now, not when the delay ends, so queued answers are used up in the
    // order the requests arrived.
    const CannedResponse response = responseFor(request.operation.isEmpty() ? request.path : request.operation);
    QPointer<QTcpSocket> guard(socket);
    // Everything is captured by value because the lambda may run long after this function has
    // returned; the guard turns null if the socket has been deleted by then. The checks rank the
    // modes: drop, silent, endless headers, stream, trickle, then the plain answer.
    auto send = [this, guard, response] {
        if (!guard)
            return;
        if (response.drop) {
            guard->abort();
            return;
        }
        if (response.silent)
            return;
        if (response.endlessHeaders) {
            guard->write("HTTP/1.1 200 Canned\r\n");
            // As a child of the socket the timer dies with it, which is the only thing that ends
            // these headers.
            auto *timer = new QTimer(guard);
            auto line = std::make_shared<qint64>(0);
            connect(timer, &QTimer::timeout, guard, [guard, line] {
                guard->write("X-Filler-" + QByteArray::number((*line)++) + ": " + QByteArray(64, 'x') + "\r\n");
            });
            timer->start(qMax(1, response.trickleMs));
            return;
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Canned\r\n";
        for (const auto &[name, value] : response.headers)
            out += name + ": " + value + "\r\n";
        const bool hasBody = response.status != 204 && response.status != 304;
        if (hasBody) {
            out += "Content-Type: " + response.contentType + "\r\n";
            // Without a declared length the client can tell the end of the body only by the
            // connection closing.
            if (!(response.streamBytes > 0 && response.undeclaredLength)) {
                const qint64 length = response.streamBytes > 0 ? response.streamBytes : response.body.size();
                out += "Content-Length: " + QByteArray::number(length) + "\r\n";
            }
        }
        out += "Connection: close\r\n\r\n";
        if (response.streamBytes > 0) {
            // Written as the client drains it, so the fixture never holds the whole body.
            guard->write(out);
            auto left = std::make_shared<qint64>(response.streamBytes);
            // Counted as the socket hands bytes on, so what a client never took is not counted.
            auto unsent = std::make_shared<qint64>(out.size());
            auto sent = std::make_shared<qint64>(0);
            const qint64 total = response.streamBytes;
            auto feed = [this, guard, left, unsent, sent, total](qint64 written) {
                // The socket reports header bytes too, and these must not count as body. With 100
                // header bytes unsent and 300 written, 200 are body; *unsent is lowered only
                // afterwards, since this line needs its old value.
                const qint64 body = qMin(written, qMax<qint64>(0, written - *unsent));
                *unsent = qMax<qint64>(0, *unsent - written);
                _streamed += body;
                *sent += body;
                static const QByteArray chunk = QByteArray("<a>0123456789</a>").repeated(4096);
                // The chunk is 17 × 4096 = 69632 bytes, and refilling stops once four of them
                // (278528 bytes) are waiting, so a slow client holds the stream back.
                while (guard && *left > 0 && guard->bytesToWrite() < 4 * chunk.size()) {
                    const qint64 n = qMin<qint64>(*left, chunk.size());
                    guard->write(chunk.constData(), n);
                    *left -= n;
                }
                // Queued is not yet sent, so both counts must agree before the stream is complete.
                // Setting *left to -1 keeps a later call from counting it twice.
                if (guard && *left == 0 && *sent == total) {
                    *left = -1;
                    ++_streamsCompleted;
                    guard->disconnectFromHost();
                }
            };
            connect(guard, &QTcpSocket::bytesWritten, this, feed);
            // Zero bytes written changes no count; the call only queues the first chunks.
            feed(0);
            return;
        }
        if (hasBody)
            out += response.body;
        if (response.trickleMs > 0) {
            auto *timer = new QTimer(guard);
            auto at = std::make_shared<qsizetype>(0);
            // The text includes the status line and headers, so these trickle out byte by byte as
            // well.
            connect(timer, &QTimer::timeout, guard, [guard, out, at, timer] {
                guard->write(out.mid((*at)++, 1));
                if (*at >= out.size()) {
                    timer->stop();
                    guard->disconnectFromHost();
                }
            });
            timer->start(response.trickleMs);
            return;
        }
        guard->write(out);
        // The socket closes only after its pending bytes have been written, so the answer is not
        // cut short.
        guard->disconnectFromHost();
    };
    if (response.delayMs > 0)
        QTimer::singleShot(response.delayMs, this, send);
    else
        send();
}
