/*
 * Keeps purchase orders through their whole life: numbering, saving, abandoning, deleting,
 * copying, receiving into stock notes, and reporting by supplier. The functions work through
 * record buffers shared by way of the database context, so a fetch in one helper replaces what
 * another left there; code that needs a record later copies it first. Reads that only walk or
 * total go through the A_ accesses, while changes go through PURORD, PUITEM and PUR_SUB. Each
 * multi-record change opens a transaction, fetches the order again inside it, tests whether it may
 * be touched, writes, and commits last. The goods received run does this once per order, so one
 * order's failure does not undo the notes before it.
 */
#include "trade/purchases/purchaseorders.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_puitem.h"
#include "data/dictionary/tables/a_purord.h"
#include "data/dictionary/tables/a_stchdr.h"
#include "data/dictionary/tables/com_do.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/puitem.h"
#include "data/dictionary/tables/pur_sub.h"
#include "data/dictionary/tables/purord.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stcisub.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/relationmanager.h"
#include "platform/rt/date.h"
#include "platform/rt/text.h"
#include "platform/store/grouped.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "sys/autono.h"
#include "trade/objects/documenttexts.h"
#include "trade/objects/documentuse.h"
#include "trade/objects/ledgersteps.h"
#include "trade/objects/productstock.h"
#include "trade/objects/stockdocuments.h"

#include <algorithm>
#include <tuple>

namespace kmtrade
{

namespace
{

// Passed to GETAUTONO by both the goods received run and the order copy, together with the
// document code, when a number has been used and the following one is wanted.
const QString kSeries = QStringLiteral("999");
// Serves as the code for number lookup, the SRC_MODULE of each generated note, and the input to
// stockLineLetter. The three uses have to agree, or notes would be numbered under one code and
// filed under another.
const QString kGoodsReceived = QStringLiteral("SAI");

QString clipped(const QString &s)
{
    return rt::clip(s);
}

// Three-way comparison for range ends and sort keys: negative, zero or positive. Both sides are
// clipped and case is ignored, so "ab1" and "AB1" count as the same code.
int compareText(const QString &a, const QString &b)
{
    return clipped(a).compare(clipped(b), Qt::CaseInsensitive);
}

// An error that carries no code is reported as 1, so a failure can never reach the caller looking
// like the zero of success.
PurchaseResult failed(const store::Error &e, const QString &head = QString())
{
    return { e.code ? e.code : 1, head.isEmpty() ? e.text() : fileErrorMessage(head, e) };
}

// The file error lines of the generators: the step's text, then the error and the file.
QString runError(const QString &head, const store::Error &e)
{
    return head + QStringLiteral("\r\nFile error: ") + clipped(e.text()) + QStringLiteral("\r\nFile: ")
        + clipped(e.file);
}

// The numbers of an order's lines, in line order, read through A_PUITEM.
std::vector<std::int16_t> lineNumbers(abc::Context &db, const rt::Decimal &tranNo)
{
    // The numbers are collected before anything is done with them, so callers can then fetch,
    // rewrite or remove the lines one by one without disturbing the walk that found them.
    std::vector<std::int16_t> out;
    abc::FileManager &lines = kmdata::Access_A_PUITEM(db);
    // A file that will not open gives the same empty list as an order without lines. Callers that
    // must tell the two apart open the files themselves beforehand, as openAll does.
    if (!GV_CHKOPEN.OPENFILE(lines).ok())
        return out;
    auto &line = kmdata::A_PUITEM_RECORD(db);
    lines.clearBuffer();
    line.TRAN_NO = tranNo;
    lines.setFrom(lines.info().keyIndex("TRAN_NO_KEY"), 1);
    // Lines of one order lie together in this key, so the first line with another serial ends the
    // walk.
    while (lines.next().ok() && line.TRAN_NO.value() == tranNo)
        out.push_back(line.NUM);
    return out;
}

// Leaves the line in the PUITEM buffer, ready for update, remove or insert as a copy. The buffer
// is cleared first, so unsaved edits in it are lost. False covers a read error as well as a line
// that is gone.
bool fetchLine(abc::Context &db, const rt::Decimal &tranNo, std::int16_t num)
{
    abc::FileManager &lines = kmdata::Access_PUITEM(db);
    auto &pui = kmdata::PUITEM_RECORD(db);
    lines.clearBuffer();
    pui.TRAN_NO = tranNo;
    pui.NUM = num;
    return lines.fetch("TRAN_NO_KEY").ok();
}

// Replaces whatever the PURORD buffer held, including a header being edited. Callers that still
// need that header copy it before calling and put it back afterwards.
bool fetchOrder(abc::Context &db, const rt::Decimal &tranNo)
{
    abc::FileManager &orders = kmdata::Access_PURORD(db);
    orders.clearBuffer();
    kmdata::PURORD_RECORD(db).TRAN_NO = tranNo;
    return orders.fetch("TRAN_NO_KEY").ok();
}

// An order may have no PUR_SUB record, so false is an ordinary answer here: saving then inserts
// one, while abandoning and copying skip it.
bool fetchExtra(abc::Context &db, const rt::Decimal &tranNo)
{
    abc::FileManager &extras = kmdata::Access_PUR_SUB(db);
    extras.clearBuffer();
    kmdata::PUR_SUB_RECORD(db).TRAN_NO = tranNo;
    return extras.fetch("TRAN_NO_KEY").ok();
}

bool fetchAccount(abc::Context &db, const QString &code)
{
    abc::FileManager &accounts = kmdata::Access_COMPANY(db);
    accounts.clearBuffer();
    kmdata::COMPANY_RECORD(db).ACC_CODE = clipped(code);
    // A blank code is refused without a read, so a blank-keyed record can never pass for a match.
    // The buffer has already been cleared by then.
    return !clipped(code).isEmpty() && accounts.fetch("ACC_CODE_KEY").ok();
}

bool fetchProduct(abc::Context &db, const QString &code)
{
    abc::FileManager &products = kmdata::Access_PRODUCT(db);
    products.clearBuffer();
    kmdata::PRODUCT_RECORD(db).PROD_CODE = clipped(code);
    return !clipped(code).isEmpty() && products.fetch("PROD_CODE_KEY").ok();
}

// Stops at the first file that fails and hands back its error; files opened before it stay open.
// The stock note files are not among these, so the goods received run opens them itself.
store::Error openAll(abc::Context &db)
{
    for (abc::FileManager *f : { &kmdata::Access_PURORD(db), &kmdata::Access_A_PURORD(db), &kmdata::Access_PUITEM(db),
             &kmdata::Access_A_PUITEM(db), &kmdata::Access_PUR_SUB(db), &kmdata::Access_COMPANY(db),
             &kmdata::Access_PRODUCT(db), &kmdata::Access_COM_DO(db) })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*f))
            return e;
    return store::Error();
}

