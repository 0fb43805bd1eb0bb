/*
 * Builds the windows that duplicate, check and compare mailing lists, move entries between two of
 * them, and purge one contact from them. The first three derive from `ListToolWindow`: `build`
 * lays out the fields, and `run` reads them and hands the work to `runWork` with a context of its
 * own. The transfer and purge windows lay themselves out in `Init` and call `listtools` directly
 * from their buttons. Lists, entries and contacts travel between the steps as OIDs kept in item
 * data or members. A table's record is one buffer per context, so a fetch must come before the
 * lines that read the record.
 */
#include "mail/lists/listcheckwindows.h"

#include "mail/lists/entrylist.h"
#include "mail/lists/listtoolbase.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/wkmtmp1.h"
#include "data/dispatchers.h"
#include "data/framestatus.h"
#include "data/terms.h"
#include "mail/lists/maillogwindow.h"
#include "platform/abc/filemanager.h"
#include "platform/store/session.h"
#include "sys/lookups/contacts.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>
#include <QTreeWidget>

using namespace kmdata;
using kmcrm::ListField;
using kmcrm::ListToolWindow;

namespace
{

// Keeps a long error list from flooding the message box: the first `kReportedErrors` texts stay,
// and one closing line counts the others. With three errors over the limit the last line reads
// "... and 3 more."; at or under the limit the list comes back unchanged.
QStringList shownErrors(const QStringList &errors)
{
    QStringList shown = errors.mid(0, kmcrm::kReportedErrors);
    if (errors.size() > kmcrm::kReportedErrors)
        shown << QStringLiteral("... and %1 more.").arg(errors.size() - kmcrm::kReportedErrors);
    return shown;
}

// --- Duplicator ----------------------------------------------------------------------------------

class DuplicateWindow : public ListToolWindow
{
public:
    explicit DuplicateWindow(ui::WindowContext &context)
        : ListToolWindow(context, QStringLiteral("MailList_Duplicate"), QStringLiteral("Mailing List Duplicator"),
            QStringLiteral("kestrova.chm::Messages\\ListDuplicator.htm"))
    {
    }

protected:
    void build() override
    {
        // The field keeps the list's OID beside the typed name. `run` reads the name for the blank
        // test and the OID for the work.
        mailListField(addRow(QStringLiteral("Duplicate from list:")), QStringLiteral("INPUT_LIST"), m_input);
        m_output = addEntry(addRow(QStringLiteral("to new list:")), QStringLiteral("OUTPUT_LIST"), 30);
    }
    void run() override
    {
        // The `||` stops at the first blank field, so at most one of the two messages is shown per
        // attempt.
        if (blank(m_output, QStringLiteral("New list is blank."))
            || blank(m_input.edit, QStringLiteral("Input list is blank.")))
            return;
        // Both values are taken from the fields before the work starts, so the lambda touches no
        // widget and uses only the context it is given.
        const QString source = m_input.oid();
        const QString name = m_output->text();
        const listtools::RunResult result = runWork(QStringLiteral("Duplicating Mailing List"),
            [&](abc::Context &db, const listtools::Progress &) { return listtools::duplicateList(db, source, name); });
        // A filled `stop` means the duplication did not go through. Its text is shown, the cursor
        // goes back to the new name so another can be tried, and no totals are reported.
        if (!result.stop.isEmpty()) {
            rt::message(result.stop);
            m_output->setFocus();
            return;
        }
        report(result);
        status(QStringLiteral("Total records process: ") + QString::number(result.count));
        rt::message(
            QStringLiteral("Duplication process done.|Total records processed: ") + QString::number(result.count));
    }

private:
    ListField m_input;
    QLineEdit *m_output = nullptr;
};

// --- Check ---------------------------------------------------------------------------------------

class CheckWindow : public ListToolWindow
{
public:
    explicit CheckWindow(ui::WindowContext &context)
        : ListToolWindow(context, QStringLiteral("MailList_Check"), QStringLiteral("Check Mailing List "),
            QStringLiteral("kestrova.chm::Messages\\ListCheck.htm"))
    {
    }

protected:
    QString runText() const override { return QStringLiteral("Start Check"); }
    void build() override
    {
        layout()->addWidget(
            new QLabel(QStringLiteral("Use this function to check for blank email address and 2 or more"), window()));
        layout()->addWidget(new QLabel(QStringLiteral("recipients with the same email address."), window()));
        mailListField(addRow(QStringLiteral("Mailing list to check:")), QStringLiteral("INPUT_LIST"), m_input);
        m_list = new QTreeWidget(window());
        m_list->setObjectName(QStringLiteral("LIST1"));
        m_list->setHeaderLabels({ QStringLiteral("Email Address"), QStringLiteral("Contact Name") });
        m_list->setRootIsDecorated(false);
        layout()->addWidget(m_list);
        addButton(QStringLiteral("GOTO"), QStringLiteral("Go to"), [this] { goTo(); });
    }
    // Turns the chosen list into its recipients first, then checks those in `runWork`, and fills
    // the tree only once the whole check has finished.
    void run() override
    {
        if (blank(m_input.edit, QStringLiteral("Mailing list is blank.")))
            return;
        // No value means the build was aborted. A list without recipients still gives a value, an
        // empty one, and goes on to report zero records checked.
        const std::optional<QStringList> recipients = kmcrm::buildListRecipients(records(), m_input.oid(), window());
        if (!recipients) {
            rt::message(QStringLiteral("Process aborted."));
            return;
        }
        QList<listtools::CheckRow> rows;
        // Counts the recipients examined, not the rows found. A list of 500 with 3 problem rows
        // reports 500.
        const int checked = int(recipients->size());
        const listtools::RunResult run
            = runWork(QStringLiteral("Checking Mailing List"), [&](abc::Context &db, const listtools::Progress &p) {
                  listtools::RunResult r;
                  // The progress call answers false when the user aborts. That answer is turned
                  // round for `r.cancelled` and passed back as it is, so `checkList` stops and the
                  // run is still known as cancelled afterwards.
                  rows = listtools::checkList(db, *recipients, [&](std::int64_t n, const QString &t) {
                      r.cancelled = !p(n, t);
                      return !r.cancelled;
                  });
                  return r;
              });
        // Leaves before the tree is cleared, so an aborted check keeps the previous result on
        // view.
        if (run.cancelled) {
            rt::message(QStringLiteral("Process aborted."));
            return;
        }
        m_list->clear();
        for (const listtools::CheckRow &r : rows) {
            auto *item = new QTreeWidgetItem(m_list, { r.address, r.name });
            // The contact's OID rides on column 0, where `goTo` picks it up to find the contact
            // again.
            item->setData(0, Qt::UserRole, r.contactOid);
        }
        status(QStringLiteral("Total records checked: ") + QString::number(checked));
        rt::message(QStringLiteral("Checking process done.|Total records checked: ") + QString::number(checked));
    }
    // Reads the selected row's contact into the shared contact record and then calls the
    // dispatcher, which gets no OID as an argument. The fetch therefore has to succeed before the
    // call.
    void goTo()
    {
        QTreeWidgetItem *item = m_list->currentItem();
        if (!item) {
            rt::message(QStringLiteral("No contact selected."));
            return;
        }
        abc::FileManager &fm = Access_KM_CONTACT(records());
        // `OPENFILE` gives an error that tests true when opening failed, hence the negation.
        const bool opened = !GV_CHKOPEN.OPENFILE(fm);
        KM_CONTACT_RECORD(records()).OID = item->data(0, Qt::UserRole).toString();
        // An unopened file skips the fetch, and both failures end in the same message. The contact
        // may also have been deleted since the check filled the tree.
        if (!opened || !fm.fetch("PK_OID").ok()) {
            GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to read contact record.|"), &fm);
            return;
        }
        // The contact form on this window's context, changing that contact.
        if (const LibraryDispatcher crm = libraryDispatcher(QStringLiteral("kmcrm")))
            crm(QString(), QString(), 42);
    }

private:
    ListField m_input;
    QTreeWidget *m_list = nullptr;
};

// --- Compare -------------------------------------------------------------------------------------

class CompareWindow : public ListToolWindow
{
public:
    explicit CompareWindow(ui::WindowContext &context)
        : ListToolWindow(context, QStringLiteral("MailList_Compare"),
            QStringLiteral("Compare Mailing Lists for Common Entries"),
            QStringLiteral("kestrova.chm::Messages\\ListCompare.htm"))
    {
    }
    // Removes the work table of the last comparison, which would otherwise stay behind when the
    // window closes.
    ~CompareWindow() override { dropResult(); }

protected:
    QString runText() const override { return QStringLiteral("&Compare"); }
    void build() override
    {
        auto *sheet = new QTabWidget(window());
        sheet->setObjectName(QStringLiteral("SHEET"));
        layout()->addWidget(sheet, 1);
        auto *comparePage = new QWidget(sheet);
        auto *compare = new QVBoxLayout(comparePage);
        sheet->addTab(comparePage, QStringLiteral("Compare"));
        auto *resultPage = new QWidget(sheet);
        auto *result = new QVBoxLayout(resultPage);
        sheet->addTab(resultPage, QStringLiteral("Result"));

        // The rows go into the layout of the tab page passed in, not into the window's own layout.
        mailListField(addRow(QStringLiteral("List:"), compare), QStringLiteral("INPUT_LIST"), m_input);
        compare->addWidget(new QLabel(QStringLiteral("Lists to be compared"), window()));
        m_lists = new QListWidget(window());
        m_lists->setObjectName(QStringLiteral("LIST1"));
        m_lists->setSortingEnabled(true);
        compare->addWidget(m_lists);
        auto *b = new QHBoxLayout;
        addButton(
            QStringLiteral("INSERT"), QStringLiteral("&Add"), [this] { add(); }, b);
        // Deleting a `QListWidgetItem` also takes it out of its list, and with no current item
        // this deletes null, which does nothing.
        addButton(
            QStringLiteral("DELETE"), QStringLiteral("&Remove"), [this] { delete m_lists->currentItem(); }, b);
        compare->addLayout(b);
        m_msg2 = new QLabel(window());
        m_msg2->setObjectName(QStringLiteral("MSG2"));
        compare->addWidget(m_msg2);

        result->addWidget(new QLabel(QStringLiteral("Common Entries:"), window()));
        m_common = new QTreeWidget(window());
        m_common->setObjectName(QStringLiteral("LIST2"));
        m_common->setHeaderLabels({ QStringLiteral("Contact Name") });
        m_common->setRootIsDecorated(false);
        m_common->setUniformRowHeights(true);
        result->addWidget(m_common, 1);
        // The reader ignores the last entry it is offered, because the work table is read by
        // position and the offset alone finds the page.
        m_found = std::make_unique<kmcrm::EntryList>(
            m_common, [this](std::int64_t offset, const kmcrm::MailListEntry *, int limit,
                          std::vector<kmcrm::MailListEntry> &out) {
                readResult(offset, limit, out);
            });
        m_total = new QLabel(window());
        m_total->setObjectName(QStringLiteral("LIST_NO"));
        addRow(QStringLiteral("Total:"), result)->addWidget(m_total);
        QHBoxLayout *save = addRow(QStringLiteral("Save to list:"), result);
        mailListField(save, QStringLiteral("OUTPUT_LIST"), m_output, false);
        addButton(
            QStringLiteral("SAVERESULT"), QStringLiteral("Save"), [this] { saveResult(); }, save);
    }
    // Puts one more list into the set to compare. The list is fetched by OID first, so the row
    // carries the stored name and a list that no longer exists is refused.
    void add()
    {
        if (blank(m_input.edit, QStringLiteral("Input list is blank.")))
            return;
        const QString name = rt::clip(m_input.edit->text());
        abc::FileManager &lists = Access_KM_MAILLIST(records());
        KM_MAILLIST_Record &l = KM_MAILLIST_RECORD(records());
        const bool opened = !GV_CHKOPEN.OPENFILE(lists);
        lists.clearBuffer();
        l.OID = m_input.oid();
        // The tests run from left to right: without an OID or an open file nothing is fetched, and
        // each of the three cases gives the same message.
        if (m_input.oid().isEmpty() || !opened || !lists.fetch("PK_OID").ok()) {
            rt::message(QStringLiteral("No such list.|") + name);
            return;
        }
        // Duplicates are found by the stored name, not by the text typed, so another spelling in
        // the field doesn't get the same list in twice.
        if (!m_lists->findItems(l.LIST_NAME.str(), Qt::MatchExactly).isEmpty()) {
            rt::message(QStringLiteral("List already selected.|") + name);
            return;
        }
        auto *item = new QListWidgetItem(l.LIST_NAME.str(), m_lists);
        // `run` builds the recipients from this OID; the visible name serves only for display and
        // the duplicate test.
        item->setData(Qt::UserRole, m_input.oid());
    }
    // Works in four steps: drop the old result, collect each list's recipients, write the common
    // contacts into a new work table, then open that table in the window's own context and show
    // its first page.
    void run() override
    {
        // Both calls are needed: the first closes and removes the old table, the second empties
        // the tree and sets the total to 0. An abort further down therefore leaves an empty Result
        // page, not the old one.
        dropResult();
        showResult();
        // Each list's recipients, built in turn; an abort stops the comparison.
        QList<QStringList> recipients;
        for (int i = 0; i < m_lists->count(); ++i) {
            m_msg2->setText(QStringLiteral("Checking ") + m_lists->item(i)->text());
            // Recipients are built here on the window's context, before `runWork`, and the
            // finished lists are handed over together.
            const std::optional<QStringList> built
                = kmcrm::buildListRecipients(records(), m_lists->item(i)->data(Qt::UserRole).toString(), window());
            if (!built) {
                m_msg2->clear();
                return;
            }
            // One element per selected list, in the order of the list box, as `commonContacts`
            // compares the lists with each other.
            recipients << *built;
        }
        // The common contacts go into a work table of this window's own, read back a page at a
        // time in name order: a result of any size never sits whole in the window.
        const QString work = records().useFreshWorkName(WKMTMP1::info());
        // A result that cannot be written is the run's stop.
        const listtools::RunResult run
            = runWork(QStringLiteral("Comparing Mailing Lists"), [&](abc::Context &db, const listtools::Progress &p) {
                  listtools::RunResult r;
                  // As in the check, the progress answer is both remembered in `r.cancelled` and
                  // returned, so the search stops and the lines below know why.
                  const auto found = listtools::commonContacts(db, recipients, [&](std::int64_t n, const QString &oid) {
                      r.cancelled = !p(n, QStringLiteral("Compare: ") + oid);
                      return !r.cancelled;
                  });
                  // A cancelled search may have found only part of the common contacts, so nothing
                  // of it is written.
                  if (!r.cancelled)
                      r.stop = writeResult(db, work, found);
                  return r;
              });
        // Set only now, after the worker has closed the table. While `m_work` is empty,
        // `readResult` gives no rows. It is set before the error test so that `dropResult` also
        // removes a table that was only partly written.
        m_work = work;
        if (run.cancelled || !run.stop.isEmpty()) {
            dropResult();
            status(QString());
            m_msg2->clear();
            // A cancelled run ends without a message; only a result that could not be written gets
            // a box.
            if (!run.stop.isEmpty())
                rt::message(run.stop, rt::kInformationWindow, rt::Icon::Hand);
            return;
        }
        // The worker opened and closed the table in its own context, so the window's context needs
        // an open of its own before rows can be counted or read.
        if (!Access_WKMTMP1(records()).open().ok()) {
            dropResult();
            rt::message(
                QStringLiteral("Unable to read the comparison result."), rt::kInformationWindow, rt::Icon::Hand);
            return;
        }
        showResult();
        m_msg2->clear();
        status(QStringLiteral("Comparison process finished."));
        // Relies on `showResult` above having set `m_rows` from the new table.
        rt::message(m_rows == 0
                ? QStringLiteral("Comparison process finished.|No common entry.")
                : QStringLiteral("Comparison process finished.|Check Result tab page for common entries found."));
    }
    // Adds every common contact to the output list, also those not yet scrolled into view, because
    // it reads the work table and not the tree.
    void saveResult()
    {
        if (blank(m_output.edit, QStringLiteral("Save to list is blank.")))
            return;
        // An empty OID means the list was neither found nor created, and nothing is saved.
        const QString list = listtools::findOrCreateList(records(), m_output.edit->text());
        if (list.isEmpty()) {
            rt::message(QStringLiteral("Unable to add output mail list."), rt::kInformationWindow, rt::Icon::Hand);
            return;
        }
        listtools::RunResult saved;
        std::vector<kmcrm::MailListEntry> page;
        // Goes through the result in units so that a large one never sits in memory whole. With
        // 4500 rows, `at` takes 0, 2000 and 4000, and the last unit holds rows 4001 to 4500.
        // `readResult` empties `page` each time, so no contact is added twice from an earlier
        // unit.
        for (std::int64_t at = 0; at < m_rows; at += kSaveUnit) {
            readResult(at, kSaveUnit, page);
            QStringList unit;
            for (const kmcrm::MailListEntry &e : page)
                unit << e.soid;
            const listtools::RunResult r = listtools::addContacts(records(), list, unit);
            // Counts and errors are gathered over all units, so the user gets one report at the
            // end. Errors in one unit do not stop the next.
            saved.count += r.count;
            saved.errors << r.errors;
        }
        report(saved);
        status(QStringLiteral("Saving process done."));
    }

private:
    // Rows read and handed to `addContacts` at a time by `saveResult`; separate from the page size
    // of the tree.
    static constexpr int kSaveUnit = 2000;

