// Records built from service answers: defaults, number reading, the nested shapes, the other
// party of a friendship, the parent chain and the media-file URL of a node's picture.
#include "orvane/Orvane.h"
#include "orvane/commun/helpers/XArrayUtils.h"
#include "orvane/commun/helpers/XXML2Object.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsUser.h"
#include "orvane/dms/core/vo/XContextVo.h"
#include "orvane/dms/core/vo/XFriendVo.h"
#include "orvane/dms/core/vo/XInitVo.h"
#include "orvane/dms/core/vo/XLikeVo.h"
#include "orvane/dms/core/vo/XNodeFileVo.h"
#include "orvane/dms/core/vo/XNodeMetaVo.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "orvane/dms/core/vo/XResultVo.h"
#include "orvane/dms/core/vo/XStatVo.h"
#include "orvane/dms/core/vo/XTimelineVo.h"
#include "orvane/dms/core/vo/XUserMetaVo.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "orvane/dms/core/vo/XVoReader.h"

#include <QTest>

#include <cmath>
#include <limits>

namespace {

// Comparing anything with NaN by == gives false, so a row that expects it has to be checked
// through sameNumber or std::isnan.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// An answer as the transport hands it over.
QVariant answer(const char *xml)
{
    // Input that is not well-formed XML takes the same way through the parser. The "null answer"
    // row of resultStatus relies on that, with a status tag that is never closed.
    return XXML2Object::parse(QByteArray(xml));
}

// NaN is a value of its own here: "is not a number" is what the row expects.
bool sameNumber(double actual, double expected)
{
    // The comparison is exact, with no tolerance. If a number is expected and the read gave NaN,
    // == is false and the check fails as it should.
    return std::isnan(expected) ? std::isnan(actual) : actual == expected;
}

// The signed-in member's id is kept state of the user service; only sign-in sets it.
struct SignedIn : XDmsUser
{
    // Naming the member through SignedIn satisfies the access check for derived classes, while the
    // resulting pointer still has the type of a member of XDmsUser. So it can be applied to the
    // real service object, which is not a SignedIn, without a cast.
    static void setId(XDmsUser *user, double id) { user->*(&SignedIn::_id) = id; }
};

// The order of the list is kept, so a comparison with the result checks the order of the records
// as well as which ones are there.
QList<double> ids(const QList<XNodeVoPtr> &nodes)
{
    QList<double> result;
    for (const XNodeVoPtr &node : nodes)
        result.append(node->id());
    return result;
}

} // namespace

// Qt Test runs each private slot as a test, apart from the special ones. A slot ending in _data
// fills the table for the test of the same name, which then runs once per row, with init() before
// and cleanup() after every run.
class TestRecords : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Has to come before the next line, which already works on the dms() service. The host set
        // there is a default that thumbUrl and userAvatar replace with their own.
        Orvane::init(nullptr);
        Orvane::dms()->setHost(QStringLiteral("http://service.test/base/"));
    }
    void cleanup() { Orvane::reset(); }

    void numberChild_data();
    void numberChild();
    void resultStatus_data();
    void resultStatus();
    void defaultsWithoutItem_data();
    void defaultsWithoutItem();
    void nodesList_data();
    void nodesList();
    void thumbUrl_data();
    void thumbUrl();
    void alwaysNestedRecords();
    void parentChainEndsBelowLastParent();
    void nodeFieldsAndLikes();
    void findMetaByNameTakesFirst();
    void timelineOptionalRecords_data();
    void timelineOptionalRecords();
    void friendOtherParty_data();
    void friendOtherParty();
    void userShapes_data();
    void userShapes();
    void userAvatar();
    void statFromContextEntry();
    void contextNodes_data();
    void contextNodes();
    void likesNoPropertyCopies();
    void nodeMetaFillChains();
    void recordsTravelInVariants();
    void fieldsFindWhatLookupsFind();
    void deepNestingNeedsNoDeepStack_data();
    void deepNestingNeedsNoDeepStack();
};

// Three cases must stay apart: an absent child reads NaN, a child that is empty or blank reads 0,
// and text that is not wholly a number reads NaN.
void TestRecords::numberChild_data()
{
    QTest::addColumn<QVariant>("item");
    QTest::addColumn<double>("expected");

    // Builds the map form of a record with one child, so a row can hold values without going
    // through the parser. The two XML rows at the end check that parsed answers behave the same.
    const auto withId = [](const QVariant &value) { return QVariant(QVariantMap {{QStringLiteral("id"), value}}); };
    QTest::newRow("digits") << withId(QStringLiteral("12")) << 12.0;
    QTest::newRow("blanks around") << withId(QStringLiteral("  -3.5 \n")) << -3.5;
    QTest::newRow("minus one") << withId(QStringLiteral("-1")) << -1.0;
    QTest::newRow("plus sign, leading zeros") << withId(QStringLiteral(" +007")) << 7.0;
    // 12345678901234567890 is above the signed 64-bit maximum of 9223372036854775807, so reading
    // digits into such an integer would overflow. The result has to be the same nearest double
    // that the compiler gives for the literal.
    QTest::newRow("twenty digits") << withId(QStringLiteral("12345678901234567890")) << 12345678901234567890.0;
    QTest::newRow("exponent") << withId(QStringLiteral("1e3")) << 1000.0;
    QTest::newRow("sign alone") << withId(QStringLiteral("-")) << NaN;
    // A sign counts only in front of the digits. The text must not be read as 1 with the rest
    // dropped.
    QTest::newRow("sign inside") << withId(QStringLiteral("1-2")) << NaN;
    QTest::newRow("empty child reads 0") << withId(QString()) << 0.0;
    QTest::newRow("blank child reads 0") << withId(QStringLiteral("   ")) << 0.0;
    QTest::newRow("absent child") << QVariant(QVariantMap {{QStringLiteral("title"), QStringLiteral("t")}}) << NaN;
    QTest::newRow("not a number") << withId(QStringLiteral("abc")) << NaN;
    QTest::newRow("trailing garbage") << withId(QStringLiteral("12px")) << NaN;
    QTest::newRow("infinity is no number") << withId(QStringLiteral("inf")) << NaN;
    // A child that occurs more than once is a list. Neither the first nor the last entry is
    // picked: the read is NaN.
    QTest::newRow("repeated child") << withId(QVariantList {QStringLiteral("1"), QStringLiteral("2")}) << NaN;
    // An element that has both text and attributes is a map with its text under _content, next to
    // the attributes. The number must be taken from there, giving 7 and not the 1 of attribute k.
    QTest::newRow("leaf with attributes")
        << withId(QVariantMap {{QStringLiteral("_content"), QStringLiteral("7")}, {QStringLiteral("k"), QStringLiteral("1")}})
        << 7.0;
    // An empty element is present in the parsed answer and reads 0, while in the next row the
    // element is missing and reads NaN. A parser that dropped empty elements would make the two
    // alike.
    QTest::newRow("from XML, empty element") << answer("<r><id/><title>t</title></r>") << 0.0;
    QTest::newRow("from XML, no element") << answer("<r><title>t</title></r>") << NaN;
}

