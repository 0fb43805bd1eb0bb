// The account summary list and the company list by country and state.
#include "data/checkopen.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/wkmtmp4.h"
#include "data/dictionary/tables/wkmtmp5.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/contacts/codetable.h"
#include "platform/abc/filemanager.h"
#include "platform/report/run.h"
#include "platform/report/writer.h"
#include "platform/rt/messages.h"
#include "platform/rt/tempfiles.h"
#include "platform/store/table.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "reports/kmrpta.h"
#include "reports/kmrpta/contacts/companylists.h"
#include "reports/kmrpta/contacts/contactrun.h"
#include "tests/reports/listsfixture.h"

#include <QGroupBox>
#include <QRegularExpression>
#include <QTabWidget>

using namespace kmdata;

namespace
{

// Prints two lists against a small installation and checks the bands, headings and pages they
// give, along with the window that asks for the account range. The first fixture opens the company
// table and files four accounts; the second builds on it, adds two work tables in a folder of its
// own and hands them to the country and state list. Window tests register a handler under the
// window's name, then call the code that opens it, and the handler plays the user. Rows go through
// one record per table, so each is primed, filled and inserted before the next.
class CompanyLists : public ListsInstallation
{
protected:
    // The four accounts cover debtor alone, both kinds, and creditor alone. A10 and A9 are there
    // to tell text order from number order: as text, A10 comes before A9.
    void SetUp() override
    {
        ListsInstallation::SetUp();
        // Not the list's own picture: the summary prints day/month/year whatever this says.
        GV_CSYSTEM.FM.DT = "@d2";
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(Access_COMPANY(ctx)).ok());
        account("A1", "Y", "N");
        account("A10", "Y", "Y");
        account("A9", "N", "Y");
        account("B1", "Y", "N");
    }

    // Fills the table's one record and inserts it. A failed ASSERT in this helper returns from the
    // helper alone, so SetUp would go on to the next account with the failure recorded.
    void account(const char *code, const char *debtor, const char *creditor)
    {
        auto &com = COMPANY_RECORD(ctx);
        Access_COMPANY(ctx).PRIMEFIELDS();
        com.ACC_CODE = code;
        com.COMPANYNAME = QStringLiteral("Company ") + QLatin1String(code);
        com.CONTACT = "Mr Tan";
        com.TELEPHONE = "05-1234567";
        com.FAX = "05-7654321";
        com.DEBTOR_COM = debtor;
        com.CREDITOR_COM = creditor;
        ASSERT_TRUE(Access_COMPANY(ctx).insert().ok());
    }
};

// Type D keeps the accounts whose DEBTOR_COM is Y: A1, A10 and B1 pass, and A9, a creditor alone,
// drops out.
TEST_F(CompanyLists, TheAccountSummaryListPrintsTheChosenAccountsInCodeOrder)
{
    CompanySelectCriteria criteria;
    criteria.ACCOUNTTYPE = "D";
    CompanySummaryListReport all(criteria);
    report::BandLog log;
    report::Progress progress;
    ASSERT_EQ(report::runReport(all, progress, &log).status, report::RunResult::Status::Completed);
    EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("ACC_CODE")), (QStringList { "A1", "A10", "B1" }));
    const report::PrintedBand head = log.printed(QStringLiteral("pageHeader"))[0];
    // The expected title ends in a blank, so trimming it would break this comparison.
    EXPECT_EQ(head.value(QStringLiteral("RPT_TITLE")).text(), QStringLiteral("ACCOUNT SUMMARY LIST "));
    EXPECT_EQ(head.text(QStringLiteral("HDR1")), QStringLiteral("All"));
    EXPECT_EQ(head.text(QStringLiteral("HDR3")), QStringLiteral("Debtor"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d{4}$")).match(head.text(QStringLiteral("RPT_DATE"))).hasMatch())
        << head.text(QStringLiteral("RPT_DATE")).toStdString();
    const report::PrintedBand row = log.printed(QStringLiteral("detail"))[0];
    EXPECT_EQ(row.text(QStringLiteral("CONTACT")), QStringLiteral("Mr Tan"));
    EXPECT_EQ(row.text(QStringLiteral("FAX")), QStringLiteral("05-7654321"));
    // The run's work table goes with it.
    const QString work = all.workTable();
    EXPECT_FALSE(work.isEmpty());
    // Starts as true so that a call that left the flag untouched would fail the check below.
    bool exists = true;
    EXPECT_TRUE(store::tableExists(ctx.session(), work, exists).ok());
    EXPECT_FALSE(exists);

    // The criteria go in when a report is built, so the second case needs a new report object; the
    // first one keeps what it was given.
    criteria.ACCOUNTTYPE = "A";
    criteria.SELACCCODE = 1;
    criteria.ACCCODE1 = "A1";
    // Both ends of the range belong to it and codes compare as text: A1, A10 and A9 lie within A1
    // to A9, and B1 lies beyond.
    criteria.ACCCODE2 = "A9";
    CompanySummaryListReport range(criteria);
    // Without this the band log would still hold the first run, and index 0 would be the old page
    // header.
    log.clear();
    ASSERT_EQ(report::runReport(range, progress, &log).status, report::RunResult::Status::Completed);
    EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("ACC_CODE")), (QStringList { "A1", "A10", "A9" }));
    EXPECT_EQ(log.printed(QStringLiteral("pageHeader"))[0].value(QStringLiteral("HDR1")).text(),
        QStringLiteral("A1         to A9"));
    EXPECT_EQ(log.printed(QStringLiteral("pageHeader"))[0].text(QStringLiteral("HDR3")), QStringLiteral("All"));
}

