/*
 * Tests the job form, the type chooser and the two job lists against the job table. The record
 * rules, completeJobRecord, jobFormChoices and jobRefusal, are called directly without a window.
 * The window tests register a script that plays the user, open the window through its normal entry
 * point and then read the table back. Two contexts take part: the form works on the window's own
 * records, while the tests seed, change and check rows through ctx, as the run window would from
 * outside.
 */
#include "tests/trade/jobs/jobsfixture.h"

#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/km_msg.h"
#include "sys/records.h"
#include "trade/jobs/jobwindows.h"
#include "trade/objects/jobscheduler.h"

#include <QCoreApplication>
#include <QRadioButton>
#include <QTabBar>
#include <QTableView>
#include <QTabWidget>

namespace
{

using kmdata::KM_MSCH_Record;
using namespace kmtrade;

rt::Time timeOf(int h, int m, int s = 0)
{
    return rt::makeTime(h, m, s);
}

class JobForm : public JobsInstallation
{
protected:
    // The records context of the window, as distinct from ctx. The form finds its record here, so
    // load() has to fill this one.
    abc::Context &db() { return kmsys::records(window); }

    void message(const char *oid, const char *name)
    {
        abc::FileManager &file = kmdata::Access_KM_MSG(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        file.PRIMEFIELDS();
        auto &m = kmdata::KM_MSG_RECORD(ctx);
        m.OID = QString::fromLatin1(oid);
        m.MSG_NAME = QString::fromLatin1(name);
        ASSERT_TRUE(file.insert().ok());
    }

    // Does not open the table; in the test that uses it, message() has done so. A fetch that fails
    // for some other reason also reads as "not there".
    bool messageThere(const char *oid)
    {
        abc::FileManager &file = kmdata::Access_KM_MSG(ctx);
        file.clearBuffer();
        kmdata::KM_MSG_RECORD(ctx).OID = QString::fromLatin1(oid);
        return file.fetch("PK_OID").ok();
    }

    bool jobThere(const char *oid)
    {
        abc::FileManager &file = kmdata::Access_KM_MSCH(ctx);
        file.clearBuffer();
        kmdata::KM_MSCH_RECORD(ctx).OID = QString::fromLatin1(oid);
        return file.fetch("PK_OID").ok();
    }

    // The job in the window context's buffer, as a list leaves it for its form.
    void load(const char *oid)
    {
        abc::FileManager &file = kmdata::Access_KM_MSCH(db());
        // The table is opened for this context as well; opening it through ctx in add() was done
        // on another file manager.
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        file.clearBuffer();
        kmdata::KM_MSCH_RECORD(db()).OID = QString::fromLatin1(oid);
        ASSERT_TRUE(file.fetch("PK_OID").ok());
    }

    // The script and the request must both be in place before UpdateScheduler is called, since the
    // form reads them while it runs. For a change or a delete, call load() first; an insert needs
    // no loaded record.
    void run(std::int32_t request, const QString &type, ui::ScriptedWindows::Script script)
    {
        windows.on(QStringLiteral("UpdateScheduler"), std::move(script));
        window.GLOBALREQUEST() = request;
        UpdateScheduler(window, type);
    }
};

TEST_F(JobForm, OkCompletesTheRecurrence)
{
    // monthsType goes into the record before completion, because the monthly rule is a field of
    // the record and not one of the form's choices.
    struct Case {
        const char *what;
        JobFormChoices choices;
        std::int16_t monthsType;
        std::function<void(const KM_MSCH_Record &)> check;
    };
    // "Last" becomes ordinal 0 and Sunday becomes weekday 0, while "3rd" and "Tuesday" become 3
    // and 2.
    JobFormChoices lastSunday;
    lastSunday.occurs = QStringLiteral("M");
    lastSunday.dayNo = QStringLiteral("Last");
    lastSunday.weekday = QStringLiteral("Sunday");
    lastSunday.mths = 2;
    JobFormChoices thirdTuesday = lastSunday;
    thirdTuesday.dayNo = QStringLiteral("3rd");
    thirdTuesday.weekday = QStringLiteral("Tuesday");
    // The copy still carries mths = 2, so the expected NMONTHS of 4 shows that the month-end rule
    // takes its interval from mthEnd.
    JobFormChoices monthEnd = lastSunday;
    monthEnd.mthEnd = 4;
    // The one date fills both start and end, and DURATION_TYPE goes from 1 to 0 so that the end
    // applies. The time 14:30:45 is stored as 14:30.
    JobFormChoices once;
    once.occurs = QStringLiteral("1");
    once.oneTimeDate = rt::makeDate(2026, 7, 1);
    once.oneTimeTime = timeOf(14, 30, 45);
    // The form has one "repeated" choice, 1, and a separate unit. With "Minutes" the two are
    // stored as type 2.
    JobFormChoices minutes;
    minutes.dayFreqType = 1;
    minutes.freqHrMin = QStringLiteral("Minutes");
    const Case cases[] = {
        { "last Sunday", lastSunday, 1,
            [](const KM_MSCH_Record &j) {
                EXPECT_EQ(j.NMONTHS_DAY1, 0);
                EXPECT_EQ(j.NMONTHS_DAY2, 0);
                EXPECT_EQ(j.NMONTHS, 2);
            } },
        { "third Tuesday", thirdTuesday, 1,
            [](const KM_MSCH_Record &j) {
                EXPECT_EQ(j.NMONTHS_DAY1, 3);
                EXPECT_EQ(j.NMONTHS_DAY2, 2);
            } },
        { "month end", monthEnd, 2,
            [](const KM_MSCH_Record &j) {
                EXPECT_EQ(j.NMONTHS_DAY1, 0);
                EXPECT_EQ(j.NMONTHS, 4);
            } },
        { "one time", once, 0,
            [](const KM_MSCH_Record &j) {
                EXPECT_EQ(j.DURATION_START, rt::makeDate(2026, 7, 1));
                EXPECT_EQ(j.DURATION_END, rt::makeDate(2026, 7, 1));
                EXPECT_EQ(j.DAY_FREQ_TIME, timeOf(14, 30));
                EXPECT_EQ(j.DURATION_TYPE, 0);
                EXPECT_EQ(j.OCCURS.str(), QStringLiteral("1"));
            } },
        { "every few minutes", minutes, 0,
            [](const KM_MSCH_Record &j) {
                EXPECT_EQ(j.DAY_FREQ_TYPE, 2);
                EXPECT_EQ(j.DAY_FREQ_START, timeOf(8, 15));
                EXPECT_EQ(j.DAY_FREQ_END, timeOf(17, 0));
            } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KM_MSCH_Record job = daily("J", "Job");
        job.NMONTHS_TYPE = c.monthsType;
        // The nines make sure that an expected 0 was written by completeJobRecord and was not
        // simply there before.
        job.NMONTHS_DAY1 = 9;
        job.NMONTHS_DAY2 = 9;
        job.DURATION_TYPE = 1;
        // The odd seconds, 42 and 59, must be dropped by the completion: 08:15:42 becomes 08:15
        // and 17:00:59 becomes 17:00.
        job.DAY_FREQ_START = timeOf(8, 15, 42);
        job.DAY_FREQ_END = timeOf(17, 0, 59);
        completeJobRecord(job, c.choices);
        c.check(job);
        // Opened again, the form shows what was chosen.
        const JobFormChoices again = jobFormChoices(job);
        // The ordinal and the weekday name have a meaning under monthly rule 1 only, so the way
        // back is checked for those two cases.
        if (c.monthsType == 1) {
            EXPECT_EQ(again.dayNo, c.choices.dayNo);
            EXPECT_EQ(again.weekday, c.choices.weekday);
        }
    }
}

TEST_F(JobForm, OkRefusesWhatCouldNeverRun)
{
    // Default choices stand for a job that runs daily and once a day; the zero-days refusal and
    // the last expectation both depend on that.
    JobFormChoices daily1;
    JobFormChoices repeated;
    repeated.dayFreqType = 1;
    KM_MSCH_Record noList = daily("J", "Job");
    noList.OID1.clear();
    KM_MSCH_Record noMessage = daily("J", "Job");
    noMessage.OID2.clear();
    // A receive job has no list and no message and is still accepted, so the checks on OID1 and
    // OID2 must depend on the job type. The next two records start from it so that only the zero
    // step can cause their refusal.
    KM_MSCH_Record receive = daily("J", "Job", "A03");
    receive.OID1.clear();
    receive.OID2.clear();
    KM_MSCH_Record zeroDays = receive;
    zeroDays.NDAYS = 0;
    KM_MSCH_Record zeroHours = receive;
    zeroHours.DAY_FREQ_HR = 0;
    EXPECT_FALSE(jobRefusal(noList, daily1).isEmpty());
    EXPECT_FALSE(jobRefusal(noMessage, daily1).isEmpty());
    EXPECT_TRUE(jobRefusal(receive, daily1).isEmpty());
    EXPECT_FALSE(jobRefusal(zeroDays, daily1).isEmpty());
    EXPECT_FALSE(jobRefusal(zeroHours, repeated).isEmpty());
    EXPECT_TRUE(jobRefusal(zeroHours, daily1).isEmpty()) << "a once-a-day job has no frequency";
}

// Insert from "Agent Jobs" with "Receive email " chosen: the receive's title, no list tab, and the
// time stored without its seconds.
TEST_F(JobForm, AReceiveJobIsAddedWithoutAListTab)
{
    // The script has to be registered first, because SelectJobType opens the window and returns
    // the chosen type code in one call.
    windows.on(QStringLiteral("SelectJobType"), [](ui::WindowManager &w) {
        qobject_cast<QRadioButton *>(w.control(QStringLiteral("TYPE_A03")))->setChecked(true);
        w.press(QStringLiteral("OK"));
    });
    const QString type = SelectJobType(window);
    ASSERT_EQ(type, QStringLiteral("A03"));
    QString title;
    QStringList tabs;
    run(ui::InsertRecord, type, [&](ui::WindowManager &w) {
        title = w.title();
        auto *sheet = qobject_cast<QTabWidget *>(w.control(QStringLiteral("Sheet")));
        // If the sheet is missing the loop is skipped, and the test fails on the empty tab list
        // instead of crashing on a null pointer.
        for (int i = 0; sheet && i < sheet->count(); ++i)
            tabs << sheet->tabText(i);
        EXPECT_TRUE(w.setFieldText(QStringLiteral("DESC1"), QStringLiteral("Mail in")));
        EXPECT_TRUE(w.setFieldText(QStringLiteral("DAY_FREQ_TIME"), QStringLiteral("06:45:30")));
        w.press(QStringLiteral("OK"));
    });
    EXPECT_EQ(title, QStringLiteral("Adding a Job Schedule for Receive email"));
    EXPECT_EQ(tabs, QStringList { QStringLiteral("&General") });
    ASSERT_EQ(window.GLOBALRESPONSE(), ui::RequestCompleted);
    abc::FileManager &file = kmdata::Access_KM_MSCH(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
    // The new job's OID is not known to the test, so it takes the first record in key order, which
    // is the one just added.
    file.set(file.info().keyIndex("PK_OID"));
    ASSERT_TRUE(file.next().ok());
    const KM_MSCH_Record job = kmdata::KM_MSCH_RECORD(ctx);
    EXPECT_EQ(job.SCH_TYPE.str(), QStringLiteral("A03"));
    EXPECT_EQ(job.DESC1.str(), QStringLiteral("Mail in"));
    EXPECT_EQ(job.DAY_FREQ_TIME, timeOf(6, 45));
    // No start date was typed, so the form must have filled in the system date.
    EXPECT_EQ(job.DURATION_START, GV_CSYSTEM.KM.SYSDT);
}

// A change never writes back a run count or a claimed slot that the run window wrote meanwhile;
// clearing the list's name takes the list off the job, and OK then refuses the broadcast.
TEST_F(JobForm, AChangeKeepsTheRunWindowsWritesAndClearsTheList)
{
    add(daily("J1", "Nightly"));
    load("J1");
    run(ui::ChangeRecord, QStringLiteral("A"), [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Changing a Job Schedule for Broadcast email"));
        kmdata::KM_MSCH_Record counted;
        bool found = false;
        // These writes go through ctx while the form is open with its older copy of J1. Had the
        // form saved its whole record on OK, RAN_TIMES would fall back to 0 and the claim on 08:00
        // would be lost, so the job could run twice.
        ASSERT_TRUE(countJobRun(ctx, QStringLiteral("J1"), GV_CSYSTEM.KM.SYSDT, timeOf(8, 1), counted, found).ok());
        ClaimedSlot claimed;
        claimJobSlot(ctx, QStringLiteral("J1"), GV_CSYSTEM.KM.SYSDT, timeOf(8, 0), claimed);
        w.setFieldText(QStringLiteral("DESC1"), QStringLiteral("Nightly news"));
        w.press(QStringLiteral("OK"));
    });
    ASSERT_EQ(window.GLOBALRESPONSE(), ui::RequestCompleted);
    KM_MSCH_Record job = stored(QStringLiteral("J1"));
    EXPECT_EQ(job.DESC1.str(), QStringLiteral("Nightly news"));
    EXPECT_EQ(job.RAN_TIMES, 1);
    EXPECT_EQ(job.SYSTEM6, timeOf(8, 0));

    // The record is loaded again so that the second change starts from what the first one and the
    // run window left in the table.
    load("J1");
    run(ui::ChangeRecord, QStringLiteral("A"), [&](ui::WindowManager &w) {
        EXPECT_TRUE(w.setFieldText(QStringLiteral("MAIL_LIST"), QString()));
        w.press(QStringLiteral("OK"));
        EXPECT_TRUE(w.isOpen()) << "a broadcast without a list is refused";
    });
    // The script cleared the list in the open form only. Reading the row afresh proves that the
    // refused OK saved nothing.
    EXPECT_EQ(stored(QStringLiteral("J1")).OID1.str(), QStringLiteral("LIST1")) << "a refused change writes nothing";
    EXPECT_EQ(messages.last().text, QStringLiteral("A broadcast job needs a mailing list and a message."));
}

// Deleting a forward job deletes the message its rule made; a redirect job's message stays.
TEST_F(JobForm, DeletingAForwardJobDeletesItsMessage)
{
    for (const char *type : { "B02", "B01" }) {
        SCOPED_TRACE(type);
        const QByteArray oid = QByteArray("J-") + type;
        const QByteArray msg = QByteArray("M-") + type;
        message(msg.constData(), type);
        KM_MSCH_Record job = daily(oid.constData(), type, type);
        // Forward and redirect jobs carry the "Q" rule, as the run and list tests also set them
        // up.
        job.OCCURS = "Q";
        job.OID2 = QString::fromLatin1(msg);
        add(job);
        load(oid.constData());
        // The answer is queued before the form opens. The script itself presses nothing, so this
        // Yes is all the input the deletion gets.
        messages.answer(rt::Button::Yes);
        run(ui::DeleteRecord, QString::fromLatin1(type), [](ui::WindowManager &) {});
        EXPECT_FALSE(jobThere(oid.constData()));
        // The message may remain for B01 only, so the expected value is worked out from the type:
        // true for B01 and false for B02.
        EXPECT_EQ(messageThere(msg.constData()), QByteArray(type) == "B01");
    }
}

// "Agent Jobs" lists the jobs users keep; the forward and redirect jobs have their own two tabs
// with the mailing list's name.
TEST_F(JobForm, TheListsShowTheirOwnJobs)
{
    {
        abc::FileManager &lists = kmdata::Access_KM_MAILLIST(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(lists).ok());
        lists.PRIMEFIELDS();
        // LIST1 is the list that daily() gives its jobs; with this row present the rule lists can
        // show the name "Customers" in place of the id.
        kmdata::KM_MAILLIST_RECORD(ctx).OID = "LIST1";
        kmdata::KM_MAILLIST_RECORD(ctx).LIST_NAME = "Customers";
        ASSERT_TRUE(lists.insert().ok());
    }
    KM_MSCH_Record broadcast = daily("J1", "News");
    broadcast.DATE_CREATED = rt::makeDate(2026, 6, 1);
    add(broadcast);
    KM_MSCH_Record receive = daily("J2", "Mail in", "A03");
    receive.STAT = 0;
    add(receive);
    KM_MSCH_Record forward = daily("J3", "Forward 1", "B02");
    forward.OCCURS = "Q";
    add(forward);
    KM_MSCH_Record redirect = daily("J4", "Redirect 1", "B01");
    redirect.OCCURS = "Q";
    redirect.DURATION_START = rt::makeDate(2026, 6, 14);
    redirect.DAY_FREQ_START = timeOf(9, 5, 30);
    add(redirect);
    // Cells are joined with bars and rows with slashes, so one string fixes the columns, their
    // order and the row order. An empty cell shows as two bars together or as a bar at the end.
    auto texts = [](ui::WindowManager &w) {
        QStringList rows;
        auto *view = w.window()->findChild<QTableView *>(QStringLiteral("List"));
        for (int r = 0; view && r < view->model()->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < view->model()->columnCount(); ++c)
                cells << view->model()->data(view->model()->index(r, c)).toString().trimmed();
            rows << cells.join(u'|');
        }
        return rows;
    };
    auto jobs = makeBrowseScheduler(window);
    ASSERT_TRUE(jobs->open());
    EXPECT_EQ(jobs->title(), QStringLiteral("Agent Jobs"));
    // "Mail in" was added after "News" but comes first, so the rows are in name order. STAT 0
    // reads as "No", the receive job's empty creation date stays blank, and the forward and
    // redirect jobs are absent although they share the table.
    EXPECT_EQ(texts(*jobs).join(u'/'), QStringLiteral("Mail in|No|Receive email||/News|Yes|Broadcast Email|01/06/2026|"));
    jobs->close();

    auto rules = makeBrowseRedirectMsgJob(window);
    ASSERT_TRUE(rules->open());
    EXPECT_EQ(texts(*rules).join(u'/'), QStringLiteral("Forward 1|Customers|15/06/2026|||"));
    rules->window()->findChild<QTabBar *>(QStringLiteral("Tabs"))->setCurrentIndex(1);
    // Lets events that the tab change posted run before the rows are read again.
    QCoreApplication::processEvents();
    // The stored time 09:05:30 is shown without its seconds, and the forward job, which has no
    // time, had a blank in that column.
    EXPECT_EQ(texts(*rules).join(u'/'), QStringLiteral("Redirect 1|Customers|14/06/2026|09:05||"));
    rules->close();
}

} // namespace
