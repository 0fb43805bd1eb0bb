/*
 * Runs the windows in which the user manages the tree of work-group mail folders and empties a
 * folder. The management window keeps a folder tree model and a tree widget in step: a command
 * reads the selected row, works on the folder table or the shared folder routines, then rebuilds
 * the model and redraws the widget from it. Inserting and changing ask for the name in a small
 * form that writes nothing itself. Emptying deletes mail by mail and lets window events run in
 * between, so a flag set by Cancel can end the run. Two free functions at the end open these
 * windows, and one of them can also empty a folder without a window.
 */
#include "crm/mailcentre/mailfolderwindows.h"

#include "objects/mail/mailfolders.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/km_mfolder.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/errorclass.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "sys/lookups/mailfolder.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTreeWidget>

using namespace kmdata;

namespace kmcrm
{

namespace
{

// One procedure name per folder level, at index level - 1: a third-level folder takes entry 2,
// "UpdateMailFolder2". The order must follow the levels.
const QStringList kFormProcedures = { QStringLiteral("UpdateMailFolder"), QStringLiteral("UpdateMailFolder1"),
    QStringLiteral("UpdateMailFolder2"), QStringLiteral("UpdateMailFolder3") };

// The folder form of one level: the name only; the caller writes.
class FolderForm : public ui::WindowManager
{
public:
    // The level is clamped to 1..4 before it picks the procedure name, so a level of 0 or 5 still
    // gives a valid index (0 or 3). m_level keeps the value as passed.
    FolderForm(ui::WindowContext &context, int level, std::int32_t request, const QString &name)
        : WindowManager(context, kFormProcedures.value(std::clamp(level, 1, 4) - 1))
        , m_level(level)
        , m_request(request)
        , m_name(name)
    {
    }
    bool accepted() const { return m_accepted; }
    QString name() const { return m_name; }

    // The request decides the title alone; the entry and the buttons are the same for adding and
    // changing. The caller has to test accepted() after run(), because name() also returns the
    // starting name when the form was cancelled.
    rt::Level Init() override
    {
        setTitle(m_request == ui::InsertRecord
                ? (m_level == 1 ? QStringLiteral("Adding a Folder Record") : QStringLiteral("Adding A Folder Record"))
                : QStringLiteral("Changing A Folder Record"));
        auto *sheet = new QTabWidget(window());
        auto *general = new QWidget(sheet);
        auto *form = new QFormLayout(general);
        sheet->addTab(general, QStringLiteral("General"));
        m_entry = new QLineEdit(m_name, general);
        m_entry->setObjectName(QStringLiteral("FOLDER_NAME"));
        m_entry->setMaxLength(128);
        form->addRow(QStringLiteral("Folder name:"), m_entry);
        layout()->addWidget(sheet);
        auto *row = new QHBoxLayout;
        row->addStretch();
        addButton(
            QStringLiteral("OK"), QStringLiteral("OK"),
            [this] {
                // A name of blanks alone counts as empty. The form then stays open with the focus
                // back in the entry, so an accepted name is never blank.
                if (rt::clip(m_entry->text()).isEmpty()) {
                    rt::message(QStringLiteral("Folder name is blank."), rt::kInformationWindow, rt::Icon::Exclamation);
                    m_entry->setFocus();
                    return;
                }
                m_name = rt::clip(m_entry->text());
                m_accepted = true;
                post(ui::RequestCompleted);
            },
            row);
        addButton(
            QStringLiteral("Cancel"), QStringLiteral("Cancel"), [this] { post(ui::RequestCancelled); }, row);
        keepAtBottom(row);
        return rt::Level::Benign;
    }

private:
    int m_level;
    std::int32_t m_request;
    QString m_name;
    QLineEdit *m_entry = nullptr;
    bool m_accepted = false;
};

// Rows are the common key here: row n is entry n of m_tree, item n of m_items, and the number the
// widget item carries in Qt::UserRole. Row 0 is the root and has no folder record. Whatever
// changes the model must be followed by render(), or the three no longer agree.
class ManageFolderWindow : public ui::WindowManager
{
public:
    explicit ManageFolderWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("ManageMailFolder"))
        , m_db(kmsys::records(context))
        , m_tree(m_db)
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Manage Mail Folder"));
        // OPENFILE answers true when the table could not be opened; the window then ends before a
        // control is built.
        if (GV_CHKOPEN.OPENFILE(Access_KM_MFOLDER(m_db)))
            return rt::Level::Fatal;
        m_view = new QTreeWidget(window());
        m_view->setObjectName(QStringLiteral("Tree"));
        m_view->setHeaderHidden(true);
        m_view->setContextMenuPolicy(Qt::CustomContextMenu);
        layout()->addWidget(m_view, 1);
        auto *row = new QHBoxLayout;
        addButton(
            QStringLiteral("Close"), QStringLiteral("Close"), [this] { post(ui::RequestCompleted); }, row);
        addButton(
            QStringLiteral("Insert"), QStringLiteral("&Insert"), [this] { insertFolder(); }, row);
        addButton(
            QStringLiteral("Change"), QStringLiteral("&Change"), [this] { changeFolder(); }, row);
        addButton(
            QStringLiteral("Delete"), QStringLiteral("&Delete"), [this] { deleteFolder(); }, row);
        layout()->addLayout(row);
        // The user's click has already opened the branch in the widget; the model is told next,
        // and the widget is filled again from it. While render() is at work m_rendering is set and
        // the signal is ignored, so filling the widget cannot call back into the model and start
        // another render.
        QObject::connect(m_view, &QTreeWidget::itemExpanded, m_view, [this](QTreeWidgetItem *item) {
            if (!m_rendering) {
                const int r = item->data(0, Qt::UserRole).toInt();
                m_tree.expand(r);
                render(r);
            }
        });
        QObject::connect(m_view, &QTreeWidget::itemCollapsed, m_view, [this](QTreeWidgetItem *item) {
            if (!m_rendering) {
                const int r = item->data(0, Qt::UserRole).toInt();
                m_tree.collapse(r);
                render(r);
            }
        });
        QObject::connect(m_view, &QTreeWidget::itemDoubleClicked, m_view, [this] { changeFolder(); });
        QObject::connect(m_view, &QWidget::customContextMenuRequested, m_view, [this](const QPoint &at) {
            QMenu menu(m_view);
            menu.addAction(QStringLiteral("&Insert"), [this] { insertFolder(); });
            menu.addAction(QStringLiteral("&Change"), [this] { changeFolder(); });
            menu.addAction(QStringLiteral("&Delete"), [this] { deleteFolder(); });
            menu.exec(m_view->viewport()->mapToGlobal(at));
        });
        // The widget and its signals are in place before the first build, since render() needs
        // m_view to fill.
        if (!m_tree.build())
            return rt::Level::Fatal;
        render(0);
        return rt::Level::Benign;
    }

