/*
 * Tests sales orders on two levels: through the plain functions that write them, and through the
 * windows a clerk works in. The first fixture stores two products and two accounts and adds
 * helpers that write orders and lines and read back what is stored; the second adds granted rights
 * and helpers that work the forms. Helpers share the record buffers of one context, so a fetch has
 * to come just before the change or check that relies on it. Window tests register a form's
 * handler first and then press the button that opens the form, since the press returns once the
 * form has ended. The last two tests start a second process, kill it and check what stays stored.
 */
#include "tests/support/decimals.h"
#include "tests/sys/lookups/lookupsfixture.h"
#include "tests/trade/sales/framedlist.h"
#include "tests/support/documentforms.h"
#include "tests/support/statementcount.h"

#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/order.h"
#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/ori_sub.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/salectrl.h"
#include "data/dictionary/tables/squoitem.h"
#include "data/dictionary/tables/squote.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/sys_ano.h"
#include "data/dispatchers.h"
#include "data/sysoption.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "reports/kmrptb/orders/ordersummary.h"
#include "sys/overwrite.h"
#include "sys/records.h"
#include "trade/kmtrade.h"
#include "trade/objects/documentuse.h"
#include "trade/objects/productstock.h"
#include "trade/sales/salesorders.h"
#include "trade/sales/quotewindows.h"
#include "trade/sales/salesorderwindows.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QTabWidget>
#include <QTest>
#include <QTableView>
#include <QThread>
#include <QTreeWidget>

#include <csignal>
#include <set>

