#include "views/navigators/MurView.h"

#include "appdatas/AppDatas.h"
#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/display/services/XLocalisationService.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/XHttpDms.h"
#include "orvane/dms/core/XDmsNode.h"
#include "orvane/dms/core/XDmsUser.h"
#include "orvane/dms/core/vo/XFriendVo.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "orvane/dms/core/vo/XUserMetaVo.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "orvane/dms/core/vo/params/XNodeAddParams.h"
#include "orvane/dms/core/vo/params/XNodeGetParams.h"
#include "views/navigators/FriendListModel.h"
#include "views/navigators/NodeListModel.h"
#include "views/renderers/PictureLoader.h"

#include <QPointer>
#include <QQmlEngine>

namespace {

QString text(const char *key)
{
    return Orvane::localisation()->r(QString::fromUtf8(key));
}

QString allContexts()
{
    return AppDatas::CONTEXT_NEWS + QLatin1Char(',') + AppDatas::CONTEXT_RECEIPTS;
}

const QByteArray FAULT_LISTENER = QByteArrayLiteral("wallFault");
const QByteArray LOGGED_OUT_LISTENER = QByteArrayLiteral("wallLoggedOut");

} // namespace

MurView::MurView(QQuickItem *parent)
    : BaseView(parent),
      _context(allContexts()),
      _collection(new NodeListModel(this)),
      _collectionFriends(new FriendListModel(this))
{
    _reporting = text("reporting");
    connect(&_pager, &ScrollPager::watchingChanged, this, &MurView::watchingChanged);
    connect(&_pager, &ScrollPager::armedChanged, this, &MurView::busyChanged);
    connect(&_pager, &ScrollPager::firstPageWanted, this, [this] { refreshList(); });
    connect(&_pager, &ScrollPager::nextPageWanted, this, &MurView::onNextPage);
}

MurView::~MurView()
{
    if (XEventDispatcher *bus = Orvane::eventDispatcher()) {
        bus->removeEventListener(XDms::ON_FAULT, XListener(this, FAULT_LISTENER, [] {}));
        bus->removeEventListener(XDms::ON_USER_LOGGOUT, XListener(this, LOGGED_OUT_LISTENER, [] {}));
    }
}

void MurView::setUser(const XUserVoPtr &user)
{
    _user = user;
    _avatarUrl.clear();
    if (_user)
        _avatarUrl = _user->avatar();
    setAvatarSource({});
    emit userChanged();
    loadAvatar();
}

double MurView::ownerId() const
{
    return _user ? _user->id() : -1;
}

QString MurView::nicename() const
{
    if (!_user)
        return {};
    return _user->nicename().isEmpty() ? _user->username() : _user->nicename();
}

QString MurView::emptyText() const
{
    if (_error)
        return text("mure_posts_error");
    return _tab == TAB_RECEIPTS ? text("mure_receipts_empty") : text("mure_posts_empty");
}

QString MurView::friendsEmptyText() const
{
    return _friendsError ? text("mure_friends_error") : text("mure_friends_empty");
}

void MurView::loadAvatar()
{
    if (_avatarUrl.isEmpty())
        return;
    if (QQmlEngine *engine = qmlEngine(this))
        PictureLoader::installProvider(engine);
    QPointer<MurView> self(this);
    const QString url = _avatarUrl;
    PictureLoader::instance()->load(url, this, [self, url](bool loaded) {
        if (self && loaded && self->_avatarUrl == url)
            self->setAvatarSource(PictureLoader::sourceFor(url, true));
    });
}

void MurView::setAvatarSource(const QString &source)
{
    if (_avatarSource == source)
        return;
    _avatarSource = source;
    emit avatarChanged();
}

void MurView::listCreated()
{
    if (_listCreated)
        return;
    _listCreated = true;
    if (!_user)
        setUser(viewData().value<XUserVoPtr>());
    XDms *dms = Orvane::dms();
    if (!_user || !dms) {
        // Nobody to show: an empty wall rather than a turning indicator.
        _loaded = _friendsLoaded = true;
        emit busyChanged();
        emit friendsChanged();
        return;
    }
    QPointer<MurView> self(this);
    const XUserVoPtr owner = _user;
    dms->user()->getMetaValue(META_ADDRESS, owner->id(), [self, owner](const XUserMetaVoPtr &meta) {
        // No record: no such meta, or the service refused; no address either way.
        if (!self || !meta || self->_user != owner || self->_address == meta->meta_value())
            return;
        self->_address = meta->meta_value();
        emit self->addressChanged();
    });
    refreshList();
}

