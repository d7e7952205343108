#include "views/navigators/ScrollPager.h"

ScrollPager::ScrollPager(QObject *parent) : QObject(parent)
{
    _timer.setSingleShot(true);
    _timer.setInterval(DELAY_MS);
    connect(&_timer, &QTimer::timeout, this, &ScrollPager::onTimer);
}

void ScrollPager::setWatching(bool watching)
{
    if (_watching == watching)
        return;
    _watching = watching;
    emit watchingChanged();
}

void ScrollPager::scrollChanged(qreal position, int lastVisibleIndex, int rows)
{
    if (!_watching)
        return;
    if (position < 0)
        restart(true);
    else if (lastVisibleIndex >= rows - 1)
        restart(false);
}

void ScrollPager::cancel()
{
    _timer.stop();
    _isScrollDown = false;
    setWatching(false);
    emit armedChanged();
}

void ScrollPager::restart(bool scrollDown)
{
    setWatching(false);
    _isScrollDown = scrollDown;
    _timer.stop();
    _timer.start();
    emit armedChanged();
}

void ScrollPager::onTimer()
{
    // The screen asks for its page (or watches again when it has nothing to page from) while
    // the gesture is still known, then the gesture is done with.
    if (_isScrollDown)
        emit firstPageWanted();
    else
        emit nextPageWanted();
    _isScrollDown = false;
    emit armedChanged();
}