namespace
{

using namespace kmtrade;

using testsupport::dec;

using testsupport::plain;

// Fixture for tests that call the order functions directly. It stores products P1 and P2, a
// customer C1 on price level 3 with 12.5 % discount and an account V1 that is no customer. The
// figure most tests watch is a product's committed quantity, which is the sum over its stored
// lines of ordered less delivered.
class SalesOrders : public LookupInstallation
{
protected:
    void SetUp() override
    {
        LookupInstallation::SetUp();
        KMTRADE_INIT(nullptr, nullptr);
        GV_CSYSTEM.KM.SYSDT = today;
        GV_CSYSTEM.FM.DT = "@d6";
        // Turns on the automatic line amount. This is a global option that outlives the test, so
        // TearDown puts it back to 0, and a test that needs it off sets that itself after SetUp.
        GV_SYSOPTION.ORDERPROGRP.SOAUTOCALCITEMAMT = 1;
        for (abc::FileManager *f : { &kmdata::Access_ORDER(ctx), &kmdata::Access_ORDITEM(ctx),
                 &kmdata::Access_ORI_SUB(ctx), &kmdata::Access_PRODUCT(ctx), &kmdata::Access_COMPANY(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*f).ok());
        // P1 costs 10 at level 1 and 9.99 at level 3, P2 10 and 5. The two levels differ so that a
        // price taken from the wrong level shows up in the expected figures.
        product("P1", "9.99");
        product("P2", "5");
        account("C1", "Y", 3, 12.5);
        account("V1", "N");
    }

    // A fixed system date, so that nothing in the tests depends on the day they are run.
    const rt::Date today = rt::makeDate(2026, 6, 15);

    void TearDown() override
    {
        GV_SYSOPTION.ORDERPROGRP.SOAUTOCALCITEMAMT = 0;
        LookupInstallation::TearDown();
    }

    // Inserts a product. PRICE counts from 0, so level 1 is PRICE[0] and level 3 is PRICE[2]; the
    // other levels stay as the cleared buffer leaves them. Clearing first matters because the
    // buffer still holds whichever product was used last.
    void product(const char *code, const char *levelThree, const char *status = "")
    {
        abc::FileManager &file = kmdata::Access_PRODUCT(ctx);
        auto &pro = file.rec<kmdata::PRODUCT_Record>();
        file.clearBuffer();
        pro.PROD_CODE = QString::fromLatin1(code);
        pro.DESC = QStringLiteral("Product ") + QString::fromLatin1(code);
        pro.SYSTEM2 = QString::fromLatin1(status);
        pro.PRICE[0] = dec("10");
        pro.PRICE[2] = dec(levelThree);
        ASSERT_TRUE(file.insert().ok());
    }

    // Inserts an account. The level counts from 1, the discount is a percentage, and DEBTOR_COM
    // "Y" is what lets the order form take the account: V1, stored with "N", is refused there.
    void account(const char *code, const char *debtor, int level = 1, double discount = 0)
    {
        abc::FileManager &file = kmdata::Access_COMPANY(ctx);
        auto &com = file.rec<kmdata::COMPANY_Record>();
        file.clearBuffer();
        com.ACC_CODE = QString::fromLatin1(code);
        com.COMPANYNAME = QStringLiteral("Account ") + QString::fromLatin1(code);
        com.DEBTOR_COM = QString::fromLatin1(debtor);
        com.PRICE_SEL = std::uint8_t(level);
        com.DISCOUNT = discount;
        com.CURRENCY = GV_CSYSTEM.KM.CURRENCY.str();
        com.OID = QStringLiteral("OID-") + QString::fromLatin1(code);
        ASSERT_TRUE(file.insert().ok());
    }

    // Reads the product's committed quantity, SYSTEM8, fresh from the file and returns it as plain
    // text, so that 4 compares as "4". The fetch replaces the shared product buffer, so a test
    // that has set values in that buffer must store them before it calls this.
    QString committed(const char *code)
    {
        abc::FileManager &file = kmdata::Access_PRODUCT(ctx);
        auto &pro = file.rec<kmdata::PRODUCT_Record>();
        file.clearBuffer();
        pro.PROD_CODE = QString::fromLatin1(code);
        EXPECT_TRUE(file.fetch("PROD_CODE_KEY").ok()) << code;
        return plain(pro.SYSTEM8.value());
    }

    // Makes an order in the two steps a form uses: the reservation stores a header with its
    // numbers, then the update fills in the account and P/O number. In a fresh installation the
    // first order is SO000001 and the next SO000002, which tests rely on when they name orders by
    // number. The order record stays on the new order.
    rt::Decimal newOrder(const char *account = "C1", const char *po = "")
    {
        bool manual = false;
        const SalesResult r = reserveSalesOrder(ctx, manual);
        EXPECT_TRUE(r.ok()) << r.message.toStdString();
        auto &ord = kmdata::ORDER_RECORD(ctx);
        ord.ACC_CODE = QString::fromLatin1(account);
        ord.PO_NO = QString::fromLatin1(po);
        EXPECT_TRUE(kmdata::Access_ORDER(ctx).update().ok());
        return ord.TRAN_NO.value();
    }

    // Puts the shared order record on the given order. Functions that take no order number, such
    // as deleteSalesOrder, work on that record, so this has to be called just before them.
    void selectOrder(const rt::Decimal &tranNo)
    {
        abc::FileManager &headers = kmdata::Access_ORDER(ctx);
        headers.clearBuffer();
        kmdata::ORDER_RECORD(ctx).TRAN_NO = tranNo;
        ASSERT_TRUE(headers.fetch("TRAN_NO_KEY").ok());
    }

    // A line added as the line form adds it; its number.
    int addLine(const rt::Decimal &tranNo, const char *product, const char *qty, const char *delivered = "0",
        const char *carrier = "")
    {
        // The line is built in the shared buffer, which is where saveSalesOrderLine takes it from;
        // the carrier is not part of that record and travels separately in the details.
        auto &ori = kmdata::ORDITEM_RECORD(ctx);
        kmdata::Access_ORDITEM(ctx).clearBuffer();
        ori.TRAN_NO = tranNo;
        ori.PROD_CODE = QString::fromLatin1(product);
        ori.QNTY = dec(qty);
        ori.QNTY_DEL = dec(delivered);
        ori.QNTY_CUR = dec(qty) - dec(delivered);
        // The amount is set equal to the quantity, as if the price were 1, so a sum of amounts can
        // be checked against the quantities: a line of 4 gives an order amount of 4.
        ori.EXTENDED = dec(qty);
        SalesLineDetails details;
        details.carrier = QString::fromLatin1(carrier);
        const SalesResult r = saveSalesOrderLine(ctx, true, details);
        EXPECT_TRUE(r.ok()) << r.message.toStdString();
        // The number is read after the save because the save assigns it, one above the order's
        // highest line.
        return ori.NUM;
    }

    // Puts the shared line record on one line of the order and returns false when there is no such
    // line. Callers change the record and update it right away, so no other line may be fetched in
    // between.
    bool fetchLine(const rt::Decimal &tranNo, int num)
    {
        abc::FileManager &lines = kmdata::Access_ORDITEM(ctx);
        lines.clearBuffer();
        kmdata::ORDITEM_RECORD(ctx).TRAN_NO = tranNo;
        kmdata::ORDITEM_RECORD(ctx).NUM = std::int16_t(num);
        return lines.fetch("TRAN_NO_KEY").ok();
    }

    // Counts the records of the whole file, not of one order, so a test that expects 0 or 1 also
    // proves that no other order left anything behind.
    std::int64_t rows(abc::FileManager &file)
    {
        std::int64_t n = 0;
        EXPECT_TRUE(file.records(n).ok());
        return n;
    }

    // The order's lines as "item:product:carrier" in line order.
    QStringList linesOf(const rt::Decimal &tranNo)
    {
        // Tries the line numbers 1 to 9 and passes over the gaps, so a deleted line is simply
        // absent from the result. A line numbered 10 or above would not be listed.
        QStringList out;
        for (int num = 1; num <= 9; ++num)
            if (fetchLine(tranNo, num)) {
                // Copied out of the shared buffer so that the text is made from this line's values
                // whatever the reading of its details does to the buffers.
                const kmdata::ORDITEM_Record line = kmdata::ORDITEM_RECORD(ctx);
                out << QStringLiteral("%1:%2:%3")
                           .arg(line.SYSTEM6)
                           .arg(rt::clip(line.PROD_CODE.str()))
                           .arg(salesLineDetails(ctx, tranNo, line.NUM).carrier);
            }
        return out;
    }
};

// Runs one order through the ways its lines can be written and checks both products after each
// step. The expected figures are ordered less delivered: 7 ordered with 3 delivered gives 4,
// moving that line to P2 takes the 4 from P1 and gives them to P2, and a second line of 6 brings
// P1 to 6. The steps build on each other and cannot be reordered or left out.
TEST_F(SalesOrders, TheCommittedQuantityFollowsEveryWriteOfALineByItsPendingQuantity)
{
    const rt::Decimal order = newOrder("C1", "PO-1");
    // Set by the first step and used by the later ones to find the same line again.
    int line = 0;
    struct Step {
        const char *what;
        std::function<void()> act;
        const char *p1;
        const char *p2;
    };
    // Rewrites the first line and saves it as an existing one. QNTY_CUR is set to 0 throughout,
    // which shows that the committed quantity follows ordered less delivered and not the quantity
    // set to deliver. A failed ASSERT leaves this lambda only, so the step's committed quantities
    // are still compared afterwards.
    const auto change = [&](const char *product, const char *qty, const char *delivered) {
        ASSERT_TRUE(fetchLine(order, line));
        auto &ori = kmdata::ORDITEM_RECORD(ctx);
        ori.PROD_CODE = QString::fromLatin1(product);
        ori.QNTY = dec(qty);
        ori.QNTY_DEL = dec(delivered);
        ori.QNTY_CUR = 0;
        const SalesResult r = saveSalesOrderLine(ctx, false, {});
        ASSERT_TRUE(r.ok()) << r.message.toStdString();
    };
    // The internal number of the duplicated order, kept by the duplicate step for the step that
    // deletes the copy.
    rt::Decimal copy;
    const Step steps[] = {
        { "insert 5", [&] { line = addLine(order, "P1", "5"); }, "5", "0" },
        { "quantity 5 to 7", [&] { change("P1", "7", "0"); }, "7", "0" },
        { "3 delivered", [&] { change("P1", "7", "3"); }, "4", "0" },
        { "product to P2", [&] { change("P2", "7", "3"); }, "0", "4" },
        { "second line, 6 of P1", [&] { addLine(order, "P1", "6"); }, "6", "4" },
        { "duplicate of the partly delivered order: full quantities",
            [&] {
                // The copy starts with nothing delivered, so it commits its full quantities: P1
                // goes from 6 to 6 + 6 = 12, and P2 from 4 to 4 + 7 = 11, although only 4 of the
                // original 7 are still pending.
                const DuplicateResult r = duplicateSalesOrder(
                    ctx, QStringLiteral("SO000001"), QStringLiteral("SO000009"), QStringLiteral("New PO"));
                ASSERT_EQ(r.error, 0) << r.message.toStdString();
                // Counts orders and not lines: the order copied here has two lines.
                ASSERT_EQ(r.copied, 1);
                // The duplication leaves the order record on the copy, which is how its number is
                // learned.
                copy = kmdata::ORDER_RECORD(ctx).TRAN_NO.value();
            },
            "12", "11" },
        { "delete the P2 line of the first order: its pending 4 only",
            [&] {
                ASSERT_TRUE(fetchLine(order, line));
                // Deletes the line the record buffer is on, hence the fetch before it. The line
                // gives back its pending 4 and not the 7 ordered, so P2 falls from 11 to 7.
                ASSERT_TRUE(deleteSalesOrderLine(ctx).ok());
            },
            "12", "7" },
        { "delete the copy",
            [&] {
                selectOrder(copy);
                // Deleting the copy takes back both its lines, 6 of P1 and 7 of P2, and leaves P1
                // with the 6 of the first order's second line.
                const SalesResult r = deleteSalesOrder(ctx);
                ASSERT_TRUE(r.ok()) << r.message.toStdString();
            },
            "6", "0" },
        { "abandon the first order as a cancelled insert",
            [&] {
                const SalesResult r = abandonSalesOrder(ctx, order);
                ASSERT_TRUE(r.ok()) << r.message.toStdString();
            },
            "0", "0" },
    };
    for (const Step &step : steps) {
        step.act();
        EXPECT_EQ(committed("P1"), step.p1) << step.what;
        EXPECT_EQ(committed("P2"), step.p2) << step.what;
    }
    // Committed quantities of 0 alone would not show a line or detail record left without its
    // order, so the three files are counted too.
    EXPECT_EQ(rows(kmdata::Access_ORDER(ctx)), 0);
    EXPECT_EQ(rows(kmdata::Access_ORDITEM(ctx)), 0);
    EXPECT_EQ(rows(kmdata::Access_ORI_SUB(ctx)), 0);
}

// An order is removed as a whole or not at all. Giving back P2's 2 would take its committed
// quantity from -999999999.9999 to -1000000001.9999, which needs 14 digits where 13 fit, so the
// abandon fails because of its second line.
TEST_F(SalesOrders, AProductThatCannotTakeItsCommittedQuantityKeepsTheOrderWhole)
{
    const rt::Decimal order = newOrder();
    addLine(order, "P1", "5");
    addLine(order, "P2", "2");
    // P2's committed quantity at the edge of its 13 digits: taking 2 off a line with -2 pending
    // would carry it past them.
    abc::FileManager &products = kmdata::Access_PRODUCT(ctx);
    auto &pro = kmdata::PRODUCT_RECORD(ctx);
    products.clearBuffer();
    pro.PROD_CODE = "P2";
    ASSERT_TRUE(products.fetch("PROD_CODE_KEY").ok());
    pro.SYSTEM8 = dec("-999999999.9999");
    ASSERT_TRUE(products.update().ok());

    const SalesResult r = abandonSalesOrder(ctx, order);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.message,
        "Unable to update committed balance for P2|you may have to run Recalculate Balance.|Recalculate Balance is "
        "in|Tasks > Sales > Sales Order > Recalculate Balance.");
    // P1 could have given back its 5 without trouble. That it still commits 5, with the header and
    // both lines in place, shows that the failure on P2 keeps the rest of the work from being
    // stored as well.
    EXPECT_EQ(rows(kmdata::Access_ORDER(ctx)), 1);
    EXPECT_EQ(rows(kmdata::Access_ORDITEM(ctx)), 2);
    EXPECT_EQ(committed("P1"), "5");
}

TEST_F(SalesOrders, LinesAreNumberedAfterTheHighestAndMoveWithTheirDetails)
{
    const rt::Decimal order = newOrder();
    EXPECT_EQ(addLine(order, "P1", "1", "0", "CAR1"), 1);
    EXPECT_EQ(addLine(order, "P2", "1", "0", "CAR2"), 2);
    // A line numbered 5 by another tool: the next follows the highest.
    auto &ori = kmdata::ORDITEM_RECORD(ctx);
    ASSERT_TRUE(fetchLine(order, 2));
    ori.NUM = 5;
    ori.SYSTEM6 = 5;
    ASSERT_TRUE(kmdata::Access_ORDITEM(ctx).insert().ok());
    EXPECT_EQ(addLine(order, "P1", "1"), 6);
    EXPECT_EQ(kmdata::ORDITEM_RECORD(ctx).SYSTEM6, 6);

    // Moving line 1 down: the lines and their carriers change places, the item numbers stay put.
    ASSERT_TRUE(swapSalesOrderLines(ctx, order, 1, 2, false).ok());
    EXPECT_EQ(linesOf(order), QStringList({ "1:P2:CAR2", "2:P1:CAR1", "5:P2:", "6:P1:" }));
    EXPECT_EQ(committed("P1"), "2");
}

// With the series kept by hand, a new order has no real number yet and is stored under a
// placeholder for both its number and its P/O number. The orders here are all open at the same
// time, so two equal placeholders would collide. Eleven is one more than a single digit could tell
// apart.
TEST_F(SalesOrders, ElevenOrdersEnteredAtOnceNeverShareAPlaceholder)
{
    // The first number draws the series; then it is kept by hand.
    newOrder();
    // The series record does not exist until a number has been drawn, which is why an order is
    // made before it is fetched. AUTO "N" then switches the numbering to manual for the
    // reservations that follow.
    abc::FileManager &series = kmdata::Access_SYS_ANO(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(series).ok());
    auto &san = kmdata::SYS_ANO_RECORD(ctx);
    series.clearBuffer();
    san.COMPANY = "999";
    san.SRC_MODULE = "ORD";
    ASSERT_TRUE(series.fetch("SRC_MODULE_KEY").ok());
    san.AUTO = "N";
    ASSERT_TRUE(series.update().ok());

    // Sets keep one copy of equal values, so a size of 11 after eleven insertions means that no
    // value came twice.
    std::set<QString> numbers, pos;
    for (int i = 0; i < 11; ++i) {
        bool manual = false;
        const SalesResult r = reserveSalesOrder(ctx, manual);
        ASSERT_TRUE(r.ok()) << i << " " << r.message.toStdString();
        // The reservation reports through this argument that the clerk has to type the number; it
        // starts as false, so true can only come from the call.
        EXPECT_TRUE(manual);
        numbers.insert(kmdata::ORDER_RECORD(ctx).SALES_NO.str());
        pos.insert(kmdata::ORDER_RECORD(ctx).PO_NO.str());
    }
    EXPECT_EQ(numbers.size(), 11u);
    EXPECT_EQ(numbers.count(QStringLiteral("SO000001")), 0u);
    EXPECT_EQ(pos.size(), 11u);
}

// A duplicate needs a free order number and a P/O number the account has not used. Both orders
// belong to C1, so SO000002 fails on the number and PO-2 on the P/O number, and neither attempt
// may leave a header, line, detail or committed quantity behind.
TEST_F(SalesOrders, ADuplicateIntoATakenNumberOrPoLeavesNothing)
{
    const rt::Decimal first = newOrder("C1", "PO-1");
    addLine(first, "P1", "4", "1", "CAR1");
    const rt::Decimal second = newOrder("C1", "PO-2");
    ASSERT_NE(first, second);
    // 4 ordered less 1 delivered. The second order has no lines and commits nothing.
    EXPECT_EQ(committed("P1"), "3");
    struct Case {
        const char *number;
        const char *po;
    };
    for (const Case &c : { Case { "SO000002", "PO-9" }, Case { "SO000009", "PO-2" } }) {
        const DuplicateResult r = duplicateSalesOrder(
            ctx, QStringLiteral("SO000001"), QString::fromLatin1(c.number), QString::fromLatin1(c.po));
        EXPECT_NE(r.error, 0) << c.number;
        EXPECT_TRUE(r.message.startsWith(QStringLiteral("Generation Error.|Document No: ") + c.number))
            << r.message.toStdString();
        EXPECT_TRUE(r.message.endsWith(QStringLiteral("|Retry generation.")));
        // The counts are those from before the attempt: two headers, and the first order's one
        // line with its one detail record.
        EXPECT_EQ(rows(kmdata::Access_ORDER(ctx)), 2);
        EXPECT_EQ(rows(kmdata::Access_ORDITEM(ctx)), 1);
        EXPECT_EQ(rows(kmdata::Access_ORI_SUB(ctx)), 1);
        EXPECT_EQ(committed("P1"), "3");
    }
    // Into a free number: nothing delivered, everything to deliver, the details along.
    const DuplicateResult r = duplicateSalesOrder(ctx, "SO000001", "SO000003", "New PO");
    ASSERT_EQ(r.copied, 1) << r.message.toStdString();
    const rt::Decimal copy = kmdata::ORDER_RECORD(ctx).TRAN_NO.value();
    ASSERT_TRUE(fetchLine(copy, 1));
    EXPECT_EQ(plain(kmdata::ORDITEM_RECORD(ctx).QNTY_DEL.value()), "0");
    EXPECT_EQ(plain(kmdata::ORDITEM_RECORD(ctx).QNTY_CUR.value()), "4");
    EXPECT_EQ(salesLineDetails(ctx, copy, 1).carrier, "CAR1");
    // The source still commits 3 and the copy adds its full 4.
    EXPECT_EQ(committed("P1"), "7");
    // A source number that does not exist copies nothing and shows up as a count of 0.
    EXPECT_EQ(duplicateSalesOrder(ctx, "SO000077", "SO000004", "X").copied, 0);

    // The list's amount: an open order's lines, a posted order's stored amount.
    selectOrder(copy);
    // A copy of the record, so the posted state and the amount set below exist in memory and are
    // not stored. The order's line still adds up to 4 when 99.5 is returned, which shows that a
    // posted order's stored amount is used instead of its lines.
    kmdata::ORDER_Record order = kmdata::ORDER_RECORD(ctx);
    EXPECT_EQ(plain(salesOrderListAmount(ctx, order)), "4");
    order.POSTED = "Y";
    order.AMT = dec("99.5");
    EXPECT_EQ(plain(salesOrderListAmount(ctx, order)), "99.5");
}

// The price comes from the level and the quantity: the product's own price for the level, replaced
// by a tier's price once the quantity goes beyond the tier's limit. The discount is a separate
// step, applied to that price afterwards.
TEST_F(SalesOrders, PricesFollowLevelTiersAndDiscount)
{
    CPRODUCTSTOCK stock(ctx);
    // Tiers of 10 and 50: level 1 at 9.50 and 8.50, level 3 at 9.00 and 8.00.
    ASSERT_EQ(stock.SAVEPRICEBREAK("A", "P1", { dec("9.5"), 0, dec("9"), 0, 0 }, dec("10")), 0);
    // The list holds one price per level, from level 1 to level 5, and the last argument is the
    // quantity the tier begins after. A return of 0 means the tier was stored.
    ASSERT_EQ(stock.SAVEPRICEBREAK("B", "P1", { dec("8.5"), 0, dec("8"), 0, 0 }, dec("50")), 0);
    abc::FileManager &products = kmdata::Access_PRODUCT(ctx);
    products.clearBuffer();
    kmdata::PRODUCT_RECORD(ctx).PROD_CODE = "P1";
    ASSERT_TRUE(products.fetch("PROD_CODE_KEY").ok());
    // The product is copied so that the price calls below keep working from P1 whatever they read
    // into the shared product buffer.
    const kmdata::PRODUCT_Record p1 = kmdata::PRODUCT_RECORD(ctx);
    struct Case {
        int level;
        const char *qty;
        const char *price;
    };
    // A limit belongs to the lower tier: at level 3, 10 pieces still cost 9.99, 11 cost 9 and 51
    // cost 8. Level 0, an account without a level, is priced as level 1, so it pays 10 for one
    // piece and 9.5 for eleven.
    for (const Case &c : { Case { 3, "10", "9.99" }, Case { 3, "11", "9" }, Case { 3, "51", "8" },
             Case { 0, "1", "10" }, Case { 0, "11", "9.5" }, Case { 1, "51", "8.5" } })
        EXPECT_EQ(plain(salesLinePrice(ctx, c.level, p1, dec(c.qty))), c.price) << c.level << " " << c.qty;
    // 9.99 less 12.5 % is 8.74125, which is rounded to the amount's decimals as 8.74.
    EXPECT_EQ(plain(discountedPrice(dec("9.99"), dec("12.5"), AMOUNT_DECIMALS)), "8.74");
}

TEST_F(SalesOrders, TheApprovalTextsAndLineColours)
{
    QStringList texts;
    // 4 lies beyond the four known states and checks that such a value gets a text of its own.
    for (std::int16_t s : { 0, 1, 2, 3, 4 })
        texts << CORDERSUMMARY::APPROVALTEXT(s);
    EXPECT_EQ(texts, QStringList({ "Approved", "Pending", "Cancelled", "Not approved", "Unknown" }));

    // The defaults, then the sales-control record's colours where they are not 0.
    struct Case {
        const char *qty, *delivered, *toDeliver;
        std::uint32_t byDefault, set;
    };
    // The four states of a line in turn: nothing delivered, partly delivered with nothing set to
    // deliver, partly delivered with something set to deliver, and fully delivered. The control
    // record replaces the colours of the first and third with 111 and 333; the second keeps its
    // default 255 because its setting is 0.
    const Case cases[] = {
        { "5", "0", "5", 32768, 111 },
        { "5", "2", "0", 255, 255 },
        { "5", "2", "1", 0xFF0080, 333 },
        { "5", "5", "0", 0, 0 },
    };
    // Read before the control record is inserted, because from then on the call returns the
    // record's colours.
    const SalesLineColours defaults = salesLineColours(ctx);
    abc::FileManager &control = kmdata::Access_SALECTRL(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(control).ok());
    control.clearBuffer();
    auto &ctl = kmdata::SALECTRL_RECORD(ctx);
    ctl.TYPE1 = "SO1";
    ctl.CODESTR = "OPT1";
    ctl.SYSTEM4 = 111;
    ctl.SYSTEM3 = 0;
    ctl.SYSTEM5 = 333;
    ASSERT_TRUE(control.insert().ok());
    const SalesLineColours set = salesLineColours(ctx);
    for (const Case &c : cases) {
        kmdata::ORDITEM_Record line;
        line.QNTY = dec(c.qty);
        line.QNTY_DEL = dec(c.delivered);
        line.QNTY_CUR = dec(c.toDeliver);
        EXPECT_EQ(salesLineColour(defaults, line), c.byDefault) << c.qty << c.delivered << c.toDeliver;
        EXPECT_EQ(salesLineColour(set, line), c.set) << c.qty << c.delivered << c.toDeliver;
    }
}

// Brings the form's lines tab to the front, where its buttons are.
void showItems(ui::WindowManager &form)
{
    form.window()->findChild<QTabWidget *>("Sheet")->setCurrentIndex(1);
}

// Fixture for tests through the list and the forms. It grants the clerk the sales order rights
// 3010 to 3017 except 3012, the right to delete, so that the refusal can be tested; a test that
// deletes an order grants it itself.
class SalesOrderWindows : public SalesOrders
{
protected:
    void SetUp() override
    {
        SalesOrders::SetUp();
        for (int right = 3010; right <= 3017; ++right)
            if (right != 3012)
                grant(clerkOid, right, QStringLiteral("Yes"), QStringLiteral("Sales order %1").arg(right));
    }

