/*
 * Runs one search window in six variants, with the differences between them held in a table of
 * shapes. start() copies the user's choices and the list of databases, then searches on a worker
 * thread; the result returns as a queued call to finished(), which fills the list on the window's
 * thread. The rows of the list and the hits of the result keep the same order, and printing, Go
 * To, Open and Email Properties all rely on that. One worker exists at a time, and it must have
 * ended before the window's data is destroyed. The Q_ functions at the end each open the window
 * for one kind.
 */
#include "crm/search/quicksearchwindow.h"

#include "crm/contacts/contactform.h"
#include "objects/documents/doclink.h"
#include "objects/mail/msgrule.h"
#include "data/dictionary/registry.h"
#include "data/checkopen.h"
#include "data/dispatchers.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_docs.h"
#include "data/dictionary/tables/wkmtmp1.h"
#include "data/framestatus.h"
#include "mail/objects/messagetext.h"
#include "platform/abc/context.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "mail/kmpost.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/tempfiles.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "reports/kmrpta.h"
#include "sys/records.h"
#include "sys/checkaccess.h"
#include "sys/login.h"
#include "sys/overwrite.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>

#include <atomic>

using namespace kmcrm::quicksearch;

namespace
{

// Item data of the "All database" entry. start() and print() compare against it, so it must differ
// from the database codes stored in the same list.
const QString kAll = QStringLiteral("#all");

// An empty list of fields means no check boxes, and start() then skips its test for a selected
// field. The order of the columns must match the cells that finished() builds for the kind.
struct Shape {
    const char *procedure;
    const char *title;
    std::vector<const char *> fields; // check boxes, field 1 first
    std::vector<const char *> columns;
    std::int16_t report; // KMRPTA code, 0 none
    std::int32_t goToRight; // 0 no "Go To"
};

// The shapes are static, so the reference that Private keeps stays valid for the life of the
// window. Mail is reached by leaving the switch, which gives every path a return value.
const Shape &shapeOf(Kind kind)
{
    static const Shape contact { "Q_Contact", "Search for Contacts",
        { "Company", "Contact name", "Phone No/Ext", "Email address", "Street address", "User fields(string)", "Notes",
            "City", "State", "Country", "Postal code" },
        { "Database", "Contact", "Field", "Matched" }, 6, 7111 };
    static const Shape phone { "Q_PhonesNo", "Search for Phone Numbers", {},
        { "Database", "Phone Number", "Name", "Company" }, 2, 7121 };
    static const Shape email { "Q_EmailAddress", "Search for Email Addresses", {},
        { "Database", "Email", "Name", "Company" }, 1, 7116 };
    static const Shape duplicate { "Q_ContactDuplicate", "Search for Duplicate Contact Records",
        { "Duplicate contact names", "Duplicate email addresses" }, { "Database", "Contact", "Field", "Matched" }, 9,
        0 };
    static const Shape document { "Q_DocumentLinks", "Search for Document Links",
        { "Description", "File Name", "Notes", "Contact Name", "Created By" },
        { "Database", "Document Description", "Field", "Matched" }, 0, 0 };
    static const Shape mail { "Q_EmailMsg", "Search for Work Group Email Messages",
        { "From", "To", "Subject", "Message" }, { "Date", "Time", "From", "Subject", "Matched" }, 0, 0 };
    switch (kind) {
    case Kind::Contact:
        return contact;
    case Kind::Phone:
        return phone;
    case Kind::Email:
        return email;
    case Kind::Duplicate:
        return duplicate;
    case Kind::Document:
        return document;
    case Kind::Mail:
        break;
    }
    return mail;
}

// The rights of "Go To" in the contact, phone and e-mail searches.
constexpr std::int32_t kGoToContact = 7111;
constexpr std::int32_t kGoToPhone = 7121;
constexpr std::int32_t kGoToEmail = 7116;

// Shape::goToRight only decides whether the button is there; the right checked on a click comes
// from the constants above. A changed number therefore has to be changed in both places.
bool goToGranted(Kind kind)
{
    const QString user = GV_CSYSTEM.UP.OID.str();
    switch (kind) {
    case Kind::Phone:
        return accessGranted(CHECKACCESS2(user, kGoToPhone));
    case Kind::Email:
        return accessGranted(CHECKACCESS2(user, kGoToEmail));
    default:
        return accessGranted(CHECKACCESS2(user, kGoToContact));
    }
}

void inform(const QString &text)
{
    rt::message(text, rt::kInformationWindow, rt::Icon::Information);
}

} // namespace

