#pragma once

// The lead analysis window (Q_LeadAnalysis): the analysis sets of a record type, the lead-source
// lines of the highlighted set, sorting them and running a set.

#include "reports/kmrpta.h"

#include <QString>

#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

namespace kmrpta
{

// The window's title, first tab and first column heading for a record type.
struct LeadAnalysisText {
    QString title;
    QString tab;
    QString header;
};
LeadAnalysisText leadAnalysisText(const QString &type);

std::unique_ptr<ui::WindowManager> makeQ_LeadAnalysis(ui::WindowContext &context, const QString &type);

// The dispatcher's procedure of code 204.
ReportCommand leadAnalysisCommand();

} // namespace kmrpta
