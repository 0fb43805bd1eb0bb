#pragma once

// ViewLeadAnalysis: the read-only card of one lead-source line of an analysis set, with Next and
// Previous through the lines of the same set.

#include <QString>

namespace ui
{
class WindowContext;
}

namespace kmrpta
{

// Shows the set `setOid` and its line of `source` modally; a source without a line shows the set
// with the line's fields blank.
void ViewLeadAnalysis(ui::WindowContext &context, const QString &source, const QString &setOid);

} // namespace kmrpta
