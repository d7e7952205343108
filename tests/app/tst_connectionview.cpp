// The connection screen without a window, against a loopback service and the platform's fakes:
// every answer's message and state, the saved credentials, the registration photo, Facebook,
// the web-site link, and a service that is down or slow.
#include "ScreenTestKit.h"

#include "appdatas/AppDatas.h"
#include "kelvaro_settings.h"
#include "orvane/Orvane.h"
#include "orvane/addons/native/XViralAO.h"
#include "orvane/app/utils/XAppUtils.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/display/services/XLocalisationService.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsUser.h"
#include "platform/fake/FakeAnalyticsService.h"
#include "platform/fake/FakeBrowserService.h"
#include "platform/fake/FakePhotoPicker.h"
#include "platform/fake/FakeSocialService.h"
#include "views/ConnectionView.h"
#include "views/ViewNavigator.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Builds the canned reply for an "answer" cell of the data tables. Three words pick a special
// body; other text goes as it stands into the status element, so "2.5" becomes
// <status>2.5</status>. The id 42 and the session s9 are in that last form whatever the status, so
// a refused sign-in carries a session too and the screen has to decide by the status.
CannedResponse answerFor(const QString &kind)
{
    if (kind == QLatin1String("garbage"))
        return LoopbackHttpServer::brokenXml();
    if (kind == QLatin1String("empty"))
        return LoopbackHttpServer::emptyBody();
    // Readable XML that simply lacks the status: this row tests an absent field, where "garbage"
    // and "empty" test a body that cannot be read as a result.
    if (kind == QLatin1String("no status"))
        return LoopbackHttpServer::xml("<result><id>5</id></result>");
    return LoopbackHttpServer::xml("<result><status>" + kind.toUtf8() + "</status><id>42</id><session>s9</session></result>");
}

// A file that cannot be opened gives an empty array, just as an empty file does.
// savedCredentials() therefore checks that saveOptions() succeeded before it takes its reference
// bytes from here.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// One fixture object serves the whole run, but init() and cleanup() surround each data row, not
// just each test function. Every row therefore starts with its own storage folder, fresh fakes and
// a rebuilt kernel, and may change them freely without undoing it afterwards.
class TestConnectionView : public ScreenTestKit
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void creation();
    // Qt Test pairs slots by name: it runs answers_data() first to fill the table, then answers()
    // once per row. Renaming one of the two without the other breaks the pair.
    void answers_data();
    void answers();
    void messageSurvivesStateChanges();
    void emptyFieldsAreNamed_data();
    void emptyFieldsAreNamed();
    void savedCredentials();
    void registrationPhoto_data();
    void registrationPhoto();
    void noCamera();
    void facebookUnavailable_data();
    void facebookUnavailable();
    void facebookSignIn_data();
    void facebookSignIn();
    void websiteLink_data();
    void websiteLink();
    void lostService_data();
    void lostService();
    void noCallback_data();
    void noCallback();
    void slowService();

private:
    std::unique_ptr<ConnectionView> view();

    // Deleting the QTemporaryDir removes the folder, so it is held here rather than in init(): it
    // must last through the case and its cleanup(). The next init() replaces it.
    std::unique_ptr<QTemporaryDir> _storage;
    // This case's fakes, which the kit owns.
    QPointer<FakeSocialService> _social;
    QPointer<FakeAnalyticsService> _analytics;
    QPointer<FakeBrowserService> _browser;
    QPointer<FakePhotoPicker> _camera;
    // The names sent by handedOver, in order, from the screens made with view(). Tests compare the
    // whole list, so a second hand-over fails them as surely as none.
    QStringList _handedOver;
};

void TestConnectionView::initTestCase()
{
    startUp();
    // Checks the language file before any case runs. Later expectations go through the same r() as
    // the screen, so without the French texts both sides could agree on something that is not a
    // sentence.
    QCOMPARE(Orvane::localisation()->r(QStringLiteral("forget")), QStringLiteral("Mot de passe oublié ?"));
}

// The order matters. The storage folder is redirected before a screen can read or save options,
// and the fakes are in place before the kernel is rebuilt with its add-on, the order
// facebookUnavailable() also follows. The host comes after the rebuild because it is set on the
// new kernel's dms().
void TestConnectionView::init()
{
    _storage = std::make_unique<QTemporaryDir>();
    AppDatas::setStorageDirectory(_storage->path());
    AppDatas::options = OptionsVo();
    _social = useFakeSocial();
    _analytics = useFakeAnalytics();
    _browser = useFakeBrowser();
    _camera = useFakeCamera();
    _analytics->startTracker(QStringLiteral("UA-test"));
    resetKernel({new XViralAO});
    Orvane::dms()->setHost(_server.baseUrl());
    _handedOver.clear();
}

