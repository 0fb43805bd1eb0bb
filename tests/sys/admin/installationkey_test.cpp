/*
 * Runs the export and import of the installation key as menu commands through KMSYS, with the file
 * choices and button answers scripted in advance. The fixture logs in an administrator, and the
 * second test lowers the user type to show the refusal. Results are judged by the recorded boxes,
 * the files' bytes and whether sealed text opens again.
 */
#include "tests/sys/admin/adminfixture.h"

#include "platform/rt/sealed.h"
#include "sys/admin/installationkey.h"

#include <sys/stat.h>

namespace
{

// An unreadable file gives an empty array, the same as an empty file.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class InstallationKeyMenu : public AdminInstallation
{
protected:
    void SetUp() override
    {
        AdminInstallation::SetUp();
        logIn(QStringLiteral("BOSS"));
        GV_CSYSTEM.UP.USER_TYPE = 1;
    }
    void TearDown() override
    {
        // The base class clears the user's id and OID but not the type, so it is reset here;
        // otherwise a later test in the same process would start as administrator.
        GV_CSYSTEM.UP.USER_TYPE = 0;
        AdminInstallation::TearDown();
    }
    // The commands as the Security menu runs them.
    void exportKey() { KMSYS(QString(), QString(), 106); }
    void importKey() { KMSYS(QString(), QString(), 107); }

    QString target() const { return dir.filePath(QStringLiteral("key.txt")); }
};

TEST_F(InstallationKeyMenu, AnAdministratorExportsAndImportsThroughTheFileChoicesAndBoxes)
{
    // The answer is queued before the command runs, because the command asks for the file while it
    // is running.
    messages.answerFile(target());
    exportKey();
    ASSERT_EQ(messages.fileRequests().size(), 1);
    EXPECT_EQ(messages.fileRequests()[0].kind, rt::FileChoiceKind::Save);
    ASSERT_EQ(messages.count(), 1);
    EXPECT_TRUE(messages.last().text.startsWith(QStringLiteral("The installation key was written to ") + target()))
        << messages.last().text.toStdString();
    struct stat st {
    };
    // The mask drops the file type bits and leaves the permissions: the exported key may be read
    // and written by its owner alone.
    ASSERT_EQ(::stat(QFile::encodeName(target()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // An existing file is replaced only when the user says so.
    const QByteArray exported = bytesOf(target());
    QFile::remove(target());
    QFile other(target());
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("someone's notes");
    other.close();
    messages.clear();
    messages.answerFile(target()).answer(rt::Button::No);
    exportKey();
    EXPECT_EQ(
        messages.texts(), QStringList { target() + QStringLiteral(" exists already.|Do you want to replace it?") });
    EXPECT_EQ(bytesOf(target()), QByteArray("someone's notes"));
    messages.answerFile(target()).answer(rt::Button::Yes);
    exportKey();
    // Equal bytes also show that repeating the export does not alter the key.
    EXPECT_EQ(bytesOf(target()), exported);

    // Importing another installation's key, after the question; the present key is kept.
    QTemporaryDir office;
    const QString officeKey = office.filePath(QStringLiteral("kestrova.key"));
    // The text is sealed while the office key is in use. The installation's own key is then put
    // back, so that the import starts from a different key.
    ASSERT_TRUE(rt::useSealingKey(officeKey));
    const QString sealed = rt::sealText(QStringLiteral("web-Secret"));
    ASSERT_TRUE(rt::exportSealingKey(officeKey, office.filePath(QStringLiteral("office.txt")), false));
    ASSERT_TRUE(rt::useSealingKey(kmsys::installationKeyPath()));
    messages.clear();
    messages.answerFile(office.filePath(QStringLiteral("office.txt"))).answer(rt::Button::Yes);
    importKey();
    ASSERT_EQ(messages.count(), 2);
    EXPECT_TRUE(messages.shown()[0].text.startsWith(QStringLiteral("Replace the installation key")));
    EXPECT_TRUE(messages.shown()[1].text.contains(QStringLiteral("The key it replaced is kept in ")))
        << messages.shown()[1].text.toStdString();
    QString clear;
    // The test does not select a key after the import, so this opens only if the import itself put
    // the new key into use.
    EXPECT_EQ(rt::unseal(sealed, clear), rt::Unsealed::Open);
    EXPECT_EQ(bytesOf(kmsys::installationKeyPath()), bytesOf(officeKey));
}

TEST_F(InstallationKeyMenu, AnOrdinaryUserIsRefusedBeforeAnyFileIsAsked)
{
    GV_CSYSTEM.UP.USER_TYPE = 101;
    const QByteArray key = bytesOf(kmsys::installationKeyPath());
    for (const int command : { 106, 107 }) {
        messages.clear();
        // Answers are supplied even though none should be needed: a command that wrongly asked
        // would then go on and leave a trace in the requests or the files.
        messages.answerFile(target()).answer(rt::Button::Yes);
        KMSYS(QString(), QString(), std::int16_t(command));
        EXPECT_EQ(
            messages.texts(), QStringList { QStringLiteral("Only system administrator can access this function.") });
        EXPECT_TRUE(messages.fileRequests().isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(target()));
    EXPECT_EQ(bytesOf(kmsys::installationKeyPath()), key);
}

} // namespace
