// Every member and content operation over a loopback service: the URL and form it sends, and what
// its completion, the bus and the kept state get for each kind of answer.

#include "LoopbackHttpServer.h"

#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/XHttpDms.h"
#include "orvane/dms/core/XDmsNode.h"
#include "orvane/dms/core/XDmsUser.h"
#include "orvane/dms/core/vo/XFriendVo.h"
#include "orvane/dms/core/vo/XLikeVo.h"
#include "orvane/dms/core/vo/XNodeFileVo.h"
#include "orvane/dms/core/vo/XNodeMetaVo.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "orvane/dms/core/vo/XResultVo.h"
#include "orvane/dms/core/vo/XStatVo.h"
#include "orvane/dms/core/vo/XTimelineVo.h"
#include "orvane/dms/core/vo/XUserMetaVo.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "orvane/dms/core/vo/params/XNodeAddParams.h"
#include "orvane/dms/core/vo/params/XNodeGetParams.h"

#include <QCryptographicHash>
#include <QtTest>

#include <kelvaro_settings.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// What completions and bus events saw, in order.
QStringList g_log;

// Goes through the client's own formatter, so numbers in the log are spelled as in the forms it
// sends: 5.0 reads "5" and a missing id "NaN". formNumber() checks that formatter against literal
// texts.
QString num(double v)
{
    return XCustomDms::formNumber(v);
}

// Works for a list of any record with an id(). Records 22 and 23 give "[22,23]", an empty list
// gives "[]", and a null entry shows as "none" instead of being dereferenced.
template<class R>
QString ids(const QList<QSharedPointer<R>> &list)
{
    QStringList out;
    for (const QSharedPointer<R> &r : list)
        out << (r ? num(r->id()) : u"none"_s);
    return u"["_s + out.join(u',') + u"]"_s;
}

// Separates the three shapes an answer can take: an invalid variant, which the table expects for
// XML that does not parse, plain text, and a document read through XResultVo. The first two must
// be tested before the last, which assumes there is a status to read.
QString describeAnswer(const QVariant &a)
{
    if (!a.isValid())
        return u"null"_s;
    if (a.typeId() == QMetaType::QString)
        return u"text '"_s + a.toString() + u"'"_s;
    return u"status="_s + num(XResultVo(a).status());
}

// Status and id are both shown because they tell failures apart: an answer holding only a status
// gives id=NaN, while an unreadable sign-in answer gives status=-1 id=-1.
QString describeUser(const XUserVoPtr &u)
{
    if (!u)
        return u"user none"_s;
    // The three values go in through one arg() call, which replaces in a single pass: a nicename
    // containing "%1" stays as it is.
    return u"user status=%1 id=%2 nicename=%3"_s.arg(num(u->status()), num(u->id()), u->nicename());
}

// Completions that write what they receive into the log.
XDmsUser::AnswerCallback onAnswer()
{
    // Captures nothing and writes to the global log, so the completion stays valid however late it
    // is called.
    return [](const QVariant &a) { g_log << describeAnswer(a); };
}
XDmsUser::UserCallback onUser()
{
    return [](const XUserVoPtr &u) { g_log << describeUser(u); };
}
XDmsUser::UsersCallback onUsers()
{
    return [](const QList<XUserVoPtr> &l) { g_log << u"users "_s + ids(l); };
}
XDmsUser::FriendsCallback onFriends()
{
    return [](const QList<XFriendVoPtr> &l) { g_log << u"friends "_s + ids(l); };
}
XDmsUser::StatsCallback onStats()
{
    return [](const QList<XStatVoPtr> &l) { g_log << u"stats "_s + ids(l); };
}
// Keeps two outcomes apart: an empty Usermeta element still makes a record, logged as "meta id=-1
// value=", while a failed request gives a null pointer, logged as "meta none".
XDmsUser::MetaCallback onMeta()
{
    return [](const XUserMetaVoPtr &m) {
        g_log << (m ? u"meta id=%1 value=%2"_s.arg(num(m->id()), m->meta_value()) : u"meta none"_s);
    };
}
std::function<void()> onDone()
{
    return [] { g_log << u"done"_s; };
}
XDmsNode::NodesCallback onNodes()
{
    return [](const QList<XNodeVoPtr> &l) { g_log << u"nodes "_s + ids(l); };
}
// A null node is how a refused or unreadable addnode answer shows up, so it gets a text of its own
// rather than an empty id and title.
XDmsNode::NodeCallback onNode()
{
    return [](const XNodeVoPtr &n) {
        g_log << (n ? u"node id=%1 title=%2"_s.arg(num(n->id()), n->title()) : u"node none"_s);
    };
}
XDmsNode::TextCallback onText()
{
    return [](const QString &t) { g_log << u"text '"_s + t + u"'"_s; };
}
// The optional tells a failure from an empty result: "no list" when the request failed, "timelines
// []" when the service answered with no entries.
XDmsNode::TimelinesCallback onTimelines()
{
    return [](const std::optional<QList<XTimelineVoPtr>> &l) {
        g_log << (l ? u"timelines "_s + ids(*l) : u"no list"_s);
    };
}
// Lists the user_id of each like rather than its id, because the Likes elements in the canned
// answers carry only user_id and node_id. As with timelines, "no list" is a failure and "likes []"
// an answer without likes.
XDmsNode::LikesCallback onLikes()
{
    return [](const std::optional<QList<XLikeVoPtr>> &l) {
        QStringList users;
        if (l) {
            for (const XLikeVoPtr &like : *l)
                users << num(like->user_id());
        }
        g_log << (l ? u"likes ["_s + users.join(u',') + u"]"_s : u"no list"_s);
    };
}

// Asks the kernel at each call instead of keeping a pointer: init() and some cases replace the
// client, and a pointer held across Orvane::reset() would belong to the old one.
XDmsUser *user()
{
    return Orvane::dms()->user();
}
XDmsNode *node()
{
    return Orvane::dms()->node();
}

// The kept state, field by field, so that a case can name exactly what changed.
QList<QPair<QString, QString>> snapshot()
{
    // Each value is turned into text at once, so a snapshot taken before a call does not move when
    // the client later changes the same records or lists.
    const XDmsUser *u = user();
    const XDmsNode *n = node();
    return {
        {u"id"_s, num(u->id())},
        {u"session"_s, u->sessionID()},
        {u"username"_s, u->username()},
        {u"password"_s, u->password()},
        {u"nicename"_s, u->nicename()},
        {u"email"_s, u->email()},
        {u"facebookId"_s, u->facebookId()},
        {u"friends"_s, ids(u->friends())},
        {u"stats"_s, ids(u->stats())},
        {u"nodes"_s, ids(n->nodes())},
        {u"newTimeline"_s, num(n->newTimeline())},
    };
}

// Compares by position, so both lists must come from snapshot(), which gives the same fields in
// the same order. Only differing fields are named, with their new value: a sign-out that clears
// three of them gives "session= username= password=", and no change gives an empty string.
QString changes(const QList<QPair<QString, QString>> &before, const QList<QPair<QString, QString>> &after)
{
    QStringList out;
    for (qsizetype i = 0; i < before.size(); ++i) {
        if (before[i].second != after[i].second)
            out << after[i].first + u"="_s + after[i].second;
    }
    return out.join(u' ');
}

