/*
 * Decides which contacts and companies meet a user's filter criteria and turns them into rows of
 * temporary work tables. For the profile currently loaded, VALIDATERECORD returns 0 to keep it or
 * 1 to drop it; WRITEROW and WRITEUSERFIELDS then copy it out, the latter from the user fields
 * VALIDATERECORD loaded. WorkRun gives the two work tables a folder and one transaction: begin
 * before the first row, end after the last, removeTables once the rows are no longer needed.
 * contactCondition and rangeCondition state part of the criteria as store conditions. The methods
 * share the context's current records, so the order of calls matters.
 */
#include "objects/filters/criteria.h"

#include "data/dictionary/tables/hv_address.h"
#include "data/dictionary/tables/hv_comm.h"
#include "data/dictionary/tables/hv_country.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_lkcom.h"
#include "data/dictionary/tables/km_member.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/wkmtmp1.h"
#include "data/dictionary/tables/wkmtmp2.h"
#include "data/dictionary/tables/wkmtmp4.h"
#include "data/dictionary/tables/wkmtmp5.h"
#include "data/system.h"
#include "objects/contacts/address.h"
#include "objects/contacts/comm.h"
#include "objects/contacts/email.h"
#include "platform/abc/context.h"
#include "platform/abc/errors.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/tablesupport.h"
#include "platform/rt/tempfiles.h"
#include "platform/store/session.h"
#include "platform/store/table.h"

#include <array>
#include <map>
#include <span>
#include <tuple>
#include <vector>

using namespace kmdata;

