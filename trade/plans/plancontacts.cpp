/*
 * Lists the contacts that have marketing actions, with the selected contact's actions below, and
 * lets the user change or delete one. A new selection in the upper list refills the lower one.
 * Change and Delete load the chosen action into the shared KM_MKTA buffer, set the request in the
 * window context and call UpdateMarketingAction(), whose form works on that same buffer;
 * afterwards the request is put back and the actions are read afresh. Columns that belong to other
 * tables are read ahead for the rows on screen and then filled in row by row.
 */
#include "trade/plans/plancontacts.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/hv_comm.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_mkta.h"
#include "data/dictionary/tables/km_mktp.h"
#include "data/dictionary/tables/km_mkts.h"
#include "data/dictionary/tables/user_sys.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/errorclass.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/form.h"
#include "platform/ui/record.h"
#include "platform/ui/requests.h"
#include "platform/ui/tablerows.h"
#include "sys/lookups/lookup.h"
#include "sys/records.h"
#include "trade/objects/marketingplan.h"
#include "trade/plans/planfields.h"

#include <QButtonGroup>
#include <QColor>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>

namespace kmtrade
{

namespace
{

QString s(const char *text)
{
    return QString::fromLatin1(text);
}

const QString kContactsHelp = s("kestrova.chm::Main_Menu/MarketingPlanContacts.htm");
const QColor kNotDone = QColor(255, 0, 0); // colour value 255

// --- the action form ---

class UpdateMarketingActionWindow : public ui::FormWindow
{
public:
    // Works on the action that already stands in the KM_MKTA buffer, so the caller has to load it
    // first. `action` is the step's text, shown as a label and not saved.
    UpdateMarketingActionWindow(ui::WindowContext &context, ui::UnitTableRows &rows, const QString &action)
        : FormWindow(context, s("UpdateMarketingAction"), rows)
        , m_db(kmsys::records(context))
        , m_action(action)
    {
        // Only the five fields of the form are written; who added the action and when stay.
        rows.write = [this](bool) { return ui::fileResult(saveMarketingAction(m_db, kmdata::KM_MKTA_RECORD(m_db))); };
    }

    rt::Level Init() override
    {
        // The form has no insert mode: such a request reports an error and leaves before any
        // control is built.
        if (request() == ui::InsertRecord) {
            errors().Throw(rt::Msg::InsertIllegal);
            return rt::Level::Notify;
        }
        if (GV_CHKOPEN.OPENFILE(kmdata::Access_USER_SYS(m_db)))
            return rt::Level::Notify;
        setTitles(QString(), s("Changng a Marketing Action Record"));
        setHelpTopic(kContactsHelp);
        auto *sheet = new QTabWidget(window());
        sheet->setObjectName(s("Sheet"));
        layout()->addWidget(sheet);
        auto *page = new QWidget(sheet);
        auto *general = new QFormLayout(page);
        sheet->addTab(page, s("&General"));
        // Sends the addField() calls that follow into this layout until it is reset to null below.
        // The action label and the Done buttons are added to the layout by hand in between, so the
        // order of the calls is the order on screen.
        setFieldLayout(general);
        addField(s("Plan Step:"), s("STEP1"), s("@s5"));
        addField(s("User:"), s("ACTION_BY"), s("@s15"));
        addUserLookup(*this, s("ACTION_BY"));
        auto *action = new QLabel(m_action, window());
        action->setObjectName(s("ACTION1"));
        general->addRow(s("Action:"), action);
        addField(s("Date:"), s("ACTION_DATE"), GV_CSYSTEM.datePicture());
        addCalendarButton(*this, s("ACTION_DATE"));
        addField(s("Time:"), s("ACTION_TIME"), s("@t04"));
        auto *done = new QHBoxLayout;
        m_done = new QButtonGroup(window());
        const std::pair<const char *, const char *> choices[] = { { "No", "STAT_N" }, { "Yes", "STAT_Y" } };
        // The index becomes the button's id, 0 for No and 1 for Yes; TakeCompleted() relies on
        // this when it reads checkedId().
        for (int i = 0; i < 2; ++i) {
            auto *radio = new QRadioButton(s(choices[i].first), window());
            radio->setObjectName(s(choices[i].second));
            m_done->addButton(radio, i);
            done->addWidget(radio);
        }
        general->addRow(s("Done:"), done);
        setFieldLayout(nullptr);
        const rt::Level level = FormWindow::Init();
        if (level != rt::Level::Benign || request() == ui::DeleteRecord)
            return level;
        // STAT has no bound field, so its buttons are set, locked and read back by hand. Anything
        // but Y shows as No, so an action with another status is stored as N once a change is
        // completed.
        const bool yes = rt::clip(kmdata::KM_MKTA_RECORD(m_db).STAT.str()) == u"Y";
        m_done->button(yes ? 1 : 0)->setChecked(true);
        // Viewing must lock these buttons here, since they are not among the fields added through
        // addField().
        for (QAbstractButton *b : m_done->buttons())
            b->setEnabled(request() != ui::ViewRecord);
        return level;
    }

