#pragma once

#include "platform/PlatformService.h"

#include <QPoint>
#include <QSize>
#include <QVariantMap>

// Banner advertising.
//
// Reports: adReceived() each time an ad arrives (its report holds "dimensions", a QSize in
// device pixels), adNotReceived() when a request brings none; the full-screen and
// leaving-the-application reports come from the ad itself.
class AdService : public PlatformService
{
    Q_OBJECT

public:
    // SmartBanner: the full width of the screen, its height chosen by the ad service.
    enum class AdType { Banner, SmartBanner };
    Q_ENUM(AdType)

    using PlatformService::PlatformService;

    virtual void initialize(const QString &androidUnitId, const QString &iosUnitId) = 0;
    // alignment: one horizontal and one vertical flag (Qt::AlignHCenter | Qt::AlignBottom).
    virtual void showAd(AdType type, Qt::Alignment alignment, const QPoint &offset = {}) = 0;
    virtual void removeAd() = 0;
    virtual void refreshAd() = 0;

    // The report of a received ad, the same for every implementation.
    static QVariantMap receivedReport(const QSize &dimensions);

signals:
    void adReceived(const QVariantMap &report);
    void adNotReceived(const QString &reason);
    void fullScreenAdShown();
    void fullScreenAdClosed();
    void leavingApplication();
};
