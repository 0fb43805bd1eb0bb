/*
 * Builds two landscape listings, the marketing plans with their steps and the plan actions by
 * date, together with the prompts that ask for their ranges. A command copies the remembered
 * ranges, runs its prompt on the copy, stores the answers and hands them to a new report. Both
 * reports share a base that owns the layout, the page heading and the database context. The plan
 * listing collects its rows before printing, while the action listing works through one date at a
 * time: it filters the actions, adds them to a work table and reads them back in time order.
 */
#include "reports/kmrpta/marketing/planreports.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_docs.h"
#include "data/dictionary/tables/km_mkta.h"
#include "data/dictionary/tables/km_mktp.h"
#include "data/dictionary/tables/km_mkts.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/dictionary/tables/user_sys.h"
#include "data/dictionary/tables/wkmplna.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/layout.h"
#include "platform/report/run.h"
#include "platform/report/writer.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "reports/frame/reportframe.h"
#include "reports/frame/worktable.h"
#include "reports/kmrpta.h"
#include "reports/kmrpta/sales/salesoptions.h"
#include "sys/admin/userwindows.h"
#include "sys/lookups/contacts.h"
#include "sys/lookups/maillookups.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMutex>
#include <QMutexLocker>
#include <QRadioButton>

#include <algorithm>
#include <functional>
#include <map>

using namespace kmdata;

namespace kmrpta
{

// Both ends are included and a blank end is open. A blank low end needs no test of its own, since
// no text compares below the empty one; a blank high end does, or it would shut out every value.
// "Baker" lies in "B" to "C", but "Carter" does not, because it sorts after "C": the high end is
// compared as a whole, not as a prefix.
bool planInRange(const QString &value, const QString &low, const QString &high, Qt::CaseSensitivity cs)
{
    const QString v = rt::clip(value);
    if (v.compare(rt::clip(low), cs) < 0)
        return false;
    const QString h = rt::clip(high);
    return h.isEmpty() || v.compare(h, cs) <= 0;
}

// Parts that are zero are left out: 1, 2, 3 with rule 1 gives "1m 2w 3d(Mon)", and 0, 2, 0 with
// rule 0 gives "2w", the leading blank being trimmed at the end. A step with nothing set gives an
// empty text. The result is cut at 26 characters.
QString planSchedule(int months, int weeks, int days, int weekendRule)
{
    QString text;
    if (months != 0)
        text += QString::number(months) + u'm';
    if (weeks != 0)
        text += u' ' + QString::number(weeks) + u'w';
    if (days != 0)
        text += u' ' + QString::number(days) + u'd';
    if (weekendRule == 1)
        text += QStringLiteral("(Mon)");
    else if (weekendRule == 2)
        text += QStringLiteral("(Fri)");
    return text.trimmed().left(26);
}

// Anything but "N" reads "Yes", a blank status included.
QString planDone(const QString &stat)
{
    return rt::clip(stat) == u"N" ? QStringLiteral("No") : QStringLiteral("Yes");
}

// An action must pass every test. Option 1 is the status: 0 takes any, 1 wants "Y", 2 wants "N".
// Option 2 is the step type, with 0 for any; an action whose step was not found has type 0 and so
// drops out as soon as a type is chosen. Here name1 and name2 are contact names, whereas the plan
// listing uses the same two fields for plan names.
bool planActionKept(const PlanRanges &r, const PlanActionRow &row)
{
    if (!planInRange(row.by, r.salesman1, r.salesman2) || !planInRange(row.plan, r.plan1, r.plan2))
        return false;
    const QString stat = rt::clip(row.stat);
    if ((r.opt1 == 1 && stat != u"Y") || (r.opt1 == 2 && stat != u"N"))
        return false;
    if (r.opt2 != 0 && row.type != r.opt2)
        return false;
    return planInRange(row.contact, r.name1, r.name2);
}

namespace
{

const QString kDetail = QStringLiteral("detail");
const QString kPlan = QStringLiteral("plan");
// The last column of both listings ends here, and the page margins are worked out from it.
constexpr int kWidth = 10500;
constexpr int kLine = 190;

// The ranges of the module, shared by the two prompts from one run to the next.
PlanRanges &sharedRanges()
{
    // Lives as long as the program does. Take rangesMutex() around each use and copy the ranges
    // out or in, rather than keeping the reference.
    static PlanRanges ranges;
    return ranges;
}
QMutex &rangesMutex()
{
    static QMutex m;
    return m;
}

// "Date:", "Time:", the company name, the title and the page number over the columns.
report::Band &planHeader(report::ReportLayout &layout, int height)
{
    // The field names here are the ones openReport fills, so the two must change together.
    report::Band &head = layout.pageHeader(height);
    head.field(QStringLiteral("COMNAME"), 0, 0, 7000, 220).withName(QStringLiteral("COMNAME")).bold();
    head.text(8200, 0, 600, 200, QStringLiteral("Date:"));
    head.field(QStringLiteral("RPT_DATE"), 8800, 0, 1700, 200).withName(QStringLiteral("RPT_DATE"));
    head.field(QStringLiteral("RPT_TITLE"), 0, 260, 7000, 240).withName(QStringLiteral("RPT_TITLE")).bold();
    head.text(8200, 250, 600, 200, QStringLiteral("Time:"));
    head.field(QStringLiteral("RPT_TIME"), 8800, 250, 1700, 200, QStringLiteral("@t3"));
    head.pageNumber(8200, 500, 2300, 200, QStringLiteral("@pPage <<<#p"));
    return head;
}

void smallFont(report::ReportLayout &layout)
{
    // Goes through the controls that exist at the time of the call, so it has to come after the
    // last band is built. It sizes the page heading as well as the rows.
    for (report::Band &band : layout.bands())
        for (report::Control &control : band.controls())
            control.font.size = 8;
}

// Base of both listings. A subclass builds its bands in its constructor, opens its tables in
// prepare through db() and open(), and fills the fields in takeRecord.
class PlanListing : public report::ReportProcedure
{
public:
    PlanListing(QString procedure, QString title, const PlanRanges &ranges)
        : m_procedure(std::move(procedure))
        , m_title(std::move(title))
        , m_ranges(ranges)
    {
        // Taken once when the report is made, so that every page carries the same date and time
        // even if the printing takes long.
        const QDateTime now = QDateTime::currentDateTime();
        m_date = rt::makeDate(now.date().year(), now.date().month(), now.date().day());
        m_time = rt::makeTime(now.time().hour(), now.time().minute(), now.time().second());
        m_company = rt::cutToWidth(rt::clip(reportCompanyName()), 80);
        m_working = GV_CSYSTEM.KM.SYSDT;
        report::PageSetup &page = m_layout.page();
        // The right margin is whatever is left after 250 on the left and the 10500 of the columns:
        // on a page 11000 wide it is 250 too.
        page.orientation = report::Orientation::Landscape;
        page.margins = { 250, 250, page.width() - 250 - kWidth, 250 };
    }

