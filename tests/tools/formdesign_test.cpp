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
#include "tools/formproperty.h"
#include "tools/formsetup.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGraphicsRectItem>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <QGraphicsPixmapItem>
#include <QImage>

#include <gtest/gtest.h>

using namespace kmdata;

namespace
{

// Fixture for the design window. Tests write control records with add(), open a window on the form
// number and work it through its public calls; rows() then reads back what was stored. Stored
// positions and canvas positions differ: canvas = stored / 25 + 12, so 1000 shows at 52 and 500 at
// 32. The controls of a window are kept sorted by description, which is why the tests can name
// them by index.
class Design : public ::testing::Test
{
protected:
    // Declared before ctx so that it is destroyed after it: the data files lie in this directory
    // and must not lose it while the context still exists.
    QTemporaryDir dir;
    abc::Context ctx { kmdata::registry() };
    // Takes the place of the user at message boxes and file dialogs. Answers are queued before the
    // call that asks, and the texts shown can be read afterwards.
    rt::ScriptedMessages boxes;

    // The file names must point into the temporary directory before the table is opened. Only
    // SYSCTRL is opened here; a test that writes to another table opens it itself.
    void SetUp() override { SetFormFileNames(dir.path()); ASSERT_TRUE(GV_CHKOPEN.OPENFILE(Access_SYSCTRL(ctx)).ok()); }

    int add(int form, const QString &name, int kind, int x, int y, int w = 0, int h = 0, const QString &text = {}, int section = 1,
        int stat = 1, int setting = 0)
    {
        auto &scn = SYSCTRL_RECORD(ctx);
        // Clearing comes before the assignments, so nothing of the record added before survives in
        // a field that is not set here.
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
        scn.STAT = std::uint8_t(stat);
        scn.SYSTEM3 = setting;
        EXPECT_TRUE(Access_SYSCTRL(ctx).insert().ok());
        // The item number is not set above; the insert assigns it, and it can be read from the
        // buffer right after.
        return scn.ITEMNO;
    }
    // The form's records as "name kind x,y section", in item order.
    QStringList rows(int form)
    {
        QStringList out;
        auto &scn = SYSCTRL_RECORD(ctx);
        abc::FileManager &f = Access_SYSCTRL(ctx);
        // The cleared buffer and the form number make the starting point in the key. Reading on
        // from there does not stop at the end of the form, so the loop compares the form number
        // itself, and it also ends when no record is left.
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
        // No hit is a negative index. The null QString returned for it equals the empty text that
        // the tables of expected hits use.
        return i < 0 ? QString() : w.controls()[size_t(i)].desc;
    }
};

TEST(DesignCaption, ADataFieldShowsItsNamePaddedByAnSPicture)
{
    // The brackets count towards the width of the picture: for "@s20" the name is padded to 18,
    // which makes 20 with both brackets. A numeric picture, as in the second case, gives no
    // padding.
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
    // Three records, one control: the "_RB_DETAILAREA" record becomes an outline and is kept apart
    // from the controls, and the last record belongs to form 2.
    ASSERT_EQ(w.controls().size(), 1u);
    EXPECT_EQ(w.shownRect(w.controls()[0]).topLeft(), QPointF(52, 32));
    // After loading, the first control is current without any click.
    EXPECT_EQ(w.current(), 0);
}

// Form 7 has no records of its own, so load() fills it from the standard fields whose form type
// matches the window's, here 12. The copy is written to the table while loading, not at the first
// save, and so it outlives a window that is never saved.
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
        // The inner block ends the window before the table is read, which shows that the record
        // does not depend on it. The section in the expected row is 0 because the standard field
        // was stored without one.
        FormDesignWindow w(QStringLiteral("12"), QStringLiteral("Quote"), 7);
        ASSERT_TRUE(w.load());
        ASSERT_EQ(w.controls().size(), 1u);
        EXPECT_EQ(w.controls()[0].desc, QStringLiteral("Customer"));
    }
    // Closed with No, the copy stays.
    EXPECT_EQ(rows(7), (QStringList { "Customer 1 500,0 0" }));
}

// The hit rule depends on the kind of control: strings and lines are hit anywhere in their
// rectangle, a box only on its border, so that what lies inside a box can still be picked. Where
// two controls overlap, the first in the sorted order wins.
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