// The widget pointers stay null where a kind lacks the control: text and mode for Duplicate,
// ignoreDomain for all but Email, count for Duplicate. Code shared by the kinds must test them or
// the kind first.
struct QuickSearchWindow::Private {
    Kind kind;
    const Shape &shape;
    QLineEdit *text = nullptr;
    QComboBox *database = nullptr;
    QComboBox *mode = nullptr;
    QCheckBox *ignoreDomain = nullptr;
    std::vector<QCheckBox *> fields;
    QTreeWidget *list = nullptr;
    QLabel *count = nullptr;
    // Set from start() until finished() or stop() clears it; searching() reads nothing else.
    QThread *worker = nullptr;
    // Shared with the worker's lambda, so the flag lives as long as either side needs it.
    std::shared_ptr<std::atomic<bool>> cancel;
    Result result;
    // Path of the table written by the latest print(). It is only a name: the folder it points
    // into is temporary.
    QString lastWorkTable;
    std::unique_ptr<CMSGRULEOBJ> rules; // the mail search's folder numbers

    explicit Private(Kind k)
        : kind(k)
        , shape(shapeOf(k))
    {
    }
    bool hasText() const { return kind != Kind::Duplicate; }
    QString databaseCode() const { return database->currentData().toString(); }
    // Asks the search to end and blocks until it has, so closing can take as long as the search
    // needs to notice the flag. Once the worker is null a second call does nothing, which lets
    // both Kill() and the destructor call it.
    void stop()
    {
        if (!worker)
            return;
        cancel->store(true);
        worker->wait();
        delete worker;
        worker = nullptr;
    }
};

QuickSearchWindow::QuickSearchWindow(ui::WindowContext &context, Kind kind)
    : WindowManager(context, QString::fromLatin1(shapeOf(kind).procedure))
    , d(std::make_unique<Private>(kind))
{
    setRemembersPlacement(true);
}

// The worker's lambda holds this, so the thread has to end before d is released, also when Kill()
// was not called.
QuickSearchWindow::~QuickSearchWindow()
{
    d->stop();
}

