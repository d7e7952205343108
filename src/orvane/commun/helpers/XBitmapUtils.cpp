/*
 * Reads, scales, turns, flips and merges pictures held as QImage, and turns them into Base64 JPEG
 * text. The upload path is readPicture, then pictureResize, then pictureToJPGBytes; input that
 * cannot be used comes out as a null picture or an empty text, which the next step accepts and
 * passes on. There are two ways of scaling: pictureResize smooths and is what the box and width
 * variants end in, while scalePicture and pictureScale share the unsmoothed drawScaled. Nothing is
 * kept between calls, but methods taking a non-const source reset it before they return.
 */
#include "XBitmapUtils.h"

#include "XBase64Util.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <climits>

namespace {
// Sides beyond this cannot be a picture anyone can allocate; refusing them also keeps the
// double-to-int conversions defined.
constexpr double kMaxSide = 1 << 20;

bool usable(const QImage &picture)
{
    return !picture.isNull() && picture.width() > 0 && picture.height() > 0;
}

// A side times a factor, truncated; 0 when it is not a usable side.
int scaledSide(int side, double factor)
{
    const double value = std::trunc(side * factor);
    // The range is checked before the cast, since converting an out-of-range double to int is
    // undefined.
    if (!std::isfinite(value) || value < 0 || value > kMaxSide)
        return 0;
    return int(value);
}

QImage::Format formatLike(const QImage &source, QImage::Format withAlpha)
{
    // RGB32 has no alpha channel, so an opaque source gives a picture that also reports none.
    return source.hasAlphaChannel() ? withAlpha : QImage::Format_RGB32;
}

// Unsmoothed drawing by a factor onto a white ground (transparent white with alpha).
QImage drawScaled(const QImage &source, double factor, int width, int height)
{
    // A side that scaledSide refused arrives here as 0 and ends as a null picture.
    if (width <= 0 || height <= 0)
        return QImage();
    QImage out(width, height, formatLike(source, QImage::Format_ARGB32));
    if (out.isNull())
        return out;
    out.fill(source.hasAlphaChannel() ? QColor(255, 255, 255, 0) : QColor(Qt::white));
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The painter scales by the exact factor, not by the truncated sides, so a leftover fraction
    // is cut at the right and bottom: 5 pixels at 0.5 cover 2.5, of which 2 fit.
    painter.scale(factor, factor);
    painter.drawImage(0, 0, source);
    return out;
}
} // namespace

QImage XBitmapUtils::pictureResize(const QImage &source, double boxWidth, double boxHeight)
{
    if (!usable(source))
        return QImage();
    // Only one side is fitted, and a square counts as landscape. The other side may pass the box:
    // 400x300 into 200x100 takes 200 / 400 = 0.5 and gives 200x150.
    const double factor = source.height() > source.width() ? boxHeight / source.height() : boxWidth / source.width();
    // A box side that is zero, negative or not a number ends here.
    if (!std::isfinite(factor) || factor <= 0)
        return QImage();
    const double w = std::trunc(source.width() * factor);
    const double h = std::trunc(source.height() * factor);
    if (w > kMaxSide || h > kMaxSide)
        return QImage();
    // A very thin picture would truncate to 0: keep one row or column of it.
    const int width = std::max(1, int(w));
    const int height = std::max(1, int(h));
    // Area-averaging smooth scale: a photo brought down five times keeps no aliasing.
    QImage scaled = source.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull())
        return scaled;
    // The result has an alpha format even when the source was opaque, so callers can rely on one
    // pixel layout.
    return scaled.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QString XBitmapUtils::pictureToJPGBytes(const QImage &picture, int quality)
{
    if (!usable(picture))
        return QString();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    // A failed write gives the same empty text as a null picture, so callers cannot tell the two
    // apart.
    if (!writer.write(picture))
        return QString();
    return XBase64Util::encodeByteArray(buffer);
}

QImage XBitmapUtils::readPicture(const QString &path, int minLongSide)
{
    // The orientation tag is applied here rather than by the reader, so that the reduced
    // size asked of the decoder is always in the file's own orientation.
    QImageReader reader(path);
    reader.setAutoTransform(false);
    // The size comes from the file's header, before any pixels are decoded; it is invalid when the
    // format cannot tell.
    const QSize size = reader.size();
    if (size.isValid() && minLongSide > 0 && reader.supportsOption(QImageIOHandler::ScaledSize)
        && reader.format() == "jpeg") {
        const int longSide = std::max(size.width(), size.height());
        // The strongest reduction is tried first and the first that fits wins. For 4000x3000 and a
        // minimum of 800, 1/8 gives 500, too small, and 1/4 gives 1000, so 1000x750 is decoded.
        // When none fits, the picture is read at full size.
        for (int denominator : {8, 4, 2}) {
            // The decoder rounds reduced sides up.
            const auto reduced = [denominator](int side) { return (side + denominator - 1) / denominator; };
            if (reduced(longSide) >= minLongSide) {
                reader.setScaledSize(QSize(reduced(size.width()), reduced(size.height())));
                break;
            }
        }
    }
    const QImageIOHandler::Transformations transformation = reader.transformation();
    QImage picture = reader.read();
    if (picture.isNull())
        return picture;
    // Mirror and flip come first, then the quarter turn clockwise.
    const bool mirror = transformation.testFlag(QImageIOHandler::TransformationMirror);
    const bool flip = transformation.testFlag(QImageIOHandler::TransformationFlip);
    if (mirror || flip)
        picture = picture.mirrored(mirror, flip);
    // A 270 degree turn is stored as mirror, flip and quarter turn together: the first two make
    // 180 degrees and this adds the last 90.
    if (transformation.testFlag(QImageIOHandler::TransformationRotate90))
        picture = picture.transformed(QTransform().rotate(90));
    return picture;
}

