// Root and its navigator: push with data, pop, pop-all, replace, the lifecycle notices, views read
// ahead, design units, the embedded faces and the command line.
#include "Root.h"
#include "kelvaro_settings.h"
#include "views/BaseView.h"
#include "views/Units.h"
#include "views/navigators/CalculatorView.h"

#include <QFont>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <private/qfont_p.h>
#include <private/qfontengine_p.h>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

#include <memory>

// Builds a small Root from QML text before each test and pushes onto it a test view whose tag
// property repeats the data it was handed. The navigator's signals are written to a log as words
// such as "created A", so a test can compare the order of events as well as the final stack. One
// engine and one compiled test component serve the whole run, while the Root and the log start
// afresh. Module files, fonts, units and the command line are checked through direct calls that
// leave the stack alone, and the last test runs the built program as a child process.
Q_IMPORT_QML_PLUGIN(KelvaroPlugin)

class TestRoot : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void pushWithData();
    void popAndPopAll();
    void replace();
    void replaceAll();
    void pushByName();
    void moduleFiles_data();
    void moduleFiles();
    void preparedViewIsBuilt();
    void readyPreparedComponentIsUsed();
    void embeddedFacesAreDrawn_data();
    void embeddedFacesAreDrawn();
    void designUnits();
    void unitOnTheGlass_data();
    void unitOnTheGlass();
    void opensFirstView();
    void configure_data();
    void configure();
    void wrongCommandLineListsEveryOption_data();
    void wrongCommandLineListsEveryOption();

private:
    BaseView *pushTest(const QString &tag);

    // Members are destroyed in reverse order, so the component and the Root go before the engine
    // that built them. Keep the engine first.
    QQmlEngine _engine;
    std::unique_ptr<QQmlComponent> _testView;
    std::unique_ptr<Root> _root;
    // Filled by the connections made in init(). Tests clear it halfway to compare just the events
    // of the step that follows.
    QStringList _log;
};

// Runs once. The view type is compiled from a string, and its URL names no real file: it serves as
// the base address and shows up in error messages.
void TestRoot::initTestCase()
{
    // The module's files lie under qrc:/Kelvaro, so the resource root has to be an import path for
    // "import Kelvaro" to find them there.
    _engine.addImportPath(QStringLiteral("qrc:/"));
    _testView = std::make_unique<QQmlComponent>(&_engine);
    // Records what its bindings saw of its data while being built.
    _testView->setData("import QtQuick\nimport Kelvaro\n"
                       "BaseView { property string tag: viewData ? viewData.tag : \"\"\n"
                       "  property string seenAtCompletion\n"
                       "  Component.onCompleted: seenAtCompletion = tag }",
                       QUrl(QStringLiteral("qrc:/tst_root_view.qml")));
    QVERIFY2(_testView->isReady(), qPrintable(_testView->errorString()));
}

// The component is local to this function, but the object it creates belongs to the caller, so
// _root can keep it after the component has gone.
void TestRoot::init()
{
    QQmlComponent component(&_engine);
    // With autoStart off the stack stays empty until a test pushes something; opensFirstView()
    // covers the other case. At dp 2, the 960 by 1600 size gives views 480 by 800 design units.
    component.setData("import Kelvaro\nRoot { autoStart: false; dp: 2; width: 960; height: 1600 }", QUrl(QStringLiteral("qrc:/tst_root.qml")));
    _root.reset(qobject_cast<Root *>(component.create()));
    QVERIFY2(_root, qPrintable(component.errorString()));
    _log.clear();
    // The tag property exists only in the QML of the test view, hence the lookup by name. A view
    // without one, such as CalculatorView, is logged with an empty tag.
    const auto tagOf = [](BaseView *view) { return view->property("tag").toString(); };
    // These connections end with the Root they were made on, so a new Root has to be connected
    // again here.
    connect(_root.get(), &ViewNavigator::viewCreated, this, [this, tagOf](BaseView *v) { _log << "created " + tagOf(v); });
    connect(_root.get(), &ViewNavigator::viewActivated, this, [this, tagOf](BaseView *v) { _log << "activated " + tagOf(v); });
    connect(_root.get(), &ViewNavigator::viewDeactivated, this, [this, tagOf](BaseView *v) { _log << "deactivated " + tagOf(v); });
}

