/*
 * Computes and words the dates of marketing plan steps, keeps their numbers in order, and gathers
 * what the lists show of a contact. Database lookups share one pattern: open the file, clear its
 * record buffer, fill the key fields, fetch, then copy out what is needed. Those buffers belong to
 * the context, so the reading methods save and restore them, while deleteMarketingPlan and
 * saveMarketingAction work directly on the live ones. Changes run in a transaction whose commit is
 * the last act, so an earlier return leaves it uncommitted.
 */
#include "trade/objects/marketingplan.h"

#include "objects/contacts/email.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/hv_comm.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/a_km_mkts.h"
#include "data/dictionary/tables/km_docs.h"
#include "data/dictionary/tables/km_mktp.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/relationmanager.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"

#include <algorithm>

namespace kmtrade
{

namespace
{

// Puts a table's record buffer back as it was when the scope ends: the lookups below read through
// buffers that a list or form of the same context may be showing.
template <class R>
class KeptBuffer
{
public:
    // The record is copied by value here, so the guard must be built before the first clearBuffer
    // or key assignment; later it would save the lookup's values instead of the caller's.
    explicit KeptBuffer(abc::FileManager &file)
        : m_file(file)
        , m_kept(file.rec<R>())
    {
    }
    // Only the record is assigned back; nothing here restores the file's read position.
    ~KeptBuffer() { m_file.rec<R>() = m_kept; }
    // A copied guard would write the old record back a second time, at the end of its own scope.
    KeptBuffer(const KeptBuffer &) = delete;
    KeptBuffer &operator=(const KeptBuffer &) = delete;

private:
    abc::FileManager &m_file;
    R m_kept;
};

// Both ids are clipped and letter case is ignored, so padding does not end a walk early. Two blank
// ids count as equal.
bool sameOid(const QString &a, const QString &b)
{
    return rt::clip(a).compare(rt::clip(b), Qt::CaseInsensitive) == 0;
}

// Reads the steps of a plan through the alias, in key order; stops when `visit` says so.
template <class Visit>
store::Error eachStep(abc::Context &db, const QString &planOid, Visit visit)
{
    abc::FileManager &steps = kmdata::Access_A_KM_MKTS(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(steps))
        return e;
    auto &mks = steps.rec<kmdata::KM_MKTS_Record>();
    // Clearing leaves STEP1 blank, so the walk starts from the plan's id alone and not from a
    // number left by an earlier read.
    steps.clearBuffer();
    mks.SOID = planOid;
    steps.setFrom(steps.info().keyIndex("PK_STEP"), 1);
    // The key runs on into other plans' steps, so SOID is tested before each visit. The visitor is
    // handed the live buffer: it must copy what it keeps, and a fetch through the same alias would
    // overwrite the row.
    while (steps.next().ok() && sameOid(mks.SOID.str(), planOid))
        if (!visit(mks))
            break;
    return {};
}

// The step of a plan with a number, read into the alias's buffer.
store::Error fetchStep(abc::FileManager &steps, const QString &planOid, const QString &number)
{
    auto &mks = steps.rec<kmdata::KM_MKTS_Record>();
    steps.clearBuffer();
    mks.SOID = planOid;
    mks.STEP1 = number;
    return steps.fetch("PK_STEP");
}

// The test is a real fetch and replaces the alias's buffer, so the caller needs a KeptBuffer
// around it.
bool stepExists(abc::FileManager &steps, const QString &planOid, const QString &number)
{
    return fetchStep(steps, planOid, number).ok();
}

} // namespace

rt::Date marketingStepDate(rt::Date start, int months, int weeks, int days, int weekendRule)
{
    return GV_CTERMS.FUTUREDATE(start, 0, months, weeks, days, std::int16_t(weekendRule));
}

// Takes the schedule from the step's own fields, so a stored step and loose values get their date
// by the same rule.
rt::Date marketingStepDate(rt::Date start, const kmdata::KM_MKTS_Record &step)
{
    return marketingStepDate(start, step.NMONTHS, step.NWEEKS, step.NDAYS, step.ADD_DAY);
}

QString marketingScheduleText(int months, int weeks, int days, int weekendRule)
{
    QString text;
    if (months != 0)
        text = QString::number(months) + u'm';
    // Each later part brings its own separating blank even when nothing precedes it: 0 months and
    // 2 weeks give " 2w", which the loop at the end turns into "2w".
    if (weeks != 0)
        text = rt::clip(text) + u' ' + QString::number(weeks) + u'w';
    if (days != 0)
        text = rt::clip(text) + u' ' + QString::number(days) + u'd';
    if (weekendRule == 1)
        text = rt::clip(text) + QStringLiteral("(Mon)");
    else if (weekendRule == 2)
        text = rt::clip(text) + QStringLiteral("(Fri)");
    while (text.startsWith(u' '))
        text.remove(0, 1);
    return text;
}

QString marketingDaysText(rt::Date today, rt::Date date)
{
    std::int32_t days = 0;
    QString text;
    // Only the text is used; the count in days is there because the call fills both. An empty text
    // is taken to mean the same day.
    GV_CTERMS.DAYSDIFF(today, date, days, text);
    return text.isEmpty() ? QStringLiteral("Today") : text;
}

// The formatted date is trimmed so that padding from the picture does not widen the gap after the
// comma.
QString marketingDayAndDate(rt::Date date, const QString &picture)
{
    return rt::clip(GV_CTERMS.WEEKDAYDESC(QStringLiteral("E"), date)) + QStringLiteral(", ")
        + rt::FORMAT(date, picture).trimmed();
}

std::optional<long long> marketingStepValue(const QString &number)
{
    const QString text = number.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // A single character outside 0 to 9 rules the number out, so "-3", "2a" and "~1" have no
    // value, while "007" gives 7.
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    return text.toLongLong();
}

std::vector<kmdata::KM_MKTS_Record> marketingPlanSteps(abc::Context &db, const QString &planOid)
{
    std::vector<kmdata::KM_MKTS_Record> out;
    // The guard is built before eachStep, which clears this same buffer.
    KeptBuffer<kmdata::KM_MKTS_Record> kept(kmdata::Access_A_KM_MKTS(db));
    // A file that cannot be opened has been shown: the plan then shows no steps.
    (void)eachStep(db, planOid, [&](const kmdata::KM_MKTS_Record &step) {
        out.push_back(step);
        return true;
    });
    // Steps "10", "2" and "B" come out as "2", "10", "B". When just one of the two is numeric it
    // goes first, which keeps the ordering consistent for the sort. Equal values such as "2" and
    // "02" stay in key order because the sort is stable.
    std::stable_sort(out.begin(), out.end(), [](const kmdata::KM_MKTS_Record &a, const kmdata::KM_MKTS_Record &b) {
        const auto va = marketingStepValue(a.STEP1.str());
        const auto vb = marketingStepValue(b.STEP1.str());
        if (va && vb)
            return *va < *vb;
        if (va || vb)
            return bool(va);
        return a.STEP1.str().compare(b.STEP1.str(), Qt::CaseInsensitive) < 0;
    });
    return out;
}

QString nextMarketingStepNumber(abc::Context &db, const QString &planOid)
{
    long long highest = 0;
    KeptBuffer<kmdata::KM_MKTS_Record> kept(kmdata::Access_A_KM_MKTS(db));
    // A file that cannot be opened has been shown: the numbers then start at 1.
    (void)eachStep(db, planOid, [&](const kmdata::KM_MKTS_Record &step) {
        // Numbers without a numeric value are passed over: "1", "7" and "A" give "8". Gaps are not
        // filled.
        if (const auto v = marketingStepValue(step.STEP1.str()))
            highest = std::max(highest, *v);
        return true;
    });
    return QString::number(highest + 1);
}

store::Error swapMarketingSteps(abc::Context &db, const QString &planOid, const QString &first, const QString &second)
{
    abc::FileManager &steps = kmdata::Access_A_KM_MKTS(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(steps))
        return e;
    // Declared before the transaction, so it is destroyed after it: the caller's record comes back
    // once the unit has ended.
    KeptBuffer<kmdata::KM_MKTS_Record> kept(steps);
    auto &mks = steps.rec<kmdata::KM_MKTS_Record>();
    store::Transaction unit(db.session(), { steps.fileName() });
    if (!unit.ok())
        return unit.error();
    // A parking number no step of the plan carries; a real step "999" stays where it is.
    QString parking;
    // Tries "~1", "~2" and so on. The tilde keeps a candidate from being a numeric step number.
    for (int n = 1; parking.isEmpty(); ++n) {
        const QString candidate = QStringLiteral("~") + QString::number(n);
        if (!stepExists(steps, planOid, candidate))
            parking = candidate;
    }
    // The whole stored step is fetched before STEP1 is changed, so the update carries the step's
    // other fields along unchanged.
    const auto renumber = [&](const QString &from, const QString &to) -> store::Error {
        if (store::Error e = fetchStep(steps, planOid, from))
            return e;
        mks.STEP1 = to;
        return steps.update();
    };
    // The order matters: each target number must be free before a step moves to it. Exchanging 2
    // and 5 runs 2 to "~1", 5 to 2, then "~1" to 5. Without the parking step, two steps of the
    // plan would share one PK_STEP key.
    if (store::Error e = renumber(first, parking))
        return e;
    if (store::Error e = renumber(second, first))
        return e;
    if (store::Error e = renumber(parking, second))
        return e;
    return unit.commit();
}

store::Error deleteMarketingSteps(abc::Context &db, const QString &planOid)
{
    abc::FileManager &steps = kmdata::Access_A_KM_MKTS(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(steps))
        return e;
    KeptBuffer<kmdata::KM_MKTS_Record> kept(steps);
    store::Transaction unit(db.session(), { steps.fileName() });
    if (!unit.ok())
        return unit.error();
    // The numbers are gathered first because the deletions fetch through the same alias and buffer
    // that the walk reads from.
    QStringList numbers;
    const auto collect = [&](const kmdata::KM_MKTS_Record &step) {
        numbers.append(step.STEP1.str());
        return true;
    };
    if (store::Error e = eachStep(db, planOid, collect))
        return e;
    for (const QString &number : numbers) {
        // Each step is fetched again so that the buffer holds the very row that remove is to
        // delete.
        if (store::Error e = fetchStep(steps, planOid, number))
            return e;
        if (store::Error e = steps.remove())
            return e;
    }
    return unit.commit();
}

store::Error deleteMarketingPlan(abc::Context &db)
{
    abc::RelationManager &plans = kmdata::Relate_KM_MKTP(db);
    abc::FileManager &steps = kmdata::Access_KM_MKTS(db);
    abc::FileManager &actions = kmdata::Access_KM_MKTA(db);
    // All three files are opened before the transaction, which names them together, so a file that
    // cannot be opened stops the deletion before it starts.
    for (abc::FileManager *f : { &plans.file(), &steps, &actions })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*f))
            return e;
    store::Transaction unit(db.session(), { plans.file().fileName(), steps.fileName(), actions.fileName() });
    if (!unit.ok())
        return unit.error();
    // Nothing here removes steps or actions one by one; that is left to the relation manager's
    // delete, inside this transaction.
    if (store::Error e = plans.deleteRecord())
        return e;
    return unit.commit();
}