// Works the derived password out here from the settings, as the lowercase hex MD5 of prefix, id
// and suffix, instead of calling XDmsUser::facebookPassword(). The expected value therefore does
// not depend on the code being tested.
QString fbPassword(const QString &id)
{
    const QByteArray text = QByteArray(KelvaroSettings::facebookPrefix) + id.toUtf8() + KelvaroSettings::facebookSuffix;
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
}

// The handshake and the state every case starts from: signed in as member 1 with session S0,
// one friendship (11), one statistic (21), one node (31) and 2 unread timeline entries.
const QByteArray INIT = "<r><Options><version>0.0.1</version></Options>"
                        "<Contexts><id>3</id><alias>NEWS</alias></Contexts>"
                        "<Contexts><id>4</id><alias>RECEIPTS</alias></Contexts>"
                        "<Contexts><id>5</id><alias>_COMMENTS</alias></Contexts>"
                        "<Contexts><id>6</id><alias>_MESSAGES</alias></Contexts>"
                        "<Contexts><id>7</id><alias>_REPORTING</alias></Contexts></r>";
// S0 is the session operation() later looks for in the query of each request to a named service.
const QByteArray PRIME_LOGIN = "<r><status>0</status><id>1</id><session>S0</session><nicename>Ann</nicename>"
                               "<email>ann@x.fr</email></r>";
// The friendship's id, 11, differs from both member ids, 1 and 2, so a list built from the wrong
// level of the document would show at once.
const QByteArray PRIME_FRIENDS = "<r><status>0</status><Friends><id>11</id><status>1</status><user1><id>1</id></user1>"
                                 "<user2><id>2</id><nicename>Bob</nicename></user2></Friends></r>";
// Stat elements are nested: the outer one is the context (4), the inner one the statistic (21).
// The kept list is expected to hold the inner ids.
const QByteArray PRIME_STATS = "<r><status>0</status><Stat><id>4</id><alias>RECEIPTS</alias>"
                               "<Stat><id>21</id><count>5</count></Stat></Stat></r>";
const QByteArray PRIME_NODES = "<r><status>0</status><Nodes><id>31</id><title>Fraise</title></Nodes></r>";
// Carries a count and no Timelines element: only the unread count belongs to the kept state.
const QByteArray PRIME_TIMELINES = "<r><status>0</status><newTimeline>2</newTimeline></r>";

// One operation: how to call it, what it must send, and what each answer leads to, written as
// "completion and events | kept state that changed".
struct Operation
{
    // First half of the row name, as in "login/ok". It differs from the service name where one
    // service has several cases, such as "register" and "register-nousername".
    const char *tag;
    const char *operation; // "" for the bare controller address
    // Written in clear, not percent-encoded, since it is compared with the decoded form. A value
    // may contain "=" but not "&", which separates the pairs.
    const char *form;      // name=value pairs joined with "&"; {fbpw} is the derived password of "1234"
    // A plain function pointer, so the lambdas in the table cannot capture anything. They reach
    // the client through user() and node() when the row runs, after init() has built it.
    void (*call)();
    const char *okBody;
    // Log entries are joined with " ; " in the order they must happen, so "user ... ;
    // ON_USER_LOGGIN ..." also requires the completion to run before the event. Without " | " the
    // kept state must not change at all.
    const char *onOk;
    const char *onStatus; // the answer <r><status>3</status></r>
    // An empty string is an expectation too: nothing may be logged, neither completion nor event,
    // as in the facebook rows.
    const char *onBroken; // XML that does not parse: the null answer
    // Null selects the default, which is different from "", an expectation of silence. The logout
    // row replaces both defaults, because signing out completes and clears the state whatever the
    // answer.
    const char *on100 = nullptr;     // default: ON_USER_LOGGOUT alone, nothing kept
    const char *onRefused = nullptr; // default: ON_ERROR alone, nothing kept
};