// The Root is destroyed while the log and the engine still exist, so a signal sent on its way out
// would still find both.
void TestRoot::cleanup()
{
    _root.reset();
}

// Each call builds another instance of the same compiled component and passes the tag in a map as
// its viewData. The returned pointer is borrowed: the navigator destroys the view some time after
// it leaves the stack, so a test that outlasts that moment holds a QPointer.
BaseView *TestRoot::pushTest(const QString &tag)
{
    return _root->push(_testView.get(), QVariantMap {{QStringLiteral("tag"), tag}});
}

void TestRoot::pushWithData()
{
    BaseView *a = pushTest(QStringLiteral("A"));
    QVERIFY(a);
    // Attached after A has been activated, so it counts what the push of B causes and nothing
    // earlier.
    QSignalSpy aDeactivated(a, &BaseView::deactivated);
    BaseView *b = pushTest(QStringLiteral("B"));
    QVERIFY(b);
    // A is told to step back before B is even built, and B is announced as created before it is
    // activated.
    QCOMPARE(_log, (QStringList {"created A", "activated A", "deactivated A", "created B", "activated B"}));
    QCOMPARE(aDeactivated.count(), 1);
    // The data is there before the view's own bindings run.
    QCOMPARE(b->property("seenAtCompletion").toString(), QStringLiteral("B"));
    QCOMPARE(b->viewData().toMap().value(QStringLiteral("tag")).toString(), QStringLiteral("B"));
    QCOMPARE(b->navigator(), _root.get());
    QCOMPARE(_root->depth(), 2);
    QCOMPARE(_root->currentView(), b);
    QVERIFY(b->isActive() && b->isVisible());
    // A is still on the stack, as the depth of 2 shows, but it is hidden and inactive while B
    // covers it.
    QVERIFY(!a->isActive() && !a->isVisible());
}

void TestRoot::popAndPopAll()
{
    BaseView *a = pushTest(QStringLiteral("A"));
    pushTest(QStringLiteral("B"));
    pushTest(QStringLiteral("C"));
    _log.clear();
    _root->pop();
    // The uncovered view is activated again without a "created" entry: B is the same object as
    // before, not a new one.
    QCOMPARE(_log, (QStringList {"deactivated C", "activated B"}));
    QCOMPARE(_root->depth(), 2);
    _log.clear();
    _root->popAll();
    // A and B were both on the stack, yet B alone is deactivated. A had its notice when B covered
    // it, and it must not be woken on the way down.
    QCOMPARE(_log, (QStringList {"deactivated B"}));
    QCOMPARE(_root->depth(), 0);
    QCOMPARE(_root->currentView(), nullptr);
    // Removed views go with the next turn of the event loop.
    QPointer<BaseView> gone(a);
    // The QPointer turns null when the view is destroyed. The wait runs the event loop, which the
    // deferred deletion needs; a plain check here would come too early.
    QTRY_VERIFY(gone.isNull());
    // Popping an empty navigator does nothing.
    _root->pop();
    QCOMPARE(_root->depth(), 0);
}

void TestRoot::replace()
{
    pushTest(QStringLiteral("A"));
    BaseView *b = pushTest(QStringLiteral("B"));
    _log.clear();
    QPointer<BaseView> replaced(b);
    BaseView *c = _root->replace(_testView.get(), QVariantMap {{QStringLiteral("tag"), QStringLiteral("C")}});
    // A lies under B and appears nowhere in this list: the exchange must not activate the view
    // below for a moment.
    QCOMPARE(_log, (QStringList {"deactivated B", "created C", "activated C"}));
    QCOMPARE(_root->depth(), 2);
    QCOMPARE(_root->currentView(), c);
    QTRY_VERIFY(replaced.isNull());
    // Popping C has to uncover A. If C had been laid over B instead of taking its place, B would
    // come back here.
    _root->pop();
    QCOMPARE(_root->currentView()->property("tag").toString(), QStringLiteral("A"));
}

