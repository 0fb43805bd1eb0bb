/*
 * Describes and runs the selection lists for mail messages, mailing and exclude lists, marketing
 * plans, quick letters, document links and opportunities. Each list is a LookupMember filled with
 * tabs, sort orders, filters and columns, then run over its table on the caller's own record
 * buffers. The chosen row is therefore handed back in those buffers, where pickQuickLetter() reads
 * it after checking the response. MailLookup adds a Find prompt that follows the tab and a step
 * that loads a related row after a choice. Names shown beside rows are read on separate buffers,
 * so filling the list does not disturb the caller's records.
 */
#include "sys/lookups/maillookups.h"

#include "objects/documents/doclink.h"
#include "objects/contacts/privaterule.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/hv_note_memo.h"
#include "data/dictionary/tables/hv_notes.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_docs.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/km_mexh.h"
#include "data/dictionary/tables/km_mktp.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/dictionary/tables/km_opportunity.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "sys/records.h"
#include "sys/lookups/tablelookup.h"

#include <memory>

using namespace kmdata;

namespace kmsys
{

namespace
{

// Builds a row filter that owns copies of the field name and value, so it can outlive this call
// inside a sort order. The field is clipped before the comparison, the value is not, so pass it
// without padding.
std::function<bool(const ui::RowView &)> fieldIs(const char *field, const QString &value)
{
    const QString name = QString::fromLatin1(field);
    return [name, value](
               const ui::RowView &row) { return rt::clip(row.text(name)).compare(value, Qt::CaseInsensitive) == 0; };
}

// A sort order on `key` with an incremental locator on `field`. The field should be the one the
// key sorts by within its range, as DK_SRC_MODULE is ranged on the module and located on MSG_NAME.
ui::SortOrder entryOn(const char *key, const char *field, const QString &picture = QString())
{
    return ui::SortOrder::on(QString::fromLatin1(key))
        .locate(ui::LocatorKind::Incremental, QString::fromLatin1(field), picture);
}

// Sets the first three members of LookupColumn; the computed value, group and centring keep their
// defaults.
LookupColumn col(const char *header, const char *field, const QString &picture)
{
    return { QString::fromLatin1(header), QString::fromLatin1(field), picture };
}

// Names shown per row are read on buffers of their own, so that the caller's stay as they are.
struct NameReader {
    // A context of its own over the same registry. The columns that use it share one reader, which
    // lives as long as their functions do.
    abc::Context db { kmdata::registry() };

    QString contact(const QString &oid)
    {
        // A blank OID gives a blank cell without a read. A failed open or a missing contact also
        // ends as blank, so a row is still listed when its name cannot be found.
        if (rt::clip(oid).isEmpty())
            return QString();
        abc::FileManager &fm = Access_KM_CONTACT(db);
        if (GV_CHKOPEN.OPENFILE(fm))
            return QString();
        fm.clearBuffer();
        KM_CONTACT_RECORD(db).OID = oid;
        return fm.fetch("PK_OID").ok() ? KM_CONTACT_RECORD(db).NAME1.str() : QString();
    }
    QString company(const QString &oid)
    {
        if (rt::clip(oid).isEmpty())
            return QString();
        abc::FileManager &fm = Access_KM_COMPANY(db);
        if (GV_CHKOPEN.OPENFILE(fm))
            return QString();
        fm.clearBuffer();
        // The key field is set after the buffer is cleared and before the fetch, which looks up
        // the OID standing in the buffer.
        KM_COMPANY_RECORD(db).OID = oid;
        return fm.fetch("PK_OID").ok() ? KM_COMPANY_RECORD(db).COMPANY_NAME.str() : QString();
    }
};

// Reads a row of another table into the caller's buffer by its OID; a blank or missing one clears it.
void readByOid(abc::FileManager &fm, rt::Text<32> &oidField, const QString &oid)
{
    // OPENFILE answers true on failure. The buffer is emptied even then, so the caller does not
    // see a row left from an earlier read.
    if (GV_CHKOPEN.OPENFILE(fm)) {
        fm.clearBuffer();
        return;
    }
    // Clearing comes before the OID is stored, so `oid` must not be a view into this same buffer;
    // the callers pass a string taken from another table's record. `oidField` has to belong to the
    // record that `fm` reads into.
    fm.clearBuffer();
    if (rt::clip(oid).isEmpty())
        return;
    oidField = oid;
    // Without this second clear, a failed fetch would leave the searched OID in an otherwise empty
    // record.
    if (!fm.fetch("PK_OID").ok())
        fm.clearBuffer();
}

// A lookup whose Find entry has a prompt per tab, and whose choice may bring a row of a second
// table into its buffer.
class MailLookup : public LookupWindow
{
public:
    MailLookup(ui::WindowContext &context, LookupMember member, ui::RowSource &source, ui::RecordFile &file,
        std::shared_ptr<void> keep, QStringList prompts, std::function<void(abc::Context &)> joined = {})
        : LookupWindow(context, std::move(member), source, file, std::move(keep))
        , m_prompts(std::move(prompts))
        , m_joined(std::move(joined))
    {
    }