// Each row becomes five cases in operation_data(). Rows that leave out the last two members get
// null there, hence the defaults. In the expected forms, -1 stands where the call gave no id, row
// count or scope number, and the context ids come from INIT: NEWS is 3, RECEIPTS 4, _COMMENTS 5,
// _MESSAGES 6.
const Operation OPERATIONS[] = {
    {"setStat", "setstat", "Stat[context_id]=4", [] { user()->setStat(u"RECEIPTS"_s, onAnswer()); },
     "<r><status>0</status></r>", "status=0", "status=3", "null"},
    {"getStat", "getstat", "", [] { user()->getStat(onStats()); },
     "<r><status>0</status><Stat><id>4</id><Stat><id>22</id></Stat></Stat><Stat><id>3</id><Stat><id>23</id></Stat></Stat></r>",
     "stats [22,23] | stats=[22,23]", "stats [21]", "stats [21]"},
    {"getUsers", "getUsers", "text=jo", [] { user()->getUsers(u"jo"_s, onUsers()); },
     "<r><status>0</status><Users><id>5</id></Users><Users><User><id>6</id></User></Users></r>", "users [5,6]",
     "users []", "users []"},
    {"setMetaValue", "setusermeta", "meta_name=DATE&meta_value=1990-02-01&base64=&user_id=-1",
     [] { user()->setMetaValue(u"DATE"_s, u"1990-02-01"_s, {}, -1, onAnswer()); }, "<r><status>0</status></r>",
     "status=0", "status=3", "null"},
    {"setMetaValue-avatar", "setusermeta", "meta_name=AVATAR&meta_value=&base64=QUJD&user_id=42",
     [] { user()->setMetaValue(u"AVATAR"_s, {}, u"QUJD"_s, 42, onAnswer()); }, "<r><status>0</status></r>",
     "status=0", "status=3", "null"},
    {"getMetaValue", "getusermeta", "meta_name=ADRESSE&user_id=42",
     [] { user()->getMetaValue(u"ADRESSE"_s, 42, onMeta()); },
     "<r><status>0</status><Usermeta><id>8</id><meta_name>ADRESSE</meta_name><meta_value>Lyon</meta_value></Usermeta></r>",
     "meta id=8 value=Lyon", "meta none", "meta none"},
    {"getMetaValue-unset", "getusermeta", "meta_name=SEXE&user_id=-1",
     [] { user()->getMetaValue(u"SEXE"_s, -1, onMeta()); }, "<r><status>0</status><Usermeta/></r>",
     "meta id=-1 value=", "meta none", "meta none"},
    {"facebook", "facebook", "facebook_id=1234&password={fbpw}", [] { user()->facebook(u"1234"_s, onUser()); },
     "<r><status>0</status><id>9</id><session>S9</session><nicename>Fab</nicename><email>fab@x.fr</email></r>",
     "user status=0 id=9 nicename=Fab ; ON_USER_LOGGIN user status=0 id=9 nicename=Fab"
     " | id=9 session=S9 password={fbpw} nicename=Fab email=fab@x.fr facebookId=1234",
     "user status=3 id=NaN nicename= ; ON_USER_LOGGIN user status=3 id=NaN nicename=", ""},
    {"facebook-token", "facebook", "facebook_id=1234&password={fbpw}&access_token=TOK",
     [] {
         // The token is not among the fields of snapshot(), so setting it inside the call adds
         // nothing to the expected state. Its one visible effect is the extra access_token pair in
         // the form.
         user()->setFacebookAccessToken(u"TOK"_s);
         user()->facebook(u"1234"_s, onUser());
     },
     "<r><status>0</status><id>9</id><session>S9</session><nicename>Fab</nicename><email>fab@x.fr</email></r>",
     "user status=0 id=9 nicename=Fab ; ON_USER_LOGGIN user status=0 id=9 nicename=Fab"
     " | id=9 session=S9 password={fbpw} nicename=Fab email=fab@x.fr facebookId=1234",
     "user status=3 id=NaN nicename= ; ON_USER_LOGGIN user status=3 id=NaN nicename=", ""},
    {"login", "login", "username=jo@x.fr&password=secret", [] { user()->login(u"jo@x.fr"_s, u"secret"_s, onUser()); },
     "<r><status>0</status><id>7</id><session>S7</session><nicename>Jo</nicename><email>jo@x.fr</email></r>",
     "user status=0 id=7 nicename=Jo ; ON_USER_LOGGIN user status=0 id=7 nicename=Jo"
     " | id=7 session=S7 username=jo@x.fr password=secret nicename=Jo email=jo@x.fr",
     "user status=3 id=NaN nicename= ; ON_USER_LOGGIN user status=3 id=NaN nicename=",
     "user status=-1 id=-1 nicename= ; ON_USER_LOGGIN user status=-1 id=-1 nicename="},
    {"logout", "", "", [] { user()->logout(onDone()); }, "<r><status>0</status></r>",
     "done ; ON_USER_LOGGOUT | session= username= password=", "done ; ON_USER_LOGGOUT | session= username= password=",
     "done ; ON_USER_LOGGOUT | session= username= password=", "done ; ON_USER_LOGGOUT | session= username= password=",
     "done ; ON_USER_LOGGOUT | session= username= password="},
    {"register", "register", "email=new@x.fr&password=pw&username=newbie",
     [] { user()->registerUser(u"new@x.fr"_s, u"pw"_s, u"newbie"_s, onUser()); }, "<r><status>0</status><id>42</id></r>",
     "user status=0 id=42 nicename=", "user status=3 id=NaN nicename=", "user status=-1 id=-1 nicename="},
    {"register-nousername", "register", "email=new@x.fr&password=pw&username=",
     [] { user()->registerUser(u"new@x.fr"_s, u"pw"_s, {}, onUser()); }, "<r><status>0</status><id>42</id></r>",
     "user status=0 id=42 nicename=", "user status=3 id=NaN nicename=", "user status=-1 id=-1 nicename="},
    {"setNicename", "setnicename", "nicename=Zoé l'Aînée", [] { user()->setNicename(u"Zoé l'Aînée"_s, onAnswer()); },
     "<r><status>0</status></r>", "status=0", "status=3", "null"},
    // With the password held from the sign-in as the current one; the held one changes on 0 only.
    {"setPassword", "setpassword", "password=n3w+pw=%é&current_password=pw0",
     [] { user()->setPassword(u"n3w+pw=%é"_s, onAnswer()); }, "<r><status>0</status></r>",
     "status=0 | password=n3w+pw=%é", "status=3", "null"},
    {"setPassword-typed", "setpassword", "password=neuf&current_password=tapé=é",
     [] { user()->setPassword(u"neuf"_s, onAnswer(), u"tapé=é"_s); }, "<r><status>0</status></r>",
     "status=0 | password=neuf", "status=3", "null"},
    {"lostPassword", "forgot", "email=ann@x.fr", [] { user()->lostPassword(u"ann@x.fr"_s, onAnswer()); },
     "<r><status>0</status></r>", "status=0", "status=3", "null"},
    {"getFriend-other", "getfriend", "user_id=42", [] { user()->getFriend(42, onFriends()); },
     "<r><status>0</status><Friends><id>12</id></Friends><Friends><id>13</id></Friends></r>",
     "friends [12,13] | friends=[12,13]", "friends [11]", "friends [11]"},
    {"getFriend-self", "getfriend", "user_id=-1", [] { user()->getFriend(-1, onFriends()); },
     "<r><status>0</status><Friends/></r>", "friends [] | friends=[]", "friends [11]", "friends [11]"},
    {"valideFriend", "validefriend", "id=12", [] { user()->valideFriend(12, onAnswer()); },
     "<r><status>0</status><Friends><id>12</id></Friends></r>", "status=0 | friends=[12]", "status=3", "null"},
    {"setFriend", "setfriend", "user2_id=5", [] { user()->setFriend(5, onAnswer()); },
     "<r><status>0</status><Friends><id>14</id></Friends><Friends><id>11</id></Friends></r>",
     "status=0 | friends=[14,11]", "status=3", "null"},
    {"delFriend", "delfriend", "id=12", [] { user()->delFriend(12, onAnswer()); }, "<r><status>0</status></r>",
     "status=0", "status=3", "null"},

    {"get-feed", "nodes", "row=20&id=-1&user_id=-1&title=&parent_id=-1&receiver_id=-1&scope=[0,1]&context_id=[3,4]",
     [] {
         // Two announced aliases and a scope text become number lists in the form: "NEWS,RECEIPTS"
         // is sent as [3,4] and "0,1" as [0,1]. An empty title is still sent, as a name without a
         // value.
         node()->get(XNodeGetParams(u"NEWS,RECEIPTS"_s).setNbRow(20).setOldId(-1).setUserId(-1).setTitle({}).setScope(u"0,1"_s),
                     onNodes());
     },
     "<r><status>0</status><Nodes><id>32</id></Nodes><Nodes><id>33</id></Nodes></r>", "nodes [32,33] | nodes=[32,33]",
     "nodes [31]", "nodes [31]"},
    {"get-comments", "nodes", "row=-1&id=-1&user_id=-1&title=&parent_id=31&receiver_id=-1&scope=&context_id=[5]",
     [] { node()->get(XNodeGetParams(u"_COMMENTS"_s).setParentId(31), onNodes()); },
     "<r><status>0</status><Nodes><id>40</id></Nodes></r>", "nodes [40] | nodes=[40]", "nodes [31]", "nodes [31]"},
    {"get-unannounced", "nodes", "row=40&id=50&user_id=9&title=fraise&parent_id=-1&receiver_id=8&scope=[0,1,2]&context_id=[]",
     [] {
         // Neither alias matches: NOPE was not announced and "news" has the wrong case. The form
         // then says context_id=[], an empty list, whereas the get-nocontext row, which names no
         // context, sends context_id with no value.
         node()->get(XNodeGetParams(u"NOPE,news"_s).setNbRow(40).setOldId(50).setUserId(9).setTitle(u"fraise"_s)
                         .setReceiverId(8).setScope(u"0,1,2"_s),
                     onNodes());
     },
     "<r><status>0</status><Nodes/></r>", "nodes [] | nodes=[]", "nodes [31]", "nodes [31]"},
    {"get-nocontext", "nodes", "row=-1&id=-1&user_id=-1&title=&parent_id=-1&receiver_id=-1&scope=&context_id=",
     [] { node()->get(XNodeGetParams(), onNodes()); }, "<r><status>0</status></r>", "nodes [] | nodes=[]", "nodes [31]",
     "nodes [31]"},
    {"addMetas", "addnodemeta",
     "count=2&Nodemeta0[Node_id]=31&Nodemeta0[meta_name]=note&Nodemeta0[meta_value]=5&Nodemeta0[meta_file]="
     "&Nodemeta0[base64]=&Nodemeta1[Node_id]=31&Nodemeta1[meta_name]=&Nodemeta1[meta_value]="
     "&Nodemeta1[meta_file]=a.jpg&Nodemeta1[base64]=QUJD",
     [] {
         // One text entry and one file entry. Both send the same five names under their own index,
         // the unused ones empty, so the form holds 1 + 2 × 5 = 11 pairs including the count.
         const XNodeMetaVoPtr note = XNodeMetaVoPtr::create();
         note->fill(31, u"note"_s, u"5"_s);
         const XNodeMetaVoPtr file = XNodeMetaVoPtr::create();
         file->fileFill(31, u"a.jpg"_s, u"QUJD"_s);
         node()->addMetas({note, file}, onAnswer());
     },
     "<r><status>0</status></r>", "status=0", "status=3", "null"},
    {"addMetas-none", "addnodemeta", "count=0", [] { node()->addMetas({}, onAnswer()); }, "<r><status>0</status></r>",
     "status=0", "status=3", "null"},
    {"del", "delNode", "id=31", [] { node()->del(u"31"_s, onDone()); }, "<r><status>0</status></r>", "done", "done", "done"},
    {"add-recipe", "addnode",
     "content=Recette&title=Fraise&context_id=4&thumb=jpg&base64=QUJD&scope=1&publish=true&parent_id=-1&id=-1&receiver_id=-1",
     [] {
         // addnode takes one context, sent as a bare 4 and not as the list [4] that nodes takes.
         // When several aliases are given the first announced one is sent: "NOPE,_COMMENTS,NEWS"
         // goes out as 5 in the edit row. The file supplies both thumb, its extension, and base64.
         node()->add(XNodeAddParams(u"RECEIPTS"_s).setTitle(u"Fraise"_s).setContent(u"Recette"_s).setScope(1)
                         .setFile(XNodeFileVoPtr::create(u"jpg"_s, u"QUJD"_s)),
                     onNode());
     },
     "<r><status>0</status><Node><id>50</id><title>Fraise</title></Node></r>", "node id=50 title=Fraise", "node none",
     "node none"},
    {"add-message", "addnode",
     "content=Coucou&title=Salut&context_id=6&thumb=&base64=&scope=-1&publish=false&parent_id=-1&id=-1&receiver_id=2",
     [] {
         // A message is addressed by receiver_id and needs setPublished(false): the rows that do
         // not call it send publish=true.
         node()->add(XNodeAddParams(u"_MESSAGES"_s).setReceiverId(2).setTitle(u"Salut"_s).setContent(u"Coucou"_s)
                         .setPublished(false),
                     onNode());
     },
     "<r><status>0</status><Node><id>51</id><title>Salut</title></Node></r>", "node id=51 title=Salut", "node none",
     "node none"},
    {"add-comment-edit", "addnode",
     "content=Miam&title=&context_id=5&thumb=&base64=&scope=-1&publish=true&parent_id=31&id=52&receiver_id=-1",
     [] { node()->add(XNodeAddParams(u"NOPE,_COMMENTS,NEWS"_s).setParentId(31).setNodeId(52).setContent(u"Miam"_s), onNode()); },
     "<r><status>0</status><Node><id>52</id></Node></r>", "node id=52 title=", "node none", "node none"},
    {"add-unannounced", "addnode",
     "content=&title=USER&context_id=&thumb=&base64=&scope=-1&publish=true&parent_id=2&id=-1&receiver_id=-1",
     [] { node()->add(XNodeAddParams(u"nope"_s).setTitle(u"USER"_s).setParentId(2), onNode()); },
     "<r><status>0</status><Node><id>53</id></Node></r>", "node id=53 title=", "node none", "node none"},
    {"setNodeMeta", "setnodemeta", "Node_id=31&meta_name=note&meta_value=5",
     [] { node()->setMetaValue(31, u"note"_s, u"5"_s, onAnswer()); }, "<r><status>0</status></r>", "status=0",
     "status=3", "null"},
    {"getNodeMeta", "getnodemeta", "Node_id=31&meta_name=note", [] { node()->getMetaValue(31, u"note"_s, onText()); },
     "<r><status>0</status><Nodemeta><Nodemeta><meta_value>5</meta_value></Nodemeta></Nodemeta></r>", "text '5'",
     "text ''", "text ''"},
    {"getTimelines-poll", "gettimelines", "row=30&id=-1&look=false",
     [] { node()->getTimelines(30, -1, false, onTimelines()); },
     "<r><status>0</status><newTimeline>4</newTimeline><Timelines><id>60</id></Timelines><Timelines><id>61</id></Timelines></r>",
     "timelines [60,61] | newTimeline=4", "no list", "no list"},
    {"getTimelines-empty", "gettimelines", "row=30&id=61&look=true",
     [] { node()->getTimelines(30, 61, true, onTimelines()); },
     "<r><status>0</status><newTimeline>0</newTimeline><Timelines/></r>", "timelines [] | newTimeline=0", "no list",
     "no list"},
    // A count the service left out would show as "NaN" on the badge: it reads as none.
    {"getTimelines-nocount", "gettimelines", "row=40&id=-1&look=false",
     [] { node()->getTimelines(40, -1, false, onTimelines()); },
     "<r><status>0</status><Timelines><id>62</id></Timelines></r>", "timelines [62] | newTimeline=0", "no list",
     "no list"},
    {"delTimeline", "deltimeline", "id=60", [] { node()->delTimeline(60, onDone()); }, "<r><status>0</status></r>", "done",
     "done", "done"},
    {"like", "like", "node_id=31", [] { node()->like(31, onLikes()); },
     "<r><status>0</status><Likes><user_id>1</user_id><node_id>31</node_id></Likes>"
     "<Likes><user_id>2</user_id><node_id>31</node_id></Likes></r>",
     "likes [1,2]", "no list", "no list"},
    {"like-none", "like", "node_id=31", [] { node()->like(31, onLikes()); }, "<r><status>0</status><Likes/></r>",
     "likes []", "no list", "no list"},
};