void TestRoot::replaceAll()
{
    QPointer<BaseView> a(pushTest(QStringLiteral("A")));
    QPointer<BaseView> b(pushTest(QStringLiteral("B")));
    _log.clear();
    BaseView *c = _root->replaceAll(_testView.get(), QVariantMap {{QStringLiteral("tag"), QStringLiteral("C")}});
    QVERIFY(c);
    // Of the two views removed, just B was active, so just B is deactivated, and this happens
    // before C is built.
    QCOMPARE(_log, (QStringList {"deactivated B", "created C", "activated C"}));
    QCOMPARE(_root->depth(), 1);
    QCOMPARE(_root->currentView(), c);
    QTRY_VERIFY(a.isNull() && b.isNull());
}

void TestRoot::pushByName()
{
    BaseView *view = _root->push(QStringLiteral("CalculatorView"));
    // The name alone is enough; the cast shows that the view built from it really is a
    // CalculatorView.
    QVERIFY(qobject_cast<CalculatorView *>(view));
    // Every push builds a new view, even of the same kind.
    BaseView *again = _root->push(QStringLiteral("CalculatorView"));
    QVERIFY(again && again != view);
    QCOMPARE(_root->depth(), 2);
    // Has to be announced before the push that prints it. The test also fails if the warning does
    // not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("NoSuchView cannot be built")));
    QCOMPARE(_root->push(QStringLiteral("NoSuchView")), nullptr);
    QCOMPARE(_root->depth(), 2);
    // A refused push leaves the stack as it was: same depth, same current view.
    QCOMPARE(_root->currentView(), again);
}

// An empty file column means that no file is expected, which moduleFiles() turns into an empty
// QUrl.
void TestRoot::moduleFiles_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<QString>("file");
    QTest::newRow("a screen") << "StartView" << "qrc:/Kelvaro/views/StartView.qml";
    QTest::newRow("a screen in a folder") << "Navigators" << "qrc:/Kelvaro/views/navigators/Navigators.qml";
    QTest::newRow("a singleton is no screen") << "Theme" << "";
    QTest::newRow("a C++ type has no file") << "ViewNavigator" << "";
    QTest::newRow("unknown") << "NoSuchView" << "";
    QTest::newRow("empty") << "" << "";
}

void TestRoot::moduleFiles()
{
    QFETCH(QString, view);
    QFETCH(QString, file);
    QCOMPARE(ViewNavigator::moduleFile(view), file.isEmpty() ? QUrl() : QUrl(file));
    // QFile wants resource paths with a bare colon. The URL "qrc:/Kelvaro/views/StartView.qml" has
    // the path "/Kelvaro/views/StartView.qml", which becomes ":/Kelvaro/views/StartView.qml".
    if (!file.isEmpty())
        QVERIFY(QFile::exists(QLatin1Char(':') + QUrl(file).path()));
}

void TestRoot::preparedViewIsBuilt()
{
    // Read ahead on the loading thread, then built by name as usual, also while it is still
    // being read; a name without a file is left alone.
    _root->prepare({QStringLiteral("CalculatorView"), QStringLiteral("NoSuchView")});
    // Follows prepare() with no turn of the event loop between them, so the push may meet a
    // component that is still loading.
    BaseView *view = _root->push(QStringLiteral("CalculatorView"));
    QVERIFY(qobject_cast<CalculatorView *>(view));
    // Preparing a name a second time, after it has already been built, must leave the next push
    // working.
    _root->prepare({QStringLiteral("CalculatorView")});
    QVERIFY(qobject_cast<CalculatorView *>(_root->push(QStringLiteral("CalculatorView"))));
    QCOMPARE(_root->depth(), 2);
}

