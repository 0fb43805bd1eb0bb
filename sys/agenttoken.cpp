/*
 * Issues and redeems login tokens through a tab-separated store in the installation directory, one
 * line for each token with its hash, user, company and expiry. Issuing and redeeming both hold
 * StoreLock from reading the store to writing it back; without that, one program could overwrite
 * another's change. Both drop expired entries on the way. The token itself appears only in the
 * line handed to the caller, so redeeming hashes what is presented and looks for that hash.
 */
#include "sys/agenttoken.h"

#include "data/system.h"
#include "platform/rt/text.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStringList>

namespace
{

const QString kPrefix = QStringLiteral("kmagent-token:");

QString storePath()
{
    return QDir(GV_CSYSTEM.KM.INSTALL_DIR.str()).filePath(QStringLiteral("agent_tokens"));
}

std::int64_t secondsNow(std::int64_t now)
{
    return now ? now : QDateTime::currentSecsSinceEpoch();
}

QByteArray hashOf(const QString &token)
{
    return QCryptographicHash::hash(token.toLatin1(), QCryptographicHash::Sha256).toHex();
}

// The loop runs over every byte instead of stopping at the first difference, so the time taken
// does not tell how much of a hash matched.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

struct Entry {
    QByteArray hash;
    QString userId;
    QString company;
    std::int64_t expires = 0;
};

QList<Entry> readEntries()
{
    QList<Entry> entries;
    QFile file(storePath());
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    while (!file.atEnd()) {
        const QList<QByteArray> parts = file.readLine().trimmed().split('\t');
        if (parts.size() != 4)
            continue;
        entries.append(Entry { parts[0], QString::fromUtf8(parts[1]), QString::fromUtf8(parts[2]), parts[3].toLongLong() });
    }
    return entries;
}

bool writeEntries(const QList<Entry> &entries)
{
    // QSaveFile writes to a temporary file and replaces the store only on commit, so a failed
    // write leaves the old entries in place.
    QSaveFile file(storePath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    for (const Entry &e : entries)
        file.write(e.hash + '\t' + e.userId.toUtf8() + '\t' + e.company.toUtf8() + '\t' + QByteArray::number(qint64(e.expires)) + '\n');
    return file.commit();
}

// Several programs of the installation share the store: one at a time.
class StoreLock
{
public:
    StoreLock()
        : m_lock(storePath() + QStringLiteral(".lock"))
    {
        // Waits up to five seconds. Callers must check ok(), and the destructor of m_lock releases
        // the lock when their scope ends.
        m_locked = m_lock.tryLock(5000);
    }
    bool ok() const { return m_locked; }

private:
    QLockFile m_lock;
    bool m_locked = false;
};

} // namespace

bool isAgentTokenLine(const QString &line)
{
    return line.startsWith(kPrefix);
}

QString issueAgentToken(const QString &userId, const QString &company, std::int64_t now)
{
    if (GV_CSYSTEM.KM.INSTALL_DIR.isBlank())
        return QString();
    // Eight 32-bit words give 256 random bits, which become 64 hex digits in the token.
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    const QString token = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
    const std::int64_t t = secondsNow(now);
    StoreLock lock;
    if (!lock.ok())
        return QString();
    QList<Entry> entries;
    for (const Entry &e : readEntries())
        if (e.expires >= t)
            entries.append(e);
    entries.append(Entry { hashOf(token), rt::clip(userId), rt::clip(company), t + kAgentTokenSeconds });
    if (!writeEntries(entries))
        return QString();
    return kPrefix + token;
}

bool redeemAgentToken(const QString &line, const QString &userId, const QString &company, std::int64_t now)
{
    if (!isAgentTokenLine(line) || GV_CSYSTEM.KM.INSTALL_DIR.isBlank())
        return false;
    const QByteArray hash = hashOf(line.mid(kPrefix.size()));
    const std::int64_t t = secondsNow(now);
    StoreLock lock;
    if (!lock.ok())
        return false;
    const QList<Entry> entries = readEntries();
    QList<Entry> kept;
    bool found = false;
    for (const Entry &e : entries) {
        // The expiry second itself still counts: a token issued at 1000 expires at 1060, is still
        // usable at 1060 and is dropped at 1061.
        if (e.expires < t)
            continue;
        if (sameBytes(e.hash, hash)) {
            // Presented once, it is gone, whoever presented it.
            found = found
                || (e.userId.compare(rt::clip(userId), Qt::CaseInsensitive) == 0 && e.company == rt::clip(company));
            continue;
        }
        kept.append(e);
    }
    // Equal sizes mean that no entry expired or matched, so the store needs no rewrite.
    if (kept.size() != entries.size())
        writeEntries(kept);
    return found;
}
