#include "platform/rt/sealed.h"

#include "platform/rt/tempfiles.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rt
{

namespace
{

constexpr char kPrefix[] = "$sb1$";

std::mutex g_mutex;
unsigned char g_key[crypto_secretbox_KEYBYTES];
bool g_loaded = false;

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

bool readAll(int fd, unsigned char *out, size_t n)
{
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, out + got, n - got);
        if (r <= 0)
            return false;
        got += size_t(r);
    }
    unsigned char extra;
    return ::read(fd, &extra, 1) == 0;
}

} // namespace

bool useSealingKey(const QString &path, QString *error)
{
    if (sodium_init() < 0)
        return fail(error, QStringLiteral("libsodium cannot start"));
    const QString folder = QFileInfo(path).absolutePath();
    if (const FileError e = makePrivatePath(folder); !e.ok())
        return fail(error, e.text());
    const QByteArray p = QFile::encodeName(path);
    unsigned char key[crypto_secretbox_KEYBYTES];
    // Made once, exclusively: two first starts at once agree on the one that was written first.
    int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        crypto_secretbox_keygen(key);
        const bool ok = ::write(fd, key, sizeof key) == ssize_t(sizeof key) && ::fsync(fd) == 0;
        ::close(fd);
        if (!ok) {
            ::unlink(p.constData());
            sodium_memzero(key, sizeof key);
            return fail(error, path + QStringLiteral(": the installation key cannot be written"));
        }
    } else if (errno != EEXIST) {
        return fail(error, path + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno)));
    }
    fd = ::open(p.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return fail(error, path + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno)));
    struct stat st {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
        ::close(fd);
        return fail(error, path + QStringLiteral(": the installation key must be a file of its owner only"));
    }
    const bool ok = readAll(fd, key, sizeof key);
    ::close(fd);
    if (!ok)
        return fail(error, path + QStringLiteral(": not an installation key"));
    std::lock_guard<std::mutex> lock(g_mutex);
    std::memcpy(g_key, key, sizeof key);
    sodium_memzero(key, sizeof key);
    g_loaded = true;
    return true;
}

void dropSealingKey()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    sodium_memzero(g_key, sizeof g_key);
    g_loaded = false;
}

bool hasSealingKey()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_loaded;
}

QString sealText(const QString &clear)
{
    if (clear.isEmpty())
        return QString();
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_loaded)
        return QString();
    QByteArray plain = clear.toUtf8();
    QByteArray out(int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + plain.size(), '\0');
    auto *nonce = reinterpret_cast<unsigned char *>(out.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
        reinterpret_cast<const unsigned char *>(plain.constData()), static_cast<unsigned long long>(plain.size()),
        nonce, g_key);
    sodium_memzero(plain.data(), size_t(plain.size()));
    return QLatin1String(kPrefix) + QString::fromLatin1(out.toBase64());
}

bool openSealed(const QString &sealed, QString &clear)
{
    clear.clear();
    if (sealed.isEmpty())
        return true;
    if (!sealed.startsWith(QLatin1String(kPrefix)))
        return false;
    const QByteArray box = QByteArray::fromBase64(sealed.mid(int(sizeof kPrefix) - 1).toLatin1());
    const int head = int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);
    if (box.size() < head)
        return false;
    QByteArray plain(box.size() - head, '\0');
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_loaded)
        return false;
    const auto *nonce = reinterpret_cast<const unsigned char *>(box.constData());
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
            static_cast<unsigned long long>(box.size() - int(crypto_secretbox_NONCEBYTES)), nonce, g_key)
        != 0)
        return false;
    clear = QString::fromUtf8(plain);
    sodium_memzero(plain.data(), size_t(plain.size()));
    return true;
}

} // namespace rt
