#pragma once

#include <QImage>
#include <QSizeF>
#include <QString>

#include <cmath>

// Picture helpers for uploads (resize, JPEG + Base64) and a few general bitmap operations.
// "Released" sources are reset to a null picture: the caller must not use them afterwards.
class XBitmapUtils
{
public:
    XBitmapUtils() = delete;

    // --- Upload pipeline ---

    // A new picture with alpha on a transparent ground, scaled by one factor: box height /
    // height for a portrait picture, else box width / width. Sides are truncated (1078 wide
    // to a box of 800 gives 799), never below 1. The source is left intact; a null or
    // empty source gives a null picture.
    static QImage pictureResize(const QImage &source, double boxWidth, double boxHeight);
    // Base64 of the whole picture as JPEG at that quality; empty for a null picture.
    static QString pictureToJPGBytes(const QImage &picture, int quality = 80);
    // Decodes a picture file, letting the decoder drop resolution (for JPEG, at 1/2, 1/4 or
    // 1/8 scale) as long as the longer side stays at least minLongSide; the exact resize
    // is left to the caller. The file's orientation tag is applied. Null on failure.
    static QImage readPicture(const QString &path, int minLongSide = 800);

    // --- Other operations ---

    // Flipped left to right on an opaque white ground.
    static QImage mirror(const QImage &source);
    // Rotated clockwise by angle degrees; sides swapped for 90 and 270 so that 90, 180 and
    // 270 fill the new picture exactly. Same alpha flag as the source, opaque white ground.
    static QImage rotatePicture(double angle, const QImage &source);
    // Sides times |factor|, truncated, at least 1; same alpha flag; white ground,
    // transparent white with alpha; no smoothing. The source is released.
    static QImage scalePicture(QImage &source, double factor);
    // Sides times factor, truncated; same alpha flag, white ground (transparent with
    // alpha); no smoothing. The source stays.
    static QImage pictureScale(const QImage &source, double factor);
    // pictureResize to the largest size of the same proportions inside the box.
    static QImage bitmapPropDataResize(const QImage &source, double boxWidth, double boxHeight);
    // Base drawn on an opaque white ground, then the overlay blended at its centre.
    static QImage mergeBitmap(const QImage &base, const QImage &overlay);
    // An exact, independent copy.
    static QImage duplicatePicture(const QImage &source);
    // pictureResize to that width and the proportional height. The source is released.
    static QImage resizeBitmapToWidth(QImage &source, double width);

    // The largest size of the same proportions inside the box; (0, 0) for an empty size.
    static QSizeF getMaxHeightOrWidth(const QSizeF &size, double boxWidth, double boxHeight);
    template <typename Sized>
    static QSizeF getMaxHeightOrWidth(const Sized &sized, double boxWidth, double boxHeight)
    {
        return getMaxHeightOrWidth(QSizeF(sized.width(), sized.height()), boxWidth, boxHeight);
    }

    // The smaller of a / b and c / d.
    static double getScaleMax(double a, double b, double c, double d);
    static double getScaleWidth(double a, double b);

    // The "sized thing" operations take anything with width(), height(), setWidth() and
    // setHeight() (QSizeF, QSize, QRectF, QRect, ...). A side of 0 has no proportions to
    // follow: the other side is then left as it is.

    // Width becomes the given one, height follows.
    template <typename Sized>
    static void resizeToWidth(Sized &sized, double width)
    {
        const double oldWidth = sized.width();
        const double oldHeight = sized.height();
        setSides(sized, width, oldWidth != 0 ? oldHeight * (width / oldWidth) : oldHeight);
    }
    // Height becomes the given one, width follows.
    template <typename Sized>
    static void resizeToHeight(Sized &sized, double height)
    {
        const double oldWidth = sized.width();
        const double oldHeight = sized.height();
        setSides(sized, oldHeight != 0 ? oldWidth * (height / oldHeight) : oldWidth, height);
    }
    // Size becomes getMaxHeightOrWidth of the box.
    template <typename Sized>
    static void resizeToMax(Sized &sized, double boxWidth, double boxHeight)
    {
        const QSizeF size = getMaxHeightOrWidth(sized, boxWidth, boxHeight);
        setSides(sized, size.width(), size.height());
    }
    // The smallest size of the same proportions that covers the minimum box.
    template <typename Sized>
    static void resizeToMin(Sized &sized, double minWidth, double minHeight)
    {
        const double w = sized.width();
        const double h = sized.height();
        if (w == 0 || h == 0)
            return;
        if (h * minWidth / w < minHeight)
            setSides(sized, w * minHeight / h, minHeight);
        else
            setSides(sized, minWidth, h * minWidth / w);
    }

private:
    // Whole-pixel types (QSize, QRect) take the sides truncated.
    template <typename Sized>
    static void setSides(Sized &sized, double width, double height)
    {
        using Side = decltype(sized.width());
        sized.setWidth(static_cast<Side>(width));
        sized.setHeight(static_cast<Side>(height));
    }
};
