/*
 * Feeds small and generated XML documents to XXML2Object and XXML2JSONUtil and compares the
 * QVariant trees that come back. Expected trees are built with text, map and list; the root
 * element's own name does not appear in them, just its members. Most checks are tables: a data
 * slot adds rows of XML with the expected tree or a flag, and the slot it feeds runs once for each
 * row. An invalid QVariant stands for an unreadable document, which is a different result from the
 * empty text of an empty root. The array names of the two parsers are static state, so cleanup
 * empties them between runs.
 */
#include "orvane/commun/helpers/XXML2JSONUtil.h"
#include "orvane/commun/helpers/XXML2Object.h"
#include "orvane/commun/helpers/XXmlRecordReader.h"

#include <QTest>
#include <QXmlStreamReader>

namespace {

// Returns a valid QVariant even for "", which is what lets a row tell an empty element from a
// refused document, since QVariant() has no type at all.
QVariant text(const char *t)
{
    return QString::fromUtf8(t);
}

// Members may be given in any order because QVariantMap sorts by key. A name given twice keeps its
// last value, so a repeated element has to be written as one member holding a list.
QVariantMap map(std::initializer_list<std::pair<const char *, QVariant>> members)
{
    QVariantMap m;
    for (const auto &[name, value] : members)
        m.insert(QString::fromUtf8(name), value);
    return m;
}

// Wraps the entries as one QVariant holding a list, so that it can itself be a member of map or an
// entry of another list.
QVariant list(std::initializer_list<QVariant> items)
{
    return QVariantList(items);
}

} // namespace

// Both mappings follow one set of rules; every row runs through each of them.
class TestXmlMapping : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function and after each data row, also when a check
    // failed. Without it, the names registered in arraysAreKeptApart would turn single elements
    // into lists in whatever runs next.
    void cleanup()
    {
        XXML2Object::arrays().clear();
        XXML2JSONUtil::arrays().clear();
    }

    // Qt Test pairs the slots by name: the one ending in _data fills the table for the one without
    // the suffix. Renaming one of a pair means renaming the other.
    void mapping_data();
    void mapping();
    void notWellFormed_data();
    void notWellFormed();
    void arraysAreKeptApart();
    void parseFromReader();
    void deepNesting_data();
    void deepNesting();
    void manySiblingsAndLargeTexts();
    void manyDistinctNames();
    void capsReadAsUnreadable_data();
    void capsReadAsUnreadable();
};

