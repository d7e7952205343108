// The service's own writers, on their own: the XML answer writer (every text escaped, every
// answer parses) and the date format (the local time that QDateTime gives).
#include "ops/Records.h"
#include "http/XmlAnswer.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTest>
#include <QXmlStreamReader>

using namespace service;

namespace {

// What the writer must keep of a text: everything XML 1.0 can carry.
QString carried(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        // A surrogate counts only as a complete pair. A high half at the end of the text, or one
        // without a low half after it, falls to the next branch and is dropped, as is a low half
        // on its own.
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            out += text.at(i);
            // The extra increment consumes the low half, which the next pass would otherwise drop
            // as a lone surrogate.
            out += text.at(++i);
        } else if (!QChar::isSurrogate(u) && u != 0xFFFE && u != 0xFFFF && (u >= 0x20 || u == 0x9 || u == 0xA || u == 0xD)) {
            out += text.at(i);
        }
    }
    return out;
}

// Returns the text of the last v directly under dms, or a null string if there is none, which
// compares equal to an empty one. The flag is set only after the loop, since a parse error also
// ends it.
QString readBack(const QByteArray &xml, bool *ok)
{
    QXmlStreamReader reader(xml);
    QString value;
    while (reader.readNextStartElement()) {
        // Not skipping dms makes the next call descend into its children; status is then passed
        // over whole by the else branch.
        if (reader.name() == QLatin1String("dms"))
            continue;
        if (reader.name() == QLatin1String("v")) {
            value = reader.readElementText();
        } else {
            reader.skipCurrentElement();
        }
    }
    *ok = !reader.hasError();
    return value;
}

} // namespace

class TestServiceWriters : public QObject
{
    Q_OBJECT

private slots:
    void textIsEscaped_data();
    void textIsEscaped();
    void randomTextAlwaysParses();
    void answerShape();
    void datesAreLocalTime();
};

void TestServiceWriters::textIsEscaped_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << QStringLiteral("Fraise des bois");
    QTest::newRow("markup") << QStringLiteral("<b>gras</b> & \"citations\" 'simples' ]]>");
    QTest::newRow("entities as text") << QStringLiteral("&amp; &lt; &#13;");
    // An XML parser turns a raw CR or CRLF into LF, so this row passes only if each CR is written
    // as a character reference.
    QTest::newRow("line ends") << QStringLiteral("un\r\ndeux\rtrois\nquatre\tfin");
    // The literals are split so that the hex escapes don't swallow the letters after them. 0x01
    // and 0x1F are dropped, while 0x7F is legal in XML 1.0 and must come back.
    QTest::newRow("controls") << QStringLiteral("a\x01" "b\x1f" "c\x7f" "d");
    QTest::newRow("accents") << QStringLiteral("Crème brûlée « à la française » – œuf");
    QTest::newRow("emoji") << QString::fromUtf8("Vapeur \xF0\x9F\x92\xA8 fraise \xF0\x9F\x8D\x93");
    QTest::newRow("lone high surrogate") << (QStringLiteral("a") + QChar(0xD83D) + QStringLiteral("b"));
    QTest::newRow("lone low surrogate") << (QStringLiteral("a") + QChar(0xDCA8) + QStringLiteral("b"));
    QTest::newRow("non-characters") << (QStringLiteral("a") + QChar(0xFFFE) + QChar(0xFFFF) + QStringLiteral("b"));
    QTest::newRow("empty") << QString();
}

void TestServiceWriters::textIsEscaped()
{
    QFETCH(QString, text);
    XmlAnswer x(0);
    x.text("v", text);
    const QByteArray xml = x.finish();
    QVERIFY(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?><dms><status>0</status>"));
    bool ok = false;
    QCOMPARE(readBack(xml, &ok), carried(text));
    QVERIFY(ok);
}

void TestServiceWriters::randomTextAlwaysParses()
{
    // The fixed seed gives the same texts on every run, so a failing round can be repeated.
    QRandomGenerator rng(42);
    for (int round = 0; round < 2000; ++round) {
        QString text;
        const int length = int(rng.bounded(40));
        for (int i = 0; i < length; ++i) {
            // Kinds 0 to 2 favour ASCII with its controls, surrogates, and the range ending in
            // 0xFFFE and 0xFFFF; 3 and 4 both draw from all 16-bit units.
            const int kind = int(rng.bounded(5));
            const char16_t u = kind == 0   ? char16_t(rng.bounded(0x80))
                               : kind == 1 ? char16_t(0xD800 + rng.bounded(0x800))
                               : kind == 2 ? char16_t(0xFFF0 + rng.bounded(0x10))
                                           : char16_t(rng.bounded(0x10000));
            text += QChar(u);
        }
        XmlAnswer x(round);
        x.start("n");
        x.text("v", text);
        x.number("k", -round);
        x.end();
        bool ok = false;
        QXmlStreamReader reader(x.finish());
        QString got;
        // Here v sits inside n, which readBack would skip whole, so this loop looks at every token
        // down to the end of the document.
        while (!reader.atEnd()) {
            reader.readNext();
            if (reader.isStartElement() && reader.name() == QLatin1String("v"))
                got = reader.readElementText();
        }
        ok = !reader.hasError();
        QVERIFY2(ok, qPrintable(reader.errorString()));
        QCOMPARE(got, carried(text));
    }
}

void TestServiceWriters::answerShape()
{
    XmlAnswer x(100);
    x.start("Node");
    x.number("id", -1);
    x.boolean("publish", false);
    x.start("user"); // left open: finish closes what is open
    // The comparison is byte for byte: no whitespace between elements, and an empty element as a
    // start and end tag pair.
    QCOMPARE(x.finish(), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><dms><status>100</status><Node><id>-1</id>"
                                    "<publish>false</publish><user></user></Node></dms>"));
    QCOMPARE(XmlAnswer::statusOnly(12), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><dms><status>12</status></dms>"));
}

void TestServiceWriters::datesAreLocalTime()
{
    QRandomGenerator rng(7);
    QList<qint64> instants{0, 1, 999, 951782400000LL /* 2000-02-29 */, 1711846800000LL /* around a DST change */,
                           1711846799000LL, 1729987200000LL, 4102444799000LL};
    // Whole seconds from 0 to 4102444799 plus 0 to 999 milliseconds, so the format must also cope
    // with instants that are not on a full second.
    for (int i = 0; i < 5000; ++i)
        instants << qint64(rng.bounded(4102444800.0)) * 1000 + qint64(rng.bounded(1000));
    // Both sides use the time zone of the machine running the test, so no expected string is fixed
    // here.
    for (qint64 ms : std::as_const(instants))
        QCOMPARE(formatDate(ms), QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

QTEST_GUILESS_MAIN(TestServiceWriters)
#include "tst_service_writers.moc"
