/*
 * Prints sales orders on a user form, one row per order line. Before printing, the orders in the
 * number range are copied into a list and their lines into rows that refer to the order by its
 * index; the form is applied once there is something to print. While printing, a row that belongs
 * to another order than the one before first fills the order's header fields, and then each row
 * fills the line fields and goes through the base class's line printing. The rows must therefore
 * stay grouped by order, as the reading leaves them.
 */
#include "reports/kmrptb/forms/salesorderform.h"

#include "data/checkopen.h"
#include "data/kmdata.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/order.h"
#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/ori_sub.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/writer.h"
#include "platform/rt/text.h"
#include "reports/frame/reportframe.h"
#include "reports/kmrptb/forms/formprompts.h"
#include "reports/kmrptb/forms/orderforms.h"

using namespace kmdata;

namespace
{

const QString kOrders = QStringLiteral("ORD");

// Describes the form to the base class: the fields of header, lines and footer with their
// pictures, and the names of the two totals.
OrderFormFields salesOrderFields()
{
    OrderFormFields f;
    f.header = { { "TermInWord", "@s10" }, { "Currency", "@s3" }, { "SO_No", "@s10" }, { "SODate", "@d6" },
        { "VatNo", "@s15" }, { "AccCode", "@s10" }, { "UserOwnVatNo", "@s15" }, { "AccountName", "@s40" },
        { "Terms", "@n_3" }, { "BillAddressLine1", "@s40" }, { "BillAddressLine2", "@s40" }, { "Salesman", "@s15" },
        { "BillAddressLine3", "@s40" }, { "PO_No", "@s15" }, { "PageNo", "@n3" }, { "AttentionLine", "@s35" },
        { "BillAddressState", "@s20" }, { "BillAddrStatePCode", "@s35" }, { "BillAddressPostCode", "@s10" },
        { "BillAddressCityPCode", "@s40" }, { "BillAddressCountry", "@s40" }, { "RecordDescription", "@s40" },
        { "BillAddressCity", "@s20" }, { "IssuedBy", "@s15" }, { "ShipAddressLine1", "@s40" },
        { "ShipAddressLine2", "@s40" }, { "ShipAddressState", "@s20" }, { "ShipAddressLine3", "@s40" },
        { "ShipAddressCity", "@s20" }, { "ShipAddressCountry", "@s40" }, { "ShipAttn", "@s40" },
        { "ShipAddressStatePCod", "@s35" }, { "ShipTel", "@s40" }, { "ShipAddressCityPCode", "@s35" },
        { "ShipAddressPostCode", "@s10" } };
    f.items = { { "Qty", "@n_5b" }, { "Unit", "@s5" }, { "ItemNo", "@n3" }, { "ProductCode", "@s15" },
        { "Description", "@s40" }, { "DetailDescription", "" }, { "Amount", "@n_10.2b" },
        { "BefDiscPrice", "@n-_10.2" }, { "Discount1", "@n5.2" }, { "Discount2", "@n5.2" }, { "Discount3", "@n2" },
        { "Price", "@n_10.2b" } };
    f.footer = { { "TotalQty", "@n_6" }, { "BillTotal", "@n_11.2" } };
    // Names without a picture of their own. newOrder fills the SHIP ones directly from the
    // delivery address.
    f.unnamed = { "ADDRESS4", "ADDRESS5", "SHIP_ADDR4", "SHIPCOUNTRYCODE", "SHIP_ADDR5", "SHIP_FAX" };
    // The two total names must match entries of the footer list above.
    f.qtyTotal = QStringLiteral("TotalQty");
    f.amountTotal = QStringLiteral("BillTotal");
    f.headerHeight = 2948;
    return f;
}

// Reads a number kept as text. Blank or unreadable text gives 0, so a discount that was never
// filled in does not stop the print.
rt::Decimal number(const QString &text)
{
    return rt::Decimal::parse(rt::clip(text).trimmed()).value_or(rt::Decimal(0));
}

struct OrderLine {
    // An index into m_orders rather than a pointer, because that vector grows while orders are
    // read and may move its elements.
    std::size_t order = 0;
    // False for the single row that stands for an order without lines; its line record is then a
    // default one and ItemNo is left empty.
    bool hasLine = false;
    ORDITEM_Record line;
    QString detail; // the line's extra text
};

class SalesOrderReport : public OrderFormReport
{
public:
    SalesOrderReport(const SalesOrderRange &range, const PrintFormChoice &form)
        : OrderFormReport(form, salesOrderFields())
        , m_range(range)
    {
    }

    QString procedureName() const override { return QStringLiteral("R_SalesOrder"); }
    report::RowSource &rows() override { return m_rows; }