// Opens the window through the menu command, so the handler must be registered before make() is
// called. Cancel makes the command return no procedure.
TEST_F(CompanyLists, TheSummaryAsksItsRangeWithNotesAndAddressFixed)
{
    EXPECT_TRUE(kmrptaCommandBuilt(305));
    EXPECT_TRUE(kmrptaCommandBuilt(54));
    ui::ScriptedWindows windows;
    ui::WindowContext context;
    windows.on(QStringLiteral("GetAccRange"), [&](ui::WindowManager &w) {
        EXPECT_EQ(w.window()->windowTitle(), QStringLiteral("Account Summary List"));
        EXPECT_FALSE(w.isEnabled(QStringLiteral("PRTNOTES")));
        EXPECT_FALSE(w.isEnabled(QStringLiteral("PRTADDRESS")));
        // Each range of the first tab stands in the group of its caption, its option and look-ups inside.
        const std::pair<const char *, const char *> groups[]
            = { { "ACCCODE", "Account Code:" }, { "AREA", "Area:" }, { "SALESMAN", "Sales Person:" } };
        // For ACCCODE the controls looked up are ACCCODE_ALL and ACCCODE2_LOOKUP; sharing one
        // parent shows that the option and the look-up of the range's end sit in the same group
        // box.
        for (const auto &[range, caption] : groups) {
            const QString name = QLatin1String(range);
            auto *box = qobject_cast<QGroupBox *>(w.control(name + QStringLiteral("_ALL"))->parentWidget());
            ASSERT_NE(box, nullptr) << range;
            EXPECT_EQ(box->title(), QLatin1String(caption));
            EXPECT_EQ(w.control(name + QStringLiteral("2_LOOKUP"))->parentWidget(), box) << range;
        }
        w.press(QStringLiteral("Cancel"));
    });
    EXPECT_EQ(companySummaryListCommand().make(context, ReportRun()), nullptr);
}

