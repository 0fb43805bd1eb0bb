/*
 * Fills a mail list or a member group, or renews the marks on contacts or companies, from the rows
 * a criteria prompt selected. criteriaCommand maps a command number to an opening function, which
 * prompts, lets runSelection drive the work step by step and then hands the selection's work
 * tables to a DoneWindow. EntryAdding writes entries slice by slice, each slice in a transaction
 * of its own, while marking chains two passes through PassSequence. The work tables must last as
 * long as the run, since EntryAdding reads WKMTMP1, so their owner is moved into the window only
 * afterwards.
 */
#include "reports/kmrpta/contacts/criteriaselect.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/km_member.h"
#include "data/dictionary/tables/wkmtmp1.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "objects/filters/markpass.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "reports/kmrpta/contacts/contactrun.h"
#include "reports/kmrpta/contacts/criteriawindow.h"
#include "reports/kmrpta/contacts/selection.h"
#include "sys/records.h"

#include <QBoxLayout>
#include <QDialog>
#include <QLineEdit>

#include <algorithm>

using namespace kmdata;

namespace kmrpta
{

namespace
{

const QString kMarker = QStringLiteral("##**");
const QString kModule = QStringLiteral("MCR");
constexpr int kMessageWidth = 40;

} // namespace

// Splits at the first marker: "Clients##**12" gives the name Clients and thread 12. Without a
// marker the whole argument is the name and the thread keeps its default. Text that is not a
// number gives thread 0, to which fillByCriteria posts nothing.
CriteriaTarget splitCriteriaTarget(const QString &argument)
{
    CriteriaTarget target;
    const qsizetype at = argument.indexOf(kMarker);
    if (at < 0) {
        target.name = rt::clip(argument);
        return target;
    }
    target.name = argument.left(at);
    target.thread = rt::clip(argument.mid(at + kMarker.size())).trimmed().toInt();
    return target;
}

// What a run keeps between steps. The two file managers belong to the context and are only pointed
// at; the slices are owned here.
struct EntryAdding::Reader {
    abc::FileManager *entries = nullptr;
    abc::FileManager *rows = nullptr;
    std::unique_ptr<kmcrm::WorkRowSlices> slices;
};

// A slice size below 1 is raised to 1, because step takes an empty slice as the end of the rows.
EntryAdding::EntryAdding(abc::Context &db, EntryTable table, const QString &targetOid, Report report, int slice)
    : m_db(db)
    , m_table(table)
    , m_target(rt::clip(targetOid))
    , m_report(std::move(report))
    , m_slice(std::max(1, slice))
{
}

// Defined in this file because destroying the reader needs the complete Reader type.
EntryAdding::~EntryAdding() = default;

// Returns false so that step can return the call itself. Once m_failed is set, later steps do
// nothing.
bool EntryAdding::fail(kmcrm::RunMonitor &monitor, const QString &file, const QString &error)
{
    monitor.fail(QStringLiteral("Unable to write ") + file + QStringLiteral("|Error: ") + error);
    m_failed = true;
    return false;
}

// Opens both tables and prepares the slices on the first step. m_reader is set last, so it is
// never seen half built.
bool EntryAdding::start(kmcrm::RunMonitor &monitor)
{
    auto r = std::make_unique<Reader>();
    r->entries = m_table == EntryTable::MailList ? &Access_KM_MAILDTL(m_db) : &Access_KM_MEMBER(m_db);
    r->rows = &Access_WKMTMP1(m_db);
    if (!kmcrm::openRunTables(monitor, { r->entries, r->rows })) {
        m_failed = true;
        return false;
    }
    std::int64_t total = 0;
    (void)r->rows->records(total); // the count only sizes the progress
    monitor.setRange(total);
    monitor.setValue(0);
    r->slices = std::make_unique<kmcrm::WorkRowSlices>(*r->rows, "NAME1");
    m_reader = std::move(r);
    return true;
}

// Handles one slice per call and returns true while there may be more. False means the end or a
// failure, told apart by m_done and m_failed. With slices of 100, 250 rows take three calls that
// return true and a fourth that finds nothing.
bool EntryAdding::step(kmcrm::RunMonitor &monitor)
{
    if (m_failed || m_done)
        return false;
    if (!m_reader && !start(monitor))
        return false;
    abc::FileManager &entries = *m_reader->entries;
    std::vector<kmcrm::WorkRowSlices::Row> slice;
    if (const store::Error e = m_reader->slices->next(m_slice, slice); !e.ok())
        return fail(monitor, m_reader->rows->fileName(), e.text());
    if (slice.empty()) {
        m_done = true;
        return false;
    }
    const bool list = m_table == EntryTable::MailList;
    const QString addError = list ? QStringLiteral("Error in adding mail list item record(km_maildtl).|")
                                  : QStringLiteral("Error in adding member record(km_member).|");
    // One unit per slice: when a later slice fails, the entries of those already committed stay.
    store::Transaction unit(m_db.session(), { entries.fileName() });
    if (!unit.ok())
        return fail(monitor, entries.fileName(), unit.error().text());
    std::vector<store::Row> rows;
    // Points at the names inside slice, which must therefore stay unchanged until the last use of
    // this list below.
    std::vector<const QString *> names;
    rows.reserve(slice.size());
    for (const auto &[contact, name] : slice) {
        // All entries are built in the one record buffer, so it is emptied first; a field not set
        // below would otherwise carry over from the previous contact.
        entries.clearBuffer();
        if (list) {
            KM_MAILDTL_Record &e = KM_MAILDTL_RECORD(m_db);
            e.OID = GV_CSYSTEM.GETOID(2);
            e.MOID = m_target;
            e.SOID = contact;
            e.SRC_MODULE = kModule;
            e.TYPE1 = "C";
            e.UPDATE_BY = GV_CSYSTEM.UP.USERID.str();
            e.DATE_UPDATED = GV_CSYSTEM.KM.SYSDT;
            e.TIME_UPDATED = rt::clockNow();
        } else {
            KM_MEMBER_Record &e = KM_MEMBER_RECORD(m_db);
            e.OID = GV_CSYSTEM.GETOID(2);
            e.SOID = contact;
            e.GRP_OID = m_target;
            e.SRC_MODULE = kModule;
        }
        rows.emplace_back();
        // Takes a copy of the buffer before the next contact overwrites it. The copies serve the
        // set statement and, if that is refused, the single inserts.
        entries.rowOfBuffer(rows.back());
        names.push_back(&name);
    }
    // The slice's entries by one set statement, all or none; when it is refused (a contact already
    // there among them, or a refusal) they go again one by one, so that a contact already there
    // stops at the unique key, which leaves the unit as it was, and every other refusal is told
    // with its contact's name.
    std::vector<std::pair<QString, store::Error>> refused;
    // Stays null when nothing in the slice was added, and the progress text is then left as it
    // was.
    const QString *lastAdded = nullptr;
    std::int64_t added = 0;
    if (entries.insertSlice(rows, &added).ok()) {
        m_added += added;
        if (!names.empty())
            lastAdded = names.back();
    } else {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // The buffer still holds the last entry built, so each row is put back before its own
            // insert.
            entries.info().fromRow(rows[i], entries.buffer());
            if (const store::Error e = entries.insert(); e.ok()) {
                ++m_added;
                lastAdded = names[i];
            } else if (e.code != store::DuplicateKey) {
                // A contact already there is passed over without a count or a message. Of ten rows
                // with two such contacts and one other refusal, seven are added and one is told.
                refused.emplace_back(addError + *names[i], e);
            }
        }
    }
    if (lastAdded)
        monitor.setText(QString(QStringLiteral("Adding ") + *lastAdded).left(kMessageWidth));
    if (const store::Error e = unit.commit(); !e.ok())
        return fail(monitor, entries.fileName(), e.text());
    // Counts rows read, not entries added, so the progress still reaches its total when contacts
    // were passed over.
    m_read += std::int64_t(slice.size());
    monitor.setValue(m_read);
    // Reported once the slice is written, so no message waits on an open unit.
    if (m_report)
        for (const auto &[text, error] : refused)
            m_report(text, error);
    return true;
}

