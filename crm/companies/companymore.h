#pragma once

#include <cstdint>

namespace abc
{
class Context;
}
namespace ui
{
class Progress;
class WindowContext;
} // namespace ui

// "Company Profile - More Functions": actions over many companies, run on the company list's
// context; returns when the window closes.
void CompanyProfileMore(ui::WindowContext &context);

// Clears the mark ("Y" to "N" in SYSTEM1) of every company in file order, `batch` row ids per unit
// and one set statement per slice, so that a cancelled or failed run keeps the slices already
// cleared. Nothing else of a company changes.
// Returns the number of marks cleared.
std::int64_t clearCompanyMarks(abc::Context &db, ui::Progress &progress, int batch = 2000);

// The process window around clearCompanyMarks, on a worker with its own connection; true when the
// run completed.
bool ClearMarkedCompany(ui::WindowContext &context);