    report::Error prepare(report::RunContext &run) override
    {
        m_db = makeReportContext();
        // Opens the three files the report reads itself. The first failure ends the preparation,
        // with the procedure's name in the error.
        for (abc::FileManager *file : { &Access_ORDER(*m_db), &Access_ORDITEM(*m_db), &Access_ORI_SUB(*m_db) })
            if (store::Error e = GV_CHKOPEN.OPENFILE(*file))
                return report::makeError(e.text(), procedureName());
        // The range reader is told which members hold the type and the number, and hands each
        // order it accepts to takeOrder, which reads the lines at once.
        readNumberRange(Access_ORDER(*m_db), ORDER_RECORD(*m_db), "SRC_MODULE_KEY", &ORDER_Record::SRC_MODULE,
            &ORDER_Record::SALES_NO, kOrders, m_range.first, m_range.last, run,
            [this](const ORDER_Record &ord) { takeOrder(ord); });
        // No rows can also mean that orders were found but all their lines were delivered. The
        // form is not applied then.
        if (m_rows.rows().empty())
            return {};
        return applyForm(*m_db);
    }

    void openReport(report::ReportWriter &w) override { setCompanyHeader(*m_db, w, 80); }

    void takeRecord(report::ReportWriter &w) override
    {
        const OrderLine &row = m_rows.current();
        const ORDER_Record &ord = m_orders.at(row.order);
        // m_current starts at 0, which is also the index of the first order, so m_started is
        // needed for that order to get its header. Indexes may skip: if all lines of order 1 were
        // left out, the rows go from 0 to 2, which the comparison for inequality handles.
        if (!m_started || row.order != m_current) {
            m_started = true;
            // Must be set before newOrder, which uses it as the document key.
            m_current = row.order;
            newOrder(w, ord);
        }
        const ORDITEM_Record &ori = row.line;
        w.set(QStringLiteral("Qty"), ori.QNTY.value());
        w.set(QStringLiteral("Unit"), ori.UNIT.str());
        w.set(QStringLiteral("ItemNo"), row.hasLine ? report::Value(static_cast<int>(ori.SYSTEM6)) : report::Value());
        w.set(QStringLiteral("ProductCode"), ori.PROD_CODE.str());
        w.set(QStringLiteral("Description"), ori.DESC.str());
        w.set(kDetail, rt::clip(row.detail));
        w.set(QStringLiteral("Amount"), ori.EXTENDED.value());
        w.set(QStringLiteral("BefDiscPrice"), ori.SYSTEM5.value());
        // The discounts are stored in falling order, SYSTEM4 for the first down to SYSTEM2 for the
        // third, and as text, hence the conversion.
        w.set(QStringLiteral("Discount1"), number(ori.SYSTEM4.str()));
        w.set(QStringLiteral("Discount2"), number(ori.SYSTEM3.str()));
        w.set(QStringLiteral("Discount3"), number(ori.SYSTEM2.str()));
        w.set(QStringLiteral("Price"), ori.PRICE.value());
        printLine(w, row.detail);
    }

    void kill() override { m_db.reset(); }

private:
    // Adds one order and its rows. The order is stored even if no row ends up referring to it, so
    // an index always equals the order's place in m_orders.
    void takeOrder(const ORDER_Record &ord)
    {
        const std::size_t index = m_orders.size();
        m_orders.push_back(ord);
        abc::FileManager &items = Access_ORDITEM(*m_db);
        auto &ori = ORDITEM_RECORD(*m_db);
        const rt::Decimal tran = ord.TRAN_NO.value();
        // Positions on the first line of the order by its transaction number; the loop below stops
        // at the first line of another transaction.
        items.clearBuffer();
        ori.TRAN_NO = tran;
        items.setFrom(items.info().keyIndex("TRAN_NO_KEY"), 1);
        // The lines are collected before any is filtered, so that an order without lines can be
        // told from one whose lines were all delivered.
        std::vector<ORDITEM_Record> lines;
        while (items.next().ok() && ori.TRAN_NO.value() == tran)
            lines.push_back(ori);
        if (lines.empty()) {
            // An order without lines still prints its form, unless only undelivered lines are wanted.
            if (!m_range.excludeDelivered)
                m_rows.rows().push_back(OrderLine { index, false, {}, {} });
            return;
        }
        for (const ORDITEM_Record &line : lines) {
            // A line stays while more is ordered than delivered: 10 ordered and 4 delivered is
            // kept and prints the full 10, not the open 6. With 10 delivered it is left out, and
            // so is a line with both quantities at zero.
            if (m_range.excludeDelivered && !(line.QNTY.value() > line.QNTY_DEL.value()))
                continue;
            m_rows.rows().push_back(OrderLine { index, true, line, extraText(line) });
        }
    }

