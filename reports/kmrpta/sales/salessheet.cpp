/*
 * Writes the sales analyses to Excel and provides the name lookups that the reports share with the
 * sheets. Each export fills a SalesSheet with title, headings and columns and supplies a function
 * that delivers one row per call; writeSalesSheet pulls rows from it until it returns false or the
 * user cancels. Most sheets walk the builder's summary, which must have been built before the walk
 * is taken, while the customer detail sheet sorts the invoice lines through the WPRINTROW work
 * table. The lookups load shared table records, so each call replaces what the previous one for
 * that table left there.
 */
#include "reports/kmrpta/sales/salessheet.h"

#include "data/checkopen.h"
#include "data/kmdata.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/person.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/wprintrow.h"
#include "data/excel.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/run.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/collation.h"
#include "platform/store/table.h"
#include "reports/frame/reportframe.h"
#include "reports/frame/worktable.h"
#include "reports/kmrpta/sales/saleswork.h"

#include <algorithm>

using namespace kmdata;

namespace
{

// Excel's own values for the calculation mode. Manual is set before the rows are written and
// automatic after the last one, so the workbook is not recalculated row by row.
constexpr short kManual = -4135;
constexpr short kAutomatic = -4105;

// Amounts as the summary keeps them: two places, plain text.
QString money(const rt::Decimal &d)
{
    return d.toString(2);
}

QString period(rt::Date first, rt::Date last, const QString &picture)
{
    return rt::FORMAT(first, picture).trimmed() + QStringLiteral(" to ") + rt::FORMAT(last, picture).trimmed();
}

// Walks the summary rows in their printed order, each turned into a sheet row by `cells`.
std::function<bool(SalesSheetRow &)> summaryRows(
    CSALESWORKFILE &builder, std::function<SheetCells(const SALES2QUEUE &)> cells)
{
    // The walk is taken here, when the function is made, and not at the first row, so BUILDSUMMARY
    // must have run before. The lambda keeps the walk's position, which makes it good for one pass
    // only.
    return [walk = builder.summaryWalk(), cells = std::move(cells)](SalesSheetRow &out) {
        const SALES2QUEUE *q = walk();
        if (!q)
            return false;
        out.key = q->FIELD1;
        out.cells = cells(*q);
        return true;
    };
}

// The invoice (other document types with it), debit note, credit note and cash sale columns from `first`.
void byType(SheetCells &cells, short first, const SALES2QUEUE &q)
{
    // Other document types are added to the invoices before the sum becomes text, so the four
    // columns together account for all five amounts: 100 of invoices and 5 of others show as
    // 105.00. With `first` at 3 the columns used are 3 to 6.
    cells.emplace_back(first, money(q.AMT_INV + q.AMT_OTH));
    cells.emplace_back(short(first + 1), money(q.AMT_DN));
    cells.emplace_back(short(first + 2), money(q.AMT_CN));
    cells.emplace_back(short(first + 3), money(q.AMT_CS));
}

SheetCells typeHeadings(short first)
{
    // The order has to match byType column for column, and both must be given the same `first`, or
    // amounts end up under the wrong heading.
    return { { first, QStringLiteral("Invoice") }, { short(first + 1), QStringLiteral("Debit Note") },
        { short(first + 2), QStringLiteral("Credit Note") }, { short(first + 3), QStringLiteral("Cash Sale") } };
}

// The record of `file` found by `key` after `set` filled its key fields; a missing one leaves the
// buffer blank.
bool fetchMaster(abc::FileManager &file, const char *key, const std::function<void()> &set)
{
    // When the file cannot be opened the function leaves before touching the buffer, so an old
    // record may still be in it. Callers therefore have to go by the result and not by the record.
    if (!file.isOpen() && !GV_CHKOPEN.OPENFILE(file).ok())
        return false;
    file.clearBuffer();
    set();
    if (file.fetch(key).ok())
        return true;
    file.clearBuffer();
    return false;
}

} // namespace