void TestRoot::readyPreparedComponentIsUsed()
{
    // Once read ahead, a view is built from its file's own compiled component: opening it
    // compiles and loads nothing more.
    const QUrl file = ViewNavigator::moduleFile(QStringLiteral("UpdateView"));
    _root->prepare({QStringLiteral("UpdateView")});
    QQmlComponent *read = nullptr;
    // prepare() returns nothing, so its component is looked for among the Root's children and
    // recognised by its file's URL.
    for (QQmlComponent *candidate : _root->findChildren<QQmlComponent *>()) {
        if (candidate->url() == file)
            read = candidate;
    }
    QVERIFY(read);
    QTRY_VERIFY(read->isReady());
    // The very same object has to come back; a second component for the same file would mean that
    // the reading ahead was wasted.
    QCOMPARE(_root->component(QStringLiteral("UpdateView")), read);
    QVERIFY(_root->push(QStringLiteral("UpdateView")));
}

void TestRoot::embeddedFacesAreDrawn_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("weight");
    QTest::addColumn<bool>("italic");
    QTest::newRow("Lato") << "Lato" << int(QFont::Normal) << false;
    QTest::newRow("Lato bold") << "Lato" << int(QFont::Bold) << false;
    QTest::newRow("Lato black") << "Lato" << int(QFont::Black) << false;
    // The slogan's face: without it a phone would slant the upright one.
    QTest::newRow("Lato italic") << "Lato" << int(QFont::Normal) << true;
    QTest::newRow("icons") << "Material Icons" << int(QFont::Normal) << false;
}

void TestRoot::embeddedFacesAreDrawn()
{
    // The set-up installs the same families on the system (Debian's fonts-lato, and the icons as
    // WOFF2): the application's own faces, added from its resources, must be the ones drawn.
    QVERIFY(Root::installFonts());
    QFETCH(QString, family);
    QFETCH(int, weight);
    QFETCH(bool, italic);
    QFont font(family);
    font.setWeight(QFont::Weight(weight));
    font.setItalic(italic);
    font.setPixelSize(20);
    // Uses Qt's private font classes, since the public ones tell the family but not which file the
    // glyphs are drawn from.
    QFontEngine *engine = QFontPrivate::get(font)->engineForScript(QChar::Script_Latin);
    QVERIFY(engine);
    // The first of a chain of fallbacks is the face asked for.
    if (engine->type() == QFontEngine::Multi)
        engine = static_cast<QFontEngineMulti *>(engine)->engine(0);
    QVERIFY(engine);
    // A face installed on the system is known by an absolute path, so a leading slash means that
    // the system's copy was picked instead of the embedded one.
    const QByteArray file = engine->faceId().filename;
    QVERIFY2(!file.startsWith('/'), file.constData());
    // QFontInfo describes the font that was matched, not the one requested, so a substituted
    // family shows up here.
    QCOMPARE(QFontInfo(font).family(), family);
    QCOMPARE(QFontInfo(font).italic(), italic);
}

void TestRoot::designUnits()
{
    BaseView *view = pushTest(QStringLiteral("A"));
    // 960 × 1600 device-independent pixels at 2 per design unit.
    QCOMPARE(view->width(), 480.0);
    QCOMPARE(view->height(), 800.0);
    QCOMPARE(_root->designWidth(), 480.0);
    // The size in pixels stays at 960 by 1600; at one pixel per unit the view must widen from 480
    // to 960 units.
    _root->setDp(1);
    QCOMPARE(view->width(), 960.0);
    _root->setSize({400, 700});
    QCOMPARE(view->height(), 700.0);
    QCOMPARE(view->mapToScene({100, 100}), QPointF(100, 100));
    // Half a pixel per unit: the point 100, 100 of the view lands at 50, 50 in the scene, so the
    // scaling starts from the top left corner.
    _root->setDp(0.5);
    QCOMPARE(view->mapToScene({100, 100}), QPointF(50, 50));
}

