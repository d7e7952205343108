/*
 * Shows a person, works out how they stand to the logged-in member, and lets the row ask for or
 * accept a friendship. A record, either a friendship or a user, goes through rebuild(), which
 * finds the person, and refreshState(), which reads the state from the member's own friendships.
 * act() sends the request that fits the state and onAnswer() takes the result. _request numbers
 * what the row is waiting for: a new record, a new action or a lost answer raises it, and an
 * answer carrying an older number is dropped.
 */
#include "views/renderers/SearchFriendRow.h"

#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/display/services/XLocalisationService.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/XHttpDms.h"
#include "orvane/dms/core/XCustomDms.h"
#include "orvane/dms/core/XDmsUser.h"
#include "orvane/dms/core/vo/XFriendVo.h"
#include "orvane/dms/core/vo/XUserMetaVo.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "views/renderers/PictureLoader.h"

#include <QPointer>
#include <QQmlEngine>

namespace {

QString text(const char *key)
{
    return Orvane::localisation()->r(QString::fromUtf8(key));
}

// Listeners are added and removed under these names, so both places must go on using the same
// constants.
const QByteArray FAULT_LISTENER = QByteArrayLiteral("searchFriendFault");
const QByteArray LOGGED_OUT_LISTENER = QByteArrayLiteral("searchFriendLoggedOut");

} // namespace

SearchFriendRow::SearchFriendRow(QQuickItem *parent) : QQuickItem(parent) { }

SearchFriendRow::~SearchFriendRow()
{
    // Both listeners are registered with this row as owner, so they are taken off the bus before
    // it goes. A row that never got as far as sending a request has added none.
    if (XEventDispatcher *bus = Orvane::eventDispatcher()) {
        bus->removeEventListener(XDms::ON_FAULT, XListener(this, FAULT_LISTENER, [] {}));
        bus->removeEventListener(XDms::ON_USER_LOGGOUT, XListener(this, LOGGED_OUT_LISTENER, [] {}));
    }
}

void SearchFriendRow::componentComplete()
{
    QQuickItem::componentComplete();
    PictureLoader::installProvider(qmlEngine(this));
}

void SearchFriendRow::setRecord(const QVariant &record)
{
    _record = record;
    rebuild();
}

void SearchFriendRow::setOwnerId(double id)
{
    if (_ownerId == id)
        return;
    _ownerId = id;
    emit ownerIdChanged();
    // Only a row that already has its record rebuilds, so QML may set the owner and the record in
    // either order.
    if (_record.isValid())
        rebuild();
}

void SearchFriendRow::rebuild()
{
    // A reused row starts again from nothing: default avatar, no message, no pending answer.
    setAvatarSource({});
    setError({});
    // An answer still under way carries a lower number now, so onAnswer() will drop it.
    ++_request;
    _busy = false;
    _friend.reset();
    _avatarUrl.clear();

    // A variant of another type converts to a null pointer, so a user record falls through to the
    // second branch. With an owner set, memberBesides() picks the person; with -1 it is the
    // friendship's user().
    if (const XFriendVoPtr friendship = _record.value<XFriendVoPtr>()) {
        _friend = _ownerId == -1 ? friendship->user() : friendship->memberBesides(_ownerId);
    } else {
        _friend = _record.value<XUserVoPtr>();
    }
    if (_friend)
        _avatarUrl = _friend->avatar();
    emit recordChanged();
    refreshState();

    if (_avatarUrl.isEmpty())
        return;
    QPointer<SearchFriendRow> self(this);
    const QString url = _avatarUrl;
    PictureLoader::instance()->load(url, this, [self, url](bool loaded) {
        // The row may show another person by now.
        if (self && loaded && self->_avatarUrl == url)
            self->setAvatarSource(PictureLoader::sourceFor(url, true));
    });
}

// Finds how `me` stands to `personId`. With user1_id 7, user2_id 12 and a status other than 1,
// member 7 gets STATE_WAITING and member 12 gets STATE_ACCEPTING. `friendId` may be null; it
// receives the friendship's id only for STATE_ACCEPTING, where it is needed to accept, and -1
// otherwise.
QString SearchFriendRow::stateFor(const QList<XFriendVoPtr> &friendships, double personId, double me, double *friendId)
{
    if (friendId)
        *friendId = -1;
    for (const XFriendVoPtr &friendship : friendships) {
        if (!friendship || !friendship->user() || friendship->user()->id() != personId)
            continue;
        // The first record about the person decides.
        if (friendship->status() == 1)
            return STATE_FRIEND;
        if (friendship->user1_id() == me)
            return STATE_WAITING;
        if (friendship->user2_id() == me) {
            if (friendId)
                *friendId = friendship->id();
            return STATE_ACCEPTING;
        }
        return STATE_NOTFRIEND;
    }
    return STATE_NOTFRIEND;
}

// Works from what ownFriends() returns at this moment. A missing person or service gives
// STATE_NOTFRIEND.
void SearchFriendRow::refreshState()
{
    XDms *dms = Orvane::dms();
    if (!_friend || !dms) {
        setState(STATE_NOTFRIEND);
        return;
    }
    double friendId = -1;
    const QString state = stateFor(dms->user()->ownFriends(), _friend->id(), dms->user()->id(), &friendId);
    setState(state, friendId);
}

