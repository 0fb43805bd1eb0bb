// The monthly sales analyses, on one level and on two, and their sheets.
#include "data/checkopen.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/db_area.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/person.h"
#include "data/dictionary/tables/product.h"
#include "data/excel.h"
#include "data/kmdata.h"
#include "data/sysoption.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/run.h"
#include "platform/report/writer.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/process.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "reports/kmrpta.h"
#include "reports/kmrpta/sales/salesmonthly.h"
#include "sys/setallfilename.h"
#include "sysfixture.h"
#include "../platform/office/xlsxread.h"
#include "tests/reports/goldenpdf.h"
#include "tests/support/salesfixture.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace kmdata;

namespace
{

// Runs the monthly sales analyses on seven small sales and checks their printed figures, their
// spreadsheets and two sets of golden pages. SetUp stores the sales and a date range in options; a
// test may change options or the quantity decimals, and has to do so before run(), which builds
// the report from them and returns the log of printed bands. The sheet fixture builds on the same
// data, turns on the spreadsheet and reads back the file the report handed over. Company, path and
// quantity settings are globals shared with other tests, so TearDown puts the quantity decimals
// back.
rt::Date ymd(int y, int m, int d)
{
    return rt::makeDate(y, m, d);
}

// Fourteen months, 15 March 2024 to 10 April 2025: twelve columns from March 2024 to February 2025.
// C001 buys P1 twice in March (100.004 and 0.003: 100.00 when each addition is rounded) and P2 in
// May; C002 buys only in March 2025, outside the columns; C004's invoice and credit note cancel;
// C003 is not on file. C002's area X9 is not on file either; P2 has no vendor, P3's vendor V9 none.
class SalesMonthly : public Installation
{
protected:
    // The order counts: the installation, then the company and its data path, then SETALLFILENAME,
    // then opening the files, and last the records, which need the open files.
    void SetUp() override
    {
        Installation::SetUp();
        KMRPTA_INIT(nullptr, nullptr);
        GV_CSYSTEM.KM.COMPANY = "00000001";
        GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
        GV_CSYSTEM.KM.COMNAME = "Palu Trading";
        GV_CSYSTEM.KM.CURRENCY = "RM";
        GV_CSYSTEM.FM.DT = "@d6";
        // Two decimals is the setting behind quantities such as 3.00 and 1.50; two of the tests
        // raise it to three before they run.
        GV_SYSOPTION.ARGRP.QTYDECPLACE = 2;
        SETALLFILENAME();
        for (abc::FileManager *fm : { &Access_LETRANS(ctx), &Access_LETXSUB(ctx), &Access_COMPANY(ctx),
                 &Access_PRODUCT(ctx), &Access_PERSON(ctx), &Access_DB_AREA(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*fm).ok());
        sales.company({ .code = "C001", .name = "Zeta Trading", .shortName = "Zeta", .area = "N" });
        sales.company({ .code = "C002", .name = "Alpha Store", .shortName = "Alpha", .area = "X9" });
        sales.company({ .code = "C004", .name = "Even Co", .shortName = "Mid", .area = "N" });
        sales.company({ .code = "V1", .name = "Vendor One", .shortName = "Ven", .area = "" });
        sales.person("ALI", "Ali Hassan");
        sales.area("N", "North");
        sales.product({ .code = "P1", .desc = "Widget", .vendor = "V1" });
        sales.product({ .code = "P2", .desc = "Gadget", .vendor = "" });
        sales.product({ .code = "P3", .desc = "Gizmo", .vendor = "V9" });
        // The two March sales add up to 100.007, which would print as 100.01. Rounding after each
        // addition gives 100.00, then 100.003, which is 100.00 again, so the expected figure shows
        // which way the report adds.
        sale("IV01", "C001", "ALI", "100.004", "C", ymd(2024, 3, 20), "P1", "2");
        sale("IV02", "C001", "ALI", "0.003", "C", ymd(2024, 3, 25), "P1", "1");
        sale("IV03", "C001", "BOB", "50", "C", ymd(2024, 5, 2), "P2", "1.5");
        // This date is inside the range asked for but in its thirteenth month, so it has no column
        // and adds nothing to the twelve-month total.
        sale("IV04", "C002", "BOB", "30", "C", ymd(2025, 3, 5), "P1", "1");
        sale("IV05", "C004", "ALI", "40", "C", ymd(2024, 4, 10), "P3", "1");
        // Credit notes are stored with a positive amount and D as the sign. This one takes 40 and
        // one unit off, bringing C004 and product P3 to zero over the whole range.
        sale("CN01", "C004", "ALI", "40", "D", ymd(2024, 6, 1), "P3", "1");
        sale("IV06", "C003", "ALI", "1000", "C", ymd(2024, 7, 1), "P2", "1");
        options.DATE1 = ymd(2024, 3, 15);
        options.DATE2 = ymd(2025, 4, 10);
    }
    void TearDown() override
    {
        // The setting is global and outlives the fixture, so a test that raised it to three would
        // otherwise pass that on to whatever runs next.
        GV_SYSOPTION.ARGRP.QTYDECPLACE = 0;
        Installation::TearDown();
    }

    // The invoice of one line, or the credit note when the line is a debit.
    void sale(const char *number, const char *acc, const char *salesman, const char *amount, const char *drcr,
        rt::Date date, const char *prod, const char *qnty)
    {
        // The debit or credit letter also decides the source: D makes a credit note under ACN,
        // anything else an invoice under ARB. The line's description is built from the product
        // code and differs from the product's own, so a report shows which of the two it prints.
        sales.sale({ .source = drcr[0] == 'D' ? "ACN" : "ARB", .number = number, .acc = acc, .date = date,
            .amount = amount, .drcr = drcr, .prod = prod, .qnty = qnty, .salesman = salesman,
            .desc = QStringLiteral("Line of ") + QString::fromLatin1(prod) });
    }

    // Builds the report from options and record as they stand at the call, so changes made
    // afterwards have no effect on it. Pass keep to go on using the report after the run; without
    // it the report is destroyed on return.
    report::BandLog run(std::int16_t code, std::unique_ptr<SalesAnalysis> *keep = nullptr)
    {
        std::unique_ptr<SalesAnalysis> report = makeSalesMonthly(code, options, record);
        report::BandLog log;
        report::Progress progress;
        EXPECT_EQ(report::runReport(*report, progress, &log).status, report::RunResult::Status::Completed) << code;
        // The work table must be gone once the run is over. The path is asked of the report, so
        // this check stands before the report is moved out.
        EXPECT_FALSE(QFileInfo::exists(report->workTable()));
        if (keep)
            *keep = std::move(report);
        return log;
    }
    // Trims the padding of the printed columns, so that an amount left blank compares as an empty
    // string and stays distinct from a printed 0.00.
    static QStringList texts(const report::BandLog &log, const char *band, const char *field)
    {
        QStringList t = log.texts(QString::fromLatin1(band), QString::fromLatin1(field));
        for (QString &s : t)
            s = s.trimmed();
        return t;
    }

    SalesOptions options;
    RPTOPTIONGRP record;
    sales_test::SalesRecords sales { ctx };
};

// Needs no installation, as the titles depend on the two dates alone. The day of the month plays
// no part: 15 March to 10 May still gives three titles.
TEST(MonthColumns, TitlesPadTheMonthAndStopAtTheLastMonthOrTwelve)
{
    const auto three = monthColumnTitles(ymd(2004, 3, 15), ymd(2004, 5, 10));
    EXPECT_EQ(three[0], QStringLiteral("2004/ 3"));
    EXPECT_EQ(three[2], QStringLiteral("2004/ 5"));
    for (std::size_t i = 3; i < 12; ++i)
        EXPECT_TRUE(three[i].isEmpty()) << i;
    const auto fourteen = monthColumnTitles(ymd(2004, 11, 1), ymd(2005, 12, 31));
    EXPECT_EQ(fourteen[0], QStringLiteral("2004/11"));
    EXPECT_EQ(fourteen[2], QStringLiteral("2005/ 1"));
    // Counting from November 2004 at index 0, October 2005 is index 11. The last two of the
    // fourteen months get no title.
    EXPECT_EQ(fourteen[11], QStringLiteral("2005/10"));
}

// C001 alone is left. C003 has 1000 in July but no company record, so it neither prints nor counts
// in the grand total of 150.00; the customer sheet further down does list it.
TEST_F(SalesMonthly, CustomersLeaveOutZeroBlocksAndRoundEachAddition)
{
    const report::BandLog log = run(410);
    const std::vector<report::PrintedBand> heads = log.printed(QStringLiteral("pageHeader"));
    ASSERT_FALSE(heads.empty());
    EXPECT_EQ(heads[0].text("MTH1"), QStringLiteral("2024/ 3"));
    EXPECT_EQ(heads[0].text("MTH10"), QStringLiteral("2024/12"));
    EXPECT_EQ(heads[0].text("MTH12"), QStringLiteral("2025/ 2"));
    // C002 (sales only after the columns) and C004 (cancelling out) are left out, by short name order.
    EXPECT_EQ(texts(log, "detail", "NAME1"), QStringList { "Zeta" });
    EXPECT_EQ(texts(log, "detail", "AMT1"), QStringList { "100.00" });
    EXPECT_EQ(texts(log, "detail", "AMT2"), QStringList { "" });
    EXPECT_EQ(texts(log, "detail", "AMT3"), QStringList { "50.00" });
    EXPECT_EQ(texts(log, "detail", "AMT13"), QStringList { "150.00" });
    EXPECT_EQ(texts(log, "detail", "QTY1"), QStringList { "3.00" });
    EXPECT_EQ(texts(log, "detail", "QTY3"), QStringList { "1.50" });
    // The grand total is that of the printed blocks, shown when zero.
    EXPECT_EQ(texts(log, "reportFooter", "AMT13"), QStringList { "150.00" });
    EXPECT_EQ(texts(log, "reportFooter", "AMT2"), QStringList { "0.00" });
    // 2 + 1 in March and 1.5 in May.
    EXPECT_EQ(texts(log, "reportFooter", "QTY13"), QStringList { "4.50" });
}

TEST_F(SalesMonthly, AThreeMonthRangeLeavesNineColumnsBlankAndCountsNothingOutsideIt)
{
    options.DATE1 = ymd(2024, 3, 15);
    // The range now ends on 10 May 2024, which cuts off the credit note of 1 June but keeps the
    // invoices of 10 April and 2 May.
    options.DATE2 = ymd(2024, 5, 10);
    const report::BandLog log = run(410);
    const std::vector<report::PrintedBand> heads = log.printed(QStringLiteral("pageHeader"));
    ASSERT_FALSE(heads.empty());
    EXPECT_EQ(heads[0].text("MTH3"), QStringLiteral("2024/ 5"));
    EXPECT_EQ(heads[0].text("MTH4"), QString());
    // C004's April invoice is in the range, its June credit note is not: it now prints.
    EXPECT_EQ(texts(log, "detail", "NAME1"), (QStringList { "Mid", "Zeta" }));
    EXPECT_EQ(texts(log, "detail", "AMT13"), (QStringList { "40.00", "150.00" }));
    // The grand total shows its zeros, under a blank title too.
    EXPECT_EQ(texts(log, "reportFooter", "AMT4"), QStringList { "0.00" });
}

// P2 adds C001's 50 and the 1000 of C003, so here a sale counts even if its customer is not on
// file. P3 comes to 40 - 40 and is left out.
TEST_F(SalesMonthly, ProductsShowCodeAndDescriptionWithoutThousandsSeparators)
{
    const report::BandLog log = run(414);
    EXPECT_EQ(texts(log, "detail", "NAME1"), (QStringList { "P1", "P2" }));
    EXPECT_EQ(texts(log, "detail", "NAME2"), (QStringList { "Widget", "Gadget" }));
    EXPECT_EQ(texts(log, "detail", "AMT13"), (QStringList { "100.00", "1050.00" }));
    EXPECT_EQ(texts(log, "reportFooter", "AMT13"), QStringList { "1150.00" });
}

TEST_F(SalesMonthly, SalesPersonsAndAreasPrintEveryGroupTheLastOneToo)
{
    const report::BandLog persons = run(413);
    // BOB has no person record; his only other line falls outside the columns.
    EXPECT_EQ(texts(persons, "detail", "NAME1"), (QStringList { "Ali Hassan", "" }));
    // Ali's total is 100 + 40 - 40 + 1000, and the credit note is taken off under the same
    // salesman who made the sale. Bob keeps the 50 from May.
    EXPECT_EQ(texts(persons, "detail", "AMT13"), (QStringList { "1100.00", "50.00" }));
    EXPECT_EQ(texts(persons, "reportFooter", "AMT13"), QStringList { "1150.00" });

    const report::BandLog areas = run(417);
    // C003's blank area first; X9, not on file and all zero, prints its code as the last group.
    EXPECT_EQ(texts(areas, "detail", "NAME1"), (QStringList { "", "North", "X9" }));
    EXPECT_EQ(texts(areas, "detail", "AMT13"), (QStringList { "1000.00", "150.00", "0.00" }));
    EXPECT_EQ(texts(areas, "detail", "AMT1"), (QStringList { "", "100.00", "" }));
}

// The vendor comes from the product record: P2 has none, so its 1050 goes under the blank vendor.
// V9 is named by P3 but has no company record, so the code prints without a name, and its sales
// cancel to 0.00.
TEST_F(SalesMonthly, VendorsAreSummedByTheReportWithTheBlankVendorFirst)
{
    const report::BandLog log = run(420);
    EXPECT_EQ(texts(log, "VENDOR.footer", "NAME1"), (QStringList { "", "V1", "V9" }));
    EXPECT_EQ(texts(log, "VENDOR.footer", "NAME2"), (QStringList { "", "Vendor One", "" }));
    EXPECT_EQ(texts(log, "VENDOR.footer", "AMT13"), (QStringList { "1050.00", "100.00", "0.00" }));
    EXPECT_EQ(texts(log, "VENDOR.footer", "QTY1"), (QStringList { "", "3.00", "" }));
    EXPECT_EQ(texts(log, "reportFooter", "AMT13"), QStringList { "1150.00" });
}

TEST_F(SalesMonthly, CustomerProductPrintsOnlyCustomersWithFiguresAndTotalsTheBlocks)
{
    GV_SYSOPTION.ARGRP.QTYDECPLACE = 3;
    const report::BandLog log = run(411);
    // C002 (outside the columns) and C004 (cancelling out) print nothing, not even a heading.
    EXPECT_EQ(log.sequence(),
        (QStringList { "CUSTOMER.header", "detail", "detail", "CUSTOMER.footer", "reportFooter" }));
    EXPECT_EQ(texts(log, "CUSTOMER.header", "COMPANYNAME"), QStringList { "Zeta Trading" });
    EXPECT_EQ(texts(log, "detail", "NAME1"), (QStringList { "P1", "P2" }));
    EXPECT_EQ(texts(log, "detail", "NAME2"), (QStringList { "Widget", "Gadget" }));
    EXPECT_EQ(texts(log, "detail", "AMT13"), (QStringList { "100.00", "50.00" }));
    EXPECT_EQ(texts(log, "CUSTOMER.footer", "AMT13"), QStringList { "150.00" });
    EXPECT_EQ(texts(log, "CUSTOMER.footer", "AMT2"), QStringList { "0.00" });
    EXPECT_EQ(texts(log, "reportFooter", "AMT13"), QStringList { "150.00" });
    EXPECT_EQ(texts(log, "detail", "QTY1"), (QStringList { "3.000", "" }));
    EXPECT_EQ(texts(log, "reportFooter", "QTY13"), QStringList { "4.500" });
}

TEST_F(SalesMonthly, ProductCustomerPrintsEveryAccountWithWholeQuantities)
{
    // Three decimals are set on purpose: the quantities below still print whole, which shows that
    // this report does not follow the setting.
    GV_SYSOPTION.ARGRP.QTYDECPLACE = 3;
    const report::BandLog log = run(423);
    EXPECT_EQ(texts(log, "PRODUCT.header", "PROD_CODE"), (QStringList { "P1", "P2", "P3" }));
    // The heading takes its description from the sales line, not from the product record, which
    // would give Widget, Gadget and Gizmo.
    EXPECT_EQ(texts(log, "PRODUCT.header", "DESC"), (QStringList { "Line of P1", "Line of P2", "Line of P3" }));
    // C002's line has no column and C004 cancels out: both still print, with zeros; C003 has no name.
    EXPECT_EQ(texts(log, "ACCOUNT.footer", "NAME1"), (QStringList { "C001", "C002", "C001", "C003", "C004" }));
    EXPECT_EQ(texts(log, "ACCOUNT.footer", "NAME2"),
        (QStringList { "Zeta Trading", "Alpha Store", "Zeta Trading", "", "Even Co" }));
    // An account with nothing to show has a blank amount but a quantity of 0, while the product's
    // own total prints 0.00. Amounts here do carry thousands separators.
    EXPECT_EQ(texts(log, "ACCOUNT.footer", "AMT13"), (QStringList { "100.00", "", "50.00", "1,000.00", "" }));
    EXPECT_EQ(texts(log, "ACCOUNT.footer", "QTY1"), (QStringList { "3", "0", "0", "0", "0" }));
    EXPECT_EQ(texts(log, "PRODUCT.footer", "AMT13"), (QStringList { "100.00", "1,050.00", "0.00" }));
    EXPECT_EQ(texts(log, "reportFooter", "AMT13"), QStringList { "1,150.00" });
    // 5.5 shows whole, rounded half away from zero.
    EXPECT_EQ(texts(log, "reportFooter", "QTY13"), QStringList { "6" });
}

// Takes each menu code through its command twice: the first prompt is cancelled and must yield no
// report, the second is filled in and the report must run to its end. The dates come from the
// prompt this time, not from the fixture's options.
TEST_F(SalesMonthly, TheSevenCommandsAreBuiltAndACancelledPromptMakesNoReport)
{
    rt::ScriptedMessages messages;
    ui::ScriptedWindows windows;
    ui::WindowContext context;
    for (const std::int16_t code : { 410, 411, 413, 414, 417, 420, 423 }) {
        EXPECT_TRUE(kmrptaCommandBuilt(code)) << code;
        const ReportCommand command = salesMonthlyCommand(code);
        windows.on(QStringLiteral("GetSales"), [](ui::WindowManager &w) { w.press(QStringLiteral("Cancel")); });
        EXPECT_EQ(command.make(context, ReportRun()), nullptr) << code;
        // Replaces the cancelling handler, so the second prompt of this code is answered with OK.
        windows.on(QStringLiteral("GetSales"), [](ui::WindowManager &w) {
            w.setFieldText(QStringLiteral("G_DATE1"), QStringLiteral("15/03/2024"));
            w.setFieldText(QStringLiteral("G_DATE2"), QStringLiteral("10/04/2025"));
            w.press(QStringLiteral("OK"));
        });
        std::unique_ptr<report::ReportProcedure> report = command.make(context, ReportRun());
        ASSERT_NE(report, nullptr) << code;
        report::Progress progress;
        EXPECT_EQ(report::runReport(*report, progress).status, report::RunResult::Status::Completed) << code;
    }
}

// ---------------------------------------------------------------------------------------------
// Sheets and pages

class SalesMonthlySheets : public SalesMonthly
{
protected:
    // Points the program xdg-open at a script that does nothing and succeeds, so handing over a
    // workbook opens no application during the tests.
    void SetUp() override
    {
        SalesMonthly::SetUp();
        const QString script = m_dir.filePath(QStringLiteral("opener"));
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nexit 0\n");
        f.close();
        // The script has to be executable to be started, and it is closed first, since Linux
        // refuses to run a file that is still open for writing.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        rt::setProgramPath(QStringLiteral("xdg-open"), script);
        // The one option in which these runs differ from those of the base fixture; sheetOf() then
        // expects the report to hold a spreadsheet.
        options.ALL_12 = "A";
    }
    void TearDown() override
    {
        // The script lives in a temporary directory that goes away with the fixture, so the
        // program path must not keep pointing at it.
        rt::setProgramPath(QStringLiteral("xdg-open"), QString());
        SalesMonthly::TearDown();
    }
    // Keeps the report alive past run(), because the spreadsheet and its list of files are reached
    // through it. A missing spreadsheet is recorded as a failure and gives an empty sheet, which
    // avoids following a null pointer.
    xlsxread::Sheet sheetOf(std::int16_t code)
    {
        std::unique_ptr<SalesAnalysis> report;
        run(code, &report);
        EXPECT_NE(report->spreadsheet(), nullptr);
        if (!report->spreadsheet())
            return {};
        return xlsxread::sheet(report->spreadsheet()->handedOverFiles().value(0));
    }
    static QString cell(const xlsxread::Sheet &s, const char *ref)
    {
        const auto it = s.cells.find(QString::fromLatin1(ref));
        // A cell that is not in the sheet reads as an empty string, so comparing with QString()
        // does not tell an absent cell from a blank one.
        return it == s.cells.end() ? QString() : it->second.value;
    }
    QTemporaryDir m_dir;
};

// Each entry takes two rows, the amount above the quantity, starting at row 5: C001 has rows 5 and
// 6, C003 rows 7 and 8, and the empty A9 shows that the list ends there. The months run from
// column D to column O.
TEST_F(SalesMonthlySheets, TheCustomerSheetSkipsZeroEntriesAndTitlesMonthsWithALeadingZero)
{
    const xlsxread::Sheet s = sheetOf(410);
    EXPECT_EQ(cell(s, "A1"), QStringLiteral("Palu Trading"));
    EXPECT_EQ(cell(s, "A2"), QStringLiteral("Monthly Sales By Customer15/03/2024 to 10/04/2025"));
    EXPECT_EQ(cell(s, "A4"), QStringLiteral("Customer"));
    // The sheet writes 2024/03 where the printed page has 2024/ 3, so the two titles cannot share
    // one expected text.
    EXPECT_EQ(cell(s, "D4"), QStringLiteral("2024/03"));
    EXPECT_EQ(cell(s, "O4"), QStringLiteral("2025/02"));
    EXPECT_EQ(cell(s, "A5"), QStringLiteral("C001"));
    EXPECT_EQ(cell(s, "B5"), QStringLiteral("Zeta Trading"));
    EXPECT_EQ(cell(s, "C5"), QStringLiteral("Amount"));
    EXPECT_EQ(cell(s, "F5").toDouble(), 50.0);
    EXPECT_EQ(cell(s, "C6"), QStringLiteral("Quantity"));
    EXPECT_EQ(cell(s, "D6").toDouble(), 3.0);
    // C002 and C004 sum to zero in the columns: skipped; C003 is written with a blank name.
    EXPECT_EQ(cell(s, "A7"), QStringLiteral("C003"));
    EXPECT_EQ(cell(s, "B7"), QString());
    EXPECT_EQ(cell(s, "A9"), QString());
}

TEST_F(SalesMonthlySheets, TheAreaSheetWritesZeroAreas)
{
    const xlsxread::Sheet s = sheetOf(417);
    EXPECT_EQ(cell(s, "A4"), QStringLiteral("Area"));
    // Row 7 and not 5, because the blank area of C003 comes first and fills rows 5 and 6.
    EXPECT_EQ(cell(s, "A7"), QStringLiteral("N"));
    EXPECT_EQ(cell(s, "B7"), QStringLiteral("North"));
    EXPECT_EQ(cell(s, "A9"), QStringLiteral("X9"));
    EXPECT_EQ(cell(s, "C9"), QStringLiteral("Amount"));
}

TEST_F(SalesMonthlySheets, TheTwoLevelSheetHasTwoKeyColumns)
{
    const xlsxread::Sheet s = sheetOf(411);
    EXPECT_EQ(cell(s, "A2"), QStringLiteral("Monthly Sales By Customer/Product15/03/2024 to 10/04/2025"));
    EXPECT_EQ(cell(s, "A4"), QStringLiteral("Customer"));
    EXPECT_EQ(cell(s, "C4"), QStringLiteral("Product"));
    // The second key and its name take columns C and D, which moves the label to E and the twelve
    // months to F through Q, two columns further right than on the one-level sheet.
    EXPECT_EQ(cell(s, "F4"), QStringLiteral("2024/03"));
    EXPECT_EQ(cell(s, "Q4"), QStringLiteral("2025/02"));
    EXPECT_EQ(cell(s, "A5"), QStringLiteral("C001"));
    EXPECT_EQ(cell(s, "B5"), QStringLiteral("Zeta Trading"));
    EXPECT_EQ(cell(s, "C5"), QStringLiteral("P1"));
    EXPECT_EQ(cell(s, "D5"), QStringLiteral("Widget"));
    EXPECT_EQ(cell(s, "E5"), QStringLiteral("Amount"));
    EXPECT_EQ(cell(s, "E6"), QStringLiteral("Quantity"));
    EXPECT_EQ(cell(s, "F6").toDouble(), 3.0);
    EXPECT_EQ(cell(s, "C7"), QStringLiteral("P2"));
    // (C002, P1) is all zero: skipped.
    EXPECT_EQ(cell(s, "A9"), QStringLiteral("C003"));
}

class SalesMonthlyPages : public SalesMonthly, public ::testing::WithParamInterface<std::pair<int, const char *>>
{
};

// Runs the report without a band log and compares the text of its pages. Where the pages cannot be
// turned into text the test is skipped and not failed.
TEST_P(SalesMonthlyPages, PagesReadAsTheGoldenPages)
{
    const auto report = makeSalesMonthly(std::int16_t(GetParam().first), options, record);
    report::Progress progress;
    const report::RunResult result = report::runReport(*report, progress);
    ASSERT_EQ(result.status, report::RunResult::Status::Completed);
    std::optional<QString> pages = pdfLayoutText(result.pages);
    if (!pages)
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    QString text = *pages;
    // The date and time of printing change with every run, so they are replaced before comparing:
    // a line ending in "Date: 05/03/2024" comes to end in "Date: CLOCK". The match has to reach
    // the end of the line, so a range such as "Date: 15/03/2024 to 10/04/2025" is left as it is.
    text.replace(QRegularExpression(QStringLiteral("(Date|Time)(\\s*:?\\s*)\\d[\\d/:]*( ?[AP]M)?$"),
                     QRegularExpression::MultilineOption),
        QStringLiteral("\\1\\2CLOCK"));
    expectGoldenText(text, QStringLiteral(KM_REPORTS_GOLDEN_DIR "/") + QString::fromLatin1(GetParam().second));
}

// One report of each shape: 410 has a single level and 423 has two. A further code needs its own
// golden file beside these.
INSTANTIATE_TEST_SUITE_P(Monthly, SalesMonthlyPages,
    ::testing::Values(std::make_pair(410, "sales_customer_monthly.pdf.txt"),
        std::make_pair(423, "sales_product_customer_monthly.pdf.txt")));

} // namespace
