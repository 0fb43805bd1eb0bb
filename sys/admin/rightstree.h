#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace abc
{
class Context;
}
class FrameStatusPacer;

namespace kmsys
{

// One of a user's access rights as the rights editor shows it.
struct RightEntry {
    std::int32_t funcNo = 0;
    QString name;
    QString allow;
    QString level;
    QString nextLevel;
    QString oid;
    // 1 for roots; negative while collapsed. 0 in the work list.
    int depth = 0;
    // "name - answer" in 50 characters.
    QString text() const;
};

// The rights of `userOid` in order of their number (the work list).
std::vector<RightEntry> loadUserRights(abc::Context &context, const QString &userOid);

// The tree: every right whose level is numerically 1 is a root, followed depth-first by the rights
// whose level equals its next level, and so on. A level already on the path is not followed again,
// so a function table whose levels form a cycle still gives a finite tree. Rights without any
// levels at all (a function table that has none) are all roots.
std::vector<RightEntry> buildRightsTree(const std::vector<RightEntry> &work);

// The rights editor's changes, written row by row to USER_ACCESS and mirrored in the tree.
class RightsEditor
{
public:
    RightsEditor(abc::Context &context, QString userOid);

    void load();
    const std::vector<RightEntry> &tree() const { return m_tree; }

    // Double-click: "Yes" becomes "No" with every right below it; anything else becomes "Yes" for
    // the node alone. Returns the message to show, empty when written.
    QString toggle(std::size_t node);
    // The change window's answer: the node, and every right below it when the answer is "No" or
    // `lower` is set.
    QString setAnswer(std::size_t node, const QString &answer, bool lower);

    void expandAll();
    void contractAll();

private:
    QString writeRow(const QString &oid, const QString &answer);
    // Every right below a node, at any depth, with the walk's progress in the frame's status bar.
    void setBranch(const QString &nextLevel, const QString &answer);
    void setBelow(const QString &nextLevel, const QString &answer, std::vector<QString> &walked, FrameStatusPacer &status);

    abc::Context &m_context;
    QString m_userOid;
    std::vector<RightEntry> m_tree;
};

} // namespace kmsys
