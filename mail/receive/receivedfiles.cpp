#include "mail/receive/receivedfiles.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace mailreceive
{

QString safeBaseName(const QString &name)
{
    QString base = name;
    base.replace(u'\\', u'/');
    base = base.section(u'/', -1);
    QString out;
    for (const QChar c : base) {
        if (c.unicode() < 32 || c.unicode() == 127 || QStringLiteral("<>:\"|?*").contains(c))
            out += u'_';
        else
            out += c;
    }
    out = out.trimmed();
    while (out.startsWith(u'.'))
        out.remove(0, 1);
    if (out.isEmpty())
        out = QStringLiteral("attachment");
    return out.left(120);
}

QString candidateName(const QString &base, int n)
{
    if (n == 0)
        return base;
    const QFileInfo info(base);
    const QString stem = info.completeBaseName().isEmpty() ? base : info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    return QStringLiteral("%1(%2)%3").arg(stem).arg(n).arg(suffix);
}

NewFile writeNewFile(const QString &path, const QByteArray &data)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        // A file system without unnamed files: written in place.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return f.exists() ? NewFile::Taken : NewFile::Failed;
        if (f.write(data) == data.size() && f.flush())
            return NewFile::Written;
        f.remove();
        return NewFile::Failed;
    }
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    int rc = -1;
    int error = EIO;
    if (done == data.size()) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        rc = ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_FOLLOW);
        error = errno;
    }
    ::close(fd);
    if (rc == 0)
        return NewFile::Written;
    return error == EEXIST ? NewFile::Taken : NewFile::Failed;
}

} // namespace mailreceive
