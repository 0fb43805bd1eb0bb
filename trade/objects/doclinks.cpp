/*
 * Ties the lines of delivery orders to the ledger document that bills them, through STDOLNK rows
 * holding a stock line on one side and an item line on the other. Readers answer from the stored
 * rows or from an InvoiceDraft whose links are not stored yet. The copy takes a delivery order's
 * lines, passes those already billed, merges or adds the rest, and records a link for each line it
 * takes. The methods share the context's record buffers, so a buffer's contents hold only until
 * the next read of the same file.
 */
#include "trade/objects/doclinks.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_letrans2.h"
#include "data/dictionary/tables/a_letxsub.h"
#include "data/dictionary/tables/a_stchdr.h"
#include "data/dictionary/tables/a_stcitem.h"
#include "data/dictionary/tables/a_stdolnk.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stcisub.h"
#include "data/dictionary/tables/stdolnk.h"
#include "data/dictionary/tables/sys_ano.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "trade/objects/ledgersteps.h"

#include <algorithm>

namespace kmtrade
{

namespace
{

// Codes and text fields are cut through here before they are compared or tested for blank, so that
// padding does not count as a difference.
QString clipped(const QString &text)
{
    return rt::clip(text);
}

// Positions a buffer of STDOLNK on the stock line's link; false without one (the buffer then
// holds the link's key).
bool fetchLink(abc::FileManager &links, const rt::Decimal &stockTranNo, std::int16_t stockLine)
{
    // The record is taken from the manager passed in, so the same lookup serves both STDOLNK and
    // A_STDOLNK. The key is type, transaction and line together, so a row of another type on the
    // same stock line is not found.
    auto &lnk = links.rec<kmdata::STDOLNK_Record>();
    links.clearBuffer();
    lnk.TYPE1 = kInvoiceLink;
    lnk.TRAN_NO1 = stockTranNo;
    lnk.NUM1 = stockLine;
    return links.fetch("PK_TRAN_NO1").ok();
}

// Positions A_STDOLNK on the stock line's link; false without one.
bool readLink(abc::Context &db, const rt::Decimal &stockTranNo, std::int16_t stockLine)
{
    // Reading through A_STDOLNK leaves the STDOLNK buffer alone, which writeDocumentLink fills. A
    // file that cannot be opened gives false, the same answer as no link.
    abc::FileManager &links = kmdata::Access_A_STDOLNK(db);
    return GV_CHKOPEN.OPENFILE(links).ok() && fetchLink(links, stockTranNo, stockLine);
}

// The state of the link in the A_STDOLNK buffer.
LinkState stateOfReadLink(abc::Context &db)
{
    // Works on whatever link the buffer holds, so readLink must have succeeded just before. When
    // the answer is Invoiced, A_LETRANS2 stays on the billing document, and draftLinksProblem
    // takes the document's number from there for its message.
    abc::FileManager &headers = kmdata::Access_A_LETRANS2(db);
    if (!GV_CHKOPEN.OPENFILE(headers).ok())
        return LinkState::Unreadable;
    auto &header = kmdata::A_LETRANS2_RECORD(db);
    headers.clearBuffer();
    header.TRAN_NO = std::int32_t(kmdata::A_STDOLNK_RECORD(db).TRAN_NO2.value().toLongLong());
    const store::Error e = headers.fetch("TRAN_NO_KEY");
    if (e.ok())
        return LinkState::Invoiced;
    // Only a definite "not found" makes a link stale. Any other failure is Unreadable, because
    // callers remove stale links and a passing read error must not cost a link that is still good.
    return e.code == store::RecordNotFound ? LinkState::Stale : LinkState::Unreadable;
}

// Returns a copy of the product, so later reads of PRODUCT do not change it. With no product,
// `error` holds either the failed open or the failed fetch.
std::optional<kmdata::PRODUCT_Record> readProduct(abc::Context &db, const QString &code, store::Error &error)
{
    abc::FileManager &products = kmdata::Access_PRODUCT(db);
    if ((error = GV_CHKOPEN.OPENFILE(products)))
        return std::nullopt;
    auto &pro = kmdata::PRODUCT_RECORD(db);
    products.clearBuffer();
    pro.PROD_CODE = code;
    if ((error = products.fetch("PROD_CODE_KEY")))
        return std::nullopt;
    return pro;
}

// The product of a delivery line that can be billed: read, and with a sales category; else the
// reason goes to `inform` and there is none.
std::optional<kmdata::PRODUCT_Record> billableProduct(
    abc::Context &db, const kmdata::STCITEM_Record &stc, const std::function<void(const QString &)> &inform)
{
    store::Error e;
    std::optional<kmdata::PRODUCT_Record> product = readProduct(db, stc.PROD_CODE.str(), e);
    if (!product) {
        inform(QStringLiteral("Unable to read product record.\r\nError: ") + e.text());
        return std::nullopt;
    }
    // A new item line falls back on SALES_GLED when the stock line has no G/L code of its own, so
    // a product without one is refused here, before an item line is built from it.
    if (clipped(product->SALES_GLED.str()).isEmpty()) {
        inform(QStringLiteral("Product sales G/L code is not defined.\r\nProduct: ") + clipped(stc.PROD_CODE.str()));
        return std::nullopt;
    }
    return product;
}

// `found` tells a memo row with empty text from no row at all. The copy puts the product's DESC2
// in place only in the second case, so an empty memo stays empty.
QString lineMemo(abc::Context &db, const rt::Decimal &stockTranNo, std::int16_t stockLine, bool &found)
{
    abc::FileManager &memos = kmdata::Access_STCISUB(db);
    found = false;
    if (!GV_CHKOPEN.OPENFILE(memos).ok())
        return QString();
    auto &ste = kmdata::STCISUB_RECORD(db);
    memos.clearBuffer();
    ste.TRAN_NO = stockTranNo;
    ste.NUM = stockLine;
    found = memos.fetch("TRAN_NO_KEY").ok();
    return found ? ste.MEMO1.str() : QString();
}

// The first item line a stock line merges into: the same product at the same net price and
// discount rate. A line at another price takes its own item line, or the quantity added would be
// billed at a price it was not delivered at. Its ITEMNO, or 0.
std::int16_t mergeTarget(abc::Context &db, std::int64_t ledgerTranNo, const kmdata::STCITEM_Record &stc)
{
    // A_LETXSUB must already be open: copyDeliveryLines opens it before its loop. Searching
    // through this second buffer leaves LETXSUB free for the item line that is then fetched and
    // changed.
    abc::FileManager &lines = kmdata::Access_A_LETXSUB(db);
    auto &les = kmdata::A_LETXSUB_RECORD(db);
    lines.clearBuffer();
    les.TRAN_NO = std::int32_t(ledgerTranNo);
    // Item lines are numbered from 11, so the search starts there and rows of the document with a
    // lower number are not merged into. It also leaves 0 free to mean that no line matched.
    les.ITEMNO = 11;
    lines.setFrom(lines.info().keyIndex("TRAN_NO_KEY"));
    while (lines.next().ok() && les.TRAN_NO == ledgerTranNo)
        if (clipped(les.PROD_CODE.str()).compare(clipped(stc.PROD_CODE.str()), Qt::CaseInsensitive) == 0
            && les.PRICE.value() == stc.PRICE.value() && les.DISC_RT.value() == stc.DISC_RT.value())
            return les.ITEMNO;
    return 0;
}

// Reads all lines of a stock transaction into copies before the caller works on them, so the
// caller may move the same file's buffer while it loops. `stc` must be the record of `lines`,
// since the loop reads its values from there. A file that cannot be opened gives an empty list, as
// does an order without lines.
std::vector<kmdata::STCITEM_Record> stockLines(
    abc::FileManager &lines, kmdata::STCITEM_Record &stc, const rt::Decimal &stockTranNo)
{
    std::vector<kmdata::STCITEM_Record> out;
    if (!GV_CHKOPEN.OPENFILE(lines).ok())
        return out;
    lines.clearBuffer();
    stc.TRAN_NO = stockTranNo;
    lines.setFrom(lines.info().keyIndex("TRAN_NO_KEY"), 1);
    while (lines.next().ok() && stc.TRAN_NO.value() == stockTranNo)
        out.push_back(stc);
    return out;
}

} // namespace

// A stock line has at most one invoice link, so writing a second one points the existing row at
// the new item line instead of adding a row. Several stock lines may lead to the same item line,
// which is what a merge produces.
store::Error writeDocumentLink(abc::Context &db, const rt::Decimal &stockTranNo, std::int16_t stockLine,
    std::int64_t ledgerTranNo, std::int16_t itemNo)
{
    abc::FileManager &links = kmdata::Access_STDOLNK(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(links))
        return e;
    auto &lnk = kmdata::STDOLNK_RECORD(db);
    // When nothing is found the buffer still holds the type, transaction and line that were looked
    // up, so only the ledger side needs filling before either the update or the insert.
    const bool exists = fetchLink(links, stockTranNo, stockLine);
    lnk.TRAN_NO2 = rt::Decimal(static_cast<long long>(ledgerTranNo));
    lnk.NUM2 = itemNo;
    return exists ? links.update() : links.insert();
}

// A stock line without a link is Unlinked. With one, the state depends on whether the ledger
// document it names can be read: there, gone, or not known because of a file error.
LinkState stockLineLinkState(abc::Context &db, const rt::Decimal &stockTranNo, std::int16_t stockLine)
{
    if (!readLink(db, stockTranNo, stockLine))
        return LinkState::Unlinked;
    return stateOfReadLink(db);
}

// True only when the link leads to a document that exists. Unlinked, Stale and Unreadable all
// answer false, so a caller that must tell them apart asks stockLineLinkState.
bool stockLineInvoiced(abc::Context &db, const rt::Decimal &stockTranNo, std::int16_t stockLine)
{
    return stockLineLinkState(db, stockTranNo, stockLine) == LinkState::Invoiced;
}

// Unlike stockLineInvoiced this may write: a stale link is removed on the way. The removal acts on
// the A_STDOLNK row that the state check has just positioned, so no other read of that file may
// come between.
bool stockLineToInvoice(abc::Context &db, const rt::Decimal &stockTranNo, std::int16_t stockLine)
{
    const LinkState state = stockLineLinkState(db, stockTranNo, stockLine);
    // A stale link that stays is found stale again the next time; the answer is the same.
    if (state == LinkState::Stale)
        (void)kmdata::Access_A_STDOLNK(db).remove();
    return state != LinkState::Invoiced;
}

namespace
{

// Deletes the links of a document's item line, or of all its item lines.
store::Error deleteLinksTo(abc::Context &db, std::int64_t ledgerTranNo, std::optional<std::int16_t> itemNo)
{
    abc::FileManager &links = kmdata::Access_STDOLNK(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(links))
        return e;
    auto &lnk = kmdata::STDOLNK_RECORD(db);
    const rt::Decimal tranNo(static_cast<long long>(ledgerTranNo));
    // The rows are noted first and removed afterwards, so that the walk along the key is not
    // disturbed by rows vanishing under it.
    std::vector<store::RowId> gone;
    links.clearBuffer();
    lnk.TRAN_NO2 = tranNo;
    lnk.NUM2 = itemNo.value_or(0);
    // With an item number two parts of the key are fixed, the document and the item; without one
    // only the document is, and the walk takes in all its items. For document 500 and item 12 it
    // stops at the first row that is not 500/12.
    links.setFrom(links.info().keyIndex("DK_TRAN_NO2"), itemNo ? 2 : 1);
    // The type is not part of what this key is searched by, so links of other types can turn up in
    // the range and are left in place.
    while (links.next().ok() && lnk.TRAN_NO2.value() == tranNo && (!itemNo || lnk.NUM2 == *itemNo))
        if (lnk.TYPE1 == kInvoiceLink)
            gone.push_back(links.position());
    // Stops at the first error, with the remaining links still there.
    for (store::RowId id : gone) {
        if (store::Error e = links.get(id))
            return e;
        if (store::Error e = links.remove())
            return e;
    }
    return store::Error();
}

} // namespace

// Frees the stock lines merged into one item line, so that they can be billed again. There can be
// several of them.
store::Error deleteItemLineLinks(abc::Context &db, std::int64_t ledgerTranNo, std::int16_t itemNo)
{
    return deleteLinksTo(db, ledgerTranNo, itemNo);
}

// Frees the stock lines of the whole document, whatever item line they went to.
store::Error deleteDocumentLinks(abc::Context &db, std::int64_t ledgerTranNo)
{
    return deleteLinksTo(db, ledgerTranNo, std::nullopt);
}

// Finds an invoice that billed a sales order as a whole: an ARB document of the account with that
// sales number and no delivery order number. One with a DO_NO covers just that delivery and does
// not count. Returns its document number, or blank.
QString salesOrderInvoice(abc::Context &db, const QString &account, const QString &salesNo)
{
    abc::FileManager &reader = kmdata::Access_A_LETRANS2(db);
    // A blank sales number must stop here, or it would match the account's invoices that name no
    // sales order and the copy would be refused because of them.
    if (clipped(salesNo).isEmpty() || clipped(account).isEmpty() || !GV_CHKOPEN.OPENFILE(reader).ok())
        return QString();
    const auto same = [](const QString &a, const QString &b) {
        return clipped(a).compare(clipped(b), Qt::CaseInsensitive) == 0;
    };
    auto &let = kmdata::A_LETRANS2_RECORD(db);
    reader.clearBuffer();
    let.ACC_CODE = clipped(account);
    reader.setFrom(reader.info().keyIndex("ACC_INV_KEY"), 1);
    while (reader.next().ok() && same(let.ACC_CODE.str(), account))
        if (same(let.SRC_MODULE.str(), QStringLiteral("ARB")) && same(let.SALES_NO.str(), salesNo)
            && clipped(let.DO_NO.str()).isEmpty())
            return clipped(let.DOC_NO.str());
    return QString();
}

// Lists the account's SEO orders that have at least one line not yet billed. An order without
// lines is not listed. With a draft, lines picked into it count as billed and stored links it has
// dropped do not.
std::vector<kmdata::STC_HDR_Record> deliveryOrdersToInvoice(
    abc::Context &db, const QString &account, const InvoiceDraft *draft)
{
    std::vector<kmdata::STC_HDR_Record> out;
    abc::FileManager &headers = kmdata::Access_A_STCHDR(db);
    if (!GV_CHKOPEN.OPENFILE(headers).ok())
        return out;
    auto &ash = kmdata::A_STCHDR_RECORD(db);
    // The walk over the account's headers is finished before the lines are looked at, so the check
    // of each order works on copies.
    std::vector<kmdata::STC_HDR_Record> orders;
    headers.clearBuffer();
    ash.ACC_CODE = clipped(account);
    headers.setFrom(headers.info().keyIndex("ACC_INV_KEY"), 1);
    while (headers.next().ok() && clipped(ash.ACC_CODE.str()).compare(clipped(account), Qt::CaseInsensitive) == 0)
        if (clipped(ash.SRC_MODULE.str()) == u"SEO")
            orders.push_back(ash);
    for (const kmdata::STC_HDR_Record &order : orders)
        for (const kmdata::STCITEM_Record &line :
            stockLines(kmdata::Access_STCITEM(db), kmdata::STCITEM_RECORD(db), order.TRAN_NO.value()))
            if (!stockLineBilled(db, order.TRAN_NO.value(), line.NUM, draft)) {
                out.push_back(order);
                // One open line is enough, and leaving the loop keeps the order from being listed
                // once for each open line.
                break;
            }
    return out;
}

// Gives the lines of one delivery order that can still be picked. It reads through A_STCITEM, so
// the STCITEM buffer of the caller is not moved.
std::vector<kmdata::STCITEM_Record> deliveryLinesToInvoice(
    abc::Context &db, const rt::Decimal &stockTranNo, const InvoiceDraft *draft)
{
    std::vector<kmdata::STCITEM_Record> out;
    // Without a draft the test also removes stale links as it meets them. With a draft nothing is
    // written, since the draft's own changes are not stored yet either.
    for (const kmdata::STCITEM_Record &line :
        stockLines(kmdata::Access_A_STCITEM(db), kmdata::A_STCITEM_RECORD(db), stockTranNo))
        if (draft ? !stockLineBilled(db, stockTranNo, line.NUM, draft) : stockLineToInvoice(db, stockTranNo, line.NUM))
            out.push_back(line);
    return out;
}

namespace
{

// Compares the stock side only. Where the link leads, TRAN_NO2 and NUM2, plays no part, so a link
// moved to another item line is still the same stock line's link.
bool sameStockLine(const kmdata::STDOLNK_Record &link, const rt::Decimal &stockTranNo, std::int16_t stockLine)
{
    return link.TYPE1 == kInvoiceLink && link.TRAN_NO1.value() == stockTranNo && link.NUM1 == stockLine;
}

} // namespace

// Answers as things will stand once the draft is saved. Say the draft is document 500: a line in
// its links is billed; a line with a stored link to 500 that the draft no longer has is free; a
// line with a stored link to 480 is billed as long as 480 exists.
bool stockLineBilled(abc::Context &db, const rt::Decimal &stockTranNo, std::int16_t stockLine, const InvoiceDraft *draft)
{
    if (!draft)
        return stockLineInvoiced(db, stockTranNo, stockLine);
    for (const kmdata::STDOLNK_Record &link : draft->links)
        if (sameStockLine(link, stockTranNo, stockLine))
            return true;
    if (!readLink(db, stockTranNo, stockLine))
        return false;
    // The draft's own document let go of it.
    if (kmdata::A_STDOLNK_RECORD(db).TRAN_NO2.value() == rt::Decimal(static_cast<long long>(draft->tranNo)))
        return false;
    return stateOfReadLink(db) == LinkState::Invoiced;
}

// Lists the stock lines behind one item line of the draft, each with its delivery order's number.
// The number stays blank where the header cannot be read; the link itself is still listed.
std::vector<ItemLineLink> itemLineLinks(abc::Context &db, const InvoiceDraft &draft, std::int16_t itemNo)
{
    std::vector<ItemLineLink> out;
    for (const kmdata::STDOLNK_Record &link : draft.links)
        if (link.TYPE1 == kInvoiceLink && link.NUM2 == itemNo)
            out.push_back({ link.TRAN_NO1.value(), link.NUM1, QString() });
    abc::FileManager &headers = kmdata::Access_A_STCHDR(db);
    if (GV_CHKOPEN.OPENFILE(headers).ok()) {
        auto &ash = kmdata::A_STCHDR_RECORD(db);
        for (ItemLineLink &link : out) {
            headers.clearBuffer();
            ash.TRAN_NO = link.stockTranNo;
            if (headers.fetch("TRAN_NO_KEY").ok())
                link.deliveryOrder = clipped(ash.DOC_NO.str());
        }
    }
    return out;
}

// Checks, before the draft is saved, that each delivery line picked since it was opened can still
// be billed. The returned text is a problem to show the user, and `error` is a file failure that
// comes with blank text. Only blank text with no error means that the save may go on.
QString draftLinksProblem(abc::Context &db, const InvoiceDraft &draft, const std::vector<kmdata::STDOLNK_Record> &stored,
    store::Error &error)
{
    abc::FileManager &deliveries = kmdata::Access_A_STCHDR(db);
    abc::FileManager &lines = kmdata::Access_A_STCITEM(db);
    abc::FileManager &links = kmdata::Access_A_STDOLNK(db);
    for (abc::FileManager *f : { &deliveries, &lines, &links })
        if ((error = GV_CHKOPEN.OPENFILE(*f)))
            return QString();
    const rt::Decimal ours(static_cast<long long>(draft.tranNo));
    for (const kmdata::STDOLNK_Record &link : draft.links) {
        // Links that were in the stored set when the document was opened are not checked again;
        // only newly picked lines can have been taken by someone else in the meantime.
        const bool kept = std::any_of(stored.begin(), stored.end(), [&](const kmdata::STDOLNK_Record &s) {
            return sameStockLine(s, link.TRAN_NO1.value(), link.NUM1);
        });
        if (kept)
            continue;
        auto &ash = kmdata::A_STCHDR_RECORD(db);
        deliveries.clearBuffer();
        ash.TRAN_NO = link.TRAN_NO1.value();
        // The header is checked before the line, and the line before the link, so the message
        // names the widest cause: a deleted order is reported as such and not as a missing line.
        const bool orderThere = deliveries.fetch("TRAN_NO_KEY").ok();
        const QString order = orderThere ? clipped(ash.DOC_NO.str()) : QString();
        const QString line = QStringLiteral("Line %1 of the delivery order %2").arg(link.NUM1).arg(order);
        const QString notSaved = QStringLiteral(" by another user since this document was opened.|Your changes were not saved.");
        if (!orderThere)
            return QStringLiteral("A delivery order picked into this document was deleted") + notSaved;
        if (heldElsewhere(deliveries, deliveries.position()))
            return QStringLiteral("The delivery order ") + order
                + QStringLiteral(" is open for change on another workstation.|Your changes were not saved.");
        auto &asi = kmdata::A_STCITEM_RECORD(db);
        lines.clearBuffer();
        asi.TRAN_NO = link.TRAN_NO1.value();
        asi.NUM = link.NUM1;
        if (!lines.fetch("TRAN_NO_KEY").ok())
            return line + QStringLiteral(" was deleted") + notSaved;
        // No stored link means that nobody else has billed the line, and the draft can take it.
        if (!readLink(db, link.TRAN_NO1.value(), link.NUM1))
            continue;
        // The document's own stored link: a change of it shows in the draft's own check.
        if (kmdata::A_STDOLNK_RECORD(db).TRAN_NO2.value() == ours)
            continue;
        switch (stateOfReadLink(db)) {
        case LinkState::Invoiced:
            return line + QStringLiteral(" was billed on ")
                + clipped(kmdata::A_LETRANS2_RECORD(db).SRC_MODULE.str()) + u' '
                + clipped(kmdata::A_LETRANS2_RECORD(db).DOC_NO.str()) + notSaved;
        case LinkState::Stale:
            // The leftover row has the same type, transaction and line as the draft's link, so it
            // is cleared here. The remove acts on the row readLink positioned.
            if ((error = links.remove()))
                return QString();
            break;
        default:
            // An unreadable billing document leaves it open whether the line is billed, so the
            // check ends with an error instead of letting the line through.
            error = store::Error::of(store::RecordNotAvailable, links.fileName());
            return QString();
        }
    }
    return QString();
}

// The stored counterpart of the draft overload: it walks the links by document and item number,
// keeps the invoice links, and then looks up each delivery order's number. The headers are read
// after the walk has ended.
std::vector<ItemLineLink> itemLineLinks(abc::Context &db, std::int64_t ledgerTranNo, std::int16_t itemNo)
{
    std::vector<ItemLineLink> out;
    abc::FileManager &links = kmdata::Access_A_STDOLNK(db);
    if (!GV_CHKOPEN.OPENFILE(links).ok())
        return out;
    auto &lnk = kmdata::A_STDOLNK_RECORD(db);
    const rt::Decimal tranNo(static_cast<long long>(ledgerTranNo));
    links.clearBuffer();
    lnk.TRAN_NO2 = tranNo;
    lnk.NUM2 = itemNo;
    links.setFrom(links.info().keyIndex("DK_TRAN_NO2"), 2);
    while (links.next().ok() && lnk.TRAN_NO2.value() == tranNo && lnk.NUM2 == itemNo)
        if (lnk.TYPE1 == kInvoiceLink)
            out.push_back({ lnk.TRAN_NO1.value(), lnk.NUM1, QString() });
    abc::FileManager &headers = kmdata::Access_A_STCHDR(db);
    if (GV_CHKOPEN.OPENFILE(headers).ok()) {
        auto &ash = kmdata::A_STCHDR_RECORD(db);
        for (ItemLineLink &link : out) {
            headers.clearBuffer();
            ash.TRAN_NO = link.stockTranNo;
            if (headers.fetch("TRAN_NO_KEY").ok())
                link.deliveryOrder = clipped(ash.DOC_NO.str());
        }
    }
    return out;
}

QString costingMethod(abc::Context &db)
{
    abc::FileManager &codes = kmdata::Access_SYS_ANO(db);
    if (!GV_CHKOPEN.OPENFILE(codes).ok())
        return QString();
    auto &san = kmdata::SYS_ANO_RECORD(db);
    // The SYS_ANO record is shared through the context, so its values are put back after the
    // lookup, and a caller in the middle of using that record does not find the costing row in it.
    const kmdata::SYS_ANO_Record kept = san;
    codes.clearBuffer();
    san.COMPANY = "951";
    san.SRC_MODULE = "IVT";
    const QString method = codes.fetch("SRC_MODULE_KEY").ok() ? clipped(san.TOKEN.str().left(10)) : QString();
    san = kept;
    return method;
}

// "A" takes FRCOST_AVE, "F" takes FRPRICE, and anything else, blank and lower case included, takes
// COST_LAST. The whole text is compared, so a longer token must be cut to its first letter first,
// as both copies do: "AVG" matches only once it has become "A".
rt::Decimal productCost(const kmdata::PRODUCT_Record &product, const QString &method)
{
    const QString m = clipped(method);
    if (m == u"A")
        return product.FRCOST_AVE.value();
    if (m == u"F")
        return product.FRPRICE.value();
    return product.COST_LAST.value();
}

QString stockLineMemo(abc::Context &db, const rt::Decimal &stockTranNo, std::int16_t stockLine, bool &found)
{
    return lineMemo(db, stockTranNo, stockLine, found);
}

// One above the highest number in use; gaps are not filled. Items 11, 12 and 15 give 16, and a
// document without items gives 11, because the count starts from 10.
std::int16_t nextItemNumber(abc::Context &db, std::int64_t ledgerTranNo)
{
    abc::FileManager &lines = kmdata::Access_A_LETXSUB(db);
    if (!GV_CHKOPEN.OPENFILE(lines).ok())
        return 11;
    auto &les = kmdata::A_LETXSUB_RECORD(db);
    std::int16_t highest = 10;
    lines.clearBuffer();
    les.TRAN_NO = std::int32_t(ledgerTranNo);
    les.ITEMNO = 11;
    lines.setFrom(lines.info().keyIndex("TRAN_NO_KEY"));
    while (lines.next().ok() && les.TRAN_NO == ledgerTranNo)
        highest = std::max(highest, les.ITEMNO);
    return std::int16_t(highest + 1);
}

// Only ACN puts its item lines on the D side; all other documents use C.
QString itemLineSide(const QString &documentCode)
{
    return clipped(documentCode) == u"ACN" ? QStringLiteral("D") : QStringLiteral("C");
}

namespace
{

// A new item line `itemNo` of `invoice` for the stock line, into `les` as cleared.
void fillItemLine(kmdata::LETXSUB_Record &les, const kmdata::LETRANS_Record &invoice, const kmdata::STCITEM_Record &stc,
    const kmdata::PRODUCT_Record &product, const QString &method, std::int16_t itemNo, const QString &memo)
{
    const QString code = clipped(invoice.SRC_MODULE.str());
    les.TRAN_NO = invoice.TRAN_NO;
    les.ITEMNO = itemNo;
    // The printed number counts from 1 while item numbers start at 11, so item 11 prints as 1 and
    // item 14 as 4.
    les.NUM_PRN = std::int16_t(itemNo - 10);
    // The stock line's own G/L code wins, and the product's sales code fills in for a blank one.
    // billableProduct has made sure that the latter is not blank.
    les.GLED_CODE = clipped(stc.GLED_CODE.str()).isEmpty() ? product.SALES_GLED.str() : stc.GLED_CODE.str();
    les.SRC_MODULE = code;
    les.PROD_CODE = stc.PROD_CODE.str();
    les.DESC = stc.DESC.str();
    les.UNIT = stc.UNIT.str();
    les.QNTY = stc.QNTY.value();
    les.PRICE = stc.PRICE.value();
    les.DISC_RT = stc.DISC_RT.value();
    les.DISC = stc.DISC.value();
    les.DRCR = itemLineSide(code);
    les.USEDISCOUNTPERCENTAGE = 1;
    les.TAXABLE = product.TAXABLE.str();
    les.COST = productCost(product, method);
    les.TRXYEAR = invoice.YEAR;
    les.TRXPERIOD = invoice.PERIOD;
    // Ledger amounts are kept to the cent, as every other line of the document.
    les.FOREIGNAMOUNT = ledgerAmount(stc.EXTENDED.value());
    les.AMOUNT = baseAmount(stc.EXTENDED.value(), invoice.EX_RATE.value());
    les.DESC2 = memo;
}

// The stock line's quantity added to the item line it merges into.
void mergeStockLine(kmdata::LETXSUB_Record &les, const kmdata::STCITEM_Record &stc, const kmdata::LETRANS_Record &invoice)
{
    les.QNTY = les.QNTY.value() + stc.QNTY.value();
    // The amount is worked out anew from the total quantity, so it is rounded once for the line: 3
    // at 2.50 with 2 more gives 5 and 12.50. The base amount then follows from this rounded
    // figure.
    les.FOREIGNAMOUNT = ledgerAmount(les.QNTY.value() * les.PRICE.value());
    les.AMOUNT = baseAmount(les.FOREIGNAMOUNT.value(), invoice.EX_RATE.value());
}

// The draft's form of the test in mergeTarget. The two must stay alike, or the same delivery would
// merge in one way of copying and take a line of its own in the other.
bool sameProductAndPrice(const kmdata::LETXSUB_Record &les, const kmdata::STCITEM_Record &stc)
{
    return clipped(les.PROD_CODE.str()).compare(clipped(stc.PROD_CODE.str()), Qt::CaseInsensitive) == 0
        && les.PRICE.value() == stc.PRICE.value() && les.DISC_RT.value() == stc.DISC_RT.value();
}

} // namespace

// Without `writesInto` this only asks whether another workstation has the delivery order open, and
// reports RecordHeld if so. With it, the header row is handed over together with its links, found
// by TRAN_NO and limited to the invoice type.
store::Error keepDeliveryLinks(abc::Context &db, store::RowId deliveryRow, const WritesInto &writesInto)
{
    abc::FileManager &deliveries = kmdata::Access_A_STCHDR(db);
    abc::FileManager &links = kmdata::Access_STDOLNK(db);
    for (abc::FileManager *f : { &deliveries, &links })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*f))
            return e;
    if (!writesInto)
        return heldElsewhere(deliveries, deliveryRow) ? store::Error::of(store::RecordHeld, deliveries.fileName())
                                                      : store::Error();
    return writesInto(deliveries, deliveryRow, "TRAN_NO",
        { { &links, "PK_TRAN_NO1",
            [](abc::FileManager &f) { return f.rec<kmdata::STDOLNK_Record>().TYPE1 == kInvoiceLink; } } });
}

