#pragma once

// The contact and company selection runs of the reports, in the progress window "Processing....":
// Cancel asks "Abort process?", and Yes ends the run keeping the rows written so far.

#include "objects/filters/selectionrun.h"

#include <QString>

#include <cstdint>

class CCONTACTCRITERIA;
class CCOMPANYCRITERIA;

namespace ui
{
class Progress;
class WindowContext;
} // namespace ui

namespace kmrpta
{

// A run's progress shown in a process window.
class ProgressMonitor : public kmcrm::RunMonitor
{
public:
    explicit ProgressMonitor(ui::Progress &progress)
        : m_progress(progress)
    {
    }
    void setRange(std::int64_t total) override;
    void setValue(std::int64_t done) override;
    void setText(const QString &line) override;
    void fail(const QString &message) override;

private:
    ui::Progress &m_progress;
};

// Drives `run` a batch at a time in the window `procedure`, then finishes it: 0 complete, 1
// cancelled or failed.
std::int16_t runSelection(ui::WindowContext &context, kmcrm::SelectionRun &run, const QString &procedure,
    const QString &title = QStringLiteral("Processing...."));

// The criteria runs (the prompt filled the object) and the saved-filter runs: 0 when the work
// tables hold the selection, 1 when refused, cancelled or failed.
std::int16_t selectContacts(ui::WindowContext &context, CCONTACTCRITERIA &criteria);
std::int16_t selectCompanies(ui::WindowContext &context, CCOMPANYCRITERIA &criteria);
std::int16_t applyFilter(ui::WindowContext &context, CCONTACTCRITERIA &criteria, const QString &filterOid);
std::int16_t applyFilter(ui::WindowContext &context, CCOMPANYCRITERIA &criteria, const QString &filterOid);

} // namespace kmrpta
