/*
 * Reserves, saves, reorders, duplicates and removes sales orders, and answers the checks and sums
 * their forms ask for. The ORDER, ORDITEM and ORI_SUB buffers are shared state: the writers take
 * their input from them or load them, while scans go through the second access paths A_ORDER and
 * A_ORDITEM so that the main buffers keep their record. Writing functions open the files first,
 * then work inside a store transaction and commit as their last step, so an early return commits
 * nothing. A failure comes back as a nonzero code with a message, and one in the product file gets
 * its own text about the committed balance.
 */
#include "trade/sales/salesorders.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_order.h"
#include "data/dictionary/tables/a_orditem.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/ctrlcode.h"
#include "data/dictionary/tables/order.h"
#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/ori_sub.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/salectrl.h"
#include "data/kmdata.h"
#include "data/orderquantity.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/relationmanager.h"
#include "platform/rt/date.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "trade/objects/documenttexts.h"
#include "trade/objects/documentuse.h"
#include "trade/objects/ledgersteps.h"

#include <algorithm>

namespace kmtrade
{

namespace
{

QString clipped(const QString &s)
{
    return rt::clip(s);
}

// An error without a code becomes 1, so a caller testing for nonzero still sees the failure.
SalesResult failed(const QString &head, const store::Error &e)
{
    return { e.code ? e.code : 1, fileErrorMessage(head, e) };
}

// Stops at the first file that will not open. The writers call it before starting their
// transaction, so the helpers below find the files open.
store::Error openAll(abc::Context &db)
{
    for (abc::FileManager *f : { &kmdata::Access_ORDER(db), &kmdata::Access_A_ORDER(db), &kmdata::Access_ORDITEM(db),
             &kmdata::Access_A_ORDITEM(db), &kmdata::Access_ORI_SUB(db), &kmdata::Access_PRODUCT(db) })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*f))
            return e;
    return store::Error();
}

// Whether a write failed in the committed-quantity step rather than on the line itself.
bool productStepFailed(abc::Context &db, const store::Error &e)
{
    // An error names the file it arose in, and a path equal to the product table's means the line
    // write got as far as the product. An error without a file name, or a product file without a
    // table, counts as a failure of the line.
    abc::FileManager &products = kmdata::Access_PRODUCT(db);
    return products.table() && !e.file.isEmpty() && e.file == products.table()->path();
}

// The stored lines of an order, in line order: their positions and records.
std::vector<std::pair<store::RowId, kmdata::ORDITEM_Record>> storedLines(abc::Context &db, const rt::Decimal &tranNo)
{
    // The records are copied out in full before anything is changed, so callers can delete or
    // insert lines without disturbing the scan, and still have each product code for a message.
    std::vector<std::pair<store::RowId, kmdata::ORDITEM_Record>> out;
    abc::FileManager &lines = kmdata::Access_A_ORDITEM(db);
    if (!GV_CHKOPEN.OPENFILE(lines).ok())
        return out;
    auto &line = kmdata::A_ORDITEM_RECORD(db);
    lines.clearBuffer();
    line.TRAN_NO = tranNo;
    lines.setFrom(lines.info().keyIndex("TRAN_NO_KEY"), 1);
    // The key is ordered by order serial, so the first line of another order ends the run.
    while (lines.next().ok() && line.TRAN_NO.value() == tranNo)
        out.emplace_back(lines.position(), line);
    return out;
}

// Loads the line into the ORDITEM buffer and makes it the file's current record. Whatever was in
// the buffer is lost, so a caller holding edits copies them first. False covers any failed fetch,
// not only a missing line.
bool fetchLine(abc::Context &db, const rt::Decimal &tranNo, std::int16_t num)
{
    abc::FileManager &lines = kmdata::Access_ORDITEM(db);
    auto &ori = kmdata::ORDITEM_RECORD(db);
    lines.clearBuffer();
    ori.TRAN_NO = tranNo;
    ori.NUM = num;
    return lines.fetch("TRAN_NO_KEY").ok();
}

