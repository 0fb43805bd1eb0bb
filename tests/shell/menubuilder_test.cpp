// The menu model built from the menu records, the user's lists and the language file.

#include "tests/shell/menufixture.h"

#include "platform/rt/messages.h"

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>

#include "shell/menubar.h"

using menutest::Rec;

namespace
{

// Adds a shared sample menu to the fixture. Tests insert their records first and then call load(),
// because the builder's queues are filled from what the table holds at that moment.
class MenuBuilder : public menutest::Installation
{
protected:
    // A small menu: two top menus, a submenu three deep, a range-placed item.
    void addSmallMenu()
    {
        // The parent "1" marks a top menu; other records name the id of the menu that holds them.
        // The sort text and the item number deliberately disagree: 001.001 belongs to 001100 and
        // 001.002 to 001005, which shows which of the two orders a result.
        add({ "001000", "001", "&File", "1", 1, 1 });
        add({ "001100", "001.001", "&Import", "001000", 1, 1 });
        add({ "001101", "001.001.001", "&Contacts...", "001100", 2, 1, "kmsys", 200 });
        add({ "001110", "001.001.002", "&More", "001100", 1, 2 });
        add({ "001111", "001.001.002.001", "&Deep && deeper", "001110", 2, 1, "kmsys", 201 });
        add({ "001005", "001.002", "E&xit", "001000", 2, 2, "kmsys", 500 });
        add({ "002000", "002", "&Edit", "1", 1, 2 });
        add({ "002001", "002.001", "Cu&t", "002000", 20, 1 });
        add({ "002010", "002.002", "&Loose", "", 2, 3, "kmcrm", 5 }); // placed by its id's range
    }
};

TEST_F(MenuBuilder, LoadsTheMainProgramsItemsFirstIdWinsHiddenStillCandidates)
{
    // The seventh character of the flags decides for the main program: "0000001" is loaded,
    // "1111110111" has a 0 there, and "000000" is too short to have one, so the last two are left
    // out.
    add({ "000100", "a", "&Seven", "1", 1, 1, "", 0, "0000001" });
    add({ "000200", "b", "&Other system", "1", 1, 1, "", 0, "1111110111" });
    add({ "000300", "c", "&Short flags", "1", 1, 1, "", 0, "000000" });
    add({ "000400", "d", "&Hidden", "000100", 2, 1, "kmsys", 9, "0000001", 1, 1, 0, "hide" });
    add({ "000500", "e", "&Button", "000100", 2, 2, "KMCRM", 12, "0000001", 0, 1, 1, "btn" });
    // Item numbers keep 20 characters: these two records share one, and the first by DESC1 wins.
    add({ "00060000000000000000-a", "g", "&Second", "000100", 2, 3, "kmsys", 2, "0000001", 0, 1 });
    add({ "00060000000000000000-b", "f", "&First", "000100", 2, 4, "kmsys", 1, "0000001", 0, 1 });
    // This record would pass on its flags, but load() asks for the type SM1.
    add({ "000700", "h", "&Other type", "1", 1, 1 }, "SM2");
    load();

    // Items follow DESC1, so "e" comes before "f". The hidden record is missing here, and "g" is
    // dropped because "f" already took the shared 20-character number.
    EXPECT_EQ(itemIds(), (QStringList { "000100", "000500", "00060000000000000000" }));
    const MenuItem &first = builder.ITEMQ[2];
    EXPECT_EQ(first.MENUNAME.str(), QStringLiteral("&First"));
    EXPECT_EQ(first.DLLPROCNO, 1);
    EXPECT_EQ(builder.ITEMQ[1].DLLNAME.str(), QStringLiteral("KMCRM"));
    EXPECT_EQ(builder.ITEMQ[1].UPPERLEVELMENUID.str(), QStringLiteral("000100"));

    // Candidates in caption order, hidden ones and both records of the shared id among them.
    QStringList names;
    for (const ToolbarEntry &e : builder.TOOLBARQ)
        names << e.MENUNAME.str();
    EXPECT_EQ(names, (QStringList { "&Button", "&First", "&Hidden", "&Second" }));
    const ToolbarEntry &button = builder.TOOLBARQ[0];
    EXPECT_EQ(button.PROGID.str(), QStringLiteral("000500"));
    EXPECT_EQ(button.PROGEXE.str(), QStringLiteral("KMCRM"));
    EXPECT_EQ(button.PROGEXEPARAM.str(), QStringLiteral("12"));
    EXPECT_EQ(button.ICONNAME.str(), QStringLiteral("~btn"));
    // The fixture writes 7 into SYSTEM8 of the records it adds, and that arrives here as the icon
    // number. The icon name above gains a "~" in front of the record's "btn".
    EXPECT_EQ(button.ICONNO, 7);
    EXPECT_EQ(button.DEFSETUP, 1);
    EXPECT_EQ(builder.TOOLBARQ[1].PROGID.str(), QStringLiteral("000600000000000")) << "15 characters";
    ToolbarEntry hidden;
    hidden.PROGID = "000400";
    // The lookup goes through the loaded items, where a hidden record is absent although it is
    // still a toolbar candidate. Callers must therefore be ready for a null result.
    EXPECT_EQ(builder.itemForButton(hidden), nullptr) << "a hidden record's button does nothing";
    const MenuItem *item = builder.itemForButton(button);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->DLLPROCNO, 12);
}

