#pragma once

// Customer invoices generated from the documents that precede them: a fully delivered sales order
// invoiced for what was delivered.

#include <QString>

#include <functional>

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
InvoiceRun generateInvoiceFromSalesOrder(abc::Context &db, const QString &code, const QString &salesNo,
    const QString &number, const std::function<void(const QString &)> &notice = {},
    const std::function<bool(const QString &salesNo)> &again = {});

// "Generate Customer Invoice from Sales Order", its defaults from the order in the ORDER buffer.
void GenerateInvoiceSO(ui::WindowContext &context);

} // namespace kmtrade