// Builds the controls by kind and shape, and calls the base Init() last, when they all exist.
rt::Level QuickSearchWindow::Init()
{
    setTitle(QString::fromLatin1(d->shape.title));
    auto *grid = new QGridLayout;
    int row = 0;
    if (d->hasText()) {
        grid->addWidget(new QLabel(QStringLiteral("Search String:"), window()), row, 0);
        d->text = new QLineEdit(window());
        d->text->setObjectName(QStringLiteral("SEARCHSTR"));
        d->text->setMaxLength(50);
        // Enter in the search string starts the search, as pressing "Start Search" does.
        QObject::connect(d->text, &QLineEdit::returnPressed, window(), [this] { start(); });
        grid->addWidget(d->text, row++, 1);
        d->mode = new QComboBox(window());
        d->mode->setObjectName(QStringLiteral("QSEARCHTYPE"));
        // The numbers stored with these entries are cast to MatchMode in start() and looked up by
        // chooseMode(), so they must stay equal to the enum's values.
        d->mode->addItem(QStringLiteral("Contains"), 1);
        d->mode->addItem(QStringLiteral("Starts with"), 2);
        d->mode->addItem(QStringLiteral("Ends with"), 3);
        grid->addWidget(d->mode, row++, 1);
    }
    // The list is created and filled for the mail search too, though hidden, so chooseDatabase()
    // and databaseCode() need no special case.
    d->database = new QComboBox(window());
    d->database->setObjectName(QStringLiteral("QDNAME"));
    if (d->kind == Kind::Mail) {
        // The mail search has no database list: it searches the active database.
        d->database->hide();
        d->rules = std::make_unique<CMSGRULEOBJ>(kmsys::records(context()));
        d->rules->INIT(GV_CSYSTEM);
        d->rules->CREATEDEFAULTFOLDERS();
    } else {
        grid->addWidget(new QLabel(QStringLiteral("Database:"), window()), row, 0);
    }
    // Added before the sorted names so that it stays at index 0, which chooseDatabase() uses as
    // its fallback.
    d->database->addItem(QStringLiteral("All database"), kAll);
    std::vector<OpenableDatabase> dbs = openableDatabases(kmsys::records(context()), GV_CSYSTEM.UP.USERID.str());
    std::stable_sort(dbs.begin(), dbs.end(),
        [](const OpenableDatabase &a, const OpenableDatabase &b) { return rt::compareFixed(a.name, b.name) < 0; });
    // Only the shown name is cut to 40. The search identifies a database by the code stored as
    // item data, so two names that look alike after the cut remain distinct.
    for (const OpenableDatabase &db : dbs)
        d->database->addItem(rt::cutToWidth(db.name, 40), db.code);
    if (d->kind != Kind::Mail)
        grid->addWidget(d->database, row++, 1);
    layout()->addLayout(grid);

    if (!d->shape.fields.empty()) {
        auto *boxes = new QGridLayout;
        for (std::size_t i = 0; i < d->shape.fields.size(); ++i) {
            auto *box = new QCheckBox(QString::fromLatin1(d->shape.fields[i]), window());
            box->setObjectName(QStringLiteral("FLD_%1").arg(i + 1));
            // Three boxes to a row: field 5 has index 4 and lands in row 1, column 1, both counted
            // from 0.
            boxes->addWidget(box, int(i / 3), int(i % 3));
            d->fields.push_back(box);
        }
        layout()->addLayout(boxes);
    }
    if (d->kind == Kind::Email) {
        d->ignoreDomain = new QCheckBox(QStringLiteral("ignore domain name"), window());
        d->ignoreDomain->setObjectName(QStringLiteral("IGNORE_DOMAIN"));
        layout()->addWidget(d->ignoreDomain);
    }

    d->list = new QTreeWidget(window());
    d->list->setObjectName(QStringLiteral("LIST1"));
    d->list->setRootIsDecorated(false);
    QStringList headers;
    for (const char *c : d->shape.columns)
        headers << QString::fromLatin1(c);
    d->list->setHeaderLabels(headers);
    d->list->setColumnWidth(0, 150);
    d->list->setColumnWidth(1, 260);
    layout()->addWidget(d->list, 1);

    auto *buttons = new QHBoxLayout;
    if (d->kind != Kind::Duplicate) {
        buttons->addWidget(new QLabel(QStringLiteral("Record match:"), window()));
        d->count = new QLabel(window());
        d->count->setObjectName(QStringLiteral("RECNO"));
        buttons->addWidget(d->count);
    }
    buttons->addStretch(1);
    layout()->addLayout(buttons);
    addButton(
        QStringLiteral("StartSearch"), QStringLiteral("Start Search"), [this] { start(); }, buttons);
    // Report code 0 means no Print button, so print() is offered only for contacts, phones, e-mail
    // addresses and duplicates.
    if (d->shape.report)
        addButton(
            QStringLiteral("Print"), QStringLiteral("Print"), [this] { print(); }, buttons);
    if (d->shape.goToRight)
        addButton(
            QStringLiteral("GoTo"), QStringLiteral("Go To"), [this] { goTo(); }, buttons);
    if (d->kind == Kind::Document)
        addButton(
            QStringLiteral("Open"), QStringLiteral("Open"), [this] { openDocument(); }, buttons);
    if (d->kind == Kind::Mail)
        addButton(
            QStringLiteral("EmailProperties"), QStringLiteral("Email Properties"), [this] { mailProperties(); },
            buttons);
    addButton(
        QStringLiteral("Close"), QStringLiteral("Close"), [this] { close(); }, buttons);
    window()->resize(640, 480);
    return WindowManager::Init();
}

// The search is stopped before the base class closes the window, so no worker is left running
// behind it.
void QuickSearchWindow::Kill()
{
    d->stop();
    WindowManager::Kill();
}

