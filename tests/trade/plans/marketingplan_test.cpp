/*
 * Checks marketing plans from the bare rules up to the windows: step dates and their texts, step
 * numbers and moves, the plan, step and schedule forms, and the list of contacts that have
 * actions. Test data is inserted through the buffers of ctx, while the windows work on the records
 * of their own window context. A window test registers a handler with windows.on before the call
 * that opens the window, and the handler then plays the user. Questions that need an answer get it
 * queued beforehand in the same way. Afterwards the tests read the stored records again, so they
 * check what was saved and not just what was shown.
 */
#include "tests/sys/lookups/lookupsfixture.h"

#include "data/dictionary/tables/hv_comm.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_mkta.h"
#include "data/dictionary/tables/km_mktp.h"
#include "data/dictionary/tables/km_mkts.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/dispatchers.h"
#include "platform/rt/date.h"
#include "sys/overwrite.h"
#include "sys/records.h"
#include "platform/store/table.h"
#include "tests/support/statementcount.h"
#include "trade/kmtrade.h"
#include "trade/objects/marketingplan.h"
#include "trade/plans/plancontacts.h"
#include "trade/plans/planwindows.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDialog>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTableView>
#include <QTreeWidget>

namespace
{

using namespace kmtrade;

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// Closes the dialogs that are still visible. The posted DeferredDelete events are then sent by
// hand, since objects waiting for deleteLater would otherwise remain until an event loop runs.
void closeAll()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible())
            d->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Fixture for the plan tests: it opens the seven files and offers one insert helper for each kind
