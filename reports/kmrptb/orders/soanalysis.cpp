/*
 * Builds sales-order reports from one set of prompt criteria: by vendor in three layouts, by
 * vendor and customer with an optional spreadsheet, and by sales person with invoices matched to
 * order lines. Each command shows the prompt, constructs a report and hands it to the report
 * frame. Constructors lay out the bands, prepare fills a work table through a CORDERSUMMARY and
 * opens it in key order, openReport sets pictures and headings, and takeRecord prints from the
 * work table's buffer. A report's builder, work table and row source share one database context,
 * so the run's cleanup drops the builder first and the context last.
 */
#include "reports/kmrptb/orders/soanalysis.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/person.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/wfile03.h"
#include "data/excel.h"
#include "data/kmdata.h"
#include "data/sysoption.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/layout.h"
#include "platform/report/sortorder.h"
#include "platform/report/writer.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "reports/frame/reportframe.h"
#include "reports/frame/worktable.h"
#include "reports/kmrptb/runstamp.h"

#include <QThread>

#include <algorithm>

using namespace kmdata;

namespace
{

// These names tie the pieces together: the constructors create bands and groups under them,
// takeRecord prints by them, and totals tally or reset on them. A changed name must change in all
// those places.
const QString kDetail = QStringLiteral("detail");
const QString kVendor = QStringLiteral("vendor");
const QString kCustomer = QStringLiteral("customer");
const QString kProduct = QStringLiteral("product");
constexpr int kFontSize = 7;
const QString kAmount = QStringLiteral("@n-14.2");

// The fraction is cut, not rounded, so 12.9 gives 12. The value passes through a double, which is
// exact for whole numbers up to 2 to the power 53.
std::int64_t whole(const rt::Decimal &d)
{
    return static_cast<std::int64_t>(d.truncated(0).toDouble());
}

// Joins two codes into one lookup key that ignores case and padding. The separator character keeps
// different pairs apart: "AB" with "C" and "A" with "BC" would otherwise both give "ABC".
QString pairKey(const QString &a, const QString &b)
{
    return rt::clip(a).toUpper() + QChar(0x1F) + rt::clip(b).toUpper();
}

// The name of an account, read only when the code changes from the previous call's.
class NameCache
{
public:
    // Holds a single code, so it saves reads only when equal codes arrive one after another. A
    // code that returns after another one is read again, which makes the work table's order matter
    // for speed but not for the result.
    QString name(abc::Context &db, const QString &code)
    {
        if (m_started && rt::equalsFixed(code, m_code))
            return m_name;
        // The code is remembered and the name emptied before the read, so a failed open or a
        // missing company is remembered as a blank name and is not retried while the same code
        // repeats.
        m_started = true;
        m_code = code;
        m_name.clear();
        // Blank codes print blank names; the remembered code starts blank.
        if (rt::clip(code).isEmpty())
            return m_name;
        abc::FileManager &companies = Access_COMPANY(db);
        // Counted before the open, so an attempt that finds no company, or cannot open the file,
        // counts as well.
        ++reads;
        if (GV_CHKOPEN.OPENFILE(companies).ok()) {
            // The buffer is emptied before the key is set, so that nothing of the company read
            // before remains beside the new code. The code is cut to the 10 places of the key.
            companies.clearBuffer();
            COMPANY_RECORD(db).ACC_CODE = rt::cutToWidth(code, 10);
            if (companies.fetch("ACC_CODE_KEY").ok())
                m_name = COMPANY_RECORD(db).COMPANYNAME.str();
        }
        return m_name;
    }
    // Lookups tried so far; companyReads adds up the two caches of a vendor report.
    int reads = 0;

private:
    bool m_started = false;
    QString m_code;
    QString m_name;
};

// PRO:DESC or PRO:DESC2 of a product, blank when missing.
QString productText(abc::Context &db, const QString &code, bool longText)
{
    // Nothing is remembered between calls: each call with a code that is not blank makes its own
    // keyed read, even for the product of the row before.
    abc::FileManager &products = Access_PRODUCT(db);
    if (rt::clip(code).isEmpty() || !GV_CHKOPEN.OPENFILE(products).ok())
        return QString();
    products.clearBuffer();
    PRODUCT_RECORD(db).PROD_CODE = rt::cutToWidth(code, 15);
    if (!products.fetch("PROD_CODE_KEY").ok())
        return QString();
    // The long text is the one printed under the product heading of the product and customer
    // layout; the short one goes on the lines of the vendor and customer summary.
    return longText ? PRODUCT_RECORD(db).DESC2.str() : PRODUCT_RECORD(db).DESC.str();
}

// Formats both ends with the system's date picture and trims each, since a formatted date may
// carry padding that would widen the gap around "to".
QString rangeDates(const SALESORDERCRITERIA &c)
{
    const QString picture = GV_CSYSTEM.datePicture();
    return rt::FORMAT(c.DATE1, picture).trimmed() + QStringLiteral(" to ") + rt::FORMAT(c.DATE2, picture).trimmed();
}

// Words for the prompt's delivery choice, whose codes are listed at TRANTYPE in the criteria. Any
// other value prints as "Unknown" instead of stopping the report.
QString deliveryText(std::uint8_t type)
{
    switch (type) {
    case 0:
        return QStringLiteral("All");
    case 1:
        return QStringLiteral("Fully delivered");
    case 2:
        return QStringLiteral("Undeliver");
    default:
        return QStringLiteral("Unknown");
    }
}

// Appends the configured number of order decimals to a picture that ends in its decimal point: the
// stem "@n-12." with 2 places gives "@n-12.2".
QString quantityPicture(const char *stem)
{
    return QString::fromLatin1(stem) + QString::number(GV_SYSOPTION.ORDERPROGRP.SOQTYDECPLACE);
}

// Gives every control printing one of `fields` the picture.
void setPictures(report::ReportLayout &layout, const QStringList &fields, const QString &picture)
{
    // Field and total controls are matched by the name of the value they print, so one call
    // changes a column's lines and its totals together. Fixed text has no value to format and is
    // passed over.
    for (report::Band &band : layout.bands())
        for (report::Control &c : band.controls())
            if ((c.kind == report::ControlKind::Field || c.kind == report::ControlKind::Total)
                && fields.contains(c.field))
                c.picture = picture;
}

// Touches only the controls that exist when it runs, so the constructors call it as their last
// step. It changes the size alone; a font family chosen earlier stays.
void smallFont(report::ReportLayout &layout)
{
    for (report::Band &band : layout.bands())
        for (report::Control &control : band.controls())
            control.font.size = kFontSize;
}

// The range lines under the report's title.
void rangeLines(report::Band &head, bool withVendor)
{
    // Only lays out the places HDR1 to HDR4; writeRanges supplies their values when the report
    // opens. The flag changes just the punctuation of the customer label, and the vendor range is
    // laid out either way.
    head.text(0, 520, 1200, 200, QStringLiteral("Date:"));
    head.field(QStringLiteral("HDR1"), 1200, 520, 3500, 200);
    head.text(0, 720, 1200, 200, withVendor ? QStringLiteral("Customer") : QStringLiteral("Customer:"));
    head.field(QStringLiteral("HDR2"), 1200, 720, 3500, 200);
    head.text(5000, 520, 1200, 200, QStringLiteral("Vendor:"));
    // Short of the page number on the right.
    head.field(QStringLiteral("HDR3"), 6200, 520, 1750, 200);
    head.text(5000, 720, 1200, 200, QStringLiteral("Transaction:"));
    head.field(QStringLiteral("HDR4"), 6200, 720, 2000, 200);
}

// Fills the four header places made by rangeLines. The vendor code is printed only when the prompt
// selected a vendor; otherwise the line says "All", whatever VENDOR1 holds.
void writeRanges(report::ReportWriter &w, const SALESORDERCRITERIA &c)
{
    w.set(QStringLiteral("HDR1"), rangeDates(c));
    w.set(QStringLiteral("HDR2"), QString(rt::clip(c.ACCCODE1) + QStringLiteral(" to ") + rt::clip(c.ACCCODE2)));
    w.set(QStringLiteral("HDR3"), c.SELVENDOR != 0 ? rt::clip(c.VENDOR1) : QStringLiteral("All"));
    w.set(QStringLiteral("HDR4"), deliveryText(c.TRANTYPE));
}

// The run's work table on the report's own context: the dispatcher's name, or a fresh one.
abc::Context &reportContext(std::unique_ptr<abc::Context> &db, const QString &workTable)
{
    // The caller's pointer owns the context, and the returned reference lives only as long as that
    // pointer holds it. The work table's name is settled here, before the table is used on this
    // context.
    db = makeReportContext();
    if (workTable.isEmpty())
        db->useFreshWorkName(WFILE03::info());
    else
        db->setFileName(WFILE03::info(), workTable);
    return *db;
}

// Orders the filled work table by an order text of the report's own; only work-table fields the
// report names are taken.
report::Error orderWorkTable(abc::FileManager &work, const QString &order, const QString &procedure)
{
    // Fields outside this list are refused by the parser, so a new sort field has to be added here
    // as well as to the report's order text.
    static const QStringList allowed = { QStringLiteral("w03:vendor_code"), QStringLiteral("w03:prod_code"),
        QStringLiteral("w03:acc_code"), QStringLiteral("w03:bill_code"), QStringLiteral("w03:reqdeliverydate"),
        QStringLiteral("w03:salesman"), QStringLiteral("w03:num") };
    // A text that cannot be parsed ends the run with the parser's message under the report's
    // procedure name; no key is built then.
    const report::Result<std::vector<report::SortKey>> keys = report::parseSortOrder(order, allowed);
    if (!keys.ok())
        return report::makeError(keys.error().text, procedure);
    const abc::TableInfo &info = WFILE03::info();
    std::vector<store::KeyPart> parts;
    for (const report::SortKey &k : *keys) {
        // The prefix up to the colon is dropped and the rest upper-cased to find the column:
        // "w03:prod_code" becomes "PROD_CODE". A name the table does not know is left out of the
        // key without an error.
        const int field = info.fieldIndex(k.field.section(u':', 1).toUpper().toLatin1().constData());
        if (field >= 0)
            parts.push_back({ info.fields[field].firstColumn, k.descending });
    }
    // The parts go into the table's dynamic key DYN_IX in the order they were named, the first
    // being the most significant. fillWorkRows then reads by the same key.
    if (store::Error e = work.buildDynamicKey(info.keyIndex("DYN_IX"), parts); !e.ok())
        return report::makeError(e.text(), procedure);
    return {};
}

// The run's builder writes the selected order lines into the work table, which is then read in
// `order`. A cancelled build leaves no rows.
report::Error fillWorkRows(report::RunContext &run, abc::Context &db, std::unique_ptr<CORDERSUMMARY> &builder,
    const SALESORDERCRITERIA &criteria, bool invoices, const QString &order, const QString &procedure,
    KeyOrderRows &rows)
{
    // The builder is handed back through the caller's pointer because it is needed after filling:
    // the vendor report asks it for item descriptions, and the invoice report takes its collected
    // invoice lines.
    builder = std::make_unique<CORDERSUMMARY>(db);
    CORDERSUMMARY &b = *builder;
    // The order of these calls matters: the builder is initialised and its files opened before the
    // criteria are copied in, and the two switches are set before BUILDHEADERQ, which does the
    // selecting.
    b.INIT();
    if (b.OPENFILES() != 0)
        return report::makeError(QStringLiteral("Unable to open the sales orders."), procedure);
    copyCriteria(criteria, b);
    b.USEWFILE = 1;
    b.PROCESSINVOICE = invoices ? 1 : 0;
    // A cancelled build returns without an error and before the rows are set up, so the run simply
    // has nothing to read. A nonzero result without a cancel does not stop here; the rows written
    // so far are still indexed.
    if (b.BUILDHEADERQ(&run) != 0 && run.isCancelled())
        return {};
    // This is the work table of the builder's own context, so it should be open once the builder
    // has written to it. If it is not, there is nothing to index and the run ends with a message.
    abc::FileManager &work = Access_WFILE03(db);
    if (!work.isOpen())
        return report::makeError(QStringLiteral("Unable to add record for report generation.(wfile03)"), procedure);
    run.progress().setText(QStringLiteral("Building report index ...."));
    if (report::Error e = orderWorkTable(work, order, procedure))
        return e;
    // Starts at zero and is passed on as the number of rows, which is why a count that fails shows
    // none.
    std::int64_t count = 0;
    (void)work.records(count); // a count that fails shows no rows
    rows.reset(&work, WFILE03::info().keyIndex("DYN_IX"), 0, {}, count);
    run.progress().setText(QString());
    return {};
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Purchase-order lists and the summary's amounts

SOPurchaseOrders::SOPurchaseOrders(const std::vector<SOHeaderRow> &lines)
    : m_lines(lines)
{
    // Indexes the order lines by customer and product, keeping their positions in the order given,
    // so a list later names the purchase orders in that same order. The positions stay right only
    // while the lines are not moved.
    for (std::size_t i = 0; i < lines.size(); ++i)
        m_byKey[pairKey(lines[i].ACC_CODE, lines[i].I_PROD_CODE)].push_back(i);
}

// Joins the purchase-order numbers of one customer and product. A line delivered short gets a "#":
// with "/" as separator, A1 ordered 10 and delivered 4, then B2 delivered in full, give "A1#/B2".
// Numbers are not merged, so two lines of one purchase order name it twice. A pair without lines
// gives an empty text.
QString SOPurchaseOrders::list(
    const QString &account, const QString &product, const QString &separator, int width) const
{
    QString list;
    const auto it = m_byKey.constFind(pairKey(account, product));
    if (it == m_byKey.cend())
        return list;
    for (std::size_t i : *it) {
        const SOHeaderRow &line = m_lines[i];
        QString number = rt::clip(line.PO_NO);
        if (line.I_QNTY_DEL < line.I_QNTY)
            number += u'#';
        // While the list is still blank the next number replaces it, so leading blank numbers put
        // no separator in front. Once something is in the list, each further line adds a
        // separator.
        list = rt::clip(list).isEmpty() ? number : rt::clip(list) + separator + number;
        // Stops joining as soon as the width is reached; the final cut may then fall inside the
        // last number.
        if (list.size() >= width)
            break;
    }
    return list.left(width);
}

// Splits a summed amount into a delivered and an undelivered share by quantity. It reads only
// line.sum, so that must be filled first. The undelivered quantity goes negative when more was
// delivered than ordered.
void soSummaryAmounts(SOSummaryLine &line)
{
    const SOSumRow &s = line.sum;
    line.undelivered = s.QNTY - s.QNTY_DEL;
    // Without an ordered quantity there is no price to share out and the division below would be
    // by zero, so both amounts become zero even if the sum carries an amount.
    if (s.QNTY.isZero()) {
        line.deliveredAmount = rt::Decimal();
        line.backOrderAmount = rt::Decimal();
        return;
    }
    // Multiplying before dividing keeps the rounding to the last step. With 3 ordered, 1 delivered
    // and an amount of 100.00, the delivered share is 33.33.
    line.deliveredAmount = (s.QNTY_DEL * s.AMOUNT / s.QNTY).rounded(2);
    // Taken as the rest and not worked out from the undelivered quantity, so the two shares add up
    // to an amount of two decimals: 100.00 less 33.33 is 66.67.
    line.backOrderAmount = (s.AMOUNT - line.deliveredAmount).rounded(2);
}

// Pulls its lines one at a time from `next`, which fills the line and returns false at the end, so
// the caller decides where they come from and in what order. Mode 1 writes the table; any other
// mode leaves just the company name in the sheet.
void ExportSOVendorCustomerProduct(std::int16_t mode, const std::function<bool(SOSummaryLine &)> &next,
    rt::Date date1, rt::Date date2, CVQXEXCEL &excel)
{
    excel.CREATEDOCUMENT();
    excel.CALCULATION(-4135);
    excel.ASSIGNCELLVALUE(1, 1, 1, reportCompanyName());
    if (mode == 1) {
        excel.ASSIGNCELLVALUE(1, 2, 1,
            QStringLiteral("Sales Order By Vendor/Customer/Product")
                + rt::FORMAT(date1, QStringLiteral("@d6")).trimmed() + QStringLiteral(" to ")
                + rt::FORMAT(date2, QStringLiteral("@d6")).trimmed());
        // Columns 2, 4 and 6 have no title: they hold the vendor's, customer's and product's names
        // beside the titled codes. The numbers must keep step with the order of `cells` further
        // down.
        const std::pair<short, const char *> titles[] = { { 1, "Vendor" }, { 3, "Customer" }, { 5, "Product" },
            { 7, "PO" }, { 8, "Qty Ordered" }, { 9, "Amount" }, { 10, "Qty Delivered" }, { 11, "Back Order" },
            { 12, "Delivered Amount" }, { 13, "Back Order Amount" } };
        for (const auto &[column, title] : titles)
            excel.ASSIGNCELLVALUE(1, 4, column, QString::fromLatin1(title));
        // Codes, names and the list stay texts whatever they look like; the sums are numbers.
        const auto text = [](const QString &value) { return rt::clip(value).isEmpty() ? QString() : u'\'' + value; };
        // The data starts right below the titles in row 4.
        short row = 5;
        for (SOSummaryLine line; next(line);) {
            // Thirteen values in column order, cell 0 going to column 1. The first seven pass
            // through `text`, whose leading apostrophe makes Excel keep a code such as 00123 with
            // its zeros.
            const QString cells[] = { text(line.sum.FIELD1), text(line.vendorName), text(line.sum.FIELD2),
                text(line.customerName), text(line.sum.FIELD3), text(line.productDesc), text(line.poSheet),
                line.sum.QNTY.toString(), line.sum.AMOUNT.toString(2), line.sum.QNTY_DEL.toString(),
                line.undelivered.toString(), line.deliveredAmount.toString(2), line.backOrderAmount.toString(2) };
            for (short c = 0; c < 13; ++c)
                excel.ASSIGNCELLVALUE(1, row, short(c + 1), cells[c]);
            ++row;
            // Gives other threads a turn after every third line, since a long export otherwise
            // runs without a pause.
            if (row % 3 == 0)
                QThread::yieldCurrentThread();
        }
        excel.CALCULATION(-4105);
        // Only the first six columns, the codes and names, are fitted to their contents.
        excel.COLUMNSELECT(1, QStringLiteral("A:F"));
        excel.AUTOFITCOLUMN();
    }
    excel.RANGESELECT(QStringLiteral("A1:A1"));
    excel.MINIMIZE();
}

// ---------------------------------------------------------------------------------------------
// By vendor

struct SalesOrderVendorReport::Impl {
    SOVendorKind kind;
    SALESORDERCRITERIA criteria;
    QString workTable;
    report::ReportLayout layout { report::PageSetup { report::Orientation::Landscape, 8500, 11000, {}, {} } };
    KeyOrderRows rows;
    // Declared before the builder that works on it: members are destroyed in reverse order, so the
    // builder goes first even if the run's cleanup was never called.
    std::unique_ptr<abc::Context> db;
    std::unique_ptr<CORDERSUMMARY> builder;
    ReportRunStamp stamp;
    // Vendors and customers each have a cache of their own. With a single one, the two codes of
    // every line would push each other out and each lookup would read again.
    NameCache vendors;
    NameCache customers;
};

SalesOrderVendorReport::SalesOrderVendorReport(
    SOVendorKind kind, const SALESORDERCRITERIA &criteria, const QString &workTable)
    : d(std::make_unique<Impl>())
{
    d->kind = kind;
    d->criteria = criteria;
    d->workTable = workTable;
    // The run's time is taken when the report is constructed, not when the first page prints.
    d->stamp = ReportRunStamp::now(60);
    report::ReportLayout &l = d->layout;
    const int width = l.page().width() - 500;
    report::Band &head = l.pageHeader(1500);
    reportPageTop(head, 8000);
    rangeLines(head, true);
    head.box(0, 1000, width, 440);
    // Headings take the column's two edges and leave 30 free on each side, as the fields below
    // them do, so titles and values line up.
    const auto heading = [&](int x0, int x1, int y, const char *text, bool right) {
        report::Control &t = head.text(x0 + 30, y, x1 - x0 - 60, 200, QString::fromLatin1(text)).bold();
        if (right)
            t.right();
    };

    // The group breaks whenever the vendor code changes, so rows must arrive sorted by vendor
    // first. The order texts of all three layouts begin with that field for this reason.
    l.group(kVendor, QStringList { QStringLiteral("VENDOR_CODE") });
    report::Band &vendorHead = l.groupHeader(kVendor, 250);
    vendorHead.text(0, 20, 800, 200, QStringLiteral("Vendor:")).bold();
    vendorHead.field(QStringLiteral("VENDOR_CODE"), 800, 20, 1100, 200, QStringLiteral("@s10")).bold();
    vendorHead.field(QStringLiteral("VEND_NAME"), 1900, 20, 4000, 200, QStringLiteral("@s40")).bold();
    report::Band &detail = l.detail(kDetail, 200);
    // Puts a total under each named column, given its left and right edges. Edges 5600 and 7100
    // give a control at 5630 that is 1440 wide, the same place as the detail field above it.
    const auto sums = [&](report::Band &band, const std::vector<std::pair<QString, std::pair<int, int>>> &fields,
                          const QString &reset, const QString &picture) {
        for (const auto &[field, at] : fields) {
            // Totals count printings of the detail band only, so the extra item description band
            // cannot add a line's values twice. Amounts keep their own two-decimal picture; other
            // columns take the one passed in.
            report::Control &sum = band.total(field, report::TotalKind::Sum, at.first + 30, 60,
                                           at.second - at.first - 60, 200, field == u"AMOUNT" ? kAmount : picture)
                                       .talliedBy({ kDetail })
                                       .right();
            // A total with a reset name starts again with each group. The grand totals pass an
            // empty name and run through the whole report.
            if (!reset.isEmpty())
                sum.resetOn(reset);
        }
    };
    // Stands in until openReport replaces it with the configured number of decimals.
    const QString qty = QStringLiteral("@n-12.0");

    if (kind == SOVendorKind::Product) {
        // Six edges for five columns: column c lies between x[c] and x[c + 1]. The three
        // quantities start at column 2, hence the c + 2 and c + 3 below.
        const int x[] = { 0, 1600, 5600, 7100, 8600, 10100 };
        const char *titles[] = { "Product", "Description", "Quantity", "Delivered", "Undeliver" };
        for (int c = 0; c < 5; ++c)
            heading(x[c], x[c + 1], 1100, titles[c], c >= 2);
        detail.field(QStringLiteral("PROD_CODE"), x[0] + 30, 0, x[1] - x[0] - 60, 200, QStringLiteral("@s15"));
        detail.field(QStringLiteral("DESC"), x[1] + 30, 0, x[2] - x[1] - 60, 200, QStringLiteral("@s40"));
        const char *quantities[] = { "QNTY", "QNTY2", "UNDELIVER" };
        std::vector<std::pair<QString, std::pair<int, int>>> totals;
        for (int c = 0; c < 3; ++c) {
            detail.field(QString::fromLatin1(quantities[c]), x[c + 2] + 30, 0, x[c + 3] - x[c + 2] - 60, 200, qty)
                .right();
            totals.push_back({ QString::fromLatin1(quantities[c]), { x[c + 2], x[c + 3] } });
        }
        report::Band &vendorFoot = l.groupFooter(kVendor, 300);
        vendorFoot.line(x[2], 20, x[5] - x[2], 0);
        vendorFoot.text(x[0], 60, x[2] - 60, 200, QStringLiteral("Total by vendor:")).bold().right();
        sums(vendorFoot, totals, kVendor, qty);
        report::Band &footer = l.reportFooter(300);
        footer.line(x[2], 20, x[5] - x[2], 0);
        footer.text(x[0], 60, x[2] - 60, 200, QStringLiteral("Grand Total:")).bold().right();
        sums(footer, totals, QString(), qty);
    } else if (kind == SOVendorKind::ProductCustomer) {
        // Customer code and name, order, date, quantity, currency, price, amount, delivered, balance.
        const int x[] = { 0, 900, 3000, 3900, 4800, 5900, 6300, 7300, 8400, 9450, 10500 };
        heading(x[0], x[2], 1100, "Customer", false);
        heading(x[4], x[5], 1100, "Quantity", true);
        heading(x[6], x[7], 1100, "Price", true);
        heading(x[7], x[8], 1100, "Amount", true);
        heading(x[8], x[9], 1100, "Qty Delivered", true);
        heading(x[9], x[10], 1100, "Balance", true);
        // The vendor code is part of the product group's key, so the same product under the next
        // vendor starts a new group with its own heading and total.
        l.group(kProduct, QStringList { QStringLiteral("VENDOR_CODE"), QStringLiteral("PROD_CODE") });
        report::Band &productHead = l.groupHeader(kProduct, 450);
        productHead.text(200, 20, 800, 200, QStringLiteral("Product:")).bold();
        productHead.field(QStringLiteral("PROD_CODE"), 1000, 20, 1400, 200, QStringLiteral("@s15")).bold();
        productHead.field(QStringLiteral("DESC"), 2400, 20, 4000, 200, QStringLiteral("@s40")).bold();
        // Stays blank unless the prompt asked for product descriptions; takeRecord sets it for
        // each row.
        productHead.field(QStringLiteral("PRO_DESC2"), 2400, 230, 6000, 200).wrapping();
        detail.field(QStringLiteral("ACC_CODE"), x[0] + 30, 0, x[1] - x[0] - 60, 200, QStringLiteral("@s10"));
        detail.field(QStringLiteral("CUST_NAME"), x[1] + 30, 0, x[2] - x[1] - 60, 200, QStringLiteral("@s40"));
        detail.field(QStringLiteral("BILL_CODE"), x[2] + 30, 0, x[3] - x[2] - 60, 200, QStringLiteral("@s10"));
        detail.field(QStringLiteral("DATE"), x[3] + 30, 0, x[4] - x[3] - 60, 200);
        detail.field(QStringLiteral("QNTY"), x[4] + 30, 0, x[5] - x[4] - 60, 200, qty).right();
        detail.field(QStringLiteral("CUR"), x[5] + 30, 0, x[6] - x[5] - 60, 200, QStringLiteral("@s3"));
        detail.field(QStringLiteral("PRICE"), x[6] + 30, 0, x[7] - x[6] - 60, 200, QStringLiteral("@n-_12.2")).right();
        detail.field(QStringLiteral("AMOUNT"), x[7] + 30, 0, x[8] - x[7] - 60, 200, QStringLiteral("@n-_12.2")).right();
        detail.field(QStringLiteral("QNTY2"), x[8] + 30, 0, x[9] - x[8] - 60, 200, qty).right();
        detail.field(QStringLiteral("UNDELIVER"), x[9] + 30, 0, x[10] - x[9] - 60, 200, qty).right();
        // A second band with a name of its own, printed after a line only when that line has an
        // item description. Lines without one take no extra space.
        report::Band &itemDetail = l.detail(QStringLiteral("itemDetail"), 200);
        itemDetail.field(QStringLiteral("ITEMDETAILDESC"), x[1] + 30, 0, 6000, 200).wrapping();
        report::Band &productFoot = l.groupFooter(kProduct, 300);
        productFoot.line(x[4], 20, x[10] - x[4], 0);
        productFoot.text(x[2], 60, x[4] - x[2] - 60, 200, QStringLiteral("Total by product:")).bold().right();
        sums(productFoot,
            { { QStringLiteral("QNTY"), { x[4], x[5] } }, { QStringLiteral("AMOUNT"), { x[7], x[8] } },
                { QStringLiteral("QNTY2"), { x[8], x[9] } }, { QStringLiteral("UNDELIVER"), { x[9], x[10] } } },
            kProduct, qty);
        // Vendor and grand totals carry only quantity and amount; delivered and balance are summed
        // per product alone.
        const std::vector<std::pair<QString, std::pair<int, int>>> amountSums
            = { { QStringLiteral("QNTY"), { x[4], x[5] } }, { QStringLiteral("AMOUNT"), { x[7], x[8] } } };
        report::Band &vendorFoot = l.groupFooter(kVendor, 300);
        vendorFoot.line(x[4], 20, x[8] - x[4], 0);
        vendorFoot.text(x[2], 60, x[4] - x[2] - 60, 200, QStringLiteral("Total by vendor:")).bold().right();
        sums(vendorFoot, amountSums, kVendor, qty);
        report::Band &footer = l.reportFooter(300);
        footer.line(x[4], 20, x[8] - x[4], 0);
        footer.text(x[2], 60, x[4] - x[2] - 60, 200, QStringLiteral("Grand Total:")).bold().right();
        sums(footer, amountSums, QString(), qty);
    } else {
        // Requested date, product, description, customer, order, date, ordered, delivered, balance.
        const int x[] = { 0, 1000, 2300, 4600, 6400, 7300, 8200, 8980, 9750, 10500 };
        // This layout has two heading rows inside the box, and no footers: it groups by vendor but
        // prints no totals.
        heading(x[0], x[1], 1020, "Requested", false);
        heading(x[0], x[1], 1220, "Delivery date", false);
        heading(x[1], x[2], 1220, "Product", false);
        heading(x[3], x[4], 1220, "Customer", false);
        heading(x[4], x[5], 1220, "S/O No", false);
        heading(x[5], x[6], 1220, "S/O Date", false);
        head.text(x[6], 1020, x[9] - x[6], 200, QStringLiteral("<------------- Quantity ------------->"))
            .bold()
            .center();
        heading(x[6], x[7], 1220, "Ordered", true);
        heading(x[7], x[8], 1220, "Delivered", true);
        heading(x[8], x[9], 1220, "Balance", true);
        detail.field(QStringLiteral("REQDELIVERYDATE"), x[0] + 30, 0, x[1] - x[0] - 60, 200);
        detail.field(QStringLiteral("PROD_CODE"), x[1] + 30, 0, x[2] - x[1] - 60, 200, QStringLiteral("@s15"));
        detail.field(QStringLiteral("DESC"), x[2] + 30, 0, x[3] - x[2] - 60, 200, QStringLiteral("@s40"));
        detail.field(QStringLiteral("CUST_NAME"), x[3] + 30, 0, x[4] - x[3] - 60, 200, QStringLiteral("@s40"));
        detail.field(QStringLiteral("BILL_CODE"), x[4] + 30, 0, x[5] - x[4] - 60, 200, QStringLiteral("@s10"));
        detail.field(QStringLiteral("DATE"), x[5] + 30, 0, x[6] - x[5] - 60, 200);
        detail.field(QStringLiteral("QNTY"), x[6] + 30, 0, x[7] - x[6] - 60, 200, qty).right();
        detail.field(QStringLiteral("QNTY2"), x[7] + 30, 0, x[8] - x[7] - 60, 200, qty).right();
        detail.field(QStringLiteral("UNDELIVER"), x[8] + 30, 0, x[9] - x[8] - 60, 200, qty).right();
    }
    // Comes last because it reaches only the controls made so far.
    smallFont(l);
}

SalesOrderVendorReport::~SalesOrderVendorReport() = default;

// The name under which prepare reports its errors.
QString SalesOrderVendorReport::procedureName() const
{
    switch (d->kind) {
    case SOVendorKind::Product:
        return QStringLiteral("R_SO_Vendor");
    case SOVendorKind::ProductCustomer:
        return QStringLiteral("R_SO_Vendor_ProductCustomer");
    default:
        return QStringLiteral("R_SO_Vendor_ReqDelDate");
    }
}

// The sort must agree with the groups of the layout. The product and customer layout needs product
// directly after vendor, or its product group would break in the middle; the delivery date layout
// lists a vendor's lines by date, then product.
QString SalesOrderVendorReport::orderText(SOVendorKind kind)
{
    switch (kind) {
    case SOVendorKind::Product:
        return QStringLiteral("+w03:vendor_code,+w03:prod_code");
    case SOVendorKind::ProductCustomer:
        return QStringLiteral("+w03:vendor_code,+w03:prod_code, w03:acc_code, w03:bill_code");
    default:
        return QStringLiteral("+w03:vendor_code,W03:ReqDeliveryDate,+w03:prod_code, w03:acc_code, w03:bill_code");
    }
}

int SalesOrderVendorReport::companyReads() const
{
    return d->vendors.reads + d->customers.reads;
}

report::ReportLayout &SalesOrderVendorReport::layout()
{
    return d->layout;
}

report::RowSource &SalesOrderVendorReport::rows()
{
    return d->rows;
}

// Errors end the run here, before anything prints. No invoice lines are collected for these
// layouts.
report::Error SalesOrderVendorReport::prepare(report::RunContext &run)
{
    abc::Context &db = reportContext(d->db, d->workTable);
    // The work table is removed when the run ends, on this context: it goes after that.
    run.onCleanup([this] {
        // The builder was made on the context and has to be gone before the context is.
        d->builder.reset();
        d->db.reset();
    });
    return fillWorkRows(run, db, d->builder, d->criteria, false, orderText(d->kind), procedureName(), d->rows);
}

void SalesOrderVendorReport::openReport(report::ReportWriter &w)
{
    // The delivery date layout has narrower quantity columns, at most 900 wide against 1100 or
    // more in the other two, so its pictures are two places shorter.
    const char *stem = d->kind == SOVendorKind::ReqDelDate ? "@n-10." : "@n-12.";
    setPictures(d->layout, { QStringLiteral("QNTY"), QStringLiteral("QNTY2"), QStringLiteral("UNDELIVER") },
        quantityPicture(stem));
    // Dates are laid out without a picture in the constructor and get the system's one here,
    // before the first row is formatted.
    setPictures(d->layout, { QStringLiteral("DATE"), QStringLiteral("REQDELIVERYDATE") }, GV_CSYSTEM.datePicture());
    const char *titles[] = { "SALES ORDER BY VENDOR/PRODUCT", "SALES ORDER BY VENDOR/PRODUCT/CUSTOMER",
        "SALES ORDER BY VENDOR/REQUESTED DELIVERY DATE" };
    // Maps the kind to its title explicitly, so the titles do not depend on the order of the
    // enumeration's values.
    const int title = d->kind == SOVendorKind::Product ? 0 : (d->kind == SOVendorKind::ProductCustomer ? 1 : 2);
    d->stamp.write(d->layout, w, QString::fromLatin1(titles[title]));
    writeRanges(w, d->criteria);
}

// Sends the record now in the work table's buffer to the print. Values are set for all kinds
// alike; a layout simply has no control for those it does not use.
void SalesOrderVendorReport::takeRecord(report::ReportWriter &w)
{
    abc::Context &db = *d->db;
    const WFILE03_Record &w03 = WFILE03_RECORD(db);
    w.set(QStringLiteral("VENDOR_CODE"), w03.VENDOR_CODE.str());
    w.set(QStringLiteral("VEND_NAME"), d->vendors.name(db, w03.VENDOR_CODE.str()));
    // The plain product layout shows no customer, so the company read is spared.
    if (d->kind != SOVendorKind::Product)
        w.set(QStringLiteral("CUST_NAME"), d->customers.name(db, w03.ACC_CODE.str()));
    w.set(QStringLiteral("PROD_CODE"), w03.PROD_CODE.str());
    w.set(QStringLiteral("DESC"), w03.DESC.str());
    w.set(QStringLiteral("ACC_CODE"), w03.ACC_CODE.str());
    w.set(QStringLiteral("BILL_CODE"), w03.BILL_CODE.str());
    w.set(QStringLiteral("DATE"), report::Value::date(w03.DATE));
    w.set(QStringLiteral("REQDELIVERYDATE"), report::Value::date(w03.REQDELIVERYDATE));
    w.set(QStringLiteral("QNTY"), w03.QNTY.value());
    w.set(QStringLiteral("QNTY2"), w03.QNTY2.value());
    // Worked out per line from ordered less delivered; with 10 ordered and 12 delivered it is -2
    // and lowers the totals accordingly.
    w.set(QStringLiteral("UNDELIVER"), w03.QNTY.value() - w03.QNTY2.value());
    w.set(QStringLiteral("CUR"), w03.CUR.str());
    w.set(QStringLiteral("PRICE"), w03.PRICE.value());
    w.set(QStringLiteral("AMOUNT"), w03.AMOUNT.value());
    QString itemText;
    if (d->kind == SOVendorKind::ProductCustomer) {
        // Set for each row even when the switch is off, so the heading prints a blank and not a
        // leftover text.
        w.set(QStringLiteral("PRO_DESC2"),
            d->criteria.PRTPRODDETAILDESC == 1 ? productText(db, w03.PROD_CODE.str(), true) : QString());
        // The description is looked up by transaction number and line number. The number is stored
        // as a decimal, hence the conversion to a whole one.
        if (d->criteria.PRTTRANITEMDETAILDESC == 1)
            itemText = d->builder->itemDescription(whole(w03.TRAN_NO.value()), w03.NUM);
        w.set(QStringLiteral("ITEMDETAILDESC"), itemText);
    }
    // The detail goes first so that the description appears beneath its line; this is also the one
    // print the totals count.
    w.print(kDetail);
    if (!itemText.isEmpty())
        w.print(QStringLiteral("itemDetail"));
}

// ---------------------------------------------------------------------------------------------
// By vendor and customer

struct SalesOrderSummaryReport::Impl {
    SALESORDERCRITERIA criteria;
    // Not owned. When set, the export writes into the caller's object, which must outlive prepare;
    // when null, prepare makes one of its own.
    CVQXEXCEL *excel = nullptr;
    report::ReportLayout layout { report::PageSetup { report::Orientation::Landscape, 8500, 11000, {}, {} } };
    // The sums in a work table, read by a key on their three codes; the order lines stay with
    // the builder for the purchase-order lists.
    std::unique_ptr<abc::Context> db;
    // Kept after the summing because the purchase-order lists are made from its order lines.
    std::unique_ptr<CORDERSUMMARY> builder;
    std::unique_ptr<SOPurchaseOrders> orders;
    KeyOrderRows rows;
    NameCache vendors;
    NameCache customers;
    // A member and not a local, so the line handed to the callback stays in place until the next
    // record refills it.
    SOSummaryLine line; // the line in print
    std::function<void(const SOSummaryLine &)> printed;
    ReportRunStamp stamp;

    // The line of the sums in the work table's buffer.
    void readLine(SOSummaryLine &out)
    {
        // Turns the work record back into a summary line for both the export and the print, so the
        // two show the same figures. The line is reset first, so nothing of the previous one
        // survives.
        const WFILE03_Record &w03 = WFILE03_RECORD(*db);
        out = SOSummaryLine();
        SOSumRow &sum = out.sum;
        sum.FIELD1 = rt::clip(w03.VENDOR_CODE.str());
        sum.FIELD2 = rt::clip(w03.ACC_CODE.str());
        sum.FIELD3 = rt::clip(w03.PROD_CODE.str());
        // The sums travel in work-table columns whose names mean something else: the amount in
        // INV_TOT, the delivered quantity in QNTY2, QNTY_CUR in COST. This must mirror the
        // assignments in prepare.
        sum.AMOUNT = w03.INV_TOT.value();
        sum.QNTY = w03.QNTY.value();
        sum.QNTY_DEL = w03.QNTY2.value();
        sum.QNTY_CUR = w03.COST.value();
        out.vendorName = vendors.name(*db, sum.FIELD1);
        out.customerName = customers.name(*db, sum.FIELD2);
        out.productDesc = productText(*db, sum.FIELD3, false);
        // The same purchase orders twice: one number per line for the wrapping print field, and
        // joined by "/" for a single cell of the sheet. They are found by customer and product;
        // the vendor plays no part.
        out.poList = orders->list(sum.FIELD2, sum.FIELD3, QStringLiteral("\r\n"));
        out.poSheet = orders->list(sum.FIELD2, sum.FIELD3, QStringLiteral("/"));
        // Last, because it works from the sums just read.
        soSummaryAmounts(out);
    }
};

SalesOrderSummaryReport::SalesOrderSummaryReport(const SALESORDERCRITERIA &criteria, CVQXEXCEL *excel)
    : d(std::make_unique<Impl>())
{
    d->criteria = criteria;
    d->excel = excel;
    d->stamp = ReportRunStamp::now(60);
    report::ReportLayout &l = d->layout;
    const int width = l.page().width() - 500;
    report::Band &head = l.pageHeader(1500);
    reportPageTop(head, 8000);
    rangeLines(head, false);
    head.box(0, 1000, width, 440);
    // Product and description, PO, ordered, amount, delivered, back order and the two amounts.
    const int x[] = { 0, 1000, 3300, 4300, 5400, 6600, 7600, 8600, 9550, 10500 };
    const char *top[]
        = { "Product", "", "PO No", "Qty ordered", "Amount", "Quantity", "Back order", "Delivered", "Back order" };
    const char *under[] = { "", "", "", "", "", "delivered", "", "amount", "amount" };
    // An empty upper title means the column has no heading at all, as for the description beside
    // the product code. From the third quantity column edge on, titles stand right to match the
    // numbers.
    for (int c = 0; c < 9; ++c) {
        if (!*top[c])
            continue;
        report::Control &t = head.text(x[c] + 30, 1020, x[c + 1] - x[c] - 60, 200, QString::fromLatin1(top[c])).bold();
        if (c >= 3)
            t.right();
        if (*under[c])
            head.text(x[c] + 30, 1220, x[c + 1] - x[c] - 60, 200, QString::fromLatin1(under[c])).bold().right();
    }
    l.group(kVendor, QStringList { QStringLiteral("FIELD1") });
    report::Band &vendorHead = l.groupHeader(kVendor, 250);
    vendorHead.text(0, 20, 800, 200, QStringLiteral("Vendor:")).bold();
    vendorHead.field(QStringLiteral("FIELD1"), 800, 20, 1100, 200, QStringLiteral("@s10")).bold();
    vendorHead.field(QStringLiteral("VEND_NAME"), 1900, 20, 4000, 200, QStringLiteral("@s40")).bold();
    // Keyed on vendor and customer together, so a customer who buys from two vendors gets a
    // heading and a total under each.
    l.group(kCustomer, QStringList { QStringLiteral("FIELD1"), QStringLiteral("FIELD2") });
    report::Band &customerHead = l.groupHeader(kCustomer, 250);
    customerHead.text(200, 20, 800, 200, QStringLiteral("Customer:")).bold();
    customerHead.field(QStringLiteral("FIELD2"), 1000, 20, 1100, 200, QStringLiteral("@s10")).bold();
    customerHead.field(QStringLiteral("CUST_NAME"), 2100, 20, 4000, 200, QStringLiteral("@s40")).bold();

    report::Band &detail = l.detail(kDetail, 200);
    detail.field(QStringLiteral("FIELD3"), x[0] + 30, 0, x[1] - x[0] - 60, 200, QStringLiteral("@s15"));
    detail.field(QStringLiteral("PRO_DESC"), x[1] + 30, 0, x[2] - x[1] - 60, 200, QStringLiteral("@s40"));
    detail.field(QStringLiteral("PO_NO"), x[2] + 30, 0, x[3] - x[2] - 60, 200).wrapping();
    // Value c belongs to the column between x[c + 3] and x[c + 4], in the lines and in the footers
    // alike, so the order here must follow the titles.
    const char *values[] = { "QNTY", "AMOUNT", "QNTY_DEL", "UNDELIVER", "DELIVERED_AMT", "BACKORDER_AMT" };
    const char *pictures[] = { "@n-12.0", "@n-14.2", "@n-12.0", "@n-12.0", "@n14.2", "@n-14.2" };
    for (int c = 0; c < 6; ++c)
        detail
            .field(QString::fromLatin1(values[c]), x[c + 3] + 30, 0, x[c + 4] - x[c + 3] - 60, 200,
                QString::fromLatin1(pictures[c]))
            .right();
    // One routine makes the customer, vendor and grand footers; an empty reset name is what makes
    // the last one run through.
    const auto footer = [&](report::Band &band, const QString &title, const QString &reset) {
        band.line(x[3], 20, x[9] - x[3], 0);
        band.text(x[0], 60, x[3] - 60, 200, title).bold().right();
        for (int c = 0; c < 6; ++c) {
            // The delivered amount is the one column whose totals use another picture than its
            // lines: the signed "@n-14.2" in place of "@n14.2".
            report::Control &sum
                = band.total(QString::fromLatin1(values[c]), report::TotalKind::Sum, x[c + 3] + 30, 60,
                          x[c + 4] - x[c + 3] - 60, 200, QString::fromLatin1(c == 4 ? "@n-14.2" : pictures[c]))
                      .talliedBy({ kDetail })
                      .right();
            if (!reset.isEmpty())
                sum.resetOn(reset);
        }
    };
    footer(l.groupFooter(kCustomer, 300), QStringLiteral("Total by customer:"), kCustomer);
    footer(l.groupFooter(kVendor, 300), QStringLiteral("Total by vendor:"), kVendor);
    footer(l.reportFooter(300), QStringLiteral("Grand Total:"), QString());
    smallFont(l);
}

SalesOrderSummaryReport::~SalesOrderSummaryReport() = default;

report::ReportLayout &SalesOrderSummaryReport::layout()
{
    return d->layout;
}

report::RowSource &SalesOrderSummaryReport::rows()
{
    return d->rows;
}

// The callback receives each line as it is about to print. Lines read for the spreadsheet do not
// reach it, and a later call replaces the earlier callback.
void SalesOrderSummaryReport::onLine(std::function<void(const SOSummaryLine &)> printed)
{
    d->printed = std::move(printed);
}

// Unlike the other reports, the sums are made in memory first and then copied to a fresh work
// table, so that printing and export can both read them by one key.
report::Error SalesOrderSummaryReport::prepare(report::RunContext &run)
{
    d->db = makeReportContext();
    abc::Context &db = *d->db;
    // The work table is removed when the run ends, on this context: it goes after that.
    run.onCleanup([this] {
        // Reverse order of making: the lists came from the builder's lines, and the builder works
        // on the context.
        d->orders.reset();
        d->builder.reset();
        d->db.reset();
    });
    d->builder = std::make_unique<CORDERSUMMARY>(db);
    CORDERSUMMARY &b = *d->builder;
    b.INIT();
    if (b.OPENFILES() != 0)
        return report::makeError(QStringLiteral("Unable to open the sales orders."), procedureName());
    copyCriteria(d->criteria, b);
    // Order lines stay in the builder's memory and are not written to the work table, which is
    // needed for the sums.
    b.USEWFILE = 0;
    b.BUILDHEADERQ(&run);
    // Only a cancel is checked here; an empty selection goes on and yields a table without rows.
    if (run.isCancelled())
        return {};
    // Summed by vendor, account and product, which arrive in that order as FIELD1, FIELD2 and
    // FIELD3 of each sum.
    b.BUILDSUMMARY(99, kSoVendorCode, kSoAccCode, kSoProdCode);
    // The name has to be set before the table is cleared and opened, so that the sums go to a file
    // of this run's own.
    db.useFreshWorkName(WFILE03::info());
    abc::FileManager &work = Access_WFILE03(db);
    WFILE03_Record &w03 = WFILE03_RECORD(db);
    WorkTableBuild fill(work, run);
    // Clear, open, append and finish must follow in this order; a failure at any step ends the run
    // with that step's error.
    if (report::Error e = fill.clear(worktable::kClearWfile03); e.isError())
        return e;
    if (report::Error e = fill.open(); e.isError())
        return e;
    for (const SOSumRow &sum : b.SOSUMQ) {
        // Empties the columns that the loop does not set, so no record carries values over from
        // the one before.
        work.clearBuffer();
        w03.VENDOR_CODE = sum.FIELD1;
        w03.ACC_CODE = sum.FIELD2;
        w03.PROD_CODE = sum.FIELD3;
        w03.INV_TOT = sum.AMOUNT;
        w03.QNTY = sum.QNTY;
        w03.QNTY2 = sum.QNTY_DEL;
        w03.COST = sum.QNTY_CUR;
        // Anything but a written record ends the filling, and the caller gets whatever error the
        // build recorded.
        if (fill.append(worktable::kAdd) != WorkTableBuild::Added::Written)
            return fill.error();
    }
    // The sums are in the work table now, so their memory is released. HEADERQ has to stay, as the
    // lists are built from it next.
    b.SOSUMQ = {};
    if (report::Error e = fill.finish(-1, {}, worktable::kAdd); e.isError())
        return e;
    // Must exist before the export below, because readLine asks it for the lists of each line.
    d->orders = std::make_unique<SOPurchaseOrders>(b.HEADERQ);
    // By vendor, customer and product as written (exactly); sums equal in all three in the order
    // they were made.
    if (report::Error e
        = orderWorkTable(work, { "VENDOR_CODE", "ACC_CODE", "PROD_CODE" }, d->rows, procedureName(), "EXACT_IX"))
        return e;
    if (d->criteria.SENDEXCEL == 1) {
        run.progress().setText(QStringLiteral("Export"));
        // The lines by the same key, ahead of the print.
        KeyOrderRows sheet;
        // The export walks the table with a reader of its own, so d->rows, which the print will
        // use, is not moved by it.
        sheet.reset(&work, work.info().keyIndex("EXACT_IX"));
        if (report::Error e = sheet.open())
            return e;
        // Hands the export one line per call by stepping the reader and then decoding the buffer.
        // The sheet therefore holds one line in memory at a time.
        const auto next = [&](SOSummaryLine &line) {
            if (!sheet.next())
                return false;
            d->readLine(line);
            return true;
        };
        if (d->excel) {
            ExportSOVendorCustomerProduct(1, next, d->criteria.DATE1, d->criteria.DATE2, *d->excel);
        } else {
            // Without an object from the caller, a local one is initialised, shown and then
            // filled; it is destroyed at the end of this block.
            CVQXEXCEL excel;
            excel.INIT();
            excel.SHOWEXCEL(1);
            ExportSOVendorCustomerProduct(1, next, d->criteria.DATE1, d->criteria.DATE2, excel);
        }
    }
    return {};
}

void SalesOrderSummaryReport::openReport(report::ReportWriter &w)
{
    // The quantity columns take the configured decimals; the three amounts keep the two decimals
    // from the layout.
    setPictures(d->layout, { QStringLiteral("QNTY"), QStringLiteral("QNTY_DEL"), QStringLiteral("UNDELIVER") },
        quantityPicture("@n-12."));
    d->stamp.write(d->layout, w, QStringLiteral("SALES ORDER BY VENDOR/CUSTOMER"));
    writeRanges(w, d->criteria);
}

void SalesOrderSummaryReport::takeRecord(report::ReportWriter &w)
{
    SOSummaryLine &line = d->line;
    d->readLine(line);
    // Called after the line is complete and before anything prints, so the callback sees exactly
    // the values of the coming line.
    if (d->printed)
        d->printed(line);
    w.set(QStringLiteral("FIELD1"), line.sum.FIELD1);
    w.set(QStringLiteral("FIELD2"), line.sum.FIELD2);
    w.set(QStringLiteral("FIELD3"), line.sum.FIELD3);
    w.set(QStringLiteral("VEND_NAME"), line.vendorName);
    w.set(QStringLiteral("CUST_NAME"), line.customerName);
    w.set(QStringLiteral("PRO_DESC"), line.productDesc);
    w.set(QStringLiteral("PO_NO"), line.poList);
    w.set(QStringLiteral("QNTY"), line.sum.QNTY);
    w.set(QStringLiteral("AMOUNT"), line.sum.AMOUNT);
    w.set(QStringLiteral("QNTY_DEL"), line.sum.QNTY_DEL);
    w.set(QStringLiteral("UNDELIVER"), line.undelivered);
    w.set(QStringLiteral("DELIVERED_AMT"), line.deliveredAmount);
    w.set(QStringLiteral("BACKORDER_AMT"), line.backOrderAmount);
    w.print(kDetail);
}

// ---------------------------------------------------------------------------------------------
// By sales person, with invoices

const QString kUnlinkedInvoicesTitle = QStringLiteral("Invoice not link to sales order:");

// Indexes the invoice lines by order number and product. Positions are stored, so the lines must
// not be added to, removed or reordered while the matcher is in use.
SOInvoiceMatcher::SOInvoiceMatcher(std::vector<SOInvoiceItemRow> &items)
    : m_items(items)
{
    for (std::size_t i = 0; i < items.size(); ++i)
        m_byKey[pairKey(items[i].SALES_NO, items[i].PROD_CODE)].push_back(i);
}

// Takes invoice lines of this order and product, in the order collected, until the ordered
// quantity is covered. With 10 ordered and invoices of 6, 6 and 3, the first two are used and the
// 3 stays free for a later line of the same product. The returned pointers lead into the list
// itself.
std::vector<const SOInvoiceItemRow *> SOInvoiceMatcher::match(
    const QString &order, const QString &product, const rt::Decimal &ordered)
{
    std::vector<const SOInvoiceItemRow *> used;
    const auto it = m_byKey.find(pairKey(order, product));
    if (it == m_byKey.end())
        return used;
    rt::Decimal remaining = ordered;
    for (std::size_t i : *it) {
        SOInvoiceItemRow &item = m_items[i];
        // QNTYSO equal to QNTY marks a line as used. Without this test, a second order line for
        // the same product would claim the same invoices again.
        if (!(item.QNTYSO < item.QNTY))
            continue;
        used.push_back(&item);
        // An invoice line is used whole, even when it exceeds what is still open; it is not split
        // between order lines.
        item.QNTYSO = item.QNTY;
        remaining -= item.QNTY;
        // Tested after the line is taken, so even an order line with quantity zero takes one free
        // invoice line.
        if (remaining.sign() <= 0)
            break;
    }
    return used;
}

// Uses the same test as match, so the answer is final only after the last order line has been
// matched.
std::vector<const SOInvoiceItemRow *> SOInvoiceMatcher::unmatched() const
{
    std::vector<const SOInvoiceItemRow *> left;
    for (const SOInvoiceItemRow &item : m_items)
        if (item.QNTYSO < item.QNTY)
            left.push_back(&item);
    return left;
}

namespace
{
// All of this report's bands are plain detail bands under these names. It has no layout groups:
// takeRecord finds the breaks itself and prints headings and footers by name.
const QString kSalesPerson = QStringLiteral("salesperson.header");
const QString kOrderHead = QStringLiteral("order.header");
const QString kInvoice = QStringLiteral("invoice");
const QString kOrderFoot = QStringLiteral("order.footer");
const QString kSalesPersonFoot = QStringLiteral("salesperson.footer");
const QString kGrand = QStringLiteral("grand");
const QString kUnlinkedTitle = QStringLiteral("unlinked.title");
const QString kUnlinked = QStringLiteral("unlinked");

// Cuts or pads to an exact width so that the unlinked invoice lines form columns in a fixed-width
// font.
QString fixed(const QString &text, int width)
{
    return rt::cutToWidth(text, width).leftJustified(width, u' ');
}

// Order amount and invoiced amount of one level. The report keeps one for the order, one for the
// sales person and one for the whole run.
struct Sums {
    rt::Decimal amount;
    rt::Decimal invoiced;
    void add(const rt::Decimal &a, const rt::Decimal &i)
    {
        amount += a;
        invoiced += i;
    }
};
} // namespace

struct SalesOrderInvoiceReport::Impl {
    SALESORDERCRITERIA criteria;
    QString workTable;
    report::ReportLayout layout { report::PageSetup { report::Orientation::Landscape, 8500, 11000, {}, {} } };
    KeyOrderRows rows;
    std::unique_ptr<abc::Context> db;
    std::unique_ptr<CORDERSUMMARY> builder;
    std::unique_ptr<SOInvoiceMatcher> matcher;
    ReportRunStamp stamp;
    // False until the first record has been seen; it keeps footers from printing ahead of the
    // first heading.
    bool started = false;
    QString salesman;
    QString order;
    Sums orderSums, personSums, grandSums;
    WFILE03_Record last {};
};

SalesOrderInvoiceReport::SalesOrderInvoiceReport(const SALESORDERCRITERIA &criteria, const QString &workTable)
    : d(std::make_unique<Impl>())
{
    d->criteria = criteria;
    d->workTable = workTable;
    d->stamp = ReportRunStamp::now(60);
    report::ReportLayout &l = d->layout;
    const int width = l.page().width() - 500;
    report::Band &head = l.pageHeader(1500);
    reportPageTop(head, 8000);
    head.text(0, 520, 1500, 200, QStringLiteral("Sales order date:"));
    head.field(QStringLiteral("HDR1"), 1500, 520, 3500, 200);
    head.box(0, 1000, width, 440);
    // Line, product, description, ordered, amount, delivered, back order, invoice, date, quantity, amount.
    const int x[] = { 0, 450, 1450, 3500, 4400, 5400, 6300, 7200, 8100, 8850, 9600, 10500 };
    const char *top[] = { "Date", "Sales Order No", "Account Code & Name", "PO No" };
    // The upper heading row has its own edges, since it describes the order heading and not the
    // item columns beneath.
    const int topAt[] = { 0, 1000, 2200, 5600, 7200 };
    for (int c = 0; c < 4; ++c)
        head.text(topAt[c] + 30, 1020, topAt[c + 1] - topAt[c] - 60, 200, QString::fromLatin1(top[c])).bold();
    const char *under[] = { "Item No", "Product Code", "Description", "Qty Ordered", "Amount", "Qty Delivered",
        "Back Order", "Inv. No", "Inv. Date", "Inv. Qty", "Amount" };
    for (int c = 0; c < 11; ++c) {
        report::Control &t
            = head.text(x[c] + 30, 1220, x[c + 1] - x[c] - 60, 200, QString::fromLatin1(under[c])).bold();
        if ((c >= 3 && c <= 6) || c >= 9)
            t.right();
    }
    report::Band &person = l.detail(kSalesPerson, 250);
    person.text(0, 20, 1200, 200, QStringLiteral("Sales Person:")).bold();
    person.field(QStringLiteral("SALESMAN"), 1200, 20, 1500, 200, QStringLiteral("@s15")).bold();
    person.field(QStringLiteral("PER_NAME"), 2700, 20, 4000, 200, QStringLiteral("@s40")).bold();
    report::Band &orderHead = l.detail(kOrderHead, 230);
    orderHead.field(QStringLiteral("DATE"), 30, 20, 940, 200);
    orderHead.field(QStringLiteral("BILL_CODE"), 1030, 20, 1140, 200, QStringLiteral("@s10"));
    orderHead.field(QStringLiteral("ACC_CODE"), 2230, 20, 1000, 200, QStringLiteral("@s10"));
    orderHead.field(QStringLiteral("COMPANYNAME"), 3230, 20, 2340, 200, QStringLiteral("@s40"));
    orderHead.field(QStringLiteral("PO_NO"), 5630, 20, 1500, 200, QStringLiteral("@s15"));
    // Shared by the detail band and the band for further invoices, so a second invoice prints
    // exactly under the first.
    const auto invoiceColumns = [&](report::Band &band) {
        band.field(QStringLiteral("INVNO"), x[7] + 30, 0, x[8] - x[7] - 60, 200, QStringLiteral("@s15"));
        band.field(QStringLiteral("INVDATE"), x[8] + 30, 0, x[9] - x[8] - 60, 200);
        band.field(QStringLiteral("INVQTY"), x[9] + 30, 0, x[10] - x[9] - 60, 200, QStringLiteral("@n-_12.0b")).right();
        band.field(QStringLiteral("INVAMT"), x[10] + 30, 0, x[11] - x[10] - 60, 200, QStringLiteral("@n-14.2b"))
            .right();
    };
    report::Band &detail = l.detail(kDetail, 200);
    detail.field(QStringLiteral("NUM"), x[0] + 30, 0, x[1] - x[0] - 60, 200, QStringLiteral("@n_4")).right();
    detail.field(QStringLiteral("PROD_CODE"), x[1] + 30, 0, x[2] - x[1] - 60, 200, QStringLiteral("@s15"));
    detail.field(QStringLiteral("DESC"), x[2] + 30, 0, x[3] - x[2] - 60, 200, QStringLiteral("@s40"));
    detail.field(QStringLiteral("QNTY"), x[3] + 30, 0, x[4] - x[3] - 60, 200, QStringLiteral("@n-12.0")).right();
    detail.field(QStringLiteral("AMOUNT"), x[4] + 30, 0, x[5] - x[4] - 60, 200, kAmount).right();
    detail.field(QStringLiteral("QNTY2"), x[5] + 30, 0, x[6] - x[5] - 60, 200, QStringLiteral("@n-12.0")).right();
    detail.field(QStringLiteral("QTYBAL"), x[6] + 30, 0, x[7] - x[6] - 60, 200, QStringLiteral("@n-_12.0")).right();
    invoiceColumns(detail);
    invoiceColumns(l.detail(kInvoice, 200));
    // The three footers use the same two value names, so each must be given its sums immediately
    // before it prints.
    const auto sums = [&](const QString &band, const QString &title) {
        report::Band &b = l.detail(band, 300);
        b.line(x[4], 20, x[11] - x[4], 0);
        b.text(x[1], 60, x[4] - x[1] - 60, 200, title).bold().right();
        b.field(QStringLiteral("SUM_AMOUNT"), x[4] + 30, 60, x[5] - x[4] - 60, 200, kAmount).right();
        b.field(QStringLiteral("SUM_INVAMT"), x[10] + 30, 60, x[11] - x[10] - 60, 200, kAmount).right();
    };
    sums(kOrderFoot, QStringLiteral("Sales order total:"));
    sums(kSalesPersonFoot, QStringLiteral("Sales Person total:"));
    sums(kGrand, QStringLiteral("Grand total:"));
    // The invoice lines no order line used: a heading, then one band per line, so that a long list
    // breaks across pages like any other rows.
    report::Band &title = l.detail(kUnlinkedTitle, 650);
    // The heading and the lines below it are aligned by character count, which only works in a
    // fixed-width font. The size is still lowered by smallFont at the end.
    report::FontSpec courier;
    courier.family = QStringLiteral("Courier New");
    title.text(0, 20, width, 200, kUnlinkedInvoicesTitle).withFont(courier);
    title
        .text(0, 220, width, 200,
            QStringLiteral("Invoice No      Date       Product Code             Description                     "
                           "             Quantity        Amount"))
        .withFont(courier);
    l.detail(kUnlinked, 200).field(QStringLiteral("INVTEXT"), 0, 0, width, 200).withFont(courier);
    smallFont(l);
}

SalesOrderInvoiceReport::~SalesOrderInvoiceReport() = default;

report::ReportLayout &SalesOrderInvoiceReport::layout()
{
    return d->layout;
}

report::RowSource &SalesOrderInvoiceReport::rows()
{
    return d->rows;
}

report::Error SalesOrderInvoiceReport::prepare(report::RunContext &run)
{
    abc::Context &db = reportContext(d->db, d->workTable);
    run.onCleanup([this] {
        // The matcher was made on the builder's invoice lines, so it goes before the builder.
        d->matcher.reset();
        d->builder.reset();
        d->db.reset();
    });
    // Opened once for the run; takeRecord checks that it is open and otherwise prints sales
    // persons without names.
    GV_CHKOPEN.openShown(Access_PERSON(db));
    // The sort puts each sales person's records together and each order's lines within them, which
    // the breaks in takeRecord depend on. The flag asks the builder to process invoices too.
    report::Error e = fillWorkRows(run, db, d->builder, d->criteria, true,
        QStringLiteral("w03:salesman, w03:acc_code, w03:bill_code, w03:num"), procedureName(), d->rows);
    // Made even when filling failed: fillWorkRows creates the builder as its first step, so the
    // list exists, and takeRecord and endReport can count on a matcher.
    d->matcher = std::make_unique<SOInvoiceMatcher>(d->builder->SOINVOICEITEMQ);
    return e;
}

void SalesOrderInvoiceReport::openReport(report::ReportWriter &w)
{
    const QString picture = GV_CSYSTEM.datePicture();
    setPictures(d->layout, { QStringLiteral("DATE"), QStringLiteral("INVDATE") }, picture);
    setPictures(d->layout, { QStringLiteral("QNTY"), QStringLiteral("QNTY2") }, quantityPicture("@n-12."));
    setPictures(d->layout, { QStringLiteral("QTYBAL") }, quantityPicture("@n-_12."));
    // Keeps the trailing "b" of the layout's picture, which leaves zero blank. An order line
    // without an invoice so shows an empty place.
    setPictures(
        d->layout, { QStringLiteral("INVQTY") }, QStringLiteral("@n-_12.%1b").arg(GV_SYSOPTION.INVGRP.QTYDECPLACE));
    d->stamp.write(d->layout, w, QStringLiteral("SALES ORDER BY SALES PERSON/CUSTOMER"));
    w.set(QStringLiteral("HDR1"), rangeDates(d->criteria));
}

// Works out the breaks by comparing with the last sales person and order, closes the levels that
// ended from the inside out, opens the new ones from the outside in, and then prints the line.
void SalesOrderInvoiceReport::takeRecord(report::ReportWriter &w)
{
    abc::Context &db = *d->db;
    const WFILE03_Record &w03 = WFILE03_RECORD(db);
    const bool newPerson = !d->started || !rt::equalsFixed(w03.SALESMAN.str(), d->salesman);
    // A new sales person always starts a new order too, even if the order number happens to be the
    // same; otherwise the order's sums would run across both persons.
    const bool newOrder = newPerson || !rt::equalsFixed(w03.BILL_CODE.str(), d->order);
    if (d->started && newOrder) {
        w.set(QStringLiteral("SUM_AMOUNT"), d->orderSums.amount);
        w.set(QStringLiteral("SUM_INVAMT"), d->orderSums.invoiced);
        w.print(kOrderFoot);
        // Cleared right after printing, so that the next order starts from zero; the person's and
        // grand sums already hold these amounts.
        d->orderSums = {};
    }
    if (d->started && newPerson) {
        w.set(QStringLiteral("SUM_AMOUNT"), d->personSums.amount);
        w.set(QStringLiteral("SUM_INVAMT"), d->personSums.invoiced);
        w.print(kSalesPersonFoot);
        d->personSums = {};
    }
    if (newPerson) {
        d->salesman = w03.SALESMAN.str();
        // A sales person without a record prints no name, never the previous one's.
        QString name;
        abc::FileManager &persons = Access_PERSON(db);
        // A blank code is not looked up, and a closed file is not read; both leave the name empty.
        if (!rt::clip(d->salesman).isEmpty() && persons.isOpen()) {
            persons.clearBuffer();
            PERSON_RECORD(db).ID_NO = d->salesman;
            if (persons.fetch("ID_NO_KEY").ok())
                name = PERSON_RECORD(db).NAME.str();
        }
        w.set(QStringLiteral("SALESMAN"), d->salesman);
        w.set(QStringLiteral("PER_NAME"), name);
        w.print(kSalesPerson);
    }
    if (newOrder) {
        // Remembered for the next record's comparison. The heading takes its date, customer and
        // purchase order from the first line of the order.
        d->order = w03.BILL_CODE.str();
        w.set(QStringLiteral("DATE"), report::Value::date(w03.DATE));
        w.set(QStringLiteral("BILL_CODE"), w03.BILL_CODE.str());
        w.set(QStringLiteral("ACC_CODE"), w03.ACC_CODE.str());
        w.set(QStringLiteral("COMPANYNAME"), w03.COMPANYNAME.str());
        w.set(QStringLiteral("PO_NO"), w03.PO_NO.str());
        w.print(kOrderHead);
    }
    d->started = true;

    // Matching marks invoice lines as used, so it must run exactly once per order line, and in
    // print order.
    const std::vector<const SOInvoiceItemRow *> invoices
        = d->matcher->match(w03.BILL_CODE.str(), w03.PROD_CODE.str(), w03.QNTY.value());
    // With a null item it sets empty values, so that a line without an invoice does not repeat the
    // one shown before.
    const auto invoice = [&](const SOInvoiceItemRow *item) {
        w.set(QStringLiteral("INVNO"), item ? item->INVOICENO : QString());
        w.set(QStringLiteral("INVDATE"), report::Value::date(item ? item->INVOICEDATE : 0));
        w.set(QStringLiteral("INVQTY"), item ? item->QNTY : rt::Decimal());
        w.set(QStringLiteral("INVAMT"), item ? item->EXTENDED : rt::Decimal());
    };
    w.set(QStringLiteral("NUM"), int(w03.NUM));
    w.set(QStringLiteral("PROD_CODE"), w03.PROD_CODE.str());
    w.set(QStringLiteral("DESC"), w03.DESC.str());
    w.set(QStringLiteral("QNTY"), w03.QNTY.value());
    w.set(QStringLiteral("AMOUNT"), w03.AMOUNT.value());
    w.set(QStringLiteral("QNTY2"), w03.QNTY2.value());
    w.set(QStringLiteral("QTYBAL"), w03.QNTY.value() - w03.QNTY2.value());
    // The first invoice shares the row of the order line; any further ones get rows of their own
    // below.
    invoice(invoices.empty() ? nullptr : invoices.front());
    w.print(kDetail);
    rt::Decimal invoiced;
    // All invoices count towards the sum, but the first is skipped for printing because it already
    // stands on the detail row. Invoices of 60.00 and 40.00 give one extra row and add 100.00.
    for (std::size_t i = 0; i < invoices.size(); ++i) {
        invoiced += invoices[i]->EXTENDED;
        if (i == 0)
            continue;
        invoice(invoices[i]);
        w.print(kInvoice);
    }
    // Added to all three levels at once, after the footers above have printed, so a closed order's
    // footer does not include the new line.
    for (Sums *s : { &d->orderSums, &d->personSums, &d->grandSums })
        s->add(w03.AMOUNT.value(), invoiced);
}

// takeRecord closes a level only when the next one begins, so the last order and sales person are
// still open here and get their footers along with the grand total.
void SalesOrderInvoiceReport::endReport(report::ReportWriter &w)
{
    for (const auto &[band, sums] :
        { std::pair { kOrderFoot, &d->orderSums }, { kSalesPersonFoot, &d->personSums }, { kGrand, &d->grandSums } }) {
        w.set(QStringLiteral("SUM_AMOUNT"), sums->amount);
        w.set(QStringLiteral("SUM_INVAMT"), sums->invoiced);
        w.print(band);
    }
    // Every collected invoice line that no order line used, worked out once.
    const std::vector<const SOInvoiceItemRow *> left = d->matcher->unmatched();
    // Without leftovers the heading is not printed either.
    if (left.empty())
        return;
    w.print(kUnlinkedTitle);
    const QString picture = GV_CSYSTEM.datePicture();
    const QString quantity = QStringLiteral("@n-_12.%1").arg(GV_SYSOPTION.INVGRP.QTYDECPLACE);
    for (const SOInvoiceItemRow *item : left) {
        // Widths follow the heading's columns: number 15, product 25 and description 40
        // characters, each followed by a blank. Changing one means shifting the heading text too.
        w.set(QStringLiteral("INVTEXT"),
            QString(fixed(item->INVOICENO, 15) + u' ' + rt::FORMAT(item->INVOICEDATE, picture) + u' '
                + fixed(item->PROD_CODE, 25) + u' ' + fixed(item->PROD_DESC, 40) + u' '
                + rt::FORMAT(item->QNTY, quantity) + u' ' + rt::FORMAT(item->EXTENDED, kAmount)));
        w.print(kUnlinked);
    }
}

// ---------------------------------------------------------------------------------------------
// The dispatcher's procedures

namespace
{

// All three commands share these options, so the progress window carries the same title.
ReportFrameOptions frameOptions()
{
    ReportFrameOptions frame;
    frame.progressTitle = QStringLiteral("Report Progress...");
    return frame;
}

} // namespace

ReportCommand salesOrderVendorCommand(SOVendorKind kind)
{
    ReportCommand command;
    // Prompts, then runs the report inside this call; the report is a local object and is gone on
    // return. No window is handed back, whether the prompt was accepted or not.
    command.open = [kind](ui::WindowContext &context, const ReportRun &run) -> std::unique_ptr<ui::WindowManager> {
        SALESORDERCRITERIA criteria;
        // Only this layout has places for the two descriptions, so only here does the prompt offer
        // them.
        if (kind == SOVendorKind::ProductCustomer)
            criteria.SHOWTRANITEMDETAILDESCPROMPT = criteria.SHOWPRODDETAILDESCPROMPT = 1;
        const char *captions[] = { "Print Sales Order By Vendor/Product",
            "Print Sales Order By Vendor/Product/Customer", "Print Sales Order By Vendor/Requested Delivery Date" };
        const int caption = kind == SOVendorKind::Product ? 0 : (kind == SOVendorKind::ProductCustomer ? 1 : 2);
        // Starts as cancelled, so a prompt that leaves it untouched prints nothing.
        std::int16_t cancelled = 1;
        GetSalesOrder(context, QString::fromLatin1(captions[caption]), QStringLiteral("0"), criteria, cancelled);
        if (cancelled != 0)
            return nullptr;
        // Passes on the dispatcher's work-table name; when it is empty the report chooses a fresh
        // one.
        SalesOrderVendorReport report(kind, criteria, run.wfile03);
        runReportFrame(report, frameOptions());
        return nullptr;
    };
    return command;
}

ReportCommand salesOrderSummaryCommand()
{
    ReportCommand command;
    // The run's data is not used: this report always makes a work table of its own.
    command.open = [](ui::WindowContext &context, const ReportRun &) -> std::unique_ptr<ui::WindowManager> {
        SALESORDERCRITERIA criteria;
        // The spreadsheet is offered by this prompt alone, as only the summary report has an
        // export.
        criteria.SHOWSENDEXCELPROMPT = 1;
        std::int16_t cancelled = 1;
        GetSalesOrder(
            context, QStringLiteral("Print Sales Order By Vendor/Customer"), QStringLiteral("0"), criteria, cancelled);
        if (cancelled != 0)
            return nullptr;
        SalesOrderSummaryReport report(criteria);
        runReportFrame(report, frameOptions());
        return nullptr;
    };
    return command;
}

ReportCommand salesOrderInvoiceCommand()
{
    ReportCommand command;
    command.open = [](ui::WindowContext &context, const ReportRun &run) -> std::unique_ptr<ui::WindowManager> {
        // None of the show flags is set, since this report has neither the descriptions nor an
        // export to offer.
        SALESORDERCRITERIA criteria;
        std::int16_t cancelled = 1;
        GetSalesOrder(context, QStringLiteral("Print Sales Order By Sales Person/Customer"), QStringLiteral("0"),
            criteria, cancelled);
        if (cancelled != 0)
            return nullptr;
        SalesOrderInvoiceReport report(criteria, run.wfile03);
        runReportFrame(report, frameOptions());
        return nullptr;
    };
    return command;
}