namespace kmcrm
{

int compareUpper(const QString &a, const QString &b)
{
    return rt::compareFixed(a.toUpper(), b.toUpper());
}

namespace
{

// A bound of nothing but character 255: above every stored value.
bool isHighest(const QString &bound)
{
    const QString b = rt::clip(bound);
    // A blank bound is a real one and not an open end: a blank high end drops a value such as "A".
    if (b.isEmpty())
        return false;
    for (const QChar c : b) {
        if (c.unicode() != 0xFF)
            return false;
    }
    return true;
}

// "1" and such count; "0", blank and letters are 0, as a text's numeric value is.
bool admits(const QString &element)
{
    return rt::clip(element).toInt() != 0;
}

// Month and day as one number that sorts within the year: 5 March gives 305, 25 December 1225.
std::int32_t monthDay(rt::Date d)
{
    return rt::monthOf(d) * 100 + rt::dayOf(d);
}

// A month-day period test in force (both bounds set) drops a date outside it; a missing date is
// outside every period.
bool outsidePeriod(rt::Date date, std::int32_t from, std::int32_t to)
{
    if (from == 0 || to == 0)
        return false;
    if (date == rt::kNoDate)
        return true;
    // Both ends belong to the period: with 301 to 331, 31 March (331) passes and 1 April (401) is
    // outside.
    const std::int32_t md = monthDay(date);
    return md < from || md > to;
}

// The product test over the ledger: the account linked to `id` with link type `type` bought
// `product` (a line from item 11 on with a non-zero quantity), within the date range when it is on.
bool boughtProduct(abc::Context &ctx, const QString &id, std::int16_t type, const QString &product, bool dated,
    rt::Date from, rt::Date to)
{
    // Works in three steps: link to account, account to its transactions, transactions to their
    // lines. It moves the current records of KM_LKCOM, LETRANS and LETXSUB, so a caller must not
    // count on them afterwards.
    abc::FileManager &links = Access_KM_LKCOM(ctx);
    KM_LKCOM_Record &lk = KM_LKCOM_RECORD(ctx);
    links.clearBuffer();
    lk.ID = id;
    lk.TYPE1 = type;
    if (!links.fetch("PK_ID").ok())
        return false;
    const QString account = lk.ACC_CODE;

    abc::FileManager &docs = Access_LETRANS(ctx);
    LETRANS_Record &let = LETRANS_RECORD(ctx);
    std::vector<std::int32_t> tranNos;
    docs.clearBuffer();
    let.ACC_CODE = account;
    docs.setFrom(docs.info().keyIndex("ACC_INV_KEY"));
    while (docs.next().ok() && sameKey(let.ACC_CODE, account)) {
        if (dated && (let.DOC_DATE < from || let.DOC_DATE > to))
            continue;
        tranNos.push_back(let.TRAN_NO);
    }

    abc::FileManager &lines = Access_LETXSUB(ctx);
    LETXSUB_Record &les = LETXSUB_RECORD(ctx);
    const int lineKey = lines.info().keyIndex("TRAN_NO_KEY");
    for (const std::int32_t tranNo : tranNos) {
        lines.clearBuffer();
        les.TRAN_NO = tranNo;
        les.ITEMNO = 11;
        lines.setFrom(lineKey);
        while (lines.next().ok() && les.TRAN_NO == tranNo) {
            // A line with quantity 0 is no purchase, even when it names the product.
            if (les.ITEMNO <= 10 || les.QNTY.isZero())
                continue;
            if (rt::equalsFixed(les.PROD_CODE, product))
                return true;
        }
    }
    return false;
}

// The profile fields a work row carries under their own names.
constexpr const char *kContactRowFields[] = { "OID", "ID_NO", "NAME1", "FIRST_NAME", "LAST_NAME", "TITLE", "NICK_NAME",
    "DEPT", "MANAGER_NAME", "ASSISTANTS_NAME", "ASSIGN_TO", "JOB_TITLE", "CATEGORY", "TYPE1", "GRP", "GENDER",
    "MARITAL", "BIRTHDAY", "ANNIVERSARY", "SPOUSE_NAME", "CHILD1", "CHILD2", "CHILD3", "CHILD4", "CHILD5", "CHILD6",
    "DATE_ENTERED", "DATE_UPDATED", "TIME_UPDATED", "TIME_ENTERED", "UPDATE_BY", "ENTERED_BY", "SYSTEM3", "SYSTEM10",
    "STAT", "PRIVATE", "OFFICELOCATION", "PICTUREFILENAME" };

// WRITEROW copies these with Missing::Wrong, so each name must be declared by KM_COMPANY and by
// WKMTMP4 alike, with the same kind and places; a debug build asserts it when the pairs are first
// looked up.
constexpr const char *kCompanyRowFields[] = { "OID", "TRAN_NO", "SRC_MODULE", "ACC_CODE", "COMPANY_NAME", "SHORT_NAME",
    "CONTACT", "SALES_PERSON", "CURRENCY", "DISCOUNT", "CREDIT_TERM", "MESSCODE", "STMT_TYPE", "DEBTOR_COM",
    "DEBTOR_GLED", "CREDITOR_COM", "CREDITOR_GLED", "AREA", "COLL_CODE", "MAIL_LABEL", "PRICE_SEL", "DISCOUNT_RATE2",
    "DISCOUNT_RATE3", "STAT", "INTEREST_RATE", "LATE_PAY", "COM_TYPE", "CATEGORY", "GRP", "PRODUCTS", "EMPLOYEES",
    "REVENUE", "MARKETS", "DATE_ENTERED", "DATE_UPDATED", "TIME_ENTERED", "TIME_UPDATED", "UPDATE_BY", "ENTERED_BY",
    "SYSTEM3", "SYSTEM10" };

// The business address and the phones, faxes and web addresses a work row carries under their own
// names; a company row has three address lines and no home web address.
constexpr const char *kAddressRowFields[]
    = { "ADDRESS1", "ADDRESS2", "ADDRESS3", "ADDRESS4", "ADDRESS5", "ZIPCODE", "CITY", "STATE", "COUNTRY" };

constexpr const char *kCommRowFields[] = { "PHONE_DESC1", "PHONE1", "PHONE_EXT1", "PHONE_DESC2", "PHONE2", "PHONE_EXT2",
    "PHONE_DESC3", "PHONE3", "PHONE_EXT3", "PHONE_DESC4", "PHONE4", "PHONE_EXT4", "PHONE_DESC5", "PHONE5", "PHONE_EXT5",
    "PHONE_DESC6", "PHONE6", "PHONE_EXT6", "PHONE_DESC7", "PHONE7", "PHONE_EXT7", "PHONE_DESC8", "PHONE8", "PHONE_EXT8",
    "FAX1", "FAX2", "BIZ_WEB1", "HOME_WEB" };

enum class Missing { Wrong, Skipped };

// Copies the named fields from one record to the other by the dictionary; both declare each of them
// alike (a text may be narrower in the target, and is cut to its width). With Skipped, a name the
// target does not declare is passed over.
void copySameNamed(const abc::TableInfo &toInfo, void *to, const abc::TableInfo &fromInfo, const void *from,
    std::span<const char *const> names, Missing missing = Missing::Wrong)
{
    // The pairs of columns are looked up by name once per list, not for every row of a run.
    using Pairs = std::vector<std::pair<int, int>>;
    thread_local std::map<std::tuple<const void *, const void *, const void *>, Pairs> cache;
    // The list is recognised by its address, so `names` must be an array that outlives the cache,
    // like the constants above; a temporary list could find the pairs of an earlier one. Being
    // thread_local, the cache needs no lock.
    Pairs &pairs = cache[{ &toInfo, &fromInfo, names.data() }];
    if (pairs.empty()) {
        for (const char *name : names) {
            const int ti = toInfo.fieldIndex(name), fi = fromInfo.fieldIndex(name);
            Q_ASSERT(fi >= 0 && (ti >= 0 || missing == Missing::Skipped));
            if (ti < 0 || fi < 0)
                continue;
            const abc::FieldDef &t = toInfo.fields[ti];
            const abc::FieldDef &f = fromInfo.fields[fi];
            // Only the first column of a field is copied, hence the demand for a dimension of 1;
            // equal kind and places let the stored value pass over unconverted.
            Q_ASSERT(t.kind == f.kind && t.places == f.places && t.dim == 1 && f.dim == 1);
            pairs.emplace_back(t.firstColumn, f.firstColumn);
        }
    }
    for (const auto &[t, f] : pairs)
        toInfo.setColumn(to, t, fromInfo.getColumn(from, f));
}

// The profile's business address, phones, e-mail and web addresses onto its work row.
template <class Row>
void copySatellites(
    const abc::TableInfo &rowInfo, Row &w, const CADDRESSOBJ &address, const CCOMMOBJ &comm, const CEMAILADDRESS &mails)
{
    // The cast matters because the copy takes an untyped pointer: it must point at the HV_ADDRESS
    // part of the object, from which that dictionary's columns are reached, not at the object as a
    // whole.
    copySameNamed(rowInfo, &w, HV_ADDRESS::info(), static_cast<const HV_ADDRESS_Record *>(&address), kAddressRowFields,
        Missing::Skipped);
    w.COUNTRY_NAME = address.COUNTRY_NAME;
    copySameNamed(
        rowInfo, &w, HV_COMM::info(), static_cast<const HV_COMM_Record *>(&comm), kCommRowFields, Missing::Skipped);
    w.E_ADDRESS1 = mails.EMAIL[0];
    w.E_ADDRESS2 = mails.EMAIL[1];
    w.E_ADDRESS3 = mails.EMAIL[2];
    w.E_ADDRESS4 = mails.EMAIL[3];
    w.E_ADDRESS5 = mails.EMAIL[4];
}

// One address test: whether it is on, and the text the address part must match.
struct AddressTest {
    std::uint8_t on;
    QString text;
};

// The city, state, post code and country tests, in that order: each that is on must match its part
// of the address without regard to case.
bool outsideAddress(const CADDRESSOBJ &address, std::initializer_list<AddressTest> tests)
{
    const QString parts[] = { address.CITY, address.STATE, address.ZIPCODE, address.COUNTRY };
    // Walks beside the tests, so there can be at most four, in the order of `parts`.
    const QString *part = parts;
    for (const AddressTest &test : tests) {
        if (test.on == 1 && compareUpper(*part, test.text) != 0)
            return true;
        // Moves on for tests that are off as well; otherwise a lone country test would be held
        // against the city.
        ++part;
    }
    return false;
}

// The tables the criteria tests read besides the profile's own.
std::array<abc::FileManager *, 5> criteriaTables(abc::Context &db)
{
    return { &Access_LETRANS(db), &Access_LETXSUB(db), &Access_KM_CTRL(db), &Access_KM_MEMBER(db),
        &Access_KM_LKCOM(db) };
}

// A user number right-aligned in 15 characters when it fits.
QString alignedNumber(const QString &value)
{
    // Leading blanks make whole numbers sort properly as text: of "9" and "10" the text order puts
    // 10 first, but padded to 15 characters 9 comes first. A longer value is returned as it came,
    // untrimmed.
    const QString t = value.trimmed();
    return t.size() <= 15 ? t.rightJustified(15, u' ') : value;
}

// One chosen user column's value from the current user-field work row.
QString userColumn(const FieldCatalogue &catalogue, std::int16_t no, bool raw)
{
    if (!raw)
        return catalogue.GETUSERFIELDVALUE(no, QStringLiteral("1"));
    // Numbers 1401 to 1499 are asked for in stored form and 1301 to 1399 are right-aligned; other
    // user columns come in display form.
    if (no > 1400 && no < 1500)
        return catalogue.GETUSERFIELDVALUE(no, QStringLiteral("0"));
    const QString v = catalogue.GETUSERFIELDVALUE(no, QStringLiteral("1"));
    return no > 1300 && no < 1400 ? alignedNumber(v) : v;
}

// The standard columns, and with raw 1 the user columns from the current user-field row. A date or
// time column with raw not 0 comes as its stored number.
void fillColumns(
    FieldCatalogue &catalogue, const ReportSettings &report, ColumnValues &dest, int size, std::uint8_t raw)
{
    if (catalogue.FILFIELDQ.empty())
        catalogue.BUILDFIELDQ();
    for (std::size_t c = 0; c < dest.size(); ++c) {
        // The first blank name ends the column list, so a column after a gap is not filled.
        if (report.R_FIELDNAME[c].isBlank())
            break;
        const std::int16_t no = report.R_FIELDNO[c];
        // Field numbers below 1000 are standard columns and 1000 to 1999 user columns; a higher
        // number leaves the cell as it is. With raw neither 0 nor 1, dates and times are still
        // numbers, but the user columns are left to fillStoredUserColumns.
        if (no < 1000) {
            const std::int16_t type = catalogue.GETFIELDTYPE(no);
            const bool number = raw != 0 && (type == kFilterDate || type == kFilterTime);
            dest[c]
                = rt::cutToWidth(catalogue.GETFIELDVALUE(no, number ? QStringLiteral("0") : QStringLiteral("1")), size);
        } else if (no < 2000 && raw == 1) {
            dest[c] = rt::cutToWidth(userColumn(catalogue, no, true), size);
        }
    }
}

// With raw not 1: the user columns from each stored user-field row of the work row's owner.
void fillStoredUserColumns(FieldCatalogue &catalogue, const ReportSettings &report, ColumnValues &dest, int size,
    abc::FileManager &userRows, const char *key, const std::function<rt::Text<32> &()> &ownerField,
    const QString &owner)
{
    if (!userRows.isOpen() && userRows.open())
        return;
    userRows.clearBuffer();
    // ownerField returns the key field of the shared work record, so setting it prepares the
    // search, and reading it inside the loop gives the owner of the row just read.
    ownerField() = owner;
    userRows.setFrom(userRows.info().keyIndex(key));
    while (userRows.next().ok() && sameKey(ownerField(), owner)) {
        for (std::size_t c = 0; c < dest.size(); ++c) {
            if (report.R_FIELDNAME[c].isBlank())
                break;
            const std::int16_t no = report.R_FIELDNO[c];
            if (no >= 1000 && no < 2000)
                dest[c] = rt::cutToWidth(userColumn(catalogue, no, false), size);
        }
    }
}

} // namespace

// Both bounds belong to the range: with low "A100" and high "A199", "A199" is kept and "A200" is
// outside. A high bound of 255s is skipped, leaving the range open upwards.
bool outsideExact(const QString &value, const QString &low, const QString &high)
{
    return rt::compareFixed(value, low) < 0 || (!isHighest(high) && rt::compareFixed(value, high) > 0);
}

bool outsideUpper(const QString &value, const QString &low, const QString &high)
{
    return compareUpper(value, low) < 0 || (!isHighest(high) && compareUpper(value, high) > 0);
}

// True at the first user field that misses its criterion. Each loop stops at the number of fields
// the loaded object holds or at the fixed limit beside it, whichever is smaller, so criteria for
// fields beyond that have no effect.
bool UserFieldCriteria::failsUserFields(const CUSERFLDOBJ &v) const
{
    for (int n = 0; n < v.USERSTR_IX && n < 50; ++n) {
        if (USERFLDCHK[n] == 1 && outsideUpper(v.USERSTR[n], USERFLD1[n], USERFLD2[n]))
            return true;
    }
    for (int n = 0; n < v.USERFLAG_IX && n < 50; ++n) {
        // 0 and 1 are values the flag must have; any other criterion value means the flag is not
        // tested.
        if ((USERFLAG[n] == 0 || USERFLAG[n] == 1) && USERFLAG[n] != v.USERFLAG[n])
            return true;
    }
    for (int n = 0; n < v.USERNUMBER_IX && n < 10; ++n) {
        if (USERNUMCHK[n] == 1 && USERNUM[n].value() != v.USERNUMBER[n].value())
            return true;
    }
    for (int n = 0; n < v.USERDATE_IX && n < 5; ++n) {
        if (USERDATECHK[n] == 1 && (v.USERDATE[n] < USERDATE1[n] || v.USERDATE[n] > USERDATE2[n]))
            return true;
    }
    return false;
}

WorkRun::WorkRun(abc::Context &context, const abc::TableInfo &rows, const abc::TableInfo &userRows)
    : m_context(context)
    , m_rows(rows)
    , m_userRows(userRows)
{
}

// Rolls back an unfinished run and then lets the writer go, in that order because the unit runs on
// the writer's session. The files stay; removing them is up to removeTables.
WorkRun::~WorkRun()
{
    cancel();
    m_writer.reset();
}

// Ends an unfinished run, gives both work tables new files and starts the unit that append writes
// into. After an error there is no unit.
store::Error WorkRun::begin()
{
    cancel();
    m_writer.reset();
    // A folder of the run's own is a database of its own: the run's unit holds no other window's
    // work tables.
    rt::FileError fe;
    m_folder = rt::createTempDir(QStringLiteral("run"), &fe);
    if (m_folder.isEmpty())
        return store::Error::of(store::FileNotFound, QString());
    // A second context has a session of its own, so the unit covers the writer's rows and nothing
    // the caller does through m_context.
    m_writer = std::make_unique<abc::Context>(m_context.registry(), m_context.threadNo());
    for (const abc::TableInfo *t : { &m_rows, &m_userRows }) {
        const QString path = rt::freshWorkTableName(QString::fromUtf8(t->label()), m_folder);
        // Closed before it is given the new name, so the caller's manager lets go of the last
        // run's file. Both contexts get the same path, which lets m_context read what the writer
        // has committed.
        m_context.access(*t).close();
        m_context.setFileName(*t, path);
        m_writer->setFileName(*t, path);
        if (store::Error e = m_writer->access(*t).open())
            return e;
    }
    m_unit = std::make_unique<store::Transaction>(m_writer->session());
    if (!m_unit->ok()) {
        const store::Error e = m_unit->error();
        m_unit.reset();
        return e;
    }
    return store::Error();
}

// Without a running unit there is nothing to commit and the result is no error. Afterwards append
// inserts through the caller's own manager again.
store::Error WorkRun::end()
{
    if (!m_unit)
        return store::Error();
    const store::Error e = m_unit->commit();
    m_unit.reset();
    return e;
}

void WorkRun::cancel()
{
    if (m_unit) {
        m_unit->rollback();
        m_unit.reset();
    }
}

// The caller fills the record of its own context; during a run that record is copied into the
// writer's buffer and inserted there, inside the unit. Without a run it goes straight into the
// caller's table.
store::Error WorkRun::append(const abc::TableInfo &table)
{
    abc::FileManager &own = m_context.access(table);
    if (!m_unit || !m_writer)
        return own.insert();
    abc::FileManager &writer = m_writer->access(table);
    table.copyRecord(writer.buffer(), own.buffer());
    return writer.insert();
}

void WorkRun::removeTables()
{
    // The order counts: the unit ends before its session, and both contexts are off the files
    // before the folder is deleted.
    cancel();
    m_writer.reset();
    for (const abc::TableInfo *t : { &m_rows, &m_userRows }) {
        m_context.access(*t).close();
        m_context.setFileName(*t, QString());
    }
    if (!m_folder.isEmpty())
        rt::removeTempPath(m_folder);
    m_folder.clear();
}

} // namespace kmcrm

