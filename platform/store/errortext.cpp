#include "platform/store/error.h"

namespace store {

QString errorText(int code)
{
    switch (code) {
    case NoError:
        return QString();
    case FileNotFound:
        return QStringLiteral("File Not Found");
    case FileLocked:
        return QStringLiteral("File Is Already Locked");
    case RecordNotAvailable:
        return QStringLiteral("Record Not Available");
    case RecordNotFound:
        return QStringLiteral("Record Not Found");
    case FileNotOpen:
        return QStringLiteral("File Not Open");
    case DuplicateKey:
        return QStringLiteral("Creates Duplicate Key");
    case RecordHeld:
        return QStringLiteral("Record Is Already Held");
    case KeysMustBeRebuilt:
        return QStringLiteral("Key File Must Be Rebuilt");
    case InvalidRecordDeclaration:
        return QStringLiteral("Invalid Record Declaration");
    case FileAlreadyOpen:
        return QStringLiteral("File Already Open");
    case FileSystemError:
        return QStringLiteral("File System Error");
    default:
        return QStringLiteral("Error %1").arg(code);
    }
}

} // namespace store
