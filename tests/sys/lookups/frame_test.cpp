/*
 * Tests the behaviour lookups share by running kmsys::runLookup on an invented lookup,
 * "Valid_Thing", over a table held in memory. The fixture describes the lookup in member, which a
 * test may adjust before it calls run(). The window handler then works the list, Insert and Change
 * go through member.form to ThingForm, and the test finally checks the response, the messages and
 * the table. One test runs the real user lookup to show that it behaves the same way.
 */
#include "tests/sys/lookups/lookupsfixture.h"

#include "platform/rt/inifile.h"
#include "platform/ui/memorytable.h"
#include "sys/records.h"
#include "sys/admin/userwindows.h"
#include "sys/lookups/lookup.h"
#include "sys/overwrite.h"

#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

namespace
{

using F = ui::FieldInfo;

std::unique_ptr<ui::MemoryTable> codes()
{
    auto t = std::make_unique<ui::MemoryTable>(QStringLiteral("KM_CTRL"),
        std::vector<F> {
            { "TYPE1", F::Text, 3, 0, {} }, { "CODESTR", F::Text, 15, 0, {} }, { "DESC1", F::Text, 40, 0, {} } });
    // This key doesn't contain TYPE1, so a list sorted by it has to filter out other types.
    // PK_TYPE1 starts with TYPE1 and can be limited by a range instead.
    t->addKey(QStringLiteral("DK_DESC1"), { "DESC1" }, false);
    t->addKey(QStringLiteral("PK_TYPE1"), { "TYPE1", "CODESTR" }, true);
    return t;
}

class ThingForm : public kmsys::LookupForm
{
public:
    ThingForm(ui::WindowContext &c, ui::RecordFile &file)
        : LookupForm(c, QStringLiteral("UpdateThing"), file)
    {
    }
    rt::Level Init() override
    {
        addField(QStringLiteral("Code:"), QStringLiteral("CODESTR"), QStringLiteral("@s10"));
        addField(QStringLiteral("Description:"), QStringLiteral("DESC1"), QStringLiteral("@s30"));
        return LookupForm::Init();
    }
    // The form has no field for TYPE1. A row added without this value would belong to neither list
    // order and stay invisible.
    void PrimeFields() override { file().record().setText(QStringLiteral("TYPE1"), QStringLiteral("MD3")); }
    // The leading space is needed because the text is appended to "Changing a" or "Adding a",
    // giving "Changing a Thing Code".
    QString titleText() const override { return QStringLiteral(" Thing Code"); }
};

// The form callback captures this and runLookup works on *table, so both live in the fixture and
// outlast every window a test opens.
class Frame : public LookupInstallation
{
protected:
    void SetUp() override
    {
        LookupInstallation::SetUp();
        table = codes();
        table->add({ "MD3", "CALL", "Phone call" });
        table->add({ "MD3", "APPT", "Appointment" });
        table->add({ "MD3", "MEET", "Meeting" });
        // The one row of another type. It must not show in either tab, so the list has three rows
        // while table->count() starts at 4.
        table->add({ "MD1", "VIP", "Very important" });
        member.procedure = QStringLiteral("Valid_Thing");
        member.title = [](std::int32_t r) {
            return r == ui::SelectRecord ? QStringLiteral("Select a Thing") : QStringLiteral("Things");
        };
        member.tabs = { QStringLiteral("By Code"), QStringLiteral("By Description") };
        // Listed in the reverse order of the tabs: with two orders and no tabOrders, the first tab
        // shows orders[1], here by code.
        member.orders = { ui::SortOrder::on(QStringLiteral("DK_DESC1"))
                              .where([](const ui::RowView &r) { return r.text(QStringLiteral("TYPE1")) == u"MD3"; })
                              .locate(ui::LocatorKind::Incremental, QStringLiteral("DESC1")),
            ui::SortOrder::on(QStringLiteral("PK_TYPE1"))
                .range({ QStringLiteral("MD3") })
                .locate(ui::LocatorKind::Incremental, QStringLiteral("CODESTR")) };
        member.columns = { { QStringLiteral("Code"), QStringLiteral("CODESTR"), QStringLiteral("@s15") },
            { QStringLiteral("Description"), QStringLiteral("DESC1"), QStringLiteral("@s40") } };
        // No rights are set here, so the buttons work for any user until a test assigns
        // insertRight, changeRight or deleteRight.
        member.insert = member.change = member.del = true;
        member.form = [this](ui::WindowContext &c) {
            // Counts the calls, so a test can tell a refused action from a form that was opened
            // and cancelled.
            ++formCalls;
            ThingForm form(c, *table);
            form.run();
        };
    }

