#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QSharedPointer>
#include <QtQml/qqmlregistration.h>

class XTimelineVo;
using XTimelineVoPtr = QSharedPointer<XTimelineVo>;

// The entries of the member's timeline as the messages screen lists them, in the service's order
// (newest first). The records are the ones the answers built; a row deletes its own entry here.
class TimelineListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The messages screen owns its timeline.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        // "timeline": the entry (XTimelineVoPtr in a QVariant), handed to the row as it is.
        TimelineRole = Qt::UserRole + 1,
        // "timelineId": the entry's id, a number.
        TimelineIdRole,
    };
    Q_ENUM(Role)

    explicit TimelineListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(_entries.size()); }
    bool isEmpty() const { return _entries.isEmpty(); }
    const QList<XTimelineVoPtr> &entries() const { return _entries; }
    XTimelineVoPtr at(int row) const;
    XTimelineVoPtr last() const;

    // Every row at once (the first page again); null records are left out.
    void replace(const QList<XTimelineVoPtr> &entries);
    void append(const QList<XTimelineVoPtr> &entries);
    // Takes the entry's row out; false when no row holds it.
    bool remove(const XTimelineVoPtr &entry);

signals:
    void countChanged();

private:
    QList<XTimelineVoPtr> _entries;
};
