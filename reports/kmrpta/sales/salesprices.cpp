/*
 * Prints one line per sales work record, grouped by product, and can stream the same lines to an
 * Excel sheet as it goes. The base class takes the options and record; prepareSales then orders
 * the work table and, when exporting, starts the sheet before any line is read. For a record,
 * validateRecord shows progress, while takeRecord writes the sheet row and then prints the page
 * line. The report and the sheet share m_account, m_name and m_row, so records have to arrive one
 * after another in key order. kill closes the sheet and lets go of the run's progress object.
 */
#include "reports/kmrpta/sales/salesprices.h"

#include "data/dictionary/tables/wfile03.h"
#include "data/excel.h"
#include "data/kmdata.h"
#include "data/sysoption.h"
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
#include "reports/kmrpta/sales/salesvendor.h"

using namespace kmdata;

namespace
{

// Names the band in the layout and again in print, so both uses must stay the same.
const QString kDetail = QStringLiteral("detail");
// Serves as group name, group key and printed field at once; it is also the first key of the row
// order in prepareSales.
const QString kProduct = QStringLiteral("PROD_CODE");
// Calculation modes passed to the sheet: manual while rows are streamed, automatic again once kill
// finishes it.
constexpr short kManual = -4135;
constexpr short kAutomatic = -4105;

// Used for the period in the sheet's title only; dates in the sheet's rows follow the system's
// date picture instead. Trimming keeps the picture's padding out of the title.
QString dmyText(rt::Date date)
{
    return rt::FORMAT(date, QStringLiteral("@d6")).trimmed();
}

class TransactedPrice : public SalesAnalysis
{
public:
    TransactedPrice(const SalesOptions &options, const RPTOPTIONGRP &record)
        : SalesAnalysis(QStringLiteral("R_Sales_TransactedPrice"), options, record, 10, 60)
    {
        report::ReportLayout &l = m_layout;
        l.page().orientation = report::Orientation::Landscape;
        const int width = 10500;
        // Edges of the detail columns. The headings below use their own list without 7100, so
        // "Amount" spans 6600 to 8500, two detail columns wide. Seven headings need eight edges.
        const std::vector<int> x { 0, 1200, 4000, 5300, 6600, 7100, 8500, 9500, width };
        // The number beside each label of the second set is the place, counted from one, of its
        // line in SalesCriteriaLines::HDR: 10 is the product types, 6 the transaction types.
        pageHeader(l.pageHeader(salesHeaderHeight(5)), width,
            { QStringLiteral("Date:"), QStringLiteral("Account:"), QStringLiteral("Sales Person:"),
                QStringLiteral("Sales area:"), QStringLiteral("Product:") },
            { { QStringLiteral("Product Type:"), 10 }, { QStringLiteral("Transaction type:"), 6 },
                { QStringLiteral("Product Group:"), 7 }, { QStringLiteral("Income Category:  "), 8 },
                { QStringLiteral("Account type:"), 9 } },
            { QStringLiteral("Account"), QStringLiteral("Name"), QStringLiteral("Quantity"), QStringLiteral("Price"),
                QStringLiteral("Amount"), QStringLiteral("Date"), QStringLiteral("Document No") },
            { 0, 1200, 4000, 5300, 6600, 8500, 9500, width });
        l.group(kProduct, QStringList { kProduct });
        report::Band &head = l.groupHeader(kProduct, 240);
        head.text(20, 20, 900, 200, QStringLiteral("Product:")).bold();
        head.field(kProduct, 940, 20, 1400, 200, QStringLiteral("@s15")).bold();
        head.field(QStringLiteral("DESC"), 2400, 20, 3500, 200, QStringLiteral("@s40")).bold();
        report::Band &d = l.detail(kDetail, 200);
        d.field(QStringLiteral("ACC_CODE"), 20, 0, x[1] - 40, 200, QStringLiteral("@s10"));
        // Fields keep 20 units clear of both edges: this one starts at 1220 and is 2760 wide,
        // ending at 3980, short of the edge at 4000.
        d.field(QStringLiteral("COMPANYNAME"), x[1] + 20, 0, x[2] - x[1] - 40, 200, QStringLiteral("@s40"));
        salesLineColumns(d, x);
        salesSmallFont(l);
    }

    report::ReportLayout &layout() override { return m_layout; }
    report::RowSource &rows() override { return m_rows; }

    void openReport(report::ReportWriter &w) override
    {
        SalesAnalysis::openReport(w);
        if (m_rows.rowCount() <= 0)
            return;
        // Controls are found by name, and one the layout lacks is passed over.
        if (report::Control *c = m_layout.control(QStringLiteral("QNTY")))
            c->picture = salesQuantityPicture("n-14.");
        // The page keeps two price places whatever the option; the sheet follows it.
        if (report::Control *c = m_layout.control(QStringLiteral("PRICE")))
            c->picture = QStringLiteral("@n-14.2");
    }

    // Accepts every record; it only reports which product and document is being read.
    bool validateRecord() override
    {
        const WFILE03_Record &r = WFILE03_RECORD(db());
        if (m_progress)
            m_progress->setText(QStringLiteral("Reading ") + r.PROD_CODE.str() + u' ' + r.BILL_CODE.str());
        return true;
    }

