/*
 * Shows a browse of contacts and, in tabs, what is recorded for the highlighted one, from
 * activities and mail to sales and notes. A new highlight goes through TakeFieldEvent to
 * contactChanged, which copies the contact and runs the fill methods. These read through m_names,
 * a record context of the window's own, so they leave the browse's buffers in m_db alone. TabList
 * keeps record keys beside the displayed rows, and the buttons and sales lines find their records
 * by them. Init has to open the tables, then build the browse and the tabs, before contactChanged
 * can fill anything.
 */
#include "crm/contacts/contacthistory.h"

#include "objects/contacts/activity.h"
#include "crm/activities/activityform.h"
#include "objects/documents/doclink.h"
#include "crm/mailcentre/mailcontactlinks.h"
#include "objects/mail/msgrule.h"
#include "objects/contacts/privaterule.h"
#include "objects/contacts/userfields.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/hv_notes.h"
#include "data/dictionary/tables/km_act.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctml.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_docs.h"
#include "data/dictionary/tables/km_lkcom.h"
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/km_member.h"
#include "data/dictionary/tables/km_mfolder.h"
#include "data/dictionary/tables/km_mkta.h"
#include "data/dictionary/tables/km_mktp.h"
#include "data/dictionary/tables/km_mkts.h"
#include "data/dictionary/tables/km_mlog.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/dictionary/tables/km_recmail.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dispatchers.h"
#include "data/kmdata.h"
#include "data/sysoption.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/tablerows.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "sys/checkaccess.h"
#include "sys/lookups/contacts.h"
#include "sys/overwrite.h"
#include "util/textfns.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableWidget>

#include <algorithm>

using namespace kmdata;

namespace
{

constexpr rt::Date kLastDate = 2994626; // 31 December 9999

// Clipped because it is compared with clipped record fields, such as CREATED_BY in fillDocuments;
// trailing blanks on one side only would make a user's own records look like someone else's.
QString userId()
{
    return rt::clip(GV_CSYSTEM.UP.USERID.str());
}

// Trimmed because a picture can pad its result to a fixed width, which would show as stray blanks
// in a cell.
QString dateText(rt::Date date, const QString &picture)
{
    return rt::FORMAT(date, picture).trimmed();
}

QString timeText(rt::Time time, const QString &picture = QStringLiteral("@t3"))
{
    return rt::FORMAT(time, picture).trimmed();
}

// One list of a tab: the rows' texts, and each row's key kept beside it.
struct TabList {
    // Not owned: the table widget belongs to the tab page it was created on. Null until buildTabs
    // assigns the list.
    QTableWidget *view = nullptr;
    // Entry r belongs to view row r. Only add and clear may change the rows, and the view must not
    // be sorted, or selectedKey would return the key of another record.
    QStringList keys;

    void clear()
    {
        view->setRowCount(0);
        keys.clear();
    }
    // Appends one row and one key together, even when the key is empty, so that later rows keep
    // their index. Texts are placed from column 0 on; a list with fewer texts than headers leaves
    // the remaining cells without an item.
    void add(const QStringList &texts, const QString &key = {})
    {
        const int r = view->rowCount();
        view->insertRow(r);
        for (int c = 0; c < texts.size(); ++c)
            view->setItem(r, c, new QTableWidgetItem(texts.at(c)));
        keys << key;
    }
    // Gives an empty string when no row is current (currentRow is then -1) and also for rows added
    // without a key. Callers treat empty as nothing selected.
    QString selectedKey() const
    {
        const int r = view->currentRow();
        return r >= 0 && r < keys.size() ? keys.at(r) : QString();
    }
    QStringList column(int c) const
    {
        QStringList out;
        for (int r = 0; r < view->rowCount(); ++r)
            out << (view->item(r, c) ? view->item(r, c)->text() : QString());
        return out;
    }
};

class ViewActivitybyContactWindow : public ui::WindowManager
{
public:
    explicit ViewActivitybyContactWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("ViewActivitybyContact"))
        , m_db(kmsys::records(context))
        , m_names(kmdata::registry())
        , m_userFields(m_names)
        , m_rules(m_names)
        , m_history(m_names)
    {
        setRemembersPlacement(true);
    }

    // Opens the tables, prepares the helper objects, builds the controls and loads the first
    // contact, in that order. The contact and activity tables in m_db are required: if OPENFILE
    // reports a failure for either, the window ends with Fatal before anything is built.
    rt::Level Init() override
    {
        setTitle(QStringLiteral("View Activities By Contact"));
        for (abc::FileManager *fm : { &Access_KM_CONTACT(m_db), &Access_KM_ACT(m_db) })
            if (GV_CHKOPEN.OPENFILE(*fm))
                return rt::Level::Fatal;
        // Opened in the window's own context, where the lookups and fill methods read. The contact
        // and activity tables appear here as well as in m_db because the two contexts keep
        // separate buffers. The result of openShown is not tested, so a failure here does not end
        // Init.
        for (abc::FileManager *fm : { &Access_LETRANS(m_names), &Access_LETXSUB(m_names), &Access_HV_NOTES(m_names),
                 &Access_KM_ACT(m_names), &Access_KM_COMPANY(m_names), &Access_KM_CTML(m_names),
                 &Access_KM_CTRL(m_names), &Access_KM_DOCS(m_names), &Access_KM_LKCOM(m_names),
                 &Access_KM_MAILDTL(m_names), &Access_KM_MEMBER(m_names), &Access_KM_MKTA(m_names),
                 &Access_KM_MKTP(m_names), &Access_KM_MKTS(m_names), &Access_KM_MLOG(m_names),
                 &Access_KM_CONTACT(m_names), &Access_KM_MSG(m_names), &Access_KM_RECMAIL(m_names),
                 &Access_KM_MAILLIST(m_names), &Access_KM_MFOLDER(m_names) })
            GV_CHKOPEN.openShown(*fm);
        m_userFields.INIT(GV_CSYSTEM);
        // fromText compares mail folders with the folder numbers held in m_rules, so this object
        // is set up before contactChanged fills the mail list for the first time.
        m_rules.INIT(GV_CSYSTEM);
        m_rules.CREATEDEFAULTFOLDERS();
        // Set before INIT, so that INIT already finds the value.
        m_history.OPENACTQFILE = 1;
        m_history.INIT(GV_CSYSTEM);
        m_history.yield = [] {};
        buildContacts();
        buildTabs();
        addButton(QStringLiteral("Close"), QStringLiteral("Close"), [this] { close(); });
        // Only ever enlarges the window: one of 1200 by 500 becomes 1200 by 600, and one that is
        // already larger keeps its size.
        window()->resize(std::max(window()->width(), 900), std::max(window()->height(), 600));
        // Has to follow buildContacts and buildTabs, since contactChanged returns at once while
        // the browse or the tab sheet is missing.
        contactChanged();
        return WindowManager::Init();
    }