// Leaves the details in the ORI_SUB buffer when it returns true. After false the buffer must not
// be taken as a stored record; saveSalesOrderLine clears it before filling in a new one.
bool fetchDetails(abc::Context &db, const rt::Decimal &tranNo, std::int16_t num)
{
    abc::FileManager &details = kmdata::Access_ORI_SUB(db);
    if (!GV_CHKOPEN.OPENFILE(details).ok())
        return false;
    auto &ois = kmdata::ORI_SUB_RECORD(db);
    details.clearBuffer();
    ois.TRAN_NO = tranNo;
    ois.NUM = num;
    return details.fetch("TRAN_NO_KEY").ok();
}

// Deletes the line at the position with its details (the relation's cascade).
store::Error removeLineAt(abc::Context &db, store::RowId id)
{
    // The position was taken through A_ORDITEM and is used here on ORDITEM, which works because
    // both read the same stored lines. The get is needed because deleteRecord works on the current
    // record.
    if (store::Error e = kmdata::Access_ORDITEM(db).get(id))
        return e;
    return kmdata::Relate_ORDITEM(db).deleteRecord();
}

} // namespace

QString committedBalanceMessage(const QString &product)
{
    return QStringLiteral("Unable to update committed balance for ") + clipped(product)
        + QStringLiteral("|you may have to run Recalculate Balance.|") + QStringLiteral("Recalculate Balance is in|")
        + QStringLiteral("Tasks > Sales > Sales Order > Recalculate Balance.");
}

// Looks the number up through A_ORDER, which keeps the ORDER buffer out of it. The picture has to
// be passed but is not used here.
QString nextSalesOrderNumber(abc::Context &db, bool &manual)
{
    QString picture;
    return nextDocumentNumber(db, kmdata::Access_A_ORDER(db), "SRC_MODULE_KEY", kSalesOrderCode, manual, picture);
}

// The numbering and the insertion are left to reserveDocument; the function passed to it only
// fills the ORDER buffer with the starting values of a new order.
SalesResult reserveSalesOrder(abc::Context &db, bool &manual, DocumentHold *hold)
{
    if (store::Error e = openAll(db))
        return failed(QStringLiteral("Unable to add sales order record."), e);
    auto &ord = kmdata::ORDER_RECORD(db);
    const std::int32_t date = GV_CSYSTEM.KM.SYSDT;
    const LedgerResult r = reserveDocument(
        db, kmdata::Access_ORDER(db), kmdata::Access_A_ORDER(db), "SRC_MODULE_KEY", kSalesOrderCode,
        QStringLiteral(" New"),
        [&] {
            // Zero asks for a fresh serial on insertion, as in duplicateSalesOrder, which reads
            // the assigned one back after its insert.
            ord.TRAN_NO = 0;
            ord.SALES_DT = date;
            ord.PO_DT = date;
            // Period and year come from the same date as SALES_DT, so a system date in March 2024
            // gives 3 and 2024. Change them together.
            ord.PERIOD = std::int16_t(rt::monthOf(date));
            ord.YEAR = std::int16_t(rt::yearOf(date));
            ord.ISSUED_BY = GV_CSYSTEM.UP.USERID.str();
            ord.CUR = GV_CSYSTEM.KM.CURRENCY.str();
            // A rate of 1 belongs to the system currency set just above; another currency here
            // would need its own rate.
            ord.EX_RATE = 1;
            ord.COMPLETE = "N";
            ord.POSTED = "N";
            ord.SYSTEM1 = "N";
            ord.SYSTEM7 = 0;
        },
        QStringLiteral("Unable to add sales order record."), manual, hold);
    return { r.error, r.message };
}

