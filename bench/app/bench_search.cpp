// The search's benchmark: one query that finds 500 recipes and 500 people (a loopback service
// with canned answers, photos and avatars). For each tab: the time from the search button to the
// first frame that shows its rows (the recipes answer, then for the people the chained request),
// and the list scrolled from its top to its end at a fixed step per frame, with the mean and
// slowest frame work. The baselines are plain rows of the same heights in the same run: a model
// of 500 set at once for the first frame, and scrolled the same way; the ratios are printed.
// Run it under xvfb-run for the real renderer:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/app/bench_search [--found N] [--step UNITS]
#include "BenchKit.h"
#include "LoopbackHttpServer.h"

#include "Root.h"
#include "appdatas/AppDatas.h"
#include "orvane/Orvane.h"
#include "orvane/display/services/XLocalisationService.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsUser.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "views/navigators/NodeListModel.h"
#include "views/navigators/SearchView.h"
#include "views/navigators/UserListModel.h"

#include <QElapsedTimer>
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

Q_IMPORT_QML_PLUGIN(KelvaroPlugin)

namespace {

constexpr int ME = 1;

QByteArray memberXml(int id, const QByteArray &element)
{
    const QByteArray n = QByteArray::number(id);
    return "<" + element + "><id>" + n + "</id><username>membre" + n + "</username><nicename>Membre " + n +
        "</nicename><usermetas><meta_name>AVATAR</meta_name><meta_file>avatar" + QByteArray::number(id % 30) +
        ".jpg</meta_file></usermetas></" + element + ">";
}

// `count` recipes whose title holds "menthe"; two in three with a photo.
QByteArray recipesOf(int count)
{
    QByteArray xml = "<result><status>0</status>";
    for (int i = 0; i < count; ++i) {
        const QByteArray id = QByteArray::number(100000 - i);
        xml += "<Nodes><id>" + id + "</id><title>Menthe glaciale n°" + id +
            "</title><content>Base 50/50 PG/VG, nicotine 3 mg/ml.\nArôme menthe 6 %, frais 1 %. Maturation de deux "
            "semaines à l'abri de la lumière, puis on goûte.</content><created>2026-12-01 10:00:00</created>"
            "<context_id>2</context_id>" +
            memberXml(1000 + i % 40, "user");
        if (i % 3 != 2)
            xml += "<thumb>photo" + QByteArray::number(i % 30) + ".jpg</thumb>";
        xml += "</Nodes>";
    }
    return xml + "</result>";
}

QByteArray peopleOf(int count)
{
    QByteArray xml = "<result><status>0</status>";
    for (int i = 0; i < count; ++i)
        xml += memberXml(2000 + i, "Users");
    return xml + "</result>";
}

// The member's own friendships: some of the people found in each state.
QByteArray ownFriends(int count)
{
    QByteArray xml = "<result><status>0</status>";
    for (int i = 0; i < count; i += 4) {
        const int other = 2000 + i;
        const bool asked = i % 8 == 0;
        const int user1 = asked ? ME : other;
        const int user2 = asked ? other : ME;
        xml += "<Friends><id>" + QByteArray::number(9000 + i) + "</id><status>" + QByteArray(i % 12 == 0 ? "1" : "0") +
            "</status><user1_id>" + QByteArray::number(user1) + "</user1_id><user2_id>" + QByteArray::number(user2) +
            "</user2_id>" + memberXml(user1, "user1") + memberXml(user2, "user2") + "</Friends>";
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

// Moves `list` down `step` units per frame from its top to its end.
Figures scroll(QQuickWindow *window, QQuickItem *list, qreal step)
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
                finished = true;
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

// Milliseconds from `start()` to the first frame swapped once `shown()` holds.
double firstRows(QQuickWindow *window, const std::function<void()> &start, const std::function<bool()> &shown)
{
    QElapsedTimer clock;
    double at = -1;
    const auto connection = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            if (at < 0 && shown())
                at = clock.nsecsElapsed() / 1e6;
        },
        Qt::DirectConnection);
    clock.start();
    start();
    window->update();
    (void)QTest::qWaitFor(
        [&] {
            window->update();
            return at >= 0;
        },
        60000);
    QObject::disconnect(connection);
    return at;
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

void printFirst(const char *name, double ms, double baselineMs)
{
    std::printf("  %-24s first rows drawn after %8.1f ms", name, ms);
    if (baselineMs > 0)
        std::printf("  (x%.1f the plain rows)", ms / baselineMs);
    std::printf("\n");
    std::fflush(stdout);
}

// A plain ListView of rows `height` units high, like a list of the search.
QQuickItem *plainList(QQmlEngine &engine, QQuickWindow &window, int height)
{
    QQmlComponent plain(&engine);
    plain.setData(
        QByteArray("import QtQuick\n"
                   "ListView { reuseItems: true; cacheBuffer: 600; bottomMargin: 20; model: ListModel { id: rows }\n"
                   " function fill(n) { for (let i = 0; i < n; ++i) rows.append({ n: i }) }\n"
                   " delegate: Rectangle { required property int index; width: ListView.view.width;"
                   " height: ") +
            QByteArray::number(height) +
            "; color: index % 2 ? \"#FFFFFF\" : \"#F7F4FD\";"
            " Text { x: 120; y: 20; text: \"Menthe glaciale \" + index; font.pixelSize: 20 }"
            " Text { x: 120; y: 54; text: \"Base 50/50 PG/VG, nicotine 3 mg/ml.\"; font.pixelSize: 16 } } }",
        QUrl());
    auto *list = qobject_cast<QQuickItem *>(plain.create());
    if (!list) {
        std::fprintf(stderr, "bench_search: %s\n", qPrintable(plain.errorString()));
        return nullptr;
    }
    list->setParentItem(window.contentItem());
    list->setSize({480, 800});
    return list;
}

} // namespace

int main(int argc, char *argv[])
{
    // The scroll drives the list from each frame's end: frames and list on one thread.
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Kelvaro"));
    int found = 500;
    qreal step = 40;
    const QStringList arguments = app.arguments();
    BenchKit::readOptions(arguments, {{"--found", &found, 1}, {"--step", &step, 1.0}});

    LoopbackHttpServer server;
    if (!server.listen())
        return 1;
    server.answer(QStringLiteral("init"), BenchKit::handshake({{1, "NEWS"}, {2, "RECEIPTS"}}));
    server.answer(QStringLiteral("login"), QByteArray("<r><status>0</status><id>1</id><session>S1</session></r>"));
    server.answer(QStringLiteral("nodes"), LoopbackHttpServer::xml(recipesOf(found)));
    server.answer(QStringLiteral("getUsers"), LoopbackHttpServer::xml(peopleOf(found)));
    server.answer(QStringLiteral("getfriend"), LoopbackHttpServer::xml(ownFriends(found)));
    for (int i = 0; i < 30; ++i) {
        server.answer(QStringLiteral("/img/dms/photo%1.jpg").arg(i),
                      BenchKit::picture(BenchKit::discJpeg({800, 600}, 100 + i)));
        server.answer(QStringLiteral("/img/dms/avatar%1.jpg").arg(i),
                      BenchKit::picture(BenchKit::discJpeg({256, 256}, i)));
    }

    BenchKit::shakeHands(server.baseUrl());
    BenchKit::signIn(QStringLiteral("camille"), QStringLiteral("x"));
    BenchKit::loadTexts();
    Root::installFonts();

    QQmlEngine engine;
    QQuickWindow window;
    if (!BenchKit::openWindow(engine, window))
        return 1;

    std::printf("Search finding %d recipes and %d people, each tab scrolled to its end at %.0f design units per"
                " frame (window 480x800):\n",
                found, found, step);

    // Baselines: plain rows of the recipe rows' and the person rows' heights.
    Figures plainFigures[2];
    double plainFirst[2] = {0, 0};
    const int heights[2] = {124, 120};
    for (int k = 0; k < 2; ++k) {
        QQuickItem *list = plainList(engine, window, heights[k]);
        if (!list)
            return 1;
        QTest::qWait(200);
        plainFirst[k] = firstRows(
            &window, [&] { QMetaObject::invokeMethod(list, "fill", Q_ARG(QVariant, found)); },
            [&] { return list->property("count").toInt() > 0; });
        QTest::qWait(300);
        plainFigures[k] = scroll(&window, list, step);
        delete list;
    }

    QQmlComponent component(&engine);
    component.setData("import Kelvaro\nSearchView {}", QUrl());
    auto *search = qobject_cast<SearchView *>(component.create(engine.rootContext()));
    if (!search) {
        std::fprintf(stderr, "bench_search: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    search->setParentItem(window.contentItem());
    search->setSize({480, 800});
    QTest::qWait(500); // the member's own friendships, asked for at opening
    auto *list = search->findChild<QQuickItem *>(QStringLiteral("list"));
    auto *listPeople = search->findChild<QQuickItem *>(QStringLiteral("listPeople"));
    if (!list || !listPeople)
        return 1;

    // The recipes tab: from the search to the first recipe rows drawn; then the scroll, photos
    // arriving on the way.
    const double recipesFirst = firstRows(
        &window, [&] { search->search(QStringLiteral("menthe")); },
        [&] { return list->property("count").toInt() > 0; });
    (void)QTest::qWaitFor([&] { return !search->busy(); }, 10000);
    if (search->collectionReceipt()->count() != found || search->collectionFriends()->count() != found) {
        std::fprintf(stderr, "bench_search: the search found %d recipes and %d people\n",
                     search->collectionReceipt()->count(), search->collectionFriends()->count());
        return 1;
    }
    QTest::qWait(300);
    const Figures recipes = scroll(&window, list, step);

    // The people tab, searched again from there: the people come after the recipes.
    search->showFriends();
    QTest::qWait(300);
    const double peopleFirst = firstRows(
        &window, [&] { search->search(QStringLiteral("menthe")); },
        [&] { return listPeople->property("count").toInt() > 0; });
    (void)QTest::qWaitFor([&] { return !search->busy(); }, 10000);
    QTest::qWait(300);
    const Figures people = scroll(&window, listPeople, step);

    printFirst("plain rows (baseline)", plainFirst[0], 0);
    printFirst("recipes tab", recipesFirst, plainFirst[0]);
    printFirst("people tab", peopleFirst, plainFirst[1]);
    print("plain rows 124 (baseline)", plainFigures[0], nullptr);
    print("recipes tab", recipes, &plainFigures[0]);
    print("plain rows 120 (baseline)", plainFigures[1], nullptr);
    print("people tab", people, &plainFigures[1]);
    std::printf("  requests: %d recipe queries, %d people queries\n", server.count(QStringLiteral("nodes")),
                server.count(QStringLiteral("getUsers")));
    delete search;
    return 0;
}
