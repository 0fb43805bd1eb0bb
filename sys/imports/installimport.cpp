/*
 * Copies the "MCR" contacts of another installation's database, with their satellite rows and
 * companies, into the open database. The list of that installation's databases is read first. The
 * chosen entry's code is then turned into a data folder whose files are opened through a separate
 * read-only context. The import scan leaves each source contact in that context's record buffer,
 * and the copier builds the new rows from there in the open database's own buffers. A contact that
 * cannot be copied is logged and counted and the scan goes on, while a failure to open a file or
 * to write a batch ends the run.
 */
#include "sys/imports/installimport.h"

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/hv_address.h"
#include "data/dictionary/tables/hv_comm.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/user_com.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "platform/ui/process.h"
#include "sys/autono.h"
#include "sys/imports/contactimport.h"
#include "sys/imports/importbatch.h"
#include "sys/lookups/importlog.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>

using namespace kmdata;

namespace kmsys
{

namespace
{

// Selects the contacts and satellite rows to copy, compared without regard to case, and is stamped
// on every new contact.
const QString kModule = QStringLiteral("MCR");

// Lets callers append a file name directly: "/srv/km" and "/srv/km/" both give "/srv/km/".
QString withSeparator(const QString &folder)
{
    const QString clipped = rt::clip(folder);
    return clipped.endsWith(u'/') ? clipped : clipped + u'/';
}

// A context on the other installation that reads only: its session creates and writes nothing.
class SourceContext
{
public:
    SourceContext()
    {
        // Set before any table is opened, so no file of the other installation is ever opened in a
        // writing session.
        m_context.session().setReadOnly(true);
    }

    abc::Context &context() { return m_context; }

    // Names the table's file in `folder` and opens it as it stands: 0, or the error.
    store::Error open(const abc::TableInfo &table, const QString &folder, const QString &file)
    {
        // Plain concatenation: the folder must already end in a separator, as withSeparator and
        // sourceDataFolder return it.
        const QString path = folder + file;
        m_context.setFileName(table, path);
        bool exists = false;
        // Existence is tested before opening, so a missing file is reported as FileNotFound with
        // its path.
        if (store::Error e = store::tableExists(m_context.session(), path, exists))
            return e;
        if (!exists)
            return store::Error::of(store::FileNotFound, path);
        return m_context.access(table).openFile();
    }

private:
    abc::Context m_context { kmdata::registry() };
};

// Copies the owner's "MCR" satellites of one table from the source to the new owner: the error of
// a row that cannot be added, which fails the copy of its owner.
template <class Table>
store::Error copySatellites(abc::Context &src, abc::Context &db, const QString &from, const QString &to)
{
    abc::FileManager &in = src.access(Table::info());
    abc::FileManager &out = db.access(Table::info());
    auto &s = src.record<Table>();
    auto &d = db.record<Table>();
    in.clearBuffer();
    // The buffer is cleared first and the owner set after it, since this value is where the keyed
    // read starts. The key keeps an owner's rows together, so the loop can stop at the first row
    // of another owner.
    s.SOID = from;
    in.setFrom(in.info().keyIndex("PK_SOID"), 1);
    while (in.next().ok() && QString::compare(s.SOID.str(), from, Qt::CaseInsensitive) == 0) {
        // Rows of other modules lie among the owner's rows, so they are skipped and do not end the
        // loop.
        if (QString::compare(s.SRC_MODULE.str(), kModule, Qt::CaseInsensitive) != 0)
            continue;
        // The whole row is taken over, then the two identifiers are replaced: the copy gets its
        // own OID and points to the new owner. Setting them before this assignment would lose
        // them.
        d = s;
        d.OID = GV_CSYSTEM.GETOID(2);
        d.SOID = to;
        if (const store::Error e = out.insert())
            return e;
    }
    return store::Error();
}

// Serves contacts and companies alike, since the satellites know their owner only by its OID. The
// first error skips the remaining tables.
store::Error copyAllSatellites(abc::Context &src, abc::Context &db, const QString &from, const QString &to)
{
    store::Error e = copySatellites<HV_COMM>(src, db, from, to);
    if (e.ok())
        e = copySatellites<HV_ADDRESS>(src, db, from, to);
    if (e.ok())
        e = copySatellites<HV_MADDR>(src, db, from, to);
    return e;
}

// Works on the record buffers of both contexts, which must outlive it. The caller places the
// source contact in its buffer before copy(). The two record members refer to the open database's
// own buffers, so any other read or clear of those tables there changes them too.
class ContactCopier
{
public:
    ContactCopier(abc::Context &db, abc::Context &src)
        : m_db(db)
        , m_src(src)
        , m_kmc(KM_CONTACT_RECORD(db))
        , m_kmb(KM_COMPANY_RECORD(db))
    {
    }

