/*
 * Checks a file's type, owner and permission bits before opening it and then returns its first
 * line; a check that fails leaves `password` as it was and puts the reason in `problem`.
 */
#include "sys/passwordfile.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

bool readOwnerOnlyPasswordFile(const QString &path, QString &password, QString &problem)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    // lstat describes a symbolic link itself and not its target, so a link is refused here.
    if (path.isEmpty() || ::lstat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
        problem = QStringLiteral("The password file %1 cannot be read.").arg(path);
        return false;
    }
    if (info.st_uid != ::getuid() || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        problem = QStringLiteral("The password file %1 may be read by other users; it is not used.").arg(path);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        problem = QStringLiteral("The password file %1 cannot be read.").arg(path);
        return false;
    }
    // At most 4096 bytes are read; readLine keeps the line end, hence the removal.
    password = QString::fromUtf8(file.readLine(4096)).remove(u'\n').remove(u'\r');
    return true;
}
