// The sales-order analyses: the order summary builder, its prompt, the reports by vendor, the
// vendor/customer summary with its workbook and the order lines by sales person with invoices.
#include "data/checkopen.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/order.h"
#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/ori_sub.h"
#include "data/dictionary/tables/person.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/wfile03.h"
#include "data/excel.h"
#include "data/kmdata.h"
#include "data/sysoption.h"
#include "data/system.h"
#include "platform/abc/filemanager.h"
#include "platform/report/output.h"
#include "platform/report/run.h"
#include "platform/report/writer.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/process.h"
#include "platform/rt/tempfiles.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "reports/frame/reportframe.h"
#include "reports/kmrptb/kmrptb.h"
#include "reports/kmrptb/orders/ordersummary.h"
#include "reports/kmrptb/orders/salesorderprompt.h"
#include "reports/kmrptb/orders/soanalysis.h"
#include "sys/setallfilename.h"
#include "sysfixture.h"
#include "tests/support/reserveddocument.h"
#include "tests/platform/office/xlsxread.h"
#include "tests/reports/goldenpdf.h"
#include "tests/support/decimals.h"
#include "tests/sys/services/sentworkbook.h"

#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>

using namespace kmdata;

namespace
{

using testsupport::dec;

rt::Date ymd(int y, int m, int d)
{
    return rt::makeDate(y, m, d);
}

// The shared ground of the report cases: SetUp opens the order, invoice, company, product and
// person files, the helpers below insert rows through the record buffers of ctx, and criteria
// carries the selection that a test hands to a builder or a report. Tests change criteria, or the
// builder's copy of it, before running anything.
class SalesOrderAnalyses : public Installation
{
protected:
    // The company, data path and formats are set before SETALLFILENAME runs, and the files are
    // opened after it. A failed ASSERT here is fatal, so Google Test does not go on to the test
    // body with files that never opened.
    void SetUp() override
    {
        Installation::SetUp();
        KMRPTB_INIT(nullptr, nullptr);
        GV_CSYSTEM.KM.COMPANY = "00000001";
        GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
        GV_CSYSTEM.KM.COMNAME = "Palu Trading";
        GV_CSYSTEM.FM.DT = "@d6";
        GV_SYSOPTION.ORDERPROGRP.SOQTYDECPLACE = 0;
        GV_SYSOPTION.INVGRP.QTYDECPLACE = 0;
        SETALLFILENAME();
        for (abc::FileManager *fm :
            { &Access_ORDER(ctx), &Access_ORDITEM(ctx), &Access_ORI_SUB(ctx), &Access_COMPANY(ctx),
                &Access_PRODUCT(ctx), &Access_LETRANS(ctx), &Access_LETXSUB(ctx), &Access_PERSON(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*fm).ok());
        criteria.DATE1 = ymd(2024, 1, 1);
        criteria.DATE2 = ymd(2024, 1, 31);
        criteria.ACCCODE1 = QString();
        // A blank lower account and noUpperAccount() as the upper one leave the account range open
        // at both ends, so C001, C002 and the numeric 0042 are all selected. The prompt offers the
        // same pair as its default.
        criteria.ACCCODE2 = noUpperAccount();
        criteria.SELZEROAMOUNT = 1;
        // The flags are indexed by the order's SYSTEM6 for the type and SYSTEM7 for the status.
        // The first two types and the first four statuses are switched on, which covers the orders
        // of the fixture, since they keep type 0 and status 0.
        criteria.ORDERTYPE = { 1, 1, 0, 0, 0 };
        criteria.ORDERSTATUS = { 1, 1, 1, 1, 0 };
    }

    // Customers and vendors go into the same company file, so V01 is added here just as C001 is.
    // The ASSERT leaves only this helper when an insert fails: the calling test records the
    // failure but runs on.
    void account(const char *code, const char *name, const char *salesman = "ALI")
    {
        auto &com = COMPANY_RECORD(ctx);
        Access_COMPANY(ctx).PRIMEFIELDS();
        com.ACC_CODE = code;
        com.COMPANYNAME = name;
        com.SALESMAN = salesman;
        ASSERT_TRUE(Access_COMPANY(ctx).insert().ok());
    }
    void product(const char *code, const char *vendor, const char *desc, const char *longText = "")
    {
        auto &pro = PRODUCT_RECORD(ctx);
        Access_PRODUCT(ctx).PRIMEFIELDS();
        pro.PROD_CODE = code;
        pro.VEND_CODE = vendor;
        pro.DESC = desc;
        pro.DESC2 = longText;
        ASSERT_TRUE(Access_PRODUCT(ctx).insert().ok());
    }
    void person(const char *id, const char *name)
    {
        auto &per = PERSON_RECORD(ctx);
        Access_PERSON(ctx).PRIMEFIELDS();
        per.ID_NO = id;
        per.NAME = name;
        ASSERT_TRUE(Access_PERSON(ctx).insert().ok());
    }
    // The values are given by position, so the order of the fields matters to the callers: the 2.5
    // of { "SO004", "C002", date, "", "N", 0, 0, "2.5" } reaches rate only because it stands
    // eighth. What is left out gives an undelivered sales order of type 0 and status 0 at rate 1.
    struct Order {
        const char *number;
        const char *account;
        rt::Date date;
        const char *po = "";
        const char *complete = "N";
        int type = 0;
        int status = 0;
        const char *rate = "1";
        const char *module = "ORD";
    };
    // Returns the transaction number that line() needs to attach items. The numbers count up from
    // 1 within a test, so the first order of orders() is transaction 1, which the queue test
    // relies on when it asks for itemDescription(1, 1). The inserted order also stays in the ORDER
    // buffer.
    int order(const Order &o)
    {
        auto &ord = ORDER_RECORD(ctx);
        Access_ORDER(ctx).PRIMEFIELDS();
        ord.TRAN_NO = rt::Decimal(++m_tran);
        ord.SALES_NO = o.number;
        ord.ACC_CODE = o.account;
        ord.SALES_DT = o.date;
        ord.PO_NO = o.po;
        ord.COMPLETE = o.complete;
        ord.SYSTEM6 = rt::Decimal(o.type);
        ord.SYSTEM7 = rt::Decimal(o.status);
        ord.EX_RATE = dec(o.rate);
        ord.SRC_MODULE = o.module;
        // Year and period are the same whatever the order's date. An order of 1 February therefore
        // also sits in period 1, and a test that sees it left out knows that SALES_DT decided.
        ord.YEAR = 2024;
        ord.PERIOD = 1;
        // ASSERT cannot be used in a function that returns a value, so a failed insert is reported
        // with the order number and the test continues.
        EXPECT_TRUE(Access_ORDER(ctx).insert().ok()) << o.number;
        return m_tran;
    }
    // Quantities and amounts are texts that dec() turns into decimals, which keeps values such as
    // 1.5 and 3.333 exact. A requested date of 0 means that the line has none.
    struct Line {
        int num;
        const char *product;
        const char *qnty;
        const char *delivered;
        const char *extended;
        const char *detail = nullptr;
        rt::Date requested = 0;
        const char *desc = nullptr;
    };
    void line(int tran, const Line &l)
    {
        auto &ori = ORDITEM_RECORD(ctx);
        Access_ORDITEM(ctx).PRIMEFIELDS();
        ori.TRAN_NO = rt::Decimal(tran);
        ori.NUM = static_cast<std::int16_t>(l.num);
        ori.PROD_CODE = l.product;
        ori.DESC = l.desc ? l.desc : l.product;
        ori.QNTY = dec(l.qnty);
        ori.QNTY_DEL = dec(l.delivered);
        ori.EXTENDED = dec(l.extended);
        // The price stays 1 and is not meant to agree with the amount: 10 of P1 on SO001 carry
        // 100. Expected amounts in the tests therefore follow EXTENDED, not quantity times price.
        ori.PRICE = dec("1");
        EXPECT_TRUE(Access_ORDITEM(ctx).insert().ok());
        // The extra record is written only for a line with a detail text or a requested date, so
        // the reports also meet lines that have no ORI_SUB record. It shares TRAN_NO and NUM with
        // its order line, and both must match for the two to be joined.
        if (l.detail || l.requested) {
            auto &ois = ORI_SUB_RECORD(ctx);
            Access_ORI_SUB(ctx).PRIMEFIELDS();
            ois.TRAN_NO = rt::Decimal(tran);
            ois.NUM = static_cast<std::int16_t>(l.num);
            ois.DESC2 = l.detail ? l.detail : "";
            ois.SYSTEM4 = l.requested;
            EXPECT_TRUE(Access_ORI_SUB(ctx).insert().ok());
        }
    }
    struct InvoiceLine {
        const char *product;
        const char *qnty;
        const char *amount;
    };
    // Writes one LETRANS header and a LETXSUB row per line, tied together by TRAN_NO, while
    // SALES_NO names the order being invoiced. The module argument lets a test add a document that
    // must not count as an invoice.
    void invoice(const char *number, const char *account, const char *order, std::initializer_list<InvoiceLine> lines,
        const char *module = "ARB")
    {
        auto &let = LETRANS_RECORD(ctx);
        Access_LETRANS(ctx).PRIMEFIELDS();
        let.TRAN_NO = ++m_invoiceTran;
        let.SRC_MODULE = module;
        let.DOC_NO = number;
        let.ACC_CODE = account;
        // Each invoice is dated 1 February, after the January range of the criteria. The sales
        // person report still prints them, so invoices are found through their order and not by
        // their own date.
        let.DOC_DATE = ymd(2024, 2, 1);
        let.SALES_NO = order;
        ASSERT_TRUE(Access_LETRANS(ctx).insert().ok());
        int item = 11;
        for (const InvoiceLine &l : lines) {
            auto &les = LETXSUB_RECORD(ctx);
            Access_LETXSUB(ctx).PRIMEFIELDS();
            les.TRAN_NO = m_invoiceTran;
            les.ITEMNO = static_cast<std::int16_t>(item++);
            les.PROD_CODE = l.product;
            les.DESC = l.product;
            les.QNTY = dec(l.qnty);
            les.AMOUNT = dec(l.amount);
            ASSERT_TRUE(Access_LETXSUB(ctx).insert().ok());
        }
    }

    // The fixture of the report cases: two vendors, a product without one, two customers.
    void orders()
    {
        account("C001", "Alpha Trading");
        account("C002", "Beta Store", "BOB");
        account("V01", "Vendor One");
        account("V02", "Vendor Two");
        product("P1", "V01", "Pump", "Pump, long text");
        product("P2", "V02", "Valve");
        product("P3", "", "Loose part");
        // The five lines below add up to a quantity of 10 + 4 + 5 + 1.5 + 2 = 22.5 and an amount
        // of 100 + 40 + 55 + 15 + 20 = 230. Both totals are expected further down, so a changed
        // line here changes several tests.
        const int o1 = order({ "SO001", "C001", ymd(2024, 1, 5), "A" });
        line(o1, { 1, "P1", "10", "10", "100", "First line detail" });
        line(o1, { 2, "P2", "4", "1", "40", nullptr, ymd(2024, 3, 1) });
        const int o2 = order({ "SO002", "C001", ymd(2024, 1, 20), "B" });
        line(o2, { 1, "P1", "5", "2", "55", nullptr, ymd(2024, 2, 1) });
        line(o2, { 2, "P3", "1.5", "0", "15" });
        // SO003 lies on the last day of the range, which shows that DATE2 itself is included. Its
        // line has 3 delivered of 2 ordered and supplies the negative balance of -1.
        const int o3 = order({ "SO003", "C002", ymd(2024, 1, 31), "C" });
        line(o3, { 1, "P2", "2", "3", "20", nullptr, ymd(2024, 2, 15) });
    }

    // Hands out a builder that is ready to run: initialised, files open, criteria copied in.
    // Because the criteria are copied, a test can change the builder's own fields without touching
    // the fixture. With wfile 0 the lines land in HEADERQ, with 1 they go to the work table.
    std::unique_ptr<CORDERSUMMARY> builder(std::uint8_t wfile = 0)
    {
        auto b = std::make_unique<CORDERSUMMARY>(ctx);
        b->INIT();
        EXPECT_EQ(b->OPENFILES(), 0);
        copyCriteria(criteria, *b);
        b->USEWFILE = wfile;
        return b;
    }
    // Reduces the queue to order/product keys in queue order, so one comparison checks the
    // selection, the sequence and any repeated lines.
    QStringList headerLines(CORDERSUMMARY &b)
    {
        QStringList out;
        for (const SOHeaderRow &r : b.HEADERQ)
            out << r.SALES_NO + u'/' + r.I_PROD_CODE;
        return out;
    }

    SALESORDERCRITERIA criteria;

private:
    // Google Test makes a new fixture object for each test, so both counters start again at 0.
    // Orders and invoices are numbered apart because they live in different files.
    int m_tran = 0;
    int m_invoiceTran = 0;
};

TEST_F(SalesOrderAnalyses, TheOrderFilterTakesItsTestsInOrder)
{
    auto b = builder();
    // The account range is C001 to C005 with both ends included: C005 passes and C006 does not.
    b->ACCCODE1 = QStringLiteral("C001");
    b->ACCCODE2 = QStringLiteral("C005");
    ORDER_Record &ord = ORDER_RECORD(ctx);
    // FILTERORDER judges the order in the record buffer, so the cases need no inserted rows. A
    // result of 0 keeps the order and 1 leaves it out. Flags not listed in a row are zero, as { 1,
    // 1 } fills only the first two of five.
    const struct {
        const char *module;
        const char *complete;
        int tranType;
        const char *account;
        int type;
        int status;
        std::array<std::int32_t, 5> types;
        std::array<std::int32_t, 5> statuses;
        int out;
    } cases[] = {
        { "ORD", "N", 0, "C001", 0, 0, { 1, 1 }, { 1, 1, 1, 1 }, 0 },
        { "QUO", "N", 0, "C001", 0, 0, { 1, 1 }, { 1, 1, 1, 1 }, 1 }, // not a sales order
        { "ORD", "Y", 1, "C001", 0, 0, { 1, 1 }, { 1, 1, 1, 1 }, 0 },
        { "ORD", "N", 1, "C001", 0, 0, { 1, 1 }, { 1, 1, 1, 1 }, 1 },
        { "ORD", "N", 2, "C001", 0, 0, { 1, 1 }, { 1, 1, 1, 1 }, 0 },
        { "ORD", "Y", 2, "C001", 0, 0, { 1, 1 }, { 1, 1, 1, 1 }, 1 },
        { "ORD", "", 1, "C001", 0, 0, { 1, 1 }, { 1, 1, 1, 1 }, 1 }, // blank: neither delivered state
        { "ORD", "", 2, "C001", 0, 0, { 1, 1 }, { 1, 1, 1, 1 }, 1 },
        { "ORD", "", 0, "C001", 0, 0, { 1, 1 }, { 1, 1, 1, 1 }, 0 },
        { "ORD", "N", 0, "C006", 0, 0, { 1, 1 }, { 1, 1, 1, 1 }, 1 }, // after the range
        { "ORD", "N", 0, "C005", 0, 0, { 1, 1 }, { 1, 1, 1, 1 }, 0 }, // the last account
        { "ORD", "N", 0, "C001", 0, 0, { 0, 1 }, { 1, 1, 1, 1 }, 1 }, // production off
        { "ORD", "N", 0, "C001", 1, 0, { 1, 0 }, { 1, 1, 1, 1 }, 1 }, // sample off
        { "ORD", "N", 0, "C001", 5, 0, { 0, 0 }, { 1, 1, 1, 1 }, 0 }, // another type passes
        { "ORD", "N", 0, "C001", 0, 2, { 1, 1 }, { 1, 1, 0, 1 }, 1 }, // cancelled off
        { "ORD", "N", 0, "C001", 0, 3, { 1, 1 }, { 1, 1, 1, 0 }, 1 },
        { "ORD", "N", 0, "C001", 0, 4, { 1, 1 }, { 0, 0, 0, 0 }, 0 }, // another status passes
    };
    int n = 0;
    for (const auto &c : cases) {
        // The buffer is shared by all the cases, so it is cleared first and each case sees only
        // the fields set below.
        Access_ORDER(ctx).clearBuffer();
        ord.SRC_MODULE = c.module;
        ord.COMPLETE = c.complete;
        ord.ACC_CODE = c.account;
        ord.SYSTEM6 = rt::Decimal(c.type);
        ord.SYSTEM7 = rt::Decimal(c.status);
        // TRANTYPE 0 takes orders whatever their COMPLETE says, 1 only those with Y and 2 only
        // those with N. A blank COMPLETE is therefore kept under 0 and left out under both 1 and
        // 2.
        b->TRANTYPE = static_cast<std::uint8_t>(c.tranType);
        b->ORDERTYPE = c.types;
        b->ORDERSTATUS = c.statuses;
        EXPECT_EQ(b->FILTERORDER(), c.out) << "case " << n;
        ++n;
    }
}

TEST_F(SalesOrderAnalyses, TheQueueTakesTheSelectedLinesOfTheDatesAndConvertsTheirAmounts)
{
    orders();
    order({ "SO000", "C001", ymd(2023, 12, 31), "X0" }); // before the first date
    const int late = order({ "SO009", "C001", ymd(2024, 2, 1), "X9" });
    line(late, { 1, "P1", "1", "0", "10" });
    // The rate of 2.5 makes the conversion visible: 3.333 becomes 8.3325 and is held as 8.33. The
    // first line has amount 0 and is kept only while SELZEROAMOUNT is 1.
    const int zero = order({ "SO004", "C002", ymd(2024, 1, 31), "", "N", 0, 0, "2.5" });
    line(zero, { 1, "P1", "1", "0", "0" });
    line(zero, { 2, "P1", "3", "0", "3.333" });
    auto b = builder();
    ASSERT_EQ(b->BUILDHEADERQ(), 0);
    EXPECT_EQ(headerLines(*b),
        (QStringList { "SO001/P1", "SO001/P2", "SO002/P1", "SO002/P3", "SO003/P2", "SO004/P1", "SO004/P1" }));
    // The amount in the home currency, rounded to cents; the product's vendor beside it.
    EXPECT_EQ(b->HEADERQ[6].I_EXTENDED.toString(2), QStringLiteral("8.33"));
    EXPECT_EQ(b->HEADERQ[0].VENDOR_CODE, QStringLiteral("V01"));
    EXPECT_EQ(b->HEADERQ[3].VENDOR_CODE, QString());
    EXPECT_EQ(b->HEADERQ[0].PO_NO, QStringLiteral("A"));
    EXPECT_EQ(b->itemDescription(1, 1), QStringLiteral("First line detail"));
    EXPECT_EQ(b->itemDescription(1, 2), QString());

    // Zero amounts left out, a product range, one vendor.
    b = builder();
    // Each narrowing removes something here: the zero amount takes out the first line of SO004,
    // the product range takes out P3, and the vendor takes out P2, which lies inside the range but
    // belongs to V02.
    b->SELZEROAMOUNT = 0;
    b->SELPROD = 1;
    b->PRODCODE1 = QStringLiteral("P1");
    b->PRODCODE2 = QStringLiteral("P2");
    b->SELVENDOR = 1;
    b->VENDOR1 = QStringLiteral("V01");
    ASSERT_EQ(b->BUILDHEADERQ(), 0);
    EXPECT_EQ(headerLines(*b), (QStringList { "SO001/P1", "SO002/P1", "SO004/P1" }));
}

TEST_F(SalesOrderAnalyses, TheSummaryCountsAnOrderOncePerRowAndSumsMonthsWithTheirTotal)
{
    // The queue is filled by hand, so BUILDSUMMARY is tested without opening a file. The month
    // texts must be set first, because an order date is matched to one of these twelve to find its
    // slot.
    CORDERSUMMARY b(ctx);
    b.INIT();
    b.MTH_STR = { "2024/01", "2024/02", "2024/03", "2024/04", "2024/05", "2024/06", "2024/07", "2024/08", "2024/09",
        "2024/10", "2024/11", "2024/12" };
    const auto row = [](const char *order, const char *vendor, const char *account, rt::Date date, const char *amount,
                         const char *qnty) {
        SOHeaderRow r;
        r.SALES_NO = order;
        r.VENDOR_CODE = vendor;
        r.ACC_CODE = account;
        r.SALES_DT = date;
        r.I_EXTENDED = dec(amount);
        r.I_QNTY = dec(qnty);
        r.I_QNTY_DEL = dec("1");
        return r;
    };
    b.HEADERQ
        = { row("SO1", "V02", "C1", ymd(2024, 1, 5), "10", "1"), row("SO1", "V02", "C1", ymd(2024, 1, 5), "20", "2"),
              row("SO2", "V02", "C1", ymd(2024, 3, 5), "5", "1"), row("SO3", "V01", "C2", ymd(2023, 12, 5), "7", "4") };
    // Grouping by vendor and then account turns the four lines into two rows, V02 with C1 and V01
    // with C2. V02 comes first only because its lines stand first in the queue.
    b.BUILDSUMMARY(99, kSoVendorCode, kSoAccCode, kSoNone);
    // The sums in the order they were met: the report prints them by its own key.
    ASSERT_EQ(b.SOSUMQ.size(), 2u);
    const SOSumRow &v2 = b.SOSUMQ[0];
    const SOSumRow &v1 = b.SOSUMQ[1];
    EXPECT_EQ(v2.FIELD1, QStringLiteral("V02"));
    EXPECT_EQ(v1.FIELD1, QStringLiteral("V01"));
    // December 2023 is not among the twelve: in the sums, in no month.
    EXPECT_EQ(v1.AMOUNT.toString(2), QStringLiteral("7.00"));
    EXPECT_TRUE(v1.AMT_MONTH[12].isZero());
    EXPECT_EQ(v1.RECCOUNT, 1);
    // Slot 12 totals the twelve months and not the whole row. An order outside them is in RECCOUNT
    // and AMOUNT but leaves slot 12 at zero.
    EXPECT_EQ(v1.RECCOUNTMTH[12], 0);
    // Two lines of SO1 count once; SO2 once more.
    EXPECT_EQ(v2.RECCOUNT, 2);
    EXPECT_EQ(v2.RECCOUNTMTH[0], 1);
    EXPECT_EQ(v2.RECCOUNTMTH[2], 1);
    EXPECT_EQ(v2.RECCOUNTMTH[12], 2);
    EXPECT_EQ(v2.AMT_MONTH[0].toString(2), QStringLiteral("30.00"));
    EXPECT_EQ(v2.AMT_MONTH[12].toString(2), QStringLiteral("35.00"));
    // V02 has quantities 1 + 2 + 1 = 4 and a delivered quantity of 1 on each of its three lines.
    // Quantities add up per line, while the order count skips the second line of SO1.
    EXPECT_EQ(v2.QNTY_MONTH[12].toString(0), QStringLiteral("4"));
    EXPECT_EQ(v2.QNTY_DEL.toString(0), QStringLiteral("3"));
    // The grand totals run on over a second summary; another mode sums everything into one row.
    b.BUILDSUMMARY(0, kSoVendorCode, kSoAccCode, kSoNone);
    // The rows are replaced by each call but the grand totals are not reset. One pass gives 10 +
    // 20 + 5 + 7 = 42 and a quantity of 8, so after two passes they stand at 84 and 16. Code that
    // builds twice on one object must allow for this.
    ASSERT_EQ(b.SOSUMQ.size(), 1u);
    EXPECT_EQ(b.SOSUMQ[0].RECCOUNT, 3);
    EXPECT_EQ(b.TOT_AMOUNT.toString(2), QStringLiteral("84.00"));
    EXPECT_EQ(b.TOT_QTY.toString(0), QStringLiteral("16"));
}

TEST_F(SalesOrderAnalyses, InvoiceLinesOfAnOrderAreLoadedOnceAndHeldByDescendingOrderNumber)
{
    account("C001", "Alpha Trading");
    invoice("IV1", "C001", "SO001", { { "P1", "4", "40" }, { "P2", "1", "10" } });
    invoice("IV2", "C001", "SO002", { { "P1", "2", "20" } });
    invoice("IV3", "C001", "SO001", { { "P1", "9", "90" } }, "ACN"); // not an invoice
    const int o1 = order({ "SO001", "C001", ymd(2024, 1, 5), "A" });
    const int o2 = order({ "SO002", "C001", ymd(2024, 1, 6), "B" });
    auto b = builder();
    b->PROCESSINVOICE = 1;
    // LOADINVOICEITEMS works for the order that is current in the ORDER buffer, so the order is
    // fetched by its transaction number before each call.
    const auto load = [&](int tran) {
        ORDER_RECORD(ctx).TRAN_NO = rt::Decimal(tran);
        ASSERT_TRUE(Access_ORDER(ctx).fetch("TRAN_NO_KEY").ok());
        b->LOADINVOICEITEMS();
    };
    load(o1);
    // The second load of the same order must add nothing. The queue stays at the two lines of IV1,
    // and IV3 is absent because its module is ACN.
    load(o1);
    ASSERT_EQ(b->SOINVOICEITEMQ.size(), 2u);
    load(o2);
    QStringList got;
    for (const SOInvoiceItemRow &r : b->SOINVOICEITEMQ)
        got << r.SALES_NO + u'/' + r.INVOICENO + u'/' + r.PROD_CODE + u'/' + r.QNTY.toString(0);
    // SO002 was loaded last and still stands ahead of SO001, so its rows are placed by order
    // number and not appended. Within SO001 the lines keep their order, P1 before P2.
    EXPECT_EQ(got, (QStringList { "SO002/IV2/P1/2", "SO001/IV1/P1/4", "SO001/IV1/P2/1" }));
}

TEST_F(SalesOrderAnalyses, TheWorkTableRowsCarryTheOrderLineAndItsExtraRecord)
{
    orders();
    auto b = builder(1);
    // The work table gets a fresh name before the build, so that the count of 5 below covers only
    // the rows written by this run.
    ctx.useFreshWorkName(WFILE03::info());
    report::Progress progress;
    report::RunContext run(progress);
    ASSERT_EQ(b->BUILDHEADERQ(&run), 0);
    EXPECT_TRUE(b->HEADERQ.empty());
    abc::FileManager &work = Access_WFILE03(ctx);
    std::int64_t count = 0;
    ASSERT_TRUE(work.records(count).ok());
    ASSERT_EQ(count, 5);
    FileOrderRows rows;
    rows.reset(&work, count);
    const WFILE03_Record &w = WFILE03_RECORD(ctx);
    ASSERT_TRUE(rows.next());
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(w.BILL_CODE.str(), QStringLiteral("SO001"));
    EXPECT_EQ(w.NUM, 2);
    EXPECT_EQ(w.VENDOR_CODE.str(), QStringLiteral("V02"));
    EXPECT_EQ(w.REQDELIVERYDATE, ymd(2024, 3, 1));
    EXPECT_EQ(w.COMPANYNAME.str(), QStringLiteral("Alpha Trading"));
    EXPECT_EQ(w.SALESMAN.str(), QStringLiteral("ALI"));
    EXPECT_EQ(w.PO_NO.str(), QStringLiteral("A"));
    // QNTY2 holds the delivered quantity: 1 of the 4 ordered.
    EXPECT_EQ(w.QNTY2.value().toString(0), QStringLiteral("1"));
    run.cleanup();
}

TEST_F(SalesOrderAnalyses, VendorReportsGroupByVendorWithBlankVendorsFirstAndCompanyReadOncePerCode)
{
    orders();
    // Three decimals are needed to see the half unit of P3 as 1.500. With the fixture's setting of
    // 0 the same line prints as 2.
    GV_SYSOPTION.ORDERPROGRP.SOQTYDECPLACE = 3;
    SalesOrderVendorReport report(SOVendorKind::Product, criteria);
    report::BandLog log;
    report::Progress progress;
    ASSERT_EQ(report::runReport(report, progress, &log).status, report::RunResult::Status::Completed);
    EXPECT_EQ(
        log.texts(QStringLiteral("vendor.header"), QStringLiteral("VENDOR_CODE")), (QStringList { "", "V01", "V02" }));
    EXPECT_EQ(log.texts(QStringLiteral("vendor.header"), QStringLiteral("VEND_NAME")),
        (QStringList { "", "Vendor One", "Vendor Two" }));
    // The lines come out by vendor: P3 with no vendor, then the two P1 lines of V01, then the two
    // P2 lines of V02.
    EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("QNTY")),
        (QStringList { "1.500", "10.000", "5.000", "4.000", "2.000" }));
    // Delivered above ordered: a negative balance.
    EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("UNDELIVER")).last(), QStringLiteral("-1.000"));
    // One read each for V01 and V02, although both have two lines. The blank vendor costs no read.
    EXPECT_EQ(report.companyReads(), 2);
    const std::vector<report::PrintedBand> totals = log.printed(QStringLiteral("reportFooter"));
    ASSERT_EQ(totals.size(), 1u);
    // The texts of the band are taken as a plain list, so the test asks only that the total
    // quantity of 22.500 stands somewhere in the report footer.
    QStringList footer = totals[0].texts.values();
    EXPECT_TRUE(footer.contains(QStringLiteral("22.500"))) << footer.join(u'|').toStdString();
    EXPECT_EQ(log.printed(QStringLiteral("pageHeader")).at(0).text(QStringLiteral("RPT_TITLE")),
        QStringLiteral("SALES ORDER BY VENDOR/PRODUCT"));
}

