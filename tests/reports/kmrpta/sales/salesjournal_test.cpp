// The sales journals and their prompts, on documents of each kind.
#include "data/checkopen.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/filemanager.h"
#include "platform/report/run.h"
#include "platform/report/writer.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "reports/kmrpta.h"
#include "reports/kmrpta/sales/salesjournal.h"
#include "tests/reports/listsfixture.h"
#include "tests/support/decimals.h"

#include <QRegularExpression>

using namespace kmdata;

namespace
{

using testsupport::dec;

// Runs the sales journals against a small fixed ledger and checks the printed bands, the run
// status, the prompt windows and one set of golden pages. The fixture stores a company and seven
// documents, using document() for a header and line() for its lines; the header goes first because
// its lines need the transaction number it returns. A test fills a JournalChoice with choice(),
// builds a detail or summary journal from it and hands that to run(), which gives back the log of
// printed bands. The expected figures are worked out from the amounts in SetUp, so the two have to
// change together.
rt::Date ymd(int y, int m, int d)
{
    return rt::makeDate(y, m, d);
}

class SalesJournals : public ListsInstallation
{
protected:
    // Documents take their transaction numbers from the order in which they are added here: INV001
    // is 1, INV002 is 2, INV003 is 3, up to INV000 as 7. document() gives number 3 an account that
    // is not stored, so a document added ahead of INV003 would move the missing account elsewhere.
    void SetUp() override
    {
        ListsInstallation::SetUp();
        // The working date lies after the dates of the documents. The prompt test expects it back
        // as 05/03/2024 in both date fields.
        GV_CSYSTEM.KM.SYSDT = ymd(2024, 3, 5);
        // The files have to be open before the inserts below. A failed ASSERT here ends SetUp, and
        // the test body is then not run.
        for (abc::FileManager *fm : { &Access_LETRANS(ctx), &Access_LETXSUB(ctx), &Access_COMPANY(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*fm).ok());
        auto &com = COMPANY_RECORD(ctx);
        Access_COMPANY(ctx).PRIMEFIELDS();
        com.ACC_CODE = "C001";
        com.COMPANYNAME = "Kedai Satu";
        ASSERT_TRUE(Access_COMPANY(ctx).insert().ok());

        // An invoice with every footer line; the header's own tax, freight and discount differ.
        int t = document("ARB", "INV001", ymd(2024, 3, 1), "7", "8", "99");
        line(t, 1, "110", "First invoice", "SALESDEPT1");
        line(t, 2, "6");
        line(t, 3, "4");
        line(t, 6, "5");
        line(t, 10, "5");
        line(t, 11, "100", "Widget", "", "P1", "50", "2");
        // An item line with no product and no amount. The detail journal still prints it, so it
        // shows up as the blank product code between P1 and P2.
        line(t, 12, "0", "Note line", "", "", "0", "0");
        // Lines 1 to 10 only.
        t = document("ARB", "INV002", ymd(2024, 3, 2));
        line(t, 1, "50", "Footer only");
        line(t, 2, "2");
        // Foreign currency, no lines 6 and 10.
        t = document("ARB", "INV003", ymd(2024, 3, 2), "3", "1", "0", "1.5");
        line(t, 1, "15", "Foreign");
        // The price is 10 in the document's currency, and at the rate of 1.5 it becomes 15, which
        // is what the amount already holds. Converting the amount too would print 22.50.
        line(t, 11, "15", "Imported", "", "P2", "10", "1");
        t = document("ACN", "CN001", ymd(2024, 3, 1));
        line(t, 1, "110", "Returned");
        line(t, 2, "10");
        line(t, 6, "5");
        line(t, 10, "5");
        line(t, 11, "100", "Widget back", "", "P1", "50", "2");
        t = document("ADN", "DN001", ymd(2024, 3, 1));
        line(t, 1, "20", "Debit");
        line(t, 11, "20", "Charge", "", "P3", "20", "1");
        t = document("ACS", "CS001", ymd(2024, 3, 1));
        line(t, 1, "30", "Cash");
        line(t, 11, "30", "Sold", "", "P4", "30", "1");
        // Outside the dates.
        t = document("ARB", "INV000", ymd(2024, 2, 28));
        // This invoice is complete, with a total and an item, so its date is the one thing that
        // keeps it out of the runs by date. The run by document number does find it.
        line(t, 1, "70", "Earlier");
        line(t, 11, "70", "Old", "", "P1", "70", "1");
    }

    // Stores one header and returns its transaction number for the line() calls that follow. The
    // defaults give a document in home currency, at rate 1, with no tax, shipping or discount of
    // its own.
    int document(const char *source, const char *number, rt::Date date, const char *freight = "0",
        const char *discount = "0", const char *tax = "0", const char *rate = "1")
    {
        auto &let = LETRANS_RECORD(ctx);
        // Called before the assignments, so that nothing it puts in the record can replace the
        // values given here.
        Access_LETRANS(ctx).PRIMEFIELDS();
        let.TRAN_NO = ++m_tran;
        let.SRC_MODULE = source;
        let.DOC_NO = number;
        // The third document, INV003, points at an account with no company record, which is how
        // the blank customer name gets tested.
        let.ACC_CODE = m_tran == 3 ? "GONE" : "C001";
        let.DOC_DATE = date;
        let.FREIGHT = dec(freight);
        let.DISCOUNT = dec(discount);
        let.TAX = dec(tax);
        let.EX_RATE = dec(rate);
        // EXPECT and not ASSERT, since a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE(Access_LETRANS(ctx).insert().ok());
        return m_tran;
    }
    // Stores one line under a header already added. The item number decides what the amount means
    // to the reports: 1 is the total, 2 to 5 are tax, 6 is shipping, 10 is discount, and 11
    // onwards are goods.
    void line(int tran, int item, const char *amount, const char *desc = "", const char *dept = "",
        const char *product = "", const char *price = "0", const char *qty = "0")
    {
        auto &les = LETXSUB_RECORD(ctx);
        Access_LETXSUB(ctx).PRIMEFIELDS();
        les.TRAN_NO = tran;
        les.ITEMNO = static_cast<std::int16_t>(item);
        les.AMOUNT = dec(amount);
        les.DESC = desc;
        les.DEPT = dept;
        les.PROD_CODE = product;
        les.PRICE = dec(price);
        // The discount takes the same value as the price, so for INV003 both are stored as 10 and
        // both print as 15.00.
        les.DISC = dec(price);
        les.QNTY = dec(qty);
        EXPECT_TRUE(Access_LETXSUB(ctx).insert().ok());
    }

    // Every line's stored amount, price and discount, in key order.
    QStringList storedLines()
    {
        QStringList rows;
        abc::FileManager &lines = Access_LETXSUB(ctx);
        const auto &les = LETXSUB_RECORD(ctx);
        // Setting the key starts the walk from the beginning, so a second call lists the same rows
        // again. The walk reads into the shared line record and leaves it on whatever was read
        // last.
        lines.set(lines.info().keyIndex("TRAN_NO_KEY"));
        while (lines.next().ok())
            rows << QStringLiteral("%1/%2 %3 %4 %5")
                        .arg(les.TRAN_NO)
                        .arg(les.ITEMNO)
                        .arg(les.AMOUNT.value().toString(), les.PRICE.value().toString(), les.DISC.value().toString());
        return rows;
    }

    // Order 1 selects by date and 2 by document number. The dates, 1 to 2 March 2024, take in six
    // of the seven documents; the number range stays blank unless a test fills it.
    JournalChoice choice(const char *type, std::int16_t order = 1)
    {
        JournalChoice c;
        c.type = QString::fromLatin1(type);
        c.order = order;
        c.date1 = ymd(2024, 3, 1);
        c.date2 = ymd(2024, 3, 2);
        return c;
    }

    // Runs a report to its end and returns what it printed. A test that expects an empty report
    // passes NoRecords, otherwise anything but a completed run is a failure.
    report::BandLog run(report::ReportProcedure &report,
        report::RunResult::Status expected = report::RunResult::Status::Completed)
    {
        report::BandLog log;
        report::Progress progress;
        EXPECT_EQ(report::runReport(report, progress, &log).status, expected);
        return log;
    }

    int m_tran = 0;
};

TEST_F(SalesJournals, TheDetailJournalPrintsItemLinesByDocumentAndTotalsEachDocumentOnce)
{
    // Taken before the report is built. The journal prints INV003's price as 15.00 while 10 is
    // stored, so a converted value that got written back would show in the comparison at the end.
    const QStringList before = storedLines();
    const auto report = makeSalesJournal(choice("I"));
    const report::BandLog log = run(*report);
    // The document of lines 1 to 10 only is left out; the earlier one is outside the dates.
    EXPECT_EQ(log.texts(QStringLiteral("doc.header"), QStringLiteral("DOC_NO")), (QStringList { "INV001", "INV003" }));
    EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("PROD_CODE")), (QStringList { "P1", "", "P2" }));
    const std::vector<report::PrintedBand> heads = log.printed(QStringLiteral("doc.header"));
    EXPECT_EQ(heads[0].text(QStringLiteral("COMPANYNAME")), QStringLiteral("Kedai Satu"));
    EXPECT_EQ(heads[0].text(QStringLiteral("DEPT")), QStringLiteral("SALES"));
    // A missing account prints a blank name.
    EXPECT_EQ(heads[1].text(QStringLiteral("COMPANYNAME")), QString());

