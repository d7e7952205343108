// The application's executable: the window, the QML engine and the Kelvaro module.
#include "Root.h"
#include "orvane/Orvane.h"
#include "orvane/display/services/XLocalisationService.h"
#include "views/StartView.h"

#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <memory>

Q_IMPORT_QML_PLUGIN(KelvaroPlugin)

namespace {

// "--screenshot FILE" or "--screenshot=FILE", taken out of the arguments; empty when absent.
QString takeScreenshotOption(QStringList &arguments, QString *error)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString argument = arguments.at(i);
        if (argument == QLatin1String("--screenshot")) {
            if (i + 1 >= arguments.size() || arguments.at(i + 1).isEmpty()) {
                *error = QStringLiteral("--screenshot attend le chemin du fichier PNG à écrire");
                return {};
            }
            const QString file = arguments.at(i + 1);
            arguments.remove(i, 2);
            return file;
        }
        if (argument.startsWith(QLatin1String("--screenshot="))) {
            arguments.removeAt(i);
            if (argument.size() == 13)
                *error = QStringLiteral("--screenshot attend le chemin du fichier PNG à écrire");
            return argument.mid(13);
        }
    }
    return {};
}

// A run on a virtual display shows nobody anything: the window is saved as soon as the start-up
// has handed over to its first screen (or, should it never, after a while), and the line that
// says where is the one a script waits for.
void saveScreenshotOnceShown(const QString &file)
{
    Root *root = Root::instance();
    if (!root) {
        std::fprintf(stderr, "kelvaro: pas de fenêtre à enregistrer\n");
        return;
    }
    auto done = std::make_shared<bool>(false);
    QPointer<Root> guard(root);
    const auto shoot = [guard, file, done] {
        if (*done || !guard || !guard->window())
            return;
        *done = true;
        // The texts are loaded by now: the start-up has run.
        const XLocalisationService *texts = Orvane::localisation();
        const QImage image = guard->window()->grabWindow();
        if (image.isNull() || !image.save(file, "PNG")) {
            const QString message = texts->r(QStringLiteral("screenshot_failed")).arg(file);
            std::fprintf(stderr, "kelvaro: %s\n", qPrintable(message));
            return;
        }
        std::printf("kelvaro: %s\n", qPrintable(texts->r(QStringLiteral("screenshot_saved")).arg(file)));
        std::fflush(stdout);
    };
    // Half a second for the new screen's first frames, pictures and fonts.
    QObject::connect(root, &ViewNavigator::currentViewChanged, root, [guard, shoot] {
        if (guard && guard->currentView() && !qobject_cast<StartView *>(guard->currentView()))
            QTimer::singleShot(500, guard, shoot);
    });
    QTimer::singleShot(20000, root, shoot);
}

// Every option of the command line, for --help and after a wrong one.
void printUsage(std::FILE *to)
{
    std::fprintf(to,
                 "Utilisation : kelvaro [--service URL] [--screenshot FICHIER] [--help]\n"
                 "  --service URL          adresse de base du service (par défaut %s)\n"
                 "  --screenshot FICHIER   enregistre en PNG ce que montre la fenêtre une fois le premier écran\n"
                 "                         affiché après le démarrage\n"
                 "  --help                 cette aide\n",
                 qPrintable(Root::serviceUrl()));
}

} // namespace

int main(int argc, char *argv[])
{
    // Before the application object, which gives up without a display: a wrong command line
    // is said as such.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (arguments.contains(QLatin1String("--help"))) {
        printUsage(stdout);
        return 0;
    }
    QString error;
    const QString screenshot = takeScreenshotOption(arguments, &error);
    if (error.isEmpty())
        Root::configure(arguments, &error);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "kelvaro: %s\n", qPrintable(error));
        printUsage(stderr);
        return 2;
    }

    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Kelvaro"));
    QGuiApplication::setOrganizationName(QStringLiteral("Kelvaro"));
    QGuiApplication::setApplicationVersion(QStringLiteral(KELVARO_VERSION));
    Root::installFonts();

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreated, &app, [](QObject *object, const QUrl &) {
        if (!object)
            QCoreApplication::exit(1);
    }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/Kelvaro/Main.qml")));
    if (!screenshot.isEmpty())
        saveScreenshotOnceShown(screenshot);
    return app.exec();
}