    // Writes the common contacts into the work table at `path` through the worker's context.
    static QString writeResult(abc::Context &db, const QString &path, const QList<QPair<QString, QString>> &found)
    {
        // The worker's context has to be pointed at the same file as the window's, as the name is
        // set per context.
        db.setFileName(WKMTMP1::info(), path);
        abc::FileManager &result = Access_WKMTMP1(db);
        store::Error e = result.create();
        // Each step runs only if the one before it succeeded, so `e` keeps the first error and
        // that text is returned.
        if (e.ok())
            e = result.open();
        if (e.ok()) {
            // All rows go in under one transaction, committed only when every insert succeeded.
            // Its block ends before the table is closed below.
            store::Transaction unit(db.session());
            WKMTMP1_Record &w = WKMTMP1_RECORD(db);
            // Rows are inserted in the order of `found`, and `readResult` depends on that order:
            // the first pair becomes row 1, the second row 2. The loop ends at the first insert
            // that fails.
            for (int i = 0; e.ok() && i < found.size(); ++i) {
                result.clearBuffer();
                w.NAME1 = found[i].first;
                w.OID = found[i].second;
                e = result.insert();
            }
            if (e.ok())
                e = unit.commit();
        }
        // Closed on failure too, so that the window's context can open the table or remove it.
        result.close();
        return e.ok() ? QString() : e.text();
    }

