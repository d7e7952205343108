#pragma once
// Media files (avatars, post photos) in DATA/media. The service names every stored file itself;
// a name from a request is checked against that form before any file is opened.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace service {

class MediaStore
{
public:
    static constexpr qint64 kMaxBytes = 10 * 1024 * 1024;
    static constexpr int kMaxSide = 8000;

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
};

} // namespace service
