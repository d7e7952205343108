// What members do, end to end: the kit against the real service on loopback. Two members, Alice
// and Bruno, take turns on one client, as two phones would each on their own. The steps run in
// order and build on each other.

#include "LoopbackHttpServer.h"
#include "ServiceProcess.h"

#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/XHttpDms.h"
#include "orvane/dms/core/XDmsNode.h"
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
#include "orvane/dms/core/vo/params/XNodeAddParams.h"
#include "orvane/dms/core/vo/params/XNodeGetParams.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QtTest>

#include <kelvaro_settings.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Asks the kit afresh on every call instead of keeping a pointer, so the steps follow whatever
// object initTestCase left in place after its reset and init.
XDmsUser *user()
{
    return Orvane::dms()->user();
}
XDmsNode *node()
{
    return Orvane::dms()->node();
}

// A small photo as the publishing form sends it: JPEG at quality 80, in Base64.
QString photoBase64(const QColor &color)
{
    // 96 by 72 is also the size signIn and publishRecipeWithPhoto expect of the pictures they
    // download, so a change here has to be made there too.
    QImage image(96, 72, QImage::Format_RGB32);
    image.fill(color);
    QPainter painter(&image);
    painter.fillRect(10, 10, 40, 30, Qt::white);
    // Painting ends before the image is encoded, so that save reads a finished picture with no
    // painter still active on it.
    painter.end();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // An encoding failure yields an empty string; the steps would then fail later, when they look
    // for the picture.
    if (!image.save(&buffer, "JPEG", 80))
        return {};
    return QString::fromLatin1(buffer.data().toBase64());
}

// The id stays -1 until registerWithAvatar stores the one the service gave. It is a double because
// the kit hands ids out as doubles, and QCOMPARE wants the same type on both sides.
struct Member
{
    QString email;
    QString password;
    QString username;
    QString nicename;
    double id = -1;
};

// Returns the first entry with that id, or a null pointer when there is none, which lets callers
// assert presence and absence alike. Null entries are skipped.
template<class R>
QSharedPointer<R> findId(const QList<QSharedPointer<R>> &list, double id)
{
    for (const QSharedPointer<R> &r : list) {
        if (r && r->id() == id)
            return r;
    }
    return {};
}

// Keeps the order of the list and skips null entries, so the size of the result is the number of
// timeline entries with that action.
QList<XTimelineVoPtr> withAction(const QList<XTimelineVoPtr> &list, const QString &action)
{
    QList<XTimelineVoPtr> out;
    for (const XTimelineVoPtr &t : list) {
        if (t && t->action() == action)
            out << t;
    }
    return out;
}

} // namespace

// Waits for a completion; ends early, and says so, when the bus reports the request's failure.
#define AWAIT(slot) QVERIFY2(await(slot), qPrintable(failure(#slot)))

// Qt Test runs the private slots in the order they are declared, and that order is part of the
// scenario. A step relies on the ids stored by earlier ones and often on the member they left
// signed in: like and comment run as Bruno because listTheFeed signed him in. Moving a slot, or
// running one alone, breaks those assumptions.
class tst_Journeys : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test knows these three by name: the first two frame the whole run, and cleanup follows
    // each test function.
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void handshake();
    void registerWithAvatar();
    void signIn();
    void forgottenPassword();
    void publishRecipeWithPhoto();
    void listTheFeed();
    void like();
    void comment();
    void nodeMetas();
    void statistics();
    void askForAndAcceptFriendship();
    void messageAFriend();
    void timelineAndNewTimeline();
    void search();
    void remove();
    void editKeepsTheScope();
    void facebookSignIn();
    void logout();

private:
    // Runs the event loop until the completion fills the slot or the bus records an event, for at
    // most 20 seconds. The optional separates "no answer yet" from an answer that is null or
    // empty. When both an answer and an event came, the answer wins. An event left in _events from
    // before ends the wait at once, which is why the steps that provoke one clear the list.
    template<class T>
    bool await(std::optional<T> &slot)
    {
        // What came is read below.
        static_cast<void>(QTest::qWaitFor([&] { return slot.has_value() || !_events.isEmpty(); }, 20000));
        return slot.has_value();
    }
    // The name of the awaited variable, the events seen and the service's log together tell a
    // timeout from a lost session or a fault in the service.
    QString failure(const char *what) { return u"%1: no answer; bus: [%2]; service: %3"_s.arg(QString::fromLatin1(what), _events.join(u", "_s), _service.log()); }
    void signInAs(const Member &member);
    QByteArray fetch(const QString &url);

    ServiceProcess _service;
    LoopbackHttpServer _facebookGraph;
    // Types of the events reported on the bus since the last clear, in order of arrival. Both
    // await and the checks on lost sessions read it.
    QStringList _events;
    Member _alice{u"alice.martin@exemple.fr"_s, u"Fraise-des-bois-42"_s, u"alice"_s, u"Alice Martin"_s};
    Member _bruno{u"bruno@exemple.fr"_s, u"Menthe&Glace 7"_s, u"bruno"_s, u"Bruno Lefèvre"_s};
    // These ids are set by the step that creates the object and read by later ones; -1 means that
    // step has not got that far. The recipe's id, for instance, comes from publishRecipeWithPhoto
    // and is used until remove deletes the recipe.
    double _recipeId = -1;
    double _newsId = -1;
    double _commentId = -1;
    double _friendshipId = -1;
    double _messageId = -1;
};