QString marketingStepDocument(abc::Context &db, std::int16_t kind, const QString &oid)
{
    if (rt::clip(oid).isEmpty())
        return QString();
    if (kind == StepEmail) {
        abc::FileManager &messages = kmdata::Access_KM_MSG(db);
        if (GV_CHKOPEN.OPENFILE(messages))
            return QString();
        KeptBuffer<kmdata::KM_MSG_Record> kept(messages);
        messages.clearBuffer();
        kmdata::KM_MSG_RECORD(db).OID = oid;
        // The returned text is built before the guard's destructor puts the old record back, so it
        // still comes from the fetched message.
        return messages.fetch("PK_OID").ok() ? rt::clip(kmdata::KM_MSG_RECORD(db).MSG_NAME.str()) : QString();
    }
    if (kind == StepFax || kind == StepLetter) {
        abc::FileManager &documents = kmdata::Access_KM_DOCS(db);
        if (GV_CHKOPEN.OPENFILE(documents))
            return QString();
        KeptBuffer<kmdata::KM_DOCS_Record> kept(documents);
        documents.clearBuffer();
        kmdata::KM_DOCS_RECORD(db).OID = oid;
        return documents.fetch("PK_OID").ok() ? rt::clip(kmdata::KM_DOCS_RECORD(db).DESC1.str()) : QString();
    }
    return QString();
}