    // The source contact in the source buffer, with its satellites and company, in one unit:
    // blank, or the error text.
    QString copy()
    {
        store::Transaction unit(m_db.session());
        if (!unit.ok())
            return unit.error().text();
        const KM_CONTACT_Record &source = KM_CONTACT_RECORD(m_src);
        abc::FileManager &contacts = Access_KM_CONTACT(m_db);

        // The transaction number is drawn inside the unit, so no other writer takes it meanwhile.
        contacts.clearBuffer();
        // Starts above the numbers in use and steps back once to reach the highest. If that is
        // 4711 the new contact gets 4712; in an empty table the step fails and the first contact
        // gets 1.
        m_kmc.TRAN_NO = rt::Decimal(99999999999LL);
        contacts.setFrom(contacts.info().keyIndex("PK_TRAN_NO"));
        const rt::Decimal highest = contacts.previous().ok() ? m_kmc.TRAN_NO.value() : rt::Decimal();
        // Overwrites the whole buffer, so the highest number had to be saved before it, and every
        // field that must differ from the source is set after it.
        m_kmc = source;
        m_kmc.TRAN_NO = highest + rt::Decimal(1);
        m_kmc.MAIL_LABEL = "Y";
        m_kmc.OID = GV_CSYSTEM.GETOID(2);
        m_kmc.SRC_MODULE = kModule;
        m_kmc.DATE_ENTERED = GV_CSYSTEM.KM.SYSDT;
        m_kmc.DATE_UPDATED = GV_CSYSTEM.KM.SYSDT;
        m_kmc.TIME_ENTERED = rt::clockNow();
        m_kmc.TIME_UPDATED = m_kmc.TIME_ENTERED;
        m_kmc.UPDATE_BY = GV_CSYSTEM.UP.USERID;
        m_kmc.ENTERED_BY = GV_CSYSTEM.UP.USERID;
        m_kmc.STAT = "A";
        if (const store::Error e = contacts.insert())
            return e.text();
        // Kept as a separate string because linkCompany clears the contact buffer and needs the
        // OID to find the row again.
        const QString contactOid = m_kmc.OID.str();
        // A contact copied without its numbers or addresses would look whole: it is not kept.
        if (const store::Error e = copyAllSatellites(m_src, m_db, source.OID.str(), contactOid))
            return e.text();
        // Comes after the insert, because linkCompany fetches the stored contact and updates it.
        if (const QString error = linkCompany(source.COM_OID.str(), contactOid); !error.isEmpty())
            return error;
        // The only commit of the unit: each error return above leaves before reaching it.
        if (const store::Error e = unit.commit())
            return e.text();
        return QString();
    }

private:
    // Links the new contact to the open database's company of its source company's name, or to a
    // copy of that company: blank, or the error text of a company that cannot be added.
    QString linkCompany(const QString &sourceCompany, const QString &contactOid)
    {
        if (rt::clip(sourceCompany).isEmpty())
            return QString();
        abc::FileManager &from = Access_KM_COMPANY(m_src);
        const KM_COMPANY_Record &source = KM_COMPANY_RECORD(m_src);
        from.clearBuffer();
        KM_COMPANY_RECORD(m_src).OID = sourceCompany;
        if (!from.fetch("PK_OID").ok())
            return QString();

        abc::FileManager &companies = Access_KM_COMPANY(m_db);
        companies.clearBuffer();
        // The name alone decides the match. A company found this way is linked as it stands, its
        // fields and satellites untouched, so several contacts of one new company create it once
        // and then share it.
        m_kmb.COMPANY_NAME = source.COMPANY_NAME.str();
        QString companyOid;
        if (companies.fetch("DK_COMPANY_NAME").ok()) {
            companyOid = m_kmb.OID.str();
        } else {
            // A new company starts from a cleared record: nothing of another company comes along.
            companies.PRIMEFIELDS();
            m_kmb.SRC_MODULE = source.SRC_MODULE;
            m_kmb.ACC_CODE = source.ACC_CODE;
            m_kmb.COMPANY_NAME = source.COMPANY_NAME;
            m_kmb.SHORT_NAME = source.SHORT_NAME;
            m_kmb.CONTACT = source.CONTACT;
            m_kmb.AREA = source.AREA;
            m_kmb.PRODUCTS = source.PRODUCTS;
            m_kmb.EMPLOYEES = source.EMPLOYEES;
            m_kmb.REVENUE = source.REVENUE;
            m_kmb.MARKETS = source.MARKETS;
            m_kmb.SYSTEM1 = source.SYSTEM1;
            m_kmb.DATE_ENTERED = GV_CSYSTEM.KM.SYSDT;
            m_kmb.DATE_UPDATED = GV_CSYSTEM.KM.SYSDT;
            m_kmb.TIME_ENTERED = rt::clockNow();
            m_kmb.TIME_UPDATED = m_kmb.TIME_ENTERED;
            m_kmb.UPDATE_BY = GV_CSYSTEM.UP.USERID;
            m_kmb.ENTERED_BY = GV_CSYSTEM.UP.USERID;
            int e = addWithAutoNumber(m_db, 1);
            // A code in use is drawn again, from a random point upwards, until a free one is found.
            const int start = int(QRandomGenerator::global()->bounded(10001));
            // Runs only while the code is taken; success or any other error ends it. With a start
            // of 9999 it tries 9999, 10000, 0, 1 and so on, so each code from 0 to 10000 comes up
            // once in the first 10001 rounds. After that n itself is used, going on with 10001,
            // 10002 and upwards.
            for (int n = 0; e == store::DuplicateKey; ++n) {
                m_kmb.ACC_CODE = QString::number(n < 10001 ? (start + n) % 10001 : n);
                e = companies.insert().code;
            }
            if (e)
                return store::errorText(e);
            companyOid = m_kmb.OID.str();
            // Done only for a company just created; an existing one keeps the satellites it has.
            if (const store::Error e = copyAllSatellites(m_src, m_db, source.OID.str(), companyOid))
                return e.text();
        }
        abc::FileManager &contacts = Access_KM_CONTACT(m_db);
        contacts.clearBuffer();
        // Set after the clear, which would wipe it. The stored row is fetched in full, so the
        // update changes only the company link.
        m_kmc.OID = contactOid;
        if (const store::Error e = contacts.fetch("PK_OID"))
            return e.text();
        m_kmc.COM_OID = companyOid;
        if (const store::Error e = contacts.update())
            return e.text();
        return QString();
    }

