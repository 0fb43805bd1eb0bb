#pragma once

#include <QString>

namespace rt
{

// Error numbers of the file drivers. The record store, the INI files and the opener report these.
namespace FileErrorCode
{
inline constexpr int None = 0;
inline constexpr int FileNotFound = 2;
inline constexpr int PathNotFound = 3;
inline constexpr int TooManyOpenFiles = 4;
inline constexpr int AccessDenied = 5;
inline constexpr int FileIsAlreadyLocked = 32;
inline constexpr int RecordNotAvailable = 33;
inline constexpr int RecordNotFound = 35;
inline constexpr int InvalidDataFile = 36;
inline constexpr int FileNotOpen = 37;
inline constexpr int InvalidKeyFile = 38;
inline constexpr int CreatesDuplicateKey = 40;
inline constexpr int RecordIsAlreadyHeld = 43;
inline constexpr int InvalidFilename = 45;
inline constexpr int KeyFileMustBeRebuilt = 46;
inline constexpr int InvalidRecordDeclaration = 47;
inline constexpr int UnableToLogTransaction = 48;
inline constexpr int FileAlreadyOpen = 52;
inline constexpr int LogoutAlreadyActive = 56;
inline constexpr int ExclusiveAccessRequired = 63;
inline constexpr int SharingViolation = 64;
inline constexpr int RecordChangedByAnotherStation = 89;
// The database server could not be reached, or the connection to it went during a step.
inline constexpr int ServerNotReachable = 80;
inline constexpr int FileSystemError = 90;
inline constexpr int NoLogoutActive = 91;
// A record holds a number its field cannot: the write is refused rather than storing another value.
inline constexpr int ValueOutOfRange = 97;
} // namespace FileErrorCode

// The driver's text for an error number ("File Not Found" for 2); an unknown number gives
// "Unknown Error" followed by the number.
QString fileErrorText(int code);

// A file error as a value: the driver's number, and for 90 the back end's own message. True when
// something failed; the compiler refuses a dropped one.
struct [[nodiscard]] FileError {
    int code = FileErrorCode::None;
    QString detail;

    bool ok() const { return code == FileErrorCode::None; }
    explicit operator bool() const { return !ok(); }
    QString text() const { return fileErrorText(code); }

    static FileError none() { return {}; }
    static FileError of(int code, const QString &detail = {}) { return FileError { code, detail }; }
};

// The FileError for a failed operating-system call, from its errno value.
FileError fileErrorFromErrno(int err, const QString &detail = {});

} // namespace rt
