#pragma once

#include "platform/store/error.h"
#include "sys/lookups/lookup.h"
#include "trade/objects/posting.h"

#include <QString>

#include <memory>

namespace abc
{
class Context;
}

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

namespace kmtrade
{

// Bank accounts (GLEDGER rows marked 'Y') and transaction categories (unmarked rows of the groups
// R, A, L, M and X): their lists and forms. The default accounts every fresh chart gets are
// CreateDefaultGLAccounts of trade/objects/posting.h.

// Whether a transaction line (LETXSUB) names the account.
bool ledgerCodeInUse(abc::Context &db, const QString &code);

// Deletes the account unless a transaction line names it, checked and written in one unit.
// Returns 0, 1 when it is in use (nothing deleted), or the error of the delete.
int deleteLedgerAccount(abc::Context &db, const QString &code);

kmsys::LookupMember bankMember();
std::unique_ptr<ui::WindowManager> makeBrowseBank(ui::WindowContext &context);
void BrowseBank(ui::WindowContext &context);
void UpdateBank(ui::WindowContext &context);

kmsys::LookupMember tranCategoryMember();
std::unique_ptr<ui::WindowManager> makeBrowseTranCategory(ui::WindowContext &context);
void BrowseTranCategory(ui::WindowContext &context);
// The category form of the category list: as the lookups' form, and a used category keeps its code.
void UpdateTranCategoryRecord(ui::WindowContext &context);

} // namespace kmtrade
