/*
 * Checks the localisation service from loading to lookup: an XML language file is fetched on the
 * event loop, parsed into a table of keys and texts, handed to a callback and announced through
 * the event dispatcher, and markup is turned into rich text. Tests that need texts mostly go
 * through one helper, which turns the asynchronous callback into true or false. The first two
 * tests share the application-wide service: the first needs it unloaded and the second fills it,
 * so their order matters. The others create their own service where they need one, but the
 * dispatcher stays common to them all.
 */
#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/display/services/XLocalisationService.h"

#include "LoopbackHttpServer.h"

#include <QDateTime>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The service takes the qrc URL form. QFile does not understand that scheme, so the test that
// reads the raw bytes opens the same resource with the ":/" prefix.
const QString languageFile = QStringLiteral("qrc:/assets/langs/FR_fr.xml");

// The order of this list is part of the check: each key is searched for from the position of the
// one before. Other keys may stand between them in the file, but swapping two entries here makes
// the test fail.
const QStringList fileKeys = {
    QStringLiteral("btn_facebook"), QStringLiteral("btn_register"), QStringLiteral("btn_login"),
    QStringLiteral("new_generation_of"), QStringLiteral("vap"), QStringLiteral("share_your_flavors"),
    QStringLiteral("forget"), QStringLiteral("username"), QStringLiteral("password"), QStringLiteral("email"),
    QStringLiteral("register_username"), QStringLiteral("register_password"), QStringLiteral("register_email"),
    QStringLiteral("register_champ"), QStringLiteral("register_picture"), QStringLiteral("register_picture_desc"),
    QStringLiteral("register_register"), QStringLiteral("cgu"), QStringLiteral("calc_title1"),
    QStringLiteral("calc_title2"), QStringLiteral("calc_title3"), QStringLiteral("calc_text1"),
    QStringLiteral("calc_text2"), QStringLiteral("calc_text3"), QStringLiteral("calc_text4"),
    QStringLiteral("calc_text5"), QStringLiteral("calc_text6"), QStringLiteral("calc_text7"),
    QStringLiteral("calc_text8"), QStringLiteral("calc_text9"), QStringLiteral("calc_text10"),
    QStringLiteral("calc_btn"), QStringLiteral("calc_btn_return"), QStringLiteral("calc_ingre"),
    QStringLiteral("calc_ml"), QStringLiteral("calc_gouttes"), QStringLiteral("from"), QStringLiteral("recette_title"),
    QStringLiteral("recette_desc"), QStringLiteral("recette_picture"), QStringLiteral("recette_picture2"),
    QStringLiteral("public"), QStringLiteral("friends"), QStringLiteral("calculatrice"), QStringLiteral("messages"),
    QStringLiteral("search"), QStringLiteral("new_recette"), QStringLiteral("new_news"), QStringLiteral("actualite"),
    QStringLiteral("profil_title"), QStringLiteral("profil_username"), QStringLiteral("profil_password"),
    QStringLiteral("profil_info_gen"), QStringLiteral("profil_birthday"), QStringLiteral("profil_adress"),
    QStringLiteral("profil_sexe"), QStringLiteral("profil_email"), QStringLiteral("mail_title"),
    QStringLiteral("mail_content"), QStringLiteral("mess_comment"), QStringLiteral("mess_share"),
    QStringLiteral("mess_love"), QStringLiteral("mess_publish"), QStringLiteral("mess_cancel"),
    QStringLiteral("search_input"), QStringLiteral("search_receipts"), QStringLiteral("search_friends"),
    QStringLiteral("mure_title"), QStringLiteral("node_title"), QStringLiteral("reporting"),
    QStringLiteral("reporting_ok"),
};

// Loads and runs the event loop until the callback has come (or not).
bool loadAndWait(XLocalisationService &service, const QString &path, QVariant *table = nullptr, int timeoutMs = 5000)
{
    bool done = false;
    service.load(path, [&](const QVariant &t) {
        done = true;
        if (table)
            *table = t;
    });
    // An immediate callback is reported just like one that never comes, so each QVERIFY around
    // this helper also checks that the answer is asynchronous.
    if (done)
        return false; // must not come before load() returns
    // qWaitFor runs the event loop and returns as soon as the flag is set, so the full timeout is
    // spent only when no callback comes.
    return QTest::qWaitFor([&] { return done; }, timeoutMs);
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, so beforeLoadEveryKeyIsItself
// has to stay first. A slot ending in _data supplies the rows for the test of the same name.
class TestLocalisation : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function and each data row, also after a failed one. The
    // listeners write to locals of the test that added them, so none may survive into the next
    // run.
    void cleanup() { Orvane::eventDispatcher()->removeEventListeners(); }

    void beforeLoadEveryKeyIsItself();
    void languageFileHasTheKeysInOrder();
    void texts_data();
    void texts();
    void finishedComesAfterTheCallbackWithTheTable();
    void requestCarriesTimeKey();
    void eachLoadReplacesTheTable();
    void unreadableFileEndsNothing_data();
    void unreadableFileEndsNothing();
    void richText_data();
    void richText();
};

