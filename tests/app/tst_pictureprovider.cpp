// The cached pictures as the screens' asynchronous Images get them: asked from Qt Quick's image
// reader thread, scaled or cut to the size asked there, while the UI thread goes on filling the
// cache; and a feed row asking for its photo at the size it shows it, not the photo's own.
#include "ScreenTestKit.h"
#include "appdatas/AppDatas.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "views/renderers/PictureLoader.h"

#include <QAtomicInt>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QThread>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

#include <memory>

// Fills the shared AppDatas::cache directly, or lets a feed row load a photo from the test server,
// then checks the sizes and pixels that come back. One test compares what a QML Image holds with
// the provider's direct answer, and another reads the cache from a second thread during inserts.
// Because the cache outlives each test, it is emptied around every run, and a changed byte bound
// has to be put back.
Q_IMPORT_QML_PLUGIN(KelvaroPlugin)

namespace {

// Serves as a cache key: the picture is inserted under it directly, or left out for the row whose
// cached column is false.
const QString PICTURE_URL = QStringLiteral("http://pictures.test/img/dms/photo.jpg");

// RGB32 is opaque, so a transparent corner in an answer can't come from the source picture. It
// takes 4 bytes a pixel, which makes a 64x64 picture 16384 bytes.
QImage picture(const QSize &size, const QColor &colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

CannedResponse jpegOf(const QSize &size)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture(size, Qt::darkCyan).save(&buffer, "JPEG");
    CannedResponse response = LoopbackHttpServer::xml(bytes);
    response.contentType = "image/jpeg";
    return response;
}

} // namespace

class TestPictureProvider : public ScreenTestKit
{
    Q_OBJECT

private slots:
    void initTestCase() { startUp(); }
    // Runs before every data row too. Emptying the cache last means a row starts without pictures,
    // whatever the steps above put there.
    void init()
    {
        resetKernel();
        shakeHands({QStringLiteral("NEWS"), QStringLiteral("RECEIPTS")});
        AppDatas::cache.clear();
    }
    void cleanup()
    {
        AppDatas::cache.clear();
        settle();
        tearDownKernel();
    }

    void asynchronousImage_data();
    void asynchronousImage();
    void cacheReadWhileFilled();
    void feedRowPhotoAtItsShownSize();
};

void TestPictureProvider::asynchronousImage_data()
{
    QTest::addColumn<bool>("round");
    QTest::addColumn<QSize>("asked");
    QTest::addColumn<bool>("cached");
    // Covering takes the larger of the two ratios: 800x600 asked at 200x100 gives max(0.25, 0.167)
    // = 0.25, hence 200x150.
    QTest::addColumn<QSize>("expected");
    QTest::addColumn<bool>("transparentCorner");

    QTest::newRow("plain, own size") << false << QSize() << true << QSize(800, 600) << false;
    // Covers the box asked for, the Image crops it.
    QTest::newRow("plain, scaled to cover") << false << QSize(200, 100) << true << QSize(200, 150) << false;
    QTest::newRow("round, cut to the side asked") << true << QSize(112, 112) << true << QSize(112, 112) << true;
    // Dropped from the cache since: nothing rather than a broken image.
    QTest::newRow("gone from the cache") << false << QSize(200, 100) << false << QSize(1, 1) << true;
}

void TestPictureProvider::asynchronousImage()
{
    QFETCH(bool, round);
    QFETCH(QSize, asked);
    QFETCH(bool, cached);
    QFETCH(QSize, expected);
    QFETCH(bool, transparentCorner);

    if (cached)
        QVERIFY(AppDatas::cache.insert(PICTURE_URL, picture({800, 600}, Qt::red)));
    QQmlEngine engine;
    PictureLoader::installProvider(&engine);
    QQmlComponent component(&engine);
    // With cache: false Qt Quick doesn't reuse its own pixmap. The "gone" row asks for the same
    // URL and size as the "scaled to cover" row, so it could otherwise be shown that row's 200x150
    // picture.
    component.setData("import QtQuick\nImage { asynchronous: true; cache: false }", QUrl());
    std::unique_ptr<QObject> image(component.create());
    QVERIFY2(image, qPrintable(component.errorString()));
    // An invalid size leaves sourceSize unset, so the picture keeps its own 800x600. It is set
    // before the source so that the load starts with the final size.
    if (asked.isValid())
        image->setProperty("sourceSize", asked);
    image->setProperty("source", PictureLoader::sourceFor(PICTURE_URL, round));
    // Image.Ready (the enum's order: Null, Ready, Loading, Error).
    QTRY_COMPARE(image->property("status").toInt(), 1);
    QCOMPARE(QSize(image->property("implicitWidth").toInt(), image->property("implicitHeight").toInt()), expected);

    // The provider's own answer, for its pixels.
    PictureProvider provider;
    QSize size;
    const QString id = PictureLoader::sourceFor(PICTURE_URL, round).section(QLatin1Char('/'), 3);
    const QImage answer = provider.requestImage(id, &size, asked);
    QCOMPARE(size, expected);
    QCOMPARE(qAlpha(answer.pixel(0, 0)) == 0, transparentCorner);
    if (cached)
        QCOMPARE(qRed(answer.pixel(answer.width() / 2, answer.height() / 2)), 255);
}

