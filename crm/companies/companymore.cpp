#include "crm/companies/companymore.h"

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
    // Only the mark is read and written: a slice of companies is cleared by one statement.
    const int mark = file.columnOf("SYSTEM1");
    abc::SliceReader reader(file, file.info().keyIndex("PK_OID"), { mark });
    std::vector<store::SliceRow> slice;
    std::int64_t read = 0;
    std::int64_t cleared = 0;
    while (!progress.isCancelled()) {
        store::Transaction unit(db.session(), { file.fileName() });
        if (!unit.ok()) {
            progress.fail(QStringLiteral("Unable to write ") + file.fileName() + QStringLiteral("|Error: ")
                + unit.error().text());
            return cleared;
        }
        store::Error failure = reader.next(std::max(1, batch), slice);
        if (!failure && slice.empty())
            break;
        std::vector<store::SliceRow> marked;
        std::vector<store::RowId> ids;
        for (const store::SliceRow &r : slice)
            if (rt::clip(store::asText(r.values[std::size_t(mark)])) == u"Y") {
                marked.push_back({ r.rowid, { QStringLiteral("N") } });
                ids.push_back(r.rowid);
            }
        // A company another user holds stops the run as its failed write would: the ones before
        // it are cleared.
        std::vector<store::RowId> held;
        if (!failure)
            failure = file.heldInSlice(ids, held);
        if (!failure && !held.empty()) {
            const auto first = std::find_if(marked.begin(), marked.end(), [&held](const store::SliceRow &r) {
                return std::find(held.begin(), held.end(), r.rowid) != held.end();
            });
            marked.erase(first, marked.end());
            failure = store::Error::of(store::RecordHeld, file.fileName());
            read += std::distance(slice.begin(), std::find_if(slice.begin(), slice.end(), [&](const auto &r) {
                return r.rowid == held.front();
            }));
        } else {
            read += std::int64_t(slice.size());
        }
        std::int64_t inUnit = 0;
        if (const store::Error e = file.updateSlice({ mark }, marked, &inUnit); e && !failure)
            failure = e;
        // What was cleared before a failure stays cleared.
        if (const store::Error e = unit.commit(); e && !failure)
            failure = e;
        else if (!e)
            cleared += inUnit;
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