// A new order another workstation's form holds counts nowhere, whatever lines it may show, until
// its OK; then it counts as any other.
TEST_F(SalesOrderAnalyses, ANewOrderAnotherFormIsTypingCountsOnlyOnceItsOkHasRun)
{
    orders();
    order({ "SO004", "C002", ymd(2024, 1, 10) });
    // order() leaves the inserted record in the ORDER buffer, so its transaction number can be
    // read there. The reservation on the next line is made while the buffer still holds this
    // order, so nothing that moves the buffer may come between.
    const int typed = int(ORDER_RECORD(ctx).TRAN_NO.value().toLongLong());
    testsupport::ReservedDocument typing(ctx, Access_ORDER(ctx));
    line(typed, { 1, "P3", "7", "0", "70" });
    // Runs a complete new report on each call, so the two results differ only through what
    // typing.save() changed.
    const auto counted = [&] {
        SalesOrderVendorReport report(SOVendorKind::Product, criteria);
        report::BandLog log;
        report::Progress progress;
        EXPECT_EQ(report::runReport(report, progress, &log).status, report::RunResult::Status::Completed);
        return log.texts(QStringLiteral("detail"), QStringLiteral("QNTY"));
    };
    // The line of 7 is already in the item file at this point and is still missing from the list.
    // The first 2 is the 1.5 of P3, printed without decimals.
    EXPECT_EQ(counted(), (QStringList { "2", "10", "5", "4", "2" }));
    typing.save();
    // Once saved, the 7 appears among the P3 lines of the blank vendor, ahead of the 1.5 from
    // SO002. The other rows keep their places.
    EXPECT_EQ(counted(), (QStringList { "7", "2", "10", "5", "4", "2" }));
}

