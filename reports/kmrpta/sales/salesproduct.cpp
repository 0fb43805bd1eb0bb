/*
 * Lays out and fills three sales analyses: a line per product, customers ranked by amount, and
 * products within product groups. For each, prepareSales readies the rows and, when exporting,
 * writes the Excel sheet; openReport may then adjust pictures, and takeRecord fills the detail
 * fields for one row and prints it. The first two print summary rows that the sales builder has
 * totalled and ordered, while the group report reads the work table itself and lets group footers
 * do the adding. The free functions at the end give the header height, font, lookups and sum
 * columns, and pick the analysis for a dispatcher code.
 */
#include "reports/kmrpta/sales/salesproduct.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/db_area.h"
#include "data/dictionary/tables/group.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/wfile03.h"
#include "data/dictionary/tables/wprintrow.h"
#include "data/excel.h"
#include "data/kmdata.h"
#include "data/sysoption.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/layout.h"
#include "platform/report/writer.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "reports/frame/reportframe.h"
#include "reports/frame/worktable.h"
#include "reports/kmrpta/sales/salessheet.h"
#include "reports/kmrpta/sales/saleswork.h"

#include <QHash>

#include <algorithm>

using namespace kmdata;

namespace
{

const QString kDetail = QStringLiteral("detail");
const QString kAmount = QStringLiteral("@n-14.2");
const QString kShare = QStringLiteral("@n6.2");
constexpr int kWidth = 8000;

int headerHeight(int lines)
{
    return salesHeaderHeight(lines);
}

void smallFont(report::ReportLayout &l)
{
    salesSmallFont(l);
}

// A share in percent of `total`, 0 when the total is 0.
rt::Decimal shareOf(const rt::Decimal &part, const rt::Decimal &total, int places)
{
    // A zero total would otherwise be a division by zero; the zero returned carries the same
    // number of places as a normal share. Otherwise the share is rounded only at the end: 25 of
    // 200 gives 0.125, times 100 is 12.5, which prints as 12.50 with two places.
    if (total.isZero())
        return rt::Decimal::fromScaled(0, places);
    return (part / total * rt::Decimal(100)).rounded(places);
}

// The number (from 1) of a work record field, as the summary of one field wants it.
std::int16_t workField(const char *name)
{
    // The dictionary index counts from 0 and the summary's field numbers from 1, hence the added
    // one.
    return std::int16_t(WFILE03::info().fieldIndex(name) + 1);
}

// One summary row of the analyses by product and by value.
struct SalesSummaryRow {
    QString code;
    QString desc;
    rt::Decimal amount; // 2 decimals
    rt::Decimal amountShare;
    rt::Decimal qnty; // 4 decimals
    rt::Decimal qntyShare;
};

// The summary rows in the order of `fields`, the amount rounded as printed to order by.
report::Error orderSummaryRows(
    CSALESWORKFILE &b, report::RunContext &run, KeyOrderRows &rows, const std::vector<const char *> &fields)
{
    // The callback runs for each summary row as it goes into the order table. It only has to
    // supply AMOUNT, and that matters only when `fields` orders by it, as the ranking by value
    // does.
    return b.orderSummary(rows, fields, {}, [&run](const SALES2QUEUE &s, WPRINTROW_Record &o) {
        run.progress().setText(QStringLiteral("Sum ") + s.FIELD1);
        // Rounding here makes amounts that print alike also sort alike: 10.001 and 10.004 both
        // become 10.00, so the next key field decides between them instead of a difference nobody
        // can see.
        o.AMOUNT = s.AMOUNT.rounded(2);
    });
}

// The summary row the order stands at, with its shares of the rounded totals.
SalesSummaryRow summaryLine(CSALESWORKFILE &b, const std::function<QString(const QString &)> &describe)
{
    // Reads the row the builder currently stands on, so it belongs in takeRecord, after the row
    // source has moved to a record. The code is trimmed once and that form is used both for the
    // lookup and for printing.
    const SALES2QUEUE &s = b.summaryRow();
    SalesSummaryRow r;
    r.code = s.FIELD1.trimmed();
    r.desc = describe(r.code);
    r.amount = s.AMOUNT.rounded(2);
    r.qnty = s.QNTY.rounded(4);
    // The part and the total are both rounded before dividing, so the percentage agrees with the
    // printed figures. The amount share keeps two places and the quantity share four, though both
    // columns print through the same two-place picture.
    r.amountShare = shareOf(r.amount, b.BR.TOT_AMOUNT.rounded(2), 2);
    r.qntyShare = shareOf(r.qnty, b.BR.TOT_QTY.rounded(4), 4);
    return r;
}

// Five labels on the left, which is why the reports ask for a header height of five lines. A label
// added here needs a larger count passed to headerHeight, or the column headings lose their room.
const QStringList kLeftLabels { QStringLiteral("Date:"), QStringLiteral("Account:"), QStringLiteral("Salesman:"),
    QStringLiteral("Area:"), QStringLiteral("Product:") };
const std::vector<std::pair<QString, int>> kRightLabels { { QStringLiteral("Product Type:"), 10 },
    { QStringLiteral("Transaction type:"), 6 }, { QStringLiteral("Product Group:"), 7 },
    { QStringLiteral("Income category:"), 8 }, { QStringLiteral("Account type:"), 9 } };

// Reports that print only once there are records set their quantity pictures as they open.
void quantityPictures(report::ReportLayout &l, const QStringList &names, const char *base)
{
    // Controls are found by the name given with withName in the constructor. A name the layout
    // does not have is passed over without any sign, so renaming a control means changing the list
    // in openReport too.
    for (const QString &name : names)
        if (report::Control *c = l.control(name))
            c->picture = salesQuantityPicture(base);
}

// ---------------------------------------------------------------------------------------------
// By product: one line a product with its shares of quantity and amount.

class ByProduct : public SalesAnalysis
{
public:
    ByProduct(const SalesOptions &options, const RPTOPTIONGRP &record)
        : SalesAnalysis(QStringLiteral("R_Sales_Prod"), options, record, 2, 60)
    {
        report::ReportLayout &l = m_layout;
        // Column edges of the page. A field starts 20 after its left edge and is 40 narrower than
        // the column, which leaves 20 free on both sides: the quantity column from 3900 to 5200
        // holds a field at 3920 that is 1260 wide and ends at 5180. The last edge has to equal the
        // page width.
        const std::vector<int> x { 0, 1400, 3900, 5200, 5900, 7250, kWidth };
        pageHeader(l.pageHeader(headerHeight(5)), kWidth,
            { QStringLiteral("Date:"), QStringLiteral("Account:"), QStringLiteral("Sales Person:"),
                QStringLiteral("Sales area:"), QStringLiteral("Product:") },
            { { QStringLiteral("Transaction type:"), 6 }, { QStringLiteral("Product Group:"), 7 },
                { QStringLiteral("Income Category:"), 8 }, { QStringLiteral("Account type: "), 9 } },
            { QStringLiteral("Product"), QStringLiteral("Description"), QStringLiteral("Quantity"),
                QStringLiteral("%"), QStringLiteral("Amount"), QStringLiteral("%") },
            x);
        report::Band &detail = l.detail(kDetail, 200);
        detail.field(QStringLiteral("PROD_CODE"), 20, 0, x[1] - 40, 200, QStringLiteral("@s15"));
        detail.field(QStringLiteral("DESC"), x[1] + 20, 0, x[2] - x[1] - 40, 200, QStringLiteral("@s40"));
        detail.field(QStringLiteral("QNTY"), x[2] + 20, 0, x[3] - x[2] - 40, 200, QStringLiteral("@n-14.4"))
            .right()
            .withName(QStringLiteral("QNTY"));
        detail.field(QStringLiteral("QNTY_PCT"), x[3] + 20, 0, x[4] - x[3] - 40, 200, kShare).right();
        detail.field(QStringLiteral("AMOUNT"), x[4] + 20, 0, x[5] - x[4] - 40, 200, kAmount).right();
        detail.field(QStringLiteral("AMOUNT_PCT"), x[5] + 20, 0, x[6] - x[5] - 40, 200, kShare).right();
        report::Band &end = l.reportFooter(300);
        end.line(0, 20, kWidth, 0);
        end.text(20, 40, x[2] - 40, 200, QStringLiteral("Grand total:")).bold();
        // The total sums the same field as the detail line, so it gets a name of its own,
        // TOT_QNTY; otherwise openReport could not address the two controls separately. It is
        // tallied by the detail band, so it grows with each printed line.
        end.total(QStringLiteral("QNTY"), report::TotalKind::Sum, x[2] + 20, 40, x[3] - x[2] - 40, 200,
               QStringLiteral("@n-14.4"))
            .talliedBy({ kDetail })
            .right()
            .withName(QStringLiteral("TOT_QNTY"));
        end.total(QStringLiteral("AMOUNT"), report::TotalKind::Sum, x[4] + 20, 40, x[5] - x[4] - 40, 200, kAmount)
            .talliedBy({ kDetail })
            .right();
        // Has to stay the last step of the layout, because it only reaches controls that already
        // exist in the bands.
        smallFont(l);
    }

