#pragma once

// The workbook that SF_SENDTOEXCEL hands to the desktop, caught by an opener script that notes the
// file it is given instead of opening it.
#include "platform/rt/process.h"
#include "sys/services/sendtoexcel.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <vector>

// The path of the written workbook; empty when none reached the opener within half a minute.
inline QString sentWorkbook(const std::vector<EXCELQUEUE> &rows)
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
    SF_SENDTOEXCEL(1, rows);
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
