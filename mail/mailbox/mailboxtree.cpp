/*
 * Shows the mail folders as a tree under one root line, and turns clicks, keys and menu choices
 * into expand(), contract(), build() or a press of a button. build() reads the folders anew and
 * makes all lines again, so what is open is remembered by folder number in m_expanded and m_all,
 * not in the lines. Folder number 0 stands for the root. While m_building is set, the tree's own
 * expand and collapse signals are ignored, so that changes made here are not taken for the user's.
 */
#include "mail/mailbox/mailboxtree.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/km_pmboxd.h"
#include "data/kmdata.h"
#include "mail/objects/personalmailbox.h"
#include "mail/mailbox/personalmailboxwindow.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/store/collation.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <vector>

using namespace kmdata;

namespace pmb
{

namespace
{

// Folders are linked by level keys, not by parent numbers: those whose level equals another
// folder's next are shown below it.
struct Folder {
    std::int32_t number;
    QString name;
    QString level;
    QString next;
    std::int32_t unread;
    std::int32_t seq;
};

// The folders in the order of the level key: sort sequence, then the name without regard to case.
std::vector<Folder> readFolders(abc::Context &db)
{
    abc::FileManager &fm = Access_KM_PMBOXD(db);
    KM_PMBOXD_Record &d = KM_PMBOXD_RECORD(db);
    std::vector<Folder> folders;
    // If the file cannot be opened the list stays empty, and the tree then shows its root alone.
    if (fm.isOpen() || GV_CHKOPEN.OPENFILE(fm).ok()) {
        fm.clearBuffer();
        fm.setFrom(fm.info().keyIndex("PK_FOLDER_NO"));
        while (fm.next().ok())
            folders.push_back({ d.FOLDER_NO, d.FOLDER_NAME.str().trimmed(), d.LVL.str().trimmed(),
                d.NEXTLVL.str().trimmed(), d.MSG_NOT_READ, d.SORT_SEQ });
    }
    // Sequence 1 "beta", 1 "Alpha" and 0 "Zed" come out as Zed, Alpha, beta; full ties keep the
    // order read.
    std::stable_sort(folders.begin(), folders.end(), [](const Folder &a, const Folder &b) {
        return a.seq != b.seq ? a.seq < b.seq : store::compareNoCase(a.name, b.name) < 0;
    });
    return folders;
}

const QString kExpand = QStringLiteral("E&xpand Level");
const QString kContract = QStringLiteral("Con&tract Level");
const QString kRefresh = QStringLiteral("&Refresh Tree");

} // namespace

FolderTree::FolderTree(QTreeWidget *tree, abc::Context &db, const CPERSONALMAILBOX &box, bool counts, Buttons buttons)
    : QObject(tree)
    , m_tree(tree)
    , m_db(db)
    , m_box(box)
    , m_counts(counts)
    , m_buttons(buttons)
{
    setObjectName(QStringLiteral("FolderTree"));
    m_tree->installEventFilter(this);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // The line under the mouse is selected first, so the menu acts on it.
        if (QTreeWidgetItem *line = m_tree->itemAt(at))
            m_tree->setCurrentItem(line);
        // A scroll area reports this position relative to its viewport, so the viewport has to map
        // it.
        showMenu(m_tree->viewport()->mapToGlobal(at));
    });
    // Opening or closing a line with the mouse does what the keys do. The root rebuilds the whole
    // tree, which waits until the view has finished with the click.
    QObject::connect(m_tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *line) {
        if (m_building)
            return;
        // The rebuild deletes the clicked line, so the delayed call looks up the root again
        // instead of keeping the pointer.
        if (folderOf(line) == 0)
            QTimer::singleShot(0, this, [this] { expand(m_tree->topLevelItem(0)); });
        else
            expand(line);
    });
    QObject::connect(m_tree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem *line) {
        if (m_building)
            return;
        // The rebuild opens the root again, so closing it with the mouse closes the folders below
        // it, not the root itself.
        if (folderOf(line) == 0)
            QTimer::singleShot(0, this, [this] { contract(m_tree->topLevelItem(0)); });
        else
            contract(line);
    });
    // A double click presses the rename button here, so it must not open or close the line as
    // well.
    if (m_buttons.rename) {
        m_tree->setExpandsOnDoubleClick(false);
        QObject::connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this] { press(m_buttons.rename); });
    }
}

// Gives 0 for no line as well as for the root; callers that must tell them apart test the pointer
// first.
std::int32_t FolderTree::folderOf(QTreeWidgetItem *line) const
{
    return line ? line->data(0, kFolderRole).toInt() : 0;
}