    // Both table arguments are the same object, so after Select the chosen row can be read from
    // table->record(). The request is set on each run and not left over from an earlier one.
    std::int32_t run(std::int32_t request)
    {
        window.GLOBALREQUEST() = request;
        return kmsys::runLookup(window, member, *table, *table);
    }

    // The cast is unchecked: use it only in handlers of lookup windows, not in one for
    // "UpdateThing".
    static kmsys::LookupWindow &lookup(ui::WindowManager &w) { return static_cast<kmsys::LookupWindow &>(w); }
    static QStringList codesShown(kmsys::LookupWindow &w)
    {
        QStringList out;
        for (int r = 0; r < w.browse().rowCount(); ++r)
            out.append(w.browse().rowTexts(r).value(0));
        return out;
    }

    std::unique_ptr<ui::MemoryTable> table;
    kmsys::LookupMember member;
    int formCalls = 0;
};

TEST_F(Frame, SelectAnswersCompletedWithTheRowInTheBufferAndCancelAnswersCancelled)
{
    windows.on("Valid_Thing", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Select a Thing"));
        EXPECT_TRUE(w.isVisible("Select"));
        EXPECT_TRUE(w.isVisible("Cancel"));
        EXPECT_FALSE(w.isVisible("Close"));
        // The first tab sorts by code, APPT, CALL, MEET, so row 2 is MEET.
        lookup(w).browse().highlight(2);
        EXPECT_TRUE(w.press("Select"));
    });
    EXPECT_EQ(run(ui::SelectRecord), ui::RequestCompleted);
    EXPECT_EQ(window.GLOBALRESPONSE(), ui::RequestCompleted);
    EXPECT_EQ(table->record().text(QStringLiteral("CODESTR")), QStringLiteral("MEET"));

    windows.on("Valid_Thing", [](ui::WindowManager &w) { EXPECT_TRUE(w.press("Cancel")); });
    EXPECT_EQ(run(ui::SelectRecord), ui::RequestCancelled);
    EXPECT_EQ(window.GLOBALRESPONSE(), ui::RequestCancelled);
}

// The same Close button that cancels a selection in the next test answers RequestCompleted here,
// as there was nothing to select.
TEST_F(Frame, AMaintenanceListHidesSelectAndItsCloseCompletes)
{
    windows.on("Valid_Thing", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Things"));
        EXPECT_FALSE(w.isVisible("Select"));
        EXPECT_FALSE(w.isVisible("Cancel"));
        EXPECT_TRUE(w.press("Close"));
    });
    EXPECT_EQ(run(ui::NoRequest), ui::RequestCompleted);
}

TEST_F(Frame, AMemberWithoutCancelKeepsCloseInSelectModeAndItCancels)
{
    member.cancel = false;
    // Keeps Select visible without a select request, which the second run checks.
    member.selectAlways = true;
    windows.on("Valid_Thing", [](ui::WindowManager &w) {
        EXPECT_FALSE(w.isVisible("Cancel"));
        EXPECT_TRUE(w.press("Close"));
    });
    EXPECT_EQ(run(ui::SelectRecord), ui::RequestCancelled);
    windows.on("Valid_Thing", [](ui::WindowManager &w) { EXPECT_TRUE(w.isVisible("Select")); });
    run(ui::NoRequest);
}

TEST_F(Frame, TheFirstOfTwoTabsShowsSortOrderTwo)
{
    struct Case {
        int orders;
        std::vector<int> map;
        int tab;
        int shown;
    };
    // Two orders without a map are swapped, so tab 0 gives 1 and tab 1 gives 0; a single order
    // stays 0. A map is used as it stands: with { 2, 0, 1 }, tab 0 gives 2 and tab 2 gives 1.
    const Case cases[]
        = { { 2, {}, 0, 1 }, { 2, {}, 1, 0 }, { 1, {}, 0, 0 }, { 3, { 2, 0, 1 }, 0, 2 }, { 3, { 2, 0, 1 }, 2, 1 } };
    for (const Case &c : cases) {
        kmsys::LookupMember m;
        // Default orders are enough, because the choice depends on their number and not on their
        // content.
        m.orders.resize(size_t(c.orders));
        m.tabOrders = c.map;
        EXPECT_EQ(kmsys::lookupSortForTab(m, c.tab), c.shown) << c.orders << " orders, tab " << c.tab;
    }
    windows.on("Valid_Thing", [](ui::WindowManager &w) {
        auto &l = lookup(w);
        EXPECT_EQ(codesShown(l), (QStringList { "APPT", "CALL", "MEET" }));
        l.browse().selectTab(1);
        // Sorted as Appointment, Meeting, Phone call; the MD1 row "Very important" is filtered
        // out.
        EXPECT_EQ(codesShown(l), (QStringList { "APPT", "MEET", "CALL" })); // by description, type MD3 only
    });
    run(ui::SelectRecord);
}

