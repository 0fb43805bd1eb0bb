// The windows of the desk's batch tools: each takes its choices, runs its walk (batchtools.h) in a
// process window that shows the progress and can be cancelled, and ends with a count.

#include "desk/batchtools.h"

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/db_area.h"
#include "data/dictionary/tables/group.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/user_sys.h"
#include "data/excel.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/process.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "reports/frame/dateentry.h"
#include "sys/records.h"
#include "sys/admin/userwindows.h"
#include "sys/lookups/areas.h"
#include "sys/lookups/controlcodes.h"
#include "sys/lookups/products.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>

#include <optional>

namespace desk
{

namespace
{

// Builds the dialogs from which a user starts a long walk over the records and reads its result.
// Init() lays out the controls and ties OK to the window's ok(), which tests the entries, copies
// the choices out of the controls and gives runWalk() a lambda that makes the walk. The walk uses
// the worker's own connection, while lookups and existence checks use the window's records(),
// whose record buffers carry a picked record back to the entry. Counts come back through locals of
// the GUI side that a second lambda sets once the walk has ended.
const QString kConfirmation = QStringLiteral("Confirmation");

// The same picture reads the typed dates in dateOf() and goes to the purge walks, so dates are
// read and written in one format. A system picture that is blank after clipping falls back to @d6.
QString datePicture()
{
    const QString picture = rt::clip(GV_CSYSTEM.FM.DT.str());
    return picture.isEmpty() ? QStringLiteral("@d6") : picture;
}

// The default purge range: the current period a year back. A system object without a period
// takes the current month.
std::pair<rt::Date, rt::Date> lastYearsPeriod()
{
    // Both ends must be valid. If one is not, both are replaced, so a stored start is never paired
    // with a computed end.
    rt::Date start = GV_CSYSTEM.KM.CUR_START_DATE;
    rt::Date end = GV_CSYSTEM.KM.CUR_END_DATE;
    if (!rt::isValidDate(start) || !rt::isValidDate(end)) {
        // The system object's own date goes before the machine's date, which is taken only when
        // the former is invalid.
        const rt::Date today = rt::isValidDate(GV_CSYSTEM.KM.SYSDT) ? GV_CSYSTEM.KM.SYSDT : rt::today();
        start = rt::makeDate(rt::yearOf(today), rt::monthOf(today), 1);
        // Day 0 of the next month stands for the last day of this one, so no month lengths are
        // needed here: for 15 March 2024 the two calls give 1 and 31 March 2024, and the range
        // returned is 1 to 31 March 2023. In December the month passed is 13, so makeDate() has to
        // carry it into the next year.
        end = rt::makeDate(rt::yearOf(today), rt::monthOf(today) + 1, 0);
    }
    return { yearEarlier(start), yearEarlier(end) };
}

bool isAdministrator()
{
    // User type 1 alone passes. The refusal is shown here, so the callers add no message of their
    // own; both purge windows ask before they create a control, and their Init() then returns
    // Notify with the control pointers still null.
    if (GV_CSYSTEM.UP.USER_TYPE == 1)
        return true;
    rt::message(QStringLiteral("Only system administrator can access this function."));
    return false;
}

// An entry whose typed value must exist: `find` looks it up, `pick` opens the lookup on it and gives
// the chosen value (nothing when cancelled).
struct CheckedEntry {
    QLineEdit *edit = nullptr;
    std::function<bool(const QString &)> find;
    std::function<std::optional<QString>(const QString &)> pick;
    // The entry's text as it last passed check(), unclipped, because the editingFinished handler
    // compares it with the raw text. It starts empty, so leaving an untouched blank entry looks
    // nothing up.
    QString accepted;
};

// The parts all the tool windows share: rows of labelled controls, date entries with their
// calendars, entries checked against a table, and the process window around a walk.
class BatchWindow : public ui::WindowManager
{
public:
    using WindowManager::WindowManager;

protected:
    // The width is taken from the button's height plus 8, which keeps the "..." button nearly
    // square whatever the font. The button is returned so that a window can enable and disable it
    // together with its entry.
    QAbstractButton *lookupButton(QHBoxLayout *into, const QString &name, std::function<void()> action)
    {
        QAbstractButton *button = addButton(name, QStringLiteral("..."), std::move(action), into);
        button->setFixedWidth(button->sizeHint().height() + 8);
        return button;
    }

    // The calendar button is named after the entry, so FromDate gets FromDateCalendar.
    // addDateEntry() hands that button back through its last argument, and it is used below
    // without a null test, so options.button has to be set before the call.
    QLineEdit *dateEntry(QHBoxLayout *into, const QString &name, rt::Date date)
    {
        DateEntryOptions options;
        options.button = name + QStringLiteral("Calendar");
        options.checked = true;
        QAbstractButton *calendar = nullptr;
        QLineEdit *e = addDateEntry(*this, into, name, date, options, &calendar);
        e->setMaxLength(20);
        calendar->setFixedWidth(calendar->sizeHint().height() + 8);
        calendar->setToolTip(QStringLiteral("Select a Date"));
        return e;
    }

    // Parses the text afresh on each call. The ok() methods therefore read a date once into a
    // local and use that value for both the order test and the walk.
    static rt::Date dateOf(const QLineEdit *e) { return rt::deformatDate(e->text(), datePicture()); }

