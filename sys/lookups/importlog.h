#pragma once

#include <QString>
#include <QStringList>

namespace abc
{
class Context;
}

// Appends one line to the import log the caller has named and opened as WFILE01 in `db`:
// "dd/mm/yyyy hh:mm:ss text", cut to 255 characters, without trailing blanks. A failed write is
// ignored: the import goes on.
void WriteImportLog(abc::Context &db, const QString &text);

// Deletes the log file `logFile` when it has grown larger than the CRM options' maximum log size.
void CheckLogFileSize(const QString &logFile);

namespace kmsys
{
// The log line for a moment: what WriteImportLog writes.
QString importLogLine(const QString &date, const QString &time, const QString &text);
// `text` in pieces that each fit one log line after its date and time, broken after a blank near
// a line's end where there is one: an entry longer than a line goes on over the lines after it.
QStringList importLogPieces(const QString &text);
} // namespace kmsys