    // Reloads the tabs when the highlight has moved to another contact. The control that sent the
    // event is not checked; comparing the highlighted id with m_contactRow is what keeps a
    // selection event for the same contact from rereading all the tables.
    rt::Level TakeFieldEvent(const QString &control, ui::FieldEvent event) override
    {
        if (event == ui::FieldEvent::NewSelection && m_contacts && m_contacts->highlightedId() != m_contactRow)
            contactChanged();
        return WindowManager::TakeFieldEvent(control, event);
    }

    ui::BrowseClass *contacts() const { return m_contacts.get(); }

private:
    void buildContacts()
    {
        m_contactRows = std::make_unique<ui::TableRows>(Relate_KM_CONTACT(m_db));
        m_contacts = std::make_unique<ui::BrowseClass>(*this, *m_contactRows, *m_contactRows);
        // Read once and captured by value below, because the filter outlives this method and runs
        // whenever the browse tests a row.
        const QString user = userId();
        m_contacts->addSortOrder(ui::SortOrder::on(QStringLiteral("DK_NAME1"))
                                     .where([user](const ui::RowView &row) {
                                         return kmcrm::privateVisible(row.text(QStringLiteral("PRIVATE")),
                                             row.text(QStringLiteral("ENTERED_BY")), user);
                                     })
                                     .locate(ui::LocatorKind::Incremental, QStringLiteral("NAME1")));
        m_contacts->addTab(QStringLiteral("By Name"));
        m_contacts->addColumn(QStringLiteral("Name"), QStringLiteral("NAME1"), QStringLiteral("@s40"));
        m_contacts->addColumn(QStringLiteral("Prefix"), QStringLiteral("TITLE"), QStringLiteral("@s15"));
        // A computed column: the contact row holds only the company's OID, so the name is looked
        // up as the row is shown. The lookup goes through m_names and does not disturb the record
        // buffers the browse works with.
        m_contacts->addColumn(QStringLiteral("Company Name"),
            [this](const ui::RowView &row) { return companyName(row.text(QStringLiteral("COM_OID"))); });
        m_contacts->addColumn(QStringLiteral("Job Title"), QStringLiteral("JOB_TITLE"), QStringLiteral("@s20"));
        m_contacts->addColumn(QStringLiteral("Contact ID No"), QStringLiteral("ID_NO"), QStringLiteral("@s10"));
        m_contacts->setButtons(false, false, false);
        m_contacts->setFindPrompt(QStringLiteral("Find Contact:"));
        m_contacts->setKeepsFormat(false);
        m_contacts->open();
        // Looks the controls up by their present names and gives them names specific to this
        // window. A control that is not found is skipped.
        for (const auto &[from, to] : { std::pair { "List", "Contacts" }, { "Find", "FindContact" } })
            if (QWidget *w = control(QString::fromLatin1(from)))
                w->setObjectName(QString::fromLatin1(to));
        // Runs before Init adds the window's own Close button, so only the browse's button of that
        // name is hidden. Calling buildContacts after that addButton could hide the wrong one.
        for (const char *hidden : { "Select", "Close", "Cancel", "Help", "Insert", "Change", "Delete" })
            if (QWidget *w = control(QString::fromLatin1(hidden)))
                w->hide();
    }

    // Creates a read-only table on the page and returns it with no keys. Selection is limited to
    // one whole row, which is why selectedKey can answer with a single key. The caller still has
    // to add the view to the page's layout.
    TabList list(QTabWidget *sheet, QWidget *page, const QString &name, const QStringList &headers)
    {
        auto *view = new QTableWidget(0, int(headers.size()), page);
        view->setObjectName(name);
        view->setHorizontalHeaderLabels(headers);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        view->horizontalHeader()->setStretchLastSection(true);
        view->verticalHeader()->setVisible(false);
        (void)sheet;
        return TabList { view, {} };
    }

    // The vertical box layout installed here is what buildTabs relies on when it casts a page's
    // layout to QVBoxLayout; another kind of layout would make those casts invalid.
    QWidget *page(QTabWidget *sheet, const QString &caption)
    {
        auto *w = new QWidget(sheet);
        new QVBoxLayout(w);
        sheet->addTab(w, caption);
        return w;
    }

