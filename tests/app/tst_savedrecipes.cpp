// The saved recipes under the mixing bench: the class without a window (save, reopen across a
// restart, the names refused, replacing only once confirmed, duplicate, delete and its undo, a
// damaged or unreadable file), then the real QML offscreen: what a screen reader finds in the
// form and in the rows, the press actions, and the layout on a phone's width. With
// KELVARO_SCREENSHOTS set to a folder, saved-recipes-<width>.png are saved there.
#include "QmlItems.h"
#include "RecipeJson.h"
#include "Root.h"
#include "orvane/Orvane.h"
#include "orvane/display/services/XLocalisationService.h"
#include "skins/AccessibleItems.h"
#include "views/mix/SavedRecipes.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

#include <memory>

// Drives SavedRecipes against a recipe file in a temporary folder that is new for each test. A
// recipe goes in as a variant map through setCurrentRecipe(), saveCurrent() gives it a name, and
// the outcome is read from the object's notice, problem and list, or from the file through a
// separate Mix::RecipeBook. The first tests use the class as a plain object. The later ones build
// it from QML inside a window, look up its parts by objectName and press its buttons through their
// accessible interfaces. Messages are compared in French, so the language file has to be loaded
// before the first test.
Q_IMPORT_QML_PLUGIN(KelvaroPlugin)

namespace {

// Gives a text by its key, for messages whose wording is not spelled out in the test. It needs the
// language file that initTestCase() loads.
QString lang(const char *key)
{
    return Orvane::localisation()->r(QString::fromUtf8(key));
}

// The two halves of the ratio add up to 100: pg 30 gives 30 and 70, which the summary shows as
// "30/70". The base and the single flavour are fixed, so a round trip through the file also covers
// nested values and a list.
Mix::MixInput recipe(double volume, double strength = 3.0, double pg = 30.0)
{
    Mix::MixInput in;
    in.volume = volume;
    in.strength = strength;
    in.ratio = {pg, 100.0 - pg};
    in.hasBase = true;
    in.base = {10.0, 20.0, {50.0, 50.0}};
    Mix::Flavour f;
    f.percent = 15.0;
    f.carrier = {100.0, 0.0};
    in.flavours = {f};
    return in;
}

// Turns a recipe into the form in which the bench hands it over: the JSON of Mix::toJson() as a
// variant map.
QVariantMap map(const Mix::MixInput &in)
{
    return Mix::toJson(in).toVariantMap();
}

// The way back from map(). A bad map just prints a warning here, so it is the caller's comparison
// that has to fail.
Mix::MixInput input(const QVariantMap &recipe)
{
    Mix::MixInput in;
    if (!Mix::fromJson(QJsonObject::fromVariantMap(recipe), &in))
        qWarning("not a recipe");
    return in;
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the content.
QStringList names(const SavedRecipes &saved)
{
    QStringList list;
    for (const QVariant &row : saved.recipes())
        list << row.toMap().value(QStringLiteral("name")).toString();
    return list;
}

// Ids are given out by the class, so tests look them up by the shown name. The first match wins,
// and an unknown name gives an empty string.
QString idOf(const SavedRecipes &saved, const QString &name)
{
    for (const QVariant &row : saved.recipes()) {
        if (row.toMap().value(QStringLiteral("name")).toString() == name)
            return row.toMap().value(QStringLiteral("id")).toString();
    }
    return {};
}

} // namespace

class TestSavedRecipes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void saveAndReopenAfterARestart();
    void nothingToSave();
    void refusedNames_data();
    void refusedNames();
    void replaceOnlyOnceConfirmed();
    void duplicateDeleteAndUndo();
    void damagedFile();
    void unreadableFile();

