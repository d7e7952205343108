/*
 * Serves a list of shared member records to QML as a flat model. The contents change only as a
 * whole, through replace() or clear(), each inside a model reset so that views rebuild their rows.
 * countChanged follows the end of the reset, when the new size can be read.
 */
#include "views/navigators/UserListModel.h"

#include "orvane/dms/core/vo/XUserVo.h"

UserListModel::UserListModel(QObject *parent) : QAbstractListModel(parent) { }

int UserListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is one of the rows, and rows of a flat list have no children.
    return parent.isValid() ? 0 : int(_users.size());
}

QVariant UserListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const XUserVoPtr &user = _users.at(index.row());
    switch (role) {
    case UserRole:
        return QVariant::fromValue(user);
    case UserIdRole:
        return user ? user->id() : -1.0;
    default:
        return {};
    }
}

QHash<int, QByteArray> UserListModel::roleNames() const
{
    return {{UserRole, QByteArrayLiteral("user")}, {UserIdRole, QByteArrayLiteral("userId")}};
}

XUserVoPtr UserListModel::at(int row) const
{
    return row >= 0 && row < _users.size() ? _users.at(row) : XUserVoPtr();
}

void UserListModel::clear()
{
    if (_users.isEmpty())
        return;
    beginResetModel();
    _users.clear();
    endResetModel();
    emit countChanged();
}

void UserListModel::replace(const QList<XUserVoPtr> &users)
{
    const qsizetype before = _users.size();
    beginResetModel();
    _users.clear();
    _users.reserve(users.size());
    for (const XUserVoPtr &user : users) {
        if (user)
            _users.append(user);
    }
    endResetModel();
    // Swapping 3 members for 3 others is told by the reset alone, as the count still reads 3.
    if (before != _users.size())
        emit countChanged();
}
