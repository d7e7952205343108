/*
 * Gives the interface a book of saved mixes: it takes the current recipe as a map, saves it under
 * a name, and reopens, duplicates, removes or restores entries. The book opens on first use
 * through book(), and setBookPath() replaces it with another. After a change to the book, the rows
 * are rebuilt and either the book's problem or a notice is shown. Two things may wait for the
 * member's next action: a replacement to confirm or cancel, and the recipe removed last, which
 * undoRemove() can put back.
 */
#include "views/mix/SavedRecipes.h"

#include "RecipeJson.h"
#include "orvane/Orvane.h"
#include "orvane/display/services/XLocalisationService.h"

#include <QJsonObject>
#include <QLocale>

namespace {

QString lang(const char *key)
{
    return Orvane::localisation()->r(QString::fromUtf8(key));
}

QString ratioText(const Mix::Ratio &r)
{
    return Mix::formatNumber(r.pg, 1) + QLatin1Char('/') + Mix::formatNumber(r.vg, 1);
}

} // namespace

SavedRecipes::SavedRecipes(QQuickItem *parent) : QQuickItem(parent) { }

SavedRecipes::~SavedRecipes() = default;

// QML calls this once the initial properties are set, so a path given there has already opened its
// book; otherwise the default one opens here.
void SavedRecipes::componentComplete()
{
    QQuickItem::componentComplete();
    // Read as the component shows, so that a damaged file is reported at once.
    book();
}

Mix::RecipeBook &SavedRecipes::book()
{
    if (!_book)
        open(_path.isEmpty() ? Mix::RecipeBook::defaultPath() : _path);
    return *_book;
}

QString SavedRecipes::bookPath() const
{
    return _book ? _book->path() : _path;
}

void SavedRecipes::setBookPath(const QString &path)
{
    // The same path still opens the book when none is open yet.
    if (path == bookPath() && _book)
        return;
    _path = path;
    open(path.isEmpty() ? Mix::RecipeBook::defaultPath() : path);
    emit bookPathChanged();
}

void SavedRecipes::open(const QString &path)
{
    _book = std::make_unique<Mix::RecipeBook>(path);
    // A recipe removed from the previous book must not be restored into this one, and a pending
    // replacement concerned that book too.
    _removed.reset();
    clearPending();
    refreshRows();
    setNotice({});
    setProblem(_book->problemText());
}

void SavedRecipes::setCurrentRecipe(const QVariantMap &recipe)
{
    if (recipe == _current)
        return;
    _current = recipe;
    Mix::MixInput in;
    // A map that cannot be read is still kept as the current one, but saveCurrent() then refuses
    // it.
    _currentValid = !recipe.isEmpty() && Mix::fromJson(QJsonObject::fromVariantMap(recipe), &in);
    _currentInput = _currentValid ? in : Mix::MixInput();
    // The question was about the recipe as it was.
    clearPending();
    emit currentRecipeChanged();
}

void SavedRecipes::setName(const QString &name)
{
    if (name == _name)
        return;
    _name = name;
    emit nameChanged();
}

QString SavedRecipes::pendingQuestion() const
{
    // An empty pending name means that no question is open.
    return _pendingName.isEmpty() ? QString() : lang("mix_saved_replace_ask").arg(_pendingName);
}

void SavedRecipes::refreshRows()
{
    const QLocale fr(QLocale::French, QLocale::France);
    QVariantList rows;
    for (const Mix::SavedRecipe &r : _book->recipes()) {
        const QDateTime local = r.saved.toLocalTime();
        const Mix::MixInput &in = r.input;
        rows.append(QVariantMap{
            {QStringLiteral("id"), r.id},
            {QStringLiteral("name"), r.name},
            {QStringLiteral("summary"),
             lang("mix_saved_summary")
                 .arg(Mix::formatNumber(in.volume, 1), Mix::formatNumber(in.strength, 2), ratioText(in.ratio))},
            {QStringLiteral("saved"),
             lang("mix_saved_on")
                 .arg(fr.toString(local.date(), QStringLiteral("dd/MM/yyyy")),
                      fr.toString(local.time(), QStringLiteral("HH:mm")))},
        });
    }
    // Equal rows send no signal, so views bound to the list are not rebuilt for nothing.
    if (rows == _rows)
        return;
    _rows = rows;
    emit recipesChanged();
}

void SavedRecipes::setProblem(const QString &text)
{
    if (text == _problem)
        return;
    _problem = text;
    emit problemChanged();
}

