#pragma once

#include "orvane/dms/core/vo/XVoFwd.h"

#include <QMetaType>

// What the handshake hands its completion: status 0 once the service answered with its options.
class XInitVo
{
public:
    XInitVo() = default;

    double status() const { return _status; }
    void setStatus(double status) { _status = status; }

private:
    double _status = -1;
};

Q_DECLARE_METATYPE(XInitVoPtr)
