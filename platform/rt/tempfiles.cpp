/*
 * Hands out private folders and unique temporary names, and clears up what ended processes left
 * behind. Callers that name no folder get the one from privateTempDir, which is checked on each
 * call. The names carry the process id and a counter shared by the whole process;
 * removeStaleTempFiles reads the id back out of the name, so the name builders and its two
 * patterns must change together. File system failures come back as FileError values or empty
 * strings.
 */
#include "platform/rt/tempfiles.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace rt
{

namespace
{

// Shared by uniqueName and freshWorkTableName; atomic, so two threads do not get the same number.
QAtomicInteger<quint32> g_counter;

// The bound 36 is the length of the alphabet, 26 letters and 10 digits. removeStaleTempFiles
// accepts just these characters in this part of a name.
QString randomLetters(int n)
{
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString out;
    for (int i = 0; i < n; ++i)
        out += QLatin1Char(kAlphabet[QRandomGenerator::global()->bounded(36)]);
    return out;
}

// A folder named by the caller is used as it is, without the privacy checks. An empty result means
// that privateTempDir failed and `error` says why.
QString resolveDir(const QString &dir, FileError *error)
{
    if (!dir.isEmpty())
        return dir;
    return privateTempDir(error);
}

bool processAlive(qint64 pid)
{
    // To kill, zero and negative numbers mean process groups, not one process.
    if (pid <= 0)
        return false;
    // Signal 0 delivers nothing and only tests whether the process can be signalled.
    if (::kill(static_cast<pid_t>(pid), 0) == 0)
        return true;
    // A refusal for lack of rights still proves that the process exists, so only ESRCH counts as
    // gone.
    return errno != ESRCH;
}

} // namespace

FileError ensurePrivateDir(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // Creating first and accepting EEXIST leaves no gap between a test and the creation; what is
    // already there is judged below.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return fileErrorFromErrno(errno, path);
    struct stat st {
    };
    // lstat does not follow a link, so a symlink to a folder fails the folder test.
    if (::lstat(native.constData(), &st) != 0)
        return fileErrorFromErrno(errno, path);
    if (!S_ISDIR(st.st_mode))
        return FileError::of(FileErrorCode::AccessDenied, path + QStringLiteral(": not a private folder"));
    if (st.st_uid != ::getuid())
        return FileError::of(FileErrorCode::AccessDenied, path + QStringLiteral(": owned by another user"));
    // Reached only for a folder of this user. An existing 0755 leaves 055 under the mask and is
    // cut to 0700.
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return fileErrorFromErrno(errno, path);
    return FileError::none();
}

// Walks down from the root and tries to create each level: for /srv/app/data that is /srv,
// /srv/app and /srv/app/data. A plain file in the middle stops the walk, since the next mkdir
// fails.
FileError makePrivatePath(const QString &path)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    QString at;
    // Ends up telling whether the last folder was made here, as each level overwrites it.
    bool created = false;
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        at += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(at);
        created = ::mkdir(native.constData(), 0700) == 0;
        if (!created && errno != EEXIST)
            return fileErrorFromErrno(errno, at);
    }
    struct stat st {
    };
    const QByteArray native = QFile::encodeName(clean);
    // stat follows links, unlike the check in ensurePrivateDir, so the path may end in a symlink
    // to a folder.
    if (::stat(native.constData(), &st) != 0)
        return fileErrorFromErrno(errno, clean);
    if (!S_ISDIR(st.st_mode))
        return FileError::of(FileErrorCode::AccessDenied, clean + QStringLiteral(": not a folder"));
    // Only a folder made here is tightened: a folder that was there already (the root, a home folder, a
    // shared folder named by mistake) keeps the rights its owner gave it.
    if (created && st.st_uid == ::getuid() && (st.st_mode & 077) != 0
        && ::chmod(native.constData(), st.st_mode & 07700) != 0)
        return fileErrorFromErrno(errno, clean);
    return FileError::none();
}

QString privateTempDir(FileError *error)
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        struct stat st {
        };
        // The variable is believed only if it names a real folder of this user that group and
        // others cannot write to; the mask 022 still lets them read.
        if (::lstat(runtime.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
            && (st.st_mode & 022) == 0) {
            const QString dir = QFile::decodeName(runtime) + QStringLiteral("/kestrova");
            // A failure here is not reported: the search goes on with the folder under the
            // system's temporary path.
            if (ensurePrivateDir(dir).ok()) {
                if (error)
                    *error = FileError::none();
                return dir;
            }
        }
    }
    // The user id in the name keeps users apart in a temporary folder they share.
    const QString dir = QDir::tempPath() + QStringLiteral("/kestrova-") + QString::number(::getuid());
    const FileError e = ensurePrivateDir(dir);
    if (error)
        *error = e;
    return e.ok() ? dir : QString();
}