void TestRecords::numberChild()
{
    QFETCH(QVariant, item);
    QFETCH(double, expected);

    const double read = XVoReader::number(item, QStringLiteral("id"));
    QVERIFY2(sameNumber(read, expected), qPrintable(QString::number(read)));
    // Every record reads its numbers the same way.
    QVERIFY(sameNumber(XNodeVo(item).id(), expected));
    // The row's value is moved under user_id, so the same table drives a second record type. In
    // the "absent child" row the key user_id does exist, holding whatever child() returned for the
    // missing id, and that must still read as NaN.
    QVERIFY(sameNumber(XLikeVo(QVariantMap {{QStringLiteral("user_id"), XVoReader::child(item, QStringLiteral("id"))}})
                           .user_id(),
                       expected));
    if (std::isnan(expected)) {
        // Not-a-number must not pass for "none".
        QVERIFY(XNodeVo(item).id() != -1);
        // The same question asked with == instead of !=, so that both ways of testing for "none"
        // are covered.
        QVERIFY(!(XNodeVo(item).id() == -1));
    }
}

// Status has its own rule for a missing value: it reads -1, where a missing child of a record
// reads NaN. Empty and non-numeric text follow the common rule and give 0 and NaN.
void TestRecords::resultStatus_data()
{
    QTest::addColumn<QVariant>("reply");
    QTest::addColumn<double>("expected");

    // The status tag is not closed, so the text is not valid XML and the answer as a whole is
    // lost. The 0 inside it must not come through as a status.
    QTest::newRow("null answer") << answer("<r><status>0</r>") << -1.0;
    QTest::newRow("empty text") << QVariant(QString()) << -1.0;
    QTest::newRow("no status") << answer("<r><id>3</id></r>") << -1.0;
    QTest::newRow("status 0") << answer("<r><status>0</status></r>") << 0.0;
    QTest::newRow("empty status reads 0") << answer("<r><status/><id>1</id></r>") << 0.0;
    QTest::newRow("non-numeric status") << answer("<r><status>ok</status></r>") << NaN;
    QTest::newRow("status 100 as element") << answer("<r><status>100</status></r>") << 100.0;
    // Attributes of the root count like child elements, so status="100" and <status>100</status>
    // give the same result.
    QTest::newRow("status 100 as attribute") << answer("<r status=\"100\"><id>1</id></r>") << 100.0;
    QTest::newRow("status 1000 with blanks") << answer("<r><status> 1000 </status></r>") << 1000.0;
}

void TestRecords::resultStatus()
{
    QFETCH(QVariant, reply);
    QFETCH(double, expected);

    const XResultVo result(reply);
    QVERIFY2(sameNumber(result.status(), expected), qPrintable(QString::number(result.status())));
    if (std::isnan(expected)) {
        // A status that is not a number equals none of the codes.
        QVERIFY(result.status() != XResultVo::STATUS_OK);
        QVERIFY(result.status() != XResultVo::STATUS_DISCONNECTED);
        // -1 stands for "no status came", so a status that came but could not be read must be
        // distinguishable from it.
        QVERIFY(result.status() != -1);
    }
}

// An invalid variant and an empty string both count as having no item at all. Records then keep
// their initial values, which differ from those of an item that lacks a field: a node's id is -1
// here, but NaN when a node item has no id child.
void TestRecords::defaultsWithoutItem_data()
{
    QTest::addColumn<QVariant>("item");
    QTest::newRow("no item") << QVariant();
    QTest::newRow("empty text") << QVariant(QString());
}