void TestXmlMapping::mapping_data()
{
    QTest::addColumn<QByteArray>("xml");
    // The column type is QVariant and Qt Test checks the type of each streamed value, so a bare
    // QVariantMap would not fit. That is why the rows wrap map in QVariant, while text already
    // returns one.
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("language table: repeated a, empty b")
        << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><com><nordwell><a>x</a><a>y</a><b/></nordwell></com>")
        << QVariant(map({{"nordwell", map({{"a", list({text("x"), text("y")})}, {"b", text("")}})}}));
    // Once an element has an attribute it becomes a map, and its text moves to the member
    // _content. Without attributes the same element would be the plain text "t".
    QTest::newRow("text and attribute") << QByteArray("<r><e k=\"1\">t</e></r>")
                                        << QVariant(map({{"e", map({{"_content", text("t")}, {"k", text("1")}})}}));
    QTest::newRow("empty element with attribute") << QByteArray("<r><e k=\"1\"/></r>")
                                                  << QVariant(map({{"e", map({{"_content", text("")}, {"k", text("1")}})}}));
    // An empty text already stored under a name counts as nothing there. The first a stores "", x
    // then takes its place, and y makes the list of two.
    QTest::newRow("leading empty sibling is lost") << QByteArray("<r><a/><a>x</a><a>y</a></r>")
                                                   << QVariant(map({{"a", list({text("x"), text("y")})}}));
    // The reverse order keeps both: x is already stored when the empty a arrives, so the two form
    // a list.
    QTest::newRow("trailing empty sibling is kept") << QByteArray("<r><a>x</a><a></a></r>")
                                                    << QVariant(map({{"a", list({text("x"), text("")})}}));
    // The attribute makes the first a a map, and a map counts as present even when its values are
    // empty. So x joins it in a list instead of replacing it.
    QTest::newRow("empty attribute still counts as present")
        << QByteArray("<r><a k=\"\"/><a>x</a></r>")
        << QVariant(map({{"a", list({map({{"k", text("")}, {"_content", text("")}}), text("x")})}}));
    QTest::newRow("empty root") << QByteArray("<r/>") << text("");
    QTest::newRow("empty root with start and end tags") << QByteArray("<r></r>") << text("");
    // Together with the next row this shows that status is found under the same key whether it is
    // sent as an attribute or as an element. The attribute form also brings an empty _content.
    QTest::newRow("root attribute only: status as attribute")
        << QByteArray("<result status=\"100\"/>") << QVariant(map({{"status", text("100")}, {"_content", text("")}}));
    QTest::newRow("status as element") << QByteArray("<result><status>0</status></result>")
                                       << QVariant(map({{"status", text("0")}}));
    // Attributes win over children: the child's 100 is overwritten by the attribute's 0, and no
    // list is made of the two.
    QTest::newRow("attribute replaces child of the same name")
        << QByteArray("<r status=\"0\"><status>100</status><x>1</x></r>")
        << QVariant(map({{"status", text("0")}, {"x", text("1")}}));
    QTest::newRow("two Nodes give a list of two maps")
        << QByteArray("<r><status>0</status><Nodes><id>1</id></Nodes><Nodes><id>2</id></Nodes></r>")
        << QVariant(map({{"status", text("0")}, {"Nodes", list({map({{"id", text("1")}}), map({{"id", text("2")}})})}}));
    // The shape depends on the count: two Nodes give a list, one gives the bare map. Code reading
    // such a result must accept both, unless the name is registered in arrays.
    QTest::newRow("one Nodes gives a single map") << QByteArray("<r><status>0</status><Nodes><id>1</id></Nodes></r>")
                                                  << QVariant(map({{"status", text("0")}, {"Nodes", map({{"id", text("1")}})}}));
    QTest::newRow("single child element is mapped, not taken as text")
        << QByteArray("<r><a><b>1</b></a></r>") << QVariant(map({{"a", map({{"b", text("1")}})}}));
    QTest::newRow("mixed content: text beside elements is dropped")
        << QByteArray("<r><a>before<b>x</b>after</a></r>") << QVariant(map({{"a", map({{"b", text("x")}})}}));
    QTest::newRow("indentation between elements is dropped")
        << QByteArray("<r>\n  <a>1</a>\n\t<b>\n    <c>2</c>\n  </b>\n</r>")
        << QVariant(map({{"a", text("1")}, {"b", map({{"c", text("2")}})}}));
    QTest::newRow("white space around a CDATA section is dropped")
        << QByteArray("<r><k>\n    <![CDATA[<b>gras</b> fin]]>\n  </k></r>") << QVariant(map({{"k", text("<b>gras</b> fin")}}));
    // Blank text is dropped when it is ordinary character data, as in the next row, but kept when
    // it comes from a CDATA section. The decision therefore cannot rest on the characters alone.
    QTest::newRow("blank CDATA is text") << QByteArray("<r><k><![CDATA[ ]]></k></r>") << QVariant(map({{"k", text(" ")}}));
    QTest::newRow("white space only is empty") << QByteArray("<r><a>   </a></r>") << QVariant(map({{"a", text("")}}));
    QTest::newRow("spaces inside a text are kept") << QByteArray("<r><a> x  y </a></r>") << QVariant(map({{"a", text(" x  y ")}}));
    // The single space between the two entities is blank by itself, yet belongs to a text that is
    // not. Blank pieces may be dropped only once the whole text is known to be blank.
    QTest::newRow("entities keep the spaces between them")
        << QByteArray("<r><a>x &amp; &lt; y</a></r>") << QVariant(map({{"a", text("x & < y")}}));
    // Element b begins with the same x that a and c hold and then grows. If equal texts share
    // storage, the growth must not show through in the other two.
    QTest::newRow("a text grown from a repeated one leaves the others alone")
        << QByteArray("<r><a>x</a><b>x &amp; y</b><c>x</c></r>")
        << QVariant(map({{"a", text("x")}, {"b", text("x & y")}, {"c", text("x")}}));
    // The comment splits the text of a in two pieces, "1" and "2", which must be joined to "12"
    // rather than the second replacing the first.
    QTest::newRow("comments and processing instructions are dropped")
        << QByteArray("<?xml version=\"1.0\"?><!-- head --><r><!--c--><?pi data?><a>1<!--in-->2</a></r>")
        << QVariant(map({{"a", text("12")}}));
    // Turning these into numbers would lose characters: 0012 would become 12 and 1.50 would become
    // 1.5.
    QTest::newRow("numbers stay text") << QByteArray("<r><id>0012</id><v>1.50</v></r>")
                                       << QVariant(map({{"id", text("0012")}, {"v", text("1.50")}}));
    // The namespace declaration is not an attribute of the root either; otherwise the expected map
    // would have a second member.
    QTest::newRow("local names, prefixes dropped")
        << QByteArray("<r xmlns:p=\"urn:x\"><p:a>1</p:a></r>") << QVariant(map({{"a", text("1")}}));
    QTest::newRow("UTF-8 text") << QByteArray("<r><a>Abus signalé</a></r>") << QVariant(map({{"a", text("Abus signalé")}}));
    QTest::newRow("list of maps keeps document order and shapes")
        << QByteArray("<r><u><id>1</id></u><u>plain</u><u k=\"v\">t</u></r>")
        << QVariant(map({{"u", list({map({{"id", text("1")}}), text("plain"), map({{"_content", text("t")}, {"k", text("v")}})})}}));
}