// The graph server has to listen before the service starts, because its address is one of the
// service's start arguments.
void tst_Journeys::initTestCase()
{
    // Stands in for the social network's graph: it confirms that the token "TOKEN-FB-1" is the
    // member 1000123.
    QVERIFY(_facebookGraph.listen());
    // This one answer is set whatever token a request carries, so facebookSignIn reads the
    // recorded request to learn which token was really sent.
    _facebookGraph.setDefaultResponse({200, "{\"id\":\"1000123\"}", "application/json"});
    QVERIFY2(_service.start({u"--facebook-verifier"_s, _facebookGraph.baseUrl() + u"me"_s}), qPrintable(_service.log()));

    Orvane::reset();
    Orvane::init(nullptr);
    // These are the events that stand for a request gone wrong, so they may cut a wait short.
    // ON_USER_LOGGIN is left out on purpose of the wait: a login raises it, and recording it would
    // end the AWAIT on that login. The type is captured by value because the loop variable is gone
    // when the event arrives.
    for (const QString &type : {XDms::ON_FAULT, XDms::ON_USER_LOGGOUT, XDms::ON_MUST_UPDATE}) {
        Orvane::eventDispatcher()->addEventListener(type, XListener(this, type.toLatin1(), [this, type](XEvent &) {
            _events << type;
        }));
    }
}

// The listeners capture this object, so they go first; the service stops last, once the kit that
// talks to it has been reset.
void tst_Journeys::cleanupTestCase()
{
    Orvane::eventDispatcher()->removeEventListeners();
    Orvane::reset();
    _service.stop();
}

// Clearing the events here keeps one step's failure from ending the first wait of the next step
// before its answer arrives.
void tst_Journeys::cleanup()
{
    if (QTest::currentTestFailed())
        qWarning("service output:\n%s", qPrintable(_service.log()));
    _events.clear();
}

// Downloads with its own network manager, apart from the kit. A timeout or an error, an HTTP error
// status included, gives an empty body; QImage then decodes to a null image of size 0 by 0, and
// the callers' size check fails.
QByteArray tst_Journeys::fetch(const QString &url)
{
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(QNetworkRequest(QUrl(url)));
    // A reply that has not finished in time gives an empty body, not the part that came.
    static_cast<void>(QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000));
    const QByteArray body
        = reply->isFinished() && reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    // The reply is deleted here, while the manager that is its parent still exists.
    delete reply;
    return body;
}

// The check macros return from this function alone, not from the step that called it. Callers
// therefore have to test QTest::currentTestFailed() afterwards, or they would go on as the wrong
// member. The member's id must already be known from registerWithAvatar. Nobody logs out first:
// the new login takes the place of the member signed in before.
void tst_Journeys::signInAs(const Member &member)
{
    std::optional<XUserVoPtr> signedIn;
    user()->login(member.email, member.password, [&](const XUserVoPtr &u) { signedIn = u; });
    AWAIT(signedIn);
    QVERIFY(*signedIn);
    QCOMPARE((*signedIn)->status(), 0.0);
    QCOMPARE(user()->id(), member.id);
}

// Runs first because the contexts it checks are looked up by alias later; statistics compares a
// row against contextByAlias("RECEIPTS").
void tst_Journeys::handshake()
{
    std::optional<XInitVoPtr> init;
    Orvane::dms()->init(_service.baseUrl(), QString::fromLatin1(KelvaroSettings::version),
                        [&](const XInitVoPtr &vo) { init = vo; });
    AWAIT(init);
    QCOMPARE((*init)->status(), 0.0);
    for (const QString &alias : {u"NEWS"_s, u"RECEIPTS"_s, XDms::CONTEXT_COMMENTS, XDms::CONTEXT_MESSAGES, XDms::CONTEXT_REPORTING}) {
        const XContextVoPtr context = Orvane::dms()->contextByAlias(alias);
        // The alias is the failure message, since the loop would otherwise not tell which context
        // is absent.
        QVERIFY2(context, qPrintable(alias));
        QVERIFY(context->id() >= 0);
    }
}

void tst_Journeys::registerWithAvatar()
{
    // The loop goes over pointers so that the id lands in _alice and _bruno themselves and not in
    // copies.
    for (Member *member : {&_alice, &_bruno}) {
        std::optional<XUserVoPtr> created;
        user()->registerUser(member->email, member->password, member->username, [&](const XUserVoPtr &u) { created = u; });
        AWAIT(created);
        QCOMPARE((*created)->status(), 0.0);
        QVERIFY((*created)->id() > 0);
        member->id = (*created)->id();
    }
    QVERIFY(_alice.id != _bruno.id);
    // Registering does not sign the member in, which is what makes the next two requests requests
    // without a session.
    QVERIFY(user()->sessionID().isEmpty());

    // The connection screen sends the photo taken at registration for the new member, who has no
    // session yet.
    std::optional<QVariant> avatar;
    // The member's id is passed explicitly, as there is no signed-in member to take it from.
    user()->setMetaValue(XUserVo::META_AVATAR, {}, photoBase64(Qt::darkGreen), _alice.id, [&](const QVariant &a) { avatar = a; });
    AWAIT(avatar);
    QCOMPARE(XResultVo(*avatar).status(), 0.0);

    // Any other meta needs a session: the service answers 100, which the bus reports instead of
    // the completion.
    bool called = false;
    user()->setMetaValue(u"ADRESSE"_s, u"Lyon"_s, {}, _alice.id, [&](const QVariant &) { called = true; });
    // AWAIT does not fit here, because the event is the expected outcome and the completion must
    // stay silent. The comparison is with the whole list, so a second event would fail it.
    QTRY_COMPARE(_events, QStringList{XDms::ON_USER_LOGGOUT});
    QVERIFY(!called);
    // The list must be empty again before the next AWAIT, which would otherwise give up
    // immediately.
    _events.clear();

    // Statuses the connection screen tells apart.
    const QList<QPair<QString, double>> refused = {{_alice.email, 2}, {u"pas-une-adresse"_s, 4}};
    for (const auto &[email, status] : refused) {
        std::optional<XUserVoPtr> created;
        user()->registerUser(email, u"whatever-123"_s, {}, [&](const XUserVoPtr &u) { created = u; });
        AWAIT(created);
        QCOMPARE((*created)->status(), status);
    }
    std::optional<XUserVoPtr> sameName;
    // The address is new and the username is Bruno's, so status 3 can be put down to the name
    // alone.
    user()->registerUser(u"autre@exemple.fr"_s, u"whatever-123"_s, _bruno.username, [&](const XUserVoPtr &u) { sameName = u; });
    AWAIT(sameName);
    QCOMPARE((*sameName)->status(), 3.0);
    // An e-mail alone, as the trial sent it: status 10, which the screen now tells too.
    std::optional<XUserVoPtr> emailOnly;
    user()->registerUser(u"seul@exemple.fr"_s, {}, {}, [&](const XUserVoPtr &u) { emailOnly = u; });
    AWAIT(emailOnly);
    QCOMPARE((*emailOnly)->status(), double(XResultVo::STATUS_BAD_INPUT));
}