    // A page of the result in name order. The table is new and only ever appended to in that
    // order, so a row's id is its place: a page is read by position.
    void readResult(std::int64_t offset, int limit, std::vector<kmcrm::MailListEntry> &out)
    {
        // Emptied before the early return, so a caller that reuses its vector never sees the rows
        // of an earlier page.
        out.clear();
        if (m_work.isEmpty())
            return;
        abc::FileManager &result = Access_WKMTMP1(records());
        const WKMTMP1_Record &w = WKMTMP1_RECORD(records());
        // Offsets count from 0 and row ids from 1. With 450 rows and a limit of 200, offset 200
        // reads ids 201 to 400, and offset 400 stops at 450 because of the `min`.
        for (std::int64_t id = offset + 1; id <= std::min(offset + limit, m_rows); ++id) {
            if (!result.get(id).ok())
                continue;
            kmcrm::MailListEntry e;
            e.rowId = id;
            e.name = w.NAME1.str();
            // The contact's OID, which `saveResult` collects for the output list.
            e.soid = w.OID.str();
            e.type = QStringLiteral("C");
            out.push_back(e);
        }
    }

    // Brings row count, tree and total label in line with the work table. Without a table the
    // count is 0 and the tree is emptied.
    void showResult()
    {
        // Must be set before `reset`, which reads the first page at once through `readResult`, and
        // that is bounded by `m_rows`.
        m_rows = 0;
        if (!m_work.isEmpty())
            (void)Access_WKMTMP1(records()).records(m_rows); // a count that fails shows no rows
        m_found->reset(m_rows);
        m_total->setText(QString::number(m_rows));
    }

