// The account selection and the account list printed from it, and its range prompt.
#include "data/checkopen.h"
#include "data/dictionary/tables/company.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/filemanager.h"
#include "platform/report/run.h"
#include "platform/report/writer.h"
#include "platform/store/table.h"
#include "reports/frame/reportframe.h"
#include "platform/rt/messages.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "reports/kmrpta.h"
#include "reports/kmrpta/contacts/accountlist.h"
#include "sys/setallfilename.h"
#include "sysfixture.h"
#include "tests/support/refusedrows.h"

#include <QFileInfo>
#include <QRadioButton>

#include <functional>

using namespace kmdata;

namespace
{

// Fixture that gives each test an installation holding five accounts whose status, debtor and
// creditor flags differ, so that a selection can be recognised by the codes it returns. SetUp
// fills the global system record first, then sets the file names, opens the company table and
// inserts the rows. The tests either run the report through run() and listed(), which record the
// printed bands instead of needing a printer, or drive the range prompt with scripted windows.
// Changing a row here changes the expected lists in several tests.
class AccountList : public Installation
{
protected:
    void SetUp() override
    {
        Installation::SetUp();
        KMRPTA_INIT(nullptr, nullptr);
        GV_CSYSTEM.KM.COMPANY = "00000001";
        GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
        // The page header prints this name, and the header test compares it literally.
        GV_CSYSTEM.KM.COMNAME = "Palu Trading";
        GV_CSYSTEM.FM.DT = "@d6";
        SETALLFILENAME();
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(Access_COMPANY(ctx)).ok());
        account("A100", "N", "Y", "N");
        account("A150", "B", "Y", "N");
        account("A199", "X", "", "Y"); // a status outside the five
        // A blank status is one of the five that the status flags control: this account drops out
        // when the flags are cleared, unlike A199. Being both debtor and creditor, it appears in
        // both type lists. Codes compare as text, so A2 sorts after A199.
        account("A2", "", "Y", "Y");
        account("B001", "C", "N", "Y");
    }

    void account(const char *code, const char *status, const char *debtor, const char *creditor)
    {
        auto &com = COMPANY_RECORD(ctx);
        // The same record buffer serves each account, so it is primed before the fields are
        // assigned; a field not set below would otherwise risk keeping the previous account's
        // value.
        Access_COMPANY(ctx).PRIMEFIELDS();
        com.ACC_CODE = code;
        com.COMPANYNAME = QStringLiteral("Company ") + QString::fromLatin1(code);
        com.SYSTEM1 = status;
        com.DEBTOR_COM = debtor;
        com.CREDITOR_COM = creditor;
        // The trailing blanks are deliberate: the address test expects this line to print without
        // them.
        com.ADDRESS1 = "1 Jalan Satu   ";
        com.ADDRESS2 = "Taman Dua";
        com.CITY = "Ipoh";
        com.STATE = "Perak";
        com.POSTCODE = "30000";
        // Only A100 has no country, which gives the address test one block without a country line
        // and one with it.
        com.COUNTRY = QString::fromLatin1(code) == u"A100" ? "" : "MY";
        com.CREDIT_LIMIT = 2500.5;
        // Longer than the 400 characters the notes band prints, so that the cut can be tested.
        com.NOTES = QString(450, u'n');
        // A failed assertion leaves only this helper, so SetUp goes on to the next account;
        // GoogleTest then skips the test body because a fatal failure was recorded in SetUp.
        ASSERT_TRUE(Access_COMPANY(ctx).insert().ok());
    }

