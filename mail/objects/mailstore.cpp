/*
 * Reads mails from two stores whose tables have the same field names but different record types,
 * and hands them out as plain values. The store number picks the table; the templates headerOf,
 * partOf and walk then do the same work for either record type. Searches for a mail's parts go
 * through collect, which lets walk step along the key DK_SOID and copies each match with partOf. A
 * table that does not open looks like a mail without parts there, so callers that need the error
 * call open first.
 */
#include "mail/objects/mailstore.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/km_pmboxf.h"
#include "data/dictionary/tables/km_pmboxm.h"
#include "data/dictionary/tables/km_recmail.h"
#include "data/dictionary/tables/km_recmath.h"
#include "data/kmdata.h"
#include "data/kmoption.h"
#include "data/sharedfiles.h"
#include "data/system.h"
#include "objects/mail/mailfolders.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"

#include <QDir>
#include <QFileInfo>

#include <functional>

namespace mailstore
{

namespace
{

// Ignores case and trailing blanks, so "Ab1  " equals "AB1". It also compares type codes.
bool sameOid(const QString &a, const QString &b)
{
    return rt::clip(a).compare(rt::clip(b), Qt::CaseInsensitive) == 0;
}

template <class R> Header headerOf(const R &r)
{
    Header h;
    h.OID = r.OID.str();
    h.TYPE1 = r.TYPE1.str();
    h.MAIL_FROM = r.MAIL_FROM.str();
    h.REC_DATE_STR = r.REC_DATE_STR.str();
    h.SUBJ = r.SUBJ.str();
    h.TO_LIST = r.TO_LIST.str();
    h.FOLDER_LOC = r.FOLDER_LOC;
    return h;
}

// Copies the smallest of the stored length, BLOB_SIZE and maxBytes; a negative maxBytes sets no
// limit. With 800 bytes stored, BLOB_SIZE 600 and maxBytes 500, FILE_BLOB gets 500 bytes while
// BLOB_SIZE still says 600, so a caller can tell that content was cut.
template <class R> Part partOf(const R &r, qsizetype maxBytes)
{
    Part p;
    p.OID = r.OID.str();
    p.SOID = r.SOID.str();
    p.TYPE1 = r.TYPE1.str();
    p.FILE_ATTACH = r.FILE_ATTACH.str();
    p.BLOB_SIZE = r.BLOB_SIZE;
    qsizetype n = r.FILE_BLOB.size();
    if (p.BLOB_SIZE < static_cast<std::uint32_t>(n))
        n = p.BLOB_SIZE;
    if (maxBytes >= 0 && n > maxBytes)
        n = maxBytes;
    p.FILE_BLOB = r.FILE_BLOB.left(n);
    return p;
}

// Calls take for each matching part until it returns false. An empty type matches all parts of the
// mail, and then even a search for the first one uses the cursor below.
template <class R>
void walk(abc::FileManager &fm, const QString &messageOid, const QString &type, bool firstOnly,
    const std::function<bool(const R &)> &take)
{
    if (!GV_CHKOPEN.OPENFILE(fm).ok())
        return;
    R &r = fm.rec<R>();
    fm.clearBuffer();
    r.SOID = messageOid;
    r.TYPE1 = type;
    // The first part of a type is one keyed read: a cursor would read ahead a batch of parts, bodies
    // and all, of the mails after it.
    if (firstOnly && !type.isEmpty()) {
        if (fm.fetch("DK_SOID").ok())
            take(r);
        return;
    }
    // Starts at the key values just set and reads on in key order, so the mail's parts come one
    // after another and the first foreign SOID ends the walk.
    fm.setFrom(fm.info().keyIndex("DK_SOID"));
    while (fm.next().ok() && sameOid(r.SOID, messageOid)) {
        // Parts of one type lie together in the key, so another type means the wanted ones are
        // over. For "E" among E, E, H, W the walk stops at H.
        if (!type.isEmpty() && !sameOid(r.TYPE1, type))
            break;
        if (!take(r))
            break;
    }
}

std::vector<Part> collect(abc::Context &records, std::int16_t store, const QString &messageOid, const QString &type,
    qsizetype maxBytes, bool firstOnly)
{
    std::vector<Part> out;
    // A generic lambda, because the record type differs by store. Its result tells walk whether to
    // go on.
    auto add = [&](const auto &r) {
        out.push_back(partOf(r, maxBytes));
        return !firstOnly;
    };
    if (store == WorkgroupStore)
        walk<kmdata::KM_RECMATH_Record>(kmdata::Access_KM_RECMATH(records), messageOid, type, firstOnly, add);
    else
        walk<kmdata::KM_PMBOXF_Record>(kmdata::Access_KM_PMBOXF(records), messageOid, type, firstOnly, add);
    return out;
}

} // namespace

// Any store number other than 0 selects the personal mailbox, here and in the functions below.
abc::FileManager &headerFile(abc::Context &records, std::int16_t store)
{
    return store == WorkgroupStore ? kmdata::Access_KM_RECMAIL(records) : kmdata::Access_KM_PMBOXM(records);
}

abc::FileManager &partFile(abc::Context &records, std::int16_t store)
{
    return store == WorkgroupStore ? kmdata::Access_KM_RECMATH(records) : kmdata::Access_KM_PMBOXF(records);
}

store::Error open(abc::Context &records, std::int16_t store)
{
    if (store::Error e = GV_CHKOPEN.OPENFILE(headerFile(records, store)); !e.ok())
        return e;
    return GV_CHKOPEN.OPENFILE(partFile(records, store));
}

// The error is written only on failure; after a successful read the caller's variable keeps its
// old value.
std::optional<Header> header(abc::Context &records, std::int16_t store, const QString &oid, store::Error *error)
{
    abc::FileManager &fm = headerFile(records, store);
    store::Error e = GV_CHKOPEN.OPENFILE(fm);
    if (e.ok()) {
        // The buffer is emptied before the key is set, so nothing of the record read before
        // remains in it.
        fm.clearBuffer();
        if (store == WorkgroupStore)
            fm.rec<kmdata::KM_RECMAIL_Record>().OID = oid;
        else
            fm.rec<kmdata::KM_PMBOXM_Record>().OID = oid;
        e = fm.fetch("PK_OID");
    }
    if (!e.ok()) {
        if (error)
            *error = e;
        return std::nullopt;
    }
    return store == WorkgroupStore ? headerOf(fm.rec<kmdata::KM_RECMAIL_Record>())
                                   : headerOf(fm.rec<kmdata::KM_PMBOXM_Record>());
}

std::optional<Part> firstPart(
    abc::Context &records, std::int16_t store, const QString &messageOid, const QString &type, qsizetype maxBytes)
{
    std::vector<Part> found = collect(records, store, messageOid, type, maxBytes, true);
    if (found.empty())
        return std::nullopt;
    return std::move(found.front());
}

std::vector<Part> parts(abc::Context &records, std::int16_t store, const QString &messageOid, const QString &type)
{
    return collect(records, store, messageOid, type, -1, false);
}

// The content comes without a limit of the caller's, cut only to BLOB_SIZE.
std::optional<Part> partByOid(abc::Context &records, std::int16_t store, const QString &partOid, store::Error *error)
{
    abc::FileManager &fm = partFile(records, store);
    store::Error e = GV_CHKOPEN.OPENFILE(fm);
    if (e.ok()) {
        fm.clearBuffer();
        if (store == WorkgroupStore)
            fm.rec<kmdata::KM_RECMATH_Record>().OID = partOid;
        else
            fm.rec<kmdata::KM_PMBOXF_Record>().OID = partOid;
        e = fm.fetch("PK_OID");
    }
    if (!e.ok()) {
        if (error)
            *error = e;
        return std::nullopt;
    }
    return store == WorkgroupStore ? partOf(fm.rec<kmdata::KM_RECMATH_Record>(), -1)
                                   : partOf(fm.rec<kmdata::KM_PMBOXF_Record>(), -1);
}

Body body(abc::Context &records, std::int16_t store, const QString &messageOid, qsizetype maxChars)
{
    Body b;
    std::optional<Part> part = firstPart(records, store, messageOid, QStringLiteral("H"));
    // Set by the part's existence, not its content. An HTML part of size 0 gives html and found
    // true, size 0 and no text, and the "T" part is not looked for.
    b.html = part.has_value();
    if (!part)
        part = firstPart(records, store, messageOid, QStringLiteral("T"));
    if (!part)
        return b;
    b.found = true;
    b.size = part->BLOB_SIZE;
    // The bytes are decoded before the cut, so maxChars counts characters, while size stays the
    // stored number of bytes.
    if (part->BLOB_SIZE > 0)
        b.text = rt::clip(QString::fromUtf8(part->FILE_BLOB)).left(maxChars);
    return b;
}

// For the personal mailbox the folder is a subfolder named after the user: attachment folder
// D:/att and user USER1 give D:/att/USER1.
std::unique_ptr<kmdata::SharedFiles> attachmentFiles(abc::Context &records, std::int16_t store)
{
    if (store == WorkgroupStore)
        return kmcrm::mailAttachments(records);
    // The user's own attachment folder, where forwarded attachments are copied.
    const QString user = rt::clip(GV_CSYSTEM.UP.USERID.str());
    return std::make_unique<kmdata::SharedFiles>(records.session(), kmdata::SharedFiles::Kind::Attachment,
        QFileInfo(kmdata::Access_KM_PMBOXM(records).fileName()).absolutePath(),
        QDir(GV_CKMOPTION.attachmentFolder()).filePath(user));
}

// Both conditions are needed: a part with bytes may carry a full path as its name, and an empty
// part named "a.txt" simply has no content.
bool attachedByPath(const Part &part)
{
    return part.BLOB_SIZE == 0 && QDir::isAbsolutePath(rt::clip(part.FILE_ATTACH));
}

store::Error attachmentBytes(abc::Context &records, std::int16_t store, const Part &part, QByteArray &bytes)
{
    if (!attachedByPath(part)) {
        bytes = part.FILE_BLOB;
        return {};
    }
    // Kept files are found by the mail's OID, which the part holds in SOID, together with the
    // path.
    return attachmentFiles(records, store)->readChosen(rt::clip(part.SOID), rt::clip(part.FILE_ATTACH), bytes);
}

// With no files kept in the database this reports success, so a delete goes on to its next step.
// For the personal mailbox it works on the session of the given records, the one
// DeleteMailboxMessage opens its transaction on.
store::Error removeKeptFiles(abc::Context &records, std::int16_t store, const QString &messageOid)
{
    const std::unique_ptr<kmdata::SharedFiles> files = attachmentFiles(records, store);
    if (!files->inDatabase())
        return {};
    return files->removeOwner(rt::clip(messageOid));
}

} // namespace mailstore
