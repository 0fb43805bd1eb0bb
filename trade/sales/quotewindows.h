#pragma once

#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

namespace kmtrade
{

// The quotation windows: the list (on a context of its own), the quotation form and its line form
// (on the list's context, sharing its buffers), and the list's tools: print menu, duplicate, lock
// and unlock, and the conversions into sales orders, delivery orders and invoices.

std::unique_ptr<ui::WindowManager> makeBrowseQuote(ui::WindowContext &context);
void BrowseQuote(ui::WindowContext &context);
// The quotation in the SQUOTE buffer, for the request in GLOBALREQUEST.
void UpdateQuote(ui::WindowContext &context);
// The line in the SQUOITEM buffer of the quotation in the SQUOTE buffer.
void UpdateQuoteItem(ui::WindowContext &context);
// The tools, each starting from the quotation in the SQUOTE buffer.
void PrintQuoteMenu(ui::WindowContext &context);
void DuplicateQuotation(ui::WindowContext &context);
void LockQuotation(ui::WindowContext &context);
void UnLockQuotation(ui::WindowContext &context);
// Sales orders for the accepted quotations of a range.
void GenerateSalesOrder(ui::WindowContext &context);
// A delivery order for one accepted quotation.
void GenerateQuoteToDO(ui::WindowContext &context);
// A customer invoice for one accepted quotation.
void GenerateInvoiceQuote(ui::WindowContext &context);

} // namespace kmtrade
