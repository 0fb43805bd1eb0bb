// Marketing plan assignment: due dates, the actions written per contact and step, and the plan's
// deployed mark.
#include "data/checkopen.h"
#include "data/dictionary/tables/km_mkta.h"
#include "data/dictionary/tables/km_mktp.h"
#include "data/dictionary/tables/km_mkts.h"
#include "tests/reports/kmrpta/marketing/planfixture.h"
#include "platform/rt/date.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "reports/kmrpta/marketing/planassign.h"

#include <QLabel>
#include <QRadioButton>

#include <map>

using namespace kmdata;
using kmrpta::PlanContact;

namespace
{

// The offsets add up: 15 January 2026 plus one month is 15 February, and one week plus two days
// makes it 24 February. The weekend rule looks at the resulting date, not the base: 0 leaves it
// alone, 1 moves it on to Monday and 2 moves it back to Friday.
TEST(PlanDueDate, MonthsThenDaysAndWeeksThenTheWeekendRule)
{
    const struct {
        rt::Date base;
        int months, weeks, days, rule;
        rt::Date due;
    } cases[] = {
        { rt::makeDate(2026, 1, 15), 1, 1, 2, 0, rt::makeDate(2026, 2, 24) },
        { rt::makeDate(2026, 1, 1), 0, 0, 2, 0, rt::makeDate(2026, 1, 3) }, // Saturday stays
        { rt::makeDate(2026, 1, 1), 0, 0, 2, 1, rt::makeDate(2026, 1, 5) }, // Saturday to Monday
        { rt::makeDate(2026, 1, 1), 0, 0, 2, 2, rt::makeDate(2026, 1, 2) }, // Saturday to Friday
        { rt::makeDate(2026, 1, 1), 0, 0, 3, 1, rt::makeDate(2026, 1, 5) }, // Sunday to Monday
        { rt::makeDate(2026, 1, 1), 0, 0, 3, 2, rt::makeDate(2026, 1, 2) }, // Sunday to Friday
        { rt::makeDate(2026, 1, 1), 0, 2, 0, 1, rt::makeDate(2026, 1, 15) }, // a Thursday is left
    };
    for (const auto &c : cases) {
        KM_MKTS_Record step;
        step.NMONTHS = std::int16_t(c.months);
        step.NWEEKS = std::int16_t(c.weeks);
        step.NDAYS = std::int16_t(c.days);
        step.ADD_DAY = std::int16_t(c.rule);
        // On a failure the four numbers print without separators, so the first case shows as 1120.
        EXPECT_EQ(kmrpta::planStepDue(c.base, step), c.due) << c.months << c.weeks << c.days << c.rule;
    }
}

// Option 0 takes the effective date, 1 the date entered, 2 the date updated, and 3 to 7 the user
// dates 1 to 5, so the option less 3 is the index into userDates. A date of 0 counts as blank.
TEST(PlanBaseDate, EachOptionTakesItsDateAndABlankOneTheWorkingDate)
{
    const rt::Date working = rt::makeDate(2026, 3, 2);
    PlanContact c;
    c.entered = rt::makeDate(2025, 1, 1);
    c.updated = rt::makeDate(2025, 2, 1);
    // Index 3 is user date 4, left at 0 for option 6 to find blank. The others are 1, 2, 3 and 5
    // March, so an index that is off by one gives a different day.
    for (std::size_t n = 0; n < 5; ++n)
        c.userDates[n] = n == 3 ? 0 : rt::makeDate(2025, 3, int(n) + 1);
    const rt::Date effective = rt::makeDate(2026, 1, 10);
    const struct {
        std::int16_t option;
        rt::Date effective;
        rt::Date base;
    } cases[] = {
        { 0, effective, effective },
        { 0, 0, working },
        { 1, effective, c.entered },
        { 2, effective, c.updated },
        { 3, effective, rt::makeDate(2025, 3, 1) },
        { 5, effective, rt::makeDate(2025, 3, 3) },
        { 6, effective, working }, // user date 4 blank: never the custom date nor another contact's
        { 7, effective, rt::makeDate(2025, 3, 5) },
    };
    for (const auto &k : cases)
        EXPECT_EQ(kmrpta::planBaseDate(c, k.option, k.effective, working), k.base) << k.option;
    // Option 4 asks for user date 2, which a default-constructed contact lacks. The effective date
    // passed alongside is valid but must not be used in its place.
    PlanContact none; // no contact row, no user-field row
    EXPECT_EQ(kmrpta::planBaseDate(none, 4, effective, working), working);
}

// Adds one plan with two steps to the fixture. Tests directly on this class pass their contacts in
// as PlanContact values, so they need no contact rows.
class PlanAssign : public PlanFixture
{
protected:
    // With the default arguments the effective date is blank, so the base falls back to the
    // working date, Thursday 1 January 2026. The result is a copy, which a test may point at
    // another plan.
    kmrpta::PlanAssignment assignment(std::int16_t option = 0, rt::Date effective = 0)
    {
        kmrpta::PlanAssignment a;
        a.planOid = m_plan;
        a.baseOption = option;
        a.effective = effective;
        a.working = rt::makeDate(2026, 1, 1);
        a.user = QStringLiteral("CLERK");
        return a;
    }

