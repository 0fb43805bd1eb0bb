/*
 * Puts up the two windows that import contacts and messages from a mail file, together with the
 * folder chooser they share. A common base window opens the typed or picked file as a source
 * object, lets the user pick one of its folders into FOLDEROBJ, and runs the import on a worker
 * behind a progress window. Each derived window builds its page in Init, and its start() checks
 * the input, copies it into an options struct and hands that to the base with its import function.
 * The widgets exist only after Init, so the methods that read them rely on it having run.
 */
#include "sys/imports/mailimportwindows.h"

#include "data/dictionary/registry.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/ui/context.h"
#include "platform/ui/process.h"
#include "platform/ui/window.h"
#include "sys/imports/contactimport.h"
#include "sys/imports/fieldmap.h"
#include "sys/imports/mailimport.h"
#include "sys/imports/mailsource.h"
#include "sys/imports/mappingtab.h"
#include "sys/lookups/importlog.h"
#include "sys/lookups/mailfolder.h"
#include "sys/records.h"
#include "sys/settings/viewlog.h"
#include "util/datepicker.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

namespace kmsys
{

namespace
{

// Returns the same pointer with its own type, so a widget can be created, named and stored in a
// single expression.
template <class W> W *named(W *w, const QString &name)
{
    w->setObjectName(name);
    return w;
}

// Pairs of a description and its patterns, parted by bars, with semicolons between patterns. A
// file type added to the first pair belongs in both its description and its pattern half.
const QString kFileFilter = QStringLiteral("vCard, mbox, mail and PST files (*.vcf *.vcard *.mbox *.mbx *.eml *.pst)|"
                                           "*.vcf;*.vcard;*.mbox;*.mbx;*.eml;*.pst|All Files(*.*)|*.*");

// A group of radios named `prefix` and their id (from `first`), the first one chosen.
QButtonGroup *addRadios(QBoxLayout *box, QWidget *page, const QString &prefix, std::initializer_list<const char *> texts,
    int first = 0)
{
    // The group is a child of the page, so it is deleted with it and callers keep a plain pointer.
    auto *group = new QButtonGroup(page);
    int id = first;
    for (const char *text : texts) {
        // The object name ends in the button's id, not its position: prefix "OPTION1_" with first
        // 1 gives OPTION1_1 and OPTION1_2.
        auto *radio = named(new QRadioButton(QString::fromLatin1(text), page), prefix + QString::number(id));
        group->addButton(radio, id++);
        box->addWidget(radio);
    }
    // button(first) exists only if at least one text was given, so the list must not be empty.
    group->button(first)->setChecked(true);
    return group;
}

// Also used by the contact import when the file name is blank, not just when no folder was chosen.
void mustSelectFolder()
{
    rt::message(QStringLiteral("Must select a folder for import"));
}

// Lists the given folder texts and keeps the one taken in `chosen`. PICKFOLDER reads it after
// run() returns, while the window object still exists.
class PickFolderWindow : public ui::WindowManager
{
public:
    PickFolderWindow(ui::WindowContext &context, const QStringList &folders)
        : WindowManager(context, QStringLiteral("PickFolder"))
        , m_folders(folders)
    {
    }

