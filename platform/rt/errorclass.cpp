/*
 * Errors are looked up by number, filled in with details of the current thread, shown to the user
 * and turned into a Level that tells the caller how to go on. Callers first set the context (file,
 * field, procedure, file error) and then call Throw or one of its variants. Throw copies what it
 * needs under the mutex, releases it while the box is open, logs program and fatal errors, and
 * stores the outcome for LastThrown. Messages, log path and fatal handler are shared by all
 * threads; the context and the last error belong to one thread.
 */
#include "platform/rt/errorclass.h"

#include "platform/rt/messages.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>

namespace rt
{

namespace
{

// Plain constant data for the startup messages. The constructor copies it into m_messages, so
// later changes to a message touch one error object and not this table.
struct Builtin {
    int id;
    Level level;
    const char *title;
    const char *text;
};

// Titles and texts the libraries and their users rely on.
constexpr Builtin kBuiltins[] = {
    { Msg::RebuildKey, Level::User, "Invalid Key",
        "The keys of the %File file are damaged.|Do you want to rebuild them?" },
    { Msg::RebuildFailed, Level::Program, "Key Rebuild Failed",
        "The keys of the %File file could not be rebuilt.|Error: %ErrorText" },
    { Msg::OpenFailed, Level::Program, "File Open Error", "Unable to open the %File file.|Error: %ErrorText" },
    { Msg::CreateFailed, Level::Program, "File Create Error", "Unable to create the %File file.|Error: %ErrorText" },
    { Msg::DuplicateKey, Level::Notify, "Duplicate Key Error",
        "Adding this record creates a duplicate entry for the key: %Message" },
    { Msg::AddFailed, Level::Program, "Record Add Error",
        "Unable to add a record to the %File file.|Error: %ErrorText" },
    { Msg::PutFailed, Level::Program, "Record Write Error",
        "Unable to write a record of the %File file.|Error: %ErrorText" },
    { Msg::DeleteFailed, Level::Program, "Record Delete Error",
        "Unable to delete a record of the %File file.|Error: %ErrorText" },
    { Msg::FetchFailed, Level::Program, "Record Read Error", "Unable to read the %File file.|Error: %ErrorText" },
    { Msg::RecordHeld, Level::Notify, "Record Is Already Held",
        "This record of the %File file is being changed by another user.|Try again later." },
    { Msg::RecordChanged, Level::Notify, "Record Changed",
        "This record of the %File file was changed by another user since it was read.|Your changes were not saved." },
    { Msg::RecordChangedNamed, Level::Notify, "Record Changed",
        "The %Message was changed by another user since it was read.|Your changes were not saved: the form now shows "
        "it as it is stored." },
    { Msg::RecordDeleted, Level::Notify, "Record Deleted",
        "This record of the %File file was deleted by another user since it was read.|Your changes were not saved." },
    { Msg::RecordDeletedNamed, Level::Notify, "Record Deleted",
        "The %Message was deleted by another user since it was read.|Your changes were not saved." },
    { Msg::ConfirmDelete, Level::User, "Confirm Delete", "Are you sure you want to delete the highlighted record?" },
    { Msg::ConfirmCancel, Level::User, "Confirm Cancel", "Are you sure you want to cancel your changes?" },
    { Msg::InsertIllegal, Level::Notify, "Invalid Request", "This procedure cannot insert records." },
    { Msg::UpdateIllegal, Level::Notify, "Invalid Request", "This procedure cannot change records." },
    { Msg::DeleteIllegal, Level::Notify, "Invalid Request", "This procedure cannot delete records." },
    { Msg::FieldNotInList, Level::Notify, "Value Error", "The value of %Field must be in the list : %Message." },
    { Msg::FieldOutOfRange, Level::Notify, "Range Error", "The value of %Field must be in range %Message." },
    { Msg::FieldRequired, Level::Notify, "Required Field", "A value for %Field is required." },
    { Msg::RestrictDelete, Level::Notify, "Delete Restricted",
        "This record cannot be deleted while related records exist in the %File file." },
    { Msg::RestrictUpdate, Level::Notify, "Change Restricted",
        "This record's key cannot be changed while related records exist in the %File file." },
    { Msg::CloseFailed, Level::Program, "File Close Error", "Unable to close the %File file.|Error: %ErrorText" },
    { Msg::ProcedureToDo, Level::Notify, "Procedure not defined", "The Procedure %Message has not been defined." },
};

// Throw returns for Benign without showing a box, so in practice the default case serves the
// remaining levels, such as Notify.
Icon iconFor(Level level)
{
    switch (level) {
    case Level::User:
        return Icon::Question;
    case Level::Program:
    case Level::Fatal:
        return Icon::Hand;
    default:
        return Icon::Exclamation;
    }
}

} // namespace

namespace
{
// A serial number is not handed out twice, unlike an object's address, so a new error object
// cannot pick up state that an earlier one left on some thread.
QAtomicInteger<quint64> g_serials;
} // namespace

ERRORCLASS::ERRORCLASS()
    : m_serial(++g_serials)
{
    for (const Builtin &b : kBuiltins)
        m_messages.insert(b.id, Entry { b.id, b.level, QString::fromUtf8(b.title), QString::fromUtf8(b.text) });
}

// Needs no lock for the hash itself, since no two threads share one. The reference is valid only
// on the calling thread.
QHash<quint64, ERRORCLASS::ThreadState> &ERRORCLASS::threadStates()
{
    // The status of each error object on this thread; it goes away with the thread.
    thread_local QHash<quint64, ThreadState> states;
    return states;
}

ERRORCLASS::ThreadState &ERRORCLASS::state() const
{
    // The first use on a thread creates an empty state. Another error object's first use can make
    // the hash move its entries, so the reference must not be held across calls that may reach
    // other error objects.
    return threadStates()[m_serial];
}

void ERRORCLASS::SetProcedureName(const QString &name)
{
    QMutexLocker lock(&m_mutex);
    ThreadState &st = state();
    // Names form a stack for each thread: a name pushes, an empty string pops, and a pop on an
    // empty stack does nothing. After "A", "B" and "" the current procedure is "A" again, so every
    // entry needs its matching empty call.
    if (name.isEmpty()) {
        if (!st.procedures.isEmpty())
            st.procedures.removeLast();
    } else {
        st.procedures.append(name);
    }
}

QString ERRORCLASS::GetProcedureName() const
{
    QMutexLocker lock(&m_mutex);
    const ThreadState st = stateCopy();
    return st.procedures.isEmpty() ? QString() : st.procedures.last();
}

void ERRORCLASS::SETFIELD(const QString &description)
{
    QMutexLocker lock(&m_mutex);
    state().field = description;
}

QString ERRORCLASS::GetField() const
{
    QMutexLocker lock(&m_mutex);
    return stateCopy().field;
}

void ERRORCLASS::SetFile(const QString &fileName)
{
    QMutexLocker lock(&m_mutex);
    // The value stays for later errors on this thread until it is replaced; throwing does not
    // clear it.
    state().file = fileName;
}

void ERRORCLASS::SetFileError(const FileError &error)
{
    QMutexLocker lock(&m_mutex);
    state().fileError = error;
}

FileError ERRORCLASS::GetFileError() const
{
    QMutexLocker lock(&m_mutex);
    return stateCopy().fileError;
}

QString ERRORCLASS::substitute(const QString &text, const ThreadState &st) const
{
    // One pass from left to right, so a substituted value that itself holds "%Field" stays as it is.
    static const QString kNames[] = {
        QStringLiteral("%ErrorDetail"),
        QStringLiteral("%ErrorText"),
        QStringLiteral("%ErrorCode"),
        QStringLiteral("%Procedure"),
        QStringLiteral("%Message"),
        QStringLiteral("%Field"),
        QStringLiteral("%File"),
    };
    // Must keep the same order as kNames, because the loop below uses one index for both. A new
    // placeholder needs an entry in each array.
    const QString values[] = {
        st.fileError.detail,
        st.fileError.text(),
        QString::number(st.fileError.code),
        st.procedures.isEmpty() ? QString() : st.procedures.last(),
        st.message,
        st.field,
        st.file,
    };
    QString out;
    out.reserve(text.size() + 32);
    int i = 0;
    while (i < text.size()) {
        bool replaced = false;
        if (text.at(i) == QLatin1Char('%')) {
            for (int n = 0; n < int(std::size(kNames)); ++n) {
                // The first match wins, so a name that begins with another one would have to stand
                // before it. The comparison is case-sensitive, and a "%" that starts no known name
                // is copied as ordinary text.
                if (QStringView(text).mid(i).startsWith(kNames[n])) {
                    out += values[n];
                    i += kNames[n].size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            out += text.at(i++);
    }
    return out;
}

QString ERRORCLASS::SubsString(int id) const
{
    QMutexLocker lock(&m_mutex);
    // Gives the text without showing, logging or recording anything. An unknown number gives an
    // empty string here, while Throw makes up a message for it.
    return substitute(m_messages.value(id).text, stateCopy());
}

// The returned Level is the answer and not always the level of the message: a question returns
// Benign for yes and Cancel otherwise.
Level ERRORCLASS::Throw(int id)
{
    Thrown thrown;
    QString procedure;
    {
        // This block takes copies so that the mutex is free while the box waits for the user. Held
        // across the box, it would stop every other thread that uses this object.
        QMutexLocker lock(&m_mutex);
        const ThreadState st = stateCopy();
        // An unknown number is treated as a program error, so it is shown and logged: 999 reads
        // "Unknown error 999."
        const Entry entry = m_messages.value(
            id, Entry { id, Level::Program, QStringLiteral("Error"), QStringLiteral("Unknown error %1.").arg(id) });
        thrown.id = id;
        thrown.level = entry.level;
        thrown.title = entry.title;
        thrown.text = substitute(entry.text, st);
        procedure = st.procedures.isEmpty() ? QString() : st.procedures.last();
    }

    switch (thrown.level) {
    case Level::Benign:
        thrown.answer = Level::Benign;
        break;
    case Level::User: {
        const Button b = message(thrown.text, thrown.title, iconFor(thrown.level), ButtonSet::YesNo, Button::Yes);
        // Anything other than Yes counts as a refusal, so a caller may go on only when it gets
        // Benign.
        thrown.answer = b == Button::Yes ? Level::Benign : Level::Cancel;
        break;
    }
    default:
        message(thrown.text, thrown.title, iconFor(thrown.level), ButtonSet::Ok, Button::Ok);
        // With a single OK button there is nothing to choose, and the caller gets the level itself
        // back.
        thrown.answer = thrown.level;
        break;
    }

    // Runs without the mutex because writeLog takes it again through LogFile. The procedure name
    // is the one read before the box opened, even if the stack has changed since.
    if (thrown.level == Level::Program || thrown.level == Level::Fatal)
        writeLog(thrown, procedure);

    std::function<void(const Thrown &)> fatal;
    {
        QMutexLocker lock(&m_mutex);
        // The state is looked up afresh, as code that ran during the box may have changed the
        // hash. Storing before the handler runs lets the handler read this error through
        // LastThrown.
        state().last = thrown;
        fatal = m_fatalHandler;
    }
    // The handler is called from a copy and without the lock, so it can use this object or replace
    // the handler. If none is set, Fatal is simply returned to the caller.
    if (thrown.level == Level::Fatal && fatal)
        fatal(thrown);
    return thrown.answer;
}

Level ERRORCLASS::ThrowMessage(int id, const QString &message)
{
    {
        // The inner block ends the lock before Throw takes it for itself. The message text remains
        // set for later errors on this thread that use %Message.
        QMutexLocker lock(&m_mutex);
        state().message = message;
    }
    return Throw(id);
}

Level ERRORCLASS::ThrowFile(int id, const QString &fileName)
{
    // Leaves the file error as it was, so %ErrorText still describes the one last set on this
    // thread. Use the overload with an error when the message shows it.
    SetFile(fileName);
    return Throw(id);
}

Level ERRORCLASS::ThrowFile(int id, const QString &fileName, const FileError &error)
{
    {
        QMutexLocker lock(&m_mutex);
        ThreadState &st = state();
        st.file = fileName;
        st.fileError = error;
    }
    return Throw(id);
}

ERRORCLASS::Thrown ERRORCLASS::LastThrown() const
{
    QMutexLocker lock(&m_mutex);
    // Gives the last error of the calling thread only; one thrown on another thread is not visible
    // here.
    return stateCopy().last;
}

void ERRORCLASS::AddMessage(int id, Level level, const QString &title, const QString &text)
{
    QMutexLocker lock(&m_mutex);
    // A number already in use is replaced, built-in messages included, and the change holds for
    // all threads using this object.
    m_messages.insert(id, Entry { id, level, title, text });
}

void ERRORCLASS::SetFatality(int id, Level level)
{
    QMutexLocker lock(&m_mutex);
    // Unknown numbers are ignored. The level also decides how Throw behaves: a question set to
    // Benign is no longer asked and returns Benign, the same answer as Yes.
    auto it = m_messages.find(id);
    if (it != m_messages.end())
        it->level = level;
}

ERRORCLASS::Entry ERRORCLASS::messageEntry(int id) const
{
    QMutexLocker lock(&m_mutex);
    // An unknown number gives a default Entry, so use hasMessage to tell it from a real one.
    return m_messages.value(id);
}

bool ERRORCLASS::hasMessage(int id) const
{
    QMutexLocker lock(&m_mutex);
    return m_messages.contains(id);
}

void ERRORCLASS::SetLogFile(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    m_logFile = path;
}

QString ERRORCLASS::LogFile() const
{
    QMutexLocker lock(&m_mutex);
    // An empty path means the default place, so SetLogFile with an empty string goes back to it.
    return m_logFile.isEmpty() ? defaultLogFile() : m_logFile;
}

QString ERRORCLASS::defaultLogFile()
{
    // Qt builds this folder from the organization and application names, so the path changes if
    // those are set later.
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/ABCError.Log");
}

void ERRORCLASS::SetFatalHandler(std::function<void(const Thrown &)> handler)
{
    QMutexLocker lock(&m_mutex);
    m_fatalHandler = std::move(handler);
}

void ERRORCLASS::writeLog(const Thrown &thrown, const QString &procedure)
{
    const QString path = LogFile();
    // The folder may not exist on a first run, and opening a file does not create it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return; // the log is a convenience; a read-only folder must not turn one error into two
    QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + QLatin1Char('\t')
        + procedure + QLatin1Char('\t') + QString::number(thrown.id) + QLatin1Char('\t') + thrown.title
        + QLatin1Char('\t') + thrown.text;
    // Line breaks inside a message become spaces, so each error stays on one line of the log.
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    file.write(line.toUtf8() + '\n');
}

} // namespace rt
