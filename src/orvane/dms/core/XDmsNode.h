#pragma once

#include "orvane/dms/core/XCustomDms.h"

// The content half of the service client: nodes, node metas, the timeline and likes.
class XDmsNode : public XCustomDms
{
public:
    explicit XDmsNode(XDms *parent) : XCustomDms(parent) { }

    double newTimeline() const { return _newTimeline; }
    void setNewTimeline(double count) { _newTimeline = count; }

protected:
    double _newTimeline = 0;
};