// A handheld unit is 1/240 inch. At 480 dpi and ratio 3, scaleFor() is given 160 dpi and has to
// answer 160 / 240 = 0.667; times 3 that is 2 device pixels, and 2 / 480 is 1/240 inch.
void TestRoot::unitOnTheGlass_data()
{
    QTest::addColumn<qreal>("physicalDpi"); // device pixels per inch, as measured
    QTest::addColumn<qreal>("logicalDpi"); // device pixels per inch, as declared
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<bool>("handheld");
    QTest::addColumn<qreal>("unitInches"); // 0: the fallback of one pixel per unit
    QTest::newRow("phone 160 dpi, ratio 1") << 160.0 << 160.0 << 1.0 << true << 1 / 240.0;
    QTest::newRow("phone 320 dpi, ratio 2") << 320.0 << 320.0 << 2.0 << true << 1 / 240.0;
    QTest::newRow("phone 480 dpi, ratio 3") << 480.0 << 480.0 << 3.0 << true << 1 / 240.0;
    QTest::newRow("phone 480 dpi, ratio 1") << 480.0 << 160.0 << 1.0 << true << 1 / 240.0;
    QTest::newRow("phone 441 dpi, ratio 2.75") << 441.0 << 440.0 << 2.75 << true << 1 / 240.0;
    // A desktop follows its declared density, whatever size the monitor claims, at twice the size.
    QTest::newRow("desktop 96 dpi") << 92.0 << 96.0 << 1.0 << false << 2 / 240.0;
    // The measured 60 dpi must be ignored: 192 / 2 = 96 declared, times 2 / 240 gives 0.8, or 1.6
    // device pixels, and 1.6 / 192 is 2/240 inch.
    QTest::newRow("desktop 192 dpi, ratio 2") << 60.0 << 192.0 << 2.0 << false << 2 / 240.0;
    QTest::newRow("desktop 144 dpi, ratio 1.5") << 300.0 << 144.0 << 1.5 << false << 2 / 240.0;
    QTest::newRow("phone without a physical size") << 0.0 << 160.0 << 1.0 << true << 0.0;
}

// One design unit measured on the glass: its device pixels over the screen's density.
void TestRoot::unitOnTheGlass()
{
    QFETCH(qreal, physicalDpi);
    QFETCH(qreal, logicalDpi);
    QFETCH(qreal, ratio);
    QFETCH(bool, handheld);
    QFETCH(qreal, unitInches);
    // Qt reports both figures per device-independent pixel.
    const qreal dp = Units::scaleFor(Units::Density{physicalDpi / ratio, logicalDpi / ratio}, handheld);
    // Zero marks the row without a physical size, where a density of 0 must give a scale of 1 and
    // not 0.
    if (unitInches == 0) {
        QCOMPARE(dp, 1.0);
        return;
    }
    const qreal density = handheld ? physicalDpi : logicalDpi;
    // The tolerance is relative to the unit, fine enough to tell 441 dpi from 440 in the phone row
    // where the two densities differ.
    QVERIFY2(qAbs(dp * ratio / density - unitInches) < 1e-9 * unitInches,
             qPrintable(QStringLiteral("%1 inch a unit").arg(dp * ratio / density)));
    // What the banner's room is measured with counts the same device pixels.
    Units::instance()->setScale(dp, ratio);
    QCOMPARE(Units::instance()->devicePixelsPerUnit(), dp * ratio);
    QCOMPARE(Units::instance()->runtimeDpi(), dp * ratio * Units::APPLICATION_DPI);
    // Units is one shared instance, so the scale is put back to 1 for the tests that follow.
    Units::instance()->setScale(1, 1);
}

void TestRoot::opensFirstView()
{
    QQmlComponent component(&_engine);
    component.setData("import Kelvaro\nRoot { firstView: \"CalculatorView\"; width: 480; height: 800 }", QUrl(QStringLiteral("qrc:/tst_root2.qml")));
    std::unique_ptr<Root> root(qobject_cast<Root *>(component.create()));
    QVERIFY(root);
    QCOMPARE(root->depth(), 0); // after the event loop turns, once every property is set
    QTRY_COMPARE(root->depth(), 1);
    QVERIFY(qobject_cast<CalculatorView *>(root->currentView()));
    // The Root made by init() is still alive, so instance() has to name the newer of the two.
    QCOMPARE(Root::instance(), root.get());
}

