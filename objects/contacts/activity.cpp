/*
 * Builds the time line of one contact and decides whether a single activity meets a set of
 * criteria; both take their input from DAR. INIT has to come first, as it opens the tables.
 * LOADHISTORY gathers entries from four sources into CONTACTACTQ and then sorts them by date and
 * time. VALIDATEACTIVITY judges the row that stands in the KM_ACT buffer and finishes by filling
 * the contact and company buffers. Record buffers are reached through the context and shared, so a
 * lookup here replaces whatever the table's buffer held before.
 */
#include "objects/contacts/activity.h"

#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/hv_notes.h"
#include "data/dictionary/tables/km_act.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_link2.h"
#include "data/dictionary/tables/km_mkta.h"
#include "data/dictionary/tables/km_mktp.h"
#include "data/dictionary/tables/km_mkts.h"
#include "data/dictionary/tables/km_mlog.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/dictionary/tables/km_pmboxm.h"
#include "data/framestatus.h"
#include "data/system.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/keyedread.h"
#include "util/textfns.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <set>

using namespace kmdata;

namespace
{

// TYPE1 of the KM_LINK2 rows that tie an activity (OID1) to a secondary contact (OID2).
// secondaryContacts reads these links from the activity's side, LOADHISTORY from the contact's
// side.
constexpr std::int16_t kSecondaryContact = 160;

// VALIDATEACTIVITY passes both sides of its text criteria through this, so a difference in letter
// case does not drop an activity.
QString upper(const QString &s)
{
    return rt::clip(s).toUpper();
}

// The date format for status bar messages: the system's own, or "@d6" when there is no system
// object or its format is blank.
QString datePicture(CVQXSYSTEM *system)
{
    const QString picture = system ? rt::clip(system->FM.DT.str()) : QString();
    return picture.isEmpty() ? QStringLiteral("@d6") : picture;
}

} // namespace

CCONTACTACTOBJ::CCONTACTACTOBJ(abc::Context &context)
    : CCONTACTOBJ(context)
{
}

CCONTACTACTOBJ::~CCONTACTACTOBJ() = default;

// Returns 0 when the base class and the tables opened, otherwise 1. OPENACTQFILE has to be set
// before the call, because it is looked at here and not again by LOADHISTORY.
std::int16_t CCONTACTACTOBJ::INIT(CVQXSYSTEM &system)
{
    bool ok = CCONTACTOBJ::INIT(system) == 0;
    // openTable stands before "&& ok" so that it still runs after an earlier failure. Swapping the
    // two would leave the remaining tables unopened as soon as one fails.
    for (abc::FileManager *fm : { &Access_KM_ACT(context()), &Access_KM_CTRL(context()), &Access_KM_CONTACT(context()),
             &Access_KM_COMPANY(context()), &Access_KM_LINK2(context()) })
        ok = openTable(*fm) && ok;
    if (OPENACTQFILE == 1)
        for (abc::FileManager *fm : { &Access_KM_MKTA(context()), &Access_KM_MKTS(context()),
                 &Access_KM_MKTP(context()), &Access_KM_MLOG(context()), &Access_KM_MSG(context()),
                 &Access_HV_NOTES(context()), &Access_KM_PMBOXM(context()), &Access_HV_MADDR(context()) })
            ok = openTable(*fm) && ok;
    DAR.SETKEY = 1;
    LOADACTTYPES();
    return ok ? 0 : 1;
}

// Fills the list of entry kinds. Apart from "ALL", the codes are those LOADHISTORY puts into
// ContactAct::ACTCODE, so a code changed here must change there too.
void CCONTACTACTOBJ::LOADACTTYPES()
{
    // Emptied first, so that a second INIT does not list the kinds twice.
    ACTTYPEQ.clear();
    for (const auto &[desc, code] :
        { std::pair { "All items", "ALL" }, { "Email using mailing list", "BEM" }, { "Calendar-Activity", "ACT" },
            { "Fax using mailing list", "FAX" }, { "Marketing plan", "MPL" }, { "Personal mailbox", "PMB" } }) {
        ActType t;
        t.DESC = QString::fromLatin1(desc);
        t.ACTCODE = QString::fromLatin1(code);
        ACTTYPEQ.push_back(t);
    }
}