QImage XBitmapUtils::mirror(const QImage &source)
{
    if (!usable(source))
        return QImage();
    QImage out(source.size(), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return out;
    // The ground must be filled before drawing: a new QImage holds undefined pixels, and
    // transparent parts of the source let the ground show through.
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.drawImage(0, 0, source.mirrored(true, false));
    return out;
}

QImage XBitmapUtils::rotatePicture(double angle, const QImage &source)
{
    if (!usable(source) || !std::isfinite(angle))
        return QImage();
    // fmod keeps the sign of the angle, so -90 stays -90 and becomes 270 below, while 450 becomes
    // 90.
    double turn = std::fmod(angle, 360.0);
    if (turn < 0)
        turn += 360.0;
    // Exact comparison works because fmod is exact for whole degrees. At angles other than the
    // quarter turns the source size is kept and the picture turns about its top left corner, so
    // parts that leave the frame are cut.
    const bool swap = turn == 90.0 || turn == 270.0;
    const int width = swap ? source.height() : source.width();
    const int height = swap ? source.width() : source.height();
    QImage out(width, height, formatLike(source, QImage::Format_ARGB32_Premultiplied));
    if (out.isNull())
        return out;
    out.fill(Qt::white);
    // Turning about the origin moves the picture out of the frame, and this shift brings it back.
    // A 100x50 source at 90 degrees lands at x from -50 to 0, so it moves right by the new width,
    // 50.
    const double dx = (turn == 90.0 || turn == 180.0) ? width : 0.0;
    const double dy = (turn == 180.0 || turn == 270.0) ? height : 0.0;
    QPainter painter(&out);
    // Painter transforms apply to the drawing in reverse order of the calls: the picture is turned
    // first, then shifted.
    painter.translate(dx, dy);
    painter.rotate(turn);
    painter.drawImage(0, 0, source);
    return out;
}

QImage XBitmapUtils::scalePicture(QImage &source, double factor)
{
    QImage out;
    // The sign is dropped: a negative factor scales by its size and does not flip.
    const double f = std::abs(factor);
    if (usable(source) && std::isfinite(f) && f > 0) {
        const double w = std::trunc(source.width() * f);
        const double h = std::trunc(source.height() * f);
        if (w <= kMaxSide && h <= kMaxSide)
            out = drawScaled(source, f, std::max(1, int(w)), std::max(1, int(h)));
    }
    // The source is reset even when the scaling was refused, so a caller cannot fall back on it.
    source = QImage();
    return out;
}

QImage XBitmapUtils::pictureScale(const QImage &source, double factor)
{
    if (!usable(source) || !std::isfinite(factor) || factor <= 0)
        return QImage();
    // Unlike scalePicture, there is no minimum side here: 3 pixels at 0.2 truncate to 0 and the
    // result is a null picture.
    return drawScaled(source, factor, scaledSide(source.width(), factor), scaledSide(source.height(), factor));
}

QImage XBitmapUtils::bitmapPropDataResize(const QImage &source, double boxWidth, double boxHeight)
{
    // Fitting first keeps both sides in the box, which pictureResize alone does not: 400x300 into
    // 200x100 becomes a box of 133.3x100. A null source gives (0, 0), and pictureResize then
    // refuses it.
    const QSizeF size = getMaxHeightOrWidth(source, boxWidth, boxHeight);
    return pictureResize(source, size.width(), size.height());
}

QImage XBitmapUtils::mergeBitmap(const QImage &base, const QImage &overlay)
{
    if (!usable(base))
        return QImage();
    QImage out(base.size(), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return out;
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.drawImage(0, 0, base);
    if (usable(overlay)) {
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // The overlay keeps its own size. One larger than the base gets a negative offset and is
        // cut at the edges.
        painter.drawImage((base.width() - overlay.width()) / 2, (base.height() - overlay.height()) / 2, overlay);
    }
    return out;
}

QImage XBitmapUtils::duplicatePicture(const QImage &source)
{
    // copy() duplicates the pixels at once, where plain assignment would share them until one side
    // is changed.
    return source.copy();
}

QImage XBitmapUtils::resizeBitmapToWidth(QImage &source, double width)
{
    QImage out;
    if (usable(source))
        out = pictureResize(source, width, source.height() * width / source.width());
    source = QImage();
    return out;
}

QSizeF XBitmapUtils::getMaxHeightOrWidth(const QSizeF &size, double boxWidth, double boxHeight)
{
    // Written as negated comparisons so that a side that is not a number is refused too.
    if (!(size.width() > 0) || !(size.height() > 0))
        return QSizeF(0, 0);
    const double ratio = size.width() / size.height();
    // This is the height that goes with the full box width; if it fits, width is the limit,
    // otherwise height is.
    if (boxWidth / ratio < boxHeight)
        return QSizeF(boxWidth, boxWidth / ratio);
    return QSizeF(boxHeight * ratio, boxHeight);
}

double XBitmapUtils::getScaleMax(double a, double b, double c, double d)
{
    const double first = a / b;
    const double second = c / d;
    return second < first ? second : first;
}

double XBitmapUtils::getScaleWidth(double a, double b)
{
    return a / b;
}