void MurView::refreshList(double lastId, bool add)
{
    XDms *dms = Orvane::dms();
    if (!dms || !_user)
        return;
    XNodeGetParams params(_context);
    params.setNbRow(PAGE_SIZE)
        .setOldId(lastId)
        .setUserId(_user->id())
        .setScope(AppDatas::SCOPE_ADMIN + QLatin1Char(',') + AppDatas::SCOPE_PUBLIC + QLatin1Char(',') +
                  AppDatas::SCOPE_FRIENDS);

    _pending = true;
    _pendingAdd = add;
    _friendsPending = true;
    emit busyChanged();
    emit friendsChanged();
    listenForLostAnswers();

    QPointer<MurView> self(this);
    const quint64 query = ++_postQuery;
    dms->node()->query(params, [self, query, add](const std::optional<QList<XNodeVoPtr>> &nodes) {
        if (self)
            self->onNodes(query, nodes, add);
    });
    const quint64 friendsQuery = ++_friendsQuery;
    dms->user()->queryFriends(_user->id(), [self, friendsQuery](const std::optional<QList<XFriendVoPtr>> &friends) {
        if (self)
            self->onFriends(friendsQuery, friends);
    });
}

void MurView::listenForLostAnswers()
{
    // Neither calls the wall back: without them its indicators would turn for ever.
    XEventDispatcher *bus = Orvane::eventDispatcher();
    QPointer<MurView> self(this);
    bus->addEventListener(XDms::ON_FAULT, XListener(this, FAULT_LISTENER, [self] {
                              // The navigator takes over; the wall stays as it is and no longer watches.
                              if (self && (self->_pending || self->_friendsPending)) {
                                  self->_pending = self->_friendsPending = false;
                                  emit self->busyChanged();
                                  emit self->friendsChanged();
                              }
                          }));
    bus->addEventListener(XDms::ON_USER_LOGGOUT, XListener(this, LOGGED_OUT_LISTENER, [self] {
                              // The rows stay; a later pull or tab may try again.
                              if (self && (self->_pending || self->_friendsPending)) {
                                  self->_pending = self->_friendsPending = false;
                                  emit self->busyChanged();
                                  emit self->friendsChanged();
                                  self->_pager.setWatching(true);
                              }
                          }));
}

void MurView::onNodes(quint64 query, const std::optional<QList<XNodeVoPtr>> &nodes, bool add)
{
    // An answer to a tab or a reload that a later one replaced.
    if (query != _postQuery)
        return;
    _pending = false;
    if (nodes) {
        if (add)
            _collection->append(*nodes);
        else
            _collection->replace(*nodes);
        _error = false;
    } else {
        // Refused: the rows shown stay (they are this tab's: a tab tap empties the list).
        _error = true;
    }
    _loaded = true;
    emit busyChanged();
    _pager.setWatching(true);
}

void MurView::onFriends(quint64 query, const std::optional<QList<XFriendVoPtr>> &friends)
{
    if (query != _friendsQuery)
        return;
    _friendsPending = false;
    _friendsLoaded = true;
    _friendsError = !friends;
    if (friends)
        _collectionFriends->replace(*friends);
    emit friendsChanged();

    XDms *dms = Orvane::dms();
    if (!friends || !dms)
        return;
    if (dms->user()->friendsAreOwn()) {
        // The member's own wall: the list just fetched is the member's own.
        emit friendshipsChanged();
        return;
    }
    // Another member's friendships replaced the kept list: the member's own again, for the rows'
    // states and for every screen that reads the kept list.
    QPointer<MurView> self(this);
    dms->user()->getFriend(-1, [self](const QList<XFriendVoPtr> &) {
        if (self)
            emit self->friendshipsChanged();
    });
}

void MurView::scrollChanged(qreal position, int lastVisibleIndex)
{
    if (_state == STATE_LIST)
        _pager.scrollChanged(position, lastVisibleIndex, _collection->count());
}

void MurView::onNextPage()
{
    if (!_collection->isEmpty())
        refreshList(_collection->last()->id(), true);
    else
        // Nothing to page from: watch again, or the list could never be pulled again.
        _pager.setWatching(true);
}

void MurView::showAll()
{
    showTab(TAB_ALL, allContexts());
}

void MurView::showReceipts()
{
    showTab(TAB_RECEIPTS, AppDatas::CONTEXT_RECEIPTS);
}

void MurView::showFriends()
{
    showTab(TAB_FRIENDS, _context);
}

void MurView::showTab(const QString &tab, const QString &context)
{
    // A gesture's pending reload would page the new tab's list from the old one's rows.
    _pager.cancel();
    if (context != _context) {
        // Rows of the other tab's query are never shown under this one, even if it is refused.
        _context = context;
        _collection->clear();
        _loaded = false;
        _error = false;
    }
    const QString state = tab == TAB_FRIENDS ? STATE_PROFILE : STATE_LIST;
    if (_tab != tab || _state != state) {
        _tab = tab;
        _state = state;
        emit tabChanged();
    }
    emit busyChanged();
    // Every tap reloads from the first page, the tab already shown too.
    refreshList();
}

void MurView::report()
{
    XDms *dms = Orvane::dms();
    if (!_user || !dms)
        return;
    const QString caption = text("reporting_ok");
    if (_reporting != caption) {
        _reporting = caption;
        emit reportingChanged();
    }
    // Fire and forget: the caption is the only feedback; the service keeps one report per member.
    dms->node()->add(XNodeAddParams(XDms::CONTEXT_REPORTING)
                         .setTitle(REPORT_TITLE)
                         .setContent(_user->nicename() + QStringLiteral(" #") + XCustomDms::formNumber(_user->id()))
                         .setParentId(_user->id()));
}