// Turns a table form into the same name-to-value map as the recorded request, so the order of the
// pairs does not matter. A name given twice would be merged here, which is why operation() also
// compares the number of names.
QMap<QString, QString> parseForm(const QString &form)
{
    QMap<QString, QString> map;
    // Splitting an empty string still yields one empty part, which would add a nameless entry and
    // make the cases that send no form, such as getStat, fail.
    if (form.isEmpty())
        return map;
    const QStringList pairs = form.split(u'&');
    for (const QString &pair : pairs) {
        // Cuts at the first "=" only, so that the rest stays in the value: "password=n3w+pw=%é"
        // gives the name "password" and the value "n3w+pw=%é".
        const qsizetype eq = pair.indexOf(u'=');
        map.insert(pair.left(eq), pair.mid(eq + 1));
    }
    return map;
}

} // namespace

// Each case, and each data row, gets a fresh loopback server and a fresh kernel from init(), so no
// session or list passes from one to the next. The operation table adds prime(), which fills the
// state through ordinary calls, then listen(), then compares the log and the kept state. The other
// cases drive the client directly and count completions.
class tst_DmsOperations : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void operation_data();
    void operation();

    void sessionFollowsSignIn();
    void registerTokenGoesWithTheRegistrationAvatar_data();
    void registerTokenGoesWithTheRegistrationAvatar();
    void friendsFollowTheLastAnswer();
    void overlappingQueriesSeeTheLatestList();
    void findById();
    void facebookPassword();
    void contextIds_data();
    void contextIds();
    void scope_data();
    void scope();
    void formNumber_data();
    void formNumber();
    void answerAfterTheClientWasReplaced();

