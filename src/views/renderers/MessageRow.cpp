/*
 * Turns one timeline entry into the texts, picture and actions of a QML list row. setTimeline()
 * takes the entry's node and users, rebuild() settles _kind and derives the texts and picture
 * address from it, and loadImage() fetches the picture last. open(), answerMessage() and the
 * picture's shape all depend on _kind. A deletion that asks first keeps its target in _asked
 * between askDelete() and confirmDelete(), apart from the entry on display.
 */
#include "views/renderers/MessageRow.h"

#include "appdatas/AppEvents.h"
#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/display/services/XLocalisationService.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsNode.h"
#include "orvane/dms/core/XDmsUser.h"
#include "orvane/dms/core/vo/XContextVo.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "orvane/dms/core/vo/XTimelineVo.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "views/navigators/TimelineListModel.h"
#include "views/renderers/ActualityRow.h"
#include "views/renderers/PictureLoader.h"

#include <QDateTime>
#include <QQmlEngine>

namespace {

QString text(const char *key)
{
    return Orvane::localisation()->r(QString::fromUtf8(key));
}

// A null user, or one with both names empty, still yields a wording that fits into a headline.
QString nameOf(const XUserVoPtr &user)
{
    if (user && !user->nicename().isEmpty())
        return user->nicename();
    if (user && !user->username().isEmpty())
        return user->username();
    return text("timeline_someone");
}

} // namespace

MessageRow::MessageRow(QQuickItem *parent) : QQuickItem(parent) { }

MessageRow::~MessageRow() = default;

// Waits for completion because qmlEngine(this) is null in the constructor, before the item has a
// QML context.
void MessageRow::componentComplete()
{
    QQuickItem::componentComplete();
    PictureLoader::installProvider(qmlEngine(this));
}

QVariant MessageRow::timelineValue() const
{
    return QVariant::fromValue(_timeline);
}

// A variant without an XTimelineVoPtr gives a null entry, and the row falls back to KIND_GENERIC
// with the headline for an unknown member.
void MessageRow::setTimelineValue(const QVariant &value)
{
    setTimeline(value.value<XTimelineVoPtr>());
}

void MessageRow::setIndex(int index)
{
    if (_index == index)
        return;
    _index = index;
    emit indexChanged();
}

// _list is a QPointer: it turns null when the model is destroyed, and deleteTimeline() tests it
// before use.
void MessageRow::setList(TimelineListModel *list)
{
    if (_list == list)
        return;
    _list = list;
    emit listChanged();
}

void MessageRow::setTimeline(const XTimelineVoPtr &timeline)
{
    // A reused row starts from nothing: the default picture and no answer button.
    setBitmapImage({});
    // rebuild() writes _answer only for messages, so without this reset a row reused from a
    // message to a like would still report an answer button.
    _answer = false;
    // An empty address also makes a picture still loading for the previous entry fail the
    // comparison in loadImage().
    _imageUrl.clear();
    _timeline = timeline;
    _node.reset();
    _user.reset();
    _friend.reset();
    if (_timeline) {
        _node = _timeline->node();
        _user = _timeline->user();
        _friend = _timeline->friendUser();
    }
    // The order matters: the fields are complete before timelineChanged makes bindings read them,
    // and the load comes after it because a cached picture is answered at once, inside the call.
    rebuild();
    emit timelineChanged();
    loadImage();
}

