/*
 * Checks the static kernel that holds what the whole application shares: the event bus, the texts,
 * the service client, the entry object, the add-ons, the screen size and the platform. Its state
 * outlives a single test, so reset() runs before each one. init() then sets the entry, makes a new
 * service client and appends add-ons, which the kernel owns from there on. The pixel scales bring
 * these together: they compare the screen size taken from the entry with the design size held by a
 * registered add-on.
 */
#include "orvane/Orvane.h"
#include "orvane/addons/core/XAddon.h"
#include "orvane/addons/display/XMockupInfoAO.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/display/services/XLocalisationService.h"
#include "orvane/dms/XDms.h"

#include <QGuiApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QWindow>

namespace {

// Its name differs from its class name, so a lookup by name and one by class cannot be confused.
class SignInAO : public XAddon
{
    Q_OBJECT
public:
    explicit SignInAO(const QString &name = QStringLiteral("ViralAO")) : XAddon(name) { }
};

// Inherits the name "ViralAO" along with the constructor default, so it is found by that name but
// must not be found as a SignInAO.
class SubSignInAO : public SignInAO
{
    Q_OBJECT
};

class BannerAO : public XAddon
{
    Q_OBJECT
public:
    BannerAO() : XAddon(QStringLiteral("AdMobAO")) { }
};

// An entry that names a stage of its own, as a visual item names its window.
class ItemEntry : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double width MEMBER width)
    Q_PROPERTY(double height MEMBER height)
    Q_PROPERTY(QWindow *window MEMBER window)
public:
    // 111 by 222 matches no expected size, so reading the item's own size in place of its window's
    // screen would fail the test.
    double width = 111;
    double height = 222;
    // Not owned; the test points it at a window on its stack.
    QWindow *window = nullptr;
};

} // namespace

class TestOrvane : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and before each data row, so every row starts
    // from an empty kernel.
    void init() { Orvane::reset(); }
    // Deletes the add-ons left by the last test while the application object still exists.
    void cleanupTestCase() { Orvane::reset(); }

    void kernelBeforeInit();
    void initReplacesServiceClient();
    void addonsByNameAndExactClass();
    void addonDeletedElsewhereIsForgotten();
    void screenSizeFromEntry_data();
    void screenSizeFromEntry();
    void platform_data();
    void platform();
    void mockupScale_data();
    void mockupScale();
    void pixelScaleWithoutMockup();
};

void TestOrvane::kernelBeforeInit()
{
    QVERIFY(Orvane::eventDispatcher() != nullptr);
    QVERIFY(Orvane::localisation() != nullptr);
    // Two calls give the same object, so listeners added through one are seen through the other.
    QCOMPARE(Orvane::eventDispatcher(), Orvane::eventDispatcher());
    // Unlike the bus and the texts, the service client does not exist until init() has run.
    QCOMPARE(Orvane::dms(), nullptr);
    QCOMPARE(Orvane::entry(), nullptr);
    QCOMPARE(Orvane::screenWidth(), 0.0);
    QCOMPARE(Orvane::screenHeight(), 0.0);
    QCOMPARE(Orvane::addons(QStringLiteral("ViralAO")), nullptr);
}

void TestOrvane::initReplacesServiceClient()
{
    QObject entry;
    Orvane::init(&entry);
    QCOMPARE(Orvane::entry(), &entry);
    XDms *first = Orvane::dms();
    QVERIFY(first);
    QCOMPARE(first->host(), QString());
    QVERIFY(first->user());
    QVERIFY(first->node());
    // The host is the mark that tells the old client from the new one. Comparing pointers would
    // not do, as a new object can be given a freed address.
    first->setHost(QStringLiteral("http://a/"));
    Orvane::init(&entry);
    QVERIFY(Orvane::dms());
    QCOMPARE(Orvane::dms()->host(), QString()); // a new client, not the old one kept
}

