/*
 * Shows the user's archived reports in a table beside a chat tab, and edits the description and
 * notes of one report in a small form. SF_Messaging starts the window through its factory; the
 * window builds the tabs, and the list fills itself from archivedReports. The oid stored in the
 * table cells ties the parts together: the buttons read it from the highlighted row and pass it on
 * for viewing, changing or deleting. After a completed change and after a delete attempt the list
 * is read again, so the table holds no state that has to be kept in step by hand.
 */
#include "reports/frame/reportarchive.h"

#include "data/system.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "reports/frame/previewer.h"
#include "sys/services/chatpanel.h"

#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace
{

// The "Reports" tab: the user's archived reports. Opened for viewing only, nothing is added,
// changed or deleted.
class ArchiveList : public QWidget
{
public:
    ArchiveList(QWidget *parent, bool viewOnly)
        : QWidget(parent)
    {
        auto *layout = new QVBoxLayout(this);
        m_table = new QTableWidget(0, 4, this);
        m_table->setObjectName(QStringLiteral("REPORTLIST"));
        m_table->setHorizontalHeaderLabels({ QStringLiteral("Date"), QStringLiteral("Time"),
            QStringLiteral("Description"), QStringLiteral("Created by") });
        m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_table->setSelectionMode(QAbstractItemView::SingleSelection);
        m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_table->horizontalHeader()->setStretchLastSection(true);
        m_table->verticalHeader()->hide();
        // The description is what a user looks for: it gets the room, the date and time what they show.
        const QFontMetrics metrics = m_table->fontMetrics();
        // The width is measured from a sample text in the table's own font, plus 16 pixels of
        // room, so the column follows a change of font.
        m_table->setColumnWidth(0, metrics.horizontalAdvance(QStringLiteral("00/00/0000")) + 16);
        m_table->setColumnWidth(1, metrics.horizontalAdvance(QStringLiteral("00:00PM")) + 16);
        m_table->setColumnWidth(2, 40 * metrics.averageCharWidth());
        // The filter sees the table's key presses before the table does, which lets eventFilter
        // replace the table's own keyboard search.
        m_table->installEventFilter(this);
        layout->addWidget(m_table, 1);
        auto *buttons = new QHBoxLayout;
        auto add = [&](const char *name, const QString &text) {
            auto *b = new QPushButton(text, this);
            b->setObjectName(QString::fromLatin1(name));
            buttons->addWidget(b);
            return b;
        };
        QPushButton *insert = add("INSERT", QStringLiteral("&Insert"));
        QPushButton *change = add("CHANGE", QStringLiteral("&Change"));
        QPushButton *remove = add("DELETE", QStringLiteral("&Delete"));
        QPushButton *preview = add("PREVIEW", QStringLiteral("Preview"));
        QPushButton *refresh = add("REFRESH", QStringLiteral("Refresh"));
        buttons->addStretch(1);
        layout->addLayout(buttons);
        // Viewing only turns off the three buttons that edit; Preview and Refresh stay usable.
        for (QPushButton *b : { insert, change, remove })
            b->setEnabled(!viewOnly);
        // The archive gets its reports from the previewer only: the form says so.
        connect(insert, &QPushButton::clicked, this, [this] {
            if (UpdateUser_rpt(ui::InsertRecord, QString(), this) == ui::RequestCompleted)
                reload();
        });
        connect(change, &QPushButton::clicked, this, [this] {
            const QString oid = current();
            // An empty oid means that no row is highlighted, and the form is then not opened. A
            // cancelled form leaves the stored reports as they were, so the list is not read
            // again.
            if (!oid.isEmpty() && UpdateUser_rpt(ui::ChangeRecord, oid, this) == ui::RequestCompleted)
                reload();
        });
        connect(refresh, &QPushButton::clicked, this, [this] { reload(); });
        connect(preview, &QPushButton::clicked, this, [this] {
            const QString oid = current();
            if (!oid.isEmpty())
                SF_ViewReportArchive(oid);
        });
        connect(remove, &QPushButton::clicked, this, [this] {
            const QString oid = current();
            if (oid.isEmpty())
                return;
            if (!rt::confirm(QStringLiteral("Are you sure you want to delete the highlighted record?"),
                    QStringLiteral("Confirm Delete"), rt::Button::No))
                return;
            if (!deleteArchivedReport(oid))
                rt::message(QStringLiteral("Unable to delete the archived report."), rt::kInformationWindow,
                    rt::Icon::Exclamation);
            // Runs after a failed delete as well, so that the table shows what is really stored.
            reload();
        });
        reload();
    }

    // Fills the table anew and highlights the same report as before, found by its oid because its
    // row may have moved. With nothing highlighted before, as on the first load, row 0 is taken.
    // If the kept report is gone, as after a deletion, no row is selected and current() returns an
    // empty text.
    void reload()
    {
        // Has to be read before the rows are removed, since the selection and the items that carry
        // the oid go with them.
        const QString keep = current();
        m_table->setRowCount(0);
        const auto reports = archivedReports(GV_CSYSTEM.UP.OID.str());
        m_table->setRowCount(int(reports.size()));
        for (int row = 0; row < int(reports.size()); ++row) {
            const ArchivedReport &r = reports[row];
            const QString cells[] = { rt::FORMAT(r.date, QStringLiteral("@d06")),
                rt::FORMAT(r.time, QStringLiteral("@t01")), r.description, r.createdBy };
            for (int c = 0; c < 4; ++c) {
                auto *item = new QTableWidgetItem(cells[c]);
                // The oid goes into all four cells of the row, so current() can read it from
                // whichever selected item comes first.
                item->setData(Qt::UserRole, r.oid);
                m_table->setItem(row, c, item);
            }
            if (r.oid == keep || (keep.isEmpty() && row == 0))
                m_table->selectRow(row);
        }
    }

    QString current() const
    {
        const QList<QTableWidgetItem *> items = m_table->selectedItems();
        return items.isEmpty() ? QString() : items.first()->data(Qt::UserRole).toString();
    }

protected:
    // A step locator on the description: a typed character goes to the next report whose
    // description begins with it, whatever its case, from the one highlighted on.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_table && event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            const QString typed = key->text();
            // Keys without a printable character, blanks and Ctrl or Alt combinations go on to the
            // table, so its navigation and the shortcuts keep working. Shift is let through, as
            // capitals need it.
            if (typed.size() == 1 && typed.at(0).isPrint() && !typed.at(0).isSpace()
                && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
                locate(typed.at(0));
                return true;
            }
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    void locate(QChar c)
    {
        const int rows = m_table->rowCount();
        const int from = m_table->currentRow();
        // The search starts below the current row, wraps round and ends on the current row itself:
        // with 5 rows and row 3 current it tries 4, 0, 1, 2, 3. With no current row, from is -1
        // and the first row tried is 0. An empty table skips the loop, so there is no division by
        // zero.
        for (int step = 1; step <= rows; ++step) {
            const int row = (from + step) % rows;
            const QTableWidgetItem *item = m_table->item(row, 2);
            if (item && item->text().startsWith(c, Qt::CaseInsensitive)) {
                m_table->selectRow(row);
                // The next search starts from the current cell, so typing the same letter again
                // walks through the matches.
                m_table->setCurrentCell(row, 2);
                return;
            }
        }
    }

    QTableWidget *m_table = nullptr;
};

} // namespace

