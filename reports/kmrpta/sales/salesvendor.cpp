/*
 * Prints four sales listings by vendor or customer through one class, each set up by a row of
 * kMembers. The work table is put in the member's order and its records are taken one by one. Each
 * record prints the detail band, and all totals are tallied from that band. Three members show a
 * line per record, while the area member's detail has no height and its product footers act as the
 * lines. The customer detail can also write a sheet, which happens when the report is closed and
 * not while it prints. The line columns and the code that fills them are open to other reports
 * too.
 */
#include "reports/kmrpta/sales/salesvendor.h"

#include "data/dictionary/tables/wfile03.h"
#include "data/excel.h"
#include "data/kmdata.h"
#include "data/sysoption.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/layout.h"
#include "platform/report/writer.h"
#include "platform/rt/text.h"
#include "reports/frame/reportframe.h"
#include "reports/frame/worktable.h"
#include "reports/kmrpta/sales/salesproduct.h"
#include "reports/kmrpta/sales/salessheet.h"
#include "reports/kmrpta/sales/saleswork.h"

#include <algorithm>
#include <array>

using namespace kmdata;

namespace
{

// The totals are tallied on this band by name, so takeRecord must print it for each record, even
// where it has no height.
const QString kDetail = QStringLiteral("detail");
const QString kAmount = QStringLiteral("@n-14.2");

// The name a level's heading prints after its code.
enum class Name { None, Vendor, Customer, LineDesc };

// One group of the listing. A level with a null total has a line showing its code and description
// as footer instead of a labelled subtotal.
struct Level {
    const char *field; // the work field the level breaks on
    const char *label; // heading label; null: no heading
    Name name;
    const char *total; // footer label
};

struct Member {
    std::int16_t code;
    const char *procedure;
    const char *title;
    const char *caption;
    std::int32_t options;
    // Must start with the fields of levels in the same sequence. Otherwise equal keys would not
    // lie together, and a group would break several times for one key.
    std::vector<const char *> order;
    std::vector<Level> levels;
    // The detail line's first two columns (lines members); the area member prints no detail.
    bool lines;
    // Null where lines is false; the constructor reads it only for the members that print lines.
    const char *lineCode;
    Name lineName;
    // Slots left unset are null and are skipped, so the area member has three headings and the
    // others seven.
    std::array<const char *, 7> headings;
    bool vendorInProgress; // "Reading " vendor, then product (unless short) and document
    bool shortProgress;
    bool sheet; // the customer detail's sheet of the documents' lines
};

const Member kMembers[] = {
    { 419, "R_Sales_VendorCustomer", "SALES BY VENDOR/CUSTOMER", "Sales By Vendor/Customer", 0x77FF,
        { "VENDOR_CODE", "ACC_CODE", "PROD_CODE", "DATE", "BILL_CODE" },
        { { "VENDOR_CODE", "Vendor:", Name::Vendor, "Total by vendor:" },
            { "ACC_CODE", "Account:", Name::Customer, "Total by account:" } },
        true, "PROD_CODE", Name::LineDesc,
        { "Product", "Name", "Quantity", "Price", "Amount", "Date", "Document No" }, true, false, false },
    { 418, "R_Sales_VendorProduct", "SALES BY VENDOR/PRODUCT", "Sales By Vendor/Product", 0x77FF,
        { "VENDOR_CODE", "PROD_CODE", "ACC_CODE", "DATE", "BILL_CODE" },
        { { "VENDOR_CODE", "Vendor:", Name::Vendor, "Total by vendor:" },
            { "PROD_CODE", "Product:", Name::LineDesc, "Total by product:" } },
        true, "ACC_CODE", Name::Customer,
        { "Account", "Name", "Quantity", "Price", "Amount", "Date", "Document No" }, true, false, false },
    { 421, "R_Sales_VendorArea", "SALES BY VENDOR/AREA", "Sales By Vendor/Area", 0x77FF,
        { "VENDOR_CODE", "AREA", "PROD_CODE" },
        { { "VENDOR_CODE", "Vendor:", Name::Vendor, "Total by vendor:" },
            { "AREA", "Area:", Name::None, "Total by area:" }, { "PROD_CODE", nullptr, Name::LineDesc, nullptr } },
        false, nullptr, Name::None, { "Product", "Quantity", "Amount" }, true, true, false },
    { 427, "R_Sales_CustomerDetail", "SALES BY CUSTOMER DETAIL", "Sales By Customer Detail", 0xF7FF,
        { "ACC_CODE", "PROD_CODE", "DATE", "BILL_CODE" },
        { { "ACC_CODE", "Account:", Name::Customer, "Total by account:" } }, true, "PROD_CODE", Name::LineDesc,
        { "Product", "Name", "Quantity", "Price", "Amount", "Date", "Document No" }, true, false, true },
};

// Gives null for an unknown code, otherwise a pointer into the static table that a LineListing may
// hold for its whole life.
const Member *memberOf(std::int16_t code)
{
    const auto it = std::find_if(std::begin(kMembers), std::end(kMembers), [code](const Member &m) { return m.code == code; });
    return it == std::end(kMembers) ? nullptr : &*it;
}

// These are the names takeRecord and setSalesLine set on the writer, so the two sides must be
// changed together. Name::None has no field, and the heading code tests for it before calling.
QString nameField(Name name)
{
    switch (name) {
    case Name::Vendor:
        return QStringLiteral("VEND_NAME");
    case Name::Customer:
        return QStringLiteral("CUST_NAME");
    case Name::LineDesc:
        return QStringLiteral("DESC");
    case Name::None:
        break;
    }
    return {};
}

// The decimals come from the system options: a setting of 2 gives "@n-14.2".
QString priceBase()
{
    return QStringLiteral("@n-14.") + QString::number(GV_SYSOPTION.ARGRP.PRICEDECPLACE);
}

// The constructor builds the bands and notes the quantity controls, prepareSales orders the
// records, takeRecord feeds them to the writer and kill writes the sheet.
class LineListing : public SalesAnalysis
{
public:
    LineListing(const Member &m, const SalesOptions &options, const RPTOPTIONGRP &record)
        : SalesAnalysis(QString::fromLatin1(m.procedure), options, record, 10, 60)
        , m_member(m)
    {
        if (m.sheet)
            // The sheet lists the documents' lines as stored: the builder keeps them for it.
            setBeforeBuild([this](abc::Context &) { builder().CREATEITEMQ = 1; });
        report::ReportLayout &l = m_layout;
        int width = 8000;
        // Columns: code, name, quantity, price, currency, amount, date, document.
        if (m.lines) {
            l.page().orientation = report::Orientation::Landscape;
            width = 10500;
            // Nine edges for eight columns; sums and salesLineColumns find their places by index
            // in this list.
            m_x = { 0, 1400, 4000, 5300, 6600, 7100, 8500, 9500, width };
        } else {
            // Five edges for four columns: code, name, quantity and amount. The amount therefore
            // lies between edges 3 and 4 here, but between 5 and 6 in the wide layout.
            m_x = { 0, 1500, 5000, 6500, width };
        }
        QStringList headings;
        for (const char *h : m.headings)
            if (h)
                headings << QString::fromLatin1(h);
        // The headings have fewer columns than the lines. In the wide layout "Amount" spans 6600
        // to 8500, over both currency and amount; in the narrow one "Product" spans 0 to 5000,
        // over code and name.
        const std::vector<int> headX = m.lines ? std::vector<int> { 0, 1400, 4000, 5300, 6600, 8500, 9500, width }
                                               : std::vector<int> { 0, 5000, 6500, width };
        pageHeader(l.pageHeader(salesHeaderHeight(5)), width,
            { QStringLiteral("Date:"), QStringLiteral("Account:"), QStringLiteral("Sales Person:"),
                QStringLiteral("Sales Area:"), QStringLiteral("Product:") },
            { { QStringLiteral("Product Type:"), 10 }, { QStringLiteral("Transaction type:"), 6 },
                { QStringLiteral("Product Group:"), 7 }, { QStringLiteral("Income Category:"), 8 },
                { QStringLiteral("Account type:"), 9 } },
            headings, headX);
        // Groups are declared from the outermost to the innermost, before the bands that refer to
        // them.
        for (const Level &level : m.levels)
            l.group(QString::fromLatin1(level.field), QStringList { QString::fromLatin1(level.field) });
        for (const Level &level : m.levels) {
            if (!level.label)
                continue;
            report::Band &head = l.groupHeader(QString::fromLatin1(level.field), 240);
            head.text(20, 20, 900, 200, QString::fromLatin1(level.label)).bold();
            head.field(QString::fromLatin1(level.field), 940, 20, 1400, 200, QStringLiteral("@s15")).bold();
            if (level.name != Name::None)
                head.field(nameField(level.name), 2400, 20, 3500, 200, QStringLiteral("@s40")).bold();
        }
        if (m.lines) {
            report::Band &detail = l.detail(kDetail, 200);
            const QString code = QString::fromLatin1(m.lineCode);
            detail.field(code, 20, 0, m_x[1] - 40, 200, QStringLiteral("@s15")).withName(QStringLiteral("LINE_CODE"));
            detail.field(nameField(m.lineName), m_x[1] + 20, 0, m_x[2] - m_x[1] - 40, 200, QStringLiteral("@s40"))
                .withName(QStringLiteral("LINE_NAME"));
            salesLineColumns(detail, m_x);
            // Collects the names of the quantity controls, to which sums adds its own; openReport
            // later changes the picture of each.
            m_quantities << QStringLiteral("QNTY");
        } else {
            l.detail(kDetail, 0);
        }
        // Footers, innermost first; the area member's innermost footer is its product line.
        for (auto it = m.levels.rbegin(); it != m.levels.rend(); ++it) {
            const QString field = QString::fromLatin1(it->field);
            report::Band &foot = l.groupFooter(field, it->total ? 300 : 200);
            if (it->total) {
                foot.line(m_x[2], 20, width - m_x[2], 0);
                foot.text(20, 40, m_x[2] - 40, 200, QString::fromLatin1(it->total)).right().bold();
                // The field is both the group that resets the sums and the prefix of their names,
                // so the account footer holds ACC_CODE_QNTY and ACC_CODE_AMOUNT.
                sums(foot, 40, field, field, kAmount);
            } else {
                foot.field(field, 20, 0, m_x[1] - 40, 200, QStringLiteral("@s15"));
                foot.field(QStringLiteral("DESC"), m_x[1] + 20, 0, m_x[2] - m_x[1] - 40, 200, QStringLiteral("@s40"));
                sums(foot, 0, field, field, kAmount);
            }
        }
        report::Band &end = l.reportFooter(300);
        end.line(m_x[2], 20, width - m_x[2], 0);
        end.text(20, 40, m_x[2] - 40, 200, QStringLiteral("Grand Total:")).bold();
        // A blank reset lets these sums run through the whole report, and their amount picture is
        // one place wider.
        sums(end, 40, QString(), QStringLiteral("GRAND"), QStringLiteral("@n-15.2"));
        salesSmallFont(l);
    }

