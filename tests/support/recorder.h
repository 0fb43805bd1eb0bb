#pragma once

// A stand-in for an outside program (the desktop's opener, a fax or mail program): it writes the
// arguments it was given, one a line, to a file beside it, whole only when it has all of them, so
// a test reads what a detached start handed over without racing the program.

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QThread>

namespace testsupport
{

// The recorder named `name` in `folder`; its path.
inline QString writeRecorder(const QString &folder, const QString &name)
{
    const QString path = QDir(folder).filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.part\"\nmv \"$0.part\" \"$0.args\"\n");
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// The arguments the recorder at `program` was given; waits for the outcome, not for a time, and
// reads "<not run>" when it never ran.
inline QStringList recordedArguments(const QString &program)
{
    QFile f(program + QStringLiteral(".args"));
    const QDeadlineTimer deadline(10000);
    while (!f.exists() && !deadline.hasExpired())
        QThread::msleep(10);
    if (!f.open(QIODevice::ReadOnly))
        return { QStringLiteral("<not run>") };
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace testsupport
