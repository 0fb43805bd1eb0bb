/*
 * Exercises the performing of marketing plan actions at three levels: the marking run called
 * directly with a MarkDoneRun, the functions that open their own windows, and the perform window
 * pressed as a user would. A typical test writes contacts and actions for the fixture's plan, runs
 * one path, then reads statuses, activities, the data file or letters back. The tests work on the
 * global system record and the record buffers of ctx, so a helper that inserts or fetches replaces
 * the current record. Scripted answers for windows and boxes have to be in place before the call
 * that opens them.
 */
#include "tests/sys/lookups/lookupsfixture.h"

#include "objects/filters/criteria.h"
#include "objects/contacts/userfields.h"
#include "data/dictionary/tables/km_act.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_mkta.h"
#include "data/dictionary/tables/km_mktp.h"
#include "data/dictionary/tables/km_mkts.h"
#include "platform/rt/date.h"
#include "platform/store/collation.h"
#include "platform/ui/process.h"
#include "sys/records.h"
#include "trade/kmtrade.h"
#include "trade/objects/marketingplan.h"
#include "trade/plans/markdone.h"
#include "trade/plans/planfields.h"
#include "data/dispatchers.h"
#include "trade/plans/planletter.h"
#include "trade/plans/planperform.h"
#include "util/datepicker.h"
#include "util/tempnames.h"
#include "platform/office/wordole.h"
#include "tests/support/rawsql.h"
#include "data/dictionary/tables/km_docs.h"

#include <QApplication>
#include <QDir>
#include <QPrinter>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTimer>


namespace
{

using namespace kmtrade;

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// The calendar test depends on this day: it picks the cell "20" and expects kDay + 3, so another
// day here means another cell there.
const rt::Date kDay = rt::makeDate(2026, 6, 17);

// Base fixture: plan P1 with one step of each of five kinds and no contacts or actions. The
// helpers write one record at a time and assert the insert, so a rejected record is reported at
// its source and not as a wrong count later.
class PlanPerform : public LookupInstallation
{
protected:
    void SetUp() override
    {
        LookupInstallation::SetUp();
        KMTRADE_INIT(nullptr, nullptr);
        GV_CSYSTEM.KM.SYSDT = kDay;
        GV_CSYSTEM.FM.DT = "@d6";
        for (abc::FileManager *f : { &kmdata::Access_KM_MKTP(ctx), &kmdata::Access_KM_MKTS(ctx),
                 &kmdata::Access_KM_MKTA(ctx), &kmdata::Access_KM_CONTACT(ctx), &kmdata::Access_KM_ACT(ctx),
                 &kmdata::Access_KM_CTRL(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*f).ok());
        plan("P1", "Spring");
        // The step numbers run in the same order as the window's counters COUNT1 to COUNT5, so an
        // action on step "2" is a fax and shows up in COUNT2. The tests use the bare numbers and
        // rely on this order.
        const std::pair<const char *, short> steps[]
            = { { "1", StepEmail }, { "2", StepFax }, { "3", StepLetter }, { "4", StepLabel }, { "5", StepPhoneCall } };
        for (const auto &[number, kind] : steps)
            step("P1", number, kind);
    }
    void TearDown() override
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible())
                d->close();
        // close() may leave a dialog waiting for its deferred deletion. Sending those events here
        // destroys it while the installation still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        LookupInstallation::TearDown();
    }

    void plan(const char *oid, const char *name)
    {
        abc::FileManager &file = kmdata::Access_KM_MKTP(ctx);
        file.PRIMEFIELDS();
        kmdata::KM_MKTP_RECORD(ctx).OID = s(oid);
        kmdata::KM_MKTP_RECORD(ctx).PLAN_NAME = s(name);
        ASSERT_TRUE(file.insert().ok());
    }

    // An empty document leaves MSG_OID blank, which is how the letter tests get a step that has
    // nothing to merge. The description is the text that later turns up in the comments of a
    // scheduled activity.
    void step(const char *planOid, const char *number, short type, const char *document = "")
    {
        abc::FileManager &file = kmdata::Access_KM_MKTS(ctx);
        file.PRIMEFIELDS();
        auto &m = kmdata::KM_MKTS_RECORD(ctx);
        m.SOID = s(planOid);
        m.STEP1 = s(number);
        m.ACTION1 = s("Step ") + s(number);
        m.DESC1 = s("Ask about the offer");
        m.TYPE1 = type;
        m.MSG_OID = s(document);
        ASSERT_TRUE(file.insert().ok()) << number;
    }

