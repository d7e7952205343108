#pragma once

#include "orvane/commun/http/XHttp.h"

#include <QtGlobal>

#include <functional>

// A request to the remote service: its operation URL carries the cache-busting key and, once a
// member is signed in, the session key. Status 100 raises XDms::ON_USER_LOGGOUT and a transport
// failure XDms::ON_FAULT on the bus; in both cases the completion is not called.
class XHttpDms : public XHttp
{
    Q_OBJECT
public:
    static constexpr double STATUS_DISCONNECTED = 100;

    XHttpDms(const QString &operation, const QVariantMap &variables = {}, Completion completion = {},
             QObject *context = nullptr);

    // host/services/<operation>.xml?ac=<ms since start>[&session=<session id>]
    static QString getControllerUrl(const QString &operation);
    // host/img/dms/<file name>, or "" for an empty file name.
    static QString getMediaFileUrl(const QString &fileName);

    // Milliseconds since the application started, as the "ac" key uses them. Tests may set a
    // clock of their own; an empty function restores the real one.
    static qint64 elapsed();
    static void setClock(std::function<qint64()> clock);

protected:
    QString getUrl(const QString &operation) const override;
    void executeComplete(const QVariant &answer) override;
    void doOnFault(QNetworkReply *reply) override;
};