TEST_F(Frame, ARefusedRightByButtonOrKeyShowsTheBoxAndLeavesTheList)
{
    // The clerk has been granted neither right, so each attempt must be refused.
    member.insertRight = 1211;
    member.deleteRight = 1213;
    windows.on("Valid_Thing", [](ui::WindowManager &w) {
        auto &l = lookup(w);
        l.browse().highlight(1);
        EXPECT_TRUE(w.press("Insert"));
        QTest::keyClick(l.browse().view(), Qt::Key_Insert);
        QTest::keyClick(l.browse().view(), Qt::Key_Delete);
        EXPECT_EQ(l.browse().highlighted(), 1);
        EXPECT_EQ(codesShown(l), (QStringList { "APPT", "CALL", "MEET" }));
        w.press("Close");
    });
    run(ui::NoRequest);
    EXPECT_EQ(formCalls, 0);
    // One box for each attempt: the Insert button, the Insert key and the Delete key. The keys
    // must not get round the check made for the buttons.
    EXPECT_EQ(messages.texts(), QStringList(3, noAccessText()));
    EXPECT_EQ(table->count(), 4);
}

TEST_F(Frame, AGrantedRightOpensTheFormTitledByRule)
{
    member.changeRight = 1212;
    // Must precede run(), since the right is asked while the list is open.
    grant(clerkOid, 1212, "Yes", "Change activity types");
    windows.on("Valid_Thing", [](ui::WindowManager &w) {
        lookup(w).browse().highlight(0);
        // Ctrl+Enter on the list is the Change button.
        QTest::keyClick(lookup(w).browse().view(), Qt::Key_Return, Qt::ControlModifier);
        w.press("Close");
    });
    windows.on("UpdateThing", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Changing a Thing Code"));
        EXPECT_TRUE(w.setFieldText("DESC1", "Appointment at noon"));
        EXPECT_TRUE(w.press("OK"));
    });
    run(ui::NoRequest);
    EXPECT_EQ(formCalls, 1);
    EXPECT_TRUE(messages.texts().isEmpty());
    // Rows count from 1 in the order they were added, so row 2 is APPT, while columns count from
    // 0, so value(2) is DESC1.
    EXPECT_EQ(table->row(2).value(2), QStringLiteral("Appointment at noon"));
}

TEST_F(Frame, DeleteAsksOnceAndOpensNoWindow)
{
    // Queued before the list opens, as the question comes up during the press on Delete.
    messages.answer(rt::Button::Yes);
    windows.on("Valid_Thing", [](ui::WindowManager &w) {
        lookup(w).browse().highlight(1); // CALL
        EXPECT_TRUE(w.press("Delete"));
        EXPECT_EQ(codesShown(lookup(w)), (QStringList { "APPT", "MEET" }));
        w.press("Close");
    });
    run(ui::NoRequest);
    EXPECT_EQ(messages.count(), 1);
    // With "Valid_Thing" as the only entry, the delete was confirmed by the message box alone and
    // no form was opened.
    EXPECT_EQ(windows.opened(), QStringList { "Valid_Thing" });
    EXPECT_EQ(table->count(), 3);
}

TEST_F(Frame, ACancelledInsertLeavesNothing)
{
    windows.on("Valid_Thing", [](ui::WindowManager &w) {
        EXPECT_TRUE(w.press("Insert"));
        w.press("Close");
    });
    windows.on("UpdateThing", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Adding a Thing Code"));
        EXPECT_TRUE(w.setFieldText("CODESTR", "NEW"));
        EXPECT_TRUE(w.press("Cancel"));
    });
    run(ui::NoRequest);
    EXPECT_EQ(formCalls, 1);
    // The form did run and had a code typed in, yet the table still holds its four starting rows.
    EXPECT_EQ(table->count(), 4);
}

TEST_F(Frame, ALookupOpenedForViewNeverCallsTheForm)
{
    windows.on("Valid_Thing", [](ui::WindowManager &w) {
        EXPECT_FALSE(w.isVisible("Insert"));
        lookup(w).browse().highlight(0);
        // Asks the list directly, past the buttons. Hiding them isn't enough: a change request
        // from elsewhere must not reach the form either.
        lookup(w).browse().ask(ui::ChangeRecord);
        w.press("Close");
    });
    run(ui::ViewRecord);
    EXPECT_EQ(formCalls, 0);
}