// Runs after a failed case as well. The kernel goes down while the storage path still points to
// the temporary folder; then the path and the credentials in memory are emptied, so that the next
// case does not inherit them.
void TestConnectionView::cleanup()
{
    tearDownKernel();
    AppDatas::setStorageDirectory(QString());
    AppDatas::options = OptionsVo();
}

// Makes a screen whose hand-overs are recorded. The caller owns it, and as a local of the test it
// is destroyed before cleanup() takes the kernel down. The connection is made after construction,
// so a signal sent from the constructor itself would not be recorded.
std::unique_ptr<ConnectionView> TestConnectionView::view()
{
    auto made = std::make_unique<ConnectionView>();
    connect(made.get(), &ConnectionView::handedOver, this, [this](const QString &next) { _handedOver << next; });
    return made;
}

void TestConnectionView::creation()
{
    auto screen = view();
    QCOMPARE(screen->currentState(), ConnectionView::STATE_START);
    QCOMPARE(screen->error(), QString());
    QVERIFY(!screen->version().isEmpty());
    QCOMPARE(screen->version(), XAppUtils::getNativeVersion());
    // Nothing but getters has been called on the screen, so this one entry comes from its
    // construction. Comparing the full list also rules out a second count.
    QCOMPARE(_analytics->screenViews(), QStringList{QStringLiteral("connection screen")});
}

// The same number means something else for each operation, which is why the rows name both: 2
// gives "invalidpassword" for login, "error_email_exist" for register and "error_email_send" for
// forgot. Only 0 is a success for all three. A refusal leaves the member on the form that was
// sent, while an accepted register or forgot leads to the sign-in form.
void TestConnectionView::answers_data()
{
    QTest::addColumn<QString>("operation"); // the service operation the form sends
    QTest::addColumn<QString>("answer");    // a status, or what else the service answers
    QTest::addColumn<QString>("message");   // the key of what the message line shows
    QTest::addColumn<QString>("state");     // the state afterwards
    QTest::addColumn<bool>("signedIn");     // replaced by the main navigator

    const QString login = QStringLiteral("login"), reg = QStringLiteral("register"), forgot = QStringLiteral("forgot");
    const QString L = ConnectionView::STATE_LOGIN, R = ConnectionView::STATE_REGISTER, P = ConnectionView::STATE_PASSWORD;
    // Each key has its French sentence in the shipped language file.
    QTest::newRow("login 0") << login << "0" << "" << L << true;
    QTest::newRow("login 1") << login << "1" << "invalidusername" << L << false;
    QTest::newRow("login 2") << login << "2" << "invalidpassword" << L << false;
    QTest::newRow("login 3") << login << "3" << "disabledaccount" << L << false;
    QTest::newRow("login 15: too many attempts") << login << "15" << "toomanyattempts" << L << false;
    // No refusal goes without a word: a status without a sentence of its own, or an answer
    // that cannot be read, has the general one.
    QTest::newRow("login 9") << login << "9" << "error_unexpected" << L << false;
    QTest::newRow("login garbage") << login << "garbage" << "error_unexpected" << L << false;
    QTest::newRow("login no status") << login << "no status" << "error_unexpected" << L << false;
    QTest::newRow("register 0") << reg << "0" << "password_send" << L << false;
    QTest::newRow("register 1") << reg << "1" << "error_db" << R << false;
    QTest::newRow("register 2") << reg << "2" << "error_email_exist" << R << false;
    QTest::newRow("register 3") << reg << "3" << "error_email_exist" << R << false;
    QTest::newRow("register 4") << reg << "4" << "error_email_format" << R << false;
    QTest::newRow("register 15: too many from here") << reg << "15" << "error_register_throttled" << R << false;
    // As the trial met it: the service's "bad input" (a password too long, say) showed nothing.
    QTest::newRow("register 10: bad input") << reg << "10" << "error_register_input" << R << false;
    QTest::newRow("register 5") << reg << "5" << "error_unexpected" << R << false;
    QTest::newRow("register garbage") << reg << "garbage" << "error_unexpected" << R << false;
    QTest::newRow("forgot 0") << forgot << "0" << "passwordsend" << L << false;
    QTest::newRow("forgot 1") << forgot << "1" << "error_db" << P << false;
    QTest::newRow("forgot 2") << forgot << "2" << "error_email_send" << P << false;
    QTest::newRow("forgot 3") << forgot << "3" << "error_email_not_found" << P << false;
    QTest::newRow("forgot 4") << forgot << "4" << "error_email_format_error" << P << false;
    // The status must not be cut down to a whole number: read as 2, it would show
    // "error_email_send" instead of the general sentence.
    QTest::newRow("forgot 2.5") << forgot << "2.5" << "error_unexpected" << P << false;
    QTest::newRow("forgot empty body") << forgot << "empty" << "error_unexpected" << P << false;
}

