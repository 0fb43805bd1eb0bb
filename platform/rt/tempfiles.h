#pragma once

#include "platform/rt/fileerrors.h"

#include <QString>
#include <QStringList>

// Private temporary files and folders. Everything lives in one folder per user that only that
// user can enter: $XDG_RUNTIME_DIR/kestrova when the runtime folder is the user's own, else
// <temp>/kestrova-<uid>. The folder is checked each time it is handed out: it must be a real
// folder (no symlink), owned by the user, with no rights for group or others.
namespace rt
{

// The private folder, created when missing. On failure returns an empty string and sets `error`.
QString privateTempDir(FileError *error = nullptr);

// Makes `path` a private folder of the user: creates it (0700) when missing; an existing one
// must be a folder, not a symlink, and owned by the user; rights for group or others are taken
// away.
FileError ensurePrivateDir(const QString &path);

// Creates a folder and its missing parents owner-only (0700), whatever the umask; a folder that exists
// already is left as it is. For the installation and its data folders.
FileError makePrivatePath(const QString &path);

// A name not used before in this process or by any other process of the user:
// prefix, ".", process id, ".", a counter and random letters, suffix. Nothing is created.
QString uniqueName(const QString &prefix, const QString &suffix = QString());

// Creates a new empty file exclusively (it cannot exist before), mode 0600, named by uniqueName
// in `dir` (default: the private folder). Returns its full path, or an empty string and `error`.
QString createTempFile(const QString &prefix, const QString &suffix = QString(), FileError *error = nullptr,
    const QString &dir = QString());
// The same for a folder, mode 0700.
QString createTempDir(const QString &prefix, FileError *error = nullptr, const QString &dir = QString());

// A fresh file name for a work table ("WFILE02" -> "<dir>/WFILE02_<pid>_<n><random>.tps"): a
// table name no other window or run uses. Only letters, digits and "_" in the file's base name.
// Without `dir` the table gets a new private folder of its own (one database per run), so that
// nobody else contends for its write lock.
QString freshWorkTableName(const QString &table, const QString &dir = QString());

// Removes a file, or a folder with everything in it (symlinks inside are removed, never followed).
bool removeTempPath(const QString &path);

// Removes the entries of the private folder (or `dir`) made by processes that no longer run.
// Returns the number removed.
int removeStaleTempFiles(const QString &dir = QString());

// Removes the paths it was given when it goes out of scope.
class TempPaths
{
public:
    TempPaths() = default;
    ~TempPaths() { removeAll(); }
    TempPaths(const TempPaths &) = delete;
    TempPaths &operator=(const TempPaths &) = delete;

    const QString &add(const QString &path)
    {
        m_paths.append(path);
        return m_paths.last();
    }
    // Forgets a path (the caller keeps the file).
    void release(const QString &path) { m_paths.removeAll(path); }
    const QStringList &paths() const { return m_paths; }
    void removeAll();

private:
    QStringList m_paths;
};

} // namespace rt
