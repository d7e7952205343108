#pragma once
// The service's settings, all from its command line: nothing is read from the environment.

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace service {

struct Config
{
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 8420;
    QString dataDir;
    bool demo = false;
    QString demoPassword = QStringLiteral("kelvaro-demo");
    QString versionAnnounced;
    QString urlIos;
    QString urlAndroid;
    QUrl facebookVerifier;
    // One-shot administration: grant the editor's right, disable or enable an account, then exit.
    QString makeEditor;
    QString disableMember;
    QString enableMember;
    // Benchmark database: this many members and nodes, written at once, then exit.
    int benchMembers = 0;
    int benchNodes = 0;
    bool showHelp = false;
    bool showVersion = false;

    // Fills the settings from the arguments (without the program name); false and a French
    // message in *error on a bad command line.
    bool parse(const QStringList &arguments, QString *error);
    static QString usage();
};

// "X.Y.Z" with decimal components.
bool isVersionText(const QString &text);

} // namespace service
