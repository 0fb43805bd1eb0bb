/*
 * Prints selected activities by date, by contact or by project, as three layouts of one report
 * class. activityReportCommand asks for the filters, has the matching activities put into a work
 * table, runs the report over that table and then removes it. The report opens the table on a
 * connection of its own: prepare() builds a key in the order the layout needs, takeRecord() sets
 * the fields of a row and prints it, and kill() lets the connection go. build() lays out the bands
 * beforehand, and its grouping relies on the key that prepare() makes later.
 */
#include "reports/kmrptc/activityreports.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/wkmtmp3.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/layout.h"
#include "platform/report/run.h"
#include "platform/report/writer.h"
#include "platform/rt/date.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "reports/frame/reportframe.h"
#include "reports/frame/rpttitle.h"
#include "reports/kmrptc/activityprompt.h"
#include "reports/kmrptc/kmrptc.h"
#include "reports/kmrptc/reportparts.h"
#include "sys/records.h"

#include <map>
#include <optional>
#include <vector>

using namespace kmdata;

namespace
{

// Band names shared by build(), which makes the bands, and takeRecord(), which prints the detail
// ones; kGroup also tells the group totals when to start again.
const QString kDetail = QStringLiteral("detail");
const QString kSecondary = QStringLiteral("secondary");
const QString kGroup = QStringLiteral("group");

struct Texts {
    const char *procedure;
    const char *title;
    const char *caption;
};

// The fixed texts of a kind; a value not listed gets the by-date ones. The pointers are to string
// literals, so they stay valid after the return.
Texts textsOf(ActivityReportKind kind)
{
    switch (kind) {
    case ActivityReportKind::ByContact:
        return { "R_ActivityByContact", "ACTIVITIES BY CONTACT", "Activities By Contact" };
    case ActivityReportKind::ByProject:
        return { "R_ActivityByProject", "ACTIVITIES BY PROJECT", "Activities By Project" };
    default:
        return { "R_Activity", "ACTIVITIES BY DATE", "Activities By Date" };
    }
}

// One run of the report over a work table that is already filled. It keeps its own copy of the
// run's settings.
class ActivityReport : public report::ReportProcedure
{
public:
    explicit ActivityReport(const ActivityReportRun &run)
        : m_run(run)
        , m_layout(report::PageSetup { report::Orientation::Portrait, 8500, 11000, report::Margins { 400, 400, 400, 400 }, {} })
    {
        build();
    }

    QString procedureName() const override { return QString::fromLatin1(textsOf(m_run.kind).procedure); }
    report::ReportLayout &layout() override { return m_layout; }
    report::RowSource &rows() override { return m_rows; }

    // Opens the work table, puts it in print order and loads what the rows need beside it. A
    // failure to open the table or to build the key is returned with its text and the report's
    // name.
    report::Error prepare(report::RunContext &) override
    {
        m_db = makeReportContext();
        m_db->setErrors(kmrptcErrors());
        abc::FileManager &work = Access_WKMTMP3(*m_db);
        // Set before the open, so that the table opened is the one made for this run.
        m_db->setFileName(WKMTMP3::info(), m_run.workTable);
        if (store::Error e = GV_CHKOPEN.OPENFILE(work); !e.ok())
            return report::makeError(e.text(), procedureName());
        // The work table is read in the report's order through a key built on it, a page at a time:
        // no activity (each with its long comment) is held beyond the one in print. Equal keys keep
        // the order of the selection.
        const abc::TableInfo &info = work.info();
        std::vector<store::KeyPart> parts;
        const auto part = [&](const char *field) { parts.push_back({ info.fields[info.fieldIndex(field)].firstColumn, false }); };
        // The grouped kinds put their group field first, so the rows of one contact or project
        // come together; build() breaks its groups on the same field. By contact the key is name,
        // date, time; by date it is date, time, OID.
        if (m_run.kind == ActivityReportKind::ByContact)
            part("CONTACT_NAME");
        else if (m_run.kind == ActivityReportKind::ByProject)
            part("MARKET_SRC");
        part("ACTIVITY_DATE");
        part("ACTIVITY_TIME");
        if (m_run.kind == ActivityReportKind::ByDate)
            part("OID");
        const int key = info.keyIndex("DYN_IX");
        if (store::Error e = work.buildDynamicKey(key, parts); !e.ok())
            return report::makeError(e.text(), procedureName());
        std::int64_t count = 0;
        (void)work.records(count); // the count only sizes the progress
        m_rows.reset(&work, key, 0, {}, count);
        m_priorities.emplace(*m_db);
        // Each activity's secondary contacts, in queue order, found by the activity at once.
        m_secondary.clear();
        for (const CActivitySelection::SecondContact &c : m_run.secondContacts)
            m_secondary[c.ACTIVITYOID.str()].push_back(c.CONTACTNAME);
        return {};
    }

