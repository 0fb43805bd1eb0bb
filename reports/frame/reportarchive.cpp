/*
 * Keeps finished reports in two tables: one header record for each report, and one item record
 * holding the bytes of each page file, tied to the header by SOID. Each public function opens a
 * context of its own and passes through openArchive, which names the table files before opening
 * them. Storing adds the header and its items in one transaction, then writes the totals into the
 * header. Viewing goes the other way: the items are decoded into page files in a spool folder, and
 * the resulting page set is given to a previewer.
 */
#include "reports/frame/reportarchive.h"

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/user_rpt.h"
#include "data/dictionary/tables/user_rptitem.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/relationmanager.h"
#include "platform/rt/messages.h"
#include "platform/store/session.h"
#include "reports/frame/previewer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace
{

using kmdata::USER_RPT_Record;
using kmdata::USER_RPTITEM_Record;

// The archive lies in the installation folder, shared by all databases.
void nameArchiveFiles()
{
    // The names are set anew at each opening, so they follow the current INSTALL_DIR. They must be
    // set before the tables are opened.
    const QString install = GV_CSYSTEM.KM.INSTALL_DIR;
    kmdata::GV_FP_USER_RPT = QDir(install).filePath(QStringLiteral("user_rpt.tps"));
    kmdata::GV_FP_USER_RPTITEM = QDir(install).filePath(QStringLiteral("user_rptitem.tps"));
}

// Succeeds only when both tables are open; if the header table fails, the item table is not tried.
bool openArchive(abc::Context &context)
{
    nameArchiveFiles();
    return GV_CHKOPEN.OPENFILE(kmdata::Access_USER_RPT(context), QStringLiteral("S")).ok()
        && GV_CHKOPEN.OPENFILE(kmdata::Access_USER_RPTITEM(context), QStringLiteral("S")).ok();
}

// Shows the wait cursor for as long as the object lives, so that each return of the caller
// restores it. Override cursors belong to QApplication, and a process running a plain
// QCoreApplication, or none, skips both calls.
class BusyCursor
{
public:
    BusyCursor()
    {
        if (qobject_cast<QApplication *>(QCoreApplication::instance()))
            QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~BusyCursor()
    {
        if (qobject_cast<QApplication *>(QCoreApplication::instance()))
            QApplication::restoreOverrideCursor();
    }
};

// Finds a header by its id and leaves it in the table's record buffer, where callers read, change
// or delete it. The buffer is cleared first, so references into it lose their former values.
bool fetchHeader(abc::Context &context, const QString &oid)
{
    abc::FileManager &headers = kmdata::Access_USER_RPT(context);
    headers.clearBuffer();
    headers.rec<USER_RPT_Record>().OID = oid;
    return headers.fetch("PK_OID").ok();
}

} // namespace

int SF_RPTTOARCHIVE(const QStringList &pageFiles, const QString &description)
{
    BusyCursor busy;
    QStringList files;
    for (const QString &f : pageFiles) {
        // The list ends at the first blank entry: "a", "", "b" archives only "a".
        if (f.trimmed().isEmpty())
            break;
        files << f.trimmed();
    }
    // Only the first file is tested here. A later one that cannot be opened is told in the loop
    // and skipped.
    if (files.isEmpty() || !QFileInfo(files.first()).isFile())
        return 0;
    // 2000 pages pass and 2001 are refused, before the tables are touched.
    if (files.size() > kArchivePageLimit) {
        rt::message(QStringLiteral("A report archive holds at most %1 pages.|This report has %2 pages: "
                                   "choose a range of pages and save again.")
                        .arg(kArchivePageLimit)
                        .arg(files.size()),
            rt::kInformationWindow, rt::Icon::Exclamation);
        return 0;
    }

    abc::Context context(kmdata::registry());
    if (!openArchive(context))
        return 0;
    abc::FileManager &headers = kmdata::Access_USER_RPT(context);
    abc::FileManager &items = kmdata::Access_USER_RPTITEM(context);
    // Header and items go in together: a return before the commit leaves the whole unit to be
    // rolled back.
    store::Transaction tx(context.session());

    headers.PRIMEFIELDS();
    auto &h = headers.rec<USER_RPT_Record>();
    h.OID = GV_CSYSTEM.GETOID(2);
    h.DESC1 = description.left(100);
    h.RPT_TYPE = 1;
    h.USER_COMPANY = GV_CSYSTEM.KM.COMPANY.str();
    h.DATE_CREATED = rt::today();
    h.TIME_CREATED = rt::clockNow();
    h.CREATED_BY = GV_CSYSTEM.UP.USERID.str();
    h.USER_OID = GV_CSYSTEM.UP.OID.str();
    h.FROM_OID = QString();
    if (!headers.insert().ok()) {
        GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to add archive file"), &headers);
        return 0;
    }
    // The id is copied out because h refers to the record buffer, which fetchHeader clears further
    // down.
    const QString headerOid = h.OID.str();

    int stored = 0;
    qint64 totalSize = 0;
    for (int i = 0; i < files.size(); ++i) {
        const QString &path = files[i];
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            rt::message(
                path + QStringLiteral(" was not saved -  ERRORCODE: %1;").arg(int(file.error())) + file.errorString(),
                rt::kInformationWindow, rt::Icon::Warning);
            continue;
        }
        const QByteArray bytes = file.readAll();
        items.PRIMEFIELDS();
        auto &r = items.rec<USER_RPTITEM_Record>();
        r.OID = GV_CSYSTEM.GETOID(2);
        r.SOID = headerOid;
        r.FILE_TYPE = 1;
        // Only the last extension is replaced: "page.01.tmp" is stored as "page.01.kpg".
        r.FILE_NAME = QFileInfo(path).completeBaseName() + QStringLiteral(".kpg");
        r.FILE_EXT = QStringLiteral("kpg");
        r.FILE_SIZE = std::int32_t(bytes.size());
        // The number follows the place in the list and not the count stored. If the second of
        // three files cannot be opened, the items carry 1 and 3 and the total is 2.
        r.SEQ = i + 1;
        r.FILE_BLOB = bytes;
        if (!items.insert().ok()) {
            GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to add archive file item"), &items);
            continue;
        }
        ++stored;
        totalSize += bytes.size();
    }
    // The totals are known only after the loop, so the header is fetched again and updated inside
    // the same transaction.
    if (fetchHeader(context, headerOid)) {
        headers.rec<USER_RPT_Record>().TOT_PAGES = stored;
        // The sum is kept in 64 bits and capped for the 32-bit field: 3,000,000,000 bytes are
        // recorded as 2,147,483,647.
        headers.rec<USER_RPT_Record>().TOT_SIZE = std::int32_t(std::min<qint64>(totalSize, INT32_MAX));
        if (!headers.update().ok()) {
            GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to add archive file"), &headers);
            return 0; // the unit rolls back
        }
    }
    if (!tx.commit().ok()) {
        GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to add archive file"), &headers);
        return 0;
    }
    // The count is told and returned only once the commit has succeeded.
    if (stored > 0)
        rt::message(QStringLiteral("Report page archived = %1").arg(stored), rt::kInformationWindow);
    return stored;
}

