/*
 * Backs a QML list row with one friendship record. setFriendship() is where each record enters: it
 * stores the record, derives the state from it with stateFor(), then starts the picture load,
 * whose answer may come after the row has moved on. Removal with a question uses _asked, filled by
 * askRemove() and emptied by confirmRemove() or cancelRemove(), while remove() skips the question;
 * both ways end in removeFriendship().
 */
#include "views/renderers/FriendRow.h"

#include "appdatas/AppEvents.h"
#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/display/services/XLocalisationService.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/XHttpDms.h"
#include "orvane/dms/core/XDmsUser.h"
#include "orvane/dms/core/vo/XFriendVo.h"
#include "orvane/dms/core/vo/XUserMetaVo.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "views/renderers/PictureLoader.h"

#include <QPointer>
#include <QQmlEngine>

#include <utility>

namespace {

QString text(const char *key)
{
    return Orvane::localisation()->r(QString::fromUtf8(key));
}

} // namespace

FriendRow::FriendRow(QQuickItem *parent) : QQuickItem(parent) { }

FriendRow::~FriendRow() = default;

// The provider is installed here because it needs the engine: in the constructor the item has no
// QML context yet and qmlEngine(this) would be null.
void FriendRow::componentComplete()
{
    QQuickItem::componentComplete();
    PictureLoader::installProvider(qmlEngine(this));
}

QVariant FriendRow::friendshipValue() const
{
    return QVariant::fromValue(_friendship);
}

// A variant that holds no XFriendVoPtr gives a null pointer, which leaves an empty row: state
// FRIEND, no name, no picture.
void FriendRow::setFriendshipValue(const QVariant &value)
{
    setFriendship(value.value<XFriendVoPtr>());
}

// For a request between user1 7 and user2 9 whose status is not 1, member 7 gets WAITING, member 9
// gets ACCEPTING and an unrelated id gets FRIEND. With 7 on both sides the second test overwrites
// the first.
QString FriendRow::stateFor(const XFriendVoPtr &friendship, double me)
{
    if (!friendship || friendship->status() == 1)
        return STATE_FRIEND;
    // In this order: a request to oneself is one to answer.
    QString state = STATE_FRIEND;
    if (friendship->user1_id() == me)
        state = STATE_WAITING;
    if (friendship->user2_id() == me)
        state = STATE_ACCEPTING;
    return state;
}

void FriendRow::setFriendship(const XFriendVoPtr &friendship)
{
    // A reused row starts again from the default picture, whatever it showed before.
    setAvatarSource({});
    _friendship = friendship;
    // Clearing the address also makes a load still running for the previous record fail the
    // comparison in its callback.
    _avatarUrl.clear();
    if (_friendship && _friendship->user())
        _avatarUrl = _friendship->user()->avatar();
    const double me = Orvane::dms() ? Orvane::dms()->user()->id() : -1;
    // The record is stored before this call, so a handler of currentStateChanged already reads the
    // new name.
    setState(stateFor(_friendship, me));
    emit friendshipChanged();

    if (_avatarUrl.isEmpty())
        return;
    QPointer<FriendRow> self(this);
    const QString url = _avatarUrl;
    PictureLoader::instance()->load(url, this, [self, url](bool loaded) {
        // The row may show another friendship by now.
        if (self && loaded && self->_avatarUrl == url)
            self->setAvatarSource(PictureLoader::sourceFor(url, true));
    });
}

QString FriendRow::name() const
{
    if (!_friendship)
        return {};
    // The nested user comes first, nicename before username; if both are empty, or there is no
    // user, the friendship record's own two names are tried in that order.
    if (const XUserVoPtr &user = _friendship->user()) {
        if (!user->nicename().isEmpty())
            return user->nicename();
        if (!user->username().isEmpty())
            return user->username();
    }
    return _friendship->nicename().isEmpty() ? _friendship->username() : _friendship->nicename();
}

QString FriendRow::removeName() const
{
    if (_state == STATE_WAITING)
        return text("profil_friend_cancel");
    if (_state == STATE_ACCEPTING)
        return text("profil_friend_refuse");
    return text("profil_friend_remove");
}

QString FriendRow::acceptName() const
{
    return text("profil_friend_accept");
}

QString FriendRow::waitingName() const
{
    return text("profil_friend_waiting");
}

void FriendRow::setState(const QString &state)
{
    if (_state == state)
        return;
    _state = state;
    emit currentStateChanged();
}

void FriendRow::setAvatarSource(const QString &source)
{
    if (_avatarSource == source)
        return;
    _avatarSource = source;
    emit avatarChanged();
}

void FriendRow::remove()
{
    removeFriendship(_friendship);
}

void FriendRow::removeFriendship(const XFriendVoPtr &friendship)
{
    XDms *dms = Orvane::dms();
    if (!friendship || !dms)
        return;
    // Any answer counts; the profile reloads both lists whether or not this row is still there.
    dms->user()->delFriend(friendship->id(), [](const QVariant &) {
        Orvane::eventDispatcher()->dispatchEvent(AppEvents::EVENT_REFRESH_LIST_FRIENDS);
    });
}

QString FriendRow::askRemove()
{
    _asked = _friendship;
    return text("confirm_delete").arg(name());
}

void FriendRow::confirmRemove()
{
    // Once: a second answer to the same question sends nothing more.
    removeFriendship(std::exchange(_asked, {}));
}

void FriendRow::cancelRemove()
{
    _asked.reset();
}

void FriendRow::accept()
{
    XDms *dms = Orvane::dms();
    if (!_friendship || !dms || _state != STATE_ACCEPTING)
        return;
    // The callback holds the record strongly and the row weakly: the status is updated even if the
    // row is destroyed, and the row's state changes only while it still shows that record.
    QPointer<FriendRow> self(this);
    const XFriendVoPtr friendship = _friendship;
    dms->user()->valideFriend(friendship->id(), [self, friendship](const QVariant &) {
        // The record is shared with the list: a row given it again later shows it accepted too.
        friendship->setStatus(1);
        if (self && self->_friendship == friendship)
            self->setState(STATE_FRIEND);
    });
}
