/*
 * Creates, saves, reorders, duplicates and deletes stock documents, and answers the checks and
 * price proposals needed while one is entered. The header, line and description being worked on
 * sit in record buffers reached through the context, so the save and delete functions take their
 * document or line from there, and a fetch overwrites what the buffer held. Lists of line serials
 * and of source documents are read through the separate A_ accesses, which leaves those buffers
 * alone. Functions that change several rows open the files first, then do the work in a
 * transaction and commit only after the last step succeeded. Failures come back as a code with a
 * text; the check functions return an empty text when there is no objection.
 */
#include "trade/objects/stockdocuments.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_km_ctrl.h"
#include "data/dictionary/tables/a_stchdr.h"
#include "data/dictionary/tables/a_stcitem.h"
#include "data/dictionary/tables/acctrl.h"
#include "data/dictionary/tables/com_do.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/currency.h"
#include "data/dictionary/tables/gledger.h"
#include "data/dictionary/tables/group.h"
#include "data/dictionary/tables/person.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stcisub.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/dictionary/tables/stdolnk.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/kmdata.h"
#include "data/stockquantity.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/relationmanager.h"
#include "platform/rt/date.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "sys/autono.h"
#include "trade/objects/documenttexts.h"
#include "trade/objects/documentuse.h"
#include "trade/objects/ledgersteps.h"
#include "trade/objects/productstock.h"

#include <optional>

namespace kmtrade
{

namespace
{

// Given to both number requests of the duplication, so the probe and the later numbers refer to
// the same series.
const QString kSeries = QStringLiteral("999");

// The code returned is never 0: an error without a code is reported as 1. A given message is put
// in front of the error's own text.
StockResult failed(const store::Error &e, const QString &message = QString())
{
    return StockResult { e.code ? e.code : 1, message.isEmpty() ? e.text() : message + e.text() };
}

QString clipped(const QString &s)
{
    return rt::clip(s);
}

// The serials of a document's lines, in line order.
std::vector<std::int16_t> lineNumbers(abc::Context &db, const rt::Decimal &tranNo)
{
    std::vector<std::int16_t> out;
    // Read through A_STCITEM, so the line held in the STCITEM buffer survives. A file that cannot
    // be opened gives the same empty list as a document without lines.
    abc::FileManager &lines = kmdata::Access_A_STCITEM(db);
    if (!GV_CHKOPEN.OPENFILE(lines).ok())
        return out;
    auto &line = kmdata::A_STCITEM_RECORD(db);
    lines.clearBuffer();
    line.TRAN_NO = tranNo;
    // Positions on the first key part alone, the document serial; the loop then stops at the first
    // line of another document. Callers get a finished list, so they can delete or insert lines
    // without disturbing this read.
    lines.setFrom(lines.info().keyIndex("TRAN_NO_KEY"), 1);
    while (lines.next().ok() && line.TRAN_NO.value() == tranNo)
        out.push_back(line.NUM);
    return out;
}

// Replaces the shared STCITEM buffer, even when the line is not found, so a caller with unsaved
// entries in it must copy them first. The file is not opened here; the callers do that through
// openAll.
bool fetchLine(abc::Context &db, const rt::Decimal &tranNo, std::int16_t num)
{
    abc::FileManager &lines = kmdata::Access_STCITEM(db);
    auto &stc = kmdata::STCITEM_RECORD(db);
    lines.clearBuffer();
    stc.TRAN_NO = tranNo;
    stc.NUM = num;
    return lines.fetch("TRAN_NO_KEY").ok();
}

// False means either that the line has no description row or that the file could not be opened.
bool fetchMemo(abc::Context &db, const rt::Decimal &tranNo, std::int16_t num)
{
    abc::FileManager &memos = kmdata::Access_STCISUB(db);
    if (!GV_CHKOPEN.OPENFILE(memos).ok())
        return false;
    auto &ste = kmdata::STCISUB_RECORD(db);
    memos.clearBuffer();
    ste.TRAN_NO = tranNo;
    ste.NUM = num;
    return memos.fetch("TRAN_NO_KEY").ok();
}

// Without `num` the links of the whole document go, with it only those of that line. It opens no
// transaction of its own: the callers run it inside theirs, so links and lines go together.
store::Error deleteLinks(abc::Context &db, const rt::Decimal &tranNo, std::optional<std::int16_t> num)
{
    abc::FileManager &links = kmdata::Access_STDOLNK(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(links))
        return e;
    auto &lnk = links.rec<kmdata::STDOLNK_Record>();
    // The row positions are collected first and removed afterwards, because a removal during the
    // loop would disturb the position that next() continues from.
    std::vector<store::RowId> gone;
    links.clearBuffer();
    lnk.TRAN_NO1 = tranNo;
    links.setFrom(links.info().keyIndex("PK_TRAN_NO1"), 1);
    while (links.next().ok() && lnk.TRAN_NO1.value() == tranNo)
        if (lnk.TYPE1 == 1 && (!num || lnk.NUM1 == *num))
            gone.push_back(links.position());
    for (store::RowId id : gone) {
        if (store::Error e = links.get(id))
            return e;
        if (store::Error e = links.remove())
            return e;
    }
    return store::Error();
}

// Stops at the first file that fails to open. The fetches and writes that follow rely on these
// five files being open, so it comes before any of them.
store::Error openAll(abc::Context &db)
{
    for (abc::FileManager *f : { &kmdata::Access_STC_HDR(db), &kmdata::Access_STCITEM(db), &kmdata::Access_STCISUB(db),
             &kmdata::Access_STDOLNK(db), &kmdata::Access_PRODUCT(db) })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*f))
            return e;
    return store::Error();
}

