#pragma once

// The tax codes as a document's lines reckon with them, apart from the lookup that shows them, so the
// window-free trade objects take them without a window.

#include "platform/rt/decimal.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace abc
{
class Context;
}

// One row of a caller's tax queue.
struct TaxQueueEntry {
    QString code; // the first 3 characters of the tax code
    rt::Decimal rate; // 4 places
    QString description;
    std::uint8_t kind = 0; // 0 single tax rate, 1 consolidated tax
    QString description2;
};
using TAXQUEUE = std::vector<TaxQueueEntry>;

// Empties the queue and fills it with every tax code, in the order of the queue's code. The
// caller has A_ACCTRL open on `db`; its A_ACCTRL buffer is overwritten.
void CREATETAXQ(abc::Context &db, TAXQUEUE &queue);