    report::ReportLayout &layout() override { return m_layout; }
    report::RowSource &rows() override { return m_rows; }

    void openReport(report::ReportWriter &w) override
    {
        SalesAnalysis::openReport(w);
        if (m_rows.rowCount() <= 0)
            return;
        // Replaces the provisional four-decimal pictures of all collected quantities. With no rows
        // this point is not reached.
        for (const QString &name : m_quantities)
            if (report::Control *c = m_layout.control(name))
                c->picture = salesQuantityPicture("n-14.");
        // The area member has no PRICE control, so the lookup must be allowed to find nothing.
        if (report::Control *c = m_layout.control(QStringLiteral("PRICE")))
            c->picture = priceBase();
    }

    // Keeps every record and only updates the progress text. Vendor V1, product P1 and document B1
    // show as "Reading V1 P1 B1", or as "Reading V1 B1" with the short form. The pointer is null
    // before prepareSales and after kill, hence the test.
    bool validateRecord() override
    {
        const WFILE03_Record &r = WFILE03_RECORD(db());
        if (m_progress) {
            QString text = QStringLiteral("Reading ") + r.VENDOR_CODE.str() + u' ';
            if (!m_member.shortProgress)
                text += r.PROD_CODE.str() + u' ';
            m_progress->setText(text + r.BILL_CODE.str());
        }
        return true;
    }