// Sends one form and follows its answer to the end: the request's fields, the message, its success
// flag, the state and the hand-over. For "login 2", the service replies with status 2, the line
// shows the sentence of "invalidpassword", the state stays STATE_LOGIN and _handedOver stays
// empty.
void TestConnectionView::answers()
{
    QFETCH(QString, operation);
    QFETCH(QString, answer);
    QFETCH(QString, message);
    QFETCH(QString, state);
    QFETCH(bool, signedIn);
    _server.answer(operation, answerFor(answer));

    auto screen = view();
    if (operation == QLatin1String("login")) {
        screen->showLogin();
        screen->setUsername(QStringLiteral("jo@example.org"));
        screen->setPassword(QStringLiteral("s3cret"));
        screen->submit();
    } else if (operation == QLatin1String("register")) {
        screen->showRegister();
        screen->setUsernameR(QStringLiteral("Jo"));
        screen->setPasswordR(QStringLiteral("pw"));
        screen->setEmailR(QStringLiteral("jo@example.org"));
        screen->submit();
    } else {
        screen->showLogin();
        screen->showPassword();
        screen->setUsernamePass(QStringLiteral("jo@example.org"));
        screen->sendPassword();
    }
    // Read before the event loop runs again, so the screen has to be busy as soon as the form is
    // sent. Waiting for the request next proves that it left; only then does the end of the busy
    // state mean that an answer was handled.
    QVERIFY(screen->busy());
    QVERIFY(_server.waitForRequests(1));
    QTRY_VERIFY(!screen->busy());

    // Exactly what was typed, in the operation's own variables.
    const RecordedRequest request = _server.lastRequest(operation);
    if (operation == QLatin1String("login")) {
        QCOMPARE(request.formValue(QStringLiteral("username")), QStringLiteral("jo@example.org"));
        QCOMPARE(request.formValue(QStringLiteral("password")), QStringLiteral("s3cret"));
    } else if (operation == QLatin1String("register")) {
        QCOMPARE(request.formValue(QStringLiteral("email")), QStringLiteral("jo@example.org"));
        QCOMPARE(request.formValue(QStringLiteral("password")), QStringLiteral("pw"));
        QCOMPARE(request.formValue(QStringLiteral("username")), QStringLiteral("Jo"));
    } else {
        QCOMPARE(request.formValue(QStringLiteral("email")), QStringLiteral("jo@example.org"));
    }
    if (message.isEmpty()) {
        QCOMPARE(screen->error(), QString());
    } else {
        QCOMPARE(screen->error(), Orvane::localisation()->r(message));
        QVERIFY2(screen->error() != message, qPrintable(message)); // a sentence, not the raw key
    }
    // Only the two successes (an account made, a password sent) read as such.
    QCOMPARE(screen->messageIsSuccess(), answer == QLatin1String("0") && operation != QLatin1String("login"));
    QCOMPARE(screen->currentState(), state);
    // The main navigator is asked for exactly once on an accepted sign-in, and not at all in the
    // other rows, successes of register and forgot included.
    QCOMPARE(_handedOver, signedIn ? QStringList{QStringLiteral("Navigators")} : QStringList());
    if (operation == QLatin1String("register") && answer == QLatin1String("0")) {
        // On to the sign-in form with what was registered; not signed in yet.
        QCOMPARE(screen->username(), QStringLiteral("jo@example.org"));
        QCOMPARE(screen->password(), QStringLiteral("pw"));
        // Filling in the sign-in form must not send it: the member still has to submit it.
        QCOMPARE(_server.count(QStringLiteral("login")), 0);
    }
}