    QString procedureName() const override { return m_procedure; }
    report::ReportLayout &layout() override { return m_layout; }

    void openReport(report::ReportWriter &w) override
    {
        // The date picture is a system setting, so it is put on the controls by name when the
        // report opens. A new date column gets it only if its control is named RPT_DATE or starts
        // with "DATE_"; the field name alone is not looked at.
        const QString picture = GV_CSYSTEM.datePicture();
        for (report::Band &band : m_layout.bands())
            for (report::Control &c : band.controls())
                if (c.name == QStringLiteral("RPT_DATE") || c.name.startsWith(QStringLiteral("DATE_")))
                    c.picture = picture;
        w.set(QStringLiteral("COMNAME"), m_company);
        w.set(QStringLiteral("RPT_TITLE"), m_title);
        w.set(QStringLiteral("RPT_DATE"), report::Value::date(m_date));
        w.set(QStringLiteral("RPT_TIME"), report::Value::time(m_time));
    }

    // Drops the context and the table buffers reached through it, so no record reference taken
    // from db() may be used afterwards.
    void kill() override { m_db.reset(); }

protected:
    abc::Context &db()
    {
        // The context is made on first use, which means that a report that is built but never run
        // makes none. After kill a further call would start a new one.
        if (!m_db)
            m_db = makeReportContext();
        return *m_db;
    }
    report::Error open(std::initializer_list<abc::FileManager *> files)
    {
        // Stops at the first table that can't be opened and returns its error under the report's
        // procedure name; the tables after it are not tried.
        for (abc::FileManager *f : files)
            if (store::Error e = GV_CHKOPEN.OPENFILE(*f); !e.ok())
                return report::makeError(e.text(), procedureName());
        return {};
    }
    // Column headings in a box across the page.
    void headings(report::Band &head, int y, const std::vector<std::pair<int, const char *>> &columns)
    {
        head.box(0, y - 20, kWidth, kLine + 40);
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const int x = columns[c].first;
            // A heading reaches to the start of the next column, the last one to the page width,
            // less 30 on each side: "Step" at 0 with the next column at 600 is placed at 30 and is
            // 540 wide.
            const int next = c + 1 < columns.size() ? columns[c + 1].first : kWidth;
            head.text(x + 30, y, next - x - 60, kLine, QString::fromLatin1(columns[c].second)).bold();
        }
    }

