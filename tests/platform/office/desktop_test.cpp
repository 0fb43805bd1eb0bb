/*
 * Checks which program opens a file on the desktop and that it receives the full path. Both tests
 * replace the "xdg-open" path through rt::setProgramPath and clear it at the end, because the
 * setting outlasts a test and the first one expects the default. The second test puts a shell
 * script in the opener's place.
 */
#include "platform/office/desktop.h"

#include "platform/rt/process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

TEST(DesktopOpener, DefaultsToXdgOpenAndFollowsTheProgramSetting)
{
    EXPECT_EQ(office::desktopOpener(), QStringLiteral("/usr/bin/xdg-open"));
    rt::setProgramPath(QStringLiteral("xdg-open"), QStringLiteral("/nowhere/xdg-open"));
    EXPECT_EQ(office::desktopOpener(), QStringLiteral("/nowhere/xdg-open"));
    const QString problem = office::openWithDesktop(QStringLiteral("/tmp/some.xlsx"));
    EXPECT_TRUE(problem.contains(QStringLiteral("/nowhere/xdg-open"))) << problem.toStdString();
    rt::setProgramPath(QStringLiteral("xdg-open"), QString());
}

TEST(DesktopOpener, HandsTheFilesFullPathToTheProgram)
{
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("opener"));
    const QString seen = dir.filePath(QStringLiteral("seen"));
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The rename makes the file appear only once it is complete, so the waiting loop below cannot
    // read half a path.
    f.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1.tmp' && mv '%1.tmp' '%1'\n").arg(seen).toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    rt::setProgramPath(QStringLiteral("xdg-open"), script);

    // A leading dash could pass for an option if only the name were handed over.
    const QString file = dir.filePath(QStringLiteral("-book.xlsx"));
    EXPECT_EQ(office::openWithDesktop(file), QString());
    const QDeadlineTimer deadline(20000);
    while (!QFile::exists(seen) && !deadline.hasExpired())
        QThread::msleep(20);
    QFile out(seen);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(out.readAll()), file);
    rt::setProgramPath(QStringLiteral("xdg-open"), QString());
}
