/*
 * Seals short secrets into printable text and opens them again with one process-wide key that
 * lives in a file. useSealingKey makes or reads that file and copies its bytes into g_key; until
 * then sealText returns an empty string and unseal answers NoKey for a non-empty form. Export and
 * import carry the key between workstations as three lines of text, written under a temporary name
 * and moved into place. A successful import ends in useSealingKey, so the loaded key comes from
 * the file on disk. g_mutex guards the loaded key, while the file work runs outside it.
 */
#include "platform/rt/sealed.h"

#include "platform/rt/tempfiles.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <QDateTime>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

// Stored values begin with this text. Sealed::setSealedForm tests for the same literal and
// sealedWidth counts its 5 characters, so all three change together or stored forms no longer
// match.
constexpr char kPrefix[] = "$sb1$";

// Guards g_key and g_loaded together: the key bytes mean something only while g_loaded is true.
std::mutex g_mutex;
unsigned char g_key[crypto_secretbox_KEYBYTES];
bool g_loaded = false;
// An earlier version marked a first start's key with an empty file beside it; it means nothing now
// and goes when the key is next loaded.
QString oldMark(const QString &keyPath)
{
    return keyPath + QStringLiteral(".new");
}

constexpr mode_t kKeyMode = 0600;

// Returns false so that a caller can report and leave in one statement; a null `error` drops the
// text.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// True only when the file holds exactly `n` bytes. On false, `out` may be partly filled, and
// readKeyFile wipes it.
bool readAll(int fd, unsigned char *out, size_t n)
{
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, out + got, n - got);
        if (r <= 0)
            return false;
        got += size_t(r);
    }
    // One more read must hit the end of the file, so a 33-byte file is refused as a 32-byte key.
    unsigned char extra;
    return ::read(fd, &extra, 1) == 0;
}

// A file of this user that nobody else may read, opened without following a link; -1 with the
// reason otherwise.
int openOwnerOnly(const QString &path, const QString &refusal, QString *error)
{
    // With O_NOFOLLOW the open itself fails when the last part of the path is a symlink.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        fail(error, path + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno)));
        return -1;
    }
    struct stat st {
    };
    // The checks look at the open descriptor, not the path, so the file that was checked is the
    // one that gets read. The mask 077 covers all rights of group and others: 0640 leaves 040 and
    // is refused, 0600 and 0400 leave 0 and pass.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
        ::close(fd);
        fail(error, refusal);
        return -1;
    }
    return fd;
}

// Nothing is written to `key` until openOwnerOnly has accepted the file; a file of the wrong
// length leaves `key` zeroed.
bool readKeyFile(const QString &path, unsigned char *key, QString *error)
{
    const int fd
        = openOwnerOnly(path, path + QStringLiteral(": the installation key must be a file of its owner only"), error);
    if (fd < 0)
        return false;
    const bool ok = readAll(fd, key, crypto_secretbox_KEYBYTES);
    ::close(fd);
    if (!ok) {
        sodium_memzero(key, crypto_secretbox_KEYBYTES);
        return fail(error, path + QStringLiteral(": not an installation key"));
    }
    return true;
}

// Holds a key and wipes it when it goes.
struct KeyBytes {
    unsigned char bytes[crypto_secretbox_KEYBYTES];
    KeyBytes() { sodium_memzero(bytes, sizeof bytes); }
    ~KeyBytes() { sodium_memzero(bytes, sizeof bytes); }
    // Not copyable, so no second copy of the bytes arises through this type.
    KeyBytes(const KeyBytes &) = delete;
    KeyBytes &operator=(const KeyBytes &) = delete;
};

const char kExportHeader[] = "Kestrova installation key";

// The 8 hash bytes become 16 hex digits, shown as four groups of four with dashes, 19 characters
// in all. Import compares this text with the export's third line, so changing the hashed text or
// the grouping makes existing export files fail as damaged.
QString fingerprintOf(const unsigned char *key)
{
    // A keyed hash of a fixed text: it tells keys apart and gives nothing of the key away.
    static const char kText[] = "kestrova installation key fingerprint";
    unsigned char out[8];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char *>(kText), sizeof kText - 1, key,
        crypto_secretbox_KEYBYTES);
    const QString hex = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), sizeof out).toHex());
    return hex.left(4) + u'-' + hex.mid(4, 4) + u'-' + hex.mid(8, 4) + u'-' + hex.mid(12, 4);
}

QString folderOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