// The serials of the orders of `code` numbered from `first` to `last`, in number order.
std::vector<rt::Decimal> ordersInRange(abc::Context &db, const QString &code, const QString &first, const QString &last)
{
    std::vector<rt::Decimal> out;
    abc::FileManager &orders = kmdata::Access_A_PURORD(db);
    auto &apur = kmdata::A_PURORD_RECORD(db);
    orders.clearBuffer();
    apur.SRC_MODULE = clipped(code);
    apur.PO_NO = clipped(first);
    // Positions at the first number of the range, then reads on until the code changes or the
    // number passes the last one. Both ends are included, so equal ends select a single number,
    // which is how duplicatePurchaseOrder finds its source. Numbers compare as text: with "99" as
    // the end, "100" still lies inside.
    orders.setFrom(orders.info().keyIndex("SRC_MODULE_KEY"));
    while (orders.next().ok() && compareText(apur.SRC_MODULE.str(), code) == 0
        && compareText(apur.PO_NO.str(), last) <= 0)
        out.push_back(apur.TRAN_NO.value());
    return out;
}

} // namespace

// The letters are matched in capitals only. A blank or unlisted status reads as Unknown, not as
// Open.
QString purchaseStatusText(const QString &status)
{
    const QString s = clipped(status);
    if (s == u"N")
        return QStringLiteral("Open");
    if (s == u"P")
        return QStringLiteral("Pending");
    if (s == u"C")
        return QStringLiteral("Closed");
    if (s == u"L")
        return QStringLiteral("Cancelled");
    return QStringLiteral("Unknown");
}

// Adds up the amounts stored on the lines instead of working out price times quantity again. If
// the line file cannot be opened the totals come back as they started, the same as for an order
// without lines.
PurchaseTotals purchaseOrderTotals(abc::Context &db, const rt::Decimal &tranNo)
{
    PurchaseTotals totals;
    abc::FileManager &lines = kmdata::Access_A_PUITEM(db);
    if (!GV_CHKOPEN.OPENFILE(lines).ok())
        return totals;
    auto &line = kmdata::A_PUITEM_RECORD(db);
    lines.clearBuffer();
    line.TRAN_NO = tranNo;
    lines.setFrom(lines.info().keyIndex("TRAN_NO_KEY"), 1);
    while (lines.next().ok() && line.TRAN_NO.value() == tranNo) {
        totals.amount += line.EXTENDED.value();
        ++totals.items;
    }
    return totals;
}

// Totals many orders with one grouped read where purchaseOrderTotals walks the lines of a single
// order. An empty optional means that no answer could be had, and must not be taken for amounts of
// zero.
std::optional<std::map<rt::Decimal, rt::Decimal>> purchaseOrderAmounts(
    abc::Context &db, const std::vector<rt::Decimal> &tranNos)
{
    abc::FileManager &lines = kmdata::Access_A_PUITEM(db);
    if (tranNos.empty() || !GV_CHKOPEN.OPENFILE(lines).ok() || !lines.table())
        return std::nullopt;
    store::Table &table = *lines.table();
    const int number = lines.columnOf("TRAN_NO");
    const int amount = lines.columnOf("EXTENDED");
    if (number < 0 || amount < 0)
        return std::nullopt;
    // The condition compares raw stored integers, so the serials must be brought to the exact
    // number of decimal places the column keeps.
    const int places = table.def().columns[size_t(number)].places;
    store::GroupedSums spec;
    spec.by = { number };
    spec.sums = { amount };
    std::vector<store::Condition> any;
    std::map<rt::Decimal, rt::Decimal> out;
    for (const rt::Decimal &n : tranNos) {
        const rt::Decimal stored = n.rounded(places);
        __int128 scaled = stored.scaled();
        // Pads the integer up to the column's places. For a column with 2 places, 12.5 held as 125
        // with one place becomes 1250; compared unpadded it would match the wrong serial or none.
        for (int p = stored.places(); p < places; ++p)
            scaled *= 10;
        any.push_back(store::Condition::compare(number, store::Condition::Cmp::Eq, store::Value(std::int64_t(scaled))));
        // Every serial asked for gets an entry at zero first, because an order without lines
        // produces no group and would otherwise be absent from the map.
        out[n] = rt::Decimal();
    }
    spec.where = store::Condition::join(store::Condition::Kind::Or, std::move(any));
    std::vector<store::GroupedRow> groups;
    if (store::groupedSums(table, spec, groups))
        return std::nullopt;
    const int amountPlaces = table.def().columns[size_t(amount)].places;
    // There is one grouping column and one summed column, so the front of each list is the serial
    // and its total. Both are scaled integers: a sum of 12550 with 2 places is 125.50.
    for (const store::GroupedRow &g : groups)
        out[rt::Decimal::fromScaled(store::asInt(g.values.front()), places)]
            = rt::Decimal::fromScaled(g.sums.front(), amountPlaces);
    return out;
}

