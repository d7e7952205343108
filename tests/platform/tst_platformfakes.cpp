// The fakes do what they are scripted to do, with the real services' timing: after the call.
#include "platform/fake/FakeAdService.h"
#include "platform/fake/FakeAnalyticsService.h"
#include "platform/fake/FakeBrowserService.h"
#include "platform/fake/FakeNotificationService.h"
#include "platform/fake/FakePhotoPicker.h"
#include "platform/fake/FakeSocialService.h"

#include <QSignalSpy>
#include <QTest>

// Scripts each fake's outcome, makes a call on it as the application would, and checks both the
// signal that comes back and what the fake recorded. Asynchronous answers arrive through the event
// loop, so a spy is in place before the loop runs and is then waited on for up to a second. Each
// test builds its own fakes, so no scripted state passes from one test to the next. A slot ending
// in _data supplies rows, and the slot with the same name without that ending runs once per row.
class TestFakes : public QObject
{
    Q_OBJECT

private slots:
    void socialAuthenticationOutcomes_data();
    void socialAuthenticationOutcomes();
    void socialQueuedOutcomesComeFirst();
    void socialStillSignedInAfterInitialize();
    void socialProfileAndSignOut();
    void socialDialogsRecordWhatTheyShow();
    void socialUnavailableOnlyFails();
    void adsReportTheScriptedSize();
    void analyticsKeepsViewsWithATracker();
    void notificationsRecord();
    void photoPickerAnswers_data();
    void photoPickerAnswers();
    void photoPickerHoldsUntilFinished();
    void browserRecordsWebLinks();
};

void TestFakes::socialAuthenticationOutcomes_data()
{
    // The signal travels as its SIGNAL() string, so one test body can spy on a different signal in
    // each row.
    QTest::addColumn<FakeSocialService::Outcome>("outcome");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("authenticated");
    QTest::newRow("sign in") << FakeSocialService::Outcome::SignIn << QByteArray(SIGNAL(signedIn())) << true;
    QTest::newRow("cancel") << FakeSocialService::Outcome::Cancel << QByteArray(SIGNAL(signInCancelled())) << false;
    QTest::newRow("fail") << FakeSocialService::Outcome::Fail << QByteArray(SIGNAL(signInFailed(QString))) << false;
}

void TestFakes::socialAuthenticationOutcomes()
{
    QFETCH(FakeSocialService::Outcome, outcome);
    QFETCH(QByteArray, answer);
    QFETCH(bool, authenticated);

    FakeSocialService social;
    social.setAuthenticationOutcome(outcome);
    // This spy takes the signal from the row; the three typed spies below count every possible
    // answer, so that an unexpected one is seen too.
    QSignalSpy expected(&social, answer.constData());
    QSignalSpy signedIn(&social, &SocialService::signedIn);
    QSignalSpy cancelled(&social, &SocialService::signInCancelled);
    QSignalSpy failed(&social, &SocialService::signInFailed);

    social.authenticate({QStringLiteral("email")});
    // Zero straight after the call: a fake that emitted inside authenticate() would already show 1
    // here.
    QCOMPARE(expected.count(), 0);
    QVERIFY(expected.wait(1000));
    // The sum holds for each row: cancelling gives 0 + 1 + 0. A second answer of whatever kind
    // would make it 2.
    QCOMPARE(signedIn.count() + cancelled.count() + failed.count(), 1);
    QCOMPARE(social.isAuthenticated(), authenticated);
    QCOMPARE(social.lastPermissions(), QStringList{QStringLiteral("email")});
    QCOMPARE(social.calls(), QStringList{QStringLiteral("authenticate")});
}

// A queued outcome is used up by one call and goes before the standing one. With Cancel queued
// over a standing SignIn, the first call cancels and the second signs in.
void TestFakes::socialQueuedOutcomesComeFirst()
{
    FakeSocialService social;
    social.setAuthenticationOutcome(FakeSocialService::Outcome::SignIn);
    social.queueAuthenticationOutcome(FakeSocialService::Outcome::Cancel);
    QSignalSpy cancelled(&social, &SocialService::signInCancelled);
    QSignalSpy signedIn(&social, &SocialService::signedIn);

    social.authenticate({});
    QVERIFY(cancelled.wait(1000));
    QCOMPARE(signedIn.count(), 0);
    social.authenticate({});
    QVERIFY(signedIn.wait(1000));
    // Still 1 after two calls: the queued Cancel did not apply again.
    QCOMPARE(cancelled.count(), 1);
}

