#pragma once

#include "platform/rt/decimal.h"
#include "platform/rt/text.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace abc
{
class Context;
}

// The main program's menus, toolbar candidates and navigation tree, built at run time from the
// "SM1" menu records of SYSCONF, the user's "KV2" (toolbar) and "KV3" (shortcut) lists of SYSDEF
// and the menu language file. This is the model only; the menu bar is made from it by
// createMenuBar() (menubar.h).

// An item loaded from a menu record (ITEMQ entry).
struct MenuItem {
    std::uint8_t MENUTYPE = 0; // 1 menu, 2 item, 3 separator, 20-22 Cut/Copy/Paste, 25-27 Tile/Cascade/Arrange Icons
    rt::Text<20> ITEMNO;
    std::int32_t ITEMPOS = 0;
    rt::Text<60> MENUNAME; // the caption shown (translated)
    rt::Text<40> MENUNAMEDEF; // the record's caption
    rt::Text<20> UPPERLEVELMENUID;
    std::int32_t FUNCNO = 0;
    rt::Text<20> DLLNAME;
    std::int32_t DLLPROCNO = 0;
    rt::Text<40> DLLPROCPARAM1;
    rt::Text<40> DLLPROCPARAM2;
    rt::Text<40> DLLPROCPARAM3;
};

// A toolbar candidate, a toolbar button or a shortcut.
struct ToolbarEntry {
    rt::Text<40> MENUNAME;
    std::int32_t ICONNO = 0;
    rt::Text<40> ICONNAME;
    rt::Text<1000> MENUDESC;
    rt::Text<15> PROGID;
    rt::Text<255> PROGEXE; // library name
    rt::Text<20> PROGEXEPARAM; // command code as text
    std::int16_t DEFSETUP = 0;
    std::int32_t BTNFEQ = 0; // filled by the toolbar window
    std::int16_t SORTSEQ = 0;
};

struct TreeColour {
    int red = 0;
    int green = 0;
    int blue = 0;
    bool operator==(const TreeColour &) const = default;
};

// An entry of the navigation tree, in display order.
struct MenuTreeEntry {
    rt::Text<50> DISPLAY_LINE;
    TreeColour COLORNFG;
    TreeColour COLORNBG;
    TreeColour COLORSFG;
    TreeColour COLORSBG;
    std::int16_t ICON = 0;
    std::int32_t TREELEVEL = 0;
    std::uint8_t MENUTYPE = 0;
    rt::Text<20> ITEMNO;
    rt::Text<40> MENUNAME;
    rt::Text<20> UPPERLEVELMENUID;
    std::int32_t FUNCNO = 0;
    rt::Text<20> DLLNAME;
    std::int32_t DLLPROCNO = 0;
    rt::Text<40> DLLPROCPARAM1;
    rt::Text<40> DLLPROCPARAM2;
    rt::Text<40> DLLPROCPARAM3;
};

class CMENUBUILDER
{
public:
    // The top-menu slots, in the order of the class's PROGMENU group; None is no slot.
    enum Slot {
        NoSlot = 0,
        EDITMENUFEQ,
        FILEMENUFEQ,
        INQUIRYMENUFEQ,
        MAINTENANCEMENUFEQ,
        TASKSMENUFEQ,
        REPORTSMENUFEQ,
        OPTIONSMENUFEQ,
        TASKSPURCHASEMENUFEQ,
        KV_FILEMENUFEQ,
        KV_EDITMENUFEQ,
        KV_TASKSMENUFEQ,
        KV_VIEWMENUFEQ,
        KV_REPORTSMENUFEQ,
        KV_TOOLSMENUFEQ,
        SlotCount
    };

    static constexpr int kListSlots = 60;
    static constexpr int kListIdWidth = 15;
    // The menu records' system number of the main program.
    static constexpr std::int16_t kMainProgram = 7;

    CMENUBUILDER();
    ~CMENUBUILDER();

    // Opens SYSDEF and SYSCONF of `context` through the common file opener, shared.
    void OPENFILES(abc::Context &context);
    // Fills TOOLBARQ, ITEMQ and PROGMENUTREEQ from the records of `type` for the first `count`
    // system numbers of `systems` (those above 0). Captions are translated when the user INI
    // (GV_USERINI) asks for it.
    void LOADITEMS(int count, const std::int16_t *systems, const QString &type);
    // Appends the children of `parentId`, each followed by its subtree, to PROGMENUTREEQ.
    void ADDTREECHILDREN(const QString &parentId, std::int32_t level);
    // The top-menu slot of an item id's range.
    static Slot PARENTMENUFEQ(const QString &itemId);
    // Fills USERTOOLBARQ from the user's list of `type`, or with the default toolbar.
    void LOADUSERTOOLBAR(const QString &type, const QString &userId);
    // Fills USERSHORTCUTQ from the user's list of `type`; no list, no shortcuts.
    void LOADUSERSHORTCUTS(const QString &type, const QString &userId);

    // The item id of the top menu that fills a slot: the first top menu whose id lies in the
    // slot's range (the seed gives each range its top menu at the range's first id); blank when
    // none does.
    QString slotMenu(Slot slot) const;
    // The ITEMQ index of the menu an item is shown in, or -1 for the menu bar. A parent is found
    // by its id at any depth; an item whose parent is blank, not loaded, not a menu or part of a
    // cycle goes to the top menu of its id's range, or to the menu bar when the range has none.
    int menuParentOf(int index) const;
    // The ITEMQ index of an item id (first 20 characters, trailing blanks ignored); -1 when none.
    int findItem(const QString &itemId) const;
    // The ITEMQ index for a toolbar button's PROGID, or -1.
    int itemForProgId(const QString &progId) const;
    // What a toolbar button runs: the ITEMQ entry of its PROGID; none when the item is not loaded
    // (a hidden record), so the button does nothing.
    const MenuItem *itemForButton(const ToolbarEntry &button) const;
    // What a shortcut runs: the first tree entry with its PROGID; none when it is not in the tree.
    const MenuTreeEntry *entryForShortcut(const ToolbarEntry &shortcut) const;

    // Where progress goes ("Loading menu item ..." in status zone 1 of the frame) and how the
    // build lets the window system breathe; both optional.
    void setStatusHandler(std::function<void(const QString &)> handler) { m_status = std::move(handler); }
    void setYieldHandler(std::function<void()> handler) { m_yield = std::move(handler); }
    void status(const QString &text) const;
    void yield() const;

    rt::Text<3> SRC_SY6 = "SY6";
    rt::Text<3> SRC_SY1 = "SY1";
    rt::Text<1000> PROGIDSTR;
    std::array<std::int16_t, 10> SYSTEMSELECTED {};

    std::vector<ToolbarEntry> TOOLBARQ;
    std::vector<ToolbarEntry> USERTOOLBARQ;
    std::vector<ToolbarEntry> USERSHORTCUTQ;
    std::vector<MenuItem> ITEMQ;
    std::vector<MenuTreeEntry> PROGMENUTREEQ;

private:
    // The ids of a user list's MEMO1 with their slot numbers, in slot order; blank slots skipped.
    std::vector<std::pair<int, QString>> readUserList(const QString &type, const QString &userId);
    void addTreeEntry(const MenuItem &item, std::int32_t level);
    void addTreeChildren(const QString &parentId, std::int32_t level, std::vector<bool> &visited);

    abc::Context *m_context = nullptr;
    std::function<void(const QString &)> m_status;
    std::function<void()> m_yield;
};

// A caption without its access-key marks: a single "&" is dropped, "&&" becomes "&".
QString removeAccessKeyMarks(const QString &caption);