// Removes an order that was reserved but not kept. POSTED is not looked at, so callers must pass
// only the serial of an order still being entered.
SalesResult abandonSalesOrder(abc::Context &db, const rt::Decimal &tranNo)
{
    const QString head = QStringLiteral("Unable to remove the new sales order.");
    if (store::Error e = openAll(db))
        return failed(head, e);
    abc::FileManager &headers = kmdata::Access_ORDER(db);
    store::Transaction unit(db.session(), { headers.fileName() });
    if (!unit.ok())
        return failed(head, unit.error());
    // The message uses the copied line rather than the buffer, which the deletion may have
    // changed.
    for (const auto &[id, line] : storedLines(db, tranNo))
        if (store::Error e = removeLineAt(db, id)) {
            if (productStepFailed(db, e))
                return { e.code ? e.code : 1, committedBalanceMessage(line.PROD_CODE.str()) };
            return failed(head, e);
        }
    auto &ord = kmdata::ORDER_RECORD(db);
    headers.clearBuffer();
    ord.TRAN_NO = tranNo;
    // A header that is already gone is no error: the line removals are still committed.
    if (headers.fetch("TRAN_NO_KEY").ok())
        if (store::Error e = headers.remove())
            return failed(head, e);
    if (store::Error e = unit.commit())
        return failed(head, e);
    return {};
}

// Deletes the order whose serial is in the ORDER buffer. POSTED is tested twice: first on the
// buffer, to refuse without starting a transaction, then on the stored record, which decides.
SalesResult deleteSalesOrder(abc::Context &db)
{
    const QString head = QStringLiteral("Unable to delete the sales order.");
    const SalesResult posted { 1, kmtrade::postedNoDeletionText() };
    if (store::Error e = openAll(db))
        return failed(head, e);
    auto &ord = kmdata::ORDER_RECORD(db);
    if (clipped(ord.POSTED.str()) == u"Y")
        return posted;
    // Kept aside because clearBuffer blanks the serial the later fetches need.
    const rt::Decimal tranNo = ord.TRAN_NO.value();
    abc::FileManager &headers = kmdata::Access_ORDER(db);
    store::Transaction unit(db.session(), { headers.fileName() });
    if (!unit.ok())
        return failed(head, unit.error());
    const auto lines = storedLines(db, tranNo);
    headers.clearBuffer();
    ord.TRAN_NO = tranNo;
    if (store::Error e = headers.fetch("TRAN_NO_KEY"))
        return failed(head, e);
    // Read again under the lock: an order posted meanwhile stays.
    if (clipped(ord.POSTED.str()) == u"Y")
        return posted;
    // The lines go one by one first, so a product that cannot be written is named.
    for (const auto &[id, line] : lines)
        if (store::Error e = removeLineAt(db, id)) {
            if (productStepFailed(db, e))
                return { e.code ? e.code : 1, committedBalanceMessage(line.PROD_CODE.str()) };
            return failed(head, e);
        }
    // Fetched again so that deleteRecord starts from this header, whatever the line deletions did
    // to the ORDER buffer.
    headers.clearBuffer();
    ord.TRAN_NO = tranNo;
    if (store::Error e = headers.fetch("TRAN_NO_KEY"))
        return failed(head, e);
    if (store::Error e = kmdata::Relate_ORDER(db).deleteRecord())
        return failed(head, e);
    if (store::Error e = unit.commit())
        return failed(head, e);
    return {};
}

// Removes at most one record per call, and only one with serial 0 and no module code, so a
// numbered order is not touched. The ORDER buffer ends up cleared; call it when no order is being
// edited there.
void tidySalesOrders(abc::Context &db)
{
    abc::FileManager &headers = kmdata::Access_ORDER(db);
    if (!GV_CHKOPEN.OPENFILE(headers).ok())
        return;
    auto &ord = kmdata::ORDER_RECORD(db);
    headers.clearBuffer();
    ord.TRAN_NO = 0;
    // Best effort: an empty order left behind is tidied the next time.
    if (headers.fetch("TRAN_NO_KEY").ok() && clipped(ord.SRC_MODULE.str()).isEmpty())
        (void)headers.remove();
    headers.clearBuffer();
}