// Each axis is checked by itself, so a move that is stopped sideways is still carried out
// downwards. A move past the limit is dropped rather than shortened: the box stays at left 330,
// though 331 would also fit.
TEST_F(Design, DraggingAgainstTheRightEdgeStillMovesDownAndKeysMoveByOneUnit)
{
    add(1, QStringLiteral("Box"), 4, 1000, 1000, 1000, 1000); // shown 52..92
    FormDesignWindow w(QStringLiteral("10"), QStringLiteral("Invoice"), 1);
    ASSERT_TRUE(w.load());
    // The distance between the press and the corner is kept for the whole drag. Pressed 8 below
    // the top, the box gets its top at 92 when the mouse is at 100.
    w.pressAt({ 52, 60 }); // on the left edge, 8 below the corner
    w.moveTo({ 330, 68 }); // left 330: right edge 370, allowed
    w.moveTo({ 340, 100 }); // right edge would be 380: held across, moves down
    w.release();
    const DesignControl &c = w.controls()[0];
    EXPECT_EQ(c.xpos, (330 - 12) * 25);
    EXPECT_EQ(c.ypos, (92 - 12) * 25);
    // The box is 40 wide, so from left 330 one step brings its right edge to 371, the last place
    // allowed. A step of moveBy is one canvas unit, or 25 in the stored position.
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
    // Placing takes two steps: this call only chooses the kind, and the next press on the canvas
    // creates the control there. The press at 100 is stored as (100 - 12) * 25 = 2200.
    w.startPlacing(2);
    w.pressAt({ 100, 100 });
    ASSERT_EQ(w.controls().size(), 2u);
    EXPECT_EQ(w.controls()[size_t(w.current())].xpos, (100 - 12) * 25);
    EXPECT_EQ(w.controls()[size_t(w.current())].desc, QStringLiteral("String"));
    EXPECT_TRUE(w.removeCurrent());
    // A string is deleted without a question, so no box may have appeared yet.
    EXPECT_EQ(boxes.count(), 0);
    // The data field is current again; No keeps it.
    boxes.answer(rt::Button::No);
    EXPECT_FALSE(w.removeCurrent());
    EXPECT_TRUE(boxes.last().text.startsWith(QStringLiteral("Confirm to delete data field control?")));
    boxes.answer(rt::Button::Yes);
    EXPECT_TRUE(w.removeCurrent());
    EXPECT_TRUE(w.controls().empty());
}

// Saving has to update, add and delete in one go. "Amount" moves one canvas unit each way, which
// adds 25 to both positions; "Box" is removed; a string placed at 112,32 is stored at 2500,500.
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
    // A press on the left edge selects the box, as removeCurrent() works on the current control
    // only. The release follows at once, so nothing is dragged.
    w.pressAt({ 52, 60 });
    w.release();
    ASSERT_EQ(w.controls()[size_t(w.current())].desc, QStringLiteral("Box"));
    ASSERT_TRUE(w.removeCurrent());
    w.place(2, { 112, 32 });
    ASSERT_TRUE(w.save());
    // The rows come in item order, so the new string is last, with the next number. The settings
    // record keeps its number but is written anew by the save: added at 0,0, it reads 3500,1500
    // afterwards. "Page total", which was not touched, is unchanged.
    EXPECT_EQ(rows(1), (QStringList { "Amount 1 1025,525 1", "Page total 2 0,9000 7", "_PAPERSIZE 100 3500,1500 1",
                           "String 2 2500,500 1" }));
}

// A save is all or nothing. The move of "Amount" would be valid by itself, but the string at
// canvas 0,0 would be stored at (0 - 12) * 25 = -300 and is refused, so the move must not reach
// the table either.
TEST_F(Design, AFailedSaveWritesNothingAndKeepsTheWindowOpen)
{
    add(1, QStringLiteral("Amount"), 1, 1000, 500, 0, 0, QStringLiteral("@n10.2"));
    const QStringList before = rows(1);
    FormDesignWindow w(QStringLiteral("10"), QStringLiteral("Invoice"), 1);
    ASSERT_TRUE(w.load());
    w.moveBy(1, 0);
    w.place(2, { 0, 0 }); // left of the page: the record refuses it
    w.show();
    // Two answers for one close: Yes to the question whether to save, then Ok to the message that
    // the save failed. The close is then given up, so the changes are not lost.
    boxes.answer(rt::Button::Yes).answer(rt::Button::Ok);
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(boxes.texts().contains(QStringLiteral("Unable to update sysctrl.")));
    EXPECT_EQ(rows(1), before);
    // No closes without saving.
    boxes.answer(rt::Button::No);
    EXPECT_TRUE(w.close());
    EXPECT_EQ(rows(1), before);
}

