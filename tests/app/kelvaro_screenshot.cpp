// Renders Kelvaro's screens to PNG for people to look at. Run it under xvfb-run, where Mesa
// gives OpenGL:
//   xvfb-run -a -s "-screen 0 1280x1024x24" kelvaro_screenshot --view CalculatorView \
//       --shot --type XLEW_1_1_2=18 --tap btnCalc --shot --out docs/calculator.png
// Steps run in order: --type NAME=TEXT taps the field NAME and types TEXT, --tap NAME taps a
// control, --wait MS lets time pass, --until NAME waits (a minute at most) until the control NAME
// is shown, --shot captures the window. --out writes the shots side by side (one shot when no
// --shot was given). --scale sets the pixels per design unit (1); --service URL the service the
// screens talk to (the build's own by default).
// Every shot is refused, and nothing written, when a text it shows is a key of the language
// file: the message names the screen and the text, and the exit status is 1.
// scripts/screenshots.sh remakes every picture of docs/ with it and the UI tests.
#include "Root.h"
#include "ShownKeys.h"
#include "views/BaseView.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(KelvaroPlugin)

// Types a text into the window's focused item, one key at a time.
static void typeText(QWindow *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

namespace {
int fail(const QString &message)
{
    std::fprintf(stderr, "kelvaro_screenshot: %s\n", qPrintable(message));
    return 1;
}

void settle(int ms = 250)
{
    QTest::qWait(ms);
}
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QStringList arguments = app.arguments();
    QString view = QStringLiteral("CalculatorView");
    QString out;
    qreal scale = 1;
    QSize size(480, 800);
    QStringList steps;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        const auto value = [&]() { return i + 1 < arguments.size() ? arguments[++i] : QString(); };
        if (a == QLatin1String("--view"))
            view = value();
        else if (a == QLatin1String("--out"))
            out = value();
        else if (a == QLatin1String("--scale"))
            scale = value().toDouble();
        else if (a == QLatin1String("--service")) {
            bool ok = false;
            const QString url = Root::normalisedServiceUrl(value(), &ok);
            if (!ok)
                return fail(QStringLiteral("--service wants an http:// or https:// URL"));
            Root::setServiceUrl(url);
        } else if (a == QLatin1String("--size")) {
            const QStringList wh = value().split(QLatin1Char('x'));
            if (wh.size() == 2)
                size = QSize(wh[0].toInt(), wh[1].toInt());
        } else if (a == QLatin1String("--type") || a == QLatin1String("--tap") || a == QLatin1String("--wait")
                   || a == QLatin1String("--until"))
            steps << a << value();
        else if (a == QLatin1String("--shot"))
            steps << a << QString();
        else
            return fail(QStringLiteral("unknown option %1").arg(a));
    }
    if (out.isEmpty() || scale <= 0 || size.isEmpty())
        return fail(QStringLiteral("usage: --view NAME [--size WxH] [--scale DP] [--service URL] [steps] --out FILE.png"));

    Root::installFonts();
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.setInitialProperties({{QStringLiteral("firstView"), view}});
    engine.load(QUrl(QStringLiteral("qrc:/Kelvaro/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return fail(QStringLiteral("the window did not load"));
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    Root *root = Root::instance();
    if (!window || !root)
        return fail(QStringLiteral("no window"));
    root->setDp(scale);
    window->resize(size.width() * scale, size.height() * scale);
    if (!QTest::qWaitForWindowExposed(window))
        return fail(QStringLiteral("the window was never shown"));
    window->requestActivate();
    // Without a window manager it may never become active; the picture does not need it.
    static_cast<void>(QTest::qWaitForWindowActive(window));
    if (!QTest::qWaitFor([&] { return root->currentView() != nullptr; }, 5000))
        return fail(QStringLiteral("%1 did not open").arg(view));
    settle(500);

    const auto find = [&](const QString &name) -> QQuickItem * {
        return root->currentView()->findChild<QQuickItem *>(name);
    };
    const auto tap = [&](QQuickItem *item) {
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        settle(100);
    };

    QList<QImage> shots;
    // The window as drawn, or nothing when it shows a language key.
    const auto shoot = [&]() -> bool {
        settle();
        const QStringList keys = ShownKeys::in(window->contentItem());
        if (!keys.isEmpty()) {
            const QString screen = root->currentView()->objectName();
            fail(QStringLiteral("%1 (%2, shot %3) shows a language key: %4")
                     .arg(view, screen.isEmpty() ? view : screen)
                     .arg(shots.size() + 1)
                     .arg(keys.join(QStringLiteral(", "))));
            return false;
        }
        shots << window->grabWindow();
        return true;
    };
    for (int i = 0; i < steps.size(); i += 2) {
        const QString &step = steps[i];
        const QString &arg = steps[i + 1];
        if (step == QLatin1String("--shot")) {
            if (!shoot())
                return 1;
        } else if (step == QLatin1String("--wait")) {
            settle(arg.toInt());
        } else if (step == QLatin1String("--until")) {
            if (!QTest::qWaitFor([&] { QQuickItem *item = find(arg); return item && item->isVisible(); }, 60000))
                return fail(QStringLiteral("%1 was not shown within a minute").arg(arg));
        } else {
            const QString name = step == QLatin1String("--type") ? arg.section(QLatin1Char('='), 0, 0) : arg;
            QQuickItem *item = find(name);
            if (!item || !item->isVisible())
                return fail(QStringLiteral("no visible control named %1").arg(name));
            tap(item);
            if (step == QLatin1String("--type"))
                typeText(window, arg.section(QLatin1Char('='), 1));
        }
    }
    if (shots.isEmpty() && !shoot())
        return 1;

    const int gap = shots.size() > 1 ? int(24 * scale) : 0;
    int width = -gap, height = 0;
    for (const QImage &shot : shots) {
        width += shot.width() + gap;
        height = qMax(height, shot.height());
    }
    QImage sheet(width, height, QImage::Format_ARGB32);
    sheet.fill(Qt::transparent);
    QPainter painter(&sheet);
    int x = 0;
    for (const QImage &shot : shots) {
        painter.drawImage(x, 0, shot);
        x += shot.width() + gap;
    }
    painter.end();
    if (!sheet.save(out))
        return fail(QStringLiteral("cannot write %1").arg(out));
    std::printf("kelvaro_screenshot: %s (%dx%d, %d shot(s))\n", qPrintable(out), sheet.width(), sheet.height(), int(shots.size()));
    return 0;
}
