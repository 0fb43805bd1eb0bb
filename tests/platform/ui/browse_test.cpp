/*
 * Drives the browse list and the paged tree over an in-memory table of codes and checks what they
 * show, how many rows they fetch and which requests they pass on. Opening a test's window runs its
 * Init, which sets up the browse and then opens it. Key strokes, button presses and model calls go
 * in, and the highlighted row, the table's record buffer, the request and response in the shared
 * context and the fetch counter are read back. A request has to be in the context before the
 * window opens, since the window takes it while opening. The expected codes rest on the fixture's
 * numbering, so changing its rows moves the results of many tests.
 */
#include "platform/rt/inifile.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/memorytable.h"
#include "platform/ui/pagedtree.h"
#include "platform/ui/window.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTabBar>
#include <QTableView>
#include <QTreeWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

using F = ui::FieldInfo;

// Builds the empty table with one key for each order the tests sort by: type and code,
// description, and date. The tests name these keys and fields as strings, so renaming one here
// means changing it there too.
std::unique_ptr<ui::MemoryTable> codeTable()
{
    auto t = std::make_unique<ui::MemoryTable>(QStringLiteral("KM_CTRL"),
        std::vector<F> { { "TYPE1", F::Text, 3, 0, {} }, { "CODESTR", F::Text, 15, 0, {} },
            { "DESC1", F::Text, 40, 0, {} }, { "DATE1", F::Date, 0, 0, {} } });
    t->addKey(QStringLiteral("PK_TYPE1"), { "TYPE1", "CODESTR" }, true);
    t->addKey(QStringLiteral("DK_DESC1"), { "DESC1" }, false);
    t->addKey(QStringLiteral("DK_DATE"), { "DATE1" }, false);
    return t;
}

// A plain list window whose browse a test sets up.
class ListWindow : public ui::WindowManager
{
public:
    // The set-up function is kept and not run here, because the browse gets its orders and columns
    // in Init, once the window is being opened. The one table is passed for both of the browse's
    // table arguments.
    ListWindow(ui::WindowContext &ctx, ui::MemoryTable &t, std::function<void(ui::BrowseClass &)> setUp)
        : WindowManager(ctx, QStringLiteral("ListWindow"))
        , browse(*this, t, t)
        , m_setUp(std::move(setUp))
    {
    }
    rt::Level Init() override
    {
        // Sort orders, columns and batch size have to be in place before open(), which reads the
        // first rows by them.
        m_setUp(browse);
        browse.open();
        return rt::Level::Benign;
    }
    rt::Level TakeAccepted(const QString &control) override
    {
        // The control is noted before the refusal is looked up, so a refused control still shows
        // in the accepted list. Notify is the answer that stops the action, Benign lets it go on.
        accepted.append(control);
        return refuse.contains(control) ? rt::Level::Notify : rt::Level::Benign;
    }
    ui::BrowseClass browse;
    QStringList accepted;
    QStringList refuse;

private:
    std::function<void(ui::BrowseClass &)> m_setUp;
};

// Covers the rows the list holds at the moment, not all that the query would give. A row without
// columns adds an empty string, so the result still has one entry per row.
QStringList firstColumn(const ui::BrowseClass &b)
{
    QStringList out;
    for (int r = 0; r < b.rowCount(); ++r)
        out.append(b.rowTexts(r).value(0));
    return out;
}

// Fixture with a fresh table, context and scripted messages and windows for each test. They are
// members so that they outlive the window a test holds in a local variable.
class Browse : public ::testing::Test
{
protected:
    void SetUp() override
    {
        table = codeTable();
        // Codes rise while descriptions fall: C0000 is "Item 0999" and C0999 is "Item 0000", so a
        // wrong sort order shows at once. Dates rise with the codes, from day 80000 to day 80999.
        // The zero padding keeps text order equal to number order.
        for (int i = 0; i < 1000; ++i)
            table->add({ "MC1", QStringLiteral("C%1").arg(i, 4, 10, QLatin1Char('0')),
                QStringLiteral("Item %1").arg(999 - i, 4, 10, QLatin1Char('0')), QString::number(80000 + i) });
        // Two rows of a second type lie after the MC1 rows by type and code. They show whether a
        // range holds, and their descriptions sort after every "Item".
        for (const char *c : { "A", "B" })
            table->add({ "MC2", c, QStringLiteral("Other %1").arg(QLatin1String(c)), "0" });
    }

    // A failed open is reported but does not end the test, and the window is returned either way.
    // The window refers to the fixture's context and table, so it must be gone before they are.
    std::unique_ptr<ListWindow> open(std::function<void(ui::BrowseClass &)> setUp)
    {
        auto w = std::make_unique<ListWindow>(ctx, *table, std::move(setUp));
        EXPECT_TRUE(w->open());
        return w;
    }

    // The usual set-up: the 1000 rows of MC1 by code, read 20 at a time. The row counts and fetch
    // limits in the tests that use it follow from these two numbers.
    static void codeOrder(ui::BrowseClass &b)
    {
        b.addSortOrder(ui::SortOrder::on("PK_TYPE1").range({ "MC1" }));
        b.addColumn("Code", "CODESTR");
        b.setBatchSize(20);
    }

