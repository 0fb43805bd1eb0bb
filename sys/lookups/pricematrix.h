#pragma once

#include "platform/rt/decimal.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>

namespace abc
{
class Context;
}

namespace ui
{
class WindowContext;
}

// The quantity-break prices of a product: four tiers (A to D) of five price levels, and each tier's
// break quantity; a tier without a record is all zero.
struct PriceBreaks {
    std::array<std::array<rt::Decimal, 5>, 4> price {};
    std::array<rt::Decimal, 4> quantity {};
};
using PriceBreakLoader = std::function<PriceBreaks(abc::Context &db, const QString &productCode)>;

// Where the matrix takes the tiers from: the product and stock library installs its loader. Without
// one, every tier shows zero.
void setPriceBreakLoader(PriceBreakLoader loader);

// Shows the 25 selling prices of a product (five levels, base and four breaks) as buttons. 0 when
// the user clicked one: `price` holds its stored value; 1 when he left without one or the product
// is missing (after "No product code or invalid product code."), `price` untouched.
std::int16_t PRICEMATRIX(ui::WindowContext &context, const QString &productCode, double &price);

namespace kmsys
{
// A tier's column head: "> " and the break quantity, or empty for a quantity of 0.
QString priceBreakHead(const rt::Decimal &quantity);
} // namespace kmsys
