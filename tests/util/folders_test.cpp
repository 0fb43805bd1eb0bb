/*
 * Checks how paths are split into parts, where special folders are found, and what the system
 * reports about itself. The path tests are string work on fixed inputs. The folder and system
 * tests ask Qt and the C library for the same facts and compare, so user, host and documents
 * folder are not hard-coded. Results come back through reference parameters, and several tests
 * fill these with a marker first, so a value the call fails to write is noticed. The version and
 * drive checks expect a Linux system.
 */
#include "util/folders.h"
#include "util/sysinfo.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

TEST(ExtractUnc, TellsKindsApartAndSplits)
{
    struct Case {
        const char *path;
        short kind;
        const char *server, *share, *folder, *name, *extension, *normalized;
    };
    // Kind 1 goes with an http address, which is not split; 2 with a file URL for a local path; 3
    // with a file URL naming a server and share; 4 with the other inputs. An https address falls
    // under 4, so it is cut like a path at its last slash and last dot.
    const Case cases[] = {
        { "http://www.example.com/a/b.htm", 1, "", "", "", "", "", "http://www.example.com/a/b.htm" },
        { "https://www.example.com/a.htm", 4, "", "", "https://www.example.com/", "a", ".htm",
            "https://www.example.com/a.htm" },
        { "FILE:///C:/Docs/a.txt", 2, "", "C:", "/Docs/", "a", ".txt", "C:/Docs/a.txt" },
        { "file:///home/ann/My Pics/p.1.png", 2, "", "", "/home/ann/My Pics/", "p.1", ".png",
            "/home/ann/My Pics/p.1.png" },
        { "file://srv/shr/dir/b.doc", 3, "srv", "shr", "/dir/", "b", ".doc", "//srv/shr/dir/b.doc" },
        { "file:\\\\srv\\shr\\b.doc", 3, "srv", "shr", "/", "b", ".doc", "//srv/shr/b.doc" },
        { "C:\\x\\y.txt", 4, "", "C:", "/x/", "y", ".txt", "C:/x/y.txt" },
        { "/var/lib/data   ", 4, "", "", "/var/lib/", "data", "", "/var/lib/data" },
        { "report.pdf", 4, "", "", "", "report", ".pdf", "report.pdf" },
    };
    for (const Case &c : cases) {
        // The parts start as "x" because many must come back empty, such as the server of
        // C:\x\y.txt. The normalized path is not empty in any row, so it needs no marker.
        QString server = QStringLiteral("x"), share = QStringLiteral("x"), folder = QStringLiteral("x"),
                name = QStringLiteral("x"), extension = QStringLiteral("x"), normalized;
        const short kind
            = VQXAPI_EXTRACTUNC(0, QString::fromLatin1(c.path), server, share, folder, name, extension, normalized);
        EXPECT_EQ(kind, c.kind) << c.path;
        EXPECT_EQ(server, QString::fromLatin1(c.server)) << c.path;
        EXPECT_EQ(share, QString::fromLatin1(c.share)) << c.path;
        EXPECT_EQ(folder, QString::fromLatin1(c.folder)) << c.path;
        EXPECT_EQ(name, QString::fromLatin1(c.name)) << c.path;
        EXPECT_EQ(extension, QString::fromLatin1(c.extension)) << c.path;
        EXPECT_EQ(normalized, QString::fromLatin1(c.normalized)) << c.path;
    }
}

TEST(ExtractFileName, ReturnsOnePart)
{
    const QString path = QStringLiteral("C:\\x\\y.txt");
    EXPECT_EQ(VQXAPI_EXTRACTFILENAME(1, path), QStringLiteral("y"));
    EXPECT_EQ(VQXAPI_EXTRACTFILENAME(2, path), QStringLiteral(".txt"));
    // The folder includes the drive, which VQXAPI_EXTRACTUNC returns separately as the share.
    EXPECT_EQ(VQXAPI_EXTRACTFILENAME(3, path), QStringLiteral("C:/x/"));
    EXPECT_EQ(VQXAPI_EXTRACTFILENAME(4, path), QStringLiteral("y.txt"));
    // A selector that names no part, 9 here and 0 below, gives the kind as text: 4 for a drive
    // path, 1 for an http address.
    EXPECT_EQ(VQXAPI_EXTRACTFILENAME(9, path), QStringLiteral("4"));
    // Unlike the drive above, server and share are left out of the folder.
    EXPECT_EQ(VQXAPI_EXTRACTFILENAME(3, QStringLiteral("file://srv/shr/dir/b.doc")), QStringLiteral("/dir/"));
    EXPECT_EQ(VQXAPI_EXTRACTFILENAME(4, QStringLiteral("http://host/a.htm")), QString());
    EXPECT_EQ(VQXAPI_EXTRACTFILENAME(0, QStringLiteral("http://host/a.htm")), QStringLiteral("1"));
}