    // The OK action decides for itself whether to post a request: returning without one leaves the
    // window open for a correction. The Help button depends on the topic already being set, so
    // setHelpTopic() must come before this call in Init().
    void standardButtons(std::function<void()> ok)
    {
        addButton(QStringLiteral("OK"), QStringLiteral("&OK"), std::move(ok));
        addButton(QStringLiteral("Cancel"), QStringLiteral("&Cancel"), [this] { post(ui::RequestCancelled); });
        if (!helpTopic().isEmpty())
            addButton(QStringLiteral("Help"), QStringLiteral("&Help"), [this] { help(); });
    }

    // A typed value is looked up when the entry is left and again at OK; one that does not exist
    // opens the lookup, whose pick replaces it. False (the cursor in the entry) when cancelled.
    CheckedEntry &checked(QLineEdit *edit, std::function<bool(const QString &)> find,
        std::function<std::optional<QString>(const QString &)> pick)
    {
        // Each entry is held by a unique_ptr because the signal handler below keeps its address.
        // The vector may move its elements when it grows, as when the export window registers four
        // entries, but the entries themselves stay where they are.
        m_checked.push_back(
            std::make_unique<CheckedEntry>(CheckedEntry { edit, std::move(find), std::move(pick), {} }));
        CheckedEntry *c = m_checked.back().get();
        // The signal can come without an edit, so text equal to the accepted one is passed over;
        // otherwise the lookup could open again for a value already settled. Disabled entries are
        // skipped. QLineEdit::setText() does not raise this signal, so a value put in by a lookup
        // button is checked at the next editingFinished or at OK.
        QObject::connect(edit, &QLineEdit::editingFinished, edit, [this, c] {
            if (c->edit->isEnabled() && c->edit->text() != c->accepted)
                check(*c);
        });
        return *c;
    }

    // Settles one entry in up to two stages: find() on the clipped text, then pick() if nothing
    // was found. A blank entry passes, so a window that needs a value has to test for it
    // separately, as SalesAreaWindow::ok() does before checkAll().
    bool check(CheckedEntry &c)
    {
        const QString typed = rt::clip(c.edit->text());
        if (typed.isEmpty() || c.find(typed)) {
            c.accepted = c.edit->text();
            return true;
        }
        const std::optional<QString> chosen = c.pick(typed);
        // After a cancelled lookup both the text and `accepted` stay as they were. The two still
        // differ, so leaving the entry again brings the lookup back.
        if (!chosen) {
            c.edit->setFocus();
            return false;
        }
        // The pick is taken without another find(), since it was read from a record the user has
        // just selected. Setting `accepted` as well keeps the handler quiet when the entry is
        // left.
        c.edit->setText(*chosen);
        c.accepted = *chosen;
        return true;
    }

    // Looks up the enabled entries again in the order they were registered, even those whose text
    // was accepted before, because a record may have gone since. It stops at the first refusal, so
    // at most one cancelled lookup is met per click. Disabled entries are passed over: the
    // activity type does not count while "All" is chosen.
    bool checkAll()
    {
        for (const auto &c : m_checked)
            if (c->edit->isEnabled() && !check(*c))
                return false;
        return true;
    }

    // Runs the walk `make` gives on a worker with a connection of its own, in the process window,
    // until it ends or the user cancels; its failure is shown. `after` reads the walk on the worker
    // once it has ended. False when cancelled or failed.
    template <class Make, class After>
    bool runWalk(const QString &procedure, const QString &title, Make make, After after)
    {
        ui::ProcessWindow process(context(), procedure, title);
        // The work captures this function's arguments and `process` by reference. That holds only
        // as long as run() does not return before the work has ended.
        process.setWork([&](ui::Progress &progress) {
            // Created inside the work so that the connection belongs to the worker and not to the
            // window. It is declared before the walk, so the walk, which refers to it, is
            // destroyed first.
            abc::Context db(kmdata::registry());
            auto walk = make(db);
            // Each step is one batch with its own transaction, so a walk that stops early keeps
            // the batches it has already committed.
            while (walk->step(progress)) { }
            // A walk ends with false both when it is done and when it broke off; failure() tells
            // the two apart. `after` is called in either case, so a walk that failed halfway still
            // reports the records it had handled.
            if (!walk->failure().isEmpty())
                progress.fail(walk->failure());
            after(*walk);
        });
        return process.run() == ui::RequestCompleted;
    }

    // The window's own connection, not the walk's. The lookups leave their chosen record in its
    // buffers, from where the pick functions read it, so a pick has to be read before the next
    // lookup or exists() call on that file.
    abc::Context &records() { return kmsys::records(context()); }

    // A record of `file` whose key `key` equals the buffer set by `prime`.
    template <class Prime> bool exists(abc::FileManager &file, const char *key, Prime prime)
    {
        // OPENFILE() returns true on failure. A table that cannot be opened counts as "not found",
        // which sends check() on to the lookup.
        if (GV_CHKOPEN.OPENFILE(file))
            return false;
        // The clearing must come before prime(): key fields that prime() does not set would
        // otherwise keep values of an earlier record, and the fetch would look for the wrong key.
        file.clearBuffer();
        prime();
        return file.fetch(key).ok();
    }

    // Opens a lookup under the select request; the pick when one was made.
    template <class Open, class Take> std::optional<QString> select(Open open, Take take)
    {
        // Request and response are shared by the whole window context, so the request is set
        // directly before the lookup opens and the response read directly after it. take() runs
        // only after a completed selection, because otherwise the buffer need not hold a record
        // the user chose.
        context().GLOBALREQUEST() = ui::SelectRecord;
        open();
        if (context().GLOBALRESPONSE() != ui::RequestCompleted)
            return std::nullopt;
        return take();
    }

