#include "views/navigators/MessagesView.h"

#include "appdatas/AppDatas.h"
#include "appdatas/AppEvents.h"
#include "orvane/Orvane.h"
#include "orvane/commun/event/XEvent.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/display/services/XLocalisationService.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsNode.h"
#include "orvane/dms/core/XDmsUser.h"
#include "orvane/dms/core/vo/XFriendVo.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "orvane/dms/core/vo/XTimelineVo.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "orvane/dms/core/vo/params/XNodeAddParams.h"
#include "views/FormDraft.h"

#include <QPointer>

namespace {

QString text(const char *key)
{
    return Orvane::localisation()->r(QString::fromUtf8(key));
}

const QByteArray FAULT_TAG = QByteArrayLiteral("messagesFault");
const QByteArray LOGGED_OUT_TAG = QByteArrayLiteral("messagesLoggedOut");
const QString DRAFT_TITLE = QStringLiteral("title");
const QString DRAFT_CONTENT = QStringLiteral("content");
const QString DRAFT_TO = QStringLiteral("to");

// Only an accepted friendship can be written to: a pending request is not a friend yet.
QList<XFriendVoPtr> acceptedFriends(const QList<XFriendVoPtr> &friendships)
{
    QList<XFriendVoPtr> kept;
    for (const XFriendVoPtr &friendship : friendships) {
        if (friendship && friendship->status() == 1 && friendship->user())
            kept.append(friendship);
    }
    return kept;
}

} // namespace

MessagesView::MessagesView(QQuickItem *parent) : BaseView(parent), _collection(new TimelineListModel(this))
{
    connect(&_pager, &ScrollPager::watchingChanged, this, &MessagesView::watchingChanged);
    connect(&_pager, &ScrollPager::armedChanged, this, &MessagesView::busyChanged);
    connect(&_pager, &ScrollPager::firstPageWanted, this, [this] { refreshList(); });
    connect(&_pager, &ScrollPager::nextPageWanted, this, &MessagesView::onNextPage);
    // Rows may ask for an answer as soon as the screen exists.
    Orvane::eventDispatcher()->addEventListener(AppEvents::EVENT_MESSAGES_ANSWER,
                                                XListener(this, &MessagesView::onAnswerEvent));
    _draft = new FormDraft(this);
    connect(_draft, &FormDraft::resumed, this, &MessagesView::resumeDraft);
    for (auto changed : {&MessagesView::titleChanged, &MessagesView::contentChanged, &MessagesView::recipientChanged})
        connect(this, changed, _draft, [this] { _draft->update(draftFields()); });
}

MessagesView::~MessagesView()
{
    XEventDispatcher *bus = Orvane::eventDispatcher();
    bus->removeEventListener(AppEvents::EVENT_MESSAGES_ANSWER, XListener(this, &MessagesView::onAnswerEvent));
    bus->removeEventListener(XDms::ON_FAULT, XListener(this, FAULT_TAG, [] { }));
    bus->removeEventListener(XDms::ON_USER_LOGGOUT, XListener(this, LOGGED_OUT_TAG, [] { }));
}

void MessagesView::viewCreated()
{
    if (!_opened)
        open();
}

void MessagesView::open()
{
    _opened = true;
    loadFriends();
    setState(STATE_LIST);
    // Registering the same handler again changes nothing.
    Orvane::eventDispatcher()->addEventListener(AppEvents::EVENT_MESSAGES_ANSWER,
                                                XListener(this, &MessagesView::onAnswerEvent));
}

void MessagesView::listCreated()
{
    if (_listCreated)
        return;
    _listCreated = true;
    if (!_opened)
        open();
    refreshList();
}

void MessagesView::loadFriends(double refusedReceiver)
{
    XDms *dms = Orvane::dms();
    if (!dms)
        return;
    QPointer<MessagesView> self(this);
    dms->user()->queryFriends(-1, [self, refusedReceiver](const std::optional<QList<XFriendVoPtr>> &friends) {
        if (!self)
            return;
        // Refused: the friendships the user service last held.
        self->setFriends(acceptedFriends(friends ? *friends : Orvane::dms()->user()->friends()));
        if (refusedReceiver < 0 || !friends)
            return;
        for (const XFriendVoPtr &friendship : std::as_const(self->_friends)) {
            if (friendship->user()->id() == refusedReceiver)
                return;
        }
        // The message bounced because the friendship has ended since the list was loaded.
        self->setError(text("mess_not_friend"));
    });
}

