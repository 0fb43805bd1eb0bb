#pragma once

// The stock calculations of the stock reports library, called directly by the trade line forms and
// the stock reports: one product's quantities up to and including a date, read straight from the
// data files of the caller's context. They write nothing and keep no state; the tables they open
// stay open in the context.

#include "platform/rt/decimal.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <utility>

namespace abc
{
class Context;
}

// Stock on hand of `product` up to `date`, over the locations from `low` to `high` (a high bound made
// of character 255 bounds nothing): the opening and adjustment rows of type 0 and the stock lines.
rt::Decimal CALCSTOCKBF(abc::Context &context, const QString &high, std::int32_t date, const QString &low,
    const QString &product);

// The quantity on hand of a product up to and including `upTo` over every location, the blank one
// (a product's default) too: what a line form shows as the product's balance.
rt::Decimal productBalance(abc::Context &context, const QString &product, std::int32_t upTo);

// Quantity still to be delivered on the sales orders of `product` dated up to `date` that are not
// pending, cancelled or refused, over the locations from `low` to `high`.
rt::Decimal CALCCOMMITQTY(abc::Context &context, const QString &high, const QString &low, const QString &product,
    std::int32_t date);

// Quantity still to be received on the open and pending purchase orders of `product` dated up to
// `date`, whatever the location.
rt::Decimal CALCPOQTY(abc::Context &context, const QString &product, std::int32_t date);

// CALCCOMMITQTY and CALCPOQTY of every product whose code lies from `first` to `last` as the product
// key compares them, each by one read for the whole run: by product code (as stored, without
// trailing blanks), committed then on order; a product without either is not in the map. False when
// they cannot be read so: the caller then asks product by product.
bool orderQuantitiesOf(abc::Context &context, const QString &high, const QString &low, const QString &first,
    const QString &last, std::int32_t date, QHash<QString, std::pair<rt::Decimal, rt::Decimal>> &out);

// The product's running quantity (PRO:SYSTEM7) is what its stock lines moved, whatever their dates
// and locations: when it differs from the recomputed sum of every movement (a change lost between
// two writers), the product is re-read and written with that sum inside one unit that holds the
// data folder from its start, so a line saved meanwhile cannot be lost; its other fields are left
// as they are on file. Returns the sum; a product that cannot be read again keeps its stored figure.
// `summed`, when given, is that sum already made (on `context`'s tables) for the first comparison.
rt::Decimal repairRunningStockQuantity(abc::Context &context, const QString &product, const rt::Decimal *summed = nullptr);

// CALCSTOCKBF at `date` and at `later` by one pass over the product's rows where the lines and
// their documents share a database.
std::pair<rt::Decimal, rt::Decimal> stockAtTwoDates(abc::Context &context, const QString &high, std::int32_t date,
    std::int32_t later, const QString &low, const QString &product);