// Starting a form that is already open must lead back to its window; a second window would edit
// the same records. Different forms open side by side, each with its own list of controls.
TEST_F(Design, EachWindowKeepsItsOwnControlsAndAFormOpensOnce)
{
    add(1, QStringLiteral("First"), 2, 0, 0, 0, 0, QStringLiteral("First"));
    add(2, QStringLiteral("Second"), 2, 0, 0, 0, 0, QStringLiteral("Second"));
    FormDesignWindow::start(nullptr, QStringLiteral("10"), QStringLiteral("A"), 1);
    FormDesignWindow *a = FormDesignWindow::openOn(1);
    ASSERT_TRUE(a);
    FormDesignWindow::start(nullptr, QStringLiteral("10"), QStringLiteral("A"), 1);
    // The same pointer shows that the second start did not replace the window.
    EXPECT_EQ(FormDesignWindow::openOn(1), a);
    FormDesignWindow::start(nullptr, QStringLiteral("10"), QStringLiteral("B"), 2);
    FormDesignWindow *b = FormDesignWindow::openOn(2);
    ASSERT_TRUE(b);
    EXPECT_EQ(a->controls().size(), 1u);
    EXPECT_EQ(b->controls()[0].desc, QStringLiteral("Second"));
    boxes.answer(rt::Button::No).answer(rt::Button::No);
    a->close();
    b->close();
    // A closed window is deleted only when its deferred delete event is handled. No event loop
    // runs in the test, so the event is sent by hand; after it the pointers a and b must not be
    // used.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(FormDesignWindow::openOn(1));
}

// The modal window the design window is about to open, filled in once it shows.
template <class Dialog, class Fill>
void whenOpen(Fill fill)
{
    // Must be called before the action that opens the window. The timer waits until the modal
    // window runs its own event loop and fires there, after whenOpen has returned, which is why
    // fill is captured by value. The fill has to end with accept() or reject(), or the modal loop
    // would never finish.
    QTimer::singleShot(0, [fill] {
        auto *d = dynamic_cast<Dialog *>(QApplication::activeModalWidget());
        if (!d) {
            ADD_FAILURE() << "the window did not open";
            // If another modal window came up instead, it is closed, so that the test fails here
            // and does not hang.
            if (QWidget *other = QApplication::activeModalWidget())
                other->close();
            return;
        }
        fill(*d);
    });
}

void edit(PropertyBox *box, const char *name, const QString &text)
{
    QLineEdit *e = box->field(QString::fromLatin1(name));
    ASSERT_TRUE(e) << name;
    e->setText(text);
    // Setting the text from code does not emit editingFinished, which Qt sends only for the user's
    // Enter or loss of focus. Without this signal the property box would not take the new value.
    Q_EMIT e->editingFinished();
}

// Each row names the entries that must be enabled for one combination. Text is closed only to a
// memo, Browse open only to an image, and a size belongs to lines, boxes, memos and images. The
// pairs that differ only in form type show its effect: a string gets the end-of-page box under
// "40" but not "10", and a data field in section 4 gets the line number under "17" but not "20".
TEST(PropertySetUp, FollowsTheKindTheSectionAndTheFormType)
{
    const struct {
        int kind, section;
        const char *formType, *title, *control;
        bool text, browse, size, justification, active, endOfPage, line;
    } cases[] = {
        { 2, 1, "40", "Property - String", "", true, false, false, true, false, true, false },
        { 2, 1, "10", "Property - String", "", true, false, false, true, false, false, false },
        { 1, 1, "40", "Property - Data Field", "", true, false, false, true, true, false, false },
        { 1, 4, "17", "Property - Data Field", "Detail Line", true, false, false, true, true, false, true },
        { 1, 4, "20", "Property - Data Field", "Detail Line", true, false, false, true, true, false, false },
        { 5, 4, "40", "Property - MEMO Data Field", "Detail Line", false, false, true, false, true, false, true },
        { 3, 4, "10", "Property - Line", "", true, false, true, false, false, false, false },
        { 4, 1, "40", "Property - Box", "", true, false, true, false, false, true, false },
        { 6, 1, "40", "Property - Image", "", true, true, true, false, false, true, false },
    };
    for (const auto &c : cases) {
        // A new box for every case, so no state enabled by the case before can hide a mistake.
        PropertyBox box(QString::fromLatin1(c.formType), nullptr);
        DesignControl entry;
        entry.kind = c.kind;
        entry.section = c.section;
        entry.desc = QStringLiteral("Item");
        box.showEntry({ entry.desc }, 0, entry);
        const QString where = QStringLiteral("kind %1 section %2 type %3").arg(c.kind).arg(c.section).arg(QString::fromLatin1(c.formType));
        EXPECT_EQ(box.windowTitle(), QString::fromLatin1(c.title)) << qPrintable(where);
        EXPECT_EQ(box.controlText()->text(), QString::fromLatin1(c.control)) << qPrintable(where);
        EXPECT_EQ(box.field(QStringLiteral("Text"))->isEnabled(), c.text) << qPrintable(where);
        EXPECT_EQ(box.browseButton()->isEnabled(), c.browse) << qPrintable(where);
        EXPECT_EQ(box.field(QStringLiteral("Width"))->isEnabled(), c.size) << qPrintable(where);
        EXPECT_EQ(box.justification()->button(0)->isEnabled(), c.justification) << qPrintable(where);
        EXPECT_EQ(box.activeBox()->isEnabled(), c.active) << qPrintable(where);
        EXPECT_EQ(box.endOfPageBox()->isEnabled(), c.endOfPage) << qPrintable(where);
        EXPECT_EQ(box.field(QStringLiteral("Line"))->isEnabled(), c.line) << qPrintable(where);
        // The position can be edited for every kind, so it has no column in the table.
        EXPECT_TRUE(box.field(QStringLiteral("X"))->isEnabled());
    }
}