    report::ReportLayout &layout() override { return m_layout; }
    report::RowSource &rows() override { return m_rows; }

    void openReport(report::ReportWriter &w) override
    {
        SalesAnalysis::openReport(w);
        // With no rows the pictures stay as laid out, with four decimals. With rows, the quantity
        // and its total both take the decimals from the system options, so the two columns keep
        // lining up.
        if (m_rows.rowCount() > 0)
            quantityPictures(m_layout, { QStringLiteral("QNTY"), QStringLiteral("TOT_QNTY") }, "n-14.");
    }

    void takeRecord(report::ReportWriter &w) override
    {
        // The description is looked up through a callback because the summary row itself knows
        // only the code; here a product that is not on file gives a blank description and the line
        // still prints.
        const SalesSummaryRow r
            = summaryLine(builder(), [this](const QString &code) { return salesProductDesc(db(), code); });
        w.set(QStringLiteral("PROD_CODE"), r.code);
        w.set(QStringLiteral("DESC"), r.desc);
        w.set(QStringLiteral("QNTY"), r.qnty);
        w.set(QStringLiteral("QNTY_PCT"), r.qntyShare);
        w.set(QStringLiteral("AMOUNT"), r.amount);
        w.set(QStringLiteral("AMOUNT_PCT"), r.amountShare);
        w.print(kDetail);
    }

protected:
    report::Error prepareSales(report::RunContext &run) override
    {
        // The sheet goes first: the order's work table is the report's rows.
        builder().BUILDSUMMARY(99, workField("PROD_CODE"));
        if (exporting())
            ExportSalesSheet(2, builder(), db(), excel(), run.progress(), comname());
        // In product code order.
        return orderSummaryRows(builder(), run, m_rows, { "FIELD1", "FIELD2" });
    }

private:
    report::ReportLayout m_layout;
    KeyOrderRows m_rows;
};

// ---------------------------------------------------------------------------------------------
// By sales value: customers ranked by amount, highest first.

class ByValue : public SalesAnalysis
{
public:
    ByValue(const SalesOptions &options, const RPTOPTIONGRP &record)
        : SalesAnalysis(QStringLiteral("R_Sales_By_Value"), options, record, 0, 80)
    {
        report::ReportLayout &l = m_layout;
        const std::vector<int> x { 0, 5000, 7000, kWidth };
        pageHeader(l.pageHeader(headerHeight(5)), kWidth, kLeftLabels, kRightLabels,
            { QStringLiteral("Customer"), QStringLiteral("Total"), QStringLiteral("%") }, x);
        report::Band &detail = l.detail(kDetail, 200);
        detail.field(QStringLiteral("RANK"), 20, 0, 500, 200);
        detail.field(QStringLiteral("ACC_CODE"), 540, 0, 1000, 200, QStringLiteral("@s10"));
        detail.field(QStringLiteral("DESC"), 1560, 0, x[1] - 1580, 200, QStringLiteral("@s40"));
        detail.field(QStringLiteral("AMOUNT"), x[1] + 20, 0, x[2] - x[1] - 40, 200, kAmount).right();
        detail.field(QStringLiteral("AMOUNT_PCT"), x[2] + 20, 0, x[3] - x[2] - 40, 200, kShare).right();
        report::Band &end = l.reportFooter(520);
        end.line(0, 20, kWidth, 0);
        end.text(20, 40, x[1] - 40, 200, QStringLiteral("Grand total:")).bold();
        end.total(QStringLiteral("AMOUNT"), report::TotalKind::Sum, x[1] + 20, 40, x[2] - x[1] - 40, 200, kAmount)
            .talliedBy({ kDetail })
            .right();
        end.text(20, 280, 1460, 200, QStringLiteral("No of customers:"));
        // Counts detail lines, not different codes. That gives the number of customers because the
        // summary was built on the account code and takeRecord prints one line for each row.
        end.total(QStringLiteral("ACC_CODE"), report::TotalKind::Count, 1500, 280, 800, 200, QStringLiteral("@n_5"))
            .talliedBy({ kDetail })
            .withName(QStringLiteral("CUSTOMERS"));
        smallFont(l);
    }