void MessageRow::rebuild()
{
    _headline.clear();
    _subject.clear();
    _body.clear();
    // Without an entry, _node, _user and _friend are null too, so each test below fails and the
    // kind is KIND_GENERIC. A kind that passes its test guarantees its record, which is why the
    // branches further down, and open(), use it without checking again.
    const QString action = _timeline ? _timeline->action() : QString();
    // A kind whose record did not come is drawn as the plain row rather than half empty.
    if (action == XTimelineVo::ACTION_MESSAGES && _node)
        _kind = action;
    else if (action == XTimelineVo::ACTION_COMMENTS && _node)
        _kind = action;
    else if (action == XTimelineVo::ACTION_LIKES && _node)
        _kind = action;
    else if (action == XTimelineVo::ACTION_FRIEND_ADD && _friend)
        _kind = action;
    else if (action == XTimelineVo::ACTION_FRIEND_VALID && _user)
        _kind = action;
    else
        _kind = KIND_GENERIC;

    if (_kind == XTimelineVo::ACTION_MESSAGES) {
        const XUserVoPtr &author = _node->user();
        const double me = Orvane::dms() ? Orvane::dms()->user()->id() : -1;
        // The node's own user_id decides when the author's record is missing. If the member is 5,
        // an author id of 5 makes this a sent message without an answer button, and 8 makes it a
        // received one. Without a dms the member counts as -1.
        const double authorId = author ? author->id() : _node->user_id();
        _answer = authorId != me;
        if (_answer)
            _headline = text("timeline_message_in").arg(nameOf(author));
        else if (_node->receiver() && !_node->receiver()->nicename().isEmpty())
            _headline = text("timeline_message_out").arg(_node->receiver()->nicename());
        else
            _headline = text("timeline_message_sent");
        _subject = _node->title();
        _body = _node->content();
        _imageUrl = author ? author->avatar() : QString();
    } else if (_kind == XTimelineVo::ACTION_COMMENTS) {
        // A user with id -1 counts as absent here, and the name then comes from the author of the
        // comment itself.
        _headline = text("timeline_comment").arg(nameOf(_user && _user->id() != -1 ? _user : _node->user()));
        const XNodeVoPtr &post = _node->parent();
        _subject = post ? post->title() : QString();
        _body = _node->content();
        _imageUrl = post ? post->thumb() : QString();
    } else if (_kind == XTimelineVo::ACTION_LIKES) {
        // A parent_id of 42, or even 0, means the liked node is a comment: its text goes in the
        // body and the picture is the parent post's, if that record came. With -1 or NaN the node
        // is taken as a post and gives its own title and thumb.
        const QString who = nameOf(_user);
        // A comment names its post; an absent parent id (not a number) is no parent.
        if (_node->parent_id() >= 0) {
            _headline = text("timeline_like_comment").arg(who);
            _body = _node->content();
            _imageUrl = _node->parent() ? _node->parent()->thumb() : QString();
        } else {
            _headline = text("timeline_like").arg(who);
            _subject = _node->title();
            _imageUrl = _node->thumb();
        }
    } else if (_kind == XTimelineVo::ACTION_FRIEND_ADD) {
        _headline = text("timeline_friend_add").arg(nameOf(_friend));
        _body = text("timeline_friend_hint");
        _imageUrl = _friend->avatar();
    } else if (_kind == XTimelineVo::ACTION_FRIEND_VALID) {
        _headline = text("timeline_friend_valid").arg(nameOf(_user));
        _imageUrl = _user->avatar();
    } else if (_user && (!_user->nicename().isEmpty() || !_user->username().isEmpty())) {
        _headline = text("timeline_other").arg(nameOf(_user));
        _imageUrl = _user->avatar();
    } else {
        // A user without a name can still have an avatar, so the picture is kept even though the
        // headline names nobody.
        _headline = text("timeline_other_someone");
        _imageUrl = _user ? _user->avatar() : QString();
    }
}

// Worked out against the clock at each read; a binding reads it again only on timelineChanged, so
// the text does not age by itself.
QString MessageRow::when() const
{
    return _timeline ? ActualityRow::formatDate(_timeline->created(), QDateTime::currentDateTime()) : QString();
}

bool MessageRow::openable() const
{
    return _kind == XTimelineVo::ACTION_COMMENTS || _kind == XTimelineVo::ACTION_LIKES
           || _kind == XTimelineVo::ACTION_FRIEND_ADD || _kind == XTimelineVo::ACTION_FRIEND_VALID;
}

