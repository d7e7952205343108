#pragma once

#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsUser.h"

#include <QStringList>
#include <QTest>

// Counts the service client's bus events, in the order they came.
class BusLog
{
public:
    BusLog()
    {
        for (const QString &type : {XDms::ON_INIT, XDms::ON_FAULT, XDms::ON_MUST_UPDATE, XDms::ON_USER_LOGGOUT}) {
            Orvane::eventDispatcher()->addEventListener(type, XListener(this, type.toUtf8(), [this](XEvent &e) {
                events << e.type();
                lastData = e.data();
            }));
        }
    }
    ~BusLog() { Orvane::eventDispatcher()->removeEventListeners(); }

    int count(const QString &type) const { return int(events.count(type)); }

    QStringList events;
    QVariant lastData;
};

// The session id is kept state of the user service that only its sign-in operations write; the
// tests set it directly.
struct SessionAccess : XDmsUser
{
    static void set(XDmsUser *user, const QString &session)
    {
        QString XDmsUser::*member = &SessionAccess::_sessionID;
        user->*member = session;
    }
};

// Lets outcomes that should not come have their chance to come anyway.
inline void settle(int ms = 150)
{
    QTest::qWait(ms);
}