void SavedRecipes::setNotice(const QString &text, bool undoable)
{
    // Any other notice ends the chance to undo a removal.
    const bool couldUndo = canUndo();
    if (!undoable)
        _removed.reset();
    // An undoable notice is sent even when its text is unchanged: removing two recipes of the same
    // name in a row gives the same sentence twice, for two different removals.
    if (text == _notice && couldUndo == canUndo() && !undoable)
        return;
    _notice = text;
    emit noticeChanged();
}

void SavedRecipes::report(const QString &notice)
{
    refreshRows();
    const QString problem = _book->problemText();
    setProblem(problem);
    // A problem takes the place of the success notice, so the two never show together; passing
    // through setNotice() also ends any undo.
    setNotice(problem.isEmpty() ? notice : QString());
}

void SavedRecipes::setPending(const QString &name, const Mix::MixInput &input)
{
    _pendingName = name;
    _pendingInput = input;
    emit pendingChanged();
}

void SavedRecipes::clearPending()
{
    if (_pendingName.isEmpty())
        return;
    // The pending input may stay behind, since it is read only while the name is set.
    _pendingName.clear();
    emit pendingChanged();
}

void SavedRecipes::saveCurrent(const QString &name)
{
    setName(name);
    clearPending();
    Mix::RecipeBook &b = book();
    if (!_currentValid) {
        setNotice({});
        setProblem(lang("mix_saved_nothing"));
        return;
    }
    const QString id = b.save(name, _currentInput);
    if (id.isEmpty() && b.problem() == Mix::RecipeBook::Problem::NameTaken) {
        // Replacing a recipe is the member's call.
        setProblem({});
        setNotice({});
        // The input is kept with the question, so confirmReplace() writes the recipe that was
        // asked about.
        setPending(b.findByName(name)->name, _currentInput);
        return;
    }
    if (!id.isEmpty())
        setName(b.find(id)->name);
    report(id.isEmpty() ? QString() : lang("mix_saved_saved").arg(b.find(id)->name));
}

void SavedRecipes::confirmReplace()
{
    if (_pendingName.isEmpty())
        return;
    // Copied first, because clearPending() empties the name.
    const QString name = _pendingName;
    const Mix::MixInput input = _pendingInput;
    clearPending();
    const QString id = book().save(name, input, true);
    report(id.isEmpty() ? QString() : lang("mix_saved_saved").arg(name));
}

void SavedRecipes::cancelReplace()
{
    clearPending();
}

void SavedRecipes::reopen(const QString &id)
{
    clearPending();
    const Mix::SavedRecipe *r = book().find(id);
    if (!r) {
        setNotice({});
        setProblem(lang("mix_book_unknown"));
        return;
    }
    // Everything needed from the entry is copied before any signal goes out, as a handler may
    // change the book that r points into.
    const QVariantMap recipe = Mix::toJson(r->input).toVariantMap();
    const QString name = r->name;
    setProblem({});
    setNotice(lang("mix_saved_opened").arg(name));
    setName(name);
    emit reopenRequested(recipe, name);
}

void SavedRecipes::duplicate(const QString &id)
{
    clearPending();
    const QString copy = book().duplicate(id);
    report(copy.isEmpty() ? QString() : lang("mix_saved_duplicated").arg(book().find(copy)->name));
}

void SavedRecipes::remove(const QString &id)
{
    clearPending();
    Mix::RecipeBook &b = book();
    const Mix::SavedRecipe *r = b.find(id);
    // A copy, since the entry leaves the book on the next call and undoRemove() needs its whole
    // content.
    const std::optional<Mix::SavedRecipe> removed = r ? std::optional(*r) : std::nullopt;
    if (!b.remove(id)) {
        report();
        return;
    }
    refreshRows();
    setProblem({});
    // Set before the notice, so that handlers of noticeChanged already see that the removal can be
    // undone.
    _removed = removed;
    setNotice(lang("mix_saved_deleted").arg(removed->name), true);
}

void SavedRecipes::undoRemove()
{
    clearPending();
    if (!_removed)
        return;
    // A copy again: report() resets _removed through setNotice(), which after a success also makes
    // a second undo do nothing.
    const Mix::SavedRecipe removed = *_removed;
    if (!book().restore(removed)) {
        // The file could not be written: the member may try again.
        report();
        _removed = removed;
        emit noticeChanged();
        return;
    }
    report(lang("mix_saved_restored").arg(removed.name));
}