void MessagesView::setFriends(const QList<XFriendVoPtr> &friends)
{
    // A choice survives a reload that still holds the same member, so a late answer does not
    // undo what the member picked meanwhile.
    const XFriendVoPtr chosen = recipient();
    const double chosenId = chosen && chosen->user() ? chosen->user()->id() : _wantedRecipient;
    _friends = friends;
    int index = -1;
    if (chosenId >= 0) {
        for (int i = 0; i < _friends.size(); ++i) {
            if (_friends.at(i)->user()->id() == chosenId) {
                index = i;
                break;
            }
        }
    }
    emit friendsChanged();
    _recipient = -2; // forces the notices: the items changed under the index
    chooseRecipient(index);
}

QVariantList MessagesView::friendsValue() const
{
    QVariantList list;
    list.reserve(_friends.size());
    for (const XFriendVoPtr &friendship : _friends)
        list.append(QVariant::fromValue(friendship));
    return list;
}

XFriendVoPtr MessagesView::recipient() const
{
    return _recipient >= 0 && _recipient < _friends.size() ? _friends.at(_recipient) : XFriendVoPtr();
}

QString MessagesView::friendName(const XFriendVoPtr &friendship)
{
    if (!friendship)
        return {};
    if (const XUserVoPtr &user = friendship->user()) {
        if (!user->nicename().isEmpty())
            return user->nicename();
        if (!user->username().isEmpty())
            return user->username();
    }
    return !friendship->nicename().isEmpty() ? friendship->nicename() : friendship->username();
}

QString MessagesView::recipientName() const
{
    return friendName(recipient());
}

void MessagesView::chooseRecipient(int index)
{
    if (index < 0 || index >= _friends.size())
        index = -1;
    if (index >= 0)
        _wantedRecipient = -1;
    if (_recipient == index)
        return;
    _recipient = index;
    emit recipientChanged();
    emit canSendChanged();
}

void MessagesView::setTitle(const QString &title)
{
    if (_title == title)
        return;
    const bool had = hasText();
    _title = title;
    emit titleChanged();
    if (had != hasText())
        emit canSendChanged();
}

void MessagesView::setContent(const QString &content)
{
    if (_content == content)
        return;
    const bool had = hasText();
    _content = content;
    emit contentChanged();
    if (had != hasText())
        emit canSendChanged();
}

QString MessagesView::sendBlocker() const
{
    if (_sending)
        return {};
    if (_recipient < 0)
        return text("mess_need_recipient");
    if (!hasText())
        return text("mess_need_text");
    return {};
}

void MessagesView::setState(const QString &state)
{
    if (_state == state)
        return;
    _state = state;
    emit currentStateChanged();
}

void MessagesView::setSending(bool sending)
{
    if (_sending == sending)
        return;
    _sending = sending;
    emit canSendChanged();
}

void MessagesView::setError(const QString &error)
{
    if (_error == error)
        return;
    _error = error;
    emit errorChanged();
}

void MessagesView::listenForFailures()
{
    // Neither event calls the screen back: without these the indicator would turn and the send
    // button stay disabled for ever.
    XEventDispatcher *bus = Orvane::eventDispatcher();
    QPointer<MessagesView> self(this);
    bus->addEventListener(XDms::ON_FAULT, XListener(this, FAULT_TAG, [self] {
        if (!self)
            return;
        if (self->_sending) {
            self->setSending(false);
            self->setError(text("mess_not_sent"));
        }
        // The navigator takes over; the list stays as it is and no longer watches.
        if (self->_pending) {
            self->_pending = false;
            emit self->busyChanged();
        }
    }));
    bus->addEventListener(XDms::ON_USER_LOGGOUT, XListener(this, LOGGED_OUT_TAG, [self] {
        if (!self)
            return;
        if (self->_sending) {
            self->setSending(false);
            self->setError(text("mess_not_sent"));
        }
        if (self->_pending) {
            self->_pending = false;
            emit self->busyChanged();
            self->_pager.setWatching(true);
        }
    }));
}

