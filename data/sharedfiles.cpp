/*
 * Stores, reads and removes named files either as rows of KM_SHFILE or as plain files in one
 * folder; the constructor settles the place once and the methods branch on it. The database branch
 * opens the table on first use, finds row ids by owner, kind and name, then reads or writes whole
 * rows by id. The folder branch ignores the owner and works on paths. put, add, get, exists and
 * remove check the name before a path or query is built from it. keepChosen and readChosen build
 * on them for a file named by the user's own path.
 */
#include "data/sharedfiles.h"

#include "data/dictionary/tables/km_shfile.h"
#include "platform/rt/tempfiles.h"
#include "platform/store/backend.h"
#include "platform/store/condition.h"
#include "platform/store/keyedread.h"
#include "platform/store/session.h"
#include "platform/store/table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace kmdata
{

namespace
{

// These words are written to the KIND column and compared in each lookup, so changing one would
// hide the rows already stored under it.
const char *kindWord(SharedFiles::Kind kind)
{
    switch (kind) {
    case SharedFiles::Kind::Attachment:
        return "attachment";
    case SharedFiles::Kind::Picture:
        return "picture";
    case SharedFiles::Kind::FormImage:
        return "formimage";
    }
    return "";
}

store::Error failure(int code, const QString &file, const QString &why)
{
    return store::Error::of(code, file, why);
}

store::Error tooLarge(const QString &file)
{
    return failure(store::FileSystemError, file,
        QStringLiteral("larger than the %1 bytes a kept file may hold").arg(SharedFiles::kMaxBytes));
}

} // namespace

bool plainFileName(const QString &name)
{
    if (name.isEmpty() || name.size() > 255 || name == u"." || name == u"..")
        return false;
    // A separator anywhere refuses the name: "scan/1.pdf" fails at its slash, while "scan 1.pdf"
    // passes.
    for (const QChar c : name)
        if (c == u'/' || c == u'\\' || c.unicode() < 32 || c.unicode() == 127)
            return false;
    return true;
}

NewFileResult createNewFile(const QString &path, const QByteArray &data)
{
    // The unnamed file has to be made in the target's own folder, because a hard link cannot cross
    // file systems.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        // A file system without unnamed files: written in place.
        QFile f(path);
        // NewOnly makes the open fail when the file exists, and the exists() test then tells a
        // taken name from another failure.
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return f.exists() ? NewFileResult::Taken : NewFileResult::Failed;
        if (f.write(data) == data.size() && f.flush())
            return NewFileResult::Written;
        // This call created the file, so removing the partial copy cannot touch anyone else's and
        // frees the name for another try.
        f.remove();
        return NewFileResult::Failed;
    }
    qsizetype done = 0;
    // write may take fewer bytes than asked: with 10 bytes and 4 taken, the next round starts at
    // offset 4 and asks for 6. An interrupted call is repeated; another error, or no progress,
    // ends the loop with done short of the size.
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    int rc = -1;
    // Preset for an incomplete write, where linkat is not reached: the result is then Failed and
    // not Taken.
    int error = EIO;
    if (done == data.size()) {
        // The descriptor's entry under /proc is a link to the unnamed file; AT_SYMLINK_FOLLOW
        // makes linkat name that file and not the entry. linkat refuses an existing name with
        // EEXIST, so nothing is replaced.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        rc = ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_FOLLOW);
        // Saved before close, which may change errno.
        error = errno;
    }
    ::close(fd);
    if (rc == 0)
        return NewFileResult::Written;
    return error == EEXIST ? NewFileResult::Taken : NewFileResult::Failed;
}

// Holds the table and the column numbers of its fields, looked up once by field name so that rows
// and conditions can address columns by index.
struct SharedFiles::Impl {
    explicit Impl(store::Session &s)
        : session(s)
        , table(s, KM_SHFILE::info().store)
    {
        const abc::TableInfo &info = KM_SHFILE::info();
        auto column = [&info](const char *field) { return info.fields[info.fieldIndex(field)].firstColumn; };
        owner = column("OWNER");
        kind = column("KIND");
        name = column("NAME");
        size = column("FILE_SIZE");
        bytes = column("FILE_BLOB");
        key = info.keyIndex("PK_FILE");
    }

    store::Session &session;
    store::Table table;
    int owner, kind, name, size, bytes, key;

    // The row ids and names of an owner's files of the kind, or of the one file `name` names.
    store::Error find(const QString &ownerKey, const QString &kindKey, const QString *fileName,
        std::vector<store::SliceRow> &out)
    {
        // The owner goes in as the key value, while kind and, if given, name narrow the rows
        // found. Only the name column is asked for, so a search does not load the stored bytes;
        // callers take the row id and fetch the full row when they need it.
        std::vector<store::Condition> parts { store::Condition::compare(kind, store::Condition::Cmp::Eq, kindKey) };
        if (fileName)
            parts.push_back(store::Condition::compare(name, store::Condition::Cmp::Eq, *fileName));
        out.clear();
        return store::readKeyedIn(table, key, { store::Value(ownerKey) },
            store::Condition::join(store::Condition::Kind::And, std::move(parts)), { name }, out);
    }

