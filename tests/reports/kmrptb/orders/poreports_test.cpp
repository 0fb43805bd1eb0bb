// The purchase-order reports (list, quantity received, goods received) and the sales order list and
// items delivered.
#include "data/checkopen.h"
#include "data/dictionary/tables/com_do.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/hv_country.h"
#include "data/dictionary/tables/order.h"
#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/ori_sub.h"
#include "data/dictionary/tables/puitem.h"
#include "data/dictionary/tables/purord.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/kmdata.h"
#include "data/sysoption.h"
#include "data/system.h"
#include "platform/abc/filemanager.h"
#include "platform/report/run.h"
#include "platform/report/writer.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "reports/kmrptb/kmrptb.h"
#include "reports/kmrptb/orders/poreports.h"
#include "reports/kmrptb/orders/solist.h"
#include "sys/setallfilename.h"
#include "sysfixture.h"
#include "tests/reports/goldenpdf.h"
#include "tests/support/decimals.h"
#include "tests/support/rawsql.h"
#include "tests/support/reserveddocument.h"

#include <QFileInfo>
#include <QRegularExpression>


using namespace kmdata;

namespace
{

using testsupport::dec;

// Takes year, month, day, while the prompt tests type dates day first: ymd(2024, 1, 31) is the
// same day as the field text "31/01/2024".
rt::Date ymd(int y, int m, int d)
{
    return rt::makeDate(y, m, d);
}

// The band that carries the order lines in the reports tested here. An order without lines still
// prints one such band, so its count is not simply the number of stored lines.
const QString kDetail = QStringLiteral("detail");

// SETSTATUS stores the four choices and STATUSTEXT then builds STATUSLINE from them, so the two
// calls must come in that order. The first three names carry their own comma and the fourth has
// none, which is why a text that stops before "Cancelled" ends in a comma.
TEST(PurchaseOrderCriteria, StatusTextRunsTheChosenNamesTogether)
{
    struct Case {
        std::array<std::uint8_t, 4> choices;
        const char *text;
    };
    // The slots stand for Open, Pending, Closed and Cancelled in that order. A slot counts as
    // chosen when it holds exactly 1: { 2, 1, 0, 0 } gives "Pending," because the 2 is not taken
    // as a tick.
    const Case cases[] = {
        { { 1, 0, 1, 0 }, "Open,Closed," },
        { { 1, 1, 1, 1 }, "Open,Pending,Closed,Cancelled" },
        { { 0, 0, 0, 0 }, "" },
        { { 2, 1, 0, 0 }, "Pending," },
    };
    for (const Case &c : cases) {
        // A fresh object per row, so a STATUSLINE built for one case cannot leak into the next.
        CPOCRITERIA criteria;
        criteria.SETSTATUS(c.choices);
        criteria.STATUSTEXT();
        EXPECT_EQ(criteria.STATUSLINE, QString::fromLatin1(c.text));
    }
}

// The letters N, P, C and L look up slots 0 to 3, and the slot must hold exactly 1. A letter
// outside that set, a blank or a lowercase "n" is not selected even with all four slots on, so an
// order with such a status drops out whatever the user ticks.
TEST(PurchaseOrderCriteria, StatusSelectedByItsLetterOnly)
{
    struct Case {
        const char *status;
        std::array<std::uint8_t, 4> choices;
        bool selected;
    };
    const Case cases[] = {
        { "N", { 1, 0, 0, 0 }, true },
        { "P", { 0, 1, 0, 0 }, true },
        { "C", { 0, 0, 1, 0 }, true },
        { "L", { 0, 0, 0, 1 }, true },
        { "L", { 1, 1, 1, 0 }, false },
        { "N", { 2, 0, 0, 0 }, false },
        { "X", { 1, 1, 1, 1 }, false },
        { "", { 1, 1, 1, 1 }, false },
        { " ", { 1, 1, 1, 1 }, false },
        { "n", { 1, 1, 1, 1 }, false },
    };
    for (const Case &c : cases)
        EXPECT_EQ(CPOCRITERIA::ISSTATUSSELECTED(QString::fromLatin1(c.status), c.choices), c.selected) << c.status;
    // A status without a name of its own still gets a text. "L" is Cancelled while "C" is Closed,
    // a pair that is easily mixed up.
    EXPECT_EQ(poStatusName(QStringLiteral("X")), QStringLiteral("Unknown"));
    EXPECT_EQ(poStatusName(QStringLiteral("L")), QStringLiteral("Cancelled"));
}

// Fixture with an open company, two suppliers and a January 2024 range. The builder methods write
// rows through the file managers and record buffers that belong to ctx, and run() and runList()
// turn those rows into a band log the tests query by band and field name. Because the buffers are
// shared, a builder primes the record before filling it, and code that reads a buffer after a
// builder sees the last row written.
class PurchaseOrderReports : public Installation
{
protected:
    // The order matters: company code and data path are set before SETALLFILENAME, and the files
    // are opened after it. A failed open ends SetUp with a fatal failure, so the test body does
    // not run on half-open tables.
    void SetUp() override
    {
        Installation::SetUp();
        KMRPTB_INIT(nullptr, nullptr);
        GV_CSYSTEM.KM.COMPANY = "00000001";
        GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
        GV_CSYSTEM.KM.COMNAME = "Palu Trading";
        GV_CSYSTEM.FM.DT = "@d6";
        // The two settings differ on purpose for the checks: order quantities print with two
        // places ("10.00"), quantities from goods received notes with one ("2.5"), so a report
        // using the wrong setting shows up in the text.
        GV_SYSOPTION.ORDERPROGRP.POQTYDECPLACE = 2;
        GV_SYSOPTION.INVGRP.QTYDECPLACE = 1;
        SETALLFILENAME();
        for (abc::FileManager *fm : { &Access_PURORD(ctx), &Access_PUITEM(ctx), &Access_COMPANY(ctx),
                 &Access_STC_HDR(ctx), &Access_STCITEM(ctx), &Access_ORDER(ctx), &Access_ORDITEM(ctx),
                 &Access_ORI_SUB(ctx), &Access_COM_DO(ctx), &Access_HV_COUNTRY(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*fm).ok());
        account("S01", "Supplier One");
        account("S02", "Supplier Two");
        // Both ends belong to the range. Orders dated 1 February or later fall outside unless a
        // test changes these dates.
        options.date1 = ymd(2024, 1, 1);
        options.date2 = ymd(2024, 1, 31);
    }

    // ASSERT_TRUE returns from this helper alone; the calling test carries on after a failed
    // insert, though it is marked as failed.
    void account(const char *code, const char *name)
    {
        Access_COMPANY(ctx).PRIMEFIELDS();
        COMPANY_RECORD(ctx).ACC_CODE = code;
        COMPANY_RECORD(ctx).COMPANYNAME = name;
        ASSERT_TRUE(Access_COMPANY(ctx).insert().ok());
    }
    // Stores a purchase order header and returns its transaction number, which line() needs to
    // attach order lines. It checks with EXPECT_TRUE because the ASSERT macros cannot be used in a
    // function that returns a value.
    int order(
        const char *number, const char *account, rt::Date date, const char *status = "N", const char *module = "POR")
    {
        auto &pur = PURORD_RECORD(ctx);
        Access_PURORD(ctx).PRIMEFIELDS();
        // Goes in as zero and is read back from the same buffer after the insert, which is when
        // the real number is there.
        pur.TRAN_NO = rt::Decimal(0);
        pur.SRC_MODULE = module;
        pur.PO_NO = number;
        pur.PO_DT = date;
        pur.ACC_CODE = account;
        // CLR is the field that holds the status letter tested by ISSTATUSSELECTED.
        pur.CLR = status;
        pur.CUR = "MYR";
        EXPECT_TRUE(Access_PURORD(ctx).insert().ok()) << number;
        // The number the table drew.
        return static_cast<int>(pur.TRAN_NO.value().toDouble());
    }
    // tran must come from order(). The extended amount is stored as given and not worked out from
    // quantity and price: the price is fixed at 1, yet 5 units may carry 20.50. The report totals
    // in these tests follow the extended amounts.
    void line(int tran, int num, const char *product, const char *qnty, const char *received, const char *extended)
    {
        auto &pui = PUITEM_RECORD(ctx);
        Access_PUITEM(ctx).PRIMEFIELDS();
        pui.TRAN_NO = rt::Decimal(tran);
        pui.NUM = static_cast<std::int16_t>(num);
        pui.PROD_CODE = product;
        pui.DESC = product;
        pui.QNTY = dec(qnty);
        pui.QTY_DEL = dec(received);
        pui.EXTENDED = dec(extended);
        pui.PRICE = dec("1");
        EXPECT_TRUE(Access_PUITEM(ctx).insert().ok());
    }
    struct StockLine {
        const char *product;
        const char *qnty;
    };
    // Stores one stock document with its lines; the module code tells a goods received note
    // ("SAI") from a delivery order ("SEO"). The header stays in its record buffer afterwards,
    // since the lines go through another table, and a caller may go on to change and update it.
    void stockDocument(const char *module, const char *number, const char *account, const char *ourPo,
        const char *supplierPo, rt::Date date, std::initializer_list<StockLine> lines)
    {
        auto &sth = STC_HDR_RECORD(ctx);
        Access_STC_HDR(ctx).PRIMEFIELDS();
        sth.TRAN_NO = rt::Decimal(0);
        sth.SRC_MODULE = module;
        sth.DOC_NO = number;
        sth.ACC_CODE = account;
        sth.OUR_PO = ourPo;
        sth.PO_NO = supplierPo;
        sth.DATE = date;
        // The two references get different prefixes so the report columns can be told apart:
        // document G1 carries "RG1" here and "DG1" as its DO number.
        sth.REF_NO = QStringLiteral("R") + QString::fromLatin1(number);
        sth.DO_NO = QStringLiteral("D") + QString::fromLatin1(number);
        ASSERT_TRUE(Access_STC_HDR(ctx).insert().ok());
        // Taken after the insert, when the header has its number; the lines below are tied to the
        // header through it.
        const rt::Decimal tran = sth.TRAN_NO.value();
        int num = 1;
        for (const StockLine &l : lines) {
            auto &stc = STCITEM_RECORD(ctx);
            Access_STCITEM(ctx).PRIMEFIELDS();
            stc.TRAN_NO = tran;
            // Lines are numbered from 1 in the order given, so the same product may appear twice
            // on one document as two separate lines.
            stc.NUM = static_cast<std::int16_t>(num++);
            stc.PROD_CODE = l.product;
            stc.QNTY = dec(l.qnty);
            ASSERT_TRUE(Access_STCITEM(ctx).insert().ok());
        }
    }

    // Filled by position in the tests, so a member added in the middle would shift the values
    // behind it. The defaults describe an undelivered order of type 0 and status 0 in MYR at rate
    // 1, and a test spells out values just as far as the last one it needs.
    struct SalesOrder {
        const char *number;
        const char *account;
        rt::Date date;
        const char *complete = "N";
        int type = 0;
        int status = 0;
        const char *cur = "MYR";
        const char *rate = "1";
        int address = 0;
    };
    // Writes the header and returns its transaction number for salesLine(). The type, status and
    // shipping address number go into SYSTEM6, SYSTEM7 and SYSTEM8, which is where the report's
    // selections find them.
    int salesOrder(const SalesOrder &o)
    {
        auto &ord = ORDER_RECORD(ctx);
        Access_ORDER(ctx).PRIMEFIELDS();
        ord.TRAN_NO = rt::Decimal(0);
        ord.SALES_NO = o.number;
        ord.ACC_CODE = o.account;
        ord.SALES_DT = o.date;
        // The customer's own number is made from the order number, S1 giving "CS1", so it never
        // equals the sales number.
        ord.PO_NO = QStringLiteral("C") + QString::fromLatin1(o.number);
        ord.COMPLETE = o.complete;
        ord.SYSTEM6 = rt::Decimal(o.type);
        ord.SYSTEM7 = rt::Decimal(o.status);
        ord.CUR = o.cur;
        ord.EX_RATE = dec(o.rate);
        ord.SYSTEM8 = o.address;
        EXPECT_TRUE(Access_ORDER(ctx).insert().ok()) << o.number;
        return static_cast<int>(ord.TRAN_NO.value().toDouble());
    }
    // The one amount given is written to EXTENDED, PRICE and SYSTEM5 alike, whatever the quantity,
    // so a test's expected totals can be added up straight from its arguments.
    void salesLine(
        int tran, int num, const char *product, const char *qnty, const char *delivered, const char *extended)
    {
        auto &ori = ORDITEM_RECORD(ctx);
        Access_ORDITEM(ctx).PRIMEFIELDS();
        ori.TRAN_NO = rt::Decimal(tran);
        ori.NUM = static_cast<std::int16_t>(num);
        ori.SYSTEM6 = num;
        ori.PROD_CODE = product;
        ori.QNTY = dec(qnty);
        ori.QNTY_DEL = dec(delivered);
        ori.EXTENDED = dec(extended);
        ori.PRICE = dec(extended);
        ori.SYSTEM5 = dec(extended);
        EXPECT_TRUE(Access_ORDITEM(ctx).insert().ok());
    }
    // Builds a new report from the options, runs it and returns what it printed. The status is
    // checked with EXPECT, so a run that ends otherwise still hands back its log and the caller's
    // band checks add their own detail to the failure.
    report::BandLog runList(
        const SOListOptions &o, report::RunResult::Status expected = report::RunResult::Status::Completed)
    {
        std::unique_ptr<report::ReportProcedure> report = makeSalesOrderListReport(o);
        report::BandLog log;
        report::Progress progress;
        EXPECT_EQ(report::runReport(*report, progress, &log).status, expected);
        return log;
    }
    // Options wide enough for the accounts used here, from blank up to "ZZZ". Types 0 and 1 are on
    // and types 2 to 4 off, and the five status slots are on; the delivery letter and price option
    // keep the defaults of SOListOptions.
    SOListOptions listOptions()
    {
        SOListOptions o;
        o.date1 = ymd(2024, 1, 1);
        o.date2 = ymd(2024, 1, 31);
        o.account1 = QString();
        o.account2 = QStringLiteral("ZZZ");
        o.criteria.ORDERTYPE = { 1, 1, 0, 0, 0 };
        o.criteria.ORDERSTATUS = { 1, 1, 1, 1, 1 };
        return o;
    }

    // Builds the report from the fixture's options as they stand at the call, so a test changes
    // options between two runs to compare them.
    report::BandLog run(POReportKind kind, report::RunResult::Status expected = report::RunResult::Status::Completed)
    {
        std::unique_ptr<report::ReportProcedure> report = makePurchaseOrderReport(kind, options);
        report::BandLog log;
        report::Progress progress;
        EXPECT_EQ(report::runReport(*report, progress, &log).status, expected);
        return log;
    }

    // Four orders: open with three lines, closed without lines, pending and one of status "X".
    void fourOrders()
    {
        // The three amounts add up to 31.75 (10.00 + 20.50 + 1.25), the figure the running amount
        // and the order total must reach.
        const int a = order("PO1", "S01", ymd(2024, 1, 5), "N");
        line(a, 1, "P1", "10", "4", "10.00");
        // Seven received against five ordered, so the outstanding quantity must come out as -2 and
        // not as zero.
        line(a, 2, "P2", "5", "7", "20.50");
        line(a, 3, "P3", "1", "0", "1.25");
        // Has no lines, yet must appear in the reports with a zero amount.
        order("PO2", "S02", ymd(2024, 1, 6), "C");
        // The inner call stores the header first and its number becomes the line's transaction
        // number.
        line(order("PO3", "S01", ymd(2024, 1, 7), "P"), 1, "P1", "2", "0", "3.00");
        // This order and the two below must stay out: "X" is not a known status, the next is dated
        // after January, and the last belongs to module "PRT". Their amounts of 99, 50 and 70
        // would show at once in a total that should be 34.75.
        line(order("PO4", "S01", ymd(2024, 1, 8), "X"), 1, "P1", "2", "0", "99.00");
        line(order("PO5", "S01", ymd(2024, 2, 1), "N"), 1, "P1", "2", "0", "50.00");
        line(order("RET1", "S01", ymd(2024, 1, 9), "N", "PRT"), 1, "P1", "2", "0", "70.00");
    }

    // SetUp fills in just the dates. The untouched status defaults let open, pending and closed
    // orders through.
    POReportOptions options;
};

TEST_F(PurchaseOrderReports, ListRunsTheAmountPerOrderAndLeavesOutUnchosenStatuses)
{
    fourOrders();
    report::BandLog log = run(POReportKind::List);
    EXPECT_EQ(log.texts(kDetail, QStringLiteral("PO_NO")), (QStringList { "PO1", "PO1", "PO1", "PO2", "PO3" }));
    EXPECT_EQ(
        log.texts(kDetail, QStringLiteral("AMOUNT")), (QStringList { "10.00", "30.50", "31.75", "0.00", "3.00" }));
    EXPECT_EQ(
        log.texts(kDetail, QStringLiteral("STATDESC")), (QStringList { "Open", "Open", "Open", "Closed", "Pending" }));
    // Index 3 is the single line of PO2, after the three lines of PO1.
    EXPECT_EQ(log.texts(kDetail, QStringLiteral("COMPANYNAME")).at(3), QStringLiteral("Supplier Two"));
    EXPECT_EQ(log.texts(QStringLiteral("reportFooter"), QStringLiteral("GRAND_TOTAL")), QStringList { "34.75" });

    options.status = { 1, 0, 1, 0 };
    log = run(POReportKind::List);
    EXPECT_EQ(log.texts(kDetail, QStringLiteral("PO_NO")), (QStringList { "PO1", "PO1", "PO1", "PO2" }));
    // The first band printed shows the chosen statuses, in the text that STATUSTEXT builds,
    // trailing comma included.
    EXPECT_EQ(log.bands().front().text(QStringLiteral("HDR1")), QStringLiteral("Open,Closed,"));

    // With no status ticked nothing qualifies, and the run reports NoRecords instead of completing
    // with empty pages.
    options.status = { 0, 0, 0, 0 };
    run(POReportKind::List, report::RunResult::Status::NoRecords);

    // One day's range.
    options.status = { 1, 1, 1, 1 };
    // Equal start and end dates select that one day, since both ends are included.
    options.date1 = options.date2 = ymd(2024, 1, 6);
    log = run(POReportKind::List);
    EXPECT_EQ(log.texts(kDetail, QStringLiteral("PO_NO")), QStringList { "PO2" });
}

// The outstanding quantity is ordered less received, line by line: 10 - 4 = 6 and 5 - 7 = -2.
// Order headings and totals are bands of their own here, unlike the list, which repeats the order
// number on its lines.
TEST_F(PurchaseOrderReports, QuantityReceivedGroupsByOrderWithSignedOutstandingAndPlaces)
{
    fourOrders();
    report::BandLog log = run(POReportKind::Received);
    EXPECT_EQ(
        log.texts(QStringLiteral("order.header"), QStringLiteral("PO_NO")), (QStringList { "PO1", "PO2", "PO3" }));
    EXPECT_EQ(log.texts(kDetail, QStringLiteral("QNTY")), (QStringList { "10.00", "5.00", "1.00", "0.00", "2.00" }));
    // Received in excess: the outstanding quantity keeps its sign.
    EXPECT_EQ(log.texts(kDetail, QStringLiteral("QTYBAL")), (QStringList { "6.00", "-2.00", "1.00", "0.00", "2.00" }));
    // The order without lines: its heading, one empty line and a zero total.
    EXPECT_EQ(log.texts(kDetail, QStringLiteral("PROD_CODE")).at(3), QString());
    EXPECT_EQ(log.texts(QStringLiteral("order.footer"), QStringLiteral("PO_TOTAL")),
        (QStringList { "31.75", "0.00", "3.00" }));
    EXPECT_EQ(log.texts(QStringLiteral("reportFooter"), QStringLiteral("GRAND_TOTAL")), QStringList { "34.75" });

    // The number of places is taken from the system option in force for the run, so a report made
    // after this change prints "10" and "-2".
    GV_SYSOPTION.ORDERPROGRP.POQTYDECPLACE = 0;
    log = run(POReportKind::Received);
    EXPECT_EQ(log.texts(kDetail, QStringLiteral("QNTY")).first(), QStringLiteral("10"));
    EXPECT_EQ(log.texts(kDetail, QStringLiteral("QTYBAL")).at(1), QStringLiteral("-2"));
}

// A report must hold its own copy of the options. If it looked at the caller's object while
// running, the cleared boxes and the 2030 dates below would leave it without records.
TEST_F(PurchaseOrderReports, TheRunKeepsTheChoiceItWasMadeWith)
{
    fourOrders();
    std::unique_ptr<report::ReportProcedure> report = makePurchaseOrderReport(POReportKind::List, options);
    // Another prompt confirmed meanwhile with every box cleared.
    options.status = { 0, 0, 0, 0 };
    options.date1 = options.date2 = ymd(2030, 1, 1);
    report::BandLog log;
    report::Progress progress;
    ASSERT_EQ(report::runReport(*report, progress, &log).status, report::RunResult::Status::Completed);
    // Three lines of PO1 and one band each for PO2 and PO3, the same as with the original options.
    EXPECT_EQ(log.count(kDetail), 5);
}

// A note belongs to an order line when module, account, order number and product all agree. The
// first match prints on the detail band itself, and further matches follow as moreGrn bands, one
// for each matching note line, before the next order line.
TEST_F(PurchaseOrderReports, GoodsReceivedMatchesTheOrdersOwnDocumentsByProduct)
{
    const int a = order("PO1", "S01", ymd(2024, 1, 5));
    line(a, 1, "P1", "10", "6", "10.00");
    line(a, 2, "P2", "5", "0", "5.00");
    line(order("PO2", "S01", ymd(2024, 1, 6)), 1, "P1", "3", "0", "3.00");
    line(order("PO3", "S02", ymd(2024, 1, 7)), 1, "P1", "3", "0", "3.00");
    // Two lines of one product on one note, a second note, and documents that must not match.
    stockDocument("SAI", "G2", "S01", "PO1", "", ymd(2024, 1, 9), { { "P1", "2" }, { "P9", "1" }, { "P1", "1.5" } });
    // Stored after G2 but dated a day earlier, and it must print first, so the report may not rely
    // on the order in which notes were entered.
    stockDocument("SAI", "G1", "S01", "PO1", "", ymd(2024, 1, 8), { { "P1", "2.5" } });
    // Names PO2 in the supplier's field and leaves the own number blank, so it matches nothing
    // until matchSupplierPo is on.
    stockDocument("SAI", "G3", "S01", "", "PO2", ymd(2024, 1, 9), { { "P1", "3" } });
    // The number, account and product fit PO1, but this is a delivery order and not a goods
    // received note.
    stockDocument("SEO", "D1", "S01", "PO1", "", ymd(2024, 1, 9), { { "P1", "7" } });
    // Fits PO1 in number and product but belongs to the other supplier, which shows that the
    // account is part of the match.
    stockDocument("SAI", "G4", "S02", "PO1", "", ymd(2024, 1, 9), { { "P1", "8" } });

    report::BandLog log = run(POReportKind::GoodsReceived);
    EXPECT_EQ(log.sequence(),
        (QStringList { "order.header", "detail", "moreGrn", "moreGrn", "detail", "order.header", "detail",
            "order.header", "detail" }));
    // The four detail bands are PO1 with P1, PO1 with P2, PO2 with P1 and PO3 with P1; just the
    // first has a matching note.
    EXPECT_EQ(log.texts(kDetail, QStringLiteral("QGRNNO")), (QStringList { "G1", "", "", "" }));
    // G2 appears twice because two of its lines are P1. Its P9 line matches no product on the
    // order and is not printed.
    EXPECT_EQ(log.texts(QStringLiteral("moreGrn"), QStringLiteral("QGRNNO2")), (QStringList { "G2", "G2" }));
    EXPECT_EQ(log.texts(QStringLiteral("moreGrn"), QStringLiteral("QQTY2")), (QStringList { "2.0", "1.5" }));
    EXPECT_EQ(log.texts(kDetail, QStringLiteral("QQTY")).first(), QStringLiteral("2.5"));
    EXPECT_EQ(log.texts(kDetail, QStringLiteral("QDONO")).first(), QStringLiteral("RG1"));
    EXPECT_EQ(log.texts(kDetail, QStringLiteral("QSUPPDONO")).first(), QStringLiteral("DG1"));
    // 10 ordered less 6 received. The matched note lines add up to the same 6 (2.5 + 2 + 1.5).
    EXPECT_EQ(log.texts(kDetail, QStringLiteral("QTYBAL")).first(), QStringLiteral("4.00"));
    // The run date keeps the layout's picture.
    EXPECT_FALSE(log.bands().front().text(QStringLiteral("RPT_DATE")).isEmpty());

    // Also by the supplier's order number: the note with a blank own number matches.
    options.matchSupplierPo = true;
    log = run(POReportKind::GoodsReceived);
    // G3 now shows under PO2, and G1 no longer shows under PO1: its supplier number is blank, and
    // with the option on, agreement of the own number is not enough for a match.
    EXPECT_EQ(log.texts(kDetail, QStringLiteral("QGRNNO")), (QStringList { "", "", "G3", "" }));
}

// An empty list of expected orders also means that the run must end with NoRecords; the loop
// derives the expected status from it.
TEST_F(PurchaseOrderReports, GoodsReceivedSelectsByAccountRangeAndOrderNumber)
{
    line(order("PO1", "S01", ymd(2024, 1, 5)), 1, "P1", "1", "0", "1");
    line(order("PO2", "S02", ymd(2024, 1, 6)), 1, "P1", "1", "0", "1");
    // An order with a blank account, there for the case where both ends of the account range are
    // blank.
    line(order("PO3", "", ymd(2024, 1, 7)), 1, "P1", "1", "0", "1");
    struct Case {
        bool accounts;
        const char *from;
        const char *to;
        bool one;
        const char *number;
        QStringList orders;
    };
    // The account range includes both ends, and a reversed one selects nothing. Two blank ends
    // select orders with a blank account, not all orders. The order number must agree in full:
    // "PO2XXXXXXXXXX" is not cut down to PO2.
    const Case cases[] = {
        { true, "S02", "S02", false, "", { "PO2" } },
        { true, "S02", "S01", false, "", {} },
        { true, "", "", false, "", { "PO3" } },
        { false, "", "", true, "PO2", { "PO2" } },
        { false, "", "", true, "PO2XXXXXXXXXX", {} },
    };
    for (const Case &c : cases) {
        // The five selection options are written anew for each case, because options belongs to
        // the fixture and would otherwise keep values from the case before.
        options.selectedAccounts = c.accounts;
        options.account1 = QString::fromLatin1(c.from);
        options.account2 = QString::fromLatin1(c.to);
        options.selectedOrder = c.one;
        options.orderNo = QString::fromLatin1(c.number);
        report::BandLog log = run(POReportKind::GoodsReceived,
            c.orders.isEmpty() ? report::RunResult::Status::NoRecords : report::RunResult::Status::Completed);
        EXPECT_EQ(log.texts(QStringLiteral("order.header"), QStringLiteral("PO_NO")), c.orders) << c.from << c.number;
    }
}

TEST_F(PurchaseOrderReports, SalesOrderListHeaderTexts)
{
    EXPECT_EQ(soDeliveryText(QStringLiteral("A")), QStringLiteral("All"));
    EXPECT_EQ(soDeliveryText(QStringLiteral("F")), QStringLiteral("Full Delivery"));
    EXPECT_EQ(soDeliveryText(QStringLiteral("U")), QStringLiteral("Undeliver"));
    EXPECT_EQ(soDeliveryText(QStringLiteral("X")), QStringLiteral("Unknown"));
    SALESORDERCRITERIA c;
    c.ORDERTYPE = { 0, 1, 0, 0, 0 };
    // Four slots are on but the expected text has three names, so one of them adds no text. The
    // names are joined with ", " and there is none at the end, unlike the purchase order status
    // text.
    c.ORDERSTATUS = { 1, 0, 1, 1, 1 };
    EXPECT_EQ(soOrderTypeText(c), QStringLiteral("Sample"));
    EXPECT_EQ(soOrderStatusText(c), QStringLiteral("Approved, Cancelled, Not approved"));
}

// Five orders that differ in type, status, completion and currency. The first run checks amounts
// and quantities with wide options, then each case changes one option and compares the orders that
// remain.
TEST_F(PurchaseOrderReports, SalesOrderListSelectsByTypeStatusDeliveryAndCurrency)
{
    // The company's own currency. S1 is in USD and is therefore the foreign order; the others
    // default to MYR.
    GV_CSYSTEM.KM.CURRENCY = "MYR";
    GV_SYSOPTION.ORDERPROGRP.SOQTYDECPLACE = 0;
    // Its number is kept because the end of the test reads this order's line back from the table.
    const int s1 = salesOrder({ "S1", "C01", ymd(2024, 1, 2), "N", 0, 0, "USD", "3.5" });
    salesLine(s1, 1, "P1", "4", "1", "10.00");
    salesLine(salesOrder({ "S2", "C01", ymd(2024, 1, 3), "Y", 1, 1 }), 1, "P1", "2", "2", "5.00");
    salesLine(salesOrder({ "S3", "C01", ymd(2024, 1, 4), "N", 2, 0 }), 1, "P1", "2", "0", "7.00");
    // Delivers 3 of 2 while the header still says not complete, and has status 7, which none of
    // the five status slots controls.
    salesLine(salesOrder({ "S4", "C02", ymd(2024, 1, 5), "N", 0, 7 }), 1, "P1", "2", "3", "1.00");
    salesLine(salesOrder({ "S5", "C03", ymd(2024, 1, 6), "N", 0, 3 }), 1, "P1", "2", "0", "2.00");

    SOListOptions o = listOptions();
    report::BandLog log = runList(o);
    // Type 2 is never listed.
    EXPECT_EQ(log.texts(QStringLiteral("order.header"), QStringLiteral("SALES_NO")),
        (QStringList { "S1", "S2", "S4", "S5" }));
    // Converted at the order's rate in the print only: 10.00 at 3.5 prints and adds 35.00.
    EXPECT_EQ(log.texts(kDetail, QStringLiteral("EXTENDED")), (QStringList { "35.00", "5.00", "1.00", "2.00" }));
    EXPECT_EQ(
        log.texts(QStringLiteral("order.footer"), QStringLiteral("ORDER_TOTAL")).first(), QStringLiteral("35.00"));
    // The total adds the converted amounts: 35.00 + 5.00 + 1.00 + 2.00.
    EXPECT_EQ(log.texts(QStringLiteral("reportFooter"), QStringLiteral("GRAND_TOTAL")), QStringList { "43.00" });
    // Ordered less delivered, with the sign kept: 4 - 1, 2 - 2, 2 - 3 and 2 - 0.
    EXPECT_EQ(log.texts(kDetail, QStringLiteral("UNDEL")), (QStringList { "3", "0", "-1", "2" }));

    struct Case {
        const char *what;
        std::function<void(SOListOptions &)> change;
        QStringList orders;
    };
    // Full or undelivered goes by the order's COMPLETE flag, not by its quantities: S4 has more
    // delivered than ordered but is flagged "N", so it counts as undelivered. A letter the report
    // does not know behaves like all orders.
    const Case cases[] = {
        { "full delivery", [](SOListOptions &c) { c.type = QStringLiteral("F"); }, { "S2" } },
        { "undelivered", [](SOListOptions &c) { c.type = QStringLiteral("U"); }, { "S1", "S4", "S5" } },
        { "other letter", [](SOListOptions &c) { c.type = QStringLiteral("Q"); }, { "S1", "S2", "S4", "S5" } },
        { "no production", [](SOListOptions &c) { c.criteria.ORDERTYPE[0] = 0; }, { "S2" } },
        // Status 7 passes whatever is chosen.
        { "no statuses",
            [](SOListOptions &c) {
                // The last slot stays on and the four before it go off. That is enough to remove
                // statuses 0, 1 and 3, which leaves S4.
                c.criteria.ORDERSTATUS = { 0, 0, 0, 0, 1 };
            },
            { "S4" } },
        { "foreign only", [](SOListOptions &c) { c.priceOption = 2; }, { "S1" } },
        { "accounts",
            [](SOListOptions &c) {
                c.account1 = QStringLiteral("C02");
                c.account2 = QStringLiteral("C02");
            },
            { "S4" } },
        { "exclude delivered", [](SOListOptions &c) { c.criteria.EXCLUDEFULLYDELIVEREDITEM = 1; }, { "S1", "S5" } },
    };
    for (const Case &c : cases) {
        // Each case starts from fresh options, so a change made by one does not reach the next.
        SOListOptions changed = listOptions();
        c.change(changed);
        log = runList(changed);
        // An order whose lines are all left out gets no heading either. With delivered items
        // excluded, S2 (2 of 2) and S4 (3 of 2) vanish, which also shows that excess delivery
        // counts as delivered.
        EXPECT_EQ(log.texts(QStringLiteral("order.header"), QStringLiteral("SALES_NO")), c.orders) << c.what;
    }
    // With this choice the amounts stay in the order's currency: S1 prints 10.00 where the run
    // above printed 35.00.
    o.priceOption = 1;
    log = runList(o);
    EXPECT_EQ(log.texts(kDetail, QStringLiteral("EXTENDED")).first(), QStringLiteral("10.00"));
    // The stored line keeps its amount.
    Access_ORDITEM(ctx).clearBuffer();
    // The key is made of order number and line number. The buffer was cleared first so that the
    // amount checked below comes from the stored row and not from an earlier use of the buffer.
    ORDITEM_RECORD(ctx).TRAN_NO = rt::Decimal(s1);
    ORDITEM_RECORD(ctx).NUM = 1;
    ASSERT_TRUE(Access_ORDITEM(ctx).fetch("TRAN_NO_KEY").ok());
    EXPECT_EQ(ORDITEM_RECORD(ctx).EXTENDED.value(), dec("10"));
}

// Delivery orders are tied to an order by its sales number and to a line by product. As with goods
// received notes, the first goes on the detail band and later ones on moreDo bands.
TEST_F(PurchaseOrderReports, ItemsDeliveredListsTheOrdersDeliveryOrdersInRange)
{
    GV_SYSOPTION.ORDERPROGRP.SOQTYDECPLACE = 0;
    // The closing 2 is the number of the shipping address, the COM_DO row for C01 added further
    // down.
    const int a = salesOrder({ "S1", "C01", ymd(2024, 1, 2), "N", 0, 0, "MYR", "1", 2 });
    salesLine(a, 1, "P1", "10", "6", "10.00");
    salesLine(a, 2, "P2", "5", "0", "0.00");
    salesLine(salesOrder({ "S2", "C02", ymd(2024, 1, 3) }), 1, "P1", "1", "0", "1.00");
    // Stored in the order D3, D1, D2 although the dates run D1, D2, D3; the report must print them
    // by date, not as entered.
    stockDocument("SEO", "D3", "C01", "", "", ymd(2024, 1, 12), { { "P1", "3" } });
    stockDocument("SEO", "D1", "C01", "", "", ymd(2024, 1, 10), { { "P1", "1" } });
    stockDocument("SEO", "D2", "C01", "", "", ymd(2024, 1, 11), { { "P1", "2" } });
    // Dated after the delivery range, and the document below is of the goods received module, so
    // neither may appear. Both are linked to S1 later on, so it is the date and the module that
    // keep them out.
    stockDocument("SEO", "D4", "C01", "", "", ymd(2024, 3, 1), { { "P1", "9" } });
    stockDocument("SAI", "G1", "C01", "", "", ymd(2024, 1, 11), { { "P1", "9" } });
    // stockDocument() does not set the sales number, so the documents are fetched again by module
    // and number and linked to S1 here.
    for (const char *number : { "D1", "D2", "D3", "D4", "G1" }) {
        Access_STC_HDR(ctx).clearBuffer();
        STC_HDR_RECORD(ctx).SRC_MODULE = number[0] == 'G' ? "SAI" : "SEO";
        STC_HDR_RECORD(ctx).DOC_NO = number;
        ASSERT_TRUE(Access_STC_HDR(ctx).fetch("SRC_MODULE_KEY").ok());
        STC_HDR_RECORD(ctx).SALES_NO = "S1";
        STC_HDR_RECORD(ctx).DESC = QStringLiteral("Desc ") + QString::fromLatin1(number);
        ASSERT_TRUE(Access_STC_HDR(ctx).update().ok());
    }
    // The installation's country table; "ZZ" is not in it.
    Access_HV_COUNTRY(ctx).clearBuffer();
    // The row for "MY" is already in the table, so it is fetched and its name updated; the ship-to
    // text expected below depends on that name.
    HV_COUNTRY_RECORD(ctx).COUNTRY_CODE = "MY";
    ASSERT_TRUE(Access_HV_COUNTRY(ctx).fetch("PK_COUNTRY_CODE").ok());
    HV_COUNTRY_RECORD(ctx).COUNTRY_NAME = "Malaysia";
    ASSERT_TRUE(Access_HV_COUNTRY(ctx).update().ok());
    // Adds a shipping address for C01. The fourth line holds town and state together, the fifth
    // country code and postcode together. A failing ASSERT_TRUE leaves this lambda, not the test.
    auto address = [&](int num, const char *line4, const char *line5) {
        Access_COM_DO(ctx).PRIMEFIELDS();
        COM_DO_RECORD(ctx).ACC_CODE = "C01";
        COM_DO_RECORD(ctx).NUM = static_cast<std::int16_t>(num);
        COM_DO_RECORD(ctx).SHIP_ADDR1 = "1 Jalan Satu";
        COM_DO_RECORD(ctx).SHIP_ADDR4 = line4;
        COM_DO_RECORD(ctx).SHIP_ADDR5 = line5;
        ASSERT_TRUE(Access_COM_DO(ctx).insert().ok());
    };
    address(2, "Petaling Jaya       Selangor", "MY 46000");
    // Blank town and state with a country code that cannot be looked up, to see what the address
    // text does with missing parts.
    address(3, "", "ZZ 12345");

    // Two separate ranges: date1 and date2 choose the sales orders, date3 and date4 the delivery
    // orders shown under them.
    SODeliveredOptions o;
    o.date1 = ymd(2024, 1, 1);
    o.date2 = ymd(2024, 1, 31);
    o.date3 = ymd(2024, 1, 1);
    o.date4 = ymd(2024, 1, 31);
    o.printShipTo = true;
    o.printDoDesc = true;
    std::unique_ptr<report::ReportProcedure> report = makeSalesOrderDeliveredReport(o);
    report::BandLog log;
    report::Progress progress;
    ASSERT_EQ(report::runReport(*report, progress, &log).status, report::RunResult::Status::Completed);
    // S1 prints its P1 line with two further deliveries and then P2; S2 follows with one line. An
    // order line without deliveries still prints.
    EXPECT_EQ(log.sequence(),
        (QStringList { "order.header", "detail", "moreDo", "moreDo", "detail", "order.header", "detail" }));
    EXPECT_EQ(log.texts(kDetail, QStringLiteral("QDONO")), (QStringList { "D1", "", "" }));
    EXPECT_EQ(log.texts(kDetail, QStringLiteral("QDODESC")).first(), QStringLiteral("Desc D1"));
    EXPECT_EQ(log.texts(QStringLiteral("moreDo"), QStringLiteral("QDONO2")), (QStringList { "D2", "D3" }));
    EXPECT_EQ(log.texts(kDetail, QStringLiteral("QTYBAL")).first(), QStringLiteral("4"));
    // Town and state are split onto separate lines, the postcode moves up beside the state, and
    // the country code is replaced by its name: "MY 46000" ends up as "Selangor  46000" followed
    // by "Malaysia".
    EXPECT_EQ(log.printed(QStringLiteral("order.header")).front().value(QStringLiteral("SHIPTOADDRESS")).toString(),
        QStringLiteral("1 Jalan Satu\r\nPetaling Jaya\r\nSelangor  46000\r\nMalaysia"));

    // The blank town gives no line of its own, the blank state leaves the two spaces before the
    // postcode, and the unknown country leaves the last line empty.
    EXPECT_EQ(shipToAddress(ctx, QStringLiteral("C01"), 3), QStringLiteral("1 Jalan Satu\r\n  12345\r\n"));
    // Address number 0 gives an empty text.
    EXPECT_EQ(shipToAddress(ctx, QStringLiteral("C01"), 0), QString());

    // Leaves out lines whose amount is zero, here P2 of S1. It does not look at deliveries: the
    // line of S2 has nothing delivered but an amount of 1.00, and it stays.
    o.excludeZero = true;
    // Moves the start of the delivery range past D1, so D2 takes the place on the detail band. S1
    // itself, dated 2 January, is still listed because the order range has not moved.
    o.date3 = ymd(2024, 1, 11);
    report = makeSalesOrderDeliveredReport(o);
    log.clear();
    ASSERT_EQ(report::runReport(*report, progress, &log).status, report::RunResult::Status::Completed);
    EXPECT_EQ(log.texts(kDetail, QStringLiteral("PROD_CODE")), (QStringList { "P1", "P1" }));
    EXPECT_EQ(log.texts(kDetail, QStringLiteral("QDONO")), (QStringList { "D2", "" }));
}

// A new order another workstation's form holds, dated inside the range, is listed nowhere (no
// order with a blank account and no lines) until its OK; then it is listed as any other.
TEST_F(PurchaseOrderReports, ANewOrderAnotherFormIsTypingIsListedOnlyOnceItsOkHasRun)
{
    line(order("PO1", "S01", ymd(2024, 1, 5)), 1, "P1", "10", "0", "10.00");
    salesLine(salesOrder({ "S1", "C01", ymd(2024, 1, 2) }), 1, "P1", "4", "1", "7.00");
    // One row for each list report. The expected total is that of the first order alone, checked
    // while the second is still held.
    const struct {
        const char *name;
        abc::FileManager *headers;
        std::function<void()> typing; // adds the new header "..2", its account not yet typed
        std::function<report::BandLog()> run;
        const char *band;
        const char *field;
        QStringList numbers;
        const char *total;
    } kinds[] = {
        { "purchase order list", &Access_PURORD(ctx), [&] { order("PO2", "", ymd(2024, 1, 6)); },
            [&] { return run(POReportKind::List); }, "detail", "PO_NO", { "PO1", "PO2" }, "10.00" },
        { "sales order list", &Access_ORDER(ctx), [&] { salesOrder({ "S2", "", ymd(2024, 1, 3) }); },
            [&] { return runList(listOptions()); }, "order.header", "SALES_NO", { "S1", "S2" }, "7.00" },
    };
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.name);
        kind.typing();
        // Made straight after the insert, while the manager's buffer still holds the new header.
        // From here until save() the document stands for one that another form is typing.
        testsupport::ReservedDocument typing(ctx, *kind.headers);
        report::BandLog log = kind.run();
        EXPECT_EQ(log.texts(QString::fromLatin1(kind.band), QString::fromLatin1(kind.field)),
            QStringList { kind.numbers.front() });
        // The held order has no lines and so no amount of its own to give it away here; the check
        // on the order numbers above is what catches it.
        EXPECT_EQ(log.texts(QStringLiteral("reportFooter"), QStringLiteral("GRAND_TOTAL")),
            QStringList { QString::fromLatin1(kind.total) });
        // Stands for the OK of the other form; the second run must then list both numbers.
        typing.save();
        log = kind.run();
        EXPECT_EQ(log.texts(QString::fromLatin1(kind.band), QString::fromLatin1(kind.field)), kind.numbers);
    }
}