TEST_F(SalesOrderAnalyses, TheRequestedDateReportSortsWithinAVendorAndTheCustomerReportPrintsDetailTexts)
{
    orders();
    SalesOrderVendorReport dated(SOVendorKind::ReqDelDate, criteria);
    report::BandLog log;
    report::Progress progress;
    ASSERT_EQ(report::runReport(dated, progress, &log).status, report::RunResult::Status::Completed);
    // V01: SO001 without a date first, then SO002's; V02 by date as well.
    EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("BILL_CODE")),
        (QStringList { "SO002", "SO001", "SO002", "SO003", "SO001" }));
    // Row 3 is the first line of V02: SO003 is requested for 15 February and so precedes SO001
    // with 1 March, although its order is later.
    EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("CUST_NAME")).at(3), QStringLiteral("Beta Store"));

    // The criteria are changed only now, after the dated report has run, so the two text options
    // apply just to the customer report built below.
    criteria.PRTPRODDETAILDESC = 1;
    criteria.PRTTRANITEMDETAILDESC = 1;
    SalesOrderVendorReport customers(SOVendorKind::ProductCustomer, criteria);
    report::BandLog log2;
    report::Progress progress2;
    ASSERT_EQ(report::runReport(customers, progress2, &log2).status, report::RunResult::Status::Completed);
    // A product without long text still prints its header with an empty text. The item detail band
    // is different: it prints only for the one line that has a text.
    EXPECT_EQ(log2.texts(QStringLiteral("product.header"), QStringLiteral("PRO_DESC2")),
        (QStringList { "", "Pump, long text", "" }));
    EXPECT_EQ(log2.texts(QStringLiteral("itemDetail"), QStringLiteral("ITEMDETAILDESC")),
        (QStringList { "First line detail" }));
    EXPECT_EQ(log2.texts(QStringLiteral("product.footer"), QStringLiteral("AMOUNT")).size(), 3);
}

