#pragma once

#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

// The state, city, prefix and job-title lists of SYSDEF ("LV1" to "LV4"), shared by every
// database. Started by the dispatcher on a context of their own; a caller that sets GLOBALREQUEST
// to select runs one on its own context instead, and a completed response leaves the picked row
// in the SYSDEF buffer (the state list: in A_SYSDEF).
std::unique_ptr<ui::WindowManager> makeBrowseState(ui::WindowContext &context);
std::unique_ptr<ui::WindowManager> makeBrowseCity(ui::WindowContext &context);
std::unique_ptr<ui::WindowManager> makeBrowsePrefix(ui::WindowContext &context);
std::unique_ptr<ui::WindowManager> makeBrowseJobTitle(ui::WindowContext &context);
void BrowseCity(ui::WindowContext &context);

// The city form for the request in GLOBALREQUEST on the row in the context's SYSDEF buffer; a new
// city starts in the default country.
void UpdateCity(ui::WindowContext &context);
