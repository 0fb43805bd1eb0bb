/*
 * Prints five sales analyses through one class, each set up by a row of kMembers. The work table
 * is read once in key order, and neighbouring lines with the same two keys are folded into one
 * KeyLine with their sums. Each KeyLine is handed to the writer, where the second-level group
 * footer prints it and the outer footers print the subtotals and the grand total. The rows must be
 * filled before the company names are read, and both come before the optional sheet, which uses
 * the same name lookup.
 */
#include "reports/kmrpta/sales/salestwolevel.h"

#include "data/dictionary/tables/wfile03.h"
#include "data/excel.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/layout.h"
#include "platform/report/sortorder.h"
#include "platform/report/writer.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/joinedread.h"
#include "platform/store/table.h"
#include "reports/frame/reportframe.h"
#include "reports/kmrpta/sales/salesproduct.h"
#include "reports/kmrpta/sales/salessheet.h"
#include "reports/kmrpta/sales/saleswork.h"

#include <QSet>

#include <algorithm>
#include <memory>

using namespace kmdata;

namespace
{

const QString kDetail = QStringLiteral("detail");
// These two serve both as group names and as the fields the groups break on, so takeRecord has to
// set fields of exactly these names.
const QString kFirst = QStringLiteral("FIRST");
const QString kSecond = QStringLiteral("SECOND");
const QString kAmount = QStringLiteral("@n-14.2");
// Right edge of the last column. The rules above the totals run from the quantity column to here:
// 7500 - 4500 = 3000 wide.
constexpr int kWidth = 7500;

// What names a key on the page and in the sheet.
enum class Name { None, Company, Product, Area };

// One analysis as data: the constructor takes the page from it, prepareSales the reading order and
// exportSheet the sheet. Each row sets exactly one of index and order, and prepareSales looks at
// index first.
struct Member {
    std::int16_t code;
    const char *procedure;
    const char *title;
    const char *caption;
    std::int32_t options;
    std::uint8_t tp;
    // The work table's order: the key the builder built, or an order over its fields.
    const char *index;
    // Used only when index is null: signed field names with the prefix w03:, outermost level
    // first, which prepareSales turns into key parts.
    const char *order;
    const char *first; // work fields of the two levels
    const char *second;
    Name firstName;
    Name secondName;
    const char *firstLabel;
    const char *subtotalLabel;
    std::array<const char *, 4> headings;
    // A picture without its leading @ and its decimals: "n-14." becomes "@n-14.4" in the
    // constructor, and openReport passes the same base to salesQuantityPicture.
    const char *quantityBase;
    const char *hdr3;
    const char *hdr4;
    // The sheet: summary kind (0 none), title before the period, row-4 headings and fitted columns.
    std::int16_t sheetKind;
    const char *sheetTitle;
    // One slot per sheet column, starting at column 1; an empty string leaves its column without a
    // heading. Where sheetKind is not 0 all six must be non-null, because exportSheet reads the
    // first character of each.
    std::array<const char *, 6> sheetHeadings;
    const char *sheetColumns;
};

const Member kMembers[] = {
    { 403, "R_Sales_ComProd", "SALES ANALYSIS - CUSTOMER/PRODUCT", "Sales Analysis - Customer/Product", 0x77FF, 3,
        "ACC_CODE_IX", nullptr, "ACC_CODE", "PROD_CODE", Name::Company, Name::Product, "Account:", "Account total:",
        { "Product", "Description", "Quantity", "Amount" }, "n-_14.", "Sales Person:", "Sales area:", 0, nullptr, {},
        nullptr },
    { 406, "R_Sales_SalesmanCom", "SALES ANALYSIS - SALES PERSON/CUSTOMER", "Sales Analysis - Sales Person/Customer",
        0xF7FF, 2, nullptr, "+w03:salesman,+w03:acc_code", "SALESMAN", "ACC_CODE", Name::None, Name::Company,
        "Sales Person:", "Sales Person total:", { "Account", "Account Name", "Quantity", "Amount" }, "n-_14.",
        "Sales Person:", "Sales area:", 3, "Sales By Sales Person/Customer  ",
        { "Sales Person", "Customer", "", "Amount", "Quantity", "" }, "A:F" },
    { 407, "R_Sales_SalesmanProd", "SALES ANALYSIS - SALES PERSON/PRODUCT", "Sales Analysis - Sales Person/Product",
        0xF7FF, 1, "SALESMAN_IX", nullptr, "SALESMAN", "PROD_CODE", Name::None, Name::Product, "Sales Person:",
        "Sales Person total:", { "Product", "Description", "Quantity", "Amount" }, "n-_14.", "Sales Person:",
        "Sales area:", 2, "Sales By Salesman/Product  ", { "Salesman", "Product", "", "Amount", "Quantity", "" },
        "A:E" },
    { 415, "R_Sales_AreaCom", "SALES ANALYSIS - AREA/CUSTOMER", "Sales Analysis - Area/Customer", 0xF7FF, 4, nullptr,
        "+w03:area,+w03:acc_code", "AREA", "ACC_CODE", Name::Area, Name::Company, "Area:", "Area total:",
        { "Account", "Account Name", "Quantity", "Amount" }, "n-14.", "SalesPerson:", "Area:", 6,
        "Sales By Area/Customer", { "Area", "", "Customer", "", "Amount", "Quantity" }, "A:F" },
    { 416, "R_Sales_AreaProd", "SALES ANALYSIS - AREA/PRODUCT", "Sales Analysis - Area/Product", 0xF7FF, 5, nullptr,
        "+w03:area,+w03:prod_code", "AREA", "PROD_CODE", Name::Area, Name::Product, "Area:", "Area total:",
        { "Product", "Description", "Quantity", "Amount" }, "n-14.", "Sales Person:", "Area:", 7,
        "Sales By Area/Product", { "Area", "", "Product", "", "Amount", "Quantity" }, "A:F" },
};

// Returns a pointer into the static table, or null for an unknown code. The row outlives every
// report object, which is why TwoLevel can keep a plain reference to it. Codes must stay unique,
// as the search stops at the first match.
const Member *memberOf(std::int16_t code)
{
    const auto it = std::find_if(std::begin(kMembers), std::end(kMembers), [code](const Member &m) { return m.code == code; });
    return it == std::end(kMembers) ? nullptr : &*it;
}

// A run of work lines of equal keys in the order read, with their sums: the bands print what the
// lines one by one would print, as a line prints nothing of its own (its detail band has no height).
struct KeyLine {
    QString first;
    QString second;
    rt::Decimal qnty;
    rt::Decimal amount;
};

// The constructor fixes the layout before any data is known, prepareSales fills m_rows, and
// openReport and takeRecord then work from those rows.
class TwoLevel : public SalesAnalysis
{
public:
    TwoLevel(const Member &m, const SalesOptions &options, const RPTOPTIONGRP &record)
        : SalesAnalysis(QString::fromLatin1(m.procedure), options, record, m.tp, 60)
        , m_member(m)
    {
        report::ReportLayout &l = m_layout;
        // Column edges for code, name, quantity and amount. A field starts 20 inside its left edge
        // and is 40 narrower than its column, so the name runs from 1520 for 4500 - 1500 - 40 =
        // 2960.
        const std::vector<int> x { 0, 1500, 4500, 6000, kWidth };
        QStringList headings;
        for (const char *h : m.headings)
            headings << QString::fromLatin1(h);
        pageHeader(l.pageHeader(salesHeaderHeight(5)), kWidth,
            { QStringLiteral("Date:"), QStringLiteral("Account:"), QString::fromLatin1(m.hdr3),
                QString::fromLatin1(m.hdr4), QStringLiteral("Product:") },
            { { QStringLiteral("Transaction type:"), 6 }, { QStringLiteral("Product Group:"), 7 },
                { QStringLiteral("Income Category:"), 8 }, { QStringLiteral("Account type:"), 9 } },
            headings, x);
        l.group(kFirst, QStringList { kFirst });
        l.group(kSecond, QStringList { kSecond });
        report::Band &head = l.groupHeader(kFirst, 240);
        head.text(20, 20, 1300, 200, QString::fromLatin1(m.firstLabel)).bold();
        head.field(kFirst, 1320, 20, 1400, 200, QStringLiteral("@s15")).bold();
        // Sales person levels have Name::None, so their heading shows the code alone.
        if (m.firstName != Name::None)
            head.field(QStringLiteral("FIRST_NAME"), 2750, 20, 3500, 200, QStringLiteral("@s40")).bold();
        l.detail(kDetail, 0);
        const QString quantity = QStringLiteral("@") + QString::fromLatin1(m.quantityBase) + QStringLiteral("4");
        // The visible line of the report is this footer, not the detail band: it closes a
        // second-level key and shows that key's sums.
        report::Band &line = l.groupFooter(kSecond, 200);
        line.field(kSecond, 20, 0, x[1] - 40, 200, QStringLiteral("@s15"));
        line.field(QStringLiteral("SECOND_NAME"), x[1] + 20, 0, x[2] - x[1] - 40, 200, QStringLiteral("@s40"));
        // The prefixes LINE, SUB and GRAND have to agree with the control names openReport looks
        // up. A name that is not found there is passed over silently, and that quantity would keep
        // its four-decimal picture.
        salesQuantityAmountSums(line, x, 0, quantity, kSecond, QStringLiteral("LINE"));
        report::Band &foot = l.groupFooter(kFirst, 300);
        foot.line(x[2], 20, kWidth - x[2], 0);
        foot.text(20, 40, x[2] - 40, 200, QString::fromLatin1(m.subtotalLabel)).right().bold();
        salesQuantityAmountSums(foot, x, 40, quantity, kFirst, QStringLiteral("SUB"));
        report::Band &end = l.reportFooter(300);
        end.line(x[2], 20, kWidth - x[2], 0);
        end.text(20, 40, x[2] - 40, 200, QStringLiteral("Grand total:")).bold();
        salesQuantityAmountSums(end, x, 40, quantity, QString(), QStringLiteral("GRAND"));
        salesSmallFont(l);
    }

