/*
 * Exercises the temp-file layer on the real file system: the private folder, new files and
 * folders, their removal, and the sweep of what ended processes left. Paths come from the create
 * calls, mostly pass through a TempPaths guard or lie in a QTemporaryDir, and are then judged by
 * their mode bits, by whether they exist and by directory listings. The runtime folder is read
 * from the environment, so the first test needs XDG_RUNTIME_DIR to be set. The last test changes
 * the umask of the whole process and puts it back before it checks the modes.
 */
#include "platform/rt/tempfiles.h"

#include "tests/support/testdirs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Uses lstat, so a symlink reports itself and not its target. The mask keeps the setuid, setgid
// and sticky bits, so a folder with one of them set does not pass as 0700. A path that cannot be
// read gives 0, which fails the comparisons below.
mode_t modeOf(const QString &path)
{
    struct stat st {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

TEST(TempFiles, PrivateFolderIsTheUsersOwnUnderTheRuntimeFolder)
{
    rt::FileError error;
    const QString dir = rt::privateTempDir(&error);
    ASSERT_TRUE(error.ok()) << qPrintable(error.detail);
    EXPECT_EQ(dir, QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")) + QStringLiteral("/kestrova"));
    EXPECT_EQ(modeOf(dir), 0700u);
}

TEST(TempFiles, FilesAndFoldersAreNewPrivateAndUnique)
{
    // add() hands back the path it is given, so a create call can be wrapped in it. The guard also
    // removes the files when an ASSERT leaves the test early.
    rt::TempPaths cleanup;
    QSet<QString> names;
    for (int i = 0; i < 50; ++i) {
        rt::FileError error;
        const QString file = cleanup.add(rt::createTempFile(QStringLiteral("rtf"), QStringLiteral(".rtf"), &error));
        ASSERT_TRUE(error.ok());
        EXPECT_TRUE(file.endsWith(QStringLiteral(".rtf")));
        EXPECT_EQ(modeOf(file), 0600u);
        EXPECT_EQ(QFileInfo(file).size(), 0);
        names.insert(file);
    }
    // The set merges equal names, so 50 entries mean that no name was handed out twice.
    EXPECT_EQ(names.size(), 50);
    const QString folder = cleanup.add(rt::createTempDir(QStringLiteral("mail")));
    EXPECT_EQ(modeOf(folder), 0700u);

    const QString work1 = rt::freshWorkTableName(QStringLiteral("WFILE02"));
    const QString work2 = rt::freshWorkTableName(QStringLiteral("WFILE02"));
    EXPECT_NE(work1, work2);
    EXPECT_TRUE(QFileInfo(work1).fileName().startsWith(QStringLiteral("WFILE02_")));
    EXPECT_TRUE(work1.endsWith(QStringLiteral(".tps")));
    // completeBaseName() drops just the last suffix, .tps, so a dot taken over from the prefix
    // would still show here.
    const QString base = QFileInfo(rt::freshWorkTableName(QStringLiteral("../w;x y"))).completeBaseName();
    EXPECT_FALSE(base.contains(QLatin1Char('.')) || base.contains(QLatin1Char(';')) || base.contains(QLatin1Char(' ')))
        << qPrintable(base);
}

TEST(TempFiles, GuardRemovesWhatItHolds)
{
    QString file;
    QString folder;
    {
        rt::TempPaths cleanup;
        file = cleanup.add(rt::createTempFile(QStringLiteral("a")));
        folder = cleanup.add(rt::createTempDir(QStringLiteral("b")));
        // A file inside makes the folder non-empty, so the guard has to remove contents too.
        // Declared after the guard, inner is closed before the guard runs.
        QFile inner(folder + QStringLiteral("/inner.txt"));
        ASSERT_TRUE(inner.open(QIODevice::WriteOnly));
    }
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST(TempFiles, RemovingAFolderDoesNotFollowSymlinksOutOfIt)
{
    QTemporaryDir outside;
    QFile keep(outside.filePath(QStringLiteral("keep.txt")));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    const QString folder = rt::createTempDir(QStringLiteral("links"));
    // The link leads to a folder outside; a removal that went down through it would delete
    // keep.txt.
    ASSERT_TRUE(QFile::link(outside.path(), folder + QStringLiteral("/outside")));
    EXPECT_TRUE(rt::removeTempPath(folder));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo::exists(outside.filePath(QStringLiteral("keep.txt"))));
}

TEST(TempFiles, PrivateFolderCheck)
{
    QTemporaryDir base;
    const QString dir = base.filePath(QStringLiteral("private"));
    ASSERT_TRUE(rt::ensurePrivateDir(dir).ok());
    EXPECT_EQ(modeOf(dir), 0700u);

    ::chmod(QFile::encodeName(dir).constData(), 0777); // widened by someone: narrowed again
    ASSERT_TRUE(rt::ensurePrivateDir(dir).ok());
    EXPECT_EQ(modeOf(dir), 0700u);

    const QString link = base.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(dir, link));
    // The link's target has just passed the same check, so the refusal is for the link itself.
    EXPECT_FALSE(rt::ensurePrivateDir(link).ok());

    const QString file = base.filePath(QStringLiteral("file"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_FALSE(rt::ensurePrivateDir(file).ok());

    // Giving a folder to another owner takes root's rights, so this part runs for root alone.
    if (::getuid() == 0) {
        const QString foreign = base.filePath(QStringLiteral("foreign"));
        ASSERT_TRUE(QDir().mkdir(foreign));
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        const rt::FileError e = rt::ensurePrivateDir(foreign);
        EXPECT_EQ(e.code, rt::FileErrorCode::AccessDenied);
    }
}

TEST(TempFiles, StaleFilesOfEndedProcessesAreRemoved)
{
    QTemporaryDir dir;
    // A child process makes files and ends.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child leaves one temp file and one work table file. It ends by _exit, which runs no
        // destructors: its copy of the QTemporaryDir would otherwise delete the folder while the
        // parent still uses it.
        rt::createTempFile(QStringLiteral("stale"), QString(), nullptr, dir.path());
        QFile work(rt::freshWorkTableName(QStringLiteral("WKMTMP1"), dir.path()));
        work.open(QIODevice::WriteOnly);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const QString mine = rt::createTempFile(QStringLiteral("live"), QString(), nullptr, dir.path());
    QFile other(dir.filePath(QStringLiteral("kmmain.log")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    // The child's two files, the live one and the log. The child reports no failure, so this count
    // proves that its files were made before the sweep is tried.
    ASSERT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 4);

    EXPECT_EQ(rt::removeStaleTempFiles(dir.path()), 2);
    QStringList left = QDir(dir.path()).entryList(QDir::Files);
    left.sort();
    // The list was sorted, so the live file's name has to sort after kmmain.log.
    EXPECT_EQ(left, (QStringList { QStringLiteral("kmmain.log"), QFileInfo(mine).fileName() }));
}

} // namespace

// The installation's folders are made owner-only; a folder that is there already (the root or a home
// folder named as the installation by mistake) keeps its rights.
TEST(TempFiles, PrivatePathTightensOnlyTheFoldersItMakes)
{
    QTemporaryDir base;
    const QString shared = base.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(shared));
    ::chmod(QFile::encodeName(shared).constData(), 0755);
    ASSERT_TRUE(rt::makePrivatePath(shared).ok());
    EXPECT_EQ(modeOf(shared), 0755u);

    // With no umask the modes below come from the call itself; a umask of 077 would make even a
    // plain mkdir give 0700.
    const mode_t old = ::umask(0);
    // Two levels are missing, so the folder made on the way, install, has to be tightened as well
    // as the last one.
    const QString made = shared + QStringLiteral("/install/00000001");
    ASSERT_TRUE(rt::makePrivatePath(made).ok());
    ::umask(old);
    EXPECT_EQ(modeOf(shared), 0755u);
    EXPECT_EQ(modeOf(shared + QStringLiteral("/install")), 0700u);
    EXPECT_EQ(modeOf(made), 0700u);
}
