#pragma once

#include "platform/BrowserService.h"

#include <QList>

// A recording browser for tests: openedUrls() lists the links it took, in order. Like the
// desktop one it refuses anything but web links, and every link when not available.
class FakeBrowserService : public BrowserService
{
    Q_OBJECT

public:
    using BrowserService::BrowserService;

    void setAvailable(bool available);
    QList<QUrl> openedUrls() const { return m_opened; }

    bool isAvailable() const override { return m_available; }
    bool openUrl(const QUrl &url) override;

private:
    bool m_available = true;
    QList<QUrl> m_opened;
};
