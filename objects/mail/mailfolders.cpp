#include "objects/mail/mailfolders.h"

#include "data/dictionary/tables/km_mfolder.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"

using namespace kmdata;

namespace kmcrm
{

std::int32_t nextMailFolderNo(abc::Context &db, const QString &parentPath)
{
    abc::FileManager &fm = Access_KM_MFOLDER(db);
    KM_MFOLDER_Record &row = KM_MFOLDER_RECORD(db);
    const KM_MFOLDER_Record saved = row;
    const QString parent = rt::clip(parentPath);
    fm.clearBuffer();
    row.USER_OID = "DEFAULT";
    row.NEXTLVL = parent + QStringLiteral("000");
    fm.setFrom(fm.info().keyIndex("DK_NEXTLVL"), 2);
    std::int32_t last = 0;
    while (fm.next().ok()) {
        const QString path = rt::clip(row.NEXTLVL.str());
        if (rt::clip(row.USER_OID.str()) != u"DEFAULT" || !path.startsWith(parent, Qt::CaseInsensitive))
            break;
        bool number = false;
        const int n = path.mid(parent.size(), 3).toInt(&number);
        if (!number || path.size() < parent.size() + 3)
            continue;
        // Deeper folders repeat their ancestor's number.
        if (n - last > 1)
            break;
        last = std::max(last, n);
    }
    row = saved;
    return last >= 999 ? 0 : last + 1;
}

std::int32_t GetNextMailFolderNo(abc::Context &db)
{
    return nextMailFolderNo(db, QStringLiteral("000"));
}

QString mailFolderPath(const QString &parentPath, std::int32_t number)
{
    return rt::clip(parentPath) + QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0'));
}

} // namespace kmcrm

#include "data/checkopen.h"
#include "data/dictionary/tables/km_recmail.h"
#include "data/dictionary/tables/km_recmath.h"
#include "data/kmoption.h"
#include "data/sharedfiles.h"
#include "data/system.h"
#include "platform/abc/relationmanager.h"
#include "platform/rt/date.h"
#include "platform/store/session.h"

#include <QDir>
#include <QSet>
#include <QFileInfo>

