// The sales prompt, its criteria lines, the common run of a sales analysis, the three sales
// summaries and their spreadsheets.
#include "data/checkopen.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/group.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/person.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/wfile03.h"
#include "data/excel.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/run.h"
#include "platform/report/writer.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/process.h"
#include "platform/store/connection.h"
#include "platform/store/table.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "reports/kmrpta.h"
#include "reports/kmrpta/sales/salesoptions.h"
#include "reports/kmrpta/sales/salessheet.h"
#include "reports/kmrpta/sales/salessummary.h"
#include "sys/setallfilename.h"
#include "sysfixture.h"
#include "../platform/office/xlsxread.h"
#include "tests/reports/goldenpdf.h"
#include "tests/support/salesfixture.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QWidget>

#include <sqlite3.h>

#include <thread>

using namespace kmdata;

namespace
{

rt::Date ymd(int y, int m, int d)
{
    return rt::makeDate(y, m, d);
}

class SalesSummaries : public Installation
{
protected:
    // Five sales of product P1 make the common ground: C001 has 100 - 30 = 70, C002 has 20 + 60 =
    // 80 and C003 has 50, together 200. By sales person, ALI has 100 + 20 = 120 and BOB has -30 +
    // 50 + 60 = 80. As in any run, file names are set before files are opened and files opened
    // before records are written.
    void SetUp() override
    {
        Installation::SetUp();
        KMRPTA_INIT(nullptr, nullptr);
        GV_CSYSTEM.KM.COMPANY = "00000001";
        GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
        GV_CSYSTEM.KM.COMNAME = "Palu Trading";
        GV_CSYSTEM.KM.CURRENCY = "RM";
        GV_CSYSTEM.FM.DT = "@d6";
        GV_CSYSTEM.KM.CUR_START_DATE = ymd(2024, 3, 1);
        GV_CSYSTEM.KM.CUR_END_DATE = ymd(2024, 3, 31);
        SETALLFILENAME();
        for (abc::FileManager *fm : { &Access_LETRANS(ctx), &Access_LETXSUB(ctx), &Access_COMPANY(ctx),
                 &Access_PRODUCT(ctx), &Access_PERSON(ctx), &Access_GROUP(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*fm).ok());
        sales.company({ .code = "C001", .name = "Zeta Trading", .shortName = "Zeta", .type = "RET" });
        sales.company({ .code = "C002", .name = "Alpha Store", .shortName = "Alpha", .type = "WHO" });
        sales.person("ALI", "Ali Hassan");
        // The group texts are filed under kind E with the same codes as the accounts' types, which
        // is how the account type summary finds "Retail" and "Wholesale".
        sales.group("E", "RET", "Retail");
        sales.group("E", "WHO", "Wholesale");
        sales.product({ .code = "P1" });
        // C003 has no account and BOB no person record.
        sale("ARB", "IV01", "C001", "ALI", "100");
        sale("ADN", "DN01", "C002", "ALI", "20");
        sale("ACN", "CN01", "C001", "BOB", "30", "D");
        sale("ACS", "CS01", "C003", "BOB", "50");
        sale("ARB", "IV02", "C002", "BOB", "60");
        options.DATE1 = ymd(2024, 3, 1);
        options.DATE2 = ymd(2024, 3, 31);
        record.RPT_TITLE = QStringLiteral("SALES ANALYSIS - CUSTOMER (SUMMARY)");
    }

    // One P1 line of a document, on 10 March 2024 unless dated.
    void sale(const char *source, const char *number, const char *acc, const char *salesman, const char *amount,
        const char *drcr = "C", rt::Date date = 0)
    {
        // A date of 0 stands for "not given" and becomes 10 March. Year and period stay 2024 and
        // 3, so a date passed in should lie in March 2024.
        sales.sale({ .source = source, .number = number, .acc = acc, .date = date ? date : ymd(2024, 3, 10),
            .amount = amount, .drcr = drcr, .prod = "P1", .salesman = salesman, .year = 2024, .period = 3 });
    }

    report::BandLog run(SalesAnalysis &report, report::RunResult::Status expected = report::RunResult::Status::Completed)
    {
        // A fresh log and progress for each run keep one report's bands and state out of the next.
        report::BandLog log;
        report::Progress progress;
        EXPECT_EQ(report::runReport(report, progress, &log).status, expected);
        return log;
    }
    static QStringList trimmed(QStringList texts)
    {
        for (QString &t : texts)
            t = t.trimmed();
        return texts;
    }

    SalesOptions options;
    RPTOPTIONGRP record;
    sales_test::SalesRecords sales { ctx };
};

// ---------------------------------------------------------------------------------------------
// The prompt

// Brings a tab of the prompt forward, as a user clicks it: only what shows can be pressed.
void showTab(ui::WindowManager &w, int index)
{
    // Tabs count from 0. The account range is on tab 0; the document types, income categories and
    // account types are on tab 1.
    w.window()->findChild<QTabWidget *>(QStringLiteral("SHEET"))->setCurrentIndex(index);
}

TEST_F(SalesSummaries, ThePromptOpensOnItsDefaultsAndItsOptionBitsEveryTime)
{
    rt::ScriptedMessages messages;
    ui::ScriptedWindows windows;
    ui::WindowContext context;
    // The vendor default must show in its entry even though that entry is disabled while its
    // choice stands at All.
    setSalesVendorDefault(QStringLiteral("V9"));
    // Opens the prompt once with the given option bits. The checks run inside the handler, while
    // the window is open, and the handler ends by pressing OK so that GetSales returns.
    const auto defaults = [&](std::int32_t bits) {
        // bits is copied into the handler because the handler stays registered after this lambda
        // has returned; the rest is captured by reference and lives as long as the test.
        windows.on(QStringLiteral("GetSales"), [&, bits](ui::WindowManager &w) {
            EXPECT_EQ(w.window()->windowTitle(), QStringLiteral("Print Sales Analysis - Customer (Summary)"));
            EXPECT_EQ(w.fieldText(QStringLiteral("G_DATE1")), QStringLiteral("01/03/2024"));
            EXPECT_EQ(w.fieldText(QStringLiteral("G_DATE2")), QStringLiteral("31/03/2024"));
            for (const char *all : { "G_ALL_1", "G_ALL_2", "G_ALL_3", "G_ALL_4", "G_ALL_5", "G_ALL_6", "G_ALL_7",
                     "G_ALL_10", "G_ALL_14" }) {
                const QString name = QString::fromLatin1(all);
                EXPECT_TRUE(qobject_cast<QRadioButton *>(w.control(name + QStringLiteral("_A")))->isChecked()) << all;
            }
            // These entries belong to choices that stand at All, where a range or code cannot be
            // typed.
            for (const char *entry : { "G_SALESMAN1", "G_ID_NO2", "G_GRP", "G_SALE_GL_3", "G_GLDEPT1", "G_VENDOR1" })
                EXPECT_FALSE(w.isEnabled(QString::fromLatin1(entry))) << entry;
            EXPECT_EQ(w.fieldText(QStringLiteral("G_VENDOR1")), QStringLiteral("V9"));
            for (int t = 1; t <= 4; ++t) {
                EXPECT_EQ(w.fieldText(QStringLiteral("G_SALE_TYPE_%1").arg(t)), QStringLiteral("1"));
                EXPECT_EQ(w.fieldText(QStringLiteral("G_PRODTYPE_%1").arg(t)), QStringLiteral("1"));
            }
            EXPECT_TRUE(qobject_cast<QRadioButton *>(w.control(QStringLiteral("G_ALL_8_A")))->isChecked());
            EXPECT_EQ(w.fieldText(QStringLiteral("G_ALL_15")), QStringLiteral("1"));
            EXPECT_EQ(w.fieldText(QStringLiteral("G_ALL_12")), QStringLiteral("0"));
            EXPECT_EQ(w.fieldText(QStringLiteral("RPT_TITLE")), QStringLiteral("SALES ANALYSIS - CUSTOMER (SUMMARY)"));
            EXPECT_FALSE(w.isEnabled(QStringLiteral("SELACC_CODE_BUTTON")));
            // The two values tried, 0xF7FF and 0x07FF, differ only in their top four bits. With
            // those bits G_ALL_12 shows and G_ALL_10_S can be chosen; without them neither holds.
            const bool full = bits == 0xF7FF;
            // isVisibleTo asks whether the control would show if the window did, so the answer
            // does not depend on the window being on screen.
            EXPECT_EQ(w.control(QStringLiteral("G_ALL_12"))->isVisibleTo(w.window()), full);
            EXPECT_EQ(w.isEnabled(QStringLiteral("G_ALL_10_S")), full);
            EXPECT_FALSE(w.isEnabled(QStringLiteral("G_ALL_8_1")));
            EXPECT_TRUE(w.isEnabled(QStringLiteral("G_ALL_1_S")));
            // Changed options that the next opening must not see.
            w.press(QStringLiteral("G_ALL_2_S"));
            showTab(w, 1);
            // The types start ticked, so this press clears the second one; the tab must be in
            // front first.
            w.press(QStringLiteral("G_SALE_TYPE_2"));
            w.press(QStringLiteral("OK"));
        });
        // The title goes in and comes back through the record, so it is set again before each
        // opening.
        record.RPT_TITLE = QStringLiteral("SALES ANALYSIS - CUSTOMER (SUMMARY)");
        return GetSales(context, QStringLiteral("S"), QStringLiteral("Print Sales Analysis - Customer (Summary)"), bits, record);
    };
    const std::optional<SalesOptions> first = defaults(0xF7FF);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->ALL_2, QStringLiteral("S"));
    // Entry 1 is the type cleared by the press on G_SALE_TYPE_2; the control names count from 1,
    // the array from 0.
    EXPECT_EQ(first->SALE_TYPE, (std::array<std::int16_t, 4> { 1, 0, 1, 1 }));
    // An unticked G_ALL_12 comes back as "S", not blank; "A" is the value that asks for a
    // spreadsheet.
    EXPECT_EQ(first->ALL_12, QStringLiteral("S"));
    EXPECT_EQ(first->DATE1, ymd(2024, 3, 1));
    // The second opening repeats all the default checks, and so proves that the first one's
    // changed account choice and cleared type were not kept.
    ASSERT_TRUE(defaults(0x07FF));
    EXPECT_EQ(messages.count(), 0);
}

// The checks run in the order date range, account range, income category, account type. The first
// that fails shows one message, puts the focus on its control and keeps the window open. The test
// breaks all four at once and mends them one by one, so any change in the order shows up as a
// wrong focus.
TEST_F(SalesSummaries, OkChecksRunInTheirOrderWithTheirFocusAndAllBlanksARange)
{
    rt::ScriptedMessages messages;
    ui::ScriptedWindows windows;
    ui::WindowContext context;
    const QString lower = QStringLiteral("Ending value lower than starting value.");
    windows.on(QStringLiteral("GetSales"), [&](ui::WindowManager &w) {
        // Presses OK and expects exactly one new message, which shows that the later checks did
        // not run as well. The ASSERTs leave only this lambda, not the handler around it.
        const auto okFails = [&](const char *focus, const QString &text) {
            const int before = messages.count();
            w.press(QStringLiteral("OK"));
            EXPECT_TRUE(w.isOpen()) << focus;
            ASSERT_EQ(messages.count(), before + 1) << focus;
            EXPECT_EQ(messages.last().text, text) << focus;
            EXPECT_EQ(messages.last().title, QStringLiteral("Information Window"));
            ASSERT_TRUE(w.window()->focusWidget()) << focus;
            EXPECT_EQ(w.window()->focusWidget()->objectName(), QString::fromLatin1(focus));
        };
        // Every check fails at once; each mended in turn reveals the next.
        w.setFieldText(QStringLiteral("G_DATE2"), QStringLiteral("29/02/2024"));
        // The account entries accept text only after the choice is moved off All.
        w.press(QStringLiteral("G_ALL_2_S"));
        w.setFieldText(QStringLiteral("G_ID_NO1"), QStringLiteral("C002")); // a start with a blank end
        showTab(w, 1);
        // Selected income categories with no code filled in are what the blank G/L check catches.
        w.press(QStringLiteral("G_ALL_6_S"));
        w.press(QStringLiteral("G_ALL_7_S"));
        // WHO sorts after RET, so this range runs backwards until the two are swapped below.
        w.setFieldText(QStringLiteral("G_COMTYPE1"), QStringLiteral("WHO"));
        w.setFieldText(QStringLiteral("G_COMTYPE2"), QStringLiteral("RET"));
        okFails("G_DATE1", lower);
        w.setFieldText(QStringLiteral("G_DATE2"), QStringLiteral("01/03/2024")); // equal dates pass
        okFails("G_ID_NO1", lower);
        // The choice for accounts is on the first tab, and a control on a hidden tab cannot be
        // pressed.
        showTab(w, 0);
        // Going back to All mends the range by emptying and disabling its entries, so the blank
        // end is no longer compared.
        w.press(QStringLiteral("G_ALL_2_A"));
        EXPECT_EQ(w.fieldText(QStringLiteral("G_ID_NO1")), QString());
        EXPECT_FALSE(w.isEnabled(QStringLiteral("G_ID_NO1")));
        okFails("G_SALE_GL_1_LOOKUP", QStringLiteral("Blank G/L code. Please enter G/L code."));
        showTab(w, 1);
        // Back at All no income category is needed, which lets OK reach the account type check.
        w.press(QStringLiteral("G_ALL_6_A"));
        okFails("G_COMTYPE1", lower);
        w.setFieldText(QStringLiteral("G_COMTYPE1"), QStringLiteral("RET"));
        w.setFieldText(QStringLiteral("G_COMTYPE2"), QStringLiteral("WHO"));
        w.setFieldText(QStringLiteral("RPT_TITLE"), QStringLiteral("MY TITLE"));
        w.press(QStringLiteral("OK"));
        EXPECT_FALSE(w.isOpen());
    });
    // The handler above runs inside this call, so its checks are done by the time the options come
    // back.
    const std::optional<SalesOptions> chosen = GetSales(context, QStringLiteral("S"), QStringLiteral("Sales"), 0xF7FF, record);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->ALL_7, QStringLiteral("S"));
    EXPECT_EQ(chosen->COMTYPE1, QStringLiteral("RET"));
    EXPECT_EQ(chosen->COMTYPE2, QStringLiteral("WHO"));
    EXPECT_EQ(chosen->DATE2, ymd(2024, 3, 1));
    // The title is not among the options: OK writes it into the record passed in.
    EXPECT_EQ(record.RPT_TITLE, QStringLiteral("MY TITLE"));