    // Written only by ok(), so leaving by Cancel keeps it blank, and blank is how the caller
    // learns that nothing was picked.
    QString chosen;

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Select Folder"));
        m_list = named(new QListWidget(window()), QStringLiteral("Folders"));
        m_list->addItems(m_folders);
        // Starting on the first row means OK works at once; with an empty list there is no current
        // row and ok() does nothing.
        if (m_list->count() > 0)
            m_list->setCurrentRow(0);
        m_list->setMinimumSize(300, 200);
        layout()->addWidget(m_list);
        // Activating a row, such as by double click, takes the same path as the OK button.
        QObject::connect(m_list, &QListWidget::itemActivated, window(), [this] { ok(); });
        auto *buttons = new QHBoxLayout;
        layout()->addLayout(buttons);
        // Enter picks the highlighted folder.
        if (auto *ok = qobject_cast<QPushButton *>(
                addButton(QStringLiteral("OK"), QStringLiteral("OK"), [this] { this->ok(); }, buttons)))
            ok->setDefault(true);
        addButton(
            QStringLiteral("Cancel"), QStringLiteral("Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
        return rt::Level::Benign;
    }

private:
    void ok()
    {
        // Without a current row the window stays open, so a completed request always comes with a
        // folder taken from the list.
        if (QListWidgetItem *item = m_list->currentItem()) {
            chosen = item->text();
            post(ui::RequestCompleted);
        }
    }

    QStringList m_folders;
    QListWidget *m_list = nullptr;
};

// What both imports share: the file the items come from, opened with the start-up texts, the
// folder chooser, the run in a progress window and the end of the window's work.
class MailFileWindow : public ui::WindowManager
{
public:
    MailFileWindow(ui::WindowContext &context, const QString &procedure)
        : WindowManager(context, procedure)
        , m_db(records(context))
    {
    }

protected:
    // Creates m_file, which openFile(), fileOpen() and both start() methods read without a null
    // test, so Init has to call this.
    void addFileRow(QBoxLayout *box, QWidget *page)
    {
        auto *row = new QHBoxLayout;
        box->addLayout(row);
        row->addWidget(new QLabel(QStringLiteral("Import file:"), page));
        m_file = named(new QLineEdit(page), QStringLiteral("FILENAME1"));
        m_file->setMaxLength(255);
        row->addWidget(m_file, 1);
        // editingFinished also fires when the entry merely loses focus, so the name is compared
        // with the source's path to avoid opening the same file again.
        QObject::connect(m_file, &QLineEdit::editingFinished, window(), [this] {
            if (m_file->text().trimmed() != m_source.path())
                openFile();
        });
        addButton(
            QStringLiteral("LookupFile"), QStringLiteral("..."), [this] { chooseFile(); }, row);
    }

    // Creates m_message, which has to exist before setMessage() or runImport() is called.
    void addMessageLine(QBoxLayout *box, QWidget *page)
    {
        m_message = named(new QLabel(page), QStringLiteral("MSG1"));
        m_message->setMinimumWidth(360);
        box->addWidget(m_message);
    }

