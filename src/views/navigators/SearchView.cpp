/*
 * Runs one query as two chained requests and keeps the flags the screen reads while they are out.
 * search() takes a new number and resets the flags, the recipes' answer in onReceipts() sends the
 * people request, and onFriends() ends the chain. Each answer brings back the number it was asked
 * under and is dropped once _search has moved on. A fault or a logout heard on the event bus ends
 * a running search the same way, by moving the number. The busy, loaded and empty-text properties
 * share busyChanged, so it is emitted after the flags are set.
 */
#include "views/navigators/SearchView.h"

#include "appdatas/AppDatas.h"
#include "appdatas/AppEvents.h"
#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/display/services/XLocalisationService.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsNode.h"
#include "orvane/dms/core/XDmsUser.h"
#include "orvane/dms/core/vo/XFriendVo.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "orvane/dms/core/vo/params/XNodeGetParams.h"
#include "views/navigators/NodeListModel.h"
#include "views/navigators/UserListModel.h"

#include <QPointer>

namespace {

QString text(const char *key)
{
    return Orvane::localisation()->r(QString::fromUtf8(key));
}

// These names identify the bus listeners: the destructor must remove them under the same names
// that listenForLostAnswers() adds them with.
const QByteArray FAULT_LISTENER = QByteArrayLiteral("searchFault");
const QByteArray LOGGED_OUT_LISTENER = QByteArrayLiteral("searchLoggedOut");

} // namespace

SearchView::SearchView(QQuickItem *parent)
    : BaseView(parent), _collectionReceipt(new NodeListModel(this)), _collectionFriends(new UserListModel(this))
{ }

SearchView::~SearchView()
{
    if (XEventDispatcher *bus = Orvane::eventDispatcher()) {
        bus->removeEventListener(XDms::ON_FAULT, XListener(this, FAULT_LISTENER, [] {}));
        bus->removeEventListener(XDms::ON_USER_LOGGOUT, XListener(this, LOGGED_OUT_LISTENER, [] {}));
    }
}

void SearchView::viewCreated()
{
    open();
}

void SearchView::viewActivated()
{
    // Back from a wall or a post: a friendship may have been asked or accepted meanwhile.
    if (_wasActive)
        emit friendshipsChanged();
    // Set after the test, so the first activation emits nothing and later ones do.
    _wasActive = true;
}

void SearchView::open()
{
    if (_opened)
        return;
    _opened = true;
    XDms *dms = Orvane::dms();
    if (!dms)
        return;
    // The answer may come after the view is destroyed; the QPointer is then null and the callback
    // does nothing.
    QPointer<SearchView> self(this);
    dms->user()->getFriend(-1, [self](const QList<XFriendVoPtr> &) {
        if (self)
            emit self->friendshipsChanged();
    });
}

QString SearchView::receiptsEmptyText() const
{
    // Tested before _searched, because a failed search has also set that flag and would otherwise
    // claim that nothing was found.
    if (_receiptsFailed)
        return {};
    return _searched ? text("search_receipts_empty") : text("search_hint");
}

QString SearchView::friendsEmptyText() const
{
    if (_friendsFailed)
        return {};
    return _searched ? text("search_friends_empty") : text("search_hint");
}

void SearchView::search(const QString &query)
{
    // Whatever comes back for an earlier search is not this one's.
    const quint64 search = ++_search;
    _collectionReceipt->clear();
    _collectionFriends->clear();
    setSelectedReceipt(-1);
    setError({});
    _searched = true;
    _receiptsLoaded = _friendsLoaded = false;
    _receiptsPending = _friendsPending = false;
    _receiptsFailed = _friendsFailed = false;

    XDms *dms = Orvane::dms();
    // A query of 200 characters passes this test, one of 201 stops here.
    if (query.trimmed().size() > MAX_QUERY_LENGTH) {
        // The service would refuse it: nothing is sent, and the member is told why.
        setError(text("search_too_long").arg(MAX_QUERY_LENGTH));
        // Loaded and failed together end the search with blank empty texts, leaving only the error
        // to read.
        _receiptsLoaded = _friendsLoaded = true;
        _receiptsFailed = _friendsFailed = true;
        emit busyChanged();
        return;
    }
    if (!dms) {
        emit busyChanged();
        return;
    }
    // Both are raised now although the people request leaves later, so busy() stays true across
    // the gap between the two requests.
    _receiptsPending = _friendsPending = true;
    emit busyChanged();
    // Registered before the query is sent, so a fault raised during the sending is already heard.
    listenForLostAnswers();

    XNodeGetParams params(AppDatas::CONTEXT_RECEIPTS);
    params.setTitle(query);
    QPointer<SearchView> self(this);
    dms->node()->query(params, [self, search, query](const std::optional<QList<XNodeVoPtr>> &nodes) {
        if (self)
            self->onReceipts(search, query, nodes);
    });
}

