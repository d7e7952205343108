/*
 * Keeps a list of named recipes in memory and mirrors it in one JSON file. Construction loads that
 * file; save(), duplicate(), remove() and restore() then each edit a copy of the list and hand it
 * to commit(), which sorts it, writes it and only afterwards puts it in place of the list in
 * memory. A failed write therefore leaves the book as it was. Refusals and failures go through
 * fail(), which stores what problemText() later puts into words. A read-only flag raised while
 * loading blocks every later write.
 */
#include "RecipeBook.h"

#include "RecipeJson.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>

namespace Mix {

namespace {

const QString KeyVersion = QStringLiteral("version");
const QString KeyRecipes = QStringLiteral("recipes");
const QString KeyId = QStringLiteral("id");
const QString KeyName = QStringLiteral("name");
const QString KeySaved = QStringLiteral("saved");
const QString KeyRecipe = QStringLiteral("recipe");
constexpr int Version = 1;

// Counts code points: an emoji stored as two UTF-16 units counts once, while a letter followed by
// a separate combining accent counts twice.
int nameLength(const QString &name)
{
    // Characters as a person counts them, not UTF-16 units.
    return int(name.toUcs4().size());
}

// The first `length` characters of `text`, never cutting a character in two.
QString leftChars(const QString &text, int length)
{
    const QList<uint> chars = text.toUcs4();
    if (chars.size() <= length)
        return text;
    // The length is passed explicitly because the list has no terminating zero for fromUcs4() to
    // stop at.
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(chars.constData()), length);
}

// Strict on purpose: the four keys must be there with the right types, and `out` is assigned only
// once everything has been accepted. A false here makes load() set the whole file aside.
bool readEntry(const QJsonValue &value, SavedRecipe *out)
{
    if (!value.isObject())
        return false;
    const QJsonObject o = value.toObject();
    const QJsonValue id = o.value(KeyId);
    const QJsonValue name = o.value(KeyName);
    const QJsonValue saved = o.value(KeySaved);
    const QJsonValue recipe = o.value(KeyRecipe);
    if (!id.isString() || id.toString().isEmpty() || !name.isString() || !saved.isString() || !recipe.isObject())
        return false;
    SavedRecipe r;
    r.id = id.toString();
    // Cleaned again because findByName() compares a cleaned name with the stored one: a name
    // holding a double space in the file could otherwise not be found.
    r.name = RecipeBook::cleanName(name.toString());
    if (r.name.isEmpty() || nameLength(r.name) > RecipeBook::MaxNameLength)
        return false;
    r.saved = QDateTime::fromString(saved.toString(), Qt::ISODateWithMs);
    if (!r.saved.isValid())
        return false;
    // A date written without an offset is parsed as local time, so it is converted to keep `saved`
    // in UTC.
    r.saved = r.saved.toUTC();
    if (!fromJson(recipe.toObject(), &r.input))
        return false;
    *out = r;
    return true;
}

// The inverse of readEntry(): a key added or renamed here must be handled there too, or the next
// load refuses the file.
QJsonObject entryJson(const SavedRecipe &r)
{
    return {{KeyId, r.id},
            {KeyName, r.name},
            {KeySaved, r.saved.toUTC().toString(Qt::ISODateWithMs)},
            {KeyRecipe, toJson(r.input)}};
}

void sortByName(QList<SavedRecipe> &recipes)
{
    QCollator collator{QLocale(QLocale::French, QLocale::France)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // "Fraise (copie)" before "Fraise (copie 2)", and "(copie 2)" before "(copie 10)".
    collator.setIgnorePunctuation(true);
    collator.setNumericMode(true);
    // The collator ignores case and punctuation, so two different names can compare equal; the id
    // then decides, which gives the same order whatever the order of insertion.
    std::stable_sort(recipes.begin(), recipes.end(), [&collator](const SavedRecipe &a, const SavedRecipe &b) {
        const int c = collator.compare(a.name, b.name);
        return c != 0 ? c < 0 : a.id < b.id;
    });
}

QDateTime now()
{
    // To the millisecond, as the file keeps it: a reopened recipe equals the one saved.
    return QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch(), Qt::UTC);
}

} // namespace

// The folder is derived from the organisation and application names, so these must be set before a
// book is built on the default path.
QString RecipeBook::defaultPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(FileName);
}

QString RecipeBook::cleanName(const QString &name)
{
    return name.simplified();
}

