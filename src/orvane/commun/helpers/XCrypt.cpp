/*
 * Scrambles text by xor with the repeated KEY and carries it as Base64, one byte per character.
 * Both directions go through combine, which undoes itself, so KEY must be the same for encode and
 * decode.
 */
#include "XCrypt.h"

#include "XBase64Util.h"

QString XCrypt::combine(const QString &text)
{
    const qsizetype keyLength = KEY.size();
    // Also keeps the modulo below from dividing by zero.
    if (keyLength == 0)
        return text;
    QString out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = QChar(char16_t(text.at(i).unicode() ^ KEY.at(i % keyLength).unicode()));
    return out;
}

QString XCrypt::encode(const QString &text)
{
    const QString combined = combine(text);
    QByteArray bytes(combined.size(), Qt::Uninitialized);
    // Only the low byte survives, so decode restores just those characters whose xor result is
    // below 256.
    for (qsizetype i = 0; i < combined.size(); ++i)
        bytes[i] = char(combined.at(i).unicode() & 0xFF);
    return XBase64Util::encodeByteArray(bytes);
}

QString XCrypt::decode(const QString &base64)
{
    QString compact;
    compact.reserve(base64.size());
    for (const QChar c : base64) {
        if (!c.isSpace())
            compact.append(c);
    }
    bool ok = false;
    const QByteArray bytes = XBase64Util::decodeToByteArray(compact, &ok);
    if (!ok)
        return QString();
    return combine(QString::fromLatin1(bytes));
}
