/*
 * Builds a second installation beside the open one and checks how its contacts are copied into the
 * open database. SetUp fills the other installation through a context of its own, while ctx stays
 * on the open database that the assertions read. An import test makes options(), calls run() and
 * compares the result, the log and the stored records; where the source has to stay untouched,
 * snapshot() is taken before and after. The last tests check the database code and walk the wizard
 * through its steps by control name.
 */
#include "tests/sys/imports/importfixture.h"

#include "data/dictionary/tables/user_com.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/imports/installimport.h"
#include "sys/imports/installwindows.h"
#include "tests/sys/imports/importhelpers.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QTreeWidget>

#include <map>
#include <string>

namespace
{

// Another installation made by the test: its database list names "Branch" (00000007) and
// "Archive" (00000009), whose folder holds no contact tables.
class InstallImport : public ImportInstallation
{
protected:
    void SetUp() override
    {
        // The base class goes first, as the steps below use the open installation: m_dir, ctx and
        // the OIDs drawn from GV_CSYSTEM.
        ImportInstallation::SetUp();
        m_other = m_dir.filePath(QStringLiteral("other"));
        ASSERT_TRUE(QDir().mkpath(m_other + QStringLiteral("/00000007")));
        ASSERT_TRUE(QDir().mkpath(m_other + QStringLiteral("/00000009")));
        // This context is pointed at the other installation's files, table by table, through
        // make(). It is local to SetUp and so is gone before a test body runs.
        abc::Context w(kmdata::registry());
        make<kmdata::USER_COM>(w, m_other + QStringLiteral("/user_com.tps"));
        addDatabase(w, "00000009", "Archive");
        addDatabase(w, "00000007", "Branch");
        const QString data = m_other + QStringLiteral("/00000007/");
        make<kmdata::KM_CONTACT>(w, data + QStringLiteral("km_contact.tps"));
        make<kmdata::KM_COMPANY>(w, data + QStringLiteral("km_company.tps"));
        make<kmdata::HV_ADDRESS>(w, data + QStringLiteral("hv_address.tps"));
        make<kmdata::HV_COMM>(w, data + QStringLiteral("hv_comm.tps"));
        make<kmdata::HV_MADDR>(w, data + QStringLiteral("hv_maddr.tps"));
        const QString acme = addCompany(w, "Acme Source", "ACM");
        const QString known = addCompany(w, "Known Ltd", "KNO");
        // With the range A001 to A999 three of these five contacts qualify: B001 lies beyond the
        // end, and A004 belongs to module XYZ instead of MCR.
        addContact(w, "A001", "Alice Able", acme, "MCR");
        addContact(w, "A002", "Bob Baker", acme, "MCR");
        addContact(w, "A003", "Carol Known", known, "MCR");
        addContact(w, "B001", "Dan Out Of Range", QString(), "MCR");
        addContact(w, "A004", "Other Module", QString(), "XYZ");
        // The contact table is closed once Branch is filled, because the next line points the same
        // table of the same context at Archive's file.
        kmdata::Access_KM_CONTACT(w).close();
        make<kmdata::KM_CONTACT>(w, m_other + QStringLiteral("/00000009/km_contact.tps"));
        // The open database already has a company of that name.
        abc::FileManager &companies = kmdata::Access_KM_COMPANY(ctx);
        // The name differs in case from the source's "Known Ltd" and the code differs too ("HERE"
        // against "KNO"), so the import can match the two only by name, without regard to case.
        companies.PRIMEFIELDS();
        kmdata::KM_COMPANY_RECORD(ctx).COMPANY_NAME = "KNOWN LTD";
        kmdata::KM_COMPANY_RECORD(ctx).ACC_CODE = "HERE";
        ASSERT_TRUE(companies.insert().ok());
        // No OID is assigned by hand here, so the test takes the one the record holds after the
        // insert.
        m_knownHere = kmdata::KM_COMPANY_RECORD(ctx).OID.str();
    }

    template <class Table> void make(abc::Context &w, const QString &path)
    {
        // The path has to be set before create() and open(), which work on the file the context
        // holds for the table.
        w.setFileName(Table::info(), path);
        abc::FileManager &f = w.access(Table::info());
        const store::Error created = f.create();
        ASSERT_TRUE(created.ok()) << qPrintable(path + u' ' + created.text());
        const store::Error opened = f.open();
        ASSERT_TRUE(opened.ok()) << qPrintable(path + u' ' + opened.text());
    }

