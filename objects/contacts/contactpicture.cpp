/*
 * Stores, reads, copies and removes the kept bytes of a contact's picture through a SharedFiles
 * object built afresh for each call. The OIDs are clipped first, so a blank-padded OID and its
 * plain form name the same owner. No function here begins or ends a transaction, so the writes
 * belong to whatever unit the caller has open.
 */
#include "objects/contacts/contactpicture.h"

#include "data/dictionary/tables/km_contact.h"
#include "data/sharedfiles.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"

#include <QFileInfo>
#include <QStringList>

namespace kmcrm
{

std::unique_ptr<kmdata::SharedFiles> contactPictures(abc::Context &db)
{
    return std::make_unique<kmdata::SharedFiles>(db.session(), kmdata::SharedFiles::Kind::Picture,
        QFileInfo(kmdata::Access_KM_CONTACT(db).fileName()).absolutePath(), QString());
}

store::Error keepContactPicture(abc::Context &db, const QString &contactOid, const QString &path)
{
    const QString file = rt::clip(path);
    const store::Error e = contactPictures(db)->keepChosen(rt::clip(contactOid), file);
    // Only FileNotFound becomes success, so a lost picture file cannot fail the contact's save;
    // other errors go back to the caller.
    return e.code == store::FileNotFound ? store::Error() : e;
}

QByteArray contactPicture(abc::Context &db, const QString &contactOid, const QString &path)
{
    const QString file = rt::clip(path);
    QByteArray bytes;
    // A failed read gives the same empty result as a blank path, so callers cannot tell the two
    // apart.
    if (file.isEmpty() || !contactPictures(db)->readChosen(rt::clip(contactOid), file, bytes).ok())
        return QByteArray();
    return bytes;
}

store::Error copyContactPicture(abc::Context &db, const QString &fromOid, const QString &toOid)
{
    const std::unique_ptr<kmdata::SharedFiles> pictures = contactPictures(db);
    QStringList names;
    if (!pictures->inDatabase())
        return {};
    // With nothing kept for the source, e is ok and the copy counts as done; names.front() below
    // relies on this check.
    if (store::Error e = pictures->list(rt::clip(fromOid), names); !e.ok() || names.isEmpty())
        return e;
    QByteArray bytes;
    if (store::Error e = pictures->get(rt::clip(fromOid), names.front(), bytes); !e.ok())
        return e;
    return pictures->put(rt::clip(toOid), names.front(), bytes);
}

store::Error removeContactPicture(abc::Context &db, const QString &contactOid)
{
    const std::unique_ptr<kmdata::SharedFiles> pictures = contactPictures(db);
    return pictures->inDatabase() ? pictures->removeOwner(rt::clip(contactOid)) : store::Error();
}

} // namespace kmcrm
