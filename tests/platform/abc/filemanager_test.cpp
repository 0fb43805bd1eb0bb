/*
 * Exercises the record layer against table files, from single adds and reads up to number drawing
 * shared by several contexts and processes. A test gets a context, asks an Access_ function for a
 * table's file manager, opens it, primes the record buffer, sets fields and writes. Reads bring a
 * record back into the same buffer, either by a key's fields or by positioning and stepping, so
 * tests often clear the buffer first to prove that a value came from storage. Buffers belong to a
 * context, while the stored tables are shared by contexts unless one names its own work table.
 */
#include "platform/abc/errors.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/relationmanager.h"
#include "platform/rt/errorclass.h"
#include "platform/rt/messages.h"
#include "platform/store/connection.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "tests/data/fixtures/fixturedb.h"
#include "tests/platform/serverbackend.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace fixture;

namespace
{

// Members are built in declaration order and destroyed in reverse, so the folder exists before the
// context and outlives it. Keep that order when adding members.
class FileManagerTest : public ::testing::Test
{
protected:
    fixture::Folder folder;
    abc::Context ctx { fixture::registry() };
};

TEST_F(FileManagerTest, PrimeFillsTheDeclaredDefaults)
{
    abc::FileManager &fm = Access_PERSON(ctx);
    PERSON_Record &per = PERSON_RECORD(ctx);
    // A value is planted so the check below shows priming also blanks a field that has no declared
    // default, rather than leaving what the last record held.
    per.NAME = "old";
    fm.PRIMEFIELDS();
    EXPECT_EQ(per.NAME.str(), QString());
    EXPECT_EQ(per.OID.str().size(), 32);
    // Scaled values count hundredths here, so 150 is the default amount 1.50.
    EXPECT_EQ(per.AMOUNT.scaled(), 150);
    EXPECT_EQ(per.SRC.str(), QStringLiteral("MCR"));
    const QString first = per.OID.str();
    // Priming draws a new 32-character OID each time, which is why tests prime before another add
    // instead of reusing the buffer as it stands.
    fm.PRIMEFIELDS();
    EXPECT_NE(per.OID.str(), first);
}

// AMOUNT holds 9 digits before the point. A store of more is refused by the field, which keeps its
// value; a record holding such a refusal is not written by any write, and says which field and what
// it holds. The next store that fits writes again.
TEST_F(FileManagerTest, ARecordWhoseDecimalRefusedItsValueIsNeverWritten)
{
    abc::FileManager &fm = Access_PERSON(ctx);
    ASSERT_TRUE(fm.open().ok());
    PERSON_Record &per = PERSON_RECORD(ctx);
    fm.PRIMEFIELDS();
    per.NAME = "Big";
    // The store itself reports nothing: the field keeps its primed 1.50 and remembers the refusal,
    // which surfaces only when a write is tried.
    per.AMOUNT = rt::Decimal(10'000'000'000LL);
    EXPECT_EQ(per.AMOUNT.scaled(), 150);
    const auto refused = [](const store::Error &e) {
        EXPECT_EQ(e.code, store::ValueOutOfRange);
        EXPECT_EQ(e.key, QStringLiteral("AMOUNT"));
        EXPECT_EQ(e.text(), QStringLiteral("Value Does Not Fit Its Field: AMOUNT (-999999999.99 .. 999999999.99)"));
    };
    refused(fm.insert());
    // Starting from -1 means the 0 checked below must have been set by the count and cannot be a
    // leftover initial value.
    std::int64_t n = -1;
    ASSERT_TRUE(fm.records(n).ok());
    EXPECT_EQ(n, 0);
    store::Row row;
    // The refusal travels with the row copied out of the buffer, so adding by set cannot be used
    // to get around the check that stops a single insert.
    fm.rowOfBuffer(row);
    refused(fm.insertSlice({ row }, &n));
    // This is -999999999.00, just inside the lower bound of -999999999.99. A store that fits lifts
    // the refusal, so the insert goes through.
    per.AMOUNT = rt::Decimal(-999'999'999);
    ASSERT_TRUE(fm.insert().ok());
    const QString oid = per.OID.str();
    // One whole unit further is -1000000000.00, past the bound, so the update is refused and the
    // stored record keeps the earlier amount.
    per.AMOUNT = rt::Decimal(-1'000'000'000);
    refused(fm.update());
    // The buffer is emptied and the record read again by its OID, so the amount checked is the
    // stored one. The fetch also leaves the field without a refusal.
    fm.clearBuffer();
    per.OID = oid;
    ASSERT_TRUE(fm.fetch("PK_OID").ok());
    EXPECT_EQ(per.AMOUNT.value().toString(), QStringLiteral("-999999999.00"));
    EXPECT_FALSE(per.AMOUNT.refused());
}

TEST_F(FileManagerTest, OpenCreatesAMissingFileAndRecordsRoundTrip)
{
    abc::FileManager &fm = Access_PERSON(ctx);
    ASSERT_TRUE(fm.open().ok());
    PERSON_Record &per = PERSON_RECORD(ctx);
    fm.PRIMEFIELDS();
    // Unlike a decimal that is too large, text that is too long is not refused: NAME keeps its
    // first 30 characters, ending in "longer th", and the record is written.
    per.NAME = "Ada Lovelace, a name longer than thirty characters";
    per.FLAGS[2] = 7;
    per.NOTES = "first line\nsecond line";
    per.BORN = 12345;
    ASSERT_TRUE(fm.insert().ok());
    const QString oid = per.OID.str();

    // Without clearing, the checks below could pass on values still in the buffer from the insert.
    // Only the OID is set again, since PK_OID is looked up by that field.
    fm.clearBuffer();
    per.OID = oid;
    ASSERT_TRUE(fm.fetch("PK_OID").ok());
    EXPECT_EQ(per.NAME.str(), QStringLiteral("Ada Lovelace, a name longer th"));
    EXPECT_EQ(per.FLAGS[2], 7);
    EXPECT_EQ(per.NOTES.str(), QStringLiteral("first line\nsecond line"));
    EXPECT_EQ(per.BORN, 12345);
    EXPECT_EQ(per.AMOUNT.scaled(), 150);

    per.CITY = "Paris";
    ASSERT_TRUE(fm.update().ok());
    // A failed fetch returns its error and also leaves it in lastFileError, where code that did
    // not keep the return value can still find it.
    per.OID = "nobody";
    EXPECT_EQ(fm.fetch("PK_OID").code, store::RecordNotFound);
    EXPECT_EQ(abc::lastFileError().code, store::RecordNotFound);
    per.OID = oid;
    // The record must be read again before remove, because the failed lookup above was made with
    // another OID in the buffer.
    ASSERT_TRUE(fm.fetch("PK_OID").ok());
    EXPECT_EQ(per.CITY.str(), QStringLiteral("Paris"));
    ASSERT_TRUE(fm.remove().ok());
    std::int64_t n = -1;
    ASSERT_TRUE(fm.records(n).ok());
    EXPECT_EQ(n, 0);
}

TEST_F(FileManagerTest, ReadsInKeyOrderFromAPartialKeyBothWays)
{
    abc::FileManager &fm = Access_PERSON(ctx);
    ASSERT_TRUE(fm.open().ok());
    PERSON_Record &per = PERSON_RECORD(ctx);
    for (const char *n : { "delta", "Alpha", "charlie", "Bravo", "echo" }) {
        fm.PRIMEFIELDS();
        per.NAME = n;
        ASSERT_TRUE(fm.insert().ok());
    }
    const int key = PERSON::info().keyIndex("DK_NAME");
    fm.clearBuffer();
    // The key orders names without regard to case: Alpha, Bravo, charlie, delta, echo. "C" falls
    // between Bravo and charlie, so reading forward starts at charlie although no record is named
    // "C".
    per.NAME = "C";
    fm.setFrom(key);
    QStringList fwd;
    while (fm.next().ok())
        fwd << per.NAME.str();
    EXPECT_EQ(fwd, (QStringList { "charlie", "delta", "echo" }));
    // The loop above ends on any error, so this check tells a normal end of the records from a
    // read that failed.
    EXPECT_EQ(abc::lastFileError().code, store::RecordNotAvailable);

    // The start value is taken from the buffer, which the forward loop has overwritten, so it is
    // set again. Reading backward includes the matching record itself, then Bravo and Alpha.
    per.NAME = "charlie";
    fm.setFrom(key);
    QStringList back;
    while (fm.previous().ok())
        back << per.NAME.str();
    EXPECT_EQ(back, (QStringList { "charlie", "Bravo", "Alpha" }));

    // Positioning with set, unlike setFrom, ignores the buffer's fields and starts at the
    // beginning of the key. After two steps forward the position is on Bravo, and one step back
    // gives Alpha, not Bravo again.
    fm.set(key);
    ASSERT_TRUE(fm.next().ok());
    ASSERT_TRUE(fm.next().ok());
    EXPECT_EQ(per.NAME.str(), QStringLiteral("Bravo"));
    ASSERT_TRUE(fm.previous().ok());
    EXPECT_EQ(per.NAME.str(), QStringLiteral("Alpha"));
}

TEST_F(FileManagerTest, DuplicateKeyIsError40WithTheKeysDescription)
{
    abc::FileManager &fm = Access_PERSON(ctx);
    ASSERT_TRUE(fm.open().ok());
    PERSON_Record &per = PERSON_RECORD(ctx);
    fm.PRIMEFIELDS();
    per.CODE = "K1";
    ASSERT_TRUE(fm.insert().ok());
    // Priming again gives the second record its own OID, so the clash reported is the one on CODE.
    // "k1" meets "K1" because that key compares without case.
    fm.PRIMEFIELDS();
    per.CODE = "k1";
    store::Error e = fm.insert();
    EXPECT_EQ(e.code, store::DuplicateKey);
    EXPECT_EQ(e.key, QStringLiteral("PER:pk_code"));
}

TEST_F(FileManagerTest, AutoNumberStartsAtOneAndCountsWithinTheKeysPrefix)
{
    abc::FileManager &fm = Access_DOCLINE(ctx);
    ASSERT_TRUE(fm.open().ok());
    DOCLINE_Record &dln = DOCLINE_RECORD(ctx);
    // Returns the number that insert wrote into the buffer's LINE_NO. The lambda checks with
    // EXPECT because a gtest ASSERT may only be used where the function returns void.
    auto add = [&](const char *doc) {
        fm.PRIMEFIELDS();
        dln.DOC = doc;
        EXPECT_TRUE(fm.insert().ok());
        return dln.LINE_NO;
    };
    EXPECT_EQ(add("A"), 1);
    EXPECT_EQ(add("A"), 2);
    // Numbers are drawn separately for each DOC, the field ahead of LINE_NO in the key: the first
    // line of "B" is 1 although "A" already has two.
    EXPECT_EQ(add("B"), 1);
    EXPECT_EQ(add("A"), 3);
    // The highest stored value, not a counter: a gap left by a delete at the top is reused.
    dln.DOC = "A";
    dln.LINE_NO = 3;
    ASSERT_TRUE(fm.fetch("PK_LINE").ok());
    ASSERT_TRUE(fm.remove().ok());
    EXPECT_EQ(add("A"), 3);
}

TEST_F(FileManagerTest, FieldChecksAcceptTheBoundsAndRefuseBlanks)
{
    rt::ERRORCLASS errors;
    rt::ScriptedMessages boxes;
    abc::FileManager &fm = Access_LEDGER(ctx);
    fm.setErrors(&errors);
    LEDGER_Record &led = LEDGER_RECORD(ctx);
    // fieldIndex counts from 0 while VALIDATEFIELDSERVER takes field numbers counted from 1, hence
    // the added 1.
    const int level = LEDGER::info().fieldIndex("LEVEL1") + 1;
    const int status = LEDGER::info().fieldIndex("STATUS") + 1;
    // The table is not opened in this test: the checks work on the values in the record buffer
    // alone.
    for (int v : { 1, 9 }) {
        led.LEVEL1 = std::int16_t(v);
        EXPECT_EQ(fm.VALIDATEFIELDSERVER(level, true), abc::Benign) << v;
    }
    // With false as the second argument the verdict is still Notify, but no message is shown, as
    // the count of 0 after the loop confirms.
    for (int v : { 0, 10 }) {
        led.LEVEL1 = std::int16_t(v);
        EXPECT_EQ(fm.VALIDATEFIELDSERVER(level, false), abc::Notify) << v;
    }
    EXPECT_EQ(boxes.count(), 0);
    // LEVEL1 still holds 10 from the loop above. The same bad value now brings up a message
    // because the second argument is true.
    EXPECT_EQ(fm.VALIDATEFIELDSERVER(level, true), abc::Notify);
    EXPECT_EQ(boxes.last().title, QStringLiteral("Range Error"));
    EXPECT_EQ(boxes.last().text, QStringLiteral("The value of Level must be in range 1 .. 9."));

    led.STATUS = "C";
    EXPECT_EQ(fm.VALIDATEFIELDSERVER(status, true), abc::Benign);
    // A blank gets no exemption from the list check: it is neither 'Open' nor 'Closed', so it is
    // refused like any other value outside the list.
    led.STATUS = "";
    EXPECT_EQ(fm.VALIDATEFIELDSERVER(status, true), abc::Notify);
    EXPECT_EQ(boxes.last().title, QStringLiteral("Value Error"));
    EXPECT_EQ(boxes.last().text, QStringLiteral("The value of Status must be in the list : 'Open','Closed'."));
}

TEST_F(FileManagerTest, AnAliasReadsTheBaseTablesFileWithItsOwnBuffer)
{
    abc::FileManager &base = Access_FOLDER(ctx);
    abc::FileManager &alias = Access_A_FOLDER1(ctx);
    ASSERT_TRUE(base.open().ok());
    ASSERT_TRUE(alias.open().ok());
    base.PRIMEFIELDS();
    FOLDER_RECORD(ctx).NAME = "Inbox";
    ASSERT_TRUE(base.insert().ok());
    // The alias has a buffer of its own, so the key must be copied into it before the fetch. The
    // record added through the base table is then found.
    A_FOLDER1_RECORD(ctx).OID = FOLDER_RECORD(ctx).OID;
    ASSERT_TRUE(alias.fetch("PK_OID").ok());
    EXPECT_EQ(A_FOLDER1_RECORD(ctx).NAME.str(), QStringLiteral("Inbox"));
    FOLDER_RECORD(ctx).NAME = "changed in the base buffer only";
    EXPECT_EQ(A_FOLDER1_RECORD(ctx).NAME.str(), QStringLiteral("Inbox"));
    EXPECT_EQ(QString::fromUtf8(A_FOLDER1::info().store.keys[1].description), QStringLiteral("af1:dk_parent"));
    EXPECT_EQ(QString::fromUtf8(A_FOLDER2::info().store.keys[1].description), QStringLiteral("AF2:DK_PARENT"));
}

TEST_F(FileManagerTest, SavedPreviousBufferIsTheRecordAsLastRead)
{
    abc::FileManager &fm = Access_PERSON(ctx);
    fm.SAVEPREVIOUSBUFFER = true;
    ASSERT_TRUE(fm.open().ok());
    PERSON_Record &per = PERSON_RECORD(ctx);
    fm.PRIMEFIELDS();
    per.NAME = "before";
    ASSERT_TRUE(fm.insert().ok());
    // Reading the record at its current position refreshes the saved copy, so later changes to the
    // buffer can be compared with what was read.
    ASSERT_TRUE(fm.get(fm.position()).ok());
    per.NAME = "after";
    // The saved copy has to be cast to the record type of the manager's own table. It still says
    // "before" because assigning to the buffer does not touch it.
    EXPECT_EQ(static_cast<const PERSON_Record *>(fm.previousBuffer())->NAME.str(), QStringLiteral("before"));
    EXPECT_EQ(fm.BINDFIELDS(), QStringList { QStringLiteral("PER:NOTES") });
}

TEST_F(FileManagerTest, WorkFilesOfLinesAndBytes)
{
    abc::FileManager &lines = Access_WLINES(ctx);
    ASSERT_TRUE(lines.open().ok()); // created on first open
    WLINES_Record &wl = WLINES_RECORD(ctx);
    // An empty line counts as a record, while trailing blanks are not kept: "third  " is read back
    // as "third".
    for (const char *t : { "first", "", "third  " }) {
        wl.LINE1 = t;
        ASSERT_TRUE(lines.insert().ok());
    }
    std::int64_t n = 0;
    ASSERT_TRUE(lines.records(n).ok());
    EXPECT_EQ(n, 3);
    lines.set(0);
    QStringList read;
    while (lines.next().ok())
        read << wl.LINE1.str();
    EXPECT_EQ(read, (QStringList { "first", "", "third" }));
    {
        // A line longer than the record is an error naming the file and the line, not a cut line;
        // the reading goes on after it.
        QFile f(GV_FP_WLINES.str());
        // The line is written past the file manager, straight to the file. The enclosing braces
        // matter: leaving them destroys the QFile, which flushes and closes it before the reading
        // below starts.
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QByteArray(256, 'x') + "\r\nlast\r\n");
    }
    lines.set(0);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(lines.next().ok());
    const store::Error tooLong = lines.next();
    EXPECT_EQ(tooLong.code, store::FileSystemError);
    EXPECT_TRUE(tooLong.driverText.contains(GV_FP_WLINES.str())) << tooLong.driverText.toStdString();
    EXPECT_TRUE(tooLong.driverText.contains(QStringLiteral("line 4"))) << tooLong.driverText.toStdString();
    ASSERT_TRUE(lines.next().ok());
    EXPECT_EQ(wl.LINE1.str(), QStringLiteral("last"));

    abc::FileManager &bytes = Access_WBYTES(ctx);
    ASSERT_TRUE(bytes.open().ok());
    for (const char *c : { "A", "b" }) {
        WBYTES_RECORD(ctx).BUF = c;
        ASSERT_TRUE(bytes.insert().ok());
    }
    // A second handle reads the file while the manager still has it open. The records lie back to
    // back with no separator, so "A" and "b" give the two bytes "Ab".
    QFile f(GV_FP_WBYTES.str());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("Ab"));
}

TEST_F(FileManagerTest, OtherContextsHaveTheirOwnBuffersAndSeeHolds)
{
    abc::Context other(fixture::registry());
    abc::FileManager &a = Access_PERSON(ctx);
    abc::FileManager &b = Access_PERSON(other);
    ASSERT_TRUE(a.open().ok());
    ASSERT_TRUE(b.open().ok());
    a.PRIMEFIELDS();
    PERSON_RECORD(ctx).NAME = "mine";
    ASSERT_TRUE(a.insert().ok());
    ASSERT_TRUE(a.hold().ok());
    EXPECT_EQ(PERSON_RECORD(other).NAME.str(), QString());
    // A position obtained in one context finds the same record in another, which lets b read
    // exactly what a has just added and holds.
    ASSERT_TRUE(b.get(a.position()).ok());
    EXPECT_EQ(b.hold().code, store::RecordHeld);
    PERSON_RECORD(other).NAME = "theirs";
    // A hold stops not only another hold but also a plain update from another context, so b cannot
    // write until a releases the record.
    EXPECT_EQ(b.update().code, store::RecordHeld);
    ASSERT_TRUE(a.release().ok());
    ASSERT_TRUE(b.hold().ok());
    EXPECT_TRUE(b.update().ok()); // writing it back ends b's hold
    // Succeeds only because b's update gave up its hold. Otherwise a would get RecordHeld here, as
    // b did above.
    EXPECT_TRUE(a.hold().ok());
    EXPECT_EQ(a.keyName(1), QStringLiteral("PER:DK_NAME"));
}

} // namespace

