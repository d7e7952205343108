#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QSharedPointer>
#include <QtQml/qqmlregistration.h>

class XFriendVo;
using XFriendVoPtr = QSharedPointer<XFriendVo>;

// The member's friendships as the profile lists them, in the service's order. The records are
// the shared ones: a row that accepts a request changes the record this list holds.
class FriendListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The profile screen owns its list of friendships.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        // "friendship": the friendship record (XFriendVoPtr in a QVariant), handed to the row.
        FriendshipRole = Qt::UserRole + 1,
        // "friendshipId": the friendship's id, a number.
        FriendshipIdRole,
    };
    Q_ENUM(Role)

    explicit FriendListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(_friends.size()); }
    bool isEmpty() const { return _friends.isEmpty(); }
    const QList<XFriendVoPtr> &friends() const { return _friends; }
    XFriendVoPtr at(int row) const;

    void clear();
    // Every row at once; records that are null are left out.
    void replace(const QList<XFriendVoPtr> &friends);

signals:
    void countChanged();

private:
    QList<XFriendVoPtr> _friends;
};
