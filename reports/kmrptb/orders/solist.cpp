/*
 * Lists sales orders of a date range in two reports, one of ordered, delivered and back-order
 * quantities with amounts, the other with the delivery orders that fulfilled each line, and asks
 * the user for their options. A command shows its prompt, which fills an options struct on
 * acceptance, and then makes the report from that struct. The shared base class reads orders and
 * lines in prepare and copies what it needs into rows, calling virtual hooks of the derived report
 * to filter and enrich them. Printing then works from those rows: openReport sets pictures and
 * headings once, and takeRecord prints one row at a time. The order of hooks matters: started runs
 * before the first order is read, and orderRead runs before the lines of its order are tested.
 */
#include "reports/kmrptb/orders/solist.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/com_do.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/hv_country.h"
#include "data/dictionary/tables/order.h"
#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/ori_sub.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/kmdata.h"
#include "data/sysoption.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/layout.h"
#include "platform/report/writer.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "reports/frame/reportframe.h"
#include "reports/kmrptb/receivables/debtoragedetail.h"
#include "reports/kmrptb/orders/orderprompts.h"
#include "reports/kmrptb/orders/orderreports.h"
#include "sys/records.h"
#include "trade/objects/documentuse.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <optional>

using namespace kmdata;

namespace
{

QString s(const char *text)
{
    return QString::fromLatin1(text);
}

// Band and group names. The constructors define the bands under them and takeRecord prints by
// them, so both sides must use the same constant.
const QString kDetail = s("detail");
const QString kMoreDo = s("moreDo");
const QString kOrder = s("order");
constexpr int kWidth = 10500;

// Joins the names whose flag is exactly 1, pairing names and flags by position. With the status
// names, flags {1, 0, 1, 1, 1} give "Approved, Cancelled, Not approved": the fifth flag has no
// name and is never reached. The list of names must not be longer than the five flags, as the
// index is not checked.
QString joined(const std::array<std::int32_t, 5> &flags, std::initializer_list<const char *> names)
{
    QStringList parts;
    std::size_t i = 0;
    for (const char *name : names)
        if (flags[i++] == 1)
            parts << QString::fromLatin1(name);
    return parts.join(s(", "));
}

// One order line of the orders joined to their lines and accounts.
struct SORow {
    QString salesNo;
    rt::Date salesDate = 0;
    QString account;
    QString company;
    QString poNo;
    QString currency;
    rt::Decimal rate;
    QString shipTo;
    // False for an order printed without lines; the product and quantity fields below then keep
    // their defaults and the item number prints blank.
    bool hasLine = false;
    std::int32_t item = 0;
    QString product;
    QString desc;
    rt::Decimal qnty;
    rt::Decimal delivered;
    // Comes from QNTY_CUR and is a stored quantity of its own, not the ordered less the delivered
    // quantity, which is worked out at printing.
    rt::Decimal toDeliver;
    QString unit;
    rt::Decimal listPrice;
    QString discount;
    rt::Decimal price;
    rt::Decimal extended;
    // Zero means no confirmed date and prints as blank.
    rt::Date confirmed = 0;
    // Filled by the report of items delivered; the order list leaves it empty.
    std::vector<DeliveryMatch> deliveries;
};

report::Band &pageHeader(report::ReportLayout &layout, int height)
{
    return orderreport::pageHeader(layout, kWidth, height);
}

void headings(report::Band &head, int y, const std::vector<std::pair<int, const char *>> &columns)
{
    orderreport::headings(head, y, columns, kWidth);
}

// The orders of a date range in date order, each with its lines: the record layer's reads behind
// both reports. `line` says whether a line is kept and fills its row; an order without lines gives
// one row without a line when `keepEmpty` says so.
class SalesOrderReport : public report::ReportProcedure
{
public:
    SalesOrderReport() { m_layout.page().orientation = report::Orientation::Landscape; }

    report::ReportLayout &layout() override { return m_layout; }
    report::RowSource &rows() override { return m_rows; }
    // Lets go of the context and its files. The rows hold copies of the values, so they do not
    // depend on it.
    void kill() override { m_db.reset(); }