    void addDatabase(abc::Context &w, const char *code, const char *name)
    {
        abc::FileManager &f = kmdata::Access_USER_COM(w);
        auto &uco = kmdata::USER_COM_RECORD(w);
        // Clears what the previous call left in the shared record buffer, so that no field of
        // Archive carries over into Branch.
        f.clearBuffer();
        uco.COMPANY = QString::fromLatin1(code);
        uco.NAME1 = QString::fromLatin1(name);
        uco.OID = GV_CSYSTEM.GETOID(2);
        ASSERT_TRUE(f.insert().ok());
    }

    // A record's satellites: one business address and one e-mail address.
    void addSatellites(abc::Context &w, const QString &owner, const QString &text)
    {
        abc::FileManager &a = kmdata::Access_HV_ADDRESS(w);
        a.PRIMEFIELDS();
        kmdata::HV_ADDRESS_RECORD(w).OID = GV_CSYSTEM.GETOID(2);
        kmdata::HV_ADDRESS_RECORD(w).SOID = owner;
        kmdata::HV_ADDRESS_RECORD(w).TYPE1 = "BUSINESS";
        kmdata::HV_ADDRESS_RECORD(w).SRC_MODULE = "MCR";
        kmdata::HV_ADDRESS_RECORD(w).ADDRESS1 = text;
        ASSERT_TRUE(a.insert().ok());
        abc::FileManager &m = kmdata::Access_HV_MADDR(w);
        m.PRIMEFIELDS();
        kmdata::HV_MADDR_RECORD(w).OID = GV_CSYSTEM.GETOID(2);
        kmdata::HV_MADDR_RECORD(w).SOID = owner;
        kmdata::HV_MADDR_RECORD(w).TYPE1 = "EMAIL1";
        kmdata::HV_MADDR_RECORD(w).SRC_MODULE = "MCR";
        kmdata::HV_MADDR_RECORD(w).E_ADDRESS = text + QStringLiteral("@example.com");
        ASSERT_TRUE(m.insert().ok());
    }

    // Returns the OID that addContact() stores as the contact's COM_OID. The insert is checked
    // with EXPECT because the ASSERT macros need a function that returns void.
    QString addCompany(abc::Context &w, const char *name, const char *code)
    {
        abc::FileManager &f = kmdata::Access_KM_COMPANY(w);
        auto &kmb = kmdata::KM_COMPANY_RECORD(w);
        f.PRIMEFIELDS();
        kmb.OID = GV_CSYSTEM.GETOID(2);
        kmb.COMPANY_NAME = QString::fromLatin1(name);
        kmb.ACC_CODE = QString::fromLatin1(code);
        kmb.MARKETS = "Everywhere";
        EXPECT_TRUE(f.insert().ok());
        const QString oid = kmb.OID.str();
        addSatellites(w, oid, QString::fromLatin1(code));
        return oid;
    }

    // An empty company OID leaves the contact without a company, as for B001 and A004.
    void addContact(abc::Context &w, const char *id, const char *name, const QString &company, const char *module)
    {
        abc::FileManager &f = kmdata::Access_KM_CONTACT(w);
        auto &kmc = kmdata::KM_CONTACT_RECORD(w);
        f.PRIMEFIELDS();
        kmc.OID = GV_CSYSTEM.GETOID(2);
        kmc.ID_NO = QString::fromLatin1(id);
        kmc.NAME1 = QString::fromLatin1(name);
        kmc.JOB_TITLE = "Buyer";
        kmc.COM_OID = company;
        kmc.SRC_MODULE = QString::fromLatin1(module);
        // The status differs from the A expected after the import, which shows that it is not
        // simply copied.
        kmc.STAT = "I";
        ASSERT_TRUE(f.insert().ok());
        addSatellites(w, kmc.OID.str(), QString::fromLatin1(id));
    }

    // Every file of the other installation with its checksum. A reader of a database in WAL mode
    // leaves SQLite's index of the log beside it, and an empty log: no record goes there.
    std::string snapshot()
    {
        // Sorted by path, so two snapshots are equal whatever order the directory iterator
        // delivers the files in.
        std::map<QString, QByteArray> files;
        QDirIterator it(m_other, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.endsWith(QStringLiteral("-shm")))
                continue;
            // Records still in the log would not show in the checksum of the main file, so a log
            // that is not empty fails the test.
            if (path.endsWith(QStringLiteral("-wal"))) {
                EXPECT_EQ(QFileInfo(path).size(), 0) << qPrintable(path);
                continue;
            }
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            // The key is the path below m_other, and twelve hex digits of the SHA-256 are kept for
            // the comparison.
            files[it.filePath().mid(m_other.size())]
                = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex().left(12);
        }
        QString out;
        for (const auto &[path, hash] : files)
            out += path + u' ' + QString::fromLatin1(hash) + u'\n';
        return out.toStdString();
    }