    report::ReportLayout m_layout;
    QString m_procedure;
    QString m_title;
    PlanRanges m_ranges;
    QString m_company;
    rt::Date m_date = 0;
    rt::Time m_time = 0;
    rt::Date m_working = 0;
    std::unique_ptr<abc::Context> m_db;
};

// One plan, or one of its steps.
struct PlanStepRow {
    // A copy made while reading, since the table buffer has moved on by the time the row prints.
    KM_MKTP_Record plan;
    bool first = false; // the plan's first row: its header prints
    bool hasStep = false;
    KM_MKTS_Record step;
    // Looked up while preparing, so that printing a row reads no table.
    QString message;
};

// Column starts and headings in print order. The detail loop of the plan listing walks its field
// and picture arrays with the same index, so the three must keep the same length and order.
const std::vector<std::pair<int, const char *>> kPlanColumns = { { 0, "Step" }, { 600, "Action" }, { 2300, "User" },
    { 3500, "Schedule" }, { 5000, "Time" }, { 5800, "Mail Message/Fax/Letter" }, { 9800, "Days" } };

// Reads the plans of the name range with their steps into memory, then prints a plan band before a
// plan's first step and a detail band for each step.
class MktPlanReport : public PlanListing
{
public:
    explicit MktPlanReport(const PlanRanges &ranges)
        : PlanListing(QStringLiteral("R_MktPlan"), QStringLiteral("MARKETING PLANS"), ranges)
    {
        report::Band &head = planHeader(m_layout, 1050);
        headings(head, 800, kPlanColumns);
        report::Band &plan = m_layout.detail(kPlan, 4 * kLine + 120);
        plan.text(0, 60, 500, kLine, QStringLiteral("Plan")).bold();
        plan.field(QStringLiteral("PLAN_NAME"), 500, 60, 3000, kLine, QStringLiteral("@s30")).bold();
        plan.text(3600, 60, 1100, kLine, QStringLiteral("Date Created"));
        plan.field(QStringLiteral("DATE_CREATED"), 4700, 60, 1100, kLine).withName(QStringLiteral("DATE_CREATED"));
        plan.text(6000, 60, 1000, kLine, QStringLiteral("Created By"));
        plan.field(QStringLiteral("CREATED_BY"), 7000, 60, 1500, kLine, QStringLiteral("@s15"));
        plan.text(8600, 60, 900, kLine, QStringLiteral("Deployed"));
        plan.field(QStringLiteral("DEPLOYED"), 9500, 60, 500, kLine, QStringLiteral("@s3"));
        plan.text(0, 60 + kLine, 1000, kLine, QStringLiteral("Description"));
        plan.field(QStringLiteral("PLAN_DESC"), 1000, 60 + kLine, 5000, 2 * kLine).wrapping();
        plan.text(6000, 60 + kLine, 1000, kLine, QStringLiteral("Updated By"));
        plan.field(QStringLiteral("UPDATE_BY"), 7000, 60 + kLine, 1500, kLine, QStringLiteral("@s15"));
        plan.text(6000, 60 + 2 * kLine, 1100, kLine, QStringLiteral("Date Updated"));
        plan.field(QStringLiteral("DATE_UPDATED"), 7100, 60 + 2 * kLine, 1100, kLine)
            .withName(QStringLiteral("DATE_UPDATED"));
        // Two lines per step: the columns on the first, the step's description on the second,
        // indented to the Action column.
        report::Band &detail = m_layout.detail(kDetail, 2 * kLine + 20);
        const char *fields[] = { "STEP1", "ACTION1", "STEP_BY", "SCHEDULE_STR", "TIME1", "MAIL_MSG", "DAYS" };
        const char *pictures[] = { "@s5", "@s20", "@s15", "@s20", "@t3", "@s60", "@n_6" };
        for (std::size_t c = 0; c < kPlanColumns.size(); ++c) {
            const int x = kPlanColumns[c].first;
            const int next = c + 1 < kPlanColumns.size() ? kPlanColumns[c + 1].first : kWidth;
            report::Control &f = detail.field(
                QString::fromLatin1(fields[c]), x + 30, 0, next - x - 60, kLine, QString::fromLatin1(pictures[c]));
            // Days is a number and the last column, so it is set against the right edge.
            if (c + 1 == kPlanColumns.size())
                f.right();
        }
        detail.field(QStringLiteral("STEP_DESC"), 630, kLine, 8000, kLine, QStringLiteral("@s80"));
        smallFont(m_layout);
    }

    report::RowSource &rows() override { return m_rows; }

    // Collects one row per step and one for a plan without steps. On Cancel it returns without an
    // error and the rows read so far remain.
    report::Error prepare(report::RunContext &run) override
    {
        abc::FileManager &plans = Access_KM_MKTP(db());
        abc::FileManager &steps = Access_KM_MKTS(db());
        abc::FileManager &messages = Access_KM_MSG(db());
        abc::FileManager &docs = Access_KM_DOCS(db());
        if (report::Error e = open({ &plans, &steps, &messages, &docs }))
            return e;
        const KM_MKTP_Record &mkp = KM_MKTP_RECORD(db());
        KM_MKTS_Record &mks = KM_MKTS_RECORD(db());
        plans.clearBuffer();
        // A blank first name leaves the key at its lowest value, so the reading starts with the
        // first plan.
        KM_MKTP_RECORD(db()).PLAN_NAME = m_ranges.name1;
        plans.setFrom(plans.info().keyIndex("PK_PLAN_NAME"), 1);
        std::vector<PlanStepRow> &rows = m_rows.rows();
        while (plans.next().ok()) {
            if (run.isCancelled())
                return {};
            const QString name = rt::clip(mkp.PLAN_NAME.str());
            run.progress().setText(name);
            // The low end is passed as blank because the key already started there. Names come in
            // key order, so the first one past the high end ends the reading instead of being
            // skipped.
            if (!planInRange(name, QString(), m_ranges.name2, Qt::CaseInsensitive))
                break;
            // Kept as a copy because the record reference shows whatever the table read last.
            const KM_MKTP_Record plan = mkp;
            const QString oid = rt::clip(plan.OID.str());
            std::vector<KM_MKTS_Record> planSteps;
            steps.clearBuffer();
            // The key is entered with the plan's OID and a cleared step, so it starts at the
            // plan's first step and runs until a step of another plan turns up.
            mks.SOID = oid;
            steps.setFrom(steps.info().keyIndex("PK_STEP"), 1);
            while (steps.next().ok() && rt::clip(mks.SOID.str()) == oid)
                planSteps.push_back(mks);
            // A plan without steps prints its header alone.
            if (planSteps.empty())
                rows.push_back({ plan, true, false, {}, {} });
            // Three steps make three rows of the same plan, and only the first of them is flagged
            // to print the plan band.
            for (std::size_t n = 0; n < planSteps.size(); ++n)
                rows.push_back({ plan, n == 0, true, planSteps[n], stepMessage(planSteps[n]) });
        }
        return {};
    }

