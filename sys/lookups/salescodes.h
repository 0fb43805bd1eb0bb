#pragma once

#include "sys/lookups/lookup.h"
#include "sys/lookups/taxqueue.h"

#include <QString>

#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

// The receivables codes kept as typed ACCTRL records: tax codes ("TAX"), credit terms ("SCR") and
// collection-commission scales ("SCC"). Each lookup runs modally on the caller's context; with
// GLOBALREQUEST set to select, a completed response leaves the chosen code in that context's
// A_ACCTRL buffer (tax codes) or ACCTRL buffer (terms and scales).

void Valid_TaxCode(ui::WindowContext &context);
void Valid_CreditTerm(ui::WindowContext &context);
std::unique_ptr<ui::WindowManager> makeValid_CreditTerm(ui::WindowContext &context);
void Valid_CollectionComm(ui::WindowContext &context);
std::unique_ptr<ui::WindowManager> makeValid_CollectionComm(ui::WindowContext &context);

inline void VALID_TAXCODE(ui::WindowContext &context)
{
    Valid_TaxCode(context);
}
inline void VALID_CREDITTERM(ui::WindowContext &context)
{
    Valid_CreditTerm(context);
}
inline void VALID_COLLECTIONCOMM(ui::WindowContext &context)
{
    Valid_CollectionComm(context);
}

// The update forms, for the request in GLOBALREQUEST on the record in the ACCTRL buffer.
void UpdateCreditTerm(ui::WindowContext &context);
void UpdateCollectionComm(ui::WindowContext &context);

namespace kmsys
{

// The tax kind as the tax lookup shows it.
QString taxKindText(int kind);

// The shown start of a band: one after the end of the band before, or `shown` when that end is 0.
int bandStart(int previousEnd, int shown);

LookupMember taxCodeMember();
LookupMember creditTermMember();
LookupMember collectionCommMember();

} // namespace kmsys