// Twelve keys take turns in a cache with room for four, and key i always holds colour i % 6. The
// reader can thus tell a wrong picture from the key alone: key 8 must be blue.
void TestPictureProvider::cacheReadWhileFilled()
{
    // Room for about four pictures: the UI thread's inserts keep evicting what the reader reads.
    AppDatas::cache.setMaxBytes(4 * 64 * 64 * 4);
    const QList<QColor> colours = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::magenta, Qt::cyan};
    QAtomicInt stop(0);
    QAtomicInt seen(0);
    QAtomicInt wrong(0);
    std::unique_ptr<QThread> reader(QThread::create([&] {
        while (!stop.loadAcquire()) {
            for (int i = 0; i < 12; ++i) {
                const QImage found = AppDatas::cache.find(QStringLiteral("http://h/%1.jpg").arg(i));
                // Not inserted yet or already evicted: both are normal here and don't count as
                // wrong.
                if (found.isNull())
                    continue;
                seen.fetchAndAddRelaxed(1);
                if (found.size() != QSize(64, 64) || found.pixelColor(10, 10) != colours.at(i % colours.size()))
                    wrong.fetchAndAddRelaxed(1);
            }
        }
    }));
    reader->start();
    QElapsedTimer clock;
    clock.start();
    int inserted = 0;
    int refused = 0;
    int overBound = 0;
    // Failures are only counted in this loop, since a failing check would return while the reader
    // still uses these locals by reference.
    while (clock.elapsed() < 300) {
        const int i = inserted++ % 12;
        if (!AppDatas::cache.insert(QStringLiteral("http://h/%1.jpg").arg(i),
                                    picture({64, 64}, colours.at(i % colours.size()))))
            ++refused;
        if (AppDatas::cache.totalBytes() > AppDatas::cache.maxBytes())
            ++overBound;
    }
    // The reader stops before anything is checked, so that a failure does not leave it running.
    stop.storeRelease(1);
    QVERIFY(reader->wait(5000));
    // Restored before the comparisons, because a failed one returns at once and would leave the
    // small bound to later tests.
    AppDatas::cache.setMaxBytes(PictureCache::kDefaultMaxBytes);
    QCOMPARE(refused, 0);
    QCOMPARE(overBound, 0);
    // Without a single hit the reader would have compared nothing, and a wrong count of zero would
    // prove nothing.
    QVERIFY(seen.loadRelaxed() > 0);
    QCOMPARE(wrong.loadRelaxed(), 0);
}

void TestPictureProvider::feedRowPhotoAtItsShownSize()
{
    // The path ends in the file name given by the node's thumb element below; the two must stay in
    // step for the row to find its photo.
    _server.answer(QStringLiteral("/img/dms/photo7.jpg"), jpegOf({1600, 1200}));
    const XNodeVoPtr node = ScreenTest::fromXml<XNodeVo>(
        "<Nodes><id>7</id><title>Recette 7</title><content>Texte 7</content>"
        "<created>2014-03-01 10:00:00</created><context_id>12</context_id>"
        "<user><id>3</id><nicename>Membre 3</nicename></user><thumb>photo7.jpg</thumb></Nodes>");
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData("import Kelvaro\nActualityRow { width: 480 }", QUrl());
    std::unique_ptr<QObject> created(
        component.createWithInitialProperties({{QStringLiteral("node"), QVariant::fromValue(node)},
                                               {QStringLiteral("nodeId"), 7.0},
                                               {QStringLiteral("index"), 0}}));
    QVERIFY2(created, qPrintable(component.errorString()));
    auto *photo = created->findChild<QQuickItem *>(QStringLiteral("imagePhoto"));
    QVERIFY(photo);
    // An empty box would be covered by any picture, so the size checks below need a real one.
    QVERIFY(photo->width() > 0 && photo->height() > 0);
    QTRY_COMPARE(photo->property("status").toInt(), 1);
    // The picture the Image holds covers the box shown (the design unit is 1 here), no more.
    const QSize held(photo->property("implicitWidth").toInt(), photo->property("implicitHeight").toInt());
    const QSize shown(qCeil(photo->width()), qCeil(photo->height()));
    QVERIFY2(held.width() >= shown.width() && held.height() >= shown.height(),
             qPrintable(QStringLiteral("%1x%2").arg(held.width()).arg(held.height())));
    // Scaling to cover makes one side fit and lets the other run over, so one match is enough,
    // with a pixel allowed for rounding. For a 120x120 box, 1600x1200 becomes 160x120: the height
    // fits, while the unscaled photo would fail on both sides.
    QVERIFY2(held.width() <= shown.width() + 1 || held.height() <= shown.height() + 1,
             qPrintable(QStringLiteral("%1x%2 for %3x%4")
                            .arg(held.width())
                            .arg(held.height())
                            .arg(shown.width())
                            .arg(shown.height())));
}

QTEST_MAIN(TestPictureProvider)
#include "tst_pictureprovider.moc"
