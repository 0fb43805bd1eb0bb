// The customer queries: sales orders by customer, the account activity with its print, and the
// products sold to a customer.

#include "tests/trade/invoicefixture.h"

#include "data/dictionary/tables/com_do.h"
#include "data/dictionary/tables/order.h"
#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/ori_sub.h"
#include "data/dictionary/tables/wfile02.h"
#include "data/dispatchers.h"
#include "platform/rt/tempfiles.h"
#include "reports/frame/previewer.h"
#include "reports/kmrptb/kmrptb.h"
#include "trade/queries/customerqueries.h"
#include "trade/queries/customerquerywindows.h"

#include "util/datepicker.h"

#include <QApplication>
#include <QCheckBox>
#include <QTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

#include <set>

using namespace kmtrade;

namespace
{

// Turns the narrow literals that the helpers and struct fields carry into QString, reading them as
// UTF-8.
QString q(const char *text)
{
    return QString::fromUtf8(text);
}

// Fixture that writes customers, orders and ledger documents straight into the tables and then
// runs the queries on them. The helpers share the record buffers of ctx: each clears the buffer,
// fills the fields it cares about and inserts, so nothing carries over from the previous row.
// Document helpers hand back the TRAN_NO that the line helpers need, so a document has to be
// written before its lines.
class CustomerQueries : public InvoiceInstallation
{
protected:
    void SetUp() override
    {
        // Has to come first: the table access below goes through ctx, which belongs to the base
        // fixture.
        InvoiceInstallation::SetUp();
        // A table that fails to open ends SetUp here, and the test body is then not run.
        for (abc::FileManager *f : { &kmdata::Access_ORDER(ctx), &kmdata::Access_ORDITEM(ctx),
                 &kmdata::Access_ORI_SUB(ctx), &kmdata::Access_COM_DO(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*f).ok());
        // C1 is the account under query; C2 owns a few rows that must not turn up in C1's results.
        customer("C1");
        customer("C2");
    }

    // The usual query range. The same two dates also serve as the requested and confirmed dates of
    // the first order line.
    const rt::Date june1 = rt::makeDate(2026, 6, 1);
    const rt::Date june30 = rt::makeDate(2026, 6, 30);

    // --- Sales orders

    struct Order {
        const char *number;
        // "Y" passes the filter for fully delivered orders, "N" the one for undelivered orders,
        // and blank passes neither.
        const char *complete;
        // 0 makes a production order and 1 a sample, as the two tick-box cases of the filter test
        // show.
        int type;
        // Kept as text and converted with dec(). 0 reads as approved, 1 is dropped when pending is
        // unticked, 3 reads as not approved, and 7 stands for a value outside the known ones.
        const char *status;
        const char *account = "C1";
        // NUM of a COM_DO address of the same account; with 0 the ship-to text is expected to be
        // blank.
        int address = 0;
    };

    // Inserts an order header and returns its TRAN_NO, read back from the record buffer after the
    // insert, since the helper never sets it. The P/O number is "PO-" plus the sales number, so
    // P/O order and sales number order agree. EXPECT is used because ASSERT can't stand in a
    // function that returns a value.
    rt::Decimal salesOrder(const Order &o)
    {
        abc::FileManager &file = kmdata::Access_ORDER(ctx);
        auto &ord = kmdata::ORDER_RECORD(ctx);
        file.clearBuffer();
        ord.SRC_MODULE = "ORD";
        ord.SALES_NO = q(o.number);
        ord.PO_NO = q("PO-") + q(o.number);
        ord.PO_DT = today;
        ord.SALES_DT = today;
        ord.ACC_CODE = q(o.account);
        ord.CUR = "USD";
        ord.COMPLETE = q(o.complete);
        ord.SYSTEM6 = rt::Decimal(o.type);
        ord.SYSTEM7 = dec(o.status);
        ord.SYSTEM8 = o.address;
        EXPECT_TRUE(file.insert().ok());
        return ord.TRAN_NO.value();
    }

    // Adds one line to the order tranNo. The amount is passed in and not worked out from quantity
    // and price, which allows a line of quantity 5 with amount 0 for the zero-amount filter.
    void orderLine(const rt::Decimal &tranNo, int num, const char *product, const char *qty, const char *delivered,
        const char *amount)
    {
        abc::FileManager &file = kmdata::Access_ORDITEM(ctx);
        auto &ori = kmdata::ORDITEM_RECORD(ctx);
        file.clearBuffer();
        ori.TRAN_NO = tranNo;
        ori.NUM = std::int16_t(num);
        ori.PROD_CODE = q(product);
        ori.DESC = q("Line ") + q(product);
        ori.QNTY = dec(qty);
        ori.QNTY_DEL = dec(delivered);
        ori.QNTY_CUR = dec("1");
        ori.PRICE = dec("10");
        ori.EXTENDED = dec(amount);
        ori.UNIT = "PCS";
        // A failed ASSERT leaves this helper only; the calling test goes on and reports the
        // missing row through its own checks.
        ASSERT_TRUE(file.insert().ok());
    }

    // Four orders of C1 and one of C2, with lines fully, over-, partly and not delivered.
    void orders()
    {
        // Only P1 and P2 get a product record. The line for GONE has none, which is how the test
        // reaches a line without a last cost.
        product("P1");
        product("P2");
        // The one completed order, and the one that points at a delivery address, number 2.
        const rt::Decimal o1 = salesOrder({ "SO1", "Y", 0, "0", "C1", 2 });
        orderLine(o1, 1, "P1", "5", "5", "50");
        // 7 delivered of 5 ordered: over-delivered, with a balance of -2, and also the single line
        // with a zero amount.
        orderLine(o1, 2, "P2", "5", "7", "0");
        orderLine(salesOrder({ "SO2", "N", 1, "1" }), 1, "P1", "4", "1", "40");
        // Blank COMPLETE and status 7 together, so this order falls outside both delivery filters
        // and outside the four status ticks.
        orderLine(salesOrder({ "SO3", "", 0, "7" }), 1, "P2", "2", "0", "20");
        orderLine(salesOrder({ "SO4", "N", 0, "3" }), 1, "GONE", "1", "0", "10");
        // Belongs to C2 and shares product P1 with C1's orders, so a query that matched on product
        // alone would show it.
        orderLine(salesOrder({ "SO9", "N", 0, "0", "C2" }), 1, "P1", "1", "0", "10");
        abc::FileManager &extras = kmdata::Access_ORI_SUB(ctx);
        auto &ois = kmdata::ORI_SUB_RECORD(ctx);
        extras.clearBuffer();
        ois.TRAN_NO = o1;
        ois.NUM = 1;
        ois.SYSTEM3 = "NET30";
        ois.SYSTEM4 = june1;
        // The confirmed date is stored as a number, while SYSTEM4 above takes a date; the query
        // has to turn it back into june30.
        ois.SYSTEM5 = rt::Decimal(june30);
        ois.SYSTEM9 = "DHL";
        ASSERT_TRUE(extras.insert().ok());
        abc::FileManager &addresses = kmdata::Access_COM_DO(ctx);
        auto &cdo = kmdata::COM_DO_RECORD(ctx);
        addresses.clearBuffer();
        // Account and number together match the address number that SO1 carries. SHIP_ADDR3 stays
        // empty on purpose, as its place still shows in the joined text.
        cdo.ACC_CODE = "C1";
        cdo.NUM = 2;
        cdo.SHIP_ADDR1 = "1 Quay";
        cdo.SHIP_ADDR2 = "Dock 4";
        cdo.SHIP_ADDR4 = "Portsmouth";
        ASSERT_TRUE(addresses.insert().ok());
    }

    // Reduces the rows to "number/product" for comparing filters. A set drops order and
    // duplicates, so the filter test checks the row count and the sort order separately.
    static std::set<QString> keys(const std::vector<SalesOrderQueryRow> &rows)
    {
        std::set<QString> out;
        for (const SalesOrderQueryRow &r : rows)
            out.insert(r.salesNo + u'/' + r.product);
        return out;
    }

    // --- Ledger

    std::int32_t ledger(const char *code, const char *number, rt::Date date, const char *account = "C1")
    {
        // Writes a ledger document header without amounts; those come from ledgerLine() with the
        // TRAN_NO returned at the end.
        abc::FileManager &file = kmdata::Access_LETRANS(ctx);
        auto &let = kmdata::LETRANS_RECORD(ctx);
        file.clearBuffer();
        let.SRC_MODULE = q(code);
        let.DOC_NO = q(number);
        let.ACC_CODE = q(account);
        let.DOC_DATE = date;
        // Built from code and number, so it differs between documents as long as a test doesn't
        // repeat the same pair.
        let.OID = q("LET-") + q(code) + q(number);
        EXPECT_TRUE(file.insert().ok());
        return let.TRAN_NO;
    }

    // Adds a line to a ledger document. Items 1 and 2 serve as total lines, 11 and up as detail
    // lines. On a receipt or set-off detail, code and paid name the document being settled, such
    // as "ARB" and "INV1"; on an invoice or credit note detail, code is blank and paid holds the
    // product code.
    void ledgerLine(std::int32_t tranNo, int item, const char *amount, const char *side, const char *code = "",
        const char *paid = "", const char *foreign = "0", const char *desc = "")
    {
        abc::FileManager &file = kmdata::Access_LETXSUB(ctx);
        auto &les = kmdata::LETXSUB_RECORD(ctx);
        file.clearBuffer();
        les.TRAN_NO = tranNo;
        les.ITEMNO = std::int16_t(item);
        les.AMOUNT = dec(amount);
        // When it isn't zero, the product sales show this amount instead of AMOUNT: a line of 30
        // with 27 here is listed as 27.00.
        les.FOREIGNAMOUNT = dec(foreign);
        les.DRCR = q(side);
        les.SRC_MODULE = q(code);
        les.PROD_CODE = q(paid);
        les.DESC = q(desc);
        // Quantity, price and discount are the same on every line. The product sales test expects
        // 9 back as the discounted price and 10 as the price before it.
        les.QNTY = dec("2");
        les.PRICE = dec("9");
        les.DISC = dec("10");
        les.DISC_RT = dec("10");
        les.UNIT = "PCS";
        ASSERT_TRUE(file.insert().ok());
    }

    // An invoice of 100.00 before the range, a credit note of 30.00 and a receipt of 50.00 paying
    // the invoice inside it.
    void partExample()
    {
        // Dated before june1, so for the June range it appears only as the 100.00 brought forward.
        ledgerLine(ledger("ARB", "INV1", rt::makeDate(2026, 5, 15)), 1, "100", "D");
        ledgerLine(ledger("ACN", "CN1", rt::makeDate(2026, 6, 5)), 1, "30", "C");
        const std::int32_t receipt = ledger("ARR", "RC1", rt::makeDate(2026, 6, 10));
        // The total line of a receipt is a debit, yet the activity shows it as a credit of 50.00
        // to the customer; the side is turned round for receipts.
        ledgerLine(receipt, 1, "50", "D");
        // This detail line ties the receipt to INV1. It lowers the invoice's outstanding amount to
        // 50.00 and supplies the "Receipt - INV1" row when payment details are on.
        ledgerLine(receipt, 11, "50", "C", "ARB", "INV1");
    }

    // The fields of an activity row that the tests compare, with amounts as two-decimal text so
    // that a failure is easy to read. The defaulted comparison lets EXPECT_EQ check whole lists,
    // order included.
    struct Row {
        rt::Date date;
        QString number;
        QString debit;
        QString credit;
        QString balance;
        QString description;
        bool operator==(const Row &) const = default;
    };

    static std::vector<Row> rowsOf(const std::vector<AccountActivityRow> &rows)
    {
        std::vector<Row> out;
        for (const AccountActivityRow &r : rows)
            out.push_back({ r.date, r.documentNo, r.debit.toString(2), r.credit.toString(2), r.balance.toString(2),
                r.description });
        return out;
    }
};

// Runs one filter at a time over the rows of orders(), comparing sets of "number/product", then
// checks order and field contents on the unfiltered result.
TEST_F(CustomerQueries, SalesOrderFiltersFollowEachCriterion)
{
    orders();
    using C = SalesOrderQueryCriteria;
    struct Case {
        const char *what;
        // Changes a default set of criteria; the case named "all" changes nothing, which shows
        // that the defaults let every order of the account through.
        std::function<void(C &)> set;
        std::set<QString> expected;
    };
    // SO9 is absent because it belongs to C2.
    const std::set<QString> all { "SO1/P1", "SO1/P2", "SO2/P1", "SO3/P2", "SO4/GONE" };
    const Case cases[] = {
        { "all", [](C &) {}, all },
        { "fully delivered orders", [](C &c) { c.delivery = 1; }, { "SO1/P1", "SO1/P2" } },
        // A blank COMPLETE is neither "Y" nor "N": only All lists it.
        { "undelivered orders", [](C &c) { c.delivery = 2; }, { "SO2/P1", "SO4/GONE" } },
        { "no production", [](C &c) { c.production = false; }, { "SO2/P1" } },
        { "no sample", [](C &c) { c.sample = false; }, { "SO1/P1", "SO1/P2", "SO3/P2", "SO4/GONE" } },
        { "no pending", [](C &c) { c.pending = false; }, { "SO1/P1", "SO1/P2", "SO3/P2", "SO4/GONE" } },
        { "no not-approved", [](C &c) { c.notApproved = false; }, { "SO1/P1", "SO1/P2", "SO2/P1", "SO3/P2" } },
        // A status outside 0-3 passes whatever is ticked.
        { "no status ticked", [](C &c) { c.approved = c.pending = c.cancelled = c.notApproved = false; },
            { "SO3/P2" } },
        // Over-delivered lines count as fully delivered.
        { "fully delivered lines", [](C &c) { c.itemQuantity = 1; }, { "SO1/P1", "SO1/P2" } },
        { "open lines", [](C &c) { c.itemQuantity = 2; }, { "SO2/P1", "SO3/P2", "SO4/GONE" } },
        { "non-zero amounts", [](C &c) { c.itemAmount = 1; }, { "SO1/P1", "SO2/P1", "SO3/P2", "SO4/GONE" } },
        { "zero amounts", [](C &c) { c.itemAmount = 2; }, { "SO1/P2" } },
    };
    for (const Case &k : cases) {
        // Fresh criteria for each case, so that a filter set by one can't narrow the next.
        C c;
        k.set(c);
        EXPECT_EQ(keys(querySalesOrdersByCustomer(ctx, "C1", c)), k.expected) << k.what;
    }

    const std::vector<SalesOrderQueryRow> rows = querySalesOrdersByCustomer(ctx, "C1", {});
    // Five rows also rules out duplicates, which keys() would have hidden. It is an ASSERT because
    // the rows are indexed below.
    ASSERT_EQ(rows.size(), 5u);
    // P/O number order, the walk's order within an order.
    EXPECT_EQ(rows[0].poNo, "PO-SO1");
    const SalesOrderQueryRow &first = rows[0];
    EXPECT_EQ(first.status, "Approved");
    // The double space is the empty third address line: the parts are joined with a space whether
    // or not they hold text.
    EXPECT_EQ(first.shipTo, "1 Quay Dock 4  Portsmouth");
    EXPECT_EQ(first.carrier, "DHL");
    EXPECT_EQ(first.paymentTerm, "NET30");
    EXPECT_EQ(first.requestedDate, june1);
    EXPECT_EQ(first.confirmedDate, june30);
    EXPECT_EQ(first.lastCost, dec("3"));
    // Ordered less delivered, 5 - 7 = -2; the balance isn't cut off at zero.
    EXPECT_EQ(rows[1].balance, dec("-2"));
    EXPECT_EQ(rows[1].carrier, "");
    const auto unknown = std::find_if(rows.begin(), rows.end(), [](const auto &r) { return r.salesNo == "SO3"; });
    EXPECT_EQ(unknown->status, "Unknown");
    // Address number 0 matches no address, and SO1's address must not be carried over.
    EXPECT_EQ(unknown->shipTo, "");
    const auto gone = std::find_if(rows.begin(), rows.end(), [](const auto &r) { return r.salesNo == "SO4"; });
    // GONE has no product record, so its cost is zero and not the cost of a product read earlier.
    EXPECT_TRUE(gone->lastCost.isZero());
    EXPECT_EQ(gone->status, "Not approved");
}

// Follows one invoice, credit note and receipt through both lists. The activity runs on from the
// brought-forward amount: 100 - 30 = 70, then 70 - 50 = 20. The outstanding list sets payments
// against the documents they name and carries no running balance.
TEST_F(CustomerQueries, TheAccountActivityOfThePartsExample)
{
    partExample();
    AccountActivity a = queryAccountActivity(ctx, "C1", june1, june30, false);
    EXPECT_EQ(a.broughtForward, dec("100"));
    EXPECT_EQ(rowsOf(a.activity),
        (std::vector<Row> { { rt::makeDate(2026, 6, 5), "CN1", "0.00", "30.00", "70.00", "Credit Note" },
            { rt::makeDate(2026, 6, 10), "RC1", "0.00", "50.00", "20.00", "Receipt" } }));
    // The invoice keeps 50.00 open whatever the range; the credit note is not allocated at all.
    EXPECT_EQ(rowsOf(a.outstanding),
        (std::vector<Row> { { rt::makeDate(2026, 5, 15), "INV1", "50.00", "0.00", "0.00", "Sales Invoice" },
            { rt::makeDate(2026, 6, 5), "CN1", "0.00", "30.00", "0.00", "Credit Note" } }));

    // With payment details on, the receipt's row comes from its detail line and names the invoice.
    // Amount and balance stay as they were, because the receipt is allocated in full.
    a = queryAccountActivity(ctx, "C1", june1, june30, true);
    ASSERT_EQ(a.activity.size(), 2u);
    EXPECT_EQ(a.activity[1].description, "Receipt - INV1");
    EXPECT_EQ(a.activity[1].credit, dec("50"));
    EXPECT_EQ(a.activity[1].balance, dec("20"));

    // Inside the range the invoice is a row of its own and nothing is brought forward; after the
    // last date the receipt counts nowhere.
    a = queryAccountActivity(ctx, "C1", rt::makeDate(2026, 5, 1), rt::makeDate(2026, 6, 9), false);
    EXPECT_TRUE(a.broughtForward.isZero());
    EXPECT_EQ(rowsOf(a.activity),
        (std::vector<Row> { { rt::makeDate(2026, 5, 15), "INV1", "100.00", "0.00", "100.00", "Sales Invoice" },
            { rt::makeDate(2026, 6, 5), "CN1", "0.00", "30.00", "70.00", "Credit Note" } }));
    ASSERT_EQ(a.outstanding.size(), 2u);
    // The receipt of 10 June lies after the last date, so the invoice is still open for its full
    // 100.
    EXPECT_EQ(a.outstanding[0].debit, dec("100"));
}

// The brought-forward amount is 100 - 20 - 35 = 45, made up of the invoice, the credit note and
// both total lines of the early receipt.
TEST_F(CustomerQueries, ReceiptsBeforeTheRangeSetOffsAndDescriptions)
{
    // A receipt before the range lowers B/F, with or without details; a set-off of equal sides
    // leaves the balance where it was; a total line's own description wins.
    const std::int32_t invoice = ledger("ARB", "INV1", rt::makeDate(2026, 5, 1));
    ledgerLine(invoice, 1, "100", "D", "", "", "0", "Repair work");
    ledgerLine(ledger("ACN", "CN1", rt::makeDate(2026, 5, 2)), 1, "20", "C");
    const std::int32_t early = ledger("ARR", "RC0", rt::makeDate(2026, 5, 20));
    ledgerLine(early, 1, "30", "D");
    // A second total line: the receipt is worth 30 + 5 = 35, which matches its one detail line.
    ledgerLine(early, 2, "5", "D");
    ledgerLine(early, 11, "35", "C", "ARB", "INV1");
    // A set-off has no total line here, so its summary row has to be summed from the details:
    // 20.00 on each side.
    const std::int32_t setoff = ledger("ARO", "SO1", rt::makeDate(2026, 6, 3));
    ledgerLine(setoff, 11, "20", "C", "ARB", "INV1");
    ledgerLine(setoff, 12, "20", "D", "ACN", "CN1");
    // A document with an unlisted code and no lines, dated inside the range; the expected lists
    // show that it produces no row.
    ledger("XYZ", "ODD", rt::makeDate(2026, 6, 4));

    AccountActivity a = queryAccountActivity(ctx, "C1", june1, june30, false);
    EXPECT_EQ(a.broughtForward, dec("45"));
    EXPECT_EQ(rowsOf(a.activity),
        (std::vector<Row> { { rt::makeDate(2026, 6, 3), "SO1", "20.00", "20.00", "45.00", "Setoff" } }));
    // Split into its details, the set-off moves the balance to 45 - 20 = 25 and back to 25 + 20 =
    // 45. The brought-forward amount is the same in both modes.
    a = queryAccountActivity(ctx, "C1", june1, june30, true);
    EXPECT_EQ(a.broughtForward, dec("45"));
    EXPECT_EQ(rowsOf(a.activity),
        (std::vector<Row> { { rt::makeDate(2026, 6, 3), "SO1", "0.00", "20.00", "25.00", "Setoff - INV1" },
            { rt::makeDate(2026, 6, 3), "SO1", "20.00", "0.00", "45.00", "Setoff - CN1" } }));
    // 100 less 35 and 20; the credit note fully set off.
    EXPECT_EQ(rowsOf(a.outstanding),
        (std::vector<Row> { { rt::makeDate(2026, 5, 1), "INV1", "45.00", "0.00", "0.00", "Repair work" } }));
}

// The receipt is worth 100 but allocates only 50 + 40. With details on, the remaining 10 has no
// row, so the balance ends at 110 - 90 = 20 and not at 10.
TEST_F(CustomerQueries, AReceiptPayingTwoInvoicesShowsARowForEachAndNoneForItsUnallocatedPart)
{
    // Both invoices are dated on the first day of the range and still appear as rows, so that day
    // is included.
    ledgerLine(ledger("ARB", "INV1", june1), 1, "70", "D");
    ledgerLine(ledger("ARB", "INV2", june1), 1, "40", "D");
    const std::int32_t receipt = ledger("ARR", "RC1", rt::makeDate(2026, 6, 9));
    ledgerLine(receipt, 1, "100", "D");
    ledgerLine(receipt, 11, "50", "C", "ARB", "INV1");
    ledgerLine(receipt, 12, "40", "C", "ARB", "INV2");
    const AccountActivity a = queryAccountActivity(ctx, "C1", june1, june30, true);
    EXPECT_EQ(rowsOf(a.activity),
        (std::vector<Row> { { june1, "INV1", "70.00", "0.00", "70.00", "Sales Invoice" },
            { june1, "INV2", "40.00", "0.00", "110.00", "Sales Invoice" },
            { rt::makeDate(2026, 6, 9), "RC1", "0.00", "50.00", "60.00", "Receipt - INV1" },
            { rt::makeDate(2026, 6, 9), "RC1", "0.00", "40.00", "20.00", "Receipt - INV2" } }));
    // INV1 keeps 70 - 50 = 20. INV2 is paid in full and drops out, and the receipt's unallocated
    // 10 isn't listed either.
    ASSERT_EQ(a.outstanding.size(), 1u);
    EXPECT_EQ(a.outstanding[0].debit, dec("20"));
}

// Runs the same data with two last dates to show which lines settle an invoice and from when.
TEST_F(CustomerQueries, OnlyReceiptsAndSetOffsUpToTheLastDateSettleADocument)
{
    ledgerLine(ledger("ARB", "INV1", june1), 1, "100", "D");
    const std::int32_t receipt = ledger("ARR", "RC1", rt::makeDate(2026, 6, 2));
    ledgerLine(receipt, 1, "60", "D");
    ledgerLine(receipt, 11, "60", "C", "ARB", "INV1");
    // A line of another document that names the invoice settles nothing.
    const std::int32_t other = ledger("ADN", "DN1", rt::makeDate(2026, 6, 2));
    ledgerLine(other, 1, "5", "D");
    ledgerLine(other, 11, "5", "C", "ARB", "INV1");
    // Dated after june30, so the first query must ignore it and the second must count it.
    const std::int32_t late = ledger("ARR", "RC2", rt::makeDate(2026, 7, 2));
    ledgerLine(late, 1, "40", "D");
    ledgerLine(late, 11, "40", "C", "ARB", "INV1");

    AccountActivity a = queryAccountActivity(ctx, "C1", june1, june30, false);
    ASSERT_EQ(a.outstanding.size(), 2u);
    EXPECT_EQ(a.outstanding[0].documentNo, "INV1");
    // 100 - 60 = 40. Counting the debit note's line would give 35, and counting the July receipt
    // would give 0.
    EXPECT_EQ(a.outstanding[0].debit, dec("40"));
    EXPECT_EQ(a.outstanding[1].documentNo, "DN1");
    // With July included the receipts add up to 60 + 40 = 100, so INV1 disappears and only the
    // debit note stays open.
    a = queryAccountActivity(ctx, "C1", june1, rt::makeDate(2026, 7, 31), false);
    ASSERT_EQ(a.outstanding.size(), 1u);
    EXPECT_EQ(a.outstanding[0].documentNo, "DN1");
}

// Product sales come from the detail lines of invoices and credit notes. Invoice credits count as
// positive and credit note debits as negative. Total lines, receipts and the other customer's
// documents stay out.
TEST_F(CustomerQueries, ProductSalesSignsRangesAndOrders)
{
    const std::int32_t invoice = ledger("ARB", "INV1", rt::makeDate(2026, 6, 10));
    ledgerLine(invoice, 1, "80", "D");
    ledgerLine(invoice, 11, "50", "C", "", "A");
    // Two things at once: the 21-character code comes back as its first 15 characters, and the
    // foreign amount of 27 replaces the 30.
    ledgerLine(invoice, 12, "30", "C", "", "PRODUCT-CODE-LONGER-X", "27");
    const std::int32_t credit = ledger("ACN", "CN1", rt::makeDate(2026, 6, 5));
    ledgerLine(credit, 11, "10", "D", "", "A");
    ledgerLine(credit, 12, "4", "D", "", "B");
    const std::int32_t receipt = ledger("ARR", "RC1", rt::makeDate(2026, 6, 11));
    // The product field of this line holds a document number. If receipts were read, "INV1" would
    // be listed as a product.
    ledgerLine(receipt, 11, "50", "C", "ARB", "INV1");
    ledgerLine(ledger("ARB", "INV9", june1, "C2"), 11, "7", "C", "", "A");

    std::vector<ProductSalesRow> rows = queryProductSales(ctx, "C1", {});
    std::vector<std::tuple<QString, QString, QString>> seen;
    for (const ProductSalesRow &r : rows)
        seen.emplace_back(r.product, r.documentNo, r.amount.toString(2));
    EXPECT_EQ(seen,
        (std::vector<std::tuple<QString, QString, QString>> { { "A", "CN1", "-10.00" }, { "A", "INV1", "50.00" },
            { "B", "CN1", "-4.00" }, { "PRODUCT-CODE-LO", "INV1", "27.00" } }));
    EXPECT_EQ(rows[0].price, dec("10"));
    EXPECT_EQ(rows[0].discountedPrice, dec("9"));
    EXPECT_EQ(rows[0].source, "ACN");
    // The system currency, clipped of its trailing blanks.
    EXPECT_EQ(rows[0].currency, rt::clip(GV_CSYSTEM.KM.CURRENCY.str()));

    // Mode 1 sorts by date, which puts both credit note rows of 5 June ahead of the invoice of 10
    // June. Within INV1, product A still comes first.
    sortProductSales(rows, 1);
    EXPECT_EQ(rows[0].documentNo, "CN1");
    EXPECT_EQ(rows[2].documentNo, "INV1");
    EXPECT_EQ(rows[2].product, "A");

    // The product range compares the padded codes: "A" to "B" takes neither "AB" nor longer codes.
    ledgerLine(invoice, 13, "1", "C", "", "AB");
    ProductSalesCriteria c;
    c.allProducts = false;
    c.firstProduct = "A";
    c.lastProduct = "A";
    // The two A rows, from CN1 and INV1; AB sorts after the padded "A" and is left out.
    EXPECT_EQ(queryProductSales(ctx, "C1", c).size(), 2u);
    c.lastProduct = "B";
    // Both A rows, the B row and AB, which sorts between the padded "A" and "B". The PRODUCT code
    // lies beyond "B".
    EXPECT_EQ(queryProductSales(ctx, "C1", c).size(), 4u);
    // The product bounds are still set but no longer apply: the PRODUCT row is back among the
    // three. The credit note of 5 June falls before the first date, which leaves INV1's lines A,
    // AB and PRODUCT.
    c.allProducts = true;
    c.allDates = false;
    c.firstDate = rt::makeDate(2026, 6, 6);
    c.lastDate = june30;
    rows = queryProductSales(ctx, "C1", c);
    ASSERT_EQ(rows.size(), 3u);
    for (const ProductSalesRow &r : rows)
        EXPECT_EQ(r.documentNo, "INV1");
}

// --- The windows

class CustomerQueryWindows : public CustomerQueries
{
protected:
    void TearDown() override
    {
        // The dispatchers registered by the tests hold references to locals of the test body,
        // which are gone by now, so the entry is emptied before anything else could call it.
        registerLibraryDispatcher("kmrptb", {});
        CustomerQueries::TearDown();
    }

