/*
 * Tests the company lookups by playing a user's steps against them and checking the tables,
 * messages and returned record afterwards. A test fills tables through the fixture helpers, queues
 * scripts with windows.on, then calls the lookup, which runs a script when the window of that name
 * opens. Scripts must therefore be queued before the call, and one that opens a second window
 * needs that window's script queued too. Two pure functions, the kind filter and the paste, are
 * checked from tables of cases without a window.
 */
#include "tests/sys/lookups/lookupsfixture.h"

#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/hv_comm.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/sys_ano.h"
#include "data/kmdata.h"
#include "sys/records.h"
#include "sys/autono.h"
#include "sys/lookups/companies.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>

namespace
{

// The table helpers work through the record buffers of ctx, so the row last written or read stays
// there for a test to inspect until another helper call on the same table replaces it.
class Companies : public LookupInstallation
{
protected:
    // Every scripted window opened: the checks inside the scripts ran.
    void TearDown() override
    {
        EXPECT_EQ(windows.pending(), 0);
        LookupInstallation::TearDown();
    }

    void SetUp() override
    {
        LookupInstallation::SetUp();
        ASSERT_EQ(InitAutoNumbers(ctx), 0);
    }

    // Writes the row straight to the table, past the form with its code proposal and its rights
    // check. The code is stored exactly as given, which lets a test leave gaps in the series or
    // take a code behind an open form's back.
    void addCrmCompany(const QString &code, const QString &name, const QString &module = QStringLiteral("MCR"))
    {
        abc::FileManager &file = kmdata::Access_KM_COMPANY(ctx);
        // A failed ASSERT leaves only this helper, not the test that called it, so later failures
        // in the same test may just follow from this one.
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &kmb = kmdata::KM_COMPANY_RECORD(ctx);
        file.PRIMEFIELDS();
        kmb.OID = GV_CSYSTEM.GETOID(2);
        kmb.SRC_MODULE = module;
        kmb.ACC_CODE = code;
        kmb.COMPANY_NAME = name;
        ASSERT_TRUE(file.insert().ok());
    }

