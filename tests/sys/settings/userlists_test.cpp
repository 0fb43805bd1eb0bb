// The user's toolbar and shortcut lists: their record and the two windows that edit them.

#include "sys/settings/userlists.h"

#include "data/system.h"
#include "platform/rt/messages.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "tests/shell/menufixture.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QListWidget>
#include <QTreeWidget>

using menutest::Rec;

namespace
{

// Gives each test one File menu with four functions and a separator, and a user whose lists are
// read back from SYSDEF. A window's steps are registered with windows.on() before the call that
// opens it; they run while it is open, and the call returns once it has closed.
class UserLists : public menutest::Installation
{
protected:
    rt::ScriptedMessages messages;
    ui::ScriptedWindows windows;
    ui::WindowContext context;

    void SetUp() override
    {
        Installation::SetUp();
        // The lists are stored under this user, and stored() looks them up by the same id.
        GV_CSYSTEM.UP.USERID = "ANNA";
        add({ "001000", "001", "&File", "1", 1, 1 });
        // The last number before the icon name is 1 for Open and Print and 0 for Save and Backup;
        // the two with 1 form the default toolbar.
        add({ "001001", "002", "&Open", "001000", 2, 1, "kmcrm", 11, "0000001", 0, 1, 1, "open" });
        add({ "001002", "003", "&Save", "001000", 2, 2, "kmcrm", 12, "0000001", 0, 1, 0, "save" });
        add({ "001003", "004", "&Print", "001000", 2, 3, "kmrpta", 13, "0000001", 0, 1, 1, "print" });
        add({ "001004", "005", "&Backup", "001000", 2, 4, "kmsys", 14, "0000001", 0, 1, 0, "backup" });
        add({ "001005", "006", "", "001000", 3, 5 }); // a separator line of the menu
    }
    void TearDown() override
    {
        // The user id is global and would otherwise still be set for the next test.
        GV_CSYSTEM.UP.USERID = QString();
        Installation::TearDown();
    }

    // The stored list: the ids of MEMO1's slots up to the last filled one, and the memo itself.
    QStringList stored(const char *type, QString *memo = nullptr)
    {
        abc::FileManager &fm = kmdata::Access_SYSDEF(ctx);
        auto &rec = kmdata::SYSDEF_RECORD(ctx);
        fm.clearBuffer();
        rec.TYPE1 = type;
        rec.CODESTR = "ANNA";
        if (!fm.fetch("PK_TYPE1").ok())
            return { QStringLiteral("<none>") };
        const QString list = rec.MEMO1.padded();
        if (memo)
            *memo = list;
        QStringList ids;
        // Slot n covers 15 characters from n * 15, so slot 3 is 45 to 59. Blank slots at the end
        // are dropped, but one between two ids stays as an empty entry and would fail a
        // comparison.
        for (int slot = 0; slot < 60; ++slot)
            ids << list.mid(slot * 15, 15).trimmed();
        while (!ids.isEmpty() && ids.last().isEmpty())
            ids.removeLast();
        return ids;
    }

