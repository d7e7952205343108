#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// The design-unit scale for QML: views are drawn in units of 1/240 inch, which Root scales to
// the device. Views rarely need it; pictures use it to rasterise at the device's resolution
// (sourceSize: width * Units.dp). Owned by C++, lives for the whole run.
class Units : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(qreal dp READ dp NOTIFY dpChanged)
    Q_PROPERTY(qreal applicationDpi READ applicationDpi CONSTANT)

public:
    static Units *instance();
    static Units *create(QQmlEngine *, QJSEngine *);

    qreal dp() const { return _dp; }
    void setDp(qreal dp);
    static qreal applicationDpi() { return 240; }

signals:
    void dpChanged();

private:
    explicit Units(QObject *parent = nullptr) : QObject(parent) { }
    qreal _dp = 1;
};
