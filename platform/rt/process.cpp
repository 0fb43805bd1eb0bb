/*
 * Starts outside programs directly through QProcess, and works out where such a program lives.
 * Both ways of starting go through checkProgram first, so a bad path comes back as a ProcessResult
 * with its own error before any process exists. The lookup functions are separate: they return a
 * path without checking that it can be started, taking a setting in the registry before a place on
 * disk.
 */
#include "platform/rt/process.h"

#include "platform/rt/registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace rt
{

namespace
{

QString baseName(const QString &name)
{
    // Blanks go first, so that "mxrelay.EXE " still ends in the suffix and gives "mxrelay".
    QString n = name.trimmed();
    if (n.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        n.chop(4);
    return n;
}

ProcessResult failure(ProcessError error, const QString &text)
{
    ProcessResult r;
    r.error = error;
    r.exitCode = -1;
    r.errorText = text;
    return r;
}

} // namespace

ProcessResult checkProgram(const QString &program)
{
    // Tested before the disk is touched, since QFileInfo would resolve a relative path against the
    // current folder.
    if (program.isEmpty() || !QDir::isAbsolutePath(program))
        return failure(
            ProcessError::NotAbsolute, QStringLiteral("The program path is not a full path: \"%1\".").arg(program));
    const QFileInfo info(program);
    if (!info.exists())
        return failure(ProcessError::NotFound, QStringLiteral("The program %1 was not found.").arg(program));
    // A folder can carry the execute permission too, so isExecutable alone would let it through.
    if (!info.isFile() || !info.isExecutable())
        return failure(ProcessError::NotExecutable, QStringLiteral("The file %1 is not a program.").arg(program));
    return ProcessResult {};
}

ProcessResult startDetached(const QString &program, const QStringList &arguments, const QString &workingDirectory)
{
    ProcessResult r = checkProgram(program);
    if (!r.ok())
        return r;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    // A detached child that reads its input gets the end of it at once instead of sharing this
    // program's input.
    process.setStandardInputFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        return failure(ProcessError::FailedToStart, QStringLiteral("Unable to start %1.").arg(program));
    r.pid = pid;
    return r;
}

ProcessResult runAndWait(const QString &program, const QStringList &arguments, int timeoutMs,
    const QString &workingDirectory, const QByteArray &input)
{
    ProcessResult r = checkProgram(program);
    if (!r.ok())
        return r;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start();
    // The start gets at least a second even under a shorter time-out: with 200 it may take 1000
    // ms, and the wait for the end then has its own 200 ms.
    if (!process.waitForStarted(timeoutMs < 0 ? -1 : qMax(timeoutMs, 1000)))
        return failure(
            ProcessError::FailedToStart, QStringLiteral("Unable to start %1: %2").arg(program, process.errorString()));
    r.pid = process.processId();
    if (!input.isEmpty())
        process.write(input);
    // Closed even without input, or a program that reads to the end of its input would wait until
    // the time-out.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs < 0 ? -1 : timeoutMs)) {
        process.kill();
        // kill does not wait for the process to end; this gives it up to five seconds, so that the
        // output written so far can be collected below.
        process.waitForFinished(5000);
        ProcessResult t = failure(ProcessError::TimedOut,
            QStringLiteral("The program %1 did not finish in time and was stopped.").arg(program));
        t.standardOutput = process.readAllStandardOutput();
        t.standardError = process.readAllStandardError();
        return t;
    }
    r.standardOutput = process.readAllStandardOutput();
    r.standardError = process.readAllStandardError();
    if (process.exitStatus() == QProcess::CrashExit) {
        r.error = ProcessError::Crashed;
        r.exitCode = -1;
        r.errorText = QStringLiteral("The program %1 ended abnormally.").arg(program);
        return r;
    }
    r.exitCode = process.exitCode();
    return r;
}

QString programPath(const QString &name)
{
    const QString base = baseName(name);
    const QString configured = Registry(QStringLiteral("Programs")).text(base).trimmed();
    if (!configured.isEmpty())
        return configured;
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + base;
}

QString outsideProgramPath(const QString &name)
{
    const QString base = baseName(name);
    const QString path = programPath(base);
    // A setting wins even when its file is missing, so a later start reports the configured path
    // rather than quietly running another program.
    if (QFileInfo(path).isFile() || !Registry(QStringLiteral("Programs")).text(base).trimmed().isEmpty())
        return path;
    const QString onPath = QStandardPaths::findExecutable(base);
    return onPath.isEmpty() ? path : onPath;
}

void setProgramPath(const QString &name, const QString &path)
{
    // A blank path undoes the setting, because the lookups treat blank text as not set.
    Registry(QStringLiteral("Programs")).setValue(baseName(name), path);
}

} // namespace rt