// Messages, friendships and the generic row show a person, the other two kinds a post. hasImage()
// builds on this: a person's row reports a picture even with an empty address.
bool MessageRow::avatarKind() const
{
    return _kind != XTimelineVo::ACTION_COMMENTS && _kind != XTimelineVo::ACTION_LIKES;
}

QString MessageRow::answerLabel() const
{
    return text("mess_answer");
}

QString MessageRow::deleteLabel() const
{
    return text("mess_delete");
}

void MessageRow::setBitmapImage(const QString &source)
{
    if (_bitmapImage == source)
        return;
    _bitmapImage = source;
    emit bitmapImageChanged();
}

void MessageRow::loadImage()
{
    if (_imageUrl.isEmpty())
        return;
    const QString url = _imageUrl;
    const bool round = avatarKind();
    QPointer<MessageRow> self(this);
    PictureLoader::instance()->load(url, this, [self, url, round](bool loaded) {
        // The row may show another entry by now.
        if (self && loaded && self->_imageUrl == url)
            self->setBitmapImage(PictureLoader::sourceFor(url, round));
    });
}

void MessageRow::open()
{
    XEventDispatcher *bus = Orvane::eventDispatcher();
    if (_kind == XTimelineVo::ACTION_COMMENTS) {
        // rebuild() guarantees the comment but not its parent post, hence the test; without a post
        // no event is raised.
        if (_node->parent())
            bus->dispatchEvent(AppEvents::EVENT_SHOW_NODE, QVariant::fromValue(_node->parent()));
    } else if (_kind == XTimelineVo::ACTION_LIKES) {
        // A liked comment goes as the comment: the node screen opens the post it belongs to.
        bus->dispatchEvent(AppEvents::EVENT_SHOW_NODE, QVariant::fromValue(_node));
    } else if (_kind == XTimelineVo::ACTION_FRIEND_ADD || _kind == XTimelineVo::ACTION_FRIEND_VALID) {
        bus->dispatchEvent(AppEvents::EVENT_SHOW_PROFIL);
    }
}

void MessageRow::answerMessage()
{
    if (_kind == XTimelineVo::ACTION_MESSAGES && _answer)
        Orvane::eventDispatcher()->dispatchEvent(AppEvents::EVENT_MESSAGES_ANSWER, QVariant::fromValue(_node));
}

// Passes a copy of the pointer: taking the entry out of the list may give this row another record,
// and a reference to _timeline would then change during the deletion.
void MessageRow::deleteEntry()
{
    deleteTimeline(XTimelineVoPtr(_timeline));
}

QString MessageRow::askDelete()
{
    _asked = _timeline;
    // Kinds without a subject, such as friendships or a liked comment, are named in the question
    // by their headline.
    return text("confirm_delete").arg(_subject.trimmed().isEmpty() ? _headline : _subject.trimmed());
}

void MessageRow::confirmDelete()
{
    // Once: a second answer to the same question sends nothing more.
    deleteTimeline(std::exchange(_asked, {}));
}

void MessageRow::cancelDelete()
{
    _asked.reset();
}

void MessageRow::deleteTimeline(const XTimelineVoPtr &entry)
{
    if (!entry)
        return;
    // The entry's own message: the row may show another entry by now.
    const XNodeVoPtr node = entry->node();
    // Ids are doubles. The cast to qint64 keeps every digit: 1234567 stays "1234567", where
    // QString::number() on the double would give "1.23457e+06".
    if (XDms *dms = Orvane::dms()) {
        // A message goes with its entry; anything else only leaves the member's timeline.
        if (node && node->context() && node->context()->alias() == XDms::CONTEXT_MESSAGES)
            dms->node()->del(QString::number(qint64(node->id())));
        else
            dms->node()->delTimeline(entry->id());
    }
    // At once, without waiting: a refusal brings the entry back at the next load.
    if (_list)
        _list->remove(entry);
}
