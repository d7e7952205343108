#include "http/XmlAnswer.h"

#include <cstring>

namespace service {

void XmlAnswer::appendEscaped(QByteArray &out, QStringView text)
{
    const qsizetype n = text.size();
    if (n == 0)
        return;
    const qsizetype first = out.size();
    // At most five bytes for one UTF-16 unit ("&amp;", "&#13;"; UTF-8 takes three at most).
    out.resize(first + n * 5);
    char *p = out.data() + first;
    const char16_t *s = text.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = s[i];
        if (u < 0x80) {
            if (u >= 0x20 && u != '&' && u != '<' && u != '>') {
                *p++ = char(u);
                continue;
            }
            const char *entity = nullptr;
            switch (u) {
            case '&':
                entity = "&amp;";
                break;
            case '<':
                entity = "&lt;";
                break;
            case '>':
                entity = "&gt;";
                break;
            case '\r':
                entity = "&#13;";
                break;
            case '\t':
            case '\n':
                *p++ = char(u);
                break;
            default:
                break; // other controls are not XML
            }
            for (; entity && *entity; ++entity)
                *p++ = *entity;
        } else if (u < 0x800) {
            *p++ = char(0xC0 | (u >> 6));
            *p++ = char(0x80 | (u & 0x3F));
        } else if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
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
    out.resize(p - out.constData());
}

XmlAnswer::XmlAnswer(int status)
{
    m_bytes.reserve(16 * 1024);
    m_bytes.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    start("dms");
    number("status", status);
}

void XmlAnswer::start(const char *name)
{
    Q_ASSERT(m_depth < 32);
    m_open[m_depth++] = name;
    m_bytes.append('<');
    m_bytes.append(name);
    m_bytes.append('>');
}

void XmlAnswer::end()
{
    Q_ASSERT(m_depth > 0);
    m_bytes.append("</", 2);
    m_bytes.append(m_open[--m_depth]);
    m_bytes.append('>');
}

void XmlAnswer::text(const char *name, const QString &value)
{
    const qsizetype length = qsizetype(std::strlen(name));
    m_bytes.append('<');
    m_bytes.append(name, length);
    m_bytes.append('>');
    appendEscaped(m_bytes, value);
    m_bytes.append("</", 2);
    m_bytes.append(name, length);
    m_bytes.append('>');
}

void XmlAnswer::number(const char *name, qint64 value)
{
    char digits[24];
    char *end = digits + sizeof(digits);
    char *p = end;
    quint64 v = value < 0 ? quint64(0) - quint64(value) : quint64(value);
    do {
        *--p = char('0' + v % 10);
        v /= 10;
    } while (v);
    if (value < 0)
        *--p = '-';
    const qsizetype length = qsizetype(std::strlen(name));
    m_bytes.append('<');
    m_bytes.append(name, length);
    m_bytes.append('>');
    m_bytes.append(p, end - p);
    m_bytes.append("</", 2);
    m_bytes.append(name, length);
    m_bytes.append('>');
}

void XmlAnswer::boolean(const char *name, bool value)
{
    const qsizetype length = qsizetype(std::strlen(name));
    m_bytes.append('<');
    m_bytes.append(name, length);
    m_bytes.append('>');
    m_bytes.append(value ? "true" : "false");
    m_bytes.append("</", 2);
    m_bytes.append(name, length);
    m_bytes.append('>');
}

QByteArray XmlAnswer::finish()
{
    while (m_depth > 0)
        end();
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