// of record. The helpers write straight to the files and bypass the forms, so a test can also
// build data that a form would not produce, such as an action whose step does not exist.
class MarketingPlans : public LookupInstallation
{
protected:
    // The fixed date is relied on below: the schedule window counts from Wednesday 17 June 2026.
    // The picture @d6 sets dates as day, month, year, which is how the tests read and type them.
    void SetUp() override
    {
        LookupInstallation::SetUp();
        KMTRADE_INIT(nullptr, nullptr);
        GV_CSYSTEM.KM.SYSDT = rt::makeDate(2026, 6, 17); // a Wednesday
        GV_CSYSTEM.FM.DT = "@d6";
        for (abc::FileManager *f : { &kmdata::Access_KM_MKTP(ctx), &kmdata::Access_KM_MKTS(ctx),
                 &kmdata::Access_KM_MKTA(ctx), &kmdata::Access_KM_CONTACT(ctx), &kmdata::Access_HV_COMM(ctx),
                 &kmdata::Access_KM_COMPANY(ctx), &kmdata::Access_KM_MSG(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*f).ok());
    }
    // The dialogs are closed before the base fixture is torn down, so none of them outlives the
    // records it works on.
    void TearDown() override
    {
        closeAll();
        LookupInstallation::TearDown();
    }

    // Rights add up, so a test can first press a button without the right and grant it halfway
    // through.
    void grantAll(std::initializer_list<int> rights)
    {
        for (int right : rights)
            grant(clerkOid, right, s("Yes"), s("Marketing plans"));
    }

    // PRIMEFIELDS prepares a new record before the test's own values go in. The plan counts as not
    // deployed unless a test says otherwise.
    void plan(const char *oid, const char *name, short deployed = 0)
    {
        abc::FileManager &file = kmdata::Access_KM_MKTP(ctx);
        file.PRIMEFIELDS();
        auto &p = kmdata::KM_MKTP_RECORD(ctx);
        p.OID = s(oid);
        p.PLAN_NAME = s(name);
        p.DEPLOYED = deployed;
        ASSERT_TRUE(file.insert().ok()) << name;
    }

    // SOID holds the OID of the plan and so ties the step to it. The number is text, so "X" is as
    // possible as "10", and the numbering tests depend on that.
    void step(const char *planOid, const char *number, const char *action = "", short type = StepPhoneCall)
    {
        abc::FileManager &file = kmdata::Access_KM_MKTS(ctx);
        file.PRIMEFIELDS();
        auto &m = kmdata::KM_MKTS_RECORD(ctx);
        m.SOID = s(planOid);
        m.STEP1 = s(number);
        m.ACTION1 = s(action);
        m.TYPE1 = type;
        ASSERT_TRUE(file.insert().ok()) << number;
    }

    // Who added the action and when are set to fixed values that differ from the logged-in user
    // and the system date. A form that overwrote them would therefore show up. Neither the contact
    // nor the step has to exist.
    void action(const char *oid, const char *contact, const char *planOid, const char *number, rt::Date date,
        const char *stat = "N")
    {
        abc::FileManager &file = kmdata::Access_KM_MKTA(ctx);
        file.PRIMEFIELDS();
        auto &a = kmdata::KM_MKTA_RECORD(ctx);
        a.OID = s(oid);
        a.CONTACT_OID = s(contact);
        a.PLAN_OID = s(planOid);
        a.STEP1 = s(number);
        a.ACTION_DATE = date;
        a.STAT = s(stat);
        a.UPDATE_BY = "ADDER";
        a.DATE_UPDATED = rt::makeDate(2026, 1, 2);
        a.TIME_UPDATED = rt::makeTime(9, 30);
        ASSERT_TRUE(file.insert().ok()) << oid;
    }

    // The OID doubles as ID_NO, so a list that shows the ID can be checked against "C1" and the
    // like. `marked` goes to SYSTEM1 and decides on which tabs of the contacts window the contact
    // appears.
    void contact(const char *oid, const char *name, const char *marked = "N", const char *module = "MCR")
    {
        abc::FileManager &file = kmdata::Access_KM_CONTACT(ctx);
        file.PRIMEFIELDS();
        auto &c = kmdata::KM_CONTACT_RECORD(ctx);
        c.OID = s(oid);
        c.NAME1 = s(name);
        c.ID_NO = s(oid);
        c.SRC_MODULE = s(module);
        c.SYSTEM1 = s(marked);
        ASSERT_TRUE(file.insert().ok()) << name;
    }

    // The step numbers of a plan in list order.
    QStringList numbers(const char *planOid)
    {
        QStringList out;
        // Number and action are joined as "1=first", so one comparison checks both the order and
        // which step holds which number. A step without an action reads "1=".
        for (const kmdata::KM_MKTS_Record &r : marketingPlanSteps(ctx, s(planOid)))
            out << r.STEP1.str() + u'=' + r.ACTION1.str();
        return out;
    }

    std::int64_t rows(abc::FileManager &file)
    {
        std::int64_t n = -1;
        EXPECT_TRUE(file.records(n).ok());
        return n;
    }

    // Reads an action again from the file and returns a copy, so a later read through the same
    // buffer does not change what the test holds. If the action is missing the test is marked as
    // failed but goes on.
    kmdata::KM_MKTA_Record storedAction(const char *oid)
    {
        abc::FileManager &file = kmdata::Access_KM_MKTA(ctx);
        file.clearBuffer();
        kmdata::KM_MKTA_RECORD(ctx).OID = s(oid);
        EXPECT_TRUE(file.fetch("PK_OID").ok());
        return kmdata::KM_MKTA_RECORD(ctx);
    }

    // The records that windows opened from `window` work on, apart from those of ctx. A form that
    // changes a record expects to find it loaded here, so a test fetches it through db() before
    // opening the form.
    abc::Context &db() { return kmsys::records(window); }
};

QStringList treeColumn(QTreeWidget *tree, int column)
{
    QStringList out;
    for (int r = 0; r < tree->topLevelItemCount(); ++r)
        out << tree->topLevelItem(r)->text(column);
    return out;
}

// If the window has no table called List the result is an empty list and not a crash, because the
// loop tests the pointer in each round. Texts are trimmed so that padding does not matter.
QStringList listColumn(ui::WindowManager &w, int column)
{
    auto *view = qobject_cast<QTableView *>(w.control(s("List")));
    QStringList out;
    for (int r = 0; view && r < view->model()->rowCount(); ++r)
        out << view->model()->index(r, column).data().toString().trimmed();
    return out;
}

// Goes through the date rules without files or windows. Months are added first, then weeks and
// days, and the weekday rule comes last. From 1 June, one month, two weeks and three days lead to
// 18 July, a Saturday, which rule 1 moves to Monday 20 July.
TEST(MarketingSchedule, DatesAndTextsOfASchedule)
{
    // The inputs come first and the three expected results after them. The schedule text also
    // labels a failure.
    struct Case {
        rt::Date start;
        int months, weeks, days, rule;
        rt::Date date;
        const char *schedule;
        const char *daysText;
    };
    const rt::Date saturday = rt::makeDate(2026, 6, 13);
    // Makes sure that the chosen day really is a Saturday, for the two cases with a rule prove
    // nothing on a weekday.
    ASSERT_EQ(rt::weekdayOf(saturday), 6);
    // A month that is too short runs over into the next one: 31 January 2027 plus a month passes
    // 28 February by three days and gives 3 March, while the leap year 2028 gives 2 March. For a
    // Saturday, rule 1 goes forward to Monday and rule 2 back to Friday, so a step can even fall
    // before its start.
    const Case cases[] = {
        { rt::makeDate(2026, 6, 10), 18, 0, 0, 0, rt::makeDate(2027, 12, 10), "18m", "548 days from today" },
        { rt::makeDate(2026, 12, 5), 12, 0, 0, 0, rt::makeDate(2027, 12, 5), "12m", "365 days from today" },
        { rt::makeDate(2027, 1, 31), 1, 0, 0, 0, rt::makeDate(2027, 3, 3), "1m", "31 days from today" },
        { rt::makeDate(2028, 1, 31), 1, 0, 0, 0, rt::makeDate(2028, 3, 2), "1m", "31 days from today" },
        { saturday, 0, 0, 0, 1, rt::makeDate(2026, 6, 15), "(Mon)", "2 days from today" },
        { saturday, 0, 0, 0, 2, rt::makeDate(2026, 6, 12), "(Fri)", "-1 days before today" },
        { saturday, 0, 0, 0, 0, saturday, "", "Today" },
        { rt::makeDate(2026, 6, 1), 1, 2, 3, 1, rt::makeDate(2026, 7, 20), "1m 2w 3d(Mon)", "49 days from today" },
        { rt::makeDate(2026, 6, 1), 0, 2, 0, 0, rt::makeDate(2026, 6, 15), "2w", "14 days from today" },
    };
    for (const Case &c : cases) {
        const rt::Date date = marketingStepDate(c.start, c.months, c.weeks, c.days, c.rule);
        EXPECT_EQ(date, c.date) << c.schedule;
        EXPECT_EQ(marketingScheduleText(c.months, c.weeks, c.days, c.rule), s(c.schedule));
        // The distance is counted from the start date, which takes the place of today here. From 1
        // June to 20 July that is 49 days.
        EXPECT_EQ(marketingDaysText(c.start, date), s(c.daysText)) << c.schedule;
    }
}

// The highest number is found by value and not by the order of the key. As text "10" sorts before
// "9", so taking the last key entry plus one would propose 10 again once step 10 exists.
TEST_F(MarketingPlans, NewStepNumbersFollowTheHighestNumericOne)
{
    EXPECT_EQ(nextMarketingStepNumber(ctx, s("P1")), s("1"));
    for (const char *n : { "1", "2", "3" })
        step("P1", n);
    EXPECT_EQ(nextMarketingStepNumber(ctx, s("P1")), s("4"));
    // After 9 the key reads "9" last; the number is still 10, and after it 11.
    for (const char *n : { "4", "5", "6", "7", "8", "9" })
        step("P1", n);
    EXPECT_EQ(nextMarketingStepNumber(ctx, s("P1")), s("10"));
    step("P1", "10");
    EXPECT_EQ(nextMarketingStepNumber(ctx, s("P1")), s("11"));
    // A non-numeric number stands beside them and counts for nothing.
    step("P2", "1");
    step("P2", "2");
    step("P2", "X");
    EXPECT_EQ(nextMarketingStepNumber(ctx, s("P2")), s("3"));
    step("P3", "A");
    // A plan that has only text numbers starts at 1, just like a plan without steps.
    EXPECT_EQ(nextMarketingStepNumber(ctx, s("P3")), s("1"));
    // Ten steps list in number order, the text after them.
    QStringList listed;
    // Sorted as text, 10 would stand between 1 and 2. The expected order shows that
    // marketingPlanSteps sorts by value.
    for (const kmdata::KM_MKTS_Record &r : marketingPlanSteps(ctx, s("P1")))
        listed << r.STEP1.str();
    EXPECT_EQ(listed, (QStringList { "1", "2", "3", "4", "5", "6", "7", "8", "9", "10" }));
    EXPECT_EQ(numbers("P2"), (QStringList { "1=", "2=", "X=" }));
}

// A move exchanges the numbers of exactly two steps and renumbers no others, so gaps stay as they
// are.
TEST_F(MarketingPlans, AMoveExchangesTwoNumbersAndLeavesAStep999Alone)
{
    step("P1", "1", "first");
    step("P1", "2", "second");
    step("P1", "999", "last");
    action("A1", "C1", "P1", "1", 100);
    ASSERT_TRUE(swapMarketingSteps(ctx, s("P1"), s("2"), s("1")).ok());
    EXPECT_EQ(numbers("P1"), (QStringList { "1=second", "2=first", "999=last" }));
    // The number 999 stays in use and changes its holder: "last" takes 2 and "first" takes 999.
    // Nothing is closed up to 3.
    ASSERT_TRUE(swapMarketingSteps(ctx, s("P1"), s("999"), s("2")).ok());
    EXPECT_EQ(numbers("P1"), (QStringList { "1=second", "2=last", "999=first" }));
    EXPECT_EQ(storedAction("A1").STEP1.str(), s("1")); // actions keep their numbers
    // A neighbour that is gone: nothing changes.
    const store::Error e = swapMarketingSteps(ctx, s("P1"), s("5"), s("1"));
    EXPECT_EQ(e.code, store::RecordNotFound);
    EXPECT_EQ(numbers("P1"), (QStringList { "1=second", "2=last", "999=first" }));
}

// Follows a user through three nested windows: list, plan form and step form. Each handler is
// registered just before the press that opens its window, the inner ones from inside the outer
// ones.
TEST_F(MarketingPlans, AUserAddsAPlanOfThreeStepsAndReordersThem)
{
    grantAll({ 1610, 1611, 1612 });
    const char *actions[] = { "Call", "Mail", "Label" };
    windows.on(s("BrowseMarketingPLan"), [&](ui::WindowManager &list) {
        EXPECT_EQ(list.title(), s("Marketing Plans"));
        windows.on(s("UpdateMarketingPlan"), [&](ui::WindowManager &form) {
            EXPECT_EQ(form.title(), s("Adding a Marketing Plan Record"));
            EXPECT_EQ(form.fieldText(s("UPDATE_BY")).trimmed(), s("CLERK"));
            form.setFieldText(s("PLAN_NAME"), s("Spring"));
            for (const char *a : actions) {
                // Registered anew in each round, since a handler serves one opening. The action
                // text is captured by value because the loop variable moves on.
                windows.on(s("UpdateMarketingStep"), [a](ui::WindowManager &stepForm) {
                    EXPECT_EQ(stepForm.title(), s("Adding a Marketing Step Record"));
                    EXPECT_EQ(stepForm.fieldText(s("SCHEDULE_STR")), s("Today"));
                    stepForm.setFieldText(s("ACTION1"), s(a));
                    stepForm.press(s("TYPE1_5"));
                    EXPECT_FALSE(stepForm.isEnabled(s("MAIL_MSG")));
                    stepForm.press(s("OK"));
                });
                form.press(s("InsertStep"));
            }
            auto *steps = qobject_cast<QTreeWidget *>(form.control(s("Steps")));
            ASSERT_NE(steps, nullptr);
            EXPECT_EQ(treeColumn(steps, 0), (QStringList { "1", "2", "3" }));
            EXPECT_EQ(treeColumn(steps, 3), (QStringList { "0", "0", "0" }));
            // "Label" up twice: to the top; up once more does nothing.
            steps->setCurrentItem(steps->topLevelItem(2));
            form.press(s("MoveUp"));
            form.press(s("MoveUp"));
            // "Label" is already the first step, so this press must change neither the order nor
            // the numbers.
            form.press(s("MoveUp"));
            EXPECT_EQ(treeColumn(steps, 1), (QStringList { "Label", "Call", "Mail" }));
            // The selection follows the moved step. Without that, the second press of MoveUp would
            // have moved a different step.
            EXPECT_EQ(steps->currentItem()->text(1), s("Label"));
            steps->setCurrentItem(steps->topLevelItem(2));
            form.press(s("MoveDown"));
            EXPECT_EQ(treeColumn(steps, 1), (QStringList { "Label", "Call", "Mail" }));
            form.press(s("OK"));
        });
        list.press(s("Insert"));
        // The list shows the new plan as soon as the form has closed, with no further action by
        // the user.
        EXPECT_EQ(listColumn(list, 0), QStringList { "Spring" });
        EXPECT_EQ(listColumn(list, 2), QStringList { "No" });
    });
    BrowseMarketingPLan(window);
    // No handler may be left over. The checks inside a handler that never ran would otherwise be
    // missing without a sign.
    EXPECT_EQ(windows.pending(), 0);
    abc::FileManager &plans = kmdata::Access_KM_MKTP(ctx);
    plans.clearBuffer();
    // The plan was saved as "Spring" and is found as "spring", because the key on the name ignores
    // case.
    kmdata::KM_MKTP_RECORD(ctx).PLAN_NAME = "spring";
    ASSERT_TRUE(plans.fetch("PK_PLAN_NAME").ok());
    // The moves made in the form have been stored: the steps carry 1 to 3 in the new order.
    EXPECT_EQ(numbers(kmdata::KM_MKTP_RECORD(ctx).OID.str().toUtf8().constData()),
        (QStringList { "1=Label", "2=Call", "3=Mail" }));
    EXPECT_EQ(messages.count(), 0);
}

// The second step disappears while the form still shows it, so the move finds no neighbour. The
// user has to be told, and the remaining step must keep its number.
TEST_F(MarketingPlans, AFailedMoveSaysSoAndKeepsBothNumbers)
{
    plan("P1", "Spring");
    step("P1", "1", "first");
    step("P1", "2", "second");
    // The form works on the records of its own window, so the file is opened and the plan fetched
    // there and not through ctx.
    abc::FileManager &plans = kmdata::Access_KM_MKTP(db());
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(plans).ok());
    kmdata::KM_MKTP_RECORD(db()).OID = "P1";
    ASSERT_TRUE(plans.fetch("PK_OID").ok());
    windows.on(s("UpdateMarketingPlan"), [&](ui::WindowManager &form) {
        auto *steps = qobject_cast<QTreeWidget *>(form.control(s("Steps")));
        steps->setCurrentItem(steps->topLevelItem(0));
        // The neighbour goes behind the form's back.
        abc::FileManager &file = kmdata::Access_KM_MKTS(ctx);
        file.clearBuffer();
        kmdata::KM_MKTS_RECORD(ctx).SOID = "P1";
        kmdata::KM_MKTS_RECORD(ctx).STEP1 = "2";
        ASSERT_TRUE(file.fetch("PK_STEP").ok());
        ASSERT_TRUE(file.remove().ok());
        form.press(s("MoveDown"));
    });
    // The form takes its mode from GLOBALREQUEST, which therefore has to be set before the call.
    window.GLOBALREQUEST() = ui::ChangeRecord;
    UpdateMarketingPlan(window);
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().text, s("Unable to move item.|Error: ") + store::errorText(store::RecordNotFound));
    EXPECT_EQ(messages.last().title, s("Information Window"));
    EXPECT_EQ(numbers("P1"), QStringList { "1=first" });
}

