/*
 * Builds and runs a three-step window that copies contacts from a database of another installation
 * into the open one. Step one takes a folder. Leaving it with "Next>>" reads that folder's
 * databases into the list of step two, and the row current there becomes the source that step
 * three names beside the range of contact IDs. Finish packs folder, database, range and log path
 * into one options value and runs importInstallContacts behind a progress window. The step number
 * m_step is the authority on which page shows, and the tab control is made to follow it.
 */
#include "sys/imports/installwindows.h"

#include "platform/abc/context.h"
#include "platform/rt/messages.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/imports/contactimport.h"
#include "sys/imports/csvwindows.h"
#include "sys/imports/installimport.h"
#include "sys/lookups/importlog.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>

namespace kmsys
{

namespace
{

class ImportContactTpsWindow : public ui::WindowManager
{
public:
    explicit ImportContactTpsWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("ImportContact_tps"))
    {
    }

    // Builds the pages in the order of the steps, since their tab indexes 0, 1 and 2 are what
    // showStep(), next() and the Finish button go by. A new page put in between shifts those
    // numbers.
    rt::Level Init() override
    {
        m_logPath = installImportLogPath();
        CheckLogFileSize(m_logPath);
        setTitle(QStringLiteral("Import Contacts (within Kestrova)"));
        // Made before the pages, which take it as their parent.
        m_tabs = named(new QTabWidget(window()), QStringLiteral("Tabs"));
        layout()->addWidget(m_tabs);
        buildSource();
        buildDatabases();
        buildDestination();
        auto *buttons = new QHBoxLayout;
        layout()->addLayout(buttons);
        addButton(
            QStringLiteral("Close"), QStringLiteral("Close"), [this] { post(ui::RequestCancelled); }, buttons);
        addButton(
            QStringLiteral("ViewLog"), QStringLiteral("&View Log"), [this] { openImportLogViewer(m_logPath); },
            buttons);
        m_message = named(new QLabel(window()), QStringLiteral("MSG1"));
        m_message->setMinimumWidth(300);
        buttons->addWidget(m_message, 1);
        addButton(
            QStringLiteral("Finish"), QStringLiteral("Finish"), [this] { finish(); }, buttons);
        addButton(
            QStringLiteral("Next"), QStringLiteral("Next>>"), [this] { next(); }, buttons);
        addButton(
            QStringLiteral("Back"), QStringLiteral("<<Back"), [this] { back(); }, buttons);
        // The buttons start as showStep(0) would leave them; showStep() itself is not called until
        // the first move.
        control(QStringLiteral("Finish"))->hide();
        control(QStringLiteral("Back"))->setEnabled(false);
        m_tabs->setCurrentIndex(0);
        // The steps are walked with "Next>>" and "<<Back" only: a tab clicked goes back to the step.
        QObject::connect(m_tabs, &QTabWidget::currentChanged, window(), [this](int tab) {
            // Setting the index back raises this signal once more, now with tab equal to m_step,
            // so it ends there.
            if (tab != m_step)
                m_tabs->setCurrentIndex(m_step);
        });
        window()->resize(640, 420);
        return rt::Level::Benign;
    }

private:
    void buildSource()
    {
        auto *page = new QWidget(m_tabs);
        auto *box = new QVBoxLayout(page);
        for (const char *line : { "This function imports contacts from another installation of Kestrova",
                 "in another folder of this PC, or between the databases of one installation.",
                 "Choose the folder the other installation is installed in." })
            box->addWidget(new QLabel(QString::fromLatin1(line), page));
        auto *row = new QHBoxLayout;
        box->addLayout(row);
        row->addWidget(new QLabel(QStringLiteral("Kestrova Install Folder:"), page));
        m_folder = named(new QLineEdit(QDir::homePath(), page), QStringLiteral("FOLDERNAME"));
        m_folder->setMaxLength(255);
        row->addWidget(m_folder, 1);
        addButton(
            QStringLiteral("LookupFolder"), QStringLiteral("..."), [this] { chooseFolder(); }, row);
        box->addStretch();
        m_tabs->addTab(page, QStringLiteral("Source"));
    }