// A new or renamed file survives a crash for sure only when its folder entry is on disk too. This
// is best effort: a folder that cannot be opened or synced is not reported.
void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Writes `bytes` to a new file of its owner only beside `beside`, synced; its path, or "" with the
// reason. A folder that cannot keep a file owner-only (a stick formatted for another system) is
// said, not passed over.
QString writeOwnerOnlyBeside(const QString &beside, const QByteArray &bytes, QString *error)
{
    const QString folder = folderOf(beside);
    // mkostemp replaces the X characters in this buffer, so afterwards `name` holds the real path.
    // The file sits in the target's own folder because a rename cannot cross file systems.
    QByteArray name = QFile::encodeName(folder + QStringLiteral("/.kestrova-key-XXXXXX"));
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        fail(error, folder + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno)));
        return QString();
    }
    struct stat st {
    };
    // The mode is read back after fchmod, since a file system may accept the call and not keep the
    // rights. This comes before the write, so no key bytes reach a file that others could read.
    bool ok = ::fchmod(fd, 0600) == 0 && ::fstat(fd, &st) == 0 && (st.st_mode & 077) == 0;
    if (!ok) {
        fail(error, folder + QStringLiteral(": this folder cannot keep a file of its owner only"));
    } else {
        // A short write counts as a failure too, and the incomplete file is removed below.
        ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size()) && ::fsync(fd) == 0;
        if (!ok)
            fail(error, beside + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno)));
    }
    ::close(fd);
    if (!ok) {
        ::unlink(name.constData());
        return QString();
    }
    return QFile::decodeName(name);
}

// Puts the written file `from` at `to` in one step; without `overwrite` an existing `to` stays and
// the move fails with EEXIST.
bool moveIntoPlace(const QString &from, const QString &to, bool overwrite)
{
    // On failure errno tells the caller why, and `from` is still there for the caller to remove.
    const QByteArray f = QFile::encodeName(from);
    const QByteArray t = QFile::encodeName(to);
    if (overwrite)
        return ::rename(f.constData(), t.constData()) == 0;
    if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // Only these two errors mean that the exclusive rename is not supported here; any other,
    // EEXIST among them, is the final answer.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the exclusive rename: a hard link fails just as well on an existing name.
    if (::link(f.constData(), t.constData()) != 0)
        return false;
    ::unlink(f.constData());
    return true;
}

} // namespace

namespace
{
// Atomic because useSealingKey reads it without taking g_mutex.
std::atomic<bool> g_makeNone { false };
} // namespace

void makeNoSealingKey(bool none)
{
    g_makeNone = none;
}

// Creates the file if it is missing, then reads it back through readKeyFile, so a key made just
// now and one found there pass the same checks. On failure, a key loaded earlier stays loaded.
bool useSealingKey(const QString &path, QString *error)
{
    // sodium_init may be called repeatedly: it returns 1 when the library is already running, so
    // only a negative value is an error.
    if (sodium_init() < 0)
        return fail(error, QStringLiteral("libsodium cannot start"));
    // This is a success without a key: the caller learns from hasSealingKey whether one is loaded.
    if (g_makeNone && !QFileInfo::exists(path))
        return true;
    const QString folder = QFileInfo(path).absolutePath();
    if (const FileError e = makePrivatePath(folder); !e.ok())
        return fail(error, e.text());
    const QByteArray p = QFile::encodeName(path);
    unsigned char key[crypto_secretbox_KEYBYTES];
    // Made once, exclusively: two first starts at once agree on the one that was written first.
    // A crash before its bytes are synced leaves a file that is no key, which the read below refuses.
    int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kKeyMode);
    if (fd >= 0) {
        crypto_secretbox_keygen(key);
        // fchmod sets the exact mode, because the umask may have taken bits away at the open.
        const bool ok = ::fchmod(fd, kKeyMode) == 0 && ::write(fd, key, sizeof key) == ssize_t(sizeof key)
            && ::fsync(fd) == 0;
        ::close(fd);
        // A partial file must go: the next start would find it by EEXIST, make no new key and
        // refuse this one for its length.
        if (!ok) {
            ::unlink(p.constData());
            sodium_memzero(key, sizeof key);
            return fail(error, path + QStringLiteral(": the installation key cannot be written"));
        }
        syncFolder(folder);
    } else if (errno != EEXIST) {
        return fail(error, path + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno)));
    }
    // The result is ignored, as the mark is usually not there.
    QFile::remove(oldMark(path));
    if (!readKeyFile(path, key, error))
        return false;
    // The lock is taken only for the copy, so sealing in other threads does not wait for the disk.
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

