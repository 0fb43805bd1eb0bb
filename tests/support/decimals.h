#pragma once

// A decimal written in a test as the text it prints as ("12.50"), so a test's figures read as the
// report or form shows them. A text that is no decimal fails the test that wrote it.

#include "platform/rt/decimal.h"
#include "platform/rt/plainnumber.h"

#include <QString>

#include <stdexcept>
#include <string>

namespace testsupport
{

inline rt::Decimal dec(const char *text)
{
    const auto d = rt::Decimal::parse(QString::fromUtf8(text));
    if (!d)
        throw std::invalid_argument(std::string("not a decimal: ") + text);
    return *d;
}

// A decimal as a short text: no trailing zeros of the fraction, no point when none is left ("12.5",
// "3").
inline QString plain(const rt::Decimal &d)
{
    return rt::plainNumber(d);
}

} // namespace testsupport
