/*
 * Opens a table's file for a caller and tries to mend what stands in the way: a lock, a missing
 * file or keys that need rebuilding. The requested file and mode are noted first in fields shared
 * between threads, which XFILE() and OPENMODE() read under the same mutex.
 */
#include "data/checkopen.h"

#include "platform/abc/filemanager.h"
#include "platform/abc/tablesupport.h"
#include "platform/rt/messages.h"

namespace
{

// These boxes have no title or icon of their own, and an OK button.
void tell(const QString &text)
{
    rt::message(text, QString(), rt::Icon::None);
}

QString clipped(QString s)
{
    while (s.endsWith(u' '))
        s.chop(1);
    return s;
}

} // namespace

std::uint8_t CVQXCHECKOPEN::OPENMODE() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_openMode;
}

abc::FileManager *CVQXCHECKOPEN::XFILE() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_file;
}

// Answers an empty error once the file is open, otherwise the last error after showing it in a
// box. A nonzero noRepair skips creating and rebuilding, but not the lock recovery or the final
// box.
store::Error CVQXCHECKOPEN::OPENFILE(abc::FileManager &file, const QString &openMode, int noRepair)
{
    // Read-only and deny-none for "R", read-write and deny-none otherwise (the runtime's modes).
    const std::uint8_t mode = openMode.trimmed().compare(QLatin1String("R"), Qt::CaseInsensitive) == 0 ? 0x40 : 0x42;
    {
        // The lock covers just these two fields and is released before the open, so a waiting box
        // does not block other threads' getters.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_openMode = mode;
        m_file = &file;
    }
    const QString name = file.fileName();
    store::Error e = file.openFile();
    if (e.code == store::FileLocked) {
        file.sendCommand(QStringLiteral("Recover=10"));
        e = file.openFile();
    }
    // Already open counts as success, so procedures may ask for the same file repeatedly.
    if (e.code == store::FileAlreadyOpen)
        return store::Error();
    if (e.ok())
        return e;
    if (!noRepair) {
        switch (e.code) {
        case store::FileNotFound: {
            store::Error c = file.createMissing();
            if (c)
                tell(QStringLiteral("File Create Error.|Error:") + c.text() + QStringLiteral("|") + name);
            // Tried even after a failed create; this open's result decides what follows.
            e = file.openFile();
            if (e && e.code != store::FileAlreadyOpen)
                tell(QStringLiteral("File Create Open Error.|Error:") + e.text() + QStringLiteral("|") + name);
            break;
        }
        case store::KeysMustBeRebuilt: {
            tell(QStringLiteral("Key Files must be rebuilt.|") + name);
            // If the rebuild fails, e still holds the first error and goes on to the final box.
            store::Error r = file.rebuildKeys();
            if (r)
                tell(QStringLiteral("Key Files rebuilt error.|") + name);
            else
                e = file.openFile();
            break;
        }
        case store::InvalidRecordDeclaration:
            tell(QStringLiteral("Invalid Record Declaration.|") + name);
            break;
        default:
            break;
        }
        if (e.code == store::FileAlreadyOpen || e.ok())
            return store::Error();
    }
    // The original ended the whole program here; only the procedure that needed the file ends.
    tell(QStringLiteral("Disk Error.") + clipped(name) + QStringLiteral("  ")
        + QString::fromUtf8(file.info().store.name) + QStringLiteral("|Error: ") + e.text() + QStringLiteral("|")
        + e.driverText);
    return e;
}