QString salesCompanyName(abc::Context &db, const QString &code, bool *found)
{
    // The name is read from the record only after a successful fetch. `found` may be null; it is
    // there for callers that must tell a missing account from one with an empty name.
    const bool ok = fetchMaster(Access_COMPANY(db), "ACC_CODE_KEY", [&] { COMPANY_RECORD(db).ACC_CODE = code; });
    if (found)
        *found = ok;
    return ok ? COMPANY_RECORD(db).COMPANYNAME.str() : QString();
}

SalesCompanyNames::SalesCompanyNames(abc::Context &db, const std::vector<QString> &codes)
    : m_db(db)
{
    // Reads the names of all wanted accounts in one go. Any early return leaves m_read false, and
    // name() then falls back to a read per account, so a failure here costs time but no names.
    abc::FileManager &file = Access_COMPANY(db);
    if (!file.isOpen() && !GV_CHKOPEN.OPENFILE(file).ok())
        return;
    const int code = file.columnOf("ACC_CODE");
    const int name = file.columnOf("COMPANYNAME");
    std::vector<store::Value> values;
    values.reserve(codes.size());
    // Codes are clipped before the search, and name() clips in the same way, so padded and
    // unpadded forms of one code meet.
    for (const QString &c : codes)
        values.emplace_back(rt::clip(c));
    std::vector<store::SliceRow> rows;
    if (!file.table()->matchingIn(file.info().keyIndex("ACC_CODE_KEY"), code, values, -1, store::Value(), { code, name }, rows).ok())
        return;
    for (const store::SliceRow &r : rows) {
        // The values of a row are addressed by the column's number in the table, not by its place
        // in the requested list. The key ignores case, so codes that differ only in case share an
        // entry, and the first row read keeps it.
        const QByteArray key = store::noCaseSortKey(store::asText(r.values[std::size_t(code)]));
        if (!m_names.contains(key))
            m_names.insert(key, store::asText(r.values[std::size_t(name)]));
    }
    m_read = true;
}

QString SalesCompanyNames::name(const QString &code, bool *found) const
{
    // Without the one read, a read each.
    if (!m_read)
        return salesCompanyName(m_db, code, found);
    const QString clipped = rt::clip(code);
    // A blank code counts as not found without a search. The lookup key is built exactly as in the
    // constructor, which is what makes the two match.
    const auto it = clipped.isEmpty() ? m_names.constEnd() : m_names.constFind(store::noCaseSortKey(clipped));
    if (found)
        *found = it != m_names.constEnd();
    return it != m_names.constEnd() ? *it : QString();
}

QString salesProductDesc(abc::Context &db, const QString &code, bool *found)
{
    const bool ok = fetchMaster(Access_PRODUCT(db), "PROD_CODE_KEY", [&] { PRODUCT_RECORD(db).PROD_CODE = code; });
    if (found)
        *found = ok;
    return ok ? PRODUCT_RECORD(db).DESC.str() : QString();
}

QString salesPersonName(abc::Context &db, const QString &id)
{
    // There is no found flag here: an unknown person and one without a name both come back blank.
    const bool ok = fetchMaster(Access_PERSON(db), "ID_NO_KEY", [&] { PERSON_RECORD(db).ID_NO = id; });
    return ok ? PERSON_RECORD(db).NAME.str() : QString();
}