    // Carries the request into a window and the response out of it. Tests that need a request
    // write it here before they call open().
    ui::WindowContext ctx;
    std::unique_ptr<ui::MemoryTable> table;
    rt::ScriptedMessages messages;
    ui::ScriptedWindows windows;
};

TEST_F(Browse, ReadsOneBatchAndMoreOnlyAsItScrolls)
{
    auto w = open(codeOrder);
    EXPECT_EQ(w->browse.rowCount(), 20);
    // The limits allow two fetched rows for each one shown: 40 for the first 20 rows, and 80 in
    // all once 40 are there. Reading the whole range would need 1000.
    EXPECT_LE(table->rowsFetched(), 40);
    EXPECT_EQ(firstColumn(w->browse).first(), QStringLiteral("C0000"));
    w->browse.model()->fetchMore(QModelIndex());
    EXPECT_EQ(w->browse.rowCount(), 40);
    EXPECT_EQ(w->browse.rowTexts(39).value(0), QStringLiteral("C0039"));
    EXPECT_LE(table->rowsFetched(), 80);
}

TEST_F(Browse, RangeKeepsOnlyTheRowsOfTheType)
{
    auto w = open([](ui::BrowseClass &b) {
        b.addSortOrder(ui::SortOrder::on("PK_TYPE1").range({ "MC2" }));
        b.addColumn("Code", "CODESTR");
    });
    EXPECT_EQ(firstColumn(w->browse), (QStringList { "A", "B" }));
    // Two rows do not fill a batch, so the list already knows that it has reached the end of the
    // range.
    EXPECT_FALSE(w->browse.model()->canFetchMore(QModelIndex()));
}

TEST_F(Browse, FilterIsCodeOverTheRow)
{
    // A kept row in the middle of each batch of five, and one that ends each batch: the next batch
    // reads on from the last row read either way.
    const std::pair<const char *, QStringList> cases[] = {
        { "7", { "C0007", "C0017", "C0027", "C0037", "C0047" } },
        { "4", { "C0004", "C0014", "C0024", "C0034", "C0044" } },
    };
    // One row in ten is kept, so five shown rows take about fifty read ones: for "7" the first
    // batch is full at C0047. A batch that started again from the last kept row, or skipped one,
    // would give other codes.
    for (const auto &[digit, expected] : cases) {
        auto w = open([digit](ui::BrowseClass &b) {
            b.addSortOrder(ui::SortOrder::on("PK_TYPE1").where([digit](const ui::RowView &r) {
                return r.text("CODESTR").endsWith(QLatin1String(digit));
            }));
            b.addColumn("Code", "CODESTR");
            b.setBatchSize(5);
        });
        EXPECT_EQ(firstColumn(w->browse), expected) << digit;
    }
}

TEST_F(Browse, IncrementalLocatorGoesToTheFirstRowAtOrAfterTheText)
{
    auto w = open(codeOrder);
    w->setFieldText("Find", "c05");
    // Typing in the entry locates as each character comes.
    auto *find = w->browse.findEntry();
    // The entry still holds "c05" from the line above; without clearing it the keys would add up
    // to "c05c05".
    find->clear();
    QTest::keyClicks(find, "c05");
    // The range fixes the type, so the text is compared with the code, without regard to case.
    // C0499 sorts before "C05", which makes C0500 the first row at or after it.
    EXPECT_EQ(w->browse.rowTexts(w->browse.highlighted()).value(0), QStringLiteral("C0500"));
    // Rows above the position are there to scroll back to.
    EXPECT_GT(w->browse.highlighted(), 0);
    // The key adds to what is in the entry, so the search is now for "c055" and moves on to C0550.
    QTest::keyClicks(find, "5");
    EXPECT_EQ(w->browse.rowTexts(w->browse.highlighted()).value(0), QStringLiteral("C0550"));
    // Past the last row the highlight stays on the last one.
    find->clear();
    // "z" sorts after every code of MC1. The MC2 rows lie outside the range, so the highlight
    // stops at C0999 and does not run on to them.
    QTest::keyClicks(find, "z");
    EXPECT_EQ(w->browse.rowTexts(w->browse.highlighted()).value(0), QStringLiteral("C0999"));
}

TEST_F(Browse, ScrollingUpReadsTheRowsAbove)
{
    auto w = open(codeOrder);
    QTest::keyClicks(w->browse.findEntry(), "C0500");
    const int before = w->browse.rowCount();
    // Rows put in above push the highlighted one to a higher index, so the highlight has to move
    // with its record. The check after this compares the code and not the row number.
    EXPECT_TRUE(w->browse.readAbove());
    EXPECT_GT(w->browse.rowCount(), before);
    EXPECT_EQ(w->browse.rowTexts(w->browse.highlighted()).value(0), QStringLiteral("C0500"));
    // readAbove() returns false once nothing lies above, which ends the loop.
    while (w->browse.readAbove()) { }
    // Every row once, in key order, from the first.
    const QStringList codes = firstColumn(w->browse);
    // With the first row at C0000, a row lost or doubled where two batches meet would put every
    // later code off its index.
    for (int i = 0; i < codes.size(); ++i)
        ASSERT_EQ(codes.at(i), QStringLiteral("C%1").arg(i, 4, 10, QLatin1Char('0')));
}