    // Cancel and the close box both answer nothing and leave the record as it was.
    for (const char *how : { "Cancel", "close" }) {
        windows.on(QStringLiteral("GetSales"), [how](ui::WindowManager &w) {
            w.setFieldText(QStringLiteral("RPT_TITLE"), QStringLiteral("OTHER"));
            // Compares the text; comparing the two char pointers would not be reliable.
            if (QByteArray(how) == "Cancel")
                w.press(QStringLiteral("Cancel"));
            else
                w.window()->close();
        });
        // An empty optional is the only sign of a cancelled prompt, and the title typed in the
        // handler must be dropped with it.
        EXPECT_FALSE(GetSales(context, QStringLiteral("S"), QStringLiteral("Sales"), 0xF7FF, record)) << how;
        EXPECT_EQ(record.RPT_TITLE, QStringLiteral("MY TITLE")) << how;
    }
}

TEST_F(SalesSummaries, CriteriaLinesListWhatWasChosen)
{
    struct Case {
        const char *what;
        std::function<void(SalesOptions &)> set;
        std::size_t line;
        QString expected;
    };
    // The separators are part of the expected text. Each document type but the last brings its own
    // comma, so without cash sales the line ends in one. Each product type but the first brings a
    // leading comma, so without Normal the line starts with one. A blank income category keeps its
    // place between its commas.
    const std::vector<Case> cases {
        { "all at All", [](SalesOptions &) {}, 1, QStringLiteral("All") },
        { "dates", [](SalesOptions &) {}, 0, QStringLiteral("01/03/2024 to 31/03/2024") },
        { "account range", [](SalesOptions &o) { o.ALL_2 = "S"; o.ID_NO1 = "C001"; o.ID_NO2 = "C009"; }, 1,
            QStringLiteral("C001 to C009") },
        { "sales persons", [](SalesOptions &o) { o.ALL_1 = "S"; o.SALESMAN1 = "ALI"; o.SALESMAN2 = "BOB"; }, 2,
            QStringLiteral("ALI to BOB") },
        { "every type", [](SalesOptions &) {}, 5, QStringLiteral("Invoice,Debit Note,Credit Note,Cash Sale") },
        { "no cash sale", [](SalesOptions &o) { o.SALE_TYPE[3] = 0; }, 5, QStringLiteral("Invoice,Debit Note,Credit Note,") },
        { "no type", [](SalesOptions &o) { o.SALE_TYPE = { 0, 0, 0, 0 }; }, 5, QString() },
        { "income categories", [](SalesOptions &o) { o.ALL_6 = "S"; o.SALE_GL = { "500", "", "510" }; }, 7,
            QStringLiteral("500, , 510") },
        { "every product type", [](SalesOptions &) {}, 9, QStringLiteral("Normal, Service, Text, Other") },
        { "product types without normal", [](SalesOptions &o) { o.PRODTYPE = { 0, 1, 0, 1 }; }, 9,
            QStringLiteral(", Service, Other") },
        { "account types", [](SalesOptions &o) { o.ALL_7 = "S"; o.COMTYPE1 = "RET"; o.COMTYPE2 = "WHO"; }, 8,
            QStringLiteral("RET to WHO") },
    };
    for (const Case &c : cases) {
        // A fresh copy for every case, so that one case's choices do not carry over to the next.
        SalesOptions o = options;
        c.set(o);
        const SalesCriteriaLines lines = salesCriteriaLines(o, QStringLiteral("TITLE"), QStringLiteral("@d6"));
        EXPECT_EQ(lines.HDR[c.line], c.expected) << c.what;
        EXPECT_EQ(lines.RPT_TITLE, QStringLiteral("TITLE"));
    }
}

