// The node screen's benchmark: a post with 1,000 comments (avatars from a loopback service).
// Prints:
//  1. opening: from the screen given its post to the comment list drawn, against the same
//     1,000 comments asked and read through the kit alone (median of the runs);
//  2. scrolling: the comment list moved from top to bottom at a fixed step per frame, cold then
//     warm: frames, mean and slowest frame work, against plain rows of the same height in the
//     same window scrolled the same way.
// Run it under xvfb-run for the real renderer:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/app/bench_node [--runs N] [--comments N] [--step UNITS]
#include "BenchKit.h"
#include "LoopbackHttpServer.h"
#include "ScrollFrames.h"

#include "Root.h"
#include "appdatas/AppDatas.h"
#include "orvane/Orvane.h"
#include "orvane/commun/http/XHttp.h"
#include "orvane/display/services/XLocalisationService.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsNode.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "orvane/dms/core/vo/params/XNodeGetParams.h"
#include "views/navigators/NodeView.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <cstdio>
#include <numeric>

Q_IMPORT_QML_PLUGIN(KelvaroPlugin)

namespace {

QByteArray jpegOf(int seed)
{
    QImage picture(256, 256, QImage::Format_RGB32);
    picture.fill(QColor::fromHsv((seed * 37) % 360, 120, 220));
    return BenchKit::encoded(picture, 85);
}

// Comments of one to four lines, twelve authors with avatars, a few likes each.
QByteArray commentsOf(int count)
{
    QByteArray xml = "<result><status>0</status>";
    for (int i = 0; i < count; ++i) {
        const QByteArray id = QByteArray::number(200000 - i);
        const QByteArray author = QByteArray::number(i % 12);
        QByteArray text = "Commentaire " + id + " : très bonne recette, merci pour le partage.";
        for (int line = 0; line < i % 4; ++line)
            text += " J'ai ajouté une goutte de vanille et laissé maturer une semaine de plus.";
        xml += "<Nodes><id>" + id + "</id><content>" + text +
            "</content><created>2026-12-01 10:00:00</created>"
            "<context_id>3</context_id><parent_id>1</parent_id>"
            "<user><id>" +
            author + "</id><nicename>Membre " + author +
            "</nicename>"
            "<usermetas><meta_name>AVATAR</meta_name><meta_file>avatar" +
            author + ".jpg</meta_file></usermetas></user>";
        for (int like = 0; like < i % 3; ++like)
            xml += "<likes><user_id>" + QByteArray::number(like + 20) + "</user_id><node_id>" + id +
                "</node_id></likes>";
        xml += "</Nodes>";
    }
    return xml + "</result>";
}

XNodeVoPtr thePost()
{
    return XNodeVoPtr::create(
        XHttp::readAnswer("<Nodes><id>1</id><title>Crème brûlée</title><content>Base 30/70, nicotine 3 mg/ml.</content>"
                          "<created>2026-12-01 09:00:00</created><context_id>2</context_id>"
                          "<user><id>1</id><nicename>Membre 1</nicename></user></Nodes>"));
}

// The comments asked and read through the kit alone, no screen.
double kitAlone()
{
    bool done = false;
    QElapsedTimer clock;
    clock.start();
    Orvane::dms()->node()->query(XNodeGetParams(XDms::CONTEXT_COMMENTS).setParentId(1),
                                 [&](const auto &) { done = true; });
    (void)QTest::qWaitFor([&] { return done; }, 30000);
    return clock.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    // The scroll drives the list from each frame's end: frames and list on one thread.
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Kelvaro"));
    const QStringList arguments = app.arguments();
    int runs = 5;
    int count = 1000;
    qreal step = 60;
    BenchKit::readOptions(arguments, {{"--runs", &runs, 1}, {"--comments", &count, 1}, {"--step", &step, 1.0}});

    LoopbackHttpServer server;
    if (!server.listen())
        return 1;
    server.answer(QStringLiteral("init"), BenchKit::handshake({{2, "RECEIPTS"}, {3, "_COMMENTS"}}));
    server.answer(QStringLiteral("nodes"), LoopbackHttpServer::xml(commentsOf(count)));
    for (int i = 0; i < 12; ++i) {
        server.answer(QStringLiteral("/img/dms/avatar%1.jpg").arg(i), BenchKit::picture(jpegOf(i)));
    }
    BenchKit::shakeHands(server.baseUrl());
    BenchKit::loadTexts();
    Root::installFonts();

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent windowComponent(&engine);
    windowComponent.setData("import QtQuick\nimport QtQuick.Window\n"
                            "Window { width: 480; height: 800; visible: true; color: \"white\" }",
                            QUrl());
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(windowComponent.create()));
    if (!window || !QTest::qWaitForWindowExposed(window.get())) {
        std::fprintf(stderr, "bench_node: no window\n");
        return 1;
    }
    QQmlComponent screen(&engine);
    screen.setData("import Kelvaro\nNodeView { }", QUrl(QStringLiteral("qrc:/Kelvaro/bench/NodeScreen.qml")));