    kmsys::InstallImportOptions options(const QString &from = QString(), const QString &to = QString())
    {
        kmsys::InstallImportOptions o;
        o.folder = m_other;
        o.database = { QStringLiteral("Branch"), QStringLiteral("00000007"), QString() };
        o.idFrom = from;
        // An empty upper bound becomes the highest contact ID, so options() without arguments
        // covers the whole source. The lower bound is passed on as given.
        o.idTo = to.isEmpty() ? kmsys::highestContactId() : to;
        o.logPath = m_dir.filePath(QStringLiteral("contact1.log"));
        return o;
    }

    kmsys::InstallImportResult run(const kmsys::InstallImportOptions &o)
    {
        // A new context for each run keeps the import apart from ctx: the assertions read what was
        // stored, not what the import left in its record buffers.
        abc::Context own(kmdata::registry());
        return kmsys::importInstallContacts(own, o, nullptr);
    }

    static QStringList log(const kmsys::InstallImportOptions &o) { return importLogTexts(o.logPath); }

    std::vector<kmdata::KM_COMPANY_Record> companiesNamed(const QString &name)
    {
        // Collects copies, since each next() refills the one record buffer. All companies are
        // walked and compared with sameKey, so the size of the result shows whether a company was
        // made twice.
        std::vector<kmdata::KM_COMPANY_Record> out;
        abc::FileManager &f = kmdata::Access_KM_COMPANY(ctx);
        auto &kmb = kmdata::KM_COMPANY_RECORD(ctx);
        f.set(f.info().keyIndex("PK_TRAN_NO"));
        while (f.next().ok())
            if (kmcrm::sameKey(kmb.COMPANY_NAME.str(), name))
                out.push_back(kmb);
        return out;
    }

    QString m_other;
    // OID of the open database's own "KNOWN LTD", to which Carol Known has to be linked.
    QString m_knownHere;
};

TEST_F(InstallImport, TheFolderCheckListsTheDatabasesByName)
{
    // The folder is accepted with and without a slash at its end. By code Branch (00000007) would
    // come first; by name Archive does.
    for (const QString &folder : QStringList { m_other, m_other + u'/' }) {
        QString message;
        const auto list = kmsys::readSourceDatabases(folder, message);
        ASSERT_TRUE(list.has_value()) << qPrintable(message);
        ASSERT_EQ(list->size(), 2u);
        EXPECT_EQ(list->at(0).QDBNAME, QStringLiteral("Archive"));
        EXPECT_EQ(list->at(1).QCOMCODE, QStringLiteral("00000007"));
    }
    QString message;
    EXPECT_FALSE(kmsys::readSourceDatabases(m_dir.filePath(QStringLiteral("nowhere")), message).has_value());
    EXPECT_EQ(message,
        QStringLiteral("Unable to find Kestrova system in the folder specified.|Folder: ")
            + m_dir.filePath(QStringLiteral("nowhere/user_com.tps")));
    // Nothing is made where there was nothing.
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(QStringLiteral("nowhere"))));
}

