/*
 * Reads the activities in date order, checks each against the prompt's criteria and stores those
 * that pass, with the names of contact and company, in a list or in the work table.
 * SELECTACTIVITIES prepares the target, SETSTART opens the snapshot and places the reading, and
 * selectNext then takes one activity per call until the range ends or the user cancels. Names come
 * from batches held in m_names; where a batch could not be read, the keyed read of the base class
 * takes over. m_current carries the names to ADDACTIVITY, so loadContactAndCompany must have run
 * for the same activity first.
 */
#include "reports/kmrptc/activityselection.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/km_act.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_link2.h"
#include "data/dictionary/tables/wkmtmp3.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "objects/bizobject.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/collation.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "platform/ui/process.h"
#include "util/textfns.h"

#include <memory>

using namespace kmdata;

namespace
{

// The TYPE1 of the KM_LINK2 rows that lead from an activity (OID1) to its further contacts (OID2).
constexpr std::int16_t kSecondaryContact = 160;
// Activities whose contacts and companies are read ahead at a time: their keys fit one bound list.
constexpr int kAhead = 128;

} // namespace

CActivitySelection::CActivitySelection(abc::Context &context)
    : CCONTACTACTOBJ(context)
{
}

// Defined here because the header only declares abc::SliceReader, and the unique_ptr that holds
// one needs the full type to delete it.
CActivitySelection::~CActivitySelection() = default;

// May run more than once: before a new reading, at its end and after a cancelled run. The reader
// goes before the snapshot it was opened in. A count of 0 makes the next reading begin with a new
// batch.
void CActivitySelection::endReading()
{
    m_ahead.reset();
    m_aheadLeft = 0;
    m_names.clear();
    m_snapshot.reset();
}

void CActivitySelection::readNamesAhead()
{
    abc::Context &db = context();
    abc::FileManager &people = Access_KM_CONTACT(db);
    abc::FileManager &companies = Access_KM_COMPANY(db);
    // Rows of the slice reader are indexed by the table's column number, while the rows
    // matchingColumnsIn returns below follow the order of the columns asked for.
    const int contactColumn = Access_KM_ACT(db).columnOf("CONTACT_PERSON");
    m_names.clear();
    std::vector<store::SliceRow> rows;
    // An error and the end of the index are handled alike: without m_ahead, selectNext asks for no
    // more batches.
    if (m_ahead->next(kAhead, rows) || rows.empty()) {
        // The keyed reads go to the tables from here on.
        m_ahead.reset();
        return;
    }
    // The activity in hand is the first of the batch. After 128 rows the count is 127, the next
    // 127 activities bring it to 0 and the one after them reads a new batch. This works because
    // both readings follow the same key from the same start.
    m_aheadLeft = int(rows.size()) - 1;
    // The contacts, as a keyed read finds them: one not there has blank names. A blank key is
    // left to the keyed read.
    std::vector<store::Value> oids;
    for (const store::SliceRow &r : rows)
        if (!rt::clip(store::asText(r.values[std::size_t(contactColumn)])).isEmpty())
            oids.push_back(r.values[std::size_t(contactColumn)]);
    std::vector<store::SliceRow> found;
    // On failure m_names is still empty, so this batch is served by keyed reads; the next batch is
    // tried again.
    if (people.table()->matchingColumnsIn(people.info().keyIndex("PK_OID"), people.columnOf("OID"), oids,
            { people.columnOf("OID"), people.columnOf("NAME1"), people.columnOf("COM_OID") }, found))
        return;
    QHash<QByteArray, QString> companyOf;
    // Entered blank beforehand, so a contact that is not in the table is answered from here and
    // not looked up again for each of its activities.
    for (const store::Value &v : oids)
        m_names.insert(store::noCaseSortKey(store::asText(v)), {});
    std::vector<store::Value> companyOids;
    bool blankCompany = false;
    for (const store::SliceRow &r : found) {
        const QByteArray key = store::noCaseSortKey(store::asText(r.values[0]));
        // The names as the record holds them.
        decltype(KM_CONTACT_Record::NAME1) name;
        name = store::asText(r.values[1]);
        m_names[key].contact = name.str();
        const QString company = store::asText(r.values[2]);
        companyOf.insert(key, company);
        if (rt::clip(company).isEmpty())
            blankCompany = true;
        else
            companyOids.push_back(company);
    }
    std::vector<store::SliceRow> named;
    if (companies.table()->matchingColumnsIn(companies.info().keyIndex("PK_OID"), companies.columnOf("OID"),
            companyOids, { companies.columnOf("OID"), companies.columnOf("COMPANY_NAME") }, named)) {
        // The contact names are already in but the companies are not: left like this, the entries
        // would print blank companies.
        m_names.clear();
        return;
    }
    QHash<QByteArray, QString> companyNames;
    for (const store::SliceRow &r : named) {
        decltype(KM_COMPANY_Record::COMPANY_NAME) name;
        name = store::asText(r.values[1]);
        companyNames.insert(store::noCaseSortKey(store::asText(r.values[0])), name.str());
    }
    // A contact without a company reads the company of the blank key, as the keyed read would.
    if (blankCompany) {
        // The fetch looks for the key in the buffer, so that must be blank; it is blanked again so
        // that the company found does not stay in it.
        companies.clearBuffer();
        if (companies.fetch("PK_OID").ok())
            companyNames.insert(store::noCaseSortKey(QString()), KM_COMPANY_RECORD(db).COMPANY_NAME.str());
        companies.clearBuffer();
    }
    for (auto it = companyOf.cbegin(); it != companyOf.cend(); ++it)
        m_names[it.key()].company = companyNames.value(store::noCaseSortKey(it.value()));
}