void TestRecords::defaultsWithoutItem()
{
    QFETCH(QVariant, item);

    const XNodeVo node(item);
    QCOMPARE(node.id(), -1.0);
    // The context id starts at 0, unlike the node's other ids, which start at -1. XStatVo does the
    // same below.
    QCOMPARE(node.contextId(), 0.0);
    QCOMPARE(node.user_id(), -1.0);
    QCOMPARE(node.parent_id(), -1.0);
    QCOMPARE(node.receiver_id(), -1.0);
    // Unknown, not any scope: an edit must not take it for public.
    QVERIFY(std::isnan(node.scope()));
    QVERIFY(node.title().isEmpty() && node.thumb().isEmpty() && node.nicename().isEmpty());
    // Without an item no nested record is made, so these pointers are null. That is what ends the
    // parent chain, since a parent the service did not send is itself built without an item.
    QVERIFY(!node.context() && !node.parent() && !node.user() && !node.receiver());
    QVERIFY(node.comments().isEmpty() && node.metas().isEmpty() && node.like().isEmpty());

    const XUserVo user(item);
    QCOMPARE(user.id(), -1.0);
    QCOMPARE(user.status(), -1.0);
    // Counters and sizes start at 0, not at the -1 used for ids, so they can be shown or added up
    // without a check.
    QCOMPARE(user.countNodes(), 0.0);
    QVERIFY(user.userMetas().isEmpty() && user.nicename().isEmpty());

    const XUserMetaVo userMeta(item);
    QCOMPARE(userMeta.id(), -1.0);
    QCOMPARE(userMeta.meta_file_size(), 0.0);

    const XFriendVo friendship(item);
    QCOMPARE(friendship.id(), -1.0);
    QCOMPARE(friendship.status(), -1.0);
    QCOMPARE(friendship.user1_id(), -1.0);
    QCOMPARE(friendship.user2_id(), -1.0);
    // With neither side of the friendship known there is no other party, and the names taken from
    // it stay empty.
    QVERIFY(!friendship.user() && friendship.nicename().isEmpty());

    const XStatVo stat(item);
    QCOMPARE(stat.id(), -1.0);
    QCOMPARE(stat.contextId(), 0.0);
    QCOMPARE(stat.count(), 0.0);
    QVERIFY(!stat.context());

    const XTimelineVo timeline(item);
    QCOMPARE(timeline.id(), -1.0);
    QCOMPARE(timeline.friend_id(), -1.0);
    QVERIFY(!timeline.user() && !timeline.friendUser() && !timeline.node());

    const XNodeMetaVo nodeMeta(item);
    QCOMPARE(nodeMeta.id(), -1.0);
    QCOMPARE(nodeMeta.node_id(), -1.0);

    const XLikeVo like(item);
    QCOMPARE(like.user_id(), -1.0);
    QCOMPARE(like.node_id(), -1.0);

    const XContextVo context(item);
    QCOMPARE(context.id(), -1.0);
    QVERIFY(context.alias().isEmpty() && context.nodes().isEmpty());

    // XInitVo is built with no argument here, so this checks the status it holds before any answer
    // has been read.
    QCOMPARE(XInitVo().status(), -1.0);
    QCOMPARE(XResultVo(item).status(), -1.0);
}

void TestRecords::nodesList_data()
{
    QTest::addColumn<QVariant>("reply");
    QTest::addColumn<QList<double>>("expected");

    // An element that occurs once is not a list in the parsed answer, yet the caller must get a
    // list with one record, just as it gets two records in the next row.
    QTest::newRow("one") << answer("<r><status>0</status><Nodes><id>4</id></Nodes></r>") << QList<double> {4};
    // The two elements are separated by another one and their ids run downwards. Both must be
    // collected, as 9 then 2, without being sorted.
    QTest::newRow("two in document order")
        << answer("<r><Nodes><id>9</id></Nodes><status>0</status><Nodes><id>2</id></Nodes></r>") << QList<double> {9, 2};
    // An empty element must give no record at all, rather than one record filled with defaults.
    QTest::newRow("empty element") << answer("<r><status>0</status><Nodes/></r>") << QList<double> {};
    QTest::newRow("absent") << answer("<r><status>0</status></r>") << QList<double> {};
    QTest::newRow("null answer") << QVariant() << QList<double> {};
}

void TestRecords::nodesList()
{
    QFETCH(QVariant, reply);
    QFETCH(QList<double>, expected);

    // A missing answer gives an empty list, so callers can loop over the result without checking
    // the reply first.
    const QList<XNodeVoPtr> nodes = XArrayUtils::objectArrayToArray<XNodeVo>(reply, QStringLiteral("Nodes"));
    QCOMPARE(ids(nodes), expected);
    for (const XNodeVoPtr &node : nodes)
        QVERIFY(node);
}

void TestRecords::thumbUrl_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QVariant>("item");
    QTest::addColumn<QString>("expected");

    const QVariant withThumb = answer("<n><id>1</id><thumb>p 1.jpg</thumb></n>");
    // The host may end in a slash or not: both this row and the next must give exactly one slash
    // before img/dms/. The blank in the file name stays as it is and is not percent-encoded.
    QTest::newRow("host with slash") << "http://service.test/base/" << withThumb
                                     << "http://service.test/base/img/dms/p 1.jpg";
    QTest::newRow("host without slash") << "http://service.test/base" << withThumb
                                        << "http://service.test/base/img/dms/p 1.jpg";
    QTest::newRow("empty thumb") << "http://service.test/" << answer("<n><id>1</id><thumb/></n>") << QString();
    QTest::newRow("no thumb") << "http://service.test/" << answer("<n><id>1</id></n>") << QString();
}

void TestRecords::thumbUrl()
{
    QFETCH(QString, host);
    QFETCH(QVariant, item);
    QFETCH(QString, expected);

    // Replaces the host from init() before the record exists, so the test holds whether the URL is
    // put together in the constructor or when thumb() is called.
    Orvane::dms()->setHost(host);
    const XNodeVo node(item);
    QCOMPARE(node.thumb(), expected);
    // The parent that the service did not send has no picture either.
    QVERIFY(node.parent());
    QCOMPARE(node.parent()->thumb(), QString());
}

void TestRecords::alwaysNestedRecords()
{
    const XNodeVo node(answer("<n><id>5</id><title>Fraise</title></n>"));
    QVERIFY(node.context());
    QCOMPARE(node.context()->id(), -1.0);
    QVERIFY(node.user());
    QCOMPARE(node.user()->id(), -1.0);
    QVERIFY(node.receiver());
    QCOMPARE(node.receiver()->id(), -1.0);
    QVERIFY(node.parent());
    QCOMPARE(node.parent()->id(), -1.0);
    // Without `user` there is no author name to copy.
    QCOMPARE(node.nicename(), QString());
}