    void openReport(report::ReportWriter &w) override
    {
        openReportHeading(w, m_layout, m_run.title, { "RPT_DATE", "ACTIVITY_DATE", "ASSIGN_DATE", "PROJ_DUE", "COMPLETE_DATE" });
    }

    // Sets the row fields of all three layouts and leaves the choice of what shows to build(). A
    // field added to a layout needs a value set here before the print.
    void takeRecord(report::ReportWriter &w) override
    {
        const WKMTMP3_Record &a = WKMTMP3_RECORD(*m_db);
        // Running number of the row; the footer prints the last value as the number of records.
        ++m_count;
        w.set(QStringLiteral("RECCOUNT"), m_count);
        w.set(QStringLiteral("ACTIVITY_DATE"), report::Value::date(a.ACTIVITY_DATE));
        w.set(QStringLiteral("DAYDESC"), GV_CTERMS.WEEKDAYDESC(QStringLiteral("E"), a.ACTIVITY_DATE).left(3));
        w.set(QStringLiteral("ACTIVITY_TYPE"), a.ACTIVITY_TYPE);
        w.set(QStringLiteral("CONTACT_NAME"), a.CONTACT_NAME);
        w.set(QStringLiteral("COMPANY_NAME"), a.COMPANY_NAME);
        w.set(QStringLiteral("SALES_PERSON"), a.SALES_PERSON);
        w.set(QStringLiteral("ASSIGN_DATE"), report::Value::date(a.ASSIGN_DATE));
        w.set(QStringLiteral("COMPLETE_DATE"), report::Value::date(a.COMPLETE_DATE));
        w.set(QStringLiteral("DURATION"), activityDurationText(a.DURATION_DAY, a.DURATION_HR, a.DURATION_MIN));
        w.set(QStringLiteral("ACTIVITY_TIME"), report::Value::time(a.ACTIVITY_TIME));
        w.set(QStringLiteral("PRIORITYCODE"), m_priorities->text(a.PRIORITY.str()));
        w.set(QStringLiteral("MARKET_SRC"), a.MARKET_SRC);
        // Looked up only by project, the one layout that shows it, which spares the other two a
        // table read.
        w.set(QStringLiteral("PROJ_DESC"), m_run.kind == ActivityReportKind::ByProject ? projectDescription(a.MARKET_SRC.str()) : QString());
        w.set(QStringLiteral("PROJ_DUE"), report::Value::date(a.PROJ_DUE));
        w.set(QStringLiteral("PERCENT_COMPLETE"), int(a.PERCENT_COMPLETE));
        w.set(QStringLiteral("ACSTATUS"), CCONTACTACTOBJ::STATUSTEXT(a.STAT.str()));
        // Hours and minutes only; the days are totalled in a field of their own. An activity of 1
        // day 2 hours 30 minutes adds 2.50 here and 1 to the days.
        w.set(QStringLiteral("TOT_HR"), activityHours(a.DURATION_HR, a.DURATION_MIN));
        w.set(QStringLiteral("DURATION_DAY"), int(a.DURATION_DAY));
        // The same number under a second name: the by-project totals sum TOT_DAY, the by-contact
        // ones DURATION_DAY.
        w.set(QStringLiteral("TOT_DAY"), int(a.DURATION_DAY));
        w.set(QStringLiteral("COMMENTS"), rt::clip(a.COMMENTS.str()));
        w.print(kDetail);
        // build() makes the secondary band only for the by-date kind, so the other kinds must
        // leave before it is printed.
        if (m_run.kind != ActivityReportKind::ByDate || !m_run.printSecondary)
            return;
        const auto found = m_secondary.find(a.OID.str());
        if (found == m_secondary.end())
            return;
        // One field serves the label and the names, so each text is printed before the next
        // replaces it. An activity with two secondary contacts takes three lines.
        w.set(QStringLiteral("SECONDCONTACT"), QStringLiteral("Secondary contact:"));
        w.print(kSecondary);
        for (const QString &name : found->second) {
            w.set(QStringLiteral("SECONDCONTACT"), name);
            w.print(kSecondary);
        }
    }