// A new goods received note or delivery order another workstation's form holds, with a line of
// the order's product, is matched to no order line until its OK; then it is as any other.
TEST_F(PurchaseOrderReports, ANewStockDocumentAnotherFormIsTypingIsMatchedOnlyOnceItsOkHasRun)
{
    GV_SYSOPTION.ORDERPROGRP.SOQTYDECPLACE = 0;
    line(order("PO1", "S01", ymd(2024, 1, 5)), 1, "P1", "10", "0", "10.00");
    salesLine(salesOrder({ "S1", "C01", ymd(2024, 1, 2) }), 1, "P1", "10", "0", "10.00");
    // Links the document just stored to S1. It works on the header still in the buffer, so it has
    // to be called directly after stockDocument().
    const auto forOrder = [&] {
        STC_HDR_RECORD(ctx).SALES_NO = "S1";
        ASSERT_TRUE(Access_STC_HDR(ctx).update().ok());
    };
    // G1 and D1 are finished documents that must match in both runs, so a report that hid all
    // stock documents would fail too.
    stockDocument("SAI", "G1", "S01", "PO1", "", ymd(2024, 1, 8), { { "P1", "2" } });
    stockDocument("SEO", "D1", "C01", "", "", ymd(2024, 1, 8), { { "P1", "3" } });
    forOrder();
    SODeliveredOptions delivered;
    // Orders and delivery orders use the same January range here.
    delivered.date1 = delivered.date3 = ymd(2024, 1, 1);
    delivered.date2 = delivered.date4 = ymd(2024, 1, 31);
    // first is the document expected on the detail band in both runs, more the one expected on the
    // continuation band once it is saved.
    const struct {
        const char *name;
        std::function<void()> typing; // the new document "..2", one line of P1
        std::function<report::BandLog()> run;
        const char *first;
        const char *more;
        const char *field;
        const char *moreField;
    } kinds[] = {
        { "goods received", [&] { stockDocument("SAI", "G2", "S01", "PO1", "", ymd(2024, 1, 9), { { "P1", "4" } }); },
            [&] { return run(POReportKind::GoodsReceived); }, "G1", "G2", "QGRNNO", "QGRNNO2" },
        { "items delivered",
            [&] {
                stockDocument("SEO", "D2", "C01", "", "", ymd(2024, 1, 9), { { "P1", "5" } });
                forOrder();
            },
            [&] {
                report::BandLog log;
                report::Progress progress;
                auto report = makeSalesOrderDeliveredReport(delivered);
                EXPECT_EQ(report::runReport(*report, progress, &log).status, report::RunResult::Status::Completed);
                return log;
            },
            "D1", "D2", "QDONO", "QDONO2" },
    };
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.name);
        kind.typing();
        // Holds the header alone, though its P1 line is already in the line table. The report must
        // therefore check the header before it accepts the line as a match.
        testsupport::ReservedDocument typing(ctx, Access_STC_HDR(ctx));
        report::BandLog log = kind.run();
        EXPECT_EQ(log.texts(kDetail, QString::fromLatin1(kind.field)), QStringList { kind.first });
        // Matches by part of the name, so it finds moreGrn as well as moreDo and one check serves
        // both reports.
        EXPECT_EQ(log.sequence().filter(QStringLiteral("more")), QStringList());
        typing.save();
        log = kind.run();
        EXPECT_EQ(log.texts(kDetail, QString::fromLatin1(kind.field)), QStringList { kind.first });
        const QStringList more = log.sequence().filter(QStringLiteral("more"));
        // Must stop the test when it fails, because front() below needs a list that is not empty.
        ASSERT_EQ(more.size(), 1);
        EXPECT_EQ(log.texts(more.front(), QString::fromLatin1(kind.moreField)), QStringList { kind.more });
    }
}

