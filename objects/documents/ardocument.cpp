/*
 * Works out what is owed on receivables documents: the amount of a transaction's total line less
 * the receipt and set-off lines filed under the document's code and number. The sums come from one
 * joined statement over lines and headers where the store can run it, otherwise from a walk of the
 * key line by line; both ways must apply the same rules, or the figures would depend on where the
 * tables lie. These reads go through the shared A_ alias tables, and the single-record lookups and
 * the walk move their current records. INIT has to come first; while the tables are closed the
 * allocation sums are 0.
 */
#include "objects/documents/ardocument.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_letrans.h"
#include "data/dictionary/tables/a_letrans2.h"
#include "data/dictionary/tables/a_letxsub2.h"
#include "data/dictionary/tables/wletrans.h"
#include "data/kmdata.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/tablesupport.h"
#include "platform/rt/text.h"
#include "platform/store/collation.h"
#include "platform/store/joinedread.h"
#include "platform/store/keyedread.h"
#include "platform/store/table.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>
#include <vector>

namespace
{

constexpr std::int16_t kTotalLine = 1;
// Lines up to this number are not allocations; the statement tests ITEMNO > 10 and the walk skips
// ITEMNO <= 10, which is the same rule.
constexpr std::int16_t kLastFixedLine = 10;
constexpr std::int16_t kDatedMode = 2;

// Only receipts and set-offs settle documents: an item line filed under the same code and
// product code as a document's number is no allocation.
bool settles(const QString &code)
{
    const QString c = rt::clip(code);
    return c == u"ARR" || c == u"ARO";
}

// The store's column for a dictionary field. The name must be one the table declares, since the
// index found for it is used unchecked.
int columnOf(abc::FileManager &fm, const char *field)
{
    const abc::TableInfo &info = fm.info().base();
    return info.fields[info.fieldIndex(field)].firstColumn;
}

// The decimal places the store keeps for a field, needed to turn its scaled integers into
// decimals: with 2 places 12345 is 123.45. The table must have been opened, as its pointer is used
// unchecked.
int placesOf(abc::FileManager &fm, const char *field)
{
    return fm.table()->def().columns[columnOf(fm, field)].places;
}

// The allocation lines of the documents of any of `codes` with any of `numbers`, read over the
// lines' (SRC_MODULE, PROD_CODE) key joined to their headers in one statement, each with `fields` of
// the line, in the lines' file order. False when the two tables are not in one database folder.
bool allocationLines(abc::FileManager &lines, abc::FileManager &headers, const QStringList &codes,
    const QStringList &numbers, std::int16_t mode, std::int32_t date, const std::vector<const char *> &fields,
    std::vector<store::Row> &rows)
{
    store::Table *l = lines.table();
    store::Table *h = headers.table();
    if (!l || !h)
        return false;
    using store::JoinedRead;
    using Cmp = store::Condition::Cmp;
    // Part 0 of SRC_MODULE_KEY on the lines is the document's code and part 1 its number; anyOf
    // relies on that order.
    const store::KeyDef &byDocument = l->def().keys[lines.info().keyIndex("SRC_MODULE_KEY")];
    const store::KeyDef &bySerial = h->def().keys[headers.info().keyIndex("TRAN_NO_KEY")];
    const store::KeyDef &byCode = h->def().keys[headers.info().keyIndex("SRC_MODULE_KEY")];
    JoinedRead read;
    // The lines are source 0 and the headers source 1, tied by TRAN_NO; the column(0, ...) and
    // column(1, ...) calls below count on these positions.
    read.sources = { { l, {}, {}, false },
        { h, { { JoinedRead::column(0, columnOf(lines, "TRAN_NO")), bySerial.parts[0].column, bySerial.noCase() } },
            {}, false } };
    const int kind = JoinedRead::column(1, byCode.parts[0].column);
    const auto anyOf = [&](int part, const QStringList &values) {
        std::vector<JoinedRead::Test> any;
        for (const QString &v : values)
            any.push_back({ JoinedRead::column(0, byDocument.parts[part].column), Cmp::Eq, rt::clip(v), byDocument.noCase() });
        return any;
    };
    // A line has to meet each list, and within a list one test is enough. Codes and numbers are
    // tested apart: codes ARB, ACS with numbers 1, 2 also let through ARB 2 when only ARB 1 and
    // ACS 2 were wanted, so a caller with several documents must sort the rows itself.
    read.tests = { anyOf(0, codes), anyOf(1, numbers),
        { { JoinedRead::column(0, columnOf(lines, "ITEMNO")), Cmp::Gt, std::int64_t(kLastFixedLine) } },
        { { kind, Cmp::Eq, QStringLiteral("ARR"), byCode.noCase() },
            { kind, Cmp::Eq, QStringLiteral("ARO"), byCode.noCase() } } };
    if (mode == kDatedMode)
        read.tests.push_back({ { JoinedRead::column(1, columnOf(headers, "DOC_DATE")), Cmp::Le, std::int64_t(date) } });
    // File order matters to the SUMALLOCATED that rounds after each line; another order could
    // change its cents.
    read.order = { { JoinedRead::rowId(0) } };
    for (const char *f : fields)
        read.columns.push_back(JoinedRead::column(0, columnOf(lines, f)));
    return store::joinedRead(read, rows).ok();
}

// The allocation sums of a document's lines: the base amounts, and each line's foreign amount (its
// base amount where it has none). False as allocationLines.
bool sumJoined(abc::FileManager &lines, abc::FileManager &headers, const QString &code, const QString &number,
    std::int16_t mode, std::int32_t date, rt::Decimal &amount, rt::Decimal &foreign)
{
    std::vector<store::Row> rows;
    if (!allocationLines(lines, headers, { code }, { number }, mode, date, { "AMOUNT", "FOREIGNAMOUNT" }, rows))
        return false;
    std::int64_t base = 0, other = 0;
    for (const store::Row &r : rows) {
        base += store::asInt(r[0]);
        // The base integer stands in unchanged for a missing foreign one, which relies on both
        // fields having the same places.
        other += store::asInt(r[1]) != 0 ? store::asInt(r[1]) : store::asInt(r[0]);
    }
    amount = rt::Decimal::fromScaled(base, placesOf(lines, "AMOUNT"));
    foreign = rt::Decimal::fromScaled(other, placesOf(lines, "FOREIGNAMOUNT"));
    return true;
}

// The base amounts of the allocation lines in the lines' file order. False as allocationLines.
bool amountsJoined(abc::FileManager &lines, abc::FileManager &headers, const QString &code, const QString &number,
    std::int16_t mode, std::int32_t date, std::vector<rt::Decimal> &amounts)
{
    std::vector<store::Row> rows;
    if (!allocationLines(lines, headers, { code }, { number }, mode, date, { "AMOUNT" }, rows))
        return false;
    const int places = placesOf(lines, "AMOUNT");
    for (const store::Row &r : rows)
        amounts.push_back(rt::Decimal::fromScaled(store::asInt(r[0]), places));
    return true;
}

} // namespace