private:
    // Must be called after Orvane::init(), since it registers on the kernel's dispatcher, and it
    // relies on cleanup() to take the listeners off again.
    void listen();
    // Uses test macros, which on failure leave only this function: a caller has to check
    // currentTestFailed() before going on.
    void prime();
    // The separator must stay the one used in the expected texts of OPERATIONS.
    QString logText() const { return g_log.join(u" ; "_s); }

    // Made in init() and deleted in cleanup(), so it is valid for the length of one case. Canned
    // answers and recorded requests live in it and go with it.
    LoopbackHttpServer *_server = nullptr;
};

void tst_DmsOperations::init()
{
    // The log is a global and outlives the case, so entries left by the previous row would
    // otherwise be compared with this one's.
    g_log.clear();
    _server = new LoopbackHttpServer(this);
    QVERIFY(_server->listen());
    // Starts from a new kernel even if an earlier case left one behind; several cases reset and
    // initialise it themselves.
    Orvane::reset();
    Orvane::init(nullptr);
    // The handshake answer has to be in place before dms()->init() sends the request.
    _server->answer(u"init"_s, INIT);
    bool ready = false;
    Orvane::dms()->init(_server->baseUrl(), u"1.0.0"_s, [&ready](const XInitVoPtr &) { ready = true; });
    // The case must not start before the handshake is answered: aliases such as NEWS can be turned
    // into ids only once the contexts are known.
    QTRY_VERIFY(ready);
    QCOMPARE(Orvane::dms()->contexts().size(), 5);
}

void tst_DmsOperations::cleanup()
{
    // Removes by type, so the list has to match the one in listen(). It runs before
    // Orvane::reset(), while the dispatcher the listeners were added to is still the current one.
    for (const QString &type : {XDms::ON_USER_LOGGIN, XDms::ON_USER_LOGGOUT, XDms::ON_FAULT})
        Orvane::eventDispatcher()->removeEventListeners(type);
    Orvane::reset();
    // Deleted after the client is gone, so nothing is left that would still send to it.
    delete _server;
    _server = nullptr;
}

// The bus events this suite watches, written into the log with their data.
void tst_DmsOperations::listen()
{
    // The log takes the text of the type, not the name of the constant. A refused connection is
    // expected as "ON_ERROR", which among these three can only be the text of ON_FAULT.
    for (const QString &type : {XDms::ON_USER_LOGGIN, XDms::ON_USER_LOGGOUT, XDms::ON_FAULT}) {
        // The type is captured by value: the loop variable refers to an element of a temporary
        // list that is gone when the event arrives.
        Orvane::eventDispatcher()->addEventListener(type, XListener(this, type.toLatin1(), [type](XEvent &e) {
            QString entry = type;
            // Events without data are logged by type alone, as the expected "ON_USER_LOGGOUT" is;
            // those with data are read as a user, which suits the sign-in event.
            if (e.data().isValid())
                entry += u" "_s + describeUser(e.data().value<XUserVoPtr>());
            g_log << entry;
        }));
    }
}

// Fills the kept state by ordinary calls with canned answers, so that a failed operation can be
// seen to leave it alone and a successful one to replace it. Ends by wiping the traces of its own
// requests.
void tst_DmsOperations::prime()
{
    _server->answer(u"login"_s, PRIME_LOGIN);
    _server->answer(u"getfriend"_s, PRIME_FRIENDS);
    _server->answer(u"getstat"_s, PRIME_STATS);
    _server->answer(u"nodes"_s, PRIME_NODES);
    _server->answer(u"gettimelines"_s, PRIME_TIMELINES);
    int done = 0;
    // Signing in comes first and is waited for, so that the four requests below already carry
    // session S0.
    user()->login(u"ann@x.fr"_s, u"pw0"_s, [&done](const XUserVoPtr &) { ++done; });
    QTRY_COMPARE(done, 1);
    user()->getFriend(-1, [&done](const QList<XFriendVoPtr> &) { ++done; });
    user()->getStat([&done](const QList<XStatVoPtr> &) { ++done; });
    node()->get(XNodeGetParams(u"NEWS"_s), [&done](const QList<XNodeVoPtr> &) { ++done; });
    node()->getTimelines(30, -1, false, [&done](const std::optional<QList<XTimelineVoPtr>> &) { ++done; });
    // One sign-in and four parallel requests make five completions. Their order is free because
    // each fills a different part of the state.
    QTRY_COMPARE(done, 5);
    // Checks the starting point itself: a row that expects no change would prove little if these
    // values had not been set.
    QCOMPARE(user()->sessionID(), u"S0"_s);
    QCOMPARE(ids(user()->friends()), u"[11]"_s);
    QCOMPARE(ids(user()->stats()), u"[21]"_s);
    QCOMPARE(ids(node()->nodes()), u"[31]"_s);
    QCOMPARE(node()->newTimeline(), 2.0);
    // Forgets the requests made so far, so that waitForRequests(1) and lastRequest() in
    // operation() concern the operation under test.
    _server->reset();
    g_log.clear();
}

// Crosses each operation with five kinds of answer, giving rows such as "login/ok" and
// "login/refused". The row holds only the index into OPERATIONS, which spares declaring Operation
// as a metatype.
void tst_DmsOperations::operation_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("kind");
    for (int i = 0; i < int(std::size(OPERATIONS)); ++i) {
        for (const char *kind : {"ok", "status", "unreadable", "status100", "refused"})
            QTest::addRow("%s/%s", OPERATIONS[i].tag, kind) << i << QString::fromLatin1(kind);
    }
}

