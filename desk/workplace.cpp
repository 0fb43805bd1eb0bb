/*
 * Shows the contacts that meet a criterion in a list, with tabs around it for birthdays, to-do
 * tasks, activities, documents, notes and history. Init opens the tables, builds the pages, lets
 * settings read the view set, sort and criterion, and then loads the contacts in short slices
 * driven by a timer, so the window keeps answering meanwhile. Documents, notes and history follow
 * the contact that is current in the list and are refilled when their tab is chosen. Forms share
 * record buffers with this code through the window's context, so a record is fetched into its
 * buffer before its form is called. After a contact form, followContactForm corrects that one row
 * without a reload. The refresh dialog edits the criterion, after which settings and the loading
 * run again.
 */
#include "desk/workplace.h"

#include "objects/contacts/activity.h"
#include "objects/contacts/comm.h"
#include "objects/filters/criteria.h"
#include "objects/documents/doclink.h"
#include "objects/contacts/email.h"
#include "objects/contacts/requestletters.h"
#include "objects/contacts/userfields.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/a_km_act.h"
#include "data/dictionary/tables/hv_comm.h"
#include "data/dictionary/tables/km_act.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_docs.h"
#include "data/dictionary/tables/km_member.h"
#include "data/dictionary/tables/km_userfld.h"
#include "data/dispatchers.h"
#include "data/framestatus.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "data/menutexts.h"
#include "desk/broadcastviewer.h"
#include "desk/kmdesk.h"
#include "desk/todo.h"
#include "desk/workplacerules.h"
#include "platform/abc/context.h"
#include "platform/ui/buttonflow.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/filemessage.h"
#include "platform/rt/inifile.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/table.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "sys/checkaccess.h"
#include "sys/lookups/companies.h"
#include "sys/lookups/controlcodes.h"
#include "sys/overwrite.h"
#include "sys/userrecord.h"
#include "util/shell.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace wp = desk::workplace;

namespace desk::workplace
{

namespace
{

// Holds the one fax letter viewer of the process. It starts as an empty function, which
// viewHistoryEntry tests before calling. As a local static it is built on first use, so a setter
// called early during start-up already finds it.
FaxLetterViewer &faxViewer()
{
    static FaxLetterViewer viewer;
    return viewer;
}

FilesChooser &filesChooser()
{
    // The default opens the desktop's file dialog. setFilesChooser can put any other function
    // here, for instance one that returns fixed names without showing a dialog.
    static FilesChooser chooser = [](const QString &title) {
        return QFileDialog::getOpenFileNames(nullptr, title, QString(), QStringLiteral("All files (*)"));
    };
    return chooser;
}

} // namespace

const FaxLetterViewer &faxLetterViewer()
{
    return faxViewer();
}

QStringList chooseFiles(const QString &title)
{
    // An empty chooser gives an empty list, which quickInsert treats the same way as a cancelled
    // dialog.
    return filesChooser() ? filesChooser()(title) : QStringList();
}

void setFaxLetterViewer(FaxLetterViewer viewer)
{
    faxViewer() = std::move(viewer);
}

FilesChooser setFilesChooser(FilesChooser chooser)
{
    // The former chooser is moved out and handed back, so the caller can put it in place again
    // later.
    FilesChooser old = std::move(filesChooser());
    filesChooser() = std::move(chooser);
    return old;
}

QString mailtoAddress(const QString &address)
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    // In decoded mode a percent sign in the stored address counts as a plain character. The full
    // encoding then escapes what a path cannot hold: a space becomes %20 and a question mark %3F,
    // so text in the address cannot begin a list of mail headers.
    url.setPath(rt::clip(address), QUrl::DecodedMode);
    return QString::fromLatin1(url.toEncoded(QUrl::FullyEncoded));
}

} // namespace desk::workplace

namespace
{

// Section of the user's ini file that settings reads and Kill writes. Another name here would lose
// the stored sort and criterion.
const QString kSection = QStringLiteral("MyWorkPlace");
const QString kHelpTopic = QStringLiteral("kestrova.chm::main_menu/myworkplace.htm");
const QString kReading = QStringLiteral("Status: reading contact record....");
// The time one loading slice may take before the window gets the event loop back.
constexpr int kSliceMs = 40;
// Pause between two slices. With slices of about 40 ms and pauses of 100 ms, loading takes some 29
// percent of the time (40 of 140 ms) and the rest is left for the user's input.
constexpr int kTickMs = 100;

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

void info(const QString &text)
{
    rt::message(text, rt::kInformationWindow, rt::Icon::Information);
}

// The contact library's forms, on this window's context (the library is reached through its
// dispatcher: it calls this one back).
void crm(ui::WindowContext &context, const QString &letter, std::int16_t command)
{
    // The scope lasts as long as the call into the library. If libraryDispatcher yields nothing,
    // no form opens. The handlers below use command 42 for the contact form, 44 for the company
    // form and 52 for the document link form.
    ui::CallingScope scope(context);
    if (LibraryDispatcher dispatch = libraryDispatcher(s("kmcrm")))
        dispatch(letter, QString(), command);
}

// Identifies the user for the access checks. This is the OID, not the USERID kept in m_user, which
// is what columns such as SALES_PERSON and CREATED_BY are compared with; the two must not be
// swapped.
QString me()
{
    return GV_CSYSTEM.UP.OID.str();
}

// A refused right shows the no-access box.
bool granted(const QString &answer)
{
    if (accessGranted(answer))
        return true;
    OverWrite2(QString(), QString(), noAccessText());
    return false;
}

QString datePicture()
{
    // A blank system setting falls back to @d6, so dates still come out in one fixed form.
    const QString p = rt::clip(GV_CSYSTEM.FM.DT.str());
    return p.isEmpty() ? s("@d6") : p;
}

QString formatDate(rt::Date d)
{
    // Date 0 stands for no date and gives an empty cell; any other date is passed to FORMAT as its
    // plain number.
    return d == 0 ? QString() : rt::FORMAT(QString::number(d), datePicture()).trimmed();
}

QString formatTime(rt::Time t)
{
    return t == 0 ? QString() : rt::FORMAT(QString::number(t), s("@t3")).trimmed();
}

// Builds a read-only table with single, whole-row selection. The handlers rely on this: they take
// currentRow() as the one record to act on, so a selection of several rows or of loose cells would
// mean nothing to them.
QTableWidget *makeTable(QWidget *parent, const QString &name, const QStringList &headers)
{
    auto *t = new QTableWidget(0, int(headers.size()), parent);
    t->setObjectName(name);
    t->setHorizontalHeaderLabels(headers);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->horizontalHeader()->setStretchLastSection(true);
    t->verticalHeader()->hide();
    t->verticalHeader()->setDefaultSectionSize(t->verticalHeader()->defaultSectionSize() + 2);
    return t;
}

// Writes one row and hides the record's key on the item in column 0, where rowKey looks for it.
// The caller must set the row count first, because QTableWidget takes items only inside its
// present size. An item already in a cell is replaced and deleted by the table.
void setRow(QTableWidget *t, int row, const QStringList &texts, const QString &key)
{
    for (int c = 0; c < texts.size(); ++c) {
        auto *item = new QTableWidgetItem(texts.at(c));
        if (c == 0)
            item->setData(Qt::UserRole, key);
        t->setItem(row, c, item);
    }
}

// Gives an empty string for row -1 (nothing current) and for a row without a first item, so
// callers need a single test for "no record chosen".
QString rowKey(const QTableWidget *t, int row)
{
    const QTableWidgetItem *item = row >= 0 ? t->item(row, 0) : nullptr;
    return item ? item->data(Qt::UserRole).toString() : QString();
}

// One row of the contact list.
struct ContactRow {
    QStringList values; // the first 20 view-set columns
    // Apart from key, these are filled as soon as the contact is listed, also while loaded is
    // false, so the company, e-mail and web handlers can work with a row whose values have not
    // been read yet.
    QString oid, comOid, module, key, name1;
    bool loaded = true; // false: only its key is read; its values come when it is shown
};

// How many rows are loaded together when the list shows one that is not.
constexpr int kPageRows = 60;

// The contact list: rows kept in the order of their sort key (or, after a secondary sort, of the
// raw primary and secondary values).
class ContactModel : public QAbstractTableModel
{
public:
    // Must be in the order of less() when addRows is called, because addRows merges into it.
    // Whoever changes keys or the raw columns has to call resort afterwards, as chooseSort does.
    std::vector<ContactRow> rows;
    QStringList headers;
    int rawPrimary = -1; // >= 0: ordered by raw values of these columns
    int rawSecondary = -1;
    // Loads the values of the rows from this one on (a page), for rows read by key only.
    std::function<void(int row)> loadPage;

    // Qt asks item models for the children of each index, so a flat table has to answer 0 below a
    // valid parent.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(rows.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : wp::kShownColumns; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        // A row read by key is filled when the view first asks for its text, so scrolling drives
        // the loading. loadPage changes rows in place and neither adds nor removes any, which is
        // why it can run in the middle of a read by the view.
        if (!rows[std::size_t(index.row())].loaded && loadPage)
            loadPage(index.row());
        const ContactRow &r = rows[std::size_t(index.row())];
        return index.column() < r.values.size() ? r.values.at(index.column()) : QString();
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        // While headers has fewer entries than there are columns, a numbered title is used, such
        // as Column3 for section 2.
        if (o == Qt::Horizontal && role == Qt::DisplayRole)
            return section < headers.size() ? headers.at(section) : s("Column%1").arg(section + 1);
        return QAbstractTableModel::headerData(section, o, role);
    }

    bool less(const ContactRow &a, const ContactRow &b) const
    {
        // Without raw columns the prepared key decides. With them the primary values are compared
        // as text and the secondary values break a tie, so ("Berlin", "A") comes before ("Berlin",
        // "B"). value() gives an empty string for a column the row lacks, so an unfilled row would
        // sort first; the secondary sort therefore loads every row before it sets these columns.
        if (rawPrimary < 0)
            return a.key < b.key;
        const int p = QString::compare(a.values.value(rawPrimary), b.values.value(rawPrimary));
        if (p != 0)
            return p < 0;
        return a.values.value(rawSecondary) < b.values.value(rawSecondary);
    }

    // Adds rows in their place; equal rows keep the order they came in.
    void addRows(std::vector<ContactRow> batch)
    {
        if (batch.empty())
            return;
        // The batch alone is sorted and then merged with the rows already in order, which is
        // cheaper than sorting the whole list for each slice. With A, C, E in the list, a batch D,
        // B becomes B, D and the merge gives A, B, C, D, E. The reset makes the view forget its
        // current row, so a caller that wants to keep it has to note the OID first and select it
        // again.
        const auto cmp = [this](const ContactRow &a, const ContactRow &b) { return less(a, b); };
        std::stable_sort(batch.begin(), batch.end(), cmp);
        beginResetModel();
        const std::size_t old = rows.size();
        std::move(batch.begin(), batch.end(), std::back_inserter(rows));
        std::inplace_merge(rows.begin(), rows.begin() + std::ptrdiff_t(old), rows.end(), cmp);
        endResetModel();
    }
    void resort()
    {
        // Needed after the keys or the raw columns have changed. Like addRows it resets the model,
        // so the view's current row is lost.
        beginResetModel();
        std::stable_sort(
            rows.begin(), rows.end(), [this](const ContactRow &a, const ContactRow &b) { return less(a, b); });
        endResetModel();
    }
    // Searches row by row and gives -1 when the contact is not listed. The number found holds
    // until the next add, removal or sort.
    int find(const QString &oid) const
    {
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].oid == oid)
                return int(i);
        return -1;
    }
    void clear()
    {
        beginResetModel();
        rows.clear();
        endResetModel();
    }
    void removeOid(const QString &oid)
    {
        // An OID that is not listed is ignored, which lets followContactForm call this for a new
        // contact as well as for a changed one.
        const int at = find(oid);
        if (at < 0)
            return;
        beginRemoveRows({}, at, at);
        rows.erase(rows.begin() + at);
        endRemoveRows();
    }
    void headersChanged() { Q_EMIT headerDataChanged(Qt::Horizontal, 0, wp::kShownColumns - 1); }
};

struct BirthdayRow {
    rt::Date birthday = 0;
    // sortName is the name in upper case, so that people with the same birthday are ordered
    // without regard to case while name is shown as stored.
    QString name, oid, sortName;
};