    // Reads one column of a list as the user sees it, through the view's model and so in the
    // displayed order. A list that can't be found gives an empty result.
    static QStringList column(ui::WindowManager &w, const char *list, int c)
    {
        auto *view = w.window()->findChild<QTableView *>(q(list));
        QStringList out;
        for (int r = 0; view && r < view->model()->rowCount(); ++r)
            out << view->model()->index(r, c).data().toString();
        return out;
    }
};

TEST_F(CustomerQueryWindows, SalesOrdersByCustomerQueryFilterAndReSort)
{
    for (std::int16_t code : { 200, 202, 250 })
        EXPECT_TRUE(kmtradeCommandBuilt(code)) << code;
    orders();
    auto w = makeQSalesOrderByPO(window);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), "Sales Order By Customer");
    EXPECT_EQ(w->fieldText("OrderBy"), "P/O No");
    // Typed in lower case: the entry turns it into "C1" and fetches the customer's name.
    ASSERT_TRUE(w->setFieldText("Account", "c1"));
    EXPECT_EQ(w->fieldText("Account"), "C1");
    EXPECT_EQ(w->fieldText("AccountName"), "Customer C1");
    // Unticking samples removes SO2, which leaves four rows, SO1 counting twice for its two lines.
    w->window()->findChild<QCheckBox *>("Sample")->setChecked(false);
    ASSERT_TRUE(w->press("StartQuery"));
    EXPECT_EQ(column(*w, "List", 2), (QStringList { "SO1", "SO1", "SO3", "SO4" }));
    EXPECT_EQ(column(*w, "List", 4), (QStringList { "Approved", "Approved", "Unknown", "Not approved" }));