    rt::Level TakeAccepted(const QString &control) override
    {
        // A user that is not accepted stops the event here, before the base class sees it.
        if (control == u"ACTION_BY" && !acceptUserField(*this, control))
            return rt::Level::Notify;
        return FormWindow::TakeAccepted(control);
    }

    rt::Level TakeCompleted() override
    {
        // The buffer is brought up to date before the user is checked, and the check is repeated
        // because the form can be completed without leaving the field. STAT must be set before the
        // base class goes on, since rows.write saves from this buffer.
        updateBuffer();
        if (!acceptUserField(*this, s("ACTION_BY")))
            return rt::Level::Notify;
        kmdata::KM_MKTA_RECORD(m_db).STAT = m_done->checkedId() == 1 ? s("Y") : s("N");
        return FormWindow::TakeCompleted();
    }

private:
    abc::Context &m_db;
    QString m_action;
    QButtonGroup *m_done = nullptr;
};

// --- the contacts with plan actions ---

// The contacts the list shows: those with a marketing action, the action searched by its key in the
// statement that reads the rows instead of looked for contact by contact as they are read.
class ContactsWithActions : public ui::TableRows
{
public:
    // A contact's OID is searched in the actions' DK_CONTACT key. Only a pointer to the file is
    // kept, so the file must outlive these rows.
    ContactsWithActions(abc::RelationManager &contacts, abc::FileManager &actions)
        : TableRows(contacts)
        , m_actions { &actions, s("DK_CONTACT"), { s("OID") } }
    {
    }

    std::vector<ui::SourceRow> fetch(const ui::RowQuery &query, const std::optional<QVariantList> &from,
        Direction direction, bool inclusive, int count) override
    {
        // The query is copied because it comes in as const. Only the partner is added, so the
        // order, conditions and position asked for by the list stay in force.
        ui::RowQuery withActions = query;
        withActions.partner = m_actions;
        return TableRows::fetch(withActions, from, direction, inclusive, count);
    }

private:
    ui::RowPartner m_actions;
};

// Supplies the columns that are not in the contact record: ReadingRows() prepares the side tables
// for a screenful, then SetQueueRecord() writes the texts over the empty placeholders that the
// window's Init() sets up.
class ContactsBrowse : public ui::BrowseClass
{
public:
    ContactsBrowse(ui::WindowManager &window, ui::TableRows &rows, abc::Context &db)
        : BrowseClass(window, rows, rows)
        , m_rows(rows)
        , m_db(db)
    {
    }

    // The records each row shows beside it (its company, phones and e-mail slots), read for the
    // screen's rows together, each table by one statement; the rows' own reads are answered from
    // them while they are drawn.
    std::shared_ptr<void> ReadingRows(const std::vector<ui::SourceRow> &rows) override
    {
        const QStringList oids = m_rows.texts(rows, s("OID"));
        const QStringList companies = m_rows.texts(rows, s("COM_OID"));
        std::vector<abc::FileManager *> ahead;
        // The company must stay first: the loop below compares with sides[0] to choose the keys.
        // Companies are looked up by the contact's COM_OID, the other two tables by the contact's
        // own OID.
        const std::pair<abc::FileManager *, const char *> sides[] = { { &kmdata::Access_KM_COMPANY(m_db), "PK_OID" },
            { &kmdata::Access_HV_COMM(m_db), "PK_SOID" }, { &kmdata::Access_HV_MADDR(m_db), "PK_SOID" } };
        for (const auto &[file, key] : sides) {
            // A table that cannot be opened is passed over and the others are still read ahead.
            if (GV_CHKOPEN.OPENFILE(*file))
                continue;
            // Best effort: a table whose read ahead fails is left to the rows' own reads.
            (void)file->readAhead(file->info().keyIndex(key), file == sides[0].first ? companies : oids);
            ahead.push_back(file);
        }
        // The pointer holds null but still owns its deleter, which std::shared_ptr runs when the
        // last copy goes. The caller therefore keeps the read-ahead alive by holding the result
        // and drops it by letting go. `ahead` is captured by value, as this function has returned
        // by then.
        return std::shared_ptr<void>(nullptr, [ahead](void *) {
            for (abc::FileManager *file : ahead)
                file->dropReadAhead();
        });
    }