// Drops three indexes behind the file manager's back and lets the report open the table again. The
// report must come back with the right note, and the user must have been told about the rebuild.
TEST_F(PurchaseOrderReports, AStockFileWithoutTheOrderKeysIsRebuiltOnOpening)
{
    line(order("PO1", "S01", ymd(2024, 1, 5)), 1, "P1", "10", "0", "10.00");
    stockDocument("SAI", "G1", "S01", "PO1", "", ymd(2024, 1, 8), { { "P1", "2" } });
    // The path is read before the file is closed. The folder goes to the raw SQL helper, and the
    // lowercase base name is the first part of the index names, followed by two underscores and
    // the key name.
    const QFileInfo file(Access_STC_HDR(ctx).fileName());
    const QString table = file.completeBaseName().toLower();
    Access_STC_HDR(ctx).close();
    // The table as a build before these keys left it: each drop fails where the index is not there.
    for (const char *key : { "acc_ourpo_key", "acc_pono_key", "sales_no_key" })
        EXPECT_EQ(testsupport::rawSql(file.absolutePath() + u'/',
                      QStringLiteral("DROP INDEX \"%1__%2\"").arg(table, QLatin1String(key))),
            "")
            << key;

    // In place before the run so that the message shown on opening is recorded and does not wait
    // for a user.
    rt::ScriptedMessages boxes;
    report::BandLog log = run(POReportKind::GoodsReceived);
    // The file was closed above, so this run has to open it itself, and matching G1 shows that the
    // order keys work again.
    EXPECT_EQ(log.texts(kDetail, QStringLiteral("QGRNNO")), QStringList { "G1" });
    ASSERT_FALSE(boxes.texts().isEmpty());
    EXPECT_TRUE(boxes.texts().first().startsWith(QStringLiteral("Key Files must be rebuilt.")));
}

