/*
 * Opens a window of buttons that act on many companies and clears company marks with a read and
 * write loop of its own. Four of the buttons only send a command number to a dispatcher found by
 * library name. The clear button asks first, then runs clearCompanyMarks in a process window on a
 * separate database context. The loop works in transactions of limited size, and each commit
 * decides whether the marks cleared in that unit count towards the result.
 */
#include "crm/companymore.h"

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
#include "platform/ui/context.h"
#include "platform/ui/process.h"
#include "platform/ui/window.h"

#include <QBoxLayout>

using namespace kmdata;

namespace
{

// Without a dispatcher under that library name the call ends silently and no command is sent.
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
        addButton(QStringLiteral("Close"), QStringLiteral("Close"),
            [this] { post(request() == ui::SelectRecord ? ui::RequestCancelled : ui::RequestCompleted); });
        return WindowManager::Init();
    }
};

} // namespace

// Each transaction covers up to `batch` rows read, marked or not. With a batch of 2000 and 4500
// rows the units read 2000, 2000 and 500 rows, and the end of the table closes the last one. The
// batch must be at least 1, because only the inner loop can set `more` to false.
std::int64_t clearCompanyMarks(abc::Context &db, ui::Progress &progress, int batch)
{
    abc::FileManager &file = Access_KM_COMPANY(db);
    if (const store::Error e = GV_CHKOPEN.OPENFILE(file)) {
        progress.fail(QStringLiteral("Unable to open ") + file.fileName() + QStringLiteral("|Error: ") + e.text());
        return 0;
    }
    std::int64_t total = 0;
    file.records(total);
    progress.setRange(total);
    progress.setText(QStringLiteral("0% Completed"));
    KM_COMPANY_Record &kmb = KM_COMPANY_RECORD(db);
    file.set(file.info().keyIndex("PK_OID"));
    std::int64_t read = 0;
    std::int64_t cleared = 0;
    bool more = true;
    // Cancelling is checked between units, so the unit in progress is still committed.
    while (more && !progress.isCancelled()) {
        store::Transaction unit(db.session(), { file.fileName() });
        if (!unit.ok()) {
            progress.fail(QStringLiteral("Unable to write ") + file.fileName() + QStringLiteral("|Error: ")
                + unit.error().text());
            return cleared;
        }
        // Counted apart from `cleared`, and added to it only after the commit succeeds, so the
        // returned number never includes marks from a unit that failed to commit.
        std::int64_t inUnit = 0;
        store::Error failure;
        for (int n = 0; n < batch; ++n) {
            const store::Error e = file.next();
            if (!e.ok()) {
                // RecordNotAvailable is the normal end of the table; other codes are kept as the
                // failure.
                if (e.code != store::RecordNotAvailable)
                    failure = e;
                more = false;
                break;
            }
            ++read;
            if (rt::clip(kmb.SYSTEM1.str()) != u"Y")
                continue;
            // Only the mark is written: the row's other fields stay as they are stored.
            kmb.SYSTEM1 = "N";
            // A failed update leaves the loop instead of the method, so the commit below still
            // runs for the rows cleared earlier in the unit. The failing row is not counted.
            if ((failure = file.update())) {
                more = false;
                break;
            }
            ++inUnit;
        }
        // What was cleared before a failure stays cleared.
        if (const store::Error e = unit.commit(); e && !failure)
            failure = e;
        else if (!e)
            cleared += inUnit;
        // Progress counts rows read, not marks cleared. After 2000 of 4500 rows the text shows
        // 44%, since the division drops the fraction.
        progress.setValue(read);
        if (total > 0)
            progress.setText(QStringLiteral("%1% Completed").arg(std::min<std::int64_t>(100, read * 100 / total)));
        if (failure) {
            progress.fail(
                QStringLiteral("Unable to write ") + file.fileName() + QStringLiteral("|Error: ") + failure.text());
            return cleared;
        }
    }
    return cleared;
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
