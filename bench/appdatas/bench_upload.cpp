// Times the photo upload pipeline against ImageMagick on the same 4000 x 3000 JPEG, in the same run:
// like with like, the pipeline's reduced-scale decode against `convert -define jpeg:size=800x600
// -resize 800x600 -quality 80` (ImageMagick's own reduced decode, at the same scale), and the
// pipeline decoding the full picture against `convert -resize 800x600 -quality 80` doing so too.
// Usage: bench_upload [repetitions=7] [convert program]
#include "appdatas/AppDatas.h"
#include "orvane/commun/helpers/XBase64Util.h"
#include "orvane/commun/helpers/XBitmapUtils.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {
// Something like a photo: soft gradients, shapes with blurred-looking edges, fine
// texture and sensor noise, so the JPEG is as heavy to decode as a real one.
QImage drawPhoto(int width, int height)
{
    // RGB32 keeps each pixel as one QRgb, which is what lets the loop at the end cast a scan line
    // to a QRgb pointer.
    QImage photo(width, height, QImage::Format_RGB32);
    QPainter painter(&photo);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor(70, 130, 200));
    sky.setColorAt(0.55, QColor(220, 200, 170));
    sky.setColorAt(1, QColor(60, 80, 40));
    painter.fillRect(photo.rect(), sky);
    // The fixed seed makes repeated runs of one build time the same picture. Shapes and noise draw
    // from this one generator in turn, so adding or removing a draw changes every pixel value that
    // follows it.
    QRandomGenerator random(4242);
    for (int i = 0; i < 120; ++i) {
        const QPointF centre(random.bounded(width), random.bounded(height));
        const double radius = 40 + random.bounded(500);
        QRadialGradient blob(centre, radius);
        const QColor colour(random.bounded(256), random.bounded(256), random.bounded(256), 160);
        blob.setColorAt(0, colour);
        // The outer stop keeps the hue and takes alpha from 160 down to 0, so the shape fades out
        // towards the gradient's radius.
        blob.setColorAt(1, QColor(colour.red(), colour.green(), colour.blue(), 0));
        painter.setBrush(blob);
        painter.setPen(Qt::NoPen);
        // The vertical radius is 0.5 to just under 1.5 times the horizontal one. A flattened
        // ellipse cuts the round gradient before it reaches alpha 0 and so keeps a visible edge
        // above and below.
        painter.drawEllipse(centre, radius, radius * (0.5 + random.bounded(1.0)));
    }
    // Painting has to be over before the pixels are written directly through scanLine.
    painter.end();
    for (int y = 0; y < height; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(photo.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int texture = int(12 * std::sin(x * 0.07 + y * 0.013) * std::cos(y * 0.05));
            // Sensor noise of -12 to 12 plus texture of the same span gives -24 to 24, added alike
            // to the three channels, so brightness changes more than hue. The clamp below is
            // needed because qRgb keeps just the low eight bits: 250 + 20 would wrap to 14.
            const int noise = int(random.bounded(25)) - 12 + texture;
            const QRgb p = line[x];
            line[x] = qRgb(std::clamp(qRed(p) + noise, 0, 255), std::clamp(qGreen(p) + noise, 0, 255),
                           std::clamp(qBlue(p) + noise, 0, 255));
        }
    }
    return photo;
}

// Takes a copy because it sorts. An even count averages the middle pair: 10, 20, 30, 50 gives 25.
// The list must not be empty; main ensures that by running at least one counted round.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// What a photo picker hands over, brought to upload size and encoded as the form value.
QString uploadPipeline(const QString &path, QSize *uploadSize, bool reducedDecode = true, QSize *decodedSize = nullptr)
{
    // The two modes part here alone: resizing and encoding below are shared, so their timings
    // differ by the decode and by how many pixels it leaves to resize.
    const QImage picked = reducedDecode ? XBitmapUtils::readPicture(path, AppDatas::UPLOAD_LIMIT) : QImage(path);
    if (decodedSize)
        *decodedSize = picked.size();
    // The size was noted before this step on purpose: main compares the decode scale, which the
    // resized picture no longer shows.
    const QImage upload = AppDatas::resizeImage(picked);
    *uploadSize = upload.size();
    return XBitmapUtils::pictureToJPGBytes(upload, 80);
}

