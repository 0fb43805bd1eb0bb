#include "objects/filters/selectionrun.h"

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/hv_address.h"
#include "data/dictionary/tables/hv_comm.h"
#include "data/dictionary/tables/hv_country.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_userfld.h"
#include "data/dictionary/tables/wkmtmp1.h"
#include "data/dictionary/tables/wkmtmp2.h"
#include "data/dictionary/tables/wkmtmp4.h"
#include "data/dictionary/tables/wkmtmp5.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/filters/criteria.h"
#include "objects/filters/fieldcatalogue.h"
#include "objects/filters/savedfilter.h"
#include "objects/rowsahead.h"
#include "platform/abc/context.h"
#include "platform/abc/errors.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/store/table.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

using namespace kmdata;

namespace kmcrm
{

const QString kStatementError = QStringLiteral("Error in statement.||Refer to Help manual for common errors.");

std::int16_t testStatement(
    FieldCatalogue &catalogue, const QString &filterOid, const abc::TableInfo &rows, const abc::TableInfo &userRows)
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

std::int16_t runToEnd(SelectionRun &run, const std::function<bool(const QString &line)> &goOn)
{
    class Line : public RunMonitor
    {
    public:
        QString text;
        void setRange(std::int64_t) override { }
        void setValue(std::int64_t) override { }
        void setText(const QString &line) override { text = line; }
        void fail(const QString &message) override { rt::message(message); }
    } monitor;
    bool stopped = false;
    while (run.step(monitor)) {
        if (goOn && !goOn(monitor.text)) {
            stopped = true;
            break;
        }
    }
    const std::int16_t result = run.finish();
    return stopped ? 1 : result;
}

namespace
{

// Kept records written per batch.
constexpr int kContactBatch = 40;
constexpr int kCompanyBatch = 35;

// The criteria runs of both kinds: a walk of the profile table in the key's order over the
// records the range (and, for contacts, the other column tests) admit, one read snapshot per batch.
class CriteriaRun : public SelectionRun
{
public:
    // A satellite table read ahead: its key whose first component is the owner, and the column of
    // the profile record that holds the owner.
    struct Satellite {
        abc::FileManager *file;
        int key;
        int ownerColumn;
    };

    CriteriaRun(BizObject &owner, WorkRun &run, abc::FileManager &table, int key, store::Condition where, int batch,
        std::vector<Satellite> satellites)
        : m_owner(owner)
        , m_run(run)
        , m_table(table)
        , m_rows(*table.table(), key)
        , m_batch(batch)
        , m_satellites(std::move(satellites))
    {
        m_rows.setWhere(std::move(where));
        m_rows.reset(store::Cursor::Forward);
    }

    ~CriteriaRun() override { dropAhead(); }

    bool step(RunMonitor &monitor) override
    {
        if (m_done)
            return false;
        store::ReadUnit slice(m_owner.context().session(), m_table.fileName());
        store::ReadUnit countries(m_owner.context().session(), Access_HV_COUNTRY(m_owner.context()).fileName());
        QString line;
        for (int written = 0; written < m_batch;) {
            if (m_next == m_ahead.size() && (m_exhausted || !readAhead())) {
                m_done = true;
                break;
            }
            line = readOne(m_ahead[m_next++]);
            const std::int16_t kept = take();
            if (kept < 0) {
                m_owner.reporter().report(
                    QStringLiteral("Unable to add record to the work file."), abc::lastFileError());
                m_done = m_failed = true;
                break;
            }
            written += kept;
        }
        if (!line.isEmpty())
            monitor.setText(line);
        return !m_done;
    }

    std::int16_t finish() override
    {
        dropAhead();
        if (store::Error e = m_run.end()) {
            m_owner.reporter().report(QStringLiteral("Unable to keep the work files."), e);
            return 1;
        }
        return m_failed ? 1 : 0;
    }

protected:
    // Takes the record just read into the table's buffer: counts it, gives its progress line.
    virtual QString readOne(const store::Row &row) = 0;
    // Loads, tests and writes it: 1 written, 0 dropped, -1 the write failed.
    virtual std::int16_t take() = 0;

private:
    // The satellites of the records read ahead, each table read by one statement for all of them.
    store::Error readSatellites()
    {
        for (const Satellite &s : m_satellites) {
            QStringList owners;
            owners.reserve(qsizetype(m_ahead.size()));
            for (const store::Row &row : m_ahead)
                owners.push_back(store::asText(row[std::size_t(s.ownerColumn)]));
            if (!s.file->isOpen())
                continue;
            if (store::Error e = s.file->readAhead(s.key, owners))
                return e;
        }
        // And the countries of their addresses.
        QStringList oids;
        const int oid = m_table.columnOf("OID");
        for (const store::Row &row : m_ahead)
            oids.push_back(store::asText(row[std::size_t(oid)]));
        return readCountriesAhead(m_owner.context(), oids);
    }
    // Once the run is done with them, every keyed read goes to the tables again.
    void dropAhead()
    {
        for (const Satellite &s : m_satellites)
            s.file->dropReadAhead();
        dropCountriesAhead(m_owner.context());
    }