TEST_F(MarketingPlans, TheReminderShowsOnlyWhenADeployedPlanIsChanged)
{
    plan("P1", "Deployed", 1);
    plan("P2", "Fresh", 0);
    // Loads a plan into the window's records and opens its form in the given mode. The handler
    // does nothing, because the reminder depends only on how the form is opened.
    const auto open = [&](const char *oid, std::int32_t request) {
        abc::FileManager &plans = kmdata::Access_KM_MKTP(db());
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(plans).ok());
        plans.clearBuffer();
        kmdata::KM_MKTP_RECORD(db()).OID = s(oid);
        ASSERT_TRUE(plans.fetch("PK_OID").ok());
        windows.on(s("UpdateMarketingPlan"), [](ui::WindowManager &) {});
        window.GLOBALREQUEST() = request;
        UpdateMarketingPlan(window);
    };
    // Each of these two meets one half of the condition: the first plan is deployed but only
    // viewed, the second is changed but not deployed. Neither may bring up the reminder.
    open("P1", ui::ViewRecord);
    open("P2", ui::ChangeRecord);
    EXPECT_EQ(messages.count(), 0);
    open("P1", ui::ChangeRecord);
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().title, s("Reminder"));
    EXPECT_EQ(messages.last().text,
        s("Marketing plan has been deployed, editing the steps |may affect the actions of the plan that been "
          "assigned|to contacts"));
}