    report::ReportLayout &layout() override { return m_layout; }
    report::RowSource &rows() override { return m_rows; }

    void takeRecord(report::ReportWriter &w) override
    {
        // The found flag separates an account that is missing from one that is on file with an
        // empty name: only the missing one prints the replacement text, and its amount still
        // counts in the total.
        const SalesSummaryRow r = summaryLine(builder(), [this](const QString &code) {
            bool found = false;
            const QString name = salesCompanyName(db(), code, &found);
            return found ? name : QStringLiteral(" A/C name not found");
        });
        // The rank is simply the running number of the line, printed as 1), 2) and so on, so
        // customers with equal amounts still get different ranks. It starts at 0 with the object
        // and is not set back, so one object serves one pass over the rows.
        w.set(QStringLiteral("RANK"), QString(QString::number(++m_rank) + u')'));
        w.set(QStringLiteral("ACC_CODE"), r.code);
        w.set(QStringLiteral("DESC"), r.desc);
        w.set(QStringLiteral("AMOUNT"), r.amount);
        w.set(QStringLiteral("AMOUNT_PCT"), r.amountShare);
        w.print(kDetail);
    }

protected:
    report::Error prepareSales(report::RunContext &run) override
    {
        // The summary is by account code this time, so FIELD1 holds the customer. As with the
        // products, the sheet is written before the rows are ordered, since ordering fills the
        // table the report then prints from.
        builder().BUILDSUMMARY(99, workField("ACC_CODE"));
        if (exporting())
            ExportSalesSheet(4, builder(), db(), excel(), run.progress(), comname());
        // Highest amount first; equal amounts in account order (the summary's own order).
        return orderSummaryRows(builder(), run, m_rows, { "-AMOUNT", "FIELD1", "FIELD2" });
    }

private:
    report::ReportLayout m_layout;
    KeyOrderRows m_rows;
    int m_rank = 0;
};

// ---------------------------------------------------------------------------------------------
// By product group: the work table in group and product order, the engine's group footers
// making the lines and totals.

const QString kGroup = QStringLiteral("GROUP");
const QString kProduct = QStringLiteral("PROD_CODE");

// Prints from the work records instead of a summary: each record feeds an invisible detail line,
// the product footer prints the product's sums, and the group footer and report footer print the
// larger totals. This works only while the records arrive sorted by group and then product, since
// a change of value is what closes a footer.
class ByGroup : public SalesAnalysis
{
public:
    ByGroup(const SalesOptions &options, const RPTOPTIONGRP &record)
        : SalesAnalysis(QStringLiteral("R_Sales_Group"), options, record, 8, 80)
    {
        report::ReportLayout &l = m_layout;
        const std::vector<int> x { 0, 1500, 5000, 6500, kWidth };
        pageHeader(l.pageHeader(headerHeight(5)), kWidth, kLeftLabels,
            { { QStringLiteral("Product Type:"), 10 }, { QStringLiteral("Transaction type:"), 6 },
                { QStringLiteral("Product Group:"), 7 }, { QStringLiteral("Income Category:"), 8 },
                { QStringLiteral("Account type:"), 9 } },
            { QStringLiteral("Product"), QStringLiteral("Description"), QStringLiteral("Quantity"),
                QStringLiteral("Amount") },
            x);
        // The outer group is declared before the inner one, matching the order of the index chosen
        // in prepareSales. The field names here must be the ones takeRecord sets, as the breaks
        // are watched on them.
        l.group(kGroup, QStringList { kGroup });
        l.group(kProduct, QStringList { kProduct });
        report::Band &head = l.groupHeader(kGroup, 240);
        head.text(20, 20, 1300, 200, QStringLiteral("Product Group:")).bold();
        head.field(kGroup, 1320, 20, 700, 200, QStringLiteral("@s5")).bold();
        head.field(QStringLiteral("GRO_DESC"), 2050, 20, 3500, 200, QStringLiteral("@s40")).bold();
        // The detail band has no height and no fields, so nothing of it shows on paper. It must
        // still be printed for each record, because the sums in the footers are tallied by it.
        l.detail(kDetail, 0);
        const QString qnty = QStringLiteral("@n-14.4");
        report::Band &line = l.groupFooter(kProduct, 200);
        line.field(kProduct, 20, 0, x[1] - 40, 200, QStringLiteral("@s15"));
        line.field(QStringLiteral("PRO_DESC"), x[1] + 20, 0, x[2] - x[1] - 40, 200, QStringLiteral("@s40"));
        // The last argument becomes the prefix of the control names, giving PROD_QNTY and
        // PROD_AMOUNT here. openReport looks for PROD_QNTY, GROUP_QNTY and GRAND_QNTY, so prefix
        // and list have to change together.
        salesQuantityAmountSums(line, x, 0, qnty, kProduct, QStringLiteral("PROD"));
        report::Band &foot = l.groupFooter(kGroup, 300);
        foot.line(x[2], 20, kWidth - x[2], 0);
        foot.text(20, 40, x[2] - 40, 200, QStringLiteral("Product Group total:")).right().bold();
        salesQuantityAmountSums(foot, x, 40, qnty, kGroup, QStringLiteral("GROUP"));
        report::Band &end = l.reportFooter(300);
        end.line(0, 20, kWidth, 0);
        end.text(20, 40, x[2] - 40, 200, QStringLiteral("Grand total:")).bold();
        salesQuantityAmountSums(end, x, 40, qnty, QString(), QStringLiteral("GRAND"));
        smallFont(l);
    }