    // 1. Opening, median of the runs; the last screen stays for the scroll.
    QList<double> opened, kit;
    NodeView *view = nullptr;
    QQuickItem *list = nullptr;
    for (int run = 0; run < runs; ++run) {
        kit << kitAlone();
        delete view;
        view = qobject_cast<NodeView *>(screen.create());
        if (!view) {
            std::fprintf(stderr, "bench_node: %s\n", qPrintable(screen.errorString()));
            return 1;
        }
        view->setParentItem(window->contentItem());
        view->setSize({480, 800});
        list = view->findChild<QQuickItem *>(QStringLiteral("list"));
        QTest::qWait(100);
        bool drawn = false;
        QElapsedTimer clock;
        clock.start();
        view->open(thePost());
        // Drawn: the answer shown and a frame swapped with its rows in it.
        (void)QTest::qWaitFor([&] { return view->isLoaded(); }, 30000);
        const auto swapped = QObject::connect(
            window.get(), &QQuickWindow::frameSwapped, window.get(), [&] { drawn = true; }, Qt::DirectConnection);
        window->update();
        (void)QTest::qWaitFor([&] { return drawn; }, 10000);
        QObject::disconnect(swapped);
        opened << clock.nsecsElapsed() / 1e6;
        if (view->collection()->count() != count) {
            std::fprintf(stderr, "bench_node: %d comments shown of %d\n", view->collection()->count(), count);
            return 1;
        }
    }
    std::printf("A post with %d comments opened (window 480x800, median of %d runs):\n", count, runs);
    const double k = BenchKit::median(kit), o = BenchKit::median(opened);
    std::printf("  comments through the kit alone (baseline) %8.1f ms\n", k);
    std::printf("  screen given its post to the list drawn   %8.1f ms  (x%.2f the kit alone)\n", o, k > 0 ? o / k : 0);

    // 2. Scrolling, against plain rows of the comment rows' mean height.
    QTest::qWait(300);
    const qreal rowHeight = std::max<qreal>(60, (list->property("contentHeight").toReal()) / count);
    QQmlComponent plain(&engine);
    plain.setData(
        QByteArrayLiteral("import QtQuick\n"
                          "ListView { reuseItems: true; cacheBuffer: 800; model: ") +
            QByteArray::number(count) +
            QByteArrayLiteral("\n delegate: Rectangle { required property int index; width: ListView.view.width;"
                              " height: ") +
            QByteArray::number(qRound(rowHeight)) +
            QByteArrayLiteral("; color: index % 2 ? \"#FFFFFF\" : \"#F7F4FD\";"
                              " Text { x: 70; y: 14; text: \"Membre \" + index; font.pixelSize: 17; font.bold: true }"
                              " Text { x: 70; y: 40; width: 380; wrapMode: Text.Wrap;"
                              " text: \"Commentaire \" + index + \" : très bonne recette, merci pour le partage.\";"
                              " font.pixelSize: 18 } } }"),
        QUrl());
    std::unique_ptr<QQuickItem> plainList(qobject_cast<QQuickItem *>(plain.create()));
    if (!plainList)
        return 1;
    // The same place and size as the comment list, which shares the screen with the post.
    plainList->setParentItem(window->contentItem());
    plainList->setPosition(list->mapToItem(window->contentItem(), QPointF(0, 0)));
    plainList->setSize(list->size());
    plainList->setZ(10);
    std::printf("Comment list scrolled top to bottom, %.0f design units per frame (rows %.0f units on average):\n",
                step, rowHeight);
    list->setOpacity(0);
    const FrameFigures baseline = scrollFrames(window.get(), plainList.get(), step);
    plainList->setVisible(false);
    list->setOpacity(1);
    QTest::qWait(300);
    // Rows made further down fetch their avatars again.
    AppDatas::cache.clear();
    const FrameFigures cold = scrollFrames(window.get(), list, step);
    const FrameFigures warm = scrollFrames(window.get(), list, step);
    printFrames("plain rows (baseline)", baseline, nullptr);
    printFrames("comments, avatars cold", cold, &baseline);
    printFrames("comments, avatars cached", warm, &baseline);
    plainList.reset();
    delete view;
    return 0;
}