    void takeRecord(report::ReportWriter &w) override
    {
        const PlanStepRow &row = m_rows.current();
        if (row.first) {
            w.set(QStringLiteral("PLAN_NAME"), row.plan.PLAN_NAME);
            w.set(QStringLiteral("DATE_CREATED"), report::Value::date(row.plan.DATE_CREATED));
            w.set(QStringLiteral("CREATED_BY"), row.plan.CREATED_BY);
            w.set(QStringLiteral("PLAN_DESC"), rt::clip(row.plan.DESC1.str()));
            w.set(QStringLiteral("UPDATE_BY"), row.plan.UPDATE_BY);
            w.set(QStringLiteral("DATE_UPDATED"), report::Value::date(row.plan.DATE_UPDATED));
            w.set(QStringLiteral("DEPLOYED"), row.plan.DEPLOYED != 0 ? QStringLiteral("Yes") : QStringLiteral("No"));
            w.print(kPlan);
        }
        // A plan without steps has had its band printed above and gets no detail line.
        if (!row.hasStep)
            return;
        const KM_MKTS_Record &s = row.step;
        // Days is not stored with the step. It is worked out as if the plan were started on the
        // working date: the due date is found from months, weeks, days and the weekend rule, and
        // the difference is shown. The same plan can therefore show other values on another day,
        // because months differ in length and a due date may fall on a weekend.
        const rt::Date due = GV_CTERMS.FUTUREDATE(m_working, 0, s.NMONTHS, s.NWEEKS, s.NDAYS, s.ADD_DAY);
        std::int32_t days = 0;
        QString unused;
        GV_CTERMS.DAYSDIFF(m_working, due, days, unused);
        w.set(QStringLiteral("STEP1"), s.STEP1);
        w.set(QStringLiteral("ACTION1"), s.ACTION1);
        w.set(QStringLiteral("STEP_BY"), s.STEP_BY);
        w.set(QStringLiteral("SCHEDULE_STR"), planSchedule(s.NMONTHS, s.NWEEKS, s.NDAYS, s.ADD_DAY));
        w.set(QStringLiteral("TIME1"), report::Value::time(s.TIME1));
        w.set(QStringLiteral("MAIL_MSG"), row.message);
        w.set(QStringLiteral("DAYS"), int(days));
        w.set(QStringLiteral("STEP_DESC"), s.DESC1);
        w.print(kDetail);
    }

private:
    // The e-mail's message name, or the fax's or letter's document description.
    QString stepMessage(const KM_MKTS_Record &step)
    {
        const QString oid = rt::clip(step.MSG_OID.str());
        // Steps without a message or document, and those whose record can't be fetched, give a
        // blank text: the step still prints. Type 1 looks in the messages, 2 and 3 in the
        // documents, and other types show nothing even if an OID is there.
        if (oid.isEmpty())
            return {};
        if (step.TYPE1 == 1) {
            abc::FileManager &messages = Access_KM_MSG(db());
            messages.clearBuffer();
            KM_MSG_RECORD(db()).OID = oid;
            return messages.fetch("PK_OID").ok() ? rt::clip(KM_MSG_RECORD(db()).MSG_NAME.str()) : QString();
        }
        if (step.TYPE1 == 2 || step.TYPE1 == 3) {
            abc::FileManager &docs = Access_KM_DOCS(db());
            docs.clearBuffer();
            KM_DOCS_RECORD(db()).OID = oid;
            return docs.fetch("PK_OID").ok() ? rt::clip(KM_DOCS_RECORD(db()).DESC1.str()) : QString();
        }
        return {};
    }

    report::ListSource<PlanStepRow> m_rows;
};

// Must keep the length and order of the field and picture arrays in the constructor below.
const std::vector<std::pair<int, const char *>> kActionColumns = { { 0, "Date" }, { 1000, "Time" }, { 1700, "Step" },
    { 2200, "Action" }, { 3900, "User" }, { 5100, "Plan" }, { 7500, "Done" }, { 8000, "Contact" } };

// Prints the kept actions by date and time with their number at the end. Rows are produced while
// the report prints: prepare only sets the starting point, DateRows asks nextDate for more when a
// date runs out, and takeRecord prints from the work table's buffer.
class MktPlanByDateReport : public PlanListing
{
public:
    explicit MktPlanByDateReport(const PlanRanges &ranges)
        : PlanListing(QStringLiteral("R_MktPlanByDate"), QStringLiteral("MARKETING PLAN ACTIONS BY DATE"), ranges)
    {
        report::Band &head = planHeader(m_layout, 1050);
        headings(head, 800, kActionColumns);
        report::Band &detail = m_layout.detail(kDetail, kLine + 10);
        // The first column needs no picture here: its control is named after its field, and
        // openReport gives names starting with "DATE_" the system's date picture.
        const char *fields[]
            = { "DATE_ACTION", "ACTION_TIME", "STEP1", "ACTION1", "ACTION_BY", "PLAN_NAME", "DONE", "NAME1" };
        const char *pictures[] = { "", "@t3", "@s5", "@s20", "@s15", "@s30", "@s3", "@s40" };
        for (std::size_t c = 0; c < kActionColumns.size(); ++c) {
            const int x = kActionColumns[c].first;
            const int next = c + 1 < kActionColumns.size() ? kActionColumns[c + 1].first : kWidth;
            detail
                .field(
                    QString::fromLatin1(fields[c]), x + 30, 0, next - x - 60, kLine, QString::fromLatin1(pictures[c]))
                .withName(QString::fromLatin1(fields[c]));
        }
        report::Band &footer = m_layout.reportFooter(kLine + 120);
        footer.line(0, 30, kWidth, 0);
        footer.text(0, 80, 2000, kLine, QStringLiteral("Total No of Records:")).bold();
        // Filled by takeRecord, which sets it anew with each row, so the footer shows the last
        // count.
        footer.field(QStringLiteral("RECCOUNT"), 2000, 80, 1400, kLine, QStringLiteral("@n-14")).bold();
        smallFont(m_layout);
    }