// Follows the chain 1, 2, 3, then a record with id -1, then null. Code that walks up the parents
// therefore has to stop at the id -1 as well as at a null pointer.
void TestRecords::parentChainEndsBelowLastParent()
{
    const XNodeVo node(answer("<n><id>1</id><parent_id>2</parent_id>"
                              "<parent><id>2</id><parent><id>3</id></parent></parent></n>"));
    // This comes from the node's own parent_id element, not from the nested parent record. The two
    // agree here, but an answer may carry one without the other.
    QCOMPARE(node.parent_id(), 2.0);
    const XNodeVoPtr second = node.parent();
    QVERIFY(second);
    QCOMPARE(second->id(), 2.0);
    const XNodeVoPtr third = second->parent();
    QVERIFY(third);
    QCOMPARE(third->id(), 3.0);
    const XNodeVoPtr below = third->parent();
    QVERIFY(below);
    QCOMPARE(below->id(), -1.0);
    QVERIFY(!below->parent());
    QVERIFY(!below->user() && !below->context());
}

void TestRecords::nodeFieldsAndLikes()
{
    // Some element names differ from the getters that return them: context_id is read by
    // contextId(), postmeta by metas() and likes by like().
    const XNodeVo node(answer("<n><id>7</id><created>2014-03-01 10:00:00</created><title>Menthe</title>"
                              "<content>3 gouttes</content><context_id>2</context_id><category>c</category>"
                              "<user_id>11</user_id><receiver_id>12</receiver_id><scope>2</scope>"
                              "<context><id>2</id><alias>RECEIPTS</alias><title>Recettes</title></context>"
                              "<user><id>11</id><nicename>Alice</nicename></user>"
                              "<receiver><id>12</id><nicename>Bob</nicename></receiver>"
                              "<postmeta><meta_name>A</meta_name></postmeta>"
                              "<comments><id>70</id><content>top</content></comments>"
                              "<comments><id>71</id></comments>"
                              "<likes><user_id>11</user_id><node_id>7</node_id></likes>"
                              "<likes><user_id>12</user_id><node_id>7</node_id></likes></n>"));
    QCOMPARE(node.id(), 7.0);
    QCOMPARE(node.created(), QStringLiteral("2014-03-01 10:00:00"));
    QCOMPARE(node.title(), QStringLiteral("Menthe"));
    QCOMPARE(node.content(), QStringLiteral("3 gouttes"));
    QCOMPARE(node.contextId(), 2.0);
    QCOMPARE(node.category(), QStringLiteral("c"));
    QCOMPARE(node.user_id(), 11.0);
    QCOMPARE(node.receiver_id(), 12.0);
    QCOMPARE(node.scope(), 2.0);
    QCOMPARE(node.context()->alias(), QStringLiteral("RECEIPTS"));
    // The node's nicename is copied from its user, the author. The receiver has a different name
    // here, so a mix-up of the two would show.
    QCOMPARE(node.nicename(), QStringLiteral("Alice"));
    QCOMPARE(node.user()->nicename(), QStringLiteral("Alice"));
    QCOMPARE(node.receiver()->nicename(), QStringLiteral("Bob"));
    // There is a single postmeta element, which must still come out as a list of one.
    QCOMPARE(node.metas().size(), 1);
    // Comments are nodes themselves, so they are read by the same rules, and they keep the order
    // of the answer.
    QCOMPARE(ids(node.comments()), (QList<double> {70, 71}));
    QCOMPARE(node.comments().first()->content(), QStringLiteral("top"));
    QCOMPARE(node.like().size(), 2);
    QCOMPARE(node.like().at(1)->user_id(), 12.0);

    // An empty `likes` element means no likes.
    QVERIFY(XNodeVo(answer("<n><id>1</id><likes/></n>")).like().isEmpty());
}

void TestRecords::findMetaByNameTakesFirst()
{
    const XNodeVo node(answer("<n><id>1</id>"
                              "<postmeta><id>1</id><meta_name>ARÔME</meta_name><meta_value>fraise</meta_value></postmeta>"
                              "<postmeta><id>2</id><meta_name>BASE</meta_name><meta_value>50/50</meta_value></postmeta>"
                              "<postmeta><id>3</id><meta_name>ARÔME</meta_name><meta_value>menthe</meta_value></postmeta>"
                              "</n>"));
    QCOMPARE(node.metas().size(), 3);
    const XNodeMetaVoPtr first = node.findMetaByName(QStringLiteral("ARÔME"));
    QVERIFY(first);
    QCOMPARE(first->meta_value(), QStringLiteral("fraise"));
    // Compares the shared pointers, so the result must be the very record held in the list. A
    // change made through it is then seen by the node too.
    QCOMPARE(first, node.metas().first());
    QCOMPARE(node.findMetaByName(QStringLiteral("BASE"))->id(), 2.0);
    // The match is case-sensitive, for accented letters too: "arôme" does not find "ARÔME". A name
    // that is not found gives a null pointer, which callers have to check before use.
    QVERIFY(!node.findMetaByName(QStringLiteral("arôme")));
    QVERIFY(!node.findMetaByName(QStringLiteral("AVATAR")));
}

void TestRecords::timelineOptionalRecords_data()
{
    QTest::addColumn<QVariant>("item");
    QTest::addColumn<bool>("hasNode");
    QTest::addColumn<bool>("hasFriend");

    QTest::newRow("neither") << answer("<t><id>3</id><action>_FRIEND_ADD</action></t>") << false << false;
    QTest::newRow("empty elements") << answer("<t><id>3</id><node/><friend/></t>") << false << false;
    QTest::newRow("node only") << answer("<t><id>3</id><node><id>40</id></node></t>") << true << false;
    QTest::newRow("friend only") << answer("<t><id>3</id><friend><id>8</id></friend></t>") << false << true;
}