    // One line through the line form: the product, then its first quantity.
    void enterLine(ui::WindowManager &form, const char *product, const char *qty, QStringList *shown = nullptr)
    {
        // Registered before the button is pressed, since the line form opens and closes within
        // that press. The product goes in before the quantity because the first quantity is what
        // prices the line, and it can only do so for a known product.
        windows.on("UpdateSalesItem", [=](ui::WindowManager &line) {
            EXPECT_EQ(line.title(), "Record Will Be Added");
            EXPECT_TRUE(line.setFieldText("PROD_CODE", QString::fromLatin1(product)));
            EXPECT_TRUE(line.setFieldText("QNTY", QString::fromLatin1(qty)));
            // Records the line as the form shows it after the quantity: price before discount,
            // price after discount, quantity to deliver and amount, for example "9.99 8.74 10
            // 87.40".
            if (shown)
                *shown << line.fieldText("SYSTEM5") + u' ' + line.fieldText("PRICE") + u' ' + line.fieldText("QNTY_CUR")
                        + u' ' + line.fieldText("EXTENDED");
            EXPECT_TRUE(line.press("OK"));
        });
        showItems(form);
        EXPECT_TRUE(form.press("LineInsert"));
    }

    // With the list's first order open for change in its form, `button` pressed on the list of
    // another window, its `dialog` taken with OK: what the last box said. The form ends with Cancel.
    QString pressedElsewhereWhileOpen(const char *button, const char *dialog)
    {
        // The windows are nested: Change opens the order form, and while that form's handler runs,
        // a second list opens, takes the button and answers its dialog. The order is therefore in
        // use during the whole of the second window's work.
        auto list = makeBrowseSalesOrder(window);
        EXPECT_TRUE(list->open());
        auto *browse = list->window()->findChild<QTableView *>("List");
        EXPECT_EQ(browse->model()->rowCount(), 1);
        browse->setCurrentIndex(browse->model()->index(0, 0));
        QString told;
        windows.on("UpdateSalesOrder", [&](ui::WindowManager &form) {
            // A context of its own makes this a separate user of the data. Going through the first
            // window's context would not meet the hold that the open form has on the order.
            ui::WindowContext elsewhere;
            auto other = makeBrowseSalesOrder(elsewhere);
            ASSERT_TRUE(other->open());
            auto *theirs = other->window()->findChild<QTableView *>("List");
            theirs->setCurrentIndex(theirs->model()->index(0, 0));
            windows.on(dialog, [&](ui::WindowManager &run) { EXPECT_TRUE(run.press("OK")); });
            EXPECT_TRUE(other->press(QString::fromLatin1(button)));
            // Taken before Cancel is pressed, so that a box shown while the form closes cannot
            // replace it.
            told = boxes.shown().last().text;
            EXPECT_TRUE(form.press("Cancel"));
        });
        EXPECT_TRUE(list->press("Change"));
        // No handler left over means that the form and the dialog really opened; otherwise the
        // checks inside them would have been skipped without notice.
        EXPECT_EQ(windows.pending(), 0);
        return told;
    }
};

// Follows one order from entry to deletion, with a cancelled second order between. The tiers are
// set for level 3 alone, the level of C1, so the expected prices can only be reached by the
// account's own level.
TEST_F(SalesOrderWindows, AnOrderIsEnteredPricedListedPrintedAndDeleted)
{
    CPRODUCTSTOCK stock(ctx);
    ASSERT_EQ(stock.SAVEPRICEBREAK("A", "P1", { 0, 0, dec("9"), 0, 0 }, dec("10")), 0);
    ASSERT_EQ(stock.SAVEPRICEBREAK("B", "P1", { 0, 0, dec("8"), 0, 0 }, dec("50")), 0);
    auto list = makeBrowseSalesOrder(window);
    ASSERT_TRUE(list->open());
    EXPECT_EQ(list->title(), "Sales Orders");

    // A customer's order: each first quantity prices its line again at level 3 with the tiers
    // and the account's 12.5 % discount.
    QStringList shown;
    windows.on("UpdateSalesOrder", [&](ui::WindowManager &form) {
        EXPECT_EQ(form.title(), "Adding a Sales Order Record");
        EXPECT_EQ(form.fieldText("SALES_NO"), "SO000001");
        EXPECT_EQ(form.fieldText("PO_NO"), "");
        // An account that is not a customer is refused with a box and the form stays in use, so
        // the right account can be typed straight after it.
        EXPECT_TRUE(form.setFieldText("ACC_CODE", "V1"));
        EXPECT_EQ(boxes.shown().last().text,
            "The account V1 is not a customer, no transaction is allow.|Check Tasks > Sales > Customer.");
        EXPECT_TRUE(form.setFieldText("ACC_CODE", "C1"));
        EXPECT_EQ(form.fieldText("COMPANYNAME"), "Account C1");
        EXPECT_TRUE(form.setFieldText("PO_NO", "PO-7"));
        for (const char *qty : { "10", "11", "51" })
            enterLine(form, "P1", qty, &shown);
        auto *lines = form.window()->findChild<QTreeWidget *>("Lines");
        EXPECT_EQ(lines->topLevelItemCount(), 3);
        EXPECT_EQ(form.fieldText("ITEMS"), "3");
        // The sum of the three line amounts: 87.40 + 86.68 + 357.00 = 531.08.
        EXPECT_EQ(form.fieldText("TOTAL_AMT"), "531.08");
        // Everything still to deliver: the default green.
        EXPECT_EQ(lines->topLevelItem(0)->foreground(0).color(), QColor(0, 128, 0));
        EXPECT_TRUE(form.press("OK"));
    });
    ASSERT_TRUE(list->press("Insert"));
    // Each line is discounted and rounded before it is multiplied. 9.00 less 12.5 % is 7.875,
    // rounded to 7.88, and 11 times that is 86.68; rounding only the amount would have given
    // 86.63.
    EXPECT_EQ(shown, QStringList({ "9.99 8.74 10 87.40", "9.00 7.88 11 86.68", "8.00 7.00 51 357.00" }));
    // The three lines commit 10 + 11 + 51 once OK has stored them.
    EXPECT_EQ(committed("P1"), "72");
    auto *browse = list->window()->findChild<QTableView *>("List");
    ASSERT_EQ(browse->model()->rowCount(), 1);
    const QModelIndex amount = browse->model()->index(0, 4);
    EXPECT_EQ(browse->model()->data(amount).toString().trimmed(), "531.08");
    EXPECT_EQ(browse->model()->data(amount, Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));

    // A cancelled new order leaves nothing: its lines commit nothing while it is open, nor after.
    windows.on("UpdateSalesOrder", [&](ui::WindowManager &form) {
        EXPECT_EQ(form.fieldText("SALES_NO"), "SO000002");
        EXPECT_TRUE(form.setFieldText("ACC_CODE", "C1"));
        enterLine(form, "P2", "5");
        enterLine(form, "P1", "2");
        EXPECT_EQ(form.fieldText("ITEMS"), "2");
        // The two lines just entered are in the form alone: P1 keeps the first order's 72 and the
        // file keeps that order's 3 lines.
        EXPECT_EQ(committed("P1"), "72");
        EXPECT_EQ(rows(kmdata::Access_ORDITEM(ctx)), 3);
        EXPECT_TRUE(form.press("Cancel"));
    });
    ASSERT_TRUE(list->press("Insert"));
    EXPECT_EQ(committed("P1"), "72");
    EXPECT_EQ(committed("P2"), "0");
    EXPECT_EQ(rows(kmdata::Access_ORDER(ctx)), 1);
    EXPECT_EQ(rows(kmdata::Access_ORDITEM(ctx)), 3);
    EXPECT_EQ(rows(kmdata::Access_ORI_SUB(ctx)), 3);

    // Print hands the number to the second reports library as both strings, with 403.
    QStringList printed;
    // Takes the place of the reports library and notes what it is handed, so the test sees the
    // call without printing anything.
    registerLibraryDispatcher("kmrptb", [&](const QString &a, const QString &b, std::int16_t command) {
        printed << a + u'/' + b + u'/' + QString::number(command);
    });
    windows.on("PrintSalesOrderMenu", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "Print Reports");
        EXPECT_TRUE(w.press("SalesOrder"));
        EXPECT_TRUE(w.press("Close"));
    });
    browse->setCurrentIndex(browse->model()->index(0, 0));
    ASSERT_TRUE(list->press("Print"));
    // Removes the handler again. It refers to a local variable of this test, so it must not stay
    // registered after the test has ended.
    registerLibraryDispatcher("kmrptb", {});
    EXPECT_EQ(printed, QStringList({ "SO000001/SO000001/403" }));

    // Delete asks its right first; then the order goes with what its lines still commit.
    abc::FileManager &headers = kmdata::Access_ORDER(ctx);
    // Starts at the beginning of the file and takes its first record, which is the one order left
    // after the cancelled one.
    headers.set(0);
    ASSERT_TRUE(headers.next().ok());
    ASSERT_TRUE(fetchLine(kmdata::ORDER_RECORD(ctx).TRAN_NO.value(), 3));
    // 50 of the third line's 51 are delivered, which leaves 10 + 11 + 1 = 22 committed. The update
    // goes straight to the file, so this also shows that the committed quantity follows the write
    // of the record and not just the order functions.
    kmdata::ORDITEM_RECORD(ctx).QNTY_DEL = 50;
    kmdata::ORDITEM_RECORD(ctx).QNTY_CUR = 0;
    ASSERT_TRUE(kmdata::Access_ORDITEM(ctx).update().ok());
    EXPECT_EQ(committed("P1"), "22");
    ASSERT_TRUE(list->press("Delete"));
    EXPECT_EQ(boxes.shown().last().text, noAccessText());
    EXPECT_EQ(rows(kmdata::Access_ORDER(ctx)), 1);
    grant(clerkOid, 3012, QStringLiteral("Yes"), QStringLiteral("Sales order delete"));
    // The answer is queued before the press because the confirmation box is shown, and must be
    // answered, while Delete is running.
    boxes.answer(rt::Button::Yes);
    ASSERT_TRUE(list->press("Delete"));
    EXPECT_EQ(rows(kmdata::Access_ORDER(ctx)), 0);
    EXPECT_EQ(rows(kmdata::Access_ORI_SUB(ctx)), 0);
    // The deletion gives back the 22 still pending. Giving back the 72 ordered would have left
    // -50.
    EXPECT_EQ(committed("P1"), "0");
    EXPECT_EQ(browse->model()->rowCount(), 0);
    EXPECT_EQ(windows.pending(), 0);
}