    report::ReportLayout &layout() override { return m_layout; }
    report::RowSource &rows() override { return m_rows; }

    void openReport(report::ReportWriter &w) override
    {
        SalesAnalysis::openReport(w);
        // This report keeps its date as laid out.
        if (report::Control *date = m_layout.control(QStringLiteral("RPT_DATE")))
            date->picture = QStringLiteral("@d6");
        if (m_rows.rowCount() > 0)
            quantityPictures(m_layout,
                { QStringLiteral("PROD_QNTY"), QStringLiteral("GROUP_QNTY"), QStringLiteral("GRAND_QNTY") }, "n-14.");
    }

    void takeRecord(report::ReportWriter &w) override
    {
        const WFILE03_Record &r = WFILE03_RECORD(db());
        const QString product = r.PROD_CODE.str();
        const QString group = r.GROUP.str();
        // The group description is read again only when the group changes, which is enough because
        // the records come in group order. m_started covers the first record: m_group is still
        // empty then, and a blank first group would otherwise look like no change.
        if (!m_started || !rt::equalsFixed(group, m_group))
            m_groupDesc = salesGroupDesc(db(), group);
        m_started = true;
        m_group = group;
        w.set(kGroup, group);
        w.set(QStringLiteral("GRO_DESC"), m_groupDesc);
        w.set(kProduct, product);
        w.set(QStringLiteral("PRO_DESC"), salesProductDesc(db(), product));
        // The record's own quantity and amount are handed over unrounded and unsummed; the footers
        // add them up, and only the picture limits the decimals shown.
        w.set(QStringLiteral("QNTY"), r.QNTY.value());
        w.set(QStringLiteral("AMOUNT"), r.AMOUNT.value());
        w.print(kDetail);
    }

protected:
    report::Error prepareSales(report::RunContext &run) override
    {
        abc::FileManager &work = Access_WFILE03(db());
        std::int64_t count = 0;
        (void)work.records(count); // the count only sizes the progress
        // The rows are the work table itself, read along its GROUP_IX index. Another index would
        // split the groups and repeat their headers and totals.
        m_rows.reset(&work, work.info().keyIndex("GROUP_IX"), 0, {}, count);
        if (exporting())
            exportGroupSheet(run);
        return {};
    }

private:
    void exportGroupSheet(report::RunContext &run)
    {
        CSALESWORKFILE &b = builder();
        const QString picture = GV_CSYSTEM.datePicture();
        SalesSheet sheet;
        sheet.comname = rt::cutToWidth(reportCompanyName(), 80);
        sheet.title = QStringLiteral("Sales By Product Group") + rt::FORMAT(options().DATE1, picture).trimmed()
            + QStringLiteral(" to ") + rt::FORMAT(options().DATE2, picture).trimmed();
        sheet.headings = { { 1, QStringLiteral("Product Group") }, { 3, QStringLiteral("Product") },
            { 5, QStringLiteral("Amount") }, { 6, QStringLiteral("Quantity") } };
        sheet.columns = QStringLiteral("A:F");
        // The sheet needs totals by group and product, which the printed report gets from its
        // footers, so a summary is built just for it. FIELD1 is then the group and FIELD2 the
        // product, and the walk may only be taken once the summary exists.
        b.BUILDSUMMARY(14);
        const auto walk = b.summaryWalk();
        QHash<QString, QString> groups;
        writeSalesSheet(excel(), run.progress(), sheet, [&](SalesSheetRow &row) {
            const SALES2QUEUE *at = walk();
            if (!at)
                return false;
            const SALES2QUEUE &s = *at;
            const QString group = s.FIELD1.trimmed();
            // Descriptions are kept for the length of the export, so each group is read from file
            // once however many products it has. A group that is not on file is remembered too,
            // with its blank description.
            auto it = groups.find(group);
            if (it == groups.end())
                it = groups.insert(group, salesGroupDesc(db(), group));
            const QString product = s.FIELD2.trimmed();
            // The key is only the text shown in the progress window; the cells carry the trimmed
            // codes. Columns 2 and 4 hold the descriptions beside their codes and have no heading
            // of their own.
            row.key = s.FIELD1;
            row.cells = { { 1, group }, { 2, *it }, { 3, product }, { 4, salesProductDesc(db(), product) },
                { 5, s.AMOUNT.rounded(2).toString() }, { 6, s.QNTY.toString() } };
            return true;
        });
    }

