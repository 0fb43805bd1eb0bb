#pragma once

#include "platform/ui/tablerows.h"
#include "sys/records.h"

#include <utility>

namespace abc
{
class Context;
class RelationManager;
} // namespace abc

namespace ui
{
class WindowContext;
} // namespace ui

namespace kmtrade
{

// The whole of a document's or a line's form procedure: the form `Window` on the table that
// `relate` names in the context's records, with `args` after the rows, run until it closes.
template <class Window, class... Args>
void runForm(ui::WindowContext &context, abc::RelationManager &(*relate)(abc::Context &), Args &&...args)
{
    ui::UnitTableRows rows(relate(kmsys::records(context)));
    Window window(context, rows, std::forward<Args>(args)...);
    window.run();
}

} // namespace kmtrade