    const std::vector<report::PrintedBand> lines = log.printed(QStringLiteral("detail"));
    // Prices in the document's currency become home currency; the amount already is.
    EXPECT_EQ(lines[2].text(QStringLiteral("PRICE")).trimmed(), QStringLiteral("15.00"));
    EXPECT_EQ(lines[2].text(QStringLiteral("DISC")).trimmed(), QStringLiteral("15.00"));
    EXPECT_EQ(lines[2].text(QStringLiteral("AMOUNT")).trimmed(), QStringLiteral("15.00"));

    const std::vector<report::PrintedBand> feet = log.printed(QStringLiteral("doc.footer"));
    ASSERT_EQ(feet.size(), 2u);
    EXPECT_EQ(feet[0].text(QStringLiteral("DESC1")), QStringLiteral("First invoice"));
    EXPECT_EQ(feet[0].text(QStringLiteral("SUB_TOTAL")).trimmed(), QStringLiteral("100.00"));
    // The footer shows the header's stored tax, freight and discount.
    EXPECT_EQ(feet[0].text(QStringLiteral("TAX")).trimmed(), QStringLiteral("99.00"));
    EXPECT_EQ(feet[0].text(QStringLiteral("FREIGHT")).trimmed(), QStringLiteral("7.00"));
    EXPECT_EQ(feet[0].text(QStringLiteral("DISCOUNT")).trimmed(), QStringLiteral("8.00"));
    EXPECT_EQ(feet[0].text(QStringLiteral("INV_AMT")).trimmed(), QStringLiteral("110.00"));
    EXPECT_EQ(feet[1].text(QStringLiteral("INV_AMT")).trimmed(), QStringLiteral("15.00"));
    // 110 + 15. INV001 prints two item lines, so adding its total once per line would give 235.
    EXPECT_EQ(log.printed(QStringLiteral("reportFooter"))[0].text(QStringLiteral("GRAND_TOTAL")).trimmed(),
        QStringLiteral("125.00"));
    EXPECT_EQ(log.printed(QStringLiteral("pageHeader"))[0].text(QStringLiteral("RPT_TITLE")),
        QStringLiteral("CUSTOMER INVOICE DETAIL LIST"));
    // Nothing read for the print is written back.
    EXPECT_EQ(storedLines(), before);
}

