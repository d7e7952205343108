// Saved recipes: the JSON form of a recipe and the book kept in its own file.

#include "RecipeBook.h"
#include "RecipeJson.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace Mix;
using BookProblem = RecipeBook::Problem;

// Lets the enum travel in a QVariant, which the BookProblem column of nameRules needs. The macro
// has to stand outside any namespace, hence the full name.
Q_DECLARE_METATYPE(Mix::RecipeBook::Problem)

namespace {

// Every field away from its default, so that a field forgotten on either side shows.
MixInput fullInput()
{
    MixInput in;
    in.volume = 123.456789;
    in.strength = 4.25;
    in.ratio = {35.5, 64.5};
    in.hasBase = true;
    in.base = {7.0, 18.5, {60.0, 40.0}};
    // The booster is switched off yet filled in: jsonRoundTrip expects its 12 ml back, so a part
    // that is not in use must keep its figures.
    in.hasBooster = false;
    in.booster = {12.0, 19.0, {30.0, 70.0}};
    Flavour strawberry;
    strawberry.percent = 12.5;
    strawberry.carrier = {100.0, 0.0};
    Flavour vanilla;
    // Ten decimals, so that a writer or reader that rounds percentages fails the round trip.
    vanilla.percent = 3.3333333333;
    vanilla.carrier = {80.0, 20.0};
    vanilla.hasDensity = true;
    vanilla.density = 1.05;
    in.flavours = {strawberry, vanilla};
    in.diluentPercent = 4.0;
    in.diluent = Diluent::Alcohol;
    in.dropsPerMl = 32.0;
    return in;
}

// Only the volume varies, so the tests tell one recipe from another, or an old version from its
// replacement, by that single figure.
MixInput simpleInput(double volume)
{
    MixInput in;
    in.volume = volume;
    in.strength = 3.0;
    in.ratio = {30.0, 70.0};
    in.hasBase = true;
    in.base = {10.0, 20.0, {50.0, 50.0}};
    return in;
}

// Two inputs are equal when their JSON forms are: toJson writes every field.
bool same(const MixInput &a, const MixInput &b)
{
    // A field that toJson left out would go unnoticed here, which is why jsonRoundTrip also checks
    // several fields one by one.
    return toJson(a) == toJson(b);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as an empty array, the same as a file with nothing in it.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The check macros leave by a plain return, so the helper has to be void. A failure here marks the
// test as failed, but the caller still goes on. The file is flushed and closed when f goes out of
// scope, so a book opened afterwards reads the whole content.
void writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), data.size());
}

// Keeps the order of the book, so comparing the result with a list checks the sorting as well as
// the content.
QStringList names(const RecipeBook &book)
{
    QStringList list;
    for (const SavedRecipe &r : book.recipes())
        list << r.name;
    return list;
}

// A valid file with one recipe, edited by the damaged-file cases.
QJsonObject validEntry()
{
    // Built anew on each call: a case can replace one key with insert and leave the other rows
    // alone.
    return {{QStringLiteral("id"), QStringLiteral("a1")},
            {QStringLiteral("name"), QStringLiteral("Fraise")},
            {QStringLiteral("saved"), QStringLiteral("2026-05-01T10:00:00.000Z")},
            {QStringLiteral("recipe"), toJson(simpleInput(50.0))}};
}

QByteArray bookWith(const QJsonArray &entries)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("version"), 1}, {QStringLiteral("recipes"), entries}}).toJson();
}

} // namespace

