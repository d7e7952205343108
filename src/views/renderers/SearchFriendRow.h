#pragma once

#include <QQuickItem>
#include <QSharedPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <cmath>

class XFriendVo;
class XUserVo;
using XFriendVoPtr = QSharedPointer<XFriendVo>;
using XUserVoPtr = QSharedPointer<XUserVo>;

// One person of a list (the search's people, a wall's friends): the avatar, the name and one
// friendship button whose look and action follow the friendship between the signed-in member
// and that person. NOTFRIEND: ask. WAITING (the member asked): nothing. ACCEPTING (the person
// asked): accept. FRIEND: nothing.
//
// The state is worked out against the signed-in member's own friendships (XDmsUser::ownFriends),
// never against the last list fetched, which after a wall is the wall owner's. A request moves
// the row on once the service has accepted it; a refused one says so and the row takes its state
// again from the member's friendships as the service has them. The button does nothing while its
// request is on its way.
//
// Given a member record (search) or a friendship record (a wall's friends). For a friendship
// record the person shown is the side that is not `ownerId` (the member whose friendships the
// list shows), or the record's `user` when no owner is given. Reused while its list scrolls:
// everything shown is rebuilt with each record. SearchFriendRow.qml derives from it.
class SearchFriendRow : public QQuickItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(SearchFriendRowBase)
    // XUserVoPtr or XFriendVoPtr, as the list's model hands it over.
    Q_PROPERTY(QVariant record READ record WRITE setRecord NOTIFY recordChanged)
    // The member whose friendships a friendship record belongs to (-1: the signed-in member).
    Q_PROPERTY(double ownerId READ ownerId WRITE setOwnerId NOTIFY ownerIdChanged)
    // NOTFRIEND, WAITING, ACCEPTING or FRIEND.
    Q_PROPERTY(QString currentState READ currentState NOTIFY currentStateChanged)
    // The friendship to accept in ACCEPTING; -1 otherwise.
    Q_PROPERTY(double friendId READ friendId NOTIFY currentStateChanged)
    Q_PROPERTY(double memberId READ memberId NOTIFY recordChanged)
    Q_PROPERTY(QString name READ name NOTIFY recordChanged)
    // The person is the signed-in member: no friendship button.
    Q_PROPERTY(bool isSelf READ isSelf NOTIFY recordChanged)
    Q_PROPERTY(QString avatarSource READ avatarSource NOTIFY avatarChanged)
    // The friendship button: its caption for a screen reader, what its state says, and whether it
    // acts now (ask or accept, nothing on its way).
    Q_PROPERTY(QString buttonName READ buttonName NOTIFY currentStateChanged)
    Q_PROPERTY(QString stateText READ stateText NOTIFY currentStateChanged)
    Q_PROPERTY(bool buttonEnabled READ buttonEnabled NOTIFY currentStateChanged)
    Q_PROPERTY(bool busy READ isBusy NOTIFY currentStateChanged)
    // A refused request, in French; empty otherwise.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

public:
    static constexpr int ROW_HEIGHT = 120;
    static inline const QString STATE_NOTFRIEND = QStringLiteral("NOTFRIEND");
    static inline const QString STATE_WAITING = QStringLiteral("WAITING");
    static inline const QString STATE_ACCEPTING = QStringLiteral("ACCEPTING");
    static inline const QString STATE_FRIEND = QStringLiteral("FRIEND");

    explicit SearchFriendRow(QQuickItem *parent = nullptr);
    ~SearchFriendRow() override;

    QVariant record() const { return _record; }
    void setRecord(const QVariant &record);
    double ownerId() const { return _ownerId; }
    void setOwnerId(double id);

    // The person shown (`_friend`).
    const XUserVoPtr &person() const { return _friend; }
    const QString &currentState() const { return _state; }
    double friendId() const { return _friendId; }
    double memberId() const;
    QString name() const;
    bool isSelf() const;
    const QString &avatarSource() const { return _avatarSource; }
    QString buttonName() const;
    QString stateText() const;
    bool buttonEnabled() const;
    bool isBusy() const { return _busy; }
    const QString &error() const { return _error; }

    // The state of `personId` in `friendships` as `me` sees them: the first record whose `user`
    // is that person decides. `friendId` takes the record's id in ACCEPTING, else -1.
    static QString stateFor(const QList<XFriendVoPtr> &friendships, double personId, double me, double *friendId);

    // The friendship button.
    Q_INVOKABLE void act();
    // Works the state out again against the member's friendships (after they were fetched).
    Q_INVOKABLE void refreshState();

signals:
    void recordChanged();
    void ownerIdChanged();
    void currentStateChanged();
    void avatarChanged();
    void errorChanged();

protected:
    void componentComplete() override;

private:
    void rebuild();
    void setState(const QString &state, double friendId = -1);
    void setBusy(bool busy);
    void setError(const QString &error);
    void setAvatarSource(const QString &source);
    // The answer of a request made for `person`; `moved` is the state the row takes on success.
    void onAnswer(const XUserVoPtr &person, quint64 request, bool accepted, const QString &moved, const char *errorKey);
    void listenForLostAnswers();

    QVariant _record;
    double _ownerId = -1;
    XUserVoPtr _friend;
    QString _state = STATE_NOTFRIEND;
    double _friendId = -1;
    bool _busy = false;
    // Which request the pending answer belongs to; a reused row ignores older ones.
    quint64 _request = 0;
    QString _error;
    QString _avatarUrl;
    QString _avatarSource;
};
