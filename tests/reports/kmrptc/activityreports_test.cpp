// The activity selection into the run's work table and the three activity reports printed from it.
#include "tests/support/crmfixture.h"
#include "data/dictionary/tables/km_act.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/wkmtmp3.h"
#include "platform/report/run.h"
#include "platform/report/writer.h"
#include "platform/rt/date.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "platform/ui/process.h"
#include "platform/ui/window.h"
#include "reports/frame/previewer.h"
#include "reports/frame/rpttitle.h"
#include "reports/kmrptc/activityprompt.h"
#include "reports/kmrptc/activityreports.h"
#include "sys/records.h"
#include "reports/kmrptc/activityselection.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFile>

#include <variant>

using namespace kmdata;

namespace
{

const rt::Date kDay = rt::makeDate(2026, 3, 2); // a Monday

// The helpers insert contacts, companies, activities, links and codes through the file managers;
// selection() then prepares a run and names its work table, and workRows() and print() read that
// table back. A test therefore adds its rows first, calls selection(), runs SELECTACTIVITIES, and
// checks the outcome last.
class ActivitySelectionTest : public testsupport::CrmTest
{
protected:
    void SetUp() override
    {
        CrmTest::SetUp();
        GV3_FP_KM_ACT = data() + QStringLiteral("km_act.tps");
        // With this date picture kDay is shown and typed as 02/03/2026, day first. The texts
        // expected from the progress window and the date prompt depend on it.
        GV_CSYSTEM.FM.DT = "@d6";
    }

    // Returns the new contact's OID, which activity() and secondary() take as their key to it. Two
    // contacts may share a name, since the OID and the running ID_NO still tell them apart.
    QString contact(const char *name, const QString &company = QString())
    {
        abc::FileManager &fm = opened(Access_KM_CONTACT(*ctx));
        fm.PRIMEFIELDS();
        KM_CONTACT_RECORD(*ctx).OID = GV_CSYSTEM.GETOID(2);
        KM_CONTACT_RECORD(*ctx).NAME1 = name;
        KM_CONTACT_RECORD(*ctx).ID_NO = QString::number(++m_contacts);
        KM_CONTACT_RECORD(*ctx).COM_OID = company;
        // A fatal ASSERT can stand only in a function returning void, so the helpers that return
        // an OID use EXPECT here and carry on after a failed insert.
        EXPECT_TRUE(fm.insert().ok());
        return KM_CONTACT_RECORD(*ctx).OID.str();
    }
    QString company(const char *name)
    {
        abc::FileManager &fm = opened(Access_KM_COMPANY(*ctx));
        fm.PRIMEFIELDS();
        KM_COMPANY_RECORD(*ctx).OID = GV_CSYSTEM.GETOID(2);
        KM_COMPANY_RECORD(*ctx).COMPANY_NAME = name;
        EXPECT_TRUE(fm.insert().ok());
        return KM_COMPANY_RECORD(*ctx).OID.str();
    }
    // Defaults describe an open nine o'clock activity on kDay, so a test spells out just the
    // leading members it cares about. The order of the members matters, because the tests fill
    // them by position.
    struct Act {
        QString contact;
        rt::Date date = kDay;
        // Times count hundredths of a second from midnight, plus one. 360001 * 9 is 3240009, a few
        // hundredths past 09:00.
        rt::Time time = 360001 * 9;
        const char *stat = "N";
        const char *project = "";
        int days = 0, hours = 0, minutes = 0;
        const char *priority = "";
        const char *comments = "";
    };
    QString activity(const Act &x)
    {
        abc::FileManager &fm = opened(Access_KM_ACT(*ctx));
        fm.PRIMEFIELDS();
        KM_ACT_Record &a = KM_ACT_RECORD(*ctx);
        a.OID = GV_CSYSTEM.GETOID(2);
        a.CONTACT_PERSON = x.contact;
        a.ACTIVITY_DATE = x.date;
        a.ACTIVITY_TIME = x.time;
        a.STAT = x.stat;
        a.SRC_MODULE = "MCR";
        a.ACTIVITY_TYPE = "CALL";
        a.SALES_PERSON = "BOB";
        a.MARKET_SRC = x.project;
        a.DURATION_DAY = x.days;
        a.DURATION_HR = x.hours;
        a.DURATION_MIN = x.minutes;
        a.PRIORITY = x.priority;
        a.COMMENTS = x.comments;
        EXPECT_TRUE(fm.insert().ok());
        return a.OID.str();
    }
    // Links a further contact to an activity: OID1 holds the activity and OID2 the contact.
    // Nothing here checks that the contact exists, which lets a test link one that is not on file.
    void secondary(const QString &activityOid, const QString &contactOid)
    {
        abc::FileManager &fm = opened(Access_KM_LINK2(*ctx));
        fm.clearBuffer();
        KM_LINK2_RECORD(*ctx).TYPE1 = 160;
        KM_LINK2_RECORD(*ctx).OID1 = activityOid;
        KM_LINK2_RECORD(*ctx).OID2 = contactOid;
        ASSERT_TRUE(fm.insert().ok());
    }
    // Adds one entry of a code list. The type picks the list: the tests use MD3 for activity
    // types, MD8 for projects and MD9 for priorities. Projects print from DESC1, priorities from
    // DESC3.
    void code(const char *type, const char *code, const char *desc1, const char *desc3)
    {
        abc::FileManager &fm = opened(Access_KM_CTRL(*ctx));
        fm.PRIMEFIELDS();
        KM_CTRL_RECORD(*ctx).OID = GV_CSYSTEM.GETOID(2);
        KM_CTRL_RECORD(*ctx).TYPE1 = type;
        KM_CTRL_RECORD(*ctx).CODESTR = code;
        KM_CTRL_RECORD(*ctx).DESC1 = desc1;
        KM_CTRL_RECORD(*ctx).DESC3 = desc3;
        ASSERT_TRUE(fm.insert().ok());
    }

