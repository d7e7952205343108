#pragma once
// SIGTERM and SIGINT end the event loop: the handler only writes a byte to a socket pair, and
// a notifier on the other end quits the application, where stopping is safe.

#include <QObject>

class QSocketNotifier;

namespace service {

class SignalWatcher : public QObject
{
    Q_OBJECT
public:
    explicit SignalWatcher(QObject *parent = nullptr);
    ~SignalWatcher() override;
    bool isValid() const { return m_notifier != nullptr; }

signals:
    void stopRequested(int signal);

private:
    static void handler(int signal);
    void onActivated();

    QSocketNotifier *m_notifier = nullptr;
    static int s_fds[2];
};

} // namespace service
