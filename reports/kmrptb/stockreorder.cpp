/*
 * Lists the products whose stock on a chosen date is at or below their minimum, with costs, price
 * and vendor. The constructor lays out the header and one detail line; openReport fills in what
 * depends on system settings and on the prompt's answers. For a product, validateRecord works out
 * the balance and decides whether it is listed. takeRecord then prints that balance from
 * m_balance, so the check has to run first for the same record.
 */
#include "reports/kmrptb/stockreorder.h"

#include "data/dictionary/tables/company.h"
#include "data/sysoption.h"
#include "reports/kmrptb/stockcalc.h"
#include "reports/kmrptb/stocklisting.h"

using namespace kmdata;
using namespace stocklisting;

namespace
{

// Landscape: nine columns of codes, prices and quantities.
constexpr int kWide = 10400;
// Code, description, last purchase, average cost, selling price, current qty, min. stock,
// min. order, vendor.
constexpr int kColumn[] = { 0, 1300, 4000, 4800, 5600, 6400, 7400, 8200, 9000 };

// The right edge of column c: the next column's left edge, or kWide for the last. Column 0 ends at
// 1300, column 8 at 10400.
int columnEnd(std::size_t c)
{
    return c + 1 < std::size(kColumn) ? kColumn[c + 1] : kWide;
}

class StockReOrderReport : public StockListing
{
public:
    explicit StockReOrderReport(const StockReportOptions &options)
        : StockListing(s("R_StockReOrder"), s("STOCK REORDER"), options, 60)
    {
        m_layout.page().orientation = report::Orientation::Landscape;
        report::Band &head = m_layout.pageHeader(1650);
        debtorPageTop(head, 8200);
        head.text(0, 760, 1100, 200, s("Product:"));
        head.field(s("G_PROD"), 1100, 760, 4000, 200);
        head.text(0, 960, 1100, 200, s("Location:"));
        head.field(s("G_AREA"), 1100, 960, 4000, 200);
        head.text(8200, 760, 1200, 200, s("Balance as at:"));
        head.field(s("G_DATE1"), 9400, 760, 1000, 200).withName(s("G_DATE1"));
        head.box(0, 1180, kWide, 440);
        const char *top[] = { "Product Code", "Description", "Last Purchase", "Average ", "Selling", "Current", "Min.",
            "Min.", "Vendor" };
        const char *bottom[] = { "", "", "Price", "Cost", "Price", "Qty", "Stock", "Order", "" };
        // Heading words sit 30 units inside their column on both sides, so column 0 gets a width
        // of 1300 - 60 = 1240. The second line is 200 units below the first.
        for (std::size_t c = 0; c < std::size(kColumn); ++c) {
            const bool figure = c >= 2 && c <= 7;
            for (int l = 0; l < 2; ++l) {
                const char *text = l == 0 ? top[c] : bottom[c];
                if (!*text)
                    continue;
                report::Control &t
                    = head.text(kColumn[c] + 30, 1200 + l * 200, columnEnd(c) - kColumn[c] - 60, 200, s(text)).bold();
                if (figure)
                    t.right();
            }
        }
        report::Band &detail = m_layout.detail(kDetail, 200);
        const char *fields[]
            = { "PROD_CODE", "DESC", "COST_LAST", "COST_AVE", "PRICE", "BAL", "MIN_STOCK", "MIN_ORDER", "SHORTNAME" };
        for (std::size_t c = 0; c < std::size(kColumn); ++c) {
            report::Control &f = detail.field(s(fields[c]), kColumn[c] + 30, 0, columnEnd(c) - kColumn[c] - 60, 200)
                                     .withName(s(fields[c]));
            // Money columns have two fixed places; the quantity columns 5 to 7 get their pictures
            // in openReport, where the places come from a system option.
            if (c >= 2 && c <= 4)
                f.picture = s("@n_9.2");
            if (c >= 2 && c <= 7)
                f.right();
        }
        smallFont(m_layout);
    }

    report::Error prepare(report::RunContext &) override
    {
        // A missing account table only leaves the vendor column empty.
        GV_CHKOPEN.OPENFILE(Access_COMPANY(db()));
        return openProductRange();
    }

    void openReport(report::ReportWriter &w) override
    {
        // The setting is the tail of each quantity picture: with 2, BAL gets "@n-_11.2". The
        // controls are found by the names given in the constructor, so a renamed field has to
        // change in both places.
        const QString places = QString::number(GV_SYSOPTION.INVGRP.QTYDECPLACE);
        m_layout.control(s("G_DATE1"))->picture = GV_CSYSTEM.datePicture();
        m_layout.control(s("BAL"))->picture = s("@n-_11.") + places;
        m_layout.control(s("MIN_STOCK"))->picture = s("@n_8.") + places;
        m_layout.control(s("MIN_ORDER"))->picture = s("@n_8.") + places;
        StockListing::openReport(w);
        w.set(s("G_PROD"), QString(m_options.prod1 + s(" to ") + m_options.prod2));
        w.set(s("G_AREA"), locationText());
        w.set(s("G_DATE1"), report::Value::date(m_options.asAt));
    }

    bool validateRecord() override
    {
        const PRODUCT_Record &pro = PRODUCT_RECORD(db());
        // Kept in a member because takeRecord prints it without calculating again.
        m_balance = CALCSTOCKBF(
            db(), stockLocationHigh(m_options), m_options.asAt, stockLocationLow(m_options), pro.PROD_CODE.str());
        // Being at the minimum is enough: with a minimum of 10, a balance of 10 is listed and 11
        // is not. A product with both at zero is listed too.
        return m_balance <= pro.MIN_STOCK.value();
    }

    void takeRecord(report::ReportWriter &w) override
    {
        const PRODUCT_Record &pro = PRODUCT_RECORD(db());
        w.set(s("PROD_CODE"), pro.PROD_CODE.str());
        w.set(s("DESC"), pro.DESC.str());
        w.set(s("COST_LAST"), pro.COST_LAST.value());
        w.set(s("COST_AVE"), pro.COST_AVE.value());
        w.set(s("PRICE"), pro.PRICE[0].value());
        w.set(s("BAL"), m_balance);
        w.set(s("MIN_STOCK"), pro.MIN_STOCK.value());
        w.set(s("MIN_ORDER"), pro.MIN_ORDER.value());
        w.set(s("SHORTNAME"), vendorName(pro.VEND_CODE.str()));
        w.print(kDetail);
    }

private:
    // The vendor's short name; blank when the code is blank or not found.
    QString vendorName(const QString &code)
    {
        abc::FileManager &accounts = Access_COMPANY(db());
        if (rt::clip(code).isEmpty() || !accounts.isOpen())
            return {};
        // The buffer is cleared before the key field is set, since clearing afterwards would wipe
        // the code to look for.
        accounts.clearBuffer();
        COMPANY_RECORD(db()).ACC_CODE = code;
        return accounts.fetch("ACC_CODE_KEY").ok() ? COMPANY_RECORD(db()).SHORTNAME.str() : QString();
    }

    rt::Decimal m_balance;
};

} // namespace

std::unique_ptr<report::ReportProcedure> makeStockReOrderReport(const StockReportOptions &options)
{
    return std::make_unique<StockReOrderReport>(options);
}

ReportCommand stockReOrderCommand()
{
    return promptedCommand(&GetProductDate, s("Stock Reorder"), &makeStockReOrderReport);
}
