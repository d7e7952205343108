#pragma once

#include "RecipeBook.h"

#include <QQuickItem>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

// The member's saved recipes, under the mixing bench: a name field and "Enregistrer" for the
// recipe the bench shows, then the list, each recipe with "Ouvrir", "Dupliquer" and "Supprimer"
// (undoable). The book lives in its own file (Mix::RecipeBook); what went wrong with it shows
// in `problem`, in one French sentence.
//
// Behaviour lives here; SavedRecipes.qml lays it out and forwards the taps. A test drives the
// class without a window.
class SavedRecipes : public QQuickItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(SavedRecipesBase)
    // The bench's recipe (Mix::toJson of its input, as a map); empty while its fields are wrong.
    Q_PROPERTY(QVariantMap currentRecipe READ currentRecipe WRITE setCurrentRecipe NOTIFY currentRecipeChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY currentRecipeChanged)
    // The name field's text.
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    // Maps with `id`, `name`, `summary` ("100 ml · 3 mg/ml · 30/70") and `saved` (the date, in
    // French), sorted by name.
    Q_PROPERTY(QVariantList recipes READ recipes NOTIFY recipesChanged)
    Q_PROPERTY(int count READ count NOTIFY recipesChanged)
    // The last error, or an empty text.
    Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)
    // What the last action did ("« Fraise » a été supprimée."), or an empty text.
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    // The last removal can be undone.
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY noticeChanged)
    // A save under a name already taken waits for the member's answer: that name, or an empty text.
    Q_PROPERTY(QString pendingName READ pendingName NOTIFY pendingChanged)
    Q_PROPERTY(QString pendingQuestion READ pendingQuestion NOTIFY pendingChanged)
    // The book's file: the application's unless a test sets another; setting it reads that file.
    Q_PROPERTY(QString bookPath READ bookPath WRITE setBookPath NOTIFY bookPathChanged)

public:
    explicit SavedRecipes(QQuickItem *parent = nullptr);
    ~SavedRecipes() override;

    const QVariantMap &currentRecipe() const { return _current; }
    void setCurrentRecipe(const QVariantMap &recipe);
    bool canSave() const { return _currentValid; }
    const QString &name() const { return _name; }
    void setName(const QString &name);
    const QVariantList &recipes() const { return _rows; }
    int count() const { return int(_rows.size()); }
    const QString &problem() const { return _problem; }
    const QString &notice() const { return _notice; }
    bool canUndo() const { return _removed.has_value(); }
    const QString &pendingName() const { return _pendingName; }
    QString pendingQuestion() const;
    QString bookPath() const;
    void setBookPath(const QString &path);

    // Names and saves the current recipe. Under a name already taken, asks first (pendingName).
    Q_INVOKABLE void saveCurrent(const QString &name);
    Q_INVOKABLE void confirmReplace();
    Q_INVOKABLE void cancelReplace();
    // Hands the recipe to the bench (reopenRequested) and puts its name in the field.
    Q_INVOKABLE void reopen(const QString &id);
    Q_INVOKABLE void duplicate(const QString &id);
    Q_INVOKABLE void remove(const QString &id);
    Q_INVOKABLE void undoRemove();

signals:
    void currentRecipeChanged();
    void nameChanged();
    void recipesChanged();
    void problemChanged();
    void noticeChanged();
    void pendingChanged();
    void bookPathChanged();
    void reopenRequested(const QVariantMap &recipe, const QString &name);

protected:
    void componentComplete() override;

private:
    Mix::RecipeBook &book();
    void open(const QString &path);
    void refreshRows();
    // After an action: its problem (or none) and its notice.
    void report(const QString &notice = {});
    void setProblem(const QString &text);
    void setNotice(const QString &text, bool undoable = false);
    void setPending(const QString &name, const Mix::MixInput &input);
    void clearPending();

    std::unique_ptr<Mix::RecipeBook> _book;
    QString _path;
    QVariantMap _current;
    Mix::MixInput _currentInput;
    bool _currentValid = false;
    QString _name;
    QVariantList _rows;
    QString _problem;
    QString _notice;
    std::optional<Mix::SavedRecipe> _removed;
    QString _pendingName;
    Mix::MixInput _pendingInput;
};