    // Walks the orders by date and, inside each kept order, its lines by transaction number,
    // adding one row per kept line. Rows therefore arrive grouped by order, which the group header
    // and footer rely on.
    report::Error prepare(report::RunContext &run) override
    {
        m_db = makeReportContext();
        abc::Context &db = *m_db;
        abc::FileManager &orders = Access_ORDER(db);
        abc::FileManager &lines = Access_ORDITEM(db);
        abc::FileManager &companies = Access_COMPANY(db);
        // All three files must open before anything is read; the first failure ends the run with
        // its text and the name of the report.
        for (abc::FileManager *fm : { &orders, &lines, &companies })
            if (store::Error e = GV_CHKOPEN.OPENFILE(*fm); !e.ok())
                return report::makeError(e.text(), procedureName());
        ORDER_Record &ord = ORDER_RECORD(db);
        ORDITEM_Record &ori = ORDITEM_RECORD(db);
        // A new order another form is still typing is listed nowhere until its save.
        const kmtrade::ReservedSerials reserved(db, orders);
        started(db);
        // Clearing the buffer before setting the date keeps values of an earlier read out of the
        // starting position. The walk then begins at the first date of the range.
        orders.clearBuffer();
        ord.SALES_DT = m_first;
        orders.setFrom(orders.info().keyIndex("DATE_KEY"), 1);
        const int lineKey = lines.info().keyIndex("TRAN_NO_KEY");
        while (orders.next().ok()) {
            // Cancelling returns no error; rows gathered so far stay in the list.
            if (run.isCancelled())
                return {};
            // The range has no upper end of its own, so this test ends it. Stopping is right
            // because the orders come in date order; an order dated on the last day itself is
            // still read.
            if (ord.SALES_DT > m_last)
                break;
            // These orders are skipped and the walk goes on, since later ones in the range may
            // still qualify. The module code is compared without regard to case.
            if (rt::clip(ord.SRC_MODULE.str()).toUpper() != u"ORD" || reserved.has(ord.TRAN_NO.value().toLongLong())
                || !orderKept(ord))
                continue;
            run.progress().setText(rt::clip(ord.SALES_NO.str()));
            // Values of the order are copied once here and then into every row of its lines, so
            // the rows do not lean on the record buffer, which moves on with the next read.
            SORow head;
            head.salesNo = rt::clip(ord.SALES_NO.str());
            head.salesDate = ord.SALES_DT;
            head.account = rt::clip(ord.ACC_CODE.str());
            head.poNo = rt::clip(ord.PO_NO.str());
            head.currency = rt::clip(ord.CUR.str());
            head.rate = ord.EX_RATE.value();
            head.company = orderreport::companyName(db, ord.ACC_CODE.str());
            // Must come before the loop over the lines: the delivered report loads the deliveries
            // of the order here and lineKept looks them up. What the hook adds to the head is also
            // copied into each row.
            orderRead(db, ord, head);
            const rt::Decimal tran = ord.TRAN_NO.value();
            bool any = false;
            lines.clearBuffer();
            ori.TRAN_NO = tran;
            lines.setFrom(lineKey, 1);
            // The key gives a starting point and no end, so the loop stops at the first line of
            // another transaction.
            while (lines.next().ok() && ori.TRAN_NO.value() == tran) {
                // Set before the filter, so an order whose lines were all filtered out does not
                // count as an order without lines and gets no empty row.
                any = true;
                SORow row = head;
                row.hasLine = true;
                row.item = ori.SYSTEM6;
                row.product = rt::clip(ori.PROD_CODE.str());
                row.desc = rt::clip(ori.DESC.str());
                row.qnty = ori.QNTY.value();
                row.delivered = ori.QNTY_DEL.value();
                row.toDeliver = ori.QNTY_CUR.value();
                row.unit = rt::clip(ori.UNIT.str());
                // The list price and the discount live in the fields SYSTEM5 and SYSTEM4 of the
                // line, as its number does in SYSTEM6; PRICE is what the list prints under "Disc.
                // Price".
                row.listPrice = ori.SYSTEM5.value();
                row.discount = rt::clip(ori.SYSTEM4.str());
                row.price = ori.PRICE.value();
                row.extended = ori.EXTENDED.value();
                if (lineKept(db, ori, row))
                    m_rows.rows().push_back(std::move(row));
            }
            // The join is an outer one; a line filter leaves an order without lines out.
            if (!any && emptyOrderKept())
                m_rows.rows().push_back(head);
        }
        return {};
    }

protected:
    // Asked once per order in the date range, before its name or lines are read, so a rejected
    // order costs no further reads.
    virtual bool orderKept(const ORDER_Record &ord) const = 0;
    // The files are open and no order is read yet.
    virtual void started(abc::Context &) { }
    // Called once for each kept order. It may add to the head, and whatever it stores in the
    // report must be replaced for the next order.
    virtual void orderRead(abc::Context &, const ORDER_Record &, SORow &) { }
    // Decides on a line whose row is already filled from the record, and may complete that row. A
    // false result drops the row.
    virtual bool lineKept(abc::Context &db, const ORDITEM_Record &ori, SORow &row) = 0;
    virtual bool emptyOrderKept() const = 0;

    void stamp(report::ReportWriter &w, const QString &title) { m_stamp.write(w, title); }
    // Gives the named controls the date picture of the system settings. Each name must belong to a
    // control that the layout already has.
    void datePictures(std::initializer_list<const char *> names)
    {
        for (const char *name : names)
            m_layout.control(s(name))->picture = GV_CSYSTEM.datePicture();
    }
    // Sets the order's values that both group headers show. It runs for every row, before the
    // print, so that a header printed for a new order already finds them.
    void orderFields(report::ReportWriter &w, const SORow &row)
    {
        w.set(s("SALES_DT"), report::Value::date(row.salesDate));
        w.set(s("SALES_NO"), row.salesNo);
        w.set(s("ACC_CODE"), row.account);
        w.set(s("COMPANYNAME"), row.company);
        w.set(s("PO_NO"), row.poNo);
    }
    void smallFont() { orderreport::smallFont(m_layout); }