    report::RowSource &rows() override { return m_rows; }

    report::Error prepare(report::RunContext &run) override
    {
        // The work table is removed when the run ends, on this context: it goes after that.
        run.onCleanup([this] { PlanListing::kill(); });
        abc::FileManager &actions = Access_KM_MKTA(db());
        abc::FileManager &steps = Access_KM_MKTS(db());
        abc::FileManager &plans = Access_KM_MKTP(db());
        abc::FileManager &contacts = Access_KM_CONTACT(db());
        if (report::Error e = open({ &actions, &steps, &plans, &contacts }))
            return e;
        // The run's work table, made empty with its key on date and time: each date's kept actions
        // are added to it in the order the date key gives them and read back by that key, so that
        // one date at a time is in hand and the first page comes once its dates are read.
        if (report::Error e = fillOrderedWorkTable(
                Access_WKMPLNA(db()), run, [](WorkTableBuild &) { return true; }, { "ACTION_DATE", "ACTION_TIME" },
                m_day, procedureName()))
            return e;
        // Actions before the first date are never read, as the date key is entered there. The
        // position is only set here; the first read happens in nextDate.
        actions.clearBuffer();
        KM_MKTA_RECORD(db()).ACTION_DATE = m_ranges.date1;
        actions.setFrom(actions.info().keyIndex("DK_DATE"), 1);
        // Kept because nextDate runs after this method has returned and still needs the run for
        // Cancel and the progress text.
        m_run = &run;
        m_rows.reset([this](report::Error &error) { return nextDate(error); }, m_day);
        return {};
    }

    // The run's clean-up lets the context go.
    void kill() override { }

    void takeRecord(report::ReportWriter &w) override
    {
        // Reading a row of the day puts it into this buffer, so the fields are taken straight from
        // it.
        const WKMPLNA_Record &row = WKMPLNA_RECORD(db());
        ++m_count;
        w.set(QStringLiteral("DATE_ACTION"), report::Value::date(row.ACTION_DATE));
        w.set(QStringLiteral("ACTION_TIME"), report::Value::time(row.ACTION_TIME));
        w.set(QStringLiteral("STEP1"), row.STEP1.str());
        w.set(QStringLiteral("ACTION1"), row.ACTION1.str());
        w.set(QStringLiteral("ACTION_BY"), row.ACTION_BY.str());
        w.set(QStringLiteral("PLAN_NAME"), row.PLAN_NAME.str());
        w.set(QStringLiteral("DONE"), planDone(row.STAT.str()));
        w.set(QStringLiteral("NAME1"), row.NAME1.str());
        w.set(QStringLiteral("RECCOUNT"), m_count);
        w.print(kDetail);
    }

private:
    // The rows of one date after another: when a date's rows are read, `nextDate` adds the next
    // date's to the work table and points the day's rows at them; false at the end of the range
    // (or on an error, which error() then gives).
    class DateRows : public report::RowSource
    {
    public:
        using NextDate = std::function<bool(report::Error &)>;
        void reset(NextDate nextDate, KeyOrderRows &day)
        {
            m_nextDate = std::move(nextDate);
            m_day = &day;
            m_inDate = false;
            m_error = {};
        }
        bool next() override
        {
            // At the start there is no date in hand, so the test skips m_day and fetches the first
            // date. When a date's rows run out, the loop asks for the next one and tests again.
            // With two rows on the 10th and one on the 12th, nextDate is called three times: for
            // each date, and once more to learn that there are none left.
            while (!(m_inDate && m_day->next())) {
                m_inDate = m_nextDate && m_nextDate(m_error);
                if (!m_inDate)
                    return false;
            }
            return true;
        }
        report::Error error() const override { return m_error; }

    private:
        NextDate m_nextDate;
        KeyOrderRows *m_day = nullptr;
        bool m_inDate = false;
        report::Error m_error;
    };