    // Builds the pages and their lists empty; contactChanged fills them later. The captions of the
    // Sales and History pages also serve as identifiers, because showing compares them with
    // literal text.
    void buildTabs()
    {
        m_sheet = new QTabWidget(window());
        m_sheet->setObjectName(QStringLiteral("Sheet"));
        layout()->addWidget(m_sheet, 1);

        QWidget *p = page(m_sheet, QStringLiteral("Activities"));
        m_acts = list(m_sheet, p, QStringLiteral("ActivityList"),
            { QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("Type"), QStringLiteral("Subject"),
                QStringLiteral("Comments") });
        auto *findRow = new QHBoxLayout;
        findRow->addWidget(new QLabel(QStringLiteral("Find Activity Date:"), p));
        auto *find = new QLineEdit(p);
        find->setObjectName(QStringLiteral("FindActivityDate"));
        findRow->addWidget(find);
        findRow->addStretch();
        addButton(
            QStringLiteral("GOTACTIVITY"), QStringLiteral("Go to"), [this] { goToActivity(); }, findRow);
        // textEdited fires for typing but not for text set by code. The window is the connection's
        // context object, so the connection ends with it and the captured pointer is not used
        // afterwards.
        QObject::connect(find, &QLineEdit::textEdited, window(), [this](const QString &text) { findDate(text); });
        p->layout()->addWidget(m_acts.view);
        // The row is a free-standing layout until now; adding it hands it to the page's layout,
        // which then owns it.
        static_cast<QVBoxLayout *>(p->layout())->addLayout(findRow);

        p = page(m_sheet, QStringLiteral("Marketing Plan"));
        m_plans = list(m_sheet, p, QStringLiteral("PlanList"),
            { QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("Plan Name"), QStringLiteral("Step"),
                QStringLiteral("Action"), QStringLiteral("User"), QStringLiteral("Done"), QStringLiteral("Added by"),
                QStringLiteral("Date Added"), QStringLiteral("Time Added") });
        p->layout()->addWidget(m_plans.view);

        p = page(m_sheet, QStringLiteral("Email Broadcast"));
        m_broadcasts = list(m_sheet, p, QStringLiteral("BroadcastList"),
            { QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("Message name"), QStringLiteral("Subject"),
                QStringLiteral("Email address") });
        p->layout()->addWidget(m_broadcasts.view);
        auto *row = new QHBoxLayout;
        row->addStretch();
        addButton(
            QStringLiteral("VIEWMSGSENT"), QStringLiteral("&View"),
            [this] {
                // The key is the SOID of the log entry, which rows marked Deleted carry too.
                // Nothing happens without a selected row or when no kmpost dispatcher is
                // available.
                const QString oid = m_broadcasts.selectedKey();
                if (!oid.isEmpty())
                    if (LibraryDispatcher kmpost = libraryDispatcher(QStringLiteral("kmpost")))
                        kmpost(oid, QString(), 200);
            },
            row);
        static_cast<QVBoxLayout *>(p->layout())->addLayout(row);

        p = page(m_sheet, QStringLiteral("Email Received/Sent"));
        m_mails = list(m_sheet, p, QStringLiteral("MailList"),
            { QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("Subject"), QStringLiteral("Folder name"),
                QStringLiteral("From") });
        p->layout()->addWidget(m_mails.view);
        row = new QHBoxLayout;
        row->addStretch();
        addButton(
            QStringLiteral("BUILD"), QStringLiteral("Build"), [] { kmcrm::BuildEmailContact(); }, row);
        addButton(
            QStringLiteral("EMAIL"), QStringLiteral("Email Properties"),
            [this] {
                // The key is the mail's OID. A row whose mail record could not be read is blank
                // but still has this key, so it can be passed on as well.
                const QString oid = m_mails.selectedKey();
                if (!oid.isEmpty())
                    if (LibraryDispatcher kmpost = libraryDispatcher(QStringLiteral("kmpost")))
                        kmpost(oid, QString(), 204);
            },
            row);
        static_cast<QVBoxLayout *>(p->layout())->addLayout(row);

        p = page(m_sheet, QStringLiteral("Quick Letter Faxed"));
        m_faxes = list(m_sheet, p, QStringLiteral("FaxList"),
            { QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("Quick Letter"),
                QStringLiteral("Fax No") });
        p->layout()->addWidget(m_faxes.view);

        p = page(m_sheet, QStringLiteral("Member Groups"));
        m_groups = list(m_sheet, p, QStringLiteral("GroupList"), { QStringLiteral("Member Group") });
        p->layout()->addWidget(m_groups.view);

        p = page(m_sheet, QStringLiteral("Mailing Lists"));
        m_lists = list(m_sheet, p, QStringLiteral("MailingList"), { QStringLiteral("List name") });
        p->layout()->addWidget(m_lists.view);

        p = page(m_sheet, QStringLiteral("Links"));
        m_docs = list(m_sheet, p, QStringLiteral("LinkList"),
            { QStringLiteral("Description"), QStringLiteral("File name"), QStringLiteral("Created by"),
                QStringLiteral("Date Created"), QStringLiteral("Time created"), QStringLiteral("Full Path Name") });
        p->layout()->addWidget(m_docs.view);
        row = new QHBoxLayout;
        row->addStretch();
        addButton(
            QStringLiteral("OPEN"), QStringLiteral("Open"), [this] { openDocument(); }, row);
        static_cast<QVBoxLayout *>(p->layout())->addLayout(row);

        p = page(m_sheet, QStringLiteral("Notes"));
        m_notes = new QPlainTextEdit(p);
        m_notes->setObjectName(QStringLiteral("NotesText"));
        m_notes->setReadOnly(true);
        p->layout()->addWidget(m_notes);

        p = page(m_sheet, QStringLiteral("Sales"));
        m_sales = list(m_sheet, p, QStringLiteral("SalesList"),
            { QStringLiteral("Date"), QStringLiteral("Document No"), QStringLiteral("Currency"),
                QStringLiteral("Sales Amount"), QStringLiteral("Sales Person") });
        m_lines = list(m_sheet, p, QStringLiteral("SalesLines"),
            { QStringLiteral("Product code"), QStringLiteral("Description"), QStringLiteral("Quantity"),
                QStringLiteral("Price"), QStringLiteral("Amount"), QStringLiteral("Unit") });
        p->layout()->addWidget(m_sales.view);
        p->layout()->addWidget(m_lines.view);
        // Ties the product lines to the current sales document. The signal also fires when only
        // the column changes, which merely refills the same lines because fillLines clears first.
        QObject::connect(
            m_sales.view, &QTableWidget::currentCellChanged, window(), [this](int, int, int, int) { fillLines(); });

        p = page(m_sheet, QStringLiteral("History"));
        m_historyList = list(m_sheet, p, QStringLiteral("HistoryList"),
            { QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("User"), QStringLiteral("Activity type"),
                QStringLiteral("Comments") });
        p->layout()->addWidget(m_historyList.view);
        // Connected after the lists exist, so tabShown cannot reach one whose view is still null
        // while pages are being added.
        QObject::connect(m_sheet, &QTabWidget::currentChanged, window(), [this](int) { tabShown(); });
    }