    rt::Level TakeAccepted(const QString &control) override
    {
        // Noted before the base class acts on the button, so the flag is already set if that leads
        // on to Kill().
        if (control == u"Select")
            m_selected = true;
        return LookupWindow::TakeAccepted(control);
    }

    rt::Level TakeFieldEvent(const QString &control, ui::FieldEvent event) override
    {
        // Prompts go by tab position, not by sort order. A tab beyond the list gets the first
        // prompt, and an empty list leaves the member's own prompt standing.
        if (control == u"Tabs" && event == ui::FieldEvent::TabChanged && !m_prompts.isEmpty())
            browse().setFindPrompt(m_prompts.value(browse().currentTab(), m_prompts.first()));
        return LookupWindow::TakeFieldEvent(control, event);
    }

    // The choice stands in the buffer once Select has read it.
    void Kill() override
    {
        // Both tests matter: the Close of a maintenance list also answers completed although no
        // row was chosen, and a Select that did not end in a completed response must not load the
        // related row.
        if (m_joined && m_selected && response() == ui::RequestCompleted)
            m_joined(records(context()));
        LookupWindow::Kill();
    }

private:
    QStringList m_prompts;
    std::function<void(abc::Context &)> m_joined;
    bool m_selected = false;
};

// In tab order: "Subject:" for the message name tab, "Find:" for the date tab.
QStringList messagePrompts()
{
    return { QStringLiteral("Subject:"), QStringLiteral("Find:") };
}

} // namespace

// Status 0 is the one the Open tab filters on; any other status counts no days. Opened on day
// 80000 and viewed on day 80012, an open opportunity gives 12 and a closed one gives 0.
std::int32_t opportunityDaysOpen(std::int16_t status, rt::Date openDate, rt::Date today)
{
    return status == 0 ? today - openDate : 0;
}

// Shared by two lookups: `module` selects both the rows listed and the procedure name given to
// errors, with values other than MCA reported as Valid_MailMessage.
LookupMember mailMessageMember(const QString &module)
{
    LookupMember m;
    m.procedure = module == u"MCA" ? QStringLiteral("Valid_MailMsgBroadcast") : QStringLiteral("Valid_MailMessage");
    m.title = [](std::int32_t) { return QStringLiteral("Select A Email Message"); };
    m.tabs = { QStringLiteral("By Message Name"), QStringLiteral("By Date") };
    const QString date = GV_CSYSTEM.datePicture();
    // tabOrders stays empty, so the two-order rule applies: the first tab takes orders[1], by
    // name, and the second takes orders[0], by date. The name order is ranged on the module, while
    // the date order has to test each row for it. Swapping the two entries would put each list
    // under the other's caption.
    m.orders = { entryOn("DK_DATE", "DATE_UPDATED", date).where(fieldIs("SRC_MODULE", module)),
        entryOn("DK_SRC_MODULE", "MSG_NAME", QStringLiteral("@s40")).range({ module }) };
    m.columns = { col("Date", "DATE_UPDATED", date), col("Time", "TIME_UPDATED", QStringLiteral("@t03")),
        col("Message name", "MSG_NAME", QStringLiteral("@s40")),
        col("Email Subject", "SUBJ", QStringLiteral("@s128")) };
    m.findPrompt = QStringLiteral("Subject:");
    // Without a Cancel button, Close remains available in select mode and answers cancelled.
    m.cancel = false;
    return m;
}

LookupMember mailListMember()
{
    LookupMember m;
    m.procedure = QStringLiteral("Valid_MailList");
    m.title = [](std::int32_t) { return QStringLiteral("Select a Mailing Iist"); };
    m.tabs = { QStringLiteral("By List Name") };
    // One sort order serves the single tab, limited to the rows of module MCR.
    m.orders = { entryOn("PK_SRC_MODULE", "LIST_NAME", QStringLiteral("@s30")).range({ QStringLiteral("MCR") }) };
    m.columns = { col("List name", "LIST_NAME", QStringLiteral("@s30")) };
    m.cancel = false;
    return m;
}

LookupMember excludeListMember()
{
    LookupMember m;
    m.procedure = QStringLiteral("Valid_ExcludeList");
    m.title = [](std::int32_t) { return QStringLiteral("Select A Mailing Exclude Iist"); };
    m.tabs = { QStringLiteral("By List Name") };
    // Unlike the mailing list above, this one uses a step locator typed on the list itself instead
    // of an incremental one.
    m.orders = { ui::SortOrder::on(QStringLiteral("PK_SRC_MODULE"))
                     .range({ QStringLiteral("MCR") })
                     .locate(ui::LocatorKind::Step, QStringLiteral("LIST_NAME"))
                     .typedOnList() };
    m.columns = { col("List name", "LIST_NAME", QStringLiteral("@s30")) };
    m.cancel = false;
    return m;
}

LookupMember marketingPlanMember()
{
    LookupMember m;
    m.procedure = QStringLiteral("Valid_MarketingPlan");
    m.title = [](std::int32_t) { return QStringLiteral("Select A Marketing Plans"); };
    m.tabs = { QStringLiteral("By Plan Name"), QStringLiteral("By Date Created") };
    const QString date = GV_CSYSTEM.datePicture();
    m.orders
        = { entryOn("PK_PLAN_NAME", "PLAN_NAME", QStringLiteral("@s30")), entryOn("DK_DATE", "DATE_CREATED", date) };
    // Needed because these orders stand in tab order. Left empty, the two-order rule would show
    // the date order under "By Plan Name" and the name order under "By Date Created".
    m.tabOrders = { 0, 1 };
    m.columns = { col("Plan Name", "PLAN_NAME", QStringLiteral("@s30")), col("Date created", "DATE_CREATED", date),
        col("Description", "DESC1", QStringLiteral("@s80")) };
    m.cancel = false;
    // Select stays visible even when the list was not opened to choose a row.
    m.selectAlways = true;
    return m;
}

LookupMember quickLetterMember()
{
    LookupMember m;
    m.procedure = QStringLiteral("Valid_QuickLetter");
    m.title = [](std::int32_t) { return QStringLiteral("Select a Quick Letter"); };
    m.tabs = { QStringLiteral("&By Letter Name"), QStringLiteral("B&y Date Created") };
    const QString date = GV_CSYSTEM.datePicture();
    const QString mcs = QStringLiteral("MCS");
    // The date order comes first because tabOrders is empty here, so the first tab, by letter
    // name, takes the second entry. Both orders are held to module MCS, the date order by its row
    // filter alone.
    m.orders = {
        entryOn("DK_DATE_CREATED", "DATE_CREATED", date).where(fieldIs("NOTE_MODULE", mcs)),
        entryOn("DK_NOTE_MODULE", "SUBJECT1", QStringLiteral("@s80")).range({ mcs }).where(fieldIs("NOTE_MODULE", mcs))
    };
    m.columns = { col("Letter Name", "SUBJECT1", QStringLiteral("@s80")),
        col("Created by", "CREATED_BY", QStringLiteral("@s15")), col("Date created", "DATE_CREATED", date),
        col("Time created", "TIME_CREATED", QStringLiteral("@t3")),
        col("Last updated by", "LAST_UPDATED_BY", QStringLiteral("@s15")),
        col("Date last updated", "DATE_LAST_UPDATED", date),
        col("Time last updated", "TIME_LAST_UPDATED", QStringLiteral("@t3")) };
    m.findPrompt = QStringLiteral("Find letter name:");
    m.cancel = false;
    m.selectAlways = true;
    // Opens the memo table on the caller's context after the notes table is open and before the
    // list is read.
    m.startUp = [](ui::WindowContext &c) { GV_CHKOPEN.openShown(Access_HV_NOTE_MEMO(records(c))); };
    return m;
}

} // namespace kmsys