// QtTest runs each private slot as a test, and a slot ending in _data first supplies the rows for
// the test of the same name. Tests that save give the book a path inside their own temporary
// folder, so none depends on what another left behind. Several then open a second RecipeBook on
// the same path: it knows only what reached the disk, while the first could still be showing what
// it holds in memory.
class TestRecipeBook : public QObject
{
    Q_OBJECT

private slots:
    // Runs before the other tests and points QStandardPaths at test locations, so that defaultPath
    // does not lead to the user's own data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void jsonRoundTrip()
    {
        const MixInput in = fullInput();
        MixInput back;
        QVERIFY(fromJson(toJson(in), &back));
        QCOMPARE(back.volume, in.volume);
        QCOMPARE(back.flavours.size(), 2);
        QCOMPARE(back.flavours[1].percent, 3.3333333333);
        QVERIFY(!back.flavours[0].hasDensity);
        QVERIFY(back.flavours[1].hasDensity);
        QCOMPARE(back.flavours[1].density, 1.05);
        QCOMPARE(back.base.carrier.pg, 60.0);
        QCOMPARE(back.booster.ml, 12.0);
        QVERIFY(back.diluent == Diluent::Alcohol);
        QCOMPARE(back.dropsPerMl, 32.0);
        QVERIFY(same(back, in));

        // Through text, as the file holds it, and through a QML map, as the panel hands it over.
        MixInput viaText;
        QVERIFY(fromJson(QJsonDocument::fromJson(QJsonDocument(toJson(in)).toJson()).object(), &viaText));
        QVERIFY(same(viaText, in));
        MixInput viaMap;
        // The detour through QVariant checks that numbers, booleans and nested lists come back as
        // JSON types that fromJson accepts.
        QVERIFY(fromJson(QJsonObject::fromVariantMap(toJson(in).toVariantMap()), &viaMap));
        QVERIFY(same(viaMap, in));
    }