// A code that is not in the list gives -1 from findData() and selects "All database" instead.
void QuickSearchWindow::chooseDatabase(const QString &code)
{
    const int i = d->database->findData(code);
    d->database->setCurrentIndex(i < 0 ? 0 : i);
}

void QuickSearchWindow::chooseMode(MatchMode mode)
{
    if (d->mode)
        d->mode->setCurrentIndex(d->mode->findData(int(mode)));
}

// Fields count from 1, so tick(3, true) in the contact search ticks index 2, "Phone No/Ext". The
// e-mail search has no field boxes, and there field 1 stands for "ignore domain name". Numbers out
// of range are ignored.
void QuickSearchWindow::tick(int field, bool on)
{
    if (d->kind == Kind::Email && field == 1 && d->ignoreDomain)
        d->ignoreDomain->setChecked(on);
    else if (field >= 1 && field <= int(d->fields.size()))
        d->fields[std::size_t(field - 1)]->setChecked(on);
}

bool QuickSearchWindow::searching() const
{
    return d->worker != nullptr;
}

// The reference stays valid with the window, but start() empties the result and finished()
// replaces it, so a caller that needs the hits longer must copy them.
const Result &QuickSearchWindow::result() const
{
    return d->result;
}

QTreeWidget *QuickSearchWindow::list() const
{
    return d->list;
}

const QString &QuickSearchWindow::lastWorkTable() const
{
    return d->lastWorkTable;
}

// Each refusal returns before the list is cleared, so a blank string or a missing field leaves the
// previous hits in place. The choices are copied into values because the worker must not read the
// widgets.
void QuickSearchWindow::start()
{
    if (searching())
        return;
    Options o;
    o.kind = d->kind;
    if (d->hasText()) {
        o.text = d->text->text();
        if (rt::clip(o.text).isEmpty()) {
            inform(QStringLiteral("Search string is blank."));
            d->text->setFocus();
            return;
        }
        o.mode = MatchMode(d->mode->currentData().toInt());
    }
    // Box i sets bit i: with the first and third boxes ticked, fields becomes 1 | 4 = 5.
    for (std::size_t i = 0; i < d->fields.size(); ++i)
        if (d->fields[i]->isChecked())
            o.fields |= 1u << i;
    if (!d->fields.empty() && o.fields == 0) {
        inform(QStringLiteral("No search field selected."));
        d->fields.front()->setFocus();
        return;
    }
    o.ignoreDomain = d->ignoreDomain && d->ignoreDomain->isChecked();
    o.userId = GV_CSYSTEM.UP.USERID.str();
    o.installFolder = GV_CSYSTEM.KM.INSTALL_DIR.str();

    // The list is read afresh: a database marked deleted since the window opened is not searched.
    std::vector<Database> databases;
    // A shared holder for a context that does not exist yet. Both messageText and the thread's
    // lambda copy the outer pointer, so the context that one creates can be closed by the other.
    auto reader = std::make_shared<std::unique_ptr<abc::Context>>();
    if (d->kind == Kind::Mail) {
        databases.push_back({ GV_CSYSTEM.KM.COMPANY.str(), GV_CSYSTEM.KM.COMNAME.str(), GV_CSYSTEM.KM.DATAPATH.str() });
        // A plain pointer is enough because d owns the rules and stop() waits for the worker
        // before d goes.
        const CMSGRULEOBJ *rules = d->rules.get();
        o.addressText = [rules](const QString &type, const QString &from, const QString &to, std::int32_t folder) {
            return rules->ADDRESSTEXT(type, from, to, folder);
        };
        // The stored text is read on the search's worker, through buffers of its own.
        o.messageText = [reader](const QString &oid) {
            // Created at the first message read and not before, so the context is opened on the
            // worker thread and only if a text is needed.
            if (!*reader)
                *reader = std::make_unique<abc::Context>(kmdata::registry());
            QString body;
            GETEMAILMESSAGETEXT(**reader, oid, body, kMessageSearchChars);
            return body;
        };
    } else {
        const QString chosen = d->databaseCode();
        // If the chosen database is no longer among the openable ones, nothing is added and the
        // search runs over an empty list.
        for (const OpenableDatabase &db : openableDatabases(kmsys::records(context()), o.userId))
            if (chosen == kAll || rt::equalsFixed(db.code, chosen))
                databases.push_back({ db.code, db.name, db.folder });
    }

    d->list->clear();
    // The hits go together with the rows, so nothing can act on an old hit while the new search
    // runs.
    d->result = Result();
    if (d->kind == Kind::Duplicate)
        showFrameStatus(QStringLiteral("Searching...."));
    // Every search gets a new flag; reusing one that stop() had set would cancel the next search
    // at once.
    d->cancel = std::make_shared<std::atomic<bool>>(false);
    auto cancel = d->cancel;
    // The dialog is the target of the queued call below. Qt discards a pending call when its
    // target is destroyed, so finished() is not run for a window that has gone.
    QPointer<QDialog> guard(window());
    d->worker = QThread::create([this, o, databases, cancel, guard, reader] {
        Result r = kmcrm::quicksearch::run(o, databases, cancel.get(),
            [](const QString &code, const QString &text) { showFrameStatus(code + u' ' + text); });
        reader->reset(); // closed on the thread that opened it
        // A cancelled search posts nothing. Its thread object is then cleaned up by stop(), which
        // set the flag.
        if (cancel->load())
            return;
        // The queued connection moves the work to the dialog's thread, since widgets may only be
        // touched there. The lambda is mutable so that the result can be moved on instead of
        // copied.
        QMetaObject::invokeMethod(
            guard.data(), [this, r = std::move(r)]() mutable { finished(std::move(r)); }, Qt::QueuedConnection);
    });
    d->worker->start();
}