    std::optional<QString> pickUser()
    {
        return select([this] { Valid_User(context()); },
            [this] { return rt::clip(kmdata::USER_SYS_RECORD(records()).ID_NO.str()); });
    }

    // Leaves the found user in the USER_SYS buffer, the same one pickUser() reads after its
    // lookup.
    bool userExists(const QString &id)
    {
        return exists(
            kmdata::Access_USER_SYS(records()), "PK_ID_NO", [&] { kmdata::USER_SYS_RECORD(records()).ID_NO = id; });
    }

private:
    std::vector<std::unique_ptr<CheckedEntry>> m_checked;
};

// --- User log purge -----------------------------------------------------------------------------

class PurgeUserLogWindow : public BatchWindow
{
public:
    explicit PurgeUserLogWindow(ui::WindowContext &context)
        : BatchWindow(context, QStringLiteral("PurgeUserLogRecord"))
    {
    }

    rt::Level Init() override
    {
        // Returns before anything is laid out, so a user who is refused never sees the range or
        // the file name.
        if (!isAdministrator())
            return rt::Level::Notify;
        setTitle(QStringLiteral("Purge User System  Activity Log"));
        setHelpTopic(QStringLiteral("kestrova.chm::File\\PurgeUserSystemActivityLog.htm"));
        layout()->addWidget(
            new QLabel(QStringLiteral("Note: Once record is purged, it cannot be recovered."), window()));
        const auto [from, to] = lastYearsPeriod();
        QHBoxLayout *dates = addRow(QStringLiteral("Log Date:"));
        m_from = dateEntry(dates, QStringLiteral("FromDate"), from);
        dates->addWidget(new QLabel(QStringLiteral("to"), window()));
        m_to = dateEntry(dates, QStringLiteral("ToDate"), to);

        auto *group = new QGroupBox(window());
        auto *inside = new QVBoxLayout(group);
        m_export = new QCheckBox(QStringLiteral("Export purge record to comma separated value file"), group);
        m_export->setObjectName(QStringLiteral("Export"));
        inside->addWidget(m_export);
        auto *fileRow = new QHBoxLayout;
        m_filePrompt = new QLabel(QStringLiteral("File name:"), group);
        fileRow->addWidget(m_filePrompt);
        m_file = new QLineEdit(group);
        m_file->setObjectName(QStringLiteral("FileName"));
        m_file->setMaxLength(255);
        // Only a suggestion: ok() works on whatever the entry holds. Nothing is created on disk
        // until purge() opens the file.
        m_file->setText(QDir(documentsFolder()).filePath(QStringLiteral("PurgeLog.csv")));
        fileRow->addWidget(m_file, 1);
        m_fileLookup = lookupButton(fileRow, QStringLiteral("FileLookup"), [this] { chooseFile(); });
        inside->addLayout(fileRow);
        layout()->addWidget(group);
        const auto follow = [this] {
            const bool on = m_export->isChecked();
            m_filePrompt->setEnabled(on);
            m_file->setEnabled(on);
            m_fileLookup->setEnabled(on);
        };
        QObject::connect(m_export, &QCheckBox::toggled, m_export, follow);
        // The box starts unticked and no toggled signal has been sent, so the first state is set
        // by hand; otherwise the file entry would be open with the export off.
        follow();
        standardButtons([this] { ok(); });
        return rt::Level::Benign;
    }

private:
    // The home folder steps in when the platform reports no documents location. The default name,
    // the file dialog and relative names in purge() go through here, so they agree on the folder.
    static QString documentsFolder()
    {
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        return documents.isEmpty() ? QDir::homePath() : documents;
    }

    void chooseFile()
    {
        rt::FileChoiceRequest request;
        request.kind = rt::FileChoiceKind::Save;
        request.title = QStringLiteral("Select a CSV File");
        request.folder = documentsFolder();
        request.fileName = QStringLiteral("PurgeLog.csv");
        request.filter = QStringLiteral("CSV File|*.csv|All Files|*.*");
        // Only puts the path into the entry. Whether an existing file may be replaced is asked in
        // purge(), which also covers names typed by hand. A cancelled dialog leaves the entry as
        // it was.
        if (const std::optional<QString> chosen = rt::chooseFile(request))
            m_file->setText(*chosen);
    }

    void ok()
    {
        const rt::Date from = dateOf(m_from);
        const rt::Date to = dateOf(m_to);
        // Equal dates are allowed and purge a single day. A refused range keeps the window open
        // with the first date selected for retyping.
        if (to < from) {
            rt::message(QStringLiteral("Ending value lower than starting value."));
            m_from->setFocus();
            m_from->selectAll();
            return;
        }
        purge(from, to);
        // Posted whether purge() ran the walk or gave up over the export file, so the window is
        // finished either way.
        post(ui::RequestCompleted);
    }