    // Works on the shared work record, which must already hold the row to print. Vendor and area
    // are set here and the remaining level fields by setSalesLine, so each group has its key
    // before the band prints.
    void takeRecord(report::ReportWriter &w) override
    {
        const WFILE03_Record &r = WFILE03_RECORD(db());
        const QString account = r.ACC_CODE.str();
        const QString vendor = r.VENDOR_CODE.str();
        // Names depend on their codes only: looked up when the code differs from the last record's.
        if (m_member.lines && !rt::equalsFixed(account, m_account))
            m_customer = salesCompanyName(db(), account);
        // Vendor names come from the same company lookup as customer names. The area member looks
        // up no customer and leaves CUST_NAME blank.
        if (!rt::equalsFixed(vendor, m_vendor))
            m_vendorName = salesCompanyName(db(), vendor);
        // Remembered after both comparisons, so that the next record is compared with this one.
        m_account = account;
        m_vendor = vendor;
        w.set(QStringLiteral("VENDOR_CODE"), vendor);
        w.set(QStringLiteral("VEND_NAME"), m_vendorName);
        w.set(QStringLiteral("CUST_NAME"), m_customer);
        w.set(QStringLiteral("AREA"), r.AREA.str());
        setSalesLine(w, r);
        w.print(kDetail);
    }