MarketingContactColumns marketingContactColumns(
    abc::Context &db, const QString &contactOid, const QString &companyOid, const QString &sourceModule)
{
    // The three lookups are independent: one that fails leaves its own columns blank and the
    // others still run.
    MarketingContactColumns out;
    abc::FileManager &companies = kmdata::Access_KM_COMPANY(db);
    if (!rt::clip(companyOid).isEmpty() && !GV_CHKOPEN.OPENFILE(companies)) {
        KeptBuffer<kmdata::KM_COMPANY_Record> kept(companies);
        companies.clearBuffer();
        kmdata::KM_COMPANY_RECORD(db).OID = companyOid;
        if (companies.fetch("PK_OID").ok())
            out.company = rt::clip(kmdata::KM_COMPANY_RECORD(db).COMPANY_NAME.str());
    }
    abc::FileManager &comm = kmdata::Access_HV_COMM(db);
    if (!GV_CHKOPEN.OPENFILE(comm)) {
        KeptBuffer<kmdata::HV_COMM_Record> kept(comm);
        auto &hvm = kmdata::HV_COMM_RECORD(db);
        comm.clearBuffer();
        hvm.SOID = contactOid;
        // The id alone does not pick the row: type and source module are set as well before the
        // fetch.
        hvm.TYPE1 = QStringLiteral("COMM");
        hvm.SRC_MODULE = sourceModule;
        if (comm.fetch("PK_SOID").ok()) {
            // Cut to 20 characters first and clipped after, so a blank left at the cut is dropped
            // too.
            out.phone = rt::clip(hvm.PHONE1.str().left(20));
            out.fax = rt::clip(hvm.FAX1.str().left(20));
        }
    }
    CEMAILADDRESS email(db);
    if (email.INIT(GV_CSYSTEM) == 0) {
        email.LOAD(contactOid, sourceModule);
        out.email = rt::clip(email.defaultAddress());
    }
    return out;
}

