/*
 * Starts real system programs through runAndWait and startDetached and checks the ProcessResult
 * each gives back. A program that ran to its end counts as ok whatever its exit code, while a bad
 * path, a time-out or a death by signal shows in error. The last test covers programPath, which
 * answers from a stored setting or else with a path in the running program's folder.
 */
#include "platform/rt/process.h"
#include "platform/rt/registry.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace
{

TEST(Process, ArgumentsReachTheProgramAsGivenWithoutAShell)
{
    const QStringList args { QStringLiteral("a;b"), QStringLiteral("$HOME"), QStringLiteral("two words"),
        QStringLiteral("`id`"), QStringLiteral("\"quoted\"") };
    // The printf program turns the \n in its format into a line break itself and reuses the format
    // until the arguments run out, so five arguments give five lines. A shell in between would
    // expand $HOME and run id.
    const rt::ProcessResult r
        = rt::runAndWait(QStringLiteral("/usr/bin/printf"), QStringList { QStringLiteral("%s\\n") } + args, 10000);
    ASSERT_TRUE(r.ok()) << qPrintable(r.errorText);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(QString::fromUtf8(r.standardOutput), args.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

TEST(Process, ExitCodeAndInputAreTheProgramsOwn)
{
    const rt::ProcessResult r = rt::runAndWait(QStringLiteral("/usr/bin/false"), {}, 10000);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.exitCode, 1);
    const rt::ProcessResult cat = rt::runAndWait(QStringLiteral("/usr/bin/cat"), {}, 10000, QString(), "from stdin");
    EXPECT_EQ(cat.standardOutput, QByteArray("from stdin"));
}

TEST(Process, BadProgramPathsGiveClearErrors)
{
    QTemporaryDir dir;
    const QString plainFile = dir.filePath(QStringLiteral("notes.txt"));
    QFile f(plainFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    // Though bin/ls has a slash, it is still relative. A directory normally carries execute bits,
    // so checking those bits alone would let dir.path() through.
    const std::pair<QString, rt::ProcessError> cases[] = {
        { QString(), rt::ProcessError::NotAbsolute },
        { QStringLiteral("mxrelay"), rt::ProcessError::NotAbsolute },
        { QStringLiteral("bin/ls"), rt::ProcessError::NotAbsolute },
        { dir.filePath(QStringLiteral("mxrelay")), rt::ProcessError::NotFound },
        { dir.path(), rt::ProcessError::NotExecutable },
        { plainFile, rt::ProcessError::NotExecutable },
    };
    for (const auto &[program, expected] : cases) {
        SCOPED_TRACE(qPrintable(program));
        const rt::ProcessResult waited = rt::runAndWait(program, {}, 1000);
        EXPECT_EQ(waited.error, expected);
        EXPECT_FALSE(waited.errorText.isEmpty());
        EXPECT_EQ(rt::startDetached(program, {}).error, expected);
    }
}

TEST(Process, TimeOutKillsTheProgram)
{
    const rt::ProcessResult r = rt::runAndWait(QStringLiteral("/usr/bin/sleep"), { QStringLiteral("30") }, 200);
    EXPECT_EQ(r.error, rt::ProcessError::TimedOut);
    EXPECT_FALSE(r.ok());
}

TEST(Process, ProgramKilledBySignalIsReportedAsCrashed)
{
    // The shell replaces $$ with its own process id, so the signal ends the very process that
    // runAndWait started.
    const rt::ProcessResult r
        = rt::runAndWait(QStringLiteral("/usr/bin/sh"), { QStringLiteral("-c"), QStringLiteral("kill -9 $$") }, 10000);
    EXPECT_EQ(r.error, rt::ProcessError::Crashed);
}

TEST(Process, StartDetachedRunsTheProgram)
{
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("started"));
    const rt::ProcessResult r = rt::startDetached(QStringLiteral("/usr/bin/touch"), { marker });
    ASSERT_TRUE(r.ok()) << qPrintable(r.errorText);
    EXPECT_GT(r.pid, 0);
    // The call may return before touch has made the file, so this looks up to 500 times, 10 ms
    // apart: about five seconds at most.
    for (int i = 0; i < 500 && !QFileInfo::exists(marker); ++i)
        QThread::msleep(10);
    EXPECT_TRUE(QFileInfo::exists(marker));
}

TEST(Process, ProgramPathsAreSettingsBesideTheRunningProgram)
{
    rt::Registry(QStringLiteral("Programs")).removeKey();
    EXPECT_EQ(rt::programPath(QStringLiteral("mxrelay.exe")),
        QCoreApplication::applicationDirPath() + QStringLiteral("/mxrelay"));
    rt::setProgramPath(QStringLiteral("mxrelay"), QStringLiteral("/opt/kestrova/bin/mxrelay"));
    // Stored as mxrelay, found as MXRELAY.EXE: neither case nor the .exe ending counts.
    EXPECT_EQ(rt::programPath(QStringLiteral("MXRELAY.EXE")), QStringLiteral("/opt/kestrova/bin/mxrelay"));
    rt::Registry(QStringLiteral("Programs")).removeKey();
}

} // namespace
