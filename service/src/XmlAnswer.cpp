/*
 * Writes an answer straight into a byte array: the constructor opens the root element and puts the
 * status in it, callers add children, and finish() closes whatever is still open and returns the
 * bytes. Text values pass through xmlSafe on the way, while element names are written as given.
 */
#include "XmlAnswer.h"

namespace service {

namespace {
bool needsCleaning(const QString &text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Any surrogate sends the text to the slower path, even half of a valid pair; xmlSafe
        // tells the two apart there.
        if ((u < 0x20 && u != 0x9 && u != 0xA && u != 0xD) || (u >= 0xD800 && u <= 0xDFFF) || u >= 0xFFFE)
            return true;
    }
    return false;
}
} // namespace

QString xmlSafe(const QString &text)
{
    if (!needsCleaning(text))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (u < 0x20 && u != 0x9 && u != 0xA && u != 0xD)
            continue;
        if (u >= 0xFFFE)
            continue;
        // A valid pair is kept whole and the index moves past its second half; a high surrogate
        // alone is dropped.
        if (QChar::isHighSurrogate(u)) {
            if (i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
                out += text.at(i);
                out += text.at(i + 1);
                ++i;
            }
            continue;
        }
        if (QChar::isLowSurrogate(u))
            continue;
        out += text.at(i);
    }
    return out;
}

XmlAnswer::XmlAnswer(int status) : m_writer(&m_bytes)
{
    m_bytes.reserve(4096);
    m_writer.setAutoFormatting(false);
    m_writer.writeStartDocument();
    m_writer.writeStartElement(QStringLiteral("dms"));
    number(QStringLiteral("status"), status);
}

void XmlAnswer::text(const QString &name, const QString &value)
{
    m_writer.writeTextElement(name, xmlSafe(value));
}

void XmlAnswer::number(const QString &name, qint64 value)
{
    m_writer.writeTextElement(name, QString::number(value));
}

void XmlAnswer::boolean(const QString &name, bool value)
{
    m_writer.writeTextElement(name, value ? QStringLiteral("true") : QStringLiteral("false"));
}

QByteArray XmlAnswer::finish()
{
    m_writer.writeEndDocument();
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