CARDOCUMENT::CARDOCUMENT(abc::Context &context)
    : BizObject(context)
{
}

std::int16_t CARDOCUMENT::INIT(CVQXSYSTEM &system)
{
    SYSOBJ = &system;
    // A table that fails to open does not change the result of 0; SUMALLOCATED and figuresOf
    // therefore test isOpen before they read.
    for (abc::FileManager *f : { &kmdata::Access_A_LETXSUB2(context()), &kmdata::Access_A_LETRANS(context()),
             &kmdata::Access_A_LETRANS2(context()) })
        GV_CHKOPEN.openShown(*f, QStringLiteral("S"));
    return 0;
}

void CARDOCUMENT::GETTOTALLINE(std::int64_t tranNo, rt::Decimal &amount, rt::Decimal &foreignAmount)
{
    // Cleared first, so that a transaction without a total line gives 0 and not the caller's old
    // values.
    amount = rt::Decimal();
    foreignAmount = rt::Decimal();
    abc::FileManager &lines = kmdata::Access_A_LETXSUB2(context());
    auto &line = kmdata::A_LETXSUB2_RECORD(context());
    lines.clearBuffer();
    line.TRAN_NO = std::int32_t(tranNo);
    line.ITEMNO = kTotalLine;
    if (!lines.fetch("TRAN_NO_KEY").ok())
        return;
    amount = line.AMOUNT.value();
    foreignAmount = line.FOREIGNAMOUNT.value().isZero() ? line.AMOUNT.value() : line.FOREIGNAMOUNT.value();
}

