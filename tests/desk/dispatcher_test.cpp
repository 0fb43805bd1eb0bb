// The desk library's entry points and dispatcher: rights, refusals, the alarm thread, the fax
// program and the work tables of the windows it starts.

#include "deskfixture.h"

#include "data/dictionary/tables/wfile02.h"
#include "data/dictionary/tables/wkmtmp6.h"
#include "data/dispatchers.h"
#include "desk/calendar.h"
#include "platform/rt/process.h"
#include "sys/records.h"
#include "sys/overwrite.h"

#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

namespace
{

class Dispatcher : public DeskTest
{
protected:
    // KMDESK() opens the calendars as top-level windows that no test object owns, so they are
    // closed here. The events of the closing run before the base class clears the user from the
    // globals.
    void TearDown() override
    {
        for (QWidget *w : windowsOf(QStringLiteral("BrowseActivityCalendar")))
            w->close();
        QCoreApplication::processEvents();
        DeskTest::TearDown();
    }
};

TEST_F(Dispatcher, InitRegistersTheDispatcherOnceAndKeepsTheFirstObjects)
{
    ASSERT_TRUE(kmdeskInitialised());
    EXPECT_TRUE(bool(libraryDispatcher(QStringLiteral("kmdesk"))));
    rt::ERRORCLASS *before = kmdeskErrors();
    rt::ERRORCLASS other;
    // Were the second call to replace the first objects, kmdeskErrors() would point at this local
    // after the test has ended.
    KMDESK_INIT(&other, nullptr);
    EXPECT_EQ(kmdeskErrors(), before);
}

TEST_F(Dispatcher, CommandRightsAsTheTableListsThemWithTheFaxRightsOfTheMailingLists)
{
    // Pairs of command code and right asked for. 0 marks a command that needs no right, as 304 in
    // the alarm test, and -1 a code that is not known.
    const std::pair<std::int16_t, std::int32_t> rows[] = { { 30, 1244 }, { 31, 0 }, { 60, 0 }, { 61, 2017 },
        { 62, 2016 }, { 200, 10200 }, { 300, 10340 }, { 303, 10345 }, { 304, 0 }, { 400, 273 }, { 500, 10305 }, { 999, -1 } };
    for (const auto &[code, right] : rows)
        EXPECT_EQ(kmdeskCommandRight(code), right) << code;
}

TEST_F(Dispatcher, ARefusedRightShowsTheNoAccessBoxAndStartsNothing)
{
    KMDESK(QString(), QString(), 30);
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().text, noAccessText());
    EXPECT_TRUE(windowsOf(QStringLiteral("BrowseActivityCalendar")).isEmpty());

    // An unknown command says it is not part of this build.
    KMDESK(QString(), QString(), 999);
    ASSERT_EQ(boxes.count(), 2);
    EXPECT_EQ(boxes.last().text, notAvailableText(QString()));
}

TEST_F(Dispatcher, EveryCalendarGetsWorkTablesOfItsOwnAndTheProcessWideNamesStay)
{
    allow(1244);
    // Set before the calendars open, so that the later comparison shows that their own file names
    // did not go into the process-wide one.
    kmdata::GV_FP_WFILE02 = QStringLiteral("/somewhere/wfile02.tps");
    KMDESK(QString(), QString(), 30);
    KMDESK(QString(), QString(), 30);
    EXPECT_EQ(boxes.count(), 0) << boxes.texts().join(u'|').toStdString();
    const QList<QWidget *> windows = windowsOf(QStringLiteral("BrowseActivityCalendar"));
    ASSERT_EQ(windows.size(), 2);
    EXPECT_EQ(kmdata::GV_FP_WFILE02.str(), QStringLiteral("/somewhere/wfile02.tps"));

    // Each window's context names WFILE02 and WKMTMP6 for itself.
    QStringList work, grids;
    // Contexts are found by thread number. Numbers without a window, contexts that hold no
    // abc::Context yet and contexts that name no WKMTMP6 are passed over, which leaves the two
    // calendars.
    for (int thread = 1; thread < 1000; ++thread) {
        ui::WindowContext *c = ui::WindowContext::find(thread);
        if (!c || !c->find<abc::Context>())
            continue;
        abc::Context &records = kmsys::records(*c);
        if (records.fileNameOf(kmdata::WKMTMP6::info()).isEmpty())
            continue;
        work << records.fileNameOf(kmdata::WFILE02::info());
        grids << records.fileNameOf(kmdata::WKMTMP6::info());
    }
    ASSERT_EQ(work.size(), 2);
    EXPECT_FALSE(work[0].isEmpty());
    EXPECT_NE(work[0], work[1]);
    EXPECT_NE(grids[0], grids[1]);
}