    // The re-sort reads nothing again: the orders are gone from the table by now.
    sql("DELETE FROM \"order\"");
    ASSERT_TRUE(w->setFieldText("OrderBy", "Product"));
    EXPECT_EQ(column(*w, "List", 5), (QStringList { "GONE", "P1", "P2", "P2" }));
    EXPECT_EQ(w->fieldText("Progress"), "");

    // Now the table really is read again. The message appears and the rows of the earlier query
    // are cleared.
    ASSERT_TRUE(w->press("StartQuery"));
    EXPECT_EQ(boxes.shown().last().text, "No sales order for this account.");
    EXPECT_TRUE(column(*w, "List", 0).isEmpty());
    w->close();
}

TEST_F(CustomerQueryWindows, AccountActivityWindowShowsTheRowsDetailsAndPrintsAPrivateTable)
{
    partExample();
    auto w = makeQ_AccountBal(window);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), "Customer Account Activity");
    // press() returns true although the query is refused, so the result has to be judged by the
    // message box.
    ASSERT_TRUE(w->press("StartQuery"));
    EXPECT_EQ(boxes.shown().last().text, "No account code.");
    EXPECT_EQ(boxes.shown().last().icon, rt::Icon::Exclamation);
    ASSERT_TRUE(w->press("Print"));
    EXPECT_EQ(boxes.shown().last().text, "No transaction to print.");

    ASSERT_TRUE(w->setFieldText("Account", "C1"));
    ASSERT_TRUE(w->setFieldText("FirstDate", "01/06/2026"));
    ASSERT_TRUE(w->setFieldText("LastDate", "30/06/2026"));
    ASSERT_TRUE(w->press("StartQuery"));
    EXPECT_EQ(w->fieldText("BF"), "100.00");
    EXPECT_EQ(column(*w, "Activity", 4), (QStringList { "70.00", "20.00" }));
    EXPECT_EQ(column(*w, "Outstanding", 1), (QStringList { "INV1", "CN1" }));
    // Ticking the option is followed by a new query, since the rows for payment details are built
    // by the query itself.
    ASSERT_TRUE(w->setFieldText("ShowPaymentDetails", "1"));
    ASSERT_TRUE(w->press("StartQuery"));
    EXPECT_EQ(column(*w, "Activity", 5), (QStringList { "Credit Note", "Receipt - INV1" }));

    // The key field is set in the buffer and the record fetched by it before the changes, so the
    // update touches C1 only. It happens after the window has queried, so the details tab has to
    // show values read later than that.
    abc::FileManager &accounts = kmdata::Access_COMPANY(ctx);
    kmdata::COMPANY_RECORD(ctx).ACC_CODE = "C1";
    ASSERT_TRUE(accounts.fetch("ACC_CODE_KEY").ok());
    kmdata::COMPANY_RECORD(ctx).CREDIT_TERM = 30;
    kmdata::COMPANY_RECORD(ctx).CR_TERM_CODE = "NET";
    kmdata::COMPANY_RECORD(ctx).CITY = "Leeds";
    ASSERT_TRUE(accounts.update().ok());
    w->window()->findChild<QTabWidget *>("Tabs")->setCurrentIndex(2);
    EXPECT_EQ(w->fieldText("DetailCrTerms"), "(30)NET");
    EXPECT_EQ(w->fieldText("DetailCity"), "Leeds");

    // Each print fills a table of its own in a private folder, hands kmrptb its name and the
    // account, and removes it afterwards.
    const QString windowsTable = kmsys::records(window).fileNameOf(kmdata::WFILE02::info());
    QStringList printed;
    // Stands in for the report library and looks at the work table while the print is still
    // running, as the table is removed once the call returns.
    registerLibraryDispatcher("kmrptb", [&](const QString &table, const QString &account, std::int16_t code) {
        EXPECT_EQ(code, 14);
        // The account is handed over padded to 20 characters: "C1" and 18 blanks.
        EXPECT_EQ(account, "C1" + QString(18, u' '));
        EXPECT_NE(table, windowsTable);
        EXPECT_TRUE(QFileInfo(table).absolutePath().startsWith(rt::privateTempDir()));
        // A context of its own, so that pointing WFILE02 at the private table doesn't redirect the
        // window's.
        abc::Context reader(kmdata::registry());
        reader.setFileName(kmdata::WFILE02::info(), table);
        abc::FileManager &work = kmdata::Access_WFILE02(reader);
        EXPECT_TRUE(work.openFile().ok());
        std::int64_t n = 0;
        EXPECT_TRUE(work.records(n).ok());
        // One record for each activity row: the credit note and the receipt.
        EXPECT_EQ(n, 2);
        printed << table;
    });
    ASSERT_TRUE(w->press("Print"));
    ASSERT_TRUE(w->press("Print"));
    ASSERT_EQ(printed.size(), 2);
    EXPECT_NE(printed[0], printed[1]);
    // Checks the folder and not just the file, so a leftover empty folder would fail too.
    for (const QString &table : printed)
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(table).absolutePath())) << table.toStdString();
    EXPECT_EQ(kmsys::records(window).fileNameOf(kmdata::WFILE02::info()), windowsTable);

    // A report that fails still leaves nothing behind.
    printed.clear();
    // This report fails by showing a message and returning normally; the clean-up has to happen
    // all the same.
    registerLibraryDispatcher("kmrptb", [&](const QString &table, const QString &, std::int16_t) {
        printed << table;
        rt::message(q("The report failed."), rt::kInformationWindow, rt::Icon::Exclamation);
    });
    ASSERT_TRUE(w->press("Print"));
    ASSERT_EQ(printed.size(), 1);
    EXPECT_EQ(boxes.shown().last().text, "The report failed.");
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(printed[0]).absolutePath()));
    w->close();
}

