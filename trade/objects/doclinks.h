#pragma once

// The links between delivery-order lines and the item lines of receivables documents (STDOLNK,
// type 1): which stock line was billed on which item line. The invoice windows, the generators
// and the stock reports read and write them through these steps only.

#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/dictionary/tables/stdolnk.h"
#include "platform/rt/decimal.h"
#include "platform/store/error.h"
#include "trade/objects/documentuse.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace abc
{
class Context;
}

namespace kmdata
{
struct PRODUCT_Record;
}

namespace kmtrade
{

// The kind of link the trade documents write and read.
inline constexpr std::int16_t kInvoiceLink = 1;

// Writes the link of a stock line to an item line: the stock line's link is re-pointed when it
// has one (a line billed again points at its newest item line), else added. Through the STDOLNK
// buffer, which is left holding the link.
store::Error writeDocumentLink(abc::Context &db, const rt::Decimal &stockTranNo, std::int16_t stockLine,
    std::int64_t ledgerTranNo, std::int16_t itemNo);

// What a stock line's link says about it.
enum class LinkState {
    Unlinked, // no link
    Invoiced, // a link whose document exists
    Stale, // a link whose document is gone
    Unreadable, // a link whose document could not be read for another reason
};
// Reads the link and its document through A_STDOLNK and A_LETRANS2, so the caller's buffers keep
// theirs. Nothing is written.
LinkState stockLineLinkState(abc::Context &db, const rt::Decimal &stockTranNo, std::int16_t stockLine);
// Whether a stock line was billed: its link names a document that exists.
bool stockLineInvoiced(abc::Context &db, const rt::Decimal &stockTranNo, std::int16_t stockLine);
// The picker's test of a line it would show: true unless it was billed. A link whose document
// is gone is deleted on the way.
bool stockLineToInvoice(abc::Context &db, const rt::Decimal &stockTranNo, std::int16_t stockLine);

// Deletes the links of an item line (every stock line billed on it), or of every item line of a
// document (after the document is deleted).
store::Error deleteItemLineLinks(abc::Context &db, std::int64_t ledgerTranNo, std::int16_t itemNo);
store::Error deleteDocumentLinks(abc::Context &db, std::int64_t ledgerTranNo);

// An invoice ("ARB") of the account that bills the sales order as a whole: written from the order,
// or entered naming it and no delivery order. Its number, "" when none. Read through A_LETRANS2.
QString salesOrderInvoice(abc::Context &db, const QString &account, const QString &salesNo);

// A document's lines and links as its form holds them before its OK: every line (the derived
// ones too) and the links of the delivery lines picked into them.
struct InvoiceDraft {
    std::int64_t tranNo = 0;
    std::vector<kmdata::LETXSUB_Record> lines;
    std::vector<kmdata::STDOLNK_Record> links;
};

// Whether a stock line is billed as far as a form with `draft` open sees it: by a link of the
// draft, or by a stored link of another document (one the draft let go of no longer counts).
bool stockLineBilled(abc::Context &db, const rt::Decimal &stockTranNo, std::int16_t stockLine, const InvoiceDraft *draft);

// At the OK of a document with `draft`, inside its unit: what keeps the links it adds from being
// written, in words, else "". A delivery line billed on another document meanwhile or deleted
// refuses, as does a delivery order open for change elsewhere; a stale link in the way (its
// document gone) is deleted.
QString draftLinksProblem(abc::Context &db, const InvoiceDraft &draft, const std::vector<kmdata::STDOLNK_Record> &stored,
    store::Error &error);

// --- The delivery-order picker's lists

// The account's delivery orders ("SEO") with at least one line not billed, in the order of the
// account's document numbers. Deletes nothing.
// With a draft, as its form sees them (stockLineBilled).
std::vector<kmdata::STC_HDR_Record> deliveryOrdersToInvoice(
    abc::Context &db, const QString &account, const InvoiceDraft *draft = nullptr);
// The lines of a delivery order not billed, in line order; stale links met are deleted.
std::vector<kmdata::STCITEM_Record> deliveryLinesToInvoice(
    abc::Context &db, const rt::Decimal &stockTranNo, const InvoiceDraft *draft = nullptr);

// A link of an item line with the number of its delivery order (blank when that is gone).
struct ItemLineLink {
    rt::Decimal stockTranNo;
    std::int16_t stockLine = 0;
    QString deliveryOrder;
};
std::vector<ItemLineLink> itemLineLinks(abc::Context &db, std::int64_t ledgerTranNo, std::int16_t itemNo);
// The same among a draft's links.
std::vector<ItemLineLink> itemLineLinks(abc::Context &db, const InvoiceDraft &draft, std::int16_t itemNo);

// --- Copying delivery-order lines into a document

// The costing method as the number-series row ("951", "IVT") keeps it: its token's first ten
// characters without trailing blanks.
QString costingMethod(abc::Context &db);
// A product's unit cost by the method: "A" its average cost, "F" its FRPRICE, anything else its
// last purchase price.
rt::Decimal productCost(const kmdata::PRODUCT_Record &product, const QString &method);

// The long description (STCISUB MEMO1) of a stock line; `found` says whether it has one.
QString stockLineMemo(abc::Context &db, const rt::Decimal &stockTranNo, std::int16_t stockLine, bool &found);

// The item number a new item line of the transaction takes: one after the highest (11 and up),
// or 11. Read through A_LETXSUB.
std::int16_t nextItemNumber(abc::Context &db, std::int64_t ledgerTranNo);

// The side of a document's item lines: "D" on a credit note, else "C".
QString itemLineSide(const QString &documentCode);

// What a copy did.
struct CopyOutcome {
    int added = 0;
    int merged = 0;
    int passed = 0; // lines already billed, left out
};

// Before a write into the links of the delivery order at `deliveryRow` (of its header table):
// hands it to `writesInto`, so that the form that writes keeps it for its Cancel; without a form,
// 43 when it is open for change elsewhere.
store::Error keepDeliveryLinks(abc::Context &db, store::RowId deliveryRow, const WritesInto &writesInto);

// Copies the lines of a delivery order (or only the line `onlyLine`) into the document `invoice`:
// a line merges into the first item line of the same product, net price and discount rate, else
// it becomes a new item line; either way it is linked to its item line, the line, its link and
// the merged line's rewrite in one unit. Lines already billed are left out. A product that cannot
// be read, one without sales category and an item line that cannot be written are reported
// through `inform` and the line is left out; `status` hears each line copied and the end. A
// delivery order whose sales order an invoice bills as a whole is reported and nothing is copied
// (into a credit note it is). The delivery order's links are its rows: before the first line it is
// handed to `writesInto` (the form the lines go into keeps it), and one open for change elsewhere
// is reported as in use and nothing more is copied.
CopyOutcome copyDeliveryLines(abc::Context &db, const kmdata::LETRANS_Record &invoice, const rt::Decimal &stockTranNo,
    std::optional<std::int16_t> onlyLine, const std::function<void(const QString &)> &inform,
    const std::function<void(const QString &)> &status = {}, const WritesInto &writesInto = {});
// The same into a form's draft: the lines and links go into `draft` and nothing is written; a
// delivery order open for change elsewhere is reported as in use and nothing is copied.
CopyOutcome copyDeliveryLines(abc::Context &db, const kmdata::LETRANS_Record &invoice, const rt::Decimal &stockTranNo,
    std::optional<std::int16_t> onlyLine, const std::function<void(const QString &)> &inform,
    const std::function<void(const QString &)> &status, InvoiceDraft &draft);

} // namespace kmtrade
