/*
 * Checks how the system options and the CRM options are read from their control records, which
 * defaults stand in for absent or blank values, and what saving writes back. The fixture replaces
 * the global option objects before each test and puts in a window that records the progress lines.
 * Reading tests leave the tables empty or write raw records with the put helpers, call a refresh
 * and look at the option groups. Saving tests set the groups, update, look at the stored records
 * and load them again.
 */
#include "data/dictionary/tables/sysdef.h"
#include "data/kmoption.h"
#include "data/optionwindow.h"
#include "data/sysoption.h"
#include "tests/data/sysobject_fixture.h"

using sysobject_test::InstallTest;

namespace
{

// Stands in for the progress window and keeps the lines it was asked to show. open_ rises with
// open and falls with close, so 0 after a refresh means that the two calls were balanced.
class RecordingWindow : public kmdata::OptionWindow
{
public:
    QStringList lines;
    QString title;
    int open_ = 0;
    void open(const QString &t, const QString &line) override
    {
        title = t;
        lines << line;
        ++open_;
    }
    void close() override { --open_; }
};

class OptionsTest : public InstallTest
{
protected:
    RecordingWindow window;
    kmdata::OptionWindow *oldWindow = nullptr;

    // The option objects are global and outlive a test, so fresh ones are put in here; otherwise
    // values loaded by one test could pass for defaults in the next. INIT comes after the
    // assignment, which would replace an object prepared earlier.
    void SetUp() override
    {
        InstallTest::SetUp();
        oldWindow = kmdata::setOptionWindow(&window);
        GV_SYSOPTION = CSYSOPTION();
        GV_CKMOPTION = CVQXKMOPTION();
        GV_CKMOPTION.INIT(GV_CSYSTEM);
    }
    // The recording window is a member and goes away with the fixture, so the earlier window is
    // put back first.
    void TearDown() override
    {
        kmdata::setOptionWindow(oldWindow);
        InstallTest::TearDown();
    }