// Compares the text of the real pages with a stored copy, which also covers layout that the band
// log does not show. Dates of the run and column widths are evened out first.
TEST_F(PurchaseOrderReports, GoldenPdfOfTheGoodsReceivedReport)
{
    const int a = order("PO1", "S01", ymd(2024, 1, 5));
    line(a, 1, "P1", "10", "6", "10.00");
    line(a, 2, "P2", "5", "0", "5.00");
    // A closed order without lines, so the stored copy also covers the empty detail line.
    order("PO2", "S02", ymd(2024, 1, 6), "C");
    stockDocument("SAI", "G1", "S01", "PO1", "", ymd(2024, 1, 8), { { "P1", "2.5" } });
    stockDocument("SAI", "G2", "S01", "PO1", "", ymd(2024, 1, 9), { { "P1", "3.5" } });
    std::unique_ptr<report::ReportProcedure> report = makePurchaseOrderReport(POReportKind::GoodsReceived, options);
    report::Progress progress;
    const report::RunResult result = report::runReport(*report, progress);
    ASSERT_EQ(result.status, report::RunResult::Status::Completed);
    std::optional<QString> pages = pdfLayoutText(result.pages);
    if (!pages)
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    QString text = *pages;
    // Date and time of printing change with each run. A label with a value at the end of a line
    // keeps its label and spacing and loses the value: "Time: 10:15 AM" becomes "Time: CLOCK".
    // Order and note dates without such a label stay in the comparison.
    text.replace(QRegularExpression(QStringLiteral("(Date|Time)(\\s*:?\\s*)\\d[\\d/:]*( ?[AP]M)?$"),
                     QRegularExpression::MultilineOption),
        QStringLiteral("\\1\\2CLOCK"));
    // Longer runs of spaces shrink to two, so small shifts between columns do not fail the test
    // while the gap that separates them remains.
    text.replace(QRegularExpression(QStringLiteral(" {2,}")), QStringLiteral("  "));
    expectGoldenText(text, QStringLiteral(KM_REPORTS_GOLDEN_DIR "/po_goods_received.pdf.txt"));
}