void TestOrvane::addonsByNameAndExactClass()
{
    auto *viral = new SignInAO;
    auto *banner = new BannerAO;
    auto *second = new SignInAO; // same name and class, registered later
    auto *mockup = new XMockupInfoAO(640, 1136);
    Orvane::init(nullptr, {viral, banner});
    Orvane::init(nullptr, {second, mockup}); // appended after the first ones

    QCOMPARE(Orvane::addons(QStringLiteral("ViralAO")), viral);
    // viral and second both match by name and by class; the one registered first answers.
    QCOMPARE(Orvane::addons<SignInAO>(), viral);
    QCOMPARE(Orvane::addons(QStringLiteral("AdMobAO")), banner);
    QCOMPARE(Orvane::addons<BannerAO>(), banner);
    QCOMPARE(Orvane::addons(QStringLiteral("Preloader")), mockup);
    QCOMPARE(Orvane::addons<XMockupInfoAO>(), mockup);
    QCOMPARE(Orvane::addons(QStringLiteral("viralao")), nullptr); // names compare exactly
    QCOMPARE(Orvane::addons<SubSignInAO>(), nullptr);             // not registered
    QCOMPARE(Orvane::addons<XAddon>(), nullptr);                  // the base class matches nobody

    // A subclass does not answer for its base class.
    Orvane::reset();
    // The reset above has deleted the earlier add-ons, so viral can no longer answer for SignInAO.
    auto *sub = new SubSignInAO;
    Orvane::init(nullptr, {sub});
    QCOMPARE(Orvane::addons<SignInAO>(), nullptr);
    QCOMPARE(Orvane::addons<SubSignInAO>(), sub);
    QCOMPARE(Orvane::addons(QStringLiteral("ViralAO")), sub);
}

void TestOrvane::addonDeletedElsewhereIsForgotten()
{
    auto *viral = new SignInAO;
    QPointer<SignInAO> watch(viral);
    Orvane::init(nullptr, {viral});
    // Deleted while still registered: the kernel has to forget it and not hand out a dangling
    // pointer.
    delete viral;
    QCOMPARE(Orvane::addons(QStringLiteral("ViralAO")), nullptr);
    QCOMPARE(Orvane::addons<SignInAO>(), nullptr);
    // reset() owns and deletes what is still registered.
    auto *other = new SignInAO;
    QPointer<SignInAO> watchOther(other);
    Orvane::init(nullptr, {other});
    Orvane::reset();
    // A QPointer turns null when its object is destroyed, which proves that reset() deleted the
    // add-on and did not merely drop it.
    QVERIFY(watchOther.isNull());
}

void TestOrvane::screenSizeFromEntry_data()
{
    // Index into the entries array of screenSizeFromEntry().
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("fullScreen"); // expect the device's full-screen size
    QTest::addColumn<QSizeF>("expected");
    QTest::newRow("no entry") << 0 << false << QSizeF(0, 0);
    QTest::newRow("entry without sizes") << 1 << false << QSizeF(0, 0);
    QTest::newRow("entry's own size only") << 2 << false << QSizeF(320, 480);
    // The expected size is left unset, since it depends on the device; the test works it out from
    // the window's screen.
    QTest::newRow("window: its screen wins") << 3 << true << QSizeF();
    QTest::newRow("item naming its window: its screen wins") << 4 << true << QSizeF();
}

void TestOrvane::screenSizeFromEntry()
{
    QFETCH(int, kind);
    QFETCH(bool, fullScreen);
    QFETCH(QSizeF, expected);
    QObject plain;
    QObject sized;
    // These become dynamic properties, so the kernel has to read the size by property name and
    // turn the integers into doubles.
    sized.setProperty("width", 320);
    sized.setProperty("height", 480);
    QWindow window;
    window.resize(200, 100);
    ItemEntry item;
    item.window = &window;
    QObject *entries[] = {nullptr, &plain, &sized, &window, &item};
    Orvane::init(entries[kind]);
    if (fullScreen) {
        QScreen *screen = window.screen();
        QVERIFY(screen);
        // The screen reports its size in device-independent pixels. For example, 800 by 600 at a
        // ratio of 2 means 1600 by 1200 real pixels.
        expected = QSizeF(screen->size()) * screen->devicePixelRatio();
        // If the screen were as large as the window, the comparison below could not tell which of
        // the two was used.
        QVERIFY(expected != QSizeF(200, 100));
    }
    QCOMPARE(Orvane::screenWidth(), expected.width());
    QCOMPARE(Orvane::screenHeight(), expected.height());
}

void TestOrvane::platform_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("android");
    QTest::addColumn<bool>("ios");
    QTest::newRow("android") << QStringLiteral("AND 14,0,0") << true << false;
    QTest::newRow("ios") << QStringLiteral("IOS 17.2") << false << true;
    QTest::newRow("linux") << QStringLiteral("LNX 6.1") << false << false;
    QTest::newRow("windows") << QStringLiteral("WIN 10") << false << false;
    // The first three letters decide, and their case counts.
    QTest::newRow("lower case is not it") << QStringLiteral("and 14") << false << false;
    QTest::newRow("too short") << QStringLiteral("AN") << false << false;
    QTest::newRow("empty") << QString() << false << false;
}