TEST_F(SalesOrderAnalyses, PurchaseOrderListsMarkUndeliveredLinesAndAreCutAt200)
{
    // The list needs nothing but queue rows, so no files are used. Order A is fully delivered with
    // 3 of 3 and stays plain, while B has 1 of 3 delivered and gets the # mark.
    std::vector<SOHeaderRow> lines(2);
    lines[0].ACC_CODE = lines[1].ACC_CODE = QStringLiteral("C1");
    lines[0].I_PROD_CODE = lines[1].I_PROD_CODE = QStringLiteral("P1");
    lines[0].PO_NO = QStringLiteral("A");
    lines[0].I_QNTY = lines[0].I_QNTY_DEL = dec("3");
    lines[1].PO_NO = QStringLiteral("B");
    lines[1].I_QNTY = dec("3");
    lines[1].I_QNTY_DEL = dec("1");
    SOPurchaseOrders two(lines);
    EXPECT_EQ(two.list(QStringLiteral("C1"), QStringLiteral("P1"), QStringLiteral("\r\n")), QStringLiteral("A\r\nB#"));
    EXPECT_EQ(two.list(QStringLiteral("C1"), QStringLiteral("P1"), QStringLiteral("/")), QStringLiteral("A/B#"));
    EXPECT_EQ(two.list(QStringLiteral("C2"), QStringLiteral("P1"), QStringLiteral("/")), QString());

    // Thirty copies of a 15-character number come to 450 characters before any separator, well
    // past the limit. The result is exactly 200 characters, so the cut counts characters and can
    // fall inside a number. It also shows that equal numbers are not merged.
    std::vector<SOHeaderRow> many(30, lines[0]);
    for (SOHeaderRow &r : many)
        r.PO_NO = QStringLiteral("PO-123456789012");
    SOPurchaseOrders cut(many);
    EXPECT_EQ(cut.list(QStringLiteral("C1"), QStringLiteral("P1"), QStringLiteral("\r\n")).size(), 200);

    // The amounts are split in proportion to the quantities: 10 × 4 / 3 gives 13.33 delivered and
    // 10 × (3 - 4) / 3 gives -3.33 on back order. An over-delivery thus makes the back order
    // negative instead of stopping at zero.
    SOSummaryLine line;
    line.sum.QNTY = dec("3");
    line.sum.QNTY_DEL = dec("4");
    line.sum.AMOUNT = dec("10");
    soSummaryAmounts(line);
    EXPECT_EQ(line.undelivered.toString(0), QStringLiteral("-1"));
    EXPECT_EQ(line.deliveredAmount.toString(2), QStringLiteral("13.33"));
    EXPECT_EQ(line.backOrderAmount.toString(2), QStringLiteral("-3.33"));
    // With nothing ordered there is no quantity to divide by, so both amounts must come out as
    // zero even though 4 are still shown as delivered.
    line.sum.QNTY = rt::Decimal();
    soSummaryAmounts(line);
    EXPECT_TRUE(line.deliveredAmount.isZero());
    EXPECT_TRUE(line.backOrderAmount.isZero());
}

