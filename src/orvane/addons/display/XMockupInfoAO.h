#pragma once

#include "orvane/addons/core/XAddon.h"

// The size of the design the layouts were drawn for, and the scale from it to the screen.
class XMockupInfoAO : public XAddon
{
    Q_OBJECT
public:
    XMockupInfoAO(double mockupWidth, double mockupHeight, QObject *parent = nullptr);

    double mockupWidth() const { return _mockupWidth; }
    double mockupHeight() const { return _mockupHeight; }
    void setMockupHeight(double height) { _mockupHeight = height; }

    // The smaller of the two screen/design ratios, to the nearest multiple of 0.5 (halves go up).
    double getScale() const;
    // The same ratio, unrounded.
    double getNewScale() const;

private:
    const double _mockupWidth;
    double _mockupHeight;
};