void tst_Journeys::signIn()
{
    int loggin = 0;
    Orvane::eventDispatcher()->addEventListener(XDms::ON_USER_LOGGIN, XListener(this, "count", [&loggin](XEvent &) { ++loggin; }));
    // The listener writes to a local variable, so it has to go even when a check macro returns
    // early; the guard sees to that. The listener passed for removal has an empty body and shares
    // just the owner and the name "count" with the one added, so the two names must stay the same.
    const auto done = qScopeGuard([this] { Orvane::eventDispatcher()->removeEventListener(XDms::ON_USER_LOGGIN, XListener(this, "count", [](XEvent &) { })); });

    // An unknown address gives 1 and a wrong password for a known one gives 2.
    const QList<QPair<QPair<QString, QString>, double>> attempts = {
        {{u"personne@exemple.fr"_s, u"x"_s}, 1},
        {{_alice.email, u"mauvais"_s}, 2},
    };
    for (const auto &[credentials, status] : attempts) {
        std::optional<XUserVoPtr> answer;
        user()->login(credentials.first, credentials.second, [&](const XUserVoPtr &u) { answer = u; });
        AWAIT(answer);
        QCOMPARE((*answer)->status(), status);
        QVERIFY(user()->sessionID().isEmpty());
        // A refused login leaves no trace of a member: the session is empty and the id is -1.
        QCOMPARE(user()->id(), -1.0);
    }
    // The login event is raised for refused attempts as well: two refusals make 2, and the
    // successful login below makes 3. A listener has to look at the user's state to know whether
    // somebody is signed in.
    QCOMPARE(loggin, 2);

    std::optional<XUserVoPtr> answer;
    user()->login(_alice.email, _alice.password, [&](const XUserVoPtr &u) { answer = u; });
    AWAIT(answer);
    QCOMPARE((*answer)->status(), 0.0);
    QCOMPARE((*answer)->id(), _alice.id);
    QCOMPARE(loggin, 3);
    QVERIFY(!user()->sessionID().isEmpty());
    QCOMPARE(user()->id(), _alice.id);
    // The kit's username is the address used to log in, not the username "alice" given at
    // registration.
    QCOMPARE(user()->username(), _alice.email);
    QCOMPARE(user()->password(), _alice.password);
    QCOMPARE(user()->email(), _alice.email);

    // The connection screen then names the member; the profile reads the avatar back.
    user()->setNicenameValue(_alice.nicename);
    std::optional<QVariant> named;
    user()->setNicename(_alice.nicename, [&](const QVariant &a) { named = a; });
    AWAIT(named);
    QCOMPARE(XResultVo(*named).status(), 0.0);

    std::optional<XUserMetaVoPtr> meta;
    // Here -1 stands in the place of a member's id, and the answer is for the signed-in member,
    // Alice.
    user()->getMetaValue(XUserVo::META_AVATAR, -1, [&](const XUserMetaVoPtr &m) { meta = m; });
    AWAIT(meta);
    QVERIFY(*meta);
    QVERIFY(!(*meta)->meta_file().isEmpty());
    // The meta holds a file name that getMediaFileUrl turns into an address. Decoding the download
    // and comparing its size shows that the photo survived the trip from Base64 to a served file.
    const QImage picture = QImage::fromData(fetch(XHttpDms::getMediaFileUrl((*meta)->meta_file())));
    QCOMPARE(picture.size(), QSize(96, 72));

    // Bruno signs in once to name himself too.
    signInAs(_bruno);
    if (QTest::currentTestFailed())
        return;
    std::optional<QVariant> brunoNamed;
    user()->setNicename(_bruno.nicename, [&](const QVariant &a) { brunoNamed = a; });
    AWAIT(brunoNamed);
    QCOMPARE(XResultVo(*brunoNamed).status(), 0.0);
}

void tst_Journeys::forgottenPassword()
{
    // Status numbers belong to their operation: an unknown address is 3 here but 1 at login. The
    // last case, a registered address, succeeds with 0.
    const QList<QPair<QString, double>> cases = {
        {u"inconnu@exemple.fr"_s, 3}, {u"pas-une-adresse"_s, 4}, {_bruno.email, 0}};
    for (const auto &[email, status] : cases) {
        std::optional<QVariant> answer;
        user()->lostPassword(email, [&](const QVariant &a) { answer = a; });
        AWAIT(answer);
        QCOMPARE(XResultVo(*answer).status(), status);
    }
    // The mail waits in the service's outbox; the signed-in member is still Bruno.
    QCOMPARE(QDir(_service.dataPath() + u"/outbox"_s).entryList(QDir::Files).size(), 1);
    QCOMPARE(user()->id(), _bruno.id);
}

