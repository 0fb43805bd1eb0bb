// The fax hand-over: fax lists of page bitmaps, the purge of old lists, and the fax program started
// or waited for within the set time. The fax program is a stand-in script written into the test's
// temporary folder.
#include "platform/report/fax.h"
#include "platform/report/writer.h"
#include "platform/rt/registry.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace report;

namespace
{

// A file that can't be opened gives an empty list, so a test can poll for output that the fax
// program hasn't written yet.
QStringList lines(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                       : QStringList();
}

void touch(const QString &path, const QByteArray &content = QByteArray(), int daysAgo = 0)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(content);
    // The content must be written out before the time is set, since a later write would move the
    // modification time back to now.
    f.flush();
    if (daysAgo)
        f.setFileTime(QDateTime::currentDateTime().addDays(-daysAgo), QFileDevice::FileModificationTime);
}

// Gives each test a page set of two written pages and an empty start: the fax folder is shared
// between tests, so what an earlier one left there is removed first. The program path and the wait
// time outlive a test as well, so TearDown resets them.
class FaxHandOver : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    PageSet pages;

    void SetUp() override
    {
        QDir(faxFolder()).removeRecursively();
        auto folder = SpoolFolder::create();
        ASSERT_TRUE(folder.ok());
        QStringList files;
        for (int n = 1; n <= 2; ++n) {
            Page page = makePage(Orientation::Portrait);
            TextRun run;
            // Boxes are in thousandths of an inch, so this one starts half an inch from the left
            // and top edges.
            run.box = { 500, 500, 4000, 300 };
            run.text = QStringLiteral("Fax page %1").arg(n);
            page.texts.push_back(run);
            files << folder.value()->pagePath(n);
            ASSERT_FALSE(writePageFile(files.last(), page).isError());
        }
        pages = PageSet(folder.value(), files);
    }
    void TearDown() override
    {
        rt::setProgramPath(QStringLiteral("faxdispatch"), QString());
        rt::Registry(QStringLiteral("Fax")).remove(QStringLiteral("WaitSeconds"));
    }

    // The stand-in fax program: writes its arguments one a line to args.txt and, for each line of
    // the list, the bitmap's width, height and depth to pages.txt; then `tail` (sleep, exit code).
    QString standIn(const QString &tail)
    {
        // The script path is the same on every call, so a second call in one test replaces the
        // program.
        const QString script = dir.filePath(QStringLiteral("faxdispatch"));
        QFile f(script);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        const QString args = dir.filePath(QStringLiteral("args.txt"));
        const QString seen = dir.filePath(QStringLiteral("pages.txt"));
        // The list is the first argument, or the second after "massfax". od reads the width and
        // height at byte 18 of the bitmap's header and the depth at byte 28, and tr squeezes the
        // padding to one blank. The shell's read fails on a last line without a line end, so the
        // final page is seen only if the list ends with one.
        f.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '%1'\n"
                               "list=\"$1\"; [ \"$1\" = massfax ] && list=\"$2\"\n"
                               "while read p; do od -An -tu4 -j18 -N8 \"$p\" | tr -s ' ' >> '%2';"
                               " od -An -tu2 -j28 -N2 \"$p\" | tr -s ' ' >> '%2'; done < \"$list\"\n%3\n")
                    .arg(args, seen, tail)
                    .toUtf8());
        // The script has to be complete on disk and closed before it is run; a file still open for
        // writing can't be executed.
        f.close();
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        rt::setProgramPath(QStringLiteral("faxdispatch"), script);
        return script;
    }
    QStringList args() const { return lines(dir.filePath(QStringLiteral("args.txt"))); }
    QStringList seen() const { return lines(dir.filePath(QStringLiteral("pages.txt"))); }
};

