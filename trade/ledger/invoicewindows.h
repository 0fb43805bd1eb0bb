#pragma once

// The windows of the receivables documents entered by hand (invoices "ARB", cash sales "ACS",
// debit notes "ADN", credit notes "ACN"): the list of one code (on a context of its own), its
// view (on another, following the list's row), the document form, the duplicate tool and the
// print menu (on the list's context).

#include <QString>

#include <cstdint>
#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

namespace kmtrade
{

// The user event a list posts to the view it started, carrying the TRAN_NO of its current row.
inline constexpr int kInvoiceViewEvent = 1026;

std::unique_ptr<ui::WindowManager> makeBrowseArInvoice(ui::WindowContext &context, const QString &code);
void BrowseArInvoice(ui::WindowContext &context, const QString &code);

// The document in the LETRANS buffer (a new one on insert), for the request in GLOBALREQUEST.
void UpdateArInvoice(ui::WindowContext &context, const QString &code);

// Copies the document in the LETRANS buffer under a new number.
void DuplicateInvoice(ui::WindowContext &context);

// "Print Reports" for the document in the LETRANS buffer.
void ARPrintMenu(ui::WindowContext &context);

// The read-only view of the document `tranNo` of the code, on the caller's context.
std::unique_ptr<ui::WindowManager> makeViewArInvoice(
    ui::WindowContext &context, const QString &code, std::int64_t tranNo);

} // namespace kmtrade