TEST_F(SalesJournals, EachKindReadsOnlyItsOwnSourceModule)
{
    const struct {
        const char *type, *detailDocs, *summaryDocs, *title;
    } cases[] = {
        { "I", "INV001,INV003", "INV001,INV002,INV003", "CUSTOMER INVOICE SUMMARY" },
        { "D", "DN001", "DN001", "CUSTOMER DEBIT NOTE SUMMARY" },
        { "C", "CN001", "CN001", "CUSTOMER CREDIT NOTE SUMMARY" },
        { "S", "CS001", "CS001", "CUSTOMER CASH SALES SUMMARY" },
    };
    for (const auto &c : cases) {
        const auto detail = makeSalesJournal(choice(c.type));
        EXPECT_EQ(run(*detail).texts(QStringLiteral("doc.header"), QStringLiteral("DOC_NO")).join(u','),
            QString::fromLatin1(c.detailDocs))
            << c.type;
        const auto summary = makeSalesJournalSummary(choice(c.type), false);
        const report::BandLog log = run(*summary);
        EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("DOC_NO")).join(u','), QString::fromLatin1(c.summaryDocs))
            << c.type;
        EXPECT_EQ(log.printed(QStringLiteral("pageHeader"))[0].text(QStringLiteral("RPT_TITLE")),
            QString::fromLatin1(c.title));
    }
}