// ---------------------------------------------------------------------------------------------
// The summaries

TEST_F(SalesSummaries, CustomerSummarySortsByNameWithSharesAndTotals)
{
    const auto report = makeSalesComSummary(options, record);
    const report::BandLog log = run(*report);
    // C003 has no account record, so its code stands in for the name and takes part in the
    // sorting, between "Alpha Store" and "Zeta Trading".
    EXPECT_EQ(log.texts("detail", "QACC_NAME"), (QStringList { "Alpha Store", "C003", "Zeta Trading" }));
    EXPECT_EQ(trimmed(log.texts("detail", "AMT_INV")), (QStringList { "60.00", "0.00", "100.00" }));
    EXPECT_EQ(trimmed(log.texts("detail", "AMT_CN")), (QStringList { "0.00", "0.00", "-30.00" }));
    // Alpha Store has 60 + 20 = 80, C003 has 50 and Zeta Trading has 100 - 30 = 70; on the total
    // of 200 these are 40, 25 and 35 percent.
    EXPECT_EQ(trimmed(log.texts("detail", "TOT")), (QStringList { "80.00", "50.00", "70.00" }));
    EXPECT_EQ(trimmed(log.texts("detail", "QPCTG")), (QStringList { "40.00", "25.00", "35.00" }));
    EXPECT_EQ(trimmed(log.texts("reportFooter", "TOT")), QStringList { "200.00" });
    EXPECT_EQ(trimmed(log.texts("reportFooter", "AMT_CN")), QStringList { "-30.00" });
    EXPECT_EQ(trimmed(log.texts("reportFooter", "CUSTOMERS")), QStringList { "3" });
    const std::vector<report::PrintedBand> heads = log.printed("pageHeader");
    ASSERT_FALSE(heads.empty());
    EXPECT_EQ(heads[0].text("COMNAME"), QStringLiteral("Palu Trading"));
    EXPECT_EQ(heads[0].text("HDR1"), QStringLiteral("01/03/2024 to 31/03/2024"));
    EXPECT_EQ(heads[0].text("HDR6"), QStringLiteral("Invoice,Debit Note,Credit Note,Cash Sale"));
    // The run's work table is gone.
    EXPECT_FALSE(report->workTable().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(report->workTable()));
}

