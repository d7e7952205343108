// The drafts' file on the device: a draft belongs to one member and one form, its photo is a file
// beside it that goes with it, every change rewrites the file whole (a failed write leaves the old
// one, photo included), a file that cannot be read back is set aside and never emptied, and a file
// that names a path of its own choosing for a photo makes the store touch nothing outside its folder.
#include "Root.h"
#include "appdatas/AppDatas.h"
#include "appdatas/DraftStore.h"
#include "orvane/Orvane.h"
#include "orvane/display/services/XLocalisationService.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {

QImage photo(int width, int height, const QColor &colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), data.size());
}

QStringList photoFiles(const QString &dir)
{
    return QDir(QDir(dir).filePath(DraftStore::PhotoFolder)).entryList(QDir::Files);
}

// A drafts' file holding `entries`.
QByteArray fileWith(const QJsonArray &entries)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("version"), 1}, {QStringLiteral("drafts"), entries}}).toJson();
}

// An entry as the store writes one.
QJsonObject entry(double member, const QString &form, const QJsonObject &fields)
{
    return {{QStringLiteral("member"), member},
            {QStringLiteral("form"), form},
            {QStringLiteral("saved"), QStringLiteral("2024-05-01T10:00:00.000Z")},
            {QStringLiteral("fields"), fields}};
}

} // namespace

class TestDrafts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keptByMemberAndForm();
    void photoBesideIt();
    void damagedFileIsSetAside_data();
    void damagedFileIsSetAside();
    void unreadableFileIsNotWritten();
    void writeFailureKeepsTheOldFile_data();
    void writeFailureKeepsTheOldFile();
    void sharedFollowsTheFile();
};

void TestDrafts::initTestCase()
{
    bool loaded = false;
    Orvane::localisation()->load(Root::LANGUAGE_FILE, [&loaded](const QVariant &) { loaded = true; });
    QTRY_VERIFY(loaded);
}