    // Closes and removes the work table and forgets its name. It can be called again at any time:
    // with `m_work` empty no file is touched.
    void dropResult()
    {
        abc::FileManager &result = Access_WKMTMP1(records());
        if (!m_work.isEmpty()) {
            // The table is closed first, as a file still open may refuse to be removed.
            result.close();
            // A work table left behind is swept at the next start.
            (void)result.removeFile();
        }
        records().setFileName(WKMTMP1::info(), QString());
        m_work.clear();
        m_rows = 0;
    }

    // `m_input` is the list about to be added on the Compare page, `m_output` the target of Save
    // on the Result page.
    ListField m_input, m_output;
    QListWidget *m_lists = nullptr;
    QTreeWidget *m_common = nullptr;
    QLabel *m_total = nullptr;
    QLabel *m_msg2 = nullptr;
    std::unique_ptr<kmcrm::EntryList> m_found;
    // Path of the current work table; empty when there is no result.
    QString m_work;
    // Rows in the work table, not rows in the tree, which may have read only the first pages.
    std::int64_t m_rows = 0;
};

// --- Transfer ------------------------------------------------------------------------------------

class TransferPrompt : public ui::WindowManager
{
public:
    explicit TransferPrompt(ui::WindowContext &context)
        : ui::WindowManager(context, QStringLiteral("MailList_Transfer_Get"))
    {
        setHelpTopic(QStringLiteral("kestrova.chm::Messages\\ListTransfer.htm"));
    }
    rt::Level Init() override
    {
        setTitle(QStringLiteral("Mail List - Transfer"));
        layout()->addWidget(new QLabel(QStringLiteral("Select 2 lists for transfer"), window()));
        m_list = new QTreeWidget(window());
        m_list->setObjectName(QStringLiteral("LIST1"));
        m_list->setHeaderLabels({ QStringLiteral("List name") });
        m_list->setRootIsDecorated(false);
        m_list->setSelectionMode(QAbstractItemView::MultiSelection);
        layout()->addWidget(m_list);
        abc::Context &db = kmsys::records(context());
        abc::FileManager &fm = Access_KM_MAILLIST(db);
        KM_MAILLIST_Record &l = KM_MAILLIST_RECORD(db);
        // If the file can't be opened the prompt still appears, with no lists in it.
        if (!GV_CHKOPEN.OPENFILE(fm)) {
            fm.clearBuffer();
            // Starts the keyed read at the first list of this module. As the key keeps these rows
            // together, the loop can stop at the first row of another module without reading the
            // rest.
            l.SRC_MODULE = "MCR";
            fm.setFrom(fm.info().keyIndex("PK_SRC_MODULE"), 1);
            while (fm.next().ok() && l.SRC_MODULE.str() == u"MCR") {
                auto *item = new QTreeWidgetItem(m_list, { l.LIST_NAME.str() });
                item->setData(0, Qt::UserRole, l.OID.str());
            }
        }
        auto *b = new QHBoxLayout;
        addButton(
            QStringLiteral("OK"), QStringLiteral("&OK"), [this] { ok(); }, b);
        addButton(
            QStringLiteral("Cancel"), QStringLiteral("&Cancel"), [this] { post(1); }, b);
        addButton(
            QStringLiteral("Help"), QStringLiteral("&Help"), [this] { help(); }, b);
        layout()->addLayout(b);
        return rt::Level::Benign;
    }
    // Accepts exactly two lists. In the other cases a message says what is wrong and the prompt
    // stays open with its selection.
    void ok()
    {
        QList<QTreeWidgetItem *> chosen;
        // Walks the rows from top to bottom instead of asking for the selected items, whose order
        // is not fixed. With the second and fifth rows chosen, the second is always list 1,
        // whichever was clicked first.
        for (int i = 0; i < m_list->topLevelItemCount(); ++i)
            if (m_list->topLevelItem(i)->isSelected())
                chosen << m_list->topLevelItem(i);
        if (chosen.isEmpty())
            rt::message(QStringLiteral("No list selected."));
        else if (chosen.size() == 1)
            rt::message(QStringLiteral("Only 1 list selected."));
        else if (chosen.size() > 2)
            rt::message(QStringLiteral("More than 2 lists selected."));
        else {
            lists = { chosen[0]->data(0, Qt::UserRole).toString(), chosen[1]->data(0, Qt::UserRole).toString() };
            names = { chosen[0]->text(0), chosen[1]->text(0) };
            post(0);
        }
    }
    // Ends like Cancel: any result but 0 makes `TransferWindow` give up in `Init`.
    void unscripted() override { post(1); }
    // Read by `TransferWindow` after `run` has returned 0. Both then hold two values, and the same
    // index means the same list.
    QStringList lists, names;

private:
    QTreeWidget *m_list = nullptr;
};

// Shows two lists side by side and copies, moves or deletes entries between them. Side 0 is the
// left list and side 1 the right one, and the arrays below share that index. After each change
// both sides are read again from the records, so the trees are never patched by hand.
class TransferWindow : public ui::WindowManager
{
public:
    explicit TransferWindow(ui::WindowContext &context)
        : ui::WindowManager(context, QStringLiteral("MailiList_Transfer"))
    {
        setRemembersPlacement(true);
    }
    rt::Level Init() override
    {
        // The prompt runs before any control is built. If it is cancelled, `Init` returns `Fatal`
        // and there is nothing to undo.
        TransferPrompt prompt(context());
        if (prompt.run() != 0)
            return rt::Level::Fatal;
        m_oid = prompt.lists;
        // A list deleted since the prompt read it is refused.
        if (!listsThere())
            return rt::Level::Fatal;
        setTitle(QStringLiteral("Mail List - Transfer"));
        auto *lists = new QHBoxLayout;
        QVBoxLayout *sides[2];
        for (int s = 0; s < 2; ++s) {
            sides[s] = new QVBoxLayout;
            sides[s]->addWidget(
                new QLabel(QStringLiteral("%1. List Name: %2").arg(s + 1).arg(rt::clip(prompt.names[s])), window()));
            m_list[s] = new QTreeWidget(window());
            m_list[s]->setObjectName(s == 0 ? QStringLiteral("LIST1") : QStringLiteral("LIST2"));
            m_list[s]->setHeaderLabels({ QStringLiteral("Contact Name / Member Group") });
            m_list[s]->setRootIsDecorated(false);
            m_list[s]->setUniformRowHeights(true);
            m_list[s]->setSelectionMode(QAbstractItemView::MultiSelection);
            sides[s]->addWidget(m_list[s]);
            m_counts[s] = new QLabel(window());
            m_counts[s]->setObjectName(s == 0 ? QStringLiteral("COUNT1") : QStringLiteral("COUNT2"));
            sides[s]->addWidget(m_counts[s]);
            // The lambda updates both sides' labels. Rows, and with them selections, come only
            // with `reload` at the end, when both labels exist.
            QObject::connect(m_list[s], &QTreeWidget::itemSelectionChanged, m_list[s], [this] { counts(); });
            // A copy for the lambda, which outlives this loop and runs again whenever the tree is
            // scrolled to its end.
            const QString list = m_oid[s];
            m_entries[s] = std::make_unique<kmcrm::EntryList>(m_list[s],
                [this, list](std::int64_t offset, const kmcrm::MailListEntry *last, int limit,
                    std::vector<kmcrm::MailListEntry> &out) {
                    (void)kmcrm::mailListEntries(
                        records(), list, offset, limit, out, true, last); // none shown on failure
                });
        }
        auto *middle = new QVBoxLayout;
        addButton(
            QStringLiteral("COPYRIGHT"), QStringLiteral("Copy >"), [this] { transfer(0, false, false); }, middle)
            ->setToolTip(QStringLiteral("Copy Highlighted"));
        addButton(
            QStringLiteral("MOVERIGHT"), QStringLiteral("Move >"), [this] { transfer(0, true, false); }, middle)
            ->setToolTip(QStringLiteral("Move Highlighted"));
        addButton(
            QStringLiteral("MOVEALLRIGHT"), QStringLiteral("Move >>"), [this] { transfer(0, true, true); }, middle)
            ->setToolTip(QStringLiteral("Move All"));
        addButton(
            QStringLiteral("DELETE1"), QStringLiteral("Delete"), [this] { remove(0); }, middle);
        addButton(
            QStringLiteral("COPYLEFT"), QStringLiteral("Copy <"), [this] { transfer(1, false, false); }, middle)
            ->setToolTip(QStringLiteral("Copy Highlighted"));
        addButton(
            QStringLiteral("MOVELEFT"), QStringLiteral("Move <"), [this] { transfer(1, true, false); }, middle)
            ->setToolTip(QStringLiteral("Move Highlighted"));
        addButton(
            QStringLiteral("MOVEALLLEFT"), QStringLiteral("Move <<"), [this] { transfer(1, true, true); }, middle)
            ->setToolTip(QStringLiteral("Move All"));
        addButton(
            QStringLiteral("DELETE2"), QStringLiteral("Delete"), [this] { remove(1); }, middle);
        lists->addLayout(sides[0], 1);
        lists->addLayout(middle);
        lists->addLayout(sides[1], 1);
        layout()->addLayout(lists);
        m_message = new QLabel(window());
        m_message->setObjectName(QStringLiteral("MESSAGE"));
        layout()->addWidget(m_message);
        addButton(QStringLiteral("Close"), QStringLiteral("Close"), [this] { post(ui::RequestCancelled); });
        // Comes last because it uses the message line, both labels and both entry readers.
        reload();
        return rt::Level::Benign;
    }

private:
    abc::Context &records() { return kmsys::records(context()); }

