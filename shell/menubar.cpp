/*
 * Turns the menu records loaded in a CMENUBUILDER into Qt menus and supplies the edit and window
 * actions they use. createMenuBar() groups the records by parent, sorts each group by position and
 * fills the bar depth first. Ordinary items lead to the caller's `chosen` or to RunMenuCommand(),
 * while standard items call the functions held in MenuStandardActions. The menu that holds the
 * Tile item also gets a list of the open windows, rebuilt each time it opens.
 */
#include "shell/menubar.h"

#include "sys/menu/menubuilder.h"
#include "shell/router.h"

#include <QAction>
#include <QActionGroup>
#include <QPointer>
#include <QApplication>
#include <QKeySequence>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>
#include <cmath>

namespace
{

// The slot is called by name through the meta-object, so any focused editor that has it is served
// without its class being known here. Without a focused widget nothing happens.
void invokeOnFocus(const char *slot)
{
    if (QWidget *w = QApplication::focusWidget())
        QMetaObject::invokeMethod(w, slot);
}

// Tiles the open windows in a grid over the area's visible part. A window never grows the
// frame: one whose smallest size exceeds its cell keeps that size, inside the area.
void tileInside(QMdiArea *mdi)
{
    QList<QMdiSubWindow *> windows;
    for (QMdiSubWindow *w : mdi->subWindowList())
        if (w->isVisible() && !w->isMinimized())
            windows.append(w);
    if (windows.isEmpty())
        return;
    const QRect area = mdi->viewport()->rect();
    const int count = int(windows.size());
    // Five windows give ceil(2.24) = 3 columns and (5 + 2) / 3 = 2 rows. In an area 900 wide the
    // first row has three cells of 300 and the last row two of 450.
    const int columns = int(std::ceil(std::sqrt(double(count))));
    const int rows = (count + columns - 1) / columns;
    for (int i = 0; i < count; ++i) {
        QMdiSubWindow *w = windows.at(i);
        const int row = i / columns;
        // The last row shares the full width among its windows.
        const int inRow = row == rows - 1 ? count - row * columns : columns;
        const int column = i % columns;
        const int width = area.width() / inRow;
        const int height = area.height() / rows;
        // A maximised window would go on filling the area, so it is made normal before it gets its
        // cell.
        if (w->isMaximized())
            w->showNormal();
        QRect cell(area.left() + column * width, area.top() + row * height, width, height);
        const QSize size = cell.size().expandedTo(w->minimumSizeHint()).expandedTo(w->minimumSize());
        // The size is cut back to the area, except that an explicit minimumSize() wins even over
        // the area.
        cell.setSize(size.boundedTo(area.size().expandedTo(w->minimumSize())));
        // In an area 900 wide, a cell at 600 grown to 500 would end at 1099; it is moved to end at
        // 899 and so starts at 400. The max() keeps a cell wider than the area at the left edge,
        // running over on the right.
        if (cell.right() > area.right())
            cell.moveRight(std::max(area.left() + cell.width() - 1, area.right()));
        if (cell.bottom() > area.bottom())
            cell.moveBottom(std::max(area.top() + cell.height() - 1, area.bottom()));
        cell.moveLeft(std::max(area.left(), cell.left()));
        cell.moveTop(std::max(area.top(), cell.top()));
        w->setGeometry(cell);
    }
}

} // namespace

MenuStandardActions MenuStandardActions::forFrame(QMdiArea *mdi)
{
    MenuStandardActions a;
    a.cut = [] { invokeOnFocus("cut"); };
    a.copy = [] { invokeOnFocus("copy"); };
    a.paste = [] { invokeOnFocus("paste"); };
    a.windows = mdi;
    // Without an area these functions stay empty, and their items show but do nothing. The lambdas
    // keep the plain pointer, so the area must outlive the menus that use them.
    if (mdi) {
        a.tile = [mdi] { tileInside(mdi); };
        a.cascade = [mdi] { mdi->cascadeSubWindows(); };
        a.arrangeIcons = [mdi] {
            // Minimised windows line up again along the bottom of the area.
            for (QMdiSubWindow *w : mdi->subWindowList())
                if (w->isMinimized())
                    w->showMinimized();
        };
    }
    return a;
}

