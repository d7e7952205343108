// Every built screen on a phone's screen: 360×640 dp at densities 160, 320 and 480 dpi and device
// pixel ratios 1, 2 and 3, and a desktop window that is resized. Each density is a real X screen
// of its own (Xvfb with that physical density, the ratio set through QT_SCALE_FACTOR or
// QT_FONT_DPI) in a child run of this program against the real service; the child checks a
// button's physical size in millimetres and that no two controls of a screen overlap and none is
// cut off by the window. With KELVARO_SCREENSHOTS set, the 3× run keeps a phone-*.png of each
// screen there.
#include "UiSession.h"

#include "appdatas/AppEvents.h"
#include "appdatas/DraftStore.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "views/FormDraft.h"
#include "views/StartView.h"
#include "views/Units.h"
#include "views/navigators/ActualityView.h"
#include "views/navigators/NodeListModel.h"
#include "views/renderers/FriendRow.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(KelvaroPlugin)

namespace {

// What the parent tells a child run: the screen's density in device pixels per inch as the
// row set it up, whether the build acts as a phone, and for a desktop the window sizes to try.
const char *const DPI_VARIABLE = "KELVARO_PHONE_DPI";
const char *const HANDHELD_VARIABLE = "KELVARO_PHONE_HANDHELD";
const char *const SIZES_VARIABLE = "KELVARO_PHONE_SIZES";
const char *const SHOTS_VARIABLE = "KELVARO_PHONE_SHOTS";

// A control a member can operate, as the accessibility interface exposes it.
bool isControl(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::Link:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
        return true;
    default:
        return false;
    }
}

struct Control
{
    QQuickItem *item;
    QRectF shown; // scene rectangle, less what a scrolling ancestor hides
    bool scrolled; // inside a list or a scrolling page
};

QString nameOf(QQuickItem *item)
{
    const QString name = UiSession::accessibleName(item);
    return (item->objectName().isEmpty() ? QString::fromLatin1(item->metaObject()->className()) : item->objectName()) +
        (name.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(name));
}

void collect(QQuickItem *item, QRectF clip, bool scrolled, QList<Control> &out)
{
    if (!item->isVisible() || item->opacity() <= 0)
        return;
    const QRectF rect = item->mapRectToScene(item->boundingRect());
    const bool flickable = item->inherits("QQuickFlickable");
    if (flickable || item->clip()) {
        clip = clip.intersected(rect);
        // A clipping page that holds a list scrolls what it clips along with it (the profile's
        // header follows its list), so what it hides can be brought into view.
        const QList<QQuickItem *> children = item->childItems();
        scrolled = scrolled || flickable || std::any_of(children.begin(), children.end(), [](QQuickItem *c) {
                       return c->isVisible() && c->inherits("QQuickFlickable");
                   });
    }
    if (QAccessibleInterface *node = QAccessible::queryAccessibleInterface(item);
        node && isControl(node->role()) && item->isEnabled()) {
        const QRectF shown = rect.intersected(clip);
        if (!shown.isEmpty())
            out.append({item, scrolled ? shown : rect, scrolled});
    }
    for (QQuickItem *child : item->childItems())
        collect(child, clip, scrolled, out);
}

} // namespace

// One child run: the screens on this screen.
class PhoneScreens : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void buttonSize();
    void everyScreenFits();
    void withoutTheServiceAndOnADraft();

private:
    // Controls of what the window shows (under `root`, when given): none overlaps another, none
    // is cut off by the window, and a button's caption fits it.
    void checkLayout(const QString &screen, QQuickItem *root = nullptr);
    // Each of the window sizes to try (the screen's own for a phone), the layout checked at each.
    void checkAtEverySize(const QString &screen, QQuickItem *root = nullptr);
    void shoot(const QString &screen);
    void showScreen(const QString &event, const QVariant &data, const QString &name);

    UiSession _session;
    qreal _dpi = 0;
    QList<QSize> _sizes;
    QString _shots;
};

void PhoneScreens::initTestCase()
{
    _dpi = qEnvironmentVariable(DPI_VARIABLE).toDouble();
    QVERIFY(_dpi > 0);
    Units::setHandheld(qEnvironmentVariableIntValue(HANDHELD_VARIABLE) == 1);
    for (const QString &size : qEnvironmentVariable(SIZES_VARIABLE).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList wh = size.split(QLatin1Char('x'));
        _sizes << QSize(wh.value(0).toInt(), wh.value(1).toInt());
    }
    _shots = qEnvironmentVariable(SHOTS_VARIABLE);
    _session.wholeScreen = true;
    _session.setUp();
}

