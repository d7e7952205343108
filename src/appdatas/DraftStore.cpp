/*
 * Keeps unsent drafts in memory as a list that mirrors one JSON file, with each photo in a file of
 * its own. Construction loads the list; a change builds a modified copy, writes it whole, and
 * replaces the list in memory only once the disk has it. A photo is written before the list that
 * names it and removed after the list stops naming it, so a failure between the two leaves at
 * worst a stray picture, not a draft pointing at nothing. A failed read that could cost data turns
 * on _readOnly, which save(), remove() and write() check first.
 */
#include "appdatas/DraftStore.h"

#include "appdatas/AppDatas.h"
#include "orvane/Orvane.h"
#include "orvane/display/services/XLocalisationService.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUuid>

#include <cmath>

namespace {

const QString KeyVersion = QStringLiteral("version");
const QString KeyDrafts = QStringLiteral("drafts");
const QString KeyMember = QStringLiteral("member");
const QString KeyForm = QStringLiteral("form");
const QString KeySaved = QStringLiteral("saved");
const QString KeyFields = QStringLiteral("fields");
const QString KeyPhoto = QStringLiteral("photo");
constexpr int Version = 1;
// The photo goes out as JPEG at quality 80 once sent; kept finer here so that it does not lose
// twice.
constexpr int PhotoQuality = 95;

// Only names this store makes: a file that names another one (../kelvaro.ini) must not make the
// store read or remove it.
bool isPhotoName(const QString &name)
{
    // Exactly what writePhoto() produces: a UUID as 32 lower-case hex digits, then ".jpg". An
    // empty name does not match, so removePhoto() can be called for a draft without a photo.
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{32}\\.jpg$"));
    return pattern.match(name).hasMatch();
}

// Refuses the -1 of a default Draft. NaN must stay out because it equals nothing, itself included,
// so find() could not match it again; JSON has no form for NaN or infinity either.
bool isMember(double member)
{
    return std::isfinite(member) && member >= 0;
}

// Fills `out` only when the whole entry is valid. An absent photo key means no photo, as
// entryJson() writes it, while a null or a number there makes the entry invalid.
bool readEntry(const QJsonValue &value, DraftStore::Draft *out)
{
    if (!value.isObject())
        return false;
    const QJsonObject o = value.toObject();
    const QJsonValue member = o.value(KeyMember);
    const QJsonValue form = o.value(KeyForm);
    const QJsonValue saved = o.value(KeySaved);
    const QJsonValue fields = o.value(KeyFields);
    const QJsonValue photo = o.value(KeyPhoto);
    if (!member.isDouble() || !isMember(member.toDouble()) || !form.isString() || form.toString().isEmpty()
        || !saved.isString() || !fields.isObject() || !(photo.isUndefined() || photo.isString()))
        return false;
    DraftStore::Draft d;
    d.member = member.toDouble();
    d.form = form.toString();
    d.saved = QDateTime::fromString(saved.toString(), Qt::ISODateWithMs);
    if (!d.saved.isValid())
        return false;
    // Text with another offset still names the same instant: 14:00+02:00 becomes 12:00 UTC.
    d.saved = d.saved.toUTC();
    d.fields = fields.toObject().toVariantMap();
    d.photo = photo.toString();
    if (!d.photo.isEmpty() && !isPhotoName(d.photo))
        return false;
    *out = d;
    return true;
}

QJsonObject entryJson(const DraftStore::Draft &d)
{
    QJsonObject o{{KeyMember, d.member},
                  {KeyForm, d.form},
                  {KeySaved, d.saved.toUTC().toString(Qt::ISODateWithMs)},
                  {KeyFields, QJsonObject::fromVariantMap(d.fields)}};
    if (!d.photo.isEmpty())
        o.insert(KeyPhoto, d.photo);
    return o;
}

// The member's files alone: what they typed and the photos they picked.
void keepPrivate(const QString &dir)
{
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Written beside the file and renamed over it: a failure at any point leaves the old one.
// Unbuffered, because a buffered QSaveFile takes a short write (disk full) for a success and
// renames a truncated file over the good one; unbuffered, write() tells.
bool writeWhole(const QString &path, const QByteArray &data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short count counts as a failure like -1 does. After cancelWriting(), commit() discards the
    // temporary file and leaves the target alone.
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        file.commit();
        return false;
    }
    return file.commit();
}

std::unique_ptr<DraftStore> &sharedStore()
{
    static std::unique_ptr<DraftStore> store;
    return store;
}

} // namespace