// Lays out nonce, tag and ciphertext in one buffer and encodes it as base64. For "abc" that is 24
// + 16 + 3 = 43 bytes, 60 base64 characters, and 65 with the prefix.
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
    // Each call draws a fresh nonce, which secretbox needs under a single key. Sealing the same
    // text twice therefore gives different forms, and comparing forms does not compare the clear
    // texts.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
        reinterpret_cast<const unsigned char *>(plain.constData()), static_cast<unsigned long long>(plain.size()),
        nonce, g_key);
    sodium_memzero(plain.data(), size_t(plain.size()));
    return QLatin1String(kPrefix) + QString::fromLatin1(out.toBase64());
}

bool openSealed(const QString &sealed, QString &clear)
{
    return unseal(sealed, clear) == Unsealed::Open;
}

// The order of the tests decides the answer: an empty form is Open with a blank text even without
// a key, and a missing key is reported before the form is looked at.
Unsealed unseal(const QString &sealed, QString &clear)
{
    clear.clear();
    if (sealed.isEmpty())
        return Unsealed::Open;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_loaded)
        return Unsealed::NoKey;
    if (!sealed.startsWith(QLatin1String(kPrefix)))
        return Unsealed::OtherKey;
    const QByteArray box = QByteArray::fromBase64(sealed.mid(int(sizeof kPrefix) - 1).toLatin1());
    const int head = int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);
    // Anything shorter than nonce and tag, 40 bytes, cannot be a box, and would give a negative
    // size below. Exactly 40 bytes stand for an empty text.
    if (box.size() < head)
        return Unsealed::OtherKey;
    QByteArray plain(box.size() - head, '\0');
    const auto *nonce = reinterpret_cast<const unsigned char *>(box.constData());
    // The tag is checked before anything is decrypted, so `clear` stays empty on failure. The
    // length passed covers tag and ciphertext without the nonce: 43 - 24 = 19 for "abc".
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
            static_cast<unsigned long long>(box.size() - int(crypto_secretbox_NONCEBYTES)), nonce, g_key)
        != 0)
        return Unsealed::OtherKey;
    clear = QString::fromUtf8(plain);
    sodium_memzero(plain.data(), size_t(plain.size()));
    return Unsealed::Open;
}

QString unsealedReason(Unsealed why)
{
    switch (why) {
    case Unsealed::Open:
        break;
    case Unsealed::NoKey:
        return QStringLiteral("this workstation has no installation key: import the office's key");
    case Unsealed::OtherKey:
        return QStringLiteral(
            "the installation key of this workstation is not the one that sealed it: import the office's key");
    }
    return QString();
}

// Reads the file, not the loaded key, so it works before useSealingKey and leaves g_key alone.
QString sealingKeyFingerprint(const QString &keyPath)
{
    if (sodium_init() < 0)
        return QString();
    KeyBytes key;
    if (!readKeyFile(keyPath, key.bytes, nullptr))
        return QString();
    return fingerprintOf(key.bytes);
}

bool exportSealingKey(const QString &keyPath, const QString &target, bool overwrite, QString *error)
{
    if (sodium_init() < 0)
        return fail(error, QStringLiteral("libsodium cannot start"));
    KeyBytes key;
    if (!readKeyFile(keyPath, key.bytes, error))
        return false;
    // The export over the key itself would leave the installation without its key.
    const QString keyFile = QFileInfo(keyPath).canonicalFilePath();
    // Canonical paths resolve symlinks, so a link that leads to the key file is recognised as
    // well. The path is empty for a file that does not exist, hence the first test.
    if (!keyFile.isEmpty() && QFileInfo(target).canonicalFilePath() == keyFile)
        return fail(error, target + QStringLiteral(": this is the installation key itself"));
    // An early answer before any key bytes are written; moveIntoPlace still refuses a target that
    // appears in the meantime.
    if (!overwrite && QFileInfo(target).exists())
        return fail(error, target + QStringLiteral(": the file exists already and is not overwritten"));
    // Three lines: header, the 32 key bytes as 44 base64 characters, and the fingerprint.
    // importSealingKey expects exactly this shape.
    QByteArray text = QByteArray(kExportHeader) + '\n'
        + QByteArray(reinterpret_cast<const char *>(key.bytes), sizeof key.bytes).toBase64() + '\n'
        + fingerprintOf(key.bytes).toLatin1() + '\n';
    const QString written = writeOwnerOnlyBeside(target, text, error);
    sodium_memzero(text.data(), size_t(text.size()));
    if (written.isEmpty())
        return false;
    if (!moveIntoPlace(written, target, overwrite)) {
        // The reason is taken before unlink, which may change errno. The temporary file holds the
        // key and must not stay behind.
        const QString why = errno == EEXIST ? QStringLiteral("the file exists already and is not overwritten")
                                            : QString::fromLocal8Bit(strerror(errno));
        ::unlink(QFile::encodeName(written).constData());
        return fail(error, target + QStringLiteral(": ") + why);
    }
    syncFolder(folderOf(target));
    return true;
}