void PhoneScreens::init()
{
    _session.installFakes();
}

void PhoneScreens::cleanup()
{
    _session.tearDown();
}

// The connection screen's button measured on the glass: its device pixels over the screen's
// density are the inches its design height says (1/240 inch a unit on a phone, twice that on
// a desktop).
void PhoneScreens::buttonSize()
{
    _session.openOnConnection();
    QQuickItem *button = _session.find(QStringLiteral("btnLogin"));
    QVERIFY(button && button->isVisible());
    QScreen *screen = _session.window()->screen();
    // The screen is the one the row asked for: the child measures what the parent set up.
    QVERIFY2(qAbs(screen->physicalDotsPerInch() * screen->devicePixelRatio() - _dpi) < 2,
             qPrintable(QStringLiteral("%1 dpi").arg(screen->physicalDotsPerInch() * screen->devicePixelRatio())));
    const qreal devicePixels = button->mapRectToScene(button->boundingRect()).height() *
        _session.window()->devicePixelRatio();
    const qreal millimetres = devicePixels / _dpi * 25.4;
    const qreal designed = (Units::handheld() ? 1 : 2) * button->height() / Units::APPLICATION_DPI * 25.4;
    QVERIFY2(qAbs(millimetres - designed) < 0.02 * designed,
             qPrintable(QStringLiteral("%1 mm drawn, %2 mm designed").arg(millimetres).arg(designed)));
    // The parent compares this line across the densities.
    std::printf("button height: %.3f mm\n", millimetres);
    std::fflush(stdout);
    // The banner's room counts the same device pixels.
    QCOMPARE(qRound(StartView::bannerDesignHeight(devicePixels, StartView::runtimeDpi())), qRound(button->height()));
}

void PhoneScreens::checkLayout(const QString &screen, QQuickItem *root)
{
    QQuickWindow *window = _session.window();
    const QRectF windowRect(QPointF(0, 0), window->size());
    QList<Control> controls;
    collect(root ? root : window->contentItem(), windowRect, false, controls);
    QVERIFY2(!controls.isEmpty(), qPrintable(screen));
    if (root) {
        // A question and its choices are read whole: no text is cut short, none spills out of
        // the panel.
        QList<QQuickItem *> items{root};
        while (!items.isEmpty()) {
            QQuickItem *item = items.takeLast();
            items += item->childItems();
            if (!item->inherits("QQuickText") || !item->isVisible())
                continue;
            QVERIFY2(
                !item->property("truncated").toBool(),
                qPrintable(QStringLiteral("%1: \"%2\" is cut short").arg(screen, item->property("text").toString())));
            const QRectF drawn = item->mapRectToScene(
                QRectF(0, 0, item->width(), item->property("paintedHeight").toReal()));
            QVERIFY2(
                root->mapRectToScene(root->boundingRect()).adjusted(-0.5, -0.5, 0.5, 0.5).contains(drawn),
                qPrintable(QStringLiteral("%1: \"%2\" spills out").arg(screen, item->property("text").toString())));
        }
    }
    // Nor does any text it shows read as a key of the language file.
    const QStringList keys = ShownKeys::in(window->contentItem());
    QVERIFY2(keys.isEmpty(), qPrintable(QStringLiteral("%1 shows a language key: %2").arg(screen, keys.join(QStringLiteral(", ")))));
    for (const Control &c : controls) {
        // Half a pixel of slack: scaled edges are fractional.
        QVERIFY2(windowRect.adjusted(-0.5, -0.5, 0.5, 0.5).contains(c.shown),
                 qPrintable(QStringLiteral("%1: %2 is cut off by the window at %3x%4")
                                .arg(screen, nameOf(c.item))
                                .arg(window->width())
                                .arg(window->height())));
    }
    for (qsizetype i = 0; i < controls.size(); ++i) {
        for (qsizetype j = i + 1; j < controls.size(); ++j) {
            const Control &a = controls[i];
            const Control &b = controls[j];
            if (a.item->isAncestorOf(b.item) || b.item->isAncestorOf(a.item))
                continue;
            const QRectF both = a.shown.intersected(b.shown);
            QVERIFY2(both.width() < 1 || both.height() < 1,
                     qPrintable(QStringLiteral("%1: %2 overlaps %3 at %4x%5")
                                    .arg(screen, nameOf(a.item), nameOf(b.item))
                                    .arg(window->width())
                                    .arg(window->height())));
        }
    }
}