// The reading half of the field mapping that saveSalesOrderLine writes: a change to one needs the
// same change to the other. A line without a details record gives the default values.
SalesLineDetails salesLineDetails(abc::Context &db, const rt::Decimal &tranNo, std::int16_t num)
{
    SalesLineDetails out;
    if (!fetchDetails(db, tranNo, num))
        return out;
    const auto &ois = kmdata::ORI_SUB_RECORD(db);
    out.requested = ois.SYSTEM4;
    // The confirmed value is held as a decimal in the file and as a 32-bit integer in the program.
    out.confirmed = std::int32_t(ois.SYSTEM5.value().toLongLong());
    out.paymentTerm = clipped(ois.SYSTEM3.str());
    out.carrier = clipped(ois.SYSTEM9.str());
    out.description = ois.DESC2.str();
    return out;
}

// Called outside a transaction the number is only a proposal, since another workstation may take
// it; saveSalesOrderLine draws it again under its lock.
std::int16_t nextSalesOrderLine(abc::Context &db, const rt::Decimal &tranNo)
{
    return numberAfterLastLine(kmdata::Access_A_ORDITEM(db), "TRAN_NO_KEY", tranNo.toLongLong());
}

// Takes the line from the ORDITEM buffer and writes it and its details as one unit. On success the
// buffer holds the line as stored, including the number drawn for a new one.
SalesResult saveSalesOrderLine(abc::Context &db, bool adding, const SalesLineDetails &details)
{
    const QString head = QStringLiteral("Unable to add item record.");
    if (store::Error e = openAll(db))
        return failed(head, e);
    abc::FileManager &lines = kmdata::Access_ORDITEM(db);
    auto &ori = kmdata::ORDITEM_RECORD(db);
    store::Transaction unit(db.session(), { lines.fileName() });
    if (!unit.ok())
        return failed(head, unit.error());
    // The reads that follow may overwrite the buffer, so the user's entry is kept here and put
    // back before the write.
    const kmdata::ORDITEM_Record edited = ori;
    if (adding) {
        // Drawn under the lock: two workstations adding to one order never share a number.
        const std::int16_t num = nextSalesOrderLine(db, edited.TRAN_NO.value());
        ori = edited;
        ori.NUM = num;
        // A new line starts with SYSTEM6 equal to its line number; swapSalesOrderLines keeps
        // SYSTEM6 with the position afterwards.
        ori.SYSTEM6 = num;
        ori.POSTED = "N";
    } else {
        // The stored line is read again: the product and total reads of the forms move the file's
        // current record.
        if (!fetchLine(db, edited.TRAN_NO.value(), edited.NUM)) {
            // The entry goes back into the buffer so that a form can still show what was typed.
            ori = edited;
            return failed(head, store::Error::of(store::RecordNotAvailable, lines.fileName()));
        }
        // The fetch made the stored line the current record; putting the edited values over it
        // lets update write them to that record.
        ori = edited;
    }
    if (store::Error e = adding ? lines.insert() : lines.update()) {
        if (productStepFailed(db, e))
            return { e.code ? e.code : 1, committedBalanceMessage(ori.PROD_CODE.str()) };
        return failed(head, e);
    }
    const kmdata::ORDITEM_Record line = ori;
    abc::FileManager &extras = kmdata::Access_ORI_SUB(db);
    auto &ois = kmdata::ORI_SUB_RECORD(db);
    // Decided by what is stored and not by adding: an old line may have no details yet, and a new
    // number may already have some, which are then updated.
    const bool had = fetchDetails(db, line.TRAN_NO.value(), line.NUM);
    if (!had) {
        extras.clearBuffer();
        ois.TRAN_NO = line.TRAN_NO.value();
        ois.NUM = line.NUM;
    }
    ois.DESC2 = details.description;
    ois.SYSTEM4 = details.requested;
    // Only the first 8 characters are kept: "30 DAYS NET" is stored as "30 DAYS ".
    ois.SYSTEM3 = details.paymentTerm.left(8);
    ois.SYSTEM9 = details.carrier;
    ois.SYSTEM5 = rt::Decimal(details.confirmed);
    if (store::Error e = had ? extras.update() : extras.insert())
        return failed(head, e);
    if (store::Error e = unit.commit())
        return failed(head, e);
    ori = line;
    return {};
}