void TestXmlMapping::mapping()
{
    QFETCH(QByteArray, xml);
    QFETCH(QVariant, expected);
    const QVariant fromObject = XXML2Object::parse(xml);
    const QVariant fromJson = XXML2JSONUtil::parse(xml);
    QCOMPARE(fromObject, expected);
    QCOMPARE(fromJson, expected);
    // This overload receives text that is already decoded, so the encoding named in an XML
    // declaration, as in the first row, must not disturb it.
    QCOMPARE(XXML2Object::parse(QString::fromUtf8(xml)), expected);
}

// Any error refuses the whole document; what was read before it is not returned. The rows with a
// second root or trailing text fail after a complete root, so a parser has to read on to the end
// of the input before it can accept.
void TestXmlMapping::notWellFormed_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("plain text") << QByteArray("hello");
    QTest::newRow("unclosed element") << QByteArray("<r><a>1</a>");
    QTest::newRow("mismatched end tag") << QByteArray("<r><a>1</b></r>");
    QTest::newRow("second root") << QByteArray("<r/><s/>");
    QTest::newRow("garbage after the root") << QByteArray("<r><a>1</a></r>trailing");
    // XML predefines just amp, lt, gt, apos and quot. The HTML name nbsp is an error unless the
    // document declares it.
    QTest::newRow("undeclared entity") << QByteArray("<r><a>&nbsp;</a></r>");
    QTest::newRow("truncated in a tag") << QByteArray("<r><a>1</a><b");
    QTest::newRow("bad attribute") << QByteArray("<r a=1/>");
}

void TestXmlMapping::notWellFormed()
{
    QFETCH(QByteArray, xml);
    QCOMPARE(XXML2Object::parse(xml), QVariant());
    QCOMPARE(XXML2JSONUtil::parse(xml), QVariant());
}

void TestXmlMapping::arraysAreKeptApart()
{
    const QByteArray xml("<r><Nodes><id>1</id></Nodes><a>x</a><e/><e/></r>");
    // Registering a name fixes its shape: a single Nodes becomes a list of one, and both empty e
    // are kept as entries. The parser without these names yields a bare map and a single "" for
    // the same input.
    XXML2Object::arrays() << QStringLiteral("Nodes") << QStringLiteral("e");
    QVERIFY(XXML2JSONUtil::arrays().isEmpty());
    QCOMPARE(XXML2Object::parse(xml),
             QVariant(map({{"Nodes", list({map({{"id", text("1")}})})}, {"a", text("x")}, {"e", list({text(""), text("")})}})));
    // The other mapping keeps its own (empty) list.
    QCOMPARE(XXML2JSONUtil::parse(xml),
             QVariant(map({{"Nodes", map({{"id", text("1")}})}, {"a", text("x")}, {"e", text("")}})));
    XXML2JSONUtil::setArrays({QStringLiteral("a")});
    QCOMPARE(XXML2JSONUtil::parse(xml).toMap().value(QStringLiteral("a")), list({text("x")}));
}

