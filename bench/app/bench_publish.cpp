// The publishing benchmark. Prints, against the real service with its demo community, the time
// from the publish tap to the feed drawn with the new post at its top (the form's request, the
// feed pushed, its first page asked and drawn), against the bare addnode request through the
// kit over the same loopback: median, min and max of each, and their ratio.
// Run it under xvfb-run for the real renderer:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/app/bench_publish [--runs N]
#include "BenchKit.h"
#include "ServiceProcess.h"

#include "Root.h"
#include "appdatas/AppDatas.h"
#include "orvane/Orvane.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsNode.h"
#include "orvane/dms/core/XDmsUser.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "orvane/dms/core/vo/params/XNodeAddParams.h"
#include "platform/Platform.h"
#include "platform/fake/FakeNotificationService.h"
#include "views/navigators/ActualityView.h"
#include "views/navigators/AddRecetteView.h"
#include "views/navigators/Navigators.h"
#include "views/navigators/NodeListModel.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(KelvaroPlugin)

namespace {

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

void print(const char *what, const QList<double> &values)
{
    std::printf("  %-44s median %8.2f ms   min %8.2f   max %8.2f\n", what, median(values),
                *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()));
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    int runs = 15;
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--runs")); at >= 0 && at + 1 < args.size())
        runs = qMax(1, args.at(at + 1).toInt());

    ServiceProcess service;
    if (!service.start({QStringLiteral("--demo")})) {
        std::fprintf(stderr, "the service did not start: %s\n", qPrintable(service.log()));
        return 1;
    }
    QTemporaryDir storage;
    AppDatas::setStorageDirectory(storage.path());
    Root::installFonts();
    FakeNotificationService notifications;
    Platform::setNotifications(&notifications);
    Root::setServiceUrl(service.baseUrl());

    QQmlApplicationEngine engine;
    QQuickWindow *window = BenchKit::loadMain(engine, QStringLiteral("StartView"));
    Root *root = Root::instance();
    if (!window)
        return 1;
    window->show();
    if (!QTest::qWaitFor(
            [&] { return root->currentView() && root->currentView()->objectName() == QStringLiteral("connectionView"); },
            10000)) {
        std::fprintf(stderr, "the connection screen did not come\n");
        return 1;
    }
    bool signedIn = false;
    Orvane::dms()->user()->login(QStringLiteral("demo@kelvaro.fr"), QStringLiteral("kelvaro-demo"),
                                 [&](const XUserVoPtr &user) { signedIn = user && user->status() == 0; });
    if (!QTest::qWaitFor([&] { return signedIn; }, 10000)) {
        std::fprintf(stderr, "sign-in failed\n");
        return 1;
    }
    root->replaceAll(QStringLiteral("Navigators"));
    auto *nav = qobject_cast<Navigators *>(root->currentView());
    if (!nav || !QTest::qWaitFor([&] { return nav->stack() && nav->stack()->currentView(); }, 5000))
        return 1;

    QList<double> form, bare;
    for (int run = 0; run < runs; ++run) {
        // The form: the publish tap to the feed's frame with the new post first.
        nav->showAddRecipe();
        auto *view = qobject_cast<AddRecetteView *>(nav->stack()->currentView());
        if (!view)
            return 1;
        const QString title = QStringLiteral("Banc %1").arg(run);
        view->setTitle(title);
        view->setContent(QStringLiteral("Mesure de la publication."));
        QTest::qWait(50);
        bool drawn = false;
        QElapsedTimer clock;
        QEventLoop wait;
        QTimer::singleShot(10000, &wait, &QEventLoop::quit);
        // Frames come only when something changes: each frame asks for the next one until the
        // feed shows the post.
        const auto link = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
            auto *feed = qobject_cast<ActualityView *>(nav->stack()->currentView());
            if (!drawn && feed && feed->isLoaded() && feed->collection()->count() > 0 &&
                feed->collection()->at(0)->title() == title) {
                drawn = true;
                wait.quit();
            } else {
                window->update();
            }
        });
        clock.start();
        view->publish();
        window->update();
        wait.exec();
        form << clock.nsecsElapsed() / 1e6;
        QObject::disconnect(link);
        if (!drawn) {
            std::fprintf(stderr, "run %d: the feed never showed the new post\n", run);
            return 1;
        }

        // The same request through the kit alone.
        XNodeAddParams params(AppDatas::CONTEXT_RECEIPTS);
        params.setTitle(title + QStringLiteral(" kit")).setContent(QStringLiteral("Mesure de la requête.")).setScope(0);
        // An event loop that ends on the answer: a polling wait would round the time up.
        QEventLoop answer;
        QTimer::singleShot(10000, &answer, &QEventLoop::quit);
        clock.restart();
        Orvane::dms()->node()->add(params, [&](const XNodeVoPtr &) { answer.quit(); });
        answer.exec();
        bare << clock.nsecsElapsed() / 1e6;
        // Back to the feed at the bottom, so the stack does not grow with the runs.
        while (nav->depth() > 1)
            nav->back();
    }

    std::printf("Publishing against the local service with its demo community (%d runs):\n", runs);
    print("publish tap to the feed drawn with the post", form);
    print("bare addnode request through the kit", bare);
    std::printf("  ratio (medians): %.2f x the bare request\n", median(form) / qMax(1e-9, median(bare)));
    return 0;
}