void TestDrafts::keptByMemberAndForm()
{
    QTemporaryDir tmp;
    const QString dir = tmp.filePath(QStringLiteral("storage"));
    {
        DraftStore store(dir);
        QVERIFY(store.drafts().isEmpty());
        QVERIFY(store.save(7, QStringLiteral("post:new"),
                           {{QStringLiteral("title"), QStringLiteral("Fraise 🍓")}, {QStringLiteral("status"), 2},
                            {QStringLiteral("recipe"), true}}));
        QVERIFY(store.save(7, QStringLiteral("comment:12"), {{QStringLiteral("text"), QStringLiteral("Top")}}));
        QVERIFY(store.save(8, QStringLiteral("post:new"), {{QStringLiteral("title"), QStringLiteral("Menthe")}}));
        // A second save of the same form replaces the first.
        QVERIFY(store.save(7, QStringLiteral("comment:12"), {{QStringLiteral("text"), QStringLiteral("Top !")}}));
        QCOMPARE(store.drafts().size(), 3);
        // No member, no draft.
        QVERIFY(!store.save(-1, QStringLiteral("post:new"), {{QStringLiteral("title"), QStringLiteral("x")}}));
        QCOMPARE(store.problem(), DraftStore::Problem::None);
    }
    // Read back by another store, as after a restart; private to the device's user.
    DraftStore store(dir);
    QCOMPARE(store.drafts().size(), 3);
    const DraftStore::Draft *mine = store.find(7, QStringLiteral("post:new"));
    QVERIFY(mine);
    QCOMPARE(mine->fields.value(QStringLiteral("title")).toString(), QStringLiteral("Fraise 🍓"));
    QCOMPARE(mine->fields.value(QStringLiteral("status")).toDouble(), 2.0);
    QCOMPARE(mine->fields.value(QStringLiteral("recipe")).toBool(), true);
    QVERIFY(qAbs(mine->saved.secsTo(QDateTime::currentDateTimeUtc())) < 60);
    QCOMPARE(store.find(8, QStringLiteral("post:new"))->fields.value(QStringLiteral("title")).toString(),
             QStringLiteral("Menthe"));
    QCOMPARE(store.find(7, QStringLiteral("comment:12"))->fields.value(QStringLiteral("text")).toString(),
             QStringLiteral("Top !"));
    QVERIFY(!store.find(8, QStringLiteral("comment:12")));
    QCOMPARE(QFile::permissions(store.path()) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    // Removing one leaves the others; removing what is not there is no failure.
    QVERIFY(store.remove(7, QStringLiteral("post:new")));
    QVERIFY(store.remove(7, QStringLiteral("post:new")));
    QVERIFY(!store.find(7, QStringLiteral("post:new")));
    QVERIFY(DraftStore(dir).find(8, QStringLiteral("post:new")));
    QCOMPARE(DraftStore(dir).drafts().size(), 2);
}

void TestDrafts::photoBesideIt()
{
    QTemporaryDir tmp;
    DraftStore store(tmp.path());
    QVERIFY(store.save(7, QStringLiteral("post:new"), {{QStringLiteral("title"), QStringLiteral("A")}}, true,
                       photo(800, 600, QColor(200, 80, 40))));
    const QStringList first = photoFiles(tmp.path());
    QCOMPARE(first.size(), 1);
    QCOMPARE(store.find(7, QStringLiteral("post:new"))->photo, first.first());
    QCOMPARE(QFile::permissions(store.photoPath(*store.find(7, QStringLiteral("post:new"))))
                 & (QFile::ReadGroup | QFile::ReadOther),
             QFile::Permissions());

    // A text change keeps the photo file as it is.
    QVERIFY(store.save(7, QStringLiteral("post:new"), {{QStringLiteral("title"), QStringLiteral("AB")}}));
    QCOMPARE(photoFiles(tmp.path()), first);
    const QImage back = DraftStore(tmp.path()).photo(*store.find(7, QStringLiteral("post:new")));
    QCOMPARE(back.size(), QSize(800, 600));
    const QColor centre = back.pixelColor(400, 300);
    QVERIFY2(qAbs(centre.red() - 200) < 6 && qAbs(centre.green() - 80) < 6, qPrintable(centre.name()));

    // Another photo replaces it, file and all; no photo removes it.
    QVERIFY(store.save(7, QStringLiteral("post:new"), {{QStringLiteral("title"), QStringLiteral("AB")}}, true,
                       photo(300, 500, Qt::blue)));
    const QStringList second = photoFiles(tmp.path());
    QCOMPARE(second.size(), 1);
    QVERIFY(second != first);
    QCOMPARE(store.photo(*store.find(7, QStringLiteral("post:new"))).size(), QSize(300, 500));
    QVERIFY(store.save(7, QStringLiteral("post:new"), {{QStringLiteral("title"), QStringLiteral("AB")}}, true, {}));
    QVERIFY(photoFiles(tmp.path()).isEmpty());
    QVERIFY(store.find(7, QStringLiteral("post:new"))->photo.isEmpty());

    // Removing the draft removes its photo; another member's stays.
    QVERIFY(store.save(7, QStringLiteral("post:new"), {{QStringLiteral("title"), QStringLiteral("A")}}, true,
                       photo(64, 64, Qt::red)));
    QVERIFY(store.save(8, QStringLiteral("post:new"), {{QStringLiteral("title"), QStringLiteral("B")}}, true,
                       photo(64, 64, Qt::green)));
    QCOMPARE(photoFiles(tmp.path()).size(), 2);
    QVERIFY(store.remove(7, QStringLiteral("post:new")));
    QCOMPARE(photoFiles(tmp.path()), QStringList{store.find(8, QStringLiteral("post:new"))->photo});

    // A photo file gone meanwhile leaves the text.
    QVERIFY(QFile::remove(store.photoPath(*store.find(8, QStringLiteral("post:new")))));
    QVERIFY(store.photo(*store.find(8, QStringLiteral("post:new"))).isNull());
    QCOMPARE(DraftStore(tmp.path()).find(8, QStringLiteral("post:new"))->fields.value(QStringLiteral("title")),
             QVariant(QStringLiteral("B")));
}

void TestDrafts::damagedFileIsSetAside_data()
{
    QTest::addColumn<QByteArray>("content");
    const QJsonObject fields{{QStringLiteral("text"), QStringLiteral("x")}};
    QTest::newRow("not JSON") << QByteArray("{\"drafts\": [ {\"member\": 7, ");
    QTest::newRow("not an object") << QByteArray("[1, 2, 3]");
    QTest::newRow("no list") << QByteArray("{\"version\": 1}");
    QTest::newRow("entry without a form") << fileWith({QJsonObject{{QStringLiteral("member"), 7},
                                                                   {QStringLiteral("saved"), QStringLiteral("2024-05-01T10:00:00.000Z")},
                                                                   {QStringLiteral("fields"), fields}}});
    QTest::newRow("member not a number") << fileWith({entry(7, QStringLiteral("a"), fields), [&] {
        QJsonObject e = entry(7, QStringLiteral("b"), fields);
        e.insert(QStringLiteral("member"), QStringLiteral("7"));
        return e;
    }()});
    QTest::newRow("negative member") << fileWith({entry(-1, QStringLiteral("a"), fields)});
    QTest::newRow("bad date") << fileWith({[&] {
        QJsonObject e = entry(7, QStringLiteral("a"), fields);
        e.insert(QStringLiteral("saved"), QStringLiteral("hier"));
        return e;
    }()});
    QTest::newRow("same form twice") << fileWith({entry(7, QStringLiteral("a"), fields), entry(7, QStringLiteral("a"), fields)});
    // The store only ever reads and removes photos it named itself, in its own folder.
    QTest::newRow("photo elsewhere") << fileWith({[&] {
        QJsonObject e = entry(7, QStringLiteral("a"), fields);
        e.insert(QStringLiteral("photo"), QStringLiteral("../keep.txt"));
        return e;
    }()});
    QTest::newRow("too large") << QByteArray("{\"drafts\": [], \"pad\": \"") + QByteArray(DraftStore::MaxFileBytes, 'x')
            + QByteArray("\"}");
}

void TestDrafts::damagedFileIsSetAside()
{
    QFETCH(QByteArray, content);
    QTemporaryDir tmp;
    const QString path = tmp.filePath(DraftStore::FileName);
    writeAll(path, content);
    writeAll(tmp.filePath(QStringLiteral("keep.txt")), "mine");

    DraftStore store(tmp.path());
    QCOMPARE(store.problem(), DraftStore::Problem::Damaged);
    QVERIFY(store.drafts().isEmpty());
    // Set aside whole, under a name that says so.
    const QString aside = store.problemPath();
    QVERIFY2(QFileInfo(aside).fileName().startsWith(DraftStore::FileName + QStringLiteral(".abime-")), qPrintable(aside));
    QCOMPARE(readAll(aside), content);
    QVERIFY(!QFile::exists(path));
    QVERIFY2(store.problemText().contains(QDir::toNativeSeparators(aside)), qPrintable(store.problemText()));
    QVERIFY(store.problemText().contains(QStringLiteral("mis de côté")));

    // The store goes on, and the set-aside file stays as it was.
    QVERIFY(store.save(7, QStringLiteral("comment:1"), {{QStringLiteral("text"), QStringLiteral("Neuf")}}));
    QCOMPARE(store.problem(), DraftStore::Problem::None);
    QVERIFY(store.remove(7, QStringLiteral("a")));
    QCOMPARE(readAll(aside), content);
    QCOMPARE(readAll(tmp.filePath(QStringLiteral("keep.txt"))), QByteArray("mine"));
    QCOMPARE(DraftStore(tmp.path()).drafts().size(), 1);
}

void TestDrafts::unreadableFileIsNotWritten()
{
    // Something that is not a file where the file should be: neither read nor set aside.
    QTemporaryDir tmp;
    const QString path = tmp.filePath(DraftStore::FileName);
    QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
    DraftStore store(tmp.path());
    QCOMPARE(store.problem(), DraftStore::Problem::Unreadable);
    QVERIFY(!store.save(7, QStringLiteral("post:new"), {{QStringLiteral("title"), QStringLiteral("A")}}, true,
                        photo(32, 32, Qt::red)));
    QVERIFY(!store.remove(7, QStringLiteral("post:new")));
    QCOMPARE(store.problem(), DraftStore::Problem::Unreadable);
    QVERIFY(QFileInfo(path + QStringLiteral("/inside")).isDir());
    QVERIFY(photoFiles(tmp.path()).isEmpty());
    QVERIFY(store.problemText().contains(QDir::toNativeSeparators(path)));
}

void TestDrafts::writeFailureKeepsTheOldFile_data()
{
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("withPhoto");
    // Less than the file with two drafts: the file is what fails.
    QTest::newRow("file") << qint64(200) << false;
    // Enough for the file, not for a photo: the photo fails first and the file is not touched.
    QTest::newRow("photo") << qint64(1000) << true;
}

void TestDrafts::writeFailureKeepsTheOldFile()
{
    QFETCH(qint64, limit);
    QFETCH(bool, withPhoto);
    QTemporaryDir tmp;
    DraftStore store(tmp.path());
    QVERIFY(store.save(7, QStringLiteral("comment:1"), {{QStringLiteral("text"), QStringLiteral("Ancien")}}));
    const QByteArray before = readAll(store.path());

    struct rlimit saved
    {
    };
    ::getrlimit(RLIMIT_FSIZE, &saved);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = rlim_t(limit);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool added = store.save(7, QStringLiteral("post:new"),
                                  {{QStringLiteral("content"), QString(120, QLatin1Char('x'))}}, withPhoto,
                                  withPhoto ? photo(400, 300, Qt::red) : QImage());
    const DraftStore::Problem problem = store.problem();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!added);
    QCOMPARE(problem, DraftStore::Problem::WriteFailed);
    QVERIFY(store.problemText().contains(QStringLiteral("pas pu être enregistré")));
    // What the store holds is what the file holds, whole; no half-written file, no stray photo.
    QVERIFY(!store.find(7, QStringLiteral("post:new")));
    QCOMPARE(readAll(store.path()), before);
    QCOMPARE(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{DraftStore::FileName});
    QVERIFY(photoFiles(tmp.path()).isEmpty());
    QCOMPARE(DraftStore(tmp.path()).drafts().size(), 1);
}

