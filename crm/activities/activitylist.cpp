/*
 * Shows activities in one browse whose tabs are sort orders over the same table: three fixed ones
 * and six built from stored tab settings. Init() opens the files, loads the settings, then builds
 * orders, columns and captions; configure() later rewrites the six orders in place and rereads the
 * list. Two record contexts are kept apart: rows and form work on the window's context, while the
 * contact and company names in the cells are read through a second one. Insert, change, delete and
 * configure are checked for access rights before they run.
 */
#include "crm/activities/activitylist.h"

#include "objects/contacts/activity.h"
#include "crm/activities/activityform.h"
#include "crm/activities/activitytabs.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_act.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dispatchers.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/tablerows.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "sys/checkaccess.h"
#include "sys/overwrite.h"

#include <QColor>
#include <QTabBar>

#include <array>

using namespace kmdata;

namespace
{

constexpr int kActivityTabs = 6;
// Tabs and sort orders share one index: 0 to 2 are the fixed ones, so configured tab i sits at 3 +
// i, that is 3 to 8. Adding a fixed tab means raising this number.
constexpr int kFirstActivityTab = 3;

QString userOid()
{
    return GV_CSYSTEM.UP.OID.str();
}

// A button's right: the answer of CHECKACCESS2; a refusal shows the no-access box.
bool allowed(const QString &answer)
{
    if (accessGranted(answer))
        return true;
    // The box is shown here, so a caller only has to stop.
    OverWrite2(QString(), QString(), noAccessText());
    return false;
}

// The filter of a configurable tab: its type (blank: every type) and the statuses its set admits.
void filterTab(ui::SortOrder &order, const QString &type, const QString &statusSet)
{
    // configure() passes orders that already carry conditions. Without the clear an old type would
    // still apply beside the new one, and a row would have to match both.
    order.conditions.clear();
    order.when(ui::RowCondition::isNot(QStringLiteral("SRC_MODULE"), QStringLiteral("TDO")));
    if (!rt::clip(type).isEmpty())
        order.when(ui::RowCondition::is(QStringLiteral("ACTIVITY_TYPE"), rt::clip(type)));
    const QString letters = admittedStatuses(statusSet);
    if (letters.isEmpty()) {
        // No status admitted: a pair of conditions that no row meets.
        order.when(ui::RowCondition::is(QStringLiteral("STAT"), QStringLiteral("N")))
            .when(ui::RowCondition::isNot(QStringLiteral("STAT"), QStringLiteral("N")));
        return;
    }
    // Each letter is one status: "NC" becomes STAT being one of N and C.
    QStringList each;
    for (QChar c : letters)
        each << QString(c);
    order.when(ui::RowCondition::oneOf(QStringLiteral("STAT"), each));
}

// Adds what a row needs beyond its own fields: the red colour and the looked-up texts for priority
// and contact. The lookups fill keys in the buffers of `names`, so they do not disturb the records
// the form works on.
class ActivityBrowse : public ui::BrowseClass
{
public:
    ActivityBrowse(ui::WindowManager &window, ui::TableRows &rows, abc::Context &names)
        : BrowseClass(window, rows, rows)
        , m_names(names)
        , m_act(names)
    {
        m_act.INIT(GV_CSYSTEM);
    }

    // Zero until Init() sets it; the red colour and the range of the Today tab both depend on it.
    rt::Date today = 0;

    void SetQueueRecord(const ui::RowView &row, ui::QueueRecord &record) override
    {
        // The base fills the record first and the colour is then laid over it. The date is
        // compared as a number; text that is no number counts as 0.
        BrowseClass::SetQueueRecord(row, record);
        if (row.text(QStringLiteral("ACTIVITY_DATE")).toLongLong() == today)
            record.foreground = QColor(255, 0, 0);
    }

    QString priority(const QString &code) { return m_act.PRIORITYTEXT(code); }