    void buildDatabases()
    {
        auto *page = new QWidget(m_tabs);
        auto *box = new QVBoxLayout(page);
        box->addWidget(new QLabel(QStringLiteral("Choose Source Database to import:"), page));
        m_list = named(new QTreeWidget(page), QStringLiteral("DBList"));
        m_list->setRootIsDecorated(false);
        m_list->setHeaderLabels({ QStringLiteral("Database"), QStringLiteral("Folder") });
        m_list->header()->resizeSection(0, 320);
        box->addWidget(m_list);
        QObject::connect(m_list, &QTreeWidget::currentItemChanged, window(), [this](QTreeWidgetItem *item) {
            // Clearing the list in checkFolder() also changes the current item, to none; m_chosen
            // has just been reset there and must not be looked up by a row that is gone.
            if (!item)
                return;
            // The row number is the index into m_databases, so the list has to keep the order it
            // was filled in: sorting the rows would choose another database than the one shown.
            m_chosen = m_databases[std::size_t(m_list->indexOfTopLevelItem(item))];
            m_chosenName->setText(m_chosen.QDBNAME);
        });
        m_tabs->addTab(page, QStringLiteral("Choose Source Database"));
    }

    void buildDestination()
    {
        auto *page = new QWidget(m_tabs);
        auto *box = new QVBoxLayout(page);
        auto *grid = new QGridLayout;
        box->addLayout(grid);
        grid->addWidget(new QLabel(QStringLiteral("Source Database"), page), 0, 0);
        m_chosenName = named(new QLabel(page), QStringLiteral("DBNAME"));
        grid->addWidget(m_chosenName, 0, 1, 1, 2);
        grid->addWidget(new QLabel(QStringLiteral("Specify range of contact to import:"), page), 1, 0, 1, 3);
        grid->addWidget(new QLabel(QStringLiteral("Source Contact ID:"), page), 2, 0);
        m_from = named(new QLineEdit(page), QStringLiteral("ID_NO1"));
        // The range starts out as everything: a blank lower end and the highest possible ID as the
        // upper. That ID is ten characters long, the same as the length limit set below.
        m_to = named(new QLineEdit(highestContactId(), page), QStringLiteral("ID_NO2"));
        for (QLineEdit *e : { m_from, m_to })
            e->setMaxLength(10);
        grid->addWidget(m_from, 2, 1);
        grid->addWidget(m_to, 2, 2);
        grid->setColumnStretch(3, 1);
        // Shown as the window has always shown it; every contact in the range is added.
        box->addWidget(named(new QCheckBox(QStringLiteral("if name exists, update record"), page), QStringLiteral("UPD")));
        box->addWidget(new QLabel(QStringLiteral("Click finish to start import"), page));
        box->addStretch();
        m_tabs->addTab(page, QStringLiteral("Destination"));
    }

    // Only fills in the folder field; a cancelled choice leaves its text alone. The folder is not
    // read until "Next>>" calls checkFolder().
    void chooseFolder()
    {
        rt::FileChoiceRequest request;
        request.kind = rt::FileChoiceKind::Folder;
        request.title = QStringLiteral("Choose A Folder");
        request.folder = rt::clip(m_folder->text());
        request.filter = QStringLiteral("All|*.*");
        if (const std::optional<QString> chosen = rt::chooseFile(request))
            m_folder->setText(*chosen);
    }

