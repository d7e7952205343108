// The screens' benchmark. Prints:
//  1. start-up: from the process start (as its parent sees it) to the connection screen drawn,
//     and from the sign-in tap to the feed's first page drawn, against the real service with
//     its demo community; against a bare window drawn by a process of the same program and
//     the sign-in and first page asked through the kit alone;
//  2. the feed with 500 rows (avatars and photos from a loopback service) scrolled from its top
//     over a fixed distance at a fixed step per frame, cold then warm: frames drawn, mean, 99th
//     percentile and slowest frame work (split into the list's own work and the drawing), the
//     processor time a frame (every thread of the process, a software renderer rasterising on
//     threads of its own, which a loaded machine disturbs far less, and the GUI thread's) and
//     frame interval, against a list of 500 plain rows scrolled the same distance in the same
//     frames in the same run. Both lists are longer than the distance, so neither's end decides
//     how many frames it draws.
// Run it under xvfb-run for the real renderer:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/app/bench_screens [--runs N] [--rows N] [--step UNITS]
//     [--distance UNITS] [--startup-only]
#include "BenchKit.h"
#include "LoopbackHttpServer.h"
#include "ScrollFrames.h"
#include "ServiceProcess.h"

#include "Root.h"
#include "appdatas/AppDatas.h"
#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/display/services/XLocalisationService.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsNode.h"
#include "orvane/dms/core/XDmsUser.h"
#include "orvane/dms/core/vo/params/XNodeGetParams.h"
#include "platform/Platform.h"
#include "platform/fake/FakeNotificationService.h"
#include "views/ConnectionView.h"
#include "views/StartView.h"
#include "views/navigators/ActualityView.h"
#include "views/navigators/Navigators.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <time.h>

#include <atomic>
#include <functional>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numeric>

Q_IMPORT_QML_PLUGIN(KelvaroPlugin)

