/*
 * Two windows bring in data from outside: one turns pasted names and addresses into contacts and a
 * mailing list, the other loads state records from files in the system folder. The paste window
 * collects its entries on two tabs, checks that a needed list name is there, copies the values
 * into PasteImportOptions and hands them to a worker run by a ProcessWindow, which imports on a
 * Context of its own. The state window imports directly on the window's Context, one ticked
 * country after another. Callers get both as plain WindowManager pointers from the two make
 * functions at the end.
 */
#include "sys/imports/pastewindows.h"

#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/ui/context.h"
#include "platform/ui/process.h"
#include "platform/ui/window.h"
#include "sys/imports/contactimport.h"
#include "sys/imports/pasteimport.h"
#include "sys/imports/states.h"
#include "sys/lookups/importlog.h"
#include "sys/lookups/maillookups.h"
#include "sys/records.h"
#include "sys/settings/viewlog.h"
#include "data/checkopen.h"
#include "data/kmdata.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>

#include <utility>

using namespace kmdata;

namespace kmsys
{

namespace
{

// Gives a new widget its object name and hands the same pointer back, so that creating, naming and
// assigning fit in one expression.
template <class W> W *named(W *w, const QString &name)
{
    w->setObjectName(name);
    return w;
}

// The chosen option, kept in m_option, decides which list entry is enabled, which one start()
// checks and what the import does about a list. Its numbers 0, 1 and 2 serve as button ids, grid
// rows and values of PasteListOption, so these must change together.
class ImportContactCopyPasteWindow : public ui::WindowManager
{
public:
    explicit ImportContactCopyPasteWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("ImportContactCopyPaste"))
        , m_db(records(context))
    {
    }

