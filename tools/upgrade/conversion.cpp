/*
 * Rebuilds a table file under a new record layout for each company of a run and swaps it in for
 * the old one. `convertTable` walks the companies, clears leftovers and decides from each
 * `Outcome` whether to go on, ask or stop. `convertCompany` does one company inside a transaction:
 * it copies the records, builds the keys and renames the files. Each record is first copied by
 * column name and then finished by the callbacks of the `TableConversion`, which callers must fill
 * in before the run starts. Those callbacks may keep state between records, so the order of the
 * hooks matters.
 */
#include "tools/upgrade/conversion.h"

#include "platform/abc/tablesupport.h"
#include "platform/rt/text.h"
#include "platform/store/condition.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "tools/upgrade/progress.h"
#include "tools/upgrade/upgraderun.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

namespace upgrade
{

namespace
{

// Empty in a normal run, in which case the copy loop goes straight to the insert. It is shared by
// the whole process, so a test that sets it must also clear it.
std::function<store::Error(const QString &, std::int64_t)> g_appendFault;

// Zero or a negative `n` gives 1. The result fits 64 bits up to `n` = 18.
std::int64_t power10(int n)
{
    std::int64_t p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// Divides, rounding half away from zero.
std::int64_t divideRounded(std::int64_t v, std::int64_t by)
{
    // Integer division cuts towards zero and the remainder keeps the sign of `v`, so the
    // correction has to follow that sign. For -125 by 10, `q` is -12 and `r` is -5; twice 5
    // reaches 10, so the result is -13. For 124 the remainder 4 is too small and 12 stands.
    std::int64_t q = v / by;
    const std::int64_t r = v % by;
    if (std::llabs(r) * 2 >= by)
        q += v < 0 ? -1 : 1;
    return q;
}

// A decimal is held as a whole number scaled by its column's places, so the raw number means
// nothing without `from` and `to`. Each branch therefore rescales by the difference in places
// instead of passing the number on.
store::Value convert(const store::ColumnDef &from, const store::Value &v, const store::ColumnDef &to)
{
    using store::ColumnType;
    switch (to.type) {
    case ColumnType::Text: {
        QString s = store::asText(v);
        // The text is cut to the width first and clipped afterwards, so blanks that the cut leaves
        // at the end go too. A width of 0 means no limit.
        if (to.width > 0)
            s = s.left(to.width);
        return rt::clip(s);
    }
    case ColumnType::Blob:
        return store::asBytes(v);
    case ColumnType::Real:
        // Puts the decimal point back: 1234 with two places becomes 12.34.
        if (from.type == ColumnType::Decimal)
            return double(store::asInt(v)) / double(power10(from.places));
        return store::asReal(v);
    case ColumnType::Decimal:
        if (from.type == ColumnType::Decimal) {
            // More places only multiply and lose nothing: 150 with two places becomes 15000 with
            // four. Fewer places divide and round, so 12345 with four places becomes 123 with two.
            if (to.places >= from.places)
                return store::asInt(v) * power10(to.places - from.places);
            return divideRounded(store::asInt(v), power10(from.places - to.places));
        }
        if (from.type == ColumnType::Real)
            return std::int64_t(std::llround(store::asReal(v) * double(power10(to.places))));
        // A plain whole number has no places yet, so 5 becomes 500 in a column with two.
        return store::asInt(v) * power10(to.places);
    case ColumnType::Int:
        if (from.type == ColumnType::Decimal)
            return divideRounded(store::asInt(v), power10(from.places));
        if (from.type == ColumnType::Real)
            return std::int64_t(std::llround(store::asReal(v)));
        return store::asInt(v);
    }
    return v;
}

// Gives each column an empty value of its own type, so a column that neither the label copy nor
// the callback fills is still written with a fitting type. It does not look at declared defaults;
// `blankRecord` does that.
store::Row blankRow(const store::TableDef &def)
{
    store::Row row;
    row.reserve(def.columnCount);
    for (int i = 0; i < def.columnCount; ++i) {
        switch (def.columns[i].type) {
        case store::ColumnType::Text:
            row.emplace_back(QString());
            break;
        case store::ColumnType::Blob:
            row.emplace_back(QByteArray());
            break;
        case store::ColumnType::Real:
            row.emplace_back(0.0);
            break;
        default:
            row.emplace_back(std::int64_t(0));
        }
    }
    return row;
}

// What became of one company's file.
struct Outcome {
    // The kind tells `convertTable` how to go on. Done is counted and Skipped passes without a
    // failure; the others mark the company unfinished. Question lets the user stop the run,
    // Message tells and goes on, and Busy stops the run or asks, depending on the form of the
    // conversion. A Message without text means the user has already been told.
    enum Kind { Done, Skipped, Busy, Question, Message } kind = Done;
    QString text;
    static Outcome of(Kind k, const QString &t = QString()) { return Outcome { k, t }; }
};

bool busy(const store::Error &e)
{
    return e.code == store::FileLocked || e.code == 5;
}

// Takes one company from the old file to the swapped-in new one. Each early return leaves before
// the commit, so the transaction ends without it and the renames do not take effect. The texts
// returned are complete messages, ready to be shown by the caller.
Outcome convertCompany(Run &run, const TableConversion &cv, const Company &company, const QString &oldPath,
    const QString &newPath, const QString &keptPath)
{
    store::Session &session = run.context().session();
    // The old file's database is locked for writing from here to the commit: nobody changes the
    // records being copied, and nobody sees the files half swapped.
    store::Transaction tx(session, { oldPath });
    if (!tx.ok())
        return busy(tx.error()) ? Outcome::of(Outcome::Busy, tx.error().text())
                                : Outcome::of(Outcome::Question, cv.openFailure + tx.error().text());
    store::Table old(session, cv.oldLayout->store);
    if (store::Error e = old.open(oldPath)) {
        // The file does not have the old layout, so there is nothing here for this conversion to
        // read. That is no failure.
        if (e.code == store::InvalidRecordDeclaration)
            return Outcome::of(Outcome::Skipped);
        if (busy(e))
            return Outcome::of(Outcome::Busy, e.text());
        return Outcome::of(Outcome::Question, cv.openFailure + e.text());
    }
    if (cv.beforeCopy)
        cv.beforeCopy(company);
    struct After {
        const TableConversion &cv;
        ~After()
        {
            // Being a destructor, this runs on each way out from here on, so a table opened by
            // `beforeCopy` is also released after an error. It does not run if the old file failed
            // to open, because `beforeCopy` has not run then either.
            if (cv.afterCopy)
                cv.afterCopy();
        }
    } after { cv };
    const QString createFailure = QStringLiteral("Unable to create record.|Continue next database conversion.|");
    store::Table fresh(session, cv.newLayout->store);
    // The records go in without keys, which are built in one pass at the end instead of being kept
    // up with each insert.
    if (store::Error e = fresh.createUnkeyed(newPath))
        return Outcome::of(Outcome::Message, createFailure + e.text());

    // The row ids are collected before anything is copied. A read error during the walk thus shows
    // up before the first record is written.
    std::vector<store::RowId> order;
    std::int64_t total = 0;
    (void)old.count(total); // the count only numbers the progress lines
    // Every old record, or none: a copy short of some would be swapped in for the whole file.
    if (cv.readKey) {
        store::Cursor walk(old, cv.oldLayout->keyIndex(cv.readKey));
        walk.reset(store::Cursor::Forward);
        store::Row row;
        store::RowId id;
        store::Error e;
        while ((e = walk.next(row, id)).ok())
            order.push_back(id);
        if (e.code != store::RecordNotAvailable) // 33 is the end of the key
            return Outcome::of(Outcome::Message, createFailure + e.text());
    } else {
        store::RowId highest = 0;
        store::Error e = old.highestRowId(highest);
        // The empty condition excludes nothing, so this collects the ids of the rows from 0 up to
        // the highest one.
        if (!e)
            e = old.rowsMeeting(store::Condition(), 0, highest, order);
        if (e)
            return Outcome::of(Outcome::Message, createFailure + e.text());
    }
    Progress &progress = run.progress();
    const store::Row blank = blankRow(cv.newLayout->store);
    std::int64_t n = 0;
    for (store::RowId id : order) {
        store::Row row;
        // A record that was listed but cannot be read stops the company; leaving it out would lose
        // it from the new file.
        if (store::Error e = old.get(id, row))
            return Outcome::of(Outcome::Message, createFailure + e.text());
        if (cv.progressLine)
            progress.setMsg2(cv.progressLine(n, total, row));
        // A record left out here does not raise `n`, so the number in the progress line counts the
        // records appended, not those read.
        if (cv.keep && !cv.keep(row, false))
            continue;
        // Each record starts from a new copy of the blank row, so no value from the previous
        // record can leak into it. The label copy must come before `copy`, which is free to
        // overwrite its results.
        store::Row out = blank;
        copyByLabel(*cv.oldLayout, row, *cv.newLayout, out);
        if (cv.copy)
            cv.copy(row, out);
        store::Error e = g_appendFault ? g_appendFault(newPath, n) : store::Error();
        if (!e)
            e = fresh.insert(out);
        if (e)
            return Outcome::of(Outcome::Message, createFailure + e.text());
        // The second call comes only after the insert worked, so `keep` can remember the record as
        // really written.
        if (cv.keep && !cv.keep(row, true))
            return Outcome::of(Outcome::Message); // keep has told the user
        if (++n % 20 == 0)
            progress.yield();
    }
    progress.setMsg2(QStringLiteral("Build key..."));
    if (store::Error e = fresh.rebuildKeys(newPath))
        return Outcome::of(
            Outcome::Question, QStringLiteral("Build key error.|Error:") + e.text() + QStringLiteral("|Continue next database?"));
    // Both tables are closed before the renames, which move the files they were opened on.
    fresh.close();
    old.close();
    const QString next = QStringLiteral("|Continue upgrade for next database?");
    // The old file has to move away first, because the new one takes over its name. With base
    // "company" that is company.tps to company.420, then company.425 to company.tps.
    if (store::Error e = store::renameTable(session, oldPath, keptPath); e && e.code != store::FileNotFound)
        return Outcome::of(Outcome::Question, cv.firstRename + e.text() + next);
    if (store::Error e = store::renameTable(session, newPath, oldPath))
        return Outcome::of(Outcome::Question, cv.secondRename + e.text() + next);
    // The log record goes with the swap: a company is either converted and logged or neither.
    if (!cv.logKey.isEmpty() && WriteUpgradeLog(run, 1, company.folder, cv.logKey, cv.logText) != 0)
        return Outcome::of(Outcome::Message);
    if (store::Error e = tx.commit())
        return Outcome::of(Outcome::Question, cv.secondRename + e.text() + next);
    return Outcome::of(Outcome::Done);
}

} // namespace

// Goes through a record object of the layout so that its declared defaults end up in the row. The
// object is released here, and the caller owns only the row.
store::Row blankRecord(const abc::TableInfo &info)
{
    void *rec = info.newRecord();
    store::Row row;
    info.toRow(rec, row);
    info.deleteRecord(rec);
    return row;
}

void setAppendFault(std::function<store::Error(const QString &, std::int64_t)> fault)
{
    g_appendFault = std::move(fault);
}

// Names are compared without regard to case, and the first old column that matches is used. `out`
// must already have a value for each new column, since this assigns by index and does not grow the
// row. Old columns without a counterpart are dropped silently.
void copyByLabel(const abc::TableInfo &from, const store::Row &old, const abc::TableInfo &to, store::Row &out)
{
    const store::TableDef &f = from.store;
    const store::TableDef &t = to.store;
    for (int c = 0; c < t.columnCount; ++c) {
        for (int o = 0; o < f.columnCount; ++o) {
            if (qstricmp(f.columns[o].name, t.columns[c].name) == 0) {
                out[c] = convert(f.columns[o], old[o], t.columns[c]);
                break;
            }
        }
    }
}

// Only the addresses of the two layouts and of `shown` are kept, so all three must outlive the
// returned conversion. `shown` has to be a field of the old layout, because the progress line
// reads it from the old row.
TableConversion loggedConversion(const QString &base, const abc::TableInfo &from, const abc::TableInfo &to, const QString &newExt,
    const QString &oldExt, const QString &caption, const QString &title, const QString &logKey, const QString &logText,
    const char *shown)
{
    TableConversion cv;
    cv.base = base;
    cv.oldLayout = &from;
    cv.newLayout = &to;
    cv.newExtension = newExt;
    cv.oldExtension = oldExt;
    cv.caption = caption;
    cv.windowText = title;
    cv.logKey = logKey;
    cv.logText = logText;
    cv.clearFailure = QStringLiteral("Unable to clear previous upgrade %1.|Continue next database conversion.|").arg(base);
    cv.openFailure = QStringLiteral("Unable to open %1.|Continue next database conversion?|").arg(base);
    cv.firstRename = QStringLiteral("Error in rename tps to %1%2 .|Error:").arg(base, oldExt);
    cv.secondRename = QStringLiteral("Error in rename %1%2 to tps.|Error:").arg(base, newExt);
    cv.progressLine = [&from, shown](std::int64_t n, std::int64_t total, const store::Row &old) -> QString {
        store::Row row = old;
        return QStringLiteral("Process: %1/%2 ").arg(n).arg(total) + Fields(from, row).text(shown);
    };
    return cv;
}

// Call this after `base`, the old extension, the old layout and any hooks have been set: it takes
// them as they are now and wraps the existing hooks. Replacing `beforeCopy` afterwards would lose
// the reset between companies, and numbers seen in one company would then count as repeats in the
// next.
void keepFirstOf(TableConversion &cv, std::initializer_list<const char *> fields)
{
    auto seen = std::make_shared<std::set<std::vector<std::int64_t>>>();
    // The repeats a company left behind, named to the user so that none goes unnoticed.
    auto left = std::make_shared<QStringList>();
    auto company = std::make_shared<QString>();
    auto before = cv.beforeCopy;
    cv.beforeCopy = [seen, left, company, before](const Company &c) {
        seen->clear();
        left->clear();
        *company = c.name;
        if (before)
            before(c);
    };
    auto after = cv.afterCopy;
    const QString kept = cv.base + cv.oldExtension;
    cv.afterCopy = [left, company, after, kept] {
        if (after)
            after();
        if (!left->isEmpty())
            inform(QStringLiteral("%1: these records repeat a number already converted and are kept only in %2:|")
                       .arg(*company, kept)
                + left->join(QStringLiteral(", ")));
    };
    const abc::TableInfo *info = cv.oldLayout;
    std::vector<const char *> names(fields);
    // Answers two kinds of call. Before the insert, a value already seen is noted for the user and
    // refused. After the insert, the value is remembered and the answer is true. With two fields
    // holding 7 and 1, a second such record is listed as "7/1".
    cv.keep = [seen, left, info, names](const store::Row &old, bool appended) {
        store::Row row = old;
        Fields f(*info, row);
        std::vector<std::int64_t> value;
        QStringList shown;
        for (const char *name : names) {
            value.push_back(f.number(name));
            shown << QString::number(value.back());
        }
        if (appended)
            seen->insert(value);
        else if (seen->count(value))
            left->push_back(shown.join(u'/'));
        return appended || !seen->count(value);
    };
}

// Goes through the companies one at a time, each with its own outcome, so one that fails does not
// undo those already converted. Leaving the loop early still passes through the end, where the
// session's waiting time is restored and the progress window closed.
ConversionResult convertTable(Run &run, const TableConversion &cv)
{
    ConversionResult result;
    Progress &progress = run.progress();
    progress.open(cv.caption, cv.windowText);
    store::Session &session = run.context().session();
    // Another writer is waited for one second, then the company counts as busy.
    const int recover = session.recoverSeconds();
    session.setRecoverSeconds(1);
    for (const Company &company : run.companies()) {
        const QString oldPath = Run::fileIn(company.folder, cv.base + QStringLiteral(".tps"));
        const QString newPath = Run::fileIn(company.folder, cv.base + cv.newExtension);
        const QString keptPath = Run::fileIn(company.folder, cv.base + cv.oldExtension);
        bool exists = false;
        if (store::Error e = store::tableExists(session, oldPath, exists)) {
            result.failed = true;
            run.unfinished(company);
            if (!ask(cv.openFailure + e.text()))
                break;
            continue;
        }
        if (!exists)
            continue;
        // `exists` is reused here: from now on it says whether a file with the new extension is
        // already there.
        if (store::Error e = store::tableExists(session, newPath, exists)) {
            inform(cv.clearFailure + e.text());
            run.unfinished(company);
            continue;
        }
        // Such a file is left from an earlier attempt, since a finished swap renames it away. It
        // must go before the new one is created under the same name. If it has vanished in the
        // meantime, that is fine.
        if (exists) {
            store::Table left(session, cv.newLayout->store);
            if (store::Error e = left.dropFile(newPath); e && e.code != store::FileNotFound) {
                inform(cv.clearFailure + e.text());
                run.unfinished(company);
                continue;
            }
        }
        // Asked before the log is touched, so a company passed by here gets no log record.
        if (cv.wanted && !cv.wanted(company))
            continue;
        const bool logged = !cv.logKey.isEmpty();
        if (logged) {
            progress.setMsg1(company.name + u' ' + oldPath);
            // An answer of 1 passes the company by before its file is opened. The second call,
            // with 1 as its mode, is made in `convertCompany` after the swap, within the same
            // transaction.
            if (WriteUpgradeLog(run, 0, company.folder, cv.logKey, cv.logText) == 1)
                continue;
        } else {
            progress.setMsg2(company.name + u' ' + oldPath);
        }
        const Outcome o = convertCompany(run, cv, company, oldPath, newPath, keptPath);
        if (o.kind == Outcome::Done) {
            ++result.converted;
            continue;
        }
        if (o.kind == Outcome::Skipped)
            continue;
        result.failed = true;
        run.unfinished(company);
        if (o.kind == Outcome::Busy && logged) {
            // The log-guarded steps have no "in progress" answer: their open question stands.
            if (!ask(cv.openFailure + o.text))
                break;
            continue;
        }
        if (o.kind == Outcome::Busy) {
            inform(QStringLiteral("Another upgrade is in progress.|Upgrade aborted.|") + o.text);
            break;
        }
        if (o.kind == Outcome::Message) {
            if (!o.text.isEmpty())
                inform(o.text);
            continue;
        }
        // A "No" ends the run for the companies still to come; those already committed stay
        // converted.
        if (!ask(o.text))
            break;
    }
    session.setRecoverSeconds(recover);
    progress.close();
    return result;
}

} // namespace upgrade

namespace upgrade
{

// Returns a reference into the row, so assigning through it changes the row itself. The name must
// be a field of the layout, which the assertion checks only where assertions are compiled in. A
// field that spans several columns gives its first one.
store::Value &Fields::operator[](const char *name)
{
    const int field = m_info.fieldIndex(name);
    Q_ASSERT(field >= 0);
    return m_row[m_info.fields[field].firstColumn];
}

} // namespace upgrade
