/*
 * Holds the timeline entries as a flat list model for QML. Null records are filtered out in
 * replace() and append(), the two ways in, which lets data() read an entry without testing it.
 * Each change sits between the matching begin and end calls of QAbstractListModel, and
 * countChanged follows once the list is settled.
 */
#include "views/navigators/TimelineListModel.h"

#include "orvane/dms/core/vo/XTimelineVo.h"

TimelineListModel::TimelineListModel(QObject *parent) : QAbstractListModel(parent) { }

int TimelineListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_entries.size());
}

QVariant TimelineListModel::data(const QModelIndex &index, int role) const
{
    // Rejects an invalid, foreign or out-of-range index before the list is read at that row.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const XTimelineVoPtr &entry = _entries.at(index.row());
    switch (role) {
    case TimelineRole:
        return QVariant::fromValue(entry);
    case TimelineIdRole:
        return entry->id();
    default:
        return {};
    }
}

QHash<int, QByteArray> TimelineListModel::roleNames() const
{
    return {{TimelineRole, QByteArrayLiteral("timeline")}, {TimelineIdRole, QByteArrayLiteral("timelineId")}};
}

XTimelineVoPtr TimelineListModel::at(int row) const
{
    return row >= 0 && row < _entries.size() ? _entries.at(row) : XTimelineVoPtr();
}

XTimelineVoPtr TimelineListModel::last() const
{
    return _entries.isEmpty() ? XTimelineVoPtr() : _entries.last();
}

namespace {
QList<XTimelineVoPtr> withoutNull(const QList<XTimelineVoPtr> &entries)
{
    QList<XTimelineVoPtr> kept;
    kept.reserve(entries.size());
    for (const XTimelineVoPtr &entry : entries) {
        if (entry)
            kept.append(entry);
    }
    return kept;
}
} // namespace

void TimelineListModel::replace(const QList<XTimelineVoPtr> &entries)
{
    // Replacing 20 rows by 20 others emits no countChanged; the model reset alone tells the views.
    const qsizetype before = _entries.size();
    beginResetModel();
    _entries = withoutNull(entries);
    endResetModel();
    if (before != _entries.size())
        emit countChanged();
}

void TimelineListModel::append(const QList<XTimelineVoPtr> &entries)
{
    // Filtered first, since the announced range must match the rows really added: with 10 rows and
    // 3 entries, one of them null, it is 10 to 11.
    const QList<XTimelineVoPtr> kept = withoutNull(entries);
    if (kept.isEmpty())
        return;
    const int first = int(_entries.size());
    beginInsertRows({}, first, first + int(kept.size()) - 1);
    _entries.append(kept);
    endInsertRows();
    emit countChanged();
}

bool TimelineListModel::remove(const XTimelineVoPtr &entry)
{
    // Shared pointers compare by address, so another record with the same id is not found.
    const qsizetype row = entry ? _entries.indexOf(entry) : -1;
    if (row < 0)
        return false;
    beginRemoveRows({}, int(row), int(row));
    _entries.removeAt(row);
    endRemoveRows();
    emit countChanged();
    return true;
}