    // Compares the visible tab's caption with the text given, so a renamed or translated caption
    // has to be changed in the calls to this method too.
    bool showing(const char *caption) const
    {
        return m_sheet && m_sheet->tabText(m_sheet->currentIndex()) == QLatin1String(caption);
    }

    // Returns an empty name for a blank OID, without reading the table, and also when no company
    // has that OID. The buffer is cleared before the key goes in so that nothing from the previous
    // lookup remains.
    QString companyName(const QString &oid)
    {
        if (rt::clip(oid).isEmpty())
            return QString();
        abc::FileManager &companies = Access_KM_COMPANY(m_names);
        companies.clearBuffer();
        KM_COMPANY_RECORD(m_names).OID = oid;
        return companies.fetch("PK_OID").ok() ? KM_COMPANY_RECORD(m_names).COMPANY_NAME.str() : QString();
    }

    // Makes the highlighted contact the current one and refills the tabs. The blank record is
    // assigned first, so with no highlighted row or a failed load the OID and account stay blank,
    // and the fill methods then empty their lists instead of showing the previous contact's data.
    void contactChanged()
    {
        if (!m_contacts || !m_sheet)
            return;
        // Stored before any loading, so that TakeFieldEvent sees this row as handled even if its
        // record cannot be read.
        m_contactRow = m_contacts->highlightedId();
        m_contact = KM_CONTACT_Record();
        // A copy rather than a reference, because the buffer in m_db can change while this
        // contact's tabs are still on screen.
        if (m_contactRow != 0 && m_contacts->loadHighlighted())
            m_contact = KM_CONTACT_RECORD(m_db);
        const QString oid = rt::clip(m_contact.OID.str());
        m_userFields.loadOrClear(oid, m_contact.SRC_MODULE.str(), QStringLiteral("Contact"));
        m_notes->setPlainText(m_userFields.NOTES.str());
        abc::FileManager &links = Access_KM_LKCOM(m_names);
        links.clearBuffer();
        // The sales account is reached through a link record keyed by the contact's ID_NO with
        // TYPE1 set to 1. A blank ID_NO skips the read, and a blank m_account leaves the Sales tab
        // empty.
        KM_LKCOM_RECORD(m_names).ID = m_contact.ID_NO.str();
        KM_LKCOM_RECORD(m_names).TYPE1 = 1;
        m_account = !m_contact.ID_NO.isBlank() && links.fetch("PK_ID").ok() ? KM_LKCOM_RECORD(m_names).ACC_CODE.str()
                                                                            : QString();
        fillActivities();
        fillPlans();
        fillLogs();
        fillMails();
        fillGroups();
        fillLists();
        fillDocuments();
        fillSales();
        // History is loaded only while its tab is in front. Otherwise the list is cleared, so the
        // previous contact's rows are gone, and tabShown loads it when the user turns to it.
        if (showing("History"))
            fillHistory();
        else
            m_historyList.clear();
    }

    // History is loaded here because contactChanged skips it while its tab is hidden. Sales is
    // read again on each visit, which also moves the selection back to the first document. The
    // other tabs keep what they already show.
    void tabShown()
    {
        if (showing("History"))
            fillHistory();
        else if (showing("Sales"))
            fillSales();
    }

