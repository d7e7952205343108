#include "orvane/commun/event/XEventDispatcher.h"

void XEventDispatcher::addEventListener(const QString &type, const XListener &listener)
{
    if (!_listeners)
        _listeners.emplace();
    ListenerList &list = (*_listeners)[type];
    if (list && list->contains(listener))
        return;
    // Lists are never changed in place: a dispatch that is walking the old one keeps it intact.
    auto next = list ? QList<XListener>(*list) : QList<XListener>();
    next.append(listener);
    list = ListenerList::create(std::move(next));
}

void XEventDispatcher::removeEventListener(const QString &type, const XListener &listener)
{
    if (!_listeners)
        return;
    auto it = _listeners->find(type);
    if (it == _listeners->end() || !it.value())
        return;
    QList<XListener> next;
    next.reserve(it.value()->size());
    for (const XListener &l : *it.value()) {
        if (!(l == listener))
            next.append(l);
    }
    it.value() = ListenerList::create(std::move(next));
}

void XEventDispatcher::removeEventListeners(const QString &type)
{
    if (!_listeners)
        return;
    if (type.isEmpty())
        _listeners->clear();
    else
        _listeners->remove(type);
}

void XEventDispatcher::dispatchEvent(const QString &type, const QVariant &data)
{
    if (!_listeners)
        return;
    const auto it = _listeners->constFind(type);
    if (it == _listeners->constEnd() || !it.value())
        return;
    XEvent event(type, data);
    event._target = this;
    // Keep the list of this moment alive: listeners may add or remove while we walk it.
    const ListenerList list = it.value();
    for (const XListener &listener : *list) {
        if (listener.isAlive())
            listener.call(event); // a listener that throws ends the dispatch: nothing is caught
    }
}

void XEventDispatcher::dispatchEventWithCallBack(const QString &type, const Callback &callback, const QVariant &data)
{
    if (callback)
        callback(data);
    if (!type.isEmpty())
        dispatchEvent(type, data);
}

bool XEventDispatcher::hasEventListener(const QString &type) const
{
    if (!_listeners)
        return false;
    const auto it = _listeners->constFind(type);
    return it != _listeners->constEnd() && it.value() && !it.value()->isEmpty();
}