// A form the list opened gives the keyboard back to the list when it closes: Alt picks the list's
// tab instead of typing into its find entry.
TEST_F(SalesOrderWindows, TheListHasTheKeyboardBackWhenItsFormCloses)
{
    auto list = makeBrowseSalesOrder(window);
    expectTheListHasTheKeyboardBackAfterItsForm(*list, windows, "UpdateSalesOrder");
}

// A posted order may be looked at in the list but neither changed nor deleted, and the refusal
// leaves its line and committed quantity as they are.
TEST_F(SalesOrderWindows, APostedOrderIsNeitherChangedNorDeleted)
{
    const rt::Decimal order = newOrder("C1", "PO-1");
    addLine(order, "P1", "3");
    selectOrder(order);
    kmdata::ORDER_RECORD(ctx).POSTED = "Y";
    ASSERT_TRUE(kmdata::Access_ORDER(ctx).update().ok());
    // With the right to delete granted, the refusal below can only come from the posting; without
    // it the box would speak of access instead.
    grant(clerkOid, 3012, QStringLiteral("Yes"), QStringLiteral("Sales order delete"));
    auto list = makeBrowseSalesOrder(window);
    ASSERT_TRUE(list->open());
    auto *browse = list->window()->findChild<QTableView *>("List");
    ASSERT_EQ(browse->model()->rowCount(), 1);
    browse->setCurrentIndex(browse->model()->index(0, 0));
    ASSERT_TRUE(list->press("Change"));
    EXPECT_EQ(boxes.shown().last().text, "Posted transaction. No changes is allowed. | ");
    ASSERT_TRUE(list->press("Delete"));
    EXPECT_EQ(boxes.shown().last().text, "Posted transaction. No deletion is allowed. | ");
    EXPECT_EQ(rows(kmdata::Access_ORDER(ctx)), 1);
    EXPECT_EQ(committed("P1"), "3");
}

// The dialog offers the highlighted order as both ends of its range. A range that ends before it
// begins, SO000001 to SO000000, is refused with the dialog still open, and the corrected range
// then delivers the order.
TEST_F(SalesOrderWindows, GenerateDeliveryOrderWritesTheHighlightedOrder)
{
    const rt::Decimal order = newOrder("C1", "PO-1");
    addLine(order, "P1", "3");
    EXPECT_EQ(committed("P1"), "3");
    auto list = makeBrowseSalesOrder(window);
    ASSERT_TRUE(list->open());
    auto *browse = list->window()->findChild<QTableView *>("List");
    ASSERT_EQ(browse->model()->rowCount(), 1);
    browse->setCurrentIndex(browse->model()->index(0, 0));
    windows.on("GenerateDO", [&](ui::WindowManager &generate) {
        EXPECT_EQ(generate.title(), "Generate Delivery Order");
        EXPECT_EQ(generate.fieldText("FROM_NO"), "SO000001");
        EXPECT_EQ(generate.fieldText("TO_NO"), "SO000001");
        EXPECT_FALSE(generate.fieldText("DO_NO").isEmpty());
        EXPECT_TRUE(generate.setFieldText("TO_NO", "SO000000"));
        EXPECT_TRUE(generate.press("OK"));
        EXPECT_EQ(boxes.shown().last().text, "Starting value must be smaller than ending value.");
        EXPECT_TRUE(generate.isOpen());
        EXPECT_TRUE(generate.setFieldText("TO_NO", "SO000001"));
        EXPECT_TRUE(generate.press("OK"));
    });
    ASSERT_TRUE(list->press("GenerateDO"));
    EXPECT_EQ(boxes.shown().last().text, "Delivery Order Generation done.| Press OK button to continue.");
    // The whole pending 3 were set to deliver, so the delivery brings the committed quantity to 0
    // and marks the order complete. The order is fetched again because the run wrote it in the
    // file and not in this test's buffer.
    EXPECT_EQ(committed("P1"), "0");
    selectOrder(order);
    EXPECT_EQ(kmdata::ORDER_RECORD(ctx).COMPLETE.str(), "Y");
}

// An order open for change in its form is in use: a delivery order generated from another window
// leaves it, and the end of the run names it.
TEST_F(SalesOrderWindows, GenerateDeliveryOrderLeavesAnOrderOpenForChange)
{
    const rt::Decimal order = newOrder("C1", "PO-1");
    addLine(order, "P1", "3");
    const QString told = pressedElsewhereWhileOpen("GenerateDO", "GenerateDO");
    EXPECT_EQ(told,
        "No delivery order generated.|In use elsewhere (open for change), not generated: SO000001.|"
        " Press OK button to continue.");
    // The delivery headers are not among the files the fixture opens, so the file has to be opened
    // before its records can be counted.
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(kmdata::Access_STC_HDR(ctx)).ok());
    EXPECT_EQ(rows(kmdata::Access_STC_HDR(ctx)), 0);
    EXPECT_EQ(committed("P1"), "3");
    ASSERT_TRUE(fetchLine(order, 1));
    EXPECT_EQ(plain(kmdata::ORDITEM_RECORD(ctx).QNTY_DEL.value()), "0");
}

// An order open for change in its form has lines half entered: Duplicate from another window
// refuses it and makes nothing.
TEST_F(SalesOrderWindows, DuplicateRefusesAnOrderOpenForChange)
{
    const rt::Decimal order = newOrder("C1", "PO-1");
    addLine(order, "P1", "3");
    const QString told = pressedElsewhereWhileOpen("Duplicate", "DuplicateSalesOrder");
    EXPECT_EQ(told, inUseText());
    EXPECT_EQ(rows(kmdata::Access_ORDER(ctx)), 1);
    EXPECT_EQ(committed("P1"), "3");
}

