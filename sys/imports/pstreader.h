#pragma once

#include "sys/imports/mailsource.h"

#include <QString>

#include <cstdint>
#include <sys/types.h>
#include <vector>

namespace kmsys
{

// The folders and items of an Outlook PST file, read through libpst. libpst trusts the file it
// reads and a damaged one can crash it, so it runs in a child process that sends the folders and
// items back through a pipe: a file that crashes or hangs libpst ends the child, never the import,
// and the reader names the fault.
class PstReader
{
public:
    struct Folder {
        QString path; // the folder's names from the top of the file, "Inbox/Projects"
        std::uint64_t id = 0;
        QString containerClass; // "IPF.Contact", "IPF.Note" ...
        std::int32_t itemCount = 0;
    };
    enum class [[nodiscard]] Result { Item, Broken, End };

    PstReader() = default;
    ~PstReader();
    PstReader(const PstReader &) = delete;
    PstReader &operator=(const PstReader &) = delete;

    // Reads the file's folders; false with errorText() when it is no readable PST file.
    bool open(const QString &path);
    const std::vector<Folder> &folders() const { return m_folders; }
    // The folder Outlook would give for that kind (10 contacts, 6 inbox), or null.
    const Folder *defaultFolder(std::int32_t kind) const;
    const Folder *folder(const QString &path) const;

    // Starts reading the items of a folder of folders().
    bool start(const Folder &folder);
    // The next item; a broken one names its fault in `problem`. A child that dies ends the run
    // after one Broken.
    Result next(OutlookItem &item, QString &problem);
    qint64 itemsRead() const { return m_read; }
    const QString &errorText() const { return m_error; }

    // How long the child may stay silent before it is taken for hung.
    static constexpr int kSilenceMs = 60000;

private:
    void stop();
    bool readFrame(char &kind, QByteArray &payload);

    QString m_path;
    QString m_error;
    std::vector<Folder> m_folders;
    int m_fd = -1;
    pid_t m_child = -1;
    bool m_done = true;
    qint64 m_read = 0;
};

} // namespace kmsys