    report::ReportLayout m_layout;
    report::ListSource<SORow> m_rows;
    std::unique_ptr<abc::Context> m_db;
    // Both ends of the order dates, inclusive. The constructors of the derived reports set them,
    // and prepare relies on that.
    rt::Date m_first = 0;
    rt::Date m_last = 0;
    // Taken when the report object is made, so the stamp shows that moment and not the time the
    // pages are written.
    ReportRunStamp m_stamp = ReportRunStamp::now();
};

// The order list: a header per order, a line per item, and the amounts summed per order and
// overall. Depending on the price option, amounts are converted with the exchange rate of the
// order or printed as stored.
class SalesOrderListReport : public SalesOrderReport
{
public:
    explicit SalesOrderListReport(const SOListOptions &options)
        : m_options(options)
    {
        m_first = options.date1;
        m_last = options.date2;
        report::Band &head = pageHeader(m_layout, 1600);
        head.text(0, 520, 1300, 200, s("Transaction type:"));
        head.field(s("STR1"), 1300, 520, 2000, 200, s("@s20"));
        head.text(0, 720, 1300, 200, s("Date:"));
        head.field(s("G_DATE1"), 1300, 720, 900, 200).withName(s("G_DATE1"));
        head.text(2250, 720, 300, 200, s("to"));
        head.field(s("G_DATE2"), 2550, 720, 900, 200).withName(s("G_DATE2"));
        head.text(4000, 520, 1200, 200, s("Order type:"));
        // Short of the page number on the right.
        head.field(s("HDR_ORDERTYPE"), 5200, 520, 3000, 200, s("@s50"));
        head.text(0, 920, 1300, 200, s("Account:"));
        head.field(s("G_ID_NO1"), 1300, 920, 900, 200);
        head.text(2250, 920, 300, 200, s("to"));
        head.field(s("G_ID_NO2"), 2550, 920, 900, 200);
        head.text(4000, 720, 1200, 200, s("Order status:"));
        head.field(s("HDR_ORDERSTATUS"), 5200, 720, 5000, 200, s("@s50"));
        head.box(0, 1140, kWidth, 440);
        headings(head, 1160,
            { { 0, "Date" }, { 900, "Sales Order No" }, { 2000, "Account Code & Name" }, { 6000, "P/O No" },
                { 7500, "Cur." }, { 8200, "Exchange rate" } });
        // The second heading row stands over the detail columns and the first over the group
        // header. The horizontal positions are repeated in the fields below, so a column has to be
        // moved in both places.
        headings(head, 1370,
            { { 0, "Product" }, { 1500, "Description" }, { 3900, "Quantity Ordered" }, { 4900, "Price" },
                { 5800, "Disc" }, { 6300, "Disc. Price" }, { 7200, "Amount" }, { 8100, "Delivered" },
                { 8900, "Back order" }, { 9700, "To Deliver" } });
        // A change of sales order number starts a new group, which prints the header and resets
        // the order total.
        m_layout.group(kOrder, QStringList { s("SALES_NO") });
        report::Band &gh = m_layout.groupHeader(kOrder, 230);
        gh.field(s("SALES_DT"), 20, 20, 860, 200).withName(s("SALES_DT")).bold();
        gh.field(s("SALES_NO"), 920, 20, 1060, 200).bold();
        gh.field(s("ACC_CODE"), 2020, 20, 900, 200).bold();
        gh.field(s("COMPANYNAME"), 2940, 20, 3000, 200).bold();
        gh.field(s("PO_NO"), 6020, 20, 1400, 200).bold();
        gh.field(s("CUR"), 7520, 20, 600, 200).bold();
        gh.field(s("EX_RATE"), 8220, 20, 900, 200, s("@n-_10.4")).right().bold();
        report::Band &d = m_layout.detail(kDetail, 200);
        d.field(s("ITEM"), 20, 0, 300, 200, s("@n_4")).right();
        d.field(s("PROD_CODE"), 360, 0, 1120, 200);
        d.field(s("DESC"), 1520, 0, 2360, 200);
        d.field(s("QNTY"), 3900, 0, 900, 200).withName(s("QNTY")).right();
        d.field(s("LISTPRICE"), 4820, 0, 900, 200, s("@n-_12.2")).right();
        d.field(s("DISC"), 5740, 0, 500, 200, s("@n_5.2")).right();
        d.field(s("PRICE"), 6260, 0, 900, 200, s("@n-_12.2")).right();
        d.field(s("EXTENDED"), 7180, 0, 900, 200, s("@n-_12.2")).right();
        d.field(s("QNTY_DEL"), 8100, 0, 780, 200).withName(s("QNTY_DEL")).right();
        d.field(s("UNDEL"), 8900, 0, 780, 200).withName(s("UNDEL")).right();
        d.field(s("QNTY_CUR"), 9700, 0, 780, 200).withName(s("QNTY_CUR")).right();
        // Adds up EXTENDED as set for the detail lines, hence after conversion, and starts again
        // at zero with each order. The separate name tells it from the grand total, which sums the
        // same field.
        report::Band &gf = m_layout.groupFooter(kOrder, 260);
        gf.text(5600, 20, 1500, 200, s("Total for order:")).right().bold();
        gf.total(s("EXTENDED"), report::TotalKind::Sum, 7180, 20, 900, 200, s("@n-_12.2"))
            .withName(s("ORDER_TOTAL"))
            .talliedBy({ kDetail })
            .resetOn(kOrder)
            .right();
        report::Band &foot = m_layout.reportFooter(320);
        foot.line(7100, 40, 1000, 0);
        foot.text(5600, 90, 1500, 200, s("Grand Total:")).right().bold();
        // The same sum without a reset, so it runs over the whole report.
        foot.total(s("EXTENDED"), report::TotalKind::Sum, 7180, 90, 900, 200, s("@n-_12.2"))
            .withName(s("GRAND_TOTAL"))
            .talliedBy({ kDetail })
            .right();
        smallFont();
    }

    QString procedureName() const override { return s("R_SalesOrderList"); }

    // The pictures are set here because the number of decimals is a system option: with 2 places
    // the quantities get "@n_8.2" and the back order "@n-_9.2". The back order has a minus sign
    // because more can be delivered than ordered: 10 ordered and 12 delivered gives -2.
    void openReport(report::ReportWriter &w) override
    {
        datePictures({ "RPT_DATE", "G_DATE1", "G_DATE2", "SALES_DT" });
        const QString places = QString::number(GV_SYSOPTION.ORDERPROGRP.SOQTYDECPLACE);
        for (const char *name : { "QNTY", "QNTY_DEL", "QNTY_CUR" })
            m_layout.control(s(name))->picture = s("@n_8.") + places;
        m_layout.control(s("UNDEL"))->picture = s("@n-_9.") + places;
        stamp(w, s("SALES ORDER LIST"));
        w.set(s("STR1"), soDeliveryText(m_options.type));
        w.set(s("HDR_ORDERTYPE"), soOrderTypeText(m_options.criteria));
        w.set(s("HDR_ORDERSTATUS"), soOrderStatusText(m_options.criteria));
        w.set(s("G_DATE1"), report::Value::date(m_options.date1));
        w.set(s("G_DATE2"), report::Value::date(m_options.date2));
        w.set(s("G_ID_NO1"), m_options.account1);
        w.set(s("G_ID_NO2"), m_options.account2);
    }

