#pragma once

#include <QString>

#include <functional>
#include <map>

class CMENUBUILDER;
class QAction;
class QMdiArea;
class QMenu;
class QMenuBar;
struct MenuItem;

// What the standard items do; an empty function leaves the item without effect.
struct MenuStandardActions {
    std::function<void()> cut;
    std::function<void()> copy;
    std::function<void()> paste;
    std::function<void()> tile;
    std::function<void()> cascade;
    std::function<void()> arrangeIcons;
    // The area whose open windows the menu of Tile and Cascade lists (none: no list).
    QMdiArea *windows = nullptr;
    // Cut, Copy and Paste on the focused editor, and the window actions of `mdi`.
    static MenuStandardActions forFrame(QMdiArea *mdi);
};

// Lists the open windows of `mdi` at the end of `menu` each time it opens, as "&1 <title>" and on,
// the current one checked; choosing one brings it up (restored if minimised).
void listOpenWindows(QMenu *menu, QMdiArea *mdi);

// The menus and items made, by ITEMQ index.
struct MenuBarControls {
    std::map<int, QMenu *> menus;
    std::map<int, QAction *> actions; // items, separators and standard items
};

// `caption` with an access letter that `taken` (the letters of the entries before it in its menu,
// in lower case) does not hold: its own when free, else the first free one that starts a word of
// it, else any free one of it; without a free one, none. `taken` gains the letter given.
QString ownAccessKey(const QString &caption, QString &taken);

// Makes the menu bar from the builder's loaded items (CMENUBUILDER::LOADITEMS): the top menus in
// the order of their positions, each item under the menu CMENUBUILDER::menuParentOf() names, at
// its position, with no two entries of a menu sharing an access letter (ownAccessKey). Menus (1), items (2), separators (3) and the standard items (20-22, 25-27) are
// made; other kinds are not. Choosing an item (kind 2) calls `chosen` with its ITEMQ entry, or
// RunMenuCommand() with its library name and command code when `chosen` is empty.
MenuBarControls createMenuBar(CMENUBUILDER &builder, QMenuBar *bar,
    const std::function<void(const MenuItem &)> &chosen = {}, const MenuStandardActions &standard = {});