    void purge(rt::Date from, rt::Date to)
    {
        // The file lives here, outside the walk, because the worker writes through a plain pointer
        // to it. It is opened before the walk starts, so with export ticked nothing is deleted
        // unless a file to write to exists.
        std::optional<QFile> out;
        if (m_export->isChecked()) {
            // A bare file name goes into the documents folder, never the program's working folder.
            QString name = m_file->text().trimmed();
            // A relative name is joined to the documents folder: "old/log.csv" becomes old/log.csv
            // below it, while an absolute path is kept. An empty name is left empty, since joining
            // it would give the folder itself; it then fails at open() and is reported there.
            if (!name.isEmpty() && QFileInfo(name).isRelative())
                name = QDir(documentsFolder()).filePath(name);
            if (QFileInfo::exists(name)) {
                if (!rt::confirm(QStringLiteral("CSV file exists, choose Yes to overwrite or No to abort process."),
                        rt::kInformationWindow, rt::Button::No))
                    return;
                // The old file has to be removed first because NewOnly below refuses a name that
                // exists. It also means that a file which turns up between this point and open()
                // is not overwritten.
                if (!QFile::remove(name)) {
                    rt::message(QStringLiteral("Unable to create to csv file.|") + QFile(name).errorString());
                    return;
                }
            }
            out.emplace(name);
            if (!out->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                rt::message(QStringLiteral("Unable to create to csv file.|") + out->errorString());
                return;
            }
        }
        std::int64_t deleted = 0;
        // A null pointer tells the walk that no lines are to be written.
        QFile *file = out ? &*out : nullptr;
        const QString picture = datePicture();
        runWalk(
            QStringLiteral("PurgeUserLogProcess"), QStringLiteral("Purging User Log"),
            [&](abc::Context &db) {
                auto walk = std::make_unique<UserLogPurge>(db, from, to, file, picture);
                // Called from the walk's step, so on the worker. Yes lets the purge go on and
                // leaves the record whose line failed in the log; No ends it, and the records
                // deleted up to then stay deleted.
                walk->askContinue = [](const QString &error) {
                    return rt::confirm(error + QStringLiteral("||Continue purge process?"));
                };
                return walk;
            },
            [&](const UserLogPurge &walk) { deleted = walk.deleted(); });
        if (out)
            out->close();
        // Shown after a cancelled or failed walk too, as runWalk()'s result is not used. The count
        // starts at 0, so it is defined even if the walk was never made.
        rt::message(QStringLiteral("Total records deleted: ") + QString::number(deleted));
    }

    QLineEdit *m_from = nullptr;
    QLineEdit *m_to = nullptr;
    QCheckBox *m_export = nullptr;
    QLabel *m_filePrompt = nullptr;
    QLineEdit *m_file = nullptr;
    QAbstractButton *m_fileLookup = nullptr;
};

// --- Activity purge -----------------------------------------------------------------------------

class PurgeActivityWindow : public BatchWindow
{
public:
    explicit PurgeActivityWindow(ui::WindowContext &context)
        : BatchWindow(context, QStringLiteral("PurgeActivityRecord"))
    {
    }

    rt::Level Init() override
    {
        if (!isAdministrator())
            return rt::Level::Notify;
        setTitle(QStringLiteral("Purge Activity Records"));
        setHelpTopic(QStringLiteral("kestrova.chm::File\\PurgeActivityRecord.htm"));
        layout()->addWidget(
            new QLabel(QStringLiteral("Note: Once record is purged, it cannot be recovered."), window()));
        const auto [from, to] = lastYearsPeriod();
        QHBoxLayout *dates = addRow(QStringLiteral("Activity Date:"));
        m_from = dateEntry(dates, QStringLiteral("FromDate"), from);
        dates->addWidget(new QLabel(QStringLiteral("to"), window()));
        m_to = dateEntry(dates, QStringLiteral("ToDate"), to);

        QHBoxLayout *types = addRow(QStringLiteral("Activity type:"));
        m_all = new QRadioButton(QStringLiteral("All"), window());
        m_all->setObjectName(QStringLiteral("AllTypes"));
        m_select = new QRadioButton(QStringLiteral("Select:"), window());
        m_select->setObjectName(QStringLiteral("SelectType"));
        auto *choice = new QButtonGroup(window());
        choice->addButton(m_all, 0);
        choice->addButton(m_select, 1);
        types->addWidget(m_all);
        types->addWidget(m_select);
        m_type = addEntry(types, QStringLiteral("ActivityType"), 10);
        // Opens on the text already in the entry and needs no check before. A cancelled lookup
        // leaves the typed code alone.
        m_typeLookup = lookupButton(types, QStringLiteral("TypeLookup"), [this] {
            if (const std::optional<QString> code = pickType(m_type->text()))
                m_type->setText(*code);
        });
        checked(
            m_type,
            [this](const QString &code) {
                abc::FileManager &ctrl = kmdata::Access_KM_CTRL(records());
                return exists(ctrl, "PK_TYPE1", [&] {
                    auto &c = ctrl.rec<kmdata::KM_CTRL_Record>();
                    // The key has two parts, and this one must equal the "MD3" that pickType()
                    // gives the lookup. If the two differed, a code picked from the list would be
                    // refused as unknown at OK.
                    c.TYPE1 = "MD3";
                    c.CODESTR = code;
                });
            },
            [this](const QString &code) { return pickType(code); });
        m_all->setChecked(true);
        const auto follow = [this] {
            m_type->setEnabled(m_select->isChecked());
            m_typeLookup->setEnabled(m_select->isChecked());
        };
        // The two radio buttons exclude each other, so the toggled signal of "Select" alone
        // reports both directions. The call after it sets the starting state, since "All" was
        // ticked before the connection existed.
        QObject::connect(m_select, &QRadioButton::toggled, m_select, follow);
        follow();
        standardButtons([this] { ok(); });
        return rt::Level::Benign;
    }

private:
    std::optional<QString> pickType(const QString &current)
    {
        return select([&] { Valid_KmControlCode(context(), current, QStringLiteral("MD3")); },
            [this] { return rt::clip(kmdata::KM_CTRL_RECORD(records()).CODESTR.str()); });
    }

