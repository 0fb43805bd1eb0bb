#pragma once

// Conversions of accepted quotations into the next document of the sales cycle. Nothing here
// needs a window: the quotation list's tools and the tests share it. Each document records the
// quotation it came from (an order in ORD:SYSTEM5, a delivery order in STH:REF_NO, an invoice in
// LET:REF_NO); a quotation that already has a document of the kind is converted again only when
// `again` (asked with its number) agrees, and is left out otherwise; without `again` it is converted again.
// A quotation open for change in its form elsewhere is in use: its lines may be half changed, and
// it is left out and listed in `inUse`.

#include <QString>
#include <QStringList>

#include <functional>

namespace abc
{
class Context;
}

namespace kmtrade
{

struct ConversionRun {
    int written = 0; // documents written
    int error = 0;
    QString message; // the failure's message
    QStringList inUse; // the quotations left for being open for change in a form elsewhere
};

// The number the next sales order takes: the one after the highest "ORD" number of the series,
// else the series' first.
QString proposedSalesOrderNumber(abc::Context &db);

// Writes one sales order for every accepted quotation of `code` numbered `from` to `to` (text
// order), numbered from `number` on; `number` is left at the number the next order would take.
// Each order with its lines and their details is one unit, so a failure (a taken number, say)
// leaves that order out entirely and stops the run. The lines commit their quantities through the
// order lines' own step. `refused` hears each quotation that is not accepted, `progress` each one
// about to be converted.
ConversionRun convertToSalesOrders(abc::Context &db, const QString &code, const QString &from, const QString &to,
    QString &number, const std::function<void(const QString &quoteNo)> &progress = {},
    const std::function<void(const QString &quoteNo)> &refused = {},
    const std::function<bool(const QString &quoteNo)> &again = {});


// Writes a delivery order numbered `number` for the quotation of `code` numbered `quoteNo` when it
// is accepted (else `refused` hears it and nothing is written), for a customer account only. The
// header, its lines and their descriptions are one unit; the lines take their quantities out of
// stock through the stock lines' own step, so a line whose product is missing moves nothing.
// `number` is left at the number the next delivery order would take. With `fromSeries`, when
// `number` is the one the series proposed, one that another station or a form took meanwhile gives
// way, inside the unit, to the next free number under the series' hold; a number typed by hand is
// never changed.
ConversionRun convertToDeliveryOrder(abc::Context &db, const QString &code, const QString &quoteNo, QString &number,
    const std::function<void(const QString &quoteNo)> &progress = {},
    const std::function<void(const QString &quoteNo)> &refused = {},
    const std::function<bool(const QString &quoteNo)> &again = {});
ConversionRun convertToDeliveryOrder(abc::Context &db, const QString &code, const QString &quoteNo, QString &number,
    const std::function<void(const QString &quoteNo)> &progress, const std::function<void(const QString &quoteNo)> &refused,
    const std::function<bool(const QString &quoteNo)> &again, bool fromSeries);

// The number the next customer invoice ("ARB") takes, "" for a series kept by hand.
QString proposedQuoteInvoiceNumber(abc::Context &db);

// Writes a customer invoice numbered `number` for the quotation of `code` numbered `quoteNo` when
// it is accepted (else `refused` hears it), for a customer account only: its item lines, each to
// the cent in the quotation's currency and at its rate, and the total line "Invoice" that balances
// them, all in one unit with the number checked inside it. A line whose product is missing writes
// nothing. `number` is left at the number the next invoice would take.
ConversionRun convertToInvoice(abc::Context &db, const QString &code, const QString &quoteNo, QString &number,
    const std::function<void(const QString &quoteNo)> &progress = {},
    const std::function<void(const QString &quoteNo)> &refused = {},
    const std::function<bool(const QString &quoteNo)> &again = {});
// The same, with `fromSeries` when `number` is the one the series proposed: one that another
// station took meanwhile gives way, inside the unit, to the next free number under the series'
// hold. A number typed by hand is never changed.
ConversionRun convertToInvoice(abc::Context &db, const QString &code, const QString &quoteNo, QString &number,
    bool fromSeries, const std::function<void(const QString &quoteNo)> &progress = {},
    const std::function<void(const QString &quoteNo)> &refused = {},
    const std::function<bool(const QString &quoteNo)> &again = {});

// Steps shared with the invoice generators.

struct LedgerDocument;

// The number the next customer document of the code takes, "" for a series kept by hand.
QString proposedCustomerDocumentNumber(abc::Context &db, const QString &code);

// Puts the total line (ITEMNO 1, on the side opposite `itemSide`, to `debtorGled`) before the item
// lines and gives it and the header the exact sums of the lines; a line on the other side counts
// as a deduction, so the document balances.
void closeCustomerDocument(LedgerDocument &document, const QString &itemSide, const QString &debtorGled,
    const QString &description, const QString &dept);

} // namespace kmtrade