// Being authenticated before initialize() plays a user whose earlier session is still valid:
// signedIn comes without a call to authenticate(). A newcomer gets no signal from the same call.
void TestFakes::socialStillSignedInAfterInitialize()
{
    FakeSocialService returning;
    returning.setAuthenticated(true);
    QSignalSpy signedIn(&returning, &SocialService::signedIn);
    returning.initialize(QStringLiteral("4242"));
    QCOMPARE(returning.appId(), QStringLiteral("4242"));
    QCOMPARE(signedIn.count(), 0);
    QVERIFY(signedIn.wait(1000));

    FakeSocialService newcomer;
    QSignalSpy none(&newcomer, &SocialService::signedIn);
    newcomer.initialize(QStringLiteral("4242"));
    // One pass of the event loop delivers what initialize() may have posted, so the absence of a
    // signal is checked without waiting out a timeout.
    QCoreApplication::processEvents();
    QCOMPARE(none.count(), 0);
}

// The order matters: a request while signed in, the sign-out, then the same request again, so that
// the two answers differ by the sign-out alone.
void TestFakes::socialProfileAndSignOut()
{
    FakeSocialService social;
    social.setAuthenticated(true);
    const QVariantMap profile{{QStringLiteral("id"), QStringLiteral("77")}, {QStringLiteral("name"), QStringLiteral("Léa")}};
    social.setProfile(profile);
    QSignalSpy ready(&social, &SocialService::ownProfileReady);
    social.requestOwnProfile();
    QVERIFY(ready.wait(1000));
    // The signal carries a success flag first and the profile map second.
    QCOMPARE(ready.first().at(0).toBool(), true);
    QCOMPARE(ready.first().at(1).toMap(), profile);

    QSignalSpy signedOut(&social, &SocialService::signedOut);
    social.signOut();
    // The state changes within signOut() itself, while its signal comes later through the event
    // loop.
    QVERIFY(!social.isAuthenticated());
    QVERIFY(signedOut.wait(1000));

    // Signed out, or scripted with no profile: the request fails, but is answered.
    ready.clear();
    social.requestOwnProfile();
    QVERIFY(ready.wait(1000));
    QCOMPARE(ready.first().at(0).toBool(), false);
    // Calls are listed in order and the setters leave no entry. The inner parentheses keep the
    // commas of the braced list from splitting the macro's arguments.
    QCOMPARE(social.calls(), (QStringList{QStringLiteral("requestOwnProfile"), QStringLiteral("signOut"),
                                          QStringLiteral("requestOwnProfile")}));
}

// Opens two dialogs back to back with one scripted result, which applies to both as it is not used
// up by the first.
void TestFakes::socialDialogsRecordWhatTheyShow()
{
    FakeSocialService social;
    social.setDialogResult(SocialService::DialogResult::Cancelled);
    QSignalSpy finished(&social, &SocialService::dialogFinished);

    social.showInviteDialog(QStringLiteral("Essayez cette application!"), QStringLiteral("Kelvaro"));
    // The post is compared whole below, so the accents, the ampersand and the empty third field
    // must all come back unchanged.
    const SocialFeedPost post{QStringLiteral("L'application Kelvaro sur Ios & Androïd"), QStringLiteral("Titre"), {},
                              QStringLiteral("Texte"), QUrl(QStringLiteral("https://partner.example/")),
                              QUrl(QStringLiteral("https://media.example/p.jpg"))};
    social.showFeedDialog(post);
    // Polls until both answers are in; a single wait() on the spy could return after the first.
    QTRY_COMPARE(finished.count(), 2);
    QCOMPARE(social.lastInviteMessage(), QStringLiteral("Essayez cette application!"));
    QCOMPARE(social.lastInviteTitle(), QStringLiteral("Kelvaro"));
    QCOMPARE(social.lastFeedPost(), post);
    // Index 1 is the second answer. It belongs to the feed dialog, so the answers keep the order
    // of the calls.
    QCOMPARE(finished.at(1).at(0).value<SocialService::Dialog>(), SocialService::Dialog::Feed);
    QCOMPARE(finished.at(1).at(1).value<SocialService::DialogResult>(), SocialService::DialogResult::Cancelled);
}

