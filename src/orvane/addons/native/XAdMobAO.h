#pragma once

#include "orvane/addons/core/XAddon.h"
#include "platform/AdService.h"

#include <QPointer>
#include <QString>
#include <QVariantMap>

// The banner advertisement, through the platform's ad service. Each ad received is announced on
// Orvane::eventDispatcher() as EVENT_ADMOB_SIZE with the service's report, whose "dimensions"
// (a QSize) give the banner's size in device pixels.
class XAdMobAO : public XAddon
{
    Q_OBJECT
public:
    static inline const QString EVENT_ADMOB_SIZE = QStringLiteral("EVENT_ADMOB_SIZE");

    explicit XAdMobAO(QObject *parent = nullptr);
    ~XAdMobAO() override;

    // Initialises the ad service with one unit per system and listens to its reports. Does
    // nothing where there is no ad service.
    void init(const QString &androidUnitId, const QString &iosUnitId);
    // Shows an ad of that type at that place (one horizontal and one vertical alignment).
    void showAdd(AdService::AdType type, Qt::Alignment horizontal, Qt::Alignment vertical, int horizontalOffset = 0,
                 int verticalOffset = 0);
    void destroyAd();
    void refreshAd();

    bool isAvailable() const;

private:
    void onAdReceived(const QVariantMap &report);

    QPointer<AdService> _service;
};
