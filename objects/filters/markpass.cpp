/*
 * Sets or clears the mark in slices, one call of step per slice and one transaction per slice, so
 * the caller gets control back between them. The first step runs start, which opens the tables and
 * builds the Reader; the steps after it read a slice, write the marks, commit and report progress.
 * Clearing walks the name key or, in file order, ranges of row ids; marking reads work rows and
 * looks their records up by OID. m_done and m_failed both end the pass for good, and m_failed is
 * what finish reports.
 */
#include "objects/filters/markpass.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/wkmtmp1.h"
#include "data/dictionary/tables/wkmtmp4.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/store/table.h"

#include <algorithm>

using namespace kmdata;

namespace kmcrm
{

// Stops at the first table that fails, leaving those opened before it open. A clearing pass hands
// in the same manager twice, as marked and as read table, so OPENFILE has to accept a table that
// is already open.
bool openRunTables(RunMonitor &monitor, std::initializer_list<abc::FileManager *> tables)
{
    for (abc::FileManager *fm : tables)
        if (const store::Error e = GV_CHKOPEN.OPENFILE(*fm); !e.ok()) {
            monitor.fail(QStringLiteral("Unable to open ") + fm->fileName() + QStringLiteral("|Error: ") + e.text());
            return false;
        }
    return true;
}

WorkRowSlices::WorkRowSlices(abc::FileManager &rows, const char *nameField)
    : m_rows(rows)
    , m_oid(rows.columnOf("OID"))
    , m_name(rows.columnOf(nameField))
{
}

// Pages by row id instead of by offset. With ids 1 to 4500 and a limit of 2000, the calls end at
// 2000, at 4000 and, with a short slice of 500, at 4500; the call after that returns an empty
// slice without a query.
store::Error WorkRowSlices::next(int limit, std::vector<Row> &slice)
{
    slice.clear();
    store::Table *table = m_rows.table();
    if (!table)
        return store::Error::of(store::FileNotOpen, m_rows.fileName());
    // -1 means the end is not yet known. It is fixed on the first call, so rows appended during
    // the run are not read, and a highest id of 0 ends the reading at once.
    if (m_high < 0) {
        store::RowId high = 0;
        if (const store::Error e = table->highestRowId(high); !e.ok())
            return e;
        m_high = high;
    }
    // A fresh work table is only appended to: its row ids are its file order. A slice is read by
    // one statement, only the two fields, each as its field holds it.
    if (limit <= 0 || m_after >= m_high)
        return {};
    std::vector<store::SliceRow> rows;
    if (const store::Error e = table->columnsAfter(m_after, m_high, limit, { m_oid, m_name }, rows); !e.ok())
        return e;
    // The values come in the order the columns were asked for, so `at` is 0 for the OID and 1 for
    // the name, while `c` is the table's own column number, needed for the declared width.
    const auto field = [&](const store::SliceRow &r, std::size_t at, int c) {
        const int width = m_rows.info().store.columns[c].width;
        return rt::clip(rt::cutToWidth(store::asText(r.values[at]), width));
    };
    for (const store::SliceRow &r : rows)
        slice.push_back({ field(r, 0, m_oid), field(r, 1, m_name) });
    // A short slice proves the range is used up. The test also guards rows.back(): limit is above
    // 0 here, so an empty result takes the first branch.
    m_after = int(rows.size()) < limit ? m_high : rows.back().rowid;
    return {};
}

// What start works out once for the whole pass. Either slices or work is set, according to
// m_marking; a pass in file order leaves both null and needs just the marked table and the mark's
// column.
struct MarkPass::Reader {
    abc::FileManager *marked = nullptr;
    abc::FileManager *read = nullptr; // the marked table itself, or the work rows
    int mark = -1; // the mark's column in the marked table
    int name = -1; // in the marked table
    std::unique_ptr<abc::SliceReader> slices; // clearing
    std::unique_ptr<WorkRowSlices> work; // marking
};

MarkPass::MarkPass(abc::Context &db, MarkedTable table, bool marking, int slice)
    : m_db(db)
    , m_table(table)
    , m_marking(marking)
    , m_slice(std::max(1, slice))
{
}

MarkPass::~MarkPass() = default;

std::unique_ptr<MarkPass> MarkPass::clearing(abc::Context &db, MarkedTable table, int slice)
{
    return std::unique_ptr<MarkPass>(new MarkPass(db, table, false, slice));
}

std::unique_ptr<MarkPass> MarkPass::clearingInFileOrder(abc::Context &db, MarkedTable table, int rowIds)
{
    // Here the slice counts row ids and not records, so gaps left by deleted records make a slice
    // smaller.
    std::unique_ptr<MarkPass> pass(new MarkPass(db, table, false, rowIds));
    pass->m_fileOrder = true;
    return pass;
}

std::unique_ptr<MarkPass> MarkPass::marking(abc::Context &db, MarkedTable table, int slice)
{
    return std::unique_ptr<MarkPass>(new MarkPass(db, table, true, slice));
}

// Returns false so that a step can end with `return fail(...)`; the flag makes every later step
// return at once.
bool MarkPass::fail(RunMonitor &monitor, const QString &file, const QString &error)
{
    monitor.fail(QStringLiteral("Unable to write ") + file + QStringLiteral("|Error: ") + error);
    m_failed = true;
    return false;
}

// Hands the reader to m_reader last, so a start that fails leaves it null. A failed open sets
// m_failed directly, since openRunTables has already told the monitor; calling fail as well would
// report it twice.
bool MarkPass::start(RunMonitor &monitor)
{
    const bool contacts = m_table == MarkedTable::Contacts;
    auto r = std::make_unique<Reader>();
    r->marked = contacts ? &Access_KM_CONTACT(m_db) : &Access_KM_COMPANY(m_db);
    r->read = !m_marking ? r->marked : contacts ? &Access_WKMTMP1(m_db) : &Access_WKMTMP4(m_db);
    if (!openRunTables(monitor, { r->marked, r->read })) {
        m_failed = true;
        return false;
    }
    const char *name = contacts ? "NAME1" : "COMPANY_NAME";
    r->mark = r->marked->columnOf("SYSTEM1");
    r->name = r->marked->columnOf(name);
    if (m_fileOrder) {
        store::Table *table = r->marked->table();
        store::RowId high = 0;
        if (const store::Error e = table ? table->highestRowId(high) : store::Error::of(store::FileNotOpen, r->marked->fileName());
            !e.ok()) {
            fail(monitor, r->marked->fileName(), e.text());
            return false;
        }
        // The end is taken once, so records added during the pass lie beyond it. Progress is then
        // measured in row ids, not in records.
        m_high = high;
        monitor.setRange(m_high);
        monitor.setValue(0);
        m_reader = std::move(r);
        return true;
    }
    if (m_marking)
        r->work = std::make_unique<WorkRowSlices>(*r->read, name);
    else
        r->slices = std::make_unique<abc::SliceReader>(
            *r->marked, r->marked->info().keyIndex(contacts ? "DK_NAME1" : "DK_COMPANY_NAME"), std::vector<int> { r->name, r->mark });
    std::int64_t total = 0;
    (void)r->read->records(total); // the count only sizes the progress
    monitor.setRange(total);
    monitor.setValue(0);
    m_reader = std::move(r);
    return true;
}

// True means call again; false means the pass has ended, and failed() tells whether by an error or
// by reaching the end.
bool MarkPass::step(RunMonitor &monitor)
{
    if (m_failed || m_done)
        return false;
    if (!m_reader && !start(monitor))
        return false;
    if (m_fileOrder)
        return stepInFileOrder(monitor);
    Reader &r = *m_reader;
    abc::FileManager &marked = *r.marked;
    // Opened before the read, so that the slice is read and written within one unit.
    store::Transaction unit(m_db.session(), { marked.fileName() });
    if (!unit.ok())
        return fail(monitor, marked.fileName(), unit.error().text());
    std::vector<store::SliceRow> slice;
    std::vector<WorkRowSlices::Row> work;
    const store::Error read = m_marking ? r.work->next(m_slice, work) : r.slices->next(m_slice, slice);
    if (!read.ok())
        return fail(monitor, r.read->fileName(), read.text());
    // Just one of the two vectors is filled in a pass, so both being empty means its source has
    // run out. Nothing has been written yet, so the unit needs no commit.
    if (slice.empty() && work.empty()) {
        m_done = true;
        return false;
    }
    std::vector<store::SliceRow> writes;
    QString last;
    if (m_marking) {
        std::vector<store::Value> oids;
        for (const WorkRowSlices::Row &row : work)
            oids.push_back(row.oid);
        last = QStringLiteral("Marking ") + work.back().name;
        std::vector<store::SliceRow> found;
        if (const store::Error e = marked.table()->matchingIn(
                marked.info().keyIndex("PK_OID"), marked.columnOf("OID"), oids, -1, {}, { r.mark }, found);
            !e.ok())
            return fail(monitor, marked.fileName(), e.text());
        // The writes follow the records found, not the work rows, so an OID without a record adds
        // none. The present mark is not compared: a record already at 'Y' is written and counted
        // again.
        for (const store::SliceRow &row : found)
            writes.push_back({ row.rowid, { QStringLiteral("Y") } });
    } else {
        // Only 'Y' is cleared: any other value is left as it is.
        for (const store::SliceRow &row : slice)
            if (rt::clip(store::asText(row.values[std::size_t(r.mark)])) == u"Y")
                writes.push_back({ row.rowid, { QStringLiteral("N") } });
        last = QStringLiteral("Clearing ") + rt::clip(store::asText(slice.back().values[std::size_t(r.name)]));
    }
    std::vector<store::RowId> held;
    std::int64_t written = 0;
    store::Error failure = marked.updateSlice({ r.mark }, writes, &written, &held);
    // Records held elsewhere come back as ids, not as an error, so they are turned into one here
    // to stop the pass.
    if (!failure && !held.empty())
        failure = store::Error::of(store::RecordHeld, marked.fileName());
    // What was written before a failure stays written.
    if (const store::Error e = unit.commit(); !e.ok() && failure.ok())
        failure = e;
    else if (e.ok())
        m_changed += written;
    m_read += std::int64_t(slice.size() + work.size());
    monitor.setValue(m_read);
    monitor.setText(last);
    if (!failure.ok())
        return fail(monitor, marked.fileName(), failure.text());
    return true;
}

bool MarkPass::stepInFileOrder(RunMonitor &monitor)
{
    Reader &r = *m_reader;
    abc::FileManager &marked = *r.marked;
    store::Table *table = marked.table();
    if (m_after >= m_high || !table) {
        m_done = true;
        return false;
    }
    // The slice is the range above m_after up to and including upTo. With m_high 9000 and 4000 ids
    // a slice, the ranges end at 4000, 8000 and 9000.
    const store::RowId upTo = std::min<store::RowId>(m_high, m_after + m_slice);
    store::Transaction unit(m_db.session(), { marked.fileName() });
    if (!unit.ok())
        return fail(monitor, marked.fileName(), unit.error().text());
    // Only 'Y' is cleared: any other value is left as it is.
    const store::Condition where = store::Condition::compare(r.mark, store::Condition::Cmp::Eq, QStringLiteral("Y"));
    std::vector<store::RowId> held;
    store::Error failure = table->heldMeeting(where, held);
    // The held records are asked for over the whole table, so those outside this slice are
    // dropped; otherwise one far ahead would stop the pass too early.
    std::erase_if(held, [&](store::RowId id) { return id <= m_after || id > upTo; });
    std::int64_t written = 0;
    if (failure.ok() && held.empty()) {
        failure = table->updateMeeting(
            where, m_after, upTo, { { r.mark, QStringLiteral("Y"), QStringLiteral("N") } }, {}, &written);
    } else if (failure.ok()) {
        // A record another session holds: the others of the slice are written one by one and the run
        // stops at the end of the slice, as a failed write stops it.
        std::vector<store::RowId> meeting;
        failure = table->rowsMeeting(where, m_after, upTo, meeting);
        std::vector<store::SliceRow> writes;
        for (store::RowId id : meeting)
            writes.push_back({ id, { QStringLiteral("N") } });
        // Emptied because updateSlice reports afresh which records it could not write; a hold
        // released in the meantime then no longer stops the pass.
        held.clear();
        if (failure.ok())
            failure = marked.updateSlice({ r.mark }, writes, &written, &held);
        if (failure.ok() && !held.empty())
            failure = store::Error::of(store::RecordHeld, marked.fileName());
    }
    if (failure.ok()) {
        if (const store::Error e = unit.commit(); !e.ok())
            failure = e;
        else
            m_changed += written;
    } else if (written > 0 && unit.commit().ok()) {
        m_changed += written; // what was written before a failure stays written
    }
    m_after = upTo;
    monitor.setValue(upTo);
    if (!failure.ok())
        return fail(monitor, marked.fileName(), failure.text());
    return true;
}

} // namespace kmcrm
