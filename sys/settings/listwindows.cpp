/*
 * Lets a user choose and order the entries of a personal toolbar and a personal shortcut list, in
 * two windows run by the functions at the end. Each window opens the menu files through its own
 * context, has its menu builder load the menu and then the user's list, and edits the builder's
 * queue in memory; the Close button's handler writes it back. The list widgets are plain views:
 * row n of a list is entry n of the vector behind it, and the handlers index the vector by the
 * current row. A change must therefore reach both, through refill() or moveSelected().
 */
#include "data/dictionary/registry.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/menu/menuicons.h"
#include "sys/settings/userlists.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QColor>
#include <QDialog>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPalette>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <algorithm>

namespace
{

// These keys select which stored list the builder works on, so a window has to load and save with
// the same one. The load calls take the list first and the user second, while the save calls take
// the user first.
const QString kToolbarList = QStringLiteral("KV2");
const QString kShortcutList = QStringLiteral("KV3");

QString userId()
{
    return GV_CSYSTEM.UP.USERID.str();
}

void say(const QString &text)
{
    rt::message(text, rt::kInformationWindow, rt::Icon::Information, rt::ButtonSet::Ok);
}

void loadMenu(KmsysMenuBuilder &builder, abc::Context &files)
{
    // The files are opened first because the items are loaded from them. The selection is emptied
    // before its first element is set, so the main program is the one selected when LOADITEMS
    // reads the array.
    builder.OPENFILES(files);
    builder.SYSTEMSELECTED = {};
    builder.SYSTEMSELECTED[0] = CMENUBUILDER::kMainProgram;
    builder.LOADITEMS(10, builder.SYSTEMSELECTED.data(), QStringLiteral("SM1"));
}

// The move buttons show arrows, not words; the word stays as the button's accessible name.
void showArrow(QAbstractButton *button, bool up)
{
    // The text is copied to the accessible name before it is cleared; in the other order the name
    // would be blank and a screen reader would have no word for the button.
    button->setAccessibleName(button->text());
    button->setText(QString());
    button->setIcon(button->style()->standardIcon(up ? QStyle::SP_ArrowUp : QStyle::SP_ArrowDown));
}

QListWidget *makeList(QWidget *parent, const QString &name)
{
    auto *list = new QListWidget(parent);
    list->setObjectName(name);
    return list;
}

// Rows of one height, whatever the icon and font.
class RowHeight : public QStyledItemDelegate
{
public:
    // The delegate keeps the width the base class works out from icon, font and text, and replaces
    // the height alone, so long captions still get the room they need.
    RowHeight(int height, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_height(height)
    {
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), m_height);
    }

private:
    int m_height;
};

// The toolbar's lists show each item with its picture, on rows of 24 pixels.
QListWidget *makeIconList(QWidget *parent, const QString &name)
{
    QListWidget *list = makeList(parent, name);
    list->setIconSize(QSize(16, 16));
    // A view does not take ownership of its delegate, so the list is passed as the delegate's
    // parent and deletes it along with itself.
    list->setItemDelegate(new RowHeight(24, list));
    return list;
}

QColor colour(const TreeColour &c)
{
    return QColor(c.red, c.green, c.blue);
}

// Exchanges the selected entry of `queue` (shown in `list`) with its neighbour; false and a
// message when there is none to exchange with.
bool moveSelected(QListWidget *list, std::vector<ToolbarEntry> &queue, int step)
{
    // Both the row and its neighbour are checked against the queue before anything changes, so a
    // refused move leaves queue and list as they were. With three entries, row 2 and step 1 give
    // neighbour 3, which is out of range and brings the "move down" message.
    const int row = list->currentRow();
    if (row < 0 || row >= int(queue.size())) {
        say(QStringLiteral("No item selected."));
        return false;
    }
    const int other = row + step;
    if (other < 0 || other >= int(queue.size())) {
        say(step < 0 ? QStringLiteral("No item to move up.|") : QStringLiteral("No item to move down.|"));
        return false;
    }
    // The queue and the list get the same exchange. For row 0 and step 1 the entries 0 and 1 swap;
    // taking item 0 out shifts its neighbour up to row 0, and inserting at 1 puts the item behind
    // it. takeItem() hands the item to the caller and insertItem() gives it back to the list, so
    // nothing is left to delete.
    std::swap(queue[row], queue[other]);
    QListWidgetItem *item = list->takeItem(row);
    list->insertItem(other, item);
    list->setCurrentRow(other);
    return true;
}