TEST_F(Design, ThePropertyListEditsTheCurrentControlAndFollowsIt)
{
    add(1, QStringLiteral("Address"), 1, 1000, 500, 0, 0, QStringLiteral("@s20"));
    add(1, QStringLiteral("Box"), 4, 1000, 1000, 1000, 1000);
    add(1, QStringLiteral("Line"), 3, 0, 5000, 1500, 0);
    add(1, QStringLiteral("Total"), 2, 1500, 1500, 0, 0, QStringLiteral("Total"));
    FormDesignWindow w(QStringLiteral("10"), QStringLiteral("Invoice"), 1);
    ASSERT_TRUE(w.load());
    PropertyBox *box = w.propertyBox();
    EXPECT_EQ(box->list()->count(), 4);
    EXPECT_EQ(box->entry().desc, QStringLiteral("Address"));

    // A data field's picture must begin with "@".
    edit(box, "Text", QStringLiteral("s30"));
    EXPECT_EQ(boxes.last().text, QStringLiteral("For data field text format must begin with @"));
    // The entry is corrected as well as reported: "s30" is stored with the "@" put in front. The
    // second edit already has it and must pass without a box.
    EXPECT_EQ(w.controls()[0].textLine, QStringLiteral("@s30"));
    boxes.clear();
    edit(box, "Text", QStringLiteral("@n10.2"));
    EXPECT_EQ(boxes.count(), 0);
    EXPECT_EQ(w.controls()[0].textLine, QStringLiteral("@n10.2"));

    // A box's size is never negative; a line's may be.
    box->choose(1);
    ASSERT_EQ(w.current(), 1);
    edit(box, "Width", QStringLiteral("-100"));
    EXPECT_EQ(boxes.last().text, QStringLiteral("Width cannot be negative value"));
    EXPECT_EQ(w.controls()[1].width, 1000);
    // The refused value is also taken out of the entry, which shows the stored width again.
    EXPECT_EQ(box->field(QStringLiteral("Width"))->text(), QStringLiteral("1000"));
    edit(box, "Height", QStringLiteral("2000"));
    EXPECT_EQ(w.controls()[1].height, 2000);
    box->choose(2);
    // The box left by the refused width is cleared first, so that the count of 0 below speaks only
    // of the line.
    boxes.clear();
    edit(box, "Width", QStringLiteral("-100"));
    EXPECT_EQ(boxes.count(), 0);
    EXPECT_EQ(w.controls()[2].width, -100);

    // A string renamed from Total to Amount moves to its place and stays current.
    box->choose(3);
    edit(box, "Text", QStringLiteral("Amount"));
    // The description of a string follows its text, so the edit changes the sort order to Address,
    // Amount, Box, Line. The control goes from index 3 to 1, and both the current index and the
    // selected row have to follow; otherwise the next edit would change a different control.
    ASSERT_EQ(w.current(), 1);
    EXPECT_EQ(w.controls()[1].desc, QStringLiteral("Amount"));
    EXPECT_EQ(box->list()->currentRow(), 1);
    EXPECT_EQ(box->list()->item(1)->text(), QStringLiteral("Amount"));
    edit(box, "X", QStringLiteral("2500"));
    EXPECT_EQ(w.shownRect(w.controls()[1]).left(), 2500 / 25 + 12);

    // There are four rows, so 7 is outside the list: it is reported and the current control stays
    // as it was.
    box->choose(7);
    EXPECT_EQ(boxes.last().text, QStringLiteral("Unable to retrieve list box item."));
    EXPECT_EQ(w.current(), 1);
}