bool writeSalesSheet(CVQXEXCEL &xl, report::Progress &progress, const SalesSheet &sheet,
    const std::function<bool(SalesSheetRow &)> &next)
{
    // Rows 1 and 2 take the company and the title, row 3 stays empty, row 4 has the headings and
    // the data starts in row 5. A source without any rows still leaves a sheet with its headings
    // and counts as success.
    xl.INIT();
    xl.SHOWEXCEL(1);
    xl.STREAMDOCUMENT();
    xl.CALCULATION(kManual);
    xl.STREAMROW(1, { { 1, sheet.comname } });
    xl.STREAMROW(2, { { 1, sheet.title } });
    xl.STREAMROW(4, sheet.headings);
    qint32 row = 5;
    // One row object is used for all calls and is not emptied in between, so `next` must assign
    // every list it uses afresh rather than append to it.
    SalesSheetRow line;
    while (next(line)) {
        // Cancelling is looked at once per row, after the row was fetched; that row is dropped and
        // the whole document is discarded, so no half-filled sheet remains. The false result tells
        // the caller so.
        if (progress.isCancelled()) {
            xl.DISCARDDOCUMENT();
            return false;
        }
        progress.setText(QStringLiteral("Export ") + line.key);
        if (line.typed.empty()) {
            xl.STREAMROW(row++, line.cells);
            continue;
        }
        // Rows with typed cells are merged from two lists: in the customer detail sheet columns 8
        // and 11 are typed and the others are text. Sorting by column brings them back to 1 to 11,
        // so a column should appear in only one of the two lists.
        std::vector<std::pair<short, office::CellValue>> cells = line.typed;
        for (const auto &[column, text] : line.cells)
            cells.emplace_back(column, CVQXEXCEL::entryCell(text));
        std::sort(cells.begin(), cells.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        xl.STREAMROW(row++, cells);
    }
    xl.CALCULATION(kAutomatic);
    // The autofit is given no range of its own, so the columns are selected first. This comes
    // after the data, because the width depends on what the cells hold.
    xl.COLUMNSELECT(1, sheet.columns);
    xl.AUTOFITCOLUMN();
    if (sheet.selectA1)
        xl.RANGESELECT(QStringLiteral("A1:A1"));
    xl.MINIMIZE();
    progress.setText(QString());
    return true;
}

bool ExportSalesSheet(std::int16_t kind, CSALESWORKFILE &builder, abc::Context &db, CVQXEXCEL &xl,
    report::Progress &progress, const QString &comname)
{
    const QString picture = QStringLiteral("@d6");
    SalesSheet sheet;
    sheet.comname = comname;
    sheet.selectA1 = true;
    std::function<bool(SalesSheetRow &)> next;
    // The kinds here are this function's own numbers and not those of BUILDSUMMARY. Kinds 1, 2 and
    // 4 expect the caller to have built the matching summary, kind 5 works from the builder's
    // invoice lines, and any other number returns false before Excel is started.
    switch (kind) {
    case 1:
        sheet.title = QStringLiteral("Sales By Customer Summary  ") + period(builder.DATE1, builder.DATE2, picture);
        sheet.headings = typeHeadings(3);
        sheet.headings.insert(sheet.headings.begin(), { 1, QStringLiteral("Customer") });
        sheet.columns = QStringLiteral("A:F");
        next = summaryRows(builder, [&db](const SALES2QUEUE &q) {
            // The key is cut to 10 characters for the lookup only; the cell shows it as the
            // summary holds it. The name goes to column 2, which has no heading.
            SheetCells c { { 1, q.FIELD1 }, { 2, salesCompanyName(db, rt::cutToWidth(q.FIELD1, 10)) } };
            byType(c, 3, q);
            return c;
        });
        break;
    case 2:
        sheet.title = QStringLiteral("Sales By Product ") + period(builder.DATE1, builder.DATE2, picture);
        sheet.headings = { { 1, QStringLiteral("Product") }, { 3, QStringLiteral("Amount") }, { 4, QStringLiteral("Quantity") } };
        sheet.columns = QStringLiteral("A:C");
        next = summaryRows(builder, [&db](const SALES2QUEUE &q) {
            return SheetCells { { 1, q.FIELD1 }, { 2, salesProductDesc(db, rt::cutToWidth(q.FIELD1, 15)) },
                { 3, money(q.AMOUNT) }, { 4, q.QNTY.toString(4) } };
        });
        break;
    case 4: {
        sheet.title = QStringLiteral("Sales By Value  ") + period(builder.DATE1, builder.DATE2, picture);
        sheet.headings = { { 1, QStringLiteral("Customer") }, { 3, QStringLiteral("Total") }, { 4, QStringLiteral("'%") } };
        sheet.columns = QStringLiteral("A:D");
        // Copied into the lambda, so all rows are measured against the same total.
        const rt::Decimal total = builder.BR.TOT_AMOUNT;
        next = summaryRows(builder, [&db, total](const SALES2QUEUE &q) {
            bool found = false;
            QString name = salesCompanyName(db, rt::cutToWidth(q.FIELD1, 10), &found);
            if (!found)
                name = QStringLiteral(" A/C name not found");
            SheetCells c { { 1, q.FIELD1 }, { 2, name }, { 3, money(q.AMOUNT) } };
            // With a zero total the percentage cell is left out instead of dividing by zero.
            // Unlike the printed report, the sheet uses the unrounded amounts: 50 of 200 is 50 *
            // 100 / 200 = 25.00.
            if (!total.isZero())
                c.emplace_back(4, (q.AMOUNT * rt::Decimal(100) / total).toString(2));
            return c;
        });
        break;
    }
    case 5: {
        sheet.title = QStringLiteral("Sales By Customer Detail  ") + period(builder.DATE1, builder.DATE2, picture);
        const char *heads[] = { "AccountCode", "AccountName", "Product", "Product Description", "Quantity", "Unit",
            "Price", "Amount", "Currency", "DocumentNo", "TransactionDate" };
        for (short c = 0; c < 11; ++c)
            sheet.headings.emplace_back(short(c + 1), QString::fromLatin1(heads[c]));
        sheet.columns = QStringLiteral("A:K");
        // The lines by account, product and date: texts as stored, case counting.
        auto lines = std::make_shared<KeyOrderRows>();
        WPRINTROW_Record &o = WPRINTROW_RECORD(db);
        std::size_t at = 0;
        const auto line = [&] {
            if (at >= builder.ARINVITEMQ.size())
                return false;
            const ARINVITEMQUEUE &q = builder.ARINVITEMQ[at];
            // Only the sort fields and the line's index go into the work table; the rest stays in
            // ARINVITEMQ and is found again through ROW. The list must not change between filling
            // the table and writing the last row.
            o.ROW = rt::Decimal(static_cast<long long>(at++));
            o.FIELD1 = q.ACC_CODE;
            o.FIELD2 = q.PROD_CODE;
            o.DATE = q.INV_DATE;
            return true;
        };
        report::RunContext run(progress);
        // Sorting happens before Excel is started, so an error here is shown to the user and no
        // workbook is opened.
        if (const report::Error e = fillOrderedWorkTable(Access_WPRINTROW(db), run, line,
                { "FIELD1", "FIELD2", "DATE" }, *lines, QStringLiteral("Process Error"), "EXACT_IX");
            e.isError()) {
            rt::message(e.text, e.title, rt::Icon::Exclamation);
            return false;
        }
        // Cancelled: no workbook, as a cancelled sheet is discarded.
        if (progress.isCancelled() || lines->open().isError())
            return false;
        const QString userPicture = GV_CSYSTEM.datePicture();
        next = [&builder, &o, lines, userPicture](SalesSheetRow &out) {
            // Moving to the next line loads the shared WPRINTROW record, and `o` refers to that
            // record, so ROW is valid only after this call. Nothing else may use WPRINTROW while
            // the sheet is being written.
            if (!lines->next())
                return false;
            const ARINVITEMQUEUE &q = builder.ARINVITEMQ[std::size_t(o.ROW.scaled())];
            out.key = rt::clip(q.ACC_CODE) + u' ' + rt::clip(q.PROD_CODE);
            out.cells = { { 1, q.ACC_CODE }, { 2, q.ACC_NAME }, { 3, q.PROD_CODE }, { 4, q.DESC1 },
                { 5, q.QNTY.toString() }, { 6, q.UNIT }, { 7, q.PRICE.toString() }, { 9, q.CURRENCY },
                { 10, q.CRE_INV } };
            // The amount and the date are given as typed cells and not as text; writeSalesSheet
            // merges them into the row. The date follows the system's picture, while the title
            // keeps its fixed one.
            out.typed = { { 8, CVQXEXCEL::amountCell(q.EXTENDED) }, { 11, CVQXEXCEL::dateCell(q.INV_DATE, userPicture) } };
            return true;
        };
        return writeSalesSheet(xl, progress, sheet, next);
    }
    default:
        return false;
    }
    return writeSalesSheet(xl, progress, sheet, next);
}

namespace
{

// The own sheet of a summary report: the work table summarised by `kind`, a row per summary row
// with its keys and name first and the four document-type amounts after them.
bool summarySheet(CSALESWORKFILE &builder, CVQXEXCEL &xl, report::Progress &progress, const QString &comname,
    std::int16_t kind, const QString &title, SheetCells keyHeadings, const QString &columns,
    const std::function<SheetCells(const SALES2QUEUE &)> &keys)
{
    progress.setText(QStringLiteral("Export to Excel"));
    // Replaces whatever summary the builder held, and must come before summaryRows below, which
    // takes its walk at once. `kind` is the builder's number here, not one of ExportSalesSheet's.
    builder.BUILDSUMMARY(kind);
    SalesSheet sheet;
    sheet.comname = comname;
    sheet.title = title;
    // The name column follows the keys, and the amounts follow the name. One key gives key 1, name
    // 2 and amounts 3 to 6; two keys give name 3 and amounts 4 to 7. It is worked out before the
    // headings are moved away on the next line.
    const short first = short(keyHeadings.size() == 1 ? 3 : 4);
    sheet.headings = std::move(keyHeadings);
    for (auto &h : typeHeadings(first))
        sheet.headings.push_back(h);
    sheet.columns = columns;
    // `keys` is held by reference, which holds good because all rows are written before this call
    // returns.
    return writeSalesSheet(xl, progress, sheet, summaryRows(builder, [&keys, first](const SALES2QUEUE &q) {
        SheetCells c = keys(q);
        byType(c, first, q);
        return c;
    }));
}

} // namespace

bool exportSalesPersonSheet(CSALESWORKFILE &builder, abc::Context &db, CVQXEXCEL &xl, report::Progress &progress,
    const QString &comname, const QString &datePicture)
{
    // No blank between the title and the first date.
    return summarySheet(builder, xl, progress, comname, 5,
        QStringLiteral("Sales By Sales Person Summary") + period(builder.DATE1, builder.DATE2, datePicture),
        { { 1, QStringLiteral("Sales Person") } }, QStringLiteral("A:F"), [&db](const SALES2QUEUE &q) {
            // One key and the name, so the cells end at column 2 and the amounts begin at 3,
            // filling the range A:F.
            return SheetCells { { 1, q.FIELD1 }, { 2, salesPersonName(db, rt::cutToWidth(q.FIELD1, 15)) } };
        });
}

bool exportAccountTypeSheet(CSALESWORKFILE &builder, abc::Context &db, CVQXEXCEL &xl, report::Progress &progress,
    const QString &comname, const QString &datePicture)
{
    return summarySheet(builder, xl, progress, comname, 13,
        QStringLiteral("Sales By Account Type  ") + period(builder.DATE1, builder.DATE2, datePicture),
        { { 1, QStringLiteral("Type") }, { 2, QStringLiteral("Customer") } }, QStringLiteral("A:G"),
        [&db](const SALES2QUEUE &q) {
            // The summary has the account type in FIELD1 and the customer in FIELD2, so the
            // company is looked up by the second key. With the name in column 3 the amounts take 4
            // to 7, which is why the range goes to G.
            return SheetCells { { 1, q.FIELD1 }, { 2, q.FIELD2 },
                { 3, salesCompanyName(db, rt::cutToWidth(q.FIELD2, 10)) } };
        });
}
