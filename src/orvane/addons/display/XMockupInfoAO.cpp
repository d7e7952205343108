/*
 * Works out the ratio anew on each call, from the current mockup size.
 */
#include "orvane/addons/display/XMockupInfoAO.h"

#include "orvane/Orvane.h"

#include <algorithm>
#include <cmath>

XMockupInfoAO::XMockupInfoAO(double mockupWidth, double mockupHeight, QObject *parent)
    : XAddon(QStringLiteral("Preloader"), parent), _mockupWidth(mockupWidth), _mockupHeight(mockupHeight)
{
}

double XMockupInfoAO::getNewScale() const
{
    return std::min(Orvane::screenWidth() / _mockupWidth, Orvane::screenHeight() / _mockupHeight);
}

double XMockupInfoAO::getScale() const
{
    // Doubling before the floor gives steps of 0.5: 1.3 becomes 2.6, then 3.1, floored to 3,
    // giving 1.5.
    return std::floor(getNewScale() * 2 + 0.5) / 2;
}