// Deletes a line and its description (the relation's cascade) by its key.
store::Error removeLine(abc::Context &db, const rt::Decimal &tranNo, std::int16_t num)
{
    // A line that is already gone counts as deleted, so clearing a document can be repeated.
    if (!fetchLine(db, tranNo, num))
        return store::Error();
    return kmdata::Relate_STCITEM(db).deleteRecord();
}

} // namespace

// The direction is worked out from the transaction code alone; the other two inputs are left
// empty.
QString stockLineLetter(const QString &code)
{
    return kmdata::stockLineDirection(QString(), QString(), code);
}

bool stockCodeMovesIn(const QString &code)
{
    return kmdata::movesStockIn(stockLineLetter(code));
}

// Tests the direction letter and not the code itself, so every code that maps to O counts as
// selling.
bool stockCodeSells(const QString &code)
{
    return stockLineLetter(code) == u"O";
}

QString stockTransactionText(const QString &code, const QString &description)
{
    return clipped(description)
        + (stockCodeMovesIn(code) ? QStringLiteral(" (stock in)") : QStringLiteral(" (stock out)"));
}

QString nextStockDocumentNumber(abc::Context &db, const QString &code, bool &manual, QString &picture)
{
    return nextDocumentNumber(db, kmdata::Access_A_STCHDR(db), "SRC_MODULE_KEY", code, manual, picture);
}

// Prepares a new header for the numbering step: unposted, uncleared, at rate 1. The shared
// reservation routine does the work and gets the header's starting values as a callback.
StockResult reserveStockDocument(
    abc::Context &db, const QString &code, std::int32_t date, bool &manual, DocumentHold *hold)
{
    auto &sth = kmdata::STC_HDR_RECORD(db);
    const LedgerResult r = reserveDocument(
        db, kmdata::Access_STC_HDR(db), kmdata::Access_A_STCHDR(db), "SRC_MODULE_KEY", code, QStringLiteral(" New"),
        [&] {
            // The serial is left at 0 for the insert to assign.
            sth.TRAN_NO = 0;
            sth.DATE = date;
            // Year and period follow the document date: 15 March 2024 gives year 2024 and period
            // 3.
            sth.YEAR = std::int16_t(rt::yearOf(date));
            sth.PERIOD = std::int16_t(rt::monthOf(date));
            sth.POSTED = "N";
            sth.CLR = "N";
            sth.EX_RATE = 1;
        },
        QString(), manual, hold);
    if (!r.ok())
        return failed(r.fileError,
            QStringLiteral("Unable to read inventory record for | automatic number setup. Retry function. | File "
                           "error: "));
    return {};
}

