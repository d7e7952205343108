/*
 * Serves a flat list of shared friendship records to QML; the rows change only through replace(),
 * which swaps the whole list inside a model reset.
 */
#include "views/navigators/FriendListModel.h"

#include "orvane/dms/core/vo/XFriendVo.h"

FriendListModel::FriendListModel(QObject *parent) : QAbstractListModel(parent) { }

int FriendListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(_friends.size());
}

QVariant FriendListModel::data(const QModelIndex &index, int role) const
{
    // Keeps invalid or out-of-range indexes from _friends.at(), which needs a row within the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const XFriendVoPtr &friendship = _friends.at(index.row());
    switch (role) {
    case FriendshipRole:
        return QVariant::fromValue(friendship);
    case FriendshipIdRole:
        return friendship ? friendship->id() : -1.0;
    default:
        return {};
    }
}

QHash<int, QByteArray> FriendListModel::roleNames() const
{
    return {{FriendshipRole, QByteArrayLiteral("friendship")}, {FriendshipIdRole, QByteArrayLiteral("friendshipId")}};
}

XFriendVoPtr FriendListModel::at(int row) const
{
    return row >= 0 && row < _friends.size() ? _friends.at(row) : XFriendVoPtr();
}

void FriendListModel::clear()
{
    replace({});
}

void FriendListModel::replace(const QList<XFriendVoPtr> &friends)
{
    QList<XFriendVoPtr> kept;
    kept.reserve(friends.size());
    for (const XFriendVoPtr &friendship : friends) {
        if (friendship)
            kept.append(friendship);
    }
    // Empty to empty changes nothing, so views are spared a reset.
    if (kept.isEmpty() && _friends.isEmpty())
        return;
    const qsizetype before = _friends.size();
    beginResetModel();
    _friends = kept;
    endResetModel();
    // Three records, one of them null, replacing two rows give 2 and 2: views reset, but
    // countChanged stays silent.
    if (before != _friends.size())
        emit countChanged();
}
