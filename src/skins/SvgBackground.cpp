/*
 * Draws SVG artwork at the exact pixel size an item covers, keeping the rasters on disk for later
 * runs. Changes of source, size, window or density ask for a polish; updatePolish then works out
 * the file and pixel size and gets the image from SvgRasterCache::raster, which reads a kept
 * raster or renders and writes one. The image waits in _image, with _imageChanged set, until
 * updatePaintNode turns it into a texture. The cache treats any failure to read or write a raster
 * as a miss, so the artwork is still drawn from its SVG.
 */
#include "skins/SvgBackground.h"

#include "views/Units.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSvgRenderer>

#include <cmath>

namespace {

// While this is empty, directory() falls back to the application's cache folder.
QString s_directory;

// A kept raster: this tag, its width and height, then its pixels as premultiplied ARGB32 rows,
// read back without decoding.
constexpr quint32 MAGIC = 0x4b525331; // "KRS1"
// Bounds the memory of one raster: 16384 × 16384 × 4 bytes is 2^30, which still fits the int byte
// counts used when reading and writing.
constexpr int LARGEST_SIDE = 16384;

QImage readRaster(const QString &path, const QSize &pixels)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 bytes = qint64(pixels.width()) * pixels.height() * 4;
    // The header is three 32-bit numbers, 12 bytes, so a 100 × 50 raster takes 20012 bytes. A file
    // cut short is turned down here, before an image is allocated.
    if (file.size() != 12 + bytes)
        return {};
    QDataStream in(&file);
    quint32 magic = 0, width = 0, height = 0;
    in >> magic >> width >> height;
    if (magic != MAGIC || int(width) != pixels.width() || int(height) != pixels.height())
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // The pixels are read in one block, so the image's rows must follow each other without
    // padding.
    if (image.isNull() || image.sizeInBytes() != bytes)
        return {};
    if (in.readRawData(reinterpret_cast<char *>(image.bits()), int(bytes)) != bytes)
        return {};
    return image;
}

// Gives up quietly on failure: the caller already has its image, and the next request draws it
// again.
void writeRaster(const QString &path, const QImage &image)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return;
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (pixels.sizeInBytes() != qsizetype(pixels.width()) * pixels.height() * 4)
        return;
    // Whole or not at all: a reader never sees half a raster.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    QDataStream out(&file);
    out << MAGIC << quint32(pixels.width()) << quint32(pixels.height());
    out.writeRawData(reinterpret_cast<const char *>(pixels.constBits()), int(pixels.sizeInBytes()));
    if (!file.commit())
        return;
    // A window resized by hand leaves a raster at every size it went through: only the latest
    // few are kept.
    QDir folder(QFileInfo(path).absolutePath());
    // Sorted by modification time, newest first, so the files to remove are at the end.
    QFileInfoList kept = folder.entryInfoList({QStringLiteral("*.raster")}, QDir::Files, QDir::Time);
    // The one just written stays whatever the clock's grain says of its age.
    kept.removeIf([&](const QFileInfo &info) { return info.fileName() == QFileInfo(path).fileName(); });
    // The new raster is out of the list but counts towards KEPT, hence the minus one. With 30
    // files on disk the list holds 29; indexes 23 to 28 are removed and 24 files remain.
    for (qsizetype i = SvgRasterCache::KEPT - 1; i < kept.size(); ++i)
        QFile::remove(kept.at(i).absoluteFilePath());
}

} // namespace

QString SvgRasterCache::directory()
{
    if (!s_directory.isEmpty())
        return s_directory;
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/rasters");
}

void SvgRasterCache::setDirectory(const QString &directory)
{
    s_directory = directory;
}

// Hashing the content and not the path lets copies of the same artwork share a raster, and an
// edited file gets a new name.
QString SvgRasterCache::fileName(const QByteArray &svg, const QSize &pixels)
{
    const QByteArray hash = QCryptographicHash::hash(svg, QCryptographicHash::Sha1).toHex();
    return QStringLiteral("%1-%2x%3.raster").arg(QString::fromLatin1(hash)).arg(pixels.width()).arg(pixels.height());
}

