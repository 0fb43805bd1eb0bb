#include "desk/savedfilters.h"

#include "crm/objects/criteria.h"
#include "crm/objects/fieldcatalogue.h"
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

namespace desk
{

namespace
{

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

const QString kStatementError = QStringLiteral("Error in statement.||Refer to Help manual for common errors.");

// Loads and checks the statement, then evaluates it on blank work rows: 0/1 usable, 2 an error in
// the statement, -1 refused by the statement check (its message shown).
std::int16_t testStatement(kmcrm::FieldCatalogue &catalogue, const QString &filterOid, const abc::TableInfo &rows,
    const abc::TableInfo &userRows)
{
    catalogue.BUILDFIELDQ();
    catalogue.FILTEROBJ->LOADLINES(filterOid);
    if (catalogue.FILTEROBJ->CHECKSTATEMENT() != 0)
        return -1;
    // Whatever rows the buffers held before, every field reads blank.
    catalogue.context().access(rows).clearBuffer();
    catalogue.context().access(userRows).clearBuffer();
    return catalogue.EVALUATEFILTER();
}

const abc::TableInfo &rowsOf(FilterKind kind)
{
    return kind == FilterKind::Contact ? kmdata::WKMTMP1::info() : kmdata::WKMTMP4::info();
}

const abc::TableInfo &userRowsOf(FilterKind kind)
{
    return kind == FilterKind::Contact ? kmdata::WKMTMP2::info() : kmdata::WKMTMP5::info();
}

} // namespace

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

std::int16_t keptRelation(std::int16_t fieldType, std::int16_t current)
{
    const auto offered = offeredRelations(fieldType);
    for (const auto &r : offered)
        if (r.NO == current)
            return current;
    return offered.empty() ? 0 : offered.front().NO;
}

bool valueUnused(std::int16_t fieldType, std::int16_t relation)
{
    if (fieldType == kmcrm::kFilterFlag)
        return true;
    if (fieldType == kmcrm::kFilterNumber)
        return false;
    return relation == 20 || relation == 21;
}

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
    case 2:
    case 3:
        c.value.clear();
        break;
    default:
        break;
    }
    return c;
}

std::optional<QString> storedFilterValue(std::int16_t fieldType, const QString &typed, const QString &datePicture)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return QString();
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
    bool numeric = false;
    text.toLongLong(&numeric);
    if (!numeric)
        return text;
    return rt::FORMAT(text, fieldType == kmcrm::kFilterDate ? datePicture : QStringLiteral("@T03")).trimmed();
}

std::int16_t checkFilter(kmcrm::FieldCatalogue &catalogue, const QString &filterOid)
{
    const bool contact = dynamic_cast<CCONTFILTEROBJ *>(&catalogue) != nullptr;
    const FilterKind kind = contact ? FilterKind::Contact : FilterKind::Company;
    const std::int16_t result = testStatement(catalogue, filterOid, rowsOf(kind), userRowsOf(kind));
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

namespace
{

// Row ids of the table looked at per step: one statement each, short enough to keep the window
// answering and Cancel prompt.
constexpr store::RowId kSliceRows = 8192;
// Rows loaded and evaluated one by one per step.
constexpr std::size_t kRowsPerStep = 40;

} // namespace

struct FilterCount::Private {
    FilterKind kind;
    abc::Context own; // the criteria object's buffers, for the rows tested one by one
    abc::Context scan; // the table the statement runs over, undisturbed by the loads
    std::unique_ptr<CCONTACTCRITERIA> contacts;
    std::unique_ptr<CCOMPANYCRITERIA> companies;
    CSAVEDFILTER::Translation query;
    store::RowId after = 0;
    store::RowId upTo = 0;
    std::vector<store::RowId> candidates;
    std::size_t next = 0; // the next candidate to evaluate
    bool started = false;
    bool done = false;
    bool failed = false;
    std::int64_t examined = 0;
    std::int64_t satisfying = 0;

    Private(FilterKind k)
        : kind(k)
        , own(kmdata::registry())
        , scan(kmdata::registry())
    {
    }
    kmcrm::FieldCatalogue &catalogue()
    {
        return contacts ? static_cast<kmcrm::FieldCatalogue &>(contacts->CONTFILTEROBJ)
                        : static_cast<kmcrm::FieldCatalogue &>(companies->COMPFILTEROBJ);
    }
    abc::FileManager &table()
    {
        return kind == FilterKind::Contact ? scan.access(kmdata::KM_CONTACT::info())
                                           : scan.access(kmdata::KM_COMPANY::info());
    }
    // The record at `rowid` loaded with its satellites into the work rows and evaluated: 0 keep.
    store::Error evaluate(store::RowId rowid, std::int16_t &verdict, ui::Progress &progress)
    {
        abc::FileManager &fm = table();
        if (store::Error e = fm.get(rowid))
            return e;
        if (contacts) {
            const auto &kmc = fm.rec<kmdata::KM_CONTACT_Record>();
            progress.setText(rt::clip(kmc.ID_NO.str()) + u' ' + rt::clip(kmc.NAME1.str()).left(40));
            contacts->LOAD(kmc.OID.str(), kmc.SRC_MODULE.str());
            contacts->WRITEROW(2);
            contacts->WRITEUSERFIELDS(2);
        } else {
            const auto &kmb = fm.rec<kmdata::KM_COMPANY_Record>();
            progress.setText(rt::clip(kmb.ACC_CODE.str()) + u' ' + rt::clip(kmb.COMPANY_NAME.str()).left(40));
            companies->LOAD(kmb.OID.str(), kmb.SRC_MODULE.str());
            companies->WRITEROW(2);
            companies->WRITEUSERFIELDS(2);
        }
        verdict = catalogue().EVALUATEFILTER();
        return store::Error();
    }
};

FilterCount::FilterCount(FilterKind kind)
    : d(std::make_unique<Private>(kind))
{
}

FilterCount::~FilterCount()
{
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
    } else {
        d->companies = std::make_unique<CCOMPANYCRITERIA>(d->own);
        init = d->companies->INIT(GV_CSYSTEM);
    }
    if (init != 0)
        return 1;
    const std::int16_t tested = testStatement(d->catalogue(), filterOid, rowsOf(d->kind), userRowsOf(d->kind));
    if (tested < 0)
        return 1;
    if (tested == 2) {
        inform(kStatementError, rt::Icon::Warning);
        return 1;
    }
    // What SQL states of the statement runs as one query per slice; the rest row by row over the
    // rows that query leaves.
    if (auto query = d->catalogue().FILTEROBJ->TRANSLATE(d->catalogue()))
        d->query = std::move(*query);
    else
        d->query = { store::Condition::all(), false };
    abc::FileManager &table = d->table();
    if (!GV_CHKOPEN.OPENFILE(table).ok())
        return 1;
    if (const store::Error e = table.table()->highestRowId(d->upTo); !e.ok()) {
        rt::message(QStringLiteral("Unable to read the records.|") + e.text());
        return 1;
    }
    d->started = true;
    return 0;
}

