// The list operations: the two mappings (nothing, one entry, a list) with and without a record
// type and a filter, and the general operations on lists.
#include "orvane/commun/helpers/XArrayUtils.h"
#include "orvane/dms/core/vo/XLikeVo.h"
#include "orvane/dms/core/vo/XNodeVo.h"

#include <QSet>
#include <QTest>

namespace {

QVariantMap entry(const QString &name, const QString &value)
{
    return QVariantMap {{QStringLiteral("name"), name}, {QStringLiteral("value"), value}};
}

// The ids are texts, as the XML mappings deliver them, while the record hands them out as numbers.
// Comparing against doubles therefore also covers that conversion.
QVariantMap like(const QString &userId)
{
    return QVariantMap {{QStringLiteral("user_id"), userId}, {QStringLiteral("node_id"), QStringLiteral("1")}};
}

// Puts the value under Likes, the property the tests ask for, next to a status that must never end
// up in a result.
QVariant itemWith(const QVariant &value)
{
    return QVariantMap {{QStringLiteral("Likes"), value}, {QStringLiteral("status"), QStringLiteral("0")}};
}

// Keeps the order of the list and reads through each pointer unchecked, so it fits only results
// without null records.
QList<double> userIds(const QList<XLikeVoPtr> &likes)
{
    QList<double> ids;
    for (const XLikeVoPtr &l : likes)
        ids.append(l->user_id());
    return ids;
}

// Sets nothing but the title; the id keeps its default of -1, which findIndexArrayOfRecords relies
// on.
XNodeVoPtr titled(const QString &title)
{
    auto node = XNodeVoPtr::create();
    node->setTitle(title);
    return node;
}

} // namespace

class TestArrayUtils : public QObject
{
    Q_OBJECT

private slots:
    void objectArrayToArray_data();
    void objectArrayToArray();
    void filterOnOneEntryOrMany();
    void noProperty_data();
    void noProperty();
    void duplicateArrayIsIndependent();
    void findIndexArray_data();
    void findIndexArray();
    void findIndexArrayOfRecords();
    void removeDuplicateByIdentity();
    void merge();
    void randomizeReachesEveryOrder();
    void exist_data();
    void exist();
};

void TestArrayUtils::objectArrayToArray_data()
{
    QTest::addColumn<QVariant>("item");
    // The number of entries when no record type is given. It is a column of its own beside the
    // expected user ids, so each row states the outcome for both forms of the call.
    QTest::addColumn<int>("plainCount");
    QTest::addColumn<QList<double>>("records");

    QTest::newRow("list") << itemWith(QVariantList {like(QStringLiteral("3")), like(QStringLiteral("4"))}) << 2
                          << QList<double> {3, 4};
    // One entry arrives as a bare map, because the XML mapping makes a list only from the second
    // sibling on. It must come out as a list of one.
    QTest::newRow("one entry") << itemWith(like(QStringLiteral("3"))) << 1 << QList<double> {3};
    // An empty element stands for no entries at all, so the result is empty rather than a list
    // holding one blank record.
    QTest::newRow("one empty entry") << itemWith(QString()) << 0 << QList<double> {};
    // Inside a list an empty entry still stands for a record (with its defaults).
    QTest::newRow("list with an empty entry") << itemWith(QVariantList {like(QStringLiteral("3")), QString()}) << 2
                                              << QList<double> {3, -1};
    QTest::newRow("absent") << QVariant(QVariantMap {{QStringLiteral("status"), QStringLiteral("0")}}) << 0
                            << QList<double> {};
    // The text equals the property name on purpose: an item that is not a map has no properties,
    // whatever it contains.
    QTest::newRow("item is a text") << QVariant(QStringLiteral("Likes")) << 0 << QList<double> {};
    QTest::newRow("no item") << QVariant() << 0 << QList<double> {};
}

void TestArrayUtils::objectArrayToArray()
{
    QFETCH(QVariant, item);
    QFETCH(int, plainCount);
    QFETCH(QList<double>, records);

    const QVariantList plain = XArrayUtils::objectArrayToArray(item, QStringLiteral("Likes"));
    QCOMPARE(plain.size(), plainCount);
    QCOMPARE(userIds(XArrayUtils::objectArrayToArray<XLikeVo>(item, QStringLiteral("Likes"))), records);
}

