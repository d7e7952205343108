#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;
class QScreen;

// The design unit: views are drawn in units of 1/240 inch, scaled to the device here and
// nowhere else. Root applies the scale to its stage; pictures use it to rasterise at the
// device's resolution (sourceSize: width * Units.dp). Owned by C++, lives for the whole run.
class Units : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Device-independent pixels per design unit.
    Q_PROPERTY(qreal dp READ dp NOTIFY dpChanged)
    // Device pixels per device-independent pixel of the window.
    Q_PROPERTY(qreal pixelRatio READ pixelRatio NOTIFY dpChanged)
    Q_PROPERTY(qreal applicationDpi READ applicationDpi CONSTANT)

public:
    static constexpr qreal APPLICATION_DPI = 240;

    // What a screen says of its density. Qt gives both figures in device-independent dots per
    // inch, the device pixel ratio already divided out of them, so the unit needs no ratio of
    // its own: a 480 dpi phone at ratio 3 and a 160 dpi one at ratio 1 both say 160.
    struct Density
    {
        qreal physicalDpi = 0; // from the screen's reported physical size
        qreal logicalDpi = 0; // what the platform or the member declares (Xft.dpi, QT_FONT_DPI...)
    };

    static Units *instance();
    static Units *create(QQmlEngine *, QJSEngine *);

    qreal dp() const { return _dp; }
    qreal pixelRatio() const { return _pixelRatio; }
    // Device pixels per design unit.
    qreal devicePixelsPerUnit() const { return _dp * _pixelRatio; }
    // The density the design unit stands for, in device pixels per inch: a banner of so many
    // device pixels takes pixels × 240 ÷ this many design units.
    qreal runtimeDpi() const { return devicePixelsPerUnit() * APPLICATION_DPI; }
    void setScale(qreal dp, qreal pixelRatio);
    static qreal applicationDpi() { return APPLICATION_DPI; }

    // Design units to device-independent pixels for a screen of that density. A phone's screen
    // keeps the physical 1/240 inch, measured from its physical size, which phones report
    // truly. A desktop monitor's reported size is often made up, and its user sets the density
    // they want as its logical DPI; it is looked at from about twice as far, so it draws units
    // twice as large against its logical inch (96 dpi gives 0.8).
    static qreal scaleFor(const Density &density, bool handheld);
    static Density densityOf(const QScreen *screen);
    static qreal scaleFor(const QScreen *screen) { return scaleFor(densityOf(screen), handheld()); }

    // True on phones and tablets; a desktop build may be told it is one (phone-size
    // screenshots, the density tests).
    static bool handheld();
    static void setHandheld(bool handheld);

signals:
    void dpChanged();

private:
    explicit Units(QObject *parent = nullptr) : QObject(parent) { }
    qreal _dp = 1;
    qreal _pixelRatio = 1;
};
