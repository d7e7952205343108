// Times the photo upload pipeline against ImageMagick's
// `convert -resize 800x600 -quality 80` on the same 4000 x 3000 JPEG, in the same run.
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
    // The photo is built in two steps: the painter lays a vertical gradient and 120 translucent
    // ellipses, then a second pass adds grain straight to the pixels. Format_RGB32 keeps one
    // 32-bit QRgb per pixel, which the scan line cast below relies on.
    QImage photo(width, height, QImage::Format_RGB32);
    QPainter painter(&photo);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor(70, 130, 200));
    sky.setColorAt(0.55, QColor(220, 200, 170));
    sky.setColorAt(1, QColor(60, 80, 40));
    painter.fillRect(photo.rect(), sky);
    // The seed is fixed, so repeated runs of the same build draw the same shapes and noise and
    // time the same photo.
    QRandomGenerator random(4242);
    for (int i = 0; i < 120; ++i) {
        const QPointF centre(random.bounded(width), random.bounded(height));
        const double radius = 40 + random.bounded(500);
        QRadialGradient blob(centre, radius);
        const QColor colour(random.bounded(256), random.bounded(256), random.bounded(256), 160);
        blob.setColorAt(0, colour);
        // The outer stop keeps the blob's colour and drops only its alpha, so the colour thins out
        // towards the radius instead of darkening. The ellipse is usually flatter than this
        // circular gradient: at half height its top is cut where the alpha is still about 80,
        // which leaves a visible edge there.
        blob.setColorAt(1, QColor(colour.red(), colour.green(), colour.blue(), 0));
        painter.setBrush(blob);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(centre, radius, radius * (0.5 + random.bounded(1.0)));
    }
    // Painting has to end before the loop below writes to the image's memory directly.
    painter.end();
    for (int y = 0; y < height; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(photo.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int texture = int(12 * std::sin(x * 0.07 + y * 0.013) * std::cos(y * 0.05));
            // The random part runs from -12 to 12 and the texture adds at most 12 either way, so a
            // pixel moves by no more than 24. One offset serves all three channels, which changes
            // brightness rather than hue.
            const int noise = int(random.bounded(25)) - 12 + texture;
            const QRgb p = line[x];
            // qRgb keeps only the low eight bits of each channel, so without the clamp a bright
            // 250 + 10 would wrap round to 4.
            line[x] = qRgb(std::clamp(qRed(p) + noise, 0, 255), std::clamp(qGreen(p) + noise, 0, 255),
                           std::clamp(qBlue(p) + noise, 0, 255));
        }
    }
    return photo;
}