// Without a table both r() and tf() fall back on the key, so a lookup made too early gives the
// key's name and not an empty text.
void TestLocalisation::beforeLoadEveryKeyIsItself()
{
    XLocalisationService &shared = *Orvane::localisation();
    QVERIFY(!shared.isLoaded());
    QCOMPARE(shared.r(QStringLiteral("vap")), QStringLiteral("vap"));
    QCOMPARE(shared.tf(QStringLiteral("btn_login")), QStringLiteral("btn_login"));
    QCOMPARE(shared.r(QString()), QString());
}

void TestLocalisation::languageFileHasTheKeysInOrder()
{
    QFile file(QStringLiteral(":/assets/langs/FR_fr.xml"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Comparing from the very first byte also rules out a byte order mark or blank line ahead of
    // the declaration.
    QVERIFY(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    // Marked-up texts sit in CDATA sections.
    QVERIFY(bytes.contains("<btn_facebook><![CDATA[<b>S'inscrire</b> avec facebook]]></btn_facebook>"));
    // The line break tag in this text has no end tag. Outside CDATA it would make the whole file
    // ill-formed XML.
    QVERIFY(bytes.contains("<calc_title3><![CDATA[Pour obtenir la recette, remplir les champs<br>ci-dessous puis valider]]>"));

    XLocalisationService &shared = *Orvane::localisation();
    QVERIFY(loadAndWait(shared, languageFile));
    // The first texts keep their order; the screens' own texts come among and after them.
    const QStringList keys = shared.keys();
    // Holds the position of the last key found. For keys a, x, b and a list of a, b it goes 0,
    // then 2; had b stood before a, the search from a would give -1 and stop the test. After the
    // loop it is the position of reporting_ok, the bound that the message keys must exceed.
    qsizetype at = 0;
    for (const QString &key : fileKeys) {
        at = keys.indexOf(key, at);
        QVERIFY2(at >= 0, qPrintable(key));
    }
    // The service's message keys, which the connection screen shows, come after all of them.
    for (const char *message : {"invalidusername", "invalidpassword", "disabledaccount", "error_db",
                                "error_email_exist", "error_email_format", "error_email_format_error",
                                "error_email_not_found", "error_email_send", "password_send", "passwordsend",
                                "toomanyattempts", "error_register_throttled"})
        QVERIFY2(keys.indexOf(QString::fromLatin1(message)) > at, message);
    // A key written twice would show as itself: each is there once.
    QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());
    // Counts opening tags in the raw file, apart from what the parser made of them. The closing
    // bracket is part of the pattern, so calc_text1 does not also count calc_text10. It also means
    // that a key element written with attributes would not be found.
    for (const QString &key : keys)
        QCOMPARE(int(bytes.count(QByteArray("<" + key.toUtf8() + ">"))), 1);
    QCOMPARE(shared.table().size(), keys.size());
    // r() gives back the key for a missing or empty text, so a different result proves that there
    // is a real one. A text spelled exactly like its key would fail here too.
    for (const QString &key : keys)
        QVERIFY2(shared.r(key) != key, qPrintable(key)); // every key has a text of its own
}

// Each row is a key and the text expected from the real language file, so a change of wording
// there must be repeated here.
void TestLocalisation::texts_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::newRow("vap") << QStringLiteral("vap") << QStringLiteral("VAP'");
    QTest::newRow("slogan") << QStringLiteral("new_generation_of") << QStringLiteral("NEW GENERATION OF");
    QTest::newRow("accents") << QStringLiteral("reporting_ok") << QStringLiteral("Abus signalé");
    // r() leaves the markup as it is; making it fit for display is the separate work of
    // toRichText().
    QTest::newRow("markup as written") << QStringLiteral("btn_login") << QStringLiteral("Déjà inscrit ? <b>connectez-vous !</b>");
    QTest::newRow("recipient") << QStringLiteral("from") << QStringLiteral("À :");
    // A key the file lacks shows as itself.
    for (const char *absent : {"no_such_text", "invalid_password", "Forget", "forget "})
        QTest::newRow(absent) << QString::fromLatin1(absent) << QString::fromLatin1(absent);
    // The service's message keys have sentences of their own; the two keys of a pair may share one.
    QTest::newRow("invalidpassword") << QStringLiteral("invalidpassword")
                                     << QStringLiteral("Mot de passe incorrect. Après plusieurs essais manqués, "
                                                       "patientez quelques minutes avant de réessayer.");
    QTest::newRow("toomanyattempts") << QStringLiteral("toomanyattempts")
                                     << QStringLiteral("Trop de tentatives, réessayez dans une minute");
    QTest::newRow("error_email_format") << QStringLiteral("error_email_format")
                                        << QStringLiteral("Cette adresse e-mail n'est pas valide.");
    QTest::newRow("error_email_format_error") << QStringLiteral("error_email_format_error")
                                              << QStringLiteral("Cette adresse e-mail n'est pas valide.");
    QTest::newRow("passwordsend") << QStringLiteral("passwordsend")
                                  << QStringLiteral("Un mot de passe provisoire vous a été envoyé par e-mail.");
    // Texts the screens used to carry themselves, word for word; an entity and a line break read back.
    QTest::newRow("notification") << QStringLiteral("notification_text")
                                  << QStringLiteral("Vous avez des nouveaux messages");
    QTest::newRow("invitation") << QStringLiteral("invite_message") << QStringLiteral("Essayez cette application!");
    QTest::newRow("ampersand") << QStringLiteral("share_name")
                               << QStringLiteral("L'application Kelvaro sur Ios & Androïd");
    QTest::newRow("line break") << QStringLiteral("update_message")
                                << QStringLiteral("Une nouvelle version de Kelvaro est disponible.\nMettez "
                                                  "l'application à jour depuis votre magasin d'applications pour "
                                                  "continuer.");
    QTest::newRow("apostrophe first") << QStringLiteral("date_now") << QStringLiteral("à l'instant");
    // The placeholder comes back unfilled. Passing the result through QString::arg with 3 would
    // give "il y a 3 jours".
    QTest::newRow("argument") << QStringLiteral("date_days") << QStringLiteral("il y a %1 jours");
    QTest::newRow("empty key") << QString() << QString();
}

void TestLocalisation::texts()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    XLocalisationService service;
    // Each row loads the file into a new service, so no row depends on what another one left
    // behind.
    QVERIFY(loadAndWait(service, languageFile));
    // The rows "Forget" and "forget " come back unchanged although the file has the key "forget":
    // lookups are exact, with no case folding and no trimming.
    QCOMPARE(service.r(key), text);
}