QString nextPurchaseOrderNumber(abc::Context &db, bool &manual)
{
    QString picture;
    // The picture is of no use to this caller and is dropped; proposedGoodsReceivedNumber hands
    // its own back.
    return nextDocumentNumber(db, kmdata::Access_A_PURORD(db), "SRC_MODULE_KEY", kPurchaseOrderCode, manual, picture);
}

// Opens the files, then leaves the choice of number and the writing of the record to
// reserveDocument. The function passed to it fills the fields that are particular to a purchase
// order.
PurchaseResult reservePurchaseOrder(abc::Context &db, bool &manual, DocumentHold *hold)
{
    if (store::Error e = openAll(db))
        return failed(e);
    auto &pur = kmdata::PURORD_RECORD(db);
    const LedgerResult r = reserveDocument(
        db, kmdata::Access_PURORD(db), kmdata::Access_A_PURORD(db), "SRC_MODULE_KEY", kPurchaseOrderCode,
        QStringLiteral(" NewNo"),
        [&] {
            // A zero serial stands for a record not yet numbered; the inserts further down rely on
            // the same rule and read the new serial back from the buffer.
            pur.TRAN_NO = 0;
            pur.ISSUED_BY = GV_CSYSTEM.UP.USERID.str();
            // Period and year follow the order date, so an order dated in March is given period 3.
            // savePurchaseOrder works them out again, since the date may have been edited by then.
            pur.PERIOD = std::int16_t(rt::monthOf(pur.PO_DT));
            pur.YEAR = std::int16_t(rt::yearOf(pur.PO_DT));
        },
        QString(), manual, hold);
    if (!r.ok())
        return { r.error,
            QStringLiteral("Unable to read P/O record for | automatic number setup. Retry function. | File error: ")
                + r.fileError.text() + QStringLiteral("|File: ") + r.fileError.file };
    return {};
}

// An empty answer means the account may be used. The vendor test applies only when typed is set,
// while the status test always applies; a blank status passes just as "N" does.
QString purchaseAccountProblem(const kmdata::COMPANY_Record &account, bool typed)
{
    const QString code = clipped(account.ACC_CODE.str());
    if (typed && clipped(account.CREDITOR_COM.str()) != u"Y")
        return QStringLiteral("The account ") + code
            + QStringLiteral(" is not a vendor, no transaction is allow.|Check Tasks > Sales > Vendor.");
    const QString status = clipped(account.SYSTEM1.str());
    if (!status.isEmpty() && status != u"N")
        return QStringLiteral("The account ") + code + QStringLiteral(" is not active, no transaction is allow.|Status is ")
            + CompanyStatusText(status) + QStringLiteral("|Check with your manager on this account status.");
    return QString();
}

// Saves the header in the PURORD buffer, its lines and its extra record as one unit. The extra
// record must be passed as a copy, not as the shared PUR_SUB buffer, because fetchExtra clears
// that buffer before the values are taken over.
PurchaseResult savePurchaseOrder(
    abc::Context &db, const kmdata::PUR_SUB_Record &extra, const std::function<store::Error()> &lines)
{
    if (store::Error e = openAll(db))
        return failed(e);
    auto &pur = kmdata::PURORD_RECORD(db);
    abc::FileManager &orders = kmdata::Access_PURORD(db);
    abc::FileManager &extras = kmdata::Access_PUR_SUB(db);
    // The lines callback and the fetch below both may overwrite the buffer, so the user's entries
    // are held here and put back on the paths that follow the fetch.
    const kmdata::PURORD_Record edited = pur;
    store::Transaction unit(db.session(), { orders.fileName() });
    if (!unit.ok())
        return failed(unit.error());
    // The callback runs inside the transaction, so line changes it makes and the header are
    // committed together. Returning an error from it stops the save before the header is touched.
    if (lines)
        if (store::Error e = lines())
            return failed(e);
    // The stored header is the one written, whatever the line forms read since.
    if (!fetchOrder(db, edited.TRAN_NO.value())) {
        pur = edited;
        return failed(store::Error::of(store::RecordNotAvailable, orders.fileName()));
    }
    // The stored record is tested, not the edited copy: the order may have been posted after the
    // form read it, and the copy would still say otherwise.
    if (clipped(pur.POSTED.str()) == u"Y") {
        pur = edited;
        return { 1, kmtrade::postedNoChangeText() };
    }
    pur = edited;
    // Derived again from the date being saved, so that period and year cannot disagree with PO_DT.
    pur.PERIOD = std::int16_t(rt::monthOf(pur.PO_DT));
    pur.YEAR = std::int16_t(rt::yearOf(pur.PO_DT));
    if (store::Error e = orders.update())
        return failed(e);
    // Ends the reservation while the unit is still open, so a failure here returns before the
    // commit.
    if (store::Error e = endReserved(db, orders, edited.TRAN_NO.value().toLongLong()))
        return failed(e);
    const kmdata::PURORD_Record written = pur;
    auto &pus = kmdata::PUR_SUB_RECORD(db);
    // Must come before the buffer is filled. The fetch tells whether to update or insert, and it
    // also overwrites the buffer, so the caller's values can only go in afterwards.
    const bool had = fetchExtra(db, written.TRAN_NO.value());
    pus = extra;
    // The serial is taken from the saved header, so the caller's record need not carry the right
    // one.
    pus.TRAN_NO = written.TRAN_NO.value();
    if (store::Error e = had ? extras.update() : extras.insert())
        return failed(e);
    if (store::Error e = unit.commit())
        return failed(e);
    // Gives the caller the header as it was written, with the period and year worked out above.
    pur = written;
    return {};
}