    static QListWidget *list(ui::WindowManager &w, const char *name)
    {
        return qobject_cast<QListWidget *>(w.control(QString::fromLatin1(name)));
    }
};

TEST_F(UserLists, MemoHoldsSixtySlotsOfFifteenAndTheRestBlank)
{
    // Five entries more than fit, so ID61 to ID65 must be left out.
    std::vector<ToolbarEntry> entries(65);
    for (int i = 0; i < 65; ++i)
        entries[i].PROGID = QStringLiteral("ID%1").arg(i + 1);
    const QString memo = userListMemo(entries);
    // 60 slots of 15 take 900 characters, and 100 blanks fill up the rest.
    ASSERT_EQ(memo.size(), 1000);
    EXPECT_EQ(memo.left(15), QStringLiteral("ID1            "));
    EXPECT_EQ(memo.mid(59 * 15, 15), QStringLiteral("ID60           "));
    EXPECT_EQ(memo.mid(900), QString(100, u' '));

    KmsysMenuBuilder b;
    // The files are opened before the builder saves for the first time.
    b.OPENFILES(ctx);
    b.USERTOOLBARQ = entries;
    b.SAVEUSERTOOLBAR(QStringLiteral("ANNA"), QStringLiteral("KV2"));
    EXPECT_EQ(stored("KV2").size(), 60);
    EXPECT_EQ(stored("KV2").last(), QStringLiteral("ID60"));

    // An update replaces the list and keeps the record.
    b.USERTOOLBARQ.resize(2);
    // The shorter list has to blank the slots that held ID3 to ID60, or they would still be read
    // back.
    b.SAVEUSERTOOLBAR(QStringLiteral("ANNA"), QStringLiteral("KV2"));
    EXPECT_EQ(stored("KV2"), (QStringList { QStringLiteral("ID1"), QStringLiteral("ID2") }));
    std::int64_t n = 0;
    ASSERT_TRUE(kmdata::Access_SYSDEF(ctx).records(n).ok());
    // Both saves together leave one record in the table, so the second did not insert another.
    EXPECT_EQ(n, 1);
}

TEST_F(UserLists, ToolbarWindowStoresTheDefaultsOnClose)
{
    windows.on(QStringLiteral("ToolbarCustomization"), [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Customize Toolbar "));
        // The user has no stored list yet, so these two are the defaults from the menu.
        EXPECT_EQ(list(w, "USERTOOLBARQ")->count(), 2);
        // Captions show without the menu's access-key marks.
        EXPECT_EQ(list(w, "TOOLBARQ")->item(0)->text(), QStringLiteral("Backup"));
        EXPECT_EQ(list(w, "USERTOOLBARQ")->item(0)->text(), QStringLiteral("Open"));
        w.press(QStringLiteral("Close"));
    });
    ToolbarCustomization(context);
    // The Close button stores the list even when nothing was edited, which turns the defaults into
    // a record.
    EXPECT_EQ(stored("KV2"), (QStringList { QStringLiteral("001001"), QStringLiteral("001003") }));
}

TEST_F(UserLists, ToolbarEditsAreStoredInOrderAndTheToolbarIsTold)
{
    // The last id belongs to no menu item: the window leaves it out, showing 3 rows, and it is
    // gone from the list after the save.
    addList("KV2", "ANNA", { "001001", "001002", "001003", "999999" });
    ui::WindowContext toolbar;
    // The change event goes to the context whose thread number is held here, so a context of the
    // test's own can count it.
    GV_THREAD_TOOLBAR1 = toolbar.threadNo();
    int told = 0;
    QObject::connect(&toolbar, &ui::WindowContext::userEvent, [&](int event, const QVariant &) {
        if (event == kToolbarChangedEvent)
            ++told;
    });
    windows.on(QStringLiteral("ToolbarCustomization"), [](ui::WindowManager &w) {
        QListWidget *user = list(w, "USERTOOLBARQ");
        ASSERT_EQ(user->count(), 3);
        // By last digits the list goes from 1, 2, 3 to 2, 3 on Remove, to 2, 3, 4 on Add with the
        // new row current, and to 2, 4, 3 on Up.
        user->setCurrentRow(0);
        w.press(QStringLiteral("Remove"));
        list(w, "TOOLBARQ")->setCurrentRow(0); // "Backup"
        w.press(QStringLiteral("Add"));
        EXPECT_EQ(user->count(), 3);
        EXPECT_EQ(user->currentRow(), 2);
        w.press(QStringLiteral("Up"));
        EXPECT_EQ(user->currentRow(), 1);
        // Up on the top row moves nothing and shows the one message checked below.
        user->setCurrentRow(0);
        w.press(QStringLiteral("Up"));
        w.press(QStringLiteral("Close"));
    });
    ToolbarCustomization(context);
    EXPECT_EQ(messages.texts(), QStringList { QStringLiteral("No item to move up.|") });
    EXPECT_EQ(
        stored("KV2"), (QStringList { QStringLiteral("001002"), QStringLiteral("001004"), QStringLiteral("001003") }));
    // The event is delivered through the event queue, so the count is only right after pending
    // events have run.
    QCoreApplication::processEvents();
    EXPECT_EQ(told, 1);
    // The receiving context is local to this test, so its number must not stay in the global.
    GV_THREAD_TOOLBAR1 = 0;
}

TEST_F(UserLists, BothWindowsShowArrowsToMoveAndTipsOnAddAndRemove)
{
    // One set of steps checks both windows; only the texts that differ between them are listed.
    struct Case {
        const char *window;
        const char *addText;
        const char *addTip;
        const char *removeTip;
    };
    const Case cases[] = {
        { "ToolbarCustomization", "Add >", "Add item to user toolbar", "Remove item from user menu" },
        { "UserShortCutSetting", "&Add >", "Add item to user shortcut", "Remove item " },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.window);
        // Holding c by reference works because the window is opened, and these steps run, within
        // the same pass of the loop.
        windows.on(QString::fromLatin1(c.window), [&c](ui::WindowManager &w) {
            auto button = [&w](const char *name) { return qobject_cast<QAbstractButton *>(w.control(QString::fromLatin1(name))); };
            for (const char *name : { "Up", "Down" }) {
                ASSERT_NE(button(name), nullptr) << name;
                EXPECT_TRUE(button(name)->text().isEmpty()) << name;
                EXPECT_FALSE(button(name)->icon().isNull()) << name;
                // The arrow has no text, so the accessible name is what tells a screen reader what
                // the button does.
                EXPECT_EQ(button(name)->accessibleName(), QString::fromLatin1(name));
            }
            ASSERT_NE(button("Add"), nullptr);
            EXPECT_EQ(button("Add")->text(), QString::fromLatin1(c.addText));
            EXPECT_EQ(button("Add")->toolTip(), QString::fromLatin1(c.addTip));
            EXPECT_EQ(button("Remove")->text(), QStringLiteral("< Remove"));
            EXPECT_EQ(button("Remove")->toolTip(), QString::fromLatin1(c.removeTip));
            w.close();
        });
        if (QLatin1String(c.window) == QLatin1String("ToolbarCustomization"))
            ToolbarCustomization(context);
        else
            UserShortCutSetting(context);
        // Nothing pending means the window did open and its steps ran; otherwise the checks inside
        // them would be skipped unnoticed.
        EXPECT_EQ(windows.pending(), 0);
    }
}

