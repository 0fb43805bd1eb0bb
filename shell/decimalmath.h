#pragma once

#include "platform/rt/decimal.h"

#include <optional>

// The calculator's functions on exact decimals: square root, logarithms and powers, computed to
// 18 places without floating point. Nothing when the value lies outside the function's domain or
// the result outside the decimal's range.
namespace shell
{

std::optional<rt::Decimal> decimalSqrt(const rt::Decimal &x);
std::optional<rt::Decimal> decimalLn(const rt::Decimal &x);
std::optional<rt::Decimal> decimalLog10(const rt::Decimal &x);
std::optional<rt::Decimal> decimalExp(const rt::Decimal &x);
std::optional<rt::Decimal> decimalPow(const rt::Decimal &base, const rt::Decimal &exponent);

// pi to ten digits, as the calculator's Pi key gives it.
rt::Decimal calculatorPi();

} // namespace shell
