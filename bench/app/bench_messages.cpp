// The messages screen's benchmark: a timeline of 3,000 entries of the five kinds (private messages
// received and sent, comments, likes of posts and of comments, friendship requests and
// acceptances), with avatars and post photos, served by a loopback service in pages of 30. The
// screen opens, then its list is scrolled at a fixed step per frame down to its end through its own
// paging: at the end of each page the list waits, frames still drawn, for the screen's one-second
// timer and the next page, as a member would. Prints:
//  1. the time from the screen's creation to its first rows drawn, against the first page through
//     the kit alone and a list of 30 plain rows drawn;
//  2. frames drawn, mean and slowest frame (interval between frames shown, and work of a frame)
//     while scrolling, against a list of plain rows of the same heights, paged the same way (30 at
//     a time, one second after the last row comes into view) and scrolled the same way in the same
//     run, and the ratios.
// A frame's work runs from the list's step (its layout, rows made or reused, pictures set) through
// the render loop's frame (polish, sync, render) to its swap.
// The slowest frames are listed with their place in the scroll ("w": the list was waiting at its end).
// Run it under xvfb-run for the real renderer:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/app/bench_messages [--entries N] [--step UNITS]
#include "BenchKit.h"
#include "LoopbackHttpServer.h"

#include "Root.h"
#include "orvane/Orvane.h"
#include "orvane/commun/http/XHttp.h"
#include "orvane/display/services/XLocalisationService.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsNode.h"
#include "orvane/dms/core/XDmsUser.h"
#include "orvane/dms/core/vo/XTimelineVo.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "views/navigators/MessagesView.h"
#include "views/navigators/TimelineListModel.h"
#include "views/renderers/MessageRow.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <numeric>
#include <tuple>

Q_IMPORT_QML_PLUGIN(KelvaroPlugin)