// Follows one message through the screen. The refusal of a sign-in stays on the line through
// back() and the other forms until something replaces it: the answer to a password request, or a
// new submit, which empties the line at once.
void TestConnectionView::messageSurvivesStateChanges()
{
    _server.answer(QStringLiteral("login"), answerFor(QStringLiteral("2")));
    _server.answer(QStringLiteral("forgot"), answerFor(QStringLiteral("3")));
    auto screen = view();
    screen->showLogin();
    screen->setUsername(QStringLiteral("jo@example.org"));
    screen->setPassword(QStringLiteral("wrong"));
    screen->submit();
    const QString wrongPassword = Orvane::localisation()->r(QStringLiteral("invalidpassword"));
    QTRY_COMPARE(screen->error(), wrongPassword);
    screen->back();
    screen->showRegister();
    QCOMPARE(screen->error(), wrongPassword);
    screen->back();
    screen->showLogin();
    screen->showPassword();
    screen->setUsernamePass(QStringLiteral("jo@example.org"));
    // The send button does not clear the line before its answer: it is replaced by it.
    screen->sendPassword();
    // A plain comparison on purpose: no event has been processed since the send, so the answer
    // cannot have arrived yet. A retrying check would run the event loop and might see the new
    // message.
    QCOMPARE(screen->error(), wrongPassword);
    QTRY_COMPARE(screen->error(), Orvane::localisation()->r(QStringLiteral("error_email_not_found")));
    // A submit does.
    _server.answer(QStringLiteral("login"), answerFor(QStringLiteral("7")));
    // Status 7 has no sentence of its own for login, hence the general one at the end. The name
    // and password typed at the start must have survived the changes of form: were they empty,
    // submit() would name them on the line instead of leaving it blank.
    screen->showLogin();
    screen->submit();
    QCOMPARE(screen->error(), QString());
    QTRY_VERIFY(!screen->busy());
    QCOMPARE(screen->error(), Orvane::localisation()->r(QStringLiteral("error_unexpected")));
}

// The expected texts are written out in full, not as keys, because the sentence is put together
// from whichever fields are empty. They follow the form's order, with a comma between the first
// ones and "et" before the last: three empty fields give "A, B et C", two give "A et B", one
// stands alone.
void TestConnectionView::emptyFieldsAreNamed_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QStringList>("typed"); // the form's fields in its order; "" left empty
    QTest::addColumn<QString>("message");
    // As the trial met it: with every field empty only the e-mail was blamed, by the service.
    QTest::newRow("register, all empty") << "register" << QStringList{"", "", ""}
                                         << "À remplir : le nom d'utilisateur, le mot de passe et l'adresse e-mail.";
    // As the trial met it: an e-mail alone showed nothing (the service's status 10).
    QTest::newRow("register, e-mail only") << "register" << QStringList{"", "", "jo@example.org"}
                                           << "À remplir : le nom d'utilisateur et le mot de passe.";
    // Spaces alone count as empty: "   " and " " are both named, while "pw" is left out of the
    // sentence.
    QTest::newRow("register, blanks are no name") << "register" << QStringList{"   ", "pw", " "}
                                                  << "À remplir : le nom d'utilisateur et l'adresse e-mail.";
    QTest::newRow("register, no password") << "register" << QStringList{"Jo", "", "jo@example.org"}
                                           << "À remplir : le mot de passe.";
    QTest::newRow("login, both empty") << "login" << QStringList{"", ""}
                                       << "À remplir : le nom d'utilisateur et le mot de passe.";
    QTest::newRow("login, no password") << "login" << QStringList{"jo@example.org", ""}
                                        << "À remplir : le mot de passe.";
    QTest::newRow("forgot, no address") << "forgot" << QStringList{" "} << "À remplir : l'adresse e-mail.";
}