namespace
{

TEST_F(FileManagerTest, BackgroundWorkUsesAContextAndConnectionOfItsOwn)
{
    abc::FileManager &fm = Access_PERSON(ctx);
    ASSERT_TRUE(fm.open().ok());
    std::atomic<int> added { 0 };
    std::thread worker([&] {
        // The context is created inside the thread and destroyed when the lambda ends, so neither
        // its buffers nor its session is shared with the test's own context.
        abc::Context mine(fixture::registry(), 7);
        abc::FileManager &w = Access_PERSON(mine);
        // Leaving early needs no report of its own: added stays 0 and the count after the join
        // fails.
        if (!w.open().ok())
            return;
        store::Transaction tx(mine.session());
        for (int i = 0; i < 100; ++i) {
            w.PRIMEFIELDS();
            PERSON_RECORD(mine).NAME = QStringLiteral("worker %1").arg(i);
            if (w.insert().ok())
                ++added;
        }
        EXPECT_TRUE(tx.commit().ok());
    });
    // The worker uses locals of this test by reference, so it must be finished before they are
    // read or go out of scope.
    worker.join();
    EXPECT_EQ(added.load(), 100);
    std::int64_t n = 0;
    ASSERT_TRUE(fm.records(n).ok());
    EXPECT_EQ(n, 100);
    EXPECT_EQ(PERSON_RECORD(ctx).NAME.str(), QString());
}

} // namespace