// The comparison is exact: a lower-case "n" or a blank status gives "Undefined". The five letters
// are also the ones VALIDATEACTIVITY maps to DAR.SELSTATUS.
QString CCONTACTACTOBJ::STATUSTEXT(const QString &status)
{
    const QString s = rt::clip(status);
    if (s == u"N")
        return QStringLiteral("Not Started");
    if (s == u"C")
        return QStringLiteral("Completed");
    if (s == u"I")
        return QStringLiteral("In Progress");
    if (s == u"W")
        return QStringLiteral("Waiting on someone else");
    if (s == u"D")
        return QStringLiteral("Deferred");
    return QStringLiteral("Undefined");
}

// Looks the priority up among the "MD9" codes of KM_CTRL and returns the short text in DESC3. With
// the default codes of CCTRLOBJ::CREATEDEFAULTS, "2" gives "Med" and not "Medium". The KM_CTRL
// buffer holds the code's row afterwards.
QString CCONTACTACTOBJ::PRIORITYTEXT(const QString &priority)
{
    abc::FileManager &codes = Access_KM_CTRL(context());
    KM_CTRL_Record &code = KM_CTRL_RECORD(context());
    codes.clearBuffer();
    code.TYPE1 = "MD9";
    code.CODESTR = priority;
    if (!codes.fetch("PK_TYPE1").ok())
        return QStringLiteral("Undefined");
    return code.DESC3.str();
}

// Both intervals are counted in items, and 0 switches either one off. With every = 5 and pause =
// 50, count 10 only shows the text, while count 50 first yields and then shows it.
void CCONTACTACTOBJ::progress(int count, int every, int pause, const QString &text)
{
    // yield is empty by default, and calling an empty std::function throws, hence the test.
    if (pause > 0 && count % pause == 0 && yield)
        yield();
    if (every > 0 && count % every == 0)
        showFrameStatus(text);
}

// Returns the OID2 values of the activity's links, or an empty list when there are none. It moves
// the KM_LINK2 buffer but leaves KM_ACT alone.
std::vector<QString> CCONTACTACTOBJ::secondaryContacts(const QString &activityOid)
{
    std::vector<QString> found;
    abc::FileManager &links = Access_KM_LINK2(context());
    KM_LINK2_Record &link = KM_LINK2_RECORD(context());
    links.clearBuffer();
    link.TYPE1 = kSecondaryContact;
    link.OID1 = activityOid;
    links.setFrom(links.info().keyIndex("PK_OID1"), 2);
    // Type and activity are tested on each row, so the read ends at the first link that belongs to
    // another type or activity.
    while (links.next().ok() && link.TYPE1 == kSecondaryContact && kmcrm::sameKey(link.OID1.str(), activityOid))
        found.push_back(link.OID2.str());
    return found;
}