// Names compare case counting, capitals first, as they always printed; equal names by account,
// whichever account sold first.
TEST_F(SalesSummaries, CustomerSummaryNamesCompareCaseCountingAndEqualNamesGoByAccount)
{
    // C009 shares its name with C001 but sells on the 2nd, before C001's sales of the 10th. If
    // equal names went by first sale, 5.00 would come ahead of 70.00.
    sales.company({ .code = "C009", .name = "Zeta Trading", .shortName = "Zeta", .type = "RET" });
    sales.company({ .code = "C010", .name = "alpha store", .shortName = "alpha", .type = "RET" });
    sale("ARB", "IV09", "C009", "ALI", "5", "C", ymd(2024, 3, 2));
    sale("ARB", "IV10", "C010", "ALI", "7", "C", ymd(2024, 3, 3));
    const auto report = makeSalesComSummary(options, record);
    const report::BandLog log = run(*report);
    // Capitals have lower character codes than small letters, so "alpha store" comes after "Zeta
    // Trading".
    EXPECT_EQ(log.texts("detail", "QACC_NAME"),
        (QStringList { "Alpha Store", "C003", "Zeta Trading", "Zeta Trading", "alpha store" }));
    EXPECT_EQ(trimmed(log.texts("detail", "TOT")), (QStringList { "80.00", "50.00", "70.00", "5.00", "7.00" }));
}