// The window around the contact list. m_model holds the rows, currentOid() names the contact that
// the documents, notes and history tabs work on, and m_condition with its companion values decides
// which contacts are taken. settings has to run before startLoading, and startLoading before the
// first loadBatch.
class WorkPlaceWindow : public ui::WindowManager
{
public:
    // m_db is the record set of the calling context, so forms opened from here see the same
    // buffers. The other three contexts are built on the registry for this window, so the running
    // scan, the criteria object and the history object do not disturb the records the handlers
    // fetch.
    explicit WorkPlaceWindow(ui::WindowContext &context)
        : WindowManager(context, s("MyWorkPlace"))
        , m_db(kmsys::records(context))
        , m_scan(kmdata::registry())
        , m_own(kmdata::registry())
        , m_historyDb(kmdata::registry())
    {
        setRemembersPlacement(true);
    }

    rt::Level Init() override;
    void Kill() override;
    rt::Level TakeAccepted(const QString &control) override;

    // What tests look at.
    bool loading() const { return m_loading; }
    // Runs the remaining slices back to back instead of on timer ticks. It comes to an end because
    // loadBatch clears m_loading once the table is exhausted.
    void loadAll()
    {
        while (m_loading)
            loadBatch();
    }
    // Every row's values, for what orders by any column.
    void loadEveryRow()
    {
        // The whole list must be in before its rows are filled. loadPage fills up to 60 rows per
        // call, so the loop finds the following ones loaded and steps over them.
        loadAll();
        for (std::size_t i = 0; i < m_model.rows.size(); ++i)
            if (!m_model.rows[i].loaded)
                loadPage(int(i));
    }
    ContactModel &contacts() { return m_model; }
    const std::vector<BirthdayRow> &birthdays() const { return m_birthdays; }
    QTableView *contactView() const { return m_contactView; }
    void followContactForm(const QString &letter, const QString &oid);
    void jump(QChar letter);
    void chooseSort(int primaryColumn, int secondaryColumn);
    void selectTab(int tab) { m_sheet->setCurrentIndex(tab); }

private:
    void buildSheet();
    QWidget *contactsPage();
    QWidget *birthdayPage();
    QWidget *todoPage();
    QWidget *activitiesPage();
    QWidget *documentsPage();
    QWidget *notesPage();
    QWidget *historyPage();
    QWidget *webPage();
    void buildButtons();

    void settings();
    void startLoading();
    void loadBatch();
    void loadKeys();
    void endBatch(std::vector<ContactRow> batch, bool ended);
    std::optional<ContactRow> listedRow(const kmdata::KM_CONTACT_Record &kmc);
    void loadPage(int first);
    bool loadContact(ContactRow &row);
    std::optional<ContactRow> contactRow();
    bool isMember(const QString &contactOid);
    wp::ContactFacts factsOf(const kmdata::KM_CONTACT_Record &c);
    void addBirthday(const kmdata::KM_CONTACT_Record &c);
    void removeBirthday(const QString &oid);
    void showBirthdays();
    void showCount();

    void tabChanged(int tab);
    void fillTodo();
    void fillActivities();
    void fillDocuments();
    void fillNotes();
    void fillHistory(bool reload);

    QString currentOid() const;
    const ContactRow *currentRow() const;
    store::Error readContact(const QString &oid);
    void newContact();
    void editContact(const QString &letter);
    void company(const QString &letter);
    void copyContact();
    void mail(bool personal);
    void website();
    void activity(std::int32_t request);
    void todo(std::int32_t request);
    void openDocument();
    void document(const QString &letter);
    void quickInsert();
    void saveNote();
    void viewHistory();
    void go();
    void refresh();
    void resetLists();

    // Shared with the forms and lookups called from here: a fetch on it replaces the record buffer
    // that all of them see.
    abc::Context &m_db;
    abc::Context m_scan; // the name-order read of KM_CONTACT, apart from the handlers' keyed reads
    abc::Context m_own; // the criteria object's buffers
    abc::Context m_historyDb;
    std::unique_ptr<CCONTACTCRITERIA> m_criteria;
    std::unique_ptr<CCONTACTACTOBJ> m_history;
    QString m_user;

    std::int16_t m_condition = 0;
    // Which of these counts depends on m_condition: the group's code and OID for a member group,
    // the company's OID with its name in m_text for a company, and the text to match in m_text for
    // city, state, postal code and country.
    QString m_groupCode, m_groupOid, m_companyOid, m_text;
    // Once true, settings no longer takes the condition and the group from the ini file, so what
    // the refresh dialog chose stays in force while the window is open.
    bool m_byRefresh = false;
    int m_birthdayDays = 0;
    int m_activityDays = 0;
    rt::Date m_activityStart = 0, m_activityEnd = 0;
    // Field numbers of the view set in column order, index 0 being column 1. settings puts in
    // kDefaultViewSet when the user has none.
    std::vector<std::int16_t> m_fields;
    // The sort is remembered as a field number, and m_primaryColumn says where that field stands
    // in the present view set. settings and chooseSort change the two together.
    std::int16_t m_primaryField = 0;
    int m_primaryColumn = 0; // 1-based; 0 none
    QString m_listFormat;

    bool m_loading = false;
    bool m_firstLoad = true;
    // The list is read by key (the name key, a few columns per contact) and each row's values
    // are loaded when it is shown: when it is ordered by name and its criterion needs no address.
    bool m_byKey = false;
    // Built on m_scan's file manager and declared after m_scan, so it is destroyed before it.
    std::unique_ptr<abc::SliceReader> m_keys;
    std::vector<int> m_keyColumns;
    std::int64_t m_read = 0, m_total = 0;
    std::vector<ContactRow> m_pending;
    QTimer m_timer;

    ContactModel m_model;
    std::vector<BirthdayRow> m_birthdays;
    std::vector<desk::TodoRow> m_todo;
    QString m_docContact;
    // The contact whose note is in the editor. saveNote writes to this contact whatever row is
    // current by then; an empty owner means there is nothing to save.
    QString m_noteOwner, m_noteModule;
    // Activity code the history list is filtered by; ALL lets every entry through.
    QString m_historyCode = s("ALL");

    QTabWidget *m_sheet = nullptr;
    QLabel *m_criterion = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_msg = nullptr;
    QTableView *m_contactView = nullptr;
    QComboBox *m_orderBy = nullptr;
    QComboBox *m_orderBy2 = nullptr;
    QTableWidget *m_birthdayList = nullptr;
    QTableWidget *m_todoList = nullptr;
    QTableWidget *m_activityList = nullptr;
    QTableWidget *m_documentList = nullptr;
    QLabel *m_docHeading = nullptr;
    QLabel *m_noteHeading = nullptr;
    QPlainTextEdit *m_note = nullptr;
    QLabel *m_historyHeading = nullptr;
    QComboBox *m_historyChoice = nullptr;
    QTableWidget *m_historyList = nullptr;
    QLineEdit *m_url = nullptr;
};

rt::Level WorkPlaceWindow::Init()
{
    errors().SetProcedureName(procedure());
    setTitle(s("My Work Place"));
    setHelpTopic(kHelpTopic);
    m_user = rt::clip(GV_CSYSTEM.UP.USERID.str()).left(15);
    // These tables must open, or Init ends with Notify before anything is built. KM_MEMBER and
    // A_KM_ACT are opened later, at the point where a criterion or a tab needs them.
    for (abc::FileManager *fm : { &kmdata::Access_KM_CONTACT(m_db), &kmdata::Access_KM_CTRL(m_db),
             &kmdata::Access_KM_ACT(m_db), &kmdata::Access_KM_DOCS(m_db), &kmdata::Access_KM_COMPANY(m_db) })
        if (!GV_CHKOPEN.OPENFILE(*fm).ok())
            return rt::Level::Notify;
    // Opened again through m_scan, so the long read keeps its own position and buffer while the
    // handlers fetch contacts through m_db.
    if (!GV_CHKOPEN.OPENFILE(kmdata::Access_KM_CONTACT(m_scan)).ok())
        return rt::Level::Notify;
    // Both objects must be ready before the pages are built and settings runs: historyPage fills
    // its choice from ACTTYPEQ of m_history, and settings takes field names from the CONTFILTEROBJ
    // on which BUILDFIELDQ was called.
    m_criteria = std::make_unique<CCONTACTCRITERIA>(m_own);
    m_criteria->INIT(GV_CSYSTEM);
    m_criteria->CONTFILTEROBJ.BUILDFIELDQ();
    m_history = std::make_unique<CCONTACTACTOBJ>(m_historyDb);
    m_history->OPENACTQFILE = 1;
    m_history->INIT(GV_CSYSTEM);
    // The system's date is used when it is set, otherwise the computer's. settings then moves the
    // end date on by the user's number of days.
    m_activityStart = m_activityEnd = GV_CSYSTEM.KM.SYSDT != 0 ? GV_CSYSTEM.KM.SYSDT : rt::today();

    buildSheet();
    buildButtons();
    // Comes after buildSheet, because it fills the sort boxes, the column widths and the criterion
    // label made there.
    settings();
    window()->setMinimumSize(450, 300);
    if (window()->width() < 900)
        window()->resize(1000, 640);
    // With window() as context object the connection ends with the window. The timer goes on
    // ticking after the last slice, and those ticks do nothing until m_loading is set again.
    QObject::connect(&m_timer, &QTimer::timeout, window(), [this] {
        if (m_loading)
            loadBatch();
    });
    startLoading();
    m_firstLoad = true;
    // The first slice runs here and not on a timer tick, so the list can already have rows when
    // the window appears. The end of loadBatch starts the timer for the rest.
    loadBatch();
    return WindowManager::Init();
}

void WorkPlaceWindow::buildSheet()
{
    m_sheet = new QTabWidget(window());
    m_sheet->setObjectName(s("Sheet"));
    // Other code relies on the order of the tabs by number: tabChanged fills 2 to 6 (to do,
    // activities, documents, notes, history), and editContact takes 0 and 1 as the contact and
    // birthday lists. A tab added in between would shift these numbers.
    m_sheet->addTab(contactsPage(), s("&Special Interest Group"));
    m_sheet->addTab(birthdayPage(), s("&Birthday"));
    m_sheet->addTab(todoPage(), s("&To Do"));
    m_sheet->addTab(activitiesPage(), s("&Activities"));
    m_sheet->addTab(documentsPage(), s("Docu&ments"));
    m_sheet->addTab(notesPage(), s("Notes"));
    m_sheet->addTab(historyPage(), s("History"));
    m_sheet->addTab(webPage(), s("Web"));
    // Connected after the tabs are added, because adding the first tab already changes the current
    // index and would call tabChanged during the building.
    QObject::connect(m_sheet, &QTabWidget::currentChanged, window(), [this](int tab) { tabChanged(tab); });
    layout()->addWidget(m_sheet, 1);
}

QWidget *WorkPlaceWindow::contactsPage()
{
    auto *page = new QWidget(window());
    auto *v = new QVBoxLayout(page);
    m_criterion = new QLabel(page);
    m_criterion->setObjectName(s("SELECTCRITERIA"));
    v->addWidget(m_criterion);
    auto *sorts = new QHBoxLayout;
    sorts->addWidget(new QLabel(s("Sort By:"), page));
    m_orderBy = new QComboBox(page);
    m_orderBy->setObjectName(s("ORDERBY"));
    sorts->addWidget(m_orderBy, 1);
    sorts->addWidget(new QLabel(s("Secondary Sort:"), page));
    m_orderBy2 = new QComboBox(page);
    m_orderBy2->setObjectName(s("ORDERBY2"));
    sorts->addWidget(m_orderBy2, 1);
    v->addLayout(sorts);
    // activated is raised by the user's choice and not by setCurrentIndex, so settings can fill
    // and preset both boxes without starting a sort.
    QObject::connect(m_orderBy, QOverload<int>::of(&QComboBox::activated), window(),
        [this](int) { chooseSort(m_orderBy->currentData().toInt(), m_orderBy2->currentData().toInt()); });
    QObject::connect(m_orderBy2, QOverload<int>::of(&QComboBox::activated), window(), [this](int) {
        const int p = m_orderBy->currentData().toInt();
        const int q = m_orderBy2->currentData().toInt();
        // The secondary box orders by the raw text of both columns, whereas the primary box goes
        // through chooseSort and its prepared keys. A choice past the shown columns is ignored,
        // since a row keeps no value for it. Every row is loaded first, because one read by key
        // has no values to compare.
        if (p < 1 || p > wp::kShownColumns || q < 1 || q > wp::kShownColumns)
            return;
        loadEveryRow();
        m_model.rawPrimary = p - 1;
        m_model.rawSecondary = q - 1;
        m_model.resort();
    });
    m_contactView = new QTableView(page);
    m_contactView->setObjectName(s("LISTCONTACT"));
    // Set before setModel, since the view may ask for data as soon as it has the model.
    m_model.loadPage = [this](int row) { loadPage(row); };
    m_contactView->setModel(&m_model);
    m_contactView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_contactView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_contactView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_contactView->verticalHeader()->hide();
    m_contactView->verticalHeader()->setDefaultSectionSize(m_contactView->verticalHeader()->defaultSectionSize() + 2);
    // The double-click is sent as a press of EditContact, the name TakeAccepted ties to right
    // 1751, and not as a direct call of editContact.
    QObject::connect(m_contactView, &QTableView::doubleClicked, window(), [this] { press(s("EditContact")); });
    v->addWidget(m_contactView, 1);
    auto *letters = new QHBoxLayout;
    letters->setSpacing(1);
    addButton(
        s("Letter0"), s("123"), [this] { jump(u'0'); }, letters);
    for (char c = 'A'; c <= 'Z'; ++c) {
        // The lambda below captures the letter by value, so each button keeps its own.
        const QChar letter = QLatin1Char(c);
        QAbstractButton *b = addButton(
            s("Letter") + letter, QString(letter), [this, letter] { jump(letter); }, letters);
        b->setMaximumWidth(28);
    }
    v->addLayout(letters);
    // A window narrower than the 27 letters puts the rest on a second line.
    ui::flowRow(*v, letters);
    auto *status = new QHBoxLayout;
    status->addWidget(new QLabel(s("Total contacts:"), page));
    m_count = new QLabel(s("0"), page);
    m_count->setObjectName(s("RECCOUNT"));
    status->addWidget(m_count);
    status->addStretch();
    m_msg = new QLabel(page);
    m_msg->setObjectName(s("MSG1"));
    status->addWidget(m_msg);
    v->addLayout(status);
    return page;
}

