/*
 * Shows one comment record with its author's avatar and sends its likes to the service. setNode()
 * clears the avatar, stores the record and announces it, and only then asks PictureLoader for the
 * picture. The texts and counts are read from the record on demand. Picture and like answers come
 * later and are matched against the address or record the row holds by then.
 */
#include "views/renderers/CommentRow.h"

#include "orvane/Orvane.h"
#include "orvane/display/services/XLocalisationService.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/XHttpDms.h"
#include "orvane/dms/core/XDmsNode.h"
#include "orvane/dms/core/XDmsUser.h"
#include "orvane/dms/core/vo/XLikeVo.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "orvane/dms/core/vo/XUserMetaVo.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "views/renderers/ActualityRow.h"
#include "views/renderers/PictureLoader.h"

#include <QDateTime>
#include <QPointer>
#include <QQmlEngine>

CommentRow::CommentRow(QQuickItem *parent) : QQuickItem(parent) { }

CommentRow::~CommentRow() = default;

void CommentRow::componentComplete()
{
    QQuickItem::componentComplete();
    PictureLoader::installProvider(qmlEngine(this));
}

QVariant CommentRow::nodeValue() const
{
    return QVariant::fromValue(_node);
}

void CommentRow::setNodeValue(const QVariant &value)
{
    setNode(value.value<XNodeVoPtr>());
}

void CommentRow::setNode(const XNodeVoPtr &node)
{
    // A reused row first goes back to the default avatar, whatever it showed before.
    setAvatarSource({});
    _node = node;
    _avatarUrl.clear();
    if (_node && _node->user())
        _avatarUrl = _node->user()->avatar();
    // Both signals go out before the early return below, so a comment whose author has no avatar
    // still refreshes its texts and likes.
    emit nodeChanged();
    emit likeChanged();
    if (_avatarUrl.isEmpty())
        return;
    QPointer<CommentRow> self(this);
    const QString url = _avatarUrl;
    PictureLoader::instance()->load(url, this, [self, url](bool loaded) {
        // The row may show another comment by now.
        if (self && loaded && self->_avatarUrl == url)
            self->setAvatarSource(PictureLoader::sourceFor(url, true));
    });
}

void CommentRow::setAvatarSource(const QString &source)
{
    if (_avatarSource == source)
        return;
    _avatarSource = source;
    emit avatarChanged();
}

QString CommentRow::content() const
{
    return _node ? _node->content() : QString();
}

QString CommentRow::nicename() const
{
    return _node ? _node->authorName() : QString();
}

QString CommentRow::created() const
{
    // Measured against the moment of reading, but a binding reads it again only on nodeChanged, so
    // a displayed age stands still until then.
    return _node ? ActualityRow::formatDate(_node->created(), QDateTime::currentDateTime()) : QString();
}

int CommentRow::likeCount() const
{
    return _node ? int(_node->like().size()) : 0;
}

bool CommentRow::liked() const
{
    return _node && Orvane::dms() && _node->likedBy(Orvane::dms()->user()->id());
}

QString CommentRow::likeDescription() const
{
    // Without a record likeCount() is 0, so the phrase still gets its number.
    return Orvane::localisation()->r(QStringLiteral("node_like_count")).arg(likeCount());
}

QString CommentRow::likeLabel() const
{
    return Orvane::localisation()->r(QStringLiteral("mess_love"));
}

void CommentRow::like()
{
    XDms *dms = Orvane::dms();
    if (!_node || !dms)
        return;
    QPointer<CommentRow> self(this);
    // Held by the callback, so the record outlives a reuse of the row and receives its new likes
    // in any case.
    const XNodeVoPtr node = _node;
    dms->node()->like(node->id(), [self, node](const std::optional<QList<XLikeVoPtr>> &likes) {
        // A refused or unreadable answer says nothing about the likes: the comment keeps its own.
        if (!likes)
            return;
        node->setLike(*likes);
        // Only a row still showing this comment has to reread its like count and state.
        if (self && self->_node == node)
            emit self->likeChanged();
    });
}
