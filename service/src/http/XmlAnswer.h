#pragma once
// The XML answer of an operation: a declaration, one root element, `status` first, then the
// children the client reads. Leaves are text; repeated children make lists on the client.
//
// Written straight into UTF-8 bytes: the feed page writes some 700 leaves, and a general
// writer (QXmlStreamWriter, through a device or a QString) took 40% of its time. One buffer,
// grown ahead of each leaf by what the leaf can take at most and then written through a
// pointer: no call into QByteArray for each tag. Element names are the code's own ASCII
// literals; every text value is escaped here.

#include <QByteArray>
#include <QString>

#include <cstddef>

namespace service {

class XmlAnswer
{
public:
    explicit XmlAnswer(int status);
    // Elements alone, no declaration and no root: a piece that answers then take with raw()
    // (a member or a context written once, shown in many answers).
    struct Fragment
    {
    };
    explicit XmlAnswer(Fragment);

    void start(const char *name);
    void end();
    // Leaves, named by literals (their lengths known when compiled).
    template <std::size_t N> void text(const char (&name)[N], const QString &value) { textLeaf(name, N - 1, value); }
    template <std::size_t N> void number(const char (&name)[N], qint64 value) { numberLeaf(name, N - 1, value); }
    template <std::size_t N> void boolean(const char (&name)[N], bool value) { booleanLeaf(name, N - 1, value); }
    // Elements that a Fragment answer wrote.
    void raw(const QByteArray &fragment);
    QByteArray finish();

    static QByteArray statusOnly(int status);
    static const QByteArray &contentType();

    // Appends the text as XML character data in UTF-8: &, < and > escaped, a carriage return
    // kept as &#13;, and the characters XML 1.0 cannot carry (other controls, unpaired
    // surrogates, U+FFFE, U+FFFF) left out, so that an answer always parses.
    static void appendEscaped(QByteArray &out, QStringView text);

private:
    void textLeaf(const char *name, qsizetype length, const QString &value);
    void numberLeaf(const char *name, qsizetype length, qint64 value);
    void booleanLeaf(const char *name, qsizetype length, bool value);
    // The write position, with room for at least `bytes` more after it.
    char *room(qsizetype bytes);
    void done(const char *end) { m_used = end - m_bytes.constData(); }
    static char *escape(char *p, QStringView text);
    static char *put(char *p, const char *bytes, qsizetype length);
    // "<name>" and "</name>"; each gives the position after it.
    static char *openTag(char *p, const char *name, qsizetype length);
    static char *closeTag(char *p, const char *name, qsizetype length);

    QByteArray m_bytes; // sized to its capacity; the answer is its first m_used bytes
    qsizetype m_used = 0;
    const char *m_open[32];
    qsizetype m_openLength[32];
    int m_depth = 0;
};

} // namespace service
