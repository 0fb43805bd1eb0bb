// The activity calendar: slots, the day, week and month views, month stepping, the slot list and
// the window's hand-over to the activity form.

#include "deskfixture.h"

#include "data/dictionary/tables/wkmtmp6.h"
#include "desk/activities.h"
#include "desk/calendar.h"
#include "sys/records.h"
#include "sys/overwrite.h"
#include "platform/store/table.h"
#include "tests/support/statementcount.h"

#include <QTableWidget>

namespace
{

// Times count hundredths of a second and midnight is 1, not 0: at(0, 30) is 30 * 60 * 100 + 1 =
// 180001, the start of slot 1.
rt::Time at(int h, int m, int s = 0, int hs = 0)
{
    return rt::makeTime(h, m, s, hs);
}

// The login user stays ANNA whatever the choice, so a test can switch to another choice and keep
// the same login. With contactModuleOnly set, the lists leave to-dos out; the month tests pass
// false to let them in.
desk::ActivityFilter anna(bool contactModuleOnly = true, std::int16_t choice = desk::ChoiceUser)
{
    desk::ActivityFilter f;
    f.choice = choice;
    f.loginUser = QStringLiteral("ANNA");
    f.contactModuleOnly = contactModuleOnly;
    return f;
}

class Calendar : public DeskTest
{
protected:
    // Returns the OID that the views report for the activity, so tests can compare rows by it. The
    // defaults give an activity of ANNA's own without a contact; passing "TDO" as the module makes
    // it a to-do.
    QString add(rt::Date date, rt::Time time, const QString &comments, const QString &contact = QString(),
        const QString &user = QStringLiteral("ANNA"), const QString &module = QStringLiteral("MCR"))
    {
        Activity a;
        a.date = date;
        a.time = time;
        a.comments = comments;
        a.contact = contact;
        a.user = user;
        a.module = module;
        return addActivity(a);
    }

