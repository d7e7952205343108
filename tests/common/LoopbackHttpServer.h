#pragma once

// A loopback HTTP/1.1 server standing in for the remote service in wire tests.
//
//     LoopbackHttpServer server;
//     QVERIFY(server.listen());                       // 127.0.0.1, a free port
//     Orvane::dms()->setHost(server.baseUrl());       // "http://127.0.0.1:<port>/"
//     server.answer("login", LoopbackHttpServer::xml("<r><status>0</status></r>"));
//     ... send a request through XHttpDms ...
//     QVERIFY(server.waitForRequests(1));
//     const RecordedRequest req = server.lastRequest("login");
//     QCOMPARE(req.method, "POST");
//     QCOMPARE(req.query.queryItemValue("session"), "abc");
//     QCOMPARE(req.formValue("username"), "jo");
//
// Requests to /<anything>/services/<op>.xml are filed under the operation <op>; any other request
// under its path. Answers are looked up by the same key: first the one-shot answers queued with
// enqueue(), in order, then the standing answer set with answer(), then defaultResponse() (404 with
// an empty body, so a test that forgot to set an answer sees a transport failure). Every answer
// closes its connection. Runs on the caller's thread and event loop: no threads of its own.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

class QTcpSocket;

// One request as it reached the server.
struct RecordedRequest
{
    QByteArray method;                          // "POST"
    QByteArray target;                          // the request target as sent: path and query
    QUrl url;                                   // the target resolved against the server's base URL
    QString path;                               // "/services/init.xml"
    QString operation;                          // "init", or "" when the path is not a service one
    QUrlQuery query;                            // the decoded query ("ac", "session", ...)
    QMap<QByteArray, QByteArray> headers;       // names in lower case
    QByteArray body;                            // raw body
    QList<QPair<QString, QString>> form;        // decoded form variables, in body order

    bool hasForm(const QString &name) const;
    QString formValue(const QString &name) const; // first value of the name, "" when absent
    QMap<QString, QString> formMap() const;
    QStringList formNames() const;
};

// What the server answers to one request.
struct CannedResponse
{
    int status = 200;
    QByteArray body;
    QByteArray contentType = "text/xml; charset=utf-8";
    bool drop = false; // read the request, then close without answering: a transport failure
    int delayMs = 0;   // answer this much later (to make answers arrive out of order)
    // Hostile services:
    bool silent = false;            // read the request, keep the connection open, never answer
    int trickleMs = 0;              // send the answer one byte every this many ms
    bool endlessHeaders = false;    // a status line, then a header line every trickleMs (at least 1) for ever
    qint64 streamBytes = 0;         // a body of this many bytes, written as fast as the client takes it
    bool undeclaredLength = false;  // with streamBytes: no Content-Length (the body ends with the connection)
    QList<QPair<QByteArray, QByteArray>> headers; // extra header lines (a redirect's Location)
};

Q_DECLARE_METATYPE(RecordedRequest)
Q_DECLARE_METATYPE(CannedResponse)

class LoopbackHttpServer : public QObject
{
    Q_OBJECT
public:
    explicit LoopbackHttpServer(QObject *parent = nullptr);
    ~LoopbackHttpServer() override;

    // Listens on 127.0.0.1 at a free port. False when that fails.
    bool listen();
    // Stops listening: further connections to baseUrl() are refused.
    void close();
    bool isListening() const { return _server.isListening(); }
    quint16 port() const { return _port; }
    QString baseUrl() const; // "http://127.0.0.1:<port>/"

    // A base URL where nothing listens: a port that was free a moment ago (connections refused).
    static QString refusedBaseUrl();

    // Ready-made answers.
    static CannedResponse xml(const QByteArray &body, int status = 200);
    static CannedResponse emptyBody();                  // 200, Content-Length: 0
    static CannedResponse noContent();                  // 204: no data at all
    static CannedResponse brokenXml();                  // 200 with XML that is not well-formed
    static CannedResponse statusElement(int status);    // <result><status>N</status></result>
    static CannedResponse statusAttribute(int status);  // <result status="N"/>
    static CannedResponse dropConnection();             // no answer: the connection is closed
    static CannedResponse httpError(int status = 500);  // an HTTP error status, empty body

    // The standing answer for an operation (or a path such as "/img/dms/a.jpg").
    void answer(const QString &operation, const CannedResponse &response);
    void answer(const QString &operation, const QByteArray &xmlBody) { answer(operation, xml(xmlBody)); }
    // One-shot answers, used up in order before the standing answer.
    void enqueue(const QString &operation, const CannedResponse &response);
    void setDefaultResponse(const CannedResponse &response) { _default = response; }
    const CannedResponse &defaultResponse() const { return _default; }

    const QList<RecordedRequest> &requests() const { return _requests; }
    QList<RecordedRequest> requests(const QString &operation) const;
    int count(const QString &operation) const { return int(requests(operation).size()); }
    // The last request of the operation, or an empty one (method "") when there was none.
    RecordedRequest lastRequest(const QString &operation = {}) const;
    // Runs the event loop until `count` requests in all have been recorded (and answered, unless
    // delayed), or until the time-out. True when they have.
    bool waitForRequests(int count, int timeoutMs = 5000);
    // Forgets the recorded requests (not the answers).
    void clearRequests() { _requests.clear(); }
    // Forgets the answers too.
    void reset();
    // Bytes of body written by the streamed answers (streamBytes) so far, and those that were
    // written whole: a client that drops a stream shows as less than what was asked for.
    qint64 streamedBytes() const { return _streamed; }
    int streamsCompleted() const { return _streamsCompleted; }

    // The operation a service path names: "/x/services/login.xml" → "login"; "" otherwise.
    static QString operationOf(const QString &path);
    // application/x-www-form-urlencoded to name/value pairs ("+" is a space).
    static QList<QPair<QString, QString>> decodeForm(const QByteArray &body);

signals:
    void requestRecorded(const RecordedRequest &request);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void respond(QTcpSocket *socket, const RecordedRequest &request);
    CannedResponse responseFor(const QString &key);

    QTcpServer _server;
    quint16 _port = 0;
    QHash<QTcpSocket *, QByteArray> _buffers;
    QHash<QString, CannedResponse> _answers;
    QHash<QString, QList<CannedResponse>> _queued;
    CannedResponse _default;
    QList<RecordedRequest> _requests;
    qint64 _streamed = 0;
    int _streamsCompleted = 0;
};
