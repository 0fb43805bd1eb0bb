/*
 * Collects the sales order lines of a date range and totals them. OPENFILES comes first;
 * BUILDHEADERQ then walks the orders, drops those FILTERORDER refuses, and puts each accepted line
 * into WFILE03 or HEADERQ, depending on USEWFILE. Either way it records the line's description in
 * SOITEMQ, and with PROCESSINVOICE at 1 it has LOADINVOICEITEMS gather the orders' invoice lines.
 * BUILDSUMMARY reads HEADERQ alone, so it needs a build made with USEWFILE other than 1.
 */
#include "reports/kmrptb/orders/ordersummary.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/order.h"
#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/ori_sub.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/wfile03.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/run.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "reports/frame/worktable.h"
#include "trade/objects/documentuse.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <limits>

using namespace kmdata;

namespace
{

QString dmy(rt::Date date)
{
    return rt::FORMAT(date, QStringLiteral("@d6")).trimmed();
}

// Zero-padded so that it can equal a label in MTH_STR: 2024 and 3 give "2024/03". A blank date
// comes in as 0 and 0 and gives "0000/00".
QString monthText(int year, int month)
{
    return QStringLiteral("%1/%2").arg(year, 4, 10, QLatin1Char('0')).arg(month, 2, 10, QLatin1Char('0'));
}

// Both ends belong to the range; with `first` above `last` nothing is in it.
bool inRange(const QString &value, const QString &first, const QString &last)
{
    return rt::compareFixed(value, first) >= 0 && rt::compareFixed(value, last) <= 0;
}

// Up to three grouping values of a summary row. They are compared exactly, so values that differ
// only in case make separate rows. The hash below must cover the same fields as the comparison.
struct SumKey {
    QString f1, f2, f3;
    bool operator==(const SumKey &o) const { return f1 == o.f1 && f2 == o.f2 && f3 == o.f3; }
};

size_t qHash(const SumKey &k, size_t seed = 0)
{
    return qHashMulti(seed, k.f1, k.f2, k.f3);
}

} // namespace

// Lookup sets kept beside the public queues. `items` holds positions in SOITEMQ and not pointers,
// so they stay good when the queue grows, but they mean nothing once it is emptied: clear the two
// together.
struct CORDERSUMMARY::Impl {
    // The order numbers whose invoice lines are loaded.
    QSet<QString> invoicedOrders;
    // SOITEMQ by (order, line).
    QHash<QPair<std::int64_t, std::int16_t>, std::size_t> items;
};

CORDERSUMMARY::CORDERSUMMARY(abc::Context &context)
    : m_context(context)
    , d(std::make_unique<Impl>())
{
}

// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
CORDERSUMMARY::~CORDERSUMMARY() = default;

// Empties the queues and selects the work table. A caller that wants HEADERQ filled has to change
// USEWFILE after this call; the filter members are not touched.
void CORDERSUMMARY::INIT()
{
    KILL();
    USEWFILE = 1;
}

// Stops at the first file that fails. An error whose code is 0 is returned as 1, so 0 always means
// that each file is open. WFILE03 is not in the list: BUILDHEADERQ opens it through its
// WorkTableBuild.
int CORDERSUMMARY::OPENFILES()
{
    abc::Context &db = m_context;
    for (abc::FileManager *f : { &kmdata::Access_LETRANS(db), &kmdata::Access_LETXSUB(db), &kmdata::Access_ORDER(db),
             &kmdata::Access_ORDITEM(db), &kmdata::Access_ORI_SUB(db), &kmdata::Access_COMPANY(db),
             &kmdata::Access_PRODUCT(db) })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*f, QStringLiteral("S")))
            return e.code ? e.code : 1;
    return 0;
}

// The lookup sets must go with their queues: order numbers left in invoicedOrders would keep
// LOADINVOICEITEMS from reading those invoices again.
void CORDERSUMMARY::KILL()
{
    HEADERQ.clear();
    HEADERQ.shrink_to_fit();
    SOITEMQ.clear();
    SOITEMQ.shrink_to_fit();
    SOINVOICEITEMQ.clear();
    SOSUMQ.clear();
    d->invoicedOrders.clear();
    d->items.clear();
}