void TestRecords::timelineOptionalRecords()
{
    QFETCH(QVariant, item);
    QFETCH(bool, hasNode);
    QFETCH(bool, hasFriend);

    const XTimelineVo timeline(item);
    QCOMPARE(timeline.id(), 3.0);
    QCOMPARE(bool(timeline.node()), hasNode);
    QCOMPARE(bool(timeline.friendUser()), hasFriend);
    if (hasNode)
        QCOMPARE(timeline.node()->id(), 40.0);
    if (hasFriend)
        QCOMPARE(timeline.friendUser()->id(), 8.0);
    // The member an entry is about always exists.
    QVERIFY(timeline.user());
}

void TestRecords::friendOtherParty_data()
{
    QTest::addColumn<double>("me");
    QTest::addColumn<QVariant>("item");
    QTest::addColumn<double>("expectedUser");
    QTest::addColumn<QString>("expectedNicename");

    // Holds both sides with different ids and names, so the row shows which side was picked. With
    // 5 signed in, user1 is me and the other party is user2, id 7, "Lui"; with 7 signed in it is
    // id 5, "Moi".
    const QVariant between5And7 = answer("<f><id>30</id><status>0</status><user1_id>5</user1_id><user2_id>7</user2_id>"
                                         "<created>2014-01-02</created>"
                                         "<user1><id>5</id><username>moi</username><nicename>Moi</nicename></user1>"
                                         "<user2><id>7</id><username>lui</username><nicename>Lui</nicename></user2></f>");
    QTest::newRow("user1 is me") << 5.0 << between5And7 << 7.0 << "Lui";
    QTest::newRow("user2 is me") << 7.0 << between5And7 << 5.0 << "Moi";
    // When neither side matches the signed-in member, user2 is taken. The next row shows the same
    // for -1, the id when nobody is signed in.
    QTest::newRow("neither is me") << 9.0 << between5And7 << 7.0 << "Lui";
    QTest::newRow("not signed in") << -1.0 << between5And7 << 7.0 << "Lui";
    // The only side sent is the signed-in member. It must not be shown as its own friend, so there
    // is no other party; NaN in the table marks that case.
    QTest::newRow("only user1, mine") << 5.0 << answer("<f><id>30</id><user1><id>5</id><nicename>Moi</nicename></user1></f>")
                                      << NaN << QString();
}

void TestRecords::friendOtherParty()
{
    QFETCH(double, me);
    QFETCH(QVariant, item);
    QFETCH(double, expectedUser);
    QFETCH(QString, expectedNicename);

    // Must happen before the record is built. The answer does not say which side is the signed-in
    // member, so the record can only tell by this id.
    SignedIn::setId(Orvane::dms()->user(), me);
    const XFriendVo friendship(item);
    QCOMPARE(friendship.id(), 30.0);
    if (std::isnan(expectedUser)) {
        QVERIFY(!friendship.user());
    } else {
        QVERIFY(friendship.user());
        QCOMPARE(friendship.user()->id(), expectedUser);
    }
    QCOMPARE(friendship.nicename(), expectedNicename);
    // The username must come from the same member as the nicename, and must be empty rather than
    // fail when there is no other party.
    QCOMPARE(friendship.username(), friendship.user() ? friendship.user()->username() : QString());
}

// A user arrives in two shapes. In the flat one its fields sit directly in the item; in the nested
// one they are in a User child, with status, posts and metas beside it.
void TestRecords::userShapes_data()
{
    QTest::addColumn<QVariant>("item");
    QTest::addColumn<double>("id");
    QTest::addColumn<double>("status");
    QTest::addColumn<QString>("nicename");
    QTest::addColumn<QString>("facebookId");
    QTest::addColumn<double>("countNodes");
    QTest::addColumn<int>("metas");

    QTest::newRow("flat") << answer("<u><id>4</id><status>1</status><username>al@x.fr</username><nicename>Al</nicename>"
                                    "<facebookId>fb4</facebookId><nodes><id>1</id></nodes><nodes><id>2</id></nodes>"
                                    "<nodes><id>3</id></nodes><usermetas><meta_name>DATE</meta_name></usermetas></u>")
                          << 4.0 << 1.0 << "Al" << "fb4" << 3.0 << 1;
    // No status was sent, so it reads NaN. The -1 for a missing status holds for XResultVo, not
    // for a user inside an item.
    QTest::newRow("flat, one node") << answer("<u><id>4</id><nodes><id>1</id></nodes></u>") << 4.0 << NaN << QString()
                                    << QString() << 1.0 << 0;
    QTest::newRow("flat, empty nodes") << answer("<u><id>4</id><nodes/><usermetas/></u>") << 4.0 << NaN << QString()
                                       << QString() << 0.0 << 0;
    // Outer and inner values differ on purpose. Id 9 and "Bob" come from User, not 1 and "plat"
    // from outside, while status is the outer 0 and not the inner 3. The count is the number of
    // Post elements, 2, and the metas are the outer ones.
    QTest::newRow("nested")
        << answer("<r><status>0</status><id>1</id><nicename>plat</nicename>"
                  "<User><id>9</id><username>bob</username><facebookId>fb9</facebookId><nicename>Bob</nicename>"
                  "<status>3</status></User>"
                  "<Post><id>1</id></Post><Post><id>2</id></Post>"
                  "<usermetas><meta_name>AVATAR</meta_name></usermetas><usermetas><meta_name>DATE</meta_name></usermetas></r>")
        << 9.0 << 0.0 << "Bob" << "fb9" << 2.0 << 2;
    QTest::newRow("nested, one post") << answer("<r><status>0</status><User><id>9</id></User><Post><id>1</id></Post></r>")
                                      << 9.0 << 0.0 << QString() << QString() << 1.0 << 0;
    // Without any Post element the count falls back to the outer nodes elements, of which there
    // are 2. A nested user must not drop to 0 just because Post is missing.
    QTest::newRow("nested, no post keeps flat count")
        << answer("<r><status>0</status><User><id>9</id></User><nodes><id>1</id></nodes><nodes><id>2</id></nodes></r>")
        << 9.0 << 0.0 << QString() << QString() << 2.0 << 0;
    // An empty User element does not make the nested shape. Id 6 and status 2 are read from the
    // outer item, as if User were absent.
    QTest::newRow("nested, empty User is flat") << answer("<r><status>2</status><id>6</id><User/></r>") << 6.0 << 2.0
                                                << QString() << QString() << 0.0 << 0;
}

