#pragma once
// Media files (avatars, post photos) in the media folder: DATA/media, or the folder --media names,
// shared by every instance of the service. The service names every stored file itself; a name
// from a request is checked against that form before any file is opened.

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QString>
#include <QStringList>

namespace service {

class MediaStore
{
public:
    static constexpr qint64 kMaxBytes = 10 * 1024 * 1024;
    // Far above what the application sends (800 px on the longer side), far below what would
    // take a worker's memory and time: checked from the header, before anything is decoded.
    static constexpr int kMaxSide = 4096;
    static constexpr qint64 kMaxPixels = 24'000'000;

    enum class Check { Ok, BadBase64, TooLarge, NotAnImage, TooManyPixels, WriteFailed };

    explicit MediaStore(const QString &folder);
    bool ensureFolder();
    const QString &folder() const { return m_folder; }

    struct Stored
    {
        Check check = Check::NotAnImage;
        QString name;
        qint64 size = 0;
    };
    // Decodes the Base64, checks that it is a JPEG or PNG that Qt reads, within the limits,
    // and writes it under a fresh random name.
    Stored storeBase64(const QByteArray &base64);
    // Writes an image the program made (the demo's drawings) as JPEG.
    Stored storeImage(const QImage &image, int quality = 85);
    // Removes a stored file; names that are not the service's own are ignored.
    void remove(const QString &name);
    // While held, what this thread asks to remove waits for the transaction under way: removed
    // once it commits, kept when it rolls back (the records still name those files then). Each
    // lane holds its own.
    void holdRemovals();
    // A file just written for the transaction this thread holds: removed if it does not commit,
    // since no record names it then. Outside a hold it is the caller's to remove.
    void removeUnlessCommitted(const QString &name);
    void releaseRemovals(bool committed);
    // The transaction's outcome is unknown (its commit failed): nothing is removed, neither the
    // files it replaced nor those it wrote; the sweep removes whichever no record names.
    void abandonRemovals();

    // A name the service could have given: 32 hexadecimal digits and .jpg or .png.
    static bool isValidName(const QString &name);
    // The path of a valid name, or empty.
    QString pathOf(const QString &name) const;
    static QByteArray mimeTypeOf(const QString &name);

    // Shared by uploads and tests: the checks alone, on decoded bytes.
    static Check checkImage(const QByteArray &bytes, QByteArray *format);

private:
    Stored write(const QByteArray &bytes, const QByteArray &format);

    QString m_folder;
    // What each holding thread (each lane, during its write) keeps back.
    struct Held
    {
        QStringList removals; // once it commits
        QStringList written; // unless it commits
    };
    QMutex m_heldMutex;
    QHash<Qt::HANDLE, Held> m_held;
};

} // namespace service
