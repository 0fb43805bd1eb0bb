/*
 * Runs the saved contact and company filters: it numbers and checks their lines, converts typed
 * values to stored ones and back, tests a whole statement, counts the records that satisfy it and
 * deletes a filter. One set of functions serves both kinds; FilterKind picks the texts and the
 * work tables. A count goes from countFilter to a FilterCount, which builds the criteria object in
 * its own context, starts a run over it and is then stepped with a progress window. start() has to
 * come before run(), and the work tables last as long as the FilterCount.
 */
#include "desk/savedfilters.h"

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/a_km_filters.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_filhdr.h"
#include "data/dictionary/tables/km_filters.h"
#include "data/dictionary/tables/wkmtmp1.h"
#include "data/dictionary/tables/wkmtmp2.h"
#include "data/dictionary/tables/wkmtmp4.h"
#include "data/dictionary/tables/wkmtmp5.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/filters/criteria.h"
#include "objects/filters/fieldcatalogue.h"
#include "objects/filters/selectionrun.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "platform/ui/context.h"
#include "platform/ui/process.h"
#include "platform/ui/requests.h"
#include "reports/kmrpta/contacts/selection.h"

namespace desk
{

namespace
{

// The values are given by position, so this entry and the company one must both follow a change in
// the order of FilterTwin's members.
constexpr FilterTwin kContact { 10, "BrowseFilters", "Contact Filters", "UpdateFilters",
    "Adding a Contact Filter Statement", "Changing a Contact Filter Statement", "kestrova.chm::tools/ContactFilter.htm",
    "||Total number of contacts: ", "UpdateFilterItem", "SelectContactField", "Select Contact Field" };
constexpr FilterTwin kCompany { 11, "BrowseFiltersCompany", "Company Filters", "UpdateFiltersCompany",
    "Adding a Company Filter Statement", "Changing a Company Filter Statement", "kestrova.chm::tools/CompanyFilter.htm",
    "||Total number of records: ", "UpdateFilterItemCompany", "SelectCompanyField", "Select Company Field" };

void inform(const QString &text, rt::Icon icon)
{
    rt::message(text, rt::kInformationWindow, icon);
}

using kmcrm::kStatementError;
using kmcrm::testStatement;

const abc::TableInfo &rowsOf(FilterKind kind)
{
    return kind == FilterKind::Contact ? kmdata::WKMTMP1::info() : kmdata::WKMTMP4::info();
}

const abc::TableInfo &userRowsOf(FilterKind kind)
{
    return kind == FilterKind::Contact ? kmdata::WKMTMP2::info() : kmdata::WKMTMP5::info();
}

} // namespace

// The reference is to a constant that lives as long as the program, so a caller may keep it.
const FilterTwin &filterTwin(FilterKind kind)
{
    return kind == FilterKind::Contact ? kContact : kCompany;
}

std::int16_t nextFilterSeq(abc::Context &db, const QString &filterOid)
{
    // Through the alias: the line form's own buffer and position stay as they are.
    abc::FileManager &lines = kmdata::Access_A_KM_FILTERS(db);
    std::int16_t highest = 0;
    if (!GV_CHKOPEN.OPENFILE(lines).ok())
        return 1;
    auto &r = lines.rec<kmdata::KM_FILTERS_Record>();
    lines.clearBuffer();
    r.SOID = filterOid;
    // Zero places the start ahead of the filter's first line, as lines are numbered from 1.
    r.SEQ = 0;
    lines.setFrom(lines.info().keyIndex("PK_SOID"));
    while (lines.next().ok() && rt::clip(r.SOID.str()).compare(rt::clip(filterOid), Qt::CaseInsensitive) == 0)
        highest = std::max(highest, r.SEQ);
    return std::int16_t(highest + 1);
}

std::vector<kmcrm::FilterRelation> offeredRelations(std::int16_t fieldType)
{
    std::vector<kmcrm::FilterRelation> out;
    for (const kmcrm::FilterRelation &r : kmcrm::kFilterRelations)
        if (fieldType != 0 && (r.RTYPE & fieldType) == fieldType)
            out.push_back(r);
    return out;
}

// Used when the field of a line changes: the chosen relation stays if the new type offers it,
// otherwise the first one offered is taken, or 0 when there is none.
std::int16_t keptRelation(std::int16_t fieldType, std::int16_t current)
{
    const auto offered = offeredRelations(fieldType);
    for (const auto &r : offered)
        if (r.NO == current)
            return current;
    return offered.empty() ? 0 : offered.front().NO;
}

// A flag takes no value whatever the relation, and a number always takes one; for other types it
// depends on the relation alone.
bool valueUnused(std::int16_t fieldType, std::int16_t relation)
{
    if (fieldType == kmcrm::kFilterFlag)
        return true;
    if (fieldType == kmcrm::kFilterNumber)
        return false;
    return relation == 20 || relation == 21;
}

// An empty refusal means that the line is accepted, and value is then what should be stored, which
// may differ from what was typed. The field is tested first, so a wholly blank line is refused for
// its field name.
LineCheck checkFilterLine(const QString &fieldName, const QString &relationName, std::int16_t fieldType,
    std::int16_t relation, const QString &value)
{
    LineCheck c { QString(), value };
    if (rt::clip(fieldName).isEmpty()) {
        c.refusal = QStringLiteral("Field name is blank.");
        return c;
    }
    if (rt::clip(relationName).isEmpty()) {
        c.refusal = QStringLiteral("Relation is blank.");
        return c;
    }
    switch (CSAVEDFILTER::CHECKVALUE(fieldType, relation, value)) {
    case 1:
        c.refusal = CSAVEDFILTER::VALUEERRORTEXT(1);
        break;
    // These two results accept the line but drop the typed value; only result 1 refuses it.
    case 2:
    case 3:
        c.value.clear();
        break;
    default:
        break;
    }
    return c;
}

// An empty string and no value differ: blank input is allowed and gives an empty string, while a
// date or time that cannot be read gives nullopt, which the caller must refuse.
std::optional<QString> storedFilterValue(std::int16_t fieldType, const QString &typed, const QString &datePicture)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return QString();
    // Other types are returned exactly as typed, with their outer spaces; the trimmed copy serves
    // only the blank test and the conversion.
    if (fieldType != kmcrm::kFilterDate && fieldType != kmcrm::kFilterTime)
        return typed;
    const QString plain = rt::DEFORMAT(text, fieldType == kmcrm::kFilterDate ? datePicture : QStringLiteral("@T03"));
    if (plain.isEmpty())
        return std::nullopt;
    return plain;
}

