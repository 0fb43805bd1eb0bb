// The files every workstation must see: in the database on the server, files in their folder on one
// workstation. The same cases run on both (the second time through ctest's server fixture).

#include "data/sharedfiles.h"
#include "platform/store/session.h"
#include "tests/platform/serverbackend.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using kmdata::SharedFiles;

namespace
{

// Gives each test a database place, dir, and a folder of files one level below it. session is
// declared after dir and is therefore destroyed first, while the directory still exists.
class SharedFilesTest : public ::testing::Test
{
protected:
    QTemporaryDir dir; // the database's folder (a schema of its own on the server)
    store::Session session;
    QString folder;

    void SetUp() override
    {
        folder = dir.filePath(QStringLiteral("attachments"));
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    // Each call makes a separate SharedFiles on the session given, so a test can look at the same
    // place as another workstation or for another kind.
    std::unique_ptr<SharedFiles> files(store::Session &s, SharedFiles::Kind kind = SharedFiles::Kind::Attachment)
    {
        return std::make_unique<SharedFiles>(s, kind, dir.path(), folder);
    }
    // An empty result stands for a file that cannot be opened as well as an empty one, so compare
    // it with contents that are not empty.
    static QByteArray fileBytes(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

QByteArray binary(int size)
{
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    QByteArray b(size, '\0');
    QRandomGenerator rng(7);
    for (char &c : b)
        c = char(rng.bounded(256));
    return b;
}

TEST_F(SharedFilesTest, BytesPutAreReadBackListedReplacedAndRemoved)
{
    auto f = files(session);
    EXPECT_EQ(f->inDatabase(), testsupport::onServer());
    // Bytes of every value, NUL and high bytes among them, in one piece of a few megabytes.
    const QByteArray big = binary(3 * 1024 * 1024 + 17);
    ASSERT_TRUE(f->put(QStringLiteral("MAIL1"), QStringLiteral("report.pdf"), big).ok());
    ASSERT_TRUE(f->put(QStringLiteral("MAIL1"), QStringLiteral("Anhang ä.txt"), "one").ok());
    ASSERT_TRUE(f->put(QStringLiteral("MAIL1"), QStringLiteral("empty"), QByteArray()).ok());

    QByteArray read;
    ASSERT_TRUE(f->get(QStringLiteral("MAIL1"), QStringLiteral("report.pdf"), read).ok());
    EXPECT_EQ(read, big);
    // read still holds the large file at this point; getting an empty file must replace that and
    // not leave it as it was.
    ASSERT_TRUE(f->get(QStringLiteral("MAIL1"), QStringLiteral("empty"), read).ok());
    EXPECT_TRUE(read.isEmpty());

    QStringList names;
    ASSERT_TRUE(f->list(QStringLiteral("MAIL1"), names).ok());
    // Sorted here because the test does not rely on the order that list gives.
    names.sort();
    EXPECT_EQ(names, QStringList({ QStringLiteral("Anhang ä.txt"), QStringLiteral("empty"), QStringLiteral("report.pdf") }));

    // put replaces; add never does.
    ASSERT_TRUE(f->put(QStringLiteral("MAIL1"), QStringLiteral("Anhang ä.txt"), "two").ok());
    ASSERT_TRUE(f->get(QStringLiteral("MAIL1"), QStringLiteral("Anhang ä.txt"), read).ok());
    EXPECT_EQ(read, QByteArray("two"));
    // A taken name makes add fail with DuplicateKey, where put would write over the file.
    EXPECT_EQ(f->add(QStringLiteral("MAIL1"), QStringLiteral("Anhang ä.txt"), "three").code, store::DuplicateKey);
    EXPECT_TRUE(f->add(QStringLiteral("MAIL1"), QStringLiteral("new.txt"), "three").ok());
    EXPECT_TRUE(f->exists(QStringLiteral("MAIL1"), QStringLiteral("new.txt")));

    ASSERT_TRUE(f->remove(QStringLiteral("MAIL1"), QStringLiteral("report.pdf")).ok());
    EXPECT_FALSE(f->exists(QStringLiteral("MAIL1"), QStringLiteral("report.pdf")));
    // A missing file is an error for remove as well as for get, so a second remove does not pass
    // silently.
    EXPECT_EQ(f->get(QStringLiteral("MAIL1"), QStringLiteral("report.pdf"), read).code, store::FileNotFound);
    EXPECT_EQ(f->remove(QStringLiteral("MAIL1"), QStringLiteral("report.pdf")).code, store::FileNotFound);
}

TEST_F(SharedFilesTest, TheBytesLiveInTheDatabaseOnTheServerAndInTheFolderOnOneWorkstation)
{
    auto f = files(session);
    ASSERT_TRUE(f->put(QStringLiteral("MAIL1"), QStringLiteral("a.txt"), "bytes").ok());
    if (testsupport::onServer()) {
        EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("a.txt"))));
        // Another workstation: a session of its own, no folder of files at all.
        store::Session other;
        // The folder given here is not meant to exist, so the read that follows has to be served
        // by the database through the second session.
        SharedFiles there(other, SharedFiles::Kind::Attachment, dir.path(), QStringLiteral("/nonexistent"));
        QByteArray read;
        ASSERT_TRUE(there.get(QStringLiteral("MAIL1"), QStringLiteral("a.txt"), read).ok());
        EXPECT_EQ(read, QByteArray("bytes"));
        // Kinds and owners keep their files apart.
        auto pictures = files(other, SharedFiles::Kind::Picture);
        EXPECT_FALSE(pictures->exists(QStringLiteral("MAIL1"), QStringLiteral("a.txt")));
        EXPECT_FALSE(there.exists(QStringLiteral("MAIL2"), QStringLiteral("a.txt")));
        // The same name under a second owner is no duplicate here: owner and name together tell
        // files apart.
        EXPECT_TRUE(there.add(QStringLiteral("MAIL2"), QStringLiteral("a.txt"), "other").ok());
    } else {
        // Today's file, where it always lay, for its owner only.
        EXPECT_EQ(fileBytes(QDir(folder).filePath(QStringLiteral("a.txt"))), QByteArray("bytes"));
        // A single group or other bit left in the mask fails the check.
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
            | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        EXPECT_FALSE(QFileInfo(QDir(folder).filePath(QStringLiteral("a.txt"))).permissions() & others);
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("kestrova.db"))));
    }
}