// Expects the document's header in the STC_HDR buffer and the entered line in the STCITEM buffer.
// The line and its description are written in one unit, so neither is stored without the other.
StockResult saveStockLine(abc::Context &db, bool adding, const QString &memo)
{
    if (store::Error e = openAll(db))
        return failed(e);
    auto &sth = kmdata::STC_HDR_RECORD(db);
    auto &stc = kmdata::STCITEM_RECORD(db);
    abc::FileManager &lines = kmdata::Access_STCITEM(db);
    store::Transaction unit(db.session(), { lines.fileName() });
    if (!unit.ok())
        return failed(unit.error());
    const QString code = sth.SRC_MODULE.str();
    // Serial and direction are taken from the header at each save, so whatever the form left in
    // these two fields does not count.
    stc.TRAN_NO = sth.TRAN_NO.value();
    stc.SYSTEM1 = stockLineLetter(code);
    if (!adding) {
        // The stored line is read again: the balance and total reads of the form move the file's
        // current record.
        const kmdata::STCITEM_Record edited = stc;
        // The fetch makes the stored row current again so that update() writes to it, and the
        // entered values are then put back over it. The row is found by its NUM, so an edit must
        // not change that number.
        if (!fetchLine(db, edited.TRAN_NO.value(), edited.NUM)) {
            // The failed fetch has overwritten the buffer; the user's entries are restored before
            // the error is returned.
            stc = edited;
            return failed(store::Error::of(store::RecordNotAvailable, lines.fileName()));
        }
        stc = edited;
    }
    if (store::Error e = adding ? lines.insert() : lines.update())
        return failed(e);
    // Taken after the write, so it holds the line as stored, including its number. It supplies the
    // description's key and is handed back in the buffer at the end.
    const kmdata::STCITEM_Record line = stc;
    abc::FileManager &memos = kmdata::Access_STCISUB(db);
    auto &ste = kmdata::STCISUB_RECORD(db);
    // Decides between update and insert: a line saved before its description row existed gets one
    // now, even when adding is false.
    const bool had = fetchMemo(db, line.TRAN_NO.value(), line.NUM);
    if (!had) {
        memos.clearBuffer();
        ste.TRAN_NO = line.TRAN_NO.value();
        ste.NUM = line.NUM;
    }
    // The description is cut to its first 1024 characters. An empty text is written too, which
    // clears an earlier description.
    ste.MEMO1 = memo.left(1024);
    if (store::Error e = had ? memos.update() : memos.insert())
        return failed(e);
    if (store::Error e = unit.commit())
        return failed(e);
    stc = line;
    return {};
}

StockResult deleteStockLine(abc::Context &db)
{
    if (store::Error e = openAll(db))
        return failed(e);
    auto &stc = kmdata::STCITEM_RECORD(db);
    // The key is copied out before the transaction starts, because the fetch clears the buffer it
    // comes from.
    const rt::Decimal tranNo = stc.TRAN_NO.value();
    const std::int16_t num = stc.NUM;
    store::Transaction unit(db.session(), { kmdata::Access_STCITEM(db).fileName() });
    if (!unit.ok())
        return failed(unit.error());
    // Here a missing line is an error, unlike when a whole document is abandoned: the user asked
    // for this very line.
    if (!fetchLine(db, tranNo, num))
        return failed(store::Error::of(store::RecordNotAvailable, kmdata::Access_STCITEM(db).fileName()));
    if (store::Error e = kmdata::Relate_STCITEM(db).deleteRecord())
        return failed(e);
    // The links to other documents are removed as a separate step in the same unit, so a failure
    // here also keeps the line from being deleted.
    if (store::Error e = deleteLinks(db, tranNo, num))
        return failed(e);
    if (store::Error e = unit.commit())
        return failed(e);
    return {};
}

