// The writer of answers on a feed-page-shaped answer (20 posts, each with its context, author,
// likes, a meta and two comments): the service's XmlAnswer against, in the same run, the same
// bytes appended piece by piece to a QByteArray (how it wrote them before) and against
// QXmlStreamWriter (a general writer). Prints the time per page and the ratios; checks that the
// first two give the same bytes.
#include "http/XmlAnswer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QXmlStreamWriter>

#include <cstdio>
#include <cstring>

namespace {

// Filled by position in page(), so the order of the fields matters: swapping two of the strings
// would still compile and put the wrong text in each element.
struct Node
{
    qint64 id, user;
    QString title, content, created, nicename, username;
};

QList<Node> page()
{
    // Titles and contents carry &, < and > as well as accented letters, so the escaping has real
    // work in each post. The minutes are padded to two digits: post 7 is created at 12:07:00.
    QList<Node> nodes;
    for (int i = 0; i < 20; ++i)
        nodes.append(
            {100000 - i, 17 + i, QStringLiteral("Recette n°%1 fraise & vanille").arg(100000 - i),
             QStringLiteral("Base 50/50, nicotine 3 mg/ml, arôme 10 %, maturation sept jours. <Nœud %1>.").arg(i),
             QStringLiteral("2024-05-01 12:%1:00").arg(i % 60, 2, 10, QLatin1Char('0')),
             QStringLiteral("Membre %1").arg(17 + i), QStringLiteral("bench%1").arg(17 + i)});
    return nodes;
}

// The same calls as Records makes for a feed row, on any writer with start/end/text/number.
template <typename W> void writeNode(W &x, const Node &n, bool nested)
{
    x.number("id", n.id);
    x.text("title", n.title);
    x.text("content", n.content);
    x.number("context_id", 2);
    x.start("context");
    x.number("id", 2);
    x.text("alias", QStringLiteral("RECEIPTS"));
    x.text("title", QStringLiteral("Recettes"));
    x.end();
    x.text("category", QString());
    x.text("thumb", QStringLiteral("0123456789abcdef.jpg"));
    x.number("user_id", n.user);
    // Negative numbers here and on the next line take the sign branch of the hand-written number
    // conversion.
    x.number("parent_id", -1);
    x.number("receiver_id", -1);
    x.number("scope", 1);
    x.boolean("publish", true);
    x.text("created", n.created);
    x.start("user");
    x.number("id", n.user);
    x.text("username", n.username);
    x.text("nicename", n.nicename);
    x.number("status", 0);
    x.end();
    for (int l = 0; l < 2; ++l) {
        x.start("likes");
        x.number("user_id", n.user + l);
        x.number("node_id", n.id);
        x.end();
    }
    x.number("countLikes", 2);
    if (nested)
        return;
    // Only a post gets this far. A comment has returned above, which ends the recursion after one
    // level and leaves comments without a meta or comments of their own.
    x.start("postmeta");
    x.number("id", n.id);
    x.number("node_id", n.id);
    x.text("meta_name", QStringLiteral("AROME"));
    x.text("meta_value", QStringLiteral("10 %"));
    x.text("meta_file", QString());
    x.end();
    // Each comment repeats the fields of its own post, so a page of 20 posts writes 60 bodies: 20
    // posts and 40 comments.
    for (int c = 0; c < 2; ++c) {
        x.start("comments");
        writeNode(x, n, true);
        x.end();
    }
    x.number("countComments", 2);
}

template <typename W> QByteArray writePage(const QList<Node> &nodes)
{
    // The writer's constructor opens the root element and writes the status, and finish() closes
    // the root. Since each start in between has its end, the root is all that is left open by
    // then.
    W x(0);
    for (const Node &n : nodes) {
        x.start("Nodes");
        writeNode(x, n, false);
        x.end();
    }
    return x.finish();
}

// Appends each piece to the QByteArray: the writer as it was.
class AppendingWriter
{
public:
    explicit AppendingWriter(int status)
    {
        // This is only a starting capacity; a longer answer makes the array grow while pieces are
        // appended.
        m_bytes.reserve(16 * 1024);
        m_bytes.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
        start("dms");
        number("status", status);
    }
    void start(const char *name)
    {
        // Keeps the pointer and not a copy, so a name must live until its end() call, as string
        // literals do. At most 32 elements can be open at once; the feed page reaches 4, for
        // example dms, Nodes, comments, user.
        m_open[m_depth++] = name;
        m_bytes.append('<');
        m_bytes.append(name);
        m_bytes.append('>');
    }
    void end()
    {
        m_bytes.append("</", 2);
        // Steps back to the element opened last, so each end() needs a start() still open.
        m_bytes.append(m_open[--m_depth]);
        m_bytes.append('>');
    }
    void text(const char *name, const QString &value)
    {
        const qsizetype length = qsizetype(std::strlen(name));
        m_bytes.append('<');
        m_bytes.append(name, length);
        m_bytes.append('>');
        // The escaping is XmlAnswer's own, so the comparison between the two measures how the
        // pieces are put together, and the equality check in main does not test the escaping
        // itself.
        service::XmlAnswer::appendEscaped(m_bytes, value);
        m_bytes.append("</", 2);
        m_bytes.append(name, length);
        m_bytes.append('>');
    }
    void number(const char *name, qint64 value)
    {
        const qsizetype length = qsizetype(std::strlen(name));
        m_bytes.append('<');
        m_bytes.append(name, length);
        m_bytes.append('>');
        // Digits are written from the back of the buffer, so no reversal is needed. The longest
        // value takes 20 characters, 19 digits and a sign.
        char digits[24];
        char *last = digits + sizeof(digits);
        char *d = last;
        // Negating as unsigned also holds for the smallest qint64, whose positive counterpart does
        // not fit in a qint64.
        quint64 v = value < 0 ? quint64(0) - quint64(value) : quint64(value);
        // The body runs at least once, so 0 still gives a digit. For -1 it writes 1, then the sign
        // goes in front and two characters are appended.
        do {
            *--d = char('0' + v % 10);
            v /= 10;
        } while (v);
        if (value < 0)
            *--d = '-';
        m_bytes.append(d, last - d);
        m_bytes.append("</", 2);
        m_bytes.append(name, length);
        m_bytes.append('>');
    }
    void boolean(const char *name, bool value)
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
    QByteArray finish()
    {
        // Closes whatever is still open, innermost first.
        while (m_depth > 0)
            end();
        return m_bytes;
    }

private:
    QByteArray m_bytes;
    const char *m_open[32];
    int m_depth = 0;
};

// Gives QXmlStreamWriter the same calls as the other two writers, so that writeNode runs on it
// unchanged. It does its own escaping, and main compares its time but not its bytes.
class StreamWriter
{
public:
    explicit StreamWriter(int status) : m_writer(&m_bytes)
    {
        m_writer.writeStartDocument();
        m_writer.writeStartElement(QStringLiteral("dms"));
        number("status", status);
    }
    void start(const char *name) { m_writer.writeStartElement(QLatin1String(name)); }
    void end() { m_writer.writeEndElement(); }
    void text(const char *name, const QString &value) { m_writer.writeTextElement(QLatin1String(name), value); }
    void number(const char *name, qint64 value)
    {
        m_writer.writeTextElement(QLatin1String(name), QString::number(value));
    }
    void boolean(const char *name, bool value)
    {
        m_writer.writeTextElement(QLatin1String(name), value ? QStringLiteral("true") : QStringLiteral("false"));
    }
    QByteArray finish()
    {
        // Also closes the elements still open, which is how the root started in the constructor
        // gets its end tag.
        m_writer.writeEndDocument();
        return m_bytes;
    }

private:
    // Declared before the writer that holds a pointer to it, so it exists first and is destroyed
    // last.
    QByteArray m_bytes;
    QXmlStreamWriter m_writer;
};

// Times whole pages, from building the writer to freeing the result, and returns the mean. Summing
// the sizes uses each result; as all rounds write the same page, total / rounds is the size of
// one. rounds must be at least 1.
template <typename W> double nsPerPage(const QList<Node> &nodes, int rounds, qsizetype *bytes)
{
    QElapsedTimer timer;
    timer.start();
    qsizetype total = 0;
    for (int i = 0; i < rounds; ++i)
        total += writePage<W>(nodes).size();
    *bytes = total / rounds;
    return double(timer.nsecsElapsed()) / rounds;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QList<Node> nodes = page();
    // Checked before any timing, since a ratio between writers with different output would say
    // nothing.
    if (writePage<service::XmlAnswer>(nodes) != writePage<AppendingWriter>(nodes)) {
        std::fprintf(stderr, "bench: the two writers give different bytes\n");
        return 1;
    }
    const int rounds = 20000;
    qsizetype size = 0;
    // A first pass of each warms the caches and the allocator.
    nsPerPage<service::XmlAnswer>(nodes, rounds / 10, &size);
    nsPerPage<AppendingWriter>(nodes, rounds / 10, &size);
    // Starts above any real time, so the first pass always replaces it. The lowest of the five is
    // kept because interruptions can only add time.
    double best[3] = {1e18, 1e18, 1e18};
    for (int pass = 0; pass < 5; ++pass) {
        best[0] = qMin(best[0], nsPerPage<service::XmlAnswer>(nodes, rounds, &size));
        best[1] = qMin(best[1], nsPerPage<AppendingWriter>(nodes, rounds, &size));
        // A quarter of the rounds shortens the run; the result is a time per page, so it still
        // compares with the others.
        best[2] = qMin(best[2], nsPerPage<StreamWriter>(nodes, rounds / 4, &size));
    }
    std::printf("bench: a feed-shaped answer of %lld bytes, best of 5 passes\n",
                qlonglong(writePage<service::XmlAnswer>(nodes).size()));
    std::printf("  XmlAnswer (one buffer, written through a pointer) : %8.1f us a page\n", best[0] / 1000);
    // Times are divided by 1000 from nanoseconds to microseconds. A ratio above 1 means XmlAnswer
    // is faster: 30 us against its 20 us prints 1.50x.
    std::printf("  appended piece by piece (baseline)                : %8.1f us a page  (%.2fx XmlAnswer)\n",
                best[1] / 1000, best[1] / best[0]);
    std::printf("  QXmlStreamWriter                                  : %8.1f us a page  (%.2fx XmlAnswer)\n",
                best[2] / 1000, best[2] / best[0]);
    return 0;
}