    // Writes an action of plan P1. The contact key may be empty or name a contact that does not
    // exist; both insert without complaint and the tests use them as edge cases. The fixed time
    // 10:15 lets the activity test prove that the time is carried over.
    void action(const char *oid, const char *contact, const char *number, rt::Date date, const char *by = "CLERK",
        const char *stat = "N")
    {
        abc::FileManager &file = kmdata::Access_KM_MKTA(ctx);
        file.PRIMEFIELDS();
        auto &a = kmdata::KM_MKTA_RECORD(ctx);
        a.OID = s(oid);
        a.CONTACT_OID = s(contact);
        a.PLAN_OID = s("P1");
        a.STEP1 = s(number);
        a.ACTION_DATE = date;
        a.ACTION_TIME = rt::makeTime(10, 15);
        a.ACTION_BY = s(by);
        a.STAT = s(stat);
        ASSERT_TRUE(file.insert().ok()) << oid;
    }

    // With a user text, a second object is saved that holds the same text in all forty user
    // fields. Without one the contact has no such object at all, so its user values must come out
    // empty.
    void contact(const char *oid, const QString &name, const QString &userText = {})
    {
        abc::FileManager &file = kmdata::Access_KM_CONTACT(ctx);
        file.PRIMEFIELDS();
        auto &c = kmdata::KM_CONTACT_RECORD(ctx);
        c.OID = s(oid);
        c.NAME1 = name;
        c.ID_NO = s(oid);
        c.SRC_MODULE = s("MCR");
        ASSERT_TRUE(file.insert().ok());
        if (userText.isEmpty())
            return;
        CUSERFLDOBJ values(ctx);
        ASSERT_EQ(values.INIT(GV_CSYSTEM), 0);
        values.clear();
        values.SOID = s(oid);
        values.SRC_MODULE = s("MCR");
        values.TYPE1 = s("Contact");
        // Index 0 is the field the data file calls USERSTRING01 and index 39 is USERSTRING40.
        for (int i = 0; i < 40; ++i)
            values.USERSTR[std::size_t(i)] = userText;
        ASSERT_EQ(values.SAVE(), 0);
    }

    // Adds the activity type that the phone call tests enter by its code in the selection window.
    void activityType(const char *code)
    {
        abc::FileManager &file = kmdata::Access_KM_CTRL(ctx);
        file.PRIMEFIELDS();
        kmdata::KM_CTRL_RECORD(ctx).OID = GV_CSYSTEM.GETOID(2);
        kmdata::KM_CTRL_RECORD(ctx).TYPE1 = s("MD3");
        kmdata::KM_CTRL_RECORD(ctx).CODESTR = s(code);
        kmdata::KM_CTRL_RECORD(ctx).DESC1 = s("Telephone call");
        ASSERT_TRUE(file.insert().ok());
    }

    QString stat(const char *oid)
    {
        abc::FileManager &file = kmdata::Access_KM_MKTA(ctx);
        file.clearBuffer();
        kmdata::KM_MKTA_RECORD(ctx).OID = s(oid);
        return file.fetch("PK_OID").ok() ? kmdata::KM_MKTA_RECORD(ctx).STAT.str() : s("gone");
    }

    // Starts from -1 so that a count that failed cannot pass for an empty file.
    std::int64_t activities()
    {
        std::int64_t n = -1;
        EXPECT_TRUE(kmdata::Access_KM_ACT(ctx).records(n).ok());
        return n;
    }

    // Calls the run without any window, as CLERK, for fax steps only and with the data file sent
    // to the test's own folder. Both dates belong to the range.
    MarkDoneOutcome runFax(rt::Date first, rt::Date last)
    {
        MarkDoneRun run;
        run.first = first;
        run.last = last;
        run.kind = StepFax;
        run.writeFile = true;
        run.user = s("CLERK");
        run.dataFile = dataFile();
        return markPlanActionsDone(ctx, GV_CSYSTEM, run);
    }

    QString dataFile() const { return m_files.filePath(s("mailmerge.txt")); }

