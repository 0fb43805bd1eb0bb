#pragma once

// The mail library's mailing-list windows: duplicator (1), check (2), compare (3), transfer (6)
// and the purge of a contact from every list (10).

#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

std::unique_ptr<ui::WindowManager> makeMailListDuplicate(ui::WindowContext &context);
std::unique_ptr<ui::WindowManager> makeMailListCheck(ui::WindowContext &context);
std::unique_ptr<ui::WindowManager> makeMailListCompare(ui::WindowContext &context);
std::unique_ptr<ui::WindowManager> makeMailListTransfer(ui::WindowContext &context);
// Runs on the caller's context; returns when the window closes.
void PurgeContactFromMailList(ui::WindowContext &context);
