#include "platform/rt/errorclass.h"
#include "platform/rt/fileerrors.h"
#include "platform/rt/messages.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace
{

// Members are destroyed in reverse order, so m_errors goes before the script that receives its
// boxes, and the folder with the log goes last.
class ErrorClassTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Sends the log to the temporary folder; otherwise it would go to the default file in the
        // user's data folder.
        m_errors.SetLogFile(m_dir.filePath(QStringLiteral("ABCError.Log")));
    }

    // A missing file and an empty one both give an empty array, so log().isEmpty() means that
    // nothing was logged.
    QByteArray log() const
    {
        QFile f(m_dir.filePath(QStringLiteral("ABCError.Log")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
    rt::ScriptedMessages m_script;
    rt::ERRORCLASS m_errors;
};

TEST_F(ErrorClassTest, FieldChecksShowValueAndRangeErrors)
{
    // The field name is stored and fills the text of the next throw; the list of allowed values
    // travels with the throw itself.
    m_errors.SETFIELD(QStringLiteral("wkmtmp1:gender"));
    EXPECT_EQ(m_errors.ThrowMessage(rt::Msg::FieldNotInList, QStringLiteral("'Male','Female'")), rt::Level::Notify);
    EXPECT_EQ(m_script.last().title, QStringLiteral("Value Error"));
    EXPECT_EQ(
        m_script.last().text, QStringLiteral("The value of wkmtmp1:gender must be in the list : 'Male','Female'."));
    EXPECT_EQ(m_script.last().buttons, rt::ButtonSet::Ok);

    m_errors.SETFIELD(QStringLiteral("Price Selection"));
    EXPECT_EQ(m_errors.ThrowMessage(rt::Msg::FieldOutOfRange, QStringLiteral("0 .. 5")), rt::Level::Notify);
    EXPECT_EQ(m_script.last().title, QStringLiteral("Range Error"));
    EXPECT_EQ(m_script.last().text, QStringLiteral("The value of Price Selection must be in range 0 .. 5."));
    EXPECT_TRUE(log().isEmpty()); // notices are not errors of the program
}

TEST_F(ErrorClassTest, MessagesTheLibrariesRelyOn)
{
    struct Case {
        int id;
        const char *message;
        const char *title;
        const char *text;
    };
    // The full wording is compared, because the text passed in must land at the right place in
    // each template.
    const Case cases[] = {
        { rt::Msg::DuplicateKey, "KMC:PK_ID_NO", "Duplicate Key Error",
            "Adding this record creates a duplicate entry for the key: KMC:PK_ID_NO" },
        { rt::Msg::ProcedureToDo, "ViewInventoryTran", "Procedure not defined",
            "The Procedure ViewInventoryTran has not been defined." },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(m_errors.ThrowMessage(c.id, QString::fromLatin1(c.message)), rt::Level::Notify);
        EXPECT_EQ(m_script.last().title, QString::fromLatin1(c.title));
        EXPECT_EQ(m_script.last().text, QString::fromLatin1(c.text));
    }
}

TEST_F(ErrorClassTest, ConfirmDeleteAnswersWithTheUsersChoice)
{
    // Answers are used in the order queued: Yes returns Benign, so the caller goes on with the
    // delete, and No returns Cancel.
    m_script.answer(rt::Button::Yes).answer(rt::Button::No);
    EXPECT_EQ(m_errors.Throw(rt::Msg::ConfirmDelete), rt::Level::Benign);
    EXPECT_EQ(m_errors.Throw(rt::Msg::ConfirmDelete), rt::Level::Cancel);
    // last() is the second box; the first had the same id.
    EXPECT_EQ(m_script.last().title, QStringLiteral("Confirm Delete"));
    EXPECT_EQ(m_script.last().text, QStringLiteral("Are you sure you want to delete the highlighted record?"));
    EXPECT_EQ(m_script.last().buttons, rt::ButtonSet::YesNo);
    EXPECT_EQ(m_script.last().icon, rt::Icon::Question);
}

TEST_F(ErrorClassTest, FileErrorsNameTheFileAndTheDriversTextAndAreLogged)
{
    // The procedure name is not passed to ThrowFile(), yet it must turn up in the log line.
    m_errors.SetProcedureName(QStringLiteral("BrowseContacts"));
    const rt::Level level = m_errors.ThrowFile(
        rt::Msg::PutFailed, QStringLiteral("Process:View"), rt::FileError::of(rt::FileErrorCode::RecordIsAlreadyHeld));
    EXPECT_EQ(level, rt::Level::Program);
    EXPECT_TRUE(m_script.last().text.contains(QStringLiteral("Process:View")));
    EXPECT_TRUE(m_script.last().text.contains(QStringLiteral("Record Is Already Held")));
    EXPECT_EQ(m_script.last().icon, rt::Icon::Hand);

    const QByteArray logged = log();
    EXPECT_TRUE(logged.contains("BrowseContacts"));
    EXPECT_TRUE(logged.contains("Process:View"));
    // One error makes exactly one line, ended by a newline, so the log can be read line by line.
    EXPECT_EQ(logged.count('\n'), 1);
    EXPECT_EQ(m_errors.LastThrown().id, rt::Msg::PutFailed);
}

// Names form a stack: setting a name puts it on top, and calling without a name takes the top one
// off.
TEST_F(ErrorClassTest, ProcedureNamesNestAndRestore)
{
    EXPECT_EQ(m_errors.GetProcedureName(), QString());
    m_errors.SetProcedureName(QStringLiteral("BrowseContacts"));
    {
        // The scope object takes its name off again at the closing brace, so a return in the
        // middle of a procedure restores the caller's name as well.
        rt::ProcedureNameScope form(m_errors, QStringLiteral("UpdateContacts"));
        EXPECT_EQ(m_errors.GetProcedureName(), QStringLiteral("UpdateContacts"));
    }
    EXPECT_EQ(m_errors.GetProcedureName(), QStringLiteral("BrowseContacts"));
    m_errors.SetProcedureName();
    m_errors.SetProcedureName(); // one too many: stays empty
    EXPECT_EQ(m_errors.GetProcedureName(), QString());
}

// One object serves both threads, but the procedure name and field belong to the calling thread.
// With shared state the worker would see MainMenu, and the main thread would end with the worker's
// field.
TEST_F(ErrorClassTest, EachThreadHasItsOwnStatus)
{
    m_errors.SetProcedureName(QStringLiteral("MainMenu"));
    m_errors.SETFIELD(QStringLiteral("main field"));
    // Starts with a value the object cannot return here, so an empty string afterwards proves that
    // the worker ran.
    QString seenName = QStringLiteral("unset");
    QString seenText;
    QThread *worker = QThread::create([&] {
        seenName = m_errors.GetProcedureName();
        m_errors.SetProcedureName(QStringLiteral("ReceiveMail"));
        m_errors.SETFIELD(QStringLiteral("worker field"));
        // Returns the finished text to the caller, which lets the worker's field be checked
        // through a string.
        seenText = m_errors.SubsString(rt::Msg::FieldRequired);
    });
    worker->start();
    // Returns after the lambda has ended, so the strings it wrote by reference can be read without
    // a lock.
    worker->wait();
    // QThread::create() hands ownership to the caller.
    delete worker;
    EXPECT_EQ(seenName, QString());
    EXPECT_TRUE(seenText.contains(QStringLiteral("worker field")));
    EXPECT_EQ(m_errors.GetProcedureName(), QStringLiteral("MainMenu"));
    EXPECT_EQ(m_errors.GetField(), QStringLiteral("main field"));
}

TEST_F(ErrorClassTest, PlaceholdersAreFilledOnceFromLeftToRight)
{
    m_errors.AddMessage(900, rt::Level::Notify, QStringLiteral("Test"),
        QStringLiteral("%Field|%Message|%File (%ErrorCode %ErrorText)"));
    // The field value looks like a placeholder. If inserted text were scanned again, the first
    // part would come out as 50% instead of %Message.
    m_errors.SETFIELD(QStringLiteral("%Message"));
    m_errors.SetFile(QStringLiteral("km_contact.tps"));
    m_errors.SetFileError(rt::FileError::of(2));
    // A lone percent sign at the end of a value must also pass through unchanged.
    m_errors.ThrowMessage(900, QStringLiteral("50%"));
    EXPECT_EQ(m_script.last().text, QStringLiteral("%Message|50%|km_contact.tps (2 File Not Found)"));
}

TEST_F(ErrorClassTest, FatalRunsTheHandlerAndBenignShowsNothing)
{
    int fatalCalls = 0;
    // The handler runs inside the throw, and the throw still returns Fatal afterwards, which is
    // what lets this test go on.
    m_errors.SetFatalHandler([&](const rt::ERRORCLASS::Thrown &t) {
        ++fatalCalls;
        EXPECT_EQ(t.id, rt::Msg::OpenFailed);
    });
    // The level belongs to the id within this object, so it can be changed without touching the
    // message text.
    m_errors.SetFatality(rt::Msg::OpenFailed, rt::Level::Fatal);
    EXPECT_EQ(
        m_errors.ThrowFile(rt::Msg::OpenFailed, QStringLiteral("sysdef.tps"), rt::FileError::of(47)), rt::Level::Fatal);
    EXPECT_EQ(fatalCalls, 1);
    EXPECT_FALSE(log().isEmpty());

    // The count is taken first because earlier throws have already shown boxes; a Benign error
    // must leave it unchanged.
    const int shown = m_script.count();
    m_errors.SetFatality(rt::Msg::RecordHeld, rt::Level::Benign);
    EXPECT_EQ(m_errors.Throw(rt::Msg::RecordHeld), rt::Level::Benign);
    EXPECT_EQ(m_script.count(), shown);
}

// Needs no fixture: only the path is compared, and no log is written.
TEST(ErrorClassLog, DefaultLogIsInTheUsersDataFolder)
{
    EXPECT_EQ(rt::ERRORCLASS::defaultLogFile(),
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/ABCError.Log"));
}

TEST(FileErrors, DriverTexts)
{
    // Callers and logs show these texts to users, so number and wording are both fixed here.
    const std::pair<int, const char *> cases[] = {
        { 2, "File Not Found" },
        { 32, "File Is Already Locked" },
        { 33, "Record Not Available" },
        { 35, "Record Not Found" },
        { 37, "File Not Open" },
        { 40, "Creates Duplicate Key" },
        { 43, "Record Is Already Held" },
        { 46, "Key File Must Be Rebuilt" },
        { 47, "Invalid Record Declaration" },
        { 52, "File Already Open" },
        { 90, "File System Error" },
    };
    for (const auto &[code, text] : cases)
        EXPECT_EQ(rt::fileErrorText(code), QString::fromLatin1(text)) << code;
    // Zero means no error and has no text, while an unlisted number keeps its value in the text so
    // that it can still be looked up.
    EXPECT_EQ(rt::fileErrorText(0), QString());
    EXPECT_EQ(rt::fileErrorText(12345), QStringLiteral("Unknown Error 12345"));
    // Errors of the operating system are mapped onto the same set of codes, so both kinds can be
    // thrown alike.
    EXPECT_EQ(rt::fileErrorFromErrno(ENOENT).code, rt::FileErrorCode::FileNotFound);
    EXPECT_EQ(rt::fileErrorFromErrno(EIO).code, rt::FileErrorCode::FileSystemError);
}

} // namespace
