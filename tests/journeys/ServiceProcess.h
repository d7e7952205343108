#pragma once

// The real kelvaro-service, started for one test program on a free loopback port with a data
// folder of its own that goes away with it.

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

class ServiceProcess
{
public:
    ~ServiceProcess() { stop(); }

    // Starts the program and waits until it says where it listens; false (see log()) otherwise.
    bool start(const QStringList &extraArguments = {})
    {
        _extraArguments = extraArguments;
        // Port 0: the service takes a free one and prints it, so no other program can take it
        // between our choice and its start.
        return launch(QStringLiteral("127.0.0.1:0"));
    }

    // Stops the service and starts it again on the same address and data, as after an outage.
    bool restart()
    {
        const QString address = QUrl(_baseUrl).authority();
        stop();
        _earlier += _out + _err;
        _out.clear();
        _err.clear();
        return !address.isEmpty() && launch(address);
    }

    void stop()
    {
        if (_process.state() == QProcess::NotRunning)
            return;
        _process.terminate(); // SIGTERM: the service closes its database and stops
        if (!_process.waitForFinished(10000)) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }

    const QString &baseUrl() const { return _baseUrl; }
    QString dataPath() const { return _data.path(); }
    bool isRunning() const { return _process.state() == QProcess::Running; }
    qint64 processId() const { return _process.processId(); }

    // What the service wrote so far, for failure messages.
    QString log()
    {
        _out += _process.readAllStandardOutput();
        _err += _process.readAllStandardError();
        return QString::fromUtf8(_earlier + _out + _err);
    }

private:
    bool launch(const QString &address)
    {
        if (!_data.isValid())
            return false;
        _process.setProgram(QStringLiteral(KELVARO_SERVICE_BIN));
        _process.setArguments(QStringList{QStringLiteral("--listen"), address, QStringLiteral("--data"), _data.path()}
                              + _extraArguments);
        // The service gets SIGKILL when the test program ends, however it ends (a crash, ctest's
        // kill on a timeout); the signal follows the starting thread, the main one here.
        const pid_t parent = ::getpid();
        _process.setChildProcessModifier([parent] {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) // the program ended before the line above
                ::_exit(127);
        });
        _process.start();
        if (!_process.waitForStarted(10000))
            return false;
        static const QRegularExpression listening(QStringLiteral("(http://127\\.0\\.0\\.1:\\d+/)"));
        // Whether the address came is read from the output below.
        static_cast<void>(QTest::qWaitFor(
            [this] {
                _out += _process.readAllStandardOutput();
                _err += _process.readAllStandardError();
                return listening.match(QString::fromUtf8(_out)).hasMatch() || _process.state() != QProcess::Running;
            },
            20000));
        const QRegularExpressionMatch match = listening.match(QString::fromUtf8(_out));
        if (!match.hasMatch())
            return false;
        _baseUrl = match.captured(1);
        return true;
    }

    QTemporaryDir _data;
    QProcess _process;
    QByteArray _out;
    QByteArray _err;
    QByteArray _earlier; // what the runs before a restart wrote
    QStringList _extraArguments;
    QString _baseUrl;
};