    report::ReportLayout &layout() override { return m_layout; }
    report::RowSource &rows() override { return m_rows; }

    void openReport(report::ReportWriter &w) override
    {
        SalesAnalysis::openReport(w);
        // The quantity pictures are settled only now, at opening. With no rows the pictures given
        // by the constructor stay as they are.
        if (m_rows.rowCount() > 0)
            for (const char *name : { "LINE_QNTY", "SUB_QNTY", "GRAND_QNTY" })
                if (report::Control *c = m_layout.control(QString::fromLatin1(name)))
                    c->picture = salesQuantityPicture(m_member.quantityBase);
    }

    void takeRecord(report::ReportWriter &w) override
    {
        const KeyLine &r = m_rows.current();
        const QString &first = r.first;
        const QString &second = r.second;
        // A name depends on its code only: looked up again when the code changes.
        if (!m_named || first != m_first.code) {
            m_first = { first, nameOf(m_member.firstName, first) };
            m_second = { second, nameOf(m_member.secondName, second) };
        } else if (second != m_second.code) {
            m_second = { second, nameOf(m_member.secondName, second) };
        }
        // Forces both lookups on the first line: a blank first code would otherwise equal the
        // empty initial code and its name would not be looked up. For lines A/P1, A/P2, B/P2 the
        // lookups are both, second only, both.
        m_named = true;
        w.set(kFirst, first);
        w.set(QStringLiteral("FIRST_NAME"), m_first.name);
        w.set(kSecond, second);
        w.set(QStringLiteral("SECOND_NAME"), m_second.name);
        w.set(QStringLiteral("QNTY"), r.qnty);
        w.set(QStringLiteral("AMOUNT"), r.amount);
        // Printed last, so that the group breaks and sums work on this line's values rather than
        // on those of the line before.
        w.print(kDetail);
    }

protected:
    // Reads the key lines, then the company names those lines mention, then writes the sheet if
    // one is wanted. An error in the order or the read returns at once, before any name is read or
    // any sheet is written.
    report::Error prepareSales(report::RunContext &run) override
    {
        abc::FileManager &work = Access_WFILE03(db());
        const abc::TableInfo &info = work.info();
        // The order of the key the build made, or of the member's fields as its dynamic key would
        // keep them: the read sorts by it, so no index is built for one read.
        std::vector<store::KeyPart> parts;
        if (m_member.index) {
            // The key's definition supplies both columns and directions, so a change to that key
            // in the dictionary also changes the order of this report.
            const store::KeyDef &key = work.table()->def().keys[info.keyIndex(m_member.index)];
            parts.assign(key.parts, key.parts + key.partCount);
        } else {
            // Only single-valued fields may be sorted on, as a key part names one column.
            QStringList allowed;
            for (int f = 0; f < info.fieldCount; ++f)
                if (info.fields[f].dim == 1)
                    allowed << QStringLiteral("w03:") + QString::fromLatin1(info.fields[f].name);
            const auto order = report::parseSortOrder(QString::fromLatin1(m_member.order), allowed);
            if (!order.ok())
                return order.error();
            // mid(4) drops the "w03:" prefix: "w03:acc_code" becomes "ACC_CODE", whose first
            // column goes into the key part together with the direction.
            for (const report::SortKey &k : *order)
                parts.push_back(
                    { info.fields[info.fieldIndex(k.field.mid(4).toUpper().toLatin1().constData())].firstColumn,
                        k.descending });
        }
        if (report::Error e = readKeyLines(work, parts); e.isError())
            return e;
        readCompanyNames();
        if (exporting() && m_member.sheetKind != 0)
            exportSheet(run);
        return {};
    }

private:
    // The work table in the order of the case-insensitive key of `parts`, lines of equal keys in
    // the order they were written, by one read of its two levels and sums; a run of lines of equal
    // keys becomes one.
    report::Error readKeyLines(abc::FileManager &work, const std::vector<store::KeyPart> &parts)
    {
        using store::JoinedRead;
        const store::TableDef &def = work.table()->def();
        const int qnty = work.columnOf("QNTY");
        const int amount = work.columnOf("AMOUNT");
        JoinedRead read;
        read.sources = { { work.table(), {}, {}, false, {} } };
        // The loop below reads the values by position: first key, second key, quantity, amount.
        // Change both places together.
        read.columns = { JoinedRead::column(0, work.columnOf(m_member.first)),
            JoinedRead::column(0, work.columnOf(m_member.second)), JoinedRead::column(0, qnty), JoinedRead::column(0, amount) };
        for (const store::KeyPart &p : parts)
            read.order.push_back({ JoinedRead::column(0, p.column), p.descending, true });
        // The row id settles ties, which gives lines of equal keys a fixed sequence.
        read.order.push_back({ JoinedRead::rowId(0) });
        std::vector<store::Row> rows;
        if (const store::Error e = store::joinedRead(read, rows); !e.ok())
            return report::makeError(e.text(), procedureName());
        // Lines are appended and the list is not cleared first, so this is meant to run once per
        // report object; a second run would add the same lines again.
        std::vector<KeyLine> &lines = m_rows.rows();
        for (store::Row &r : rows) {
            QString first = store::asText(r[0]);
            QString second = store::asText(r[1]);
            // The stored value is a whole number scaled by the column's decimal places: with 2
            // places, 12345 stands for 123.45.
            const rt::Decimal q = rt::Decimal::fromScaled(store::asInt(r[2]), def.columns[qnty].places);
            const rt::Decimal a = rt::Decimal::fromScaled(store::asInt(r[3]), def.columns[amount].places);
            // Only neighbours are merged, and the comparison is exact although the sort ignores
            // case. Codes a1, A1, a1 written in that order sort together but give three lines.
            if (!lines.empty() && lines.back().first == first && lines.back().second == second) {
                lines.back().qnty += q;
                lines.back().amount += a;
            } else {
                lines.push_back({ std::move(first), std::move(second), q, a });
            }
        }
        return {};
    }