// Removes the lines, then the extra record, then the header, in one transaction. Parts that are
// not found are skipped, so an order abandoned before it had lines is handled too, and a serial
// with no records at all ends in success.
PurchaseResult abandonPurchaseOrder(abc::Context &db, const rt::Decimal &tranNo)
{
    if (store::Error e = openAll(db))
        return failed(e);
    abc::FileManager &orders = kmdata::Access_PURORD(db);
    store::Transaction unit(db.session(), { orders.fileName() });
    if (!unit.ok())
        return failed(unit.error());
    for (std::int16_t num : lineNumbers(db, tranNo))
        if (fetchLine(db, tranNo, num))
            if (store::Error e = kmdata::Access_PUITEM(db).remove())
                return failed(e);
    if (fetchExtra(db, tranNo))
        if (store::Error e = kmdata::Access_PUR_SUB(db).remove())
            return failed(e);
    if (fetchOrder(db, tranNo))
        if (store::Error e = orders.remove())
            return failed(e);
    if (store::Error e = unit.commit())
        return failed(e);
    return {};
}

// Deletes the order whose serial is in the PURORD buffer, so the caller must have that record
// current. The serial is copied out first because the fetch clears the buffer.
PurchaseResult deletePurchaseOrder(abc::Context &db)
{
    if (store::Error e = openAll(db))
        return failed(e);
    auto &pur = kmdata::PURORD_RECORD(db);
    const rt::Decimal tranNo = pur.TRAN_NO.value();
    abc::FileManager &orders = kmdata::Access_PURORD(db);
    store::Transaction unit(db.session(), { orders.fileName() });
    if (!unit.ok())
        return failed(unit.error());
    if (store::Error e = fetchOrder(db, tranNo) ? store::Error() : store::Error::of(store::RecordNotAvailable, orders.fileName()))
        return failed(e);
    // Read again under the lock: an order posted meanwhile stays.
    if (clipped(pur.POSTED.str()) == u"Y")
        return { 1, kmtrade::postedNoDeletionText() };
    // The delete goes through the relation manager rather than the file's own remove;
    // abandonPurchaseOrder, by contrast, removes the lines and extra record one by one.
    if (store::Error e = kmdata::Relate_PURORD(db).deleteRecord())
        return failed(e);
    if (store::Error e = unit.commit())
        return failed(e);
    return {};
}

void removeEmptyPurchaseOrder(abc::Context &db)
{
    if (!openAll(db).ok())
        return;
    auto &pur = kmdata::PURORD_RECORD(db);
    // The caller may have an order in the buffer, so it is saved here and put back whether or not
    // anything was removed.
    const kmdata::PURORD_Record kept = pur;
    // Best effort: an empty order left behind is removed the next time.
    if (fetchOrder(db, rt::Decimal(0)) && clipped(pur.SRC_MODULE.str()).isEmpty())
        (void)kmdata::Access_PURORD(db).remove();
    pur = kept;
}

std::int16_t nextPurchaseLineNumber(abc::Context &db, const rt::Decimal &tranNo)
{
    return numberAfterLastLine(kmdata::Access_A_PUITEM(db), "TRAN_NO_KEY", tranNo.toLongLong());
}

// Rounds the product, not the price: 3.333 times 3 is 9.999, which becomes 10.00. The goods
// received run applies the same rule to its note lines.
rt::Decimal purchaseLineAmount(const rt::Decimal &price, const rt::Decimal &quantity)
{
    return (price * quantity).rounded(2);
}

QString proposedGoodsReceivedNumber(abc::Context &db, QString &picture, bool &manual)
{
    return nextDocumentNumber(db, kmdata::Access_A_STCHDR(db), "SRC_MODULE_KEY", kGoodsReceived, manual, picture);
}