    // Reads the contact's activities in key order: the buffer is cleared, the contact is set as
    // the leading key field, and reading runs until the key changes or next fails. The other fill
    // methods use the same pattern. The second argument of setFrom matches the number of key
    // fields set: one here, two in fillLines.
    void fillActivities()
    {
        m_acts.clear();
        m_actDates.clear();
        const QString contact = m_contact.OID.str();
        if (rt::clip(contact).isEmpty())
            return;
        abc::FileManager &acts = Access_KM_ACT(m_names);
        KM_ACT_Record &act = KM_ACT_RECORD(m_names);
        acts.clearBuffer();
        act.CONTACT_PERSON = contact;
        acts.setFrom(acts.info().keyIndex("DK_CONT"), 1);
        while (acts.next().ok() && act.CONTACT_PERSON == contact) {
            // Skipped before either the row or its date is stored, so m_actDates stays in step
            // with the list.
            if (rt::clip(act.SRC_MODULE.str()) == u"TDO")
                continue;
            // Line breaks are taken out of the comments so that the text fits a single-line cell.
            m_acts.add({ dateText(act.ACTIVITY_DATE, QStringLiteral("@d6")), timeText(act.ACTIVITY_TIME),
                           act.ACTIVITY_TYPE.str(), act.SUBJECT1.str(), VQXAPI_REMOVECRLF(0, act.COMMENTS.str()) },
                act.OID.str());
            m_actDates.push_back(act.ACTIVITY_DATE);
        }
    }

    // Selects the first row, in list order, dated on or after the typed date. With rows for 3, 10
    // and 20 March, typing 5 March selects the 10 March row. If all dates are earlier, the
    // selection stays as it was.
    void findDate(const QString &text)
    {
        const rt::Date wanted = rt::Date(rt::DEFORMAT(text, QStringLiteral("@d6")).toLongLong());
        for (std::size_t r = 0; r < m_actDates.size(); ++r)
            if (m_actDates[r] >= wanted) {
                m_acts.view->selectRow(int(r));
                return;
            }
    }

    // Lists the contact's plan actions with the plan's name and the step's action text looked up.
    // The action records are copied into a vector first, because the reference action is the live
    // buffer that each next overwrites. A plan or step that is not found leaves its cell blank but
    // keeps the row.
    void fillPlans()
    {
        m_plans.clear();
        const QString contact = m_contact.OID.str();
        if (rt::clip(contact).isEmpty())
            return;
        abc::FileManager &actions = Access_KM_MKTA(m_names);
        KM_MKTA_Record &action = KM_MKTA_RECORD(m_names);
        std::vector<KM_MKTA_Record> rows;
        actions.clearBuffer();
        action.CONTACT_OID = contact;
        actions.setFrom(actions.info().keyIndex("DK_CONTACT"), 1);
        while (actions.next().ok() && kmcrm::sameKey(action.CONTACT_OID.str(), contact))
            rows.push_back(action);
        const QString date = GV_CSYSTEM.datePicture();
        for (const KM_MKTA_Record &r : rows) {
            QString planName;
            QString step;
            abc::FileManager &plans = Access_KM_MKTP(m_names);
            plans.clearBuffer();
            KM_MKTP_RECORD(m_names).OID = r.PLAN_OID;
            if (plans.fetch("PK_OID").ok())
                planName = KM_MKTP_RECORD(m_names).PLAN_NAME.str();
            abc::FileManager &steps = Access_KM_MKTS(m_names);
            steps.clearBuffer();
            // A step is identified by its plan's OID together with the step number, so both have
            // to be set before the fetch on PK_STEP.
            KM_MKTS_RECORD(m_names).SOID = r.PLAN_OID;
            KM_MKTS_RECORD(m_names).STEP1 = r.STEP1;
            if (steps.fetch("PK_STEP").ok())
                step = KM_MKTS_RECORD(m_names).ACTION1.str();
            const QString stat = rt::clip(r.STAT.str());
            // Any other state shows as not known rather than as one of the two.
            const QString done = stat == u"Y" ? QStringLiteral("Yes") : stat == u"N" ? QStringLiteral("No") : QString();
            m_plans.add({ dateText(r.ACTION_DATE, date), timeText(r.ACTION_TIME), planName, r.STEP1.str(), step,
                r.ACTION_BY.str(), done, r.UPDATE_BY.str(), dateText(r.DATE_UPDATED, date), timeText(r.TIME_UPDATED) });
        }
    }

    // Fills the broadcast and fax lists from one pass over the contact's log, keeping only entries
    // whose STAT is 1. Each entry's SOID is looked up among the messages and, whatever that gives,
    // among the notes; only an entry found among the notes gets a fax row.
    void fillLogs()
    {
        m_broadcasts.clear();
        m_faxes.clear();
        const QString contact = m_contact.OID.str();
        if (rt::clip(contact).isEmpty())
            return;
        abc::FileManager &logs = Access_KM_MLOG(m_names);
        KM_MLOG_Record &log = KM_MLOG_RECORD(m_names);
        std::vector<KM_MLOG_Record> rows;
        logs.clearBuffer();
        log.CONTACT_PERSON = contact;
        logs.setFrom(logs.info().keyIndex("DK_CONT"), 1);
        while (logs.next().ok() && log.CONTACT_PERSON == contact)
            if (rt::clip(log.STAT.str()) == u"1")
                rows.push_back(log);
        const QString date = GV_CSYSTEM.datePicture();
        abc::FileManager &messages = Access_KM_MSG(m_names);
        abc::FileManager &notes = Access_HV_NOTES(m_names);
        for (const KM_MLOG_Record &r : rows) {
            messages.clearBuffer();
            KM_MSG_RECORD(m_names).OID = r.SOID;
            // Kept in a variable because a failed lookup still produces a row, marked Deleted,
            // that shows the error's text.
            const store::Error e = messages.fetch("PK_OID");
            if (e.ok()) {
                const KM_MSG_Record &m = KM_MSG_RECORD(m_names);
                // Date and time come from the message record; only the address comes from the log
                // entry.
                m_broadcasts.add({ dateText(m.DATE_UPDATED, date), timeText(m.TIME_UPDATED), m.MSG_NAME.str(),
                                     m.SUBJ.str(), r.EMAIL_ADDR.str() },
                    r.SOID.str());
            } else {
                m_broadcasts.add({ QString(), QString(), QStringLiteral("Deleted"),
                                     QStringLiteral("Error: ") + e.text(), r.EMAIL_ADDR.str() },
                    r.SOID.str());
            }
            notes.clearBuffer();
            HV_NOTES_RECORD(m_names).OID = r.SOID;
            if (notes.fetch("PK_OID").ok()) {
                const HV_NOTES_Record &n = HV_NOTES_RECORD(m_names);
                // The log's EMAIL_ADDR supplies the Fax No column. No key is stored, since nothing
                // on this tab opens a record.
                m_faxes.add(
                    { dateText(n.DATE_CREATED, date), timeText(n.TIME_CREATED), n.SUBJECT1.str(), r.EMAIL_ADDR.str() });
            }
        }
    }