    void kill() override
    {
        // The priority codes were made on the context, so they go before it.
        m_priorities.reset();
        m_db.reset();
    }

private:
    void build();

    // The project's description, read once a project.
    QString projectDescription(const QString &project)
    {
        const auto known = m_projects.find(project);
        if (known != m_projects.end())
            return known->second;
        abc::FileManager &codes = Access_KM_CTRL(*m_db);
        KM_CTRL_Record &code = KM_CTRL_RECORD(*m_db);
        codes.clearBuffer();
        code.TYPE1 = "MD8";
        code.CODESTR = project;
        // A failed open or fetch gives an empty text; a description found is cut to the 30
        // characters the group header shows.
        const QString text
            = GV_CHKOPEN.OPENFILE(codes).ok() && codes.fetch("PK_TYPE1").ok() ? code.DESC1.str().left(30) : QString();
        // An empty result is stored too, so a project that is not on file is also looked up just
        // once.
        return m_projects.emplace(project, text).first->second;
    }

    ActivityReportRun m_run;
    report::ReportLayout m_layout;
    KeyOrderRows m_rows;
    std::unique_ptr<abc::Context> m_db;
    std::optional<PriorityCodes> m_priorities;
    std::map<QString, QString> m_projects;
    // From an activity's OID to the names of its secondary contacts.
    std::map<QString, std::vector<QString>> m_secondary;
    int m_count = 0;
};

struct Column {
    const char *field; // null: none
    int x;
    int width;
    const char *picture;
};

void ActivityReport::build()
{
    report::ReportLayout &l = m_layout;
    // The page less its left and right margins of 400 each: 8500 - 800 = 7700.
    const int width = l.page().width() - 800;
    const ActivityReportKind kind = m_run.kind;
    const bool byDate = kind == ActivityReportKind::ByDate;
    const bool byContact = kind == ActivityReportKind::ByContact;

    report::Band &head = l.pageHeader(1150);
    head.pageNumber(width - 1500, 0, 1500, 200, QStringLiteral("@p Page <<<#p")).right();
    head.text(width - 1500, 200, 500, 200, QStringLiteral("Date:"));
    head.field(QStringLiteral("RPT_DATE"), width - 1000, 200, 1000, 200).withName(QStringLiteral("RPT_DATE"));
    head.text(width - 1500, 400, 500, 200, QStringLiteral("Time:"));
    head.field(QStringLiteral("RPT_TIME"), width - 1000, 400, 1000, 200, QStringLiteral("@t4"));
    head.field(QStringLiteral("COMNAME"), 0, 0, width - 1600, 250, QStringLiteral("@s80")).bold().withName(QStringLiteral("COMNAME"));
    head.field(QStringLiteral("RPT_TITLE"), 0, 260, width - 1600, 250, QStringLiteral("@s80")).bold().withName(QStringLiteral("RPT_TITLE"));

    // Two lines of columns per activity, the third the comments.
    const int x[] = { 0, 950, 1450, 2450, 4450, 5550, 6600, width };
    // Seven columns need eight edges in x, the last being the right side of the print area. Column
    // 6 runs from 6600 to 7700 and, less a gap of 40, is 1060 wide. A null entry in the line or
    // heading arrays leaves that cell out.
    const char *line1[7];
    const char *line2[7];
    const char *pic2[7] = { "@t3", "@s5", "", "", "", "", "" };
    const char *heads1[7];
    const char *heads2[7];
    if (byDate) {
        const char *l1[] = { "ACTIVITY_DATE", "DAYDESC", "ACTIVITY_TYPE", "CONTACT_NAME", "SALES_PERSON", "ASSIGN_DATE", "DURATION" };
        const char *l2[] = { "ACTIVITY_TIME", "PRIORITYCODE", nullptr, "COMPANY_NAME", "MARKET_SRC", "PROJ_DUE", "ACSTATUS" };
        const char *h1[] = { "Date", nullptr, "Activity Type", "Contact Name (Primary)", "Assign To", "Assign Date", "Duration" };
        const char *h2[] = { "Time", "Priority", nullptr, "Company", "Project", "Date Due", "Status" };
        std::copy(std::begin(l1), std::end(l1), line1);
        std::copy(std::begin(l2), std::end(l2), line2);
        std::copy(std::begin(h1), std::end(h1), heads1);
        std::copy(std::begin(h2), std::end(h2), heads2);
    } else if (byContact) {
        const char *l1[] = { "ACTIVITY_DATE", "DAYDESC", "ACTIVITY_TYPE", "SALES_PERSON", "ASSIGN_DATE", "COMPLETE_DATE", "DURATION" };
        const char *l2[] = { "ACTIVITY_TIME", "PRIORITYCODE", "MARKET_SRC", "PROJ_DUE", "PERCENT_COMPLETE", "ACSTATUS", "TOT_HR" };
        const char *h1[] = { "Date", nullptr, "Activity Type", "Assign To", "Assign Date", "Date completed", "Duration" };
        const char *h2[] = { "Time", "Priority", "Project", "Date Due", "% completed", "Status", nullptr };
        std::copy(std::begin(l1), std::end(l1), line1);
        std::copy(std::begin(l2), std::end(l2), line2);
        std::copy(std::begin(h1), std::end(h1), heads1);
        std::copy(std::begin(h2), std::end(h2), heads2);
        pic2[4] = "@n3";
        pic2[6] = "@n_10.2";
    } else {
        const char *l1[] = { "ACTIVITY_DATE", "DAYDESC", "ACTIVITY_TYPE", "CONTACT_NAME", "ASSIGN_DATE", "COMPLETE_DATE", "DURATION" };
        const char *l2[] = { "ACTIVITY_TIME", "TOT_HR", "PRIORITYCODE", "COMPANY_NAME", "PROJ_DUE", "SALES_PERSON", "ACSTATUS" };
        const char *h1[] = { "Date", nullptr, "Activity Type", "Assign To", "Assign Date", "Date completed", "Duration" };
        const char *h2[] = { "Time", nullptr, "Priority", "Project", "Date Due", nullptr, "Status" };
        std::copy(std::begin(l1), std::end(l1), line1);
        std::copy(std::begin(l2), std::end(l2), line2);
        std::copy(std::begin(h1), std::end(h1), heads1);
        std::copy(std::begin(h2), std::end(h2), heads2);
        // Four places would print ten hours or more as "####".
        pic2[1] = "@n_7.2";
        // The priority stands one column further right in this layout, and its picture moves with
        // it.
        pic2[2] = "@s5";
    }
    head.line(0, 640, width, 0);
    for (int c = 0; c < 7; ++c) {
        if (heads1[c])
            head.text(x[c], 680, x[c + 1] - x[c] - 40, 200, QString::fromLatin1(heads1[c])).bold();
        if (heads2[c])
            head.text(x[c], 880, x[c + 1] - x[c] - 40, 200, QString::fromLatin1(heads2[c])).bold();
    }
    head.line(0, 1100, width, 0);

    if (!byDate) {
        // A group ends where the field's value changes, so rows with the same value must be
        // adjacent; the key built in prepare() sees to that.
        l.group(kGroup, QStringList { QString::fromLatin1(byContact ? "CONTACT_NAME" : "MARKET_SRC") });
        report::Band &gh = l.groupHeader(kGroup, 280);
        gh.text(0, 40, 900, 200, QString::fromLatin1(byContact ? "Contact:" : "Project:")).bold();
        if (byContact) {
            gh.field(QStringLiteral("CONTACT_NAME"), 950, 40, 3300, 200, QStringLiteral("@s40")).bold();
            gh.field(QStringLiteral("COMPANY_NAME"), 4300, 40, width - 4300, 200, QStringLiteral("@s40")).bold();
        } else {
            gh.field(QStringLiteral("MARKET_SRC"), 950, 40, 1200, 200, QStringLiteral("@s10")).bold();
            gh.field(QStringLiteral("PROJ_DESC"), 2200, 40, width - 2200, 200, QStringLiteral("@s30")).bold();
        }
    }

    report::Band &detail = l.detail(kDetail, 640);
    for (int c = 0; c < 7; ++c) {
        if (line1[c])
            detail.field(QString::fromLatin1(line1[c]), x[c], 20, x[c + 1] - x[c] - 40, 200)
                .withName(QString::fromLatin1(line1[c]));
        if (line2[c]) {
            report::Control &f = detail.field(QString::fromLatin1(line2[c]), x[c], 220, x[c + 1] - x[c] - 40, 200,
                QString::fromLatin1(pic2[c]));
            f.withName(QString::fromLatin1(line2[c]));
            // Only cells with a number picture are set to the right; times, texts and cells
            // without a picture are left as they are.
            if (QByteArray(pic2[c]).startsWith("@n"))
                f.right();
        }
    }
    detail.field(QStringLiteral("COMMENTS"), 300, 420, width - 300, 200).withName(QStringLiteral("COMMENTS")).wrapping();
    if (byDate) {
        report::Band &second = l.detail(kSecondary, 200);
        second.field(QStringLiteral("SECONDCONTACT"), 2400, 0, 3300, 200, QStringLiteral("@s40"))
            .withName(QStringLiteral("SECONDCONTACT"));
    }

    const QString dayField = QString::fromLatin1(kind == ActivityReportKind::ByProject ? "TOT_DAY" : "DURATION_DAY");
    // Adds a line of hour and day totals to a band. Given a group name, the totals start again
    // with each group; with an empty one, as in the report footer, they run through the whole
    // report.
    const auto sums = [&](report::Band &band, const QString &label, const QString &reset, const char *dayPicture) {
        band.line(0, 20, width, 0);
        band.text(0, 60, 2800, 200, label).bold();
        // Tallied on the detail band alone, so printing other bands adds nothing to the sum.
        report::Control &hours = band.total(QStringLiteral("TOT_HR"), report::TotalKind::Sum, 2800, 60, 1200, 200,
            QStringLiteral("@n_10.2")).talliedBy({ kDetail }).right().withName(QStringLiteral("SUM_HR"));
        band.text(4050, 60, 700, 200, QStringLiteral("hour(s)"));
        report::Control &days = band.total(dayField, report::TotalKind::Sum, 4800, 60, 700, 200,
            QString::fromLatin1(dayPicture)).talliedBy({ kDetail }).right().withName(QStringLiteral("SUM_DAY"));
        band.text(5550, 60, 500, 200, QStringLiteral("days"));
        if (!reset.isEmpty()) {
            hours.resetOn(reset);
            days.resetOn(reset);
        }
    };
    // The grouped kinds print grand totals above the record count, so their footer is higher and
    // the count moves down to 320; by date the count stands alone at 60.
    report::Band &footer = l.reportFooter(byDate ? 300 : 560);
    int countY = 60;
    if (!byDate) {
        sums(l.groupFooter(kGroup, 320),
            QString::fromLatin1(byContact ? "Total duration for contact:" : "Total duration for project:"), kGroup,
            byContact ? "@n_4" : "@n_3");
        sums(footer, QStringLiteral("Total duration:"), QString(), byContact ? "@n_4" : "@n_5");
        countY = 320;
    } else {
        footer.line(0, 20, width, 0);
    }
    footer.text(0, countY, 2000, 200, QStringLiteral("Total No of Records:"));
    footer.field(QStringLiteral("RECCOUNT"), 2000, countY, 1300, 200, QStringLiteral("@n-14"))
        .right()
        .withName(QStringLiteral("RECCOUNT"));
    // Runs once the bands are complete, since it only reaches controls that exist by now. The two
    // title lines get their larger sizes afterwards, or the loop would set them back to 8.
    for (report::Band &band : l.bands())
        for (report::Control &control : band.controls())
            control.font.size = 8;
    l.control(QStringLiteral("COMNAME"))->font.size = 11;
    l.control(QStringLiteral("RPT_TITLE"))->font.size = 10;
}

} // namespace

