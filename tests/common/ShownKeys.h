#pragma once

// The texts a window shows that are keys of the language file: a key the file lacks, or one that
// was never looked up, is shown as the key itself ("invalidpassword" under a sign-in form), which
// no picture of a screen may carry. Header only, for kelvaro_screenshot and the UI tests.
//
//     const QStringList keys = ShownKeys::in(window->contentItem());
//     // each entry: « invalidpassword » (labelError)

#include "orvane/display/services/XLocalisationService.h"

#include <QByteArray>
#include <QFile>
#include <QFont>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace ShownKeys {

// The keys of the application's language file, read once from its resources.
inline const QSet<QString> &languageKeys()
{
    static const QSet<QString> keys = [] {
        QFile file(QStringLiteral(":/assets/langs/FR_fr.xml"));
        QVariantMap table;
        QStringList order;
        if (file.open(QIODevice::ReadOnly))
            XLocalisationService::readTable(file.readAll(), table, order);
        return QSet<QString>(order.cbegin(), order.cend());
    }();
    return keys;
}

namespace detail {

// What a person reads of a text: without its markup, its blanks at the ends dropped.
inline QString readable(const QString &text)
{
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    QString plain = text;
    return plain.remove(tags).trimmed();
}

inline QString nameOf(const QQuickItem *item)
{
    if (!item->objectName().isEmpty())
        return item->objectName();
    for (const QQuickItem *up = item->parentItem(); up; up = up->parentItem()) {
        if (!up->objectName().isEmpty())
            return QStringLiteral("%1 in %2").arg(QString::fromLatin1(item->metaObject()->className()), up->objectName());
    }
    return QString::fromLatin1(item->metaObject()->className());
}

inline void collect(const QQuickItem *item, const QSet<QString> &keys, QStringList &found)
{
    if (!item || !item->isVisible())
        return;
    // An icon's text is the name of its glyph in the icon face ("search", "email"), not a word.
    const QVariant font = item->property("font");
    const bool glyph = font.canConvert<QFont>() && font.value<QFont>().family() == QLatin1String("Material Icons");
    if (!glyph) {
        for (const char *property : {"text", "placeholderText"}) {
            const QVariant value = item->property(property);
            if (value.typeId() != QMetaType::QString)
                continue;
            const QString shown = readable(value.toString());
            if (keys.contains(shown))
                found << QStringLiteral("« %1 » (%2)").arg(shown, nameOf(item));
        }
    }
    for (const QQuickItem *child : item->childItems())
        collect(child, keys, found);
}

} // namespace detail

// Every shown item under `root` (itself included) whose text or placeholder is a language key.
inline QStringList in(const QQuickItem *root)
{
    // Without the keys nothing could be found: say so rather than pass.
    if (languageKeys().isEmpty())
        return {QStringLiteral("(the language file's keys could not be read)")};
    QStringList found;
    detail::collect(root, languageKeys(), found);
    found.removeDuplicates();
    return found;
}

} // namespace ShownKeys
