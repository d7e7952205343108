// The pictures made once and shared: the rounded shapes' nine-patches (cards, panels, button
// faces) and the SVG backgrounds' rasters kept on disk.
#include "skins/RoundedShape.h"
#include "skins/SvgBackground.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(KelvaroPlugin)

namespace {

// An SVG twice as wide as high: red on its left half, blue on its right half, a green band down
// its middle.
QByteArray twoHalves(const char *middle = "#00FF00")
{
    return QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"100\" viewBox=\"0 0 200 100\">"
                      "<rect width=\"100\" height=\"100\" fill=\"#FF0000\"/>"
                      "<rect x=\"100\" width=\"100\" height=\"100\" fill=\"#0000FF\"/>"
                      "<rect x=\"90\" width=\"20\" height=\"100\" fill=\"") +
        middle + "\"/></svg>";
}

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

int channelDistance(QRgb a, QRgb b)
{
    return qMax(qMax(qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b))),
                qMax(qAbs(qBlue(a) - qBlue(b)), qAbs(qAlpha(a) - qAlpha(b))));
}

} // namespace

class TestPictureCaches : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void patch_data();
    void patch();
    void smallShapeDrawnWhole();
    void drawnAsARectangle_data();
    void drawnAsARectangle();
    void drawnAsARectangleByOpenGl();
    void rasterKeptAndReused();
    void rasterRemadeWhenSizeOrFileChanges();
    void damagedRasterDrawnAgain();
    void onlyLatestRastersKept();
    void backgroundAtDeviceResolution();

private:
    // A window with `qml` (items of QtQuick and Kelvaro) as its content, drawn once.
    QQuickWindow *show(const QByteArray &qml, QSize size);

    QQmlEngine _engine;
    std::unique_ptr<QQuickWindow> _window;
    std::unique_ptr<QObject> _content;
    QTemporaryDir _rasters;
};

void TestPictureCaches::initTestCase()
{
    _engine.addImportPath(QStringLiteral("qrc:/"));
    QVERIFY(_rasters.isValid());
    SvgRasterCache::setDirectory(_rasters.path());
}

QQuickWindow *TestPictureCaches::show(const QByteArray &qml, QSize size)
{
    _content.reset();
    _window = std::make_unique<QQuickWindow>();
    _window->resize(size);
    _window->setColor(QColor(0x40, 0x80, 0x40));
    QQmlComponent component(&_engine);
    component.setData("import QtQuick\nimport Kelvaro\nItem {\n" + qml + "\n}", QUrl());
    auto *item = qobject_cast<QQuickItem *>(component.beginCreate(_engine.rootContext()));
    if (!item) {
        qWarning() << component.errors();
        return nullptr;
    }
    item->setParentItem(_window->contentItem());
    item->setSize(size);
    component.completeCreate();
    _content.reset(item);
    _window->show();
    if (!QTest::qWaitForWindowExposed(_window.get()))
        return nullptr;
    return _window.get();
}

void TestPictureCaches::patch_data()
{
    QTest::addColumn<qreal>("radius");
    QTest::addColumn<qreal>("borderWidth");
    QTest::addColumn<qreal>("shadowOffset");
    QTest::addColumn<qreal>("scale");
    QTest::newRow("card") << 24.0 << 1.0 << 6.0 << 1.0;
    QTest::newRow("card at 3x") << 24.0 << 1.0 << 6.0 << 3.0;
    QTest::newRow("card at 1.5x") << 24.0 << 1.0 << 6.0 << 1.5;
    QTest::newRow("face with a drop") << 17.0 << 0.0 << 4.0 << 2.0;
    QTest::newRow("disc") << 28.0 << 0.0 << 0.0 << 1.0;
    QTest::newRow("square") << 0.0 << 2.0 << 0.0 << 1.0;
}

