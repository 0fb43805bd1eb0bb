/*
 * Checks how VQXAPI_SHELLEXECUTE sorts what it is asked to open: web and mail addresses and
 * documents go to the desktop, programs and scripts wait for a yes, and other targets give an
 * error code. The fixture puts a recorder script in the place of xdg-open, so a test can read back
 * the arguments it was started with, or see from an absent ".args" file that it never ran. Message
 * boxes are answered and counted through m_boxes. The last test covers VQXAPI_PLAYSOUND on its
 * own, without the fixture.
 */
#include "util/shell.h"

#include "platform/rt/messages.h"
#include "platform/rt/process.h"
#include "tests/support/recorder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace
{

using testsupport::recordedArguments;
using testsupport::writeRecorder;

// GoogleTest builds a new fixture for each test, so every test starts with an empty folder, a new
// recorder and a box count of zero.
class ShellExecute : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_opener = writeRecorder(m_dir.path(), QStringLiteral("xdg-open"));
        rt::setProgramPath(QStringLiteral("xdg-open"), m_opener);
        setMailProgram(QStringLiteral("thunderbird.desktop"));
    }
    void TearDown() override
    {
        // The program paths outlive the fixture while the scripts go with m_dir, so they are reset
        // here; a later test would otherwise be sent to a deleted file.
        rt::setProgramPath(QStringLiteral("xdg-open"), QString());
        rt::setProgramPath(QStringLiteral("xdg-mime"), QString());
    }

    // What the desktop's xdg-mime names for mailto links ("" for nothing).
    void setMailProgram(const QString &desktopFile)
    {
        const QString path = m_dir.filePath(QStringLiteral("xdg-mime"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        // For "thunderbird.desktop" the script echoes that name; for an empty name it is the
        // shebang line alone, which prints nothing and still exits with 0.
        f.write(QByteArray("#!/bin/sh\n") + (desktopFile.isEmpty() ? QByteArray() : "echo " + desktopFile.toUtf8() + "\n"));
        f.close();
        // Without the execute bit the script could not be started as a program.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        rt::setProgramPath(QStringLiteral("xdg-mime"), path);
    }

    long open(const QString &file, const QString &params = {}, const QString &folder = {})
    {
        return VQXAPI_SHELLEXECUTE(nullptr, QStringLiteral("Open"), file, params, folder, 1);
    }

    QTemporaryDir m_dir;
    QString m_opener;
    rt::ScriptedMessages m_boxes;
};

} // namespace

TEST_F(ShellExecute, WebAndMailAddressesOpenThroughTheDesktop)
{
    // A result above 32 means success, as with the Windows call of that name. The three trailing
    // blanks must be gone from the recorded address.
    EXPECT_GT(open(QStringLiteral("https://www.example.com/a?b=1   ")), 32);
    EXPECT_EQ(recordedArguments(m_opener), QStringList { QStringLiteral("https://www.example.com/a?b=1") });
    // Drops the first record, so the next check cannot pass on the arguments of the web address.
    QFile::remove(m_opener + QStringLiteral(".args"));
    EXPECT_GT(open(QStringLiteral("mailto:sales@example.com")), 32);
    EXPECT_EQ(recordedArguments(m_opener), QStringList { QStringLiteral("mailto:sales@example.com") });
    EXPECT_EQ(m_boxes.count(), 0);
}

TEST_F(ShellExecute, AMailAddressOnADesktopWithoutAMailProgramSaysSo)
{
    setMailProgram(QString());
    EXPECT_EQ(open(QStringLiteral("mailto:sales@example.com")), 31);
    ASSERT_EQ(m_boxes.count(), 1);
    EXPECT_TRUE(m_boxes.last().text.startsWith(QStringLiteral("No e-mail program is set up on this desktop.")));
    EXPECT_FALSE(QFile::exists(m_opener + QStringLiteral(".args")));
    // A web address still opens.
    EXPECT_GT(open(QStringLiteral("https://www.example.com/")), 32);
    EXPECT_EQ(recordedArguments(m_opener), QStringList { QStringLiteral("https://www.example.com/") });
}

