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
#include "platform/store/session.h"
#include "platform/ui/process.h"
#include "util/textfns.h"

#include <memory>

using namespace kmdata;

namespace
{

constexpr std::int16_t kSecondaryContact = 160;

} // namespace

CActivitySelection::CActivitySelection(abc::Context &context)
    : CCONTACTACTOBJ(context)
{
}

void CActivitySelection::SETSTART()
{
    if (DAR.SETKEY == 2)
        return;
    abc::FileManager &acts = Access_KM_ACT(context());
    // A run reads an activity, its contact and company for every activity of the range: in one
    // snapshot of their database, not a read lock taken and given back for each read.
    m_snapshot.reset();
    m_snapshot = std::make_unique<store::ReadUnit>(context().session(), acts.fileName());
    KM_ACT_Record &act = KM_ACT_RECORD(context());
    acts.clearBuffer();
    act.ACTIVITY_DATE = DAR.DATE1;
    act.ACTIVITY_TIME = 0;
    acts.setFrom(acts.info().keyIndex("DK_DATE"), 2);
}

bool CActivitySelection::PASTRANGE() const
{
    return DAR.SETKEY == 1 && KM_ACT_RECORD(const_cast<CActivitySelection *>(this)->context()).ACTIVITY_DATE > DAR.DATE2;
}

void CActivitySelection::ADDACTIVITY()
{
    abc::Context &db = context();
    const KM_ACT_Record &act = KM_ACT_RECORD(db);
    const QString contactName = KM_CONTACT_RECORD(db).NAME1.str();
    const QString companyName = KM_COMPANY_RECORD(db).COMPANY_NAME.str();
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
        m_snapshot.reset();
        return false;
    };
    if (!Access_KM_ACT(db).next().ok())
        return done();
    const KM_ACT_Record &act = KM_ACT_RECORD(db);
    const QString picture = SYSOBJ ? SYSOBJ->datePicture() : QStringLiteral("@d6");
    text = QString(QString::number(m_kept) + u' ' + rt::FORMAT(act.ACTIVITY_DATE, picture).trimmed() + u' '
        + rt::clip(act.SUBJECT1.str()))
               .left(40);
    if (PASTRANGE())
        return done();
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
    m_snapshot.reset();
    if (fill)
        if (const store::Error e = fill->commit()) {
            GV_CTERMS.showError(QStringLiteral("Unable to add the activity to the report."), e);
            return 1;
        }
    return aborted ? 1 : 0;
}
