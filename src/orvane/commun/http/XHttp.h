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
class XHttp : public QObject
{
    Q_OBJECT
public:
    using Completion = std::function<void(const QVariant &answer)>;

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

    QString _operation;
    QVariantMap _variables;
    Completion _completion;
    QUrl _url;
    QPointer<QNetworkReply> _reply;
    bool _ended = false;
};
