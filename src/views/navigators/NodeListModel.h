#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QSharedPointer>
#include <QtQml/qqmlregistration.h>

class XNodeVo;
using XNodeVoPtr = QSharedPointer<XNodeVo>;

// The posts a list screen shows, in the service's order. The records are the shared ones: a
// row that changes its post (a like) changes the record this list holds.
class NodeListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A screen owns its list of posts.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        // "node": the post record (XNodeVoPtr in a QVariant), handed to the row as it is.
        NodeRole = Qt::UserRole + 1,
        // "nodeId": the post's id, a number.
        NodeIdRole,
    };
    Q_ENUM(Role)

    explicit NodeListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(_nodes.size()); }
    bool isEmpty() const { return _nodes.isEmpty(); }
    const QList<XNodeVoPtr> &nodes() const { return _nodes; }
    XNodeVoPtr at(int row) const;
    XNodeVoPtr last() const;

    void clear();
    // Every row at once (a reload from the top); records that are null are left out.
    void replace(const QList<XNodeVoPtr> &nodes);
    void append(const QList<XNodeVoPtr> &nodes);
    // One record at `row` (0: the top; past the end: the bottom); a null record is left out.
    void insert(int row, const XNodeVoPtr &node);
    // Takes the record's row out (the first that holds it); false when no row holds it.
    bool remove(const XNodeVoPtr &node);
    // Every row reads its record again: one of them was changed in place (a post edited).
    void refreshRows();

signals:
    void countChanged();

private:
    QList<XNodeVoPtr> _nodes;
};