void listOpenWindows(QMenu *menu, QMdiArea *mdi)
{
    // The group remembers what the last opening added, the separator included, so that just those
    // entries are removed next time. Being exclusive, it also keeps a single window checked.
    auto *listed = new QActionGroup(menu);
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, mdi = QPointer<QMdiArea>(mdi), listed] {
        // Deleting an action takes it out of the menu and the group as well; the loop runs over
        // the copy that actions() returns.
        for (QAction *old : listed->actions())
            delete old;
        if (!mdi)
            return;
        const QList<QMdiSubWindow *> windows = mdi->subWindowList();
        if (windows.isEmpty())
            return;
        listed->addAction(menu->addSeparator());
        int n = 0;
        for (QMdiSubWindow *w : windows) {
            ++n;
            QString title = w->windowTitle();
            // A single "&" in a title would be taken as an access mark, so it is doubled to be
            // shown. Only the first nine windows get a digit; the tenth and later show the bare
            // title.
            title.replace(u'&', QStringLiteral("&&"));
            QAction *a = menu->addAction(n < 10 ? QStringLiteral("&%1 %2").arg(n).arg(title) : title);
            a->setCheckable(true);
            a->setChecked(w == mdi->currentSubWindow());
            listed->addAction(a);
            // With the window as context, the connection ends when the window is destroyed.
            QObject::connect(a, &QAction::triggered, w, [mdi, w] {
                if (w->isMinimized())
                    w->showNormal();
                mdi->setActiveSubWindow(w);
            });
        }
    });
}

QString ownAccessKey(const QString &caption, QString &taken)
{
    // The caption without its mark ("&&" stays a shown "&"), and where the mark stood.
    QString plain;
    // An index into `plain`, not into `caption`, since dropped marks shift the positions.
    qsizetype marked = -1;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption.at(i) == u'&' && i + 1 < caption.size()) {
            if (caption.at(i + 1) == u'&') {
                plain += QStringLiteral("&&");
                ++i;
                continue;
            }
            // The first mark counts; later ones are dropped from the text.
            if (marked < 0)
                marked = plain.size();
            continue;
        }
        plain += caption.at(i);
    }
    // A caption without a mark comes back as it was and takes no letter.
    if (marked < 0)
        return caption;
    const auto freeAt = [&](qsizetype i) {
        const QChar c = plain.at(i);
        return c.isLetterOrNumber() && !taken.contains(c.toLower());
    };
    // With "f" in `taken`, "&File" finds its own letter used and no other word start, so the last
    // search picks "i": the result is "F&ile" and `taken` becomes "fi". Letters are compared in
    // lower case, and blanks and signs are passed over.
    qsizetype at = marked < plain.size() && freeAt(marked) ? marked : -1;
    for (qsizetype i = 0; at < 0 && i < plain.size(); ++i)
        if ((i == 0 || plain.at(i - 1).isSpace()) && freeAt(i))
            at = i;
    for (qsizetype i = 0; at < 0 && i < plain.size(); ++i)
        if (freeAt(i))
            at = i;
    if (at < 0)
        return plain;
    taken += plain.at(at).toLower();
    return plain.left(at) + u'&' + plain.mid(at);
}