// Lack of support wins over setAuthenticated(true): initialize() brings no signedIn,
// authenticate() fails, and a dialog finishes as Failed instead of staying unanswered.
void TestFakes::socialUnavailableOnlyFails()
{
    FakeSocialService social;
    social.setAuthenticated(true);
    social.setSupportsFacebook(false);
    QSignalSpy signedIn(&social, &SocialService::signedIn);
    QSignalSpy failed(&social, &SocialService::signInFailed);
    QSignalSpy finished(&social, &SocialService::dialogFinished);

    social.initialize(QStringLiteral("1"));
    social.authenticate({QStringLiteral("email")});
    social.showInviteDialog({}, {});
    QVERIFY(failed.wait(1000));
    // The dialog's answer may have arrived during the wait above, in which case another wait()
    // would time out. Polling the count works either way.
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(1).value<SocialService::DialogResult>(), SocialService::DialogResult::Failed);
    // Checked after the two later calls were answered, so a signal posted by initialize() has had
    // time to arrive.
    QCOMPARE(signedIn.count(), 0);

    QSignalSpy availability(&social, &PlatformService::availableChanged);
    social.setAvailable(false);
    QVERIFY(!social.isAvailable());
    // Read without running the event loop: availableChanged is emitted inside setAvailable(),
    // once.
    QCOMPARE(availability.count(), 1);
}

// The scripted size decides the answer: none gives adNotReceived, and a size gives adReceived. It
// can be changed between calls on the same fake.
void TestFakes::adsReportTheScriptedSize()
{
    FakeAdService ads;
    QSignalSpy received(&ads, &AdService::adReceived);
    QSignalSpy notReceived(&ads, &AdService::adNotReceived);

    ads.initialize(QStringLiteral("android-unit"), QStringLiteral("ios-unit"));
    ads.showAd(AdService::AdType::SmartBanner, Qt::AlignHCenter | Qt::AlignBottom);
    QVERIFY(notReceived.wait(1000)); // no size scripted: no ad

    ads.setReceivedSize({720, 100});
    // The refresh alone brings the ad; showAd() need not be called again after the size is set.
    ads.refreshAd();
    QVERIFY(received.wait(1000));
    // The size is wrapped in a map under "dimensions", the key a receiver has to look up.
    QCOMPARE(received.first().at(0).toMap().value(QStringLiteral("dimensions")).toSize(), QSize(720, 100));

    QCOMPARE(ads.androidUnitId(), QStringLiteral("android-unit"));
    QCOMPARE(ads.iosUnitId(), QStringLiteral("ios-unit"));
    // One entry: the showAd() that brought no ad is recorded all the same, and refreshAd() adds
    // none.
    QCOMPARE(ads.shown(), (QList<FakeAdService::Shown>{{AdService::AdType::SmartBanner,
                                                         Qt::AlignHCenter | Qt::AlignBottom, {}}}));
    QCOMPARE(ads.calls(), (QStringList{QStringLiteral("initialize"), QStringLiteral("showAd"), QStringLiteral("refreshAd")}));
}

// A view sent before startTracker() is dropped, not kept for later: three are sent to the first
// fake and two remain, in order.
void TestFakes::analyticsKeepsViewsWithATracker()
{
    FakeAnalyticsService analytics;
    analytics.trackScreenView(QStringLiteral("too early"));
    analytics.startTracker(QStringLiteral("UA-9"));
    analytics.trackScreenView(QStringLiteral("connection screen"));
    analytics.trackScreenView(QStringLiteral("actuality screen"));
    QCOMPARE(analytics.trackingId(), QStringLiteral("UA-9"));
    QCOMPARE(analytics.screenViews(), (QStringList{QStringLiteral("connection screen"), QStringLiteral("actuality screen")}));

    FakeAnalyticsService off;
    off.setAvailable(false);
    // While unavailable, starting leaves no tracker behind, so the view that follows is dropped as
    // well.
    off.startTracker(QStringLiteral("UA-9"));
    off.trackScreenView(QStringLiteral("connection screen"));
    QVERIFY(!off.hasTracker());
    QVERIFY(off.screenViews().isEmpty());
}