    rt::Level Init() override
    {
        // Set first, because the size check below and later the View Log button and the import use
        // it.
        m_logPath = pasteImportLogPath();
        CheckLogFileSize(m_logPath);
        // The list table has to be open for the fetch in curListLeft().
        GV_CHKOPEN.openShown(Access_KM_MAILLIST(m_db), QStringLiteral("S"));
        setTitle(QStringLiteral("Import Contacts/Mailing List (Copy and Paste)"));
        m_tabs = named(new QTabWidget(window()), QStringLiteral("Tabs"));
        layout()->addWidget(m_tabs);
        buildGeneral();
        buildLists();
        // Has to follow buildLists(), since it uses the radio buttons, both entries and the lookup
        // button made there.
        chooseOption(0);
        window()->resize(760, 520);
        return rt::Level::Benign;
    }

private:
    void buildGeneral()
    {
        auto *page = new QWidget(m_tabs);
        auto *box = new QVBoxLayout(page);
        auto *grid = new QGridLayout;
        box->addLayout(grid, 1);
        grid->addWidget(new QLabel(QStringLiteral("Contact Name:"), page), 0, 0);
        grid->addWidget(new QLabel(QStringLiteral("Email Address:"), page), 0, 1);
        m_contacts = named(new QPlainTextEdit(page), QStringLiteral("CONTACTTEXT"));
        m_emails = named(new QPlainTextEdit(page), QStringLiteral("EMAILTEXT"));
        for (QPlainTextEdit *e : { m_contacts, m_emails })
            e->setLineWrapMode(QPlainTextEdit::NoWrap);
        grid->addWidget(m_contacts, 1, 0);
        grid->addWidget(m_emails, 1, 1);
        box->addWidget(new QLabel(QStringLiteral("(if contact name is blank, system will use email user name.)"), page));
        m_message = named(new QLabel(page), QStringLiteral("MSG1"));
        m_message->setMinimumWidth(360);
        box->addWidget(m_message);
        auto *buttons = new QHBoxLayout;
        box->addLayout(buttons);
        addButton(QStringLiteral("StartImport"), QStringLiteral("&Start Import"), [this] { start(); }, buttons);
        addButton(QStringLiteral("Cancel"), QStringLiteral("Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
        addButton(
            QStringLiteral("ViewLog"), QStringLiteral("&View Log"),
            [this] {
                // The path is copied and captured by value, so the function handed to startThread
                // does not reach back into this window.
                const QString path = m_logPath;
                ui::WindowManager::startThread([path](ui::WindowContext &c) { return makeViewLog(c, path); });
            },
            buttons);
        m_tabs->addTab(page, QStringLiteral("&General"));
    }

    void buildLists()
    {
        auto *page = new QWidget(m_tabs);
        auto *grid = new QGridLayout(page);
        m_options = new QButtonGroup(page);
        // The order fixes the meaning: the text at index i becomes button id i, which start()
        // casts to PasteListOption.
        const char *const texts[]
            = { "Create new mailing list", "Add to current mailing list", "Do not create mailing list" };
        for (int i = 0; i < 3; ++i) {
            auto *radio = named(new QRadioButton(QString::fromLatin1(texts[i]), page), QStringLiteral("LISTOPT_%1").arg(i));
            m_options->addButton(radio, i);
            grid->addWidget(radio, i, 0);
        }
        m_newList = named(new QLineEdit(page), QStringLiteral("NEWMAILLIST"));
        m_curList = named(new QLineEdit(page), QStringLiteral("CURMAILLIST"));
        for (QLineEdit *e : { m_newList, m_curList })
            e->setMaxLength(30);
        grid->addWidget(m_newList, 0, 1);
        grid->addWidget(m_curList, 1, 1);
        auto *row = new QHBoxLayout;
        m_pick = addButton(QStringLiteral("PickList"), QStringLiteral("..."), [this] { pickList(); }, row);
        grid->addLayout(row, 1, 2);
        grid->setRowStretch(3, 1);
        grid->setColumnStretch(1, 1);
        // idClicked comes from a click and not from setChecked(), so chooseOption() can tick the
        // button itself without being called again.
        QObject::connect(m_options, &QButtonGroup::idClicked, window(), [this](int id) { chooseOption(id); });
        // textEdited is raised by typing and not by setText(), so a name filled in by the lookup
        // does not count as an edit to be checked.
        QObject::connect(m_curList, &QLineEdit::textEdited, window(), [this] { m_curEdited = true; });
        QObject::connect(m_curList, &QLineEdit::editingFinished, window(), [this] {
            // The flag is cleared before the check runs. If the lookup opened by curListLeft()
            // takes the focus and editingFinished comes again, the second call finds false and
            // does nothing.
            if (std::exchange(m_curEdited, false))
                curListLeft();
        });
        m_tabs->addTab(page, QStringLiteral("&Mailing List"));
    }

    // Keeps the ticked button, m_option and the enabled entries in step: id 0 enables the new
    // list's entry, id 1 the current list's entry and its lookup button, and id 2 leaves all three
    // disabled.
    void chooseOption(int id)
    {
        m_option = id;
        m_options->button(id)->setChecked(true);
        m_newList->setEnabled(id == 0);
        m_curList->setEnabled(id == 1);
        m_pick->setEnabled(id == 1);
    }

    // Returns whether a list was chosen. The KM_MAILLIST record of m_db carries data both ways: it
    // gets the typed name before the lookup and is read for the chosen name afterwards. Without a
    // choice the entry keeps its text.
    bool pickList()
    {
        KM_MAILLIST_Record &list = KM_MAILLIST_RECORD(m_db);
        list.SRC_MODULE = "MCR";
        list.LIST_NAME = m_curList->text();
        if (!context().selectWith([this] { Valid_MailList(context()); }))
            return false;
        m_curList->setText(rt::clip(list.LIST_NAME.str()));
        return true;
    }

    // A blank name passes here, because start() asks for it later. A name found by key is replaced
    // with the one in the fetched record. Any other opens the lookup, and leaving that without a
    // choice puts the focus back in the entry.
    void curListLeft()
    {
        const QString typed = m_curList->text().trimmed();
        if (typed.isEmpty())
            return;
        abc::FileManager &lists = Access_KM_MAILLIST(m_db);
        // Empties the record first, so that the fetch does not run with values left from an
        // earlier lookup.
        lists.clearBuffer();
        KM_MAILLIST_RECORD(m_db).LIST_NAME = typed;
        if (lists.fetch("DK_LIST_NAME").ok()) {
            m_curList->setText(rt::clip(KM_MAILLIST_RECORD(m_db).LIST_NAME.str()));
            return;
        }
        if (!pickList())
            m_curList->setFocus();
    }

    void start()
    {
        // Option 2 needs no list, so name is null then; the check and the copy of the name below
        // both allow for that.
        QLineEdit *name = m_option == 0 ? m_newList : m_option == 1 ? m_curList : nullptr;
        if (name && name->text().trimmed().isEmpty()) {
            rt::message(QStringLiteral("No mailing list selected."));
            // The entry sits on the second tab, which must be in front before the entry can take
            // the focus.
            m_tabs->setCurrentIndex(1);
            name->setFocus();
            return;
        }
        m_message->setText(QStringLiteral("Import started..."));
        // The widgets are read before the run, because the work function gets a copy of these
        // values and does not touch the window.
        PasteImportOptions options;
        options.contactText = m_contacts->toPlainText();
        options.emailText = m_emails->toPlainText();
        options.list = PasteListOption(m_option);
        options.listName = name ? name->text() : QString();
        options.logPath = m_logPath;
        // Shared between the work function, which fills it, and this method, which reads the total
        // after run().
        auto result = std::make_shared<PasteImportResult>();
        ui::ProcessWindow run(
            context(), QStringLiteral("ImportContactCopyPasteProcess"), QStringLiteral("Import Contacts"));
        run.setCancelQuestion(QStringLiteral("Abort process?"));
        run.showCounters();
        run.setWork([options, result](ui::Progress &progress) {
            // The worker's own buffers and connection.
            abc::Context own(kmdata::registry());
            *result = importPastedContacts(own, options, &progress);
        });
        run.run();
        m_message->setText(importDoneText(result->total).left(50));
    }

    abc::Context &m_db;
    QString m_logPath;
    int m_option = 0;
    bool m_curEdited = false;
    QTabWidget *m_tabs = nullptr;
    QPlainTextEdit *m_contacts = nullptr;
    QPlainTextEdit *m_emails = nullptr;
    QLabel *m_message = nullptr;
    QButtonGroup *m_options = nullptr;
    QLineEdit *m_newList = nullptr;
    QLineEdit *m_curList = nullptr;
    QAbstractButton *m_pick = nullptr;
};

class ImportStatesWindow : public ui::WindowManager
{
public:
    explicit ImportStatesWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("ImportStates"))
        , m_db(records(context))
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Setup State Records"));
        setHelpTopic(QStringLiteral("kestrova.chm::File\\SetupStates.htm"));
        // start() matches box i to kStateCountries[i], so the texts, the names and that table must
        // keep the same order.
        const char *const texts[] = { "Setup United States state records", "Setup Malaysian state records",
            "Setup Australian state records" };
        const char *const names[] = { "US_STATES", "MY_STATES", "AU_STATES" };
        for (std::size_t i = 0; i < m_boxes.size(); ++i) {
            m_boxes[i] = named(new QCheckBox(QString::fromLatin1(texts[i]), window()), QString::fromLatin1(names[i]));
            layout()->addWidget(m_boxes[i]);
        }
        m_message = named(new QLabel(window()), QStringLiteral("MSG1"));
        m_message->setMinimumWidth(360);
        layout()->addWidget(m_message);
        auto *buttons = new QHBoxLayout;
        layout()->addLayout(buttons);
        addButton(QStringLiteral("StartSetup"), QStringLiteral("&Start Setup"), [this] { start(); }, buttons);
        addButton(QStringLiteral("Cancel"), QStringLiteral("Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
        addButton(QStringLiteral("Help"), QStringLiteral("&Help"), [this] { help(); }, buttons);
        return rt::Level::Benign;
    }

private:
    // A missing file is reported and skipped: with the first and third boxes ticked and the first
    // file absent, the third country is still imported.
    void start()
    {
        bool any = false;
        const QDir folder(GV_CSYSTEM.systemFolder());
        for (std::size_t i = 0; i < m_boxes.size(); ++i) {
            if (!m_boxes[i]->isChecked())
                continue;
            // Set before the file is looked for, so a ticked country with a missing file does not
            // also bring up the message that none was selected.
            any = true;
            const StateCountry &country = kStateCountries[i];
            const QString path = folder.filePath(QString::fromLatin1(country.file));
            if (!QFileInfo::exists(path)) {
                rt::message(QString::fromLatin1(country.missing) + path);
                continue;
            }
            m_message->setText(QStringLiteral("Process started..."));
            // The callback shows the line being imported, cut to 50 characters with its prefix.
            const int added = importStateFile(m_db, path, QString::fromLatin1(country.region),
                [this](const QString &line) { m_message->setText(QString(QStringLiteral("Importing: ") + line).left(50)); });
            m_message->setText(QStringLiteral("Setup done."));
            // A negative count is shown as 0.
            rt::message(QString::fromLatin1(country.created) + QString::number(std::max(added, 0)));
        }
        if (!any)
            rt::message(QStringLiteral("No country selected. "));
    }

    abc::Context &m_db;
    std::array<QCheckBox *, 3> m_boxes {};
    QLabel *m_message = nullptr;
};

} // namespace

std::unique_ptr<ui::WindowManager> makeImportStates(ui::WindowContext &context)
{
    return std::make_unique<ImportStatesWindow>(context);
}

std::unique_ptr<ui::WindowManager> makeImportContactCopyPaste(ui::WindowContext &context)
{
    auto window = std::make_unique<ImportContactCopyPasteWindow>(context);
    window->setRemembersPlacement(true);
    return window;
}

} // namespace kmsys