// Returns 0 to keep the order and 1 to skip it. It judges the record now in the ORDER buffer, so
// call it right after the read.
std::int16_t CORDERSUMMARY::FILTERORDER() const
{
    const ORDER_Record &ord = ORDER_RECORD(m_context);
    if (!(ord.SRC_MODULE == "ORD"))
        return 1;
    // 1 wants completed orders and 2 open ones; any other TRANTYPE lets both through.
    if ((TRANTYPE == 1 && !(ord.COMPLETE == "Y")) || (TRANTYPE == 2 && !(ord.COMPLETE == "N")))
        return 1;
    if (!inRange(ord.ACC_CODE.str(), ACCCODE1, ACCCODE2))
        return 1;
    const rt::Decimal type = ord.SYSTEM6.value();
    // Only types 0 and 1 have a switch; an order of another type passes.
    if ((type == 0 && ORDERTYPE[0] == 0) || (type == 1 && ORDERTYPE[1] == 0))
        return 1;
    const rt::Decimal status = ord.SYSTEM7.value();
    // A status outside 0 to 3 matches no switch and passes: with ORDERSTATUS[2] at 0, status 2 is
    // dropped but status 5 is kept.
    for (int s = 0; s < 4; ++s)
        if (status == s && ORDERSTATUS[std::size_t(s)] == 0)
            return 1;
    return 0;
}