TEST_F(Design, AnImageTakesItsFileFromTheFileDialog)
{
    add(1, QStringLiteral("Logo"), 6, 1000, 1000, 1000, 1000, QStringLiteral("Image.jpg"));
    FormDesignWindow w(QStringLiteral("10"), QStringLiteral("Invoice"), 1);
    ASSERT_TRUE(w.load());
    // The answer is queued before the click, because the file dialog is asked for during it. Only
    // the path is checked, as text.
    boxes.answerFile(QStringLiteral("/pictures/logo.gif"));
    w.propertyBox()->browseButton()->click();
    ASSERT_EQ(boxes.fileRequests().size(), 1);
    EXPECT_EQ(boxes.fileRequests()[0].title, QStringLiteral("Select A Image File"));
    EXPECT_EQ(boxes.fileRequests()[0].filter, QStringLiteral("JPG|*.jpg|GIF|*.gif|BMP|*.bmp|All Files|*.*"));
    EXPECT_EQ(w.controls()[0].textLine, QStringLiteral("/pictures/logo.gif"));
}

// In sorted order the controls are Logo 0, Notes 1 and Plain 2. All sizes are stored values
// divided by 25, without the margin of 12: the memo's 4000 by 500 shows as 160 by 20.
TEST_F(Design, AMemoTakesItsStoredSizeAndAnImageShowsItsPictureOnOpeningAndAfterAChange)
{
    QImage red(8, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString logo = dir.filePath(QStringLiteral("logo.png"));
    ASSERT_TRUE(red.save(logo));
    add(1, QStringLiteral("Notes"), 5, 1000, 1000, 4000, 500);
    add(1, QStringLiteral("Logo"), 6, 1000, 3000, 1000, 1000, logo);
    add(1, QStringLiteral("Plain"), 6, 3000, 3000, 2000, 1000, QStringLiteral("Image.jpg"));
    FormDesignWindow w(QStringLiteral("10"), QStringLiteral("Invoice"), 1);
    ASSERT_TRUE(w.load());
    ASSERT_EQ(w.controls().size(), 3u);
    const DesignControl &shownLogo = w.controls()[0], &notes = w.controls()[1], &plain = w.controls()[2];
    ASSERT_EQ(notes.desc, QStringLiteral("Notes"));
    // The memo's rectangle is its stored width and height, however long its caption.
    EXPECT_EQ(w.shownRect(notes).size(), QSizeF(160, 20));
    // A point 150 to the right of the memo's corner is beyond its short caption but inside the 160
    // wide rectangle, so it must still hit.
    EXPECT_EQ(w.hitAt(QPointF(52 + 150, 52 + 10)), 1);
    // The picture fills the image control's rectangle.
    QGraphicsPixmapItem *picture = FormDesignWindow::pictureOf(shownLogo);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixmap().size(), QSize(8, 4));
    // The pixmap keeps its 8 by 4 pixels and the item is scaled to 40 by 40, without keeping the
    // proportions. The rectangle is mapped to the parent because the item's own one does not
    // include the scale.
    EXPECT_EQ(picture->mapRectToParent(picture->boundingRect()).size(), QSizeF(40, 40));
    ASSERT_TRUE(FormDesignWindow::pictureOf(plain));
    // A file that cannot be read still gives a picture item, only with an empty pixmap, so a file
    // chosen later has a place to appear.
    EXPECT_TRUE(FormDesignWindow::pictureOf(plain)->pixmap().isNull());
    // Naming a file in the property list shows its picture at once.
    w.setCurrent(2);
    boxes.answerFile(logo);
    w.propertyBox()->browseButton()->click();
    ASSERT_EQ(w.controls()[2].textLine, logo);
    // The item is asked for again after the change, since the earlier pointer belongs to another
    // control. The same picture now fills 80 by 40.
    picture = FormDesignWindow::pictureOf(w.controls()[2]);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixmap().size(), QSize(8, 4));
    EXPECT_EQ(picture->mapRectToParent(picture->boundingRect()).size(), QSizeF(80, 40));
}

