/*
 * Ties a friendship record to the drop-down row's label, with the name worked out by MessagesView.
 */
#include "views/renderers/MessageFriendRow.h"

#include "orvane/dms/core/vo/XFriendVo.h"
#include "views/navigators/MessagesView.h"

void MessageFriendRow::setFriendship(const XFriendVoPtr &friendship)
{
    _friendship = friendship;
    // Set before friendshipChanged, so its handlers already find the matching label.
    setLabel(MessagesView::friendName(friendship));
    emit friendshipChanged();
}

QVariant MessageFriendRow::friendshipValue() const
{
    return QVariant::fromValue(_friendship);
}

void MessageFriendRow::setFriendshipValue(const QVariant &value)
{
    setFriendship(value.value<XFriendVoPtr>());
}