    // The columns of other tables, read once per row as it is drawn.
    void SetQueueRecord(const ui::RowView &row, ui::QueueRecord &record) override
    {
        // The base class goes first, since it fills the record whose placeholders are overwritten
        // next.
        BrowseClass::SetQueueRecord(row, record);
        const MarketingContactColumns extra = marketingContactColumns(kmsys::records(window().context()),
            row.text(s("OID")), row.text(s("COM_OID")), row.text(s("SRC_MODULE")));
        // The numbers are positions in the order of the addColumn() calls: 0 is Name, 1 Company
        // Name, 2 Phone1, 3 Contact ID No, 4 Fax1 and 8 Email 1. Inserting or moving a column
        // there means renumbering here, or texts land under the wrong heading.
        const std::pair<int, QString> columns[]
            = { { 1, extra.company }, { 2, extra.phone }, { 4, extra.fax }, { 8, extra.email.left(40) } };
        for (const auto &[column, text] : columns)
            if (column < record.texts.size())
                record.texts[column] = text;
    }

private:
    ui::TableRows &m_rows;
    abc::Context &m_db;
};

class MarketingPlanContactWindow : public ui::WindowManager
{
public:
    explicit MarketingPlanContactWindow(ui::WindowContext &context)
        : WindowManager(context, s("MarketingPlanContact"))
        , m_db(kmsys::records(context))
        , m_rows(kmdata::Relate_KM_CONTACT(m_db), kmdata::Access_KM_MKTA(m_db))
        , m_browse(*this, m_rows, m_db)
    {
    }

