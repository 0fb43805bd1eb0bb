#include "sys/lookups/importlog.h"

#include "data/dictionary/tables/wfile01.h"
#include "data/kmoption.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/picture.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace kmsys
{

QString importLogLine(const QString &date, const QString &time, const QString &text)
{
    // One line of the log for each entry, whatever line breaks a record read from a file holds.
    QString line = QString(date + QLatin1Char(' ') + time + QLatin1Char(' ') + text).left(255);
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    while (line.endsWith(QLatin1Char(' ')))
        line.chop(1);
    return line;
}

QStringList importLogPieces(const QString &text)
{
    // "dd/mm/yyyy hh:mm:ss " before the text of each line.
    constexpr qsizetype kWidth = 255 - 20;
    QStringList pieces;
    qsizetype at = 0;
    do {
        qsizetype size = std::min(kWidth, text.size() - at);
        if (at + size < text.size()) {
            const qsizetype blank = text.lastIndexOf(u' ', at + size - 1);
            if (blank > at + kWidth / 2)
                size = blank + 1 - at;
        }
        pieces << text.mid(at, size);
        at += size;
    } while (at < text.size());
    return pieces;
}

} // namespace kmsys

void WriteImportLog(abc::Context &db, const QString &text)
{
    const QString date = rt::FORMAT(QString::number(rt::today()), QStringLiteral("@d6"));
    // Two-digit hours keep the lines aligned before ten in the morning.
    const QString time = rt::FORMAT(QString::number(rt::clockNow()), QStringLiteral("@t04"));
    abc::FileManager &log = kmdata::Access_WFILE01(db);
    kmdata::WFILE01_RECORD(db).LINE1 = kmsys::importLogLine(date, time, text);
    // The import goes on whatever became of its log line.
    (void)log.insert();
}

void CheckLogFileSize(const QString &logFile)
{
    const QFileInfo entry(logFile);
    if (!entry.exists() || !entry.isFile())
        return;
    if (GV_CKMOPTION.KMGRP.LOGSIZE < entry.size())
        QFile::remove(entry.absoluteFilePath());
}