// An entry's caption as the lists show it: without the menu's access-key marks.
QString caption(const ToolbarEntry &e)
{
    // The toolbar's filter, its sorting and the lists of both windows go through this function, so
    // entries are compared by the same text the user sees.
    return rt::clip(removeAccessKeyMarks(e.MENUNAME.str()));
}

// Splits the menu's entries over two lists: those on the user's toolbar, in the user's order, and
// the remaining ones, sorted by caption. Add and Remove carry an entry from one vector to the
// other and then redraw both lists.
class ToolbarWindow : public ui::WindowManager
{
public:
    explicit ToolbarWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("ToolbarCustomization"))
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Customize Toolbar "));
        window()->setFont(QFont(QStringLiteral("Verdana")));
        loadMenu(m_builder, m_files);
        // The user's toolbar has to be loaded before the loop below, which offers just the entries
        // that are not on it yet and leaves out those with a blank caption.
        m_builder.LOADUSERTOOLBAR(kToolbarList, userId());
        for (const ToolbarEntry &c : m_builder.TOOLBARQ)
            if (!onToolbar(c.PROGID.str()) && !caption(c).isEmpty())
                m_available.push_back(c);
        // Sorting comes before the lists are filled, since a row of the list is used directly as
        // an index into this vector.
        sortAvailable();

        auto *row = new QHBoxLayout;
        layout()->addLayout(row);
        auto *left = new QVBoxLayout;
        left->addWidget(new QLabel(QStringLiteral("User Toolbar Items"), window()));
        m_user = makeIconList(window(), QStringLiteral("USERTOOLBARQ"));
        left->addWidget(m_user);
        row->addLayout(left);
        auto *middle = new QVBoxLayout;
        row->addLayout(middle);
        addButton(
            QStringLiteral("Add"), QStringLiteral("Add >"), [this] { add(); }, middle)
            ->setToolTip(QStringLiteral("Add item to user toolbar"));
        addButton(
            QStringLiteral("Remove"), QStringLiteral("< Remove"), [this] { remove(); }, middle)
            ->setToolTip(QStringLiteral("Remove item from user menu"));
        showArrow(addButton(
            QStringLiteral("Up"), QStringLiteral("Up"), [this] { moveSelected(m_user, m_builder.USERTOOLBARQ, -1); },
            middle), true);
        showArrow(addButton(
            QStringLiteral("Down"), QStringLiteral("Down"), [this] { moveSelected(m_user, m_builder.USERTOOLBARQ, 1); },
            middle), false);
        auto *right = new QVBoxLayout;
        right->addWidget(new QLabel(QStringLiteral("Available Toolbar Items"), window()));
        m_list = makeIconList(window(), QStringLiteral("TOOLBARQ"));
        right->addWidget(m_list);
        row->addLayout(right);
        // The toolbar is saved before the event is posted, so whoever handles the event can
        // already read the new list. A thread number of 0 means there is nobody to tell, and the
        // post is skipped.
        addButton(QStringLiteral("Close"), QStringLiteral("Close"), [this] {
            m_builder.SAVEUSERTOOLBAR(userId(), kToolbarList);
            if (GV_THREAD_TOOLBAR1 != 0)
                ui::WindowContext::post(GV_THREAD_TOOLBAR1, kToolbarChangedEvent);
            post(ui::RequestCompleted);
        });
        refill();
        // The first row is selected in each list so that the buttons have something to act on; an
        // empty list gets -1, Qt's value for no current row.
        m_user->setCurrentRow(m_user->count() ? 0 : -1);
        m_list->setCurrentRow(m_list->count() ? 0 : -1);
        return rt::Level::Benign;
    }

