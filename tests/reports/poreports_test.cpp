// The purchase-order reports (list, quantity received, goods received) and the sales order list and
// items delivered.
#include "data/checkopen.h"
#include "data/dictionary/tables/company.h"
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
#include "reports/kmrptb/kmrptb.h"
#include "reports/kmrptb/poreports.h"
#include "sys/setallfilename.h"
#include "sysfixture.h"

using namespace kmdata;

namespace
{

// Checks the purchase-order reports by running them over a small database and comparing the
// printed bands. The fixture opens the order, stock document and account tables and adds two
// accounts. A test then writes orders and their lines, joined by the TRAN_NO that order() returns,
// sets the options and calls run(), which gives back a log of band names and field texts. Two
// tests need no database and check how the four status choices are turned into text and matched to
// a status letter.
rt::Decimal dec(const char *text)
{
    return *rt::Decimal::parse(QString::fromLatin1(text));
}

rt::Date ymd(int y, int m, int d)
{
    return rt::makeDate(y, m, d);
}

const QString kDetail = QStringLiteral("detail");

TEST(PurchaseOrderCriteria, StatusTextRunsTheChosenNamesTogether)
{
    // The choices stand for Open, Pending, Closed and Cancelled in that order. Each name except
    // the last brings its own comma, so { 1, 0, 1, 0 } ends with one. Just the value 1 counts as
    // chosen: the 2 in the last case leaves Open out.
    struct Case {
        std::array<std::uint8_t, 4> choices;
        const char *text;
    };
    const Case cases[] = {
        { { 1, 0, 1, 0 }, "Open,Closed," },
        { { 1, 1, 1, 1 }, "Open,Pending,Closed,Cancelled" },
        { { 0, 0, 0, 0 }, "" },
        { { 2, 1, 0, 0 }, "Pending," },
    };
    for (const Case &c : cases) {
        CPOCRITERIA criteria;
        criteria.SETSTATUS(c.choices);
        // Builds STATUSLINE from the choices stored by SETSTATUS, so it has to come second.
        criteria.STATUSTEXT();
        EXPECT_EQ(criteria.STATUSLINE, QString::fromLatin1(c.text));
    }
}

// N, P, C and L belong to the first, second, third and fourth choice. A blank, lower-case or
// unknown letter is not selected even with every box ticked.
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
    EXPECT_EQ(poStatusName(QStringLiteral("X")), QStringLiteral("Unknown"));
    // "L" is Cancelled, while "C" is Closed.
    EXPECT_EQ(poStatusName(QStringLiteral("L")), QStringLiteral("Cancelled"));
}

