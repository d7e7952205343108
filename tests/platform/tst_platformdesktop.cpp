// The desktop implementations: honest availability, and a failure for every answer a caller
// waits for, never silence.
#include "platform/desktop/DesktopAdService.h"
#include "platform/desktop/DesktopAnalyticsService.h"
#include "platform/desktop/DesktopBrowserService.h"
#include "platform/desktop/DesktopCameraPicker.h"
#include "platform/desktop/DesktopGalleryPicker.h"
#include "platform/desktop/DesktopSocialService.h"

#include <QDesktopServices>
#include <QPointer>
#include <QFile>
#include <QCameraDevice>
#include <QMediaDevices>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/stat.h>

// Stands in for the desktop's URL handlers, so that no real browser starts.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Holds each address in the order it was asked for; a test compares the whole list, so an
    // extra or repeated opening shows up too.
    QList<QUrl> urls;
public slots:
    // QDesktopServices finds this slot through the method name "open" given to setUrlHandler, so
    // the name and the single QUrl parameter must stay as they are.
    void open(const QUrl &url) { urls.append(url); }
};

// Stands in for the UI's file dialog.
class ChooserStub : public QObject
{
    Q_OBJECT
public:
    // The stub only counts its openings and never answers. Each test therefore decides itself when
    // a pick ends, by calling answerFile or cancelFile on the picker or by deleting the chooser.
    int opened = 0;
public slots:
    void open() { ++opened; }
};

// Qt Test runs the private slots as test cases and calls a slot ending in _data first to fill the
// table for its namesake. Services and spies are local to each case; only the temporary folder is
// shared.
class TestDesktopServices : public QObject
{
    Q_OBJECT

private slots:
    void socialIsUnavailableAndAnswersFailures();
    void adsAndAnalyticsAreUnavailable();
    void cameraAvailabilityFollowsVideoInputs();
    void galleryWithoutDialogFailsAtOnce();
    void galleryAnswersTheChosenFile_data();
    void galleryAnswersTheChosenFile();
    void galleryNewPickSupersedesOpenDialog();
    void galleryReadsOffTheGuiThread();
    void galleryNewPickSupersedesTheReading();
    void galleryFiltersPhotos();
    void galleryChooserGoneFailsTheOpenPick();
    void browserOpensOnlyWebLinks_data();
    void browserOpensOnlyWebLinks();

private:
    // Holds the files that galleryAnswersTheChosenFile_data writes, and goes with the test object.
    // The tests with a held decoder only borrow paths in it: any.jpg and slow.jpg are never
    // created, because that decoder ignores its path.
    QTemporaryDir m_dir;
};

// All requests are made before the event loop runs again, so the first count shows that no answer
// is given inside a call. The loop then delivers one failure for each.
void TestDesktopServices::socialIsUnavailableAndAnswersFailures()
{
    DesktopSocialService social;
    QVERIFY(!social.isAvailable());
    QVERIFY(!social.supportsFacebook());

    QSignalSpy signedIn(&social, &SocialService::signedIn);
    QSignalSpy failed(&social, &SocialService::signInFailed);
    QSignalSpy profile(&social, &SocialService::ownProfileReady);
    QSignalSpy dialogs(&social, &SocialService::dialogFinished);

    social.initialize(QStringLiteral("123"));
    social.authenticate({QStringLiteral("email")});
    social.requestOwnProfile();
    social.showInviteDialog(QStringLiteral("Essayez cette application!"), QStringLiteral("Kelvaro"));
    social.showFeedDialog({});
    // Never inside the call.
    QCOMPARE(failed.count() + profile.count() + dialogs.count(), 0);

    // This runs the event loop until both dialog answers are in. The checks after it do not wait,
    // so the sign-in and profile answers, asked for earlier, must have come by then as well.
    QTRY_COMPARE(dialogs.count(), 2);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(profile.count(), 1);
    QCOMPARE(profile.first().at(0).toBool(), false);
    QVERIFY(profile.first().at(1).toMap().isEmpty());
    QCOMPARE(dialogs.at(0).at(0).value<SocialService::Dialog>(), SocialService::Dialog::Invite);
    QCOMPARE(dialogs.at(1).at(0).value<SocialService::Dialog>(), SocialService::Dialog::Feed);
    for (const auto &answer : std::as_const(dialogs))
        QCOMPARE(answer.at(1).value<SocialService::DialogResult>(), SocialService::DialogResult::Failed);
    QCOMPARE(signedIn.count(), 0);
    QVERIFY(!social.isAuthenticated());
}