void PhoneScreens::checkAtEverySize(const QString &screen, QQuickItem *root)
{
    QQuickWindow *window = _session.window();
    if (_sizes.isEmpty()) {
        QTest::qWait(300);
        checkLayout(screen, root);
        shoot(screen);
        return;
    }
    for (const QSize &size : std::as_const(_sizes)) {
        window->resize(size);
        QTRY_COMPARE(window->size(), size);
        QTest::qWait(300);
        checkLayout(screen, root);
        if (QTest::currentTestFailed())
            return;
    }
}

void PhoneScreens::shoot(const QString &screen)
{
    if (_shots.isEmpty())
        return;
    QDir().mkpath(_shots);
    QVERIFY(_session.window()->grabWindow().save(QDir(_shots).filePath(QStringLiteral("phone-%1.png").arg(screen))));
}

void PhoneScreens::showScreen(const QString &event, const QVariant &data, const QString &name)
{
    Orvane::eventDispatcher()->dispatchEvent(event, data);
    QTRY_COMPARE_WITH_TIMEOUT(_session.currentScreen() ? _session.currentScreen()->objectName() : QString(), name,
                              5000);
}

// Every screen built so far, in the states a member meets first, with the demo community's data.
void PhoneScreens::everyScreenFits()
{
    _session.openOnConnection();
    checkAtEverySize(QStringLiteral("connection"));
    _session.tap(QStringLiteral("btnLogin"));
    QTRY_VERIFY(_session.find(QStringLiteral("username")) && _session.find(QStringLiteral("username"))->isVisible());
    checkAtEverySize(QStringLiteral("connection-login"));
    if (QTest::currentTestFailed())
        return;
    _session.tearDown();
    _session.installFakes();

    _session.signInThroughKit(QStringLiteral("demo@kelvaro.fr"));
    if (QTest::currentTestFailed())
        return;
    auto *feed = qobject_cast<ActualityView *>(_session.currentScreen());
    QVERIFY(feed);
    QTRY_VERIFY_WITH_TIMEOUT(feed->collection()->rowCount() > 0, 10000);
    const XNodeVoPtr node = feed->collection()->at(0);
    checkAtEverySize(QStringLiteral("feed"));

    Navigators *nav = _session.navigators();
    nav->showCalculator();
    QTRY_COMPARE(_session.currentScreen()->objectName(), QStringLiteral("calculatorView"));
    checkAtEverySize(QStringLiteral("calculator"));
    // The calculator's second panel, the mixing bench, and back.
    UiSession::press(_session.find(QStringLiteral("btnAtelier")), QStringLiteral("Atelier"));
    QTRY_VERIFY(_session.find(QStringLiteral("mixBench")) && _session.find(QStringLiteral("mixBench"))->isVisible());
    checkAtEverySize(QStringLiteral("atelier"));
    if (QTest::currentTestFailed())
        return;
    UiSession::press(_session.find(QStringLiteral("btnCalculator")), QStringLiteral("Calculatrice"));
    QTRY_VERIFY(!_session.find(QStringLiteral("mixBench"))->isVisible());
    nav->showMessages();
    QTRY_COMPARE(_session.currentScreen()->objectName(), QStringLiteral("messagesView"));
    checkAtEverySize(QStringLiteral("messages"));

    const struct
    {
        QString event;
        QVariant data;
        QString view;
        QString shot;
    } screens[] = {
        {AppEvents::EVENT_SHOW_SEARCH, {}, QStringLiteral("searchView"), QStringLiteral("search")},
        {AppEvents::EVENT_SHOW_ADD_RECEIPT, {}, QStringLiteral("addRecetteView"), QStringLiteral("publish")},
        {AppEvents::EVENT_SHOW_PROFIL, {}, QStringLiteral("profilView"), QStringLiteral("profile")},
        {AppEvents::EVENT_SHOW_NODE, QVariant::fromValue(node), QStringLiteral("nodeView"), QStringLiteral("node")},
        {AppEvents::EVENT_SHOW_MURE, QVariant::fromValue(node->user()), QStringLiteral("murView"),
         QStringLiteral("wall")},
    };
    for (const auto &s : screens) {
        showScreen(s.event, s.data, s.view);
        if (QTest::currentTestFailed())
            return;
        checkAtEverySize(s.shot);
        if (QTest::currentTestFailed())
            return;
    }

    // The question asked before a friendship ends, over the whole window, with the longest
    // captions of its kind.
    showScreen(AppEvents::EVENT_SHOW_PROFIL, {}, QStringLiteral("profilView"));
    if (QTest::currentTestFailed())
        return;
    BaseView *profile = _session.currentScreen();
    QTRY_VERIFY_WITH_TIMEOUT(!profile->property("busy").toBool(), 10000);
    UiSession::press(UiSession::findIn(profile, QStringLiteral("btnTabFriends")), QStringLiteral("Mes amis"));
    auto *row = UiSession::scrollToRow<FriendRow>(UiSession::findIn(profile, QStringLiteral("listFriends")), 0);
    QVERIFY(row);
    QQuickItem *remove = UiSession::findIn(row, QStringLiteral("btnRemove"));
    UiSession::press(remove, UiSession::accessibleName(remove));
    QQuickItem *box = UiSession::waitShown(nav, QStringLiteral("confirmBox"));
    QVERIFY(box);
    checkAtEverySize(QStringLiteral("confirm"), box);
    if (QTest::currentTestFailed())
        return;
    UiSession::press(UiSession::findShown(nav, QStringLiteral("confirmNo")), QStringLiteral("Annuler"));
    QTRY_VERIFY(!UiSession::findShown(nav, QStringLiteral("confirmBox")));
}