    // The CRM companies as "code=name", in code order.
    QStringList crmCompanies()
    {
        abc::FileManager &file = kmdata::Access_KM_COMPANY(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &kmb = kmdata::KM_COMPANY_RECORD(ctx);
        QStringList out;
        // Choosing the key puts the read before its first row, and next() then walks it until it
        // fails at the end. No module filter applies, so rows of every SRC_MODULE are listed.
        file.set(file.info().keyIndex("PK_ACC_CODE"));
        while (file.next().ok())
            out.append(kmb.ACC_CODE.str() + u'=' + kmb.COMPANY_NAME.str());
        return out;
    }

    // Switches numbering to manual by setting AUTO to "N" on an existing row. The fetch needs both
    // key fields filled first, and it fails if set-up left no row for "999" and "MCS". The series
    // sits under "MCS", while the company rows here default to "MCR".
    void manualSeries()
    {
        abc::FileManager &file = kmdata::Access_SYS_ANO(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &san = file.rec<kmdata::SYS_ANO_Record>();
        file.clearBuffer();
        san.COMPANY = "999";
        san.SRC_MODULE = "MCS";
        ASSERT_TRUE(file.fetch("SRC_MODULE_KEY").ok());
        san.AUTO = "N";
        ASSERT_TRUE(file.update().ok());
    }

    // The status goes into SYSTEM1, which the tabs of the account list filter on; debtor and
    // creditor are "Y" or "N" flags.
    void addAccount(const QString &code, const QString &debtor, const QString &creditor,
        const QString &status = QStringLiteral("N"))
    {
        abc::FileManager &file = kmdata::Access_COMPANY(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &com = kmdata::COMPANY_RECORD(ctx);
        file.PRIMEFIELDS();
        com.OID = GV_CSYSTEM.GETOID(2);
        com.ACC_CODE = code;
        com.COMPANYNAME = QStringLiteral("Account ") + code;
        com.DEBTOR_COM = debtor;
        com.CREDITOR_COM = creditor;
        com.SYSTEM1 = status;
        com.ADDRESS1 = "1 Harbour Road";
        com.ADDRESS4 = "stored line 4";
        com.ADDRESS5 = "stored line 5";
        com.CITY = "Port Lane";
        com.STATE = "Westshire";
        com.POSTCODE = "PL1 2AB";
        ASSERT_TRUE(file.insert().ok());
    }

    // Adds a company through "Company Profiles": Insert, what the form proposes, then OK with the
    // code and name given (a null code keeps the proposal), or Cancel.
    QString insertCompany(const QString &name, const QString &code = QString(), bool ok = true)
    {
        QString proposed;
        windows.on("Valid_CompanyProfile", [](ui::WindowManager &w) { EXPECT_TRUE(w.press("Insert")); });
        // The form's script captures locals by reference, which holds because it runs inside the
        // VALID_COMPANYPROFILE call below, before this method returns.
        windows.on("UpdateCompanyRecord", [&](ui::WindowManager &w) {
            EXPECT_EQ(w.title(), "Company Record Will Be Added");
            proposed = w.fieldText("ACC_CODE");
            // isNull, not isEmpty: an empty but non-null code would still be typed into the field
            // and clear the proposal.
            if (!code.isNull())
                w.setFieldText("ACC_CODE", code);
            w.setFieldText("COMPANY_NAME", name);
            EXPECT_TRUE(w.press(ok ? "OK" : "Cancel"));
        });
        window.GLOBALREQUEST() = ui::NoRequest;
        VALID_COMPANYPROFILE(window);
        return proposed;
    }
};

TEST_F(Companies, ANewCompanyTakesTheNextCodeOfTheSeriesWhenWritten)
{
    grant(clerkOid, 1101, "Yes", "Company list - Insert");
    // The series' first code, proposed at opening and nothing written until OK.
    EXPECT_EQ(insertCompany("First", QString(), false), "C-00001");
    EXPECT_TRUE(crmCompanies().isEmpty());
    EXPECT_EQ(insertCompany("First"), "C-00001");
    // Next after the highest code of module "MCR"; another module's codes are passed over.
    addCrmCompany("C-00007", "Seventh");
    addCrmCompany("C-00050", "Elsewhere", "XXX");
    // Module "MCR" now holds 1 and 7, so the next code is 8. The gap from 2 to 6 is not filled,
    // and 50 does not count because it belongs to "XXX".
    EXPECT_EQ(insertCompany("Eighth"), "C-00008");
    // A code drawn meanwhile by another workstation: the kept proposal is drawn again at OK.
    QString proposed;
    windows.on("Valid_CompanyProfile", [](ui::WindowManager &w) { EXPECT_TRUE(w.press("Insert")); });
    windows.on("UpdateCompanyRecord", [&](ui::WindowManager &w) {
        proposed = w.fieldText("ACC_CODE");
        // Takes C-00009 while the form still shows it, so OK has to move on to C-00010 instead of
        // failing on a duplicate.
        addCrmCompany(proposed, "Meanwhile");
        w.setFieldText("COMPANY_NAME", "Ninth");
        EXPECT_TRUE(w.press("OK"));
    });
    VALID_COMPANYPROFILE(window);
    EXPECT_EQ(proposed, "C-00009");
    // A typed code is the user's.
    insertCompany("Typed", "MY-OWN");
    // The cancelled insert left no row, and the typed code did not disturb the series.
    EXPECT_EQ(crmCompanies(),
        (QStringList { "C-00001=First", "C-00007=Seventh", "C-00008=Eighth", "C-00009=Meanwhile", "C-00010=Ninth",
            "C-00050=Elsewhere", "MY-OWN=Typed" }));
}

TEST_F(Companies, AManualSeriesGivesTheTranNoDigits)
{
    grant(clerkOid, 1101, "Yes", "Company list - Insert");
    manualSeries();
    // A null and an empty QString compare equal, so this means the form proposed nothing. Had the
    // form not opened at all, the pending count in TearDown would catch it.
    EXPECT_EQ(insertCompany("Manual"), QString());
    auto &kmb = kmdata::KM_COMPANY_RECORD(ctx);
    ASSERT_EQ(crmCompanies().size(), 1);
    EXPECT_EQ(kmb.ACC_CODE.str(), kmb.TRAN_NO.value().toString(0));
    // Without this, the comparison above would also pass if both the code and the number had
    // stayed at zero.
    EXPECT_NE(kmb.ACC_CODE.str(), "0");
}

TEST_F(Companies, WithoutTheInsertRightNoFormOpens)
{
    windows.on("Valid_CompanyProfile", [](ui::WindowManager &w) { EXPECT_TRUE(w.press("Insert")); });
    VALID_COMPANYPROFILE(window);
    // The press on Insert itself succeeds; the missing right shows only in the form staying shut
    // and in the single message.
    EXPECT_FALSE(windows.opened().contains("UpdateCompanyRecord"));
    EXPECT_EQ(messages.count(), 1);
}

TEST_F(Companies, ADeletedCompanyTakesItsNumbersWithIt)
{
    grant(clerkOid, 1103, "Yes", "Company list - Delete");
    addCrmCompany("C-00001", "Going");
    // Read now, while the buffer still holds the inserted row; the HV_COMM row below points to the
    // company through this value in SOID.
    const QString oid = kmdata::KM_COMPANY_RECORD(ctx).OID.str();
    abc::FileManager &comm = kmdata::Access_HV_COMM(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(comm).ok());
    comm.PRIMEFIELDS();
    auto &hvm = kmdata::HV_COMM_RECORD(ctx);
    hvm.OID = GV_CSYSTEM.GETOID(2);
    hvm.SOID = oid;
    hvm.TYPE1 = "COMM";
    ASSERT_TRUE(comm.insert().ok());
    // The answer has to be ready before the lookup opens, because the question comes up in the
    // middle of the Delete press.
    messages.answer(rt::Button::Yes);
    windows.on("Valid_CompanyProfile", [](ui::WindowManager &w) {
        EXPECT_EQ(column(lookup(w), 0), QStringList { "Going" });
        EXPECT_TRUE(w.press("Delete"));
        EXPECT_TRUE(column(lookup(w), 0).isEmpty());
    });
    window.GLOBALREQUEST() = ui::NoRequest;
    VALID_COMPANYPROFILE(window);
    EXPECT_TRUE(crmCompanies().isEmpty());
    EXPECT_EQ(count(comm), 0);
}

TEST_F(Companies, TheKindFilterWorksOnTopOfTheTabFilter)
{
    struct Flags {
        const char *kind;
        const char *debtor;
        const char *creditor;
        bool keeps;
    };
    // "C" keeps accounts whose creditor flag is "Y" and "D" those whose debtor flag is "Y". An
    // empty or unknown kind keeps everything, even an account with neither flag.
    for (const Flags f : { Flags { "C", "Y", "N", false }, Flags { "C", "N", "Y", true }, Flags { "D", "Y", "N", true },
             Flags { "D", "N", "Y", false }, Flags { "", "N", "N", true }, Flags { "X", "N", "N", true } })
        EXPECT_EQ(kmsys::accountKindKeeps(f.kind, f.debtor, f.creditor), f.keeps) << f.kind << f.debtor << f.creditor;

    addAccount("CUST", "Y", "N");
    addAccount("BOTH", "Y", "Y");
    addAccount("VEND", "N", "Y");
    addAccount("GONE", "Y", "N", "Y");
    addAccount("BAD", "Y", "Y", "B");
    struct Case {
        const char *kind;
        int tab;
        QStringList codes;
        const char *label;
    };
    // Tabs 2 and 3 show debtors and creditors whatever their status, and the kind narrows that
    // further. Tab 2 holds BAD, BOTH, CUST and GONE; kind "C" then drops CUST and GONE, which are
    // not creditors. Tab 0 leaves out statuses "Y" and "B", which have tabs 5 and 6.
    const Case cases[] = {
        { "", 0, { "BOTH", "CUST", "VEND" }, "" },
        { "", 4, { "BAD", "BOTH", "CUST", "GONE", "VEND" }, "" },
        { "", 5, { "GONE" }, "" },
        { "", 6, { "BAD" }, "" },
        { "C", 2, { "BAD", "BOTH" }, "*List vendor only*" },
        { "D", 3, { "BAD", "BOTH" }, "*List customer only*" },
        { "D", 2, { "BAD", "BOTH", "CUST", "GONE" }, "*List customer only*" },
    };
    window.GLOBALREQUEST() = ui::SelectRecord;
    for (const Case &c : cases) {
        windows.on("Valid_Company", [&](ui::WindowManager &w) {
            lookup(w).browse().selectTab(c.tab);
            EXPECT_EQ(column(lookup(w), 0), c.codes) << c.kind << c.tab;
            EXPECT_EQ(qobject_cast<QLabel *>(w.control("KindLabel"))->text(), QString::fromLatin1(c.label));
        });
        VALID_COMPANY(window, QString::fromLatin1(c.kind));
    }
}

TEST_F(Companies, ShowAddressComposesTheLinesForTheListOnly)
{
    addAccount("CUST", "Y", "N");
    window.GLOBALREQUEST() = ui::SelectRecord;
    windows.on("Valid_Company", [](ui::WindowManager &w) {
        EXPECT_EQ(lookup(w).browse().rowTexts(0).value(1), "Account CUST");
        EXPECT_EQ(lookup(w).browse().rowTexts(0).value(2), "Yes");
        EXPECT_EQ(lookup(w).browse().rowTexts(0).value(3), "No");
        qobject_cast<QCheckBox *>(w.control("ShowAddress"))->setChecked(true);
        EXPECT_EQ(
            lookup(w).browse().rowTexts(0).value(1), "Account CUST\n1 Harbour Road\n\n\nPort Lane  Westshire\nPL1 2AB");
        EXPECT_TRUE(w.press("Select"));
    });
    VALID_COMPANY(window);
    ASSERT_EQ(window.GLOBALRESPONSE(), ui::RequestCompleted);
    const auto &com = kmdata::COMPANY_RECORD(kmsys::records(window));
    EXPECT_EQ(com.ACC_CODE.str(), "CUST");
    // The composed lines must not leak into the record handed back, or a caller that saves it
    // would overwrite the stored address.
    EXPECT_EQ(com.ADDRESS4.str(), "stored line 4");
    EXPECT_EQ(com.ADDRESS5.str(), "stored line 5");
}

TEST_F(Companies, TheSelectiveQueueFollowsTheHighlightAndHoldsCodesInOrder)
{
    for (const char *code : { "A1", "A2", "A3", "B1", "B2" })
        addAccount(QString::fromLatin1(code), "Y", "N", QString::fromLatin1(code) == u"A3" ? "C" : "N");
    // Z9 has no account behind it, so finding it at the end shows that entries already in the
    // queue are kept.
    ACCSELECTEDQUEUE queue { { "Z9", "Kept" } };
    windows.on("Valid_Company_Selective", [this](ui::WindowManager &w) {
        lookup(w).browse().selectTab(4); // All
        highlightRow(lookup(w), 0, "B1");
        EXPECT_EQ(w.fieldText("Start"), "B1");
        EXPECT_EQ(w.fieldText("End"), "B1");
        EXPECT_TRUE(w.press("Add"));
        // The second press repeats the same range and must neither add B1 twice nor raise a
        // message.
        EXPECT_TRUE(w.press("Add"));
        highlightRow(lookup(w), 0, "A1");
        // Start already follows the highlight to A1, so changing End alone gives the range A1 to
        // A3.
        w.setFieldText("End", "A3"); // a closed account in the range is added too
        EXPECT_TRUE(w.press("Add"));
        w.setFieldText("Start", "B2");
        w.setFieldText("End", "A1");
        // B2 to A1 runs backwards: the message appears and the queue stays as it was.
        EXPECT_TRUE(w.press("Add"));
        EXPECT_EQ(messages.texts(), QStringList { "Starting value bigger than ending value." });
    });
    VALID_COMPANY_SELECTIVE(window, queue);
    QStringList codes;
    for (const AccountSelected &e : queue)
        codes.append(e.ACC_CODE);
    // B1 was added before the A codes yet comes after them, so the order is by code and not by
    // time of adding.
    EXPECT_EQ(codes, (QStringList { "A1", "A2", "A3", "B1", "Z9" }));
}

TEST_F(Companies, APasteIsCutToTheFieldsWidth)
{
    struct Case {
        const char *text;
        int start;
        int length;
        int caret;
        const char *clip;
        int width;
        const char *out;
    };
    // A start of -1 means no selection, so the text goes in at the caret, and a caret past the
    // end, such as 9 in "Acme", appends. Otherwise the selection is replaced: 3 characters from 5
    // turn "Ltd" into "Limited". Trailing blanks are dropped but the leading one stays. With width
    // 15, "C-0001" leaves room for 9 characters, so the paste stops after "012345678".
    const Case cases[] = {
        { "Acme", -1, 0, 4, " Trading  ", 40, "Acme Trading" },
        { "Acme", -1, 0, 9, "X", 40, "AcmeX" },
        { "Acme", -1, 0, 1, "--", 40, "A--cme" },
        { "Acme Ltd", 5, 3, 8, "Limited", 40, "Acme Limited" },
        { "C-0001", -1, 0, 6, "0123456789ABCDEF", 15, "C-0001012345678" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(kmsys::pasteInto(c.text, c.start, c.length, c.caret, c.clip, c.width), QString::fromLatin1(c.out))
            << c.text << " + " << c.clip;
}

} // namespace