    // The kept actions of the next date that has any, added to the work table in one unit as the
    // date key gives them, and the day's rows reading them by the work table's key (equal times in
    // the order added); false at the end of the range, on Cancel, or on a failed read or write (in
    // `error`).
    bool nextDate(report::Error &error)
    {
        abc::FileManager &actions = Access_KM_MKTA(db());
        abc::FileManager &work = Access_WKMPLNA(db());
        const KM_MKTA_Record &mka = KM_MKTA_RECORD(db());
        WKMPLNA_Record &w = WKMPLNA_RECORD(db());
        // A work table need not wait for the disk: it goes when the run ends.
        store::Transaction unit(db().session(), store::Transaction::Lazy);
        // The date being gathered. It moves on freely while nothing has been added, so dates whose
        // actions are all filtered out are passed over within one call.
        rt::Date date = 0;
        int added = 0;
        while (!m_ended) {
            // The first action of the next date was read by the date before, and waits in the buffer.
            if (!m_pending) {
                if (m_run->isCancelled())
                    return false;
                const store::Error e = actions.next();
                // A failed read ends the range as a date past the last does, but only a failure
                // other than "no more records" is reported as an error.
                if (!e.ok() || mka.ACTION_DATE > m_ranges.date2) {
                    if (!e.ok() && e.code != store::RecordNotAvailable)
                        error = report::makeError(e.text(), procedureName());
                    m_ended = true;
                    break;
                }
            }
            m_pending = false;
            // An action of another date closes the day once something was added. With actions on
            // the 10th, 10th and 12th, the third read stops the loop and the flag tells the next
            // call to use the buffer before reading on. That is why nothing else may move the
            // actions table between two calls; rowOf reads the other tables only.
            if (added > 0 && mka.ACTION_DATE != date) {
                m_pending = true;
                break;
            }
            // The progress text changes with the date and not with each action.
            if (mka.ACTION_DATE != date)
                m_run->progress().setText(rt::FORMAT(mka.ACTION_DATE, GV_CSYSTEM.datePicture()).trimmed());
            date = mka.ACTION_DATE;
            const PlanActionRow row = rowOf(mka);
            // Filtered after the lookups, because the step type, the plan name and the contact
            // name that are tested come from other tables.
            if (!planActionKept(m_ranges, row))
                continue;
            work.clearBuffer();
            w.ACTION_DATE = row.date;
            w.ACTION_TIME = row.time;
            w.STEP1 = row.step;
            w.ACTION1 = row.action;
            w.ACTION_BY = row.by;
            w.PLAN_NAME = row.plan;
            w.STAT = row.stat;
            w.NAME1 = row.contact;
            if (const store::Error e = work.insert(); !e.ok()) {
                error = report::makeError(WorkTableBuild::messageText(worktable::kAdd, e.text()), procedureName());
                return false;
            }
            ++added;
        }
        // Leaves before the commit both when the range is used up and when a read failed after
        // some rows were added; a part of a day is not handed on for printing.
        if (added == 0 || error)
            return false;
        if (const store::Error e = unit.commit(); !e.ok()) {
            error = report::makeError(WorkTableBuild::messageText(worktable::kAdd, e.text()), procedureName());
            return false;
        }
        // The work table still holds the dates already printed. The key is therefore entered at
        // this date, and the condition ends the reading as soon as another date comes up.
        work.clearBuffer();
        w.ACTION_DATE = date;
        m_day.reset(&work, work.info().keyIndex("DYN_IX"), 1, [&w, date] { return w.ACTION_DATE == date; });
        return !m_day.open();
    }

    // The action in the buffer with its step's action and kind, its plan's name and its contact's.
    PlanActionRow rowOf(const KM_MKTA_Record &mka)
    {
        PlanActionRow row;
        row.date = mka.ACTION_DATE;
        row.time = mka.ACTION_TIME;
        row.step = rt::clip(mka.STEP1.str());
        row.by = rt::clip(mka.ACTION_BY.str());
        // Not clipped here: the filter and planDone do that themselves.
        row.stat = mka.STAT.str();
        const QString plan = rt::clip(mka.PLAN_OID.str());
        // Plans and their steps repeat over the actions: each is read once.
        const QString stepKey = plan + u'\x1f' + row.step;
        auto step = m_steps.find(stepKey);
        if (step == m_steps.end()) {
            abc::FileManager &steps = Access_KM_MKTS(db());
            steps.clearBuffer();
            KM_MKTS_RECORD(db()).SOID = mka.PLAN_OID;
            KM_MKTS_RECORD(db()).STEP1 = mka.STEP1;
            std::pair<QString, std::int16_t> found;
            // A step that isn't found is remembered as well, with a blank action and type 0, so it
            // is not looked up again for the next action.
            if (steps.fetch("PK_STEP").ok())
                found = { rt::clip(KM_MKTS_RECORD(db()).ACTION1.str()), KM_MKTS_RECORD(db()).TYPE1 };
            step = m_steps.emplace(stepKey, found).first;
        }
        row.action = step->second.first;
        row.type = step->second.second;
        auto name = m_plans.find(plan);
        if (name == m_plans.end()) {
            abc::FileManager &plans = Access_KM_MKTP(db());
            plans.clearBuffer();
            KM_MKTP_RECORD(db()).OID = mka.PLAN_OID;
            name = m_plans.emplace(plan, plans.fetch("PK_OID").ok() ? rt::clip(KM_MKTP_RECORD(db()).PLAN_NAME.str()) : QString())
                       .first;
        }
        row.plan = name->second;
        const QString contact = rt::clip(mka.CONTACT_OID.str());
        abc::FileManager &contacts = Access_KM_CONTACT(db());
        contacts.clearBuffer();
        KM_CONTACT_RECORD(db()).OID = contact;
        // Contacts are read anew for every action, unlike plans and steps. A blank or unknown
        // contact leaves the name empty; such an action is kept when the contact range has no low
        // end and dropped when it has one.
        if (!contact.isEmpty() && contacts.fetch("PK_OID").ok())
            row.contact = rt::clip(KM_CONTACT_RECORD(db()).NAME1.str());
        return row;
    }