// Returns 0 when the walk ended normally and 1 when it was cancelled, the work table failed, or a
// work table was wanted without a run. `run` may be null only when HEADERQ is filled. Rows
// collected before a cancel stay, and HEADERQ and SOITEMQ are added to, not emptied, so call KILL
// between separate builds.
std::int16_t CORDERSUMMARY::BUILDHEADERQ(report::RunContext *run)
{
    abc::Context &db = m_context;
    abc::FileManager &orders = Access_ORDER(db);
    abc::FileManager &lines = Access_ORDITEM(db);
    abc::FileManager &extras = Access_ORI_SUB(db);
    abc::FileManager &companies = Access_COMPANY(db);
    abc::FileManager &products = Access_PRODUCT(db);
    abc::FileManager &work = Access_WFILE03(db);
    const auto cancelled = [run] { return run && run->isCancelled(); };

    std::unique_ptr<WorkTableBuild> fill;
    if (USEWFILE == 1) {
        if (!run)
            return 1;
        fill = std::make_unique<WorkTableBuild>(work, *run);
        // The table is emptied before it is opened for filling, so no row of an earlier fill can
        // mix with this one.
        if (fill->clear(worktable::kClearWfile03).isError() || fill->open().isError())
            return 1;
        work.clearBuffer();
    }
    if (run)
        run->progress().setText(QString());
    // Queue and set are emptied together; a set left filled would make each order look already
    // loaded.
    if (PROCESSINVOICE == 1) {
        SOINVOICEITEMQ.clear();
        d->invoicedOrders.clear();
    }

    ORDER_Record &ord = ORDER_RECORD(db);
    const ORDITEM_Record &ori = ORDITEM_RECORD(db);
    ORI_SUB_Record &ois = ORI_SUB_RECORD(db);
    COMPANY_Record &com = COMPANY_RECORD(db);
    PRODUCT_Record &pro = PRODUCT_RECORD(db);
    WFILE03_Record &w03 = WFILE03_RECORD(db);
    const int orderDate = orders.info().keyIndex("DATE_KEY");
    const int lineKey = lines.info().keyIndex("TRAN_NO_KEY");
    const int extraKey = extras.info().keyIndex("TRAN_NO_KEY");
    const int accountKey = companies.info().keyIndex("ACC_CODE_KEY");
    const int productKey = products.info().keyIndex("PROD_CODE_KEY");
    // A product's vendor is read once per run: many lines name the same products.
    QHash<QString, QString> vendors;
    // An account's name and sales person, likewise.
    QHash<QString, std::pair<QString, QString>> accounts;

    // A new order another form is still typing counts nowhere until its save.
    const kmtrade::ReservedSerials reserved(db, orders);
    std::int16_t result = 0;
    orders.clearBuffer();
    ord.SALES_DT = DATE1;
    orders.setFrom(orderDate, 1);
    while (orders.next().ok()) {
        // The walk follows the date key, so the first order past DATE2 ends it. Orders dated DATE2
        // itself are included.
        if (ord.SALES_DT > DATE2)
            break;
        // Asked once per order, so an order already begun is finished with all its lines.
        if (cancelled()) {
            result = 1;
            break;
        }
        if (FILTERORDER() != 0 || reserved.has(ord.TRAN_NO.value().toLongLong()))
            continue;
        const QString status = QStringLiteral("Process ") + dmy(ord.SALES_DT) + u' ' + ord.SALES_NO.str();
        if (fill)
            fill->status(status);
        else if (run)
            run->progress().setText(status);
        // A copy for the rest of the pass, independent of the shared buffer. LOADINVOICEITEMS
        // still reads the buffer itself, so it has to be called before the next order is read.
        const ORDER_Record order = ord;
        auto account = accounts.constFind(order.ACC_CODE.str().toUpper());
        if (account == accounts.cend()) {
            companies.clearBuffer();
            com.ACC_CODE = order.ACC_CODE.str();
            // An account not on file is remembered with a blank name and sales person; without the
            // clearing, values left in the buffer could be stored for it.
            if (!companies.fetch(accountKey).ok())
                companies.clearBuffer();
            account = accounts.insert(order.ACC_CODE.str().toUpper(), { com.COMPANYNAME.str(), com.SALESMAN.str() });
        }
        const QString companyName = account->first;
        const QString salesman = account->second;
        if (PROCESSINVOICE == 1)
            LOADINVOICEITEMS();
        // The number as an integer, which together with the line number is the key that
        // itemDescription looks up.
        const std::int64_t tran = order.TRAN_NO.value().truncated(0).toString(0).toLongLong();

        std::vector<ORDITEM_Record> items;
        lines.clearBuffer();
        ORDITEM_RECORD(db).TRAN_NO = order.TRAN_NO.value();
        ORDITEM_RECORD(db).NUM = 0;
        lines.setFrom(lineKey, 2);
        while (lines.next().ok() && ori.TRAN_NO.value() == order.TRAN_NO.value())
            items.push_back(ori);
        // The lines' extra records in one walk of the order's key range.
        QHash<std::int16_t, ORI_SUB_Record> extraOf;
        // Keyed by line number for the loop below. Starting at the lowest 16-bit number takes in
        // each extra record of the order, whatever its line number; an order without lines needs
        // no walk.
        if (!items.empty()) {
            extras.clearBuffer();
            ois.TRAN_NO = order.TRAN_NO.value();
            ois.NUM = std::numeric_limits<std::int16_t>::min();
            extras.setFrom(extraKey, 2);
            while (extras.next().ok() && ois.TRAN_NO.value() == order.TRAN_NO.value())
                extraOf.insert(ois.NUM, ois);
        }

        for (const ORDITEM_Record &item : items) {
            if (SELPROD == 1 && !inRange(item.PROD_CODE.str(), PRODCODE1, PRODCODE2))
                continue;
            // Tests the amount in the order's currency, before rate and rounding: 0.01 at a rate
            // of 0.3 is let through although the amount then becomes 0.00.
            if (SELZEROAMOUNT == 0 && item.EXTENDED.value().isZero())
                continue;
            const QString code = item.PROD_CODE.str();
            auto vendor = vendors.constFind(code.toUpper());
            if (vendor == vendors.cend()) {
                products.clearBuffer();
                pro.PROD_CODE = code;
                // A product not on file gets a blank vendor, which is remembered too, so it is
                // looked up only once.
                if (!products.fetch(productKey).ok())
                    products.clearBuffer();
                vendor = vendors.insert(code.toUpper(), pro.VEND_CODE.str());
            }
            if (SELVENDOR == 1 && !rt::equalsFixed(*vendor, VENDOR1))
                continue;
            // The buffer is set or cleared for each line, because the code below reads it in both
            // modes; otherwise a line without an extra record would take over the values of the
            // one before.
            const auto extra = extraOf.constFind(item.NUM);
            if (extra == extraOf.cend())
                extras.clearBuffer();
            else
                ois = *extra;
            // Converted with the order's rate and rounded to cents: 10.55 at 1.275 is 13.45125 and
            // becomes 13.45. Price and currency are passed on as the order has them.
            const rt::Decimal amount = (item.EXTENDED.value() * order.EX_RATE.value()).rounded(2);
            if (fill) {
                work.clearBuffer();
                w03.PROD_CODE = code;
                w03.DATE = order.SALES_DT;
                w03.BILL_CODE = order.SALES_NO.str();
                w03.YEAR = order.YEAR;
                w03.PERIOD = order.PERIOD;
                w03.CUR = order.CUR.str();
                w03.QNTY = item.QNTY.value();
                w03.QNTY2 = item.QNTY_DEL.value();
                w03.COST = item.QNTY_CUR.value();
                w03.UNIT = item.UNIT.str();
                w03.PRICE = item.PRICE.value();
                w03.AMOUNT = amount;
                w03.ACC_CODE = order.ACC_CODE.str();
                w03.SRC_MODULE = order.SRC_MODULE.str();
                w03.DESC = item.DESC.str();
                w03.VENDOR_CODE = *vendor;
                w03.DELIVERYPAYMENTTERM = ois.SYSTEM3.str();
                w03.REQDELIVERYDATE = ois.SYSTEM4;
                w03.REQCARRIERCODE = ois.SYSTEM9.str();
                w03.TRAN_NO = item.TRAN_NO.value();
                w03.NUM = item.NUM;
                w03.PO_NO = order.PO_NO.str();
                w03.COMPANYNAME = companyName;
                w03.SALESMAN = salesman;
                // Three outcomes: Written goes on to the next line; SkipOrder leaves the rest of
                // this order and carries on with the next one, with the result still 0; anything
                // else sets the result to 1, which ends the outer loop as well. A line that was
                // not written gets no SOITEMQ entry.
                const WorkTableBuild::Added added = fill->append(worktable::kAddWfile03Order);
                if (added == WorkTableBuild::Added::SkipOrder)
                    break;
                if (added != WorkTableBuild::Added::Written) {
                    result = 1;
                    break;
                }
            } else {
                SOHeaderRow row;
                row.TRAN_NO = tran;
                row.SALES_NO = order.SALES_NO.str();
                row.SALES_DT = order.SALES_DT;
                row.SRC_MODULE = order.SRC_MODULE.str();
                row.ACC_CODE = order.ACC_CODE.str();
                row.PO_NO = order.PO_NO.str();
                row.CUR = order.CUR.str();
                row.ISSUED_BY = order.ISSUED_BY.str();
                row.PERIOD = order.PERIOD;
                row.YEAR1 = order.YEAR;
                row.VENDOR_CODE = *vendor;
                row.I_PROD_CODE = code;
                row.I_DESC1 = item.DESC.str();
                row.I_QNTY = item.QNTY.value();
                row.I_QNTY_DEL = item.QNTY_DEL.value();
                row.I_QNTY_CUR = item.QNTY_CUR.value();
                row.I_UNIT = item.UNIT.str();
                row.I_PRICE = item.PRICE.value();
                row.I_EXTENDED = amount;
                HEADERQ.push_back(std::move(row));
            }
            // The size before the push is the position the new row will get: 0 for the first. A
            // key met again points to its latest row.
            d->items.insert({ tran, item.NUM }, SOITEMQ.size());
            SOITEMQ.push_back({ tran, item.NUM, rt::clip(ois.DESC2.str()) });
        }
        if (result != 0)
            break;
    }
    // Reached after a cancel or a failed write too, so a fill that was begun is also finished. An
    // error here turns a good result into 1.
    if (fill && fill->finish(-1, {}, worktable::kAdd).isError())
        result = 1;
    return result;
}