QImage SvgRasterCache::render(const QByteArray &svg, const QSize &pixels)
{
    if (pixels.isEmpty() || pixels.width() > LARGEST_SIDE || pixels.height() > LARGEST_SIDE)
        return {};
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, which would show through wherever the artwork is
    // transparent.
    image.fill(Qt::transparent);
    // Scaled to cover the whole area, its middle kept, as Image.PreserveAspectCrop shows it.
    QSizeF drawn = renderer.viewBoxF().size();
    // Without a usable view box the SVG's default size gives the aspect; failing that too, the
    // artwork is stretched to the area.
    if (drawn.isEmpty())
        drawn = renderer.defaultSize();
    if (drawn.isEmpty())
        drawn = pixels;
    // Artwork of 100 × 50 on 200 × 200 pixels grows to 400 × 200 and is drawn from x = (200 - 400)
    // / 2 = -100, so 100 pixels are cut off on each side.
    drawn.scale(pixels, Qt::KeepAspectRatioByExpanding);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    renderer.render(
        &painter, QRectF(QPointF((pixels.width() - drawn.width()) / 2, (pixels.height() - drawn.height()) / 2), drawn));
    return image;
}

QImage SvgRasterCache::raster(const QString &file, const QSize &pixels)
{
    if (pixels.isEmpty())
        return {};
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly))
        return {};
    // The whole SVG is read even when a raster is kept, because its hash is needed to find the
    // raster.
    const QByteArray svg = source.readAll();
    const QString kept = directory() + QLatin1Char('/') + fileName(svg, pixels);
    QImage image = readRaster(kept, pixels);
    if (!image.isNull())
        return image;
    image = render(svg, pixels);
    if (!image.isNull())
        writeRaster(kept, image);
    return image;
}

SvgBackground::SvgBackground(QQuickItem *parent) : QQuickItem(parent)
{
    // Without this flag the scene graph does not call updatePaintNode.
    setFlag(ItemHasContents);
    // A new density means another raster.
    connect(Units::instance(), &Units::dpChanged, this, &QQuickItem::polish);
}

SvgBackground::~SvgBackground() = default;

void SvgBackground::setSource(const QUrl &source)
{
    if (_source == source)
        return;
    _source = source;
    emit sourceChanged();
    polish();
}

QString SvgBackground::filePath() const
{
    // "qrc:/a/b.svg" becomes ":/a/b.svg", the form QFile opens.
    if (_source.scheme() == QLatin1String("qrc"))
        return QLatin1Char(':') + _source.path();
    if (_source.isLocalFile())
        return _source.toLocalFile();
    return {};
}

QSize SvgBackground::wantedPixels() const
{
    if (!window() || width() <= 0 || height() <= 0)
        return {};
    // Mapping two opposite corners takes in the scale of the item and its ancestors; the absolute
    // difference keeps a mirrored item's size positive.
    const QPointF origin = mapToScene(QPointF(0, 0));
    const QPointF corner = mapToScene(QPointF(width(), height()));
    const qreal ratio = window()->effectiveDevicePixelRatio();
    // Rounded up to cover the area, less 0.01 so that floating-point noise adds no pixel:
    // 250.000001 gives 250, while 250.4 gives 251.
    return QSize(int(std::ceil(std::abs(corner.x() - origin.x()) * ratio - 0.01)),
                 int(std::ceil(std::abs(corner.y() - origin.y()) * ratio - 0.01)));
}

void SvgBackground::componentComplete()
{
    QQuickItem::componentComplete();
    // The raster is there for the screen's first frame, as a synchronous Image would be.
    updatePolish();
}

void SvgBackground::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        polish();
}

void SvgBackground::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    // Without a window wantedPixels is empty, so entering one is when the raster can first be made
    // if completion came earlier.
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged)
        polish();
}

void SvgBackground::updatePolish()
{
    if (!isComponentComplete())
        return;
    const QSize pixels = wantedPixels();
    const QString file = filePath();
    // Repeated polishes cost little, as the same file and size end here. A failed raster has an
    // empty size and never matches, so it is tried again at the next polish.
    if (pixels.isEmpty() || file.isEmpty() || (pixels == _image.size() && file == _imageFile))
        return;
    const QSize before = _image.size();
    _image = SvgRasterCache::raster(file, pixels);
    _imageFile = file;
    if (_image.isNull())
        qWarning("SvgBackground: %s cannot be drawn", qPrintable(_source.toString()));
    _imageChanged = true;
    if (_image.size() != before)
        emit pixelSizeChanged();
    update();
}

// The scene graph calls this while the GUI thread is blocked, so the item's members can be read
// and changed here.
QSGNode *SvgBackground::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    auto *node = static_cast<QSGImageNode *>(old);
    if (_image.isNull() || !window()) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        // The node deletes its texture when another is set or when it is itself deleted.
        node->setOwnsTexture(true);
        // A new node has no texture, even if the image was already uploaded for an earlier node.
        _imageChanged = true;
    }
    if (_imageChanged) {
        _imageChanged = false;
        node->setTexture(window()->createTextureFromImage(_image));
    }
    node->setFiltering(QSGTexture::Linear);
    node->setRect(boundingRect());
    return node;
}
