#pragma once

#include "platform/rt/decimal.h"

#include <QString>

#include <cstdint>

// Converts a number text into `base` (2 to 16). The source base is taken from a last letter
// "b", "o" or "h" (2, 8, 16), otherwise 10. Arithmetic is signed 32-bit and wraps; a value of 0
// yields no digits. The result is prefix, digits and suffix, each clipped.
QString VQXAPI_BASECONV(
    const QString &number, std::uint8_t base, const QString &prefix = {}, const QString &suffix = {});

// Splits a number text at its first point: 12.05 gives 12 and 5, 12.50 gives 12 and 50.
void VQXAPI_GETDECIMAL(const QString &number, rt::Decimal &whole, rt::Decimal &fraction);