std::vector<ArchivedReport> archivedReports(const QString &userOid)
{
    std::vector<ArchivedReport> list;
    abc::Context context(kmdata::registry());
    if (!openArchive(context))
        return list;
    abc::FileManager &headers = kmdata::Access_USER_RPT(context);
    headers.clearBuffer();
    headers.rec<USER_RPT_Record>().USER_OID = userOid;
    // Starts at the first record of this owner, matching one component of the key. Reading then
    // runs on into the next owner's records, so the loop has to compare USER_OID and stop by
    // itself.
    headers.setFrom(kmdata::USER_RPT::info().keyIndex("DK_CREATED_BY"), 1);
    while (headers.next().ok()) {
        const auto &h = headers.rec<USER_RPT_Record>();
        if (h.USER_OID.str() != userOid)
            break;
        list.push_back(
            { h.OID.str(), h.DESC1.str(), h.CREATED_BY.str(), h.NOTES.str(), h.DATE_CREATED, h.TIME_CREATED });
    }
    return list;
}

// Fails as a whole only when the tables, the header or the spool folder cannot be had. Single bad
// pages are left out, so a successful result can still be an empty set.
report::Result<report::PageSet> restoreArchivedReport(const QString &headerOid)
{
    abc::Context context(kmdata::registry());
    if (!openArchive(context) || !fetchHeader(context, headerOid))
        return report::makeError(QStringLiteral("Unable to create report archive for preview."));
    auto folder = report::SpoolFolder::create();
    if (!folder.ok())
        return folder.error();
    abc::FileManager &items = kmdata::Access_USER_RPTITEM(context);
    items.clearBuffer();
    items.rec<USER_RPTITEM_Record>().SOID = headerOid;
    items.rec<USER_RPTITEM_Record>().FILE_TYPE = 1;
    // The start is fixed by two key components, the header's id and the file type. The loop ends
    // at the first record that differs in either.
    items.setFrom(kmdata::USER_RPTITEM::info().keyIndex("DK_SOID"), 2);
    QStringList files;
    while (items.next().ok()) {
        const auto &r = items.rec<USER_RPTITEM_Record>();
        if (r.SOID.str() != headerOid || r.FILE_TYPE != 1)
            break;
        // The stored bytes must be a page of ours before they go back onto disk as one.
        const QString target = folder.value()->pagePath(files.size() + 1);
        report::Result<report::Page> page = report::decodePage(r.FILE_BLOB, r.FILE_NAME.str());
        // A page that did not decode is not written; its decoding error is reported instead.
        report::Error e = page.ok() ? report::writePageFile(target, page.value()) : page.error();
        if (e) {
            rt::message(QStringLiteral("Unable to create report archive for preview.| ERRORCODE: 1;") + e.text,
                rt::kInformationWindow, rt::Icon::Warning);
            continue;
        }
        // The target name is numbered from the pages kept so far, so a bad page leaves no gap: if
        // the second of three fails, the third is written as number 2.
        files << target;
    }
    return report::PageSet(folder.value(), files);
}