    // The log path is copied into the View Log handler here, so Init must set m_logPath before
    // calling this.
    void addRunButtons(QBoxLayout *box, const QString &logPath, bool withHelp)
    {
        auto *buttons = new QHBoxLayout;
        box->addLayout(buttons);
        addButton(
            QStringLiteral("StartImport"), QStringLiteral("&Start Import"), [this] { start(); }, buttons);
        addButton(
            QStringLiteral("Cancel"), QStringLiteral("Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
        addButton(
            QStringLiteral("ViewLog"), QStringLiteral("&View Log"),
            [logPath] {
                // The log window runs on a thread of its own with its own context; the path is
                // captured by value, so it does not depend on this window staying open.
                ui::WindowManager::startThread([logPath](ui::WindowContext &c) { return makeViewLog(c, logPath); });
            },
            buttons);
        if (withHelp)
            addButton(
                QStringLiteral("Help"), QStringLiteral("&Help"), [this] { help(); }, buttons);
    }

    void setMessage(const QString &text) { m_message->setText(text.left(50)); }

    // Opens the named file as the mail program's store: the start-up texts, then its folders.
    bool openFile()
    {
        const QString path = m_file->text().trimmed();
        // A blank name fails without a message. Callers that need one test for the blank name
        // themselves.
        if (path.isEmpty())
            return false;
        setMessage(QStringLiteral("initialize outlook..."));
        const bool opened = m_source.CREATEAPP(path);
        if (opened) {
            setMessage(QStringLiteral("outlook mapi..."));
            m_source.GETNAMESPACE(QStringLiteral("MAPI"));
        }
        // The progress text is cleared on success and failure alike; the reason for a failure goes
        // into a message box instead.
        setMessage(QString());
        if (!opened) {
            rt::message(m_source.errorText(), rt::kInformationWindow, rt::Icon::Exclamation);
            m_file->setFocus();
        }
        return opened;
    }

    // True only if the entry is filled, still names the file the source holds, and that file has
    // folders. Editing the name after opening therefore makes this false until the new file is
    // opened.
    bool fileOpen() const { return !m_file->text().trimmed().isEmpty() && m_file->text().trimmed() == m_source.path() && !m_source.folders().isEmpty(); }

    void chooseFile()
    {
        if (const std::optional<QString> chosen
            = rt::chooseOpenFile(QStringLiteral("Import File Name"), GV_CSYSTEM.systemFolder(), kFileFilter)) {
            // setText does not emit editingFinished, so the file has to be opened explicitly here.
            m_file->setText(*chosen);
            openFile();
        }
    }

    // The chooser over the file's folders, into FOLDEROBJ; opens the file first when it is not.
    void pickFolder()
    {
        // A typed name that fails to open has already shown its error, so only a blank name leads
        // on to the file dialog. The second fileOpen() test covers a cancelled dialog as well as a
        // picked file that did not open.
        if (!fileOpen() && !openFile()) {
            if (m_file->text().trimmed().isEmpty())
                chooseFile();
            if (!fileOpen())
                return;
        }
        // The result replaces any earlier choice, so cancelling the chooser also clears a folder
        // picked before.
        m_source.FOLDEROBJ = PICKFOLDER(context(), m_source);
        if (m_source.FOLDEROBJ.isEmpty())
            mustSelectFolder();
    }

    // Runs the import on a worker with its own buffers and connection, in a progress window.
    template <class Options, class Import> void runImport(const QString &title, const Options &options, Import import)
    {
        // Shared between this function and the work closure, so the result lives until both have
        // let go of it.
        auto result = std::make_shared<OutlookImportResult>();
        ui::ProcessWindow run(context(), procedure() + QStringLiteral("Process"), title);
        run.setCancelQuestion(QStringLiteral("Abort process?"));
        run.showCounters();
        // The options are copied into the closure, so the worker never reads the window's widgets
        // or members.
        run.setWork([options, result, import](ui::Progress &progress) {
            // The context is created inside the work itself and ends with it; the window's m_db is
            // not used by the import.
            abc::Context own(kmdata::registry());
            *result = import(own, options, &progress);
        });
        run.run();
        // A run that failed before reading or importing anything leaves Start Import in place for
        // another try. One that failed after reading, say, 10 items goes on to show its counts and
        // closes the window's work.
        if (!result->failure.isEmpty() && result->total == 0 && result->items == 0) {
            setMessage(QString());
            return;
        }
        // The refused lines' note may run past the message line's 50 characters.
        m_message->setText(importDoneText(result->total, result->refused));
        // After a run that got through this far the window can only be closed, which keeps a
        // second click from importing the same items again. A cancelled run ends here too.
        if (QWidget *b = control(QStringLiteral("StartImport")))
            b->hide();
        if (auto *b = qobject_cast<QAbstractButton *>(control(QStringLiteral("Cancel"))))
            b->setText(QStringLiteral("Close"));
    }

    // Called by the Start Import button. An implementation checks its input, fills its options and
    // ends in runImport(), or returns early to leave the window usable.
    virtual void start() = 0;

    abc::Context &m_db;
    // Holds the opened file and, in FOLDEROBJ, the folder last picked; fileOpen() compares its
    // path with the entry to tell whether it is still current.
    COUTLOOKOLE m_source;
    QLineEdit *m_file = nullptr;
    QLabel *m_message = nullptr;
};

// Contact import with a General page and a field mapping tab. Picking a folder is optional here:
// with the default option the import gets a blank folder and takes the file's contacts.
class ImportOutlookContactWindow : public MailFileWindow
{
public:
    explicit ImportOutlookContactWindow(ui::WindowContext &context)
        : MailFileWindow(context, QStringLiteral("ImportOutlookContact"))
        , m_mapping(*this, m_db, m_map, QStringLiteral("MU2"))
    {
    }

    rt::Level Init() override
    {
        m_logPath = outlookContactLogPath();
        CheckLogFileSize(m_logPath);
        setTitle(QStringLiteral("Import Outlook Contacts"));
        setHelpTopic(QStringLiteral("kestrova.chm::Import\\Import_Contacts.htm"));
        m_tabs = named(new QTabWidget(window()), QStringLiteral("Tabs"));
        layout()->addWidget(m_tabs);

        auto *page = new QWidget(m_tabs);
        auto *box = new QVBoxLayout(page);
        box->addWidget(new QLabel(QStringLiteral("This function will import contact data from Microsoft Outlook."), page));
        addFileRow(box, page);
        box->addWidget(new QLabel(QStringLiteral("Name format when import:"), page));
        // The ids 0 to 2 go straight into nameFormat, so the order of these texts has to match the
        // values listed at OutlookContactOptions.
        m_format = addRadios(
            box, page, QStringLiteral("TYPE1_"), { "Full Name", "FirstName LastName", "LastName, FirstName" });
        auto *folderRow = new QHBoxLayout;
        box->addLayout(folderRow);
        addButton(
            QStringLiteral("ChooseFolder"), QStringLiteral("Choose contacts folder"), [this] { pickFolder(); },
            folderRow);
        folderRow->addStretch();
        box->addWidget(new QLabel(QStringLiteral("Outlook Contacts Folder:"), page));
        // Id 0 is the default folder and id 1 the selected one; enableChooser() and start() both
        // test for 1.
        m_option = addRadios(box, page, QStringLiteral("OPTION2_"), { "Default contacts folder", "Selected" });
        QObject::connect(m_option, &QButtonGroup::idClicked, window(), [this] { enableChooser(); });
        addMessageLine(box, page);
        box->addStretch();
        addRunButtons(box, m_logPath, true);
        m_tabs->addTab(page, QStringLiteral("&General"));

        // The map is initialised and given its default rows and contact fields before the mapping
        // tab is built over it.
        m_map.INIT(m_db);
        m_map.DEFAULTOUTLOOKMAP();
        m_map.LOADCONTACTFIELDS();
        m_mapping.build(m_tabs, QStringLiteral("Outlook Field"));
        // idClicked is emitted for user clicks only, so the chooser button's first state has to be
        // set by hand.
        enableChooser();
        window()->resize(640, 520);
        return rt::Level::Benign;
    }

private:
    void enableChooser()
    {
        if (QWidget *b = control(QStringLiteral("ChooseFolder")))
            b->setEnabled(m_option->checkedId() == 1);
    }

    void start() override
    {
        const bool selected = m_option->checkedId() == 1;
        // The folder counts only under "Selected"; an earlier pick does not matter while the
        // default option is on.
        if (selected && m_source.FOLDEROBJ.isEmpty()) {
            mustSelectFolder();
            if (QWidget *b = control(QStringLiteral("ChooseFolder")))
                b->setFocus();
            return;
        }
        // The name may have been typed and not opened yet, so start() makes up for that instead of
        // refusing.
        if (!fileOpen()) {
            // A file that cannot be read has said why when it was opened.
            if (m_file->text().trimmed().isEmpty()) {
                mustSelectFolder();
                m_file->setFocus();
                return;
            }
            if (!openFile())
                return;
        }
        setMessage(QStringLiteral("Import started, open outlook contact..."));
        OutlookContactOptions options;
        options.path = m_source.path();
        // Switching back to the default option sends a blank folder even though FOLDEROBJ still
        // holds the earlier pick.
        options.folder = selected ? m_source.FOLDEROBJ : QString();
        options.nameFormat = m_format->checkedId();
        options.mapping = m_mapping.list();
        options.logPath = m_logPath;
        runImport(QStringLiteral("Import Outlook Contacts"), options, &importOutlookContacts);
    }

    QString m_logPath;
    // Passed to m_mapping's constructor, so it must stay declared before it: members are built in
    // declaration order and destroyed in reverse.
    CIMPORTFIELDMAP m_map;
    MappingTab m_mapping;
    QTabWidget *m_tabs = nullptr;
    QButtonGroup *m_format = nullptr;
    QButtonGroup *m_option = nullptr;
};

// Message import. Unlike the contact window it insists on a picked source folder, and it also
// needs a target mail folder and a range of days.
class ImportOutlookMailWindow : public MailFileWindow
{
public:
    explicit ImportOutlookMailWindow(ui::WindowContext &context)
        : MailFileWindow(context, QStringLiteral("ImportOutlookMail"))
    {
    }

    rt::Level Init() override
    {
        m_logPath = outlookMailLogPath();
        CheckLogFileSize(m_logPath);
        const QString date = GV_CSYSTEM.FM.DT.str();
        // One picture serves for writing and reading both date entries, so a date put in by the
        // window or the calendar reads back as the same day.
        m_picture = date.isEmpty() ? QStringLiteral("@d6b") : date;
        setTitle(QStringLiteral("Import Outlook Email"));
        auto *tabs = named(new QTabWidget(window()), QStringLiteral("Tabs"));
        layout()->addWidget(tabs);
        auto *page = new QWidget(tabs);
        auto *box = new QVBoxLayout(page);
        box->addWidget(
            new QLabel(QStringLiteral("This function will import email messages from Microsoft Outlook."), page));
        addFileRow(box, page);
        auto *folderRow = new QHBoxLayout;
        box->addLayout(folderRow);
        addButton(
            QStringLiteral("SelectFolder"), QStringLiteral("Select Outlook Folder to import"), [this] { pickFolder(); },
            folderRow);
        folderRow->addStretch();
        box->addWidget(new QLabel(QStringLiteral("(Note: if Outlook is currently running, the select outlook folder may "
                                                 "not be in focus in kestrova,"),
            page));
        box->addWidget(new QLabel(QStringLiteral("you need to switch task to Outlook to select folder after pressing "
                                                 "the Select Outlook Folder to import button.)"),
            page));

        auto *saveRow = new QHBoxLayout;
        box->addLayout(saveRow);
        saveRow->addWidget(new QLabel(QStringLiteral("Save to folder:"), page));
        m_folderName = named(new QLineEdit(page), QStringLiteral("FOLDER_NAME"));
        // The name can only come from the lookup, so the text shown stays in step with m_folderNo.
        m_folderName->setReadOnly(true);
        saveRow->addWidget(m_folderName, 1);
        addButton(
            QStringLiteral("LookupMailFolder"), QStringLiteral("..."), [this] { chooseMailFolder(); }, saveRow);

        auto *dateRow = new QHBoxLayout;
        box->addLayout(dateRow);
        dateRow->addWidget(new QLabel(QStringLiteral("Email Date:"), page));
        // Index 0 is the first day and index 1 the last; the widget names count from 1, giving
        // DATE1 with Calendar1 and DATE2 with Calendar2.
        for (int i = 0; i < 2; ++i) {
            auto *entry = named(new QLineEdit(page), QStringLiteral("DATE%1").arg(i + 1));
            entry->setMaximumWidth(120);
            entry->setText(
                rt::FORMAT(i == 0 ? GV_CSYSTEM.KM.CUR_START_DATE : GV_CSYSTEM.KM.CUR_END_DATE, m_picture).trimmed());
            dateRow->addWidget(entry);
            watch(entry);
            checkAsDate(entry, [this] { return m_picture; });
            m_dates[std::size_t(i)] = entry;
            addButton(
                QStringLiteral("Calendar%1").arg(i + 1), QStringLiteral("..."), [this, entry] { calendar(entry); },
                dateRow);
        }
        dateRow->addStretch();

        box->addWidget(new QLabel(QStringLiteral("Save as mail type:"), page));
        // Ids start at 1 so that checkedId() is the mailType value itself: 1 for received, 2 for
        // sent.
        m_type = addRadios(box, page, QStringLiteral("OPTION1_"), { "Mail received", "Mail sent" }, 1);
        addMessageLine(box, page);
        box->addStretch();
        addRunButtons(box, m_logPath, false);
        tabs->addTab(page, QStringLiteral("&General"));
        window()->resize(680, 480);
        return rt::Level::Benign;
    }

private:
    rt::Date dateOf(int i, bool *ok = nullptr) const
    {
        return rt::deformatDate(m_dates[std::size_t(i)]->text(), m_picture, ok);
    }

    void calendar(QLineEdit *entry)
    {
        // Tells whether the entry's text reads as a date; if not, the calendar is opened with no
        // date instead of a misread one.
        bool typed = false;
        const rt::Date current = rt::deformatDate(entry->text(), m_picture, &typed);
        const rt::Date chosen = VQXAPI_CALENDAR(typed ? current : rt::kNoDate);
        // No date back from the calendar leaves the entry as it was.
        if (chosen != rt::kNoDate)
            entry->setText(rt::FORMAT(chosen, m_picture).trimmed());
    }

    void chooseMailFolder()
    {
        // The lookup's 0 is taken as a folder chosen; on any other result the name shown stays
        // unchanged.
        if (VALID_MAILFOLDER(context(), QStringLiteral("DEFAULT"), m_folderNo, m_folder) == 0)
            m_folderName->setText(m_folder.str());
    }

    void start() override
    {
        // Returns nothing, so `return refuse(...)` shows the text, moves the focus and leaves
        // start() in one statement. Only the first failed check is reported.
        const auto refuse = [](const QString &text, QWidget *focus) {
            rt::message(text);
            if (focus)
                focus->setFocus();
        };
        if (m_folder.isBlank())
            return refuse(QStringLiteral("No folder selected."), m_folderName);
        // The file name must still match the opened file, so changing it after picking a folder
        // blocks the start until that file is open.
        if (m_source.FOLDEROBJ.isEmpty() || !fileOpen())
            return refuse(QStringLiteral("Must select an Oulook folder for import"), control(QStringLiteral("SelectFolder")));
        const rt::Date date1 = dateOf(0);
        const rt::Date date2 = dateOf(1);
        // Equal dates pass, as both ends are included: the same day in both entries imports that
        // single day.
        if (date2 < date1)
            return refuse(QStringLiteral("Starting date must be smaller than ending date."), m_dates[0]);
        setMessage(QStringLiteral("Import started, open outlook mail box..."));
        OutlookMailOptions options;
        options.path = m_source.path();
        options.folder = m_source.FOLDEROBJ;
        options.folderNo = m_folderNo;
        options.date1 = date1;
        options.date2 = date2;
        options.mailType = m_type->checkedId();
        options.logPath = m_logPath;
        runImport(QStringLiteral("Import Outlook Email"), options, &importOutlookMail);
    }

    QString m_logPath;
    QString m_picture;
    // Its being blank is the test for "no target folder yet"; the number beside it is what the
    // import receives.
    rt::Text<128> m_folder;
    std::int32_t m_folderNo = 0;
    QLineEdit *m_folderName = nullptr;
    std::array<QLineEdit *, 2> m_dates {};
    QButtonGroup *m_type = nullptr;
};

} // namespace

QString PICKFOLDER(ui::WindowContext &context, COUTLOOKOLE &source)
{
    PickFolderWindow window(context, source.folders());
    window.run();
    // At most 98 characters are handed back, so a longer folder text is cut. Blank stays blank and
    // means nothing was chosen.
    return window.chosen.left(98);
}

std::unique_ptr<ui::WindowManager> makeImportOutlookContact(ui::WindowContext &context)
{
    // Held by its concrete type for the setup and converted to the base pointer on return; the
    // caller owns the window, and Init has not been called here.
    auto window = std::make_unique<ImportOutlookContactWindow>(context);
    window->setRemembersPlacement(true);
    return window;
}

std::unique_ptr<ui::WindowManager> makeImportOutlookMail(ui::WindowContext &context)
{
    auto window = std::make_unique<ImportOutlookMailWindow>(context);
    window->setRemembersPlacement(true);
    return window;
}

} // namespace kmsys
