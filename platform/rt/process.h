#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Outside programs run from an absolute path with a list of arguments, never through a shell.
namespace rt
{

enum class ProcessError {
    None,
    NotAbsolute, // the program path is empty or relative
    NotFound, // no such file
    NotExecutable, // a folder, or no right to run it
    FailedToStart,
    TimedOut, // killed after the time-out
    Crashed, // ended by a signal
};

struct [[nodiscard]] ProcessResult {
    ProcessError error = ProcessError::None;
    int exitCode = 0;
    qint64 pid = 0; // of a detached start
    QByteArray standardOutput;
    QByteArray standardError;
    QString errorText; // for the user: what failed and which program

    // Started (detached) or ran to its end (waited); the exit code is the program's own answer.
    bool ok() const { return error == ProcessError::None; }
};

// Checks that `program` can be started: absolute, present, an executable file.
ProcessResult checkProgram(const QString &program);

// Starts the program and does not wait for it.
ProcessResult startDetached(
    const QString &program, const QStringList &arguments, const QString &workingDirectory = QString());

// Runs the program and waits for it to end, at most `timeoutMs` milliseconds (negative: no limit);
// a program still running at the time-out is killed. Output is collected; `input` is written to
// its standard input, which is then closed.
ProcessResult runAndWait(const QString &program, const QStringList &arguments, int timeoutMs,
    const QString &workingDirectory = QString(), const QByteArray &input = QByteArray());

// Where an outside program lives: the value `name` under the registry's "Programs" subkey when
// set, else `name` in the folder of the running program. A ".exe" ending of the name is dropped
// ("mxrelay.exe" and "mxrelay" are one program).
QString programPath(const QString &name);
// The same for a program that does not come with the system (the fax program): without a setting
// and with none beside the running program, the one of that name on the system's search path
// (PATH) when there is one.
QString outsideProgramPath(const QString &name);
void setProgramPath(const QString &name, const QString &path);

} // namespace rt
