// The records that own shared files keep them and take them along: a contact its picture, a stored
// mail its attachments. Run on SQLite files and again on the server (ctest's server fixture), where
// the bytes are records that a second workstation reads.

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctml.h"
#include "data/dictionary/tables/km_mfolder.h"
#include "data/dictionary/tables/km_recmail.h"
#include "data/dictionary/tables/km_recmath.h"
#include "data/dictionary/tables/km_msgdtl.h"
#include "data/dictionary/tables/km_recmsrc.h"
#include "data/dictionary/tables/sysctrl.h"
#include "data/formimages.h"
#include "data/kmdata.h"
#include "data/kmoption.h"
#include "data/sharedfiles.h"
#include "objects/contacts/contactpicture.h"
#include "objects/mail/mailfolders.h"
#include "objects/mail/messagefiles.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "tests/platform/serverbackend.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kmdata;

namespace
{

// Gives each test a temporary folder of its own. The path variables are globals that outlive a
// test and are not put back, so SetUp has to point all of them at the new folder before the
// context is built.
class SharedFileUsers : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    std::unique_ptr<abc::Context> ctx;

    void SetUp() override
    {
        const QString data = dir.filePath(QStringLiteral("00000001"));
        ASSERT_TRUE(QDir().mkpath(data));
        // Only the first entry spells out std::pair. The element type is deduced from it and the
        // other braces convert to it, so each variable listed here must have the same type as the
        // first.
        for (auto [var, file] : { std::pair { &GV3_FP_KM_CONTACT, "km_contact.tps" }, { &GV3_FP_KM_RECMAIL, "km_recmail.tps" },
                 { &GV3_FP_KM_RECMATH, "km_recmath.tps" }, { &GV3_FP_KM_RECMSRC, "km_recmsrc.tps" },
                 { &GV3_FP_KM_CTML, "km_ctml.tps" }, { &GV3_FP_KM_MFOLDER, "km_mfolder.tps" } })
            *var = QDir(data).filePath(QString::fromLatin1(file));
        GV3_FP_KM_MSGDTL = QDir(data).filePath(QStringLiteral("km_msgdtl.tps"));
        GV_FP_SYSCTRL = dir.filePath(QStringLiteral("sysctrl.tps"));
        GV_CKMOPTION.KMGRP.FILEATTACHMENTPATH = dir.filePath(QStringLiteral("attach")) + u'/';
        // On SQLite files the mail test looks for M1.txt itself in this folder.
        ASSERT_TRUE(QDir().mkpath(GV_CKMOPTION.attachmentFolder()));
        ctx = std::make_unique<abc::Context>(registry());
    }
    // Runs before the members are destroyed, so the context is gone by the time QTemporaryDir
    // deletes the folder.
    void TearDown() override { ctx.reset(); }
};