    // Price option 0 multiplies the list price, price and amount by the rate of the order: a price
    // of 100 at a rate of 7.8 prints as 780. The other options use a factor of 1. Quantities and
    // the discount are never converted. All fields are set before the print, which also feeds the
    // totals.
    void takeRecord(report::ReportWriter &w) override
    {
        const SORow &row = m_rows.current();
        orderFields(w, row);
        w.set(s("CUR"), row.currency);
        w.set(s("EX_RATE"), row.rate);
        // Converted amounts are what prints; the stored line keeps its own.
        const rt::Decimal factor = m_options.priceOption == 0 && row.hasLine ? row.rate : rt::Decimal(1);
        // An empty text and not a zero, so an order without lines shows no item number.
        w.set(s("ITEM"), row.hasLine ? report::Value(row.item) : report::Value(QString()));
        w.set(s("PROD_CODE"), row.product);
        w.set(s("DESC"), row.desc);
        w.set(s("QNTY"), row.qnty);
        w.set(s("LISTPRICE"), row.listPrice * factor);
        w.set(s("DISC"), row.discount);
        w.set(s("PRICE"), row.price * factor);
        w.set(s("EXTENDED"), row.extended * factor);
        w.set(s("QNTY_DEL"), row.delivered);
        w.set(s("UNDEL"), row.qnty - row.delivered);
        w.set(s("QNTY_CUR"), row.toDeliver);
        w.print(kDetail);
    }

protected:
    // An order must pass every test: account, completion, order type, status and, for price option
    // 2, currency. The first one failed rejects it.
    bool orderKept(const ORDER_Record &ord) const override
    {
        const SOListOptions &o = m_options;
        // Both end accounts belong to the range.
        if (rt::compareFixed(ord.ACC_CODE.str(), o.account1) < 0
            || rt::compareFixed(ord.ACC_CODE.str(), o.account2) > 0)
            return false;
        // Only the first character counts. "F" wants "Y" and "U" wants "N"; with type "A" the mark
        // is not looked at, so orders with some other mark appear only there.
        const QString complete = ord.COMPLETE.str().left(1);
        if ((o.type == u"F" && complete != u"Y") || (o.type == u"U" && complete != u"N"))
            return false;
        // Works as a list of what is allowed: type 0 needs the first flag and type 1 the second.
        // An order of another type is dropped whatever the flags say.
        const rt::Decimal type = ord.SYSTEM6.value();
        if (!((type == rt::Decimal(0) && o.criteria.ORDERTYPE[0] != 0)
                || (type == rt::Decimal(1) && o.criteria.ORDERTYPE[1] != 0)))
            return false;
        const rt::Decimal status = ord.SYSTEM7.value();
        // Works the other way round from the type test: a status from 0 to 3 is rejected when its
        // flag is 0, and any other status passes. The fifth flag is not consulted.
        for (int i = 0; i < 4; ++i)
            if (status == rt::Decimal(i) && o.criteria.ORDERSTATUS[static_cast<std::size_t>(i)] == 0)
                return false;
        // Option 2 lists foreign currency alone, so orders in the currency of the system settings
        // drop out.
        if (o.priceOption == 2 && rt::equalsFixed(ord.CUR.str(), GV_CSYSTEM.KM.CURRENCY.str()))
            return false;
        return true;
    }
    // With the exclusion on, a line stays while something is still to deliver: 10 ordered with 4
    // delivered stays, 10 with 10 or 12 goes.
    bool lineKept(abc::Context &, const ORDITEM_Record &ori, SORow &) override
    {
        return m_options.criteria.EXCLUDEFULLYDELIVEREDITEM != 1 || ori.QNTY.value() > ori.QNTY_DEL.value();
    }
    // An order without lines has nothing undelivered, so the exclusion leaves it out too.
    bool emptyOrderKept() const override { return m_options.criteria.EXCLUDEFULLYDELIVEREDITEM != 1; }

private:
    SOListOptions m_options;
};

// Order lines with the delivery orders of their product. The deliveries of an order are loaded
// together in orderRead, handed to its lines by product code in lineKept, and printed beside the
// line, with further ones on extra bands below it.
class SalesOrderDeliveredReport : public SalesOrderReport
{
public:
    explicit SalesOrderDeliveredReport(const SODeliveredOptions &options)
        : m_options(options)
    {
        m_first = options.date1;
        m_last = options.date2;
        // Three heading rows: "Confirmed" stands over "Del. Date".
        report::Band &head = pageHeader(m_layout, 1510);
        head.text(0, 520, 700, 200, s("Date:"));
        head.field(s("G_DATE1"), 700, 520, 900, 200).withName(s("G_DATE1"));
        head.text(1650, 520, 300, 200, s("to"));
        head.field(s("G_DATE2"), 1950, 520, 900, 200).withName(s("G_DATE2"));
        head.box(0, 840, kWidth, 650);
        headings(head, 860,
            { { 0, "Date" }, { 900, "Sales Order No" }, { 2000, "Account Code & Name" }, { 6000, "PO No" },
                { 7500, "Ship To" } });
        headings(head, 1070,
            { { 0, "Product Code" }, { 1500, "Description" }, { 3900, "Qty Ordered" }, { 4700, "Unit" },
                { 5200, "Qty Delivered" }, { 6000, "Back order" }, { 6800, "Confirmed" }, { 7800, "DO No" },
                { 8700, "DO Date" }, { 9600, "DO Qty" } });
        head.text(6820, 1280, 940, 200, s("Del. Date")).bold();
        m_layout.group(kOrder, QStringList { s("SALES_NO") });
        report::Band &gh = m_layout.groupHeader(kOrder, 230);
        gh.field(s("SALES_DT"), 20, 20, 860, 200).withName(s("SALES_DT")).bold();
        gh.field(s("SALES_NO"), 920, 20, 1060, 200).bold();
        gh.field(s("ACC_CODE"), 2020, 20, 900, 200).bold();
        gh.field(s("COMPANYNAME"), 2940, 20, 3000, 200).bold();
        gh.field(s("PO_NO"), 6020, 20, 1400, 200).bold();
        // The address holds line breaks, so the field has to wrap; the other header fields take
        // one line.
        gh.field(s("SHIPTOADDRESS"), 7520, 20, 2960, 200).wrapping();
        report::Band &d = m_layout.detail(kDetail, 200);
        d.field(s("ITEM"), 20, 0, 300, 200, s("@n_4")).right();
        d.field(s("PROD_CODE"), 360, 0, 1120, 200);
        d.field(s("DESC"), 1520, 0, 2360, 200);
        d.field(s("QNTY"), 3900, 0, 780, 200).withName(s("QNTY")).right();
        d.field(s("UNIT"), 4720, 0, 460, 200);
        d.field(s("QTYREC"), 5200, 0, 780, 200).withName(s("QTYREC")).right();
        d.field(s("QTYBAL"), 6000, 0, 780, 200).withName(s("QTYBAL")).right();
        d.field(s("QDODESC"), 6800, 0, 500, 200);
        d.field(s("CONFIRMED"), 7320, 0, 460, 200).withName(s("CONFIRMED"));
        doColumns(d, QString());
        // A second band for the further deliveries of a line. It has the delivery columns alone,
        // at the same positions, and its field names end in "2" because a name must differ between
        // the two bands.
        doColumns(m_layout.detail(kMoreDo, 200), s("2"));
        smallFont();
    }