MenuBarControls createMenuBar(CMENUBUILDER &builder, QMenuBar *bar, const std::function<void(const MenuItem &)> &chosen,
    const MenuStandardActions &standard)
{
    MenuBarControls controls;
    const auto &items = builder.ITEMQ;
    const int count = static_cast<int>(items.size());

    // The children of every menu (and of the bar, -1) in the order of their positions.
    std::map<int, std::vector<int>> children;
    for (int i = 0; i < count; ++i)
        children[builder.menuParentOf(i)].push_back(i);
    // The sort is stable, so records with equal positions keep their ITEMQ order.
    for (auto &[parent, list] : children)
        std::stable_sort(list.begin(), list.end(), [&](int a, int b) { return items[a].ITEMPOS < items[b].ITEMPOS; });

    int made = 0;
    // depth 1 is the bar, 2 a top menu's entries; deeper entries report themselves as menu items.
    std::function<void(int, QMenu *, int)> fill = [&](int parent, QMenu *menu, int depth) {
        auto it = children.find(parent);
        if (it == children.end())
            return;
        // A letter two entries of one menu share would reach only the first: a record changed or
        // a translation may give one twice.
        QString taken;
        // `taken` starts empty for each menu, so a letter may come back in another menu. Entries
        // earlier in the order have first choice.
        for (const int i : it->second) {
            const MenuItem &item = items[i];
            // A separator's name goes by unchanged, so that it uses up no letter.
            const QString caption = item.MENUTYPE == 3 ? item.MENUNAME.str() : ownAccessKey(item.MENUNAME.str(), taken);
            ++made;
            builder.status((depth > 2 ? QStringLiteral("Creating menu item ") : QStringLiteral("Creating menu  "))
                + QString::number(i + 1) + u' ' + caption);
            // Inside a menu, an UPPERLEVELMENUID of "1" makes a submenu whatever the kind says.
            if (!menu || item.MENUTYPE == 1 || item.UPPERLEVELMENUID == "1") {
                // On the bar every entry is a menu; inside a menu, kind 1 is a submenu.
                QMenu *sub = menu ? menu->addMenu(caption) : bar->addMenu(caption);
                controls.menus[i] = sub;
                controls.actions[i] = sub->menuAction();
                fill(i, sub, depth + 1);
                continue;
            }
            QAction *action = nullptr;
            auto standardItem = [&](const std::function<void()> &fn, QKeySequence::StandardKey key) {
                action = menu->addAction(caption);
                if (key != QKeySequence::UnknownKey)
                    action->setShortcuts(key);
                // `fn` is copied into the connection, because the items outlive `standard`, which
                // is a temporary when MainFrame::setUp() calls.
                if (fn)
                    QObject::connect(action, &QAction::triggered, action, [fn] { fn(); });
            };
            switch (item.MENUTYPE) {
            case 2: {
                action = menu->addAction(caption);
                // The record and `chosen` are captured by value, so the item works without the
                // ITEMQ entry or the caller's function still being there.
                QObject::connect(action, &QAction::triggered, action, [item, chosen] {
                    if (chosen)
                        chosen(item);
                    else
                        RunMenuCommand(item.DLLNAME, item.DLLPROCNO, item.MENUNAME.str());
                });
                break;
            }
            case 3:
                action = menu->addSeparator();
                break;
            case 20:
                standardItem(standard.cut, QKeySequence::Cut);
                break;
            case 21:
                standardItem(standard.copy, QKeySequence::Copy);
                break;
            case 22:
                standardItem(standard.paste, QKeySequence::Paste);
                break;
            case 25:
                standardItem(standard.tile, QKeySequence::UnknownKey);
                if (standard.windows)
                    listOpenWindows(menu, standard.windows);
                break;
            case 26:
                standardItem(standard.cascade, QKeySequence::UnknownKey);
                break;
            case 27:
                standardItem(standard.arrangeIcons, QKeySequence::UnknownKey);
                break;
            default:
                break; // other kinds get no control
            }
            if (action)
                controls.actions[i] = action;
            // `made` runs on through the recursion, so the hundreds are counted over the whole bar
            // and not per menu.
            if (made % 100 == 0)
                builder.yield();
        }
    };
    // -1 stands for the bar itself, and the null menu makes each of its entries a top menu.
    fill(-1, nullptr, 1);
    // Clears the last "Creating menu" text.
    builder.status(QString());
    return controls;
}