using kmcrm::outsideExact;
using kmcrm::outsideUpper;

// Contacts.

CCONTACTCRITERIA::CCONTACTCRITERIA(abc::Context &context)
    : CCONTACTOBJ(context)
    , CONTFILTEROBJ(context)
    , RUN(context, WKMTMP1::info(), WKMTMP2::info())
{
}

CCONTACTCRITERIA::~CCONTACTCRITERIA() = default;

std::int16_t CCONTACTCRITERIA::INIT(CVQXSYSTEM &system)
{
    bool ok = CCONTACTOBJ::INIT(system) == 0;
    // openTable stands before `ok`, so the remaining tables are still tried after one has failed.
    for (abc::FileManager *fm : kmcrm::criteriaTables(context()))
        ok = openTable(*fm) && ok;
    CONTFILTEROBJ.setReporter(&reporter());
    return CONTFILTEROBJ.INIT(system) == 0 && ok ? 0 : 1;
}

// Returns 1 at the first criterion the current contact misses and 0 when it meets them all.
// BIZADDR and HOMEADDR must already hold this contact's addresses, as they are tested but not
// loaded here. The user fields and the ledger are read last, once the other tests have passed.
std::int16_t CCONTACTCRITERIA::VALIDATERECORD()
{
    const KM_CONTACT_Record &c = KM_CONTACT_RECORD(context());
    if (!(c.SRC_MODULE == "MCR"))
        return 1;
    // The ID_NO and NAME1 ranges have no switch; to let any contact through they need a blank low
    // end and a high end of 255s.
    if (outsideExact(c.ID_NO, ID_NO1, ID_NO2))
        return 1;
    if (outsideUpper(c.NAME1, NAME1, NAME2))
        return 1;
    if (SELLASTNAME == 1 && outsideUpper(c.LAST_NAME, LASTNAME1, LASTNAME2))
        return 1;
    if (!(MARKED == "A") && !rt::equalsFixed(MARKED, c.SYSTEM1))
        return 1;
    if (kmcrm::outsideAddress(
            BIZADDR, { { SELCITY, CITY }, { SELSTATE, STATE }, { SELZIPCODE, ZIPCODE }, { SELCOUNTRY, COUNTRY } }))
        return 1;
    if (SELCATEGORY == 1 && !rt::equalsFixed(c.CATEGORY, CATEGORYCODE))
        return 1;
    if (SELTYPE == 1 && !rt::equalsFixed(c.GRP, TYPECODE))
        return 1;
    if (SELSOURCE == 1 && !rt::equalsFixed(c.SYSTEM10, SOURCE))
        return 1;
    if (SELMEMBER == 1) {
        abc::FileManager &members = Access_KM_MEMBER(context());
        KM_MEMBER_Record &m = KM_MEMBER_RECORD(context());
        members.clearBuffer();
        m.GRP_OID = MEMBEROID;
        m.SOID = c.OID;
        if (!members.fetch("PK_GRP_OID").ok())
            return 1;
    }
    if (SELSALESAREA == 1 && kmcrm::compareUpper(c.SYSTEM3, SALESAREA) != 0)
        return 1;
    if (SELASSIGN_TO == 1 && !rt::equalsFixed(c.ASSIGN_TO, ASSIGN_TO))
        return 1;
    if (SELDATEENTER == 1 && (c.DATE_ENTERED < DATEENTER1 || c.DATE_ENTERED > DATEENTER2))
        return 1;
    if (!ENTERED_BY.isBlank() && !rt::equalsFixed(c.ENTERED_BY, ENTERED_BY))
        return 1;
    if (SELDATEUPDATE == 1 && (c.DATE_UPDATED < DATEUPDATE1 || c.DATE_UPDATED > DATEUPDATE2))
        return 1;
    if (SELJOBTITLE == 1 && kmcrm::compareUpper(c.JOB_TITLE, JOBTITLE) != 0)
        return 1;
    // Element 0 admits "M" and element 1 "F". A contact with another GENDER, blank included, is
    // not dropped here; MARITAL below works the same way in the order of kMarital.
    if ((c.GENDER == "M" && !kmcrm::admits(GENDER[0])) || (c.GENDER == "F" && !kmcrm::admits(GENDER[1])))
        return 1;
    static const char *const kMarital[] = { "S", "M", "D", "W" };
    for (int i = 0; i < 4; ++i) {
        if (c.MARITAL == kMarital[i] && !kmcrm::admits(MARITAL[i]))
            return 1;
    }
    // "I" keeps just the contacts with STAT "I", "A" keeps the others, a blank STAT included;
    // another status filters nothing.
    if ((CONTACTSTATUS == "I" && !(c.STAT == "I")) || (CONTACTSTATUS == "A" && c.STAT == "I"))
        return 1;
    const QString user = SYSOBJ ? SYSOBJ->UP.USERID.str() : GV_CSYSTEM.UP.USERID.str();
    const bool mine = rt::equalsFixed(c.ENTERED_BY, user);
    // PRIVATE "0" hides other users' private contacts, "1" keeps only the user's own private ones,
    // "2" only those marked 0; another value does not filter.
    if (PRIVATE == "0" && c.PRIVATE == 1 && !mine)
        return 1;
    if (PRIVATE == "1" && (c.PRIVATE != 1 || !mine))
        return 1;
    if (PRIVATE == "2" && c.PRIVATE != 0)
        return 1;
    if (SELBIRTHDAY == 1 && (c.BIRTHDAY < BIRTHDAY1 || c.BIRTHDAY > BIRTHDAY2))
        return 1;
    if (kmcrm::outsidePeriod(c.BIRTHDAY, BIRTHDAYMMDD1, BIRTHDAYMMDD2))
        return 1;
    if (SELANNIVERSARY == 1 && (c.ANNIVERSARY < ANNIVERSARY1 || c.ANNIVERSARY > ANNIVERSARY2))
        return 1;
    if (kmcrm::outsidePeriod(c.ANNIVERSARY, ANNIVERSARYMMDD1, ANNIVERSARYMMDD2))
        return 1;
    if (kmcrm::outsideAddress(HOMEADDR,
            { { SELHOMECITY, HOMECITY }, { SELHOMESTATE, HOMESTATE }, { SELHOMEZIPCODE, HOMEZIPCODE },
                { SELHOMECOUNTRY, HOMECOUNTRY } }))
        return 1;
    // loadOrClear empties the object for a contact without stored user fields, which would
    // otherwise be judged, and written, with those of the contact before it.
    USERFLDOBJ.loadOrClear(c.OID, c.SRC_MODULE, QStringLiteral("Contact"));
    if (failsUserFields(USERFLDOBJ))
        return 1;
    return CHECKPRODUCT();
}

