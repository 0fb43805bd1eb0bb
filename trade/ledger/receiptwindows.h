#pragma once

// The windows of customer receipts: the list (on a context of its own), its view (on another,
// following the list's row), the receipt form, and the two windows that write its allocation
// lines (on the form's context).

#include "platform/rt/decimal.h"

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

// The user event a receipt list posts to the view it started, carrying the TRAN_NO of its row.
inline constexpr int kReceiptViewEvent = 1029;

std::unique_ptr<ui::WindowManager> makeBrowseArReceipt(ui::WindowContext &context, const QString &code);
void BrowseArReceipt(ui::WindowContext &context, const QString &code);

// The receipt in the LETRANS buffer (a new one on insert), for the request in GLOBALREQUEST.
void UpdateArReceipt(ui::WindowContext &context, const QString &code);

// One allocation line of the receipt in the LETRANS buffer (the line in the LETXSUB buffer on a
// change or delete). `chequeNotApplied` is the opening form's cheque amount less its line total.
void UpdateArReceiptItem(ui::WindowContext &context, const rt::Decimal &chequeNotApplied);

// Pays marked open documents of the receipt's account (the receipt in the LETRANS buffer) in full.
void ReceiptQuickInsertItem(ui::WindowContext &context);

// The read-only view of the receipt `tranNo`, on the caller's context.
std::unique_ptr<ui::WindowManager> makeViewArReceipt(
    ui::WindowContext &context, const QString &code, std::int64_t tranNo);

} // namespace kmtrade
