#pragma once

// The write steps of Access:ORDITEM: every sales-order line that is added, changed or deleted
// (through its form, a list, a copy or a cascade from its order) moves the committed quantity of
// its product (PRO:SYSTEM8) by the change of the line's pending quantity, in the line's own
// transaction. No window moves the committed quantity itself.

#include "platform/rt/decimal.h"

namespace kmdata
{

struct ORDITEM_Record;

// What a line still commits: ordered less delivered (QNTY - QNTY_DEL).
rt::Decimal pendingQuantity(const ORDITEM_Record &line);

// Registers the steps with ORDITEM's file manager. The data library does this when it is loaded;
// calling it again changes nothing.
void installOrderQuantitySteps();

} // namespace kmdata