// Takes its own copy, so sorting leaves the caller's rounds in order. The list must not be empty;
// an even count averages the two middle values, for example indexes 1 and 2 of four.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// What a photo picker hands over, brought to upload size and encoded as the form value.
QString uploadPipeline(const QString &path, QSize *uploadSize, bool reducedDecode = true)
{
    // Both branches go through the same resize and encoding below; only the decoding differs,
    // which is what the reference figure in main isolates.
    const QImage picked = reducedDecode ? XBitmapUtils::readPicture(path, AppDatas::UPLOAD_LIMIT) : QImage(path);
    const QImage upload = AppDatas::resizeImage(picked);
    *uploadSize = upload.size();
    return XBitmapUtils::pictureToJPGBytes(upload, 80);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number reads as 0 and is raised to 1, so the medians and minima below
    // have at least one value.
    const int repetitions = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    // A program given on the command line is used as it stands. Only the default falls back to the
    // bare name, which QProcess then looks up in the PATH.
    QString convert = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("/usr/bin/convert");
    if (argc <= 2 && !QFileInfo::exists(convert))
        convert = QStringLiteral("convert");

    // The directory and both JPEGs in it are removed when main returns, early returns included.
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("photo.jpg"));
    const QString converted = dir.filePath(QStringLiteral("convert.jpg"));
    if (!drawPhoto(4000, 3000).save(source, "JPEG", 92)) {
        std::fprintf(stderr, "could not write the test photo\n");
        return 1;
    }
    std::printf("source: 4000x3000 JPEG q92, %lld bytes\n", static_cast<long long>(QFileInfo(source).size()));
    // 4000 x 3000 has the same 4:3 shape as the 800x600 box, so fitting inside it is an exact
    // fifth on both sides.
    const QStringList convertArguments{source, QStringLiteral("-resize"), QStringLiteral("800x600"),
                                       QStringLiteral("-quality"), QStringLiteral("80"), converted};
    std::printf("baseline: %s %s\n", qPrintable(convert), qPrintable(convertArguments.join(u' ')));

    std::vector<double> ours;
    std::vector<double> theirs;
    std::vector<double> fullDecode;
    QSize ourSize;
    qsizetype base64Length = 0;
    QElapsedTimer timer;
    // Interleaved so that a busy moment of the shared machine hits both sides alike.
    for (int i = 0; i < repetitions + 1; ++i) {
        timer.start();
        const QString base64 = uploadPipeline(source, &ourSize);
        const double ms = timer.nsecsElapsed() / 1e6;
        base64Length = base64.size();

        // A size of its own keeps the reference pass from overwriting ourSize, which the final
        // check compares.
        QSize fullSize;
        timer.start();
        uploadPipeline(source, &fullSize, false);
        const double fullMs = timer.nsecsElapsed() / 1e6;

        // This time includes starting the process and writing the output file, as a caller of the
        // program would pay for them.
        timer.start();
        QProcess process;
        process.start(convert, convertArguments);
        // The wait fails both when the program never started and when it still runs after two
        // minutes. A crash is tested apart from the exit code, which means nothing in that case.
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            std::fprintf(stderr, "%s failed: %s\n", qPrintable(convert), process.readAllStandardError().constData());
            return 1;
        }
        const double imageMagickMs = timer.nsecsElapsed() / 1e6;
        // Round 0 runs all three passes but stores nothing, hence the extra round in the loop: 7
        // repetitions make 8 rounds and 7 values in each list.
        if (i == 0)
            continue; // warm-up: file cache, plugin loading
        ours.push_back(ms);
        fullDecode.push_back(fullMs);
        theirs.push_back(imageMagickMs);
    }

    // The upload really is a JPEG of that size.
    const QImage decoded = QImage::fromData(XBase64Util::decodeToByteArray(uploadPipeline(source, &ourSize)), "JPEG");
    // Reads the dimensions from the file left by the last round, without decoding its pixels.
    const QSize theirSize = QImageReader(converted).size();

    const double oursMedian = median(ours);
    const double theirsMedian = median(theirs);
    std::printf("repetitions: %d each (after one warm-up)\n", repetitions);
    std::printf("kelvaro pipeline (decode at reduced scale, resize, JPEG 80, Base64): median %.1f ms, min %.1f ms\n",
                oursMedian, *std::min_element(ours.begin(), ours.end()));
    std::printf("imagemagick convert -resize 800x600 -quality 80:                     median %.1f ms, min %.1f ms\n",
                theirsMedian, *std::min_element(theirs.begin(), theirs.end()));
    std::printf("for reference, the same with a full-size decode:                    median %.1f ms (%.2fx faster than imagemagick)\n",
                median(fullDecode), theirsMedian / median(fullDecode));
    // Above 1 the pipeline is the faster one: 200 ms against 100 ms prints 2.00x.
    std::printf("ratio imagemagick / kelvaro: %.2fx\n", theirsMedian / oursMedian);
    std::printf("output pixels: kelvaro %dx%d (decoded from the Base64: %dx%d), imagemagick %dx%d: %s\n",
                ourSize.width(), ourSize.height(), decoded.width(), decoded.height(), theirSize.width(),
                theirSize.height(), ourSize == theirSize && decoded.size() == theirSize ? "match" : "MISMATCH");
    std::printf("base64 text: %lld characters\n", static_cast<long long>(base64Length));
    // Speed never changes the exit code: 0 means the three sizes agree, 2 that they differ, and 1
    // is kept for the failures above.
    return ourSize == theirSize && decoded.size() == theirSize ? 0 : 2;
}