// Copies into a stored document, each line in its own unit, so a line that fails does not undo
// those before it. The outcome counts lines added, merged, and passed because they were billed
// already. It comes back with zero counts when the copy is refused before the loop.
CopyOutcome copyDeliveryLines(abc::Context &db, const kmdata::LETRANS_Record &invoice, const rt::Decimal &stockTranNo,
    std::optional<std::int16_t> onlyLine, const std::function<void(const QString &)> &inform,
    const std::function<void(const QString &)> &status, const WritesInto &writesInto)
{
    CopyOutcome outcome;
    abc::FileManager &items = kmdata::Access_LETXSUB(db);
    abc::FileManager &links = kmdata::Access_STDOLNK(db);
    // A_LETXSUB is opened here for mergeTarget, which does not open it itself.
    for (abc::FileManager *f : { &items, &links, &kmdata::Access_A_LETXSUB(db) })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*f)) {
            inform(QStringLiteral("Unable to add item record.|Error: ") + e.text());
            return outcome;
        }
    const std::int64_t tranNo = invoice.TRAN_NO;
    const QString code = clipped(invoice.SRC_MODULE.str());
    // The delivery order's links are its rows too: it is held from here on by the form the lines
    // go into, or left when it is open for change elsewhere.
    abc::FileManager &deliveries = kmdata::Access_A_STCHDR(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(deliveries)) {
        inform(QStringLiteral("Unable to add item record.|Error: ") + e.text());
        return outcome;
    }
    auto &ash = kmdata::A_STCHDR_RECORD(db);
    deliveries.clearBuffer();
    ash.TRAN_NO = stockTranNo;
    if (!deliveries.fetch("TRAN_NO_KEY").ok())
        return outcome;
    const store::RowId deliveryRow = deliveries.position();
    // The goods of a delivery order whose sales order was billed as a whole are on that invoice.
    if (code != u"ACN") {
        const QString salesNo = clipped(ash.SALES_NO.str());
        if (const QString billed = salesOrderInvoice(db, ash.ACC_CODE.str(), salesNo); !billed.isEmpty()) {
            inform(QStringLiteral("Warning.|There is an invoice for sales order ") + salesNo
                + QStringLiteral(" of this DO.|") + billed + QStringLiteral("|Cannot copy its lines."));
            return outcome;
        }
    }
    // The hold is taken before the first line is written, so a delivery order in use elsewhere
    // stops the copy with nothing changed.
    if (writesInto) {
        const store::Error e = keepDeliveryLinks(db, deliveryRow, writesInto);
        if (e) {
            inform(e.code == store::RecordHeld ? inUseText() : QStringLiteral("Unable to add item record.|Error: ") + e.text());
            return outcome;
        }
    }
    // The picker follows its own reading of the method: the token's first letter.
    const QString method = costingMethod(db).left(1);
    auto &les = kmdata::LETXSUB_RECORD(db);
    for (const kmdata::STCITEM_Record &stc :
        stockLines(kmdata::Access_STCITEM(db), kmdata::STCITEM_RECORD(db), stockTranNo)) {
        if (onlyLine && stc.NUM != *onlyLine)
            continue;
        // A line billed on any document stays there: copying it again would bill it twice and
        // take its link away from the document that still holds it.
        if (stockLineInvoiced(db, stockTranNo, stc.NUM)) {
            ++outcome.passed;
            continue;
        }
        // The item line and its link belong together: the commit comes only after both are
        // written, so that no quantity is billed without the link that marks it as billed.
        store::Transaction unit(db.session(), { items.fileName() });
        if (!unit.ok()) {
            inform(QStringLiteral("Unable to add item record.|Error: ") + unit.error().text());
            continue;
        }
        // Asked under the unit's lock: a form that holds it now has it open for change.
        if (heldElsewhere(deliveries, deliveryRow)) {
            inform(inUseText());
            // Every remaining line belongs to the same delivery order, so going on would only
            // repeat the message.
            break;
        }
        // The merge comes before the product is read: the target line already has its G/L code,
        // cost and tax flag, so a merge needs nothing from PRODUCT.
        if (const std::int16_t target = mergeTarget(db, tranNo, stc)) {
            items.clearBuffer();
            les.TRAN_NO = std::int32_t(tranNo);
            les.ITEMNO = target;
            store::Error e = items.fetch("TRAN_NO_KEY");
            if (!e) {
                mergeStockLine(les, stc, invoice);
                e = items.update();
            }
            if (!e)
                e = writeDocumentLink(db, stockTranNo, stc.NUM, tranNo, target);
            if (!e)
                e = unit.commit();
            if (!e)
                ++outcome.merged;
            continue;
        }
        const std::optional<kmdata::PRODUCT_Record> product = billableProduct(db, stc, inform);
        if (!product)
            continue;
        if (status)
            status(QStringLiteral("Copy ") + clipped(stc.DESC.str()));
        // The number is taken inside the unit and right before the insert, so it takes account of
        // the lines added earlier in this loop.
        const std::int16_t itemNo = nextItemNumber(db, tranNo);
        bool hasMemo = false;
        const QString memo = lineMemo(db, stockTranNo, stc.NUM, hasMemo);
        items.clearBuffer();
        fillItemLine(les, invoice, stc, *product, method, itemNo, hasMemo ? memo : product->DESC2.str());
        store::Error e = items.insert();
        if (e) {
            inform(QStringLiteral("Unable to add item record.|Error: ") + e.text());
            continue;
        }
        e = writeDocumentLink(db, stockTranNo, stc.NUM, tranNo, itemNo);
        if (!e)
            e = unit.commit();
        if (e) {
            inform(QStringLiteral("Unable to add item record.|Error: ") + e.text());
            continue;
        }
        ++outcome.added;
    }
    if (status)
        status(QStringLiteral("Copy done."));
    return outcome;
}

} // namespace kmtrade