    void accessibleForm();
    void accessibleRows();
    void fitsAPhone_data();
    void fitsAPhone();

private:
    QQuickItem *make(const QByteArray &qml);
    QQuickItem *find(QQuickItem *root, const QString &name) const;
    QQmlEngine _engine;
    // Declared after the engine and so destroyed before it, along with the items it holds.
    QmlItems _made {QUrl(QStringLiteral("qrc:/tst_savedrecipes.qml"))};
    // Replacing the folder deletes the old one with its content, so no recipe file passes from one
    // test to the next.
    std::unique_ptr<QTemporaryDir> _dir;
    QString _path;
};

void TestSavedRecipes::initTestCase()
{
    // Whatever is looked up through QStandardPaths now leads to test locations, away from the
    // user's own files.
    QStandardPaths::setTestModeEnabled(true);
    Root::installFonts();
    _engine.addImportPath(QStringLiteral("qrc:/"));
    Orvane::localisation()->load(QStringLiteral("qrc:/assets/langs/FR_fr.xml"));
    // The language file is not necessarily there when load() returns, so the event loop runs until
    // it is.
    QTRY_VERIFY(Orvane::localisation()->isLoaded());
    QVERIFY(make("Item {}"));
    AccessibleItems::install();
}

// Items of the previous test go first, so that none is still alive with its book in the folder
// about to be deleted. The path names a file that does not exist yet.
void TestSavedRecipes::init()
{
    _made.clear();
    _dir = std::make_unique<QTemporaryDir>();
    _path = _dir->filePath(QStringLiteral("recettes.json"));
}

QQuickItem *TestSavedRecipes::make(const QByteArray &qml)
{
    return _made.make(_engine, qml);
}

// Through the item tree: a list's rows are its items' children, not its objects'.
static void collect(QQuickItem *item, QList<QQuickItem *> *out)
{
    // The parent comes before its children, so the list runs from the outside in and begins with
    // the item asked about.
    out->append(item);
    for (QQuickItem *child : item->childItems())
        collect(child, out);
}

static QList<QQuickItem *> itemsOf(QQuickItem *root)
{
    QList<QQuickItem *> all;
    collect(root, &all);
    return all;
}

// A visible item wins over a hidden one of the same name. The hidden one is still returned when
// there is no other, so a test can fetch a part first and wait for it to appear. Rows repeat the
// names of their buttons, so those are searched for from their row; null means that the name was
// not found.
QQuickItem *TestSavedRecipes::find(QQuickItem *root, const QString &name) const
{
    QQuickItem *hidden = nullptr;
    for (QQuickItem *item : itemsOf(root)) {
        if (item->objectName() != name)
            continue;
        if (item->isVisible())
            return item;
        if (!hidden)
            hidden = item;
    }
    return hidden;
}