// Makes one note per eligible order in the range and commits each separately. An error ends the
// run, but notes already committed stay and remain counted in the result. The run's number is
// moved on after each commit, so the caller finds in it the number to use next.
GoodsReceivedResult generateGoodsReceived(abc::Context &db, GoodsReceivedRun &run,
    const std::function<void(const QString &)> &inform, const std::function<void(const QString &)> &progress)
{
    GoodsReceivedResult result;
    for (abc::FileManager *f : { &kmdata::Access_STC_HDR(db), &kmdata::Access_STCITEM(db),
             &kmdata::Access_STCISUB(db) })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*f))
            return { 0, e.code ? e.code : 1, e.text() };
    if (store::Error e = openAll(db))
        return { 0, e.code ? e.code : 1, e.text() };
    const auto tell = [&](const QString &text) {
        if (progress)
            progress(text);
    };
    auto &pur = kmdata::PURORD_RECORD(db);
    auto &pui = kmdata::PUITEM_RECORD(db);
    auto &com = kmdata::COMPANY_RECORD(db);
    auto &pro = kmdata::PRODUCT_RECORD(db);
    auto &sth = kmdata::STC_HDR_RECORD(db);
    auto &stc = kmdata::STCITEM_RECORD(db);
    auto &ste = kmdata::STCISUB_RECORD(db);
    abc::FileManager &orders = kmdata::Access_PURORD(db);
    abc::FileManager &items = kmdata::Access_PUITEM(db);
    abc::FileManager &headers = kmdata::Access_STC_HDR(db);
    abc::FileManager &lines = kmdata::Access_STCITEM(db);
    abc::FileManager &memos = kmdata::Access_STCISUB(db);
    // The range is read whole first: the run rewrites the orders it walks.
    for (const rt::Decimal &serial : ordersInRange(db, run.code, run.first, run.last)) {
        // An order removed since the range was read is passed over without a message.
        if (!fetchOrder(db, serial))
            continue;
        // The row position is taken while the order is the current record, since the test for use
        // elsewhere asks for it later, after other reads.
        const store::RowId orderRow = orders.position();
        const QString poNo = clipped(pur.PO_NO.str());
        const QString status = clipped(pur.CLR.str());
        if (clipped(pur.POSTED.str()) == u"Y")
            continue;
        // Closed and cancelled orders are reported to the user and skipped, whereas posted ones
        // above are skipped silently. Neither counts as an error of the run.
        if (status == u"C" || status == u"L") {
            if (inform)
                inform(QStringLiteral("Purchase order ") + poNo
                    + (status == u"C" ? QStringLiteral(" status is closed. Cannot generate GRN")
                                      : QStringLiteral(" status is cancelled. Cannot generate GRN")));
            continue;
        }
        tell(QStringLiteral("Generating: ") + poNo);
        kmdata::PURORD_Record order = pur;
        // A missing account ends the whole run, not just this order. It is looked up before the
        // transaction opens, so nothing of this order has been written yet.
        if (!fetchAccount(db, order.ACC_CODE.str())) {
            result.error = 1;
            result.message = QStringLiteral("Unable to get debtor company profile.|Account code: ")
                + clipped(order.ACC_CODE.str());
            return result;
        }
        const kmdata::COMPANY_Record account = com;
        // Fills in the error and returns the result with the count of notes so far. The order
        // number is added to the heading so the user can see where the run ended.
        const auto stop = [&](const store::Error &e, const QString &head) {
            result.error = e.code ? e.code : 1;
            result.message = runError(head + QStringLiteral("|P/O No: ") + poNo, e);
            return result;
        };
        // The note, its lines, the order lines' quantities and the order's close: all or nothing.
        store::Transaction unit(db.session(), { headers.fileName(), orders.fileName() });
        if (!unit.ok())
            return stop(unit.error(), QStringLiteral("GRN Generation Error."));
        // Open for change in its form elsewhere, the order is in use: that form's Cancel would put
        // back the received quantities written here. Asked under the unit's lock.
        const auto inUse = [&] {
            if (inform)
                inform(inUseText() + QStringLiteral("|P/O No: ") + poNo);
        };
        if (heldElsewhere(orders, orderRow)) {
            inUse();
            continue;
        }
        // The delivery date becomes the note's date, with the work date standing in when none was
        // entered. The order itself only receives this date if it is closed further down.
        if (order.DEL_DT == 0)
            order.DEL_DT = run.workDate;
        headers.clearBuffer();
        sth.TRAN_NO = 0;
        sth.ACC_CODE = order.ACC_CODE.str();
        sth.DATE = order.DEL_DT;
        sth.DOC_NO = clipped(run.number);
        sth.SRC_MODULE = kGoodsReceived;
        sth.DESC = order.DESC.str();
        sth.TERMS = order.TERMS;
        sth.CUR = order.CUR.str();
        sth.EX_RATE = order.EX_RATE.value();
        sth.CLR = "N";
        sth.POSTED = "N";
        // Period and year come from the note's date, not the order's, so an order placed in March
        // and delivered in April gives a note in period 4.
        sth.PERIOD = std::int16_t(rt::monthOf(sth.DATE));
        sth.YEAR = std::int16_t(rt::yearOf(sth.DATE));
        sth.ISSUED_BY = run.user;
        sth.OUR_PO = order.PO_NO.str();
        sth.OUR_PO_DT = order.PO_DT;
        sth.MESS_CODE = account.MESSCODE.str();
        sth.AREA = account.AREA.str();
        sth.COM_TYPE = account.COM_TYPE.str();
        sth.COLL_CODE = account.COLL_CODE.str();
        if (store::Error e = headers.insert())
            return stop(e, QStringLiteral("GRN Generation Error."));
        // The insert has filled in the new serial, which ties the note's lines and memos to it.
        // Both values are kept because the serial is needed in the loop and the number after the
        // commit.
        const rt::Decimal noteSerial = sth.TRAN_NO.value();
        const QString noteNumber = clipped(sth.DOC_NO.str());
        for (std::int16_t num : lineNumbers(db, serial)) {
            if (!fetchLine(db, serial, num))
                continue;
            const rt::Decimal outstanding = pui.QNTY.value() - pui.QTY_DEL.value();
            // SYSTEM4 holds the quantity to receive this time. Unless the run is to take whatever
            // is outstanding, a line with zero there was not chosen and is skipped.
            if (!run.useOutstanding && pui.SYSTEM4.value().isZero())
                continue;
            // A line already received in full gets no note line, even if a quantity stands in
            // SYSTEM4.
            if (outstanding.sign() <= 0)
                continue;
            // Only a zero is filled in; a quantity already entered is kept. With 10 ordered, 4
            // delivered and nothing entered, 6 are received.
            if (run.useOutstanding && pui.SYSTEM4.value().isZero())
                pui.SYSTEM4 = outstanding;
            kmdata::PUITEM_Record item = pui;
            // With no matching product the buffer is replaced by a blank record, so the PURC_GLED
            // and DEF_LOC copied below are blank instead of left over from another product.
            if (!fetchProduct(db, item.PROD_CODE.str()))
                pro = kmdata::PRODUCT_Record();
            lines.clearBuffer();
            stc.TRAN_NO = noteSerial;
            stc.NUM = item.NUM;
            stc.NUM_PRN = item.NUM_PRN;
            stc.PROD_CODE = item.PROD_CODE.str();
            stc.GLED_CODE = pro.PURC_GLED.str();
            stc.QNTY = item.SYSTEM4.value();
            stc.UNIT = item.UNIT.str();
            stc.PRICE = item.PRICE.value();
            // The amount is that of the quantity received now, not the order line's own extended
            // amount.
            stc.EXTENDED = (item.PRICE.value() * item.SYSTEM4.value()).rounded(2);
            stc.LOCATION = pro.DEF_LOC.str();
            stc.DESC = item.DESC.str();
            stc.POSTED = "N";
            stc.REMARK = item.REMARK.str();
            stc.GROUP = item.GROUP.str();
            stc.DISC = item.PRICE.value();
            stc.PACKING = item.PACKING.value();
            stc.PACK_UNIT = item.PACK_UNIT.str();
            // Goods received raise stock: the line's write steps move its product's running quantity
            // by this letter; nothing here writes the product.
            stc.SYSTEM1 = stockLineLetter(kGoodsReceived);
            if (store::Error e = lines.insert())
                return stop(e, QStringLiteral("Unable to add item record."));
            memos.clearBuffer();
            ste.TRAN_NO = noteSerial;
            ste.NUM = item.NUM;
            ste.MEMO1 = item.DESC2.str();
            if (store::Error e = memos.insert())
                return stop(e, QStringLiteral("Unable to add item record."));
            const rt::Decimal received = item.QTY_DEL.value() + item.SYSTEM4.value();
            // The delivered quantity is capped at the quantity ordered: 4 delivered plus 8 now is
            // 12, stored as 10 for a line of 10. The balance therefore cannot turn negative for a
            // positive order quantity.
            item.QTY_DEL = received > item.QNTY.value() ? item.QNTY.value() : received;
            // Cleared so that the next run does not receive the same entry a second time.
            item.SYSTEM4 = 0;
            // The row is read again to make it the current record for the update. The fetch
            // overwrites the buffer, so the changed copy is put in only afterwards.
            if (!fetchLine(db, serial, num))
                return stop(store::Error::of(store::RecordNotAvailable, items.fileName()),
                    QStringLiteral("Unable to update P/O item record."));
            pui = item;
            if (store::Error e = items.update())
                return stop(e, QStringLiteral("Unable to update P/O item record."));
        }
        // Every line received (or none at all) closes the order.
        bool allReceived = true;
        for (std::int16_t num : lineNumbers(db, serial)) {
            if (!fetchLine(db, serial, num))
                continue;
            // One line still short is enough to keep the order open. The quantities are read back
            // from the file, so lines received in earlier runs count as well.
            if (pui.QTY_DEL.value() < pui.QNTY.value()) {
                allReceived = false;
                break;
            }
            // The order's number and the product as the user knows them, not run together.
            tell(QStringLiteral("Check: ") + poNo + u' ' + clipped(pui.PROD_CODE.str()));
        }
        if (allReceived) {
            // A fresh copy of the header is changed, and only in its status and delivery date,
            // rather than writing back the copy taken at the start.
            if (!fetchOrder(db, serial))
                return stop(store::Error::of(store::RecordNotAvailable, orders.fileName()),
                    QStringLiteral("GRN Generation Error."));
            pur.CLR = "C";
            pur.DEL_DT = order.DEL_DT;
            if (store::Error e = orders.update()) {
                // Held since the test above: in use all the same, and nothing of it is written.
                if (e.code == store::RecordHeld) {
                    // Undoes this order's note and line quantities before the user is told, then
                    // goes on with the next order. The run's number has not moved, so that order
                    // takes the number this one would have used.
                    unit.rollback();
                    inUse();
                    continue;
                }
                return stop(e, QStringLiteral("GRN Generation Error."));
            }
        }
        if (store::Error e = unit.commit())
            return stop(e, QStringLiteral("GRN Generation Error."));
        ++result.notes;
        QString picture;
        // Starts from the number on the committed note. It is done after the commit, so an order
        // that was skipped or failed does not use up a number.
        QString next = noteNumber;
        std::int16_t flag = 0;
        GETAUTONO(db, kGoodsReceived, kSeries, 0, next, picture, flag, 10, 30);
        run.number = next;
    }
    return result;
}

