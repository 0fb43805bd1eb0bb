#pragma once

#include "sys/lookups/lookup.h"

#include "platform/ui/tablerows.h"

#include <memory>

namespace abc
{
class RelationManager;
}

namespace kmsys
{

// A lookup over a table of the record layer, owning its rows for as long as the window lives; a
// table that does not open refuses the window (the opener has said why).
template <class Window = LookupWindow, class... Extra>
std::unique_ptr<Window> tableLookupOf(
    ui::WindowContext &context, LookupMember member, abc::RelationManager &table, Extra &&...extra)
{
    auto rows = std::make_shared<ui::TableRows>(table);
    ui::TableRows &r = *rows;
    auto window = std::make_unique<Window>(context, std::move(member), r, r, rows, std::forward<Extra>(extra)...);
    if (!r.openResult().ok())
        window->refuse();
    return window;
}

} // namespace kmsys