// Two forms are compared: form 1 has one data field, while form 2 also has a detail area and a
// page setup record.
TEST_F(Design, TheMenuShowsWhatTheFormHas)
{
    add(1, QStringLiteral("Amount"), 1, 1000, 500);
    add(2, QStringLiteral("Amount"), 1, 1000, 500);
    add(2, QStringLiteral("_RB_DETAILAREA"), 4, 0, 2500, 8000, 4000, {}, 6);
    add(2, QStringLiteral("_PAPERSIZE"), 100, 0, 0);
    FormDesignWindow plain(QStringLiteral("20"), QStringLiteral("Statement"), 1);
    ASSERT_TRUE(plain.load());
    EXPECT_FALSE(plain.menuAction(QStringLiteral("Form Detail Line"))->isVisible());
    EXPECT_FALSE(plain.menuAction(QStringLiteral("Form Detail Area"))->isVisible());
    EXPECT_FALSE(plain.menuAction(QStringLiteral("Label Page Setup"))->isVisible());
    FormDesignWindow full(QStringLiteral("130"), QStringLiteral("Order"), 2);
    ASSERT_TRUE(full.load());
    // Form 2 was given no "_RB_DETAILLINE" record, so the menu entry does not depend on that
    // record alone.
    EXPECT_TRUE(full.menuAction(QStringLiteral("Form Detail Line"))->isVisible());
    EXPECT_TRUE(full.menuAction(QStringLiteral("Form Detail Area"))->isVisible());
    EXPECT_TRUE(full.menuAction(QStringLiteral("Label Page Setup"))->isVisible());
    for (const char *always : { "String", "Hide Not Active", "MassMove", "Show Property List", "Delete Control" })
        EXPECT_TRUE(full.menuAction(QString::fromLatin1(always))) << always;
    // "&Edit" opens on the clipboard's three items, each with its letter.
    auto *edit = full.findChild<QMenu *>(QStringLiteral("EditMenu"));
    ASSERT_TRUE(edit);
    QStringList texts;
    for (QAction *a : edit->actions())
        texts << a->text();
    EXPECT_EQ(texts.mid(0, 3), (QStringList { "Cu&t", "&Copy", "&Paste" }));
    // Paste puts the clipboard into the focused entry.
    QLineEdit entry;
    entry.show();
    entry.setFocus();
    // Paste goes to the widget that has the focus, so the entry is made active by hand. The check
    // of focusWidget() below confirms this before the action is triggered; without it a failed
    // paste could mean only that the focus was elsewhere.
    QApplication::setActiveWindow(&entry);
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    ASSERT_EQ(QApplication::focusWidget(), &entry);
    full.menuAction(QStringLiteral("Paste"))->trigger();
    EXPECT_EQ(entry.text(), QStringLiteral("pasted"));
}

TEST_F(Design, HideNotActiveHidesInactiveControlsAndTheStatusBarShowsTheCursor)
{
    add(1, QStringLiteral("Shown"), 2, 1000, 1000, 0, 0, QStringLiteral("Shown"));
    add(1, QStringLiteral("Asleep"), 2, 1000, 3000, 0, 0, QStringLiteral("Asleep"), 1, 0);
    FormDesignWindow w(QStringLiteral("10"), QStringLiteral("Invoice"), 1);
    ASSERT_TRUE(w.load());
    ASSERT_EQ(w.controls()[0].desc, QStringLiteral("Asleep"));
    // "Asleep" has its corner at 52,132, so this point lies just inside it. An inactive control is
    // shown and can be hit like any other until the menu entry hides it; once hidden it must not
    // catch clicks either.
    EXPECT_EQ(w.hitAt({ 53, 133 }), 0);
    w.menuAction(QStringLiteral("Hide Not Active"))->trigger();
    EXPECT_FALSE(w.controls()[0].item->isVisible());
    EXPECT_TRUE(w.controls()[1].item->isVisible());
    EXPECT_EQ(w.hitAt({ 53, 133 }), -1);
    w.menuAction(QStringLiteral("Hide Not Active"))->trigger();
    EXPECT_TRUE(w.controls()[0].item->isVisible());

    // The status bar shows stored units: (52 - 12) * 25 = 1000 and (32 - 12) * 25 = 500.
    w.canvasMove({ 52, 32 });
    EXPECT_EQ(w.statusText(), QStringLiteral("Cursor: 1000,500"));
}