void TestSavedRecipes::saveAndReopenAfterARestart()
{
    QString id;
    {
        // The inner block destroys this object before another one opens the same path, so what is
        // read later can come only from the file.
        SavedRecipes saved;
        saved.setBookPath(_path);
        QCOMPARE(saved.count(), 0);
        // A file that does not exist yet is an empty list, not a problem to report.
        QCOMPARE(saved.problem(), QString());
        saved.setCurrentRecipe(map(recipe(100.0)));
        QVERIFY(saved.canSave());
        // Spaces at both ends are dropped and the run in the middle shrinks to one, giving "Fraise
        // des bois" in the notice, in the field and in the list.
        saved.saveCurrent(QStringLiteral("  Fraise   des bois "));
        QCOMPARE(saved.problem(), QString());
        QCOMPARE(saved.notice(), QStringLiteral("« Fraise des bois » est enregistrée."));
        QCOMPARE(saved.name(), QStringLiteral("Fraise des bois"));
        saved.setCurrentRecipe(map(recipe(50.0, 6.0, 50.0)));
        saved.saveCurrent(QStringLiteral("Abricot"));
        // Sorted by name: "Abricot" was saved second and comes first.
        QCOMPARE(names(saved), QStringList({"Abricot", "Fraise des bois"}));
        // Taken before the restart and used after it, so the id has to be stored in the file with
        // the recipe.
        id = idOf(saved, QStringLiteral("Fraise des bois"));
    }

    // The application started again.
    SavedRecipes again;
    again.setBookPath(_path);
    QCOMPARE(names(again), QStringList({"Abricot", "Fraise des bois"}));
    const QVariantMap row = again.recipes().at(1).toMap();
    QCOMPARE(row.value(QStringLiteral("summary")).toString(), QStringLiteral("100 ml · 3 mg/ml · 30/70"));
    // The time of saving changes from run to run, so just its form is checked.
    static const QRegularExpression date(QStringLiteral("^Enregistrée le \\d\\d/\\d\\d/\\d{4} à \\d\\d:\\d\\d$"));
    QVERIFY2(date.match(row.value(QStringLiteral("saved")).toString()).hasMatch(),
             qPrintable(row.value(QStringLiteral("saved")).toString()));

    QSignalSpy reopened(&again, &SavedRecipes::reopenRequested);
    again.reopen(id);
    QCOMPARE(reopened.count(), 1);
    QCOMPARE(reopened.at(0).at(1).toString(), QStringLiteral("Fraise des bois"));
    // Both sides are compared as JSON, which covers the base and the flavour as well as the
    // figures in the summary.
    QCOMPARE(Mix::toJson(input(reopened.at(0).at(0).toMap())), Mix::toJson(recipe(100.0)));
    QCOMPARE(again.name(), QStringLiteral("Fraise des bois"));
    QCOMPARE(again.notice(), QStringLiteral("« Fraise des bois » est ouverte dans l'atelier."));

    again.reopen(QStringLiteral("gone"));
    // An unknown id sends no second signal; the count stays at 1 and the problem text explains
    // why.
    QCOMPARE(reopened.count(), 1);
    QCOMPARE(again.problem(), QStringLiteral("Cette recette n'est plus dans la liste."));
}

void TestSavedRecipes::nothingToSave()
{
    // The bench's fields are wrong: it hands over no recipe.
    SavedRecipes saved;
    saved.setBookPath(_path);
    saved.setCurrentRecipe({});
    QVERIFY(!saved.canSave());
    saved.saveCurrent(QStringLiteral("Fraise"));
    QCOMPARE(saved.problem(), lang("mix_saved_nothing"));
    QCOMPARE(saved.count(), 0);
    // A refused save must not even create the file.
    QVERIFY(!QFile::exists(_path));
    // A map that is not a recipe is not one either.
    saved.setCurrentRecipe({{QStringLiteral("volume"), QStringLiteral("cent")}});
    // The volume is a word where a number is needed, so the map is turned down and saving stays
    // impossible.
    QVERIFY(!saved.canSave());
}

void TestSavedRecipes::refusedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("problem");
    QTest::newRow("empty") << ""
                           << "Donnez un nom à la recette.";
    QTest::newRow("blank") << " \t "
                           << "Donnez un nom à la recette.";
    // One character over the limit. The accepted side, exactly 80, is saved in fitsAPhone().
    QTest::newRow("81 characters") << QString(81, QLatin1Char('a'))
                                   << "Le nom de la recette ne doit pas dépasser 80 caractères.";
}

void TestSavedRecipes::refusedNames()
{
    QFETCH(QString, name);
    QFETCH(QString, problem);
    SavedRecipes saved;
    saved.setBookPath(_path);
    // The recipe itself is good, so the name is the only possible ground for a refusal.
    saved.setCurrentRecipe(map(recipe(10.0)));
    saved.saveCurrent(name);
    QCOMPARE(saved.problem(), problem);
    QCOMPARE(saved.notice(), QString());
    QCOMPARE(saved.count(), 0);
    // The name stays in the field to be corrected.
    QCOMPARE(saved.name(), name);
}