// Adds the invoice lines of the order in the ORDER buffer to SOINVOICEITEMQ. It first picks the
// account's matching LETRANS headers and then reads the LETXSUB lines of each one.
void CORDERSUMMARY::LOADINVOICEITEMS()
{
    abc::Context &db = m_context;
    const ORDER_Record &ord = ORDER_RECORD(db);
    const QString order = ord.SALES_NO.str();
    // Each order's invoices once, however often the order is met.
    if (d->invoicedOrders.contains(order.toUpper()))
        return;
    // Marked before the read, so an order without invoices is not searched for again either.
    d->invoicedOrders.insert(order.toUpper());
    abc::FileManager &headers = Access_LETRANS(db);
    abc::FileManager &lines = Access_LETXSUB(db);
    LETRANS_Record &let = LETRANS_RECORD(db);
    const LETXSUB_Record &les = LETXSUB_RECORD(db);
    const QString account = ord.ACC_CODE.str();

    std::vector<LETRANS_Record> invoices;
    headers.clearBuffer();
    let.ACC_CODE = account;
    // Only the account is set in the key, so the walk passes over all of its entries, and source
    // module and order number are tested on each.
    headers.setFrom(headers.info().keyIndex("ACC_INV_KEY"), 1);
    while (headers.next().ok() && rt::equalsFixed(let.ACC_CODE.str(), account))
        if (let.SRC_MODULE == "ARB" && rt::equalsFixed(let.SALES_NO.str(), order))
            invoices.push_back(let);

    std::vector<SOInvoiceItemRow> rows;
    const int lineKey = lines.info().keyIndex("TRAN_NO_KEY");
    for (const LETRANS_Record &invoice : invoices) {
        lines.clearBuffer();
        LETXSUB_RECORD(db).TRAN_NO = invoice.TRAN_NO;
        // The walk starts at item 11, so lines with a lower ITEMNO are left out.
        LETXSUB_RECORD(db).ITEMNO = 11;
        lines.setFrom(lineKey, 2);
        while (lines.next().ok() && les.TRAN_NO == invoice.TRAN_NO) {
            SOInvoiceItemRow r;
            r.SALES_NO = invoice.SALES_NO.str();
            r.ACC_CODE = invoice.ACC_CODE.str();
            r.INVOICENO = invoice.DOC_NO.str();
            r.INVOICEDATE = invoice.DOC_DATE;
            r.TRAN_NO = invoice.TRAN_NO;
            r.NUM = les.ITEMNO;
            r.PROD_CODE = les.PROD_CODE.str();
            r.PROD_DESC = les.DESC.str();
            r.QNTY = les.QNTY.value();
            r.PRICE = les.PRICE.value();
            r.EXTENDED = les.AMOUNT.value();
            rows.push_back(std::move(r));
        }
    }
    if (rows.empty())
        return;
    // Held in descending order of the order number; an order's lines stay in the order read.
    const auto at = std::upper_bound(SOINVOICEITEMQ.begin(), SOINVOICEITEMQ.end(), order,
        [](const QString &number, const SOInvoiceItemRow &r) { return rt::compareFixed(number, r.SALES_NO) > 0; });
    // With SO30 and SO10 held, the rows of SO20 go in between them. Rows with an equal number are
    // passed over, so new ones land behind them.
    SOINVOICEITEMQ.insert(at, rows.begin(), rows.end());
}