// Runs `convert` with `arguments`; its wall time in ms, or -1 (said on stderr) when it failed.
double timeConvert(const QString &convert, const QStringList &arguments, QByteArray *output = nullptr)
{
    // Started before the process is, so the figure includes launching and ending the program; main
    // measures that part separately with a trivial picture.
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(convert, arguments);
    // Gives up after two minutes. A program that cannot be started also lands here, as
    // waitForFinished then returns false.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s %s failed: %s\n", qPrintable(convert), qPrintable(arguments.join(u' ')),
                     process.readAllStandardError().constData());
        return -1;
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    // Read after the time was taken, so collecting the output is not charged to the program.
    if (output)
        *output = process.readAllStandardOutput();
    return ms;
}
} // namespace

// Exits with 0 when output sizes and decode scales agree, 1 when the photo could not be written or
// a convert run failed, and 2 on a mismatch. The timings have no influence on the exit code.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that is no number reads as 0 and is raised to 1, so the medians have a value to work
    // on.
    const int repetitions = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    QString convert = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("/usr/bin/convert");
    // Falls back to a search of PATH when the usual place is empty; a program named on the command
    // line is used as given.
    if (argc <= 2 && !QFileInfo::exists(convert))
        convert = QStringLiteral("convert");

    // Removes the folder and the pictures in it when main returns, so it has to outlive each use
    // of the paths below.
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("photo.jpg"));
    const QString converted = dir.filePath(QStringLiteral("convert.jpg"));
    const QString convertedReduced = dir.filePath(QStringLiteral("convert-reduced.jpg"));
    if (!drawPhoto(4000, 3000).save(source, "JPEG", 92)) {
        std::fprintf(stderr, "could not write the test photo\n");
        return 1;
    }
    std::printf("source: 4000x3000 JPEG q92, %lld bytes\n", static_cast<long long>(QFileInfo(source).size()));
    const QStringList convertArguments{source, QStringLiteral("-resize"), QStringLiteral("800x600"),
                                       QStringLiteral("-quality"), QStringLiteral("80"), converted};
    // The size hint goes before the file it applies to: libjpeg then decodes at the smallest of
    // 1/2, 1/4 and 1/8 that still covers 800x600, as the pipeline's reader does.
    const QStringList reducedHint{QStringLiteral("-define"), QStringLiteral("jpeg:size=800x600")};
    // Writes to its own file, so that the sizes of both ImageMagick results can be checked after
    // the loop. For this source, 1/4 gives 1000x750, which covers 800x600, while 1/8 gives 500x375
    // and is too small.
    const QStringList reducedArguments = reducedHint
        + QStringList{source, QStringLiteral("-resize"), QStringLiteral("800x600"), QStringLiteral("-quality"),
                      QStringLiteral("80"), convertedReduced};
    std::printf("baselines: %s %s\n           %s %s\n", qPrintable(convert), qPrintable(reducedArguments.join(u' ')),
                qPrintable(convert), qPrintable(convertArguments.join(u' ')));

    std::vector<double> ours;
    std::vector<double> theirs;
    std::vector<double> theirsReduced;
    std::vector<double> fullDecode;
    std::vector<double> theirStart;
    QSize ourSize;
    QSize ourDecoded;
    qsizetype base64Length = 0;
    QElapsedTimer timer;
    // Interleaved so that a busy moment of the shared machine hits every side alike.
    for (int i = 0; i < repetitions + 1; ++i) {
        timer.start();
        const QString base64 = uploadPipeline(source, &ourSize, true, &ourDecoded);
        const double ms = timer.nsecsElapsed() / 1e6;
        base64Length = base64.size();

        QSize fullSize;
        timer.start();
        // The text is dropped: this call is made for its duration.
        uploadPipeline(source, &fullSize, false);
        const double fullMs = timer.nsecsElapsed() / 1e6;

        const double reducedMs = timeConvert(convert, reducedArguments);
        const double imageMagickMs = timeConvert(convert, convertArguments);
        // What ImageMagick's figures include besides the picture: its process started and ended.
        const double startMs = timeConvert(convert, {QStringLiteral("-size"), QStringLiteral("1x1"),
                                                     QStringLiteral("xc:white"), QStringLiteral("null:")});
        // One failed run ends the benchmark, so -1 never enters a median.
        if (reducedMs < 0 || imageMagickMs < 0 || startMs < 0)
            return 1;
        // Round 0 is run in full and then dropped, hence the extra turn of the loop: 7 repetitions
        // make 8 rounds and 7 values.
        if (i == 0)
            continue; // warm-up: file cache, plugin loading
        ours.push_back(ms);
        fullDecode.push_back(fullMs);
        theirsReduced.push_back(reducedMs);
        theirs.push_back(imageMagickMs);
        theirStart.push_back(startMs);
    }

    // The upload really is a JPEG of that size, and both reduced decodes are at the same scale.
    const QImage decoded = QImage::fromData(XBase64Util::decodeToByteArray(uploadPipeline(source, &ourSize)), "JPEG");
    // Both files are those left by the last round, each round having overwritten the one before.
    const QSize theirSize = QImageReader(converted).size();
    const QSize theirReducedSize = QImageReader(convertedReduced).size();
    QByteArray decodedByThem;
    // Asks for the picture's size after the hinted read and without a resize, which is the scale
    // ImageMagick decoded at. The time returned serves just to detect failure.
    if (timeConvert(convert, reducedHint + QStringList{source, QStringLiteral("-format"), QStringLiteral("%wx%h"),
                                                        QStringLiteral("info:")},
                    &decodedByThem) < 0)
        return 1;
    const QString ourDecodedText = QStringLiteral("%1x%2").arg(ourDecoded.width()).arg(ourDecoded.height());
    const bool sameScale = decodedByThem.trimmed() == ourDecodedText.toLatin1();

    const double oursMedian = median(ours);
    const double theirsMedian = median(theirs);
    const double reducedMedian = median(theirsReduced);
    const double fullMedian = median(fullDecode);
    std::printf("repetitions: %d each (after one warm-up)\n", repetitions);
    std::printf("reduced decode (kelvaro %s, imagemagick with jpeg:size %s: %s):\n", qPrintable(ourDecodedText),
                decodedByThem.trimmed().constData(), sameScale ? "same scale" : "DIFFERENT SCALE");
    std::printf("  kelvaro pipeline (decode at reduced scale, resize, JPEG 80, Base64):      median %6.1f ms, min %6.1f ms\n",
                oursMedian, *std::min_element(ours.begin(), ours.end()));
    std::printf("  imagemagick convert -define jpeg:size=800x600 -resize 800x600 -quality 80: median %6.1f ms, min %6.1f ms\n",
                reducedMedian, *std::min_element(theirsReduced.begin(), theirsReduced.end()));
    // Their time over ours, so a figure above 1 favours the pipeline: 90 ms against 30 ms prints
    // 3.00x.
    std::printf("  ratio imagemagick / kelvaro, both decoding at reduced scale: %.2fx\n", reducedMedian / oursMedian);
    std::printf("full-size decode (4000x3000):\n");
    std::printf("  kelvaro pipeline with a full-size decode:                                  median %6.1f ms, min %6.1f ms\n",
                fullMedian, *std::min_element(fullDecode.begin(), fullDecode.end()));
    std::printf("  imagemagick convert -resize 800x600 -quality 80:                           median %6.1f ms, min %6.1f ms\n",
                theirsMedian, *std::min_element(theirs.begin(), theirs.end()));
    std::printf("  ratio imagemagick / kelvaro, both decoding the full picture: %.2fx\n", theirsMedian / fullMedian);
    // Each side is compared with itself here. ImageMagick's process start sits in both of its
    // medians, which pulls its gain towards 1.
    std::printf("what the reduced decode gives each: kelvaro %.2fx faster than its full decode, imagemagick %.2fx\n",
                fullMedian / oursMedian, theirsMedian / reducedMedian);
    std::printf("ratio imagemagick full decode / kelvaro reduced decode (what this benchmark printed alone before): %.2fx\n",
                theirsMedian / oursMedian);
    // The pipeline's reported size is held against both ImageMagick files, and the picture decoded
    // back from the Base64 text must agree too.
    const bool sizesMatch = ourSize == theirSize && ourSize == theirReducedSize && decoded.size() == theirSize;
    std::printf("output pixels: kelvaro %dx%d (decoded from the Base64: %dx%d), imagemagick %dx%d, with jpeg:size %dx%d: %s\n",
                ourSize.width(), ourSize.height(), decoded.width(), decoded.height(), theirSize.width(),
                theirSize.height(), theirReducedSize.width(), theirReducedSize.height(), sizesMatch ? "match" : "MISMATCH");
    // Printed for the reader to weigh; it is not subtracted from the ratios above.
    std::printf("imagemagick's process alone (convert -size 1x1 xc:white null:), counted in both its figures: median %.1f ms\n",
                median(theirStart));
    std::printf("base64 text: %lld characters\n", static_cast<long long>(base64Length));
    return sizesMatch && sameScale ? 0 : 2;
}
