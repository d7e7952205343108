#pragma once

#include "orvane/dms/core/vo/XVoFwd.h"

#include <QMetaType>
#include <QString>
#include <QVariant>

// A counter the service keeps per context. The entry is the context itself, with the counter's
// values under its `Stat` child.
class XStatVo
{
public:
    explicit XStatVo(const QVariant &item = {});

    double id() const { return _id; }
    void setId(double id) { _id = id; }
    const XContextVoPtr &context() const { return _context; }
    void setContext(const XContextVoPtr &context) { _context = context; }
    double contextId() const { return _contextId; }
    void setContextId(double id) { _contextId = id; }
    double count() const { return _count; }
    void setCount(double count) { _count = count; }
    const QString &date() const { return _date; }
    void setDate(const QString &date) { _date = date; }

private:
    double _id = -1;
    XContextVoPtr _context;
    double _contextId = 0;
    double _count = 0;
    QString _date;
};

Q_DECLARE_METATYPE(XStatVoPtr)
