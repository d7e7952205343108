#pragma once

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>

// What members typed and have not sent yet (a post, a comment, a message, a reply), kept on the
// device so that a lost connection or a new sign-in loses none of it: one file of its own in the
// application's private storage (brouillons.json), rewritten whole and atomically on every
// change, and a folder beside it (brouillons/) with the drafts' photos, one JPEG file each.
//
// A draft belongs to the member who typed it and to one form (FormDraft names them: "post:new",
// "post:<id>", "comment:<id>", "message", "reply:<id>"); a member is only ever handed their own.
//
// A file that cannot be read back as drafts is never emptied: it is renamed aside
// (brouillons.json.abime-<date>) and the store goes on empty; when even that fails the store
// stays empty and refuses to write, so that the file is not lost. Each change sets problem().
//
// One thread, like the rest of the application.
class DraftStore
{
public:
    static inline const QString FileName = QStringLiteral("brouillons.json");
    static inline const QString PhotoFolder = QStringLiteral("brouillons");
    // Drafts are short texts: a file far larger than any set of them is not ours.
    static constexpr qint64 MaxFileBytes = 16 * 1024 * 1024;

    enum class Problem {
        None,
        Damaged, // the file was set aside: problemPath() is where
        Unreadable, // the file could not be read, or not set aside: the store does not write
        WriteFailed, // the file (or a photo) could not be written; problemPath() names it
    };

    struct Draft
    {
        double member = -1;
        QString form;
        QDateTime saved; // UTC
        // Texts, numbers and flags, as the form keeps them.
        QVariantMap fields;
        // The photo's file name in PhotoFolder, empty without one.
        QString photo;
    };

    // The store of the application's private storage (AppDatas::storageDirectory()), read again
    // when that folder is another one (tests set their own), or when the file is no longer the
    // one the store read or wrote last (another run of the application changed it).
    static DraftStore &shared();

    // Reads `directory`/brouillons.json at once; a missing file is an empty store.
    explicit DraftStore(const QString &directory);

    const QString &directory() const { return _directory; }
    QString path() const;
    const QList<Draft> &drafts() const { return _drafts; }
    // The member's draft of that form, or null.
    const Draft *find(double member, const QString &form) const;
    // The draft's photo; null without one, or when its file is gone or unreadable.
    QImage photo(const Draft &draft) const;
    QString photoPath(const Draft &draft) const;

    // Keeps `fields` as the member's draft of `form`. With `photoChanged`, `photo` becomes the
    // draft's photo (a null image: none); otherwise the draft keeps the photo it had. False,
    // with the store as it was, when it could not be written.
    bool save(double member, const QString &form, const QVariantMap &fields, bool photoChanged = false,
              const QImage &photo = {});
    // Removes the draft and its photo; true when there is none left (also when there was none),
    // false when it could not be written or the file could not be read.
    bool remove(double member, const QString &form);

    Problem problem() const { return _problem; }
    const QString &problemPath() const { return _problemPath; }
    // The problem in one French sentence naming the file; empty for None.
    QString problemText() const;
    // A damaged file set aside has been told to the member: it is not told again.
    void acknowledge();

private:
    void load();
    void setAside();
    bool write(const QList<Draft> &drafts);
    QString writePhoto(const QImage &photo);
    void removePhoto(const QString &name) const;
    bool fail(Problem problem, const QString &path);
    // The file as the store left it: its size and time of change, or nothing when there is none.
    QString fileStamp() const;

    QString _directory;
    QList<Draft> _drafts;
    Problem _problem = Problem::None;
    QString _problemPath;
    bool _readOnly = false;
    QString _stamp;
};
