/*
 * Narrows permissions to the owner, through the umask for new files and chmod for what already
 * exists.
 */
#include "storage/DataFolder.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace service::datafolder {

void restrictNewFiles()
{
    ::umask(077);
}

bool makePrivateFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if ((st.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return false;
    return true;
}

void makePrivateFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    // lstat does not follow a symbolic link, so a link is not a regular file here and its target
    // keeps its mode.
    if (::lstat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777) != 0600)
        ::chmod(native.constData(), 0600);
}

} // namespace service::datafolder
