// The profile screen of a member with 200 recipes and 200 friendships (with avatars), against
// a loopback service with canned answers, in a 480x800 window:
//  1. opening to both lists drawn, against the kit alone asking for the same two lists;
//  2. each list scrolled from top to bottom at a fixed step per frame: frame work mean and
//     slowest, against plain rows of the same height scrolled the same way in the same run.
// Goal: the slowest frame within 1.1x that of plain rows, and under 8.3 ms.
//
//     bench_profile [--runs N] [--rows N] [--step UNITS]
#include "BenchKit.h"
#include "LoopbackHttpServer.h"
#include "ScrollFrames.h"

#include "Root.h"
#include "appdatas/AppDatas.h"
#include "orvane/Orvane.h"
#include "orvane/display/services/XLocalisationService.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsNode.h"
#include "orvane/dms/core/XDmsUser.h"
#include "orvane/dms/core/vo/params/XNodeGetParams.h"
#include "views/navigators/FriendListModel.h"
#include "views/navigators/NodeListModel.h"
#include "views/navigators/ProfilView.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <cstdio>
#include <numeric>

// Canned XML and pictures feed a loopback server, the kit signs in as member 7, and the same
// answers then serve both the timed kit queries and the screen. The screen is rebuilt for each
// opening run, and the one left by the last run is the one scrolled. For each of its two lists, a
// plain list laid over it is scrolled first as the baseline, then removed before the real list is
// scrolled twice. The row count set at the start sizes the answers, the wait for a full screen and
// the plain lists alike, so the three stay comparable.
Q_IMPORT_QML_PLUGIN(KelvaroPlugin)