// Checks the source completely before touching `keyPath`. Then the new key is written beside it,
// the old one gets a second name, and a rename swaps them, so `keyPath` is not missing at any step
// of a replacement.
bool importSealingKey(const QString &source, const QString &keyPath, QString *backup, QString *error, bool *same)
{
    if (backup)
        backup->clear();
    if (same)
        *same = false;
    if (sodium_init() < 0)
        return fail(error, QStringLiteral("libsodium cannot start"));
    const int fd = openOwnerOnly(source,
        source + QStringLiteral(": other users may read this file (or it is not yours): the key is not imported"),
        error);
    if (fd < 0)
        return false;
    QByteArray text(1024, '\0');
    const ssize_t n = ::read(fd, text.data(), size_t(text.size()));
    ::close(fd);
    // Trimming drops the final newline, which would otherwise give a fourth, empty part. A failed
    // or empty read yields one empty part and is refused below.
    const QList<QByteArray> lines = text.left(n > 0 ? int(n) : 0).trimmed().split('\n');
    sodium_memzero(text.data(), size_t(text.size()));
    KeyBytes key;
    if (lines.size() != 3 || lines[0].trimmed() != kExportHeader)
        return fail(error, source + QStringLiteral(": not an exported installation key"));
    QByteArray raw = QByteArray::fromBase64(lines[1].trimmed());
    const bool sized = raw.size() == int(sizeof key.bytes);
    if (sized)
        std::memcpy(key.bytes, raw.constData(), sizeof key.bytes);
    sodium_memzero(raw.data(), size_t(raw.size()));
    // The length is tested first, so the fingerprint is computed only over a key that was really
    // filled in. A mistyped character in the key line shows up as a mismatch.
    if (!sized || fingerprintOf(key.bytes).toLatin1() != lines[2].trimmed())
        return fail(error, source + QStringLiteral(": the installation key in this file is damaged"));

    if (const FileError e = makePrivatePath(folderOf(keyPath)); !e.ok())
        return fail(error, e.text());
    KeyBytes current;
    // exists() follows links and is false for a dangling one, so isSymLink() is asked as well.
    const bool hadKey = QFileInfo::exists(keyPath) || QFileInfo(keyPath).isSymLink();
    // An existing key file that cannot be read as a key does not stop the import: it goes on below
    // and is kept like any other.
    if (hadKey && readKeyFile(keyPath, current.bytes, nullptr)
        && sodium_memcmp(current.bytes, key.bytes, sizeof key.bytes) == 0) {
        if (same)
            *same = true;
        return useSealingKey(keyPath, error);
    }

    const QString written
        = writeOwnerOnlyBeside(keyPath, QByteArray(reinterpret_cast<const char *>(key.bytes), sizeof key.bytes), error);
    if (written.isEmpty())
        return false;
    // The key it replaces always stays beside it: secrets sealed under it still open with it, and
    // nothing can tell for sure that a key was never used (a copy restored by hand looks like any other).
    if (hadKey) {
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QString kept;
        // Tries the bare stamp, then -2 up to -99 for imports within the same second. link() does
        // not replace an existing name, so an earlier backup is not lost; errors other than EEXIST
        // end the search.
        for (int i = 1; i < 100; ++i) {
            const QString name = keyPath + u'.' + stamp + (i > 1 ? u'-' + QString::number(i) : QString());
            if (::link(QFile::encodeName(keyPath).constData(), QFile::encodeName(name).constData()) == 0) {
                kept = name;
                break;
            }
            if (errno != EEXIST)
                break;
        }
        if (kept.isEmpty()) {
            const QString why = QString::fromLocal8Bit(strerror(errno));
            ::unlink(QFile::encodeName(written).constData());
            return fail(error, keyPath + QStringLiteral(": the current key cannot be kept: ") + why);
        }
        // Set before the move, so it names the kept key even if the move fails.
        if (backup)
            *backup = kept;
    }
    if (!moveIntoPlace(written, keyPath, true)) {
        const QString why = QString::fromLocal8Bit(strerror(errno));
        ::unlink(QFile::encodeName(written).constData());
        return fail(error, keyPath + QStringLiteral(": ") + why);
    }
    syncFolder(folderOf(keyPath));
    // The file exists now, so this loads it even after makeNoSealingKey(true).
    return useSealingKey(keyPath, error);
}

} // namespace rt
