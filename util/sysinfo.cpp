/*
 * Answers questions about the user, the host, a drive and the system version from Linux sources
 * such as the password database, mounted file systems and /sys. Each function stands alone and
 * reports failure quietly: the two name functions leave the caller's text as it was, the version
 * function blanks both texts, and the drive function returns a code for it.
 */
#include "util/sysinfo.h"

#include "platform/rt/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QSysInfo>

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace
{

// The whole-disk block device behind a partition device ("/dev/sdb1" -> "sdb").
QString diskOf(const QByteArray &device)
{
    // Resolves links to the real device node; a name that is no existing path, such as "tmpfs",
    // gives an empty text.
    QString dev = QFileInfo(QString::fromLocal8Bit(device)).canonicalFilePath();
    if (dev.isEmpty() || !dev.startsWith(QLatin1String("/dev/")))
        return {};
    dev = dev.mid(5);
    if (QFileInfo::exists(QStringLiteral("/sys/block/") + dev))
        return dev;
    // A partition: /sys/class/block/<part> links into its disk's folder.
    const QString link = QFileInfo(QStringLiteral("/sys/class/block/") + dev).canonicalFilePath();
    // The link for sdb1 ends in ".../block/sdb/sdb1", so the folder holding it carries the disk's
    // name.
    const QString parent = QFileInfo(link).dir().dirName();
    return QFileInfo::exists(QStringLiteral("/sys/block/") + parent) ? parent : QString();
}

bool isRemovable(const QByteArray &device)
{
    const QString disk = diskOf(device);
    if (disk.isEmpty())
        return false;
    QFile f(QStringLiteral("/sys/block/") + disk + QStringLiteral("/removable"));
    return f.open(QIODevice::ReadOnly) && f.readAll().trimmed() == "1";
}

} // namespace

void VQXAPI_GETPCUSERNAME(QString &name)
{
    const uid_t uid = geteuid();
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // The system may give no size limit (-1), hence the fallback. The entry's strings point into
    // this buffer, so the name is copied while it still exists.
    QByteArray buffer(size > 0 ? size : 16384, '\0');
    passwd pw {};
    passwd *found = nullptr;
    // The call also returns 0 when the user has no entry, so found must be tested as well.
    if (getpwuid_r(uid, &pw, buffer.data(), static_cast<size_t>(buffer.size()), &found) == 0 && found)
        name = rt::cutToWidth(QString::fromLocal8Bit(found->pw_name), 199);
}

void VQXAPI_GETCOMPUTERNAME(QString &name)
{
    const QString host = QSysInfo::machineHostName();
    if (!host.isEmpty())
        name = rt::cutToWidth(host, 260);
}

short VQXAPI_GETDRIVETYPE(const QString &root)
{
    const QString path = rt::cutToWidth(root, 259).trimmed();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return kDriveNoRoot;
    const QStorageInfo storage(path);
    if (!storage.isValid())
        return kDriveUnknown;
    // The file system type is judged before the device, because network and memory file systems
    // have no disk to look up. Whatever matches nothing ends as a fixed drive.
    const QByteArray fs = storage.fileSystemType().toLower();
    static const QList<QByteArray> kRemote = { "nfs", "nfs4", "cifs", "smb3", "smbfs", "sshfs", "fuse.sshfs", "9p",
        "afs", "ceph", "glusterfs", "davfs", "fuse.davfs2" };
    if (kRemote.contains(fs))
        return kDriveRemote;
    if (fs == "tmpfs" || fs == "ramfs")
        return kDriveRamDisk;
    if (fs == "iso9660" || fs == "udf")
        return kDriveCdRom;
    if (isRemovable(storage.device()))
        return kDriveRemovable;
    return kDriveFixed;
}

void VQXAPI_GETVER(QString &version, QString &family)
{
    version.clear();
    family.clear();
    utsname u {};
    if (uname(&u) != 0)
        return;
    static const QRegularExpression kMajorMinor(QStringLiteral("^(\\d+)\\.(\\d+)"));
    // Only the leading two numbers count: release "6.8.0-41-generic" gives "Linux-6.8".
    const QRegularExpressionMatch m = kMajorMinor.match(QString::fromLatin1(u.release));
    if (!m.hasMatch())
        return;
    version = QStringLiteral("Linux-") + QString::number(m.captured(1).toInt()) + QLatin1Char('.')
        + QString::number(m.captured(2).toInt());
    // The family is this fixed text for every kernel version.
    family = QStringLiteral("WINXP");
}