// Adds scripted windows and messages to the report fixture. A test registers a handler under a
// window's name and then calls the prompt; the handler plays the user while the window is open,
// and the options are checked after the prompt returns.
class OrderReportPrompts : public PurchaseOrderReports
{
protected:
    void SetUp() override
    {
        PurchaseOrderReports::SetUp();
        // The prompts take their starting dates from this period, which is why G_DATE1 opens as
        // 01/01/2024.
        GV_CSYSTEM.KM.CUR_START_DATE = ymd(2024, 1, 1);
        GV_CSYSTEM.KM.CUR_END_DATE = ymd(2024, 1, 31);
    }
    // The one text the prompts show for a reversed range, whether of dates or of accounts.
    QString reversedText() const { return QStringLiteral("Ending value lower than starting value."); }
    rt::ScriptedMessages messages;
    ui::ScriptedWindows windows;
    ui::WindowContext context;
};

TEST_F(OrderReportPrompts, PurchaseOrderRangeDefaultsOptionsAndChecks)
{
    windows.on(QStringLiteral("GetPORange2"), [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Print PO - GRN"));
        EXPECT_EQ(w.fieldText(QStringLiteral("G_DATE1")), QStringLiteral("01/01/2024"));
        // The account and order number fields stay disabled until the option that uses them is
        // pressed.
        EXPECT_FALSE(w.isEnabled(QStringLiteral("G_ID_NO1")));
        EXPECT_FALSE(w.isEnabled(QStringLiteral("G_ID_NO2_LOOKUP")));
        EXPECT_FALSE(w.isEnabled(QStringLiteral("PONO1")));
        EXPECT_TRUE(w.press(QStringLiteral("G_OPT_1_SEL")));
        w.setFieldText(QStringLiteral("G_ID_NO1"), QStringLiteral("S02"));
        w.setFieldText(QStringLiteral("G_ID_NO2"), QStringLiteral("S01"));
        EXPECT_TRUE(w.press(QStringLiteral("SELPONO_SEL")));
        EXPECT_TRUE(w.isEnabled(QStringLiteral("PONO1")));
        w.setFieldText(QStringLiteral("PONO1"), QStringLiteral("PO-000000012"));
        // The status boxes start ticked, so this press clears the second one, Pending, and the
        // options come back as { 1, 0, 1, 1 }.
        EXPECT_TRUE(w.press(QStringLiteral("G_OPT2_2")));
        // A day before the start date. The press on OK goes through, but the check keeps the
        // window open with a message until the date is put right.
        w.setFieldText(QStringLiteral("G_DATE2"), QStringLiteral("31/12/2023"));
        EXPECT_TRUE(w.press(QStringLiteral("OK")));
        EXPECT_TRUE(w.isOpen());
        EXPECT_EQ(messages.last().text, reversedText());
        // Equal to the start date, which is accepted as a range of one day.
        w.setFieldText(QStringLiteral("G_DATE2"), QStringLiteral("01/01/2024"));
        EXPECT_TRUE(w.press(QStringLiteral("OK")));
        EXPECT_FALSE(w.isOpen());
    });
    POReportOptions o;
    // Starts at a value that is neither outcome, so the 0 checked below must have been written by
    // the prompt.
    std::int16_t cancelled = 5;
    GetPORange2(context, QStringLiteral("Print PO - GRN"), o, cancelled);
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(o.date2, ymd(2024, 1, 1));
    // Reversed accounts are accepted; they select nothing.
    EXPECT_TRUE(o.selectedAccounts);
    EXPECT_EQ(o.account1, QStringLiteral("S02"));
    EXPECT_EQ(o.account2, QStringLiteral("S01"));
    EXPECT_TRUE(o.selectedOrder);
    EXPECT_EQ(o.orderNo, QStringLiteral("PO-000000012"));
    EXPECT_EQ(o.status, (std::array<std::uint8_t, 4> { 1, 0, 1, 1 }));
    EXPECT_FALSE(o.matchSupplierPo);

    windows.on(QStringLiteral("GetPODate"), [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Purchase Order List"));
        EXPECT_TRUE(w.press(QStringLiteral("CANCEL")));
    });
    // After Cancel the flag is 1 and the caller's options are as they were; the dates shown in the
    // window are not copied over, so date1 is still 0.
    POReportOptions untouched;
    GetPODate(context, QStringLiteral("Purchase Order List"), untouched, cancelled);
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(untouched.date1, 0);
}