    void jsonRefusesMalformed_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        // A key written "-name" removes that field instead.
        QTest::newRow("volume as text") << "volume" << QJsonValue(QStringLiteral("100"));
        QTest::newRow("volume missing") << "-volume" << QJsonValue();
        QTest::newRow("ratio as number") << "ratio" << QJsonValue(30);
        // An object of the right kind is not enough: each share must be there, and vg is not
        // worked out from pg.
        QTest::newRow("ratio without vg") << "ratio" << QJsonValue(QJsonObject{{QStringLiteral("pg"), 30}});
        QTest::newRow("base as array") << "base" << QJsonValue(QJsonArray{1, 2});
        QTest::newRow("base ml as text") << "base"
                                         << QJsonValue(QJsonObject{{QStringLiteral("ml"), QStringLiteral("dix")}});
        // A number does not stand for a boolean, even 1.
        QTest::newRow("hasBase as number") << "hasBase" << QJsonValue(1);
        QTest::newRow("flavours as object") << "flavours" << QJsonValue(QJsonObject());
        QTest::newRow("flavour without percent")
            << "flavours" << QJsonValue(QJsonArray{QJsonObject{{QStringLiteral("density"), 1.0}}});
        QTest::newRow("flavour as number") << "flavours" << QJsonValue(QJsonArray{12});
        QTest::newRow("unknown diluent") << "diluent" << QJsonValue(QStringLiteral("lait"));
        // The key is present but holds null, which must be refused just like a wrong type, not
        // replaced by a default.
        QTest::newRow("drops as null") << "dropsPerMl" << QJsonValue(QJsonValue::Null);
    }

    void jsonRefusesMalformed()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        // Starts from a complete valid form, so the edit of the row is the only reason for a
        // refusal.
        QJsonObject o = toJson(fullInput());
        // For example "-volume" removes the key "volume", while "ratio" overwrites the value
        // already there.
        if (key.startsWith(QLatin1Char('-')))
            o.remove(key.mid(1));
        else
            o.insert(key, value);
        // The target starts with a volume of 77, unlike the 123.456789 in the form, so a reader
        // that filled some fields before giving up would be caught below.
        MixInput in = simpleInput(77.0);
        QVERIFY(!fromJson(o, &in));
        QVERIFY(same(in, simpleInput(77.0))); // untouched
    }

    void savedRecipesSurviveARestart()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath(QStringLiteral("recettes.json"));
        QString fraise;
        {
            // The inner scope destroys the first book before the second is opened, so everything
            // checked afterwards comes from the file.
            RecipeBook book(path);
            QVERIFY(book.recipes().isEmpty());
            QCOMPARE(book.problem(), BookProblem::None); // a missing file is an empty book
            // Outer spaces go and inner runs shrink to one, giving "Fraise des bois" below. The id
            // is kept to find the same recipe after the restart.
            fraise = book.save(QStringLiteral("  Fraise   des bois "), fullInput());
            QVERIFY(!fraise.isEmpty());
            QVERIFY(!book.save(QStringLiteral("éclair"), simpleInput(30.0)).isEmpty());
            QVERIFY(!book.save(QStringLiteral("Abricot"), simpleInput(60.0)).isEmpty());
            QCOMPARE(book.problem(), BookProblem::None);
        }
        RecipeBook again(path);
        QCOMPARE(again.problem(), BookProblem::None);
        // French order: the accent and the case do not push "éclair" after "Fraise".
        QCOMPARE(names(again), QStringList({"Abricot", "éclair", "Fraise des bois"}));
        const SavedRecipe *r = again.find(fraise);
        QVERIFY(r);
        QCOMPARE(r->name, QStringLiteral("Fraise des bois"));
        QVERIFY(same(r->input, fullInput()));
        QVERIFY(r->saved.isValid());
        // An hour either way leaves ample room for a slow run and still catches a date that was
        // never set to the present.
        QVERIFY(qAbs(r->saved.secsTo(QDateTime::currentDateTimeUtc())) < 3600);
        // The search by name ignores case but must lead to the same id.
        QCOMPARE(again.findByName(QStringLiteral("fraise DES bois"))->id, fraise);
    }

    void defaultPathIsItsOwnFile()
    {
        const QString path = RecipeBook::defaultPath();
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("recettes.json"));
        // Both sides go through absolutePath so that they are spelt alike. The expected folder is
        // the test location chosen in initTestCase.
        QCOMPARE(QFileInfo(path).absolutePath(),
                 QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).absolutePath());
    }

    void folderIsCreatedPrivate()
    {
        QTemporaryDir tmp;
        // Neither level exists yet, so the first save has to create the whole chain of folders.
        const QString dir = tmp.filePath(QStringLiteral("a/b"));
        RecipeBook book(dir + QStringLiteral("/recettes.json"));
        QVERIFY(!book.save(QStringLiteral("Menthe"), simpleInput(10.0)).isEmpty());
        // The mask keeps only the group and other bits. An empty result means that nobody but the
        // owner has any right on the folder, and the owner's own bits are not compared.
        QCOMPARE(QFile::permissions(dir) &
                     (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther |
                      QFile::ExeOther),
                 QFile::Permissions());
    }

    void nameRules_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<BookProblem>("problem");
        // The name expected in the book afterwards; empty when the save must be refused.
        QTest::addColumn<QString>("kept");
        QTest::newRow("trimmed") << "\t Menthe  glaciale \n" << BookProblem::None << "Menthe glaciale";
        QTest::newRow("empty") << "" << BookProblem::EmptyName << "";
        QTest::newRow("blank") << "   \t" << BookProblem::EmptyName << "";
        QTest::newRow("80 characters") << QString(80, QLatin1Char('x')) << BookProblem::None
                                       << QString(80, QLatin1Char('x'));
        // One character too many is refused outright: the name is not cut to fit.
        QTest::newRow("81 characters") << QString(81, QLatin1Char('x')) << BookProblem::NameTooLong << "";
        // 80 characters that take two UTF-16 units each.
        const QString grapes = QString(QStringLiteral("🍇")).repeated(80);
        // This name has a QString size of 160, so a limit that counted UTF-16 units instead of
        // characters would refuse it.
        QTest::newRow("80 emoji") << grapes << BookProblem::None << grapes;
        QTest::newRow("81 emoji") << grapes + QStringLiteral("🍇") << BookProblem::NameTooLong << "";
    }

    void nameRules()
    {
        QFETCH(QString, name);
        QFETCH(BookProblem, problem);
        QFETCH(QString, kept);
        QTemporaryDir tmp;
        RecipeBook book(tmp.filePath(QStringLiteral("recettes.json")));
        const QString id = book.save(name, simpleInput(10.0));
        QCOMPARE(book.problem(), problem);
        // An empty id and a reported problem must go together: a caller may test either one.
        QCOMPARE(id.isEmpty(), problem != BookProblem::None);
        QCOMPARE(book.problemText().isEmpty(), problem == BookProblem::None);
        // The empty case needs a list without entries, since a list holding one empty string would
        // not compare equal to it.
        QCOMPARE(names(book), kept.isEmpty() ? QStringList() : QStringList{kept});
    }

    void sameNameReplacesOnlyWhenAsked()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath(QStringLiteral("recettes.json"));
        RecipeBook book(path);
        const QString id = book.save(QStringLiteral("Fraise"), simpleInput(10.0));
        // The leading space and the capitals do not make a new name: it still collides with
        // "Fraise". The refusal must leave the stored 10 ml alone, as the checks below confirm.
        QVERIFY(book.save(QStringLiteral(" FRAISE"), simpleInput(20.0)).isEmpty());
        QCOMPARE(book.problem(), BookProblem::NameTaken);
        QCOMPARE(book.recipes().size(), 1);
        QCOMPARE(book.find(id)->input.volume, 10.0);

        // With the third argument true the recipe is replaced in place: it keeps its id, and takes
        // the new spelling and the new volume.
        QCOMPARE(book.save(QStringLiteral("fraise"), simpleInput(20.0), true), id);
        QCOMPARE(book.problem(), BookProblem::None);
        RecipeBook again(path);
        QCOMPARE(names(again), QStringList{"fraise"});
        QCOMPARE(again.find(id)->input.volume, 20.0);
    }

    void duplicate()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath(QStringLiteral("recettes.json"));
        RecipeBook book(path);
        const QString id = book.save(QStringLiteral("Fraise"), fullInput());
        const QString copy = book.duplicate(id);
        QVERIFY(!copy.isEmpty() && copy != id);
        QCOMPARE(book.find(copy)->name, QStringLiteral("Fraise (copie)"));
        QVERIFY(same(book.find(copy)->input, fullInput()));
        // The first copy carries no number, so the second one from the same recipe is "copie 2".
        QCOMPARE(book.find(book.duplicate(id))->name, QStringLiteral("Fraise (copie 2)"));
        // The copy of a copy is numbered after the original.
        QCOMPARE(book.find(book.duplicate(copy))->name, QStringLiteral("Fraise (copie 3)"));
        // The original and its three copies, read back from the file.
        QCOMPARE(RecipeBook(path).recipes().size(), 4);

        // A long name is shortened so that its copy still fits.
        const QString longId = book.save(QString(80, QLatin1Char('y')), simpleInput(10.0));
        const QString longCopy = book.find(book.duplicate(longId))->name;
        // The suffix " (copie)" takes 8 characters, so 72 of the 80 are left for the name: 72 + 8
        // = 80, exactly the limit.
        QCOMPARE(longCopy, QString(72, QLatin1Char('y')) + QStringLiteral(" (copie)"));

        QVERIFY(book.duplicate(QStringLiteral("nope")).isEmpty());
        QCOMPARE(book.problem(), BookProblem::UnknownRecipe);
    }

    void removeAndRestore()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath(QStringLiteral("recettes.json"));
        RecipeBook book(path);
        const QString a = book.save(QStringLiteral("Anis"), simpleInput(10.0));
        const QString b = book.save(QStringLiteral("Banane"), simpleInput(20.0));
        // Copied by value, because the entry that find points to leaves the book on the next line.
        const SavedRecipe removed = *book.find(a);
        QVERIFY(book.remove(a));
        QCOMPARE(names(book), QStringList{"Banane"});
        QCOMPARE(names(RecipeBook(path)), QStringList{"Banane"});

        QVERIFY(!book.remove(a));
        QCOMPARE(book.problem(), BookProblem::UnknownRecipe);

        // Unlike a new save, restoring brings back the same id and the same saved date, which the
        // reopened book confirms.
        QVERIFY(book.restore(removed));
        RecipeBook again(path);
        QCOMPARE(names(again), QStringList({"Anis", "Banane"}));
        QCOMPARE(again.find(a)->saved, removed.saved);
        QVERIFY(same(again.find(a)->input, removed.input));
        // Not twice.
        QVERIFY(!book.restore(removed));
        QCOMPARE(book.recipes().size(), 2);
        QVERIFY(!b.isEmpty());
    }

    void damagedFileIsSetAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QJsonObject badRecipe = validEntry();
        badRecipe.insert(QStringLiteral("recipe"), QJsonObject{{QStringLiteral("volume"), QStringLiteral("cent")}});
        QJsonObject noName = validEntry();
        noName.insert(QStringLiteral("name"), QStringLiteral("  "));
        QJsonObject badDate = validEntry();
        badDate.insert(QStringLiteral("saved"), QStringLiteral("hier"));

        QTest::newRow("not JSON") << QByteArray("{\"recipes\": [ {\"id\": ");
        // A file that exists but is empty counts as damaged, whereas a missing file is simply an
        // empty book.
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("an array") << QByteArray("[]");
        QTest::newRow("recipes not a list") << QByteArray("{\"version\": 1, \"recipes\": {}}");
        QTest::newRow("no recipes") << QByteArray("{\"version\": 1}");
        // One unusable entry condemns the whole file, even beside a good one: the test expects an
        // empty list, not a partial one.
        QTest::newRow("a bad recipe") << bookWith({validEntry(), badRecipe});
        QTest::newRow("a blank name") << bookWith({noName});
        QTest::newRow("a bad date") << bookWith({badDate});
        QTest::newRow("the same id twice") << bookWith({validEntry(), validEntry()});
    }

    void damagedFileIsSetAside()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir tmp;
        const QString path = tmp.filePath(QStringLiteral("recettes.json"));
        writeAll(path, content);

        RecipeBook book(path);
        QCOMPARE(book.problem(), BookProblem::Damaged);
        QVERIFY(book.recipes().isEmpty());
        const QString aside = book.problemPath();
        QVERIFY2(QFileInfo(aside).fileName().startsWith(QStringLiteral("recettes.json.abime-")), qPrintable(aside));
        QCOMPARE(QFileInfo(aside).absolutePath(), QFileInfo(path).absolutePath());
        QCOMPARE(readAll(aside), content); // kept whole
        // The original name must be free again, so that the next save can create a new file there.
        QVERIFY(!QFile::exists(path));
        QCOMPARE(book.problemText(),
                 QStringLiteral("Le fichier des recettes était abîmé : il a été mis de côté sous %1 et la liste "
                                "repart vide.")
                     .arg(QDir::toNativeSeparators(aside)));

        // The book goes on: a new file, the damaged one still aside.
        QVERIFY(!book.save(QStringLiteral("Neuve"), simpleInput(10.0)).isEmpty());
        QCOMPARE(names(RecipeBook(path)), QStringList{"Neuve"});
        QCOMPARE(readAll(aside), content);

        // Damaged again the same second: a second name, nothing overwritten.
        writeAll(path, content);
        RecipeBook second(path);
        QCOMPARE(second.problem(), BookProblem::Damaged);
        QVERIFY(second.problemPath() != aside);
        QCOMPARE(readAll(second.problemPath()), content);
        QCOMPARE(readAll(aside), content);
    }

    void validFileLoads()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath(QStringLiteral("recettes.json"));
        writeAll(path, bookWith({validEntry()}));
        RecipeBook book(path);
        QCOMPARE(book.problem(), BookProblem::None);
        QCOMPARE(names(book), QStringList{"Fraise"});
        // The trailing Z of the stored text means UTC, so 10:00 must not be shifted by the local
        // time zone.
        QCOMPARE(book.find(QStringLiteral("a1"))->saved, QDateTime(QDate(2026, 5, 1), QTime(10, 0), Qt::UTC));
    }

    void unreadableFileIsNeverOverwritten()
    {
        // A folder where the file should be: it can be neither read nor replaced.
        QTemporaryDir tmp;
        const QString path = tmp.filePath(QStringLiteral("recettes.json"));
        // Creates a folder under the file's own name. The folder inside it keeps it from being
        // empty, so it cannot simply be replaced by a file.
        QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
        RecipeBook book(path);
        QCOMPARE(book.problem(), BookProblem::Unreadable);
        QCOMPARE(book.problemPath(), path);
        QVERIFY(book.recipes().isEmpty());
        QVERIFY(book.save(QStringLiteral("Menthe"), simpleInput(10.0)).isEmpty());
        // The problem found on opening still stands after the refused save; it does not turn into
        // a write failure.
        QCOMPARE(book.problem(), BookProblem::Unreadable);
        QVERIFY(QFileInfo(path + QStringLiteral("/inside")).isDir());
    }

    void writeFailureKeepsTheOldFile_data()
    {
        QTest::addColumn<bool>("readOnlyFolder");
        QTest::newRow("read-only folder") << true;
        // Root writes into a read-only folder; a file size limit stops a write for anyone.
        QTest::newRow("file size limit") << false;
    }

    void writeFailureKeepsTheOldFile()
    {
        QFETCH(bool, readOnlyFolder);
        if (readOnlyFolder && ::geteuid() == 0)
            QSKIP("root writes into read-only folders");
        QTemporaryDir tmp;
        const QString dir = tmp.filePath(QStringLiteral("book"));
        const QString path = dir + QStringLiteral("/recettes.json");
        RecipeBook book(path);
        // This save succeeds and creates the folder and the file, giving the failing operations
        // below something to preserve.
        const QString id = book.save(QStringLiteral("Ancienne"), simpleInput(10.0));
        QVERIFY(!id.isEmpty());
        const QByteArray before = readAll(path);

        struct rlimit saved
        {
        };
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // By default this signal ends the process when a write passes the size limit. Once it is
        // ignored, the write returns an error that the book can report.
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (readOnlyFolder) {
            // Without the write right, no file can be created, renamed or removed in the folder,
            // while the existing one can still be read.
            QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
        } else {
            // Starting from the saved limits keeps the hard limit as it was. Only the soft one is
            // lowered, so it can be raised again afterwards.
            struct rlimit small = saved;
            small.rlim_cur = 16; // less than even an empty book
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        // The results are stored now and checked only after the limit, the signal and the rights
        // are restored. A failing check returns at once, and would leave the later tests with a
        // 16-byte limit or a folder that cannot be cleaned up.
        const QString added = book.save(QStringLiteral("Nouvelle"), fullInput());
        const bool removed = book.remove(id);
        // The failed removal must have left the recipe in the book: otherwise this would report an
        // unknown recipe instead of a failed write.
        const QString copy = book.duplicate(id);
        const BookProblem problem = book.problem();
        const QString problemPath = book.problemPath();
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QVERIFY(added.isEmpty());
        QVERIFY(!removed);
        QVERIFY(copy.isEmpty());
        QCOMPARE(problem, BookProblem::WriteFailed);
        QCOMPARE(problemPath, path);
        QVERIFY2(book.problemText().contains(QDir::toNativeSeparators(path)), qPrintable(book.problemText()));
        QVERIFY(book.problemText().contains(QStringLiteral("resté tel qu'il était")));
        // The book still shows what the file holds, the file is whole, and no half-written file is left.
        QCOMPARE(names(book), QStringList{"Ancienne"});
        QCOMPARE(readAll(path), before);
        // Hidden and system files are listed too, so a leftover temporary file would show whatever
        // its name.
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"recettes.json"});
        QCOMPARE(names(RecipeBook(path)), QStringList{"Ancienne"});
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The moc file is included
// below because the class with Q_OBJECT is declared in this source file, not in a header.
QTEST_GUILESS_MAIN(TestRecipeBook)
#include "tst_recipebook.moc"
