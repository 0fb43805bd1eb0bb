/*
 * Finds a user's KM_CTRL row by type and user id and leaves it in the context's record buffer,
 * where the writer's callback then edits it before the update or insert.
 */
#include "sys/userrecord.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/store/error.h"

namespace kmsys
{

bool fetchUserRecord(abc::Context &db, const QString &type, const QString &userId)
{
    abc::FileManager &file = kmdata::Access_KM_CTRL(db);
    if (!file.isOpen() && !GV_CHKOPEN.OPENFILE(file).ok())
        return false;
    auto &rec = kmdata::KM_CTRL_RECORD(db);
    file.clearBuffer();
    rec.TYPE1 = type;
    rec.CODESTR = userId;
    return file.fetch("PK_TYPE1").ok();
}

store::Error writeUserRecord(abc::Context &db, const QString &type, const QString &userId,
    const std::function<void(kmdata::KM_CTRL_Record &)> &change)
{
    abc::FileManager &file = kmdata::Access_KM_CTRL(db);
    if (!file.isOpen())
        if (store::Error e = GV_CHKOPEN.OPENFILE(file))
            return e;
    auto &rec = kmdata::KM_CTRL_RECORD(db);
    // The callback can run twice, so it must be repeatable: on attempt 0 the row is missing and
    // the insert meets a duplicate, then attempt 1 fetches the other window's row and updates it.
    // A second duplicate ends the loop.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (fetchUserRecord(db, type, userId)) {
            change(rec);
            return file.update();
        }
        file.clearBuffer();
        rec.OID = GV_CSYSTEM.GETOID(2);
        rec.TYPE1 = type;
        rec.CODESTR = userId;
        change(rec);
        const store::Error e = file.insert();
        if (e.code != store::DuplicateKey)
            return e;
    }
    return store::Error::of(store::DuplicateKey, file.fileName());
}

} // namespace kmsys