TEST_F(SalesSummaries, TheCustomerSummaryPagesReadAsTheGoldenPages)
{
    const auto report = makeSalesComSummary(options, record);
    report::Progress progress;
    const report::RunResult result = report::runReport(*report, progress);
    ASSERT_EQ(result.status, report::RunResult::Status::Completed);
    std::optional<QString> pages = pdfLayoutText(result.pages);
    if (!pages)
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    // The run's date and time are the clock's.
    QString text = *pages;
    // Only a date or time that follows its label and ends its line is masked: "Date : 10/03/2024"
    // becomes "Date : CLOCK". The label and its spacing are put back by the two references, so
    // layout changes still show, and a range such as "01/03/2024 to 31/03/2024" stays as printed.
    text.replace(QRegularExpression(QStringLiteral("(Date|Time)(\\s*:?\\s*)\\d[\\d/:]*( ?[AP]M)?$"),
                     QRegularExpression::MultilineOption),
        QStringLiteral("\\1\\2CLOCK"));
    expectGoldenText(text, QStringLiteral(KM_REPORTS_GOLDEN_DIR "/sales_customer_summary.pdf.txt"));
}

TEST_F(SalesSummaries, CustomerSharesAreZeroWhenTheTotalIsZero)
{
    // A credit note equal to the whole total of 200 makes the sum zero while the customers keep
    // 70, 50 and -120. Each share would divide by zero, and 0.00 is expected instead.
    sale("ACN", "CN02", "C002", "ALI", "200", "D");
    const auto report = makeSalesComSummary(options, record);
    const report::BandLog log = run(*report);
    EXPECT_EQ(trimmed(log.texts("detail", "QPCTG")), (QStringList { "0.00", "0.00", "0.00" }));
    EXPECT_EQ(trimmed(log.texts("reportFooter", "TOT")), QStringList { "0.00" });
}

TEST_F(SalesSummaries, SalesPersonSummaryPrintsEveryPersonAndTheLastAtTheEnd)
{
    const auto report = makeSalesSalesmanSummary(options, record);
    const report::BandLog log = run(*report);
    // BOB has no person record: a blank name.
    EXPECT_EQ(log.texts("detail", "NAME"), (QStringList { "Ali Hassan", "" }));
    // ALI has 100 + 20 = 120 and BOB, last in order, has -30 + 50 + 60 = 80; BOB's line shows that
    // the last person is printed when the records run out.
    EXPECT_EQ(trimmed(log.texts("detail", "TOT")), (QStringList { "120.00", "80.00" }));
    EXPECT_EQ(trimmed(log.texts("detail", "AMT_CS")), (QStringList { "0.00", "50.00" }));
    EXPECT_EQ(trimmed(log.texts("reportFooter", "TOT")), QStringList { "200.00" });

    // One sales person: exactly one line.
    options.ALL_1 = "S";
    // A range with the same start and end picks that one sales person, as both ends are included.
    options.SALESMAN1 = options.SALESMAN2 = "ALI";
    const auto one = makeSalesSalesmanSummary(options, record);
    EXPECT_EQ(run(*one).count("detail"), 1);
}

