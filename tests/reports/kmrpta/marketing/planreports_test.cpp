// The marketing plan reports: schedules, the by-date record check, both reports read back from the
// band log, and the plans report's pages against a golden text.
#include "data/dictionary/tables/km_docs.h"
#include "data/dictionary/tables/km_msg.h"
#include "tests/reports/goldenpdf.h"
#include "tests/reports/kmrpta/marketing/planfixture.h"
#include "platform/report/run.h"
#include "platform/report/writer.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "reports/kmrpta/marketing/planreports.h"

#include <QRegularExpression>

using namespace kmdata;
using kmrpta::PlanActionRow;
using kmrpta::PlanRanges;

namespace
{

// Tests the marketing plan reports from their small rules up to whole pages. The schedule text and
// the record check are called directly with plain values. The PlanReports fixture then stores
// plans, steps, a message and a document, runs a report and reads its bands back from a log.
// PlanPrompts builds on the same data and scripts the two range windows, whose answers fill the
// PlanRanges that the reports take. One test compares the finished pages with a stored text
// instead of the bands.
TEST(PlanSchedule, MonthsWeeksDaysAndTheWeekendRule)
{
    // A part that is zero is dropped, while a negative one keeps its sign. Parts are joined by a
    // space but the weekday is attached without one, so 3 weeks with rule 2 read "3w(Fri)". Rule 1
    // gives Monday, rule 2 Friday and rule 0 nothing.
    const struct {
        int months, weeks, days, rule;
        const char *text;
    } cases[] = {
        { 1, 2, 3, 1, "1m 2w 3d(Mon)" },
        { 0, 0, 5, 0, "5d" },
        { 0, 0, 0, 2, "(Fri)" },
        { 0, 0, 0, 0, "" },
        { 0, 3, 0, 2, "3w(Fri)" },
        { 2, 0, 0, 0, "2m" },
        { -1, 0, 10, 0, "-1m 10d" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(kmrpta::planSchedule(c.months, c.weeks, c.days, c.rule), QString::fromLatin1(c.text)) << c.text;
}

TEST(PlanActionCheck, EachRangeAndChoiceInTurn)
{
    // The one action all cases start from. Its values lie between the bounds used below, so each
    // case turns on the range or the field it changes.
    PlanActionRow row;
    row.by = QStringLiteral("SALES1");
    row.plan = QStringLiteral("Welcome");
    row.contact = QStringLiteral("Mills");
    row.stat = QStringLiteral("N");
    row.type = 4;
    const auto kept
        = [&](const std::function<void(PlanRanges &)> &set, const std::function<void(PlanActionRow &)> &change = {}) {
              // Fresh ranges and a copy of the row for every call, so no case can affect the next.
              PlanRanges r;
              set(r);
              PlanActionRow a = row;
              if (change)
                  change(a);
              return kmrpta::planActionKept(r, a);
          };
    // Ranges left at their defaults set no limit.
    EXPECT_TRUE(kept([](PlanRanges &) {}));
    EXPECT_TRUE(kept([](PlanRanges &r) { r.salesman1 = "SALES1"; })); // a blank last user: no upper bound
    EXPECT_FALSE(kept([](PlanRanges &r) { r.salesman1 = "SALES2"; }));
    // "SALES1" sorts after "SALES0", so a last user that is given does close the range.
    EXPECT_FALSE(kept([](PlanRanges &r) { r.salesman2 = "SALES0"; }));
    EXPECT_FALSE(kept([](PlanRanges &r) { r.salesman1 = "sales1"; })); // case-sensitive: lower case sorts after
    // "W" sorts before the longer "Welcome", and a name equal to the last bound is still inside.
    EXPECT_TRUE(kept([](PlanRanges &r) {
        r.plan1 = "W";
        r.plan2 = "Welcome";
    }));
    // The last bound is compared as a whole string and not as a prefix: "Welcome" sorts after
    // "Wel" and falls out.
    EXPECT_FALSE(kept([](PlanRanges &r) { r.plan2 = "Wel"; }));
    // Choice 2 keeps the actions still to do, status "N", and choice 1 those done, status "Y". The
    // default 0 asks for no status.
    EXPECT_TRUE(kept([](PlanRanges &r) { r.opt1 = 2; }));
    EXPECT_FALSE(kept([](PlanRanges &r) { r.opt1 = 1; }));
    EXPECT_TRUE(kept([](PlanRanges &r) { r.opt1 = 1; }, [](PlanActionRow &a) { a.stat = "Y"; }));
    // A blank status is listed only under "All".
    EXPECT_FALSE(kept([](PlanRanges &r) { r.opt1 = 1; }, [](PlanActionRow &a) { a.stat = ""; }));
    EXPECT_FALSE(kept([](PlanRanges &r) { r.opt1 = 2; }, [](PlanActionRow &a) { a.stat = ""; }));
    EXPECT_TRUE(kept([](PlanRanges &) {}, [](PlanActionRow &a) { a.stat = ""; }));
    // This choice is compared with the action's type number: the row has type 4, so 4 keeps it and
    // 5 does not.
    EXPECT_TRUE(kept([](PlanRanges &r) { r.opt2 = 4; }));
    EXPECT_FALSE(kept([](PlanRanges &r) { r.opt2 = 5; }));
    EXPECT_TRUE(kept([](PlanRanges &r) {
        r.name1 = "M";
        r.name2 = "Mills";
    }));
    EXPECT_FALSE(kept([](PlanRanges &r) { r.name1 = "N"; }));
    // A missing contact has a blank name: below any first name.
    EXPECT_FALSE(kept([](PlanRanges &r) { r.name1 = "A"; }, [](PlanActionRow &a) { a.contact.clear(); }));
    EXPECT_EQ(kmrpta::planDone(QStringLiteral("N")), QStringLiteral("No"));
    EXPECT_EQ(kmrpta::planDone(QStringLiteral("Y")), QStringLiteral("Yes"));
    // A blank status is worded as done, although the check above does not keep it under choice 1.
    EXPECT_EQ(kmrpta::planDone(QString()), QStringLiteral("Yes"));
}

// Three plans cover the cases the reports must tell apart: "Welcome" is deployed and has four
// kinds of step, "Bare" has no step at all, and "Zulu" has a step whose message does not exist.
class PlanReports : public PlanFixture
{
protected:
    void SetUp() override
    {
        PlanFixture::SetUp();
        abc::FileManager &messages = Access_KM_MSG(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(messages).ok());
        messages.PRIMEFIELDS();
        KM_MSG_RECORD(ctx).OID = "MSG-1";
        KM_MSG_RECORD(ctx).MSG_NAME = "Welcome mail";
        ASSERT_TRUE(messages.insert().ok());
        abc::FileManager &docs = Access_KM_DOCS(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(docs).ok());
        docs.PRIMEFIELDS();
        KM_DOCS_RECORD(ctx).OID = "DOC-1";
        KM_DOCS_RECORD(ctx).DESC1 = "Price list letter";
        ASSERT_TRUE(docs.insert().ok());

        welcome = addPlan("Welcome", 1);
        // The numbers after the action are days, weeks, months, weekday rule and type, the reverse
        // of the months, weeks, days that planSchedule() takes. This step is 2 days with the
        // Monday rule, type 1.
        addStep(welcome, "1", "Mail", 2, 0, 0, 1, 1, "SALES1", "MSG-1"); // Sat 3 Jan to Monday
        addStep(welcome, "2", "Letter", 0, 1, 1, 0, 3, "SALES2", "DOC-1");
        // This label and the call below also carry a valid reference, so their blank message in
        // the report comes from their type and not from a failed lookup.
        addStep(welcome, "3", "Label", 0, 0, 0, 2, 4, "SALES1", "DOC-1");
        addStep(welcome, "4", "Call", 5, 0, 0, 0, 5, "SALES1", "MSG-1");
        addPlan("Bare"); // no steps
        addPlan("Zulu");
        // Uses the plan's OID directly: addPlan() forms it from "P-" and the name.
        addStep(QStringLiteral("P-Zulu"), "1", "Mail", 1, 0, 0, 0, 1, "SALES1", "GONE");
    }

    // Takes over the procedure and frees it on return, while the log lives on with the caller. The
    // status is checked with EXPECT because gtest's ASSERT needs a function that returns void.
    std::unique_ptr<report::BandLog> run(std::unique_ptr<report::ReportProcedure> procedure,
        report::RunResult::Status expected = report::RunResult::Status::Completed)
    {
        auto log = std::make_unique<report::BandLog>();
        report::Progress progress;
        const report::RunResult result = report::runReport(*procedure, progress, log.get());
        EXPECT_EQ(result.status, expected);
        return log;
    }

    QString welcome;
};

TEST_F(PlanReports, PlansPrintTheirStepsWithScheduleMessageAndDays)
{
    PlanRanges all;
    const auto log = run(kmrpta::makeMktPlanReport(all));
    EXPECT_EQ(
        log->texts(QStringLiteral("plan"), QStringLiteral("PLAN_NAME")), (QStringList { "Bare", "Welcome", "Zulu" }));
    EXPECT_EQ(log->texts(QStringLiteral("plan"), QStringLiteral("DEPLOYED")), (QStringList { "No", "Yes", "No" }));
    // "Bare" still prints its own band with no detail after it. The four details belong to
    // "Welcome" and the last one to "Zulu".
    EXPECT_EQ(
        log->sequence(), (QStringList { "plan", "plan", "detail", "detail", "detail", "detail", "plan", "detail" }));
    EXPECT_EQ(log->texts(QStringLiteral("detail"), QStringLiteral("SCHEDULE_STR")),
        (QStringList { "2d(Mon)", "1m 1w", "(Fri)", "5d", "1d" }));
    // Mail takes its text from the messages and a letter from the documents. The label and the
    // call stay blank by type, and Zulu's mail because "GONE" is not on file.
    EXPECT_EQ(log->texts(QStringLiteral("detail"), QStringLiteral("MAIL_MSG")),
        (QStringList { "Welcome mail", "Price list letter", "", "", "" }));
    // From Thursday 1 Jan 2026: Saturday 3rd moves to Monday 5th; 1 Feb + 7 days.
    EXPECT_EQ(
        log->texts(QStringLiteral("detail"), QStringLiteral("DAYS")).replaceInStrings(QStringLiteral(" "), QString()),
        (QStringList { "4", "38", "0", "5", "1" }));

    // Choice 1 applies the name range; the run above used the default 0 and listed every plan.
    PlanRanges some;
    some.opt1 = 1;
    some.name1 = "C"; // a blank last plan ends at the highest
    EXPECT_EQ(run(kmrpta::makeMktPlanReport(some))->texts(QStringLiteral("plan"), QStringLiteral("PLAN_NAME")),
        (QStringList { "Welcome", "Zulu" }));
    some.name1 = "welcome"; // as the plan names' key: no case
    EXPECT_EQ(run(kmrpta::makeMktPlanReport(some))->texts(QStringLiteral("plan"), QStringLiteral("PLAN_NAME")),
        (QStringList { "Welcome", "Zulu" }));
    some.name1.clear();
    some.name2 = "Welcome"; // a blank first plan starts at the lowest
    EXPECT_EQ(run(kmrpta::makeMktPlanReport(some))->texts(QStringLiteral("plan"), QStringLiteral("PLAN_NAME")),
        (QStringList { "Bare", "Welcome" }));
}

TEST_F(PlanReports, ActionsByDateAndTimeWithTheirPlanDoneStateAndContact)
{
    addContact("C-ANN", "Ann");
    addContact("C-BOB", "Bob");
    // Entered out of order on purpose: A1 is an hour later than A2 on the same day, and A3 is
    // dated before both.
    addAction("A1", welcome, "2", "C-BOB", rt::makeDate(2026, 1, 5), "SALES2", "N", rt::makeTime(9, 0, 0));
    addAction("A2", welcome, "1", "C-ANN", rt::makeDate(2026, 1, 5), "SALES1", "Y", rt::makeTime(8, 0, 0));
    // Blank status and a contact that is not on file: the action must still be listed, as done and
    // without a name.
    addAction("A3", welcome, "3", "C-GONE", rt::makeDate(2026, 1, 2), "SALES1", "", rt::makeTime(8, 0, 0));
    addAction("A4", welcome, "4", "C-ANN", rt::makeDate(2026, 2, 1), "SALES1", "N"); // after the range
    addAction("A5", welcome, "4", "C-ANN", rt::makeDate(2025, 12, 31), "SALES1", "N"); // before it

    PlanRanges r;
    r.date1 = rt::makeDate(2026, 1, 1);
    r.date2 = rt::makeDate(2026, 1, 31);
    const auto log = run(kmrpta::makeMktPlanByDateReport(r));
    // 2 January comes first with step 3, then 5 January by time: step 1 at 8:00 and step 2 at
    // 9:00.
    EXPECT_EQ(log->texts(QStringLiteral("detail"), QStringLiteral("STEP1")), (QStringList { "3", "1", "2" }));
    EXPECT_EQ(log->texts(QStringLiteral("detail"), QStringLiteral("DONE")), (QStringList { "Yes", "Yes", "No" }));
    EXPECT_EQ(log->texts(QStringLiteral("detail"), QStringLiteral("NAME1")), (QStringList { "", "Ann", "Bob" }));
    EXPECT_EQ(
        log->texts(QStringLiteral("detail"), QStringLiteral("ACTION1")), (QStringList { "Label", "Mail", "Letter" }));
    EXPECT_EQ(log->texts(QStringLiteral("detail"), QStringLiteral("PLAN_NAME")).value(0), QStringLiteral("Welcome"));
    EXPECT_EQ(
        log->texts(QStringLiteral("reportFooter"), QStringLiteral("RECCOUNT")).value(0).trimmed(), QStringLiteral("3"));

    // Of the three actions in January only A1 has status "N", which leaves step 2.
    r.opt1 = 2;
    EXPECT_EQ(run(kmrpta::makeMktPlanByDateReport(r))->texts(QStringLiteral("detail"), QStringLiteral("STEP1")),
        (QStringList { "2" }));
    r.opt1 = 0;
    r.opt2 = 1;
    r.name1 = "Ann";
    EXPECT_EQ(run(kmrpta::makeMktPlanByDateReport(r))->texts(QStringLiteral("detail"), QStringLiteral("NAME1")),
        (QStringList { "Ann" }));
    // The two calls, A4 and A5, are both Ann's and so pass the name range, but lie outside
    // January. An empty selection must end as NoRecords and not as a completed run.
    r.opt2 = 5;
    run(kmrpta::makeMktPlanByDateReport(r), report::RunResult::Status::NoRecords);
}

TEST_F(PlanReports, ActionsAtOneTimeOfADateKeepTheirOrderAndEachDateFollowsTheLast)
{
    addContact("C-ANN", "Ann");
    const rt::Date day = rt::makeDate(2026, 3, 2);
    // B1 and B2 share date and time, so nothing but a stable order keeps step 1 ahead of step 2.
    addAction("B1", welcome, "1", "C-ANN", day, "SALES1", "N", rt::makeTime(9, 0, 0));
    addAction("B2", welcome, "2", "C-ANN", day, "SALES1", "N", rt::makeTime(9, 0, 0));
    addAction("B3", welcome, "3", "C-ANN", day, "SALES1", "N", rt::makeTime(8, 0, 0));
    // The earliest time of all but on the next day, so it must come last: the date outranks the
    // time.
    addAction("B4", welcome, "4", "C-ANN", day + 1, "SALES1", "N", rt::makeTime(7, 0, 0));
    // The plan has no step 5, yet the action prints with that number, so the list does not depend
    // on finding the step.
    addAction("B5", welcome, "5", "C-ANN", day - 1, "SALES1", "N", rt::makeTime(10, 0, 0));
    PlanRanges r;
    r.date1 = day - 1;
    r.date2 = day + 1;
    EXPECT_EQ(run(kmrpta::makeMktPlanByDateReport(r))->texts(QStringLiteral("detail"), QStringLiteral("STEP1")),
        (QStringList { "5", "3", "1", "2", "4" }));
}

TEST_F(PlanReports, ThePlansReportPagesReadAsTheGoldenText)
{
    PlanRanges all;
    std::unique_ptr<report::ReportProcedure> procedure = kmrpta::makeMktPlanReport(all);
    report::Progress progress;
    const report::RunResult result = report::runReport(*procedure, progress);
    ASSERT_EQ(result.status, report::RunResult::Status::Completed);
    std::optional<QString> pages = pdfLayoutText(result.pages);
    // Without the external text extractor there is nothing to compare, so the test is skipped and
    // not failed.
    if (!pages)
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    QString text = *pages;
    // Replaces the run's own date and time but keeps the label and the spacing after it: "Time:
    // 9:05 AM" becomes "Time:  CLOCK". This must come before the general date pattern, which would
    // turn the digits after "Date:" into letters that this one no longer matches.
    text.replace(QRegularExpression(
                     QStringLiteral("(Date:|Time:)(\\s*)\\d[\\d/:]*( ?[AP]M)?"), QRegularExpression::MultilineOption),
        QStringLiteral("\\1\\2CLOCK"));
    text.replace(QRegularExpression(QStringLiteral("\\d\\d/\\d\\d/\\d\\d\\d\\d")), QStringLiteral("DD/MM/YYYY"));
    expectGoldenText(text, QStringLiteral(KM_REPORTS_GOLDEN_DIR "/marketing_plans.pdf.txt"));
}

} // namespace

namespace
{

// The scripted windows answer a prompt while its call is still running, so a script must be
// registered first and has to end with a button that closes the window.
class PlanPrompts : public PlanReports
{
protected:
    ui::WindowContext context;
    ui::ScriptedWindows windows;
};

TEST_F(PlanPrompts, ActionsByDateRefusesBackwardsPlansAndContactsOnly)
{
    addContact("C-ANN", "Ann");
    // The prompt opens with these two dates, and as the script never touches the date fields they
    // come back unchanged in r.
    GV_CSYSTEM.KM.CUR_START_DATE = rt::makeDate(2026, 1, 1);
    GV_CSYSTEM.KM.CUR_END_DATE = rt::makeDate(2026, 12, 31);
    PlanRanges r;
    windows.on(QStringLiteral("GetMPlan2"), [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Marketing Plan Actions By Date"));
        // A first contact with a blank last one sorts after it.
        w.setFieldText(QStringLiteral("NAME1"), QStringLiteral("Ann"));
        w.press(QStringLiteral("OK"));
        EXPECT_EQ(boxes.last().text, QStringLiteral("Ending value lower than starting value."));
        // Clearing the contact leaves the plan range as the only thing that can be refused next.
        w.setFieldText(QStringLiteral("NAME1"), QString());
        w.setFieldText(QStringLiteral("PLAN1"), QStringLiteral("Zulu"));
        w.setFieldText(QStringLiteral("PLAN2"), QStringLiteral("Welcome"));
        // A box from the first refusal is already recorded, so only a higher count proves that a
        // second one appeared.
        const int shown = boxes.count();
        w.press(QStringLiteral("OK"));
        EXPECT_EQ(boxes.count(), shown + 1);
        w.setFieldText(QStringLiteral("PLAN1"), QStringLiteral("Bare"));
        // The chosen word comes back as the type number, 4 for a label, which is the form
        // planActionKept() compares.
        w.setFieldText(QStringLiteral("OPT_2"), QStringLiteral("Label"));
        w.press(QStringLiteral("OPT_1_2"));
        w.press(QStringLiteral("OK"));
    });
    ASSERT_EQ(kmrpta::GetMPlan2(context, QString(), QStringLiteral("Marketing Plan Actions By Date"), r), 0);
    EXPECT_EQ(r.date1, rt::makeDate(2026, 1, 1));
    EXPECT_EQ(r.date2, rt::makeDate(2026, 12, 31));
    EXPECT_EQ(r.plan1, QStringLiteral("Bare"));
    EXPECT_EQ(r.plan2, QStringLiteral("Welcome"));
    EXPECT_TRUE(r.name1.isEmpty() && r.name2.isEmpty());
    EXPECT_EQ(r.opt1, 2);
    EXPECT_EQ(r.opt2, 4);

    // Takes the place of the first script for this window. Cancel must return 1 and leave the
    // caller's ranges as they were.
    windows.on(QStringLiteral("GetMPlan2"), [](ui::WindowManager &w) { w.press(QStringLiteral("Cancel")); });
    const PlanRanges kept = r;
    EXPECT_EQ(kmrpta::GetMPlan2(context, QString(), QStringLiteral("Marketing Plan Actions By Date"), r), 1);
    EXPECT_EQ(r.plan1, kept.plan1);
}

TEST_F(PlanPrompts, PlansAreAllOrASelectedRange)
{
    PlanRanges r;
    // A leftover from an earlier use: choosing all plans must clear it, or the report could still
    // carry the old bound.
    r.name1 = "Old";
    windows.on(QStringLiteral("GetMPlan1"), [&](ui::WindowManager &w) {
        EXPECT_FALSE(w.isEnabled(QStringLiteral("PLAN1")));
        w.press(QStringLiteral("OK"));
    });
    ASSERT_EQ(kmrpta::GetMPlan1(context, QString(), QStringLiteral("Marketing Plans"), r), 0);
    EXPECT_EQ(r.opt1, 0);
    EXPECT_TRUE(r.name1.isEmpty() && r.name2.isEmpty());

    windows.on(QStringLiteral("GetMPlan1"), [&](ui::WindowManager &w) {
        w.press(QStringLiteral("PLAN_SEL"));
        w.setFieldText(QStringLiteral("PLAN1"), QStringLiteral("Zulu"));
        w.setFieldText(QStringLiteral("PLAN2"), QStringLiteral("Bare"));
        w.press(QStringLiteral("OK"));
        EXPECT_EQ(boxes.last().text, QStringLiteral("Ending value lower than starting value."));
        // Here a blank last plan is accepted as an open end, whereas the by-date prompt refuses a
        // first contact with a blank last one.
        w.setFieldText(QStringLiteral("PLAN2"), QString());
        w.press(QStringLiteral("OK"));
    });
    ASSERT_EQ(kmrpta::GetMPlan1(context, QString(), QStringLiteral("Marketing Plans"), r), 0);
    EXPECT_EQ(r.opt1, 1);
    EXPECT_EQ(r.name1, QStringLiteral("Zulu"));
    EXPECT_TRUE(r.name2.isEmpty()); // to the highest
}

} // namespace
