#pragma once

#include "platform/rt/decimal.h"

#include <QString>

#include <array>
#include <cstdint>

namespace ui
{
class WindowContext;
}

namespace kmtrade
{

// "Consolidated Tax Calculation": the components of the consolidated tax code `taxCode` on the
// tax base, their rates editable. OK copies the three codes, rates (as edited) and amounts (as
// last calculated) into the caller's arrays; Cancel leaves them as they were. Returns 0.
std::int16_t UpdateArInvoiceTax(ui::WindowContext &context, std::array<QString, 3> &codes, const rt::Decimal &base,
    std::array<rt::Decimal, 3> &rates, std::array<rt::Decimal, 3> &amounts, const QString &taxCode);

} // namespace kmtrade