    // Follows the link records to the mails: the OIDs are collected first, then each mail and its
    // folder is read. A link whose mail is missing gives a blank row that keeps the OID as its
    // key.
    void fillMails()
    {
        m_mails.clear();
        const QString contact = m_contact.OID.str();
        if (rt::clip(contact).isEmpty())
            return;
        abc::FileManager &links = Access_KM_CTML(m_names);
        KM_CTML_Record &link = KM_CTML_RECORD(m_names);
        std::vector<QString> oids;
        links.clearBuffer();
        link.CONTACT_OID = contact;
        links.setFrom(links.info().keyIndex("PK_CONTACT_OID"), 1);
        while (links.next().ok() && kmcrm::sameKey(link.CONTACT_OID.str(), contact))
            oids.push_back(link.EMAIL_OID.str());
        const QString date = GV_CSYSTEM.datePicture();
        abc::FileManager &mails = Access_KM_RECMAIL(m_names);
        KM_RECMAIL_Record &mail = KM_RECMAIL_RECORD(m_names);
        abc::FileManager &folders = Access_KM_MFOLDER(m_names);
        for (const QString &oid : oids) {
            mails.clearBuffer();
            mail.OID = oid;
            if (!mails.fetch("PK_OID").ok()) {
                m_mails.add({ QString(), QString(), QString(), QString(), QString() }, oid);
                continue;
            }
            // The folder has a buffer of its own, so this lookup leaves the mail record intact for
            // the row added below.
            folders.clearBuffer();
            KM_MFOLDER_RECORD(m_names).FOLDER_NO = mail.FOLDER_LOC;
            const QString folder
                = folders.fetch("PK_FOLDER_NO").ok() ? KM_MFOLDER_RECORD(m_names).FOLDER_NAME.str() : QString();
            m_mails.add(
                { dateText(mail.REC_DATE, date), timeText(mail.REC_TIME), mail.SUBJ.str(), folder, fromText(mail) },
                oid);
        }
    }

    // Mail the user sent shows whom it went to.
    QString fromText(const KM_RECMAIL_Record &mail) const
    {
        const std::int32_t folder = mail.FOLDER_LOC;
        const QString type = rt::clip(mail.TYPE1.str());
        // The outbox and sent items folders hold sent mail whatever the type. Deleted items can
        // hold both kinds, so there TYPE1 decides: type 2 or 3 shows the first 100 characters of
        // the recipient list, while type 1 shows the sender.
        const bool sent = folder == m_rules.OUTBOX_FNO || folder == m_rules.SENTITEMS_FNO
            || (folder == m_rules.DELETEDITEMS_FNO && (type == u"2" || type == u"3"));
        return sent ? rt::clip(mail.TO_LIST.str()).left(100) : mail.MAIL_FROM.str();
    }

    // Lists one row per membership record, taking the group's description from the KM_CTRL record
    // that GRP_OID points to. A membership whose group is not found still gets a row, with blank
    // text.
    void fillGroups()
    {
        m_groups.clear();
        const QString contact = m_contact.OID.str();
        if (rt::clip(contact).isEmpty())
            return;
        abc::FileManager &members = Access_KM_MEMBER(m_names);
        KM_MEMBER_Record &member = KM_MEMBER_RECORD(m_names);
        std::vector<QString> groups;
        members.clearBuffer();
        member.SOID = contact;
        members.setFrom(members.info().keyIndex("DK_SOID"), 1);
        while (members.next().ok() && kmcrm::sameKey(member.SOID.str(), contact))
            groups.push_back(member.GRP_OID.str());
        abc::FileManager &codes = Access_KM_CTRL(m_names);
        for (const QString &group : groups) {
            codes.clearBuffer();
            KM_CTRL_RECORD(m_names).OID = group;
            m_groups.add({ codes.fetch("PK_OID").ok() ? KM_CTRL_RECORD(m_names).DESC1.str() : QString() });
        }
    }

    // Collects the contact's list memberships, then looks up the names. Sorting comes after the
    // lookup because the key order of the membership records says nothing about the names. A list
    // that is not found adds an empty name, which sorts to the top.
    void fillLists()
    {
        m_lists.clear();
        const QString contact = m_contact.OID.str();
        if (rt::clip(contact).isEmpty())
            return;
        abc::FileManager &details = Access_KM_MAILDTL(m_names);
        KM_MAILDTL_Record &detail = KM_MAILDTL_RECORD(m_names);
        std::vector<QString> lists;
        details.clearBuffer();
        detail.SOID = contact;
        details.setFrom(details.info().keyIndex("DK_SOID"), 1);
        while (details.next().ok() && kmcrm::sameKey(detail.SOID.str(), contact))
            lists.push_back(detail.MOID.str());
        abc::FileManager &mailLists = Access_KM_MAILLIST(m_names);
        QStringList names;
        for (const QString &oid : lists) {
            mailLists.clearBuffer();
            KM_MAILLIST_RECORD(m_names).OID = oid;
            names << (mailLists.fetch("PK_OID").ok() ? KM_MAILLIST_RECORD(m_names).LIST_NAME.str() : QString());
        }
        names.sort(Qt::CaseInsensitive);
        for (const QString &name : names)
            m_lists.add({ name });
    }