bool FilterCount::step(ui::Progress &progress)
{
    if (!d->started || d->done || d->failed)
        return false;
    abc::FileManager &table = d->table();
    store::Table &rows = *table.table();
    if (progress.total() == 0) {
        std::int64_t total = 0;
        table.records(total);
        progress.setRange(std::max<std::int64_t>(total, 1));
    }
    store::Error e;
    if (d->next < d->candidates.size()) {
        // Rows the query left for the lines it cannot state: a few per step, each loaded and
        // evaluated, so that Cancel is never far off.
        const std::size_t end = std::min(d->candidates.size(), d->next + kRowsPerStep);
        for (; e.ok() && d->next < end; ++d->next) {
            std::int16_t verdict = 1;
            e = d->evaluate(d->candidates[d->next], verdict, progress);
            // A record removed since its slice was read is no longer there to count.
            if (e.code == store::RecordNotFound) {
                --d->examined;
                e = store::Error();
            } else if (e.ok() && verdict == 0) {
                ++d->satisfying;
            }
        }
    } else {
        const store::RowId from = d->after;
        const store::RowId to = std::min(d->upTo, from + kSliceRows);
        std::int64_t inSlice = 0;
        std::int64_t meeting = 0;
        e = rows.countMeeting(d->query.where, from, to, inSlice, meeting);
        if (e.ok() && !d->query.exact) {
            meeting = 0;
            d->next = 0;
            e = rows.rowsMeeting(d->query.where, from, to, d->candidates);
        }
        if (e.ok()) {
            d->examined += inSlice;
            d->satisfying += meeting;
            d->after = to;
        }
    }
    if (!e.ok()) {
        d->failed = true;
        progress.fail(QStringLiteral("Unable to read the records.|") + e.text());
        return false;
    }
    progress.setValue(d->examined);
    d->done = d->after >= d->upTo && d->next >= d->candidates.size();
    return !d->done;
}

bool FilterCount::failed() const
{
    return d->failed;
}

std::int64_t FilterCount::examined() const
{
    return d->examined;
}

std::int64_t FilterCount::satisfying() const
{
    return d->satisfying;
}

std::int16_t countFilter(ui::WindowContext &context, FilterKind kind, const QString &filterOid)
{
    auto count = std::make_shared<FilterCount>(kind);
    if (count->start(filterOid) != 0)
        return 1;
    // Cancel asks first: a count of many records is not given up by a slip.
    class CountWindow : public ui::ProcessWindow
    {
    public:
        using ProcessWindow::ProcessWindow;
        rt::Level TakeAccepted(const QString &control) override
        {
            if (control == u"Cancel" && !rt::confirm(QStringLiteral("Abort process?")))
                return rt::Level::Notify;
            return ProcessWindow::TakeAccepted(control);
        }
    };
    CountWindow window(context, QStringLiteral("ApplyFilter"), QStringLiteral("Processing...."));
    window.setSlices([count](ui::Progress &progress) { return count->step(progress); });
    if (window.run() != ui::RequestCompleted || count->failed())
        return 1;
    const std::int64_t n = count->satisfying();
    const std::int64_t t = count->examined();
    count.reset();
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
        if (e.code == store::RecordNotFound || e.code == store::RecordNotAvailable)
            e = store::Error();
        else if (!e)
            e = headers.remove();
    }
    if (!e)
        e = unit.commit();
    if (e)
        unit.rollback();
    return e;
}

} // namespace desk