void TestArrayUtils::filterOnOneEntryOrMany()
{
    // The null test comes first because a filter may be handed a null record, as the single empty
    // entry below shows. Reading user_id without it would dereference null.
    const auto notThree = [](const XLikeVoPtr &l) { return !l || l->user_id() != 3; };
    const QVariant many = itemWith(QVariantList {like(QStringLiteral("3")), like(QStringLiteral("4")), like(QStringLiteral("3"))});
    // Of the users 3, 4 and 3 just the 4 remains. The next check sends a single 3, which must pass
    // through the filter as well and leave nothing.
    QCOMPARE(userIds(XArrayUtils::objectArrayToArray<XLikeVo>(many, QStringLiteral("Likes"), notThree)), QList<double> {4});
    QVERIFY(XArrayUtils::objectArrayToArray<XLikeVo>(itemWith(like(QStringLiteral("3"))), QStringLiteral("Likes"), notThree)
                .isEmpty());

    // A single empty entry is "no record": the filter sees it, and even accepted it is not listed.
    int calls = 0;
    bool sawNull = false;
    // Accepts whatever it gets, so an empty result cannot be the filter's doing. It notes the
    // number of calls and whether the last record was null.
    const auto acceptAll = [&](const XLikeVoPtr &l) {
        ++calls;
        sawNull = !l;
        return true;
    };
    QVERIFY(XArrayUtils::objectArrayToArray<XLikeVo>(itemWith(QString()), QStringLiteral("Likes"), acceptAll).isEmpty());
    QCOMPARE(calls, 1);
    QVERIFY(sawNull);

    // Untyped: the filter sees the entries as they stand.
    const auto plainFilter = [](const QVariant &v) { return v.toMap().value(QStringLiteral("user_id")) == QStringLiteral("4"); };
    const QVariantList kept = XArrayUtils::objectArrayToArray(many, QStringLiteral("Likes"), plainFilter);
    QCOMPARE(kept, QVariantList {like(QStringLiteral("4"))});
    QVERIFY(XArrayUtils::objectArrayToArray(itemWith(like(QStringLiteral("3"))), QStringLiteral("Likes"), plainFilter).isEmpty());
}

// Here the value is converted directly instead of being looked up under a property of an item.
void TestArrayUtils::noProperty_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QList<double>>("records");

    QTest::newRow("nothing") << QVariant() << QList<double> {};
    QTest::newRow("empty text") << QVariant(QString()) << QList<double> {};
    QTest::newRow("one entry") << QVariant(like(QStringLiteral("8"))) << QList<double> {8};
    QTest::newRow("list") << QVariant(QVariantList {like(QStringLiteral("8")), like(QStringLiteral("2"))})
                          << QList<double> {8, 2};
    // A QVariant can be valid and still hold a null record pointer. That counts as nothing, not as
    // a list with one null in it.
    QTest::newRow("no record") << QVariant::fromValue(XLikeVoPtr()) << QList<double> {};
}

void TestArrayUtils::noProperty()
{
    QFETCH(QVariant, value);
    QFETCH(QList<double>, records);

    QCOMPARE(userIds(XArrayUtils::objectArrayToArrayNoProperty<XLikeVo>(value)), records);
    // Counts can be compared just for maps and lists. Other values must give an empty plain list
    // if isPresent reports them as absent; for the null record pointer nothing is checked here
    // unless it does.
    if (value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantList)
        QCOMPARE(XArrayUtils::objectArrayToArrayNoProperty(value).size(), records.size());
    else if (!XVoReader::isPresent(value))
        QVERIFY(XArrayUtils::objectArrayToArrayNoProperty(value).isEmpty());
}

void TestArrayUtils::duplicateArrayIsIndependent()
{
    QVariantList original {QStringLiteral("a"), QStringLiteral("b")};
    QVariantList copy = XArrayUtils::duplicateArray(original);
    QCOMPARE(copy, original);
    // Appending and overwriting test two kinds of change: neither the length nor an entry of the
    // original may follow the copy.
    copy.append(QStringLiteral("c"));
    copy[0] = QStringLiteral("z");
    QCOMPARE(original, (QVariantList {QStringLiteral("a"), QStringLiteral("b")}));

    const QList<XNodeVoPtr> nodes {titled(QStringLiteral("x")), titled(QStringLiteral("y"))};
    // These pointers compare by the record they point to, not by its content. Equality here thus
    // proves that no record was cloned: a new record with title x would not be equal.
    const QList<XNodeVoPtr> nodesCopy = XArrayUtils::duplicateArray(nodes);
    // Same records, shared: the list is new, the entries are the same ones.
    QCOMPARE(nodesCopy, nodes);
}