// An empty required field is named on the message line, and nothing is sent; once filled, the
// form goes.
void TestConnectionView::emptyFieldsAreNamed()
{
    QFETCH(QString, form);
    QFETCH(QStringList, typed);
    QFETCH(QString, message);
    auto screen = view();
    // The press is made twice, before and after the fields are filled, and the forgotten-password
    // form has its own send method. Keeping the choice here makes both presses the same action.
    const auto send = [&] {
        if (form == QLatin1String("forgot"))
            screen->sendPassword();
        else
            screen->submit();
    };
    if (form == QLatin1String("register")) {
        screen->showRegister();
        screen->setUsernameR(typed.at(0));
        screen->setPasswordR(typed.at(1));
        screen->setEmailR(typed.at(2));
    } else if (form == QLatin1String("login")) {
        screen->showLogin();
        screen->setUsername(typed.at(0));
        screen->setPassword(typed.at(1));
    } else {
        screen->showLogin();
        screen->showPassword();
        screen->setUsernamePass(typed.at(0));
    }
    send();
    QCOMPARE(screen->error(), message);
    QVERIFY(!screen->messageIsSuccess());
    QVERIFY(!screen->busy());
    // Lets the event loop run for a moment. Without it, a request sent by mistake would not have
    // reached the server yet and the count of 0 would prove nothing.
    QTest::qWait(50);
    QCOMPARE(_server.requests().size(), 0);

    // The form names in the table are also the service's operation names, so the same string
    // selects the answer here and the count below. The fields of the three forms are all filled,
    // which spares a second branch; just the form on screen is sent.
    _server.answer(form, answerFor(QStringLiteral("4")));
    screen->setUsernameR(QStringLiteral("Jo"));
    screen->setPasswordR(QStringLiteral("pw"));
    screen->setEmailR(QStringLiteral("jo@example.org"));
    screen->setUsername(QStringLiteral("jo@example.org"));
    screen->setPassword(QStringLiteral("pw"));
    screen->setUsernamePass(QStringLiteral("jo@example.org"));
    send();
    QVERIFY(_server.waitForRequests(1));
    // One, not two: the press that was refused for its empty fields must not have been kept and
    // sent later.
    QCOMPARE(_server.count(form), 1);
}

// Takes the credentials through the options file and back: read by a new screen, left alone by a
// refused sign-in, replaced by an accepted one. The structure in memory is emptied before each new
// screen, so what its fields show can only come from the file.
void TestConnectionView::savedCredentials()
{
    AppDatas::options.username = QStringLiteral("camille@example.org");
    // The colon, the spaces and the comma check that a password holding punctuation comes back
    // from the file unchanged.
    AppDatas::options.password = QStringLiteral("p: a,ss");
    QVERIFY(AppDatas::saveOptions());
    AppDatas::options = OptionsVo();
    const QByteArray saved = fileBytes(AppDatas::optionsFilePath());

    auto screen = view();
    QCOMPARE(screen->username(), QStringLiteral("camille@example.org"));
    QCOMPARE(screen->password(), QStringLiteral("p: a,ss"));
    QTest::qWait(100);
    QCOMPARE(_server.requests().size(), 0); // never signs in by itself

    // A refused sign-in leaves the file as it was.
    _server.answer(QStringLiteral("login"), answerFor(QStringLiteral("2")));
    screen->showLogin();
    // The user name is still the one read from the file; only the password differs, so the refused
    // attempt carries something that could have been saved by mistake.
    screen->setPassword(QStringLiteral("wrong"));
    screen->submit();
    QTRY_COMPARE(screen->error(), Orvane::localisation()->r(QStringLiteral("invalidpassword")));
    QCOMPARE(fileBytes(AppDatas::optionsFilePath()), saved);

    // An accepted one writes what was typed, and the next screen reads it back.
    _server.answer(QStringLiteral("login"), answerFor(QStringLiteral("0")));
    screen->setUsername(QStringLiteral("jo@example.org"));
    screen->setPassword(QStringLiteral("n3w pass"));
    screen->submit();
    QTRY_COMPARE(_handedOver, QStringList{QStringLiteral("Navigators")});
    // There is no further wait after the hand-over, so the file must already be written when the
    // main navigator is asked for.
    QVERIFY(fileBytes(AppDatas::optionsFilePath()) != saved);
    AppDatas::options = OptionsVo();
    auto next = view();
    QCOMPARE(next->username(), QStringLiteral("jo@example.org"));
    QCOMPARE(next->password(), QStringLiteral("n3w pass"));
}

void TestConnectionView::registrationPhoto_data()
{
    QTest::addColumn<bool>("withPhoto");
    QTest::addColumn<QString>("registerStatus");
    QTest::addColumn<int>("uploads");

    // An upload needs both a photo and an accepted registration: taking either away brings the
    // count from 1 to 0.
    QTest::newRow("photo, registered") << true << "0" << 1;
    QTest::newRow("no photo, registered") << false << "0" << 0;
    QTest::newRow("photo, e-mail taken") << true << "2" << 0;
}