    // A selection of DATE1 to DATE2 with every status, into a fresh work table.
    std::unique_ptr<CActivitySelection> selection(rt::Date from, rt::Date to)
    {
        auto s = std::make_unique<CActivitySelection>(*ctx);
        s->DAR.DATE1 = from;
        s->DAR.DATE2 = to;
        // A flag of 1 lets activities of that status through; with all of them at 0 nothing is
        // kept.
        s->DAR.SELSTATUS.fill(1);
        EXPECT_EQ(s->INIT(GV_CSYSTEM), 0);
        s->DAR.SETKEY = 1;
        // Every call names a new work table, so a second selection in the same test does not see
        // the rows of the first. The name is remembered for print(), which means that a later
        // selection() call also changes what print() reads.
        workTable = ctx->useFreshWorkName(WKMTMP3::info());
        return s;
    }
    // Returns one column of the work table as text, in row id order. Numbers come back as digits
    // and texts without their padding.
    QStringList workRows(const char *field)
    {
        abc::FileManager &work = Access_WKMTMP3(*ctx);
        // The table is closed first so that OPENFILE opens it afresh under the work name now in
        // force, whatever state the selection left it in.
        work.close();
        QStringList values;
        std::int64_t n = 0;
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(work).ok());
        EXPECT_TRUE(work.records(n).ok());
        // Row ids may have gaps, so the loop goes on until it has as many values as the table has
        // records. The second limit ends it if some records are never found: with 2 records it
        // tries ids 1 to 101 and then gives up, returning a short list that fails the caller's
        // comparison.
        for (store::RowId id = 1; values.size() < n && id < n + 100; ++id)
            if (work.get(id).ok())
                values << std::visit(
                    [](auto &&x) -> QString {
                        using T = std::decay_t<decltype(x)>;
                        // The choice has to be made at compile time, since the lambda is
                        // instantiated for each type the column can hold and QString::number does
                        // not accept a string.
                        if constexpr (std::is_same_v<T, QString>)
                            return x.trimmed();
                        else if constexpr (std::is_same_v<T, QByteArray>)
                            return QString::fromUtf8(x).trimmed();
                        else
                            return QString::number(x);
                    },
                    work.column(work.columnOf(field)));
        return values;
    }
    // Prints the table of the latest selection() call and returns the bands written. The selection
    // passed in supplies just the secondary contacts and whether to print them, so it should be
    // the one that filled that table. A run that does not complete fails the test, but its log is
    // still returned.
    report::BandLog print(CActivitySelection &s, ActivityReportKind kind, const QString &title = QStringLiteral("T"))
    {
        // The report opens the work table by name for itself, so this context lets go of it first.
        Access_WKMTMP3(*ctx).close();
        ActivityReportRun run;
        run.kind = kind;
        run.title = title;
        run.workTable = workTable;
        run.printSecondary = s.PRTSECONDARYCONTACT == 1;
        run.secondContacts = s.SECONDCONTACTQ;
        std::unique_ptr<report::ReportProcedure> r = makeActivityReport(run);
        report::BandLog log;
        report::Progress progress;
        EXPECT_EQ(report::runReport(*r, progress, &log).status, report::RunResult::Status::Completed);
        return log;
    }