// One opening of the window goes through three presses of OK: two are refused and leave it open,
// the third closes it and fills the criteria.
TEST_F(CompanyLists, TheAccountRangeRefusesAStartBeforeABlankEndAndOptionsZeroFixTheTwoBoxes)
{
    rt::ScriptedMessages messages;
    ui::ScriptedWindows windows;
    ui::WindowContext context;
    windows.on(QStringLiteral("GetAccRange"), [&](ui::WindowManager &w) {
        // Both boxes are pressed as a user would try to change them. The criteria checked after
        // the window closes still read 1 for the address and 0 for the notes.
        w.press(QStringLiteral("PRTADDRESS"));
        w.press(QStringLiteral("PRTNOTES"));
        w.press(QStringLiteral("ACCCODE_SEL"));
        // The end is still blank here, and a blank sorts before A9. It therefore counts as lower
        // than the start, not as an open end.
        w.setFieldText(QStringLiteral("ACCCODE1"), QStringLiteral("A9"));
        w.press(QStringLiteral("OK"));
        EXPECT_TRUE(w.isOpen());
        EXPECT_EQ(messages.last().text, QStringLiteral("Ending value lower than starting value."));
        // Guards the next line, which reads through the pointer.
        ASSERT_TRUE(w.window()->focusWidget());
        EXPECT_EQ(w.window()->focusWidget()->objectName(), QStringLiteral("ACCCODE1"));
        // "A10" comes before "A9"; a blank start passes.
        w.setFieldText(QStringLiteral("ACCCODE2"), QStringLiteral("A10"));
        w.press(QStringLiteral("OK"));
        EXPECT_TRUE(w.isOpen());
        w.setFieldText(QStringLiteral("ACCCODE1"), QString());
        w.press(QStringLiteral("OK"));
        EXPECT_FALSE(w.isOpen());
    });
    CompanySelectCriteria criteria;
    ASSERT_TRUE(GetAccRange(context, QStringLiteral("Account Summary List"), 0, criteria));
    EXPECT_EQ(criteria.PRTADDRESS, 1);
    EXPECT_EQ(criteria.PRTNOTES, 0);
    EXPECT_EQ(criteria.ACCCODE1, QString());
    EXPECT_EQ(criteria.ACCCODE2, QStringLiteral("A10"));
}

// Picking the selected option with an empty code still triggers the look-up on OK, so a blank is
// treated as a code to be found.
TEST_F(CompanyLists, SelectedAccountTypesAreLookedUpEvenWhenBlank)
{
    ui::ScriptedWindows windows;
    ui::WindowContext context;
    // Counts how often the look-up list opens; one press of OK must open it once.
    int lists = 0;
    windows.on(QStringLiteral("Valid_Group"), [&](ui::WindowManager &v) {
        ++lists;
        v.post(ui::RequestCancelled);
    });
    windows.on(QStringLiteral("GetAccRange"), [&](ui::WindowManager &w) {
        w.window()->findChild<QTabWidget *>()->setCurrentIndex(1);
        ASSERT_TRUE(w.press(QStringLiteral("COMTYPE_SEL")));
        w.press(QStringLiteral("OK"));
        // No blank account type on file: its list opens; cancelled, the window stays with the cursor there.
        EXPECT_EQ(lists, 1);
        EXPECT_TRUE(w.isOpen());
        ASSERT_TRUE(w.window()->focusWidget());
        EXPECT_EQ(w.window()->focusWidget()->objectName(), QStringLiteral("COMTYPE1"));
        // Going back to the option for all types takes the blank code out of play, so the same OK
        // now passes and SELCOMTYPE comes back as 0.
        w.press(QStringLiteral("COMTYPE_ALL"));
        w.press(QStringLiteral("OK"));
        EXPECT_FALSE(w.isOpen());
    });
    CompanySelectCriteria criteria;
    EXPECT_TRUE(GetAccRange(context, QString(), 0, criteria));
    EXPECT_EQ(criteria.SELCOMTYPE, 0);
}

