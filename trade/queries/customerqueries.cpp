/*
 * Answers account enquiries from the store: sales orders by customer, account activity and product
 * sales, each returned as a vector of rows or a struct of them. The shared helpers position a file
 * on a key, walk it through the one record buffer it has in the context, and hand that live buffer
 * to a callback, so values needed after the next read have to be copied out first. A query opens
 * its files before reading and gives an empty result if one does not open. Account activity first
 * tries joined reads and falls back to walking header by header, then builds its rows from the
 * same structs either way. The two sort functions reorder rows already fetched and do not touch
 * the store.
 */
#include "trade/queries/customerqueries.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/com_do.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/order.h"
#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/ori_sub.h"
#include "data/dictionary/tables/product.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/documents/ardockinds.h"
#include "objects/documents/ardocument.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"
#include "platform/store/joinedread.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "reports/kmrptb/orders/ordersummary.h"

#include <algorithm>
#include <unordered_map>

namespace kmtrade
{

namespace
{

// Item numbers within a transaction: 1 holds the total and 2 a receipt's second amount.
constexpr std::int16_t kTotalLine = 1;
constexpr std::int16_t kSecondLine = 2;
// Detail lines start here. The joined read tests for an item number above 10, which has to stay in
// step with this value.
constexpr std::int16_t kFirstDetailLine = 11;

// Both sides are clipped first, so codes that differ just in padding or letter case compare as
// equal.
int compareNoCase(const QString &a, const QString &b)
{
    return rt::clip(a).compare(rt::clip(b), Qt::CaseInsensitive);
}

// Three-way result built from operator< alone: 3 against 5 gives -1, 5 against 3 gives 1, equal
// values give 0.
template <typename T> int compareValues(const T &a, const T &b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Stops at the first file that fails to open. Files opened before it stay open, and the callers
// then return their empty result.
bool openAll(std::initializer_list<abc::FileManager *> files)
{
    for (abc::FileManager *f : files)
        if (!GV_CHKOPEN.OPENFILE(*f).ok())
            return false;
    return true;
}

// The headers of one account in ACC_INV_KEY order, one at a time in the LETRANS buffer.
template <typename Take> void walkAccount(abc::Context &db, const QString &account, Take take)
{
    abc::FileManager &headers = kmdata::Access_LETRANS(db);
    auto &let = kmdata::LETRANS_RECORD(db);
    const QString code = rt::clip(account);
    // One snapshot for the walk: the totals and allocations read beside it agree with the headers,
    // and the database's read lock is taken once rather than once per read.
    store::ReadUnit snapshot(db.session(), headers.fileName());
    headers.clearBuffer();
    let.ACC_CODE = code;
    let.DOC_NO = QString();
    headers.setFrom(headers.info().keyIndex("ACC_INV_KEY"));
    // The walk stops at the first header whose account sorts after the wanted one, or when the
    // file runs out. The callback sees the live buffer, so it must not move the LETRANS position.
    while (headers.next().ok() && compareNoCase(let.ACC_CODE.str(), code) <= 0)
        take(let);
}

// The lines of a transaction from `fromItem` on, in line order, one at a time in the LETXSUB buffer.
template <typename Take> void walkLines(abc::Context &db, std::int32_t tranNo, std::int16_t fromItem, Take take)
{
    abc::FileManager &lines = kmdata::Access_LETXSUB(db);
    auto &les = kmdata::LETXSUB_RECORD(db);
    lines.clearBuffer();
    les.TRAN_NO = tranNo;
    les.ITEMNO = fromItem;
    lines.setFrom(lines.info().keyIndex("TRAN_NO_KEY"));
    // Leaving the transaction ends the walk, so a transaction with no line from the starting
    // number on makes no call at all.
    while (lines.next().ok() && les.TRAN_NO == tranNo)
        take(les);
}

// One line of a transaction into the LETXSUB buffer; false when it has none of that number.
bool fetchLine(abc::Context &db, std::int32_t tranNo, std::int16_t itemNo)
{
    abc::FileManager &lines = kmdata::Access_LETXSUB(db);
    auto &les = kmdata::LETXSUB_RECORD(db);
    lines.clearBuffer();
    les.TRAN_NO = tranNo;
    les.ITEMNO = itemNo;
    return lines.fetch("TRAN_NO_KEY").ok();
}

// Earlier date first; documents of the same date go by number without regard to case.
bool byDateAndNumber(const AccountActivityRow &a, const AccountActivityRow &b)
{
    if (a.date != b.date)
        return a.date < b.date;
    return compareNoCase(a.documentNo, b.documentNo) < 0;
}

// Joins the five address lines with single spaces. An empty middle line leaves its space behind,
// and an address that is not found gives an empty string.
QString shipToText(abc::Context &db, const QString &account, std::int32_t number)
{
    abc::FileManager &addresses = kmdata::Access_COM_DO(db);
    auto &cdo = kmdata::COM_DO_RECORD(db);
    addresses.clearBuffer();
    cdo.ACC_CODE = rt::clip(account);
    cdo.NUM = std::int16_t(number);
    // The key field is 16 bits wide, so the range is tested on the original number: 40000 would
    // wrap to -25536 in the cast above and could fetch another address.
    if (number < -32768 || number > 32767 || !addresses.fetch("ACC_CODE_KEY").ok())
        return QString();
    QString text = cdo.SHIP_ADDR1.str();
    for (const QString &line :
        { cdo.SHIP_ADDR2.str(), cdo.SHIP_ADDR3.str(), cdo.SHIP_ADDR4.str(), cdo.SHIP_ADDR5.str() })
        text += u' ' + line;
    return rt::clip(text);
}

// Whether the order's type and approval pass the ticks; values outside the known ones always do.
bool orderPasses(const kmdata::ORDER_Record &order, const SalesOrderQueryCriteria &c)
{
    const QString complete = order.COMPLETE.str();
    // Delivery 1 keeps orders with COMPLETE at Y, 2 keeps those at N, and other values of the
    // criterion keep both.
    if ((c.delivery == 1 && complete != u"Y") || (c.delivery == 2 && complete != u"N"))
        return false;
    const rt::Decimal type = order.SYSTEM6.value();
    if ((type == rt::Decimal(0) && !c.production) || (type == rt::Decimal(1) && !c.sample))
        return false;
    const rt::Decimal status = order.SYSTEM7.value();
    // The position in this array is the status number. An order with status 2 is dropped when
    // `cancelled` is not ticked, while one with status 7 matches no position and passes.
    const bool ticks[] = { c.approved, c.pending, c.cancelled, c.notApproved };
    for (int s = 0; s < 4; ++s)
        if (status == rt::Decimal(s) && !ticks[s])
            return false;
    return true;
}

// Quantity choice 1 keeps lines with nothing left to deliver and 2 keeps lines still open; amount
// choice 1 keeps non-zero amounts and 2 keeps zero ones. With 10 ordered, 10 or 12 delivered
// counts as not open, and 9 delivered as open.
bool linePasses(const kmdata::ORDITEM_Record &line, const SalesOrderQueryCriteria &c)
{
    const bool open = line.QNTY.value() > line.QNTY_DEL.value();
    if ((c.itemQuantity == 1 && open) || (c.itemQuantity == 2 && !open))
        return false;
    const bool zero = line.EXTENDED.value().isZero();
    return !((c.itemAmount == 1 && zero) || (c.itemAmount == 2 && !zero));
}

} // namespace

// ------------------------------------------------------------------------------------------
// Sales orders by customer.

QString approvalStatusText(const rt::Decimal &status)
{
    // The status is a decimal, so it is matched against the whole numbers 0 to 3 rather than
    // converted. A value such as 1.5 matches none and takes the text for -1.
    for (std::int16_t s = 0; s < 4; ++s)
        if (status == rt::Decimal(s))
            return CORDERSUMMARY::APPROVALTEXT(s);
    return CORDERSUMMARY::APPROVALTEXT(-1);
}

// Works in two passes: the orders that pass are copied out, then each order's lines are read and
// turned into rows. Criteria on the order are applied in the first pass and criteria on the line
// in the second.
std::vector<SalesOrderQueryRow> querySalesOrdersByCustomer(
    abc::Context &db, const QString &account, const SalesOrderQueryCriteria &criteria, const QueryProgress &progress)
{
    std::vector<SalesOrderQueryRow> rows;
    abc::FileManager &orders = kmdata::Access_ORDER(db);
    abc::FileManager &lines = kmdata::Access_ORDITEM(db);
    abc::FileManager &extras = kmdata::Access_ORI_SUB(db);
    abc::FileManager &products = kmdata::Access_PRODUCT(db);
    if (!openAll({ &orders, &lines, &extras, &products, &kmdata::Access_COM_DO(db) }))
        return rows;
    auto &ord = kmdata::ORDER_RECORD(db);
    auto &ori = kmdata::ORDITEM_RECORD(db);
    auto &ois = kmdata::ORI_SUB_RECORD(db);
    auto &pro = kmdata::PRODUCT_RECORD(db);
    const QString code = rt::clip(account);
    // Held until the function returns, so orders, lines and the lookups beside them are read from
    // one state of the database.
    store::ReadUnit snapshot(db.session(), orders.fileName());
    // The orders first: the lines' walk below moves the buffers the order walk reads by.
    std::vector<kmdata::ORDER_Record> found;
    orders.clearBuffer();
    ord.ACC_CODE = code;
    ord.SALES_NO = QString();
    orders.setFrom(orders.info().keyIndex("ACC_CODE_KEY"));
    while (orders.next().ok() && compareNoCase(ord.ACC_CODE.str(), code) == 0)
        if (orderPasses(ord, criteria))
            found.push_back(ord);
    for (const kmdata::ORDER_Record &order : found) {
        // Address and status belong to the order, so they are looked up once here and reused for
        // each of its lines.
        const QString shipTo = shipToText(db, order.ACC_CODE.str(), order.SYSTEM8);
        const QString status = approvalStatusText(order.SYSTEM7.value());
        lines.clearBuffer();
        ori.TRAN_NO = order.TRAN_NO.value();
        lines.setFrom(lines.info().keyIndex("TRAN_NO_KEY"), 1);
        // The order's lines are copied out before any row is built, which keeps the line walk
        // separate from the product and extra-data fetches below.
        std::vector<kmdata::ORDITEM_Record> orderLines;
        while (lines.next().ok() && ori.TRAN_NO.value() == order.TRAN_NO.value())
            orderLines.push_back(ori);
        for (const kmdata::ORDITEM_Record &line : orderLines) {
            // Reported before the filter, so progress also moves on lines that produce no row.
            if (progress)
                progress(rt::clip(order.SALES_NO.str()) + u' ' + rt::clip(line.PROD_CODE.str()));
            if (!linePasses(line, criteria))
                continue;
            SalesOrderQueryRow row;
            row.poNo = order.PO_NO.str();
            row.poDate = order.PO_DT;
            row.salesNo = order.SALES_NO.str();
            row.salesDate = order.SALES_DT;
            row.status = status;
            row.product = line.PROD_CODE.str();
            row.description = line.DESC.str();
            row.quantity = line.QNTY.value();
            row.unit = line.UNIT.str();
            row.price = line.PRICE.value();
            row.amount = line.EXTENDED.value();
            row.currency = order.CUR.str();
            products.clearBuffer();
            pro.PROD_CODE = line.PROD_CODE.str();
            // A line without a product code skips the lookup. When there is no product, `lastCost`
            // keeps its initial value and the row is still added.
            if (!line.PROD_CODE.str().isEmpty() && products.fetch("PROD_CODE_KEY").ok())
                row.lastCost = pro.COST_LAST.value();
            row.delivered = line.QNTY_DEL.value();
            row.balance = line.QNTY.value() - line.QNTY_DEL.value();
            row.nextDelivery = line.QNTY_CUR.value();
            extras.clearBuffer();
            ois.TRAN_NO = line.TRAN_NO.value();
            ois.NUM = line.NUM;
            // The extra data is optional: without a record for this transaction and line number,
            // the dates, carrier and payment term stay at their initial values.
            if (extras.fetch("TRAN_NO_KEY").ok()) {
                row.requestedDate = ois.SYSTEM4;
                row.carrier = ois.SYSTEM9.str();
                row.paymentTerm = ois.SYSTEM3.str();
                row.confirmedDate = std::int32_t(ois.SYSTEM5.value().toLongLong());
            }
            row.shipTo = shipTo;
            // The row's place in reading order, counting kept rows from 0. The sort uses it to
            // settle ties.
            row.seq = int(rows.size());
            rows.push_back(std::move(row));
        }
    }
    // The letter O has no case of its own in the sort and takes the default, purchase-order
    // number.
    sortSalesOrderQuery(rows, u'O');
    return rows;
}

// Sorts in place by the column the letter stands for; a letter without a case sorts by
// purchase-order number.
void sortSalesOrderQuery(std::vector<SalesOrderQueryRow> &rows, QChar code)
{
    const auto key = [code](const SalesOrderQueryRow &a, const SalesOrderQueryRow &b) {
        switch (code.unicode()) {
        case u'D':
            return compareValues(a.poDate, b.poDate);
        case u'S':
            return compareNoCase(a.salesNo, b.salesNo);
        case u'A':
            return compareValues(a.salesDate, b.salesDate);
        case u'P':
            return compareNoCase(a.product, b.product);
        default:
            return compareNoCase(a.poNo, b.poNo);
        }
    };
    std::sort(rows.begin(), rows.end(), [&](const SalesOrderQueryRow &a, const SalesOrderQueryRow &b) {
        const int c = key(a, b);
        // std::sort does not keep equal rows in order, so `seq` decides ties. The result therefore
        // depends on the chosen column alone and not on how the rows were sorted before.
        return c != 0 ? c < 0 : a.seq < b.seq;
    });
}

// ------------------------------------------------------------------------------------------
// Account activity.

QString activityDescription(const QString &code)
{
    static const std::pair<const char *, const char *> names[] = { { "ARB", "Sales Invoice" }, { "ACS", "Cash Sale" },
        { "ADN", "Debit Note" }, { "ACN", "Credit Note" }, { "ARL", "Opening Balance - Debit" },
        { "ARM", "Opening Balance - Credit" }, { "ARR", "Receipt" }, { "ARO", "Setoff" } };
    const QString c = rt::clip(code);
    for (const auto &[name, text] : names)
        if (c == QLatin1String(name))
            return QString::fromLatin1(text);
    return QString();
}

namespace
{

// One header of the account as the activity uses it: its total line (and a receipt's second line)
// and the receipt and set-off lines that settle it by the last date.
struct ActivityHeader {
    std::int32_t tranNo = 0;
    QString code;
    QString documentNo;
    QString account;
    std::int32_t date = 0;
    bool hasTotal = false;
    QString totalDescription;
    rt::Decimal total;
    bool hasSecond = false;
    rt::Decimal second;
    // The sum settling this document up to the last date. It is used for documents other than
    // receipts and set-offs.
    rt::Decimal allocated;
};

// The account's headers dated up to `lastDate` in ACC_INV_KEY order with their total lines, and the
// allocated sum of each, by two joined reads of LETRANS and LETXSUB; false when the two cannot be
// read together (the caller walks them instead).
bool readActivityHeaders(abc::Context &db, const QString &account, std::int32_t lastDate, std::vector<ActivityHeader> &out)
{
    using store::JoinedRead;
    using Cmp = store::Condition::Cmp;
    abc::FileManager &headers = kmdata::Access_LETRANS(db);
    abc::FileManager &lines = kmdata::Access_LETXSUB(db);
    store::Table *h = headers.table();
    store::Table *l = lines.table();
    // Each false return comes before `out` is touched, so the caller can fill the same vector by
    // walking.
    if (!h || !l)
        return false;
    const store::KeyDef &byAccount = h->def().keys[headers.info().keyIndex("ACC_INV_KEY")];
    const store::KeyDef &byDocument = l->def().keys[lines.info().keyIndex("SRC_MODULE_KEY")];
    const auto hc = [&](const char *f) { return JoinedRead::column(0, headers.columnOf(f)); };
    // Tests in separate inner lists must all hold, while those sharing an inner list are
    // alternatives, as with the two payer codes further down. Here that means this account and a
    // date no later than the last.
    const std::vector<std::vector<JoinedRead::Test>> ofAccount { { { hc("ACC_CODE"), Cmp::Eq, rt::clip(account),
                                                                     byAccount.noCase() } },
        { { hc("DOC_DATE"), Cmp::Le, std::int64_t(lastDate), false } } };
    const auto on = [&](int read, const char *field, int column, bool noCase) {
        return JoinedRead::Source::On { JoinedRead::column(read, headers.columnOf(field)), column, noCase };
    };

    JoinedRead read;
    // Source 0 is the header, 1 its total line and 2 its second line. Both lines are optional, so
    // a header lacking them still comes back, and source 2 is joined for ARR headers alone.
    read.sources = { { h, {}, {}, false, {} },
        { l, { on(0, "TRAN_NO", lines.columnOf("TRAN_NO"), false) }, { { lines.columnOf("ITEMNO"), std::int64_t(kTotalLine) } },
            true, {} },
        { l, { on(0, "TRAN_NO", lines.columnOf("TRAN_NO"), false) },
            { { lines.columnOf("ITEMNO"), std::int64_t(kSecondLine) } }, true,
            { { hc("SRC_MODULE"), Cmp::Eq, QStringLiteral("ARR") } } } };
    read.tests = ofAccount;
    // Repeats the parts of the key so the rows arrive in key order; the row id then fixes the
    // order of headers with equal keys.
    for (const store::KeyPart *part = byAccount.parts; part < byAccount.parts + byAccount.partCount; ++part)
        read.order.push_back({ JoinedRead::column(0, part->column), part->descending, byAccount.noCase() });
    read.order.push_back({ JoinedRead::rowId(0), false, false });
    // The loop that fills `out` reads these columns by position, r[0] to r[9], so a change in
    // their order has to be made there too.
    read.columns = { hc("TRAN_NO"), hc("SRC_MODULE"), hc("DOC_NO"), hc("ACC_CODE"), hc("DOC_DATE"), JoinedRead::rowId(1),
        JoinedRead::column(1, lines.columnOf("DESC")), JoinedRead::column(1, lines.columnOf("AMOUNT")),
        JoinedRead::rowId(2), JoinedRead::column(2, lines.columnOf("AMOUNT")) };
    std::vector<store::Row> rows;
    if (store::joinedRead(read, rows))
        return false;

    // What settles each: lines above 10 filed under its code and number, of a receipt or set-off
    // dated by the last date.
    JoinedRead paid;
    // Source 0 is the document being settled, 1 a line filed under its code and number, and 2 the
    // header that line belongs to, which is the payer. The date limit applies to both headers, so
    // a receipt dated after the last date does not reduce the open amount.
    paid.sources = { { h, {}, {}, false, {} },
        { l,
            { on(0, "SRC_MODULE", byDocument.parts[0].column, byDocument.noCase()),
                on(0, "DOC_NO", byDocument.parts[1].column, byDocument.noCase()) },
            {}, false, {} },
        { h, { { JoinedRead::column(1, lines.columnOf("TRAN_NO")), headers.columnOf("TRAN_NO"), false } }, {}, false, {} } };
    const int payer = JoinedRead::column(2, headers.columnOf("SRC_MODULE"));
    const bool codesNoCase = h->def().keys[headers.info().keyIndex("SRC_MODULE_KEY")].noCase();
    paid.tests = ofAccount;
    paid.tests.push_back({ { JoinedRead::column(1, lines.columnOf("ITEMNO")), Cmp::Gt, std::int64_t(10), false } });
    paid.tests.push_back({ { payer, Cmp::Eq, QStringLiteral("ARR"), codesNoCase },
        { payer, Cmp::Eq, QStringLiteral("ARO"), codesNoCase } });
    paid.tests.push_back({ { JoinedRead::column(2, headers.columnOf("DOC_DATE")), Cmp::Le, std::int64_t(lastDate), false } });
    std::vector<store::GroupedRow> sums;
    if (store::joinedSums(paid, { hc("TRAN_NO") }, { JoinedRead::column(1, lines.columnOf("AMOUNT")) }, sums))
        return false;
    // Keyed by the settled document's TRAN_NO. The sums are still whole numbers in the scale of
    // the AMOUNT column.
    std::unordered_map<std::int64_t, std::int64_t> allocated;
    for (const store::GroupedRow &g : sums)
        allocated[store::asInt(g.values[0])] = g.sums[0];

    // Stored amounts are scaled integers: with two places, 12345 becomes 123.45.
    const int places = l->def().columns[lines.columnOf("AMOUNT")].places;
    const auto amount = [&](const store::Value &v) { return rt::Decimal::fromScaled(store::asInt(v), places); };
    out.clear();
    out.reserve(rows.size());
    for (const store::Row &r : rows) {
        ActivityHeader a;
        a.tranNo = std::int32_t(store::asInt(r[0]));
        a.code = store::asText(r[1]);
        a.documentNo = store::asText(r[2]);
        a.account = store::asText(r[3]);
        a.date = std::int32_t(store::asInt(r[4]));
        // The row id of an optional line reads as 0 when the join found none, which is how a
        // missing line is told from one with a zero amount.
        a.hasTotal = store::asInt(r[5]) != 0;
        a.totalDescription = store::asText(r[6]);
        a.total = amount(r[7]);
        a.hasSecond = store::asInt(r[8]) != 0;
        a.second = amount(r[9]);
        if (const auto found = allocated.find(store::asInt(r[0])); found != allocated.end())
            a.allocated = rt::Decimal::fromScaled(found->second, places);
        out.push_back(std::move(a));
    }
    return true;
}

} // namespace

// Documents before `firstDate` go into the balance brought forward and the others become activity
// rows. Documents with an open amount are also listed as outstanding, whichever side of
// `firstDate` they fall on.
AccountActivity queryAccountActivity(abc::Context &db, const QString &account, std::int32_t firstDate,
    std::int32_t lastDate, bool paymentDetails, const QueryProgress &progress)
{
    AccountActivity out;
    out.broughtForward = rt::Decimal(0).rounded(2);
    if (!openAll({ &kmdata::Access_LETRANS(db), &kmdata::Access_LETXSUB(db) }))
        return out;
    // One snapshot: the totals and allocations agree with the headers.
    store::ReadUnit snapshot(db.session(), kmdata::Access_LETRANS(db).fileName());
    std::vector<ActivityHeader> headers;
    if (!readActivityHeaders(db, account, lastDate, headers)) {
        // Tables kept apart: each header's lines and allocations read on their own.
        CARDOCUMENT documents(db);
        documents.INIT(GV_CSYSTEM);
        walkAccount(db, account, [&](const kmdata::LETRANS_Record &header) {
            // The walk runs by account and document number, not by date, so a later header is
            // passed over and the walk goes on.
            if (header.DOC_DATE > lastDate)
                return;
            ActivityHeader a;
            a.tranNo = header.TRAN_NO;
            a.code = rt::clip(header.SRC_MODULE.str());
            a.documentNo = header.DOC_NO.str();
            a.account = header.ACC_CODE.str();
            a.date = header.DOC_DATE;
            // A reference to the shared LETXSUB buffer: the second fetch below overwrites what the
            // first one read, so the total is copied out in between.
            const auto &line = kmdata::LETXSUB_RECORD(db);
            if ((a.hasTotal = fetchLine(db, a.tranNo, kTotalLine))) {
                a.totalDescription = line.DESC.str();
                a.total = line.AMOUNT.value();
            }
            if (a.code == u"ARR" && (a.hasSecond = fetchLine(db, a.tranNo, kSecondLine)))
                a.second = line.AMOUNT.value();
            if (a.code != u"ARR" && a.code != u"ARO") {
                rt::Decimal foreign;
                documents.SUMALLOCATED(a.code, a.documentNo, 2, lastDate, a.allocated, foreign);
            }
            headers.push_back(std::move(a));
        });
    }
    rt::Dec<15, 2> bf;
    for (const ActivityHeader &header : headers) {
        if (progress)
            progress(QStringLiteral("Reading record ") + rt::clip(header.account) + u' ' + rt::clip(header.documentNo));
        const QString code = rt::clip(header.code);
        AccountActivityRow row;
        row.description = activityDescription(code);
        // A document of unknown kind is left out entirely: no row, and no effect on the balance
        // brought forward.
        if (row.description.isEmpty())
            continue;
        row.date = header.date;
        row.documentNo = header.documentNo;
        const bool before = header.date < firstDate;
        const std::int32_t tranNo = header.tranNo;
        const bool receipt = code == u"ARR";
        const bool setoff = code == u"ARO";
        if (!receipt && !setoff) {
            rt::Dec<15, 2> amount;
            if (header.hasTotal) {
                if (!header.totalDescription.isEmpty())
                    row.description = header.totalDescription;
                // Credit-side documents are turned negative, and the sign then picks the column. A
                // credit-side total of 100.00 becomes -100.00 and shows as 100.00 credit; a
                // negative total on the other side also lands in credit.
                amount = CLEDGERTRAN::ARSIDE(code) == u"C" ? -header.total : header.total;
            }
            const rt::Decimal value = amount.value();
            const bool debit = value.sign() >= 0;
            row.debit = debit ? value : rt::Decimal(0).rounded(2);
            row.credit = debit ? rt::Decimal(0).rounded(2) : -value;
            const rt::Decimal &allocated = header.allocated;
            // The allocation is taken off the side the document stands on. An invoice of 100.00
            // with 60.00 allocated is listed as outstanding with 40.00, while its activity row
            // keeps the full 100.00.
            const rt::Dec<15, 2> open = debit ? row.debit - allocated : row.credit - allocated.abs();
            if (!open.isZero()) {
                AccountActivityRow left = row;
                left.debit = debit ? open.value() : rt::Decimal(0).rounded(2);
                left.credit = debit ? rt::Decimal(0).rounded(2) : open.value();
                out.outstanding.push_back(left);
            }
            if (before)
                bf = bf.value() + value;
            else
                out.activity.push_back(row);
            continue;
        }
        if (paymentDetails) {
            const QString lead = receipt ? QStringLiteral("Receipt - ") : QStringLiteral("Setoff - ");
            walkLines(db, tranNo, kFirstDetailLine, [&](const kmdata::LETXSUB_Record &line) {
                AccountActivityRow paid = row;
                paid.description = lead + line.PROD_CODE.str();
                // The side comes from the kind of document the line settles, and is its opposite:
                // a line against a credit-side document goes to debit, any other to credit.
                const bool toDebit = CLEDGERTRAN::ARSIDE(line.SRC_MODULE.str()) == u"C";
                const rt::Decimal amount = line.AMOUNT.value();
                paid.debit = toDebit ? amount : rt::Decimal(0);
                paid.credit = toDebit ? rt::Decimal(0) : rt::Dec<15, 2>(amount).value();
                if (before)
                    bf = bf.value() + (toDebit ? amount : -amount);
                else
                    out.activity.push_back(paid);
            });
            continue;
        }
        // Without payment details the document becomes a single row. A receipt credits its total
        // and second line; a set-off adds up its detail lines by DRCR, so 30.00 on each side shows
        // in both columns and leaves the balance as it was.
        rt::Decimal debit(0);
        rt::Decimal credit(0);
        if (receipt) {
            if (header.hasTotal)
                credit += header.total;
            if (header.hasSecond)
                credit += header.second;
        } else {
            walkLines(db, tranNo, kFirstDetailLine, [&](const kmdata::LETXSUB_Record &line) {
                if (line.DRCR.str() == u"D")
                    debit += line.AMOUNT.value();
                else
                    credit += line.AMOUNT.value();
            });
        }
        row.debit = debit;
        row.credit = rt::Dec<15, 2>(credit).value();
        if (before)
            bf = bf.value() + debit - credit;
        else
            out.activity.push_back(row);
    }
    out.broughtForward = bf.value();
    std::stable_sort(out.activity.begin(), out.activity.end(), byDateAndNumber);
    std::stable_sort(out.outstanding.begin(), out.outstanding.end(), byDateAndNumber);
    // The running balance needs the sorted order, so it is worked out last. From 50.00 brought
    // forward, a debit of 100.00 gives 150.00 and a following credit of 30.00 gives 120.00.
    rt::Dec<15, 2> balance = out.broughtForward;
    for (AccountActivityRow &row : out.activity) {
        balance = balance.value() + row.debit - row.credit;
        row.balance = balance.value();
        if (progress)
            progress(QStringLiteral("Sorting ") + rt::clip(row.documentNo));
    }
    return out;
}

// ------------------------------------------------------------------------------------------
// Product sales.

std::vector<ProductSalesRow> queryProductSales(
    abc::Context &db, const QString &account, const ProductSalesCriteria &criteria, const QueryProgress &progress)
{
    std::vector<ProductSalesRow> rows;
    if (!openAll({ &kmdata::Access_LETRANS(db), &kmdata::Access_LETXSUB(db) }))
        return rows;
    const QString base = rt::clip(GV_CSYSTEM.KM.CURRENCY.str());
    walkAccount(db, account, [&](const kmdata::LETRANS_Record &header) {
        if (progress)
            progress(QStringLiteral("Reading ") + rt::clip(header.DOC_NO.str()));
        if (CLEDGERTRAN::ISDOCKIND(header.SRC_MODULE.str(), 1) != 1)
            return;
        // Both end dates are included.
        if (!criteria.allDates && (header.DOC_DATE < criteria.firstDate || header.DOC_DATE > criteria.lastDate))
            return;
        // The rows take their date, currency and number from this copy, which stays the same
        // whatever happens to the LETRANS buffer during the line walk.
        const kmdata::LETRANS_Record let = header;
        walkLines(db, let.TRAN_NO, kFirstDetailLine, [&](const kmdata::LETXSUB_Record &line) {
            // Plain comparison of the padded codes, as the key would order them.
            if (!criteria.allProducts
                && (rt::compareFixed(line.PROD_CODE.str(), criteria.firstProduct) < 0
                    || rt::compareFixed(line.PROD_CODE.str(), criteria.lastProduct) > 0))
                return;
            ProductSalesRow row;
            row.product = rt::clip(rt::cutToWidth(line.PROD_CODE.str(), 15));
            row.description = line.DESC.str();
            row.date = let.DOC_DATE;
            row.quantity = line.QNTY.value();
            // A header without a currency is shown in the system's own currency.
            row.currency = let.CUR.str().isEmpty() ? base : let.CUR.str();
            // The price before discount comes from DISC and the price after it from PRICE.
            row.price = line.DISC.value();
            row.discountRate = line.DISC_RT.value();
            row.discountedPrice = line.PRICE.value();
            // The foreign amount is preferred, and zero there means the line has just the AMOUNT
            // value.
            row.amount = line.FOREIGNAMOUNT.value().isZero() ? line.AMOUNT.value() : line.FOREIGNAMOUNT.value();
            // Lines marked D count against sales: 25.00 becomes -25.00.
            if (line.DRCR.str() == u"D")
                row.amount = -row.amount;
            row.documentNo = let.DOC_NO.str();
            row.unit = line.UNIT.str();
            row.source = let.SRC_MODULE.str();
            rows.push_back(std::move(row));
        });
    });
    std::stable_sort(rows.begin(), rows.end(), [](const ProductSalesRow &a, const ProductSalesRow &b) {
        if (const int c = compareNoCase(a.product, b.product))
            return c < 0;
        if (a.date != b.date)
            return a.date < b.date;
        return compareNoCase(a.documentNo, b.documentNo) < 0;
    });
    return rows;
}

// Sort choice 1 orders by date and document number, any other by product and date. The sort is
// stable, so choosing product after date keeps rows of one product and date in document order.
void sortProductSales(std::vector<ProductSalesRow> &rows, int sortBy)
{
    std::stable_sort(rows.begin(), rows.end(), [sortBy](const ProductSalesRow &a, const ProductSalesRow &b) {
        if (sortBy == 1) {
            if (a.date != b.date)
                return a.date < b.date;
            return compareNoCase(a.documentNo, b.documentNo) < 0;
        }
        if (const int c = compareNoCase(a.product, b.product))
            return c < 0;
        return a.date < b.date;
    });
}

} // namespace kmtrade
