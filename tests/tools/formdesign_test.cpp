// The design window of a print form: its canvas, the hit rules, moving and saving.
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/sysctrl.h"
#include "data/dictionary/tables/sysstdfl.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "tools/formdesign.h"
#include "tools/formlayoutframe.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kmdata;

namespace
{

class Design : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    abc::Context ctx { kmdata::registry() };
    rt::ScriptedMessages boxes;

    void SetUp() override { SetFormFileNames(dir.path()); ASSERT_TRUE(GV_CHKOPEN.OPENFILE(Access_SYSCTRL(ctx)).ok()); }

    int add(int form, const QString &name, int kind, int x, int y, int w = 0, int h = 0, const QString &text = {}, int section = 1)
    {
        auto &scn = SYSCTRL_RECORD(ctx);
        Access_SYSCTRL(ctx).clearBuffer();
        scn.TRAN_NO = form;
        scn.FLDNAME = name;
        scn.FLDTYPE = std::uint8_t(kind);
        scn.XPOS = x;
        scn.YPOS = y;
        scn.WIDTH = w;
        scn.HEIGHT = h;
        scn.TEXTLINE = text;
        scn.RPTSEC = std::uint8_t(section);
        scn.STAT = 1;
        EXPECT_TRUE(Access_SYSCTRL(ctx).insert().ok());
        return scn.ITEMNO;
    }
    // The form's records as "name kind x,y section", in item order.
    QStringList rows(int form)
    {
        QStringList out;
        auto &scn = SYSCTRL_RECORD(ctx);
        abc::FileManager &f = Access_SYSCTRL(ctx);
        f.clearBuffer();
        scn.TRAN_NO = form;
        f.setFrom(f.info().keyIndex("TRAN_NO_KEY"), 1);
        while (f.next().ok() && int(scn.TRAN_NO.value().toDouble()) == form)
            out.append(QStringLiteral("%1 %2 %3,%4 %5")
                           .arg(rt::clip(scn.FLDTYPE == 2 ? scn.TEXTLINE.str() : scn.FLDNAME.str()))
                           .arg(scn.FLDTYPE)
                           .arg(int(scn.XPOS.value().toDouble()))
                           .arg(int(scn.YPOS.value().toDouble()))
                           .arg(scn.RPTSEC));
        return out;
    }
    static QString descAt(FormDesignWindow &w, QPointF p)
    {
        const int i = w.hitAt(p);
        return i < 0 ? QString() : w.controls()[size_t(i)].desc;
    }
};

TEST(DesignCaption, ADataFieldShowsItsNamePaddedByAnSPicture)
{
    EXPECT_EQ(FormDesignWindow::fieldCaption(QStringLiteral("Amount"), QStringLiteral("@s20")),
        u'[' + QStringLiteral("Amount").leftJustified(18) + u']');
    EXPECT_EQ(FormDesignWindow::fieldCaption(QStringLiteral("Amount"), QStringLiteral("@n10.2")), QStringLiteral("[Amount]"));
}

TEST_F(Design, ControlsShowAtTheirStoredPositionAndOutlinesAreNotSelectable)
{
    add(1, QStringLiteral("Amount"), 1, 1000, 500, 0, 0, QStringLiteral("@n10.2"));
    add(1, QStringLiteral("_RB_DETAILAREA"), 4, 0, 2500, 8000, 4000);
    add(2, QStringLiteral("Other"), 1, 0, 0);
    FormDesignWindow w(QStringLiteral("10"), QStringLiteral("Invoice"), 1);
    ASSERT_TRUE(w.load());
    ASSERT_EQ(w.controls().size(), 1u);
    EXPECT_EQ(w.shownRect(w.controls()[0]).topLeft(), QPointF(52, 32));
    EXPECT_EQ(w.current(), 0);
}