    void fillDocuments()
    {
        m_docs.clear();
        const QString contact = m_contact.OID.str();
        if (rt::clip(contact).isEmpty())
            return;
        abc::FileManager &docs = Access_KM_DOCS(m_names);
        KM_DOCS_Record &doc = KM_DOCS_RECORD(m_names);
        docs.clearBuffer();
        doc.CONTACT_OID = contact;
        docs.setFrom(docs.info().keyIndex("DK_CONTACT_OID"), 1);
        const QString date = GV_CSYSTEM.datePicture();
        const QString user = userId();
        while (docs.next().ok() && kmcrm::sameKey(doc.CONTACT_OID.str(), contact)) {
            // For user type 101, a document with ACCESS1 set to 1 is listed only if that user
            // created it. Documents with another ACCESS1 value, and all documents for other user
            // types, are listed without this test.
            if (GV_CSYSTEM.UP.USER_TYPE == 101 && doc.ACCESS1 == 1 && rt::clip(doc.CREATED_BY.str()) != user)
                continue;
            m_docs.add({ doc.DESC1.str(), doc.FILE_NAME.str(), doc.CREATED_BY.str(), dateText(doc.DATE_CREATED, date),
                           timeText(doc.TIME_CREATED), doc.FOLDER1.str() },
                doc.OID.str());
        }
    }

    // Lists the sales documents of the account that contactChanged found. Both lists are cleared
    // before the account is tested, so a contact without an account shows neither documents nor
    // lines.
    void fillSales()
    {
        m_sales.clear();
        m_lines.clear();
        if (rt::clip(m_account).isEmpty())
            return;
        abc::FileManager &docs = Access_LETRANS(m_names);
        LETRANS_Record &doc = LETRANS_RECORD(m_names);
        std::vector<LETRANS_Record> rows;
        docs.clearBuffer();
        doc.ACC_CODE = m_account;
        docs.setFrom(docs.info().keyIndex("ACC_INV_KEY"), 1);
        static const QStringList receivables
            = { QStringLiteral("ARB"), QStringLiteral("ACN"), QStringLiteral("ADN"), QStringLiteral("ACS") };
        // The account's other documents lie in the same key range, so the module code is checked
        // record by record, ignoring case and trailing blanks.
        while (docs.next().ok() && kmcrm::sameKey(doc.ACC_CODE.str(), m_account))
            if (receivables.contains(rt::clip(doc.SRC_MODULE.str()).toUpper()))
                rows.push_back(doc);
        const QString date = GV_CSYSTEM.datePicture();
        abc::FileManager &lines = Access_LETXSUB(m_names);
        LETXSUB_Record &line = LETXSUB_RECORD(m_names);
        for (const LETRANS_Record &r : rows) {
            rt::Decimal amount;
            lines.clearBuffer();
            line.TRAN_NO = r.TRAN_NO;
            // The document's total is taken from its item 1. FOREIGNAMOUNT is used unless it is
            // zero: with 80.00 there and 250.00 in AMOUNT the list shows 80.00, and with 0 there
            // it shows 250.00. Without an item 1 the amount keeps its default value.
            line.ITEMNO = 1;
            if (lines.fetch("TRAN_NO_KEY").ok())
                amount = rt::Decimal(line.FOREIGNAMOUNT).isZero() ? rt::Decimal(line.AMOUNT)
                                                                  : rt::Decimal(line.FOREIGNAMOUNT);
            // A document without a currency of its own is shown in the system's currency.
            const QString currency = r.CUR.isBlank() ? GV_CSYSTEM.KM.CURRENCY.str() : r.CUR.str();
            // The transaction number is stored as text for the row's key; fillLines turns it back
            // into a number.
            m_sales.add({ dateText(r.DOC_DATE, date), r.DOC_NO.str(), currency,
                            rt::FORMAT(amount, QStringLiteral("@n-_14.2")).trimmed(), r.SALESMAN.str() },
                QString::number(r.TRAN_NO));
        }
        if (m_sales.view->rowCount() > 0)
            m_sales.view->selectRow(0);
        // Selecting a row already triggers fillLines through the signal, but with no documents
        // there is no row to select. The second run does no harm, because the lines are cleared
        // before they are read.
        fillLines();
    }

    // Shows the items numbered above 10 of the selected document, starting the read at item 11.
    // For a document with items 1, 11 and 12 it lists 11 and 12; item 1 serves only as the source
    // of the total in fillSales.
    void fillLines()
    {
        m_lines.clear();
        const QString tran = m_sales.selectedKey();
        if (tran.isEmpty())
            return;
        abc::FileManager &lines = Access_LETXSUB(m_names);
        LETXSUB_Record &line = LETXSUB_RECORD(m_names);
        lines.clearBuffer();
        line.TRAN_NO = std::int32_t(tran.toLong());
        line.ITEMNO = 11;
        lines.setFrom(lines.info().keyIndex("TRAN_NO_KEY"), 2);
        // The number of decimals comes from the system options: a QTYDECPLACE of 3 gives the
        // picture @n_10.3.
        const QString quantity = QStringLiteral("@n_10.") + QString::number(GV_SYSOPTION.ARGRP.QTYDECPLACE);
        while (lines.next().ok() && line.TRAN_NO == std::int32_t(tran.toLong())) {
            if (line.ITEMNO <= 10)
                continue;
            m_lines.add({ rt::clip(line.PROD_CODE.str()).left(15), line.DESC.str(),
                rt::FORMAT(rt::Decimal(line.QNTY), quantity).trimmed(),
                rt::FORMAT(rt::Decimal(line.PRICE), QStringLiteral("@n-_12.2")).trimmed(),
                rt::FORMAT(rt::Decimal(line.AMOUNT), QStringLiteral("@n-_12.2")).trimmed(),
                rt::clip(line.UNIT.str()).left(5) });
        }
    }

