// The saved sign-in options: text form, scrambling, the file and what bad files give.
#include "appdatas/AppDatas.h"
#include "appdatas/vo/OptionsVo.h"
#include "orvane/commun/helpers/XBase64Util.h"
#include "orvane/commun/helpers/XCrypt.h"
#include "orvane/commun/helpers/XSerializer.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// Checks the saved sign-in options layer by layer: escaping, the two-level text form, the
// XOR-and-Base64 scrambling, then the file on disk and what may stand in its place. Round-trip
// cases save, overwrite the options in memory and load, so what they compare must have come from
// the file. AppDatas::options, the storage directory and XCrypt::KEY are static and outlive a
// case: init() gives a fresh folder and empty options, while a case that calls XCrypt itself sets
// the key first. The last two cases cover AppDatas' change signals and the size limit of
// PictureCache.
class TestOptions : public QObject
{
    Q_OBJECT

private:
    // Owned here, from init() to cleanup(). It is null outside that span, so the _data()
    // functions, which Qt Test runs before init(), must not call filePath().
    QTemporaryDir *m_dir = nullptr;

    // Follows m_dir, not AppDatas: a case that moves the storage directory has to build its own
    // path, as saveCreatesTheDirectory() does.
    QString filePath() const { return m_dir->filePath(QStringLiteral("kelvaro.ini")); }
    // The QFile closes on return, so the bytes are on disk before the caller's next step. A failed
    // QVERIFY here returns from this helper and not from the calling test.
    void writeFile(const QByteArray &content)
    {
        QFile file(filePath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    // A file that cannot be opened reads as empty, the same as one of 0 bytes, so callers compare
    // the content or check that it is not empty.
    QByteArray readFile() const
    {
        QFile file(filePath());
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
        return file.readAll();
    }
    static OptionsVo makeOptions(const QString &username, const QString &password)
    {
        OptionsVo vo;
        vo.username = username;
        vo.password = password;
        return vo;
    }

private slots:
    // Runs before each data row too, so rows share neither a folder nor the options left by the
    // row before.
    void init()
    {
        m_dir = new QTemporaryDir;
        QVERIFY(m_dir->isValid());
        AppDatas::setStorageDirectory(m_dir->path());
        AppDatas::options = OptionsVo();
    }
    // AppDatas lets go of the folder first, because deleting the QTemporaryDir removes it from the
    // disk.
    void cleanup()
    {
        AppDatas::setStorageDirectory(QString());
        delete m_dir;
        m_dir = nullptr;
    }

    // The literals are spelled out, so a changed constant fails here even if the code that uses it
    // still agrees with itself.
    void constants()
    {
        QCOMPARE(AppDatas::CONTEXT_NEWS, QStringLiteral("NEWS"));
        QCOMPARE(AppDatas::CONTEXT_RECEIPTS, QStringLiteral("RECEIPTS"));
        QCOMPARE(AppDatas::SCOPE_ADMIN, QStringLiteral("0"));
        QCOMPARE(AppDatas::SCOPE_PUBLIC, QStringLiteral("1"));
        QCOMPARE(AppDatas::SCOPE_FRIENDS, QStringLiteral("2"));
    }

    // The length matters to crypt(), which takes the key character for position i from KEY[i %
    // 20].
    void buildKeyIsTwentyLettersAndDigits()
    {
        const QString key = AppDatas::optionsKey();
        QCOMPARE(key.size(), 20);
        // isLetterOrNumber() also accepts letters such as "é", hence the separate ASCII limit.
        for (const QChar c : key)
            QVERIFY2(c.unicode() < 128 && c.isLetterOrNumber(), qPrintable(key));
    }

    // Each row is used both ways: plain to escaped and back.
    void escape_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("kept as is") << QStringLiteral("azAZ09@*_+-./") << QStringLiteral("azAZ09@*_+-./");
        QTest::newRow("space") << QStringLiteral("a b") << QStringLiteral("a%20b");
        QTest::newRow("separators") << QStringLiteral(":,%") << QStringLiteral("%3A%2C%25");
        QTest::newRow("control and tilde") << QStringLiteral("\n~") << QStringLiteral("%0A%7E");
        // A code unit under 256 takes two hex digits (é is U+00E9, so %E9); a higher one takes the
        // %u form with four.
        QTest::newRow("latin-1 below 256") << QStringLiteral("é\u00ff") << QStringLiteral("%E9%FF");
        QTest::newRow("above 255") << QStringLiteral("€\u0100") << QStringLiteral("%u20AC%u0100");
        // U+1F600 is held in a QString as the surrogate pair D83D DE00, and each half is escaped
        // by itself.
        QTest::newRow("outside the BMP, per unit") << QStringLiteral("😀") << QStringLiteral("%uD83D%uDE00");
        QTest::newRow("empty") << QString() << QString();
    }
    void escape()
    {
        QFETCH(QString, plain);
        QFETCH(QString, escaped);
        QCOMPARE(XSerializer::escape(plain), escaped);
        QCOMPARE(XSerializer::unescape(escaped), plain);
    }

    // A sequence that is not complete stays in the text as it is; it is neither dropped nor
    // reported.
    void unescapeLeavesTheRest_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("plain");
        // escape() writes upper-case digits, but reading accepts both cases.
        QTest::newRow("lower-case hex") << QStringLiteral("%e9%u20ac") << QStringLiteral("é€");
        QTest::newRow("not hex") << QStringLiteral("%zz%G1") << QStringLiteral("%zz%G1");
        QTest::newRow("cut short") << QStringLiteral("a%4") << QStringLiteral("a%4");
        QTest::newRow("lone percent") << QStringLiteral("100%") << QStringLiteral("100%");
        // %u needs four digits and has two here. It cannot be read as the two-digit form either,
        // since "u" is not a hex digit.
        QTest::newRow("short %u falls back to nothing") << QStringLiteral("%u12") << QStringLiteral("%u12");
        QTest::newRow("%u then two hex") << QStringLiteral("%u4") << QStringLiteral("%u4");
        QTest::newRow("plain text") << QStringLiteral("a+b/c") << QStringLiteral("a+b/c");
    }
    void unescapeLeavesTheRest()
    {
        QFETCH(QString, text);
        QFETCH(QString, plain);
        QCOMPARE(XSerializer::unescape(text), plain);
    }

