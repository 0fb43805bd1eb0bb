/*
 * Turns sales orders into stock documents in two ways. generateDeliveryOrders walks a range of
 * orders and writes a new delivery order header with its lines for each order that has something
 * to deliver. copySalesOrderLines adds the lines of one order to a stock document whose header is
 * already there. Both copy the order lines into a list first, then write inside a transaction,
 * raise the delivered quantity on the order line and mark the order complete once no line is
 * short. The record buffers are shared through the context, so values needed after another fetch
 * are copied out beforehand. proposedDeliveryOrderNumber supplies a first number for a run, and
 * deliveryOrderRunMessage puts its result into words.
 */
#include "trade/sales/generatedo.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_order.h"
#include "data/dictionary/tables/a_orditem.h"
#include "data/dictionary/tables/com_do.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/order.h"
#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/ori_sub.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/kmdata.h"
#include "data/sysoption.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "sys/autono.h"
#include "trade/objects/documentuse.h"
#include "trade/objects/stockdocuments.h"

#include <vector>

namespace kmtrade
{

namespace
{

// Handed to GETAUTONO when a run moves on to its next delivery order number.
const QString kSeries = QStringLiteral("999");

QString clipped(const QString &s)
{
    return rt::clip(s);
}

// Stops at the first file that will not open and returns its error; a default Error means that the
// whole list is open. A_ORDER and A_ORDITEM are opened beside ORDER and ORDITEM because the scans
// use the former and the updates the latter.
store::Error openAll(abc::Context &db)
{
    for (abc::FileManager *f : { &kmdata::Access_COMPANY(db), &kmdata::Access_ORDER(db), &kmdata::Access_A_ORDER(db),
             &kmdata::Access_ORDITEM(db), &kmdata::Access_A_ORDITEM(db), &kmdata::Access_ORI_SUB(db),
             &kmdata::Access_PRODUCT(db), &kmdata::Access_STC_HDR(db), &kmdata::Access_STCITEM(db),
             &kmdata::Access_COM_DO(db) })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*f))
            return e;
    return store::Error();
}

// Tells whether an error arose on the given file by comparing paths. An error that names no file,
// or a file without a table, does not match.
bool failedOn(abc::FileManager &file, const store::Error &e)
{
    return file.table() && !e.file.isEmpty() && e.file == file.table()->path();
}

// The lines of an order, in line order.
std::vector<kmdata::ORDITEM_Record> orderLines(abc::Context &db, const rt::Decimal &tranNo)
{
    // The records are copied, so callers can loop over the list while they fetch and update
    // ORDITEM. A second call after an update gives a new list and leaves the first as it was.
    std::vector<kmdata::ORDITEM_Record> out;
    abc::FileManager &lines = kmdata::Access_A_ORDITEM(db);
    auto &line = kmdata::A_ORDITEM_RECORD(db);
    lines.clearBuffer();
    line.TRAN_NO = tranNo;
    lines.setFrom(lines.info().keyIndex("TRAN_NO_KEY"), 1);
    // Records of one order lie together in this key, so the first line with another TRAN_NO ends
    // the list. An order without lines gives an empty list.
    while (lines.next().ok() && line.TRAN_NO.value() == tranNo)
        out.push_back(line);
    return out;
}

// What a line delivers: its quantity to deliver, cut to what is still pending, so that the stock
// line, the delivered quantity and the committed quantity all move by the same amount.
rt::Decimal toDeliver(const kmdata::ORDITEM_Record &line)
{
    // With 10 ordered and 7 delivered, 3 are pending: a wish for 5 gives 3, a wish for 2 gives 2.
    // A wish of zero or less, or nothing pending, gives zero, so the result is not negative.
    const rt::Decimal pending = line.QNTY.value() - line.QNTY_DEL.value();
    const rt::Decimal wanted = line.QNTY_CUR.value();
    if (wanted.sign() <= 0 || pending.sign() <= 0)
        return rt::Decimal();
    return wanted > pending ? pending : wanted;
}

// An empty result lets the order go on, and values other than 1, 2 and 3 do so. The texts begin
// with a blank because the caller puts the order number in front of them.
QString statusRefusal(const rt::Decimal &status)
{
    const long long s = status.toLongLong();
    if (s == 1)
        return QStringLiteral(" is pending. Cannot generate DO.|");
    if (s == 2)
        return QStringLiteral(" is cancelled. Cannot generate DO.|");
    if (s == 3)
        return QStringLiteral(" is unapproved. Cannot generate DO.|");
    return QString();
}