    DateRows m_rows;
    KeyOrderRows m_day;
    report::RunContext *m_run = nullptr;
    // True when the actions buffer holds a record that was read but not yet dealt with.
    bool m_pending = false;
    // Once set, nextDate reads nothing more, so asking again after the end just gives false.
    bool m_ended = false;
    // Keyed by plan OID and step joined with a separator, so that plan "A1" with step "2" and plan
    // "A" with step "12" stay apart. The value is the step's action and its type.
    std::map<QString, std::pair<QString, std::int16_t>> m_steps;
    std::map<QString, QString> m_plans;
    int m_count = 0;
};

// A range of looked-up entries with no All/Selected choice: always in use.
void alwaysSelected(ReportPrompt::Range &r)
{
    r.selected->setChecked(true);
    // The click raises the clicked signal, which setChecked alone does not, so that whatever
    // listens to it takes the choice up too. Only then are the buttons hidden.
    r.selected->click();
    r.all->hide();
    r.selected->hide();
}

// "Ending value lower than starting value." when the first is after the last (a blank last counts
// as lowest, as the check compares before the high value is put in).
bool refuseBackwards(const ReportPrompt::Range &r)
{
    const QString from = r.from->text().trimmed();
    const QString to = r.to->text().trimmed();
    // True means the entries may be used, and two blank ones are fine. The comparison looks at
    // case, so "a" to "B" is refused because small letters sort after capitals.
    if ((from.isEmpty() && to.isEmpty()) || from.compare(to, Qt::CaseSensitive) <= 0)
        return true;
    rt::message(QStringLiteral("Ending value lower than starting value."));
    // Puts the user back on the first entry while the prompt stays open.
    r.from->setFocus();
    return false;
}

// Asks for the plans of the plan listing: all of them, or a range of names.
class MPlan1Prompt : public ReportPrompt
{
public:
    MPlan1Prompt(ui::WindowContext &context, const QString &title, PlanRanges &ranges)
        : ReportPrompt(context, QStringLiteral("GetMPlan1"), title)
        , m_ranges(ranges)
    {
    }

    rt::Level Init() override
    {
        ReportPrompt::Init();
        Range &plans = addRange(QStringLiteral("PLAN"), QString(),
            tableCodeLookup(context(), Access_KM_MKTP, "PK_PLAN_NAME", "PLAN_NAME",
                [](ui::WindowContext &c) { Valid_MarketingPlan(c); }));
        plans.all->setText(QStringLiteral("All Plan"));
        // 30 characters, the width at which the listing prints a plan name.
        plans.from->setMaxLength(30);
        plans.to->setMaxLength(30);
        window()->resize(560, 140);
        return rt::Level::Benign;
    }

protected:
    // The frame's range check compares two filled entries only: a blank one is open-ended here.
    void takeAnswers() override
    {
        const Range &plans = *range(QStringLiteral("PLAN"));
        const bool selected = rangeOption(QStringLiteral("PLAN")) == QStringLiteral("S");
        // "All Plan" also clears both names, so entries typed before switching back to it do not
        // limit the listing. The other ranges are left as they came in.
        m_ranges.opt1 = selected ? 1 : 0;
        // A blank first plan starts at the lowest, a blank last ends at the highest.
        m_ranges.name1 = selected ? plans.from->text().trimmed() : QString();
        m_ranges.name2 = selected ? plans.to->text().trimmed() : QString();
    }

private:
    PlanRanges &m_ranges;
};

// The position in this list is the step type itself: choosing "Letter" stores 3, which is compared
// directly with the step's type. A new type has to go where its number falls, and "All" must stay
// first as 0.
const char *const kStepTypes[] = { "All", "Send Email", "Fax", "Letter", "Label", "Phone Call" };

// Asks for the action listing: dates, users, step type, contacts, plans and whether the action is
// done. The three looked-up ranges have no All choice; leaving both entries blank serves for that.
class MPlan2Prompt : public ReportPrompt
{
public:
    MPlan2Prompt(ui::WindowContext &context, const QString &title, PlanRanges &ranges)
        : ReportPrompt(context, QStringLiteral("GetMPlan2"), title)
        , m_ranges(ranges)
    {
    }