class PurchaseOrderReports : public Installation
{
protected:
    void SetUp() override
    {
        Installation::SetUp();
        KMRPTB_INIT(nullptr, nullptr);
        GV_CSYSTEM.KM.COMPANY = "00000001";
        GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
        GV_CSYSTEM.KM.COMNAME = "Palu Trading";
        GV_CSYSTEM.FM.DT = "@d6";
        // The two settings differ on purpose for the tests: order quantities print with two places
        // ("4.00") and stock document quantities with one ("2.5"), so a mix-up shows in the texts.
        GV_SYSOPTION.ORDERPROGRP.POQTYDECPLACE = 2;
        GV_SYSOPTION.INVGRP.QTYDECPLACE = 1;
        SETALLFILENAME();
        // The loop covers the five tables that the helpers below write to; add a table here before
        // a new helper inserts into it.
        for (abc::FileManager *fm : { &Access_PURORD(ctx), &Access_PUITEM(ctx), &Access_COMPANY(ctx),
                 &Access_STC_HDR(ctx), &Access_STCITEM(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*fm).ok());
        account("S01", "Supplier One");
        account("S02", "Supplier Two");
        // January 2024 is the range for the tests that do not set their own dates.
        options.date1 = ymd(2024, 1, 1);
        options.date2 = ymd(2024, 1, 31);
    }

    void account(const char *code, const char *name)
    {
        // Starts the new record, so it comes before the fields are filled.
        Access_COMPANY(ctx).PRIMEFIELDS();
        COMPANY_RECORD(ctx).ACC_CODE = code;
        COMPANY_RECORD(ctx).COMPANYNAME = name;
        ASSERT_TRUE(Access_COMPANY(ctx).insert().ok());
    }
    // Adds an order header and returns its transaction number, which line() needs to attach lines
    // to it. The defaults make an open purchase order.
    int order(const char *number, const char *account, rt::Date date, const char *status = "N",
        const char *module = "POR")
    {
        auto &pur = PURORD_RECORD(ctx);
        Access_PURORD(ctx).PRIMEFIELDS();
        pur.TRAN_NO = rt::Decimal(++m_tran);
        pur.SRC_MODULE = module;
        pur.PO_NO = number;
        pur.PO_DT = date;
        pur.ACC_CODE = account;
        pur.CLR = status;
        pur.CUR = "MYR";
        // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
        // function that returns one.
        EXPECT_TRUE(Access_PURORD(ctx).insert().ok()) << number;
        return m_tran;
    }
    // Adds one line to the order with this transaction number. The extended amount is passed in,
    // not worked out.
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
        // The fixed price keeps amounts apart from quantity times price: 5 pieces extend to 20.50
        // in fourOrders(), so the expected totals can come from EXTENDED alone.
        pui.PRICE = dec("1");
        EXPECT_TRUE(Access_PUITEM(ctx).insert().ok());
    }
    struct StockLine {
        const char *product;
        const char *qnty;
    };
    // Writes a stock document and its lines, numbered from 1. It can name an order in two places,
    // our own number (OUR_PO) and the supplier's (PO_NO), and the tests fill one and leave the
    // other blank.
    void stockDocument(const char *module, const char *number, const char *account, const char *ourPo,
        const char *supplierPo, rt::Date date, std::initializer_list<StockLine> lines)
    {
        auto &sth = STC_HDR_RECORD(ctx);
        Access_STC_HDR(ctx).PRIMEFIELDS();
        sth.TRAN_NO = rt::Decimal(++m_stockTran);
        sth.SRC_MODULE = module;
        sth.DOC_NO = number;
        sth.ACC_CODE = account;
        sth.OUR_PO = ourPo;
        sth.PO_NO = supplierPo;
        sth.DATE = date;
        // The prefixes tell the two references apart in the output: "G1" gives "RG1" here and
        // "DG1" in DO_NO.
        sth.REF_NO = QStringLiteral("R") + QString::fromLatin1(number);
        sth.DO_NO = QStringLiteral("D") + QString::fromLatin1(number);
        ASSERT_TRUE(Access_STC_HDR(ctx).insert().ok());
        int num = 1;
        for (const StockLine &l : lines) {
            auto &stc = STCITEM_RECORD(ctx);
            Access_STCITEM(ctx).PRIMEFIELDS();
            stc.TRAN_NO = rt::Decimal(m_stockTran);
            stc.NUM = static_cast<std::int16_t>(num++);
            stc.PROD_CODE = l.product;
            stc.QNTY = dec(l.qnty);
            ASSERT_TRUE(Access_STCITEM(ctx).insert().ok());
        }
    }

