#pragma once

#include <QString>

// Facts about the application package itself.
class XAppUtils
{
public:
    XAppUtils() = delete;

    // The version the package declares (the project version CMake was given), e.g. "1.0.5".
    static QString getNativeVersion();
};
