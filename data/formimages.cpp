/*
 * Keeps, reads and removes image bytes under the control's number written as decimal text. Each
 * function builds its own SharedFiles on the folder of the SYSCTRL file, and the three that handle
 * bytes do nothing unless that store is in the database.
 */
#include "data/formimages.h"

#include "data/dictionary/tables/sysctrl.h"
#include "data/sharedfiles.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"

#include <QFileInfo>

namespace kmdata
{

namespace
{

QString ownerOf(std::int32_t itemNo)
{
    return QString::number(itemNo);
}

} // namespace

std::unique_ptr<SharedFiles> formImages(abc::Context &db)
{
    return std::make_unique<SharedFiles>(db.session(), SharedFiles::Kind::FormImage,
        QFileInfo(Access_SYSCTRL(db).fileName()).absolutePath(), QString());
}

store::Error keepFormImage(abc::Context &db, std::int32_t itemNo, const QString &path, std::int32_t fromItemNo)
{
    const std::unique_ptr<SharedFiles> images = formImages(db);
    if (!images->inDatabase())
        return {};
    const QString file = rt::clip(path);
    const QString name = QFileInfo(file).fileName();
    // For a copy from 7 to 12, the bytes under "7" are read first, and only then is what "12"
    // holds replaced. If "7" has none under this name, the chosen file is kept instead.
    if (fromItemNo > 0 && fromItemNo != itemNo && !name.isEmpty()) {
        QByteArray bytes;
        if (images->get(ownerOf(fromItemNo), name, bytes).ok()) {
            if (store::Error e = images->removeOwner(ownerOf(itemNo)); !e.ok())
                return e;
            return images->put(ownerOf(itemNo), name, bytes);
        }
    }
    const store::Error e = images->keepChosen(ownerOf(itemNo), file);
    // Only a missing file counts as success; other errors reach the caller.
    return e.code == store::FileNotFound ? store::Error() : e;
}

QByteArray keptFormImage(abc::Context &db, std::int32_t itemNo, const QString &path)
{
    const std::unique_ptr<SharedFiles> images = formImages(db);
    QByteArray bytes;
    const QString file = rt::clip(path);
    // A failed read also gives empty bytes, so callers cannot tell it from no image.
    if (!images->inDatabase() || file.isEmpty() || !images->readChosen(ownerOf(itemNo), file, bytes).ok())
        return QByteArray();
    return bytes;
}

store::Error removeFormImage(abc::Context &db, std::int32_t itemNo)
{
    const std::unique_ptr<SharedFiles> images = formImages(db);
    return images->inDatabase() ? images->removeOwner(ownerOf(itemNo)) : store::Error();
}

} // namespace kmdata