TEST_F(InstallImport, CopiesContactsWithTheirRecordsAndCompanies)
{
    const auto before = snapshot();
    const std::int64_t contactsBefore = contacts();
    // The upper bound A999 leaves out B001, while the empty lower bound admits A001.
    const kmsys::InstallImportOptions o = options(QString(), QStringLiteral("A999"));
    const kmsys::InstallImportResult r = run(o);
    EXPECT_TRUE(r.failure.isEmpty()) << qPrintable(r.failure);
    EXPECT_EQ(r.total, 3);
    EXPECT_EQ(contacts(), contactsBefore + 3);
    // The other installation is read, never written.
    EXPECT_EQ(snapshot(), before);

    const kmdata::KM_CONTACT_Record alice = contact(QStringLiteral("Alice Able"));
    EXPECT_EQ(alice.ID_NO.str(), QStringLiteral("A001"));
    EXPECT_EQ(alice.JOB_TITLE.str(), QStringLiteral("Buyer"));
    EXPECT_EQ(alice.STAT.str(), QStringLiteral("A"));
    EXPECT_EQ(alice.ENTERED_BY.str(), QStringLiteral("CLERK"));
    EXPECT_EQ(address(alice.OID.str(), "BUSINESS")->ADDRESS1.str(), QStringLiteral("A001"));
    EXPECT_EQ(email(alice.OID.str(), 1).value_or("(none)"), QStringLiteral("A001@example.com"));

    // Two contacts of one company share its one copy, which brings its own records.
    const auto acme = companiesNamed(QStringLiteral("Acme Source"));
    ASSERT_EQ(acme.size(), 1u);
    EXPECT_EQ(alice.COM_OID.str(), acme[0].OID.str());
    EXPECT_EQ(contact(QStringLiteral("Bob Baker")).COM_OID.str(), acme[0].OID.str());
    EXPECT_EQ(acme[0].MARKETS.str(), QStringLiteral("Everywhere"));
    EXPECT_EQ(address(acme[0].OID.str(), "BUSINESS")->ADDRESS1.str(), QStringLiteral("ACM"));

    // A company of the same name here is taken as it is, without the source's records.
    EXPECT_EQ(contact(QStringLiteral("Carol Known")).COM_OID.str(), m_knownHere);
    EXPECT_EQ(companiesNamed(QStringLiteral("Known Ltd")).size(), 1u);
    EXPECT_FALSE(address(m_knownHere, "BUSINESS").has_value());

    // Out of range, and of another module.
    EXPECT_TRUE(contactsNamed(QStringLiteral("Dan Out Of Range")).empty());
    EXPECT_TRUE(contactsNamed(QStringLiteral("Other Module")).empty());
    EXPECT_EQ(log(o).join(u'|'), QStringLiteral("Imported Alice Able|Imported Bob Baker|Imported Carol Known"));

    // A second run over the same range finds every ID taken.
    QFile::remove(o.logPath);
    const kmsys::InstallImportResult again = run(o);
    EXPECT_EQ(again.total, 0);
    EXPECT_EQ(again.refused, 3);
    EXPECT_EQ(kmsys::importDoneText(again.total, again.refused).toStdString(),
        "Import Done. Total Records=0 (3 refused; the log says why)");
    EXPECT_EQ(contacts(), contactsBefore + 3);
    EXPECT_EQ(companiesNamed(QStringLiteral("Acme Source")).size(), 1u);
    // The columns have fixed widths: A001 is followed by seven blanks, and the ten letters of
    // Alice Able are filled up with 30 blanks to 40 before the reason.
    EXPECT_EQ(log(o).value(0),
        QStringLiteral("Error. A001       Alice Able") + QString(30, u' ') + QStringLiteral(" Creates Duplicate Key"));
}

// A contact whose company, or one of whose own records, cannot be written is not kept half copied:
// the log names it and the run goes on.
TEST_F(InstallImport, AContactWhoseCompanyOrRecordsCannotBeAddedIsNotKept)
{
    const QString data = install() + QStringLiteral("00000001");
    // The first round refuses the company's insert, the second that of an e-mail address. Both
    // import A001, so the first round must leave nothing of it behind, or the second would meet a
    // duplicate instead of the failure it provokes.
    for (const char *table : { "km_company", "hv_maddr" }) {
        failInserts(data, table);
        const std::int64_t contactsBefore = contacts();
        const kmsys::InstallImportOptions o = options(QStringLiteral("A001"), QStringLiteral("A001"));
        QFile::remove(o.logPath);
        const kmsys::InstallImportResult r = run(o);
        EXPECT_EQ(r.total, 0) << table;
        EXPECT_EQ(r.refused, 1) << table;
        EXPECT_EQ(contacts(), contactsBefore) << table;
        EXPECT_TRUE(log(o).value(0).startsWith(QStringLiteral("Error. A001       Alice Able")))
            << table << ": " << qPrintable(log(o).value(0));
        // The trigger is dropped before the next round, so that each round has a single cause of
        // failure.
        EXPECT_EQ(testsupport::rawSql(data + u'/', QStringLiteral("DROP TRIGGER fail_") + QString::fromLatin1(table)), "");
    }
}