namespace {

const char *const DEMO_EMAIL = "demo@kelvaro.fr";
const char *const DEMO_PASSWORD = "kelvaro-demo";

// The machine's monotonic clock, in milliseconds: the same for the parent and its children, so a
// child says when something happened and the parent counts from its own start of the child.
double monotonicMs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

void sayAt(const char *what, double atMs)
{
    std::printf("%s %.3f\n", what, atMs);
    std::fflush(stdout);
}

// Calls `then` on the GUI thread once the window has swapped a frame whose scene was taken from
// the items after this call. A frame merely swapped after it is not enough: with the threaded
// render loop, frames that only run animators (the busy ring) or that were synchronised before
// the call are swapped too, and they do not show what the items show now. The time is taken on
// the thread that swaps, as the frame leaves.
void afterNextFrame(QQuickWindow *window, std::function<void(double swappedMs)> then)
{
    struct Watch
    {
        std::atomic<bool> synced {false};
        std::atomic<bool> done {false};
        QMetaObject::Connection sync, swap;
    };
    auto watch = std::make_shared<Watch>();
    // Both signals come from the render thread under the threaded loop (from the GUI thread under
    // the basic loop), a synchronisation while the GUI thread waits for it: any synchronisation
    // that starts from now on takes the items as they are now.
    watch->sync = QObject::connect(window, &QQuickWindow::afterSynchronizing, window, [watch] {
        watch->synced = true;
    }, Qt::DirectConnection);
    watch->swap = QObject::connect(window, &QQuickWindow::frameSwapped, window, [watch, window, then] {
        if (!watch->synced || watch->done.exchange(true))
            return;
        const double at = monotonicMs();
        QMetaObject::invokeMethod(window, [watch, then, at] {
            QObject::disconnect(watch->sync);
            QObject::disconnect(watch->swap);
            then(at);
        }, Qt::QueuedConnection);
    }, Qt::DirectConnection);
    window->update();
}

// --- child: the application up to the connection screen, then signed in up to the feed -----

int runStartupChild(const QString &serviceUrl, const QString &storage)
{
    Root::setServiceUrl(serviceUrl);
    AppDatas::setStorageDirectory(storage);
    FakeNotificationService notifications; // no notification bus to wait for
    Platform::setNotifications(&notifications);
    Root::installFonts();
    // Loaded as the application loads it: at the window's own size and scale for this screen.
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Kelvaro/Main.qml")));
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    Root *root = Root::instance();
    if (!window)
        return 1;

    // The first frame drawn, whatever it shows, the start screen drawn and the connection screen
    // drawn: where the time to the connection screen goes.
    afterNextFrame(window, [](double at) { sayAt("first-frame", at); });
    bool startSeen = false;
    bool connectionSeen = false;
    const auto onView = [&] {
        BaseView *top = root->currentView();
        if (!startSeen && qobject_cast<StartView *>(top)) {
            startSeen = true;
            afterNextFrame(window, [](double at) { sayAt("start-screen", at); });
        }
        auto *connection = qobject_cast<ConnectionView *>(top);
        if (connectionSeen || !connection)
            return;
        connectionSeen = true;
        afterNextFrame(window, [connection](double at) {
            sayAt("connection", at);
            connection->showLogin();
            connection->setUsername(QString::fromLatin1(DEMO_EMAIL));
            connection->setPassword(QString::fromLatin1(DEMO_PASSWORD));
            const double tap = monotonicMs();
            connection->submit();
            // From the tap to the feed's first page drawn.
            auto *check = new QTimer(QCoreApplication::instance());
            check->setInterval(1);
            QObject::connect(check, &QTimer::timeout, [check, tap] {
                auto *nav = qobject_cast<Navigators *>(Root::instance()->currentView());
                if (!nav || !nav->stack())
                    return;
                auto *feed = qobject_cast<ActualityView *>(nav->stack()->currentView());
                if (!feed || !feed->isLoaded() || feed->collection()->count() == 0)
                    return;
                check->stop();
                afterNextFrame(Root::instance()->window(), [tap, feed](double drawn) {
                    std::printf("feed %.2f %d\n", drawn - tap, feed->collection()->count());
                    std::fflush(stdout);
                    QCoreApplication::exit(0);
                });
            });
            check->start();
        });
    };
    QObject::connect(root, &ViewNavigator::currentViewChanged, root, onView);
    onView();
    QTimer::singleShot(30000, [] { QCoreApplication::exit(2); });
    return QGuiApplication::exec();
}

// --- child: a bare window, drawn once -------------------------------------------------------

int runBareChild()
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport QtQuick.Window\n"
                      "Window { width: 480; height: 800; visible: true; color: \"#F4F1FA\"\n"
                      " Text { anchors.centerIn: parent; text: \"Kelvaro\"; font.pixelSize: 30 } }",
                      QUrl());
    auto *window = qobject_cast<QQuickWindow *>(component.create());
    if (!window)
        return 1;
    afterNextFrame(window, [](double at) {
        sayAt("connection", at);
        QCoreApplication::exit(0);
    });
    return QGuiApplication::exec();
}

// --- parent: start-up runs ------------------------------------------------------------------

struct StartupRun
{
    double firstFrameMs = -1;
    double startScreenMs = -1;
    double connectionMs = -1;
    double feedMs = -1;
};

StartupRun spawn(const QStringList &arguments)
{
    StartupRun run;
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments(arguments);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    QByteArray out;
    clock.start();
    const double started = monotonicMs();
    child.start();
    while (child.state() != QProcess::NotRunning || child.bytesAvailable()) {
        child.waitForReadyRead(50);
        out += child.readAllStandardOutput();
        qsizetype end;
        while ((end = out.indexOf('\n')) >= 0) {
            const QByteArray line = out.left(end).trimmed();
            out.remove(0, end + 1);
            const QList<QByteArray> words = line.split(' ');
            const double at = words.value(1).toDouble() - started;
            if (words.value(0) == "first-frame")
                run.firstFrameMs = at;
            else if (words.value(0) == "start-screen")
                run.startScreenMs = at;
            else if (words.value(0) == "connection")
                run.connectionMs = at;
            else if (line.startsWith("feed "))
                run.feedMs = line.split(' ').value(1).toDouble();
        }
        if (clock.elapsed() > 60000) {
            child.kill();
            break;
        }
    }
    child.waitForFinished(5000);
    return run;
}