TEST_F(SharedFilesTest, RemovingAnOwnerRemovesItsFilesAndNoOthers)
{
    auto f = files(session);
    for (const char *name : { "x.txt", "y.txt" })
        ASSERT_TRUE(f->put(QStringLiteral("MAIL1"), QString::fromLatin1(name), "1").ok());
    // This file has a name of its own because a plain folder keeps no owner: a second x.txt would
    // be the same file there.
    ASSERT_TRUE(f->put(QStringLiteral("MAIL2"), QStringLiteral("z.txt"), "2").ok());
    // A folder of files keeps no owner: the owner's records name its files.
    ASSERT_TRUE(f->removeOwner(QStringLiteral("MAIL1"), { QStringLiteral("x.txt"), QStringLiteral("y.txt") }).ok());
    EXPECT_FALSE(f->exists(QStringLiteral("MAIL1"), QStringLiteral("x.txt")));
    EXPECT_FALSE(f->exists(QStringLiteral("MAIL1"), QStringLiteral("y.txt")));
    EXPECT_TRUE(f->exists(QStringLiteral("MAIL2"), QStringLiteral("z.txt")));
    if (testsupport::onServer()) {
        // The database knows the owner's files without their names.
        ASSERT_TRUE(f->put(QStringLiteral("MAIL3"), QStringLiteral("w.txt"), "3").ok());
        ASSERT_TRUE(f->removeOwner(QStringLiteral("MAIL3")).ok());
        EXPECT_FALSE(f->exists(QStringLiteral("MAIL3"), QStringLiteral("w.txt")));
    }
}