TEST_F(Design, MassMoveStoresEachControlWhereItShows)
{
    add(1, QStringLiteral("Box"), 4, 7500, 500, 1000, 1000); // shown 312..352 across
    add(1, QStringLiteral("Total"), 2, 1000, 1000, 0, 0, QStringLiteral("Total"));
    FormDesignWindow w(QStringLiteral("10"), QStringLiteral("Invoice"), 1);
    ASSERT_TRUE(w.load());
    // Cancelled first, to show that the window's entries have no effect until it is accepted.
    whenOpen<ReportMassMove>([](ReportMassMove &d) { d.reject(); });
    w.editMassMove();
    EXPECT_EQ(w.controls()[0].xpos, 7500);

    whenOpen<ReportMassMove>([](ReportMassMove &d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Mass Move "));
        d.entry(QStringLiteral("X"))->setText(QStringLiteral("2000"));
        d.entry(QStringLiteral("Y"))->setText(QStringLiteral("-1000"));
        d.accept();
    });
    w.editMassMove();
    // The box is held at the right edge and the top: stored where it shows.
    EXPECT_EQ(w.controls()[0].xpos, (371 - 40 - 12) * 25);
    // The move of 2000 would bring the box from 312 to 392, with its right edge at 432. Unlike a
    // drag, the mass move shortens the step: the left edge goes to 371 - 40 = 331. Upwards 500 -
    // 1000 would be -500 and is held at 0.
    EXPECT_EQ(w.controls()[0].ypos, 0);
    EXPECT_EQ(w.shownRect(w.controls()[0]).right(), 371);
    // The string has room for the whole move, 1000 + 2000 across and 1000 - 1000 down, so one
    // control being held does not change the distance of the others.
    EXPECT_EQ(w.controls()[1].xpos, 3000);
    EXPECT_EQ(w.controls()[1].ypos, 0);
}

// Each window is built on a variable of the caller and writes to it only when accepted. The blocks
// share one page setup, so each starts from what the one before left; the first is cancelled, and
// the second therefore still finds a label width of 3500.
TEST(SetupWindows, OkWritesTheEntriesBackAndCancelLeavesThem)
{
    LabelPageSetup page;
    page.PRINTERTYPE = 2;
    {
        ReportPaperSetup d(page);
        EXPECT_EQ(d.entry(QStringLiteral("PaperWidth"))->text(), QStringLiteral("8500"));
        d.entry(QStringLiteral("LabelWidth"))->setText(QStringLiteral("4000"));
        d.reject();
        EXPECT_EQ(page.LABELWIDTH, 3500);
        // The printer type 2 survives Cancel, although the window has no choice for it; only OK
        // replaces it.
        EXPECT_EQ(page.PRINTERTYPE, 2);
    }
    {
        ReportPaperSetup d(page);
        d.entry(QStringLiteral("LabelWidth"))->setText(QStringLiteral("4000"));
        d.accept();
        EXPECT_EQ(page.LABELWIDTH, 4000);
        EXPECT_EQ(page.PRINTERTYPE, 0); // an unknown printer type is a laser or ink-jet
    }
    {
        ReportPaperSetup d(page);
        d.printer()->setCurrentIndex(1);
        d.accept();
        EXPECT_EQ(page.PRINTERTYPE, 1);
    }
    int blank = 0;
    {
        ReportDetailLine d(10, blank);
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Form Detail Line"));
        d.blankLineBox()->setChecked(true);
        d.accept();
        EXPECT_EQ(blank, 1);
    }
    // The starting values are not 0, so the result shows that the entries replace the old
    // distances and are not added to them.
    int x = 7, y = 8;
    ReportMassMove d(x, y);
    d.entry(QStringLiteral("X"))->setText(QStringLiteral("-500"));
    d.entry(QStringLiteral("Y"))->setText(QStringLiteral("250"));
    d.accept();
    EXPECT_EQ(x, -500);
    EXPECT_EQ(y, 250);
}

