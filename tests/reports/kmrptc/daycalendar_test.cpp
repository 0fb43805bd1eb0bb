// The day calendars: the rows an activity goes into, the other activities, one grid per day, and
// the chooser.
#include "tests/support/crmfixture.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "platform/report/run.h"
#include "platform/report/writer.h"
#include "platform/rt/date.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "reports/kmrptc/daycalendar.h"

#include <QTreeWidget>

using namespace kmdata;

namespace
{

// Times are in hundredths of a second: 100 * 60 * 60 is 360000 for an hour, and 6000 for a minute.
constexpr rt::Time kHour = 360000;
constexpr rt::Time kMinute = 6000;
const rt::Date kDay = rt::makeDate(2026, 3, 2); // a Monday, day 61, ISO week 10
constexpr rt::Time kEight = 8 * kHour + 1;

// The added one keeps midnight apart from 0, which stands for no time at all: at(0, 0) is 1.
rt::Time at(int hours, int minutes, int seconds = 0)
{
    return hours * kHour + minutes * kMinute + seconds * 100 + 1;
}

// Builds an activity with no duration; a test that needs one sets it afterwards. The priority code
// in it is not what the grid prints, as add() is handed the priority text separately.
CCONTACTACTOBJ::ContactAct act(rt::Time time, const char *desc = "Call", const char *name = "Ann", rt::Date date = kDay)
{
    CCONTACTACTOBJ::ContactAct a;
    a.DATE1 = date;
    a.TIME1 = time;
    a.ACTTYPE = "CALL";
    a.ACTDESC = desc;
    a.CONTACTNAME = name;
    a.PRIORITY = "H";
    return a;
}

// The 12 and 9 hour calendars have rows of 15 minutes counted from the start time: 14:45 is 405
// minutes after 08:00, and 405 / 15 is row 27. The 24 hour calendar has half-hour rows from
// midnight and ignores the start time, so 14:29:59 falls in row 28. A time before the first row,
// after the last one, or 0 gives -1.
TEST(DayCalendarGrid, AnActivityGoesToTheRowItStartsIn)
{
    const struct {
        DayCalendarKind kind;
        rt::Time start;
        rt::Time time;
        int row; // -1: no row
    } cases[] = {
        { DayCalendarKind::Hours12, kEight, at(14, 45), 27 },
        { DayCalendarKind::Hours12, kEight, at(14, 59, 59), 27 },
        { DayCalendarKind::Hours12, kEight, at(15, 0), 28 },
        { DayCalendarKind::Hours12, kEight, at(7, 59), -1 },
        { DayCalendarKind::Hours12, kEight, at(20, 0), -1 },
        { DayCalendarKind::Hours12, kEight, at(19, 59), 47 },
        { DayCalendarKind::Hours12, kEight, 0, -1 },
        { DayCalendarKind::Hours12, kEight, at(8, 0), 0 },
        { DayCalendarKind::Hours12, 11 * kHour + 1, at(22, 45), 47 },
        { DayCalendarKind::Hours9, kEight, at(16, 59), 35 },
        { DayCalendarKind::Hours9, kEight, at(17, 0), -1 },
        { DayCalendarKind::Hours24, kEight, at(0, 0), 0 },
        { DayCalendarKind::Hours24, kEight, at(14, 29, 59), 28 },
        { DayCalendarKind::Hours24, kEight, at(23, 59), 47 },
        { DayCalendarKind::Hours24, kEight, 0, -1 },
    };
    for (const auto &c : cases) {
        const DayCalendarGrid grid(c.kind, c.start, true);
        EXPECT_EQ(grid.rowOf(c.time), c.row) << int(c.kind) << " " << c.time;
    }
    const DayCalendarGrid eleven(DayCalendarKind::Hours12, 11 * kHour + 1, true);
    // With the latest start the prompt accepts, the rows run from 11:00 to 23:00. None of them may
    // start at 0, since that value means no time.
    for (int k = 0; k < eleven.rowCount(); ++k)
        EXPECT_NE(eleven.rowStart(k), 0) << k;
    // Nine hours of four quarters each.
    EXPECT_EQ(DayCalendarGrid(DayCalendarKind::Hours9, kEight, true).rowCount(), 36);
}

// Row 4 is the quarter from 09:00. Its first two texts fit; the third does not and puts "[+]" in
// front of the row, and the fourth finds the mark there and adds no other.
TEST(DayCalendarGrid, AFullRowTakesNoMoreAndIsMarkedOnce)
{
    DayCalendarGrid grid(DayCalendarKind::Hours12, kEight, false);
    const QByteArray d64(64, 'x');
    grid.add(act(at(9, 0), d64.constData()), QStringLiteral("High"));
    grid.add(act(at(9, 5), "second"), QStringLiteral("Low"));
    EXPECT_EQ(grid.description(4), QString::fromLatin1(d64) + QStringLiteral("; second"));
    // The type and priority shown are those of the first activity in the row; the Low of the
    // second does not appear.
    EXPECT_EQ(grid.typeText(4), QStringLiteral("CALL/High"));
    grid.add(act(at(9, 10), "third"), QString());
    grid.add(act(at(9, 14), "fourth"), QString());
    EXPECT_EQ(grid.description(4), QStringLiteral("[+]") + QString::fromLatin1(d64) + QStringLiteral("; second"));

    // With contact names: "name: text", entries joined by "; ".
    DayCalendarGrid named(DayCalendarKind::Hours12, kEight, true);
    named.add(act(at(10, 0), "Visit"), QString());
    named.add(act(at(10, 1), "Quote", "Bob"), QString());
    EXPECT_EQ(named.description(8), QStringLiteral("Ann: Visit; Bob: Quote"));
    // Clearing empties the rows, so the same grid can take the next day.
    named.clear();
    EXPECT_EQ(named.description(8), QString());
}

TEST(DayCalendarGrid, ActivitiesOutsideTheRowsGoToTheOtherText)
{
    DayCalendarGrid grid(DayCalendarKind::Hours12, kEight, true);
    CCONTACTACTOBJ::ContactAct late = act(at(21, 0), "Dinner");
    // The duration supplies the end time of the entry: 21:00 plus one hour gives 9:00PM - 10:00PM.
    late.DURATION_HR = 1;
    grid.add(late, QStringLiteral("High"));
    grid.add(act(0, "Someday"), QStringLiteral("H"));
    // Entries are parted by an empty line. The one without a time has no time span, so it begins
    // with the blank that would follow it.
    EXPECT_EQ(grid.other(), QStringLiteral("9:00PM - 10:00PM CALL/High  Ann: Dinner\r\n\r\n CALL/H  Ann: Someday"));

    DayCalendarGrid whole(DayCalendarKind::Hours24, kEight, false);
    whole.add(act(0, "Someday"), QStringLiteral("H"));
    whole.add(act(at(7, 59), "Early", "Bea"), QStringLiteral("High!"));
    // The 24 hour calendar has no other text: an activity without a time is left out of it
    // altogether.
    EXPECT_EQ(whole.other(), QString());
    // The 24-hour calendar always names the contact, and keeps type and priority apart.
    EXPECT_EQ(whole.description(15), QStringLiteral("Bea: Early"));
    EXPECT_EQ(whole.typeText(15), QStringLiteral("CALL"));
    EXPECT_EQ(whole.priorityText(15), QStringLiteral("High!"));

    // The other text keeps 10,000 characters at most.
    DayCalendarGrid many(DayCalendarKind::Hours12, kEight, false);
    const QByteArray long1000(1000, 'y');
    // Twelve texts of 1000 characters go past the limit even without their separators, so the last
    // ones are cut.
    for (int i = 0; i < 12; ++i)
        many.add(act(0, long1000.constData()), QString());
    EXPECT_EQ(many.other().size(), 10000);
}

class DayCalendarTest : public testsupport::CrmTest
{
protected:
    // Leaves the outcome in result instead of checking it, because one of the tests expects a run
    // without records. Each call overwrites the outcome of the one before.
    report::BandLog print(DayCalendarKind kind, std::vector<CCONTACTACTOBJ::ContactAct> acts)
    {
        DayCalendarRun run;
        run.kind = kind;
        run.title = QStringLiteral("DAY CALENDAR");
        run.activities = std::move(acts);
        std::unique_ptr<report::ReportProcedure> r = makeDayCalendar(run);
        report::BandLog log;
        report::Progress progress;
        result = report::runReport(*r, progress, &log);
        return log;
    }
    report::RunResult result;
    ui::WindowContext window;
    ui::ScriptedWindows windows;
};

TEST_F(DayCalendarTest, EachDayPrintsOneWholeGridAfterItsLastActivity)
{
    abc::FileManager &codes = opened(Access_KM_CTRL(*ctx));
    codes.PRIMEFIELDS();
    KM_CTRL_RECORD(*ctx).OID = GV_CSYSTEM.GETOID(2);
    KM_CTRL_RECORD(*ctx).TYPE1 = "MD9";
    KM_CTRL_RECORD(*ctx).CODESTR = "H";
    KM_CTRL_RECORD(*ctx).DESC3 = "High!x";
    ASSERT_TRUE(codes.insert().ok());
    // Closed so that the report opens the code table itself when it looks up the priority.
    Access_KM_CTRL(*ctx).close();

    // Out of order on purpose: the report sorts by date and time.
    const report::BandLog log = print(DayCalendarKind::Hours12,
        { act(at(9, 0), "Later day", "Cal", kDay + 8), act(at(10, 0), "Second"), act(at(8, 0), "First") });
    ASSERT_EQ(result.status, report::RunResult::Status::Completed);
    // One header and one grid for each day that has activities; the seven days between them print
    // nothing.
    EXPECT_EQ(log.sequence(), (QStringList { "dayHeader", "day", "dayHeader", "day" }));
    EXPECT_EQ(log.texts(QStringLiteral("dayHeader"), QStringLiteral("DAYDESC")), (QStringList { "Monday", "Tuesday" }));
    // 31 + 28 + 2 makes 2 March day 61, and eight days later is day 69, a Tuesday in the following
    // week.
    EXPECT_EQ(log.texts(QStringLiteral("dayHeader"), QStringLiteral("HDR1")),
        (QStringList { "Day 61  Week 10", "Day 69  Week 11" }));
    EXPECT_EQ(log.texts(QStringLiteral("dayHeader"), QStringLiteral("DATE1")).first(), QStringLiteral("02 Mar 2026"));
    // The first day's grid holds both of its activities; the later day's only its own.
    EXPECT_EQ(log.texts(QStringLiteral("day"), QStringLiteral("DESC1")), (QStringList { "Ann: First", "" }));
    EXPECT_EQ(log.texts(QStringLiteral("day"), QStringLiteral("DESC9")), (QStringList { "Ann: Second", "" }));
    EXPECT_EQ(log.texts(QStringLiteral("day"), QStringLiteral("DESC5")), (QStringList { "", "Cal: Later day" }));
    EXPECT_EQ(log.texts(QStringLiteral("day"), QStringLiteral("TYPE1")).first(), QStringLiteral("CALL/High!"));

    // Each day's grid fits a page of its own, on every calendar.
    for (const DayCalendarKind kind : { DayCalendarKind::Hours24, DayCalendarKind::Hours12, DayCalendarKind::Hours9 }) {
        // Two days must give exactly two pages; a grid too tall for its page would make more.
        print(kind, { act(at(9, 0), "Visit"), act(at(9, 0), "Next day", "Cal", kDay + 1) });
        ASSERT_EQ(result.status, report::RunResult::Status::Completed);
        EXPECT_EQ(result.pages.count(), 2) << int(kind);
    }

    // With no activities no empty grid is printed, and the run ends as NoRecords.
    print(DayCalendarKind::Hours9, {});
    EXPECT_EQ(result.status, report::RunResult::Status::NoRecords);
}

TEST_F(DayCalendarTest, TheChooserStartsTheChosenCalendarAndStaysOpen)
{
    std::vector<DayCalendarKind> started;
    // The callback records the chosen kind in place of printing, so the test sees what was started
    // and in which order.
    const ReportCommand command = calendarListCommand([&](DayCalendarKind kind) { started.push_back(kind); });
    std::unique_ptr<ui::WindowManager> w = command.open(window, ReportRun {});
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), QStringLiteral("Print Calendar"));
    auto *list = static_cast<QTreeWidget *>(w->control(QStringLiteral("LIST")));
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("Calendar Name"));
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("Day Calendar - 12 hours/2 column (P)"));
    EXPECT_EQ(list->topLevelItem(2)->text(0), QStringLiteral("Day Calendar - 9 hours/2 column (L)"));
    // Nothing has been picked yet, and the 12 hour calendar starts: the first entry is already
    // selected when the window opens.
    w->press(QStringLiteral("PRINT"));
    list->setCurrentItem(list->topLevelItem(1));
    w->press(QStringLiteral("PRINT"));
    EXPECT_TRUE(w->isOpen());
    EXPECT_EQ(started, (std::vector<DayCalendarKind> { DayCalendarKind::Hours12, DayCalendarKind::Hours24 }));
    EXPECT_TRUE(messages.texts().isEmpty());
    // Without a selection PRINT must start nothing and give its message, which is why the number
    // of started calendars stays at 2.
    list->clearSelection();
    w->press(QStringLiteral("PRINT"));
    EXPECT_EQ(messages.texts(), (QStringList { "No calendar selected." }));
    EXPECT_EQ(started.size(), 2u);
    w->press(QStringLiteral("CLOSE"));
    EXPECT_FALSE(w->isOpen());
}

} // namespace
