#pragma once

#include "platform/rt/text.h"

#include <QString>

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

namespace abc
{
class Context;
}

namespace ui
{
class WindowContext;
}

namespace kmsys
{

// The work-group mail folders (KM_MFOLDER) as a tree of up to four levels under "Local Folder",
// loaded level by level: an entry shows an expand box only when a child exists, and the branches
// the user opened stay open when the tree is built again.
class MailFolderTree
{
public:
    struct Entry {
        QString caption;
        int icon = 2; // 1 the root, 2 a folder
        int level = 0; // depth; negative: collapsed with children
        bool expanded = false;
        std::int64_t position = 0; // the folder's record; 0 for the root
        int depth() const { return level < 0 ? -level : level; }
    };

    explicit MailFolderTree(abc::Context &db);

    // Builds the tree from the file, opening the expanded branches again; false after a read error
    // (the tree then holds what was read before it).
    bool build();
    // Opens or closes an entry's branch; nothing when it already is so.
    bool expand(int row);
    void collapse(int row);
    // The row of the entry at that depth and position, -1 when gone.
    int find(int depth, std::int64_t position) const;
    // Picks an entry: its folder becomes the picked one (the root changes nothing).
    void pick(int row);

    const std::vector<Entry> &entries() const { return m_entries; }
    std::int32_t pickedNumber() const { return m_pickedNo; }
    const QString &pickedName() const { return m_pickedName; }

private:
    struct Folder {
        QString user;
        QString name;
        QString nextLevel;
        std::int64_t position = 0;
    };
    bool children(int parentDepth, const Folder &parent, std::vector<Entry> &out);
    bool hasChild(int parentDepth, const Folder &parent, bool &error);
    bool addFolder(int depth, const Folder &folder, std::vector<Entry> &out);
    bool readFolder(int depth, std::int64_t position, Folder &folder);

    abc::Context &m_db;
    std::vector<Entry> m_entries;
    std::set<std::pair<int, std::int64_t>> m_expanded;
    std::int32_t m_pickedNo = 0;
    QString m_pickedName;
};

// Fills `view` with the tree's entries (an item's row in the tree under Qt::UserRole), their
// branches open as the tree keeps them and the root open; `items` gets the items by row.
void fillTreeWidget(const MailFolderTree &tree, QTreeWidget *view, std::vector<QTreeWidgetItem *> &items);

} // namespace kmsys

// "Select A Work Group Email Folder": 0 with the picked folder's number and name (the name cut to
// `nameWidth` characters) after Select, else 1 with both left as they were. `owner` is not read:
// the tree shows the folders of every owner.
std::int16_t Valid_MailFolder(
    ui::WindowContext &context, const QString &owner, std::int32_t &folderNo, QString &folderName, int nameWidth = 128);

template <int N>
std::int16_t VALID_MAILFOLDER(
    ui::WindowContext &context, const QString &owner, std::int32_t &folderNo, rt::Text<N> &folderName)
{
    QString name = folderName.str();
    const std::int16_t result = Valid_MailFolder(context, owner, folderNo, name, N);
    if (result == 0)
        folderName = name;
    return result;
}