    store::Row row(const QString &ownerKey, const QString &kindKey, const QString &fileName, const QByteArray &data) const
    {
        store::Row r(std::size_t(table.def().columnCount));
        // Each column first gets an empty value of its own type, so columns not set below still
        // hold text, bytes or a number as the table defines them.
        for (int c = 0; c < table.def().columnCount; ++c) {
            switch (table.def().columns[c].type) {
            case store::ColumnType::Text:
                r[std::size_t(c)] = QString();
                break;
            case store::ColumnType::Blob:
                r[std::size_t(c)] = QByteArray();
                break;
            case store::ColumnType::Real:
                r[std::size_t(c)] = 0.0;
                break;
            default:
                r[std::size_t(c)] = std::int64_t(0);
            }
        }
        r[std::size_t(owner)] = ownerKey;
        r[std::size_t(kind)] = kindKey;
        r[std::size_t(name)] = fileName;
        // Taken from the data itself, so the size and the bytes in a row agree.
        r[std::size_t(size)] = std::int64_t(data.size());
        r[std::size_t(bytes)] = data;
        return r;
    }
};

SharedFiles::SharedFiles(store::Session &session, Kind kind, const QString &database, const QString &folder)
    : m_kind(kind)
    , m_database(QDir::cleanPath(database))
    , m_folder(folder.isEmpty() ? QString() : QDir::cleanPath(folder))
    , m_inDatabase(store::serverPlace(database).has_value())
    , d(std::make_unique<Impl>(session))
{
}

SharedFiles::~SharedFiles() = default;

store::Error SharedFiles::openTable()
{
    // Callers run this before each use of the table; once it is open the call costs nothing and
    // reports success.
    if (d->table.isOpen())
        return {};
    const QString path = QDir(m_database).filePath(QString::fromUtf8(KM_SHFILE::info().file));
    store::Error e = d->table.open(path);
    // Only a missing table is created; other errors go to the caller. The test after it opens the
    // table if creating it succeeded but left it closed.
    if (e.code == store::FileNotFound)
        e = d->table.createMissing(path);
    if (e.ok() && !d->table.isOpen())
        e = d->table.open(path);
    return e;
}

QString SharedFiles::pathOf(const QString &name) const
{
    // An absolute name would come back unchanged and ignore the folder, so callers pass only names
    // that plainFileName has accepted.
    return QDir(m_folder).filePath(name);
}

store::Error SharedFiles::put(const QString &owner, const QString &name, const QByteArray &bytes)
{
    if (!plainFileName(name))
        return failure(store::InvalidFilename, name, QStringLiteral("not a plain file name"));
    if (bytes.size() > kMaxBytes)
        return tooLarge(name);
    if (!m_inDatabase) {
        // Written aside and renamed into place: a link planted under the name is replaced, never
        // followed.
        QSaveFile f(pathOf(name));
        if (!f.open(QIODevice::WriteOnly) || !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            || f.write(bytes) != bytes.size() || !f.commit())
            return failure(store::FileSystemError, pathOf(name), f.errorString());
        return {};
    }
    if (store::Error e = openTable(); !e.ok())
        return e;
    // The search and the write that depends on it share one transaction, so the choice between
    // insert and update is made in the same unit as the write. Each early return leaves before the
    // commit.
    store::Transaction unit(d->session, { d->table.path() });
    if (!unit.ok())
        return unit.error();
    std::vector<store::SliceRow> found;
    const QString kindKey = QString::fromLatin1(kindWord(m_kind));
    if (store::Error e = d->find(owner, kindKey, &name, found); !e.ok())
        return e;
    const store::Row row = d->row(owner, kindKey, name, bytes);
    // An existing file keeps its row id and has its whole row overwritten; otherwise a new row is
    // added.
    store::Error e = found.empty() ? d->table.insert(row) : d->table.update(found.front().rowid, row);
    if (!e.ok())
        return e;
    return unit.commit();
}

