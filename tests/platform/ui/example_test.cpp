// The example list and form driven as a user would: the pattern of every window test.

#include "tests/platform/ui/example_windows.h"

#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "tests/data/fixtures/fixturedb.h"
#include "tests/platform/ui/fixturecontext.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMap>
#include <QTabBar>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

using namespace fixture;

// qobject_cast gives null when the control is not a table view, and the helpers below use the
// result unchecked, so List must be one.
QTableView *listOf(ui::WindowManager &w)
{
    return qobject_cast<QTableView *>(w.control(QStringLiteral("List")));
}

// Reads the display text, so a test compares what the user sees: the amount stored as 1250 comes
// back as 12.50.
QStringList column(ui::WindowManager &w, int col)
{
    QAbstractItemModel *model = listOf(w)->model();
    QStringList out;
    for (int r = 0; r < model->rowCount(); ++r)
        out.append(model->index(r, col).data().toString());
    return out;
}

QString highlighted(ui::WindowManager &w, int col = 0)
{
    QTableView *view = listOf(w);
    return view->model()->index(view->currentIndex().row(), col).data().toString();
}

// SetUp attaches the records and stores three persons for each test. A test then puts its handlers
// into windows and its answers into messages before it triggers the window that uses them.
// Handlers run while that window is open, so their expectations are checked before the triggering
// call returns.
class ExampleWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The hook must be in place before the context is made: nothing else here attaches the
        // abc::Context that records() dereferences.
        ui::WindowContext::setStartHook(attachRecords);
        ctx = std::make_unique<ui::WindowContext>();
        abc::FileManager &fm = Access_PERSON(records());
        ASSERT_TRUE(fm.open().ok());
        // Stored as Cyd, Ada, Bob, so a list in insertion order would fail the expected Ada, Bob,
        // Cyd. Amounts are in hundredths: 10000 is 100.00.
        const struct {
            const char *name, *code, *city;
            int amount, no;
        } people[]
            = { { "Cyd", "C3", "Paris", 10000, 3 }, { "Ada", "A1", "Paris", 0, 1 }, { "Bob", "B2", "Oslo", 1250, 2 } };
        for (const auto &p : people) {
            // Priming fills in defaults such as an amount of 1.50, so it has to come before the
            // assignments or it would overwrite them.
            fm.PRIMEFIELDS();
            PERSON_Record &per = PERSON_RECORD(records());
            per.NAME = p.name;
            per.CODE = p.code;
            per.CITY = p.city;
            per.AMOUNT.setScaled(p.amount);
            per.NO = p.no;
            ASSERT_TRUE(fm.insert().ok());
            // The same buffer serves the next person, so the OID is copied out now. The delete
            // test uses it to link an address to Bob.
            oids[QString::fromLatin1(p.name)] = per.OID.str();
        }
    }
    // The hook is set through a static call and outlives the fixture; clearing it keeps it from
    // reaching contexts made later.
    void TearDown() override { ui::WindowContext::setStartHook({}); }

    abc::Context &records() { return *ctx->find<abc::Context>(); }
    PERSON_Record &person() { return PERSON_RECORD(records()); }

    fixture::Folder folder;
    std::unique_ptr<ui::WindowContext> ctx;
    QMap<QString, QString> oids;
    rt::ScriptedMessages messages;
    ui::ScriptedWindows windows;
};

TEST_F(ExampleWindows, ListShowsTheTableInTheTabsOrderWithPicturesAndColours)
{
    windows.on(QStringLiteral("BrowsePerson"), [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Persons"));
        EXPECT_EQ(column(w, 0), (QStringList { "Ada", "Bob", "Cyd" }));
        EXPECT_EQ(column(w, 3), (QStringList { "0.00", "12.50", "100.00" }));
        EXPECT_EQ(listOf(w)->model()->index(0, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::blue));
        auto *tabs = w.window()->findChild<QTabBar *>(QStringLiteral("Tabs"));
        tabs->setCurrentIndex(2); // Paris, numbers high to low
        EXPECT_EQ(column(w, 0), (QStringList { "Cyd", "Ada" }));
        tabs->setCurrentIndex(3); // with an amount, found by a part of the name
        EXPECT_EQ(column(w, 0), (QStringList { "Bob", "Cyd" }));
        // The search works within the tab's own filter: of Bob and Cyd only Cyd contains a y,
        // though not at the start.
        w.setFieldText(QStringLiteral("Find"), QStringLiteral("y"));
        EXPECT_EQ(column(w, 0), QStringList { "Cyd" });
        w.press(QStringLiteral("Close"));
    });
    example::BrowsePerson(*ctx);
    EXPECT_EQ(ctx->GLOBALRESPONSE(), ui::RequestCompleted);
}