bool deleteArchivedReport(const QString &headerOid)
{
    abc::Context context(kmdata::registry());
    // The fetch does more than test that the header exists: it loads the record that the delete
    // below acts on.
    if (!openArchive(context) || !fetchHeader(context, headerOid))
        return false;
    // The header goes with its pages, by the relation's cascading delete, in one transaction.
    return kmdata::Relate_USER_RPT(context).deleteRecord().ok();
}

bool updateArchivedReport(const QString &headerOid, const QString &description, const QString &notes)
{
    abc::Context context(kmdata::registry());
    if (!openArchive(context) || !fetchHeader(context, headerOid))
        return false;
    abc::FileManager &headers = kmdata::Access_USER_RPT(context);
    auto &h = headers.rec<USER_RPT_Record>();
    // Both texts are cut to 100 and 2000 characters before the update, the description to the same
    // length as when it was stored.
    h.DESC1 = description.left(100);
    h.NOTES = notes.left(2000);
    if (headers.update().ok())
        return true;
    GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to change archive file"), &headers);
    return false;
}

void SF_ViewReportArchive(const QString &headerOid)
{
    QString title;
    {
        // The block ends this context before restoreArchivedReport opens its own. If the header is
        // not found, the title stays empty and the restore below gives the error.
        abc::Context context(kmdata::registry());
        if (openArchive(context) && fetchHeader(context, headerOid))
            title = kmdata::Access_USER_RPT(context).rec<USER_RPT_Record>().DESC1.str();
    }
    report::Result<report::PageSet> pages = restoreArchivedReport(headerOid);
    if (!pages.ok()) {
        rt::message(pages.error().text, pages.error().title, rt::Icon::Warning);
        return;
    }
    // An empty set opens no previewer; pages that failed were already told during the restore.
    if (pages->isEmpty())
        return;
    CRPTPREVIEWER previewer;
    previewer.SHOWSAVETOTEXT = true;
    previewer.SHOWSAVETOIMAGE = true;
    previewer.USERID = GV_CSYSTEM.UP.USERID.str();
    previewer.COMPANY = GV_CSYSTEM.KM.COMPANY.str();
    previewer.RUNTIMEVER = QStringLiteral("6200");
    previewer.PREVIEW(title, QStringLiteral("Zoom (100%)"), pages.value(), true);
}
