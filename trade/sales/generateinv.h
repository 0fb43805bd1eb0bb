#pragma once

// Customer invoices generated from the documents that precede them: a fully delivered sales order
// invoiced for what was delivered.

#include <QString>

#include <functional>
#include <vector>

namespace abc
{
class Context;
}
namespace ui
{
class WindowContext;
}

namespace kmtrade
{

struct InvoiceRun {
    int written = 0; // documents written
    int error = 0;
    QString message; // the failure's message
};

// Writes an invoice numbered `number` for the sales order `salesNo` of `code` when it is approved
// and fully delivered (else `notice` hears why and nothing is written): one item line per order
// line with a delivered quantity, each to the cent, and the total line "Invoice", with the
// customer's invoiced amount (COM:SYSTEM7, in hundredths) raised, all in one unit. An order that
// has an invoice already is invoiced again only when `again` agrees.
// `fromSeries`: the number is the series' next as proposed (see LedgerDocument::numberFromSeries):
// another station's document that took it meanwhile moves this one to the next free number.
InvoiceRun generateInvoiceFromSalesOrder(abc::Context &db, const QString &code, const QString &salesNo,
    const QString &number, const std::function<void(const QString &)> &notice = {},
    const std::function<bool(const QString &salesNo)> &again = {}, bool fromSeries = false);

// The document code of a "Transaction:" choice ("I", "C", "D", "S"; anything else "ARB") and the
// default description of a code's total line.
QString customerDocumentCode(const QString &choice);
QString customerDocumentDescription(const QString &code);

// A delivery order picked for a combined document.
struct DeliverySelection {
    QString docNo;
    QString account;
};

// Writes one customer document of `target` per stock document of `sourceCode` numbered `from` to
// `to`, numbered consecutively from `number` (left at the number the next would take): one item
// line per stock line, each linked to it, and the total line, all in one unit. A document whose
// number is taken, or (by CHECKINVOICEGEN 2) that has been invoiced, is skipped with `notice`;
// CHECKINVOICEGEN 1 only reminds. `progress` hears each stock document about to be written. With
// `fromSeries` (the number the series proposed) the numbers are drawn inside each document's unit:
// two stations generating at once never refuse each other's number.
InvoiceRun generateCustomerDocuments(abc::Context &db, const QString &sourceCode, const QString &from,
    const QString &to, const QString &target, QString &number,
    const std::function<void(const QString &)> &notice = {}, const std::function<void(const QString &)> &progress = {},
    bool fromSeries = false);

// Writes one customer document numbered `number` with the lines of every selected delivery order
// (in number order; item numbers run on across them), checked as the range is. The total line takes
// its description and department from the first; an order of another account refuses the run.
InvoiceRun combineDeliveryOrders(abc::Context &db, const QString &sourceCode,
    const std::vector<DeliverySelection> &selection, const QString &target, const QString &number,
    const std::function<void(const QString &)> &notice = {}, const std::function<void(const QString &)> &progress = {},
    bool fromSeries = false);

// "Generate Customer Transaction": customer documents from the stock documents of the code of the
// one in the STC_HDR buffer (the one highlighted in the list), a range or a combined selection.
void GenerateInvoice(ui::WindowContext &context);

// "Select Multiple Delivery Orders (for same account)": edits the selection; false while it holds
// orders of two accounts (the window then stays open).
void GenerateInvoice_MultiDO(ui::WindowContext &context, std::vector<DeliverySelection> &selection);

// "Generate Customer Invoice from Sales Order", its defaults from the order in the ORDER buffer.
void GenerateInvoiceSO(ui::WindowContext &context);

} // namespace kmtrade