TEST_F(ExampleWindows, InsertThroughTheFormWritesTheRecordAndHighlightsIt)
{
    // Opened with open() instead of run(), so the test keeps control and presses the list's
    // buttons itself. The press of Insert returns once the form is closed.
    std::unique_ptr<ui::WindowManager> list = example::makeBrowsePerson(*ctx);
    ASSERT_TRUE(list->open());
    windows.on(QStringLiteral("UpdatePerson"), [](ui::WindowManager &f) {
        EXPECT_EQ(f.title(), QStringLiteral("Adding a Person Record"));
        EXPECT_EQ(f.fieldText(QStringLiteral("AMOUNT")), QStringLiteral("1.50")); // primed
        EXPECT_FALSE(f.isEnabled(QStringLiteral("OK")));
        f.setFieldText(QStringLiteral("NAME"), QStringLiteral("Bea"));
        EXPECT_TRUE(f.isEnabled(QStringLiteral("OK")));
        // The grouping comma is accepted and the missing digit filled in: 1234.50, held as 123450.
        f.setFieldText(QStringLiteral("AMOUNT"), QStringLiteral("1,234.5"));
        f.setFieldText(QStringLiteral("BORN"), QStringLiteral("15/03/1990"));
        EXPECT_TRUE(f.press(QStringLiteral("OK")));
    });
    list->press(QStringLiteral("Insert"));
    EXPECT_EQ(column(*list, 0), (QStringList { "Ada", "Bea", "Bob", "Cyd" }));
    EXPECT_EQ(highlighted(*list), QStringLiteral("Bea"));
    EXPECT_EQ(highlighted(*list, 4), QStringLiteral("15/03/1990"));
    // List and form work on the one record buffer of this context, so the inserted record can be
    // read here.
    EXPECT_EQ(person().AMOUNT.scaled(), 123450);
    EXPECT_EQ(person().BORN, rt::makeDate(1990, 3, 15));
    EXPECT_EQ(person().SRC.str(), QStringLiteral("MCR")); // primed default kept
    list->close();
}

TEST_F(ExampleWindows, DuplicateKeyAndMemberChecksKeepTheFormOpen)
{
    std::unique_ptr<ui::WindowManager> list = example::makeBrowsePerson(*ctx);
    ASSERT_TRUE(list->open());
    windows.on(QStringLiteral("UpdatePerson"), [this](ui::WindowManager &f) {
        EXPECT_EQ(f.title(), QStringLiteral("Changing a Person Record"));
        EXPECT_EQ(f.fieldText(QStringLiteral("NAME")), QStringLiteral("Ada"));
        f.setFieldText(QStringLiteral("AMOUNT"), QStringLiteral("-5"));
        f.press(QStringLiteral("OK"));
        EXPECT_TRUE(f.isOpen());
        EXPECT_EQ(messages.last().text, QStringLiteral("The amount cannot be negative."));
        f.setFieldText(QStringLiteral("AMOUNT"), QStringLiteral("5"));
        f.setFieldText(QStringLiteral("CODE"), QStringLiteral("b2")); // Bob's, case-blind
        f.press(QStringLiteral("OK"));
        EXPECT_TRUE(f.isOpen());
        EXPECT_EQ(messages.last().title, QStringLiteral("Duplicate Key Error"));
        EXPECT_EQ(f.fieldText(QStringLiteral("CODE")), QStringLiteral("b2"));
        f.press(QStringLiteral("Cancel"));
    });
    list->press(QStringLiteral("Change"));
    // One entry although OK was pressed twice: the form stayed open and was not started again. The
    // list is absent because it was opened with open().
    EXPECT_EQ(windows.opened(), QStringList { QStringLiteral("UpdatePerson") });
    EXPECT_EQ(column(*list, 3).first(), QStringLiteral("0.00"));
    EXPECT_EQ(person().CODE.str(), QStringLiteral("A1")); // the buffer as the list left it
    list->close();
}

TEST_F(ExampleWindows, DeleteAsksAndTakesTheChildrenWithIt)
{
    // Bob has an address.
    abc::FileManager &addr = Access_ADDR(records());
    ASSERT_TRUE(addr.open().ok());
    addr.PRIMEFIELDS();
    ADDR_RECORD(records()).SOID = oids.value(QStringLiteral("Bob"));
    ASSERT_TRUE(addr.insert().ok());

    std::unique_ptr<ui::WindowManager> list = example::makeBrowsePerson(*ctx);
    ASSERT_TRUE(list->open());
    // Typing in Find on the name tab moves the highlight and does not narrow the list: all three
    // rows are still counted after the refused delete.
    QTest::keyClicks(qobject_cast<QLineEdit *>(list->control(QStringLiteral("Find"))), QStringLiteral("b"));
    ASSERT_EQ(highlighted(*list), QStringLiteral("Bob"));

    messages.answer(rt::Button::No);
    list->press(QStringLiteral("Delete"));
    EXPECT_EQ(column(*list, 0).size(), 3);
    EXPECT_EQ(highlighted(*list), QStringLiteral("Bob"));

    messages.answer(rt::Button::Yes);
    list->press(QStringLiteral("Delete"));
    EXPECT_EQ(column(*list, 0), (QStringList { "Ada", "Cyd" }));
    EXPECT_EQ(highlighted(*list), QStringLiteral("Cyd"));
    // Starts at -1 so that the 0 expected below must come from records().
    std::int64_t n = -1;
    ASSERT_TRUE(addr.records(n).ok());
    EXPECT_EQ(n, 0);
    EXPECT_EQ(messages.count(), 2);
    EXPECT_TRUE(windows.opened().isEmpty()); // a delete never opens the form
    list->close();
}

