#pragma once

#include "MixRecipe.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace Mix {

struct SavedRecipe
{
    QString id;
    QString name;
    QDateTime saved; // UTC
    MixInput input;
};

// The member's saved recipes, in a file of their own (recettes.json in the application's data
// folder), rewritten whole and atomically on every change. A file that cannot be read as a book is
// never emptied: it is renamed aside (recettes.json.abime-<date>) and the book goes on empty; when
// even that fails the book stays empty and refuses to write, so that the file is not lost.
//
// Each operation sets problem() (None when it went well) and its sentence, problemText().
class RecipeBook
{
public:
    static constexpr int MaxNameLength = 80;
    static inline const QString FileName = QStringLiteral("recettes.json");

    enum class Problem {
        None,
        EmptyName,
        NameTooLong,
        NameTaken, // save() without `replace` under a name already in the book
        UnknownRecipe,
        Damaged, // the file was set aside: problemPath() is where
        Unreadable, // the file could not be read, or not set aside: the book does not write
        WriteFailed, // the file was left as it was: problemPath() is the file
    };

    // The book's file in the application's data folder.
    static QString defaultPath();
    // A name as the book keeps it: white space trimmed and runs of it made one space.
    static QString cleanName(const QString &name);

    // Reads the file at once; a missing file is an empty book.
    explicit RecipeBook(const QString &path = defaultPath());

    const QString &path() const { return _path; }
    // Sorted by name, in French order (case and accents aside).
    const QList<SavedRecipe> &recipes() const { return _recipes; }
    const SavedRecipe *find(const QString &id) const;
    const SavedRecipe *findByName(const QString &name) const;

    // Saves `in` under `name` and returns its id, or an empty text on a problem. A recipe already
    // named so is replaced (keeping its id) only with `replace`; otherwise NameTaken.
    QString save(const QString &name, const MixInput &in, bool replace = false);
    // A copy named "<nom> (copie)", then "<nom> (copie 2)"...; its id, or an empty text.
    QString duplicate(const QString &id);
    bool remove(const QString &id);
    // Puts back a recipe removed just before (the undo of remove): false when its id or its name
    // has been taken since.
    bool restore(const SavedRecipe &recipe);

    Problem problem() const { return _problem; }
    const QString &problemPath() const { return _problemPath; }
    // The problem in one French sentence (naming the file where one is concerned); empty for None.
    QString problemText() const;

private:
    void load();
    void setAside(const QString &path);
    bool write(const QList<SavedRecipe> &recipes);
    bool commit(QList<SavedRecipe> recipes);
    bool fail(Problem problem, const QString &path = {});
    QString copyName(const QString &name) const;

    QString _path;
    QList<SavedRecipe> _recipes;
    Problem _problem = Problem::None;
    QString _problemPath;
    bool _readOnly = false;
};

} // namespace Mix