// Only the serial and line number are taken from the buffer. The line is fetched again inside the
// transaction, so one already deleted elsewhere gives RecordNotAvailable.
SalesResult deleteSalesOrderLine(abc::Context &db)
{
    const QString head = QStringLiteral("Unable to delete item record.");
    if (store::Error e = openAll(db))
        return failed(head, e);
    auto &ori = kmdata::ORDITEM_RECORD(db);
    const rt::Decimal tranNo = ori.TRAN_NO.value();
    const std::int16_t num = ori.NUM;
    abc::FileManager &lines = kmdata::Access_ORDITEM(db);
    store::Transaction unit(db.session(), { lines.fileName() });
    if (!unit.ok())
        return failed(head, unit.error());
    if (!fetchLine(db, tranNo, num))
        return failed(head, store::Error::of(store::RecordNotAvailable, lines.fileName()));
    // Copied before the deletion, after which the buffer may no longer hold this line.
    const QString product = ori.PROD_CODE.str();
    if (store::Error e = kmdata::Relate_ORDITEM(db).deleteRecord()) {
        if (productStepFailed(db, e))
            return { e.code ? e.code : 1, committedBalanceMessage(product) };
        return failed(head, e);
    }
    if (store::Error e = unit.commit())
        return failed(head, e);
    return {};
}

// Exchanges two lines and their details while the item number in SYSTEM6 stays with the position.
// The lookups, the exchange and the item numbers share one unit, and a missing line ends it before
// anything is exchanged.
SalesResult swapSalesOrderLines(
    abc::Context &db, const rt::Decimal &tranNo, std::int16_t line, std::int16_t other, bool up)
{
    const QString head = lineMoveFailedText(up);
    const auto fail = [&](const store::Error &e) { return SalesResult { e.code ? e.code : 1, head + e.text() }; };
    if (store::Error e = openAll(db))
        return fail(e);
    abc::FileManager &lines = kmdata::Access_ORDITEM(db);
    store::Transaction unit(db.session(), { lines.fileName() });
    if (!unit.ok())
        return fail(unit.error());
    auto &ori = kmdata::ORDITEM_RECORD(db);
    // The item numbers before the swap, by position.
    if (!fetchLine(db, tranNo, line))
        return fail(store::Error::of(store::RecordNotAvailable, lines.fileName()));
    const std::int32_t lineItem = ori.SYSTEM6;
    if (!fetchLine(db, tranNo, other))
        return fail(store::Error::of(store::RecordNotAvailable, lines.fileName()));
    const std::int32_t otherItem = ori.SYSTEM6;
    const LineRows rows { &lines, "TRAN_NO_KEY", {} };
    const LineRows details { &kmdata::Access_ORI_SUB(db), "TRAN_NO_KEY", {} };
    const LedgerResult r = swapDocumentLines(db, rows, { details }, tranNo.toLongLong(), line, other, up);
    if (!r.ok())
        return { r.error, r.message };
    for (const auto &[num, item] : { std::pair { line, lineItem }, std::pair { other, otherItem } }) {
        if (!fetchLine(db, tranNo, num))
            return fail(store::Error::of(store::RecordNotAvailable, lines.fileName()));
        ori.SYSTEM6 = item;
        if (store::Error e = lines.update())
            return fail(e);
    }
    if (store::Error e = unit.commit())
        return fail(e);
    return {};
}

// Reads stored lines through A_ORDITEM, so a line being edited in ORDITEM counts with its last
// saved amount.
SalesOrderTotals salesOrderTotals(abc::Context &db, const rt::Decimal &tranNo)
{
    SalesOrderTotals totals;
    abc::FileManager &lines = kmdata::Access_A_ORDITEM(db);
    if (!GV_CHKOPEN.OPENFILE(lines).ok())
        return totals;
    auto &line = kmdata::A_ORDITEM_RECORD(db);
    lines.clearBuffer();
    line.TRAN_NO = tranNo;
    lines.setFrom(lines.info().keyIndex("TRAN_NO_KEY"), 1);
    while (lines.next().ok() && line.TRAN_NO.value() == tranNo) {
        // Rounded after each addition, not once at the end: three lines of 0.004 total 0.00, where
        // rounding their sum would give 0.01.
        totals.amount = (totals.amount + line.EXTENDED.value()).rounded(2);
        ++totals.items;
    }
    return totals;
}

