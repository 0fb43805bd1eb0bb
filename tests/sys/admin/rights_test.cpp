/*
 * Tests how a user's rights rows become a tree and how a changed answer spreads through it and
 * back to the stored rows. A row hangs under the row whose next level equals its level, and level
 * "1" marks a root. Loading and building come first; toggle and setAnswer then address an entry by
 * its index in the built tree. The window tests drive the same operations through clicks and a
 * second dialog, and the last fixture checks the rights that an installation starts with.
 */
#include "tests/sys/admin/adminfixture.h"

#include "data/framestatus.h"
#include "sys/admin/rightstree.h"

namespace
{

class RightsTree : public AdminInstallation
{
protected:
    void SetUp() override
    {
        AdminInstallation::SetUp();
        // The rows below hold three roots, 100, 200 and 400. Under 100 come 110, with 111 below
        // it, and 120. No row leads to level Z, so 300 is an orphan, and 410 names its own level
        // as the next one, which makes a cycle.
        m_oid = addUser("CLERK", "pw");
        // number, name, level, next level
        const std::tuple<int, const char *, const char *, const char *> rows[] = {
            {100, "Contacts", "1", "A"},
            {110, "Add contact", "A", "B"},
            {111, "Contact details", "B", ""},
            {120, "Delete contact", "A", ""},
            {200, "Reports", "1", "C"},
            {210, "Sales report", "C", ""},
            {300, "Orphan", "Z", ""},
            {400, "Loop", "1", "L"},
            {410, "Loop child", "L", "L"},
        };
        abc::FileManager &rights = kmdata::Access_USER_ACCESS(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(rights).ok());
        auto &use = rights.rec<kmdata::USER_ACCESS_Record>();
        for (const auto &[no, name, level, next] : rows) {
            // Clears the shared record buffer so that nothing from the previous row carries over.
            // SOID ties each row to its user, while OID is the row's own key.
            rights.clearBuffer();
            use.OID = GV_CSYSTEM.GETOID(2);
            use.SOID = m_oid;
            use.FUNC_NO = no;
            use.FUNC_NAME = name;
            use.LEVEL = level;
            use.NEXTLVL = next;
            use.ALLOW = "Yes";
            ASSERT_TRUE(rights.insert().ok());
        }
    }

    // The tree as "depth:number=answer", and the stored answers by number.
    static QStringList shape(const std::vector<kmsys::RightEntry> &tree)
    {
        QStringList out;
        for (const kmsys::RightEntry &e : tree)
            out << QStringLiteral("%1:%2=%3").arg(e.depth).arg(e.funcNo).arg(e.allow);
        return out;
    }
    // Reads the rows again instead of asking the editor, so a change counts only once it is
    // stored. An empty result means that no right is refused.
    QString storedAnswers()
    {
        QStringList out;
        for (const kmsys::RightEntry &e : kmsys::loadUserRights(ctx, m_oid))
            if (e.allow == u"No")
                out << QString::number(e.funcNo);
        return out.join(u',');
    }