void TestRecords::userShapes()
{
    QFETCH(QVariant, item);
    QFETCH(double, id);
    QFETCH(double, status);
    QFETCH(QString, nicename);
    QFETCH(QString, facebookId);
    QFETCH(double, countNodes);
    QFETCH(int, metas);

    const XUserVo user(item);
    QCOMPARE(user.id(), id);
    QVERIFY2(sameNumber(user.status(), status), qPrintable(QString::number(user.status())));
    QCOMPARE(user.nicename(), nicename);
    QCOMPARE(user.facebookId(), facebookId);
    QCOMPARE(user.countNodes(), countNodes);
    QCOMPARE(user.userMetas().size(), metas);
}

void TestRecords::userAvatar()
{
    Orvane::dms()->setHost(QStringLiteral("http://service.test"));
    // The DATE meta has a file too, so the choice must go by meta_name and not take the first
    // file. Of the two AVATAR metas the first wins, giving a.jpg and not b.jpg.
    const XUserVo user(answer("<u><id>4</id>"
                              "<usermetas><meta_name>DATE</meta_name><meta_file>x.jpg</meta_file></usermetas>"
                              "<usermetas><id>2</id><meta_name>AVATAR</meta_name><meta_file>a.jpg</meta_file>"
                              "<meta_file_size>2048</meta_file_size></usermetas>"
                              "<usermetas><meta_name>AVATAR</meta_name><meta_file>b.jpg</meta_file></usermetas></u>"));
    QCOMPARE(user.avatar(), QStringLiteral("http://service.test/img/dms/a.jpg"));
    QCOMPARE(user.avatarMeta()->id(), 2.0);
    QCOMPARE(user.avatarMeta()->meta_file_size(), 2048.0);
    // The meta keeps the file's name; only the avatar is a URL.
    QCOMPARE(user.avatarMeta()->meta_file(), QStringLiteral("a.jpg"));

    // No AVATAR meta gives an empty string, not a URL that ends at the picture folder.
    QCOMPARE(XUserVo(answer("<u><id>4</id><usermetas><meta_name>DATE</meta_name></usermetas></u>")).avatar(), QString());
}

void TestRecords::statFromContextEntry()
{
    // The same element name is used at two levels: the outer Stat describes a context, and the
    // Stat inside it is the counter. One XStatVo is made from each outer entry and joins the two.
    const QList<XStatVoPtr> stats = XArrayUtils::objectArrayToArray<XStatVo>(
        answer("<r><status>0</status>"
               "<Stat><id>2</id><alias>RECEIPTS</alias><title>Recettes</title>"
               "<Stat><id>81</id><context_id>2</context_id><count>14</count><date>2014-05-06</date></Stat></Stat>"
               "<Stat><id>1</id><alias>NEWS</alias></Stat></r>"),
        QStringLiteral("Stat"));
    QCOMPARE(stats.size(), 2);
    const XStatVoPtr recipes = stats.first();
    // The id is the counter's 81. The outer entry's id, 2, belongs to the context, which is
    // checked below.
    QCOMPARE(recipes->id(), 81.0);
    QCOMPARE(recipes->contextId(), 2.0);
    QCOMPARE(recipes->count(), 14.0);
    QCOMPARE(recipes->date(), QStringLiteral("2014-05-06"));
    QVERIFY(recipes->context());
    QCOMPARE(recipes->context()->id(), 2.0);
    QCOMPARE(recipes->context()->alias(), QStringLiteral("RECEIPTS"));
    // A context without a counter: the counter's numbers are unknown, not -1 or 0.
    QVERIFY(std::isnan(stats.at(1)->count()));
    QCOMPARE(stats.at(1)->context()->alias(), QStringLiteral("NEWS"));
}

void TestRecords::contextNodes_data()
{
    QTest::addColumn<QVariant>("item");
    QTest::addColumn<QList<double>>("nodes");

    QTest::newRow("none") << answer("<c><id>1</id><alias>NEWS</alias><title>Actu</title></c>") << QList<double> {};
    // An empty nodes element must not turn into one node with default values.
    QTest::newRow("single empty") << answer("<c><id>1</id><alias>NEWS</alias><nodes/></c>") << QList<double> {};
    QTest::newRow("one") << answer("<c><id>1</id><alias>NEWS</alias><nodes><id>5</id></nodes></c>") << QList<double> {5};
    QTest::newRow("two") << answer("<c><id>1</id><alias>NEWS</alias><nodes><id>5</id></nodes><nodes><id>6</id></nodes></c>")
                         << QList<double> {5, 6};
}

void TestRecords::contextNodes()
{
    QFETCH(QVariant, item);
    QFETCH(QList<double>, nodes);

    const XContextVo context(item);
    QCOMPARE(context.id(), 1.0);
    QCOMPARE(context.alias(), QStringLiteral("NEWS"));
    QCOMPARE(ids(context.nodes()), nodes);
}

