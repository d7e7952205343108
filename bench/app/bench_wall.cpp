// The wall's benchmark: a wall of 2,000 posts (40 a page, from a loopback service with canned
// pages, avatars and photos) scrolled from its top to its end through its own paging, at a fixed
// step per frame: the list waits at its end for each next page (the one-second timer, then the
// request). Prints frames, mean and slowest frame work, against plain rows appended by pages of
// 40 and scrolled the same way in the same run, and the ratio.
// Run it under xvfb-run for the real renderer:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/app/bench_wall [--posts N] [--step UNITS]
#include "LoopbackHttpServer.h"

#include "Root.h"
#include "appdatas/AppDatas.h"
#include "orvane/Orvane.h"
#include "orvane/commun/http/XHttp.h"
#include "orvane/display/services/XLocalisationService.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "views/navigators/MurView.h"
#include "views/navigators/NodeListModel.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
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

Q_IMPORT_QML_PLUGIN(KelvaroPlugin)

namespace {

constexpr int PAGE = 40;

QByteArray jpegOf(QSize size, int seed)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((seed * 37) % 360, 120, 220));
    QPainter painter(&image);
    painter.setBrush(QColor::fromHsv((seed * 71) % 360, 200, 160));
    painter.drawEllipse(QRect(QPoint(0, 0), size / 2));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return bytes;
}

CannedResponse picture(const QByteArray &jpeg)
{
    CannedResponse response = LoopbackHttpServer::xml(jpeg);
    response.contentType = "image/jpeg";
    return response;
}

QByteArray ownerXml()
{
    return "<user><id>42</id><nicename>Hugo D.</nicename><usermetas><meta_name>AVATAR</meta_name>"
           "<meta_file>avatar0.jpg</meta_file></usermetas></user>";
}

// One page of the owner's posts, from `first` (0 the newest) on; half of them with a photo.
QByteArray pageOf(int first, int count)
{
    QByteArray xml = "<result><status>0</status>";
    for (int i = first; i < first + count; ++i) {
        const QByteArray id = QByteArray::number(100000 - i);
        xml += "<Nodes><id>" + id + "</id><title>Recette " + id +
            "</title>"
            "<content>Base 50/50, nicotine 3 mg/ml.\nArôme à 8 %, deux semaines de maturation.</content>"
            "<created>2026-12-01 10:00:00</created><context_id>2</context_id>" +
            ownerXml();
        if (i % 2 == 0)
            xml += "<thumb>photo" + QByteArray::number((i / 2) % 30) + ".jpg</thumb>";
        xml += "</Nodes>";
    }
    return xml + "</result>";
}

struct Figures
{
    int frames = 0;
    int rows = 0;
    double totalMs = 0;
    double meanWorkMs = 0;
    double slowestWorkMs = 0;
};

// Moves `list` down `step` units per frame; at its end, `more()` says whether rows are still to
// come (the list then waits for them, frames still drawn and measured).
Figures scroll(QQuickWindow *window, QQuickItem *list, qreal step, const std::function<bool()> &more)
{
    Figures figures;
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    QTest::qWait(300);
    QList<qint64> work;
    qint64 frameStart = -1;
    QElapsedTimer clock;
    bool finished = false;
    const auto starting = QObject::connect(
        window, &QQuickWindow::afterAnimating, window, [&] { frameStart = clock.nsecsElapsed(); },
        Qt::DirectConnection);
    const auto connection = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            const qint64 now = clock.nsecsElapsed();
            if (frameStart >= 0)
                work << now - frameStart;
            frameStart = -1;
            const qreal y = list->property("contentY").toReal();
            const qreal end = list->property("contentHeight").toReal() + list->property("originY").toReal() -
                list->height() + list->property("bottomMargin").toReal();
            if (y >= end - 0.5) {
                if (!more()) {
                    finished = true;
                    return;
                }
                window->update(); // waiting for the next page
                return;
            }
            list->setProperty("contentY", std::min(y + step, end));
        },
        Qt::DirectConnection);
    clock.start();
    window->update();
    (void)QTest::qWaitFor([&] { return finished; }, 600000);
    QObject::disconnect(connection);
    QObject::disconnect(starting);
    figures.totalMs = clock.nsecsElapsed() / 1e6;
    figures.frames = int(work.size());
    for (qint64 w : work)
        figures.slowestWorkMs = std::max(figures.slowestWorkMs, w / 1e6);
    figures.meanWorkMs = work.isEmpty() ? 0 : std::accumulate(work.cbegin(), work.cend(), 0.0) / work.size() / 1e6;
    figures.rows = list->property("count").toInt();
    return figures;
}

