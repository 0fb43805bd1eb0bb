/*
 * Shows the log of faxed quick letters, with the sendings in an upper list and the recipients of
 * the highlighted sending in a lower one, and lets the user act on either. Moving in the upper
 * list or switching the recipient tab runs fillRecipients, which remembers the sending's OID and
 * list, sets the totals and reads the first page of rows. Scrolling to the bottom reads further
 * pages. The button actions check a right first, then work from that remembered state and refill
 * afterwards. Records are reached through buffers shared by the context, so a lookup clears the
 * buffer, sets the key and fetches.
 */
#include "desk/faxlog.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/hv_comm.h"
#include "data/dictionary/tables/hv_note_memo.h"
#include "data/dictionary/tables/hv_notes.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_mlog.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "desk/quickletterfax.h"
#include "desk/quickletters.h"
#include "mail/objects/sendinglog.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/tablerows.h"
#include "sys/records.h"
#include "sys/checkaccess.h"
#include "sys/overwrite.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QTreeWidget>

using namespace kmdata;

namespace
{

// The log's buttons, each asked when pressed.
constexpr std::int32_t kFaxLogChangeRight = 2040;
constexpr std::int32_t kFaxLogDeleteRight = 2041;
constexpr std::int32_t kFaxLogEditLetterRight = 2042;
constexpr std::int32_t kFaxLogRefaxRight = 2043;
constexpr std::int32_t kFaxLogChangeNumberRight = 2044;
constexpr std::int32_t kFaxLogDeleteRecipientRight = 2045;

} // namespace

namespace faxletters
{

// Turns the SYSTEM2 code of a log row into the Remark column's text. A code that matches none of
// the tests, such as the 0 that LogFaxNoForm::save writes for a filled number, gives an empty
// remark.
QString remarkOf(int system2)
{
    if (system2 == 1)
        return QStringLiteral("Duplicate fax number");
    if (system2 == 2)
        return QStringLiteral("Blank fax number");
    if (system2 == kUndiallableNumber)
        return QStringLiteral("Fax number cannot be dialled");
    return QString();
}

} // namespace faxletters

// Keeps just the OID of the log row. Init and save each fetch the row by it, so no record has to
// stay in the shared buffer while the form is open.
LogFaxNoForm::LogFaxNoForm(ui::WindowContext &context, const QString &logOid)
    : ui::WindowManager(context, QStringLiteral("UpdateLogFaxNo"))
    , m_logOid(logOid)
{
}