void CActivitySelection::loadContactAndCompany()
{
    abc::Context &db = context();
    // Looked up by the same caseless key the batch was stored under. On a hit the contact and
    // company record buffers are not loaded, so the names must be taken from m_current.
    const auto it = m_names.constFind(store::noCaseSortKey(KM_ACT_RECORD(db).CONTACT_PERSON.str()));
    if (it != m_names.cend()) {
        m_current = *it;
        return;
    }
    CCONTACTACTOBJ::loadContactAndCompany();
    m_current = { KM_CONTACT_RECORD(db).NAME1.str(), KM_COMPANY_RECORD(db).COMPANY_NAME.str() };
}

void CActivitySelection::SETSTART()
{
    // With SETKEY 2 no date range is set up here. A reader left from a dated run is dropped, since
    // its batches would not match the activities now read.
    if (DAR.SETKEY == 2) {
        if (m_ahead)
            endReading();
        return;
    }
    abc::FileManager &acts = Access_KM_ACT(context());
    // A run reads an activity, its contact and company for every activity of the range: in one
    // snapshot of their database, not a read lock taken and given back for each read.
    endReading();
    m_snapshot = std::make_unique<store::ReadUnit>(context().session(), acts.fileName());
    KM_ACT_Record &act = KM_ACT_RECORD(context());
    acts.clearBuffer();
    // Time 0 sorts before any time of day, so activities of DATE1 that have no time are read too.
    act.ACTIVITY_DATE = DAR.DATE1;
    act.ACTIVITY_TIME = 0;
    const int key = acts.info().keyIndex("DK_DATE");
    acts.setFrom(key, 2);
    m_ahead = std::make_unique<abc::SliceReader>(acts, key, std::vector<int> { acts.columnOf("CONTACT_PERSON") });
    m_ahead->from(2);
}

bool CActivitySelection::PASTRANGE() const
{
    // An activity on DATE2 itself still belongs to the range. context() is not const, hence the
    // cast.
    return DAR.SETKEY == 1 && KM_ACT_RECORD(const_cast<CActivitySelection *>(this)->context()).ACTIVITY_DATE > DAR.DATE2;
}