namespace
{

TEST_F(FileManagerTest, ATakenPlaceholderNumberIsDrawnAgain)
{
    abc::FileManager &fm = Access_DOCHEAD(ctx);
    ASSERT_TRUE(fm.open().ok());
    // Each record numbered once however often its placeholder was drawn again.
    QStringList numbers;
    // Priming fills DOC_NO with one of three placeholders. If it is taken, the insert draws
    // another, yet TRAN_NO still goes 1, 2, 3 with no number lost to the repeated tries.
    for (int i = 0; i < 3; ++i) {
        fm.PRIMEFIELDS();
        ASSERT_TRUE(fm.insert().ok());
        numbers << DOCHEAD_RECORD(ctx).DOC_NO.str();
        EXPECT_EQ(DOCHEAD_RECORD(ctx).TRAN_NO, i + 1);
    }
    // Sorted first because the order in which placeholders are drawn is not part of what is
    // checked, only that all three were used.
    numbers.sort();
    EXPECT_EQ(numbers, (QStringList { " New0", " New1", " New2" }));
    // Every placeholder is taken now; a number the feature gave is never drawn again.
    fm.PRIMEFIELDS();
    EXPECT_EQ(fm.insert().code, store::DuplicateKey);
    // The failed record is kept in the buffer and given a number of its own. It receives TRAN_NO
    // 4, so the refused insert used up none.
    DOCHEAD_RECORD(ctx).DOC_NO = "Q1001";
    ASSERT_TRUE(fm.insert().ok());
    EXPECT_EQ(DOCHEAD_RECORD(ctx).TRAN_NO, 4);
    fm.PRIMEFIELDS();
    DOCHEAD_RECORD(ctx).DOC_NO = "Q1001";
    EXPECT_EQ(fm.insert().code, store::DuplicateKey);
    EXPECT_EQ(DOCHEAD_RECORD(ctx).DOC_NO.str(), QStringLiteral("Q1001"));
}

} // namespace