// The name key treats "SPRING" and "Spring" as the same. The form stays open after the refusal, so
// the user can correct the name without losing the entry.
TEST_F(MarketingPlans, APlanNamedLikeAnotherButForCaseIsRefused)
{
    plan("P1", "Spring");
    windows.on(s("UpdateMarketingPlan"), [&](ui::WindowManager &form) {
        form.setFieldText(s("PLAN_NAME"), s("SPRING"));
        form.press(s("OK"));
        EXPECT_TRUE(form.isOpen());
    });
    window.GLOBALREQUEST() = ui::InsertRecord;
    UpdateMarketingPlan(window);
    EXPECT_EQ(rows(kmdata::Access_KM_MKTP(ctx)), 1);
    EXPECT_GE(messages.count(), 1);
}

// A step is written to the file as soon as its own form is confirmed, while the plan is still
// being entered, hence the one row before Cancel. Cancelling must therefore delete the steps, or
// they would stay behind without a plan.
TEST_F(MarketingPlans, StepsOfACancelledNewPlanGoWithIt)
{
    windows.on(s("UpdateMarketingPlan"), [&](ui::WindowManager &form) {
        windows.on(s("UpdateMarketingStep"), [](ui::WindowManager &f) { f.press(s("OK")); });
        form.press(s("InsertStep"));
        EXPECT_EQ(rows(kmdata::Access_KM_MKTS(ctx)), 1);
        form.press(s("Cancel"));
    });
    window.GLOBALREQUEST() = ui::InsertRecord;
    UpdateMarketingPlan(window);
    EXPECT_EQ(rows(kmdata::Access_KM_MKTS(ctx)), 0);
}

