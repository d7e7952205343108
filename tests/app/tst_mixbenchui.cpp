// The mixing bench in the real window, offscreen, against the real service (its demo community, on a
// free port): the calculator's "Atelier" button opens it through its accessible press action; fields
// typed by name give the results at once; a wrong field shows its message beside it; the nearest
// recipe is applied in one press; flavourings are added and removed; the modes switch; "Calculatrice"
// goes back to the calculator as it was; "Publier cette recette" opens the publishing form filled.
//
// With KELVARO_SCREENSHOTS set to a folder, atelier.png is saved there (run under xvfb-run for the
// real renderer).
#include "UiSession.h"

#include "MixRecipe.h"
#include "RecipeText.h"
#include "views/mix/MixBench.h"
#include "views/navigators/AddRecetteView.h"
#include "views/navigators/CalculatorView.h"
#include "views/navigators/Navigators.h"

#include <QAccessible>
#include <QQuickItem>
#include <QSignalSpy>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(KelvaroPlugin)

class TestMixBenchUi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { _ui.setUp(); }
    void init();
    void cleanup();
    void computesAsTheMemberTypes();
    void badInputBesideTheField();
    void appliesTheNearestRecipe();
    void flavoursAndModes();
    void publishesTheRecipe();

private:
    // The field found by name, emptied, then `text` typed into it.
    void enter(const QString &field, const QString &text);
    // Once the window has drawn a frame: what was just shown is in its place.
    void settle();
    // A shown item of the bench, and its text ("<name not shown>" without it).
    QQuickItem *shown(const QString &name) const;
    QString textOf(const QString &name) const;
    // The texts of the shown results table: one "label ml g drops percent" a row.
    QStringList table() const;

    UiSession _ui;
    Navigators *_nav = nullptr;
    CalculatorView *_calculator = nullptr;
    MixBench *_bench = nullptr;
};

void TestMixBenchUi::init()
{
    _ui.installFakes();
    _ui.signInThroughKit(QStringLiteral("demo@kelvaro.fr"));
    _nav = _ui.navigators();
    QVERIFY(_nav);
    _nav->showCalculator();
    QTRY_VERIFY(qobject_cast<CalculatorView *>(_ui.currentScreen()));
    _calculator = qobject_cast<CalculatorView *>(_ui.currentScreen());
    QQuickItem *atelier = UiSession::waitShown(_calculator, QStringLiteral("btnAtelier"));
    QVERIFY(atelier);
    UiSession::press(atelier, QStringLiteral("Atelier"));
    QTRY_COMPARE(_calculator->panel(), CalculatorView::PANEL_ATELIER);
    _bench = _calculator->findChild<MixBench *>(QStringLiteral("mixBench"));
    QVERIFY(_bench);
    QTRY_VERIFY(_bench->isVisible());
    QVERIFY(!_ui.find(QStringLiteral("calculatorPage"))->isVisible());
    QVERIFY(!_ui.find(QStringLiteral("btnCalc"))->isVisible());
}

void TestMixBenchUi::cleanup()
{
    _bench = nullptr;
    _calculator = nullptr;
    _nav = nullptr;
    _ui.tearDown();
}

QQuickItem *TestMixBenchUi::shown(const QString &name) const
{
    return UiSession::findShown(_bench, name);
}

QString TestMixBenchUi::textOf(const QString &name) const
{
    QQuickItem *item = shown(name);
    return item ? item->property("text").toString() : QStringLiteral("<%1 not shown>").arg(name);
}

void TestMixBenchUi::settle()
{
    // Columns place what was just shown when the window next polishes, before its next frame.
    QSignalSpy frame(_ui.window(), &QQuickWindow::frameSwapped);
    _ui.window()->update();
    frame.wait(2000);
}

void TestMixBenchUi::enter(const QString &field, const QString &text)
{
    settle();
    QQuickItem *input = shown(field);
    QVERIFY2(input, qPrintable(field));
    _ui.tap(input);
    QTRY_VERIFY2(input->hasActiveFocus(), qPrintable(field));
    _ui.clearFocused();
    QTRY_COMPARE(input->property("text").toString(), QString());
    _ui.typeKeys(text);
    QTRY_COMPARE(input->property("text").toString(), text);
}