double median(QList<double> values)
{
    // A run that failed counts -1: left out.
    values.removeAll(-1);
    return BenchKit::median(values);
}

// The sign-in and the first feed page through the kit alone, without any screen.
double kitSignInAndPage(const QString &serviceUrl)
{
    Orvane::reset();
    Orvane::init(nullptr);
    bool done = false;
    QElapsedTimer clock;
    Orvane::dms()->init(serviceUrl, QStringLiteral("1.0.0"), [&](const auto &) {
        clock.start();
        Orvane::dms()->user()->login(QString::fromLatin1(DEMO_EMAIL), QString::fromLatin1(DEMO_PASSWORD), [&](const auto &) {
            XNodeGetParams params(AppDatas::CONTEXT_NEWS + QStringLiteral(",") + AppDatas::CONTEXT_RECEIPTS);
            params.setNbRow(20).setScope(QStringLiteral("0,1"));
            Orvane::dms()->node()->get(params, [&](const auto &) { done = true; });
        });
    });
    (void)QTest::qWaitFor([&] { return done; }, 20000);
    const double ms = done ? clock.nsecsElapsed() / 1e6 : -1;
    Orvane::reset();
    return ms;
}

// --- parent: the scrolling feed -------------------------------------------------------------

QByteArray feedOf(int rows)
{
    QByteArray xml = "<result><status>0</status>";
    for (int i = 0; i < rows; ++i) {
        const QByteArray id = QByteArray::number(100000 - i);
        const QByteArray author = QByteArray::number(i % 12);
        xml += "<Nodes><id>" + id + "</id><title>Recette " + id + "</title>"
               "<content>Base 50/50, nicotine 3 mg/ml.\nArôme " + author + " à 8 %, deux semaines de maturation.</content>"
               "<created>2026-12-01 10:00:00</created><context_id>2</context_id>"
               "<user><id>" + author + "</id><nicename>Membre " + author + "</nicename>"
               "<usermetas><meta_name>AVATAR</meta_name><meta_file>avatar" + author + ".jpg</meta_file></usermetas></user>";
        if (i % 2 == 0)
            xml += "<thumb>photo" + QByteArray::number((i / 2) % 30) + ".jpg</thumb>";
        xml += "<likes><user_id>3</user_id><node_id>" + id + "</node_id></likes></Nodes>";
    }
    return xml + "</result>";
}