TEST_F(MenuBuilder, TreeInItemOrderWithLevelsColoursAndDisplayLines)
{
    addSmallMenu();
    load();
    QStringList tree;
    for (const MenuTreeEntry &e : builder.PROGMENUTREEQ)
        tree << QStringLiteral("%1 %2 %3").arg(e.TREELEVEL).arg(e.ITEMNO.str(), e.DISPLAY_LINE.str());
    // Entries follow the item number below their parent, so 001005 precedes 001100 although its
    // sort text and position come later. The level is the depth: 001111 lies under 001110, 001100
    // and 001000, which makes it level 4.
    EXPECT_EQ(tree,
        (QStringList { "1 001000 File", "2 001005 Exit", "2 001100 Import", "3 001101 Contacts...", "3 001110 More",
            "4 001111 Deep & deeper", "1 002000 Edit", "2 002001 Cut" }))
        << "the range-placed item is in no tree";

    const TreeColour black { 0, 0, 0 }, white { 255, 255, 255 }, blue { 0, 0, 255 };
    const auto &top = builder.PROGMENUTREEQ[0];
    EXPECT_EQ(top.ICON, 1);
    // The normal text colour depends on the level: black for 1, blue for 2, (128, 0, 0) for 3 and
    // (0, 128, 0) for 4. Entries 1, 3 and 5 of the tree stand for levels 2, 3 and 4.
    EXPECT_EQ(top.COLORNFG, black);
    EXPECT_EQ(top.COLORNBG, white);
    EXPECT_EQ(top.COLORSFG, white);
    EXPECT_EQ(top.COLORSBG, blue);
    EXPECT_EQ(builder.PROGMENUTREEQ[1].COLORNFG, blue);
    EXPECT_EQ(builder.PROGMENUTREEQ[3].COLORNFG, (TreeColour { 128, 0, 0 }));
    EXPECT_EQ(builder.PROGMENUTREEQ[5].COLORNFG, (TreeColour { 0, 128, 0 }));
    EXPECT_EQ(builder.PROGMENUTREEQ[5].MENUNAME.str(), QStringLiteral("&Deep && deeper"));
    EXPECT_EQ(builder.PROGMENUTREEQ[5].DLLPROCNO, 201);
    // A doubled ampersand stands for one visible "&" and stays as one; a single mark is dropped,
    // even at the very end of the text.
    EXPECT_EQ(removeAccessKeyMarks(QStringLiteral("&Save && &close&")), QStringLiteral("Save & close"));
}