TEST_F(SalesOrderAnalyses, TheVendorCustomerSummaryPrintsItsLinesAndWritesTheWorkbookFirst)
{
    orders();
    // An account made only of digits checks two things: it sorts as text, ahead of C001, and the
    // workbook must keep its leading zeros.
    account("0042", "Numeric Co");
    const int o4 = order({ "SO004", "0042", ymd(2024, 1, 10), "00777" });
    line(o4, { 1, "P2", "2", "0", "30" });
    criteria.SENDEXCEL = 1;
    CVQXEXCEL excel;
    excel.INIT();
    // The workbook object is passed in, so the test keeps hold of it and can save it to a file of
    // its own after the run.
    SalesOrderSummaryReport report(criteria, &excel);
    report::BandLog log;
    report::Progress progress;
    ASSERT_EQ(report::runReport(report, progress, &log).status, report::RunResult::Status::Completed);
    // Met as V01/C001/P1, V02/C001/P2, /C001/P3, V02/C002/P2, V02/0042/P2: printed by vendor, customer
    // and product as written; V02 has three customers, each under its own header and total.
    QStringList printed;
    QString vendor, customer;
    // The bands are walked in print order, and each header's text is remembered until the next
    // one. Every detail line is thus paired with the headers it was printed under, which a list of
    // the details alone would not show.
    for (const report::PrintedBand &band : log.bands()) {
        if (band.band == u"vendor.header")
            vendor = band.text(QStringLiteral("FIELD1"));
        else if (band.band == u"customer.header")
            customer = band.text(QStringLiteral("FIELD2"));
        else if (band.band == u"detail")
            printed << vendor + u'/' + customer + u'/' + band.text(QStringLiteral("FIELD3"));
    }
    EXPECT_EQ(printed, (QStringList { "/C001/P3", "V01/C001/P1", "V02/0042/P2", "V02/C001/P2", "V02/C002/P2" }));
    EXPECT_EQ(log.count(QStringLiteral("vendor.header")), 3);
    // Customer headers belong to a vendor: C001 is counted three times, once under each vendor
    // group, and V02 adds 0042 and C002, which makes five.
    EXPECT_EQ(log.count(QStringLiteral("customer.header")), 5);
    // On paper the purchase orders are separated by line breaks. The same list is written to the
    // workbook with a slash, as cell G6 shows below.
    EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("PO_NO")).at(1), QStringLiteral("A\r\nB#"));
    const std::vector<report::PrintedBand> rows = log.printed(QStringLiteral("detail"));
    // P1 of C001: 15 ordered, 12 delivered, 155.00: 124.00 delivered, 31.00 on back order.
    EXPECT_EQ(rows[1].text(QStringLiteral("DELIVERED_AMT")).trimmed(), QStringLiteral("124.00"));
    EXPECT_EQ(rows[1].text(QStringLiteral("BACKORDER_AMT")).trimmed(), QStringLiteral("31.00"));
    EXPECT_EQ(rows[1].text(QStringLiteral("PRO_DESC")), QStringLiteral("Pump"));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("summary.xlsx"));
    excel.SAVEAS(file);
    const xlsxread::Sheet sheet = xlsxread::sheet(file);
    ASSERT_TRUE(sheet.ok);
    // Titles stand in row 4 and the lines follow from row 5 in printed order, so row 6 is V01 and
    // row 7 is customer 0042 of V02. Quantities and amounts are expected as real numbers, 155 and
    // not 155.00, while codes must be texts.
    const struct {
        const char *ref;
        const char *value;
        bool number;
    } cells[] = {
        { "A1", "Palu Trading", false },
        { "A2", "Sales Order By Vendor/Customer/Product01/01/2024 to 31/01/2024", false },
        { "A4", "Vendor", false },
        { "M4", "Back Order Amount", false },
        { "E5", "P3", false },
        { "A6", "V01", false },
        { "B6", "Vendor One", false },
        { "G6", "A/B#", false },
        { "H6", "15", true },
        { "I6", "155", true },
        { "L6", "124", true },
        { "M6", "31", true },
        { "C7", "0042", false }, // a numeric code stays a text
        { "G7", "00777#", false },
    };
    for (const auto &c : cells) {
        const auto it = sheet.cells.find(QString::fromLatin1(c.ref));
        ASSERT_NE(it, sheet.cells.end()) << c.ref;
        // The cell type is compared as well as the value, because a code stored as a number or an
        // amount stored as a text could otherwise pass unnoticed.
        EXPECT_EQ(it->second.type == u"n", c.number) << c.ref;
        EXPECT_EQ(it->second.value, QString::fromLatin1(c.value)) << c.ref;
    }
    EXPECT_TRUE(sheet.widths.count(1));
    EXPECT_FALSE(sheet.widths.count(7));
}

