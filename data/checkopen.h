#pragma once

#include "platform/store/error.h"

#include <QString>

#include <cstdint>
#include <mutex>

namespace abc
{
class FileManager;
}

// The common file opener: opens a table and mends what it can (a lock left behind, a missing file,
// damaged keys), telling the user what it did when the user must know.
class CVQXCHECKOPEN
{
public:
    // Opens `file` ("R" read-only, anything else read-write; both shared). With noRepair 1 nothing
    // is mended. Returns the error left: 0 when the file is open. A failure has been shown to the
    // user ("Disk Error."); the caller ends the procedure that needed the file.
    store::Error OPENFILE(abc::FileManager &file, const QString &openMode = QStringLiteral("S"), int noRepair = 0);
    // OPENFILE for a caller that goes on when the file does not open: the failure has been shown,
    // and what the caller then reads or writes through the file fails as not open.
    void openShown(abc::FileManager &file, const QString &openMode = QStringLiteral("S"))
    {
        (void)OPENFILE(file, openMode);
    }

    // The mode and file of the last call (kept for callers that look; each call works on its own).
    std::uint8_t OPENMODE() const;
    abc::FileManager *XFILE() const;

private:
    mutable std::mutex m_mutex;
    std::uint8_t m_openMode = 0;
    abc::FileManager *m_file = nullptr;
};