    // The contact's name and its primary company's, as the list shows them.
    QString contact(const QString &oid)
    {
        if (rt::clip(oid).isEmpty())
            return QString();
        // One buffer serves all rows, so it is cleared before the key is set and nothing of the
        // last contact lingers.
        abc::FileManager &contacts = Access_KM_CONTACT(m_names);
        contacts.clearBuffer();
        KM_CONTACT_RECORD(m_names).OID = oid;
        if (!contacts.fetch("PK_OID").ok())
            return QString();
        QString text = rt::clip(KM_CONTACT_RECORD(m_names).NAME1.str());
        abc::FileManager &companies = Access_KM_COMPANY(m_names);
        companies.clearBuffer();
        KM_COMPANY_RECORD(m_names).OID = KM_CONTACT_RECORD(m_names).COM_OID;
        // The company is optional: with a blank key, or one that cannot be read, the name stands
        // alone. Name "A" with company "B" gives "A - B".
        if (!KM_CONTACT_RECORD(m_names).COM_OID.isBlank() && companies.fetch("PK_OID").ok())
            text += QStringLiteral(" - ") + rt::clip(KM_COMPANY_RECORD(m_names).COMPANY_NAME.str());
        return text;
    }

private:
    abc::Context &m_names;
    CCONTACTACTOBJ m_act;
};

class BrowseActivityWindow : public ui::WindowManager
{
public:
    explicit BrowseActivityWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("BrowseActivity"))
        , m_db(kmsys::records(context))
        , m_names(kmdata::registry())
    {
        setRemembersPlacement(true);
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Activities"));
        setHelpTopic(QStringLiteral("kestrova.chm::main_menu/Activity.htm"));
        // A true answer from OPENFILE means failure, and the window gives up before anything is
        // built.
        for (abc::FileManager *fm :
            { &Access_KM_ACT(m_db), &Access_KM_COMPANY(m_db), &Access_KM_CTRL(m_db), &Access_KM_CONTACT(m_db) })
            if (GV_CHKOPEN.OPENFILE(*fm))
                return rt::Level::Fatal;
        for (abc::FileManager *fm :
            { &Access_KM_CONTACT(m_names), &Access_KM_COMPANY(m_names), &Access_KM_CTRL(m_names) })
            GV_CHKOPEN.openShown(*fm);
        m_settings = loadActivityTabs(m_db);
        m_rows = std::make_unique<ui::TableRows>(Relate_KM_ACT(m_db));
        m_browse = std::make_unique<ActivityBrowse>(*this, *m_rows, m_names);
        // Must come before buildOrders(), which writes this date into the range of the Today tab.
        m_browse->today = GV_CSYSTEM.KM.SYSDT;
        buildOrders();
        buildColumns();
        // An insert needs a cleared and primed row before the form opens. For other requests the
        // buffer is left alone, as the form works on the row in it. The 0 makes the form stamp a
        // new activity with the current date and time.
        m_browse->setUpdateProcedure([](ui::WindowContext &c) {
            if (c.GLOBALREQUEST() == ui::InsertRecord) {
                abc::FileManager &acts = Access_KM_ACT(kmsys::records(c));
                acts.clearBuffer();
                acts.PRIMEFIELDS();
            }
            UpdateActivity(c, 0);
        });
        m_browse->setFindPrompt(QStringLiteral("Find:"));
        m_browse->open();
        // captions() has no effect while there is no tab bar, so it waits until the browse is
        // open.
        captions();
        addButton(QStringLiteral("Calendar"), QStringLiteral("Calendar"), [] {
            if (LibraryDispatcher kmdesk = libraryDispatcher(QStringLiteral("kmdesk")))
                kmdesk(QString(), QString(), 30);
        });
        addButton(QStringLiteral("Configure"), QStringLiteral("Configure"), [this] {
            if (allowed(CHECKACCESS2(userOid(), 1245)))
                configure();
        });
        return WindowManager::Init();
    }

    // A refused right returns Notify without reaching the base class, so the action never starts.
    // The control's name is compared first, so a right is looked up only for the button pressed;
    // other controls go straight on.
    rt::Level TakeAccepted(const QString &control) override
    {
        if (control == u"Insert" && !allowed(CHECKACCESS2(userOid(), 1241)))
            return rt::Level::Notify;
        if (control == u"Change" && !allowed(CHECKACCESS2(userOid(), 1242)))
            return rt::Level::Notify;
        if (control == u"Delete" && !allowed(CHECKACCESS2(userOid(), 1243)))
            return rt::Level::Notify;
        return WindowManager::TakeAccepted(control);
    }

    // Usable only after Init() has created the browse; before that the pointer is null.
    ui::BrowseClass &browse() const { return *m_browse; }

private:
    // Orders and tabs must be added in the same sequence, since they are addressed by one index.
    // The fixed orders get their to-do condition here, the configured ones from filterTab().
    void buildOrders()
    {
        const ui::RowCondition noTodo = ui::RowCondition::isNot(QStringLiteral("SRC_MODULE"), QStringLiteral("TDO"));
        const QString date = GV_CSYSTEM.datePicture();
        m_browse->addSortOrder(ui::SortOrder::on(QStringLiteral("DK_DATE"))
                                   .when(noTodo)
                                   .locate(ui::LocatorKind::Incremental, QStringLiteral("ACTIVITY_DATE"), date));
        m_browse->addSortOrder(ui::SortOrder::on(QStringLiteral("DK_SALES_PERSON"))
                                   .when(noTodo)
                                   .locate(ui::LocatorKind::Incremental, QStringLiteral("SALES_PERSON")));
        // The range holds the list to the working date, so the locator searches by time within
        // that day. The date is written in once, as text.
        m_browse->addSortOrder(
            ui::SortOrder::on(QStringLiteral("DK_DATE"))
                .range({ QString::number(m_browse->today) })
                .when(noTodo)
                .locate(ui::LocatorKind::Incremental, QStringLiteral("ACTIVITY_TIME"), QStringLiteral("@t3"))
                .typedOnList());
        for (int i = 0; i < kActivityTabs; ++i) {
            ui::SortOrder order = ui::SortOrder::on(QStringLiteral("DK_DATE"))
                                      .locate(ui::LocatorKind::Incremental, QStringLiteral("ACTIVITY_DATE"), date);
            filterTab(order, m_settings.TABACTTYPE[std::size_t(i)], m_settings.TABACTSTATUS[std::size_t(i)]);
            m_browse->addSortOrder(order);
        }
        for (const char *tab : { "By Date", "By Assigned To", "Today" })
            m_browse->addTab(QString::fromLatin1(tab));
        for (int i = 1; i <= kActivityTabs; ++i)
            m_browse->addTab(QStringLiteral("Activity%1").arg(i));
    }