    // Opens the branch of the folder at `row` (tests and keyboard).
    void expandRow(int row)
    {
        m_tree.expand(row);
        render(row);
    }
    // A row outside the current items is ignored, and the selection stays where it was.
    void highlight(int row)
    {
        if (row >= 0 && row < int(m_items.size()))
            m_view->setCurrentItem(m_items[std::size_t(row)]);
    }
    const kmsys::MailFolderTree &tree() const { return m_tree; }

private:
    // The row comes from the item's own data and not from its place in the widget. With nothing
    // selected it is -1, which insertFolder() and readRow() both turn down.
    int current() const
    {
        const QTreeWidgetItem *item = m_view->currentItem();
        return item ? item->data(0, Qt::UserRole).toInt() : -1;
    }
    // The folder record of a row; false for the root or a folder gone meanwhile.
    bool readRow(int row, KM_MFOLDER_Record &out)
    {
        const auto &entries = m_tree.entries();
        if (row <= 0 || row >= int(entries.size()))
            return false;
        // The record is read again by its position on each call, as the tree holds only what it
        // read when it was built. The caller gets a copy, so later use of the table's buffer does
        // not change it.
        abc::FileManager &fm = Access_KM_MFOLDER(m_db);
        if (!fm.get(entries[std::size_t(row)].position).ok()) {
            rt::message(QStringLiteral("The folder was deleted by another workstation."));
            return false;
        }
        out = KM_MFOLDER_RECORD(m_db);
        return true;
    }