// Runs the three setup windows from the menu, saves, and reads the result in a second window,
// which can know the values only from the table.
TEST_F(Design, SaveKeepsTheOutlinesTheDetailLineAndThePageSetup)
{
    add(1, QStringLiteral("Amount"), 1, 1000, 500, 0, 0, QStringLiteral("@n10.2"));
    // The item numbers are kept to show later that the save updates these two records and does not
    // replace them with new ones.
    const int area = add(1, QStringLiteral("_RB_DETAILAREA"), 4, 0, 2500, 8000, 4000, {}, 6);
    const int line = add(1, QStringLiteral("_RB_DETAILLINE"), 4, 0, 0, 0, 0, {}, 4);
    add(1, QStringLiteral("_PAPERSIZE"), 100, 0, 0);
    FormDesignWindow w(QStringLiteral("10"), QStringLiteral("Invoice"), 1);
    ASSERT_TRUE(w.load());
    whenOpen<ReportDetailArea>([](ReportDetailArea &d) {
        EXPECT_EQ(d.entry(QStringLiteral("Height"))->text(), QStringLiteral("4000"));
        d.entry(QStringLiteral("Height"))->setText(QStringLiteral("3000"));
        d.entry(QStringLiteral("YPosition"))->setText(QStringLiteral("2000"));
        d.accept();
    });
    w.menuAction(QStringLiteral("Form Detail Area"))->trigger();
    // The outline is drawn one unit outside the area: 3000 gives 120 + 1 for the height, and 2000
    // gives 80 + 12 - 1 = 91 for the top.
    EXPECT_EQ(w.section(6).box->rect().height(), 3000 / 25 + 1);
    EXPECT_EQ(w.section(6).box->pos().y(), 2000 / 25 + 12 - 1);
    whenOpen<ReportDetailLine>([](ReportDetailLine &d) {
        d.blankLineBox()->setChecked(true);
        d.accept();
    });
    w.menuAction(QStringLiteral("Form Detail Line"))->trigger();
    whenOpen<ReportPaperSetup>([](ReportPaperSetup &d) {
        d.entry(QStringLiteral("PaperHeight"))->setText(QStringLiteral("12000"));
        d.printer()->setCurrentIndex(1);
        d.accept();
    });
    w.menuAction(QStringLiteral("Label Page Setup"))->trigger();
    ASSERT_TRUE(w.save());

    FormDesignWindow again(QStringLiteral("10"), QStringLiteral("Invoice"), 1);
    ASSERT_TRUE(again.load());
    EXPECT_EQ(again.section(6).height, 3000);
    EXPECT_EQ(again.section(6).ypos, 2000);
    EXPECT_EQ(again.section(6).itemNo, area);
    // The ticked blank line box is stored as the setting 1 of section 4.
    EXPECT_EQ(again.section(4).setting, 1);
    EXPECT_EQ(again.section(4).itemNo, line);
    EXPECT_EQ(again.pageSetup().PAPERHEIGHT, 12000);
    EXPECT_EQ(again.pageSetup().PRINTERTYPE, 1);
    // The paper is not entered anywhere above; paper() works it out from the setup, here with a
    // height of 12000 and printer type 1.
    EXPECT_EQ(again.pageSetup().paper(), LabelPageSetup::kFanfold12);
}

// Form type 55 has a page setup even when no record for it exists. The window reports none after
// loading, and the first save adds it with the default values.
TEST_F(Design, ALabelFormGetsItsPageSetupAtItsFirstSave)
{
    add(3, QStringLiteral("Name"), 1, 0, 0, 0, 0, QStringLiteral("@s30"));
    {
        FormDesignWindow w(QStringLiteral("55"), QStringLiteral("Labels"), 3);
        ASSERT_TRUE(w.load());
        EXPECT_FALSE(w.hasPageSetup());
        w.place(2, { 112, 32 });
        ASSERT_TRUE(w.save());
        // The page setup record is written after the controls, so it gets the highest item number
        // and comes last.
        EXPECT_EQ(rows(3), (QStringList { "Name 1 0,0 1", "String 2 2500,500 1", "_PAPERSIZE 100 0,0 0" }));
        // The saved control is now the record it was saved as: saved again, it is written back in place.
        const int itemNo = w.controls()[size_t(w.current())].itemNo;
        // A new control has the item number 0 until it is saved. If the save did not hand the
        // number back, the second save would insert the string again and there would be four rows.
        EXPECT_NE(itemNo, 0);
        ASSERT_TRUE(w.save());
        EXPECT_EQ(rows(3).size(), 3);
        EXPECT_EQ(w.controls()[size_t(w.current())].itemNo, itemNo);
    }
    // A new window has to find the record that the first one added, and read the defaults back
    // from it.
    FormDesignWindow w(QStringLiteral("55"), QStringLiteral("Labels"), 3);
    ASSERT_TRUE(w.load());
    EXPECT_TRUE(w.hasPageSetup());
    EXPECT_EQ(w.pageSetup().PAPERWIDTH, 8500);
    EXPECT_EQ(w.pageSetup().MEASUREMENT, QStringLiteral("I"));
}

} // namespace
