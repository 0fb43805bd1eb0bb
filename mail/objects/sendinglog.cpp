/*
 * Reads the log of one sending in pages, counts its rows by status and lists their row ids.
 * sendingLogPage goes through a row source and hands back the position of its last row, which the
 * caller passes in again as `from` to get the next page. The counts and the row list ask the log
 * table directly, with keyRow giving the values to match and keyColumns naming the columns that
 * take part. Contact names come with the page's rows where possible, and a second query fetches
 * the remaining ones together.
 */
#include "mail/objects/sendinglog.h"

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_mlog.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/tablerows.h"
#include "platform/rt/text.h"
#include "platform/store/table.h"

#include <QHash>

using namespace kmdata;

namespace kmcrm
{

namespace
{

// A row as wide as the table with blank text everywhere except the two key columns. The blanks do
// no harm because the table calls compare just the columns named by keyColumns.
store::Row keyRow(abc::FileManager &fm, const QString &sendOid, const QString &stat)
{
    store::Row row(std::size_t(fm.table()->columnCount()), store::Value(QString()));
    row[std::size_t(fm.info().fieldIndex("SOID"))] = rt::clip(sendOid);
    row[std::size_t(fm.info().fieldIndex("STAT"))] = stat;
    return row;
}

std::vector<int> keyColumns(abc::FileManager &fm, bool withStat)
{
    std::vector<int> columns { fm.info().fieldIndex("SOID") };
    if (withStat)
        columns.push_back(fm.info().fieldIndex("STAT"));
    return columns;
}

} // namespace

// A blank sending or a count below 1 gives an empty page with `end` still true and `last` equal to
// `from`, so a caller's loop stops there.
LogPage sendingLogPage(abc::Context &db, ui::TableRows &log, const QString &sendOid, const QString &stat,
    const std::optional<QVariantList> &from, int count, const std::optional<ui::RowPartner> &partner)
{
    LogPage page;
    page.last = from;
    if (rt::clip(sendOid).isEmpty() || count <= 0)
        return page;
    ui::RowQuery q;
    q.key = int(log.keys().indexOf(QStringLiteral("DK_SOID")));
    q.rangeLow = { rt::clip(sendOid) };
    if (!stat.isEmpty())
        q.conditions = { ui::RowCondition::is(QStringLiteral("STAT"), stat) };
    q.partner = partner;
    const int oid = log.indexOf(QStringLiteral("OID"));
    const int person = log.indexOf(QStringLiteral("CONTACT_PERSON"));
    const int address = log.indexOf(QStringLiteral("EMAIL_ADDR"));
    const int status = log.indexOf(QStringLiteral("STAT"));
    const int system2 = log.indexOf(QStringLiteral("SYSTEM2"));
    // Only what a page shows is read of each row, and each contact's name in the same statement.
    q.fields = { oid, person, address, status, system2 };
    abc::FileManager &contacts = Access_KM_CONTACT(db);
    const bool contactsOpen = !GV_CHKOPEN.OPENFILE(contacts);
    if (contactsOpen)
        q.lookups = { ui::RowLookup {
            &contacts, QStringLiteral("PK_OID"), { QStringLiteral("CONTACT_PERSON") }, QStringLiteral("NAME1") } };
    const std::vector<ui::SourceRow> rows = log.fetch(q, from, ui::RowSource::Forward, !from, count);
    std::vector<store::Value> oids;
    for (const ui::SourceRow &r : rows) {
        // Moves on with each row, so it ends at the last one; when no row comes back it stays at
        // `from`.
        page.last = r.key;
        LogPageRow row { rt::clip(r.fields.value(oid)), rt::clip(r.fields.value(person)), QString(),
            rt::clip(r.fields.value(address)), rt::clip(r.fields.value(status)), r.fields.value(system2).toInt() };
        // A row without a contact keeps a blank name. One looked-up value is the name, even if
        // blank; any other number of values puts the contact on the list for the second query.
        if (!row.contact.isEmpty()) {
            if (r.lookedUp.size() == 1)
                row.name = rt::clip(r.lookedUp.front());
            else
                oids.push_back(row.contact);
        }
        page.rows.push_back(std::move(row));
    }
    // Names the rows' statement could not read: by one statement, not a read per recipient.
    std::vector<store::SliceRow> found;
    if (!oids.empty() && contactsOpen) {
        const int contactOid = contacts.columnOf("OID");
        const int name = contacts.columnOf("NAME1");
        if (contacts.table()
                ->matchingIn(contacts.info().keyIndex("PK_OID"), contactOid, oids, -1, {}, { contactOid, name }, found)
                .ok()) {
            // Keys are clipped and case-folded on both sides, so a contact id that differs from
            // the log's in case or trailing blanks still finds its name. An id that was not found
            // leaves the name blank.
            QHash<QString, QString> names;
            for (const store::SliceRow &f : found)
                names.insert(rt::clip(store::asText(f.values[std::size_t(contactOid)])).toCaseFolded(),
                    rt::clip(store::asText(f.values[std::size_t(name)])));
            for (LogPageRow &row : page.rows)
                if (!row.contact.isEmpty() && row.name.isEmpty())
                    row.name = names.value(row.contact.toCaseFolded());
        }
    }
    // A full page cannot tell whether more rows follow. With 40 rows and a count of 20, the second
    // page still says false and the third comes back empty with true.
    page.end = int(rows.size()) < count;
    return page;
}

// The total takes rows of any status, so it can exceed sent plus not sent. The first error ends
// the work; counts not reached by then stay 0.
store::Error countSendingLog(abc::Context &db, const QString &sendOid, SendingCounts &counts)
{
    counts = {};
    abc::FileManager &log = Access_KM_MLOG(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(log); !e.ok())
        return e;
    // Each count is a range of one key's entries: the status key for the sent and the not-sent.
    const int key = log.info().keyIndex("DK_SOID");
    const int byStat = log.info().keyIndex("DK_STAT_SOID");
    store::Table &t = *log.table();
    if (store::Error e = t.countMatching(key, keyColumns(log, false), keyRow(log, sendOid, {}), counts.total); !e.ok())
        return e;
    if (store::Error e
        = t.countMatching(byStat, keyColumns(log, true), keyRow(log, sendOid, QStringLiteral("1")), counts.sent);
        !e.ok())
        return e;
    return t.countMatching(byStat, keyColumns(log, true), keyRow(log, sendOid, QStringLiteral("2")), counts.notSent);
}

store::Error sendingLogRows(abc::Context &db, const QString &sendOid, int tab, std::vector<store::RowId> &rows)
{
    rows.clear();
    abc::FileManager &log = Access_KM_MLOG(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(log); !e.ok())
        return e;
    // For tab 0 this yields "2", which has no effect: keyColumns then leaves STAT out of the
    // comparison. Any tab other than 0 and 1 lists the rows not sent.
    const QString stat = tab == 1 ? QStringLiteral("1") : QStringLiteral("2");
    return log.table()->matching(log.info().keyIndex(tab != 0 ? "DK_STAT_SOID" : "DK_SOID"), keyColumns(log, tab != 0),
        keyRow(log, sendOid, stat), rows);
}

// Doubt about the delivery comes before the system2 reasons, so a doubtful row never shows those.
// Other values of system2 give a blank remark.
QString logRemark(int system2, bool inDoubt)
{
    if (inDoubt)
        return QStringLiteral("Delivery not confirmed");
    if (system2 == 1)
        return QStringLiteral("Duplicate email address");
    if (system2 == 2)
        return QStringLiteral("Blank email address");
    return QString();
}

} // namespace kmcrm