// Each source adds its entries in turn: activities, message log, marketing plans, mailbox. The
// list is sorted twice, once by code and OID to find duplicate mails and at the end by time. The
// tables of the last three sources are opened by INIT only when OPENACTQFILE is 1.
void CCONTACTACTOBJ::LOADHISTORY()
{
    CONTACTACTQ.clear();
    const QString contact = DAR.CONTACTOID.str();
    const rt::Date from = DAR.DATE1;
    const rt::Date to = DAR.DATE2;
    const QString picture = datePicture(SYSOBJ);
    // Runs on through the four sources, so the number in the status bar does not start again with
    // each. For the log it counts rows read, including those the date range then drops.
    int count = 0;

    // Activities: the contact's own by its key, then those that name it a secondary contact.
    abc::FileManager &acts = Access_KM_ACT(context());
    KM_ACT_Record &act = KM_ACT_RECORD(context());
    std::set<QString> seen;
    // Turns the activity in the KM_ACT buffer into an entry, or skips it. Each way of reading
    // below must therefore fill that buffer before calling it.
    const auto take = [&] {
        // Unless to-do items are wanted, activities from modules other than "MCR" are left out.
        if (DAR.INCLUDETODO == 0 && rt::clip(act.SRC_MODULE.str()) != u"MCR")
            return;
        // The primary read is already bounded by its key, but activities found through links can
        // have any date.
        if (act.ACTIVITY_DATE < from || act.ACTIVITY_DATE > to)
            return;
        // A contact can be both primary and secondary on one activity, or be linked to it twice.
        // The set of OIDs lets the activity in once.
        if (!seen.insert(rt::clip(act.OID.str())).second)
            return;
        ++count;
        progress(count, 5, 50,
            QStringLiteral("Read activity ") + QString::number(count) + u' ' + rt::FORMAT(act.ACTIVITY_DATE, picture)
                + rt::clip(act.SUBJECT1.str()).left(40));
        ContactAct e;
        e.DATE1 = act.ACTIVITY_DATE;
        e.TIME1 = act.ACTIVITY_TIME;
        e.ACTTYPE = act.ACTIVITY_TYPE.str();
        e.ACTDESC = VQXAPI_REMOVECRLF(0, act.COMMENTS.str()).left(1024);
        e.ACTCODE = "ACT";
        e.ACTUSERID = act.SALES_PERSON.str();
        e.OID = act.OID.str();
        CONTACTACTQ.push_back(e);
    };
    // The read starts at the contact's first activity on the from date, at time 0, and stops after
    // the to date. This relies on the key running in date order within a contact.
    acts.clearBuffer();
    act.CONTACT_PERSON = contact;
    act.ACTIVITY_DATE = from;
    act.ACTIVITY_TIME = 0;
    acts.setFrom(acts.info().keyIndex("DK_CONT"));
    while (acts.next().ok() && act.CONTACT_PERSON == contact && act.ACTIVITY_DATE <= to)
        take();
    // The OIDs are collected before any activity is read, so the link scan is over by the time
    // take runs and may yield.
    std::vector<QString> secondary;
    {
        abc::FileManager &links = Access_KM_LINK2(context());
        KM_LINK2_Record &link = KM_LINK2_RECORD(context());
        links.clearBuffer();
        link.OID2 = contact;
        links.setFrom(links.info().keyIndex("DK_OID2"), 1);
        // The key is narrowed by contact alone, so links of other types turn up as well and are
        // passed over without ending the read.
        while (links.next().ok() && kmcrm::sameKey(link.OID2.str(), contact))
            if (link.TYPE1 == kSecondaryContact)
                secondary.push_back(link.OID1.str());
    }
    // Those activities are read by one statement over their OIDs and taken in the links' order.
    std::vector<store::Value> oids(secondary.begin(), secondary.end());
    // Lists the column numbers 0, 1, 2 and so on up to the table's last. As a column's place in
    // the result then equals its own number, oidColumn can index the values directly and fromRow
    // gets a full row.
    std::vector<int> columns(std::size_t(acts.info().store.columnCount));
    std::iota(columns.begin(), columns.end(), 0);
    std::vector<store::SliceRow> named;
    const int oidColumn = acts.columnOf("OID");
    if (!oids.empty() && acts.table()
        && store::readKeyedIn(*acts.table(), acts.info().keyIndex("PK_OID"), oids, store::Condition::all(), columns, named)
               .ok()) {
        // Maps each OID to its place in the result, so the rows can be taken in link order
        // whatever order the statement returned them in. An OID without a row is passed over.
        std::map<QString, std::size_t> byOid;
        for (std::size_t i = 0; i < named.size(); ++i)
            byOid.emplace(rt::clip(store::asText(named[i].values[std::size_t(oidColumn)])), i);
        for (const QString &oid : secondary) {
            const auto it = byOid.find(rt::clip(oid));
            if (it == byOid.end())
                continue;
            // Puts the row into the KM_ACT buffer, which is where take looks for it.
            acts.info().fromRow(named[it->second].values, &act);
            take();
        }
    } else {
        // Reached when there are no links, when the table is not available or when the joint read
        // failed. With no links the loop does nothing; otherwise each activity is fetched by
        // itself, with the same outcome for take.
        for (const QString &oid : secondary) {
            acts.clearBuffer();
            act.OID = oid;
            if (acts.fetch("PK_OID").ok())
                take();
        }
    }
    if (yield)
        yield();

    // Broadcast e-mails and mass faxes of the message log.
    abc::FileManager &logs = Access_KM_MLOG(context());
    KM_MLOG_Record &log = KM_MLOG_RECORD(context());
    // The log rows are copied out first, so this scan is finished before progress can call yield.
    std::vector<KM_MLOG_Record> rows;
    logs.clearBuffer();
    log.CONTACT_PERSON = contact;
    logs.setFrom(logs.info().keyIndex("DK_CONT"));
    while (logs.next().ok() && log.CONTACT_PERSON == contact)
        rows.push_back(log);
    abc::FileManager &notes = Access_HV_NOTES(context());
    HV_NOTES_Record &note = HV_NOTES_RECORD(context());
    abc::FileManager &messages = Access_KM_MSG(context());
    KM_MSG_Record &message = KM_MSG_RECORD(context());
    for (const KM_MLOG_Record &row : rows) {
        ++count;
        progress(count, 5, 30, QStringLiteral("Read log ") + QString::number(count));
        ContactAct e;
        e.OID = row.SOID;
        // SYSTEM1 decides where the description is kept: "F" points to a note in HV_NOTES,
        // anything else to a message in KM_MSG. SOID is the key in both cases.
        if (rt::clip(row.SYSTEM1.str()) == u"F") {
            e.ACTTYPE = "Fax using mailing list";
            e.ACTCODE = "FAX";
            notes.clearBuffer();
            note.OID = row.SOID;
            if (notes.fetch("PK_OID").ok()) {
                // The log row itself is not dated here; the range is tested against the note's
                // creation date. A row whose note is missing has no date to test, so it stays in
                // with date 0 and sorts ahead of the dated entries.
                if (note.DATE_CREATED < from || note.DATE_CREATED > to)
                    continue;
                e.DATE1 = note.DATE_CREATED;
                e.TIME1 = note.TIME_CREATED;
                e.ACTDESC = note.SUBJECT1.str();
                e.ACTUSERID = note.CREATED_BY.str();
            } else {
                e.ACTDESC = "Description record not found";
            }
        } else {
            const bool mail = rt::clip(row.SYSTEM1.str()) == u"E";
            e.ACTTYPE = "Email using mailing list";
            e.ACTCODE = "BEM";
            messages.clearBuffer();
            message.OID = row.SOID;
            if (messages.fetch("PK_OID").ok()) {
                // Here the date of the message's last update counts, not that of its creation.
                if (message.DATE_UPDATED < from || message.DATE_UPDATED > to)
                    continue;
                e.DATE1 = message.DATE_UPDATED;
                e.TIME1 = message.TIME_UPDATED;
                e.ACTDESC = message.MSG_NAME.str();
                e.ACTUSERID = message.UPDATE_BY.str();
            } else {
                // A missing message leaves the kind in doubt unless the log row says "E", so the
                // type text is replaced while the code stays "BEM".
                if (!mail)
                    e.ACTTYPE = "Undefine activity";
                e.ACTDESC = "Description record not found";
            }
        }
        CONTACTACTQ.push_back(e);
    }

    // Marketing-plan steps.
    abc::FileManager &actions = Access_KM_MKTA(context());
    KM_MKTA_Record &action = KM_MKTA_RECORD(context());
    // Copied out for the same reason as the log rows: progress may yield at every thirtieth item.
    std::vector<KM_MKTA_Record> steps;
    actions.clearBuffer();
    action.CONTACT_OID = contact;
    action.ACTION_DATE = from;
    actions.setFrom(actions.info().keyIndex("DK_CONTACT"));
    while (actions.next().ok() && kmcrm::sameKey(action.CONTACT_OID.str(), contact) && action.ACTION_DATE <= to)
        steps.push_back(action);
    abc::FileManager &plans = Access_KM_MKTP(context());
    KM_MKTP_Record &plan = KM_MKTP_RECORD(context());
    abc::FileManager &planSteps = Access_KM_MKTS(context());
    KM_MKTS_Record &planStep = KM_MKTS_RECORD(context());
    for (const KM_MKTA_Record &row : steps) {
        ++count;
        progress(count, 1, 30, QStringLiteral("Read marketing plan ") + QString::number(count));
        // A state other than "Y" or "N" is shown as none rather than the previous row's.
        QString state;
        if (rt::clip(row.STAT.str()) == u"Y")
            state = QStringLiteral("(done)");
        else if (rt::clip(row.STAT.str()) == u"N")
            state = QStringLiteral("(not done)");
        ContactAct e;
        e.ACTTYPE = "Marketing plan";
        plans.clearBuffer();
        plan.OID = row.PLAN_OID;
        if (plans.fetch("PK_OID").ok()) {
            planSteps.clearBuffer();
            // A plan step is found by the plan's OID together with the step. If it is missing, the
            // action text stays empty and the entry is still added.
            planStep.SOID = plan.OID;
            planStep.STEP1 = row.STEP1;
            QString stepAction;
            if (planSteps.fetch("PK_STEP").ok())
                stepAction = rt::clip(planStep.ACTION1.str());
            // For a plan "Spring", step "2", action "Call" and state "Y" this gives "Spring Step=2
            // Call (done)".
            e.ACTDESC = rt::clip(plan.PLAN_NAME.str()) + QStringLiteral(" Step=") + rt::clip(row.STEP1.str()) + u' '
                + stepAction + u' ' + state;
        } else {
            e.ACTDESC = "Marketing plan record not found";
        }
        e.DATE1 = row.ACTION_DATE;
        e.TIME1 = row.ACTION_TIME;
        e.ACTCODE = "MPL";
        e.ACTUSERID = row.ACTION_BY.str();
        // The OID is that of the plan, so several steps of one plan share it. It does not identify
        // the single step.
        e.OID = row.PLAN_OID;
        CONTACTACTQ.push_back(e);
    }

    // Mails of the personal mailbox from the contact's addresses, each once.
    const auto byCodeAndOid = [](const ContactAct &a, const ContactAct &b) {
        const int c = QString::compare(rt::clip(a.ACTCODE.str()), rt::clip(b.ACTCODE.str()));
        return c != 0 ? c < 0 : rt::clip(a.OID.str()) < rt::clip(b.OID.str());
    };
    // The binary search for mails needs the list in this order. "PMB" sorts after the other four
    // codes, so mails gather at the end.
    std::stable_sort(CONTACTACTQ.begin(), CONTACTACTQ.end(), byCodeAndOid);
    abc::FileManager &addresses = Access_HV_MADDR(context());
    HV_MADDR_Record &address = HV_MADDR_RECORD(context());
    std::vector<QString> senders;
    addresses.clearBuffer();
    address.SOID = contact;
    addresses.setFrom(addresses.info().keyIndex("PK_SOID"), 1);
    while (addresses.next().ok() && kmcrm::sameKey(address.SOID.str(), contact)) {
        if (rt::clip(address.SRC_MODULE.str()).compare(u"MCR", Qt::CaseInsensitive) != 0)
            continue;
        const QString type = address.TYPE1.str();
        // The sixth character must be a digit from 1 to 5: a type such as "xxxxx3" passes, while
        // "xxxxx6" and the five characters "xxxxx" do not. The length is tested first because
        // at(5) needs six characters.
        if (type.size() < 6 || type.at(5) < u'1' || type.at(5) > u'5' || address.E_ADDRESS.isBlank())
            continue;
        senders.push_back(rt::clip(address.E_ADDRESS.str()));
    }
    abc::FileManager &mailbox = Access_KM_PMBOXM(context());
    KM_PMBOXM_Record &mail = KM_PMBOXM_RECORD(context());
    const QString user = SYSOBJ ? SYSOBJ->UP.USERID.str() : QString();
    // The addresses were collected beforehand, so each mailbox scan runs on its own. A sender with
    // several stored addresses gets one scan for each.
    for (const QString &sender : senders) {
        mailbox.clearBuffer();
        mail.MAIL_FROM_ADDR = sender;
        mailbox.setFrom(mailbox.info().keyIndex("DK_MAIL_FROM_STR"));
        while (mailbox.next().ok() && kmcrm::sameKey(mail.MAIL_FROM_ADDR.str(), sender)) {
            if (mail.REC_DATE < from || mail.REC_DATE > to)
                continue;
            ContactAct e;
            e.ACTCODE = "PMB";
            e.OID = mail.OID.str();
            // lower_bound returns the first entry that does not sort before e. If e does not sort
            // before that entry either, the two are equal and the mail is already listed, for
            // instance because the same address is stored twice.
            const auto at = std::lower_bound(CONTACTACTQ.begin(), CONTACTACTQ.end(), e, byCodeAndOid);
            if (at != CONTACTACTQ.end() && !byCodeAndOid(e, *at))
                continue;
            e.DATE1 = mail.REC_DATE;
            e.TIME1 = mail.REC_TIME;
            const QString kind = rt::clip(mail.TYPE1.str());
            e.ACTTYPE = kind == u"1" ? "Personal Mailbox-Received"
                : kind == u"2"       ? "Personal Mailbox-Outbox"
                : kind == u"3"       ? "Personal Mailbox-Sent"
                                     : "Personal Mailbox";
            e.ACTDESC = mail.SUBJ.str();
            e.ACTUSERID = user;
            // Inserting at the found place keeps the list sorted for the next search. The
            // insertion makes the iterator invalid, so it must not be used after this.
            CONTACTACTQ.insert(at, e);
            ++count;
            progress(count, 5, 30, rt::clip(mail.SUBJ.str()).left(80));
        }
    }

    showFrameStatus(QStringLiteral("Sorting activity records "));
    // Being stable, this sort leaves entries of the same date and time in their code and OID
    // order, so an activity comes before a marketing step of the same moment.
    std::stable_sort(CONTACTACTQ.begin(), CONTACTACTQ.end(), [](const ContactAct &a, const ContactAct &b) {
        return a.DATE1 != b.DATE1 ? a.DATE1 < b.DATE1 : a.TIME1 < b.TIME1;
    });
    showFrameStatus(QString());
}

