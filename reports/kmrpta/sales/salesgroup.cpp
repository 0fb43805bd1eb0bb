/*
 * Prints sales as one line per customer within product within product group, with totals at each
 * level, and can write the same figures to a spreadsheet. The constructor lays out the bands.
 * prepareSales runs after the base class has built the work table: it exports first if asked, then
 * sorts the table for the pages. takeRecord feeds each sorted record to the writer, where the
 * group breaks turn records into lines and totals. The grouping fields, the sort fields and the
 * values set in takeRecord have to stay in step.
 */
#include "reports/kmrpta/sales/salesgroup.h"

#include "data/dictionary/tables/wfile03.h"
#include "data/excel.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/report/layout.h"
#include "platform/report/writer.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "reports/frame/reportframe.h"
#include "reports/frame/worktable.h"
#include "reports/kmrpta/sales/salesproduct.h"
#include "reports/kmrpta/sales/salessheet.h"
#include "reports/kmrpta/sales/saleswork.h"
#include "reports/kmrpta/sales/salesvendor.h"

using namespace kmdata;

namespace
{

const QString kDetail = QStringLiteral("detail");
const QString kGroup = QStringLiteral("GROUP");
const QString kProduct = QStringLiteral("PROD_CODE");
const QString kAccount = QStringLiteral("ACC_CODE");
constexpr int kWidth = 8000;

class GroupProductCustomer : public SalesAnalysis
{
public:
    GroupProductCustomer(const SalesOptions &options, const RPTOPTIONGRP &record)
        : SalesAnalysis(QStringLiteral("R_Sales_GroupProdCust"), options, record, 2, 80)
    {
        report::ReportLayout &l = m_layout;
        // Five edges for four columns: the last one closes the Amount column at the full page
        // width.
        const std::vector<int> x { 0, 1500, 5000, 6500, kWidth };
        pageHeader(l.pageHeader(salesHeaderHeight(5)), kWidth,
            { QStringLiteral("Date:"), QStringLiteral("Account:"), QStringLiteral("Salesman:"), QStringLiteral("Area:"),
                QStringLiteral("Product:") },
            { { QStringLiteral("Product Type:"), 10 }, { QStringLiteral("Transaction type:"), 6 },
                { QStringLiteral("Product Group:"), 7 }, { QStringLiteral("Income Category:"), 8 },
                { QStringLiteral("Account type:"), 9 } },
            { QStringLiteral("Account"), QStringLiteral("Company Name"), QStringLiteral("Quantity"),
                QStringLiteral("Amount") },
            x);
        // Declared from the outermost to the innermost. prepareSales sorts by the same three
        // fields in the same order; with another sort a group would break more than once and its
        // total would be split.
        for (const QString &g : { kGroup, kProduct, kAccount })
            l.group(g, QStringList { g });
        report::Band &group = l.groupHeader(kGroup, 240);
        group.text(20, 20, 1300, 200, QStringLiteral("Product Group:")).bold();
        group.field(kGroup, 1320, 20, 700, 200, QStringLiteral("@s5")).bold();
        group.field(QStringLiteral("GRO_DESC"), 2050, 20, 3500, 200, QStringLiteral("@s40")).bold();
        report::Band &product = l.groupHeader(kProduct, 220);
        product.text(20, 10, 1300, 200, QStringLiteral("Product:")).bold();
        product.field(kProduct, 1320, 10, 1500, 200, QStringLiteral("@s15")).bold();
        product.field(QStringLiteral("PRO_DESC"), 2850, 10, 3500, 200, QStringLiteral("@s40")).bold();
        // The detail band has no height, so a work record prints nothing of its own. It still
        // feeds the sums, and the account footer prints them as one line per customer. Three
        // records of 10, 20 and 5 for one account give a single line of 35.
        l.detail(kDetail, 0);
        const QString qnty = QStringLiteral("@n-14.4");
        report::Band &line = l.groupFooter(kAccount, 200);
        line.field(kAccount, 20, 0, x[1] - 40, 200, QStringLiteral("@s10"));
        line.field(QStringLiteral("COMPANYNAME"), x[1] + 20, 0, x[2] - x[1] - 40, 200, QStringLiteral("@s40"));
        salesQuantityAmountSums(line, x, 0, qnty, kAccount, QStringLiteral("LINE"));
        // An empty group name selects the report footer, which gives the grand total. The prefixes
        // passed on here lead the control names that openReport looks up, such as PROD_QNTY, so a
        // change to one needs the same change there.
        const auto total = [&](const QString &g, const char *label, const QString &prefix) {
            report::Band &foot = g.isEmpty() ? l.reportFooter(300) : l.groupFooter(g, 300);
            foot.line(x[2], 20, kWidth - x[2], 0);
            foot.text(20, 40, x[2] - 40, 200, QString::fromLatin1(label)).right().bold();
            salesQuantityAmountSums(foot, x, 40, qnty, g, prefix);
        };
        total(kProduct, "Product Total:", QStringLiteral("PROD"));
        total(kGroup, "Product Group total:", QStringLiteral("GROUP"));
        total(QString(), "Grand total:", QStringLiteral("GRAND"));
        salesSmallFont(l);
    }

    report::ReportLayout &layout() override { return m_layout; }
    report::RowSource &rows() override { return m_rows; }

