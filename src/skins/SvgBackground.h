#pragma once

#include <QImage>
#include <QQuickItem>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// SVG artwork (the screens' backgrounds, the logos), rasterised once per size and kept on disk:
// drawing a background from its SVG takes several milliseconds at a window's size, and the logo
// a few more, a frame's worth while the start-up hands over to the connection screen; reading the
// kept raster takes a fraction of that.
//
// A raster is named by the SVG file's content hash and the pixel size, so a new artwork or
// another window size makes a new one; a damaged or missing file is drawn again. The latest
// KEPT are kept: the screens use about ten at one window size, and a window resized by hand
// would otherwise leave them for every size it went through.
class SvgRasterCache
{
public:
    static constexpr qsizetype KEPT = 24;

    // The SVG at `file` (a path or ":/..." resource) drawn to fill `pixels`, cropped to keep its
    // aspect (its middle shown), from the kept raster when there is one. A null image when the
    // file cannot be read or drawn.
    static QImage raster(const QString &file, const QSize &pixels);

    // Where rasters are kept: the application's cache folder unless set (tests).
    static QString directory();
    static void setDirectory(const QString &directory);

    // The name of the kept raster for that content and size.
    static QString fileName(const QByteArray &svg, const QSize &pixels);
    // The SVG's bytes drawn at that size, without the cache.
    static QImage render(const QByteArray &svg, const QSize &pixels);
};

// The item that shows such artwork over its whole area (for a logo, an area of the artwork's own
// aspect), at the device's resolution (the item's scale to the window times the window's pixel
// ratio): `SvgBackground { anchors.fill: parent; source: "qrc:/assets/images/background.svg" }`.
class SvgBackground : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    // The raster drawn, in device pixels; empty until there is one.
    Q_PROPERTY(QSize pixelSize READ pixelSize NOTIFY pixelSizeChanged)

public:
    explicit SvgBackground(QQuickItem *parent = nullptr);
    ~SvgBackground() override;

    QUrl source() const { return _source; }
    void setSource(const QUrl &source);
    QSize pixelSize() const { return _image.size(); }

signals:
    void sourceChanged();
    void pixelSizeChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void updatePolish() override;
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;

private:
    QString filePath() const;
    QSize wantedPixels() const;

    QUrl _source;
    QImage _image;
    QString _imageFile;
    bool _imageChanged = false;
};