void TestDesktopServices::adsAndAnalyticsAreUnavailable()
{
    DesktopAdService ads;
    QVERIFY(!ads.isAvailable());
    QSignalSpy received(&ads, &AdService::adReceived);
    QSignalSpy notReceived(&ads, &AdService::adNotReceived);
    ads.initialize(QStringLiteral("a"), QStringLiteral("i"));
    ads.showAd(AdService::AdType::SmartBanner, Qt::AlignHCenter | Qt::AlignBottom);
    // wait() only sees a signal emitted while it waits. It would run into its timeout if showAd
    // answered inside the call, so this checks the deferred answer as well as the failure.
    QVERIFY(notReceived.wait());
    QCOMPARE(received.count(), 0);

    DesktopAnalyticsService analytics;
    QVERIFY(!analytics.isAvailable());
    analytics.startTracker(QStringLiteral("UA-1"));
    // Starting a tracker is accepted without effect: the service goes on reporting that it has
    // none.
    QVERIFY(!analytics.hasTracker());
}

void TestDesktopServices::cameraAvailabilityFollowsVideoInputs()
{
    DesktopCameraPicker camera;
    const bool hasCamera = !QMediaDevices::videoInputs().isEmpty();
    // The expected value comes from the machine's own list of video inputs, so the check holds
    // with and without a camera.
    QCOMPARE(camera.isAvailable(), hasCamera);
    if (hasCamera)
        QSKIP("this machine has a camera; a pick would take a real photo");

    PhotoPickReply *reply = camera.pick();
    // The spy can only be attached once pick() has returned the reply. A failure emitted within
    // pick() would be missed, which is why the picker has to answer later.
    QSignalSpy finished(reply, &PhotoPickReply::finished);
    QVERIFY(finished.wait(1000));
    QCOMPARE(finished.first().at(0).toBool(), false);
    QVERIFY(finished.first().at(1).value<QImage>().isNull());
}

void TestDesktopServices::galleryWithoutDialogFailsAtOnce()
{
    DesktopGalleryPicker gallery;
    QVERIFY(!gallery.isAvailable());
    PhotoPickReply *reply = gallery.pick();
    QSignalSpy finished(reply, &PhotoPickReply::finished);
    QVERIFY(finished.wait(1000));
    QCOMPARE(finished.first().at(0).toBool(), false);
    // The failed pick must leave no waiting state behind, or the picker would go on expecting a
    // file that no dialog can give.
    QVERIFY(!gallery.isWaitingForFile());
}

