#pragma once

class XDms;

// Common base of the two operation groups: each knows the service client that owns it.
class XCustomDms
{
public:
    explicit XCustomDms(XDms *parent) : _parent(parent) { }
    virtual ~XCustomDms() = default;

    XDms *parent() const { return _parent; }

private:
    XDms *const _parent;
};
