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
#include "platform/store/connection.h"
#include "platform/store/table.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace
{

constexpr std::int16_t kTotalLine = 1;
constexpr std::int16_t kLastFixedLine = 10;
constexpr std::int16_t kDatedMode = 2;

// Only receipts and set-offs settle documents: an item line filed under the same code and
// product code as a document's number is no allocation.
bool settles(const QString &code)
{
    const QString c = rt::clip(code);
    return c == u"ARR" || c == u"ARO";
}

int columnOf(abc::FileManager &fm, const char *field)
{
    const abc::TableInfo &info = fm.info().base();
    return info.fields[info.fieldIndex(field)].firstColumn;
}

std::string columnSql(abc::FileManager &fm, const char *alias, const char *field)
{
    return std::string(alias) + "." + fm.table()->quotedColumn(columnOf(fm, field));
}

// The allocation lines of a document in one query over the lines' (SRC_MODULE, PROD_CODE) key
// joined to their headers, with `select` over the lines "l"; none when the two tables are not in
// one database or the query cannot be prepared.
std::optional<store::Stmt> allocationQuery(abc::FileManager &lines, abc::FileManager &headers, const QString &code,
    const QString &number, std::int16_t mode, std::int32_t date, const std::string &select, const std::string &tail)
{
    store::Table *l = lines.table();
    store::Table *h = headers.table();
    if (!l || !h || !l->connection() || l->connection() != h->connection())
        return std::nullopt;
    const store::Table::KeySql &byDocument = l->keySql(lines.info().keyIndex("SRC_MODULE_KEY"));
    const store::Table::KeySql &bySerial = h->keySql(headers.info().keyIndex("TRAN_NO_KEY"));
    const store::Table::KeySql &byCode = h->keySql(headers.info().keyIndex("SRC_MODULE_KEY"));
    std::string sql = "SELECT " + select + " FROM " + l->quotedName() + " l JOIN " + h->quotedName() + " h ON h."
        + bySerial.exprs[0] + " = " + columnSql(lines, "l", "TRAN_NO") + " WHERE l." + byDocument.exprs[0]
        + " = ?1 AND l." + byDocument.exprs[1] + " = ?2 AND " + columnSql(lines, "l", "ITEMNO") + " > ?3 AND h."
        + byCode.exprs[0] + " IN (?4, ?5)";
    if (mode == kDatedMode)
        sql += " AND " + columnSql(headers, "h", "DOC_DATE") + " <= ?6";
    sql += tail;
    store::Stmt s = l->connection()->prepare(sql);
    if (!s)
        return std::nullopt;
    s.bind(1, rt::clip(code));
    s.bind(2, rt::clip(number));
    s.bind(3, std::int64_t(kLastFixedLine));
    s.bind(4, QStringLiteral("ARR"));
    s.bind(5, QStringLiteral("ARO"));
    if (mode == kDatedMode)
        s.bind(6, std::int64_t(date));
    return std::optional<store::Stmt>(std::move(s));
}

int placesOf(abc::FileManager &fm, const char *field)
{
    return fm.table()->def().columns[columnOf(fm, field)].places;
}

// The allocation sums in one query. False when the two tables are not in one database.
bool sumJoined(abc::FileManager &lines, abc::FileManager &headers, const QString &code, const QString &number,
    std::int16_t mode, std::int32_t date, rt::Decimal &amount, rt::Decimal &foreign)
{
    const std::string lineAmount = columnSql(lines, "l", "AMOUNT");
    const std::string lineForeign = columnSql(lines, "l", "FOREIGNAMOUNT");
    std::optional<store::Stmt> s = allocationQuery(lines, headers, code, number, mode, date,
        "COALESCE(SUM(" + lineAmount + "), 0), COALESCE(SUM(CASE WHEN " + lineForeign + " <> 0 THEN " + lineForeign
            + " ELSE " + lineAmount + " END), 0)",
        std::string());
    if (!s || s->step() != SQLITE_ROW)
        return false;
    amount = rt::Decimal::fromScaled(sqlite3_column_int64(s->get(), 0), placesOf(lines, "AMOUNT"));
    foreign = rt::Decimal::fromScaled(sqlite3_column_int64(s->get(), 1), placesOf(lines, "FOREIGNAMOUNT"));
    return true;
}

// The base amounts of the allocation lines in key order, in one query. False as sumJoined.
bool amountsJoined(abc::FileManager &lines, abc::FileManager &headers, const QString &code, const QString &number,
    std::int16_t mode, std::int32_t date, std::vector<rt::Decimal> &amounts)
{
    std::optional<store::Stmt> s = allocationQuery(
        lines, headers, code, number, mode, date, columnSql(lines, "l", "AMOUNT"), " ORDER BY l.rowid");
    if (!s)
        return false;
    const int places = placesOf(lines, "AMOUNT");
    while (s->step() == SQLITE_ROW)
        amounts.push_back(rt::Decimal::fromScaled(sqlite3_column_int64(s->get(), 0), places));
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
    for (abc::FileManager *f : { &kmdata::Access_A_LETXSUB2(context()), &kmdata::Access_A_LETRANS(context()),
             &kmdata::Access_A_LETRANS2(context()) })
        GV_CHKOPEN.OPENFILE(*f, QStringLiteral("S"));
    return 0;
}

void CARDOCUMENT::GETTOTALLINE(std::int64_t tranNo, rt::Decimal &amount, rt::Decimal &foreignAmount)
{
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
    if (sumJoined(lines, headers, documentCode, documentNo, mode, date, allocated, allocatedForeign))
        return;
    // Tables kept apart: the same rule line by line.
    forEachAllocation(documentCode, documentNo, mode, date, [&](const rt::Decimal &amount, const rt::Decimal &foreign) {
        allocated += amount;
        allocatedForeign += foreign;
    });
}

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
    while (lines.next().ok() && line.SRC_MODULE.str().compare(code, Qt::CaseInsensitive) == 0
        && line.PROD_CODE.str().compare(number, Qt::CaseInsensitive) == 0) {
        if (line.ITEMNO <= kLastFixedLine)
            continue;
        headers.clearBuffer();
        header.TRAN_NO = line.TRAN_NO;
        if (!headers.fetch("TRAN_NO_KEY").ok() || !settles(header.SRC_MODULE.str()))
            continue;
        if (mode == kDatedMode && header.DOC_DATE > date)
            continue;
        take(line.AMOUNT.value(), line.FOREIGNAMOUNT.value().isZero() ? line.AMOUNT.value() : line.FOREIGNAMOUNT.value());
    }
}

