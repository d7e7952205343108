/*
 * Feeds a screen's posts to a QML list, one shared record per row. Whole pages come in through
 * replace or append, single posts through insert and remove. Changes to the rows sit between the
 * matching begin and end calls, which attached views need to keep their row numbers right, and
 * countChanged follows once the new size can be read. Null records are dropped on the way in.
 */
#include "views/navigators/NodeListModel.h"

#include "orvane/dms/core/vo/XNodeVo.h"

NodeListModel::NodeListModel(QObject *parent) : QAbstractListModel(parent) { }

int NodeListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_nodes.size());
}

QVariant NodeListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const XNodeVoPtr &node = _nodes.at(index.row());
    switch (role) {
    case NodeRole:
        return QVariant::fromValue(node);
    case NodeIdRole:
        return node ? node->id() : -1.0;
    default:
        return {};
    }
}

QHash<int, QByteArray> NodeListModel::roleNames() const
{
    return {{NodeRole, QByteArrayLiteral("node")}, {NodeIdRole, QByteArrayLiteral("nodeId")}};
}

XNodeVoPtr NodeListModel::at(int row) const
{
    return row >= 0 && row < _nodes.size() ? _nodes.at(row) : XNodeVoPtr();
}

XNodeVoPtr NodeListModel::last() const
{
    return _nodes.isEmpty() ? XNodeVoPtr() : _nodes.last();
}

void NodeListModel::clear()
{
    if (_nodes.isEmpty())
        return;
    beginResetModel();
    _nodes.clear();
    endResetModel();
    emit countChanged();
}

namespace {
QList<XNodeVoPtr> withoutNull(const QList<XNodeVoPtr> &nodes)
{
    QList<XNodeVoPtr> kept;
    kept.reserve(nodes.size());
    for (const XNodeVoPtr &node : nodes) {
        if (node)
            kept.append(node);
    }
    return kept;
}
} // namespace

void NodeListModel::replace(const QList<XNodeVoPtr> &nodes)
{
    // Swapping 40 rows for 40 others resets the views but leaves countChanged silent.
    const qsizetype before = _nodes.size();
    beginResetModel();
    _nodes = withoutNull(nodes);
    endResetModel();
    if (before != _nodes.size())
        emit countChanged();
}

void NodeListModel::append(const QList<XNodeVoPtr> &nodes)
{
    const QList<XNodeVoPtr> kept = withoutNull(nodes);
    if (kept.isEmpty())
        return;
    const int first = int(_nodes.size());
    // The last row is inclusive: 40 held and 40 coming announce 40 to 79. An empty batch would put
    // it before the first, hence the early return.
    beginInsertRows({}, first, first + int(kept.size()) - 1);
    _nodes.append(kept);
    endInsertRows();
    emit countChanged();
}

void NodeListModel::insert(int row, const XNodeVoPtr &node)
{
    if (!node)
        return;
    // The upper bound is the size itself: with 3 rows, 9 becomes 3 and appends.
    row = qBound(0, row, int(_nodes.size()));
    beginInsertRows({}, row, row);
    _nodes.insert(row, node);
    endInsertRows();
    emit countChanged();
}

bool NodeListModel::remove(const XNodeVoPtr &node)
{
    // Matches by pointer, so another record with the same id is not found.
    const qsizetype row = node ? _nodes.indexOf(node) : -1;
    if (row < 0)
        return false;
    beginRemoveRows({}, int(row), int(row));
    _nodes.removeAt(row);
    endRemoveRows();
    emit countChanged();
    return true;
}

void NodeListModel::refreshRows()
{
    // Naming no roles makes views read all of them again.
    if (!_nodes.isEmpty())
        emit dataChanged(index(0), index(int(_nodes.size()) - 1));
}
