#include "tests/sys/imports/importfixture.h"

#include "data/kmoption.h"
#include "platform/store/table.h"
#include "sys/lookups/importlog.h"
#include "tests/support/rawsql.h"
#include "tests/support/statementcount.h"

#include <QFile>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <set>
#include <thread>

namespace
{

using ContactImport = ImportInstallation;

std::int64_t categoriesNamed(abc::Context &db, const QString &description)
{
    abc::FileManager &f = kmdata::Access_KM_CTRL(db);
    auto &rec = kmdata::KM_CTRL_RECORD(db);
    f.set(f.info().keyIndex("PK_TYPE1"));
    std::int64_t n = 0;
    while (f.next().ok())
        if (rec.TYPE1 == "MD1" && kmcrm::sameKey(rec.DESC1.str(), description))
            ++n;
    return n;
}

TEST_F(ContactImport, ImportsEachLineWithItsRecordsAndLogsIt)
{
    const QString path = writeFile(QStringLiteral("contacts.csv"),
        "1,\"Smith, John\",js@example.com,Acme,1 High St,Leeds,blue\r\n"
        "2,Jones,,ACME,,,\r\n"
        "3,\"Brown \"\"Bob\"\"\",bb@example.com,Zenith,\"2 Low St, back door\",York,\r\n");
    const std::int64_t companiesBefore = count(kmdata::Access_KM_COMPANY(ctx));
    const std::int64_t contactsBefore = contacts();
    const kmsys::ContactImportOptions o = csv(path);
    const kmsys::ContactImportResult r = run(o);
    EXPECT_TRUE(r.failure.isEmpty()) << qPrintable(r.failure);
    EXPECT_EQ(r.total, 3);
    EXPECT_EQ(contacts(), contactsBefore + 3);
    EXPECT_EQ(kmsys::importDoneText(r.total), QStringLiteral("Import Done. Total Records=3") + QString(19, u' '));

    const kmdata::KM_CONTACT_Record smith = contact(QStringLiteral("Smith, John"));
    EXPECT_EQ(smith.ID_NO.str(), QStringLiteral("1"));
    EXPECT_EQ(smith.SRC_MODULE.str(), QStringLiteral("MCR"));
    EXPECT_EQ(smith.ENTERED_BY.str(), QStringLiteral("CLERK"));
    EXPECT_EQ(smith.STAT.str(), QStringLiteral("A"));
    EXPECT_EQ(smith.MAIL_LABEL.str(), QStringLiteral("Y"));
    EXPECT_EQ(smith.GENDER.str(), QStringLiteral("M"));
    EXPECT_EQ(email(smith.OID.str(), 1).value_or("(none)"), QStringLiteral("js@example.com"));
    const auto business = address(smith.OID.str(), "BUSINESS");
    ASSERT_TRUE(business.has_value());
    EXPECT_EQ(business->ADDRESS1.str(), QStringLiteral("1 High St"));
    EXPECT_EQ(business->CITY.str(), QStringLiteral("Leeds"));
    EXPECT_EQ(business->COUNTRY.str(), GV_CSYSTEM.FM.DEF_COUNTRY.str());
    EXPECT_EQ(userFields(smith.OID.str())->USER01.str(), QStringLiteral("blue"));

    // A line without an e-mail address still gets its first address, blank, and a home address.
    const kmdata::KM_CONTACT_Record jones = contact(QStringLiteral("Jones"));
    EXPECT_EQ(email(jones.OID.str(), 1).value_or("(none)"), QString());
    const auto home = address(jones.OID.str(), "HOME");
    ASSERT_TRUE(home.has_value());
    EXPECT_EQ(home->COUNTRY.str(), GV_CSYSTEM.FM.DEF_COUNTRY.str());
    EXPECT_TRUE(comm(jones.OID.str()).has_value());

    const kmdata::KM_CONTACT_Record brown = contact(QStringLiteral("Brown \"Bob\""));
    EXPECT_EQ(address(brown.OID.str(), "BUSINESS")->ADDRESS1.str(), QStringLiteral("2 Low St, back door"));

    // "ACME" finds the company the first line added; "Zenith" is added.
    EXPECT_EQ(count(kmdata::Access_KM_COMPANY(ctx)), companiesBefore + 2);
    EXPECT_FALSE(smith.COM_OID.isBlank());
    EXPECT_EQ(jones.COM_OID.str(), smith.COM_OID.str());
    EXPECT_NE(brown.COM_OID.str(), smith.COM_OID.str());

    EXPECT_EQ(logTexts(o).join(u'|').toStdString(), "Imported Smith, John|Imported Jones|Imported Brown \"Bob\"");
}

TEST_F(ContactImport, RefusedLinesAreLoggedAndNotCounted)
{
    const QString path = writeFile(QStringLiteral("bad.csv"),
        "4,Smith, John,x@example.com\n"
        "5,,nobody@example.com\n"
        "no separator here\n");
    kmsys::ContactImportOptions o = csv(path);
    const kmsys::ContactImportResult r = run(o);
    EXPECT_EQ(r.total, 1);
    // Unquoted, the comma ends the name.
    EXPECT_EQ(contact(QStringLiteral("Smith")).ID_NO.str(), QStringLiteral("4"));
    EXPECT_EQ(logTexts(o).join(u'|').toStdString(),
        "Imported Smith|Import error. 5,,nobody@example.com: No contact name|"
        "Import error. no separator here: No field separator , in import line");

    // A refused record longer than a log line is quoted whole over the lines after it.
    QByteArray tale = "6,,\"";
    for (int i = 0; i < 16; ++i)
        tale += "Once upon a time ";
    tale += "the end\"\n";
    const kmsys::ContactImportOptions t = csv(writeFile(QStringLiteral("long.csv"), tale));
    QFile::remove(t.logPath);
    EXPECT_EQ(run(t).total, 0);
    const QStringList pieces = logTexts(t);
    ASSERT_EQ(pieces.size(), 2) << pieces.join(u'|').toStdString();
    EXPECT_EQ(pieces.join(u' '), QStringLiteral("Import error. ") + QString::fromLatin1(tale.trimmed())
            + QStringLiteral(": No contact name"));

    // First and last name without a name mapped: no contact name either.
    o.layout.columns[1] = 0;
    o.layout.columns[16] = 2; // "17. Last Name"
    o.layout.columns[62] = 3; // "18. First Name"
    QFile::remove(o.logPath);
    EXPECT_EQ(run(o).total, 0);
    EXPECT_TRUE(logTexts(o).value(0).endsWith(QStringLiteral(": No contact name")))
        << logTexts(o).join(u'|').toStdString();
}

// A quote left open, a stray byte and a NUL are faults of their own lines: every other line is
// imported as it stands, a NUL is dropped, and the log names the lines.
TEST_F(ContactImport, AnOpenQuoteOrAStrayByteTouchesOnlyItsOwnLine)
{
    const int lines = 1000;
    QByteArray bytes;
    for (int i = 1; i <= lines; ++i) {
        const QByteArray n = QByteArray::number(i);
        if (i == 5)
            bytes += "5,\"Unclosed name,e5@x.test\n";
        else if (i == 7)
            bytes += "7,M\xFCller 7,e7@x.test\n"; // code page 1252
        else if (i == 9)
            bytes += QByteArray("9,Nu\0ll 9,e9@x.test\n", 20);
        else
            bytes += n + ",Zo\xC3\xAB " + n + ",e" + n + "@x.test\n";
    }
    const kmsys::ContactImportOptions o = csv(writeFile(QStringLiteral("faults.csv"), bytes));
    const std::int64_t before = contacts();
    const kmsys::ContactImportResult r = run(o);
    EXPECT_EQ(r.total, lines - 1);
    EXPECT_EQ(r.refused, 1);
    EXPECT_EQ(contacts(), before + lines - 1);
    EXPECT_EQ(contact(QStringLiteral("Zoë 6")).ID_NO.str(), QStringLiteral("6"));
    EXPECT_EQ(contact(QStringLiteral("Zoë 1000")).ID_NO.str(), QStringLiteral("1000"));
    EXPECT_EQ(contact(QStringLiteral("Müller 7")).ID_NO.str(), QStringLiteral("7"));
    const QStringList log = logTexts(o);
    EXPECT_EQ(log.value(4).toStdString(),
        "Import error. 5,\"Unclosed name,e5@x.test: Line 5 has a quote that is not closed");
    EXPECT_EQ(log.value(6).toStdString(), "Line 7 is not UTF-8: read as Windows-1252.");
    EXPECT_EQ(log.value(7).toStdString(), "Imported Müller 7");
    EXPECT_EQ(log.filter(QStringLiteral("Windows-1252")).size(), 1);
    EXPECT_EQ(contact(QStringLiteral("Null 9")).ID_NO.str(), QStringLiteral("9"));
    EXPECT_EQ(log.filter(QStringLiteral("NUL")), QStringList { QStringLiteral("Line 9 holds NUL characters: read without them.") });
    EXPECT_EQ(kmsys::importDoneText(r).toStdString(),
        "Import Done. Total Records=999 (1 refused; the log says why)");
}

// A quoted value over lines is read whole (RFC 4180): it cannot go into a field of one line, so its
// record is refused whole with its lines named, unless the value is one the map leaves out. A value
// longer than its field is kept cut to it, and the log names the line and the field.
TEST_F(ContactImport, AValueOverLinesIsOneRecordAndACutValueIsNamed)
{
    const QString path = writeFile(QStringLiteral("spans.csv"),
        "1,Ann,ann@x.test\r\n"
        "2,\"Once upon \r\n"
        "a time\",b@x.test\r\n"
        "4,Dan,d@x.test,,,,,\"not mapped,\r\nover two lines\"\r\n"
        "6,Eve,e@x.test,,\"{\"\"type\"\": \"\"Point\"\", \"\"coordinates\"\": [102.0, 0.5]}\"\r\n"
        "7,Fay,f@x.test\r\n");
    const kmsys::ContactImportOptions o = csv(path);
    const std::int64_t before = contacts();
    const kmsys::ContactImportResult r = run(o);
    EXPECT_TRUE(r.failure.isEmpty()) << qPrintable(r.failure);
    EXPECT_EQ(r.total, 4);
    EXPECT_EQ(r.refused, 1);
    EXPECT_EQ(contacts(), before + 4);
    EXPECT_TRUE(contactsNamed(QStringLiteral("a time\"")).empty());
    EXPECT_EQ(contact(QStringLiteral("Dan")).ID_NO.str(), QStringLiteral("4"));
    const kmdata::KM_CONTACT_Record eve = contact(QStringLiteral("Eve"));
    EXPECT_EQ(address(eve.OID.str(), "BUSINESS")->ADDRESS1.str(), QStringLiteral("{\"type\": \"Point\", \"coordinates\": [102.0,"));
    EXPECT_EQ(contact(QStringLiteral("Fay")).ID_NO.str(), QStringLiteral("7"));
    EXPECT_EQ(logTexts(o).join(u'|').toStdString(),
        "Imported Ann|"
        "Import error. 2,\"Once upon  a time\",b@x.test: Lines 2-3 hold a value with a line break for Name, which holds one line|"
        "Imported Dan|"
        "Imported Eve|Line 6: the value for BusinessAddress1 is cut to its 40 characters.|"
        "Imported Fay");
}

TEST_F(ContactImport, FixedLengthFieldsAreReadByTheirPositionsInsideTheLine)
{
    const QString path = writeFile(QStringLiteral("fixed.dat"),
        "0001Alice Archer        alice@example.com\r\n"
        "0002Bob Baker\n");
    kmsys::ContactImportOptions o = csv(path);
    o.layout.type = QStringLiteral("0");
    const std::pair<int, std::array<int, 2>> rows[] = { { 1, { 1, 4 } }, { 2, { 5, 24 } }, { 3, { 25, 60 } },
        { 13, { 0, 3 } } /* starts before the line */, { 14, { 30, 20 } } /* ends before it starts */ };
    for (const auto &[row, pos] : rows) {
        o.layout.checked[std::size_t(row - 1)] = true;
        o.layout.positions[std::size_t(row - 1)] = pos;
    }
    mapSource(o, 111, 111, QStringLiteral("BusinessState"));
    EXPECT_EQ(run(o).total, 2);
    const auto alice = contact(QStringLiteral("Alice Archer"));
    EXPECT_EQ(alice.ID_NO.str(), QStringLiteral("0001"));
    EXPECT_EQ(email(alice.OID.str(), 1).value_or("(none)"), QStringLiteral("alice@example.com"));
    EXPECT_EQ(address(alice.OID.str(), "BUSINESS")->CITY.str(), QString());
    EXPECT_EQ(address(alice.OID.str(), "BUSINESS")->STATE.str(), QString());
    // Past the end of the short line nothing is read.
    EXPECT_EQ(email(contact(QStringLiteral("Bob Baker")).OID.str(), 1).value_or("(none)"), QString());
}

TEST_F(ContactImport, ADuplicateIdIsAddedUnderItsTransactionNumber)
{
    const QString path = writeFile(QStringLiteral("twice.csv"), "9,Twice,t@example.com\n");
    const kmsys::ContactImportOptions o = csv(path);
    EXPECT_EQ(run(o).total, 1);
    EXPECT_EQ(run(o).total, 1);
    const auto both = contactsNamed(QStringLiteral("Twice"));
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].ID_NO.str(), QStringLiteral("9"));
    EXPECT_EQ(both[1].ID_NO.str(), both[1].TRAN_NO.value().toString(0));
}

