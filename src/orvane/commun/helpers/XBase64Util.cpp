/*
 * Converts text or bytes to Base64 and back, with the text forms going through UTF-8. Encoding is
 * left to Qt, while decoding works group by group and rejects malformed input as a whole. decode()
 * does not pass on a failure, so its empty result can mean empty or rejected input;
 * decodeToByteArray() with `ok` tells them apart.
 */
#include "XBase64Util.h"

#include <stdexcept>

XBase64Util::XBase64Util()
{
    throw std::logic_error("Base64 class is static container only");
}

QString XBase64Util::encode(const QString &text)
{
    return encodeByteArray(text.toUtf8());
}

QString XBase64Util::encodeByteArray(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

QString XBase64Util::encodeByteArray(const QBuffer &buffer)
{
    // data() is the whole content; the read position plays no part.
    return encodeByteArray(buffer.data());
}

QString XBase64Util::decode(const QString &base64)
{
    return QString::fromUtf8(decodeToByteArray(base64));
}

namespace {
int sextet(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return c - u'A';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 26;
    if (c >= u'0' && c <= u'9')
        return c - u'0' + 52;
    if (c == u'+')
        return 62;
    if (c == u'/')
        return 63;
    return -1;
}
} // namespace

QByteArray XBase64Util::decodeToByteArray(const QString &base64, bool *ok)
{
    const auto fail = [ok]() {
        if (ok)
            *ok = false;
        return QByteArray();
    };
    const qsizetype n = base64.size();
    // Empty input passes this check, skips the loop and gives empty bytes with *ok = true.
    if (n % 4 != 0)
        return fail();

    QByteArray out;
    out.reserve(n / 4 * 3);
    const char16_t *s = reinterpret_cast<const char16_t *>(base64.constData());
    for (qsizetype g = 0; g < n; g += 4) {
        const bool last = g + 4 == n;
        int v[4];
        int fill = 0;
        for (int k = 0; k < 4; ++k) {
            const char16_t c = s[g + k];
            if (c == u'=') {
                // "=" only closes the last group, and only as its last one or two characters.
                if (!last || k < 2)
                    return fail();
                ++fill;
                v[k] = 0;
            } else {
                // An alphabet character after a fill is refused, as in "QQ=A".
                if (fill > 0)
                    return fail();
                v[k] = sextet(c);
                if (v[k] < 0)
                    return fail();
            }
        }
        // Four 6-bit values make three bytes: "TWFu" gives 19, 22, 5 and 46, joined to 0x4D616E,
        // the bytes of "Man".
        const quint32 triple = quint32(v[0]) << 18 | quint32(v[1]) << 12 | quint32(v[2]) << 6 | quint32(v[3]);
        out.append(char(triple >> 16));
        // One fill drops the third byte, two drop the second as well: "QQ==" yields just "A".
        if (fill < 2)
            out.append(char(triple >> 8 & 0xFF));
        if (fill < 1)
            out.append(char(triple & 0xFF));
    }
    if (ok)
        *ok = true;
    return out;
}