// AMT is used only once the order is posted. Before that the lines are summed, since AMT may still
// be zero, as it is on a duplicated order.
rt::Decimal salesOrderListAmount(abc::Context &db, const kmdata::ORDER_Record &order)
{
    if (clipped(order.POSTED.str()) == u"Y")
        return order.AMT.value();
    return salesOrderTotals(db, order.TRAN_NO.value()).amount;
}

rt::Decimal salesLinePrice(
    abc::Context &db, int level, const kmdata::PRODUCT_Record &product, const rt::Decimal &quantity)
{
    return stockLinePrice(db, kSalesOrderCode, level, product, quantity);
}

// An empty string means there is no objection, as in the other problem functions below. Anything
// but Y in DEBTOR_COM, blank included, is refused.
QString salesAccountProblem(const kmdata::COMPANY_Record &account)
{
    if (clipped(account.DEBTOR_COM.str()) == u"Y")
        return QString();
    return QStringLiteral("The account ") + clipped(account.ACC_CODE.str())
        + QStringLiteral(" is not a customer, no transaction is allow.|Check Tasks > Sales > Customer.");
}

// Only the status values C and Y stop a sale; a blank or other status passes.
QString salesProductProblem(const kmdata::PRODUCT_Record &product)
{
    const QString status = clipped(product.SYSTEM2.str());
    // Padded to 15 characters for the message; a longer code is not cut.
    const QString code = clipped(product.PROD_CODE.str()).leftJustified(15, u' ');
    if (status == u"C")
        return QStringLiteral("Cannot sell this product ") + code + QStringLiteral("|Product status is withhold.");
    if (status == u"Y")
        return QStringLiteral("Cannot sell this product ") + code + QStringLiteral("|Status is inactive. ");
    return QString();
}

// The serial is that of the order being edited, so finding its own P/O number is not a duplicate.
// When the file cannot be opened no problem is reported.
QString salesPoProblem(abc::Context &db, const QString &account, const QString &po, const rt::Decimal &tranNo)
{
    // A blank P/O number is no number: any number of an account's orders may lack one.
    if (clipped(po).isEmpty())
        return QString();
    abc::FileManager &others = kmdata::Access_A_ORDER(db);
    if (!GV_CHKOPEN.OPENFILE(others).ok())
        return QString();
    auto &aord = kmdata::A_ORDER_RECORD(db);
    others.clearBuffer();
    aord.ACC_CODE = clipped(account);
    aord.PO_NO = clipped(po);
    if (others.fetch("PO_KEY").ok() && aord.TRAN_NO.value() != tranNo)
        return QStringLiteral("Duplicate P/O number.");
    return QString();
}

QString deliveredProblem(const kmdata::ORDITEM_Record &line)
{
    // Equal quantities pass: 10 delivered of 10 ordered is accepted, 11 is not.
    if (line.QNTY_DEL.value() > line.QNTY.value())
        return QStringLiteral("Quantity delivered cannot be more than quantity ordered.");
    return QString();
}

QString toDeliverProblem(const kmdata::ORDITEM_Record &line)
{
    // Delivering exactly the pending quantity is allowed.
    if (line.QNTY_CUR.value() > kmdata::pendingQuantity(line))
        return QStringLiteral("Quantity to deliver cannot be more than|pending quantity.");
    return QString();
}

