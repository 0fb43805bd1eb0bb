// The print-form designer's frame, its files and the checks its tables make.
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/sys_ano1.h"
#include "data/dictionary/tables/sysctrl.h"
#include "data/dictionary/tables/sysform.h"
#include "data/dictionary/tables/sysstdfl.h"
#include "data/dictionary/tables/sysstdfm.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/ui/programstart.h"
#include "sys/lookups/printforms.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/lookups/lookup.h"
#include "tests/support/installationtest.h"
#include "tests/support/realboxes.h"
#include "tools/formlayoutforms.h"
#include "tools/formlayoutframe.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kmdata;

namespace
{

// Checks where the print-form designer's tables lie, what its frame shows, which values the tables
// refuse and how a form is deleted. The first tests and FormTables point the global table paths at
// a folder with SetFormFileNames before they use the tables, while FormLayoutStart leaves that to
// StartFormLayout. Messages are recorded by ScriptedMessages, except in the last test, which
// answers the program's real boxes.
TEST(FormLayout, TablesLieInsideTheInstallationFolderWithOrWithoutItsSeparator)
{
    EXPECT_EQ(formFileName(QStringLiteral("/srv/Data"), QStringLiteral("sysform.tps")), QStringLiteral("/srv/Data/sysform.tps"));
    EXPECT_EQ(formFileName(QStringLiteral("/srv/Data/"), QStringLiteral("sysform.tps")), QStringLiteral("/srv/Data/sysform.tps"));
    // One call sets the global names of several tables; later code reads the globals and is not
    // handed a folder.
    SetFormFileNames(QStringLiteral("/srv/Data"));
    EXPECT_EQ(GV_FP_SYSCTRL.str(), QStringLiteral("/srv/Data/sysctrl.tps"));
    EXPECT_EQ(GV3_FP_SYS_ANO1.str(), QStringLiteral("/srv/Data/sys_ano1.tps"));
}

TEST(FormLayout, TheFrameHasTheDesignersMenuAndShowsItsFolder)
{
    rt::ScriptedMessages boxes;
    QTemporaryDir dir;
    // The Show Folder window displays the global table names, so the temporary folder has to be
    // set before the window opens.
    SetFormFileNames(dir.path());
    FormDesignerFrame frame;
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Form Designer"));
    QStringList menus;
    for (QAction *a : frame.menuBar()->actions())
        menus.append(a->text());
    EXPECT_EQ(menus, (QStringList { "&File", "&Edit", "De&sign", "&Window", "&Help" }));
    auto *print = frame.findChild<QAction *>(QStringLiteral("PrintSetup"));
    ASSERT_TRUE(print);
    EXPECT_EQ(print->statusTip(), QStringLiteral("Setup printer"));
    auto *folder = frame.findChild<QAction *>(QStringLiteral("ShowFolder"));
    ASSERT_TRUE(folder);
    folder->trigger();
    EXPECT_EQ(boxes.count(), 0);
    // The tables' full names, the current folder as it is (no short form).
    ASSERT_EQ(frame.area()->subWindowList().size(), 1);
    QWidget *shown = frame.area()->subWindowList().at(0)->widget();
    // Gives an empty text when no label has the name, so a missing label fails the comparison and
    // no null pointer is used.
    auto text = [&](const char *name) {
        auto *label = shown->findChild<QLabel *>(QString::fromLatin1(name));
        return label ? label->text() : QString();
    };
    EXPECT_EQ(shown->windowTitle(), QStringLiteral("Show Folder"));
    EXPECT_EQ(text("SysForm"), QDir::toNativeSeparators(QDir(dir.path()).absoluteFilePath(QStringLiteral("sysform.tps"))));
    EXPECT_EQ(text("SysStdfm"), QDir::toNativeSeparators(QDir(dir.path()).absoluteFilePath(QStringLiteral("sysstdfm.tps"))));
    EXPECT_EQ(text("CurrentFolder"), QDir::toNativeSeparators(QDir::currentPath()));
    frame.area()->closeAllSubWindows();
}

// An installation that no program has started yet.
class FormLayoutStart : public testsupport::InstallationTest
{
protected:
    FormLayoutStart()
        : InstallationTest({ .user = "" })
    {
    }
};

TEST_F(FormLayoutStart, BeforeTheMainProgramEverRanTheFormTypeListOffersTheStandardTypes)
{
    rt::ScriptedMessages boxes;
    // Does the program's own start: afterwards the paths lead into install() and the standard form
    // types must be there, although no other program has run to provide them.
    StartFormLayout();
    EXPECT_EQ(GV_FP_SYSSTDFM.str(), formFileName(install(), QStringLiteral("sysstdfm.tps")));
    ui::WindowContext window;
    ui::ScriptedWindows windows;
    QStringList listed;
    windows.on(QStringLiteral("Valid_FormType"), [&](ui::WindowManager &w) {
        // static_cast checks nothing at run time; it holds because the form type list is a
        // LookupWindow. The rows are copied out here, while the window is open.
        auto &b = static_cast<kmsys::LookupWindow &>(w).browse();
        for (int r = 0; r < b.rowCount(); ++r)
            listed << b.rowTexts(r).value(1).trimmed();
    });
    Valid_FormType(window);
    // A lower bound, so further standard types do not break the test.
    EXPECT_GE(listed.size(), 3);
    EXPECT_TRUE(listed.contains(QStringLiteral("INVOICE"))) << listed.join(u',').toStdString();
    EXPECT_EQ(boxes.count(), 0);
}

class FormTables : public ::testing::Test
{
protected:
    // Members are destroyed in reverse order, so the context is gone before the folder with its
    // tables is removed.
    QTemporaryDir dir;
    abc::Context ctx { kmdata::registry() };