QWidget *WorkPlaceWindow::birthdayPage()
{
    m_birthdayList = makeTable(window(), s("LISTBIRTHDAY"), { s("Birthday"), s("Name") });
    QObject::connect(m_birthdayList, &QTableWidget::cellDoubleClicked, window(), [this] { press(s("EditContact")); });
    return m_birthdayList;
}

QWidget *WorkPlaceWindow::todoPage()
{
    auto *page = new QWidget(window());
    auto *v = new QVBoxLayout(page);
    m_todoList = makeTable(page, s("LISTTODO"), { s("Priority"), s("Status"), s("Description"), s("To Do Task") });
    QObject::connect(m_todoList, &QTableWidget::cellDoubleClicked, window(), [this] { todo(ui::ChangeRecord); });
    v->addWidget(m_todoList, 1);
    auto *buttons = new QHBoxLayout;
    addButton(
        s("TodoInsert"), s("&Insert"), [this] { todo(ui::InsertRecord); }, buttons);
    addButton(
        s("TodoChange"), s("&Change"), [this] { todo(ui::ChangeRecord); }, buttons);
    addButton(
        s("TodoDelete"), s("&Delete"), [this] { todo(ui::DeleteRecord); }, buttons);
    buttons->addStretch();
    v->addLayout(buttons);
    return page;
}

QWidget *WorkPlaceWindow::activitiesPage()
{
    auto *page = new QWidget(window());
    auto *v = new QVBoxLayout(page);
    m_activityList = makeTable(page, s("LIST"),
        { s("Date"), QString(), s("Time"), s("Activity type"), s("Priority"), s("Project"), s("Due Date"), s("Status"),
            s("Alarm"), s("Assigned to"), s("Date Assigned"), s("Subject"), s("Primary Contact") });
    QObject::connect(m_activityList, &QTableWidget::cellDoubleClicked, window(), [this] { press(s("ActChange")); });
    v->addWidget(m_activityList, 1);
    auto *buttons = new QHBoxLayout;
    addButton(
        s("ActInsert"), s("&Insert"), [this] { activity(ui::InsertRecord); }, buttons);
    addButton(
        s("ActChange"), s("&Change"), [this] { activity(ui::ChangeRecord); }, buttons);
    addButton(
        s("ActDelete"), s("&Delete"), [this] { activity(ui::DeleteRecord); }, buttons);
    buttons->addStretch();
    v->addLayout(buttons);
    return page;
}

QWidget *WorkPlaceWindow::documentsPage()
{
    auto *page = new QWidget(window());
    auto *v = new QVBoxLayout(page);
    m_docHeading = new QLabel(s("Document(s) related to contact:"), page);
    m_docHeading->setObjectName(s("STRINGDOCCONTACT"));
    v->addWidget(m_docHeading);
    m_documentList = makeTable(page, s("LISTDOCUMENT"),
        { s("Description"), s("File name"), s("Created by"), s("Date Created"), s("Time created"),
            s("Full Path Name") });
    v->addWidget(m_documentList, 1);
    auto *buttons = new QHBoxLayout;
    addButton(
        s("DocOpen"), s("Open"), [this] { openDocument(); }, buttons);
    addButton(
        s("DocInsert"), s("Insert"), [this] { document(s("I")); }, buttons);
    addButton(
        s("DocChange"), s("Change"), [this] { document(s("C")); }, buttons);
    addButton(
        s("DocDelete"), s("Delete"), [this] { document(s("D")); }, buttons);
    addButton(
        s("QuickInsert"), s("Quick Insert"), [this] { quickInsert(); }, buttons);
    buttons->addStretch();
    v->addLayout(buttons);
    return page;
}

QWidget *WorkPlaceWindow::notesPage()
{
    auto *page = new QWidget(window());
    auto *v = new QVBoxLayout(page);
    m_noteHeading = new QLabel(s("Notes:"), page);
    m_noteHeading->setObjectName(s("STRINGNOTECONTACT"));
    v->addWidget(m_noteHeading);
    m_note = new QPlainTextEdit(page);
    m_note->setObjectName(s("CONTACTNOTE"));
    v->addWidget(m_note, 1);
    auto *buttons = new QHBoxLayout;
    addButton(
        s("SaveNote"), s("Save Note"), [this] { saveNote(); }, buttons);
    buttons->addStretch();
    v->addLayout(buttons);
    return page;
}

QWidget *WorkPlaceWindow::historyPage()
{
    auto *page = new QWidget(window());
    auto *v = new QVBoxLayout(page);
    m_historyHeading = new QLabel(s("Activities history for"), page);
    m_historyHeading->setObjectName(s("STRINGHISTORYCONTACT"));
    v->addWidget(m_historyHeading);
    auto *show = new QHBoxLayout;
    show->addWidget(new QLabel(s("Show"), page));
    m_historyChoice = new QComboBox(page);
    m_historyChoice->setObjectName(s("ACTDESC"));
    for (const auto &t : m_history->ACTTYPEQ)
        m_historyChoice->addItem(rt::clip(t.DESC.str()), rt::clip(t.ACTCODE.str()));
    // The types come from the history object, and the built-in list serves when that gives none.
    // The codes matter more than the texts: fillHistory filters by them and viewHistoryEntry
    // chooses the view by them.
    if (m_historyChoice->count() == 0) {
        const std::pair<const char *, const char *> types[]
            = { { "All items", "ALL" }, { "Email using mailing list", "BEM" }, { "Calendar-Activity", "ACT" },
                  { "Fax using mailing list", "FAX" }, { "Marketing plan", "MPL" }, { "Personal mailbox", "PMB" } };
        for (const auto &[text, code] : types)
            m_historyChoice->addItem(s(text), s(code));
    }
    QObject::connect(m_historyChoice, QOverload<int>::of(&QComboBox::activated), window(), [this](int) {
        // Another type only filters the entries already loaded; the history is not read again.
        m_historyCode = m_historyChoice->currentData().toString();
        fillHistory(false);
    });
    show->addWidget(m_historyChoice, 1);
    v->addLayout(show);
    m_historyList
        = makeTable(page, s("LISTCONTACTACTQ"), { s("Date"), s("Time"), s("User"), s("Activity type"), s("Comments") });
    QObject::connect(m_historyList, &QTableWidget::cellDoubleClicked, window(), [this] { press(s("HistoryView")); });
    v->addWidget(m_historyList, 1);
    auto *buttons = new QHBoxLayout;
    addButton(
        s("HistoryView"), s("View"), [this] { viewHistory(); }, buttons);
    buttons->addStretch();
    v->addLayout(buttons);
    return page;
}

QWidget *WorkPlaceWindow::webPage()
{
    auto *page = new QWidget(window());
    auto *v = new QVBoxLayout(page);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(s("Address:"), page));
    m_url = new QLineEdit(page);
    m_url->setObjectName(s("URL"));
    m_url->setMaxLength(500);
    row->addWidget(m_url, 1);
    watch(m_url, [this] { go(); });
    addButton(
        s("Go"), s("Go"), [this] { go(); }, row);
    v->addLayout(row);
    auto *note = new QLabel(s("Web pages open in the desktop's browser."), page);
    v->addWidget(note);
    v->addStretch();
    return page;
}

void WorkPlaceWindow::buildButtons()
{
    auto *row = new QHBoxLayout;
    // Several of the control names in this method are the ones TakeAccepted looks for. Renaming
    // such a button here alone would send it to the base class without its rights check.
    addButton(
        s("NewContact"), s("&New Contact"), [this] { newContact(); }, row);
    addButton(
        s("EditContact"), s("Edit Contact"), [this] { editContact(s("C")); }, row);
    addButton(
        s("ViewContact"), s("View Contact"), [this] { editContact(s("V")); }, row);
    addButton(
        s("EditCompany"), s("Edit Company"), [this] { company(s("C")); }, row);
    addButton(
        s("ViewCompany"), s("View Company"), [this] { company(s("V")); }, row);
    row->addStretch();
    layout()->addLayout(row);
    row = new QHBoxLayout;
    addButton(
        s("Copy"), s("Copy"), [this] { copyContact(); }, row)
        ->setToolTip(s("Copy contact data to clipboard"));
    addButton(
        s("Mail1"), s("E-mail"), [this] { mail(false); }, row);
    addButton(
        s("Mail2"), s("Personal mail"), [this] { mail(true); }, row);
    addButton(
        s("WebSite"), s("Web"), [this] { website(); }, row);
    row->addStretch();
    addButton(
        s("Refresh"), s("&Refresh"), [this] { refresh(); }, row);
    addButton(
        s("Help"), s("&Help"), [this] { help(); }, row);
    addButton(
        s("Close"), s("Close"), [this] { close(); }, row);
    layout()->addLayout(row);
}

rt::Level WorkPlaceWindow::TakeAccepted(const QString &control)
{
    // Ties a control name to the number of its access right; a refusal shows the message box and
    // gives Notify. Names without a number go to the base class. The rights to change and delete a
    // document are checked in document() instead, once it knows that a row is chosen.
    QString answer;
    if (control == u"EditContact")
        answer = CHECKACCESS2(me(), 1751);
    else if (control == u"ActInsert")
        answer = CHECKACCESS2(me(), 1752);
    else if (control == u"ActChange")
        answer = CHECKACCESS2(me(), 1753);
    else if (control == u"ActDelete")
        answer = CHECKACCESS2(me(), 1754);
    else if (control == u"ViewContact")
        answer = CHECKACCESS2(me(), 1755);
    else if (control == u"EditCompany")
        answer = CHECKACCESS2(me(), 1756);
    else if (control == u"ViewCompany")
        answer = CHECKACCESS2(me(), 1757);
    else if (control == u"NewContact")
        answer = CHECKACCESS2(me(), 1758);
    else if (control == u"HistoryView")
        answer = CHECKACCESS2(me(), 1760);
    else if (control == u"DocInsert")
        answer = CHECKACCESS2(me(), 1765);
    else
        return WindowManager::TakeAccepted(control);
    return granted(answer) ? rt::Level::Benign : rt::Level::Notify;
}

// Settings.

