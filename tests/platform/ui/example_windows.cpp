/*
 * Builds a person list, its edit form and a batch change of amounts as window procedures. The list
 * takes its rows from the abc::Context attached to the ui context, so that one must be attached
 * before the window is made. Insert and Change in the list call UpdatePerson, which opens the form
 * over the same context and thus the same record buffer. The overridden event methods return
 * Benign to let an event go on and Notify to stop it. ProcessRaiseAmounts works in a context and
 * transaction of its own, so an open list shows its result only after reading again.
 */
#include "tests/platform/ui/example_windows.h"

#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/store/session.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/form.h"
#include "platform/ui/process.h"
#include "platform/ui/tablerows.h"
#include "tests/data/fixtures/gen/registry.h"
#include "tests/data/fixtures/gen/tables/person.h"

#include <QDialog>

namespace example
{

namespace
{

// With no Rights attached the answer is yes; only an attached Rights with mayChange false refuses.
bool mayChange(ui::WindowContext &context)
{
    const Rights *rights = context.find<Rights>();
    return !rights || rights->mayChange;
}

// The list's own rules: persons in Paris in blue; a filter tab of those with an amount.
class PersonBrowse : public ui::BrowseClass
{
public:
    using BrowseClass::BrowseClass;

    void SetQueueRecord(const ui::RowView &row, ui::QueueRecord &record) override
    {
        BrowseClass::SetQueueRecord(row, record);
        if (row.text(QStringLiteral("CITY")).compare(QLatin1String("Paris"), Qt::CaseInsensitive) == 0)
            record.foreground = QColor(Qt::blue);
    }
};

// m_rows is declared before m_browse because m_browse is built from it and must be destroyed
// first.
class BrowsePersonWindow : public ui::WindowManager
{
public:
    explicit BrowsePersonWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("BrowsePerson"))
        , m_rows(fixture::Relate_PERSON(*context.find<abc::Context>()))
        , m_browse(*this, m_rows, m_rows)
    {
    }

    rt::Level Init() override
    {
        if (!m_rows.openResult().ok())
            return rt::Level::Notify; // the relation manager has reported it
        setTitle(request() == ui::SelectRecord ? QStringLiteral("Select a Person") : QStringLiteral("Persons"));
        setHelpTopic(QStringLiteral("kestrova.chm::Main_Menu/Persons.htm"));
        // Tabs and sort orders are matched by position: the third tab, Paris, uses the third
        // order, on DK_CITY. Adding or moving one means doing the same with the other.
        m_browse.addTab(QStringLiteral("By &Name"));
        m_browse.addTab(QStringLiteral("By &Code"));
        m_browse.addTab(QStringLiteral("&Paris"));
        m_browse.addTab(QStringLiteral("With &Amount"));
        m_browse.addSortOrder(ui::SortOrder::on(QStringLiteral("DK_NAME")));
        m_browse.addSortOrder(ui::SortOrder::on(QStringLiteral("PK_CODE")).locate(ui::LocatorKind::Step));
        m_browse.addSortOrder(ui::SortOrder::on(QStringLiteral("DK_CITY"))
                                  .range({ QStringLiteral("Paris") })
                                  .locate(ui::LocatorKind::None));
        // Walks the name key and drops rows whose amount reads as zero; text that is not a number,
        // such as an empty one, also converts to 0 and is left out. The locator then looks for the
        // typed text anywhere in NAME.
        m_browse.addSortOrder(
            ui::SortOrder::on(QStringLiteral("DK_NAME"))
                .where([](const ui::RowView &row) { return row.text(QStringLiteral("AMOUNT")).toDouble() != 0.0; })
                .locate(ui::LocatorKind::Contains, QStringLiteral("NAME")));
        m_browse.addColumn(QStringLiteral("Name"), QStringLiteral("NAME"), QStringLiteral("@s30"));
        m_browse.addColumn(QStringLiteral("Code"), QStringLiteral("CODE"), QStringLiteral("@s10"));
        m_browse.addColumn(QStringLiteral("City"), QStringLiteral("CITY"), QStringLiteral("@s20"));
        m_browse.addColumn(QStringLiteral("Amount"), QStringLiteral("AMOUNT"), QStringLiteral("@n-14.2"));
        m_browse.addColumn(QStringLiteral("Born"), QStringLiteral("BORN"), QStringLiteral("@d6b"));
        m_browse.setUpdateProcedure(UpdatePerson);
        m_browse.open();
        return rt::Level::Benign;
    }