    void SetUp() override
    {
        SetFormFileNames(dir.path());
        // Runs after the paths are set, so the tables are opened in the temporary folder. A failed
        // ASSERT in SetUp keeps the test body from running.
        for (abc::FileManager *fm : { &Access_SYSFORM(ctx), &Access_SYSCTRL(ctx), &Access_SYSSTDFL(ctx), &Access_SYSSTDFM(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*fm).ok());
    }
    std::int64_t count(abc::FileManager &fm)
    {
        // Starts at -1 so that a call which fails without setting the number is not taken for an
        // empty table.
        std::int64_t n = -1;
        EXPECT_TRUE(fm.records(n).ok());
        return n;
    }
};

TEST_F(FormTables, ANegativePositionIsRefusedOnInsertAndChangeNamingThePositionAndItsRange)
{
    rt::ScriptedMessages boxes;
    const QString xRange = QStringLiteral("The value of X Position must be in range 0 .. 99999.");
    const QString yRange = QStringLiteral("The value of Y Position must be in range 0 .. 99999.");
    auto &scn = SYSCTRL_RECORD(ctx);
    const struct {
        int x, y;
        QString refusal; // empty: taken
    } cases[] = { { 0, 0, {} }, { 100, 200, {} }, { -25, 0, xRange }, { 0, -1, yRange } };
    for (const auto &c : cases) {
        // Folds both positions into one number to tell the cases apart in a failure: -25 and 0
        // give -25000, 100 and 200 give 100200.
        SCOPED_TRACE(c.x * 1000 + c.y);
        boxes.clear();
        Access_SYSCTRL(ctx).clearBuffer();
        scn.TRAN_NO = 1;
        scn.FLDNAME = "Box";
        scn.XPOS = c.x;
        scn.YPOS = c.y;
        EXPECT_EQ(Access_SYSCTRL(ctx).insert().ok(), c.refusal.isEmpty());
        // A taken record must bring no message and a refused one exactly its own, so a second
        // message for the same position would fail too.
        EXPECT_EQ(boxes.texts(), c.refusal.isEmpty() ? QStringList() : QStringList { c.refusal });
    }
    // A standard field is checked the same way.
    boxes.clear();
    auto &sfl = SYSSTDFL_RECORD(ctx);
    Access_SYSSTDFL(ctx).clearBuffer();
    sfl.FORMTYPE = 30;
    sfl.FLDNAME = "Broken";
    sfl.XPOS = -50;
    EXPECT_FALSE(Access_SYSSTDFL(ctx).insert().ok());
    EXPECT_EQ(boxes.texts(), QStringList { xRange });
    EXPECT_EQ(count(Access_SYSSTDFL(ctx)), 0);
    // A change to a negative position leaves the record as it was.
    Access_SYSCTRL(ctx).clearBuffer();
    scn.FLDNAME = "Box";
    ASSERT_TRUE(Access_SYSCTRL(ctx).fetch("FLDNAME_KEY").ok());
    // Two records named Box were taken above, at 0, 0 and 100, 200. Whichever of them the key
    // finds, -1 lies below the range and the update is refused.
    scn.XPOS = -1;
    EXPECT_FALSE(Access_SYSCTRL(ctx).update().ok());
}

// formlayout starts as every program of the suite does: a delete from the form list asks the user,
// who can keep the form, rather than being answered Yes on stderr.
TEST_F(FormTables, TheFormListAsksTheUserBeforeDeletingAForm)
{
    // The form added next gets one control for each standard field of its type. This single field
    // of type 10 is why one control is expected.
    Access_SYSSTDFL(ctx).clearBuffer();
    auto &sfl = SYSSTDFL_RECORD(ctx);
    sfl.FORMTYPE = 10;
    sfl.FLDNAME = "Title";
    sfl.FLDTYPE = 2;
    ASSERT_TRUE(Access_SYSSTDFL(ctx).insert().ok());
    ASSERT_TRUE(addStandardForm(ctx, 10, QStringLiteral("Invoice"), QString()).ok());
    ASSERT_EQ(count(Access_SYSCTRL(ctx)), 1);

    // Takes the present message presenter away, so that the program start decides how questions
    // are asked, and keeps it to put back at the end.
    rt::MessagePresenter *before = rt::setMessagePresenter(nullptr);
    // This setting belongs to the whole application, which other tests share, so it is remembered
    // before the start can change it.
    const bool quitOnLast = QApplication::quitOnLastWindowClosed();
    ui::startProgram();
    {
        // The inner block ends the life of the frame and the boxes before the earlier presenter
        // returns.
        testsupport::RealBoxes boxes;
        FormDesignerFrame frame;
        frame.findChild<QAction *>(QStringLiteral("FormFormat"))->trigger();
        ASSERT_EQ(frame.area()->subWindowList().size(), 1);
        auto *remove = frame.area()->subWindowList().at(0)->widget()->findChild<QAbstractButton *>(QStringLiteral("Delete"));
        ASSERT_TRUE(remove);

        // click() comes back only when the delete is over, its question included, so the answer
        // has to be set beforehand.
        boxes.answer(QMessageBox::No);
        remove->click();
        EXPECT_EQ(boxes.texts(), QStringList { QStringLiteral("Are you sure you want to delete the highlighted record?") });
        EXPECT_EQ(count(Access_SYSFORM(ctx)), 1);
        EXPECT_EQ(count(Access_SYSCTRL(ctx)), 1);

        boxes.answer(QMessageBox::Yes);
        remove->click();
        // The boxes keep their texts across both clicks: one question answered No and one answered
        // Yes make two.
        EXPECT_EQ(boxes.texts().size(), 2);
        EXPECT_EQ(count(Access_SYSFORM(ctx)), 0);
        // The one control goes with its form; after No, both were still there.
        EXPECT_EQ(count(Access_SYSCTRL(ctx)), 0);
        frame.area()->closeAllSubWindows();
    }
    rt::setMessagePresenter(before);
    QApplication::setQuitOnLastWindowClosed(quitOnLast);
}

} // namespace