void CARDOCUMENT::SUMALLOCATED(const QString &documentCode, const QString &documentNo, std::int16_t mode,
    std::int32_t date, rt::Decimal &allocated, rt::Decimal &allocatedForeign)
{
    allocated = rt::Decimal();
    allocatedForeign = rt::Decimal();
    abc::FileManager &lines = kmdata::Access_A_LETXSUB2(context());
    abc::FileManager &headers = kmdata::Access_A_LETRANS2(context());
    if (!lines.isOpen() || !headers.isOpen())
        return;
    // False leaves both sums untouched at 0, so the walk below can add to them from the start.
    if (sumJoined(lines, headers, documentCode, documentNo, mode, date, allocated, allocatedForeign))
        return;
    // Tables kept apart: the same rule line by line.
    forEachAllocation(documentCode, documentNo, mode, date, [&](const rt::Decimal &amount, const rt::Decimal &foreign) {
        allocated += amount;
        allocatedForeign += foreign;
    });
}

// Reads the lines in SRC_MODULE_KEY order from the first one of the document and looks up the
// header of each possible allocation. Both alias buffers are in use while `take` runs, so it must
// not read through them or the walk would lose its place.
void CARDOCUMENT::forEachAllocation(const QString &documentCode, const QString &documentNo, std::int16_t mode,
    std::int32_t date, const std::function<void(const rt::Decimal &, const rt::Decimal &)> &take)
{
    abc::FileManager &lines = kmdata::Access_A_LETXSUB2(context());
    abc::FileManager &headers = kmdata::Access_A_LETRANS2(context());
    auto &line = kmdata::A_LETXSUB2_RECORD(context());
    auto &header = kmdata::A_LETRANS2_RECORD(context());
    const QString code = rt::clip(documentCode);
    const QString number = rt::clip(documentNo);
    lines.clearBuffer();
    line.SRC_MODULE = code;
    line.PROD_CODE = number;
    lines.setFrom(lines.info().keyIndex("SRC_MODULE_KEY"));
    // setFrom only places the reading; the end of the document's lines shows when code or number
    // changes. Case is ignored, so lines filed as "arb" count for "ARB".
    while (lines.next().ok() && line.SRC_MODULE.str().compare(code, Qt::CaseInsensitive) == 0
        && line.PROD_CODE.str().compare(number, Qt::CaseInsensitive) == 0) {
        if (line.ITEMNO <= kLastFixedLine)
            continue;
        headers.clearBuffer();
        header.TRAN_NO = line.TRAN_NO;
        // The code under which the line is filed is the settled document's; whether the line is a
        // receipt or set-off is known only from its own transaction's header.
        if (!headers.fetch("TRAN_NO_KEY").ok() || !settles(header.SRC_MODULE.str()))
            continue;
        if (mode == kDatedMode && header.DOC_DATE > date)
            continue;
        take(line.AMOUNT.value(), line.FOREIGNAMOUNT.value().isZero() ? line.AMOUNT.value() : line.FOREIGNAMOUNT.value());
    }
}