    void ok()
    {
        const rt::Date from = dateOf(m_from);
        const rt::Date to = dateOf(m_to);
        if (to < from) {
            rt::message(QStringLiteral("Ending value lower than starting value."));
            m_from->setFocus();
            m_from->selectAll();
            return;
        }
        // Comes after the date test, so a bad range is reported before a lookup can open, and
        // before the type is read, because a pick may replace the text.
        if (!checkAll())
            return;
        // Decides whether the type counts at all: a code typed before switching back to "All"
        // stays in the entry but has no effect. With "Select" and a blank entry, which check()
        // lets through, the walk takes the activities that have no type.
        const bool byType = m_select->isChecked();
        const QString type = m_type->text();
        const QString picture = datePicture();
        std::int64_t deleted = 0;
        runWalk(
            QStringLiteral("PurgeActivityProcess"), QStringLiteral("Purging Activities"),
            [&](abc::Context &db) { return std::make_unique<ActivityPurge>(db, from, to, byType, type, picture); },
            [&](const ActivityPurge &walk) { deleted = walk.deleted(); });
        rt::message(QStringLiteral("Total records deleted: ") + QString::number(deleted));
        post(ui::RequestCompleted);
    }

    QLineEdit *m_from = nullptr;
    QLineEdit *m_to = nullptr;
    QRadioButton *m_all = nullptr;
    QRadioButton *m_select = nullptr;
    QLineEdit *m_type = nullptr;
    QAbstractButton *m_typeLookup = nullptr;
};

// --- Product export -----------------------------------------------------------------------------

class ExportProductWindow : public BatchWindow
{
public:
    explicit ExportProductWindow(ui::WindowContext &context)
        : BatchWindow(context, QStringLiteral("ExportExcelProduct"))
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Export Products to Microsoft Excel"));
        setHelpTopic(QStringLiteral("kestrova.chm::Export\\ExportProductExcel.htm"));
        m_excel.EXCELWINREF = window();

        QHBoxLayout *products = addRow();
        m_byProduct = radio(products, QStringLiteral("ByProduct"), QStringLiteral("Product:"));
        m_firstProduct = addEntry(products, QStringLiteral("FirstProduct"), 25);
        m_firstProductLookup = productButton(products, QStringLiteral("FirstProductLookup"), m_firstProduct);
        products->addWidget(new QLabel(QStringLiteral("to"), window()));
        m_lastProduct = addEntry(products, QStringLiteral("LastProduct"), 25);
        m_lastProductLookup = productButton(products, QStringLiteral("LastProductLookup"), m_lastProduct);

        QHBoxLayout *groups = addRow();
        m_byGroup = radio(groups, QStringLiteral("ByGroup"), QStringLiteral("Product Group:"));
        m_firstGroup = addEntry(groups, QStringLiteral("FirstGroup"), 5);
        m_firstGroupLookup = groupButton(groups, QStringLiteral("FirstGroupLookup"), m_firstGroup);
        m_firstGroupLookup->setToolTip(QStringLiteral("Starting group"));
        groups->addWidget(new QLabel(QStringLiteral("to"), window()));
        m_lastGroup = addEntry(groups, QStringLiteral("LastGroup"), 5);
        m_lastGroupLookup = groupButton(groups, QStringLiteral("LastGroupLookup"), m_lastGroup);
        m_lastGroupLookup->setToolTip(QStringLiteral("Ending group"));
        // Qt makes radio buttons with the same parent exclude each other unless they are in
        // groups. The range and the status buttons share window() as parent, so without the two
        // groups choosing a status would clear the range choice.
        auto *selection = new QButtonGroup(window());
        selection->addButton(m_byProduct, 0);
        selection->addButton(m_byGroup, 1);

        QHBoxLayout *status = addRow();
        auto *statuses = new QButtonGroup(window());
        const std::pair<const char *, const char *> kinds[] = { { "A", "All Products" }, { "P", "Active Products" },
            { "I", "InActive Products" }, { "C", "Withhold Products" } };
        for (const auto &[code, text] : kinds) {
            // The object name is "Status" plus the code, for example StatusP. choice() finds the
            // buttons by these names, so a code added here must be added to its list as well.
            QRadioButton *r = radio(status, QStringLiteral("Status") + QLatin1String(code), QLatin1String(text));
            r->setProperty("status", QLatin1String(code));
            statuses->addButton(r);
        }
        static_cast<QRadioButton *>(control(QStringLiteral("StatusA")))->setChecked(true);

        QHBoxLayout *types = addRow();
        // The word is both the label and the object name, and choice() looks the boxes up by it.
        // Changing the wording needs the lookup names changed with it, or a separate name here.
        for (const char *type : { "Normal", "Service", "Text", "Other" }) {
            auto *box = new QCheckBox(QLatin1String(type), window());
            box->setObjectName(QLatin1String(type));
            box->setChecked(true);
            types->addWidget(box);
        }

        // The lambdas serve both ends of the range, as check() passes in the text of the entry
        // concerned. The product lookup takes no starting value, so the typed code is dropped.
        for (QLineEdit *e : { m_firstProduct, m_lastProduct })
            checked(
                e, [this](const QString &code) { return productExists(code); },
                [this](const QString &) { return pickProduct(); });
        for (QLineEdit *e : { m_firstGroup, m_lastGroup })
            checked(
                e, [this](const QString &code) { return groupExists(code); },
                [this](const QString &) { return pickGroup(); });