void SearchView::onReceipts(quint64 search, const QString &query, const std::optional<QList<XNodeVoPtr>> &nodes)
{
    // If search 2 starts while search 1 is waiting, the answer carrying 1 stops here and no people
    // request is sent for it.
    if (search != _search)
        return;
    _receiptsPending = false;
    _receiptsLoaded = true;
    // No value means a refusal; an empty list is a successful answer without rows.
    _receiptsFailed = !nodes;
    if (nodes)
        _collectionReceipt->replace(*nodes);
    else
        setError(text("search_receipts_error"));
    emit busyChanged();

    // The people follow whatever the recipes' answer was.
    XDms *dms = Orvane::dms();
    if (!dms) {
        _friendsPending = false;
        emit busyChanged();
        return;
    }
    QPointer<SearchView> self(this);
    dms->user()->getUsers(query, [self, search](const QList<XUserVoPtr> &users) {
        if (self)
            self->onFriends(search, users);
    });
}

void SearchView::onFriends(quint64 search, const QList<XUserVoPtr> &users)
{
    if (search != _search)
        return;
    _friendsPending = false;
    _friendsLoaded = true;
    _collectionFriends->replace(users);
    emit busyChanged();
}

void SearchView::listenForLostAnswers()
{
    // Neither calls the screen back: without them its indicators would turn for ever.
    XEventDispatcher *bus = Orvane::eventDispatcher();
    QPointer<SearchView> self(this);
    // The bus can still call this once the search is over, so it does nothing unless a request is
    // pending.
    const auto release = [self] {
        if (!self || !self->busy())
            return;
        // The search is over: a late answer of it is dropped, and the member may search again.
        ++self->_search;
        // The failed flags copy the pending ones, so this must run before those are cleared. With
        // the recipes received and the people still awaited, only the people are marked failed.
        self->_receiptsFailed = self->_receiptsPending;
        self->_friendsFailed = self->_friendsPending;
        self->_receiptsPending = self->_friendsPending = false;
        self->_receiptsLoaded = self->_friendsLoaded = true;
        self->setError(text("search_interrupted"));
        emit self->busyChanged();
    };
    bus->addEventListener(XDms::ON_FAULT, XListener(this, FAULT_LISTENER, release));
    bus->addEventListener(XDms::ON_USER_LOGGOUT, XListener(this, LOGGED_OUT_LISTENER, release));
}

void SearchView::showReceipts()
{
    setState(STATE_RECEIPTS);
}

void SearchView::showFriends()
{
    setState(STATE_FRIENDS);
}

void SearchView::setState(const QString &state)
{
    if (_state == state)
        return;
    _state = state;
    emit currentStateChanged();
}

void SearchView::openReceipt(int index)
{
    const XNodeVoPtr node = _collectionReceipt->at(index);
    if (!node)
        return;
    // A null node has returned by now, so the selection moves only to a row that really opens.
    setSelectedReceipt(index);
    Orvane::eventDispatcher()->dispatchEvent(AppEvents::EVENT_SHOW_NODE, QVariant::fromValue(node));
}

void SearchView::setError(const QString &error)
{
    if (_error == error)
        return;
    _error = error;
    emit errorChanged();
}

void SearchView::setSelectedReceipt(int index)
{
    if (_selectedReceipt == index)
        return;
    _selectedReceipt = index;
    emit selectedReceiptChanged();
}
