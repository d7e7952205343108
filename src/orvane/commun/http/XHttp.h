#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// One POST with an XML answer: the kit's single seam to the network. Every request goes through
// the one shared QNetworkAccessManager, its reply is parented to the request, and the request
// deletes itself once it has ended, so callers keep no reference:
//
//     new XHttp(QStringLiteral("ping"), {{QStringLiteral("n"), 1}}, [](const QVariant &answer) { ... });
//
// The completion receives the answer mapped to a plain record: a QVariantMap, the empty text
// (QString(), for an empty body) or the null answer (QVariant(), when no data came or the body is
// not well-formed XML). A plain XHttp also hands null to its completion on a transport failure.
// When a context object is given and it is destroyed first, the request goes with it and its
// completion is never called.
//
// Every request ends: one without a complete answer within the deadline ends as a transport
// failure (an idle timer alone would let a service that trickles a byte at a time hold it for
// ever). A reply larger than the cap is cut off as soon as it passes it and reads as unreadable
// XML (the null answer). Redirects are followed only within the request's own origin: anywhere
// else would carry the form, a password included, to another host.
class XHttp : public QObject
{
    Q_OBJECT
public:
    using Completion = std::function<void(const QVariant &answer)>;

    // Overall time a request may take, from its start to its complete answer.
    static constexpr int DEADLINE_MS = 30000;
    // Far above the largest answer the service gives (a page of a hundred posts is well under 1 MB).
    static constexpr qint64 MAX_REPLY_BYTES = 32 * 1024 * 1024;
    // For tests: the deadline and the cap of requests started from now on.
    static void setDeadline(int ms);
    static int deadline();
    // Requests started and not ended yet, all of this client's.
    static int inFlight();
    static void setMaxReplyBytes(qint64 bytes);
    static qint64 maxReplyBytes();

    XHttp(const QString &operation, const QVariantMap &variables = {}, Completion completion = {},
          QObject *context = nullptr);

    // Base URL (Orvane::dms()->host()) with a trailing slash, "services/", the operation, ".xml".
    static QString getControllerUrl(const QString &operation);
    // The text with "/" appended unless it already ends with one; "" gives "/".
    static QString addLastSlash(const QString &text);
    // The value when it counts as present (not absent/null, false, 0, NaN or ""), else the fallback.
    static QVariant getValue(const QVariant &value, const QVariant &fallback);
    static bool isPresent(const QVariant &value);

    // The form body: name=value pairs, form-encoded. Numbers in their shortest decimal form,
    // booleans as true/false, texts unchanged, names (brackets included) as they are.
    static QByteArray encodeForm(const QVariantMap &variables);
    static QString formValue(const QVariant &value);
    // A number as the service reads it: what a script would write for it ("-1", "30", "2.5",
    // "NaN"); whole numbers in full, never with an exponent.
    static QString formNumber(double value);
    // A body to its answer: the empty text for an empty body, null when not well-formed.
    static QVariant readAnswer(const QByteArray &body);

    // The one manager every request uses (owned by the application object).
    static QNetworkAccessManager *network();

    const QUrl &url() const { return _url; }

protected:
    enum DeferredStart { Deferred };
    // For subclasses: stores everything, and the subclass calls start() once it is complete, so
    // that getUrl() already is the subclass's.
    XHttp(DeferredStart, const QString &operation, const QVariantMap &variables, Completion completion,
          QObject *context);
    ~XHttp() override;

    void start();

    virtual QString getUrl(const QString &operation) const;
    virtual void executeComplete(const QVariant &answer);
    virtual void doOnResult(QNetworkReply *reply);
    virtual void doOnFault(QNetworkReply *reply);

    const Completion &completion() const { return _completion; }

private:
    void onFinished();
    void onDeadline();
    void checkSize();
    // Stops listening to the reply and lets it and this request go: one request, one outcome.
    QNetworkReply *takeReply();

    QString _operation;
    QVariantMap _variables;
    Completion _completion;
    QUrl _url;
    QPointer<QNetworkReply> _reply;
    bool _ended = false;
    bool _started = false;
};