    // Hands the contact and a date range to m_history, which gathers the entries into CONTACTACTQ
    // for display. The range from 0 to kLastDate means no entry is left out because of its date.
    // The inputs have to be set before LOADHISTORY is called.
    void fillHistory()
    {
        m_historyList.clear();
        if (m_contact.OID.isBlank())
            return;
        m_history.DAR.CONTACTOID = m_contact.OID;
        m_history.DAR.DATE1 = 0;
        m_history.DAR.DATE2 = kLastDate;
        m_history.LOADHISTORY();
        const QString date = GV_CSYSTEM.datePicture();
        for (const CCONTACTACTOBJ::ContactAct &e : m_history.CONTACTACTQ)
            m_historyList.add({ dateText(e.DATE1, date), timeText(e.TIME1, QStringLiteral("@t03")), e.ACTUSERID.str(),
                e.ACTTYPE.str(), rt::clip(e.ACTDESC.str()).left(255) });
    }

    // Opens the selected activity for change. The access check comes first, so a user without
    // right 7051 gets the refusal text whether or not a row is selected.
    void goToActivity()
    {
        if (!accessGranted(CHECKACCESS2(GV_CSYSTEM.UP.OID.str(), 7051))) {
            OverWrite2(QString(), QString(), noAccessText());
            return;
        }
        // Read into m_db, not m_names: the form is given the window's context, and m_db is the
        // record set that belongs to it.
        abc::FileManager &acts = Access_KM_ACT(m_db);
        acts.clearBuffer();
        KM_ACT_RECORD(m_db).OID = m_acts.selectedKey();
        if (m_acts.selectedKey().isEmpty() || !acts.fetch("PK_OID").ok()) {
            rt::message(QStringLiteral("No activity record selected."), rt::kInformationWindow, rt::Icon::Information);
            return;
        }
        context().GLOBALREQUEST() = ui::ChangeRecord;
        UpdateActivity(context(), 0);
        // Reset after the form returns, so that the change request does not linger on the shared
        // context for whatever uses it next.
        context().GLOBALREQUEST() = ui::NoRequest;
        // Rereads the list so that edits made in the form show up. The rows are rebuilt, so the
        // earlier selection is lost.
        fillActivities();
    }

    // Reads the document record again by its key, because the list holds display texts only and
    // lacks the application and open method. If no row is selected or the record is gone, nothing
    // opens.
    void openDocument()
    {
        const QString oid = m_docs.selectedKey();
        if (oid.isEmpty())
            return;
        abc::FileManager &docs = Access_KM_DOCS(m_names);
        docs.clearBuffer();
        KM_DOCS_RECORD(m_names).OID = oid;
        if (!docs.fetch("PK_OID").ok())
            return;
        const KM_DOCS_Record &doc = KM_DOCS_RECORD(m_names);
        CDOCLINKOBJ opener(m_names);
        // Any nonzero OPEN_METHOD is passed on as 1.
        opener.OPENDOCUMENT(doc.APPS.str(), doc.FOLDER1.str(), doc.OPEN_METHOD != 0 ? 1 : 0, window());
    }

    abc::Context &m_db;
    // Declared ahead of the three objects below because they are constructed with it: members are
    // built in declaration order and destroyed in reverse, so the context outlives them.
    abc::Context m_names;
    CUSERFLDOBJ m_userFields;
    CMSGRULEOBJ m_rules;
    CCONTACTACTOBJ m_history;
    // Declared before m_contacts, which is built on these rows, so that the browse is destroyed
    // first.
    std::unique_ptr<ui::TableRows> m_contactRows;
    std::unique_ptr<ui::BrowseClass> m_contacts;
    // The row the tabs were last filled for; 0 stands for no highlighted contact.
    ui::RowId m_contactRow = 0;
    KM_CONTACT_Record m_contact;
    // The account code linked to the current contact, blank when there is none. Set by
    // contactChanged before fillSales reads it.
    QString m_account;
    QTabWidget *m_sheet = nullptr;
    QPlainTextEdit *m_notes = nullptr;
    TabList m_acts, m_plans, m_broadcasts, m_mails, m_faxes, m_groups, m_lists, m_docs, m_sales, m_lines, m_historyList;
    // The date of each row in m_acts, by row index, so that findDate can compare dates without
    // parsing the displayed text.
    std::vector<rt::Date> m_actDates;
};

} // namespace

// Has the form startThread expects of a factory: it takes a context and returns a window that the
// caller owns.
std::unique_ptr<ui::WindowManager> makeViewActivitybyContact(ui::WindowContext &context)
{
    return std::make_unique<ViewActivitybyContactWindow>(context);
}

// Passes the factory rather than a finished window, because the window can only be constructed
// once there is a context for it to run on.
int ViewActivitybyContact()
{
    return ui::WindowManager::startThread(&makeViewActivitybyContact);
}
