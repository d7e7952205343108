#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <typeinfo>

class XAddon;
class XDms;
class XEventDispatcher;
class XLocalisationService;

// The kit's static facade: the bus, the localisation service, the add-ons and the one client of
// the remote service, reachable from anywhere without handing a context around.
class Orvane
{
public:
    Orvane() = delete;

    // Keeps the entry object (the application's window), takes the screen size from it, creates a
    // new service client (replacing any earlier one) and appends the add-ons, which it then owns.
    static void init(QObject *entry, const QList<XAddon *> &addons = {});

    static QObject *entry();
    static XLocalisationService *localisation();
    static XEventDispatcher *eventDispatcher();
    static XDms *dms();
    static double screenWidth();
    static double screenHeight();

    // The first registered add-on whose name is `name`, or null.
    static XAddon *addons(const QString &name);
    // The first registered add-on whose exact class is T (a subclass does not match), or null.
    // The dynamic type is read where XAddon is complete (Orvane.cpp): this header only declares it.
    template<class T>
    static T *addons()
    {
        return static_cast<T *>(addonOfType(typeid(T)));
    }

    // The platform names itself by a version text starting with "AND" or "IOS".
    static bool isAndroid();
    static bool isIOS();
    static bool isMobile();
    static QString platformVersion();
    static void setPlatformVersion(const QString &version); // for tests and ports

    static double getPixelScale(double value);
    static double getPixelNewScale(double value);

    // Forgets the add-ons and the service client; tests start each case from a clean kernel.
    static void reset();

private:
    static XAddon *addonOfType(const std::type_info &type);
};