namespace {

constexpr int PAGE = MessagesView::PAGE_SIZE;
constexpr int ME = 7;
constexpr int AVATARS = 12;
constexpr int PHOTOS = 30;
constexpr int KIT_RUNS = 5;

QByteArray userXml(const char *element, int id)
{
    const QByteArray n = QByteArray::number(id);
    const QByteArray tag(element);
    return "<" + tag + "><id>" + n + "</id><nicename>Membre " + n +
        "</nicename><usermetas><meta_name>AVATAR</meta_name>"
        "<meta_file>avatar" +
        QByteArray::number(id % AVATARS) + ".jpg</meta_file></usermetas></" + tag + ">";
}

QByteArray photo(int i)
{
    return "<thumb>photo" + QByteArray::number((i / 5) % PHOTOS) + ".jpg</thumb>";
}

// Texts of one to three lines, so that rows differ in height as they do in use.
QByteArray textOf(int i)
{
    static const QByteArray lines[] = {
        "Merci pour la recette !",
        "Je l'ai montée en 50/50 à 3 mg, elle est très bonne après une semaine de maturation.",
        "Tu mets combien de gouttes d'arôme fraise pour 30 ml ? Chez moi 8 % suffisent, mais la menthe "
        "prend vite le dessus si on la laisse reposer plus de deux semaines.",
    };
    return lines[i % 3] + " (" + QByteArray::number(i) + ")";
}

// Entry `i` of the timeline, 0 the newest. The kinds come in turn; messages are received and sent
// in turn, comments are on posts with and without a photo, likes are of posts and of comments.
QByteArray entryXml(int i)
{
    const QByteArray id = QByteArray::number(1000000 - i);
    const QByteArray nodeId = QByteArray::number(500000 - i);
    const int other = 100 + i % 40;
    QByteArray xml = "<Timelines><id>" + id + "</id><created>2026-12-01 10:00:00</created>";
    switch (i % 5) {
    case 0: {
        const bool received = (i / 5) % 2 == 0;
        const int author = received ? other : ME;
        xml += "<action>_MESSAGES</action>" + userXml("user", author) + "<node><id>" + nodeId + "</id><title>Objet " +
            id + "</title><content>" + textOf(i) + "</content><user_id>" + QByteArray::number(author) +
            "</user_id><context><id>14</id><alias>_MESSAGES</alias></context>" + userXml("user", author) +
            userXml("receiver", received ? ME : other) + "</node>";
        break;
    }
    case 1:
        xml += "<action>_COMMENTS</action>" + userXml("user", other) + "<node><id>" + nodeId + "</id><content>" +
            textOf(i) + "</content><parent_id>" + QByteArray::number(400000 - i) +
            "</parent_id><context><id>13</id><alias>_COMMENTS</alias></context><parent><id>" +
            QByteArray::number(400000 - i) + "</id><title>Recette " + id + "</title>" +
            ((i / 5) % 3 == 2 ? QByteArray() : photo(i)) + "</parent></node>";
        break;
    case 2:
        xml += "<action>_LIKES</action>" + userXml("user", other);
        if ((i / 5) % 2 == 0)
            xml += "<node><id>" + nodeId + "</id><title>Recette " + id + "</title>" + photo(i) + "</node>";
        else
            xml += "<node><id>" + nodeId + "</id><content>" + textOf(i) + "</content><parent_id>" +
                QByteArray::number(400000 - i) + "</parent_id><parent><id>" + QByteArray::number(400000 - i) +
                "</id><title>Recette " + id + "</title>" + photo(i) + "</parent></node>";
        break;
    case 3:
        xml += "<action>_FRIEND_ADD</action>" + userXml("user", other) + userXml("friend", other);
        break;
    default:
        xml += "<action>_FRIEND_VALID</action>" + userXml("user", other);
        break;
    }
    return xml + "</Timelines>";
}

CannedResponse pageOf(int first, int count)
{
    QByteArray xml = "<result><status>0</status><newTimeline>0</newTimeline>";
    for (int i = first; i < first + count; ++i)
        xml += entryXml(i);
    return LoopbackHttpServer::xml(xml + "</result>");
}

// The frames of a scroll. Stamps on one clock, in nanoseconds.
struct Frame
{
    qint64 swapped = 0;
    qint64 work = 0; // step + the render loop's frame
    qint64 render = 0; // from the end of the polish to the swap
    bool moved = false;
};

struct Figures
{
    int rows = 0;
    int frames = 0;
    int moving = 0;
    double totalMs = 0;
    double meanIntervalMs = 0;
    double slowestIntervalMs = 0;
    double meanWorkMs = 0;
    double slowestWorkMs = 0;
    double meanRenderMs = 0;
    double slowestRenderMs = 0;
    double p99WorkMs = 0;
    double contentHeight = 0;
    bool complete = false;
    // The slowest frames, slowest first: milliseconds of work, its place, whether the list moved.
    QList<std::tuple<double, int, bool>> slowest;
};

// Stamps the start of each frame of the render loop: the window's update request, which the
// basic loop answers with polish, sync, render and swap in one go.
class FrameStartFilter : public QObject
{
public:
    FrameStartFilter(const QElapsedTimer &clock, qint64 &start) : _clock(clock), _start(start) { }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest && _start < 0)
            _start = _clock.nsecsElapsed();
        return QObject::eventFilter(watched, event);
    }

private:
    const QElapsedTimer &_clock;
    qint64 &_start;
};

qreal endOf(QQuickItem *list)
{
    return list->property("contentHeight").toReal() + list->property("originY").toReal() - list->height() +
        list->property("bottomMargin").toReal();
}