namespace
{

TEST_F(FileManagerTest, AWorkTableIsRemovedWhenItsUserIsDone)
{
    abc::FileManager &fm = Access_DOCLINE(ctx);
    ASSERT_TRUE(fm.open().ok());
    fm.PRIMEFIELDS();
    ASSERT_TRUE(fm.insert().ok());
    // The table is removed while still open, and the manager counts as closed afterwards.
    const store::Error removed = fm.removeFile();
    ASSERT_TRUE(removed.ok()) << removed.code << " " << removed.driverText.toStdString();
    EXPECT_FALSE(fm.isOpen());
    EXPECT_EQ(fm.removeFile().code, store::FileNotFound);
    // Open normally creates a missing file. With CREATE at 0 it reports FileNotFound instead,
    // which also proves the table is really gone.
    fm.CREATE = 0;
    EXPECT_EQ(fm.open().code, store::FileNotFound);

    abc::FileManager &lines = Access_WLINES(ctx);
    ASSERT_TRUE(lines.open().ok());
    ASSERT_TRUE(lines.removeFile().ok());
    EXPECT_FALSE(QFile::exists(GV_FP_WLINES.str()));
}

TEST_F(FileManagerTest, AWorkTableNamedInOneContextIsThatContextsAlone)
{
    abc::Context other { fixture::registry() };
    // Names are given before either manager opens the table, so each open below goes to its own
    // context's file.
    const QString mine = ctx.useFreshWorkName(DOCLINE::info());
    const QString theirs = other.useFreshWorkName(DOCLINE::info());
    EXPECT_NE(mine, theirs);
    // Each window's work tables are a database of their own: nobody else takes its write lock.
    EXPECT_NE(QFileInfo(mine).absolutePath(), QFileInfo(theirs).absolutePath());
    EXPECT_EQ(Access_DOCLINE(ctx).fileName(), mine);

    abc::FileManager &a = Access_DOCLINE(ctx);
    ASSERT_TRUE(a.open().ok());
    a.PRIMEFIELDS();
    ASSERT_TRUE(a.insert().ok());
    abc::FileManager &b = Access_DOCLINE(other);
    ASSERT_TRUE(b.open().ok());
    std::int64_t inMine = -1, inTheirs = -1;
    ASSERT_TRUE(a.records(inMine).ok());
    ASSERT_TRUE(b.records(inTheirs).ok());
    EXPECT_EQ(inMine, 1);
    EXPECT_EQ(inTheirs, 0); // the other window's table is a table of its own
    EXPECT_TRUE(a.removeFile().ok());
    EXPECT_TRUE(b.removeFile().ok());

    // Taking the name back makes the manager use the table's common path again. The removal above
    // came first, while the manager still pointed at the work table.
    ctx.setFileName(DOCLINE::info(), QString());
    EXPECT_EQ(Access_DOCLINE(ctx).fileName(), GV2_FP_DOCLINE.str());
}

TEST_F(FileManagerTest, CreatingAMissingFileKeepsWhatAnotherWindowMadeMeanwhile)
{
    // Both windows found the file missing; the first made it and wrote a record before the second
    // got to create it.
    abc::Context other { fixture::registry() };
    abc::FileManager &first = Access_PERSON(ctx);
    ASSERT_TRUE(first.createMissing().ok());
    ASSERT_TRUE(first.open().ok());
    first.PRIMEFIELDS();
    ASSERT_TRUE(first.insert().ok());

    abc::FileManager &second = Access_PERSON(other);
    // The file already exists by now, so this succeeds without touching it and the first window's
    // record is still counted below.
    ASSERT_TRUE(second.createMissing().ok());
    ASSERT_TRUE(second.open().ok());
    std::int64_t n = -1;
    ASSERT_TRUE(second.records(n).ok());
    EXPECT_EQ(n, 1);

    // An explicit create still empties the file, as the runtime's CREATE does.
    second.close();
    ASSERT_TRUE(second.create().ok());
    ASSERT_TRUE(second.open().ok());
    ASSERT_TRUE(second.records(n).ok());
    EXPECT_EQ(n, 0);
}

// Two processes (the program and the agent) drawing numbers of one key at once: each number is
// read under the write lock, so no add meets the other's number.
TEST_F(FileManagerTest, TwoProcessesDrawingNumbersAtOnceNeverMeetADuplicate)
{
    // Opening here creates the table before the fork, so the children compete only for numbers and
    // not for making the file.
    ASSERT_TRUE(Access_DOCLINE(ctx).open().ok());
    constexpr int kEach = 1500;
    pid_t pids[2] = {};
    for (pid_t &pid : pids) {
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Each child builds its own context and session and leaves the inherited one alone,
            // since a database connection must not be used from both sides of a fork.
            abc::Context mine(fixture::registry());
            mine.session().setRecoverSeconds(30);
            abc::FileManager &lines = Access_DOCLINE(mine);
            // Holds 0 or the error that ended the loop, and becomes the exit status read by the
            // parent. A status carries just 8 bits, so codes up to 255 arrive unchanged.
            int failed = lines.open().ok() ? 0 : 1;
            for (int i = 0; i < kEach && failed == 0; ++i) {
                lines.PRIMEFIELDS();
                DOCLINE_RECORD(mine).DOC = "A";
                failed = lines.insert().code;
            }
            // Ends the child at once, without destructors or exit handlers. A normal return would
            // run the rest of the test and the fixture's teardown a second time in the child.
            std::_Exit(failed);
        }
    }
    for (pid_t pid : pids) {
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "an add failed with this file error";
    }
    std::int64_t n = 0;
    ASSERT_TRUE(Access_DOCLINE(ctx).records(n).ok());
    // Both children add under DOC "A", so all 3000 records take their numbers from one sequence.
    EXPECT_EQ(n, 2 * kEach);
}

} // namespace

