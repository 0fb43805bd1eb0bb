#pragma once

// The write steps of Access:STCITEM: every stock line that is added, changed or deleted moves the
// running stock quantity of its product (PRO:SYSTEM7), in the line's own transaction.

namespace kmdata
{

// Registers the steps with STCITEM's file manager. The data library does this when it is loaded;
// calling it again changes nothing.
void installStockQuantitySteps();

} // namespace kmdata