// Moves `list` down `step` units per frame from its top. At its end the list waits, frames still
// drawn, while `more()` says rows are still to come; the scroll is over when it says none are.
Figures scroll(QQuickWindow *window, QQuickItem *list, qreal step, const std::function<bool()> &more, int timeoutMs)
{
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    QTest::qWait(300);
    QElapsedTimer clock;
    qint64 frameStart = -1;
    qint64 renderStart = -1;
    qint64 stepNs = 0;
    bool stepped = false;
    bool finished = false;
    QList<Frame> frames;
    FrameStartFilter filter(clock, frameStart);
    window->installEventFilter(&filter);
    const auto polished = QObject::connect(
        window, &QQuickWindow::afterAnimating, window, [&] { renderStart = clock.nsecsElapsed(); },
        Qt::DirectConnection);
    const auto swapped = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            const qint64 now = clock.nsecsElapsed();
            if (frameStart >= 0)
                frames.append({now, stepNs + now - frameStart, renderStart >= 0 ? now - renderStart : 0, stepped});
            frameStart = -1;
            renderStart = -1;
            stepNs = 0;
            stepped = false;
            const qreal y = list->property("contentY").toReal();
            const qreal end = endOf(list);
            if (y >= end - 0.5) {
                if (!more()) {
                    finished = true;
                    return;
                }
                window->update(); // waiting for the next page
                return;
            }
            const qint64 before = clock.nsecsElapsed();
            list->setProperty("contentY", std::min(y + step, end));
            stepNs = clock.nsecsElapsed() - before;
            stepped = true;
            window->update();
        },
        Qt::DirectConnection);
    clock.start();
    window->update();
    (void)QTest::qWaitFor([&] { return finished; }, timeoutMs);
    QObject::disconnect(swapped);
    QObject::disconnect(polished);
    window->removeEventFilter(&filter);

    Figures f;
    f.complete = finished;
    f.rows = list->property("count").toInt();
    f.frames = int(frames.size());
    qint64 workSum = 0;
    qint64 renderSum = 0;
    for (int i = 0; i < frames.size(); ++i) {
        const Frame &frame = frames.at(i);
        workSum += frame.work;
        renderSum += frame.render;
        f.slowestWorkMs = std::max(f.slowestWorkMs, frame.work / 1e6);
        f.slowestRenderMs = std::max(f.slowestRenderMs, frame.render / 1e6);
        f.moving += frame.moved ? 1 : 0;
        if (i > 0)
            f.slowestIntervalMs = std::max(f.slowestIntervalMs, (frame.swapped - frames.at(i - 1).swapped) / 1e6);
    }
    f.meanWorkMs = frames.isEmpty() ? 0 : workSum / 1e6 / frames.size();
    f.meanRenderMs = frames.isEmpty() ? 0 : renderSum / 1e6 / frames.size();
    f.contentHeight = list->property("contentHeight").toReal();
    for (int i = 0; i < frames.size(); ++i)
        f.slowest.append({frames.at(i).work / 1e6, i, frames.at(i).moved});
    std::sort(f.slowest.begin(), f.slowest.end(),
              [](const auto &a, const auto &b) { return std::get<0>(a) > std::get<0>(b); });
    if (!f.slowest.isEmpty())
        f.p99WorkMs = std::get<0>(f.slowest.at(std::min<qsizetype>(f.slowest.size() - 1, f.slowest.size() / 100)));
    f.slowest = f.slowest.mid(0, 8);
    f.totalMs = frames.size() > 1 ? (frames.last().swapped - frames.first().swapped) / 1e6 : 0;
    f.meanIntervalMs = frames.size() > 1 ? f.totalMs / (frames.size() - 1) : 0;
    return f;
}

void print(const char *name, const Figures &f, const Figures *baseline)
{
    std::printf("  %-22s rows %5d (%.0f units)  frames %6d (%5d moving)  total %9.1f ms\n", name, f.rows,
                f.contentHeight, f.frames, f.moving, f.totalMs);
    std::printf("  %-22s frame interval mean %5.2f slowest %7.2f ms   frame work mean %5.2f 99th %5.2f slowest %6.2f ms"
                "\n  %-22s of which sync, render and swap: mean %5.2f slowest %6.2f ms",
                "", f.meanIntervalMs, f.slowestIntervalMs, f.meanWorkMs, f.p99WorkMs, f.slowestWorkMs, "",
                f.meanRenderMs, f.slowestRenderMs);
    if (baseline && baseline->meanWorkMs > 0 && baseline->slowestWorkMs > 0 && baseline->slowestIntervalMs > 0)
        std::printf("\n  %-22s against plain rows: work x%.2f mean, x%.2f 99th, x%.2f slowest; interval x%.2f slowest",
                    "", f.meanWorkMs / baseline->meanWorkMs,
                    baseline->p99WorkMs > 0 ? f.p99WorkMs / baseline->p99WorkMs : 0,
                    f.slowestWorkMs / baseline->slowestWorkMs, f.slowestIntervalMs / baseline->slowestIntervalMs);
    if (!f.complete)
        std::printf("\n  %-22s (timed out before the end)", "");
    std::printf("\n  %-22s slowest frames (ms, frame):", "");
    for (const auto &[ms, at, moved] : f.slowest)
        std::printf(" %.1f@%d%s", ms, at, moved ? "" : "w");
    std::printf("\n");
    std::fflush(stdout);
}