TEST_F(FaxHandOver, TheFaxListNamesAOneBitBitmapOfEachPageInThePrivateFaxFolder)
{
    QStringList steps;
    auto list = writeFaxList(pages, [&](int a, int n) { steps << QStringLiteral("%1/%2").arg(a).arg(n); });
    ASSERT_TRUE(list.ok()) << list.error().text.toStdString();
    EXPECT_EQ(steps, QStringList({ "1/2", "2/2" }));
    const QFileInfo info(list.value());
    EXPECT_EQ(info.absolutePath(), QDir(faxFolder()).absolutePath()) << "not the run's folder, which goes with it";
    // The number runs from 1 to 99999 and has no leading zero.
    EXPECT_TRUE(info.fileName().contains(QRegularExpression(QStringLiteral("^fax[1-9][0-9]{0,4}\\.txt$"))));
    // Neither the group nor others may read the folder that holds the page images.
    EXPECT_EQ(QFileInfo(faxFolder()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    const QStringList named = lines(list.value());
    ASSERT_EQ(named.size(), 2);
    for (int a = 1; a <= 2; ++a) {
        const QFileInfo bitmap(named[a - 1]);
        EXPECT_TRUE(bitmap.isAbsolute());
        EXPECT_EQ(bitmap.absolutePath(), info.absolutePath());
        // The page number follows the list's own digits without a separator, so page 2 may be
        // called c1232.bmp.
        EXPECT_TRUE(bitmap.fileName().contains(QRegularExpression(QStringLiteral("^c[0-9]+%1\\.bmp$").arg(a))));
        const QImage image(bitmap.absoluteFilePath(), "BMP");
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.depth(), 1);
        EXPECT_EQ(image.width(), 8500 * kFaxDpi / 1000) << "a letter page at fax resolution";
    }
    EXPECT_NE(named[0], named[1]);

    // A page that cannot be read leaves no list and no bitmap behind.
    const int before = QDir(faxFolder()).entryList(QDir::Files).size();
    // The first page is readable, so the failure comes when a bitmap may already have been made
    // and must be removed again.
    PageSet broken = pages.withFiles({ pages.file(0), dir.filePath(QStringLiteral("missing.kpg")) });
    EXPECT_FALSE(writeFaxList(broken).ok());
    EXPECT_EQ(QDir(faxFolder()).entryList(QDir::Files).size(), before);
}

TEST_F(FaxHandOver, OldFaxListsGoWithTheirBitmapsAndOnlyOurFilesInTheFaxFolder)
{
    const QDir fax(faxFolder());
    QDir().mkpath(fax.path());
    const QString outside = dir.filePath(QStringLiteral("c1231.bmp"));
    touch(outside);
    // The list below names just the .bmp, yet the .fax and .apf files with the same base name are
    // expected to go with it.
    touch(fax.filePath(QStringLiteral("c1231.bmp")));
    touch(fax.filePath(QStringLiteral("c1231.fax")));
    touch(fax.filePath(QStringLiteral("c1231.apf")));
    touch(fax.filePath(QStringLiteral("notes.bmp")));
    // A two-day-old list naming three files: one of ours, one of the same name outside the folder,
    // and one inside it whose name doesn't fit our pattern. Only the first may go.
    touch(fax.filePath(QStringLiteral("fax10.txt")),
        (fax.filePath(QStringLiteral("c1231.bmp")) + u'\n' + outside + u'\n'
            + fax.filePath(QStringLiteral("notes.bmp")))
            .toUtf8(),
        2);
    touch(fax.filePath(QStringLiteral("c5551.bmp")));
    touch(fax.filePath(QStringLiteral("fax11.txt")), fax.filePath(QStringLiteral("c5551.bmp")).toUtf8()); // today's
    touch(fax.filePath(QStringLiteral("fax12.txt")), QByteArray(), 3); // the current list, though old
    touch(fax.filePath(QStringLiteral("fax-keep.txt")), QByteArray(), 3); // not a name of ours

    // The result counts removed lists, not the bitmaps that go with them. The list passed in is
    // spared whatever its age.
    EXPECT_EQ(purgeOldFaxLists(fax.filePath(QStringLiteral("fax12.txt"))), 1);
    for (const char *gone : { "fax10.txt", "c1231.bmp", "c1231.fax", "c1231.apf" })
        EXPECT_FALSE(fax.exists(QString::fromLatin1(gone))) << gone;
    for (const char *kept : { "fax11.txt", "c5551.bmp", "fax12.txt", "fax-keep.txt", "notes.bmp" })
        EXPECT_TRUE(fax.exists(QString::fromLatin1(kept))) << kept;
    EXPECT_TRUE(QFile::exists(outside)) << "a list never reaches outside the fax folder";

    // At most 21 old lists a purge, the last names first: fax12.txt, then fax124.txt down to fax105.txt.
    for (int i = 100; i < 125; ++i)
        touch(fax.filePath(QStringLiteral("fax%1.txt").arg(i)), QByteArray(), 2);
    // fax12.txt is no longer spared, so 26 old lists are there. Removing it and the twenty from
    // fax124.txt to fax105.txt makes 21, which leaves fax100.txt to fax104.txt.
    EXPECT_EQ(purgeOldFaxLists(), 21);
    EXPECT_FALSE(fax.exists(QStringLiteral("fax12.txt")));
    EXPECT_TRUE(fax.exists(QStringLiteral("fax104.txt")));
    EXPECT_FALSE(fax.exists(QStringLiteral("fax105.txt")));
}

TEST_F(FaxHandOver, ASingleFaxStartsTheProgramWithTheListAndTheNumberWithoutWaiting)
{
    // The program sleeps longer than the 2500 ms allowed below, so the test fails if sendFax waits
    // for it.
    standIn(QStringLiteral("sleep 3"));
    const QString old = faxFolder() + QStringLiteral("/fax77.txt");
    QDir().mkpath(faxFolder());
    touch(old, QByteArray(), 2);
    QStringList order;
    FaxSteps steps;
    steps.converting = [&](int a, int) { order << QStringLiteral("page %1").arg(a); };
    steps.starting = [&] { order << QStringLiteral("start"); };
    QElapsedTimer clock;
    clock.start();
    const FaxResult r = sendFax(FaxKind::Single, pages, QStringLiteral("0355512/7  "), steps);
    EXPECT_LT(clock.elapsed(), 2500) << "the fax program is not waited for";
    ASSERT_TRUE(r.process.ok()) << r.process.errorText.toStdString();
    EXPECT_TRUE(r.started);
    EXPECT_GT(r.process.pid, 0);
    EXPECT_EQ(order, QStringList({ "page 1", "page 2", "start" }));
    EXPECT_FALSE(QFile::exists(old)) << "old lists are purged after the fax";
    EXPECT_TRUE(QFile::exists(r.list));
    // The program runs on its own, so its output is polled for up to 5 seconds. Two lines a page
    // make four, and args.txt is finished before the first of them is written.
    for (int i = 0; i < 50 && seen().size() < 4; ++i)
        QThread::msleep(100);
    EXPECT_EQ(args(), QStringList({ r.list, "0355512/7" }));
    // Width and height of each bitmap, then its depth: one bit a pixel.
    EXPECT_EQ(seen(), QStringList({ " 1700 2200", " 1", " 1700 2200", " 1" }));
}

TEST_F(FaxHandOver, AMassFaxWaitsForTheProgramWithinTheSetTime)
{
    standIn(QStringLiteral("exit 4"));
    // The semicolon and the quotes would be changed if a shell read this text.
    FaxResult r = sendFax(FaxKind::Mass, pages, QStringLiteral("Ann; 555 \"x\" "));
    ASSERT_TRUE(r.process.ok()) << r.process.errorText.toStdString();
    // An exit code other than zero isn't a failed hand-over: the process counts as ok and the code
    // is passed on.
    EXPECT_EQ(r.process.exitCode, 4);
    EXPECT_EQ(args(), QStringList({ "massfax", r.list, "Ann; 555 \"x\"" }))
        << "the caller's text is one argument without its trailing blanks";
    EXPECT_EQ(seen().size(), 4) << "the list was read while the program was waited for";

    // A program that does not end in time is stopped and the time-out told.
    EXPECT_EQ(faxWaitSeconds(), kDefaultFaxWaitSeconds);
    rt::Registry(QStringLiteral("Fax")).setValue(QStringLiteral("WaitSeconds"), 1);
    EXPECT_EQ(faxWaitSeconds(), 1);
    // exec puts the sleep in place of the shell, so stopping the process stops the sleep as well.
    standIn(QStringLiteral("exec sleep 30"));
    QElapsedTimer clock;
    clock.start();
    r = sendFax(FaxKind::Mass, pages, QStringLiteral("555"));
    // Wide enough for a slow machine with a wait of one second, yet far below the 30 seconds of
    // the sleep.
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(r.process.error, rt::ProcessError::TimedOut);
    // Started and timed out hold together: the program did run.
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.process.errorText.contains(QStringLiteral("did not finish in 1 seconds")))
        << r.process.errorText.toStdString();

    // No pages: nothing is written or started.
    QFile::remove(dir.filePath(QStringLiteral("args.txt")));
    r = sendFax(FaxKind::Mass, PageSet(), QStringLiteral("555"));
    EXPECT_FALSE(r.started);
    EXPECT_TRUE(r.list.isEmpty());
    EXPECT_FALSE(r.error.isError());
    EXPECT_TRUE(args().isEmpty());
}

TEST_F(FaxHandOver, AMissingFaxProgramIsToldAsAMissingAddOn)
{
    rt::setProgramPath(QStringLiteral("faxdispatch"), dir.filePath(QStringLiteral("nofax")));
    EXPECT_EQ(checkFaxProgram().text, kFaxMissingText);
    EXPECT_EQ(checkFaxProgram().title, QStringLiteral("Message"));
    // An existing file without the right to execute gets another text than a missing one.
    touch(dir.filePath(QStringLiteral("nofax"))); // there, but not a program
    EXPECT_TRUE(checkFaxProgram().text.startsWith(QStringLiteral("Unable to start the fax program.|")));
    standIn(QStringLiteral("exit 0"));
    EXPECT_FALSE(checkFaxProgram().isError());
}

} // namespace