void tst_DmsOperations::operation()
{
    QFETCH(int, index);
    QFETCH(QString, kind);
    const Operation &op = OPERATIONS[index];
    prime();
    // A failed check inside prime() returns from prime() alone. Without this test the case would
    // go on from a half-filled state and report misleading differences.
    if (QTest::currentTestFailed())
        return;

    // The bare controller address is not a service path: the fixture files it under its path.
    const QString key = *op.operation ? QString::fromLatin1(op.operation) : u"/services/.xml"_s;
    // Holds both halves of the expectation, log and state, until it is split at " | " further
    // down.
    QString expected;
    if (kind == u"ok"_s) {
        _server->answer(key, LoopbackHttpServer::xml(op.okBody));
        expected = QString::fromUtf8(op.onOk);
    } else if (kind == u"status"_s) {
        // A readable answer with a status other than 0 and no data: the completion still runs, and
        // lists that were kept are handed back unchanged, for instance "stats [21]".
        _server->answer(key, LoopbackHttpServer::statusElement(3));
        expected = QString::fromUtf8(op.onStatus);
    } else if (kind == u"unreadable"_s) {
        _server->answer(key, LoopbackHttpServer::brokenXml());
        expected = QString::fromUtf8(op.onBroken);
    } else if (kind == u"status100"_s) {
        // By default status 100 must give the sign-out event alone: the completion is not called
        // and the kept fields, session included, stay as they were.
        _server->answer(key, LoopbackHttpServer::statusElement(100));
        expected = op.on100 ? QString::fromUtf8(op.on100) : u"ON_USER_LOGGOUT"_s;
    } else {
        // The host changes only now, after prime() has filled the state through the loopback
        // server. Nothing reaches that server afterwards, so the request checks below are skipped
        // for this kind.
        Orvane::dms()->setHost(LoopbackHttpServer::refusedBaseUrl());
        expected = op.onRefused ? QString::fromUtf8(op.onRefused) : u"ON_ERROR"_s;
    }
    // Done on the whole text, as the derived password can stand in the expected state. The form
    // gets the same replacement below.
    expected.replace(u"{fbpw}"_s, fbPassword(u"1234"_s));

    // Registered after prime(), so that its own sign-in event does not end up in the log.
    listen();
    // Taken immediately before the call, so each difference found at the end is the operation's
    // doing.
    const auto before = snapshot();
    op.call();

    if (kind != u"refused"_s) {
        QVERIFY(_server->waitForRequests(1));
        const RecordedRequest request = _server->lastRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        // The service name sits between "/services/" and ".xml": "login" gives
        // "/services/login.xml", and the empty name of logout gives "/services/.xml".
        QCOMPARE(request.path, u"/services/"_s + QString::fromLatin1(op.operation) + u".xml"_s);
        // The bare address must carry no query at all; each named service must carry both "ac" and
        // the session.
        if (QString::fromLatin1(op.operation).isEmpty()) {
            QVERIFY2(request.query.isEmpty(), qPrintable(request.query.toString()));
        } else {
            bool numeric = false;
            // Only the form of "ac" is checked, a whole number; its value is not compared.
            request.query.queryItemValue(u"ac"_s).toLongLong(&numeric);
            QVERIFY(numeric);
            // Holds for login and register too: they are sent with the session already held.
            QCOMPARE(request.query.queryItemValue(u"session"_s), u"S0"_s);
        }
        // Read as UTF-8 because some values have accents, such as the nicename "Zoé l'Aînée".
        QMap<QString, QString> form = parseForm(QString::fromUtf8(op.form));
        for (QString &value : form)
            value.replace(u"{fbpw}"_s, fbPassword(u"1234"_s));
        QCOMPARE(request.formMap(), form);
        // Both sides of the comparison above are maps, which hide a repeated name, so the raw
        // number of names has to match as well.
        QCOMPARE(request.formNames().size(), form.size()); // no name sent twice
    }

    // Splits the expectation: "stats [22,23] | stats=[22,23]" gives the log "stats [22,23]" and
    // the state change "stats=[22,23]". The 3 skipped below is the length of the separator.
    const qsizetype bar = expected.indexOf(u" | "_s);
    const QString expectedLog = bar < 0 ? expected : expected.left(bar);
    const QString expectedState = bar < 0 ? QString() : expected.mid(bar + 3);
    // With silence expected there is no event to wait for, so a fixed delay gives an unwanted
    // completion or event time to appear.
    if (expectedLog.isEmpty())
        QTest::qWait(300);
    else
        QTRY_VERIFY(!g_log.isEmpty());
    // Anything arriving late (a second completion, an event after it) would show here.
    QTest::qWait(30);
    // Compares the whole log, so an additional entry or a swapped order fails as much as a missing
    // one.
    QCOMPARE(logText(), expectedLog);
    QCOMPARE(changes(before, snapshot()), expectedState);
}

// Every request after a successful sign-in carries its session; a failed one keeps the old.
void tst_DmsOperations::sessionFollowsSignIn()
{
    // Replaces the kernel made by init() with one that has only a host: no handshake and no
    // sign-in, hence no session to send.
    Orvane::reset();
    Orvane::init(nullptr);
    Orvane::dms()->setHost(_server->baseUrl());
    _server->answer(u"getstat"_s, "<r><status>0</status></r>");
    int done = 0;
    user()->getStat([&done](const QList<XStatVoPtr> &) { ++done; });
    QTRY_COMPARE(done, 1);
    // Before any sign-in the name itself must be absent, not merely empty.
    QVERIFY(!_server->lastRequest(u"getstat"_s).query.hasQueryItem(u"session"_s));

    // Queued answers are used one per request, in order. The first session contains "+", "/" and
    // "=", which would be altered by careless encoding; the second comes with status 2 and must be
    // ignored even though it holds a session.
    _server->enqueue(u"login"_s, LoopbackHttpServer::xml("<r><status>0</status><id>7</id><session>a+b/c=</session></r>"));
    _server->enqueue(u"login"_s, LoopbackHttpServer::xml("<r><status>2</status><session>WRONG</session></r>"));
    user()->login(u"jo"_s, u"pw"_s, [&done](const XUserVoPtr &) { ++done; });
    QTRY_COMPARE(done, 2);
    user()->login(u"jo"_s, u"bad"_s, [&done](const XUserVoPtr &) { ++done; });
    QTRY_COMPARE(done, 3);
    // The password follows the same rule: the one kept is from the sign-in that succeeded, not the
    // last one typed.
    QCOMPARE(user()->password(), u"pw"_s);
    user()->getStat([&done](const QList<XStatVoPtr> &) { ++done; });
    QTRY_COMPARE(done, 4);
    // Decoded fully so that the comparison is with the session as the service gave it, whatever
    // escapes were used on the way.
    QCOMPARE(_server->lastRequest(u"getstat"_s).query.queryItemValue(u"session"_s, QUrl::FullyDecoded), u"a+b/c="_s);
    // The last login request is the one that failed; it went out with the session of the earlier
    // success.
    QCOMPARE(_server->lastRequest(u"login"_s).query.queryItemValue(u"session"_s, QUrl::FullyDecoded), u"a+b/c="_s);
}