// The start screen when the service is out of reach, the calculator it opens then, and the
// publishing form asking "Reprendre le brouillon ?".
void PhoneScreens::withoutTheServiceAndOnADraft()
{
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    Root::setServiceUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort()));
    closed.close();
    _session.openWindow();
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(_session.find(QStringLiteral("btnOfflineCalculator")), 10000);
    checkAtEverySize(QStringLiteral("start-unreachable"));
    if (QTest::currentTestFailed())
        return;
    UiSession::press(_session.find(QStringLiteral("btnOfflineCalculator")), QStringLiteral("Calculatrice"));
    QTRY_COMPARE(_session.currentName(), QStringLiteral("deviceToolsView"));
    checkAtEverySize(QStringLiteral("device-tools"));
    if (QTest::currentTestFailed())
        return;
    _session.tearDown();
    _session.installFakes();

    _session.signInThroughKit(QStringLiteral("demo@kelvaro.fr"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY(DraftStore::shared().save(Orvane::dms()->user()->id(), FormDraft::POST_NEW,
                                      {{QStringLiteral("title"), QStringLiteral("Fraise des bois, une recette d'été")},
                                       {QStringLiteral("content"), QStringLiteral("50/50, 3 mg")}}));
    showScreen(AppEvents::EVENT_SHOW_ADD_RECEIPT, {}, QStringLiteral("addRecetteView"));
    QTRY_VERIFY(UiSession::findShown(_session.currentScreen(), QStringLiteral("draftPrompt")));
    checkAtEverySize(QStringLiteral("publish-draft"));
}

// The parent: one child run per density, each on an X screen of its own.
class TestPhoneUi : public QObject
{
    Q_OBJECT

private slots:
    void densities_data();
    void densities();
};

void TestPhoneUi::densities_data()
{
    QTest::addColumn<QSize>("screen"); // device pixels
    QTest::addColumn<int>("dpi"); // device pixels per inch
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<bool>("handheld");
    QTest::addColumn<QString>("sizes"); // desktop window sizes, device-independent pixels
    // 360×640 dp: 2.25 × 4 inches whatever the density.
    QTest::newRow("phone 160 dpi, ratio 1") << QSize(360, 640) << 160 << QStringList{"QT_SCALE_FACTOR=1"} << true << "";
    QTest::newRow("phone 320 dpi, ratio 2")
        << QSize(720, 1280) << 320 << QStringList{"QT_SCALE_FACTOR=2"} << true << "";
    QTest::newRow("phone 480 dpi, ratio 3")
        << QSize(1080, 1920) << 480 << QStringList{"QT_SCALE_FACTOR=3"} << true << "";
    // The ratio as the platform's logical DPI gives it (3 × 96).
    QTest::newRow("phone 480 dpi, ratio 3 from QT_FONT_DPI")
        << QSize(1080, 1920) << 480 << QStringList{"QT_FONT_DPI=288"} << true << "";
    // A dense screen drawn at ratio 1: the unit alone keeps the size.
    QTest::newRow("phone 480 dpi, ratio 1")
        << QSize(1080, 1920) << 480 << QStringList{"QT_SCALE_FACTOR=1"} << true << "";
    // A desktop window, resized from the phone-shaped default to narrower, wider and shorter.
    QTest::newRow("desktop 96 dpi, resized")
        << QSize(1920, 1080) << 96 << QStringList{"QT_SCALE_FACTOR=1"} << false << "384x640,320x560,800x600,1280x1000";
    QTest::newRow("desktop 192 dpi, ratio 2, resized")
        << QSize(1920, 1080) << 192 << QStringList{"QT_SCALE_FACTOR=2"} << false << "384x500,640x480";
}

void TestPhoneUi::densities()
{
    QFETCH(QSize, screen);
    QFETCH(int, dpi);
    QFETCH(QStringList, environment);
    QFETCH(bool, handheld);
    QFETCH(QString, sizes);
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfb.isEmpty())
        QSKIP("xvfb-run is not installed (scripts/setup.sh installs it)");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Without RandR, Qt takes the screen's size in millimetres from the X screen itself, which
    // Xvfb sets from its -dpi; RandR would say 96 dpi whatever the density.
    env.insert(QStringLiteral("QT_XCB_NO_XRANDR"), QStringLiteral("1"));
    env.remove(QStringLiteral("QT_SCALE_FACTOR"));
    env.remove(QStringLiteral("QT_FONT_DPI"));
    for (const QString &pair : environment)
        env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    env.insert(QString::fromLatin1(DPI_VARIABLE), QString::number(dpi));
    env.insert(QString::fromLatin1(HANDHELD_VARIABLE), handheld ? QStringLiteral("1") : QStringLiteral("0"));
    env.insert(QString::fromLatin1(SIZES_VARIABLE), sizes);
    const QString shots = qEnvironmentVariable("KELVARO_SCREENSHOTS");
    if (!shots.isEmpty() && handheld && dpi == 480 && environment.contains(QLatin1String("QT_SCALE_FACTOR=3")))
        env.insert(QString::fromLatin1(SHOTS_VARIABLE), shots);
    env.insert(QStringLiteral("KELVARO_PHONE_CHILD"), QStringLiteral("1"));

    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(xvfb,
                {QStringLiteral("-a"), QStringLiteral("-s"),
                 QStringLiteral("-screen 0 %1x%2x24 -dpi %3").arg(screen.width()).arg(screen.height()).arg(dpi),
                 QCoreApplication::applicationFilePath()});
    QVERIFY2(child.waitForStarted(10000), qPrintable(child.errorString()));
    const bool finished = child.waitForFinished(240000);
    if (!finished)
        child.kill();
    const QString output = QString::fromUtf8(child.readAll());
    QVERIFY2(finished, qPrintable(QStringLiteral("the child run did not end:\n") + output));
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
    // The child ran its checks: all of them, none skipped.
    QVERIFY2(output.contains(QLatin1String("Totals: 5 passed, 0 failed, 0 skipped")), qPrintable(output));

    // The same button is as many millimetres high on every phone, and on every desktop.
    static const QRegularExpression measured(QStringLiteral("button height: ([0-9.]+) mm"));
    const QRegularExpressionMatch match = measured.match(output);
    QVERIFY2(match.hasMatch(), qPrintable(output));
    const qreal millimetres = match.captured(1).toDouble();
    static QHash<bool, qreal> first;
    if (!first.contains(handheld))
        first.insert(handheld, millimetres);
    QVERIFY2(qAbs(millimetres - first.value(handheld)) < 0.01 * first.value(handheld),
             qPrintable(
                 QStringLiteral("%1 mm here, %2 mm on the first screen").arg(millimetres).arg(first.value(handheld))));
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIntValue("KELVARO_PHONE_CHILD") == 1) {
        QGuiApplication app(argc, argv);
        PhoneScreens child;
        return QTest::qExec(&child, argc, argv);
    }
    QCoreApplication app(argc, argv);
    TestPhoneUi parent;
    return QTest::qExec(&parent, argc, argv);
}

#include "tst_phoneui.moc"