    // Used to write test data and to call the list builders directly. The windows under test run
    // on a ui::WindowContext of their own.
    abc::Context db { kmdata::registry() };
};

TEST(Slots, EveryTimeOfTheDayHasItsHalfHour)
{
    // The last hundredths of a slot belong to it: a bound of S + 179900 would drop 00:29:59.91 to
    // 00:30:00.00 from every view.
    const std::pair<rt::Time, int> cases[] = { { 1, 0 }, { at(0, 29, 59, 95), 0 }, { 180000, 0 }, { 180001, 1 },
        { at(9, 30), 19 }, { at(23, 59, 59, 99), 47 }, { rt::kLastTime, 47 }, { 0, -1 }, { rt::kLastTime + 1, -1 } };
    // Times outside the day, here 0 and kLastTime + 1, give -1 and not the nearest slot, so a
    // caller has to test the result before using it as a row index.
    for (const auto &[time, slot] : cases)
        EXPECT_EQ(desk::slotOf(time), slot) << time;
    // Both bounds belong to the slot: slot 0 ends at 180000 and slot 1 starts at 180001, which
    // leaves neither a gap nor an overlap.
    EXPECT_EQ(desk::slotStart(1), 180001);
    EXPECT_EQ(desk::slotEnd(0), 180000);
}

TEST_F(Calendar, TheDayListMarksASecondActivityOnceAndKeepsTheFirst)
{
    const rt::Date day = rt::makeDate(2027, 3, 10);
    const QString otto = addContact(QStringLiteral("Otto Berg"));
    // The line break inside the comments must come out as a single space, "call back", although it
    // is two characters.
    const QString first = add(day, at(9, 0), QStringLiteral("call\r\nback"), otto);
    // Stored before "third" but later in the day. Its 95 hundredths still fall in slot 18, so that
    // row gets three activities and must show one "[+]" with the earliest of them.
    add(day, at(9, 29, 59, 95), QStringLiteral("second"));
    add(day, at(9, 15), QStringLiteral("third"));
    add(day, at(10, 0), QStringLiteral("no contact"));
    add(day, at(11, 0), QStringLiteral("a to-do"), QString(), QStringLiteral("ANNA"), QStringLiteral("TDO"));
    add(day, at(12, 0), QStringLiteral("Otto's own"), QString(), QStringLiteral("OTTO"));
    // Same time on the next day: it would land in row 18 too if the date were not part of the
    // selection.
    add(day + 1, at(9, 0), QStringLiteral("tomorrow"));

    const auto rows = desk::buildDayList(db, day, anna());
    ASSERT_EQ(rows.size(), 48u);
    // The row index is the slot number, two to the hour: 9:00 is row 18, 10:00 is row 20 and 12:00
    // is row 24.
    EXPECT_EQ(rows[18].time, QStringLiteral("9:00AM"));
    EXPECT_EQ(rows[18].text, QStringLiteral("[+]Otto Berg: call back"));
    EXPECT_EQ(rows[18].oid, first);
    EXPECT_EQ(rows[18].style, 3);
    // Without a contact the name part is empty but the colon stays, so the text starts with ": ".
    EXPECT_EQ(rows[20].text, QStringLiteral(": no contact"));
    EXPECT_EQ(rows[22].style, 2) << "to-dos stay off the day list";
    EXPECT_TRUE(rows[24].oid.isEmpty()) << "another user's activity";

    EXPECT_EQ(desk::buildDayList(db, day, anna(true, desk::ChoiceAllUsers))[24].text, QStringLiteral(": Otto's own"));
    // "Selected" without a user picked shows the activities without a user.
    EXPECT_TRUE(desk::buildDayList(db, day, anna(true, desk::ChoiceSelected))[24].oid.isEmpty());
}

TEST_F(Calendar, ASundayIsTheLastDayOfItsWeek)
{
    // 14 March 2027 is a Sunday. Weeks run from Monday to Sunday, so it belongs to the week of 8
    // March and not to the one starting on the 15th.
    const rt::Date sunday = rt::makeDate(2027, 3, 14);
    const auto week = desk::weekOf(sunday);
    EXPECT_EQ(week[0], rt::makeDate(2027, 3, 8));
    EXPECT_EQ(week[6], sunday);

    add(sunday, at(9, 0), QStringLiteral("a Sunday call with a long text"));
    add(sunday, at(9, 10), QStringLiteral("another"));
    add(week[0], at(9, 0), QStringLiteral("Monday"));
    // One day before the week, in the same half hour as the others. A lower bound one day too
    // early would bring it into the list.
    add(week[0] - 1, at(9, 0), QStringLiteral("the Sunday before"));
    const auto rows = desk::buildWeekList(db, week[0], anna());
    EXPECT_EQ(rows[18].days[6].count, 2);
    EXPECT_EQ(rows[18].days[6].style, 2);
    // The mark counts towards the width of a week cell: "[+]" and twelve characters of the
    // comments make fifteen.
    EXPECT_EQ(rows[18].days[6].text, QStringLiteral("[+]a Sunday cal"));
    EXPECT_EQ(rows[18].days[0].text, QStringLiteral("Monday"));
    EXPECT_EQ(rows[18].days[0].count, 1);
    EXPECT_EQ(rows[18].days[5].count, 0);

    // The window on a Sunday puts the week list's current column on Sunday.
    GV_CSYSTEM.KM.SYSDT = sunday;
    ui::WindowContext context;
    ActivityCalendarWindow w(context);
    ASSERT_TRUE(w.open());
    w.showTab(ActivityCalendarWindow::WeekTab);
    EXPECT_EQ(w.week()[6], sunday);
    // Window columns count from 1 for Monday to 7 for Sunday, while days[] in the week rows counts
    // from 0.
    EXPECT_EQ(w.weekColumn(), 7);
    w.post(ui::RequestCancelled);
}

TEST_F(Calendar, MonthGridsStartOnTheWeekdayOfTheFirst)
{
    struct Case {
        rt::Date date;
        int firstCell;
        int ownDays;
        const char *cell1;
        const char *cell42;
    };
    // The cells before the 1st and after the last day are filled from the neighbouring months. In
    // August 2027 the 1st is cell 7, so cells 1 to 6 are 26 to 31 July, cells 7 to 37 are August
    // and cells 38 to 42 are 1 to 5 September.
    const Case cases[] = {
        { rt::makeDate(2027, 3, 20), 1, 31, "Mar 1", "Apr 11" },  // the 1st a Monday
        { rt::makeDate(2027, 8, 5), 7, 31, "Jul 26", "Sep 5" },   // the 1st a Sunday
        { rt::makeDate(2028, 2, 29), 2, 29, "Jan 31", "Mar 12" }, // a leap February
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cell1);
        const desk::MonthGrid grid = desk::buildMonthGrid(db, c.date, anna(false));
        EXPECT_EQ(desk::firstCell(c.date), c.firstCell);
        // firstCell counts from 1 and the grid array from 0, hence the minus 1.
        EXPECT_EQ(grid[c.firstCell - 1].date, rt::makeDate(rt::yearOf(c.date), rt::monthOf(c.date), 1));
        int own = 0;
        for (const desk::MonthCell &cell : grid)
            own += rt::monthOf(cell.date) == rt::monthOf(c.date);
        EXPECT_EQ(own, c.ownDays);
        EXPECT_EQ(grid[0].label, QString::fromLatin1(c.cell1));
        EXPECT_EQ(grid[41].label, QString::fromLatin1(c.cell42));
        // Consecutive dates across both month ends are what lets other code find a day's cell by
        // subtracting grid[0].date.
        for (int i = 1; i < 42; ++i)
            EXPECT_EQ(grid[i].date, grid[i - 1].date + 1);
    }
}