QString fileFailure(const QString &head, const QString &number, const store::Error &e)
{
    return head + QStringLiteral("\r\nSales order No: ") + number + QStringLiteral("\r\nFile error: ")
        + clipped(e.text()) + QStringLiteral("\r\nFile: ") + clipped(e.file);
}

// A delivery order that could not be written: the run may be tried again from its number.
QString headerFailure(const QString &number, const store::Error &e)
{
    return QStringLiteral("D/O Generation Error.\r\nSales Order No: ") + number + QStringLiteral("\r\nFile error: ")
        + clipped(e.text()) + QStringLiteral("\r\nFile: ") + clipped(e.file) + QStringLiteral("\r\nRetry D/O generation.");
}

} // namespace

QString proposedDeliveryOrderNumber(abc::Context &db)
{
    bool manual = false;
    QString picture;
    const QString number = nextStockDocumentNumber(db, kDeliveryOrderCode, manual, picture);
    // With manual numbering the proposal is empty, whatever number came back; otherwise it is cut
    // to ten characters.
    return manual ? QString() : number.left(10);
}

QString deliveryOrderRunMessage(const GenerateDoResult &result)
{
    // The heading depends only on the count of orders written, so a run that wrote some and passed
    // over others still reads as done, with the notes on the others following.
    QString text = result.written > 0 ? QStringLiteral("Delivery Order Generation done.|")
                                      : QStringLiteral("No delivery order generated.|");
    if (!result.nothingToDeliver.isEmpty()) {
        // A long range names its first orders only: the box must still fit the screen.
        constexpr qsizetype kNamed = 10;
        // With 13 orders the first ten are named, followed by "and 3 more"; with exactly ten no
        // such note is added.
        QStringList named = result.nothingToDeliver.mid(0, kNamed);
        if (result.nothingToDeliver.size() > kNamed)
            named << QStringLiteral("and %1 more").arg(result.nothingToDeliver.size() - kNamed);
        text += QStringLiteral("Nothing to deliver on sales order no ") + named.join(QStringLiteral(", "))
            + QStringLiteral(".|Set \"Quantity to deliver\" on their lines, then generate again.|");
    }
    return text + inUseNote(result.inUse, QStringLiteral("not generated")) + QStringLiteral(" Press OK button to continue.");
}