TEST_F(OrderReportPrompts, SalesOrderListPromptDefaultsAndItsTwoChecksInOrder)
{
    // Sorts before S01, so the account range must open with A00 and S02, the first and last codes
    // in the table.
    account("A00", "First");
    windows.on(QStringLiteral("GetOrderDate"), [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Sales Order List"));
        EXPECT_EQ(w.fieldText(QStringLiteral("G_TYPE")), QStringLiteral("All"));
        EXPECT_EQ(w.fieldText(QStringLiteral("G_ID_NO1")), QStringLiteral("A00"));
        EXPECT_EQ(w.fieldText(QStringLiteral("G_ID_NO2")), QStringLiteral("S02"));
        // Dates and accounts reversed: only the dates are told.
        w.setFieldText(QStringLiteral("G_DATE2"), QStringLiteral("31/12/2023"));
        w.setFieldText(QStringLiteral("G_ID_NO1"), QStringLiteral("S02"));
        w.setFieldText(QStringLiteral("G_ID_NO2"), QStringLiteral("S01"));
        EXPECT_TRUE(w.press(QStringLiteral("OK")));
        // One message although both ranges are reversed: the date check comes first and ends the
        // attempt.
        EXPECT_EQ(messages.count(), 1);
        // With the dates in order the next OK gets as far as the accounts, which gives the second
        // message and leaves the window open.
        w.setFieldText(QStringLiteral("G_DATE2"), QStringLiteral("31/01/2024"));
        EXPECT_TRUE(w.press(QStringLiteral("OK")));
        EXPECT_EQ(messages.count(), 2);
        EXPECT_TRUE(w.isOpen());
        // Start and end are now both S01, and equal ends are accepted.
        w.setFieldText(QStringLiteral("G_ID_NO1"), QStringLiteral("S01"));
        // The window works with the wording while the options receive the letter, here "F".
        w.setFieldText(QStringLiteral("G_TYPE"), QStringLiteral("Full Delivery"));
        // The boxes open ticked, so these presses clear the first three and leave { 0, 0, 0, 1, 1
        // }.
        for (const char *box : { "ORDERSTATUS_1", "ORDERSTATUS_2", "ORDERSTATUS_3" })
            EXPECT_TRUE(w.press(QString::fromLatin1(box)));
        EXPECT_TRUE(w.press(QStringLiteral("OK")));
        EXPECT_FALSE(w.isOpen());
    });
    SOListOptions o;
    std::int16_t cancelled = 5;
    GetOrderDate(context, QStringLiteral("Sales Order List"), o, cancelled);
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(messages.last().text, reversedText());
    EXPECT_EQ(o.type, QStringLiteral("F"));
    EXPECT_EQ(o.priceOption, 0);
    EXPECT_EQ(o.criteria.ORDERSTATUS, (std::array<std::int32_t, 5> { 0, 0, 0, 1, 1 }));
    EXPECT_EQ(o.criteria.ORDERTYPE, (std::array<std::int32_t, 5> { 1, 1, 0, 0, 0 }));
    EXPECT_EQ(o.account1, QStringLiteral("S01"));
}

