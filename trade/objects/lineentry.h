#pragma once

// What the line forms of the trade documents (stock documents, receivables documents) share.

#include "platform/rt/decimal.h"

#include <QString>

namespace abc
{
class Context;
}

namespace kmtrade
{

// Positions the PRODUCT buffer on the product; false when there is none.
bool fetchProduct(abc::Context &db, const QString &code);
// The name of an income category, blank for a blank code or one the chart of accounts lacks.
// Moves the GLEDGER buffer.
QString categoryName(abc::Context &db, const QString &code);
// The column ruler above a detailed description (60 columns).
QString descriptionRuler();
// The amount question, when the amount is not quantity x price: false when the user goes back to
// the amount (Yes). An amount kept once (No) is remembered in `kept` and not asked about again.
bool amountStands(const rt::Decimal &quantity, const rt::Decimal &price, const rt::Decimal &amount, QString &kept);

} // namespace kmtrade