// Adds the two work tables the country and state list reads. WKMTMP4 gets the companies, while
// WKMTMP5 stays empty.
class CountryStateList : public CompanyLists
{
protected:
    void SetUp() override
    {
        CompanyLists::SetUp();
        m_folder = rt::createTempDir(QStringLiteral("countrystate"));
        ASSERT_FALSE(m_folder.isEmpty());
        for (const abc::TableInfo *t : { &WKMTMP4::info(), &WKMTMP5::info() }) {
            // The name is set before the table is opened, so that OPENFILE works on the fresh file
            // in this test's folder.
            ctx.setFileName(*t, rt::freshWorkTableName(QString::fromLatin1(t->label()), m_folder));
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(ctx.access(*t)).ok());
        }
        CCTRLOBJ codes(ctx);
        ASSERT_TRUE(
            codes.ADDCODE(GV_CSYSTEM.GETOID(2), QStringLiteral("MC2"), QStringLiteral("G1"), QStringLiteral("Retail")).ok());
        ASSERT_TRUE(
            codes.ADDCODE(GV_CSYSTEM.GETOID(2), QStringLiteral("MC1"), QStringLiteral("K1"), QStringLiteral("Wholesale"))
                .ok());
        // The rows go in out of print order: Zeta before Alpha within Perak, and the blank country
        // third. K9 is not among the codes added above, which gives the case of a missing
        // description.
        company("o1", "Zeta Sdn Bhd", "Malaysia", "Perak", "K1", "G1");
        company("o2", "Alpha Sdn Bhd", "Malaysia", "Perak", "K9", "");
        company("o3", "Blank Place", "", "", "", "");
        company("o4", "Beta Pte", "Singapore", "", "K1", "G1");
    }
    void TearDown() override
    {
        // The folder name is still empty when SetUp stopped early, and then there is nothing to
        // remove.
        if (!m_folder.isEmpty())
            rt::removeTempPath(m_folder);
    }

    void company(const char *oid, const char *name, const char *country, const char *state, const char *category,
        const char *group)
    {
        Access_WKMTMP4(ctx).PRIMEFIELDS();
        WKMTMP4_Record &c = WKMTMP4_RECORD(ctx);
        c.OID = oid;
        c.COMPANY_NAME = name;
        c.COUNTRY_NAME = country;
        c.STATE = state;
        c.CATEGORY = category;
        c.GRP = group;
        c.PHONE1 = "05-111";
        c.PHONE_EXT1 = "22";
        EXPECT_TRUE(Access_WKMTMP4(ctx).insert().ok());
    }

    // Closes both work tables, then passes on their file names, since the report takes names and
    // not open tables. The callback sets the flag that tells the test when the run let go of them.
    std::unique_ptr<kmrpta::SelectionTables> tables()
    {
        for (const abc::TableInfo *t : { &WKMTMP4::info(), &WKMTMP5::info() })
            ctx.access(*t).close();
        return std::make_unique<kmrpta::SelectionTables>(
            ctx.fileNameOf(WKMTMP4::info()), ctx.fileNameOf(WKMTMP5::info()), settings, [this] { removed = true; });
    }

    QString m_folder;
    kmcrm::ReportSettings settings;
    bool removed = false;
};

// The order is country, then state, then company name, with blanks first: Blank Place, then Alpha
// and Zeta under Perak, then Beta under Singapore.
TEST_F(CountryStateList, CompaniesPrintUnderTheirCountryAndStateWithDescriptions)
{
    auto report = makeCompanyCountryStateList(tables());
    report::BandLog log;
    report::Progress progress;
    ASSERT_EQ(report::runReport(*report, progress, &log).status, report::RunResult::Status::Completed);
    QStringList headings;
    for (const report::PrintedBand &b : log.printed(QStringLiteral("place.header")))
        headings << b.value(QStringLiteral("COUNTRYSTATE")).text();
    // The heading joins the two names with " , " even when one or both are blank, which is why
    // Singapore keeps its trailing separator.
    EXPECT_EQ(headings, (QStringList { " , ", "Malaysia , Perak", "Singapore , " }));
    EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("COMPANY_NAME")),
        (QStringList { "Blank Place", "Alpha Sdn Bhd", "Zeta Sdn Bhd", "Beta Pte" }));
    const std::vector<report::PrintedBand> rows = log.printed(QStringLiteral("detail"));
    EXPECT_EQ(rows[2].text(QStringLiteral("CATEGORYDESC")), QStringLiteral("Wholesale"));
    EXPECT_EQ(rows[2].text(QStringLiteral("GRPDESC")), QStringLiteral("Retail"));
    // A code missing from the code table prints blank.
    EXPECT_EQ(rows[1].text(QStringLiteral("CATEGORYDESC")), QString());
    // Phone 1 without its extension.
    EXPECT_EQ(rows[0].text(QStringLiteral("PHONE1")), QStringLiteral("05-111"));
    EXPECT_EQ(log.printed(QStringLiteral("reportFooter"))[0].text(QStringLiteral("RECCOUNT")).trimmed(), QStringLiteral("4"));
    // The report owns the tables it was given, so the callback can fire once the report is
    // destroyed and not before.
    report.reset();
    EXPECT_TRUE(removed);
}

// The golden text rests on the companies and codes filed in SetUp; a change to those rows changes
// these pages too.
TEST_F(CountryStateList, ThePagesReadAsTheGoldenPages)
{
    const auto report = makeCompanyCountryStateList(tables());
    report::Progress progress;
    const report::RunResult result = report::runReport(*report, progress);
    ASSERT_EQ(result.status, report::RunResult::Status::Completed);
    expectGoldenPages(result.pages, "company_country_state.pdf.txt");
}

} // namespace