TEST_F(Design, AFormWithoutControlsStartsFromItsStandardFields)
{
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(Access_SYSSTDFL(ctx)).ok());
    auto &sfl = SYSSTDFL_RECORD(ctx);
    Access_SYSSTDFL(ctx).clearBuffer();
    sfl.FORMTYPE = 12;
    sfl.FLDNAME = QStringLiteral("Customer");
    sfl.FLDTYPE = 1;
    sfl.XPOS = 500;
    ASSERT_TRUE(Access_SYSSTDFL(ctx).insert().ok());
    {
        FormDesignWindow w(QStringLiteral("12"), QStringLiteral("Quote"), 7);
        ASSERT_TRUE(w.load());
        ASSERT_EQ(w.controls().size(), 1u);
        EXPECT_EQ(w.controls()[0].desc, QStringLiteral("Customer"));
    }
    // Closed with No, the copy stays.
    EXPECT_EQ(rows(7), (QStringList { "Customer 1 500,0 0" }));
}

TEST_F(Design, ClicksHitInsideForTextAndLinesAndOnTheBorderForBoxes)
{
    add(1, QStringLiteral("Box"), 4, 1000, 1000, 2000, 2000); // shown 52..132
    add(1, QStringLiteral("Total"), 2, 1500, 1500, 0, 0, QStringLiteral("Total")); // shown from 72
    add(1, QStringLiteral("Line"), 3, 0, 5000, 1500, 0); // shown 12..72 at 212
    add(1, QStringLiteral("Under"), 2, 250, 5000, 0, 0, QStringLiteral("Under")); // overlaps the line
    FormDesignWindow w(QStringLiteral("10"), QStringLiteral("Invoice"), 1);
    ASSERT_TRUE(w.load());
    const struct {
        QPointF at;
        const char *hit;
    } cases[] = {
        { { 73, 73 }, "Total" }, // a string inside a box
        { { 100, 100 }, "" }, // inside the box, on nothing
        { { 52, 100 }, "Box" }, // its left edge
        { { 100, 132 }, "Box" }, // its bottom edge
        { { 40, 212 }, "Line" }, // a line of height 0, on its row; it sorts before the string under it
        { { 40, 214 }, "Under" },
        { { 80, 230 }, "" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(descAt(w, c.at), QString::fromLatin1(c.hit)) << c.at.x() << "," << c.at.y();
}

TEST_F(Design, DraggingAgainstTheRightEdgeStillMovesDownAndKeysMoveByOneUnit)
{
    add(1, QStringLiteral("Box"), 4, 1000, 1000, 1000, 1000); // shown 52..92
    FormDesignWindow w(QStringLiteral("10"), QStringLiteral("Invoice"), 1);
    ASSERT_TRUE(w.load());
    w.pressAt({ 52, 60 }); // on the left edge, 8 below the corner
    w.moveTo({ 330, 68 }); // left 330: right edge 370, allowed
    w.moveTo({ 340, 100 }); // right edge would be 380: held across, moves down
    w.release();
    const DesignControl &c = w.controls()[0];
    EXPECT_EQ(c.xpos, (330 - 12) * 25);
    EXPECT_EQ(c.ypos, (92 - 12) * 25);
    w.moveBy(1, 0); // right edge 371: allowed
    w.moveBy(1, 0); // 372: held
    w.moveBy(0, -1);
    EXPECT_EQ(w.controls()[0].xpos, (331 - 12) * 25);
    EXPECT_EQ(w.controls()[0].ypos, (91 - 12) * 25);
}

TEST_F(Design, PlacingMakesTheNewControlCurrentAndOnlyDataFieldsAskBeforeDelete)
{
    add(1, QStringLiteral("Amount"), 1, 1000, 500, 0, 0, QStringLiteral("@s10"));
    FormDesignWindow w(QStringLiteral("10"), QStringLiteral("Invoice"), 1);
    ASSERT_TRUE(w.load());
    w.startPlacing(2);
    w.pressAt({ 100, 100 });
    ASSERT_EQ(w.controls().size(), 2u);
    EXPECT_EQ(w.controls()[size_t(w.current())].xpos, (100 - 12) * 25);
    EXPECT_EQ(w.controls()[size_t(w.current())].desc, QStringLiteral("String"));
    EXPECT_TRUE(w.removeCurrent());
    EXPECT_EQ(boxes.count(), 0);
    // The data field is current again; No keeps it.
    boxes.answer(rt::Button::No);
    EXPECT_FALSE(w.removeCurrent());
    EXPECT_TRUE(boxes.last().text.startsWith(QStringLiteral("Confirm to delete data field control?")));
    boxes.answer(rt::Button::Yes);
    EXPECT_TRUE(w.removeCurrent());
    EXPECT_TRUE(w.controls().empty());
}

TEST_F(Design, SaveWritesMovesNewAndRemovedControlsAndKeepsSettingsRecords)
{
    add(1, QStringLiteral("Amount"), 1, 1000, 500, 0, 0, QStringLiteral("@n10.2"));
    add(1, QStringLiteral("Box"), 4, 1000, 1000, 1000, 1000);
    add(1, QStringLiteral("Page total"), 2, 0, 9000, 0, 0, QStringLiteral("Page total"), 7);
    add(1, QStringLiteral("_PAPERSIZE"), 100, 0, 0);
    FormDesignWindow w(QStringLiteral("40"), QStringLiteral("Invoice"), 1);
    ASSERT_TRUE(w.load());
    ASSERT_EQ(w.controls()[0].desc, QStringLiteral("Amount"));
    w.moveBy(1, 1);
    w.pressAt({ 52, 60 });
    w.release();
    ASSERT_EQ(w.controls()[size_t(w.current())].desc, QStringLiteral("Box"));
    ASSERT_TRUE(w.removeCurrent());
    w.place(2, { 112, 32 });
    ASSERT_TRUE(w.save());
    EXPECT_EQ(rows(1), (QStringList { "Amount 1 1025,525 1", "Page total 2 0,9000 7", "_PAPERSIZE 100 0,0 1",
                           "String 2 2500,500 1" }));
}

TEST_F(Design, AFailedSaveWritesNothingAndKeepsTheWindowOpen)
{
    add(1, QStringLiteral("Amount"), 1, 1000, 500, 0, 0, QStringLiteral("@n10.2"));
    const QStringList before = rows(1);
    FormDesignWindow w(QStringLiteral("10"), QStringLiteral("Invoice"), 1);
    ASSERT_TRUE(w.load());
    w.moveBy(1, 0);
    w.place(2, { 0, 0 }); // left of the page: the record refuses it
    w.show();
    boxes.answer(rt::Button::Yes).answer(rt::Button::Ok);
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(boxes.texts().contains(QStringLiteral("Unable to update sysctrl.")));
    EXPECT_EQ(rows(1), before);
    // No closes without saving.
    boxes.answer(rt::Button::No);
    EXPECT_TRUE(w.close());
    EXPECT_EQ(rows(1), before);
}

TEST_F(Design, EachWindowKeepsItsOwnControlsAndAFormOpensOnce)
{
    add(1, QStringLiteral("First"), 2, 0, 0, 0, 0, QStringLiteral("First"));
    add(2, QStringLiteral("Second"), 2, 0, 0, 0, 0, QStringLiteral("Second"));
    FormDesignWindow::start(nullptr, QStringLiteral("10"), QStringLiteral("A"), 1);
    FormDesignWindow *a = FormDesignWindow::openOn(1);
    ASSERT_TRUE(a);
    FormDesignWindow::start(nullptr, QStringLiteral("10"), QStringLiteral("A"), 1);
    EXPECT_EQ(FormDesignWindow::openOn(1), a);
    FormDesignWindow::start(nullptr, QStringLiteral("10"), QStringLiteral("B"), 2);
    FormDesignWindow *b = FormDesignWindow::openOn(2);
    ASSERT_TRUE(b);
    EXPECT_EQ(a->controls().size(), 1u);
    EXPECT_EQ(b->controls()[0].desc, QStringLiteral("Second"));
    boxes.answer(rt::Button::No).answer(rt::Button::No);
    a->close();
    b->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(FormDesignWindow::openOn(1));
}

} // namespace