    // The new folder goes below the selected one: with the root selected it gets parent "000" and
    // level 1, with a second-level folder selected it gets that folder's NEXTLVL as parent and
    // level 3. Level 4 is the deepest.
    void insertFolder()
    {
        const int row = current();
        if (row < 0)
            return;
        QString parent = QStringLiteral("000");
        int level = 1;
        if (row > 0) {
            int at = row;
            // A fourth-level folder gets a sibling: its parent is the nearest third-level row above.
            if (m_tree.entries()[std::size_t(row)].depth() >= 4)
                while (at > 0 && m_tree.entries()[std::size_t(at)].depth() != 3)
                    --at;
            KM_MFOLDER_Record r;
            if (!readRow(at, r))
                return;
            parent = rt::clip(r.NEXTLVL.str());
            level = m_tree.entries()[std::size_t(at)].depth() + 1;
        }
        FolderForm form(context(), level, ui::InsertRecord, level == 1 ? QStringLiteral("Inbox-General") : QString());
        form.run();
        if (!form.accepted())
            return;
        // A result of 0 means that no folder was added, and the text in error says why. The tree
        // is left alone then.
        QString error;
        if (addMailFolder(m_db, parent, form.name(), error) == 0) {
            rt::message(error, rt::kInformationWindow, rt::Icon::Exclamation);
            return;
        }
        // The selected row is opened in the model ahead of the rebuild. The highlight returns to
        // that row, not to the new folder.
        if (row > 0)
            m_tree.expand(row);
        reload(row);
    }

    // The root has no record, so readRow() turns it down and a double click on it opens no form.
    // The record is read twice: first for the name the form starts with, then again after the form
    // closes, so that the update is made on the record as it stands by then and touches just the
    // name and the update stamp.
    void changeFolder()
    {
        const int row = current();
        KM_MFOLDER_Record r;
        if (!readRow(row, r))
            return;
        FolderForm form(
            context(), m_tree.entries()[std::size_t(row)].depth(), ui::ChangeRecord, rt::clip(r.FOLDER_NAME.str()));
        form.run();
        if (!form.accepted())
            return;
        abc::FileManager &fm = Access_KM_MFOLDER(m_db);
        KM_MFOLDER_Record &f = KM_MFOLDER_RECORD(m_db);
        // A folder that can no longer be read here ends the command without a message.
        if (!fm.get(m_tree.entries()[std::size_t(row)].position).ok())
            return;
        f.FOLDER_NAME = form.name();
        f.UPDATE_BY = GV_CSYSTEM.UP.USERID;
        f.DATE_UPDATED = GV_CSYSTEM.KM.SYSDT;
        f.TIME_UPDATED = rt::clockNow();
        if (const store::Error e = fm.update(); !e.ok())
            rt::message(e.text(), rt::kInformationWindow, rt::Icon::Exclamation);
        // Done after a failed update too, so the tree shows what the table holds and not what was
        // typed.
        reload(row);
    }

    // A folder whose TYPE1 is "1" is refused before the question is asked, and only a Benign
    // answer to the question goes on to the deletion.
    void deleteFolder()
    {
        const int row = current();
        KM_MFOLDER_Record r;
        if (!readRow(row, r))
            return;
        if (rt::clip(r.TYPE1.str()) == u"1") {
            rt::message(QStringLiteral("System folder cannot delete."));
            return;
        }
        if (errors().Throw(rt::Msg::ConfirmDelete) != rt::Level::Benign)
            return;
        QString error;
        // Other windows run between the mails, every fifth one, as emptying a folder does.
        if (!deleteMailFolder(m_db, std::int32_t(r.FOLDER_NO.scaled()), error, [](int n, const QString &, const QString &) {
                // Called with n = 5, 10, 15 and so on. User input is held back during these calls,
                // so no second command can start on a tree whose folder is half deleted; repaints
                // and timers still run. The callback returns true each time, so it does not stop
                // the run.
                if (n % 5 == 0)
                    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                return true;
            }))
            rt::message(error, rt::kInformationWindow, rt::Icon::Exclamation);
        // The highlight moves to the row above: deleting row 3 selects row 2, deleting row 1
        // selects the root. readRow() has refused row 0, so row - 1 is not negative. A failed
        // deletion rebuilds the tree as well.
        reload(row - 1);
    }

    // A rebuild can renumber the rows, so the row is remembered by its depth and record position,
    // both copied out before build() changes the entries they come from. Afterwards find() gives
    // the row under which the same folder now stands. A row out of range is looked for as depth 0,
    // position 0.
    void reload(int row)
    {
        const auto &entries = m_tree.entries();
        const int depth = row >= 0 && row < int(entries.size()) ? entries[std::size_t(row)].depth() : 0;
        const std::int64_t position = row >= 0 && row < int(entries.size()) ? entries[std::size_t(row)].position : 0;
        m_tree.build();
        render(m_tree.find(depth, position));
    }

