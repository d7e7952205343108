#pragma once

#include <QQuickItem>
#include <QSharedPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class XFriendVo;
using XFriendVoPtr = QSharedPointer<XFriendVo>;

// One friendship on the profile: the other member's avatar and name, and the buttons its state
// allows. FRIEND (accepted): remove. WAITING (the member asked): remove, and a waiting mark.
// ACCEPTING (the other member asked): remove, and accept. Remove ends a friendship, withdraws a
// request or turns one down, once the member has confirmed it; once the service answers, the row raises
// EVENT_REFRESH_LIST_FRIENDS and the profile reloads its lists. Accept turns the row (and the
// shared record) into a friendship once an answer comes; without an answer nothing changes.
// Reused while the list scrolls: everything shown is rebuilt with each record.
// FriendRow.qml derives from it.
class FriendRow : public QQuickItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(FriendRowBase)
    // The friendship record (XFriendVoPtr) as the list's model hands it over.
    Q_PROPERTY(QVariant friendship READ friendshipValue WRITE setFriendshipValue NOTIFY friendshipChanged)
    // FRIEND, WAITING or ACCEPTING.
    Q_PROPERTY(QString currentState READ currentState NOTIFY currentStateChanged)
    // The other member's name.
    Q_PROPERTY(QString name READ name NOTIFY friendshipChanged)
    // The avatar's image source once it is in the cache; empty meanwhile (default picture).
    Q_PROPERTY(QString avatarSource READ avatarSource NOTIFY avatarChanged)
    // What the remove button does in this state, for its accessible name.
    Q_PROPERTY(QString removeName READ removeName NOTIFY currentStateChanged)
    Q_PROPERTY(QString acceptName READ acceptName CONSTANT)
    Q_PROPERTY(QString waitingName READ waitingName CONSTANT)

public:
    static constexpr int ROW_HEIGHT = 145;
    static inline const QString STATE_FRIEND = QStringLiteral("FRIEND");
    static inline const QString STATE_WAITING = QStringLiteral("WAITING");
    static inline const QString STATE_ACCEPTING = QStringLiteral("ACCEPTING");

    explicit FriendRow(QQuickItem *parent = nullptr);
    ~FriendRow() override;

    const XFriendVoPtr &friendship() const { return _friendship; }
    void setFriendship(const XFriendVoPtr &friendship);
    QVariant friendshipValue() const;
    void setFriendshipValue(const QVariant &value);

    const QString &currentState() const { return _state; }
    QString name() const;
    const QString &avatarSource() const { return _avatarSource; }
    QString removeName() const;
    QString acceptName() const;
    QString waitingName() const;

    // The row state of a friendship as `me` sees it.
    static QString stateFor(const XFriendVoPtr &friendship, double me);

    // Removes the friendship shown, at once.
    Q_INVOKABLE void remove();
    // The remove button: keeps the friendship shown for the answer and gives the question to ask
    // ("Supprimer « name » ?"); the one asked about goes, whatever the row shows by then.
    Q_INVOKABLE QString askRemove();
    Q_INVOKABLE void confirmRemove();
    Q_INVOKABLE void cancelRemove();
    Q_INVOKABLE void accept();

signals:
    void friendshipChanged();
    void currentStateChanged();
    void avatarChanged();

protected:
    void componentComplete() override;

private:
    void setState(const QString &state);
    void setAvatarSource(const QString &source);

    void removeFriendship(const XFriendVoPtr &friendship);

    XFriendVoPtr _friendship;
    XFriendVoPtr _asked;
    QString _state = STATE_FRIEND;
    QString _avatarUrl;
    QString _avatarSource;
};
