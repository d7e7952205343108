/*
 * Holds the application's shared state in a single Kernel and answers the static facade from it.
 * init() fills the Kernel from the entry object and registers the add-ons, the lookups and scale
 * helpers then read it, and reset() empties it again. The event dispatcher and the localisation
 * service live outside the Kernel as statics, so reset() leaves them, listeners included, as they
 * are.
 */
#include "orvane/Orvane.h"

#include "orvane/addons/core/XAddon.h"
#include "orvane/addons/display/XMockupInfoAO.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/display/services/XLocalisationService.h"
#include "orvane/dms/XDms.h"

#include <utility>
#include <QScreen>
#include <QSysInfo>
#include <QWindow>

#include <memory>
#include <optional>

namespace {

struct Kernel
{
    // Becomes null by itself when the entry object is destroyed elsewhere.
    QPointer<QObject> entry;
    std::unique_ptr<XDms> dms;
    // Owned raw pointers, without nulls or duplicates because init() filters both; reset() deletes
    // them.
    QList<XAddon *> addons;
    double screenWidth = 0;
    double screenHeight = 0;
    // Unset means the system is asked; any text set here wins, even an empty one.
    std::optional<QString> platformVersion;
};

Kernel &kernel()
{
    static Kernel k;
    return k;
}

// Reads a size the object offers as its "width" and "height" properties.
bool sizeFromProperties(const QObject *object, double &width, double &height)
{
    bool okW = false;
    bool okH = false;
    const double w = object->property("width").toDouble(&okW);
    const double h = object->property("height").toDouble(&okH);
    // The outputs are written only when both values convert, so a half-readable size leaves them
    // untouched.
    if (!okW || !okH)
        return false;
    width = w;
    height = h;
    return true;
}

// The drawing stage: the entry itself when it is a window, or the window it names.
QWindow *stageOf(QObject *entry)
{
    if (auto *window = qobject_cast<QWindow *>(entry))
        return window;
    // Gives null when the property is absent or holds something else.
    return qvariant_cast<QWindow *>(entry->property("window"));
}

// What the platform calls itself: "AND ..." on Android, "IOS ..." on iOS.
QString systemPlatformVersion()
{
    const QString type = QSysInfo::productType();
    QString prefix;
    if (type == QLatin1String("android"))
        prefix = QStringLiteral("AND");
    else if (type == QLatin1String("ios"))
        prefix = QStringLiteral("IOS");
    else if (type == QLatin1String("windows"))
        prefix = QStringLiteral("WIN");
    else if (type == QLatin1String("macos") || type == QLatin1String("osx"))
        prefix = QStringLiteral("MAC");
    else
        prefix = QStringLiteral("LNX");
    return prefix + QLatin1Char(' ') + QSysInfo::productVersion();
}

} // namespace

// Calling it again adds to the add-ons already registered. A null entry leaves the sizes as they
// were.
void Orvane::init(QObject *entry, const QList<XAddon *> &addons)
{
    Kernel &k = kernel();
    k.entry = entry;
    if (entry) {
        // Each size the entry offers replaces the one before: its own, the stage's, the screen's.
        double w = 0;
        double h = 0;
        if (sizeFromProperties(entry, w, h)) {
            k.screenWidth = w;
            k.screenHeight = h;
        }
        if (QWindow *stage = stageOf(entry)) {
            k.screenWidth = stage->width();
            k.screenHeight = stage->height();
            if (QScreen *screen = stage->screen()) {
                const qreal ratio = screen->devicePixelRatio();
                // QScreen reports device-independent pixels, so the ratio turns them into physical
                // ones: 400 wide at ratio 3 gives 1200.
                k.screenWidth = screen->size().width() * ratio;
                k.screenHeight = screen->size().height() * ratio;
            }
        }
    }
    k.dms = std::make_unique<XDms>();
    for (XAddon *addon : addons) {
        if (!addon || k.addons.contains(addon))
            continue;
        k.addons.append(addon);
        // An add-on deleted elsewhere must not stay behind as a dangling entry.
        QObject::connect(addon, &QObject::destroyed, addon, [addon] { kernel().addons.removeAll(addon); });
    }
}

QObject *Orvane::entry()
{
    return kernel().entry;
}

XLocalisationService *Orvane::localisation()
{
    static XLocalisationService service;
    return &service;
}

XEventDispatcher *Orvane::eventDispatcher()
{
    static XEventDispatcher dispatcher;
    return &dispatcher;
}

XDms *Orvane::dms()
{
    // Null before init() and after reset(), so callers must check.
    return kernel().dms.get();
}

double Orvane::screenWidth()
{
    return kernel().screenWidth;
}

double Orvane::screenHeight()
{
    return kernel().screenHeight;
}

XAddon *Orvane::addons(const QString &name)
{
    for (XAddon *addon : kernel().addons) {
        if (addon->name() == name)
            return addon;
    }
    return nullptr;
}

XAddon *Orvane::addonOfType(const std::type_info &type)
{
    for (XAddon *addon : kernel().addons) {
        // An exact type match is what makes the static_cast in addons<T>() valid.
        if (addon && typeid(*addon) == type)
            return addon;
    }
    return nullptr;
}

QString Orvane::platformVersion()
{
    const Kernel &k = kernel();
    return k.platformVersion ? *k.platformVersion : systemPlatformVersion();
}

void Orvane::setPlatformVersion(const QString &version)
{
    kernel().platformVersion = version;
}

bool Orvane::isAndroid()
{
    // With "AND 14" the first three characters are "AND", so a text given to setPlatformVersion()
    // decides this too.
    return platformVersion().left(3) == QLatin1String("AND");
}

bool Orvane::isIOS()
{
    return platformVersion().left(3) == QLatin1String("IOS");
}

bool Orvane::isMobile()
{
    return isAndroid() || isIOS();
}

double Orvane::getPixelScale(double value)
{
    const XMockupInfoAO *mockup = addons<XMockupInfoAO>();
    // Without a mockup add-on the value passes unchanged. With a screen/design ratio of 1.3,
    // getScale() gives 1.5 and 10 becomes 15, while getPixelNewScale() gives 13.
    return mockup ? value * mockup->getScale() : value;
}

double Orvane::getPixelNewScale(double value)
{
    const XMockupInfoAO *mockup = addons<XMockupInfoAO>();
    return mockup ? value * mockup->getNewScale() : value;
}

void Orvane::reset()
{
    Kernel &k = kernel();
    // The list is emptied before any deletion, so a lookup made from an add-on's destructor finds
    // no half-destroyed add-on.
    const QList<XAddon *> addons = std::exchange(k.addons, {});
    for (XAddon *addon : addons) {
        // The removal handler from init() has nothing left to remove here.
        QObject::disconnect(addon, &QObject::destroyed, addon, nullptr);
        delete addon;
    }
    // Released after the add-ons, so dms() still answers while they are being destroyed.
    k.dms.reset();
    k.entry = nullptr;
    k.screenWidth = 0;
    k.screenHeight = 0;
    k.platformVersion.reset();
}