// Copies one order under a new number. If no such order exists the result comes back without an
// error being set. After a successful copy newNumber holds the number to propose next; on the
// other paths it is left as it was.
PurchaseDuplicateResult duplicatePurchaseOrder(
    abc::Context &db, const QString &code, const QString &number, QString &newNumber)
{
    PurchaseDuplicateResult result;
    if (store::Error e = openAll(db))
        return { 0, e.code ? e.code : 1, e.text() };
    const std::vector<rt::Decimal> found = ordersInRange(db, code, number, number);
    if (found.empty() || !fetchOrder(db, found.front()))
        return result;
    const rt::Decimal source = found.front();
    const QString sourceNo = clipped(kmdata::PURORD_RECORD(db).PO_NO.str());
    abc::FileManager &orders = kmdata::Access_PURORD(db);
    abc::FileManager &items = kmdata::Access_PUITEM(db);
    abc::FileManager &extras = kmdata::Access_PUR_SUB(db);
    auto &pur = kmdata::PURORD_RECORD(db);
    auto &pui = kmdata::PUITEM_RECORD(db);
    auto &pus = kmdata::PUR_SUB_RECORD(db);
    const auto stop = [&](const store::Error &e, const QString &text) {
        result.error = e.code ? e.code : 1;
        result.message = text + QStringLiteral("|File error: ") + clipped(e.text()) + QStringLiteral("|File: ")
            + clipped(e.file);
        return result;
    };
    const QString generationError
        = QStringLiteral("Generation Error.|Document No: ") + sourceNo + QStringLiteral("\r\nRetry generation.");
    // The copy with its lines and extra record: all or nothing.
    store::Transaction unit(db.session(), { orders.fileName() });
    if (!unit.ok())
        return stop(unit.error(), generationError);
    // An order open for change in a form has lines half entered: nothing is copied of it.
    if (!fetchOrder(db, source))
        return result;
    if (heldElsewhere(orders, orders.position())) {
        result.error = store::RecordHeld;
        result.message = inUseText();
        return result;
    }
    // The source's buffer is turned into the copy in place: fields not set here carry over from
    // the source. Zeroing the serial makes the insert create a new record, whose serial is read
    // back for the lines.
    pur.TRAN_NO = 0;
    pur.PO_NO = clipped(newNumber);
    pur.SRC_MODULE = clipped(code);
    pur.POSTED = "N";
    pur.CLR = "N";
    if (store::Error e = orders.insert())
        return stop(e, generationError);
    const rt::Decimal copy = pur.TRAN_NO.value();
    // The numbers are listed from the source serial, and each line is fetched from the source
    // before its serial is switched to the copy's. Line numbers stay the same in the copy.
    for (std::int16_t num : lineNumbers(db, source)) {
        if (!fetchLine(db, source, num))
            continue;
        pui.TRAN_NO = copy;
        pui.POSTED = "N";
        if (store::Error e = items.insert())
            return stop(e, QStringLiteral("Unable to add item record.\r\nDocument No: ") + sourceNo);
    }
    if (fetchExtra(db, source)) {
        pus.TRAN_NO = copy;
        if (store::Error e = extras.insert())
            return stop(e, generationError);
    }
    if (store::Error e = unit.commit())
        return stop(e, generationError);
    result.copied = 1;
    QString picture;
    std::int16_t flag = 0;
    QString next = clipped(newNumber);
    GETAUTONO(db, code, kSeries, 0, next, picture, flag, 10, 30);
    newNumber = next;
    return result;
}

