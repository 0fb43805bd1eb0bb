#pragma once

#include "sys/lookups/lookup.h"

namespace ui
{
class WindowContext;
}

// Sales areas (DB_AREA): with GLOBALREQUEST set to select, a completed response leaves the chosen
// area in the context's DB_AREA buffer. Areas are added, changed and deleted from the list.
void Valid_Area(ui::WindowContext &context);
void UpdateArea(ui::WindowContext &context);

inline void VALID_AREA(ui::WindowContext &context)
{
    Valid_Area(context);
}

namespace kmsys
{
LookupMember areaMember();
} // namespace kmsys
