#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <concepts>
#include <type_traits>

// The one-line text form of an object: "name:value" entries joined with ",", each part
// escaped, and the whole escaped once more so that ":" or "," inside a value never splits
// an entry. Used for the saved options file.
class XSerializer
{
public:
    XSerializer() = delete;

    // Keeps ASCII letters, digits and @*_+-./; any other UTF-16 unit becomes %XX below 256,
    // %uXXXX otherwise (upper-case hex).
    static QString escape(const QString &text);
    // Replaces every %XX and %uXXXX (hex in either case) by its character; all else stays.
    static QString unescape(const QString &text);

    // Entries of a plain map; those holding no value (an invalid or null variant) are skipped.
    static QString serialiseObject(const QVariantMap &object);
    // Properties of an object (objectName aside) and its dynamic properties.
    static QString serialiseObject(const QObject *object);
    // Properties of a value type declared with Q_GADGET.
    template <typename Gadget>
        requires requires { Gadget::staticMetaObject; } && (!std::is_base_of_v<QObject, Gadget>)
    static QString serialiseObject(const Gadget &gadget)
    {
        return serialiseGadget(Gadget::staticMetaObject, &gadget);
    }

    // Reads a text form into *target (a new map when none is given) and gives the map back.
    static QVariantMap unserialiseObject(const QString &text, QVariantMap *target = nullptr);

private:
    static QString serialiseGadget(const QMetaObject &meta, const void *gadget);
};
