#pragma once

#include <QObject>
#include <QString>

// The base of every native add-on. Constructing an add-on starts its platform service.
class XAddon : public QObject
{
    Q_OBJECT
public:
    explicit XAddon(const QString &name = {}, QObject *parent = nullptr) : QObject(parent), _name(name) { }
    ~XAddon() override = default;

    const QString &name() const { return _name; }

private:
    const QString _name;
};