    // The next records of the walk with their satellites: false at the end or on a failure
    // (reported).
    bool readAhead()
    {
        m_ahead.clear();
        m_next = 0;
        store::Row row;
        store::RowId rowid = 0;
        while (m_ahead.size() < kReadAhead) {
            const store::Error e = m_rows.next(row, rowid);
            if (e.code == store::RecordNotAvailable) {
                m_exhausted = true;
                break;
            }
            if (e) {
                m_owner.reporter().report(QStringLiteral("Unable to read ") + m_table.fileName(), e);
                m_failed = true;
                return false;
            }
            m_ahead.push_back(std::move(row));
        }
        if (m_ahead.empty())
            return false;
        if (const store::Error e = readSatellites()) {
            m_owner.reporter().report(QStringLiteral("Unable to read ") + e.file, e);
            m_failed = true;
            m_ahead.clear();
            return false;
        }
        return true;
    }

    // Records read and their satellites read with them, ahead of their tests.
    static constexpr std::size_t kReadAhead = 200;

    BizObject &m_owner;
    WorkRun &m_run;
    abc::FileManager &m_table;
    store::Cursor m_rows;
    int m_batch;
    std::vector<Satellite> m_satellites;
    std::vector<store::Row> m_ahead;
    std::size_t m_next = 0;
    bool m_exhausted = false; // the walk has given its last record
    bool m_done = false;
    bool m_failed = false;
};

} // namespace

std::int16_t takeContact(CCONTACTCRITERIA &k, bool validate)
{
    const KM_CONTACT_Record &c = KM_CONTACT_RECORD(k.context());
    k.COPYRECORD();
    const QString oid = c.OID.str();
    const QString module = c.SRC_MODULE.str();
    k.BIZADDR.loadOrClear(oid, QStringLiteral("BUSINESS"), module);
    k.HOMEADDR.loadOrClear(oid, QStringLiteral("HOME"), module);
    abc::FileManager &companies = Access_KM_COMPANY(k.context());
    companies.clearBuffer();
    if (!c.COM_OID.isBlank()) {
        KM_COMPANY_RECORD(k.context()).OID = c.COM_OID;
        if (!companies.fetch("PK_OID").ok())
            companies.clearBuffer();
    }
    if (validate && k.VALIDATERECORD() != 0)
        return 0;
    k.COMMDEV.loadOrDefault(oid, QStringLiteral("COMM"), module);
    k.EMAILADDR.LOAD(oid, module);
    if (k.WRITEROW(1) != 0 || (k.BUILDWKMTMP2 == 1 && k.WRITEUSERFIELDS(1) != 0))
        return -1;
    return 1;
}

namespace
{

// The satellites every profile's tests and work rows read by key: addresses, communications,
// e-mail addresses and user fields; for a contact its company too.
std::vector<CriteriaRun::Satellite> profileSatellites(abc::Context &db, abc::FileManager &profile, bool contact)
{
    const int oid = profile.columnOf("OID");
    std::vector<CriteriaRun::Satellite> out;
    for (abc::FileManager *fm : { &Access_HV_ADDRESS(db), &Access_HV_COMM(db), &Access_HV_MADDR(db), &Access_KM_USERFLD(db) })
        out.push_back({ fm, fm->info().keyIndex("PK_SOID"), oid });
    if (contact) {
        abc::FileManager &companies = Access_KM_COMPANY(db);
        out.push_back({ &companies, companies.info().keyIndex("PK_OID"), profile.columnOf("COM_OID") });
    }
    return out;
}

class ContactRun : public CriteriaRun
{
public:
    ContactRun(CCONTACTCRITERIA &k, abc::FileManager &table)
        : CriteriaRun(k, k.RUN, table, table.info().keyIndex(k.SETKEY == 2 ? "DK_SRC_MODULE" : "PK_ID_NO"),
            k.contactCondition(), kContactBatch, profileSatellites(k.context(), table, true))
        , m_k(k)
    {
    }

protected:
    QString readOne(const store::Row &row) override
    {
        KM_CONTACT_Record &c = KM_CONTACT_RECORD(m_k.context());
        KM_CONTACT::info().fromRow(row, &c);
        ++m_k.RECORDCOUNT;
        return rt::clip(c.ID_NO.str()) + u' ' + rt::cutToWidth(rt::clip(c.NAME1.str()), 40);
    }
    std::int16_t take() override { return takeContact(m_k, true); }

private:
    CCONTACTCRITERIA &m_k;
};

class CompanyRun : public CriteriaRun
{
public:
    CompanyRun(CCOMPANYCRITERIA &k, abc::FileManager &table)
        : CriteriaRun(k, k.RUN, table, table.info().keyIndex(k.SETKEY == 2 ? "DK_COMPANY_NAME" : "PK_ACC_CODE"),
            k.rangeCondition(), kCompanyBatch, profileSatellites(k.context(), table, false))
        , m_k(k)
    {
    }

protected:
    // The company run leaves RECORDCOUNT as it was.
    QString readOne(const store::Row &row) override
    {
        KM_COMPANY_Record &c = KM_COMPANY_RECORD(m_k.context());
        KM_COMPANY::info().fromRow(row, &c);
        return rt::clip(c.ACC_CODE.str()) + u' ' + rt::clip(c.COMPANY_NAME.str());
    }
    std::int16_t take() override
    {
        const KM_COMPANY_Record &c = KM_COMPANY_RECORD(m_k.context());
        const QString oid = c.OID.str();
        const QString module = c.SRC_MODULE.str();
        m_k.BIZADDR.loadOrClear(oid, QStringLiteral("HQ_ADDR"), module);
        if (m_k.VALIDATERECORD() != 0)
            return 0;
        m_k.COMMDEV.loadOrDefault(oid, QStringLiteral("HQ_COMM"), module);
        m_k.EMAILADDR.LOAD(oid, module);
        if (m_k.WRITEROW(1) != 0 || (m_k.BUILDWKMTMP5 == 1 && m_k.WRITEUSERFIELDS(1) != 0))
            return -1;
        return 1;
    }

private:
    CCOMPANYCRITERIA &m_k;
};

bool opened(abc::FileManager &table)
{
    return table.isOpen() || GV_CHKOPEN.OPENFILE(table, QStringLiteral("S")).ok();
}

template <typename Run, typename Criteria> std::unique_ptr<SelectionRun> startRun(Criteria &k, abc::FileManager &table)
{
    if (!opened(table))
        return nullptr;
    if (store::Error e = k.RUN.begin()) {
        k.reporter().report(QStringLiteral("Unable to create the work files."), e);
        return nullptr;
    }
    return std::make_unique<Run>(k, table);
}

} // namespace

std::unique_ptr<SelectionRun> contactSelection(CCONTACTCRITERIA &k)
{
    k.RECORDCOUNT = 0;
    return startRun<ContactRun>(k, Access_KM_CONTACT(k.context()));
}

std::unique_ptr<SelectionRun> companySelection(CCOMPANYCRITERIA &k)
{
    return startRun<CompanyRun>(k, Access_KM_COMPANY(k.context()));
}

// The filter run.

namespace
{

// Row ids of the table looked at per step: one statement each, short enough to keep the window
// answering and Cancel prompt.
constexpr store::RowId kSliceRows = 8192;
// Rows loaded and evaluated one by one per step.
constexpr std::size_t kRowsPerStep = 40;

} // namespace

struct FilterRun::Private {
    CCONTACTCRITERIA *contacts = nullptr;
    CCOMPANYCRITERIA *companies = nullptr;
    bool write = false;
    abc::Context scan; // the table the statement runs over, undisturbed by the loads
    CSAVEDFILTER::Translation query;
    store::RowId after = 0;
    store::RowId upTo = 0;
    std::vector<store::RowId> candidates;
    std::size_t next = 0; // the next candidate to evaluate
    bool started = false;
    bool ranged = false;
    bool done = false;
    bool failed = false;
    std::int64_t examined = 0;
    std::int64_t satisfying = 0;