    void SetUp() override
    {
        // The base set-up has to come first, because addPlan and addStep open tables whose
        // location it sets.
        PlanFixture::SetUp();
        m_plan = addPlan("Welcome");
        // The numbers are days, weeks, months, weekend rule and type. Step 1 falls due after five
        // days, with a weekend moved to Monday; step 2 after one month, one week and three days,
        // with a weekend left as it is.
        addStep(m_plan, "1", "Call", 5, 0, 0, 1, 1, "SALES1");
        addStep(m_plan, "2", "Letter", 3, 1, 1, 0, 3, "SALES2");
    }

    QString m_plan;
};

// Steps are dated from the contact's base date, not from the step before. Ann's step 2 is 1
// December plus a month plus ten days, which is 11 January, a Sunday that stays because the step
// has rule 0. Bob's is 1 January plus the same, 11 February.
TEST_F(PlanAssign, EveryContactGetsOneActionPerStepAndThePlanIsDeployed)
{
    // The third value is the date entered, which base option 1 reads. Bob's is 0, so he takes the
    // working date while Ann keeps her own.
    PlanContact ann { QStringLiteral("C-ANN"), QStringLiteral("Ann"), rt::makeDate(2025, 12, 1), 0, {} };
    PlanContact bob { QStringLiteral("C-BOB"), QStringLiteral("Bob"), 0, 0, {} };
    QStringList shown;
    const kmrpta::PlanAssignOutcome out
        = kmrpta::assignMarketingPlan(ctx, assignment(1), { ann, bob }, [&](const QString &text) { shown << text; });
    EXPECT_TRUE(out.failure.isEmpty()) << out.failure.toStdString();
    EXPECT_EQ(out.written, 4);
    EXPECT_EQ(out.failed, 0);
    // value(0) gives an empty string on an empty list, so a missing progress text fails the check
    // instead of crashing the test.
    EXPECT_EQ(shown.value(0), QStringLiteral("Process: Ann Call"));
    const std::vector<KM_MKTA_Record> written = actions();
    ASSERT_EQ(written.size(), 4u);
    // Keyed by contact and step, so the checks do not depend on the order the rows are read in. A
    // missing key makes operator[] create a blank record, and a lost action then shows up as a
    // wrong date.
    std::map<QString, KM_MKTA_Record> by;
    for (const KM_MKTA_Record &a : written)
        by[rt::clip(a.CONTACT_OID.str()) + u'/' + rt::clip(a.STEP1.str())] = a;
    // Ann from her date entered (Monday 1 Dec 2025), Bob from the working date (no date entered).
    EXPECT_EQ(by["C-ANN/1"].ACTION_DATE, rt::makeDate(2025, 12, 8)); // Saturday 6th to Monday
    EXPECT_EQ(by["C-ANN/2"].ACTION_DATE, rt::makeDate(2026, 1, 11));
    EXPECT_EQ(by["C-BOB/1"].ACTION_DATE, rt::makeDate(2026, 1, 6));
    EXPECT_EQ(by["C-BOB/2"].ACTION_DATE, rt::makeDate(2026, 2, 11));
    // The user and the time of day come from the step, while the update stamp comes from the
    // assignment's user and working date.
    const KM_MKTA_Record &a = by["C-BOB/2"];
    EXPECT_EQ(rt::clip(a.PLAN_OID.str()), m_plan);
    EXPECT_EQ(rt::clip(a.ACTION_BY.str()), QStringLiteral("SALES2"));
    EXPECT_EQ(rt::clip(a.STAT.str()), QStringLiteral("N"));
    EXPECT_EQ(rt::clip(a.UPDATE_BY.str()), QStringLiteral("CLERK"));
    EXPECT_EQ(a.DATE_UPDATED, rt::makeDate(2026, 1, 1));
    EXPECT_EQ(a.ACTION_TIME, rt::makeTime(10, 0, 0));
    EXPECT_EQ(deployed(m_plan), 1);

    // A second assignment adds a second set.
    EXPECT_EQ(kmrpta::assignMarketingPlan(ctx, assignment(), { bob }).written, 2);
    EXPECT_EQ(actions().size(), 6u);
    // The outcome still holds the counts of the first run, hence 4 although the table now has 6
    // rows. The line about failures is left out when there are none.
    EXPECT_EQ(kmrpta::planAssignedText(out), QStringLiteral("Marketing steps assigned.|4 action(s) written."));
    kmrpta::PlanAssignOutcome partly;
    partly.written = 3;
    partly.failed = 1;
    EXPECT_EQ(kmrpta::planAssignedText(partly),
        QStringLiteral("Marketing steps assigned.|3 action(s) written.|1 action(s) could not be added."));
}

// Steps without contacts and a contact without steps both give nothing to write. The deployed mark
// has to follow from actions written, not from the call having been made.
TEST_F(PlanAssign, NoContactsOrNoStepsWriteNothingAndLeaveThePlanUndeployed)
{
    EXPECT_EQ(kmrpta::assignMarketingPlan(ctx, assignment(), {}).written, 0);
    const QString empty = addPlan("Empty");
    kmrpta::PlanAssignment a = assignment();
    a.planOid = empty;
    EXPECT_EQ(
        kmrpta::assignMarketingPlan(ctx, a, { { QStringLiteral("C-1"), QStringLiteral("One"), 0, 0, {} } }).written, 0);
    EXPECT_TRUE(actions().empty());
    EXPECT_EQ(deployed(m_plan), 0);
    EXPECT_EQ(deployed(empty), 0);
}

TEST_F(PlanAssign, AFailedUnitOfWorkKeepsNoAction)
{
    // Another session holds the write lock of the actions' database: the unit cannot begin.
    abc::Context other { kmdata::registry() };
    // This buffer and session belong to the other context, so filling them leaves the record in
    // ctx untouched.
    abc::FileManager &held = Access_KM_MKTA(other);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(held).ok());
    store::Transaction lock(other.session(), { held.fileName() });
    ASSERT_TRUE(lock.ok());
    held.PRIMEFIELDS();
    KM_MKTA_RECORD(other).OID = "HELD";
    // The insert is part of the locked transaction, so the rollback takes the HELD row out again.
    // Left in, it would make the check for an empty table fail.
    ASSERT_TRUE(held.insert().ok());
    const kmrpta::PlanAssignOutcome out = kmrpta::assignMarketingPlan(
        ctx, assignment(), { { QStringLiteral("C-1"), QStringLiteral("One"), 0, 0, {} } });
    // The lock has to last through the whole assignment for the unit to fail, and has to be gone
    // before the table is read back.
    lock.rollback();
    EXPECT_FALSE(out.failure.isEmpty());
    EXPECT_EQ(out.written, 0);
    EXPECT_TRUE(actions().empty());
    EXPECT_EQ(deployed(m_plan), 0);
}

} // namespace

