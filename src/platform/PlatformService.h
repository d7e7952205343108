#pragma once

#include <QObject>

#include <utility>

// Base of every native-service interface. Callers test isAvailable() before using a service;
// a service that is not available does nothing, and where a caller waits for an answer the
// answer still comes, as a failure.
class PlatformService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool available READ isAvailable NOTIFY availableChanged)

public:
    using QObject::QObject;

    virtual bool isAvailable() const = 0;

signals:
    void availableChanged();

protected:
    // Native services answer after the call has returned; so do ours, so that a caller may
    // connect to the answer after asking and never sees it re-enter its own call.
    template<typename F>
    void answerLater(F &&answer)
    {
        QMetaObject::invokeMethod(this, std::forward<F>(answer), Qt::QueuedConnection);
    }
};