// Runs the event loop until a frame has been shown in which `drawn()` holds; the milliseconds
// of `clock` at that frame's swap, or -1.
double firstDrawn(QQuickWindow *window, const QElapsedTimer &clock, const std::function<bool()> &drawn)
{
    double at = -1;
    const auto connection = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            if (at < 0 && drawn())
                at = clock.nsecsElapsed() / 1e6;
            else if (at < 0)
                window->update();
        },
        Qt::DirectConnection);
    window->update();
    (void)QTest::qWaitFor([&] { return at >= 0; }, 20000);
    QObject::disconnect(connection);
    return at;
}

bool hasRow(QQuickItem *list)
{
    QQuickItem *first = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, first), Q_ARG(int, 0));
    return first && first->isVisible();
}

const char *const PLAIN_LIST = R"(import QtQuick
ListView {
    id: plain
    // One height per row, and the paging of the messages screen: 30 rows more one second after the
    // last row has come into view, the watch armed again once they are in.
    property var heights: []
    property bool watching: false
    readonly property alias pager: pager
    reuseItems: true
    cacheBuffer: 600
    clip: true
    bottomMargin: 80
    model: ListModel { id: rows }
    function addPage() {
        const page = []
        for (let i = rows.count; i < Math.min(rows.count + 30, heights.length); ++i)
            page.push({ h: heights[i] })
        if (page.length > 0)
            rows.append(page)
        watching = true
    }
    function lastVisibleIndex() {
        const bottom = contentY + height - 1
        const found = indexAt(width / 2, bottom)
        if (found >= 0)
            return found
        return count > 0 && bottom >= originY + contentHeight - 1 ? count - 1 : -1
    }
    onContentYChanged: {
        if (watching && lastVisibleIndex() >= count - 1) {
            watching = false
            pager.restart()
        }
    }
    Timer { id: pager; interval: 1000; onTriggered: plain.addPage() }
    delegate: Rectangle {
        required property int index
        required property real h
        width: ListView.view.width
        height: h
        color: index % 2 ? "#FFFFFF" : "#F4F1FA"
        Text { x: 92; y: 14; width: parent.width - 160; text: "Membre " + index + " vous a écrit"; font.pixelSize: 19; font.bold: true }
        Text { x: 92; y: 42; width: parent.width - 160; text: "Base 50/50, nicotine 3 mg/ml. " + index; font.pixelSize: 17 }
    }
}
)";

} // namespace