// Takes over the result on the window's thread, releases the worker and shows the outcome.
void QuickSearchWindow::finished(Result result)
{
    // The call is posted from inside the thread's function, so the thread may still be ending when
    // this runs, and a QThread must not be deleted before it has finished. The pointer is already
    // null if stop() came first.
    if (d->worker) {
        d->worker->wait();
        delete d->worker;
        d->worker = nullptr;
    }
    d->result = std::move(result);
    for (const Hit &h : d->result.hits) {
        QStringList cells;
        // The same members of a hit carry different things by kind: text is the number or address
        // for Phone and Email, the sender for Mail, and the contact or document description
        // otherwise.
        if (d->kind == Kind::Phone || d->kind == Kind::Email)
            cells = { h.database, h.text, h.name, h.company };
        else if (d->kind == Kind::Mail)
            cells = { rt::FORMAT(h.date, GV_CSYSTEM.datePicture()), rt::FORMAT(h.time, QStringLiteral("@t1")), h.text, h.name,
                h.label };
        else
            cells = { h.database, h.text, h.label, h.matched };
        // One row per hit, in the order of the hits. Sorting or filtering the list would break the
        // link that selectedRow() depends on.
        d->list->addTopLevelItem(new QTreeWidgetItem(cells));
    }
    // Selecting the first row gives the row buttons something to work on without a click.
    if (d->list->topLevelItemCount() > 0)
        d->list->setCurrentItem(d->list->topLevelItem(0));
    if (d->count)
        d->count->setText(QString::number(d->result.count));
    showFrameStatus(QStringLiteral("Search Completed."));
    if (d->kind == Kind::Duplicate)
        inform(
            d->result.hits.empty() ? QStringLiteral("NO record found.") : QStringLiteral("Duplicate records found."));
    else if (d->result.count == 0)
        inform(QStringLiteral("NO record found."));
    else
        inform(QStringLiteral("Records found: ") + QString::number(d->result.count));
}

// Gives the index into result.hits, or -1 when no row is current or the row has no hit behind it.
// Callers must test for -1 before indexing.
int QuickSearchWindow::selectedRow() const
{
    QTreeWidgetItem *item = d->list->currentItem();
    const int row = item ? d->list->indexOfTopLevelItem(item) : -1;
    return row >= 0 && row < int(d->result.hits.size()) ? row : -1;
}

