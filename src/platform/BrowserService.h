#pragma once

#include "platform/PlatformService.h"

#include <QUrl>

// The device's web browser. Only web links (http, https) are opened.
class BrowserService : public PlatformService
{
    Q_OBJECT

public:
    using PlatformService::PlatformService;

    // True when a browser took the link.
    Q_INVOKABLE virtual bool openUrl(const QUrl &url) = 0;

    static bool isWebLink(const QUrl &url);
};
