#pragma once

#include <QString>

namespace ui
{
class WindowContext;
}

namespace kmtrade
{

// The lock and unlock windows that the receivable-document, receipt and bank-book lists open from
// their Lock and Unlock buttons, after their own right check, with the code of the list ("ARB",
// "ACS", "ADN", "ACN", "ARR" or "BNK") and the list's current document in the LETRANS buffer. Both
// run modally on the caller's context; the caller refreshes its list afterwards.
void ARPost(ui::WindowContext &context, const QString &code);
void ArUnPost(ui::WindowContext &context, const QString &code);

} // namespace kmtrade