void TestLocalisation::finishedComesAfterTheCallbackWithTheTable()
{
    // Callback and listener both append to this list, so it records which ran first. The load is
    // started directly, not through loadAndWait, because the list must be looked at before the
    // event loop runs.
    QStringList order;
    QVariant dispatched;
    const QObject owner;
    Orvane::eventDispatcher()->addEventListener(XLocalisationService::ON_FINISHED, XListener(&owner, "finished", [&](XEvent &e) {
        order << QStringLiteral("event");
        dispatched = e.data();
    }));
    XLocalisationService service;
    bool done = false;
    QVariant table;
    service.load(languageFile, [&](const QVariant &t) {
        order << QStringLiteral("callback");
        table = t;
        done = true;
    });
    QVERIFY(order.isEmpty()); // the answer arrives later, on the event loop
    // Only the callback is waited for, yet the next line expects the event as well, so the event
    // has to follow within this same wait.
    QTRY_VERIFY(done);
    QCOMPARE(order, (QStringList{QStringLiteral("callback"), QStringLiteral("event")}));
    QCOMPARE(table.toMap().value(QStringLiteral("vap")), QVariant(QStringLiteral("VAP'")));
    // The event carries the same table as the callback, so a listener needs nothing else to get at
    // the texts.
    QCOMPARE(dispatched, table);
}

void TestLocalisation::requestCarriesTimeKey()
{
    LoopbackHttpServer server;
    QVERIFY(server.listen());
    // The answer is registered under a path with a leading slash, while the load below joins
    // baseUrl() and "langs" without one, so baseUrl() has to end in a slash.
    server.answer(QStringLiteral("/langs/FR_fr.xml"),
                  LoopbackHttpServer::xml("<com><nordwell><vap>VAP'</vap></nordwell></com>"));
    XLocalisationService service;
    // The clock is read on both sides of the load to bracket the time sent. With 5000 before and
    // 5040 after, 5020 passes, while the same moment in seconds, 5, fails. Both ends are
    // inclusive, as a quick load can fit in one millisecond.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(loadAndWait(service, server.baseUrl() + QStringLiteral("langs/FR_fr.xml")));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    // One load makes exactly one request, which also ensures that lastRequest() is the one meant.
    QCOMPARE(server.requests().size(), 1);
    const RecordedRequest request = server.lastRequest();
    bool ok = false;
    const qint64 time = request.query.queryItemValue(QStringLiteral("time")).toLongLong(&ok);
    // A missing or non-numeric value converts to 0 with ok false, so this separates a bad
    // parameter from a wrong time.
    QVERIFY(ok);
    QVERIFY(time >= before && time <= after);
    QCOMPARE(service.r(QStringLiteral("vap")), QStringLiteral("VAP'"));
}

