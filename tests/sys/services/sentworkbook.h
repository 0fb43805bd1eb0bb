#pragma once

// The file that a step hands to the desktop's opener, caught by an opener script that notes the
// file it is given instead of opening it; and the workbook that SF_SENDTOEXCEL hands over so.
#include "platform/rt/process.h"
#include "sys/services/sendtoexcel.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <vector>

// The path of the file `step` hands the desktop; empty when none reached the opener within half a
// minute.
inline QString fileHandedToDesktop(const std::function<void()> &step)
{
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("opener"));
    const QString log = dir.filePath(QStringLiteral("opened.log"));
    QFile f(script);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(log).toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    rt::setProgramPath(QStringLiteral("xdg-open"), script);
    step();
    QString file;
    const QDeadlineTimer deadline(30000);
    while (file.isEmpty() && !deadline.hasExpired()) {
        QFile l(log);
        if (l.open(QIODevice::ReadOnly))
            file = QString::fromUtf8(l.readAll()).trimmed();
        if (file.isEmpty())
            QThread::msleep(20);
    }
    rt::setProgramPath(QStringLiteral("xdg-open"), QString());
    return file;
}

// The path of the written workbook; empty when none reached the opener.
inline QString sentWorkbook(const std::vector<EXCELQUEUE> &rows)
{
    return fileHandedToDesktop([&rows] { SF_SENDTOEXCEL(1, rows); });
}