    // The names of the accounts the lines name, by one read rather than one as each prints.
    void readCompanyNames()
    {
        // The set keeps each code to one entry, while the vector holds the codes in the order they
        // first appear.
        std::vector<QString> codes;
        QSet<QString> seen;
        const auto add = [&](Name name, const QString &code) {
            if (name == Name::Company && !seen.contains(code)) {
                seen.insert(code);
                codes.push_back(code);
            }
        };
        for (const KeyLine &line : m_rows.rows()) {
            add(m_member.firstName, line.first);
            add(m_member.secondName, line.second);
        }
        // Stays null when neither level is a company or there are no lines; nameOf then looks a
        // company up singly.
        m_companies = codes.empty() ? nullptr : std::make_unique<SalesCompanyNames>(db(), codes);
    }

    // Company names come from the batch read by readCompanyNames, so that must run first to save
    // the single lookups. Products and areas are looked up on each call, and Name::None gives an
    // empty name.
    QString nameOf(Name name, const QString &code)
    {
        switch (name) {
        case Name::Company:
            return m_companies ? m_companies->name(code) : salesCompanyName(db(), code);
        case Name::Product:
            return salesProductDesc(db(), code);
        case Name::Area:
            return salesAreaDesc(db(), code);
        case Name::None:
            break;
        }
        return {};
    }