void TestArrayUtils::findIndexArray_data()
{
    QTest::addColumn<QVariantList>("list");
    QTest::addColumn<QString>("value");
    QTest::addColumn<qsizetype>("expected");

    // The positions matter for the rows below: 0 Fraise, 1 empty text, 2 invalid value, 3 the text
    // menthe, 4 FRAISE, 5 vanille.
    const QVariantList mixed {entry(QStringLiteral("Fraise"), QStringLiteral("1")), QString(), QVariant(),
                              QStringLiteral("menthe"), entry(QStringLiteral("FRAISE"), QStringLiteral("2")),
                              entry(QStringLiteral("vanille"), QStringLiteral("3"))};
    // Positions 0 and 4 both match when case is ignored, and the last match wins, hence 4.
    QTest::newRow("last of two maps, any case") << mixed << "fraise" << qsizetype(4);
    QTest::newRow("map, value in capitals") << mixed << "VANILLE" << qsizetype(5);
    QTest::newRow("text entry, exact") << mixed << "menthe" << qsizetype(3);
    // Case is ignored for the property of a map, but a bare text entry must match exactly, so
    // Menthe does not find menthe.
    QTest::newRow("text entry compares case") << mixed << "Menthe" << qsizetype(-1);
    QTest::newRow("none") << mixed << "cerise" << qsizetype(-1);
    // Searching for an empty text finds nothing, even though the first entry is equal to it: empty
    // entries are passed over before any comparison.
    QTest::newRow("empty entries are skipped") << QVariantList {QString(), QVariant()} << "" << qsizetype(-1);
    QTest::newRow("empty list") << QVariantList {} << "fraise" << qsizetype(-1);
}

void TestArrayUtils::findIndexArray()
{
    QFETCH(QVariantList, list);
    QFETCH(QString, value);
    QFETCH(qsizetype, expected);

    QCOMPARE(XArrayUtils::findIndexArray(list, QStringLiteral("name"), value), expected);
}

void TestArrayUtils::findIndexArrayOfRecords()
{
    const QList<XNodeVoPtr> nodes {titled(QStringLiteral("Fraise")), XNodeVoPtr(), titled(QStringLiteral("fraise")),
                                   titled(QStringLiteral("Menthe"))};
    // Titles at 0 and 2 match regardless of case and the later one is returned. The null record at
    // 1 is stepped over but still counts as a position.
    QCOMPARE(XArrayUtils::findIndexArray(nodes, &XNodeVo::title, QStringLiteral("FRAISE")), 2);
    QCOMPARE(XArrayUtils::findIndexArray(nodes, &XNodeVo::title, QStringLiteral("cerise")), -1);
    // Any callable that takes a record can stand in for the getter. It receives a reference, so
    // null entries have to be skipped before it is called.
    const auto idText = [](const XNodeVo &n) { return QString::number(n.id()); };
    // The records at 0, 2 and 3 all have the default id -1, and the last of them is reported.
    QCOMPARE(XArrayUtils::findIndexArray(nodes, idText, QStringLiteral("-1")), 3);
}

void TestArrayUtils::removeDuplicateByIdentity()
{
    const XNodeVoPtr a = titled(QStringLiteral("a"));
    const XNodeVoPtr b = titled(QStringLiteral("b"));
    const XNodeVoPtr twinOfA = titled(QStringLiteral("a"));
    // The first occurrence of each pointer stays in place and later ones go: a, b, a, twinOfA, b,
    // null, null becomes a, b, twinOfA, null. Two nulls count as the same entry.
    QList<XNodeVoPtr> nodes {a, b, a, twinOfA, b, XNodeVoPtr(), XNodeVoPtr()};
    QList<XNodeVoPtr> &result = XArrayUtils::removeDuplicate(nodes);
    // Comparing addresses proves that the list is changed in place and handed back, not copied.
    QCOMPARE(&result, &nodes);
    // An equal but distinct record is not a duplicate.
    QCOMPARE(nodes, (QList<XNodeVoPtr> {a, b, twinOfA, XNodeVoPtr()}));

    // In a mixed list texts are duplicates by value and records by identity. The second x and the
    // second a are removed, leaving x, y, a and twinOfA.
    QVariantList plain {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("x"), QVariant::fromValue(a),
                        QVariant::fromValue(twinOfA), QVariant::fromValue(a)};
    XArrayUtils::removeDuplicate(plain);
    QCOMPARE(plain.size(), 4);
    QCOMPARE(plain.at(2).value<XNodeVoPtr>(), a);
    QCOMPARE(plain.at(3).value<XNodeVoPtr>(), twinOfA);
}

