#include "views/navigators/ActualityView.h"

#include "appdatas/AppDatas.h"
#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/display/services/XLocalisationService.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsNode.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "orvane/dms/core/vo/params/XNodeGetParams.h"
#include "platform/AnalyticsService.h"
#include "platform/Platform.h"
#include "views/navigators/NodeListModel.h"

#include <QPointer>

QString ActualityView::emptyText() const
{
    return Orvane::localisation()->r(EMPTY_TEXT_KEY);
}

ActualityView::ActualityView(QQuickItem *parent) : BaseView(parent), _collection(new NodeListModel(this))
{
    connect(&_pager, &ScrollPager::watchingChanged, this, &ActualityView::watchingChanged);
    connect(&_pager, &ScrollPager::armedChanged, this, &ActualityView::busyChanged);
    connect(&_pager, &ScrollPager::firstPageWanted, this, [this] { refreshList(); });
    connect(&_pager, &ScrollPager::nextPageWanted, this, &ActualityView::onNextPage);

    if (AnalyticsService *analytics = Platform::analytics(); analytics && analytics->isAvailable())
        analytics->trackScreenView(SCREEN_NAME);
}

ActualityView::~ActualityView()
{
    XEventDispatcher *bus = Orvane::eventDispatcher();
    bus->removeEventListener(XDms::ON_FAULT, XListener(this, QByteArrayLiteral("feedFault"), [] { }));
    bus->removeEventListener(XDms::ON_USER_LOGGOUT, XListener(this, QByteArrayLiteral("feedLoggedOut"), [] { }));
}

void ActualityView::listCreated()
{
    if (_listCreated)
        return;
    _listCreated = true;
    refreshList();
}

void ActualityView::refreshList(double lastId, bool add)
{
    XDms *dms = Orvane::dms();
    if (!dms)
        return;
    XNodeGetParams params(AppDatas::CONTEXT_NEWS + QLatin1Char(',') + AppDatas::CONTEXT_RECEIPTS);
    params.setNbRow(PAGE_SIZE)
        .setOldId(lastId)
        .setUserId(-1)
        .setTitle(QString())
        .setScope(AppDatas::SCOPE_ADMIN + QLatin1Char(',') + AppDatas::SCOPE_PUBLIC);

    _pending = true;
    _pendingAdd = add;
    emit busyChanged();

    // Neither of these calls the feed back: without them the indicator would turn for ever.
    XEventDispatcher *bus = Orvane::eventDispatcher();
    QPointer<ActualityView> self(this);
    bus->addEventListener(XDms::ON_FAULT, XListener(this, QByteArrayLiteral("feedFault"), [self] {
        // The navigator takes over; the feed stays as it is and no longer watches.
        if (self && self->_pending) {
            self->_pending = false;
            emit self->busyChanged();
        }
    }));
    bus->addEventListener(XDms::ON_USER_LOGGOUT, XListener(this, QByteArrayLiteral("feedLoggedOut"), [self] {
        // The rows stay; a later pull may try again.
        if (self && self->_pending) {
            self->_pending = false;
            emit self->busyChanged();
            self->_pager.setWatching(true);
        }
    }));

    // The kept list is replaced whole by a successful answer, so the same records coming back
    // mean the service refused or answered garbage.
    const QList<XNodeVoPtr> before = dms->node()->nodes();
    dms->node()->get(params, [self, before, add](const QList<XNodeVoPtr> &nodes) {
        if (self)
            self->onNodes(nodes, before, add);
    });
}

void ActualityView::onNodes(const QList<XNodeVoPtr> &nodes, const QList<XNodeVoPtr> &before, bool add)
{
    const bool unchanged = !nodes.isEmpty() && nodes == before;
    if (!unchanged) {
        if (add)
            _collection->append(nodes);
        else
            _collection->replace(nodes);
    }
    _pending = false;
    emit busyChanged();
    if (!_loaded) {
        _loaded = true;
        emit loadedChanged();
    }
    _pager.setWatching(true);
}

void ActualityView::scrollChanged(qreal position, int lastVisibleIndex)
{
    _pager.scrollChanged(position, lastVisibleIndex, _collection->count());
}

void ActualityView::onNextPage()
{
    if (!_collection->isEmpty())
        refreshList(_collection->last()->id(), true);
    else
        // Nothing to page from: watch again, or the feed could never be pulled again.
        _pager.setWatching(true);
}
