#pragma once

#include "orvane/commun/event/XEvent.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

// A listener is a handler of an object: two listeners are the same one when they name the
// same object and the same handler. Member functions are compared by their pointer; a lambda
// needs a tag of its caller's choosing to be found again (e.g. by removeEventListener).
class XListener
{
public:
    using Handler = std::function<void(XEvent &)>;

    // obj->method(event)
    template<class T>
    XListener(T *obj, void (T::*method)(XEvent &))
        : _owner(obj), _key(methodKey(method)), _handler([obj, method](XEvent &e) { (obj->*method)(e); })
    {
        guard(obj);
    }

    // obj->method(): a listener that takes nothing
    template<class T>
    XListener(T *obj, void (T::*method)())
        : _owner(obj), _key(methodKey(method)), _handler([obj, method](XEvent &) { (obj->*method)(); })
    {
        guard(obj);
    }

    // A free-standing handler, identified by (owner, tag).
    XListener(const void *owner, const QByteArray &tag, Handler handler)
        : _owner(owner), _key(tag), _handler(std::move(handler))
    {
    }

    template<class T>
    XListener(const T *owner, const QByteArray &tag, std::function<void()> handler)
        : XListener(static_cast<const void *>(owner), tag, Handler([h = std::move(handler)](XEvent &) { h(); }))
    {
    }

    bool operator==(const XListener &other) const { return _owner == other._owner && _key == other._key; }

    // A listener whose QObject has been destroyed is skipped rather than called on freed memory.
    bool isAlive() const { return !_guarded || !_guard.isNull(); }
    void call(XEvent &event) const { _handler(event); }

private:
    template<class M>
    static QByteArray methodKey(M method)
    {
        QByteArray key(sizeof(M), '\0');
        std::memcpy(key.data(), &method, sizeof(M));
        return key;
    }

    template<class T>
    void guard(T *obj)
    {
        if constexpr (std::is_base_of_v<QObject, T>) {
            _guard = obj;
            _guarded = true;
        }
    }

    const void *_owner = nullptr;
    QByteArray _key;
    Handler _handler;
    QPointer<QObject> _guard;
    bool _guarded = false;
};

// The application-wide event bus: event type → listeners in registration order.
class XEventDispatcher
{
public:
    using Callback = std::function<void(const QVariant &)>;

    void addEventListener(const QString &type, const XListener &listener);
    void removeEventListener(const QString &type, const XListener &listener);
    // With no type (or the empty text), forgets every listener of every type.
    void removeEventListeners(const QString &type = {});

    void dispatchEvent(const QString &type, const QVariant &data = {});
    // Calls the callback first (when given), then dispatches the type unless it is "".
    void dispatchEventWithCallBack(const QString &type, const Callback &callback = {}, const QVariant &data = {});

    bool hasEventListener(const QString &type) const;

private:
    using ListenerList = QSharedPointer<const QList<XListener>>;
    // The map does not exist until the first listener is added.
    std::optional<QHash<QString, ListenerList>> _listeners;
};