    // Looks up the extra text by transaction and line number. A line without such a record gets an
    // empty text, not an error.
    QString extraText(const ORDITEM_Record &line)
    {
        abc::FileManager &extra = Access_ORI_SUB(*m_db);
        auto &ois = ORI_SUB_RECORD(*m_db);
        extra.clearBuffer();
        ois.TRAN_NO = line.TRAN_NO;
        ois.NUM = line.NUM;
        return extra.fetch("TRAN_NO_KEY").ok() ? ois.DESC2.str() : QString();
    }

    void newOrder(report::ReportWriter &w, const ORDER_Record &ord)
    {
        // The order's index serves as the key, so two orders in a run never share one, whatever
        // their numbers are.
        w.set(kDocKey, QString::number(m_current));
        const COMPANY_Record &com = setAccount(*m_db, w, ord.ACC_CODE.str());
        w.set(QStringLiteral("VatNo"), com.VAT_NO.str());
        w.set(QStringLiteral("Salesman"), com.SALESMAN.str());
        w.set(QStringLiteral("AttentionLine"), com.CONTACT.str());
        w.set(QStringLiteral("TermInWord"), ord.SYSTEM4.str());
        w.set(QStringLiteral("Currency"), ord.CUR.str());
        w.set(QStringLiteral("SO_No"), ord.SALES_NO.str());
        w.set(QStringLiteral("SODate"), report::Value::date(ord.SALES_DT));
        w.set(QStringLiteral("AccCode"), ord.ACC_CODE.str());
        w.set(QStringLiteral("Terms"), static_cast<int>(ord.TERMS));
        w.set(QStringLiteral("PO_No"), ord.PO_NO.str());
        w.set(QStringLiteral("RecordDescription"), ord.DESC.str());
        w.set(QStringLiteral("IssuedBy"), ord.ISSUED_BY.str());
        // The order's delivery address is numbered in SYSTEM8; 0 is none.
        const ShipToAddress ship = readShipTo(*m_db, ord.ACC_CODE.str(), static_cast<std::int16_t>(ord.SYSTEM8));
        // The delivery fields are set anew for each order, blank or not, so that an order does not
        // print the address of the one before it.
        w.set(QStringLiteral("ShipAddressLine1"), ship.line1);
        w.set(QStringLiteral("ShipAddressLine2"), ship.line2);
        w.set(QStringLiteral("ShipAddressLine3"), ship.line3);
        w.set(QStringLiteral("SHIP_ADDR4"), ship.line4);
        w.set(QStringLiteral("SHIP_ADDR5"), ship.line5);
        w.set(QStringLiteral("SHIP_FAX"), ship.fax);
        w.set(QStringLiteral("SHIPCOUNTRYCODE"), ship.countryCode);
        w.set(QStringLiteral("ShipAddressState"), ship.state);
        w.set(QStringLiteral("ShipAddressCity"), ship.city);
        w.set(QStringLiteral("ShipAddressCountry"), ship.countryName);
        w.set(QStringLiteral("ShipAttn"), ship.attention);
        w.set(QStringLiteral("ShipTel"), ship.phone);
        w.set(QStringLiteral("ShipAddressStatePCod"), ship.statePostCode);
        w.set(QStringLiteral("ShipAddressCityPCode"), ship.cityPostCode);
        w.set(QStringLiteral("ShipAddressPostCode"), ship.postCode);
    }

    SalesOrderRange m_range;
    report::ListSource<OrderLine> m_rows;
    // Filled by takeOrder during prepare and not changed while printing, so the indexes in the
    // rows stay valid.
    std::vector<ORDER_Record> m_orders;
    std::size_t m_current = 0;
    bool m_started = false;
    std::unique_ptr<abc::Context> m_db;
};

} // namespace

std::unique_ptr<report::ReportProcedure> makeSalesOrderReport(const SalesOrderRange &range, const PrintFormChoice &form)
{
    return std::make_unique<SalesOrderReport>(range, form);
}

ReportCommand salesOrderCommand()
{
    ReportCommand command;
    command.make = [](ui::WindowContext &context, const ReportRun &run) -> std::unique_ptr<report::ReportProcedure> {
        // The prompt starts from the number the caller passed and fills the range; if it returns
        // false, no report is made.
        SalesOrderRange range;
        if (!GetDocNo_SalesOrder(context, QStringLiteral("Print Sales Order"), run.first, range))
            return nullptr;
        return makeSalesOrderReport(range, printFormChoice());
    };
    return command;
}