std::vector<MarketingActionRow> marketingContactActions(abc::Context &db, const QString &contactOid)
{
    std::vector<MarketingActionRow> out;
    abc::FileManager &actions = kmdata::Access_KM_MKTA(db);
    abc::FileManager &plans = kmdata::Access_KM_MKTP(db);
    abc::FileManager &steps = kmdata::Access_A_KM_MKTS(db);
    // One file that cannot be opened gives an empty list, not rows with parts missing.
    for (abc::FileManager *f : { &actions, &plans, &steps })
        if (GV_CHKOPEN.OPENFILE(*f))
            return out;
    KeptBuffer<kmdata::KM_MKTA_Record> keptActions(actions);
    KeptBuffer<kmdata::KM_MKTP_Record> keptPlans(plans);
    KeptBuffer<kmdata::KM_MKTS_Record> keptSteps(steps);
    auto &mka = actions.rec<kmdata::KM_MKTA_Record>();
    actions.clearBuffer();
    mka.CONTACT_OID = contactOid;
    actions.setFrom(actions.info().keyIndex("DK_CONTACT"), 1);
    // Actions are copied out in a first pass and looked up in a second, so the walk is finished
    // before other reads begin.
    while (actions.next().ok() && sameOid(mka.CONTACT_OID.str(), contactOid)) {
        MarketingActionRow row;
        row.action = mka;
        out.push_back(std::move(row));
    }
    auto &mkp = plans.rec<kmdata::KM_MKTP_Record>();
    auto &mks = steps.rec<kmdata::KM_MKTS_Record>();
    for (MarketingActionRow &row : out) {
        plans.clearBuffer();
        mkp.OID = row.action.PLAN_OID;
        if (plans.fetch("PK_OID").ok())
            row.planName = rt::clip(mkp.PLAN_NAME.str());
        // A step that is gone keeps its row in the list, with stepFound false and both step texts
        // blank. The step's kind and message id are read from the buffer this fetch has just
        // filled.
        if (fetchStep(steps, row.action.PLAN_OID.str(), row.action.STEP1.str()).ok()) {
            row.stepFound = true;
            row.stepAction = rt::clip(mks.ACTION1.str());
            row.document = marketingStepDocument(db, mks.TYPE1, mks.MSG_OID.str());
        }
    }
    return out;
}

store::Error saveMarketingAction(abc::Context &db, const kmdata::KM_MKTA_Record &changes)
{
    // A copy: the changes usually sit in the very buffer the stored record is read into.
    const kmdata::KM_MKTA_Record edited = changes;
    abc::FileManager &actions = kmdata::Access_KM_MKTA(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(actions))
        return e;
    auto &mka = actions.rec<kmdata::KM_MKTA_Record>();
    store::Transaction unit(db.session(), { actions.fileName() });
    if (!unit.ok())
        return unit.error();
    actions.clearBuffer();
    mka.OID = edited.OID;
    // clearBuffer has already wiped what the form was showing, so on a failed fetch the edited
    // values are put back before the error is returned.
    if (store::Error e = actions.fetch("PK_OID")) {
        mka = edited;
        return e;
    }
    // The changes are laid over the freshly fetched record, so fields not listed here keep their
    // stored values even if `changes` holds others. After success the buffer holds this merged
    // record.
    mka.STEP1 = edited.STEP1;
    mka.ACTION_BY = edited.ACTION_BY;
    mka.ACTION_DATE = edited.ACTION_DATE;
    mka.ACTION_TIME = edited.ACTION_TIME;
    mka.STAT = edited.STAT;
    if (store::Error e = actions.update())
        return e;
    return unit.commit();
}

} // namespace kmtrade