    ui::WindowContext window;
    // Plays the user: a handler registered under a window's name runs when that window opens, and
    // can type, press and check.
    ui::ScriptedWindows windows;
    QString workTable;

private:
    int m_contacts = 0;
};

// With a range of 2 to 4 March, the activity of the 1st lies before the start, those of the 2nd
// and 4th are kept, the one of the 5th ends the reading, and the one of the 11th is not reached.
TEST_F(ActivitySelectionTest, ReadsFromTheFirstDateAndStopsAtTheFirstActivityAfterTheLast)
{
    const QString ann = contact("Ann");
    activity({ ann, kDay - 1 });
    const QString onFirst = activity({ ann, kDay });
    // Eleven at night on the last day still counts: the end of the range is compared by date, not
    // by time.
    const QString onLast = activity({ ann, kDay + 2, 360001 * 23 });
    activity({ ann, kDay + 3 });
    activity({ ann, kDay + 9 });
    auto s = selection(kDay, kDay + 2);
    EXPECT_EQ(s->SELECTACTIVITIES(window), 0);
    EXPECT_EQ(s->kept(), 2);
    EXPECT_EQ(workRows("OID"), (QStringList { onFirst, onLast }));
    EXPECT_EQ(workRows("CONTACT_NAME"), (QStringList { "Ann", "Ann" }));
    // The first activity past the range ended the reading: the one after it was never read.
    EXPECT_EQ(KM_ACT_RECORD(*ctx).ACTIVITY_DATE, kDay + 3);
    // A reversed range reads one activity and keeps none.
    auto reversed = selection(kDay + 2, kDay);
    // Reading starts at 4 March, and the first activity found there is already past the end date
    // of 2 March. An empty result is still a normal end, so the return value is 0.
    EXPECT_EQ(reversed->SELECTACTIVITIES(window), 0);
    EXPECT_TRUE(workRows("OID").isEmpty());
}

