#pragma once

#include <QString>

namespace store
{

// The runtime's file error numbers.
enum FileError : int {
    NoError = 0,
    FileNotFound = 2,
    AccessDenied = 5, // the server's role may not use a database's tables (its schema, their rights)
    FileLocked = 32,
    RecordNotAvailable = 33,
    RecordNotFound = 35,
    FileNotOpen = 37,
    DuplicateKey = 40,
    RecordHeld = 43,
    InvalidFilename = 45,
    KeysMustBeRebuilt = 46,
    InvalidRecordDeclaration = 47,
    FileAlreadyOpen = 52,
    ServerNotReachable = 80, // the database server, or the connection to it during a step
    FileSystemError = 90,
    ValueOutOfRange = 97, // a number its column's digits do not hold: `key` names the column, `driverText` its range
};

// The text of a file error number ("Creates Duplicate Key").
QString errorText(int code);

// A file error: the number, the engine's own code and words, the file's path, and for error 40 the
// description of the key that would be duplicated. code 0 is success. A result that is dropped
// hides a failure from the user, so the compiler refuses one.
struct [[nodiscard]] Error {
    int code = NoError;
    int driverCode = 0;
    QString driverText;
    QString file;
    QString key;
    QString index; // the server's name of the unique index a 40 met, when it says

    bool ok() const { return code == NoError; }
    explicit operator bool() const { return code != NoError; }
    // For a value out of range, the column and what it holds follow the number's text.
    QString text() const
    {
        if (code == ValueOutOfRange && !key.isEmpty())
            return errorText(code) + QStringLiteral(": ") + key + QStringLiteral(" (") + driverText + u')';
        return errorText(code);
    }
    static Error of(
        int code, const QString &file = QString(), const QString &driverText = QString(), int driverCode = 0)
    {
        Error e;
        e.code = code;
        e.file = file;
        e.driverText = driverText;
        e.driverCode = driverCode;
        return e;
    }
};

} // namespace store