void tst_Journeys::publishRecipeWithPhoto()
{
    // Alice has to be the author: later steps expect her nicename on the recipe, her timeline to
    // fill up and Bruno's attempt to delete it to fail.
    signInAs(_alice);
    if (QTest::currentTestFailed())
        return;
    std::optional<XNodeVoPtr> added;
    node()->add(XNodeAddParams(u"RECEIPTS"_s)
                    .setTitle(u"Fraise des bois"_s)
                    .setContent(u"Base 50/50, 6 mg, arôme fraise 12 %"_s)
                    .setScope(1)
                    .setFile(XNodeFileVoPtr::create(u"jpg"_s, photoBase64(Qt::red))),
                [&](const XNodeVoPtr &n) { added = n; });
    AWAIT(added);
    QVERIFY(*added);
    const XNodeVoPtr recipe = *added;
    QVERIFY(recipe->id() > 0);
    QCOMPARE(recipe->title(), u"Fraise des bois"_s);
    QCOMPARE(recipe->content(), u"Base 50/50, 6 mg, arôme fraise 12 %"_s);
    QCOMPARE(recipe->user_id(), _alice.id);
    // The base address ends with a slash, so the path is appended without one.
    QVERIFY2(recipe->thumb().startsWith(_service.baseUrl() + u"img/dms/"_s), qPrintable(recipe->thumb()));
    QCOMPARE(QImage::fromData(fetch(recipe->thumb())).size(), QSize(96, 72));
    _recipeId = recipe->id();

    // Published after the recipe, so it is the newer of the two; listTheFeed depends on this
    // order.
    std::optional<XNodeVoPtr> news;
    node()->add(XNodeAddParams(u"NEWS"_s).setTitle(u"Nouvelle boutique"_s).setContent(u"Ouverte à Lyon"_s).setScope(1),
                [&](const XNodeVoPtr &n) { news = n; });
    AWAIT(news);
    QVERIFY(*news);
    // A node added without a file has an empty thumb.
    QVERIFY((*news)->thumb().isEmpty());
    _newsId = (*news)->id();
}

void tst_Journeys::listTheFeed()
{
    signInAs(_bruno);
    if (QTest::currentTestFailed())
        return;
    // An old id of -1 starts at the newest node; another id asks for what comes after that node in
    // the feed. The user id of -1 sets no author, so Bruno gets Alice's nodes.
    const auto feed = [](double oldId, double rows) {
        return XNodeGetParams(u"NEWS,RECEIPTS"_s).setNbRow(rows).setOldId(oldId).setUserId(-1).setTitle({}).setScope(u"0,1"_s);
    };
    std::optional<QList<XNodeVoPtr>> page;
    node()->get(feed(-1, 20), [&](const QList<XNodeVoPtr> &l) { page = l; });
    AWAIT(page);
    QCOMPARE(page->size(), 2);
    // The lists hold shared pointers, so this compares identity: nodes() keeps the very objects
    // the completion received.
    QCOMPARE(node()->nodes(), *page);
    // Newest first.
    QCOMPARE(page->at(0)->id(), _newsId);
    // findById looks in the page fetched last, so it needs a get that returned the node just
    // before it.
    const XNodeVoPtr recipe = node()->findById(_recipeId);
    QVERIFY(recipe);
    QCOMPARE(recipe, page->at(1));
    QCOMPARE(recipe->nicename(), _alice.nicename);
    QVERIFY(recipe->context());
    QCOMPARE(recipe->context()->alias(), u"RECEIPTS"_s);
    QCOMPARE(page->at(0)->context()->alias(), u"NEWS"_s);
    QVERIFY(recipe->user());
    QCOMPARE(recipe->user()->nicename(), _alice.nicename);
    QVERIFY2(!recipe->user()->avatar().isEmpty(), "the author's avatar comes with the node");

    // Paging by the last id shown.
    std::optional<QList<XNodeVoPtr>> first;
    // With one row a page, -1 gives the news, the news' id gives the recipe, and the recipe's id
    // gives an empty page.
    node()->get(feed(-1, 1), [&](const QList<XNodeVoPtr> &l) { first = l; });
    AWAIT(first);
    QCOMPARE(first->size(), 1);
    QCOMPARE(first->at(0)->id(), _newsId);
    std::optional<QList<XNodeVoPtr>> next;
    node()->get(feed(first->at(0)->id(), 1), [&](const QList<XNodeVoPtr> &l) { next = l; });
    AWAIT(next);
    QCOMPARE(next->size(), 1);
    QCOMPARE(next->at(0)->id(), _recipeId);
    std::optional<QList<XNodeVoPtr>> end;
    node()->get(feed(_recipeId, 1), [&](const QList<XNodeVoPtr> &l) { end = l; });
    AWAIT(end);
    QVERIFY(end->isEmpty());
    // An empty page replaces the kept list too, so after the end of the feed nodes() no longer
    // holds the earlier rows.
    QVERIFY(node()->nodes().isEmpty());
}

void tst_Journeys::like()
{
    // Bruno likes Alice's recipe, changes his mind, and likes it again.
    const QList<QList<double>> expected = {{_bruno.id}, {}, {_bruno.id}};
    for (const QList<double> &likers : expected) {
        // The outer optional says the completion ran; the inner one says whether it brought a
        // list. An empty list, as after the second call, is a valid answer and differs from none.
        std::optional<std::optional<QList<XLikeVoPtr>>> likes;
        node()->like(_recipeId, [&](const std::optional<QList<XLikeVoPtr>> &l) { likes = l; });
        AWAIT(likes);
        QVERIFY(likes->has_value());
        QList<double> got;
        for (const XLikeVoPtr &like : **likes) {
            got << like->user_id();
            QCOMPARE(like->node_id(), _recipeId);
        }
        QCOMPARE(got, likers);
    }
    // The feed shows the like with the node.
    std::optional<QList<XNodeVoPtr>> page;
    node()->get(XNodeGetParams(u"RECEIPTS"_s).setScope(u"0,1"_s), [&](const QList<XNodeVoPtr> &l) { page = l; });
    AWAIT(page);
    const XNodeVoPtr recipe = node()->findById(_recipeId);
    QVERIFY(recipe);
    QCOMPARE(recipe->like().size(), 1);
    QCOMPARE(recipe->like().at(0)->user_id(), _bruno.id);
}