// Lines without an id take the series' next number, whatever ids of another form the file holds
// beside them: one keyed by hand, and one in two cases (the second under its stand-in).
TEST_F(ContactImport, LinesWithoutAnIdTakeTheSeriesNextNumberBesideIdsOfAnotherForm)
{
    const QString path = writeFile(QStringLiteral("ids.csv"),
        "42,Hand\n,Auto 1\n,Auto 2\nZ1,Upper\nz1,Lower\n7,Seven\n,Auto 3\n,Auto 4\n");
    const kmsys::ContactImportResult r = run(csv(path));
    EXPECT_EQ(r.total, 8);
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(contact(QStringLiteral("Auto %1").arg(i)).ID_NO.str(), QStringLiteral("00000%1").arg(i));
}

// A first line that names the map's fields is the file's heading: not a contact, not a refusal.
TEST_F(ContactImport, AHeadingLineOfTheMapsFieldNamesIsNoContact)
{
    struct Case {
        const char *first;
        std::int64_t total;
    };
    const Case cases[] = {
        // Source and target names, in any case; a column left blank is no matter.
        { "ID,Name,Email1,companyname,AddressLine1,BusinessCity,", 2 },
        // A line with an id is a contact, whatever its name.
        { "1,Name,Email1,CompanyName,AddressLine1,City,", 3 },
    };
    for (const Case &c : cases) {
        const QString path = writeFile(
            QStringLiteral("heading.csv"), QByteArray(c.first) + "\n8,Eight,e@example.com\n9,Nine,n@example.com\n");
        const kmsys::ContactImportOptions o = csv(path);
        QFile::remove(o.logPath);
        ui::Progress progress;
        const kmsys::ContactImportResult r = run(o, &progress);
        EXPECT_EQ(r.total, c.total) << c.first;
        EXPECT_EQ(r.refused, 0) << c.first;
        EXPECT_EQ(progress.text(), kmsys::importDoneText(c.total)) << c.first;
        EXPECT_EQ(logTexts(o).size(), c.total) << c.first;
    }
    EXPECT_EQ(contactsNamed(QStringLiteral("Name")).size(), 1u);
}