TEST_F(SalesOrderAnalyses, NothingSelectedStillWritesTheWorkbookTitles)
{
    // orders() is not called, so there is nothing to select and the run ends with NoRecords. The
    // workbook must still hold its heading in row 2 and the column titles in row 4, with row 5
    // empty.
    criteria.SENDEXCEL = 1;
    CVQXEXCEL excel;
    excel.INIT();
    SalesOrderSummaryReport report(criteria, &excel);
    report::Progress progress;
    EXPECT_EQ(report::runReport(report, progress).status, report::RunResult::Status::NoRecords);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("empty.xlsx"));
    excel.SAVEAS(file);
    const xlsxread::Sheet sheet = xlsxread::sheet(file);
    ASSERT_TRUE(sheet.ok);
    EXPECT_TRUE(sheet.cells.count(QStringLiteral("A2")));
    EXPECT_TRUE(sheet.cells.count(QStringLiteral("G4")));
    EXPECT_FALSE(sheet.cells.count(QStringLiteral("A5")));
}

TEST_F(SalesOrderAnalyses, SendToExcelHandsTheWorkbookToTheDesktop)
{
    orders();
    criteria.SENDEXCEL = 1;
    const QString file = fileHandedToDesktop([this] {
        // No workbook object is passed this time, so the report has to make its own and hand the
        // file over. The helper returns the path of that file, which is then read back.
        SalesOrderSummaryReport report(criteria);
        report::Progress progress;
        EXPECT_EQ(report::runReport(report, progress).status, report::RunResult::Status::Completed);
    });
    ASSERT_FALSE(file.isEmpty());
    const xlsxread::Sheet sheet = xlsxread::sheet(file);
    ASSERT_TRUE(sheet.ok);
    EXPECT_EQ(sheet.cells.at(QStringLiteral("A4")).value, QStringLiteral("Vendor"));
    // Row 8 is the fourth and last line, V02 with C002 and P2, so the file was handed over with
    // all its lines written.
    EXPECT_EQ(sheet.cells.at(QStringLiteral("E8")).value, QStringLiteral("P2"));
}