void TestOrvane::platform()
{
    QFETCH(QString, version);
    QFETCH(bool, android);
    QFETCH(bool, ios);
    Orvane::setPlatformVersion(version);
    QCOMPARE(Orvane::isAndroid(), android);
    QCOMPARE(Orvane::isIOS(), ios);
    QCOMPARE(Orvane::isMobile(), android || ios);
    // Drops the version set above, so that the next check sees the platform's own answer.
    Orvane::reset();
    // Unset, the platform names itself; this desktop is neither of the two.
    QVERIFY(Orvane::platformVersion().contains(QRegularExpression(QStringLiteral("^[A-Z]{3} "))));
    QVERIFY(!Orvane::isMobile());
}

void TestOrvane::mockupScale_data()
{
    QTest::addColumn<QSizeF>("screen");
    QTest::addColumn<QSizeF>("design");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("newScale");
    // The ratios are 1080 / 640 = 1.6875 and 1920 / 1136 = 1.69. The smaller one is the new scale;
    // rounded to the nearest half it gives the scale, 1.5.
    QTest::newRow("1080x1920 on 640x1136") << QSizeF(1080, 1920) << QSizeF(640, 1136) << 1.5 << 1.6875;
    // Here the height decides: 768 / 640 = 1.2, but 1024 / 1136 is about 0.90, which rounds to
    // 1.0.
    QTest::newRow("768x1024 on 640x1136") << QSizeF(768, 1024) << QSizeF(640, 1136) << 1.0 << 1024.0 / 1136.0;
    // 800 / 640 = 1.25 lies midway between 1.0 and 1.5 and has to become 1.5.
    QTest::newRow("exactly halfway goes up (1.25)") << QSizeF(800, 2000) << QSizeF(640, 1136) << 1.5 << 1.25;
    QTest::newRow("exactly halfway goes up (0.75)") << QSizeF(480, 2000) << QSizeF(640, 1136) << 1.0 << 0.75;
    // 799 / 640 is about 1.248, just below the midpoint, so the scale drops to 1.0 while the new
    // scale keeps the exact ratio.
    QTest::newRow("just under halfway goes down") << QSizeF(799, 2000) << QSizeF(640, 1136) << 1.0 << 799.0 / 640.0;
    QTest::newRow("height is the smaller ratio") << QSizeF(2000, 1136) << QSizeF(640, 1136) << 1.0 << 1.0;
}

void TestOrvane::mockupScale()
{
    QFETCH(QSizeF, screen);
    QFETCH(QSizeF, design);
    QFETCH(double, scale);
    QFETCH(double, newScale);
    QObject entry;
    entry.setProperty("width", screen.width());
    entry.setProperty("height", screen.height());
    // The kernel owns it once init() has taken it, so the test does not delete it.
    auto *mockup = new XMockupInfoAO(design.width(), design.height());
    QCOMPARE(mockup->name(), QStringLiteral("Preloader"));
    Orvane::init(&entry, {mockup});
    QCOMPARE(mockup->getScale(), scale);
    QCOMPARE(mockup->getNewScale(), newScale);
    // With the first row, 10 design pixels become 15 here and 16.875 with the new scale.
    QCOMPARE(Orvane::getPixelScale(10), 10 * scale);
    QCOMPARE(Orvane::getPixelNewScale(10), 10 * newScale);

    // The design height can change afterwards; the width cannot.
    mockup->setMockupHeight(design.height() * 2);
    QCOMPARE(mockup->mockupHeight(), design.height() * 2);
    QCOMPARE(mockup->mockupWidth(), design.width());
}

void TestOrvane::pixelScaleWithoutMockup()
{
    QObject entry;
    entry.setProperty("width", 1080);
    entry.setProperty("height", 1920);
    Orvane::init(&entry, {new SignInAO});
    // Without a design size there is nothing to compare the screen with, so the value comes back
    // unchanged.
    QCOMPARE(Orvane::getPixelScale(12.5), 12.5);
    QCOMPARE(Orvane::getPixelNewScale(12.5), 12.5);
    // Only the exact class counts: a subclass of the design-size add-on is not it.
    class OtherMockup : public XMockupInfoAO
    {
    public:
        OtherMockup() : XMockupInfoAO(1, 1) { }
    };
    // OtherMockup has no Q_OBJECT, so its meta-object is that of XMockupInfoAO and the exact match
    // has to rest on the C++ type. If it were accepted, its 1 by 1 design would give a scale of
    // 1080 and turn 12.5 into 13500.
    Orvane::init(&entry, {new OtherMockup});
    QCOMPARE(Orvane::getPixelScale(12.5), 12.5);
}

// Starts a GUI application, which QWindow and QScreen need.
QTEST_MAIN(TestOrvane)
#include "tst_orvane.moc"