TEST_F(ContactImport, AnExistingNameIsUpdatedOnlyWhenAskedAndKeepsWhatTheLineLacks)
{
    const QString first = writeFile(QStringLiteral("first.csv"), "7,Ann,ann@old.com,,1 Old Road,Oldtown,red\n");
    kmsys::ContactImportOptions o = csv(first);
    ASSERT_EQ(run(o).total, 1);
    const kmdata::KM_CONTACT_Record ann = contact(QStringLiteral("Ann"));
    // Records the import does not write: a second address, a third phone, another user field.
    {
        CEMAILADDRESS mail(ctx);
        mail.INIT(GV_CSYSTEM);
        mail.REC.TYPE1 = "EMAIL2";
        mail.REC.SOID = ann.OID;
        mail.REC.SRC_MODULE = "MCR";
        mail.REC.E_ADDRESS = "ann@second.com";
        ASSERT_EQ(mail.SAVEADDRESS(), 0);
        ASSERT_TRUE(comm(ann.OID.str()).has_value());
        kmdata::HV_COMM_RECORD(ctx).PHONE3 = "555 0003";
        ASSERT_TRUE(kmdata::Access_HV_COMM(ctx).update().ok());
        ASSERT_TRUE(userFields(ann.OID.str()).has_value());
        kmdata::KM_USERFLD_RECORD(ctx).USER02 = "keep";
        ASSERT_TRUE(kmdata::Access_KM_USERFLD(ctx).update().ok());
    }
    // A contact whose ID is the number the next insert draws, so that the second insert fails too.
    abc::FileManager &contactFile = kmdata::Access_KM_CONTACT(ctx);
    auto &kmc = kmdata::KM_CONTACT_RECORD(ctx);
    contactFile.PRIMEFIELDS();
    kmc.OID = GV_CSYSTEM.GETOID(2);
    kmc.NAME1 = "Blocker";
    kmc.ID_NO = "B";
    kmc.SRC_MODULE = "MCR";
    ASSERT_TRUE(contactFile.insert().ok());
    kmc.ID_NO = QString::number(kmc.TRAN_NO.value().toLongLong() + 1);
    ASSERT_TRUE(contactFile.update().ok());

    const QString second = writeFile(QStringLiteral("second.csv"), "7,ann,,,,Newtown,\n");
    o = csv(second);
    const kmsys::ContactImportResult off = run(o);
    EXPECT_EQ(off.total, 0);
    EXPECT_EQ(logTexts(o).value(1).toStdString(), "Import error. 7,ann,,,,Newtown, Creates Duplicate Key");

    o.updateExisting = true;
    const kmsys::ContactImportResult on = run(o);
    EXPECT_EQ(on.total, 1);
    // The line's own spelling of the name is written, as every mapped value is.
    EXPECT_EQ(logTexts(o).value(2).toStdString(), "Updated. ann");
    EXPECT_EQ(contactsNamed(QStringLiteral("Ann")).size(), 1u);
    const auto business = address(ann.OID.str(), "BUSINESS");
    EXPECT_EQ(business->CITY.str(), QStringLiteral("Newtown"));
    EXPECT_EQ(business->ADDRESS1.str(), QStringLiteral("1 Old Road"));
    EXPECT_EQ(email(ann.OID.str(), 1).value_or("(none)"), QStringLiteral("ann@old.com"));
    EXPECT_EQ(email(ann.OID.str(), 2).value_or("(none)"), QStringLiteral("ann@second.com"));
    EXPECT_EQ(comm(ann.OID.str())->PHONE3.str(), QStringLiteral("555 0003"));
    const auto user = userFields(ann.OID.str());
    EXPECT_EQ(user->USER01.str(), QStringLiteral("red"));
    EXPECT_EQ(user->USER02.str(), QStringLiteral("keep"));
}