// The picture: its corners drawn once, two stretchable rows and columns, the fill in the middle,
// the border on the edge, the drop under the bottom edge only.
void TestPictureCaches::patch()
{
    QFETCH(qreal, radius);
    QFETCH(qreal, borderWidth);
    QFETCH(qreal, shadowOffset);
    QFETCH(qreal, scale);
    RoundedShape::Look look;
    look.color = QColor(0xFF, 0xFF, 0xFF);
    look.borderColor = borderWidth > 0 ? QColor(0x20, 0x40, 0xA0) : QColor(Qt::transparent);
    look.borderWidth = borderWidth;
    look.radius = radius;
    look.shadowColor = shadowOffset > 0 ? QColor(0, 0, 0, 0x40) : QColor(Qt::transparent);
    look.shadowOffset = shadowOffset;
    look.scale = scale;
    const RoundedShape::Patch patch = RoundedShape::patchFor(look);
    const QImage &image = patch.image;
    QCOMPARE(image.width(), patch.left + 2 + patch.right);
    QCOMPARE(image.height(), patch.top + 2 + patch.bottom);
    QVERIFY(patch.left >= qCeil(radius * scale));
    QVERIFY(patch.bottom >= qCeil((radius + shadowOffset) * scale));
    QCOMPARE(patch.outside.height(), shadowOffset * scale);

    const int midX = patch.left + 1;
    const int midY = patch.top + 1;
    QCOMPARE(QColor(image.pixel(midX, midY)), look.color);
    // A round corner leaves its corner pixel empty; a square one fills it.
    QCOMPARE(qAlpha(image.pixel(0, 0)) == 0, radius > 0);
    if (borderWidth > 0)
        QVERIFY2(channelDistance(image.pixel(midX, 0), look.borderColor.rgba()) < 8,
                 qPrintable(QColor(image.pixel(midX, 0)).name(QColor::HexArgb)));
    // Under the bottom edge: the drop, or nothing.
    const int under = image.height() - 1 - int(shadowOffset * scale / 2);
    if (shadowOffset > 0)
        QVERIFY2(qAbs(qAlpha(image.pixel(midX, under)) - 0x40) <= 2,
                 qPrintable(QString::number(qAlpha(image.pixel(midX, under)))));
    else
        QCOMPARE(qAlpha(image.pixel(midX, image.height() - 1)), 255);
    QCOMPARE(qAlpha(image.pixel(0, midY)), 255);
}

// A shape too small to stretch (a round button as wide as its radius allows) is drawn at its
// own size; a larger one shares one picture whatever its size.
void TestPictureCaches::smallShapeDrawnWhole()
{
    RoundedShape pill;
    pill.setSize(QSizeF(34, 34));
    pill.setRadius(17);
    pill.setShadowColor(QColor(0, 0, 0, 60));
    pill.setShadowOffset(4);
    QCOMPARE(pill.effectiveLook(1.5).exactSize, QSizeF(34, 34));
    const RoundedShape::Patch whole = RoundedShape::patchFor(pill.effectiveLook(1.5));
    QCOMPARE(whole.image.size(), QSize(51, 57));

    RoundedShape wide;
    wide.setRadius(17);
    wide.setSize(QSizeF(120, 34));
    const RoundedShape::Look a = wide.effectiveLook(1);
    wide.setSize(QSizeF(300, 34));
    QVERIFY(a == wide.effectiveLook(1));
    QVERIFY(a.exactSize.isEmpty());
    // A radius larger than half the shape is kept to half of it.
    wide.setRadius(80);
    QCOMPARE(wide.effectiveLook(1).radius, 17.0);
}

void TestPictureCaches::drawnAsARectangle_data()
{
    QTest::addColumn<QByteArray>("look");
    QTest::addColumn<qreal>("scale");
    QTest::newRow("card") << QByteArray("radius: 24; color: \"#FFFFFF\"; border.width: 1; border.color: \"#E6E0F1\"")
                          << 1.0;
    QTest::newRow("card scaled 2x") << QByteArray(
                                           "radius: 24; color: \"#FFFFFF\"; border.width: 1; border.color: \"#E6E0F1\"")
                                    << 2.0;
    QTest::newRow("highlighted comment")
        << QByteArray("radius: 18; color: \"#2E9B7BFF\"; border.width: 2; border.color: \"#9B7BFF\"") << 1.0;
    QTest::newRow("pill") << QByteArray("radius: 17; color: \"#6C3CE1\"") << 1.0;
    QTest::newRow("disc") << QByteArray("radius: 28; color: \"#409B7BFF\"") << 1.5;
}