void Valid_MailMessage(ui::WindowContext &context)
{
    // Relate_KM_MSG is given the caller's records, so the chosen message stands in the caller's
    // KM_MSG buffer afterwards. The broadcast lookup below differs just in its module.
    kmsys::tableLookupOf<kmsys::MailLookup>(context, kmsys::mailMessageMember(QStringLiteral("MCR")),
        Relate_KM_MSG(kmsys::records(context)), kmsys::messagePrompts())
        ->run();
}

void Valid_MailMsgBroadcast(ui::WindowContext &context)
{
    kmsys::tableLookupOf<kmsys::MailLookup>(context, kmsys::mailMessageMember(QStringLiteral("MCA")),
        Relate_KM_MSG(kmsys::records(context)), kmsys::messagePrompts())
        ->run();
}

void Valid_MailList(ui::WindowContext &context)
{
    // A single tab needs no changing prompt, so the plain lookup window is enough here.
    kmsys::tableLookupOf(context, kmsys::mailListMember(), Relate_KM_MAILLIST(kmsys::records(context)))->run();
}

void Valid_ExcludeList(ui::WindowContext &context)
{
    kmsys::tableLookupOf(context, kmsys::excludeListMember(), Relate_KM_MEXH(kmsys::records(context)))->run();
}

void Valid_MarketingPlan(ui::WindowContext &context)
{
    kmsys::tableLookupOf(context, kmsys::marketingPlanMember(), Relate_KM_MKTP(kmsys::records(context)))->run();
}

