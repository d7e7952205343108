#pragma once

#include "views/BaseView.h"
#include "views/navigators/NodeListModel.h"
#include "views/navigators/UserListModel.h"

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class XNodeVo;
class XUserVo;
using XNodeVoPtr = QSharedPointer<XNodeVo>;
using XUserVoPtr = QSharedPointer<XUserVo>;

// Recipes and people found with one query, on two tabs. A search empties both lists, asks for
// the recipes whose title holds the query, and once that answer is in asks for the members who
// match: the people request leaves only after the recipes have come. Each search has its own
// number, so the answers of an earlier one never land in a later one's lists. A recipe row opens
// the node screen (EVENT_SHOW_NODE); a person row carries its own friendship button, whose state
// is worked out against the member's own friendships, fetched when the screen opens.
//
// A query longer than the service takes is not sent: the screen says so. A recipe query the
// service refuses leaves the recipes list empty and says so; the people search still follows.
//
// Behaviour lives here; SearchView.qml lays the screen out and forwards the taps. A test drives
// the class without a window (open, then search).
class SearchView : public BaseView
{
    Q_OBJECT
    QML_NAMED_ELEMENT(SearchViewBase)
    // The recipes found (`_collectionReceipt`) and the members found (`_collectionFriends`).
    Q_PROPERTY(NodeListModel *collectionReceipt READ collectionReceipt CONSTANT)
    Q_PROPERTY(UserListModel *collectionFriends READ collectionFriends CONSTANT)
    // RECEIPTS (the recipes tab is shown) or FRIENDS (the people tab).
    Q_PROPERTY(QString currentState READ currentState NOTIFY currentStateChanged)
    // The recipes, or the people, of the current search are on their way.
    Q_PROPERTY(bool receiptsBusy READ receiptsBusy NOTIFY busyChanged)
    Q_PROPERTY(bool friendsBusy READ friendsBusy NOTIFY busyChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // The current search's recipes, or people, have come: an empty list then means nothing found.
    Q_PROPERTY(bool receiptsLoaded READ receiptsLoaded NOTIFY busyChanged)
    Q_PROPERTY(bool friendsLoaded READ friendsLoaded NOTIFY busyChanged)
    // What went wrong with the last search, in French; empty otherwise.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    // What an empty list says: a hint before the first search, "nothing found" after one, nothing
    // when the list could not be had (the error says why).
    Q_PROPERTY(QString receiptsEmptyText READ receiptsEmptyText NOTIFY busyChanged)
    Q_PROPERTY(QString friendsEmptyText READ friendsEmptyText NOTIFY busyChanged)
    // The recipe row last opened (the list's selection); -1: none.
    Q_PROPERTY(int selectedReceipt READ selectedReceipt NOTIFY selectedReceiptChanged)

public:
    static inline const QString STATE_RECEIPTS = QStringLiteral("RECEIPTS");
    static inline const QString STATE_FRIENDS = QStringLiteral("FRIENDS");
    // The service refuses a longer title or member query.
    static constexpr int MAX_QUERY_LENGTH = 200;

    explicit SearchView(QQuickItem *parent = nullptr);
    ~SearchView() override;

    NodeListModel *collectionReceipt() const { return _collectionReceipt; }
    UserListModel *collectionFriends() const { return _collectionFriends; }
    const QString &currentState() const { return _state; }
    bool receiptsBusy() const { return _receiptsPending; }
    bool friendsBusy() const { return _friendsPending; }
    bool busy() const { return _receiptsPending || _friendsPending; }
    bool receiptsLoaded() const { return _receiptsLoaded; }
    bool friendsLoaded() const { return _friendsLoaded; }
    const QString &error() const { return _error; }
    QString receiptsEmptyText() const;
    QString friendsEmptyText() const;
    int selectedReceipt() const { return _selectedReceipt; }

    // The screen is there: the member's own friendships, for the person rows. Once.
    Q_INVOKABLE void open();
    // The search button: `query` as typed, also when empty.
    Q_INVOKABLE void search(const QString &query);
    // The tab buttons: they switch the list shown, send nothing and keep both lists.
    Q_INVOKABLE void showReceipts();
    Q_INVOKABLE void showFriends();
    // A recipe row was chosen: the node screen opens on it.
    Q_INVOKABLE void openReceipt(int index);

signals:
    void currentStateChanged();
    void busyChanged();
    void errorChanged();
    void selectedReceiptChanged();
    // The member's own friendships have come (or may have changed while the screen was covered):
    // the person rows work their states out again.
    void friendshipsChanged();

protected:
    void viewCreated() override;
    void viewActivated() override;

private:
    void onReceipts(quint64 search, const QString &query, const std::optional<QList<XNodeVoPtr>> &nodes);
    void onFriends(quint64 search, const QList<XUserVoPtr> &users);
    void setState(const QString &state);
    void setError(const QString &error);
    void setSelectedReceipt(int index);
    void listenForLostAnswers();

    NodeListModel *_collectionReceipt = nullptr;
    UserListModel *_collectionFriends = nullptr;
    QString _state = STATE_RECEIPTS;
    QString _error;
    // The number of the current search; answers of another one are dropped.
    quint64 _search = 0;
    bool _receiptsPending = false;
    bool _friendsPending = false;
    bool _receiptsLoaded = false;
    bool _friendsLoaded = false;
    bool _searched = false;
    // The current search's recipes, or people, could not be had.
    bool _receiptsFailed = false;
    bool _friendsFailed = false;
    int _selectedReceipt = -1;
    bool _opened = false;
    // Activated once already: a later activation is a return from a screen pushed over this one.
    bool _wasActive = false;
};