// The reference holds only until a later call replaces the store, so callers should fetch it again
// rather than keep it, along with any Draft pointer taken from it.
DraftStore &DraftStore::shared()
{
    std::unique_ptr<DraftStore> &store = sharedStore();
    const QString directory = AppDatas::storageDirectory();
    // A read-only store is not read again when the stamp differs: it keeps refusing to write until
    // the directory changes.
    if (!store || store->directory() != directory || (!store->_readOnly && store->fileStamp() != store->_stamp))
        store = std::make_unique<DraftStore>(directory);
    return *store;
}

DraftStore::DraftStore(const QString &directory) : _directory(directory)
{
    load();
    // Taken after load(), which may have renamed the file away; the stamp is then empty, matching
    // the missing file.
    _stamp = fileStamp();
}

// Size and modification time in milliseconds, such as "120@1700000000000". A file that appears or
// vanishes changes the stamp too, since a missing one gives an empty string.
QString DraftStore::fileStamp() const
{
    const QFileInfo info(path());
    if (!info.exists())
        return {};
    return QString::number(info.size()) + QLatin1Char('@')
        + QString::number(info.lastModified().toMSecsSinceEpoch());
}

QString DraftStore::path() const
{
    return QDir(_directory).filePath(FileName);
}

QString DraftStore::photoPath(const Draft &draft) const
{
    if (draft.photo.isEmpty())
        return {};
    return QDir(_directory).filePath(PhotoFolder + QLatin1Char('/') + draft.photo);
}

// The pointer leads into _drafts and dies with the next successful write, which replaces that
// list.
const DraftStore::Draft *DraftStore::find(double member, const QString &form) const
{
    for (const Draft &d : _drafts) {
        if (d.member == member && d.form == form)
            return &d;
    }
    return nullptr;
}

QImage DraftStore::photo(const Draft &draft) const
{
    if (draft.photo.isEmpty())
        return {};
    QImageReader reader(photoPath(draft), "jpg");
    return reader.read();
}

void DraftStore::load()
{
    const QString file = path();
    const QFileInfo info(file);
    if (!info.exists())
        return;
    QFile in(file);
    if (!info.isFile() || !in.open(QIODevice::ReadOnly)) {
        // Neither read nor set aside: writing would lose it.
        _readOnly = true;
        fail(Problem::Unreadable, file);
        return;
    }
    // One byte past the bound tells a file that is too large.
    const QByteArray data = in.read(MaxFileBytes + 1);
    in.close();

    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    bool ok = data.size() <= MaxFileBytes && error.error == QJsonParseError::NoError && doc.isObject()
        && doc.object().value(KeyDrafts).isArray();
    QList<Draft> drafts;
    if (ok) {
        // One invalid entry, or a second draft for the same member and form, condemns the whole
        // file. Skipping just that entry would lose it at the next write, which rewrites
        // everything from memory.
        for (const QJsonValue &v : doc.object().value(KeyDrafts).toArray()) {
            Draft d;
            if (!readEntry(v, &d) || std::any_of(drafts.cbegin(), drafts.cend(), [&d](const Draft &known) {
                    return known.member == d.member && known.form == d.form;
                })) {
                ok = false;
                break;
            }
            drafts.append(d);
        }
    }
    if (!ok) {
        setAside();
        return;
    }
    _drafts = drafts;
}

void DraftStore::setAside()
{
    const QString file = path();
    const QString stem = file + QStringLiteral(".abime-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = stem;
    // A second file set aside within the same second gets "-2", the next "-3", so an earlier one
    // is not overwritten.
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = stem + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(file, aside)) {
        _readOnly = true;
        fail(Problem::Unreadable, file);
        return;
    }
    // Its photos stay where they are: the set-aside file still names them.
    fail(Problem::Damaged, aside);
}

// Returns false so that callers can record the problem and give up in one statement.
bool DraftStore::fail(Problem problem, const QString &path)
{
    _problem = problem;
    _problemPath = path;
    return false;
}

QString DraftStore::problemText() const
{
    const QString file = QDir::toNativeSeparators(_problemPath);
    const auto text = [](const char *key) { return Orvane::localisation()->r(QString::fromUtf8(key)); };
    switch (_problem) {
    case Problem::None:
        return {};
    case Problem::Damaged:
        return text("draft_damaged").arg(file);
    case Problem::Unreadable:
        return text("draft_unreadable").arg(file);
    case Problem::WriteFailed:
        return text("draft_write_failed").arg(file);
    }
    return {};
}