private:
    bool onToolbar(const QString &id) const
    {
        return std::any_of(m_builder.USERTOOLBARQ.begin(), m_builder.USERTOOLBARQ.end(),
            [&](const ToolbarEntry &e) { return e.PROGID.str() == id; });
    }
    void sortAvailable()
    {
        // The comparison ignores case, and the stable sort keeps entries with equal captions in
        // the order they had before, so they do not change places from one sort to the next.
        std::stable_sort(m_available.begin(), m_available.end(), [](const ToolbarEntry &a, const ToolbarEntry &b) {
            return QString::compare(caption(a), caption(b), Qt::CaseInsensitive) < 0;
        });
    }
    void refill()
    {
        const auto fill = [](QListWidget *list, const std::vector<ToolbarEntry> &entries) {
            // Clearing a list also loses its current row, which is why the callers set the
            // selection again after refilling.
            list->clear();
            for (const ToolbarEntry &e : entries)
                list->addItem(new QListWidgetItem(menuEntryIcon(e.ICONNAME.str(), caption(e), list), caption(e)));
        };
        fill(m_user, m_builder.USERTOOLBARQ);
        fill(m_list, m_available);
    }
    void add()
    {
        const int row = m_list->currentRow();
        if (row < 0 || row >= int(m_available.size())) {
            say(QStringLiteral("No item selected."));
            return;
        }
        // The entry is copied, not referenced, because the erase on the next line moves or
        // destroys the element it came from.
        const ToolbarEntry entry = m_available[row];
        m_available.erase(m_available.begin() + row);
        // If an entry with the same PROGID is on the toolbar already, this one still leaves the
        // available list but is not added a second time.
        if (!onToolbar(entry.PROGID.str()))
            m_builder.USERTOOLBARQ.push_back(entry);
        refill();
        m_user->setCurrentRow(m_user->count() - 1);
        // The selection stays at the same position, so repeated clicks on Add work down the list.
        // Taking row 4 of five leaves four rows, and min(4, 3) selects the new last one; an
        // emptied list gives min(0, -1), which is -1.
        m_list->setCurrentRow(std::min(row, m_list->count() - 1));
    }
    void remove()
    {
        const int row = m_user->currentRow();
        if (row < 0 || row >= int(m_builder.USERTOOLBARQ.size())) {
            say(QStringLiteral("No item selected."));
            return;
        }
        // The entry is copied to the available entries before it is erased from the toolbar. It
        // lands at the end, so the vector is sorted again before the lists are redrawn.
        m_available.push_back(m_builder.USERTOOLBARQ[row]);
        m_builder.USERTOOLBARQ.erase(m_builder.USERTOOLBARQ.begin() + row);
        sortAvailable();
        refill();
        m_user->setCurrentRow(std::min(row, m_user->count() - 1));
        // The available list was re-sorted and its old row may now be another entry, so the
        // selection goes back to the top.
        m_list->setCurrentRow(m_list->count() ? 0 : -1);
    }

    // The builder opens its files through this context. Members are destroyed in reverse order of
    // declaration, so keeping the context first makes it outlive the builder.
    abc::Context m_files { kmdata::registry() };
    KmsysMenuBuilder m_builder;
    std::vector<ToolbarEntry> m_available;
    QListWidget *m_user = nullptr;
    QListWidget *m_list = nullptr;
};