TEST_F(SalesSummaries, AccountTypeSummaryGroupsLinesAndCountsDistinctCustomers)
{
    const auto report = makeSalesComTypeSummary(options, record);
    const report::BandLog log = run(*report);
    // Checks the order of the bands, not just their texts: each type opens with its header, prints
    // its lines and closes with its footer before the next one starts. The types hold one, two and
    // two lines, and the blank type of C003 comes first.
    EXPECT_EQ(log.sequence(),
        (QStringList { "COMTYPE.header", "detail", "COMTYPE.footer", "COMTYPE.header", "detail", "detail",
            "COMTYPE.footer", "COMTYPE.header", "detail", "detail", "COMTYPE.footer", "reportFooter" }));
    EXPECT_EQ(log.texts("COMTYPE.header", "GRO_DESC"), (QStringList { "", "Retail", "Wholesale" }));
    // A line is printed for each sale, so C001 appears for its invoice and its credit note, and
    // C002 for its debit note and its invoice.
    EXPECT_EQ(log.texts("detail", "ACC_CODE"), (QStringList { "C003", "C001", "C001", "C002", "C002" }));
    EXPECT_EQ(log.texts("detail", "SHORTNAME"), (QStringList { "", "Zeta", "Zeta", "Alpha", "Alpha" }));
    // Blank has 50, RET has 100 - 30 = 70 and WHO has 20 + 60 = 80.
    EXPECT_EQ(trimmed(log.texts("COMTYPE.footer", "TOT")), (QStringList { "50.00", "70.00", "80.00" }));
    EXPECT_EQ(trimmed(log.texts("reportFooter", "TOT")), QStringList { "200.00" });
    // Three customers on five lines.
    EXPECT_EQ(trimmed(log.texts("reportFooter", "CUSTOMERS")), QStringList { "3" });
}

// Two reports of the same kind run on two threads, one for ALI alone and one for everybody. Their
// totals differ, 120 against 200, so options or work rows leaking from one run to the other would
// show in a footer.
TEST_F(SalesSummaries, TwoRunsAtOnceKeepTheirOwnOptionsAndTablesAndLeaveNone)
{
    SalesOptions ali = options;
    ali.ALL_1 = "S";
    ali.SALESMAN1 = ali.SALESMAN2 = "ALI";
    const auto first = makeSalesComSummary(ali, record);
    const auto second = makeSalesComSummary(options, record);
    // Each thread has its own log and progress; the main thread reads the logs only after both
    // joins.
    report::BandLog firstLog, secondLog;
    std::thread a([&] {
        report::Progress p;
        EXPECT_EQ(report::runReport(*first, p, &firstLog).status, report::RunResult::Status::Completed);
    });
    std::thread b([&] {
        report::Progress p;
        EXPECT_EQ(report::runReport(*second, p, &secondLog).status, report::RunResult::Status::Completed);
    });
    // The joins must come before the logs are read and before the locals captured by reference go
    // out of scope.
    a.join();
    b.join();
    EXPECT_EQ(trimmed(firstLog.texts("reportFooter", "TOT")), QStringList { "120.00" });
    EXPECT_EQ(trimmed(secondLog.texts("reportFooter", "TOT")), QStringList { "200.00" });
    EXPECT_NE(first->workTable(), second->workTable());
    EXPECT_FALSE(QFileInfo::exists(first->workTable()));
    EXPECT_FALSE(QFileInfo::exists(second->workTable()));
}

TEST_F(SalesSummaries, ABuildThatFailsEndsTheRunAfterItsMessageWithNoPages)
{
    rt::ScriptedMessages messages;
    const auto report = makeSalesComSummary(options, record);
    // The hook runs inside the run and gets the run's own context, which is the one that holds its
    // work table; the fixture's context would not reach it.
    report->setBeforeBuild([](abc::Context &db) {
        // Every write to the work table fails, as on a full disk.
        store::Table *work = Access_WFILE03(db).table();
        ASSERT_TRUE(work);
        // A temporary trigger exists only on the connection that created it, so it has to be made
        // on the work table's own connection. RAISE(ABORT) makes each insert fail with the given
        // text.
        store::Stmt trigger = work->connection()->prepare("CREATE TEMP TRIGGER refuse BEFORE INSERT ON "
            + work->quotedName() + " BEGIN SELECT RAISE(ABORT, 'disk full'); END");
        ASSERT_TRUE(trigger);
        // Creating a trigger returns no rows, so one step runs it to the end and answers
        // SQLITE_DONE.
        ASSERT_EQ(trigger.step(), SQLITE_DONE);
    });
    report::BandLog log;
    report::Progress progress;
    const report::RunResult result = report::runReport(*report, progress, &log);
    // A failed build ends as Cancelled, not as Completed with empty pages. The user learns the
    // reason from the message, and the work table is removed on this path too.
    EXPECT_EQ(result.status, report::RunResult::Status::Cancelled);
    EXPECT_EQ(log.count("detail"), 0);
    ASSERT_GE(messages.count(), 1);
    EXPECT_EQ(messages.last().title, QStringLiteral("Process Error"));
    EXPECT_FALSE(QFileInfo::exists(report->workTable()));
}

