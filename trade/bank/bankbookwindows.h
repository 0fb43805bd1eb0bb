#pragma once

// The bank book's windows: the list (on a context of its own) with its view (on another,
// following the list's row), the entry form and its category line form, the reconciliation, the
// clearing-status list with its two update windows, and the print placeholder.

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

// The user event a bank book list posts to the view it started, carrying the TRAN_NO of its row.
inline constexpr int kBankViewEvent = 1028;

// Lock and Unlock of the list post and unpost a range of "BNK" entries through the ledger's
// windows, registered at start-up; unregistered, they say the command is not available.
using BankPosting = void (*)(ui::WindowContext &context, const QString &code);
void setBankPosting(BankPosting lock, BankPosting unlock);

std::unique_ptr<ui::WindowManager> makeBrowseBankRegister(ui::WindowContext &context);

// The entry in the LETRANS buffer (a new one on insert) for the request in GLOBALREQUEST; a new
// entry goes to `bank`, the account of the list that opened the form.
void UpdateBankRegister(ui::WindowContext &context, const QString &bank);

// One category line of the entry in the LETRANS buffer; `entryType` is the entry form's 'D' or 'P'.
void UpdateBankItem(ui::WindowContext &context, QChar entryType);

std::unique_ptr<ui::WindowManager> makeViewBankRegister(ui::WindowContext &context, std::int64_t tranNo);

// Statement screen, then the reconciliation of `bank`; the response says whether it saved.
void BankReconciliation(ui::WindowContext &context, const QString &bank);

std::unique_ptr<ui::WindowManager> makeBrowseBankStatus(ui::WindowContext &context, const QString &bank);

void PRINTCASHMENU(ui::WindowContext &context);

} // namespace kmtrade