// Shows the menu as a tree on the left and the user's shortcuts as a flat list on the right.
// Unlike the toolbar window, adding copies an item: the tree stays complete, and removing a
// shortcut touches just the right-hand list.
class ShortcutWindow : public ui::WindowManager
{
public:
    explicit ShortcutWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("UserShortCutSetting"))
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Customize Shortcut"));
        window()->setFont(QFont(QStringLiteral("Tahoma")));
        window()->setSizeGripEnabled(true);
        // Override cursors are kept on a stack, so this call needs exactly one matching restore
        // once both loads are done; a return added in between would leave the busy cursor on.
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        loadMenu(m_builder, m_files);
        m_builder.LOADUSERSHORTCUTS(kShortcutList, userId());
        QGuiApplication::restoreOverrideCursor();

        auto *row = new QHBoxLayout;
        layout()->addLayout(row);
        m_tree = new QTreeWidget(window());
        m_tree->setObjectName(QStringLiteral("PROGMENUTREEQ"));
        m_tree->setHeaderLabel(QStringLiteral("Menu items"));
        // A chosen row shows white on blue, as every level's colours say.
        QPalette palette = m_tree->palette();
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::Highlight, QColor(0, 0, 255));
        palette.setColor(QPalette::HighlightedText, Qt::white);
        m_tree->setPalette(palette);
        row->addWidget(m_tree);
        auto *middle = new QVBoxLayout;
        row->addLayout(middle);
        addButton(
            QStringLiteral("Add"), QStringLiteral("&Add >"), [this] { add(); }, middle)
            ->setToolTip(QStringLiteral("Add item to user shortcut"));
        addButton(
            QStringLiteral("Remove"), QStringLiteral("< Remove"), [this] { remove(); }, middle)
            ->setToolTip(QStringLiteral("Remove item "));
        showArrow(addButton(
            QStringLiteral("Up"), QStringLiteral("Up"), [this] { moveSelected(m_list, m_builder.USERSHORTCUTQ, -1); },
            middle), true);
        showArrow(addButton(
            QStringLiteral("Down"), QStringLiteral("Down"),
            [this] { moveSelected(m_list, m_builder.USERSHORTCUTQ, 1); }, middle), false);
        addButton(
            QStringLiteral("Expand"), QStringLiteral("Expand"), [this] { m_tree->expandAll(); }, middle);
        addButton(
            QStringLiteral("Contract"), QStringLiteral("Contract"),
            [this] {
                // Collapsing may hide the current item inside a closed branch, so the first
                // top-level item becomes the current one, provided the tree has any.
                m_tree->collapseAll();
                if (m_tree->topLevelItemCount())
                    m_tree->setCurrentItem(m_tree->topLevelItem(0));
            },
            middle);
        m_list = makeList(window(), QStringLiteral("USERSHORTCUTQ"));
        auto *right = new QVBoxLayout;
        right->addWidget(new QLabel(QStringLiteral("User Shortcuts"), window()));
        right->addWidget(m_list);
        row->addLayout(right);
        layout()->addWidget(new QLabel(QStringLiteral("Note: Setting will take effect on next login."), window()));
        // The shortcuts are saved with no event to other windows, in line with the note above the
        // button that the setting counts from the next login.
        addButton(QStringLiteral("Close"), QStringLiteral("Close"), [this] {
            m_builder.SAVEUSERSHORTCUTS(userId(), kShortcutList);
            post(ui::RequestCompleted);
        });
        buildTree();
        refill();
        return rt::Level::Benign;
    }