// Joins the parts that are not zero: 1, 2, 30 gives "1 day 2 hrs 30 mins", and three zeros give an
// empty text. Trimming before each addition keeps single blanks between the parts. The result
// stops at 20 characters, so 10, 12, 45 ends in "45 mi".
QString activityDurationText(int days, int hours, int minutes)
{
    QString text;
    if (days != 0)
        text = QString::number(days) + (days == 1 ? QStringLiteral(" day ") : QStringLiteral(" days "));
    if (hours != 0)
        text = rt::clip(text) + u' ' + QString::number(hours) + QStringLiteral(" hrs ");
    if (minutes != 0)
        text = rt::clip(text) + u' ' + QString::number(minutes) + QStringLiteral(" mins");
    return text.left(20);
}

// Hours as a decimal with two places: 1 hour 20 minutes is 1 + 20 / 60 = 1.33. The division is
// done in Decimal, since whole numbers would drop the minutes.
rt::Decimal activityHours(int hours, int minutes)
{
    return (rt::Decimal(minutes) / rt::Decimal(60) + rt::Decimal(hours)).rounded(2);
}

std::unique_ptr<report::ReportProcedure> makeActivityReport(const ActivityReportRun &run)
{
    return std::make_unique<ActivityReport>(run);
}

// Makes the command whose open carries the report through from prompt to output. Each path returns
// null, because the report has already run inside the call and no window is left to hand over.
ReportCommand activityReportCommand(ActivityReportKind kind)
{
    ReportCommand command;
    command.open = [kind](ui::WindowContext &context, const ReportRun &) -> std::unique_ptr<ui::WindowManager> {
        const Texts texts = textsOf(kind);
        abc::Context &db = kmsys::records(context);
        context.GLOBALREQUEST() = 0;
        context.GLOBALRESPONSE() = 0;
        CRPTTITLE title;
        title.INIT();
        title.RPT_TITLE = QString::fromLatin1(texts.title);
        CActivitySelection activities(db);
        // Set before the prompt, which reads it to decide whether the check box is shown.
        activities.SHOWPRTSECONDARYCONTACT = kind == ActivityReportKind::ByDate ? 1 : 0;
        // Asked before a work table is named, so a cancel leaves nothing to remove. The false
        // sends the selection to the work table and not to the queue.
        if (promptForActivities(context, QString::fromLatin1(texts.caption), title, activities, false) != 0)
            return nullptr;
        ActivityReportRun run;
        run.kind = kind;
        run.workTable = db.useFreshWorkName(WKMTMP3::info());
        // The run's work table goes when the report ends, however it ends.
        struct RemoveWork {
            abc::FileManager &table;
            ~RemoveWork()
            {
                table.close();
                // A work table left behind is swept at the next start.
                (void)table.removeFile();
            }
        } removeWork { Access_WKMTMP3(db) };
        // The guard above is already in place, so a selection that fails still has its table
        // removed.
        if (activities.SELECTACTIVITIES(context) != 0)
            return nullptr;
        // The report reads it on a connection of its own.
        Access_WKMTMP3(db).close();
        // Read after the prompt, where Report Properties lets the user change the title.
        run.title = rt::clip(title.RPT_TITLE.str());
        run.printSecondary = activities.PRTSECONDARYCONTACT == 1;
        run.secondContacts = activities.SECONDCONTACTQ;
        // Declared after the guard and therefore destroyed before it, so the report and its
        // connection are gone when the table is removed.
        std::unique_ptr<report::ReportProcedure> report = makeActivityReport(run);
        ReportFrameOptions options;
        options.progressTitle = QStringLiteral("Progress...");
        options.previewTitle = QString::fromLatin1(texts.caption);
        runReportFrame(*report, options);
        return nullptr;
    };
    return command;
}
