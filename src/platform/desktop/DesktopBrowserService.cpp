#include "platform/desktop/DesktopBrowserService.h"

#include <QDesktopServices>

bool DesktopBrowserService::openUrl(const QUrl &url)
{
    // QDesktopServices would also open local files and other schemes with whatever program
    // the desktop associates; a browser link must stay a web link.
    if (!isWebLink(url))
        return false;
    return QDesktopServices::openUrl(url);
}
