/*
 * Tests the list of an account's shipping addresses and the form that adds and changes them,
 * including how city, state, country and post code are packed into two stored lines. Addresses are
 * written through ctx, the list is opened on the fixture's window, and handlers registered
 * beforehand work the list and the form from inside. The form's requests to add cities and states
 * are caught by hooks that record them as text in one global list. The last test runs two separate
 * processes against the same account to check the numbering.
 */
#include "tests/sys/lookups/lookupsfixture.h"

#include "data/dictionary/tables/com_do.h"
#include "data/dictionary/tables/company.h"
#include "data/kmdata.h"
#include "sys/records.h"
#include "sys/lookups/shipping.h"

#include <QProcess>
#include <QTabWidget>

namespace
{

// What the address form asked of the city and state lists.
QStringList g_created;

// The hooks and g_created live outside the fixture object, so they are set up afresh for each test
// and the hooks are taken out again before the base class tears down.
class Shipping : public LookupInstallation
{
protected:
    void SetUp() override
    {
        LookupInstallation::SetUp();
        g_created.clear();
        AreaHooks hooks;
        hooks.createCity = [](std::int16_t open, const QString &country, const QString &post, const QString &state,
                               const QString &city) {
            // The open flag is filled in first; the four texts then go in with a single call, so a
            // percent sign in one of them is not taken for a place marker. A result reads "city 0
            // MY|50450|Wilayah|Kuala Lumpur".
            g_created.append(QStringLiteral("city %1 %2|%3|%4|%5").arg(open).arg(country, post, state, city));
        };
        hooks.createState = [](std::int16_t open, const QString &state) {
            g_created.append(QStringLiteral("state %1 %2").arg(open).arg(state));
        };
        setAreaHooks(hooks);
    }
    void TearDown() override
    {
        setAreaHooks({});
        LookupInstallation::TearDown();
    }

    // The street contains the number, which makes each row recognisable in the list. addr4 is the
    // stored city and state line, addr5 the country code, a space and the post code.
    void address(const QString &account, int number, const QString &addr4 = QString(), const QString &addr5 = QString())
    {
        abc::FileManager &file = kmdata::Access_COM_DO(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &cdo = kmdata::COM_DO_RECORD(ctx);
        file.clearBuffer();
        cdo.ACC_CODE = account;
        cdo.NUM = std::int16_t(number);
        cdo.SHIP_ADDR1 = QStringLiteral("%1 Harbour Road").arg(number);
        cdo.SHIP_ADDR4 = addr4;
        cdo.SHIP_ADDR5 = addr5;
        ASSERT_TRUE(file.insert().ok());
    }

    // A record that is found stays in COM_DO_RECORD(ctx) for the caller to read. The buffer is
    // cleared first, so only the account and the number decide which record is read.
    bool fetch(const QString &account, int number)
    {
        abc::FileManager &file = kmdata::Access_COM_DO(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &cdo = kmdata::COM_DO_RECORD(ctx);
        file.clearBuffer();
        cdo.ACC_CODE = account;
        cdo.NUM = std::int16_t(number);
        return file.fetch("ACC_CODE_KEY").ok();
    }
};

TEST_F(Shipping, TheListShowsTheAccountsAddressesByNumberWithTheCountryName)
{
    address("C1", 5, QString(), QStringLiteral("MY 50450"));
    address("C1", 1, QString(), QStringLiteral("ZZ 99999"));
    address("C2", 3);
    address("C1", 2);
    windows.on("Valid_DOAddr", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Select a Shipping Address"));
        // The numbers went in as 5, 1, 2 and must come out sorted; number 3 belongs to C2 and is
        // left out.
        EXPECT_EQ(trimmedColumn(lookup(w), 0), (QStringList { "1", "2", "5" }));
        // The address cell is one text with line breaks, and its fifth line holds the post code
        // and the country name. value() gives an empty string when a line is missing, so a short
        // cell fails the check and does not stop the program.
        const QStringList first = lookup(w).browse().rowTexts(0).value(1).split(u'\n');
        const QStringList last = lookup(w).browse().rowTexts(2).value(1).split(u'\n');
        EXPECT_EQ(first.value(0), QStringLiteral("1 Harbour Road"));
        // ZZ matches no country, so only the post code is shown, whereas MY in the last row
        // becomes Malaysia.
        EXPECT_EQ(first.value(4), QStringLiteral("99999"));
        EXPECT_EQ(last.value(4), QStringLiteral("50450      Malaysia"));
        lookup(w).browse().highlight(2);
        EXPECT_TRUE(w.press("Select"));
    });
    window.GLOBALREQUEST() = ui::SelectRecord;
    Valid_DOAddr(window, "C1");
    EXPECT_EQ(window.GLOBALRESPONSE(), ui::RequestCompleted);
    // Row 2 was highlighted, the third of 1, 2 and 5, so the caller's buffer must hold number 5.
    EXPECT_EQ(kmdata::COM_DO_RECORD(kmsys::records(window)).NUM, 5);
}

TEST_F(Shipping, ANewAddressTakesTheNextNumberAndItsCityAndStateJoinTheirLists)
{
    // An account without addresses starts at 1.
    EXPECT_EQ(kmsys::nextShippingNumber(ctx, "C1"), 1);
    address("C1", 1);
    address("C1", 2);
    // The gap after 2 matters: the next number is one above the account's highest, 5 + 1 = 6, and
    // not the free 3. The 9 under C2 does not count.
    address("C1", 5);
    address("C2", 9);
    windows.on("Valid_DOAddr", [](ui::WindowManager &w) {
        EXPECT_TRUE(w.press("Insert"));
        w.press("Close");
    });
    windows.on("UpdateDO_Addr1", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Record Will Be Added"));
        EXPECT_EQ(w.fieldText("ACC_CODE"), QStringLiteral("C1"));
        EXPECT_EQ(w.fieldText("NUM").trimmed(), QStringLiteral("6"));
        EXPECT_TRUE(w.setFieldText("SHIP_ADDR1", "12 Jalan Ampang"));
        EXPECT_TRUE(w.setFieldText("CITY", "Kuala Lumpur"));
        EXPECT_TRUE(w.setFieldText("STATE", "Wilayah"));
        EXPECT_TRUE(w.setFieldText("POSTCODE", "50450"));
        EXPECT_TRUE(w.setFieldText("COUNTRY", "Malaysia"));
        EXPECT_TRUE(w.press("OK"));
        EXPECT_FALSE(w.isOpen());
    });
    Valid_DOAddr(window, "C1");
    ASSERT_TRUE(fetch("C1", 6));
    const auto &cdo = kmdata::COM_DO_RECORD(ctx);
    // The city is padded to 20 characters and the state follows: "Kuala Lumpur" has 12, so 8
    // spaces come between. The form reads the line back by the same width.
    EXPECT_EQ(cdo.SHIP_ADDR4.str(), QStringLiteral("Kuala Lumpur        Wilayah"));
    // The country was typed by name but is stored by its code, in front of the post code.
    EXPECT_EQ(cdo.SHIP_ADDR5.str(), QStringLiteral("MY 50450"));
    EXPECT_EQ(g_created, (QStringList { "city 0 MY|50450|Wilayah|Kuala Lumpur", "state 0 Wilayah" }));