// On screen the shape is the Rectangle it stands for: same fill, border and corners, at any
// scale (the picture is drawn at the device's resolution).
void TestPictureCaches::drawnAsARectangle()
{
    QFETCH(QByteArray, look);
    QFETCH(qreal, scale);
    QByteArray shape = look;
    shape.replace("border.width", "borderWidth").replace("border.color", "borderColor");
    const bool pill = look.contains("17");
    const QByteArray size = pill ? "width: 90; height: 34"
        : look.contains("28")    ? "width: 56; height: 56"
                                 : "width: 160; height: 100";
    QQuickWindow *window = show("Item { scale: " + QByteArray::number(scale) +
                                    "; transformOrigin: Item.TopLeft\n"
                                    "  Rectangle { objectName: \"reference\"; x: 10; y: 10; " +
                                    size + "; " + look +
                                    " }\n"
                                    "  RoundedShape { objectName: \"shape\"; x: 10; y: 130; " +
                                    size + "; " + shape + " } }",
                                QSize(int(200 * scale), int(260 * scale)));
    QVERIFY(window);
    auto *reference = _content->findChild<QQuickItem *>(QStringLiteral("reference"));
    auto *shape0 = _content->findChild<QQuickItem *>(QStringLiteral("shape"));
    QVERIFY(reference && shape0);
    // The child run of drawnAsARectangleByOpenGl checks the renderer the phones and desktops use.
    if (qEnvironmentVariableIntValue("KELVARO_OPENGL_CHILD") == 1)
        QCOMPARE(window->rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);
    const QImage frame = window->grabWindow().convertToFormat(QImage::Format_ARGB32);
    QVERIFY(!frame.isNull());
    const qreal ratio = frame.width() / qreal(window->width());
    const QRect a = QRectF(reference->mapRectToScene(reference->boundingRect()).topLeft() * ratio,
                           reference->mapRectToScene(reference->boundingRect()).size() * ratio)
                        .toAlignedRect();
    const QPoint offset = (shape0->mapToScene(QPointF(0, 0)) - reference->mapToScene(QPointF(0, 0))).toPoint() * ratio;
    int worst = 0;
    qint64 total = 0;
    int far = 0;
    for (int y = a.top() - 2; y <= a.bottom() + 2; ++y) {
        for (int x = a.left() - 2; x <= a.right() + 2; ++x) {
            const int d = channelDistance(frame.pixel(x, y), frame.pixel(x + offset.x(), y + offset.y()));
            worst = qMax(worst, d);
            total += d;
            if (d > 48)
                ++far;
        }
    }
    const qreal mean = qreal(total) / ((a.width() + 4) * (a.height() + 4));
    // Antialiased edges may differ a little, pixel by pixel (the software renderer draws its own
    // Rectangles from an unscaled picture); nothing else may.
    QVERIFY2(mean < 1.5, qPrintable(QStringLiteral("mean %1, worst %2").arg(mean).arg(worst)));
    QVERIFY2(far < 2 * (a.width() + a.height()),
             qPrintable(QStringLiteral("%1 pixels far off, worst %2").arg(far).arg(worst)));
    // The middle is the fill itself.
    const QPoint middle = a.center();
    QCOMPARE(frame.pixel(middle + offset), frame.pixel(middle));
}

