// A form's draft against a loopback service: written as the member pauses, and at once on a
// transport fault, when the form is covered and when it goes; only what differs from what the
// form opened with, and is not blank, is worth one; offered back to the member who typed it and to
// no one else, taken up without a second write, discarded, removed once sent unless the member
// typed on; a damaged drafts' file said once, a file that cannot be written said where it happens.
#include "ScreenTestKit.h"

#include "appdatas/AppDatas.h"
#include "appdatas/DraftStore.h"
#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsNode.h"
#include "views/BaseView.h"
#include "views/FormDraft.h"
#include "views/ViewNavigator.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString FORM = QStringLiteral("comment:42");
const QString TEXT = QStringLiteral("text");

QVariantMap text(const QString &value)
{
    return {{TEXT, value}};
}

QImage photo(const QColor &colour)
{
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

const DraftStore::Draft *stored(double member, const QString &form = FORM)
{
    return DraftStore::shared().find(member, form);
}

QString storedText(double member, const QString &form = FORM)
{
    const DraftStore::Draft *draft = stored(member, form);
    return draft ? draft->fields.value(TEXT).toString() : QString();
}

} // namespace

class TestFormDraft : public ScreenTestKit
{
    Q_OBJECT

private slots:
    void initTestCase() { startUp(); }
    void init();
    void cleanup();

    void keptAtOnceOnAFault();
    void keptWhenCoveredOrGone();
    void worthKeeping_data();
    void worthKeeping();
    void offeredToItsMemberOnly();
    void resumedAndDiscarded();
    void sentUnlessTypedOn();
    void fileProblems();

private:
    // A draft left by member `member` for FORM.
    void leave(int member, const QString &value, const QImage &picture = {});
};

void TestFormDraft::init()
{
    resetKernel();
    shakeHands({QStringLiteral("NEWS"), QStringLiteral("RECEIPTS"), QStringLiteral("_COMMENTS")});
    signIn(7);
}

void TestFormDraft::cleanup()
{
    settle();
    tearDownKernel();
}

void TestFormDraft::leave(int member, const QString &value, const QImage &picture)
{
    signIn(member);
    FormDraft draft;
    draft.open(FORM, text({}));
    draft.update(text(value));
    if (!picture.isNull())
        draft.updatePhoto(picture);
    draft.flush();
    QCOMPARE(storedText(member), value);
}

void TestFormDraft::keptAtOnceOnAFault()
{
    FormDraft draft;
    draft.open(FORM, text({}));
    draft.update(text(QStringLiteral("Très bonne recette")));
    // Typing on: nothing written before the member pauses.
    QVERIFY(!stored(7));
    // The service goes away: the request's fault writes it, the pause not waited for.
    _server.answer(QStringLiteral("gettimelines"), LoopbackHttpServer::dropConnection());
    bool faulted = false;
    XListener listener(&faulted, QByteArrayLiteral("fault"), [&faulted] { faulted = true; });
    Orvane::eventDispatcher()->addEventListener(XDms::ON_FAULT, listener);
    Orvane::dms()->node()->getTimelines(30, -1, false, [](const auto &) {});
    QTRY_VERIFY(faulted);
    QCOMPARE(storedText(7), QStringLiteral("Très bonne recette"));
    Orvane::eventDispatcher()->removeEventListener(XDms::ON_FAULT, listener);

    // Otherwise a pause in the typing writes it.
    draft.update(text(QStringLiteral("Très bonne recette !")));
    QCOMPARE(storedText(7), QStringLiteral("Très bonne recette"));
    QTRY_COMPARE(storedText(7), QStringLiteral("Très bonne recette !"));
}

void TestFormDraft::keptWhenCoveredOrGone()
{
    BaseView view;
    auto *draft = new FormDraft(&view);
    draft->open(FORM, text({}));
    draft->update(text(QStringLiteral("Couvert")));
    QVERIFY(!stored(7));
    // Another screen over the form: it may never come back on top.
    emit view.deactivated();
    QCOMPARE(storedText(7), QStringLiteral("Couvert"));

    auto gone = std::make_unique<FormDraft>();
    gone->open(FormDraft::comment(43), text({}));
    gone->update(text(QStringLiteral("Parti")));
    gone.reset();
    QCOMPARE(storedText(7, FormDraft::comment(43)), QStringLiteral("Parti"));
}