TEST_F(ActivitySelectionTest, CopiesTheActivityIntoTheWorkTableAndTheQueueWithItsLineBreaksBlanked)
{
    const QString acme = company("Acme Ltd");
    const QString ann = contact("Ann", acme);
    activity({ ann, kDay, 1, "C", "P1", 1, 2, 3, "H", "first line\r\nsecond" });
    // An activity whose contact cannot be found is kept, with contact and company left blank.
    activity({ GV_CSYSTEM.GETOID(2), kDay }); // its contact is gone
    auto s = selection(kDay, kDay);
    ASSERT_EQ(s->SELECTACTIVITIES(window), 0);
    EXPECT_EQ(workRows("COMPANY_NAME"), (QStringList { "Acme Ltd", "" }));
    EXPECT_EQ(workRows("CONTACT_NAME"), (QStringList { "Ann", "" }));
    // The work table keeps the line break as it was entered; the queue checked below has it
    // replaced.
    EXPECT_EQ(workRows("COMMENTS").first(), QStringLiteral("first line\r\nsecond"));
    EXPECT_EQ(workRows("MARKET_SRC").first(), QStringLiteral("P1"));
    EXPECT_EQ(workRows("DURATION_MIN").first(), QStringLiteral("3"));

    auto q = selection(kDay, kDay);
    // Asks for the queue in memory that the day calendars take their activities from.
    q->USEACTQ = 1;
    ASSERT_EQ(q->SELECTACTIVITIES(window), 0);
    ASSERT_EQ(q->CONTACTACTQ.size(), 2u);
    // Carriage return and line feed together become one space, not two.
    EXPECT_EQ(q->CONTACTACTQ[0].ACTDESC.str().trimmed(), QStringLiteral("first line second"));
    EXPECT_EQ(q->CONTACTACTQ[0].COMPANYNAME.str().trimmed(), QStringLiteral("Acme Ltd"));
    EXPECT_EQ(q->CONTACTACTQ[0].ACTCODE.str(), QStringLiteral("ACT"));
    EXPECT_EQ(q->CONTACTACTQ[0].DURATION_HR, 2);
}

TEST_F(ActivitySelectionTest, GathersEachSecondaryContactThatStillExists)
{
    const QString ann = contact("Ann");
    const QString bea = contact("Bea");
    const QString cal = contact("Cal");
    const QString act = activity({ ann });
    activity({ ann, kDay, 360001 * 10 });
    secondary(act, bea);
    secondary(act, cal);
    // This OID is new and belongs to no contact, so the link leads nowhere and must leave no entry
    // in the queue.
    secondary(act, GV_CSYSTEM.GETOID(2)); // deleted
    auto s = selection(kDay, kDay);
    s->PRTSECONDARYCONTACT = 1;
    ASSERT_EQ(s->SELECTACTIVITIES(window), 0);
    ASSERT_EQ(s->SECONDCONTACTQ.size(), 2u);
    QStringList names;
    for (const auto &e : s->SECONDCONTACTQ) {
        names << e.CONTACTNAME.str().trimmed();
        EXPECT_EQ(e.ACTIVITYOID.str(), act);
    }
    // The order in which the links are read is not part of what is tested, so the names are sorted
    // before comparing.
    names.sort();
    EXPECT_EQ(names, (QStringList { "Bea", "Cal" }));

    // By date: the label once, then the names, under their activity only.
    const report::BandLog log = print(*s, ActivityReportKind::ByDate);
    // The first activity has three secondary bands, one for the label and one each for Bea and
    // Cal. The second activity has no links and prints its detail band alone.
    EXPECT_EQ(log.sequence(), (QStringList { "detail", "secondary", "secondary", "secondary", "detail", "reportFooter" }));
    EXPECT_EQ(log.texts(QStringLiteral("secondary"), QStringLiteral("SECONDCONTACT")).first(),
        QStringLiteral("Secondary contact:"));
}

