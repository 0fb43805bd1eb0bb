/*
 * Clears the mark on contacts in slices under a progress window, and offers that run with other
 * contact utilities on a window of buttons. The first step opens the contact table, counts its
 * marked rows and creates the clearing pass; each step then advances that pass and turns its count
 * into a percentage. The button window asks for confirmation before the run, and reaches the other
 * utilities by library name and command number.
 */
#include "crm/contacts/contactlist.h"

#include "objects/filters/markpass.h"

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dispatchers.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/tablesupport.h"
#include "platform/rt/messages.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "platform/ui/context.h"
#include "platform/ui/process.h"
#include "platform/ui/window.h"

#include <QBoxLayout>
#include <QDialog>

// A batch below 1 is raised to 1, so the pass is not asked for an empty unit of work.
ContactMarkClearer::ContactMarkClearer(abc::Context &db, int batch)
    : m_db(db)
    , m_batch(std::max(1, batch))
{
}

ContactMarkClearer::~ContactMarkClearer() = default;

// Called by step while there is no pass yet. The pass is created only after the table has opened,
// and a failed open sets m_failed so that later steps do not try again.
bool ContactMarkClearer::start(ui::Progress &progress)
{
    abc::FileManager &file = kmdata::Access_KM_CONTACT(m_db);
    if (const store::Error e = GV_CHKOPEN.OPENFILE(file); !e.ok()) {
        progress.fail(QStringLiteral("Unable to open ") + file.fileName() + QStringLiteral("|Error: ") + e.text());
        m_failed = true;
        return false;
    }
    const abc::TableInfo &info = file.info();
    const int mark = info.fields[info.fieldIndex("SYSTEM1")].firstColumn;
    // The window counts the marked contacts, whatever their source module.
    std::int64_t total = 0;
    {
        // The block ends the counting cursor before the clearing pass is created. Counting stops
        // at the first read that is not ok, and the total holds the rows read until then.
        store::Cursor count(*file.table(), info.keyIndex("DK_NAME1"));
        count.setConditions({ { { mark, true, store::Value(QStringLiteral("Y")) } } });
        count.reset(store::Cursor::Forward);
        store::Row row;
        store::RowId id = 0;
        while (count.next(row, id).ok())
            ++total;
    }
    // The clearing pass of marking by criteria: only the mark is written, a batch per unit.
    m_pass = kmcrm::MarkPass::clearing(m_db, kmcrm::MarkedTable::Contacts, m_batch);
    progress.setRange(total);
    progress.setValue(0);
    progress.setText(QStringLiteral("0% Completed"));
    return true;
}

bool ContactMarkClearer::step(ui::Progress &progress)
{
    // Returning false ends the work. Cancelling is looked at here, before a slice starts.
    if (m_failed || m_done || progress.isCancelled())
        return false;
    if (!m_pass && !start(progress))
        return false;
    // The pass tells the names it reaches and its failure; the window counts the marks cleared.
    class Monitor : public kmcrm::RunMonitor
    {
    public:
        explicit Monitor(ui::Progress &progress)
            : m_progress(progress)
        {
        }
        // The pass's own range and value are dropped, because the bar runs from 0 to the total
        // counted in start.
        void setRange(std::int64_t) override { }
        void setValue(std::int64_t) override { }
        void setText(const QString &line) override { m_progress.setText(line); }
        void fail(const QString &message) override { m_progress.fail(message); }

    private:
        ui::Progress &m_progress;
    } monitor(progress);
    const bool more = m_pass->step(monitor);
    m_cleared = m_pass->changed();
    if (m_pass->failed()) {
        m_failed = true;
        return false;
    }
    progress.setValue(m_cleared);
    // A total of 0 would divide by zero, so the text is then left alone. With 150 of 600 marks
    // cleared it reads 25%; the cap keeps it at 100 if the pass changes more rows than were
    // counted.
    if (progress.total() > 0)
        progress.setText(QStringLiteral("%1% Completed").arg(std::min<std::int64_t>(100, m_cleared * 100 / progress.total())));
    m_done = !more;
    return more;
}

bool ClearMarkedCOntact(ui::WindowContext &context)
{
    ui::ProcessWindow window(context, QStringLiteral("ClearMarkedCOntact"), QStringLiteral("Processing Records"));
    // The clearer works on this context, so the slice function holds shared pointers to both and
    // neither goes before the other is done with.
    auto own = std::make_shared<abc::Context>(kmdata::registry());
    auto clearer = std::make_shared<ContactMarkClearer>(*own);
    window.setSlices([own, clearer](ui::Progress &progress) { return clearer->step(progress); });
    return window.run() == ui::RequestCompleted;
}

namespace
{

class ContactProfileMoreWindow : public ui::WindowManager
{
public:
    explicit ContactProfileMoreWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("ContactProfileMore"))
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Contact Profile - More Functions"));
        // Makes a button's handler. The library is looked up at the click, and if no dispatcher is
        // found the button does nothing.
        const auto call = [](const char *library, std::int16_t command) {
            return [library, command] {
                if (LibraryDispatcher d = libraryDispatcher(QString::fromLatin1(library)))
                    d(QString(), QString(), command);
            };
        };
        addButton(QStringLiteral("ClearMarked"), QStringLiteral("Clear Marked Contacts"), [this] {
            if (rt::message(QStringLiteral("Confirm to clear marked contacts?"), QString(), rt::Icon::Warning,
                    rt::ButtonSet::YesNo)
                == rt::Button::Yes)
                ClearMarkedCOntact(context());
        });
        addButton(QStringLiteral("MarkContactUseCriteria"), QStringLiteral("Mark Contacts Using Criteria"),
            call("kmrpta", 101));
        addButton(QStringLiteral("ClearUserFields"), QStringLiteral("Clear User Field"), call("kmsys", 3));
        addButton(QStringLiteral("ReassignSalesArea"), QStringLiteral("Reassign Sales Area"), call("kmdesk", 300));
        addButton(QStringLiteral("AppendZero"), QStringLiteral("Append Zero to ID"), call("kmdesk", 302));
        addButton(QStringLiteral("Close"), QStringLiteral("Close"), [this] { post(ui::RequestCompleted); });
        return WindowManager::Init();
    }
};

} // namespace

// Returns once the window has closed, since the window lives on this stack frame.
void ContactProfileMore(ui::WindowContext &context)
{
    ContactProfileMoreWindow window(context);
    window.run();
}