StockResult deleteStockDocument(abc::Context &db)
{
    if (store::Error e = openAll(db))
        return failed(e);
    auto &sth = kmdata::STC_HDR_RECORD(db);
    // A first look at the buffer refuses a posted document before any transaction is opened; the
    // test that counts is the one made after the header is fetched again.
    if (clipped(sth.POSTED.str()) == u"Y")
        return { 1, kmtrade::postedNoDeletionText() };
    // Kept aside because clearing the header buffer below would wipe the serial needed for the
    // fetch and for the links.
    const rt::Decimal tranNo = sth.TRAN_NO.value();
    abc::FileManager &headers = kmdata::Access_STC_HDR(db);
    store::Transaction unit(db.session(), { headers.fileName() });
    if (!unit.ok())
        return failed(unit.error());
    headers.clearBuffer();
    sth.TRAN_NO = tranNo;
    if (store::Error e = headers.fetch("TRAN_NO_KEY"))
        return failed(e);
    // Read again under the lock: a document posted meanwhile stays.
    if (clipped(sth.POSTED.str()) == u"Y")
        return { 1, kmtrade::postedNoDeletionText() };
    if (store::Error e = kmdata::Relate_STC_HDR(db).deleteRecord())
        return failed(e);
    if (store::Error e = deleteLinks(db, tranNo, std::nullopt))
        return failed(e);
    if (store::Error e = unit.commit())
        return failed(e);
    return {};
}

// Takes back a document by its serial, whatever the header buffer holds. Lines go first, then the
// header; a header that is not there is no error, so the call also works on a half-stored
// document.
StockResult abandonStockDocument(abc::Context &db, const rt::Decimal &tranNo)
{
    if (store::Error e = openAll(db))
        return failed(e);
    abc::FileManager &headers = kmdata::Access_STC_HDR(db);
    store::Transaction unit(db.session(), { headers.fileName() });
    if (!unit.ok())
        return failed(unit.error());
    for (std::int16_t num : lineNumbers(db, tranNo))
        if (store::Error e = removeLine(db, tranNo, num))
            return failed(e);
    auto &sth = kmdata::STC_HDR_RECORD(db);
    headers.clearBuffer();
    sth.TRAN_NO = tranNo;
    if (headers.fetch("TRAN_NO_KEY").ok())
        if (store::Error e = headers.remove())
            return failed(e);
    if (store::Error e = unit.commit())
        return failed(e);
    return {};
}

StockResult swapStockLines(abc::Context &db, const rt::Decimal &tranNo, std::int16_t line, std::int16_t other, bool up)
{
    // A line's description and its link to an invoice line follow it.
    const LineRows lines { &kmdata::Access_STCITEM(db), "TRAN_NO_KEY", {} };
    const LineRows memos { &kmdata::Access_STCISUB(db), "TRAN_NO_KEY", {} };
    // The link file also holds rows of other types under the same serial; the filter keeps the
    // swap to type 1, the same rows the deletions above take.
    const LineRows links { &kmdata::Access_STDOLNK(db), "PK_TRAN_NO1",
        [](abc::FileManager &f) { return f.rec<kmdata::STDOLNK_Record>().TYPE1 == 1; } };
    const LedgerResult r = swapDocumentLines(db, lines, { memos, links }, tranNo.toLongLong(), line, other, up);
    return { r.error, r.message };
}

StockResult updateLastCosts(abc::Context &db, const rt::Decimal &tranNo, const rt::Decimal &rate)
{
    if (store::Error e = openAll(db))
        return failed(e);
    abc::FileManager &products = kmdata::Access_PRODUCT(db);
    auto &pro = kmdata::PRODUCT_RECORD(db);
    // All prices are read before the product transaction opens, so it covers only the product
    // updates.
    std::vector<std::pair<QString, rt::Decimal>> costs;
    for (std::int16_t num : lineNumbers(db, tranNo))
        if (fetchLine(db, tranNo, num)) {
            const auto &stc = kmdata::STCITEM_RECORD(db);
            costs.emplace_back(stc.PROD_CODE.str(), stc.PRICE.value() * rate);
        }
    store::Transaction unit(db.session(), { products.fileName() });
    if (!unit.ok())
        return failed(unit.error());
    // Costs are applied in line order, so a product on two lines at 10 and then 12 ends with 12.
    for (const auto &[product, cost] : costs) {
        products.clearBuffer();
        pro.PROD_CODE = product;
        // Unknown products are passed over without an error, and a product whose cost is already
        // right is not written again.
        if (!products.fetch("PROD_CODE_KEY").ok() || pro.COST_LAST.value() == cost)
            continue;
        pro.COST_LAST = cost;
        if (store::Error e = products.update())
            return failed(e);
    }
    if (store::Error e = unit.commit())
        return failed(e);
    return {};
}