TEST_F(ActivitySelectionTest, CancelIsSeenAmongManyActivitiesThatFailTheCriteriaAndNoCarriesOn)
{
    const QString ann = contact("Ann");
    // Nothing passes (no status is asked for). When a slice ended only after 40 kept activities,
    // the whole range went in one slice and Cancel never reached the window. Enough of them that
    // the run is still going when the second Cancel is pressed.
    constexpr int kMany = 48000;
    {
        // The inserts share one transaction and are committed together before the selection starts
        // to read.
        store::Transaction unit(ctx->session());
        // The times lie a hundredth of a second apart, from 01:00:00.00 to 01:07:59.99. As no two
        // are equal, the time left in the record buffer tells how far the reading got.
        for (int i = 0; i < kMany; ++i)
            activity({ ann, kDay, 360001 + i });
        EXPECT_TRUE(unit.commit().ok());
    }
    auto s = selection(kDay, kDay);
    // Overrides the flags set by selection(), so that every activity is read and rejected.
    s->DAR.SELSTATUS.fill(0);
    bool readingWhenCancelled = false;
    QString shown;
    // Runs while the process window is open. Reading goes on only as events are processed, so the
    // handler has to pump them itself to let slices happen between its steps.
    windows.on(QStringLiteral("SelectActivities"), [&](ui::WindowManager &w) {
        auto &process = static_cast<ui::ProcessWindow &>(w);
        // Wait for the first slice.
        while (process.progress().text().isEmpty() && !process.finished())
            QCoreApplication::processEvents();
        readingWhenCancelled = !process.finished();
        shown = process.progress().text();
        // No, then Yes: the first answer lets the reading go on.
        messages.answer(rt::Button::No).answer(rt::Button::Yes);
        EXPECT_TRUE(w.press(QStringLiteral("Cancel")));
        // After No the run must not be marked as cancelled. The events processed next let it read
        // on before Cancel is pressed a second time.
        EXPECT_FALSE(process.progress().isCancelled());
        QCoreApplication::processEvents();
        EXPECT_TRUE(w.press(QStringLiteral("Cancel")));
        // Cancel takes effect in the running process, so the handler waits for the end before it
        // gives the window back.
        process.waitFinished();
    });
    // 1 reports a cancelled selection, where a normal end gives 0.
    EXPECT_EQ(s->SELECTACTIVITIES(window), 1);
    // Guards the test itself: had the run finished before the first Cancel, the checks on the
    // answers would prove nothing about a run in progress.
    EXPECT_TRUE(readingWhenCancelled);
    // The count shown counts kept activities only.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("0 02/03/2026"))) << shown.toStdString();
    EXPECT_EQ(messages.texts(), (QStringList { "Abort process?", "Abort process?" }));
    // The buffer still holds the last activity read. If it were the last one inserted, the whole
    // range would have been read in spite of the Cancel.
    EXPECT_NE(KM_ACT_RECORD(*ctx).ACTIVITY_TIME, 360001 + kMany - 1);
}

// The duration text leaves out parts that are zero but keeps the spacing around them, hence the
// leading blank without days and the trailing one without minutes. Only "day" has a singular. The
// text is cut at 20 characters, so "10 days 12 hrs 30 mins" loses its last two.
TEST(ActivityTexts, DurationAndHours)
{
    const struct {
        int days, hours, minutes;
        const char *text;
    } cases[] = {
        { 0, 0, 0, "" },
        { 0, 2, 30, " 2 hrs 30 mins" },
        { 1, 0, 0, "1 day " },
        { 2, 1, 0, "2 days 1 hrs " },
        { 1, 0, 45, "1 day 45 mins" },
        { 10, 12, 30, "10 days 12 hrs 30 mi" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(activityDurationText(c.days, c.hours, c.minutes), QString::fromLatin1(c.text)) << c.text;
    // Minutes become a fraction of an hour, rounded to two decimals: 45/60 is 0.75, 20/60 gives
    // .33 and 40/60 gives .67.
    EXPECT_EQ(activityHours(0, 45).toString(), QStringLiteral("0.75"));
    EXPECT_EQ(activityHours(2, 20).toString(), QStringLiteral("2.33"));
    EXPECT_EQ(activityHours(1, 40).toString(), QStringLiteral("1.67"));
}

// Two different contacts called Ann fall into one group, because grouping goes by the name and not
// by the OID. Within the group the rows run by date, although they were added in another order.
TEST_F(ActivitySelectionTest, ByContactGroupsByNameAndSumsHoursAndDaysApart)
{
    const QString ann1 = contact("Ann");
    const QString ann2 = contact("Ann");
    const QString bob = contact("Bob");
    // The priority prints from DESC3, cut to five characters: "High!x" gives "High!".
    code("MD9", "H", "", "High!x");
    activity({ bob, kDay, 1, "N", "", 0, 1, 0 });
    activity({ ann2, kDay + 1, 1, "N", "", 1, 0, 45, "H" });
    activity({ ann1, kDay, 1, "C", "", 0, 2, 20, "Z" });
    auto s = selection(kDay, kDay + 1);
    ASSERT_EQ(s->SELECTACTIVITIES(window), 0);
    const report::BandLog log = print(*s, ActivityReportKind::ByContact, QStringLiteral("MY TITLE"));
    EXPECT_EQ(log.sequence(),
        (QStringList { "group.header", "detail", "detail", "group.footer", "group.header", "detail",
            "group.footer", "reportFooter" }));
    // Z has no entry in the code list and prints as the bare code; Bob's activity has no priority
    // and stays blank.
    EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("PRIORITYCODE")), (QStringList { "Z", "High!", "" }));
    EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("DAYDESC")), (QStringList { "Mon", "Tue", "Mon" }));
    EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("DURATION")).at(1), QStringLiteral("1 day 45 mins"));
    EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("ACSTATUS")).first(), QStringLiteral("Completed"));
    const QStringList hours = log.texts(QStringLiteral("group.footer"), QStringLiteral("SUM_HR"));
    const QStringList days = log.texts(QStringLiteral("group.footer"), QStringLiteral("SUM_DAY"));
    // Ann's 45 minutes and 2 hours 20 make 3 hours 5, or 3.08. Her whole day is not turned into
    // hours but goes into the day total below.
    EXPECT_EQ(hours, (QStringList { "3.08", "1.00" }));
    EXPECT_EQ(days, (QStringList { "1", "0" }));
    // The report total adds up both groups: 3.08 and 1.00 give 4.08.
    EXPECT_EQ(log.texts(QStringLiteral("reportFooter"), QStringLiteral("SUM_HR")), (QStringList { "4.08" }));
    EXPECT_EQ(log.texts(QStringLiteral("reportFooter"), QStringLiteral("RECCOUNT")), (QStringList { "3" }));
}