    void openReport(report::ReportWriter &w) override
    {
        SalesAnalysis::openReport(w);
        // The constructor gives the quantities a default picture of four decimals. The final one
        // is set here, when the run opens, and without rows the default stays.
        if (m_rows.rowCount() > 0)
            for (const char *name : { "LINE_QNTY", "PROD_QNTY", "GROUP_QNTY", "GRAND_QNTY" })
                if (report::Control *c = m_layout.control(QString::fromLatin1(name)))
                    c->picture = salesQuantityPicture("n-14.");
    }

    void takeRecord(report::ReportWriter &w) override
    {
        const WFILE03_Record &r = WFILE03_RECORD(db());
        const QString product = r.PROD_CODE.str();
        const QString group = r.GROUP.str();
        // The descriptions are looked up again only when the code changes. The records come
        // sorted, so a product with 200 customers costs one lookup. The new codes must be stored
        // after both comparisons, not before.
        if (!rt::equalsFixed(product, m_product))
            m_productDesc = salesProductDesc(db(), product);
        if (!rt::equalsFixed(group, m_group))
            m_groupDesc = salesGroupDesc(db(), group);
        m_product = product;
        m_group = group;
        w.set(kGroup, group);
        w.set(QStringLiteral("GRO_DESC"), m_groupDesc);
        w.set(kProduct, product);
        w.set(QStringLiteral("PRO_DESC"), m_productDesc);
        w.set(kAccount, r.ACC_CODE.str());
        w.set(QStringLiteral("COMPANYNAME"), salesCompanyName(db(), r.ACC_CODE.str()));
        w.set(QStringLiteral("QNTY"), r.QNTY.value());
        w.set(QStringLiteral("AMOUNT"), r.AMOUNT.value());
        w.print(kDetail);
    }

protected:
    report::Error prepareSales(report::RunContext &run) override
    {
        // The export reads the builder's summary and not the sorted rows, so it does not depend on
        // the ordering done next.
        if (exporting())
            exportSheet(run);
        return orderWorkTable(Access_WFILE03(db()), { "GROUP", "PROD_CODE", "ACC_CODE" }, m_rows, procedureName());
    }

private:
    // Before any page: a row per group, product and customer with something sold.
    void exportSheet(report::RunContext &run)
    {
        run.progress().setText(QStringLiteral("Export to Excel"));
        CSALESWORKFILE &b = builder();
        const QString picture = GV_CSYSTEM.datePicture();
        SalesSheet sheet;
        sheet.comname = rt::cutToWidth(reportCompanyName(), 80);
        sheet.title = QStringLiteral("Sales By Product Group/Customer") + rt::FORMAT(options().DATE1, picture).trimmed()
            + QStringLiteral(" to ") + rt::FORMAT(options().DATE2, picture).trimmed();
        sheet.headings = { { 1, QStringLiteral("Product Group") }, { 3, QStringLiteral("Product") },
            { 5, QStringLiteral("Customer") }, { 7, QStringLiteral("Amount") }, { 8, QStringLiteral("Quantity") } };
        sheet.columns = QStringLiteral("A:H");
        b.BUILDSUMMARY(15);
        // The summary's own order is by group and product only: within a product its customers
        // by code, not in the order of their first documents.
        const auto walk = b.summaryWalk({ "FIELD1", "FIELD2", "FIELD3" },
            [](const SALES2QUEUE &s) { return !s.AMOUNT.isZero() || !s.QNTY.isZero(); });
        // The callback fills one row per call, and returning false ends the sheet. The row is
        // filled from the summary entry that the walk currently points at.
        writeSalesSheet(excel(), run.progress(), sheet, [&](SalesSheetRow &row) {
            const SALES2QUEUE *at = walk();
            if (!at)
                return false;
            const SALES2QUEUE &s = *at;
            const QString group = s.FIELD1.trimmed();
            const QString product = s.FIELD2.trimmed();
            const QString account = s.FIELD3.trimmed();
            row.key = s.FIELD1;
            // The numbers are sheet columns. Codes go in 1, 3 and 5 under their headings, and the
            // descriptions beside them in 2, 4 and 6, which have none. The amount is rounded to
            // two decimals, while the quantity is written as it is.
            row.cells = { { 1, group }, { 2, salesGroupDesc(db(), group) }, { 3, product },
                { 4, salesProductDesc(db(), product) }, { 5, account }, { 6, salesCompanyName(db(), account) },
                { 7, s.AMOUNT.rounded(2).toString() }, { 8, s.QNTY.toString() } };
            return true;
        });
    }

    // The last codes seen and their descriptions, kept between calls of takeRecord. They start
    // empty, so the first record with a code triggers the lookups.
    QString m_product;
    QString m_group;
    QString m_productDesc;
    QString m_groupDesc;
    report::ReportLayout m_layout;
    KeyOrderRows m_rows;
};

} // namespace

std::unique_ptr<SalesAnalysis> makeSalesGroupProductCustomer(const SalesOptions &options, const RPTOPTIONGRP &record)
{
    return std::make_unique<GroupProductCustomer>(options, record);
}

// The title given here only presets the record. The report prints the title that the record holds
// after the prompt.
ReportCommand salesGroupProductCustomerCommand()
{
    return salesAnalysisCommand(QStringLiteral("Print Sales Analysis - Product Group/Customer"),
        QStringLiteral("SALES ANALYSIS - PRODUCT GROUP/CUSTOMER"), 0xF7FF, QStringLiteral("S"),
        makeSalesGroupProductCustomer);
}
