// Upload resize, the picture operations of the kit and its Base64 codec.
#include "appdatas/AppDatas.h"
#include "orvane/commun/helpers/XBase64Util.h"
#include "orvane/commun/helpers/XBitmapUtils.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

namespace {
// Four quadrants of different colours, so a flip or a turn shows where each went.
QImage quadrants(int width, int height, QImage::Format format = QImage::Format_RGB32)
{
    // QImage leaves new pixels uninitialised, so the four rectangles have to cover the whole area.
    QImage picture(width, height, format);
    QPainter painter(&picture);
    painter.fillRect(0, 0, width / 2, height / 2, Qt::red);
    // The right and lower parts take what the halves leave over, so odd sizes have no gap: a width
    // of 7 splits into 3 and 4.
    painter.fillRect(width / 2, 0, width - width / 2, height / 2, Qt::green);
    painter.fillRect(0, height / 2, width / 2, height - height / 2, Qt::blue);
    painter.fillRect(width / 2, height / 2, width - width / 2, height - height / 2, Qt::yellow);
    return picture;
}

QRgb opaque(Qt::GlobalColor c)
{
    // Gives the colour with alpha 255, which is also what pixel() returns for a picture without an
    // alpha channel, so the two compare directly.
    return QColor(c).rgba();
}
} // namespace

// Follows a photo from the file to the upload text: readPicture() decodes it, resizeImage() brings
// it down to upload size, pictureToJPGBytes() compresses it and XBase64Util turns the bytes into
// text. The other tests take the flip, turn, scale and merge helpers and the size arithmetic one
// by one. Tests build their own pictures and share no state, so their order does not matter.
class TestPictures : public QObject
{
    Q_OBJECT

private slots:
    void resizeImage_data()
    {
        QTest::addColumn<QSize>("in");
        QTest::addColumn<QSize>("out");
        QTest::newRow("landscape") << QSize(1600, 1200) << QSize(800, 600);
        QTest::newRow("portrait") << QSize(1200, 1600) << QSize(600, 800);
        // Only the longer side is held to 800. The other follows in proportion and may pass 600,
        // as 900 x 0.8 = 720 does.
        QTest::newRow("600 bound does not limit") << QSize(1000, 900) << QSize(800, 720);
        // The scale 800 / 1078 is not exact in floating point, so the width can land just under
        // 800 and is cut to 799. The height, about 371.06, is cut to 371.
        QTest::newRow("truncated, not rounded") << QSize(1078, 500) << QSize(799, 371);
        QTest::newRow("truncated, portrait") << QSize(500, 1078) << QSize(371, 799);
        // A square is returned at its own size, even one well above 800.
        QTest::newRow("large square kept") << QSize(2000, 2000) << QSize(2000, 2000);
        QTest::newRow("small kept") << QSize(640, 480) << QSize(640, 480);
        QTest::newRow("exactly 800 kept") << QSize(800, 300) << QSize(800, 300);
        QTest::newRow("one pixel over") << QSize(801, 1) << QSize(800, 1);
        // In proportion the height would be 2 x 0.04 = 0.08 and truncate to nothing, so it is held
        // at one pixel.
        QTest::newRow("thin strip keeps a row") << QSize(20000, 2) << QSize(800, 1);
        QTest::newRow("0 x 0") << QSize(0, 0) << QSize(0, 0);
    }
    void resizeImage()
    {
        QFETCH(QSize, in);
        QFETCH(QSize, out);
        // The 0 x 0 row passes a null picture, as there is nothing to paint on.
        const QImage source = in.isEmpty() ? QImage() : quadrants(in.width(), in.height());
        const QImage result = AppDatas::resizeImage(source);
        QCOMPARE(result.size(), out);
        if (in != out) {
            // The source is RGB32 without alpha, so a result that was really resized is recognised
            // by having gained a channel.
            QVERIFY(result.hasAlphaChannel());
            QCOMPARE(source.size(), in); // the source is left intact
        }
        // Strips one pixel high have no pixel (1, 1), so the colour is checked only where both
        // sides are at least 4.
        if (result.width() >= 4 && result.height() >= 4)
            QCOMPARE(result.pixel(1, 1), opaque(Qt::red));
    }