std::int16_t nextStockLineNumber(abc::Context &db, const rt::Decimal &tranNo)
{
    return numberAfterLastLine(kmdata::Access_A_STCITEM(db), "TRAN_NO_KEY", tranNo.toLongLong());
}

// Returns the first objection found, or an empty text. The status is tested before the account's
// kind, so an inactive account is reported as inactive even if it is also no customer.
QString stockAccountProblem(const QString &code, const kmdata::COMPANY_Record &account)
{
    const QString status = clipped(account.SYSTEM1.str());
    const QString acc = clipped(account.ACC_CODE.str());
    // A blank status counts as active, like N.
    if (!status.isEmpty() && status != u"N")
        return QStringLiteral("The account ") + acc.leftJustified(10, u' ')
            + QStringLiteral(" is not active, no transaction is allow.|Status is ") + CompanyStatusText(status);
    const QString kind = clipped(code);
    // SEO needs a customer account and SAI a vendor account; for other codes only the status
    // matters.
    if (kind == u"SEO" && clipped(account.DEBTOR_COM.str()) != u"Y")
        return QStringLiteral("The account ") + acc
            + QStringLiteral(" is not a customer, cannot issue delivery note/order.");
    if (kind == u"SAI" && clipped(account.CREDITOR_COM.str()) != u"Y")
        return QStringLiteral("The account ") + acc + QStringLiteral(" is not a vendor, cannot do goods received.");
    return QString();
}

// Status C blocks only codes that sell, so such a product can still be received; status Y blocks
// both directions.
QString stockProductProblem(const QString &code, const kmdata::PRODUCT_Record &product)
{
    const QString status = clipped(product.SYSTEM2.str());
    const QString prod = clipped(product.PROD_CODE.str()).leftJustified(15, u' ');
    if (status == u"C" && stockCodeSells(code))
        return QStringLiteral("Cannot sell this product ") + prod + QStringLiteral("|Product status is withhold.");
    if (status == u"Y")
        return QStringLiteral("Cannot sell or purchase this product ") + prod + QStringLiteral("|Status is inactive. ");
    return QString();
}

QString stockRateProblem(const QString &currency, const rt::Decimal &rate)
{
    const QString code = clipped(currency);
    // Only the base currency is held to rate 1, compared without regard to case: with base USD,
    // "usd" at 1.05 is refused, while another currency passes at any rate. A blank currency raises
    // no objection.
    if (code.isEmpty() || code.compare(clipped(GV_CSYSTEM.KM.CURRENCY.str()), Qt::CaseInsensitive) != 0
        || rate == rt::Decimal(1))
        return QString();
    return QStringLiteral("For base currency ") + code + QStringLiteral(", the exchange rate must be 1.");
}

// Falls back to 1 when the rate cannot be read, so the result alone does not tell a real rate of 1
// from a missing one; `found` does.
rt::Decimal currencyRate(abc::Context &db, const QString &currency, bool *found)
{
    // Cleared before anything else, so each early return reports "not found" without setting it
    // again.
    if (found)
        *found = false;
    abc::FileManager &rates = kmdata::Access_SYSDEF(db);
    if (!GV_CHKOPEN.OPENFILE(rates).ok())
        return rt::Decimal(1);
    auto &def = kmdata::SYSDEF_RECORD(db);
    rates.clearBuffer();
    def.TYPE1 = "SY4";
    def.CODESTR = clipped(currency);
    if (!rates.fetch("PK_TYPE1").ok())
        return rt::Decimal(1);
    if (found)
        *found = true;
    return def.SYSTEM9.value();
}