void SearchFriendRow::setState(const QString &state, double friendId)
{
    // NaN never equals itself, so without the isnan() pair an unchanged NaN id would emit at each
    // call.
    if (_state == state && (_friendId == friendId || (std::isnan(_friendId) && std::isnan(friendId))))
        return;
    _state = state;
    _friendId = friendId;
    emit currentStateChanged();
}

// Shares its signal with setState(), because whether the button is enabled depends on both.
void SearchFriendRow::setBusy(bool busy)
{
    if (_busy == busy)
        return;
    _busy = busy;
    emit currentStateChanged();
}

void SearchFriendRow::setError(const QString &error)
{
    if (_error == error)
        return;
    _error = error;
    emit errorChanged();
}

void SearchFriendRow::setAvatarSource(const QString &source)
{
    if (_avatarSource == source)
        return;
    _avatarSource = source;
    emit avatarChanged();
}

double SearchFriendRow::memberId() const
{
    return _friend ? _friend->id() : -1;
}

// Can still be empty for a person who has neither name.
QString SearchFriendRow::name() const
{
    if (!_friend)
        return {};
    return _friend->nicename().isEmpty() ? _friend->username() : _friend->nicename();
}

QString SearchFriendRow::buttonName() const
{
    if (_state == STATE_WAITING)
        return text("friend_waiting");
    if (_state == STATE_ACCEPTING)
        return text("friend_accept");
    if (_state == STATE_FRIEND)
        return text("friend_friend");
    // Also the label of a row without a person, which refreshState() puts in STATE_NOTFRIEND.
    return text("friend_ask");
}

QString SearchFriendRow::stateText() const
{
    if (_state == STATE_WAITING)
        return text("friend_waiting_desc");
    if (_state == STATE_ACCEPTING)
        return text("friend_accepting_desc");
    if (_state == STATE_FRIEND)
        return text("friend_friend_desc");
    return {};
}

bool SearchFriendRow::isSelf() const
{
    return _friend && Orvane::dms() && _friend->id() == Orvane::dms()->user()->id();
}

// The waiting and friend states leave this member nothing to do, and _busy blocks a second tap
// while the first is unanswered.
bool SearchFriendRow::buttonEnabled() const
{
    return _friend && !_busy && !isSelf() && (_state == STATE_NOTFRIEND || _state == STATE_ACCEPTING);
}

void SearchFriendRow::act()
{
    XDms *dms = Orvane::dms();
    if (!dms || !buttonEnabled())
        return;
    setError({});
    setBusy(true);
    // In place before the request goes out, so a fault raised during the call still frees the
    // button.
    listenForLostAnswers();
    // If this is 5, a new record raises _request to 6 and answer 5 no longer matches.
    const quint64 request = ++_request;
    const XUserVoPtr person = _friend;
    QPointer<SearchFriendRow> self(this);
    if (_state == STATE_NOTFRIEND) {
        dms->user()->setFriend(person->id(), [self, person, request](const QVariant &answer) {
            if (self)
                self->onAnswer(person, request, XCustomDms::isOk(answer), STATE_WAITING, "friend_ask_error");
        });
    } else {
        // buttonEnabled() lets only two states through, so this is STATE_ACCEPTING and _friendId
        // holds the id that refreshState() stored with it.
        dms->user()->valideFriend(_friendId, [self, person, request](const QVariant &answer) {
            if (self)
                self->onAnswer(person, request, XCustomDms::isOk(answer), STATE_FRIEND, "friend_accept_error");
        });
    }
}

// On success the row goes to `moved` at once, without asking the service again. On refusal it
// shows the text of `errorKey`, falls back to the friendships already known, and then asks for
// them anew.
void SearchFriendRow::onAnswer(const XUserVoPtr &person, quint64 request, bool accepted, const QString &moved,
                               const char *errorKey)
{
    // Given another record meanwhile: the answer is not about what the row shows.
    if (request != _request || person != _friend)
        return;
    // Cleared directly rather than through setBusy(), so no signal goes out before the state fits
    // as well. The explicit signals below are needed because setState() stays silent when the
    // state has not changed.
    _busy = false;
    if (accepted) {
        setState(moved);
        emit currentStateChanged();
        return;
    }
    // Refused (a request the other side made meanwhile, a member gone): say so, and show the
    // friendship as the service has it now.
    setError(text(errorKey));
    refreshState();
    emit currentStateChanged();
    XDms *dms = Orvane::dms();
    if (!dms)
        return;
    QPointer<SearchFriendRow> self(this);
    // The list handed over is ignored, since refreshState() reads ownFriends() again. If the row
    // has begun another action by then, the state is left to that action's answer.
    dms->user()->getFriend(-1, [self, person](const QList<XFriendVoPtr> &) {
        if (self && self->_friend == person && !self->_busy)
            self->refreshState();
    });
}

void SearchFriendRow::listenForLostAnswers()
{
    // Neither calls the row back: without them its button would stay disabled.
    XEventDispatcher *bus = Orvane::eventDispatcher();
    QPointer<SearchFriendRow> self(this);
    const auto release = [self] {
        // Only a row that is waiting reacts. Raising _request makes a late answer to the abandoned
        // request count as stale.
        if (self && self->_busy) {
            ++self->_request;
            self->setBusy(false);
        }
    };
    bus->addEventListener(XDms::ON_FAULT, XListener(this, FAULT_LISTENER, release));
    bus->addEventListener(XDms::ON_USER_LOGGOUT, XListener(this, LOGGED_OUT_LISTENER, release));
}