    void resizeOfAHugePicture()
    {
        // At 4 bytes a pixel this takes 108 million bytes, so the next line first makes sure the
        // allocation worked.
        QImage huge(6000, 4500, QImage::Format_RGB32);
        QVERIFY(!huge.isNull());
        huge.fill(Qt::darkCyan);
        const QImage result = AppDatas::resizeImage(huge);
        QCOMPARE(result.size(), QSize(800, 600));
        QCOMPARE(result.pixel(400, 300), QColor(Qt::darkCyan).rgba());

        // One that cannot even be allocated arrives as a null picture and stays one.
        QVERIFY(AppDatas::resizeImage(QImage()).isNull());
        QVERIFY(XBitmapUtils::pictureResize(QImage(), 800, 600).isNull());
        // Sides no picture can have must give a null picture, not an overflowing conversion to
        // int.
        QVERIFY(XBitmapUtils::pictureResize(quadrants(10, 10), 1e300, 1e300).isNull());
    }

    void pictureToJPGBytes()
    {
        const QImage picture = AppDatas::resizeImage(quadrants(1600, 1200));
        const QString text = XBitmapUtils::pictureToJPGBytes(picture);
        bool ok = false;
        const QByteArray jpeg = XBase64Util::decodeToByteArray(text, &ok);
        QVERIFY(ok);
        // FF D8 is the marker that opens a JPEG stream.
        QVERIFY(jpeg.startsWith("\xFF\xD8"));
        QImage decoded;
        QVERIFY(decoded.loadFromData(jpeg, "JPEG"));
        QCOMPARE(decoded.size(), QSize(800, 600));
        // JPEG is lossy, so the red channel is given some tolerance. The point (100, 100) lies
        // well inside the red quadrant, away from the edges where colours bleed.
        QVERIFY(qAbs(qRed(decoded.pixel(100, 100)) - 255) < 8);

        // A lower quality gives a smaller file; the default is 80.
        const QString low = XBitmapUtils::pictureToJPGBytes(picture, 10);
        QVERIFY(low.size() < text.size());
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(picture.save(&buffer, "JPEG", 80));
        // The text has to match Qt's own JPEG output at quality 80 exactly. The buffer overload
        // encodes the whole content, although the write position stands at its end.
        QCOMPARE(text, XBase64Util::encodeByteArray(buffer));
        QCOMPARE(XBitmapUtils::pictureToJPGBytes(QImage()), QString());
    }