// The second plan has a step and an action of its own. They show that the delete takes only what
// belongs to the chosen plan.
TEST_F(MarketingPlans, APlanIsDeletedWithItsStepsAndActions)
{
    grantAll({ 1612 });
    plan("P1", "Spring");
    plan("P2", "Summer");
    step("P1", "1");
    step("P2", "1");
    action("A1", "C1", "P1", "1", 100);
    action("A2", "C1", "P2", "1", 100);
    windows.on(s("BrowseMarketingPLan"), [&](ui::WindowManager &list) {
        auto *view = qobject_cast<QTableView *>(list.control(s("List")));
        view->selectRow(0);
        // The answer is queued before the press, because the question comes up while the press is
        // still running.
        messages.answer(rt::Button::Yes);
        list.press(s("Delete"));
        EXPECT_EQ(listColumn(list, 0), QStringList { "Summer" });
    });
    BrowseMarketingPLan(window);
    EXPECT_EQ(rows(kmdata::Access_KM_MKTP(ctx)), 1);
    EXPECT_EQ(rows(kmdata::Access_KM_MKTS(ctx)), 1);
    EXPECT_EQ(rows(kmdata::Access_KM_MKTA(ctx)), 1);
    EXPECT_EQ(storedAction("A2").PLAN_OID.str(), s("P2"));
}

// Follows the link from a step to its message through three saves: chosen by name, emptied by the
// user, and dropped because the kind of step has no message.
TEST_F(MarketingPlans, TheStepFormFollowsItsKindAndForgetsAClearedMessage)
{
    plan("P1", "Spring");
    abc::FileManager &msgs = kmdata::Access_KM_MSG(ctx);
    msgs.PRIMEFIELDS();
    kmdata::KM_MSG_RECORD(ctx).OID = "M1";
    kmdata::KM_MSG_RECORD(ctx).MSG_NAME = "Welcome";
    kmdata::KM_MSG_RECORD(ctx).SRC_MODULE = "MCR";
    ASSERT_TRUE(msgs.insert().ok());
    // Reads step 1 through ctx, independently of the form's buffers, and returns a copy. The
    // comparisons thus see what was saved.
    const auto stored = [&] {
        abc::FileManager &file = kmdata::Access_KM_MKTS(ctx);
        file.clearBuffer();
        kmdata::KM_MKTS_RECORD(ctx).SOID = "P1";
        kmdata::KM_MKTS_RECORD(ctx).STEP1 = "1";
        EXPECT_TRUE(file.fetch("PK_STEP").ok());
        return kmdata::KM_MKTS_RECORD(ctx);
    };
    windows.on(s("UpdateMarketingStep"), [this](ui::WindowManager &f) {
        EXPECT_TRUE(f.isEnabled(s("MAIL_MSG")));
        EXPECT_FALSE(f.isEnabled(s("FAX_DOC")));
        // A name that is no message opens the selection; cancelling it leaves no message chosen.
        windows.on(s("Valid_MailMessage"), [](ui::WindowManager &) {});
        f.setFieldText(s("MAIL_MSG"), s("Nope"));
        EXPECT_EQ(windows.opened().last(), s("Valid_MailMessage"));
        // The start of the one message's name chooses it.
        f.setFieldText(s("MAIL_MSG"), s("Wel"));
        EXPECT_EQ(f.fieldText(s("MAIL_MSG")), s("Welcome"));
        f.press(s("OK"));
    });
    window.GLOBALREQUEST() = ui::InsertRecord;
    UpdateMarketingStep(window, s("P1"));
    EXPECT_EQ(stored().MSG_OID.str(), s("M1"));
    // The handler chose no kind, so e-mail is what a new step starts with. That is also why
    // MAIL_MSG could be used at once.
    EXPECT_EQ(stored().TYPE1, StepEmail);

    // Change: the name shows; emptying it forgets the message.
    kmdata::KM_MKTS_RECORD(db()) = stored();
    ASSERT_TRUE(kmdata::Access_KM_MKTS(db()).fetch("PK_OID").ok());
    windows.on(s("UpdateMarketingStep"), [](ui::WindowManager &f) {
        EXPECT_EQ(f.title(), s("Changing a Marketing Step Record"));
        EXPECT_EQ(f.fieldText(s("MAIL_MSG")), s("Welcome"));
        f.setFieldText(s("MAIL_MSG"), QString());
        f.press(s("OK"));
    });
    window.GLOBALREQUEST() = ui::ChangeRecord;
    UpdateMarketingStep(window, s("P1"));
    EXPECT_TRUE(stored().MSG_OID.str().isEmpty());

    // A label step keeps no message, whatever was chosen before.
    kmdata::KM_MKTS_RECORD(db()) = stored();
    ASSERT_TRUE(kmdata::Access_KM_MKTS(db()).fetch("PK_OID").ok());
    windows.on(s("UpdateMarketingStep"), [](ui::WindowManager &f) {
        f.setFieldText(s("MAIL_MSG"), s("Welcome"));
        // The message is chosen first and the kind changed afterwards. Disabling the field is not
        // enough here: the save has to empty MSG_OID as well.
        EXPECT_TRUE(f.press(s("TYPE1_4")));
        EXPECT_FALSE(f.isEnabled(s("MAIL_MSG")));
        f.press(s("OK"));
    });
    window.GLOBALREQUEST() = ui::ChangeRecord;
    UpdateMarketingStep(window, s("P1"));
    EXPECT_TRUE(stored().MSG_OID.str().isEmpty());
    EXPECT_EQ(stored().TYPE1, StepLabel);
}

