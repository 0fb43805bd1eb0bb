#pragma once

#include "platform/store/error.h"

#include <QString>

#include <memory>

namespace abc
{
class Context;
}

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

namespace kmtrade
{

// Stock transaction codes: rows of SYS_ANO under company "998", each beside the numbering series
// of the same code under "999". "SEO" and "SAI" are the system's own; "SPO" is never listed.

// The description of a code's numbering series: "Inventory - " and the code's, cut to 40.
QString stockSeriesDescription(const QString &codeDescription);

// Writes the description of a code's numbering series from the code's, when the code has a series;
// the error of the write, if any. For the unit that writes the code itself: the context's SYS_ANO
// buffer is left as it was.
store::Error writeStockSeriesDescription(abc::Context &context, const QString &code, const QString &description);

// Adds the installation's code templates (company "998") and their series that a database lacks,
// by key; rows the database has are left as they are. 0 or the error that undid the additions.
int addMissingStockCodes(abc::Context &context);

std::unique_ptr<ui::WindowManager> makeBrowseInventoryCode(ui::WindowContext &context);
void BrowseInventoryCode(ui::WindowContext &context);
// The form of one code, for the request in GLOBALREQUEST on the code in the SYS_ANO buffer.
void UpdateInventoryCode(ui::WindowContext &context);

} // namespace kmtrade