void TestArrayUtils::merge()
{
    const QVariantList first {QStringLiteral("a"), QStringLiteral("b")};
    // Lists are opened by one level, also when wrapped in a QVariant, and other values are added
    // as single entries. That gives 2 + 1 + 0 + 2 + 1 = 6 entries: the empty list adds none, the
    // map stays whole and repeats are kept.
    const QVariantList merged = XArrayUtils::merge(first, QStringLiteral("c"), QVariantList {}, QVariant(first),
                                                   QVariantMap {{QStringLiteral("k"), QStringLiteral("v")}});
    QCOMPARE(merged, (QVariantList {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a"),
                                    QStringLiteral("b"), QVariantMap {{QStringLiteral("k"), QStringLiteral("v")}}}));
    QVERIFY(XArrayUtils::merge().isEmpty());

    const XNodeVoPtr a = titled(QStringLiteral("a"));
    const XNodeVoPtr b = titled(QStringLiteral("b"));
    // The entry type is written out because nested braces give the compiler nothing to deduce it
    // from.
    QCOMPARE(XArrayUtils::merge<XNodeVoPtr>({{a}, {}, {b, a}}), (QList<XNodeVoPtr> {a, b, a}));
}

void TestArrayUtils::randomizeReachesEveryOrder()
{
    const QVariantList original {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    QSet<QString> orders;
    // Three entries have 3 * 2 * 1 = 6 orders. The loop stops as soon as all were seen, so the 600
    // rounds are a limit that is rarely approached.
    for (int i = 0; i < 600 && orders.size() < 6; ++i) {
        // Each round starts from the same order. Shuffling the previous result instead would let a
        // routine that merely rotates the list appear to reach more orders than it does.
        QVariantList list = original;
        QVariantList &same = XArrayUtils::randomize(list);
        QCOMPARE(&same, &list);
        QStringList order;
        for (const QVariant &v : list)
            order.append(v.toString());
        // Sorting undoes the shuffle, so this check fails if an entry was lost or doubled.
        QStringList sorted = order;
        sorted.sort();
        QCOMPARE(sorted, (QStringList {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
        // Joining without a separator is unambiguous because each entry is one letter.
        orders.insert(order.join(QString()));
    }
    // 600 draws miss one of six orders with a chance of about 1e-47.
    QCOMPARE(orders.size(), 6);
}

void TestArrayUtils::exist_data()
{
    QTest::addColumn<QVariant>("list");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("expected");

    const QVariant texts = QVariantList {QStringLiteral("12"), QStringLiteral("fraise")};
    QTest::newRow("text equals text") << texts << QVariant(QStringLiteral("fraise")) << true;
    QTest::newRow("text compares case") << texts << QVariant(QStringLiteral("Fraise")) << false;
    // The number is compared by its text, and 12.0 reads as "12", not "12.0". The row with 3
    // checks the same in the other direction.
    QTest::newRow("number equals its text") << texts << QVariant(12.0) << true;
    QTest::newRow("other number") << texts << QVariant(13) << false;
    QTest::newRow("text equals number entry") << QVariant(QVariantList {12.0, 3}) << QVariant(QStringLiteral("3")) << true;
    // Comparing as numbers would read the empty text as 0 and report a match, which must not
    // happen.
    QTest::newRow("empty text is not 0") << QVariant(QVariantList {0.0}) << QVariant(QString()) << false;
    QTest::newRow("no list") << QVariant() << QVariant(QStringLiteral("12")) << false;
    // A text is not treated as a list of one here, unlike a single map in objectArrayToArray, so
    // even the identical text is not found.
    QTest::newRow("a text is no list") << QVariant(QStringLiteral("12")) << QVariant(QStringLiteral("12")) << false;
}

void TestArrayUtils::exist()
{
    QFETCH(QVariant, list);
    QFETCH(QVariant, value);
    QFETCH(bool, expected);

    QCOMPARE(XArrayUtils::exist(list, value), expected);
    // Rows that hold a real list also go through the overload taking a QVariantList, and both must
    // agree.
    if (list.typeId() == QMetaType::QVariantList)
        QCOMPARE(XArrayUtils::exist(list.toList(), value), expected);
}

QTEST_GUILESS_MAIN(TestArrayUtils)
#include "tst_arrayutils.moc"