void tst_Journeys::comment()
{
    std::optional<XNodeVoPtr> added;
    // A comment is a node of its own in the comments context, tied to the recipe by its parent id.
    // Bruno is still signed in and becomes its author.
    node()->add(XNodeAddParams(XDms::CONTEXT_COMMENTS).setContent(u"Miam, je teste ce soir !"_s).setParentId(_recipeId),
                [&](const XNodeVoPtr &n) { added = n; });
    AWAIT(added);
    QVERIFY(*added);
    QVERIFY((*added)->id() > 0);
    QCOMPARE((*added)->parent_id(), _recipeId);
    QCOMPARE((*added)->context()->alias(), XDms::CONTEXT_COMMENTS);
    _commentId = (*added)->id();

    std::optional<QList<XNodeVoPtr>> comments;
    node()->get(XNodeGetParams(XDms::CONTEXT_COMMENTS).setParentId(_recipeId), [&](const QList<XNodeVoPtr> &l) { comments = l; });
    AWAIT(comments);
    QCOMPARE(comments->size(), 1);
    QCOMPARE(comments->at(0)->id(), _commentId);
    QCOMPARE(comments->at(0)->content(), u"Miam, je teste ce soir !"_s);
    QCOMPARE(comments->at(0)->nicename(), _bruno.nicename);
}

void tst_Journeys::nodeMetas()
{
    // The recipe is Alice's, so she is the one who adds metas to it.
    signInAs(_alice);
    if (QTest::currentTestFailed())
        return;
    std::optional<QVariant> set;
    node()->setMetaValue(_recipeId, u"PG_VG"_s, u"50/50"_s, [&](const QVariant &a) { set = a; });
    AWAIT(set);
    QCOMPARE(XResultVo(*set).status(), 0.0);
    std::optional<QString> value;
    node()->getMetaValue(_recipeId, u"PG_VG"_s, [&](const QString &t) { value = t; });
    AWAIT(value);
    QCOMPARE(*value, u"50/50"_s);

    const XNodeMetaVoPtr nicotine = XNodeMetaVoPtr::create();
    nicotine->fill(_recipeId, u"NICOTINE"_s, u"6"_s);
    const XNodeMetaVoPtr steep = XNodeMetaVoPtr::create();
    steep->fill(_recipeId, u"STEEP"_s, u"7 jours"_s);
    std::optional<QVariant> added;
    // Both metas go in one call; reading one of them back shows that the batch was stored, and the
    // page below shows the other.
    node()->addMetas({nicotine, steep}, [&](const QVariant &a) { added = a; });
    AWAIT(added);
    QCOMPARE(XResultVo(*added).status(), 0.0);
    std::optional<QString> steepValue;
    node()->getMetaValue(_recipeId, u"STEEP"_s, [&](const QString &t) { steepValue = t; });
    AWAIT(steepValue);
    QCOMPARE(*steepValue, u"7 jours"_s);

    std::optional<QString> missing;
    node()->getMetaValue(_recipeId, u"ABSENT"_s, [&](const QString &t) { missing = t; });
    AWAIT(missing);
    // A meta that does not exist still completes, with an empty string, so a caller cannot tell it
    // from one stored empty.
    QCOMPARE(*missing, QString());

    // The metas travel with the node.
    std::optional<QList<XNodeVoPtr>> page;
    node()->get(XNodeGetParams(u"RECEIPTS"_s).setUserId(_alice.id), [&](const QList<XNodeVoPtr> &l) { page = l; });
    AWAIT(page);
    const XNodeVoPtr recipe = node()->findById(_recipeId);
    QVERIFY(recipe);
    QVERIFY(recipe->findMetaByName(u"NICOTINE"_s));
    QCOMPARE(recipe->findMetaByName(u"NICOTINE"_s)->meta_value(), u"6"_s);
}

void tst_Journeys::statistics()
{
    // Two counts for the same context must add up in one row: the total checked below is exactly
    // 2. A call to setStat for RECEIPTS by Alice in an earlier step would break it.
    for (int i = 0; i < 2; ++i) {
        std::optional<QVariant> counted;
        user()->setStat(u"RECEIPTS"_s, [&](const QVariant &a) { counted = a; });
        AWAIT(counted);
        QCOMPARE(XResultVo(*counted).status(), 0.0);
    }
    std::optional<QList<XStatVoPtr>> stats;
    user()->getStat([&](const QList<XStatVoPtr> &l) { stats = l; });
    AWAIT(stats);
    QCOMPARE(user()->stats(), *stats);
    XStatVoPtr receipts;
    for (const XStatVoPtr &stat : *stats) {
        // Rows whose context cannot be resolved are passed over; the check after the loop catches
        // the case where no row matches.
        if (stat->context() && stat->context()->alias() == u"RECEIPTS"_s)
            receipts = stat;
    }
    QVERIFY(receipts);
    QCOMPARE(receipts->contextId(), Orvane::dms()->contextByAlias(u"RECEIPTS"_s)->id());
    QCOMPARE(receipts->count(), 2.0);
}