TEST_F(SalesJournals, TheSummariesTakeTaxShippingAndDiscountFromTheLinesWithTheCreditNoteSigns)
{
    const QStringList before = storedLines();
    const auto first = makeSalesJournalSummary(choice("I"), false);
    const report::BandLog one = run(*first);
    const std::vector<report::PrintedBand> rows = one.printed(QStringLiteral("detail"));
    ASSERT_EQ(rows.size(), 3u);
    // Tax is lines 2 to 5 whatever the header holds.
    EXPECT_EQ(rows[0].text(QStringLiteral("TAX")).trimmed(), QStringLiteral("10.00"));
    // With the flag false the amount is the total less tax, 110 - 10 for INV001 and 50 - 2 for
    // INV002. Shipping and discount are left inside it.
    EXPECT_EQ(rows[0].text(QStringLiteral("INV_AMT")).trimmed(), QStringLiteral("100.00"));
    EXPECT_EQ(rows[0].text(QStringLiteral("INV_TOT")).trimmed(), QStringLiteral("110.00"));
    EXPECT_EQ(rows[1].text(QStringLiteral("INV_AMT")).trimmed(), QStringLiteral("48.00"));
    EXPECT_EQ(one.printed(QStringLiteral("reportFooter"))[0].text(QStringLiteral("TOTAL_INV_TOT")).trimmed(),
        QStringLiteral("175.00"));
    EXPECT_EQ(one.printed(QStringLiteral("pageHeader"))[0].text(QStringLiteral("STR1")),
        QStringLiteral("Date: 01/03/2024 to 02/03/2024"));

    const auto second = makeSalesJournalSummary(choice("I"), true);
    const std::vector<report::PrintedBand> two = run(*second).printed(QStringLiteral("detail"));
    // With the flag true shipping comes off as well and the discount goes back on: 110 - 10 - 5 +
    // 5 is 100 again, as the two fives cancel. INV003 below tells the two layouts apart.
    EXPECT_EQ(two[0].text(QStringLiteral("INV_AMT")).trimmed(), QStringLiteral("100.00"));
    EXPECT_EQ(two[0].text(QStringLiteral("FREIGHT")).trimmed(), QStringLiteral("5.00"));
    EXPECT_EQ(two[0].text(QStringLiteral("DISCOUNT")).trimmed(), QStringLiteral("5.00"));
    // Without lines 6 and 10 the header's own shipping and discount stay.
    EXPECT_EQ(two[2].text(QStringLiteral("FREIGHT")).trimmed(), QStringLiteral("3.00"));
    EXPECT_EQ(two[2].text(QStringLiteral("DISCOUNT")).trimmed(), QStringLiteral("1.00"));
    // 15 - 3 + 1, with shipping and discount taken from the header.
    EXPECT_EQ(two[2].text(QStringLiteral("INV_AMT")).trimmed(), QStringLiteral("13.00"));
    const auto credit = makeSalesJournalSummary(choice("C"), true);
    // For a credit note the tax of 10 counts the other way, so 110 becomes 120 where the invoice
    // with the same figures gives 100.
    EXPECT_EQ(run(*credit).printed(QStringLiteral("detail"))[0].text(QStringLiteral("INV_AMT")).trimmed(),
        QStringLiteral("120.00"));
    EXPECT_EQ(storedLines(), before);
}