    // The sheet: one row per first and second key whose amount or quantity is not zero. The sales
    // person sheets have no column for the person's name.
    void exportSheet(report::RunContext &run)
    {
        CSALESWORKFILE &b = builder();
        const QString picture = GV_CSYSTEM.datePicture();
        SalesSheet sheet;
        sheet.comname = reportCompanyName();
        sheet.title = QString::fromLatin1(m_member.sheetTitle) + rt::FORMAT(options().DATE1, picture).trimmed()
            + QStringLiteral(" to ") + rt::FORMAT(options().DATE2, picture).trimmed();
        // Column numbers start at 1 and skipped slots still count. For code 406 the headings fall
        // on columns 1, 2, 4 and 5, leaving column 3, the customer's name, without one.
        for (std::size_t c = 0; c < m_member.sheetHeadings.size(); ++c)
            if (*m_member.sheetHeadings[c])
                sheet.headings.push_back({ short(c + 1), QString::fromLatin1(m_member.sheetHeadings[c]) });
        sheet.columns = QString::fromLatin1(m_member.sheetColumns);
        // The summary of this member's kind has to be built before the walk below goes through it.
        b.BUILDSUMMARY(m_member.sheetKind);
        const auto walk = b.summaryWalk(
            { "FIELD1", "FIELD2" }, [](const SALES2QUEUE &s) { return !s.AMOUNT.isZero() || !s.QNTY.isZero(); });
        // Each call fills one row and returns true; returning false at the end of the walk stops
        // the writing. The cells are cleared each time so that none carry over from an earlier
        // row.
        writeSalesSheet(excel(), run.progress(), sheet, [&](SalesSheetRow &row) {
            const SALES2QUEUE *at = walk();
            if (!at)
                return false;
            const SALES2QUEUE &s = *at;
            const QString first = s.FIELD1.trimmed();
            const QString second = s.FIELD2.trimmed();
            row.key = s.FIELD1;
            row.cells.clear();
            // Running column number, so the cells close up when the first level has no name:
            // amount and quantity land in columns 4 and 5, otherwise in 5 and 6. The headings in
            // kMembers must follow the same count.
            short c = 1;
            row.cells.push_back({ c++, first });
            if (m_member.firstName != Name::None)
                row.cells.push_back({ c++, nameOf(m_member.firstName, first) });
            row.cells.push_back({ c++, second });
            row.cells.push_back({ c++, nameOf(m_member.secondName, second) });
            row.cells.push_back({ c++, s.AMOUNT.toString(2) });
            row.cells.push_back({ c++, s.QNTY.toString(4) });
            return true;
        });
    }