void TestDrafts::sharedFollowsTheFile()
{
    QTemporaryDir one;
    QTemporaryDir two;
    AppDatas::setStorageDirectory(one.path());
    QVERIFY(DraftStore::shared().save(7, QStringLiteral("comment:1"), {{QStringLiteral("text"), QStringLiteral("Un")}}));
    // Another run of the application writes the file: the shared store reads it again.
    {
        DraftStore other(one.path());
        QVERIFY(other.save(7, QStringLiteral("comment:2"), {{QStringLiteral("text"), QStringLiteral("Deux")}}));
    }
    QVERIFY(DraftStore::shared().find(7, QStringLiteral("comment:2")));
    QVERIFY(DraftStore::shared().find(7, QStringLiteral("comment:1")));
    // The file removed under it: nothing is left to offer.
    QVERIFY(QFile::remove(DraftStore::shared().path()));
    QVERIFY(DraftStore::shared().drafts().isEmpty());
    // Another storage folder, another store.
    AppDatas::setStorageDirectory(two.path());
    QCOMPARE(DraftStore::shared().directory(), two.path());
    QVERIFY(DraftStore::shared().drafts().isEmpty());
    AppDatas::setStorageDirectory({});
}

QTEST_GUILESS_MAIN(TestDrafts)
#include "tst_drafts.moc"