// Copies the hits into a temporary work table, closes it and hands its path to the report. With no
// hits the table is still created and the report runs on zero rows.
void QuickSearchWindow::print()
{
    if (searching())
        return;
    // A private folder of this print's own holds the work table: no other window or process sees
    // its name, and removing the folder removes the table whatever the report did.
    rt::TempPaths cleanup;
    const QString folder = rt::createTempDir(QStringLiteral("qsearch"));
    if (folder.isEmpty())
        return;
    cleanup.add(folder);
    const QString path = rt::freshWorkTableName(QStringLiteral("WKMTMP1"), folder);
    d->lastWorkTable = path;
    abc::Context &db = kmsys::records(context());
    abc::FileManager &work = kmdata::Access_WKMTMP1(db);
    // The manager belongs to the window's context and may still be open from earlier use, so it is
    // closed before its file name changes.
    work.close();
    db.setFileName(kmdata::WKMTMP1::info(), path);
    store::Error e = work.create();
    if (e.ok())
        e = work.open();
    auto &w = kmdata::WKMTMP1_RECORD(db);
    // The loop condition tests e as well, so the first failed insert ends the writing and leads to
    // the message below. A failed create or open skips the loop entirely.
    for (std::size_t i = 0; e.ok() && i < d->result.hits.size(); ++i) {
        const Hit &h = d->result.hits[i];
        work.clearBuffer();
        w.DBNAME = h.database;
        if (d->kind == Kind::Phone || d->kind == Kind::Email) {
            w.NAME1 = h.name;
            w.COMPANY_NAME = h.company;
            if (d->kind == Kind::Phone)
                w.PHONE1 = h.text;
            else
                w.E_ADDRESS1 = h.text;
            showFrameStatus(QStringLiteral("Generating report  ") + h.name);
        } else {
            // The contact text is split at a fixed position. A text of 55 characters is padded to
            // 80: the first 40 go to NAME1, the other 15 and 25 blanks to COMPANY_NAME.
            const QString contact = rt::padToWidth(h.text, 80);
            w.NAME1 = contact.left(40);
            w.COMPANY_NAME = contact.mid(40);
            w.ADDRESS1 = h.label;
            w.ADDRESS2 = h.matched;
            showFrameStatus(QStringLiteral("Generating report  ") + h.text);
        }
        e = work.insert();
    }
    work.close();
    showFrameStatus(QString());
    if (!e.ok()) {
        GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to write the report rows."), &work);
        // The path set above must not stay on this context after the return, because cleanup
        // removes the folder it points into. The same reset follows the report.
        db.setFileName(kmdata::WKMTMP1::info(), QString());
        return;
    }
    QString title;
    const QString chosen = d->database->currentText();
    const bool all = d->databaseCode() == kAll;
    if (d->kind == Kind::Duplicate) {
        title = all ? QStringLiteral("Contacts duplicate records for all databases")
                    : QStringLiteral("Contacts duplicate records for database ") + chosen;
    } else {
        title = QStringLiteral("Contacts matching a search string of \"") + rt::clip(d->text->text()) + u'"'
            + (all ? QStringLiteral(" for all databases") : QStringLiteral(" for database ") + chosen);
    }
    // The folder lasts only until cleanup goes out of scope at the end of this function, so the
    // report has to be done with the table when KMRPTA returns.
    KMRPTA(rt::cutToWidth(title, 80), path, d->shape.report);
    db.setFileName(kmdata::WKMTMP1::info(), QString());
}

