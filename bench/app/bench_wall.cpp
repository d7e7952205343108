// The wall's benchmark: a wall of 2,000 posts (40 a page, from a loopback service with canned
// pages, avatars and photos) scrolled from its top to its end through its own paging, at a fixed
// step per frame: the list waits at its end for each next page (the one-second timer, then the
// request). Prints frames, mean and slowest frame work, against plain rows of the same heights in
// a list of the wall list's size, appended by pages of 40 one second after the end is reached
// (the wall's own pause, without its request) and scrolled the same way in the same run.
// Run it under xvfb-run for the real renderer:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/app/bench_wall [--posts N] [--step UNITS]
#include "BenchKit.h"
#include "LoopbackHttpServer.h"
#include "ScrollFrames.h"

#include "Root.h"
#include "appdatas/AppDatas.h"
#include "orvane/Orvane.h"
#include "orvane/commun/http/XHttp.h"
#include "orvane/display/services/XLocalisationService.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "views/navigators/MurView.h"
#include "views/navigators/NodeListModel.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <numeric>

Q_IMPORT_QML_PLUGIN(KelvaroPlugin)

namespace {

constexpr int PAGE = 40;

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
    BenchKit::readOptions(arguments, {{"--posts", &posts, PAGE}, {"--step", &step, 1.0}});

    LoopbackHttpServer server;
    if (!server.listen())
        return 1;
    server.answer(QStringLiteral("init"), BenchKit::handshake({{1, "NEWS"}, {2, "RECEIPTS"}}));
    for (int first = 0; first < posts; first += PAGE)
        server.enqueue(QStringLiteral("nodes"), LoopbackHttpServer::xml(pageOf(first, std::min(PAGE, posts - first))));
    server.answer(QStringLiteral("nodes"), QByteArray("<result><status>0</status></result>"));
    server.answer(QStringLiteral("getfriend"), QByteArray("<result><status>0</status></result>"));
    server.answer(
        QStringLiteral("getusermeta"),
        QByteArray("<result><status>0</status><Usermeta><meta_value>Bordeaux</meta_value></Usermeta></result>"));
    server.answer(QStringLiteral("/img/dms/avatar0.jpg"), BenchKit::picture(BenchKit::discJpeg({256, 256}, 0)));
    for (int i = 0; i < 30; ++i)
        server.answer(QStringLiteral("/img/dms/photo%1.jpg").arg(i),
                      BenchKit::picture(BenchKit::discJpeg({800, 600}, 100 + i)));

    BenchKit::shakeHands(server.baseUrl());
    BenchKit::loadTexts();
    Root::installFonts();

    QQmlEngine engine;
    QQuickWindow window;
    if (!BenchKit::openWindow(engine, window))
        return 1;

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
    list->setOpacity(0);
    // The plain rows: 590 and 330 units high like posts with and without a photo, in a list of the
    // wall list's size, a page of 40 added one second after the end is reached.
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
    plainList->setPosition(list->mapToItem(window.contentItem(), QPointF(0, 0)));
    plainList->setSize(list->size());
    plainList->setZ(10);
    QMetaObject::invokeMethod(plainList, "addPage");
    QTest::qWait(300);
    std::printf("Wall of %d posts, %d a page, scrolled to its end through its paging, %.0f design units per frame"
                " (window 480x800, list %.0fx%.0f):\n",
                posts, PAGE, step, list->width(), list->height());
    bool paging = false;
    const FrameFigures baseline = scrollFrames(&window, plainList, step, [&] {
        if (plainList->property("count").toInt() >= posts)
            return false;
        if (!paging) {
            paging = true;
            QTimer::singleShot(1000, plainList, [&] {
                QMetaObject::invokeMethod(plainList, "addPage");
                paging = false;
            });
        }
        return true;
    });
    delete plainList;
    list->setOpacity(1);
    QTest::qWait(300);
    const FrameFigures walled = scrollFrames(&window, list, step, [&] {
        // The wall pages by itself: its timer, then its request, then the rows.
        return wall->collection()->count() < posts;
    });
    printFrames("plain rows (baseline)", baseline, nullptr);
    printFrames("wall", walled, &baseline);
    std::printf("  pages asked: %d\n", int(server.count(QStringLiteral("nodes"))));
    delete wall;
    return 0;
}