namespace {
// A PNG whose header claims that size and which holds no pixels at all: what a reader that
// decodes before it looks would choke on.
QByteArray pngHeaderOnly(quint32 width, quint32 height)
{
    // The CRC-32 that PNG puts after every chunk, worked out bit by bit: start with all ones, take
    // in each byte, invert at the end. It has to be right, so that the file is turned down for its
    // size and not for a damaged header.
    const auto crc32 = [](const QByteArray &bytes) {
        quint32 crc = 0xFFFFFFFFu;
        for (const char c : bytes) {
            crc ^= quint8(c);
            // 0u - (crc & 1u) is all ones when the lowest bit is set and zero otherwise, so the
            // polynomial is mixed in only for a set bit, without a branch.
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    // PNG numbers are big-endian: 20000 is 0x4E20 and becomes the bytes 00 00 4E 20.
    const auto be = [](quint32 v) -> QByteArray {
        const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(bytes, 4);
    };
    // The length counts the data alone, while the checksum covers type and data. An empty IEND
    // chunk thus has length 0 and still takes 12 bytes.
    const auto chunk = [&](const QByteArray &type, const QByteArray &data) -> QByteArray {
        return be(quint32(data.size())) + type + data + be(crc32(type + data));
    };
    // The length 5 is given explicitly because the literal holds zero bytes, at which a plain C
    // string would end. Two numbers of 4 bytes and these 5 make the 13 bytes an IHDR chunk must
    // have.
    const QByteArray header = be(width) + be(height) + QByteArray("\x08\x02\x00\x00\x00", 5);
    // Signature, header and end come to 8 + 25 + 12 = 45 bytes, whatever size the header claims.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IEND", QByteArray());
}
} // namespace

void TestDesktopServices::galleryAnswersTheChosenFile_data()
{
    QVERIFY(m_dir.isValid());
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString png = m_dir.filePath(QStringLiteral("photo.png"));
    QVERIFY(picture.save(png));
    // At 4000 x 3000 this is well above the size expected back. The answer of 1600 x 1200 keeps
    // the 4:3 shape, at two fifths of each side.
    QImage photo(4000, 3000, QImage::Format_RGB32);
    photo.fill(Qt::red);
    const QString jpeg = m_dir.filePath(QStringLiteral("large.jpg"));
    QVERIFY(photo.save(jpeg, "JPEG", 90));
    // The name says PNG and the content does not, so the row passes only if the content decides.
    const QString text = m_dir.filePath(QStringLiteral("notes.png"));
    QFile notes(text);
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("not a picture");
    notes.close();
    const QString huge = m_dir.filePath(QStringLiteral("huge.png"));
    QFile hugeFile(huge);
    QVERIFY(hugeFile.open(QIODevice::WriteOnly));
    // Decoded at 4 bytes a pixel, 20000 x 20000 would take 1.6 GB, so the reader has to refuse on
    // the header's word.
    hugeFile.write(pngHeaderOnly(20000, 20000));
    hugeFile.close();

    QTest::addColumn<QUrl>("file");
    QTest::addColumn<bool>("success");
    // Tells a local file that was chosen but could not be read from a pick that ended without any
    // reading: a cancel and a remote address both fail with this false.
    QTest::addColumn<bool>("unreadable");
    QTest::addColumn<QSize>("size");
    QTest::newRow("picture") << QUrl::fromLocalFile(png) << true << false << QSize(40, 30);
    // Decoded straight to twice the upload size, never whole.
    QTest::newRow("large photo") << QUrl::fromLocalFile(jpeg) << true << false << QSize(1600, 1200);
    // An empty URL given to answerFile counts as a cancel.
    QTest::newRow("cancelled") << QUrl() << false << false << QSize();
    QTest::newRow("not a picture") << QUrl::fromLocalFile(text) << false << true << QSize();
    QTest::newRow("20000 x 20000") << QUrl::fromLocalFile(huge) << false << true << QSize();
    QTest::newRow("missing file") << QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("gone.jpg"))) << false << true
                                  << QSize();
    QTest::newRow("remote") << QUrl(QStringLiteral("https://example.org/photo.png")) << false << false << QSize();
    // Opening a pipe waits for a writer that never comes: refused without being opened.
    const QString pipe = m_dir.filePath(QStringLiteral("pipe.jpg"));
    QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
    QTest::newRow("a pipe named like a photo") << QUrl::fromLocalFile(pipe) << false << true << QSize();
}

void TestDesktopServices::galleryAnswersTheChosenFile()
{
    QFETCH(QUrl, file);
    QFETCH(bool, success);
    QFETCH(bool, unreadable);
    QFETCH(QSize, size);

    DesktopGalleryPicker gallery;
    ChooserStub dialog;
    gallery.setFileChooser(&dialog);
    QVERIFY(gallery.isAvailable());

    PhotoPickReply *reply = gallery.pick();
    QSignalSpy finished(reply, &PhotoPickReply::finished);
    QCOMPARE(dialog.opened, 1);
    QVERIFY(gallery.isWaitingForFile());

    // This spy must exist before answerFile: decodingStarted is emitted inside that call, and its
    // count is checked before the event loop runs.
    QSignalSpy decoding(reply, &PhotoPickReply::decodingStarted);
    gallery.answerFile(file);
    // Only a local file is read; a cancel or a remote address ends the pick straight away.
    QCOMPARE(decoding.count(), file.isLocalFile() ? 1 : 0);
    // Even a cancel ends through the event loop. If finished were emitted inside answerFile, this
    // wait would see nothing new and fail.
    QVERIFY(finished.wait(5000));
    QVERIFY(!reply->isDecoding());
    QCOMPARE(finished.first().at(0).toBool(), success);
    QCOMPARE(reply->unreadable(), unreadable);
    const QImage picture = finished.first().at(1).value<QImage>();
    QCOMPARE(picture.isNull(), !success);
    if (success) {
        QCOMPARE(picture.size(), size);
        // JPEG does not keep colours exactly, so a strong red is enough here; asking for the full
        // 255 could fail on the large photo.
        QCOMPARE(picture.pixelColor(5, 5).red() > 200, true);
    }
    QVERIFY(!gallery.isWaitingForFile());
}