void FolderTree::build(std::int32_t select)
{
    // Taken before the tree is cleared, as the current line is lost with it; 0 therefore means
    // keep the selection.
    if (select == 0)
        select = folderOf(m_tree->currentItem());
    const std::vector<Folder> folders = readFolders(m_db);
    // Without this, opening the root below would signal expand(), which rebuilds, and so on
    // without end.
    m_building = true;
    m_tree->clear();
    m_items.clear();
    auto *root = new QTreeWidgetItem(m_tree, QStringList { QStringLiteral("Personal Mailbox") });
    root->setData(0, kFolderRole, 0);
    root->setData(0, kIconRole, 3);
    // With folder 2 (level "1", next "7") and folder 5 (level "7"), the call for "1" places 2
    // under the root, then calls itself for "7" and places 5 under 2.
    std::function<void(QTreeWidgetItem *, const QString &, int)> add = [&](QTreeWidgetItem *parent,
                                                                           const QString &level, int depth) {
        for (const Folder &f : folders) {
            // A folder gets one line at most, even when level keys lead back to a level already
            // shown.
            if (f.level != level || f.number == 0 || m_items.contains(f.number))
                continue;
            const QString caption
                = m_counts && f.unread > 0 ? f.name + QStringLiteral(" (") + QString::number(f.unread) + u')' : f.name;
            auto *line = new QTreeWidgetItem(parent, QStringList { caption });
            line->setData(0, kFolderRole, f.number);
            line->setData(0, kIconRole, folderIcon(m_box, f.number, depth));
            m_items.insert(f.number, line);
            // Level 5 is the deepest: its lines never have lines below them.
            if (depth < 5 && !f.next.isEmpty() && f.next != level)
                add(line, f.next, depth + 1);
        }
    };
    add(root, QStringLiteral("1"), 1);
    root->setExpanded(true);
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it) {
        if (it.value()->childCount() == 0)
            continue;
        if (m_all)
            m_expanded.insert(it.key());
        it.value()->setExpanded(m_expanded.count(it.key()) > 0);
    }
    // A folder that is no longer there gives null, and the root is selected instead.
    QTreeWidgetItem *chosen = m_items.value(select, nullptr);
    if (chosen) {
        // A folder to select is shown: its closed ancestors open.
        for (QTreeWidgetItem *up = chosen->parent(); up && up != root; up = up->parent()) {
            // Recorded too, so that these ancestors stay open at the next rebuild.
            m_expanded.insert(folderOf(up));
            up->setExpanded(true);
        }
    }
    m_building = false;
    m_tree->setCurrentItem(chosen ? chosen : root);
}

void FolderTree::expand(QTreeWidgetItem *line)
{
    if (!line)
        return;
    const std::int32_t folder = folderOf(line);
    if (folder == 0) {
        m_all = true;
        build();
        return;
    }
    // A line with nothing below it is not recorded as open.
    if (line->childCount() == 0)
        return;
    m_expanded.insert(folder);
    // From a key or the menu this opens the line, and the guard keeps the signal from calling
    // expand() again; after a mouse click it is already open.
    m_building = true;
    line->setExpanded(true);
    m_building = false;
}

void FolderTree::contract(QTreeWidgetItem *line)
{
    if (!line)
        return;
    const std::int32_t folder = folderOf(line);
    if (folder == 0) {
        // Both are reset before the rebuild, which would otherwise open the lines again. The path
        // to a selected subfolder still opens.
        m_all = false;
        m_expanded.clear();
        build();
        return;
    }
    // Only this folder is forgotten; open folders below it keep their entries and show open when
    // it is opened again.
    m_expanded.erase(folder);
    m_building = true;
    line->setExpanded(false);
    m_building = false;
}

// Items are parted by "|", a lone "-" is a separator and a leading "~" marks a disabled item.
// Button captions must not contain "|", which would shift the numbers choose() expects.
QString FolderTree::popupText() const
{
    QStringList items { kExpand, kContract, QStringLiteral("-"), kRefresh };
    // The insert button stands for all three: when it is set, rename and remove must be set too,
    // as they are used unchecked.
    if (m_buttons.insert) {
        items << QStringLiteral("-");
        for (QAbstractButton *b : { m_buttons.insert, m_buttons.rename, m_buttons.remove })
            items << (b->isEnabled() ? QString() : QStringLiteral("~")) + b->text();
    }
    return items.join(u'|');
}

// Choices count from 1 in the order of popupText(), separators left out; other numbers do nothing.
void FolderTree::choose(int choice)
{
    switch (choice) {
    case 1:
        expand(m_tree->currentItem());
        break;
    case 2:
        contract(m_tree->currentItem());
        break;
    case 3:
        build();
        break;
    case 4:
        press(m_buttons.insert);
        break;
    case 5:
        press(m_buttons.rename);
        break;
    case 6:
        press(m_buttons.remove);
        break;
    default:
        break;
    }
}

void FolderTree::press(QAbstractButton *button)
{
    // A key or menu item that presses a button acts only while the button is enabled.
    if (button && button->isEnabled())
        button->click();
}

void FolderTree::showMenu(const QPoint &at)
{
    QMenu menu(m_tree);
    std::vector<QAction *> actions;
    for (QString item : popupText().split(u'|')) {
        if (item == QStringLiteral("-")) {
            menu.addSeparator();
            continue;
        }
        const bool disabled = item.startsWith(u'~');
        if (disabled)
            item.remove(0, 1);
        QAction *action = menu.addAction(item);
        action->setEnabled(!disabled);
        actions.push_back(action);
    }
    QAction *picked = menu.exec(at);
    // Separators are not in actions, so the first button's item, at index 3, gives choice 4. A
    // dismissed menu gives null and chooses nothing.
    const auto it = std::find(actions.begin(), actions.end(), picked);
    if (picked && it != actions.end())
        choose(int(it - actions.begin()) + 1);
}

bool FolderTree::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_tree || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    // Only plus and minus of the keypad are taken; those of the main keys go on to the tree.
    const bool keypad = key->modifiers() & Qt::KeypadModifier;
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    if (keypad && key->key() == Qt::Key_Plus) {
        expand(m_tree->currentItem());
        return true;
    }
    if (keypad && key->key() == Qt::Key_Minus) {
        contract(m_tree->currentItem());
        return true;
    }
    if (!m_buttons.insert)
        return QObject::eventFilter(watched, event);
    // The key is used up even when the button is disabled, so the tree never sees it.
    if (key->key() == Qt::Key_Insert) {
        press(m_buttons.insert);
        return true;
    }
    if (key->key() == Qt::Key_Delete) {
        press(m_buttons.remove);
        return true;
    }
    // Return is the main key and Enter the keypad's; both count with Ctrl.
    if (ctrl && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        press(m_buttons.rename);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace pmb
