#pragma once

#include "platform/rt/decimal.h"

namespace ui
{
class WindowContext;
}

namespace kmtrade
{

// The item line form of a receivables document (invoice, cash sale, debit or credit note): the
// line in the LETXSUB buffer of the document in the LETRANS buffer, for the request in
// GLOBALREQUEST, with the account in the COMPANY buffer. `exchangeRate` is the document's rate;
// the line's base amount is worked out with it.
void UpdateInvoiceItem(ui::WindowContext &context, rt::Decimal &exchangeRate);

} // namespace kmtrade
