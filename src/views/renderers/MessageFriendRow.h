#pragma once

#include "views/renderers/DropDownListRow.h"

#include <QSharedPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class XFriendVo;
using XFriendVoPtr = QSharedPointer<XFriendVo>;

// A row of the messages form's recipient drop-down: one friendship record, shown by the friend's
// display name, with the states of DropDownListRow. MessageFriendRow.qml lays it out.
class MessageFriendRow : public DropDownListRow
{
    Q_OBJECT
    QML_NAMED_ELEMENT(MessageFriendRowBase)
    // The friendship record (XFriendVoPtr); `label` follows it.
    Q_PROPERTY(QVariant friendship READ friendshipValue WRITE setFriendshipValue NOTIFY friendshipChanged)

public:
    explicit MessageFriendRow(QQuickItem *parent = nullptr) : DropDownListRow(parent) { }

    const XFriendVoPtr &friendship() const { return _friendship; }
    void setFriendship(const XFriendVoPtr &friendship);
    QVariant friendshipValue() const;
    void setFriendshipValue(const QVariant &value);

signals:
    void friendshipChanged();

private:
    XFriendVoPtr _friendship;
};