store::Error SharedFiles::add(const QString &owner, const QString &name, const QByteArray &bytes)
{
    if (!plainFileName(name))
        return failure(store::InvalidFilename, name, QStringLiteral("not a plain file name"));
    if (bytes.size() > kMaxBytes)
        return tooLarge(name);
    if (!m_inDatabase) {
        // Each result returns, so the database part below is not reached for a folder of files.
        // The owner plays no part here: a name used by one owner is taken for the others too.
        switch (createNewFile(pathOf(name), bytes)) {
        case NewFileResult::Written:
            return {};
        case NewFileResult::Taken:
            return failure(store::DuplicateKey, pathOf(name), QStringLiteral("the name is taken"));
        case NewFileResult::Failed:
            return failure(store::FileSystemError, pathOf(name), QStringLiteral("cannot be written"));
        }
    }
    if (store::Error e = openTable(); !e.ok())
        return e;
    // The unique key refuses a name taken meanwhile with 40.
    return d->table.insert(d->row(owner, QString::fromLatin1(kindWord(m_kind)), name, bytes));
}

QString SharedFiles::copyOut(const QString &owner, const QString &name, QString &runFolder)
{
    QByteArray bytes;
    // get also checks the name, so the path built below stays inside the new folder.
    if (!m_inDatabase || !get(owner, name, bytes).ok())
        return QString();
    // The folder is handed back through runFolder, so later calls with the same variable put their
    // copies under it.
    if (runFolder.isEmpty())
        runFolder = rt::createTempDir(QStringLiteral("outbox"));
    // A folder per file: two mails may attach files of one name.
    const QString folder = runFolder.isEmpty() ? QString() : rt::createTempDir(QStringLiteral("mail"), nullptr, runFolder);
    const QString copy = QDir(folder).filePath(name);
    if (folder.isEmpty() || createNewFile(copy, bytes) != NewFileResult::Written)
        return QString();
    return copy;
}

store::Error SharedFiles::get(const QString &owner, const QString &name, QByteArray &bytes)
{
    // Cleared first, so a failed call does not leave the caller with bytes from an earlier one.
    bytes.clear();
    if (!plainFileName(name))
        return failure(store::InvalidFilename, name, QStringLiteral("not a plain file name"));
    if (!m_inDatabase) {
        QFile f(pathOf(name));
        if (!QFileInfo(f).isFile())
            return failure(store::FileNotFound, f.fileName(), QString());
        // Tested before reading, so an oversized file is not loaded into memory. A file of exactly
        // 268435456 bytes still passes.
        if (f.size() > kMaxBytes)
            return tooLarge(f.fileName());
        if (!f.open(QIODevice::ReadOnly))
            return failure(store::FileSystemError, f.fileName(), f.errorString());
        bytes = f.readAll();
        return {};
    }
    if (store::Error e = openTable(); !e.ok())
        return e;
    std::vector<store::SliceRow> found;
    if (store::Error e = d->find(owner, QString::fromLatin1(kindWord(m_kind)), &name, found); !e.ok())
        return e;
    if (found.empty())
        return failure(store::FileNotFound, name, QString());
    store::Row row;
    // The row can disappear between the search and this read; that is reported like a file that
    // was never kept.
    if (store::Error e = d->table.get(found.front().rowid, row); !e.ok())
        return e.code == store::RecordNotFound ? failure(store::FileNotFound, name, QString()) : e;
    bytes = store::asBytes(row[std::size_t(d->bytes)]);
    return {};
}

bool SharedFiles::exists(const QString &owner, const QString &name)
{
    if (!plainFileName(name))
        return false;
    // QFileInfo::exists follows links and is false for one whose target is gone. The link still
    // occupies the name, so it is tested separately.
    if (!m_inDatabase)
        return QFileInfo::exists(pathOf(name)) || QFileInfo(pathOf(name)).isSymLink();
    std::vector<store::SliceRow> found;
    // False also when the table cannot be opened or searched, so this answer alone does not prove
    // that a name is free; add settles that when it writes.
    return openTable().ok() && d->find(owner, QString::fromLatin1(kindWord(m_kind)), &name, found).ok()
        && !found.empty();
}

store::Error SharedFiles::remove(const QString &owner, const QString &name)
{
    if (!plainFileName(name))
        return failure(store::InvalidFilename, name, QStringLiteral("not a plain file name"));
    if (!m_inDatabase) {
        // Both paths are resolved before they are compared, and a missing file or folder resolves
        // to an empty one. The slash added to the root matters: without it "/data/mail2/a" would
        // count as lying inside "/data/mail".
        const QString root = QFileInfo(m_folder).canonicalFilePath();
        const QFileInfo info(pathOf(name));
        const QString path = info.canonicalFilePath();
        // Only a regular file that resolves inside the folder.
        if (root.isEmpty() || path.isEmpty() || !info.isFile() || !path.startsWith(root + u'/'))
            return failure(store::FileNotFound, info.filePath(), QString());
        if (!QFile::remove(path))
            return failure(store::FileSystemError, path, QStringLiteral("cannot be removed"));
        return {};
    }
    if (store::Error e = openTable(); !e.ok())
        return e;
    std::vector<store::SliceRow> found;
    if (store::Error e = d->find(owner, QString::fromLatin1(kindWord(m_kind)), &name, found); !e.ok())
        return e;
    if (found.empty())
        return failure(store::FileNotFound, name, QString());
    return d->table.remove(found.front().rowid);
}