    void takeRecord(report::ReportWriter &w) override
    {
        const WFILE03_Record &r = WFILE03_RECORD(db());
        const QString account = r.ACC_CODE.str();
        // The name is looked up only when the account changes. Account is the second sort key, so
        // one customer's lines within a product share a single lookup.
        if (!rt::equalsFixed(account, m_account))
            m_name = salesCompanyName(db(), account);
        m_account = account;
        if (m_sheetOpen) {
            // The sheet takes its decimals from the system options: with QTYDECPLACE at 3 the
            // picture becomes "@n-14.3".
            const QString qnty = QStringLiteral("@n-14.") + QString::number(GV_SYSOPTION.ARGRP.QTYDECPLACE);
            const QString price = QStringLiteral("@n-14.") + QString::number(GV_SYSOPTION.ARGRP.PRICEDECPLACE);
            const auto text = [](const QString &value) { return CVQXEXCEL::entryCell(value); };
            // Rows go out in ascending order, m_row stepping on after each. The leading apostrophe
            // is Excel's mark for text, which keeps quantity and price exactly as formatted.
            excel().STREAMROW(m_row++,
                std::vector<std::pair<short, office::CellValue>> { { 1, text(r.PROD_CODE.str()) },
                    { 2, text(r.DESC.str()) }, { 3, text(account) }, { 4, text(m_name) },
                    { 5, text(u'\'' + rt::FORMAT(r.QNTY.value(), qnty)) }, { 6, text(r.CUR.str()) },
                    { 7, text(u'\'' + rt::FORMAT(r.PRICE.value(), price)) },
                    { 8, CVQXEXCEL::amountCell(r.AMOUNT.value()) },
                    { 9, CVQXEXCEL::dateCell(r.DATE, GV_CSYSTEM.datePicture()) }, { 10, text(r.BILL_CODE.str()) } });
        }
        // The line's values must be set before print, which puts out the band with them.
        w.set(QStringLiteral("COMPANYNAME"), m_name);
        setSalesLine(w, r);
        w.print(kDetail);
    }

    void kill() override
    {
        // The sheet is finished however the printing ended: it holds the lines printed.
        if (m_sheetOpen) {
            CVQXEXCEL &xl = excel();
            xl.CALCULATION(kAutomatic);
            // A to J are the ten columns takeRecord fills, so a new column there needs this range
            // widened.
            xl.COLUMNSELECT(1, QStringLiteral("A:J"));
            xl.AUTOFITCOLUMN();
            xl.RANGESELECT(QStringLiteral("A1:A1"));
            xl.MINIMIZE();
            // Cleared so that another call of kill does not finish the sheet twice.
            m_sheetOpen = false;
        }
        // The progress object belongs to the run, so the pointer is not kept past it.
        m_progress = nullptr;
        SalesAnalysis::kill();
    }

protected:
    report::Error prepareSales(report::RunContext &run) override
    {
        m_progress = &run.progress();
        // Product comes first because the group header depends on equal products being adjacent. A
        // failure returns here, before any sheet has been started.
        if (report::Error e = orderWorkTable(Access_WFILE03(db()), { "PROD_CODE", "ACC_CODE", "DATE", "BILL_CODE" },
                m_rows, procedureName()))
            return e;
        if (exporting())
            startSheet(run.progress());
        return {};
    }

private:
    // The sheet's head, before any line: it gets its title and headings even without lines.
    void startSheet(report::Progress &progress)
    {
        progress.setText(QStringLiteral("Export to Excel"));
        CVQXEXCEL &xl = excel();
        xl.INIT();
        xl.SHOWEXCEL(1);
        xl.REPORTERROR(0);
        xl.STREAMDOCUMENT();
        xl.CALCULATION(kManual);
        // Row 1 holds the company, row 2 the title with the period, row 3 stays blank and row 4
        // has the headings.
        xl.STREAMROW(1, { { 1, rt::cutToWidth(reportCompanyName(), 80) } });
        xl.STREAMROW(2,
            { { 1, QStringLiteral("Product/Customer Transacted Price") + dmyText(options().DATE1)
                       + QStringLiteral(" to ") + dmyText(options().DATE2) } });
        // "Product" and "Account" each head two columns, code and description or name, so numbers
        // 2 and 4 are left out.
        xl.STREAMROW(4,
            { { 1, QStringLiteral("Product") }, { 3, QStringLiteral("Account") }, { 5, QStringLiteral("Quantity") },
                { 6, QStringLiteral("Currency") }, { 7, QStringLiteral("Price") }, { 8, QStringLiteral("Amount") },
                { 9, QStringLiteral("Date") }, { 10, QStringLiteral("Document No") } });
        m_row = 5;
        // Set last: takeRecord and kill touch the sheet only while this is true.
        m_sheetOpen = true;
    }

    report::Progress *m_progress = nullptr;
    bool m_sheetOpen = false;
    // Next sheet row to write; lines begin at 5, just under the headings.
    qint32 m_row = 5;
    // Account that m_name belongs to; the two must change together.
    QString m_account;
    QString m_name;
    report::ReportLayout m_layout;
    KeyOrderRows m_rows;
};

} // namespace

std::unique_ptr<SalesAnalysis> makeSalesPrices(const SalesOptions &options, const RPTOPTIONGRP &record)
{
    return std::make_unique<TransactedPrice>(options, record);
}

// 0xFFFF includes every salesopt bit, kExport among them. makeSalesPrices is handed over as the
// function that builds the analysis.
ReportCommand salesPricesCommand()
{
    return salesAnalysisCommand(QStringLiteral("Product/Customer Transacted Price"),
        QStringLiteral("PRODUCT/CUSTOMER TRANSACTED PRICE"), 0xFFFF, QStringLiteral("0"), makeSalesPrices);
}
