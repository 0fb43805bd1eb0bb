#pragma once

// The mailing-list tool windows the dispatcher starts: splitter (18), merger (19), filter (20) and
// exclude filter (22). Each runs its work on a worker with progress and Cancel.

#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

namespace kmcrm
{
std::unique_ptr<ui::WindowManager> makeMailListSplitter(ui::WindowContext &context);
std::unique_ptr<ui::WindowManager> makeMailListMerge(ui::WindowContext &context);
std::unique_ptr<ui::WindowManager> makeMailListFilter(ui::WindowContext &context);
std::unique_ptr<ui::WindowManager> makeMailListExcludeFilter(ui::WindowContext &context);
} // namespace kmcrm