    // A cancelled form adds nothing to the lists.
    g_created.clear();
    windows.on("Valid_DOAddr", [](ui::WindowManager &w) {
        EXPECT_TRUE(w.press("Insert"));
        w.press("Close");
    });
    windows.on("UpdateDO_Addr1", [](ui::WindowManager &w) {
        // Number 6 was stored by the first form, so this one proposes 7.
        EXPECT_EQ(w.fieldText("NUM").trimmed(), QStringLiteral("7"));
        w.press("Cancel");
    });
    Valid_DOAddr(window, "C1");
    EXPECT_TRUE(g_created.isEmpty());
}

TEST_F(Shipping, AChangeSplitsLinesWrittenElsewhereAndCopyTakesTheFormsOwnAccount)
{
    // This line does not keep to the 20-character layout, so the form cuts it in the middle of a
    // word: "PETALING JAYA SELANG" and "OR DARUL EHSAN". ZZ is no known country and leaves that
    // field empty.
    address("C1", 1, QStringLiteral("PETALING JAYA SELANGOR DARUL EHSAN"), QStringLiteral("ZZ 46000"));
    abc::FileManager &accounts = kmdata::Access_COMPANY(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(accounts).ok());
    auto &com = kmdata::COMPANY_RECORD(ctx);
    accounts.clearBuffer();
    com.OID = GV_CSYSTEM.GETOID(2);
    com.ACC_CODE = "C1";
    com.COMPANYNAME = "Harbour Traders";
    com.ADDRESS1 = "1 Billing Street";
    // At 26 characters the city is longer than the 20 the address line has for it, so Copy has to
    // shorten it.
    com.CITY = "Singapore City Centre Area";
    com.COUNTRY = "SG";
    com.POSTCODE = "018989";
    com.CONTACT = "Mr Tan";
    ASSERT_TRUE(accounts.insert().ok());
    // The caller's buffer holds another account: Copy reads the form's own.
    kmdata::COMPANY_RECORD(kmsys::records(window)).ACC_CODE = "C2";
    kmdata::COMPANY_RECORD(kmsys::records(window)).ADDRESS1 = "Wrong account";

    windows.on("Valid_DOAddr", [](ui::WindowManager &w) {
        lookup(w).browse().highlight(0);
        // Each press opens the form once, and the two UpdateDO_Addr1 handlers below serve them in
        // the order they were registered.
        EXPECT_TRUE(w.press("Change"));
        EXPECT_TRUE(w.press("Change"));
        w.press("Close");
    });
    windows.on("UpdateDO_Addr1", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Record Will Be Changed"));
        // One tab "General" holds every field; the account shows its code and its name.
        auto *sheet = w.window()->findChild<QTabWidget *>(QStringLiteral("Sheet"));
        // ASSERT ends only this handler, but that keeps the lines below from using a missing
        // sheet.
        ASSERT_TRUE(sheet);
        ASSERT_EQ(sheet->count(), 1);
        EXPECT_EQ(sheet->tabText(0), QStringLiteral("General"));
        for (const char *field : { "ACC_CODE", "ACC_NAME", "NUM", "SHIP_ADDR1", "CITY", "STATE", "POSTCODE", "COUNTRY",
                 "SHIP_PHONE", "SHIP_FAX", "SHIP_ATTN", "SYSTEM4" })
            EXPECT_TRUE(sheet->widget(0)->findChild<QWidget *>(QString::fromLatin1(field))) << field;
        EXPECT_EQ(w.fieldText("ACC_CODE"), QStringLiteral("C1"));
        EXPECT_EQ(w.fieldText("ACC_NAME"), QStringLiteral("Harbour Traders"));
        EXPECT_EQ(w.fieldText("CITY"), QStringLiteral("PETALING JAYA SELANG"));
        EXPECT_EQ(w.fieldText("STATE"), QStringLiteral("OR DARUL EHSAN"));
        EXPECT_EQ(w.fieldText("POSTCODE"), QStringLiteral("46000"));
        EXPECT_EQ(w.fieldText("COUNTRY"), QString());
        EXPECT_TRUE(w.press("OK"));
    });
    windows.on("UpdateDO_Addr1", [](ui::WindowManager &w) {
        // The account has no second address line, so this text must be gone after Copy: an empty
        // source line overwrites what the form held.
        EXPECT_TRUE(w.setFieldText("SHIP_ADDR2", "Level 3"));
        EXPECT_TRUE(w.press("Copy"));
        EXPECT_EQ(w.fieldText("SHIP_ADDR1"), QStringLiteral("1 Billing Street"));
        EXPECT_EQ(w.fieldText("SHIP_ADDR2"), QString());
        EXPECT_EQ(w.fieldText("CITY"), QStringLiteral("Singapore City Centr"));
        EXPECT_EQ(w.fieldText("COUNTRY"), QStringLiteral("Singapore"));
        EXPECT_EQ(w.fieldText("SHIP_ATTN"), QStringLiteral("Mr Tan"));
        EXPECT_TRUE(w.press("OK"));
    });
    Valid_DOAddr(window, "C1");
    ASSERT_TRUE(fetch("C1", 1));
    const auto &cdo = kmdata::COM_DO_RECORD(ctx);
    EXPECT_EQ(cdo.SHIP_ADDR1.str(), QStringLiteral("1 Billing Street"));
    // The account was stored without a state, so nothing follows the shortened city.
    EXPECT_EQ(cdo.SHIP_ADDR4.str(), QStringLiteral("Singapore City Centr"));
    EXPECT_EQ(cdo.SHIP_ADDR5.str(), QStringLiteral("SG 018989"));
    // Both forms were saved with OK, and the count fits one city and one state entry for each
    // save.
    EXPECT_EQ(g_created.size(), 4);
}

TEST_F(Shipping, TwoWorkstationsAddingToOneAccountNeverDrawTheSameNumber)
{
    QProcess first;
    QProcess second;
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QStringList args { QStringLiteral("shipto"), QStringLiteral("C1"), QStringLiteral("15") };
    // Both processes are started before either is waited for, so that their work can overlap. Each
    // is told to add 15 addresses to C1.
    first.start(QStringLiteral(KM_LOOKUPS_WORKER), args);
    second.start(QStringLiteral(KM_LOOKUPS_WORKER), args);
    ASSERT_TRUE(first.waitForFinished(-1) && second.waitForFinished(-1));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(second.exitCode(), 0);
    // Twice 15 additions must fill 1 to 30 without a gap. Had both drawn the same number, one of
    // these would be missing.
    for (int n = 1; n <= 30; ++n)
        EXPECT_TRUE(fetch("C1", n)) << n;
    EXPECT_EQ(kmsys::nextShippingNumber(ctx, "C1"), 31);
}

} // namespace