// Secondary contacts are asked for and one is linked, yet the project report must print no band
// for them; that belongs to the report by date.
TEST_F(ActivitySelectionTest, ByProjectPrintsTheProjectDescriptionAndNoSecondaryBand)
{
    const QString ann = contact("Ann");
    const QString bea = contact("Bea");
    code("MD8", "P1", "Launch", "");
    const QString act = activity({ ann, kDay, 1, "N", "P1", 2, 12, 30 });
    activity({ ann, kDay, 2, "N", "P0" });
    secondary(act, bea);
    auto s = selection(kDay, kDay);
    s->PRTSECONDARYCONTACT = 1;
    ASSERT_EQ(s->SELECTACTIVITIES(window), 0);
    const report::BandLog log = print(*s, ActivityReportKind::ByProject);
    EXPECT_EQ(log.count(QStringLiteral("secondary")), 0);
    // P0 sorts before P1 and has no entry in the code list, so its description is blank.
    EXPECT_EQ(log.texts(QStringLiteral("group.header"), QStringLiteral("PROJ_DESC")), (QStringList { "", "Launch" }));
    EXPECT_EQ(log.texts(QStringLiteral("group.footer"), QStringLiteral("SUM_DAY")), (QStringList { "0", "2" }));
    EXPECT_EQ(log.texts(QStringLiteral("group.footer"), QStringLiteral("SUM_HR")), (QStringList { "0.00", "12.50" }));
    // Ten hours and more print whole (four digits printed them as "####").
    EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("TOT_HR")).last().trimmed(), QStringLiteral("12.50"));

    // By date without secondaries asked for: no secondary band at all.
    s->PRTSECONDARYCONTACT = 0;
    EXPECT_EQ(print(*s, ActivityReportKind::ByDate).count(QStringLiteral("secondary")), 0);
}