    // Reads the databases of the typed folder and makes the first one the choice. On failure the
    // reader's message is shown and false keeps next() on step one, with an empty list and a blank
    // m_chosen.
    bool checkFolder()
    {
        m_chosen = SourceDatabase();
        m_list->clear();
        QString message;
        const std::optional<std::vector<SourceDatabase>> list = readSourceDatabases(m_folder->text(), message);
        if (!list) {
            rt::message(message);
            return false;
        }
        // Stored before the rows are made current: the handler of the list reads m_databases as
        // soon as setCurrentItem() below runs, and that is also what fills m_chosen and the name
        // on step three.
        m_databases = *list;
        for (const SourceDatabase &d : m_databases)
            m_list->addTopLevelItem(new QTreeWidgetItem(QStringList { d.QDBNAME, d.QCOMCODE }));
        m_list->setCurrentItem(m_list->topLevelItem(0));
        return true;
    }

    // The one place that changes the step. For tab 1 Finish stays hidden and both other buttons
    // are enabled; for tab 2 Finish appears and Next is disabled.
    void showStep(int tab)
    {
        // Set before the tab is changed, else the currentChanged handler would see a tab that is
        // not the step and turn it back.
        m_step = tab;
        m_tabs->setCurrentIndex(tab);
        control(QStringLiteral("Finish"))->setVisible(tab == 2);
        control(QStringLiteral("Next"))->setEnabled(tab < 2);
        control(QStringLiteral("Back"))->setEnabled(tab > 0);
    }

    void next()
    {
        const int tab = m_tabs->currentIndex();
        // The folder is read again each time step one is left, so going back and forward drops an
        // earlier choice of database and takes the first one again.
        if (tab == 0 && !checkFolder()) {
            control(QStringLiteral("Next"))->setFocus();
            return;
        }
        showStep(std::min(tab + 1, 2));
    }

    void back() { showStep(std::max(m_tabs->currentIndex() - 1, 0)); }

    // Runs the import once with what the steps have gathered.
    void finish()
    {
        m_message->setText(QStringLiteral("Import started..."));
        if (rt::clip(m_to->text()).isEmpty())
            m_to->setText(highestContactId());
        // Source and steps are fixed from here on: Next and Back go away before the run and do not
        // return, and Finish is disabled after it. Another import needs a new window.
        control(QStringLiteral("Next"))->hide();
        control(QStringLiteral("Back"))->hide();
        InstallImportOptions options;
        options.folder = m_folder->text();
        options.database = m_chosen;
        options.idFrom = m_from->text();
        options.idTo = m_to->text();
        options.logPath = m_logPath;
        // Shared with the function handed to the process, which holds its own copies of the
        // options and of this pointer and writes the counts through it.
        auto result = std::make_shared<InstallImportResult>();
        // The import works on the context the process hands in, not on the window's. The counts
        // are read right after this call, so it must return only when the import has ended.
        runImportProcess(context(), QStringLiteral("ImportContact_tpsProcess"), QStringLiteral("Import Contacts"),
            [options, result](abc::Context &own, ui::Progress &progress) { *result = importInstallContacts(own, options, &progress); });
        m_message->setText(importDoneText(result->total, result->refused));
        control(QStringLiteral("Finish"))->setEnabled(false);
    }

    QString m_logPath;
    // The widget pointers are null until Init() has run. The widgets belong to their Qt parents
    // and are not deleted here.
    QTabWidget *m_tabs = nullptr;
    // Index of the step shown; written by showStep() only.
    int m_step = 0;
    QLineEdit *m_folder = nullptr;
    QTreeWidget *m_list = nullptr;
    // One entry for each row of m_list, in the same order.
    std::vector<SourceDatabase> m_databases;
    SourceDatabase m_chosen;
    QLabel *m_chosenName = nullptr;
    QLineEdit *m_from = nullptr;
    QLineEdit *m_to = nullptr;
    QLabel *m_message = nullptr;
};

} // namespace

std::unique_ptr<ui::WindowManager> makeImportContactTps(ui::WindowContext &context)
{
    auto window = std::make_unique<ImportContactTpsWindow>(context);
    window->setRemembersPlacement(true);
    return window;
}

} // namespace kmsys