void TestFormDraft::worthKeeping_data()
{
    QTest::addColumn<QVariantMap>("opening");
    QTest::addColumn<QVariantMap>("shown");
    QTest::addColumn<bool>("withPhoto");
    QTest::addColumn<bool>("kept");
    const auto post = [](bool recipe, const QString &title, const QString &content) {
        return QVariantMap{{QStringLiteral("recipe"), recipe},
                           {QStringLiteral("title"), title},
                           {QStringLiteral("content"), content},
                           {QStringLiteral("status"), 0}};
    };
    QTest::newRow("nothing typed") << text({}) << text({}) << false << false;
    QTest::newRow("blanks") << text({}) << text(QStringLiteral(" \n\t ")) << false << false;
    QTest::newRow("typed") << text({}) << text(QStringLiteral("Oui")) << false << true;
    QTest::newRow("a photo alone") << text({}) << text({}) << true << true;
    QTest::newRow("the kind alone") << post(true, {}, {}) << post(false, {}, {}) << false << false;
    QTest::newRow("a change left as it opened") << post(true, QStringLiteral("Titre"), QStringLiteral("Texte"))
                                                << post(true, QStringLiteral("Titre"), QStringLiteral("Texte")) << false
                                                << false;
    QTest::newRow("a change, another kind") << post(true, QStringLiteral("Titre"), QStringLiteral("Texte"))
                                            << post(false, QStringLiteral("Titre"), QStringLiteral("Texte")) << false
                                            << true;
    QTest::newRow("a change, text erased") << post(true, QStringLiteral("Titre"), QStringLiteral("Texte"))
                                           << post(true, {}, {}) << false << false;
}

void TestFormDraft::worthKeeping()
{
    QFETCH(QVariantMap, opening);
    QFETCH(QVariantMap, shown);
    QFETCH(bool, withPhoto);
    QFETCH(bool, kept);
    // A draft from before, which the member took up: what the form shows now replaces it.
    leave(7, QStringLiteral("Avant"));
    FormDraft draft;
    draft.open(FORM, opening);
    QVERIFY(draft.offered());
    draft.resume();
    draft.update(shown);
    if (withPhoto)
        draft.updatePhoto(photo(Qt::red));
    draft.flush();
    const DraftStore::Draft *found = stored(7);
    QCOMPARE(found != nullptr, kept);
    if (found) {
        QCOMPARE(found->fields, FormDraft::normalised(shown));
        QCOMPARE(found->photo.isEmpty(), !withPhoto);
    }
}

void TestFormDraft::offeredToItsMemberOnly()
{
    leave(7, QStringLiteral("Le brouillon de Camille, assez long pour que son début seul soit montré dans la "
                            "question, et pas la suite"),
          photo(Qt::blue));

    // Another member on the same device: nothing of Camille's.
    signIn(8);
    FormDraft other;
    other.open(FORM, text({}));
    QVERIFY(!other.offered());
    QCOMPARE(other.preview(), QString());
    // Nor does their own typing touch hers.
    other.update(text(QStringLiteral("À moi")));
    other.flush();
    QCOMPARE(storedText(8), QStringLiteral("À moi"));
    QVERIFY(storedText(7).startsWith(QStringLiteral("Le brouillon de Camille")));

    // Camille again, on another form: nothing; on that form: hers, with its first words and photo.
    signIn(7);
    FormDraft elsewhere;
    elsewhere.open(FormDraft::comment(99), text({}));
    QVERIFY(!elsewhere.offered());
    FormDraft mine;
    QSignalSpy offered(&mine, &FormDraft::offeredChanged);
    mine.open(FORM, text({}));
    QVERIFY(mine.offered());
    QCOMPARE(offered.count(), 1);
    QVERIFY(mine.offeredPhoto());
    QCOMPARE(mine.preview().size(), 90);
    QVERIFY(mine.preview().startsWith(QStringLiteral("Le brouillon de Camille")));
    QVERIFY(mine.preview().endsWith(QChar(0x2026)));
    // Until she answers, what the form does writes nothing over it.
    mine.update(text({}));
    mine.flush();
    QVERIFY(storedText(7).startsWith(QStringLiteral("Le brouillon de Camille")));
}