    // Makes a new report from the current options on each call, so a test can change the options
    // and run again. The log is returned whatever the status was, and a status other than the
    // expected one fails the test.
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
        const int a = order("PO1", "S01", ymd(2024, 1, 5), "N");
        line(a, 1, "P1", "10", "4", "10.00");
        line(a, 2, "P2", "5", "7", "20.50");
        line(a, 3, "P3", "1", "0", "1.25");
        // The returned number is not needed, as this order stays without lines.
        order("PO2", "S02", ymd(2024, 1, 6), "C");
        line(order("PO3", "S01", ymd(2024, 1, 7), "P"), 1, "P1", "2", "0", "3.00");
        line(order("PO4", "S01", ymd(2024, 1, 8), "X"), 1, "P1", "2", "0", "99.00");
        // Dated one day after the end of the range, so the reports must leave it out.
        line(order("PO5", "S01", ymd(2024, 2, 1), "N"), 1, "P1", "2", "0", "50.00");
        // Its date and status would pass. The module "PRT" is what keeps it out of the
        // purchase-order reports.
        line(order("RET1", "S01", ymd(2024, 1, 9), "N", "PRT"), 1, "P1", "2", "0", "70.00");
    }

    POReportOptions options;
    int m_tran = 0;
    // Counted apart from the orders, since stock documents live in their own tables.
    int m_stockTran = 0;
};

TEST_F(PurchaseOrderReports, ListRunsTheAmountPerOrderAndLeavesOutUnchosenStatuses)
{
    fourOrders();
    report::BandLog log = run(POReportKind::List);
    // One row for each order line, and still one row for PO2, which has no lines.
    EXPECT_EQ(log.texts(kDetail, QStringLiteral("PO_NO")), (QStringList { "PO1", "PO1", "PO1", "PO2", "PO3" }));
    // The amount runs up within an order and starts again with the next: 10.00, then + 20.50 =
    // 30.50, then + 1.25 = 31.75.
    EXPECT_EQ(log.texts(kDetail, QStringLiteral("AMOUNT")),
        (QStringList { "10.00", "30.50", "31.75", "0.00", "3.00" }));
    EXPECT_EQ(log.texts(kDetail, QStringLiteral("STATDESC")),
        (QStringList { "Open", "Open", "Open", "Closed", "Pending" }));
    EXPECT_EQ(log.texts(kDetail, QStringLiteral("COMPANYNAME")).at(3), QStringLiteral("Supplier Two"));
    // Adds the orders' final amounts, 31.75 + 0.00 + 3.00, not the running figures of the rows.
    EXPECT_EQ(log.texts(QStringLiteral("reportFooter"), QStringLiteral("GRAND_TOTAL")), QStringList { "34.75" });

    options.status = { 1, 0, 1, 0 };
    log = run(POReportKind::List);
    EXPECT_EQ(log.texts(kDetail, QStringLiteral("PO_NO")), (QStringList { "PO1", "PO1", "PO1", "PO2" }));
    EXPECT_EQ(log.bands().front().text(QStringLiteral("HDR1")), QStringLiteral("Open,Closed,"));

    options.status = { 0, 0, 0, 0 };
    // With no status chosen nothing qualifies, which ends the run as NoRecords and not as an empty
    // report.
    run(POReportKind::List, report::RunResult::Status::NoRecords);

    // One day's range.
    options.status = { 1, 1, 1, 1 };
    // Both ends of the range belong to it, so one day given twice finds that day's order.
    options.date1 = options.date2 = ymd(2024, 1, 6);
    log = run(POReportKind::List);
    EXPECT_EQ(log.texts(kDetail, QStringLiteral("PO_NO")), QStringList { "PO2" });
}

