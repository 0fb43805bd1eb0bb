/*
 * Keeps a block of on/off flags shared between processes, each one an flock on a file of its own,
 * numbered from 1. A flag is on while an open descriptor holds that lock; the file's existence
 * alone says nothing. m_fds keeps the descriptors of the flags this object holds, and isSet()
 * probes the lock for the others. An error left in m_error by the constructor makes isSet() and
 * set() return false.
 */
#include "platform/rt/namedflag.h"

#include "platform/rt/tempfiles.h"

#include <QFile>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace rt
{

namespace
{

// Only ASCII letters, digits, "_" and "-" pass, so a name such as "a/b" cannot lead lockPath() out
// of its directory.
bool validName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('_') && c != QLatin1Char('-'))
            return false;
    }
    return true;
}

// O_CLOEXEC keeps the lock from passing to programs started with exec, where it could outlast
// clear().
int openLock(const QString &path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// Try to take the lock; EWOULDBLOCK means someone holds it.
bool tryLock(int fd)
{
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

} // namespace

NamedFlagBlock::NamedFlagBlock(const QString &name, int size, const QString &dir)
    : m_name(name)
    , m_size(size > 0 ? size : 0)
    , m_fds(new int[size > 0 ? size : 1])
{
    for (int i = 0; i < m_size; ++i)
        m_fds[i] = -1;
    if (!validName(name)) {
        m_error = FileError::of(FileErrorCode::InvalidFilename, name);
        return;
    }
    if (dir.isEmpty()) {
        m_dir = privateTempDir(&m_error);
    } else {
        m_dir = dir;
        m_error = ensurePrivateDir(dir);
    }
}

NamedFlagBlock::~NamedFlagBlock()
{
    for (int i = 0; i < m_size; ++i) {
        if (m_fds[i] >= 0)
            ::close(m_fds[i]);
    }
}

QString NamedFlagBlock::lockPath(int index) const
{
    return m_dir + QLatin1Char('/') + m_name + QLatin1Char('.') + QString::number(index) + QStringLiteral(".flag");
}

bool NamedFlagBlock::holds(int index) const
{
    return index >= 1 && index <= m_size && m_fds[index - 1] >= 0;
}

bool NamedFlagBlock::isSet(int index) const
{
    if (index < 1 || index > m_size || !m_error.ok())
        return false;
    if (holds(index))
        return true;
    const int fd = openLock(lockPath(index));
    if (fd < 0)
        return false;
    // A probe takes the lock for an instant: free means nobody holds the flag.
    const bool free = tryLock(fd);
    ::close(fd);
    return !free;
}

QByteArray NamedFlagBlock::read() const
{
    // Flags are probed one after another, so the result is no snapshot of one instant. With three
    // flags and the second held it is "010".
    QByteArray out(m_size, '0');
    for (int i = 1; i <= m_size; ++i) {
        if (isSet(i))
            out[i - 1] = '1';
    }
    return out;
}

bool NamedFlagBlock::set(int index)
{
    if (index < 1 || index > m_size || !m_error.ok())
        return false;
    // flock treats a second descriptor as a rival even in the same process, so without this check
    // set() would fail on a flag already held here.
    if (holds(index))
        return true;
    const int fd = openLock(lockPath(index));
    if (fd < 0)
        return false;
    // Another process's probe holds the lock for an instant; try a few times before calling the
    // flag taken.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (tryLock(fd)) {
            m_fds[index - 1] = fd;
            return true;
        }
        if (errno != EWOULDBLOCK)
            break;
        QThread::msleep(1);
    }
    ::close(fd);
    return false;
}

void NamedFlagBlock::clear(int index)
{
    if (!holds(index))
        return;
    ::close(m_fds[index - 1]); // closing the descriptor lets go of the lock
    m_fds[index - 1] = -1;
}

// Flags beyond the given bytes stay as they are: "10" on four flags sets 1, clears 2 and leaves 3
// and 4.
void NamedFlagBlock::write(const QByteArray &bytes)
{
    for (int i = 1; i <= m_size && i <= bytes.size(); ++i) {
        if (bytes.at(i - 1) == '1')
            set(i);
        else
            clear(i);
    }
}

} // namespace rt