void TestDesktopServices::galleryNewPickSupersedesOpenDialog()
{
    DesktopGalleryPicker gallery;
    ChooserStub dialog;
    gallery.setFileChooser(&dialog);

    // The second pick() ends the first reply, but its finished signal comes later through the
    // event loop, so the wait below can still catch it.
    QSignalSpy first(gallery.pick(), &PhotoPickReply::finished);
    QSignalSpy second(gallery.pick(), &PhotoPickReply::finished);
    QCOMPARE(dialog.opened, 2);
    QVERIFY(first.wait(1000));
    QCOMPARE(first.first().at(0).toBool(), false);
    QCOMPARE(second.count(), 0);

    gallery.cancelFile();
    QVERIFY(second.wait(1000));
    QCOMPARE(second.first().at(0).toBool(), false);
    // The cancel belongs to the second pick alone; the first reply, already ended, must not report
    // again.
    QCOMPARE(first.count(), 1);
}

namespace {
// A decoder that stands still until the test lets it go, and notes the thread it ran on.
struct HeldDecoder
{
    // The decoder takes one permit for each picture, so a test lets exactly one reading go on with
    // each release().
    QSemaphore go;
    QSemaphore started;
    // Written before started is released and read by the test after it has acquired started, so
    // the semaphore orders the two threads' accesses.
    QThread *thread = nullptr;
    ~HeldDecoder() { go.release(8); } // never leaves a worker waiting behind a failed check

    DesktopGalleryPicker::Decoder decoder()
    {
        return [this](const QString &) {
            thread = QThread::currentThread();
            started.release();
            // Gives up after 30 seconds and returns the picture all the same, so a permit that
            // never comes delays a worker but cannot block it for good.
            go.tryAcquire(1, 30000);
            QImage picture(30, 20, QImage::Format_RGB32);
            picture.fill(Qt::blue);
            return picture;
        };
    }
};
} // namespace

void TestDesktopServices::galleryReadsOffTheGuiThread()
{
    HeldDecoder held;
    DesktopGalleryPicker gallery;
    gallery.setDecoder(held.decoder());
    ChooserStub dialog;
    gallery.setFileChooser(&dialog);

    PhotoPickReply *reply = gallery.pick();
    QSignalSpy decoding(reply, &PhotoPickReply::decodingStarted);
    QSignalSpy finished(reply, &PhotoPickReply::finished);
    gallery.answerFile(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("any.jpg"))));
    // The dialog's answer has returned while the picture is still being read: the GUI thread is
    // free, and the screen hears that the photo is on its way.
    QVERIFY(held.started.tryAcquire(1, 5000));
    QCOMPARE(decoding.count(), 1);
    QVERIFY(reply->isDecoding());
    QVERIFY(gallery.isDecoding());
    // Gives a finished signal that is already queued its chance to arrive; the count stays 0
    // because the decoder is still held.
    QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 0);

    held.go.release();
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.first().at(0).toBool(), true);
    QCOMPARE(finished.first().at(1).value<QImage>().size(), QSize(30, 20));
    QVERIFY(held.thread && held.thread != QThread::currentThread());
    QVERIFY(!gallery.isDecoding());
}

