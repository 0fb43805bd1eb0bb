/*
 * Turns a user's criteria into temporary tables of contacts or companies and gives the reports
 * printed from them a common base. The prompt functions ask for a selection method, fill the
 * tables and hand them over as a SelectionTables, which removes them when it is destroyed. A
 * SelectionReport owns that object. Its prepare opens the same files in a context of its own,
 * sorts the rows through a key built for the run and positions the row source. Then openReport
 * fills the header values, and kill lets go of the context while the tables stay until the report
 * itself is destroyed.
 */
#include "reports/kmrpta/contacts/contactrun.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/wkmtmp1.h"
#include "data/dictionary/tables/wkmtmp2.h"
#include "data/dictionary/tables/wkmtmp4.h"
#include "data/dictionary/tables/wkmtmp5.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/sortorder.h"
#include "platform/rt/text.h"
#include "reports/frame/reportframe.h"
#include "reports/kmrpta/contacts/criteriaprompt.h"
#include "reports/kmrpta/contacts/criteriawindow.h"
#include "reports/kmrpta/contacts/selection.h"
#include "sys/lookups/filters.h"
#include "sys/records.h"

#include <QDateTime>

using namespace kmdata;

namespace kmrpta
{

SelectionTables::SelectionTables(
    const QString &rows, const QString &userRows, const kmcrm::ReportSettings &settings, std::function<void()> remove)
    : rows(rows)
    , userRows(userRows)
    , settings(settings)
    , m_remove(std::move(remove))
{
}

SelectionTables::~SelectionTables()
{
    // An empty std::function throws when called, so a selection without a removal step is allowed
    // for here.
    if (m_remove)
        m_remove();
}

namespace
{

// The criteria object from the prompt to the selection's end; its tables go with it unless a
// report takes them.
template <class Criteria> class PendingSelection
{
public:
    explicit PendingSelection(abc::Context &db)
        : m_db(db)
        , m_criteria(std::make_shared<Criteria>(db))
    {
    }
    ~PendingSelection()
    {
        // The pointer is null once take has run. Otherwise a cancelled or failed selection ends
        // here and its tables are removed.
        if (m_criteria)
            m_criteria->RUN.removeTables();
    }
    Criteria &criteria() { return *m_criteria; }
    // Can be called once only: it empties m_criteria, which criteria() dereferences. The closure
    // holds the criteria object alive until the tables are removed through it.
    std::unique_ptr<SelectionTables> take(const abc::TableInfo &rows, const abc::TableInfo &userRows)
    {
        std::shared_ptr<Criteria> k = std::move(m_criteria);
        return std::make_unique<SelectionTables>(m_db.fileNameOf(rows), m_db.fileNameOf(userRows),
            static_cast<const kmcrm::ReportSettings &>(*k), [k] { k->RUN.removeTables(); });
    }

private:
    abc::Context &m_db;
    // Shared rather than unique because std::function needs a copyable closure, and the one made
    // in take captures this pointer.
    std::shared_ptr<Criteria> m_criteria;
};

// The saved-filter path: the prompt, then the filter's run over every record; false when either
// was cancelled or failed.
template <class Criteria, class Prompt>
bool selectByFilter(ui::WindowContext &context, const PromptCall &call, Criteria &k, Prompt prompt)
{
    kmcrm::UserFieldCriteria users;
    // Any result but 0 means there is no selection, and the filter is not run.
    if (prompt(context, call.subtitle, call.title, call.mode, k, call.options, users) != 0)
        return false;
    k.SETCRITERIA(users);
    return applyFilter(context, k, rt::clip(k.FILTEROID.str())) == 0;
}

} // namespace

// Null means the user cancelled or a step failed. Each early return after `pending` exists also
// removes the tables, through its destructor.
std::unique_ptr<SelectionTables> promptContacts(ui::WindowContext &context, const PromptCall &call)
{
    const std::int16_t method = GetSelectType(context);
    if (method != 1 && method != 2)
        return nullptr;
    PendingSelection<CCONTACTCRITERIA> pending(kmsys::records(context));
    CCONTACTCRITERIA &k = pending.criteria();
    k.ADDCONTACTNOTES = call.notes ? 1 : 0;
    if (k.INIT(GV_CSYSTEM) != 0)
        return nullptr;
    // The saved filter brings its own criteria, so SETKEY and BUILDWKMTMP2 are not set here and
    // call.userRows is not consulted.
    if (method == 2)
        return selectByFilter(context, call, k, GetContactFilter) ? pending.take(WKMTMP1::info(), WKMTMP2::info())
                                                                  : nullptr;
    // The prompt's own user-field selection: another report's prompt cannot change this run's.
    kmcrm::UserFieldCriteria users;
    if (GetContact(context, call.mode, k, call.subtitle, call.title, call.options, users) != 0)
        return nullptr;
    k.SETCRITERIA(users);
    // A name of blanks only clips to empty and gives 1; a name such as "Smith" gives 2.
    k.SETKEY = rt::clip(k.NAME1.str()).isEmpty() ? 1 : 2;
    k.BUILDWKMTMP2 = call.userRows ? 1 : 0;
    if (selectContacts(context, k) != 0)
        return nullptr;
    return pending.take(WKMTMP1::info(), WKMTMP2::info());
}

// Follows the same steps as promptContacts, with the company criteria and the WKMTMP4 and WKMTMP5
// tables.
std::unique_ptr<SelectionTables> promptCompanies(ui::WindowContext &context, const PromptCall &call)
{
    const std::int16_t method = GetSelectType(context);
    if (method != 1 && method != 2)
        return nullptr;
    PendingSelection<CCOMPANYCRITERIA> pending(kmsys::records(context));
    CCOMPANYCRITERIA &k = pending.criteria();
    k.ADDCOMPANYNOTES = call.notes ? 1 : 0;
    if (k.INIT(GV_CSYSTEM) != 0)
        return nullptr;
    if (method == 2)
        return selectByFilter(context, call, k, GetCompanyProfileFilter)
            ? pending.take(WKMTMP4::info(), WKMTMP5::info())
            : nullptr;
    kmcrm::UserFieldCriteria users;
    if (GetCompanyProfile(context, call.mode, k, call.subtitle, call.title, call.options, users) != 0)
        return nullptr;
    k.SETCRITERIA(users);
    k.SETKEY = rt::clip(k.COMPANY_NAME1.str()).isEmpty() ? 1 : 2;
    k.BUILDWKMTMP5 = call.userRows ? 1 : 0;
    if (selectCompanies(context, k) != 0)
        return nullptr;
    return pending.take(WKMTMP4::info(), WKMTMP5::info());
}

SelectionReport::SelectionReport(Shape shape, std::unique_ptr<SelectionTables> tables, report::PageSetup page)
    : m_layout(page)
    , m_shape(std::move(shape))
    , m_tables(std::move(tables))
{
}

// The tables go on the thread that made the selection, once the run and its preview are over.
SelectionReport::~SelectionReport() = default;

// The date, time and page block is 2100 wide and sits against the right edge. With a width of 7500
// the titles end at 5300, the labels start at 5400 and the values at 6000. The width must exceed
// 2200, or the title fields have no room.
report::Band &SelectionReport::standardHeader(int height, int width)
{
    report::Band &head = m_layout.pageHeader(height);
    head.field(QStringLiteral("COMNAME"), 0, 0, width - 2200, 240).bold().fontSize(12);
    head.field(QStringLiteral("RPT_TITLE"), 0, 260, width - 2200, 240).bold().fontSize(11);
    head.text(width - 2100, 0, 600, 170, QStringLiteral("Date:"));
    // The control is named so that openReport can find it and give it the system's date picture.
    head.field(QStringLiteral("RPT_DATE"), width - 1500, 0, 1500, 170).withName(QStringLiteral("RPT_DATE"));
    head.text(width - 2100, 170, 600, 170, QStringLiteral("Time:"));
    head.field(QStringLiteral("RPT_TIME"), width - 1500, 170, 1500, 170, QStringLiteral("@t4"));
    head.pageNumber(width - 2100, 340, 2100, 170, QStringLiteral("@pPage <<<#p")).withName(QStringLiteral("PAGE"));
    return head;
}

void SelectionReport::recordCountFooter(int width)
{
    report::Band &footer = m_layout.reportFooter(300);
    footer.line(0, 20, width, 0);
    footer.text(0, 80, 2000, 200, QStringLiteral("Total No of Records:")).bold();
    footer.field(QStringLiteral("RECCOUNT"), 2000, 80, 1400, 200, QStringLiteral("@n-14")).bold();
}

// Usable only between prepare and kill, while m_db exists.
abc::FileManager &SelectionReport::rowTable()
{
    return m_db->access(*m_shape.rows);
}

// Loads the user row of one record into the table's buffer. When none is found the buffer is left
// cleared, so the previous record's user fields are not printed again.
bool SelectionReport::readUserRow(const QString &oid)
{
    if (!m_userTable)
        return false;
    const int key = m_shape.userRows->keyIndex(m_shape.userKey.toLatin1().constData());
    m_userTable->clearBuffer();
    m_userTable->setColumn(m_userTable->columnOf(m_shape.userKeyField.toLatin1().constData()), oid);
    if (m_userTable->fetch(key).ok())
        return true;
    m_userTable->clearBuffer();
    return false;
}

// Walks the key from the given oid and stops at the first row of another one: for rows A1, A1, B2
// and the oid A1, `take` runs twice. The callback finds the row in the table's buffer and must not
// call readUserRow, which would move the same table.
void SelectionReport::forEachUserRow(const QString &oid, const std::function<void()> &take)
{
    if (!m_userTable)
        return;
    const int key = m_shape.userRows->keyIndex(m_shape.userKey.toLatin1().constData());
    const int column = m_userTable->columnOf(m_shape.userKeyField.toLatin1().constData());
    const QString own = rt::clip(oid);
    m_userTable->clearBuffer();
    m_userTable->setColumn(column, oid);
    m_userTable->setFrom(key, 1);
    while (m_userTable->next().ok()) {
        const store::Value v = m_userTable->column(column);
        // The type is tested first because std::get throws on a value that is not a string.
        // Trailing blanks and case do not count as a difference.
        if (!std::holds_alternative<QString>(v) || rt::clip(std::get<QString>(v)).compare(own, Qt::CaseInsensitive) != 0)
            break;
        take();
    }
    // The last row read may belong to another oid, so it is not left in the buffer.
    m_userTable->clearBuffer();
}

report::Error SelectionReport::prepare(report::RunContext &run)
{
    // The clock is read once, so date and time agree even around midnight and stay the same on
    // every page.
    const QDateTime now = QDateTime::currentDateTime();
    m_date = rt::makeDate(now.date().year(), now.date().month(), now.date().day());
    m_time = rt::makeTime(now.time().hour(), now.time().minute(), now.time().second());
    m_db = makeReportContext();
    // The file name is set before the table is opened, so that this context reads the selection's
    // own file.
    m_db->setFileName(*m_shape.rows, m_tables->rows);
    abc::FileManager &rows = rowTable();
    if (store::Error e = rows.openFile())
        return report::makeError(e.text(), procedureName());

    // Only the prompt's own order expressions are taken, so the record's text never reaches a query;
    // an order naming nothing it offers is the fallback.
    report::Result<std::vector<report::SortKey>> order = report::parseSortOrder(
        m_shape.promptOrder ? rt::clip(m_tables->settings.R_RPTORDER.str()) : QString(), m_shape.orderFields,
        m_shape.fallbackOrder);
    // An order that fails to parse or yields no keys is replaced by the fallback. If that fails
    // too, the key is built with no parts.
    if (!order.ok() || order->empty())
        order = report::parseSortOrder(QString(), m_shape.orderFields, m_shape.fallbackOrder);
    const std::vector<report::SortKey> keys = order.ok() ? *order : std::vector<report::SortKey>();
    const abc::TableInfo &info = *m_shape.rows;
    std::vector<store::KeyPart> parts;
    for (const report::SortKey &k : keys) {
        // Only what follows the first colon is looked up, in upper case: "ABC:Name" becomes
        // "NAME". A name the table lacks is left out of the key, and the others keep their order.
        const QString name = k.field.section(u':', 1).toUpper();
        const int field = info.fieldIndex(name.toLatin1().constData());
        if (field >= 0)
            parts.push_back({ info.fields[field].firstColumn, k.descending });
    }
    run.progress().setText(QStringLiteral("Building report index ...."));
    const int dynamic = info.keyIndex("DYN_IX");
    if (store::Error e = rows.buildDynamicKey(dynamic, parts); !e.ok())
        return report::makeError(e.text(), procedureName());

    if (m_shape.userRows) {
        m_db->setFileName(*m_shape.userRows, m_tables->userRows);
        abc::FileManager &users = m_db->access(*m_shape.userRows);
        // The key is built for this run; rows whose user fields cannot be read print without them.
        store::Error e = users.openFile();
        if (e.ok())
            e = users.rebuildKeys();
        // The pointer is set only when both opening and key building succeeded. While it is null,
        // readUserRow returns false and forEachUserRow does nothing, so the report goes on after
        // the message.
        if (e.ok())
            m_userTable = &users;
        else
            GV_CTERMS.ERRMSG(2, m_shape.indexFailure, &users);
    }
    // Runs when both tables have been dealt with but before the row source is set; an error from
    // it ends the preparation.
    if (report::Error e = prepareMore(*m_db))
        return e;
    std::int64_t count = 0;
    (void)rows.records(count); // the count only sizes the progress
    // Rows are read along the dynamic key, so this has to follow buildDynamicKey.
    m_rows.reset(&rows, dynamic, 0, {}, count);
    run.progress().setText(QString());
    return {};
}

void SelectionReport::openReport(report::ReportWriter &w)
{
    // A layout made without standardHeader may have no such control.
    if (report::Control *date = m_layout.control(QStringLiteral("RPT_DATE")))
        date->picture = GV_CSYSTEM.datePicture();
    w.set(QStringLiteral("COMNAME"), reportCompanyName());
    w.set(QStringLiteral("RPT_TITLE"), m_tables->settings.R_RPTTITLE.str());
    w.set(QStringLiteral("RPT_DATE"), report::Value::date(m_date));
    w.set(QStringLiteral("RPT_TIME"), report::Value::time(m_time));
}

void SelectionReport::kill()
{
    // Both this pointer and the row source refer to tables of m_db, so they are cleared before the
    // context is destroyed.
    m_userTable = nullptr;
    m_rows.reset(nullptr, 0);
    m_db.reset();
}

} // namespace kmrpta