namespace
{

// A key that keeps its highest number (invoice numbers): a number whose record went is never drawn
// again, however and by whom it was removed; a number only a rolled-back add took is drawn again.
class KeptNumbers : public FileManagerTest
{
protected:
    // Adds one record through the given context and returns the number drawn. The context is a
    // parameter so that tests can play several workstations with the same helper.
    static std::int64_t add(abc::Context &c)
    {
        abc::FileManager &fm = Access_HIGHDOC(c);
        fm.PRIMEFIELDS();
        HIGHDOC_RECORD(c).NOTE = "x";
        const store::Error e = fm.insert();
        EXPECT_TRUE(e.ok()) << e.text().toStdString() << " " << e.driverText.toStdString();
        return HIGHDOC_RECORD(c).TRAN_NO.scaled();
    }
    // The record of `number` read into the context's buffer; its row id.
    static store::RowId find(abc::Context &c, std::int64_t number)
    {
        HIGHDOC_RECORD(c).TRAN_NO.setScaled(number);
        EXPECT_TRUE(Access_HIGHDOC(c).fetch("PK_TRAN_NO").ok()) << number;
        return Access_HIGHDOC(c).position();
    }
    static void remove(abc::Context &c, std::int64_t number)
    {
        // The record has to be read into the buffer first, because the manager's remove acts on
        // the current record.
        find(c, number);
        EXPECT_TRUE(Access_HIGHDOC(c).remove().ok()) << number;
    }
};

TEST_F(KeptNumbers, ANumberWhoseRecordWentIsNeverDrawnAgain)
{
    // Each case starts with records 1 to 3, runs its function, and then expects the next add to
    // draw the number in the last column.
    const struct {
        const char *how;
        std::function<void(abc::Context &)> removeTheTop; // of records 1 to 3
        std::int64_t next;
    } cases[] = {
        { "removed", [](abc::Context &c) { remove(c, 3); }, 4 },
        { "removed with the one below by one set statement",
            [](abc::Context &c) {
                // Both row ids are collected before anything is deleted. The set statement then
                // goes to the table directly, not through the file manager's own remove.
                const std::vector<store::RowId> both { find(c, 2), find(c, 3) };
                EXPECT_TRUE(Access_HIGHDOC(c).table()->removeSlice(both).ok());
            },
            4 },
        { "all emptied", [](abc::Context &c) { EXPECT_TRUE(Access_HIGHDOC(c).table()->empty().ok()); }, 4 },
        { "renumbered into a gap below",
            [](abc::Context &c) {
                // Removing 2 first frees that number for the record numbered 3. The highest stored
                // number is then 2, yet the next add must draw 4, since 3 has been used.
                remove(c, 2);
                find(c, 3);
                HIGHDOC_RECORD(c).TRAN_NO.setScaled(2);
                EXPECT_TRUE(Access_HIGHDOC(c).update().ok());
            },
            4 },
        { "removed by another workstation",
            [](abc::Context &) {
                abc::Context other(fixture::registry());
                ASSERT_TRUE(Access_HIGHDOC(other).open().ok());
                remove(other, 3);
            },
            4 },
        { "removed, and the next one drawn and removed, in one unit",
            [](abc::Context &c) {
                store::Transaction tx(c.session());
                remove(c, 3);
                // Number 4 is drawn and removed before the commit, so the unit leaves no trace
                // among the records, but 4 counts as used and 5 follows.
                EXPECT_EQ(add(c), 4);
                remove(c, 4);
                EXPECT_TRUE(tx.commit().ok());
            },
            5 },
        { "removed in a unit that is rolled back, the one below after it",
            [](abc::Context &c) {
                {
                    // The rollback brings record 3 back. Removing 2 afterwards leaves 3 as the
                    // highest, so 4 is next either way.
                    store::Transaction tx(c.session());
                    remove(c, 3);
                    tx.rollback();
                }
                remove(c, 2);
            },
            4 },
    };
    for (const auto &[how, removeTheTop, next] : cases) {
        SCOPED_TRACE(how);
        // A folder for each case makes its numbering start at 1. It is declared before the
        // contexts so that it outlives them.
        fixture::Folder own;
        abc::Context c(fixture::registry());
        ASSERT_TRUE(Access_HIGHDOC(c).open().ok());
        for (int i = 1; i <= 3; ++i)
            ASSERT_EQ(add(c), i);
        removeTheTop(c);
        EXPECT_EQ(add(c), next);
        // Again once this workstation opens the table afresh.
        abc::Context later(fixture::registry());
        ASSERT_TRUE(Access_HIGHDOC(later).open().ok());
        EXPECT_EQ(add(later), next + 1);
    }
}

TEST_F(KeptNumbers, ANumberOnlyARolledBackAddTookIsDrawnAgain)
{
    ASSERT_TRUE(Access_HIGHDOC(ctx).open().ok());
    EXPECT_EQ(add(ctx), 1);
    {
        // Number 2 exists only inside this unit. After the rollback the highest is 1 again, and
        // the next add draws 2.
        store::Transaction tx(ctx.session());
        EXPECT_EQ(add(ctx), 2);
        tx.rollback();
    }
    EXPECT_EQ(add(ctx), 2);
    {
        store::Transaction outer(ctx.session());
        EXPECT_EQ(add(ctx), 3);
        {
            // The inner unit draws 4 and 5 and removes 4. Its rollback undoes all of that,
            // including the memory of used numbers, but leaves the outer unit's 3 in place, so 4
            // comes next.
            store::Transaction inner(ctx.session());
            EXPECT_EQ(add(ctx), 4);
            remove(ctx, 4);
            EXPECT_EQ(add(ctx), 5);
            inner.rollback();
        }
        EXPECT_EQ(add(ctx), 4);
        ASSERT_TRUE(outer.commit().ok());
    }
    {
        // An add and its removal undone together: the number was never kept.
        store::Transaction tx(ctx.session());
        EXPECT_EQ(add(ctx), 5);
        remove(ctx, 5);
        tx.rollback();
    }
    EXPECT_EQ(add(ctx), 5);
    std::int64_t n = 0;
    ASSERT_TRUE(Access_HIGHDOC(ctx).records(n).ok());
    // Records 1 to 5 remain: every number given up by a rollback was drawn again, so there are no
    // gaps.
    EXPECT_EQ(n, 5);
}

TEST_F(KeptNumbers, AnotherWorkstationsNumbersAreTakenIntoAccount)
{
    abc::Context other(fixture::registry());
    ASSERT_TRUE(Access_HIGHDOC(ctx).open().ok());
    ASSERT_TRUE(Access_HIGHDOC(other).open().ok());
    EXPECT_EQ(add(ctx), 1);
    EXPECT_EQ(add(other), 2);
    EXPECT_EQ(add(ctx), 3);
    {
        // The other context commits with 4 as its highest record but 5 already used. The add from
        // this context must therefore draw 6, not 5.
        store::Transaction tx(other.session());
        EXPECT_EQ(add(other), 4);
        EXPECT_EQ(add(other), 5);
        remove(other, 5);
        ASSERT_TRUE(tx.commit().ok());
    }
    EXPECT_EQ(add(ctx), 6);
    remove(ctx, 6);
    EXPECT_EQ(add(other), 7);
}

// The buffer holds the number its add drew: the stored record's after an add, and after an add its
// other key refuses the number the next add draws, under which an import adds the line again.
TEST_F(KeptNumbers, TheBufferHoldsTheNumberItsAddDrewEvenWhenRefused)
{
    abc::FileManager &fm = Access_HIGHREF(ctx);
    ASSERT_TRUE(fm.open().ok());
    HIGHREF_Record &rec = HIGHREF_RECORD(ctx);
    const auto add = [&](const QString &ref) {
        fm.PRIMEFIELDS();
        rec.REF = ref;
        return fm.insert();
    };
    // Each round stores two records and so moves next by 2: the first uses numbers 1 and 2, the
    // second 3 and 4.
    std::int64_t next = 1;
    for (const bool inUnit : { false, true }) {
        SCOPED_TRACE(inUnit ? "in a unit" : "alone");
        // The optional starts a transaction only in the second round, letting the same steps run
        // once alone and once inside a unit.
        std::optional<store::Transaction> unit;
        if (inUnit)
            unit.emplace(ctx.session());
        const QString ref = QStringLiteral("R%1").arg(next);
        ASSERT_TRUE(add(ref).ok());
        EXPECT_EQ(rec.TRAN_NO.scaled(), next);
        const store::RowId added = fm.position();
        // The whole buffer is replaced by an empty record, so the number checked after the fetch
        // can only be the stored one.
        rec = HIGHREF_Record();
        rec.REF = ref;
        ASSERT_TRUE(fm.fetch("PK_REF").ok());
        EXPECT_EQ(fm.position(), added);
        EXPECT_EQ(rec.TRAN_NO.scaled(), next);

        const store::Error refused = add(ref.toLower());
        EXPECT_EQ(refused.code, store::DuplicateKey);
        EXPECT_EQ(refused.key, QStringLiteral("HRF:pk_ref"));
        EXPECT_EQ(rec.TRAN_NO.scaled(), next + 1);
        // The refused record is sent again without priming, which would discard the number in the
        // buffer. Only REF changes, to the text of that number, and the insert stores the record
        // under it.
        rec.REF = QString::number(rec.TRAN_NO.scaled());
        ASSERT_TRUE(fm.insert().ok());
        EXPECT_EQ(rec.TRAN_NO.scaled(), next + 1);
        if (unit) {
            ASSERT_TRUE(unit->commit().ok());
        }
        next += 2;
    }
    rec = HIGHREF_Record();
    // "4" is the REF given to the resent record of the second round, so it must be stored with
    // number 4.
    rec.REF = QStringLiteral("4");
    ASSERT_TRUE(fm.fetch("PK_REF").ok());
    EXPECT_EQ(rec.TRAN_NO.scaled(), 4);
}

// On the server a table keeps the numbers that leave it however they came in (an import writing its
// own, a move), and a table an older version made there gets that on its next open.
TEST_F(KeptNumbers, OnTheServerATableMadeBeforeKeepsItsNumbersFromItsNextOpen)
{
    if (!testsupport::onServer())
        GTEST_SKIP() << "server only";
    ASSERT_TRUE(Access_HIGHDOC(ctx).open().ok());
    for (int i = 1; i <= 3; ++i)
        ASSERT_EQ(add(ctx), i);
    store::Table *older = Access_HIGHDOC(ctx).table();
    // Dropping both triggers leaves the table as an older one would be. The fresh context below
    // has to put them back when it opens it.
    ASSERT_TRUE(older->connection()->exec("DROP TRIGGER \"km_high_PK_TRAN_NO_gone\" ON " + older->quotedName()).ok());
    ASSERT_TRUE(older->connection()->exec("DROP TRIGGER \"km_high_PK_TRAN_NO_moved\" ON " + older->quotedName()).ok());

    abc::Context next(fixture::registry());
    ASSERT_TRUE(Access_HIGHDOC(next).open().ok());
    store::Table &t = *Access_HIGHDOC(next).table();
    // The row brings its own number 10 and goes in and out through the table, past the file
    // manager. Records 1 to 3 are all that remain, so drawing 11 shows that the removal of 10 was
    // noted.
    store::Row written { std::int64_t(10), QStringLiteral("written") };
    store::RowId rowid = 0;
    ASSERT_TRUE(t.insert(written, &rowid).ok());
    ASSERT_TRUE(t.remove(rowid).ok());
    EXPECT_EQ(add(next), 11);
}

} // namespace
