#pragma once

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class XContextVo;
class XDmsNode;
class XDmsUser;
class XInitVo;
using XContextVoPtr = QSharedPointer<XContextVo>;
using XInitVoPtr = QSharedPointer<XInitVo>;

// The client of the remote service: base URL, the two operation groups, the handshake and the
// content contexts it announced.
class XDms
{
public:
    static inline const QString ON_INIT = QStringLiteral("ON_INIT");
    static inline const QString ON_FAULT = QStringLiteral("ON_ERROR");
    static inline const QString ON_MUST_UPDATE = QStringLiteral("ON_MUST_UPDATE");
    static inline const QString ON_USER_LOGGIN = QStringLiteral("ON_USER_LOGGIN");
    static inline const QString ON_USER_LOGGOUT = QStringLiteral("ON_USER_LOGGOUT");
    static inline const QString CONTEXT_COMMENTS = QStringLiteral("_COMMENTS");
    static inline const QString CONTEXT_MESSAGES = QStringLiteral("_MESSAGES");
    static inline const QString CONTEXT_REPORTING = QStringLiteral("_REPORTING");

    XDms();
    ~XDms();

    // Keeps the base URL and performs the handshake "init"; the completion receives an XInitVo.
    void init(const QString &host, const QString &version, std::function<void(const XInitVoPtr &)> completion = {});

    const QString &host() const { return _host; }
    void setHost(const QString &host) { _host = host; }
    const QString &version() const { return _version; }
    XDmsUser *user() const { return _user.get(); }
    XDmsNode *node() const { return _node.get(); }
    const QList<XContextVoPtr> &contexts() const { return _contexts; }
    const QString &urlITunesStore() const { return _urlITunesStore; }
    const QString &urlPlayStore() const { return _urlPlayStore; }

    XContextVoPtr contextByAlias(const QString &alias) const;
    XContextVoPtr contextById(double id) const;

    // Version text "a.b.c" to its comparable number (each component weighs 100 times the next);
    // not-a-number when a component is not a number.
    static double versionNumber(const QString &version);

private:
    void onInitAnswer(const QVariant &answer, const std::function<void(const XInitVoPtr &)> &completion);

    std::unique_ptr<XDmsUser> _user;
    std::unique_ptr<XDmsNode> _node;
    QString _host;
    QString _version;
    QString _urlITunesStore;
    QString _urlPlayStore;
    QList<XContextVoPtr> _contexts;
    std::shared_ptr<char> _alive; // outlived by answers to requests this client sent
};