// The number shown in a new form is a proposal, and it is worked out again when the step is saved.
// A number that the user typed is kept as it is, even if that makes the save fail.
TEST_F(MarketingPlans, ANewStepTakesTheNextNumberAsItIsSaved)
{
    step("P1", "1");
    // Another window adds step 2 while the form proposes it: the new step becomes 3.
    windows.on(s("UpdateMarketingStep"), [&](ui::WindowManager &f) {
        EXPECT_EQ(f.fieldText(s("STEP1")).trimmed(), s("2"));
        step("P1", "2", "other");
        f.press(s("OK"));
        EXPECT_FALSE(f.isOpen());
    });
    window.GLOBALREQUEST() = ui::InsertRecord;
    UpdateMarketingStep(window, s("P1"));
    EXPECT_EQ(numbers("P1"), (QStringList { "1=", "2=other", "3=" }));
    // A number typed by the user that a step carries is refused by the key; nothing is written.
    windows.on(s("UpdateMarketingStep"), [&](ui::WindowManager &f) {
        f.setFieldText(s("STEP1"), s("1"));
        f.press(s("OK"));
        // The form stays open, so the user can choose another number.
        EXPECT_TRUE(f.isOpen());
    });
    UpdateMarketingStep(window, s("P1"));
    EXPECT_EQ(numbers("P1").size(), 3);
}

// The four values are passed by reference and stay untouched while the window is open. The return
// value tells whether the window was confirmed.
TEST_F(MarketingPlans, TheScheduleWindowWritesBackOnlyOnOk)
{
    std::int16_t months = 0, weeks = 0, days = 0, rule = 0;
    windows.on(s("MarketingPlanSchedule"), [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), s("Schedule Marketing Step"));
        EXPECT_EQ(w.fieldText(s("TODAY_STR")), s("Wednesday, 17/06/2026"));
        // Three days after Wednesday 17 June is Saturday the 20th. Rule 1 moves that to Monday the
        // 22nd, five days from today.
        qobject_cast<QSpinBox *>(w.control(s("DAY1")))->setValue(3);
        w.press(s("RULE1"));
        EXPECT_EQ(w.fieldText(s("COMPUTED_STR")), s("Monday, 22/06/2026"));
        EXPECT_EQ(w.fieldText(s("DIFF_STR")), s("5 days from today"));
        w.press(s("Cancel"));
    });
    EXPECT_FALSE(MarketingPlanSchedule(window, months, weeks, days, rule));
    // The window had shown three days, yet after Cancel the caller's value is still 0.
    EXPECT_EQ(days, 0);
    windows.on(s("MarketingPlanSchedule"), [](ui::WindowManager &w) {
        qobject_cast<QSpinBox *>(w.control(s("MTH1")))->setValue(2);
        w.press(s("RULE2"));
        w.press(s("OK"));
    });
    EXPECT_TRUE(MarketingPlanSchedule(window, months, weeks, days, rule));
    EXPECT_EQ(months, 2);
    EXPECT_EQ(rule, 2);
}

