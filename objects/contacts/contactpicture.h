#pragma once

// A contact's picture: the user's own file that the contact names (PICTUREFILENAME). With the
// installation on the server its bytes are also kept in the contacts' database, so that another
// workstation, which cannot reach the path, shows the same picture.

#include "platform/store/error.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace abc
{
class Context;
}

namespace kmdata
{
class SharedFiles;
}

namespace kmcrm
{

// The contacts' pictures of the database that holds KM_CONTACT now.
std::unique_ptr<kmdata::SharedFiles> contactPictures(abc::Context &db);

// Keeps the picture the contact names now, inside the caller's unit (on the server; nothing on one
// workstation). A picture file that is nowhere is no error: the contact shows none, as it would here.
store::Error keepContactPicture(abc::Context &db, const QString &contactOid, const QString &path);

// The bytes of the contact's picture; empty when there is none.
QByteArray contactPicture(abc::Context &db, const QString &contactOid, const QString &path);

// Copies what is kept of one contact's picture to another (a duplicated contact).
store::Error copyContactPicture(abc::Context &db, const QString &fromOid, const QString &toOid);

// Removes what is kept of the contact's picture (with the contact, inside its unit).
store::Error removeContactPicture(abc::Context &db, const QString &contactOid);

} // namespace kmcrm