namespace kmcrm
{

namespace
{

bool openAll(abc::Context &db)
{
    for (abc::FileManager *fm : { &Access_KM_MFOLDER(db), &Access_KM_RECMAIL(db), &Access_KM_RECMATH(db) })
        if (GV_CHKOPEN.OPENFILE(*fm))
            return false;
    return true;
}

// Deletes one mail with its parts and links; the file names of its parts go to `files`. `attached`:
// the attachment files of the mails' database. `read`: the mail's buffer holds it already.
store::Error deleteMail(
    abc::Context &db, const QString &oid, QStringList &files, kmdata::SharedFiles &attached, bool read = false)
{
    abc::FileManager &parts = Access_KM_RECMATH(db);
    KM_RECMATH_Record &p = KM_RECMATH_RECORD(db);
    parts.clearBuffer();
    p.SOID = oid;
    parts.setFrom(parts.info().keyIndex("DK_SOID"), 1);
    while (parts.next().ok() && rt::clip(p.SOID.str()) == oid)
        for (const QString &name : { rt::clip(p.FILE_NAME.str()), rt::clip(p.FILE_ATTACH.str()) })
            if (!name.isEmpty())
                files << name;
    abc::FileManager &mails = Access_KM_RECMAIL(db);
    if (!read) {
        mails.clearBuffer();
        KM_RECMAIL_RECORD(db).OID = oid;
        if (const store::Error e = mails.fetch("PK_OID"); !e.ok())
            return e;
    }
    // On the server the attachment files are records of the mail's database: they go in its unit.
    if (attached.inDatabase())
        if (const store::Error e = attached.removeOwner(oid); !e.ok())
            return e;
    return Relate_KM_RECMAIL(db).deleteRecord();
}

// Only a regular file that resolves inside the attachment folder.
void removeFiles(kmdata::SharedFiles &files, const QString &oid, const QStringList &names)
{
    if (files.inDatabase() || files.folder().trimmed().isEmpty())
        return;
    (void)files.removeOwner(oid, names); // the mail is gone already: a file left behind is only space
}

} // namespace

QStringList mailsIn(abc::Context &db, std::int32_t folderNo)
{
    abc::FileManager &mails = Access_KM_RECMAIL(db);
    KM_RECMAIL_Record &m = KM_RECMAIL_RECORD(db);
    QStringList out;
    mails.clearBuffer();
    m.FOLDER_LOC = folderNo;
    mails.setFrom(mails.info().keyIndex("DK_FOLDER_LOC"), 1);
    while (mails.next().ok() && m.FOLDER_LOC == folderNo)
        out << m.OID.str();
    return out;
}

std::unique_ptr<kmdata::SharedFiles> mailAttachments(abc::Context &db)
{
    return std::make_unique<kmdata::SharedFiles>(db.session(), kmdata::SharedFiles::Kind::Attachment,
        QFileInfo(Access_KM_RECMAIL(db).fileName()).absolutePath(), GV_CKMOPTION.attachmentFolder());
}

void removeAttachmentFiles(abc::Context &db, const QString &oid, const QStringList &names)
{
    removeFiles(*mailAttachments(db), oid, names);
}

std::int32_t addMailFolder(abc::Context &db, const QString &parentPath, const QString &name, QString &error)
{
    abc::FileManager &fm = Access_KM_MFOLDER(db);
    KM_MFOLDER_Record &f = KM_MFOLDER_RECORD(db);
    if (GV_CHKOPEN.OPENFILE(fm)) {
        error = QStringLiteral("Unable to open the folder file.");
        return 0;
    }
    store::Transaction unit(db.session(), { fm.fileName() });
    if (!unit.ok()) {
        error = unit.error().text();
        return 0;
    }
    const QString parent = rt::clip(parentPath).isEmpty() ? QStringLiteral("000") : rt::clip(parentPath);
    const std::int32_t number = nextMailFolderNo(db, parent);
    if (number == 0) {
        error = QStringLiteral("This folder already holds 999 folders: no more can be added to it.");
        return 0;
    }
    fm.PRIMEFIELDS();
    f.USER_OID = "DEFAULT";
    f.FOLDER_NAME = name;
    f.LVL = parent;
    f.NEXTLVL = mailFolderPath(parent, number);
    f.TYPE1 = "2";
    f.UPDATE_BY = GV_CSYSTEM.UP.USERID;
    f.DATE_UPDATED = GV_CSYSTEM.KM.SYSDT;
    f.TIME_UPDATED = rt::clockNow();
    if (const store::Error e = fm.insert(); !e.ok()) {
        error = e.text();
        return 0;
    }
    const std::int32_t folderNo = std::int32_t(f.FOLDER_NO.scaled());
    if (const store::Error e = unit.commit(); !e.ok()) {
        error = e.text();
        return 0;
    }
    return folderNo;
}

bool deleteMailFolder(abc::Context &db, std::int32_t folderNo, QString &error, const MailDeleteStep &step)
{
    if (!openAll(db)) {
        error = QStringLiteral("Unable to open the mail store.");
        return false;
    }
    abc::FileManager &fm = Access_KM_MFOLDER(db);
    KM_MFOLDER_Record &f = KM_MFOLDER_RECORD(db);
    std::vector<std::int32_t> deleted;
    {
        store::Transaction unit(db.session(), { fm.fileName() });
        if (!unit.ok()) {
            error = unit.error().text();
            return false;
        }
        fm.clearBuffer();
        f.FOLDER_NO = folderNo;
        if (const store::Error e = fm.fetch("PK_FOLDER_NO"); !e.ok()) {
            error = e.text();
            return false;
        }
        if (rt::clip(f.TYPE1.str()) == u"1") {
            error = QStringLiteral("System folder cannot delete.");
            return false;
        }
        // The subtree: the folder and every folder whose path begins with its path.
        const QString user = f.USER_OID.str();
        const QString path = rt::clip(f.NEXTLVL.str());
        std::vector<std::pair<std::int32_t, store::RowId>> subtree { { folderNo, fm.position() } };
        fm.clearBuffer();
        f.USER_OID = user;
        f.NEXTLVL = path;
        fm.setFrom(fm.info().keyIndex("DK_NEXTLVL"), 2);
        while (fm.next().ok() && f.USER_OID.str() == user && rt::clip(f.NEXTLVL.str()).startsWith(path)) {
            const std::int32_t no = std::int32_t(f.FOLDER_NO.scaled());
            if (no != folderNo && rt::clip(f.NEXTLVL.str()).size() > path.size())
                subtree.push_back({ no, fm.position() });
        }
        for (const auto &[no, rowid] : subtree) {
            if (const store::Error e = fm.get(rowid); !e.ok()) {
                error = e.text();
                return false;
            }
            if (const store::Error e = fm.remove(); !e.ok()) {
                error = e.text();
                return false;
            }
            deleted.push_back(no);
        }
        if (const store::Error e = unit.commit(); !e.ok()) {
            error = e.text();
            return false;
        }
    }
    // The mails go a unit at a time, as emptying a folder does, so a long delete can yield and stop
    // between whole mails.
    int count = 0;
    bool goOn = true;
    for (std::int32_t no : deleted)
        if (goOn)
            emptyMailFolder(db, no, [&](int, const QString &date, const QString &subject) {
                goOn = !step || step(++count, date, subject);
                return goOn;
            });
    return true;
}

bool deleteMailForGood(abc::Context &db, const QString &oid)
{
    if (!openAll(db))
        return false;
    QStringList files;
    const std::unique_ptr<kmdata::SharedFiles> attached = mailAttachments(db);
    {
        store::Transaction unit(db.session(), { Access_KM_RECMAIL(db).fileName() });
        if (!unit.ok() || !deleteMail(db, oid, files, *attached).ok() || !unit.commit().ok())
            return false;
    }
    removeFiles(*attached, oid, files);
    return true;
}

int emptyMailFolder(abc::Context &db, std::int32_t folderNo, const MailDeleteStep &step)
{
    if (!openAll(db))
        return 0;
    // The mails are read a slice at a time from the start of the folder, where the deleted ones
    // no longer are, so the run holds a slice of ids rather than the folder's and starts at once.
    constexpr int kSlice = 50;
    abc::FileManager &mails = Access_KM_RECMAIL(db);
    KM_RECMAIL_Record &m = KM_RECMAIL_RECORD(db);
    QSet<QString> kept; // mails that could not be deleted: read past them
    QStringList previous;
    int count = 0;
    // One look at the attachment files' table for the run, not one for each mail.
    const std::unique_ptr<kmdata::SharedFiles> attached = mailAttachments(db);
    for (;;) {
        QStringList slice;
        mails.clearBuffer();
        m.FOLDER_LOC = folderNo;
        mails.setFrom(mails.info().keyIndex("DK_FOLDER_LOC"), 1);
        while (slice.size() < kSlice && mails.next().ok() && m.FOLDER_LOC == folderNo) {
            const QString oid = m.OID.str();
            // One read again after its delete is still there: it is not tried twice.
            if (previous.contains(oid))
                kept.insert(oid);
            if (!kept.contains(oid))
                slice << oid;
        }
        if (slice.isEmpty())
            return count;
        const qsizetype keptBefore = kept.size();
        for (const QString &oid : slice) {
            QStringList files;
            QString date;
            QString subject;
            {
                store::Transaction unit(db.session(), { mails.fileName() });
                if (!unit.ok()) {
                    kept.insert(oid);
                    continue;
                }
                mails.clearBuffer();
                m.OID = oid;
                // The mail read here for its date and subject is the one deleted: it is not read again.
                const bool read = mails.fetch("PK_OID").ok();
                if (read) {
                    date = rt::clip(m.REC_DATE_STR.str());
                    subject = rt::clip(m.SUBJ.str());
                }
                if (!deleteMail(db, oid, files, *attached, read).ok() || !unit.commit().ok()) {
                    files.clear();
                    kept.insert(oid);
                }
            }
            removeFiles(*attached, oid, files);
            ++count;
            if (step && !step(count, date, subject))
                return count;
        }
        // A slice none of whose mails would go: the store refuses, the rest stays whole.
        if (kept.size() - keptBefore >= slice.size())
            return count;
        previous = slice;
    }
}

} // namespace kmcrm
