#pragma once

#include "views/BaseView.h"
#include "views/navigators/NodeListModel.h"
#include "views/navigators/ScrollPager.h"

#include <QList>
#include <QSharedPointer>
#include <QtQml/qqmlregistration.h>

class XNodeVo;
using XNodeVoPtr = QSharedPointer<XNodeVo>;

// The feed: the newest news items and recipes of the community and the editorial posts,
// twenty at a time, newest first, paged by its ScrollPager: pulling the list past its top
// reloads the first page, bringing the last row into view loads the next one.
//
// Behaviour lives here; ActualityView.qml lays the list out and forwards its scrolling to
// scrollChanged(). A test drives the class without a window.
class ActualityView : public BaseView
{
    Q_OBJECT
    QML_NAMED_ELEMENT(ActualityViewBase)
    // The rows of the list (`_collection`).
    Q_PROPERTY(NodeListModel *collection READ collection CONSTANT)
    // A page has been asked for, or will be when the timer runs out: the busy indicator.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // The pending page is the first one again (the indicator goes at the top) rather than the
    // next one (at the bottom).
    Q_PROPERTY(bool isScrollDown READ isScrollDown NOTIFY busyChanged)
    // The feed reacts to the list's scrolling.
    Q_PROPERTY(bool watching READ isWatching NOTIFY watchingChanged)
    // The first answer has come: until then there is nothing to show, not an empty feed.
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY loadedChanged)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)

public:
    static constexpr int PAGE_SIZE = 20;
    static constexpr int DELAY_MS = ScrollPager::DELAY_MS;
    static inline const QString SCREEN_NAME = QStringLiteral("actuality screen");
    static inline const QString EMPTY_TEXT_KEY = QStringLiteral("feed_empty");

    explicit ActualityView(QQuickItem *parent = nullptr);
    ~ActualityView() override;

    NodeListModel *collection() const { return _collection; }
    bool busy() const { return _pending || _pager.isArmed(); }
    bool isScrollDown() const { return _pager.isScrollDown() || (_pending && !_pendingAdd); }
    bool isWatching() const { return _pager.isWatching(); }
    bool isLoaded() const { return _loaded; }
    QString emptyText() const;
    // A request is on its way.
    bool isPending() const { return _pending; }
    const QTimer &timer() const { return _pager.timer(); }

    // Asks for 20 posts older than `lastId` (-1: the newest); `add` appends them, otherwise
    // they replace the rows.
    Q_INVOKABLE void refreshList(double lastId = -1, bool add = false);
    // The list has been built: the first page.
    Q_INVOKABLE void listCreated();
    // The list's vertical position changed: `position` is below 0 when it is pulled past its
    // top; `lastVisibleIndex` is the row at its bottom edge.
    Q_INVOKABLE void scrollChanged(qreal position, int lastVisibleIndex);

signals:
    void busyChanged();
    void watchingChanged();
    void loadedChanged();

private:
    void onNextPage();
    void onNodes(const QList<XNodeVoPtr> &nodes, const QList<XNodeVoPtr> &before, bool add);

    NodeListModel *_collection = nullptr;
    ScrollPager _pager;
    bool _pending = false;
    bool _pendingAdd = false;
    bool _loaded = false;
    bool _listCreated = false;
};
