/*
 * Prints three sales summaries over one sales work table: a line a customer with its share of the
 * total, a line a sales person, and the work lines grouped by account type. Each report lays out
 * its bands in its constructor. Its prepareSales() then puts the rows in order and, when
 * exporting, writes the spreadsheet, after which takeRecord() turns the current row into report
 * fields. The two reports reading the work table directly depend on its key order, as one detects
 * a change of person itself and the other groups on the account type. At the end a small table
 * maps a dispatcher code to its caption, title and factory.
 */
#include "reports/kmrpta/sales/salessummary.h"

#include "data/checkopen.h"
#include "data/kmdata.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/group.h"
#include "data/dictionary/tables/wfile03.h"
#include "data/dictionary/tables/wprintrow.h"
#include "data/excel.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/layout.h"
#include "platform/report/sortorder.h"
#include "platform/report/writer.h"
#include "platform/rt/text.h"
#include "platform/store/table.h"
#include "reports/frame/reportframe.h"
#include "reports/kmrpta/sales/salessheet.h"
#include "reports/kmrpta/sales/saleswork.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>

using namespace kmdata;

namespace
{

// The band is created, printed and tallied under this one name, so the totals follow the detail
// lines only while the three agree.
const QString kDetail = QStringLiteral("detail");
const QString kMoney = QStringLiteral("@n13.2");
const QString kSigned = QStringLiteral("@n-14.2");
constexpr int kWidth = 8000;

// The amount of a work line in its document type's column: other types count as invoices.
rt::Decimal &columnOf(const QString &module, rt::Decimal &inv, rt::Decimal &dn, rt::Decimal &cn, rt::Decimal &cs)
{
    // Returns a reference to one of the caller's own four variables, so the result can be assigned
    // to or added to: a line of type ADN with `+=` changes `dn` and leaves the other three alone.
    return module == u"ADN" ? dn : module == u"ACN" ? cn : module == u"ACS" ? cs : inv;
}

// The four document-type amounts and their line total, from `x` onwards, with their pictures.
void amountFields(report::Band &band, const std::vector<int> &x, std::size_t from, const QStringList &pictures,
    const QString &reset = QString(), bool totals = false)
{
    // Column c of these names takes picture c and lies between x[from + c] and x[from + c + 1], so
    // x needs at least from + 6 entries. With edges 2500 and 3500 the field starts at 2520 and is
    // 960 wide, a gap of 20 on either side.
    const char *fields[] = { "AMT_INV", "AMT_DN", "AMT_CN", "AMT_CS", "TOT" };
    for (std::size_t c = 0; c < 5; ++c) {
        const int left = x[from + c] + 20;
        const int w = x[from + c + 1] - x[from + c] - 40;
        const QString field = QString::fromLatin1(fields[c]);
        // Totals sum the field of the same name once for each detail line, so they add up what was
        // printed, not the rows that were read. They sit at 40 to clear the rule drawn at 20 in
        // the footer bands.
        report::Control &ctl = totals
            ? band.total(field, report::TotalKind::Sum, left, 40, w, 200, pictures[int(c)]).talliedBy({ kDetail })
            : band.field(field, left, 0, w, 200, pictures[int(c)]);
        ctl.right();
        // A reset name restarts the sums at that group; left empty, they run on to the end of the
        // report.
        if (!reset.isEmpty())
            ctl.resetOn(reset);
    }
}

// Changes only the controls that exist when it runs, so the constructors call it last, after their
// final band is filled.
void smallFont(report::ReportLayout &l)
{
    for (report::Band &band : l.bands())
        for (report::Control &control : band.controls())
            control.font.size = 8;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The common run

namespace
{

// Captions shared by the customer and account-type reports; the sales-person report passes its own
// wording, in the same order.
const QStringList kLeftLabels { QStringLiteral("Date:"), QStringLiteral("Account:"), QStringLiteral("Salesman:"),
    QStringLiteral("Area:"), QStringLiteral("Product:") };

// Height of the page header for a number of parameter lines at 180 each: five lines give 560 + 900
// + 40 + 280 = 1780.
int headerHeight(int lines)
{
    return 560 + lines * 180 + 40 + 280;
}

// ---------------------------------------------------------------------------------------------
// By customer: one line a customer, sorted by name, with its share of the total.

class ComSummary : public SalesAnalysis
{
public:
    ComSummary(const SalesOptions &options, const RPTOPTIONGRP &record)
        : SalesAnalysis(QStringLiteral("R_Sales_Com_Summary"), options, record, 2, 80)
    {
        report::ReportLayout &l = m_layout;
        // Column edges, the last being the page width: seven columns need eight entries. Moving an
        // edge moves the heading, detail and total of that column together, since they are all
        // placed from this list.
        const std::vector<int> x { 0, 2500, 3500, 4500, 5550, 6500, 7550, kWidth };
        pageHeader(l.pageHeader(headerHeight(5)), kWidth, kLeftLabels,
            { { QStringLiteral("Product Type:"), 10 }, { QStringLiteral("Transaction type:"), 6 },
                { QStringLiteral("Product Group:"), 7 }, { QStringLiteral("Income category:"), 8 },
                { QStringLiteral("Account type:"), 9 } },
            { QStringLiteral("Customer"), QStringLiteral("Invoice"), QStringLiteral("Debit Note"),
                QStringLiteral("Credit Note"), QStringLiteral("Cash Sale"), QStringLiteral("Total"), QStringLiteral("%") },
            x);
        report::Band &detail = l.detail(kDetail, 200);
        detail.field(QStringLiteral("QACC_NAME"), 20, 0, x[1] - 40, 200, QStringLiteral("@s40"));
        const QStringList pictures { kMoney, kMoney, QStringLiteral("@n-14.2"), QStringLiteral("@n12.2"), kSigned };
        amountFields(detail, x, 1, pictures);
        detail.field(QStringLiteral("QPCTG"), x[6] + 20, 0, x[7] - x[6] - 40, 200, QStringLiteral("@n6.2")).right();
        report::Band &end = l.reportFooter(520);
        end.line(0, 20, kWidth, 0);
        end.text(20, 40, x[1] - 40, 200, QStringLiteral("Grand total:")).bold();
        amountFields(end, x, 1, pictures, QString(), true);
        end.text(20, 280, 1460, 200, QStringLiteral("No of customers:"));
        // One detail line is printed a customer, so counting the detail lines gives the number of
        // customers.
        end.total(QStringLiteral("QACC_CODE"), report::TotalKind::Count, 1500, 280, 800, 200, QStringLiteral("@n_5"))
            .talliedBy({ kDetail })
            .withName(QStringLiteral("CUSTOMERS"));
        smallFont(l);
    }

    report::ReportLayout &layout() override { return m_layout; }
    report::RowSource &rows() override { return m_rows; }

    // Reads two places that must stand on the same row: the summary row for the amounts, and the
    // ordered print row for the name that prepareSales() stored in it.
    void takeRecord(report::ReportWriter &w) override
    {
        const SALES2QUEUE &s = builder().summaryRow();
        SalesCustomerLine q;
        q.QACC_CODE = rt::cutToWidth(s.FIELD1, 10);
        q.QACC_NAME = WPRINTROW_RECORD(db()).NAME.str();
        // Amounts of other document types go in with the invoices, so that the four columns still
        // add up to the whole. Each column is rounded before the total is taken, which keeps the
        // printed total equal to the sum of the printed columns.
        q.QAMT_INV = (s.AMT_INV + s.AMT_OTH).rounded(2);
        q.QAMT_DN = s.AMT_DN.rounded(2);
        q.QAMT_CN = s.AMT_CN.rounded(2);
        q.QAMT_CS = s.AMT_CS.rounded(2);
        // Guards the division: when the total is zero the share is set to 0.00. Otherwise a
        // customer whose columns add up to 50 out of a total of 200 gets 50 / 200 * 100 = 25.00.
        const rt::Decimal &total = builder().BR.TOT_AMOUNT;
        if (!total.isZero())
            q.QPCTG = ((q.QAMT_INV + q.QAMT_DN + q.QAMT_CN + q.QAMT_CS) / total * rt::Decimal(100)).rounded(2);
        else
            q.QPCTG = rt::Decimal::fromScaled(0, 2);
        w.set(QStringLiteral("QACC_CODE"), q.QACC_CODE);
        w.set(QStringLiteral("QACC_NAME"), q.QACC_NAME);
        w.set(QStringLiteral("AMT_INV"), q.QAMT_INV);
        w.set(QStringLiteral("AMT_DN"), q.QAMT_DN);
        w.set(QStringLiteral("AMT_CN"), q.QAMT_CN);
        w.set(QStringLiteral("AMT_CS"), q.QAMT_CS);
        w.set(QStringLiteral("TOT"), q.QAMT_INV + q.QAMT_DN + q.QAMT_CN + q.QAMT_CS);
        w.set(QStringLiteral("QPCTG"), q.QPCTG);
        w.print(kDetail);
    }

protected:
    report::Error prepareSales(report::RunContext &run) override
    {
        CSALESWORKFILE &b = builder();
        // The summary rows have to be built before anything below, as the sheet, the list of codes
        // and the ordering all work from them.
        b.BUILDSUMMARY(8);
        // The sheet goes first: the order's work table is the report's rows.
        if (exporting())
            ExportSalesSheet(1, b, db(), excel(), run.progress(), comname());
        // Codes are cut to 10 here exactly as in the ordering callback and in takeRecord(); a
        // different cut in one place would make the lookup miss names that were read.
        std::vector<QString> codes;
        codes.reserve(b.SALES2Q.size());
        for (const SALES2QUEUE &s : b.SALES2Q)
            codes.push_back(rt::cutToWidth(s.FIELD1, 10));
        const SalesCompanyNames names(db(), codes);
        codes = {};
        // By name, case counting as the names compared before, equal names by account; an account
        // not on file by its code.
        return b.orderSummary(m_rows, { "NAME", "FIELD1" }, {}, [&](const SALES2QUEUE &s, WPRINTROW_Record &o) {
            run.progress().setText(QStringLiteral("Sum ") + s.FIELD1);
            const QString code = rt::cutToWidth(s.FIELD1, 10);
            // The flag, not an empty name, decides: an account on file with a blank name keeps its
            // blank, and only one that is missing shows its code. The value stored in NAME serves
            // both as the sort key and as the text takeRecord() prints.
            bool found = false;
            const QString name = names.name(code, &found);
            o.NAME = found ? name : code;
        });
    }

private:
    report::ReportLayout m_layout;
    KeyOrderRows m_rows;
};

// ---------------------------------------------------------------------------------------------
// By sales person: the work table in sales-person order, grouped by hand.

class SalesmanSummary : public SalesAnalysis
{
public:
    // The layout has no group band: takeRecord() adds work lines up and a detail line is printed
    // only when a person is complete, so the footer's sums run over the persons' totals.
    SalesmanSummary(const SalesOptions &options, const RPTOPTIONGRP &record)
        : SalesAnalysis(QStringLiteral("R_Sales_Salesman_Summary"), options, record, 1, 60)
    {
        report::ReportLayout &l = m_layout;
        const std::vector<int> x { 0, 2900, 3950, 5000, 6050, 7000, kWidth };
        pageHeader(l.pageHeader(headerHeight(5)), kWidth,
            { QStringLiteral("Date:"), QStringLiteral("Account:"), QStringLiteral("Sales Person:"),
                QStringLiteral("Sales area:"), QStringLiteral("Product:") },
            { { QStringLiteral("Transaction type:"), 6 }, { QStringLiteral("Product Group:"), 7 },
                { QStringLiteral("Income Category: "), 8 }, { QStringLiteral("Account type:"), 9 } },
            { QStringLiteral("Sales Person"), QStringLiteral("Invoice"), QStringLiteral("Debit Note"),
                QStringLiteral("Credit Note"), QStringLiteral("Cash Sale"), QStringLiteral("Total") },
            x);
        report::Band &detail = l.detail(kDetail, 200);
        detail.field(QStringLiteral("NAME"), 20, 0, x[1] - 40, 200, QStringLiteral("@s40"));
        const QStringList pictures { kMoney, kMoney, QStringLiteral("@n-13.2"), QStringLiteral("@n12.2"), kSigned };
        amountFields(detail, x, 1, pictures);
        report::Band &end = l.reportFooter(300);
        end.line(0, 20, kWidth, 0);
        end.text(20, 40, x[1] - 40, 200, QStringLiteral("Grand total:")).bold();
        amountFields(end, x, 1, pictures, QString(), true);
        smallFont(l);
    }

    report::ReportLayout &layout() override { return m_layout; }
    report::RowSource &rows() override { return m_rows; }

    // A change of person shows only on the first row of the next one, so the finished person is
    // printed before the new row's amount is added. Rows A 100, A 50, B 30 print A with 150 on
    // reaching B, and B with 30 in endReport().
    void takeRecord(report::ReportWriter &w) override
    {
        const WFILE03_Record &r = WFILE03_RECORD(db());
        const QString salesman = r.SALESMAN.str();
        // A flag is needed because a blank sales person is a possible value: an empty m_current
        // could not tell "no row yet" from "rows without a person".
        if (!m_started) {
            m_started = true;
            m_current = salesman;
        } else if (!rt::equalsFixed(salesman, m_current)) {
            printPerson(w);
        }
        // Must come after the print above, or this row's amount would be counted for the previous
        // person.
        columnOf(r.SRC_MODULE.str(), m_inv, m_dn, m_cn, m_cs) += r.AMOUNT.value();
        m_current = salesman;
    }

    // The last sales person's line.
    void endReport(report::ReportWriter &w) override
    {
        // No row follows the last person to trigger the print, so it is done here; with an empty
        // work table nothing was started and no line is printed.
        if (m_started)
            printPerson(w);
    }

protected:
    report::Error prepareSales(report::RunContext &run) override
    {
        abc::FileManager &work = Access_WFILE03(db());
        std::int64_t count = 0;
        (void)work.records(count); // the count only sizes the progress
        // Rows are walked by the sales-person key because takeRecord() compares neighbours only: a
        // person whose rows were scattered would get a separate line for each run of them.
        m_rows.reset(&work, work.info().keyIndex("SALESMAN_IX"), 0, {}, count);
        if (exporting())
            exportSalesPersonSheet(builder(), db(), excel(), run.progress(), comname(), GV_CSYSTEM.datePicture());
        return {};
    }

private:
    // Prints the person held in m_current, not the one in the record buffer, which during
    // takeRecord() already holds the next person's row.
    void printPerson(report::ReportWriter &w)
    {
        w.set(QStringLiteral("NAME"), salesPersonName(db(), m_current));
        w.set(QStringLiteral("AMT_INV"), m_inv);
        w.set(QStringLiteral("AMT_DN"), m_dn);
        w.set(QStringLiteral("AMT_CN"), m_cn);
        w.set(QStringLiteral("AMT_CS"), m_cs);
        w.set(QStringLiteral("TOT"), m_inv + m_dn + m_cn + m_cs);
        w.print(kDetail);
        // Cleared only after the print, so that the next person starts from zero.
        m_inv = m_dn = m_cn = m_cs = rt::Decimal();
    }

    report::ReportLayout m_layout;
    KeyOrderRows m_rows;
    bool m_started = false;
    // The person the four running amounts below belong to.
    QString m_current;
    rt::Decimal m_inv, m_dn, m_cn, m_cs;
};

// ---------------------------------------------------------------------------------------------
// By account type: every work line under its account type, in account order.

const QString kComType = QStringLiteral("COMTYPE");

// Unlike the sales-person report it prints each work line and leaves the subtotals to the report's
// group bands, so takeRecord() keeps no running amounts, only the set of customers met.
class ComTypeSummary : public SalesAnalysis
{
public:
    ComTypeSummary(const SalesOptions &options, const RPTOPTIONGRP &record)
        : SalesAnalysis(QStringLiteral("R_Sales_ComType_Summary"), options, record, 3, 80)
    {
        report::ReportLayout &l = m_layout;
        const std::vector<int> x { 0, 2900, 3950, 5000, 6050, 7000, kWidth };
        pageHeader(l.pageHeader(headerHeight(5)), kWidth, kLeftLabels,
            { { QStringLiteral("Product Type:"), 10 }, { QStringLiteral("Transaction type:"), 6 },
                { QStringLiteral("Product Group:"), 7 }, { QStringLiteral("Income Category:"), 8 },
                { QStringLiteral("Account type:"), 9 } },
            { QStringLiteral("Customer"), QStringLiteral("Invoice"), QStringLiteral("Debit Note"),
                QStringLiteral("Credit Note"), QStringLiteral("Cash Sale"), QStringLiteral("Total") },
            x);
        // The group breaks on the COMTYPE value that takeRecord() sets, so the work rows must
        // arrive with equal types together.
        l.group(kComType, QStringList { kComType });
        report::Band &head = l.groupHeader(kComType, 240);
        head.text(20, 20, 1300, 200, QStringLiteral("Company Type:")).bold();
        head.field(kComType, 1320, 20, 700, 200, QStringLiteral("@s5")).bold();
        head.field(QStringLiteral("GRO_DESC"), 2050, 20, 3500, 200, QStringLiteral("@s40")).bold();
        report::Band &detail = l.detail(kDetail, 200);
        detail.field(QStringLiteral("ACC_CODE"), 20, 0, 900, 200, QStringLiteral("@s10"));
        detail.field(QStringLiteral("SHORTNAME"), 940, 0, x[1] - 960, 200, QStringLiteral("@s20"));
        const QStringList pictures { kMoney, kMoney, QStringLiteral("@n-13.2"), QStringLiteral("@n12.2"), kSigned };
        amountFields(detail, x, 1, pictures);
        report::Band &foot = l.groupFooter(kComType, 300);
        foot.line(x[1], 20, kWidth - x[1], 0);
        foot.text(20, 40, x[1] - 40, 200, QStringLiteral("Total:")).right().bold();
        // Passing the group name makes these sums restart with each account type, while the report
        // footer's sums below carry on over all of them.
        amountFields(foot, x, 1,
            { kSigned, kSigned, QStringLiteral("@n-12.2"), QStringLiteral("@n-12.2"), kSigned }, kComType, true);
        report::Band &end = l.reportFooter(520);
        end.line(0, 20, kWidth, 0);
        end.text(20, 40, x[1] - 40, 200, QStringLiteral("Grand total:")).bold();
        amountFields(end, x, 1, pictures, QString(), true);
        end.text(20, 280, 1460, 200, QStringLiteral("No of customers:"));
        // A plain field, not a count of detail lines: a customer with several documents has
        // several lines here. takeRecord() supplies the number.
        end.field(QStringLiteral("CUSTOMERS"), 1500, 280, 800, 200, QStringLiteral("@n_5"));
        smallFont(l);
    }

    report::ReportLayout &layout() override { return m_layout; }
    report::RowSource &rows() override { return m_rows; }

    void takeRecord(report::ReportWriter &w) override
    {
        const WFILE03_Record &r = WFILE03_RECORD(db());
        rt::Decimal inv, dn, cn, cs;
        // The four amounts start at zero for every line and one of them is filled, so the line
        // total equals the line's amount: a debit note of 75 gives 0, 75, 0, 0 and a total of 75.
        columnOf(r.SRC_MODULE.str(), inv, dn, cn, cs) = r.AMOUNT.value();
        const QString account = r.ACC_CODE.str();
        // Called for the company record it reads, not for the name it returns; the short name is
        // taken from that record's buffer straight afterwards, so the two lines must stay
        // together.
        salesCompanyName(db(), account);
        const QString shortName = COMPANY_RECORD(db()).SHORTNAME.str();
        w.set(kComType, r.COMTYPE.str());
        w.set(QStringLiteral("GRO_DESC"), typeName(r.COMTYPE.str()));
        w.set(QStringLiteral("ACC_CODE"), account);
        w.set(QStringLiteral("SHORTNAME"), shortName);
        w.set(QStringLiteral("AMT_INV"), inv);
        w.set(QStringLiteral("AMT_DN"), dn);
        w.set(QStringLiteral("AMT_CN"), cn);
        w.set(QStringLiteral("AMT_CS"), cs);
        w.set(QStringLiteral("TOT"), inv + dn + cn + cs);
        // Counted as its label says: distinct customers, not document lines.
        m_customers.insert(account.toUpper());
        // Set again at each line, so the report footer shows the count reached at the last one.
        // Codes differing only in case count once: a1, A1 and B2 give 2.
        w.set(QStringLiteral("CUSTOMERS"), int(m_customers.size()));
        w.print(kDetail);
    }

protected:
    report::Error prepareSales(report::RunContext &run) override
    {
        abc::FileManager &work = Access_WFILE03(db());
        const abc::TableInfo &info = work.info();
        // Names the sort order may use: the work table's single-valued fields under the prefix
        // "w03:". Array fields are left out.
        QStringList allowed;
        for (int f = 0; f < info.fieldCount; ++f)
            if (info.fields[f].dim == 1)
                allowed << QStringLiteral("w03:") + QString::fromLatin1(info.fields[f].name);
        // Type comes first to keep the groups whole, then the account within the type.
        const auto order = report::parseSortOrder(QStringLiteral("+w03:comtype, +w03:acc_code"), allowed);
        if (!order.ok())
            return order.error();
        std::vector<store::KeyPart> parts;
        // mid(4) drops the "w03:" prefix, so "w03:comtype" becomes COMTYPE, which is then looked
        // up in the table's description to find its column.
        for (const report::SortKey &k : *order)
            parts.push_back({ info.fields[info.fieldIndex(k.field.mid(4).toUpper().toLatin1().constData())].firstColumn,
                k.descending });
        const int key = info.keyIndex("DYN_IX");
        // The key has to be built before the rows are set to read by it; a failure ends the
        // preparation with the store's own message.
        if (store::Error e = work.buildDynamicKey(key, parts); !e.ok())
            return report::makeError(e.text(), procedureName());
        std::int64_t count = 0;
        (void)work.records(count); // the count only sizes the progress
        m_rows.reset(&work, key, 0, {}, count);
        if (exporting())
            exportAccountTypeSheet(builder(), db(), excel(), run.progress(), comname(), GV_CSYSTEM.datePicture());
        return {};
    }

private:
    // Looks up the description of an account type once and answers from m_types after that, since
    // the same type comes back on line after line.
    QString typeName(const QString &type)
    {
        if (const auto it = m_types.constFind(type); it != m_types.constEnd())
            return *it;
        abc::FileManager &groups = Access_GROUP(db());
        QString name;
        if (groups.isOpen() || GV_CHKOPEN.OPENFILE(groups).ok()) {
            // The buffer is cleared first so that nothing of an earlier record is left in it, then
            // both parts of the key are filled before the fetch.
            groups.clearBuffer();
            GROUP_RECORD(db()).TYPE = "E";
            GROUP_RECORD(db()).GROUP = type;
            if (groups.fetch("GROUP_KEY").ok())
                name = GROUP_RECORD(db()).DESC.str();
        }
        // A blank result is kept as well, whether the type is missing or the table would not open,
        // so that type is not looked up again during the report.
        m_types.insert(type, name);
        return name;
    }

    report::ReportLayout m_layout;
    KeyOrderRows m_rows;
    QSet<QString> m_customers;
    QHash<QString, QString> m_types;
};

// Ties a dispatcher code to what its command needs; a further summary takes a row here and a
// factory function.
struct SummaryKind {
    std::int16_t code;
    const char *caption;
    const char *title;
    std::unique_ptr<SalesAnalysis> (*make)(const SalesOptions &, const RPTOPTIONGRP &);
};

// The factories are defined further down but declared in the header, which is what lets this table
// name them here.
const SummaryKind kSummaries[] = {
    { 402, "Print Sales Analysis - Customer (Summary)", "SALES ANALYSIS - CUSTOMER (SUMMARY)", makeSalesComSummary },
    { 408, "Sales Analysis - Sales person(Summary)", "SALES ANALYSIS - SALES PERSON (SUMMARY)",
        makeSalesSalesmanSummary },
    { 425, "Print Sales Analysis - Account Type", "SALES ANALYSIS - ACCOUNT TYPE", makeSalesComTypeSummary },
};

} // namespace

// The report classes are local to this source, so callers get them only through these factories,
// as the common base type.
std::unique_ptr<SalesAnalysis> makeSalesComSummary(const SalesOptions &options, const RPTOPTIONGRP &record)
{
    return std::make_unique<ComSummary>(options, record);
}

std::unique_ptr<SalesAnalysis> makeSalesSalesmanSummary(const SalesOptions &options, const RPTOPTIONGRP &record)
{
    return std::make_unique<SalesmanSummary>(options, record);
}

std::unique_ptr<SalesAnalysis> makeSalesComTypeSummary(const SalesOptions &options, const RPTOPTIONGRP &record)
{
    return std::make_unique<ComTypeSummary>(options, record);
}

// A code that is not in the table gives a default-made command. The commands differ only in
// caption, title and factory; the remaining arguments are the same for all of them.
ReportCommand salesSummaryCommand(std::int16_t code)
{
    const auto it = std::find_if(std::begin(kSummaries), std::end(kSummaries),
        [code](const SummaryKind &k) { return k.code == code; });
    if (it == std::end(kSummaries))
        return {};
    return salesAnalysisCommand(QString::fromLatin1(it->caption), QString::fromLatin1(it->title), 0xF7FF,
        QStringLiteral("S"), it->make);
}