    explicit Private(bool w)
        : write(w)
        , scan(kmdata::registry())
    {
    }
    BizObject &owner() { return contacts ? static_cast<BizObject &>(*contacts) : *companies; }
    WorkRun &run() { return contacts ? contacts->RUN : companies->RUN; }
    FieldCatalogue &catalogue()
    {
        return contacts ? static_cast<FieldCatalogue &>(contacts->CONTFILTEROBJ)
                        : static_cast<FieldCatalogue &>(companies->COMPFILTEROBJ);
    }
    abc::FileManager &table() { return contacts ? scan.access(KM_CONTACT::info()) : scan.access(KM_COMPANY::info()); }
    // What loading the records `rows` reads by key (their satellites, a contact's company, a
    // company itself, the countries of their addresses), read ahead by one statement per table for
    // all of them; until the answer is released. A read that fails leaves its table to the keyed reads.
    std::shared_ptr<void> readAhead(const std::map<store::RowId, store::Row> &rows)
    {
        abc::Context &db = owner().context();
        abc::FileManager &profile = contacts ? Access_KM_CONTACT(db) : Access_KM_COMPANY(db);
        std::vector<CriteriaRun::Satellite> sides = profileSatellites(db, profile, contacts != nullptr);
        if (!contacts)
            sides.push_back({ &profile, profile.info().keyIndex("PK_OID"), profile.columnOf("OID") });
        const auto owners = [&](int column) {
            QStringList out;
            for (const auto &[rowid, row] : rows)
                out.push_back(store::asText(row[std::size_t(column)]));
            return out;
        };
        // Best effort: a table whose read ahead fails is left to the keyed reads.
        for (const CriteriaRun::Satellite &side : sides)
            if (side.file->isOpen())
                (void)side.file->readAhead(side.key, owners(side.ownerColumn));
        (void)readCountriesAhead(db, owners(profile.columnOf("OID")));
        return std::shared_ptr<void>(nullptr, [&db, sides](void *) {
            for (const CriteriaRun::Satellite &side : sides)
                side.file->dropReadAhead();
            dropCountriesAhead(db);
        });
    }
    // The record `row` read loaded with its satellites into the work rows and evaluated; the kept
    // one written when the run writes.
    store::Error evaluate(const store::Row &row, bool &kept, RunMonitor &monitor)
    {
        abc::FileManager &fm = table();
        fm.info().fromRow(row, fm.buffer());
        if (contacts) {
            const auto &kmc = fm.rec<KM_CONTACT_Record>();
            monitor.setText(rt::clip(kmc.ID_NO.str()) + u' ' + rt::clip(kmc.NAME1.str()).left(40));
            contacts->LOAD(kmc.OID.str(), kmc.SRC_MODULE.str(), row);
            contacts->WRITEROW(2);
            contacts->WRITEUSERFIELDS(2);
        } else {
            const auto &kmb = fm.rec<KM_COMPANY_Record>();
            monitor.setText(rt::clip(kmb.ACC_CODE.str()) + u' ' + rt::clip(kmb.COMPANY_NAME.str()).left(40));
            companies->LOAD(kmb.OID.str(), kmb.SRC_MODULE.str());
            companies->WRITEROW(2);
            companies->WRITEUSERFIELDS(2);
        }
        kept = catalogue().EVALUATEFILTER() == 0;
        if (!kept || !write)
            return store::Error();
        const bool written = contacts ? contacts->WRITEROW(1) == 0 && contacts->WRITEUSERFIELDS(1) == 0
                                      : companies->WRITEROW(1) == 0 && companies->WRITEUSERFIELDS(1) == 0;
        return written ? store::Error() : abc::lastFileError();
    }
};

FilterRun::FilterRun(CCONTACTCRITERIA &criteria, bool write)
    : d(std::make_unique<Private>(write))
{
    d->contacts = &criteria;
}

FilterRun::FilterRun(CCOMPANYCRITERIA &criteria, bool write)
    : d(std::make_unique<Private>(write))
{
    d->companies = &criteria;
}

FilterRun::~FilterRun()
{
    // A run left unfinished keeps its rows as finish() would, and says so when it cannot.
    if (d->write && d->run().active())
        if (store::Error e = d->run().end())
            d->owner().reporter().report(QStringLiteral("Unable to keep the work files."), e);
}

std::int16_t FilterRun::start(const QString &filterOid)
{
    const std::int16_t tested = d->contacts
        ? testStatement(d->catalogue(), filterOid, WKMTMP1::info(), WKMTMP2::info())
        : testStatement(d->catalogue(), filterOid, WKMTMP4::info(), WKMTMP5::info());
    if (tested < 0)
        return 1;
    if (tested == 2) {
        rt::message(kStatementError, rt::kInformationWindow, rt::Icon::Warning);
        return 1;
    }
    // What SQL states of the statement runs as one query per slice; the rest row by row over the
    // rows that query leaves. A run that writes loads every row the query leaves.
    if (auto query = d->catalogue().FILTEROBJ->TRANSLATE(d->catalogue()))
        d->query = std::move(*query);
    else
        d->query = { store::Condition::all(), false };
    if (d->write)
        d->query.exact = false;
    abc::FileManager &table = d->table();
    if (!GV_CHKOPEN.OPENFILE(table).ok())
        return 1;
    if (const store::Error e = table.table()->highestRowId(d->upTo); !e.ok()) {
        rt::message(QStringLiteral("Unable to read the records.|") + e.text());
        return 1;
    }
    if (d->contacts) {
        d->contacts->ID_NO1 = QString();
        d->contacts->SETKEY = 1;
        d->contacts->BUILDWKMTMP2 = 1;
        d->contacts->RECORDCOUNT = 0;
    } else {
        d->companies->ACC_CODE1 = QString();
        d->companies->SETKEY = 1;
        d->companies->BUILDWKMTMP5 = 1;
        d->companies->RECORDCOUNT = 0;
    }
    if (d->write) {
        if (store::Error e = d->run().begin()) {
            d->owner().reporter().report(QStringLiteral("Unable to create the work files."), e);
            return 1;
        }
    }
    d->started = true;
    return 0;
}

bool FilterRun::step(RunMonitor &monitor)
{
    if (!d->started || d->done || d->failed)
        return false;
    abc::FileManager &table = d->table();
    store::Table &rows = *table.table();
    if (!d->ranged) {
        std::int64_t total = 0;
        (void)table.records(total); // the count only sizes the progress
        monitor.setRange(std::max<std::int64_t>(total, 1));
        d->ranged = true;
    }
    store::Error e;
    if (d->next < d->candidates.size()) {
        // Rows the query left for the lines it cannot state: a few per step, so that Cancel is never
        // far off, read together with what their loads read, then each loaded and evaluated.
        const std::size_t end = std::min(d->candidates.size(), d->next + kRowsPerStep);
        const std::vector<store::RowId> batch(
            d->candidates.begin() + std::ptrdiff_t(d->next), d->candidates.begin() + std::ptrdiff_t(end));
        std::map<store::RowId, store::Row> stored;
        e = recordsById(table, batch, stored);
        const std::shared_ptr<void> ahead = e.ok() ? d->readAhead(stored) : nullptr;
        for (; e.ok() && d->next < end; ++d->next) {
            const auto found = stored.find(d->candidates[d->next]);
            // A record removed since its slice was read is no longer there to count.
            if (found == stored.end()) {
                --d->examined;
                continue;
            }
            bool kept = false;
            e = d->evaluate(found->second, kept, monitor);
            if (e.ok() && kept)
                ++d->satisfying;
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
    if (d->contacts)
        d->contacts->RECORDCOUNT = std::int32_t(d->examined);
    else
        d->companies->RECORDCOUNT = std::int32_t(d->examined);
    if (!e.ok()) {
        d->failed = true;
        monitor.fail(QStringLiteral("Unable to read the records.|") + e.text());
        return false;
    }
    monitor.setValue(d->examined);
    d->done = d->after >= d->upTo && d->next >= d->candidates.size();
    return !d->done;
}

std::int16_t FilterRun::finish()
{
    if (d->write && d->run().active()) {
        if (store::Error e = d->run().end()) {
            d->owner().reporter().report(QStringLiteral("Unable to keep the work files."), e);
            return 1;
        }
    }
    return d->failed ? 1 : 0;
}

bool FilterRun::failed() const
{
    return d->failed;
}

std::int64_t FilterRun::examined() const
{
    return d->examined;
}

std::int64_t FilterRun::satisfying() const
{
    return d->satisfying;
}

} // namespace kmcrm

// The criteria objects' runs.

std::int16_t CCONTACTCRITERIA::SELECTCONTACTS(const SelectionProgress &goOn)
{
    auto run = kmcrm::contactSelection(*this);
    return run ? kmcrm::runToEnd(*run, goOn) : 1;
}

std::int16_t CCOMPANYCRITERIA::SELECTCOMPANIES(const SelectionProgress &goOn)
{
    auto run = kmcrm::companySelection(*this);
    return run ? kmcrm::runToEnd(*run, goOn) : 1;
}

namespace
{

template <typename Criteria>
std::int16_t applyFilter(Criteria &k, const QString &filterOid, const typename Criteria::SelectionProgress &goOn)
{
    kmcrm::FilterRun run(k, true);
    if (run.start(filterOid) != 0)
        return 1;
    return kmcrm::runToEnd(run, goOn);
}

} // namespace

std::int16_t CCONTACTCRITERIA::APPLYFILTER(const QString &filterOid, const SelectionProgress &goOn)
{
    return applyFilter(*this, filterOid, goOn);
}

std::int16_t CCOMPANYCRITERIA::APPLYFILTER(const QString &filterOid, const SelectionProgress &goOn)
{
    return applyFilter(*this, filterOid, goOn);
}