// INV000 is dated 28 February and is still listed, although the choice carries dates in March.
// INV003 falls outside because its text sorts after INV002.
TEST_F(SalesJournals, ByDocumentNumberTheDatesPlayNoPartAndTheRangeIsText)
{
    JournalChoice c = choice("I", 2);
    c.docNo1 = "INV000";
    c.docNo2 = "INV002";
    const auto report = makeSalesJournalSummary(c, false);
    const report::BandLog log = run(*report);
    EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("DOC_NO")), (QStringList { "INV000", "INV001", "INV002" }));
    // Both numbers are padded to ten characters in this heading, so the blanks in the expected
    // text count.
    EXPECT_EQ(log.printed(QStringLiteral("pageHeader"))[0].value(QStringLiteral("STR1")).text(),
        QStringLiteral("Document No: INV000     to INV002    "));
    // Both numbers blank: only documents with a blank number, here none.
    c.docNo1.clear();
    c.docNo2.clear();
    const auto blank = makeSalesJournalSummary(c, false);
    run(*blank, report::RunResult::Status::NoRecords);
}

// Each handler is registered before the call that opens its window, and the prompt returns once
// the handler has closed it. A handler registered again under the same name takes over for the
// next opening.
TEST_F(SalesJournals, ThePromptsOpenOnTheWorkingDateAndCheckTheirRangesInOrder)
{
    rt::ScriptedMessages messages;
    ui::ScriptedWindows windows;
    ui::WindowContext context;
    windows.on(QStringLiteral("GetDate"), [&](ui::WindowManager &w) {
        EXPECT_EQ(w.window()->windowTitle(), QStringLiteral("Journal"));
        EXPECT_EQ(w.fieldText(QStringLiteral("G_DATE1")), QStringLiteral("05/03/2024"));
        EXPECT_EQ(w.fieldText(QStringLiteral("G_DATE2")), QStringLiteral("05/03/2024"));
        EXPECT_TRUE(w.isVisible(QStringLiteral("G_TYPE_S")));
        w.press(QStringLiteral("G_TYPE_C"));
        // The start is now 6 March against an end of 5 March, so OK is refused, the window stays
        // open and the focus returns to the starting date. Moving the end to the same day is
        // enough: equal dates pass.
        w.setFieldText(QStringLiteral("G_DATE1"), QStringLiteral("06/03/2024"));
        w.press(QStringLiteral("OK"));
        EXPECT_TRUE(w.isOpen());
        EXPECT_EQ(messages.last().text, QStringLiteral("Ending value lower than starting value."));
        EXPECT_EQ(messages.last().title, QStringLiteral("Information Window"));
        ASSERT_TRUE(w.window()->focusWidget());
        EXPECT_EQ(w.window()->focusWidget()->objectName(), QStringLiteral("G_DATE1"));
        w.setFieldText(QStringLiteral("G_DATE2"), QStringLiteral("06/03/2024"));
        w.press(QStringLiteral("OK"));
        EXPECT_FALSE(w.isOpen());
    });
    const std::optional<JournalChoice> picked = GetDate(context, QStringLiteral("0"), QStringLiteral("Journal"));
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->type, QStringLiteral("C"));
    EXPECT_EQ(picked->date1, ymd(2024, 3, 6));
    EXPECT_EQ(picked->date2, ymd(2024, 3, 6));

    windows.on(QStringLiteral("GetDate2"), [&](ui::WindowManager &w) {
        EXPECT_FALSE(w.isVisible(QStringLiteral("G_TYPE_S")));
        EXPECT_TRUE(w.isEnabled(QStringLiteral("G_DATE1")));
        EXPECT_FALSE(w.isEnabled(QStringLiteral("G_ID_NO1")));
        w.press(QStringLiteral("G_ORDER_2"));
        EXPECT_FALSE(w.isEnabled(QStringLiteral("G_DATE1")));
        EXPECT_TRUE(w.isEnabled(QStringLiteral("G_ID_NO2")));
        EXPECT_TRUE(w.isEnabled(QStringLiteral("VQXCALENDAR")));
        // Dates out of order do not count when ordering by number; numbers compare as text.
        w.setFieldText(QStringLiteral("G_DATE1"), QStringLiteral("09/03/2024"));
        // As text A9 comes after A10, because 9 sorts after 1, so the range is refused. A blank
        // start sorts before A10 and is accepted.
        w.setFieldText(QStringLiteral("G_ID_NO1"), QStringLiteral("A9"));
        w.setFieldText(QStringLiteral("G_ID_NO2"), QStringLiteral("A10"));
        w.press(QStringLiteral("OK"));
        EXPECT_TRUE(w.isOpen());
        ASSERT_TRUE(w.window()->focusWidget());
        EXPECT_EQ(w.window()->focusWidget()->objectName(), QStringLiteral("G_ID_NO1"));
        w.setFieldText(QStringLiteral("G_ID_NO1"), QString());
        w.press(QStringLiteral("OK"));
        EXPECT_FALSE(w.isOpen());
    });
    const std::optional<JournalChoice> summary = GetDate2(context, QStringLiteral("P"), QStringLiteral("Sales Summary"));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->order, 2);
    EXPECT_EQ(summary->docNo1, QString());
    EXPECT_EQ(summary->docNo2, QStringLiteral("A10"));

    windows.on(QStringLiteral("GetDate2"), [&](ui::WindowManager &w) {
        // Opens on blank numbers, by date, whatever was chosen before.
        EXPECT_EQ(w.fieldText(QStringLiteral("G_ID_NO2")), QString());
        w.press(QStringLiteral("Cancel"));
    });
    // A cancelled prompt returns no choice at all, so a caller has to test the result before using
    // it.
    EXPECT_FALSE(GetDate2(context, QStringLiteral("A"), QString()));
}

TEST_F(SalesJournals, TheThreeMenuItemsAreBuilt)
{
    for (const std::int16_t code : { 400, 401, 460 })
        EXPECT_TRUE(kmrptaCommandBuilt(code)) << code;
    ui::ScriptedWindows windows;
    ui::WindowContext context;
    windows.on(QStringLiteral("GetDate"), [](ui::WindowManager &w) { w.press(QStringLiteral("Cancel")); });
    // Cancelling the prompt gives no report, so whoever calls make() has to expect a null pointer.
    EXPECT_EQ(salesJournalCommand(400).make(context, ReportRun()), nullptr);
}

TEST_F(SalesJournals, TheDetailJournalPagesReadAsTheGoldenPages)
{
    const auto report = makeSalesJournal(choice("I"));
    report::Progress progress;
    // Runs the report directly, since run() returns the band log and drops the pages that are
    // compared here.
    const report::RunResult result = report::runReport(*report, progress);
    ASSERT_EQ(result.status, report::RunResult::Status::Completed);
    expectGoldenPages(result.pages, "sales_journal.pdf.txt");
}

} // namespace