    rt::Level Init() override
    {
        ReportPrompt::Init();
        ui::WindowContext &c = context();
        addDatePair(QStringLiteral("DATE"), QStringLiteral("Date:"));
        Range &users = addRange(QStringLiteral("SALESMAN"), QStringLiteral("User:"),
            tableCodeLookup(c, Access_USER_SYS, "PK_ID_NO", "ID_NO", [](ui::WindowContext &w) { Valid_User(w); }));
        alwaysSelected(users);
        auto *typeRow = new QHBoxLayout;
        typeRow->addWidget(new QLabel(QStringLiteral("Marketing Step Type:"), window()));
        m_type = new QComboBox(window());
        m_type->setObjectName(QStringLiteral("OPT_2"));
        for (const char *t : kStepTypes)
            m_type->addItem(QString::fromLatin1(t));
        typeRow->addWidget(m_type);
        typeRow->addStretch(1);
        // Inserting before the last item keeps that one at the bottom of the window; the lower
        // limit of 0 covers a layout that is still empty.
        layout()->insertLayout(std::max(0, layout()->count() - 1), typeRow);
        Range &contacts = addRange(QStringLiteral("NAME"), QStringLiteral("Contact:"),
            tableCodeLookup(c, Access_KM_CONTACT, "DK_NAME1", "NAME1", [](ui::WindowContext &w) { Valid_Contact(w); }));
        alwaysSelected(contacts);
        Range &plans = addRange(QStringLiteral("PLAN"), QStringLiteral("Marketing Plan:"),
            tableCodeLookup(
                c, Access_KM_MKTP, "PK_PLAN_NAME", "PLAN_NAME", [](ui::WindowContext &w) { Valid_MarketingPlan(w); }));
        alwaysSelected(plans);
        for (Range *r : { &users, &contacts, &plans }) {
            // The same widths at which the listing prints a user, a contact and a plan.
            const int width = r == &users ? 15 : r == &contacts ? 40 : 30;
            r->from->setMaxLength(width);
            r->to->setMaxLength(width);
        }
        auto *doneRow = new QHBoxLayout;
        doneRow->addWidget(new QLabel(QStringLiteral("Done:"), window()));
        m_done = new QButtonGroup(window());
        const char *done[] = { "All", "Yes", "No" };
        for (int i = 0; i < 3; ++i) {
            auto *radio = new QRadioButton(QString::fromLatin1(done[i]), window());
            radio->setObjectName(QStringLiteral("OPT_1_%1").arg(i));
            // The button ids 0, 1 and 2 are the values the filter expects: any status, "Y", "N".
            m_done->addButton(radio, i);
            doneRow->addWidget(radio);
        }
        m_done->button(0)->setChecked(true);
        doneRow->addStretch(1);
        layout()->insertLayout(std::max(0, layout()->count() - 1), doneRow);
        window()->resize(640, 320);
        return rt::Level::Benign;
    }

protected:
    bool acceptAll() override
    {
        // The contacts are checked only once the plans are in order, so at most one message comes
        // up at a time.
        return refuseBackwards(*range(QStringLiteral("PLAN"))) && refuseBackwards(*range(QStringLiteral("NAME")));
    }
    void takeAnswers() override
    {
        const PromptAnswers a = answers();
        m_ranges.date1 = a.date(QStringLiteral("DATE1"));
        m_ranges.date2 = a.date(QStringLiteral("DATE2"));
        const auto text = [this](const char *name, bool last) {
            const Range &r = *range(QString::fromLatin1(name));
            return (last ? r.to : r.from)->text().trimmed();
        };
        m_ranges.salesman1 = text("SALESMAN", false);
        m_ranges.salesman2 = text("SALESMAN", true);
        // These two hold contact names for this prompt; the other prompt keeps plan names in them,
        // while here the plans have fields of their own.
        m_ranges.name1 = text("NAME", false);
        m_ranges.name2 = text("NAME", true);
        m_ranges.plan1 = text("PLAN", false);
        m_ranges.plan2 = text("PLAN", true);
        // Both Qt calls return -1 when nothing is chosen. The lower limit turns that into 0,
        // "All", where the unsigned conversion would make it 255 and match no step type.
        m_ranges.opt1 = std::uint8_t(std::max(0, m_done->checkedId()));
        m_ranges.opt2 = std::uint8_t(std::max(0, m_type->currentIndex()));
    }

private:
    PlanRanges &m_ranges;
    QComboBox *m_type = nullptr;
    QButtonGroup *m_done = nullptr;
};

// Returns 0 when the prompt was answered and 1 otherwise. The prompt writes into a copy, so the
// caller's ranges stay as they were when it is closed without an answer.
template <class Prompt> std::int16_t runPlanPrompt(ui::WindowContext &context, const QString &title, PlanRanges &ranges)
{
    PlanRanges answered = ranges;
    Prompt prompt(context, title, answered);
    prompt.run();
    if (prompt.result() != 0)
        return 1;
    ranges = answered;
    return 0;
}

// Ties a prompt to the report that uses its answers. The title serves the prompt and the preview
// alike, and a prompt that wasn't answered gives no report.
template <class Prompt>
ReportCommand planCommand(const QString &title, std::unique_ptr<report::ReportProcedure> (*make)(const PlanRanges &))
{
    ReportCommand c;
    c.make = [title, make](ui::WindowContext &context, const ReportRun &) -> std::unique_ptr<report::ReportProcedure> {
        PlanRanges ranges;
        {
            // The lock covers the copying and not the prompt, which can stay open for as long as
            // the user likes and would hold up other users of the ranges.
            QMutexLocker lock(&rangesMutex());
            ranges = sharedRanges();
        }
        if (runPlanPrompt<Prompt>(context, title, ranges) != 0)
            return nullptr;
        {
            QMutexLocker lock(&rangesMutex());
            // Reached only with an answered prompt, so a cancelled one doesn't disturb what was
            // remembered.
            sharedRanges() = ranges;
        }
        return make(ranges);
    };
    c.previewTitle = title;
    return c;
}

} // namespace

// Runs the plan prompt on the caller's own ranges, past the remembered ones. The unnamed argument
// is not used.
std::int16_t GetMPlan1(ui::WindowContext &context, const QString &, const QString &title, PlanRanges &ranges)
{
    return runPlanPrompt<MPlan1Prompt>(context, title, ranges);
}

// As GetMPlan1, but with the prompt for the action listing.
std::int16_t GetMPlan2(ui::WindowContext &context, const QString &, const QString &title, PlanRanges &ranges)
{
    return runPlanPrompt<MPlan2Prompt>(context, title, ranges);
}

std::unique_ptr<report::ReportProcedure> makeMktPlanReport(const PlanRanges &ranges)
{
    return std::make_unique<MktPlanReport>(ranges);
}

std::unique_ptr<report::ReportProcedure> makeMktPlanByDateReport(const PlanRanges &ranges)
{
    return std::make_unique<MktPlanByDateReport>(ranges);
}

// Pairs the plan prompt with the plan listing. The prompt fills name1 and name2 with plan names,
// which is how that listing reads them.
ReportCommand mktPlanCommand()
{
    return planCommand<MPlan1Prompt>(QStringLiteral("Marketing Plans"), makeMktPlanReport);
}

// Pairs the action prompt with the listing by date, which reads name1 and name2 as contact names;
// swapping the prompts would compile but filter on the wrong names.
ReportCommand mktPlanByDateCommand()
{
    return planCommand<MPlan2Prompt>(QStringLiteral("Marketing Plan Actions By Date"), makeMktPlanByDateReport);
}

} // namespace kmrpta