    abc::Context &m_db;
    abc::Context &m_src;
    KM_CONTACT_Record &m_kmc;
    KM_COMPANY_Record &m_kmb;
};

} // namespace

QString installListPath(const QString &folder)
{
    return withSeparator(folder) + QStringLiteral("user_com.tps");
}

// Stands for "no upper limit". The import recognises it by value, so a caller may pass it or leave
// the upper ID blank with the same effect.
QString highestContactId()
{
    return QString(10, QChar(255));
}

QString installImportLogPath()
{
    return QDir(GV_CSYSTEM.systemFolder()).filePath(QStringLiteral("contact1.log"));
}

// Gives either a list with at least one entry or nothing with the reason in message, which stays
// untouched on success.
std::optional<std::vector<SourceDatabase>> readSourceDatabases(const QString &folder, QString &message)
{
    const QString path = installListPath(folder);
    SourceContext src;
    // Any failure to open the list ends here with the same text, not only a missing file.
    if (src.open(USER_COM::info(), withSeparator(folder), QStringLiteral("user_com.tps"))) {
        message = QStringLiteral("Unable to find Kestrova system in the folder specified.|Folder: ") + path;
        return std::nullopt;
    }
    std::vector<SourceDatabase> list;
    abc::FileManager &users = Access_USER_COM(src.context());
    auto &uco = USER_COM_RECORD(src.context());
    users.set(users.info().keyIndex("PK_COMPANY"));
    while (users.next().ok())
        list.push_back({ rt::cutToWidth(uco.NAME1.str(), 40), uco.COMPANY.str(), uco.DATAPATH.str() });
    // Names compare by character code, so capitals sort before small letters: "Zeta" comes before
    // "alpha". Entries of equal name keep the order of the company key.
    std::stable_sort(list.begin(), list.end(),
        [](const SourceDatabase &a, const SourceDatabase &b) { return a.QDBNAME < b.QDBNAME; });
    if (list.empty()) {
        message = QStringLiteral("No database in the Kestrova system folder specified.|Folder: ") + path;
        return std::nullopt;
    }
    return list;
}

std::optional<QString> sourceDataFolder(const QString &folder, const QString &code, QString &message)
{
    static const QRegularExpression eightDigits(QStringLiteral("^[0-9]{8}$"));
    const QString clipped = rt::clip(code);
    const QString data = withSeparator(folder) + clipped + u'/';
    // The code comes from the other installation's files: it names a folder of that installation
    // and nothing else.
    const QString root = QFileInfo(withSeparator(folder)).canonicalFilePath();
    // Canonical paths have links and ".." resolved and are empty when the folder does not exist,
    // so a missing folder fails the test below, as does a link leading out of the installation.
    const QString target = QFileInfo(data).canonicalFilePath();
    // The separator added to the root makes whole folder names count: with root "/srv/km",
    // "/srv/km/00000012" passes while "/srv/km2/00000012" does not.
    if (!eightDigits.match(clipped).hasMatch() || root.isEmpty() || target.isEmpty()
        || !target.startsWith(root + u'/')) {
        message = QStringLiteral("The source database has no data folder in the installation.|Folder: ") + data;
        return std::nullopt;
    }
    return data;
}

// Ends in one of three ways: finished, cancelled, or failed with the text in result.failure. The
// counts reached so far are returned in each case.
InstallImportResult importInstallContacts(abc::Context &db, const InstallImportOptions &options, ui::Progress *progress)
{
    InstallImportResult result;
    const auto fail = [&](const QString &text) {
        result.failure = text;
        if (progress)
            progress->fail(text);
        return result;
    };
    if (progress)
        progress->setText(QStringLiteral("Import open files..."));
    QString message;
    const std::optional<QString> data = sourceDataFolder(options.folder, options.database.QCOMCODE, message);
    if (!data)
        return fail(message);
    SourceContext src;
    const std::pair<const abc::TableInfo *, const char *> sources[] = { { &KM_CONTACT::info(), "km_contact.tps" },
        { &KM_COMPANY::info(), "km_company.tps" }, { &HV_ADDRESS::info(), "hv_address.tps" },
        { &HV_COMM::info(), "hv_comm.tps" }, { &HV_MADDR::info(), "hv_maddr.tps" } };
    // All five source files must open before a file of the open database is touched, so a wrong
    // folder ends the run with nothing written.
    for (const auto &[table, file] : sources)
        if (const store::Error e = src.open(*table, *data, QString::fromLatin1(file)))
            return fail(QStringLiteral("Unable to open the source file ") + QString::fromLatin1(file)
                + QStringLiteral("|Folder: ") + *data + QStringLiteral("|Error: ") + e.text());
    for (abc::FileManager *f : { &Access_KM_CONTACT(db), &Access_KM_COMPANY(db), &Access_HV_ADDRESS(db),
             &Access_HV_COMM(db), &Access_HV_MADDR(db) })
        if (const store::Error e = GV_CHKOPEN.OPENFILE(*f, QStringLiteral("S")))
            return fail(QStringLiteral("Unable to open ") + f->fileName() + QStringLiteral("|Error: ") + e.text());
    abc::FileManager &log = openImportLog(db, options.logPath);

    const QString idTo = rt::clip(options.idTo).isEmpty() ? highestContactId() : rt::clip(options.idTo);
    // With no upper limit the comparison is dropped altogether, so an ID holding characters above
    // code 255 is not left out.
    const bool noTop = idTo == highestContactId();
    const QString idFrom = rt::clip(options.idFrom);

    abc::FileManager &in = Access_KM_CONTACT(src.context());
    const KM_CONTACT_Record &source = KM_CONTACT_RECORD(src.context());
    in.clearBuffer();
    KM_CONTACT_RECORD(src.context()).SRC_MODULE = kModule;
    in.setFrom(in.info().keyIndex("DK_SRC_MODULE"), 1);
    ContactCopier copier(db, src.context());
    ImportBatches batches(db);
    const auto writeFailure = [&](const store::Error &e) {
        return fail(QStringLiteral("Unable to write the contacts.|Error: ") + e.text());
    };
    // The key groups contacts by module, so the first other module ends the scan. The copier must
    // not read contacts through the source context: that would move this scan and replace the
    // record it is copying.
    while (in.next().ok() && QString::compare(source.SRC_MODULE.str(), kModule, Qt::CaseInsensitive) == 0) {
        if (progress && progress->isCancelled()) {
            // Leaves the loop without returning, so the final commit below still runs for the
            // contacts already imported.
            result.cancelled = true;
            break;
        }
        // Counted before the ID range is applied: 10 contacts scanned, 3 outside the range and 1
        // refused give records 10, total 6 and refused 1.
        ++result.records;
        if (progress) {
            // The fixed part takes 31 characters (10, 20 and a blank), which leaves 19 of the 50
            // for the name.
            progress->setText(QString(QStringLiteral("Importing ") + QString::number(result.total).leftJustified(20)
                                  + u' ' + source.NAME1.str())
                                  .left(50));
            progress->advance();
        }
        // Plain character order, as the IDs are stored.
        const QString id = source.ID_NO.str();
        // Both limits are included. IDs compare as text, so a range from "1" to "2" also takes in
        // "10" and "15"; a blank lower limit excludes nothing.
        if (id < idFrom || (!noTop && id > idTo))
            continue;
        if (const store::Error e = batches.begin())
            return writeFailure(e);
        const QString name = source.NAME1.str();
        // A refused contact does not stop the run; only a failing batch does.
        if (const QString error = copier.copy(); !error.isEmpty()) {
            ++result.refused;
            if (progress)
                progress->addError();
            // The ID is padded or cut to 10 characters and the name to 40, so the error text
            // starts in the same column on each line.
            batches.log(QStringLiteral("Error. ") + id.leftJustified(10, u' ', true) + u' '
                + name.leftJustified(40, u' ', true) + u' ' + error);
        } else {
            ++result.total;
            if (progress)
                progress->addSent();
            batches.log(QStringLiteral("Imported ") + name);
        }
        if (const store::Error e = batches.commit())
            return writeFailure(e);
    }
    // Reached after a full scan and after a cancel alike, and its failure is reported like that of
    // any other batch.
    if (const store::Error e = batches.commit(true))
        return writeFailure(e);
    if (progress)
        progress->setText(importDoneText(result.total, result.refused));
    log.close();
    return result;
}

} // namespace kmsys
