#include "AppDatas.h"

#include "orvane/commun/helpers/XBitmapUtils.h"
#include "orvane/commun/helpers/XCrypt.h"

#include <kelvaro_settings.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJSEngine>
#include <QSaveFile>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
const QString kOptionsFileName = QStringLiteral("kelvaro.ini");
// An options file holds two short texts; anything far larger is not one of ours.
constexpr qint64 kMaxOptionsFileBytes = 1024 * 1024;

QString &storageOverride()
{
    static QString directory;
    return directory;
}

enum class OptionsFile { Missing, TooLarge, Read };

// Only a regular file is ours, and only its first bytes up to the limit are read: a FIFO put in
// its place would block the start, a device such as /dev/zero would never end. What is not a
// regular file counts as no file at all.
OptionsFile readOptionsFile(const QString &path, QByteArray &content)
{
#ifdef Q_OS_UNIX
    // Opened without blocking and checked on the descriptor itself, so that nothing can stand in
    // for the file between the check and the read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return OptionsFile::Missing;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return OptionsFile::Missing;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return OptionsFile::Missing;
    }
#else
    if (!QFileInfo(path).isFile())
        return OptionsFile::Missing;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return OptionsFile::Missing;
#endif
    // One byte past the limit tells a file that is too large, even one growing as it is read.
    content = file.read(kMaxOptionsFileBytes + 1);
    return content.size() > kMaxOptionsFileBytes ? OptionsFile::TooLarge : OptionsFile::Read;
}
} // namespace

AppDatas::AppDatas(QObject *parent)
    : QObject(parent)
{
}

AppDatas *AppDatas::instance()
{
    // Never deleted: it must outlive every QML engine and binding of the run.
    static AppDatas *const datas = new AppDatas;
    return datas;
}

AppDatas *AppDatas::create(QQmlEngine *, QJSEngine *)
{
    AppDatas *datas = instance();
    QJSEngine::setObjectOwnership(datas, QJSEngine::CppOwnership);
    return datas;
}

qreal AppDatas::pubHeight()
{
    return instance()->m_pubHeight;
}

void AppDatas::setPubHeight(qreal height)
{
    AppDatas *datas = instance();
    if (datas->m_pubHeight == height)
        return;
    datas->m_pubHeight = height;
    emit datas->pubHeightChanged();
}

int AppDatas::notifications()
{
    return instance()->m_notifications;
}

void AppDatas::setNotifications(int count)
{
    AppDatas *datas = instance();
    if (datas->m_notifications == count)
        return;
    datas->m_notifications = count;
    emit datas->notificationsChanged();
}

QString AppDatas::storageDirectory()
{
    if (!storageOverride().isEmpty())
        return storageOverride();
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

void AppDatas::setStorageDirectory(const QString &directory)
{
    storageOverride() = directory;
}

QString AppDatas::optionsFilePath()
{
    return QDir(storageDirectory()).filePath(kOptionsFileName);
}

QString AppDatas::optionsKey()
{
    return QString::fromLatin1(KelvaroSettings::optionsKey);
}

void AppDatas::loadOptions()
{
    XCrypt::KEY = optionsKey();
    QByteArray content;
    switch (readOptionsFile(optionsFilePath(), content)) {
    case OptionsFile::Missing:
        return;
    case OptionsFile::TooLarge:
        options = OptionsVo();
        return;
    case OptionsFile::Read:
        break;
    }
    const QString text = QString::fromUtf8(content);
    if (text.isEmpty())
        return;
    // Any file we wrote sets both fields; whatever else is in there gives empty options.
    options = OptionsVo();
    options.fromString(XCrypt::decode(text));
}

bool AppDatas::saveOptions()
{
    XCrypt::KEY = optionsKey();
    const QString directory = storageDirectory();
    if (directory.isEmpty() || !QDir().mkpath(directory))
        return false;
    QSaveFile file(optionsFilePath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The password is only scrambled: keep the file to its owner.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString text = options.toString();
    if (!text.isEmpty())
        file.write(XCrypt::encode(text).toUtf8());
    return file.commit();
}

bool AppDatas::forgetPassword()
{
    // What the file holds, not what this run last read: the file is what the next screen shows.
    loadOptions();
    if (options.password.isEmpty())
        return true;
    options.password.clear();
    return saveOptions();
}

QImage AppDatas::resizeImage(const QImage &picture)
{
    const int width = picture.width();
    const int height = picture.height();
    if (width > height && width > UPLOAD_LIMIT)
        return XBitmapUtils::pictureResize(picture, UPLOAD_LIMIT, UPLOAD_BOUND);
    if (height > width && height > UPLOAD_LIMIT)
        return XBitmapUtils::pictureResize(picture, UPLOAD_BOUND, UPLOAD_LIMIT);
    return picture;
}