TEST(SpecialFolders, GivesTheDesktopsFolderWhenItExists)
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Deletes the documents folder and its contents, so run this under an account whose home
    // folder may be lost. The first call needs the folder to be missing.
    QDir(documents).removeRecursively();
    QString path = QStringLiteral("old");
    // Without the create flag a missing folder gives 1, and the old path must be cleared.
    EXPECT_EQ(VQXAPI_SHGETFOLDERPATH(nullptr, kFolderDocuments, 0, 0, path), 1);
    EXPECT_EQ(path, QString());

    // The create flag is combined with the folder number in the same argument. Afterwards the
    // plain request succeeds too, as the folder now exists.
    EXPECT_EQ(VQXAPI_SHGETFOLDERPATH(nullptr, kFolderDocuments | kFolderFlagCreate, 0, 0, path), 0);
    EXPECT_EQ(path, documents);
    EXPECT_TRUE(QFileInfo(documents).isDir());
    EXPECT_EQ(VQXAPI_SHGETFOLDERPATH(nullptr, kFolderDocuments, 0, 0, path), 0);

    EXPECT_EQ(VQXAPI_SHGETFOLDERPATH(nullptr, kFolderProfile, 0, 0, path), 0);
    EXPECT_EQ(path, QDir::homePath());
    EXPECT_EQ(VQXAPI_SHGETFOLDERPATH(nullptr, 0x7f, 0, 0, path), 1);
}

TEST(SystemFolders, AreExistingFoldersWithoutClosingSeparator)
{
    QString windows, system;
    VQXAPI_GETWINDIR(windows);
    VQXAPI_GETWINSYSDIR(system);
    EXPECT_TRUE(QFileInfo(windows).isDir());
    EXPECT_TRUE(QFileInfo(system).isDir());
    EXPECT_FALSE(windows.endsWith(QLatin1Char('/')));
}

TEST(SystemInfo, UserAndComputerNames)
{
    QString user = QStringLiteral("unchanged");
    VQXAPI_GETPCUSERNAME(user);
    // The expected name is the password entry of the effective user, so the USER variable plays no
    // part.
    EXPECT_EQ(user, QString::fromLocal8Bit(getpwuid(geteuid())->pw_name));
    QString host;
    VQXAPI_GETCOMPUTERNAME(host);
    EXPECT_EQ(host, QSysInfo::machineHostName());
}

TEST(SystemInfo, VersionAndFamily)
{
    QString version = QStringLiteral("x"), family = QStringLiteral("x");
    VQXAPI_GETVER(version, family);
    EXPECT_TRUE(version.startsWith(QLatin1String("Linux-")));
    // Skips the six characters of "Linux-", so the dot has to be in the version number itself.
    EXPECT_TRUE(version.mid(6).contains(QLatin1Char('.')));
    EXPECT_EQ(family, QStringLiteral("WINXP"));
}

TEST(SystemInfo, DriveTypes)
{
    EXPECT_EQ(VQXAPI_GETDRIVETYPE(QStringLiteral("/no/such/root/")), kDriveNoRoot);
    EXPECT_EQ(VQXAPI_GETDRIVETYPE(QString()), kDriveNoRoot);
    // These paths are tmpfs on many systems but not on all, so the type is checked just where Qt
    // confirms it.
    for (const QString &path : { QStringLiteral("/dev/shm"), QStringLiteral("/run") }) {
        if (QStorageInfo(path).fileSystemType() == "tmpfs") {
            EXPECT_EQ(VQXAPI_GETDRIVETYPE(path), kDriveRamDisk) << path.toStdString();
        }
    }
    // The root may be a disk or a container's layered file system, so the test rules out two
    // answers instead of expecting one.
    const short root = VQXAPI_GETDRIVETYPE(QStringLiteral("/"));
    EXPECT_NE(root, kDriveNoRoot);
    EXPECT_NE(root, kDriveUnknown);
}