    // The report run on the criteria: the bands it printed.
    report::BandLog run(const CompanySelectCriteria &criteria, QString *work = nullptr)
    {
        CompanyListReport report(criteria);
        report::BandLog log;
        report::Progress progress;
        const report::RunResult result = report::runReport(report, progress, &log);
        // Only Failed is rejected here. A selection that stops with a message still passes this
        // check, which the refused row test relies on.
        EXPECT_NE(result.status, report::RunResult::Status::Failed);
        if (work)
            *work = report.workTable();
        return log;
    }
    // Codes in the order their detail bands were printed, so comparing lists checks the sorting as
    // well as the selection.
    QStringList listed(const CompanySelectCriteria &criteria)
    {
        return run(criteria).texts(QStringLiteral("detail"), QStringLiteral("ACC_CODE"));
    }
};

TEST_F(AccountList, StatusTypeAndRangeChooseTheAccountsInCodeOrder)
{
    // Each case changes only what it names on otherwise default criteria. A199, with its unknown
    // status, is listed whatever the status flags say, which is why it remains even when all five
    // are zero.
    const struct {
        const char *what;
        std::function<void(CompanySelectCriteria &)> set;
        QStringList expected;
    } cases[] = {
        { "every status, all types", [](CompanySelectCriteria &) {}, { "A100", "A150", "A199", "A2", "B001" } },
        { "only blacklisted, and the unknown status", [](CompanySelectCriteria &c) { c.ACCOUNTSTATUS = { 0, 0, 1, 0, 0 }; },
            { "A150", "A199" } },
        { "debtors", [](CompanySelectCriteria &c) { c.ACCOUNTTYPE = "D"; }, { "A100", "A150", "A2" } },
        { "creditors", [](CompanySelectCriteria &c) { c.ACCOUNTTYPE = "C"; }, { "A199", "A2", "B001" } },
        { "account range",
            [](CompanySelectCriteria &c) {
                // Both ends are included. A2 falls outside because as text it is greater than
                // A199.
                c.SELACCCODE = 1;
                c.ACCCODE1 = "A100";
                c.ACCCODE2 = "A199";
            },
            { "A100", "A150", "A199" } },
        { "no status", [](CompanySelectCriteria &c) { c.ACCOUNTSTATUS = { 0, 0, 0, 0, 0 }; }, { "A199" } },
    };
    for (const auto &c : cases) {
        // Built anew for each case, so no setting carries over to the next.
        CompanySelectCriteria criteria;
        c.set(criteria);
        EXPECT_EQ(listed(criteria), c.expected) << c.what;
    }
}

TEST_F(AccountList, HeaderAddressBlockAndNotesPrintAsTheListShowsThem)
{
    CompanySelectCriteria criteria;
    criteria.SELACCCODE = 1;
    criteria.ACCCODE1 = "A100";
    criteria.ACCCODE2 = "A150";
    criteria.ACCOUNTTYPE = "D";
    criteria.PRTNOTES = 1;
    QString work;
    const report::BandLog log = run(criteria, &work);
    const std::vector<report::PrintedBand> heads = log.printed(QStringLiteral("pageHeader"));
    ASSERT_FALSE(heads.empty());
    // Each code is padded to ten characters: A100 takes six blanks, and the seventh belongs to the
    // separator around "to".
    EXPECT_EQ(heads[0].value(QStringLiteral("ACC_RANGE")).text(), QStringLiteral("A100       to A150      "));
    EXPECT_EQ(heads[0].value(QStringLiteral("ACC_TYPE")).text(), QStringLiteral("Debtor"));
    EXPECT_EQ(heads[0].value(QStringLiteral("RPT_TITLE")).text(), QStringLiteral("ACCOUNT LIST BY A/C CODE"));
    EXPECT_EQ(heads[0].value(QStringLiteral("COMNAME")).text(), QStringLiteral("Palu Trading"));

    // Two accounts pass the range and type, and each one's notes follow its own detail band.
    EXPECT_EQ(log.sequence(), (QStringList { "detail", "notes", "detail", "notes" }));
    const QStringList addresses = log.texts(QStringLiteral("detail"), QStringLiteral("ADDRESS"));
    // Without a country code the block ends after the post code's line.
    EXPECT_EQ(addresses[0], QStringLiteral("1 Jalan Satu\r\nTaman Dua\r\n\r\nIpoh\r\nPerak  30000     \r\n"));
    // The code MY prints as the country's name. The post code is padded to ten characters, and the
    // empty line before the city stays although nothing was entered for it.
    EXPECT_EQ(addresses[1], QStringLiteral("1 Jalan Satu\r\nTaman Dua\r\n\r\nIpoh\r\nPerak  30000     \r\nMalaysia"));
    EXPECT_EQ(log.texts(QStringLiteral("notes"), QStringLiteral("NOTES"))[0], QString(400, u'n'));
    const std::vector<report::PrintedBand> rows = log.printed(QStringLiteral("detail"));
    EXPECT_EQ(rows[0].value(QStringLiteral("CREDIT_LIMIT")).text(), QStringLiteral("2500.50"));
    // The run's own work table is gone when it ends.
    EXPECT_FALSE(work.isEmpty());
    // Notes are off by default, so the same rows with their long notes print no notes band.
    EXPECT_EQ(run(CompanySelectCriteria()).texts(QStringLiteral("notes"), QStringLiteral("NOTES")), QStringList());
    // Starts as true so that the false expected below must come from the lookup itself.
    bool exists = true;
    EXPECT_TRUE(store::tableExists(ctx.session(), work, exists).ok());
    EXPECT_FALSE(exists);
}