    // Empty fields still write their names, so the text form is 25 characters long and not empty.
    // Either field order passes here; textForm() is the case that expects username first.
    void textFormOfEmptyOptions()
    {
        const QString text = OptionsVo().toString();
        QVERIFY2(text == QStringLiteral("username%3A%2Cpassword%3A")
                     || text == QStringLiteral("password%3A%2Cusername%3A"),
                 qPrintable(text));
    }

    // Values are escaped first, joined as name:value pairs with commas, and the joined text is
    // escaped again. That second pass turns the separators into %3A and %2C.
    void textForm_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("expected");
        // A space is escaped twice: its "%" is escaped again.
        QTest::newRow("space in password") << QStringLiteral("bob") << QStringLiteral("a b")
                                           << QStringLiteral("username%3Abob%2Cpassword%3Aa%2520b");
        // The colon in "p:w,d" becomes %3A, then %253A, while the separator colon becomes %3A.
        // After one unescape the value still reads "p%3Aw%2Cd", so splitting on ":" and "," cannot
        // cut it.
        QTest::newRow("colon and comma") << QStringLiteral("bob") << QStringLiteral("p:w,d")
                                         << QStringLiteral("username%3Abob%2Cpassword%3Ap%253Aw%252Cd");
        QTest::newRow("at sign kept") << QStringLiteral("bob@mail.fr") << QString()
                                      << QStringLiteral("username%3Abob@mail.fr%2Cpassword%3A");
        // The "%" of a %u sequence is escaped like any other: € gives %u20AC, then %25u20AC.
        QTest::newRow("accents") << QStringLiteral("zoé") << QStringLiteral("€")
                                 << QStringLiteral("username%3Azo%25E9%2Cpassword%3A%25u20AC");
    }
    // Reading starts from the expected literal and not from toString()'s result, so a matching
    // mistake in both directions cannot cancel out.
    void textForm()
    {
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(QString, expected);
        const OptionsVo vo = makeOptions(username, password);
        QCOMPARE(vo.toString(), expected);
        OptionsVo back;
        back.fromString(expected);
        QCOMPARE(back.username, username);
        QCOMPARE(back.password, password);
    }

    void fromString()
    {
        OptionsVo vo = makeOptions(QStringLiteral("kept"), QStringLiteral("kept too"));
        // An empty text holds no options at all and leaves the fields alone, whereas a text with
        // some entry sets both fields, as the next step shows.
        vo.fromString(QString());
        QCOMPARE(vo, makeOptions(QStringLiteral("kept"), QStringLiteral("kept too")));

        // Only the password entry: the name becomes empty; other names are ignored.
        vo.fromString(XSerializer::serialiseObject(QVariantMap{{"password", "x"}, {"other", "y"}}));
        QCOMPARE(vo, makeOptions(QString(), QStringLiteral("x")));
    }

    // Covers the map layer under the text form, with both the result and the optional target map.
    void serialiseMap()
    {
        // An entry holding no value is skipped; an empty text is a value.
        const QVariantMap map{{"a", QString()}, {"b", QVariant()}, {"n", 3}};
        // QVariantMap iterates in key order, which makes the result predictable: "a:,n:3" before
        // the outer escape. The number is written as text and comes back as "3".
        const QString text = XSerializer::serialiseObject(map);
        QCOMPARE(text, QStringLiteral("a%3A%2Cn%3A3"));

        QVariantMap target{{"keep", "1"}, {"a", "old"}};
        // Entries are merged into the target: "keep" is not in the text and stays, and "a" goes
        // from "old" to empty. The returned map equals the target after the merge.
        const QVariantMap back = XSerializer::unserialiseObject(text, &target);
        QCOMPARE(target, back);
        QCOMPARE(back, (QVariantMap{{"keep", "1"}, {"a", ""}, {"n", "3"}}));
        // A piece without ":" gives an empty value.
        QCOMPARE(XSerializer::unserialiseObject(QStringLiteral("lonely")), (QVariantMap{{"lonely", ""}}));
    }

    void crypt()
    {
        // encode() and decode() take no key argument; they use this static, so it has to be set
        // before either call.
        XCrypt::KEY = AppDatas::optionsKey();
        const QString text = OptionsVo().toString();
        const QString encoded = XCrypt::encode(text);
        const QByteArray bytes = QByteArray::fromBase64(encoded.toLatin1());
        // One byte per character works because escaping has left nothing above ASCII in the text
        // form.
        QCOMPARE(bytes.size(), text.size());
        // The key repeats after 20 characters. The empty text form has 25, so positions 20 to 24
        // use key characters 0 to 4 again and the wrap is covered. XOR with the same key a second
        // time gives the text back.
        for (qsizetype i = 0; i < text.size(); ++i)
            QCOMPARE(char16_t(uchar(bytes[i])), char16_t(text[i].unicode() ^ XCrypt::KEY[i % 20].unicode()));
        QCOMPARE(XCrypt::decode(encoded), text);
        // Line breaks in a long Base64 text are skipped.
        QCOMPARE(XCrypt::decode(encoded.left(8) + u'\n' + encoded.mid(8) + u"\r\n"), text);
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("plain") << QStringLiteral("marie@kelvaro.fr") << QStringLiteral("s3cret");
        // The password holds a literal "%u20AC", which must come back as those six characters and
        // not as €.
        QTest::newRow("separators and spaces") << QStringLiteral("a:b,c") << QStringLiteral(" %u20AC :, % ");
        QTest::newRow("accents and emoji") << QStringLiteral("zoé") << QStringLiteral("mot😀de€passe");
        // Each "%" of the password becomes %25 and then %2525, so 500 of them take 2500
        // characters. With the 300 of the name and the 25 of the frame, the text form has 2825.
        QTest::newRow("long") << QString(300, u'x') << QString(500, u'%');
    }
    void roundTrip()
    {
        QFETCH(QString, username);
        QFETCH(QString, password);
        AppDatas::options = makeOptions(username, password);
        QVERIFY(AppDatas::saveOptions());

        const QByteArray content = readFile();
        QVERIFY(!content.isEmpty()); // even empty options leave their text form
        bool isBase64 = false;
        // Only the flag counts here; the decoded bytes are still scrambled.
        XBase64Util::decodeToByteArray(QString::fromLatin1(content), &isBase64);
        QVERIFY(isBase64);

        // Other values in memory make the load prove itself. In the "empty" row it must replace
        // them with empty fields, because the file holds a text form with no values and is not
        // itself empty.
        AppDatas::options = makeOptions(QStringLiteral("other"), QStringLiteral("other"));
        AppDatas::loadOptions();
        QCOMPARE(AppDatas::options.username, username);
        QCOMPARE(AppDatas::options.password, password);
    }

    void savedFileIsPrivateAndComplete()
    {
        // An older, wider file is replaced whole.
        writeFile("old content");
        // These flags amount to mode 0644, so a save that wrote into the existing file and kept
        // its mode would fail the 0600 check below.
        QVERIFY(QFile::setPermissions(filePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                      | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        AppDatas::options = makeOptions(QStringLiteral("bob"), QStringLiteral("pw"));
        QVERIFY(AppDatas::saveOptions());
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(filePath()).constData(), &info), 0);
        // The mask drops the file-type bits that st_mode also carries.
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
        // The expected content is built with XCrypt directly, which needs the key in place.
        XCrypt::KEY = AppDatas::optionsKey();
        QCOMPARE(QString::fromUtf8(readFile()), XCrypt::encode(AppDatas::options.toString()));
        // Only the options file is left in the folder: no temporary file stays behind.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kelvaro.ini"});
    }

    // The second row checks that removing the password does not disturb separators inside the
    // name; the third, that an empty name is no obstacle.
    void forgetPasswordKeepsTheEmail_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::newRow("plain") << QStringLiteral("marie@kelvaro.fr") << QStringLiteral("s3cret");
        QTest::newRow("separators in both") << QStringLiteral("a:b,c@kelvaro.fr") << QStringLiteral(" %u20AC :, % ");
        QTest::newRow("no e-mail") << QString() << QStringLiteral("s3cret");
    }
    void forgetPasswordKeepsTheEmail()
    {
        QFETCH(QString, username);
        QFETCH(QString, password);
        AppDatas::options = makeOptions(username, password);
        QVERIFY(AppDatas::saveOptions());
        // What this run holds does not matter: the file is what the next connection screen reads.
        AppDatas::options = makeOptions(QStringLiteral("other"), QStringLiteral("other"));
        QVERIFY(AppDatas::forgetPassword());
        XCrypt::KEY = AppDatas::optionsKey();
        // The file must equal, byte for byte, what saving the same name with an empty password
        // gives. Neither the old password nor the "other" values in memory may show up in it.
        QCOMPARE(QString::fromUtf8(readFile()), XCrypt::encode(makeOptions(username, QString()).toString()));
        // Emptied first, so the name found after loading comes from the file.
        AppDatas::options = OptionsVo();
        AppDatas::loadOptions();
        QCOMPARE(AppDatas::options.username, username);
        QCOMPARE(AppDatas::options.password, QString());
    }
    // Having nothing to forget counts as success: forgetPassword() returns true with no file and
    // with a file that has no password.
    void forgetPasswordWithoutOneWritesNothing()
    {
        // Nothing saved yet (a Facebook sign-in): no file appears.
        QVERIFY(AppDatas::forgetPassword());
        QVERIFY(!QFile::exists(filePath()));
        // A file without a password is not written again (a save replaces the file: a new inode).
        AppDatas::options = makeOptions(QStringLiteral("bob@kelvaro.fr"), QString());
        QVERIFY(AppDatas::saveOptions());
        struct stat before {}, after {};
        QCOMPARE(::stat(QFile::encodeName(filePath()).constData(), &before), 0);
        QVERIFY(AppDatas::forgetPassword());
        QCOMPARE(::stat(QFile::encodeName(filePath()).constData(), &after), 0);
        // The same inode before and after means that the file was not replaced.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(AppDatas::options.username, QStringLiteral("bob@kelvaro.fr"));
    }
    void saveCreatesTheDirectory()
    {
        // Neither "a" nor "a/b" exists yet, so saving has to create both levels.
        const QString nested = m_dir->filePath(QStringLiteral("a/b"));
        AppDatas::setStorageDirectory(nested);
        AppDatas::options = makeOptions(QStringLiteral("bob"), QString());
        QVERIFY(AppDatas::saveOptions());
        QVERIFY(QFile::exists(nested + QStringLiteral("/kelvaro.ini")));
        AppDatas::options = OptionsVo();
        AppDatas::loadOptions();
        QCOMPARE(AppDatas::options.username, QStringLiteral("bob"));
    }

    void saveFailureIsReported()
    {
        // A plain file where the folder should be.
        writeFile("x");
        // The options file would have to lie beneath a plain file, which the file system refuses
        // whatever rights the user has.
        AppDatas::setStorageDirectory(filePath());
        QVERIFY(!AppDatas::saveOptions());
    }

    void missingOrEmptyFileChangesNothing_data()
    {
        QTest::addColumn<bool>("create");
        QTest::newRow("missing") << false;
        QTest::newRow("0 bytes") << true;
    }
    // Loading is tried twice because the first check cannot tell "left alone" from "reset to
    // empty". The second starts from typed values, which would be lost if loading cleared them.
    void missingOrEmptyFileChangesNothing()
    {
        QFETCH(bool, create);
        if (create)
            writeFile(QByteArray());
        AppDatas::options = OptionsVo();
        AppDatas::loadOptions();
        QCOMPARE(AppDatas::options, OptionsVo());
        AppDatas::options = makeOptions(QStringLiteral("typed"), QStringLiteral("pw"));
        AppDatas::loadOptions();
        QCOMPARE(AppDatas::options, makeOptions(QStringLiteral("typed"), QStringLiteral("pw")));
    }

    // In contrast to a missing or 0-byte file, a file with unusable content replaces the options
    // in memory with empty ones.
    void badFileLoadsAsEmptyOptions_data()
    {
        QTest::addColumn<QByteArray>("content");
        // Scrambles under a given key and puts the previous KEY back, since it is static and a
        // changed key would reach later code.
        const auto scrambled = [](const QString &key, const QString &text) {
            const QString saved = XCrypt::KEY;
            XCrypt::KEY = key;
            const QByteArray out = XCrypt::encode(text).toUtf8();
            XCrypt::KEY = saved;
            return out;
        };
        const QString good = makeOptions(QStringLiteral("bob"), QStringLiteral("pw")).toString();
        QTest::newRow("not base64") << QByteArray("this is *not* base64!!");
        // The text form has 30 characters, so 40 in Base64 without padding. Cutting 3 leaves 37,
        // one more than nine groups of four, a length that Base64 cannot have.
        QTest::newRow("base64 cut short") << scrambled(AppDatas::optionsKey(), good).chopped(3);
        // The length is given because the content starts with a zero byte, where a plain C string
        // would end.
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe\x80\x01", 5);
        // Valid Base64, but removing the XOR from text that was never scrambled yields noise.
        QTest::newRow("plain base64, not scrambled") << good.toLatin1().toBase64();
        // Scrambled properly, yet it has no ":" and names neither field.
        QTest::newRow("not a text form") << scrambled(AppDatas::optionsKey(), QStringLiteral("hello world"));
        QTest::newRow("another key") << scrambled(QStringLiteral("Zz9Yy8Xx7Ww6Vv5Uu4Tt"), good);
        // 2,097,152 letters "A" are well-formed Base64, so this row differs from the ones with
        // broken encoding.
        QTest::newRow("far too large") << QByteArray(2 * 1024 * 1024, 'A');
    }
    void badFileLoadsAsEmptyOptions()
    {
        QFETCH(QByteArray, content);
        writeFile(content);
        // Values that are not empty show that the load cleared them and did not merely leave empty
        // options alone.
        AppDatas::options = makeOptions(QStringLiteral("stale"), QStringLiteral("stale"));
        AppDatas::loadOptions();
        QCOMPARE(AppDatas::options, OptionsVo());
    }

    // The "read" column says whether loading may change the options. Both devices give data
    // without end, so reading one to its end would not return.
    void onlyARegularFileIsRead_data()
    {
        // What stands in place of the file: a FIFO, a link to a device, a folder, a link to a
        // regular file (read as the file it names).
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("read");
        QTest::newRow("FIFO") << QStringLiteral("fifo") << false;
        QTest::newRow("link to /dev/zero") << QStringLiteral("/dev/zero") << false;
        QTest::newRow("link to /dev/urandom") << QStringLiteral("/dev/urandom") << false;
        QTest::newRow("folder") << QStringLiteral("folder") << false;
        QTest::newRow("link to a saved file") << QStringLiteral("link") << true;
    }
    void onlyARegularFileIsRead()
    {
        QFETCH(QString, kind);
        QFETCH(bool, read);
        // mkfifo() takes a path as bytes, in the encoding that Qt uses for file names.
        const QByteArray path = QFile::encodeName(filePath());
        if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(filePath()));
        } else if (kind == QLatin1String("link")) {
            AppDatas::options = makeOptions(QStringLiteral("bob"), QStringLiteral("pw"));
            QVERIFY(AppDatas::saveOptions());
            const QString target = m_dir->filePath(QStringLiteral("elsewhere.ini"));
            // The saved file moves aside and a symbolic link takes its place, so the content is
            // good and the link is what the row is about.
            QVERIFY(QFile::rename(filePath(), target));
            QVERIFY(QFile::link(target, filePath()));
        } else {
            // For the two device rows, kind is itself the path to link to.
            QVERIFY(QFile::link(kind, filePath()));
        }
        AppDatas::options = makeOptions(QStringLiteral("typed"), QStringLiteral("pw2"));
        // Returns at once (a FIFO with no writer would block an open for ever) and holds nothing.
        AppDatas::loadOptions();
        // Something that is not a regular file counts as no file: the typed values stay, and are
        // not emptied as they are for bad content.
        QCOMPARE(AppDatas::options, read ? makeOptions(QStringLiteral("bob"), QStringLiteral("pw"))
                                         : makeOptions(QStringLiteral("typed"), QStringLiteral("pw2")));
    }

    void observableValues()
    {
        AppDatas *datas = AppDatas::instance();
        QSignalSpy heightSpy(datas, &AppDatas::pubHeightChanged);
        QSignalSpy countSpy(datas, &AppDatas::notificationsChanged);
        // The height is static, so the case works from the present value and does not assume a
        // starting one.
        const qreal height = AppDatas::pubHeight();
        AppDatas::setPubHeight(height + 75);
        AppDatas::setPubHeight(height + 75);
        // The second call sets the value already held and must stay silent.
        QCOMPARE(heightSpy.count(), 1);
        QCOMPARE(datas->property("pubHeight").toReal(), height + 75);

        AppDatas::setNotifications(3);
        // Writing through the property changes the same value that the static getter reads, so a
        // QML binding and C++ code see one number.
        QVERIFY(datas->setProperty("notifications", 0));
        QCOMPARE(AppDatas::notifications(), 0);
        // One signal for the change to 3 and one for the change back to 0.
        QCOMPARE(countSpy.count(), 2);
    }

    void pictureCacheIsBounded()
    {
        // Room for exactly three of the pictures below: 100 x 100 pixels at 4 bytes are 40,000
        // bytes, and the limit is 120,000. The 200 x 200 picture further down needs 160,000 and
        // cannot fit even alone.
        PictureCache cache(3 * 100 * 100 * 4);
        QImage picture(100, 100, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        // Each insert succeeds although five pictures exceed the limit, because earlier ones make
        // way. Picture 0 is gone afterwards and picture 4, the newest, is still there.
        for (int i = 0; i < 5; ++i)
            QVERIFY(cache.insert(QStringLiteral("http://h/img/%1.jpg").arg(i), picture));
        QCOMPARE(cache.count(), 3);
        QVERIFY(cache.totalBytes() <= cache.maxBytes());
        QVERIFY(cache.find(QStringLiteral("http://h/img/0.jpg")).isNull());
        QCOMPARE(cache.find(QStringLiteral("http://h/img/4.jpg")).pixel(5, 5), QColor(Qt::red).rgba());

        // Larger than the whole cache, or nothing at all: not kept.
        QVERIFY(!cache.insert(QStringLiteral("big"), QImage(200, 200, QImage::Format_ARGB32)));
        QVERIFY(!cache.insert(QStringLiteral("null"), QImage()));
        QVERIFY(!cache.contains(QStringLiteral("big")));

        // Lowering the limit drops pictures at once, without waiting for the next insert: 40,000
        // bytes hold one.
        cache.setMaxBytes(100 * 100 * 4);
        QCOMPARE(cache.count(), 1);
        QVERIFY(AppDatas::cache.maxBytes() > 0);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included after
// it.
QTEST_MAIN(TestOptions)
#include "tst_options.moc"