std::int16_t CCONTACTCRITERIA::CHECKPRODUCT()
{
    if (SELPRODUCT == 0)
        return 0;
    const KM_CONTACT_Record &c = KM_CONTACT_RECORD(context());
    return kmcrm::boughtProduct(context(), c.ID_NO, 1, PROD1, SELINVDATE == 1, INVDATE1, INVDATE2) ? 0 : 1;
}

// Fills the current WKMTMP1 record from the loaded contact, addresses and communications; mode 2
// stops there, any other mode also appends it to the run.
std::int16_t CCONTACTCRITERIA::WRITEROW(std::int16_t mode)
{
    const KM_CONTACT_Record &c = KM_CONTACT_RECORD(context());
    WKMTMP1_Record &w = WKMTMP1_RECORD(context());
    kmcrm::copySameNamed(WKMTMP1::info(), &w, KM_CONTACT::info(), &c, kmcrm::kContactRowFields);
    kmcrm::copySatellites(WKMTMP1::info(), w, BIZADDR, COMMDEV, EMAILADDR);
    // Taken from whatever KM_COMPANY record is current, so the contact's company has to be read
    // before this call.
    w.COMPANY_NAME = KM_COMPANY_RECORD(context()).COMPANY_NAME;
    w.HOMEADDRESS1 = HOMEADDR.ADDRESS1;
    w.HOMEADDRESS2 = HOMEADDR.ADDRESS2;
    w.HOMEADDRESS3 = HOMEADDR.ADDRESS3;
    w.HOMECITY = HOMEADDR.CITY;
    w.HOMESTATE = HOMEADDR.STATE;
    w.HOMEZIPCODE = HOMEADDR.ZIPCODE;
    // The home country code too, so a reader of the row has the code beside its name.
    w.HOMECOUNTRY = HOMEADDR.COUNTRY;
    w.HOMECOUNTRY_NAME = HOMEADDR.COUNTRY_NAME;
    if (mode == 2)
        return 0;
    return RUN.append(WKMTMP1::info()).ok() ? 0 : 1;
}

