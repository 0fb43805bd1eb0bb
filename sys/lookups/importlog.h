#pragma once

#include <QString>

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
} // namespace kmsys