TEST_F(SharedFileUsers, AContactsPictureIsKeptWithItOnTheServerAndGoesWithIt)
{
    const QString path = dir.filePath(QStringLiteral("face.png"));
    QFile picture(path);
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    picture.write("png bytes");
    // Closing flushes the buffered bytes; keepContactPicture gets only the path and has to find
    // them on disk.
    picture.close();

    ASSERT_TRUE(kmcrm::keepContactPicture(*ctx, QStringLiteral("C1"), path).ok());
    EXPECT_EQ(kmcrm::contactPicture(*ctx, QStringLiteral("C1"), path), QByteArray("png bytes"));
    // A workstation where the path is not: only the server still has the picture.
    QFile::remove(path);
    EXPECT_EQ(kmcrm::contactPicture(*ctx, QStringLiteral("C1"), path),
        testsupport::onServer() ? QByteArray("png bytes") : QByteArray());
    // Saved there again, the contact keeps it; a picture file that is nowhere is no error.
    EXPECT_TRUE(kmcrm::keepContactPicture(*ctx, QStringLiteral("C1"), path).ok());
    EXPECT_TRUE(kmcrm::keepContactPicture(*ctx, QStringLiteral("C2"), dir.filePath(QStringLiteral("none.png"))).ok());
    // The second keep, made while the file was missing, must not blank what the server holds:
    // there both sides are false, on SQLite files both are true.
    EXPECT_EQ(kmcrm::contactPicture(*ctx, QStringLiteral("C1"), path).isEmpty(), !testsupport::onServer());

    // A duplicated contact takes the picture along.
    ASSERT_TRUE(kmcrm::copyContactPicture(*ctx, QStringLiteral("C1"), QStringLiteral("C3")).ok());
    // C3 is asked for with the same path as C1, so the owner's id and not the path tells the two
    // pictures apart.
    EXPECT_EQ(kmcrm::contactPicture(*ctx, QStringLiteral("C3"), path).isEmpty(), !testsupport::onServer());

    ASSERT_TRUE(kmcrm::removeContactPicture(*ctx, QStringLiteral("C1")).ok());
    // The server run is the one with bytes to lose here; on SQLite files the picture has read as
    // empty since the path was removed.
    EXPECT_TRUE(kmcrm::contactPicture(*ctx, QStringLiteral("C1"), path).isEmpty());
}

TEST_F(SharedFileUsers, AFormImageIsKeptForItsControlCopiedWithItAndGoesWithIt)
{
    const QString path = dir.filePath(QStringLiteral("logo.bmp"));
    QFile logo(path);
    ASSERT_TRUE(logo.open(QIODevice::WriteOnly));
    logo.write("logo bytes");
    logo.close();
    ASSERT_TRUE(keepFormImage(*ctx, 7, path).ok());
    QFile::remove(path);
    // A copied control takes the image its original keeps, where the path is not.
    ASSERT_TRUE(keepFormImage(*ctx, 8, path, 7).ok());
    // One value serves both controls: with the path gone, the bytes can come only from what the
    // server keeps.
    const QByteArray expected = testsupport::onServer() ? QByteArray("logo bytes") : QByteArray();
    EXPECT_EQ(keptFormImage(*ctx, 7, path), expected);
    EXPECT_EQ(keptFormImage(*ctx, 8, path), expected);
    ASSERT_TRUE(removeFormImage(*ctx, 7).ok());
    EXPECT_TRUE(keptFormImage(*ctx, 7, path).isEmpty());
    // Control 8 holds a copy of its own, so removing the image of control 7 leaves it as it was.
    EXPECT_EQ(keptFormImage(*ctx, 8, path), expected);
}