TEST_F(MenuBuilder, ItemsFindTheirMenusAtAnyDepthAndTheSlotsHoldTheTopMenus)
{
    addSmallMenu();
    add({ "001120", "001.003", "&Orphan", "009999", 2, 3, "kmsys", 7 }); // parent not loaded
    add({ "001130", "001.004", "&Under an item", "001101", 2, 4, "kmsys", 8 }); // parent is no menu
    // These two name each other as parent, so following the parents would go round without end.
    // Both must be placed by the range of their ids instead.
    add({ "001140", "001.005", "&Loop a", "001141", 1, 5 });
    add({ "001141", "001.006", "&Loop b", "001140", 1, 6 });
    add({ "005600", "005.001", "&Nowhere", "", 2, 1, "kmsys", 9 }); // a range without a slot
    load();

    auto parentOf = [&](const char *id) {
        // The result is an index into ITEMQ, not an id, and a negative one means the item sits
        // directly on the menu bar.
        const int p = builder.menuParentOf(builder.findItem(QString::fromLatin1(id)));
        return p < 0 ? QStringLiteral("bar") : builder.ITEMQ[p].ITEMNO.str();
    };
    EXPECT_EQ(parentOf("001000"), QStringLiteral("bar"));
    EXPECT_EQ(parentOf("001100"), QStringLiteral("001000"));
    EXPECT_EQ(parentOf("001111"), QStringLiteral("001110"));
    EXPECT_EQ(parentOf("002010"), QStringLiteral("002000"));
    // A parent that is missing, is no menu or leads into a loop is ignored, and the id's range
    // decides: 001120 lies in the File range, so it goes under 001000. Id 005600 has no range to
    // fall back on and ends up on the bar.
    EXPECT_EQ(parentOf("001120"), QStringLiteral("001000"));
    EXPECT_EQ(parentOf("001130"), QStringLiteral("001000"));
    EXPECT_EQ(parentOf("001140"), QStringLiteral("001000"));
    EXPECT_EQ(parentOf("001141"), QStringLiteral("001000"));
    EXPECT_EQ(parentOf("005600"), QStringLiteral("bar"));

    EXPECT_EQ(builder.slotMenu(CMENUBUILDER::FILEMENUFEQ), QStringLiteral("001000"));
    EXPECT_EQ(builder.slotMenu(CMENUBUILDER::EDITMENUFEQ), QStringLiteral("002000"));
    // No top menu was loaded for this slot, so its id is empty.
    EXPECT_EQ(builder.slotMenu(CMENUBUILDER::REPORTSMENUFEQ), QString());

    // Ids are matched as text, not as numbers: "00105" sorts between "001000" and "001499" and
    // belongs to File, "0010" sorts before the range, and "0014999" sorts after its end. The pair
    // 005499 and 005500 pins the last id of a range.
    const struct {
        const char *id;
        CMENUBUILDER::Slot slot;
    } ranges[] = {
        { "001000", CMENUBUILDER::FILEMENUFEQ },
        { "001499", CMENUBUILDER::FILEMENUFEQ },
        { "0014999", CMENUBUILDER::NoSlot },
        { "00105", CMENUBUILDER::FILEMENUFEQ },
        { "0010", CMENUBUILDER::NoSlot },
        { "002999", CMENUBUILDER::INQUIRYMENUFEQ },
        { "005500", CMENUBUILDER::NoSlot },
        { "005499", CMENUBUILDER::TASKSPURCHASEMENUFEQ },
        { "104000", CMENUBUILDER::KV_TASKSMENUFEQ },
        { "040999", CMENUBUILDER::OPTIONSMENUFEQ },
        { "", CMENUBUILDER::NoSlot },
        { "900000", CMENUBUILDER::NoSlot },
    };
    for (const auto &r : ranges)
        EXPECT_EQ(CMENUBUILDER::PARENTMENUFEQ(QString::fromLatin1(r.id)), r.slot) << r.id;
}

