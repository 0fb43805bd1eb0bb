/*
 * Opens a window of buttons that act on many companies and carries out one of the actions, the
 * clearing of marks, as a job with progress. Four of the buttons only hand a command number to a
 * dispatcher found by library name. The clear button asks first, then opens a process window whose
 * work function builds its own database context and calls clearCompanyMarks. That function leaves
 * reading and writing to a MarkPass, steps it until it ends or the run is cancelled, and passes
 * its progress on through a local Monitor.
 */
#include "crm/companies/companymore.h"

#include "objects/filters/markpass.h"

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dispatchers.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "platform/ui/context.h"
#include "platform/ui/process.h"
#include "platform/ui/window.h"

#include <QBoxLayout>

#include <algorithm>

using namespace kmdata;

namespace
{

// The library is looked up at the moment of the click. When no dispatcher is found under that name
// the button does nothing, without a message.
void route(const char *library, std::int16_t command)
{
    if (LibraryDispatcher dispatcher = libraryDispatcher(QString::fromLatin1(library)))
        dispatcher(QString(), QString(), command);
}

class CompanyProfileMoreWindow : public ui::WindowManager
{
public:
    explicit CompanyProfileMoreWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("CompanyProfileMore"))
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Company Profile - More Functions"));
        addButton(QStringLiteral("ClearMarked"), QStringLiteral("Clear Marked Companies"), [this] {
            if (rt::message(QStringLiteral("Confirm to clear marked companies?"), QString(), rt::Icon::Exclamation,
                    rt::ButtonSet::YesNo)
                == rt::Button::Yes)
                ClearMarkedCompany(context());
        });
        addButton(QStringLiteral("MarkByCriteria"), QStringLiteral("Mark Companies Using Criteria"),
            [] { route("kmrpta", 130); });
        addButton(QStringLiteral("ClearUserField"), QStringLiteral("Clear User Field"), [] { route("kmsys", 4); });
        addButton(
            QStringLiteral("ReassignSalesArea"), QStringLiteral("Reassign Sales Area"), [] { route("kmdesk", 301); });
        addButton(QStringLiteral("AppendZero"), QStringLiteral("Append Zero to ID"), [] { route("kmdesk", 303); });
        // A window opened to select a record closes as cancelled, because nothing can be picked
        // here; for other requests closing counts as completed.
        addButton(QStringLiteral("Close"), QStringLiteral("Close"),
            [this] { post(request() == ui::SelectRecord ? ui::RequestCancelled : ui::RequestCompleted); });
        return WindowManager::Init();
    }
};

} // namespace

std::int64_t clearCompanyMarks(abc::Context &db, ui::Progress &progress, int batch)
{
    // The clearing pass of marking by criteria, shown as the share of companies read.
    class Monitor : public kmcrm::RunMonitor
    {
    public:
        explicit Monitor(ui::Progress &progress)
            : m_progress(progress)
        {
        }
        void setRange(std::int64_t total) override { m_progress.setRange(total); }
        void setValue(std::int64_t done) override
        {
            m_progress.setValue(done);
            // The total must be above zero before the division. With 300 companies and 150 read
            // the text is 50%, and the cap holds it at 100% if more rows are read than were
            // counted.
            if (const std::int64_t total = m_progress.total(); total > 0)
                m_progress.setText(QStringLiteral("%1% Completed").arg(std::min<std::int64_t>(100, done * 100 / total)));
        }
        // The pass's own wording is dropped so that it cannot replace the percentage.
        void setText(const QString &) override { }
        void fail(const QString &message) override { m_progress.fail(message); }

    private:
        ui::Progress &m_progress;
    } monitor(progress);
    progress.setText(QStringLiteral("0% Completed"));
    const std::unique_ptr<kmcrm::MarkPass> pass = kmcrm::MarkPass::clearingInFileOrder(db, kmcrm::MarkedTable::Companies, batch);
    // Cancelling is noticed between steps, so a step that has begun runs to its end.
    while (!progress.isCancelled() && pass->step(monitor)) { }
    return pass->changed();
}

bool ClearMarkedCompany(ui::WindowContext &context)
{
    ui::ProcessWindow window(context, QStringLiteral("ClearMarkedCompany"), QStringLiteral("Processing Records"));
    window.setWork([](ui::Progress &progress) {
        // The worker's own buffers and connection.
        abc::Context own(kmdata::registry());
        clearCompanyMarks(own, progress);
    });
    return window.run() == ui::RequestCompleted;
}

void CompanyProfileMore(ui::WindowContext &context)
{
    CompanyProfileMoreWindow window(context);
    window.run();
}