    // The file is opened without text translation, so the split sees the real CR LF pairs. A file
    // ending in CR LF leaves an empty last part: "a", "b" and "" for two lines. That part is
    // dropped, so the size is the number of lines. A file that cannot be opened gives a marker
    // text, distinct from an empty list.
    QStringList dataLines()
    {
        QFile f(dataFile());
        if (!f.open(QIODevice::ReadOnly))
            return { s("(no file)") };
        QStringList lines = QString::fromUtf8(f.readAll()).split(s("\r\n"));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    // A new folder for each test object, removed with its contents when the fixture is destroyed.
    QTemporaryDir m_files;
};

TEST_F(PlanPerform, TheDataFileNamesItsFiftySevenFieldsOnItsFirstLine)
{
    EXPECT_EQ(MergeFieldName(s("[[NAME]]")), s("NAME"));
    EXPECT_EQ(MergeFieldName(s("[[USERSTRING07]]")), s("USERSTRING07"));
    const QStringList names = markDoneFieldNames();
    // The names are 17 fixed ones followed by 40 user fields. COUNTRY sits at index 16, so
    // USERSTRING01 starts at index 17, which the slice below checks.
    ASSERT_EQ(names.size(), 57);
    EXPECT_EQ(names.mid(14, 5), (QStringList { "ZIPCODE", "STATE", "COUNTRY", "USERSTRING01", "USERSTRING02" }));
    const QString line = markDoneTitleLine();
    // Of the 777 characters, 114 are the quotes around 57 names and 56 the commas between them.
    // The remaining 607 are the names: 40 user fields of 12 characters make 480, and the 17 fixed
    // names 127.
    EXPECT_EQ(line.size(), 777);
    EXPECT_TRUE(line.startsWith(s("\"NAME\",\"COMPANY_NAME\",\"CONTACT_ID\",")));
    EXPECT_TRUE(line.endsWith(s(",\"USERSTRING39\",\"USERSTRING40\"")));
}

// Each action differs from A1 in one respect, so a wrong status points to the rule that broke:
// date, user, status, contact or step kind.
TEST_F(PlanPerform, AFaxRunWritesALinePerHandledActionAndMarksOnlyThose)
{
    const QString longText = QString(50, u'x');
    contact("C1", s("Smith, \"Jo\""), longText);
    action("A1", "C1", "2", kDay);
    action("A2", "C1", "2", kDay + 1); // the same contact again: an equal line
    action("A3", "C1", "2", kDay, "OTHER");
    action("A4", "C1", "2", kDay, "CLERK", "Y");
    action("A5", "", "2", kDay);
    action("A6", "C1", "5", kDay); // a phone call
    action("A7", "CX", "2", kDay + 2); // a contact that is gone: empty values
    action("A8", "C1", "2", kDay + 9); // after the range
    const MarkDoneOutcome out = runFax(kDay, kDay + 3);
    EXPECT_TRUE(out.failure.isEmpty()) << out.failure.toStdString();
    // Handled are A1, A2 and A7. An action without a contact key (A5) is passed over, while one
    // whose key leads nowhere (A7) still gets a line and is marked.
    EXPECT_EQ(out.handled, 3);
    EXPECT_EQ(out.dataFile, dataFile());
    const QStringList lines = dataLines();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], markDoneTitleLine());
    EXPECT_EQ(lines[1], lines[2]);
    // Quotes inside a value doubled, a comma kept inside its quotes, the long line kept whole.
    EXPECT_TRUE(lines[1].startsWith(s("\"Smith, \"\"Jo\"\"\",\"\",\"C1\",")));
    // Forty user fields of 50 characters already make 2000, well past 1024, so a line cut at that
    // size would fail here and in the check of its end.
    EXPECT_GT(lines[1].size(), 1024);
    EXPECT_TRUE(lines[1].endsWith(s(",\"") + longText + s("\"")));
    QStringList empty;
    for (int i = 0; i < 57; ++i)
        empty << s("\"\"");
    // The missing contact still yields all 57 quoted values. Fewer would shift the columns against
    // the title line for whoever reads the file.
    EXPECT_EQ(lines[3], empty.join(u','));
    const std::pair<const char *, const char *> expected[] = { { "A1", "Y" }, { "A2", "Y" }, { "A3", "N" },
        { "A4", "Y" }, { "A5", "N" }, { "A6", "N" }, { "A7", "Y" }, { "A8", "N" } };
    for (const auto &[oid, done] : expected)
        EXPECT_EQ(stat(oid), s(done)) << oid;
}

TEST_F(PlanPerform, AFaxRunWithNothingDueLeavesTheNamesAlone)
{
    {
        // The inner block ends the life of this QFile, which flushes and closes it before the run
        // writes to the same path.
        QFile old(dataFile());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an earlier run\r\n");
    }
    contact("C1", s("Smith"));
    action("A1", "C1", "2", kDay);
    // A start after the end handles nothing.
    EXPECT_EQ(runFax(kDay + 1, kDay).handled, 0);
    // The earlier content is replaced even though no action qualifies, so a merge never picks up
    // the lines of a previous run.
    EXPECT_EQ(dataLines(), QStringList { markDoneTitleLine() });
    EXPECT_EQ(stat("A1"), s("N"));
    EXPECT_EQ(m_files.path(), QFileInfo(dataFile()).path());
    // The data file is the sole file in the folder: the run leaves no working copy beside it.
    EXPECT_EQ(QDir(m_files.path()).entryList(QDir::Files), QStringList { "mailmerge.txt" });
}