// Starts from the default colours and replaces only those the control record sets, so a missing
// record or an unopened file still gives a usable set.
SalesLineColours salesLineColours(abc::Context &db)
{
    SalesLineColours colours;
    abc::FileManager &control = kmdata::Access_SALECTRL(db);
    if (!GV_CHKOPEN.OPENFILE(control).ok())
        return colours;
    auto &ctl = kmdata::SALECTRL_RECORD(db);
    control.clearBuffer();
    ctl.TYPE1 = "SO1";
    ctl.CODESTR = "OPT1";
    if (!control.fetch("PK_TYPE1").ok())
        return colours;
    // A colour of 0 stands for the default.
    const auto take = [](std::int32_t value, std::uint32_t &into) {
        if (value != 0)
            into = std::uint32_t(value);
    };
    // The fields do not run in the order of the states: SYSTEM4 is untouched, SYSTEM3 waiting and
    // SYSTEM5 partial.
    take(ctl.SYSTEM4, colours.untouched);
    take(ctl.SYSTEM3, colours.waiting);
    take(ctl.SYSTEM5, colours.partial);
    return colours;
}

// The first matching test wins. For 10 ordered, 0 delivered and 10 to deliver give untouched; 4
// and 0 give waiting; 4 and 6 give partial; 10 and 0 match nothing and return 0.
std::uint32_t salesLineColour(const SalesLineColours &colours, const kmdata::ORDITEM_Record &line)
{
    const rt::Decimal qty = line.QNTY.value(), delivered = line.QNTY_DEL.value(), toDeliver = line.QNTY_CUR.value();
    if (qty == toDeliver && delivered.isZero())
        return colours.untouched;
    if (toDeliver.isZero() && qty > delivered)
        return colours.waiting;
    if (!toDeliver.isZero() && qty > delivered)
        return colours.partial;
    return 0;
}

bool checksMinimumPrice(abc::Context &db)
{
    abc::FileManager &control = kmdata::Access_CTRLCODE(db);
    if (!GV_CHKOPEN.OPENFILE(control).ok())
        return false;
    auto &ctr = kmdata::CTRLCODE_RECORD(db);
    control.clearBuffer();
    ctr.TYPE = "SY1";
    ctr.CODESTR = "SY1";
    // The switch is the third character, as mid counts from 0: "001" turns the check on, "010"
    // does not. A shorter value, or a missing record, leaves it off.
    return control.fetch("TYPE_KEY").ok() && ctr.SYSTEM15.str().mid(2, 1) == u"1";
}