TEST_F(OrderReportPrompts, ItemsDeliveredPromptChecksBothDatePairs)
{
    windows.on(QStringLiteral("GetSORange"), [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Sales Order - Items Delivered"));
        EXPECT_FALSE(w.isEnabled(QStringLiteral("G_ID_NO1")));
        // Puts the end of the second date pair before its start while the first pair stays in
        // order, so the message can come from the second check alone.
        w.setFieldText(QStringLiteral("G_DATE4"), QStringLiteral("31/12/2023"));
        EXPECT_TRUE(w.press(QStringLiteral("OK")));
        EXPECT_TRUE(w.isOpen());
        EXPECT_EQ(messages.last().text, reversedText());
        w.setFieldText(QStringLiteral("G_DATE4"), QStringLiteral("15/01/2024"));
        EXPECT_TRUE(w.press(QStringLiteral("PRINTSHIPTO")));
        EXPECT_TRUE(w.press(QStringLiteral("OK")));
        EXPECT_FALSE(w.isOpen());
    });
    SODeliveredOptions o;
    std::int16_t cancelled = 5;
    GetSORange(context, QStringLiteral("Sales Order - Items Delivered"), o, cancelled);
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(o.date4, ymd(2024, 1, 15));
    // Not touched in the window, so this is the default taken from the company's period.
    EXPECT_EQ(o.date3, ymd(2024, 1, 1));
    EXPECT_TRUE(o.printShipTo);
    EXPECT_FALSE(o.printDoDesc);
    EXPECT_FALSE(o.selectedAccounts);
}

TEST_F(OrderReportPrompts, TheFiveMenuCodesHaveTheirReports)
{
    // Asks whether the code has a report behind it, without running one; a failure prints the code
    // concerned.
    for (std::int16_t code : { 300, 301, 302, 400, 401 })
        EXPECT_TRUE(kmrptbCommandBuilt(code)) << code;
}

} // namespace