void DraftStore::acknowledge()
{
    // The other problems stay: WriteFailed until a write succeeds, Unreadable for as long as the
    // store is read-only.
    if (_problem == Problem::Damaged) {
        _problem = Problem::None;
        _problemPath.clear();
    }
}

// On failure _drafts and _stamp keep their values, so memory still matches the last list stored.
bool DraftStore::write(const QList<Draft> &drafts)
{
    if (_readOnly)
        return fail(Problem::Unreadable, path());
    QDir dir(_directory);
    if (_directory.isEmpty())
        return fail(Problem::WriteFailed, path());
    if (!dir.exists()) {
        if (!dir.mkpath(QStringLiteral(".")))
            return fail(Problem::WriteFailed, path());
        keepPrivate(dir.absolutePath());
    }
    QJsonArray entries;
    for (const Draft &d : drafts)
        entries.append(entryJson(d));
    const QJsonObject root{{KeyVersion, Version}, {KeyDrafts, entries}};
    if (!writeWhole(path(), QJsonDocument(root).toJson(QJsonDocument::Compact)))
        return fail(Problem::WriteFailed, path());
    _drafts = drafts;
    // Without the new stamp, shared() would take this store's own write for another run's and load
    // the file again.
    _stamp = fileStamp();
    _problem = Problem::None;
    _problemPath.clear();
    return true;
}

// Returns the new file's name, or an empty string once the problem is recorded. Each call makes a
// fresh name, so the photo the stored list still names is not overwritten.
QString DraftStore::writePhoto(const QImage &photo)
{
    QDir dir(_directory);
    if (_directory.isEmpty() || !dir.mkpath(PhotoFolder)) {
        fail(Problem::WriteFailed, dir.filePath(PhotoFolder));
        return {};
    }
    keepPrivate(dir.absolutePath());
    keepPrivate(dir.filePath(PhotoFolder));
    QByteArray bytes;
    // Encoded in memory first, so that writeWhole() can compare the bytes written with the full
    // size.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const QString name = QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".jpg");
    const QString file = dir.filePath(PhotoFolder + QLatin1Char('/') + name);
    if (!photo.save(&buffer, "JPEG", PhotoQuality) || !writeWhole(file, bytes)) {
        fail(Problem::WriteFailed, file);
        return {};
    }
    return name;
}

void DraftStore::removePhoto(const QString &name) const
{
    if (isPhotoName(name))
        QFile::remove(QDir(_directory).filePath(PhotoFolder + QLatin1Char('/') + name));
}

bool DraftStore::save(double member, const QString &form, const QVariantMap &fields, bool photoChanged,
                      const QImage &photo)
{
    // Bad arguments return false without touching problem().
    if (!isMember(member) || form.isEmpty())
        return false;
    if (_readOnly)
        return fail(Problem::Unreadable, path());
    QList<Draft> drafts = _drafts;
    auto it = std::find_if(drafts.begin(), drafts.end(),
                           [&](const Draft &d) { return d.member == member && d.form == form; });
    if (it == drafts.end())
        it = drafts.insert(drafts.end(), Draft{member, form, {}, {}, {}});
    // Three outcomes: photo not changed, both names are equal and no file is touched; changed to a
    // null image, newPhoto is empty and the old file goes; changed to a picture, the new file
    // replaces the old one.
    const QString oldPhoto = it->photo;
    QString newPhoto = oldPhoto;
    if (photoChanged) {
        newPhoto.clear();
        // The photo first: the file that names it is only written once it is there.
        if (!photo.isNull() && (newPhoto = writePhoto(photo)).isEmpty())
            return false;
    }
    // Passing through JSON gives memory the same value types that a reload of the file would give.
    it->fields = QJsonObject::fromVariantMap(fields).toVariantMap();
    it->saved = QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch(), Qt::UTC);
    it->photo = newPhoto;
    if (!write(drafts)) {
        // The stored list still names the old photo, so it is the new one that has to go.
        if (newPhoto != oldPhoto)
            removePhoto(newPhoto);
        return false;
    }
    if (newPhoto != oldPhoto)
        removePhoto(oldPhoto);
    return true;
}

bool DraftStore::remove(double member, const QString &form)
{
    // The file it could not read may hold that draft still.
    if (_readOnly)
        return fail(Problem::Unreadable, path());
    const Draft *known = find(member, form);
    if (!known)
        return true;
    // Copied because write() replaces the list `known` points into.
    const QString photo = known->photo;
    QList<Draft> drafts = _drafts;
    drafts.removeIf([&](const Draft &d) { return d.member == member && d.form == form; });
    if (!write(drafts))
        return false;
    removePhoto(photo);
    return true;
}