// An empty selection matches no contact, so choosing by contact with nothing selected drops each
// activity.
bool CCONTACTACTOBJ::selected(const QString &contactOid) const
{
    return std::any_of(DAR.CONTACTSELECTEDQ.begin(), DAR.CONTACTSELECTEDQ.end(),
        [&](const SelectedContact &c) { return kmcrm::sameKey(c.OID.str(), contactOid); });
}

// Works from the CONTACT_PERSON of the KM_ACT buffer, so that buffer must still hold the activity.
void CCONTACTACTOBJ::loadContactAndCompany()
{
    abc::FileManager &companies = Access_KM_COMPANY(context());
    const QString oid = KM_ACT_RECORD(context()).CONTACT_PERSON.str();
    if (!FETCH(oid)) {
        // Both buffers are blanked when the contact is not found, so a report does not show the
        // previous activity's contact or company with this one.
        Access_KM_CONTACT(context()).clearBuffer();
        companies.clearBuffer();
        return;
    }
    companies.clearBuffer();
    KM_COMPANY_RECORD(context()).OID = KM_CONTACT_RECORD(context()).COM_OID;
    if (!companies.fetch("PK_OID").ok())
        companies.clearBuffer();
}

// Goes through the criteria in turn and returns 1 at the first mismatch. A criterion counts only
// while its SEL flag is 1. The cheap comparisons come first; the link table is read only if the
// contact choice asks for it.
std::int16_t CCONTACTACTOBJ::VALIDATEACTIVITY()
{
    const KM_ACT_Record act = KM_ACT_RECORD(context());
    if (DAR.INCLUDETODO == 0 && rt::clip(act.SRC_MODULE.str()) != u"MCR")
        return 1;
    if (DAR.SELACTIVITY_TYPE == 1 && upper(act.ACTIVITY_TYPE.str()) != upper(DAR.ACTIVITY_TYPE.str()))
        return 1;
    if (DAR.SELPROJ == 1 && upper(act.MARKET_SRC.str()) != upper(DAR.PROJ.str()))
        return 1;
    if (DAR.SELASSIGN_TO == 1 && upper(act.SALES_PERSON.str()) != upper(DAR.ASSIGN_TO.str()))
        return 1;
    if (DAR.SELASSIGN_DATE == 1 && act.ASSIGN_DATE != DAR.ASSIGN_DATE1)
        return 1;
    if (DAR.SELPROJ_DUE == 1 && act.PROJ_DUE != DAR.PROJ_DUE1)
        return 1;
    // A secondary contact qualifies the activity like the primary one: the status test and the
    // loading of contact and company apply to it as well.
    const auto throughSecondary = [&] {
        for (const QString &oid : secondaryContacts(act.OID.str()))
            if (selected(oid))
                return true;
        return false;
    };
    // 1 accepts a selected contact in either role, 2 as primary only, 3 as secondary only, and any
    // other value sets no condition on the contact. In case 1 the links are read only if the
    // primary contact is not selected.
    switch (DAR.SELCONTACT) {
    case 1:
        if (!selected(act.CONTACT_PERSON.str()) && !throughSecondary())
            return 1;
        break;
    case 2:
        if (!selected(act.CONTACT_PERSON.str()))
            return 1;
        break;
    case 3:
        if (!throughSecondary())
            return 1;
        break;
    default:
        break;
    }
    std::int16_t result = 0;
    // The order of the letters has to match that of DAR.SELSTATUS: "I" is at index 2 and is
    // governed by SELSTATUS[2].
    static const QString letters = QStringLiteral("NCIWD");
    const QString stat = rt::clip(act.STAT.str());
    // The length test matters because indexOf finds an empty text at 0, so a blank status would be
    // taken for "N". A blank or unknown status gets -1 and is not dropped.
    const int index = stat.size() == 1 ? int(letters.indexOf(stat)) : -1;
    if (index >= 0 && DAR.SELSTATUS[std::size_t(index)] == 0)
        result = 1;
    // Also runs when the status has just set the result to 1. The earlier returns skip it and
    // leave the contact and company buffers as they were.
    loadContactAndCompany();
    return result;
}