void print(const char *name, const Figures &f, const Figures *baseline)
{
    std::printf("  %-24s rows %5d  frames %6d  total %9.1f ms  frame work mean %5.2f slowest %6.2f ms", name, f.rows,
                f.frames, f.totalMs, f.meanWorkMs, f.slowestWorkMs);
    if (baseline && baseline->meanWorkMs > 0 && baseline->slowestWorkMs > 0)
        std::printf("  (x%.2f mean, x%.2f slowest)", f.meanWorkMs / baseline->meanWorkMs,
                    f.slowestWorkMs / baseline->slowestWorkMs);
    std::printf("\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    // The scroll drives the list from each frame's end: frames and list on one thread.
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Kelvaro"));
    int posts = 2000;
    qreal step = 80;
    const QStringList arguments = app.arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--posts"))
            posts = std::max(PAGE, arguments.value(++i).toInt());
        else if (arguments[i] == QLatin1String("--step"))
            step = std::max(1.0, arguments.value(++i).toDouble());
    }

    LoopbackHttpServer server;
    if (!server.listen())
        return 1;
    server.answer(QStringLiteral("init"),
                  QByteArray("<result><Options><version>0.0.1</version></Options>"
                             "<Contexts><id>1</id><alias>NEWS</alias></Contexts>"
                             "<Contexts><id>2</id><alias>RECEIPTS</alias></Contexts></result>"));
    for (int first = 0; first < posts; first += PAGE)
        server.enqueue(QStringLiteral("nodes"), LoopbackHttpServer::xml(pageOf(first, std::min(PAGE, posts - first))));
    server.answer(QStringLiteral("nodes"), QByteArray("<result><status>0</status></result>"));
    server.answer(QStringLiteral("getfriend"), QByteArray("<result><status>0</status></result>"));
    server.answer(
        QStringLiteral("getusermeta"),
        QByteArray("<result><status>0</status><Usermeta><meta_value>Bordeaux</meta_value></Usermeta></result>"));
    server.answer(QStringLiteral("/img/dms/avatar0.jpg"), picture(jpegOf({256, 256}, 0)));
    for (int i = 0; i < 30; ++i)
        server.answer(QStringLiteral("/img/dms/photo%1.jpg").arg(i), picture(jpegOf({800, 600}, 100 + i)));

    Orvane::reset();
    Orvane::init(nullptr);
    bool shaken = false;
    Orvane::dms()->init(server.baseUrl(), QStringLiteral("1.0.0"), [&](const auto &) { shaken = true; });
    (void)QTest::qWaitFor([&] { return shaken; }, 5000);
    bool texts = false;
    Orvane::localisation()->load(Root::LANGUAGE_FILE, [&](const QVariant &) { texts = true; });
    (void)QTest::qWaitFor([&] { return texts; }, 5000);
    Root::installFonts();

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQuickWindow window;
    window.resize(480, 800);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;

    // The plain rows: 590 and 330 units high like posts with and without a photo, a page of 40
    // added each time the end is reached.
    QQmlComponent plain(&engine);
    plain.setData("import QtQuick\n"
                  "ListView { reuseItems: true; cacheBuffer: 800; bottomMargin: 80; model: ListModel { id: rows }\n"
                  " function addPage() { for (let i = 0; i < 40; ++i) rows.append({ n: rows.count }) }\n"
                  " delegate: Rectangle { required property int index; width: ListView.view.width;"
                  " height: index % 2 ? 330 : 590; color: index % 2 ? \"#FFFFFF\" : \"#F7F4FD\";"
                  " Text { x: 20; y: 20; text: \"Recette \" + index; font.pixelSize: 23 }"
                  " Text { x: 20; y: 60; text: \"Base 50/50, nicotine 3 mg/ml.\"; font.pixelSize: 19 } } }",
                  QUrl());
    auto *plainList = qobject_cast<QQuickItem *>(plain.create());
    if (!plainList) {
        std::fprintf(stderr, "bench_wall: %s\n", qPrintable(plain.errorString()));
        return 1;
    }
    plainList->setParentItem(window.contentItem());
    plainList->setSize({480, 800});
    QMetaObject::invokeMethod(plainList, "addPage");
    QTest::qWait(300);
    std::printf("Wall of %d posts, %d a page, scrolled to its end through its paging, %.0f design units per frame"
                " (window 480x800):\n",
                posts, PAGE, step);
    const Figures baseline = scroll(&window, plainList, step, [&] {
        if (plainList->property("count").toInt() >= posts)
            return false;
        QMetaObject::invokeMethod(plainList, "addPage");
        return true;
    });
    delete plainList;

    QQmlComponent wallComponent(&engine);
    wallComponent.setData("import Kelvaro\nMurView {}", QUrl());
    QObject *created = wallComponent.beginCreate(engine.rootContext());
    auto *wall = qobject_cast<MurView *>(created);
    if (!wall) {
        std::fprintf(stderr, "bench_wall: %s\n", qPrintable(wallComponent.errorString()));
        return 1;
    }
    wall->setUser(XUserVoPtr::create(XHttp::readAnswer(ownerXml())));
    wallComponent.completeCreate();
    wall->setParentItem(window.contentItem());
    wall->setSize({480, 800});
    (void)QTest::qWaitFor([&] { return wall->isLoaded() && !wall->busy(); }, 10000);
    auto *list = wall->findChild<QQuickItem *>(QStringLiteral("list2"));
    if (!list || wall->collection()->count() == 0) {
        std::fprintf(stderr, "bench_wall: the wall did not load its first page\n");
        return 1;
    }
    QTest::qWait(500);
    const Figures walled = scroll(&window, list, step, [&] {
        // The wall pages by itself: its timer, then its request, then the rows.
        return wall->collection()->count() < posts;
    });
    print("plain rows (baseline)", baseline, nullptr);
    print("wall", walled, &baseline);
    std::printf("  pages asked: %d\n", int(server.count(QStringLiteral("nodes"))));
    delete wall;
    return 0;
}