void WorkPlaceWindow::settings()
{
    // Works in a fixed order: view set, column widths, sorts, criterion. The sorts need the field
    // list, and the criterion's label needs the final condition. It runs at the start and again
    // after each refresh, so it first resets what it fills.
    const QString ini = GV_USERINI.str();
    QString slots;
    m_listFormat.clear();
    if (kmsys::fetchUserRecord(m_db, s("MU1"), m_user)) {
        // The view set is fetched into this same buffer further down, so MEMO3 and MEMO1 of the
        // user's record have to be copied out before clearBuffer wipes them.
        auto &r = kmdata::KM_CTRL_RECORD(m_db);
        m_listFormat = rt::clip(r.MEMO3.str());
        const QString setOid = rt::clip(r.MEMO1.str());
        if (!setOid.isEmpty()) {
            abc::FileManager &ctrl = kmdata::Access_KM_CTRL(m_db);
            ctrl.clearBuffer();
            r.OID = setOid;
            if (ctrl.fetch("PK_OID").ok())
                slots = r.MEMO1.str();
        }
    }
    m_fields.clear();
    // Slot n is the ten characters from n * 10 on, so slot 2 is characters 20 to 29. A blank slot
    // is skipped and the ones after it still count; slots past the end of the text are blank as
    // well.
    for (int slot = 0; slot < 100; ++slot) {
        const QString t = slots.mid(slot * 10, 10).trimmed();
        if (!t.isEmpty())
            m_fields.push_back(std::int16_t(t.toInt()));
    }
    if (m_fields.empty())
        m_fields.assign(wp::kDefaultViewSet.begin(), wp::kDefaultViewSet.end());
    // All 100 places are emptied first, so that a view set shorter than the one before leaves no
    // old fields behind its end.
    for (int i = 0; i < 100; ++i) {
        m_criteria->R_FIELDNAME[std::size_t(i)].clear();
        m_criteria->R_FIELDNO[std::size_t(i)] = 0;
    }
    int n = 0;
    for (const std::int16_t f : m_fields) {
        m_criteria->R_FIELDNAME[std::size_t(n)] = m_criteria->CONTFILTEROBJ.GETFIELDNAME(f);
        m_criteria->R_FIELDNO[std::size_t(n)] = f;
        ++n;
    }
    m_model.headers.clear();
    for (int c = 0; c < wp::kShownColumns; ++c) {
        // A column past the end of the view set, or a field for which entry() gives nothing, gets
        // an empty title.
        const kmcrm::FieldEntry *e
            = c < int(m_fields.size()) ? m_criteria->CONTFILTEROBJ.entry(m_fields[std::size_t(c)]) : nullptr;
        m_model.headers << (e ? rt::clip(e->FIELDNAME.str()) : QString());
    }
    m_model.headersChanged();
    if (!m_listFormat.isEmpty()) {
        // Kill writes the widths as one comma-separated text. With "120,0,80" columns 0 and 2 are
        // set and column 1 keeps its width, as do the columns past the end of the text.
        const QStringList widths = m_listFormat.split(u',');
        for (int c = 0; c < widths.size() && c < wp::kShownColumns; ++c)
            if (const int w = widths.at(c).toInt(); w > 0)
                m_contactView->setColumnWidth(c, w);
    }

    // The sorts.
    m_orderBy->clear();
    m_orderBy2->clear();
    const QString primary = rt::readIni(ini, kSection, s("PrimarySort")).trimmed();
    m_primaryColumn = 0;
    // Takes field 3 if the view set has it, otherwise the first field, and stores the choice. With
    // the fields 7, 3, 9 the search stops at index 1, which gives column 2 and field 3; with 7, 9
    // it gives column 1 and field 7.
    const auto defaultPrimary = [this, &ini] {
        const auto it = std::find(m_fields.begin(), m_fields.end(), std::int16_t(3));
        m_primaryColumn = it == m_fields.end() ? 1 : int(it - m_fields.begin()) + 1;
        m_primaryField = m_fields[std::size_t(m_primaryColumn - 1)];
        rt::writeIniOrTell(ini, kSection, s("PrimarySort"), QString::number(m_primaryField));
    };
    if (primary.isEmpty())
        defaultPrimary();
    else
        m_primaryField = std::int16_t(primary.toInt());
    // The stored sort is a field number and not a position, so it finds its column even after the
    // view set was rearranged: 9 in the set 7, 3, 9 gives column 3. Each item carries its column
    // number as data. The choices stop at the first field without a name.
    for (int c = 0; c < int(m_fields.size()); ++c) {
        const QString name = rt::clip(m_criteria->R_FIELDNAME[std::size_t(c)].str());
        if (name.isEmpty())
            break;
        m_orderBy->addItem(name, c + 1);
        m_orderBy2->addItem(name, c + 1);
        if (m_fields[std::size_t(c)] == m_primaryField && m_primaryColumn == 0)
            m_primaryColumn = c + 1;
    }
    // Reached when a stored field is not among the choices, for instance because it was taken out
    // of the view set.
    if (m_primaryColumn == 0)
        defaultPrimary();
    // The items were added from column 1 on without gaps, so the index of an item is its column
    // number less one.
    m_orderBy->setCurrentIndex(m_primaryColumn - 1);
    m_orderBy2->setCurrentIndex(0);
    // Back to ordering by key, so a secondary sort chosen earlier does not outlast a refresh.
    m_model.rawPrimary = m_model.rawSecondary = -1;

    // The criterion.
    if (!m_byRefresh) {
        m_condition = std::int16_t(wp::iniNumber(rt::readIni(ini, kSection, s("ContactListCondition"))));
        m_groupCode = rt::clip(rt::readIni(ini, kSection, s("MemberGroup"))).left(10);
    }
    if (m_condition == wp::MemberGroup) {
        m_groupOid.clear();
        // A blank or unknown group is told to the user and the condition falls back to all
        // contacts, so the loading does not test membership against a group that was not found.
        if (m_groupCode.isEmpty()) {
            info(s("Member group not set in user preference.|System will list all contacts."));
            m_condition = wp::AllContacts;
        } else {
            abc::FileManager &ctrl = kmdata::Access_KM_CTRL(m_db);
            auto &r = kmdata::KM_CTRL_RECORD(m_db);
            ctrl.clearBuffer();
            // Groups are control records of type ME1, found by type and code together. The OID of
            // the record, not its code, is what isMember looks for in the member table.
            r.TYPE1 = "ME1";
            r.CODESTR = m_groupCode;
            if (!ctrl.fetch("PK_TYPE1").ok()) {
                info(s("Member group not exists. Please check setting in user preference.|System will list all "
                       "contacts."));
                m_condition = wp::AllContacts;
            } else {
                m_groupOid = rt::clip(r.OID.str());
                GV_CHKOPEN.openShown(kmdata::Access_KM_MEMBER(m_db));
            }
        }
    }
    m_birthdayDays = wp::iniNumber(rt::readIni(ini, kSection, s("BirthdayDayForward"), s("0")));
    m_activityDays = wp::iniNumber(rt::readIni(ini, kSection, s("ActivityDayForward"), s("0")));
    // fillActivities includes the end date, so 0 days forward shows the start day alone and 7
    // shows eight days.
    m_activityEnd = m_activityStart + m_activityDays;
    // For a company m_text holds the name and not the OID, so the label shows something readable.
    const QString value = m_condition == wp::MemberGroup ? m_groupCode : m_text;
    m_criterion->setText(wp::criterionText(m_condition, m_user, value));
}

// Loading.

void WorkPlaceWindow::startLoading()
{
    // Sets up a new read in name order but takes no contact itself. That is left to loadBatch,
    // called by Init the first time and by the still ticking timer after a refresh.
    abc::FileManager &scan = kmdata::Access_KM_CONTACT(m_scan);
    scan.clearBuffer();
    scan.set(scan.info().keyIndex("DK_NAME1"));
    // Field 3 is the name, which is also the order of DK_NAME1. The address conditions are left
    // out, because an address is known only after the full load in loadContact.
    m_byKey = m_primaryField == 3 && (m_condition < wp::City || m_condition > wp::Country);
    m_keys.reset();
    if (m_byKey) {
        std::vector<int> columns;
        // These are the columns that listedRow, factsOf and addBirthday read. A criterion that
        // looks at another column needs it added here, or the key read would judge a contact by
        // whatever the buffer happened to hold.
        for (const char *field : { "OID", "COM_OID", "SRC_MODULE", "NAME1", "STAT", "SYSTEM1", "ASSIGN_TO",
                 "ENTERED_BY", "PRIVATE", "BIRTHDAY" })
            columns.push_back(scan.columnOf(field));
        // Copied before the list is moved into the reader, because loadKeys needs the same numbers
        // to fill the record buffer.
        m_keyColumns = columns;
        m_keys = std::make_unique<abc::SliceReader>(scan, scan.info().keyIndex("DK_NAME1"), std::move(columns));
    }
    m_loading = true;
    m_total = 0;
    (void)scan.records(m_total); // only the progress of the loading; a failed count shows 0
    m_read = 0;
    m_pending.clear();
    // Emptying the model also drops the current row, so after a refresh no contact is current
    // until a row is selected again.
    m_model.clear();
    m_birthdays.clear();
    showBirthdays();
    showCount();
    m_msg->setText(kReading);
}

wp::ContactFacts WorkPlaceWindow::factsOf(const kmdata::KM_CONTACT_Record &c)
{
    // member keeps its default here. Finding it out takes a lookup, so the callers set it through
    // isMember, and only when the criterion is a member group.
    wp::ContactFacts f;
    f.stat = c.STAT.str();
    f.marked = c.SYSTEM1.str();
    f.assignTo = c.ASSIGN_TO.str();
    f.enteredBy = c.ENTERED_BY.str();
    f.companyOid = c.COM_OID.str();
    f.privateFlag = c.PRIVATE;
    return f;
}

bool WorkPlaceWindow::isMember(const QString &contactOid)
{
    abc::FileManager &members = kmdata::Access_KM_MEMBER(m_db);
    // A member table that cannot be opened counts as "not a member". Group and contact are looked
    // up together as one key, through m_db, so the running scan on m_scan keeps its place.
    if (!GV_CHKOPEN.OPENFILE(members).ok())
        return false;
    auto &m = members.rec<kmdata::KM_MEMBER_Record>();
    members.clearBuffer();
    m.GRP_OID = m_groupOid;
    m.SOID = contactOid;
    return members.fetch("PK_GRP_OID").ok();
}

// The contact in the criteria object's buffer as a row: false when the address test fails.
bool WorkPlaceWindow::loadContact(ContactRow &row)
{
    // Each step works on what the one before left in m_criteria: LOAD brings in the contact, the
    // two write calls follow, and GETCOLUMNVALUES gives the texts of the columns. The order
    // therefore matters.
    const QString oid = row.oid;
    m_criteria->LOAD(oid, row.module);
    m_criteria->WRITEROW(2);
    m_criteria->WRITEUSERFIELDS(2);
    // Tested before the values are taken, so a contact with another address costs no further work
    // and its row stays without values. The range test relies on the four address conditions
    // having consecutive numbers, from City, 8, to Country, 11.
    if (m_condition >= wp::City && m_condition <= wp::Country) {
        const CADDRESSOBJ &a = m_criteria->BIZADDR;
        const wp::Address address { a.CITY.str(), a.STATE.str(), a.ZIPCODE.str(), a.COUNTRY.str(),
            a.COUNTRY_NAME.str() };
        if (!wp::addressMatches(m_condition, m_text, address))
            return false;
    }
    kmcrm::ColumnValues values;
    m_criteria->GETCOLUMNVALUES(values, 40, 0);
    row.values.clear();
    for (int c = 0; c < wp::kShownColumns; ++c)
        row.values << rt::clip(values[std::size_t(c)]);
    // The key comes from all values and not from the 20 kept in the row, so a stored sort field
    // further along in the view set still orders the list. Without a usable column the key is
    // empty and the rows stay in the order they were read.
    row.key = m_primaryColumn >= 1 && m_primaryColumn <= 100
        ? wp::sortKey(rt::clip(values[std::size_t(m_primaryColumn - 1)]))
        : QString();
    return true;
}

// The contact's row when the list takes it (its privacy, status and criterion), values not loaded.
std::optional<ContactRow> WorkPlaceWindow::listedRow(const kmdata::KM_CONTACT_Record &kmc)
{
    // The cheap test comes first: listable needs nothing but the record's own facts. The member
    // lookup is a database read per contact, so it is made only for those that passed, and only
    // for a member group.
    const wp::ContactFacts facts = factsOf(kmc);
    if (!wp::listable(m_condition, facts, m_user))
        return std::nullopt;
    wp::ContactFacts tested = facts;
    if (m_condition == wp::MemberGroup)
        tested.member = isMember(rt::clip(kmc.OID.str()));
    if (!wp::meetsCriterion(m_condition, tested, m_user, m_companyOid))
        return std::nullopt;
    ContactRow row;
    row.oid = rt::clip(kmc.OID.str());
    row.comOid = rt::clip(kmc.COM_OID.str());
    row.module = rt::clip(kmc.SRC_MODULE.str());
    row.name1 = rt::clip(kmc.NAME1.str());
    return row;
}