// Checks the right first, then the selection and the database, and only then reads the record. The
// hit carries just the key, so the contact is fetched into the context's record buffer before the
// form is called with that context.
void QuickSearchWindow::goTo()
{
    if (!goToGranted(d->kind)) {
        OverWrite2(QString(), QString(), noAccessText());
        return;
    }
    const int row = selectedRow();
    if (row < 0) {
        inform(QStringLiteral("No contact selected."));
        return;
    }
    const Hit &hit = d->result.hits[std::size_t(row)];
    // The fetch below reads through the window's own context, so a hit found in another database
    // is turned away before its key is looked up here.
    if (!rt::equalsFixed(hit.database, GV_CSYSTEM.KM.COMNAME.str())) {
        inform(QStringLiteral("Cannot go to contact record which is not the active database."));
        return;
    }
    abc::Context &db = kmsys::records(context());
    abc::FileManager &file = kmdata::Access_KM_CONTACT(db);
    store::Error e = GV_CHKOPEN.OPENFILE(file);
    if (e.ok()) {
        file.clearBuffer();
        kmdata::KM_CONTACT_RECORD(db).OID = hit.oid;
        e = file.fetch("PK_OID");
    }
    if (!e.ok()) {
        inform(QStringLiteral("Unable to read contact record.|") + e.text());
        return;
    }
    // The request tells the form to change the record just fetched, and the response is reset so
    // that no earlier answer remains. Both must be set before the call.
    context().GLOBALREQUEST() = ui::ChangeRecord;
    context().GLOBALRESPONSE() = ui::NoResponse;
    UpdateContacts(context());
}

// The received mail of the selected hit, in the mail library's viewer; no hit, nothing to show.
void QuickSearchWindow::mailProperties()
{
    // No database check is needed as in goTo(), because start() gives the mail search the active
    // database only.
    const int row = selectedRow();
    if (row < 0)
        return;
    // The dispatcher tests false when the library cannot be had, and the user is then told that
    // the command is not available.
    if (LibraryDispatcher kmpost = libraryDispatcher(QStringLiteral("kmpost")))
        kmpost(d->result.hits[std::size_t(row)].oid, QString(), 204);
    else
        commandNotAvailable();
}

// Works like goTo() without the check of a right: the selection and the database are tested first,
// then the link record is fetched by its key and its document opened.
void QuickSearchWindow::openDocument()
{
    const int row = selectedRow();
    if (row < 0) {
        inform(QStringLiteral("No contact selected."));
        return;
    }
    const Hit &hit = d->result.hits[std::size_t(row)];
    if (!rt::equalsFixed(hit.database, GV_CSYSTEM.KM.COMNAME.str())) {
        inform(QStringLiteral("Cannot open document links record which is not the active database."));
        return;
    }
    abc::Context &db = kmsys::records(context());
    abc::FileManager &file = kmdata::Access_KM_DOCS(db);
    store::Error e = GV_CHKOPEN.OPENFILE(file, QStringLiteral("S"));
    // The fetch is tried only after a successful open, so e holds the first error of the two and
    // one test below covers both.
    if (e.ok()) {
        file.clearBuffer();
        kmdata::KM_DOCS_RECORD(db).OID = hit.oid;
        e = file.fetch("PK_OID");
    }
    if (!e.ok()) {
        GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to read document links record."), &file);
        return;
    }
    const auto &doc = kmdata::KM_DOCS_RECORD(db);
    CDOCLINKOBJ opener(db);
    // Any non-zero OPEN_METHOD is passed on as 1.
    opener.OPENDOCUMENT(doc.APPS.str(), doc.FOLDER1.str(), doc.OPEN_METHOD != 0 ? 1 : 0, window());
}

std::unique_ptr<ui::WindowManager> makeQuickSearch(ui::WindowContext &context, Kind kind)
{
    return std::make_unique<QuickSearchWindow>(context, kind);
}

namespace
{
// The window is created inside the callback, with the context handed to it there. The kind is
// captured by value because the callback may run after this function has returned.
int startSearch(Kind kind)
{
    return ui::WindowManager::startThread([kind](ui::WindowContext &c) { return makeQuickSearch(c, kind); });
}
} // namespace

// The six entry points differ only in the kind they pass. Their names equal the procedure strings
// in the shapes, which the constructor gives to the base class, so a renamed function needs its
// shape changed too.
int Q_Contact()
{
    return startSearch(Kind::Contact);
}

int Q_PhonesNo()
{
    return startSearch(Kind::Phone);
}

int Q_EmailAddress()
{
    return startSearch(Kind::Email);
}

int Q_ContactDuplicate()
{
    return startSearch(Kind::Duplicate);
}

int Q_DocumentLinks()
{
    return startSearch(Kind::Document);
}

int Q_EmailMsg()
{
    return startSearch(Kind::Mail);
}
