#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

// The saved sign-in options: what the connection screen offers again on the next start.
class OptionsVo
{
    Q_GADGET
    Q_PROPERTY(QString username MEMBER username)
    Q_PROPERTY(QString password MEMBER password)

public:
    QString username;
    QString password;

    // The text form (XSerializer) of both entries.
    QString toString() const;
    // Reads a text form back: an empty text changes nothing; otherwise each field takes its
    // entry, and a missing entry leaves it empty.
    void fromString(const QString &text);

    bool operator==(const OptionsVo &) const = default;
};
Q_DECLARE_METATYPE(OptionsVo)