void TestRecords::likesNoPropertyCopies()
{
    // What a failed like hands back: the row then shows 0 likes.
    QVERIFY(XArrayUtils::objectArrayToArrayNoProperty<XLikeVo>(QVariant(QString())).isEmpty());
    // An invalid variant and an empty typed list must give no likes either, as the empty string
    // above does.
    QVERIFY(XArrayUtils::objectArrayToArrayNoProperty<XLikeVo>(QVariant()).isEmpty());
    QVERIFY(XArrayUtils::objectArrayToArrayNoProperty<XLikeVo>(QList<XLikeVoPtr> {}).isEmpty());

    const QList<XLikeVoPtr> handedBack = XArrayUtils::objectArrayToArray<XLikeVo>(
        answer("<r><Likes><user_id>3</user_id><node_id>9</node_id></Likes>"
               "<Likes><user_id>4</user_id><node_id>9</node_id></Likes></r>"),
        QStringLiteral("Likes"));
    // Checks that the records are new objects with equal values: the pointers must differ, while
    // the user ids 3 and 4 keep their places and both node ids are 9.
    const auto checkCopies = [&](const QList<XLikeVoPtr> &copies) {
        QCOMPARE(copies.size(), 2);
        for (int i = 0; i < 2; ++i) {
            QVERIFY(copies.at(i) != handedBack.at(i));
            QCOMPARE(copies.at(i)->user_id(), handedBack.at(i)->user_id());
            QCOMPARE(copies.at(i)->node_id(), 9.0);
        }
    };
    // The same likes are passed in three forms: a typed list, a variant that holds that list, and
    // a variant list with one record pointer per entry. All of them must be recognised and copied
    // alike.
    checkCopies(XArrayUtils::objectArrayToArrayNoProperty<XLikeVo>(handedBack));
    checkCopies(XArrayUtils::objectArrayToArrayNoProperty<XLikeVo>(QVariant::fromValue(handedBack)));
    QVariantList asVariants;
    for (const XLikeVoPtr &like : handedBack)
        asVariants.append(QVariant::fromValue(like));
    checkCopies(XArrayUtils::objectArrayToArrayNoProperty<XLikeVo>(QVariant(asVariants)));

    const QList<XLikeVoPtr> copies = XArrayUtils::objectArrayToArrayNoProperty<XLikeVo>(handedBack);
    // Setting 99 on the copy must leave the source at 3. If the records were shared, changing one
    // list would silently change the other.
    copies.first()->setUser_id(99);
    QCOMPARE(handedBack.first()->user_id(), 3.0);

    // A single like entry, and a like built from another like record.
    QCOMPARE(XArrayUtils::objectArrayToArrayNoProperty<XLikeVo>(
                 answer("<l><user_id>5</user_id><node_id>6</node_id></l>"))
                 .size(),
             1);
    // The variant holds a record pointer instead of a parsed map. The constructor must read the
    // fields from that record, and not treat it as an item it cannot read.
    const XLikeVo copy(QVariant::fromValue(handedBack.at(1)));
    QCOMPARE(copy.user_id(), 4.0);
    QCOMPARE(copy.node_id(), 9.0);
}

void TestRecords::nodeMetaFillChains()
{
    XNodeMetaVo meta(answer("<m><id>4</id><node_id>1</node_id><meta_name>old</meta_name></m>"));
    // Both calls return the object itself, so they can be chained. Order matters for the node id,
    // which both of them set: fill() puts in 12, then fileFill() replaces it with 13.
    XNodeMetaVo &same = meta.fill(12, QStringLiteral("ARÔME"), QStringLiteral("fraise"))
                            .fileFill(13, QStringLiteral("photo.jpg"), QStringLiteral("QUJD"));
    QCOMPARE(&same, &meta);
    // Neither call touches the id from the answer, and fileFill() leaves the name and value from
    // fill() as they were.
    QCOMPARE(meta.id(), 4.0);
    QCOMPARE(meta.node_id(), 13.0);
    QCOMPARE(meta.meta_name(), QStringLiteral("ARÔME"));
    QCOMPARE(meta.meta_value(), QStringLiteral("fraise"));
    QCOMPARE(meta.meta_file(), QStringLiteral("photo.jpg"));
    QCOMPARE(meta.data64(), QStringLiteral("QUJD"));
    // Answers never carry the upload content.
    QCOMPARE(XNodeMetaVo(answer("<m><id>4</id><data64>QUJD</data64></m>")).data64(), QString());

    const XNodeFileVo file(QStringLiteral("jpg"), QStringLiteral("/9j/4AAQ"));
    QCOMPARE(file.ext(), QStringLiteral("jpg"));
    QCOMPARE(file.data64(), QStringLiteral("/9j/4AAQ"));
}

void TestRecords::recordsTravelInVariants()
{
    // Bus events carry records as their data; they arrive as the same record, not a copy.
    const XNodeVoPtr node = XNodeVoPtr::create(answer("<n><id>3</id></n>"));
    const QVariant data = QVariant::fromValue(node);
    // Compares pointers, so this holds only if the variant carries the shared pointer itself. The
    // title change below is seen through the variant for the same reason.
    QCOMPARE(data.value<XNodeVoPtr>(), node);
    node->setTitle(QStringLiteral("changé"));
    QCOMPARE(data.value<XNodeVoPtr>()->title(), QStringLiteral("changé"));
    // A null record must come back out as null, so that a receiver can tell there is no record.
    QVERIFY(!QVariant::fromValue(XUserVoPtr()).value<XUserVoPtr>());
}