rt::Decimal stockLinePrice(abc::Context &db, const QString &code, int level, const kmdata::PRODUCT_Record &product,
    const rt::Decimal &quantity)
{
    // Goods received are proposed at the last cost; price level and quantity breaks do not apply
    // to them.
    if (clipped(code) == u"SAI")
        return product.COST_LAST.value();
    // Levels run from 1 to 5 and the array from 0. A level outside the range, such as 0 or 6,
    // falls back to level 1.
    const int at = (level < 1 || level > 5 ? 1 : level) - 1;
    rt::Decimal price = product.PRICE[std::size_t(at)].value();
    CPRODUCTSTOCK stock(db);
    // Without readable price breaks, the plain price of the level stands.
    if (stock.LOADPRICEBREAKS(product.PROD_CODE.str()) != 0)
        return price;
    for (std::size_t t = 0; t < 4; ++t) {
        const rt::Decimal brk = stock.SELLPRICEQTYBREAK[t].value();
        // The quantity must exceed the break: with breaks at 10 and 50, a quantity of 50 still
        // gets the price for 10, and 51 the price for 50. The last matching break wins, so the
        // result relies on breaks stored in rising order. A zero break is an unused slot.
        if (!brk.isZero() && brk < quantity)
            price = stock.SELLPRICEBREAK[t][std::size_t(at)].value();
    }
    return price;
}

rt::Decimal discountedPrice(const rt::Decimal &price, const rt::Decimal &rate, int decimals)
{
    // Anything outside 1 to 4 decimals, 0 included, rounds to 2.
    const int places = decimals >= 1 && decimals <= 4 ? decimals : 2;
    // `rate` is a percentage: 80 less 12.5 gives 80 x 0.875 = 70.00.
    return (price * (rt::Decimal(1) - rate / rt::Decimal(100))).rounded(places);
}

// Returns the code only if it exists in the ledger, in the form stored there; a blank or unknown
// code, or an unreadable ledger, gives an empty text. It overwrites the GLEDGER buffer.
QString proposedStockCategory(abc::Context &db, const QString &category)
{
    abc::FileManager &ledger = kmdata::Access_GLEDGER(db);
    if (clipped(category).isEmpty() || !GV_CHKOPEN.OPENFILE(ledger).ok())
        return QString();
    auto &led = kmdata::GLEDGER_RECORD(db);
    ledger.clearBuffer();
    led.GLED_CODE = clipped(category);
    return ledger.fetch("GLED_CODE_KEY").ok() ? clipped(led.GLED_CODE.str()) : QString();
}

bool amountDiffers(const rt::Decimal &quantity, const rt::Decimal &price, const rt::Decimal &amount)
{
    // With no quantity or no price there is nothing to multiply, so an amount entered by itself is
    // accepted.
    if (quantity.isZero() || price.isZero())
        return false;
    // Both sides are rounded to 2 places first: 3 x 1.333 = 3.999 matches an amount of 4.00 but
    // not 3.99.
    return (price * quantity).rounded(2) != amount.rounded(2);
}

QString amountQuestion(const rt::Decimal &quantity, const rt::Decimal &price, const rt::Decimal &amount)
{
    return QStringLiteral("Quantity = ") + quantity.toString() + QStringLiteral("|Price = ") + price.toString()
        + QStringLiteral("|Amount = ") + amount.toString(2)
        + QStringLiteral("||Amount is not = quantity x price.|Do you want to change it?");
}