    // The last code looked up and its name, which saves takeRecord a lookup while the code
    // repeats.
    struct Named {
        QString code;
        QString name;
    };

    const Member &m_member;
    std::unique_ptr<SalesCompanyNames> m_companies;
    bool m_named = false;
    Named m_first;
    Named m_second;
    report::ReportLayout m_layout;
    report::ListSource<KeyLine> m_rows;
};

// The prompt's maker of one member.
template <std::int16_t Code>
std::unique_ptr<SalesAnalysis> makeMember(const SalesOptions &options, const RPTOPTIONGRP &record)
{
    // Turns a code into a function that needs only the options and the record, the form the
    // command takes. The result of memberOf is not checked here, so Code must be one of the
    // table's codes.
    return std::make_unique<TwoLevel>(*memberOf(Code), options, record);
}

} // namespace

std::unique_ptr<SalesAnalysis> makeSalesTwoLevel(std::int16_t code, const SalesOptions &options,
    const RPTOPTIONGRP &record)
{
    const Member *m = memberOf(code);
    return m ? std::make_unique<TwoLevel>(*m, options, record) : nullptr;
}

ReportCommand salesTwoLevelCommand(std::int16_t code)
{
    const Member *m = memberOf(code);
    if (!m)
        return {};
    SalesAnalysisMaker make = nullptr;
    // The code is already known to be in the table, so the default can only be 416. A new table
    // row needs its own case, or it would run the analysis of 416 under its own caption.
    switch (code) {
    case 403: make = makeMember<403>; break;
    case 406: make = makeMember<406>; break;
    case 407: make = makeMember<407>; break;
    case 415: make = makeMember<415>; break;
    default: make = makeMember<416>; break;
    }
    return salesAnalysisCommand(
        QString::fromLatin1(m->caption), QString::fromLatin1(m->title), m->options, QStringLiteral("S"), make);
}