// Everything the user does happens inside the handler, in one opening of the prompt. A refused OK
// leaves the window open with its values, so each step builds on the fields the earlier ones set.
// The criteria are checked after the window has closed.
TEST_F(ActivitySelectionTest, GetDate1RefusesSilentlyOrWithItsMessagesAndStoresTheCriteriaOnOk)
{
    code("MD3", "CALL", "Call", "");
    CRPTTITLE title;
    CActivitySelection act(*ctx);
    act.SHOWCALENDARSTARTTIME = 1;
    act.DAR.SELPROJ = 1; // set before: the prompt never clears it
    windows.on(QStringLiteral("GetDate1"), [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Activities By Date"));
        // The date offered is the system date, which is set further down but before the prompt
        // opens.
        EXPECT_EQ(w.fieldText(QStringLiteral("DATE1")), QStringLiteral("02/03/2026"));
        EXPECT_FALSE(w.isVisible(QStringLiteral("PRTSECONDARYCONTACT")));
        EXPECT_FALSE(w.isVisible(QStringLiteral("PRTCONTACTNAME")));
        EXPECT_TRUE(w.isVisible(QStringLiteral("STARTTIME")));
        EXPECT_EQ(w.fieldText(QStringLiteral("STARTTIME")), QStringLiteral("08"));
        EXPECT_FALSE(w.isEnabled(QStringLiteral("SELECTCONTACT")));
        EXPECT_EQ(static_cast<QAbstractButton *>(w.control(QStringLiteral("SELCONTACT1")))->text(),
            QStringLiteral("Primary && secondary")); // one ampersand on screen: "&&" is how a button shows "&"
        // Silent refusals.
        w.setFieldText(QStringLiteral("DATE2"), QString());
        // An empty end date is refused without a message.
        w.press(QStringLiteral("OK"));
        w.setFieldText(QStringLiteral("DATE2"), QStringLiteral("03/03/2026"));
        // An end of the due range without its start is refused the same way; filling in the start
        // completes the pair.
        w.setFieldText(QStringLiteral("PROJ_DUE2"), QStringLiteral("09/03/2026"));
        w.press(QStringLiteral("OK"));
        w.setFieldText(QStringLiteral("PROJ_DUE1"), QStringLiteral("01/03/2026"));
        EXPECT_EQ(messages.texts().size(), 0);
        // Primary and secondary with no contact: refused with a message.
        w.press(QStringLiteral("SELCONTACT1"));
        EXPECT_TRUE(w.isEnabled(QStringLiteral("SELECTCONTACT")));
        w.press(QStringLiteral("OK"));
        // Choosing the other contact option lifts the need for a contact, so the next refusals
        // come from the start time alone.
        w.press(QStringLiteral("SELCONTACT2"));
        // Hours 1 to 11 are accepted. 00 and 12 lie just outside on either side, and each has its
        // own message.
        for (const char *hour : { "00", "12" }) {
            w.setFieldText(QStringLiteral("STARTTIME"), QString::fromLatin1(hour));
            w.press(QStringLiteral("OK"));
        }
        w.setFieldText(QStringLiteral("STARTTIME"), QStringLiteral("09"));
        w.setFieldText(QStringLiteral("ACTIVITY_TYPE"), QStringLiteral("call"));
        // A type on file opens nothing; a project that is not opens its lookup, which is cancelled.
        const int lookups = windows.opened().size();
        w.setFieldText(QStringLiteral("PROJ"), QStringLiteral("NOPE"));
        EXPECT_EQ(windows.opened().size(), lookups + 1);
        EXPECT_EQ(w.fieldText(QStringLiteral("PROJ")), QStringLiteral("NOPE"));
        // The status boxes start ticked, so this press clears the second one, which shows as the 0
        // in SELSTATUS below.
        w.press(QStringLiteral("SELSTATUS2"));
        w.press(QStringLiteral("OK"));
    });
    // Has to be set before GetDate1 runs, since the handler expects this date in the window.
    GV_CSYSTEM.KM.SYSDT = kDay;
    EXPECT_EQ(GetDate1(window, QStringLiteral("Activities By Date"), title, act), 0);
    EXPECT_EQ(messages.texts(),
        (QStringList { "No contact selected.", "Start time cannot be earlier than 1:00AM.",
            "Start time cannot be later than 11:00AM." }));
    EXPECT_EQ(act.DAR.DATE1, kDay);
    EXPECT_EQ(act.DAR.DATE2, kDay + 1);
    EXPECT_EQ(act.DAR.SELACTIVITY_TYPE, 1);
    EXPECT_EQ(act.DAR.SELPROJ, 1);
    // Cancelling the lookup does not undo the entry: the unknown project is stored as typed.
    EXPECT_EQ(act.DAR.PROJ.str().trimmed(), QStringLiteral("NOPE"));
    // A field left empty leaves its flag at 0, while the activity type and due dates filled in
    // above have theirs set to 1.
    EXPECT_EQ(act.DAR.SELASSIGN_TO, 0);
    EXPECT_EQ(act.DAR.SELPROJ_DUE, 1);
    EXPECT_EQ(act.DAR.PROJ_DUE1, kDay - 1);
    EXPECT_EQ(act.DAR.SELCONTACT, 2);
    EXPECT_EQ(act.DAR.SELSTATUS, (std::array<std::uint8_t, 5> { 1, 0, 1, 1, 1 }));
    // Nine hours of 360000 hundredths plus one gives 3240001, the stored form of 09:00.
    EXPECT_EQ(act.CALENDARSTARTTIME, 9 * 360000 + 1);

    // Cancel changes nothing.
    const auto before = act.DAR.DATE2;
    windows.on(QStringLiteral("GetDate1"), [&](ui::WindowManager &w) {
        w.setFieldText(QStringLiteral("DATE2"), QStringLiteral("09/03/2026"));
        w.press(QStringLiteral("CANCEL"));
    });
    // A cancelled prompt returns 1, and the new end date typed into it is dropped.
    EXPECT_EQ(GetDate1(window, QStringLiteral("x"), title, act), 1);
    EXPECT_EQ(act.DAR.DATE2, before);
}