// Reports the first problem only, and puts the name of the entry concerned in field. With no
// problem both the text and field are empty. Equal dates or equal product codes are valid ranges
// of one.
QString supplierQueryProblem(const SupplierQuery &query, QString &field)
{
    if (query.firstDate > query.lastDate) {
        field = QStringLiteral("FirstDate");
        return QStringLiteral("Starting date greater than ending date.");
    }
    // The account is required only when a single one is asked for; likewise the product range is
    // compared only when it limits the query.
    if (!query.allAccounts && clipped(query.account).isEmpty()) {
        field = QStringLiteral("Account");
        return QStringLiteral("No account selected.");
    }
    if (!query.allProducts && compareText(query.firstProduct, query.lastProduct) > 0) {
        field = QStringLiteral("FirstProduct");
        return QStringLiteral("Starting product code greater than ending product code.");
    }
    field.clear();
    return QString();
}

// Splits the last two address fields by position. The fourth holds two parts of 20 characters. The
// fifth holds 3 characters followed by up to 10, and these are swapped: "ABC12345" comes out as
// "12345 ABC".
QString purchaseShipToText(const kmdata::COM_DO_Record &address)
{
    const QString line4 = address.SHIP_ADDR4.str();
    const QString line5 = address.SHIP_ADDR5.str();
    const QStringList parts { clipped(address.SHIP_ADDR1.str()), clipped(address.SHIP_ADDR2.str()),
        clipped(address.SHIP_ADDR3.str()), clipped(line4.mid(0, 20)), clipped(line4.mid(20, 20)),
        clipped(line5.mid(3, 10)), clipped(line5.mid(0, 3)) };
    return clipped(parts.join(u' '));
}