    // The highlighted rows' entries, or every entry of the list, also those not read yet.
    QStringList chosen(int side, bool all)
    {
        // Asked of the records and not of the tree, as the tree holds only the pages scrolled to
        // so far. Move All on 450 entries with 200 shown still takes all 450.
        if (all)
            return listtools::entryOids(records(), m_oid[side]);
        QStringList oids;
        for (const QTreeWidgetItem *item : m_list[side]->selectedItems())
            oids << item->data(3, Qt::UserRole).toString();
        return oids;
    }
    // Whether both lists are still there; else the box, with the file's error text.
    bool listsThere()
    {
        abc::FileManager &fm = Access_KM_MAILLIST(records());
        store::Error e = GV_CHKOPEN.OPENFILE(fm);
        // Stops at the first error, whether from the open or from either fetch, and that error's
        // text goes into the box.
        for (int s = 0; !e && s < 2; ++s) {
            fm.clearBuffer();
            KM_MAILLIST_RECORD(records()).OID = m_oid[s];
            e = fm.fetch("PK_OID");
        }
        if (e)
            rt::message(QStringLiteral("No mailing list selected.|") + e.text());
        return !e;
    }
    void transfer(int from, bool move, bool all)
    {
        // Entries are never written into a list that is gone.
        if (!listsThere())
            return;
        // `1 - from` is the other side: from 0 the target is list 1, from 1 it is list 0. With
        // `move` false the entries stay in their own list as well.
        const listtools::RunResult r
            = listtools::transferEntries(records(), chosen(from, all), m_oid[1 - from], move, messageLine());
        if (!r.errors.isEmpty())
            rt::message(shownErrors(r.errors).join(u'|'), rt::kInformationWindow, rt::Icon::Hand);
        // Done even after errors, since part of the entries may have gone across. It also clears
        // the selection and returns both trees to their first page.
        reload();
    }
    // Works on the highlighted rows only. The selection is tested before the question, so the user
    // never confirms an empty delete.
    void remove(int side)
    {
        const QStringList oids = chosen(side, false);
        if (oids.isEmpty()) {
            rt::message(QStringLiteral("No record selected to delete."));
            return;
        }
        if (!rt::confirm(side == 0 ? QStringLiteral("Confirm to delete highlighted list1 record?")
                                   : QStringLiteral("Confirm to delete highlighted list2 record?")))
            return;
        const listtools::RunResult r = listtools::deleteEntries(records(), oids, messageLine());
        if (!r.errors.isEmpty())
            rt::message(shownErrors(r.errors).join(u'|'), rt::kInformationWindow, rt::Icon::Hand);
        reload();
    }
    // The row at work in the message line: painted at once, since the run handles no events, and not
    // more often than a few times a second.
    listtools::Progress messageLine()
    {
        // Shared, because the returned lambda may be copied inside its `std::function`, and the
        // copies must use one timer to keep the pace.
        auto clock = std::make_shared<QElapsedTimer>();
        return [this, clock](std::int64_t, const QString &text) {
            // The timer is not valid until its first start, so the first text appears at once.
            // With rows at 0, 40, 90 and 130 ms, those at 0 and 130 are painted and the timer
            // starts again from 130.
            if (!clock->isValid() || clock->elapsed() >= 100) {
                m_message->setText(text.left(40));
                m_message->repaint();
                clock->start();
            }
            // The answer is always to go on: transfers and deletes offer no abort.
            return true;
        };
    }
    // Counts both lists afresh and starts each tree again at its first page, also when only one
    // side was changed, as a move touches both.
    void reload()
    {
        m_message->clear();
        for (int s = 0; s < 2; ++s) {
            m_total[s] = 0;
            (void)kmcrm::countMailListEntries(records(), m_oid[s], m_total[s]); // a count that fails shows none
            m_entries[s]->reset(m_total[s]);
        }
        // Called after the loop, when both totals are new.
        counts();
    }
    void counts()
    {
        for (int s = 0; s < 2; ++s)
            m_counts[s]->setText(
                QStringLiteral("Total: %1  Selected: %2").arg(m_total[s]).arg(m_list[s]->selectedItems().size()));
    }

