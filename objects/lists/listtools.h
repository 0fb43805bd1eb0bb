#pragma once

// The mailing-list tools' work: splitting a list into numbered lists, merging lists, filtering a
// list by words and by an exclude list. Each run reads the input list in batches by key (never
// the rows it adds), writes in units of a batch, reports a failing record and goes on. The runs
// take a context of their own and run on a worker; they tell the entry number and stop when the
// user cancels.

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace abc
{
class Context;
}

namespace ui
{
class Progress;
}

namespace listtools
{

// The name of the splitter's list `number`: the base cut to 26 characters and four digits; from
// 10000 on, five digits after 25 characters, so the name keeps within 30.
QString splitListName(const QString &base, int number);

// The word filter's rules.
enum Logic { Contains = 1, DoesNotContain = 2, IsExactly = 3 };
struct Rule {
    int logic = Contains;
    QString words; // 255
};
// Whether one rule holds for `text` (the upper-case address or name); a rule without words never
// takes part (false).
bool ruleHolds(const Rule &rule, const QString &text);

// An exclude list in memory: an entry with "@" stands for that address, one without for that
// domain and its subdomains; letters in any case. Blank entries stand for nothing.
class ExcludeSet
{
public:
    void add(const QString &entry);
    bool excludes(const QString &address) const;
    int size() const { return int(m_addresses.size() + m_domains.size()); }

private:
    QSet<QString> m_addresses;
    QSet<QString> m_domains;
};

// The OID of the list of source module "MCR" called `name` (clipped); empty when there is none.
QString findList(abc::Context &db, const QString &name);
// Finds the list, or adds it (new OID, the clipped name, "MCR", mail type "E"). Empty on failure.
QString findOrCreateList(abc::Context &db, const QString &name);

struct [[nodiscard]] RunResult {
    std::int64_t count = 0; // as each tool counts: entries read, written or placed
    QStringList errors; // the failing records' reports, in order
    QString stop; // why the run stopped early (blank when it ran to the end)
    bool cancelled = false;
    QStringList created; // the splitter's lists
};

using Progress = std::function<bool(std::int64_t number, const QString &text)>;

// Copies the entries of `inputOid` into new lists of `perList` entries (at least 1), named from
// `base` and numbered from 1; each new list is a copy of the input list's record.
RunResult splitList(
    abc::Context &db, const QString &inputOid, int perList, const QString &base, const Progress &progress);
// Copies the entries of the lists `listOids`, in order, into `outputOid`; each contact or group
// once. The count is the entries written.
RunResult mergeLists(abc::Context &db, const QStringList &listOids, const QString &outputOid, const Progress &progress);
// The word filter: an entry matches when a rule holds (rules[0] the address, rules[1] the name).
// Matching entries go into `resultsOid` when given, else out of the input list; with `removedOid`
// they are also copied there. The count is the entries read.
RunResult filterList(abc::Context &db, const QString &inputOid, const Rule rules[2], const QString &resultsOid,
    const QString &removedOid, const Progress &progress);
// The exclude filter: the entries whose contact's default address the exclude list `excludeOid`
// holds are deleted from the input list; with `resultsOid` the input list stays and the other
// entries are copied there. The count is the entries read.
RunResult excludeFilter(abc::Context &db, const QString &inputOid, const QString &excludeOid, const QString &resultsOid,
    const Progress &progress);

// The contacts a list reaches, each once, in ascending OID order; partial when `cancelled` said so.
// For work off the window's thread: the windows build through CMAILMSG::BUILDRECIPIENTS.
QStringList listRecipients(abc::Context &db, const QString &listOid, const std::function<bool()> &cancelled = {});

// One row of the list check: a blank address, or one shared by several contacts.
struct CheckRow {
    QString address; // 100
    QString name; // 40
    QString contactOid;
};
// Of a list's `recipients`, those with a blank address and every one that shares an address with
// another (letters in any case), ordered by address.
QList<CheckRow> checkList(abc::Context &db, const QStringList &recipients, const Progress &progress = {});

// The contacts in every one of the lists' `recipients` whose record exists: (name, OID) in name order.
QList<QPair<QString, QString>> commonContacts(
    abc::Context &db, const QList<QStringList> &recipients, const Progress &progress = {});
// Adds contact entries for `contactOids` to `listOid`; contacts already on it are passed over.
RunResult addContacts(abc::Context &db, const QString &listOid, const QStringList &contactOids);

// A new list called `name` holding copies of every entry of `sourceOid`, written as one unit.
// The count is the entries copied; `stop` tells why nothing was written.
RunResult duplicateList(abc::Context &db, const QString &sourceOid, const QString &name);

// Removes the contact's direct entries of source module "MCR" from every list; the count removed.
// `progress` hears "Read " and each entry's OID as it is read, "Delete " and the OID as it goes.
std::int64_t purgeContact(abc::Context &db, const QString &contactOid, const Progress &progress = {});

// Transfer between two lists: copies (or with `move`, moves) the entries `entryOids` to
// `targetOid`. A refused row is reported by its display name and the others go on. `progress`
// hears "Move " and each row's name.
RunResult transferEntries(abc::Context &db, const QStringList &entryOids, const QString &targetOid, bool move,
    const Progress &progress = {});
// Deletes the entries `entryOids`; one no longer there is passed over, a failing delete is reported
// by its display name and the others go on. `progress` hears "Delete " and each row's name.
RunResult deleteEntries(abc::Context &db, const QStringList &entryOids, const Progress &progress = {});
// The OIDs of every entry of a list, in key order.
QStringList entryOids(abc::Context &db, const QString &listOid);

// The addresses of an exclude list.
ExcludeSet loadExcludeList(abc::Context &db, const QString &excludeOid);

} // namespace listtools
