#pragma once

// Files that belong to a record and that every workstation of an office must see: a stored mail's
// attachments, a contact's picture, a print form's image. With the installation on a server their
// bytes are records of KM_SHFILE in the database of the owners' folder, so a second workstation
// reads what the first stored; on one workstation (SQLite) they stay files where they lie today, and
// the table is never touched.

#include "platform/store/error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace store
{
class Session;
}

namespace kmdata
{

// Whether a name is a plain file name that stays in its folder: not empty, no folder part, not "."
// or "..", no control character, at most 255 characters.
bool plainFileName(const QString &name);

enum class [[nodiscard]] NewFileResult { Written, Taken, Failed };

// Creates `path` with `data`, never over an existing file nor through a link planted there. The bytes
// go into an unnamed file of the folder that gets its name only when complete, so a run killed on the
// way leaves nothing behind.
NewFileResult createNewFile(const QString &path, const QByteArray &data);

class SharedFiles
{
public:
    enum class Kind { Attachment, Picture, FormImage };

    // The largest file kept: a file is written and read by one statement each.
    static constexpr qint64 kMaxBytes = 256 * 1024 * 1024;

    // `database`: the folder whose database keeps the owners (and, on the server, these files);
    // `folder`: where the files lie on one workstation.
    SharedFiles(store::Session &session, Kind kind, const QString &database, const QString &folder);
    ~SharedFiles();
    SharedFiles(const SharedFiles &) = delete;
    SharedFiles &operator=(const SharedFiles &) = delete;

    // Whether the bytes live in the database (the folder is on the server).
    bool inDatabase() const { return m_inDatabase; }
    Kind kind() const { return m_kind; }
    const QString &folder() const { return m_folder; }

    // Keeps the bytes under the owner and name, replacing what was there. 45 for a name that is not
    // a plain file name, 90 for bytes over kMaxBytes or a file that cannot be written.
    store::Error put(const QString &owner, const QString &name, const QByteArray &bytes);
    // As put, but never replaces: 40 when the name is taken (by any owner, in a folder of files).
    store::Error add(const QString &owner, const QString &name, const QByteArray &bytes);
    // The bytes kept under the owner and name: 2 when there are none, 45 for a name that is not
    // plain, 90 when they cannot be read or are over kMaxBytes.
    store::Error get(const QString &owner, const QString &name, QByteArray &bytes);
    // The file the database keeps under the owner and name, copied for a program that wants a path
    // into a folder of its own under `runFolder` (a private temporary folder of the run, made on first
    // use); "" when the database keeps no such file or it cannot be copied.
    QString copyOut(const QString &owner, const QString &name, QString &runFolder);
    // Whether a file of that name is kept (a folder of files keeps no owner: any file of the name).
    bool exists(const QString &owner, const QString &name);
    // Removes the file kept under the owner and name; 2 when there is none. In a folder of files only
    // a regular file that resolves inside the folder is removed, never one a link leads to.
    store::Error remove(const QString &owner, const QString &name);
    // The names kept for the owner, in order. A folder of files keeps no owner: there `names` are the
    // files of the folder.
    store::Error list(const QString &owner, QStringList &names);
    // Removes every file of the owner that the database keeps; in a folder of files, the `names` the
    // owner's records give (a name leading outside the folder, or gone, is passed over; the first
    // file that cannot be removed is reported after the rest are removed).
    store::Error removeOwner(const QString &owner, const QStringList &names = {});

    // A file a record names by the user's own path (a contact's picture, a form's image): the
    // owner's one file of the kind. On the server the bytes of the path's file are kept under the
    // owner and its file name, for the workstations that cannot reach the path, and another file kept
    // for the owner goes (all of them for an empty path); a path not here keeps what is kept under its
    // name, 2 when nothing is. On one workstation the path itself is the file and nothing is kept.
    store::Error keepChosen(const QString &owner, const QString &path);
    // The bytes of such a file: from the database on the server (the path's own file while nothing is
    // kept for it yet, as just after it was chosen), else the file at the path.
    store::Error readChosen(const QString &owner, const QString &path, QByteArray &bytes);

private:
    struct Impl;
    store::Error openTable();
    QString pathOf(const QString &name) const;

    Kind m_kind;
    QString m_database;
    QString m_folder;
    bool m_inDatabase = false;
    std::unique_ptr<Impl> d;
};

} // namespace kmdata