// The offscreen platform draws with Qt's software renderer; the shapes take another way under
// OpenGL (one shared picture, nine quads of their own), checked here by the same comparisons
// run again on a virtual X display.
void TestPictureCaches::drawnAsARectangleByOpenGl()
{
    if (qEnvironmentVariableIntValue("KELVARO_OPENGL_CHILD") == 1)
        QSKIP("the child run itself");
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfb.isEmpty())
        QSKIP("xvfb-run is not installed (scripts/setup.sh installs it)");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("KELVARO_OPENGL_CHILD"), QStringLiteral("1"));
    env.remove(QStringLiteral("QT_QUICK_BACKEND"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(xvfb,
                {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1280x1024x24"),
                 QCoreApplication::applicationFilePath(), QStringLiteral("drawnAsARectangle")});
    QVERIFY2(child.waitForStarted(10000), qPrintable(child.errorString()));
    const bool finished = child.waitForFinished(120000);
    if (!finished)
        child.kill();
    const QString output = QString::fromUtf8(child.readAll());
    QVERIFY2(finished, qPrintable(output));
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
    // Every row of the table, none skipped.
    QVERIFY2(output.contains(QLatin1String("Totals: 7 passed, 0 failed, 0 skipped")), qPrintable(output));
}

// The first raster of an SVG at a size is drawn and kept; the next one is read back from the
// kept file (changed here behind the cache's back, to see that it is the file that is read).
void TestPictureCaches::rasterKeptAndReused()
{
    QTemporaryDir folder;
    const QString svg = folder.filePath(QStringLiteral("art.svg"));
    QVERIFY(write(svg, twoHalves()));
    const QImage first = SvgRasterCache::raster(svg, QSize(100, 100));
    QCOMPARE(first.size(), QSize(100, 100));
    // Cropped to a square, its middle kept: the left quarter of the artwork is cut off, the
    // green band is in the middle.
    QCOMPARE(QColor(first.pixel(5, 50)), QColor(0xFF, 0, 0));
    QCOMPARE(QColor(first.pixel(50, 50)), QColor(0, 0xFF, 0));
    QCOMPARE(QColor(first.pixel(95, 50)), QColor(0, 0, 0xFF));

    const QString kept = _rasters.filePath(SvgRasterCache::fileName(twoHalves(), QSize(100, 100)));
    QVERIFY(QFile::exists(kept));
    QFile file(kept);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.seek(12)); // the first pixel, after the header
    const quint32 white = 0xFFFFFFFF;
    QCOMPARE(file.write(reinterpret_cast<const char *>(&white), 4), 4);
    file.close();
    const QImage second = SvgRasterCache::raster(svg, QSize(100, 100));
    QCOMPARE(second.pixel(0, 0), QColor(Qt::white).rgba());
    QCOMPARE(second.pixel(95, 50), first.pixel(95, 50));
}

// Another size or another artwork is another raster; the one kept before stays for its own.
void TestPictureCaches::rasterRemadeWhenSizeOrFileChanges()
{
    QTemporaryDir folder;
    const QString svg = folder.filePath(QStringLiteral("art.svg"));
    QVERIFY(write(svg, twoHalves()));
    const QImage square = SvgRasterCache::raster(svg, QSize(60, 60));
    const QImage wide = SvgRasterCache::raster(svg, QSize(200, 100));
    QCOMPARE(square.size(), QSize(60, 60));
    QCOMPARE(wide.size(), QSize(200, 100));
    // Its whole width at its own aspect: red from the very left.
    QCOMPARE(QColor(wide.pixel(2, 50)), QColor(0xFF, 0, 0));
    QVERIFY(QFile::exists(_rasters.filePath(SvgRasterCache::fileName(twoHalves(), QSize(60, 60)))));
    QVERIFY(QFile::exists(_rasters.filePath(SvgRasterCache::fileName(twoHalves(), QSize(200, 100)))));

    // The artwork changes (a new version of the application): its middle is yellow now.
    QVERIFY(write(svg, twoHalves("#FFFF00")));
    const QImage changed = SvgRasterCache::raster(svg, QSize(60, 60));
    QCOMPARE(QColor(changed.pixel(30, 30)), QColor(0xFF, 0xFF, 0));
    QVERIFY(SvgRasterCache::fileName(twoHalves("#FFFF00"), QSize(60, 60)) !=
            SvgRasterCache::fileName(twoHalves(), QSize(60, 60)));
    QVERIFY(QFile::exists(_rasters.filePath(SvgRasterCache::fileName(twoHalves("#FFFF00"), QSize(60, 60)))));

    // What cannot be drawn gives nothing and keeps nothing.
    QVERIFY(write(svg, "not an svg"));
    QVERIFY(SvgRasterCache::raster(svg, QSize(60, 60)).isNull());
    QVERIFY(!QFile::exists(_rasters.filePath(SvgRasterCache::fileName("not an svg", QSize(60, 60)))));
    QVERIFY(SvgRasterCache::raster(folder.filePath(QStringLiteral("missing.svg")), QSize(60, 60)).isNull());
    QVERIFY(SvgRasterCache::raster(svg, QSize()).isNull());
}