TEST_F(Calendar, AFourthActivityMarksTheCellAndTodosShowInTheMonth)
{
    const rt::Date three = rt::makeDate(2027, 3, 8);
    const rt::Date four = rt::makeDate(2027, 3, 9);
    const QString otto = addContact(QStringLiteral("Otto Berg with a long name"));
    // Exactly three activities, the number of lines a cell has, so no mark may appear. The first
    // has a contact, whose name replaces the comments, and the last is a to-do.
    for (int i = 0; i < 3; ++i)
        add(three, at(9 + i, 30), QStringLiteral("call %1").arg(i), i == 0 ? otto : QString(), QStringLiteral("ANNA"),
            i == 2 ? QStringLiteral("TDO") : QStringLiteral("MCR"));
    for (int i = 0; i < 5; ++i)
        add(four, at(13 + i, 0), QStringLiteral("visit %1").arg(i));
    const desk::MonthGrid grid = desk::buildMonthGrid(db, three, anna(false));
    // Dates are day numbers, so the difference is the index: 8 March minus 1 March is 7, the
    // eighth cell.
    const desk::MonthCell &c3 = grid[three - grid[0].date];
    EXPECT_EQ(c3.label, QStringLiteral("Mar 8"));
    EXPECT_EQ(c3.lines[0], QStringLiteral("9:30a Otto Berg with"));
    EXPECT_EQ(c3.lines[2], QStringLiteral("11:30a call 2")) << "a to-do shows in the month";
    const desk::MonthCell &c4 = grid[four - grid[0].date];
    EXPECT_EQ(c4.label, QStringLiteral("Mar 9 [+]"));
    EXPECT_EQ(c4.lines[2], QStringLiteral("3:00p visit 2"));
    EXPECT_FALSE(c4.oids[2].isEmpty());

    // The window writes the grid to its own WKMTMP6 and removes it at close.
    ui::WindowContext context;
    GV_CSYSTEM.KM.SYSDT = three;
    // Held by pointer so that the test can destroy the window before its end and then look for the
    // file.
    auto w = std::make_unique<ActivityCalendarWindow>(context);
    ASSERT_TRUE(w->open());
    w->showTab(ActivityCalendarWindow::MonthTab);
    EXPECT_EQ(w->monthCell(), 8);
    abc::Context reader(kmdata::registry());
    // The reader has to be pointed at the window's own file name before the table is opened, or it
    // would not be looking at the grid this window wrote.
    reader.setFileName(kmdata::WKMTMP6::info(), w->gridFile());
    abc::FileManager &cells = kmdata::Access_WKMTMP6(reader);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(cells).ok());
    std::int64_t n = 0;
    ASSERT_TRUE(cells.records(n).ok());
    EXPECT_EQ(n, 42);
    auto &rec = cells.rec<kmdata::WKMTMP6_Record>();
    // fetch takes its key from the record buffer, so the buffer is cleared and REC_NO set first.
    // REC_NO counts cells from 1, which makes 9 March record 9.
    cells.clearBuffer();
    rec.REC_NO = 9;
    ASSERT_TRUE(cells.fetch("PK_REC_NO").ok());
    EXPECT_EQ(rec.MTH_LABEL.str(), QStringLiteral("Mar 9 [+]"));
    // Rebuilding keeps 42 cells.
    ASSERT_TRUE(w->press(QStringLiteral("NextMonth")));
    ASSERT_TRUE(cells.records(n).ok());
    EXPECT_EQ(n, 42);
    // The reader closes its handle first, so the openFile after the window has gone is a fresh
    // attempt and can report the missing file.
    cells.close();
    w->post(ui::RequestCancelled);
    w.reset();
    EXPECT_EQ(cells.openFile().code, store::FileNotFound);
}