TEST_F(ExampleWindows, SelectModeReturnsTheChosenRowInTheCallersBuffer)
{
    // Must be set before the call: the window reads its request in Init, where it picks the title.
    ctx->GLOBALREQUEST() = ui::SelectRecord;
    windows.on(QStringLiteral("BrowsePerson"), [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Select a Person"));
        EXPECT_TRUE(w.isVisible(QStringLiteral("Select")));
        EXPECT_TRUE(w.isVisible(QStringLiteral("Cancel")));
        EXPECT_FALSE(w.isVisible(QStringLiteral("Close")));
        w.setFieldText(QStringLiteral("Find"), QStringLiteral("c"));
        w.press(QStringLiteral("Select"));
    });
    example::BrowsePerson(*ctx);
    EXPECT_EQ(ctx->GLOBALRESPONSE(), ui::RequestCompleted);
    EXPECT_EQ(person().NAME.str(), QStringLiteral("Cyd"));
}

TEST_F(ExampleWindows, ARefusedButtonLeavesTheListAsItWas)
{
    // With no Rights attached every button is allowed, so the refusal needs this object.
    ctx->attach(std::make_shared<example::Rights>(example::Rights { false }));
    std::unique_ptr<ui::WindowManager> list = example::makeBrowsePerson(*ctx);
    ASSERT_TRUE(list->open());
    // The Delete key takes the same path as the button and so meets the check in TakeAccepted.
    QTest::keyClick(listOf(*list), Qt::Key_Delete);
    EXPECT_TRUE(windows.opened().isEmpty());
    EXPECT_EQ(messages.count(), 1);
    EXPECT_TRUE(messages.last().text.startsWith(QStringLiteral("User has no access to this function.")));
    EXPECT_EQ(column(*list, 0).size(), 3);
    list->close();
}

TEST_F(ExampleWindows, LongWorkRunsOnItsOwnContextAndTheListSeesItAfter)
{
    std::unique_ptr<ui::WindowManager> list = example::makeBrowsePerson(*ctx);
    ASSERT_TRUE(list->open());
    // The work commits through a context of its own before this returns, but the open list still
    // holds the rows it read earlier.
    EXPECT_EQ(example::ProcessRaiseAmounts(*ctx, 10), ui::RequestCompleted);
    EXPECT_EQ(windows.opened(), QStringList { QStringLiteral("ProcessRaiseAmounts") });
    EXPECT_EQ(windows.titles(), QStringList { QStringLiteral("Raising Amounts") });
    auto *tabs = list->window()->findChild<QTabBar *>(QStringLiteral("Tabs"));
    tabs->setCurrentIndex(1); // re-reads the list
    // Tab 0 was already current, so setting it alone would change nothing; the detour through tab
    // 1 makes both switches real.
    tabs->setCurrentIndex(0);
    // At 10 percent 1250 gains 125 and 10000 gains 1000; 0 stays 0.
    EXPECT_EQ(column(*list, 3), (QStringList { "0.00", "13.75", "110.00" }));
    list->close();
}

TEST_F(ExampleWindows, StartedFromTheMenuTheListHasAContextOfItsOwn)
{
    // The factory is passed, not a window, because the window has to be built on the new context.
    const int thread = ui::WindowManager::startThread(example::makeBrowsePerson);
    ASSERT_NE(thread, 0);
    ui::WindowContext *own = ui::WindowContext::find(thread);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, ctx.get());
    EXPECT_NE(own->find<abc::Context>(), &records());

    QWidget *window = nullptr;
    // startThread returns only a number, so the window is looked up by object name among the
    // visible top-level widgets.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("BrowsePerson") && w->isVisible())
            window = w;
    ASSERT_NE(window, nullptr);
    window->close();
    // The test does not return to an event loop here, so deletions queued by close() are carried
    // out by hand before the context is expected to be gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ui::WindowContext::find(thread), nullptr);
}

} // namespace