        m_byProduct->setChecked(true);
        // The group button's signal covers both directions, since one of the two is always
        // switched off by the other. It is connected after the first setChecked(), which is why
        // followSelection() is then called once by hand.
        QObject::connect(m_byGroup, &QRadioButton::toggled, m_byGroup, [this] { followSelection(); });
        followSelection();
        standardButtons([this] { ok(); });
        return rt::Level::Benign;
    }

private:
    QRadioButton *radio(QHBoxLayout *into, const QString &name, const QString &text)
    {
        auto *r = new QRadioButton(text, window());
        r->setObjectName(name);
        into->addWidget(r);
        return r;
    }

    // The entry's pointer is copied into the action at this moment, so the entry must have been
    // created before its button, as Init() does line by line.
    QAbstractButton *productButton(QHBoxLayout *into, const QString &name, QLineEdit *target)
    {
        return lookupButton(into, name, [this, target] {
            if (const std::optional<QString> code = pickProduct())
                target->setText(*code);
        });
    }

    QAbstractButton *groupButton(QHBoxLayout *into, const QString &name, QLineEdit *target)
    {
        return lookupButton(into, name, [this, target] {
            if (const std::optional<QString> code = pickGroup())
                target->setText(*code);
        });
    }

    std::optional<QString> pickProduct()
    {
        return select([this] { Valid_Product(context()); },
            [this] { return rt::clip(kmdata::PRODUCT_RECORD(records()).PROD_CODE.str()); });
    }

    std::optional<QString> pickGroup()
    {
        // The "P" must match the TYPE set in groupExists(), or a picked group would not be found
        // when OK checks it.
        return select([this] { Valid_Group(context(), QStringLiteral("P")); },
            [this] { return rt::clip(kmdata::GROUP_RECORD(records()).GROUP.str()); });
    }

    bool productExists(const QString &code)
    {
        abc::FileManager &file = kmdata::Access_PRODUCT(records());
        return exists(file, "PROD_CODE_KEY", [&] { file.rec<kmdata::PRODUCT_Record>().PROD_CODE = code; });
    }

    bool groupExists(const QString &code)
    {
        abc::FileManager &file = kmdata::Access_GROUP(records());
        return exists(file, "GROUP_KEY", [&] {
            auto &g = file.rec<kmdata::GROUP_Record>();
            g.TYPE = "P";
            g.GROUP = code;
        });
    }

    // The chosen range's entries are open, the other's are blank and closed.
    void followSelection()
    {
        const bool byGroup = m_byGroup->isChecked();
        // The list type is spelled out because the entries and the buttons have different pointer
        // types, from which the loop could not deduce a common one.
        for (QWidget *w : std::initializer_list<QWidget *> {
                 m_firstProduct, m_lastProduct, m_firstProductLookup, m_lastProductLookup })
            w->setEnabled(!byGroup);
        for (QWidget *w :
            std::initializer_list<QWidget *> { m_firstGroup, m_lastGroup, m_firstGroupLookup, m_lastGroupLookup })
            w->setEnabled(byGroup);
        // Blanking the closed range matters beyond its looks: choice() copies all four limits, and
        // ok() compares the groups even when the export goes by product. Two blanks pass that
        // test.
        if (byGroup) {
            m_firstProduct->clear();
            m_lastProduct->clear();
        } else {
            m_firstGroup->clear();
            m_lastGroup->clear();
        }
    }

    // Copies the choices into a plain structure on the GUI side, so the walk on the worker never
    // has to read a control. The static casts rely on the object names given in Init().
    ProductExportChoice choice() const
    {
        ProductExportChoice c;
        c.byGroup = m_byGroup->isChecked();
        c.firstProduct = m_firstProduct->text();
        c.lastProduct = m_lastProduct->text();
        c.firstGroup = m_firstGroup->text();
        c.lastGroup = m_lastGroup->text();
        for (const char *code : { "A", "P", "I", "C" })
            if (static_cast<QRadioButton *>(control(QStringLiteral("Status") + QLatin1String(code)))->isChecked())
                c.status = QLatin1String(code);
        const auto ticked
            = [this](const char *name) { return static_cast<QCheckBox *>(control(QLatin1String(name)))->isChecked(); };
        c.normal = ticked("Normal");
        c.service = ticked("Service");
        c.text = ticked("Text");
        c.other = ticked("Other");
        return c;
    }

    void ok()
    {
        // Compares as text, not as numbers: "B10" to "B2" is accepted because "1" sorts before
        // "2". A blank end after a filled start is refused, since an empty string sorts first,
        // while a blank start with a filled end passes.
        if (rt::clip(m_lastGroup->text()) < rt::clip(m_firstGroup->text())) {
            rt::message(QStringLiteral("Ending value lower than starting value."));
            m_firstGroup->setFocus();
            return;
        }
        if (!checkAll())
            return;
        const ProductExportChoice chosen = choice();
        // The workbook is filled on the worker while the window waits; it is handed over from here.
        const bool done = runWalk(
            QStringLiteral("ExportExcelProductProcess"), QStringLiteral("Exporting Products"),
            [&](abc::Context &db) {
                auto walk = std::make_unique<ProductExport>(db, m_excel, chosen);
                // start() has to run before the first step, as it opens the workbook and writes
                // the headers. Its result is not tested here: the reason for a failure is kept in
                // failure(), which runWalk() reads after the loop.
                walk->start();
                return walk;
            },
            [](const ProductExport &) {});
        if (!done) {
            // A stopped export leaves no half workbook behind.
            m_excel.DISCARDDOCUMENT();
            // No request is posted, so the window stays open and the export can be tried again
            // with other choices.
            return;
        }
        // Runs after the worker has ended, when nothing else is using the workbook any more.
        ProductExport::finish(m_excel);
        // Where the workbook went: the desktop may have no program to open it.
        const QStringList files = m_excel.handedOverFiles();
        // last() needs a list that is not empty, so the path is added only when a file was handed
        // over.
        rt::message(files.isEmpty() ? QStringLiteral("Export done")
                                    : QStringLiteral("Export done|Workbook: ") + files.last());
        post(ui::RequestCompleted);
    }

