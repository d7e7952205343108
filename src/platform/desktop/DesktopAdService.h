#pragma once

#include "platform/AdService.h"

// No ad network on a desktop: never available; a request for an ad reports that none came.
class DesktopAdService : public AdService
{
    Q_OBJECT

public:
    using AdService::AdService;

    bool isAvailable() const override { return false; }
    void initialize(const QString &, const QString &) override {}
    void showAd(AdType type, Qt::Alignment alignment, const QPoint &offset = {}) override;
    void removeAd() override {}
    void refreshAd() override;
};