TEST_F(ShellExecute, DocumentsOpenThroughTheDesktopByFullPath)
{
    QFile doc(m_dir.filePath(QStringLiteral("letter.txt")));
    doc.open(QIODevice::WriteOnly);
    doc.write("hello");
    doc.close();
    // The relative name is resolved against the folder argument, and the parameters are dropped
    // because a document takes none.
    EXPECT_GT(open(QStringLiteral("letter.txt"), QStringLiteral("-x ignored"), m_dir.path()), 32);
    EXPECT_EQ(recordedArguments(m_opener), QStringList { doc.fileName() });
}

TEST_F(ShellExecute, OtherAddressesAndMissingFilesAreErrors)
{
    struct Case {
        QString file;
        QString operation;
        long code;
    };
    // Code 2 is a missing file in an existing folder, 3 a missing folder. The last row has a good
    // address and fails on its operation alone.
    const Case cases[] = {
        { QStringLiteral("ftp://example.com/x"), QStringLiteral("open"), 31 },
        { QStringLiteral("javascript:alert(1)"), QStringLiteral("open"), 31 },
        { QStringLiteral("file://otherhost/share/x.doc"), QStringLiteral("open"), 31 },
        { m_dir.filePath(QStringLiteral("missing.doc")), QStringLiteral("open"), 2 },
        { m_dir.filePath(QStringLiteral("nofolder/missing.doc")), QStringLiteral("open"), 3 },
        { QStringLiteral("https://www.example.com/"), QStringLiteral("print"), 31 },
    };
    for (const Case &c : cases) {
        // The count is checked for each case, so the boxes of the case before must go first.
        m_boxes.clear();
        EXPECT_EQ(VQXAPI_SHELLEXECUTE(nullptr, c.operation, c.file, QStringLiteral("p1  "), QString(), 1), c.code)
            << c.file.toStdString();
        ASSERT_EQ(m_boxes.count(), 1);
        EXPECT_EQ(m_boxes.last().title, QStringLiteral("Error"));
        // The parameters lose their trailing blanks: "p1  " ends the message as " p1".
        EXPECT_EQ(m_boxes.last().text,
            QStringLiteral("Error in ShellExecute|Error code: ") + QString::number(c.code)
                + QStringLiteral("|Operation: ") + c.file + QStringLiteral(" p1"));
    }
    EXPECT_FALSE(QFile::exists(m_opener + QStringLiteral(".args")));
}

TEST_F(ShellExecute, ProgramsRunOnlyWhenTheUserAgreesWithAnArgumentList)
{
    const QString program = writeRecorder(m_dir.path(), QStringLiteral("tool"));

    m_boxes.answer(rt::Button::No);
    EXPECT_EQ(open(program, QStringLiteral("a b")), 5);
    EXPECT_EQ(m_boxes.count(), 1); // the question only: a refusal is no error
    EXPECT_EQ(m_boxes.last().buttons, rt::ButtonSet::YesNo);
    EXPECT_FALSE(QFile::exists(program + QStringLiteral(".args")));

    m_boxes.answer(rt::Button::Yes);
    // Quotes group, and shell syntax stays plain text; only 64 characters are passed on.
    const QString params = QStringLiteral("\"two words\" ;rm $(x) ") + QString(100, QLatin1Char('z'));
    EXPECT_GT(open(program, params), 32);
    // The text before the z's is 21 characters long, quotes and blanks included, so 64 - 21 = 43
    // of the 100 z's are left.
    EXPECT_EQ(recordedArguments(program),
        (QStringList { QStringLiteral("two words"), QStringLiteral(";rm"), QStringLiteral("$(x)"),
            QString(64 - 21, QLatin1Char('z')) }));
}

TEST_F(ShellExecute, ScriptsAreNotOpenedWithoutAsking)
{
    QFile script(m_dir.filePath(QStringLiteral("setup.sh")));
    script.open(QIODevice::WriteOnly);
    script.write("echo hi\n");
    script.close();
    // The file was never given the execute bit, so the classification cannot depend on it.
    EXPECT_EQ(classifyShellTarget(script.fileName(), QString()), ShellTarget::Program);
    m_boxes.answer(rt::Button::No);
    EXPECT_EQ(open(script.fileName()), 5);
    EXPECT_FALSE(QFile::exists(m_opener + QStringLiteral(".args")));
}

TEST(PlaySound, BlankOrMissingFileDoesNothing)
{
    rt::ScriptedMessages boxes;
    VQXAPI_PLAYSOUND(QString());
    VQXAPI_PLAYSOUND(QStringLiteral("/no/such/sound.wav"));
    EXPECT_EQ(boxes.count(), 0);
}