    QString m_oid;
};

TEST_F(RightsTree, BuildsDepthFirstFromTheRootsAndStopsAtACycle)
{
    kmsys::RightsEditor editor(ctx, m_oid);
    editor.load();
    // Eight of the nine rows appear: 300 has no parent and is left out, and 410 is listed once in
    // spite of pointing at itself.
    EXPECT_EQ(shape(editor.tree()),
        QStringList({"1:100=Yes", "2:110=Yes", "3:111=Yes", "2:120=Yes", "1:200=Yes", "2:210=Yes", "1:400=Yes",
            "2:410=Yes"}));
    EXPECT_EQ(editor.tree().front().text(), QStringLiteral("Contacts - Yes"));
    editor.contractAll();
    // Contracting keeps the entry in the list and flips the sign of its depth, from 2 to -2, so
    // expanding can restore it without a rebuild.
    EXPECT_EQ(editor.tree()[1].depth, -2);
    editor.expandAll();
    EXPECT_EQ(editor.tree()[1].depth, 2);
}

TEST_F(RightsTree, DoubleClickTurnsABranchOffButOnlyTheNodeOn)
{
    kmsys::RightsEditor editor(ctx, m_oid);
    editor.load();
    // Success returns an empty string, failure the text of a message. Index 0 is right 100, whose
    // "No" also reaches 110, 111 and 120.
    EXPECT_EQ(editor.toggle(0), QString());
    EXPECT_EQ(storedAnswers(), QStringLiteral("100,110,111,120"));
    EXPECT_EQ(shape(editor.tree()).mid(0, 5),
        QStringList({"1:100=No", "2:110=No", "3:111=No", "2:120=No", "1:200=Yes"}));

    EXPECT_EQ(editor.toggle(0), QString());
    // Switching back on changes 100 alone; the three rights below keep their "No".
    EXPECT_EQ(storedAnswers(), QStringLiteral("110,111,120"));

    // A cycle in the levels still ends.
    EXPECT_EQ(editor.toggle(6), QString());
    EXPECT_EQ(storedAnswers(), QStringLiteral("110,111,120,400,410"));
}

TEST_F(RightsTree, TheChangeWindowsAnswerReachesTheBranchWhenAskedOrWhenNo)
{
    kmsys::RightsEditor editor(ctx, m_oid);
    editor.load();
    // The cases build on each other, each starting from what the one before stored. The second
    // leaves the list alone because 100 is still "Yes"; the last starts from 100,110,111,120 and
    // turns 110 and 111 back on, which leaves 100,120.
    struct Case {
        std::size_t node;
        const char *answer;
        bool lower;
        const char *stored;
    };
    const Case cases[] = {
        {1, "No", false, "110,111"}, // "No" always goes down
        {0, "Yes", false, "110,111"}, // only the node
        {0, "Yes", true, ""}, // the whole branch
        {0, "No", false, "100,110,111,120"},
        {1, "Yes", true, "100,120"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(editor.setAnswer(c.node, c.answer, c.lower), QString());
        EXPECT_EQ(storedAnswers(), QString::fromUtf8(c.stored)) << c.node << c.answer << c.lower;
    }
    // An index past the eight entries is answered with a message instead of a change.
    EXPECT_EQ(editor.setAnswer(99, "No", false), QStringLiteral("No security record.|"));
}

TEST_F(RightsTree, AUserWithoutRowsHasAnEmptyTree)
{
    // The fixture gave rows to CLERK only, so even index 0 is out of range for this user.
    kmsys::RightsEditor editor(ctx, addUser("EMPTY", "pw"));
    editor.load();
    EXPECT_TRUE(editor.tree().empty());
    EXPECT_EQ(editor.toggle(0), QStringLiteral("No security record. "));
}

} // namespace

namespace
{

// Without a single level there is nothing to build a hierarchy from, so each right becomes a root
// at depth 1 and none is lost.
TEST(RightsTreeShape, RightsWithoutAnyLevelsAreAllRoots)
{
    std::vector<kmsys::RightEntry> work(3);
    for (int i = 0; i < 3; ++i)
        work[i].funcNo = 10 + i;
    const std::vector<kmsys::RightEntry> tree = kmsys::buildRightsTree(work);
    ASSERT_EQ(tree.size(), 3u);
    EXPECT_TRUE(std::all_of(tree.begin(), tree.end(), [](const kmsys::RightEntry &e) { return e.depth == 1; }));
    // One right with a level makes it a tree again: the others are orphans.
    work[0].level = QStringLiteral("1");
    EXPECT_EQ(kmsys::buildRightsTree(work).size(), 1u);
}

} // namespace

#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/admin/rightswindows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTest>
#include <QTreeWidget>

namespace
{

TEST_F(RightsTree, TheWindowSwitchesABranchByDoubleClickAndByTheChangeWindow)
{
    QStringList status;
    // The writer refers to the local list and is therefore removed again once the window has
    // closed.
    setFrameStatusWriter([&](const QString &text) { status << text; });
    ui::WindowContext window;
    ui::ScriptedWindows windows;
    windows.on("ViewUserAccessRights", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("User Security Setting - CLERK  Clara"));
        auto *tree = static_cast<QTreeWidget *>(w.control("SecuritySetting"));
        QTreeWidgetItem *contacts = tree->topLevelItem(0);
        EXPECT_EQ(contacts->text(0), QStringLiteral("Contacts - Yes"));
        tree->setCurrentItem(contacts);
        ASSERT_TRUE(contacts->isExpanded());
        // The item's rectangle is in viewport coordinates, which is why the mouse events go to the
        // viewport and not to the tree widget.
        const QPoint at = tree->visualItemRect(contacts).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
        EXPECT_EQ(contacts->text(0), QStringLiteral("Contacts - No"));
        EXPECT_TRUE(contacts->isExpanded()) << "the double click does not fold the node";
        EXPECT_EQ(contacts->child(0)->child(0)->text(0), QStringLiteral("Contact details - No"));
        // Opens the second window, whose script is registered below. By the time press returns,
        // that script has run and the branch can be checked.
        EXPECT_TRUE(w.press("Change"));
        EXPECT_EQ(contacts->child(0)->child(0)->text(0), QStringLiteral("Contact details - Yes"));
        w.post(ui::RequestCompleted);
    });
    windows.on("UpdateUserAccessRight", [](ui::WindowManager &w) {
        auto *allow = static_cast<QComboBox *>(w.control("Allow"));
        auto *lower = static_cast<QCheckBox *>(w.control("Lower"));
        // While the answer is "No" the branch always follows.
        EXPECT_TRUE(lower->isChecked());
        EXPECT_FALSE(lower->isEnabled());
        allow->setCurrentIndex(0);
        EXPECT_TRUE(lower->isEnabled());
        // Without this tick "Yes" would reach just the chosen node, and "Contact details" would
        // still read "No" in the first window.
        lower->setChecked(true);
        EXPECT_TRUE(w.press("OK"));
    });
    ViewUserAccessRights(window, "Clara", "CLERK", m_oid);
    setFrameStatusWriter({});
    EXPECT_EQ(storedAnswers(), QString());
    // Loading, building and each walk down a branch tell the frame's status bar, which is blank after.
    ASSERT_FALSE(status.isEmpty());
    EXPECT_EQ(status.first(), QStringLiteral("Loading security record Contacts"));
    EXPECT_TRUE(status.contains(QStringLiteral("Building security record Add contact")));
    // The branch is walked twice: once when the double click sets "No" and once when the change
    // window sets "Yes".
    EXPECT_EQ(status.count(QStringLiteral("Update security record Add contact")), 2);
    EXPECT_EQ(status.last(), QString());
}

} // namespace

