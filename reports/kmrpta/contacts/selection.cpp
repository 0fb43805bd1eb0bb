/*
 * Drives contact and company selections slice by slice in a process window, passing their progress
 * to it. The criteria and saved-filter entries each build a run and hand it to runSelection, which
 * steps it, finishes it and returns one code. A run that can't be built or started gives 1 before
 * a window opens.
 */
#include "reports/kmrpta/contacts/selection.h"

#include "objects/filters/criteria.h"
#include "platform/rt/messages.h"
#include "platform/ui/context.h"
#include "platform/ui/process.h"
#include "platform/ui/requests.h"

namespace kmrpta
{

void ProgressMonitor::setRange(std::int64_t total)
{
    m_progress.setRange(total);
}

void ProgressMonitor::setValue(std::int64_t done)
{
    m_progress.setValue(done);
}

void ProgressMonitor::setText(const QString &line)
{
    m_progress.setText(line);
}

void ProgressMonitor::fail(const QString &message)
{
    m_progress.fail(message);
}

std::int16_t runSelection(
    ui::WindowContext &context, kmcrm::SelectionRun &run, const QString &procedure, const QString &title)
{
    // Cancel asks first: a long selection is not given up by a slip.
    class RunWindow : public ui::ProcessWindow
    {
    public:
        using ProcessWindow::ProcessWindow;
        rt::Level TakeAccepted(const QString &control) override
        {
            // On No the base class never sees the Cancel, so the run goes on; other controls, and
            // a confirmed Cancel, take the base path.
            if (control == u"Cancel" && !rt::confirm(QStringLiteral("Abort process?")))
                return rt::Level::Notify;
            return ProcessWindow::TakeAccepted(control);
        }
    };
    RunWindow window(context, procedure, title);
    window.setSlices([&run](ui::Progress &progress) {
        // The monitor is built anew for each slice; it holds only a reference to the window's
        // progress, so nothing is lost between slices.
        ProgressMonitor monitor(progress);
        return run.step(monitor);
    });
    const bool completed = window.run() == ui::RequestCompleted;
    // finish() is called after a cancelled or failed run too, but its code counts only when the
    // window completed; otherwise the result is 1.
    const std::int16_t finished = run.finish();
    return completed ? finished : 1;
}

std::int16_t selectContacts(ui::WindowContext &context, CCONTACTCRITERIA &criteria)
{
    auto run = kmcrm::contactSelection(criteria);
    return run ? runSelection(context, *run, QStringLiteral("SelectContacts")) : 1;
}

std::int16_t selectCompanies(ui::WindowContext &context, CCOMPANYCRITERIA &criteria)
{
    auto run = kmcrm::companySelection(criteria);
    return run ? runSelection(context, *run, QStringLiteral("SelectCompanies")) : 1;
}

namespace
{

template <typename Criteria>
std::int16_t filterRun(ui::WindowContext &context, Criteria &criteria, const QString &filterOid)
{
    kmcrm::FilterRun run(criteria, true);
    // Start comes before the window: a nonzero code ends here, with neither step() nor finish()
    // called.
    if (run.start(filterOid) != 0)
        return 1;
    return runSelection(context, run, QStringLiteral("ApplyFilter"));
}

} // namespace

std::int16_t applyFilter(ui::WindowContext &context, CCONTACTCRITERIA &criteria, const QString &filterOid)
{
    return filterRun(context, criteria, filterOid);
}

std::int16_t applyFilter(ui::WindowContext &context, CCOMPANYCRITERIA &criteria, const QString &filterOid)
{
    return filterRun(context, criteria, filterOid);
}

} // namespace kmrpta