store::Error SharedFiles::list(const QString &owner, QStringList &names)
{
    names.clear();
    if (!m_inDatabase) {
        // An empty path makes QDir mean the current folder, so without this test an unset folder
        // would list unrelated files.
        if (!m_folder.isEmpty())
            names = QDir(m_folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        return {};
    }
    if (store::Error e = openTable(); !e.ok())
        return e;
    std::vector<store::SliceRow> found;
    // The null name drops the name condition, so all the owner's files of this kind are found.
    if (store::Error e = d->find(owner, QString::fromLatin1(kindWord(m_kind)), nullptr, found); !e.ok())
        return e;
    // The search asked for one column, so the first value of each row is the name.
    for (const store::SliceRow &r : found)
        names << store::asText(r.values.front());
    return {};
}

store::Error SharedFiles::removeOwner(const QString &owner, const QStringList &names)
{
    if (!m_inDatabase) {
        // A name that is gone or leads outside the folder is passed over; a file that cannot be
        // removed is reported once the others are removed.
        store::Error first;
        // Only the first real failure is kept, and the loop goes on after it: if the second of
        // three files cannot be removed, the third is still tried.
        for (const QString &name : names)
            if (plainFileName(name))
                if (store::Error e = remove(owner, name); e && e.code != store::FileNotFound && first.ok())
                    first = e;
        return first;
    }
    if (store::Error e = openTable(); !e.ok())
        return e;
    // The names argument is not used here: the rows themselves say what the owner has. Files of
    // the same owner but another kind stay.
    std::vector<store::SliceRow> found;
    if (store::Error e = d->find(owner, QString::fromLatin1(kindWord(m_kind)), nullptr, found); !e.ok())
        return e;
    if (found.empty())
        return {};
    std::vector<store::RowId> rowids;
    for (const store::SliceRow &r : found)
        rowids.push_back(r.rowid);
    // The rows go in one call by id, and an owner without files returned above as a success.
    return d->table.removeSlice(rowids);
}

store::Error SharedFiles::keepChosen(const QString &owner, const QString &path)
{
    if (!m_inDatabase)
        return {};
    const QString name = QFileInfo(path.trimmed()).fileName();
    // Opened before the old files are listed, so the removals and the new file are committed
    // together at the end. put starts its own transaction inside this one.
    store::Transaction unit(d->session);
    if (!unit.ok())
        return unit.error();
    // The owner has one such file: another one kept before goes.
    QStringList kept;
    if (store::Error e = list(owner, kept); !e.ok())
        return e;
    // A kept file of the same name stays for put to overwrite. With an empty path the name is
    // empty, matches nothing, and every kept file goes.
    for (const QString &old : kept)
        if (old != name)
            if (store::Error e = remove(owner, old); !e.ok())
                return e;
    QFile f(path.trimmed());
    // Only the last part of the path becomes the stored name: "/home/a/pic.png" is kept as
    // "pic.png".
    if (!name.isEmpty() && QFileInfo(f).isFile()) {
        if (f.size() > kMaxBytes)
            return tooLarge(f.fileName());
        if (!f.open(QIODevice::ReadOnly))
            return failure(store::FileSystemError, f.fileName(), f.errorString());
        if (store::Error e = put(owner, name, f.readAll()); !e.ok())
            return e;
    } else if (!name.isEmpty() && !kept.contains(name)) {
        // Neither here nor kept: a path of another workstation that never reached the database.
        return failure(store::FileNotFound, f.fileName(), QString());
    }
    // Also reached when the path's file is not here but its name was already kept: those bytes
    // stay and only the other files go.
    return unit.commit();
}

store::Error SharedFiles::readChosen(const QString &owner, const QString &path, QByteArray &bytes)
{
    bytes.clear();
    const QString file = path.trimmed();
    if (m_inDatabase) {
        // A missing row, or a path without a usable file name, falls through to the file on disk.
        // Success and other errors return at once, so a database failure is not hidden by a local
        // file.
        const store::Error e = get(owner, QFileInfo(file).fileName(), bytes);
        if (e.code != store::FileNotFound && e.code != store::InvalidFilename)
            return e;
    }
    QFile f(file);
    if (file.isEmpty() || !QFileInfo(f).isFile())
        return failure(store::FileNotFound, file, QString());
    if (f.size() > kMaxBytes)
        return tooLarge(file);
    if (!f.open(QIODevice::ReadOnly))
        return failure(store::FileSystemError, file, f.errorString());
    bytes = f.readAll();
    return {};
}

} // namespace kmdata