// Works in two passes: the first collects the matching order headers, the second reads the lines,
// names and addresses of each. The rows therefore hold one entry per order line, and an order with
// no matching line does not appear.
std::vector<SupplierOrderLine> querySupplierOrders(
    abc::Context &db, const SupplierQuery &query, const std::function<void(const QString &)> &progress)
{
    std::vector<SupplierOrderLine> rows;
    if (!openAll(db).ok())
        return rows;
    // A blank account starts the walk at the front of the key, which is what a query over all
    // accounts needs.
    const QString account = query.allAccounts ? QString() : clipped(query.account);
    abc::FileManager &orders = kmdata::Access_A_PURORD(db);
    auto &apur = kmdata::A_PURORD_RECORD(db);
    std::vector<kmdata::PURORD_Record> found;
    orders.clearBuffer();
    apur.ACC_CODE = account;
    apur.PO_NO = QString();
    orders.setFrom(orders.info().keyIndex("ACC_PO_KEY"));
    while (orders.next().ok()) {
        // The key is in account order, so the first account beyond the one wanted ends the walk.
        if (!query.allAccounts && compareText(apur.ACC_CODE.str(), account) > 0)
            break;
        if (clipped(apur.SRC_MODULE.str()) != kPurchaseOrderCode)
            continue;
        if (progress)
            progress(QStringLiteral("Reading ") + clipped(apur.PO_NO.str()));
        // Both end dates are included. Progress has been reported by this point, so it also names
        // orders that fall outside the dates.
        if (apur.PO_DT < query.firstDate || apur.PO_DT > query.lastDate)
            continue;
        found.push_back(apur);
    }
    auto &com = kmdata::COMPANY_RECORD(db);
    auto &cdo = kmdata::COM_DO_RECORD(db);
    abc::FileManager &addresses = kmdata::Access_COM_DO(db);
    for (const kmdata::PURORD_Record &order : found) {
        // An account that cannot be found leaves the name blank; the order's lines are still
        // listed.
        const QString name = fetchAccount(db, order.ACC_CODE.str()) ? clipped(com.COMPANYNAME.str()) : QString();
        QString shipTo;
        if (fetchExtra(db, order.TRAN_NO.value())) {
            addresses.clearBuffer();
            cdo.ACC_CODE = clipped(order.ACC_CODE.str());
            // The address is chosen by the order's account together with the number in its extra
            // record. If either record is missing the ship-to text stays empty.
            cdo.NUM = kmdata::PUR_SUB_RECORD(db).DOADDR;
            if (addresses.fetch("ACC_CODE_KEY").ok())
                shipTo = purchaseShipToText(cdo);
        }
        abc::FileManager &lines = kmdata::Access_A_PUITEM(db);
        auto &line = kmdata::A_PUITEM_RECORD(db);
        lines.clearBuffer();
        line.TRAN_NO = order.TRAN_NO.value();
        lines.setFrom(lines.info().keyIndex("TRAN_NO_KEY"), 1);
        while (lines.next().ok() && line.TRAN_NO.value() == order.TRAN_NO.value()) {
            // Both ends of the product range are included, and case does not matter.
            if (!query.allProducts
                && (compareText(line.PROD_CODE.str(), query.firstProduct) < 0
                    || compareText(line.PROD_CODE.str(), query.lastProduct) > 0))
                continue;
            SupplierOrderLine row;
            row.product = clipped(line.PROD_CODE.str());
            row.description = clipped(line.DESC.str());
            row.date = order.PO_DT;
            row.quantity = line.QNTY.value();
            row.received = line.QTY_DEL.value();
            row.balance = line.QNTY.value() - line.QTY_DEL.value();
            row.price = line.PRICE.value();
            row.amount = line.EXTENDED.value();
            row.currency = clipped(order.CUR.str());
            row.number = clipped(order.PO_NO.str());
            row.orderDescription = clipped(order.DESC.str());
            row.accountName = name;
            row.shipTo = shipTo;
            row.reference = clipped(order.REF_NO.str());
            row.source = clipped(order.SRC_MODULE.str());
            rows.push_back(std::move(row));
        }
    }
    // D has no case of its own in the sort and so takes the default: description, then date, then
    // number.
    sortSupplierOrders(rows, u'D');
    return rows;
}

// Each letter selects a list of keys, compared in turn until one differs. Letters are matched in
// capitals, and anything unlisted sorts by description.
void sortSupplierOrders(std::vector<SupplierOrderLine> &rows, QChar order)
{
    // Each order: its columns in turn, texts without regard to case.
    using Key = std::function<int(const SupplierOrderLine &, const SupplierOrderLine &)>;
    // Builds a comparison for one text column from a pointer to that member. The pointer is
    // captured by value because the comparison is used after this call has returned.
    const auto text = [](QString SupplierOrderLine::*m) {
        return Key([m](const SupplierOrderLine &a, const SupplierOrderLine &b) { return compareText(a.*m, b.*m); });
    };
    const Key date = [](const SupplierOrderLine &a, const SupplierOrderLine &b) {
        return a.date < b.date ? -1 : (a.date > b.date ? 1 : 0);
    };
    const Key number = text(&SupplierOrderLine::number);
    const Key product = text(&SupplierOrderLine::product);
    std::vector<Key> keys;
    switch (order.toLatin1()) {
    case 'N':
        keys = { number, date, product };
        break;
    case 'C':
        keys = { product, date, number };
        break;
    case 'P':
        keys = { date, number, product };
        break;
    case 'R':
        keys = { text(&SupplierOrderLine::orderDescription), date, number };
        break;
    case 'A':
        keys = { text(&SupplierOrderLine::accountName), text(&SupplierOrderLine::description), date, number };
        break;
    case 'S':
        keys = { text(&SupplierOrderLine::shipTo), date, number };
        break;
    default:
        keys = { text(&SupplierOrderLine::description), date, number };
        break;
    }
    // With C, two rows of the same product are placed by date, and on the same date by number.
    // Rows equal in every key must give false, as the sort requires, and being a stable sort it
    // leaves them in their former order.
    std::stable_sort(rows.begin(), rows.end(), [&](const SupplierOrderLine &a, const SupplierOrderLine &b) {
        for (const Key &k : keys)
            if (const int c = k(a, b); c != 0)
                return c < 0;
        return false;
    });
}

} // namespace kmtrade