    rt::Level Init() override
    {
        // Each file is opened before any control is built; the first failure ends Init() with
        // Notify.
        if (!m_rows.openResult().ok())
            return rt::Level::Notify;
        for (abc::FileManager *f : { &kmdata::Access_KM_MKTA(m_db), &kmdata::Access_KM_MKTP(m_db),
                 &kmdata::Access_KM_MKTS(m_db) })
            if (GV_CHKOPEN.OPENFILE(*f))
                return rt::Level::Notify;
        setTitle(s("Contacts with Marketing Plans Assigned"));
        setHelpTopic(kContactsHelp);
        setRemembersPlacement(true);
        const ui::RowCondition mcr = ui::RowCondition::is(s("SRC_MODULE"), s("MCR"));
        // Three of the four tabs sort by name and differ only in the marking condition, which is
        // left out when no value is given. The MCR condition applies to all of them.
        const auto byName = [&](std::optional<ui::RowCondition> marking) {
            ui::SortOrder order = ui::SortOrder::on(s("DK_NAME1"));
            if (marking)
                order.when(*marking);
            return order.when(mcr).locate(ui::LocatorKind::Incremental, s("NAME1"), s("@s40"));
        };
        // Tabs and sort orders are matched by position: the first order serves By Name, the second
        // By ID No, the third Marked and the fourth Unmarked. Both lists must be kept in the same
        // sequence.
        m_browse.addTab(s("By Name"));
        m_browse.addTab(s("By ID No"));
        m_browse.addTab(s("Marked"));
        m_browse.addTab(s("Unmarked"));
        m_browse.addSortOrder(byName(std::nullopt));
        m_browse.addSortOrder(
            ui::SortOrder::on(s("PK_ID_NO")).when(mcr).locate(ui::LocatorKind::Incremental, s("ID_NO"), s("@s10")));
        m_browse.addSortOrder(byName(ui::RowCondition::is(s("SYSTEM1"), s("Y"))));
        m_browse.addSortOrder(byName(ui::RowCondition::oneOf(s("SYSTEM1"), { s("N"), QString() })));
        m_browse.setFindPrompt(s("Find:"));
        m_browse.addColumn(s("Name"), s("NAME1"), s("@s40"));
        // These columns answer empty text and only hold the place;
        // ContactsBrowse::SetQueueRecord() puts the real text in by position. The test on the
        // first letter gives Company Name a width of 200 and Phone1 one of 120.
        for (const char *header : { "Company Name", "Phone1" })
            m_browse.addColumn(s(header), [](const ui::RowView &) { return QString(); }, header[0] == 'C' ? 200 : 120);
        m_browse.addColumn(s("Contact ID No"), s("ID_NO"), s("@s10"));
        m_browse.addColumn(s("Fax1"), [](const ui::RowView &) { return QString(); }, 120);
        m_browse.addColumn(s("Job Title"), s("JOB_TITLE"));
        m_browse.addColumn(s("Prefix"), s("TITLE"));
        m_browse.addColumn(s("Informal"), s("NICK_NAME"));
        m_browse.addColumn(s("Email 1"), [](const ui::RowView &) { return QString(); }, 220);
        m_browse.setButtons(false, false, false);
        m_browse.open();

        m_actions = new QTreeWidget(window());
        m_actions->setObjectName(s("Actions"));
        m_actions->setRootIsDecorated(false);
        m_actions->setHeaderLabels({ s("Date"), s("Plan Name"), s("Step"), s("Action"), s("User"), s("Done"),
            s("Added By"), s("Date added"), s("Time added"), s("Mail Message/Fax/Letter") });
        m_actions->setItemDelegate(new ui::RowColourDelegate(m_actions));
        layout()->addWidget(m_actions, 1);
        auto *buttons = new QHBoxLayout;
        addButton(s("Change"), s("&Change"), [this] { change(); }, buttons);
        addButton(s("Delete"), s("&Delete"), [this] { remove(); }, buttons);
        buttons->addStretch();
        layout()->addLayout(buttons);
        // A double click presses the Change button instead of calling change() directly, so it
        // takes the same path as the button.
        QObject::connect(m_actions, &QTreeWidget::itemDoubleClicked, window(), [this] { press(s("Change")); });
        window()->resize(900, 600);
        // Called here explicitly because fillActions() does nothing while m_actions is null, and
        // the tree is created only after m_browse.open(). A selection event during the opening
        // would therefore fill nothing.
        fillActions();
        return rt::Level::Benign;
    }

    rt::Level TakeAccepted(const QString &control) override
    {
        // The access check stands before the base class, so a refused Change or Delete ends here
        // with Notify.
        if (control == u"Change" && !kmsys::lookupAccess(1635))
            return rt::Level::Notify;
        if (control == u"Delete" && !kmsys::lookupAccess(1636))
            return rt::Level::Notify;
        return WindowManager::TakeAccepted(control);
    }

    rt::Level TakeFieldEvent(const QString &control, ui::FieldEvent event) override
    {
        // The actions shown belong to the highlighted contact, so each new selection in the upper
        // list reads them again.
        if (control == u"List" && event == ui::FieldEvent::NewSelection)
            fillActions();
        return WindowManager::TakeFieldEvent(control, event);
    }

    ui::BrowseClass &browse() { return m_browse; }
    QTreeWidget *actions() const { return m_actions; }

private:
    QString selectedContact()
    {
        const int row = m_browse.highlighted();
        if (row < 0)
            return QString();
        // Brings the highlighted contact into the shared KM_CONTACT buffer, from which the OID is
        // taken. An empty answer means that no row is highlighted or that it could not be loaded.
        if (!m_browse.loadHighlighted())
            return QString();
        return rt::clip(kmdata::KM_CONTACT_RECORD(m_db).OID.str());
    }

