/*
 * Tests of the upgrade tool's commands that export and import the sealing key, and of how the move
 * to a server refuses to run without an installation. Most tests call the commands in this process
 * through a fixture that feeds a password as standard input and collects the result, output and
 * error text. The last one starts the real program and judges it by exit code and error stream.
 * The checks work on files in a temporary folder and on their permission bits, so the order of
 * export, chmod and import within a test matters.
 */
#include "tests/tools/upgradefixture.h"

#include "data/passwords.h"
#include "platform/rt/sealed.h"
#include "sys/admin/installationkey.h"
#include "tools/upgrade/keycommands.h"
#include "tools/upgrade/servermove.h"

#include <QBuffer>
#include <QDir>
#include <QProcess>
#include <QTextStream>

#include <sys/stat.h>

namespace
{

// A regular file with mode 0100600 gives 0600 here, because the mask drops the file type bits.
// When stat fails the result is 01000, a value the mask can't produce, so a missing file never
// compares equal to an expected mode.
unsigned modeOf(const QString &path)
{
    // The word struct is required: the function stat hides the type of the same name.
    struct stat st {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 01000;
}

class KeyCommands : public UpgradeInstallation
{
protected:
    // The result starts at -1, which is neither the 0 nor the 1 the tests expect, so an outcome
    // that was never filled in can't pass.
    struct Outcome {
        int result = -1;
        QString out;
        QString err;
    };
    // The tool's key command with `password` as the first line of its standard input.
    Outcome keyCommand(const QStringList &arguments, const QString &password = kmdata::defaultPassword())
    {
        // QBuffer keeps a pointer to this array and doesn't copy it, so the array has to outlive
        // the command. The newline ends the password's line.
        QByteArray stdinBytes = password.toUtf8() + '\n';
        QBuffer input(&stdinBytes);
        Outcome o;
        QTextStream out(&o.out);
        QTextStream err(&o.err);
        o.result = upgrade::RunKeyCommand(arguments, &input, out, err);
        return o;
    }
    // Goes with the default password that keyCommand sends when a test gives none.
    QString admin() const { return QStringLiteral("user=") + kmdata::preinstalledUserId(); }
    QString file(const QString &name) const { return dir.filePath(name); }
};

// The office's key carried to a second workstation by the tool opens there what the first sealed.
TEST_F(KeyCommands, AKeyExportedAndImportedOnASecondInstallationOpensItsSealedPassword)
{
    // Sealed while the first installation is still the current one; the rest of the test depends
    // on this order.
    const QString sealed = rt::sealText(QStringLiteral("office-Smtp-Secret"));
    const QString exported = file(QStringLiteral("office-key.txt"));
    const Outcome exportRun = keyCommand({ QStringLiteral("exportkey=") + exported, admin(), QStringLiteral("pwd=-") });
    ASSERT_EQ(exportRun.result, 0) << exportRun.err.toStdString();
    EXPECT_EQ(modeOf(exported), 0600u);
    // Taken before the second installation exists, so it identifies the first one's key and can be
    // compared with the key file there after the import.
    const QString fingerprint = rt::sealingKeyFingerprint(kmsys::installationKeyPath());
    EXPECT_TRUE(exportRun.out.contains(fingerprint)) << exportRun.out.toStdString();
    // The second line of the exported file is what must not appear in the output. If the file had
    // fewer than two lines, value(1) would be empty, and since every string contains the empty
    // one, the check would fail instead of passing unnoticed.
    EXPECT_FALSE(exportRun.out.contains(QString::fromLatin1([&] {
        QFile f(exported);
        f.open(QIODevice::ReadOnly);
        return f.readAll().split('\n').value(1);
    }())))
        << "the key is never shown";

    // A second workstation: its first start made a key of its own.
    testsupport::TempInstallation second;
    second.make({ .user = "" });
    kmsys::firstStart();
    QString clear;
    // Shows that the second key really differs. Without this, the successful unseal after the
    // import would prove nothing.
    EXPECT_EQ(rt::unseal(sealed, clear), rt::Unsealed::OtherKey);

    const Outcome importRun = keyCommand({ QStringLiteral("importkey=") + exported, admin(), QStringLiteral("pwd=-") });
    ASSERT_EQ(importRun.result, 0) << importRun.err.toStdString();
    EXPECT_EQ(rt::unseal(sealed, clear), rt::Unsealed::Open);
    EXPECT_EQ(clear, QStringLiteral("office-Smtp-Secret"));
    EXPECT_EQ(rt::sealingKeyFingerprint(second.install() + QStringLiteral("kestrova.key")), fingerprint);
    // The key the first start made there stays beside it, and the import says where.
    EXPECT_TRUE(importRun.out.contains(QStringLiteral("is kept in"))) << importRun.out.toStdString();
    // Two files: the imported key under the plain name and the former one under a longer name. The
    // filter includes hidden files, so a leading dot alone wouldn't be what keeps a file out of
    // the count.
    EXPECT_EQ(QDir(second.install()).entryList({ QStringLiteral("kestrova.key*") }, QDir::Files | QDir::Hidden).size(), 2);
}

// Nobody but an administrator with his password runs them, and a refused run writes nothing.
TEST_F(KeyCommands, TheCommandsRefuseAnyoneButAnAdministrator)
{
    addUser(QStringLiteral("CLERK"), QStringLiteral("clerk-pw"));
    // The user whose export succeeds further down; CLERK is added without the third argument and
    // is refused.
    addUser(QStringLiteral("BOSS"), QStringLiteral("boss-pw"), 1);
    const QString target = file(QStringLiteral("key.txt"));
    const QString exportTo = QStringLiteral("exportkey=") + target;
    struct Case {
        const char *name;
        QStringList arguments;
        QString password;
        QString why;
    };
    // The wrong password is one that exists but belongs to CLERK. In the import case the target
    // file doesn't exist, yet the expected message is about the user, so the refusal must come
    // before any complaint about the file.
    const Case cases[] = {
        { "an ordinary user", { exportTo, QStringLiteral("user=CLERK"), QStringLiteral("pwd=-") },
            QStringLiteral("clerk-pw"), QStringLiteral("Only system administrator can access this function.") },
        { "a wrong password", { exportTo, QStringLiteral("user=BOSS"), QStringLiteral("pwd=-") },
            QStringLiteral("clerk-pw"), QStringLiteral("Invalid user id or password.") },
        { "a built-in id", { exportTo, QStringLiteral("user=KORBEL"), QStringLiteral("pwd=-") }, QString(),
            QStringLiteral("Invalid user id or password.") },
        { "no user", { exportTo, QStringLiteral("pwd=-") }, QStringLiteral("boss-pw"),
            QStringLiteral("Invalid user id or password.") },
        { "a password on the command line", { exportTo, QStringLiteral("user=BOSS"), QStringLiteral("pwd=boss-pw") },
            QString(), QStringLiteral("a password on the command line is refused") },
        { "an ordinary user importing",
            { QStringLiteral("importkey=") + target, QStringLiteral("user=CLERK"), QStringLiteral("pwd=-") },
            QStringLiteral("clerk-pw"), QStringLiteral("Only system administrator can access this function.") },
    };
    const QByteArray keyBefore = [] {
        QFile f(kmsys::installationKeyPath());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = keyCommand(c.arguments, c.password);
        EXPECT_EQ(o.result, 1);
        EXPECT_TRUE(o.err.contains(c.why)) << o.err.toStdString();
        // Checked after each case, so the failure is reported under the name of the case that
        // first left a file.
        EXPECT_FALSE(QFileInfo::exists(target));
    }
    QFile key(kmsys::installationKeyPath());
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    EXPECT_EQ(key.readAll(), keyBefore);

    // The administrator's password from a file of his only.
    const QString passwordFile = file(QStringLiteral("pw"));
    QFile pw(passwordFile);
    ASSERT_TRUE(pw.open(QIODevice::WriteOnly));
    pw.write("boss-pw\n");
    // Closing flushes the password to disk before the command reads it.
    pw.close();
    ASSERT_EQ(::chmod(QFile::encodeName(passwordFile).constData(), 0644), 0);
    // The same arguments serve all the runs below. Between the first two only the mode of the
    // password file changes, from 0644 to 0600, so that alone turns the result from 1 to 0.
    const QStringList byFile { exportTo, QStringLiteral("user=BOSS"), QStringLiteral("pwdfile=") + passwordFile };
    EXPECT_EQ(keyCommand(byFile).result, 1) << "a password file others may read is refused";
    ASSERT_EQ(::chmod(QFile::encodeName(passwordFile).constData(), 0600), 0);
    EXPECT_EQ(keyCommand(byFile).result, 0);
    EXPECT_EQ(modeOf(target), 0600u);
    // A second export to the same file is refused unless asked for.
    EXPECT_EQ(keyCommand(byFile).result, 1);
    EXPECT_EQ(keyCommand(QStringList(byFile) << QStringLiteral("overwrite=1")).result, 0);
}

// Where startup.ini points at no installation (a folder nobody started Kestrova in), the commands
// that log in say so, rather than that the administrator's password is wrong.
TEST_F(KeyCommands, TheCommandsSayWhenThereIsNoInstallation)
{
    testsupport::TempInstallation empty;
    // There is deliberately no firstStart after this, unlike for the second workstation above: the
    // folder exists but holds no installation.
    empty.make({ .user = "" });
    const QString target = file(QStringLiteral("key.txt"));
    struct Case {
        const char *name;
        QStringList arguments;
    };
    const Case cases[] = {
        { "exportkey", { QStringLiteral("exportkey=") + target, admin(), QStringLiteral("pwd=-") } },
        { "importkey", { QStringLiteral("importkey=") + target, admin(), QStringLiteral("pwd=-") } },
        { "movetoserver", { QStringLiteral("movetoserver=office"), admin(), QStringLiteral("pwd=-") } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray line = kmdata::defaultPassword().toUtf8() + '\n';
        QBuffer input(&line);
        QString out, err;
        QTextStream outStream(&out), errStream(&err);
        // The move has its own entry point with the same parameters, so the first argument decides
        // which one is called.
        const int result = c.arguments.first().startsWith(QLatin1String("movetoserver"))
            ? upgrade::RunMoveCommand(c.arguments, &input, outStream, errStream)
            : upgrade::RunKeyCommand(c.arguments, &input, outStream, errStream);
        EXPECT_EQ(result, 1);
        EXPECT_TRUE(err.startsWith(QStringLiteral("There is no Kestrova installation in ")) && err.contains(empty.install()))
            << err.toStdString();
        EXPECT_FALSE(err.contains(QStringLiteral("Invalid user id or password."))) << err.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(target));
}

// The program itself: the answer on the terminal, and a key file others may read refused.
TEST_F(KeyCommands, TheProgramAnswersOnTheTerminal)
{
    const QString exported = file(QStringLiteral("office-key.txt"));
    const auto run = [&](const QStringList &arguments, QString &err) {
        QProcess p;
        p.start(QStringLiteral(KM_UPGRADE_PROGRAM), arguments);
        p.write(kmdata::defaultPassword().toUtf8() + '\n');
        // Closing the channel gives the program an end of input after the password, so it can't
        // wait for more.
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(60000));
        err = QString::fromUtf8(p.readAllStandardError());
        // A crash becomes -1, so it can't be taken for a refusal, which exits with 1.
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    QString err;
    ASSERT_EQ(run({ QStringLiteral("exportkey=") + exported, admin(), QStringLiteral("pwd=-") }, err), 0)
        << err.toStdString();
    EXPECT_EQ(modeOf(exported), 0600u);
    // The file was just exported and only its mode changes, so the refusal that follows is due to
    // the permissions and not to the contents.
    ASSERT_EQ(::chmod(QFile::encodeName(exported).constData(), 0644), 0);
    EXPECT_EQ(run({ QStringLiteral("importkey=") + exported, admin(), QStringLiteral("pwd=-") }, err), 1);
    EXPECT_TRUE(err.contains(QStringLiteral("other users may read this file"))) << err.toStdString();
}

} // namespace
