/*
 * Prints two product listings as at a date: products whose balance is down to their minimum stock,
 * and the quantities on hand, committed, on order and available. In both, validateRecord works out
 * the figures for the product in the PRODUCT buffer and keeps them in a member, and takeRecord
 * prints from that member, so it needs validateRecord to have run for the same product. openReport
 * sets the quantity pictures from the system options before it hands on to the base.
 */
#include "reports/kmrptb/stock/stockreorder.h"

#include "data/dictionary/tables/company.h"
#include "data/sysoption.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"
#include "platform/store/collation.h"
#include "trade/objects/stockcalc.h"
#include "reports/kmrptb/stock/stocklisting.h"

using namespace kmdata;
using namespace stocklisting;

namespace
{

class StockReOrderReport : public ProductDateListing
{
public:
    // The fourth entry of each column is the name that control() and set() use further down, so a
    // column renamed here has to be renamed there too.
    explicit StockReOrderReport(const StockReportOptions &options)
        : ProductDateListing(s("R_StockReOrder"), s("STOCK REORDER"), options, "Balance as at:",
            { { 0, "Product Code", "", "PROD_CODE", false }, { 1300, "Description", "", "DESC", false },
                { 3950, "Last Purchase", "Price", "COST_LAST", true }, { 4800, "Average ", "Cost", "COST_AVE", true },
                { 5600, "Selling", "Price", "PRICE", true }, { 6400, "Current", "Qty", "BAL", true },
                { 7400, "Min.", "Stock", "MIN_STOCK", true }, { 8200, "Min.", "Order", "MIN_ORDER", true },
                { 9000, "Vendor", "", "SHORTNAME", false } })
    {
        for (const char *price : { "COST_LAST", "COST_AVE", "PRICE" })
            m_layout.control(s(price))->picture = s("@n_9.2");
        smallFont(m_layout);
    }

    report::Error prepare(report::RunContext &run) override
    {
        // A missing account table only leaves the vendor column empty.
        GV_CHKOPEN.openShown(Access_COMPANY(db()));
        return ProductDateListing::prepare(run);
    }

    void openReport(report::ReportWriter &w) override
    {
        // The decimal places are read as the report opens: with 2 places the balance gets the
        // picture @n-_11.2 and the two minimum columns get @n_8.2.
        const QString places = QString::number(GV_SYSOPTION.INVGRP.QTYDECPLACE);
        m_layout.control(s("BAL"))->picture = s("@n-_11.") + places;
        m_layout.control(s("MIN_STOCK"))->picture = s("@n_8.") + places;
        m_layout.control(s("MIN_ORDER"))->picture = s("@n_8.") + places;
        ProductDateListing::openReport(w);
    }

    bool validateRecord() override
    {
        const PRODUCT_Record &pro = PRODUCT_RECORD(db());
        m_balance = stockOnHand(pro.PROD_CODE.str(), "PROD_CODE_KEY");
        // The limit is included: with a minimum of 10, a balance of 10 is listed and one of 11 is
        // not. A product with a minimum of zero appears when its balance is zero or less.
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
        // A blank code or a closed table returns before any read. Otherwise the lookup replaces
        // whatever the COMPANY buffer held.
        abc::FileManager &accounts = Access_COMPANY(db());
        if (rt::clip(code).isEmpty() || !accounts.isOpen())
            return {};
        accounts.clearBuffer();
        COMPANY_RECORD(db()).ACC_CODE = code;
        return accounts.fetch("ACC_CODE_KEY").ok() ? COMPANY_RECORD(db()).SHORTNAME.str() : QString();
    }

    rt::Decimal m_balance;
};

class StockAvailReport : public ProductDateListing
{
public:
    explicit StockAvailReport(const StockReportOptions &options)
        : ProductDateListing(s("R_StockAvail"), s("STOCK AVAILABILITY"), options, "Balance as at date:",
            { { 21, "Product", "", "PROD_CODE", false }, { 1313, "Description", "", "DESC", false },
                { 4729, "On Hand", "(A)", "BAL", true }, { 5750, "Committed (SO)", "(B)", "COMM_QTY", true },
                { 6771, "On Order(PO)", "(C)", "ON_ORDER", true }, { 7781, "Available", "(A-B+C)", "AVAIL_QTY", true },
                { 8656, "Balance", "(A-B)", "BAL2", true } })
    {
        smallFont(m_layout);
    }

    void openReport(report::ReportWriter &w) override
    {
        const auto picture = [](int places) -> QString { return s("@n-_12.") + QString::number(places); };
        const int inventory = GV_SYSOPTION.INVGRP.QTYDECPLACE;
        for (const char *name : { "BAL", "AVAIL_QTY", "BAL2" })
            m_layout.control(s(name))->picture = picture(inventory);
        // These two columns have their own settings, so they may show other decimal places than
        // the three inventory columns.
        m_layout.control(s("COMM_QTY"))->picture = picture(GV_SYSOPTION.ORDERPROGRP.SOQTYDECPLACE);
        m_layout.control(s("ON_ORDER"))->picture = picture(GV_SYSOPTION.ORDERPROGRP.POQTYDECPLACE);
        ProductDateListing::openReport(w);
    }