// A line that fails after it added its company takes the company with it; the lines before and
// after it in the same batch stay, with their log lines and counts.
TEST_F(ContactImport, ALineThatFailsAfterAddingItsCompanyLeavesNothingOfIt)
{
    ASSERT_EQ(run(csv(writeFile(QStringLiteral("first.csv"), "7,Ann,ann@example.com\n"))).total, 1);
    // A contact whose ID is the number the second line's second insert draws, so that it fails too.
    abc::FileManager &contactFile = kmdata::Access_KM_CONTACT(ctx);
    auto &kmc = kmdata::KM_CONTACT_RECORD(ctx);
    contactFile.PRIMEFIELDS();
    kmc.OID = GV_CSYSTEM.GETOID(2);
    kmc.NAME1 = "Blocker";
    kmc.ID_NO = "B";
    kmc.SRC_MODULE = "MCR";
    ASSERT_TRUE(contactFile.insert().ok());
    kmc.ID_NO = QString::number(kmc.TRAN_NO.value().toLongLong() + 2);
    ASSERT_TRUE(contactFile.update().ok());

    // The account code of the company of that name, blank when there is none.
    const auto companyNamed = [&](const QString &name) {
        abc::FileManager &f = kmdata::Access_KM_COMPANY(ctx);
        f.clearBuffer();
        kmdata::KM_COMPANY_RECORD(ctx).COMPANY_NAME = name;
        return f.fetch("DK_COMPANY_NAME").ok() ? kmdata::KM_COMPANY_RECORD(ctx).ACC_CODE.str().toStdString()
                                               : std::string();
    };
    const std::int64_t addresses = count(kmdata::Access_HV_ADDRESS(ctx));
    const kmsys::ContactImportOptions o = csv(writeFile(QStringLiteral("second.csv"),
        "21,Alpha,a@example.com,Alpha Works,1 Alpha St,Leeds,x\n"
        "7,Beta,b@example.com,Beta Works,1 Beta St,York,y\n"
        "22,Gamma,g@example.com,Gamma Works,1 Gamma St,Hull,z\n"));
    ui::Progress progress;
    const kmsys::ContactImportResult r = run(o, &progress);
    EXPECT_EQ(r.total, 2);
    EXPECT_EQ(r.refused, 1);
    EXPECT_EQ(progress.sent(), 2);
    EXPECT_EQ(progress.errors(), 1);
    EXPECT_EQ(logTexts(o).mid(1).join(u'|').toStdString(),
        "Imported Alpha|Import error. 7,Beta,b@example.com,Beta Works,1 Beta St,York,y Creates Duplicate Key|"
        "Imported Gamma");
    // The batch given up takes nothing with it that the lines read again need: their companies
    // still draw their codes from the number series, and nobody is told it cannot be read.
    EXPECT_EQ(companyNamed(QStringLiteral("Alpha Works")), "C-00001");
    EXPECT_EQ(companyNamed(QStringLiteral("Beta Works")), "");
    EXPECT_EQ(companyNamed(QStringLiteral("Gamma Works")), "C-00002");
    EXPECT_EQ(boxes.texts().join(u'|').toStdString(), "");
    EXPECT_TRUE(contactsNamed(QStringLiteral("Beta")).empty());
    EXPECT_EQ(address(contact(QStringLiteral("Gamma")).OID.str(), "BUSINESS")->CITY.str(), QStringLiteral("Hull"));
    EXPECT_EQ(count(kmdata::Access_HV_ADDRESS(ctx)), addresses + 4);
}