void TestFakes::notificationsRecord()
{
    FakeNotificationService notifications;
    notifications.setRegistrationSucceeds(false);
    QSignalSpy registration(&notifications, &NotificationService::registrationFinished);
    notifications.registerDevice();
    QVERIFY(registration.wait(1000));
    // Taking the answer out empties the spy, so the next first entry belongs to the next
    // registration.
    QCOMPARE(registration.takeFirst().at(0).toBool(), false);
    QVERIFY(!notifications.isRegistered());
    notifications.setRegistrationSucceeds(true);
    notifications.registerDevice();
    QVERIFY(registration.wait(1000));
    QCOMPARE(registration.takeFirst().at(0).toBool(), true);
    QVERIFY(notifications.isRegistered());
    // The failed attempt counts too.
    QCOMPARE(notifications.registerCalls(), 2);

    const LocalNotification one{100, QDateTime::currentDateTime().addSecs(1), QStringLiteral("Kelvaro"),
                                QStringLiteral("Vous avez des nouveaux messages")};
    notifications.schedule(one);
    notifications.schedule(one);
    // The fake keeps both entries although they share the id 100. It is a plain record of calls,
    // where the desktop service replaces by id.
    QCOMPARE(notifications.scheduled(), (QList<LocalNotification>{one, one}));

    notifications.setAvailable(false);
    notifications.schedule(one);
    // Still 2: a notification scheduled while unavailable is not recorded.
    QCOMPARE(notifications.scheduled().size(), 2);
}

// The unavailable row has a photo ready as well, so its failure can come from the availability
// alone. The null image in the cancelled row stands for a user who chose nothing.
void TestFakes::photoPickerAnswers_data()
{
    QImage photo(8, 6, QImage::Format_RGB32);
    photo.fill(Qt::blue);
    QTest::addColumn<bool>("available");
    QTest::addColumn<QImage>("answer");
    QTest::addColumn<bool>("success");
    QTest::newRow("photo") << true << photo << true;
    QTest::newRow("cancelled") << true << QImage() << false;
    QTest::newRow("unavailable") << false << photo << false;
}

void TestFakes::photoPickerAnswers()
{
    QFETCH(bool, available);
    QFETCH(QImage, answer);
    QFETCH(bool, success);

    FakePhotoPicker picker;
    picker.setAvailable(available);
    picker.setAnswer(answer);
    PhotoPickReply *reply = picker.pick();
    // Attaching the spy after pick() loses nothing, because the answer is not given inside the
    // call; the next check confirms it.
    QSignalSpy finished(reply, &PhotoPickReply::finished);
    QVERIFY(!reply->isFinished());
    QVERIFY(finished.wait(1000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(0).toBool(), success);
    // A failed pick must carry a null image, even in the row where a photo was scripted.
    QCOMPARE(finished.first().at(1).value<QImage>(), success ? answer : QImage());
    QCOMPARE(picker.pickCount(), 1);
}

// With answers held, picks wait in line and each finishPending() answers the oldest one. Two picks
// are held; the first gets a photo and the second a refusal.
void TestFakes::photoPickerHoldsUntilFinished()
{
    FakePhotoPicker picker;
    picker.setHoldAnswers(true);
    // The pointer turns null when the reply is deleted, which the last check of this test waits
    // for.
    QPointer<PhotoPickReply> first = picker.pick();
    QSignalSpy firstDone(first.data(), &PhotoPickReply::finished);
    QSignalSpy secondDone(picker.pick(), &PhotoPickReply::finished);
    // An answer that was not held would be delivered here, so the zero below proves the holding.
    QCoreApplication::processEvents();
    QCOMPARE(picker.pendingCount(), 2);
    QCOMPARE(firstDone.count(), 0);

    QImage photo(4, 4, QImage::Format_RGB32);
    photo.fill(Qt::green);
    QVERIFY(picker.finishPending(true, photo));
    QVERIFY(firstDone.wait(1000));
    QCOMPARE(firstDone.first().at(1).value<QImage>(), photo);
    // The second pick must still wait: one call to finishPending() answers one pick.
    QCOMPARE(secondDone.count(), 0);
    QVERIFY(picker.finishPending(false));
    QVERIFY(secondDone.wait(1000));
    QCOMPARE(secondDone.first().at(0).toBool(), false);
    // Both picks are answered by now, and false tells the caller that none was waiting.
    QVERIFY(!picker.finishPending(true, photo));
    QTRY_VERIFY(first.isNull()); // a finished reply cleans itself up
}

// The return value tells whether the link was accepted. A local file is refused, and so is a web
// address while the browser is unavailable; neither refusal leaves a record.
void TestFakes::browserRecordsWebLinks()
{
    FakeBrowserService browser;
    const QUrl site(QStringLiteral("https://www.kelvaro.fr/"));
    QVERIFY(browser.openUrl(site));
    QVERIFY(!browser.openUrl(QUrl::fromLocalFile(QStringLiteral("/tmp/x"))));
    browser.setAvailable(false);
    QVERIFY(!browser.openUrl(site));
    QCOMPARE(browser.openedUrls(), QList<QUrl>{site});
}

// The macro makes the application object and runs the slots. The moc file has to follow because
// the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestFakes)
#include "tst_platformfakes.moc"