    QString procedureName() const override { return s("R_SalesOrderDO"); }

    // One picture serves the five quantity controls, including the delivery quantity on both
    // bands; the decimals follow the system option. The names with "2" have to be listed here as
    // well, or the extra band would keep its default look.
    void openReport(report::ReportWriter &w) override
    {
        datePictures({ "RPT_DATE", "G_DATE1", "G_DATE2", "SALES_DT", "CONFIRMED", "QDODATE", "QDODATE2" });
        const QString picture = s("@n-_10.") + QString::number(GV_SYSOPTION.ORDERPROGRP.SOQTYDECPLACE);
        for (const char *name : { "QNTY", "QTYREC", "QTYBAL", "QQTY", "QQTY2" })
            m_layout.control(s(name))->picture = picture;
        stamp(w, s("SALES ORDER - ITEMS DELIVERED"));
        w.set(s("G_DATE1"), report::Value::date(m_options.date1));
        w.set(s("G_DATE2"), report::Value::date(m_options.date2));
    }

    // Prints the line with its first delivery and then an extra band for each further one: three
    // deliveries give one detail band and two extra bands. The description of the delivery order
    // is shown for the first alone, as the extra band has no field for it.
    void takeRecord(report::ReportWriter &w) override
    {
        const SORow &row = m_rows.current();
        orderFields(w, row);
        w.set(s("SHIPTOADDRESS"), row.shipTo);
        w.set(s("ITEM"), row.hasLine ? report::Value(row.item) : report::Value(QString()));
        w.set(s("PROD_CODE"), row.product);
        w.set(s("DESC"), row.desc);
        w.set(s("QNTY"), row.qnty);
        w.set(s("UNIT"), row.unit);
        w.set(s("QTYREC"), row.delivered);
        w.set(s("QTYBAL"), row.qnty - row.delivered);
        w.set(s("CONFIRMED"), row.confirmed ? report::Value::date(row.confirmed) : report::Value(QString()));
        // A line without deliveries gets an empty match, which overwrites the values set for the
        // previous row; its zero date prints as blank.
        const DeliveryMatch first = row.deliveries.empty() ? DeliveryMatch {} : row.deliveries.front();
        w.set(s("QDODESC"), first.desc);
        setDelivery(w, first, QString());
        w.print(kDetail);
        for (std::size_t i = 1; i < row.deliveries.size(); ++i) {
            setDelivery(w, row.deliveries[i], s("2"));
            w.print(kMoreDo);
        }
    }

protected:
    // Without an account selection every order in the date range is kept; otherwise both end
    // accounts are included.
    bool orderKept(const ORDER_Record &ord) const override
    {
        return !m_options.selectedAccounts
            || (rt::compareFixed(ord.ACC_CODE.str(), m_options.account1) >= 0
                && rt::compareFixed(ord.ACC_CODE.str(), m_options.account2) <= 0);
    }
    // Built once per run, when the context exists, and not per order. It must be in place before
    // orderRead, which takes a pointer to it.
    void started(abc::Context &db) override { m_typedDeliveries.emplace(db, Access_STC_HDR(db)); }
    // Replaces the deliveries of the previous order. The range of delivery dates is separate from
    // that of the order dates, so an order can be listed while its deliveries fall outside and
    // stay unprinted.
    void orderRead(abc::Context &db, const ORDER_Record &ord, SORow &head) override
    {
        m_deliveries = deliveriesOf(db, ord.ACC_CODE.str(), ord.SALES_NO.str(), m_options.date3, m_options.date4,
            m_options.printDoDesc, &*m_typedDeliveries);
        if (m_options.printShipTo)
            head.shipTo = shipToAddress(db, ord.ACC_CODE.str(), ord.SYSTEM8);
    }
    // Drops zero-amount lines when asked, and otherwise completes the row with its confirmed date
    // and deliveries. The amount is tested first, which saves the lookup for dropped lines.
    bool lineKept(abc::Context &db, const ORDITEM_Record &ori, SORow &row) override
    {
        if (m_options.excludeZero && ori.EXTENDED.value() == rt::Decimal(0))
            return false;
        abc::FileManager &subs = Access_ORI_SUB(db);
        // The confirmed date is optional: if the file does not open or has no record for this
        // transaction and line number, the row keeps 0 and is still printed.
        if (GV_CHKOPEN.OPENFILE(subs).ok()) {
            subs.clearBuffer();
            ORI_SUB_RECORD(db).TRAN_NO = ori.TRAN_NO.value();
            ORI_SUB_RECORD(db).NUM = ori.NUM;
            // The date is stored as a decimal number; a fraction is cut off before the conversion,
            // not rounded.
            if (subs.fetch("TRAN_NO_KEY").ok())
                row.confirmed = static_cast<rt::Date>(ORI_SUB_RECORD(db).SYSTEM5.value().truncated(0).toDouble());
        }
        // Deliveries are matched by product code, not by line. If an order has the same product on
        // two lines, both show the full list. A product without deliveries gets an empty one.
        row.deliveries = m_deliveries.value(row.product);
        return true;
    }
    // An order without lines has no amount to show, so excluding zero amounts leaves it out.
    bool emptyOrderKept() const override { return !m_options.excludeZero; }

private:
    // Adds the three delivery columns to a band. Using it for both bands keeps the columns
    // aligned; the suffix keeps their names apart.
    static void doColumns(report::Band &band, const QString &suffix)
    {
        band.field(s("QDONO") + suffix, 7820, 0, 860, 200);
        band.field(s("QDODATE") + suffix, 8700, 0, 860, 200).withName(s("QDODATE") + suffix);
        band.field(s("QQTY") + suffix, 9600, 0, 880, 200).withName(s("QQTY") + suffix).right();
    }
    // The suffix must be the one given to doColumns for the band about to be printed: empty for
    // the detail, "2" for the extra band.
    static void setDelivery(report::ReportWriter &w, const DeliveryMatch &m, const QString &suffix)
    {
        w.set(s("QDONO") + suffix, m.doNo);
        w.set(s("QDODATE") + suffix, m.date ? report::Value::date(m.date) : report::Value(QString()));
        w.set(s("QQTY") + suffix, m.qnty);
    }