    // The guarded buttons (and their keys) ask for the right first; a refusal ends the event here.
    rt::Level TakeAccepted(const QString &control) override
    {
        static const QStringList guarded { QStringLiteral("Insert"), QStringLiteral("Change"),
            QStringLiteral("Delete") };
        // The right is looked up at each press, so a Rights attached after the window opened still
        // counts. Other buttons pass without a lookup.
        if (guarded.contains(control) && !mayChange(context())) {
            rt::message(QStringLiteral("User has no access to this function.\r\nCheck with system administrator for "
                                       "permission to this function."));
            return rt::Level::Notify;
        }
        return rt::Level::Benign;
    }

private:
    ui::TableRows m_rows;
    PersonBrowse m_browse;
};

// Works on rows owned by the caller, who must keep them alive longer than the window, as
// UpdatePerson does by declaring them first.
class UpdatePersonWindow : public ui::FormWindow
{
public:
    UpdatePersonWindow(ui::WindowContext &context, ui::TableRows &rows)
        : FormWindow(context, QStringLiteral("UpdatePerson"), rows)
    {
    }

    rt::Level Init() override
    {
        setRecordName(QStringLiteral("Person"));
        // The final true makes NAME required: OK stays disabled while it is empty.
        addField(QStringLiteral("&Name:"), QStringLiteral("NAME"), QStringLiteral("@s30"), true);
        addField(QStringLiteral("C&ode:"), QStringLiteral("CODE"), QStringLiteral("@s10"));
        addField(QStringLiteral("&City:"), QStringLiteral("CITY"), QStringLiteral("@s20"));
        addField(QStringLiteral("&Amount:"), QStringLiteral("AMOUNT"), QStringLiteral("@n-14.2"));
        addField(QStringLiteral("&Born:"), QStringLiteral("BORN"), QStringLiteral("@d6"));
        return FormWindow::Init();
    }

    rt::Level TakeCompleted() override
    {
        // A member's own check: it shows its message, puts the focus on the control and stops.
        updateBuffer();
        // Reads the buffer, so updateBuffer has to run first or the check would see the old
        // amount. Returning before the base method keeps -5 from being saved and leaves the form
        // open.
        if (file().record().text(QStringLiteral("AMOUNT")).startsWith(QLatin1Char('-'))) {
            rt::message(QStringLiteral("The amount cannot be negative."));
            control(QStringLiteral("AMOUNT"))->setFocus();
            return rt::Level::Notify;
        }
        return FormWindow::TakeCompleted();
    }
};

} // namespace

std::unique_ptr<ui::WindowManager> makeBrowsePerson(ui::WindowContext &context)
{
    return std::make_unique<BrowsePersonWindow>(context);
}

void BrowsePerson(ui::WindowContext &context)
{
    BrowsePersonWindow window(context);
    window.run();
}

void UpdatePerson(ui::WindowContext &context)
{
    ui::TableRows rows(fixture::Relate_PERSON(*context.find<abc::Context>()));
    UpdatePersonWindow window(context, rows);
    window.run();
}

int ProcessRaiseAmounts(ui::WindowContext &context, int percent)
{
    ui::ProcessWindow window(context, QStringLiteral("ProcessRaiseAmounts"), QStringLiteral("Raising Amounts"));
    window.setWork([percent](ui::Progress &progress) {
        // The worker's own context: its own buffers, managers and connection.
        abc::Context own(fixture::registry());
        abc::FileManager &fm = fixture::Access_PERSON(own);
        if (!fm.open().ok()) {
            progress.fail(QStringLiteral("Unable to open the person file."));
            return;
        }
        std::int64_t total = 0;
        (void)fm.records(total); // the count only sizes the progress
        progress.setRange(total);
        store::Transaction tx(own.session());
        // Updates change AMOUNT and not the OID, so a record keeps its place in this key and is
        // not met twice.
        fm.set(fm.info().keyIndex("PK_OID"));
        while (fm.next().ok()) {
            if (progress.isCancelled())
                return; // leaving the scope rolls everything back
            fixture::PERSON_Record &per = fixture::PERSON_RECORD(own);
            // Adding 50 before dividing by 100 rounds a positive amount to the nearest hundredth:
            // 1255 at 10 percent gives 12600 / 100 = 126, so 1381.
            per.AMOUNT.setScaled(per.AMOUNT.scaled() + (per.AMOUNT.scaled() * percent + 50) / 100);
            // An Error tests true when something failed. Returning here skips the commit, so
            // persons already changed are rolled back too.
            if (const store::Error e = fm.update()) {
                progress.fail(QStringLiteral("Unable to change a person.|Error: ") + e.text());
                return;
            }
            progress.advance();
            progress.setText(per.NAME.str());
        }
        if (const store::Error e = tx.commit())
            progress.fail(QStringLiteral("Unable to save the changes.|Error: ") + e.text());
    });
    return window.run();
}

} // namespace example