TEST_F(SharedFileUsers, ABroadcastMessagesFilesAreAttachedWhereTheirPathsAreNot)
{
    const QString path = dir.filePath(QStringLiteral("price list.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("pdf bytes");
    file.close();
    ASSERT_TRUE(kmcrm::keepMessageFile(*ctx, QStringLiteral("MSG1"), path).ok());
    // A folder apart from dir, so the returned path shows whether the original file or a written
    // copy is to be attached.
    QTemporaryDir run;
    // Here the path itself is attached.
    EXPECT_EQ(kmcrm::messageFileHere(*ctx, QStringLiteral("MSG1"), path, run.path(), QStringLiteral("a.pdf")), path);
    QFile::remove(path);
    // The copy has to come before the removal, because MSG1 is its source. MSG2 still giving the
    // file afterwards shows that it does not lean on MSG1's record.
    ASSERT_TRUE(kmcrm::copyMessageFiles(*ctx, QStringLiteral("MSG1"), QStringLiteral("MSG2")).ok());
    ASSERT_TRUE(kmcrm::removeMessageFile(*ctx, QStringLiteral("MSG1"), path).ok());
    const QString copy = kmcrm::messageFileHere(*ctx, QStringLiteral("MSG2"), path, run.path(), QStringLiteral("a.pdf"));
    // Asks for b.pdf because on the server a.pdf was just written into the run's folder for MSG2;
    // a fresh name keeps that file from being taken for MSG1's.
    EXPECT_TRUE(kmcrm::messageFileHere(*ctx, QStringLiteral("MSG1"), path, run.path(), QStringLiteral("b.pdf")).isEmpty());
    if (testsupport::onServer()) {
        // Where the path is not, the kept bytes are written into the run's own folder.
        ASSERT_EQ(copy, QDir(run.path()).filePath(QStringLiteral("a.pdf")));
        QFile sent(copy);
        ASSERT_TRUE(sent.open(QIODevice::ReadOnly));
        EXPECT_EQ(sent.readAll(), QByteArray("pdf bytes"));
        // Without a path the call is not limited to one named file. The check after it asks for
        // c.pdf, since a.pdf still lies in the run's folder.
        ASSERT_TRUE(kmcrm::removeMessageFile(*ctx, QStringLiteral("MSG2")).ok());
        EXPECT_TRUE(
            kmcrm::messageFileHere(*ctx, QStringLiteral("MSG2"), path, run.path(), QStringLiteral("c.pdf")).isEmpty());
    } else {
        EXPECT_TRUE(copy.isEmpty());
    }
}

TEST_F(SharedFileUsers, AMailsAttachmentIsReadBackAndGoesWithTheMail)
{
    abc::FileManager &mails = Access_KM_RECMAIL(*ctx);
    abc::FileManager &parts = Access_KM_RECMATH(*ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(mails).ok());
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(parts).ok());
    // Two mails of the same shape are stored, so that deleting M1 can be told apart from a
    // deletion that takes too much.
    for (const char *oid : { "M1", "M2" }) {
        mails.PRIMEFIELDS();
        KM_RECMAIL_RECORD(*ctx).OID = oid;
        ASSERT_TRUE(mails.insert().ok());
        parts.PRIMEFIELDS();
        KM_RECMATH_RECORD(*ctx).OID = QString::fromLatin1(oid) + QStringLiteral("-A");
        // SOID ties the part to its mail: part M1-A carries M1, while its own OID stays distinct.
        KM_RECMATH_RECORD(*ctx).SOID = oid;
        KM_RECMATH_RECORD(*ctx).TYPE1 = "A";
        KM_RECMATH_RECORD(*ctx).FILE_ATTACH = QString::fromLatin1(oid) + QStringLiteral(".txt");
        ASSERT_TRUE(parts.insert().ok());
        // The content is the mail's id, so M1.txt holds the two bytes "M1" and a mix-up between
        // the mails would show when it is read back.
        ASSERT_TRUE(kmcrm::mailAttachments(*ctx)
                        ->add(QString::fromLatin1(oid), QString::fromLatin1(oid) + QStringLiteral(".txt"), oid)
                        .ok());
    }
    QByteArray read;
    ASSERT_TRUE(kmcrm::mailAttachments(*ctx)->get(QStringLiteral("M1"), QStringLiteral("M1.txt"), read).ok());
    EXPECT_EQ(read, QByteArray("M1"));
    // On SQLite files the attachment is a plain file in the attachment folder; on the server no
    // such file may appear there.
    EXPECT_EQ(QFile::exists(QDir(GV_CKMOPTION.attachmentFolder()).filePath(QStringLiteral("M1.txt"))),
        !testsupport::onServer());

    ASSERT_TRUE(kmcrm::deleteMailForGood(*ctx, QStringLiteral("M1")));
    EXPECT_FALSE(kmcrm::mailAttachments(*ctx)->exists(QStringLiteral("M1"), QStringLiteral("M1.txt")));
    // M2 was stored in the same loop and must keep its attachment, which shows that the deletion
    // goes by the mail's id.
    EXPECT_TRUE(kmcrm::mailAttachments(*ctx)->exists(QStringLiteral("M2"), QStringLiteral("M2.txt")));
}

} // namespace