TEST_F(PurchaseOrderReports, QuantityReceivedGroupsByOrderWithSignedOutstandingAndPlaces)
{
    fourOrders();
    report::BandLog log = run(POReportKind::Received);
    // One heading for each order, where the list report repeats the number on each line.
    EXPECT_EQ(log.texts(QStringLiteral("order.header"), QStringLiteral("PO_NO")), (QStringList { "PO1", "PO2", "PO3" }));
    EXPECT_EQ(log.texts(kDetail, QStringLiteral("QNTY")),
        (QStringList { "10.00", "5.00", "1.00", "0.00", "2.00" }));
    // Received in excess: the outstanding quantity keeps its sign.
    EXPECT_EQ(log.texts(kDetail, QStringLiteral("QTYBAL")),
        (QStringList { "6.00", "-2.00", "1.00", "0.00", "2.00" }));
    // The order without lines: its heading, one empty line and a zero total.
    EXPECT_EQ(log.texts(kDetail, QStringLiteral("PROD_CODE")).at(3), QString());
    // The footer carries the order's whole amount, the same figure the list report reaches on the
    // order's last row.
    EXPECT_EQ(log.texts(QStringLiteral("order.footer"), QStringLiteral("PO_TOTAL")),
        (QStringList { "31.75", "0.00", "3.00" }));
    EXPECT_EQ(log.texts(QStringLiteral("reportFooter"), QStringLiteral("GRAND_TOTAL")), QStringList { "34.75" });

    // The new setting must take effect in the next report made; it governs the ordered and the
    // outstanding quantity alike.
    GV_SYSOPTION.ORDERPROGRP.POQTYDECPLACE = 0;
    log = run(POReportKind::Received);
    EXPECT_EQ(log.texts(kDetail, QStringLiteral("QNTY")).first(), QStringLiteral("10"));
    EXPECT_EQ(log.texts(kDetail, QStringLiteral("QTYBAL")).at(1), QStringLiteral("-2"));
}

TEST_F(PurchaseOrderReports, TheRunKeepsTheChoiceItWasMadeWith)
{
    fourOrders();
    // Made before the options change below. The report must hold its own copy of them, or it would
    // find no orders for 2030.
    std::unique_ptr<report::ReportProcedure> report = makePurchaseOrderReport(POReportKind::List, options);
    // Another prompt confirmed meanwhile with every box cleared.
    options.status = { 0, 0, 0, 0 };
    options.date1 = options.date2 = ymd(2030, 1, 1);
    report::BandLog log;
    report::Progress progress;
    ASSERT_EQ(report::runReport(*report, progress, &log).status, report::RunResult::Status::Completed);
    // Three rows for PO1 and one each for PO2 and PO3.
    EXPECT_EQ(log.count(kDetail), 5);
}