// The grid reads the six weeks' activities, and the contacts of those it shows, for the whole month
// at once: as many statements for ten busy days as for two. Another user's activities stay out, a
// contact is found as its key finds it, and comments show on one line.
TEST_F(Calendar, TheMonthGridReadsItsActivitiesAndContactsAtOnce)
{
    const QString otto = addContact(QStringLiteral("Otto Berg"));
    const rt::Date first = rt::makeDate(2027, 3, 1);
    // Fills days from up to but not including to, counted from 1 March. Each day gets five
    // activities of OTTO on the hour and five of ANNA on the half hour. The first of ANNA's names
    // the contact in lower case, which must still find Otto Berg, and the second has a line break
    // in its comments.
    const auto busy = [&](int from, int to) {
        for (int d = from; d < to; ++d)
            for (int i = 0; i < 5; ++i) {
                add(first + d, at(8 + i, 0), QStringLiteral("not mine"), otto, QStringLiteral("OTTO"));
                add(first + d, at(8 + i, 30), i == 1 ? QStringLiteral("first\nsecond") : QStringLiteral("plain"),
                    i == 0 ? otto.toLower() : QString());
            }
    };
    // Opened before the first count, so that the connection is there to watch and the opening does
    // not weigh on the first measurement alone.
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(kmdata::Access_KM_ACT(db)).ok());
    // Builds the grid while counting the statements that name each table: reads[0] for the
    // activities, reads[1] for the contacts. The count stops before it is read.
    const auto grid = [&](std::array<int, 2> &reads) {
        StatementCount count(kmdata::Access_KM_ACT(db).table()->connection(), { "\"km_act\"", "\"km_contact\"" });
        const desk::MonthGrid g = desk::buildMonthGrid(db, first, anna(false));
        count.stop();
        reads = { count.of(0), count.of(1) };
        return g;
    };
    busy(0, 2);
    std::array<int, 2> two {}, ten {};
    grid(two);
    busy(2, 10);
    const desk::MonthGrid g = grid(ten);
    // The numbers are compared with each other and not with a fixed figure. One contact read per
    // busy cell would make the second number grow with the days.
    EXPECT_EQ(ten, two) << "statements naming the activities and the contacts";
    ASSERT_EQ(g[0].date, first);
    for (int d = 0; d < 10; ++d) {
        SCOPED_TRACE(d);
        const desk::MonthCell &c = g[d];
        EXPECT_EQ(c.label, QStringLiteral("Mar %1 [+]").arg(d + 1));
        EXPECT_EQ(c.lines[0], QStringLiteral("8:30a Otto Berg"));
        EXPECT_EQ(c.lines[1], QStringLiteral("9:30a first second"));
        EXPECT_EQ(c.lines[2], QStringLiteral("10:30a plain"));
        EXPECT_FALSE(c.oids[2].isEmpty());
    }
    EXPECT_EQ(g[10].label, QStringLiteral("Mar 11"));
    EXPECT_TRUE(g[10].lines[0].isEmpty());

    // The week list of the first week, which holds seven of those days, reads as the grid does.
    const auto week = [&](std::array<int, 2> &reads) {
        StatementCount count(kmdata::Access_KM_ACT(db).table()->connection(), { "\"km_act\"", "\"km_contact\"" });
        const auto rows = desk::buildWeekList(db, first, anna());
        count.stop();
        reads = { count.of(0), count.of(1) };
        return rows;
    };
    std::array<int, 2> weekOfTen {};
    const std::vector<desk::WeekRow> rows = week(weekOfTen);
    EXPECT_EQ(weekOfTen, two);
    for (int column = 0; column < 7; ++column) {
        SCOPED_TRACE(column);
        // A week cell shows the contact's name alone, without the colon of the day list, and falls
        // back to the comments when there is no contact. Row 17 is 8:30, row 19 is 9:30, and row
        // 16 is 8:00, where OTTO's activities lie.
        EXPECT_EQ(rows[17].days[column].text, QStringLiteral("Otto Berg"));
        EXPECT_EQ(rows[19].days[column].text, QStringLiteral("first second"));
        EXPECT_EQ(rows[16].days[column].count, 0) << "another user's";
    }
}