void TestFormDraft::resumedAndDiscarded()
{
    leave(7, QStringLiteral("Repris"), photo(Qt::blue));
    const QString photoFile = stored(7)->photo;
    {
        FormDraft draft;
        QSignalSpy resumed(&draft, &FormDraft::resumed);
        draft.open(FORM, text({}));
        QVERIFY(draft.offered());
        // The form takes it up, and shows it: nothing to write again, the photo not made anew.
        connect(&draft, &FormDraft::resumed, &draft, [&draft](const QVariantMap &fields, const QImage &picture) {
            draft.update(fields);
            draft.updatePhoto(picture);
        });
        draft.resume();
        QVERIFY(!draft.offered());
        QCOMPARE(resumed.count(), 1);
        QCOMPARE(resumed.first().at(0).toMap(), text(QStringLiteral("Repris")));
        const QImage back = resumed.first().at(1).value<QImage>();
        QCOMPARE(back.size(), QSize(320, 240));
        QVERIFY(qAbs(back.pixelColor(160, 120).blue() - 255) < 8);
        draft.flush();
        QCOMPARE(stored(7)->photo, photoFile);
        // It stays until it is sent or given up.
    }
    QCOMPARE(storedText(7), QStringLiteral("Repris"));

    FormDraft draft;
    draft.open(FORM, text({}));
    QVERIFY(draft.offered());
    draft.discard();
    QVERIFY(!draft.offered());
    QVERIFY(!stored(7));
    QVERIFY(!QFile::exists(QDir(AppDatas::storageDirectory()).filePath(DraftStore::PhotoFolder + QLatin1Char('/') + photoFile)));
    // What she types next is the next draft.
    draft.update(text(QStringLiteral("Autre chose")));
    draft.flush();
    QCOMPARE(storedText(7), QStringLiteral("Autre chose"));
    // Given up by the form itself (a cancel): gone.
    draft.drop();
    QVERIFY(!stored(7));
}

void TestFormDraft::sentUnlessTypedOn()
{
    FormDraft draft;
    draft.open(FORM, text({}));
    draft.update(text(QStringLiteral("Envoyé")));
    draft.updatePhoto(photo(Qt::red));
    draft.flush();
    QVERIFY(stored(7));
    // Typed on while it was on its way: the new text is the draft.
    draft.update(text(QStringLiteral("Envoyé, et la suite")));
    draft.sent(text(QStringLiteral("Envoyé")));
    QCOMPARE(storedText(7), QStringLiteral("Envoyé, et la suite"));
    // Sent as it stands: gone, and what the form still shows is no draft.
    draft.sent(text(QStringLiteral("Envoyé, et la suite")));
    QVERIFY(!stored(7));
    draft.flush();
    QVERIFY(!stored(7));
    // A later change is one, with the photo the form still holds.
    draft.update(text(QStringLiteral("Encore")));
    draft.flush();
    QCOMPARE(storedText(7), QStringLiteral("Encore"));
    QVERIFY(!stored(7)->photo.isEmpty());
}

void TestFormDraft::fileProblems()
{
    // A damaged file: set aside, said to the member once.
    QFile file(DraftStore::shared().path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{ pas du JSON");
    file.close();
    FormDraft first;
    first.open(FORM, text({}));
    QVERIFY2(first.notice().contains(QStringLiteral("mis de côté")), qPrintable(first.notice()));
    FormDraft second;
    second.open(FORM, text({}));
    QCOMPARE(second.notice(), QString());
    first.clearNotice();
    QCOMPARE(first.notice(), QString());

    // A folder that cannot be made: said by the form whose write failed, and tried again.
    const QString own = AppDatas::storageDirectory();
    QTemporaryDir tmp;
    QFile blocker(tmp.filePath(QStringLiteral("fichier")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    AppDatas::setStorageDirectory(blocker.fileName() + QStringLiteral("/dossier"));
    FormDraft failing;
    failing.open(FORM, text({}));
    QCOMPARE(failing.notice(), QString());
    failing.update(text(QStringLiteral("Perdu ?")));
    failing.flush();
    QVERIFY2(failing.notice().contains(QStringLiteral("pas pu être enregistré")), qPrintable(failing.notice()));
    QVERIFY(failing.notice().contains(QDir::toNativeSeparators(blocker.fileName())));
    // Once it can be written, it is, and the notice goes.
    AppDatas::setStorageDirectory(tmp.filePath(QStringLiteral("ailleurs")));
    failing.flush();
    QCOMPARE(failing.notice(), QString());
    QCOMPARE(storedText(7), QStringLiteral("Perdu ?"));
    AppDatas::setStorageDirectory(own);
}

QTEST_MAIN(TestFormDraft)
#include "tst_formdraft.moc"