void Valid_QuickLetter(ui::WindowContext &context)
{
    kmsys::tableLookupOf<kmsys::MailLookup>(context, kmsys::quickLetterMember(),
        Relate_HV_NOTES(kmsys::records(context)),
        QStringList { QStringLiteral("Find letter name:"), QStringLiteral("Find date created:") })
        ->run();
}

// Finds a quick letter by its name instead of through the list. It uses the caller's HV_NOTES
// buffer, so whatever stood there is lost. A failed open and an unknown name both give an empty
// string.
QString quickLetterOid(ui::WindowContext &context, const QString &name)
{
    abc::Context &db = kmsys::records(context);
    abc::FileManager &notes = Access_HV_NOTES(db);
    if (GV_CHKOPEN.OPENFILE(notes))
        return QString();
    HV_NOTES_Record &n = HV_NOTES_RECORD(db);
    notes.clearBuffer();
    // Both fields belong to the key and must be set after the clear. The module is the same MCS
    // that limits the quick letter list, so a name picked there can be looked up here.
    n.NOTE_MODULE = "MCS";
    n.SUBJECT1 = name;
    return notes.fetch("DK_NOTE_MODULE").ok() ? n.OID.str() : QString();
}

bool pickQuickLetter(ui::WindowContext &context, QString &name, QString &oid)
{
    // The request has to be set before the lookup runs, since it decides whether the window opens
    // to choose a row or as a maintenance list.
    context.GLOBALREQUEST() = ui::SelectRecord;
    Valid_QuickLetter(context);
    // On a cancelled choice `name` and `oid` keep what the caller had in them.
    if (context.GLOBALRESPONSE() != ui::RequestCompleted)
        return false;
    // The buffer holds the chosen letter now; another read of the notes on this context would
    // replace it.
    const HV_NOTES_Record &n = HV_NOTES_RECORD(kmsys::records(context));
    name = rt::clip(n.SUBJECT1.str());
    oid = n.OID.str();
    return true;
}

