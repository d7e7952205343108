#include "views/navigators/ActualityView.h"

#include "appdatas/AppDatas.h"
#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsNode.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "orvane/dms/core/vo/params/XNodeGetParams.h"
#include "platform/AnalyticsService.h"
#include "platform/Platform.h"
#include "views/navigators/NodeListModel.h"

#include <QPointer>

ActualityView::ActualityView(QQuickItem *parent) : BaseView(parent), _collection(new NodeListModel(this))
{
    _timer.setSingleShot(true);
    _timer.setInterval(DELAY_MS);
    connect(&_timer, &QTimer::timeout, this, &ActualityView::onTimer);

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
            self->setWatching(true);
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
    setWatching(true);
}

void ActualityView::setWatching(bool watching)
{
    if (_watching == watching)
        return;
    _watching = watching;
    emit watchingChanged();
}

void ActualityView::scrollChanged(qreal position, int lastVisibleIndex)
{
    if (!_watching)
        return;
    if (position < 0) {
        // Pulled past the top: the first page again.
        restartTimer(true);
    } else if (lastVisibleIndex >= _collection->count() - 1) {
        // The last row is in view: the next page.
        restartTimer(false);
    }
}

void ActualityView::restartTimer(bool scrollDown)
{
    setWatching(false);
    _isScrollDown = scrollDown;
    _timer.stop();
    _timer.start();
    emit busyChanged();
}

void ActualityView::onTimer()
{
    if (_isScrollDown) {
        refreshList();
    } else if (!_collection->isEmpty()) {
        refreshList(_collection->last()->id(), true);
    } else {
        // Nothing to page from: watch again, or the feed could never be pulled again.
        setWatching(true);
    }
    _isScrollDown = false;
    emit busyChanged();
}