    // The figures are worked out as the product is chosen, apart from its printing.
    bool validateRecord() override
    {
        const QString code = PRODUCT_RECORD(db()).PROD_CODE.str();
        const QString high = stockLocationHigh(m_options);
        const QString low = stockLocationLow(m_options);
        // In this order, each kept to four places; the quantity on order counts every location. The
        // stock on hand comes from the sums of a run of products read together.
        rt::Decimal committed, onOrder;
        // Null means the quantities could not be read for a run of products, and they are then
        // worked out for this product alone. A product without orders still gets a pair.
        if (const std::pair<rt::Decimal, rt::Decimal> *quantities = orderQuantities(code)) {
            committed = quantities->first;
            onOrder = quantities->second;
        } else {
            committed = CALCCOMMITQTY(db(), high, low, code, m_options.asAt);
            onOrder = CALCPOQTY(db(), code, m_options.asAt);
        }
        m_figures = stockAvailability(committed, onOrder, stockOnHand(code, "PROD_CODE_KEY"));
        return true;
    }

    void takeRecord(report::ReportWriter &w) override
    {
        const PRODUCT_Record &pro = PRODUCT_RECORD(db());
        const StockAvailability &a = m_figures;
        w.set(s("PROD_CODE"), pro.PROD_CODE.str());
        w.set(s("DESC"), pro.DESC.str());
        w.set(s("BAL"), a.onHand);
        w.set(s("COMM_QTY"), a.committed);
        w.set(s("ON_ORDER"), a.onOrder);
        w.set(s("AVAIL_QTY"), a.available);
        w.set(s("BAL2"), a.balance);
        w.print(kDetail);
    }

private:
    // The committed and on-order quantities of the product, read for a run of products from it on
    // at a time; null when they cannot be read so (the product's own reads then).
    const std::pair<rt::Decimal, rt::Decimal> *orderQuantities(const QString &code)
    {
        // Answers for a product that lies inside a run already read but has no entry in m_orders.
        // It keeps that case apart from null, which stands for a failed read.
        static const std::pair<rt::Decimal, rt::Decimal> none;
        // One failure holds for the rest of the report; no further run is tried.
        if (m_ordersFailed)
            return nullptr;
        const QString key = rt::clip(code);
        // After a run from A100 to A250, A180 is answered from m_orders, whether it has an entry
        // or not, while A300 starts a new run. An empty m_last means no run has been read yet.
        if (!m_last.isEmpty() && compareCodes(key, m_first) >= 0 && compareCodes(key, m_last) <= 0) {
            const auto found = m_orders.constFind(key);
            return found == m_orders.constEnd() ? &none : &*found;
        }
        abc::FileManager &products = Access_PRODUCT(db());
        const int column = products.columnOf("PROD_CODE");
        abc::SliceReader ahead(products, products.info().keyIndex("PROD_CODE_KEY"), { column });
        ahead.from();
        std::vector<store::SliceRow> next;
        // If the look-ahead fails or brings no rows, the run shrinks to this one product.
        QString last = key;
        if (ahead.next(kSliceProducts, next).ok() && !next.empty())
            last = rt::clip(store::asText(next.back().values[std::size_t(column)]));
        m_ordersFailed = !orderQuantitiesOf(db(), stockLocationHigh(m_options), stockLocationLow(m_options), key,
            last, m_options.asAt, m_orders);
        if (m_ordersFailed)
            return nullptr;
        // The bounds move only after a read that worked, so the test above never trusts a run that
        // failed. The pointer returned may lead into m_orders and has to be used before the next
        // run is read.
        m_first = key;
        m_last = last;
        const auto found = m_orders.constFind(key);
        return found == m_orders.constEnd() ? &none : &*found;
    }

    // Codes as the product key orders them.
    static int compareCodes(const QString &a, const QString &b) { return store::compareNoCase(a, b); }

    QHash<QString, std::pair<rt::Decimal, rt::Decimal>> m_orders;
    QString m_first, m_last;
    bool m_ordersFailed = false;
    StockAvailability m_figures;
};

} // namespace

StockAvailability stockAvailability(const rt::Decimal &committed, const rt::Decimal &onOrder, const rt::Decimal &onHand)
{
    StockAvailability a;
    a.committed = committed.rounded(4);
    a.onOrder = onOrder.rounded(4);
    a.onHand = onHand.rounded(4);
    a.balance = a.onHand - a.committed;
    a.available = a.balance + a.onOrder;
    return a;
}

std::unique_ptr<report::ReportProcedure> makeStockReOrderReport(const StockReportOptions &options)
{
    return std::make_unique<StockReOrderReport>(options);
}

std::unique_ptr<report::ReportProcedure> makeStockAvailReport(const StockReportOptions &options)
{
    return std::make_unique<StockAvailReport>(options);
}

// Both commands ask through the same prompt, GetProductDate, and differ only in the caption and in
// the report they make.
ReportCommand stockReOrderCommand()
{
    return promptedCommand(&GetProductDate, s("Stock Reorder"), &makeStockReOrderReport);
}

ReportCommand stockAvailCommand()
{
    return promptedCommand(&GetProductDate, s("Print Stock Availability"), &makeStockAvailReport);
}