// Ctrl+End goes to the list's last record by the key, reading backwards from the end rather than
// every row between; scrolling up reads the rows above, and Ctrl+Home goes back to the first.
TEST_F(Browse, CtrlEndGoesToTheLastRecordWithoutReadingTheRowsBetween)
{
    auto w = open(codeOrder);
    // Opening has already fetched rows, so the cost of the jump is taken as a difference from
    // here.
    const qint64 fetched = table->rowsFetched();
    QTest::keyClick(w->browse.view(), Qt::Key_End, Qt::ControlModifier);
    ASSERT_GE(w->browse.highlighted(), 0);
    EXPECT_EQ(w->browse.rowTexts(w->browse.highlighted()).value(0), QStringLiteral("C0999"));
    EXPECT_EQ(w->browse.highlighted(), w->browse.rowCount() - 1);
    // Room for three batches of 20, far below the 980 rows between the first batch and the end.
    EXPECT_LE(table->rowsFetched() - fetched, 60);
    EXPECT_FALSE(w->browse.model()->canFetchMore(QModelIndex()));
    while (w->browse.readAbove()) { }
    const QStringList codes = firstColumn(w->browse);
    // The count matters as well as the order here: together they show that the rows read backwards
    // join up into the whole range.
    ASSERT_EQ(codes.size(), 1000);
    for (int i = 0; i < codes.size(); ++i)
        ASSERT_EQ(codes.at(i), QStringLiteral("C%1").arg(i, 4, 10, QLatin1Char('0')));
    QTest::keyClick(w->browse.view(), Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(w->browse.highlighted(), 0);
    EXPECT_EQ(w->browse.rowTexts(0).value(0), QStringLiteral("C0000"));
}

// By description the 1000 "Item" rows come first and "Other A" and "Other B" last. "o" therefore
// jumps over all the items, and "i" goes back to the first of them. The keys go to the list
// itself, as this kind of locator shows no Find entry.
TEST_F(Browse, StepLocatorJumpsOnTheTypedCharacter)
{
    auto w = open([](ui::BrowseClass &b) {
        b.addSortOrder(ui::SortOrder::on("DK_DESC1").locate(ui::LocatorKind::Step));
        b.addColumn("Description", "DESC1");
    });
    EXPECT_FALSE(w->isVisible("Find"));
    QTest::keyClicks(w->browse.view(), "o");
    EXPECT_EQ(w->browse.rowTexts(w->browse.highlighted()).value(0), QStringLiteral("Other A"));
    QTest::keyClicks(w->browse.view(), "i");
    EXPECT_EQ(w->browse.rowTexts(w->browse.highlighted()).value(0), QStringLiteral("Item 0000"));
}

TEST_F(Browse, ContainsLocatorTakesTheTextAsAValue)
{
    table->add({ "MC3", "P1", "100% cotton", "0" });
    table->add({ "MC3", "P2", "1000 cotton_buds", "0" });
    table->add({ "MC3", "P3", "wool", "0" });
    auto w = open([](ui::BrowseClass &b) {
        b.addSortOrder(ui::SortOrder::on("PK_TYPE1").range({ "MC3" }).locate(ui::LocatorKind::Contains, "DESC1"));
        b.addColumn("Code", "CODESTR");
    });
    // If the percent sign were a wildcard, "0%" would also find "1000 cotton_buds". Taken as plain
    // text it is found in "100% cotton" alone.
    QTest::keyClicks(w->browse.findEntry(), "0%");
    EXPECT_EQ(firstColumn(w->browse), QStringList { "P1" });
    w->browse.findEntry()->clear();
    // The capitals match "n_b" inside "cotton_buds", so the search ignores case while the
    // underscore stands for itself.
    QTest::keyClicks(w->browse.findEntry(), "N_B");
    EXPECT_EQ(firstColumn(w->browse), QStringList { "P2" });
    // Empty text lifts the filter: the three MC3 rows are back and the query holds no match text.
    w->browse.locate(QString());
    EXPECT_EQ(w->browse.rowCount(), 3);
    EXPECT_EQ(w->browse.query().match.text, QString());
}

// The backslash is the escape sign, so one in the text has to be doubled as well. The text 50%_a\b
// becomes %50\%\_a\\b%, where just the outer percent signs are wildcards; StartsWith adds one at
// the end only.
TEST(LikePattern, EscapesWildcardsAndTheEscape)
{
    EXPECT_EQ(ui::likePattern("50%_a\\b", ui::TextMatch::Contains), QStringLiteral("%50\\%\\_a\\\\b%"));
    EXPECT_EQ(ui::likePattern("ab", ui::TextMatch::StartsWith), QStringLiteral("ab%"));
}

TEST_F(Browse, DateLocatorReadsTheTextByItsPicture)
{
    auto w = open([](ui::BrowseClass &b) {
        b.addSortOrder(ui::SortOrder::on("DK_DATE").locate(ui::LocatorKind::Incremental, {}, "@d6"));
        b.addColumn("Code", "CODESTR");
        b.addColumn("Date", "DATE1", "@d6");
    });
    // The two MC2 rows have date 0 and come first in this order, so the last row read is taken to
    // get a real date.
    const QString date = w->browse.rowTexts(w->browse.rowCount() - 1).value(1); // of day 80000 + n
    ASSERT_FALSE(date.isEmpty());
    // The date is written with the same picture the locator reads it by. Day 80300 is 80000 + 300,
    // which is row C0300.
    w->setFieldText("Find", rt::FORMAT(qint64(80300), "@d6"));
    EXPECT_EQ(w->browse.rowTexts(w->browse.highlighted()).value(0), QStringLiteral("C0300"));
}

TEST_F(Browse, DateAndNumberColumnsAreWideEnoughForWhatTheyShow)
{
    // One stored day number feeds both measured columns, once as a date and once as a plain
    // number.
    table->add({ "MC3", "N", "", QString::number(rt::makeDate(2026, 12, 28)) });
    auto w = open([](ui::BrowseClass &b) {
        b.addSortOrder(ui::SortOrder::on("PK_TYPE1").range({ "MC3" }));
        b.addColumn("Date", "DATE1", "@d6");
        b.addColumn("No", "DATE1", "@n_10.0");
        b.addColumn("Code", "CODESTR");
    });
    ASSERT_EQ(w->browse.rowCount(), 1);
    const QFontMetrics metrics = w->browse.view()->fontMetrics();
    for (int c : { 0, 1 }) {
        const QString shown = w->browse.rowTexts(0).value(c);
        // The width must hold the shown text in the list's own font plus 8 pixels, so that it
        // isn't cut off.
        EXPECT_GE(w->browse.view()->columnWidth(c), metrics.horizontalAdvance(shown) + 8) << shown.toStdString();
    }
}

// The first three columns get their width in different ways: from a picture of 3 characters, from
// a set width of 20, and from neither. In each case a header longer than that must still fit, with
// 8 pixels to spare.
TEST_F(Browse, AColumnIsAtLeastAsWideAsItsHeader)
{
    auto w = open([](ui::BrowseClass &b) {
        b.addSortOrder(ui::SortOrder::on("PK_TYPE1").range({ "MC2" }));
        b.addColumn("Contact ID No", "CODESTR", "@s3"); // a short picture
        b.addColumn("Phone Ext1", [](const ui::RowView &r) { return r.text("CODESTR"); }, 20); // a set width
        b.addColumn("Company Name", [](const ui::RowView &r) { return r.text("DESC1"); }); // neither
        b.addColumn("Code", "CODESTR");
    });
    const QHeaderView *header = w->browse.view()->horizontalHeader();
    for (int c = 0; c < 3; ++c) {
        const QString text = header->model()->headerData(c, Qt::Horizontal).toString();
        EXPECT_GE(w->browse.view()->columnWidth(c), header->fontMetrics().horizontalAdvance(text) + 8)
            << text.toStdString();
    }
}

TEST_F(Browse, TabsChooseTheSortOrderAndKeepTheHighlightedRecord)
{
    auto w = open([](ui::BrowseClass &b) {
        b.addTab("By Code");
        b.addTab("By Description");
        b.addSortOrder(ui::SortOrder::on("PK_TYPE1").range({ "MC1" }));
        b.addSortOrder(ui::SortOrder::on("DK_DESC1"));
        b.addColumn("Code", "CODESTR");
    });
    // C0123 is "Item 0876", so the record has a quite different place in the second order. The
    // list has to find it again after the switch and can't keep the row number.
    QTest::keyClicks(w->browse.findEntry(), "C0123");
    w->browse.selectTab(1);
    EXPECT_EQ(w->browse.currentSort(), 1);
    EXPECT_EQ(w->browse.rowTexts(w->browse.highlighted()).value(0), QStringLiteral("C0123"));
    // The typed text was a code and would mean nothing in an order by description, so the entry is
    // emptied.
    EXPECT_TRUE(w->browse.findEntry()->text().isEmpty());
}

// A list whose sort order is chosen by its own rule.
class SwappedTabs : public ui::BrowseClass
{
public:
    using BrowseClass::BrowseClass;
    // Tab 0 gives sort order 1 and tab 1 gives order 0, the reverse of the plain pairing by index.
    int ResetSort(bool force) override { return SetSort(currentTab() == 1 ? 0 : 1, force); }
};

// The tabs are labelled in the opposite order to the sort orders, so the lists match their labels
// just when the override is asked, both on opening and on a change of tab. The window is a local
// type because ListWindow holds a plain BrowseClass.
TEST_F(Browse, ResetSortOverrideChoosesTheOrder)
{
    struct W : ui::WindowManager {
        W(ui::WindowContext &c, ui::MemoryTable &t)
            : WindowManager(c, "W")
            , b(*this, t, t)
        {
        }
        rt::Level Init() override
        {
            b.addTab("By Description");
            b.addTab("By Code");
            b.addSortOrder(ui::SortOrder::on("PK_TYPE1"));
            b.addSortOrder(ui::SortOrder::on("DK_DESC1"));
            b.addColumn("Code", "CODESTR");
            b.open();
            return rt::Level::Benign;
        }
        SwappedTabs b;
    } w(ctx, *table);
    ASSERT_TRUE(w.open());
    EXPECT_EQ(w.b.currentSort(), 1);
    EXPECT_EQ(w.b.rowTexts(0).value(0), QStringLiteral("C0999")); // "Item 0000"
    w.b.selectTab(1);
    EXPECT_EQ(w.b.currentSort(), 0);
}

// A browse that uses three hooks: it colours rows, ends the list at code "B", and notes which rows
// are announced before they are filled and whether the object it gave out is still held while they
// are.
class Coloured : public ui::BrowseClass
{
public:
    using BrowseClass::BrowseClass;
    void SetQueueRecord(const ui::RowView &row, ui::QueueRecord &record) override
    {
        // The base class fills the record first; the colour is then set on top of it.
        BrowseClass::SetQueueRecord(row, record);
        if (row.text("TYPE1") == QLatin1String("MC2"))
            record.background = QColor(Qt::red);
        filledWhileAhead += aheadHeld ? 1 : 0;
    }
    RecordStatus ValidateRecord(const ui::RowView &row) override
    {
        return row.text("CODESTR") == QLatin1String("B") ? RecordOutOfRange : RecordOk;
    }
    std::shared_ptr<void> ReadingRows(const std::vector<ui::SourceRow> &rows) override
    {
        for (const ui::SourceRow &r : rows)
            readAhead.append(ui::RowView(source(), r).text("CODESTR"));
        aheadHeld = true;
        // A shared_ptr runs its deleter even when it holds a null pointer, so this one serves
        // purely as a signal: the flag drops when the last holder lets go. The deleter uses this
        // object, so the pointer must not outlive the browse.
        return std::shared_ptr<void>(nullptr, [this](void *) { aheadHeld = false; });
    }
    QStringList readAhead;
    bool aheadHeld = false;
    int filledWhileAhead = 0;
};

TEST_F(Browse, RowColoursAndValidateRecordComeFromTheHooks)
{
    struct W : ui::WindowManager {
        W(ui::WindowContext &c, ui::MemoryTable &t)
            : WindowManager(c, "W")
            , b(*this, t, t)
        {
        }
        rt::Level Init() override
        {
            // No type lies between MC2 and MC9, so the range gives rows A and B, and what happens
            // to B is up to ValidateRecord.
            b.addSortOrder(ui::SortOrder::on("PK_TYPE1").range({ "MC2" }, { "MC9" }));
            b.addColumn("Code", "CODESTR");
            b.open();
            return rt::Level::Benign;
        }
        Coloured b;
    } w(ctx, *table);
    ASSERT_TRUE(w.open());
    EXPECT_EQ(firstColumn(w.b), QStringList { "A" }); // "B" ends the list
    EXPECT_EQ(w.b.readAhead, QStringList { "A" }); // and is not handed on to be read beside
    // What was read beside the rows serves their filling and is let go after it.
    EXPECT_EQ(w.b.filledWhileAhead, 1);
    EXPECT_FALSE(w.b.aheadHeld);
    EXPECT_EQ(w.b.queueRecord(0).background, QColor(Qt::red));
    // The colour is checked in the stored record and again through the model, which is where the
    // view gets it.
    EXPECT_EQ(w.b.model()->index(0, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::red));
}

// A form stand-in that records the request it got and answers as told.
struct FormCalls {
    QList<std::int32_t> requests;
    std::int32_t answer = ui::RequestCompleted;
    std::function<void(ui::MemoryTable &)> write;
};

TEST_F(Browse, ButtonsCallTheFormWithTheRequestAndRereadTheList)
{
    FormCalls calls;
    auto w = open([&](ui::BrowseClass &b) {
        codeOrder(b);
        // Plays the form: notes the request, makes the change if the test set one, then leaves its
        // answer as the response. It refers to the local calls object, which is declared before
        // the window and so outlives it.
        b.setUpdateProcedure([&](ui::WindowContext &c) {
            calls.requests.append(c.GLOBALREQUEST());
            if (calls.write)
                calls.write(*table);
            c.GLOBALRESPONSE() = calls.answer;
        });
    });
    QTest::keyClicks(w->browse.findEntry(), "C0100");
    // Change: the highlighted row is in the buffer for the form.
    calls.write = [](ui::MemoryTable &t) {
        EXPECT_EQ(t.record().text("CODESTR"), QStringLiteral("C0100"));
        t.record().setText("CODESTR", "C0100X");
        EXPECT_TRUE(t.update().ok());
    };
    w->press("Change");
    // The code, part of the sort key, has changed, yet the highlight stays with the record. C0100X
    // sorts between C0100 and C0101.
    EXPECT_EQ(w->browse.rowTexts(w->browse.highlighted()).value(0), QStringLiteral("C0100X"));
    // Delete: the list stays where the record was.
    calls.write = [](ui::MemoryTable &t) { EXPECT_TRUE(t.remove().ok()); };
    w->press("Delete");
    // With C0100X gone, the row that followed it takes the highlight.
    EXPECT_EQ(w->browse.rowTexts(w->browse.highlighted()).value(0), QStringLiteral("C0101"));
    // Insert: the new record is highlighted.
    calls.write = [](ui::MemoryTable &t) {
        t.prime();
        t.record().setText("TYPE1", "MC1");
        t.record().setText("CODESTR", "C0500A");
        EXPECT_TRUE(t.insert().ok());
    };
    w->press("Insert");
    // C0500A belongs right after C0500, some 400 rows further on, so the list has to move there to
    // highlight it.
    EXPECT_EQ(w->browse.rowTexts(w->browse.highlighted()).value(0), QStringLiteral("C0500A"));
    // A cancelled form leaves the highlight where it was.
    calls.write = nullptr;
    // The form now changes nothing and cancels. Its request is still counted, as the fourth in the
    // list checked below.
    calls.answer = ui::RequestCancelled;
    w->press("Change");
    EXPECT_EQ(w->browse.rowTexts(w->browse.highlighted()).value(0), QStringLiteral("C0500A"));
    EXPECT_EQ(calls.requests,
        (QList<std::int32_t> { ui::ChangeRecord, ui::DeleteRecord, ui::InsertRecord, ui::ChangeRecord }));
    // The request is cleared after the form returns, so the next window opened does not take it as
    // its own.
    EXPECT_EQ(ctx.GLOBALREQUEST(), ui::NoRequest);
}

TEST_F(Browse, KeysPressTheButtonsThroughTheSameHooks)
{
    FormCalls calls;
    auto w = open([&](ui::BrowseClass &b) {
        codeOrder(b);
        b.setUpdateProcedure([&](ui::WindowContext &c) {
            calls.requests.append(c.GLOBALREQUEST());
            c.GLOBALRESPONSE() = ui::RequestCancelled;
        });
    });
    // Each key goes through TakeAccepted as its button would. Delete is refused there, so it is
    // among the accepted controls but no delete request reaches the form.
    w->refuse = QStringList { "Delete" };
    QTest::keyClick(w->browse.view(), Qt::Key_Insert);
    QTest::keyClick(w->browse.view(), Qt::Key_Delete);
    QTest::keyClick(w->browse.view(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(w->accepted, (QStringList { "Insert", "Delete", "Change" }));
    EXPECT_EQ(calls.requests, (QList<std::int32_t> { ui::InsertRecord, ui::ChangeRecord }));
}

TEST_F(Browse, ViewRequestOffersNoChanges)
{
    ctx.GLOBALREQUEST() = ui::ViewRecord;
    auto w = open(codeOrder);
    // For a view request the update buttons are not made at all, as opposed to being hidden, so
    // the lookup gives null.
    EXPECT_EQ(w->control("Insert"), nullptr);
    EXPECT_EQ(w->control("Delete"), nullptr);
    EXPECT_TRUE(w->isVisible("Close"));
}

TEST_F(Browse, SelectModeCancelLeavesTheResponseCancelled)
{
    ctx.GLOBALREQUEST() = ui::SelectRecord;
    auto w = open(codeOrder);
    // The window keeps the mode for itself and clears the shared request on opening.
    EXPECT_EQ(ctx.GLOBALREQUEST(), ui::NoRequest);
    EXPECT_FALSE(w->press("Close")); // hidden while selecting
    w->press("Cancel");
    EXPECT_FALSE(w->isOpen());
    EXPECT_EQ(ctx.GLOBALRESPONSE(), ui::RequestCancelled);
}

TEST_F(Browse, DoubleClickInSelectModeSelects)
{
    ctx.GLOBALREQUEST() = ui::SelectRecord;
    auto w = open(codeOrder);
    QTest::keyClicks(w->browse.findEntry(), "C0042");
    // The signal is sent directly with the current index, which spares the test from working out a
    // mouse position. The caller gets its row through the table's record buffer.
    Q_EMIT w->browse.view()->doubleClicked(w->browse.view()->currentIndex());
    EXPECT_EQ(ctx.GLOBALRESPONSE(), ui::RequestCompleted);
    EXPECT_EQ(table->record().text("CODESTR"), QStringLiteral("C0042"));
}

TEST_F(Browse, ASingleSortOrderShowsItsTab)
{
    auto w = open([](ui::BrowseClass &b) {
        codeOrder(b);
        b.addTab(QStringLiteral("By Code"));
    });
    ASSERT_NE(w->browse.tabs(), nullptr);
    EXPECT_EQ(w->browse.tabs()->count(), 1);
    EXPECT_EQ(w->browse.tabs()->tabText(0), QStringLiteral("By Code"));
}

TEST_F(Browse, EnterInTheFindEntryOfALookupSelects)
{
    ctx.GLOBALREQUEST() = ui::SelectRecord;
    auto w = open(codeOrder);
    QTest::keyClicks(w->browse.findEntry(), "C0042");
    // Return ends the lookup from the entry with the same result as a double click: the response
    // is completed and the found row is in the buffer.
    QTest::keyClick(w->browse.findEntry(), Qt::Key_Return);
    EXPECT_EQ(ctx.GLOBALRESPONSE(), ui::RequestCompleted);
    EXPECT_EQ(table->record().text("CODESTR"), QStringLiteral("C0042"));
}

TEST_F(Browse, ATimeColumnIsWideEnoughForItsDigits)
{
    auto w = open([](ui::BrowseClass &b) {
        b.addSortOrder(ui::SortOrder::on("PK_TYPE1"));
        b.addColumn("Time", "DATE1", "@t4");
        b.addColumn("Description", "DESC1");
    });
    const QFontMetrics fm = w->browse.view()->fontMetrics();
    // Measured against a fixed time of eight characters, not against a row's own text, with 12
    // pixels to spare.
    EXPECT_GE(w->browse.view()->columnWidth(0), fm.horizontalAdvance(QStringLiteral("22:59:59")) + 12);
    w->close();
}

TEST_F(Browse, ColumnWidthsAreKeptInTheSettings)
{
    QTemporaryDir dir;
    rt::INICLASS settings(dir.filePath("settings.ini"), rt::INICLASS::Storage::IniFile);
    // The context outlives this local settings object, so the pointer is taken back at the end of
    // the test.
    ctx.setSettings(&settings);
    auto w = open([](ui::BrowseClass &b) {
        b.addSortOrder(ui::SortOrder::on("PK_TYPE1"));
        b.addColumn("Code", "CODESTR");
        b.addColumn("Description", "DESC1");
    });
    w->browse.view()->setColumnWidth(0, 77);
    // Closing writes the widths, so this has to come before the settings are read. They are stored
    // under the window's name, first column first, separated by commas; a second window of the
    // same name picks them up.
    w->close();
    EXPECT_TRUE(settings.Fetch("ListWindow", "ListFormat").startsWith(QStringLiteral("77,")));
    auto again = open([](ui::BrowseClass &b) {
        b.addSortOrder(ui::SortOrder::on("PK_TYPE1"));
        b.addColumn("Code", "CODESTR");
        b.addColumn("Description", "DESC1");
    });
    EXPECT_EQ(again->browse.view()->columnWidth(0), 77);
    again->close();
    ctx.setSettings(nullptr);
}

} // namespace

namespace
{

TEST_F(Browse, RefreshRowRedrawsOneRowAsTheTableHoldsItNow)
{
    auto w = open([](ui::BrowseClass &b) {
        b.addSortOrder(ui::SortOrder::on("PK_TYPE1").range({ "MC2" }));
        b.addColumn("Name", "DESC1");
    });
    ASSERT_EQ(firstColumn(w->browse), (QStringList { "Other A", "Other B" }));
    // The record is changed through the table, behind the list's back, so the list shows the old
    // name until refreshRow() reads that row again by its id.
    ASSERT_TRUE(table->load(w->browse.rowId(1)).ok());
    table->record().setText(QStringLiteral("DESC1"), QStringLiteral("Renamed"));
    ASSERT_TRUE(table->update().ok());
    EXPECT_TRUE(w->browse.refreshRow(1));
    EXPECT_EQ(firstColumn(w->browse), (QStringList { "Other A", "Renamed" }));
    // A row that left the query is not redrawn.
    ASSERT_TRUE(table->load(w->browse.rowId(0)).ok());
    ASSERT_TRUE(table->remove().ok());
    EXPECT_FALSE(w->browse.refreshRow(0));
}

} // namespace

TEST_F(Browse, AFilterThatKeepsFewRowsStopsAtItsBudgetAndSaysHowFarItRead)
{
    auto w = open([](ui::BrowseClass &b) {
        b.addSortOrder(ui::SortOrder::on("PK_TYPE1").range({ "MC1" }).where([](const ui::RowView &r) {
            return r.text("CODESTR") == QLatin1String("C0990") || r.text("CODESTR") == QLatin1String("C0995");
        }));
        b.addColumn("Code", "CODESTR");
        b.setBatchSize(5);
        // A read stops after passing 400 rows even if its batch of 5 is not full, which keeps a
        // rare match from holding up the window.
        b.setReadBudget(400);
    });
    // The first read passes over 400 rows, shows none and says so; each scroll reads on from there.
    EXPECT_EQ(w->browse.rowCount(), 0);
    // Leaves 20 rows over the budget.
    EXPECT_LE(table->rowsFetched(), 420);
    EXPECT_EQ(w->browse.readStatus(), QStringLiteral("Searched 400 rows; more as the list scrolls"));
    EXPECT_TRUE(w->browse.model()->canFetchMore(QModelIndex()));
    w->browse.model()->fetchMore(QModelIndex());
    EXPECT_EQ(w->browse.rowCount(), 0);
    EXPECT_EQ(w->browse.readStatus(), QStringLiteral("Searched 800 rows; more as the list scrolls"));
    // The third read covers rows 800 to 999 and finds both matches. It reaches the end of the
    // range, so the status is emptied though the batch holds two rows of five.
    w->browse.model()->fetchMore(QModelIndex());
    EXPECT_EQ(firstColumn(w->browse), (QStringList { "C0990", "C0995" }));
    EXPECT_TRUE(w->browse.readStatus().isEmpty());
    EXPECT_FALSE(w->browse.model()->canFetchMore(QModelIndex()));
}

// The codes of type "MC1" in a tree that reads them 20 at a time.
struct PagedCodes {
    // Fills each tree item with the row's code. The table is held by reference and must outlive
    // this object.
    explicit PagedCodes(ui::MemoryTable &table)
        : paged(
            &tree, table,
            [&table](QTreeWidgetItem &item, const ui::SourceRow &row) {
                item.setText(0, row.fields.value(table.indexOf("CODESTR")));
            },
            20)
    {
        ui::RowQuery q;
        q.key = int(table.keys().indexOf("PK_TYPE1"));
        // Just the type is given as the lower bound, and the tests below show that the list then
        // also ends with the last MC1 row.
        q.rangeLow = QStringList { "MC1" };
        // Setting the query reads the first page, so the tree holds 20 items as soon as this is
        // built.
        paged.setQuery(q);
    }
    // Declared before the pager, which is given its address: members are destroyed in reverse
    // order, so the pager goes first.
    QTreeWidget tree;
    ui::PagedTree paged;
};

TEST_F(Browse, APagedTreeHoldsPagesByKeyAroundWhereItWasLocated)
{
    PagedCodes codes(*table);
    QTreeWidget &tree = codes.tree;
    ui::PagedTree &paged = codes.paged;
    const auto shown = [&] {
        QStringList out;
        for (int i = 0; i < tree.topLevelItemCount(); ++i)
            out << tree.topLevelItem(i)->text(0);
        return out;
    };
    ASSERT_EQ(tree.topLevelItemCount(), 20);
    EXPECT_EQ(shown().first(), QStringLiteral("C0000"));
    EXPECT_TRUE(paged.readMore());
    EXPECT_EQ(shown().last(), QStringLiteral("C0039"));
    EXPECT_LE(table->rowsFetched(), 80);

    // The position is given as key values, type first. The pages held before are dropped and the
    // tree starts at C0500, so reaching it does not mean reading the 460 rows in between.
    EXPECT_TRUE(paged.locate({ "MC1", "C05" }));
    EXPECT_EQ(shown().first(), QStringLiteral("C0500"));
    EXPECT_EQ(tree.currentItem()->text(0), QStringLiteral("C0500"));
    EXPECT_TRUE(paged.readAbove());
    // One page of 20 is put in front, C0480 to C0499, and the current item stays on its record.
    EXPECT_EQ(shown().first(), QStringLiteral("C0480"));
    EXPECT_EQ(tree.currentItem()->text(0), QStringLiteral("C0500"));
    EXPECT_EQ(shown().size(), 40);
    // Past the last row the last page shows, its last row highlighted; the range's end holds.
    EXPECT_FALSE(paged.locate({ "MC1", "Z" }));
    EXPECT_EQ(shown().last(), QStringLiteral("C0999"));
    EXPECT_EQ(tree.currentItem()->text(0), QStringLiteral("C0999"));
    EXPECT_FALSE(paged.readMore());
    EXPECT_LT(table->rowsFetched(), 400);
}

TEST_F(Browse, LettersTypedOnAPagedTreeFindRowsBeyondThePagesRead)
{
    PagedCodes codes(*table);
    QTreeWidget &tree = codes.tree;
    ui::PagedTree &paged = codes.paged;
    paged.locateAsTyped();
    const int interval = QApplication::keyboardInputInterval();
    // A long interval keeps a slow run from splitting the keys into separate searches. It is set
    // for the whole application, so the old value is put back at the end.
    QApplication::setKeyboardInputInterval(60000);
    // Keys typed one after the other make one search, within the range.
    QTest::keyClicks(&tree, "c07");
    ASSERT_TRUE(tree.currentItem());
    EXPECT_EQ(tree.currentItem()->text(0), QStringLiteral("C0700"));
    // Joined to the earlier keys this searches for "c075", which gives C0750.
    QTest::keyClicks(&tree, "5");
    EXPECT_EQ(tree.currentItem()->text(0), QStringLiteral("C0750"));
    // After a pause a key starts a new search, and a space alone starts none.
    QApplication::setKeyboardInputInterval(0);
    QTest::qWait(2);
    QTest::keyClick(&tree, Qt::Key_Space);
    EXPECT_EQ(tree.currentItem()->text(0), QStringLiteral("C0750"));
    QTest::qWait(2);
    QTest::keyClicks(&tree, "C");
    // A search for "C" alone starts from the top of the range; joined to the earlier keys it would
    // not have found C0000.
    EXPECT_EQ(tree.currentItem()->text(0), QStringLiteral("C0000"));
    QApplication::setKeyboardInputInterval(interval);
}
