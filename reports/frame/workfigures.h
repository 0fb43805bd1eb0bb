#pragma once

// The figures of a work table's row (its FIGURE and PLACES arrays), each kept with its own number
// of places so that it reads back as it was written: a sum of nothing as 0, an amount as its field's.

#include "platform/rt/decimal.h"

#include <cstddef>
#include <cstdint>

template <class Row> void setWorkFigure(Row &row, std::size_t figure, const rt::Decimal &value)
{
    row.FIGURE[figure] = value;
    row.PLACES[figure] = std::uint8_t(value.places());
}

template <class Row> rt::Decimal workFigure(const Row &row, std::size_t figure)
{
    return row.FIGURE[figure].value().rounded(row.PLACES[figure]);
}