TEST_F(SalesOrderAnalyses, InvoiceLinesAreUsedWholeByTheFirstOrderLineThatReachesThem)
{
    // The matcher works on plain rows, and all of them are added before it is built. S1, S2 and S3
    // each stand for one situation, so their matches do not affect each other.
    std::vector<SOInvoiceItemRow> items;
    const auto item = [&](const char *order, const char *number, const char *product, const char *qnty) {
        SOInvoiceItemRow r;
        r.SALES_NO = order;
        r.INVOICENO = number;
        r.PROD_CODE = product;
        r.QNTY = dec(qnty);
        items.push_back(r);
    };
    item("S1", "I1", "P1", "4");
    item("S1", "I2", "P1", "6");
    item("S2", "I3", "P1", "8");
    item("S3", "I4", "P1", "3");
    item("S3", "I5", "P1", "3");
    item("S3", "I6", "P9", "1");
    SOInvoiceMatcher m(items);
    const auto numbers = [](const std::vector<const SOInvoiceItemRow *> &used) {
        QStringList out;
        for (const SOInvoiceItemRow *r : used)
            out << r->INVOICENO;
        return out;
    };
    // The order line asks for 10 and takes rows until that is covered: 4 from I1 and 6 from I2.
    EXPECT_EQ(numbers(m.match("S1", "P1", dec("10"))), (QStringList { "I1", "I2" }));
    // Larger than the order line: used whole; the next line of that product gets nothing.
    EXPECT_EQ(numbers(m.match("S2", "P1", dec("5"))), (QStringList { "I3" }));
    EXPECT_EQ(numbers(m.match("S2", "P1", dec("5"))), QStringList());
    // Two lines of one product: the first takes until covered, the second the rest.
    EXPECT_EQ(numbers(m.match("S3", "P1", dec("2"))), (QStringList { "I4" }));
    EXPECT_EQ(numbers(m.match("S3", "P1", dec("2"))), (QStringList { "I5" }));
    // unmatched() gives the rows that no call to match() has used, so it is meaningful only after
    // all the order lines have been matched. P9 was never asked for, which leaves I6.
    EXPECT_EQ(numbers(m.unmatched()), (QStringList { "I6" }));
}

TEST_F(SalesOrderAnalyses, TheSalesPersonReportPrintsInvoicesBesideTheLinesAndTheUnlinkedOnesAfterTheTotal)
{
    orders();
    person("ALI", "Ali Hassan");
    // The 4 and the 6 together cover the 10 of P1 on SO001. P9 is not on that order, so its line
    // finds no partner and must end up in the list after the total.
    invoice("IV1", "C001", "SO001", { { "P1", "4", "40" }, { "P1", "6", "60" }, { "P9", "1", "9" } });
    invoice("IV2", "C002", "SO003", { { "P2", "2", "20" } });
    SalesOrderInvoiceReport report(criteria);
    report::BandLog log;
    report::Progress progress;
    const report::RunResult result = report::runReport(report, progress, &log);
    ASSERT_EQ(result.status, report::RunResult::Status::Completed);
    EXPECT_EQ(
        log.texts(QStringLiteral("salesperson.header"), QStringLiteral("SALESMAN")), (QStringList { "ALI", "BOB" }));
    // BOB has no record: no name, never ALI's.
    EXPECT_EQ(log.texts(QStringLiteral("salesperson.header"), QStringLiteral("PER_NAME")),
        (QStringList { "Ali Hassan", "" }));
    // The five order lines print in turn, each with the first invoice matched to it. IV1's second
    // row, the 6, does not fit beside the line and gets an invoice band of its own, which is the
    // single entry checked next.
    EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("INVNO")), (QStringList { "IV1", "", "", "", "IV2" }));
    EXPECT_EQ(log.texts(QStringLiteral("invoice"), QStringLiteral("INVNO")), (QStringList { "IV1" }));
    // The footer of SO001 adds only the matched rows, 40 + 60. The 9 of P9 is not part of it.
    EXPECT_EQ(log.texts(QStringLiteral("order.footer"), QStringLiteral("SUM_INVAMT")).first().trimmed(),
        QStringLiteral("100.00"));
    EXPECT_EQ(
        log.texts(QStringLiteral("grand"), QStringLiteral("SUM_AMOUNT")).first().trimmed(), QStringLiteral("230.00"));
    const QStringList sequence = log.sequence();
    const qsizetype grand = sequence.indexOf(QStringLiteral("grand"));
    ASSERT_GE(grand, 0);
    // Comparing everything from the grand total to the end also proves that nothing else prints
    // after the unlinked line.
    EXPECT_EQ(sequence.mid(grand), (QStringList { "grand", "unlinked.title", "unlinked" }));
    const QString unlinked = log.texts(QStringLiteral("unlinked"), QStringLiteral("INVTEXT")).first();
    EXPECT_TRUE(unlinked.startsWith(QStringLiteral("IV1             01/02/2024 P9 "))) << unlinked.toStdString();
}

TEST_F(SalesOrderAnalyses, WithEveryInvoiceLineUsedNoUnlinkedHeadingPrints)
{
    orders();
    // One invoice row covers the whole 10 of P1. Order lines without an invoice do not matter
    // here: the heading depends only on invoice rows that are left over.
    invoice("IV1", "C001", "SO001", { { "P1", "10", "100" } });
    SalesOrderInvoiceReport report(criteria);
    report::BandLog log;
    report::Progress progress;
    ASSERT_EQ(report::runReport(report, progress, &log).status, report::RunResult::Status::Completed);
    EXPECT_EQ(log.count(QStringLiteral("unlinked.title")), 0);
    EXPECT_EQ(log.sequence().last(), QStringLiteral("grand"));
}

TEST_F(SalesOrderAnalyses, GoldenPdfOfTheVendorCustomerSummary)
{
    orders();
    SalesOrderSummaryReport report(criteria);
    report::Progress progress;
    const report::RunResult result = report::runReport(report, progress);
    ASSERT_EQ(result.status, report::RunResult::Status::Completed);
    // An empty result means that the tool which extracts the text is not installed. The test is
    // then skipped, as there is nothing to compare.
    std::optional<QString> pages = pdfLayoutText(result.pages);
    if (!pages)
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    QString text = *pages;
    // The print date and time change with every run, so a value at the end of a line is replaced:
    // "Time: 10:45 AM" becomes "Time: CLOCK". The label and its spacing are kept, and the
    // multiline option makes $ match at each line end instead of only at the end of the text.
    text.replace(QRegularExpression(QStringLiteral("(Date|Time)(\\s*:?\\s*)\\d[\\d/:]*( ?[AP]M)?$"),
                     QRegularExpression::MultilineOption),
        QStringLiteral("\\1\\2CLOCK"));
    // The clock's width moves pdftotext's columns by a blank or two: gaps are compared as gaps.
    text.replace(QRegularExpression(QStringLiteral(" {2,}")), QStringLiteral("  "));
    // The comparison comes after both replacements, so the stored text has to contain CLOCK and
    // the shortened gaps as well.
    expectGoldenText(text, QStringLiteral(KM_REPORTS_GOLDEN_DIR "/so_vendor_customer.pdf.txt"));
}

// Adds scripted messages and windows to the report fixture, so that a test can play the user. The
// script for a window is registered before the prompt is opened, because it runs while
// GetSalesOrder has the window open.
class SalesOrderPromptTest : public SalesOrderAnalyses
{
protected:
    rt::ScriptedMessages messages;
    ui::ScriptedWindows windows;
    ui::WindowContext context;
};