QStringList TestMixBenchUi::table() const
{
    QStringList rows;
    for (int k = 0;; ++k) {
        QQuickItem *row = shown(QStringLiteral("benchRow%1").arg(k));
        if (!row)
            break;
        QStringList cells;
        for (QQuickItem *cell : row->childItems()) {
            // What a screen reader reads is what is drawn: a cell read otherwise shows in the row's text,
            // so that the comparison with the expected table fails on it.
            const QString text = cell->property("text").toString();
            const QString read = UiSession::accessibleName(cell);
            cells << (read == text ? text : QStringLiteral("%1 <read as \"%2\">").arg(text, read));
        }
        rows << cells.join(u' ');
    }
    return rows;
}

void TestMixBenchUi::computesAsTheMemberTypes()
{
    // The recipe: 100 ml at 3 mg/ml, 30/70, from a 20 mg/ml 50/50 base with 15 % flavour in
    // PG (the figures are worked out in tst_mixbench).
    QCOMPARE(UiSession::accessibleName(shown(QStringLiteral("volume"))), QStringLiteral("Volume à préparer (ml)"));
    enter(QStringLiteral("ratio"), QStringLiteral("30/70"));
    enter(QStringLiteral("flavour1Percent"), QStringLiteral("15"));
    QCOMPARE(table(),
             (QStringList{"Base nicotinée 15,0 17,19 300 15,0", "Arôme 1 15,0 15,54 300 15,0", "PG 7,5 7,77 150 7,5",
                          "VG 62,5 78,81 1250 62,5"}));
    QCOMPARE(textOf(QStringLiteral("totalMl")), QStringLiteral("100,0"));
    QCOMPARE(textOf(QStringLiteral("totalG")), QStringLiteral("119,31"));
    // The main result stays in sight, pinned under the page.
    QQuickItem *reached = shown(QStringLiteral("benchReached"));
    QVERIFY(reached);
    QCOMPARE(reached->property("text").toString(), QStringLiteral("Force obtenue : 3 mg/ml · PG/VG 30/70"));
    QCOMPARE(UiSession::accessibleName(reached), QStringLiteral("Force obtenue : 3 mg/ml · PG/VG 30/70"));
    const QRectF inWindow = reached->mapRectToScene(reached->boundingRect());
    QVERIFY(QRectF(0, 0, _ui.window()->width(), _ui.window()->height()).contains(inWindow));

    if (_ui.wantsShots()) {
        // The fields, then the results table.
        QQuickItem *page = _ui.find(QStringLiteral("scroller"));
        page->setProperty("contentY", 0.0);
        const QImage top = _ui.shot();
        QQuickItem *results = shown(QStringLiteral("benchResults"));
        page->setProperty("contentY",
                          results->mapToItem(page->property("contentItem").value<QQuickItem *>(), QPointF(0, 0)).y() -
                              24);
        _ui.keep(QStringLiteral("atelier.png"), {top, _ui.shot()});
        page->setProperty("contentY", 0.0);
    }

    // Each keystroke counts: 12,5 ml with a decimal comma, then with a point.
    enter(QStringLiteral("volume"), QStringLiteral("12,5"));
    QCOMPARE(textOf(QStringLiteral("totalMl")), QStringLiteral("12,5"));
    enter(QStringLiteral("volume"), QStringLiteral("50.5"));
    QCOMPARE(textOf(QStringLiteral("totalMl")), QStringLiteral("50,5"));

    // "Calculatrice" goes back to the calculator as it was.
    UiSession::press(shown(QStringLiteral("btnCalculator")), QStringLiteral("Calculatrice"));
    QTRY_COMPARE(_calculator->panel(), CalculatorView::PANEL_CALCULATOR);
    QTRY_VERIFY(_ui.find(QStringLiteral("calculatorPage"))->isVisible());
    QVERIFY(!_bench->isVisible());
    QCOMPARE(_calculator->state(), CalculatorView::STATE_CALC);
    QCOMPARE(_calculator->input(QStringLiteral("XLEW_1_4_2")), QStringLiteral("20"));
    QVERIFY(_ui.find(QStringLiteral("btnCalc"))->isVisible());
    // And the bench keeps what was typed.
    UiSession::press(_ui.find(QStringLiteral("btnAtelier")), QStringLiteral("Atelier"));
    QTRY_VERIFY(_bench->isVisible());
    QCOMPARE(textOf(QStringLiteral("volume")), QStringLiteral("50.5"));
}