    void buildColumns()
    {
        const QString date = GV_CSYSTEM.datePicture();
        ActivityBrowse *b = m_browse.get();
        b->addColumn(QStringLiteral("Date"), QStringLiteral("ACTIVITY_DATE"), date);
        b->addColumn(QString(), [](const ui::RowView &row) {
            return GV_CTERMS
                .WEEKDAYDESC(QStringLiteral("E"), rt::Date(row.text(QStringLiteral("ACTIVITY_DATE")).toLongLong()))
                .left(3);
        });
        b->addColumn(QStringLiteral("Time"), QStringLiteral("ACTIVITY_TIME"), QStringLiteral("@t3"));
        b->addColumn(QStringLiteral("Activity type"), QStringLiteral("ACTIVITY_TYPE"), QStringLiteral("@s10"));
        b->addColumn(QStringLiteral("Priority"),
            [b](const ui::RowView &row) { return b->priority(row.text(QStringLiteral("PRIORITY"))).left(20); });
        b->addColumn(QStringLiteral("Project"), QStringLiteral("MARKET_SRC"), QStringLiteral("@s10"));
        b->addColumn(QStringLiteral("Due Date"), QStringLiteral("PROJ_DUE"), date);
        b->addColumn(QStringLiteral("Status"),
            [](const ui::RowView &row) { return CCONTACTACTOBJ::STATUSTEXT(row.text(QStringLiteral("STAT"))); });
        b->addColumn(QStringLiteral("Alarm"), [](const ui::RowView &row) {
            const QString alarm = rt::clip(row.text(QStringLiteral("ALARM")));
            return alarm.isEmpty() ? QStringLiteral("N") : alarm;
        });
        b->addColumn(QStringLiteral("Assigned to"), QStringLiteral("SALES_PERSON"), QStringLiteral("@s15"));
        b->addColumn(QStringLiteral("Date Assigned"), QStringLiteral("ASSIGN_DATE"), date);
        b->addColumn(QStringLiteral("Subject"), QStringLiteral("SUBJECT1"), QStringLiteral("@s255"));
        // Filling this cell takes up to two reads, contact then company; the joined text is cut to
        // 84 characters.
        b->addColumn(QStringLiteral("Contact"),
            [b](const ui::RowView &row) { return b->contact(row.text(QStringLiteral("CONTACT_PERSON"))).left(84); });
    }

    // A configured tab shows its type code as its caption.
    void captions()
    {
        QTabBar *tabs = m_browse->tabs();
        if (!tabs)
            return;
        // With type "CALL" the first configured tab reads CALL; with a blank type it goes back to
        // Activity1, as it must when configure() has emptied the type.
        for (int i = 0; i < kActivityTabs; ++i) {
            const QString type = rt::clip(m_settings.TABACTTYPE[std::size_t(i)]);
            tabs->setTabText(kFirstActivityTab + i, type.isEmpty() ? QStringLiteral("Activity%1").arg(i + 1) : type);
        }
    }

    // The six orders are refiltered from m_settings however the dialog was left; if nothing
    // changed, the same conditions are built again. SetSort() comes last so that the current tab
    // is reread with the new conditions.
    void configure()
    {
        CCONTACTACTOBJ activities(m_db);
        activities.INIT(GV_CSYSTEM);
        ActivityConfigure(context(), m_settings, activities);
        for (int i = 0; i < kActivityTabs; ++i)
            filterTab(m_browse->sortOrder(kFirstActivityTab + i), m_settings.TABACTTYPE[std::size_t(i)],
                m_settings.TABACTSTATUS[std::size_t(i)]);
        captions();
        m_browse->SetSort(m_browse->currentSort(), true);
    }

    abc::Context &m_db;
    // Members are destroyed from the last one up: m_browse goes first, while m_rows and m_names,
    // which it was given by reference, still exist. Keep this order.
    abc::Context m_names;
    ACTTABSET m_settings;
    std::unique_ptr<ui::TableRows> m_rows;
    std::unique_ptr<ActivityBrowse> m_browse;
};

} // namespace

std::unique_ptr<ui::WindowManager> makeBrowseActivity(ui::WindowContext &context)
{
    return std::make_unique<BrowseActivityWindow>(context);
}

// Hands over the factory, not a finished window, so the window is built on the context that
// startThread() supplies.
int BrowseActivity()
{
    return ui::WindowManager::startThread(&makeBrowseActivity);
}
