#pragma once

// The mail merge of a linked document (MAILMERGEDOCLINK): chosen contact columns written to a
// private tab-delimited data file, and the document merged over it into a new document that the
// desktop's word processor opens. The linked document itself is never written.

#include "reports/kmrpta.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

namespace kmrpta
{

// Check flag 1 takes only a path that holds ".doc" (any case): else the message and nothing.
// The window, or null when the path was refused.
std::unique_ptr<ui::WindowManager> MAILMERGEDOCLINK(ui::WindowContext &context, const QString &path, std::int16_t check);

// The dispatcher's procedure of code 107.
ReportCommand docMergeCommand();

} // namespace kmrpta