// An order whose lines have nothing set to deliver (as one made from a quotation) gets no delivery
// order, and the end of the run says which order it was and what to set.
TEST_F(SalesOrderWindows, GenerateDeliveryOrderNamesTheOrdersWithNothingToDeliver)
{
    const rt::Decimal order = newOrder("C1", "PO-1");
    addLine(order, "P1", "3");
    ASSERT_TRUE(fetchLine(order, 1));
    // The line keeps its 3 pending and merely has none set to deliver, as the unchanged committed
    // quantity at the end confirms. That is the state in which an order is passed over.
    kmdata::ORDITEM_RECORD(ctx).QNTY_CUR = 0;
    ASSERT_TRUE(kmdata::Access_ORDITEM(ctx).update().ok());
    auto list = makeBrowseSalesOrder(window);
    ASSERT_TRUE(list->open());
    auto *browse = list->window()->findChild<QTableView *>("List");
    ASSERT_EQ(browse->model()->rowCount(), 1);
    browse->setCurrentIndex(browse->model()->index(0, 0));
    windows.on("GenerateDO", [&](ui::WindowManager &generate) {
        // Whatever becomes of lines with nothing to deliver, an order of only such lines is passed over.
        EXPECT_TRUE(generate.press("OPTION_2"));
        EXPECT_TRUE(generate.press("OK"));
    });
    ASSERT_TRUE(list->press("GenerateDO"));
    EXPECT_EQ(boxes.shown().last().text,
        "No delivery order generated.|Nothing to deliver on sales order no SO000001.|"
        "Set \"Quantity to deliver\" on their lines, then generate again.| Press OK button to continue.");
    EXPECT_EQ(committed("P1"), "3");
    selectOrder(order);
    EXPECT_EQ(kmdata::ORDER_RECORD(ctx).COMPLETE.str(), "N");
}

// The units after their entries, on the entries' rows: the order's credit terms in days and a
// line's discount rate in percent.
TEST_F(SalesOrderWindows, TheTermsAndTheDiscountRateShowTheirUnits)
{
    auto list = makeBrowseSalesOrder(window);
    ASSERT_TRUE(list->open());
    QStringList units;
    // The handlers run from the outside in, so the unit of the order form is noted before that of
    // the line form, and the expected list has that order. Both forms end with Cancel and store
    // nothing.
    windows.on("UpdateSalesOrder", [&](ui::WindowManager &form) {
        units << testsupport::unitAfter(form, "TERMS");
        windows.on("UpdateSalesItem", [&](ui::WindowManager &line) {
            units << testsupport::unitAfter(line, "SYSTEM4");
            EXPECT_TRUE(line.press("Cancel"));
        });
        showItems(form);
        EXPECT_TRUE(form.press("LineInsert"));
        EXPECT_TRUE(form.press("Cancel"));
    });
    ASSERT_TRUE(list->press("Insert"));
    EXPECT_EQ(units, QStringList({ "days", "%" }));
    EXPECT_EQ(windows.pending(), 0);
}

// Esc never cancels a new order with its lines. With the automatic amount off, a line is not saved
// at no amount without the amount question (No keeps it as it is).
TEST_F(SalesOrderWindows, EscIsRefusedAndALineAtNoAmountIsQuestioned)
{
    // Switched off after the fixture switched it on. The amount then stays 0.00 although 10 pieces
    // at a price were entered, which is what leads to the question at OK.
    GV_SYSOPTION.ORDERPROGRP.SOAUTOCALCITEMAMT = 0;
    auto list = makeBrowseSalesOrder(window);
    ASSERT_TRUE(list->open());
    windows.on("UpdateSalesOrder", [&](ui::WindowManager &form) {
        EXPECT_TRUE(form.setFieldText("ACC_CODE", "C1"));
        windows.on("UpdateSalesItem", [&](ui::WindowManager &line) {
            EXPECT_TRUE(line.setFieldText("PROD_CODE", "P2"));
            EXPECT_TRUE(line.setFieldText("QNTY", "10"));
            EXPECT_EQ(line.fieldText("EXTENDED"), "0.00");
            boxes.answer(rt::Button::No);
            EXPECT_TRUE(line.press("OK"));
            EXPECT_TRUE(boxes.shown().last().text.contains("Amount is not = quantity x price."));
        });
        showItems(form);
        EXPECT_TRUE(form.press("LineInsert"));
        // Sent to an entry inside the form, as a clerk would press it while typing. The form
        // answers with a box, stays open with its line and moves the cursor to Cancel, the button
        // that does end it.
        QTest::keyClick(form.window()->findChild<QLineEdit *>("PO_NO"), Qt::Key_Escape);
        EXPECT_EQ(boxes.shown().last().text, "Use Cancel button to cancel operation.");
        EXPECT_TRUE(form.isOpen());
        EXPECT_EQ(form.window()->focusWidget(), form.control("Cancel"));
        EXPECT_EQ(form.window()->findChild<QTreeWidget *>("Lines")->topLevelItemCount(), 1);
        EXPECT_TRUE(form.press("OK"));
    });
    ASSERT_TRUE(list->press("Insert"));
    EXPECT_EQ(windows.pending(), 0);
    EXPECT_EQ(rows(kmdata::Access_ORDER(ctx)), 1);
    EXPECT_EQ(rows(kmdata::Access_ORDITEM(ctx)), 1);
}

// A line without a product is refused with the reason and the cursor on the code; an order without
// a P/O number leaves the account's other orders free to have none, while a number typed twice for
// the account is refused.
TEST_F(SalesOrderWindows, ABlankProductIsToldAndABlankPoNumberIsNoNumber)
{
    auto list = makeBrowseSalesOrder(window);
    ASSERT_TRUE(list->open());
    // Enters one complete order with the given P/O number. An empty refusal means that OK must
    // close the form without any box; otherwise OK must show exactly that text and the form is
    // cancelled, so the refused order leaves nothing.
    const auto order = [&](const char *po, const QString &refusal) {
        windows.on("UpdateSalesOrder", [&, po](ui::WindowManager &form) {
            EXPECT_TRUE(form.setFieldText("ACC_CODE", "C1"));
            EXPECT_TRUE(form.setFieldText("PO_NO", QString::fromLatin1(po)));
            windows.on("UpdateSalesItem", [&](ui::WindowManager &line) {
                EXPECT_TRUE(line.setFieldText("QNTY", "2"));
                // The number of boxes is compared as well as the last text, so that a box left
                // from earlier cannot pass for this one and a second box would be noticed.
                const int before = boxes.count();
                EXPECT_TRUE(line.press("OK"));
                EXPECT_TRUE(line.isOpen());
                ASSERT_EQ(boxes.count(), before + 1);
                EXPECT_EQ(boxes.shown().last().text, "A value for Product code is required.");
                EXPECT_EQ(line.window()->focusWidget(), line.control("PROD_CODE"));
                EXPECT_TRUE(line.setFieldText("PROD_CODE", "P1"));
                EXPECT_TRUE(line.press("OK"));
                EXPECT_FALSE(line.isOpen());
            });
            showItems(form);
            EXPECT_TRUE(form.press("LineInsert"));
            const int before = boxes.count();
            EXPECT_TRUE(form.press("OK"));
            if (refusal.isEmpty()) {
                EXPECT_FALSE(form.isOpen()) << boxes.shown().last().text.toStdString();
                EXPECT_EQ(boxes.count(), before);
            } else {
                EXPECT_TRUE(form.isOpen());
                EXPECT_EQ(boxes.shown().last().text, refusal);
                EXPECT_TRUE(form.press("Cancel"));
            }
        });
        ASSERT_TRUE(list->press("Insert"));
    };
    // Two orders without a number are both taken, PO-7 is taken once and refused the second time.
    // Three orders with one line each therefore remain.
    order("", QString());
    order("", QString());
    order("PO-7", QString());
    order("PO-7", QStringLiteral("Duplicate P/O number."));
    EXPECT_EQ(windows.pending(), 0);
    EXPECT_EQ(rows(kmdata::Access_ORDER(ctx)), 3);
    EXPECT_EQ(rows(kmdata::Access_ORDITEM(ctx)), 3);
}

// The P/O number has the width of its column's entries: the button beside it had squeezed it to a
// few digits of the order number it assigns.
TEST_F(SalesOrderWindows, ThePoNumberShowsTheOrderNumberItTakesWhole)
{
    auto list = makeBrowseSalesOrder(window);
    ASSERT_TRUE(list->open());
    windows.on("UpdateSalesOrder", [&](ui::WindowManager &form) {
        EXPECT_TRUE(form.press("AssignPO"));
        auto *po = form.window()->findChild<QLineEdit *>("PO_NO");
        auto *issued = form.window()->findChild<QLineEdit *>("ISSUED_BY");
        ASSERT_TRUE(po && issued);
        // The button copies the order's own number into the P/O number, so the entry must be wide
        // enough for a number of that length; 15 digits are used as the measure.
        EXPECT_EQ(po->text(), form.fieldText("SALES_NO"));
        EXPECT_GE(po->width(), issued->width());
        EXPECT_GT(po->width(), po->fontMetrics().horizontalAdvance(QString(15, u'0')));
        EXPECT_TRUE(form.press("Cancel"));
    });
    ASSERT_TRUE(list->press("Insert"));
    EXPECT_EQ(windows.pending(), 0);
}

