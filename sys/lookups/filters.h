#pragma once

#include "sys/lookups/lookup.h"

#include <cstdint>

namespace ui
{
class WindowContext;
} // namespace ui

// The saved contact and company filters of every user, to pick one: with GLOBALREQUEST set to
// select, a completed response leaves the chosen header in the context's KM_FILHDR buffer.
void Valid_ContactFilter(ui::WindowContext &context);
void Valid_CompanyFilter(ui::WindowContext &context);

// "Choose Record Selection Method": 1 range based, 2 filter based, 0 when the window was closed
// without either. The argument is not read.
std::int16_t GetSelectType(ui::WindowContext &context, std::int16_t unused = 0);

// The names other libraries bind them by.
inline void VALID_CONTACTFILTER(ui::WindowContext &context)
{
    Valid_ContactFilter(context);
}
inline void VALID_COMPANYFILTER(ui::WindowContext &context)
{
    Valid_CompanyFilter(context);
}
inline std::int16_t GETSELECTTYPE(ui::WindowContext &context, std::int16_t unused = 0)
{
    return GetSelectType(context, unused);
}

namespace kmsys
{
// The filter lookup of a filter type (10 contacts, 11 companies).
LookupMember filterMember(std::int16_t filterType);
} // namespace kmsys