void TestRoot::configure_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("url");
    const QString built = QString::fromUtf8(KelvaroSettings::serviceUrl);
    QTest::newRow("nothing: the build's URL") << QStringList {"kelvaro"} << true << built;
    QTest::newRow("--service URL") << QStringList {"kelvaro", "--service", "http://127.0.0.1:9000/"} << true << "http://127.0.0.1:9000/";
    QTest::newRow("a base URL gets its slash") << QStringList {"kelvaro", "--service", "http://127.0.0.1:9000"} << true << "http://127.0.0.1:9000/";
    QTest::newRow("--service=URL with a path") << QStringList {"kelvaro", "--service=https://api.kelvaro.fr/v1"} << true << "https://api.kelvaro.fr/v1/";
    QTest::newRow("missing value") << QStringList {"kelvaro", "--service"} << false << built;
    QTest::newRow("not http") << QStringList {"kelvaro", "--service", "ftp://127.0.0.1/"} << false << built;
    QTest::newRow("no host") << QStringList {"kelvaro", "--service", "http:///x"} << false << built;
    // Looks like a host and a port, but a URL parser takes "localhost" for the scheme, so it is
    // not an http address.
    QTest::newRow("not a URL") << QStringList {"kelvaro", "--service", "localhost:8420"} << false << built;
    QTest::newRow("query would break the paths") << QStringList {"kelvaro", "--service", "http://h/?a=1"} << false << built;
    QTest::newRow("Qt's options are left to Qt")
        << QStringList {"kelvaro", "-platform", "offscreen", "--service", "http://h:1"} << true << "http://h:1/";
    QTest::newRow("unknown option") << QStringList {"kelvaro", "--verbose"} << false << built;
}

void TestRoot::configure()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, ok);
    QFETCH(QString, url);
    // The service URL is static and outlives a row. Without this reset, a refused row would find
    // the address accepted by an earlier one instead of the build's.
    Root::setServiceUrl(QString::fromUtf8(KelvaroSettings::serviceUrl));
    QString error;
    QCOMPARE(Root::configure(arguments, &error), ok);
    QCOMPARE(error.isEmpty(), ok);
    QCOMPARE(Root::serviceUrl(), url);
}

// The arguments leave out the program's name, which QProcess supplies, unlike the lists given to
// configure(). An empty message means that the first line is not compared.
void TestRoot::wrongCommandLineListsEveryOption_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message"); // the first line, on the error output
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << "kelvaro: Option inconnue : --bogus";
    QTest::newRow("unknown beside a good one")
        << QStringList{"--service", "http://127.0.0.1:9/", "--verbose"} << 2 << "kelvaro: Option inconnue : --verbose";
    QTest::newRow("--screenshot without its file") << QStringList{"--screenshot"} << 2
                                                   << "kelvaro: --screenshot attend le chemin du fichier PNG à écrire";
    QTest::newRow("--service without its URL")
        << QStringList{"--service"} << 2
        << "kelvaro: --service attend l'adresse du service, par exemple http://127.0.0.1:8420/";
    QTest::newRow("--help") << QStringList{"--help"} << 0 << QString();
}

// The real program, which answers its command line before it needs a display.
void TestRoot::wrongCommandLineListsEveryOption()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, message);
#ifndef KELVARO_APP_BIN
    QSKIP("the application is not built here");
#else
    QProcess app;
    app.start(QStringLiteral(KELVARO_APP_BIN), arguments);
    // A program that went on to open its window instead of answering would still be running after
    // 20 seconds and fail here.
    QVERIFY(app.waitForFinished(20000));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), code);
    // Help that was asked for goes to the standard output with code 0; a refusal goes to the error
    // output with code 2.
    const QString out = QString::fromUtf8(code == 0 ? app.readAllStandardOutput() : app.readAllStandardError());
    if (!message.isEmpty())
        QCOMPARE(out.section(QLatin1Char('\n'), 0, 0), message);
    // Whatever went wrong, every option is named with what it takes.
    for (const char *option : {"--service URL", "--screenshot FICHIER", "--help"})
        QVERIFY2(out.contains(QLatin1String(option)), qPrintable(out));
#endif
}

// Creates the application object that the fonts, the items and the waits on the event loop depend
// on.
QTEST_MAIN(TestRoot)
#include "tst_root.moc"