// Copies each order found under the source number to the new number, with its lines and details.
// Every order has its own transaction, so a failure later on leaves the earlier copies in place,
// and the result returned with the error still counts them. With no match nothing is written.
DuplicateResult duplicateSalesOrder(abc::Context &db, const QString &from, const QString &number, const QString &po,
    const std::function<void(const QString &)> &progress)
{
    DuplicateResult result;
    const QString newNumber = clipped(number);
    const auto fail = [&](int code, const QString &message) {
        result.error = code ? code : 1;
        result.message = message;
        return result;
    };
    if (store::Error e = openAll(db))
        return fail(e.code, fileErrorMessage(QStringLiteral("Generation Error."), e));
    // The source orders are read before anything is written.
    abc::FileManager &sources = kmdata::Access_A_ORDER(db);
    auto &aord = kmdata::A_ORDER_RECORD(db);
    // Collected in full first, because the copies go into the same file and key that this scan
    // walks.
    std::vector<rt::Decimal> serials;
    sources.clearBuffer();
    aord.SRC_MODULE = kSalesOrderCode;
    aord.SALES_NO = clipped(from);
    sources.setFrom(sources.info().keyIndex("SRC_MODULE_KEY"));
    // The run ends at the first record with another module code or number; case is ignored in
    // both.
    while (sources.next().ok() && clipped(aord.SRC_MODULE.str()).compare(kSalesOrderCode, Qt::CaseInsensitive) == 0
        && clipped(aord.SALES_NO.str()).compare(clipped(from), Qt::CaseInsensitive) == 0) {
        // An order open for change in a form has lines half entered: nothing is copied of it.
        if (heldElsewhere(sources, sources.position()))
            return fail(store::RecordHeld, inUseText());
        serials.push_back(aord.TRAN_NO.value());
    }

    abc::FileManager &headers = kmdata::Access_ORDER(db);
    abc::FileManager &lines = kmdata::Access_ORDITEM(db);
    abc::FileManager &extras = kmdata::Access_ORI_SUB(db);
    auto &ord = kmdata::ORDER_RECORD(db);
    auto &ori = kmdata::ORDITEM_RECORD(db);
    auto &ois = kmdata::ORI_SUB_RECORD(db);
    const QString lineHead = QStringLiteral("Unable to add item record.");
    for (const rt::Decimal &serial : serials) {
        store::Transaction unit(db.session(), { headers.fileName() });
        const auto headerFailed = [&](const store::Error &e) {
            return fail(e.code,
                QStringLiteral("Generation Error.|Document No: ") + newNumber + QStringLiteral("|File error: ")
                    + clipped(e.text()) + QStringLiteral("|File: ") + clipped(e.file)
                    + QStringLiteral("|Retry generation."));
        };
        if (!unit.ok())
            return headerFailed(unit.error());
        // The scan kept only serials, so the header is read afresh here. An order that can no
        // longer be fetched is skipped and not counted.
        headers.clearBuffer();
        ord.TRAN_NO = serial;
        if (!headers.fetch("TRAN_NO_KEY").ok())
            continue;
        // Opened in a form since it was read.
        if (heldElsewhere(headers, headers.position()))
            return fail(store::RecordHeld, inUseText());
        // Runs while the transaction is open, so a slow callback holds up the unit. It may be
        // empty.
        if (progress)
            progress(clipped(ord.SALES_NO.str()));
        const auto sourceLines = storedLines(db, serial);
        // The buffer still holds the source header, so a field not reset below is carried into the
        // copy unchanged.
        ord.TRAN_NO = 0;
        ord.SALES_NO = newNumber;
        ord.POSTED = "N";
        ord.COMPLETE = "N";
        ord.AMT = 0;
        ord.FRAMT = 0;
        ord.PO_NO = clipped(po);
        if (store::Error e = headers.insert())
            return headerFailed(e);
        // The insert has put the new serial into the buffer; the lines and details need it as
        // their key.
        const rt::Decimal copySerial = ord.TRAN_NO.value();
        for (const auto &[id, source] : sourceLines) {
            // NUM and SYSTEM6 stay as in the source, so the copy keeps its line order and item
            // numbers.
            ori = source;
            ori.TRAN_NO = copySerial;
            ori.POSTED = "N";
            ori.QNTY_DEL = 0;
            // The copy starts undelivered with everything to deliver: a source line of 10 with 4
            // delivered and 6 to deliver becomes 10, 0 and 10.
            ori.QNTY_CUR = source.QNTY.value();
            if (store::Error e = lines.insert()) {
                if (productStepFailed(db, e))
                    return fail(e.code,
                        QStringLiteral("Unable to update committed balance for ") + clipped(source.PROD_CODE.str()));
                return fail(e.code,
                    lineHead + QStringLiteral("\r\nDocument No: ") + newNumber + QStringLiteral("\r\nFile error: ")
                        + clipped(e.text()) + QStringLiteral("\r\nFile: ") + clipped(e.file));
            }
            // Details already stored under the new serial are removed first, so they neither clash
            // with the insert below nor attach themselves to a line whose source has none.
            if (fetchDetails(db, copySerial, source.NUM))
                if (store::Error e = extras.remove())
                    return fail(e.code, fileErrorMessage(lineHead + QStringLiteral("|Document No: ") + newNumber, e));
            if (fetchDetails(db, serial, source.NUM)) {
                // The fetch left the source details in the buffer, so changing the serial alone
                // turns them into the copy's record.
                ois.TRAN_NO = copySerial;
                if (store::Error e = extras.insert())
                    return fail(e.code, fileErrorMessage(lineHead + QStringLiteral("|Document No: ") + newNumber, e));
            }
        }
        if (store::Error e = unit.commit())
            return headerFailed(e);
        ++result.copied;
    }
    return result;
}

} // namespace kmtrade