    SODeliveredOptions m_options;
    // Deliveries of the order being read, by product code; orderRead replaces them and lineKept
    // reads them.
    QHash<QString, std::vector<DeliveryMatch>> m_deliveries;
    // The new delivery orders other forms are still typing, as listed when the run began.
    std::optional<kmtrade::ReservedSerials> m_typedDeliveries;
};

} // namespace

// Turns the type code of the options into the heading text. It takes the codes "A", "F" and "U"
// that the prompt stores, not the texts of its list.
QString soDeliveryText(const QString &type)
{
    if (type == u"A")
        return s("All");
    if (type == u"F")
        return s("Full Delivery");
    if (type == u"U")
        return s("Undeliver");
    return s("Unknown");
}

QString soOrderTypeText(const SALESORDERCRITERIA &criteria)
{
    return joined(criteria.ORDERTYPE, { "Production", "Sample" });
}

// The names stand in the order of the flags, which is also that of the status values 0 to 3 tested
// in orderKept. The order of the boxes on the prompt differs.
QString soOrderStatusText(const SALESORDERCRITERIA &criteria)
{
    return joined(criteria.ORDERSTATUS, { "Approved", "Pending", "Cancelled", "Not approved" });
}

// Collects the deliveries of one sales order by product code. The dates are inclusive, and a null
// `reserved` means that no delivery order is held back as still being typed. If the headers cannot
// be opened the result is empty, so the report goes on without deliveries.
QHash<QString, std::vector<DeliveryMatch>> deliveriesOf(abc::Context &db, const QString &account,
    const QString &salesNo, rt::Date from, rt::Date to, bool withDesc, const kmtrade::ReservedSerials *reserved)
{
    QHash<QString, std::vector<DeliveryMatch>> byProduct;
    abc::FileManager &headers = Access_STC_HDR(db);
    if (!GV_CHKOPEN.OPENFILE(headers).ok())
        return byProduct;
    STC_HDR_Record &sth = STC_HDR_RECORD(db);
    headers.clearBuffer();
    sth.SRC_MODULE = "SEO";
    // The number is cut to ten characters for the key, while the tests in the loop use the number
    // as it was passed.
    sth.SALES_NO = rt::cutToWidth(salesNo, 10);
    headers.setFrom(headers.info().keyIndex("SALES_NO_KEY"), 2);
    while (headers.next().ok()) {
        // The key ignores case: the range ends where it does, the match itself is exact.
        if (rt::clip(sth.SRC_MODULE.str()).toUpper() != u"SEO"
            || rt::compareFixed(sth.SALES_NO.str().toUpper(), salesNo.toUpper()) != 0)
            break;
        // These headers lie within the key range but do not belong to the result, so they are
        // skipped without ending the walk.
        if (rt::clip(sth.SRC_MODULE.str()) != u"SEO" || !rt::equalsFixed(sth.SALES_NO.str(), salesNo)
            || !rt::equalsFixed(sth.ACC_CODE.str(), account) || sth.DATE < from || sth.DATE > to
            || (reserved && reserved->has(sth.TRAN_NO.value().toLongLong())))
            continue;
        // The part shared by all stock lines of this delivery order; the quantity is filled in per
        // line on a copy.
        const DeliveryMatch order { rt::clip(sth.DOC_NO.str()), sth.DATE, {},
            withDesc ? rt::clip(sth.DESC.str()) : QString() };
        orderreport::forEachStockLine(db, sth.TRAN_NO.value(), [&](const STCITEM_Record &stc) {
            DeliveryMatch m = order;
            m.qnty = stc.QNTY.value();
            // Quantities are not summed: two stock lines of one product on the same delivery order
            // give two entries. Entries stay in the order read.
            byProduct[rt::clip(stc.PROD_CODE.str())].push_back(std::move(m));
        });
    }
    return byProduct;
}

// Builds the delivery address as text with a line break between its parts, skipping blank address
// lines. Number 0 means no address was chosen and gives an empty text, as does a file that cannot
// be opened.
QString shipToAddress(abc::Context &db, const QString &account, std::int32_t number)
{
    if (number == 0)
        return QString();
    abc::FileManager &addresses = Access_COM_DO(db);
    if (!GV_CHKOPEN.OPENFILE(addresses).ok())
        return QString();
    COM_DO_Record &cdo = COM_DO_RECORD(db);
    addresses.clearBuffer();
    cdo.ACC_CODE = rt::cutToWidth(account, 10);
    cdo.NUM = static_cast<std::int16_t>(number);
    // A failed fetch clears the buffer, so the fields read below are blank and not left over from
    // the key or an earlier record.
    if (!addresses.fetch("ACC_CODE_KEY").ok())
        addresses.clearBuffer();
    const QString crlf = s("\r\n");
    // Two fields hold several values by position, and the padding makes sure the positions exist.
    // The first 20 characters of SHIP_ADDR4 are an address line and the next 20 go beside the
    // postcode; SHIP_ADDR5 starts with 3 characters of country code, followed by 10 of postcode.
    const QString addr4 = rt::padToWidth(cdo.SHIP_ADDR4.str(), 40);
    const QString addr5 = rt::padToWidth(cdo.SHIP_ADDR5.str(), 40);
    QString text;
    if (!rt::clip(cdo.SHIP_ADDR1.str()).isEmpty())
        text = rt::clip(cdo.SHIP_ADDR1.str());
    for (const QString &line : { cdo.SHIP_ADDR2.str(), cdo.SHIP_ADDR3.str(), addr4.left(20) })
        if (!rt::clip(line).isEmpty())
            text += crlf + rt::clip(line);
    const QString tail = addr4.mid(20, 20);
    const QString postcode = addr5.mid(3, 10);
    // One shared line for both parts: "Leeds" and "LS1 4AB" become "Leeds  LS1 4AB". It is left
    // out when both are blank; with one of them blank the two separating spaces remain.
    if (!rt::clip(tail).isEmpty() || !rt::clip(postcode).isEmpty())
        text += crlf + rt::clip(tail) + s("  ") + rt::clip(postcode);
    QString country;
    abc::FileManager &countries = Access_HV_COUNTRY(db);
    // The country name is a courtesy: without the file or a matching code it stays empty and the
    // address is still returned.
    if (GV_CHKOPEN.OPENFILE(countries).ok()) {
        countries.clearBuffer();
        HV_COUNTRY_RECORD(db).COUNTRY_CODE = addr5.left(3);
        if (countries.fetch("PK_COUNTRY_CODE").ok())
            country = rt::clip(HV_COUNTRY_RECORD(db).COUNTRY_NAME.str());
    }
    // The line break before the country is added even when the name is empty, so the text then
    // ends in a break.
    return text + crlf + country;
}