void WorkPlaceWindow::loadBatch()
{
    // Reads contacts for about 40 ms and hands them to endBatch, which starts the timer again. The
    // timer is stopped first, so no tick can begin a second slice if something called during this
    // one runs the event loop.
    m_timer.stop();
    showFrameStatus(s("Reading contact profiles"));
    if (m_byKey) {
        loadKeys();
        return;
    }
    abc::FileManager &scan = kmdata::Access_KM_CONTACT(m_scan);
    const auto &kmc = scan.rec<kmdata::KM_CONTACT_Record>();
    QElapsedTimer slice;
    slice.start();
    std::vector<ContactRow> batch;
    bool ended = false;
    // The clock is checked between contacts, so one that takes long to load can make the slice run
    // over its 40 ms.
    while (slice.elapsed() < kSliceMs) {
        if (!scan.next().ok()) {
            ended = true;
            break;
        }
        if (m_read % 5 == 0)
            showFrameStatus(s("%1/%2  %3").arg(m_read).arg(m_total).arg(rt::clip(kmc.NAME1.str())));
        ++m_read;
        std::optional<ContactRow> listed = listedRow(kmc);
        if (!listed)
            continue;
        ContactRow &row = *listed;
        // The copy lets the birthday be judged on the record as it was read, whatever loading the
        // row does to buffers. addBirthday comes after loadContact, so a contact refused for its
        // address does not turn up among the birthdays.
        const kmdata::KM_CONTACT_Record contact = kmc;
        if (!loadContact(row))
            continue;
        batch.push_back(std::move(row));
        addBirthday(contact);
    }
    endBatch(std::move(batch), ended);
}

// The rows of a batch join the list in their places; the end of the table ends the loading.
void WorkPlaceWindow::endBatch(std::vector<ContactRow> batch, bool ended)
{
    if (!batch.empty()) {
        // addRows resets the model and with it the view's current row. The contact is therefore
        // remembered by OID and selected again at its new place, which may be further down once
        // rows have been merged in above it.
        const QString current = currentOid();
        m_model.addRows(std::move(batch));
        if (const int at = current.isEmpty() ? -1 : m_model.find(current); at >= 0)
            m_contactView->selectRow(at);
        showBirthdays();
    }
    showCount();
    if (ended) {
        m_loading = false;
        m_msg->clear();
        if (m_firstLoad && m_model.rows.size() > 1)
            m_contactView->selectRow(0);
        m_firstLoad = false;
    }
    showFrameStatus(QString());
    // Started after the last slice as well. startLoading does not start the timer itself, so a
    // refresh depends on these ticks to get going.
    m_timer.start(kTickMs);
}

// A slice of the list by key: each contact's criterion columns only, its row keyed by its name
// (the value the Name column shows), so the list has the rows and the order a full load gives.
void WorkPlaceWindow::loadKeys()
{
    m_timer.stop();
    abc::FileManager &scan = kmdata::Access_KM_CONTACT(m_scan);
    auto &kmc = scan.rec<kmdata::KM_CONTACT_Record>();
    QElapsedTimer slice;
    slice.start();
    std::vector<ContactRow> batch;
    std::vector<store::SliceRow> read;
    bool ended = false;
    // A block of up to 500 contacts is worked through whole; the clock is looked at only between
    // two blocks.
    while (!ended && slice.elapsed() < kSliceMs) {
        if (!m_keys->next(500, read).ok() || read.empty()) {
            ended = true;
            break;
        }
        for (const store::SliceRow &r : read) {
            // Puts the values into the scan's record buffer, which kmc refers to, so listedRow and
            // addBirthday work as they do after a full read. r.values is indexed by column number,
            // not by place in m_keyColumns. Columns outside that list are not set and say nothing
            // about this contact.
            for (int c : m_keyColumns)
                scan.setColumn(c, r.values[std::size_t(c)]);
            ++m_read;
            std::optional<ContactRow> listed = listedRow(kmc);
            if (!listed)
                continue;
            ContactRow &row = *listed;
            // The 40 is the same number that loadContact passes to GETCOLUMNVALUES, so the key
            // made here agrees with the one made when the row is filled. Change the two together.
            row.key = wp::sortKey(rt::cutToWidth(row.name1, 40));
            row.loaded = false;
            batch.push_back(std::move(row));
            addBirthday(kmc);
        }
        showFrameStatus(s("%1/%2  %3").arg(m_read).arg(m_total).arg(rt::clip(kmc.NAME1.str())));
    }
    endBatch(std::move(batch), ended);
}

void WorkPlaceWindow::loadPage(int first)
{
    // Covers up to 60 rows from the one asked for and stops at the end of the list: with 130 rows,
    // a request for row 100 covers rows 100 to 129.
    const int end = std::min(int(m_model.rows.size()), first + kPageRows);
    for (int i = first; i < end; ++i) {
        ContactRow &row = m_model.rows[std::size_t(i)];
        if (row.loaded)
            continue;
        // The result can be left aside: rows without values exist only under conditions that have
        // no address test, so loadContact does not refuse them. Marking the row as loaded keeps
        // data() from asking again at the next repaint.
        loadContact(row);
        row.loaded = true;
    }
}

void WorkPlaceWindow::addBirthday(const kmdata::KM_CONTACT_Record &c)
{
    const rt::Date today = GV_CSYSTEM.KM.SYSDT != 0 ? GV_CSYSTEM.KM.SYSDT : rt::today();
    if (!wp::birthdayNear(c.BIRTHDAY, today, m_birthdayDays))
        return;
    BirthdayRow row { c.BIRTHDAY, rt::clip(c.NAME1.str()), rt::clip(c.OID.str()), rt::clip(c.NAME1.str()).toUpper() };
    // upper_bound keeps the list ordered by birthday and then by upper-case name, and places an
    // equal row after those already there, so no separate sort is needed.
    const auto at = std::upper_bound(m_birthdays.begin(), m_birthdays.end(), row, [](const auto &a, const auto &b) {
        return a.birthday != b.birthday ? a.birthday < b.birthday : a.sortName < b.sortName;
    });
    m_birthdays.insert(at, std::move(row));
}

void WorkPlaceWindow::removeBirthday(const QString &oid)
{
    // A contact that has no birthday row is simply not found, so this can be called for any
    // contact.
    const auto it
        = std::find_if(m_birthdays.begin(), m_birthdays.end(), [&oid](const BirthdayRow &b) { return b.oid == oid; });
    if (it != m_birthdays.end())
        m_birthdays.erase(it);
}

void WorkPlaceWindow::showBirthdays()
{
    // The current contact is found again by its OID and not by its row number, since birthdays
    // inserted above it move it down.
    const QString current = rowKey(m_birthdayList, m_birthdayList->currentRow());
    m_birthdayList->setRowCount(int(m_birthdays.size()));
    for (int i = 0; i < int(m_birthdays.size()); ++i) {
        const BirthdayRow &b = m_birthdays[std::size_t(i)];
        setRow(m_birthdayList, i, { formatDate(b.birthday), b.name }, b.oid);
        if (b.oid == current)
            m_birthdayList->selectRow(i);
    }
}

void WorkPlaceWindow::showCount()
{
    m_count->setText(QString::number(m_model.rows.size()));
}

// Sorting and the letter jump.

void WorkPlaceWindow::chooseSort(int primaryColumn, int secondaryColumn)
{
    // Columns are counted from 1. A primary column past the shown ones is ignored, as the rows
    // keep no value for it; a secondary one past them counts as empty text.
    if (primaryColumn < 1 || primaryColumn > wp::kShownColumns || secondaryColumn < 1)
        return;
    loadEveryRow();
    // Makes each key from the values of both columns, which is why loadEveryRow had to come first.
    // The new keys do not fit the present order until resort has run, so nothing may be added to
    // the list in between.
    for (ContactRow &r : m_model.rows)
        r.key = wp::sortKey(r.values.value(primaryColumn - 1),
            secondaryColumn <= wp::kShownColumns ? r.values.value(secondaryColumn - 1) : QString());
    m_model.rawPrimary = m_model.rawSecondary = -1;
    m_primaryColumn = primaryColumn;
    // Kept as a field number, which Kill stores as the primary sort for the next start.
    m_primaryField = m_fields[std::size_t(primaryColumn - 1)];
    const QString current = currentOid();
    m_model.resort();
    if (const int at = current.isEmpty() ? -1 : m_model.find(current); at >= 0)
        m_contactView->selectRow(at);
}

void WorkPlaceWindow::jump(QChar letter)
{
    // Searches the sort keys and not the names, so the letter applies to the column the keys were
    // made from: with keys made from the city, the buttons jump by city. A negative row leaves the
    // selection where it is.
    QStringList keys;
    keys.reserve(int(m_model.rows.size()));
    for (const ContactRow &r : m_model.rows)
        keys << r.key;
    const int row = wp::letterJump(keys, letter);
    if (row >= 0) {
        m_contactView->selectRow(row);
        m_contactView->scrollTo(m_model.index(row, 0));
    }
}

// Following the contact form.

void WorkPlaceWindow::followContactForm(const QString &letter, const QString &oid)
{
    // Brings the list in line after the contact form, for a new, changed or viewed contact. The
    // record is read again by OID, so the row shows what is stored. If it cannot be read, the list
    // stays as it is.
    abc::FileManager &contacts = kmdata::Access_KM_CONTACT(m_db);
    auto &kmc = contacts.rec<kmdata::KM_CONTACT_Record>();
    contacts.clearBuffer();
    kmc.OID = oid;
    if (!contacts.fetch("PK_OID").ok())
        return;
    // A contact added under the marked, assigned-to or member group criterion is made to meet it:
    // it is marked, assigned to the user or joined to the group. Otherwise it would be in the list
    // now and gone after the next refresh. A failed write is told and the row is still added.
    if (kmcrm::formRequest(42, letter) == ui::InsertRecord) {
        if (m_condition == wp::Marked && rt::clip(kmc.SYSTEM1.str()) != u"Y") {
            kmc.SYSTEM1 = "Y";
            if (const store::Error e = contacts.update())
                rt::message(s("Unable to update contact record.|") + e.text() + s("|") + e.driverText, QString());
        } else if (m_condition == wp::AssignedToUser
            && rt::clip(kmc.ASSIGN_TO.str()).compare(m_user, Qt::CaseInsensitive) != 0) {
            kmc.ASSIGN_TO = m_user;
            if (const store::Error e = contacts.update())
                rt::message(s("Unable to update contact record.|") + e.text() + s("|") + e.driverText, QString());
        } else if (m_condition == wp::MemberGroup && !isMember(oid)) {
            // isMember has just used this buffer for its search, so it is cleared before the new
            // member record is put together.
            abc::FileManager &members = kmdata::Access_KM_MEMBER(m_db);
            auto &m = members.rec<kmdata::KM_MEMBER_Record>();
            members.clearBuffer();
            m.OID = GV_CSYSTEM.GETOID(2);
            m.SRC_MODULE = "MCR";
            m.GRP_OID = m_groupOid;
            m.SOID = oid;
            if (const store::Error e = members.insert(); !e.ok())
                rt::message(s("Unable to add contact to member group.|") + e.text() + s("|") + e.driverText, QString());
        }
    } else if (letter == u"C") {
        // A change can take a contact out of the criterion, for instance when it is assigned to
        // someone else. Its row and its birthday are then removed and nothing is put back.
        wp::ContactFacts facts = factsOf(kmc);
        if (m_condition == wp::MemberGroup)
            facts.member = isMember(oid);
        const bool meets = wp::meetsCriterion(m_condition, facts, m_user, m_companyOid);
        if (!wp::keepAfterChange(m_condition, kmc.STAT.str(), meets)) {
            m_model.removeOid(oid);
            removeBirthday(oid);
            showBirthdays();
            showCount();
            return;
        }
    }
    const kmdata::KM_CONTACT_Record contact = kmc;
    ContactRow row;
    row.oid = oid;
    row.comOid = rt::clip(kmc.COM_OID.str());
    row.module = rt::clip(kmc.SRC_MODULE.str());
    row.name1 = rt::clip(kmc.NAME1.str());
    loadContact(row);
    // The row is taken out and added anew instead of being edited in place, since a changed value
    // may belong elsewhere in the order. For a new contact there is nothing to take out.
    m_model.removeOid(oid);
    std::vector<ContactRow> one;
    one.push_back(std::move(row));
    m_model.addRows(std::move(one));
    if (const int at = m_model.find(oid); at >= 0)
        m_contactView->selectRow(at);
    // The old entry goes first, so a changed birthday or name is not listed twice, and a birthday
    // that is no longer near disappears.
    removeBirthday(oid);
    addBirthday(contact);
    showBirthdays();
    showCount();
}

// Tabs.

const ContactRow *WorkPlaceWindow::currentRow() const
{
    // The pointer leads into the model's rows and goes stale once rows are added, removed or
    // sorted, which a timer tick can do whenever the event loop runs. Use it at once or copy the
    // fields out.
    const QModelIndex i = m_contactView->currentIndex();
    if (!i.isValid() || i.row() >= int(m_model.rows.size()))
        return nullptr;
    return &m_model.rows[std::size_t(i.row())];
}

QString WorkPlaceWindow::currentOid() const
{
    const ContactRow *r = currentRow();
    return r ? r->oid : QString();
}