// Follows the rules between the three quantities of a line. The first quantity ordered also fills
// the quantity to deliver; later ones do not. The quantity to deliver may not exceed what is
// pending, and the quantity delivered may not exceed what is ordered.
TEST_F(SalesOrderWindows, TheLineFormKeepsItsQuantitiesConsistent)
{
    const rt::Decimal order = newOrder("C1", "PO-1");
    auto list = makeBrowseSalesOrder(window);
    ASSERT_TRUE(list->open());
    auto *browse = list->window()->findChild<QTableView *>("List");
    ASSERT_EQ(browse->model()->rowCount(), 1);
    browse->setCurrentIndex(browse->model()->index(0, 0));
    windows.on("UpdateSalesOrder", [&](ui::WindowManager &form) {
        EXPECT_EQ(form.title(), "Changing a Sales Order Record");
        windows.on("UpdateSalesItem", [&](ui::WindowManager &line) {
            EXPECT_TRUE(line.setFieldText("PROD_CODE", "P1"));
            // Order quantities keep no decimals here: one typed with them would come back rounded.
            EXPECT_TRUE(line.setFieldText("QNTY", "1.5"));
            EXPECT_EQ(boxes.shown().last().text,
                "The quantity 1.5 has more decimals than the 0 decimal places kept for quantities.");
            // The first accepted quantity, since 1.5 was refused, and so the one that fills the
            // quantity to deliver with 20. The 15 typed next leaves that at 20, which is 5 more
            // than is pending.
            EXPECT_TRUE(line.setFieldText("QNTY", "20"));
            EXPECT_EQ(line.fieldText("QNTY_CUR"), "20");
            // A later quantity leaves the quantity to deliver, which OK then refuses.
            EXPECT_TRUE(line.setFieldText("QNTY", "15"));
            EXPECT_EQ(line.fieldText("QNTY_CUR"), "20");
            EXPECT_TRUE(line.press("OK"));
            EXPECT_EQ(boxes.shown().last().text, "Quantity to deliver cannot be more than|pending quantity.");
            EXPECT_TRUE(line.isOpen());
            EXPECT_TRUE(line.setFieldText("QNTY_CUR", "15"));
            EXPECT_TRUE(line.press("OK"));
        });
        showItems(form);
        EXPECT_TRUE(form.press("LineInsert"));
        auto *lines = form.window()->findChild<QTreeWidget *>("Lines");
        ASSERT_EQ(lines->topLevelItemCount(), 1);
        lines->setCurrentItem(lines->topLevelItem(0));
        windows.on("UpdateSalesItem", [&](ui::WindowManager &line) {
            EXPECT_EQ(line.title(), "Record Will Be Changed");
            // The line's own 15 are not counted here, although it is already among the form's
            // unsaved lines. The figure stands for what other lines commit.
            EXPECT_EQ(line.fieldText("COMMIT_QTY"), "0");
            // Delivered equal to ordered is taken, one more is refused.
            EXPECT_TRUE(line.setFieldText("QNTY_CUR", "0"));
            EXPECT_TRUE(line.setFieldText("QNTY_DEL", "16"));
            EXPECT_EQ(boxes.shown().last().text, "Quantity delivered cannot be more than quantity ordered.");
            EXPECT_TRUE(line.setFieldText("QNTY_DEL", "15"));
            EXPECT_EQ(line.fieldText("PENDING_QTY"), "0");
            // A delivery date that reads as none keeps the form open.
            EXPECT_TRUE(line.setFieldText("REQ_DATE", "31/02/2026"));
            EXPECT_TRUE(line.press("OK"));
            EXPECT_EQ(boxes.shown().last().text, "\"31/02/2026\" is not a valid date.");
            EXPECT_TRUE(line.isOpen());
            EXPECT_TRUE(line.setFieldText("REQ_DATE", "20/06/2026"));
            EXPECT_TRUE(line.press("OK"));
        });
        EXPECT_TRUE(form.press("LineChange"));
        // Nothing is stored yet at this point. After the OK below the figure is still 0, because
        // the line is then stored with 15 ordered and 15 delivered.
        EXPECT_EQ(committed("P1"), "0");
        EXPECT_TRUE(form.press("OK"));
    });
    ASSERT_TRUE(list->press("Change"));
    ASSERT_TRUE(fetchLine(order, 1));
    EXPECT_EQ(plain(kmdata::ORDITEM_RECORD(ctx).QNTY_DEL.value()), "15");
    EXPECT_EQ(salesLineDetails(ctx, order, 1).requested, rt::makeDate(2026, 6, 20));
    EXPECT_EQ(windows.pending(), 0);
}

// A line changed in one entry keeps the places its price and amount pictures do not show.
TEST_F(SalesOrderWindows, AChangedLineKeepsThePlacesItsPicturesDoNotShow)
{
    GV_SYSOPTION.ORDERPROGRP.SOPRICEDECPLACE = 2;
    const rt::Decimal order = newOrder("C1", "PO-1");
    auto list = makeBrowseSalesOrder(window);
    ASSERT_TRUE(list->open());
    auto *browse = list->window()->findChild<QTableView *>("List");
    browse->setCurrentIndex(browse->model()->index(0, 0));
    windows.on("UpdateSalesOrder", [&](ui::WindowManager &form) {
        enterLine(form, "P1", "3");
        EXPECT_TRUE(form.press("OK"));
    });
    ASSERT_TRUE(list->press("Change"));
    // Prices with more places than the order shows, as an import leaves them.
    ASSERT_TRUE(fetchLine(order, 1));
    auto &item = kmdata::ORDITEM_RECORD(ctx);
    // 3 pieces at 1.3333 make 3.9999. The form shows these as 1.33 and 4.00, so saving the shown
    // texts, or calculating 3 x 1.33 = 3.99, would change the stored values.
    item.SYSTEM5 = dec("1.3333");
    item.PRICE = dec("1.3333");
    item.EXTENDED = dec("3.9999");
    ASSERT_TRUE(kmdata::Access_ORDITEM(ctx).update().ok());
    windows.on("UpdateSalesOrder", [&](ui::WindowManager &form) {
        showItems(form);
        auto *lines = form.window()->findChild<QTreeWidget *>("Lines");
        ASSERT_EQ(lines->topLevelItemCount(), 1);
        lines->setCurrentItem(lines->topLevelItem(0));
        windows.on("UpdateSalesItem", [&](ui::WindowManager &line) {
            EXPECT_EQ(line.fieldText("PRICE"), "1.33");
            EXPECT_EQ(line.fieldText("EXTENDED"), "4.00");
            // The only entry touched. The price and amount are shown but not typed, and so must
            // come back from the form with their hidden decimals.
            EXPECT_TRUE(line.setFieldText("DESC", "Checked"));
            EXPECT_TRUE(line.press("OK"));
            EXPECT_FALSE(line.isOpen()) << (boxes.shown().isEmpty() ? QString() : boxes.shown().last().text).toStdString();
        });
        EXPECT_TRUE(form.press("LineChange"));
        EXPECT_TRUE(form.press("OK"));
    });
    ASSERT_TRUE(list->press("Change"));
    EXPECT_EQ(windows.pending(), 0);
    // Reads the stored line again into the shared record that item refers to; without this the
    // checks would see values left from before the form was opened.
    ASSERT_TRUE(fetchLine(order, 1));
    EXPECT_EQ(plain(item.SYSTEM5.value()), "1.3333");
    EXPECT_EQ(plain(item.PRICE.value()), "1.3333");
    EXPECT_EQ(plain(item.EXTENDED.value()), "3.9999");
    EXPECT_EQ(rt::clip(item.DESC.str()), "Checked");
}

// The lines stay in the form until OK: while it is open nothing of them is stored and no committed
// quantity moves, though the line form counts them, and Cancel leaves the order as it was stored.
// Open for change, the order is in use: a second window (a session of its own, as another
// workstation's) cannot open it.
TEST_F(SalesOrderWindows, CancelLeavesAChangedOrderAsStoredAndItIsInUseMeanwhile)
{
    const rt::Decimal order = newOrder("C1", "PO1");
    addLine(order, "P1", "4");
    addLine(order, "P2", "1");
    // The order's stored rows in the header, line and detail files as text, so a single comparison
    // covers whatever field might have been written.
    const auto stored = [&] {
        const store::Value serial(order.toLongLong());
        return testsupport::documentRows(kmdata::Access_ORDER(ctx), "TRAN_NO_KEY", serial)
            + testsupport::documentRows(kmdata::Access_ORDITEM(ctx), "TRAN_NO_KEY", serial)
            + testsupport::documentRows(kmdata::Access_ORI_SUB(ctx), "TRAN_NO_KEY", serial);
    };
    const QStringList before = stored();
    const auto figures = [&] { return QString(committed("P1") + u'/' + committed("P2")); };
    ASSERT_EQ(figures(), "4/1");
    auto list = makeBrowseSalesOrder(window);
    ASSERT_TRUE(list->open());
    auto *browse = list->window()->findChild<QTableView *>("List");
    browse->setCurrentIndex(browse->model()->index(0, 0));
    windows.on("UpdateSalesOrder", [&](ui::WindowManager &form) {
        showItems(form);
        auto *lines = form.window()->findChild<QTreeWidget *>("Lines");
        lines->setCurrentItem(lines->topLevelItem(0));
        // Raises the first line, P1, from 4 to 8. After it, Down moves that line below P2, so that
        // the top line deleted next is P2 and no longer P1.
        windows.on("UpdateSalesItem", [&](ui::WindowManager &line) {
            EXPECT_TRUE(line.setFieldText("QNTY", "8"));
            EXPECT_TRUE(line.setFieldText("QNTY_CUR", "8"));
            EXPECT_TRUE(line.press("OK"));
        });
        EXPECT_TRUE(form.press("LineChange"));
        EXPECT_TRUE(form.press("Down"));
        lines->setCurrentItem(lines->topLevelItem(0));
        boxes.answer(rt::Button::Yes);
        EXPECT_TRUE(form.press("LineDelete"));
        enterLine(form, "P2", "3");
        QStringList listed;
        for (int i = 0; i < lines->topLevelItemCount(); ++i)
            listed << lines->topLevelItem(i)->text(0) + u' ' + lines->topLevelItem(i)->text(1).trimmed() + u' '
                    + lines->topLevelItem(i)->text(3).trimmed();
        EXPECT_EQ(listed, QStringList({ "2 P1 8", "3 P2 3" }));
        EXPECT_EQ(stored(), before);
        EXPECT_EQ(figures(), "4/1");
        // A new line's form counts what the unsaved lines commit.
        windows.on("UpdateSalesItem", [&](ui::WindowManager &line) {
            EXPECT_TRUE(line.setFieldText("PROD_CODE", "P1"));
            // 8 is the unsaved quantity of P1 in this form; the stored line would give 4. The
            // figure shown thus follows the form's lines while the product's own record does not
            // move before OK.
            EXPECT_EQ(line.fieldText("COMMIT_QTY"), "8");
            EXPECT_TRUE(line.press("Cancel"));
        });
        EXPECT_TRUE(form.press("LineInsert"));

        EXPECT_EQ(testsupport::changedElsewhere(boxes, windows, makeBrowseSalesOrder), QStringList { inUseText() });
        EXPECT_TRUE(form.press("Cancel"));
    });
    ASSERT_TRUE(list->press("Change"));
    EXPECT_EQ(windows.pending(), 0);
    // Compared a second time after Cancel, because the comparison inside the handler covers only
    // the time while the form was open.
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(figures(), "4/1");
}

