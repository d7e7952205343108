#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>

class XDms;

// Common base of the two operation groups: each knows the service client that owns it.
class XCustomDms
{
public:
    explicit XCustomDms(XDms *parent) : _parent(parent) { }
    XCustomDms(const XCustomDms &) = delete;
    XCustomDms &operator=(const XCustomDms &) = delete;
    virtual ~XCustomDms() = default;

    XDms *parent() const { return _parent; }

    // Form values go out as text: numbers in their shortest decimal form ("-1", "30", "2.5"),
    // booleans as "true"/"false", lists of numbers as a JSON array without spaces ("[0,1]").
    static QString formNumber(double value);
    static QString formBool(bool value);
    static QString formNumbers(const QList<double> &values);

    // True when the mapped answer carries status 0.
    static bool isOk(const QVariant &answer);

protected:
    using AnswerHandler = std::function<void(const QVariant &answer)>;

    // One service request. The handler runs on the answer (status 100 and transport failures are
    // the transport's business and never reach it) unless this group has been destroyed since:
    // the kernel replaces its client between test cases, and answers may still be on their way.
    void post(const QString &operation, const QVariantMap &variables, AnswerHandler handler) const;
    // Hands a result to a completion through the bus, with the empty event name.
    static void callBack(std::function<void()> call);
    // A handler that passes the mapped answer on, unchanged, through the bus.
    static AnswerHandler handOn(const AnswerHandler &completion);
    std::weak_ptr<char> aliveToken() const { return _alive; }

private:
    XDms *const _parent;
    // Answers check it before touching a group that may be gone.
    std::shared_ptr<char> _alive = std::make_shared<char>();
};