// In an SQL LIKE pattern "%" and "_" match anything, so a locator that used its text as a pattern
// would stop at the first row, "!BANG". Reaching "%OFF" and "_UNDER" shows that the characters are
// compared literally.
TEST_F(Frame, ALocatorTextIsAValue)
{
    table->add({ "MD3", "!BANG", "Bang" });
    table->add({ "MD3", "%OFF", "Percent" });
    table->add({ "MD3", "_UNDER", "Underscore" });
    windows.on("Valid_Thing", [](ui::WindowManager &w) {
        auto &l = lookup(w);
        EXPECT_TRUE(w.setFieldText("Find", "%"));
        EXPECT_EQ(l.browse().rowTexts(l.browse().highlighted()).value(0), QStringLiteral("%OFF"));
        EXPECT_TRUE(w.setFieldText("Find", "_"));
        EXPECT_EQ(l.browse().rowTexts(l.browse().highlighted()).value(0), QStringLiteral("_UNDER"));
    });
    run(ui::SelectRecord);
}

TEST_F(Frame, ALargeTableIsNotReadWhole)
{
    for (int i = 0; i < 20000; ++i)
        table->add({ "MD3", QStringLiteral("K%1").arg(i, 6, 10, QLatin1Char('0')), QStringLiteral("Item") });
    windows.on("Valid_Thing", [&](ui::WindowManager &w) {
        EXPECT_GT(lookup(w).browse().rowCount(), 0);
        EXPECT_TRUE(w.setFieldText("Find", "K0150"));
        EXPECT_EQ(lookup(w).browse().rowTexts(lookup(w).browse().highlighted()).value(0), QStringLiteral("K015000"));
    });
    run(ui::SelectRecord);
    // The table holds 20004 rows by now. Opening the list and jumping to its middle must fetch
    // fewer than 1000 of them, which rules out a scan up to the match.
    EXPECT_LT(table->rowsFetched(), 1000);
}

TEST_F(Frame, TheUserLookupFollowsTheFrame)
{
    addUser("ANNA", "pw");
    window.GLOBALREQUEST() = ui::SelectRecord;
    windows.on("Valid_User", [](ui::WindowManager &w) {
        auto &l = lookup(w);
        EXPECT_EQ(w.title(), QStringLiteral("Select a User"));
        // Only the first two rows are compared, so further users in the table don't matter.
        EXPECT_EQ(codesShown(l).mid(0, 2), (QStringList { "ANNA", "CLERK" })); // the first tab: by ID
        EXPECT_FALSE(w.isVisible("Insert"));
        EXPECT_TRUE(w.setFieldText("Find", "CL"));
        EXPECT_TRUE(w.press("Select"));
    });
    Valid_User(window);
    EXPECT_EQ(window.GLOBALRESPONSE(), ui::RequestCompleted);
    // The selected user is left in the record buffer that belongs to the window, where a caller
    // picks it up.
    EXPECT_EQ(kmdata::USER_SYS_RECORD(kmsys::records(window)).ID_NO.str(), QStringLiteral("CLERK"));
}

TEST_F(Frame, ALookupKeepsNoColumnWidthsOrPlacement)
{
    QTemporaryDir dir;
    rt::INICLASS settings(dir.filePath("settings.ini"), rt::INICLASS::Storage::IniFile);
    // With settings attached, a width or position would have somewhere to be saved; without them
    // the checks below would prove nothing.
    window.setSettings(&settings);
    windows.on("Valid_Thing", [](ui::WindowManager &w) {
        lookup(w).browse().view()->setColumnWidth(0, 77);
        w.press("Close");
    });
    run(ui::NoRequest);
    windows.on("Valid_Thing", [](ui::WindowManager &w) {
        // The second opening must not bring back the width of 77 set in the first.
        EXPECT_NE(lookup(w).browse().view()->columnWidth(0), 77);
        w.press("Close");
    });
    run(ui::NoRequest);
    // Detached before settings goes out of scope, because window belongs to the fixture and would
    // otherwise keep a pointer to a destroyed object.
    window.setSettings(nullptr);
    EXPECT_TRUE(settings.Fetch("Valid_Thing", "ListFormat").isEmpty());
    EXPECT_FALSE(settings.FetchWindow("Valid_Thing").has_value());
}

} // namespace