TEST_F(PlanPerform, APhoneCallRunSchedulesActivitiesOfTheChosenType)
{
    activityType("CALL");
    contact("C1", s("Smith"));
    action("A1", "C1", "5", kDay);
    action("A2", "C1", "2", kDay);
    // Cancelled: nothing read, nothing written.
    windows.on(s("GetActivityType"), [](ui::WindowManager &w) { w.press(s("Cancel")); });
    // The function takes its dates as text holding whole day numbers, not in the display format.
    // On Cancel it returns before the run window is opened, which the list of opened windows below
    // confirms.
    MarketingPlanMarkDone(QString::number(kDay), QString::number(kDay), StepPhoneCall, 0);
    EXPECT_EQ(stat("A1"), s("N"));
    EXPECT_EQ(activities(), 0);
    // This script takes the place of the cancelling one. It runs while the selection window is
    // open, so the checks inside it see the window live, between the two presses of OK.
    windows.on(s("GetActivityType"), [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), s("Select activity type for phone call"));
        // OK with a blank field stays in the window.
        w.press(s("OK"));
        EXPECT_TRUE(w.isOpen());
        w.setFieldText(s("G_ACTIVITY_TYPE"), s("CALL"));
        w.press(s("OK"));
    });
    MarketingPlanMarkDone(QString::number(kDay), QString::number(kDay), StepPhoneCall, 0);
    // Two selections but one run window: the first selection belongs to the cancelled call, which
    // got no further.
    EXPECT_EQ(windows.opened(), (QStringList { "GetActivityType", "GetActivityType", "MarketingPlanMarkDone" }));
    EXPECT_EQ(windows.titles().last(), s("Schedule marketing steps phone call"));
    EXPECT_EQ(stat("A1"), s("Y"));
    EXPECT_EQ(stat("A2"), s("N"));
    ASSERT_EQ(activities(), 1);
    abc::FileManager &acts = kmdata::Access_KM_ACT(ctx);
    // Positions before the first record in key order; next() then loads it into the shared buffer
    // that the reference below reads.
    acts.setFrom(acts.info().keyIndex("PK_OID"), 0);
    ASSERT_TRUE(acts.next().ok());
    const kmdata::KM_ACT_Record &a = kmdata::KM_ACT_RECORD(ctx);
    // Date, time, user and contact come from the action, the type from the selection and the
    // comments from the step's description. The new activity is itself open (N), although the
    // action that led to it is now done.
    EXPECT_EQ(a.ACTIVITY_DATE, kDay);
    EXPECT_EQ(a.ACTIVITY_TIME, rt::makeTime(10, 15));
    EXPECT_EQ(a.ACTIVITY_TYPE.str(), s("CALL"));
    EXPECT_EQ(a.SRC_MODULE.str(), s("MCR"));
    EXPECT_EQ(a.PRIORITY.str(), s("1"));
    EXPECT_EQ(a.SALES_PERSON.str(), s("CLERK"));
    EXPECT_EQ(a.CONTACT_PERSON.str(), s("C1"));
    EXPECT_EQ(a.UPDATE_BY.str(), s("CLERK"));
    EXPECT_EQ(a.STAT.str(), s("N"));
    EXPECT_EQ(a.COMMENTS.str(), s("Ask about the offer"));
}

// The activity and its action have to stay in step: an action marked done without its activity
// would be a call nobody makes.
TEST_F(PlanPerform, AFailedActivityWriteLeavesItsActionOpenAndStopsTheRun)
{
    contact("C1", s("Smith"));
    contact("C2", s("Jones"));
    action("A1", "C1", "5", kDay);
    action("A2", "C2", "5", kDay + 1);
    action("A3", "C1", "5", kDay + 2);
    // The trigger makes the database itself reject the activity of C2, so the failure arises in
    // the middle of the run: A1 is already written, A2 fails and A3 is never reached. That
    // explains one handled action and one activity.
    sql(s("CREATE TRIGGER fail_c2 BEFORE INSERT ON km_act WHEN NEW.CONTACT_PERSON = 'C2' BEGIN "
          "SELECT RAISE(ABORT, 'disk full'); END;"));
    MarkDoneRun run;
    run.first = kDay;
    run.last = kDay + 5;
    run.kind = StepPhoneCall;
    run.activityType = s("CALL");
    run.user = s("CLERK");
    const MarkDoneOutcome out = markPlanActionsDone(ctx, GV_CSYSTEM, run);
    EXPECT_FALSE(out.failure.isEmpty());
    EXPECT_EQ(out.handled, 1);
    EXPECT_EQ(stat("A1"), s("Y"));
    EXPECT_EQ(stat("A2"), s("N"));
    EXPECT_EQ(stat("A3"), s("N"));
    EXPECT_EQ(activities(), 1);
}