int main(int argc, char *argv[])
{
    // The scroll drives the list from each frame's end: frames and list on one thread.
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Kelvaro"));
    int entries = 3000;
    qreal step = 80;
    const QStringList arguments = app.arguments();
    BenchKit::readOptions(arguments, {{"--entries", &entries, PAGE}, {"--step", &step, 1.0}});
    const int pages = (entries + PAGE - 1) / PAGE;
    // Each page: the timer, the request, then the rows; a generous margin for slow machines.
    const int timeoutMs = 120000 + pages * 5000;

    LoopbackHttpServer server;
    if (!server.listen())
        return 1;
    server.answer(QStringLiteral("init"),
                  BenchKit::handshake({{11, "NEWS"}, {12, "RECEIPTS"}, {13, "_COMMENTS"}, {14, "_MESSAGES"}}));
    server.answer(QStringLiteral("login"), QByteArray("<r><status>0</status><id>7</id><session>S7</session></r>"));
    server.answer(QStringLiteral("getfriend"), QByteArray("<r><status>0</status></r>"));
    // Past the last page: an empty one.
    server.answer(QStringLiteral("gettimelines"),
                  QByteArray("<result><status>0</status><newTimeline>0</newTimeline></result>"));
    for (int i = 0; i < AVATARS; ++i)
        server.answer(QStringLiteral("/img/dms/avatar%1.jpg").arg(i),
                      BenchKit::picture(BenchKit::spottedJpeg({256, 256}, i)));
    for (int i = 0; i < PHOTOS; ++i)
        server.answer(QStringLiteral("/img/dms/photo%1.jpg").arg(i),
                      BenchKit::picture(BenchKit::spottedJpeg({800, 600}, 100 + i)));

    const bool shaken = BenchKit::shakeHands(server.baseUrl());
    const bool texts = BenchKit::loadTexts();
    const bool signedIn = BenchKit::signIn(QStringLiteral("moi@kelvaro.fr"), QStringLiteral("pw"));
    if (!shaken || !texts || !signedIn || Orvane::dms()->user()->id() != ME) {
        std::fprintf(stderr, "bench_messages: the loopback service did not answer the opening steps\n");
        return 1;
    }
    Root::installFonts();

    // The first page through the kit alone: request, answer, records.
    QList<double> kit;
    for (int run = 0; run < KIT_RUNS; ++run) {
        server.enqueue(QStringLiteral("gettimelines"), pageOf(0, std::min(PAGE, entries)));
        bool done = false;
        QElapsedTimer clock;
        clock.start();
        Orvane::dms()->node()->getTimelines(PAGE, -1, true, [&](const std::optional<QList<XTimelineVoPtr>> &page) {
            if (page && !page->isEmpty())
                kit << clock.nsecsElapsed() / 1e6;
            done = true;
        });
        (void)QTest::qWaitFor([&] { return done; }, 5000);
    }
    for (int first = 0; first < entries; first += PAGE)
        server.enqueue(QStringLiteral("gettimelines"), pageOf(first, std::min(PAGE, entries - first)));
    server.clearRequests();

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQuickWindow window;
    window.resize(480, 800);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    QTest::qWait(200);

    // --- the screen: opened, then scrolled to its end through its paging -----------------------
    QElapsedTimer opening;
    opening.start();
    QQmlComponent screenComponent(&engine);
    screenComponent.setData("import Kelvaro\nMessagesView {}", QUrl());
    auto *screen = qobject_cast<MessagesView *>(screenComponent.create(engine.rootContext()));
    if (!screen) {
        std::fprintf(stderr, "bench_messages: %s\n", qPrintable(screenComponent.errorString()));
        return 1;
    }
    screen->setParentItem(window.contentItem());
    screen->setSize({480, 800});
    auto *list = screen->findChild<QQuickItem *>(QStringLiteral("list"));
    if (!list) {
        std::fprintf(stderr, "bench_messages: the screen has no list\n");
        return 1;
    }
    const double screenFirstMs = firstDrawn(&window, opening, [&] { return hasRow(list); });
    (void)QTest::qWaitFor([&] { return screen->isLoaded() && screen->isWatching(); }, 10000);
    if (screen->collection()->count() != std::min(PAGE, entries)) {
        std::fprintf(stderr, "bench_messages: the screen did not load its first page\n");
        return 1;
    }
    QTest::qWait(500); // the first pictures in
    const Figures screenFigures = scroll(
        &window, list, step,
        [&] {
            // The screen pages by itself: its timer, then its request, then the rows.
            return screen->collection()->count() < entries;
        },
        timeoutMs);
    const int timelineRequests = server.count(QStringLiteral("gettimelines"));
    const auto picturesFetched = std::count_if(
        server.requests().cbegin(), server.requests().cend(),
        [](const RecordedRequest &r) { return r.path.startsWith(QLatin1String("/img/")); });

    // The rows' heights as the screen lays them out, for the plain rows.
    QVariantList heights;
    {
        QQmlComponent rowComponent(&engine);
        rowComponent.setData("import Kelvaro\nMessageRow {}", QUrl());
        auto *row = qobject_cast<MessageRow *>(
            rowComponent.createWithInitialProperties({{QStringLiteral("timeline"), QVariant()},
                                                      {QStringLiteral("timelineId"), 0.0},
                                                      {QStringLiteral("index"), 0}}));
        if (!row) {
            std::fprintf(stderr, "bench_messages: %s\n", qPrintable(rowComponent.errorString()));
            return 1;
        }
        row->setWidth(list->width());
        // A column lays itself out at the window's polish; outside a window it is asked to.
        auto *texts = row->findChild<QQuickItem *>(QStringLiteral("textGroup"));
        if (!texts) {
            std::fprintf(stderr, "bench_messages: the row has no text group\n");
            return 1;
        }
        for (const XTimelineVoPtr &entry : screen->collection()->entries()) {
            row->setTimeline(entry);
            QMetaObject::invokeMethod(texts, "forceLayout");
            heights << row->implicitHeight();
        }
        delete row;
    }
    const QRectF listArea(list->mapToItem(window.contentItem(), QPointF(0, 0)), list->size());
    delete screen;
    QTest::qWait(300);

    // --- the plain rows: drawn, then scrolled the same way --------------------------------------
    QElapsedTimer plainOpening;
    plainOpening.start();
    QQmlComponent plainComponent(&engine);
    plainComponent.setData(PLAIN_LIST, QUrl());
    auto *plainList = qobject_cast<QQuickItem *>(plainComponent.create(engine.rootContext()));
    if (!plainList) {
        std::fprintf(stderr, "bench_messages: %s\n", qPrintable(plainComponent.errorString()));
        return 1;
    }
    plainList->setProperty("heights", heights);
    plainList->setParentItem(window.contentItem());
    plainList->setPosition(listArea.topLeft());
    plainList->setSize(listArea.size());
    QMetaObject::invokeMethod(plainList, "addPage");
    const double plainFirstMs = firstDrawn(&window, plainOpening, [&] { return hasRow(plainList); });
    QTest::qWait(500);
    const Figures plainFigures = scroll(
        &window, plainList, step, [&] { return plainList->property("count").toInt() < int(heights.size()); },
        timeoutMs);
    delete plainList;

    std::printf("Messages: a timeline of %d entries, %d a page, scrolled to its end through the screen's paging, "
                "%.0f design units per frame (window 480x800, list %.0fx%.0f):\n",
                entries, PAGE, step, listArea.width(), listArea.height());
    std::printf("  first rows drawn:\n");
    std::printf("    first page through the kit alone (median of %d)   %8.2f ms  (baseline)\n", KIT_RUNS,
                BenchKit::median(kit));
    std::printf("    plain list of 30 rows created to drawn               %8.2f ms\n", plainFirstMs);
    std::printf("    screen created to its first rows drawn               %8.2f ms  (x%.2f the kit alone)\n",
                screenFirstMs, BenchKit::median(kit) > 0 ? screenFirstMs / BenchKit::median(kit) : 0);
    std::printf("  scrolling, the waits for each page included:\n");
    print("plain rows (baseline)", plainFigures, nullptr);
    print("messages screen", screenFigures, &plainFigures);
    std::printf("  goal: slowest frame of work within x1.10 of plain rows and under 8.3 ms: %s (x%.2f, %.2f ms)\n",
                screenFigures.slowestWorkMs <= 1.1 * plainFigures.slowestWorkMs && screenFigures.slowestWorkMs < 8.3
                    ? "met"
                    : "missed",
                plainFigures.slowestWorkMs > 0 ? screenFigures.slowestWorkMs / plainFigures.slowestWorkMs : 0,
                screenFigures.slowestWorkMs);
    std::printf("  timeline pages asked: %d; pictures fetched: %lld (%d avatars and %d photos served)\n",
                timelineRequests, qlonglong(picturesFetched), AVATARS, PHOTOS);
    std::fflush(stdout);
    return screenFigures.complete && plainFigures.complete ? 0 : 1;
}
