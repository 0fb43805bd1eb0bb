#pragma once

#include "sys/lookups/lookup.h"

#include <QString>

#include <cstdint>

namespace abc
{
class Context;
}

namespace ui
{
class WindowContext;
}

// Ledger accounts (GLEDGER) to pick: with GLOBALREQUEST set to select, a completed response leaves
// the chosen account in the context's GLEDGER buffer.
void Valid_GL_Detail(ui::WindowContext &context);
void Valid_GL_Income(ui::WindowContext &context);
void Valid_GL_Expenses(ui::WindowContext &context);
void Valid_Bank(ui::WindowContext &context);

inline void VALID_GL_DETAIL(ui::WindowContext &context)
{
    Valid_GL_Detail(context);
}
inline void VALID_GL_INCOME(ui::WindowContext &context)
{
    Valid_GL_Income(context);
}
inline void VALID_GL_EXPENSES(ui::WindowContext &context)
{
    Valid_GL_Expenses(context);
}
inline void VALID_BANK(ui::WindowContext &context)
{
    Valid_Bank(context);
}

// The form of one transaction category (GLEDGER row of a category group, unmarked), for the
// request in GLOBALREQUEST; the row is in the context's GLEDGER buffer. A new one starts as an
// unmarked Income detail account at level 1.
void UpdateTranCategory(ui::WindowContext &context);

// The name of an account group letter ("R" -> "Income"), blank-padded to 28; the letter must match
// exactly (case counts, trailing blanks do not); anything else gives blanks.
QString GETGLACCGROUP(const QString &group);

// The receivables account (COMPANY) of a CRM contact (kind 1) or company (kind 2): its link record
// first, else the first account in code order whose SYSTEM8 is the id. Blank-padded to 10 characters,
// blank when none; an empty string for a blank id, without opening anything.
QString GETCOMPANYACC_CODE(abc::Context &db, std::int16_t kind, const QString &id);

namespace kmsys
{
enum class LedgerLookup { Detail, Income, Expenses, Bank };
LookupMember ledgerMember(LedgerLookup kind);
} // namespace kmsys
