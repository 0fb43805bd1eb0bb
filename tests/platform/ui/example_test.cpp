// The example list and form driven as a user would: the pattern of every window test.

#include "tests/platform/ui/example_windows.h"

#include "platform/rt/messages.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QTableView>

#include <gtest/gtest.h>

namespace
{

QStringList column(ui::WindowManager &w, int col)
{
    auto *view = qobject_cast<QTableView *>(w.control(QStringLiteral("List")));
    QStringList out;
    for (int r = 0; r < view->model()->rowCount(); ++r)
        out.append(view->model()->index(r, col).data().toString());
    return out;
}

QString highlightedCode(ui::WindowManager &w)
{
    auto *view = qobject_cast<QTableView *>(w.control(QStringLiteral("List")));
    return view->model()->index(view->currentIndex().row(), 0).data().toString();
}

class ExampleWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        data = &ctx.attach(std::make_shared<example::ExampleData>());
        data->area->add({ "O1", "NORTH", "Northern region", "5.5", "80000", "A" });
        data->area->add({ "O2", "SOUTH", "Southern region", "7", "0", "I" });
        data->area->add({ "O3", "EAST", "Eastern region", "0", "0", "A" });
    }

    ui::WindowContext ctx;
    example::ExampleData *data = nullptr;
    rt::ScriptedMessages messages;
    ui::ScriptedWindows windows;
};

TEST_F(ExampleWindows, ListShowsAreasInCodeOrderWithTheirPictures)
{
    windows.on(QStringLiteral("BrowseArea"), [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Areas"));
        EXPECT_EQ(column(w, 0), (QStringList { "EAST", "NORTH", "SOUTH" }));
        EXPECT_EQ(column(w, 2), (QStringList { "0.000", "5.500", "7.000" }));
        EXPECT_EQ(column(w, 3), (QStringList { "Active", "Active", "Inactive" }));
        w.press(QStringLiteral("Close"));
    });
    example::BrowseArea(ctx);
    EXPECT_EQ(ctx.GLOBALRESPONSE(), ui::RequestCompleted);
}

TEST_F(ExampleWindows, InsertThroughTheFormAddsTheRecordAndHighlightsIt)
{
    std::unique_ptr<ui::WindowManager> list = example::makeBrowseArea(ctx);
    ASSERT_TRUE(list->open());
    windows.on(QStringLiteral("UpdateArea"), [](ui::WindowManager &f) {
        EXPECT_EQ(f.title(), QStringLiteral("Adding a Area Record"));
        EXPECT_FALSE(f.isEnabled(QStringLiteral("OK")));
        f.setFieldText(QStringLiteral("CODE"), QStringLiteral("WEST"));
        f.setFieldText(QStringLiteral("DESC1"), QStringLiteral("Western region"));
        EXPECT_TRUE(f.isEnabled(QStringLiteral("OK")));
        f.setFieldText(QStringLiteral("RATE"), QStringLiteral("12.25"));
        f.setFieldText(QStringLiteral("START_DATE"), QStringLiteral("15/03/2020"));
        EXPECT_TRUE(f.press(QStringLiteral("OK")));
    });
    list->press(QStringLiteral("Insert"));
    const QStringList codes = column(*list, 0);
    const QString highlighted = highlightedCode(*list);
    list->close();

    EXPECT_EQ(codes, (QStringList { "EAST", "NORTH", "SOUTH", "WEST" }));
    EXPECT_EQ(highlighted, QStringLiteral("WEST"));
    ASSERT_EQ(data->area->count(), 4);
    ui::MemoryTable &t = *data->area;
    const QStringList west = t.row(t.ids().back());
    EXPECT_EQ(west.at(t.indexOf("RATE")), QStringLiteral("12.250"));
    EXPECT_EQ(west.at(t.indexOf("STATUS")), QStringLiteral("A")); // primed
    EXPECT_FALSE(west.at(t.indexOf("OID")).isEmpty()); // primed
    EXPECT_NE(west.at(t.indexOf("START_DATE")), QStringLiteral("0"));
}

TEST_F(ExampleWindows, SelectModeReturnsTheChosenRowInTheBuffer)
{
    ctx.GLOBALREQUEST() = ui::SelectRecord;
    windows.on(QStringLiteral("BrowseArea"), [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Select an Area"));
        EXPECT_TRUE(w.isVisible(QStringLiteral("Select")));
        EXPECT_TRUE(w.isVisible(QStringLiteral("Cancel")));
        EXPECT_FALSE(w.isVisible(QStringLiteral("Close")));
        w.setFieldText(QStringLiteral("Find"), QStringLiteral("no"));
        w.press(QStringLiteral("Select"));
    });
    example::BrowseArea(ctx);
    EXPECT_EQ(ctx.GLOBALRESPONSE(), ui::RequestCompleted);
    EXPECT_EQ(data->area->record().text(QStringLiteral("CODE")), QStringLiteral("NORTH"));
}

TEST_F(ExampleWindows, RefusedButtonLeavesTheListAsItWas)
{
    data->mayChange = false;
    std::unique_ptr<ui::WindowManager> list = example::makeBrowseArea(ctx);
    ASSERT_TRUE(list->open());
    list->press(QStringLiteral("Delete"));
    EXPECT_TRUE(windows.opened().isEmpty());
    EXPECT_EQ(messages.count(), 1);
    EXPECT_TRUE(messages.last().text.startsWith(QStringLiteral("User has no access to this function.")));
    EXPECT_EQ(data->area->count(), 3);
    list->close();
}

TEST_F(ExampleWindows, MemberValidationKeepsTheFormOpenWithTheEnteredValues)
{
    std::unique_ptr<ui::WindowManager> list = example::makeBrowseArea(ctx);
    ASSERT_TRUE(list->open());
    windows.on(QStringLiteral("UpdateArea"), [this](ui::WindowManager &f) {
        EXPECT_EQ(f.title(), QStringLiteral("Changing a Area Record"));
        EXPECT_EQ(f.fieldText(QStringLiteral("CODE")), QStringLiteral("EAST"));
        f.setFieldText(QStringLiteral("RATE"), QStringLiteral("150"));
        f.press(QStringLiteral("OK"));
        EXPECT_TRUE(f.isOpen());
        EXPECT_EQ(messages.last().text, QStringLiteral("The rate cannot be above 100."));
        EXPECT_EQ(f.fieldText(QStringLiteral("RATE")), QStringLiteral("150"));
        f.press(QStringLiteral("Cancel"));
    });
    list->press(QStringLiteral("Change"));
    EXPECT_EQ(windows.opened(), QStringList { QStringLiteral("UpdateArea") });
    EXPECT_EQ(column(*list, 2).first(), QStringLiteral("0.000"));
    list->close();
}

TEST_F(ExampleWindows, StartedFromTheMenuTheListHasAContextOfItsOwn)
{
    ui::WindowContext::setStartHook([](ui::WindowContext &c) { c.attach(std::make_shared<example::ExampleData>()); });
    const int thread = ui::WindowManager::startThread(example::makeBrowseArea);
    ui::WindowContext::setStartHook({});
    ASSERT_NE(thread, 0);
    EXPECT_NE(thread, ctx.threadNo());
    ui::WindowContext *own = ui::WindowContext::find(thread);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own->find<example::ExampleData>(), data);

    // Closing the window ends its context.
    QWidget *window = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("BrowseArea") && w->isVisible())
            window = w;
    ASSERT_NE(window, nullptr);
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ui::WindowContext::find(thread), nullptr);
}

} // namespace