    // The flag spans both the filling and the selecting, as either can raise widget signals. A
    // highlight row outside the items falls back to row 0, the root; with no items nothing is
    // selected.
    void render(int highlightRow)
    {
        m_rendering = true;
        kmsys::fillTreeWidget(m_tree, m_view, m_items);
        if (!m_items.empty())
            m_view->setCurrentItem(
                m_items[std::size_t(highlightRow >= 0 && highlightRow < int(m_items.size()) ? highlightRow : 0)]);
        m_rendering = false;
    }

    abc::Context &m_db;
    kmsys::MailFolderTree m_tree;
    QTreeWidget *m_view = nullptr;
    // The widget item of each tree row, by row number. render() fills it anew, so an item pointer
    // must not be kept across a render.
    std::vector<QTreeWidgetItem *> m_items;
    bool m_rendering = false;
};

// Works in two states. Before the run Cancel closes the window; during it Cancel merely sets
// m_stop, and empty() closes the window once the deletion has returned, so the window is not ended
// while its own callback is still in use.
class EmptyFolderWindow : public ui::WindowManager
{
public:
    EmptyFolderWindow(ui::WindowContext &context, std::int32_t folderNo)
        : WindowManager(context, QStringLiteral("EmptyMailFolder"))
        , m_folderNo(folderNo)
    {
    }
    rt::Level Init() override
    {
        setTitle(QStringLiteral("Empty Mail Folder"));
        layout()->addWidget(new QLabel(QStringLiteral("Click OK button to empty \"Deleted Items\" folder"), window()));
        m_line = new QLabel(window());
        m_line->setObjectName(QStringLiteral("Message"));
        layout()->addWidget(m_line);
        auto *row = new QHBoxLayout;
        row->addStretch();
        addButton(
            QStringLiteral("OK"), QStringLiteral("OK"), [this] { empty(); }, row);
        // Cancel during the run stops it after the mail in hand; every mail deleted is deleted whole.
        addButton(
            QStringLiteral("Cancel"), QStringLiteral("Cancel"),
            [this] {
                if (m_running)
                    m_stop = true;
                else
                    post(ui::RequestCancelled);
            },
            row);
        keepAtBottom(row);
        return rt::Level::Benign;
    }

private:
    // Events are processed during the run, so a second OK could arrive inside the first; m_running
    // turns it away and the button is disabled as well. The button is not enabled again, because
    // the window closes when the run ends.
    void empty()
    {
        if (m_running)
            return;
        m_running = true;
        m_stop = false;
        if (QWidget *ok = control(QStringLiteral("OK")))
            ok->setEnabled(false);
        m_line->setText(QStringLiteral("Deleting record..."));
        // Each mail is its own unit; the window runs between them, every fifth mail.
        const int count = emptyMailFolder(
            kmsys::records(context()), m_folderNo, [this](int n, const QString &date, const QString &subject) {
                const QString line
                    = QStringLiteral("Deleting ") + QString::number(n) + u' ' + date + QStringLiteral("  ") + subject;
                m_line->setText(line.left(40));
                // User input is let through here, unlike in deleteFolder(), for the click on
                // Cancel has to arrive. A click made during mail 7 is handled at mail 10, and the
                // return value of that same call ends the run.
                if (n % 5 == 0)
                    QCoreApplication::processEvents();
                return !m_stop;
            });
        m_running = false;
        m_line->setText(QStringLiteral("Email Deleted ") + QString::number(count));
        // A stopped run ends as cancelled, though the mails counted up to then stay deleted.
        post(m_stop ? ui::RequestCancelled : ui::RequestCompleted);
    }

    std::int32_t m_folderNo;
    QLabel *m_line = nullptr;
    bool m_running = false;
    bool m_stop = false;
};

} // namespace

void ManageMailFolder(ui::WindowContext &context)
{
    ManageFolderWindow window(context);
    window.run();
}

// Mode 1 runs the deletion with no window, progress or way to stop it. Each other value opens the
// window, where nothing is deleted before OK.
void EmptyMailFolder(ui::WindowContext &context, const QString &, std::int32_t mode, std::int32_t folderNo)
{
    if (mode == 1) {
        emptyMailFolder(kmsys::records(context), folderNo);
        return;
    }
    EmptyFolderWindow window(context, folderNo);
    window.run();
}

} // namespace kmcrm