    template <class Table> std::int64_t count()
    {
        abc::Context context(kmdata::registry());
        abc::FileManager &file = context.access(Table::info());
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        // Starts at -1 so that a failed count cannot pass for an empty table.
        std::int64_t n = -1;
        EXPECT_TRUE(file.records(n).ok());
        return n;
    }
    // Writes a CTRLCODE option record as another program left it.
    void putCtrl(const char *type, const char *code, const std::function<void(kmdata::CTRLCODE_Record &)> &fill)
    {
        abc::Context context(kmdata::registry());
        abc::FileManager &file = kmdata::Access_CTRLCODE(context);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        file.clearBuffer();
        auto &r = file.rec<kmdata::CTRLCODE_Record>();
        r.TYPE = type;
        r.CODESTR = code;
        fill(r);
        ASSERT_TRUE(file.insert().ok());
    }
    // Looks a record up by TYPE1 and CODESTR, so the table needs both fields and a PK_TYPE1 key.
    // The result is a copy, since r is the buffer of a file reached through the local context. A
    // miss gives an empty record and sets found to false if the caller passed it.
    template <class Table, class Record = typename Table::Record>
    Record fetchCoded(const char *type, const QString &code, bool *found = nullptr)
    {
        abc::Context context(kmdata::registry());
        abc::FileManager &file = context.access(Table::info());
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        file.clearBuffer();
        auto &r = file.template rec<Record>();
        r.TYPE1 = type;
        r.CODESTR = code;
        const bool ok = file.fetch("PK_TYPE1").ok();
        if (found)
            *found = ok;
        return ok ? r : Record {};
    }
    // Writes a KM_CTRL record directly, past the option object. GETOID(2) composes a different id
    // each time, so a test can put several records.
    void putKmCtrl(const char *type, const QString &code, const std::function<void(kmdata::KM_CTRL_Record &)> &fill)
    {
        abc::Context context(kmdata::registry());
        abc::FileManager &file = kmdata::Access_KM_CTRL(context);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        file.clearBuffer();
        auto &r = file.rec<kmdata::KM_CTRL_Record>();
        r.OID = GV_CSYSTEM.GETOID(2);
        r.TYPE1 = type;
        r.CODESTR = code;
        fill(r);
        ASSERT_TRUE(file.insert().ok());
    }
};

TEST_F(OptionsTest, BusinessDefaultsWithoutRecordsAndNothingWritten)
{
    auto &o = GV_SYSOPTION;
    o.REFRESHARVALUE();
    o.REFRESHINVENTORYVALUE();
    o.REFRESHORDERPROVALUE();
    EXPECT_EQ(o.ARGRP.AGEMETHOD, 2);
    EXPECT_EQ(o.ARGRP.STMAGE1A, 30);
    EXPECT_EQ(o.ARGRP.STMAGE2A, 60);
    EXPECT_EQ(o.ARGRP.STMAGE3A, 90);
    EXPECT_EQ(o.ARGRP.STMAGE4A, 120);
    EXPECT_EQ(o.ARGRP.STMBFDESC, "Balance Forward");
    EXPECT_EQ(o.ARGRP.PRICEDECPLACE, 2);
    EXPECT_TRUE(o.ARGRP.CASHDEBTORGLCODE.isBlank());
    EXPECT_EQ(o.INVGRP.CHECKINVOICEGEN, 2);
    EXPECT_EQ(o.INVGRP.CHECKMINPRICEWHENCHGACC, "0000");
    EXPECT_EQ(o.INVGRP.CHECKQTYWHENSTOCKOUT, "N");
    EXPECT_EQ(o.INVGRP.HISTORYPRICELOOKUP[0], "SEO");
    EXPECT_TRUE(o.INVGRP.HISTORYPRICELOOKUP[1].isBlank());
    EXPECT_EQ(o.ORDERPROGRP.POUSEDEFINEDFIELD, 1);
    EXPECT_EQ(o.ORDERPROGRP.QUOTEPRICEDECPLACE, 2);
    EXPECT_EQ(o.ORDERPROGRP.SOPRICEDECPLACE, 2);
    // Groups filled from defaults count as loaded too, and the refresh writes none of those
    // defaults to the table.
    EXPECT_EQ(o.ARLOADED + o.INVENTORYLOADED + o.ORDERPROLOADED, 3);
    EXPECT_EQ(count<kmdata::CTRLCODE>(), 0);
    EXPECT_EQ(window.title, QStringLiteral("Loading System Option Values....."));
    EXPECT_EQ(window.lines,
        (QStringList { QStringLiteral("Loading AR Option value..."),
            QStringLiteral("Loading Inventory Option value..."),
            QStringLiteral("Loading Order Processing Option value...") }));
    EXPECT_EQ(window.open_, 0);

    o.REFRESHPOSVALUE();
    o.GETGLVALUE();
    EXPECT_EQ(o.READREC1, 0);
    EXPECT_EQ(o.POSGRP.WELCOMEMSG1.str(), QStringLiteral("  ** WELCOME **"));
    EXPECT_EQ(o.POSGRP.DISPLAYBAUDRATE, 9600);
    EXPECT_EQ(o.GLGRP.RPTDESC, 2);
    EXPECT_EQ(o.GLGRP.APPOSTMETHOD, 1);
    EXPECT_EQ(count<kmdata::CTRLCODE>(), 0);
}

TEST_F(OptionsTest, StoredZerosAndBlanksReadAsTheirDefaults)
{
    // Strings such as SYSTEM14 hold one digit per option, by position. 1x01 gives 1, 0, 0, 1, as
    // the letter counts as 0; the blank in 2 9 does the same and gives 2, 0, 9.
    putCtrl("AR1", "AR1", [](kmdata::CTRLCODE_Record &r) {
        r.SYSTEM1 = 1;
        r.SYSTEM11 = 0; // price places
        r.SYSTEM14 = "1x01";
        r.DESC3 = "2 9";
        r.SYSTEM18 = "1a";
    });
    putCtrl("OP1", "OP1", [](kmdata::CTRLCODE_Record &r) { r.SYSTEM18 = "12"; });
    // The blank in 1 01 becomes 0, so the check reads 1001. Of CNX99 the first three characters
    // make up the credit note link.
    putCtrl("IV1", "IV1", [](kmdata::CTRLCODE_Record &r) {
        r.SYSTEM14 = "1 01";
        r.SYSTEM18 = "CNX99";
    });
    putCtrl("PO1", "PO1", [](kmdata::CTRLCODE_Record &r) { r.SYSTEM4 = 0; });
    auto &o = GV_SYSOPTION;
    o.REFRESHARVALUE();
    o.REFRESHORDERPROVALUE();
    o.REFRESHINVENTORYVALUE();
    o.REFRESHPOSVALUE();
    EXPECT_EQ(o.ARGRP.AGEMETHOD, 1);
    EXPECT_EQ(o.ARGRP.PRICEDECPLACE, 2);
    EXPECT_EQ(o.ARGRP.STMAGE1A, 0); // found record: no defaults for stored zeros
    // Fallbacks differ by field: in the same found record the zero ages stay 0, while the blank
    // description and the zero price places take their defaults.
    EXPECT_EQ(o.ARGRP.STMBFDESC, "Balance Forward");
    EXPECT_EQ(o.ARGRP.CASHDEBTORGLCODE, "N");
    EXPECT_EQ((std::vector<int> { o.ARGRP.AUTOCALCINVOICEAMT, o.ARGRP.AUTOCALCCASHSALEAMT, o.ARGRP.AUTOCALCDNAMT,
                  o.ARGRP.AUTOCALCCNAMT }),
        (std::vector<int> { 1, 0, 0, 1 }));
    EXPECT_EQ((std::vector<int> { o.ARGRP.AUTOCALCTAX, o.ARGRP.CALCTAXSHIPPING, o.ARGRP.CALCTAXLABOR }),
        (std::vector<int> { 2, 0, 9 }));
    EXPECT_EQ(o.ARGRP.AUTOGENDOFORINVOICE, 1);
    EXPECT_EQ(o.ARGRP.AUTOGENDOFORCASHSALE, 0);
    EXPECT_EQ(o.ORDERPROGRP.QUOTEAUTOCALCITEMAMT, 1);
    EXPECT_EQ(o.ORDERPROGRP.DEBTORBALFORMULA, 2);
    EXPECT_EQ(o.ORDERPROGRP.POPRICEDECPLACE, 2);
    // 0 because the record exists but leaves it unset; with no record at all the value is 1.
    EXPECT_EQ(o.ORDERPROGRP.POUSEDEFINEDFIELD, 0);
    EXPECT_EQ(o.INVGRP.CHECKMINPRICEWHENCHGACC, "1001");
    EXPECT_EQ(o.INVGRP.CREDITNOTELINK, "CNX");
    EXPECT_EQ(o.INVGRP.HISTORYPRICELOOKUP[0], "SEO"); // blank DESC2
    EXPECT_EQ(o.INVGRP.CHECKQTYWHENSTOCKOUT, "N");
    EXPECT_EQ(o.READREC1, 1);
    EXPECT_EQ(o.READREC2, 0);
    EXPECT_EQ(o.POSGRP.DRAWERBAUDRATE, 300);
    EXPECT_EQ(o.POSGRP.DISPLAYBAUDRATE, 9600);
}

TEST_F(OptionsTest, BusinessUpdatesWriteWhatTheRefreshReadsBack)
{
    auto &o = GV_SYSOPTION;
    o.ORDERPROGRP.QUOTEAUTOCALCITEMAMT = 0;
    o.ORDERPROGRP.DEBTORBALFORMULA = 2;
    o.ORDERPROGRP.SOCHECKRESERVEQTY = 1;
    o.ORDERPROGRP.SOQTYDECPLACE = 3;
    o.UPDATEORDERPROVALUE();
    // Slot 1 is left blank between two codes. The save joins the three-letter codes without the
    // gap as SEOSAI, so they come back in slots 0 and 1.
    o.INVGRP.HISTORYPRICELOOKUP = {};
    o.INVGRP.HISTORYPRICELOOKUP[0] = "SEO";
    o.INVGRP.HISTORYPRICELOOKUP[2] = "SAI";
    o.INVGRP.CHECKMINPRICEWHENCHGACC = "0110";
    o.UPDATEINVENTORYVALUE();
    o.ARGRP.STMAGE4A = 150;
    o.ARGRP.AUTOCALCTAX = 1;
    o.ARGRP.STMBFDESC = "Brought forward";
    o.UPDATEARVALUE();
    o.UPDATEARVALUE(); // found the second time: written over, not added again
    EXPECT_EQ(count<kmdata::CTRLCODE>(), 3);
    EXPECT_EQ(window.lines.first(), QStringLiteral("Update Order Processing Option..."));

    {
        // Reads the raw fields, not the option object. In SYSTEM18 the quote amount option is the
        // first digit and the balance formula the second: 0 and 2 give 02.
        abc::Context context(kmdata::registry());
        abc::FileManager &file = kmdata::Access_CTRLCODE(context);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &r = file.rec<kmdata::CTRLCODE_Record>();
        r.TYPE = "OP1";
        r.CODESTR = "OP1";
        ASSERT_TRUE(file.fetch("TYPE_KEY").ok());
        EXPECT_EQ(r.SYSTEM18, "02");
        EXPECT_EQ(r.SYSTEM17, "1");
        r.TYPE = "IV1";
        r.CODESTR = "IV1";
        ASSERT_TRUE(file.fetch("TYPE_KEY").ok());
        EXPECT_EQ(r.DESC2, "SEOSAI");
    }

    // A fresh object drops the values set above, so those compared next come from the records or
    // from defaults.
    o = CSYSOPTION();
    o.REFRESHORDERPROVALUE();
    o.REFRESHINVENTORYVALUE();
    o.REFRESHARVALUE();
    EXPECT_EQ(o.ORDERPROGRP.QUOTEAUTOCALCITEMAMT, 0);
    EXPECT_EQ(o.ORDERPROGRP.DEBTORBALFORMULA, 2);
    EXPECT_EQ(o.ORDERPROGRP.SOCHECKRESERVEQTY, 1);
    EXPECT_EQ(o.ORDERPROGRP.SOQTYDECPLACE, 3);
    EXPECT_EQ(o.INVGRP.HISTORYPRICELOOKUP[0], "SEO");
    EXPECT_EQ(o.INVGRP.HISTORYPRICELOOKUP[1], "SAI");
    EXPECT_TRUE(o.INVGRP.HISTORYPRICELOOKUP[2].isBlank());
    EXPECT_EQ(o.INVGRP.CHECKMINPRICEWHENCHGACC, "0110");
    EXPECT_EQ(o.ARGRP.STMAGE4A, 150);
    EXPECT_EQ(o.ARGRP.AUTOCALCTAX, 1);
    EXPECT_EQ(o.ARGRP.STMBFDESC, "Brought forward");
    EXPECT_EQ(o.ARGRP.PRICEDECPLACE, 2); // written as 0 from a fresh object, read back as 2
}

TEST_F(OptionsTest, CrmDefaultsForANewDatabase)
{
    GV_CSYSTEM.UP.USERID = "ANNE";
    auto &k = GV_CKMOPTION;
    k.KMGRP2.HIDECONTACTPROFILEDATA1TAB = 1; // left as it was without a record
    EXPECT_EQ(k.REFRESHKMVALUE(), 0);
    EXPECT_EQ(k.KMLOADED, 1);
    EXPECT_EQ(k.KMGRP.LOGSIZE, 200000);
    EXPECT_EQ(k.KMGRP.MIMETEXTCHARSET, "iso-8859-1");
    EXPECT_EQ(k.KMGRP.FILEATTACHMENTPATH, "./attachments/");
    EXPECT_EQ(k.KMGRP.DNSSERVERTIMEOUT, 10000);
    EXPECT_EQ(k.KMGRP2.AUTOFILLLASTNAME, 1);
    EXPECT_EQ(k.KMGRP2.HIDECONTACTPROFILEDATA1TAB, 1);
    EXPECT_EQ(k.KMGRP2.HIDECONTACTPROFILEDETAILSTAB, 0);
    const char *captions[]
        = { "OFFICE", "MOBILE", "SALES", "ACCOUNT", "ASST.", "MANAGER", "PHONE7", "PHONE8", "PHONE9", "PHONE10" };
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(k.KMGRP2.PHONE_DESC[i], captions[i]);
    EXPECT_EQ(k.KMGRP2.PHONEFORMATPATTERN, "(###)###-####");
    EXPECT_EQ(k.CONTACTPROFILEGRP.TABNAME1, "User Tab 1");
    EXPECT_EQ(k.CONTACTPROFILEGRP.TABNAME2, "User Tab 2");
    EXPECT_TRUE(k.UP.USERDEFEMAILACC.isBlank());
    // The attachment folder is made under the installation folder; no record is written.
    EXPECT_TRUE(QFileInfo(install() + QStringLiteral("attachments")).isDir());
    // The option keeps the relative path ./attachments/, and attachmentFolder() answers the full
    // path under the installation folder without the closing separator. install() already ends in
    // one.
    EXPECT_EQ(k.attachmentFolder(), install() + QStringLiteral("attachments"));
    EXPECT_EQ(count<kmdata::KM_CTRL>(), 0);
    EXPECT_EQ(window.lines, QStringList { QStringLiteral("Loading Km Option value...") });
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(OptionsTest, CrmRecordsReadWithTheirFixUps)
{
    GV_CSYSTEM.UP.USERID = "ANNE";
    // SYSTEM3 carries the log size. The 0 in SYSTEM2 counts as no time-out and gives 10000.
    putKmCtrl("SO1", QStringLiteral("SO1"), [](kmdata::KM_CTRL_Record &r) {
        r.STR1 = "us-ascii";
        r.SYSTEM2 = 0;
        r.SYSTEM3 = 5000;
        r.MEMO2 = "";
    });
    // STR2 has one character per tab option. The first, 1, hides the details tab; the blank second
    // leaves DATA1 as it was; the 0 in third place turns DATA2 off. MEMO1 holds the phone captions
    // in slots of 20 characters: CELL starts at 20 and HOME at 180, after 20 + 20 + 120 + 20.
    putKmCtrl("SO1", QStringLiteral("SO3"), [](kmdata::KM_CTRL_Record &r) {
        r.STR2 = "1 0";
        // Captions 1 and 9 blank, 2 and 10 set.
        r.MEMO1 = QString(20, u' ') + QStringLiteral("CELL").leftJustified(20) + QString(120, u' ') + QString(20, u' ')
            + QStringLiteral("HOME");
    });
    putKmCtrl("MU1", QStringLiteral("ANNE"), [](kmdata::KM_CTRL_Record &r) { r.DESC1 = "anne@example.com"; });
    {
        abc::Context context(kmdata::registry());
        abc::FileManager &file = kmdata::Access_SYSDEF(context);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        file.clearBuffer();
        auto &r = file.rec<kmdata::SYSDEF_Record>();
        r.OID = "KV1";
        r.TYPE1 = "KV1";
        r.CODESTR = "KV1";
        // Field numbers lie in slots of 5 characters, so this gives 00012, a blank and 00007. They
        // arrive in the second row of TABFIELDNO, not the first.
        r.MEMO2 = "00012     00007";
        r.STR1 = "Sizes";
        ASSERT_TRUE(file.insert().ok());
    }
    auto &k = GV_CKMOPTION;
    // Both start at 1, so that a blank, which keeps the value, can be told from a 0, which clears
    // it.
    k.KMGRP2.HIDECONTACTPROFILEDATA1TAB = 1;
    k.KMGRP2.HIDECONTACTPROFILEDATA2TAB = 1;
    k.REFRESHKMVALUE();
    EXPECT_EQ(k.KMGRP.MIMETEXTCHARSET, "us-ascii");
    EXPECT_EQ(k.KMGRP.LOGSIZE, 5000);
    EXPECT_EQ(k.KMGRP.DNSSERVERTIMEOUT, 10000);
    EXPECT_EQ(k.KMGRP.FILEATTACHMENTPATH, "./attachments/");
    EXPECT_EQ(k.KMGRP2.HIDECONTACTPROFILEDETAILSTAB, 1);
    EXPECT_EQ(k.KMGRP2.HIDECONTACTPROFILEDATA1TAB, 1);
    EXPECT_EQ(k.KMGRP2.HIDECONTACTPROFILEDATA2TAB, 0);
    EXPECT_EQ(k.KMGRP2.PHONE_DESC[0], "OFFICE");
    EXPECT_EQ(k.KMGRP2.PHONE_DESC[1], "CELL");
    EXPECT_EQ(k.KMGRP2.PHONE_DESC[2], "SALES");
    // The blank ninth caption stays blank, while the blank first and third fall back to OFFICE and
    // SALES.
    EXPECT_TRUE(k.KMGRP2.PHONE_DESC[8].isBlank());
    EXPECT_EQ(k.KMGRP2.PHONE_DESC[9], "HOME");
    EXPECT_EQ(k.KMGRP2.AUTOFILLLASTNAME, 0);
    EXPECT_EQ(k.UP.USERDEFEMAILACC, "anne@example.com");
    EXPECT_TRUE(k.CONTACTPROFILEGRP.TABFIELDNO[0][0].isBlank());
    EXPECT_EQ(k.CONTACTPROFILEGRP.TABFIELDNO[1][0], "00012");
    EXPECT_TRUE(k.CONTACTPROFILEGRP.TABFIELDNO[1][1].isBlank());
    EXPECT_EQ(k.CONTACTPROFILEGRP.TABFIELDNO[1][2], "00007");
    EXPECT_EQ(k.CONTACTPROFILEGRP.TABNAME1, "Sizes");
    EXPECT_EQ(k.CONTACTPROFILEGRP.TABNAME2, "User Tab 2");
}

TEST_F(OptionsTest, SavingTwiceWritesEachRecordOnceAndKeepsItsId)
{
    auto &k = GV_CKMOPTION;
    k.REFRESHKMVALUE();
    k.KMGRP.DNSSERVER = "10.0.0.53";
    // 60000 is more than a signed 16-bit number can hold (32767), so the reload below shows
    // whether the time-out is kept in a field wide enough for it.
    k.KMGRP.DNSSERVERTIMEOUT = 60000; // the settings window allows up to 60 seconds
    k.KMGRP2.PHONE_DESC[3] = "FAX";
    k.KMGRP2.HIDECONTACTPROFILECOMPANYTAB = 1;
    k.UPDATEKMVALUE();
    bool found = false;
    // The ids are remembered because a save must write over the records it finds: a second save
    // that added or rebuilt them would change the count or the OID.
    const auto so1 = fetchCoded<kmdata::KM_CTRL>("SO1", QStringLiteral("SO1"), &found);
    ASSERT_TRUE(found);
    EXPECT_FALSE(so1.OID.isBlank());
    const auto so3 = fetchCoded<kmdata::KM_CTRL>("SO1", QStringLiteral("SO3"));
    // The company tab is the sixth character, and tabs left at 0 are written as 0 and not as
    // blanks.
    EXPECT_EQ(so3.STR2, "000001");

    k.KMGRP.LOGSIZE = 1234;
    k.UPDATEKMVALUE();
    EXPECT_EQ(count<kmdata::KM_CTRL>(), 2);
    EXPECT_EQ(fetchCoded<kmdata::KM_CTRL>("SO1", QStringLiteral("SO1")).OID, so1.OID);
    EXPECT_EQ(fetchCoded<kmdata::KM_CTRL>("SO1", QStringLiteral("SO3")).OID, so3.OID);

    // The assignment also discards what INIT did in SetUp, so INIT is called again before the
    // refresh.
    k = CVQXKMOPTION();
    k.INIT(GV_CSYSTEM);
    k.REFRESHKMVALUE();
    EXPECT_EQ(k.KMGRP.DNSSERVER, "10.0.0.53");
    EXPECT_EQ(k.KMGRP.DNSSERVERTIMEOUT, 60000);
    EXPECT_EQ(k.KMGRP.LOGSIZE, 1234);
    EXPECT_EQ(k.KMGRP2.PHONE_DESC[3], "FAX");
    EXPECT_EQ(k.KMGRP2.HIDECONTACTPROFILECOMPANYTAB, 1);
}

TEST_F(OptionsTest, AnOlderRecordsTimeOutIsReadFromItsShortField)
{
    // Only SYSTEM2 is filled here, and the refresh takes the time-out from it.
    putKmCtrl("SO1", QStringLiteral("SO1"), [](kmdata::KM_CTRL_Record &r) { r.SYSTEM2 = 7500; });
    GV_CKMOPTION.REFRESHKMVALUE();
    EXPECT_EQ(GV_CKMOPTION.KMGRP.DNSSERVERTIMEOUT, 7500);
}

TEST_F(OptionsTest, TheUserSettingNeedsALoggedInUser)
{
    // No user id is set yet, so the refresh leaves the value alone and the save returns 0 without
    // adding a record.
    auto &k = GV_CKMOPTION;
    k.UP.USERDEFEMAILACC = "kept";
    k.REFRESHKMVALUE();
    EXPECT_EQ(k.UP.USERDEFEMAILACC, "kept");
    EXPECT_EQ(k.UPDATEUSERSETTING(), 0);
    EXPECT_EQ(count<kmdata::KM_CTRL>(), 0);

    // The record is coded with the user id, and the second save finds the one written by the
    // first, hence a count of 1. Clearing the value before the refresh makes sure it is read from
    // the table.
    GV_CSYSTEM.UP.USERID = "BOB";
    k.UP.USERDEFEMAILACC = "Office account";
    k.UPDATEUSERSETTING();
    k.UPDATEUSERSETTING();
    bool found = false;
    const auto mu1 = fetchCoded<kmdata::KM_CTRL>("MU1", QStringLiteral("BOB"), &found);
    ASSERT_TRUE(found);
    EXPECT_EQ(mu1.DESC1, "Office account");
    EXPECT_EQ(count<kmdata::KM_CTRL>(), 1);
    k.UP.USERDEFEMAILACC.clear();
    k.REFRESHKMVALUE();
    EXPECT_EQ(k.UP.USERDEFEMAILACC, "Office account");
}

TEST_F(OptionsTest, CheckFolderAddsTheSeparatorAndTellsWhenTheFolderCannotBeMade)
{
    auto &k = GV_CKMOPTION;
    k.KMGRP.FILEATTACHMENTPATH = dir.filePath(QStringLiteral("files"));
    k.CHECKFOLDER();
    EXPECT_EQ(k.KMGRP.FILEATTACHMENTPATH.str(), dir.filePath(QStringLiteral("files/")));
    // Built after the folder is made, as QFileInfo may keep what it has read. The permissions are
    // compared without the User bits, which tell what the current user may do and come on top of
    // the Owner bits.
    const QFileInfo made(dir.filePath(QStringLiteral("files")));
    EXPECT_TRUE(made.isDir());
    // Every user's mail files: the installation's owner's alone.
    EXPECT_EQ(made.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    k.CHECKFOLDER();
    EXPECT_EQ(k.KMGRP.FILEATTACHMENTPATH.str(), dir.filePath(QStringLiteral("files/")));
    EXPECT_EQ(messages.count(), 0);

    // One level only: a missing parent is not made.
    k.KMGRP.FILEATTACHMENTPATH = dir.filePath(QStringLiteral("no/such"));
    // The separator is added even when the folder cannot be made, so the path in the message ends
    // in one.
    k.CHECKFOLDER();
    EXPECT_EQ(messages.texts(),
        QStringList { QStringLiteral("Unable to create the attchment file folder.|")
            + dir.filePath(QStringLiteral("no/such/")) });
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("no"))));
}

} // namespace