TEST_F(Dispatcher, OneAlarmThreadAtATimeAndANewOneAfterItEnded)
{
    QMainWindow frame;
    auto *area = new QMdiArea;
    frame.setCentralWidget(area);
    // The alarm window becomes a sub-window of this area, where the test can count and close it.
    ui::WindowManager::setFrameArea(area);

    KMDESK(QString(), QStringLiteral("1"), 304);
    const int first = GV_ACTIVITYCHECKTHREAD;
    ASSERT_NE(first, 0);
    KMDESK(QString(), QStringLiteral("1"), 304);
    EXPECT_EQ(GV_ACTIVITYCHECKTHREAD, first);
    EXPECT_EQ(area->subWindowList().size(), 1);

    // The user's close only hides it.
    QCoreApplication::processEvents();
    area->subWindowList().front()->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(GV_ACTIVITYCHECKTHREAD, first);
    ASSERT_EQ(area->subWindowList().size(), 1);

    // The program's close at log-off ends it and frees the number.
    QCloseEvent close;
    // The close event to the frame has to come before the sub-windows are closed. It is what tells
    // this close from the one above, after which the window and its number stayed.
    QCoreApplication::sendEvent(&frame, &close);
    area->closeAllSubWindows();
    QCoreApplication::processEvents();
    EXPECT_EQ(GV_ACTIVITYCHECKTHREAD, 0);
    // Deletions asked for with deleteLater() are carried out by hand, so that the ended window is
    // gone before the next one starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    KMDESK(QString(), QStringLiteral("1"), 304);
    EXPECT_NE(GV_ACTIVITYCHECKTHREAD, 0);
    EXPECT_NE(GV_ACTIVITYCHECKTHREAD, first);
    QCoreApplication::sendEvent(&frame, &close);
    area->closeAllSubWindows();
    QCoreApplication::processEvents();
    EXPECT_EQ(GV_ACTIVITYCHECKTHREAD, 0);
    // The area belongs to the frame, which is destroyed at the end of the test, so the window
    // manager must not keep the pointer.
    ui::WindowManager::setFrameArea(nullptr);
}

// "Fax program options": the fax program found on the system's search path, as no fax program
// comes with the system, started with its options switch; a missing one is the fax functions' own
// message, never a path of the build.
TEST_F(Dispatcher, TheFaxProgramStartsWithItsOptionsSwitchOrSaysWhyNot)
{
    allow(10305);
    rt::setProgramPath(QStringLiteral("faxdispatch"), QString());
    // Puts PATH back in its destructor, so also when an ASSERT leaves the test early. PATH belongs
    // to the process, and later tests would otherwise search this test's directory.
    const struct PathKept {
        QByteArray path = qgetenv("PATH");
        ~PathKept() { qputenv("PATH", path); }
    } kept;
    const QString bin = m_dir.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    // The test's directory goes first, so a script put there later is found before others, while
    // the shell it needs stays reachable. It is still empty here, which leads to the message that
    // nothing is installed.
    qputenv("PATH", QFile::encodeName(bin) + ':' + kept.path);
    KMDESK(QString(), QString(), 500);
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().text, QStringLiteral("Fax add-on accessory not install.|You can download it from our web site."));
    EXPECT_EQ(boxes.last().title, QStringLiteral("Message"));

    const QString script = QDir(bin).filePath(QStringLiteral("faxdispatch"));
    const QString out = m_dir.filePath(QStringLiteral("args.txt"));
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The script writes its arguments to args.txt, where the test reads which switch was passed.
    f.write(QStringLiteral("#!/bin/sh\necho \"$@\" > '%1'\n").arg(out).toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    KMDESK(QString(), QString(), 500);
    EXPECT_EQ(boxes.count(), 1);
    // The script is a process of its own and may still be running when KMDESK() returns, so the
    // test waits up to 100 times 50 ms, or 5 seconds. It looks at the size and not at existence,
    // because the shell creates the file before echo writes to it.
    for (int i = 0; i < 100 && QFileInfo(out).size() == 0; ++i)
        QTest::qWait(50);
    QFile args(out);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(args.readAll().trimmed(), QByteArray("faxopt"));

    // A program set in the settings is the one started, and its fault is told.
    const QString notRunnable = m_dir.filePath(QStringLiteral("notes.txt"));
    // This file exists but has no execute permission, so it is found and then fails to start,
    // which gives a different message from a missing program.
    QFile plain(notRunnable);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    rt::setProgramPath(QStringLiteral("faxdispatch"), notRunnable);
    KMDESK(QString(), QString(), 500);
    ASSERT_EQ(boxes.count(), 2);
    EXPECT_TRUE(boxes.last().text.startsWith(QStringLiteral("Unable to start the fax program.|")));
    // The setting is kept outside the fixture, so it is cleared for the tests that follow.
    rt::setProgramPath(QStringLiteral("faxdispatch"), QString());
}

} // namespace