TEST(MonthStep, TheChosenDayStaysInsideTheTargetMonth)
{
    // Mended: the day is not carried into the month after (31 March + 1 would be 1 May).
    const std::tuple<rt::Date, int, rt::Date> cases[] = {
        { rt::makeDate(2027, 3, 31), 1, rt::makeDate(2027, 4, 30) },
        { rt::makeDate(2027, 3, 31), -1, rt::makeDate(2027, 2, 28) },
        { rt::makeDate(2028, 3, 31), -1, rt::makeDate(2028, 2, 29) },
        { rt::makeDate(2027, 12, 15), 1, rt::makeDate(2028, 1, 15) },
        { rt::makeDate(2027, 1, 15), -1, rt::makeDate(2026, 12, 15) },
    };
    // A day the target month lacks becomes its last day, so 31 March steps back to 28 February in
    // 2027 and to the 29th in 2028. The 15th is kept, and the year turns with the month in both
    // directions.
    for (const auto &[from, months, to] : cases)
        EXPECT_EQ(desk::stepMonth(from, months), to) << from << " " << months;
}

TEST_F(Calendar, TheSlotListLeavesOutTodosAndFiltersTheUserTab)
{
    const rt::Date day = rt::makeDate(2027, 3, 10);
    const QString mine = add(day, at(9, 0), QStringLiteral("mine"));
    const QString otto = add(day, at(9, 10), QStringLiteral("Otto's"), QString(), QStringLiteral("OTTO"));
    add(day, at(9, 20), QStringLiteral("to-do"), QString(), QStringLiteral("ANNA"), QStringLiteral("TDO"));
    // slotEnd(18) is 19 * 180000 = 3420000 and slotStart(19) is 3420001. One hundredth apart, they
    // show that the range takes in its upper bound and nothing beyond it.
    const QString edge = add(day, desk::slotEnd(18), QStringLiteral("last hundredth"));
    add(day, desk::slotStart(19), QStringLiteral("next slot"));
    // No user means everybody's activities. The expected OIDs are in order of time.
    EXPECT_EQ(activityDayRows(db, day, desk::slotStart(18), desk::slotEnd(18), std::nullopt),
        (std::vector<QString> { mine, otto, edge }));
    EXPECT_EQ(activityDayRows(db, day, desk::slotStart(18), desk::slotEnd(18), QStringLiteral("ANNA")),
        (std::vector<QString> { mine, edge }));
    // Over the whole day ANNA has "mine", the last hundredth and the next slot. Her to-do and
    // OTTO's activity do not count.
    EXPECT_EQ(activityDayRows(db, day, rt::kMidnight, rt::kLastTime, QStringLiteral("ANNA")).size(), 3u);
}

