#pragma once
// The service answers on several threads ("lanes"). Each lane is single-threaded as the service
// always was: its own event loop, its own database connections, its own operations and HTTP
// front. The lanes listen on one address and port, each on a socket of its own bound with
// SO_REUSEPORT, and the kernel spreads new connections across them. What they share is locked
// where it lives: the book of connections (the caps are the process's), the workers, the media
// folder, the bookkeeping (sessions' uses written once for all lanes). Nothing else is shared:
// what one lane must see of another's writes comes through the database.

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QThread>

#include <functional>
#include <future>
#include <memory>

namespace service {

class Bookkeeping;
class ConnectionBook;
class Database;
class MediaStore;
class Workers;
struct Config;

// One listening socket per lane on the address and port (port 0: a free port, the same for
// all). Fails, closing what it opened, when another program listens there already.
bool openSharedListeners(const QHostAddress &address, quint16 port, int count, QList<qintptr> *descriptors,
                         quint16 *boundPort, QString *error);

class Lane : public QThread
{
public:
    struct Shared
    {
        const Config *config = nullptr;
        MediaStore *media = nullptr;
        Workers *workers = nullptr;
        Bookkeeping *bookkeeping = nullptr;
        std::shared_ptr<ConnectionBook> book;
        // Opens the lane's own database (its schema is current: the migration ran before).
        std::function<bool(Database &, QString *)> openDatabase;
    };

    Lane(const Shared &shared, qintptr descriptor);
    // Stops the loop and waits for the lane to close its database.
    ~Lane() override;

    // Waits until the lane listens, or has failed (and why).
    bool waitReady(QString *error);
    void stop();

protected:
    void run() override;

private:
    Shared m_shared;
    qintptr m_descriptor;
    std::promise<QString> m_ready;
    std::future<QString> m_readyResult;
};

} // namespace service
