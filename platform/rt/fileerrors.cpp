/*
 * Turns driver error numbers into fixed English words, and errno values of the operating system
 * into driver errors. Both are plain lookups without changing state. A failed system call enters
 * through fileErrorFromErrno, which picks the number and keeps the system's own message as detail;
 * FileError::text later looks that number up here when the error is shown.
 */
#include "platform/rt/fileerrors.h"

#include <cerrno>
#include <cstring>

namespace rt
{

namespace
{

// The texts are string literals, so the pointers stay valid for the whole run.
struct Entry {
    int code;
    const char *text;
};

// One table for every driver error the system names or the store can produce.
constexpr Entry kTexts[] = {
    { FileErrorCode::FileNotFound, "File Not Found" },
    { FileErrorCode::PathNotFound, "Path Not Found" },
    { FileErrorCode::TooManyOpenFiles, "Too Many Open Files" },
    { FileErrorCode::AccessDenied, "Access Denied" },
    { FileErrorCode::FileIsAlreadyLocked, "File Is Already Locked" },
    { FileErrorCode::RecordNotAvailable, "Record Not Available" },
    { FileErrorCode::RecordNotFound, "Record Not Found" },
    { FileErrorCode::InvalidDataFile, "Invalid Data File" },
    { FileErrorCode::FileNotOpen, "File Not Open" },
    { FileErrorCode::InvalidKeyFile, "Invalid Key File" },
    { FileErrorCode::CreatesDuplicateKey, "Creates Duplicate Key" },
    { FileErrorCode::RecordIsAlreadyHeld, "Record Is Already Held" },
    { FileErrorCode::InvalidFilename, "Invalid Filename" },
    { FileErrorCode::KeyFileMustBeRebuilt, "Key File Must Be Rebuilt" },
    { FileErrorCode::InvalidRecordDeclaration, "Invalid Record Declaration" },
    { FileErrorCode::UnableToLogTransaction, "Unable To Log Transaction" },
    { FileErrorCode::FileAlreadyOpen, "File Already Open" },
    { FileErrorCode::LogoutAlreadyActive, "Logout Already Active" },
    { FileErrorCode::ExclusiveAccessRequired, "Exclusive Access Required" },
    { FileErrorCode::SharingViolation, "Sharing Violation" },
    { FileErrorCode::ServerNotReachable, "Server Not Reachable" },
    { FileErrorCode::RecordChangedByAnotherStation, "Record Changed By Another Station" },
    { FileErrorCode::FileSystemError, "File System Error" },
    { FileErrorCode::NoLogoutActive, "No Logout Active" },
    { FileErrorCode::ValueOutOfRange, "Value Does Not Fit Its Field" },
};

} // namespace

QString fileErrorText(int code)
{
    // Success has no words. 0 is not in the table, so without this test it would come out as
    // "Unknown Error 0".
    if (code == FileErrorCode::None)
        return QString();
    // The first match wins, so a second row with the same number would never be reached.
    for (const Entry &e : kTexts) {
        if (e.code == code)
            return QString::fromLatin1(e.text);
    }
    return QStringLiteral("Unknown Error %1").arg(code);
}

FileError fileErrorFromErrno(int err, const QString &detail)
{
    // The detail goes in front: "/a/b" with ENOENT gives "/a/b: No such file or directory" in an
    // English locale. strerror answers in the locale's encoding, hence fromLocal8Bit.
    const QString why = detail.isEmpty() ? QString::fromLocal8Bit(std::strerror(err))
                                         : detail + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err));
    switch (err) {
    case 0:
        return FileError::none();
    case ENOENT:
        return FileError::of(FileErrorCode::FileNotFound, why);
    case ENOTDIR:
        return FileError::of(FileErrorCode::PathNotFound, why);
    case EMFILE:
    case ENFILE:
        return FileError::of(FileErrorCode::TooManyOpenFiles, why);
    case EACCES:
    case EPERM:
    case EROFS:
        return FileError::of(FileErrorCode::AccessDenied, why);
    case EWOULDBLOCK:
        // This is what a non-blocking lock call reports when someone else holds the lock.
        return FileError::of(FileErrorCode::FileIsAlreadyLocked, why);
    case ENAMETOOLONG:
        return FileError::of(FileErrorCode::InvalidFilename, why);
    // Different causes, a full disk among them, share this one number, so only the detail tells
    // them apart.
    default:
        return FileError::of(FileErrorCode::FileSystemError, why);
    }
}

} // namespace rt
