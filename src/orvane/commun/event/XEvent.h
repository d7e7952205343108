#pragma once

#include <QString>
#include <QVariant>

class XEventDispatcher;

// One event on the bus. Listeners only read it; the dispatcher sets `target` when it delivers.
class XEvent
{
public:
    explicit XEvent(const QString &type, const QVariant &data = {}) : _type(type), _data(data) { }

    const QString &type() const { return _type; }
    const QVariant &data() const { return _data; }
    XEventDispatcher *target() const { return _target; }

private:
    friend class XEventDispatcher;
    QString _type;
    QVariant _data;
    XEventDispatcher *_target = nullptr;
};
