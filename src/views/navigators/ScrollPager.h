#pragma once

#include <QObject>
#include <QTimer>

// The scroll paging of a list screen (the feed, a wall, the messages). Pulling the list past its
// top asks for the first page again; bringing its last row into view asks for the next one.
// Either is asked one second after the gesture, and only one is pending at a time: the pager
// stops watching the list when it starts its timer, and the screen has it watch again once the
// answer has been handled (or when there is nothing to page from).
class ScrollPager : public QObject
{
    Q_OBJECT

public:
    static constexpr int DELAY_MS = 1000;

    explicit ScrollPager(QObject *parent = nullptr);

    bool isWatching() const { return _watching; }
    void setWatching(bool watching);
    // The gesture waiting for its timer is a pull (the first page again), not the next page.
    bool isScrollDown() const { return _isScrollDown; }
    // A gesture is waiting for its timer.
    bool isArmed() const { return _timer.isActive(); }
    const QTimer &timer() const { return _timer; }

    // The list's vertical position changed: `position` is below 0 when it is pulled past its
    // top; `lastVisibleIndex` is the row at its bottom edge, of `rows` rows.
    void scrollChanged(qreal position, int lastVisibleIndex, int rows);
    // Forgets a gesture waiting for its timer and stops watching (the list is being replaced).
    void cancel();

signals:
    void watchingChanged();
    // The timer started or ran out: a screen's busy indicator follows it.
    void armedChanged();
    void firstPageWanted();
    void nextPageWanted();

private:
    void restart(bool scrollDown);
    void onTimer();

    QTimer _timer;
    bool _isScrollDown = false;
    bool _watching = false;
};