// Prints through the real report library, to show that the table and account the window hands over
// are what the report expects.
TEST_F(CustomerQueryWindows, ThePrintReachesTheAccountActivityReport)
{
    partExample();
    registerLibraryDispatcher("kmrptb", &KMRPTB);
    int previews = 0;
    // A real preview dialog would wait for a user. The replacement counts the call and returns at
    // once; the previous runner is kept so it can be put back.
    PreviewDialogRunner kept = setPreviewDialogRunner([&](QDialog &) {
        ++previews;
        return 0;
    });
    auto w = makeQ_AccountBal(window);
    ASSERT_TRUE(w->open());
    ASSERT_TRUE(w->setFieldText("Account", "C1"));
    ASSERT_TRUE(w->setFieldText("FirstDate", "01/06/2026"));
    ASSERT_TRUE(w->setFieldText("LastDate", "30/06/2026"));
    ASSERT_TRUE(w->press("StartQuery"));
    const int before = boxes.count();
    ASSERT_TRUE(w->press("Print"));
    setPreviewDialogRunner(std::move(kept));
    EXPECT_EQ(previews, 1);
    // No new message box means the report raised no complaint; the texts are printed if one did.
    EXPECT_EQ(boxes.count(), before) << boxes.texts().join(u'\n').toStdString();
    w->close();
}