TEST_F(PlanPerform, CancelStopsAfterTheActionInHand)
{
    contact("C1", s("Smith"));
    action("A1", "C1", "5", kDay);
    action("A2", "C1", "5", kDay + 1);
    MarkDoneRun run;
    run.first = kDay;
    run.last = kDay + 1;
    run.kind = StepPhoneCall;
    run.activityType = s("CALL");
    run.user = s("CLERK");
    ui::Progress progress;
    // Cancelled before the run starts, yet one action is handled. The run looks at the flag after
    // finishing an action, never between an activity and its mark, so the two cannot come apart.
    progress.cancel();
    EXPECT_EQ(markPlanActionsDone(ctx, GV_CSYSTEM, run, &progress).handled, 1);
    EXPECT_EQ(stat("A1"), s("Y"));
    EXPECT_EQ(stat("A2"), s("N"));
    EXPECT_EQ(activities(), 1);
}

// The window's life from opening to sending, in one test. The steps build on each other: each
// press changes the statuses, and the later counts follow from the earlier ones.
TEST_F(PlanPerform, TheCountersAndListCoverTheUsersOpenActionsOfTheRange)
{
    contact("C1", s("Smith"));
    int n = 0;
    // The eight actions give one mail, two faxes, one letter, one label and three phone calls. The
    // temporary string behind qPrintable lives until the end of the call, so the pointer stays
    // valid while action() copies it.
    for (const char *number : { "1", "2", "2", "3", "4", "5", "5", "5" })
        action(qPrintable(s("A%1").arg(++n)), "C1", number, kDay);
    action("G1", "C1", "9", kDay); // its step is gone: listed, counted nowhere
    action("N1", "", "5", kDay); // no contact: listed with a blank name and counted
    action("O1", "C1", "5", kDay, "OTHER");
    action("D1", "C1", "5", kDay, "CLERK", "Y");
    action("L1", "C1", "5", kDay + 1);

    // The window lists and counts them as they stand, through its own reads.
    activityType("CALL");
    ui::WindowContext own;
    auto w = makeMarketingPlanPerform(own);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), s("Perform Marketing Plan Action"));
    auto *view = qobject_cast<QTableView *>(w->control(s("List")));
    ASSERT_NE(view, nullptr);
    const auto counter = [&](int k) { return qobject_cast<QLabel *>(w->control(s("COUNT%1").arg(k)))->text(); };
    const auto counters = [&] {
        QStringList all;
        for (int k = 1; k <= 5; ++k)
            all << counter(k);
        return all;
    };
    // Flattens each row into one text with | between the cells, so a pattern can check several
    // columns of the same row at once.
    const auto shown = [&] {
        QAbstractItemModel *m = view->model();
        QStringList rows;
        for (int r = 0; r < m->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < m->columnCount(); ++c)
                cells << m->data(m->index(r, c)).toString();
            rows << cells.join(u'|');
        }
        return rows;
    };
    // The last counter is 4 because N1, without a contact, joins the three phone calls of the
    // loop. G1 adds nothing here, as its step number has no step to give it a kind.
    EXPECT_EQ(counters(), (QStringList { s("1"), s("2"), s("1"), s("1"), s("4") }));
    const QStringList rows = shown();
    // Ten rows: the eight of the loop, G1 and N1. O1 belongs to another user, D1 is done and L1
    // falls on the next day.
    ASSERT_EQ(rows.size(), 10) << qPrintable(rows.join(u'\n'));
    // Date|Time|Name|Action|User|Plan Name|Step|Document: the one without a contact has a blank name,
    // the one whose step is gone keeps its contact, another user's is not listed.
    EXPECT_EQ(rows.filter(QRegularExpression(s("^[^|]*\\|[^|]*\\|\\|[^|]*\\|CLERK\\|Spring\\|5\\|"))).size(), 1);
    EXPECT_EQ(rows.filter(QRegularExpression(s("^[^|]*\\|[^|]*\\|Smith\\|[^|]*\\|CLERK\\|Spring\\|9\\|"))).size(), 1);
    EXPECT_TRUE(rows.filter(s("|OTHER|")).isEmpty());
    // Setting the text alone does not reload; pressing the field stands for accepting the entry.
    // The end date is still kDay, so the start now lies after it and the range is empty.
    w->setFieldText(s("DATE1"), planDateText(kDay + 1));
    w->press(s("DATE1"));
    EXPECT_EQ(view->model()->rowCount(), 0);
    EXPECT_EQ(counters(), (QStringList { s("0"), s("0"), s("0"), s("0"), s("0") }));
    w->setFieldText(s("DATE1"), planDateText(kDay));
    w->press(s("DATE1"));
    EXPECT_EQ(view->model()->rowCount(), 10);

    // The counters recount after a run.
    EXPECT_EQ(w->window()->findChildren<QPushButton *>(s("Close")).size(), 1);
    EXPECT_EQ(counter(5), s("4"));
    boxes.answer(rt::Button::No);
    w->press(s("Phone Call"));
    EXPECT_EQ(boxes.last().text, s("Confirm to schedule phone call and mark actions as done?"));
    // Answering No leaves everything as it was, and no type selection is scripted yet because none
    // should open.
    EXPECT_EQ(counter(5), s("4"));
    boxes.answer(rt::Button::Yes);
    windows.on(s("GetActivityType"), [](ui::WindowManager &t) {
        t.setFieldText(s("G_ACTIVITY_TYPE"), s("CALL"));
        t.press(s("OK"));
    });
    w->press(s("Phone Call"));
    // The three calls with a contact are done, so the counter drops from 4 to 1 and the list from
    // 10 rows to 7.
    EXPECT_EQ(counter(5), s("1")); // the one without a contact stays
    EXPECT_EQ(view->model()->rowCount(), 7);
    EXPECT_EQ(counter(2), s("2"));

    // Fax: the data file written and named, the fax actions done.
    boxes.answer(rt::Button::Yes);
    w->press(s("Fax"));
    EXPECT_EQ(counter(2), s("0"));
    EXPECT_EQ(boxes.last().text, s("The mail merge data file is ") + markDoneDataFile());
    EXPECT_TRUE(QFile::exists(markDoneDataFile()));
    // The window uses its own path and not the fixture's folder, so the test has to remove the
    // file itself.
    QFile::remove(markDoneDataFile());

    // Send Mail hands the contacts library the start date first, as whole day numbers.
    QStringList calls;
    registerLibraryDispatcher(s("kmcrm"), [&](const QString &first, const QString &second, std::int16_t command) {
        calls << first + u',' + second + u',' + QString::number(command);
    });
    // Moving the end date makes the two dates differ, so the recorded call shows which one is
    // passed first.
    w->setFieldText(s("DATE2"), planDateText(kDay + 1));
    w->press(s("DATE2"));
    boxes.answer(rt::Button::No);
    w->press(s("Send Mail"));
    EXPECT_TRUE(calls.isEmpty());
    boxes.answer(rt::Button::Yes);
    w->press(s("Send Mail"));
    EXPECT_EQ(boxes.last().text, s("Confirm to send email and mark actions as done?"));
    EXPECT_EQ(calls, QStringList { QString::number(kDay) + u',' + QString::number(kDay + 1) + s(",38") });
    registerLibraryDispatcher(s("kmcrm"), {});
    EXPECT_EQ(view->model()->rowCount(), 6); // L1 of the next day now listed
}