    QStringList m_oid;
    QTreeWidget *m_list[2] = {};
    QLabel *m_counts[2] = {};
    QLabel *m_message = nullptr;
    std::unique_ptr<kmcrm::EntryList> m_entries[2];
    std::int64_t m_total[2] = {};
};

// --- Purge ---------------------------------------------------------------------------------------

class PurgeWindow : public ui::WindowManager
{
public:
    explicit PurgeWindow(ui::WindowContext &context)
        : ui::WindowManager(context, QStringLiteral("PurgeContactFromMailList"))
    {
    }
    rt::Level Init() override
    {
        setTitle(QStringLiteral("Purge Contact From Multiple Mailing Lists"));
        auto *r = new QHBoxLayout;
        r->addWidget(new QLabel(QStringLiteral("Contact:"), window()));
        m_name = new QLineEdit(window());
        m_name->setObjectName(QStringLiteral("CONTACTNAME"));
        m_name->setMaxLength(40);
        r->addWidget(m_name, 1);
        // Leaving the field or pressing Enter ties the typed name to a contact, so `m_oid` is
        // normally set by the time OK is pressed.
        QObject::connect(m_name, &QLineEdit::editingFinished, m_name, [this] { lookUp(); });
        addButton(
            QStringLiteral("CALLLOOKUPCONTACT"), QStringLiteral("..."), [this] { pick(); }, r);
        layout()->addLayout(r);
        auto *b = new QHBoxLayout;
        addButton(
            QStringLiteral("Cancel"), QStringLiteral("Cancel"), [this] { post(ui::RequestCancelled); }, b);
        addButton(
            QStringLiteral("OK"), QStringLiteral("OK"), [this] { ok(); }, b);
        layout()->addLayout(b);
        return rt::Level::Benign;
    }

private:
    abc::Context &records() { return kmsys::records(context()); }
    // Finds the contact for the typed name by key, and opens the contact selection if there is no
    // match.
    void lookUp()
    {
        const QString typed = rt::clip(m_name->text());
        if (typed.isEmpty())
            return;
        abc::FileManager &fm = Access_KM_CONTACT(records());
        KM_CONTACT_Record &c = KM_CONTACT_RECORD(records());
        if (GV_CHKOPEN.OPENFILE(fm))
            return;
        fm.clearBuffer();
        c.NAME1 = typed;
        fm.setFrom(fm.info().keyIndex("DK_NAME1"), 1);
        // The keyed read gives the first contact at or after the typed name, which may be a
        // different one. For "smith" the row "Smith" is accepted, but "Smithson" is not and leads
        // to the selection window.
        if (fm.next().ok() && c.NAME1.str().compare(typed, Qt::CaseInsensitive) == 0) {
            m_oid = c.OID.str();
            return;
        }
        if (!pick()) {
            // Nothing was selected, so the OID of an earlier contact must not stay beside the new
            // text. While it is empty, `ok` refuses to purge.
            m_oid.clear();
            m_name->setFocus();
        }
    }
    bool pick()
    {
        // The request is set before the call and the response read after it; both pass through the
        // window's context.
        context().GLOBALREQUEST() = ui::SelectRecord;
        Valid_Contact(context());
        if (context().GLOBALRESPONSE() != ui::RequestCompleted)
            return false;
        // After a completed selection the chosen contact is in the shared record, from which name
        // and OID are taken together.
        const KM_CONTACT_Record &c = KM_CONTACT_RECORD(records());
        // Setting the text by code does not emit `editingFinished`, so this doesn't start `lookUp`
        // again.
        m_name->setText(c.NAME1.str());
        m_oid = c.OID.str();
        return true;
    }
    // Needs both a name and an OID, asks for confirmation, and then purges by OID; the name is
    // used only in the question. The window stays open afterwards, ready for another contact.
    void ok()
    {
        if (rt::clip(m_name->text()).isEmpty() || m_oid.isEmpty()) {
            m_name->setFocus();
            return;
        }
        if (!rt::confirm(QStringLiteral("Confirm to purge ") + rt::clip(m_name->text())
                    + QStringLiteral(" from all mailing list."),
                QStringLiteral("Purge Confirmation"))) {
            m_name->setFocus();
            return;
        }
        FrameStatusPacer status;
        // The callback only shows progress and always returns true, so a purge once confirmed is
        // not stopped by the user.
        const std::int64_t count = listtools::purgeContact(records(), m_oid, [&](std::int64_t, const QString &text) {
            status.show(text);
            return true;
        });
        // Empties the frame's status line, which would otherwise keep the last progress text.
        showFrameStatus(QString());
        rt::message(QStringLiteral("Number of records deleted = ") + QString::number(count));
    }

    QLineEdit *m_name = nullptr;
    QString m_oid;
};

} // namespace

// The caller owns the window and runs it; this and the three functions below only construct it.
std::unique_ptr<ui::WindowManager> makeMailListDuplicate(ui::WindowContext &context)
{
    return std::make_unique<DuplicateWindow>(context);
}
std::unique_ptr<ui::WindowManager> makeMailListCheck(ui::WindowContext &context)
{
    return std::make_unique<CheckWindow>(context);
}
std::unique_ptr<ui::WindowManager> makeMailListCompare(ui::WindowContext &context)
{
    return std::make_unique<CompareWindow>(context);
}
std::unique_ptr<ui::WindowManager> makeMailListTransfer(ui::WindowContext &context)
{
    return std::make_unique<TransferWindow>(context);
}
// Runs the window here and returns when it is closed, unlike the functions above, which hand the
// window to their caller.
void PurgeContactFromMailList(ui::WindowContext &context)
{
    PurgeWindow window(context);
    window.run();
}