TEST_F(MenuBuilder, TranslationFromTheLanguageFile)
{
    add({ "001000", "001", "&File", "1", 1, 1 });
    add({ "001001", "002", "&Open", "001000", 2, 1 });
    add({ "001002", "003", "&Save", "001000", 2, 2 });
    add({ "001003", "004", "&Close", "001000", 2, 3 });
    add({ "001004", "005", "&Print", "001000", 2, 4 });
    add({ "001005", "006", "E&xit", "001000", 2, 5 });

    // The user INI holds both the switch and the file's name. The name is looked up in the
    // installation's system folder, which is why the test writes the file there later.
    rt::IniFile user(GV_USERINI.str());
    ASSERT_FALSE(user.setValue(QStringLiteral("Language"), QStringLiteral("Menu"), QStringLiteral("1")));
    ASSERT_FALSE(
        user.setValue(QStringLiteral("Language"), QStringLiteral("MenuLanguageFile"), QStringLiteral("malay.txt")));

    // Switched on but missing: one box, default captions.
    {
        // The recorder takes the place of the real box, and its own block lets the later loads
        // count from zero with a new one.
        rt::ScriptedMessages messages;
        load();
        ASSERT_EQ(messages.count(), 1);
        EXPECT_EQ(messages.last().text,
            QStringLiteral("Cannot find menu language file ") + systemFile("malay.txt")
                + QStringLiteral("|Default english language will be used."));
        EXPECT_EQ(messages.last().title, QStringLiteral("Information Window"));
        EXPECT_EQ(messages.last().icon, rt::Icon::Information);
        EXPECT_EQ(builder.ITEMQ[0].MENUNAME.str(), QStringLiteral("&File"));
    }

    QFile file(systemFile("malay.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Menu]\n"
               "001000=&File|&Fail\n"
               "001001=&Buka\n" // no bar: used whole
               "001002=&Save|\n" // nothing after the bar: the record's caption
               "001003=&Close\n" // the caption itself: unchanged
               "001004=a|b|c\n"); // only the first bar splits
    // Closing writes out what QFile still buffers; without it the load below could read an empty
    // or partial file.
    file.close();

    rt::ScriptedMessages messages;
    load();
    EXPECT_EQ(messages.count(), 0);
    QStringList shown;
    for (const MenuItem &i : builder.ITEMQ)
        shown << i.MENUNAME.str() + u'/' + i.MENUNAMEDEF.str();
    // MENUNAME is the caption shown and MENUNAMEDEF keeps the record's own. For "a|b|c" the part
    // before the first bar is dropped, leaving "b|c"; 001005 has no line in the file, so both
    // names stay "E&xit".
    EXPECT_EQ(shown,
        (QStringList { "&Fail/&File", "&Buka/&Open", "&Save/&Save", "&Close/&Close", "b|c/&Print", "E&xit/E&xit" }));
    // The tree is built from the translated caption, with the access key mark removed from
    // "&Fail".
    EXPECT_EQ(builder.PROGMENUTREEQ[0].DISPLAY_LINE.str(), QStringLiteral("Fail"));

    // Switched off: no box and no translation, whether or not the file is there.
    ASSERT_FALSE(user.setValue(QStringLiteral("Language"), QStringLiteral("Menu"), QStringLiteral("0")));
    load();
    EXPECT_EQ(builder.ITEMQ[0].MENUNAME.str(), QStringLiteral("&File"));
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(MenuBuilder, UserToolbarAndShortcutsSkipBlankSlotsAndUnknownIds)
{
    add({ "001000", "001", "&File", "1", 1, 1 });
    add({ "001001", "002", "&Open", "001000", 2, 1, "kmcrm", 11, "0000001", 0, 1, 1, "open" });
    add({ "001002", "003", "&Save", "001000", 2, 2, "kmcrm", 12, "0000001", 0, 1, 0, "save" });
    add({ "001003", "004", "&Print", "001000", 2, 3, "kmrpta", 13, "0000001", 0, 1, 1, "print" });
    add({ "001004", "005", "&Range placed", "", 2, 4, "kmsys", 14 });
    load();

    // No lists: the default toolbar in candidate order, and no shortcuts.
    builder.LOADUSERTOOLBAR(QStringLiteral("KV2"), QStringLiteral("ANNA"));
    builder.LOADUSERSHORTCUTS(QStringLiteral("KV3"), QStringLiteral("ANNA"));
    // Open and Print have the default flag set; Save is a candidate without it and so stays out
    // until a user's list names it. The sequence numbers simply count up from 1 here.
    ASSERT_EQ(builder.USERTOOLBARQ.size(), 2u);
    EXPECT_EQ(builder.USERTOOLBARQ[0].PROGID.str(), QStringLiteral("001001"));
    EXPECT_EQ(builder.USERTOOLBARQ[0].SORTSEQ, 1);
    EXPECT_EQ(builder.USERTOOLBARQ[1].PROGID.str(), QStringLiteral("001003"));
    EXPECT_EQ(builder.USERTOOLBARQ[1].SORTSEQ, 2);
    EXPECT_TRUE(builder.USERSHORTCUTQ.empty());

    // A list is read by slot, so blank and unknown entries are skipped without closing the gap:
    // 001002 keeps sequence 1 and 001001 keeps sequence 4.
    addList("KV2", "ANNA", { "001002", "", "999999", "001001" });
    addList("KV3", "ANNA", { "", "001003", "001004", "001000" });
    builder.LOADUSERTOOLBAR(QStringLiteral("KV2"), QStringLiteral("ANNA"));
    builder.LOADUSERSHORTCUTS(QStringLiteral("KV3"), QStringLiteral("ANNA"));

    ASSERT_EQ(builder.USERTOOLBARQ.size(), 2u);
    EXPECT_EQ(builder.USERTOOLBARQ[0].MENUNAME.str(), QStringLiteral("&Save"));
    EXPECT_EQ(builder.USERTOOLBARQ[0].SORTSEQ, 1);
    EXPECT_EQ(builder.USERTOOLBARQ[0].ICONNAME.str(), QStringLiteral("~save"));
    EXPECT_EQ(builder.USERTOOLBARQ[1].PROGID.str(), QStringLiteral("001001"));
    EXPECT_EQ(builder.USERTOOLBARQ[1].SORTSEQ, 4);

    ASSERT_EQ(builder.USERSHORTCUTQ.size(), 2u) << "the range-placed item is in no tree";
    // Shortcuts are resolved through the tree and take its display text, "Print", whereas toolbar
    // buttons keep the caption with its mark, "&Save". A menu such as 001000 can be a shortcut
    // too, since it has a tree entry.
    EXPECT_EQ(builder.USERSHORTCUTQ[0].MENUNAME.str(), QStringLiteral("Print"));
    EXPECT_EQ(builder.USERSHORTCUTQ[0].PROGEXE.str(), QStringLiteral("kmrpta"));
    EXPECT_EQ(builder.USERSHORTCUTQ[0].PROGEXEPARAM.str(), QStringLiteral("13"));
    EXPECT_EQ(builder.USERSHORTCUTQ[0].SORTSEQ, 2);
    EXPECT_EQ(builder.USERSHORTCUTQ[1].PROGID.str(), QStringLiteral("001000"));
    EXPECT_EQ(builder.USERSHORTCUTQ[1].SORTSEQ, 4);
    const MenuTreeEntry *print = builder.entryForShortcut(builder.USERSHORTCUTQ[0]);
    ASSERT_NE(print, nullptr);
    EXPECT_EQ(print->DLLPROCNO, 13);

    // Another user's lists are not read.
    builder.LOADUSERSHORTCUTS(QStringLiteral("KV3"), QStringLiteral("BEN"));
    EXPECT_TRUE(builder.USERSHORTCUTQ.empty());
}

TEST_F(MenuBuilder, NoRecordsNoMenu)
{
    // With no records, the default toolbar has no candidates to draw on and must come out empty as
    // well.
    load();
    EXPECT_TRUE(builder.ITEMQ.empty());
    EXPECT_TRUE(builder.TOOLBARQ.empty());
    EXPECT_TRUE(builder.PROGMENUTREEQ.empty());
    builder.LOADUSERTOOLBAR(QStringLiteral("KV2"), QStringLiteral("ANNA"));
    EXPECT_TRUE(builder.USERTOOLBARQ.empty());
}

} // namespace

namespace
{

// Window > Tile arranges the windows inside the frame's area and never grows the frame, even for
// windows whose smallest size is larger than their share.
TEST(WindowMenu, TileKeepsTheWindowsInsideTheFrame)
{
    QMainWindow frame;
    auto *mdi = new QMdiArea(&frame);
    frame.setCentralWidget(mdi);
    frame.resize(800, 600);
    frame.show();
    for (int i = 0; i < 5; ++i) {
        auto *w = new QWidget;
        // The first window needs 500 x 400 = 200000 pixels, while a fifth of 800 x 600 is 96000.
        // An even split therefore cannot hold it, and tiling has to cope without enlarging the
        // frame.
        w->setMinimumSize(i == 0 ? 500 : 120, i == 0 ? 400 : 90);
        mdi->addSubWindow(w)->show();
    }
    // Pending layout and resize events must run before the size is taken; otherwise a late change
    // of the frame would look like the work of tile().
    QApplication::processEvents();
    const QSize before = frame.size();
    MenuStandardActions::forFrame(mdi).tile();
    QApplication::processEvents();
    EXPECT_EQ(frame.size(), before);
    const QRect area = mdi->viewport()->rect();
    for (QMdiSubWindow *w : mdi->subWindowList()) {
        // Both conditions matter: the window lies wholly in the visible area, and its width is not
        // squeezed below what its own layout asks for.
        EXPECT_TRUE(area.contains(w->geometry())) << w->geometry().x() << "," << w->geometry().y() << " "
                                                  << w->geometry().width() << "x" << w->geometry().height();
        EXPECT_GE(w->width(), w->minimumSizeHint().width());
    }
}

// The Window menu lists the open windows, the current one checked; choosing one brings it up.
TEST(WindowMenu, ListsTheOpenWindowsAndChoosingOneActivatesIt)
{
    QMainWindow frame;
    auto *mdi = new QMdiArea(&frame);
    frame.setCentralWidget(mdi);
    frame.resize(800, 600);
    frame.show();
    QMenu menu;
    menu.addAction(QStringLiteral("&Tile"));
    // The entries are made when the menu is about to show, so connecting once is enough and
    // windows opened later still appear.
    listOpenWindows(&menu, mdi);
    const auto listed = [&] {
        // Sending the signal by hand refreshes the list without putting a popup on the screen. The
        // checkable filter then leaves out Tile and the separator.
        Q_EMIT menu.aboutToShow();
        QStringList out;
        for (QAction *a : menu.actions())
            if (a->isCheckable())
                out << (a->isChecked() ? QStringLiteral("* ") : QString()) + a->text();
        return out;
    };
    EXPECT_TRUE(listed().isEmpty());
    QList<QMdiSubWindow *> windows;
    for (const char *title : { "Contacts", "Fish & Chips" }) {
        auto *w = new QWidget;
        w->setWindowTitle(QString::fromLatin1(title));
        windows << mdi->addSubWindow(w);
        windows.back()->show();
    }
    // Minimising the first window and activating the second makes the later choice do two things:
    // restore a window and make it current.
    windows[0]->showMinimized();
    mdi->setActiveSubWindow(windows[1]);
    // The number is the access key. An ampersand in a title is doubled, so "Fish & Chips" shows
    // its "&" instead of underlining the next character.
    EXPECT_EQ(listed(), (QStringList { QStringLiteral("&1 Contacts"), QStringLiteral("* &2 Fish && Chips") }));
    // The signal has been sent twice by now, so entries that were added without removing the old
    // ones would raise this count.
    EXPECT_EQ(menu.actions().size(), 4) << "Tile, a separator and the two windows, once however often it opens";
    for (QAction *a : menu.actions())
        if (a->text() == u"&1 Contacts")
            a->trigger();
    EXPECT_EQ(mdi->currentSubWindow(), windows[0]);
    EXPECT_FALSE(windows[0]->isMinimized());
    EXPECT_EQ(listed().first(), QStringLiteral("* &1 Contacts"));
    // Deleting the subwindow takes it out of the area, and the next opening must not list it. The
    // pointer left in windows[1] may not be used after this.
    delete windows[1];
    EXPECT_EQ(listed(), QStringList { QStringLiteral("* &1 Contacts") });
}

} // namespace
