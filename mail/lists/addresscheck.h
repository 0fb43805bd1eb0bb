#pragma once

// Checking contacts' e-mail addresses: the syntax rule, the mail-server look-up of an address's
// domain, and the work file and arguments of the outside address checker.

#include <QString>
#include <QStringList>

#include <functional>

namespace mailcheck
{

// Blank when `address` is well formed, else the first rule it breaks, in the rule's own words.
QString emailSyntaxError(const QString &address);

// The part after the first "@", clipped; the whole clipped text when there is none.
QString domainOf(const QString &address);

// Asks `server` (port 0: 53) for the mail exchangers of the address's domain within `timeoutMs`
// (0: 10000). Answers "MailServer:" and the first exchanger when there is one; a domain that does
// not exist answers a text holding "Reports Query Name Error", a refusing, failing or silent server
// one holding "Reports Query Server Error".
QString getMailServer(const QString &server, quint16 port, const QString &address, int timeoutMs);

// The error a look-up's answer puts on the list: blank for a mail server, "Invalid domain name" for
// an unknown domain or a failing server, else the answer itself.
QString lookupError(const QString &answer);

// The DNS check's state: the addresses to check, one look-up per domain not yet confirmed. The
// look-up runs away from the window (see DnsCheckWindow); this holds only the bookkeeping.
struct AddressEntry {
    QString id; // 10
    QString name; // 40
    QString address; // 100
    QString error; // 150
};

class DomainCache
{
public:
    // Whether the address's domain was confirmed in this run.
    bool confirmed(const QString &address) const;
    void confirm(const QString &address);
    int size() const { return m_domains.size(); }

private:
    QStringList m_domains;
};

// Asks for one address's mail server; the answer as getMailServer gives it.
using MailServerLookup = std::function<QString(const QString &address)>;

// The DNS check of `entries` (on a worker: it blocks on each look-up): an address whose domain was
// confirmed earlier in the run is not looked up again. Returns the error list sorted by name;
// `progress` is told the entry number before each address and stops the run when cancelled.
QList<AddressEntry> dnsCheck(const QList<AddressEntry> &entries, const MailServerLookup &lookup,
    const std::function<bool(int number, const QString &address)> &progress);
// A fresh look-up of each entry of the error list, without the cache: the error becomes
// "Recheck status: " and the outcome.
void recheck(QList<AddressEntry> &errors, const MailServerLookup &lookup,
    const std::function<bool(int number, const QString &address)> &progress);

// Sorts the error list by name (stable: one contact's addresses keep their order).
void sortByName(QList<AddressEntry> &entries);

// One line of the checker's work file: OID (32) "|" name (40) "|" address (80): 154 characters.
QString verifyLine(const QString &contactOid, const QString &name, const QString &address);
// The checker's arguments: "1", the work file, the DNS server, the time-out in milliseconds and
// the number of addresses.
QStringList verifyArguments(const QString &workFile, const QString &dnsServer, int timeoutSeconds, int count);

} // namespace mailcheck