QString shownFilterValue(std::int16_t fieldType, const QString &stored, const QString &datePicture)
{
    const QString text = rt::clip(stored);
    if (text.isEmpty() || (fieldType != kmcrm::kFilterDate && fieldType != kmcrm::kFilterTime))
        return text;
    // Only a stored whole number can be formatted as a date or time; other text is shown as it
    // stands, so the user can see and correct it.
    bool numeric = false;
    text.toLongLong(&numeric);
    if (!numeric)
        return text;
    return rt::FORMAT(text, fieldType == kmcrm::kFilterDate ? datePicture : QStringLiteral("@T03")).trimmed();
}

std::int16_t checkFilter(kmcrm::FieldCatalogue &catalogue, const QString &filterOid)
{
    // The kind is read from the object's real type: a catalogue that is not a CCONTFILTEROBJ is
    // taken as a company one and tested against the company tables.
    const bool contact = dynamic_cast<CCONTFILTEROBJ *>(&catalogue) != nullptr;
    const FilterKind kind = contact ? FilterKind::Contact : FilterKind::Company;
    const std::int16_t result = testStatement(catalogue, filterOid, rowsOf(kind), userRowsOf(kind));
    // A negative result becomes 1 without a message here. Results 0 and 1 both count as correct
    // and give 0; the rest give 2, and only result 2 itself shows the warning.
    if (result < 0)
        return 1;
    if (result == 0 || result == 1) {
        inform(QStringLiteral("The statement is correct."), rt::Icon::Information);
        return 0;
    }
    if (result == 2)
        inform(kStatementError, rt::Icon::Warning);
    return 2;
}

QString countMessage(FilterKind kind, std::int64_t n, std::int64_t t)
{
    rt::Decimal p, q;
    // An empty table skips the division by zero. Otherwise, with n 25 and t 200, p is 12.5 and q
    // is 87.5, worked out from the 175 records left over.
    if (t != 0) {
        p = rt::Decimal(static_cast<long long>(n)) / rt::Decimal(static_cast<long long>(t)) * rt::Decimal(100);
        q = rt::Decimal(static_cast<long long>(t - n)) / rt::Decimal(static_cast<long long>(t)) * rt::Decimal(100);
    }
    const QString picture = QStringLiteral("@n-_7.2");
    return QStringLiteral("Record(s) satisfying filter criteria: ") + QString::number(n) + QStringLiteral(" (")
        + rt::FORMAT(p, picture) + QStringLiteral("%)") + QStringLiteral("|Record(s) NOT satisfying filter criteria: ")
        + QString::number(t - n) + QStringLiteral(" (") + rt::FORMAT(q, picture) + QStringLiteral("%)")
        + QString::fromLatin1(filterTwin(kind).totalLine) + QString::number(t);
}

// The run.

struct FilterCount::Private {
    FilterKind kind;
    abc::Context own; // the criteria object's buffers, for the rows tested one by one
    std::unique_ptr<CCONTACTCRITERIA> contacts;
    std::unique_ptr<CCOMPANYCRITERIA> companies;
    // Members are destroyed from the last to the first, so the run goes before the criteria it
    // works on, and these before the context they were built with.
    std::unique_ptr<kmcrm::FilterRun> run;