    // `keep` is the OID of the action to select again after the refill; without it the first
    // action is selected.
    void fillActions(const QString &keep = QString())
    {
        if (!m_actions)
            return;
        // Emptied before the contact is looked up, so that without a contact no actions of the
        // previous one stay on show.
        m_actions->clear();
        const QString contact = selectedContact();
        if (contact.isEmpty())
            return;
        QTreeWidgetItem *current = nullptr;
        for (const MarketingActionRow &row : marketingContactActions(m_db, contact)) {
            const kmdata::KM_MKTA_Record &a = row.action;
            const QString stat = rt::clip(a.STAT.str());
            // The texts follow the header labels set in Init(), and loadAction() reads the step's
            // action text back from column 3. A status other than Y or N shows as blank, and so
            // does a time of 0.
            auto *item = new QTreeWidgetItem(m_actions,
                { planDateText(a.ACTION_DATE), row.planName, rt::clip(a.STEP1.str()), row.stepAction,
                    rt::clip(a.ACTION_BY.str()), stat == u"Y" ? s("Yes") : stat == u"N" ? s("No") : QString(),
                    rt::clip(a.UPDATE_BY.str()), planDateText(a.DATE_UPDATED),
                    a.TIME_UPDATED > 0 ? rt::FORMAT(a.TIME_UPDATED, s("@t04")).trimmed() : QString(), row.document });
            // The row's identity, hidden in column 0; loadAction() fetches the action by it.
            item->setData(0, Qt::UserRole, rt::clip(a.OID.str()));
            // Open actions are coloured in every column, for the plain and for the selected state
            // alike, so that the colour is also there on the current row.
            if (stat == u"N")
                for (int c = 0; c < m_actions->columnCount(); ++c) {
                    item->setForeground(c, kNotDone);
                    item->setData(c, ui::SelectedForegroundRole, kNotDone);
                }
            // The first row is taken as a fallback and a later row with the kept OID replaces it.
            // With rows A, B and C and B kept, the choice goes from A to B; if B has been deleted,
            // A stays.
            if (!current || rt::clip(a.OID.str()) == keep)
                current = item;
        }
        if (current)
            m_actions->setCurrentItem(current);
        for (int c = 0; c < m_actions->columnCount(); ++c)
            m_actions->resizeColumnToContents(c);
    }

    // The selected action into the KM_MKTA buffer; false when none is selected or it is gone.
    bool loadAction(QString &actionText)
    {
        // Nothing selected is a normal case: the answer is false and no form opens.
        const QTreeWidgetItem *item = m_actions->currentItem();
        if (!item)
            return false;
        abc::FileManager &actions = kmdata::Access_KM_MKTA(m_db);
        actions.clearBuffer();
        kmdata::KM_MKTA_RECORD(m_db).OID = item->data(0, Qt::UserRole).toString();
        // Taken before the fetch, because the refill on failure clears the tree and deletes the
        // item that `item` points at.
        actionText = item->text(3);
        if (actions.fetch("PK_OID").ok())
            return true;
        // The action is gone from the table or could not be read, so the list is read again
        // instead of leaving a stale row on show.
        fillActions();
        return false;
    }

    void runForm(ui::Request request)
    {
        QString action;
        if (!loadAction(action))
            return;
        // Copied before the form runs, as the form works on this same buffer and may leave
        // something else in it. The copy lets the refill find the row again.
        const QString oid = rt::clip(kmdata::KM_MKTA_RECORD(m_db).OID.str());
        ui::WindowContext &c = context();
        // The request is passed to the form through the shared context, so the earlier value is
        // saved and put back; otherwise this window's context would go on carrying the form's
        // request.
        const std::int32_t kept = c.GLOBALREQUEST();
        c.GLOBALREQUEST() = request;
        UpdateMarketingAction(c, action);
        c.GLOBALREQUEST() = kept;
        // Runs however the form ended. After a deletion the kept OID matches no row and the first
        // action becomes current.
        fillActions(oid);
    }

    void change() { runForm(ui::ChangeRecord); }
    void remove() { runForm(ui::DeleteRecord); }

    abc::Context &m_db;
    // The order of these members matters: the rows are built on m_db and the browse holds a
    // reference to the rows. Members are built in the order declared and destroyed in reverse, so
    // the browse goes before its rows.
    ContactsWithActions m_rows;
    ContactsBrowse m_browse;
    QTreeWidget *m_actions = nullptr;
};

} // namespace

std::unique_ptr<ui::WindowManager> makeMarketingPlanContact(ui::WindowContext &context)
{
    return std::make_unique<MarketingPlanContactWindow>(context);
}

void UpdateMarketingAction(ui::WindowContext &context, const QString &action)
{
    // Expects the action in the KM_MKTA buffer and the request in the context, as runForm() leaves
    // them. The rows are declared before the window because the window refers to them until it is
    // destroyed.
    ui::UnitTableRows rows(kmdata::Relate_KM_MKTA(kmsys::records(context)));
    UpdateMarketingActionWindow window(context, rows, action);
    window.run();
}

} // namespace kmtrade
