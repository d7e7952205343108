// The application's executable: the window, the QML engine and the Kelvaro module.
#include "Root.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QUrl>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(KelvaroPlugin)

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Kelvaro"));
    QGuiApplication::setOrganizationName(QStringLiteral("Kelvaro"));
    QGuiApplication::setApplicationVersion(QStringLiteral(KELVARO_VERSION));

    QString error;
    if (!Root::configure(QGuiApplication::arguments(), &error)) {
        std::fprintf(stderr, "kelvaro: %s\n", qPrintable(error));
        return 2;
    }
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