store::Error WorkPlaceWindow::readContact(const QString &oid)
{
    // Leaves the contact in m_db's buffer, from which the callers take the name and module and
    // where a form called next finds it.
    abc::FileManager &contacts = kmdata::Access_KM_CONTACT(m_db);
    contacts.clearBuffer();
    contacts.rec<kmdata::KM_CONTACT_Record>().OID = oid;
    return contacts.fetch("PK_OID");
}

void WorkPlaceWindow::tabChanged(int tab)
{
    // Tabs 0, 1 and 7 need no filling here: the loading keeps the contact and birthday lists up to
    // date, and the web tab holds only an address.
    switch (tab) {
    case 2:
        fillTodo();
        break;
    case 3:
        fillActivities();
        break;
    case 4: {
        const QString oid = currentOid();
        auto &kmc = kmdata::KM_CONTACT_RECORD(m_db);
        if (oid.isEmpty()) {
            m_docHeading->setText(s("Document(s) related to contact:"));
            m_docContact.clear();
        } else {
            // A failed read blanks the name, so the heading cannot show a contact that was fetched
            // earlier.
            if (!readContact(oid).ok())
                kmc.NAME1.clear();
            m_docContact = oid;
            m_docHeading->setText(s("Document(s) related to ") + rt::clip(kmc.NAME1.str()));
        }
        fillDocuments();
        break;
    }
    case 5:
        fillNotes();
        break;
    case 6:
        fillHistory(true);
        break;
    default:
        break;
    }
}

void WorkPlaceWindow::fillTodo()
{
    m_todo = desk::loadTodoTasks(m_db, m_user);
    // The place is kept by row number, held within the new list. After the last of five tasks (row
    // 4) is deleted, four are left and row 3 is selected; with nothing selected before, -1 becomes
    // 0.
    const int current = m_todoList->currentRow();
    m_todoList->setRowCount(int(m_todo.size()));
    for (int i = 0; i < int(m_todo.size()); ++i) {
        const desk::TodoRow &r = m_todo[std::size_t(i)];
        setRow(m_todoList, i, { r.priorityText, r.statusText, r.description, desk::todoListText(r.text) }, r.oid);
    }
    if (!m_todo.empty())
        m_todoList->selectRow(std::clamp(current, 0, int(m_todo.size()) - 1));
}

