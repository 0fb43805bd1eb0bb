// The sales line listings (by vendor and customer, vendor and product, vendor and area, customer
// detail), transacted prices and sales by product group, product and customer, on one fixture:
// two vendors, a product not on file (blank vendor and group), a credit note and a product sold
// in two areas.
#include "data/checkopen.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/group.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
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
#include "objects/filters/criteria.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_lkcom.h"
#include "reports/kmrpta/analysis/salescontact.h"
#include "reports/kmrpta/sales/salesgroup.h"
#include "reports/kmrpta/sales/salesoptions.h"
#include "reports/kmrpta/sales/salesprices.h"
#include "reports/kmrpta/sales/salesvendor.h"
#include "sys/setallfilename.h"
#include "trade/accounts/companydata.h"
#include "sysfixture.h"
#include "../platform/office/xlsxread.h"
#include "tests/reports/goldenpdf.h"
#include "tests/support/salesfixture.h"

#include <QDate>
#include <QFile>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

using namespace kmdata;

namespace
{

// One sale of the fixture, filled by position, so a new field goes after the existing ones.
// Quantities, amounts and prices are decimal text and stay positive on credit notes too; sale()
// turns the source into the debit or credit side. `day` is a day of March 2024.
struct Line {
    const char *source;
    const char *number;
    const char *acc;
    const char *prod;
    const char *qnty;
    const char *amount;
    const char *price;
    int day;
    const char *cur = "";
    const char *foreign = nullptr; // the document-currency amount; the amount when null
};

// Installation with six sales of March 2024 worth 250.00 and 7 pieces net: 100 - 30 + 60 + 90 + 10
// + 20, and 2 - 1 + 1 + 3 + 1 + 1. The totals of the tests below rest on these lines, so a change
// to one of them shifts expectations throughout.
class SalesLines : public Installation
{
protected:
    // The base installation comes first because install() and ctx are used from here on. The
    // company's globals are filled before SETALLFILENAME, and the files are opened only after it,
    // before any record is written.
    void SetUp() override
    {
        Installation::SetUp();
        KMRPTA_INIT(nullptr, nullptr);
        GV_CSYSTEM.KM.COMPANY = "00000001";
        GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
        GV_CSYSTEM.KM.COMNAME = "Palu Trading";
        GV_CSYSTEM.KM.CURRENCY = "RM";
        GV_CSYSTEM.FM.DT = "@d6";
        GV_CSYSTEM.KM.CUR_START_DATE = rt::makeDate(2024, 3, 1);
        GV_CSYSTEM.KM.CUR_END_DATE = rt::makeDate(2024, 3, 31);
        GV_SYSOPTION.ARGRP.QTYDECPLACE = 2;
        GV_SYSOPTION.ARGRP.PRICEDECPLACE = 2;
        SETALLFILENAME();
        // The files that the fixture writes to and the reports read. A failed ASSERT leaves SetUp
        // at once and the test framework then skips the test body, so no test runs on files that
        // did not open.
        for (abc::FileManager *fm : { &Access_LETRANS(ctx), &Access_LETXSUB(ctx), &Access_COMPANY(ctx),
                 &Access_PRODUCT(ctx), &Access_GROUP(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*fm).ok());
        // The codes and names sort in opposite orders, C001 Zeta against C002 Alpha, so a listing
        // ordered by name instead of by code shows up in the expectations. The areas do the same:
        // N belongs to C001 and S to C002.
        sales.company({ .code = "C001", .name = "Zeta Trading", .area = "N" });
        sales.company({ .code = "C002", .name = "Alpha Store", .area = "S" });
        sales.company({ .code = "V001", .name = "Vendor One", .area = "" });
        sales.company({ .code = "V002", .name = "Vendor Two", .area = "" });
        sales.group("P", "G1", "Hardware");
        sales.group("P", "G2", "Software");
        // P1 and P3 share a vendor and a group while P2 has its own. Grouped by vendor or group,
        // P3 therefore comes before P2, which tells that order apart from a plain order by product
        // code.
        sales.product({ .code = "P1", .desc = "Widget", .group = "G1", .vendor = "V001" });
        sales.product({ .code = "P2", .desc = "Gadget", .group = "G2", .vendor = "V002" });
        sales.product({ .code = "P3", .desc = "Spare", .group = "G1", .vendor = "V001" });
        // PX is not on file.
        for (const Line &l : { Line { "ARB", "IV01", "C001", "P1", "2", "100", "50", 10 },
                 Line { "ACN", "CN01", "C001", "P1", "1", "30", "30", 12 },
                 Line { "ARB", "IV02", "C002", "P1", "1", "60", "60", 11 },
                 Line { "ARB", "IV03", "C001", "P2", "3", "90", "30", 10 },
                 Line { "ARB", "IV04", "C002", "PX", "1", "10", "10", 13 },
                 Line { "ARB", "IV05", "C001", "P3", "1", "20", "20", 14 } })
            sale(l);
        // The whole month, which takes in each sale of the fixture. Tests that need another range
        // or choice change `options` before they build their report.
        options.DATE1 = rt::makeDate(2024, 3, 1);
        options.DATE2 = rt::makeDate(2024, 3, 31);
    }
    // The option globals outlive the fixture and several tests raise the decimals, so both are put
    // back to 0 for whatever runs next in the process.
    void TearDown() override
    {
        GV_SYSOPTION.ARGRP.QTYDECPLACE = 0;
        GV_SYSOPTION.ARGRP.PRICEDECPLACE = 0;
        Installation::TearDown();
    }

    // Stores one line through the sales records. Year and period are fixed to 2024 and 3, so `day`
    // has to be a day of March for the date and the period to agree.
    void sale(const Line &l)
    {
        // A credit note is marked by its "D" side and not by a negative amount: CN01 is stored as
        // 1 and 30, and the listings print -1.00 and -30.00. The description carries product and
        // document number, "P1 line IV01", so a test can see whether a text came from the line or
        // from the product's record.
        sales.sale({ .source = l.source, .number = l.number, .acc = l.acc, .date = rt::makeDate(2024, 3, l.day),
            .amount = l.amount, .drcr = QString::fromLatin1(l.source) == u"ACN" ? "D" : "C", .prod = l.prod,
            .qnty = l.qnty, .cur = l.cur,
            .desc = QStringLiteral("%1 line %2").arg(QLatin1String(l.prod), QLatin1String(l.number)),
            .unit = "PCS", .foreign = l.foreign ? l.foreign : l.amount, .price = l.price, .year = 2024,
            .period = 3 });
    }

    // Runs the report with a band log and hands the log back for the checks on printed texts. The
    // status is checked with EXPECT, so the log comes back after a mismatch as well and the
    // caller's own checks still report what was printed.
    report::BandLog run(SalesAnalysis &report, report::RunResult::Status expected = report::RunResult::Status::Completed)
    {
        report::BandLog log;
        report::Progress progress;
        EXPECT_EQ(report::runReport(report, progress, &log).status, expected);
        return log;
    }
    // Takes the texts by value and strips the padding of fields and number pictures, so the
    // expectations compare contents and not widths.
    static QStringList trimmed(QStringList texts)
    {
        for (QString &t : texts)
            t = t.trimmed();
        return texts;
    }

    // The prompt's answers and the report's settings, handed to each report builder. A test
    // changes them first and builds the report afterwards.
    SalesOptions options;
    RPTOPTIONGRP record;
    sales_test::SalesRecords sales { ctx };
};

// Listing 419 nests accounts under vendors: blank vendor with C002, V001 with C001 and C002, V002
// with C001.
TEST_F(SalesLines, VendorCustomerPutsTheBlankVendorFirstAndTotalsByAccountAndVendor)
{
    const auto report = makeSalesLineListing(419, options, record);
    const report::BandLog log = run(*report);
    // PX has no product record to take a vendor from, so its line falls under a blank code, which
    // sorts before V001, and the name stays blank with it.
    EXPECT_EQ(trimmed(log.texts("VENDOR_CODE.header", "VENDOR_CODE")), (QStringList { "", "V001", "V002" }));
    EXPECT_EQ(trimmed(log.texts("VENDOR_CODE.header", "VEND_NAME")), (QStringList { "", "Vendor One", "Vendor Two" }));
    // An account met again under the next vendor is named again.
    EXPECT_EQ(trimmed(log.texts("ACC_CODE.header", "ACC_CODE")), (QStringList { "C002", "C001", "C002", "C001" }));
    EXPECT_EQ(trimmed(log.texts("ACC_CODE.header", "CUST_NAME")),
        (QStringList { "Alpha Store", "Zeta Trading", "Alpha Store", "Zeta Trading" }));
    // Within an account the lines follow the product and then the document's date: C001 under V001
    // gives P1 of the 10th, P1 of the 12th, then P3.
    EXPECT_EQ(trimmed(log.texts("detail", "PROD_CODE")), (QStringList { "PX", "P1", "P1", "P3", "P1", "P2" }));
    // The text is the one stored on the sales line; the product's own description would read
    // "Widget".
    EXPECT_EQ(trimmed(log.texts("detail", "DESC")).value(1), QStringLiteral("P1 line IV01"));
    EXPECT_EQ(trimmed(log.texts("detail", "BILL_CODE")), (QStringList { "IV04", "IV01", "CN01", "IV05", "IV02", "IV03" }));
    EXPECT_EQ(trimmed(log.texts("detail", "QNTY")), (QStringList { "1.00", "2.00", "-1.00", "1.00", "1.00", "3.00" }));
    EXPECT_EQ(trimmed(log.texts("detail", "AMOUNT")).value(2), QStringLiteral("-30.00"));
    // The line was stored with a blank currency, and the page shows the company's own currency,
    // RM, in its place.
    EXPECT_EQ(trimmed(log.texts("detail", "CUR")).value(0), QStringLiteral("RM"));
    EXPECT_EQ(trimmed(log.texts("detail", "DATE")).value(1), QStringLiteral("10/03/2024"));
    // C001 under V001 comes to 100 - 30 + 20 = 90.00. The other 90.00 is the same account's P2
    // under V002, so an account's total has to start again when the vendor changes.
    EXPECT_EQ(trimmed(log.texts("ACC_CODE.footer", "ACC_CODE_AMOUNT")), (QStringList { "10.00", "90.00", "60.00", "90.00" }));
    EXPECT_EQ(trimmed(log.texts("ACC_CODE.footer", "ACC_CODE_QNTY")), (QStringList { "1.00", "2.00", "1.00", "3.00" }));
    // V001 is 90 + 60 = 150.00, and the three vendors add up to the grand total of 250.00.
    EXPECT_EQ(trimmed(log.texts("VENDOR_CODE.footer", "VENDOR_CODE_AMOUNT")), (QStringList { "10.00", "150.00", "90.00" }));
    EXPECT_EQ(trimmed(log.texts("reportFooter", "GRAND_AMOUNT")), QStringList { "250.00" });
    EXPECT_EQ(trimmed(log.texts("reportFooter", "GRAND_QNTY")), QStringList { "7.00" });
}

// Listing 418 swaps the inner levels of 419: vendor, then product, with the customer on the detail
// line. The vendor and grand totals have to stay the same as there.
TEST_F(SalesLines, VendorProductListsCustomersUnderEachProduct)
{
    const auto report = makeSalesLineListing(418, options, record);
    const report::BandLog log = run(*report);
    EXPECT_EQ(trimmed(log.texts("PROD_CODE.header", "PROD_CODE")), (QStringList { "PX", "P1", "P3", "P2" }));
    // A product's heading takes the description of the first line in its group, which for P1 is
    // the line of IV01.
    EXPECT_EQ(trimmed(log.texts("PROD_CODE.header", "DESC")).value(1), QStringLiteral("P1 line IV01"));
    EXPECT_EQ(trimmed(log.texts("detail", "ACC_CODE")), (QStringList { "C002", "C001", "C001", "C002", "C001", "C001" }));
    EXPECT_EQ(trimmed(log.texts("detail", "CUST_NAME")),
        (QStringList { "Alpha Store", "Zeta Trading", "Zeta Trading", "Alpha Store", "Zeta Trading", "Zeta Trading" }));
    // P1 adds up across customers, 100 - 30 + 60 = 130.00, while P3 under the same vendor keeps
    // its own 20.00.
    EXPECT_EQ(trimmed(log.texts("PROD_CODE.footer", "PROD_CODE_AMOUNT")), (QStringList { "10.00", "130.00", "20.00", "90.00" }));
    EXPECT_EQ(trimmed(log.texts("VENDOR_CODE.footer", "VENDOR_CODE_AMOUNT")), (QStringList { "10.00", "150.00", "90.00" }));
    EXPECT_EQ(trimmed(log.texts("reportFooter", "GRAND_AMOUNT")), QStringList { "250.00" });
}

// Listing 421 nests vendor, area and product, the area being that of the customer. The product
// line is a footer band, printed when product, area or vendor changes.
TEST_F(SalesLines, VendorAreaPrintsAProductLinePerAreaWithItsOwnSums)
{
    // Set before the report is built; the quantities below must show three places while the
    // amounts keep two.
    GV_SYSOPTION.ARGRP.QTYDECPLACE = 3;
    const auto report = makeSalesLineListing(421, options, record);
    const report::BandLog log = run(*report);
    EXPECT_EQ(trimmed(log.texts("AREA.header", "AREA")), (QStringList { "S", "N", "S", "N" }));
    // P1 of V001 sells in two areas: two lines.
    EXPECT_EQ(trimmed(log.texts("PROD_CODE.footer", "PROD_CODE")), (QStringList { "PX", "P1", "P3", "P1", "P2" }));
    // P1 splits into 100 - 30 = 70.00 in area N through C001 and 60.00 in area S through C002.
    // With P3's 20.00, area N of V001 comes to 90.00.
    EXPECT_EQ(trimmed(log.texts("PROD_CODE.footer", "PROD_CODE_AMOUNT")),
        (QStringList { "10.00", "70.00", "20.00", "60.00", "90.00" }));
    EXPECT_EQ(trimmed(log.texts("PROD_CODE.footer", "PROD_CODE_QNTY")),
        (QStringList { "1.000", "1.000", "1.000", "1.000", "3.000" }));
    EXPECT_EQ(trimmed(log.texts("AREA.footer", "AREA_AMOUNT")), (QStringList { "10.00", "90.00", "60.00", "90.00" }));
    EXPECT_EQ(trimmed(log.texts("VENDOR_CODE.footer", "VENDOR_CODE_QNTY")), (QStringList { "1.000", "3.000", "3.000" }));
    EXPECT_EQ(trimmed(log.texts("reportFooter", "GRAND_QNTY")), QStringList { "7.000" });
    // The sales lines still pass one by one through the detail band and feed the sums, although
    // the product lines come from the footers.
    EXPECT_EQ(log.count("detail"), 6);
}

TEST_F(SalesLines, AVendorChosenInThePromptKeepsOnlyItsProducts)
{
    // "S" makes the listing heed the vendor chosen in VENDOR1. V002 supplies P2 alone, which
    // leaves the single document IV03.
    options.ALL_14 = "S";
    options.VENDOR1 = "V002";
    const auto report = makeSalesLineListing(419, options, record);
    const report::BandLog log = run(*report);
    EXPECT_EQ(trimmed(log.texts("detail", "BILL_CODE")), QStringList { "IV03" });
}

// Listing 427 has the account as its one group, with lines by product inside it. It is also the
// listing whose unit price follows the price decimals option.
TEST_F(SalesLines, CustomerDetailTotalsByAccountWithThePriceOption)
{
    GV_SYSOPTION.ARGRP.PRICEDECPLACE = 3;
    const auto report = makeSalesLineListing(427, options, record);
    const report::BandLog log = run(*report);
    // Zeta Trading comes first because the accounts are ordered by code, C001 before C002, and not
    // by name.
    EXPECT_EQ(trimmed(log.texts("ACC_CODE.header", "CUST_NAME")), (QStringList { "Zeta Trading", "Alpha Store" }));
    EXPECT_EQ(trimmed(log.texts("detail", "BILL_CODE")), (QStringList { "IV01", "CN01", "IV03", "IV05", "IV02", "IV04" }));
    EXPECT_EQ(trimmed(log.texts("detail", "PRICE")).value(0), QStringLiteral("50.000"));
    // C001 comes to 100 - 30 + 90 + 20 = 180.00 and C002 to 60 + 10 = 70.00.
    EXPECT_EQ(trimmed(log.texts("ACC_CODE.footer", "ACC_CODE_AMOUNT")), (QStringList { "180.00", "70.00" }));
    EXPECT_EQ(trimmed(log.texts("reportFooter", "GRAND_AMOUNT")), QStringList { "250.00" });
}

TEST_F(SalesLines, TransactedPricesKeepTheLatestLinesOfEachProductAndCustomer)
{
    // Two more lines on CN01's date: among lines of one date the lower document numbers stay.
    sale({ "ARB", "IV07", "C001", "P1", "1", "55", "55", 12 });
    sale({ "ARB", "IV08", "C001", "P1", "1", "56", "56", 12 });
    // One choice of how many lines to keep for each product and customer, with the documents
    // expected in printed order.
    struct Case {
        const char *choice;
        QStringList bills;
    };
    // C001 ends P2 and starts P3: a pair of its own, kept with "1".
    for (const Case &c : { Case { "1", { "CN01", "IV02", "IV03", "IV05", "IV04" } },
             Case { "3", { "CN01", "IV07", "IV08", "IV02", "IV03", "IV05", "IV04" } },
             Case { "A", { "IV01", "CN01", "IV07", "IV08", "IV02", "IV03", "IV05", "IV04" } } }) {
        // P1 for C001 has IV01 on the 10th and CN01, IV07 and IV08 on the 12th. "1" keeps CN01,
        // the lowest number of the latest date; "3" keeps the three of the 12th and drops IV01;
        // "A" keeps the four. What is kept prints from the older date to the newer.
        options.ALL_8 = QString::fromLatin1(c.choice);
        const auto report = makeSalesPrices(options, record);
        const report::BandLog log = run(*report);
        EXPECT_EQ(trimmed(log.texts("detail", "BILL_CODE")), c.bills) << c.choice;
        // With one line per pair the first detail line is CN01, so the signs of a credit note and
        // the joined customer name can be checked at fixed positions.
        if (options.ALL_8 == u"1") {
            EXPECT_EQ(trimmed(log.texts("PROD_CODE.header", "PROD_CODE")), (QStringList { "P1", "P2", "P3", "PX" }));
            EXPECT_EQ(trimmed(log.texts("detail", "QNTY")).value(0), QStringLiteral("-1.00"));
            EXPECT_EQ(trimmed(log.texts("detail", "AMOUNT")).value(0), QStringLiteral("-30.00"));
            EXPECT_EQ(trimmed(log.texts("detail", "COMPANYNAME")).value(1), QStringLiteral("Alpha Store"));
        }
    }
}

// The counterpart of the customer detail test: here a price option of 4 must not reach the page,
// so 12.3456 prints rounded as 12.35.
TEST_F(SalesLines, TransactedPricesPrintTwoPriceDecimalsWhateverTheOption)
{
    GV_SYSOPTION.ARGRP.PRICEDECPLACE = 4;
    sale({ "ARB", "IV09", "C002", "P2", "1", "12.35", "12.3456", 20 });
    const auto report = makeSalesPrices(options, record);
    const report::BandLog log = run(*report);
    // The line is looked up by its document number, so the check does not depend on where IV09
    // sorts. Were it not printed, the index would be -1 and value() would give an empty text,
    // which fails the comparison without a crash.
    const int at = int(trimmed(log.texts("detail", "BILL_CODE")).indexOf(QStringLiteral("IV09")));
    EXPECT_EQ(trimmed(log.texts("detail", "PRICE")).value(at), QStringLiteral("12.35"));
    EXPECT_EQ(trimmed(log.texts("detail", "PRICE")).value(0), QStringLiteral("50.00"));
}

// Three nested groups, product group, product and customer, where the customer's line is the
// footer of the innermost one.
TEST_F(SalesLines, GroupProductCustomerSumsEachCustomerPerProduct)
{
    // A second invoice for a pair that already has one and a credit note, so summing across
    // documents can be told from printing them singly.
    sale({ "ARB", "IV10", "C001", "P1", "1", "5", "5", 15 });
    const auto report = makeSalesGroupProductCustomer(options, record);
    const report::BandLog log = run(*report);
    EXPECT_EQ(trimmed(log.texts("GROUP.header", "GROUP")), (QStringList { "", "G1", "G2" }));
    // Group and product descriptions come from their records here, "Hardware" and "Widget". PX has
    // no record, so its group, group description and product description stay blank while its code
    // still prints.
    EXPECT_EQ(trimmed(log.texts("GROUP.header", "GRO_DESC")), (QStringList { "", "Hardware", "Software" }));
    EXPECT_EQ(trimmed(log.texts("PROD_CODE.header", "PROD_CODE")), (QStringList { "PX", "P1", "P3", "P2" }));
    EXPECT_EQ(trimmed(log.texts("PROD_CODE.header", "PRO_DESC")), (QStringList { "", "Widget", "Spare", "Gadget" }));
    EXPECT_EQ(trimmed(log.texts("ACC_CODE.footer", "ACC_CODE")), (QStringList { "C002", "C001", "C002", "C001", "C001" }));
    EXPECT_EQ(trimmed(log.texts("ACC_CODE.footer", "COMPANYNAME")),
        (QStringList { "Alpha Store", "Zeta Trading", "Alpha Store", "Zeta Trading", "Zeta Trading" }));
    // Two invoices and a credit note of C001 for P1 make one line.
    EXPECT_EQ(trimmed(log.texts("ACC_CODE.footer", "LINE_AMOUNT")), (QStringList { "10.00", "75.00", "60.00", "20.00", "90.00" }));
    // C001's P1 has 2 - 1 + 1 = 2.00 pieces and 100 - 30 + 5 = 75.00. With C002's 60.00 the
    // product makes 135.00, and P3's 20.00 brings group G1 to 155.00.
    EXPECT_EQ(trimmed(log.texts("ACC_CODE.footer", "LINE_QNTY")), (QStringList { "1.00", "2.00", "1.00", "1.00", "3.00" }));
    EXPECT_EQ(trimmed(log.texts("PROD_CODE.footer", "PROD_AMOUNT")), (QStringList { "10.00", "135.00", "20.00", "90.00" }));
    EXPECT_EQ(trimmed(log.texts("GROUP.footer", "GROUP_AMOUNT")), (QStringList { "10.00", "155.00", "90.00" }));
    EXPECT_EQ(trimmed(log.texts("reportFooter", "GRAND_AMOUNT")), QStringList { "255.00" });
}

TEST_F(SalesLines, APeriodWithoutSalesEndsInTheNoRecordsNotice)
{
    // The fixture's last sale is on the 14th, so a range of the 28th alone selects nothing and
    // each report must end with its own status instead of printing empty pages.
    options.DATE1 = options.DATE2 = rt::makeDate(2024, 3, 28);
    for (const std::int16_t code : { 418, 419, 421, 427 })
        run(*makeSalesLineListing(code, options, record), report::RunResult::Status::NoRecords);
    run(*makeSalesPrices(options, record), report::RunResult::Status::NoRecords);
    run(*makeSalesGroupProductCustomer(options, record), report::RunResult::Status::NoRecords);
}

// One report of each kind read back from its printed pages.
TEST_F(SalesLines, PagesReadAsTheGoldenPages)
{
    // A report together with the stored text its pages must match.
    struct Golden {
        std::unique_ptr<SalesAnalysis> report;
        const char *file;
    };
    // Works on a copy of `record`, so each report gets its own title and the shared record keeps
    // its own.
    const auto titled = [&](const char *title) {
        RPTOPTIONGRP r = record;
        r.RPT_TITLE = QString::fromLatin1(title);
        return r;
    };
    // A plain array, because a container filled from a braced list would have to copy its elements
    // and the unique_ptr inside cannot be copied.
    Golden goldens[] = {
        { makeSalesLineListing(419, options, titled("SALES BY VENDOR/CUSTOMER")), "sales_vendor_customer.pdf.txt" },
        { makeSalesLineListing(427, options, titled("SALES BY CUSTOMER DETAIL")), "sales_customer_detail.pdf.txt" },
        { makeSalesPrices(options, titled("PRODUCT/CUSTOMER TRANSACTED PRICE")), "sales_transacted_price.pdf.txt" },
        { makeSalesGroupProductCustomer(options, titled("SALES ANALYSIS - PRODUCT GROUP/CUSTOMER")),
            "sales_group_product_customer.pdf.txt" },
    };
    for (Golden &g : goldens) {
        report::Progress progress;
        const report::RunResult result = report::runReport(*g.report, progress);
        ASSERT_EQ(result.status, report::RunResult::Status::Completed) << g.file;
        // The pages are turned back into text by an external program. Without it there is nothing
        // to compare, so the test is skipped and not failed.
        std::optional<QString> pages = pdfLayoutText(result.pages);
        if (!pages)
            GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
        QString text = *pages;
        // The print date and time differ from run to run. A value at the end of a line after
        // "Date" or "Time" becomes CLOCK, so "Time: 10:15 AM" turns into "Time: CLOCK"; dates
        // elsewhere in a line, such as those of the documents, stay and are compared.
        text.replace(QRegularExpression(QStringLiteral("(Date|Time)(\\s*:?\\s*)\\d[\\d/:]*( ?[AP]M)?$"),
                         QRegularExpression::MultilineOption),
            QStringLiteral("\\1\\2CLOCK"));
        expectGoldenText(text, QStringLiteral(KM_REPORTS_GOLDEN_DIR "/") + QString::fromLatin1(g.file));
    }
}

// Takes the six menu codes through their commands twice, once with the prompt cancelled and once
// accepted.
TEST_F(SalesLines, TheMenuCommandsAreBuiltAndACancelledPromptMakesNoReport)
{
    rt::ScriptedMessages messages;
    ui::ScriptedWindows windows;
    ui::WindowContext context;
    for (const std::int16_t code : { 409, 418, 419, 421, 424, 427 }) {
        EXPECT_TRUE(kmrptaCommandBuilt(code)) << code;
        // Codes 409 and 424 have commands of their own; the other four share one builder that
        // tells them apart by the code.
        const ReportCommand command = code == 409 ? salesPricesCommand()
            : code == 424                        ? salesGroupProductCustomerCommand()
                                                 : salesLineListingCommand(code);
        // The window scripts are set before each make() because the prompt opens and closes inside
        // that call. A cancelled prompt has to give a null report, which callers must check before
        // running it.
        windows.on(QStringLiteral("GetSales"), [](ui::WindowManager &w) { w.press(QStringLiteral("Cancel")); });
        EXPECT_EQ(command.make(context, ReportRun()), nullptr) << code;
        // The prompt is accepted as it opens, so its own defaults have to take in the fixture's
        // March sales for the run to complete with detail lines.
        windows.on(QStringLiteral("GetSales"), [](ui::WindowManager &w) { w.press(QStringLiteral("OK")); });
        std::unique_ptr<report::ReportProcedure> report = command.make(context, ReportRun());
        ASSERT_NE(report, nullptr) << code;
        report::BandLog log;
        report::Progress progress;
        EXPECT_EQ(report::runReport(*report, progress, &log).status, report::RunResult::Status::Completed) << code;
        EXPECT_GT(log.count("detail"), 0) << code;
    }
}

// ---------------------------------------------------------------------------------------------
// The sheets

class SalesLineSheets : public SalesLines
{
protected:
    // Adds what a workbook needs to the sales fixture: a harmless program in place of the
    // desktop's opener and the option that asks for a spreadsheet.
    void SetUp() override
    {
        SalesLines::SetUp();
        const QString script = m_dir.filePath(QStringLiteral("opener"));
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A script that ends at once with success stands in for xdg-open, so handing a workbook
        // over starts no desktop application on the machine that runs the tests.
        f.write("#!/bin/sh\nexit 0\n");
        // Closed before use, so that the script's text is on disk when it is started; it also
        // needs the execute permission set next.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        rt::setProgramPath(QStringLiteral("xdg-open"), script);
        // "A" asks for the workbook beside the pages; with "S" the reports have no spreadsheet at
        // all, as the last test of this class checks.
        options.ALL_12 = "A";
    }
    // The replacement path points into m_dir, which is deleted with the fixture, so it is
    // withdrawn here before the base class cleans up.
    void TearDown() override
    {
        rt::setProgramPath(QStringLiteral("xdg-open"), QString());
        SalesLines::TearDown();
    }
    // The cells of the report's one workbook row by row from row 4 up to `last`, joined by "|".
    QStringList sheetRows(SalesAnalysis &report, char last)
    {
        // Without exactly one workbook the result is a single marker row, so a comparison fails
        // with a readable text instead of following a null pointer or reading a wrong file.
        if (!report.spreadsheet() || report.spreadsheet()->handedOverFiles().size() != 1)
            return { QStringLiteral("no workbook") };
        // Path and title are kept in the fixture, so a test can check A2 or open the workbook
        // again; both hold values only after this call.
        m_file = report.spreadsheet()->handedOverFiles().first();
        const xlsxread::Sheet s = xlsxread::sheet(m_file);
        m_title = s.cells.count(QStringLiteral("A2")) ? s.cells.at(QStringLiteral("A2")).value : QString();
        const std::vector<QString> formats = xlsxread::numberFormats(m_file);
        // A date cell as the spreadsheet shows it.
        const auto shown = [&formats](const xlsxread::Cell &cell) {
            // Spreadsheet dates are day numbers counted from 30 December 1899: 45361 gives
            // 10/03/2024. Only numeric cells with the date format are converted, and the style
            // index is checked against the formats first. Other cells return their stored value,
            // so an amount reads "100" and not "100.00".
            if (cell.type == u"n" && std::size_t(cell.style) < formats.size()
                && formats[std::size_t(cell.style)] == u"dd/mm/yyyy")
                return QDate(1899, 12, 30).addDays(cell.value.toLongLong()).toString(QStringLiteral("dd/MM/yyyy"));
            return cell.value.trimmed();
        };
        QStringList rows;
        // Row 4 holds the column heads. Reading stops at the first row that has no cell between A
        // and `last`, so rows after a gap would not be seen.
        for (int r = 4;; ++r) {
            QStringList cells;
            bool any = false;
            for (char c = 'A'; c <= last; ++c) {
                const auto it = s.cells.find(QStringLiteral("%1%2").arg(QLatin1Char(c)).arg(r));
                cells << (it == s.cells.end() ? QString() : shown(it->second));
                // A cell that exists but is empty still counts, so a row of blanks does not end
                // the reading; a missing cell gives an empty field and keeps the columns aligned.
                any = any || it != s.cells.end();
            }
            if (!any)
                break;
            rows << cells.join(u'|');
        }
        return rows;
    }
    QTemporaryDir m_dir;
    QString m_title;
    QString m_file;
};

TEST_F(SalesLineSheets, CustomerDetailSheetHoldsTheLinesAsStoredAlsoAfterACancelledPrint)
{
    // A foreign sale: 80 in the home currency and 100 in USD. The sheet must show the 100 with its
    // currency, where the printed page shows 80.00.
    sale({ "ARB", "IV06", "C002", "P2", "1", "80", "100", 15, "USD", "100" });
    const auto report = makeSalesLineListing(427, options, record);
    report::Progress progress;
    // The user cancels in the progress window while the lines print.
    progress.setObserver([&progress](int, const QString &text) {
        if (text.startsWith(QStringLiteral("Reading ")))
            progress.cancel();
    });
    // The run ends as cancelled, yet the sheet read next holds the seven lines in full, so its
    // rows cannot depend on how far the printing came.
    EXPECT_EQ(report::runReport(*report, progress).status, report::RunResult::Status::Cancelled);
    // The lines appear as stored: CN01 has a plain 1 and 30 without a sign, and the currency is
    // blank for home sales. The sheets of the two other reports show signed figures.
    EXPECT_EQ(sheetRows(*report, 'K'),
        (QStringList { "AccountCode|AccountName|Product|Product Description|Quantity|Unit|Price|Amount|Currency|DocumentNo|"
                       "TransactionDate",
            "C001|Zeta Trading|P1|P1 line IV01|2|PCS|50|100||IV01|10/03/2024",
            "C001|Zeta Trading|P1|P1 line CN01|1|PCS|30|30||CN01|12/03/2024",
            "C001|Zeta Trading|P2|P2 line IV03|3|PCS|30|90||IV03|10/03/2024",
            "C001|Zeta Trading|P3|P3 line IV05|1|PCS|20|20||IV05|14/03/2024",
            "C002|Alpha Store|P1|P1 line IV02|1|PCS|60|60||IV02|11/03/2024",
            "C002|Alpha Store|P2|P2 line IV06|1|PCS|100|100|USD|IV06|15/03/2024",
            "C002|Alpha Store|PX|PX line IV04|1|PCS|10|10||IV04|13/03/2024" }));
    EXPECT_EQ(m_title, QStringLiteral("Sales By Customer Detail  01/03/2024 to 31/03/2024"));
    // The date is the workbook's date value, the amount a number shown with two places.
    const xlsxread::Sheet s = xlsxread::sheet(m_file);
    // Row 5 is the first line under the heads; K is the date, H the amount and J the document
    // number.
    const xlsxread::Cell date = s.cells.at(QStringLiteral("K5"));
    EXPECT_EQ(date.type, QStringLiteral("n"));
    EXPECT_EQ(date.value, QStringLiteral("45361")); // 10/03/2024
    EXPECT_EQ(xlsxread::numberFormatOf(m_file, date), QStringLiteral("dd/mm/yyyy"));
    const xlsxread::Cell amount = s.cells.at(QStringLiteral("H5"));
    EXPECT_EQ(amount.type, QStringLiteral("n"));
    EXPECT_EQ(xlsxread::numberFormatOf(m_file, amount), QStringLiteral("#,##0.00"));
    // Document numbers must stay text, as a numeric cell would lose leading zeros.
    EXPECT_NE(s.cells.at(QStringLiteral("J5")).type, QStringLiteral("n")); // the document number
}

// The page's side of the foreign sale: the amount column has the home value 80.00 while the
// currency column names the line's own USD. Lines without a currency show RM.
TEST_F(SalesLineSheets, CustomerDetailPageShowsTheHomeAmountAndCurrency)
{
    sale({ "ARB", "IV06", "C002", "P2", "1", "80", "100", 15, "USD", "100" });
    const auto report = makeSalesLineListing(427, options, record);
    const report::BandLog log = run(*report);
    const QStringList bills = trimmed(log.texts("detail", "BILL_CODE"));
    const int at = int(bills.indexOf(QStringLiteral("IV06")));
    // Stops here if IV06 was not printed, since the lookups below need its position.
    ASSERT_GE(at, 0);
    EXPECT_EQ(trimmed(log.texts("detail", "AMOUNT")).value(at), QStringLiteral("80.00"));
    EXPECT_EQ(trimmed(log.texts("detail", "CUR")).value(at), QStringLiteral("USD"));
    EXPECT_EQ(trimmed(log.texts("detail", "CUR")).value(0), QStringLiteral("RM"));
    EXPECT_EQ(report->spreadsheet()->handedOverFiles().size(), 1);
}

TEST_F(SalesLineSheets, TransactedPriceSheetHasARowPerPrintedLine)
{
    // The sheet follows the price option and shows 30.000, unlike the printed page, which keeps
    // two places.
    GV_SYSOPTION.ARGRP.PRICEDECPLACE = 3;
    options.ALL_8 = "1";
    const auto report = makeSalesPrices(options, record);
    run(*report);
    // One row for each product and customer, the latest line of the pair. The credit note is
    // signed in both columns, -1.00 and -30, and the blank currency is shown as RM, which sets
    // this sheet apart from the customer detail sheet.
    EXPECT_EQ(sheetRows(*report, 'J'),
        (QStringList { "Product||Account||Quantity|Currency|Price|Amount|Date|Document No",
            "P1|P1 line CN01|C001|Zeta Trading|-1.00|RM|30.000|-30|12/03/2024|CN01",
            "P1|P1 line IV02|C002|Alpha Store|1.00|RM|60.000|60|11/03/2024|IV02",
            "P2|P2 line IV03|C001|Zeta Trading|3.00|RM|30.000|90|10/03/2024|IV03",
            "P3|P3 line IV05|C001|Zeta Trading|1.00|RM|20.000|20|14/03/2024|IV05",
            "PX|PX line IV04|C002|Alpha Store|1.00|RM|10.000|10|13/03/2024|IV04" }));
    EXPECT_EQ(m_title, QStringLiteral("Product/Customer Transacted Price01/03/2024 to 31/03/2024"));
}

// The pages end without records, but the workbook is still handed over with its row of heads.
TEST_F(SalesLineSheets, TransactedPriceSheetWithoutLinesKeepsItsHead)
{
    options.DATE1 = options.DATE2 = rt::makeDate(2024, 3, 28);
    const auto report = makeSalesPrices(options, record);
    run(*report, report::RunResult::Status::NoRecords);
    EXPECT_EQ(sheetRows(*report, 'J'), QStringList { "Product||Account||Quantity|Currency|Price|Amount|Date|Document No" });
}

TEST_F(SalesLineSheets, GroupSheetSkipsCustomersWithNothingSold)
{
    // C002 buys P3 and returns it: a line of zeros on the page, no row in the sheet.
    sale({ "ARB", "IV11", "C002", "P3", "1", "20", "20", 16 });
    // The return cancels the purchase, 20 - 20, in amount and in quantity. The pair then comes
    // fifth among the customer lines: PX has one, P1 two, and P3's C001 stands before it.
    sale({ "ACN", "CN11", "C002", "P3", "1", "20", "20", 17 });
    const auto report = makeSalesGroupProductCustomer(options, record);
    const report::BandLog log = run(*report);
    EXPECT_EQ(trimmed(log.texts("ACC_CODE.footer", "LINE_AMOUNT")).value(4), QStringLiteral("0.00"));
    // C001's P1 is one row of 100 - 30 = 70 with 1 piece, so the sheet sums like the page. P3 has
    // no row for C002, and PX leaves the group and description cells blank.
    EXPECT_EQ(sheetRows(*report, 'H'),
        (QStringList { "Product Group||Product||Customer||Amount|Quantity", "||PX||C002|Alpha Store|10|1",
            "G1|Hardware|P1|Widget|C001|Zeta Trading|70|1", "G1|Hardware|P1|Widget|C002|Alpha Store|60|1",
            "G1|Hardware|P3|Spare|C001|Zeta Trading|20|1", "G2|Software|P2|Gadget|C001|Zeta Trading|90|3" }));
    EXPECT_EQ(m_title, QStringLiteral("Sales By Product Group/Customer01/03/2024 to 31/03/2024"));
}

TEST_F(SalesLineSheets, GroupSheetOrdersTheCustomersOfAProductByAccount)
{
    // C002 buys P4 first, in an earlier document by number and date, then C001.
    sales.product({ .code = "P4", .desc = "Gizmo", .group = "G2", .vendor = "V002" });
    // The sales are entered in the opposite order to the accounts, so rows in order of date,
    // document or entry would put C002 first and fail.
    sale({ "ARB", "IV20", "C002", "P4", "1", "40", "40", 5 });
    sale({ "ARB", "IV21", "C001", "P4", "2", "50", "25", 6 });
    const auto report = makeSalesGroupProductCustomer(options, record);
    run(*report);
    QStringList gizmo;
    // Keeps just the rows of P4; the fixture's other products take no part in this check.
    for (const QString &row : sheetRows(*report, 'H'))
        if (row.startsWith(QStringLiteral("G2|Software|P4|")))
            gizmo << row;
    EXPECT_EQ(gizmo, (QStringList { "G2|Software|P4|Gizmo|C001|Zeta Trading|50|2",
                         "G2|Software|P4|Gizmo|C002|Alpha Store|40|1" }));
}

// The pages and the sheet head with the company's name once its details name it, and with the
// database's name until then.
TEST_F(SalesLineSheets, HeadingsNameTheCompanyOnceItsDetailsNameIt)
{
    // A name that occurs nowhere else in the fixture, so finding it on a page shows that the
    // heading took it from COMNAME.
    GV_CSYSTEM.KM.COMNAME = "Example Database";
    // Builds and runs a new report on each call, so the second call sees the changed company
    // details. It gives the pages' text, empty when the converter is missing, and cell A1 of the
    // workbook, blank when there is not exactly one.
    const auto headings = [&] {
        const auto report = makeSalesGroupProductCustomer(options, record);
        report::Progress progress;
        const report::RunResult result = report::runReport(*report, progress);
        EXPECT_EQ(result.status, report::RunResult::Status::Completed);
        const std::optional<QString> pages = pdfLayoutText(result.pages);
        QString sheet;
        if (report->spreadsheet() && report->spreadsheet()->handedOverFiles().size() == 1) {
            const xlsxread::Sheet s = xlsxread::sheet(report->spreadsheet()->handedOverFiles().first());
            if (const auto a1 = s.cells.find(QStringLiteral("A1")); a1 != s.cells.end())
                sheet = a1->second.value.trimmed();
        }
        return std::make_pair(pages, sheet);
    };
    const auto [before, sheetBefore] = headings();
    if (!before)
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    EXPECT_TRUE(before->contains(QStringLiteral("Example Database")));
    EXPECT_EQ(sheetBefore, QStringLiteral("Example Database"));

    ui::ScriptedWindows windows;
    // The script has to be in place before UserCompanyData opens the window. It expects OK to
    // close the window, since a refused entry would leave it open with the details unsaved.
    windows.on(QStringLiteral("UserCompanyData"), [](ui::WindowManager &w) {
        EXPECT_TRUE(w.setFieldText(QStringLiteral("NAME1"), QStringLiteral("Palu Trading Sdn Bhd")));
        EXPECT_TRUE(w.press(QStringLiteral("OK")));
        EXPECT_FALSE(w.isOpen());
    });
    ui::WindowContext window;
    kmtrade::UserCompanyData(window);
    const auto [after, sheetAfter] = headings();
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->contains(QStringLiteral("Palu Trading Sdn Bhd"))) << after->toStdString();
    // The new name must replace the database's name on the page, not stand beside it.
    EXPECT_FALSE(after->contains(QStringLiteral("Example Database")));
    EXPECT_EQ(sheetAfter, QStringLiteral("Palu Trading Sdn Bhd"));
}

TEST_F(SalesLineSheets, WithoutTheBoxNoSpreadsheetIsStarted)
{
    // Overrides the "A" from SetUp. spreadsheet() is then null, which is why code that reads the
    // workbook has to test it first.
    options.ALL_12 = "S";
    for (const std::int16_t code : { 427 }) {
        const auto report = makeSalesLineListing(code, options, record);
        run(*report);
        EXPECT_EQ(report->spreadsheet(), nullptr);
    }
    const auto prices = makeSalesPrices(options, record);
    run(*prices);
    EXPECT_EQ(prices->spreadsheet(), nullptr);
    const auto group = makeSalesGroupProductCustomer(options, record);
    run(*group);
    EXPECT_EQ(group->spreadsheet(), nullptr);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Sales by contact and lead source, at data level

namespace
{

// Adds five contacts of February 2024 and three accounts to the sales fixture: 100 and 101 for
// C001, 102 for C003, 104 for C002, and 103 without an account. Two lead sources and one blank
// source spread them so that counts and sums differ by source.
class SalesByContact : public SalesLines
{
protected:
    void SetUp() override
    {
        SalesLines::SetUp();
        for (abc::FileManager *fm : { &Access_KM_CONTACT(ctx), &Access_KM_LKCOM(ctx), &Access_KM_CTRL(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*fm).ok()) << fm->info().label();
        // C003 has only a credit note in the period.
        sale({ "ACN", "CN03", "C003", "P1", "1", "15", "15", 16 });
        contact("100", "WEB", 1, "C001");
        // The second contact of C001 is the account's own contact.
        contact("101", "FAIR", 3, nullptr);
        // Contact 101 has no link record; it is tied to C001 through the account's SYSTEM8. The
        // key is filled before the fetch and SYSTEM8 after it, because the fetch loads the stored
        // record over the buffer.
        COMPANY_RECORD(ctx).ACC_CODE = "C001";
        ASSERT_TRUE(Access_COMPANY(ctx).fetch("ACC_CODE_KEY").ok());
        COMPANY_RECORD(ctx).SYSTEM8 = "101";
        ASSERT_TRUE(Access_COMPANY(ctx).update().ok());
        contact("102", "WEB", 10, "C003");
        contact("103", "", 5, nullptr);
        contact("104", "FAIR", 7, "C002");
        // Results left by earlier runs of two sets, so a test can see which of them a new run
        // replaces.
        result("SET1", "OLD");
        result("SET2", "OTHER");
    }

    // Stores a contact entered on `day` of February 2024 and, when an account is given, the record
    // that links the two. A failed ASSERT leaves only this helper; the test is marked as failed
    // but SetUp goes on.
    void contact(const char *id, const char *source, int day, const char *account)
    {
        Access_KM_CONTACT(ctx).PRIMEFIELDS();
        KM_CONTACT_Record &c = KM_CONTACT_RECORD(ctx);
        c.OID = QStringLiteral("OID%1").arg(QLatin1String(id));
        c.SRC_MODULE = "MCR";
        c.ID_NO = id;
        c.NAME1 = QStringLiteral("Contact %1").arg(QLatin1String(id));
        c.GENDER = "F";
        c.MARITAL = "M";
        c.SYSTEM10 = source;
        c.DATE_ENTERED = rt::makeDate(2024, 2, day);
        ASSERT_TRUE(Access_KM_CONTACT(ctx).insert().ok());
        if (!account)
            return;
        Access_KM_LKCOM(ctx).PRIMEFIELDS();
        KM_LKCOM_RECORD(ctx).OID = QStringLiteral("LK%1").arg(QLatin1String(id));
        KM_LKCOM_RECORD(ctx).ID = id;
        KM_LKCOM_RECORD(ctx).TYPE1 = 1;
        KM_LKCOM_RECORD(ctx).ACC_CODE = account;
        ASSERT_TRUE(Access_KM_LKCOM(ctx).insert().ok());
    }
    // Stores one result line as a lead analysis leaves it: type "MF2", the set in DESC1 and the
    // lead source in DESC3.
    void result(const char *set, const char *source)
    {
        Access_KM_CTRL(ctx).PRIMEFIELDS();
        KM_CTRL_Record &r = KM_CTRL_RECORD(ctx);
        r.OID = QStringLiteral("R%1").arg(QLatin1String(set));
        r.TYPE1 = "MF2";
        r.CODESTR = QStringLiteral("C%1").arg(QLatin1String(set));
        r.DESC1 = set;
        r.DESC3 = source;
        ASSERT_TRUE(Access_KM_CTRL(ctx).insert().ok());
    }
    // The sources of the "MF2" records of `set`.
    QStringList stored(const char *set)
    {
        // Walks the control file in key order and picks by type and set, comparing without
        // trailing blanks. The walk reuses the file's one record buffer, so a caller has to fill
        // or fetch its own record again afterwards.
        QStringList sources;
        abc::FileManager &fm = Access_KM_CTRL(ctx);
        fm.set(fm.info().keyIndex("PK_OID"));
        while (fm.next().ok())
            if (KM_CTRL_RECORD(ctx).TYPE1.str() == u"MF2" && rt::clip(KM_CTRL_RECORD(ctx).DESC1.str()) == QLatin1String(set))
                sources << rt::clip(KM_CTRL_RECORD(ctx).DESC3.str());
        // The file is read in order of its OID, so the sources are sorted to give a fixed order
        // for comparison.
        sources.sort();
        return sources;
    }

    // Runs the analysis over the fixture's contacts without the prompt: init(), then the criteria,
    // then run() with a callback that selects the contacts. Returns run()'s code, 0 for a finished
    // pass and 1 for a cancelled one.
    std::int16_t analyse(SalesContactAnalysis &a, report::Progress &progress)
    {
        EXPECT_EQ(a.init(), 0);
        CCONTACTCRITERIA &k = a.criteria();
        // An upper bound that sorts after the identifiers and names used here, so the ranges for
        // both leave no contact out. The remaining criteria have to let the five contacts through
        // as well, since the lead source test counts five.
        const QString top(3, QChar(0xFF));
        k.ID_NO2 = top;
        k.NAME2 = top;
        k.MARKED = "A";
        k.CONTACTSTATUS = "X";
        k.PRIVATE = "9";
        k.GENDER = { "1", "1" };
        k.MARITAL = { "1", "1", "1", "1" };
        k.USERFLAG.fill(2);
        report::RunContext run(progress);
        return a.run(run, options, record, [](CCONTACTCRITERIA &c) { return c.SELECTCONTACTS(); });
    }
};

// P1 comes to 100 - 30 for C001, 60 for C002 and -15 for C003, which is 115.00, with 2 - 1 + 1 - 1
// = 1 piece. Counting C001 once for each of its two contacts would give 185.00.
TEST_F(SalesByContact, ByContactKeepsContactsWithSalesAndSumsTheirProducts)
{
    SalesContactAnalysis a(ctx, QString(), QStringLiteral("1"));
    report::Progress progress;
    ASSERT_EQ(analyse(a, progress), 0);
    // The contact without account is dropped; C001's two contacts count its lines once.
    EXPECT_EQ(a.accounts().size(), 3u);
    // C003 has nothing but a credit note in the period, and that is enough to count as an account
    // with sales.
    EXPECT_EQ(a.accounts().count(QStringLiteral("C003")), 1u);
    QStringList lines;
    for (const auto &[code, p] : a.products())
        lines << QStringLiteral("%1 %2 %3 %4").arg(code, p.DESC1.trimmed(), p.QTY.toString(2), p.AMOUNT.toString(2));
    EXPECT_EQ(lines, (QStringList { "P1 P1 line IV01 1.00 115.00", "P2 P2 line IV03 3.00 90.00", "P3 P3 line IV05 1.00 20.00",
                         "PX PX line IV04 1.00 10.00" }));
}

TEST_F(SalesByContact, LeadSourcesCountLeadsClosedAndSalesOfTheFirstContactsSource)
{
    SalesContactAnalysis a(ctx, QString(), QStringLiteral("3"));
    report::Progress progress;
    ASSERT_EQ(analyse(a, progress), 0);
    QStringList rows;
    // The row's fields carry other contents than their names say: REV_DATE the leads, INV_DATE
    // those closed, CREDIT the number of sales, AMT their value, DEBIT the value over the sources
    // and AMT_PAID the leads over the sources.
    for (const LeadSourceRow &r : a.leadSourceRows())
        rows << QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                    .arg(r.ACC_NAME)
                    .arg(r.REV_DATE)
                    .arg(r.INV_DATE)
                    .arg(r.CREDIT.toString(0), r.AMT.toString(2), r.DEBIT.toString(2), r.AMT_PAID.toString(0));
    // C001's sales go to WEB, its first contact's source; the credit-note-only C003 closes a lead
    // and lowers the value without counting as a sale.
    EXPECT_EQ(rows, (QStringList { "|1|0|0|0.00|235.00|5", "FAIR|2|2|2|70.00|235.00|5", "WEB|2|2|3|165.00|235.00|5" }));
    // WEB has contacts 100 and 102, entered on 1 and 10 February. Its value is C001's 180 less
    // C003's 15, 165.00, from the three invoices of C001; FAIR has the 60 + 10 of C002, and its
    // contact 101 still counts as closed.
    const LeadSourceEntry &web = a.sources().at(QStringLiteral("WEB"));
    EXPECT_EQ(web.FIRSTLEAD, rt::makeDate(2024, 2, 1));
    EXPECT_EQ(web.LASTLEAD, rt::makeDate(2024, 2, 10));
}

TEST_F(SalesByContact, LeadAnalysisReplacesOnlyItsSetsResults)
{
    {
        // The analysis lives in its own block, so it is gone before the stored results are
        // checked.
        SalesContactAnalysis a(ctx, QStringLiteral("SET1"), QStringLiteral("2"));
        report::Progress progress;
        ASSERT_EQ(analyse(a, progress), 0);
        // Without its set the run stores nothing.
        EXPECT_FALSE(a.storeResults(80000, 360001));
        EXPECT_EQ(stored("SET1"), QStringList { "OLD" });
        Access_KM_CTRL(ctx).PRIMEFIELDS();
        KM_CTRL_RECORD(ctx).OID = "SET1";
        KM_CTRL_RECORD(ctx).TYPE1 = "MF1";
        KM_CTRL_RECORD(ctx).CODESTR = "SET1";
        ASSERT_TRUE(Access_KM_CTRL(ctx).insert().ok());
        // The same finished analysis can be stored now that its set is on file; no second pass is
        // needed.
        ASSERT_TRUE(a.storeResults(80000, 360001));
    }
    // "OLD" has given way to one line per lead source, the blank source of contact 103 among them.
    EXPECT_EQ(stored("SET1"), (QStringList { "", "FAIR", "WEB" }));
    // The set's last run is stamped with its lines.
    KM_CTRL_RECORD(ctx).OID = "SET1";
    // On the set's record SYSTEM3 and SYSTEM4 hold the two numbers given to storeResults; on the
    // result lines the same fields hold counts.
    ASSERT_TRUE(Access_KM_CTRL(ctx).fetch("PK_OID").ok());
    EXPECT_EQ(KM_CTRL_RECORD(ctx).SYSTEM3, 80000);
    EXPECT_EQ(KM_CTRL_RECORD(ctx).SYSTEM4, 360001);
    EXPECT_EQ(stored("SET2"), QStringList { "OTHER" });
    abc::FileManager &fm = Access_KM_CTRL(ctx);
    fm.set(fm.info().keyIndex("PK_OID"));
    bool seen = false;
    while (fm.next().ok()) {
        const KM_CTRL_Record &r = KM_CTRL_RECORD(ctx);
        if (!(rt::clip(r.DESC3.str()) == u"WEB"))
            continue;
        seen = true;
        EXPECT_EQ(r.SYSTEM3, 2);
        EXPECT_EQ(r.SYSTEM4, 2);
        // For WEB, 2 closed of 2 leads is 100.00 percent, and 165.00 over 2 is 82.50. The first
        // lead's date is stored as the text of its day number.
        EXPECT_EQ(r.SYSTEM6.value().toString(2), QStringLiteral("100.00"));
        EXPECT_EQ(r.SYSTEM11.value().toString(2), QStringLiteral("165.00"));
        EXPECT_EQ(r.SYSTEM13.value().toString(2), QStringLiteral("82.50"));
        EXPECT_EQ(rt::clip(r.SYSTEM14.str()), QString::number(rt::makeDate(2024, 2, 1)));
        EXPECT_EQ(rt::clip(r.SYSTEM16.str()), QStringLiteral("10"));
        EXPECT_EQ(r.SYSTEM5, 5);
    }
    // Without this the test would pass with no WEB line on file, since the checks above would not
    // run at all.
    EXPECT_TRUE(seen);
}

TEST_F(SalesByContact, ACancelledPassHasNoOutputAndKeepsTheEarlierResults)
{
    SalesContactAnalysis a(ctx, QStringLiteral("SET1"), QStringLiteral("2"));
    report::Progress progress;
    // The pass reports the account code it is working on, so the cancel arrives in the middle of
    // the accounts. Were that text to change, analyse() would return 0 and the test would fail.
    progress.setObserver([&progress](int, const QString &text) {
        if (text == u"C002")
            progress.cancel();
    });
    EXPECT_EQ(analyse(a, progress), 1);
    EXPECT_EQ(stored("SET1"), QStringList { "OLD" });
}

// Goes through the command itself: the contact prompt, the sales prompt with its dates, then the
// view filled from the analysis.
TEST_F(SalesByContact, ByContactShowsTheContactAnalysisWithTheRunsProducts)
{
    rt::ScriptedMessages messages;
    ui::ScriptedWindows windows;
    ui::WindowContext context;
    windows.on(QStringLiteral("GetContact"), [](ui::WindowManager &w) { w.press(QStringLiteral("OK")); });
    windows.on(QStringLiteral("GetSales"), [](ui::WindowManager &w) {
        w.setFieldText(QStringLiteral("G_DATE1"), QStringLiteral("01/03/2024"));
        w.setFieldText(QStringLiteral("G_DATE2"), QStringLiteral("31/03/2024"));
        w.press(QStringLiteral("OK"));
    });
    QString title, sales, products;
    // The view's contents are copied out while the window is open, since its controls cannot be
    // relied on after open() has returned. The captured variables are declared before the handler
    // and outlive the call.
    windows.on(QStringLiteral("Q_AnalysisContactView"), [&](ui::WindowManager &w) {
        title = w.title();
        auto *sheet = qobject_cast<QTabWidget *>(w.control(QStringLiteral("SHEET")));
        sales = sheet->isTabVisible(sheet->indexOf(w.control(QStringLiteral("SALESTAB")))) ? "shown" : "hidden";
        auto *list = qobject_cast<QTreeWidget *>(w.control(QStringLiteral("PRODLIST")));
        for (int r = 0; r < list->topLevelItemCount(); ++r)
            products += list->topLevelItem(r)->text(0) + u' ';
    });
    ReportRun run;
    // The same "1" with which the by-contact test above builds its analysis.
    run.second = QStringLiteral("1");
    salesContactCommand(203).open(context, run);
    EXPECT_EQ(windows.opened().count(QStringLiteral("Q_AnalysisContactView")), 1);
    EXPECT_EQ(title, QStringLiteral("Analyze Sales - Contacts"));
    EXPECT_EQ(sales, QStringLiteral("shown"));
    // The four products of that test in code order, each followed by a blank.
    EXPECT_EQ(products, QStringLiteral("P1 P2 P3 PX "));
}

TEST_F(SalesByContact, TheMenuCommandsAreBuilt)
{
    EXPECT_TRUE(kmrptaCommandBuilt(203));
    EXPECT_TRUE(kmrptaCommandBuilt(422));
    rt::ScriptedMessages messages;
    ui::ScriptedWindows windows;
    ui::WindowContext context;
    // Only the contact prompt is scripted: cancelling it has to end the command with a null result
    // before the sales prompt is reached.
    windows.on(QStringLiteral("GetContact"), [](ui::WindowManager &w) { w.press(QStringLiteral("Cancel")); });
    const ReportCommand command = salesContactCommand(203);
    ReportRun run;
    run.second = QStringLiteral("1");
    EXPECT_EQ(command.open(context, run), nullptr);
}

} // namespace