// Loading cannot throw a result back, so problem() has to be read after construction to learn that
// a file was damaged or unreadable.
RecipeBook::RecipeBook(const QString &path) : _path(path)
{
    load();
}

// The pointer aims into _recipes and holds only until the next successful change, when commit()
// replaces the list.
const SavedRecipe *RecipeBook::find(const QString &id) const
{
    for (const SavedRecipe &r : _recipes) {
        if (r.id == id)
            return &r;
    }
    return nullptr;
}

// Case is ignored but accents count: "FRAISE" finds "Fraise", "Peche" does not find "Pêche". The
// pointer has the same short life as the one from find().
const SavedRecipe *RecipeBook::findByName(const QString &name) const
{
    const QString clean = cleanName(name);
    for (const SavedRecipe &r : _recipes) {
        if (r.name.compare(clean, Qt::CaseInsensitive) == 0)
            return &r;
    }
    return nullptr;
}

// All or nothing: with one bad entry among ten, none is kept. Going on with the nine others would
// drop the tenth from the file at the next write.
void RecipeBook::load()
{
    QFile file(_path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        // Neither read nor set aside: writing would lose it.
        _readOnly = true;
        fail(Problem::Unreadable, _path);
        return;
    }
    const QByteArray data = file.readAll();
    // Closed before setAside() may rename it, since Windows can refuse to rename an open file.
    file.close();

    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    bool ok = error.error == QJsonParseError::NoError && doc.isObject() && doc.object().value(KeyRecipes).isArray();
    QList<SavedRecipe> recipes;
    QSet<QString> ids;
    if (ok) {
        for (const QJsonValue &v : doc.object().value(KeyRecipes).toArray()) {
            SavedRecipe r;
            // Ids must be unique because find(), save() and remove() pick a recipe by its id
            // alone.
            if (!readEntry(v, &r) || ids.contains(r.id)) {
                ok = false;
                break;
            }
            ids.insert(r.id);
            recipes.append(r);
        }
    }
    if (!ok) {
        setAside(_path);
        return;
    }
    sortByName(recipes);
    _recipes = recipes;
}

// A second file set aside within the same second gets "-2" after its date, the next "-3", so an
// earlier one is not overwritten. After a successful rename the path is free, and the next change
// creates a new file there.
void RecipeBook::setAside(const QString &path)
{
    const QString stem = path + QStringLiteral(".abime-") +
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = stem;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = stem + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(path, aside)) {
        _readOnly = true;
        fail(Problem::Unreadable, path);
        return;
    }
    fail(Problem::Damaged, aside);
}

// The sentence is looked up at each call rather than stored by fail(), so it follows the text
// lookup in force at that moment.
QString RecipeBook::problemText() const
{
    const QString file = QDir::toNativeSeparators(_problemPath);
    switch (_problem) {
    case Problem::None:
        return {};
    case Problem::EmptyName:
        return text(QStringLiteral("mix_book_empty_name"));
    case Problem::NameTooLong:
        return text(QStringLiteral("mix_book_name_long"));
    case Problem::NameTaken:
        return text(QStringLiteral("mix_book_name_taken"));
    case Problem::UnknownRecipe:
        return text(QStringLiteral("mix_book_unknown"));
    case Problem::Damaged:
        return text(QStringLiteral("mix_book_damaged")).arg(file);
    case Problem::Unreadable:
        return text(QStringLiteral("mix_book_unreadable")).arg(file);
    case Problem::WriteFailed:
        return text(QStringLiteral("mix_book_write_failed")).arg(file);
    }
    return {};
}

// Returns false so that a bool method can report and leave in one statement; methods returning an
// id add a comma and an empty QString. Without a path, the one from an earlier problem is cleared.
bool RecipeBook::fail(Problem problem, const QString &path)
{
    _problem = problem;
    _problemPath = path;
    return false;
}