// OK of a changed order writes its lines, their details and the committed quantities they move
// together; OK after another workstation changed its lines since the form opened (its hold lost
// with a server restart), or deleted it, is refused in plain words naming the order, keeps the form
// and its typed lines, and writes nothing.
TEST_F(SalesOrderWindows, OkWritesTheDraftWholeOrRefusesAnOrderChangedElsewhere)
{
    const rt::Decimal order = newOrder("C1", "PO1");
    addLine(order, "P1", "4");
    addLine(order, "P2", "1");
    selectOrder(order);
    const QString number = rt::clip(kmdata::ORDER_RECORD(ctx).SALES_NO.str());
    const auto stored = [&] {
        const store::Value serial(order.toLongLong());
        return testsupport::documentRows(kmdata::Access_ORDER(ctx), "TRAN_NO_KEY", serial)
            + testsupport::documentRows(kmdata::Access_ORDITEM(ctx), "TRAN_NO_KEY", serial)
            + testsupport::documentRows(kmdata::Access_ORI_SUB(ctx), "TRAN_NO_KEY", serial);
    };
    const auto figures = [&] { return QString(committed("P1") + u'/' + committed("P2")); };
    auto list = makeBrowseSalesOrder(window);
    ASSERT_TRUE(list->open());
    auto *browse = list->window()->findChild<QTableView *>("List");
    // Opens the order for change, brings its lines to the front and hands the form to the given
    // steps, which must end it themselves. The row is selected anew each time because the list may
    // have been read again since the last form.
    const auto change = [&](const std::function<void(ui::WindowManager &, QTreeWidget *)> &act) {
        browse->setCurrentIndex(browse->model()->index(0, 0));
        windows.on("UpdateSalesOrder", [&](ui::WindowManager &form) {
            showItems(form);
            act(form, form.window()->findChild<QTreeWidget *>("Lines"));
        });
        EXPECT_TRUE(list->press("Change"));
        EXPECT_EQ(windows.pending(), 0);
    };

    // The second line's quantity raised, the first deleted, a line added: all of it at OK.
    change([&](ui::WindowManager &form, QTreeWidget *lines) {
        lines->setCurrentItem(lines->topLevelItem(1));
        windows.on("UpdateSalesItem", [&](ui::WindowManager &line) {
            EXPECT_TRUE(line.setFieldText("QNTY", "6"));
            EXPECT_TRUE(line.setFieldText("QNTY_CUR", "6"));
            EXPECT_TRUE(line.press("OK"));
        });
        EXPECT_TRUE(form.press("LineChange"));
        lines->setCurrentItem(lines->topLevelItem(0));
        boxes.answer(rt::Button::Yes);
        EXPECT_TRUE(form.press("LineDelete"));
        enterLine(form, "P1", "2");
        EXPECT_EQ(figures(), "4/1");
        EXPECT_TRUE(form.press("OK"));
    });
    EXPECT_EQ(linesOf(order), QStringList({ "2:P2:", "3:P1:" }));
    EXPECT_EQ(rows(kmdata::Access_ORI_SUB(ctx)), 2);
    EXPECT_EQ(figures(), "2/6");

    // Another workstation's change of a line while the form is open.
    QStringList theirs;
    change([&](ui::WindowManager &form, QTreeWidget *lines) {
        lines->setCurrentItem(lines->topLevelItem(0));
        windows.on("UpdateSalesItem", [&](ui::WindowManager &line) {
            EXPECT_TRUE(line.setFieldText("QNTY", "9"));
            EXPECT_TRUE(line.setFieldText("QNTY_CUR", "9"));
            EXPECT_TRUE(line.press("OK"));
        });
        EXPECT_TRUE(form.press("LineChange"));
        ASSERT_TRUE(fetchLine(order, 3));
        kmdata::ORDITEM_RECORD(ctx).QNTY = dec("5");
        kmdata::ORDITEM_RECORD(ctx).QNTY_CUR = dec("5");
        ASSERT_TRUE(kmdata::Access_ORDITEM(ctx).update().ok());
        // Taken after the foreign change, so the comparisons below prove that the refused OK
        // neither undid that change nor added anything to it.
        theirs = stored();
        boxes.clear();
        EXPECT_TRUE(form.press("OK"));
        EXPECT_TRUE(form.isOpen());
        EXPECT_EQ(boxes.texts(),
            QStringList { QStringLiteral("The sales order %1 was changed by another user since it was opened.|Your "
                                         "changes were not saved.")
                              .arg(number) });
        EXPECT_EQ(lines->topLevelItem(0)->text(3).trimmed(), "9");
        EXPECT_EQ(stored(), theirs);
        EXPECT_TRUE(form.press("Cancel"));
    });
    EXPECT_EQ(stored(), theirs);
    // P1 went from 2 to 5 through the other workstation's line. P2 stays at 6, as the 9 typed here
    // was never stored.
    EXPECT_EQ(figures(), "5/6");

    // The order deleted behind the form's hold (the server away meanwhile): OK says so, in the words
    // every form uses for a record deleted under it.
    change([&](ui::WindowManager &form, QTreeWidget *lines) {
        enterLine(form, "P2", "1");
        const QString serial = QString::number(order.toLongLong());
        // Plain SQL takes the rows away behind the form's back, details and lines before the
        // header. The header table's name is quoted because ORDER is a word of the SQL language.
        sql(QStringLiteral("DELETE FROM ori_sub WHERE TRAN_NO = %1").arg(serial));
        sql(QStringLiteral("DELETE FROM orditem WHERE TRAN_NO = %1").arg(serial));
        sql(QStringLiteral("DELETE FROM \"order\" WHERE TRAN_NO = %1").arg(serial));
        boxes.clear();
        EXPECT_TRUE(form.press("OK"));
        EXPECT_TRUE(form.isOpen());
        EXPECT_EQ(boxes.texts(),
            QStringList { QStringLiteral("The sales order %1 was deleted by another user since it was read.|Your "
                                         "changes were not saved.")
                              .arg(number) });
        // The two stored lines the form opened with and the one just typed: the refusal does not
        // empty the form, even though the order behind it is gone.
        EXPECT_EQ(lines->topLevelItemCount(), 3);
        EXPECT_TRUE(form.press("Cancel"));
    });
    EXPECT_TRUE(stored().isEmpty());
}

// The OK of an order whose lines all changed moves each product's committed quantity once, by the
// sum of its lines' changes (on the server all products in one statement), and reads none of the
// lines again to write it; a product that cannot take that sum leaves the order as stored.
TEST_F(SalesOrderWindows, OkMovesEachProductOnceForAllItsChangedLines)
{
    const rt::Decimal order = newOrder("C1", "PO1");
    addLine(order, "P1", "4");
    addLine(order, "P1", "1");
    addLine(order, "P2", "1");
    selectOrder(order);
    auto list = makeBrowseSalesOrder(window);
    ASSERT_TRUE(list->open());
    auto *browse = list->window()->findChild<QTableView *>("List");
    // Every line to `qnty` in the form, then OK: the product moves and the lines read by row there.
    const auto changeAll = [&](const char *qnty, int &moves, int &lineReads) {
        browse->setCurrentIndex(browse->model()->index(0, 0));
        windows.on("UpdateSalesOrder", [&](ui::WindowManager &form) {
            showItems(form);
            auto *lines = form.window()->findChild<QTreeWidget *>("Lines");
            for (int i = 0; i < lines->topLevelItemCount(); ++i) {
                lines->setCurrentItem(lines->topLevelItem(i));
                windows.on("UpdateSalesItem", [&](ui::WindowManager &line) {
                    EXPECT_TRUE(line.setFieldText("QNTY", QString::fromLatin1(qnty)));
                    EXPECT_TRUE(line.setFieldText("QNTY_CUR", QString::fromLatin1(qnty)));
                    EXPECT_TRUE(line.press("OK"));
                });
                EXPECT_TRUE(form.press("LineChange"));
            }
            // The file manager of the window's own records is used, because its connection is the
            // one the form's OK writes through. The context of the test would not do.
            abc::FileManager &items = kmdata::Access_ORDITEM(kmsys::records(window));
            const std::string byRow = "FROM " + items.table()->quotedName() + " WHERE rowid";
            // Counting starts after the lines have been edited, so that what the line forms read
            // is left out and the counts belong to the OK.
            StatementCount count(items.table()->connection(), { "UPDATE \"product\"", byRow });
            EXPECT_TRUE(form.press("OK"));
            moves = count.of(0);
            lineReads = count.of(1);
            // A refused OK leaves the form open, and the handler has to end it; the second call
            // below takes this way.
            if (form.isOpen()) {
                EXPECT_TRUE(form.press("Cancel"));
            }
        });
        EXPECT_TRUE(list->press("Change"));
        EXPECT_EQ(windows.pending(), 0);
    };

    int moves = 0, lineReads = 0;
    changeAll("3", moves, lineReads);
    // The P1 lines go from 4 to 3 and from 1 to 3, a single move of -1 + 2 = +1 from 5 to 6. P2
    // goes from 1 to 3.
    EXPECT_EQ(committed("P1"), "6");
    EXPECT_EQ(committed("P2"), "3");
    // On a server one statement moves both products. Elsewhere there is one for each product, so 2
    // and not 3, although three lines changed.
    EXPECT_EQ(moves, kmdata::Access_ORDITEM(ctx).table()->server() ? 1 : 2);
    EXPECT_EQ(lineReads, 0);

    // P2's committed quantity at the edge of its 13 digits: its move fails the OK, and every line
    // and both products stay as stored.
    abc::FileManager &products = kmdata::Access_PRODUCT(ctx);
    auto &pro = kmdata::PRODUCT_RECORD(ctx);
    products.clearBuffer();
    pro.PROD_CODE = "P2";
    ASSERT_TRUE(products.fetch("PROD_CODE_KEY").ok());
    pro.SYSTEM8 = dec("999999999.9999");
    ASSERT_TRUE(products.update().ok());
    const auto lineQuantities = [&] {
        QStringList out;
        for (int num = 1; num <= 3; ++num)
            out << (fetchLine(order, num) ? plain(kmdata::ORDITEM_RECORD(ctx).QNTY.value()) : QStringLiteral("-"));
        return out;
    };
    boxes.clear();
    // From 3 to 5 on each line asks P1 for 4 more, which it could take, and P2 for 2 more, which
    // would carry 999999999.9999 to ten digits before the point. P1 staying at 6 shows that its
    // move is not kept when P2's fails.
    changeAll("5", moves, lineReads);
    EXPECT_FALSE(boxes.texts().isEmpty());
    EXPECT_EQ(lineQuantities(), QStringList({ "3", "3", "3" }));
    EXPECT_EQ(committed("P1"), "6");
    EXPECT_EQ(committed("P2"), "999999999.9999");
}

// The OK of an order that another order follows writes its own header and lines: the reads of its
// stored rows inside the unit leave the form on its own record, and the next order stays as stored.
TEST_F(SalesOrderWindows, TheOkOfAnOrderAnotherFollowsWritesItsOwnRecord)
{
    const rt::Decimal first = newOrder("C1", "PO1");
    addLine(first, "P1", "4");
    const rt::Decimal second = newOrder("C1", "PO2");
    addLine(second, "P2", "1");
    const auto stored = [&](const rt::Decimal &order) {
        const store::Value serial(order.toLongLong());
        return testsupport::documentRows(kmdata::Access_ORDER(ctx), "TRAN_NO_KEY", serial)
            + testsupport::documentRows(kmdata::Access_ORDITEM(ctx), "TRAN_NO_KEY", serial);
    };
    const QStringList secondBefore = stored(second);
    auto list = makeBrowseSalesOrder(window);
    ASSERT_TRUE(list->open());
    auto *browse = list->window()->findChild<QTableView *>("List");
    ASSERT_EQ(browse->model()->rowCount(), 2);
    int saved = 0;
    // Goes through both rows and lets the handler tell the orders apart by P/O number, so the
    // result does not depend on how the list is sorted. The other order is opened and cancelled.
    for (int row = 0; row < 2; ++row) {
        browse->setCurrentIndex(browse->model()->index(row, 0));
        windows.on("UpdateSalesOrder", [&](ui::WindowManager &form) {
            if (form.fieldText("PO_NO").trimmed() != u"PO1") {
                EXPECT_TRUE(form.press("Cancel"));
                return;
            }
            showItems(form);
            auto *lines = form.window()->findChild<QTreeWidget *>("Lines");
            lines->setCurrentItem(lines->topLevelItem(0));
            windows.on("UpdateSalesItem", [&](ui::WindowManager &line) {
                EXPECT_TRUE(line.setFieldText("QNTY", "6"));
                EXPECT_TRUE(line.setFieldText("QNTY_CUR", "6"));
                EXPECT_TRUE(line.press("OK"));
            });
            EXPECT_TRUE(form.press("LineChange"));
            boxes.clear();
            EXPECT_TRUE(form.press("OK"));
            EXPECT_FALSE(form.isOpen()) << boxes.texts().join(u'\n').toStdString();
            // Counts the forms that OK closed. The check for exactly 1 after the loop makes sure
            // that PO1 was found and saved, and not that both forms were merely cancelled.
            saved += !form.isOpen();
        });
        EXPECT_TRUE(list->press("Change"));
    }
    EXPECT_EQ(saved, 1);
    ASSERT_TRUE(fetchLine(first, 1));
    EXPECT_EQ(plain(kmdata::ORDITEM_RECORD(ctx).QNTY.value()), "6");
    EXPECT_EQ(stored(second), secondBefore);
    list->close();
}