// The report classes are local to this unit, so callers get them through this function and the
// next as the general report type.
std::unique_ptr<report::ReportProcedure> makeSalesOrderListReport(const SOListOptions &options)
{
    return std::make_unique<SalesOrderListReport>(options);
}

std::unique_ptr<report::ReportProcedure> makeSalesOrderDeliveredReport(const SODeliveredOptions &options)
{
    return std::make_unique<SalesOrderDeliveredReport>(options);
}

namespace
{

// Asks for the options of the order list. The caller's options are written in ok() alone, after
// the checks, so a cancelled prompt leaves them as they were.
class OrderDatePrompt : public OrderReportPrompt
{
public:
    OrderDatePrompt(ui::WindowContext &context, const QString &caption, SOListOptions &options)
        : OrderReportPrompt(context, s("GetOrderDate"), caption)
        , m_options(options)
    {
    }

    // The base class goes first, and its failure is passed on before any control is made. The
    // controls are then laid out row by row and the finished grid is put at the top of the
    // window's layout.
    rt::Level Init() override
    {
        if (rt::Level l = OrderReportPrompt::Init(); l != rt::Level::Benign)
            return l;
        QWidget *parent = window();
        abc::Context &db = kmsys::records(context());
        auto *grid = new QGridLayout;
        int r = 0;
        grid->addWidget(new QLabel(s("Transaction type:"), parent), r, 0);
        m_type = new QComboBox(parent);
        m_type->setObjectName(s("G_TYPE"));
        m_type->addItems({ s("All"), s("Full Delivery"), s("Undeliver") });
        grid->addWidget(m_type, r++, 1, 1, 3);
        datePair(grid, r++, s("Order Date:"), s("G_DATE1"), s("G_DATE2"), m_date1, m_date2);
        grid->addWidget(new QLabel(s("Account:"), parent), r, 0);
        // The two entries start out with the end accounts of the debtors, the flag choosing
        // between the starting and the ending one.
        m_acc1 = accountEntry(s("G_ID_NO1"), debtorEndAccount(db, false), s("Starting account"));
        m_acc2 = accountEntry(s("G_ID_NO2"), debtorEndAccount(db, true), s("Ending account"));
        grid->addLayout(withLookup(m_acc1), r, 1);
        grid->addWidget(new QLabel(s("to"), parent), r, 2);
        grid->addLayout(withLookup(m_acc2), r++, 3);
        auto *types = new QGroupBox(s("Order type:"), parent);
        auto *typeRow = new QHBoxLayout(types);
        m_orderType[0] = check(types, s("ORDERTYPE_1"), s("Production"), typeRow, true);
        m_orderType[1] = check(types, s("ORDERTYPE_2"), s("Sample"), typeRow, true);
        grid->addWidget(types, r++, 0, 1, 4);
        auto *statuses = new QGroupBox(s("Order status:"), parent);
        auto *statusRow = new QHBoxLayout(statuses);
        // The boxes' order on the window; the flags keep approved, pending, cancelled, not approved.
        m_status[0] = check(statuses, s("ORDERSTATUS_1"), s("Approved"), statusRow, true);
        m_status[3] = check(statuses, s("ORDERSTATUS_4"), s("Not approved"), statusRow, true);
        m_status[1] = check(statuses, s("ORDERSTATUS_2"), s("Pending"), statusRow, true);
        m_status[2] = check(statuses, s("ORDERSTATUS_3"), s("Cancelled"), statusRow, true);
        grid->addWidget(statuses, r++, 0, 1, 4);
        auto *prices = new QVBoxLayout;
        // The index in m_price is the value of the price option, not the position on the window:
        // the buttons appear in the order 1, 0, 2, and ok() reads them by index.
        m_price[1] = radio(parent, s("G_OPT_1_1"), s("list price in currency done"), prices);
        m_price[0] = radio(parent, s("G_OPT_1_0"), s("convert price to local currency"), prices);
        m_price[2] = radio(parent, s("G_OPT_1_2"), s("list only foreign currency transaction"), prices);
        m_price[0]->setChecked(true);
        grid->addLayout(prices, r++, 0, 1, 4);
        auto *exclude = new QHBoxLayout;
        m_exclude = check(parent, s("EXCLUDEFULLYDELIVEREDITEM"), s("Exclude fully delivered item"), exclude, false);
        grid->addLayout(exclude, r++, 0, 1, 4);
        layout()->insertLayout(0, grid);
        addOkCancel([this] { ok(); });
        return rt::Level::Benign;
    }

private:
    // Checks the date range and the account range before anything is stored. A reversed one
    // returns early with its first entry, so the prompt is not accepted.
    void ok()
    {
        const rt::Date date1 = dateOf(m_date1);
        const rt::Date date2 = dateOf(m_date2);
        if (date2 < date1)
            return reversed(m_date1);
        if (rt::compareFixed(m_acc1->text(), m_acc2->text()) > 0)
            return reversed(m_acc1);
        SOListOptions o;
        const QString type = m_type->currentText();
        // Compares the shown text, so the items of the list and these literals have to change
        // together; anything but the first two becomes "U".
        o.type = type == u"All" ? s("A") : (type == u"Full Delivery" ? s("F") : s("U"));
        o.date1 = date1;
        o.date2 = date2;
        o.account1 = rt::clip(m_acc1->text());
        o.account2 = rt::clip(m_acc2->text());
        // Neither of the two tested buttons checked means option 0, the conversion.
        o.priceOption = m_price[1]->isChecked() ? 1 : (m_price[2]->isChecked() ? 2 : 0);
        for (std::size_t i = 0; i < 2; ++i)
            o.criteria.ORDERTYPE[i] = m_orderType[i]->isChecked() ? 1 : 0;
        for (std::size_t i = 0; i < 4; ++i)
            o.criteria.ORDERSTATUS[i] = m_status[i]->isChecked() ? 1 : 0;
        // The fifth status has no box and stays chosen.
        o.criteria.ORDERSTATUS[4] = 1;
        o.criteria.EXCLUDEFULLYDELIVEREDITEM = m_exclude->isChecked() ? 1 : 0;
        m_options = o;
        accept();
    }

