/*
 * Reads one user's rights into a flat work list, arranges them as a depth-first list that stands
 * for a tree, and writes changed answers back to the database. The links are texts: the children
 * of a right are the rights whose level equals its next level. RightsEditor has to load() before
 * its other methods have nodes to work on, and a node is then named by its index in that list. A
 * change goes to the row first and into the list after that, so the list does not show an answer
 * whose write failed.
 */
#include "sys/admin/rightstree.h"

#include "data/checkopen.h"
#include "data/framestatus.h"
#include "data/dictionary/registry.h"
#include "data/kmdata.h"
#include "data/dictionary/tables/user_access.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"

#include <algorithm>
#include <cstdlib>

namespace kmsys
{

namespace
{

// Compares as text: "1" and "1.0" are different levels here, although isRoot takes both for a
// root.
bool sameLevel(const QString &a, const QString &b)
{
    return rt::clip(a) == rt::clip(b);
}

bool isRoot(const RightEntry &e)
{
    bool ok = false;
    // `ok` is tested as well, so a blank or non-numeric level is no root. " 1" and "1.0" are
    // roots, "1.5" is not.
    return rt::clip(e.level).trimmed().toDouble(&ok) == 1.0 && ok;
}

// Appends the descendants of `parent` right behind it, with each child's own branch before the
// next sibling. `path` holds the levels open on the current branch: if level 1 leads to 2 and 2
// leads back to 1, the walk stops there because 1 is still on the path.
void addChildren(const std::vector<RightEntry> &work, const RightEntry &parent, int depth,
    std::vector<QString> &path, std::vector<RightEntry> &tree, FrameStatusPacer &status)
{
    const QString next = rt::clip(parent.nextLevel);
    // A blank next level is a leaf; a level already on the path would recurse without end.
    if (next.isEmpty() || std::find(path.begin(), path.end(), next) != path.end())
        return;
    path.push_back(next);
    for (const RightEntry &e : work) {
        if (!sameLevel(e.level, next))
            continue;
        RightEntry child = e;
        child.depth = depth;
        tree.push_back(child);
        status.show(QStringLiteral("Building security record ") + e.name);
        addChildren(work, e, depth + 1, path, tree, status);
    }
    // Taking the level off again lets another parent lead to it too, so one right can stand in the
    // tree more than once.
    path.pop_back();
}

} // namespace

QString RightEntry::text() const
{
    return QString(rt::clip(name) + QStringLiteral(" - ") + allow).left(50);
}

std::vector<RightEntry> loadUserRights(abc::Context &context, const QString &userOid)
{
    std::vector<RightEntry> work;
    abc::FileManager &rights = kmdata::Access_USER_ACCESS(context);
    if (GV_CHKOPEN.OPENFILE(rights, QStringLiteral("S")))
        return work;
    auto &use = rights.rec<kmdata::USER_ACCESS_Record>();
    rights.clearBuffer();
    use.SOID = userOid;
    // One key part is fixed, the user; the rows then follow in key order. The key runs on into
    // other users' rows, so the loop has to compare SOID itself to know where to stop.
    rights.setFrom(rights.info().keyIndex("PK_SOID"), 1);
    FrameStatusPacer status;
    while (rights.next().ok() && use.SOID.str() == rt::clip(userOid)) {
        status.show(QStringLiteral("Loading security record ") + use.FUNC_NAME.str());
        RightEntry e;
        e.funcNo = use.FUNC_NO;
        e.name = use.FUNC_NAME.str();
        e.allow = use.ALLOW.str();
        e.level = use.LEVEL.str();
        e.nextLevel = use.NEXTLVL.str();
        e.oid = use.OID.str();
        work.push_back(e);
    }
    return work;
}

std::vector<RightEntry> buildRightsTree(const std::vector<RightEntry> &work)
{
    std::vector<RightEntry> tree;
    FrameStatusPacer status;
    // Rights made from a function table without levels form no tree: each stands on its own.
    const bool flat = std::all_of(work.begin(), work.end(), [](const RightEntry &e) {
        return rt::clip(e.level).isEmpty() && rt::clip(e.nextLevel).isEmpty();
    });
    for (const RightEntry &e : work) {
        if (!flat && !isRoot(e))
            continue;
        RightEntry root = e;
        root.depth = 1;
        tree.push_back(root);
        // The root's own level starts the path, so a branch that leads back to it ends there.
        std::vector<QString> path {rt::clip(e.level)};
        addChildren(work, e, 2, path, tree, status);
    }
    return tree;
}

RightsEditor::RightsEditor(abc::Context &context, QString userOid)
    : m_context(context)
    , m_userOid(std::move(userOid))
{
}

void RightsEditor::load()
{
    m_tree = buildRightsTree(loadUserRights(m_context, m_userOid));
    showFrameStatus(QString());
}

// Returns an empty text on success and the message otherwise. The whole row is fetched before
// ALLOW is set, so the update writes the other fields back as they were read.
QString RightsEditor::writeRow(const QString &oid, const QString &answer)
{
    abc::FileManager &rights = kmdata::Access_USER_ACCESS(m_context);
    if (const store::Error e = GV_CHKOPEN.OPENFILE(rights))
        return QStringLiteral("No security record. ") + e.text();
    auto &use = rights.rec<kmdata::USER_ACCESS_Record>();
    rights.clearBuffer();
    use.OID = oid;
    if (const store::Error e = rights.fetch("PK_OID"))
        return QStringLiteral("No security record. ") + e.text();
    use.ALLOW = answer;
    if (const store::Error e = rights.update())
        return QStringLiteral("Unable to update security record. ") + e.text();
    return QString();
}

void RightsEditor::setBelow(
    const QString &nextLevel, const QString &answer, std::vector<QString> &walked, FrameStatusPacer &status)
{
    const QString level = rt::clip(nextLevel);
    if (level.isEmpty() || std::find(walked.begin(), walked.end(), level) != walked.end())
        return;
    // Unlike the path in addChildren, a level stays listed for the whole walk. The loop below
    // already reaches each entry of that level, so a second visit would only write the same rows
    // again.
    walked.push_back(level);
    for (RightEntry &e : m_tree) {
        if (!sameLevel(e.level, level))
            continue;
        status.show(QStringLiteral("Update security record ") + e.name);
        // A failed row leaves its entry as it was and the walk goes on.
        if (writeRow(e.oid, answer).isEmpty())
            e.allow = answer;
        setBelow(e.nextLevel, answer, walked, status);
    }
}

void RightsEditor::setBranch(const QString &nextLevel, const QString &answer)
{
    std::vector<QString> walked;
    FrameStatusPacer status;
    setBelow(nextLevel, answer, walked, status);
    showFrameStatus(QString());
}

QString RightsEditor::toggle(std::size_t node)
{
    if (node >= m_tree.size())
        return QStringLiteral("No security record. ");
    RightEntry &e = m_tree[node];
    // A blank or unknown answer counts as not "Yes" and becomes "Yes".
    const QString answer = rt::clip(e.allow) == u"Yes" ? QStringLiteral("No") : QStringLiteral("Yes");
    if (QString failed = writeRow(e.oid, answer); !failed.isEmpty())
        return failed;
    e.allow = answer;
    if (answer == u"No")
        setBranch(e.nextLevel, answer);
    return QString();
}

// A blank answer writes nothing and returns an empty text, just as a success does. The node is
// checked before that, so a bad index gives its message even with a blank answer.
QString RightsEditor::setAnswer(std::size_t node, const QString &answer, bool lower)
{
    if (node >= m_tree.size())
        return QStringLiteral("No security record.|");
    if (rt::clip(answer).isEmpty())
        return QString();
    RightEntry &e = m_tree[node];
    if (QString failed = writeRow(e.oid, answer); !failed.isEmpty())
        return failed;
    e.allow = answer;
    if (answer == u"No" || lower)
        setBranch(e.nextLevel, answer);
    return QString();
}

void RightsEditor::expandAll()
{
    for (RightEntry &e : m_tree)
        e.depth = std::abs(e.depth);
}

void RightsEditor::contractAll()
{
    // The sign marks the collapsed state and the size keeps the depth. Going through abs() makes a
    // second call harmless: 3 becomes -3 and stays -3.
    for (RightEntry &e : m_tree)
        e.depth = -std::abs(e.depth);
}

} // namespace kmsys
