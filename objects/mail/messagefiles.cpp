/*
 * Keeps, copies, removes and fetches the bytes of message attachments through a SharedFiles object
 * that messageFiles() makes for each call. Where inDatabase() is false, keeping, copying and
 * removing succeed without doing anything. Bytes are filed under the clipped message id and the
 * bare file name from nameOf(), so storing and fetching must derive the name in the same way.
 */
#include "objects/mail/messagefiles.h"

#include "data/dictionary/tables/km_msgdtl.h"
#include "data/sharedfiles.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kmcrm
{

namespace
{

// Backslashes are turned round first because QFileInfo takes them as separators only on Windows;
// "C:\docs\a.pdf" gives "a.pdf" on other platforms too.
QString nameOf(const QString &path)
{
    return QFileInfo(rt::clip(path).replace(u'\\', u'/')).fileName();
}

} // namespace

std::unique_ptr<kmdata::SharedFiles> messageFiles(abc::Context &db)
{
    return std::make_unique<kmdata::SharedFiles>(db.session(), kmdata::SharedFiles::Kind::Attachment,
        QFileInfo(kmdata::Access_KM_MSGDTL(db).fileName()).absolutePath(), QString());
}

store::Error keepMessageFile(abc::Context &db, const QString &messageOid, const QString &path)
{
    const std::unique_ptr<kmdata::SharedFiles> files = messageFiles(db);
    QFile f(rt::clip(path));
    if (!files->inDatabase() || !QFileInfo(f).isFile())
        return {};
    // The size is tested before readAll(), so a file over the limit is never loaded into memory.
    if (f.size() > kmdata::SharedFiles::kMaxBytes)
        return store::Error::of(store::FileSystemError, f.fileName(), QStringLiteral("too large to keep"));
    if (!f.open(QIODevice::ReadOnly))
        return store::Error::of(store::FileSystemError, f.fileName(), f.errorString());
    return files->put(rt::clip(messageOid), nameOf(path), f.readAll());
}

store::Error copyMessageFiles(abc::Context &db, const QString &fromOid, const QString &toOid)
{
    const std::unique_ptr<kmdata::SharedFiles> files = messageFiles(db);
    if (!files->inDatabase())
        return {};
    QStringList names;
    if (store::Error e = files->list(rt::clip(fromOid), names); !e.ok())
        return e;
    // The first error ends the copy; files put before it have already been handed to the store.
    for (const QString &name : names) {
        QByteArray bytes;
        if (store::Error e = files->get(rt::clip(fromOid), name, bytes); !e.ok())
            return e;
        if (store::Error e = files->put(rt::clip(toOid), name, bytes); !e.ok())
            return e;
    }
    return {};
}

store::Error removeMessageFile(abc::Context &db, const QString &messageOid, const QString &path)
{
    const std::unique_ptr<kmdata::SharedFiles> files = messageFiles(db);
    if (!files->inDatabase())
        return {};
    if (rt::clip(path).isEmpty())
        return files->removeOwner(rt::clip(messageOid));
    const store::Error e = files->remove(rt::clip(messageOid), nameOf(path));
    // A file that was never kept, or a name the store does not accept, leaves nothing to remove
    // and so counts as success.
    return e.code == store::FileNotFound || e.code == store::InvalidFilename ? store::Error() : e;
}

QString messageFileHere(abc::Context &db, const QString &messageOid, const QString &path, const QString &folder,
    const QString &name)
{
    if (QFileInfo(rt::clip(path)).isFile())
        return rt::clip(path);
    const std::unique_ptr<kmdata::SharedFiles> files = messageFiles(db);
    QByteArray bytes;
    // The bytes are fetched only when there is a database to ask and a folder to write to.
    if (!files->inDatabase() || folder.isEmpty()
        || !files->get(rt::clip(messageOid), nameOf(path), bytes).ok())
        return QString();
    const QString target = QDir(folder).filePath(name);
    if (kmdata::createNewFile(target, bytes) != kmdata::NewFileResult::Written)
        return QString();
    return target;
}

} // namespace kmcrm