// Rounds the running total after each line: with 1.004 and 1.004 the steps give 1.00 and then
// 2.00, where rounding the full 2.008 once would give 2.01. It may therefore differ by cents from
// the sum the other SUMALLOCATED gives.
rt::Decimal CARDOCUMENT::SUMALLOCATED(
    const QString &documentCode, const QString &documentNo, std::int16_t mode, std::int32_t date)
{
    std::vector<rt::Decimal> amounts;
    abc::FileManager &lines = kmdata::Access_A_LETXSUB2(context());
    abc::FileManager &headers = kmdata::Access_A_LETRANS2(context());
    // With either table closed no amounts are gathered and the result is 0; a joined read that
    // returns false leads to the walk.
    if (lines.isOpen() && headers.isOpen()
        && !amountsJoined(lines, headers, documentCode, documentNo, mode, date, amounts)) {
        // Tables kept apart: the sum's own walk, line by line.
        forEachAllocation(documentCode, documentNo, mode, date, [&](const rt::Decimal &amount, const rt::Decimal &) {
            amounts.push_back(amount);
        });
    }
    rt::Decimal sum = rt::Decimal().rounded(2);
    for (const rt::Decimal &amount : amounts)
        sum = (sum + amount).rounded(2);
    return sum;
}

rt::Decimal CARDOCUMENT::GETLINEAMOUNT(double tranNo)
{
    rt::Decimal amount, foreign;
    GETTOTALLINE(static_cast<std::int64_t>(std::trunc(tranNo)), amount, foreign);
    return amount;
}

// A document of 100.00 with lines of 30.00 and 70.00 comes to 0 and counts as settled; settling
// more than the total gives a negative amount.
ArOutstanding CARDOCUMENT::outstanding(
    std::int64_t tranNo, const QString &documentCode, const QString &documentNo, std::int16_t mode, std::int32_t date)
{
    rt::Decimal total, totalForeign, allocated, allocatedForeign;
    GETTOTALLINE(tranNo, total, totalForeign);
    SUMALLOCATED(documentCode, documentNo, mode, date, allocated, allocatedForeign);
    return { total - allocated, totalForeign - allocatedForeign };
}

