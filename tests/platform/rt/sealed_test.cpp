#include "platform/rt/sealed.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{

unsigned permissionsOf(const QString &path)
{
    struct stat st {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 01000;
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes, unsigned mode)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// Two workstations' installation folders, each with the key its first start made.
class KeyTransfer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rt::useSealingKey(officeKey));
        ASSERT_TRUE(rt::useSealingKey(stationKey));
        ASSERT_TRUE(rt::useSealingKey(officeKey));
    }
    void TearDown() override { rt::dropSealingKey(); }

    QTemporaryDir dir;
    const QString officeKey = dir.filePath(QStringLiteral("office/kestrova.key"));
    const QString stationKey = dir.filePath(QStringLiteral("station/kestrova.key"));
    const QString exported = dir.filePath(QStringLiteral("office.kestrova-key"));
};

TEST_F(KeyTransfer, AnExportedKeyImportedOnAnotherStationOpensWhatTheFirstSealed)
{
    const QString sealed = rt::sealText(QStringLiteral("smtp-Secret"));
    ASSERT_FALSE(sealed.isEmpty());
    QString error;
    ASSERT_TRUE(rt::exportSealingKey(officeKey, exported, false, &error)) << error.toStdString();
    EXPECT_EQ(permissionsOf(exported), 0600u);
    EXPECT_TRUE(bytesOf(exported).startsWith("Kestrova installation key\n"));
    // Nothing is left beside it from the writing.
    EXPECT_EQ(
        QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("office.kestrova-key") });

    // The second station's own key opens nothing of the first's.
    ASSERT_TRUE(rt::useSealingKey(stationKey));
    const QByteArray stationBytes = bytesOf(stationKey);
    QString clear;
    EXPECT_EQ(rt::unseal(sealed, clear), rt::Unsealed::OtherKey);
    // The station sealed a secret of its own with it: the key matters from now on.
    ASSERT_FALSE(rt::sealText(QStringLiteral("station-Secret")).isEmpty());
    EXPECT_NE(rt::sealingKeyFingerprint(stationKey), rt::sealingKeyFingerprint(officeKey));

    QString backup;
    ASSERT_TRUE(rt::importSealingKey(exported, stationKey, &backup, &error)) << error.toStdString();
    EXPECT_EQ(rt::unseal(sealed, clear), rt::Unsealed::Open);
    EXPECT_EQ(clear, QStringLiteral("smtp-Secret"));
    EXPECT_EQ(rt::sealingKeyFingerprint(stationKey), rt::sealingKeyFingerprint(officeKey));
    EXPECT_EQ(permissionsOf(stationKey), 0600u);
    // The key it replaced is kept, owner-only, as it was.
    ASSERT_FALSE(backup.isEmpty());
    EXPECT_TRUE(backup.startsWith(stationKey + u'.'));
    EXPECT_EQ(bytesOf(backup), stationBytes);
    EXPECT_EQ(permissionsOf(backup), 0600u);

    // The same key again changes nothing and keeps no second copy.
    ASSERT_TRUE(rt::importSealingKey(exported, stationKey, &backup, &error)) << error.toStdString();
    EXPECT_TRUE(backup.isEmpty());
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("station"))).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// A new workstation's own key, made at its first start and never used, still stays beside the
// office's key that replaces it: nothing tells an unused key from one restored by hand, whatever its
// mode, and a key once deleted cannot open what was sealed under it.
TEST_F(KeyTransfer, AFirstStartsKeyLeavesNothingBesideItAndIsKeptWhenReplaced)
{
    QString error;
    ASSERT_TRUE(rt::exportSealingKey(officeKey, exported, false, &error)) << error.toStdString();
    ASSERT_TRUE(rt::useSealingKey(stationKey));
    const QDir station(dir.filePath(QStringLiteral("station")));
    EXPECT_EQ(station.entryList(QDir::Files | QDir::Hidden), QStringList { QFileInfo(stationKey).fileName() });
    EXPECT_EQ(permissionsOf(stationKey), 0600u);
    const QByteArray own = bytesOf(stationKey);
    // A key restored by hand read-only is a key like any other.
    ASSERT_EQ(::chmod(QFile::encodeName(stationKey).constData(), 0400), 0);
    QString backup;
    bool same = true;
    ASSERT_TRUE(rt::importSealingKey(exported, stationKey, &backup, &error, &same)) << error.toStdString();
    EXPECT_FALSE(same);
    ASSERT_FALSE(backup.isEmpty());
    EXPECT_EQ(bytesOf(backup), own);
    EXPECT_EQ(rt::sealingKeyFingerprint(stationKey), rt::sealingKeyFingerprint(officeKey));
}