// Takes a photo on the register form, sends the form and looks at the upload that follows. The
// photo travels in a second request, tied to the new account by the id and the token of the
// register answer, since nobody is signed in at that point.
void TestConnectionView::registrationPhoto()
{
    QFETCH(bool, withPhoto);
    QFETCH(QString, registerStatus);
    QFETCH(int, uploads);
    // The one-time token of the register answer is what lets the service take the photo.
    const QByteArray token = "00ff00ff00ff00ff00ff00ff00ff00ff";
    // Written out here because answerFor() has no register_token element.
    _server.answer(QStringLiteral("register"),
                   LoopbackHttpServer::xml("<result><status>" + registerStatus.toUtf8()
                                           + "</status><id>42</id><register_token>" + token + "</register_token></result>"));
    _server.answer(QStringLiteral("setusermeta"), answerFor(QStringLiteral("0")));
    // Larger than what the screen keeps: 1600 x 1200 must come back as 800 x 600, halved on both
    // sides so that the 4:3 shape is kept. The same size is expected in the uploaded JPEG.
    QImage photo(1600, 1200, QImage::Format_RGB32);
    photo.fill(QColor(40, 160, 120));
    _camera->setAnswer(photo);

    auto screen = view();
    screen->showRegister();
    if (withPhoto) {
        screen->takePicture();
        QTRY_VERIFY(screen->hasPicture());
        QCOMPARE(screen->picture().size(), QSize(800, 600));
        QVERIFY(screen->pictureSource().startsWith(QStringLiteral("image://")));
        // The button is gone: the photo stays the one taken.
        screen->takePicture();
        QTest::qWait(20);
        QCOMPARE(_camera->pickCount(), 1);
    }
    screen->setUsernameR(QStringLiteral("Nouveau"));
    screen->setEmailR(QStringLiteral("new@example.org"));
    screen->setPasswordR(QStringLiteral("pw"));
    screen->submit();
    // One register request plus the expected uploads: 2 for the first row, 1 for the others. The
    // pause after it leaves time for an upload that should not happen, which the exact count then
    // catches.
    QVERIFY(_server.waitForRequests(1 + uploads));
    QTest::qWait(100);
    QCOMPARE(_server.count(QStringLiteral("setusermeta")), uploads);
    if (uploads == 0)
        return;
    const RecordedRequest upload = _server.lastRequest(QStringLiteral("setusermeta"));
    QCOMPARE(upload.formValue(QStringLiteral("meta_name")), QStringLiteral("AVATAR"));
    // The image goes in the base64 field, so the ordinary value of the meta stays empty.
    QCOMPARE(upload.formValue(QStringLiteral("meta_value")), QString());
    QCOMPARE(upload.formValue(QStringLiteral("user_id")), QStringLiteral("42"));
    QCOMPARE(upload.formValue(QStringLiteral("register_token")), QString::fromLatin1(token));
    // The buffer works directly on this array, which therefore has to outlive it and the reader.
    // Asking the reader for the size is enough: the pixels need not be decoded.
    QByteArray jpeg = QByteArray::fromBase64(upload.formValue(QStringLiteral("base64")).toLatin1());
    QBuffer buffer(&jpeg);
    QImageReader reader(&buffer, "jpeg");
    QCOMPARE(reader.size(), QSize(800, 600));
}

void TestConnectionView::noCamera()
{
    // Set before the screen is made, so that it opens without a camera; the second half of the
    // test then covers the change while it is open.
    _camera->setAvailable(false);
    auto screen = view();
    QVERIFY(!screen->cameraAvailable());
    // The button says why it cannot act, rather than only fading.
    QCOMPARE(screen->pictureUnavailable(), ScreenTest::lang("register_picture_no_camera"));
    QVERIFY(!screen->pictureUnavailable().isEmpty());
    screen->showRegister();
    screen->takePicture();
    QTest::qWait(20);
    QCOMPARE(_camera->pickCount(), 0);
    QVERIFY(!screen->hasPicture());

    // A camera plugged in while the form is open: the button acts, and the reason goes.
    QSignalSpy changed(screen.get(), &ConnectionView::cameraChanged);
    _camera->setAvailable(true);
    // Checked without waiting: the screen passes the change on during setAvailable(), and once,
    // not once per property that depends on it.
    QCOMPARE(changed.count(), 1);
    QVERIFY(screen->cameraAvailable());
    QVERIFY(screen->pictureUnavailable().isEmpty());
}

void TestConnectionView::facebookUnavailable_data()
{
    QTest::addColumn<bool>("available");
    QTest::addColumn<bool>("facebook");
    QTest::newRow("no social service") << false << true;
    QTest::newRow("no Facebook") << true << false;
}