void TestRecords::fieldsFindWhatLookupsFind()
{
    // Names that share prefixes and first letters, differ in case, sort beyond ASCII, or are missing.
    const QStringList keys {QStringLiteral("id"), QStringLiteral("id2"), QStringLiteral("parent"),
                            QStringLiteral("parent_id"), QStringLiteral("User"), QStringLiteral("user"),
                            QStringLiteral("user_id"), QStringLiteral("usermetas"), QStringLiteral("_content"),
                            QStringLiteral("é"), QStringLiteral("\U00010000"), QStringLiteral("\uFFFF"),
                            QStringLiteral("zz")};
    // The map sorts its keys by UTF-16 unit. U+10000 is stored as a pair beginning with D800, so
    // it comes before U+FFFF, although its code point is higher. A search that relies on sorted
    // names must use that same order.
    QVariantMap map;
    // Each value is its own key in angle brackets, so a lookup that hits a neighbouring key gives
    // a value that is plainly wrong.
    for (const QString &key : keys)
        map.insert(key, QStringLiteral("<%1>").arg(key));
    const QVariant item(map);
    // The names are deliberately out of order, as results must come back in the order given here.
    // "missing" and "use" are not in the map, and "use" is also a prefix of "user", which must not
    // count as a match.
    const XVoReader::Fields fields {u"user_id", u"parent", u"id", u"missing", u"User", u"\uFFFF", u"é",
                                    u"parent_id", u"\U00010000", u"use", u"zz", u"user"};
    // The same names in the same order as in fields, because the results are compared by index.
    const QList<QString> names {QStringLiteral("user_id"), QStringLiteral("parent"), QStringLiteral("id"),
                                QStringLiteral("missing"), QStringLiteral("User"), QStringLiteral("\uFFFF"),
                                QStringLiteral("é"), QStringLiteral("parent_id"), QStringLiteral("\U00010000"),
                                QStringLiteral("use"), QStringLiteral("zz"), QStringLiteral("user")};
    QCOMPARE(fields.size(), names.size());
    // find() gets only a bare pointer and no length, so the array must have at least fields.size()
    // slots.
    std::vector<const QVariant *> found(size_t(names.size()));
    // The pointers written here lead into the map held by item, so item has to stay alive and
    // unchanged while they are used.
    fields.find(item, found.data());
    for (qsizetype i = 0; i < names.size(); ++i) {
        // Every slot is dereferenced, including those of missing names, so find() must point these
        // at an invalid variant and not leave a null pointer.
        QCOMPARE(*found[size_t(i)], XVoReader::member(item, names.at(i)));
        // In place, not a copy.
        if (map.contains(names.at(i)))
            QCOMPARE(found[size_t(i)], &XVoReader::member(item, names.at(i)));
    }
    // The array still holds pointers from the first call, so find() must overwrite every slot even
    // when the item is no map. The temporary variant is gone once this statement ends, so the
    // slots must not point into it.
    fields.find(QVariant(QStringLiteral("not a map")), found.data());
    for (const QVariant *value : found)
        QVERIFY(!value->isValid());
}

// The path lists the child names that lead from one node to the next. Parents and comments take
// one step; in the last row a node holds a context, which in turn holds the next node.
void TestRecords::deepNestingNeedsNoDeepStack_data()
{
    QTest::addColumn<QStringList>("path");
    QTest::newRow("parents") << QStringList {QStringLiteral("parent")};
    QTest::newRow("comments of comments") << QStringList {QStringLiteral("comments")};
    QTest::newRow("nodes of contexts") << QStringList {QStringLiteral("context"), QStringLiteral("nodes")};
}

void TestRecords::deepNestingNeedsNoDeepStack()
{
    QFETCH(QStringList, path);
    // Far deeper than a recursive build (or release) could go on an 8 MB stack.
    constexpr int depth = 200000;

    // Built from the inside out: the deepest node gets id 200000, and each pass of the loop wraps
    // one more node around it, down to id 0 at the outside.
    QVariant item = QVariantMap {{QStringLiteral("id"), QString::number(depth)}};
    for (int level = depth - 1; level >= 0; --level) {
        // Wraps the later names of the path, last one first. For context and nodes this gives
        // {nodes: item}, and the line after the loop adds the outer context next to the id. A path
        // of one name skips the loop.
        for (qsizetype i = path.size() - 1; i > 0; --i)
            item = QVariantMap {{path.at(i), item}};
        item = QVariantMap {{QStringLiteral("id"), QString::number(level)}, {path.first(), item}};
    }

    {
        auto node = XNodeVoPtr::create(item);
        // Goes one node deeper along the path. value(0) gives a null pointer for an empty list, so
        // the walk can run off the end without a check.
        const auto next = [&](const XNodeVoPtr &n) -> XNodeVoPtr {
            if (path.first() == QStringLiteral("parent"))
                return n->parent();
            if (path.first() == QStringLiteral("comments"))
                return n->comments().value(0);
            return n->context() ? n->context()->nodes().value(0) : XNodeVoPtr();
        };
        int level = 0;
        XNodeVoPtr n = node;
        while (n && n->id() == level) {
            ++level;
            n = next(n);
        }
        // Ids run from 0 to depth, which makes 200001 nodes.
        QCOMPARE(level, depth + 1);
        n.reset();
        node.reset(); // the whole chain goes here
    }

    // The test's own nested map is taken apart level by level: its destructor would recurse.
    while (item.typeId() == QMetaType::QVariantMap) {
        QVariantMap map = item.toMap();
        QVariant inner;
        // Takes the children named in the path out one after another, so that inner ends up as the
        // next node's map.
        for (const QString &key : path) {
            inner = map.take(key);
            // The innermost node has no such child, so take() returns an invalid variant. Storing
            // that in item ends the outer loop.
            if (inner.typeId() != QMetaType::QVariantMap)
                break;
            map = inner.toMap();
        }
        // inner already shares the next level, so clearing item frees just the current one. If
        // item were the last owner, its destructor would run through all the levels below it.
        item = QVariant();
        item = inner;
    }
}

// A core application is enough, as nothing here opens a window. The moc include after it is needed
// because the class with Q_OBJECT is declared in a source file, not in a header.
QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
