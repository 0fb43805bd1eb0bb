/*
 * Hashes and checks login passwords with libsodium and reads the settings of the pre-installed
 * login. Hashing and checking send the password through the same trimming and UTF-8 step, so
 * stored hashes keep matching only while that step stays as it is.
 */
#include "data/passwords.h"

#include "data/kmdata.h"
#include "platform/rt/inifile.h"
#include "platform/rt/text.h"

#include <QByteArray>

#include <sodium.h>

namespace kmdata
{

namespace
{

bool sodiumReady()
{
    // sodium_init gives 1 when the library is already set up, so only a negative result is a
    // failure; the static keeps the first answer.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

QByteArray typed(const QString &password)
{
    return rt::clip(password).toUtf8();
}

} // namespace

QString hashPassword(const QString &password)
{
    if (!sodiumReady())
        return QString();
    const QByteArray pw = typed(password);
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, pw.constData(), static_cast<unsigned long long>(pw.size()),
            crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        return QString();
    return QString::fromLatin1(out);
}

bool isPasswordHash(const QString &stored)
{
    const QString s = rt::clip(stored);
    // The constant counts the closing zero byte, so a hash text has to be shorter than it.
    return s.startsWith(QLatin1String("$argon2")) && s.size() < int(crypto_pwhash_STRBYTES);
}

bool verifyPassword(const QString &hash, const QString &password)
{
    if (!sodiumReady() || !isPasswordHash(hash))
        return false;
    const QByteArray h = rt::clip(hash).toLatin1();
    const QByteArray pw = typed(password);
    return crypto_pwhash_str_verify(h.constData(), pw.constData(), static_cast<unsigned long long>(pw.size())) == 0;
}

QString preinstalledUserId()
{
    return kmdataSettings()->Fetch(QStringLiteral("Login"), QStringLiteral("PreinstalledUser"), QStringLiteral("WREN"));
}

QString defaultPassword()
{
    return kmdataSettings()->Fetch(QStringLiteral("Login"), QStringLiteral("DefaultPassword"), QStringLiteral("WREN"));
}

bool isDefaultPassword(const QString &hash)
{
    return verifyPassword(hash, defaultPassword());
}

} // namespace kmdata