void tst_Journeys::askForAndAcceptFriendship()
{
    // Bruno asks Alice.
    signInAs(_bruno);
    if (QTest::currentTestFailed())
        return;
    std::optional<QVariant> asked;
    user()->setFriend(_alice.id, [&](const QVariant &a) { asked = a; });
    AWAIT(asked);
    QCOMPARE(XResultVo(*asked).status(), 0.0);
    XFriendVoPtr request;
    // The request is read from friends() with no getFriend in between, so the list must be up to
    // date when setFriend completes. In a row, user1 is the member who asked and user2 the one who
    // was asked.
    for (const XFriendVoPtr &f : user()->friends()) {
        if (f->user2_id() == _alice.id)
            request = f;
    }
    QVERIFY(request);
    QCOMPARE(request->user1_id(), _bruno.id);
    // Status 1 marks an accepted friendship; a pending one may have another value, which is not
    // pinned down here.
    QVERIFY(request->status() != 1);
    QCOMPARE(request->nicename(), _alice.nicename);
    // user() is the other side as seen by the signed-in member: Alice in Bruno's list, and Bruno
    // for the same row in Alice's list below.
    QVERIFY(request->user());
    QCOMPARE(request->user()->id(), _alice.id);
    QVERIFY2(!request->user()->avatar().isEmpty(), "friend rows show the other member's avatar");
    _friendshipId = request->id();

    std::optional<QVariant> twice;
    user()->setFriend(_alice.id, [&](const QVariant &a) { twice = a; });
    AWAIT(twice);
    // A second request for the same pair must be refused; the test does not fix the status it
    // gets.
    QVERIFY(XResultVo(*twice).status() != 0);

    // Alice sees the request in her list, from Bruno, and accepts it.
    signInAs(_alice);
    if (QTest::currentTestFailed())
        return;
    std::optional<QList<XFriendVoPtr>> friends;
    user()->getFriend(-1, [&](const QList<XFriendVoPtr> &l) { friends = l; });
    AWAIT(friends);
    const XFriendVoPtr pending = findId(*friends, _friendshipId);
    QVERIFY(pending);
    QVERIFY(pending->status() != 1);
    QVERIFY(pending->user());
    QCOMPARE(pending->user()->id(), _bruno.id);
    QCOMPARE(pending->nicename(), _bruno.nicename);

    std::optional<QVariant> accepted;
    // Takes the id of the friendship row, not the id of the member who asked.
    user()->valideFriend(_friendshipId, [&](const QVariant &a) { accepted = a; });
    AWAIT(accepted);
    QCOMPARE(XResultVo(*accepted).status(), 0.0);
    const XFriendVoPtr friendship = findId(user()->friends(), _friendshipId);
    QVERIFY(friendship);
    QCOMPARE(friendship->status(), 1.0);

    // Bruno's wall shows his friends, as seen by Alice: the other side is not her.
    std::optional<QList<XFriendVoPtr>> wall;
    user()->getFriend(_bruno.id, [&](const QList<XFriendVoPtr> &l) { wall = l; });
    AWAIT(wall);
    QCOMPARE(wall->size(), 1);
    // friends() now holds Bruno's list, not Alice's own: it keeps whatever getFriend brought last.
    QCOMPARE(user()->friends(), *wall);
}

void tst_Journeys::messageAFriend()
{
    // Alice, signed in, writes to her new friend.
    std::optional<XNodeVoPtr> sent;
    // This message and the acceptance just before it are the two new entries Bruno finds in the
    // next step.
    node()->add(XNodeAddParams(XDms::CONTEXT_MESSAGES).setReceiverId(_bruno.id).setTitle(u"Recette"_s)
                    .setContent(u"Tu me diras pour la fraise ?"_s),
                [&](const XNodeVoPtr &n) { sent = n; });
    AWAIT(sent);
    QVERIFY(*sent);
    QCOMPARE((*sent)->receiver_id(), _bruno.id);
    QCOMPARE((*sent)->user_id(), _alice.id);
    _messageId = (*sent)->id();
}

void tst_Journeys::timelineAndNewTimeline()
{
    // Alice's timeline: Bruno's like, his comment and his friend request.
    std::optional<std::optional<QList<XTimelineVoPtr>>> alice;
    // The arguments are the number of rows, the id to page from (-1 for the newest) and whether
    // this read counts as looking, which resets the number of new entries.
    node()->getTimelines(30, -1, true, [&](const std::optional<QList<XTimelineVoPtr>> &l) { alice = l; });
    AWAIT(alice);
    QVERIFY(alice->has_value());
    // Bruno liked, unliked and liked again, yet one entry remains.
    QCOMPARE(withAction(**alice, XTimelineVo::ACTION_LIKES).size(), 1);
    const QList<XTimelineVoPtr> comments = withAction(**alice, XTimelineVo::ACTION_COMMENTS);
    QCOMPARE(comments.size(), 1);
    QVERIFY(comments.at(0)->node());
    QCOMPARE(comments.at(0)->node()->id(), _commentId);
    QVERIFY(comments.at(0)->node()->parent());
    QCOMPARE(comments.at(0)->node()->parent()->id(), _recipeId);
    const QList<XTimelineVoPtr> asks = withAction(**alice, XTimelineVo::ACTION_FRIEND_ADD);
    QCOMPARE(asks.size(), 1);
    QVERIFY(asks.at(0)->friendUser());
    QCOMPARE(asks.at(0)->friendUser()->id(), _bruno.id);

    // Bruno: the message and the acceptance are new to him, until he looks.
    signInAs(_bruno);
    if (QTest::currentTestFailed())
        return;
    // An impossible value is planted first, so the 2 checked below must come from this poll and
    // not from an earlier state.
    node()->setNewTimeline(-5);
    std::optional<std::optional<QList<XTimelineVoPtr>>> poll;
    node()->getTimelines(30, -1, false, [&](const std::optional<QList<XTimelineVoPtr>> &l) { poll = l; });
    AWAIT(poll);
    QVERIFY(poll->has_value());
    // One message and one acceptance make 2. Bruno has not read his timeline with the flag set
    // before this, so both still count as new.
    QCOMPARE(node()->newTimeline(), 2.0);
    const QList<XTimelineVoPtr> messages = withAction(**poll, XTimelineVo::ACTION_MESSAGES);
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages.at(0)->node());
    QCOMPARE(messages.at(0)->node()->id(), _messageId);
    QCOMPARE(messages.at(0)->node()->content(), u"Tu me diras pour la fraise ?"_s);
    QCOMPARE(messages.at(0)->node()->nicename(), _alice.nicename);
    QCOMPARE(messages.at(0)->node()->receiver_id(), _bruno.id);
    const QList<XTimelineVoPtr> valid = withAction(**poll, XTimelineVo::ACTION_FRIEND_VALID);
    QCOMPARE(valid.size(), 1);
    QVERIFY(valid.at(0)->user());
    QCOMPARE(valid.at(0)->user()->id(), _alice.id);

    std::optional<std::optional<QList<XTimelineVoPtr>>> look;
    node()->getTimelines(30, -1, true, [&](const std::optional<QList<XTimelineVoPtr>> &l) { look = l; });
    AWAIT(look);
    std::optional<std::optional<QList<XTimelineVoPtr>>> after;
    node()->getTimelines(30, -1, false, [&](const std::optional<QList<XTimelineVoPtr>> &l) { after = l; });
    AWAIT(after);
    QVERIFY(after->has_value());
    QCOMPARE(node()->newTimeline(), 0.0);
    // Looking resets the count and leaves the entries in place.
    QCOMPARE((*after)->size(), (*poll)->size());

    // Paging by the last entry's id.
    std::optional<std::optional<QList<XTimelineVoPtr>>> one;
    node()->getTimelines(1, -1, true, [&](const std::optional<QList<XTimelineVoPtr>> &l) { one = l; });
    AWAIT(one);
    QVERIFY(one->has_value());
    QCOMPARE((*one)->size(), 1);
    std::optional<std::optional<QList<XTimelineVoPtr>>> older;
    // Paging excludes the entry whose id is given. If the poll had 2 entries, the first page takes
    // 1 and this one returns the remaining 1, without repeating the first.
    node()->getTimelines(30, (*one)->at(0)->id(), true, [&](const std::optional<QList<XTimelineVoPtr>> &l) { older = l; });
    AWAIT(older);
    QVERIFY(older->has_value());
    QCOMPARE((*older)->size(), (*poll)->size() - 1);
    QVERIFY(!findId(**older, (*one)->at(0)->id()));
}

