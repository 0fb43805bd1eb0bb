#pragma once

#include "platform/store/error.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace abc
{
class Context;
class FileManager;
} // namespace abc

namespace kmdata
{
class SharedFiles;
}

// The two mail stores the message windows read: the e-mail centre's (store 0: KM_RECMAIL and its
// parts KM_RECMATH) and the user's personal mailbox (store 1: KM_PMBOXM and KM_PMBOXF). Both have
// the same field names; these read them into plain values.
namespace mailstore
{

enum Store : std::int16_t { WorkgroupStore = 0, PersonalStore = 1 };

struct Header {
    QString OID;
    QString TYPE1;
    QString MAIL_FROM;
    QString REC_DATE_STR;
    QString SUBJ;
    QString TO_LIST;
    std::int32_t FOLDER_LOC = 0;
};

struct Part {
    QString OID;
    QString SOID;
    QString TYPE1;
    QString FILE_ATTACH;
    std::uint32_t BLOB_SIZE = 0;
    QByteArray FILE_BLOB; // cut to BLOB_SIZE when that is smaller
};

abc::FileManager &headerFile(abc::Context &records, std::int16_t store);
abc::FileManager &partFile(abc::Context &records, std::int16_t store);

// Opens the store's header and part tables; the error of the first that does not open.
store::Error open(abc::Context &records, std::int16_t store);

// The header by its OID; nullopt (and the error) when it cannot be read.
std::optional<Header> header(
    abc::Context &records, std::int16_t store, const QString &oid, store::Error *error = nullptr);

// The first part of a type through DK_SOID, at most `maxBytes` of its content read.
std::optional<Part> firstPart(
    abc::Context &records, std::int16_t store, const QString &messageOid, const QString &type, qsizetype maxBytes = -1);
// Every part of a type ("" for all), in key order.
std::vector<Part> parts(abc::Context &records, std::int16_t store, const QString &messageOid, const QString &type);
// A part by its own OID.
std::optional<Part> partByOid(
    abc::Context &records, std::int16_t store, const QString &partOid, store::Error *error = nullptr);

// The body as the viewer and print find it: the HTML part first (an empty one ends the search),
// else the text part. Text is read as UTF-8, trailing blanks removed.
struct Body {
    bool html = false;
    bool found = false;
    std::uint32_t size = 0;
    QString text;
};
Body body(abc::Context &records, std::int16_t store, const QString &messageOid, qsizetype maxChars = 1000000);

// The files a mail the user wrote attaches by their paths. With the installation on the server their
// bytes are kept in the store's database under the mail and the path's file name, so the mail is
// sent, saved or forwarded from any workstation; on one workstation the paths are the files.
std::unique_ptr<kmdata::SharedFiles> attachmentFiles(abc::Context &records, std::int16_t store);

// Whether an attachment part names its file by a path (a written mail's) rather than holding the
// bytes itself (a received mail's).
bool attachedByPath(const Part &part);

// The bytes of an attachment part: its own, or for a file named by its path the bytes kept with the
// mail, else the file at the path (2 when there is neither).
store::Error attachmentBytes(abc::Context &records, std::int16_t store, const Part &part, QByteArray &bytes);

// Removes what is kept of a mail's files with the mail (inside its unit); nothing on one
// workstation, where the paths are the user's own files.
store::Error removeKeptFiles(abc::Context &records, std::int16_t store, const QString &messageOid);

} // namespace mailstore