// New contacts' other records are written a slice of lines at a time (on the server a few
// statements, not one a line); a record of the slice that cannot be written fails its own line
// alone, with its error in the log, as when each line wrote its records itself.
TEST_F(ContactImport, ASlicesRecordsGoInTogetherAndOneThatCannotFailsOnlyItsLine)
{
    // Thirty lines of `who`, lines 3 and `twiceAt` (when not 0) with the same e-mail address.
    const auto file = [this](const QString &name, const QByteArray &who, int twiceAt) {
        QByteArray bytes;
        for (int i = 1; i <= 30; ++i) {
            const QByteArray n = QByteArray::number(i);
            const bool twice = twiceAt && (i == 3 || i == twiceAt);
            const QByteArray mail = twice ? QByteArray("twice@example.com") : QByteArray(who + n + "@example.com");
            bytes += who + n + "," + who + " " + n + "," + mail + ",," + n + " Street,Leeds,u" + n + "\n";
        }
        return writeFile(name, bytes);
    };
    {
        abc::Context own(kmdata::registry());
        abc::FileManager &comms = kmdata::Access_HV_COMM(own);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(comms, QStringLiteral("S")).ok());
        StatementCount written(comms.table()->connection(), { comms.table()->quotedName() });
        const kmsys::ContactImportResult r = kmsys::importContacts(own, csv(file(QStringLiteral("one.csv"), "Person", 0)), nullptr);
        written.stop();
        EXPECT_EQ(r.total, 30);
        if (comms.table()->server())
            EXPECT_LT(written.of(0), 20) << "one statement a line or near it";
    }
    const kmdata::KM_CONTACT_Record seventh = contact(QStringLiteral("Person 7"));
    EXPECT_EQ(address(seventh.OID.str(), "BUSINESS")->ADDRESS1.str(), QStringLiteral("7 Street"));
    EXPECT_TRUE(address(seventh.OID.str(), "HOME").has_value());
    EXPECT_TRUE(comm(seventh.OID.str()).has_value());
    EXPECT_EQ(userFields(seventh.OID.str())->USER01.str(), QStringLiteral("u7"));

    // Line 20's e-mail address is refused by a key planted behind the program's back.
    EXPECT_EQ(testsupport::rawSql(GV_CSYSTEM.KM.DATAPATH.str(),
                  QStringLiteral("CREATE UNIQUE INDEX test_twice ON hv_maddr(E_ADDRESS) WHERE E_ADDRESS = 'twice@example.com'")),
        "");
    const std::int64_t contactsBefore = contacts();
    const std::int64_t addressesBefore = count(kmdata::Access_HV_ADDRESS(ctx));
    const kmsys::ContactImportOptions o = csv(file(QStringLiteral("two.csv"), "Other", 20));
    QFile::remove(o.logPath);
    const kmsys::ContactImportResult r = run(o);
    EXPECT_TRUE(r.failure.isEmpty()) << qPrintable(r.failure);
    EXPECT_EQ(r.total, 29);
    EXPECT_EQ(r.refused, 1);
    EXPECT_EQ(contacts(), contactsBefore + 29);
    EXPECT_EQ(count(kmdata::Access_HV_ADDRESS(ctx)), addressesBefore + 58);
    EXPECT_TRUE(contactsNamed(QStringLiteral("Other 20")).empty());
    EXPECT_EQ(email(contact(QStringLiteral("Other 3")).OID.str(), 1).value_or("(none)"), QStringLiteral("twice@example.com"));
    const QStringList log = logTexts(o);
    ASSERT_EQ(log.size(), 30);
    EXPECT_EQ(log.at(18).toStdString(), "Imported Other 19");
    EXPECT_TRUE(log.at(19).startsWith(QStringLiteral("Import error. Other20,Other 20,twi"))) << log.at(19).toStdString();
    EXPECT_TRUE(log.at(19).contains(QStringLiteral("Duplicate"))) << log.at(19).toStdString();
    EXPECT_EQ(log.at(20).toStdString(), "Imported Other 21");
}