void TestSavedRecipes::replaceOnlyOnceConfirmed()
{
    SavedRecipes saved;
    saved.setBookPath(_path);
    saved.setCurrentRecipe(map(recipe(100.0)));
    saved.saveCurrent(QStringLiteral("Fraise"));
    const QString id = idOf(saved, QStringLiteral("Fraise"));

    // Asked, then declined.
    saved.setCurrentRecipe(map(recipe(60.0)));
    // Lower case and a trailing space still count as the same name, and the question quotes the
    // spelling already stored, "Fraise".
    saved.saveCurrent(QStringLiteral("fraise "));
    QCOMPARE(saved.pendingName(), QStringLiteral("Fraise"));
    QCOMPARE(saved.pendingQuestion(),
             QStringLiteral("Une recette s'appelle déjà « Fraise ». La remplacer par celle-ci ?"));
    QCOMPARE(saved.problem(), QString());
    saved.cancelReplace();
    QCOMPARE(saved.pendingName(), QString());
    // A new RecipeBook reads the file itself, so this shows that the 60 ml recipe was not written,
    // whatever the object holds in memory.
    QCOMPARE(Mix::RecipeBook(_path).find(id)->input.volume, 100.0);

    // Asked, then the recipe changed: the question goes, nothing is replaced.
    saved.saveCurrent(QStringLiteral("Fraise"));
    QVERIFY(!saved.pendingName().isEmpty());
    // A question belongs to the recipe it was asked for. A different recipe withdraws it, and the
    // confirmation two lines below then has nothing to act on, so the file keeps its 100 ml.
    saved.setCurrentRecipe(map(recipe(70.0)));
    QCOMPARE(saved.pendingName(), QString());
    saved.confirmReplace();
    QCOMPARE(Mix::RecipeBook(_path).find(id)->input.volume, 100.0);

    // Asked, then confirmed: the same recipe, its new content.
    saved.saveCurrent(QStringLiteral("Fraise"));
    // The id found at the start must still lead to the recipe, now at 70 ml, and the book must
    // hold one entry: a replacement rewrites the old recipe and adds none.
    saved.confirmReplace();
    QCOMPARE(saved.pendingName(), QString());
    QCOMPARE(saved.notice(), QStringLiteral("« Fraise » est enregistrée."));
    QCOMPARE(names(saved), QStringList{"Fraise"});
    const Mix::RecipeBook book(_path);
    QCOMPARE(book.recipes().size(), 1);
    QCOMPARE(book.find(id)->input.volume, 70.0);
}

void TestSavedRecipes::duplicateDeleteAndUndo()
{
    SavedRecipes saved;
    saved.setBookPath(_path);
    saved.setCurrentRecipe(map(recipe(100.0)));
    saved.saveCurrent(QStringLiteral("Fraise"));
    const QString id = idOf(saved, QStringLiteral("Fraise"));
    saved.duplicate(id);
    QCOMPARE(names(saved), QStringList({"Fraise", "Fraise (copie)"}));
    QCOMPARE(saved.notice(), QStringLiteral("La copie « Fraise (copie) » est enregistrée."));

    saved.remove(id);
    QCOMPARE(names(saved), QStringList{"Fraise (copie)"});
    QVERIFY(saved.canUndo());
    QCOMPARE(saved.notice(), QStringLiteral("« Fraise » a été supprimée."));
    // The deletion is in the file at once, even though the undo is still on offer.
    QCOMPARE(Mix::RecipeBook(_path).recipes().size(), 1);

    saved.undoRemove();
    QVERIFY(!saved.canUndo());
    QCOMPARE(names(saved), QStringList({"Fraise", "Fraise (copie)"}));
    QCOMPARE(saved.notice(), QStringLiteral("« Fraise » est de retour."));
    // The recipe returns under its old id, not as a new entry that happens to have the same name.
    QVERIFY(Mix::RecipeBook(_path).find(id));

    // The undo lasts until the next change of the book.
    saved.remove(id);
    QVERIFY(saved.canUndo());
    // Copying a copy counts on: "Fraise (copie)" gives "Fraise (copie 2)", not a second "(copie)"
    // after the first.
    saved.duplicate(idOf(saved, QStringLiteral("Fraise (copie)")));
    QVERIFY(!saved.canUndo());
    // With the undo gone, this call changes nothing and "Fraise" stays deleted.
    saved.undoRemove();
    QCOMPARE(names(saved), QStringList({"Fraise (copie)", "Fraise (copie 2)"}));

    saved.remove(QStringLiteral("gone"));
    QCOMPARE(saved.problem(), QStringLiteral("Cette recette n'est plus dans la liste."));
}