int runScroll(int rows, qreal step, qreal distance)
{
    LoopbackHttpServer server;
    if (!server.listen())
        return 1;
    server.answer(QStringLiteral("init"), BenchKit::handshake({{1, "NEWS"}, {2, "RECEIPTS"}}));
    // The whole feed in one answer; the pages after it are empty.
    server.enqueue(QStringLiteral("nodes"), LoopbackHttpServer::xml(feedOf(rows)));
    server.answer(QStringLiteral("nodes"), QByteArray("<result><status>0</status></result>"));
    for (int i = 0; i < 12; ++i)
        server.answer(QStringLiteral("/img/dms/avatar%1.jpg").arg(i), BenchKit::picture(BenchKit::spottedJpeg({256, 256}, i)));
    for (int i = 0; i < 30; ++i)
        server.answer(QStringLiteral("/img/dms/photo%1.jpg").arg(i), BenchKit::picture(BenchKit::spottedJpeg({800, 600}, 100 + i)));

    BenchKit::shakeHands(server.baseUrl());
    BenchKit::loadTexts();

    Root::installFonts();
    QQmlApplicationEngine engine;
    QQuickWindow *window = BenchKit::loadMain(engine, QStringLiteral("ActualityView"));
    Root *root = Root::instance();
    if (!window)
        return 1;
    if (!QTest::qWaitForWindowExposed(window))
        return 1;
    ActualityView *feed = nullptr;
    (void)QTest::qWaitFor([&] {
        feed = qobject_cast<ActualityView *>(root->currentView());
        return feed && feed->isLoaded();
    }, 10000);
    if (!feed || feed->collection()->count() != rows) {
        std::fprintf(stderr, "bench_screens: the feed did not load its %d rows\n", rows);
        return 1;
    }
    auto *list = feed->findChild<QQuickItem *>(QStringLiteral("list"));
    if (!list)
        return 1;
    QTest::qWait(500);

    // The same number of plain rows, 590 and 330 units high like posts with and without a photo,
    // in a list of the feed list's place and size; the feed is not drawn meanwhile. Its content
    // is longer than the feed's (whose posts are shorter): both scroll `distance`, short of either end.
    QQmlComponent plain(&engine);
    plain.setData(QByteArrayLiteral(
                      "import QtQuick\n"
                      "ListView { reuseItems: true; cacheBuffer: 800; model: ") + QByteArray::number(rows)
                      + QByteArrayLiteral("\n delegate: Rectangle { required property int index; width: ListView.view.width;"
                                          " height: index % 2 ? 330 : 590; color: index % 2 ? \"#FFFFFF\" : \"#F7F4FD\";"
                                          " Text { x: 20; y: 20; text: \"Recette \" + index; font.pixelSize: 23 }"
                                          " Text { x: 20; y: 60; text: \"Base 50/50, nicotine 3 mg/ml.\"; font.pixelSize: 19 } } }"),
                  QUrl());
    auto *plainList = qobject_cast<QQuickItem *>(plain.create(qmlContext(root)));
    if (!plainList)
        return 1;

    std::printf("Feed of %d rows scrolled from its top over %.0f design units, %.0f a frame (%d frames; window 480x800,"
                " list %.0fx%.0f);\n"
                "frame work is from the frame's start to its swap: the list's own work (its step: rows made or reused,"
                " their bindings, pictures asked; its polish: layout) and the drawing (scene graph sync and render,"
                " swap); processor time a frame is the whole process's (every thread) and the GUI thread's:\n",
                rows, distance, step, int(std::ceil(distance / step)), list->width(), list->height());
    plainList->setParentItem(window->contentItem());
    plainList->setPosition(list->mapToItem(window->contentItem(), QPointF(0, 0)));
    plainList->setSize(list->size());
    plainList->setZ(10);
    list->setOpacity(0);
    const FrameFigures baseline = scrollFrames(window, plainList, step, {}, distance);
    plainList->setVisible(false);
    list->setOpacity(1);
    QTest::qWait(300);
    const FrameFigures cold = scrollFrames(window, list, step, {}, distance);
    const FrameFigures warm = scrollFrames(window, list, step, {}, distance);
    printFrames("plain rows (baseline)", baseline, nullptr);
    printFrames("feed, pictures cold", cold, &baseline);
    printFrames("feed, pictures cached", warm, &baseline);
    // A list that ended before the distance drew fewer frames: its figures are not comparable.
    const bool same = std::abs(baseline.scrolled - distance) < 0.5 && std::abs(cold.scrolled - distance) < 0.5
        && std::abs(warm.scrolled - distance) < 0.5 && baseline.frames == cold.frames && cold.frames == warm.frames;
    std::printf("  same distance in the same frames: plain rows %d frames over %.0f units, feed cold %d over %.0f,"
                " feed cached %d over %.0f: %s\n",
                baseline.frames, baseline.scrolled, cold.frames, cold.scrolled, warm.frames, warm.scrolled,
                same ? "yes" : "NO (a list ended before the distance: give more --rows or a shorter --distance)");
    const auto fetched = std::count_if(server.requests().cbegin(), server.requests().cend(),
                                       [](const RecordedRequest &r) { return r.path.startsWith(QLatin1String("/img/")); });
    std::printf("  pictures fetched: %lld (12 avatars, 30 photos), kept in AppDatas.cache: %lld\n", qlonglong(fetched),
                qlonglong(AppDatas::cache.count()));
    delete plainList;
    return same ? 0 : 3;
}

} // namespace