void tst_DmsOperations::registerTokenGoesWithTheRegistrationAvatar_data()
{
    QTest::addColumn<QByteArray>("registerAnswer");
    QTest::addColumn<double>("userId");
    QTest::addColumn<QString>("sent");      // register_token of that setMetaValue; "" when absent
    QTest::addColumn<QString>("sentFor42"); // of a setMetaValue for member 42 after it
    // The token belongs to member 42, the id in this answer. The rows vary who the first upload is
    // for, then the answer itself.
    const QByteArray ok = "<r><status>0</status><id>42</id><register_token>0123456789abcdef0123456789abcdef</register_token></r>";
    const QString token = u"0123456789abcdef0123456789abcdef"_s;
    // The first upload for 42 uses the token up, so the second one goes without.
    QTest::newRow("the new member's avatar, once") << ok << 42.0 << token << QString();
    // An upload for 43 neither carries the token nor consumes it: it is still there for the upload
    // for 42 that follows.
    QTest::newRow("another member's") << ok << 43.0 << QString() << token;
    // -1 means the signed-in member and does not count as 42, although 42 has just been
    // registered.
    QTest::newRow("the signed-in member's") << ok << -1.0 << QString() << token;
    // A token in an answer whose status is not 0 must not be kept.
    QTest::newRow("registration refused") << QByteArray("<r><status>2</status><id>42</id><register_token>X</register_token></r>")
                                          << 42.0 << QString() << QString();
    QTest::newRow("answer without a token") << QByteArray("<r><status>0</status><id>42</id></r>") << 42.0 << QString()
                                            << QString();
    // The document is cut off inside the token, so it does not parse and even the part already
    // received must not be used.
    QTest::newRow("unreadable answer") << QByteArray("<r><status>0</status><id>42</id><register_token>T") << 42.0
                                       << QString() << QString();
}

// The service sets a new account's avatar without a session only with the one-time token of its
// register answer: the kit keeps it and sends it with that member's avatar, once.
void tst_DmsOperations::registerTokenGoesWithTheRegistrationAvatar()
{
    QFETCH(QByteArray, registerAnswer);
    QFETCH(double, userId);
    QFETCH(QString, sent);
    QFETCH(QString, sentFor42);
    _server->answer(u"register"_s, LoopbackHttpServer::xml(registerAnswer));
    _server->answer(u"setusermeta"_s, LoopbackHttpServer::xml("<r><status>0</status></r>"));
    int done = 0;
    // The upload is sent from within the completion, so the token must be stored before the
    // completion is called, or the first row would send none.
    user()->registerUser(u"new@x.fr"_s, u"pw"_s, u"newbie"_s, [&done, userId](const XUserVoPtr &) {
        // As the connection screen does: the photo goes out from the registration's completion.
        user()->setMetaValue(u"AVATAR"_s, {}, u"QUJD"_s, userId, {});
        ++done;
    });
    QTRY_COMPARE(done, 1);
    QTRY_COMPARE(_server->count(u"setusermeta"_s), 1);
    RecordedRequest upload = _server->lastRequest(u"setusermeta"_s);
    // Checks presence as well as value, since formValue() alone would not tell an absent name from
    // an empty one.
    QCOMPARE(upload.hasForm(u"register_token"_s), !sent.isEmpty());
    QCOMPARE(upload.formValue(u"register_token"_s), sent);
    QCOMPARE(upload.formValue(u"user_id"_s), num(userId));
    // The four usual names are meta_name, meta_value, base64 and user_id; the token makes five.
    QCOMPARE(upload.formNames().size(), sent.isEmpty() ? 4 : 5);

    // This one is for 42 in each row and shows what became of the token: sent if the first upload
    // left it, absent if it was spent or not kept.
    user()->setMetaValue(u"AVATAR"_s, {}, u"QUJD"_s, 42, {});
    QTRY_COMPARE(_server->count(u"setusermeta"_s), 2);
    upload = _server->lastRequest(u"setusermeta"_s);
    QCOMPARE(upload.formValue(u"register_token"_s), sentFor42);
    QCOMPARE(upload.hasForm(u"register_token"_s), !sentFor42.isEmpty());
}

// The kept list is whoever's list came last: another member's wall, then the member's own again.
void tst_DmsOperations::friendsFollowTheLastAnswer()
{
    // Three answers for three calls: one friend, then two, then status 1 without a list.
    _server->enqueue(u"getfriend"_s, LoopbackHttpServer::xml("<r><status>0</status><Friends><id>71</id></Friends></r>"));
    _server->enqueue(u"getfriend"_s, LoopbackHttpServer::xml("<r><status>0</status><Friends><id>81</id></Friends>"
                                                            "<Friends><id>82</id></Friends></r>"));
    _server->enqueue(u"getfriend"_s, LoopbackHttpServer::statusElement(1));
    QStringList seen;
    const auto record = [&seen](const QList<XFriendVoPtr> &friends) { seen << ids(friends); };
    user()->getFriend(-1, record);
    QTRY_COMPARE(seen.size(), 1);
    // Sent after the first answer has been seen, so queue order and call order agree. The list of
    // member 42 then replaces the member's own.
    user()->getFriend(42, record);
    QTRY_COMPARE(seen.size(), 2);
    QCOMPARE(ids(user()->friends()), u"[81,82]"_s);
    // The request for the member's own list fails, so the completion gets what is kept: [81,82],
    // the list of the other member, and not [71].
    user()->getFriend(-1, record);
    QTRY_COMPARE(seen.size(), 3);
    QCOMPARE(seen, QStringList({u"[71]"_s, u"[81,82]"_s, u"[81,82]"_s}));
    // The records are the kept ones, shared with whoever holds the list.
    QCOMPARE(user()->friends().size(), 2);
}

// Two queries in flight: each completion sees the kept list as it stands after its own answer,
// and the kept list is that of the answer that arrived last.
void tst_DmsOperations::overlappingQueriesSeeTheLatestList()
{
    // The delayed answer is queued first and so goes to the first query; the second query is
    // answered at once and overtakes it.
    CannedResponse slow = LoopbackHttpServer::xml("<r><status>0</status><Nodes><id>1</id></Nodes></r>");
    slow.delayMs = 300;
    _server->enqueue(u"nodes"_s, slow);
    _server->enqueue(u"nodes"_s, LoopbackHttpServer::xml("<r><status>0</status><Nodes><id>2</id></Nodes></r>"));
    QStringList seen;
    node()->get(XNodeGetParams(u"NEWS"_s), [&seen](const QList<XNodeVoPtr> &nodes) { seen << u"first "_s + ids(nodes); });
    // The second query waits until the first has reached the server. If the two arrived in the
    // other order, the delayed answer would go to the wrong query.
    QVERIFY(_server->waitForRequests(int(_server->requests().size()) + 1));
    node()->get(XNodeGetParams(u"RECEIPTS"_s), [&seen](const QList<XNodeVoPtr> &nodes) { seen << u"second "_s + ids(nodes); });
    QTRY_COMPARE(seen.size(), 2);
    // Arrival order, not call order. The late answer to the first query also replaces the newer
    // list, so [1] is what remains kept.
    QCOMPARE(seen, QStringList({u"second [2]"_s, u"first [1]"_s}));
    QCOMPARE(ids(node()->nodes()), u"[1]"_s);
}