// Adds a fixed set of contacts and actions for the window that lists contacts with plans. The set
// is built so that for each condition of the list there is a contact that meets it and one that
// does not.
class PlanContacts : public MarketingPlans
{
protected:
    void SetUp() override
    {
        MarketingPlans::SetUp();
        plan("P1", "Spring");
        step("P1", "1", "Call");
        // C4 has no action and C5 belongs to another module, so neither may be listed. The other
        // three differ in their mark: Y for Adams, X for Brown and an empty one for Clark.
        contact("C1", "Adams", "Y");
        contact("C2", "Brown", "X");
        contact("C3", "Clark", "");
        contact("C4", "Davis", "N");
        contact("C5", "Evans", "Y", "SUP");
        action("A1", "C1", "P1", "1", rt::makeDate(2026, 7, 1), "N");
        action("A2", "C1", "P1", "7", rt::makeDate(2026, 7, 2), "Y"); // its step is gone
        action("A3", "C2", "P1", "1", rt::makeDate(2026, 7, 1), "Y");
        action("A4", "C3", "P1", "1", rt::makeDate(2026, 7, 1));
        action("A5", "C5", "P1", "1", rt::makeDate(2026, 7, 1));
        // Only C1 gets a phone record, so the list is also tested with contacts that have none.
        abc::FileManager &comm = kmdata::Access_HV_COMM(ctx);
        comm.PRIMEFIELDS();
        auto &h = kmdata::HV_COMM_RECORD(ctx);
        h.SOID = "C1";
        h.TYPE1 = "COMM";
        h.SRC_MODULE = "MCR";
        h.PHONE1 = "+60 3 1234 5678 ext 9999";
        EXPECT_TRUE(comm.insert().ok());
    }

    // Opens the window and hands it to the test, which goes on working with it without a handler.
    // The window closes when the test lets go of the pointer.
    std::unique_ptr<ui::WindowManager> openContacts()
    {
        auto w = makeMarketingPlanContact(m_contacts);
        EXPECT_TRUE(w->open());
        return w;
    }

    // A member of the fixture, so that it outlives the window that a test holds as a local
    // variable.
    ui::WindowContext m_contacts;
};

// The first two tabs list the same three contacts. The third keeps Adams, who is marked Y, and the
// fourth Clark, whose mark is empty. Brown's X fits neither of those two.
TEST_F(PlanContacts, TheTabsListTheContactsWithActions)
{
    auto w = openContacts();
    EXPECT_EQ(w->title(), s("Contacts with Marketing Plans Assigned"));
    auto *tabs = qobject_cast<QTabBar *>(w->control(s("Tabs")));
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(listColumn(*w, 0), (QStringList { "Adams", "Brown", "Clark" }));
    tabs->setCurrentIndex(1);
    EXPECT_EQ(listColumn(*w, 3), (QStringList { "C1", "C2", "C3" }));
    tabs->setCurrentIndex(2);
    EXPECT_EQ(listColumn(*w, 0), QStringList { "Adams" });
    tabs->setCurrentIndex(3);
    EXPECT_EQ(listColumn(*w, 0), QStringList { "Clark" });
    qobject_cast<QTableView *>(w->control(s("List")))->selectRow(0);
    EXPECT_EQ(treeColumn(qobject_cast<QTreeWidget *>(w->control(s("Actions"))), 2), QStringList { "1" });
    tabs->setCurrentIndex(0);
    // The stored number has 24 characters and the list shows the first 19. A contact without a
    // phone record gets an empty cell and still keeps its row.
    EXPECT_EQ(listColumn(*w, 2).value(0), s("+60 3 1234 5678 ext"));
    EXPECT_EQ(listColumn(*w, 2).value(1), QString());
}

// A screen reads the contacts with actions and what each row shows beside it by a few statements,
// however many contacts it shows or passes over.
TEST_F(PlanContacts, AScreenReadsItsRowsAndTheirColumnsTogether)
{
    // Opens a new window, counts the statements that one change of tab causes on the four tables,
    // and returns the names shown.
    const auto screen = [&](int &reads) {
        auto w = openContacts();
        auto *tabs = qobject_cast<QTabBar *>(w->control(s("Tabs")));
        // The window opens on the first tab, and selecting the current tab again does nothing.
        // Going to another tab first makes the return to tab 0 a real reload.
        tabs->setCurrentIndex(1);
        StatementCount count(kmdata::Access_KM_MKTA(kmsys::records(m_contacts)).table()->connection(),
            { "\"km_mkta\"", "\"km_company\"", "\"hv_comm\"", "\"hv_maddr\"" });
        tabs->setCurrentIndex(0);
        // Counting ends before the names are read, so reading the cells cannot add to the number.
        count.stop();
        reads = count.of(0) + count.of(1) + count.of(2) + count.of(3);
        return listColumn(*w, 0);
    };
    int few = 0;
    EXPECT_EQ(screen(few), (QStringList { "Adams", "Brown", "Clark" }));
    // Adds twenty contacts with an action and twenty without. A statement per row shown, or per
    // contact passed over, would make the second count higher than the first.
    for (int i = 10; i < 30; ++i) {
        const QByteArray n = QByteArray::number(i);
        // The byte arrays keep the texts alive for the constData pointers handed to the helpers
        // below.
        const QByteArray oid = "D" + n, name = "Doe " + n, other = "XD" + n, otherName = "No plan " + n,
                         action1 = "AD" + n;
        contact(oid.constData(), name.constData());
        contact(other.constData(), otherName.constData());
        action(action1.constData(), oid.constData(), "P1", "1", rt::makeDate(2026, 7, 1));
    }
    int many = 0;
    const QStringList names = screen(many);
    // The list need not hold all 23 contacts at once, so only the first four names are compared.
    ASSERT_GE(names.size(), 4);
    EXPECT_EQ(names.mid(0, 4), (QStringList { "Adams", "Brown", "Clark", "Doe 10" }));
    EXPECT_FALSE(names.join(u',').contains(s("No plan")));
    EXPECT_EQ(many, few);
}

