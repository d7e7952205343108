#pragma once

#include "views/BaseView.h"
#include "views/navigators/ScrollPager.h"

#include <QList>
#include <QSharedPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <optional>

class FriendListModel;
class NodeListModel;
class XFriendVo;
class XNodeVo;
class XUserVo;
using XFriendVoPtr = QSharedPointer<XFriendVo>;
using XNodeVoPtr = QSharedPointer<XNodeVo>;
using XUserVoPtr = QSharedPointer<XUserVo>;

// A member's wall, as the others see it: the member's avatar, name and address, a button to
// report the member, and three tabs: all the member's posts, the member's recipes, the member's
// friends. Posts come forty at a time, newest first, with the feed's paging: pulling the list past
// its top reloads the first page, bringing the last row into view loads the next one, one second
// after the gesture and one at a time. Every load also asks for the member's friendships.
//
// The friends tab shows, for each friendship, the member on the other side from the owner. Their
// friendship buttons are worked out against the signed-in member's own friendships: fetching the
// owner's list replaces the service client's kept list, so the wall asks for the member's own
// again afterwards and tells the rows (friendshipsChanged).
//
// Behaviour lives here; MurView.qml lays the screen out and forwards the list's scrolling to
// scrollChanged(). A test drives the class without a window (setUser, then listCreated).
class MurView : public BaseView
{
    Q_OBJECT
    QML_NAMED_ELEMENT(MurViewBase)
    // The posts (`_collection`) and the friendships (`_collectionFriends`) shown.
    Q_PROPERTY(NodeListModel *collection READ collection CONSTANT)
    Q_PROPERTY(FriendListModel *collectionFriends READ collectionFriends CONSTANT)
    // The owner: id, name, address (empty until it comes) and avatar (empty: the default one).
    Q_PROPERTY(double ownerId READ ownerId NOTIFY userChanged)
    Q_PROPERTY(QString nicename READ nicename NOTIFY userChanged)
    Q_PROPERTY(QString address READ address NOTIFY addressChanged)
    Q_PROPERTY(QString avatarSource READ avatarSource NOTIFY avatarChanged)
    // Caption of the report button: "Signaler", then "Abus signalé".
    Q_PROPERTY(QString reporting READ reporting NOTIFY reportingChanged)
    // "list" (posts) or "profile" (friends); the tab: ALL, RECEIPTS or FRIENDS.
    Q_PROPERTY(QString currentState READ currentState NOTIFY tabChanged)
    Q_PROPERTY(QString tab READ tab NOTIFY tabChanged)
    // A page has been asked for, or will be when the timer runs out.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool isScrollDown READ isScrollDown NOTIFY busyChanged)
    Q_PROPERTY(bool watching READ isWatching NOTIFY watchingChanged)
    // The first answer of the current tab's posts has come.
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY busyChanged)
    Q_PROPERTY(bool friendsBusy READ friendsBusy NOTIFY friendsChanged)
    Q_PROPERTY(bool friendsLoaded READ friendsLoaded NOTIFY friendsChanged)
    // What an empty list says: nothing yet, or that it could not be loaded.
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY busyChanged)
    Q_PROPERTY(QString friendsEmptyText READ friendsEmptyText NOTIFY friendsChanged)

public:
    static constexpr int PAGE_SIZE = 40;
    static constexpr int DELAY_MS = ScrollPager::DELAY_MS;
    static inline const QString STATE_LIST = QStringLiteral("list");
    static inline const QString STATE_PROFILE = QStringLiteral("profile");
    static inline const QString TAB_ALL = QStringLiteral("ALL");
    static inline const QString TAB_RECEIPTS = QStringLiteral("RECEIPTS");
    static inline const QString TAB_FRIENDS = QStringLiteral("FRIENDS");
    static inline const QString REPORT_TITLE = QStringLiteral("USER");
    static inline const QString META_ADDRESS = QStringLiteral("ADRESSE");

    explicit MurView(QQuickItem *parent = nullptr);
    ~MurView() override;

    // The owner, when the screen is not given one as its data (tests).
    void setUser(const XUserVoPtr &user);
    const XUserVoPtr &user() const { return _user; }
    const QString &context() const { return _context; }

    NodeListModel *collection() const { return _collection; }
    FriendListModel *collectionFriends() const { return _collectionFriends; }
    double ownerId() const;
    QString nicename() const;
    const QString &address() const { return _address; }
    const QString &avatarSource() const { return _avatarSource; }
    const QString &reporting() const { return _reporting; }
    const QString &currentState() const { return _state; }
    const QString &tab() const { return _tab; }
    bool busy() const { return _pending || _pager.isArmed(); }
    bool isScrollDown() const { return _pager.isScrollDown() || (_pending && !_pendingAdd); }
    bool isWatching() const { return _pager.isWatching(); }
    bool isLoaded() const { return _loaded; }
    bool isPending() const { return _pending; }
    bool friendsBusy() const { return _friendsPending; }
    bool friendsLoaded() const { return _friendsLoaded; }
    QString emptyText() const;
    QString friendsEmptyText() const;
    bool hasError() const { return _error; }
    bool hasFriendsError() const { return _friendsError; }
    const QTimer &timer() const { return _pager.timer(); }

    // The list has been built: the owner's address, the first page and the friendships.
    Q_INVOKABLE void listCreated();
    // Asks for 40 posts older than `lastId` (-1: the newest), which `add` appends and which
    // otherwise replace the rows, and for the owner's friendships.
    Q_INVOKABLE void refreshList(double lastId = -1, bool add = false);
    // The post list's vertical position changed: below 0 when pulled past its top;
    // `lastVisibleIndex` is the row at its bottom edge.
    Q_INVOKABLE void scrollChanged(qreal position, int lastVisibleIndex);
    Q_INVOKABLE void showAll();
    Q_INVOKABLE void showReceipts();
    Q_INVOKABLE void showFriends();
    Q_INVOKABLE void report();

signals:
    void userChanged();
    void addressChanged();
    void avatarChanged();
    void reportingChanged();
    void tabChanged();
    void busyChanged();
    void watchingChanged();
    void friendsChanged();
    // The signed-in member's own friendships have come: the rows work their states out again.
    void friendshipsChanged();

private:
    void showTab(const QString &tab, const QString &context);
    void onNodes(quint64 query, const std::optional<QList<XNodeVoPtr>> &nodes, bool add);
    void onFriends(quint64 query, const std::optional<QList<XFriendVoPtr>> &friends);
    void onNextPage();
    void listenForLostAnswers();
    void loadAvatar();
    void setAvatarSource(const QString &source);

    XUserVoPtr _user;
    QString _context;
    NodeListModel *_collection = nullptr;
    FriendListModel *_collectionFriends = nullptr;
    ScrollPager _pager;
    QString _state = STATE_LIST;
    QString _tab = TAB_ALL;
    QString _address;
    QString _avatarUrl;
    QString _avatarSource;
    QString _reporting;
    bool _pending = false;
    bool _pendingAdd = false;
    bool _loaded = false;
    bool _error = false;
    bool _friendsPending = false;
    bool _friendsLoaded = false;
    bool _friendsError = false;
    bool _listCreated = false;
    // Which request the awaited answers belong to: a tab tap or a reload makes older ones stale.
    quint64 _postQuery = 0;
    quint64 _friendsQuery = 0;
};