TEST_F(ContactImport, CategoriesAreFoundOrAddedUnderAFreeCode)
{
    QByteArray lines;
    const char *const kinds[]
        = { "Wholesale A", "Wholesale B", "Wholesale C", "Wholesale D", "Wholesale E", "Wholesale F", "wholesale a" };
    int id = 0;
    for (const char *kind : kinds) {
        const QByteArray n = QByteArray::number(++id);
        lines += n + ",Buyer " + n + ",,," + kind + "\n";
    }
    kmsys::ContactImportOptions o = csv(writeFile(QStringLiteral("categories.csv"), lines));
    o.layout.columns[4] = 0; // address line 1 no longer read
    o.layout.columns[13] = 5; // "14. Contact State"
    mapSource(o, 111, 50, QStringLiteral("Category"));
    EXPECT_EQ(run(o).total, 7);
    std::set<QString> codes;
    for (const QString &line : logTexts(o))
        EXPECT_TRUE(line.startsWith(QStringLiteral("Imported"))) << qPrintable(line);
    for (int i = 1; i <= 6; ++i)
        codes.insert(contact(QStringLiteral("Buyer %1").arg(i)).CATEGORY.str());
    EXPECT_EQ(codes.size(), 6u);
    EXPECT_EQ(contact(QStringLiteral("Buyer 7")).CATEGORY.str(), contact(QStringLiteral("Buyer 1")).CATEGORY.str());
    EXPECT_EQ(categoriesNamed(ctx, QStringLiteral("Wholesale A")), 1);
}