TEST_F(SharedFilesTest, NamesThatLeaveTheFolderAndBytesTooLargeAreRefused)
{
    auto f = files(session);
    // Lies in the parent of the attachments folder, exactly where ../outside.txt leads, so a call
    // that followed the name would reach a real file.
    writeFile(dir.filePath(QStringLiteral("outside.txt")), "keep");
    // Covers a step to the parent, a path with either separator, the two dot names, an empty name,
    // a control character (\a in the literal is BEL) and a name of 256 characters.
    const QString bad[] = { QStringLiteral("../outside.txt"), QStringLiteral("sub/a.txt"), QStringLiteral("..\\a.txt"),
        QStringLiteral(".."), QStringLiteral("."), QString(), QStringLiteral("bell\a.txt"), QString(256, u'n') };
    QByteArray read;
    for (const QString &name : bad) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(f->put(QStringLiteral("MAIL1"), name, "x").code, store::InvalidFilename);
        EXPECT_EQ(f->add(QStringLiteral("MAIL1"), name, "x").code, store::InvalidFilename);
        EXPECT_EQ(f->get(QStringLiteral("MAIL1"), name, read).code, store::InvalidFilename);
        EXPECT_EQ(f->remove(QStringLiteral("MAIL1"), name).code, store::InvalidFilename);
    }
    // Unlike the four calls above, removeOwner succeeds with such a name; the check after it shows
    // that the file outside was left alone.
    EXPECT_TRUE(f->removeOwner(QStringLiteral("MAIL1"), { QStringLiteral("../outside.txt") }).ok());
    EXPECT_EQ(fileBytes(dir.filePath(QStringLiteral("outside.txt"))), QByteArray("keep"));

    // One byte over the limit. The error carries a text in driverText, and nothing is stored under
    // the name.
    const store::Error e
        = f->put(QStringLiteral("MAIL1"), QStringLiteral("huge.bin"), QByteArray(SharedFiles::kMaxBytes + 1, 'x'));
    EXPECT_EQ(e.code, store::FileSystemError);
    EXPECT_FALSE(e.driverText.isEmpty());
    EXPECT_FALSE(f->exists(QStringLiteral("MAIL1"), QStringLiteral("huge.bin")));
}

TEST_F(SharedFilesTest, AChosenFileIsKeptOnTheServerAndReadFromItsPathOnOneWorkstation)
{
    auto f = files(session, SharedFiles::Kind::Picture);
    const QString first = dir.filePath(QStringLiteral("face.jpg"));
    const QString second = dir.filePath(QStringLiteral("smile.jpg"));
    writeFile(first, "first picture");
    writeFile(second, "second picture");
    // Both calls are for the same owner: on the server the second replaces the first picture, and
    // the file name of the path becomes the stored name.
    ASSERT_TRUE(f->keepChosen(QStringLiteral("CONTACT1"), first).ok());
    ASSERT_TRUE(f->keepChosen(QStringLiteral("CONTACT1"), second).ok());
    QStringList kept;
    ASSERT_TRUE(f->list(QStringLiteral("CONTACT1"), kept).ok());
    QByteArray read;
    if (testsupport::onServer()) {
        // The owner keeps one picture, readable where the path is not.
        EXPECT_EQ(kept, QStringList { QStringLiteral("smile.jpg") });
        // With the local file gone, the bytes read next must come from the kept copy.
        QFile::remove(second);
        ASSERT_TRUE(f->readChosen(QStringLiteral("CONTACT1"), second, read).ok());
        EXPECT_EQ(read, QByteArray("second picture"));
        // Saved again where the path is missing, the kept bytes stay; an empty path removes them.
        EXPECT_TRUE(f->keepChosen(QStringLiteral("CONTACT1"), second).ok());
        // This path is missing too, but its name, face.jpg.gone, is not the one kept, so there is
        // nothing to fall back on.
        EXPECT_EQ(f->keepChosen(QStringLiteral("CONTACT1"), first + QStringLiteral(".gone")).code, store::FileNotFound);
        ASSERT_TRUE(f->keepChosen(QStringLiteral("CONTACT1"), QString()).ok());
        ASSERT_TRUE(f->list(QStringLiteral("CONTACT1"), kept).ok());
        EXPECT_TRUE(kept.isEmpty());
    } else {
        // Nothing copied: the path is the file.
        EXPECT_TRUE(kept.isEmpty());
        ASSERT_TRUE(f->readChosen(QStringLiteral("CONTACT1"), second, read).ok());
        EXPECT_EQ(read, QByteArray("second picture"));
        // No copy was made, so once the file is gone a read fails; on the server the same step
        // still succeeds.
        QFile::remove(second);
        EXPECT_EQ(f->readChosen(QStringLiteral("CONTACT1"), second, read).code, store::FileNotFound);
    }
}

} // namespace