// Reads the log row, the contact's name and the profile's fax numbers into local strings, then
// builds the controls from them. A level other than Benign leaves before any control has been
// made.
rt::Level LogFaxNoForm::Init()
{
    setTitle(QStringLiteral("Change recipient fax number"));
    abc::Context &db = kmsys::records(context());
    abc::FileManager &log = Access_KM_MLOG(db);
    KM_MLOG_Record &r = KM_MLOG_RECORD(db);
    // OPENFILE answers true on failure, and the chain stops at the first table that will not open.
    // The tables must be open before the fetches below.
    if (GV_CHKOPEN.OPENFILE(log) || GV_CHKOPEN.OPENFILE(Access_HV_COMM(db))
        || GV_CHKOPEN.OPENFILE(Access_KM_CONTACT(db)))
        return rt::Level::Notify;
    log.clearBuffer();
    r.OID = m_logOid;
    if (!log.fetch("PK_OID").ok())
        return rt::Level::Notify;
    // The stored status decides two things: "1" asks for confirmation here, with No as the
    // default, and later preselects "Sent" in the combo box.
    const QString stat = rt::clip(r.STAT.str());
    if (stat == QLatin1String("1")
        && !rt::confirm(
            QStringLiteral("Fax has been sent to recipient, are you sure you want to change fax no or status?"),
            rt::kInformationWindow, rt::Button::No))
        return rt::Level::Cancel;
    const QString number = rt::clip(r.EMAIL_ADDR.str());
    const QString contact = rt::clip(r.CONTACT_PERSON.str());
    abc::FileManager &contacts = Access_KM_CONTACT(db);
    contacts.clearBuffer();
    KM_CONTACT_RECORD(db).OID = contact;
    // A contact that cannot be found is no error: the name stays empty and the number can still be
    // changed.
    const QString name = contacts.fetch("PK_OID").ok() ? rt::clip(KM_CONTACT_RECORD(db).NAME1.str()) : QString();
    abc::FileManager &comms = Access_HV_COMM(db);
    HV_COMM_Record &comm = HV_COMM_RECORD(db);
    comms.clearBuffer();
    // The numbers come from the contact's HV_COMM row of type COMM and module MCR. Without such a
    // row both strings stay empty and the form opens all the same.
    comm.SOID = contact;
    comm.TYPE1 = "COMM";
    comm.SRC_MODULE = "MCR";
    QString fax1, fax2;
    if (comms.fetch("PK_SOID").ok()) {
        fax1 = rt::clip(comm.FAX1.str());
        fax2 = rt::clip(comm.FAX2.str());
    }

    // The fields sit on the one tab "General"; the profile's numbers in a group of their own.
    auto *sheet = new QTabWidget(window());
    sheet->setObjectName(QStringLiteral("Sheet"));
    auto *general = new QWidget(sheet);
    auto *page = new QVBoxLayout(general);
    sheet->addTab(general, QStringLiteral("General"));
    layout()->addWidget(sheet, 1);
    // The row lambda captures this pointer by reference, so pointing it at another layout moves
    // the rows made afterwards. That is how the later rows land inside the profile group.
    QVBoxLayout *into = page;
    const auto row = [this, &into](const QString &label) {
        auto *r = new QHBoxLayout;
        r->addWidget(new QLabel(label, window()));
        into->addLayout(r);
        return r;
    };
    // Returns the line edit so that the caller can keep it. Only the fax number's edit is kept, as
    // save needs to read it back.
    const auto edit = [this](QHBoxLayout *r, const QString &name, const QString &text, bool readOnly) {
        auto *e = new QLineEdit(text, window());
        e->setObjectName(name);
        e->setReadOnly(readOnly);
        r->addWidget(e, 1);
        return e;
    };
    m_status = new QComboBox(window());
    m_status->setObjectName(QStringLiteral("STAT"));
    m_status->addItem(QStringLiteral("Sent"), QStringLiteral("1"));
    m_status->addItem(QStringLiteral("Not Send"), QStringLiteral("2"));
    // Any stored status other than "1" shows as "Not Send", so pressing OK without touching the
    // box writes "2" for it.
    m_status->setCurrentIndex(stat == QLatin1String("1") ? 0 : 1);
    row(QStringLiteral("Status:"))->addWidget(m_status, 1);
    edit(row(QStringLiteral("Recipient:")), QStringLiteral("ContactName"), name, true);
    m_number = edit(row(QStringLiteral("Fax number:")), QStringLiteral("EMAIL_ADDR"), number, false);
    // Qt cuts text already in the edit to this length as well, so a longer stored number appears
    // shortened to 25 characters.
    m_number->setMaxLength(25);
    auto *profile = new QGroupBox(QStringLiteral("Contact fax number in contact profile:"), general);
    profile->setObjectName(QStringLiteral("ProfileFaxNumbers"));
    page->addWidget(profile);
    into = new QVBoxLayout(profile);
    QHBoxLayout *choice = row(QStringLiteral("Set to fax number:"));
    m_choice = new QSpinBox(window());
    m_choice->setObjectName(QStringLiteral("FAXSEL"));
    m_choice->setRange(0, 3);
    m_choice->setValue(2);
    choice->addWidget(m_choice);
    // The two numbers are captured by value because the button is pressed after Init has returned
    // and its locals are gone. Choice 1 copies Fax 1 and choice 2 copies Fax 2 into the edit; 0
    // and 3 leave it as it is. Nothing is stored until OK.
    addButton(
        QStringLiteral("Set"), QStringLiteral("Set"),
        [this, fax1, fax2] {
            if (m_choice->value() == 1)
                m_number->setText(fax1);
            else if (m_choice->value() == 2)
                m_number->setText(fax2);
        },
        choice);
    edit(row(QStringLiteral("Fax 1:")), QStringLiteral("FAX1"), fax1, true);
    edit(row(QStringLiteral("Fax 2:")), QStringLiteral("FAX2"), fax2, true);
    page->addStretch(1);
    auto *buttons = new QHBoxLayout;
    addButton(
        QStringLiteral("OK"), QStringLiteral("OK"), [this] { save(); }, buttons);
    addButton(
        QStringLiteral("Cancel"), QStringLiteral("Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
    layout()->addLayout(buttons);
    return rt::Level::Benign;
}

// Writes number, status and mark to the log row in one transaction, and posts completion only
// after the commit. A refused blank number or a store error returns early, so the form stays open
// with the user's input.
void LogFaxNoForm::save()
{
    const QString number = rt::clip(m_number->text());
    if (number.isEmpty()
        && !rt::confirm(
            QStringLiteral("Fax number is blank. Do you want to save it?"), rt::kInformationWindow, rt::Button::No)) {
        m_number->setFocus();
        return;
    }
    abc::Context &db = kmsys::records(context());
    abc::FileManager &log = Access_KM_MLOG(db);
    KM_MLOG_Record &r = KM_MLOG_RECORD(db);
    // From here the first error is kept in e and skips the remaining steps, so the commit is
    // reached only when the transaction, the fetch and the update have all succeeded.
    store::Transaction unit(db.session(), { log.fileName() });
    store::Error e = unit.error();
    if (!e) {
        // The row is fetched again because the shared buffer may have been used for another record
        // since Init. It also lets the fields not set below keep their stored values through the
        // update.
        log.clearBuffer();
        r.OID = m_logOid;
        e = log.fetch("PK_OID");
    }
    if (!e) {
        // The mark follows from the number: a blank one stores 2 and lists as "Blank fax number",
        // while "5551234" stores 0 and lists without a remark. An undiallable mark is replaced in
        // the same way, as the number's form is not examined here.
        r.EMAIL_ADDR = number;
        r.STAT = m_status->currentData().toString();
        // Any number saved clears a duplicate mark.
        r.SYSTEM2 = number.isEmpty() ? 2 : 0;
        e = log.update();
    }
    if (!e)
        e = unit.commit();
    if (e) {
        unit.rollback();
        rt::message(QStringLiteral("Unable to update record of km_mlog.|") + e.text());
        return;
    }
    post(ui::RequestCompleted);
}

// The sendings above: each tab's locator has its own prompt.
class FaxLogWindow::SendingsBrowse : public ui::BrowseClass
{
public:
    using ui::BrowseClass::BrowseClass;
    // The base class must run first, since it returns the order now in force. Order 0 is the date
    // order because Init adds that one first; adding the orders in another sequence would mix up
    // the prompts.
    int ResetSort(bool force) override
    {
        const int order = ui::BrowseClass::ResetSort(force);
        setFindPrompt(order == 0 ? QStringLiteral("Find by date:") : QStringLiteral("Find by letter name:"));
        return order;
    }
};

namespace
{
// Recipient rows read per page of the lower list.
constexpr int kRecipientPage = 100;
} // namespace

FaxLogWindow::FaxLogWindow(ui::WindowContext &context)
    : ui::WindowManager(context, QStringLiteral("BrowseFaxQuickLetterLog"))
{
    setRemembersPlacement(true);
}

// Defined after SendingsBrowse, where that class is complete: a smart pointer can delete an object
// only where its full type is known.
FaxLogWindow::~FaxLogWindow() = default;

abc::Context &FaxLogWindow::records()
{
    return kmsys::records(context());
}

// Opens the tables, sets up the upper list, then builds the tabs, tree and totals that
// fillRecipients uses. The sequence matters, because the signals connected on the way call into
// those widgets.
rt::Level FaxLogWindow::Init()
{
    setTitle(QStringLiteral("Quick Letter Fax Logs"));
    abc::Context &db = records();
    // The tables are opened before the row sources are built on them, and the first failure ends
    // Init.
    for (abc::FileManager *fm :
        { &Access_HV_NOTES(db), &Access_HV_NOTE_MEMO(db), &Access_KM_CONTACT(db), &Access_KM_MLOG(db) })
        if (GV_CHKOPEN.OPENFILE(*fm))
            return rt::Level::Notify;
    m_noteRows = std::make_unique<ui::TableRows>(Relate_HV_NOTES(db));
    m_logRows = std::make_unique<ui::TableRows>(Relate_KM_MLOG(db));
    if (!m_noteRows->openResult().ok() || !m_logRows->openResult().ok())
        return rt::Level::Notify;

    // The date format comes from the system settings, with "@d6" when none is set. The column and
    // the date locator share it, so a date is typed as it is displayed.
    QString picture = rt::clip(GV_CSYSTEM.FM.DT.str());
    if (picture.isEmpty())
        picture = QStringLiteral("@d6");
    const QString src = faxletters::kLogModule;
    m_sendings = std::make_unique<SendingsBrowse>(*this, *m_noteRows, *m_noteRows);
    ui::BrowseClass &b = *m_sendings;
    // Both orders must limit the list to the same module, or the two tabs would show different
    // notes. The date order does so by a condition on the rows, the name order by a range on its
    // key.
    b.addSortOrder(ui::SortOrder::on(QStringLiteral("DK_DATE_CREATED"))
                       .when(ui::RowCondition::is(QStringLiteral("NOTE_MODULE"), src))
                       .locate(ui::LocatorKind::Incremental, QStringLiteral("DATE_CREATED"), picture));
    b.addSortOrder(ui::SortOrder::on(QStringLiteral("DK_NOTE_MODULE"))
                       .range({ src })
                       .locate(ui::LocatorKind::Incremental, QStringLiteral("SUBJECT1")));
    // The tabs are added in the sequence of the sort orders above: the first goes with the date,
    // the second with the letter name.
    b.addTab(QStringLiteral("By Date"));
    b.addTab(QStringLiteral("By Letter Name"));
    b.addColumn(QStringLiteral("Date"), QStringLiteral("DATE_CREATED"), picture);
    b.addColumn(QStringLiteral("Time"), QStringLiteral("TIME_CREATED"), QStringLiteral("@t3"));
    b.addColumn(QStringLiteral("Letter Name"), QStringLiteral("SUBJECT1"), QStringLiteral("@s80"));
    b.addColumn(QStringLiteral("Created by"), QStringLiteral("CREATED_BY"), QStringLiteral("@s15"));
    b.setButtons(false, true, true);
    b.setUpdateProcedure([this](ui::WindowContext &c) { sendingForm(c); });
    b.open();

    m_tabs = new QTabBar(window());
    m_tabs->setObjectName(QStringLiteral("RECIPIENTTABS"));
    // The positions carry meaning: fillRecipients and readMoreRecipients treat 0 as all, 1 as sent
    // and 2 as not sent. Reordering the captions means changing both.
    for (const char *tab : { "All", "Sent To", "Not Send" })
        m_tabs->addTab(QString::fromLatin1(tab));
    layout()->addWidget(m_tabs);
    // Connected only after the tabs exist. QTabBar emits currentChanged when its first tab is
    // added, and fillRecipients would then run before the tree and the totals label are created.
    QObject::connect(m_tabs, &QTabBar::currentChanged, window(), [this] { fillRecipients(); });
    m_recipients = new QTreeWidget(window());
    m_recipients->setObjectName(QStringLiteral("RECIPIENTS"));
    m_recipients->setRootIsDecorated(false);
    m_recipients->setUniformRowHeights(true);
    m_recipients->setHeaderLabels({ QStringLiteral("Recipient"), QStringLiteral("Fax No"), QStringLiteral("Remark") });
    layout()->addWidget(m_recipients, 1);
    // Reaching the bottom loads the next page. The added rows raise the scroll bar's maximum, so
    // the next arrival at the bottom triggers another read.
    QObject::connect(m_recipients->verticalScrollBar(), &QScrollBar::valueChanged, m_recipients, [this](int v) {
        if (v == m_recipients->verticalScrollBar()->maximum())
            readMoreRecipients();
    });
    m_totals = new QLabel(window());
    m_totals->setObjectName(QStringLiteral("TOTALS"));
    layout()->addWidget(m_totals);

    auto *lower = new QHBoxLayout;
    addButton(
        QStringLiteral("ChangeFaxNo"), QStringLiteral("Change fax no / &Status"), [this] { changeRecipient(); }, lower);
    addButton(
        QStringLiteral("DeleteRecipient"), QStringLiteral("Dele&te recipient"), [this] { deleteRecipient(); }, lower);
    addButton(
        QStringLiteral("EditLetter"), QStringLiteral("Edit &Letter"), [this] { editLetter(); }, lower);
    addButton(
        QStringLiteral("ReFax"), QStringLiteral("&Re-Fax"), [this] { refax(); }, lower);
    lower->addStretch(1);
    layout()->addLayout(lower);
    // The view or its selection model may be null, in which case nothing is connected. Otherwise a
    // move in the upper list refills the lower one.
    if (QItemSelectionModel *sel = b.view() ? b.view()->selectionModel() : nullptr)
        QObject::connect(sel, &QItemSelectionModel::currentChanged, m_recipients, [this] { fillRecipients(); });
    // Fills the lower list for the row highlighted at opening, which the connections just made
    // need not have reported.
    fillRecipients();
    return rt::Level::Benign;
}

// Takes the answer of CHECKACCESS2 and, on a refusal, shows the no-access text itself. Callers
// therefore just return on false without a message of their own.
bool FaxLogWindow::allowed(const QString &answer)
{
    if (accessGranted(answer))
        return true;
    OverWrite2(QString(), QString(), noAccessText());
    return false;
}

QString FaxLogWindow::sendingOid() const
{
    return m_sendOid;
}

// Brings the remembered sending into the HV_NOTES buffer, which may hold another note by now.
// False means that no sending is highlighted or its note cannot be fetched.
bool FaxLogWindow::loadSending()
{
    abc::Context &db = records();
    abc::FileManager &notes = Access_HV_NOTES(db);
    notes.clearBuffer();
    HV_NOTES_RECORD(db).OID = m_sendOid;
    return !m_sendOid.isEmpty() && notes.fetch("PK_OID").ok();
}

// The upper list's Change and Delete: the letter copy's form, each behind its own right.
void FaxLogWindow::sendingForm(ui::WindowContext &c)
{
    const std::int32_t request = c.GLOBALREQUEST();
    // Set before the rights check so that a refusal goes back to the list as a cancelled request.
    c.GLOBALRESPONSE() = ui::RequestCancelled;
    // Deleting asks for its own right; any other request is checked against the change right.
    const QString access = request == ui::DeleteRecord
        ? CHECKACCESS2(GV_CSYSTEM.UP.OID.str(), kFaxLogDeleteRight)
        : CHECKACCESS2(GV_CSYSTEM.UP.OID.str(), kFaxLogChangeRight);
    if (!allowed(access))
        return;
    UpdateLetter(c);
    fillRecipients();
}

// The lower list again from its top: the counts of the tab's view by count queries, then the first
// page of its rows by key.
void FaxLogWindow::fillRecipients()
{
    // Paging state is reset together with the rows. A leftover last recipient would make the new
    // list start in the middle, and a leftover end flag would keep it empty.
    m_recipients->clear();
    m_lastRecipient.reset();
    m_recipientsEnd = false;
    m_all = m_sent = m_notSent = 0;
    abc::Context &db = records();
    m_sendOid.clear();
    m_sendList.clear();
    // With an empty upper list, or a row that cannot be loaded, the OID stays empty: the totals
    // read 0 and no recipients are fetched.
    if (m_sendings->highlighted() >= 0 && m_sendings->loadHighlighted()) {
        // Copied out of the buffer because later lookups overwrite it. refax and the page reads
        // use these copies.
        m_sendOid = rt::clip(HV_NOTES_RECORD(db).OID.str());
        m_sendList = rt::clip(HV_NOTES_RECORD(db).NEXT_LEVEL.str());
    }
    const int tab = m_tabs->currentIndex();
    if (!m_sendOid.isEmpty()) {
        kmcrm::SendingCounts counts;
        if (const store::Error e = kmcrm::countSendingLog(db, m_sendOid, counts))
            GV_CTERMS.showError(QStringLiteral("Unable to count the sending log."), e);
        // The counts follow the tab: on "Sent To" nothing is not sent, and the other way round.
        m_sent = tab == 2 ? 0 : int(counts.sent);
        m_notSent = tab == 1 ? 0 : int(counts.notSent);
        // With 6 sent and 4 not sent, "Sent To" shows Total=6, Sent=6, Not Send=0. On "All" the
        // total is the query's own count rather than the sum of the two.
        m_all = tab == 0 ? int(counts.total) : m_sent + m_notSent;
    }
    m_totals->setText(QStringLiteral("Total=%1   Sent=%2   Not Send=%3").arg(m_all).arg(m_sent).arg(m_notSent));
    readMoreRecipients();
    // Making the first row current gives the recipient buttons a row to work on straight away.
    if (m_recipients->topLevelItemCount() > 0)
        m_recipients->setCurrentItem(m_recipients->topLevelItem(0));
}

// Appends one page to the tree, resuming after the last recipient read. With 250 recipients the
// first call brings rows 1 to 100 and the second goes on from row 101. Once the end flag is set,
// further scrolling reads nothing until fillRecipients resets it.
void FaxLogWindow::readMoreRecipients()
{
    if (m_recipientsEnd || m_sendOid.isEmpty()) {
        m_recipientsEnd = true;
        return;
    }
    const int tab = m_tabs->currentIndex();
    // The tab becomes a STAT filter, and an empty string stands for no filter.
    const QString stat = tab == 1 ? QStringLiteral("1") : tab == 2 ? QStringLiteral("2") : QString();
    const kmcrm::LogPage page
        = kmcrm::sendingLogPage(records(), *m_logRows, m_sendOid, stat, m_lastRecipient, kRecipientPage);
    m_recipientsEnd = page.end;
    m_lastRecipient = page.last;
    for (const kmcrm::LogPageRow &row : page.rows) {
        auto *item = new QTreeWidgetItem(m_recipients, { row.name, row.address, faxletters::remarkOf(row.system2) });
        // The hidden data is what the actions rely on: column 0 carries the log row's OID and
        // column 1 its status. deleteRecipient uses the latter to decide whether to ask.
        item->setData(0, Qt::UserRole, row.oid);
        item->setData(1, Qt::UserRole, row.stat);
    }
}

// The right is checked first, so a refused user causes no fetch. loadSending then puts the note in
// the shared buffer, as the editor is called without an OID.
void FaxLogWindow::editLetter()
{
    if (!allowed(CHECKACCESS2(GV_CSYSTEM.UP.OID.str(), kFaxLogEditLetterRight)) || !loadSending())
        return;
    EditQuickLetter(context(), window());
    // The upper list is re-read before the lower one, because fillRecipients takes its sending
    // from the row highlighted there.
    m_sendings->resetFromFile();
    fillRecipients();
}

// Hands the remembered OID and list to the resend window and does nothing when no sending is
// highlighted. Both lists are read again once that window closes.
void FaxLogWindow::refax()
{
    if (!allowed(CHECKACCESS2(GV_CSYSTEM.UP.OID.str(), kFaxLogRefaxRight)) || sendingOid().isEmpty())
        return;
    std::unique_ptr<ui::WindowManager> w = makeQuickLetterFaxResend(context(), m_sendOid, m_sendList);
    w->run();
    m_sendings->resetFromFile();
    fillRecipients();
}

// Edits the current recipient by OID. The refill afterwards deletes the tree items, so the item
// pointer must not be used past that call.
void FaxLogWindow::changeRecipient()
{
    if (!allowed(CHECKACCESS2(GV_CSYSTEM.UP.OID.str(), kFaxLogChangeNumberRight)))
        return;
    const QTreeWidgetItem *item = m_recipients->currentItem();
    if (!item)
        return;
    LogFaxNoForm form(context(), item->data(0, Qt::UserRole).toString());
    form.run();
    fillRecipients();
}

void FaxLogWindow::deleteRecipient()
{
    if (!allowed(CHECKACCESS2(GV_CSYSTEM.UP.OID.str(), kFaxLogDeleteRecipientRight)))
        return;
    const QTreeWidgetItem *item = m_recipients->currentItem();
    if (!item)
        return;
    // Only a row marked sent needs a confirmation; others are deleted at once. The status is the
    // one read when the list was filled, not a fresh one from the table.
    if (item->data(1, Qt::UserRole).toString() == QLatin1String("1")
        && !rt::confirm(QStringLiteral("Fax has been sent to recipient, are you sure you want to delete log record?"),
            rt::kInformationWindow, rt::Button::No))
        return;
    abc::Context &db = records();
    abc::FileManager &log = Access_KM_MLOG(db);
    // As in LogFaxNoForm::save, the first error skips the later steps, so the deletion is
    // committed only if the row was found and removed.
    store::Transaction unit(db.session(), { log.fileName() });
    store::Error e = unit.error();
    if (!e) {
        log.clearBuffer();
        KM_MLOG_RECORD(db).OID = item->data(0, Qt::UserRole).toString();
        e = log.fetch("PK_OID");
        if (!e)
            e = log.remove();
        if (!e)
            e = unit.commit();
    }
    if (e) {
        unit.rollback();
        rt::message(QStringLiteral("Unable to delete record of km_mlog.|") + e.text());
    }
    // Runs after a failure too, so the list and totals show what the table really holds.
    fillRecipients();
}

namespace
{

// ViewFaxLetter: the letter copy of one sending, read-only.
class FaxLetterView : public ui::WindowManager
{
public:
    FaxLetterView(ui::WindowContext &context, const QString &noteOid)
        : ui::WindowManager(context, QStringLiteral("ViewFaxLetter"))
        , m_oid(rt::clip(noteOid))
    {
    }

    // Shows the stored letter in a read-only text box. A failed open, an empty OID and a missing
    // note all end in the same message, and the window does not open.
    rt::Level Init() override
    {
        setTitle(QStringLiteral("View Fax Letter"));
        abc::Context &db = kmsys::records(context());
        abc::FileManager &notes = Access_HV_NOTES(db);
        notes.clearBuffer();
        HV_NOTES_RECORD(db).OID = m_oid;
        if (GV_CHKOPEN.OPENFILE(notes) || m_oid.isEmpty() || !notes.fetch("PK_OID").ok()) {
            rt::message(QStringLiteral("Unable to get fax record."));
            return rt::Level::Notify;
        }
        auto *view = new QTextEdit(window());
        view->setObjectName(QStringLiteral("FAXLETTER"));
        view->setReadOnly(true);
        // Turns off Qt's standard context menu for the text box, which would otherwise offer
        // entries such as Copy and Select All.
        view->setContextMenuPolicy(Qt::NoContextMenu);
        letters::showRtf(*view, faxletters::letterText(db, m_oid));
        layout()->addWidget(view, 1);
        return rt::Level::Benign;
    }

private:
    QString m_oid;
};

} // namespace

// Builds the view on the stack and runs it here, so it is gone when the call returns.
// makeViewFaxLetter instead hands over a view that has not been run, for the caller to own and
// start.
void ViewFaxLetter(ui::WindowContext &context, const QString &noteOid)
{
    FaxLetterView view(context, noteOid);
    view.run();
}

std::unique_ptr<ui::WindowManager> makeViewFaxLetter(ui::WindowContext &context, const QString &noteOid)
{
    return std::make_unique<FaxLetterView>(context, noteOid);
}

// Returns the log window without running it; the tables are opened and the lists built in its
// Init, not here.
std::unique_ptr<ui::WindowManager> makeBrowseFaxQuickLetterLog(ui::WindowContext &context)
{
    return std::make_unique<FaxLogWindow>(context);
}