TEST_F(PlanPerform, EachDateCalendarIsTitledSelectADateAndItsDayReloadsTheList)
{
    contact("C1", s("Smith"));
    action("A1", "C1", "2", kDay + 3);
    ui::WindowContext own;
    auto w = makeMarketingPlanPerform(own);
    ASSERT_TRUE(w->open());
    auto *view = qobject_cast<QTableView *>(w->control(s("List")));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->model()->rowCount(), 0);
    // The end date first, then the start date: each calendar is the same picker under the same title.
    for (const char *name : { "DATE2", "DATE1" }) {
        QString title;
        // press() does not return while the calendar is open, so the work is queued beforehand.
        // The timer fires inside the calendar's own event loop, where the picker is the active
        // modal widget.
        QTimer::singleShot(0, [&title] {
            auto *picker = qobject_cast<CalendarPicker *>(QApplication::activeModalWidget());
            ASSERT_NE(picker, nullptr);
            title = picker->windowTitle();
            // Searches by the text shown, since the cell of a day depends on the weekday the month
            // starts with. Days of neighbouring months at the edges are late or early ones, so
            // "20" belongs to the month on view.
            for (int cell = 1; cell <= CalendarPicker::kCells; ++cell)
                if (picker->cellText(cell) == u"20") {
                    picker->chooseCell(cell);
                    return;
                }
        });
        EXPECT_TRUE(w->press(s(name) + s("_CAL")));
        EXPECT_EQ(title, s("Select a Date")) << name;
        EXPECT_EQ(w->fieldText(s(name)), planDateText(kDay + 3)) << name;
    }
    // After the first pass the range is kDay to kDay + 3, after the second kDay + 3 alone. The
    // action stays inside both times.
    EXPECT_EQ(view->model()->rowCount(), 1);
}