    // A reference to the caller's options, which must outlive the prompt.
    SOListOptions &m_options;
    QComboBox *m_type = nullptr;
    QLineEdit *m_date1 = nullptr;
    QLineEdit *m_date2 = nullptr;
    QLineEdit *m_acc1 = nullptr;
    QLineEdit *m_acc2 = nullptr;
    // Both arrays of boxes are indexed like the flags of the criteria, which lets ok() copy them
    // in a loop.
    std::array<QCheckBox *, 2> m_orderType {};
    std::array<QCheckBox *, 4> m_status {};
    std::array<QRadioButton *, 3> m_price {};
    QCheckBox *m_exclude = nullptr;
};

// Asks for the options of the items delivered report: one range for order dates, another for
// delivery dates, optional accounts and three switches. As with the other prompt, the caller's
// options change on acceptance alone.
class SORangePrompt : public OrderReportPrompt
{
public:
    SORangePrompt(ui::WindowContext &context, const QString &title, SODeliveredOptions &options)
        : OrderReportPrompt(context, s("GetSORange"), title)
        , m_options(options)
    {
    }

    rt::Level Init() override
    {
        if (rt::Level l = OrderReportPrompt::Init(); l != rt::Level::Benign)
            return l;
        QWidget *parent = window();
        auto *grid = new QGridLayout;
        int r = 0;
        datePair(grid, r++, s("Sales Order Date:"), s("G_DATE1"), s("G_DATE2"), m_date1, m_date2);
        datePair(grid, r++, s("D/O Date:"), s("G_DATE3"), s("G_DATE4"), m_date3, m_date4);
        optionalAccounts(grid, r++);
        auto *boxes = new QVBoxLayout;
        m_zero = check(parent, s("EXCLUDEZERO"), s("Exclude Zero Amount item"), boxes, false);
        m_shipTo = check(parent, s("PRINTSHIPTO"), s("Print Ship To Address"), boxes, false);
        m_desc = check(parent, s("PRINTDODESC"), s("Print Delivery Order Description field"), boxes, false);
        grid->addLayout(boxes, r++, 0, 1, 4);
        layout()->insertLayout(0, grid);
        addOkCancel([this] { ok(); });
        return rt::Level::Benign;
    }

private:
    // Both date ranges are checked separately, each pointing back to its own first entry. The
    // options are gathered in a local struct, so an early return leaves the caller's copy
    // untouched.
    void ok()
    {
        SODeliveredOptions o;
        o.date1 = dateOf(m_date1);
        o.date2 = dateOf(m_date2);
        o.date3 = dateOf(m_date3);
        o.date4 = dateOf(m_date4);
        if (o.date2 < o.date1)
            return reversed(m_date1);
        if (o.date4 < o.date3)
            return reversed(m_date3);
        o.selectedAccounts = accountsSelected();
        o.account1 = account(1);
        o.account2 = account(2);
        o.excludeZero = m_zero->isChecked();
        o.printShipTo = m_shipTo->isChecked();
        o.printDoDesc = m_desc->isChecked();
        m_options = o;
        accept();
    }

    SODeliveredOptions &m_options;
    QLineEdit *m_date1 = nullptr;
    QLineEdit *m_date2 = nullptr;
    QLineEdit *m_date3 = nullptr;
    QLineEdit *m_date4 = nullptr;
    QCheckBox *m_zero = nullptr;
    QCheckBox *m_shipTo = nullptr;
    QCheckBox *m_desc = nullptr;
};

} // namespace

// Runs the prompt and reports the outcome in `cancelled`: 0 when accepted, 1 otherwise. The
// options are meaningful to the caller only with 0.
void GetOrderDate(ui::WindowContext &context, const QString &caption, SOListOptions &options, std::int16_t &cancelled)
{
    OrderDatePrompt prompt(context, caption, options);
    prompt.run();
    cancelled = prompt.accepted() ? 0 : 1;
}

void GetSORange(ui::WindowContext &context, const QString &title, SODeliveredOptions &options, std::int16_t &cancelled)
{
    SORangePrompt prompt(context, title, options);
    prompt.run();
    cancelled = prompt.accepted() ? 0 : 1;
}

// The prompt runs when the command is asked to make its report, not when the command is built. A
// cancelled prompt gives a null pointer in place of a report, so the caller of `make` has to
// expect one.
ReportCommand salesOrderListCommand()
{
    ReportCommand command;
    command.make = [](ui::WindowContext &context, const ReportRun &) -> std::unique_ptr<report::ReportProcedure> {
        SOListOptions options;
        std::int16_t cancelled = 1;
        GetOrderDate(context, s("Sales Order List"), options, cancelled);
        return cancelled == 0 ? makeSalesOrderListReport(options) : nullptr;
    };
    return command;
}

// Follows the same pattern with the other prompt and report. The options are local to the call,
// which works because the report keeps its own copy of them.
ReportCommand salesOrderDeliveredCommand()
{
    ReportCommand command;
    command.make = [](ui::WindowContext &context, const ReportRun &) -> std::unique_ptr<report::ReportProcedure> {
        SODeliveredOptions options;
        std::int16_t cancelled = 1;
        GetSORange(context, s("Sales Order - Items Delivered"), options, cancelled);
        return cancelled == 0 ? makeSalesOrderDeliveredReport(options) : nullptr;
    };
    return command;
}