// Copies the documents of `sourceCode` numbered `from` to `to` as new, unposted documents of
// `targetCode`. Each copy has its own transaction, so when one fails the earlier ones stay and
// `copied` says how many there are.
DuplicateResult duplicateStockDocuments(abc::Context &db, const QString &sourceCode, const QString &from,
    const QString &to, const QString &targetCode, const QString &firstNumber, std::int32_t date,
    const std::function<void(const QString &)> &progress)
{
    DuplicateResult result;
    if (store::Error e = openAll(db)) {
        result.error = e.code;
        result.message = e.text();
        return result;
    }
    abc::FileManager &sources = kmdata::Access_A_STCHDR(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(sources)) {
        result.error = e.code;
        result.message = e.text();
        return result;
    }
    // The range is read whole before the first copy.
    auto &ash = kmdata::A_STCHDR_RECORD(db);
    std::vector<rt::Decimal> serials;
    sources.clearBuffer();
    ash.SRC_MODULE = sourceCode;
    ash.DOC_NO = from;
    // Starts at the first document at or after `from`, which therefore need not exist. The loop
    // ends when the transaction code changes or the number passes `to`, compared as text.
    sources.setFrom(sources.info().keyIndex("SRC_MODULE_KEY"));
    const QString last = clipped(to);
    const auto inUse = [&result] {
        result.error = store::RecordHeld;
        result.message = inUseText();
        return result;
    };
    while (sources.next().ok() && clipped(ash.SRC_MODULE.str()) == clipped(sourceCode)
        && clipped(ash.DOC_NO.str()).compare(last) <= 0) {
        // A document open for change in a form has lines half entered: nothing is copied.
        if (heldElsewhere(sources, sources.position()))
            return inUse();
        serials.push_back(ash.TRAN_NO.value());
    }

    QString picture;
    std::int16_t manualFlag = 0;
    QString probe;
    // Called for the manual flag and the picture only. The number put in `probe` is not used,
    // since the first copy takes `firstNumber`.
    GETAUTONO(db, targetCode, kSeries, 99, probe, picture, manualFlag, 10, 30);
    // A manual series cannot supply a second number, so a longer range is refused before anything
    // is written.
    if (manualFlag != 0 && serials.size() > 1) {
        result.error = 1;
        result.message = QStringLiteral("The transaction's number series is not automatic: only one document can be "
                                        "duplicated at a time.");
        return result;
    }

    auto &sth = kmdata::STC_HDR_RECORD(db);
    auto &stc = kmdata::STCITEM_RECORD(db);
    auto &pro = kmdata::PRODUCT_RECORD(db);
    abc::FileManager &headers = kmdata::Access_STC_HDR(db);
    abc::FileManager &lines = kmdata::Access_STCITEM(db);
    abc::FileManager &products = kmdata::Access_PRODUCT(db);
    abc::FileManager &memos = kmdata::Access_STCISUB(db);
    auto &ste = kmdata::STCISUB_RECORD(db);
    const bool intoStock = stockCodeMovesIn(targetCode);
    QString number = firstNumber;
    for (const rt::Decimal &serial : serials) {
        headers.clearBuffer();
        sth.TRAN_NO = serial;
        // A document deleted since the list was made is skipped and not counted.
        if (!headers.fetch("TRAN_NO_KEY").ok())
            continue;
        const QString sourceNo = clipped(sth.DOC_NO.str());
        if (progress)
            progress(sourceNo);
        store::Transaction unit(db.session(), { headers.fileName() });
        // Builds the message around the source document's number, so the user can see where the
        // run stopped.
        const auto fail = [&](const store::Error &e, const QString &head, bool retry) {
            result.error = e.code ? e.code : 1;
            result.message = head + QStringLiteral("\r\nDocument No: ") + sourceNo + QStringLiteral("\r\nFile error: ")
                + clipped(e.text()) + QStringLiteral("\r\nFile: ") + clipped(e.file)
                + (retry ? QStringLiteral("\r\nRetry generation.") : QString());
            return result;
        };
        if (!unit.ok())
            return fail(unit.error(), QStringLiteral("Generation Error."), true);
        // Opened in a form since it was read.
        if (heldElsewhere(headers, headers.position()))
            return inUse();
        // The source header still fills the buffer and becomes the copy: only the fields set here
        // change, and the rest is carried over as it stands.
        sth.TRAN_NO = 0;
        sth.DOC_NO = number;
        sth.SRC_MODULE = targetCode;
        sth.POSTED = "N";
        sth.CLR = "N";
        sth.DATE = date;
        sth.PERIOD = std::int16_t(rt::monthOf(date));
        sth.YEAR = std::int16_t(rt::yearOf(date));
        if (store::Error e = headers.insert())
            return fail(e, QStringLiteral("Generation Error."), true);
        // The insert has replaced the 0 by the new serial, which ties the copied lines and
        // descriptions to this header.
        const rt::Decimal newSerial = sth.TRAN_NO.value();
        for (std::int16_t num : lineNumbers(db, serial)) {
            // Each pass loads the source line afresh, because the buffer still holds the copy
            // inserted in the pass before.
            if (!fetchLine(db, serial, num))
                continue;
            stc.TRAN_NO = newSerial;
            stc.POSTED = "N";
            stc.SYSTEM1 = stockLineLetter(targetCode);
            const kmdata::STCITEM_Record copy = stc;
            products.clearBuffer();
            pro.PROD_CODE = copy.PROD_CODE.str();
            QString category;
            // The category is proposed again from the product, from its purchase ledger code when
            // the target moves stock in and from its sales code otherwise. If the product or that
            // code is unknown, the source line's category is kept.
            if (products.fetch("PROD_CODE_KEY").ok())
                category = proposedStockCategory(db, intoStock ? pro.PURC_GLED.str() : pro.SALES_GLED.str());
            stc = copy;
            if (!category.isEmpty())
                stc.GLED_CODE = category;
            if (store::Error e = lines.insert())
                return fail(e, QStringLiteral("Unable to add item record."), false);
            // The description keeps its line number and gets only the new serial; a line without
            // one is copied without one.
            if (fetchMemo(db, serial, num)) {
                ste.TRAN_NO = newSerial;
                if (store::Error e = memos.insert())
                    return fail(e, QStringLiteral("Unable to add item memo record."), false);
            }
        }
        if (store::Error e = unit.commit())
            return fail(e, QStringLiteral("Generation Error."), true);
        // Counted only after the commit, so the figure never includes a document that was not
        // stored.
        ++result.copied;
        std::int16_t flag = 0;
        // Replaces `number` with the one for the next copy.
        GETAUTONO(db, targetCode, kSeries, 0, number, picture, flag, 10, 30);
    }
    return result;
}