namespace
{

// Copies as many elements as the object holds, within the limits of 50, 50, 10 and 5; elements
// beyond that keep what the row already had.
template <class R> void copyUserFields(R &w, const CUSERFLDOBJ &u)
{
    for (int n = 0; n < u.USERSTR_IX && n < 50; ++n)
        w.USERSTR[n] = u.USERSTR[n];
    for (int n = 0; n < u.USERFLAG_IX && n < 50; ++n)
        w.USERFLAG[n] = u.USERFLAG[n];
    for (int n = 0; n < u.USERNUMBER_IX && n < 10; ++n)
        w.USERNUMBER[n] = u.USERNUMBER[n].value();
    for (int n = 0; n < u.USERDATE_IX && n < 5; ++n)
        w.USERDATE[n] = u.USERDATE[n];
    w.NOTES = u.NOTES;
    w.COMMENTS = u.COMMENTS;
}

} // namespace

// Writes what USERFLDOBJ holds, so it belongs after VALIDATERECORD for the same contact; another
// contact's fields loaded in between would be stored under this OID.
std::int16_t CCONTACTCRITERIA::WRITEUSERFIELDS(std::int16_t mode)
{
    WKMTMP2_Record &w = WKMTMP2_RECORD(context());
    w.CONTACT_OID = KM_CONTACT_RECORD(context()).OID;
    copyUserFields(w, USERFLDOBJ);
    if (mode == 2)
        return 0;
    return RUN.append(WKMTMP2::info()).ok() ? 0 : 1;
}

