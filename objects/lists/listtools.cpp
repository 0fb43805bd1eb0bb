/*
 * Runs the bulk operations on mailing lists: split, merge, filter, exclude, check, duplicate,
 * purge, transfer and delete. The operations that work through a whole list read its entries in
 * batches through EntryReader, and most write them back with copyEntry() and deleteEntry() inside
 * a Unit. Record buffers such as KM_MAILDTL_RECORD(db) are shared by everything using the same
 * context, so a lookup or write replaces what an earlier fetch left there; code that still needs a
 * record keeps its own copy. In a RunResult, `stop` holds the reason a run could not go on,
 * `errors` the failures it passed over, and `cancelled` a refusal by the progress callback.
 * Cancelling a batch run commits the open unit first, so work already done is kept.
 */
#include "objects/lists/listtools.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/km_member.h"
#include "data/dictionary/tables/km_mexd.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/contacts/email.h"
#include "objects/mail/listreach.h"
#include "objects/mail/mailmsg.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"

#include <QElapsedTimer>
#include <QSet>

#include <algorithm>
#include <map>

#include <memory>
#include <vector>

using namespace kmdata;

namespace listtools
{

namespace
{

// Entries read into memory at a time, and written in one unit.
constexpr int kBatch = 2000;
// How long a recipient build runs between two looks at its cancel flag.
constexpr int kSliceMs = 40;
// Module code that list names are looked up under and that new lists and entries are stamped with;
// purgeContact() also leaves entries of other modules alone.
const QString kModule = QStringLiteral("MCR");

// A list's entries in key order (MOID, SOID), a batch at a time.
class EntryReader : public kmcrm::ListEntryReader
{
public:
    EntryReader(abc::Context &db, const QString &listOid)
        : ListEntryReader(db, listOid, kBatch)
    {
    }
};

// Writes of one batch in one unit; a failing record is rolled back alone (its own savepoint is the
// driver's single write) and reported by the caller.
class Unit
{
public:
    explicit Unit(abc::Context &db)
        : m_unit(std::make_unique<store::Transaction>(db.session()))
    {
    }
    // Gives an empty string on success, so callers test isEmpty() rather than an error object.
    QString commit()
    {
        const store::Error e = m_unit->commit();
        return e ? e.text() : QString();
    }

private:
    std::unique_ptr<store::Transaction> m_unit;
};

// Leaves the looked-up contact in the shared KM_CONTACT buffer, so a caller must not count on an
// earlier contact still being there.
QString contactName(abc::Context &db, const QString &oid)
{
    abc::FileManager &fm = Access_KM_CONTACT(db);
    KM_CONTACT_Record &c = KM_CONTACT_RECORD(db);
    fm.clearBuffer();
    c.OID = oid;
    return fm.fetch("PK_OID").ok() ? c.NAME1.str() : QString();
}

QString groupName(abc::Context &db, const QString &oid)
{
    abc::FileManager &fm = Access_KM_CTRL(db);
    KM_CTRL_Record &g = KM_CTRL_RECORD(db);
    fm.clearBuffer();
    g.OID = oid;
    return fm.fetch("PK_OID").ok() ? g.DESC1.str() : QString();
}

// The entry's display name: the contact's or the member group's name, blank when it is gone.
QString entryName(abc::Context &db, const KM_MAILDTL_Record &entry)
{
    return entry.TYPE1.str() == u"C" ? contactName(db, entry.SOID.str()) : groupName(db, entry.SOID.str());
}

// The entry's display name and, for a contact, its default address.
struct Holder {
    QString name;
    QString address;
};

// The caller owns `mail` and passes the same object for every entry, so it is initialised once per
// run. A group gets a name but no address: ExcludeSet::excludes() is therefore false for it, while
// a DoesNotContain rule on the address holds.
Holder holderOf(abc::Context &db, CEMAILADDRESS &mail, const KM_MAILDTL_Record &entry)
{
    Holder h;
    if (entry.TYPE1.str() == u"C") {
        abc::FileManager &fm = Access_KM_CONTACT(db);
        KM_CONTACT_Record &c = KM_CONTACT_RECORD(db);
        fm.clearBuffer();
        c.OID = entry.SOID.str();
        if (fm.fetch("PK_OID").ok()) {
            h.name = c.NAME1.str();
            mail.LOAD(c.OID.str(), c.SRC_MODULE.str());
            h.address = mail.defaultAddress();
        }
    } else {
        h.name = groupName(db, entry.SOID.str());
    }
    return h;
}

// Adds a copy of `entry` to `target`: a new OID and the stamps of the moment.
store::Error copyEntry(abc::Context &db, const KM_MAILDTL_Record &entry, const QString &target)
{
    abc::FileManager &fm = Access_KM_MAILDTL(db);
    KM_MAILDTL_Record &r = KM_MAILDTL_RECORD(db);
    // The whole record is taken over first and the fields that must differ are set afterwards, so
    // SOID, TYPE1, SRC_MODULE and the rest stay as in the source. `entry` should not be a
    // reference the caller expects to read back from the buffer. Several callers take DuplicateKey
    // from the insert to mean that the target already has the entry.
    r = entry;
    r.OID = GV_CSYSTEM.GETOID(2);
    r.MOID = target;
    r.UPDATE_BY = GV_CSYSTEM.UP.USERID.str();
    r.DATE_UPDATED = GV_CSYSTEM.KM.SYSDT;
    r.TIME_UPDATED = rt::clockNow();
    return fm.insert();
}

// Fetches the entry by OID before removing it, so the buffer holds the stored record. An entry
// that is already gone comes back as the fetch's error, not as success.
store::Error deleteEntry(abc::Context &db, const KM_MAILDTL_Record &entry)
{
    abc::FileManager &fm = Access_KM_MAILDTL(db);
    KM_MAILDTL_Record &r = KM_MAILDTL_RECORD(db);
    fm.clearBuffer();
    r.OID = entry.OID.str();
    store::Error e = fm.fetch("PK_OID");
    if (e.ok())
        e = fm.remove();
    return e;
}

// An error object that tests false means success, so callers can write `if (ensureOpen(fm))` for
// the failure case.
store::Error ensureOpen(abc::FileManager &fm)
{
    return fm.isOpen() ? store::Error() : GV_CHKOPEN.OPENFILE(fm);
}

// Stops at the first table that will not open and names it in `result.stop`. KM_MEMBER and KM_MEXD
// are not among these tables; the functions that need them open them themselves.
bool openAll(abc::Context &db, RunResult &result)
{
    for (abc::FileManager *fm :
        { &Access_KM_MAILDTL(db), &Access_KM_MAILLIST(db), &Access_KM_CONTACT(db), &Access_KM_CTRL(db) }) {
        if (const store::Error e = ensureOpen(*fm)) {
            result.stop = QStringLiteral("Unable to open ") + fm->fileName() + QStringLiteral("|Error: ") + e.text();
            return false;
        }
    }
    return true;
}

// Without a callback the run goes on. A false answer only marks the result as cancelled; the
// caller must still commit its unit and return.
bool keepGoing(const Progress &progress, std::int64_t number, const QString &text, RunResult &result)
{
    if (progress && !progress(number, text)) {
        result.cancelled = true;
        return false;
    }
    return true;
}

} // namespace

// Keeps the name within 30 characters up to number 99999 by shortening the base, never the number.
// Base "Spring" with 7 gives "Spring0007"; a base of 40 characters keeps 26 of them before "0007",
// but only 25 before "12345".
QString splitListName(const QString &base, int number)
{
    const QString clipped = rt::clip(base);
    if (number <= 9999)
        return clipped.left(26) + QString::number(number).rightJustified(4, u'0');
    return clipped.left(25) + QString::number(number).rightJustified(5, u'0');
}

// Compares without regard to case. IsExactly takes the words as one phrase, while the other kinds
// look for each word separately.
bool ruleHolds(const Rule &rule, const QString &text)
{
    // A rule without words holds for nothing, not even as DoesNotContain. An unused rule can thus
    // be left blank without matching every entry.
    if (rt::clip(rule.words).isEmpty())
        return false;
    const QString clipped = rt::clip(text).toUpper();
    if (rule.logic == IsExactly)
        return rt::clip(rule.words).toUpper() == clipped;
    // One word found is enough: "GMAIL YAHOO" is found in a text containing only "yahoo".
    // DoesNotContain is the exact reverse, so it needs every word to be absent and also holds for
    // an empty text.
    bool found = false;
    if (!clipped.isEmpty()) {
        for (const QString &word : rt::clip(rule.words).toUpper().split(u' ', Qt::SkipEmptyParts))
            if (clipped.contains(word.left(128))) {
                found = true;
                break;
            }
    }
    return rule.logic == DoesNotContain ? !found : found;
}

void ExcludeSet::add(const QString &entry)
{
    const QString text = entry.trimmed().toLower();
    if (text.isEmpty())
        return;
    // An entry with an @ is a full address and anything else a domain. One leading dot is dropped,
    // so ".example.com" and "example.com" are the same entry.
    if (text.contains(u'@'))
        m_addresses.insert(text);
    else
        m_domains.insert(text.startsWith(u'.') ? text.mid(1) : text);
}

// Normalises the address as add() does, by trimming and lower case, since the sets are searched
// for exact text. A blank address is never excluded.
bool ExcludeSet::excludes(const QString &address) const
{
    const QString text = address.trimmed().toLower();
    if (text.isEmpty())
        return false;
    if (m_addresses.contains(text))
        return true;
    const qsizetype at = text.lastIndexOf(u'@');
    if (at < 0)
        return false;
    // The domain, then each parent domain in turn.
    QStringView domain = QStringView(text).mid(at + 1);
    // For the domain mail.example.com this tries "mail.example.com", then "example.com", then
    // "com". Cutting only at dots means an entry "example.com" does not catch "myexample.com".
    while (!domain.isEmpty()) {
        if (m_domains.contains(domain.toString()))
            return true;
        const qsizetype dot = domain.indexOf(u'.');
        if (dot < 0)
            break;
        domain = domain.mid(dot + 1);
    }
    return false;
}

// An empty result means either that no list has the name or that the table could not be opened. A
// hit leaves the list's record in the KM_MAILLIST buffer.
QString findList(abc::Context &db, const QString &name)
{
    abc::FileManager &fm = Access_KM_MAILLIST(db);
    KM_MAILLIST_Record &l = KM_MAILLIST_RECORD(db);
    if (ensureOpen(fm))
        return QString();
    fm.clearBuffer();
    l.SRC_MODULE = kModule;
    l.LIST_NAME = rt::clip(name);
    return fm.fetch("PK_SRC_MODULE").ok() ? l.OID.str() : QString();
}

QString findOrCreateList(abc::Context &db, const QString &name)
{
    abc::FileManager &fm = Access_KM_MAILLIST(db);
    if (ensureOpen(fm))
        return QString();
    // The transaction begins before the name is looked up, so that the check and the insert that
    // depends on it belong to one unit.
    store::Transaction unit(db.session(), { fm.fileName() });
    if (!unit.ok())
        return QString();
    const QString found = findList(db, name);
    if (!found.isEmpty())
        return found;
    // findList() has used this same buffer for its lookup, so it is cleared before the new record
    // is filled in.
    KM_MAILLIST_Record &l = KM_MAILLIST_RECORD(db);
    fm.clearBuffer();
    l.OID = GV_CSYSTEM.GETOID(2);
    l.LIST_NAME = rt::clip(name);
    l.SRC_MODULE = kModule;
    l.MAIL_TYPE = "E";
    const QString oid = l.OID.str();
    // The commit is attempted only when the insert succeeded, and the OID is handed out only when
    // both did.
    if (fm.insert() || unit.commit())
        return QString();
    return oid;
}

// Copies the input list's entries into numbered lists of at most `perList` each and leaves the
// input as it is. Five entries at two per list give lists of 2, 2 and 1. The next list is created
// only when another entry needs it, so four entries give two lists and no empty third.
RunResult splitList(
    abc::Context &db, const QString &inputOid, int perList, const QString &base, const Progress &progress)
{
    RunResult result;
    if (!openAll(db, result))
        return result;
    if (perList < 1) {
        result.stop = QStringLiteral("Entry per list must be at least 1.");
        return result;
    }
    abc::FileManager &lists = Access_KM_MAILLIST(db);
    KM_MAILLIST_Record &l = KM_MAILLIST_RECORD(db);
    lists.clearBuffer();
    l.OID = inputOid;
    if (!lists.fetch("PK_OID").ok()) {
        result.stop = QStringLiteral("No such maillist list.");
        return result;
    }
    // A copy by value, because `l` is the shared buffer that newList() overwrites. Taking it from
    // the input list passes that list's other settings on to the first output list.
    KM_MAILLIST_Record model = l;
    int number = 0;
    QString current;
    int size = 0;
    // A new list copies the one before; a taken name stops the run.
    const auto newList = [&]() -> bool {
        ++number;
        const QString name = splitListName(base, number);
        store::Transaction unit(db.session(), { lists.fileName() });
        l = model;
        l.OID = GV_CSYSTEM.GETOID(2);
        l.LIST_NAME = name;
        // Carries the first error of the three steps, begin, insert and commit, so a later step is
        // skipped once one has failed.
        store::Error e = unit.error();
        if (!e)
            e = lists.insert();
        if (!e)
            e = unit.commit();
        if (e) {
            result.stop = number == 1 ? QStringLiteral("Unable to add output maillist list.")
                                      : QStringLiteral("Unable to add output maillist list.|List: ") + name;
            return false;
        }
        // The state moves on to the new list only after its commit, so `current` never names a
        // list that was not stored.
        model = l;
        current = l.OID.str();
        size = 0;
        result.created << name;
        return true;
    };
    // The first list is made before any entry is read, so an empty input still produces one list.
    if (!newList())
        return result;
    EntryReader reader(db, inputOid);
    std::vector<KM_MAILDTL_Record> batch;
    while (reader.nextBatch(batch)) {
        auto unit = std::make_unique<Unit>(db);
        for (const KM_MAILDTL_Record &entry : batch) {
            if (size >= perList) {
                // The list's name is taken in its own unit, after the entries so far are written.
                if (const QString e = unit->commit(); !e.isEmpty())
                    result.errors << e;
                // Entries written to the earlier lists are already committed at this point; a
                // failure here ends the run with those lists in place.
                if (!newList())
                    return result;
                unit = std::make_unique<Unit>(db);
            }
            const bool contact = entry.TYPE1.str() == u"C";
            const QString name = contact ? contactName(db, entry.SOID.str()) : QString();
            if (copyEntry(db, entry, current)) {
                result.errors << QStringLiteral("Error in adding mail list item record(km_maildtl).|") + name;
                continue;
            }
            // Only entries that were really copied count towards the list's size, so a failed copy
            // does not use up a place.
            ++size;
            ++result.count;
            if (!keepGoing(progress, result.count,
                    QStringLiteral("Adding Record No: ") + QString::number(result.count) + QStringLiteral("  ") + name,
                    result)) {
                unit->commit();
                return result;
            }
        }
        if (const QString e = unit->commit(); !e.isEmpty())
            result.errors << e;
    }
    return result;
}

// Adds the entries of the lists to the output list in the order given. The lists are handled one
// after another, so a missing one stops the run after those before it have been merged and
// committed.
RunResult mergeLists(abc::Context &db, const QStringList &listOids, const QString &outputOid, const Progress &progress)
{
    RunResult result;
    if (!openAll(db, result))
        return result;
    abc::FileManager &lists = Access_KM_MAILLIST(db);
    KM_MAILLIST_Record &l = KM_MAILLIST_RECORD(db);
    for (const QString &oid : listOids) {
        lists.clearBuffer();
        l.OID = oid;
        if (!lists.fetch("PK_OID").ok()) {
            result.stop = QStringLiteral("No such maillist list.");
            return result;
        }
        EntryReader reader(db, oid);
        std::vector<KM_MAILDTL_Record> batch;
        while (reader.nextBatch(batch)) {
            Unit unit(db);
            for (const KM_MAILDTL_Record &entry : batch) {
                const bool contact = entry.TYPE1.str() == u"C";
                const QString name = contact ? contactName(db, entry.SOID.str()) : QString();
                const store::Error e = copyEntry(db, entry, outputOid);
                // A duplicate means the output list already has the entry, which is normal when
                // lists overlap, so it is passed over in silence. A failed group entry is not
                // reported either. Neither is counted, and the callback is not asked for them.
                if (e) {
                    if (contact && e.code != store::DuplicateKey)
                        result.errors << QStringLiteral("Error in merging mail list item record(km_maildtl).|") + name;
                    continue;
                }
                ++result.count;
                if (!keepGoing(progress, result.count,
                        QStringLiteral("Record merged: ") + QString::number(result.count) + QStringLiteral("  ") + name,
                        result)) {
                    unit.commit();
                    return result;
                }
            }
            if (const QString e = unit.commit(); !e.isEmpty())
                result.errors << e;
        }
    }
    return result;
}

// An entry matches when the first rule holds for its address or the second for its name. With a
// results list the matches are copied there and the input stays whole; without one they are
// deleted from the input. In both cases they are also copied to the removed list, if one is given.
RunResult filterList(abc::Context &db, const QString &inputOid, const Rule rules[2], const QString &resultsOid,
    const QString &removedOid, const Progress &progress)
{
    RunResult result;
    if (!openAll(db, result))
        return result;
    CEMAILADDRESS mail(db);
    mail.INIT(GV_CSYSTEM);
    EntryReader reader(db, inputOid);
    std::vector<KM_MAILDTL_Record> batch;
    while (reader.nextBatch(batch)) {
        Unit unit(db);
        for (const KM_MAILDTL_Record &entry : batch) {
            // Counts the entries looked at, not the matches. The entry at which the user cancels
            // is counted but not acted on.
            ++result.count;
            const Holder h = holderOf(db, mail, entry);
            if (!keepGoing(progress, result.count,
                    QStringLiteral("Process: ") + QString::number(result.count) + u' ' + h.name, result)) {
                unit.commit();
                return result;
            }
            // The rules see only the first 100 characters of the address and the first 40 of the
            // name; words further on are not found.
            const bool matches
                = ruleHolds(rules[0], h.address.left(100).toUpper()) || ruleHolds(rules[1], h.name.left(40).toUpper());
            if (!matches)
                continue;
            const QString where = QStringLiteral("|Oid: ") + entry.OID.str() + QStringLiteral("|mailist oid: ");
            if (!resultsOid.isEmpty()) {
                const store::Error e = copyEntry(db, entry, resultsOid);
                if (e && e.code != store::DuplicateKey && entry.TYPE1.str() == u"C")
                    result.errors << QStringLiteral("Error in mail list item record(km_maildtl).|") + h.name;
            } else if (deleteEntry(db, entry)) {
                result.errors << QStringLiteral("Unable to delete input list record(km_maildtl).") + where + inputOid;
            }
            // `entry` is the batch's copy in memory, so it can be written here even though its row
            // may just have been deleted. Any error is reported, a duplicate included.
            if (!removedOid.isEmpty() && copyEntry(db, entry, removedOid))
                result.errors << QStringLiteral("Error in add save to remove list item record(km_maildtl).") + where
                        + inputOid;
        }
        if (const QString e = unit.commit(); !e.isEmpty())
            result.errors << e;
    }
    return result;
}

// Returns an empty set, which excludes nothing, when the table cannot be opened.
ExcludeSet loadExcludeList(abc::Context &db, const QString &excludeOid)
{
    ExcludeSet set;
    abc::FileManager &fm = Access_KM_MEXD(db);
    KM_MEXD_Record &r = KM_MEXD_RECORD(db);
    if (ensureOpen(fm))
        return set;
    fm.clearBuffer();
    r.SOID = excludeOid;
    // Starts at the first row with this SOID, using one key field, and the loop ends at the first
    // row of another list. The key order keeps a list's rows together, so nothing is missed.
    fm.setFrom(fm.info().keyIndex("PK_SOID"), 1);
    while (fm.next().ok() && r.SOID.str() == rt::clip(excludeOid))
        set.add(r.E_ADDRESS.str());
    return set;
}

// With a results list, the entries that are not excluded are copied there and the input is
// untouched. Without one, the excluded entries are deleted from the input. This is the reverse of
// filterList(), whose results list receives the matches.
RunResult excludeFilter(abc::Context &db, const QString &inputOid, const QString &excludeOid, const QString &resultsOid,
    const Progress &progress)
{
    RunResult result;
    if (!openAll(db, result))
        return result;
    const ExcludeSet excluded = loadExcludeList(db, excludeOid);
    CEMAILADDRESS mail(db);
    mail.INIT(GV_CSYSTEM);
    EntryReader reader(db, inputOid);
    std::vector<KM_MAILDTL_Record> batch;
    while (reader.nextBatch(batch)) {
        Unit unit(db);
        for (const KM_MAILDTL_Record &entry : batch) {
            ++result.count;
            const Holder h = holderOf(db, mail, entry);
            if (!keepGoing(progress, result.count,
                    QStringLiteral("Process: ") + QString::number(result.count) + u' ' + h.name, result)) {
                unit.commit();
                return result;
            }
            const bool out = excluded.excludes(h.address);
            // The two remaining cases need no write: an excluded entry is simply not copied, and
            // one that passes stays where it is in the input.
            if (out && resultsOid.isEmpty()) {
                if (deleteEntry(db, entry))
                    result.errors << QStringLiteral("Unable to delete input list record(km_maildtl).|Oid: ")
                            + entry.OID.str() + QStringLiteral("|mailist oid: ") + inputOid;
            } else if (!out && !resultsOid.isEmpty()) {
                const store::Error e = copyEntry(db, entry, resultsOid);
                if (e && e.code != store::DuplicateKey && entry.TYPE1.str() == u"C")
                    result.errors << QStringLiteral("Error in mail list item record(km_maildtl).|") + h.name;
            }
        }
        if (const QString e = unit.commit(); !e.isEmpty())
            result.errors << e;
    }
    return result;
}

// Gives whatever was collected when the work ends, so a cancelled call may return part of the
// recipients. An empty list can also mean that a table did not open.
QStringList listRecipients(abc::Context &db, const QString &listOid, const std::function<bool()> &cancelled)
{
    QStringList contacts;
    RunResult ignored;
    if (!openAll(db, ignored) || ensureOpen(Access_KM_MEMBER(db)))
        return contacts;
    // The callback answers whether to go on, the opposite of `cancelled`, hence the negation; a
    // missing `cancelled` means go on.
    kmcrm::collectRecipients(
        db, listOid, contacts, kSliceMs, [&](const QString &) { return !(cancelled && cancelled()); });
    return contacts;
}

// Returns the recipients that need attention: those without an address and those that share one. A
// recipient whose address nobody else has does not appear.
QList<CheckRow> checkList(abc::Context &db, const QStringList &recipients, const Progress &progress)
{
    QList<CheckRow> rows;
    RunResult ignored;
    openAll(db, ignored);
    CEMAILADDRESS mail(db);
    mail.INIT(GV_CSYSTEM);
    const QString missing = QStringLiteral("Contact record not found");
    // The first holder of each address, by the address in lower case.
    QHash<QString, CheckRow> first;
    // Keys whose first holder is already among the rows, so that it is listed once however many
    // others share the address.
    QSet<QString> shown;
    std::int64_t number = 0;
    for (const QString &oid : recipients) {
        ++number;
        // Stopping early still sorts and returns the rows found so far, unlike commonContacts(),
        // which then returns nothing.
        if (progress && !progress(number, oid))
            break;
        mail.LOAD(oid, kModule);
        const QString address = rt::clip(CMAILMSG::contactAddress(mail)).left(100);
        abc::FileManager &fm = Access_KM_CONTACT(db);
        KM_CONTACT_Record &c = KM_CONTACT_RECORD(db);
        fm.clearBuffer();
        c.OID = oid;
        const QString name = fm.fetch("PK_OID").ok() ? c.NAME1.str() : missing;
        const CheckRow row { address, name, oid };
        if (address.trimmed().isEmpty()) {
            rows << row;
            continue;
        }
        const QString key = address.toLower();
        const auto it = first.constFind(key);
        // The first holder is only remembered, since it is not yet known whether anyone shares its
        // address. With A, B and C on one address, A is held back, B brings in A and B, and C adds
        // only itself.
        if (it == first.constEnd()) {
            first.insert(key, row);
            continue;
        }
        if (!shown.contains(key)) {
            shown.insert(key);
            rows << *it;
        }
        rows << row;
    }
    // Brings the holders of an address together, with empty addresses first. The sort is stable,
    // so the first holder stays ahead of the others.
    std::stable_sort(rows.begin(), rows.end(),
        [](const CheckRow &a, const CheckRow &b) { return a.address.toLower() < b.address.toLower(); });
    return rows;
}

// Finds the contacts that are in all the lists by counting how often each OID occurs. This relies
// on each list naming a contact at most once, since a repeat within one list counts like an
// appearance in another.
QList<QPair<QString, QString>> commonContacts(
    abc::Context &db, const QList<QStringList> &recipients, const Progress &progress)
{
    std::map<QString, int> counts;
    std::int64_t number = 0;
    RunResult ignored;
    openAll(db, ignored);
    for (const QStringList &list : recipients)
        for (const QString &oid : list) {
            ++counts[oid];
            if (progress && !progress(++number, oid))
                return {};
        }
    QList<QPair<QString, QString>> common;
    abc::FileManager &fm = Access_KM_CONTACT(db);
    KM_CONTACT_Record &c = KM_CONTACT_RECORD(db);
    for (const auto &[oid, count] : counts) {
        // With three lists only a count of 3 passes. Contacts are fetched after this test, so
        // records are read only for the common ones.
        if (count != recipients.size())
            continue;
        fm.clearBuffer();
        c.OID = oid;
        // A contact whose record is gone is left out rather than shown without a name.
        if (fm.fetch("PK_OID").ok())
            common.append({ c.NAME1.str(), oid });
    }
    std::stable_sort(common.begin(), common.end(),
        [](const auto &a, const auto &b) { return a.first.compare(b.first, Qt::CaseInsensitive) < 0; });
    return common;
}

// A contact that is already in the list is skipped without an error and is not counted.
RunResult addContacts(abc::Context &db, const QString &listOid, const QStringList &contactOids)
{
    RunResult result;
    if (!openAll(db, result))
        return result;
    Unit unit(db);
    for (const QString &oid : contactOids) {
        // Only what identifies the contact is filled in here; copyEntry() adds the OID, the list
        // and the stamps.
        KM_MAILDTL_Record entry {};
        entry.SOID = oid;
        entry.SRC_MODULE = kModule;
        entry.TYPE1 = "C";
        const store::Error e = copyEntry(db, entry, listOid);
        if (!e)
            ++result.count;
        else if (e.code != store::DuplicateKey)
            result.errors << QStringLiteral("Unable to add output mail list.");
    }
    if (const QString e = unit.commit(); !e.isEmpty())
        result.errors << e;
    return result;
}

// Creates a list under a new name and copies the source's entries into it. The name must not be
// taken.
RunResult duplicateList(abc::Context &db, const QString &sourceOid, const QString &name)
{
    RunResult result;
    if (!openAll(db, result))
        return result;
    abc::FileManager &lists = Access_KM_MAILLIST(db);
    // One transaction covers the new list and all its entries, so no Unit is used per batch: the
    // list and its entries are committed together, not piece by piece.
    store::Transaction unit(db.session(), { lists.fileName(), Access_KM_MAILDTL(db).fileName() });
    if (!unit.ok()) {
        result.stop = unit.error().text();
        return result;
    }
    if (!findList(db, name).isEmpty()) {
        result.stop = QStringLiteral("There is already a list with the name ") + rt::clip(name);
        return result;
    }
    KM_MAILLIST_Record &l = KM_MAILLIST_RECORD(db);
    lists.clearBuffer();
    l.OID = GV_CSYSTEM.GETOID(2);
    l.LIST_NAME = rt::clip(name);
    l.SRC_MODULE = kModule;
    l.MAIL_TYPE = "E";
    const QString target = l.OID.str();
    if (lists.insert()) {
        result.stop = QStringLiteral("Unable to create new mailling list.");
        return result;
    }
    EntryReader reader(db, sourceOid);
    std::vector<KM_MAILDTL_Record> batch;
    while (reader.nextBatch(batch))
        for (const KM_MAILDTL_Record &entry : batch) {
            // Counts the entries read, including those whose copy fails.
            ++result.count;
            const store::Error e = copyEntry(db, entry, target);
            if (e && e.code != store::DuplicateKey && entry.TYPE1.str() == u"C")
                result.errors << QStringLiteral("Error in mail list item record(km_maildtl).|")
                        + contactName(db, entry.SOID.str());
        }
    if (const store::Error e = unit.commit()) {
        result.stop = QStringLiteral("Unable to create new mailling list.");
        // Without the commit nothing of the copy was kept, so the count must not claim otherwise.
        result.count = 0;
    }
    return result;
}

// Takes the contact out of every list of this module and returns the number of entries deleted, or
// 0 when the commit fails. The callback is only informed; its answer does not stop the purge.
std::int64_t purgeContact(abc::Context &db, const QString &contactOid, const Progress &progress)
{
    RunResult ignored;
    if (!openAll(db, ignored))
        return 0;
    abc::FileManager &fm = Access_KM_MAILDTL(db);
    KM_MAILDTL_Record &r = KM_MAILDTL_RECORD(db);
    // Entries are gathered first and deleted afterwards, because deleteEntry() clears and
    // refetches the same buffer that the scan reads from and would disturb its position.
    std::vector<KM_MAILDTL_Record> found;
    fm.clearBuffer();
    r.SOID = contactOid;
    fm.setFrom(fm.info().keyIndex("DK_SOID"), 1);
    std::int64_t read = 0;
    while (fm.next().ok() && r.SOID.str() == rt::clip(contactOid)) {
        if (progress)
            progress(++read, QStringLiteral("Read ") + r.OID.str());
        // SOID can also refer to a member group, so the type is checked as well as the module
        // before an entry is marked for deletion.
        if (r.SRC_MODULE.str() == kModule && r.TYPE1.str() == u"C")
            found.push_back(r);
    }
    std::int64_t count = 0;
    Unit unit(db);
    for (const KM_MAILDTL_Record &entry : found) {
        if (deleteEntry(db, entry))
            continue; // a failed delete is passed over
        ++count;
        if (progress)
            progress(count, QStringLiteral("Delete ") + entry.OID.str());
    }
    if (!unit.commit().isEmpty())
        return 0;
    return count;
}

// Gives the OIDs in the form transferEntries() and deleteEntries() accept. They are a snapshot,
// which is why those two skip an OID that can no longer be fetched.
QStringList entryOids(abc::Context &db, const QString &listOid)
{
    QStringList oids;
    RunResult ignored;
    if (!openAll(db, ignored))
        return oids;
    EntryReader reader(db, listOid);
    std::vector<KM_MAILDTL_Record> batch;
    while (reader.nextBatch(batch))
        for (const KM_MAILDTL_Record &e : batch)
            oids << e.OID.str();
    return oids;
}

// A move changes the list of the existing entry, which keeps its OID; a copy leaves the source
// alone and gets a new OID. The callback's answer is ignored, so the transfer runs through all the
// OIDs.
RunResult transferEntries(
    abc::Context &db, const QStringList &entryOids, const QString &targetOid, bool move, const Progress &progress)
{
    RunResult result;
    if (!openAll(db, result))
        return result;
    abc::FileManager &fm = Access_KM_MAILDTL(db);
    KM_MAILDTL_Record &r = KM_MAILDTL_RECORD(db);
    Unit unit(db);
    for (const QString &oid : entryOids) {
        fm.clearBuffer();
        r.OID = oid;
        if (!fm.fetch("PK_OID").ok())
            continue; // changed or removed by someone else since the list was loaded
        const KM_MAILDTL_Record entry = r;
        const QString name = entryName(db, entry);
        if (progress)
            progress(result.count + 1, QStringLiteral("Move ") + name);
        store::Error e;
        if (move) {
            fm.clearBuffer();
            r.OID = oid;
            // Fetched again because the update writes the shared buffer, which has to hold the
            // complete stored record and not what other code, such as the callback, may have left
            // there.
            e = fm.fetch("PK_OID");
            if (!e) {
                r.MOID = targetOid;
                r.UPDATE_BY = GV_CSYSTEM.UP.USERID.str();
                r.DATE_UPDATED = GV_CSYSTEM.KM.SYSDT;
                r.TIME_UPDATED = rt::clockNow();
                e = fm.update();
            }
        } else {
            e = copyEntry(db, entry, targetOid);
        }
        // Every error is reported here, including an entry the target list already has, which
        // mergeLists() would pass over.
        if (e)
            result.errors << QStringLiteral("Error in adding mail list item record(km_maildtl).|") + name;
        else
            ++result.count;
    }
    if (const QString e = unit.commit(); !e.isEmpty())
        result.errors << e;
    return result;
}

RunResult deleteEntries(abc::Context &db, const QStringList &entryOids, const Progress &progress)
{
    RunResult result;
    if (!openAll(db, result))
        return result;
    abc::FileManager &fm = Access_KM_MAILDTL(db);
    KM_MAILDTL_Record &r = KM_MAILDTL_RECORD(db);
    Unit unit(db);
    for (const QString &oid : entryOids) {
        fm.clearBuffer();
        r.OID = oid;
        if (!fm.fetch("PK_OID").ok())
            continue; // removed by someone else since the list was loaded
        // remove() acts on the record fetched above, so nothing before it may move the KM_MAILDTL
        // buffer. entryName() reads only the contact and group tables, and the copy keeps the
        // entry's values at hand for it.
        const KM_MAILDTL_Record entry = r;
        const QString name = entryName(db, entry);
        if (progress)
            progress(result.count + 1, QStringLiteral("Delete ") + name);
        if (fm.remove())
            result.errors << QStringLiteral("Error in deleting mail list item record(km_maildtl).|") + name;
        else
            ++result.count;
    }
    if (const QString e = unit.commit(); !e.isEmpty())
        result.errors << e;
    return result;
}

} // namespace listtools