namespace kmtrade
{

// The same copy into a draft in memory: lines and links are appended to `draft`, and no item line
// or link is written to the files. That is why there is no unit for each line, and why merging and
// numbering look at draft.lines instead of A_LETXSUB.
CopyOutcome copyDeliveryLines(abc::Context &db, const kmdata::LETRANS_Record &invoice, const rt::Decimal &stockTranNo,
    std::optional<std::int16_t> onlyLine, const std::function<void(const QString &)> &inform,
    const std::function<void(const QString &)> &status, InvoiceDraft &draft)
{
    CopyOutcome outcome;
    const QString code = clipped(invoice.SRC_MODULE.str());
    abc::FileManager &deliveries = kmdata::Access_A_STCHDR(db);
    for (abc::FileManager *f : { &deliveries, &kmdata::Access_LETXSUB(db), &kmdata::Access_STDOLNK(db) })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*f)) {
            inform(QStringLiteral("Unable to add item record.|Error: ") + e.text());
            return outcome;
        }
    auto &ash = kmdata::A_STCHDR_RECORD(db);
    deliveries.clearBuffer();
    ash.TRAN_NO = stockTranNo;
    if (!deliveries.fetch("TRAN_NO_KEY").ok())
        return outcome;
    const store::RowId deliveryRow = deliveries.position();
    if (code != u"ACN") {
        const QString salesNo = clipped(ash.SALES_NO.str());
        if (const QString billed = salesOrderInvoice(db, ash.ACC_CODE.str(), salesNo); !billed.isEmpty()) {
            inform(QStringLiteral("Warning.|There is an invoice for sales order ") + salesNo
                + QStringLiteral(" of this DO.|") + billed + QStringLiteral("|Cannot copy its lines."));
            return outcome;
        }
    }
    // Its links reach it at the document's OK; one open for change elsewhere would refuse them then.
    if (heldElsewhere(deliveries, deliveryRow)) {
        inform(inUseText());
        return outcome;
    }
    const QString method = costingMethod(db).left(1);
    for (const kmdata::STCITEM_Record &stc :
        stockLines(kmdata::Access_STCITEM(db), kmdata::STCITEM_RECORD(db), stockTranNo)) {
        if (onlyLine && stc.NUM != *onlyLine)
            continue;
        // Links added earlier in this loop or by an earlier copy are in the draft already, so
        // picking the same delivery order twice passes its lines instead of doubling the
        // quantities.
        if (stockLineBilled(db, stockTranNo, stc.NUM, &draft)) {
            ++outcome.passed;
            continue;
        }
        // The cleared buffer is copied as the blank form of the link, and the rest is filled in on
        // the copy. The item number comes last, once it is known whether the line merges or is
        // new.
        kmdata::Access_STDOLNK(db).clearBuffer();
        kmdata::STDOLNK_Record link = kmdata::STDOLNK_RECORD(db);
        link.TYPE1 = kInvoiceLink;
        link.TRAN_NO1 = stockTranNo;
        link.NUM1 = stc.NUM;
        link.TRAN_NO2 = rt::Decimal(static_cast<long long>(draft.tranNo));
        const auto target = std::find_if(draft.lines.begin(), draft.lines.end(), [&](const kmdata::LETXSUB_Record &les) {
            // As in the stored copy, only lines numbered from 11 are merged into, and the first
            // match takes the quantity.
            return les.ITEMNO > 10 && sameProductAndPrice(les, stc);
        });
        if (target != draft.lines.end()) {
            mergeStockLine(*target, stc, invoice);
            link.NUM2 = target->ITEMNO;
            // The merged stock line still gets a link of its own, so one item line can have
            // several. Without it the delivery line would be offered for billing again.
            draft.links.push_back(link);
            ++outcome.merged;
            continue;
        }
        const std::optional<kmdata::PRODUCT_Record> product = billableProduct(db, stc, inform);
        if (!product)
            continue;
        if (status)
            status(QStringLiteral("Copy ") + clipped(stc.DESC.str()));
        // The same rule as nextItemNumber, applied to the draft: starting from 10, the first line
        // becomes 11. The numbers must come from the draft because its new lines are not in the
        // file yet.
        std::int16_t itemNo = 10;
        for (const kmdata::LETXSUB_Record &les : draft.lines)
            itemNo = std::max(itemNo, les.ITEMNO);
        ++itemNo;
        bool hasMemo = false;
        const QString memo = lineMemo(db, stockTranNo, stc.NUM, hasMemo);
        // Clearing first keeps values of a previously read item line out of the new record, since
        // fillItemLine sets only some of the fields.
        kmdata::Access_LETXSUB(db).clearBuffer();
        kmdata::LETXSUB_Record les = kmdata::LETXSUB_RECORD(db);
        fillItemLine(les, invoice, stc, *product, method, itemNo, hasMemo ? memo : product->DESC2.str());
        draft.lines.push_back(les);
        link.NUM2 = itemNo;
        draft.links.push_back(link);
        ++outcome.added;
    }
    if (status)
        status(QStringLiteral("Copy done."));
    return outcome;
}

} // namespace kmtrade