void TestMixBenchUi::badInputBesideTheField()
{
    QQuickItem *volume = shown(QStringLiteral("volume"));
    enter(QStringLiteral("volume"), QStringLiteral("0"));
    QQuickItem *error = shown(QStringLiteral("volumeError"));
    QVERIFY(error);
    QCOMPARE(error->property("text").toString(), QStringLiteral("Le volume à préparer doit être supérieur à 0 ml."));
    QCOMPARE(UiSession::accessibleName(error), error->property("text").toString());
    // The field's description names what is wrong with it.
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(volume);
    QVERIFY(node);
    QCOMPARE(node->text(QAccessible::Description), error->property("text").toString());
    // Right under its field, once the column has placed it (a loaded machine may take more than
    // one frame to get there).
    const auto underItsField = [&] {
        const QRectF fieldRect = volume->mapRectToScene(volume->boundingRect());
        const QRectF errorRect = error->mapRectToScene(error->boundingRect());
        return errorRect.top() >= fieldRect.bottom() - 1 && errorRect.top() < fieldRect.bottom() + 30;
    };
    settle();
    QTRY_VERIFY(underItsField());
    // No result at all, and the summary says why.
    QVERIFY(!shown(QStringLiteral("benchResults")));
    QCOMPARE(textOf(QStringLiteral("benchReached")),
             QStringLiteral("Corrigez les champs signalés pour voir la recette."));
    QVERIFY(!_ui.find(QStringLiteral("btnPublishRecipe"))->isEnabled());

    enter(QStringLiteral("flavour1Percent"), QStringLiteral("1000"));
    QCOMPARE(textOf(QStringLiteral("flavour1PercentError")),
             QStringLiteral("Le pourcentage de l'arôme 1 doit être compris entre 0 et 100 %."));
    // Both messages at once; each goes when its field is put right.
    QVERIFY(shown(QStringLiteral("volumeError")));
    enter(QStringLiteral("volume"), QStringLiteral("100"));
    QTRY_VERIFY(!shown(QStringLiteral("volumeError")));
    QVERIFY(shown(QStringLiteral("flavour1PercentError")));
    enter(QStringLiteral("flavour1Percent"), QStringLiteral("10"));
    QTRY_VERIFY(!shown(QStringLiteral("flavour1PercentError")));
    QVERIFY(shown(QStringLiteral("benchResults")));
    QVERIFY(_ui.find(QStringLiteral("btnPublishRecipe"))->isEnabled());
}

void TestMixBenchUi::appliesTheNearestRecipe()
{
    enter(QStringLiteral("ratio"), QStringLiteral("30/70"));
    enter(QStringLiteral("flavour1Percent"), QStringLiteral("15"));
    enter(QStringLiteral("strength"), QStringLiteral("18"));
    QQuickItem *message = shown(QStringLiteral("messageLabel"));
    QVERIFY(message);
    QCOMPARE(message->property("text").toString(),
             QStringLiteral("La base est trop faible pour 18 mg/ml dans le volume laissé par les arômes et le "
                            "diluant : 17 mg/ml au plus, et à cette force le ratio le plus proche est 57,5/42,5."));
    QVERIFY(!_ui.find(QStringLiteral("btnPublishRecipe"))->isEnabled());
    QQuickItem *apply = shown(QStringLiteral("btnApply"));
    QVERIFY(apply);
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(apply);
    QCOMPARE(node->text(QAccessible::Description), QStringLiteral("Force 17 mg/ml, ratio PG/VG 57,5/42,5"));

    UiSession::press(apply, QStringLiteral("Appliquer la recette la plus proche"));
    QTRY_COMPARE(textOf(QStringLiteral("strength")), QStringLiteral("17"));
    QCOMPARE(textOf(QStringLiteral("ratio")), QStringLiteral("57,5/42,5"));
    QTRY_VERIFY(!shown(QStringLiteral("messageBox")));
    QCOMPARE(table().first(), QStringLiteral("Base nicotinée 85,0 97,39 1700 85,0"));
    QCOMPARE(textOf(QStringLiteral("benchReached")), QStringLiteral("Force obtenue : 17 mg/ml · PG/VG 57,5/42,5"));
    QVERIFY(_ui.find(QStringLiteral("btnPublishRecipe"))->isEnabled());
}

