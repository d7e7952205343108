#pragma once

#include "platform/BrowserService.h"

// The desktop's default browser, through QDesktopServices.
class DesktopBrowserService : public BrowserService
{
    Q_OBJECT

public:
    using BrowserService::BrowserService;

    bool isAvailable() const override { return true; }
    bool openUrl(const QUrl &url) override;
};
