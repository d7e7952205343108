/*
 * Forwards banner requests to the platform's ad service and passes its received-ad reports on to
 * the event bus. init() has to find an available service first; until then the show, remove and
 * refresh calls return without effect. The QPointer clears itself when the service is destroyed,
 * which turns those calls into no-ops again.
 */
#include "orvane/addons/native/XAdMobAO.h"

#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "platform/Platform.h"

XAdMobAO::XAdMobAO(QObject *parent) : XAddon(QStringLiteral("AdMobAO"), parent) { }

XAdMobAO::~XAdMobAO() = default;

bool XAdMobAO::isAvailable() const
{
    return _service && _service->isAvailable();
}

void XAdMobAO::init(const QString &androidUnitId, const QString &iosUnitId)
{
    AdService *service = Platform::ads();
    if (!service || !service->isAvailable())
        return;
    // A repeated init() with the same service skips this block, so the signal is not connected
    // twice and each ad is announced once.
    if (_service != service) {
        if (_service)
            QObject::disconnect(_service, nullptr, this, nullptr);
        _service = service;
        // Only a received ad matters (its size); the other reports change nothing.
        QObject::connect(service, &AdService::adReceived, this, &XAdMobAO::onAdReceived);
    }
    service->initialize(androidUnitId, iosUnitId);
}

void XAdMobAO::showAdd(AdService::AdType type, Qt::Alignment horizontal, Qt::Alignment vertical, int horizontalOffset,
                       int verticalOffset)
{
    if (!isAvailable())
        return;
    // Each mask drops the bits of the other axis, so a stray vertical flag in `horizontal` cannot
    // alter the vertical placement.
    _service->showAd(type, (horizontal & Qt::AlignHorizontal_Mask) | (vertical & Qt::AlignVertical_Mask),
                     QPoint(horizontalOffset, verticalOffset));
}

void XAdMobAO::destroyAd()
{
    if (isAvailable())
        _service->removeAd();
}

void XAdMobAO::refreshAd()
{
    if (isAvailable())
        _service->refreshAd();
}

void XAdMobAO::onAdReceived(const QVariantMap &report)
{
    Orvane::eventDispatcher()->dispatchEvent(EVENT_ADMOB_SIZE, report);
}