void tst_Journeys::search()
{
    std::optional<QList<XUserVoPtr>> people;
    user()->getUsers(u"alice"_s, [&](const QList<XUserVoPtr> &l) { people = l; });
    AWAIT(people);
    const XUserVoPtr alice = findId(*people, _alice.id);
    QVERIFY(alice);
    QCOMPARE(alice->nicename(), _alice.nicename);
    QVERIFY2(!alice->avatar().isEmpty(), "search rows show the member's avatar");
    // Bruno is signed in and registered, so his absence shows that the text really filters.
    QVERIFY(!findId(*people, _bruno.id));

    std::optional<QList<XNodeVoPtr>> recipes;
    // Capitals in the search still find "Fraise des bois": the match ignores case.
    node()->get(XNodeGetParams(u"RECEIPTS"_s).setTitle(u"FRAISE"_s), [&](const QList<XNodeVoPtr> &l) { recipes = l; });
    AWAIT(recipes);
    QCOMPARE(recipes->size(), 1);
    QCOMPARE(recipes->at(0)->id(), _recipeId);

    std::optional<QList<XNodeVoPtr>> nothing;
    node()->get(XNodeGetParams(u"RECEIPTS"_s).setTitle(u"framboise"_s), [&](const QList<XNodeVoPtr> &l) { nothing = l; });
    AWAIT(nothing);
    QVERIFY(nothing->isEmpty());
}

void tst_Journeys::remove()
{
    // Bruno clears a timeline entry, then ends the friendship.
    std::optional<std::optional<QList<XTimelineVoPtr>>> before;
    node()->getTimelines(30, -1, true, [&](const std::optional<QList<XTimelineVoPtr>> &l) { before = l; });
    AWAIT(before);
    QVERIFY(before->has_value());
    const QList<XTimelineVoPtr> valid = withAction(**before, XTimelineVo::ACTION_FRIEND_VALID);
    QCOMPARE(valid.size(), 1);
    bool cleared = false;
    // The completion carries no result, so the timeline is read again to prove that this entry,
    // and no other, went away.
    node()->delTimeline(valid.at(0)->id(), [&] { cleared = true; });
    QTRY_VERIFY(cleared);
    std::optional<std::optional<QList<XTimelineVoPtr>>> after;
    node()->getTimelines(30, -1, true, [&](const std::optional<QList<XTimelineVoPtr>> &l) { after = l; });
    AWAIT(after);
    QVERIFY(after->has_value());
    QCOMPARE((*after)->size(), (*before)->size() - 1);
    QVERIFY(!findId(**after, valid.at(0)->id()));

    std::optional<QVariant> ended;
    user()->delFriend(_friendshipId, [&](const QVariant &a) { ended = a; });
    AWAIT(ended);
    QCOMPARE(XResultVo(*ended).status(), 0.0);
    std::optional<QList<XFriendVoPtr>> friends;
    user()->getFriend(-1, [&](const QList<XFriendVoPtr> &l) { friends = l; });
    AWAIT(friends);
    QVERIFY(friends->isEmpty());

    // Bruno may not delete Alice's recipe; Alice may.
    bool refusedDone = false;
    // The id travels as text. It goes through qint64 because QString::number on a double keeps six
    // significant digits: 1234567 would become 1.23457e+06.
    node()->del(QString::number(qint64(_recipeId)), [&] { refusedDone = true; });
    // The completion runs although the service refuses, so it says that the request is over, not
    // that the node is gone. Fetching the feed again is what settles it, here and after Alice's
    // own call.
    QTRY_VERIFY(refusedDone);
    std::optional<QList<XNodeVoPtr>> still;
    node()->get(XNodeGetParams(u"RECEIPTS"_s).setScope(u"0,1"_s), [&](const QList<XNodeVoPtr> &l) { still = l; });
    AWAIT(still);
    QVERIFY(node()->findById(_recipeId));

    signInAs(_alice);
    if (QTest::currentTestFailed())
        return;
    bool deleted = false;
    node()->del(QString::number(qint64(_recipeId)), [&] { deleted = true; });
    QTRY_VERIFY(deleted);
    std::optional<QList<XNodeVoPtr>> feed;
    node()->get(XNodeGetParams(u"NEWS,RECEIPTS"_s).setNbRow(20).setScope(u"0,1"_s), [&](const QList<XNodeVoPtr> &l) { feed = l; });
    AWAIT(feed);
    QVERIFY(!node()->findById(_recipeId));
    // The news, by the same author, must survive, which shows that the deletion hit one node and
    // not the whole feed.
    QVERIFY(node()->findById(_newsId));
    // Its comments went with it.
    std::optional<QList<XNodeVoPtr>> comments;
    node()->get(XNodeGetParams(XDms::CONTEXT_COMMENTS).setParentId(_recipeId), [&](const QList<XNodeVoPtr> &l) { comments = l; });
    AWAIT(comments);
    QVERIFY(comments->isEmpty());
}