void CCONTACTCRITERIA::GETCOLUMNVALUES(kmcrm::ColumnValues &dest, std::int16_t size, std::uint8_t raw)
{
    kmcrm::fillColumns(CONTFILTEROBJ, *this, dest, size, raw);
    // With raw 1 the user columns have been filled from the current row; otherwise they are read
    // back from WKMTMP2 by the OID of the current WKMTMP1 row, replacing the current WKMTMP2
    // record.
    if (raw == 1)
        return;
    WKMTMP2_Record &w2 = WKMTMP2_RECORD(context());
    kmcrm::fillStoredUserColumns(
        CONTFILTEROBJ, *this, dest, size, Access_WKMTMP2(context()), "CONTACT_OID_IX",
        [&]() -> rt::Text<32> & { return w2.CONTACT_OID; }, WKMTMP1_RECORD(context()).OID);
}

namespace
{

using Where = store::Condition;

int contactColumn(const char *field)
{
    const abc::TableInfo &t = KM_CONTACT::info();
    return t.fields[t.fieldIndex(field)].firstColumn;
}

// A range VALIDATERECORD drops outside of: at or above `low`, and at or below `high` unless the high
// bound is character 255 only.
void addRange(std::vector<Where> &parts, int column, const QString &low, const QString &high, bool upper)
{
    parts.push_back(Where::compare(column, Where::Cmp::Ge, rt::clip(low), upper));
    if (!kmcrm::isHighest(high))
        parts.push_back(Where::compare(column, Where::Cmp::Le, rt::clip(high), upper));
}

void addDates(std::vector<Where> &parts, const char *field, rt::Date from, rt::Date to)
{
    const int column = contactColumn(field);
    parts.push_back(Where::compare(column, Where::Cmp::Ge, std::int64_t(from)));
    parts.push_back(Where::compare(column, Where::Cmp::Le, std::int64_t(to)));
}

void addEqual(std::vector<Where> &parts, const char *field, const QString &value, bool upper = false)
{
    parts.push_back(Where::compare(contactColumn(field), Where::Cmp::Eq, rt::clip(value), upper));
}

void addNotEqual(std::vector<Where> &parts, const char *field, const char *value)
{
    parts.push_back(Where::compare(contactColumn(field), Where::Cmp::Ne, QString::fromLatin1(value)));
}

} // namespace

