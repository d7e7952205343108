// The application's executable: the window, the QML engine and the Kelvaro module.
#include "Root.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QStringList>
#include <QUrl>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(KelvaroPlugin)

int main(int argc, char *argv[])
{
    // Before the application object, which gives up without a display: a wrong command line
    // is said as such.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (arguments.contains(QLatin1String("--help"))) {
        std::printf("kelvaro [--service URL]\n  --service URL  adresse de base du service (par défaut %s)\n",
                    qPrintable(Root::serviceUrl()));
        return 0;
    }
    QString error;
    if (!Root::configure(arguments, &error)) {
        std::fprintf(stderr, "kelvaro: %s\n", qPrintable(error));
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
    return app.exec();
}
