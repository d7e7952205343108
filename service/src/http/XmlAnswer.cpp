/*
 * Builds an answer as UTF-8 bytes in one buffer that grows but is not otherwise touched between
 * leaves. Each element first asks room() for the most it can need, writes through the bare pointer
 * it gets back, and hands the end position to done(), which moves m_used. start() and end() keep a
 * stack of open names so that finish() can close what is still open and cut the buffer to its used
 * part. Only text goes through escape(); names and raw() pieces are copied as they are.
 */
#include "http/XmlAnswer.h"

#include <cstring>

namespace service {

// Forced inline: left as calls, the few bytes of each tag took a fifth of a page's time.
Q_ALWAYS_INLINE char *XmlAnswer::put(char *p, const char *bytes, qsizetype length)
{
    std::memcpy(p, bytes, size_t(length));
    return p + length;
}

Q_ALWAYS_INLINE char *XmlAnswer::openTag(char *p, const char *name, qsizetype length)
{
    *p++ = '<';
    p = put(p, name, length);
    *p++ = '>';
    return p;
}

Q_ALWAYS_INLINE char *XmlAnswer::closeTag(char *p, const char *name, qsizetype length)
{
    *p++ = '<';
    *p++ = '/';
    p = put(p, name, length);
    *p++ = '>';
    return p;
}

// At most five bytes for one UTF-16 unit ("&amp;", "&#13;"; UTF-8 takes three at most).
char *XmlAnswer::escape(char *p, QStringView text)
{
    const qsizetype n = text.size();
    const char16_t *s = text.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = s[i];
        if (u < 0x80) {
            // Ordinary ASCII leaves here, ahead of the switch, as the common case.
            if (u >= 0x20 && u != '&' && u != '<' && u != '>') {
                *p++ = char(u);
                continue;
            }
            switch (u) {
            case '&':
                p = put(p, "&amp;", 5);
                break;
            case '<':
                p = put(p, "&lt;", 4);
                break;
            case '>':
                p = put(p, "&gt;", 4);
                break;
            case '\r':
                // Written as a reference because an XML parser turns a bare carriage return into a
                // line feed.
                p = put(p, "&#13;", 5);
                break;
            case '\t':
            case '\n':
                *p++ = char(u);
                break;
            default:
                break; // other controls are not XML
            }
        } else if (u < 0x800) {
            *p++ = char(0xC0 | (u >> 6));
            *p++ = char(0x80 | (u & 0x3F));
        } else if (u >= 0xD800 && u <= 0xDBFF) {
            // A high surrogate without its low half writes nothing, and the unit after it is then
            // read on its own.
            if (i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80: four
                // bytes for two units, within the five allowed for each.
                const char32_t c = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00);
                *p++ = char(0xF0 | (c >> 18));
                *p++ = char(0x80 | ((c >> 12) & 0x3F));
                *p++ = char(0x80 | ((c >> 6) & 0x3F));
                *p++ = char(0x80 | (c & 0x3F));
                ++i;
            }
        } else if ((u >= 0xDC00 && u <= 0xDFFF) || u >= 0xFFFE) {
            // An unpaired low surrogate or a non-character: not XML.
        } else {
            *p++ = char(0xE0 | (u >> 12));
            *p++ = char(0x80 | ((u >> 6) & 0x3F));
            *p++ = char(0x80 | (u & 0x3F));
        }
    }
    return p;
}

void XmlAnswer::appendEscaped(QByteArray &out, QStringView text)
{
    if (text.isEmpty())
        return;
    const qsizetype first = out.size();
    // Room for the worst case, cut back below: "a&b" grows the array by 15 bytes and keeps 7.
    out.resize(first + text.size() * 5);
    char *end = escape(out.data() + first, text);
    out.resize(end - out.constData());
}

char *XmlAnswer::room(qsizetype bytes)
{
    // Growing may move the bytes, so a pointer from an earlier call is dead after this one. That
    // is why each leaf asks once, for its whole size.
    if (m_used + bytes > m_bytes.size())
        m_bytes.resize(qMax(m_bytes.size() * 2, m_used + bytes));
    return m_bytes.data() + m_used;
}

XmlAnswer::XmlAnswer(int status)
{
    m_bytes.resize(16 * 1024);
    static const char declaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    done(put(room(sizeof(declaration)), declaration, sizeof(declaration) - 1));
    // The root stays open until finish() closes it.
    start("dms");
    number("status", status);
}

XmlAnswer::XmlAnswer(Fragment)
{
    m_bytes.resize(256);
}

void XmlAnswer::start(const char *name)
{
    Q_ASSERT(m_depth < 32);
    const qsizetype length = qsizetype(std::strlen(name));
    // Only the pointer is kept, so the name must outlive the matching end().
    m_open[m_depth] = name;
    m_openLength[m_depth++] = length;
    done(openTag(room(length + 2), name, length));
}

void XmlAnswer::end()
{
    Q_ASSERT(m_depth > 0);
    --m_depth;
    const char *name = m_open[m_depth];
    const qsizetype length = m_openLength[m_depth];
    done(closeTag(room(length + 3), name, length));
}

void XmlAnswer::raw(const QByteArray &fragment)
{
    done(put(room(fragment.size()), fragment.constData(), fragment.size()));
}

void XmlAnswer::textLeaf(const char *name, qsizetype length, const QString &value)
{
    // Both tags take the name twice plus five signs: "title" with four characters reserves 10 + 5
    // + 20 = 35 bytes.
    char *p = openTag(room(2 * length + 5 + value.size() * 5), name, length);
    p = escape(p, value);
    done(closeTag(p, name, length));
}

void XmlAnswer::numberLeaf(const char *name, qsizetype length, qint64 value)
{
    char digits[24];
    char *last = digits + sizeof(digits);
    char *d = last;
    // Negated as unsigned, since the lowest qint64 has no positive counterpart.
    quint64 v = value < 0 ? quint64(0) - quint64(value) : quint64(value);
    // Digits come out last first, so they fill the array from its end; the loop runs once even for
    // 0.
    do {
        *--d = char('0' + v % 10);
        v /= 10;
    } while (v);
    if (value < 0)
        *--d = '-';
    char *p = openTag(room(2 * length + 5 + (last - d)), name, length);
    p = put(p, d, last - d);
    done(closeTag(p, name, length));
}

void XmlAnswer::booleanLeaf(const char *name, qsizetype length, bool value)
{
    // Five bytes for the tags' signs and five for "false", the longer word.
    char *p = openTag(room(2 * length + 10), name, length);
    p = value ? put(p, "true", 4) : put(p, "false", 5);
    done(closeTag(p, name, length));
}

QByteArray XmlAnswer::finish()
{
    while (m_depth > 0)
        end();
    m_bytes.resize(m_used);
    return m_bytes;
}

QByteArray XmlAnswer::statusOnly(int status)
{
    XmlAnswer x(status);
    return x.finish();
}

const QByteArray &XmlAnswer::contentType()
{
    static const QByteArray type("text/xml; charset=utf-8");
    return type;
}

} // namespace service