// States as a store condition those tests of VALIDATERECORD that compare KM_CONTACT columns
// directly. Addresses, group membership, month-day periods, user fields and products are left out,
// so a row that meets it must still pass VALIDATERECORD. The two have to be changed together: a
// condition stricter than the method would lose contacts, a looser one only costs extra reads.
store::Condition CCONTACTCRITERIA::contactCondition() const
{
    std::vector<Where> parts;
    addEqual(parts, "SRC_MODULE", QStringLiteral("MCR"));
    addRange(parts, contactColumn("ID_NO"), ID_NO1, ID_NO2, false);
    addRange(parts, contactColumn("NAME1"), NAME1, NAME2, true);
    if (SELLASTNAME == 1)
        addRange(parts, contactColumn("LAST_NAME"), LASTNAME1, LASTNAME2, true);
    if (!(MARKED == "A"))
        addEqual(parts, "SYSTEM1", MARKED);
    if (SELCATEGORY == 1)
        addEqual(parts, "CATEGORY", CATEGORYCODE);
    if (SELTYPE == 1)
        addEqual(parts, "GRP", TYPECODE);
    if (SELSOURCE == 1)
        addEqual(parts, "SYSTEM10", SOURCE);
    if (SELSALESAREA == 1)
        addEqual(parts, "SYSTEM3", SALESAREA, true);
    if (SELASSIGN_TO == 1)
        addEqual(parts, "ASSIGN_TO", ASSIGN_TO);
    if (SELDATEENTER == 1)
        addDates(parts, "DATE_ENTERED", DATEENTER1, DATEENTER2);
    if (!ENTERED_BY.isBlank())
        addEqual(parts, "ENTERED_BY", ENTERED_BY);
    if (SELDATEUPDATE == 1)
        addDates(parts, "DATE_UPDATED", DATEUPDATE1, DATEUPDATE2);
    if (SELJOBTITLE == 1)
        addEqual(parts, "JOB_TITLE", JOBTITLE, true);
    // A code that is not admitted becomes a "not equal" test, so contacts with another or a blank
    // code still pass, as they do in VALIDATERECORD.
    if (!kmcrm::admits(GENDER[0]))
        addNotEqual(parts, "GENDER", "M");
    if (!kmcrm::admits(GENDER[1]))
        addNotEqual(parts, "GENDER", "F");
    static const char *const kMarital[] = { "S", "M", "D", "W" };
    for (int i = 0; i < 4; ++i)
        if (!kmcrm::admits(MARITAL[i]))
            addNotEqual(parts, "MARITAL", kMarital[i]);
    if (CONTACTSTATUS == "I")
        addEqual(parts, "STAT", QStringLiteral("I"));
    else if (CONTACTSTATUS == "A")
        addNotEqual(parts, "STAT", "I");
    const QString user = rt::clip(SYSOBJ ? SYSOBJ->UP.USERID.str() : GV_CSYSTEM.UP.USERID.str());
    const int isPrivate = contactColumn("PRIVATE");
    const Where mine = Where::compare(contactColumn("ENTERED_BY"), Where::Cmp::Eq, user);
    // VALIDATERECORD drops a contact that is private and not the user's own; turned round, it
    // keeps one that is not private or is the user's own, hence the Or.
    if (PRIVATE == "0")
        parts.push_back(
            Where::join(Where::Kind::Or, { Where::compare(isPrivate, Where::Cmp::Ne, std::int64_t(1)), mine }));
    else if (PRIVATE == "1")
        parts.insert(parts.end(), { Where::compare(isPrivate, Where::Cmp::Eq, std::int64_t(1)), mine });
    else if (PRIVATE == "2")
        parts.push_back(Where::compare(isPrivate, Where::Cmp::Eq, std::int64_t(0)));
    if (SELBIRTHDAY == 1)
        addDates(parts, "BIRTHDAY", BIRTHDAY1, BIRTHDAY2);
    if (SELANNIVERSARY == 1)
        addDates(parts, "ANNIVERSARY", ANNIVERSARY1, ANNIVERSARY2);
    return Where::join(Where::Kind::And, std::move(parts));
}

// Companies.

store::Condition CCOMPANYCRITERIA::rangeCondition() const
{
    // Covers just the two ranges that are in force without a switch; the other company criteria
    // are left to VALIDATERECORD.
    const abc::TableInfo &t = KM_COMPANY::info();
    const auto column = [&t](const char *field) { return t.fields[t.fieldIndex(field)].firstColumn; };
    std::vector<Where> parts;
    addRange(parts, column("ACC_CODE"), ACC_CODE1, ACC_CODE2, false);
    addRange(parts, column("COMPANY_NAME"), COMPANY_NAME1, COMPANY_NAME2, true);
    return Where::join(Where::Kind::And, std::move(parts));
}

CCOMPANYCRITERIA::CCOMPANYCRITERIA(abc::Context &context)
    : CCOMPANYOBJ(context)
    , COMPFILTEROBJ(context)
    , RUN(context, WKMTMP4::info(), WKMTMP5::info())
{
}