// A field number it does not know gives a blank value, so grouping by it puts the lines together
// under blank.
QString CORDERSUMMARY::headerField(const SOHeaderRow &row, std::int32_t field)
{
    switch (field) {
    case kSoSalesNo:
        return row.SALES_NO;
    case kSoSrcModule:
        return row.SRC_MODULE;
    case kSoAccCode:
        return row.ACC_CODE;
    case kSoPoNo:
        return row.PO_NO;
    case kSoCur:
        return row.CUR;
    case kSoIssuedBy:
        return row.ISSUED_BY;
    case kSoVendorCode:
        return row.VENDOR_CODE;
    case kSoProdCode:
        return row.I_PROD_CODE;
    default:
        return QString();
    }
}

// Adds up HEADERQ into one SOSUMQ row per combination of the chosen fields. Only mode 99 groups;
// in any other mode each key is blank and all lines fall into a single row. An empty HEADERQ
// leaves SOSUMQ empty.
void CORDERSUMMARY::BUILDSUMMARY(std::int16_t mode, std::int32_t field1, std::int32_t field2, std::int32_t field3)
{
    SOSUMQ.clear();
    // Lookups by hash in place of queue scans: the same sums at any number of lines.
    QHash<SumKey, std::size_t> rows;
    QSet<QString> ordersMet;
    QHash<QString, int> months;
    // Turns each month label into its slot, 0 to 11. If a label occurs twice, the first slot gets
    // the sums.
    for (int m = 0; m < 12; ++m)
        if (!months.contains(MTH_STR[std::size_t(m)]))
            months.insert(MTH_STR[std::size_t(m)], m);
    const auto key = [&](const SOHeaderRow &row, std::int32_t field) {
        // Field 0 leaves that level out. Values are cut to a width of 25, so two that differ only
        // beyond it share a row.
        return mode == 99 && field != 0 ? rt::clip(rt::cutToWidth(headerField(row, field), 25)) : QString();
    };
    for (const SOHeaderRow &row : HEADERQ) {
        const SumKey k { key(row, field1), key(row, field2), key(row, field3) };
        const auto month = months.constFind(
            monthText(row.SALES_DT ? rt::yearOf(row.SALES_DT) : 0, row.SALES_DT ? rt::monthOf(row.SALES_DT) : 0));
        TOT_AMOUNT += row.I_EXTENDED;
        TOT_QTY += row.I_QNTY;
        // An order is new once in the whole run, not once per row: if its first line falls under
        // product A and its second under B, A counts 1 and B counts 0. The counts of all rows
        // therefore add up to the number of distinct orders.
        const int isNew = ordersMet.contains(row.SALES_NO.toUpper()) ? 0 : 1;
        if (isNew)
            ordersMet.insert(row.SALES_NO.toUpper());
        auto found = rows.constFind(k);
        if (found == rows.cend()) {
            SOSumRow sum;
            sum.FIELD1 = k.f1;
            sum.FIELD2 = k.f2;
            sum.FIELD3 = k.f3;
            found = rows.insert(k, SOSUMQ.size());
            SOSUMQ.push_back(std::move(sum));
        }
        // Taken only after the push above, which may move the rows and would leave an earlier
        // reference dangling.
        SOSumRow &s = SOSUMQ[*found];
        s.AMOUNT += row.I_EXTENDED;
        s.QNTY += row.I_QNTY;
        s.QNTY_CUR += row.I_QNTY_CUR;
        s.QNTY_DEL += row.I_QNTY_DEL;
        s.RECCOUNT += isNew;
        // Slot 12 totals the twelve labelled months only. With 100 in a labelled month and 50
        // outside them, AMOUNT is 150 and AMT_MONTH[12] is 100.
        if (month != months.cend()) {
            const std::size_t m = std::size_t(*month);
            s.AMT_MONTH[m] += row.I_EXTENDED;
            s.QNTY_MONTH[m] += row.I_QNTY;
            s.RECCOUNTMTH[m] += isNew;
            s.AMT_MONTH[12] += row.I_EXTENDED;
            s.QNTY_MONTH[12] += row.I_QNTY;
            s.RECCOUNTMTH[12] += isNew;
        }
    }
}

// Blank for a line that no build has recorded since the last KILL.
QString CORDERSUMMARY::itemDescription(std::int64_t tran, std::int16_t num) const
{
    const auto it = d->items.constFind({ tran, num });
    return it == d->items.cend() ? QString() : SOITEMQ[*it].DESC2;
}

QString CORDERSUMMARY::APPROVALTEXT(std::int16_t status)
{
    switch (status) {
    case 0:
        return QStringLiteral("Approved");
    case 1:
        return QStringLiteral("Pending");
    case 2:
        return QStringLiteral("Cancelled");
    case 3:
        return QStringLiteral("Not approved");
    // Other numbers still give a text, so a caller need not check the range first.
    default:
        return QStringLiteral("Unknown");
    }
}
