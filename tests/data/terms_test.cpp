/*
 * Checks how the terms object builds its message text from a type number, the caller's words and
 * the last file error, and which error object the data library reports through after it is
 * started. The last file error is shared state, so each test sets or provokes the one it needs
 * before calling ERRMSG.
 */
#include "data/kmdata.h"
#include "data/terms.h"
#include "platform/abc/errors.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/errorclass.h"
#include "platform/rt/messages.h"
#include "tests/data/fixtures/fixturedb.h"

#include <gtest/gtest.h>

using namespace fixture;

namespace
{

class TermsTest : public ::testing::Test
{
protected:
    rt::ScriptedMessages boxes;
    const QList<rt::MessageRequest> &shown() const { return boxes.shown(); }
};

TEST_F(TermsTest, Type2AfterADuplicateShowsTheTextALineAndTheError)
{
    fixture::Folder folder;
    abc::Context ctx(fixture::registry());
    abc::FileManager &fm = Access_PERSON(ctx);
    ASSERT_TRUE(fm.open().ok());
    fm.PRIMEFIELDS();
    ASSERT_TRUE(fm.insert().ok());
    EXPECT_EQ(fm.insert().code, store::DuplicateKey); // same OID again
    // Type 2 adds the error left by the failed insert, so no other file operation may come in
    // between. Trailing blanks of the text are cut.
    GV_CTERMS.ERRMSG(2, QStringLiteral("Cannot add the contact.   "));
    ASSERT_EQ(shown().size(), 1);
    EXPECT_EQ(shown()[0].title, QStringLiteral("Error"));
    EXPECT_EQ(shown()[0].text, QStringLiteral("Cannot add the contact.||Error: Creates Duplicate Key"));
}

TEST_F(TermsTest, OtherTypesShowTheTextAlone)
{
    // An error is left pending, so a text without it shows that types 9 and 5 ignore it.
    abc::setLastFileError(store::Error::of(store::RecordNotFound));
    for (int type : { 9, 5 }) {
        GV_CTERMS.ERRMSG(type, QStringLiteral("Saved. "));
        EXPECT_EQ(shown().back().title, QStringLiteral("Information WIndow"));
        EXPECT_EQ(shown().back().text, QStringLiteral("Saved."));
    }
}

TEST_F(TermsTest, Type0CapturesSilentlyAndType1ShowsTheCapture)
{
    abc::setLastFileError(store::Error::of(store::FileSystemError, QString(), QStringLiteral("disk I/O error")));
    GV_CTERMS.ERRMSG(0);
    EXPECT_TRUE(shown().isEmpty());
    // A newer error replaces the last one, yet type 1 must show the one that type 0 captured.
    abc::setLastFileError(store::Error::of(store::RecordNotFound));
    GV_CTERMS.ERRMSG(1, QStringLiteral("Posting failed"));
    ASSERT_EQ(shown().size(), 1);
    EXPECT_EQ(shown()[0].text, QStringLiteral("Posting failed||Error: File System Error|SQL Error: |disk I/O error|"));
    abc::setLastFileError(
        store::Error::of(store::FileSystemError, QString(), QStringLiteral("database or disk is full")));
    // Type 3 uses the current error, not the capture.
    GV_CTERMS.ERRMSG(3, QStringLiteral("Posting failed"));
    EXPECT_EQ(shown().back().text,
        QStringLiteral("Posting failed||Error: File System Error|SQL Error: database or disk is full"));
}

TEST(KmdataInit, TheFirstCallersErrorObjectStays)
{
    rt::ERRORCLASS first, second;
    fixture::Folder folder;
    abc::Context ctx(fixture::registry());
    abc::FileManager &made = Access_LEDGER(ctx); // made before the start: takes the new object too
    KMDATA_INIT(&first, nullptr, &ctx);
    // The second start must not replace the first caller's object.
    KMDATA_INIT(&second, nullptr, &ctx);
    EXPECT_TRUE(kmdataInitialised());
    EXPECT_EQ(made.errors(), &first);
    // A context started later reports through the caller's object.
    abc::Context later(fixture::registry());
    abc::FileManager &fm = Access_PERSON(later);
    // With CREATE off, opening a missing file fails instead of making it, which provides the error
    // to report.
    fm.CREATE = 0;
    fm.USEFILE();
    EXPECT_EQ(fm.errors(), &first);
    EXPECT_FALSE(fm.openFile().ok());
    EXPECT_EQ(first.GetFileError().code, store::FileNotFound);
    EXPECT_EQ(second.GetFileError().code, 0);
    EXPECT_NE(kmdataSettings(), nullptr);
    KMDATA_KILL();
    EXPECT_TRUE(kmdataKilled());
    // The error object is local to this test, so the library must let go of it before it is
    // destroyed.
    abc::setLibraryErrors(nullptr);
}

} // namespace