void WorkPlaceWindow::fillActivities()
{
    abc::Context &db = m_db;
    abc::FileManager &acts = kmdata::Access_A_KM_ACT(db);
    m_activityList->setRowCount(0);
    if (!GV_CHKOPEN.OPENFILE(acts).ok())
        return;
    abc::FileManager &contacts = kmdata::Access_KM_CONTACT(db);
    abc::FileManager &companies = kmdata::Access_KM_COMPANY(db);
    auto &a = acts.rec<kmdata::KM_ACT_Record>();
    acts.clearBuffer();
    a.ACTIVITY_DATE = m_activityStart;
    // Starts at the first activity on or after the start date, in date order, so the loop can stop
    // at the first one past the end date. To-do tasks (module TDO) and the activities of other
    // users inside the range are passed over.
    acts.setFrom(acts.info().keyIndex("DK_DATE"), 1);
    std::vector<std::pair<QString, QStringList>> rows;
    while (acts.next().ok() && a.ACTIVITY_DATE <= m_activityEnd) {
        if (rt::clip(a.SRC_MODULE.str()) == u"TDO"
            || rt::clip(a.SALES_PERSON.str()).compare(m_user, Qt::CaseInsensitive) != 0)
            continue;
        QString contact;
        if (!rt::clip(a.CONTACT_PERSON.str()).isEmpty()) {
            // Name and company are looked up for each row. A contact that is not found leaves the
            // cell empty, and a missing company leaves the name alone in it.
            auto &kmc = contacts.rec<kmdata::KM_CONTACT_Record>();
            contacts.clearBuffer();
            kmc.OID = a.CONTACT_PERSON;
            if (contacts.fetch("PK_OID").ok()) {
                contact = rt::clip(kmc.NAME1.str());
                if (!rt::clip(kmc.COM_OID.str()).isEmpty()) {
                    auto &kmb = companies.rec<kmdata::KM_COMPANY_Record>();
                    companies.clearBuffer();
                    kmb.OID = kmc.COM_OID;
                    if (companies.fetch("PK_OID").ok())
                        contact += s(" - ") + rt::clip(kmb.COMPANY_NAME.str());
                }
            }
        }
        static const char *const days[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
        const QString alarm = rt::clip(a.ALARM.str()).isEmpty() ? s("N") : rt::clip(a.ALARM.str());
        rows.push_back({ rt::clip(a.OID.str()),
            { formatDate(a.ACTIVITY_DATE), s(days[rt::weekdayOf(a.ACTIVITY_DATE)]), formatTime(a.ACTIVITY_TIME),
                rt::clip(a.ACTIVITY_TYPE.str()), m_history->PRIORITYTEXT(a.PRIORITY.str()),
                rt::clip(a.MARKET_SRC.str()), formatDate(a.PROJ_DUE), CCONTACTACTOBJ::STATUSTEXT(a.STAT.str()), alarm,
                rt::clip(a.SALES_PERSON.str()), formatDate(a.ASSIGN_DATE), rt::clip(a.SUBJECT1.str()),
                contact.left(84) } });
    }
    // The rows are gathered first, as the number of matches is known only after the read and the
    // table must have its size before items are set.
    m_activityList->setRowCount(int(rows.size()));
    for (int i = 0; i < int(rows.size()); ++i)
        setRow(m_activityList, i, rows[std::size_t(i)].second, rows[std::size_t(i)].first);
    if (!rows.empty())
        m_activityList->selectRow(0);
}

void WorkPlaceWindow::fillDocuments()
{
    abc::FileManager &docs = kmdata::Access_KM_DOCS(m_db);
    auto &d = docs.rec<kmdata::KM_DOCS_Record>();
    docs.clearBuffer();
    d.CONTACT_OID = m_docContact;
    // Begins at the contact's first document and reads until another contact's begins. An empty
    // m_docContact matches documents stored without a contact, such as those quickInsert adds when
    // no contact is selected.
    docs.setFrom(docs.info().keyIndex("DK_CONTACT_OID"), 1);
    std::vector<std::pair<QString, QStringList>> rows;
    while (docs.next().ok() && rt::clip(d.CONTACT_OID.str()).compare(m_docContact, Qt::CaseInsensitive) == 0) {
        if (!kmcrm::documentVisible(GV_CSYSTEM.UP.USER_TYPE, m_user, d.ACCESS1, d.CREATED_BY.str()))
            continue;
        rows.push_back({ rt::clip(d.OID.str()),
            { rt::clip(d.DESC1.str()), rt::clip(d.FILE_NAME.str()), rt::clip(d.CREATED_BY.str()),
                formatDate(d.DATE_CREATED), formatTime(d.TIME_CREATED), rt::clip(d.FOLDER1.str()) } });
    }
    m_documentList->setRowCount(int(rows.size()));
    for (int i = 0; i < int(rows.size()); ++i)
        setRow(m_documentList, i, rows[std::size_t(i)].second, rows[std::size_t(i)].first);
    if (!rows.empty())
        m_documentList->selectRow(0);
}

void WorkPlaceWindow::fillNotes()
{
    const QString oid = currentOid();
    auto &kmc = kmdata::KM_CONTACT_RECORD(m_db);
    // Cleared before anything can fail. After a failed read the old text is still in the editor,
    // but without an owner saveNote does not write it to any contact.
    m_noteOwner.clear();
    m_noteModule.clear();
    if (oid.isEmpty()) {
        m_noteHeading->setText(s("Notes:"));
        m_note->clear();
        return;
    }
    if (const store::Error e = readContact(oid)) {
        m_noteHeading->setText(s("Notes:"));
        info(s("Unable to read contact record.|") + e.text());
        return;
    }
    m_docContact = oid;
    m_noteOwner = oid;
    m_noteModule = rt::clip(kmc.SRC_MODULE.str());
    m_noteHeading->setText(s("Notes for ") + rt::clip(kmc.NAME1.str()));
    CUSERFLDOBJ fields(m_own);
    fields.INIT(GV_CSYSTEM);
    fields.loadOrClear(oid, m_noteModule, s("Contact"));
    m_note->setPlainText(rt::clip(fields.NOTES.str()));
}

void WorkPlaceWindow::fillHistory(bool reload)
{
    const QString oid = currentOid();
    // Without reload, the entries already in CONTACTACTQ are only filtered again by m_historyCode.
    // With it, they are read anew for the current contact from date 0 to the last possible one, or
    // emptied when no contact is current.
    if (reload) {
        if (oid.isEmpty()) {
            m_historyHeading->setText(s("Activities history for"));
            m_history->CONTACTACTQ.clear();
        } else {
            const bool found = readContact(oid).ok();
            m_historyHeading->setText(found
                    ? s("Activities history for ") + rt::clip(kmdata::KM_CONTACT_RECORD(m_db).NAME1.str())
                    : s("Activities history for "));
            m_history->DAR.CONTACTOID = oid;
            m_history->DAR.DATE1 = 0;
            m_history->DAR.DATE2 = rt::kLastDate;
            m_history->LOADHISTORY();
        }
    }
    // These point into CONTACTACTQ and hold until it is filled again, so they must not be kept
    // beyond this call.
    std::vector<const CCONTACTACTOBJ::ContactAct *> shown;
    for (const auto &a : m_history->CONTACTACTQ)
        if (m_historyCode == u"ALL" || rt::clip(a.ACTCODE.str()) == m_historyCode)
            shown.push_back(&a);
    m_historyList->setRowCount(int(shown.size()));
    for (int i = 0; i < int(shown.size()); ++i) {
        const auto &a = *shown[std::size_t(i)];
        // The key joins the activity code and the OID with a bar, because the OID alone does not
        // tell which kind of record it belongs to. viewHistory takes the two apart again.
        setRow(m_historyList, i,
            { formatDate(a.DATE1), formatTime(a.TIME1), rt::clip(a.ACTUSERID.str()), rt::clip(a.ACTTYPE.str()),
                rt::clip(a.ACTDESC.str()).left(255) },
            rt::clip(a.ACTCODE.str()) + u'|' + rt::clip(a.OID.str()));
    }
    if (!shown.empty())
        m_historyList->selectRow(0);
}

// Actions.

void WorkPlaceWindow::newContact()
{
    // The form is given only a letter and a command, so the shared buffer is the way in and out.
    // It is cleared so that nothing of the last contact is carried over, and read afterwards for
    // the OID of the new one.
    kmdata::Access_KM_CONTACT(m_db).clearBuffer();
    crm(context(), s("I"), 42);
    if (context().GLOBALRESPONSE() != ui::RequestCompleted)
        return;
    followContactForm(s("I"), rt::clip(kmdata::KM_CONTACT_RECORD(m_db).OID.str()));
}

void WorkPlaceWindow::editContact(const QString &letter)
{
    QString oid;
    // The contact comes from the list on view, either the contact list or the birthdays. On the
    // other tabs the buttons do nothing.
    const int tab = m_sheet->currentIndex();
    if (tab == 0)
        oid = currentOid();
    else if (tab == 1)
        oid = rowKey(m_birthdayList, m_birthdayList->currentRow());
    else
        return;
    if (oid.isEmpty()) {
        info(s("No contact selected."));
        return;
    }
    // The form is passed no key, so the record has to be in the shared buffer before the call.
    // Reading it now also brings in changes made since the list was loaded.
    if (const store::Error e = readContact(oid)) {
        info(s("Unable to read contact record.|") + e.text());
        return;
    }
    crm(context(), letter, 42);
    if (context().GLOBALRESPONSE() == ui::RequestCompleted)
        followContactForm(letter, oid);
}

void WorkPlaceWindow::company(const QString &letter)
{
    const ContactRow *row = currentRow();
    if (!row) {
        info(s("No contact record selected."));
        return;
    }
    if (row->comOid.isEmpty()) {
        info(s("Contact's company field is blank."));
        return;
    }
    // The row already has the company's OID, so the contact need not be read again. An OID without
    // a company is told here, before a form could open on a record that does not exist.
    abc::FileManager &companies = kmdata::Access_KM_COMPANY(m_db);
    companies.clearBuffer();
    companies.rec<kmdata::KM_COMPANY_Record>().OID = row->comOid;
    if (const store::Error e = companies.fetch("PK_OID"); !e.ok()) {
        info(s("No company profile for this contact.|") + e.text());
        return;
    }
    crm(context(), letter, 44);
}

void WorkPlaceWindow::copyContact()
{
    const ContactRow *row = currentRow();
    if (!row) {
        info(s("No contact selected."));
        return;
    }
    QStringList values;
    for (const QString &v : row->values)
        values << rt::clip(v);
    // One value per line in the order of the columns, cut at 5000 characters in all.
    QApplication::clipboard()->setText(values.join(s("\r\n")).left(5000));
}

void WorkPlaceWindow::mail(bool personal)
{
    const ContactRow *row = currentRow();
    if (!row) {
        info(s("No contact selected."));
        return;
    }
    CEMAILADDRESS addresses(m_own);
    addresses.INIT(GV_CSYSTEM);
    addresses.LOAD(row->oid, row->module);
    const QString address = rt::clip(addresses.defaultAddress()).left(100);
    if (!personal) {
        VQXAPI_SHELLEXECUTE(window(), s("Open"), wp::mailtoAddress(address), QString(), QString(), 1);
        return;
    }
    // Name and address go over as one text in the usual mail form: the name in quotes, then the
    // address in angle brackets.
    const QString recipient = u'"' + row->name1 + s("\" <") + address + u'>';
    ui::CallingScope scope(context());
    if (LibraryDispatcher post = libraryDispatcher(s("kmpost")))
        post(QString(), recipient, 16); // the recipient text is the second argument
}

void WorkPlaceWindow::website()
{
    const ContactRow *row = currentRow();
    if (!row) {
        info(s("No contact selected."));
        return;
    }
    CCOMMOBJ comm(m_own);
    comm.INIT(GV_CSYSTEM);
    comm.loadOrDefault(row->oid, s("COMM"), row->module);
    const QString address = rt::clip(comm.BIZ_WEB1.str()).left(100);
    // Without a dot the text is not taken as a web address, and the message shows what the profile
    // holds.
    if (address.isEmpty() || !address.contains(u'.')) {
        info(s("Invalid or no web address for this contact.|Web address in profile=") + address);
        return;
    }
    // A stored address without a scheme is a web page; anything but http and https is refused.
    const QUrl url = QUrl::fromUserInput(address);
    if (url.scheme() != u"http" && url.scheme() != u"https") {
        info(s("Invalid or no web address for this contact.|Web address in profile=") + address);
        return;
    }
    VQXAPI_SHELLEXECUTE(window(), s("Open"), url.toString(QUrl::FullyEncoded), QString(), QString(), 1);
}

void WorkPlaceWindow::activity(std::int32_t request)
{
    abc::FileManager &acts = kmdata::Access_KM_ACT(m_db);
    auto &a = acts.rec<kmdata::KM_ACT_Record>();
    if (request == ui::InsertRecord) {
        acts.clearBuffer();
        // Priming comes before the assignments, so the date, time and module set below are not
        // overwritten by primed values.
        acts.PRIMEFIELDS();
        a.ACTIVITY_DATE = rt::today();
        a.ACTIVITY_TIME = rt::clockNow();
        a.SRC_MODULE = "MCR";
    } else {
        const QString oid = rowKey(m_activityList, m_activityList->currentRow());
        if (oid.isEmpty())
            return;
        acts.clearBuffer();
        a.OID = oid;
        if (!acts.fetch("PK_OID").ok())
            return;
    }
    // The form learns from the context whether to insert, change or delete, so the request is set
    // right before the call.
    context().GLOBALREQUEST() = request;
    UPDATEACTIVITY(context(), 0);
    resetLists();
}

void WorkPlaceWindow::todo(std::int32_t request)
{
    abc::FileManager &acts = kmdata::Access_KM_ACT(m_db);
    // A change or a deletion fetches the task by the key of the selected row, and does nothing
    // without one. For a new task the form is called straight away.
    if (request != ui::InsertRecord) {
        const QString oid = rowKey(m_todoList, m_todoList->currentRow());
        if (oid.isEmpty())
            return;
        acts.clearBuffer();
        acts.rec<kmdata::KM_ACT_Record>().OID = oid;
        if (!acts.fetch("PK_OID").ok())
            return;
    }
    context().GLOBALREQUEST() = request;
    UpdateToDoTask(context());
    fillTodo();
}

void WorkPlaceWindow::openDocument()
{
    const QString oid = rowKey(m_documentList, m_documentList->currentRow());
    if (oid.isEmpty())
        return;
    abc::FileManager &docs = kmdata::Access_KM_DOCS(m_db);
    auto &d = docs.rec<kmdata::KM_DOCS_Record>();
    docs.clearBuffer();
    d.OID = oid;
    if (!docs.fetch("PK_OID").ok())
        return;
    // A blank path is refused only when OPEN_METHOD is 0. Any other method is handed on as 1, and
    // for those the blank path is let through.
    if (d.OPEN_METHOD == 0 && rt::clip(d.FOLDER1.str()).isEmpty()) {
        info(s("File name is blank."));
        return;
    }
    CDOCLINKOBJ links(m_own);
    links.OPENDOCUMENT(rt::clip(d.APPS.str()), rt::clip(d.FOLDER1.str()), d.OPEN_METHOD != 0 ? 1 : 0, window());
}

void WorkPlaceWindow::document(const QString &letter)
{
    abc::FileManager &docs = kmdata::Access_KM_DOCS(m_db);
    // An insert needs no row, and its right, 1765, belongs to the DocInsert control in
    // TakeAccepted. Change and delete need a chosen row and have their rights, 1766 and 1767,
    // checked here after the row test, so a user without a row is told that first.
    if (letter == u"I") {
        crm(context(), letter, 52);
        resetLists();
        return;
    }
    const QString oid = rowKey(m_documentList, m_documentList->currentRow());
    if (m_documentList->rowCount() == 0 || oid.isEmpty()) {
        info(s("No document link record"));
        return;
    }
    if (!granted(letter == u"C" ? CHECKACCESS2(me(), 1766) : CHECKACCESS2(me(), 1767)))
        return;
    if (letter == u"C") {
        // Sets only the OID in the contact buffer, without reading the contact, before the change
        // form is called.
        kmdata::KM_CONTACT_RECORD(m_db).OID = currentOid();
    }
    docs.clearBuffer();
    docs.rec<kmdata::KM_DOCS_Record>().OID = oid;
    if (const store::Error e = docs.fetch("PK_OID"); !e.ok()) {
        info(s("Unable to read document link record.|") + e.text());
        return;
    }
    crm(context(), letter, 52);
    resetLists();
}

void WorkPlaceWindow::quickInsert()
{
    const QStringList files = wp::chooseFiles(s("Choose File(s)"));
    if (files.isEmpty())
        return;
    // Taken after the file dialog has closed, because the dialog runs the event loop and a loading
    // slice may have moved the rows meanwhile. OID and name are copied, so the loop below holds no
    // pointer into the list.
    const ContactRow *row = currentRow();
    const QString contactOid = row ? row->oid : QString();
    const QString contactName = row ? row->name1 : QString();
    abc::FileManager &docs = kmdata::Access_KM_DOCS(m_db);
    auto &d = docs.rec<kmdata::KM_DOCS_Record>();
    for (const QString &path : files) {
        const QString full = QFileInfo(path).absoluteFilePath();
        docs.clearBuffer();
        docs.PRIMEFIELDS();
        d.FILE_NAME = QFileInfo(full).fileName();
        // The whole text is cut to 60 characters, so a long contact name pushes the end of the
        // file name out. Without a contact the text begins with the dash.
        d.DESC1 = QString(contactName + u'-' + QFileInfo(full).fileName()).left(60);
        d.FOLDER1 = full;
        d.OID = GV_CSYSTEM.GETOID(2);
        d.DATE_CREATED = GV_CSYSTEM.KM.SYSDT;
        d.TIME_CREATED = rt::clockNow();
        d.USE_DDE = "N";
        d.CREATED_BY = m_user;
        d.CONTACT_OID = contactOid;
        // A failed link is told and the other files are still linked.
        if (const store::Error e = docs.insert(); !e.ok())
            GV_CTERMS.ERRMSG(2, s("Unable to add file link for contact.|") + e.text() + u'|' + full, &docs);
    }
    resetLists();
}

void WorkPlaceWindow::saveNote()
{
    if (m_noteOwner.isEmpty())
        return;
    CUSERFLDOBJ fields(m_own);
    fields.INIT(GV_CSYSTEM);
    // The record is loaded again first, so the contact's other user fields go back as stored and
    // only the notes change. Owner, module and type are set as well for a contact that has no such
    // record yet.
    fields.loadOrClear(m_noteOwner, m_noteModule, s("Contact"));
    fields.SOID = m_noteOwner;
    fields.SRC_MODULE = m_noteModule;
    fields.TYPE1 = "Contact";
    fields.NOTES = m_note->toPlainText();
    fields.SAVE();
}

void WorkPlaceWindow::viewHistory()
{
    const QString key = rowKey(m_historyList, m_historyList->currentRow());
    if (key.isEmpty()) {
        info(s("No history record selected."));
        return;
    }
    // The part before the first bar is the code and all that follows is the key: ACT|1234 gives
    // ACT and 1234.
    wp::viewHistoryEntry(context(), key.section(u'|', 0, 0), key.section(u'|', 1));
}

void WorkPlaceWindow::go()
{
    const QString text = rt::clip(m_url->text());
    if (text.isEmpty())
        return;
    // fromUserInput completes what was typed: a bare host name becomes an http address, while a
    // local path becomes a file address and is turned away by the scheme test.
    const QUrl url = QUrl::fromUserInput(text);
    if (url.scheme() != u"http" && url.scheme() != u"https") {
        info(s("Only http and https addresses open from here."));
        return;
    }
    VQXAPI_SHELLEXECUTE(window(), s("Open"), url.toString(QUrl::FullyEncoded), QString(), QString(), 1);
}

void WorkPlaceWindow::refresh()
{
    // Copies are passed, as the dialog writes through its references. If it is cancelled they stay
    // as they were and the list is read again under the same criterion. data carries the group's
    // code for a member group and the company's OID otherwise.
    std::int16_t condition = m_condition;
    QString data = m_condition == wp::MemberGroup ? m_groupCode : m_companyOid;
    QString text = m_text;
    MyWorkPlaceRefresh(context(), condition, data, text);
    m_condition = condition;
    // Only the values that belong to the chosen condition are taken over; the others keep what
    // they held.
    if (condition == wp::MemberGroup)
        m_groupCode = rt::clip(data);
    else if (condition == wp::Company) {
        m_companyOid = rt::clip(data);
        m_text = rt::clip(text);
    } else if (condition >= wp::City && condition <= wp::Country)
        m_text = rt::clip(text);
    // Set before settings, which would otherwise take the condition from the ini file again.
    // settings in turn comes before startLoading, which needs the condition and the sort field it
    // leaves.
    m_byRefresh = true;
    settings();
    m_note->clear();
    startLoading();
    resetLists();
}

void WorkPlaceWindow::resetLists()
{
    // Refills the tab on view as if it had just been chosen. The other tabs are filled when the
    // user goes to them.
    tabChanged(m_sheet->currentIndex());
}

void WorkPlaceWindow::Kill()
{
    // Stopped first, so no further slice starts while the window is closing.
    m_timer.stop();
    QStringList widths;
    for (int c = 0; c < wp::kShownColumns; ++c)
        widths << QString::number(m_contactView->columnWidth(c));
    const QString format = widths.join(u',');
    // Goes into MEMO3 of the user's MU1 record, where settings looks for it; the callback sets
    // this one field. A failure is told and the closing goes on.
    if (const store::Error e = kmsys::writeUserRecord(
            m_db, s("MU1"), m_user, [&format](kmdata::KM_CTRL_Record &r) { r.MEMO3 = format; }))
        rt::message(s("Unable to save the column widths.|") + e.text() + s("|") + e.driverText, QString());
    rt::writeIniOrTell(GV_USERINI.str(), kSection, s("PrimarySort"), QString::number(m_primaryField));
    showFrameStatus(QString());
    m_criteria->RUN.removeTables();
    WindowManager::Kill();
}

} // namespace

// The refresh dialog.

namespace
{

// Asks for the criterion of the contact list. The three references are the caller's variables:
// they give the starting choice and are written only in ok(), after its checks have passed, so
// leaving the dialog another way changes nothing.
class RefreshDialog : public ui::WindowManager
{
public:
    RefreshDialog(ui::WindowContext &context, std::int16_t &condition, QString &data, QString &text)
        : WindowManager(context, s("MyWorkPlaceRefresh"))
        , m_db(kmsys::records(context))
        , m_condition(condition)
        , m_data(data)
        , m_text(text)
    {
    }