// Each order is written in a transaction of its own. The first real failure ends the run, and the
// orders committed before it stay written and counted in result.written. Orders that are refused,
// complete, posted, in use or without a quantity to deliver are passed over, and the run goes on.
GenerateDoResult generateDeliveryOrders(abc::Context &db, const QString &orderCode, const QString &from,
    const QString &to, const QString &firstNumber, ZeroLines zeroLines,
    const std::function<void(const QString &)> &notice, const std::function<void(const QString &)> &progress)
{
    GenerateDoResult result;
    const auto fail = [&](const store::Error &e, const QString &message) {
        // The error must not be zero on a failure, or the caller could not tell it from success. A
        // missing customer is reported with a default Error, which carries no code, so 1 stands in
        // for it.
        result.error = e.code ? e.code : 1;
        result.message = message;
        return result;
    };
    if (store::Error e = openAll(db))
        return fail(e, e.text());

    // The range is read whole first: the writes below move the order buffers.
    abc::FileManager &range = kmdata::Access_A_ORDER(db);
    auto &aord = kmdata::A_ORDER_RECORD(db);
    std::vector<rt::Decimal> serials;
    range.clearBuffer();
    aord.SRC_MODULE = orderCode;
    aord.SALES_NO = clipped(from);
    range.setFrom(range.info().keyIndex("SRC_MODULE_KEY"));
    // The range includes its last order and ends at the first record of another module. SALES_NO
    // is compared as text, not as a number: "100" comes before "99".
    while (range.next().ok() && clipped(aord.SRC_MODULE.str()) == clipped(orderCode)
        && clipped(aord.SALES_NO.str()).compare(clipped(to)) <= 0)
        serials.push_back(aord.TRAN_NO.value());

    abc::FileManager &orders = kmdata::Access_ORDER(db);
    abc::FileManager &orderItems = kmdata::Access_ORDITEM(db);
    abc::FileManager &companies = kmdata::Access_COMPANY(db);
    abc::FileManager &addresses = kmdata::Access_COM_DO(db);
    abc::FileManager &products = kmdata::Access_PRODUCT(db);
    abc::FileManager &extras = kmdata::Access_ORI_SUB(db);
    abc::FileManager &headers = kmdata::Access_STC_HDR(db);
    abc::FileManager &stockLines = kmdata::Access_STCITEM(db);
    auto &ord = kmdata::ORDER_RECORD(db);
    auto &ori = kmdata::ORDITEM_RECORD(db);
    auto &com = kmdata::COMPANY_RECORD(db);
    auto &cdo = kmdata::COM_DO_RECORD(db);
    auto &pro = kmdata::PRODUCT_RECORD(db);
    auto &ois = kmdata::ORI_SUB_RECORD(db);
    auto &sth = kmdata::STC_HDR_RECORD(db);
    auto &stc = kmdata::STCITEM_RECORD(db);
    // Read once, so that the delivery orders of one run carry the same date, period and year.
    const std::int32_t date = GV_CSYSTEM.KM.SYSDT;
    const QString letter = stockLineLetter(kDeliveryOrderCode);
    // The number for the next delivery order to be written. It is moved on only after a commit, at
    // the end of the loop.
    QString number = clipped(firstNumber);

    for (const rt::Decimal &serial : serials) {
        orders.clearBuffer();
        ord.TRAN_NO = serial;
        // The serials were collected earlier, so an order that can no longer be fetched is passed
        // over without a notice.
        if (!orders.fetch("TRAN_NO_KEY").ok())
            continue;
        const store::RowId orderRow = orders.position();
        // A copy, because the order buffer is cleared and fetched again below when the order is
        // marked complete.
        const kmdata::ORDER_Record order = ord;
        const QString salesNo = order.SALES_NO.str();
        const QString tell = QStringLiteral("Sales order no ") + salesNo.leftJustified(10);
        if (const QString refusal = statusRefusal(order.SYSTEM7.value()); !refusal.isEmpty()) {
            if (notice)
                notice(tell + refusal + QStringLiteral("Continue with next sales order."));
            continue;
        }
        // A posted order is passed over without a notice, unlike the refused and the fully
        // delivered ones.
        if (order.POSTED == "Y")
            continue;
        if (order.COMPLETE == "Y") {
            if (notice)
                notice(tell + QStringLiteral(" is fully delivered.|") + QStringLiteral("Continue with next sales order."));
            continue;
        }
        if (progress)
            progress(QStringLiteral("Generating: ") + salesNo);
        const std::vector<kmdata::ORDITEM_Record> lines = orderLines(db, serial);
        bool anything = false;
        for (const auto &line : lines)
            anything = anything || !toDeliver(line).isZero();
        // Decided before the transaction starts, so such an order gets no header and uses up no
        // number. This holds for ZeroLines::AsPending too: at least one line must have its own
        // quantity to deliver before the pending quantities of the others are taken.
        if (!anything) {
            result.nothingToDeliver << clipped(salesNo);
            continue;
        }

        companies.clearBuffer();
        com.ACC_CODE = order.ACC_CODE.str();
        if (!companies.fetch("ACC_CODE_KEY").ok())
            return fail(store::Error(), QStringLiteral("Unable to get customer record.|Account code: ")
                    + clipped(order.ACC_CODE.str()) + QStringLiteral("|"));
        const kmdata::COMPANY_Record customer = com;
        QString salesman = customer.SALESMAN.str();
        addresses.clearBuffer();
        cdo.ACC_CODE = order.ACC_CODE.str();
        cdo.NUM = std::int16_t(order.SYSTEM8);
        // The salesman of the delivery address, found by account code and address number, goes
        // before the customer's. A missing address or a blank SYSTEM2 keeps the customer's.
        if (addresses.fetch("ACC_CODE_KEY").ok() && !clipped(cdo.SYSTEM2.str()).isEmpty())
            salesman = cdo.SYSTEM2.str();

        // One unit covers the header, its lines, the delivered quantities and the COMPLETE mark of
        // this order, so that they are committed together.
        store::Transaction unit(db.session(), { headers.fileName(), orders.fileName() });
        if (!unit.ok())
            return fail(unit.error(), headerFailure(salesNo, unit.error()));
        // Asked under the unit's lock: a form that holds the order has it open for change, and
        // its Cancel would put back the lines this run delivers.
        if (heldElsewhere(orders, orderRow)) {
            result.inUse << clipped(salesNo);
            continue;
        }
        headers.clearBuffer();
        sth.TRAN_NO = 0; // drawn by the insert
        sth.ACC_CODE = order.ACC_CODE.str();
        sth.DATE = date;
        sth.DOC_NO = number;
        sth.SRC_MODULE = kDeliveryOrderCode;
        sth.DESC = order.DESC.str();
        sth.TERMS = order.TERMS;
        sth.CUR = order.CUR.str();
        sth.EX_RATE = order.EX_RATE.value();
        sth.CLR = "N";
        sth.POSTED = "N";
        sth.PERIOD = std::int16_t(rt::monthOf(date));
        sth.YEAR = std::int16_t(rt::yearOf(date));
        sth.GROUP = order.SYSTEM2.str();
        // SYSTEM3 holds two codes side by side, five characters each: "SALESP0001" gives
        // department "SALES" and project "P0001". A text of five characters or fewer leaves the
        // project empty.
        sth.DEPT = order.SYSTEM3.str().left(5);
        sth.PROJECT = order.SYSTEM3.str().mid(5, 5);
        sth.ISSUED_BY = GV_CSYSTEM.UP.USERID.str();
        sth.SALESMAN = salesman;
        sth.DOADDR = std::int16_t(order.SYSTEM8);
        sth.PO_NO = order.PO_NO.str();
        sth.PO_DT = order.PO_DT;
        sth.SALES_NO = salesNo;
        sth.MESS_CODE = customer.MESSCODE.str();
        sth.COM_TYPE = customer.COM_TYPE.str();
        sth.COLL_CODE = customer.COLL_CODE.str();
        sth.SYSTEM4 = QString::number(order.TERMS) + QStringLiteral(" days");
        if (store::Error e = headers.insert())
            return fail(e, headerFailure(salesNo, e));
        // Read after the insert, which draws the serial; the stock lines below are tied to the
        // header by it.
        const rt::Decimal doSerial = sth.TRAN_NO.value();

        // Stays true only while each line of the order, written or skipped, has nothing left to
        // deliver.
        bool complete = true;
        for (const kmdata::ORDITEM_Record &line : lines) {
            rt::Decimal qty = toDeliver(line);
            const bool zero = qty.isZero();
            if (zero && zeroLines == ZeroLines::Skip) {
                // A skipped line still counts here: if part of it is pending, the order must stay
                // open.
                complete = complete && line.QNTY.value() <= line.QNTY_DEL.value();
                continue;
            }
            // A line with 10 ordered, 4 delivered and no quantity to deliver goes out with 6. A
            // zero line that gets past both tests is written with quantity zero.
            if (zero && zeroLines == ZeroLines::AsPending && line.QNTY.value() > line.QNTY_DEL.value())
                qty = line.QNTY.value() - line.QNTY_DEL.value();

            products.clearBuffer();
            pro.PROD_CODE = line.PROD_CODE.str();
            const bool known = products.fetch("PROD_CODE_KEY").ok();
            // An unknown product does not stop the line. The blank record leaves its ledger code
            // empty, and likewise the location if the line names none.
            const kmdata::PRODUCT_Record product = known ? pro : kmdata::PRODUCT_Record();
            extras.clearBuffer();
            ois.TRAN_NO = serial;
            ois.NUM = line.NUM;
            const QString longText = extras.fetch("TRAN_NO_KEY").ok() ? ois.DESC2.str() : QString();

            stockLines.clearBuffer();
            stc.TRAN_NO = doSerial;
            stc.NUM = line.NUM;
            stc.NUM_PRN = std::int16_t(line.SYSTEM6);
            stc.PROD_CODE = line.PROD_CODE.str();
            stc.DESC = line.DESC.str();
            stc.UNIT = line.UNIT.str();
            stc.GLED_CODE = product.SALES_GLED.str();
            stc.QNTY = qty;
            stc.PRICE = line.PRICE.value();
            stc.DISC = line.SYSTEM5.value();
            // The rate is kept as text on the order line; a text that is not a number counts as
            // zero.
            stc.DISC_RT = rt::Decimal::parse(clipped(line.SYSTEM4.str())).value_or(rt::Decimal());
            // Price times quantity with four decimals kept, 2.125 times 1.5 giving 3.1875. The
            // discount is not taken off here but carried in its own fields.
            stc.EXTENDED = (line.PRICE.value() * qty).rounded(4);
            // The location on the order line goes first; the product's default is used only when
            // that is blank.
            stc.LOCATION = clipped(line.LOCATION.str()).isEmpty() ? product.DEF_LOC.str() : line.LOCATION.str();
            stc.GL_GROUP = order.SYSTEM2.str();
            stc.DEPT = order.SYSTEM3.str().left(5);
            stc.PROJECT = order.SYSTEM3.str().mid(5, 5);
            if (GV_SYSOPTION.ARGRP.FILLACODEWITHPRODGRP == 1)
                stc.GROUP = product.GROUP.str();
            stc.POSTED = "N";
            stc.REMARK = line.REMARK.str();
            stc.PACKING = line.PACKING.value();
            stc.PACK_UNIT = line.PACK_UNIT.str();
            stc.SYSTEM1 = letter;
            stc.DESC2 = longText.left(180);
            // The line's write steps move its product's stock quantity, and the order line's update
            // below its committed quantity: nothing here writes the product.
            if (store::Error e = stockLines.insert()) {
                // The insert also moves the product's stock, so its error may come from the
                // product file. The file named in the error decides which message is given.
                if (failedOn(products, e))
                    return fail(e, QStringLiteral("Unable to update stock balance for ") + clipped(line.PROD_CODE.str()));
                return fail(e, fileFailure(QStringLiteral("Unable to add item record."), salesNo, e));
            }

            orderItems.clearBuffer();
            ori.TRAN_NO = serial;
            ori.NUM = line.NUM;
            // The line is fetched again because the update needs the current record in the ORDITEM
            // buffer, not the copy in the list.
            if (store::Error e = orderItems.fetch("TRAN_NO_KEY"))
                return fail(e, fileFailure(QStringLiteral("Unable to update order item record."), salesNo, e));
            rt::Decimal delivered = ori.QNTY_DEL.value() + qty;
            // Delivered is held at the ordered quantity: if the record now shows 8 of 10 delivered
            // and 3 go out, 10 is stored, not 11.
            if (delivered > ori.QNTY.value())
                delivered = ori.QNTY.value();
            ori.QNTY_DEL = delivered;
            // Cleared so that the next run does not deliver the same quantity again.
            ori.QNTY_CUR = 0;
            if (store::Error e = orderItems.update())
                return fail(e, fileFailure(QStringLiteral("Unable to update order item record."), salesNo, e));
            complete = complete && ori.QNTY.value() <= ori.QNTY_DEL.value();
        }
        // An order with something still pending is left untouched here, so later runs can deliver
        // the rest.
        if (complete) {
            orders.clearBuffer();
            ord.TRAN_NO = serial;
            store::Error e = orders.fetch("TRAN_NO_KEY");
            if (e.ok()) {
                ord.COMPLETE = "Y";
                e = orders.update();
            }
            // Held since the test above: in use all the same, and nothing of it is written.
            if (e.code == store::RecordHeld) {
                // Takes back the header, the lines and the delivered quantities written above. The
                // number has not moved on yet, so the next order uses it.
                unit.rollback();
                result.inUse << clipped(salesNo);
                continue;
            }
            if (!e.ok())
                return fail(e, fileFailure(QStringLiteral("Unable to update order record."), salesNo, e));
        }
        if (store::Error e = unit.commit())
            return fail(e, headerFailure(salesNo, e));
        ++result.written;
        QString picture;
        std::int16_t flag = 0;
        // Reached only after a commit, so an order that was passed over leaves no gap in the
        // numbers of the run.
        GETAUTONO(db, kDeliveryOrderCode, kSeries, 0, number, picture, flag, 10, 30);
    }
    return result;
}

} // namespace kmtrade