// An account the selection cannot add to its work table stops the copy with the message of its
// work file and the driver's text.
TEST_F(AccountList, AnAccountTheSelectionCannotAddStopsItWithItsMessage)
{
    rt::ScriptedMessages messages;
    {
        // Rows are refused only within this block, so the refusal has ended before the message is
        // examined.
        const testsupport::RefusedWorkRows refused("wfile13_");
        EXPECT_TRUE(listed(CompanySelectCriteria()).isEmpty());
    }
    // One message for five candidate accounts shows that the copy stops at the first refusal. The
    // assertion is fatal because last() is read next.
    ASSERT_EQ(messages.count(), 1) << messages.texts().join(u'\n').toStdString();
    const QString text = messages.last().text;
    const QString message = QStringLiteral("Unable to add record for report generation.(wfile03)|File error =");
    EXPECT_TRUE(text.startsWith(message)) << text.toStdString();
    EXPECT_GT(text.size(), message.size()) << "the driver's text follows";
    EXPECT_EQ(messages.last().title, QStringLiteral("Process Error"));
}

TEST_F(AccountList, ThePromptOpensOnEverythingAndHandsBackWhatWasChosen)
{
    rt::ScriptedMessages messages;
    ui::ScriptedWindows windows;
    ui::WindowContext context;
    // The handler runs while GetAccRange has its window open, further down, and plays the user's
    // part; the checks after that call see what it chose.
    windows.on(QStringLiteral("GetAccRange"), [&](ui::WindowManager &w) {
        EXPECT_EQ(w.window()->windowTitle(), QStringLiteral("Account List By A/C Code"));
        for (int s = 1; s <= 5; ++s)
            EXPECT_EQ(w.fieldText(QStringLiteral("ACCOUNTSTATUS_%1").arg(s)), QStringLiteral("1"));
        EXPECT_TRUE(qobject_cast<QRadioButton *>(w.control(QStringLiteral("ACCOUNTTYPE_A")))->isChecked());
        // The range fields stay disabled until ACCCODE_SEL is pressed, so that press has to come
        // before the codes are entered.
        EXPECT_FALSE(w.isEnabled(QStringLiteral("ACCCODE1")));
        EXPECT_TRUE(w.isEnabled(QStringLiteral("PRTNOTES")));
        EXPECT_FALSE(w.isEnabled(QStringLiteral("PRTADDRESS")));
        // The status boxes open set, so a press clears this one: the result is 1, 1, 1, 0, 1.
        w.press(QStringLiteral("ACCOUNTSTATUS_4"));
        w.press(QStringLiteral("ACCOUNTTYPE_D"));
        w.press(QStringLiteral("PRTNOTES"));
        w.press(QStringLiteral("ACCCODE_SEL"));
        // A reversed range, A199 to A100, makes OK show a message and keep the window open, so the
        // codes can be corrected and OK pressed again.
        w.setFieldText(QStringLiteral("ACCCODE1"), QStringLiteral("A199"));
        w.setFieldText(QStringLiteral("ACCCODE2"), QStringLiteral("A100"));
        w.press(QStringLiteral("OK"));
        EXPECT_TRUE(w.isOpen());
        EXPECT_EQ(messages.last().text, QStringLiteral("Ending value lower than starting value."));
        w.setFieldText(QStringLiteral("ACCCODE1"), QStringLiteral("A100"));
        w.setFieldText(QStringLiteral("ACCCODE2"), QStringLiteral("A199"));
        w.press(QStringLiteral("OK"));
        EXPECT_FALSE(w.isOpen());
    });
    CompanySelectCriteria criteria;
    ASSERT_TRUE(GetAccRange(context, QStringLiteral("Account List By A/C Code"), 2, criteria));
    EXPECT_EQ(criteria.ACCOUNTSTATUS, (std::array<std::int16_t, 5> { 1, 1, 1, 0, 1 }));
    EXPECT_EQ(criteria.ACCOUNTTYPE, QStringLiteral("D"));
    EXPECT_EQ(criteria.SELACCCODE, 1);
    EXPECT_EQ(criteria.ACCCODE1, QStringLiteral("A100"));
    EXPECT_EQ(criteria.ACCCODE2, QStringLiteral("A199"));
    EXPECT_EQ(criteria.PRTNOTES, 1);
    // Handed back as 1 although its control was disabled and never pressed.
    EXPECT_EQ(criteria.PRTADDRESS, 1);

    // Cancel leaves the criteria as they were.
    windows.on(QStringLiteral("GetAccRange"), [&](ui::WindowManager &w) {
        // Differs from the D already in the criteria, so a choice written back despite Cancel
        // would show.
        w.press(QStringLiteral("ACCOUNTTYPE_C"));
        w.press(QStringLiteral("Cancel"));
    });
    EXPECT_FALSE(GetAccRange(context, QString(), 0, criteria));
    EXPECT_EQ(criteria.ACCOUNTTYPE, QStringLiteral("D"));
}