namespace
{

// Drives the assignment through its window instead of calling it directly. Contacts are stored
// rows here, since the window has to find them by name or by criteria.
class PlanAssignWindow : public PlanAssign
{
protected:
    void SetUp() override
    {
        PlanAssign::SetUp();
        addContact("C-ANN", "Ann");
        addContact("C-BOB", "Bob");
    }
    // Runs the window on the plan with `script`.
    void assign(const std::function<void(ui::WindowManager &)> &script)
    {
        // The script must be registered before run(), because the window does its work inside that
        // call. Once assign returns, the last box and the tables show the result.
        windows.on(QStringLiteral("MarketingPlanAssign"), script);
        kmrpta::makeMarketingPlanAssign(context, QStringLiteral("Welcome"), m_plan)->run();
    }
    ui::WindowContext context;
    ui::ScriptedWindows windows;
};

// OK without a contact and No to the question both leave the window open and the table empty, so
// the same window can go on to a successful run.
TEST_F(PlanAssignWindow, OneContactByNameAndItsChecks)
{
    assign([&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Assign Marketing Plan"));
        EXPECT_EQ(w.fieldText(QStringLiteral("PLAN_NAME")), QStringLiteral("Welcome"));
        EXPECT_FALSE(w.isEnabled(QStringLiteral("SELECT_CONTACTS")));
        w.press(QStringLiteral("OK"));
        EXPECT_EQ(boxes.last().text, QStringLiteral("No Contact selected."));
        EXPECT_TRUE(w.setFieldText(QStringLiteral("CONTACT_NAME"), QStringLiteral("Bob")));
        EXPECT_TRUE(w.setFieldText(QStringLiteral("EFFECTIVE_DATE"), QString())); // blank: the working date
        // This answers the question raised by the next OK. The last OK has no answer lined up, and
        // the assignment is expected to go ahead.
        boxes.answer(rt::Button::No);
        w.press(QStringLiteral("OK"));
        EXPECT_EQ(boxes.last().text, QStringLiteral("Comfirm assign marketing plan to contact?"));
        EXPECT_TRUE(actions().empty());
        w.press(QStringLiteral("OK"));
    });
    EXPECT_EQ(boxes.last().text, QStringLiteral("Marketing steps assigned.|2 action(s) written."));
    EXPECT_EQ(boxes.last().title, QStringLiteral("Process done"));
    const std::vector<KM_MKTA_Record> written = actions();
    ASSERT_EQ(written.size(), 2u);
    for (const KM_MKTA_Record &a : written)
        EXPECT_EQ(rt::clip(a.CONTACT_OID.str()), QStringLiteral("C-BOB"));
    EXPECT_EQ(deployed(m_plan), 1);
}

TEST_F(PlanAssignWindow, EachEffectiveDateSourceIsARadioAndTheChosenOneDatesTheSteps)
{
    // addContact sets no date entered, so the stored row is fetched by its key and updated. The
    // date is set after the fetch, which fills the buffer from the row.
    abc::FileManager &contacts = Access_KM_CONTACT(ctx);
    contacts.clearBuffer();
    KM_CONTACT_RECORD(ctx).OID = "C-BOB";
    ASSERT_TRUE(contacts.fetch("PK_OID").ok());
    KM_CONTACT_RECORD(ctx).DATE_ENTERED = rt::makeDate(2025, 12, 1);
    ASSERT_TRUE(contacts.update().ok());
    // The position in the list is the base option number that planBaseDate takes, so the order
    // matters: BASE_OPTION1 must be the date entered.
    const char *const sources[] = { "Custom date:", "Contacts record date entered", "Contacts record date updated",
        "Contacts record user date 1", "Contacts record user date 2", "Contacts record user date 3",
        "Contacts record user date 4", "Contacts record user date 5" };
    assign([&](ui::WindowManager &w) {
        for (int i = 0; i < 8; ++i) {
            const QString name = QStringLiteral("BASE_OPTION%1").arg(i);
            auto *radio = qobject_cast<QRadioButton *>(w.control(name));
            // A failed ASSERT returns from the lambda alone; the test body still goes on to the
            // checks after assign.
            ASSERT_NE(radio, nullptr) << i;
            EXPECT_EQ(radio->text(), QString::fromLatin1(sources[i]));
            EXPECT_EQ(radio->isChecked(), i == 0) << i;
        }
        // "A contact" shows its prompt with the name; "Multiple contacts" greys both.
        QLabel *prompt = nullptr;
        // The prompt is found by its text. Should several labels read the same, the last one is
        // used.
        for (QLabel *l : w.window()->findChildren<QLabel *>())
            if (l->text() == QStringLiteral("Name:"))
                prompt = l;
        ASSERT_NE(prompt, nullptr);
        EXPECT_TRUE(prompt->isEnabled());
        EXPECT_TRUE(w.press(QStringLiteral("ASSIGNTO1")));
        EXPECT_FALSE(prompt->isEnabled());
        EXPECT_TRUE(w.press(QStringLiteral("ASSIGNTO0")));
        EXPECT_TRUE(prompt->isEnabled());
        EXPECT_TRUE(w.setFieldText(QStringLiteral("CONTACT_NAME"), QStringLiteral("Bob")));
        EXPECT_TRUE(w.press(QStringLiteral("BASE_OPTION1")));
        boxes.answer(rt::Button::Yes);
        w.press(QStringLiteral("OK"));
    });
    // A single contact was assigned, so the step number is enough to identify an action.
    std::map<QString, rt::Date> due;
    for (const KM_MKTA_Record &a : actions())
        due[rt::clip(a.STEP1.str())] = a.ACTION_DATE;
    // From the date entered, Monday 1 Dec 2025, not the effective date of the window.
    EXPECT_EQ(due[QStringLiteral("1")], rt::makeDate(2025, 12, 8));
    EXPECT_EQ(due[QStringLiteral("2")], rt::makeDate(2026, 1, 11));
}

// Accepted criteria stay with the window until the method window is closed without a choice. The
// steps below accept a range, drop it, see OK refused, then accept one again and assign.
TEST_F(PlanAssignWindow, AClosedMethodWindowDropsTheCriteriaChosenBefore)
{
    assign([&](ui::WindowManager &w) {
        EXPECT_TRUE(w.press(QStringLiteral("ASSIGNTO1")));
        EXPECT_FALSE(w.isEnabled(QStringLiteral("CONTACT_NAME")));
        windows.on(QStringLiteral("GetSelectType"), [](ui::WindowManager &m) { m.press(QStringLiteral("Range")); });
        // Cancelling the contact window after choosing a method gives no criteria, and a hint
        // appears.
        windows.on(QStringLiteral("GetContact"), [](ui::WindowManager &p) { p.press(QStringLiteral("Cancel")); });
        w.press(QStringLiteral("SELECT_CONTACTS"));
        EXPECT_EQ(boxes.last().text, QStringLiteral("Press OK button to select criteria"));
        windows.on(QStringLiteral("GetSelectType"), [](ui::WindowManager &m) { m.press(QStringLiteral("Range")); });
        windows.on(QStringLiteral("GetContact"), [](ui::WindowManager &p) { p.press(QStringLiteral("OK")); });
        w.press(QStringLiteral("SELECT_CONTACTS"));
        // Closes the method window with no method chosen. The range accepted just before must go
        // with it, or the next OK would assign the plan to contacts the user had backed out of.
        windows.on(QStringLiteral("GetSelectType"), [](ui::WindowManager &m) { m.post(ui::RequestCancelled); });
        w.press(QStringLiteral("SELECT_CONTACTS"));
        w.press(QStringLiteral("OK"));
        EXPECT_EQ(boxes.last().text, QStringLiteral("No criteria selected."));
        windows.on(QStringLiteral("GetSelectType"), [](ui::WindowManager &m) { m.press(QStringLiteral("Range")); });
        windows.on(QStringLiteral("GetContact"), [](ui::WindowManager &p) { p.press(QStringLiteral("OK")); });
        w.press(QStringLiteral("SELECT_CONTACTS"));
        // Neither the refused OK nor the new selection writes anything; that waits for the OK that
        // follows.
        EXPECT_TRUE(actions().empty());
        w.press(QStringLiteral("OK"));
    });
    EXPECT_EQ(boxes.last().text, QStringLiteral("Marketing steps assigned.|4 action(s) written."));
    // The range, accepted as it opened, takes in both contacts, and two steps for each make 4
    // actions.
    EXPECT_EQ(actions().size(), 4u);
    EXPECT_EQ(deployed(m_plan), 1);
}

} // namespace