// A goods received note belongs to an order line when order number, account and product all agree.
// The first match prints on the detail band and each further one on a moreGrn band below it.
TEST_F(PurchaseOrderReports, GoodsReceivedMatchesTheOrdersOwnDocumentsByProduct)
{
    const int a = order("PO1", "S01", ymd(2024, 1, 5));
    line(a, 1, "P1", "10", "6", "10.00");
    line(a, 2, "P2", "5", "0", "5.00");
    line(order("PO2", "S01", ymd(2024, 1, 6)), 1, "P1", "3", "0", "3.00");
    line(order("PO3", "S02", ymd(2024, 1, 7)), 1, "P1", "3", "0", "3.00");
    // Two lines of one product on one note, a second note, and documents that must not match.
    stockDocument("SAI", "G2", "S01", "PO1", "", ymd(2024, 1, 9), { { "P1", "2" }, { "P9", "1" }, { "P1", "1.5" } });
    // Written after G2 but with an earlier date and a lower number; the report must list it first.
    stockDocument("SAI", "G1", "S01", "PO1", "", ymd(2024, 1, 8), { { "P1", "2.5" } });
    // Names its order in the supplier's field alone, so it shows up only once matchSupplierPo is
    // set.
    stockDocument("SAI", "G3", "S01", "", "PO2", ymd(2024, 1, 9), { { "P1", "3" } });
    // Right order, account and product, but module "SEO" instead of "SAI".
    stockDocument("SEO", "D1", "S01", "PO1", "", ymd(2024, 1, 9), { { "P1", "7" } });
    // Quotes PO1 but belongs to S02, while PO1 is an order of S01.
    stockDocument("SAI", "G4", "S02", "PO1", "", ymd(2024, 1, 9), { { "P1", "8" } });

    report::BandLog log = run(POReportKind::GoodsReceived);
    // P1 of PO1 has three matches: G1 on the detail band and the two P1 lines of G2 below it. P2
    // and the other two orders have none, and the P9 line of G2 prints nowhere because PO1 has no
    // such product.
    EXPECT_EQ(log.sequence(),
        (QStringList { "order.header", "detail", "moreGrn", "moreGrn", "detail", "order.header", "detail",
            "order.header", "detail" }));
    EXPECT_EQ(log.texts(kDetail, QStringLiteral("QGRNNO")), (QStringList { "G1", "", "", "" }));
    EXPECT_EQ(log.texts(QStringLiteral("moreGrn"), QStringLiteral("QGRNNO2")), (QStringList { "G2", "G2" }));
    EXPECT_EQ(log.texts(QStringLiteral("moreGrn"), QStringLiteral("QQTY2")), (QStringList { "2.0", "1.5" }));
    EXPECT_EQ(log.texts(kDetail, QStringLiteral("QQTY")).first(), QStringLiteral("2.5"));
    EXPECT_EQ(log.texts(kDetail, QStringLiteral("QDONO")).first(), QStringLiteral("RG1"));
    EXPECT_EQ(log.texts(kDetail, QStringLiteral("QSUPPDONO")).first(), QStringLiteral("DG1"));
    // 10 ordered less 6 received. The three matched quantities, 2.5, 2 and 1.5, add up to the same
    // 6.
    EXPECT_EQ(log.texts(kDetail, QStringLiteral("QTYBAL")).first(), QStringLiteral("4.00"));
    // The run date keeps the layout's picture.
    EXPECT_FALSE(log.bands().front().text(QStringLiteral("RPT_DATE")).isEmpty());

    // Also by the supplier's order number: the note with a blank own number matches.
    options.matchSupplierPo = true;
    log = run(POReportKind::GoodsReceived);
    // The third row is PO2, now showing G3. The first is PO1, which no longer shows G1, because G1
    // leaves the supplier's number blank.
    EXPECT_EQ(log.texts(kDetail, QStringLiteral("QGRNNO")), (QStringList { "", "", "G3", "" }));
}

TEST_F(PurchaseOrderReports, GoodsReceivedSelectsByAccountRangeAndOrderNumber)
{
    line(order("PO1", "S01", ymd(2024, 1, 5)), 1, "P1", "1", "0", "1");
    line(order("PO2", "S02", ymd(2024, 1, 6)), 1, "P1", "1", "0", "1");
    // An order without an account, which the blank range below must find.
    line(order("PO3", "", ymd(2024, 1, 7)), 1, "P1", "1", "0", "1");
    struct Case {
        bool accounts;
        const char *from;
        const char *to;
        bool one;
        const char *number;
        QStringList orders;
    };
    // A range whose start lies after its end selects nothing. A blank range means the blank
    // account, not every account, so it finds PO3. An order number that merely begins with "PO2"
    // must not be cut short to match it.
    const Case cases[] = {
        { true, "S02", "S02", false, "", { "PO2" } },
        { true, "S02", "S01", false, "", {} },
        { true, "", "", false, "", { "PO3" } },
        { false, "", "", true, "PO2", { "PO2" } },
        { false, "", "", true, "PO2XXXXXXXXXX", {} },
    };
    for (const Case &c : cases) {
        // Each pass sets all five selection options, so nothing carries over from the case before.
        options.selectedAccounts = c.accounts;
        options.account1 = QString::fromLatin1(c.from);
        options.account2 = QString::fromLatin1(c.to);
        options.selectedOrder = c.one;
        options.orderNo = QString::fromLatin1(c.number);
        // A case that expects no orders also expects the run to end as NoRecords.
        report::BandLog log = run(POReportKind::GoodsReceived,
            c.orders.isEmpty() ? report::RunResult::Status::NoRecords : report::RunResult::Status::Completed);
        EXPECT_EQ(log.texts(QStringLiteral("order.header"), QStringLiteral("PO_NO")), c.orders) << c.from << c.number;
    }
}

} // namespace
