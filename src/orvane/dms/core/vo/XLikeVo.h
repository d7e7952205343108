#pragma once

#include "orvane/dms/core/vo/XVoFwd.h"

#include <QMetaType>
#include <QVariant>

// One like of one node.
class XLikeVo
{
public:
    // From a like entry, or from a QVariant holding another like record (then a copy of it).
    explicit XLikeVo(const QVariant &item = {});
    XLikeVo(const XLikeVo &other) = default;
    XLikeVo &operator=(const XLikeVo &other) = default;

    // The member who likes.
    double user_id() const { return _user_id; }
    void setUser_id(double id) { _user_id = id; }
    double node_id() const { return _node_id; }
    void setNode_id(double id) { _node_id = id; }

private:
    double _user_id = -1;
    double _node_id = -1;
};

Q_DECLARE_METATYPE(XLikeVoPtr)