TEST_F(SalesSummaries, TheMenuCommandsAreBuiltAndACancelledPromptMakesNoReport)
{
    rt::ScriptedMessages messages;
    ui::ScriptedWindows windows;
    ui::WindowContext context;
    // Each code is tried twice: a cancelled prompt must give no report, and an accepted one a
    // report that runs to its end.
    for (const std::int16_t code : { 402, 408, 425 }) {
        EXPECT_TRUE(kmrptaCommandBuilt(code)) << code;
        const ReportCommand command = salesSummaryCommand(code);
        windows.on(QStringLiteral("GetSales"), [](ui::WindowManager &w) { w.press(QStringLiteral("Cancel")); });
        EXPECT_EQ(command.make(context, ReportRun()), nullptr) << code;
        windows.on(QStringLiteral("GetSales"), [](ui::WindowManager &w) {
            // The start date is typed in as a user would do it, before OK is pressed.
            w.setFieldText(QStringLiteral("G_DATE1"), QStringLiteral("01/03/2024"));
            w.press(QStringLiteral("OK"));
        });
        std::unique_ptr<report::ReportProcedure> report = command.make(context, ReportRun());
        ASSERT_NE(report, nullptr) << code;
        report::BandLog log;
        report::Progress progress;
        EXPECT_EQ(report::runReport(*report, progress, &log).status, report::RunResult::Status::Completed) << code;
    }
}

// ---------------------------------------------------------------------------------------------
// Spreadsheets

class SalesSheets : public SalesSummaries
{
protected:
    void SetUp() override
    {
        // The common setup comes first; then a script that only exits takes the place of xdg-open,
        // so that a finished workbook opens no program.
        SalesSummaries::SetUp();
        const QString script = m_dir.filePath(QStringLiteral("opener"));
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nexit 0\n");
        // Closing writes out the buffered text, so the script is complete before anything can
        // start it.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        rt::setProgramPath(QStringLiteral("xdg-open"), script);
    }
    void TearDown() override
    {
        // The path is cleared while the script still exists; its temporary folder is removed
        // later, with the fixture object.
        rt::setProgramPath(QStringLiteral("xdg-open"), QString());
        SalesSummaries::TearDown();
    }
    static QString cell(const xlsxread::Sheet &s, const char *ref)
    {
        // A cell that is not in the sheet reads as an empty text, so a check against QString()
        // accepts a missing cell as well as a blank one.
        const auto it = s.cells.find(QString::fromLatin1(ref));
        return it == s.cells.end() ? QString() : it->second.value;
    }
    QTemporaryDir m_dir;
};

TEST_F(SalesSheets, TheCustomerSummaryWritesItsSheetOnlyWhenTicked)
{
    const auto plain = makeSalesComSummary(options, record);
    run(*plain);
    // With the option left alone, the report does not even create the spreadsheet object.
    EXPECT_EQ(plain->spreadsheet(), nullptr);

    // The option is set before the second report is made; the first one was made without it.
    options.ALL_12 = "A";
    const auto report = makeSalesComSummary(options, record);
    run(*report);
    ASSERT_NE(report->spreadsheet(), nullptr);
    ASSERT_EQ(report->spreadsheet()->handedOverFiles().size(), 1);
    // Row 1 has the company, row 2 the title with the dates, row 4 the headings and row 5 the
    // first customer.
    const xlsxread::Sheet s = xlsxread::sheet(report->spreadsheet()->handedOverFiles().first());
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(cell(s, "A1"), QStringLiteral("Palu Trading"));
    EXPECT_EQ(cell(s, "A2"), QStringLiteral("Sales By Customer Summary  01/03/2024 to 31/03/2024"));
    EXPECT_EQ(cell(s, "A4"), QStringLiteral("Customer"));
    EXPECT_EQ(cell(s, "F4"), QStringLiteral("Cash Sale"));
    // In account order, numbers as numbers; a missing account has a blank name.
    EXPECT_EQ(cell(s, "A5"), QStringLiteral("C001"));
    EXPECT_EQ(cell(s, "B5"), QStringLiteral("Zeta Trading"));
    // Compared as numbers, so the test does not depend on how the file spells 100 or -30.
    EXPECT_EQ(cell(s, "C5").toDouble(), 100.0);
    EXPECT_EQ(cell(s, "E5").toDouble(), -30.0);
    EXPECT_EQ(cell(s, "A7"), QStringLiteral("C003"));
    EXPECT_EQ(cell(s, "B7"), QString());
    EXPECT_EQ(cell(s, "F7").toDouble(), 50.0);
}