TEST_F(KeyTransfer, AnExportOverwritesAnExistingFileOnlyWhenAsked)
{
    writeFile(exported, "keep me", 0600);
    QString error;
    EXPECT_FALSE(rt::exportSealingKey(officeKey, exported, false, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("exists already"))) << error.toStdString();
    EXPECT_EQ(bytesOf(exported), QByteArray("keep me"));
    writeFile(exported, "keep me", 0644);
    ASSERT_TRUE(rt::exportSealingKey(officeKey, exported, true, &error)) << error.toStdString();
    EXPECT_TRUE(bytesOf(exported).startsWith("Kestrova installation key\n"));
    EXPECT_EQ(permissionsOf(exported), 0600u) << "the replaced file's rights do not carry over";
}

// Every refused file leaves the station's key as it was, and says why without showing the key.
TEST_F(KeyTransfer, AnImportRefusesFilesOthersMayReadAndFilesOfAnotherForm)
{
    ASSERT_TRUE(rt::exportSealingKey(officeKey, exported, false));
    const QByteArray good = bytesOf(exported);
    const QList<QByteArray> lines = good.split('\n');
    QByteArray otherKey = lines[1];
    otherKey[3] = otherKey[3] == 'A' ? 'B' : 'A';
    struct Case {
        const char *name;
        QByteArray bytes;
        unsigned mode;
        const char *why;
    };
    const Case cases[] = {
        { "readable by others", good, 0644, "other users may read" },
        { "readable by the group", good, 0640, "other users may read" },
        { "a raw key file", bytesOf(officeKey), 0600, "not an exported installation key" },
        { "a text file", "hello\n", 0600, "not an exported installation key" },
        { "a changed key", lines[0] + '\n' + otherKey + '\n' + lines[2] + '\n', 0600, "damaged" },
        { "a cut key", lines[0] + '\n' + lines[1].left(20) + '\n' + lines[2] + '\n', 0600, "damaged" },
    };
    ASSERT_TRUE(rt::useSealingKey(stationKey));
    const QByteArray before = bytesOf(stationKey);
    const QString file = dir.filePath(QStringLiteral("import.kestrova-key"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(file);
        writeFile(file, c.bytes, c.mode);
        QString error;
        QString backup = QStringLiteral("stale");
        EXPECT_FALSE(rt::importSealingKey(file, stationKey, &backup, &error));
        EXPECT_TRUE(error.contains(QLatin1String(c.why))) << error.toStdString();
        EXPECT_FALSE(error.contains(QString::fromLatin1(lines[1]))) << "the key is never shown";
        EXPECT_TRUE(backup.isEmpty());
        EXPECT_EQ(bytesOf(stationKey), before);
    }
    // A link to a good file is not followed.
    QFile::remove(file);
    ASSERT_TRUE(QFile::link(exported, file));
    EXPECT_FALSE(rt::importSealingKey(file, stationKey, nullptr));
    EXPECT_EQ(bytesOf(stationKey), before);
    // Nothing beside the key.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("station"))).entryList(QDir::Files | QDir::Hidden),
        QStringList({ QStringLiteral("kestrova.key") }));
}

TEST_F(KeyTransfer, ASecretThatDoesNotOpenSaysWhy)
{
    const QString sealed = rt::sealText(QStringLiteral("pop-Secret"));
    QString clear = QStringLiteral("stale");
    ASSERT_TRUE(rt::useSealingKey(stationKey));
    EXPECT_EQ(rt::unseal(sealed, clear), rt::Unsealed::OtherKey);
    EXPECT_TRUE(clear.isEmpty());
    EXPECT_EQ(rt::unsealedReason(rt::Unsealed::OtherKey),
        QStringLiteral(
            "the installation key of this workstation is not the one that sealed it: import the office's key"));
    rt::dropSealingKey();
    EXPECT_EQ(rt::unseal(sealed, clear), rt::Unsealed::NoKey);
    EXPECT_TRUE(rt::unsealedReason(rt::Unsealed::NoKey).contains(QStringLiteral("no installation key")));
    EXPECT_EQ(rt::unseal(QString(), clear), rt::Unsealed::Open) << "a blank secret is none";
}

} // namespace
