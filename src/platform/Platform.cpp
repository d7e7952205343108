/*
 * Keeps one slot per service and hands out the chosen implementation, or else a desktop one built
 * on demand. The setters and reset() touch only the chosen side, so a desktop service, once built,
 * is kept and used again when the choice is withdrawn.
 */
#include "platform/Platform.h"

#include "platform/desktop/DesktopAdService.h"
#include "platform/desktop/DesktopAnalyticsService.h"
#include "platform/desktop/DesktopBrowserService.h"
#include "platform/desktop/DesktopCameraPicker.h"
#include "platform/desktop/DesktopGalleryPicker.h"
#include "platform/desktop/DesktopNotificationService.h"
#include "platform/desktop/DesktopSocialService.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

// QPointer on both sides: a fake deleted by its test, or the desktop service deleted with the
// application object, never leaves a dangling service behind.
template<typename Interface, typename Desktop>
struct Slot
{
    QPointer<Interface> chosen;
    QPointer<Interface> desktop;

    Interface *get()
    {
        // A QPointer turns null when its object is destroyed, so a deleted choice falls through to
        // the desktop service without a call to reset().
        if (chosen)
            return chosen;
        // Also true after the application object has deleted its desktop service, in which case a
        // new one is built for the current application object.
        if (!desktop)
            desktop = new Desktop(QCoreApplication::instance());
        return desktop;
    }
};

// The slots start with null pointers and build nothing during static initialization, before an
// application object exists.
Slot<SocialService, DesktopSocialService> socialSlot;
Slot<AdService, DesktopAdService> adsSlot;
Slot<AnalyticsService, DesktopAnalyticsService> analyticsSlot;
Slot<NotificationService, DesktopNotificationService> notificationsSlot;
// Camera and gallery share an interface but need separate slots, so that setting one picker leaves
// the other alone.
Slot<PhotoPicker, DesktopCameraPicker> cameraSlot;
Slot<PhotoPicker, DesktopGalleryPicker> gallerySlot;
Slot<BrowserService, DesktopBrowserService> browserSlot;

}

SocialService *Platform::social() { return socialSlot.get(); }
AdService *Platform::ads() { return adsSlot.get(); }
AnalyticsService *Platform::analytics() { return analyticsSlot.get(); }
NotificationService *Platform::notifications() { return notificationsSlot.get(); }
PhotoPicker *Platform::camera() { return cameraSlot.get(); }
PhotoPicker *Platform::gallery() { return gallerySlot.get(); }
BrowserService *Platform::browser() { return browserSlot.get(); }

// Replacing a choice does not delete the earlier service, which remains its owner's to free.
void Platform::setSocial(SocialService *service) { socialSlot.chosen = service; }
void Platform::setAds(AdService *service) { adsSlot.chosen = service; }
void Platform::setAnalytics(AnalyticsService *service) { analyticsSlot.chosen = service; }
void Platform::setNotifications(NotificationService *service) { notificationsSlot.chosen = service; }
void Platform::setCamera(PhotoPicker *picker) { cameraSlot.chosen = picker; }
void Platform::setGallery(PhotoPicker *picker) { gallerySlot.chosen = picker; }
void Platform::setBrowser(BrowserService *service) { browserSlot.chosen = service; }

void Platform::reset()
{
    socialSlot.chosen.clear();
    adsSlot.chosen.clear();
    analyticsSlot.chosen.clear();
    notificationsSlot.chosen.clear();
    cameraSlot.chosen.clear();
    gallerySlot.chosen.clear();
    browserSlot.chosen.clear();
}