    void kill() override
    {
        // The sheet comes from the line list, complete once the build has ended: it is written
        // however the printing ended, cancelled too.
        if (m_built && m_member.sheet && exporting()) {
            // The sheet gets a progress object of its own and does not rely on the one borrowed
            // from the run.
            report::Progress own;
            ExportSalesSheet(5, builder(), db(), excel(), own, comname());
        }
        // The pointer was borrowed from the run, so it is dropped here and validateRecord can no
        // longer reach it.
        m_progress = nullptr;
        SalesAnalysis::kill();
    }

protected:
    report::Error prepareSales(report::RunContext &run) override
    {
        m_progress = &run.progress();
        if (report::Error e = orderWorkTable(Access_WFILE03(db()), m_member.order, m_rows, procedureName()))
            return e;
        // Set only after the ordering has succeeded. If that failed, kill writes no sheet.
        m_built = true;
        return {};
    }

private:
    // The quantity and amount sums of the detail lines, named `prefix`_QNTY and `prefix`_AMOUNT,
    // starting again with each group `reset` (never when blank).
    void sums(report::Band &band, int y, const QString &reset, const QString &prefix, const QString &amount)
    {
        // Picks the amount column of the layout in use: 7100 to 8500 when wide, 6500 to 8000
        // otherwise. The quantity lies between edges 2 and 3 in both, for example 4000 to 5300,
        // giving a field at 4020 that is 1260 wide.
        const bool wide = m_member.lines;
        const int q0 = m_x[2], q1 = m_x[3];
        const int a0 = wide ? m_x[5] : m_x[3], a1 = wide ? m_x[6] : m_x[4];
        report::Control &q = band.total(QStringLiteral("QNTY"), report::TotalKind::Sum, q0 + 20, y, q1 - q0 - 40, 200,
                                 QStringLiteral("@n-14.4"))
                                 .talliedBy({ kDetail })
                                 .right()
                                 .withName(prefix + QStringLiteral("_QNTY"));
        report::Control &a
            = band.total(QStringLiteral("AMOUNT"), report::TotalKind::Sum, a0 + 20, y, a1 - a0 - 40, 200, amount)
                  .talliedBy({ kDetail })
                  .right()
                  .withName(prefix + QStringLiteral("_AMOUNT"));
        if (!reset.isEmpty()) {
            q.resetOn(reset);
            a.resetOn(reset);
        }
        m_quantities << prefix + QStringLiteral("_QNTY");
    }