    report::ReportLayout m_layout;
    KeyOrderRows m_rows;
    bool m_started = false;
    QString m_group;
    QString m_groupDesc;
};

// Ties a dispatcher code to its captions and to the function that makes the analysis. A new report
// of this family needs a row here and a maker; salesProductCommand then finds it by code.
struct ProductKind {
    std::int16_t code;
    const char *caption;
    const char *title;
    SalesAnalysisMaker make;
};

const ProductKind kKinds[] = {
    { 404, "Sales Analysis - Product", "SALES ANALYSIS - PRODUCT", makeSalesByProduct },
    { 405, "Print Sales Analysis - Product Group", "SALES ANALYSIS - PRODUCT GROUP", makeSalesByGroup },
    { 412, "Print Sales Analysis - By Sales Value", "SALES ANALYSIS - BY SALES VALUE", makeSalesByValue },
};

} // namespace

int salesHeaderHeight(int lines)
{
    // Grows by 180 for each label line on top of a fixed part of 880. Five lines give 560 + 900 +
    // 40 + 280 = 1780.
    return 560 + lines * 180 + 40 + 280;
}

void salesSmallFont(report::ReportLayout &l)
{
    for (report::Band &band : l.bands())
        for (report::Control &control : band.controls())
            control.font.size = 8;
}

