#pragma once

// The files a broadcast message attaches (KM_MSGDTL): the user's own files, named by their paths.
// With the installation on the server their bytes are also kept in the messages' database under the
// message and the path's file name, so a broadcast sent from another workstation (or the agent's)
// attaches the same files.

#include "platform/store/error.h"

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

// The message files of the database that holds KM_MSGDTL now.
std::unique_ptr<kmdata::SharedFiles> messageFiles(abc::Context &db);

// Keeps the file at `path` for the message (on the server; nothing on one workstation). A file that
// is not here is no error: the kept bytes of its name stay.
store::Error keepMessageFile(abc::Context &db, const QString &messageOid, const QString &path);

// Copies what is kept for one message's files to another (a duplicated message).
store::Error copyMessageFiles(abc::Context &db, const QString &fromOid, const QString &toOid);

// Removes what is kept of one file of the message, or with an empty path of all of them.
store::Error removeMessageFile(abc::Context &db, const QString &messageOid, const QString &path = QString());

// A path to attach: `path` when it is a file here, else on the server a copy of the kept bytes
// written into `folder` (a private folder of the run) under `name`; empty when there are none.
QString messageFileHere(abc::Context &db, const QString &messageOid, const QString &path, const QString &folder,
    const QString &name);

} // namespace kmcrm