// A friends-only recipe as the publishing form edits it: the kit reads the stored scope from the
// service's records, and an edit that leaves it alone (-1) keeps it.
void tst_Journeys::editKeepsTheScope()
{
    // Relies on remove having left Alice signed in; the check makes a changed order fail here and
    // not further down.
    QCOMPARE(user()->id(), _alice.id);
    std::optional<XNodeVoPtr> added;
    node()->add(XNodeAddParams(u"RECEIPTS"_s).setTitle(u"Cassis"_s).setContent(u"Entre amis"_s).setScope(2),
                [&](const XNodeVoPtr &n) { added = n; });
    AWAIT(added);
    QVERIFY(*added);
    QCOMPARE((*added)->scope(), 2.0);
    const double id = (*added)->id();

    std::optional<QList<XNodeVoPtr>> mine;
    // No scope is set in this query, and the friends-only recipe must still be among the author's
    // own nodes.
    node()->get(XNodeGetParams(u"RECEIPTS"_s).setUserId(_alice.id), [&](const QList<XNodeVoPtr> &l) { mine = l; });
    AWAIT(mine);
    const XNodeVoPtr listed = findId(*mine, id);
    QVERIFY(listed);
    QCOMPARE(listed->scope(), 2.0);

    std::optional<XNodeVoPtr> edited;
    node()->add(XNodeAddParams(u"RECEIPTS"_s)
                    .setNodeId(id)
                    .setTitle(u"Cassis givré"_s)
                    .setContent(u"Entre amis"_s)
                    .setScope(-1),
                [&](const XNodeVoPtr &n) { edited = n; });
    AWAIT(edited);
    QVERIFY(*edited);
    QCOMPARE((*edited)->id(), id);
    QCOMPARE((*edited)->title(), u"Cassis givré"_s);
    QCOMPARE((*edited)->scope(), 2.0);

    // This recipe belongs to this step alone, so it is deleted instead of being left in the feed.
    bool deleted = false;
    node()->del(QString::number(qint64(id)), [&] { deleted = true; });
    QTRY_VERIFY(deleted);
}

void tst_Journeys::facebookSignIn()
{
    // Without the platform's token the service cannot verify the sign-in.
    std::optional<XUserVoPtr> refused;
    user()->facebook(u"1000123"_s, [&](const XUserVoPtr &u) { refused = u; });
    AWAIT(refused);
    QVERIFY((*refused)->status() != 0);
    QVERIFY(user()->facebookId().isEmpty());
    // A refused Facebook sign-in must not disturb the current session: Alice is still the member.
    QCOMPARE(user()->id(), _alice.id);

    // The token has to be in place before facebook() is called; the same call without it was
    // refused above.
    user()->setFacebookAccessToken(u"TOKEN-FB-1"_s);
    std::optional<XUserVoPtr> signedIn;
    user()->facebook(u"1000123"_s, [&](const XUserVoPtr &u) { signedIn = u; });
    AWAIT(signedIn);
    QCOMPARE((*signedIn)->status(), 0.0);
    QVERIFY((*signedIn)->id() > 0);
    // The Facebook account has no link to Alice, so the service must give it a member of its own.
    QVERIFY((*signedIn)->id() != _alice.id);
    QCOMPARE(user()->id(), (*signedIn)->id());
    QCOMPARE(user()->facebookId(), u"1000123"_s);
    // The password is derived from the Facebook id, and the kit keeps it as it keeps a typed one
    // after login.
    QCOMPARE(user()->password(), XDmsUser::facebookPassword(u"1000123"_s));
    QVERIFY(!user()->sessionID().isEmpty());
    // The graph gives the same answer to whatever it is asked, so the recorded query is the proof
    // that the service passed the member's token on.
    const RecordedRequest check = _facebookGraph.lastRequest();
    QCOMPARE(check.query.queryItemValue(u"access_token"_s, QUrl::FullyDecoded), u"TOKEN-FB-1"_s);

    // The session works: the new member can read the feed.
    std::optional<QList<XNodeVoPtr>> feed;
    node()->get(XNodeGetParams(u"NEWS,RECEIPTS"_s).setScope(u"0,1"_s), [&](const QList<XNodeVoPtr> &l) { feed = l; });
    AWAIT(feed);
    QVERIFY(node()->findById(_newsId));
}

void tst_Journeys::logout()
{
    bool done = false;
    user()->logout([&] { done = true; });
    QTRY_VERIFY(done);
    // Logging out raises the same event as a lost session. It must come once, and it is cleared so
    // that the next check sees the event of the refused request and not this one.
    QCOMPARE(_events, QStringList{XDms::ON_USER_LOGGOUT});
    QVERIFY(user()->sessionID().isEmpty());
    QVERIFY(user()->password().isEmpty());
    _events.clear();

    // Without a session the service answers status 100: the bus says so, no completion.
    bool called = false;
    user()->getStat([&](const QList<XStatVoPtr> &) { called = true; });
    QTRY_COMPARE(_events, QStringList{XDms::ON_USER_LOGGOUT});
    // A completion that came shortly after the event would slip past an immediate check, so the
    // loop runs a little longer first.
    QTest::qWait(100);
    QVERIFY(!called);
}

// The guiless main creates a QCoreApplication, so no display is needed. That is enough for
// photoBase64, which fills rectangles in a QImage; drawing text would need a GUI application. The
// include below brings in the moc output, which a Q_OBJECT class defined in a source file
// requires.
QTEST_GUILESS_MAIN(tst_Journeys)
#include "tst_journeys.moc"
