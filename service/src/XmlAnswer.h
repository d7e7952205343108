#pragma once
// The XML answer of an operation: a declaration, one root element, `status` first, then the
// children the client reads. Leaves are text; repeated children make lists on the client.

#include <QByteArray>
#include <QString>
#include <QXmlStreamWriter>

namespace service {

class XmlAnswer
{
public:
    explicit XmlAnswer(int status);

    void start(const QString &name) { m_writer.writeStartElement(name); }
    void end() { m_writer.writeEndElement(); }
    void text(const QString &name, const QString &value);
    void number(const QString &name, qint64 value);
    void boolean(const QString &name, bool value);
    QByteArray finish();

    static QByteArray statusOnly(int status);
    static const QByteArray &contentType();

private:
    QByteArray m_bytes;
    QXmlStreamWriter m_writer;
};

// Drops the characters XML 1.0 cannot carry (controls other than tab and line ends,
// unpaired surrogates, U+FFFE and U+FFFF), so that an answer always parses.
QString xmlSafe(const QString &text);

} // namespace service