TEST_F(SalesSheets, TheSalesPersonAndAccountTypeSheetsHaveTheirOwnTitlesAndRows)
{
    options.ALL_12 = "A";
    const auto persons = makeSalesSalesmanSummary(options, record);
    run(*persons);
    ASSERT_NE(persons->spreadsheet(), nullptr);
    const xlsxread::Sheet p = xlsxread::sheet(persons->spreadsheet()->handedOverFiles().value(0));
    // This title has no space between its text and the dates, unlike the customer summary's two
    // spaces; the comparison is exact.
    EXPECT_EQ(cell(p, "A2"), QStringLiteral("Sales By Sales Person Summary01/03/2024 to 31/03/2024"));
    EXPECT_EQ(cell(p, "A5"), QStringLiteral("ALI"));
    EXPECT_EQ(cell(p, "B5"), QStringLiteral("Ali Hassan"));
    // Row 6 is BOB, who has no person record.
    EXPECT_EQ(cell(p, "B6"), QString());

    const auto types = makeSalesComTypeSummary(options, record);
    run(*types);
    ASSERT_NE(types->spreadsheet(), nullptr);
    const xlsxread::Sheet t = xlsxread::sheet(types->spreadsheet()->handedOverFiles().value(0));
    EXPECT_TRUE(cell(t, "A2").startsWith(QStringLiteral("Sales By Account Type  ")));
    EXPECT_EQ(cell(t, "B4"), QStringLiteral("Customer"));
    // The type takes column A, so the customer and the amounts stand one column further right than
    // in the customer summary, where Cash Sale is in F.
    EXPECT_EQ(cell(t, "G4"), QStringLiteral("Cash Sale"));
    // The blank type first, then RET with C001.
    EXPECT_EQ(cell(t, "B5"), QStringLiteral("C003"));
    EXPECT_EQ(cell(t, "A6"), QStringLiteral("RET"));
    EXPECT_EQ(cell(t, "C6"), QStringLiteral("Zeta Trading"));
    // Unlike the printed pages, the sheet gives C001 one row: its invoice of 100 and its credit
    // note of -30 stand side by side.
    EXPECT_EQ(cell(t, "D6").toDouble(), 100.0);
    EXPECT_EQ(cell(t, "F6").toDouble(), -30.0);
}

TEST_F(SalesSheets, ASheetStreamsPastRow32767AndKindFourMarksMissingAccounts)
{
    CVQXEXCEL xl;
    report::Progress progress;
    SalesSheet sheet;
    sheet.comname = QStringLiteral("Palu");
    sheet.title = QStringLiteral("Long");
    // The leading apostrophe marks the entry as text in a spreadsheet and is not part of the
    // value, so B4 reads back as a bare percent sign.
    sheet.headings = { { 1, QStringLiteral("Key") }, { 2, QStringLiteral("'%") } };
    sheet.columns = QStringLiteral("A:B");
    int n = 0;
    // The writer pulls rows by calling back until it gets false, so the rows are never all held in
    // a list. The callback stops after 32770, just beyond the largest 16-bit signed number, 32767.
    ASSERT_TRUE(writeSalesSheet(xl, progress, sheet, [&n](SalesSheetRow &row) {
        if (n >= 32770)
            return false;
        ++n;
        row.key = QString::number(n);
        row.cells = { { 1, QString::number(n) } };
        return true;
    }));
    ASSERT_EQ(xl.handedOverFiles().size(), 1);
    const xlsxread::Sheet s = xlsxread::sheet(xl.handedOverFiles().first());
    EXPECT_EQ(cell(s, "B4"), QStringLiteral("%"));
    // Row n of the data lies on sheet row n + 4: entry 32770 is in A32774 and entry 32768 in
    // A32772.
    EXPECT_EQ(cell(s, "A32774"), QStringLiteral("32770"));
    EXPECT_EQ(cell(s, "A32772"), QStringLiteral("32768"));

    // Cancel while rows are written: no workbook reaches the user.
    CVQXEXCEL cancelled;
    report::Progress stopping;
    int written = 0;
    EXPECT_FALSE(writeSalesSheet(cancelled, stopping, sheet, [&](SalesSheetRow &row) {
        // The cancel comes while the third row is being supplied, and that row is still returned
        // as valid.
        if (++written == 3)
            stopping.cancel();
        row.key = QString::number(written);
        row.cells = { { 1, row.key } };
        return written < 10;
    }));
    // At most one further row may be asked for after the cancel. The callback itself would have
    // gone on to 10, so stopping early is the writer's doing.
    EXPECT_LE(written, 4);
    EXPECT_TRUE(cancelled.handedOverFiles().isEmpty());
    EXPECT_EQ(cancelled.activeWorkbook(), nullptr);

    // Kind 4: the missing account says so, and a zero total leaves the share empty.
    report::RunContext runContext(progress);
    // The builder is filled by hand instead of being run: one row and the two dates are set, and
    // the total the share is taken from is left as it starts.
    CSALESWORKFILE builder(ctx, runContext);
    builder.DATE1 = options.DATE1;
    builder.DATE2 = options.DATE2;
    SALES2QUEUE row;
    row.FIELD1 = QStringLiteral("C003");
    row.AMOUNT = rt::Decimal(5);
    builder.SALES2Q.push_back(row);
    CVQXEXCEL value;
    ASSERT_TRUE(ExportSalesSheet(4, builder, ctx, value, progress, QStringLiteral("Palu")));
    const xlsxread::Sheet v = xlsxread::sheet(value.handedOverFiles().value(0));
    EXPECT_EQ(cell(v, "A2"), QStringLiteral("Sales By Value  01/03/2024 to 31/03/2024"));
    EXPECT_EQ(cell(v, "B5"), QStringLiteral(" A/C name not found"));
    // The row has an amount of 5, but there is no total to divide it by.
    EXPECT_EQ(cell(v, "D5"), QString());
}

} // namespace