CCOMPANYCRITERIA::~CCOMPANYCRITERIA() = default;

std::int16_t CCOMPANYCRITERIA::INIT(CVQXSYSTEM &system)
{
    bool ok = CCOMPANYOBJ::INIT(system) == 0;
    for (abc::FileManager *fm : kmcrm::criteriaTables(context()))
        ok = openTable(*fm) && ok;
    COMPFILTEROBJ.setReporter(&reporter());
    return COMPFILTEROBJ.INIT(system) == 0 && ok ? 0 : 1;
}

// Works like the contact test: BIZADDR must already be loaded, the first miss returns 1, and user
// fields and ledger come last. Sales area and sales person are compared without regard to case.
std::int16_t CCOMPANYCRITERIA::VALIDATERECORD()
{
    const KM_COMPANY_Record &c = KM_COMPANY_RECORD(context());
    if (outsideExact(c.ACC_CODE, ACC_CODE1, ACC_CODE2))
        return 1;
    if (outsideUpper(c.COMPANY_NAME, COMPANY_NAME1, COMPANY_NAME2))
        return 1;
    if (kmcrm::outsideAddress(
            BIZADDR, { { SELCITY, CITY }, { SELSTATE, STATE }, { SELZIPCODE, ZIPCODE }, { SELCOUNTRY, COUNTRY } }))
        return 1;
    if (SELCATEGORY == 1 && !rt::equalsFixed(c.CATEGORY, CATEGORYCODE))
        return 1;
    if (SELGRP == 1 && !rt::equalsFixed(c.GRP, GRPCODE))
        return 1;
    // The company's sales area is AREA (the company form and the catalogue keep it there).
    if (SELSALESAREA == 1 && kmcrm::compareUpper(c.AREA, SALESAREA) != 0)
        return 1;
    if (SELSALESPERSON == 1 && kmcrm::compareUpper(c.SALES_PERSON, SALESPERSON) != 0)
        return 1;
    if (SELREVENUE == 1 && (c.REVENUE.value() < REVENUE1.value() || c.REVENUE.value() > REVENUE2.value()))
        return 1;
    if (SELEMPLOYEE == 1 && (c.EMPLOYEES < EMPLOYEE1 || c.EMPLOYEES > EMPLOYEE2))
        return 1;
    if (SELDATEENTER == 1 && (c.DATE_ENTERED < DATEENTER1 || c.DATE_ENTERED > DATEENTER2))
        return 1;
    if (SELDATEUPDATE == 1 && (c.DATE_UPDATED < DATEUPDATE1 || c.DATE_UPDATED > DATEUPDATE2))
        return 1;
    USERFLDOBJ.loadOrClear(c.OID, c.SRC_MODULE, QStringLiteral("Company"));
    if (failsUserFields(USERFLDOBJ))
        return 1;
    return CHECKPRODUCT();
}

std::int16_t CCOMPANYCRITERIA::CHECKPRODUCT()
{
    if (SELPRODUCT == 0)
        return 0;
    const KM_COMPANY_Record &c = KM_COMPANY_RECORD(context());
    // A company is linked by the first ten characters of its account code with type 2:
    // "C000012345-01" is looked up as "C000012345".
    return kmcrm::boughtProduct(context(), c.ACC_CODE.str().left(10), 2, PROD1, SELINVDATE == 1, INVDATE1, INVDATE2)
        ? 0
        : 1;
}

std::int16_t CCOMPANYCRITERIA::WRITEROW(std::int16_t mode)
{
    const KM_COMPANY_Record &c = KM_COMPANY_RECORD(context());
    WKMTMP4_Record &w = WKMTMP4_RECORD(context());
    kmcrm::copySameNamed(WKMTMP4::info(), &w, KM_COMPANY::info(), &c, kmcrm::kCompanyRowFields);
    kmcrm::copySatellites(WKMTMP4::info(), w, BIZADDR, COMMDEV, EMAILADDR);
    if (mode == 2)
        return 0;
    return RUN.append(WKMTMP4::info()).ok() ? 0 : 1;
}

// USERFLDOBJ must still hold the fields VALIDATERECORD loaded for this company, since they are
// stored under its OID.
std::int16_t CCOMPANYCRITERIA::WRITEUSERFIELDS(std::int16_t mode)
{
    WKMTMP5_Record &w = WKMTMP5_RECORD(context());
    w.COMPANY_OID = KM_COMPANY_RECORD(context()).OID;
    copyUserFields(w, USERFLDOBJ);
    if (mode == 2)
        return 0;
    return RUN.append(WKMTMP5::info()).ok() ? 0 : 1;
}

void CCOMPANYCRITERIA::GETCOLUMNVALUES(kmcrm::ColumnValues &dest, std::int16_t size, std::uint8_t raw)
{
    // The stored user rows are found in WKMTMP5 by the OID in the current WKMTMP4 record, so that
    // record has to be read or filled before the call.
    kmcrm::fillColumns(COMPFILTEROBJ, *this, dest, size, raw);
    if (raw == 1)
        return;
    WKMTMP5_Record &w5 = WKMTMP5_RECORD(context());
    kmcrm::fillStoredUserColumns(
        COMPFILTEROBJ, *this, dest, size, Access_WKMTMP5(context()), "COMPANY_OID_IX",
        [&]() -> rt::Text<32> & { return w5.COMPANY_OID; }, WKMTMP4_RECORD(context()).OID);
}