QString salesGroupDesc(abc::Context &db, const QString &code)
{
    abc::FileManager &groups = Access_GROUP(db);
    // The file is opened on first use and stays open for the following lookups. If it cannot be
    // opened the description is blank, just as for an unknown group, so callers cannot tell the
    // two apart.
    if (!groups.isOpen() && !GV_CHKOPEN.OPENFILE(groups).ok())
        return {};
    // The buffer is cleared before the key fields are filled, so nothing of an earlier record is
    // left in the key. The lookup moves the shared GROUP record, so values a caller still needs
    // from it must be copied first.
    groups.clearBuffer();
    GROUP_RECORD(db).TYPE = "P";
    GROUP_RECORD(db).GROUP = code;
    return groups.fetch("GROUP_KEY").ok() ? GROUP_RECORD(db).DESC.str() : QString();
}

QString salesAreaDesc(abc::Context &db, const QString &area)
{
    abc::FileManager &areas = Access_DB_AREA(db);
    if (!areas.isOpen() && !GV_CHKOPEN.OPENFILE(areas).ok())
        return {};
    // Same steps as for the product groups: clear, fill the key, fetch. The shared area record is
    // overwritten, and an unknown area gives a blank text.
    areas.clearBuffer();
    DB_AREA_RECORD(db).AREA = area;
    return areas.fetch("AREA_KEY").ok() ? DB_AREA_RECORD(db).DESC.str() : QString();
}

