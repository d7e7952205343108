#pragma once

class SocialService;
class AdService;
class AnalyticsService;
class NotificationService;
class PhotoPicker;
class BrowserService;

// Where the application finds its native services. Each accessor returns the service in use:
// the one set with its setter, else the desktop implementation, created on first use and
// owned by the application object (create the QGuiApplication first).
//
// Setters do not take ownership: the caller keeps the service alive while it is set. A set
// service that is destroyed is forgotten, and the desktop one serves again; so does a setter
// given nullptr, and reset() for every service at once. Tests set their fakes this way.
// One thread: call from the GUI thread only.
class Platform
{
public:
    Platform() = delete;

    static SocialService *social();
    static AdService *ads();
    static AnalyticsService *analytics();
    static NotificationService *notifications();
    static PhotoPicker *camera();
    static PhotoPicker *gallery();
    static BrowserService *browser();

    static void setSocial(SocialService *service);
    static void setAds(AdService *service);
    static void setAnalytics(AnalyticsService *service);
    static void setNotifications(NotificationService *service);
    static void setCamera(PhotoPicker *picker);
    static void setGallery(PhotoPicker *picker);
    static void setBrowser(BrowserService *service);

    static void reset();
};