TEST_F(SalesOrderPromptTest, DefaultsOnAnEmptyAccountTableAndTheChecksInOrder)
{
    GV_CSYSTEM.KM.CUR_START_DATE = ymd(2024, 1, 1);
    GV_CSYSTEM.KM.CUR_END_DATE = ymd(2024, 1, 31);
    // The two slots set to 7 are ones that the prompt's default leaves off. They must come back as
    // 0, which proves that the prompt writes the whole arrays and keeps no leftovers from the
    // caller.
    SALESORDERCRITERIA c;
    c.ORDERSTATUS[4] = 7;
    c.ORDERTYPE[2] = 7;
    windows.on(QStringLiteral("GetSalesOrder"), [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Print Sales Order By Vendor/Customer"));
        // Every control stands on the window's one tab.
        auto *tabs = w.window()->findChild<QTabWidget *>(QStringLiteral("TABS"));
        ASSERT_NE(tabs, nullptr);
        ASSERT_EQ(tabs->count(), 1);
        EXPECT_EQ(tabs->tabText(0), QStringLiteral("&Selection Criteria"));
        EXPECT_TRUE(tabs->widget(0)->isAncestorOf(w.window()->findChild<QWidget *>(QStringLiteral("DATE1"))));
        ASSERT_TRUE(w.window()->focusWidget());
        EXPECT_EQ(w.window()->focusWidget()->objectName(), QStringLiteral("DATE1"));
        EXPECT_EQ(w.fieldText(QStringLiteral("DATE1")), QStringLiteral("01/01/2024"));
        EXPECT_EQ(w.fieldText(QStringLiteral("ACC1")), QString());
        EXPECT_EQ(w.fieldText(QStringLiteral("ACC2")), noUpperAccount());
        // Vendor and product fields open only after their "selected" choice is pressed, and the
        // detail text option is closed in this state too.
        EXPECT_FALSE(w.isEnabled(QStringLiteral("VENDOR1")));
        EXPECT_FALSE(w.isEnabled(QStringLiteral("PRODCODE1_LOOKUP")));
        EXPECT_FALSE(w.isEnabled(QStringLiteral("PRTPRODDETAILDESC")));
        EXPECT_TRUE(w.isVisible(QStringLiteral("SENDEXCEL")));
        // A vendor typed and then All again: cleared; the same for the product codes. A code not on
        // file opens its lookup, which nobody answers: the typed code stays until All.
        EXPECT_TRUE(w.press(QStringLiteral("SELVENDOR_SEL")));
        EXPECT_TRUE(w.setFieldText(QStringLiteral("VENDOR1"), QStringLiteral("V001")));
        EXPECT_EQ(w.fieldText(QStringLiteral("VENDOR1")), QStringLiteral("V001"));
        EXPECT_TRUE(w.press(QStringLiteral("SELVENDOR_ALL")));
        EXPECT_FALSE(w.isEnabled(QStringLiteral("VENDOR1")));
        EXPECT_EQ(w.fieldText(QStringLiteral("VENDOR1")), QString());
        EXPECT_TRUE(w.press(QStringLiteral("SELPROD_SEL")));
        EXPECT_TRUE(w.setFieldText(QStringLiteral("PRODCODE1"), QStringLiteral("P1")));
        EXPECT_TRUE(w.setFieldText(QStringLiteral("PRODCODE2"), QStringLiteral("P9")));
        EXPECT_EQ(w.fieldText(QStringLiteral("PRODCODE2")), QStringLiteral("P9"));
        EXPECT_TRUE(w.press(QStringLiteral("SELPROD_ALL")));
        EXPECT_FALSE(w.isEnabled(QStringLiteral("PRODCODE1")));
        EXPECT_EQ(w.fieldText(QStringLiteral("PRODCODE1")), QString());
        EXPECT_EQ(w.fieldText(QStringLiteral("PRODCODE2")), QString());
        // Dates first, then accounts.
        w.setFieldText(QStringLiteral("DATE2"), QStringLiteral("31/12/2023"));
        w.setFieldText(QStringLiteral("ACC1"), QString());
        EXPECT_TRUE(w.press(QStringLiteral("OK")));
        EXPECT_TRUE(w.isOpen());
        // The end date lies before the start date, so OK shows the message and leaves the window
        // open for a correction.
        EXPECT_EQ(messages.last().text, QStringLiteral("Ending value lower than starting value."));
        // Equal dates are accepted, so a range of a single day is valid. The criteria checked
        // below then carry 1 January twice.
        w.setFieldText(QStringLiteral("DATE2"), QStringLiteral("01/01/2024"));
        EXPECT_TRUE(w.press(QStringLiteral("SENDEXCEL")));
        // press() reports false because the box is disabled, and the option therefore stays 0 in
        // the criteria.
        EXPECT_FALSE(w.press(QStringLiteral("PRTPRODDETAILDESC")));
        EXPECT_TRUE(w.press(QStringLiteral("OK")));
        EXPECT_FALSE(w.isOpen());
    });
    // This is set after the script is registered but before the window opens, which is early
    // enough for the script to find SENDEXCEL visible.
    c.SHOWSENDEXCELPROMPT = 1;
    // Starts at a value that is neither of the two results, so the 0 expected after OK must have
    // been written by the prompt.
    std::int16_t cancelled = 5;
    GetSalesOrder(context, QStringLiteral("Print Sales Order By Vendor/Customer"), QStringLiteral("0"), c, cancelled);
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(c.DATE1, ymd(2024, 1, 1));
    EXPECT_EQ(c.DATE2, ymd(2024, 1, 1));
    EXPECT_EQ(c.ACCCODE2, noUpperAccount());
    EXPECT_EQ(c.SELVENDOR, 0);
    EXPECT_EQ(c.VENDOR1, QString());
    EXPECT_EQ(c.SELPROD, 0);
    EXPECT_EQ(c.PRODCODE1, QString());
    EXPECT_EQ(c.PRODCODE2, QString());
    // The script never touches this option. The criteria begin with 0, so the 1 is the prompt's
    // own default, written back by OK.
    EXPECT_EQ(c.SELZEROAMOUNT, 1);
    EXPECT_EQ(c.SENDEXCEL, 1);
    EXPECT_EQ(c.PRTPRODDETAILDESC, 0); // its box was off
    EXPECT_EQ(c.ORDERTYPE, (std::array<std::int32_t, 5> { 1, 1, 0, 0, 0 }));
    EXPECT_EQ(c.ORDERSTATUS, (std::array<std::int32_t, 5> { 1, 1, 1, 1, 0 }));

    // Cancel writes nothing.
    SALESORDERCRITERIA untouched;
    windows.on(
        QStringLiteral("GetSalesOrder"), [](ui::WindowManager &w) { EXPECT_TRUE(w.press(QStringLiteral("CANCEL"))); });
    GetSalesOrder(context, QString(), QStringLiteral("0"), untouched, cancelled);
    EXPECT_EQ(cancelled, 1);
    // The prompt fills its date fields from the current period, yet DATE1 is still 0 here. The
    // defaults live in the window and reach the caller's criteria only through OK.
    EXPECT_EQ(untouched.DATE1, 0);
    EXPECT_EQ(untouched.SELZEROAMOUNT, 0);
}

TEST_F(SalesOrderPromptTest, TheFiveMenuCodesHaveTheirReports)
{
    // Only the answer of kmrptbCommandBuilt is checked for each code, and no report is run. The
    // codes are listed singly because they are not consecutive: 403 is not among them.
    for (std::int16_t code : { 402, 404, 405, 406, 407 })
        EXPECT_TRUE(kmrptbCommandBuilt(code)) << code;
}

} // namespace