namespace
{

// Runs passes one after the other as one run.
class PassSequence : public kmcrm::SelectionRun
{
public:
    explicit PassSequence(std::vector<kmcrm::SelectionRun *> passes)
        : m_passes(std::move(passes))
    {
    }
    // A pass whose step returns false is over, and its finish decides: 0 moves on to the next pass
    // within the same call, anything else ends the whole sequence. The later passes are then not
    // started.
    bool step(kmcrm::RunMonitor &monitor) override
    {
        while (m_at < m_passes.size()) {
            if (m_passes[m_at]->step(monitor))
                return true;
            if (m_passes[m_at]->finish() != 0) {
                m_failed = true;
                return false;
            }
            ++m_at;
        }
        return false;
    }
    // Reports any failed pass as 1, whatever code that pass gave.
    std::int16_t finish() override { return m_failed ? 1 : 0; }

private:
    // Not owned: the caller keeps the passes alive until the run has ended.
    std::vector<kmcrm::SelectionRun *> m_passes;
    std::size_t m_at = 0;
    bool m_failed = false;
};

// The run's window once the work is over: "Process done." until the user closes it; the
// selection's work tables go with it.
class DoneWindow : public ui::WindowManager
{
public:
    DoneWindow(ui::WindowContext &context, const QString &procedure, const QString &caption,
        std::unique_ptr<SelectionTables> tables)
        : WindowManager(context, procedure)
        , m_caption(caption)
        , m_tables(std::move(tables))
    {
    }
    rt::Level Init() override
    {
        setTitle(m_caption);
        QLineEdit *line = addEntry(addRow(), QStringLiteral("Message"), kMessageWidth);
        line->setReadOnly(true);
        line->setText(QStringLiteral("Process done."));
        line->setFocusPolicy(Qt::NoFocus);
        // Room for the whole message line and the caption.
        line->setMinimumWidth(line->fontMetrics().averageCharWidth() * (kMessageWidth + 2));
        window()->setMinimumWidth(line->minimumWidth() + 80);
        QHBoxLayout *buttons = addRow();
        buttons->addStretch();
        addButton(QStringLiteral("Close"), QStringLiteral("Close"), [this] { post(ui::RequestCompleted); }, buttons);
        return WindowManager::Init();
    }
    void Kill() override
    {
        // Dropped here rather than left to the destructor, so the work tables are removed before
        // the base class closes down.
        m_tables.reset();
        WindowManager::Kill();
    }

private:
    QString m_caption;
    std::unique_ptr<SelectionTables> m_tables;
};

// What differs between the two fill commands: the prompt's mode and title, the texts, and the
// event posted to the window that started the run.
struct EntryShape {
    EntryTable table;
    std::int16_t mode;
    QString procedure;
    QString title;
    QString missing;
    QString caption;
    int event;
};

// Modes 1 and 9 are the ones promptMode heads with "Mail List : " and "Member Group : " for
// contacts; the target's name is passed to the prompt as its subtitle.
EntryShape entryShape(EntryTable table)
{
    if (table == EntryTable::MailList)
        return { table, 1, QStringLiteral("CreateMailListUseCriteria"), QStringLiteral("Create Mailing List using criteria"),
            QStringLiteral("Unable to get mail list."), QStringLiteral("Create Mail List "), 1185 };
    return { table, 9, QStringLiteral("CreateMemberUseCriteria"), QStringLiteral("Create Member Group using criteria"),
        QStringLiteral("Unable to get member group."), QStringLiteral("Create Group Member"), 1184 };
}

// Looks the header up by its OID key. An empty OID or a table that does not open counts as not
// found, so the caller shows the same message for each.
bool headerFound(abc::Context &db, EntryTable table, const QString &oid)
{
    abc::FileManager &fm = table == EntryTable::MailList ? Access_KM_MAILLIST(db) : Access_KM_CTRL(db);
    if (oid.isEmpty() || !GV_CHKOPEN.OPENFILE(fm).ok())
        return false;
    fm.clearBuffer();
    fm.setColumn(fm.columnOf("OID"), oid);
    return fm.fetch("PK_OID").ok();
}

void showError(const QString &text)
{
    GV_CTERMS.ERRMSG(2, text);
}

// The form ERRMSG gives a file error, for an error kept until its unit was written.
void showEntryError(const QString &text, const store::Error &error)
{
    rt::message(text + QStringLiteral("||Error: ") + error.text().left(512), QStringLiteral("Error"));
}

// The callers hand the target's OID first and "name##**thread" second.
std::unique_ptr<ui::WindowManager> fillByCriteria(ui::WindowContext &context, const ReportRun &run, EntryTable table)
{
    const EntryShape shape = entryShape(table);
    const QString oid = rt::clip(run.first);
    const CriteriaTarget target = splitCriteriaTarget(run.second);
    abc::Context &db = kmsys::records(context);
    // Checked before the prompt, so the user does not fill in criteria for a list or group that
    // cannot be found.
    if (!headerFound(db, table, oid)) {
        showError(shape.missing);
        return nullptr;
    }
    std::unique_ptr<SelectionTables> tables
        = promptContacts(context, { shape.mode, kPromptPrime, shape.title, false, target.name });
    if (!tables)
        return nullptr;
    // showEntryError is called from step for each refusal, after the slice has been committed.
    EntryAdding adding(db, table, oid, showEntryError);
    runSelection(context, adding, shape.procedure, shape.caption);
    // Whatever was added, the starting window reads its list again.
    if (target.thread > 0)
        ui::WindowContext::post(target.thread, shape.event);
    return std::make_unique<DoneWindow>(context, shape.procedure, shape.caption, std::move(tables));
}

// The company selection also writes the user-field rows, the contact one does not.
std::unique_ptr<ui::WindowManager> markByCriteria(ui::WindowContext &context, kmcrm::MarkedTable table)
{
    const bool contacts = table == kmcrm::MarkedTable::Contacts;
    const QString procedure = contacts ? QStringLiteral("MarkContactUseCriteria") : QStringLiteral("MarkCompanyUseCriteria");
    const QString caption
        = contacts ? QStringLiteral("Mark Contact Using Criteria") : QStringLiteral("Mark Companies Using Criteria");
    std::unique_ptr<SelectionTables> tables = contacts
        ? promptContacts(context, { 0, kPromptPrime, QStringLiteral("Mark Contact using criteria"), false })
        : promptCompanies(context, { 0, kPromptPrime, QStringLiteral("Mark Companies Using Criteria"), true });
    if (!tables)
        return nullptr;
    abc::Context &db = kmsys::records(context);
    std::unique_ptr<kmcrm::MarkPass> clearing = kmcrm::MarkPass::clearing(db, table);
    std::unique_ptr<kmcrm::MarkPass> marking = kmcrm::MarkPass::marking(db, table);
    // Clearing goes first: in the other order it would run over the marks just set. The sequence
    // holds plain pointers, so both passes are declared before it and outlive it.
    PassSequence passes({ clearing.get(), marking.get() });
    // On a result other than 0 no window opens, and the tables go with the local owner on return.
    if (runSelection(context, passes, procedure, caption) != 0)
        return nullptr;
    return std::make_unique<DoneWindow>(context, procedure, caption, std::move(tables));
}

} // namespace

// A code without a case returns a command whose open is not set here.
ReportCommand criteriaCommand(std::int16_t code)
{
    ReportCommand command;
    switch (code) {
    case 100:
    case 104: {
        const EntryTable table = code == 100 ? EntryTable::MailList : EntryTable::MemberGroup;
        // The table is captured by value because the function is called after this one has
        // returned.
        command.open = [table](ui::WindowContext &context, const ReportRun &run) {
            return fillByCriteria(context, run, table);
        };
        break;
    }
    case 101:
    case 130: {
        const kmcrm::MarkedTable table = code == 101 ? kmcrm::MarkedTable::Contacts : kmcrm::MarkedTable::Companies;
        command.open = [table](ui::WindowContext &context, const ReportRun &) { return markByCriteria(context, table); };
        break;
    }
    default:
        break;
    }
    return command;
}

} // namespace kmrpta