    // Belongs to the window because the workbook must outlive the walk: the worker fills it
    // through a reference, then ok() finishes or discards it. The two sides take turns and never
    // hold it at once.
    CVQXEXCEL m_excel;
    QRadioButton *m_byProduct = nullptr;
    QRadioButton *m_byGroup = nullptr;
    QLineEdit *m_firstProduct = nullptr;
    QLineEdit *m_lastProduct = nullptr;
    QLineEdit *m_firstGroup = nullptr;
    QLineEdit *m_lastGroup = nullptr;
    QAbstractButton *m_firstProductLookup = nullptr;
    QAbstractButton *m_lastProductLookup = nullptr;
    QAbstractButton *m_firstGroupLookup = nullptr;
    QAbstractButton *m_lastGroupLookup = nullptr;
};

// --- Leading zeros ------------------------------------------------------------------------------

class AppendIdWindow : public BatchWindow
{
public:
    // The table picks the procedure name, and ok() derives the process window's name from it:
    // AppendCompanyIDNo gives AppendCompanyIDNoProcess.
    AppendIdWindow(ui::WindowContext &context, IdTable table)
        : BatchWindow(context,
            table == IdTable::Company ? QStringLiteral("AppendCompanyIDNo") : QStringLiteral("AppendContactIDNo"))
        , m_table(table)
    {
    }

    rt::Level Init() override
    {
        const bool company = m_table == IdTable::Company;
        setTitle(company ? QStringLiteral("Append Zero to Company ID") : QStringLiteral("Append Zero to Contact ID"));
        const QString kind = company ? QStringLiteral("company") : QStringLiteral("contact");
        const QStringList lines
            = { QStringLiteral("Use this function to append zero to ") + kind + QStringLiteral(" ID."),
                  QStringLiteral("Example: If your ") + kind
                      + QStringLiteral(" id is 4 digits (example: 1234) and you would like to"),
                  QStringLiteral("extend to 5 digits by adding a zero in front (01234).") };
        for (const QString &line : lines)
            layout()->addWidget(new QLabel(line, window()));
        QHBoxLayout *digits = addRow(QStringLiteral("Extend ID to:"));
        m_digits = addEntry(digits, QStringLiteral("Digits"), 5);
        // Limits typing to whole numbers and is wider than what ok() takes. It still lets a blank
        // entry, a lone minus sign or 12 through, so the real range test is in ok().
        m_digits->setValidator(new QIntValidator(-9999, 99999, m_digits));
        m_digits->setText(QStringLiteral("5"));
        digits->addWidget(new QLabel(QStringLiteral("digits"), window()));
        standardButtons([this] { ok(); });
        return rt::Level::Benign;
    }

private:
    void ok()
    {
        const bool company = m_table == IdTable::Company;
        // Asked before the number is read, with No as the default button. No closes the window as
        // cancelled instead of going back to the entry.
        if (!rt::confirm(company ? QStringLiteral("Confirm to append zero to company id?")
                                 : QStringLiteral("Confirm to append zero to contact id?"),
                kConfirmation, rt::Button::No)) {
            post(ui::RequestCancelled);
            return;
        }
        const int target = m_digits->text().trimmed().toInt();
        // toInt() gives 0 for blank or unreadable text, so such entries end here too, and the
        // window closes without a walk. The upper limit of 10 is the length zeroFilledId() cuts an
        // id to. With 5, "1234" becomes "01234", while "12345" is long enough and stays.
        if (target < 1 || target > 10) {
            post(ui::RequestCompleted);
            return;
        }
        const IdTable table = m_table;
        std::int64_t updated = 0;
        runWalk(
            procedure() + QStringLiteral("Process"), title(),
            [&](abc::Context &db) {
                auto walk = std::make_unique<IdZeroFill>(db, table, target);
                // The sense is the reverse of the user-log purge's question: here Yes ends the
                // walk and No goes on with the next record. The walk supplies the whole wording,
                // so its question must be phrased to match.
                walk->askAbort = [](const QString &question) { return rt::confirm(question); };
                return walk;
            },
            [&](const IdZeroFill &walk) { updated = walk.updated(); });
        rt::message(QStringLiteral("Update done.|Record updated = ") + QString::number(updated));
        post(ui::RequestCompleted);
    }

    IdTable m_table;
    QLineEdit *m_digits = nullptr;
};

// --- Sales-area reassignment --------------------------------------------------------------------

class SalesAreaWindow : public BatchWindow
{
public:
    // One class serves both tables. The choice made here fixes the procedure name, the wording
    // and, through m_table, the records that the walk rewrites.
    SalesAreaWindow(ui::WindowContext &context, IdTable table)
        : BatchWindow(context,
            table == IdTable::Company ? QStringLiteral("CompanySalesAreaReassignment")
                                      : QStringLiteral("ContactSalesAreaReassignment"))
        , m_table(table)
    {
    }