    rt::Level Init() override
    {
        errors().SetProcedureName(procedure());
        setTitle(s("My Work Place - Refresh"));
        setHelpTopic(kHelpTopic);
        auto *group = new QGroupBox(s("Refresh Special Interest Group Criteria:"), window());
        auto *grid = new QGridLayout(group);
        m_choices = new QButtonGroup(window());
        // The number beside each text is the condition code and serves as the button's id, so the
        // order of the lines is free of it. The position matters all the same, because the entry
        // fields below are placed by row: Member group is the seventh line, row 6, and Country the
        // twelfth, row 11.
        const std::pair<const char *, int> radios[] = { { "All contacts", 0 }, { "Marked", 1 }, { "Not mark", 5 },
            { "Inactive", 6 }, { "Private", 7 }, { "Assigned to user", 2 }, { "Member group", 3 }, { "Company", 4 },
            { "City", 8 }, { "State", 9 }, { "Postal code", 10 }, { "Country", 11 } };
        int line = 0;
        for (const auto &[text, code] : radios) {
            auto *r = new QRadioButton(s(text), group);
            r->setObjectName(s("Option%1").arg(code));
            m_choices->addButton(r, code);
            grid->addWidget(r, line++, 0);
        }
        const auto entry = [&](const char *name, int row, int width) {
            auto *e = new QLineEdit(group);
            e->setObjectName(s(name));
            e->setMaxLength(width);
            grid->addWidget(e, row, 1);
            return e;
        };
        m_member = entry("MEMBERGRP", 6, 10);
        m_company = entry("COMPANYNAME", 7, 40);
        m_city = entry("CITY", 8, 30);
        m_state = entry("STATE", 9, 20);
        m_zip = entry("POSTALCODE", 10, 10);
        m_country = entry("COUNTRY", 11, 40);
        auto *memberRow = new QHBoxLayout;
        m_memberLookup = addButton(
            s("MemberLookup"), s("..."), [this] { lookupMember(); }, memberRow);
        grid->addLayout(memberRow, 6, 2);
        auto *companyRow = new QHBoxLayout;
        m_companyLookup = addButton(
            s("CompanyLookup"), s("..."), [this] { lookupCompany(); }, companyRow);
        grid->addLayout(companyRow, 7, 2);
        layout()->addWidget(group);
        watch(m_member, [this] { memberTyped(); });
        watch(m_company, [this] { companyTyped(); });
        QObject::connect(m_choices, &QButtonGroup::idClicked, window(), [this](int code) { enableFor(code); });

        if (QAbstractButton *b = m_choices->button(m_condition))
            b->setChecked(true);
        switch (m_condition) {
        case wp::MemberGroup:
            m_member->setText(m_data);
            break;
        // For a company the caller passes the OID, so the name is looked up for display. If it is
        // not found the field stays blank, and ok() then asks for a company.
        case wp::Company: {
            abc::FileManager &companies = kmdata::Access_KM_COMPANY(m_db);
            if (GV_CHKOPEN.OPENFILE(companies).ok()) {
                auto &kmb = companies.rec<kmdata::KM_COMPANY_Record>();
                companies.clearBuffer();
                kmb.OID = m_data;
                if (companies.fetch("PK_OID").ok()) {
                    m_company->setText(rt::clip(kmb.COMPANY_NAME.str()));
                    m_companyOid = rt::clip(kmb.OID.str());
                }
            }
            break;
        }
        case wp::City:
            m_city->setText(m_text);
            break;
        case wp::State:
            m_state->setText(m_text);
            break;
        case wp::PostalCode:
            m_zip->setText(m_text);
            break;
        case wp::Country:
            m_country->setText(m_text);
            break;
        default:
            break;
        }
        // Called directly, because checking a button in code does not raise idClicked.
        enableFor(m_condition);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        addButton(
            s("OK"), s("OK"), [this] { ok(); }, buttons);
        keepAtBottom(buttons);
        return WindowManager::Init();
    }

private:
    void enableFor(int code)
    {
        // Only the field of the chosen criterion can be typed in. Text in the others stays there,
        // but ok() does not take it over.
        m_member->setEnabled(code == wp::MemberGroup);
        m_memberLookup->setEnabled(code == wp::MemberGroup);
        m_company->setEnabled(code == wp::Company);
        m_companyLookup->setEnabled(code == wp::Company);
        m_city->setEnabled(code == wp::City);
        m_state->setEnabled(code == wp::State);
        m_zip->setEnabled(code == wp::PostalCode);
        m_country->setEnabled(code == wp::Country);
    }

    void memberTyped()
    {
        // A blank code is let pass; settings tells the user and lists all contacts if it stays
        // blank. An unknown code opens the lookup at once.
        const QString code = rt::clip(m_member->text());
        if (code.isEmpty())
            return;
        abc::FileManager &ctrl = kmdata::Access_KM_CTRL(m_db);
        if (!GV_CHKOPEN.OPENFILE(ctrl).ok())
            return;
        auto &r = ctrl.rec<kmdata::KM_CTRL_Record>();
        ctrl.clearBuffer();
        r.TYPE1 = "ME1";
        r.CODESTR = code;
        if (!ctrl.fetch("PK_TYPE1").ok())
            lookupMember();
    }

    void lookupMember()
    {
        // The request in the context belongs to whoever opened this dialog, so it is changed for
        // the lookup and then put back. The record chosen is in the shared KM_CTRL buffer
        // afterwards, and its code is taken from there.
        const std::int32_t request = context().GLOBALREQUEST();
        context().GLOBALREQUEST() = ui::SelectRecord;
        Valid_KmControlCode(context(), rt::clip(m_member->text()), s("ME1"));
        context().GLOBALREQUEST() = request;
        if (context().GLOBALRESPONSE() == ui::RequestCompleted)
            m_member->setText(rt::clip(kmdata::KM_CTRL_RECORD(m_db).CODESTR.str()));
        else
            m_member->setFocus();
    }

    void companyTyped()
    {
        // Turns the typed name into an OID, which is what the criterion is tested with. A name
        // that is not found opens the lookup.
        const QString name = rt::clip(m_company->text());
        if (name.isEmpty())
            return;
        abc::FileManager &companies = kmdata::Access_KM_COMPANY(m_db);
        if (!GV_CHKOPEN.OPENFILE(companies).ok())
            return;
        auto &kmb = companies.rec<kmdata::KM_COMPANY_Record>();
        companies.clearBuffer();
        kmb.COMPANY_NAME = name;
        if (companies.fetch("DK_COMPANY_NAME").ok())
            m_companyOid = rt::clip(kmb.OID.str());
        else
            lookupCompany();
    }

    void lookupCompany()
    {
        abc::FileManager &companies = kmdata::Access_KM_COMPANY(m_db);
        // The lookup is passed only the context, so the typed name goes to it in the shared
        // company buffer.
        companies.clearBuffer();
        companies.rec<kmdata::KM_COMPANY_Record>().COMPANY_NAME = rt::clip(m_company->text());
        const std::int32_t request = context().GLOBALREQUEST();
        context().GLOBALREQUEST() = ui::SelectRecord;
        Valid_CompanyProfile(context());
        context().GLOBALREQUEST() = request;
        if (context().GLOBALRESPONSE() == ui::RequestCompleted) {
            const auto &kmb = kmdata::KM_COMPANY_RECORD(m_db);
            m_company->setText(rt::clip(kmb.COMPANY_NAME.str()));
            m_companyOid = rt::clip(kmb.OID.str());
        } else {
            // The OID is dropped when the lookup ends without a choice, so a new name in the field
            // cannot be paired with the company chosen before.
            m_companyOid.clear();
            m_company->setFocus();
        }
    }

    void ok()
    {
        // checkedId() is -1 when no button is set, which counts as all contacts.
        const int code = m_choices->checkedId() < 0 ? 0 : m_choices->checkedId();
        const auto blank = [](QLineEdit *e, const char *text) {
            if (!rt::clip(e->text()).isEmpty())
                return false;
            info(s(text));
            e->setFocus();
            return true;
        };
        if (code == wp::Company && blank(m_company, "Company not selected."))
            return;
        // A name can be in the field without having been resolved to an OID, so that is tried once
        // more. It may open the lookup, and the dialog stays open if there is still no OID.
        if (code == wp::Company && m_companyOid.isEmpty()) {
            companyTyped();
            if (m_companyOid.isEmpty())
                return;
        }
        QLineEdit *value = code == wp::City ? m_city
            : code == wp::State             ? m_state
            : code == wp::PostalCode        ? m_zip
            : code == wp::Country           ? m_country
                                            : nullptr;
        // Indexed by the distance from City, so the texts must follow the order of the condition
        // numbers: postal code, 10, less 8 gives index 2, the third text.
        static const char *const blanks[] = { "City field is blank.", "State field is blank.",
            "Postal code field is blank.", "Country field is blank." };
        if (value && blank(value, blanks[code - wp::City]))
            return;
        // From here on the caller's variables change, so any further check belongs above this
        // line. A member group's code is not tested here, since settings handles a blank or
        // unknown one.
        m_condition = std::int16_t(code);
        if (code == wp::MemberGroup) {
            m_data = rt::clip(m_member->text());
        } else if (code == wp::Company) {
            m_data = m_companyOid;
            m_text = rt::clip(m_company->text());
        } else if (value) {
            // Both are set alike for an address; refresh takes the text for these conditions and
            // leaves data aside.
            m_data = m_text = rt::clip(value->text());
        }
        post(ui::RequestCompleted);
    }

    abc::Context &m_db;
    std::int16_t &m_condition;
    QString &m_data;
    QString &m_text;
    QString m_companyOid;
    QButtonGroup *m_choices = nullptr;
    QLineEdit *m_member = nullptr;
    QLineEdit *m_company = nullptr;
    QLineEdit *m_city = nullptr;
    QLineEdit *m_state = nullptr;
    QLineEdit *m_zip = nullptr;
    QLineEdit *m_country = nullptr;
    QAbstractButton *m_memberLookup = nullptr;
    QAbstractButton *m_companyLookup = nullptr;
};

} // namespace

void MyWorkPlaceRefresh(ui::WindowContext &context, std::int16_t &condition, QString &data, QString &text)
{
    // The dialog holds references to the caller's variables and lives only for this call. How it
    // ended is left in the context as the response.
    RefreshDialog dialog(context, condition, data, text);
    context.GLOBALRESPONSE() = dialog.run();
}

std::unique_ptr<ui::WindowManager> makeMyWorkPlace(ui::WindowContext &context)
{
    return std::make_unique<WorkPlaceWindow>(context);
}

namespace desk::workplace
{

void viewHistoryEntry(ui::WindowContext &context, const QString &code, const QString &key)
{
    // The code decides what kind of record the key belongs to, with the same codes that
    // historyPage lists. The function uses nothing of the window, so it can be called from
    // elsewhere with a context alone.
    abc::Context &db = kmsys::records(context);
    if (code == u"ACT") {
        abc::FileManager &acts = kmdata::Access_KM_ACT(db);
        if (!GV_CHKOPEN.OPENFILE(acts).ok())
            return;
        acts.clearBuffer();
        acts.rec<kmdata::KM_ACT_Record>().OID = key;
        if (!acts.fetch("PK_OID").ok())
            return;
        // The activity is fetched first and the request set to view, so the form that edits
        // activities shows this one. If the activity is gone, nothing opens.
        context.GLOBALREQUEST() = ui::ViewRecord;
        UPDATEACTIVITY(context, 0);
    } else if (code == u"BEM") {
        ViewbroadcastMessage(context, key);
    } else if (code == u"FAX") {
        // The viewer is optional and stays empty until setFaxLetterViewer is given one; the user
        // is told when there is none.
        if (const FaxLetterViewer &viewer = faxLetterViewer())
            viewer(context, key);
        else
            info(s("The fax letter view is not available in this installation."));
    } else if (code == u"MPL") {
        info(kmdata::menutexts::kMarketingPlans);
    } else if (code == u"PMB") {
        ui::CallingScope scope(context);
        if (LibraryDispatcher post = libraryDispatcher(s("kmpost")))
            post(key, QString(), 202); // the message's OID as the dispatcher's first argument
    } else {
        info(s("Unable to find history record. Activity code=") + code);
    }
}

void finishLoading(ui::WindowManager &window)
{
    // WorkPlaceWindow is in an unnamed namespace, so callers elsewhere know it only as a
    // ui::WindowManager. The cast finds the real type, and a window of another kind is left alone.
    if (auto *w = dynamic_cast<WorkPlaceWindow *>(&window))
        w->loadAll();
}

void followContactForm(ui::WindowManager &window, const QString &letter, const QString &oid)
{
    if (auto *w = dynamic_cast<WorkPlaceWindow *>(&window))
        w->followContactForm(letter, oid);
}

} // namespace desk::workplace