// Checks a header code against the file that belongs to its field. `account` matters only for
// DOADDR, whose addresses are numbered within an account.
bool headerCodeKnown(abc::Context &db, const QString &field, const QString &code, const QString &account)
{
    const QString c = clipped(code);
    // Blank and 0 both mean that nothing was entered, which is accepted.
    if (c.isEmpty() || c == u"0")
        return true;
    // The key fields are filled by a callback because they must be set after the buffer is cleared
    // and before the fetch. A file that cannot be opened makes the code unknown.
    const auto fetched = [&](abc::FileManager &f, const char *key, const std::function<void()> &fill) {
        if (!GV_CHKOPEN.OPENFILE(f).ok())
            return false;
        f.clearBuffer();
        fill();
        return f.fetch(key).ok();
    };
    if (field == u"SALESMAN")
        return fetched(kmdata::Access_PERSON(db), "ID_NO_KEY", [&] { kmdata::PERSON_RECORD(db).ID_NO = c; });
    if (field == u"COLL_CODE")
        return fetched(kmdata::Access_ACCTRL(db), "PK_TYPE1", [&] {
            kmdata::ACCTRL_RECORD(db).TYPE1 = "SCC";
            kmdata::ACCTRL_RECORD(db).CODESTR = c;
        });
    if (field == u"SHIPVIA")
        return fetched(kmdata::Access_A_KM_CTRL(db), "PK_TYPE1", [&] {
            kmdata::A_KM_CTRL_RECORD(db).TYPE1 = "ME2";
            kmdata::A_KM_CTRL_RECORD(db).CODESTR = c;
        });
    if (field == u"DOADDR")
        return fetched(kmdata::Access_COM_DO(db), "ACC_CODE_KEY", [&] {
            kmdata::COM_DO_RECORD(db).ACC_CODE = clipped(account);
            // The address number is converted from text; text that is not a number becomes 0 and
            // is looked up as such.
            kmdata::COM_DO_RECORD(db).NUM = std::int16_t(c.toInt());
        });
    if (field == u"DEPT")
        return fetched(kmdata::Access_GROUP(db), "GROUP_KEY", [&] {
            kmdata::GROUP_RECORD(db).TYPE = "D";
            kmdata::GROUP_RECORD(db).GROUP = c;
        });
    if (field == u"CUR")
        return fetched(kmdata::Access_CURRENCY(db), "CURRENCY_KEY", [&] { kmdata::CURRENCY_RECORD(db).CURRENCY = c; });
    // A field without a lookup of its own is not restricted.
    return true;
}

} // namespace kmtrade