    rt::Level Init() override
    {
        const bool company = m_table == IdTable::Company;
        setTitle(company ? QStringLiteral("Companies Sales Area Reassignment")
                         : QStringLiteral("Contacts Sales Area Reassignment"));
        layout()->addWidget(
            new QLabel(company ? QStringLiteral("Use this function to reassign companies for a sales area from one")
                               : QStringLiteral("Use this function to reassign contacts for a sales area from one"),
                window()));
        layout()->addWidget(new QLabel(
            company ? QStringLiteral("sales person/user to another.") : QStringLiteral("user to another."), window()));

        QHBoxLayout *area = addRow(QStringLiteral("Sale area:"));
        m_area = addEntry(area, QStringLiteral("Area"), 10);
        lookupButton(area, QStringLiteral("AreaLookup"), [this] {
            if (const std::optional<QString> a = pickArea())
                m_area->setText(*a);
        });
        QHBoxLayout *from = addRow(QStringLiteral("Reassign from current user:"));
        m_from = addEntry(from, QStringLiteral("FromUser"), 15);
        lookupButton(from, QStringLiteral("FromUserLookup"), [this] {
            if (const std::optional<QString> u = pickUser())
                m_from->setText(*u);
        });
        QHBoxLayout *to = addRow(QStringLiteral("to User:"));
        m_to = addEntry(to, QStringLiteral("ToUser"), 15);
        lookupButton(to, QStringLiteral("ToUserLookup"), [this] {
            if (const std::optional<QString> u = pickUser())
                m_to->setText(*u);
        });
        // The area is registered first, then the two users, and checkAll() follows that order,
        // which is also the order on screen.
        checked(
            m_area,
            [this](const QString &code) {
                abc::FileManager &areas = kmdata::Access_DB_AREA(records());
                return exists(areas, "AREA_KEY", [&] { areas.rec<kmdata::DB_AREA_Record>().AREA = code; });
            },
            [this](const QString &) { return pickArea(); });
        // Both users go through the same check and the same lookup, so a name that is no longer in
        // the user table is refused on either side.
        for (QLineEdit *e : { m_from, m_to })
            checked(
                e, [this](const QString &id) { return userExists(id); },
                [this](const QString &) { return pickUser(); });
        standardButtons([this] { ok(); });
        return rt::Level::Benign;
    }

private:
    std::optional<QString> pickArea()
    {
        return select([this] { Valid_Area(context()); },
            [this] { return rt::clip(kmdata::DB_AREA_RECORD(records()).AREA.str()); });
    }

    void ok()
    {
        const std::pair<QLineEdit *, const char *> required[] = { { m_area, "Sales area is blank." },
            { m_from, "From current user is blank." }, { m_to, "To user is blank." } };
        // Needed because check() accepts blank entries. Clipping makes an entry of blanks count as
        // empty, and the first one found in screen order gets the message and the cursor.
        for (const auto &[edit, text] : required)
            if (rt::clip(edit->text()).isEmpty()) {
                rt::message(QLatin1String(text));
                edit->setFocus();
                return;
            }
        if (!checkAll())
            return;
        // Asked only once the three values are known to exist. No is the default button and closes
        // the window as cancelled.
        if (!rt::confirm(QStringLiteral("Confirm to reassign sales area?"), kConfirmation, rt::Button::No)) {
            post(ui::RequestCancelled);
            return;
        }
        const IdTable table = m_table;
        // Read after checkAll(), which may have replaced a typed value by a pick, and copied here
        // so that the worker does not touch the entries.
        const QString area = m_area->text(), fromUser = m_from->text(), toUser = m_to->text();
        std::int64_t updated = 0;
        runWalk(
            procedure() + QStringLiteral("Process"), title(),
            [&](abc::Context &db) { return std::make_unique<SalesAreaReassign>(db, table, area, fromUser, toUser); },
            [&](const SalesAreaReassign &walk) { updated = walk.updated(); });
        // The count is shown for a cancelled or failed walk as well; the records it names have
        // been reassigned even if others are still to be done.
        rt::message(QStringLiteral("Reassignment done.|Record updated = ") + QString::number(updated));
        post(ui::RequestCompleted);
    }

    IdTable m_table;
    QLineEdit *m_area = nullptr;
    QLineEdit *m_from = nullptr;
    QLineEdit *m_to = nullptr;
};

} // namespace

// The window classes are local to this source, so these functions are the only way to create them.
// Making a window only sets its names; the controls, and for the purges the administrator test,
// wait for Init().
std::unique_ptr<ui::WindowManager> makePurgeUserLogRecord(ui::WindowContext &context)
{
    return std::make_unique<PurgeUserLogWindow>(context);
}

std::unique_ptr<ui::WindowManager> makePurgeActivityRecord(ui::WindowContext &context)
{
    return std::make_unique<PurgeActivityWindow>(context);
}

std::unique_ptr<ui::WindowManager> makeExportExcelProduct(ui::WindowContext &context)
{
    return std::make_unique<ExportProductWindow>(context);
}

// The table given here is fixed for the window's life, so contacts and companies each need a
// window of their own.
std::unique_ptr<ui::WindowManager> makeAppendIdNo(ui::WindowContext &context, IdTable table)
{
    return std::make_unique<AppendIdWindow>(context, table);
}

std::unique_ptr<ui::WindowManager> makeSalesAreaReassignment(ui::WindowContext &context, IdTable table)
{
    return std::make_unique<SalesAreaWindow>(context, table);
}

} // namespace desk
