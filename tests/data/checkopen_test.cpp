/*
 * Puts the PERSON table's file into different states and checks how GV_CHKOPEN.OPENFILE deals with
 * each: missing, without an index, with another layout, or locked by another connection. The tests
 * compare the returned error, whether the manager ends up open, and the boxes shown. Where a file
 * must exist beforehand, a context in an inner block creates it and is gone before the file is
 * altered from outside; the fixture's own context then does the open under test.
 */
#include "data/checkopen.h"
#include "data/kmdata.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/store/session.h"
#include "tests/data/fixtures/fixturedb.h"
#include "tests/platform/serverbackend.h"
#include "tests/support/rawsql.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <thread>

using namespace fixture;

namespace
{

class CheckOpenTest : public ::testing::Test
{
protected:
    fixture::Folder folder;
    abc::Context ctx { fixture::registry() };
    rt::ScriptedMessages boxes;
    QStringList shown() const { return boxes.texts(); }

    // Changes the database past the data layer. The helper's empty result means the statement ran.
    void rawSql(const char *sql)
    {
        EXPECT_EQ(testsupport::rawSql(folder.dir.path() + u'/', QString::fromUtf8(sql)), "");
    }
};

TEST_F(CheckOpenTest, AMissingFileIsCreatedAndOpenedSilently)
{
    abc::FileManager &fm = Access_PERSON(ctx);
    EXPECT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
    EXPECT_TRUE(fm.isOpen());
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_EQ(GV_CHKOPEN.XFILE(), &fm);
    // A second open of the open file is quiet.
    EXPECT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
    EXPECT_TRUE(shown().isEmpty());
}

TEST_F(CheckOpenTest, DamagedKeysAreRebuiltAfterTellingTheUser)
{
    {
        abc::Context first(fixture::registry());
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(Access_PERSON(first)).ok());
    }
    // Removes one index and leaves the rows, so the open finds the table sound but a key missing.
    rawSql("DROP INDEX \"person__dk_name\"");
    abc::FileManager &fm = Access_PERSON(ctx);
    EXPECT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
    EXPECT_TRUE(fm.isOpen());
    EXPECT_EQ(shown(), QStringList { QStringLiteral("Key Files must be rebuilt.|") + GV3_FP_PERSON.str() });
    EXPECT_EQ(boxes.last().title, QString());
    EXPECT_EQ(boxes.last().icon, rt::Icon::None);
}

TEST_F(CheckOpenTest, ALayoutChangeIsToldAndTheProcedureEndsWithoutRepair)
{
    {
        abc::Context first(fixture::registry());
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(Access_PERSON(first)).ok());
    }
    // Only the recorded signature is changed, not the table itself; the mismatch alone makes the
    // open fail.
    rawSql("UPDATE km_layout SET signature = 'older' WHERE tbl = 'person'");
    abc::FileManager &fm = Access_PERSON(ctx);
    store::Error e = GV_CHKOPEN.OPENFILE(fm);
    EXPECT_EQ(e.code, store::InvalidRecordDeclaration);
    EXPECT_FALSE(fm.isOpen());
    const QString path = GV3_FP_PERSON.str();
    // Two boxes in this order: the layout error, then the general disk error naming the table. No
    // repair is offered or made, and the file stays closed.
    EXPECT_EQ(shown(),
        (QStringList { QStringLiteral("Invalid Record Declaration.|") + path,
            QStringLiteral("Disk Error.") + path + QStringLiteral("  person|Error: Invalid Record Declaration|") }));
}

TEST_F(CheckOpenTest, WithoutRepairsAMissingFileIsADiskError)
{
    abc::FileManager &fm = Access_PERSON(ctx);
    // With these arguments the missing file is reported and not created, unlike the default call
    // in the first test.
    store::Error e = GV_CHKOPEN.OPENFILE(fm, QStringLiteral("R"), 1);
    EXPECT_EQ(e.code, store::FileNotFound);
    EXPECT_EQ(GV_CHKOPEN.OPENMODE(), 0x40);
    ASSERT_EQ(shown().size(), 1);
    // Only the start is compared, so whatever follows the error name is left open.
    EXPECT_TRUE(shown()[0].startsWith(
        QStringLiteral("Disk Error.") + GV3_FP_PERSON.str() + QStringLiteral("  person|Error: File Not Found|")));
}

TEST_F(CheckOpenTest, AFileLockedElsewhereOpensOnTheRecoveredRetry)
{
    if (testsupport::onServer())
        GTEST_SKIP() << "another program's exclusive lock on the database file is SQLite's own";
    {
        abc::Context first(fixture::registry());
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(Access_PERSON(first)).ok());
    }
    // Another program holds the database exclusively and lets go a moment later.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(folder.path("kestrova.db").toUtf8().constData(), &db), SQLITE_OK);
    // BEGIN EXCLUSIVE takes the lock at once. In this locking mode COMMIT does not give it up, so
    // others get in only when the connection closes.
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; DELETE FROM km_hold;", nullptr, nullptr,
                  nullptr),
        SQLITE_OK);
    // With no waiting time the first attempt fails at once. The open routine then raises the time
    // to 10 seconds, checked below, and its retry outlasts the 300 ms hold.
    ctx.session().setRecoverSeconds(0);
    // The thread takes over the connection and closes it.
    std::thread releaser([db] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    });
    abc::FileManager &fm = Access_PERSON(ctx);
    store::Error e = GV_CHKOPEN.OPENFILE(fm);
    // Joined before any check, since a thread still joinable when destroyed ends the program.
    releaser.join();
    EXPECT_TRUE(e.ok()) << e.code << " " << e.driverText.toStdString();
    EXPECT_EQ(ctx.session().recoverSeconds(), 10);
    EXPECT_TRUE(shown().isEmpty());
}

} // namespace