void Valid_DocumentLinks(ui::WindowContext &context)
{
    using namespace kmsys;
    // Held by the contact column's function, so the reader lasts as long as the member that the
    // window owns.
    auto names = std::make_shared<NameReader>();
    LookupMember m;
    m.procedure = QStringLiteral("Valid_DocumentLinks");
    m.title = [](std::int32_t) { return QStringLiteral("Select a Document Links"); };
    m.tabs = { QStringLiteral("&By Description"), QStringLiteral("By &File Name"), QStringLiteral("By Date"),
        QStringLiteral("By User"), QStringLiteral("Public Document"), QStringLiteral("Private Document") };
    const QString date = GV_CSYSTEM.datePicture();
    // Another user's private document is left out on every tab.
    const auto visible = [](std::function<bool(const ui::RowView &)> more) {
        // The right to see the document is tested first, then the tab's own condition. An empty
        // `more` adds no condition, and calling it unchecked would throw.
        return [more](const ui::RowView &row) {
            return kmcrm::documentVisible(GV_CSYSTEM.UP.USER_TYPE, GV_CSYSTEM.UP.USERID.str(),
                       std::int16_t(row.text(QStringLiteral("ACCESS1")).toInt()),
                       row.text(QStringLiteral("CREATED_BY")))
                && (!more || more(row));
        };
    };
    // The filter keeps just the pointer, so `value` must be a string literal or something else
    // that outlives the window.
    const auto access = [](const char *value) {
        return [value](const ui::RowView &row) { return row.text(QStringLiteral("ACCESS1")) == QLatin1String(value); };
    };
    // Three orders share the key PK_DESC1 and differ in their filter: ACCESS1 of 0, ACCESS1 of 1,
    // and no further condition.
    m.orders = { entryOn("DK_FILE_NAME", "FILE_NAME", QStringLiteral("@s255")).where(visible({})),
        entryOn("DK_DATE", "DATE_CREATED", date).where(visible({})),
        entryOn("DK_CREATED_BY", "CREATED_BY", QStringLiteral("@s15")).where(visible({})),
        entryOn("PK_DESC1", "DESC1", QStringLiteral("@s60")).where(visible(access("0"))),
        entryOn("PK_DESC1", "DESC1", QStringLiteral("@s60")).where(visible(access("1"))),
        entryOn("PK_DESC1", "DESC1", QStringLiteral("@s60")).where(visible({})) };
    // Maps tabs to the orders above. "By Description" takes index 5, the unfiltered description
    // order; "Public Document" takes 3, with ACCESS1 of 0, and "Private Document" takes 4, with 1.
    // A new order is best added at the end, or these indexes shift.
    m.tabOrders = { 5, 0, 1, 2, 3, 4 };
    m.columns = { col("Description", "DESC1", QStringLiteral("@s60")),
        { QStringLiteral("Contact Name"), QString(), QStringLiteral("@s40"),
            [names](const ui::RowView &row) { return names->contact(row.text(QStringLiteral("CONTACT_OID"))); } },
        col("File name", "FILE_NAME", QStringLiteral("@s255")), col("Created by", "CREATED_BY", QStringLiteral("@s15")),
        col("Date Created", "DATE_CREATED", date), col("Time created", "TIME_CREATED", QStringLiteral("@T3")),
        col("Full Path Name", "FOLDER1", QStringLiteral("@s255")) };
    m.cancel = false;
    m.selectAlways = true;
    // The empty prompt list keeps the default "Find:" on each tab.
    tableLookupOf<MailLookup>(context, std::move(m), Relate_KM_DOCS(records(context)), QStringList(),
        [](abc::Context &db) {
            // After a choice, the contact of the chosen document is loaded into the caller's
            // KM_CONTACT buffer; a document without one leaves that buffer cleared.
            const QString oid = KM_DOCS_RECORD(db).CONTACT_OID.str();
            readByOid(Access_KM_CONTACT(db), KM_CONTACT_RECORD(db).OID, oid);
        })
        ->run();
}