// Adds letter steps with a document to the plan, and replaces opening and printing with hooks that
// leave their results in "opened" and "printed".
class PlanLetters : public PlanPerform
{
protected:
    void SetUp() override
    {
        PlanPerform::SetUp();
        // Step 6 has a real document and step 7 names one that does not exist. Together with step
        // 3, which has none, they cover the three cases a letter run meets.
        step("P1", "6", StepLetter, "D1");
        step("P1", "7", StepLetter, "GONE");
        const QString letter = m_files.filePath(s("letter.rtf"));
        QFile f(letter);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A minimal letter with a single merge field, Name. The words around it let a test tell a
        // merged "Dear Smith," from the unmerged template.
        f.write(R"({\rtf1\ansi\deff0{\fonttbl{\f0 Arial;}}\pard Dear {\field{\*\fldinst MERGEFIELD Name}{\fldrslt Name}},\par})");
        f.close();
        // The base fixture does not open this file, so it is opened here before the insert.
        abc::FileManager &docs = kmdata::Access_KM_DOCS(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(docs).ok());
        docs.PRIMEFIELDS();
        kmdata::KM_DOCS_RECORD(ctx).OID = s("D1");
        kmdata::KM_DOCS_RECORD(ctx).DESC1 = s("Welcome letter");
        kmdata::KM_DOCS_RECORD(ctx).FOLDER1 = letter;
        ASSERT_TRUE(docs.insert().ok());
        contact("C1", s("Smith"));
        contact("C2", s("Jones"));
        // L1 and L2 are the sole actions that can become letters in the range. The contacts differ
        // so that the order of the letters can be seen.
        action("L1", "C1", "6", kDay);
        action("L2", "C2", "6", kDay + 1);
        action("L3", "C1", "3", kDay); // a step without a document
        action("L4", "C1", "7", kDay); // a document that is gone
        action("L5", "CX", "6", kDay); // a contact that is gone
        action("L6", "C1", "6", kDay, "OTHER");
        // Stands in for the program that would show the letter: it keeps the merged text for the
        // checks and deletes the file, so no viewer starts.
        office::setDocumentOpener([this](const QString &file) {
            QFile merged(file);
            if (merged.open(QIODevice::ReadOnly))
                opened << QString::fromUtf8(merged.readAll());
            QFile::remove(file);
            return QString();
        });
        // Every print job gets its own printer that writes a PDF into the test's folder. The
        // counter is raised while naming the file, so it gives both print1.pdf, print2.pdf and the
        // number of jobs.
        office::setPrinterFactory([this] {
            auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(m_files.filePath(s("print%1.pdf").arg(++printed)));
            return printer;
        });
    }
    void TearDown() override
    {
        // Both hooks hold a pointer to this fixture, so they must be cleared before it is
        // destroyed.
        office::setDocumentOpener({});
        office::setPrinterFactory({});
        PlanPerform::TearDown();
    }

    // Opens the letter window for kDay to kDay + 2 and confirms it with the given option. The
    // tests use 1 and 2 to print or preview with marking, 3 and 4 for the same without, and 0 for
    // the text file.
    void letters(int option)
    {
        windows.on(s("MarketingPlanLetter"), [option](ui::WindowManager &w) {
            EXPECT_EQ(w.title(), s("Marketing Plan - Letter"));
            w.press(s("UPDATEOPTION%1").arg(option));
            w.press(s("OK"));
        });
        MarketingPlanLetter(window, kDay, kDay + 2);
    }

    // One character per action from L1 to L6, so "YYNNNN" means that L1 and L2 alone are done.
    QString stats()
    {
        QString out;
        for (const char *oid : { "L1", "L2", "L3", "L4", "L5", "L6" })
            out += stat(oid);
        return out;
    }

    // Data files of the merges left in the private temporary folder.
    QStringList leftDataFiles()
    {
        // Asks for a temporary name just to learn its folder, so the search looks where the
        // program's temporary files go without repeating the path here.
        const QString folder
            = QFileInfo(VQXAPI_TEMPFILENAME(GV_CSYSTEM.KM.INSTALL_DIR.str(), s("x"), s("2"), s("txt"))).path();
        return QDir(folder).entryList({ s("w*.csv") }, QDir::Files);
    }

    QStringList opened;
    int printed = 0;
};