// Fills the result by position, so out[i] belongs to documents[i]. The totals come first and the
// allocation sums after, each from combined reads; where such a read fails, oneByOne takes over
// with the single-document methods.
std::vector<ArFigures> CARDOCUMENT::figuresOf(const std::vector<ArDocumentRef> &documents)
{
    std::vector<ArFigures> out(documents.size());
    const auto oneByOne = [&](bool totals, bool sums) {
        for (size_t i = 0; i < documents.size(); ++i) {
            const ArDocumentRef &d = documents[i];
            if (totals)
                GETTOTALLINE(d.tranNo, out[i].total, out[i].foreignTotal);
            if (sums)
                SUMALLOCATED(d.code, d.number, 1, 0, out[i].allocated, out[i].allocatedForeign);
        }
        return out;
    };
    abc::FileManager &lines = kmdata::Access_A_LETXSUB2(context());
    abc::FileManager &headers = kmdata::Access_A_LETRANS2(context());
    store::Table *l = lines.table();
    if (!l || !lines.isOpen() || !headers.isOpen())
        return oneByOne(true, true);
    const int amount = columnOf(lines, "AMOUNT"), foreign = columnOf(lines, "FOREIGNAMOUNT");
    const int places = placesOf(lines, "AMOUNT"), foreignPlaces = placesOf(lines, "FOREIGNAMOUNT");
    // A line's amounts, its foreign one the base one where it has none.
    const auto both = [](const store::Value &base, const store::Value &other) {
        const std::int64_t b = store::asInt(base), f = store::asInt(other);
        return std::pair { b, f != 0 ? f : b };
    };
    // The total lines: one statement for each 1,024 transactions.
    std::vector<store::Value> serials;
    for (const ArDocumentRef &d : documents)
        serials.push_back(d.tranNo);
    std::vector<store::SliceRow> found;
    const store::Condition total
        = store::Condition::compare(columnOf(lines, "ITEMNO"), store::Condition::Cmp::Eq, std::int64_t(kTotalLine));
    if (!store::readKeyedIn(*l, lines.info().keyIndex("TRAN_NO_KEY"), serials, total,
            { columnOf(lines, "TRAN_NO"), amount, foreign }, found)
             .ok())
        return oneByOne(true, true);
    // emplace keeps the first total line found for a transaction. A transaction without one is
    // missing here, and its totals stay 0.
    std::unordered_map<std::int64_t, std::pair<std::int64_t, std::int64_t>> totals;
    for (const store::SliceRow &r : found)
        totals.emplace(store::asInt(r.values[0]), both(r.values[1], r.values[2]));
    for (size_t i = 0; i < documents.size(); ++i)
        if (const auto t = totals.find(documents[i].tranNo); t != totals.end()) {
            out[i].total = rt::Decimal::fromScaled(t->second.first, places);
            out[i].foreignTotal = rt::Decimal::fromScaled(t->second.second, foreignPlaces);
        }
    // The allocation lines of a slice of documents by one statement; each document's sums are those
    // of the lines filed under its code and number as the key compares them.
    using Filed = std::pair<QByteArray, QByteArray>;
    // Both halves are reduced to no-case sort keys, so a line filed as "arb" lands on the document
    // "ARB".
    const auto filed = [](const QString &code, const QString &number) {
        return Filed { store::noCaseSortKey(rt::clip(code)), store::noCaseSortKey(rt::clip(number)) };
    };
    constexpr size_t kSlice = 500;
    // Slices bound the size of one statement: 1,200 documents are read as 0 to 499, 500 to 999 and
    // 1000 to 1199.
    for (size_t from = 0; from < documents.size(); from += kSlice) {
        const size_t to = std::min(documents.size(), from + kSlice);
        QStringList codes, numbers;
        std::map<Filed, std::pair<std::int64_t, std::int64_t>> sums;
        for (size_t i = from; i < to; ++i) {
            if (!codes.contains(documents[i].code, Qt::CaseInsensitive))
                codes << documents[i].code;
            numbers << documents[i].number;
            // Documents sharing code and number share one entry, and each of them is given the
            // full sum. An entry no line is found for stays 0.
            sums.emplace(filed(documents[i].code, documents[i].number), std::pair<std::int64_t, std::int64_t> {});
        }
        // When the read fails the totals are already in place, so only the sums are fetched
        // singly; SUMALLOCATED resets its outputs, so slices done earlier are not counted twice.
        std::vector<store::Row> rows;
        if (!allocationLines(lines, headers, codes, numbers, 1, 0, { "SRC_MODULE", "PROD_CODE", "AMOUNT", "FOREIGNAMOUNT" },
                rows))
            return oneByOne(false, true);
        // A code of one document with the number of another reads lines neither asked for.
        for (const store::Row &r : rows)
            if (const auto s = sums.find(filed(store::asText(r[0]), store::asText(r[1]))); s != sums.end()) {
                const auto [b, f] = both(r[2], r[3]);
                s->second.first += b;
                s->second.second += f;
            }
        for (size_t i = from; i < to; ++i) {
            const auto &[b, f] = sums[filed(documents[i].code, documents[i].number)];
            out[i].allocated = rt::Decimal::fromScaled(b, places);
            out[i].allocatedForeign = rt::Decimal::fromScaled(f, foreignPlaces);
        }
    }
    return out;
}

std::int16_t DocNoFreeInHistory(abc::Context &context, const QString &documentNo, const QString &documentCode)
{
    abc::FileManager &history = kmdata::Access_WLETRANS(context);
    // A history that cannot be opened counts as free of the number.
    if (!GV_CHKOPEN.OPENFILE(history, QStringLiteral("S")).ok())
        return 1;
    auto &wlet = kmdata::WLETRANS_RECORD(context);
    history.clearBuffer();
    wlet.SRC_MODULE = rt::clip(documentCode);
    wlet.DOC_NO = rt::clip(documentNo);
    return history.fetch("SRC_MODULE_KEY").ok() ? 0 : 1;
}