void Valid_Opportunity(ui::WindowContext &context)
{
    using namespace kmsys;
    auto names = std::make_shared<NameReader>();
    LookupMember m;
    m.procedure = QStringLiteral("Valid_Opportunity");
    m.title = [](std::int32_t) { return QStringLiteral("Select An Opportunity "); };
    m.tabs = { QStringLiteral("By Opportunity Name"), QStringLiteral("By Open Date"), QStringLiteral("By Company Name"),
        QStringLiteral("Open"), QStringLiteral("Closed - Lost"), QStringLiteral("Closed - Won"),
        QStringLiteral("Inactive") };
    const QString date = GV_CSYSTEM.datePicture();
    // A private opportunity is on no tab for users other than its creator, manager and sales person.
    const auto visible = [](const char *status) {
        return [status](const ui::RowView &row) {
            // Private is passed as 1 just when the trimmed text is "1"; blank or other text passes
            // 0. A null `status` lets all statuses through, otherwise the text of STATUSNUM must
            // match exactly.
            return kmcrm::opportunityVisible(row.text(QStringLiteral("ISPRIVATE")).trimmed() == u"1" ? 1 : 0,
                       row.text(QStringLiteral("CREATED_BY")), row.text(QStringLiteral("MANAGER")),
                       row.text(QStringLiteral("SALESPERSON")), GV_CSYSTEM.UP.USERID.str())
                && (!status || row.text(QStringLiteral("STATUSNUM")) == QLatin1String(status));
        };
    };
    const QString name = QStringLiteral("@s60");
    m.orders = { entryOn("DK_OPEN_DATE", "OPEN_DATE", date).where(visible(nullptr)),
        ui::SortOrder::on(QStringLiteral("BY_COMPANY_NAME")).where(visible(nullptr)).locate(ui::LocatorKind::None),
        entryOn("DK_OPPR_NAME", "OPPR_NAME", name).where(visible("0")),
        entryOn("DK_OPPR_NAME", "OPPR_NAME", name).where(visible("2")),
        entryOn("DK_OPPR_NAME", "OPPR_NAME", name).where(visible("1")),
        entryOn("DK_OPPR_NAME", "OPPR_NAME", name).where(visible("3")),
        entryOn("DK_OPPR_NAME", "OPPR_NAME", name).where(visible(nullptr)) };
    // Tab 0 takes order 6, by name over all statuses, and the other tabs take orders 0 to 5 in
    // turn. The status values do not follow the captions: "Closed - Lost" is order 3 with status
    // 2, "Closed - Won" is order 4 with status 1.
    m.tabOrders = { 6, 0, 1, 2, 3, 4, 5 };
    const auto computed
        = [](const char *header, const QString &picture, std::function<QString(const ui::RowView &)> f) {
              return LookupColumn { QString::fromLatin1(header), QString(), picture, std::move(f) };
          };
    m.columns = { col("Opportunity Name", "OPPR_NAME", name), col("Open date", "OPEN_DATE", date),
        col("Est. close date", "ESTIMATEDCLOSEDATE", date), col("Actual close date", "ACTUALCLOSEDATE", date),
        col("Status", "STATUSDESC", QStringLiteral("@s15")),
        computed("Days open", QStringLiteral("@n_6"),
            [](const ui::RowView &row) {
                // Worked out from the row's own fields as it is shown, with the same function that
                // fills DAYSOPEN after a choice.
                return QString::number(opportunityDaysOpen(std::int16_t(row.text(QStringLiteral("STATUSNUM")).toInt()),
                    row.text(QStringLiteral("OPEN_DATE")).toInt(), rt::today()));
            }),
        col("Total amount", "TOTALAMOUNT", QStringLiteral("@n14.2")),
        col("Forecast amount", "FORECASTAMT", QStringLiteral("@n14.2")),
        col("Actual amount", "ACTUALAMT", QStringLiteral("@n14.2")),
        col("Prob. %", "PROBABILITYPCT", QStringLiteral("@n_3")),
        computed("Contact Name", QStringLiteral("@s40"),
            [names](const ui::RowView &row) { return names->contact(row.text(QStringLiteral("CONTACT_OID"))); }),
        computed("Company name", QStringLiteral("@s40"),
            [names](const ui::RowView &row) { return names->company(row.text(QStringLiteral("COMPANY_OID"))); }),
        col("Manager", "MANAGER", QStringLiteral("@s15")), col("Sales person", "SALESPERSON", QStringLiteral("@s15")),
        col("Source", "SOURCE", QStringLiteral("@s20")) };
    m.findPrompt = QStringLiteral("Find name:");
    m.selectAlways = true;
    abc::Context &db = records(context);
    // The rows are made here, not by tableLookupOf(), because the joined order has to be added
    // before the window uses them.
    auto rows = std::make_shared<ui::TableRows>(Relate_KM_OPPORTUNITY(db));
    // "By Company Name" reads the opportunities joined to their companies, in the companies' name order.
    abc::FileManager &companies = Access_KM_COMPANY(db);
    // The company table must be open before it is joined to the opportunities.
    GV_CHKOPEN.openShown(companies);
    rows->addJoinedOrder(QStringLiteral("BY_COMPANY_NAME"), companies, QStringLiteral("COMPANY_OID"),
        QStringLiteral("OID"), QStringLiteral("COMPANY_NAME"));
    ui::TableRows &r = *rows;
    const QString find = QStringLiteral("Find name:");
    // `r` serves as both row source and record file. The shared `rows` is passed as well, so the
    // window keeps it alive for as long as it refers to it. The seven prompts match the seven
    // tabs, and just the open date tab has a different one.
    MailLookup window(context, std::move(m), r, r, rows,
        { find, QStringLiteral("Find open date:"), find, find, find, find, find }, [](abc::Context &buffers) {
            KM_OPPORTUNITY_Record &opp = KM_OPPORTUNITY_RECORD(buffers);
            // For display only: never written.
            opp.DAYSOPEN = opportunityDaysOpen(opp.STATUSNUM, opp.OPEN_DATE, rt::today());
            // Loads the company of the chosen opportunity, so the caller's buffer matches the
            // choice whichever tab it was made on. Without a company the buffer is cleared.
            readByOid(Access_KM_COMPANY(buffers), KM_COMPANY_RECORD(buffers).OID, opp.COMPANY_OID.str());
        });
    // A table that failed to open marks the window as refused before run(), so it does not open on
    // an unusable list.
    if (!r.openResult().ok())
        window.refuse();
    window.run();
}
