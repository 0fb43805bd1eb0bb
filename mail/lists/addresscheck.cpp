#include "mail/lists/addresscheck.h"

#include "platform/net/mxresolver.h"

#include <algorithm>

namespace mailcheck
{

namespace
{

QString clipRight(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == u' ')
        --end;
    return text.left(end);
}

// Letters are A to Z in either case: an upper-casing by Unicode rules first would let "ß", "ı" or
// "ſ" through as "SS", "I" or "S".
bool onlyNameCharacters(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'.'
            || u == u'_' || u == u'-';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

QString emailSyntaxError(const QString &address)
{
    qsizetype start = 0;
    while (start < address.size() && address.at(start) == u' ')
        ++start;
    const QString text = clipRight(address.mid(start));
    if (text.isEmpty())
        return QStringLiteral("Blank email address");
    const qsizetype at = text.indexOf(u'@');
    if (at < 0)
        return QStringLiteral("No @ separator");
    if (at == 0)
        return QStringLiteral("No user name");
    const QString user = clipRight(text.left(at).left(100));
    const QString domain = clipRight(text.mid(at + 1).left(200));
    if (domain.isEmpty())
        return QStringLiteral("No domain name");
    if (!onlyNameCharacters(user))
        return QStringLiteral("Invalid character in user name");
    if (user.startsWith(u'.'))
        return QStringLiteral("User name starts with period");
    if (user.endsWith(u'.'))
        return QStringLiteral("User name ends with period");
    if (user.contains(QStringLiteral("..")))
        return QStringLiteral("2 sequential periods in user name");
    if (domain.startsWith(u'.'))
        return QStringLiteral("domain name starts with period");
    if (domain.endsWith(u'.'))
        return QStringLiteral("Domain name ends with period");
    if (domain.contains(QStringLiteral("..")))
        return QStringLiteral("2 sequential periods in domain name");
    if (!onlyNameCharacters(domain))
        return QStringLiteral("Invalid character in domain name");
    const qsizetype dot = domain.lastIndexOf(u'.');
    if (dot < 0)
        return QStringLiteral("No domain period(.) separator");
    if (domain.size() - dot - 1 < 2)
        return QStringLiteral("General domain needs be at least 2 characters long");
    return QString();
}

QString domainOf(const QString &address)
{
    const QString text = address.trimmed();
    const qsizetype at = text.indexOf(u'@');
    return at < 0 ? text : text.mid(at + 1).trimmed();
}

QString getMailServer(const QString &server, quint16 port, const QString &address, int timeoutMs)
{
    const QString domain = domainOf(address);
    if (domain.isEmpty())
        return QStringLiteral("DNS Server Reports Query Name Error: no domain name");
    const net::MxResolver resolver(server.trimmed(), port, timeoutMs <= 0 ? 10000 : timeoutMs);
    const net::MxLookup mx = resolver.lookup(domain);
    if (mx.ok && !mx.hosts.isEmpty())
        return QStringLiteral("MailServer:") + mx.hosts.first();
    if (mx.noRecords)
        return QStringLiteral("No mail server for ") + domain;
    if (mx.nameError)
        return QStringLiteral("DNS Server Reports Query Name Error: ") + domain;
    return QStringLiteral("DNS Server Reports Query Server Error: ") + mx.error;
}

QString lookupError(const QString &answer)
{
    if (answer.startsWith(QStringLiteral("MailServer:")))
        return QString();
    if (answer.contains(QStringLiteral("Reports Query Name Error"))
        || answer.contains(QStringLiteral("Reports Query Server Error")))
        return QStringLiteral("Invalid domain name");
    return answer.left(100);
}

bool DomainCache::confirmed(const QString &address) const
{
    const QString text = address.trimmed();
    if (!text.contains(u'@'))
        return false;
    return m_domains.contains(domainOf(text));
}

void DomainCache::confirm(const QString &address)
{
    const QString text = address.trimmed();
    if (!text.contains(u'@'))
        return;
    const QString domain = domainOf(text).left(256);
    if (!m_domains.contains(domain))
        m_domains.append(domain);
}

void sortByName(QList<AddressEntry> &entries)
{
    std::stable_sort(entries.begin(), entries.end(),
        [](const AddressEntry &a, const AddressEntry &b) { return a.name.compare(b.name, Qt::CaseInsensitive) < 0; });
}

QList<AddressEntry> dnsCheck(const QList<AddressEntry> &entries, const MailServerLookup &lookup,
    const std::function<bool(int number, const QString &address)> &progress)
{
    QList<AddressEntry> errors;
    DomainCache cache;
    int number = 0;
    for (const AddressEntry &entry : entries) {
        ++number;
        if (progress && !progress(number, entry.address))
            break;
        if (cache.confirmed(entry.address))
            continue;
        const QString answer = lookup(entry.address);
        const QString error = lookupError(answer);
        if (error.isEmpty()) {
            cache.confirm(entry.address);
            continue;
        }
        AddressEntry bad = entry;
        bad.error = error.left(150);
        errors.append(bad);
    }
    sortByName(errors);
    return errors;
}

void recheck(QList<AddressEntry> &errors, const MailServerLookup &lookup,
    const std::function<bool(int number, const QString &address)> &progress)
{
    int number = 0;
    for (AddressEntry &entry : errors) {
        ++number;
        if (progress && !progress(number, entry.address))
            break;
        const QString answer = lookup(entry.address);
        const QString error = lookupError(answer);
        entry.error = (error.isEmpty() ? QStringLiteral("Recheck status: Domain name valid")
                                       : QStringLiteral("Recheck status: ") + error)
                          .left(150);
    }
}

QString verifyLine(const QString &contactOid, const QString &name, const QString &address)
{
    return contactOid.left(32).leftJustified(32, u' ') + u'|' + name.left(40).leftJustified(40, u' ') + u'|'
        + address.left(80).leftJustified(80, u' ');
}

QStringList verifyArguments(const QString &workFile, const QString &dnsServer, int timeoutSeconds, int count)
{
    return { QStringLiteral("1"), workFile, dnsServer.trimmed(), QString::number(qint64(timeoutSeconds) * 1000),
        QString::number(count) };
}

} // namespace mailcheck
