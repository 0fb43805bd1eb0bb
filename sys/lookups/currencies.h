#pragma once

#include "sys/lookups/lookup.h"

#include "platform/rt/decimal.h"

#include <QString>

#include <memory>
#include <optional>

namespace abc
{
class Context;
}

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

// The installation's currencies (CURRENCY) with their exchange rates, kept as "SY4" records of
// SYSDEF. A currency and its rate are written, moved and deleted together.

// Fills an empty currency table with the built-in currencies, each at rate 1; a table holding any
// currency is left alone.
void CREATEMAINCURRENCY();

// The currency lookup; with GLOBALREQUEST set to select, a completed response leaves the chosen
// currency in the context's CURRENCY buffer.
void Valid_Currency(ui::WindowContext &context);
std::unique_ptr<ui::WindowManager> makeValid_Currency(ui::WindowContext &context);
inline void VALID_CURRENCY(ui::WindowContext &context)
{
    Valid_Currency(context);
}

// The update form, for the request in GLOBALREQUEST on the currency in the buffer.
void UpdateCurrency(ui::WindowContext &context);

namespace kmsys
{

// The built-in currencies, in the order they are added.
struct BuiltInCurrency {
    const char *code;
    const char *name;
};
const std::vector<BuiltInCurrency> &builtInCurrencies();

// A currency's exchange rate; none without a rate record.
std::optional<rt::Decimal> currencyRate(abc::Context &db, const QString &code);

LookupMember currencyMember();

} // namespace kmsys