// With prefix "work", process 4711 and counter 37 the name starts "work.4711.11", as 37 is 11 in
// base 36, and six random characters and the suffix follow. Counter and random part together have
// at least 7 characters, the minimum the cleanup patterns ask for.
QString uniqueName(const QString &prefix, const QString &suffix)
{
    return prefix + QLatin1Char('.') + QString::number(::getpid()) + QLatin1Char('.') + QString::number(++g_counter, 36)
        + randomLetters(6) + suffix;
}

QString createTempFile(const QString &prefix, const QString &suffix, FileError *error, const QString &dir)
{
    FileError e;
    const QString folder = resolveDir(dir, &e);
    if (folder.isEmpty()) {
        if (error)
            *error = e;
        return QString();
    }
    // Only a name already taken is worth another try; any other error would come back and is
    // returned at once.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString path = folder + QLatin1Char('/') + uniqueName(prefix, suffix);
        const int fd
            = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            ::close(fd);
            if (error)
                *error = FileError::none();
            return path;
        }
        if (errno != EEXIST) {
            if (error)
                *error = fileErrorFromErrno(errno, path);
            return QString();
        }
    }
    if (error)
        *error = FileError::of(FileErrorCode::FileSystemError, folder + QStringLiteral(": no free temporary name"));
    return QString();
}

QString createTempDir(const QString &prefix, FileError *error, const QString &dir)
{
    FileError e;
    const QString folder = resolveDir(dir, &e);
    if (folder.isEmpty()) {
        if (error)
            *error = e;
        return QString();
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString path = folder + QLatin1Char('/') + uniqueName(prefix);
        // mkdir fails on an existing name, so success means that the folder is new.
        if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0) {
            if (error)
                *error = FileError::none();
            return path;
        }
        if (errno != EEXIST) {
            if (error)
                *error = fileErrorFromErrno(errno, path);
            return QString();
        }
    }
    if (error)
        *error = FileError::of(FileErrorCode::FileSystemError, folder + QStringLiteral(": no free temporary name"));
    return QString();
}

// Builds a name only; the table file is not created. A folder made here is named by uniqueName, so
// removeStaleTempFiles can find it later.
QString freshWorkTableName(const QString &table, const QString &dir)
{
    QString folder = dir;
    if (folder.isEmpty())
        folder = createTempDir(QStringLiteral("work"));
    if (folder.isEmpty())
        folder = privateTempDir();
    QString base;
    // Dropping all other characters also drops path separators: "A/B-1" becomes "AB1", and a name
    // with nothing left becomes "work".
    for (const QChar c : table) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_'))
            base += c;
    }
    if (base.isEmpty())
        base = QStringLiteral("work");
    return folder + QLatin1Char('/') + base + QLatin1Char('_') + QString::number(::getpid()) + QLatin1Char('_')
        + QString::number(++g_counter, 36) + randomLetters(6) + QStringLiteral(".tps");
}

bool removeTempPath(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    // isDir() follows links, so the link test comes first: a symlink to a folder is removed itself
    // and the folder's contents stay.
    if (info.isSymLink() || !info.isDir())
        return QFile::remove(path);
    return QDir(path).removeRecursively();
}

// Judges an entry by its name alone: one that matches a pattern and carries the id of a process
// that is gone is removed with its contents. Names that match neither pattern are left.
int removeStaleTempFiles(const QString &dir)
{
    const QString folder = dir.isEmpty() ? privateTempDir() : dir;
    if (folder.isEmpty())
        return 0;
    // uniqueName: prefix.PID.xxx ; freshWorkTableName: TABLE_PID_xxx.tps
    static const QRegularExpression kDotted(QStringLiteral("^.*\\.(\\d+)\\.[0-9a-z]{7,}[^/]*$"));
    static const QRegularExpression kWork(QStringLiteral("^[A-Za-z0-9_]*_(\\d+)_[0-9a-z]{7,}\\.tps$"));
    int removed = 0;
    // Hidden and System are needed to list dot files and dangling symlinks as well.
    const QFileInfoList entries
        = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        QRegularExpressionMatch m = kDotted.match(entry.fileName());
        if (!m.hasMatch())
            m = kWork.match(entry.fileName());
        if (!m.hasMatch())
            continue;
        const qint64 pid = m.captured(1).toLongLong();
        // Entries of this process are still in use. An id that the system has given to a new
        // process keeps the entry until a later run.
        if (pid == ::getpid() || processAlive(pid))
            continue;
        if (removeTempPath(entry.filePath()))
            ++removed;
    }
    return removed;
}

// Also called by the destructor. Failed removals are ignored, and the cleared list makes a second
// call do nothing.
void TempPaths::removeAll()
{
    for (const QString &p : std::as_const(m_paths))
        removeTempPath(p);
    m_paths.clear();
}

} // namespace rt