void tst_DmsOperations::findById()
{
    // Id 33 appears twice, the second time with a title, to show which of the two findById()
    // returns.
    _server->answer(u"nodes"_s, "<r><status>0</status><Nodes><id>32</id></Nodes><Nodes><id>33</id></Nodes>"
                                "<Nodes><id>33</id><title>dup</title></Nodes></r>");
    bool done = false;
    node()->get(XNodeGetParams(u"NEWS"_s), [&done](const QList<XNodeVoPtr> &) { done = true; });
    QTRY_VERIFY(done);
    // Shared pointers compare by address, so this requires the very object in the kept list and
    // not an equal copy.
    QCOMPARE(node()->findById(33), node()->nodes().at(1)); // the first match, the kept record itself
    QVERIFY(!node()->findById(99));
    // NaN equals nothing, itself included, so an id that could not be read must find no record.
    QVERIFY(!node()->findById(std::nan("")));
}

void tst_DmsOperations::facebookPassword()
{
    // The derivation has to be repeatable, since the same password must come out at each sign-in,
    // and a change in the last digit of the id must alter it.
    const QString a = XDmsUser::facebookPassword(u"10203040"_s);
    QCOMPARE(a, XDmsUser::facebookPassword(u"10203040"_s));
    QVERIFY(a != XDmsUser::facebookPassword(u"10203041"_s));
    static const QRegularExpression hex(u"^[0-9a-f]{32}$"_s);
    QVERIFY2(hex.match(a).hasMatch(), qPrintable(a));
    // The literal digest holds for this prefix and suffix only; a build with other settings skips
    // the comparison and keeps the checks above.
    if (qstrcmp(KelvaroSettings::facebookPrefix, "KV") == 0 && qstrcmp(KelvaroSettings::facebookSuffix, "LO") == 0)
        QCOMPARE(a, u"df51acb90578f298fecd92fa48d0baf4"_s); // md5("KV10203040LO"), worked out apart
}

// The ids follow from the contexts announced by INIT. Matching is exact and skips what it does not
// know, so a wrong alias shortens the list instead of failing.
void tst_DmsOperations::contextIds_data()
{
    QTest::addColumn<QString>("aliases");
    QTest::addColumn<bool>("isContext");
    QTest::addColumn<QString>("ids");
    QTest::newRow("two in order") << u"NEWS,RECEIPTS"_s << true << u"[3,4]"_s;
    QTest::newRow("order kept") << u"_REPORTING,NEWS"_s << true << u"[7,3]"_s;
    QTest::newRow("case matters") << u"news"_s << true << u"[]"_s;
    // An unknown alias and the empty parts left by the trailing commas are dropped alike.
    QTest::newRow("unknown skipped") << u"NOPE,_MESSAGES,,"_s << true << u"[6]"_s;
    // The second alias starts with a space and so matches nothing; only NEWS is left.
    QTest::newRow("blank is not trimmed") << u"NEWS, RECEIPTS"_s << true << u"[3]"_s;
    // The list is empty here as in the "case matters" row, but isContext is false. The nodes form
    // depends on that difference: no value here, "[]" there.
    QTest::newRow("none") << QString() << false << u"[]"_s;
}

void tst_DmsOperations::contextIds()
{
    QFETCH(QString, aliases);
    QFETCH(bool, isContext);
    // This local hides the helper ids() for the rest of the function.
    QFETCH(QString, ids);
    // Both parameter types get the same text and must agree, although an add request later sends a
    // single id.
    const XNodeGetParams get(aliases);
    const XNodeAddParams add(aliases);
    QCOMPARE(get.isContext(), isContext);
    QCOMPARE(add.isContext(), isContext);
    QCOMPARE(XCustomDms::formNumbers(get.contextIds()), ids);
    QCOMPARE(XCustomDms::formNumbers(add.contextIds()), ids);
}

void tst_DmsOperations::scope_data()
{
    QTest::addColumn<QString>("scope");
    QTest::addColumn<bool>("isScope");
    QTest::addColumn<QString>("json");
    QTest::newRow("public and editorial") << u"0,1"_s << true << u"[0,1]"_s;
    QTest::newRow("all three") << u"0,1,2"_s << true << u"[0,1,2]"_s;
    QTest::newRow("friends") << u"2"_s << true << u"[2]"_s;
    // A part that is not a number keeps its place as null inside a list, whereas the same value
    // written alone by formNumber() is "NaN".
    QTest::newRow("not a number") << u"1,x"_s << true << u"[1,null]"_s;
    QTest::newRow("none") << QString() << false << u"[]"_s;
}

void tst_DmsOperations::scope()
{
    QFETCH(QString, scope);
    QFETCH(bool, isScope);
    QFETCH(QString, json);
    XNodeGetParams params;
    // The setter must return the object itself. If it returned a copy, chained calls would fill
    // the copy and leave params unset.
    XNodeGetParams &chained = params.setScope(scope);
    QCOMPARE(&chained, &params);
    QCOMPARE(params.isScope(), isScope);
    QCOMPARE(XCustomDms::formNumbers(params.scope()), json);
}

void tst_DmsOperations::formNumber_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << -1.0 << u"-1"_s;
    QTest::newRow("zero") << 0.0 << u"0"_s;
    // Compares equal to zero but would be written "-0" by ordinary formatting; the form must say
    // "0".
    QTest::newRow("negative zero") << -0.0 << u"0"_s;
    QTest::newRow("page") << 30.0 << u"30"_s;
    // Beyond the 32-bit range and longer than the six digits of default formatting, which would
    // turn it into 1.23457e+10.
    QTest::newRow("large id") << 12345678901.0 << u"12345678901"_s;
    QTest::newRow("fraction") << 2.5 << u"2.5"_s;
    QTest::newRow("not a number") << std::nan("") << u"NaN"_s;
}

void tst_DmsOperations::formNumber()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(XCustomDms::formNumber(value), text);
}

// The kernel replaced its client while an answer was on its way: nobody is left to tell.
void tst_DmsOperations::answerAfterTheClientWasReplaced()
{
    // The nodes answer is held back for 200 ms, so it arrives well after the client has been
    // replaced.
    CannedResponse slow = LoopbackHttpServer::xml("<r><status>0</status><Nodes><id>1</id></Nodes></r>");
    slow.delayMs = 200;
    _server->answer(u"nodes"_s, slow);
    _server->answer(u"login"_s, PRIME_LOGIN);
    bool called = false;
    // Counts the requests already received, the handshake among them, so that the wait below is
    // for the two new ones.
    const int before = int(_server->requests().size());
    node()->get(XNodeGetParams(u"NEWS"_s), [&called](const QList<XNodeVoPtr> &) { called = true; });
    user()->login(u"a"_s, u"b"_s, [&called](const XUserVoPtr &) { called = true; });
    // Follows the two calls without a wait, so neither completion has been seen when the client is
    // replaced.
    Orvane::reset();
    Orvane::init(nullptr);
    // Both requests must still reach the server; otherwise the silence checked below would only
    // mean that no answer was ever sent.
    QVERIFY(_server->waitForRequests(before + 2));
    // Twice the delay of the slow answer, so both answers have had time to come back before the
    // checks.
    QTest::qWait(400);
    QVERIFY(!called);
    // The new client must not inherit anything from answers meant for the old one: neither node 1
    // nor the session S0.
    QVERIFY(Orvane::dms()->node()->nodes().isEmpty());
    QVERIFY(Orvane::dms()->user()->sessionID().isEmpty());
}

QTEST_GUILESS_MAIN(tst_DmsOperations)
#include "tst_dmsoperations.moc"