void salesQuantityAmountSums(report::Band &band, const std::vector<int> &x, int y, const QString &quantity,
    const QString &reset, const QString &prefix)
{
    // The band name is the same text as kDetail and must remain so, as the sums are tallied by the
    // band of that name. `x` needs at least five edges, because the amount column runs from x[3]
    // to x[4].
    const QString detail = QStringLiteral("detail");
    report::Control &q = band.total(QStringLiteral("QNTY"), report::TotalKind::Sum, x[2] + 20, y, x[3] - x[2] - 40,
                             200, quantity)
                             .talliedBy({ detail })
                             .right()
                             .withName(prefix + QStringLiteral("_QNTY"));
    report::Control &a = band.total(QStringLiteral("AMOUNT"), report::TotalKind::Sum, x[3] + 20, y, x[4] - x[3] - 40,
                             200, QStringLiteral("@n-14.2"))
                             .talliedBy({ detail })
                             .right()
                             .withName(prefix + QStringLiteral("_AMOUNT"));
    // With a blank `reset` the sums run through to the end of the report, as a grand total needs;
    // otherwise both start again together, so quantity and amount cover the same lines.
    if (!reset.isEmpty()) {
        q.resetOn(reset);
        a.resetOn(reset);
    }
}

QString salesQuantityPicture(const char *base)
{
    // The base has to end with the point, since the digit is simply appended: "n-14." with 2
    // decimals gives @n-14.2.
    return QStringLiteral("@") + QString::fromLatin1(base) + QString::number(GV_SYSOPTION.ARGRP.QTYDECPLACE);
}

std::unique_ptr<SalesAnalysis> makeSalesByProduct(const SalesOptions &options, const RPTOPTIONGRP &record)
{
    return std::make_unique<ByProduct>(options, record);
}

std::unique_ptr<SalesAnalysis> makeSalesByGroup(const SalesOptions &options, const RPTOPTIONGRP &record)
{
    return std::make_unique<ByGroup>(options, record);
}

std::unique_ptr<SalesAnalysis> makeSalesByValue(const SalesOptions &options, const RPTOPTIONGRP &record)
{
    return std::make_unique<ByValue>(options, record);
}

ReportCommand salesProductCommand(std::int16_t code)
{
    const auto it = std::find_if(
        std::begin(kKinds), std::end(kKinds), [code](const ProductKind &k) { return k.code == code; });
    // A code outside the table gives an empty command instead of an error, so the caller has to be
    // ready for one.
    if (it == std::end(kKinds))
        return {};
    return salesAnalysisCommand(QString::fromLatin1(it->caption), QString::fromLatin1(it->title), 0xF7FF,
        QStringLiteral("S"), it->make);
}