    explicit Private(FilterKind k)
        : kind(k)
        , own(kmdata::registry())
    {
    }
};

FilterCount::FilterCount(FilterKind kind)
    : d(std::make_unique<Private>(kind))
{
}

FilterCount::~FilterCount()
{
    // The run works on the criteria object, so it is ended before that object's tables are
    // removed. Only the object of the chosen kind exists, and neither does if start() was not
    // called.
    d->run.reset();
    if (d->contacts)
        d->contacts->RUN.removeTables();
    if (d->companies)
        d->companies->RUN.removeTables();
}

std::int16_t FilterCount::start(const QString &filterOid)
{
    std::int16_t init = 0;
    if (d->kind == FilterKind::Contact) {
        d->contacts = std::make_unique<CCONTACTCRITERIA>(d->own);
        init = d->contacts->INIT(GV_CSYSTEM);
        d->run = std::make_unique<kmcrm::FilterRun>(*d->contacts, false);
    } else {
        d->companies = std::make_unique<CCOMPANYCRITERIA>(d->own);
        init = d->companies->INIT(GV_CSYSTEM);
        d->run = std::make_unique<kmcrm::FilterRun>(*d->companies, false);
    }
    // The run object exists even when INIT failed, but it is not started then; any result but 0
    // means that there is nothing to step.
    if (init != 0)
        return 1;
    return d->run->start(filterOid);
}

bool FilterCount::step(ui::Progress &progress)
{
    kmrpta::ProgressMonitor monitor(progress);
    return d->run && d->run->step(monitor);
}

// Needs start() to have been called, as there is no run to refer to before that; the other queries
// answer false or 0 in that case.
kmcrm::FilterRun &FilterCount::run()
{
    return *d->run;
}

bool FilterCount::failed() const
{
    return d->run && d->run->failed();
}

std::int64_t FilterCount::examined() const
{
    return d->run ? d->run->examined() : 0;
}

std::int64_t FilterCount::satisfying() const
{
    return d->run ? d->run->satisfying() : 0;
}

std::int16_t countFilter(ui::WindowContext &context, FilterKind kind, const QString &filterOid)
{
    std::int16_t counted = 1;
    std::int64_t n = 0;
    std::int64_t t = 0;
    {
        // The inner block ends the count, and with it removes the work tables, before the message
        // waits for the user. The two totals are copied out first for that reason.
        FilterCount count(kind);
        if (count.start(filterOid) != 0)
            return 1;
        counted = kmrpta::runSelection(context, count.run(), QStringLiteral("ApplyFilter"));
        n = count.satisfying();
        t = count.examined();
    }
    // A selection that did not end with 0 gives no figures, since they would cover only part of
    // the records.
    if (counted != 0)
        return 1;
    inform(countMessage(kind, n, t), rt::Icon::Information);
    return 0;
}

store::Error deleteFilter(abc::Context &db, const QString &filterOid)
{
    abc::FileManager &headers = db.access(kmdata::KM_FILHDR::info());
    abc::FileManager &lines = db.access(kmdata::KM_FILTERS::info());
    if (store::Error e = GV_CHKOPEN.OPENFILE(headers))
        return e;
    if (store::Error e = GV_CHKOPEN.OPENFILE(lines))
        return e;
    store::Transaction unit(db.session(), { headers.fileName(), lines.fileName() });
    if (!unit.ok())
        return unit.error();
    auto &line = lines.rec<kmdata::KM_FILTERS_Record>();
    // Positions are collected first and the rows removed afterwards, so that the scan does not run
    // over a key that is being changed.
    std::vector<store::RowId> rows;
    lines.clearBuffer();
    line.SOID = filterOid;
    lines.setFrom(lines.info().keyIndex("PK_SOID"), 1);
    while (lines.next().ok() && rt::clip(line.SOID.str()) == rt::clip(filterOid))
        rows.push_back(lines.position());
    store::Error e;
    for (store::RowId row : rows) {
        if (!e)
            e = lines.get(row);
        if (!e)
            e = lines.remove();
    }
    if (!e) {
        headers.clearBuffer();
        headers.rec<kmdata::KM_FILHDR_Record>().OID = filterOid;
        e = headers.fetch("PK_OID");
        // A header that is already gone is not an error: the lines are still removed and the unit
        // is committed.
        if (e.code == store::RecordNotFound || e.code == store::RecordNotAvailable)
            e = store::Error();
        else if (!e)
            e = headers.remove();
    }
    if (!e)
        e = unit.commit();
    // Lines and header go together or not at all; the caller gets the first error met, or an empty
    // one on success.
    if (e)
        unit.rollback();
    return e;
}

} // namespace desk