bool RecipeBook::write(const QList<SavedRecipe> &recipes)
{
    if (_readOnly)
        return fail(Problem::Unreadable, _path);

    const QFileInfo info(_path);
    QDir dir = info.absoluteDir();
    if (!dir.exists()) {
        // The member's recipes are theirs alone.
        if (!dir.mkpath(QStringLiteral(".")))
            return fail(Problem::WriteFailed, _path);
        // Reached only when the folder has just been created; the permissions of an existing
        // folder are left alone.
        QFile::setPermissions(dir.absolutePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QJsonArray entries;
    for (const SavedRecipe &r : recipes)
        entries.append(entryJson(r));
    const QJsonObject root{{KeyVersion, Version}, {KeyRecipes, entries}};

    // Written beside the file and renamed over it: a failure at any point leaves the old one.
    // Unbuffered, because a buffered QSaveFile takes a short write (disk full, size limit) for a
    // success and renames a truncated file over the good one; unbuffered, write() tells.
    QSaveFile file(_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(Problem::WriteFailed, _path);
    const QByteArray data = QJsonDocument(root).toJson(QJsonDocument::Indented);
    // After a short write, cancelWriting() makes the commit() that follows discard the temporary
    // file instead of renaming it.
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        file.commit();
        return fail(Problem::WriteFailed, _path);
    }
    if (!file.commit())
        return fail(Problem::WriteFailed, _path);
    return true;
}

bool RecipeBook::commit(QList<SavedRecipe> recipes)
{
    sortByName(recipes);
    // write() has already recorded the problem, and _recipes is still untouched.
    if (!write(recipes))
        return false;
    _recipes = recipes;
    // This also clears a Damaged left by loading, so it must be read before the first successful
    // change.
    _problem = Problem::None;
    _problemPath.clear();
    return true;
}

QString RecipeBook::save(const QString &name, const MixInput &in, bool replace)
{
    const QString clean = cleanName(name);
    if (clean.isEmpty())
        return fail(Problem::EmptyName), QString();
    if (nameLength(clean) > MaxNameLength)
        return fail(Problem::NameTooLong), QString();

    QList<SavedRecipe> recipes = _recipes;
    QString id;
    // `known` points into _recipes, not into the copy being edited, hence the second search by id
    // below.
    if (const SavedRecipe *known = findByName(clean)) {
        if (!replace)
            return fail(Problem::NameTaken), QString();
        id = known->id;
        for (SavedRecipe &r : recipes) {
            if (r.id == id) {
                // Replacing adopts the new spelling: saving "FRAISE" over "Fraise" renames the
                // recipe and keeps its id.
                r.name = clean;
                r.saved = now();
                r.input = in;
            }
        }
    } else {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        recipes.append({id, clean, now(), in});
    }
    return commit(recipes) ? id : QString();
}

QString RecipeBook::copyName(const QString &name) const
{
    // The copy of a copy is numbered after the original, not "(copie) (copie)".
    static const QRegularExpression suffix(QStringLiteral("^(.*) \\(copie(?: \\d+)?\\)$"));
    QString base = name;
    // "Fraise (copie 3)" gives the base "Fraise". The test on the captured text keeps the base
    // from being blank.
    if (const QRegularExpressionMatch m = suffix.match(name); m.hasMatch() && !m.captured(1).trimmed().isEmpty())
        base = m.captured(1);
    // Ends because each n gives a different tail and the book is finite.
    for (int n = 1;; ++n) {
        const QString tail = n == 1 ? QStringLiteral(" (copie)") : QStringLiteral(" (copie %1)").arg(n);
        // The base is cut, never the tail: " (copie)" has 8 characters, so an 80-character name
        // keeps its first 72. Trimming removes a space left at the cut, which would double the
        // tail's own and break the form cleanName() gives.
        const QString candidate = leftChars(base, MaxNameLength - nameLength(tail)).trimmed() + tail;
        if (!findByName(candidate))
            return candidate;
    }
}

QString RecipeBook::duplicate(const QString &id)
{
    const SavedRecipe *source = find(id);
    if (!source)
        return fail(Problem::UnknownRecipe), QString();
    SavedRecipe copy = *source;
    copy.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    copy.name = copyName(source->name);
    copy.saved = now();
    QList<SavedRecipe> recipes = _recipes;
    recipes.append(copy);
    return commit(recipes) ? copy.id : QString();
}

bool RecipeBook::remove(const QString &id)
{
    QList<SavedRecipe> recipes = _recipes;
    const auto removed = recipes.removeIf([&id](const SavedRecipe &r) { return r.id == id; });
    // An unknown id stops here, so the file is not rewritten for nothing.
    if (removed == 0)
        return fail(Problem::UnknownRecipe);
    return commit(recipes);
}

bool RecipeBook::restore(const SavedRecipe &recipe)
{
    // An entry with an empty id would be refused by readEntry() at the next load, and the whole
    // file set aside with it. The id, name and date are put back unchanged.
    if (recipe.id.isEmpty() || find(recipe.id) || findByName(recipe.name))
        return fail(Problem::NameTaken);
    QList<SavedRecipe> recipes = _recipes;
    recipes.append(recipe);
    return commit(recipes);
}

} // namespace Mix
