/*
 * Writes maps, QObjects and gadgets as one line of escaped text and reads such a line back into a
 * map. Each writer gathers its entries through holdsValue and entry, joins them and escapes the
 * whole; unserialiseObject undoes these layers in the opposite order. Values pass through
 * QVariant::toString, so types are lost and everything read back is text.
 */
#include "XSerializer.h"

#include <QMetaProperty>
#include <QStringList>

namespace {
bool keptAsIs(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'@'
        || c == u'*' || c == u'_' || c == u'+' || c == u'-' || c == u'.' || c == u'/';
}

int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

// Value of `count` hex digits at text[from], or -1 when they are not all there.
int hexRun(const QString &text, qsizetype from, int count)
{
    // The run may start at or past the end of the text; this check must come before any character
    // is read.
    if (from + count > text.size())
        return -1;
    int value = 0;
    for (int k = 0; k < count; ++k) {
        const int d = hexValue(text.at(from + k).unicode());
        if (d < 0)
            return -1;
        value = value * 16 + d;
    }
    return value;
}

bool holdsValue(const QVariant &value)
{
    // Qt 6: a null variant is an invalid one or a null pointer; an empty text is a value.
    return value.isValid() && !value.isNull();
}

QString entry(const QString &name, const QVariant &value)
{
    return XSerializer::escape(name) + u':' + XSerializer::escape(value.toString());
}
} // namespace

QString XSerializer::escape(const QString &text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(text.size() * 3);
    for (const QChar qc : text) {
        // Works on UTF-16 units, so a character outside the basic plane becomes two %uXXXX groups,
        // which unescape joins again simply by appending both.
        const char16_t c = qc.unicode();
        if (keptAsIs(c)) {
            out.append(qc);
        } else if (c < 256) {
            out.append(u'%');
            out.append(QLatin1Char(hex[c >> 4]));
            out.append(QLatin1Char(hex[c & 0xF]));
        } else {
            out.append(u"%u");
            // Takes the four hex digits from the highest down: U+20AC becomes %u20AC.
            for (int shift = 12; shift >= 0; shift -= 4)
                out.append(QLatin1Char(hex[(c >> shift) & 0xF]));
        }
    }
    return out;
}

QString XSerializer::unescape(const QString &text)
{
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == u'%') {
            // The long form is tried first. If its four digits are not there, the short form fails
            // as well, since u is not a hex digit, and the percent sign is copied as it stands.
            if (i + 1 < n && text.at(i + 1) == u'u') {
                const int code = hexRun(text, i + 2, 4);
                if (code >= 0) {
                    out.append(QChar(char16_t(code)));
                    // Five here and one from the loop step over the six characters of %uXXXX; the
                    // short form below moves three in the same way.
                    i += 5;
                    continue;
                }
            }
            const int code = hexRun(text, i + 1, 2);
            if (code >= 0) {
                out.append(QChar(char16_t(code)));
                i += 2;
                continue;
            }
        }
        out.append(c);
    }
    return out;
}

QString XSerializer::serialiseObject(const QVariantMap &object)
{
    QStringList entries;
    for (auto it = object.cbegin(); it != object.cend(); ++it) {
        if (holdsValue(it.value()))
            entries.append(entry(it.key(), it.value()));
    }
    // The second escape hides the separators themselves: name a with value "x,y" is first a:x%2Cy
    // and then a%3Ax%252Cy.
    return escape(entries.join(u','));
}

QString XSerializer::serialiseObject(const QObject *object)
{
    if (!object)
        return QString();
    QStringList entries;
    const QMetaObject *meta = object->metaObject();
    // Counting from 0 includes inherited properties, base classes first, which is why objectName
    // turns up and has to be skipped.
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (qstrcmp(property.name(), "objectName") == 0 || !property.isReadable())
            continue;
        const QVariant value = property.read(object);
        if (holdsValue(value))
            entries.append(entry(QString::fromLatin1(property.name()), value));
    }
    // Properties set at run time are not in the meta-object and need their own pass.
    for (const QByteArray &name : object->dynamicPropertyNames()) {
        const QVariant value = object->property(name.constData());
        if (holdsValue(value))
            entries.append(entry(QString::fromUtf8(name), value));
    }
    return escape(entries.join(u','));
}

QString XSerializer::serialiseGadget(const QMetaObject &meta, const void *gadget)
{
    QStringList entries;
    for (int i = 0; i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        if (!property.isReadable())
            continue;
        // The pointer is untyped, so it must point to an object of the very type that meta
        // describes; the public template ensures this by taking both from the same argument.
        const QVariant value = property.readOnGadget(gadget);
        if (holdsValue(value))
            entries.append(entry(QString::fromLatin1(property.name()), value));
    }
    return escape(entries.join(u','));
}

QVariantMap XSerializer::unserialiseObject(const QString &text, QVariantMap *target)
{
    QVariantMap fresh;
    // An existing target is added to, not cleared: names found in the text replace its entries and
    // the others stay.
    QVariantMap &map = target ? *target : fresh;
    // Only the outer layer is removed before splitting, so commas and colons inside names or
    // values are still escaped and cannot split an entry.
    const QStringList pieces = unescape(text).split(u',');
    for (const QString &piece : pieces) {
        const QStringList parts = piece.split(u':');
        // A piece without a colon is a name with an empty value.
        const QString value = parts.size() > 1 ? unescape(parts.at(1)) : QString();
        map.insert(unescape(parts.at(0)), value);
    }
    return map;
}