void MessagesView::refreshList(double lastId, bool add)
{
    // The member is looking at the timeline: nothing is unread any more.
    AppDatas::setNotifications(0);
    XDms *dms = Orvane::dms();
    if (!dms)
        return;
    _pending = true;
    _pendingAdd = add;
    emit busyChanged();
    listenForFailures();
    const int request = ++_listRequest;
    QPointer<MessagesView> self(this);
    dms->node()->getTimelines(PAGE_SIZE, lastId, true,
                              [self, request, add](const std::optional<QList<XTimelineVoPtr>> &entries) {
                                  // A later load has been asked for since: its answer counts.
                                  if (self && self->_listRequest == request)
                                      self->onTimelines(entries, add);
                              });
}

void MessagesView::onTimelines(const std::optional<QList<XTimelineVoPtr>> &entries, bool add)
{
    // Refused or unreadable: the rows stay as they were.
    if (entries) {
        if (add)
            _collection->append(*entries);
        else
            _collection->replace(*entries);
    }
    _pending = false;
    emit busyChanged();
    if (!_loaded) {
        _loaded = true;
        emit loadedChanged();
    }
    // Also after a refusal, or a refused page would leave the list unable to load again.
    _pager.setWatching(true);
}

void MessagesView::scrollChanged(qreal position, int lastVisibleIndex)
{
    _pager.scrollChanged(position, lastVisibleIndex, _collection->count());
}

void MessagesView::onNextPage()
{
    if (!_collection->isEmpty())
        refreshList(_collection->last()->id(), true);
    else
        _pager.setWatching(true); // nothing to page from
}

void MessagesView::newMessage()
{
    setError({});
    setState(STATE_ADD);
    _draft->open(FormDraft::MESSAGE, draftFields());
}

QVariantMap MessagesView::draftFields() const
{
    const XFriendVoPtr to = recipient();
    return {{DRAFT_TITLE, _title},
            {DRAFT_CONTENT, _content},
            {DRAFT_TO, to && to->user() ? to->user()->id() : _wantedRecipient}};
}

void MessagesView::resumeDraft(const QVariantMap &fields)
{
    setTitle(fields.value(DRAFT_TITLE).toString());
    setContent(fields.value(DRAFT_CONTENT).toString());
    const double to = fields.value(DRAFT_TO, -1).toDouble();
    if (to < 0)
        return;
    for (int i = 0; i < _friends.size(); ++i) {
        if (_friends.at(i)->user()->id() == to) {
            chooseRecipient(i);
            return;
        }
    }
    // Chosen once the friends have come, if that member is still one.
    _wantedRecipient = to;
}

void MessagesView::send()
{
    XDms *dms = Orvane::dms();
    const XFriendVoPtr to = recipient();
    // A message with neither subject nor text says nothing: it is not sent.
    if (!dms || !to || _sending || !hasText())
        return;
    const double receiverId = to->user()->id();
    _sentDraft = draftFields();
    setError({});
    setSending(true);
    listenForFailures();
    QPointer<MessagesView> self(this);
    dms->node()->add(XNodeAddParams(XDms::CONTEXT_MESSAGES).setReceiverId(receiverId).setTitle(_title).setContent(_content),
                     [self, receiverId](const XNodeVoPtr &node) {
                         if (self)
                             self->onSent(node, receiverId);
                     });
}

void MessagesView::onSent(const XNodeVoPtr &node, double receiverId)
{
    // Handled even when a failure event of another request has ended the wait already: the
    // answer says what became of this message.
    setSending(false);
    if (!node) {
        // Not stored: the member's text stays, and the friends are checked again to say why.
        setError(text("mess_not_sent"));
        loadFriends(receiverId);
        return;
    }
    _draft->sent(_sentDraft);
    clearForm();
    open();
    refreshList();
}

void MessagesView::cancel()
{
    clearForm();
    _draft->drop();
    open();
    refreshList();
}

void MessagesView::clearForm()
{
    _wantedRecipient = -1;
    setTitle({});
    setContent({});
    setError({});
    chooseRecipient(-1);
}

void MessagesView::onAnswerEvent(XEvent &event)
{
    answer(event.data().value<XNodeVoPtr>());
}

void MessagesView::answer(const XNodeVoPtr &message)
{
    setError({});
    setState(STATE_ADD);
    int found = -1;
    if (message) {
        const double author = message->user() ? message->user()->id() : message->user_id();
        for (int i = 0; i < _friends.size(); ++i) {
            if (_friends.at(i)->user()->id() == author) {
                found = i;
                break;
            }
        }
    }
    chooseRecipient(found);
    // The answer to this message: its own draft.
    if (message)
        _draft->open(FormDraft::reply(message->id()), draftFields());
}