void TestLocalisation::eachLoadReplacesTheTable()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("second.xml"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Covers three cases against the first file: a key that is new, one that stays but has no
    // text, and, by omission, all the keys that should disappear.
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<com>\n  <nordwell>\n    <only>Seul</only>\n    <vap></vap>\n  </nordwell>\n</com>\n");
    // Closing flushes the buffer, so the service reads the complete file.
    file.close();

    XLocalisationService service;
    QVERIFY(loadAndWait(service, languageFile));
    QVERIFY(loadAndWait(service, QUrl::fromLocalFile(path).toString()));
    QCOMPARE(service.r(QStringLiteral("only")), QStringLiteral("Seul"));
    QCOMPARE(service.r(QStringLiteral("vap")), QStringLiteral("vap")); // empty text: the key
    QCOMPARE(service.r(QStringLiteral("cgu")), QStringLiteral("cgu")); // gone with the old table
    // A key with an empty text is still listed, although r() treats it as having none.
    QCOMPARE(service.keys(), (QStringList{QStringLiteral("only"), QStringLiteral("vap")}));
    // A plain path works as well.
    QVERIFY(loadAndWait(service, path));
}

void TestLocalisation::unreadableFileEndsNothing_data()
{
    // Each row is the content of a language file that must fail to load.
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::newRow("missing file") << QByteArray();
    // The vap element is never closed. Its text can be read before the error shows, but must not
    // reach the table.
    QTest::newRow("broken XML") << QByteArray("<com><nordwell><vap>x</nordwell>");
}

void TestLocalisation::unreadableFileEndsNothing()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lang.xml"));
    // For the empty row nothing is written, so the path points to no file. Otherwise the QFile is
    // closed and flushed at the end of this block, before the load.
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    bool finished = false;
    const QObject owner;
    Orvane::eventDispatcher()->addEventListener(XLocalisationService::ON_FINISHED,
                                                XListener(&owner, "f", [&](XEvent &) { finished = true; }));
    XLocalisationService service;
    // A good load comes first: it fills the table that must survive, and it proves that the
    // listener works, so its later silence means something.
    QVERIFY(loadAndWait(service, languageFile));
    QVERIFY(finished);
    // Reset so that the flag speaks only for the failing load.
    finished = false;
    // That no callback comes can only be shown by waiting out the whole timeout, so it is cut to
    // 300 ms from the default of 5000.
    QVERIFY(!loadAndWait(service, path, nullptr, 300));
    QVERIFY(!finished);
    QCOMPARE(service.r(QStringLiteral("vap")), QStringLiteral("VAP'")); // the table is kept
}

void TestLocalisation::richText_data()
{
    QTest::addColumn<QString>("markup");
    QTest::addColumn<QString>("rich");
    QTest::newRow("bold run") << QStringLiteral("<b>S'inscrire</b> avec facebook") << QStringLiteral("<b>S'inscrire</b> avec facebook");
    // Three spellings, one of them in upper case and one with a space, all come out in the same
    // self-closed form.
    QTest::newRow("line breaks") << QStringLiteral("a<br>b<BR/>c<br />d") << QStringLiteral("a<br/>b<br/>c<br/>d");
    // Unsupported tags are escaped, quotes included, so the reader sees them as text and they have
    // no effect.
    QTest::newRow("other markup is shown, not run") << QStringLiteral("<i>x</i> <a href=\"u\">y</a>")
                                                    << QStringLiteral("&lt;i&gt;x&lt;/i&gt; &lt;a href=&quot;u&quot;&gt;y&lt;/a&gt;");
    // A bracket that opens no known tag is ordinary text and is escaped like the ampersand.
    QTest::newRow("special characters") << QStringLiteral("1 < 2 & 3 > 2") << QStringLiteral("1 &lt; 2 &amp; 3 &gt; 2");
    // With the next row, this shows that the bold tags in the result are balanced whatever the
    // input: a missing end is added, a surplus one removed.
    QTest::newRow("unclosed bold is closed") << QStringLiteral("<b>gras") << QStringLiteral("<b>gras</b>");
    QTest::newRow("stray end tag is dropped") << QStringLiteral("fin</b>") << QStringLiteral("fin");
    QTest::newRow("plain") << QStringLiteral("Mot de passe") << QStringLiteral("Mot de passe");
}

void TestLocalisation::richText()
{
    QFETCH(QString, markup);
    QFETCH(QString, rich);
    // toRichText() is static and works on its argument alone, so no service and no load are
    // needed.
    QCOMPARE(XLocalisationService::toRichText(markup), rich);
}

// Supplies main() with the application object that the event loop waits rely on. The moc file is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestLocalisation)
#include "tst_localisation.moc"