// Opens the form for one report of the current user, found by its oid. Inserting is refused with a
// message. RequestCompleted is returned only when a change was written; viewing, cancelling, an
// unknown oid and a failed update all give RequestCancelled, which tells the caller that it has
// nothing to reload.
int UpdateUser_rpt(int request, const QString &headerOid, QWidget *parent)
{
    if (request == ui::InsertRecord) {
        rt::message(QStringLiteral("This form cannot insert records."), rt::kInformationWindow, rt::Icon::Exclamation);
        return ui::RequestCancelled;
    }
    ArchivedReport found;
    bool there = false;
    for (const ArchivedReport &r : archivedReports(GV_CSYSTEM.UP.OID.str())) {
        if (r.oid == headerOid) {
            found = r;
            there = true;
        }
    }
    // The caller's list may be older than the archive, so the report can be gone by now.
    if (!there)
        return ui::RequestCancelled;
    QDialog form(parent);
    form.setObjectName(QStringLiteral("UpdateUser_rpt"));
    form.setWindowTitle(
        request == ui::ViewRecord ? QStringLiteral("View Record") : QStringLiteral("Changing a Report Archive Record"));
    auto *layout = new QVBoxLayout(&form);
    auto *tabs = new QTabWidget(&form);
    auto *general = new QWidget(tabs);
    auto *fields = new QFormLayout(general);
    auto *description = new QLineEdit(found.description, general);
    description->setObjectName(QStringLiteral("DESC1"));
    description->setMaxLength(100);
    description->setReadOnly(request == ui::ViewRecord);
    auto *notes = new QPlainTextEdit(found.notes, general);
    notes->setObjectName(QStringLiteral("NOTES"));
    notes->setReadOnly(request == ui::ViewRecord);
    fields->addRow(QStringLiteral("Description:"), description);
    fields->addRow(QStringLiteral("Notes:"), notes);
    fields->addRow(QStringLiteral("Date:"), new QLabel(rt::FORMAT(found.date, QStringLiteral("@d6")), general));
    fields->addRow(QStringLiteral("Time:"), new QLabel(rt::FORMAT(found.time, QStringLiteral("@t01")), general));
    tabs->addTab(general, QStringLiteral("&General"));
    layout->addWidget(tabs);
    auto *buttons = new QHBoxLayout;
    auto *ok = new QPushButton(QStringLiteral("&OK"), &form);
    ok->setObjectName(QStringLiteral("OK"));
    auto *cancel = new QPushButton(QStringLiteral("&Cancel"), &form);
    cancel->setObjectName(QStringLiteral("CANCEL"));
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    QObject::connect(ok, &QPushButton::clicked, &form, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &form, &QDialog::reject);
    // Viewing ends here even after OK, so a form opened to view cannot write.
    if (runPreviewDialog(form) != QDialog::Accepted || request == ui::ViewRecord)
        return ui::RequestCancelled;
    // The form lives on the stack and owns its fields, so their texts are read here, before it
    // goes. Date and time are labels and are not written back.
    return updateArchivedReport(headerOid, description->text(), notes->toPlainText()) ? ui::RequestCompleted
                                                                                      : ui::RequestCancelled;
}