// Two separate reasons take the button away: no social service at all, or one without Facebook. In
// both, a call to facebook() that comes anyway must reach neither the social service nor ours.
void TestConnectionView::facebookUnavailable()
{
    QFETCH(bool, available);
    QFETCH(bool, facebook);
    _social->setAvailable(available);
    _social->setSupportsFacebook(facebook);
    // init() has already built a kernel on the fake as it was then. It is rebuilt so that the
    // add-on starts with the changed answers, and the host has to be given again to the new one.
    Orvane::reset();
    Orvane::init(nullptr, {new XViralAO});
    Orvane::dms()->setHost(_server.baseUrl());

    auto screen = view();
    QVERIFY(!screen->facebookAvailable());
    screen->facebook();
    QTest::qWait(50);
    QVERIFY(!_social->calls().contains(QStringLiteral("authenticate")));
    QCOMPARE(_server.requests().size(), 0);
}

void TestConnectionView::facebookSignIn_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("signedIn");
    QTest::newRow("accepted") << "0" << true;
    QTest::newRow("refused") << "3" << false;
    QTest::newRow("garbage") << "garbage" << false;
}

// The path of an accepted sign-in: the social service gives a profile, its id goes to the
// "facebook" operation, its name then goes to "setnicename", and the main navigator is asked for.
// A refusal or an unreadable answer stops after the first request.
void TestConnectionView::facebookSignIn()
{
    QFETCH(QString, answer);
    QFETCH(bool, signedIn);
    _server.answer(QStringLiteral("facebook"), answerFor(answer));
    _server.answer(QStringLiteral("setnicename"), answerFor(QStringLiteral("0")));
    _social->setProfile({{QStringLiteral("id"), QStringLiteral("10001")}, {QStringLiteral("name"), QStringLiteral("Camille Fb")}});

    auto screen = view();
    QVERIFY(screen->facebookAvailable());
    screen->facebook();
    QVERIFY(_server.waitForRequests(1));
    QCOMPARE(_social->lastPermissions(), QStringList{QStringLiteral("email")});
    QCOMPARE(_server.lastRequest(QStringLiteral("facebook")).formValue(QStringLiteral("facebook_id")), QStringLiteral("10001"));
    // The wait above ends with the "facebook" request itself. The nickname request and the
    // hand-over depend on its answer, so they need this extra time, as does the proof that they do
    // not happen in the refused rows.
    QTest::qWait(100);
    if (signedIn) {
        // The Facebook name overwrites the nickname before the main navigator opens.
        QCOMPARE(_server.count(QStringLiteral("setnicename")), 1);
        QCOMPARE(_server.lastRequest(QStringLiteral("setnicename")).formValue(QStringLiteral("nicename")),
                 QStringLiteral("Camille Fb"));
        QCOMPARE(Orvane::dms()->user()->nicename(), QStringLiteral("Camille Fb"));
        QCOMPARE(_handedOver, QStringList{QStringLiteral("Navigators")});
    } else {
        QCOMPARE(_server.count(QStringLiteral("setnicename")), 0);
        QCOMPARE(_handedOver, QStringList());
        // Unlike the sign-in form, a refused Facebook sign-in leaves the message line empty and
        // the screen in its start state.
        QCOMPARE(screen->error(), QString());
        QCOMPARE(screen->currentState(), ConnectionView::STATE_START);
    }

    // One profile per tap: a later one (another screen's sign-in) is not this screen's.
    _server.clearRequests();
    // Sent straight through the dispatcher, without a tap on this screen. The earlier requests
    // were cleared just before, so a count of 0 speaks of this second profile alone.
    Orvane::eventDispatcher()->dispatchEvent(XViralAO::EVENT_FACEBOOK_CONNECT,
                                             QVariantMap{{QStringLiteral("id"), QStringLiteral("20002")}});
    QTest::qWait(50);
    QCOMPARE(_server.count(QStringLiteral("facebook")), 0);
}

void TestConnectionView::websiteLink_data()
{
    QTest::addColumn<bool>("browser"); // a browser takes the link
    QTest::newRow("opened") << true;
    QTest::newRow("no browser") << false;
}

void TestConnectionView::websiteLink()
{
    QFETCH(bool, browser);
    _browser->setAvailable(browser);
    const QString address = QString::fromUtf8(KelvaroSettings::websiteUrl);
    auto screen = view();
    screen->openWebsite();
    QCOMPARE(_browser->openedUrls(), browser ? QList<QUrl>{QUrl(address)} : QList<QUrl>());
    // A link that went nowhere shows its address, so that the member can still reach the site.
    if (browser) {
        QCOMPARE(screen->error(), QString());
    } else {
        // Not covered by the comparison that follows: if the sentence had no place for the
        // address, arg() would leave it unchanged on both sides and they would still be equal.
        QVERIFY2(screen->error().endsWith(address), qPrintable(screen->error()));
        QCOMPARE(screen->error(), Orvane::localisation()->r(QStringLiteral("link_unopened")).arg(address));
    }
    QVERIFY(!screen->messageIsSuccess());
}