TEST_F(AccountList, TheMenuCommandIsBuiltAndMakesNoReportWhenThePromptIsCancelled)
{
    EXPECT_TRUE(kmrptaCommandBuilt(304));
    rt::ScriptedMessages messages;
    ui::ScriptedWindows windows;
    ui::WindowContext context;
    const ReportCommand command = companyListCommand();
    windows.on(QStringLiteral("GetAccRange"), [](ui::WindowManager &w) { w.press(QStringLiteral("Cancel")); });
    // make() opens the prompt itself, and a null report is how it tells the caller that the user
    // cancelled.
    EXPECT_EQ(command.make(context, ReportRun()), nullptr);
    windows.on(QStringLiteral("GetAccRange"), [](ui::WindowManager &w) {
        // Notes start switched off; without this press the run would print no notes bands to
        // count.
        w.press(QStringLiteral("PRTNOTES"));
        w.press(QStringLiteral("OK"));
    });
    std::unique_ptr<report::ReportProcedure> report = command.make(context, ReportRun());
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->procedureName(), QStringLiteral("R_Company_List"));
    report::BandLog log;
    report::Progress progress;
    // Stricter than the fixture's run(): the report must complete, not merely avoid failing.
    ASSERT_EQ(report::runReport(*report, progress, &log).status, report::RunResult::Status::Completed);
    // The prompt was otherwise left at its defaults, so all five accounts are listed, each with
    // one notes band.
    EXPECT_EQ(log.count(QStringLiteral("notes")), 5);
}

} // namespace
