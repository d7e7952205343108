#pragma once

#include "orvane/dms/core/XCustomDms.h"

#include <QHash>
#include <QList>
#include <QtNumeric>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class XFriendVo;
class XStatVo;
class XUserMetaVo;
class XUserVo;
using XFriendVoPtr = QSharedPointer<XFriendVo>;
using XStatVoPtr = QSharedPointer<XStatVo>;
using XUserMetaVoPtr = QSharedPointer<XUserMetaVo>;
using XUserVoPtr = QSharedPointer<XUserVo>;

// The member half of the service client: accounts, members, member metas, friendships and
// statistics. It keeps the signed-in member's identity and session, which every service request
// carries, and the last friendship and statistic lists fetched.
class XDmsUser : public XCustomDms
{
public:
    // The mapped answer handed on unchanged; an invalid QVariant means "nothing".
    using AnswerCallback = std::function<void(const QVariant &answer)>;
    using UserCallback = std::function<void(const XUserVoPtr &user)>;
    using UsersCallback = std::function<void(const QList<XUserVoPtr> &users)>;
    using FriendsCallback = std::function<void(const QList<XFriendVoPtr> &friends)>;
    using StatsCallback = std::function<void(const QList<XStatVoPtr> &stats)>;
    using MetaCallback = std::function<void(const XUserMetaVoPtr &meta)>;
    using DoneCallback = std::function<void()>;
    // As FriendsCallback, but std::nullopt when the service refused the request or its answer
    // could not be read, where `getFriend` hands over the kept list of an earlier request.
    using FriendsQueryCallback = std::function<void(const std::optional<QList<XFriendVoPtr>> &friends)>;

    explicit XDmsUser(XDms *parent) : XCustomDms(parent) { }

    void setStat(const QString &contextAlias, AnswerCallback completion = {});
    void getStat(StatsCallback completion = {});
    void getUsers(const QString &text = {}, UsersCallback completion = {});
    // For a member that a registration here created, it also sends that registration's one-time
    // token (`register_token`), once: the service takes that account's first avatar only with it.
    void setMetaValue(const QString &metaName, const QString &value, const QString &base64 = {}, double userId = -1,
                      AnswerCallback completion = {});
    void getMetaValue(const QString &metaName, double userId, MetaCallback completion);
    void facebook(const QString &facebookUserId, UserCallback completion = {});
    void login(const QString &username, const QString &password, UserCallback completion = {});
    void logout(DoneCallback completion = {});
    // Asks the service to end the session signed in now, without waiting: the sign-out request,
    // naming that session. Whatever comes of it, nothing follows: no event, no completion, no
    // change of the kept identity. Nothing is sent without a session.
    void endSession();
    // `register` is a reserved word of the language.
    void registerUser(const QString &email, const QString &password, const QString &username = {},
                      UserCallback completion = {});
    void setNicename(const QString &nicename, AnswerCallback completion = {});
    // The service changes a password only with the current one: it sends `currentPassword`, or,
    // when that is empty, the password held from the sign-in. The held password becomes the new
    // one on status 0 only.
    void setPassword(const QString &password, AnswerCallback completion = {}, const QString &currentPassword = {});
    void lostPassword(const QString &email, AnswerCallback completion = {});
    void getFriend(double userId = -1, FriendsCallback completion = {});
    // The same request as `getFriend`, keeping `friends` the same way; only the completion differs.
    void queryFriends(double userId, FriendsQueryCallback completion);
    void valideFriend(double friendshipId, AnswerCallback completion = {});
    void setFriend(double user2Id, AnswerCallback completion = {});
    void delFriend(double friendshipId, AnswerCallback completion = {});

    // The Facebook sign-in password: MD5, in 32 lower-case hex digits, of prefix + id + suffix.
    static QString facebookPassword(const QString &facebookUserId);
    // When the platform's social service hands over an access token, `facebook` sends it too so
    // that the service can verify the sign-in.
    void setFacebookAccessToken(const QString &token) { _facebookAccessToken = token; }
    const QString &facebookAccessToken() const { return _facebookAccessToken; }

    double id() const { return _id; }
    const QString &sessionID() const { return _sessionID; }
    const QString &username() const { return _username; }
    const QString &facebookId() const { return _facebookId; }
    const QString &password() const { return _password; }
    // Kept-state setters; setNicename and setPassword above are the service operations.
    void setPasswordValue(const QString &password) { _password = password; }
    const QString &email() const { return _email; }
    void setEmail(const QString &email) { _email = email; }
    const QString &nicename() const { return _nicename; }
    void setNicenameValue(const QString &nicename) { _nicename = nicename; }
    const QList<XStatVoPtr> &stats() const { return _stats; }
    const QList<XFriendVoPtr> &friends() const { return _friends; }
    void setFriends(const QList<XFriendVoPtr> &friends) { _friends = friends; }
    // The signed-in member's own friendships, as last fetched. `friends` holds whichever list
    // came last, another member's after a wall; friendship states are worked out against this
    // one, which only the member's own lists replace (getFriend or queryFriends for -1 or the
    // member's id, and the answers of setFriend and valideFriend). Empty, and not fetched, until
    // one came for the member signed in now.
    const QList<XFriendVoPtr> &ownFriends() const;
    bool hasOwnFriends() const { return _ownFriendsOf == _id; }
    // `friends` is the signed-in member's own list (false once another member's replaced it).
    bool friendsAreOwn() const { return _friendsOf == _id; }

protected:
    // login and facebook: keep the identity on success, then the completion and ON_USER_LOGGIN.
    void signedIn(const QVariant &answer, const UserCallback &completion);
    // validefriend and setfriend: the friendship list on success, the answer handed on.
    AnswerHandler keepFriends(const AnswerCallback &completion);
    // A friendship list answer for `memberId` (-1: the signed-in member), asked while `askedAs`
    // was signed in: into `friends`, and into the own list when it is the member's own.
    void keepFriendList(const QVariant &answer, double memberId, double askedAs);

    double _id = -1;
    QString _sessionID;
    QString _username;
    QString _facebookId;
    QString _password;
    QString _email;
    QString _nicename;
    QString _facebookAccessToken;
    // The one-time tokens of registration answers, by new member, for that member's avatar.
    QHash<double, QString> _registerTokens;
    QList<XStatVoPtr> _stats;
    QList<XFriendVoPtr> _friends;
    QList<XFriendVoPtr> _ownFriends;
    // Who `friends` and `_ownFriends` belong to; NaN: nobody yet.
    double _friendsOf = qQNaN();
    double _ownFriendsOf = qQNaN();
};