void TestXmlMapping::parseFromReader()
{
    QXmlStreamReader reader(QByteArrayLiteral("<doc><skip>1</skip><item k=\"v\"><x>1</x><x>2</x></item><after/></doc>"));
    while (!(reader.isStartElement() && reader.name() == QLatin1String("item")))
        reader.readNext();
    // The call starts with the reader on the start tag of item and maps that element alone, so
    // skip does not appear in the result.
    const QVariant item = XXML2Object::parse(reader);
    QCOMPARE(item, QVariant(map({{"x", list({text("1"), text("2")})}, {"k", text("v")}})));
    // The reader is left on the end tag of item, not beyond it. A caller looping with readNext
    // therefore goes on with the next sibling and skips nothing.
    QVERIFY(reader.isEndElement());
    QCOMPARE(reader.name(), QLatin1String("item"));
    reader.readNext();
    QCOMPARE(reader.name(), QLatin1String("after"));
}

void TestXmlMapping::deepNesting_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("mapped");
    QTest::newRow("64 levels") << 64 << true;
    QTest::newRow("1000 levels") << 1000 << true;
    QTest::newRow("1001 levels: unreadable") << 1001 << false;
    QTest::newRow("100000 levels: unreadable, no overflow") << 100000 << false;
}

void TestXmlMapping::deepNesting()
{
    QFETCH(int, depth);
    QFETCH(bool, mapped);
    // The depth includes the root: depth 3 gives three nested a around one x. The limit is thus
    // 1000 open elements, and the 100000 row must be refused without exhausting the stack.
    const QByteArray xml = QByteArray("<a>").repeated(depth) + "x" + QByteArray("</a>").repeated(depth);
    const QVariant result = XXML2Object::parse(xml);
    QCOMPARE(result.isValid(), mapped);
    QCOMPARE(XXML2JSONUtil::parse(xml).isValid(), mapped);
    if (!mapped)
        return;
    // Walk down: depth-2 maps, then the leaf text.
    QVariant v = result;
    // The root has no key of its own and the last map is compared below, hence two steps fewer
    // than the depth. For depth 3 the result is {a: {a: x}}, and one step down leaves {a: x}.
    for (int i = 0; i < depth - 2; ++i) {
        QCOMPARE(v.typeId(), QMetaType::QVariantMap);
        v = v.toMap().value(QStringLiteral("a"));
    }
    QCOMPARE(v, QVariant(map({{"a", text("x")}})));
}

void TestXmlMapping::manySiblingsAndLargeTexts()
{
    // As many repeated members as a list may hold and a 4 MB text: each goes into one list, text
    // intact.
    const int count = int(XXmlRecordReader::maxListSize);
    QByteArray xml("<r>");
    for (int i = 0; i < count; ++i)
        xml += "<n>" + QByteArray::number(i) + "</n>";
    const QByteArray big(4 * 1024 * 1024, 'z');
    xml += "<big>" + big + "</big></r>";
    // A refused document would turn into an empty map here and show up as a size of 0 in the
    // checks below.
    const QVariantMap result = XXML2Object::parse(xml).toMap();
    const QVariantList n = result.value(QStringLiteral("n")).toList();
    QCOMPARE(n.size(), count);
    QCOMPARE(n.first().toString(), QStringLiteral("0"));
    QCOMPARE(n.last().toString(), QString::number(count - 1));
    QCOMPARE(result.value(QStringLiteral("big")).toString().size(), big.size());
}

void TestXmlMapping::manyDistinctNames()
{
    // 500 names, each twice and far apart: the second of each joins the first in a list.
    QByteArray xml("<r>");
    // Member n7 gets 7 in the first round and 1007 in the second, with 499 other names in between,
    // so looking only at the previous sibling would not find its partner.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 500; ++i)
            xml += "<n" + QByteArray::number(i) + ">" + QByteArray::number(round * 1000 + i) + "</n" + QByteArray::number(i) + ">";
    }
    xml += "</r>";
    const QVariantMap result = XXML2JSONUtil::parse(xml).toMap();
    QCOMPARE(result.size(), 500);
    for (int i = 0; i < 500; ++i) {
        const QVariant expected = list({QString::number(i), QString::number(1000 + i)});
        QCOMPARE(result.value(QStringLiteral("n%1").arg(i)), expected);
    }
}