// A line whose product cannot take the quantity it commits is refused at OK naming that product,
// and nothing of the order is written.
TEST_F(SalesOrderWindows, OkOfALineWhoseProductCannotTakeItsCommittedQuantityNamesTheProduct)
{
    const rt::Decimal order = newOrder("C1", "PO1");
    addLine(order, "P1", "4");
    abc::FileManager &products = kmdata::Access_PRODUCT(ctx);
    products.clearBuffer();
    kmdata::PRODUCT_RECORD(ctx).PROD_CODE = "P2";
    ASSERT_TRUE(products.fetch("PROD_CODE_KEY").ok());
    // At the edge of its 13 digits: 2 more carry it past them.
    kmdata::PRODUCT_RECORD(ctx).SYSTEM8 = dec("999999999");
    ASSERT_TRUE(products.update().ok());
    // Lines, details and both committed quantities in one list, so that a single comparison shows
    // whether anything moved. It is made while the refused form is still open and again after
    // Cancel.
    const auto stored = [&] {
        const store::Value serial(order.toLongLong());
        return testsupport::documentRows(kmdata::Access_ORDITEM(ctx), "TRAN_NO_KEY", serial)
            + testsupport::documentRows(kmdata::Access_ORI_SUB(ctx), "TRAN_NO_KEY", serial)
            + QStringList { committed("P1"), committed("P2") };
    };
    const QStringList before = stored();
    auto list = makeBrowseSalesOrder(window);
    ASSERT_TRUE(list->open());
    auto *browse = list->window()->findChild<QTableView *>("List");
    browse->setCurrentIndex(browse->model()->index(0, 0));
    windows.on("UpdateSalesOrder", [&](ui::WindowManager &form) {
        enterLine(form, "P2", "2");
        boxes.clear();
        EXPECT_TRUE(form.press("OK"));
        EXPECT_TRUE(form.isOpen());
        EXPECT_EQ(boxes.texts(),
            QStringList { "Unable to update committed balance for P2|you may have to run Recalculate Balance.|"
                          "Recalculate Balance is in|Tasks > Sales > Sales Order > Recalculate Balance." });
        EXPECT_EQ(stored(), before);
        EXPECT_TRUE(form.press("Cancel"));
    });
    ASSERT_TRUE(list->press("Change"));
    EXPECT_EQ(windows.pending(), 0);
    EXPECT_EQ(stored(), before);
}

// A workstation killed with a new order's or quotation's form open leaves its header reserved, the
// lines typed staying in its form. While its hold lasts nothing touches it; once the workstation is
// gone no list shows it, it goes, and the next new document takes its number.
TEST_F(SalesOrderWindows, ADocumentWhoseFormWasKilledIsTidiedAwayAndItsNumberTakenAgain)
{
    for (int right = 3310; right <= 3319; ++right)
        grant(clerkOid, right, QStringLiteral("Yes"), QStringLiteral("Quotation %1").arg(right));
    for (abc::FileManager *f : { &kmdata::Access_SQUOTE(ctx), &kmdata::Access_SQUOITEM(ctx) })
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*f).ok());
    // What differs between an order and a quotation here: the word for the worker, the form's
    // name, the header and line files, the field of the document number and the list to open. The
    // steps are the same for both.
    struct Kind {
        const char *worker;
        const char *form;
        abc::FileManager *headers;
        abc::FileManager *lines;
        const char *number;
        std::function<std::unique_ptr<ui::WindowManager>(ui::WindowContext &)> list;
    };
    const Kind kinds[] = {
        { "order", "UpdateSalesOrder", &kmdata::Access_ORDER(ctx), &kmdata::Access_ORDITEM(ctx), "SALES_NO",
            [](ui::WindowContext &c) { return makeBrowseSalesOrder(c); } },
        { "quote", "UpdateQuote", &kmdata::Access_SQUOTE(ctx), &kmdata::Access_SQUOITEM(ctx), "QUOTE_NO",
            [](ui::WindowContext &c) { return makeBrowseQuote(c); } },
    };
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.worker);
        QProcess station;
        station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        station.start(QStringLiteral(KM_SALES_WORKER),
            { QStringLiteral("form"), QString::fromLatin1(kind.worker), QStringLiteral("20"), QStringLiteral("P1") });
        // The worker prints "held" and flushes it once its 20 lines are entered, so reading that
        // line is the signal that the form is open and complete. The long limit leaves room for a
        // slow start.
        ASSERT_TRUE(station.waitForReadyRead(60000));
        ASSERT_EQ(station.readLine().trimmed(), QByteArray("held"));
        const bool order = kind.headers == &kmdata::Access_ORDER(ctx);
        // The typed lines exist in the worker's form alone; what it has stored so far is the
        // reserved header, found next as the file's first record.
        ASSERT_EQ(rows(*kind.lines), 0);
        abc::FileManager &headers = *kind.headers;
        headers.set(0);
        ASSERT_TRUE(headers.next().ok());
        // The row is kept to ask later whether it is still held, and the number to check that the
        // next new document gets it again.
        const store::RowId reserved = headers.position();
        const QString number = rt::clip(store::asText(headers.column(headers.columnOf(kind.number))));
        if (order) {
            // An order without a P/O number of its own is stored under a placeholder that begins
            // with " New" until it is saved.
            EXPECT_TRUE(kmdata::ORDER_RECORD(ctx).PO_NO.str().startsWith(u" New"));
            EXPECT_EQ(committed("P1"), "0");
        }

        // Being entered there, it stays.
        kind.list(window)->open();
        EXPECT_EQ(rows(headers), 1);

        ::kill(pid_t(station.processId()), SIGKILL);
        station.waitForFinished(30000);
        // The server lets go of a dead workstation's holds once it has seen its connection end; the
        // bound is only for holds that are never freed.
        QElapsedTimer waited;
        waited.start();
        // Waits until the dead process no longer holds the header. Opening the list sooner could
        // find the document still in use and leave it, and the checks below would fail by chance.
        while (heldElsewhere(headers, reserved) && waited.elapsed() < 30000)
            QThread::msleep(20);

        auto list = kind.list(window);
        ASSERT_TRUE(list->open());
        EXPECT_EQ(list->window()->findChild<QTableView *>("List")->model()->rowCount(), 0);
        EXPECT_EQ(rows(headers), 0);
        EXPECT_EQ(rows(*kind.lines), 0);
        EXPECT_EQ(rows(kmdata::Access_ORI_SUB(ctx)), 0);
        EXPECT_EQ(committed("P1"), "0");
        windows.on(kind.form, [&](ui::WindowManager &form) {
            // The abandoned document's number went back to the series with it, so the numbering
            // shows no gap.
            EXPECT_EQ(form.fieldText(QString::fromLatin1(kind.number)), number);
            EXPECT_TRUE(form.press("Cancel"));
        });
        ASSERT_TRUE(list->press("Insert"));
        EXPECT_EQ(windows.pending(), 0);
    }
}

// A 20-line order whose workstation is killed while its OK writes the lines is stored whole or not
// at all: killed after its first, tenth or last line, nothing of its lines or the
// committed quantities they move is stored, and the list tidies its reserved header away; not
// killed, the header, the 20 lines and their quantities are stored.
TEST_F(SalesOrderWindows, AnOrderKilledDuringItsOkIsStoredWholeOrNotAtAll)
{
    abc::FileManager &headers = kmdata::Access_ORDER(ctx);
    // The values are the line after whose writing the worker stops; 0 lets it finish. That one
    // comes last because its order stays stored, while the rounds before it expect empty files.
    for (const int at : { 1, 10, 20, 0 }) {
        SCOPED_TRACE(at);
        QProcess station;
        station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        station.start(QStringLiteral(KM_SALES_WORKER),
            { QStringLiteral("form"), QStringLiteral("order"), QStringLiteral("20"), QStringLiteral("P1"),
                QStringLiteral("ok"), QString::number(at) });
        ASSERT_TRUE(station.waitForReadyRead(60000));
        const QByteArray said = station.readLine().trimmed();
        if (at == 0) {
            ASSERT_EQ(said, QByteArray("saved"));
            ASSERT_TRUE(station.waitForFinished(60000));
            break;
        }
        ASSERT_EQ(said, QByteArray("writing"));
        // The header was stored when the worker's form opened, so it can be read here although the
        // unit that writes the lines is still open. It is the file's only record, because the
        // earlier rounds leave none.
        headers.set(0);
        ASSERT_TRUE(headers.next().ok());
        const store::RowId reserved = headers.position();
        ::kill(pid_t(station.processId()), SIGKILL);
        station.waitForFinished(30000);
        // Bounded only against holds that are never freed.
        QElapsedTimer waited;
        waited.start();
        while (heldElsewhere(headers, reserved) && waited.elapsed() < 30000)
            QThread::msleep(20);
        // Checked before any list is opened, so the missing lines are due to the unfinished unit
        // being dropped and not to the tidying. The header, reserved outside that unit, goes when
        // the list opens below.
        EXPECT_EQ(rows(kmdata::Access_ORDITEM(ctx)), 0);
        EXPECT_EQ(rows(kmdata::Access_ORI_SUB(ctx)), 0);
        EXPECT_EQ(committed("P1"), "0");
        auto list = makeBrowseSalesOrder(window);
        ASSERT_TRUE(list->open());
        EXPECT_EQ(list->window()->findChild<QTableView *>("List")->model()->rowCount(), 0);
        EXPECT_EQ(rows(headers), 0);
    }
    auto list = makeBrowseSalesOrder(window);
    ASSERT_TRUE(list->open());
    EXPECT_EQ(list->window()->findChild<QTableView *>("List")->model()->rowCount(), 1);
    // The worker's 20 lines of 1 piece each, with a detail record for every line, and so 20
    // committed.
    EXPECT_EQ(rows(kmdata::Access_ORDITEM(ctx)), 20);
    EXPECT_EQ(rows(kmdata::Access_ORI_SUB(ctx)), 20);
    EXPECT_EQ(committed("P1"), "20");
    headers.set(0);
    ASSERT_TRUE(headers.next().ok());
    // The account is entered in the worker's form just before its OK, so finding it stored shows
    // that the header was written together with the lines and is not just the reserved one.
    EXPECT_EQ(rt::clip(kmdata::ORDER_RECORD(ctx).ACC_CODE.str()), "C1");
}

} // namespace