TEST_F(InstallImport, ASourceWithoutItsTablesIsNamedAndLeftAlone)
{
    const auto before = snapshot();
    kmsys::InstallImportOptions o = options();
    o.database = { QStringLiteral("Archive"), QStringLiteral("00000009"), QString() };
    const kmsys::InstallImportResult r = run(o);
    // Archive's folder has a km_contact.tps but no km_company.tps, and the failure has to name the
    // missing table.
    EXPECT_TRUE(r.failure.contains(QStringLiteral("km_company.tps"))) << qPrintable(r.failure);
    EXPECT_EQ(r.total, 0);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(InstallImport, ADatabaseCodeMustNameAFolderOfTheInstallation)
{
    // The first three codes are not eight digits, the first of them climbing out of the
    // installation's folder. The last has the right form, but no folder of that name exists.
    for (const char *code : { "../../x", "1234", "0000000A", "00000008" }) {
        QString message;
        EXPECT_FALSE(kmsys::sourceDataFolder(m_other, QString::fromLatin1(code), message).has_value()) << code;
        EXPECT_TRUE(message.startsWith(QStringLiteral("The source database has no data folder"))) << code;
    }
    QString message;
    // The slash at the end of the given folder is not doubled in the result.
    EXPECT_EQ(kmsys::sourceDataFolder(m_other + u'/', QStringLiteral("00000007"), message).value_or(QString()),
        m_other + QStringLiteral("/00000007/"));
}

TEST_F(InstallImport, TheWizardWalksItsStepsAndRunsOnce)
{
    ui::WindowContext window;
    // Takes the place of the windows the wizard opens and keeps their names, which is how the test
    // sees below that the import's process window was opened.
    ui::ScriptedWindows windows;
    auto w = kmsys::makeImportContactTps(window);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), QStringLiteral("Import Contacts (within Kestrova)"));
    EXPECT_EQ(w->fieldText(QStringLiteral("FOLDERNAME")), QDir::homePath());
    EXPECT_FALSE(w->isVisible(QStringLiteral("Finish")));
    EXPECT_FALSE(w->isEnabled(QStringLiteral("Back")));
    EXPECT_TRUE(w->setFieldText(QStringLiteral("FOLDERNAME"), m_dir.filePath(QStringLiteral("nowhere"))));
    EXPECT_TRUE(w->press(QStringLiteral("Next")));
    EXPECT_TRUE(boxes.last().text.startsWith(QStringLiteral("Unable to find Kestrova system")));
    auto *tabs = static_cast<QTabWidget *>(w->control(QStringLiteral("Tabs")));
    EXPECT_EQ(tabs->currentIndex(), 0);
    // A tab is not a way past the folder check.
    tabs->setCurrentIndex(2);
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_TRUE(w->setFieldText(QStringLiteral("FOLDERNAME"), m_other + u'/'));
    EXPECT_TRUE(w->press(QStringLiteral("Next")));
    EXPECT_EQ(tabs->currentIndex(), 1);
    auto *list = static_cast<QTreeWidget *>(w->control(QStringLiteral("DBList")));
    ASSERT_EQ(list->topLevelItemCount(), 2);
    // The list is sorted by name, so row 1 is Branch, after Archive.
    list->setCurrentItem(list->topLevelItem(1));
    EXPECT_TRUE(w->press(QStringLiteral("Next")));
    EXPECT_EQ(tabs->currentIndex(), 2);
    EXPECT_EQ(w->fieldText(QStringLiteral("DBNAME")), QStringLiteral("Branch"));
    EXPECT_TRUE(w->isVisible(QStringLiteral("Finish")));
    EXPECT_FALSE(w->isEnabled(QStringLiteral("Next")));
    EXPECT_TRUE(w->setFieldText(QStringLiteral("ID_NO1"), QStringLiteral("A002")));
    // An empty upper bound means no upper limit. From A002 on that gives A002, A003 and B001,
    // hence the three records reported below; A001 lies before the range and A004 is of another
    // module.
    EXPECT_TRUE(w->setFieldText(QStringLiteral("ID_NO2"), QString()));
    EXPECT_TRUE(w->press(QStringLiteral("Finish")));
    EXPECT_EQ(windows.opened().value(0), QStringLiteral("ImportContact_tpsProcess"));
    EXPECT_EQ(w->fieldText(QStringLiteral("MSG1")), kmsys::importDoneText(3));
    EXPECT_EQ(contactsNamed(QStringLiteral("Dan Out Of Range")).size(), 1u);
    EXPECT_TRUE(contactsNamed(QStringLiteral("Alice Able")).empty());
    // After the run Finish is disabled and Next hidden, so the same window cannot start the import
    // a second time.
    EXPECT_FALSE(w->isEnabled(QStringLiteral("Finish")));
    EXPECT_FALSE(w->isVisible(QStringLiteral("Next")));
    w->close();
}

} // namespace