// The toolbar's lists show each item's picture (the installation's icon file by the item's icon
// name, else a tile of its own) on rows of 24 pixels; the shortcut window's menu tree shows every
// row with the tree's picture, in its level's colour.
TEST_F(UserLists, TheListsShowTheItemsPicturesAndTheMenuTreeItsLevelsColours)
{
    const QString icons = GV_CSYSTEM.KM.INSTALL_DIR.str() + QStringLiteral("icons");
    ASSERT_TRUE(QDir().mkpath(icons));
    // The file is named after Print's icon name, and no other item gets one. Plain red makes it
    // easy to tell from a tile.
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(QColor(255, 0, 0));
    ASSERT_TRUE(red.save(icons + QStringLiteral("/print.png")));
    // One corner pixel is enough, as the test picture has a single colour.
    const auto topLeft = [](const QIcon &icon) { return icon.pixmap(16, 16).toImage().pixelColor(0, 0); };

    windows.on(QStringLiteral("ToolbarCustomization"), [&](ui::WindowManager &w) {
        QListWidget *user = list(w, "USERTOOLBARQ");
        ASSERT_EQ(user->count(), 2);
        EXPECT_EQ(user->item(1)->text(), QStringLiteral("Print"));
        EXPECT_EQ(topLeft(user->item(1)->icon()), QColor(255, 0, 0));
        // Open has no file in the folder, so its picture must be something other than the red one.
        EXPECT_NE(topLeft(user->item(0)->icon()), QColor(255, 0, 0));
        for (QListWidget *l : { user, list(w, "TOOLBARQ") })
            for (int r = 0; r < l->count(); ++r) {
                EXPECT_FALSE(l->item(r)->icon().isNull()) << l->item(r)->text().toStdString();
                EXPECT_EQ(l->visualItemRect(l->item(r)).height(), 24) << l->item(r)->text().toStdString();
            }
        w.close();
    });
    ToolbarCustomization(context);

    windows.on(QStringLiteral("UserShortCutSetting"), [](ui::WindowManager &w) {
        auto *tree = qobject_cast<QTreeWidget *>(w.control(QStringLiteral("PROGMENUTREEQ")));
        ASSERT_NE(tree, nullptr);
        ASSERT_EQ(tree->topLevelItemCount(), 1);
        QTreeWidgetItem *file = tree->topLevelItem(0);
        // Without children the loop below would check nothing and still pass. In these steps a
        // failed ASSERT leaves only the lambda.
        ASSERT_GT(file->childCount(), 0);
        EXPECT_EQ(file->foreground(0).color(), QColor(0, 0, 0));
        for (int c = 0; c < file->childCount(); ++c)
            EXPECT_EQ(file->child(c)->foreground(0).color(), QColor(0, 0, 255)) << c;
        EXPECT_FALSE(file->icon(0).isNull());
        EXPECT_FALSE(file->child(0)->icon(0).isNull());
        EXPECT_EQ(tree->palette().color(QPalette::Highlight), QColor(0, 0, 255));
        EXPECT_EQ(tree->palette().color(QPalette::HighlightedText), QColor(255, 255, 255));
        w.close();
    });
    UserShortCutSetting(context);
    EXPECT_EQ(windows.pending(), 0);
}