private:
    void buildTree()
    {
        // A missing icon file gives a null icon, in which case a standard picture of the style is
        // used so that rows are not left bare.
        QIcon treeIcon = menuIcon(QStringLiteral("~Build3201.ico"));
        if (treeIcon.isNull())
            treeIcon = m_tree->style()->standardIcon(QStyle::SP_FileDialogListView);
        // Holds the last item seen at each level, with level 1 at index 0. The entries come as a
        // flat sequence, and an item hangs under the latest item one level above it.
        std::vector<QTreeWidgetItem *> parents;
        for (std::size_t i = 0; i < m_builder.PROGMENUTREEQ.size(); ++i) {
            const MenuTreeEntry &e = m_builder.PROGMENUTREEQ[i];
            // A menu's separator lines are nothing to choose.
            if (e.MENUTYPE == 3 || rt::clip(e.DISPLAY_LINE.str()).isEmpty())
                continue;
            // The sign of the level is ignored and 0 counts as 1. Resizing forgets deeper items:
            // for levels 1, 2, 3, 2 the last item shortens the vector to two and hangs under the
            // first. If a level is skipped, as in 1 then 3, the slot between is null and the item
            // goes to the top level.
            const int level = std::max(1, int(std::abs(e.TREELEVEL)));
            parents.resize(level);
            auto *item = level > 1 && parents[level - 2] ? new QTreeWidgetItem(parents[level - 2])
                                                         : new QTreeWidgetItem(m_tree);
            item->setText(0, e.DISPLAY_LINE.str());
            // Each level has its colour; every row, branch or function, the same picture.
            item->setForeground(0, colour(e.COLORNFG));
            item->setIcon(0, treeIcon);
            // The position in the queue is stored with the item, because skipped separators and
            // the nesting make the tree's own row numbers differ from it. add() uses it to find
            // the entry again.
            item->setData(0, Qt::UserRole, int(i));
            parents[level - 1] = item;
        }
    }
    void refill()
    {
        m_list->clear();
        for (const ToolbarEntry &e : m_builder.USERSHORTCUTQ)
            m_list->addItem(caption(e));
    }
    void add()
    {
        QTreeWidgetItem *item = m_tree->currentItem();
        // With no current item the index becomes -1 and fails the range check below, so one
        // message covers both cases.
        const int index = item ? item->data(0, Qt::UserRole).toInt() : -1;
        if (index < 0 || index >= int(m_builder.PROGMENUTREEQ.size())) {
            say(QStringLiteral("No menu item record.|"));
            return;
        }
        const MenuTreeEntry &e = m_builder.PROGMENUTREEQ[index];
        // A blank or "-" library marks an entry that starts nothing, such as a branch of the menu,
        // and it is refused as a shortcut.
        const QString library = e.DLLNAME.str();
        if (library.isEmpty() || library == QLatin1String("-")) {
            say(QStringLiteral("Not a function, cannot add to list."));
            m_tree->setFocus();
            return;
        }
        // The identifier is cut to the list's width before it is compared and stored, so both
        // sides of the comparison have the same form. An item that is in the list already is
        // passed over without a message.
        const QString id = e.ITEMNO.str().left(CMENUBUILDER::kListIdWidth);
        for (const ToolbarEntry &s : m_builder.USERSHORTCUTQ)
            if (s.PROGID.str() == id)
                return;
        ToolbarEntry shortcut;
        shortcut.PROGID = id;
        shortcut.MENUNAME = e.DISPLAY_LINE.str();
        shortcut.PROGEXE = library;
        shortcut.PROGEXEPARAM = QString::number(e.DLLPROCNO);
        m_builder.USERSHORTCUTQ.push_back(shortcut);
        refill();
        m_list->setCurrentRow(m_list->count() - 1);
    }
    void remove()
    {
        const int row = m_list->currentRow();
        if (row < 0 || row >= int(m_builder.USERSHORTCUTQ.size())) {
            say(QStringLiteral("No item selected"));
            return;
        }
        m_builder.USERSHORTCUTQ.erase(m_builder.USERSHORTCUTQ.begin() + row);
        refill();
        // The next shortcut moves into the removed one's row and is selected; after removing the
        // last row the new last one is, and -1 results when the list is empty.
        m_list->setCurrentRow(std::min(row, m_list->count() - 1));
    }

    // Declared ahead of the builder so that it is destroyed after it, as in the toolbar window.
    abc::Context m_files { kmdata::registry() };
    KmsysMenuBuilder m_builder;
    QTreeWidget *m_tree = nullptr;
    QListWidget *m_list = nullptr;
};

} // namespace

void ToolbarCustomization(ui::WindowContext &context)
{
    ToolbarWindow window(context);
    window.run();
}

void UserShortCutSetting(ui::WindowContext &context)
{
    ShortcutWindow window(context);
    window.run();
}