namespace {

// The hue steps by 37 degrees per seed, wrapped at 360: seed 1 gives 37, seed 10 gives 370 % 360 =
// 10. As 37 and 360 share no factor, the twenty seeds used here give twenty different pictures.
QByteArray jpegOf(int seed)
{
    QImage picture(256, 256, QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.fillRect(picture.rect(), QColor::fromHsv((seed * 37) % 360, 120, 230));
    painter.setBrush(QColor(255, 255, 255, 120));
    painter.drawEllipse(QPointF(128, 100), 60, 60);
    // Painting has to end before the image is handed to the encoder, while nothing is drawing on
    // it any more.
    painter.end();
    return BenchKit::encoded(picture, 85);
}

// Ids count down from 5000, so 200 rows run from 5000 to 4801 without a duplicate. The author is
// user 7, the id that the login answer gives and that the kit's query asks for.
QByteArray recipesOf(int rows)
{
    QByteArray xml = "<result><status>0</status>";
    for (int i = 0; i < rows; ++i) {
        const QByteArray id = QByteArray::number(5000 - i);
        xml += "<Nodes><id>" + id + "</id><title>Recette " + id +
            " fraise, vanille et menthe</title>"
            "<created>2026-12-01 10:00:00</created><context><alias>RECEIPTS</alias></context><context_id>2</context_id>"
            "<user><id>7</id><nicename>Camille</nicename></user></Nodes>";
    }
    return xml + "</result>";
}

// The other member's id is 100 + i, so no two rows share a friend, and it stays clear of 7. Avatar
// names repeat every 20 rows and must stay within the pictures main() serves: row 23 uses
// avatar3.jpg.
QByteArray friendshipsOf(int rows)
{
    QByteArray xml = "<result><status>0</status>";
    for (int i = 0; i < rows; ++i) {
        const QByteArray other = QByteArray::number(100 + i);
        // Status and direction cycle separately, so all four pairings come up within six rows: row
        // 0 has status 0 with user 7 first, row 1 status 1 with the other first, row 2 status 1
        // with 7 first, row 3 status 0 with the other first.
        const int status = i % 3 == 0 ? 0 : 1;
        const bool askedByMe = i % 2 == 0;
        xml += "<Friends><id>" + QByteArray::number(9000 + i) + "</id><status>" + QByteArray::number(status) +
            "</status><user1_id>" + (askedByMe ? QByteArray("7") : other) + "</user1_id><user2_id>" +
            (askedByMe ? other : QByteArray("7")) +
            "</user2_id><user1><id>7</id><nicename>Camille</nicename></user1>"
            "<user2><id>" +
            other + "</id><nicename>Membre " + other +
            "</nicename><usermetas><meta_name>AVATAR"
            "</meta_name><meta_file>avatar" +
            QByteArray::number(i % 20) + ".jpg</meta_file></usermetas></user2></Friends>";
    }
    return xml + "</result>";
}

// Builds the baseline list from inline QML, with the row count and height written into the source
// text. The list has no parent item or size yet; the caller places it and deletes it. Returns
// null, with the QML error printed, when it cannot be made.
QQuickItem *plainList(QQmlEngine *engine, QQmlContext *context, int rows, int rowHeight)
{
    QQmlComponent plain(engine);
    plain.setData(
        QByteArrayLiteral("import QtQuick\nListView { reuseItems: true; cacheBuffer: 600; model: ") +
            QByteArray::number(rows) +
            QByteArrayLiteral("\n delegate: Rectangle { required property int index; width: ListView.view.width;"
                              " height: ") +
            QByteArray::number(rowHeight) +
            QByteArrayLiteral("; color: index % 2 ? \"#FFFFFF\" : \"#F7F4FD\";"
                              " Text { x: 20; y: 20; text: \"Ligne \" + index; font.pixelSize: 20 } } }"),
        QUrl());
    // The created list outlives the local component, which is only needed to build it.
    auto *list = qobject_cast<QQuickItem *>(plain.create(context));
    if (!list)
        std::fprintf(stderr, "bench_profile: %s\n", qPrintable(plain.errorString()));
    return list;
}

} // namespace

int main(int argc, char *argv[])
{
    // The scroll drives the list from each frame's end: frames and list on one thread.
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Kelvaro"));
    int runs = 5;
    int rows = 200;
    qreal step = 60;
    const QStringList arguments = app.arguments();
    BenchKit::readOptions(arguments, {{"--runs", &runs, 1}, {"--rows", &rows, 1}, {"--step", &step, 1.0}});

    LoopbackHttpServer server;
    if (!server.listen())
        return 1;
    // The canned answers are registered before the handshake below sends the first request.
    // Context 2 here is the context_id that the recipes carry.
    server.answer(QStringLiteral("init"), BenchKit::handshake({{1, "NEWS"}, {2, "RECEIPTS"}}));
    server.answer(QStringLiteral("login"),
                  QByteArray("<result><status>0</status><id>7</id><session>s</session>"
                             "<nicename>Camille</nicename></result>"));
    server.answer(QStringLiteral("nodes"), recipesOf(rows));
    server.answer(QStringLiteral("getfriend"), friendshipsOf(rows));
    server.answer(QStringLiteral("getusermeta"), QByteArray("<result><status>0</status><Usermeta/></result>"));
    server.answer(QStringLiteral("gettimelines"), QByteArray("<result><status>0</status></result>"));
    for (int i = 0; i < 20; ++i) {
        server.answer(QStringLiteral("/img/dms/avatar%1.jpg").arg(i), BenchKit::picture(jpegOf(i)));
    }

    // Sign-in is tried only if the handshake succeeded, as && stops at the first failure.
    const bool ready = BenchKit::shakeHands(server.baseUrl()) &&
        BenchKit::signIn(QStringLiteral("camille"), QStringLiteral("x"));
    const bool texts = BenchKit::loadTexts();
    if (!ready || !texts) {
        std::fprintf(stderr, "bench_profile: no handshake or no language file\n");
        return 1;
    }

    // The kit alone: the two lists, chained as the screen asks for them.
    QList<double> kit;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        bool done = false;
        // The friends are asked for inside the recipes' callback, so the two round trips add up
        // instead of overlapping, and done means that both have answered.
        Orvane::dms()->node()->query(XNodeGetParams(AppDatas::CONTEXT_RECEIPTS).setUserId(7), [&](const auto &) {
            Orvane::dms()->user()->queryFriends(-1, [&](const auto &) { done = true; });
        });
        (void)QTest::qWaitFor([&] { return done; }, 10000);
        // Nanoseconds to milliseconds: 12,500,000 ns is stored as 12.5.
        kit << clock.nsecsElapsed() / 1e6;
    }

    Root::installFonts();
    QQmlApplicationEngine engine;
    QQuickWindow *window = BenchKit::loadMain(engine, QStringLiteral("ActualityView"));
    Root *root = Root::instance();
    if (!window)
        return 1;
    // Qt Quick draws nothing for a window that is not exposed, so the later waits for a swapped
    // frame depend on this.
    if (!QTest::qWaitForWindowExposed(window))
        return 1;