TEST_F(ContactImport, BirthdaysAreDayNumbersAndFurtherAddressesAndCountriesAreWritten)
{
    const QString path = writeFile(QStringLiteral("more.csv"),
        "1,Dates,,,,,,12/05/1970,two@example.com,Malaysia\n"
        "2,Days,,,,,,62000,,SG\n"
        "3,Nowhere,,,,,,,,Atlantis\n");
    kmsys::ContactImportOptions o = csv(path);
    o.layout.columns[14] = 8; // "15. Post/Zip Code"
    o.layout.columns[11] = 9; // "12. Phone2"
    o.layout.columns[13] = 10; // "14. Contact State"
    mapSource(o, 112, 403, QStringLiteral("Birthday"));
    mapSource(o, 202, 302, QStringLiteral("Email2"));
    mapSource(o, 111, 113, QStringLiteral("BusinessCountry"));
    EXPECT_EQ(run(o).total, 3);
    const auto dates = contact(QStringLiteral("Dates"));
    EXPECT_EQ(dates.BIRTHDAY, 0);
    EXPECT_EQ(contact(QStringLiteral("Days")).BIRTHDAY, 62000);
    EXPECT_EQ(email(dates.OID.str(), 2).value_or("(none)"), QStringLiteral("two@example.com"));
    EXPECT_EQ(address(dates.OID.str(), "BUSINESS")->COUNTRY.str(), QStringLiteral("MY"));
    EXPECT_EQ(address(contact(QStringLiteral("Days")).OID.str(), "BUSINESS")->COUNTRY.str(), QStringLiteral("SG"));
    EXPECT_EQ(address(contact(QStringLiteral("Nowhere")).OID.str(), "BUSINESS")->COUNTRY.str(),
        GV_CSYSTEM.FM.DEF_COUNTRY.str());
}

QByteArray manyLines(int n, const char *name)
{
    QByteArray lines;
    for (int i = 1; i <= n; ++i)
        lines += QByteArray::number(i) + ',' + name + ' ' + QByteArray::number(i) + ",p" + QByteArray::number(i)
            + "@example.com,Firm " + QByteArray::number(i % 10) + ",Street " + QByteArray::number(i) + ",Town,u\n";
    return lines;
}

TEST_F(ContactImport, CancelKeepsWholeContactsAndALogLinePerHandledLine)
{
    const kmsys::ContactImportOptions o = csv(writeFile(QStringLiteral("long.csv"), manyLines(2000, "Cancel")));
    const std::int64_t before = contacts();
    ui::Progress progress;
    kmsys::ContactImportResult r;
    std::thread worker([&] { r = run(o, &progress); });
    while (progress.sent() < 20)
        QThread::msleep(5);
    progress.cancel();
    worker.join();
    EXPECT_TRUE(r.cancelled);
    EXPECT_LT(r.records, 2000);
    EXPECT_EQ(contacts() - before, r.total);
    EXPECT_EQ(logTexts(o).size(), r.records);
    for (int i = 1; i <= r.total; ++i) {
        const auto c = contact(QStringLiteral("Cancel %1").arg(i));
        EXPECT_TRUE(address(c.OID.str(), "BUSINESS") && address(c.OID.str(), "HOME") && comm(c.OID.str())
            && email(c.OID.str(), 1) && userFields(c.OID.str()))
            << i;
    }
}

// Stops a process and waits until it stands still; false once it has ended.
bool stopProcess(pid_t pid)
{
    if (::kill(pid, SIGSTOP) != 0)
        return false;
    for (;;) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        const qsizetype end = line.lastIndexOf(')');
        const char state = end > 0 && end + 2 < line.size() ? line.at(end + 2) : 'X';
        if (state == 'T' || state == 't')
            return true;
        if (state == 'Z' || state == 'X')
            return false;
        QThread::yieldCurrentThread();
    }
}