TEST_F(UserLists, ClosingTheToolbarWindowOtherwiseSavesNothing)
{
    // close() on the window is not the Close button: here not even the defaults are stored.
    windows.on(QStringLiteral("ToolbarCustomization"), [](ui::WindowManager &w) { w.close(); });
    ToolbarCustomization(context);
    EXPECT_EQ(stored("KV2"), QStringList { QStringLiteral("<none>") });
}

TEST_F(UserLists, ShortcutsRefuseMenusAndStoreFunctionsOnce)
{
    windows.on(QStringLiteral("UserShortCutSetting"), [](ui::WindowManager &w) {
        auto *tree = qobject_cast<QTreeWidget *>(w.control(QStringLiteral("PROGMENUTREEQ")));
        ASSERT_NE(tree, nullptr);
        ASSERT_EQ(tree->topLevelItemCount(), 1);
        QTreeWidgetItem *file = tree->topLevelItem(0);
        EXPECT_EQ(file->text(0), QStringLiteral("File"));
        // File has five entries below it, four functions and the separator.
        EXPECT_EQ(file->childCount(), 4) << "the separator is no row";
        tree->setCurrentItem(file);
        // File is a menu and not a function, so Add refuses it with a message.
        w.press(QStringLiteral("Add"));
        ASSERT_GE(file->childCount(), 3);
        tree->setCurrentItem(file->child(2)); // Print
        w.press(QStringLiteral("Add"));
        // Adding Print again changes nothing and shows no message, as the single text checked
        // below proves.
        w.press(QStringLiteral("Add"));
        tree->setCurrentItem(file->child(0)); // Open
        w.press(QStringLiteral("Add"));
        EXPECT_EQ(list(w, "USERSHORTCUTQ")->count(), 2);
        EXPECT_EQ(list(w, "USERSHORTCUTQ")->item(0)->text(), QStringLiteral("Print"));
        // Open was added last and moves above Print, so the stored order is the reverse of the
        // order of adding.
        w.press(QStringLiteral("Up"));
        w.press(QStringLiteral("Close"));
    });
    UserShortCutSetting(context);
    EXPECT_EQ(messages.texts(), QStringList { QStringLiteral("Not a function, cannot add to list.") });
    // Shortcuts are kept under their own type, KV3, apart from the toolbar's KV2.
    EXPECT_EQ(stored("KV3"), (QStringList { QStringLiteral("001001"), QStringLiteral("001003") }));
}

} // namespace