// A kept file cut short (a full disk, a crash while writing) is drawn again and replaced.
void TestPictureCaches::damagedRasterDrawnAgain()
{
    QTemporaryDir folder;
    const QString svg = folder.filePath(QStringLiteral("art.svg"));
    const QByteArray bytes = twoHalves("#00FFFF");
    QVERIFY(write(svg, bytes));
    const QImage made = SvgRasterCache::raster(svg, QSize(80, 80));
    const QString kept = _rasters.filePath(SvgRasterCache::fileName(bytes, QSize(80, 80)));
    const qint64 whole = QFileInfo(kept).size();
    QCOMPARE(whole, 12 + 80 * 80 * 4);
    QVERIFY(QFile::resize(kept, whole / 2));
    const QImage again = SvgRasterCache::raster(svg, QSize(80, 80));
    QCOMPARE(again, made);
    QCOMPARE(QFileInfo(kept).size(), whole);
}

// A window resized by hand goes through many sizes: the folder keeps only the latest rasters.
void TestPictureCaches::onlyLatestRastersKept()
{
    QTemporaryDir folder;
    QTemporaryDir kept;
    SvgRasterCache::setDirectory(kept.path());
    const QString svg = folder.filePath(QStringLiteral("art.svg"));
    QVERIFY(write(svg, twoHalves()));
    const int last = 20 + int(SvgRasterCache::KEPT) + 8;
    for (int width = 20; width <= last; ++width)
        QVERIFY(!SvgRasterCache::raster(svg, QSize(width, 20)).isNull());
    SvgRasterCache::setDirectory(_rasters.path());
    const QStringList left = QDir(kept.path()).entryList({QStringLiteral("*.raster")}, QDir::Files);
    QCOMPARE(left.size(), SvgRasterCache::KEPT);
    // The one just made is there (which of the older ones went depends on the clock's grain).
    QVERIFY(left.contains(SvgRasterCache::fileName(twoHalves(), QSize(last, 20))));
}

// The background is drawn at the device's resolution: its size on the window times the window's
// pixel ratio, made again when that size changes.
void TestPictureCaches::backgroundAtDeviceResolution()
{
    QTemporaryDir folder;
    const QString svg = folder.filePath(QStringLiteral("art.svg"));
    QVERIFY(write(svg, twoHalves()));
    QQuickWindow *window = show(
        "Item { objectName: \"stage\"; scale: 1.5; transformOrigin: Item.TopLeft; width: 200; height: 300\n"
        "  SvgBackground { objectName: \"background\"; anchors.fill: parent; source: \"" +
            QUrl::fromLocalFile(svg).toEncoded() + "\" } }",
        QSize(300, 450));
    QVERIFY(window);
    auto *background = _content->findChild<SvgBackground *>(QStringLiteral("background"));
    auto *stage = _content->findChild<QQuickItem *>(QStringLiteral("stage"));
    QVERIFY(background && stage);
    const qreal ratio = window->effectiveDevicePixelRatio();
    QTRY_COMPARE(background->pixelSize(), (QSizeF(300, 450) * ratio).toSize());
    stage->setSize(QSizeF(100, 300));
    QTRY_COMPARE(background->pixelSize(), (QSizeF(150, 450) * ratio).toSize());
    QVERIFY(
        QFile::exists(_rasters.filePath(SvgRasterCache::fileName(twoHalves(), (QSizeF(150, 450) * ratio).toSize()))));
    // Drawn: the frame shows the artwork (its middle band, cropped to the tall area).
    const QImage frame = window->grabWindow();
    QCOMPARE(QColor(frame.pixel(int(75 * frame.width() / 300.0), 200)), QColor(0, 0xFF, 0));
}

QTEST_MAIN(TestPictureCaches)
#include "tst_picturecaches.moc"