TEST_F(ContactImport, ARunKilledHalfWayAndRunAgainAddsEveryLineOnce)
{
    const int lines = 4000;
    const QString path = writeFile(QStringLiteral("kill.csv"), manyLines(lines, "Kill"));
    const kmsys::ContactImportOptions o = csv(path);
    QProcess worker;
    worker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    worker.start(QStringLiteral(KM_IMPORTS_WORKER), { path, o.logPath });
    ASSERT_TRUE(worker.waitForStarted());
    // Killed wherever it stands once a few batches are in, a batch's commit or its log lines
    // perhaps half done: looked at while it is stopped, so that it is killed where it was seen.
    const std::int64_t before = contacts();
    const pid_t pid = pid_t(worker.processId());
    std::int64_t kept = 0;
    for (;;) {
        ASSERT_TRUE(stopProcess(pid)) << "the worker ended before it could be killed";
        kept = contacts() - before;
        if (kept >= 1000)
            break;
        ::kill(pid, SIGCONT);
        QThread::msleep(20); // its time to work on
    }
    ASSERT_LT(kept, lines) << "the worker was done when it was stopped";
    ::kill(pid, SIGKILL);
    worker.waitForFinished();

    ui::Progress progress;
    const kmsys::ContactImportResult again = run(o, &progress);
    EXPECT_GT(again.resumedAfter, 0);
    EXPECT_EQ(again.total, lines);
    EXPECT_EQ(progress.text(),
        QStringLiteral("Import Done. Total Records=%1 (resumed after record %2)").arg(lines).arg(again.resumedAfter));
    // The log names every kept contact once: none of the killed run's is missing, and none twice.
    const QStringList log = logTexts(o);
    EXPECT_TRUE(log.contains(QStringLiteral("Import resumed after record %1.").arg(again.resumedAfter)));
    std::map<QString, int> logged;
    for (const QString &line : log.filter(QStringLiteral("Imported Kill ")))
        ++logged[line];
    EXPECT_EQ(std::int64_t(logged.size()), lines);
    for (const auto &[line, times] : logged)
        EXPECT_EQ(times, 1) << qPrintable(line);
    std::map<QString, int> ids;
    abc::FileManager &f = kmdata::Access_KM_CONTACT(ctx);
    auto &kmc = kmdata::KM_CONTACT_RECORD(ctx);
    f.set(f.info().keyIndex("PK_TRAN_NO"));
    std::vector<kmdata::KM_CONTACT_Record> made;
    while (f.next().ok())
        if (kmc.NAME1.str().startsWith(QStringLiteral("Kill ")))
            made.push_back(kmc);
    EXPECT_EQ(made.size(), std::size_t(lines));
    for (const auto &c : made)
        ++ids[c.ID_NO.str()];
    EXPECT_EQ(ids.size(), std::size_t(lines));
    for (const auto &c : made)
        EXPECT_TRUE(address(c.OID.str(), "BUSINESS") && comm(c.OID.str()) && email(c.OID.str(), 1))
            << qPrintable(c.NAME1.str());
    // A finished run leaves no point to resume from: the same file again adds every line anew.
    EXPECT_EQ(run(o).resumedAfter, 0);
}

// Two runs of one file at once would both go on from the same point: the second is refused while
// the first lives; once the first has died, the next run is not held up and goes on from its point.
TEST_F(ContactImport, ASecondRunWhileTheFileIsBeingImportedIsRefused)
{
    const int lines = 8000;
    const QString path = writeFile(QStringLiteral("twice.csv"), manyLines(lines, "Twice"));
    const kmsys::ContactImportOptions o = csv(path);
    QProcess worker;
    worker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    worker.start(QStringLiteral(KM_IMPORTS_WORKER), { path, o.logPath });
    ASSERT_TRUE(worker.waitForStarted());
    const std::int64_t before = contacts();
    while (contacts() < before + 50 && worker.state() == QProcess::Running)
        QThread::msleep(10);
    // Held where it is, the first run can neither finish nor end before it is killed.
    ASSERT_TRUE(stopProcess(pid_t(worker.processId()))) << "the worker ended before the second run";
    ASSERT_LT(contacts(), before + lines) << "the worker was done when it was stopped";

    ui::Progress progress;
    const kmsys::ContactImportResult second = run(o, &progress);
    ASSERT_EQ(worker.state(), QProcess::Running) << "the worker ended during the second run";
    EXPECT_EQ(second.failure.toStdString(), kmsys::contactImportBusyText().toStdString());
    EXPECT_EQ(progress.failure(), kmsys::contactImportBusyText());
    EXPECT_EQ(second.records, 0);
    ::kill(pid_t(worker.processId()), SIGKILL);
    worker.waitForFinished();

    const kmsys::ContactImportResult third = run(o);
    EXPECT_TRUE(third.failure.isEmpty()) << third.failure.toStdString();
    EXPECT_GT(third.resumedAfter, 0);
    EXPECT_EQ(contacts(), before + lines);
}

TEST_F(ContactImport, ALogLargerThanTheSettingIsStartedAfresh)
{
    const std::int32_t kept = GV_CKMOPTION.KMGRP.LOGSIZE;
    GV_CKMOPTION.KMGRP.LOGSIZE = 100;
    const QString atLimit = writeFile(QStringLiteral("a.log"), QByteArray(100, 'x'));
    const QString over = writeFile(QStringLiteral("b.log"), QByteArray(101, 'x'));
    CheckLogFileSize(atLimit);
    CheckLogFileSize(over);
    EXPECT_TRUE(QFile::exists(atLimit));
    EXPECT_FALSE(QFile::exists(over));
    GV_CKMOPTION.KMGRP.LOGSIZE = kept;
}

} // namespace
