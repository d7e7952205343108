#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QString>

// Standard Base64 (A-Z a-z 0-9 + /, "=" fill, no line breaks). A holder of static
// operations only: constructing one throws, so a mistaken instance shows up at once.
class XBase64Util
{
public:
    static inline const QString version = QStringLiteral("1.0.0");

    // Throws std::logic_error("Base64 class is static container only").
    XBase64Util();

    // Base64 of the text's UTF-8 bytes.
    static QString encode(const QString &text);
    // Base64 of the bytes.
    static QString encodeByteArray(const QByteArray &bytes);
    // Base64 of the whole buffer, from its first byte, whatever its read position.
    static QString encodeByteArray(const QBuffer &buffer);

    // The decoded bytes read as UTF-8; empty for text outside the accepted form.
    static QString decode(const QString &base64);
    // The decoded bytes. Only whole groups of four alphabet characters are accepted, "="
    // only at the end; anything else gives empty bytes and, when asked, *ok = false.
    static QByteArray decodeToByteArray(const QString &base64, bool *ok = nullptr);
};
