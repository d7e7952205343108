// The registry: desktop services by default, fakes when set, and back again.
#include "platform/AdService.h"
#include "platform/AnalyticsService.h"
#include "platform/BrowserService.h"
#include "platform/NotificationService.h"
#include "platform/PhotoPicker.h"
#include "platform/Platform.h"
#include "platform/SocialService.h"
#include "platform/fake/FakePhotoPicker.h"
#include "platform/fake/FakeSocialService.h"

#include <QTest>

// Checks which service the registry hands out: the desktop one, a fake while it is set, and the
// desktop one again after a null, a reset or the fake's deletion. The registry is global to the
// program, so cleanup() resets it after each test, even a failed one, and no fake leaks into the
// next.
class TestPlatform : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { Platform::reset(); }
    void defaultsAreTheDesktopServices();
    void setServesTheFakeUntilReset();
    void deletedFakeFallsBackToDesktop();
};

void TestPlatform::defaultsAreTheDesktopServices()
{
    // Comparing class names spares the test the desktop headers.
    QCOMPARE(Platform::social()->metaObject()->className(), "DesktopSocialService");
    QCOMPARE(Platform::ads()->metaObject()->className(), "DesktopAdService");
    QCOMPARE(Platform::analytics()->metaObject()->className(), "DesktopAnalyticsService");
    QCOMPARE(Platform::notifications()->metaObject()->className(), "DesktopNotificationService");
    QCOMPARE(Platform::camera()->metaObject()->className(), "DesktopCameraPicker");
    QCOMPARE(Platform::gallery()->metaObject()->className(), "DesktopGalleryPicker");
    QCOMPARE(Platform::browser()->metaObject()->className(), "DesktopBrowserService");
    // One instance each, owned by the application.
    QCOMPARE(Platform::social(), Platform::social());
    QCOMPARE(Platform::camera()->parent(), QCoreApplication::instance());
    QVERIFY(Platform::camera() != Platform::gallery());
}

void TestPlatform::setServesTheFakeUntilReset()
{
    // Kept to show below that the very same instance comes back, not a new one.
    SocialService *desktop = Platform::social();
    FakeSocialService social;
    FakePhotoPicker camera;
    Platform::setSocial(&social);
    Platform::setCamera(&camera);
    QCOMPARE(Platform::social(), &social);
    QCOMPARE(Platform::camera(), &camera);
    QCOMPARE(Platform::gallery()->metaObject()->className(), "DesktopGalleryPicker");

    // A null removes this one override; the fake camera stays until reset().
    Platform::setSocial(nullptr);
    QCOMPARE(Platform::social(), desktop);
    QCOMPARE(Platform::camera(), &camera);
    Platform::reset();
    QCOMPARE(Platform::camera()->metaObject()->className(), "DesktopCameraPicker");
}

void TestPlatform::deletedFakeFallsBackToDesktop()
{
    auto *social = new FakeSocialService;
    Platform::setSocial(social);
    QCOMPARE(Platform::social(), social);
    // Deleted while still set: the registry must notice by itself and not hand out the dead
    // pointer.
    delete social;
    QCOMPARE(Platform::social()->metaObject()->className(), "DesktopSocialService");
}

QTEST_MAIN(TestPlatform)
#include "tst_platformregistry.moc"
