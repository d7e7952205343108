#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QSharedPointer>
#include <QtQml/qqmlregistration.h>

class XUserVo;
using XUserVoPtr = QSharedPointer<XUserVo>;

// The members a search found, in the service's order.
class UserListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The search screen owns its list of members.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        // "user": the member record (XUserVoPtr in a QVariant), handed to the row as it is.
        UserRole = Qt::UserRole + 1,
        // "userId": the member's id, a number.
        UserIdRole,
    };
    Q_ENUM(Role)

    explicit UserListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(_users.size()); }
    bool isEmpty() const { return _users.isEmpty(); }
    const QList<XUserVoPtr> &users() const { return _users; }
    XUserVoPtr at(int row) const;

    void clear();
    // Every row at once; records that are null are left out.
    void replace(const QList<XUserVoPtr> &users);

signals:
    void countChanged();

private:
    QList<XUserVoPtr> _users;
};