void TestMixBenchUi::flavoursAndModes()
{
    QVERIFY(!shown(QStringLiteral("flavour2Percent")));
    UiSession::press(shown(QStringLiteral("addFlavour")), QStringLiteral("Ajouter un arôme"));
    QTRY_VERIFY(shown(QStringLiteral("flavour2Percent")));
    QCOMPARE(UiSession::accessibleName(shown(QStringLiteral("flavour2Percent"))), QStringLiteral("Arôme 2 (%)"));
    enter(QStringLiteral("flavour2Percent"), QStringLiteral("5"));
    QCOMPARE(table().size(), 5);
    QVERIFY(table().at(2).startsWith(QStringLiteral("Arôme 2 5,0")));
    UiSession::press(shown(QStringLiteral("removeFlavour2")), QStringLiteral("Retirer l'arôme 2"));
    QTRY_VERIFY(!shown(QStringLiteral("flavour2Percent")));
    QCOMPARE(table().size(), 4);

    // Shake and vape: its own fields, the boosters counted.
    QQuickItem *mode = shown(QStringLiteral("modeShortfill"));
    UiSession::press(mode, QStringLiteral("Shake and vape"));
    QTRY_COMPARE(_bench->mode(), MixBench::MODE_SHORTFILL);
    QCOMPARE(QAccessible::queryAccessibleInterface(mode)->text(QAccessible::Description),
             QStringLiteral("sélectionné"));
    QVERIFY(!shown(QStringLiteral("volume")));
    QVERIFY(shown(QStringLiteral("bottle")));
    QVERIFY(!shown(QStringLiteral("btnPublishRecipe")));
    QCOMPARE(table(), (QStringList{"Base sans nicotine 50,0 57,43 1000 83,3", "Boosters (1) 10,0 11,46 200 16,7"}));

    // The fix adds base only when asked.
    UiSession::press(shown(QStringLiteral("modeFix")), QStringLiteral("Corriger mon flacon"));
    QTRY_COMPARE(_bench->mode(), MixBench::MODE_FIX);
    QVERIFY(!shown(QStringLiteral("baseStrength")));
    QCOMPARE(textOf(QStringLiteral("finalVolume")), QStringLiteral("Volume du flacon corrigé : 100,0 ml"));
    UiSession::press(shown(QStringLiteral("fixWithBase")), QStringLiteral("Ajouter de la base nicotinée"));
    QTRY_VERIFY(shown(QStringLiteral("baseStrength")));
    QVERIFY(table().first().startsWith(QStringLiteral("Base nicotinée")));
}

void TestMixBenchUi::publishesTheRecipe()
{
    enter(QStringLiteral("ratio"), QStringLiteral("30/70"));
    enter(QStringLiteral("flavour1Percent"), QStringLiteral("15"));
    Mix::MixInput in;
    QVERIFY(_bench->mixInput(&in));
    const QString title = Mix::recipeTitle(in);
    const QString text = Mix::recipeText(in, Mix::mix(in));
    QVERIFY(text.contains(QStringLiteral("17,19")));

    const int depth = _nav->depth();
    UiSession::press(shown(QStringLiteral("btnPublishRecipe")), QStringLiteral("Publier cette recette"));
    QTRY_COMPARE(_nav->depth(), depth + 1);
    auto *form = qobject_cast<AddRecetteView *>(_nav->stack()->currentView());
    QVERIFY(form);
    QVERIFY(form->isRecipe());
    QVERIFY(!form->editing());
    QCOMPARE(form->title(), title);
    QCOMPARE(form->content(), text);
    // What the member sees in the form's fields.
    QQuickItem *titleField = _ui.find(QStringLiteral("inputTitle"));
    QVERIFY(titleField);
    auto *editor = titleField->findChild<QQuickItem *>(QStringLiteral("editor"));
    QVERIFY(editor);
    QTRY_COMPARE(editor->property("text").toString(), title);
}

QTEST_MAIN(TestMixBenchUi)
#include "tst_mixbenchui.moc"