    void readPictureDecodesAtReducedScale_data()
    {
        QTest::addColumn<QSize>("file");
        QTest::addColumn<QSize>("decoded");
        // The longer side stays at 800 or more after the reduction, so resizeImage() still has
        // enough pixels. A quarter of 4000 is 1000, while an eighth would be only 500.
        QTest::newRow("quarter") << QSize(4000, 3000) << QSize(1000, 750);
        // Half of 1601 is 800.5 and half of 1201 is 600.5, and both are rounded up.
        QTest::newRow("half, rounded up") << QSize(1601, 1201) << QSize(801, 601);
        // Half of 1500 would be 750, below the upload size, so the picture is decoded in full.
        QTest::newRow("too small to reduce") << QSize(1500, 1000) << QSize(1500, 1000);
    }
    void readPictureDecodesAtReducedScale()
    {
        QFETCH(QSize, file);
        QFETCH(QSize, decoded);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("photo.jpg"));
        QVERIFY(quadrants(file.width(), file.height()).save(path, "JPEG", 90));
        const QImage picture = XBitmapUtils::readPicture(path);
        QCOMPARE(picture.size(), decoded);
        // A point near the top-right corner must still be green, which shows that the reduced
        // picture is the whole photo and not a cut-out of it.
        QVERIFY(qAbs(qGreen(picture.pixel(picture.width() - 5, 5)) - 255) < 8);
        // However far the decoder reduced it, the upload width comes out the same.
        QCOMPARE(AppDatas::resizeImage(picture).width(), 800);
        QVERIFY(XBitmapUtils::readPicture(dir.filePath(QStringLiteral("missing.jpg"))).isNull());
    }

    void readPictureAppliesTheOrientationTag()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("turned.jpg"));
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(quadrants(4000, 3000).save(&buffer, "JPEG", 90));
        // An Exif block saying "turn 90 degrees clockwise to show" (orientation 6), as a
        // camera held upright writes it.
        const QByteArray exif = QByteArray::fromHex("FFE10022457869660000" "4D4D002A00000008"
                                                    "0001" "011200030000000100060000" "00000000");
        QByteArray jpeg = buffer.data();
        // Offset 2 is just behind the two-byte start marker, where the Exif block belongs, ahead
        // of the other segments.
        jpeg.insert(2, exif);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(jpeg);
        // Closed by hand because the object lives to the end of the test, and unflushed bytes
        // would be missing when the path is read.
        file.close();

        const QImage picture = XBitmapUtils::readPicture(path);
        // The 4000 x 3000 photo is decoded at a quarter, 1000 x 750, and the turn then swaps the
        // sides.
        QCOMPARE(picture.size(), QSize(750, 1000));
        QVERIFY(qAbs(qBlue(picture.pixel(5, 5)) - 255) < 8); // blue came from bottom-left
        // The resize sees the turned picture, so it treats the photo as a portrait and limits the
        // height to 800.
        QCOMPARE(AppDatas::resizeImage(picture).size(), QSize(600, 800));
    }

    void mirror()
    {
        const QImage result = XBitmapUtils::mirror(quadrants(4, 2));
        QCOMPARE(result.size(), QSize(4, 2));
        // The flip is left to right only: green moves from the top right to the top left, and
        // yellow stays in the lower row.
        QCOMPARE(result.pixel(0, 0), opaque(Qt::green));
        QCOMPARE(result.pixel(3, 0), opaque(Qt::red));
        QCOMPARE(result.pixel(0, 1), opaque(Qt::yellow));

        // A transparent source shows the white ground.
        QImage clear(2, 2, QImage::Format_ARGB32);
        clear.fill(Qt::transparent);
        // White here means the result is drawn on an opaque ground, so transparency does not
        // survive a mirror.
        QCOMPARE(XBitmapUtils::mirror(clear).pixel(0, 0), opaque(Qt::white));
    }

    void rotatePicture_data()
    {
        QTest::addColumn<double>("angle");
        QTest::addColumn<QSize>("size");
        // Colours at the new top-left, top-right, bottom-left corners.
        QTest::addColumn<QList<QRgb>>("corners");
        const QRgb r = opaque(Qt::red), g = opaque(Qt::green), b = opaque(Qt::blue), y = opaque(Qt::yellow);
        QTest::newRow("0") << 0.0 << QSize(6, 4) << QList<QRgb>{r, g, b};
        // Turning clockwise brings the old bottom-left, blue, to the top left, red to the top
        // right and yellow to the bottom left, and the sides swap from 6 x 4 to 4 x 6.
        QTest::newRow("90 clockwise") << 90.0 << QSize(4, 6) << QList<QRgb>{b, r, y};
        QTest::newRow("180") << 180.0 << QSize(6, 4) << QList<QRgb>{y, b, g};
        QTest::newRow("270") << 270.0 << QSize(4, 6) << QList<QRgb>{g, y, r};
        QTest::newRow("-90 is 270") << -90.0 << QSize(4, 6) << QList<QRgb>{g, y, r};
    }
    void rotatePicture()
    {
        QFETCH(double, angle);
        QFETCH(QSize, size);
        QFETCH(QList<QRgb>, corners);
        const QImage result = XBitmapUtils::rotatePicture(angle, quadrants(6, 4));
        QCOMPARE(result.size(), size);
        // The result has alpha only if the source had it: RGB32 stays opaque here, and the ARGB32
        // source at the end keeps its channel.
        QVERIFY(!result.hasAlphaChannel());
        QCOMPARE(result.pixel(0, 0), corners[0]);
        // The outermost pixels are compared exactly, so a turn that was off by one or blended its
        // edges would fail.
        QCOMPARE(result.pixel(size.width() - 1, 0), corners[1]);
        QCOMPARE(result.pixel(0, size.height() - 1), corners[2]);
        QVERIFY(XBitmapUtils::rotatePicture(90, quadrants(6, 4, QImage::Format_ARGB32)).hasAlphaChannel());
    }

    void scalePictureReleasesItsSource()
    {
        QImage source = quadrants(10, 7);
        // The sign of the factor is ignored and the sides are truncated: 10 x 0.5 = 5, and 7 x 0.5
        // = 3.5 becomes 3.
        const QImage result = XBitmapUtils::scalePicture(source, -0.5);
        // The caller's picture is emptied by the call, so it must not be used afterwards.
        // pictureScale() is the variant that leaves its source alone.
        QVERIFY(source.isNull());
        QCOMPARE(result.size(), QSize(5, 3));
        QCOMPARE(result.pixel(0, 0), opaque(Qt::red));
        QCOMPARE(result.pixel(4, 2), opaque(Qt::yellow));

        QImage tiny = quadrants(10, 10);
        // Both sides come to 0.1 and are raised to one pixel, where pictureScale() gives a null
        // picture instead.
        QCOMPARE(XBitmapUtils::scalePicture(tiny, 0.01).size(), QSize(1, 1));

        // With alpha, a transparent source stays transparent.
        QImage clear(4, 4, QImage::Format_ARGB32);
        clear.fill(Qt::transparent);
        const QImage scaled = XBitmapUtils::scalePicture(clear, 2);
        QVERIFY(scaled.hasAlphaChannel());
        QCOMPARE(qAlpha(scaled.pixel(1, 1)), 0);
    }

    void pictureScaleKeepsItsSource()
    {
        const QImage source = quadrants(10, 7);
        const QImage result = XBitmapUtils::pictureScale(source, 2.55);
        QCOMPARE(source.size(), QSize(10, 7));
        // Truncated again: 25.5 becomes 25 and 17.85 becomes 17.
        QCOMPARE(result.size(), QSize(25, 17));
        QCOMPARE(result.pixel(24, 16), opaque(Qt::yellow));
        // The sides would be 0.5 and 0.35, both zero after truncation, and here they are not
        // raised to one.
        QVERIFY(XBitmapUtils::pictureScale(source, 0.05).isNull()); // no side left
    }

    void proportionalResizes()
    {
        // The side that reaches the box first sets the scale: 200 / 400 = 0.5 gives 200 x 50, and
        // the tall picture in the next line is limited by its height.
        QCOMPARE(XBitmapUtils::bitmapPropDataResize(quadrants(400, 100), 200, 200).size(), QSize(200, 50));
        QCOMPARE(XBitmapUtils::bitmapPropDataResize(quadrants(100, 400), 200, 200).size(), QSize(50, 200));
        QImage source = quadrants(300, 200);
        QCOMPARE(XBitmapUtils::resizeBitmapToWidth(source, 150).size(), QSize(150, 100));
        // Like scalePicture(), this one empties the picture it is given.
        QVERIFY(source.isNull());
    }

    void getMaxHeightOrWidth_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QSizeF>("box");
        QTest::addColumn<QSizeF>("expected");
        QTest::newRow("wide in a square") << QSizeF(400, 100) << QSizeF(200, 200) << QSizeF(200, 50);
        QTest::newRow("tall in a square") << QSizeF(100, 400) << QSizeF(200, 200) << QSizeF(50, 200);
        // The box is a target and not just a ceiling: a 4 x 3 size is multiplied by 200 to fill
        // the width.
        QTest::newRow("grows to the box") << QSizeF(4, 3) << QSizeF(800, 800) << QSizeF(800, 600);
        QTest::newRow("same proportions") << QSizeF(4, 3) << QSizeF(8, 6) << QSizeF(8, 6);
        // A size of zero has no proportions to keep, so it comes back unchanged.
        QTest::newRow("empty size") << QSizeF(0, 0) << QSizeF(8, 6) << QSizeF(0, 0);
    }
    void getMaxHeightOrWidth()
    {
        QFETCH(QSizeF, size);
        QFETCH(QSizeF, box);
        QFETCH(QSizeF, expected);
        QCOMPARE(XBitmapUtils::getMaxHeightOrWidth(size, box.width(), box.height()), expected);
        QSizeF sized = size;
        // The in-place variant has to agree with the one that returns a new size, row by row.
        XBitmapUtils::resizeToMax(sized, box.width(), box.height());
        QCOMPARE(sized, expected);
    }

    void sizedThings()
    {
        QSizeF a(400, 300);
        XBitmapUtils::resizeToWidth(a, 200);
        QCOMPARE(a, QSizeF(200, 150));
        // Going back by the height restores the first size, as both calls keep the proportions.
        XBitmapUtils::resizeToHeight(a, 300);
        QCOMPARE(a, QSizeF(400, 300));

        // Covers the minimum box: width first, height when the width alone falls short.
        QSizeF wide(400, 100);
        // Setting the width to 100 would leave a height of only 25, below the minimum, so the
        // height is set to 100 instead and the width follows to 400.
        XBitmapUtils::resizeToMin(wide, 100, 100);
        QCOMPARE(wide, QSizeF(400, 100));
        QSizeF tall(100, 400);
        // Here the width alone is enough: at 200 wide the height is 800, already above the
        // minimum.
        XBitmapUtils::resizeToMin(tall, 200, 200);
        QCOMPARE(tall, QSizeF(200, 800));

        QRect rect(10, 10, 1078, 500);
        XBitmapUtils::resizeToWidth(rect, 800);
        // The corner stays at (10, 10) and only the size changes. The width is exactly the one
        // asked for, and the height of about 371.06 is truncated.
        QCOMPARE(rect, QRect(10, 10, 800, 371));
        QSize empty(0, 5);
        XBitmapUtils::resizeToWidth(empty, 10);
        // With a width of 0 there is no ratio to apply, so the width is set and the height is left
        // as it was.
        QCOMPARE(empty, QSize(10, 5));

        // The arguments form two quotients, 1/2 and 3/4, and the smaller one is returned whichever
        // pair comes first.
        QCOMPARE(XBitmapUtils::getScaleMax(1, 2, 3, 4), 0.5);
        QCOMPARE(XBitmapUtils::getScaleMax(3, 4, 1, 2), 0.5);
        QCOMPARE(XBitmapUtils::getScaleWidth(3, 4), 0.75);
    }

    void mergeBitmap()
    {
        QImage base(10, 10, QImage::Format_RGB32);
        base.fill(Qt::blue);
        QImage overlay(4, 4, QImage::Format_ARGB32);
        overlay.fill(Qt::transparent);
        overlay.setPixel(0, 0, qRgba(255, 0, 0, 255));
        // Red with alpha 0: its colour must not tint the base where the overlay is transparent.
        overlay.setPixel(1, 0, qRgba(255, 0, 0, 0));
        const QImage result = XBitmapUtils::mergeBitmap(base, overlay);
        QCOMPARE(result.size(), QSize(10, 10));
        // The result carries an alpha channel even though the base, in RGB32, has none.
        QVERIFY(result.hasAlphaChannel());
        QCOMPARE(result.pixel(3, 3), opaque(Qt::red)); // overlay at (10 - 4) / 2
        QCOMPARE(result.pixel(4, 3), opaque(Qt::blue)); // transparent overlay pixel lets the base show
        QCOMPARE(result.pixel(0, 0), opaque(Qt::blue));
    }

    void duplicatePicture()
    {
        const QImage source = quadrants(6, 4, QImage::Format_ARGB32);
        QImage copy = XBitmapUtils::duplicatePicture(source);
        QCOMPARE(copy, source);
        // Writing to the copy must not show in the source, so the pixel data may not stay shared
        // once one of them changes.
        copy.setPixel(0, 0, 0);
        QCOMPARE(source.pixel(0, 0), opaque(Qt::red));
    }

    void base64IsAStaticContainer()
    {
        try {
            // The constructor throws, so the failure line below is reached only if an object could
            // be made. Another type of exception would not be caught here.
            XBase64Util util;
            Q_UNUSED(util);
            QFAIL("constructing XBase64Util must fail");
        } catch (const std::logic_error &error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Base64 class is static container only"));
        }
        QCOMPARE(XBase64Util::version, QStringLiteral("1.0.0"));
    }

    void base64_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // Empty text is a valid encoding of no bytes, so decoding it has to report success.
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("one fill") << QByteArray("ab") << QStringLiteral("YWI=");
        QTest::newRow("two fills") << QByteArray("a") << QStringLiteral("YQ==");
        QTest::newRow("no fill") << QByteArray("abc") << QStringLiteral("YWJj");
        // The bits of FB FF BF split into the six-bit values 62, 63, 62, 63, which are the two
        // symbols of the standard alphabet, "+" and "/".
        QTest::newRow("high bytes") << QByteArray("\xfb\xff\xbf", 3) << QStringLiteral("+/+/");
    }
    void base64()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(XBase64Util::encodeByteArray(bytes), text);
        // Starts as false so that the decoder itself has to report success.
        bool ok = false;
        QCOMPARE(XBase64Util::decodeToByteArray(text, &ok), bytes);
        QVERIFY(ok);
    }

    void base64Text()
    {
        // Text is encoded as UTF-8: "é" is the two bytes C3 A9, hence one fill character.
        QCOMPARE(XBase64Util::encode(QStringLiteral("é")), QStringLiteral("w6k="));
        QCOMPARE(XBase64Util::decode(QStringLiteral("w6k=")), QStringLiteral("é"));
        // The whole buffer, whatever its read position.
        QBuffer buffer;
        buffer.setData("abc");
        buffer.open(QIODevice::ReadOnly);
        buffer.seek(2);
        QCOMPARE(XBase64Util::encodeByteArray(buffer), QStringLiteral("YWJj"));
    }

    void base64RejectsOtherForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("not a whole group") << QStringLiteral("YWJ");
        // This decoder is strict. Text that may hold line breaks has to have them removed before
        // it gets here.
        QTest::newRow("line break") << QStringLiteral("YW\nJj");
        // Fill may stand only at the very end, so two encoded texts joined together are refused.
        QTest::newRow("fill inside") << QStringLiteral("YQ==YWJj");
        QTest::newRow("character after fill") << QStringLiteral("YW=j");
        QTest::newRow("three fills") << QStringLiteral("Y===");
        // "-" and "_" replace "+" and "/" in the URL-safe variant, which is not accepted.
        QTest::newRow("url alphabet") << QStringLiteral("-_-_");
    }
    void base64RejectsOtherForms()
    {
        QFETCH(QString, text);
        // Starts as true so that the decoder has to clear it.
        bool ok = true;
        // A refused text gives no bytes at all, not even those of its valid leading groups.
        QCOMPARE(XBase64Util::decodeToByteArray(text, &ok), QByteArray());
        QVERIFY(!ok);
    }
};

QTEST_MAIN(TestPictures)
#include "tst_pictures.moc"