namespace
{

// Takes the plain installation without the CLERK rows, so the rights it sees are those the
// installation brings.
class SeededRights : public AdminInstallation
{
};

TEST_F(SeededRights, ThePreinstalledUsersRightsFormOneTreeUnderTheMenuGroups)
{
    abc::FileManager &users = kmdata::Access_USER_SYS(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(users).ok());
    auto &usy = users.rec<kmdata::USER_SYS_Record>();
    users.clearBuffer();
    // The key field is filled after the buffer is cleared, and fetch then looks the user up by
    // that value.
    usy.ID_NO = kmdata::preinstalledUserId();
    ASSERT_TRUE(users.fetch("PK_ID_NO").ok());

    const std::vector<kmsys::RightEntry> work = kmsys::loadUserRights(ctx, usy.OID.str());
    ASSERT_FALSE(work.empty());
    const std::vector<kmsys::RightEntry> tree = kmsys::buildRightsTree(work);
    // Every right has its place, and the roots are the groups named after the menus.
    EXPECT_EQ(tree.size(), work.size());
    QStringList roots;
    for (const kmsys::RightEntry &e : tree)
        if (e.depth == 1)
            roots << e.name;
    EXPECT_TRUE(roots.contains(QStringLiteral("Contacts"))) << roots.join(u',').toStdString();
    EXPECT_TRUE(roots.contains(QStringLiteral("Reports")));
    // Equal sizes would also hold for a flat list, where each right is a root; a small number of
    // roots shows that the levels were really used.
    EXPECT_LT(roots.size(), 20);
}

} // namespace
