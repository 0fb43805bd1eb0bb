#pragma once

// The folder tree of the personal mailbox, shared by the mailbox window and "Select a Folder": the
// lines under "Personal Mailbox", the folders the user opened, the right-click menu and the keys.

#include <QHash>
#include <QObject>
#include <QString>

#include <cstdint>
#include <set>

class CPERSONALMAILBOX;
class QAbstractButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace abc
{
class Context;
}

namespace pmb
{

// Data roles of a tree line: its folder number (0 the root) and its icon number.
constexpr int kFolderRole = Qt::UserRole;
constexpr int kIconRole = Qt::UserRole + 1;

// The folder commands the tree's keys and menu press; without them (the picker) the menu has only
// the expand, contract and refresh items.
struct FolderButtons {
    QAbstractButton *insert = nullptr;
    QAbstractButton *rename = nullptr;
    QAbstractButton *remove = nullptr;
};

class FolderTree : public QObject
{
    Q_OBJECT

public:
    using Buttons = FolderButtons;

    // `counts` shows the unread count behind each name.
    FolderTree(QTreeWidget *tree, abc::Context &db, const CPERSONALMAILBOX &box, bool counts, Buttons buttons = {});

    // Reads the folders again. The selected folder (or `select` when given) is selected again, its
    // ancestors opened; folders the user opened stay open.
    void build(std::int32_t select = 0);
    QTreeWidgetItem *item(std::int32_t folder) const { return m_items.value(folder); }

    // Expanding the root opens every folder, now and after each rebuild, until the root is
    // contracted, which closes them all; on a folder each acts on that line alone.
    void expand(QTreeWidgetItem *line);
    void contract(QTreeWidgetItem *line);

    // The right-click menu as a popup text ("|" between items, "-" a separator, "~" a disabled
    // item), and what its n-th item (1-based, separators not counted) does.
    QString popupText() const;
    void choose(int choice);

    bool isExpanded(std::int32_t folder) const { return m_expanded.count(folder) > 0; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::int32_t folderOf(QTreeWidgetItem *line) const;
    void press(QAbstractButton *button);
    void showMenu(const QPoint &at);

    QTreeWidget *m_tree;
    abc::Context &m_db;
    const CPERSONALMAILBOX &m_box;
    bool m_counts;
    Buttons m_buttons;
    QHash<std::int32_t, QTreeWidgetItem *> m_items;
    std::set<std::int32_t> m_expanded;
    bool m_all = false;
    bool m_building = false;
};

} // namespace pmb