void TestDesktopServices::galleryNewPickSupersedesTheReading()
{
    HeldDecoder held;
    DesktopGalleryPicker gallery;
    gallery.setDecoder(held.decoder());
    ChooserStub dialog;
    gallery.setFileChooser(&dialog);

    // The picker disposes of replies itself, so the test watches the older one through a QPointer,
    // which turns null when it is deleted.
    QPointer<PhotoPickReply> older = gallery.pick();
    QSignalSpy first(older.data(), &PhotoPickReply::finished);
    gallery.answerFile(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("slow.jpg"))));
    QVERIFY(held.started.tryAcquire(1, 5000));

    // The member opens the gallery again before the first photo is read: only the newest choice
    // may reach the screen, so the older one ends without a picture, and stays ended.
    QSignalSpy second(gallery.pick(), &PhotoPickReply::finished);
    QCOMPARE(dialog.opened, 2);
    QVERIFY(first.wait(1000));
    QCOMPARE(first.first().at(0).toBool(), false);
    // The older pick has already failed when its decoder is let go, so its picture arrives too
    // late. It must be dropped without a second finished signal and without ending the newer pick.
    held.go.release();
    QTRY_VERIFY(older.isNull());
    QTest::qWait(50);
    QCOMPARE(first.count(), 1);
    QCOMPARE(second.count(), 0);
    QVERIFY(gallery.isWaitingForFile());
}

void TestDesktopServices::galleryFiltersPhotos()
{
    // Both cases are listed because a dialog may match names case-sensitively, and cameras often
    // write names such as IMG.JPG.
    const QStringList globs = DesktopGalleryPicker::pictureGlobs();
    // The photos every desktop reads, in both cases; nothing that is no photo.
    for (const char *glob : {"*.jpg", "*.JPG", "*.jpeg", "*.JPEG", "*.png", "*.PNG"})
        QVERIFY2(globs.contains(QString::fromLatin1(glob)), glob);
    for (const char *glob : {"*.ico", "*.cur", "*.svg", "*.xpm", "*.txt"})
        QVERIFY2(!globs.contains(QString::fromLatin1(glob)), glob);
}

void TestDesktopServices::galleryChooserGoneFailsTheOpenPick()
{
    DesktopGalleryPicker gallery;
    auto *dialog = new ChooserStub;
    gallery.setFileChooser(dialog);
    QSignalSpy availability(&gallery, &PlatformService::availableChanged);
    QSignalSpy finished(gallery.pick(), &PhotoPickReply::finished);
    // Deleting the chooser must reach the picker at once: availability is checked without running
    // the event loop. The spy was made after setFileChooser, so the one change it counts is this
    // loss.
    delete dialog;
    QVERIFY(!gallery.isAvailable());
    QCOMPARE(availability.count(), 1);
    QVERIFY(finished.wait(1000));
    QCOMPARE(finished.first().at(0).toBool(), false);

    // A chooser without open() cannot show anything: the pick fails instead of waiting.
    QObject mute;
    gallery.setFileChooser(&mute);
    QSignalSpy refused(gallery.pick(), &PhotoPickReply::finished);
    QVERIFY(refused.wait(1000));
    QCOMPARE(refused.first().at(0).toBool(), false);
    QVERIFY(!gallery.isWaitingForFile());
}

void TestDesktopServices::browserOpensOnlyWebLinks_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("opened");
    QTest::newRow("https") << QUrl(QStringLiteral("https://www.kelvaro.fr/")) << true;
    QTest::newRow("http") << QUrl(QStringLiteral("http://www.kelvaro.fr/a?b=c")) << true;
    QTest::newRow("local file") << QUrl::fromLocalFile(QStringLiteral("/etc/passwd")) << false;
    QTest::newRow("other scheme") << QUrl(QStringLiteral("mailto:someone@example.org")) << false;
    // The right scheme is not enough: this address names no host to go to.
    QTest::newRow("no host") << QUrl(QStringLiteral("https:")) << false;
    QTest::newRow("empty") << QUrl() << false;
}

void TestDesktopServices::browserOpensOnlyWebLinks()
{
    QFETCH(QUrl, url);
    QFETCH(bool, opened);

    UrlCatcher catcher;
    // file and mailto are caught as well, so that an address opened against the rule lands in the
    // list and starts no program.
    for (const char *scheme : {"http", "https", "file", "mailto"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");

    DesktopBrowserService browser;
    QVERIFY(browser.isAvailable());
    QCOMPARE(browser.openUrl(url), opened);
    QCOMPARE(catcher.urls, opened ? QList<QUrl>{url} : QList<QUrl>{});

    // Handlers are registered for the whole process and point to the local catcher, so they are
    // taken off before it goes out of scope.
    for (const char *scheme : {"http", "https", "file", "mailto"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

QTEST_MAIN(TestDesktopServices)
#include "tst_platformdesktop.moc"