int main(int argc, char *argv[])
{
    // The scroll drives the list from each frame's end: frames and list on one thread. The
    // start-up children, the application and the bare window alike, keep the platform's own
    // render loop.
    const bool startupChild
        = argc >= 2 && (qstrcmp(argv[1], "--startup-child") == 0 || qstrcmp(argv[1], "--bare-child") == 0);
    if (!startupChild)
        qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Kelvaro"));
    const QStringList arguments = app.arguments();
    if (arguments.value(1) == QLatin1String("--startup-child"))
        return runStartupChild(arguments.value(2), arguments.value(3));
    if (arguments.value(1) == QLatin1String("--bare-child"))
        return runBareChild();
    int runs = 5;
    int rows = 500;
    qreal step = 80;
    qreal distance = 0;
    BenchKit::readOptions(arguments, {{"--runs", &runs, 1}, {"--rows", &rows, 1}, {"--step", &step, 1.0},
                                      {"--distance", &distance, 0.0}});
    // 384 units a row: short of both lists' ends (a feed row is about 410 units high, a plain row
    // 460 on average), 192,000 units for 500 rows, 2,400 frames at 80 a frame.
    if (distance <= 0)
        distance = 384.0 * rows;

    ServiceProcess service;
    if (!service.start({QStringLiteral("--demo")})) {
        std::fprintf(stderr, "bench_screens: the service did not start:\n%s\n", qPrintable(service.log()));
        return 1;
    }
    QList<double> bare, firstFrame, startScreen, connection, feed, kit;
    for (int i = 0; i < runs; ++i) {
        bare << spawn({QStringLiteral("--bare-child")}).connectionMs;
        QTemporaryDir storage;
        const StartupRun run = spawn({QStringLiteral("--startup-child"), service.baseUrl(), storage.path()});
        firstFrame << run.firstFrameMs;
        startScreen << run.startScreenMs;
        connection << run.connectionMs;
        feed << run.feedMs;
        kit << kitSignInAndPage(service.baseUrl());
    }
    std::printf("Start-up against the local service with its demo community (median of %d runs):\n", runs);
    const double b = median(bare), c = median(connection), f = median(feed), k = median(kit);
    std::printf("  bare window drawn (baseline)          %8.1f ms\n", b);
    std::printf("  process start to first frame          %8.1f ms  (x%.2f the bare window)\n", median(firstFrame),
                b > 0 ? median(firstFrame) / b : 0);
    std::printf("  process start to start screen drawn   %8.1f ms\n", median(startScreen));
    std::printf("  process start to connection screen    %8.1f ms  (x%.2f the bare window; goal x1.30)\n", c,
                b > 0 ? c / b : 0);
    // Each run's own ratio, the application against the bare window started just before it:
    // how far the figure above moves from run to run on this machine.
    QList<double> paired;
    for (int i = 0; i < runs; ++i) {
        if (bare.at(i) > 0 && connection.at(i) > 0)
            paired << connection.at(i) / bare.at(i);
    }
    std::sort(paired.begin(), paired.end());
    if (!paired.isEmpty()) {
        std::printf("    each run against its own bare window: x%.2f to x%.2f, middle half x%.2f to x%.2f\n",
                    paired.first(), paired.last(), paired.at(paired.size() / 4), paired.at((3 * paired.size()) / 4));
    }
    std::printf("  sign-in through the kit, first page   %8.1f ms  (baseline)\n", k);
    std::printf("  sign-in tap to first feed page drawn  %8.1f ms  (x%.2f the kit alone)\n", f, k > 0 ? f / k : 0);
    if (arguments.contains(QLatin1String("--startup-only")))
        return 0;
    return runScroll(rows, step, distance);
}