    // The screen, built anew each run: opened to both lists there and a frame drawn.
    QList<double> opened;
    ProfilView *profile = nullptr;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        root->replaceAll(QStringLiteral("ProfilView"));
        (void)QTest::qWaitFor(
            [&] {
                // Looked up again at each poll, since the screen is replaced in each run; the cast
                // gives null while another kind of screen is current.
                profile = qobject_cast<ProfilView *>(root->currentView());
                return profile && !profile->busy() && profile->receipts()->count() == rows &&
                    profile->friends()->count() == rows;
            },
            10000);
        if (!profile || profile->busy()) {
            std::fprintf(stderr, "bench_profile: the profile did not load its lists\n");
            return 1;
        }
        bool drawn = false;
        // Connected only once the lists are full, so a frame drawn during loading does not count
        // as the final one.
        const auto swapped = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { drawn = true; });
        // Asks for a frame explicitly: with nothing changing on screen, none might come and the
        // wait would run to its limit.
        window->update();
        (void)QTest::qWaitFor([&] { return drawn; }, 5000);
        // The lambda holds a reference to drawn, which ends with this run, so the connection must
        // go before the next frame.
        QObject::disconnect(swapped);
        opened << clock.nsecsElapsed() / 1e6;
    }
    const double k = BenchKit::median(kit), o = BenchKit::median(opened);
    std::printf("Profile of %d recipes and %d friendships (median of %d runs, window 480x800):\n", rows, rows, runs);
    std::printf("  the kit alone, both lists         %8.1f ms  (baseline)\n", k);
    std::printf("  screen opened to both lists drawn %8.1f ms  (x%.2f the kit alone)\n", o, k > 0 ? o / k : 0);

    auto *receipts = profile->findChild<QQuickItem *>(QStringLiteral("listReceipts"));
    auto *friends = profile->findChild<QQuickItem *>(QStringLiteral("listFriends"));
    QQuickItem *receiptRow = nullptr;
    // A ListView's rows are children of its contentItem, next to other items it may keep there,
    // hence the check on the object name.
    auto *rowsItem = receipts->property("contentItem").value<QQuickItem *>();
    for (QQuickItem *item : rowsItem->childItems()) {
        if (item->objectName() == QLatin1String("receiptRow"))
            receiptRow = item;
    }
    // The plain rows take a whole number of units, so a fraction is cut: 103.6 becomes 103.
    // Without a recipe row to measure, 104 is used.
    const int receiptHeight = receiptRow ? int(receiptRow->height()) : 104;

    std::printf("Lists scrolled top to bottom, %.0f design units per frame:\n", step);
    for (const bool friendsTab : {false, true}) {
        const int height = friendsTab ? 145 : receiptHeight;
        // The tab is switched before the list's place and size are read for the plain one.
        if (friendsTab)
            profile->showFriends();
        QQuickItem *list = friendsTab ? friends : receipts;
        QTest::qWait(300);
        // In the list's place, with its margins, over the rest of the screen; the list unseen.
        QQuickItem *plain = plainList(&engine, qmlContext(root), rows, height);
        if (!plain)
            return 1;
        plain->setParentItem(window->contentItem());
        // The plain list's parent is the window's content item, so the position is converted from
        // the list's own coordinates to the window's.
        plain->setPosition(list->mapToItem(window->contentItem(), QPointF(0, 0)));
        plain->setSize(list->size());
        // Margins add to the distance a ListView can scroll, so both lists need the same ones for
        // a like comparison.
        plain->setProperty("topMargin", list->property("topMargin"));
        plain->setProperty("bottomMargin", list->property("bottomMargin"));
        plain->setZ(10);
        // At zero opacity the list keeps its layout but is not rendered, so its rows stay out of
        // the baseline's frames.
        list->setOpacity(0);
        const FrameFigures baseline = scrollFrames(window, plain, step);
        // Deleted before the real list is measured, as it would otherwise cover that list and add
        // its own rows to the frames.
        delete plain;
        list->setOpacity(1);
        QTest::qWait(300);
        // The order of the two passes matters: the second can reuse what the first has loaded.
        const FrameFigures cold = scrollFrames(window, list, step);
        const FrameFigures warm = scrollFrames(window, list, step);
        std::printf(" %s (rows %d units high):\n", friendsTab ? "friendships" : "recipes", height);
        // The baseline has nothing to be set against, so it passes null; the two passes below are
        // given the baseline.
        printFrames("plain rows (baseline)", baseline, nullptr);
        printFrames(friendsTab ? "friend rows, avatars cold" : "recipe rows, first pass", cold, &baseline);
        printFrames(friendsTab ? "friend rows, avatars cached" : "recipe rows, second pass", warm, &baseline);
    }
    return 0;
}