namespace
{

// The window around the list: it puts the tabs and the Help and Close buttons into the frame that
// WindowManager supplies. It keeps no fields of its own, since its widgets belong to the window.
class ReportArchiveWindow : public ui::WindowManager
{
public:
    explicit ReportArchiveWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("SF_Messaging"))
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Reports Archive"));
        setHelpTopic(QStringLiteral("kestrova.chm::File\\ReportArchive.htm"));
        QDialog *w = window();
        w->setFont(QFont(QStringLiteral("Tahoma"), w->font().pointSize()));
        auto *tabs = new QTabWidget(w);
        tabs->setObjectName(QStringLiteral("TABS"));
        // The window's request decides the mode of the list: opened to view, it comes without
        // Insert, Change and Delete.
        auto *list = new ArchiveList(tabs, request() == ui::ViewRecord);
        list->setMinimumSize(600, 320);
        tabs->addTab(list, QStringLiteral("Reports"));
        // The chat among the users logged in to this installation.
        tabs->addTab(new kmsys::ChatPanel(kmsys::ChatPanel::Choose, tabs), QStringLiteral("Discussion"));
        layout()->addWidget(tabs, 1);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        addButton(
            QStringLiteral("HELP"), QStringLiteral("&Help"), [this] { help(); }, buttons);
        addButton(
            QStringLiteral("CLOSE"), QStringLiteral("Close"), [this] { post(ui::RequestCompleted); }, buttons);
        layout()->addLayout(buttons);
        return rt::Level::Benign;
    }
};

} // namespace

std::unique_ptr<ui::WindowManager> makeReportArchiveWindow(ui::WindowContext &context)
{
    return std::make_unique<ReportArchiveWindow>(context);
}

void SF_Messaging()
{
    // Passes on the factory and not a finished window, because the window can be built only with
    // the context that the factory is given.
    ui::WindowManager::startThread(&makeReportArchiveWindow);
}