void TestSavedRecipes::damagedFile()
{
    {
        // JSON cut off in the middle of a recipe. The block closes the file, so the text is on
        // disk before the book reads it.
        QFile f(_path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{\"recipes\": [ {\"id\": ");
    }
    SavedRecipes saved;
    saved.setBookPath(_path);
    QCOMPARE(saved.count(), 0);
    // The damaged file is kept under a longer name, whose ending is matched with a wildcard
    // because it is not fixed. The message has to give that full path so the member can find it.
    const QStringList aside = QDir(_dir->path()).entryList({QStringLiteral("recettes.json.abime-*")});
    QCOMPARE(aside.size(), 1);
    QCOMPARE(saved.problem(),
             QStringLiteral("Le fichier des recettes était abîmé : il a été mis de côté sous %1 "
                            "et la liste repart vide.")
                 .arg(QDir::toNativeSeparators(_dir->filePath(aside.first()))));
    // The member goes on; the message gives way to the next action's.
    saved.setCurrentRecipe(map(recipe(10.0)));
    saved.saveCurrent(QStringLiteral("Neuve"));
    QCOMPARE(saved.problem(), QString());
    QCOMPARE(names(saved), QStringList{"Neuve"});
}

void TestSavedRecipes::unreadableFile()
{
    // A folder in the file's place cannot be opened as a file, whatever rights the user running
    // the test has.
    QVERIFY(QDir().mkpath(_path));
    SavedRecipes saved;
    saved.setBookPath(_path);
    const QString message = QStringLiteral("Le fichier des recettes %1 ne peut être ni lu ni mis de côté : rien n'y "
                                           "sera écrit, pour ne pas le perdre.")
                                .arg(QDir::toNativeSeparators(_path));
    QCOMPARE(saved.problem(), message);
    saved.setCurrentRecipe(map(recipe(10.0)));
    saved.saveCurrent(QStringLiteral("Menthe"));
    // The save is refused with the same message as at opening, and no notice claims success.
    // Compare damagedFile(), where the old file could be moved away and saving goes on.
    QCOMPARE(saved.problem(), message);
    QCOMPARE(saved.notice(), QString());
    QCOMPARE(saved.count(), 0);
}

void TestSavedRecipes::accessibleForm()
{
    // Never shown: an item's own visibility depends on its parents in the scene, not on whether
    // the window is on screen.
    QQuickWindow window;
    window.resize(480, 800);
    auto *saved = qobject_cast<SavedRecipes *>(
        make("SavedRecipes { width: 480; bookPath: \"" + _path.toUtf8() + "\" }"));
    QVERIFY(saved);
    saved->setParentItem(window.contentItem());
    // The recipes are this device's, whoever is signed in: a name of their own, not the profile's.
    QQuickItem *heading = find(saved, QStringLiteral("savedHeading"));
    QVERIFY(heading && heading->isVisible());
    QCOMPARE(heading->property("text").toString(), QStringLiteral("Recettes de l'Atelier"));
    QAccessibleInterface *headingNode = QAccessible::queryAccessibleInterface(heading);
    QCOMPARE(headingNode->role(), QAccessible::StaticText);
    QCOMPARE(headingNode->text(QAccessible::Name), QStringLiteral("Recettes de l'Atelier"));
    QVERIFY(headingNode->text(QAccessible::Name) != lang("profil_tab_receipts"));

    QQuickItem *save = find(saved, QStringLiteral("saveRecipe"));
    QAccessibleInterface *saveNode = QAccessible::queryAccessibleInterface(save);
    // While there is no recipe, the button's description tells a screen reader why it cannot save.
    // It empties as soon as a recipe arrives, read through the same interface.
    QCOMPARE(saveNode->text(QAccessible::Description), lang("mix_saved_nothing"));
    saved->setCurrentRecipe(map(recipe(100.0)));
    QCOMPARE(saveNode->text(QAccessible::Description), QString());

    QQuickItem *field = find(saved, QStringLiteral("recipeName"));
    QVERIFY(field);
    QAccessibleInterface *fieldNode = QAccessible::queryAccessibleInterface(field);
    QVERIFY(fieldNode);
    QCOMPARE(fieldNode->role(), QAccessible::EditableText);
    QCOMPARE(fieldNode->text(QAccessible::Name), QStringLiteral("Nom de la recette"));
    // Stands in for typing. The press below must pick the name up from the field, as no name is
    // passed to it.
    field->setProperty("text", QStringLiteral("Fraise"));

    // "Enregistrer" pressed through the accessible interface saves what the field holds.
    QCOMPARE(saveNode->role(), QAccessible::Button);
    QCOMPARE(saveNode->text(QAccessible::Name), QStringLiteral("Enregistrer"));
    saveNode->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(names(*saved), QStringList{"Fraise"});

    // The same name again: the question and its two answers are read and pressed like the rest.
    saveNode->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The second press meets the name saved by the first, so it asks the question instead of
    // saving.
    QQuickItem *question = find(saved, QStringLiteral("replaceQuestion"));
    QVERIFY(question && question->isVisible());
    QQuickItem *confirm = find(saved, QStringLiteral("confirmReplace"));
    QAccessibleInterface *confirmNode = QAccessible::queryAccessibleInterface(confirm);
    QCOMPARE(confirmNode->text(QAccessible::Name), QStringLiteral("Remplacer"));
    QCOMPARE(
        QAccessible::queryAccessibleInterface(find(saved, QStringLiteral("cancelReplace")))->text(QAccessible::Name),
        QStringLiteral("Annuler"));
    // The text of the question is not looked up by a name of its own: some item inside the panel
    // has to be read as exactly that text. An item can have no accessible interface, hence the
    // check for null.
    bool questionRead = false;
    for (QQuickItem *item : itemsOf(question)) {
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(item);
        questionRead |= node && node->role() == QAccessible::StaticText &&
            node->text(QAccessible::Name) == saved->pendingQuestion();
    }
    QVERIFY(questionRead);
    confirmNode->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(!question->isVisible());
    QCOMPARE(saved->notice(), QStringLiteral("« Fraise » est enregistrée."));

    // The messages are read as they are.
    QQuickItem *notice = find(saved, QStringLiteral("savedNotice"));
    QAccessibleInterface *noticeNode = QAccessible::queryAccessibleInterface(notice);
    QCOMPARE(noticeNode->role(), QAccessible::StaticText);
    QCOMPARE(noticeNode->text(QAccessible::Name), saved->notice());
    // An empty name is the quickest way to a problem, which then has to be shown and read out.
    saved->saveCurrent(QString());
    QQuickItem *problem = find(saved, QStringLiteral("savedProblem"));
    QVERIFY(problem->isVisible());
    QCOMPARE(QAccessible::queryAccessibleInterface(problem)->text(QAccessible::Name),
             QStringLiteral("Donnez un nom à la recette."));
    // The window goes at the end of this function, so the item is taken out of its scene first.
    saved->setParentItem(nullptr);
}

void TestSavedRecipes::accessibleRows()
{
    QQuickWindow window;
    window.resize(480, 800);
    // Shown, unlike in accessibleForm(), as the list's rows are created while the window is being
    // laid out.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *saved = qobject_cast<SavedRecipes *>(
        make("SavedRecipes { width: 480; bookPath: \"" + _path.toUtf8() + "\" }"));
    QVERIFY(saved);
    saved->setParentItem(window.contentItem());
    saved->setCurrentRecipe(map(recipe(100.0)));
    saved->saveCurrent(QStringLiteral("Fraise"));
    saved->setCurrentRecipe(map(recipe(50.0, 6.0, 50.0)));
    saved->saveCurrent(QStringLiteral("Abricot"));

    QQuickItem *list = find(saved, QStringLiteral("savedList"));
    QVERIFY(list);
    QAccessibleInterface *listNode = QAccessible::queryAccessibleInterface(list);
    QCOMPARE(listNode->role(), QAccessible::List);
    QCOMPARE(listNode->text(QAccessible::Name), QStringLiteral("Recettes enregistrées"));

    // Waits for the second row, so that both recipes have theirs before the loop asks for them.
    QTRY_VERIFY(find(saved, QStringLiteral("savedRow1")));
    const QStringList expected = {"Abricot", "Fraise"};
    for (int i = 0; i < expected.size(); ++i) {
        QQuickItem *row = find(saved, QStringLiteral("savedRow%1").arg(i));
        QAccessibleInterface *rowNode = QAccessible::queryAccessibleInterface(row);
        QCOMPARE(rowNode->role(), QAccessible::ListItem);
        QCOMPARE(rowNode->text(QAccessible::Name), expected[i]);
        // The description goes on after the comma with text that is left unchecked here; the start
        // is enough to tell the two recipes apart.
        QVERIFY(rowNode->text(QAccessible::Description)
                    .startsWith(i == 0 ? QStringLiteral("50 ml · 6 mg/ml · 50/50, ")
                                       : QStringLiteral("100 ml · 3 mg/ml · 30/70, ")));
        // Each button by its caption, told apart by the recipe's name.
        const QList<QPair<QString, QString>> buttons = {
            {"openRecipe", "Ouvrir"}, {"duplicateRecipe", "Dupliquer"}, {"removeRecipe", "Supprimer"}};
        for (const auto &[objectName, caption] : buttons) {
            QQuickItem *button = find(row, objectName);
            QVERIFY2(button, qPrintable(objectName));
            QAccessibleInterface *node = QAccessible::queryAccessibleInterface(button);
            QCOMPARE(node->role(), QAccessible::Button);
            QCOMPARE(node->text(QAccessible::Name), caption);
            // Two rows have the same three captions, so the description carries the recipe's name
            // and tells a listener which one the button acts on.
            QCOMPARE(node->text(QAccessible::Description), expected[i]);
            QVERIFY(node->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        }
    }

    // The press actions do what a tap does.
    auto press = [](QQuickItem *item) {
        QAccessible::queryAccessibleInterface(item)->actionInterface()->doAction(
            QAccessibleActionInterface::pressAction());
    };
    QSignalSpy reopened(saved, &SavedRecipes::reopenRequested);
    // The list is sorted by name, so row 1 is "Fraise" although it was saved first.
    press(find(find(saved, QStringLiteral("savedRow1")), QStringLiteral("openRecipe")));
    QCOMPARE(reopened.count(), 1);
    QCOMPARE(reopened.at(0).at(1).toString(), QStringLiteral("Fraise"));

    press(find(find(saved, QStringLiteral("savedRow0")), QStringLiteral("removeRecipe")));
    QCOMPARE(names(*saved), QStringList{"Fraise"});
    // May still be hidden at this point; find() returns it all the same, and the wait below gives
    // it time to appear.
    QQuickItem *undo = find(saved, QStringLiteral("undoRemove"));
    QTRY_VERIFY(undo->isVisible());
    QCOMPARE(QAccessible::queryAccessibleInterface(undo)->text(QAccessible::Name),
             QStringLiteral("Annuler la suppression"));
    press(undo);
    QCOMPARE(names(*saved), QStringList({"Abricot", "Fraise"}));

    // The rows change when the recipe comes back, so the second one is awaited again before a
    // button is pressed.
    QTRY_VERIFY(find(saved, QStringLiteral("savedRow1")));
    press(find(find(saved, QStringLiteral("savedRow0")), QStringLiteral("duplicateRecipe")));
    // The copy sorts between its original and "Fraise".
    QCOMPARE(names(*saved), QStringList({"Abricot", "Abricot (copie)", "Fraise"}));
    saved->setParentItem(nullptr);
}

void TestSavedRecipes::fitsAPhone_data()
{
    QTest::addColumn<int>("width");
    // The bench's page on the UI tests' window, and a narrow phone.
    QTest::newRow("480") << 432;
    QTest::newRow("360") << 312;
}

void TestSavedRecipes::fitsAPhone()
{
    QFETCH(int, width);
    QQuickWindow window;
    window.resize(width + 48, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *saved = qobject_cast<SavedRecipes *>(make("SavedRecipes { bookPath: \"" + _path.toUtf8() + "\" }"));
    QVERIFY(saved);
    saved->setParentItem(window.contentItem());
    saved->setWidth(width);
    saved->setCurrentRecipe(map(recipe(100.0)));
    // The widest case: the longest name allowed, in a broad letter, with no space to break at. It
    // is deleted again below, so that the notice about the deletion, which quotes the name, has to
    // fit too.
    saved->saveCurrent(QString(80, QLatin1Char('W')));
    saved->saveCurrent(QStringLiteral("Fraise des bois, vanille bourbon et une pointe de menthe glaciale"));
    saved->remove(idOf(*saved, QString(80, QLatin1Char('W'))));
    QVERIFY(saved->canUndo());
    // Laid out once a frame has been drawn: the positioners place their items on polish.
    for (int frame = 0; frame < 2; ++frame) {
        // The spy is set up before the update is requested, so the frame cannot slip by unnoticed.
        // A second frame follows for whatever the first layout moved.
        QSignalSpy swapped(&window, &QQuickWindow::frameSwapped);
        window.update();
        QTRY_VERIFY(swapped.count() > 0);
    }
    QVERIFY(find(saved, QStringLiteral("savedRow0")));

    // Every visible part lies within the component's width, and the component's height holds them.
    QVERIFY(saved->height() > 0);
    const QList<QQuickItem *> parts = itemsOf(saved);
    int checked = 0;
    for (QQuickItem *part : parts) {
        // Parts without an objectName are passed over: they would make a failure message that
        // names nothing.
        if (!part->isVisible() || part->width() <= 0 || part->objectName().isEmpty())
            continue;
        // Measured in the component's own coordinates, however deep the part lies. Half a unit is
        // allowed for rounding.
        const QRectF box = part->mapRectToItem(saved, QRectF(0, 0, part->width(), part->height()));
        QVERIFY2(box.left() >= -0.5 && box.right() <= width + 0.5,
                 qPrintable(QStringLiteral("%1: %2..%3").arg(part->objectName()).arg(box.left()).arg(box.right())));
        QVERIFY2(box.bottom() <= saved->height() + 0.5, qPrintable(part->objectName()));
        // No caption cut short, no text running out of its box.
        QVERIFY2(!part->property("truncated").toBool(), qPrintable(part->objectName()));
        // Limited to plain text items; an editing field may hold more text than it shows. A part
        // without the property gives an invalid value and is skipped.
        if (const QVariant drawn = part->property("contentWidth"); drawn.isValid() && part->inherits("QQuickText"))
            QVERIFY2(drawn.toReal() <= part->width() + 0.5, qPrintable(part->objectName()));
        ++checked;
    }
    // Guards against an empty success: if the parts were hidden or had lost their names, the loop
    // would check nothing and pass.
    QVERIFY(checked >= 8);
    // For people to look at: with KELVARO_SCREENSHOTS naming a folder, the list is saved there.
    if (const QString shots = qEnvironmentVariable("KELVARO_SCREENSHOTS"); !shots.isEmpty())
        window.grabWindow().save(QDir(shots).filePath(QStringLiteral("saved-recipes-%1.png").arg(width)));
    // Taken out of the local window before that window is destroyed.
    saved->setParentItem(nullptr);
}

// The QML tests need a GUI application and its event loop, for the windows, the drawn frames and
// the waits.
QTEST_MAIN(TestSavedRecipes)
#include "tst_savedrecipes.moc"