namespace kmtrade
{

// Copies one line of the order, or all of them when onlyLine is 0, and returns how many were
// committed. Each line has its own transaction: a line that fails is reported and the next one
// tried, while an order found in use ends the call with the count so far. The notice function may
// be empty.
int copySalesOrderLines(abc::Context &db, double documentTranNo, double orderTranNo, int onlyLine, bool ordered,
    const std::function<void(const QString &)> &notice, const WritesInto &writesInto)
{
    const auto tell = [&](const QString &text) {
        if (notice)
            notice(text);
    };
    if (store::Error e = openAll(db)) {
        tell(e.text());
        return 0;
    }
    // The serials arrive as doubles and are converted once, since TRAN_NO is set and compared as a
    // decimal.
    const rt::Decimal docSerial = rt::Decimal::fromDouble(documentTranNo, 0);
    const rt::Decimal orderSerial = rt::Decimal::fromDouble(orderTranNo, 0);
    abc::FileManager &headers = kmdata::Access_STC_HDR(db);
    abc::FileManager &orders = kmdata::Access_ORDER(db);
    abc::FileManager &orderItems = kmdata::Access_ORDITEM(db);
    abc::FileManager &products = kmdata::Access_PRODUCT(db);
    abc::FileManager &extras = kmdata::Access_ORI_SUB(db);
    auto &sth = kmdata::STC_HDR_RECORD(db);
    auto &stc = kmdata::STCITEM_RECORD(db);
    auto &ori = kmdata::ORDITEM_RECORD(db);
    auto &ord = kmdata::ORDER_RECORD(db);
    auto &pro = kmdata::PRODUCT_RECORD(db);
    auto &ois = kmdata::ORI_SUB_RECORD(db);
    headers.clearBuffer();
    sth.TRAN_NO = docSerial;
    // The document must already be stored: without its header no line is added and the result is
    // 0.
    if (store::Error e = headers.fetch("TRAN_NO_KEY")) {
        tell(QStringLiteral("Unable to add item record.|") + e.text());
        return 0;
    }
    // The order is held from here on by the form the lines go into, or left when it is in use.
    orders.clearBuffer();
    ord.TRAN_NO = orderSerial;
    if (!orders.fetch("TRAN_NO_KEY").ok())
        return 0;
    const store::RowId orderRow = orders.position();
    // Hands the caller the order's row along with the line and extra text files that hang on it by
    // TRAN_NO_KEY. A refusal ends the call before anything is written. Without this callback the
    // order is only tested line by line, below.
    if (writesInto) {
        const store::Error e = writesInto(orders, orderRow, "TRAN_NO",
            { { &orderItems, "TRAN_NO_KEY", {} }, { &extras, "TRAN_NO_KEY", {} } });
        if (e) {
            tell(e.code == store::RecordHeld ? inUseText()
                                             : QStringLiteral("Unable to add item record.|") + clipped(e.text()));
            return 0;
        }
    }
    int copied = 0;
    for (const kmdata::ORDITEM_Record &line : orderLines(db, orderSerial)) {
        if (onlyLine != 0 && line.NUM != onlyLine)
            continue;
        products.clearBuffer();
        pro.PROD_CODE = line.PROD_CODE.str();
        if (store::Error e = products.fetch("PROD_CODE_KEY")) {
            tell(QStringLiteral("Unable to read product record.\r\nError: ") + e.text());
            continue;
        }
        // The stock line takes its location from the product, not from the order line, so a
        // product without a default location cannot be copied and its line is passed over.
        if (clipped(pro.DEF_LOC.str()).isEmpty()) {
            tell(QStringLiteral("Product default stock location code is not defined.\r\nProduct: ")
                + clipped(line.PROD_CODE.str()));
            continue;
        }
        const kmdata::PRODUCT_Record product = pro;
        extras.clearBuffer();
        ois.TRAN_NO = orderSerial;
        ois.NUM = line.NUM;
        const QString memo = extras.fetch("TRAN_NO_KEY").ok() ? ois.DESC2.str() : QString();
        // With 10 ordered and 4 delivered, ordered gives 10 and otherwise 6. If 12 were delivered,
        // the difference of -2 becomes zero and the line is still copied.
        rt::Decimal qty = ordered ? line.QNTY.value() : line.QNTY.value() - line.QNTY_DEL.value();
        if (qty.sign() < 0)
            qty = rt::Decimal();

        // A unit for each line, so that lines already committed stay when a later one fails.
        store::Transaction unit(db.session(), { headers.fileName(), orders.fileName() });
        const auto failed = [&](const store::Error &e) {
            tell(QStringLiteral("Unable to add item record.|") + clipped(e.text()) + QStringLiteral("|")
                + clipped(e.file));
        };
        if (!unit.ok()) {
            failed(unit.error());
            continue;
        }
        // Asked under the unit's lock: a form that holds it now has it open for change.
        if (heldElsewhere(orders, orderRow)) {
            tell(inUseText());
            return copied;
        }
        kmdata::Access_STCITEM(db).clearBuffer();
        // Numbered on from the document's own lines rather than with the order's line number, as
        // the document may already hold lines from elsewhere.
        stc.NUM = nextStockLineNumber(db, docSerial);
        stc.NUM_PRN = stc.NUM;
        stc.PROD_CODE = line.PROD_CODE.str();
        stc.DESC = line.DESC.str();
        stc.UNIT = line.UNIT.str();
        stc.GLED_CODE = product.SALES_GLED.str();
        stc.QNTY = qty;
        stc.PRICE = line.PRICE.value();
        stc.DISC = line.SYSTEM5.value();
        stc.DISC_RT = rt::Decimal::parse(clipped(line.SYSTEM4.str())).value_or(rt::Decimal());
        // Two decimals here, where generateDeliveryOrders keeps four: 2.125 times 1.5 is stored as
        // 3.19.
        stc.EXTENDED = (line.PRICE.value() * qty).rounded(2);
        stc.LOCATION = product.DEF_LOC.str();
        stc.DEPT = line.SYSTEM3.str().left(5);
        stc.PROJECT = line.SYSTEM3.str().mid(5, 5);
        stc.REMARK = line.REMARK.str();
        stc.PACKING = line.PACKING.value();
        stc.PACK_UNIT = line.PACK_UNIT.str();
        stc.SYSTEM4 = rt::Decimal::parse(clipped(line.SYSTEM3.str())).value_or(rt::Decimal());
        stc.SYSTEM5 = rt::Decimal::parse(clipped(line.SYSTEM2.str())).value_or(rt::Decimal());
        // The line is saved through saveStockLine together with its long text, and the order line
        // is touched only once that has succeeded.
        if (const StockResult r = saveStockLine(db, true, memo); !r.ok()) {
            tell(QStringLiteral("Unable to add item record.|") + r.message);
            continue;
        }
        orderItems.clearBuffer();
        ori.TRAN_NO = orderSerial;
        ori.NUM = line.NUM;
        store::Error e = orderItems.fetch("TRAN_NO_KEY");
        if (e.ok()) {
            // Set to the full ordered quantity in both modes. With 4 of 10 delivered before,
            // copying 6 or copying 10 both end at 10, so delivered does not pass ordered.
            ori.QNTY_DEL = ori.QNTY.value();
            ori.QNTY_CUR = 0;
            e = orderItems.update();
        }
        if (e.ok()) {
            bool complete = true;
            // Read again after the update, and over the whole order, so lines not asked for
            // through onlyLine can still keep it open.
            for (const auto &l : orderLines(db, orderSerial))
                complete = complete && l.QNTY.value() <= l.QNTY_DEL.value();
            orders.clearBuffer();
            ord.TRAN_NO = orderSerial;
            // For an incomplete order the fetch is not made and e stays good, so the commit still
            // follows. A failed fetch remains in e and prevents the commit. An order already
            // marked is not written again.
            if (complete && (e = orders.fetch("TRAN_NO_KEY")).ok() && ord.COMPLETE != "Y") {
                ord.COMPLETE = "Y";
                e = orders.update();
            }
        }
        if (e.ok())
            e = unit.commit();
        // An order held by someone else would stop the remaining lines as well, so the call ends
        // here; other errors cost only this line.
        if (e.code == store::RecordHeld) {
            tell(inUseText());
            return copied;
        }
        if (!e.ok()) {
            failed(e);
            continue;
        }
        // Counted only after the commit, so the result matches what is stored.
        ++copied;
    }
    return copied;
}

} // namespace kmtrade
