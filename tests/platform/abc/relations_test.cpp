/*
 * Checks how deletes and key changes spread from a parent record to its children. A test builds a
 * small tree, loads the parent into the context's buffer and calls deleteRecord or update on the
 * relation object, which works from that buffer. PERSON owns ADDR records through their SOID, and
 * ADDR owns ADDRNOTE the same way, while FOLDER is its own parent through aliases. Counting the
 * records left afterwards shows what was followed, left alone or rolled back.
 */
#include "platform/abc/filemanager.h"
#include "platform/abc/relationmanager.h"
#include "tests/data/fixtures/fixturedb.h"

#include <gtest/gtest.h>

using namespace fixture;

namespace
{

class RelationsTest : public ::testing::Test
{
protected:
    fixture::Folder folder;
    abc::Context ctx { fixture::registry() };

    // A write hook is set for a table and not for a context, so one left in place would still act
    // in later tests. Setting an empty one clears it.
    void TearDown() override { abc::setWriteHook(ADDRNOTE::info(), abc::HookDeleteBefore, {}); }

    QString addPerson(const char *name)
    {
        abc::FileManager &fm = Access_PERSON(ctx);
        // A second person is added with the table already open, so being open is accepted as well
        // as a successful open.
        EXPECT_TRUE(fm.open().ok() || fm.isOpen());
        fm.PRIMEFIELDS();
        PERSON_RECORD(ctx).NAME = name;
        EXPECT_TRUE(fm.insert().ok());
        return PERSON_RECORD(ctx).OID.str();
    }
    QString addAddr(const QString &owner)
    {
        abc::FileManager &fm = Access_ADDR(ctx);
        if (!fm.isOpen()) {
            EXPECT_TRUE(fm.open().ok());
        }
        fm.PRIMEFIELDS();
        ADDR_RECORD(ctx).SOID = owner;
        EXPECT_TRUE(fm.insert().ok());
        return ADDR_RECORD(ctx).OID.str();
    }
    void addNote(const QString &owner)
    {
        abc::FileManager &fm = Access_ADDRNOTE(ctx);
        if (!fm.isOpen()) {
            EXPECT_TRUE(fm.open().ok());
        }
        fm.PRIMEFIELDS();
        ADDRNOTE_RECORD(ctx).SOID = owner;
        EXPECT_TRUE(fm.insert().ok());
    }
    void addMember(const QString &owner)
    {
        abc::FileManager &fm = Access_MEMBER(ctx);
        if (!fm.isOpen()) {
            EXPECT_TRUE(fm.open().ok());
        }
        fm.PRIMEFIELDS();
        MEMBER_RECORD(ctx).SOID = owner;
        EXPECT_TRUE(fm.insert().ok());
    }
    // Opens the table if the test has not used it yet. The count starts at -1, so a failed one
    // cannot pass for an empty table.
    std::int64_t count(abc::FileManager &fm)
    {
        std::int64_t n = -1;
        if (!fm.isOpen()) {
            EXPECT_TRUE(fm.open().ok());
        }
        EXPECT_TRUE(fm.records(n).ok());
        return n;
    }
    // Must come before a delete or update through the relation: the buffer may still hold the
    // person added last.
    bool loadPerson(const QString &oid)
    {
        PERSON_RECORD(ctx).OID = oid;
        return Access_PERSON(ctx).fetch("PK_OID").ok();
    }
};

TEST_F(RelationsTest, DeleteCascadesThroughChildrenAndLeavesRuleNoneAlone)
{
    const QString keep = addPerson("keep");
    addAddr(keep);
    const QString gone = addPerson("gone");
    addNote(addAddr(gone));
    addNote(addAddr(gone));
    // Before the delete there are three addresses, two notes and two persons. "gone" takes two
    // addresses and both notes with it, but the member stays although its owner no longer exists.
    addMember(gone);
    ASSERT_TRUE(loadPerson(gone));
    ASSERT_TRUE(Relate_PERSON(ctx).deleteRecord().ok());
    EXPECT_EQ(count(Access_PERSON(ctx)), 1);
    EXPECT_EQ(count(Access_ADDR(ctx)), 1);
    EXPECT_EQ(count(Access_ADDRNOTE(ctx)), 0);
    EXPECT_EQ(count(Access_MEMBER(ctx)), 1);
}

TEST_F(RelationsTest, AFailingChildDeleteRollsTheWholeDeleteBack)
{
    const QString p = addPerson("p");
    addNote(addAddr(p));
    addAddr(p);
    // The refusal comes at the lowest level, a note under one of the two addresses. Whatever was
    // deleted by then must return, so the counts are 1, 2 and 1 again.
    abc::setWriteHook(ADDRNOTE::info(), abc::HookDeleteBefore, [](abc::FileManager &fm) {
        return store::Error::of(store::FileSystemError, fm.fileName(), QStringLiteral("refused by the test"));
    });
    ASSERT_TRUE(loadPerson(p));
    store::Error e = Relate_PERSON(ctx).deleteRecord();
    EXPECT_EQ(e.code, store::FileSystemError);
    EXPECT_EQ(count(Access_PERSON(ctx)), 1);
    EXPECT_EQ(count(Access_ADDR(ctx)), 2);
    EXPECT_EQ(count(Access_ADDRNOTE(ctx)), 1);
    // The window's buffer still holds the person it asked to delete.
    EXPECT_EQ(PERSON_RECORD(ctx).OID.str(), p);
}

TEST_F(RelationsTest, AChildHeldElsewhereStopsTheDelete)
{
    const QString p = addPerson("p");
    addAddr(p);
    abc::Context other(fixture::registry());
    abc::FileManager &o = Access_ADDR(other);
    ASSERT_TRUE(o.open().ok());
    // The table has a single address, so the first record read is the child of p. Holding it from
    // another context makes the person's delete fail too.
    o.set(0);
    ASSERT_TRUE(o.next().ok());
    ASSERT_TRUE(o.hold().ok());
    ASSERT_TRUE(loadPerson(p));
    EXPECT_EQ(Relate_PERSON(ctx).deleteRecord().code, store::RecordHeld);
    EXPECT_EQ(count(Access_PERSON(ctx)), 1);
    EXPECT_EQ(count(Access_ADDR(ctx)), 1);
}

TEST_F(RelationsTest, ChangingALinkedFieldCascadesToTheChildren)
{
    const QString p = addPerson("p");
    addAddr(p);
    addAddr(p);
    ASSERT_TRUE(loadPerson(p));
    // The person was loaded with its old OID, so the update sees a change of the linked field and
    // writes the new value to both addresses.
    PERSON_RECORD(ctx).OID = "NEWOID";
    ASSERT_TRUE(Relate_PERSON(ctx).update().ok());
    abc::FileManager &a = Access_ADDR(ctx);
    a.set(0);
    int n = 0;
    while (a.next().ok()) {
        EXPECT_EQ(ADDR_RECORD(ctx).SOID.str(), QStringLiteral("NEWOID"));
        ++n;
    }
    // Guards the loop above, which would pass without checking anything if no address were read.
    EXPECT_EQ(n, 2);
}

TEST_F(RelationsTest, FolderCascadesGoExactlyAsDeepAsTheAliasesDeclare)
{
    abc::FileManager &fm = Access_FOLDER(ctx);
    ASSERT_TRUE(fm.open().ok());
    QString parent;
    QStringList chain;
    // Builds one chain, each folder's PARENT being the OID of the one before. The root has an
    // empty PARENT, and chain keeps the OIDs from level 0 to 5.
    for (int level = 0; level < 6; ++level) {
        fm.PRIMEFIELDS();
        FOLDER_RECORD(ctx).PARENT = parent;
        FOLDER_RECORD(ctx).NAME = QStringLiteral("level %1").arg(level);
        ASSERT_TRUE(fm.insert().ok());
        parent = FOLDER_RECORD(ctx).OID.str();
        chain << parent;
    }
    // A sibling tree that must stay.
    fm.PRIMEFIELDS();
    FOLDER_RECORD(ctx).NAME = "other root";
    ASSERT_TRUE(fm.insert().ok());

    // The buffer holds "other root" after the last insert, so the chain's root is fetched before
    // the delete.
    FOLDER_RECORD(ctx).OID = chain[0];
    ASSERT_TRUE(fm.fetch("PK_OID").ok());
    ASSERT_TRUE(Relate_FOLDER(ctx).deleteRecord().ok());
    // The root and three levels below it go; level 4 is past the last declared alias.
    QStringList left;
    fm.set(fm.info().keyIndex("DK_PARENT"));
    while (fm.next().ok())
        left << FOLDER_RECORD(ctx).NAME.str();
    // Sorting by name makes the comparison independent of the order in which the parent key
    // returns the folders.
    left.sort();
    EXPECT_EQ(left, (QStringList { "level 4", "level 5", "other root" }));
}

} // namespace
