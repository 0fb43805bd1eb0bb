/*
 * Builds the dialog in which archived reports are listed, previewed and deleted, and runs it
 * modally. Every cell of the table carries its report's oid, so the buttons find their report
 * through the selection and not through a row number. The list is read when the tab is made, on
 * request and after a delete was tried.
 */
#include "sys/reports/reportarchive.h"

#include "data/system.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace
{

// The "Reports" tab: the user's archived reports.
class ArchiveList : public QWidget
{
public:
    explicit ArchiveList(QWidget *parent)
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
        layout->addWidget(m_table, 1);
        auto *buttons = new QHBoxLayout;
        // Makes a button owned by this widget and places it in the row; it captures by reference,
        // so it may only be called inside this constructor.
        auto add = [&](const char *name, const QString &text) {
            auto *b = new QPushButton(text, this);
            b->setObjectName(QString::fromLatin1(name));
            buttons->addWidget(b);
            return b;
        };
        QPushButton *remove = add("DELETE", QStringLiteral("&Delete"));
        QPushButton *preview = add("PREVIEW", QStringLiteral("Preview"));
        QPushButton *refresh = add("REFRESH", QStringLiteral("Refresh"));
        buttons->addStretch(1);
        layout->addLayout(buttons);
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
            // Runs after a failed delete too, so the table shows what the archive then holds.
            reload();
        });
        reload();
    }

    // Refills the table and restores the selection by oid, since row numbers shift when reports
    // come or go. With nothing selected before, the first row is taken. When the selected report
    // is gone, as after a delete, no row is selected, and Preview and Delete do nothing until the
    // user picks one.
    void reload()
    {
        // Must be read before the rows are removed, because the selection goes with them.
        const QString keep = current();
        m_table->setRowCount(0);
        const auto reports = archivedReports(GV_CSYSTEM.UP.OID.str());
        m_table->setRowCount(int(reports.size()));
        for (int row = 0; row < int(reports.size()); ++row) {
            const ArchivedReport &r = reports[row];
            const QString cells[] = { rt::FORMAT(r.date, QStringLiteral("@d06")), rt::FORMAT(r.time, QStringLiteral("@t01")),
                r.description, r.createdBy };
            for (int c = 0; c < 4; ++c) {
                auto *item = new QTableWidgetItem(cells[c]);
                // The oid is on each cell of the row because current() asks whichever selected
                // item comes first.
                item->setData(Qt::UserRole, r.oid);
                m_table->setItem(row, c, item);
            }
            if (r.oid == keep || (keep.isEmpty() && row == 0))
                m_table->selectRow(row);
        }
    }

    // An empty string means that no row is selected; the button handlers then return without
    // acting.
    QString current() const
    {
        const QList<QTableWidgetItem *> items = m_table->selectedItems();
        return items.isEmpty() ? QString() : items.first()->data(Qt::UserRole).toString();
    }

private:
    QTableWidget *m_table = nullptr;
};

} // namespace

// The child widgets belong to the window through their Qt parents. Without a parent the window
// itself belongs to the caller, who must delete it.
QWidget *makeReportArchiveWindow(QWidget *parent)
{
    auto *window = new QDialog(parent);
    window->setObjectName(QStringLiteral("SF_Messaging"));
    window->setWindowTitle(QStringLiteral("Reports Archive"));
    window->setFont(QFont(QStringLiteral("Tahoma"), window->font().pointSize()));
    auto *layout = new QVBoxLayout(window);
    auto *tabs = new QTabWidget(window);
    tabs->addTab(new ArchiveList(tabs), QStringLiteral("Reports"));
    layout->addWidget(tabs, 1);
    auto *close = new QPushButton(QStringLiteral("Close"), window);
    close->setObjectName(QStringLiteral("CLOSE"));
    QObject::connect(close, &QPushButton::clicked, window, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignRight);
    window->resize(640, 420);
    return window;
}

void SF_Messaging()
{
    std::unique_ptr<QWidget> window(makeReportArchiveWindow());
    // The cast holds because makeReportArchiveWindow makes a QDialog. exec() returns once the
    // dialog is closed, and the unique_ptr then deletes it.
    static_cast<QDialog *>(window.get())->exec();
}