// The order of the options matters: the two that mark nothing come first, so they can repeat the
// same letters. Once option 2 has marked L1 and L2, nothing is left that yields a letter.
TEST_F(PlanLetters, EachOptionMakesTheLettersInOrderAndMarksOnlyThoseProduced)
{
    // Preview, left not done: two letters open in date order, nothing marked.
    letters(4);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_TRUE(opened[0].contains(s("Dear Smith,"))) << opened[0].toStdString();
    EXPECT_TRUE(opened[1].contains(s("Dear Jones,")));
    EXPECT_EQ(printed, 0);
    EXPECT_EQ(stats(), s("NNNNNN"));
    EXPECT_TRUE(leftDataFiles().isEmpty());
    // A step without its document, or with one that is gone, gives no letter and no box.
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(u'/').toStdString();
    // Print, left not done: the same letters again, printed.
    letters(3);
    EXPECT_EQ(printed, 2);
    EXPECT_EQ(opened.size(), 2);
    EXPECT_EQ(stats(), s("NNNNNN"));
    // Preview, marked: only the letters produced become done.
    letters(2);
    EXPECT_EQ(opened.size(), 4);
    EXPECT_EQ(stats(), s("YYNNNN"));
    // Print, marked: nothing left to print but the steps without a letter.
    letters(1);
    // Still 2 from the earlier printing: L3, L4 and L5 are open but cannot be made into letters,
    // so no job is started and they stay open.
    EXPECT_EQ(printed, 2);
    EXPECT_EQ(stats(), s("YYNNNN"));
    EXPECT_TRUE(leftDataFiles().isEmpty());
    // The text file: every pending letter action of the user, marked done.
    letters(0);
    // The text file needs neither document nor existing contact, so L3, L4 and L5 are done as
    // well. L6 belongs to another user and stays open.
    EXPECT_EQ(stats(), s("YYYYYN"));
}

// The letters are collected behind "Creating contact action", which names each contact read and
// counts the letters found; its Cancel ends the run before any letter is made or action marked.
TEST_F(PlanLetters, TheCollectionShowsItsOwnProgressAndCancelEndsTheRun)
{
    QString title, last;
    windows.on(s("MarketingPlanLetterData"), [&](ui::WindowManager &w) {
        title = w.title();
        // The text is read after the collection has ended; before that it would hold whichever
        // contact was being read.
        static_cast<ui::ProcessWindow &>(w).waitFinished();
        last = w.fieldText(s("Text"));
    });
    letters(4);
    EXPECT_EQ(title, s("Creating contact action"));
    // Smith three times (one letter, two steps without a document), the contact that is gone uncounted.
    EXPECT_EQ(last, s("Read 4 Jones"));
    EXPECT_EQ(opened.size(), 2);

    // Cancelled while collecting: no letter, and the option that marks marks nothing.
    windows.on(s("MarketingPlanLetterData"), [](ui::WindowManager &w) { EXPECT_TRUE(w.press(s("Cancel"))); });
    letters(2);
    // The 2 comes from the preview above. Option 2 would have added two letters and marked both
    // actions, so unchanged values prove that the cancelled collection went no further.
    EXPECT_EQ(opened.size(), 2);
    EXPECT_EQ(stats(), s("NNNNNN"));
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(u'/').toStdString();
}

// Each field pairs a merge name with a catalogue number. The checks use list positions, so they
// hold the order as well as the pairs.
TEST_F(PlanLetters, TheMergeFieldsFollowTheCatalogue)
{
    CCONTACTCRITERIA criteria(ctx);
    ASSERT_EQ(criteria.INIT(GV_CSYSTEM), 0);
    const std::vector<MergeField> fields = planLetterMergeFields(criteria.CONTFILTEROBJ);
    QStringList names;
    for (const MergeField &f : fields)
        names << f.name + u'=' + QString::number(f.number);
    ASSERT_GE(names.size(), 29);
    // Positions 0 and 16 carry the numbers 2 and 18, and the address block that follows runs from
    // 101 at position 17 to 109 at position 25.
    EXPECT_EQ(names.mid(0, 2), (QStringList { "ID=2", "Name=3" }));
    EXPECT_EQ(names.mid(16, 2), (QStringList { "OfficeLocation=18", "BusinessAddress1=101" }));
    EXPECT_EQ(names.mid(25, 4), (QStringList { "BusinessCountry=109", "Phone1=201", "Fax1=221", "Email1=301" }));
    // From position 29 on, the numbers all lie above 1000, so they cannot collide with those of
    // the fixed fields checked above.
    for (const QString &n : names.mid(29))
        EXPECT_GT(n.section(u'=', 1).toInt(), 1000) << n.toStdString();
}

} // namespace