namespace {
// Numbers the names, as in a0="" a1="" for a count of 2, because XML forbids the same attribute
// twice in one tag. With equal names, a row would be refused for that reason and say nothing about
// the cap.
QByteArray attributes(qsizetype count, const char *value = "")
{
    QByteArray out;
    for (qsizetype i = 0; i < count; ++i)
        out += " a" + QByteArray::number(i) + "=\"" + value + "\"";
    return out;
}
QByteArray siblings(qsizetype count, const char *name = "n")
{
    const QByteArray one = "<" + QByteArray(name) + ">x</" + QByteArray(name) + ">";
    return one.repeated(count);
}
} // namespace

void TestXmlMapping::capsReadAsUnreadable_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("mapped");
    const qsizetype most = XXmlRecordReader::maxAttributes;
    const qsizetype longest = XXmlRecordReader::maxListSize;

    // The cap itself is still allowed; the next row adds a single attribute and is refused.
    QTest::newRow("attributes at the cap") << "<r><a" + attributes(most) + "/></r>" << true;
    QTest::newRow("one attribute past it") << "<r><a" + attributes(most + 1) + "/></r>" << false;
    QTest::newRow("on the root") << "<r" + attributes(most + 1) + "><a/></r>" << false;
    QTest::newRow("100000 attributes in 1 MB") << "<r><a" + attributes(100000) + "/></r>" << false;
    // Inside double quotes both > and ' are ordinary characters: neither ends the tag or the
    // value, so the count stays exactly at the cap.
    QTest::newRow("values holding > and the other quote") << "<r><a" + attributes(most, "x>'y") + "/></r>" << true;
    // XML lets just the first declaration of a name bind, so element a would end up with one
    // default attribute. The document is refused all the same, which means the declarations
    // themselves are counted.
    QTest::newRow("declared defaults past the cap")
        << "<!DOCTYPE r [<!ATTLIST a" + QByteArray(" x CDATA \">\"").repeated(most + 1) + ">]><r><a/></r>" << false;
    // Only tags count: text, character data and comments may hold what looks like attributes, as
    // a member's post may.
    QTest::newRow("text like attributes") << "<r><t>" + QByteArray("x=\"1\" ").repeated(2 * most) + "</t></r>" << true;
    QTest::newRow("character data like a tag")
        << "<r><t><![CDATA[<a" + attributes(2 * most) + ">]]></t></r>" << true;
    QTest::newRow("comment like a tag") << "<r><!-- <a" + attributes(2 * most) + "> --><t/></r>" << true;
    QTest::newRow("list at the cap") << "<r>" + siblings(longest) + "</r>" << true;
    QTest::newRow("list one past it") << "<r>" + siblings(longest + 1) + "</r>" << false;
    QTest::newRow("nested list past it") << "<r><Nodes>" + siblings(longest + 1, "id") + "</Nodes></r>" << false;
    QTest::newRow("200000 posts") << "<r><status>0</status>" + QByteArray("<Nodes><id>1</id><title>t</title></Nodes>").repeated(200000) + "</r>" << false;
    // The cap holds for each list, not for the document: two full lists together hold twice the
    // cap and are still read.
    QTest::newRow("many names, short lists") << "<r>" + siblings(longest, "a") + siblings(longest, "b") + "</r>" << true;
}

void TestXmlMapping::capsReadAsUnreadable()
{
    QFETCH(QByteArray, xml);
    QFETCH(bool, mapped);
    QCOMPARE(XXML2Object::parse(xml).isValid(), mapped);
    QCOMPARE(XXML2Object::parse(QString::fromUtf8(xml)).isValid(), mapped);
    QCOMPARE(XXML2JSONUtil::parse(xml).isValid(), mapped);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below is
// required because a class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(TestXmlMapping)
#include "tst_xmlmapping.moc"
