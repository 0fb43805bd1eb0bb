#pragma once

// A number as the system writes it into a message, a discount column or a criteria text.

#include "platform/rt/decimal.h"

#include <QString>

namespace rt
{

// No trailing zeros of the fraction, no point when none is left, no minus on a zero ("10", "2.5").
QString plainNumber(const Decimal &value);

} // namespace rt