    const Member &m_member;
    std::vector<int> m_x;
    QStringList m_quantities;
    // Not owned; valid from prepareSales until kill clears it.
    report::Progress *m_progress = nullptr;
    bool m_built = false;
    QString m_account;
    QString m_vendor;
    QString m_customer;
    QString m_vendorName;
    report::ReportLayout m_layout;
    KeyOrderRows m_rows;
};

template <std::int16_t Code>
std::unique_ptr<SalesAnalysis> makeMember(const SalesOptions &options, const RPTOPTIONGRP &record)
{
    // Code must be in kMembers, as the pointer from memberOf is used without a test.
    return std::make_unique<LineListing>(*memberOf(Code), options, record);
}

} // namespace

// Lays out the columns from quantity to document; code and name before x[2] are left to the
// caller. Needs at least nine edges, since x[8] is the right end of the last column.
void salesLineColumns(report::Band &band, const std::vector<int> &x)
{
    band.field(QStringLiteral("QNTY"), x[2] + 20, 0, x[3] - x[2] - 40, 200, QStringLiteral("@n-14.4"))
        .right()
        .withName(QStringLiteral("QNTY"));
    // The quantity and price pictures are provisional. Their control names are the ones openReport
    // uses to find them and set the final decimals.
    band.field(QStringLiteral("PRICE"), x[3] + 20, 0, x[4] - x[3] - 40, 200, QStringLiteral("@n-14.4"))
        .right()
        .withName(QStringLiteral("PRICE"));
    band.field(QStringLiteral("CUR"), x[4] + 40, 0, x[5] - x[4] - 40, 200, QStringLiteral("@s3"));
    band.field(QStringLiteral("AMOUNT"), x[5] + 20, 0, x[6] - x[5] - 40, 200, kAmount).right();
    band.field(QStringLiteral("DATE"), x[6] + 20, 0, x[7] - x[6] - 40, 200, QStringLiteral("@d6")).right();
    band.field(QStringLiteral("BILL_CODE"), x[7] + 60, 0, x[8] - x[7] - 60, 200, QStringLiteral("@s10"));
}

// Sets the fields that salesLineColumns prints, plus the account, product and description. It does
// not print, so a caller can set more fields before printing the band.
void setSalesLine(report::ReportWriter &w, const WFILE03_Record &r)
{
    w.set(QStringLiteral("ACC_CODE"), r.ACC_CODE.str());
    w.set(QStringLiteral("PROD_CODE"), r.PROD_CODE.str());
    w.set(QStringLiteral("DESC"), r.DESC.str());
    w.set(QStringLiteral("QNTY"), r.QNTY.value());
    w.set(QStringLiteral("PRICE"), r.PRICE.value());
    w.set(QStringLiteral("CUR"), r.CUR.str());
    w.set(QStringLiteral("AMOUNT"), r.AMOUNT.value());
    // Passed as a date value, to suit the date picture @d6 of its column.
    w.set(QStringLiteral("DATE"), report::Value::date(r.DATE));
    w.set(QStringLiteral("BILL_CODE"), r.BILL_CODE.str());
}

std::unique_ptr<SalesAnalysis> makeSalesLineListing(std::int16_t code, const SalesOptions &options,
    const RPTOPTIONGRP &record)
{
    const Member *m = memberOf(code);
    return m ? std::make_unique<LineListing>(*m, options, record) : nullptr;
}

ReportCommand salesLineListingCommand(std::int16_t code)
{
    const Member *m = memberOf(code);
    if (!m)
        return {};
    SalesAnalysisMaker make = nullptr;
    // memberOf has already turned unknown codes away, so the default stands for 427 alone. A code
    // added to the table needs a case here as well, or its command would make the customer detail.
    switch (code) {
    case 418: make = makeMember<418>; break;
    case 419: make = makeMember<419>; break;
    case 421: make = makeMember<421>; break;
    default: make = makeMember<427>; break;
    }
    return salesAnalysisCommand(
        QString::fromLatin1(m->caption), QString::fromLatin1(m->title), m->options, QStringLiteral("0"), make);
}