void CActivitySelection::ADDACTIVITY()
{
    abc::Context &db = context();
    const KM_ACT_Record &act = KM_ACT_RECORD(db);
    const QString contactName = m_current.contact;
    const QString companyName = m_current.company;
    if (USEACTQ == 1) {
        ContactAct e;
        e.DATE1 = act.ACTIVITY_DATE;
        e.TIME1 = act.ACTIVITY_TIME;
        e.ACTUSERID = act.SALES_PERSON.str();
        e.ACTTYPE = act.ACTIVITY_TYPE.str();
        e.ACTDESC = VQXAPI_REMOVECRLF(0, act.COMMENTS.str()).left(1024);
        e.ACTCODE = "ACT";
        e.PRIORITY = act.PRIORITY.str();
        e.CONTACTNAME = contactName;
        e.COMPANYNAME = companyName;
        e.DURATION_HR = act.DURATION_HR;
        e.DURATION_MIN = act.DURATION_MIN;
        CONTACTACTQ.push_back(e);
    } else {
        abc::FileManager &work = Access_WKMTMP3(db);
        WKMTMP3_Record &w = WKMTMP3_RECORD(db);
        work.clearBuffer();
        // The fields the two tables share by name, the comments memo with them; the pairs of
        // columns are found once for the run.
        abc::FileManager &acts = Access_KM_ACT(db);
        if (!m_sharedFound) {
            for (int f = 0; f < work.info().fieldCount; ++f) {
                const char *name = work.info().fields[f].name;
                const int to = work.columnOf(name);
                const int from = acts.columnOf(name);
                if (to >= 0 && from >= 0)
                    m_shared.emplace_back(to, from);
            }
            m_sharedFound = true;
        }
        for (const auto &[to, from] : m_shared)
            work.setColumn(to, acts.column(from));
        // Set after the shared columns are copied. A failed insert is reported and the run goes on
        // with the next activity.
        w.CONTACT_NAME = contactName;
        w.COMPANY_NAME = companyName;
        if (!work.insert().ok())
            GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to add the activity to the report."), &work);
    }
    if (PRTSECONDARYCONTACT != 1)
        return;
    const QString activity = act.OID.str();
    abc::FileManager &links = Access_KM_LINK2(db);
    KM_LINK2_Record &link = KM_LINK2_RECORD(db);
    std::vector<QString> contacts;
    links.clearBuffer();
    link.TYPE1 = kSecondaryContact;
    link.OID1 = activity;
    links.setFrom(links.info().keyIndex("PK_OID1"), 2);
    // The key is read from this type and activity on, so the first row that differs in either ends
    // the activity's links.
    while (links.next().ok() && link.TYPE1 == kSecondaryContact && kmcrm::sameKey(link.OID1.str(), activity))
        contacts.push_back(link.OID2.str());
    abc::FileManager &people = Access_KM_CONTACT(db);
    KM_CONTACT_Record &person = KM_CONTACT_RECORD(db);
    for (const QString &oid : contacts) {
        people.clearBuffer();
        person.OID = oid;
        if (!people.fetch("PK_OID").ok())
            continue;
        SecondContact e;
        e.CONTACTNAME = person.NAME1.str();
        e.CONTACTOID = person.OID.str();
        e.ACTIVITYOID = activity;
        SECONDCONTACTQ.push_back(e);
    }
}

bool CActivitySelection::selectNext(QString &text)
{
    abc::Context &db = context();
    // The run's snapshot ends with its reading.
    const auto done = [this] {
        endReading();
        return false;
    };
    if (!Access_KM_ACT(db).next().ok())
        return done();
    const KM_ACT_Record &act = KM_ACT_RECORD(db);
    const QString picture = SYSOBJ ? SYSOBJ->datePicture() : QStringLiteral("@d6");
    text = QString(QString::number(m_kept) + u' ' + rt::FORMAT(act.ACTIVITY_DATE, picture).trimmed() + u' '
        + rt::clip(act.SUBJECT1.str()))
               .left(40);
    // Checked before the names are read, so an activity past the range does not start another
    // batch.
    if (PASTRANGE())
        return done();
    if (m_ahead && m_aheadLeft-- <= 0)
        readNamesAhead();
    // A rejected activity returns true as well: false would end the whole selection.
    if (VALIDATEACTIVITY() != 0)
        return true;
    ADDACTIVITY();
    ++m_kept;
    return true;
}

std::int16_t CActivitySelection::SELECTACTIVITIES(ui::WindowContext &window)
{
    abc::Context &db = context();
    m_kept = 0;
    std::unique_ptr<store::Transaction> fill;
    abc::FileManager &work = Access_WKMTMP3(db);
    if (USEACTQ == 1) {
        CONTACTACTQ.clear();
    } else {
        work.close();
        // The last run's rows that stayed would be reported again.
        if (const store::Error e = work.removeFile();
            e && e.code != store::FileNotFound && e.code != store::InvalidFilename) {
            GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to remove the report's work table."), &work);
            return 1;
        }
        if (!GV_CHKOPEN.OPENFILE(work).ok())
            return 1;
        fill = std::make_unique<store::Transaction>(db.session());
    }
    SETSTART();
    ui::ProcessWindow progress(window, QStringLiteral("SelectActivities"), QStringLiteral("Process Activities...."));
    progress.setCancelQuestion(QStringLiteral("Abort process?"));
    // Slices end by time over the records read, kept or not: a range where nothing passes the
    // criteria still lets Cancel through.
    progress.setSlices([this](ui::Progress &p) {
        QString text;
        const bool more = selectNext(text);
        p.setText(text);
        return more;
    });
    const bool aborted = progress.run() != ui::RequestCompleted;
    // A cancelled run does not reach the end in selectNext, so the reading is closed here; after a
    // full run this changes nothing.
    endReading();
    // Committed after a cancel as well: the rows kept so far stay in the work table, and the
    // caller learns of the abort from the result 1.
    if (fill)
        if (const store::Error e = fill->commit()) {
            GV_CTERMS.showError(QStringLiteral("Unable to add the activity to the report."), e);
            return 1;
        }
    return aborted ? 1 : 0;
}