// Selecting a contact fills the tree with that contact's actions in order of date. An action whose
// step is gone keeps its row and its number, and just the text of the step is empty.
TEST_F(PlanContacts, TheActionsOfAContactShowNotDoneInRed)
{
    auto w = openContacts();
    auto *view = qobject_cast<QTableView *>(w->control(s("List")));
    view->selectRow(0);
    auto *actions = qobject_cast<QTreeWidget *>(w->control(s("Actions")));
    ASSERT_NE(actions, nullptr);
    ASSERT_EQ(actions->topLevelItemCount(), 2);
    EXPECT_EQ(treeColumn(actions, 0), (QStringList { "01/07/2026", "02/07/2026" }));
    EXPECT_EQ(treeColumn(actions, 1), (QStringList { "Spring", "Spring" }));
    EXPECT_EQ(treeColumn(actions, 2), (QStringList { "1", "7" }));
    EXPECT_EQ(treeColumn(actions, 3), (QStringList { "Call", "" })); // the step of 7 is gone
    EXPECT_EQ(treeColumn(actions, 5), (QStringList { "No", "Yes" }));
    EXPECT_EQ(treeColumn(actions, 6), (QStringList { "ADDER", "ADDER" }));
    // The colour follows the status: the open action is red in this column and the finished one is
    // not.
    EXPECT_EQ(actions->topLevelItem(0)->foreground(4).color(), QColor(255, 0, 0));
    EXPECT_NE(actions->topLevelItem(1)->foreground(4).color(), QColor(255, 0, 0));
    // Moving to Brown replaces the rows of Adams, so a single action is left.
    view->selectRow(1);
    EXPECT_EQ(treeColumn(actions, 5), QStringList { "Yes" });
}

// The action was added by ADDER while the clerk is logged in. A change must store the new date and
// status but leave alone who added the action and when.
TEST_F(PlanContacts, AChangedActionKeepsWhoAddedItAndARefusedRightChangesNothing)
{
    auto w = openContacts();
    qobject_cast<QTableView *>(w->control(s("List")))->selectRow(0);
    auto *actions = qobject_cast<QTreeWidget *>(w->control(s("Actions")));
    actions->setCurrentItem(actions->topLevelItem(0));
    w->press(s("Change"));
    w->press(s("Delete"));
    // Both presses are refused with the same text and no form opens. The rights are granted after
    // that, in the same window, and apply at the next press.
    EXPECT_EQ(messages.texts(), (QStringList { noAccessText(), noAccessText() }));
    EXPECT_EQ(windows.opened(), QStringList());

    grantAll({ 1635, 1636 });
    windows.on(s("UpdateMarketingAction"), [](ui::WindowManager &f) {
        EXPECT_EQ(f.title(), s("Changng a Marketing Action Record"));
        EXPECT_EQ(f.fieldText(s("ACTION1")), s("Call"));
        f.setFieldText(s("ACTION_DATE"), s("03/08/2026"));
        f.press(s("STAT_Y"));
        f.press(s("OK"));
    });
    w->press(s("Change"));
    const kmdata::KM_MKTA_Record a = storedAction("A1");
    EXPECT_EQ(a.ACTION_DATE, rt::makeDate(2026, 8, 3));
    EXPECT_EQ(a.STAT.str(), s("Y"));
    EXPECT_EQ(a.UPDATE_BY.str(), s("ADDER"));
    EXPECT_EQ(a.DATE_UPDATED, rt::makeDate(2026, 1, 2));
    // The tree shows the new status without the contact being selected again.
    EXPECT_EQ(treeColumn(actions, 5), (QStringList { "Yes", "Yes" }));

    messages.answer(rt::Button::Yes);
    w->press(s("Delete"));
    EXPECT_EQ(actions->topLevelItemCount(), 1);
    // The set starts with five actions, so one delete leaves four.
    EXPECT_EQ(rows(kmdata::Access_KM_MKTA(ctx)), 4);

    // The form refuses an insert.
    window.GLOBALREQUEST() = ui::InsertRecord;
    UpdateMarketingAction(window);
    EXPECT_EQ(messages.last().text, s("This procedure cannot insert records."));
}

// The buttons stay enabled without the rights, and the right is asked when a button is pressed.
// That is why each press succeeds and yet ends in a message.
TEST_F(MarketingPlans, TheListButtonsAskTheirRightsAndPerformOpensItsWindow)
{
    EXPECT_TRUE(kmtradeCommandBuilt(350));
    plan("P1", "Spring");
    windows.on(s("BrowseMarketingPLan"), [&](ui::WindowManager &list) {
        for (const char *button : { "Insert", "Change", "Delete", "Contacts", "Perform" })
            EXPECT_TRUE(list.press(s(button)));
        // Five presses give five refusals, and the list is still the one window that was opened.
        EXPECT_EQ(messages.count(), 5);
        EXPECT_EQ(windows.opened(), QStringList { "BrowseMarketingPLan" });
        grantAll({ 1615 });
        // Perform opens the perform window on a thread of its own.
        list.press(s("Perform"));
        // The count stays at five, so with the right granted Perform raises no message.
        EXPECT_EQ(messages.count(), 5);
        // Assign hands the plan to the reports library, which asks its right and says what it lacks.
        list.press(s("Assign"));
        EXPECT_EQ(messages.last().text, noAccessText());
        // The count is taken after the refusal, so the check below looks only at the second press
        // of Assign.
        const int shown = messages.count();
        grantAll({ 1613 });
        // With the right the assignment window opens on a thread of its own: no box.
        list.press(s("Assign"));
        EXPECT_EQ(messages.count(), shown);
    });
    BrowseMarketingPLan(window);
}

} // namespace