// Covers the account lookup, the range entries, both sort orders and the calendars of the product
// sales window.
TEST_F(CustomerQueryWindows, ProductSalesWindowQueriesAndSorts)
{
    const std::int32_t invoice = ledger("ARB", "INV1", rt::makeDate(2026, 6, 10));
    ledgerLine(invoice, 11, "50", "C", "", "B");
    ledgerLine(ledger("ACN", "CN1", rt::makeDate(2026, 6, 5)), 11, "10", "D", "", "C");
    auto w = makeQ_Prod_AR_Sales(window);
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), "Customer Price History");
    // A code that does not exist opens the customer lookup: cancelled, the typed code stays and the
    // name goes; chosen, the account takes its place.
    ASSERT_TRUE(w->setFieldText("Account", "C1"));
    ASSERT_TRUE(w->setFieldText("Account", "NOPE"));
    EXPECT_EQ(windows.opened().last(), "Valid_Company");
    EXPECT_EQ(w->fieldText("Account"), "NOPE");
    EXPECT_EQ(w->fieldText("AccountName"), "");
    // From here on the lookup is answered: the handler checks that only customers are listed,
    // highlights C2 and selects it.
    windows.on("Valid_Company", [](ui::WindowManager &lookupWindow) {
        EXPECT_EQ(qobject_cast<QLabel *>(lookupWindow.control("KindLabel"))->text(), "*List customer only*");
        ASSERT_GE(highlightRow(lookup(lookupWindow), 0, "C2"), 0);
        EXPECT_TRUE(lookupWindow.press("Select"));
    });
    ASSERT_TRUE(w->setFieldText("Account", "NOPE"));
    EXPECT_EQ(w->fieldText("Account"), "C2");
    EXPECT_EQ(w->fieldText("AccountName"), "Customer C2");
    // Both ranges start out as "all", so their entries stay disabled until the matching choice is
    // made.
    EXPECT_FALSE(w->isEnabled("FirstProduct"));
    EXPECT_FALSE(w->isEnabled("FirstDate"));
    ASSERT_TRUE(w->setFieldText("Account", "C1"));
    ASSERT_TRUE(w->press("Query"));
    EXPECT_EQ(column(*w, "List", 0), (QStringList { "B", "C" }));
    EXPECT_EQ(column(*w, "List", 8), (QStringList { "50.00", "-10.00" }));
    ASSERT_TRUE(w->press("SortDate"));
    // By date the credit note of 5 June comes before the invoice of 10 June, the reverse of the
    // product order above.
    EXPECT_EQ(column(*w, "List", 9), (QStringList { "CN1", "INV1" }));

    w->window()->findChild<QRadioButton *>("DateSelected")->setChecked(true);
    EXPECT_TRUE(w->isEnabled("FirstDate"));
    // Starts one day after the credit note, so only the invoice is left.
    ASSERT_TRUE(w->setFieldText("FirstDate", "06/06/2026"));
    ASSERT_TRUE(w->setFieldText("LastDate", "30/06/2026"));
    ASSERT_TRUE(w->press("Query"));
    EXPECT_EQ(column(*w, "List", 9), (QStringList { "INV1" }));
    // Each calendar is titled "Select a Date", opens on its entry's date and puts the chosen day back.
    for (const char *name : { "First", "Last" }) {
        QString title;
        // Queued before the click because the calendar is modal: click() doesn't return until it
        // closes, and the timer fires inside the dialog's own event loop.
        QTimer::singleShot(0, [&title] {
            auto *picker = qobject_cast<CalendarPicker *>(QApplication::activeModalWidget());
            ASSERT_NE(picker, nullptr);
            title = picker->windowTitle();
            for (int cell = 1; cell <= CalendarPicker::kCells; ++cell)
                if (picker->cellText(cell) == u"20") {
                    // Only the day is picked here. The expected 20/06/2026 therefore also shows
                    // that month and year came from the date already in the entry.
                    picker->chooseCell(cell);
                    return;
                }
        });
        // The button and the date entry share the prefix: "CalendarFirst" fills "FirstDate" and
        // "CalendarLast" fills "LastDate".
        auto *button = w->window()->findChild<QPushButton *>(QStringLiteral("Calendar") + QLatin1String(name));
        ASSERT_NE(button, nullptr) << name;
        button->click();
        EXPECT_EQ(title, "Select a Date") << name;
        EXPECT_EQ(w->fieldText(QLatin1String(name) + QStringLiteral("Date")), "20/06/2026") << name;
    }
    w->close();
}

} // namespace
