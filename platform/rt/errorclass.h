#pragma once

#include "platform/rt/fileerrors.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>

namespace rt
{

// How serious a message is, and what the error object answers after showing it.
enum class Level {
    Benign = 0, // nothing to show; the operation may go on
    User = 1, // a question: Yes answers Benign, No answers Cancel
    Program = 2, // a failure of the program or of a file: shown and logged
    Fatal = 3, // shown, logged, and the fatal handler runs
    Cancel = 4, // the user declined
    Notify = 5, // a notice: shown with OK, the operation did not happen
};

// Message numbers of the error object.
namespace Msg
{
inline constexpr int RebuildKey = 1;
inline constexpr int RebuildFailed = 2;
inline constexpr int OpenFailed = 3;
inline constexpr int CreateFailed = 4;
inline constexpr int DuplicateKey = 5;
inline constexpr int AddFailed = 6;
inline constexpr int PutFailed = 7;
inline constexpr int DeleteFailed = 8;
inline constexpr int FetchFailed = 9;
inline constexpr int RecordHeld = 10;
inline constexpr int RecordChanged = 11;
inline constexpr int ConfirmDelete = 12;
inline constexpr int ConfirmCancel = 13;
inline constexpr int InsertIllegal = 14;
inline constexpr int UpdateIllegal = 15;
inline constexpr int DeleteIllegal = 16;
inline constexpr int FieldNotInList = 17;
inline constexpr int FieldOutOfRange = 18;
inline constexpr int FieldRequired = 19;
inline constexpr int RestrictDelete = 20;
inline constexpr int RestrictUpdate = 21;
inline constexpr int CloseFailed = 22;
inline constexpr int ProcedureToDo = 27;
// RecordChanged for a record the form can name (%Message: "contact 000123").
inline constexpr int RecordChangedNamed = 28;
// A change of a record another user deleted since the form read it: for the file, and named.
inline constexpr int RecordDeleted = 29;
inline constexpr int RecordDeletedNamed = 30;
} // namespace Msg

// The error object of the class library: one per process (or per library until INIT hands over
// the program's), shared by every window and file manager. Each thread has its own status: the
// procedure name, the field and file described, and the last message thrown.
//
// Texts may hold placeholders: %Field (SETFIELD), %File (the file a file error names), %Message
// (the message handed to ThrowMessage), %ErrorText and %ErrorCode (the driver's error),
// %ErrorDetail (the back end's own message), %Procedure.
class ERRORCLASS
{
public:
    struct Entry {
        int id = 0;
        Level level = Level::Notify;
        QString title;
        QString text;
    };

    // What the last Throw on this thread showed.
    struct Thrown {
        int id = 0;
        Level level = Level::Benign;
        QString title;
        QString text; // placeholders filled in, "|" kept
        Level answer = Level::Benign;
    };

    ERRORCLASS();
    ERRORCLASS(const ERRORCLASS &) = delete;
    ERRORCLASS &operator=(const ERRORCLASS &) = delete;

    // Names the running procedure. A non-empty name is pushed; an empty name restores the name
    // that was current before the last push.
    void SetProcedureName(const QString &name = QString());
    QString GetProcedureName() const;

    // The field description used by %Field.
    void SETFIELD(const QString &description);
    void SetField(const QString &description) { SETFIELD(description); }
    QString GetField() const;
    // The file name used by %File.
    void SetFile(const QString &fileName);
    // The driver error used by %ErrorText, %ErrorCode and %ErrorDetail.
    void SetFileError(const FileError &error);
    FileError GetFileError() const;

    // Shows message `id` (placeholders filled from this thread's status) through the message
    // service, logs it when it is a program or fatal error, and returns the answer.
    Level Throw(int id);
    Level ThrowMessage(int id, const QString &message);
    Level ThrowFile(int id, const QString &fileName);
    Level ThrowFile(int id, const QString &fileName, const FileError &error);

    // The message's text with this thread's placeholders filled in, as Throw would show it.
    QString SubsString(int id) const;
    // What the last Throw of this thread showed.
    Thrown LastThrown() const;

    // The table of messages: add or replace one, change a level.
    void AddMessage(int id, Level level, const QString &title, const QString &text);
    void SetFatality(int id, Level level);
    Entry messageEntry(int id) const;
    bool hasMessage(int id) const;

    // The error log. By default "ABCError.Log" in the user's data folder
    // (QStandardPaths::AppLocalDataLocation, ~/.local/share/Palu Software/Kestrova on Linux).
    void SetLogFile(const QString &path);
    QString LogFile() const;
    static QString defaultLogFile();

    // Runs after a fatal message was shown and logged (the program sets one that quits).
    void SetFatalHandler(std::function<void(const Thrown &)> handler);

private:
    struct ThreadState {
        QStringList procedures;
        QString field;
        QString file;
        QString message;
        FileError fileError;
        Thrown last;
    };

    static QHash<quint64, ThreadState> &threadStates();
    ThreadState &state() const;
    ThreadState stateCopy() const { return state(); }
    QString substitute(const QString &text, const ThreadState &st) const;
    void writeLog(const Thrown &thrown, const QString &procedure);

    mutable QMutex m_mutex;
    QHash<int, Entry> m_messages;
    const quint64 m_serial; // keys this object's status in each thread's own table
    QString m_logFile;
    std::function<void(const Thrown &)> m_fatalHandler;
};

// The platform class's name, as the libraries write it.
using ErrorClass = ERRORCLASS;

// Names the procedure for the scope of a window and restores the previous name at its end.
class ProcedureNameScope
{
public:
    ProcedureNameScope(ERRORCLASS &errors, const QString &name)
        : m_errors(errors)
    {
        m_errors.SetProcedureName(name);
    }
    ~ProcedureNameScope() { m_errors.SetProcedureName(); }
    ProcedureNameScope(const ProcedureNameScope &) = delete;
    ProcedureNameScope &operator=(const ProcedureNameScope &) = delete;

private:
    ERRORCLASS &m_errors;
};

} // namespace rt