TEST_F(ActivitySelectionTest, AReportRunPreviewsItsActivitiesAndLeavesNoWorkTableWhetherDoneOrCancelled)
{
    const QString ann = contact("Ann");
    activity({ ann, kDay });
    GV_CSYSTEM.KM.SYSDT = kDay;
    int previews = 0;
    // Replaces the preview dialog with a counter, so no window waits for a user. The former runner
    // is kept to be put back at the end.
    PreviewDialogRunner old = setPreviewDialogRunner([&](QDialog &) {
        ++previews;
        return 0;
    });
    const ReportCommand command = activityReportCommand(ActivityReportKind::ByContact);
    abc::Context &db = kmsys::records(window);
    // True when the work table's file no longer exists. The name is checked first because a
    // missing file proves nothing unless the run had given the table a name, and the table is
    // closed so that the open really goes to the disk.
    const auto workGone = [&] {
        const QString name = db.fileNameOf(WKMTMP3::info());
        EXPECT_FALSE(name.isEmpty());
        abc::FileManager &work = Access_WKMTMP3(db);
        work.close();
        return work.openFile().code == store::FileNotFound;
    };
    windows.on(QStringLiteral("GetDate1"), [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Activities By Contact"));
        w.press(QStringLiteral("OK"));
    });
    command.open(window, ReportRun {});
    EXPECT_EQ(previews, 1);
    EXPECT_TRUE(workGone());

    windows.on(QStringLiteral("GetDate1"), [&](ui::WindowManager &w) { w.press(QStringLiteral("OK")); });
    windows.on(QStringLiteral("SelectActivities"), [&](ui::WindowManager &w) {
        // The answer is queued before the press, because pressing Cancel brings up the question.
        messages.answer(rt::Button::Yes);
        w.press(QStringLiteral("Cancel"));
        static_cast<ui::ProcessWindow &>(w).waitFinished();
    });
    command.open(window, ReportRun {});
    // The count stays at 1: a cancelled selection leads to no preview, and its work table is
    // removed all the same.
    EXPECT_EQ(previews, 1);
    EXPECT_TRUE(workGone());
    // The counter lambda refers to a local variable of this test, so it must not stay installed
    // after the test returns.
    setPreviewDialogRunner(std::move(old));
}

} // namespace