TEST_F(Calendar, InsertAsksItsRightPrimesTheFormAndTheListShowsTheResult)
{
    const rt::Date day = rt::makeDate(2027, 3, 10);
    rt::Date primedDate = 0;
    rt::Time primedTime = 0;
    std::int32_t request = 0;
    // Stands in for the activity form. It notes the date and time the calendar primed, leaves them
    // in the record, fills in the rest and inserts it, as a user completing the form would.
    setActivityForm([&](ui::WindowContext &c, std::int16_t keep) {
        EXPECT_EQ(keep, 1);
        request = c.GLOBALREQUEST();
        abc::Context &records = kmsys::records(c);
        auto &act = kmdata::KM_ACT_RECORD(records);
        primedDate = act.ACTIVITY_DATE;
        primedTime = act.ACTIVITY_TIME;
        act.OID = GV_CSYSTEM.GETOID(2);
        act.SRC_MODULE = "MCR";
        act.SALES_PERSON = "ANNA";
        act.COMMENTS = "new one";
        EXPECT_TRUE(kmdata::Access_KM_ACT(records).insert().ok());
        c.GLOBALRESPONSE() = ui::RequestCompleted;
    });
    GV_CSYSTEM.KM.SYSDT = day;
    ui::WindowContext context;
    ActivityCalendarWindow w(context);
    ASSERT_TRUE(w.open());
    EXPECT_EQ(w.title(), QStringLiteral("Calendar"));
    w.selectDayRow(20);

    ASSERT_TRUE(w.press(QStringLiteral("DayInsert")));
    // Without the right, the press ends in the message and the form is not called: request still
    // has its initial 0.
    EXPECT_EQ(boxes.texts(), QStringList { noAccessText() });
    EXPECT_EQ(request, 0);

    allow(1250);
    ASSERT_TRUE(w.press(QStringLiteral("DayInsert")));
    EXPECT_EQ(request, ui::InsertRecord);
    EXPECT_EQ(primedDate, day);
    // Row 20 was selected, and 20 half hours after midnight is 10:00.
    EXPECT_EQ(primedTime, at(10, 0));
    EXPECT_EQ(w.dayRows()[20].text, QStringLiteral(": new one"));

    // A week cell without an activity says so.
    allow(1251);
    w.showTab(ActivityCalendarWindow::WeekTab);
    w.selectWeekCell(3, 2);
    // The refusal from the first DayInsert is still in the list of messages and would spoil the
    // comparison.
    boxes.clear();
    ASSERT_TRUE(w.press(QStringLiteral("WeekChange")));
    EXPECT_EQ(boxes.texts(), QStringList { QStringLiteral("No activity in this time period.") });
    w.post(ui::RequestCancelled);
}

} // namespace