rt::Decimal CARDOCUMENT::SUMALLOCATED(
    const QString &documentCode, const QString &documentNo, std::int16_t mode, std::int32_t date)
{
    std::vector<rt::Decimal> amounts;
    abc::FileManager &lines = kmdata::Access_A_LETXSUB2(context());
    abc::FileManager &headers = kmdata::Access_A_LETRANS2(context());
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

ArOutstanding CARDOCUMENT::outstanding(
    std::int64_t tranNo, const QString &documentCode, const QString &documentNo, std::int16_t mode, std::int32_t date)
{
    rt::Decimal total, totalForeign, allocated, allocatedForeign;
    GETTOTALLINE(tranNo, total, totalForeign);
    SUMALLOCATED(documentCode, documentNo, mode, date, allocated, allocatedForeign);
    return { total - allocated, totalForeign - allocatedForeign };
}

std::int16_t DocNoFreeInHistory(abc::Context &context, const QString &documentNo, const QString &documentCode)
{
    abc::FileManager &history = kmdata::Access_WLETRANS(context);
    if (!GV_CHKOPEN.OPENFILE(history, QStringLiteral("S")).ok())
        return 1;
    auto &wlet = kmdata::WLETRANS_RECORD(context);
    history.clearBuffer();
    wlet.SRC_MODULE = rt::clip(documentCode);
    wlet.DOC_NO = rt::clip(documentNo);
    return history.fetch("SRC_MODULE_KEY").ok() ? 0 : 1;
}