void TestConnectionView::lostService_data()
{
    QTest::addColumn<QVariant>("data"); // what the screen is opened with
    QTest::addColumn<QString>("message");
    QTest::newRow("opened by the start-up or a log-out") << QVariant() << QString();
    QTest::newRow("opened after the service was lost")
        << QVariant(ConnectionView::LOST_SERVICE) << QStringLiteral("connection_lost");
}

// Opens the screen through a navigator instead of view(), because the data given to push() is what
// is tested. With LOST_SERVICE the line explains why the member is back here; without data it
// stays empty.
void TestConnectionView::lostService()
{
    QFETCH(QVariant, data);
    QFETCH(QString, message);
    // The real way in: the navigator builds the QML type with its data.
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Kelvaro\nViewNavigator { width: 480; height: 800 }",
                      QUrl(QStringLiteral("qrc:/tst_connectionview.qml")));
    // Declared after the engine and the component, so it is destroyed before them: the QML objects
    // must not outlive their engine.
    std::unique_ptr<QObject> holder(component.create());
    auto *stack = qobject_cast<ViewNavigator *>(holder.get());
    QVERIFY2(stack, qPrintable(component.errorString()));
    auto *screen = qobject_cast<ConnectionView *>(stack->push(QStringLiteral("ConnectionView"), data));
    QVERIFY(screen);
    QCOMPARE(screen->error(), message.isEmpty() ? QString() : Orvane::localisation()->r(message));
    if (!message.isEmpty())
        QVERIFY(screen->error() != message);
    QVERIFY(!screen->messageIsSuccess());
}

void TestConnectionView::noCallback_data()
{
    QTest::addColumn<bool>("refused");  // nothing listens at the service's address
    QTest::addColumn<QString>("message");
    // This text is asked for while the table is filled, after initTestCase() but before the row's
    // own init(), so it cannot rely on what init() prepares.
    QTest::newRow("service down") << true << ConnectionView::unreachableMessage();
    // The service no longer knows the session (status 100): no answer reaches the form.
    QTest::newRow("signed out by the service") << false << QString();
}

// In both rows the form gets no answer to handle, yet the busy state has to end, or the screen
// would stay blocked. They differ in the message: an unreachable service is reported, while a
// session the service no longer knows leaves the line empty.
void TestConnectionView::noCallback()
{
    QFETCH(bool, refused);
    QFETCH(QString, message);
    if (refused)
        Orvane::dms()->setHost(LoopbackHttpServer::refusedBaseUrl());
    else
        _server.answer(QStringLiteral("login"), LoopbackHttpServer::statusElement(100));
    auto screen = view();
    screen->showLogin();
    screen->setUsername(QStringLiteral("jo@example.org"));
    screen->setPassword(QStringLiteral("pw"));
    screen->submit();
    QVERIFY(screen->busy());
    QTRY_VERIFY(!screen->busy());
    QCOMPARE(screen->error(), message);
    QCOMPARE(screen->currentState(), ConnectionView::STATE_LOGIN);
    QCOMPARE(_handedOver, QStringList());
}

void TestConnectionView::slowService()
{
    CannedResponse slow = answerFor(QStringLiteral("1"));
    // Long enough for the check at 300 ms to fall halfway: neither of the two answers can have
    // come by then, so the screen must still be busy.
    slow.delayMs = 600;
    _server.answer(QStringLiteral("login"), slow);
    auto screen = view();
    screen->showLogin();
    screen->setUsername(QStringLiteral("nobody@example.org"));
    screen->setPassword(QStringLiteral("pw"));
    screen->submit();
    // A second tap while the first is on its way sends its own request.
    screen->submit();
    QTest::qWait(300);
    QVERIFY(screen->busy());
    QTRY_VERIFY(!screen->busy());
    QCOMPARE(_server.count(QStringLiteral("login")), 2);
    // Two requests give two answers with status 1, and the line ends with the single sentence for
    // it.
    QCOMPARE(screen->error(), Orvane::localisation()->r(QStringLiteral("invalidusername")));
}

// The class and its Q_OBJECT are in this .cpp file, so the code moc generates for it has to be
// included here, after the class definition; without it the program does not link.
QTEST_MAIN(TestConnectionView)
#include "tst_connectionview.moc"