namespace
{

TEST_F(Calendar, TheTabsHandOverTheDateAndTheRow)
{
    GV_CSYSTEM.KM.SYSDT = rt::makeDate(2027, 3, 10); // a Wednesday
    ui::WindowContext context;
    ActivityCalendarWindow w(context);
    ASSERT_TRUE(w.open());
    w.selectDayRow(18);
    w.showTab(ActivityCalendarWindow::WeekTab);
    EXPECT_EQ(w.weekRow(), 18);
    EXPECT_EQ(w.weekColumn(), 3);

    // Row and column both travel: column 5 of the week of 8 March is Friday the 12th, and row 20
    // becomes the day list's row.
    w.selectWeekCell(20, 5); // Friday
    w.showTab(ActivityCalendarWindow::DayTab);
    EXPECT_EQ(w.chosenDate(), rt::makeDate(2027, 3, 12));
    EXPECT_EQ(w.dayRow(), 20);

    w.showTab(ActivityCalendarWindow::MonthTab);
    EXPECT_EQ(w.monthCell(), 12); // March 2027 starts on a Monday
    w.selectMonthCell(20);
    w.showTab(ActivityCalendarWindow::WeekTab);
    EXPECT_EQ(w.chosenDate(), rt::makeDate(2027, 3, 20));
    // 20 March 2027 is a Saturday, hence column 6.
    EXPECT_EQ(w.weekColumn(), 6);

    // From 31 March the next month is April's last day, the cell position kept.
    w.showTab(ActivityCalendarWindow::DayTab);
    w.setChosenDate(rt::makeDate(2027, 3, 31));
    w.showTab(ActivityCalendarWindow::MonthTab);
    // After the step, the cell and the chosen date need not be the same day. April 2027 starts on
    // a Thursday in cell 4, so the 30th lies in cell 33 while the selection stays at cell 31.
    const int cell = w.monthCell();
    ASSERT_TRUE(w.press(QStringLiteral("NextMonth")));
    EXPECT_EQ(w.chosenDate(), rt::makeDate(2027, 4, 30));
    EXPECT_EQ(w.monthCell(), cell);
    w.post(ui::RequestCancelled);
}

TEST_F(Calendar, ADayWithTwoActivitiesOpensItsListWhichInsertsAtItsDateAndFromTime)
{
    const rt::Date day = rt::makeDate(2027, 3, 10);
    add(day, at(9, 0), QStringLiteral("first"));
    add(day, at(15, 0), QStringLiteral("second"), QString(), QStringLiteral("OTTO"));
    add(day, at(16, 0), QStringLiteral("to-do"), QString(), QStringLiteral("ANNA"), QStringLiteral("TDO"));
    allow(1250);
    rt::Date primedDate = 0;
    rt::Time primedTime = 0;
    // Notes what was primed and answers as a cancelled form, so nothing is inserted and the day
    // keeps its activities.
    setActivityForm([&](ui::WindowContext &c, std::int16_t) {
        auto &act = kmdata::KM_ACT_RECORD(kmsys::records(c));
        primedDate = act.ACTIVITY_DATE;
        primedTime = act.ACTIVITY_TIME;
        c.GLOBALRESPONSE() = ui::RequestCancelled;
    });
    GV_CSYSTEM.KM.SYSDT = day;
    ui::WindowContext context;
    ActivityCalendarWindow w(context);
    ASSERT_TRUE(w.open());
    // The second activity is OTTO's, so the choice of all users is what brings both into the cell.
    w.setUserChoice(desk::ChoiceAllUsers);
    w.showTab(ActivityCalendarWindow::MonthTab);
    ASSERT_EQ(w.monthCell(), 10);

    // Starts at -1 so that a list that never opened cannot be mistaken for an empty one.
    int rows = -1;
    QString userTab;
    ui::ScriptedWindows scripted;
    // Runs when the list opens and plays the user's part inside it. It has to be registered before
    // the button is pressed, because the list opens during that press.
    scripted.on(QStringLiteral("BrowseActivityDay"), [&](ui::WindowManager &list) {
        EXPECT_EQ(list.title(), QStringLiteral("Activities"));
        rows = qobject_cast<QTableWidget *>(list.control(QStringLiteral("BROWSE")))->rowCount();
        EXPECT_TRUE(list.press(QStringLiteral("Insert")));
    });
    ASSERT_TRUE(w.press(QStringLiteral("BTNMTHUPDATEACTIVITY")));
    EXPECT_EQ(scripted.opened(), QStringList { QStringLiteral("BrowseActivityDay") });
    EXPECT_EQ(rows, 2) << "the whole day, to-dos left out";
    EXPECT_EQ(primedDate, day);
    // The list covers the whole day, so its from time is midnight. The new activity gets that and
    // not the 9:00 of the first one in the cell.
    EXPECT_EQ(primedTime, rt::kMidnight);
    w.post(ui::RequestCancelled);
}

} // namespace
