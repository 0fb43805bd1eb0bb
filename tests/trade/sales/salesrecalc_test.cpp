/*
 * Checks the sales order recalculation end to end: starting orders, delivery orders and product
 * figures are written through the file managers, a run is made, and the results are read back from
 * the files. The fixture's helpers build that data and turn an order into a short text, so an
 * expected outcome is one string. The tests cover the matching of deliveries to order lines, the
 * products' committed quantities, undoing after a failure or Cancel, the slicing of long runs, and
 * the window opened from the sales order list. Helpers share the record buffers of one context, so
 * a buffer holds only what the latest call left in it.
 */
#include "tests/support/decimals.h"
#include "tests/sys/lookups/lookupsfixture.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/order.h"
#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stcitem.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "sys/overwrite.h"
#include "sys/records.h"
#include "trade/kmtrade.h"
#include "trade/objects/documentuse.h"
#include "trade/sales/salesorderwindows.h"
#include "trade/sales/salesrecalc.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QTableView>

#include <functional>

namespace
{

using namespace kmtrade;

using testsupport::dec;

// A decimal without its trailing zeros.
using testsupport::plain;

const QString kDone = QStringLiteral("Recalculation done.| Press OK button to continue.");
const QString kNothing = QStringLiteral("No Sales Order to recalculate.| Press OK button to continue.");

// The helpers are public because the case table's lambdas call them through a SalesRecalc
// reference. Code in a test body belongs to a derived class, and C++ does not let it reach
// protected members through a reference to the base.
class SalesRecalc : public LookupInstallation
{
protected:
    void SetUp() override
    {
        // The base installation comes first, since the steps below use ctx and the system globals.
        LookupInstallation::SetUp();
        KMTRADE_INIT(nullptr, nullptr);
        // The window test depends on this date picture: it expects day(1) as 01/06/2026 and types
        // dates in the same form.
        GV_CSYSTEM.FM.DT = "@d6";
        for (abc::FileManager *f : { &kmdata::Access_ORDER(ctx), &kmdata::Access_ORDITEM(ctx),
                 &kmdata::Access_PRODUCT(ctx), &kmdata::Access_STC_HDR(ctx), &kmdata::Access_STCITEM(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*f).ok());
        // Order and delivery lines in the tests use only these two products. They are added once
        // per test, and committed() and setCommitted() expect to find them.
        for (const char *code : { "P1", "P2" }) {
            abc::FileManager &file = kmdata::Access_PRODUCT(ctx);
            file.clearBuffer();
            kmdata::PRODUCT_RECORD(ctx).PROD_CODE = QString::fromLatin1(code);
            ASSERT_TRUE(file.insert().ok());
        }
    }

public:
    // Dates in the tests are bare day numbers of one month, so before and after can be read from
    // the numbers alone.
    static rt::Date day(int d) { return rt::makeDate(2026, 6, d); }

    // Adds an order header and returns its TRAN_NO, which ties lines to it. The number is not set
    // here but read from the buffer after the insert, so it must be taken before another insert
    // reuses the buffer. EXPECT is used because ASSERT cannot return from a function that has a
    // value to return.
    rt::Decimal order(const char *number, const char *po, int date = 1, const char *complete = "N",
        const char *posted = "N", const char *account = "C1")
    {
        abc::FileManager &file = kmdata::Access_ORDER(ctx);
        auto &ord = kmdata::ORDER_RECORD(ctx);
        file.clearBuffer();
        ord.SALES_NO = QString::fromLatin1(number);
        ord.SRC_MODULE = "ORD";
        ord.ACC_CODE = QString::fromLatin1(account);
        ord.PO_NO = QString::fromLatin1(po);
        ord.SALES_DT = day(date);
        ord.COMPLETE = QString::fromLatin1(complete);
        ord.POSTED = QString::fromLatin1(posted);
        EXPECT_TRUE(file.insert().ok());
        return ord.TRAN_NO.value();
    }

    // The quantity still to deliver is derived from the other two, so a line starts out
    // consistent: 10 ordered with 3 delivered gives 7. It may go negative, as 1 ordered with 3
    // delivered gives -2.
    void line(const rt::Decimal &tranNo, int num, const char *product, const char *qty, const char *delivered = "0",
        const char *price = "1")
    {
        abc::FileManager &file = kmdata::Access_ORDITEM(ctx);
        auto &ori = kmdata::ORDITEM_RECORD(ctx);
        file.clearBuffer();
        ori.TRAN_NO = tranNo;
        ori.NUM = std::int16_t(num);
        ori.PROD_CODE = QString::fromLatin1(product);
        ori.QNTY = dec(qty);
        ori.QNTY_DEL = dec(delivered);
        ori.QNTY_CUR = dec(qty) - dec(delivered);
        ori.PRICE = dec(price);
        EXPECT_TRUE(file.insert().ok());
    }

    // Price defaults to 1, the same as in line(), so items match order lines under the same-price
    // option unless a test names prices.
    struct Item {
        const char *product;
        const char *qty;
        const char *price = "1";
    };
    // Adds a delivery order with its items. The defaults agree with those of order(): the same
    // account, and a date one day later, so a run from day 1 takes in both. A test changes one
    // argument to make a delivery that should not match.
    void delivery(const char *number, const char *po, std::initializer_list<Item> items, int date = 2,
        const char *account = "C1", const char *code = "SEO")
    {
        abc::FileManager &headers = kmdata::Access_STC_HDR(ctx);
        auto &sth = kmdata::STC_HDR_RECORD(ctx);
        headers.clearBuffer();
        sth.DOC_NO = QString::fromLatin1(number);
        sth.SRC_MODULE = QString::fromLatin1(code);
        sth.ACC_CODE = QString::fromLatin1(account);
        sth.PO_NO = QString::fromLatin1(po);
        sth.DATE = day(date);
        ASSERT_TRUE(headers.insert().ok());
        // Kept in a local because the items are written through another file, and they all need
        // the header's number.
        const rt::Decimal tranNo = sth.TRAN_NO.value();
        int num = 0;
        for (const Item &i : items) {
            abc::FileManager &lines = kmdata::Access_STCITEM(ctx);
            auto &stc = kmdata::STCITEM_RECORD(ctx);
            lines.clearBuffer();
            stc.TRAN_NO = tranNo;
            // Items are numbered from 1 in the order listed, which is the order the
            // fill-in-sequence cases rely on.
            stc.NUM = std::int16_t(++num);
            stc.PROD_CODE = QString::fromLatin1(i.product);
            stc.QNTY = dec(i.qty);
            stc.PRICE = dec(i.price);
            ASSERT_TRUE(lines.insert().ok());
        }
    }

    // The order as "complete: delivered/to deliver ..." in line order.
    QString state(const rt::Decimal &tranNo)
    {
        // Both parts are read back from the files rather than from what a run left in the buffers,
        // so undone writes show as undone. An order of three lines comes out as "N: 3/0 0/4 2/1".
        abc::FileManager &headers = kmdata::Access_ORDER(ctx);
        headers.clearBuffer();
        kmdata::ORDER_RECORD(ctx).TRAN_NO = tranNo;
        EXPECT_TRUE(headers.fetch("TRAN_NO_KEY").ok());
        QString out = rt::clip(kmdata::ORDER_RECORD(ctx).COMPLETE.str()) + u':';
        abc::FileManager &lines = kmdata::Access_ORDITEM(ctx);
        auto &ori = kmdata::ORDITEM_RECORD(ctx);
        lines.clearBuffer();
        ori.TRAN_NO = tranNo;
        // Reading starts at the order's lines in key order and stops at the first line of another
        // order. Without the TRAN_NO test in the loop the text would run on into the next order's
        // lines.
        lines.setFrom(lines.info().keyIndex("TRAN_NO_KEY"), 1);
        while (lines.next().ok() && ori.TRAN_NO.value() == tranNo)
            out += u' ' + plain(ori.QNTY_DEL.value()) + u'/' + plain(ori.QNTY_CUR.value());
        return out;
    }

    // Fetches the product again before reading SYSTEM8, the committed quantity, so the answer is
    // the stored figure.
    QString committed(const char *code)
    {
        abc::FileManager &file = kmdata::Access_PRODUCT(ctx);
        file.clearBuffer();
        kmdata::PRODUCT_RECORD(ctx).PROD_CODE = QString::fromLatin1(code);
        EXPECT_TRUE(file.fetch("PROD_CODE_KEY").ok());
        return plain(kmdata::PRODUCT_RECORD(ctx).SYSTEM8.value());
    }

    // A figure the line steps did not leave, as after a failed step.
    void setCommitted(const char *code, const char *value)
    {
        abc::FileManager &file = kmdata::Access_PRODUCT(ctx);
        file.clearBuffer();
        kmdata::PRODUCT_RECORD(ctx).PROD_CODE = QString::fromLatin1(code);
        // The record is fetched before the update so that only SYSTEM8 changes and the other
        // fields keep their stored values.
        ASSERT_TRUE(file.fetch("PROD_CODE_KEY").ok());
        kmdata::PRODUCT_RECORD(ctx).SYSTEM8 = dec(value);
        ASSERT_TRUE(file.update().ok());
    }

    // Selects from a day onwards. The defaults, day 1 with the same price required, take in what
    // order() and delivery() write by default.
    static SalesRecalcOptions byDate(int date = 1, bool samePrice = true)
    {
        SalesRecalcOptions o;
        o.date = day(date);
        o.samePrice = samePrice;
        return o;
    }
    // Starts from byDate(), so the date and same-price settings are still filled in while the
    // number does the choosing.
    static SalesRecalcOptions byNumber(const char *number)
    {
        SalesRecalcOptions o = byDate();
        o.byNumber = true;
        o.number = QString::fromLatin1(number);
        return o;
    }

    // Runs to the end in one go and returns only the message. Tests that look at the state or at
    // single steps build their own SalesOrderRecalc.
    QString recalc(const SalesRecalcOptions &options)
    {
        SalesOrderRecalc run(ctx, options);
        run.run();
        return run.message();
    }
};

TEST_F(SalesRecalc, RebuildsDeliveriesFlagsAndQuantitiesToDeliver)
{
    // The data function returns the TRAN_NO of the order to be compared with "after". Other orders
    // it adds are there to influence the run and are not compared themselves.
    struct Case {
        const char *what;
        std::function<rt::Decimal(SalesRecalc &)> data;
        SalesRecalcOptions options;
        QString message;
        QString after;
    };
    // Two lines of one product at two prices, and a delivery at the second price.
    const auto twoPrices = [](SalesRecalc &t) {
        const rt::Decimal o = t.order("1001", "PO1");
        t.line(o, 1, "P1", "5", "0", "1.00");
        t.line(o, 2, "P1", "5", "0", "2.00");
        t.delivery("D1", "PO1", { { "P1", "5", "2.00" } });
        return o;
    };
    const Case cases[] = {
        { "two deliveries over one line, the remainder dropped",
            [](SalesRecalc &t) {
                // The 3 already delivered is cleared first. D1 then gives 4/6, and of D2's 8 only
                // 6 still fit, giving 10/0; the other 2 go nowhere and the order becomes complete.
                const rt::Decimal o = t.order("1001", "PO1");
                t.line(o, 1, "P1", "10", "3");
                t.delivery("D1", "PO1", { { "P1", "4" } });
                t.delivery("D2", "PO1", { { "P1", "8" } });
                return o;
            },
            byDate(), kDone, "Y: 10/0" },
        { "same price ticked fills the line of that price",
            twoPrices,
            byDate(1, true), kDone, "N: 0/5 5/0" },
        { "same price not ticked fills the first line",
            twoPrices,
            byDate(1, false), kDone, "N: 5/0 0/5" },
        { "a delivery without P/O, with an unknown one, of another account or another code",
            [](SalesRecalc &t) {
                // A delivery must agree in P/O number, account and source code, and each of these
                // four breaks one of them. The starting 2 is still reset, which is why the result
                // is 0/10 and not 2/8.
                const rt::Decimal o = t.order("1001", "PO1");
                t.line(o, 1, "P1", "10", "2");
                t.delivery("D1", "", { { "P1", "4" } });
                t.delivery("D2", "PO9", { { "P1", "4" } });
                t.delivery("D3", "PO1", { { "P1", "4" } }, 2, "C2");
                t.delivery("D4", "PO1", { { "P1", "4" } }, 2, "C1", "SAI");
                return o;
            },
            byDate(), kDone, "N: 0/10" },
        { "other products and zero quantities pass over; a delivery fills lines in order",
            [](SalesRecalc &t) {
                const rt::Decimal o = t.order("1001", "PO1");
                t.line(o, 1, "P1", "3");
                t.line(o, 2, "P2", "4");
                t.line(o, 3, "P1", "3");
                t.delivery("D1", "PO1", { { "P1", "0" }, { "P1", "5" } });
                return o;
            },
            byDate(), kDone, "N: 3/0 0/4 2/1" },
        { "a fully delivered order is not reset",
            [](SalesRecalc &t) {
                // The figures disagree with the flag on purpose: 7 of 10 delivered, yet marked
                // complete. A reset followed by D1 would show as 3/7, so 7/3 proves the line was
                // left alone.
                const rt::Decimal o = t.order("1001", "PO1", 1, "Y");
                t.line(o, 1, "P1", "10", "7");
                t.delivery("D1", "PO1", { { "P1", "3" } });
                return o;
            },
            byDate(), kNothing, "Y: 7/3" },
        { "a posted order is neither reset nor delivered",
            [](SalesRecalc &t) {
                // The same figures as the complete order above, but here the posted flag alone
                // keeps the order out.
                const rt::Decimal o = t.order("1001", "PO1", 1, "N", "Y");
                t.line(o, 1, "P1", "10", "7");
                t.delivery("D1", "PO1", { { "P1", "3" } });
                return o;
            },
            byDate(), kNothing, "N: 7/3" },
        { "an order before the date keeps its deliveries",
            [](SalesRecalc &t) {
                // D1 falls inside the date range while its order does not. Adding it to the kept 4
                // would give 8/2. Order 1002 is there so that the selection is not empty and the
                // run ends as done.
                const rt::Decimal o = t.order("1001", "PO1", 1);
                t.line(o, 1, "P1", "10", "4");
                t.delivery("D1", "PO1", { { "P1", "4" } }, 5);
                const rt::Decimal later = t.order("1002", "PO2", 4);
                t.line(later, 1, "P2", "5");
                return o;
            },
            byDate(3), kDone, "N: 4/6" },
        { "one order chosen by number",
            [](SalesRecalc &t) {
                // D2 belongs to the order not chosen. Were it counted on 1001, the result would be
                // 5/5 instead of 4/6.
                const rt::Decimal other = t.order("1002", "PO2");
                t.line(other, 1, "P1", "10", "5");
                const rt::Decimal o = t.order("1001", "PO1");
                t.line(o, 1, "P1", "10", "9");
                t.delivery("D1", "PO1", { { "P1", "4" } });
                t.delivery("D2", "PO2", { { "P1", "1" } });
                return o;
            },
            byNumber("1001"), kDone, "N: 4/6" },
        { "an empty selection",
            [](SalesRecalc &t) {
                // The delivery is dated inside the range but the order is not, so a delivery alone
                // does not make a selection.
                const rt::Decimal o = t.order("1001", "PO1", 1);
                t.line(o, 1, "P1", "10", "9");
                t.delivery("D1", "PO1", { { "P1", "4" } }, 20);
                return o;
            },
            byDate(10), kNothing, "N: 9/1" },
        { "a number that names no order",
            [](SalesRecalc &t) {
                const rt::Decimal o = t.order("1001", "PO1", 1);
                t.line(o, 1, "P1", "10", "9");
                return o;
            },
            byNumber("1009"), kNothing, "N: 9/1" },
        { "only fully delivered orders still count",
            [](SalesRecalc &t) {
                // Nothing is left to deliver here and there is no delivery order, and the run ends
                // as done. The earlier complete order, with 3 left and a matching D1, ends with
                // the other message; the two cases hold that difference in place.
                const rt::Decimal o = t.order("1001", "PO1", 1, "Y");
                t.line(o, 1, "P1", "5", "5");
                return o;
            },
            byDate(), kDone, "Y: 5/0" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Cases reuse the numbers 1001, PO1 and D1, so leftovers would match the next case's data.
        // Products are not emptied, because the lines need them; their committed quantities carry
        // over and are not compared here.
        for (abc::FileManager *f : { &kmdata::Access_ORDER(ctx), &kmdata::Access_ORDITEM(ctx),
                 &kmdata::Access_STC_HDR(ctx), &kmdata::Access_STCITEM(ctx) })
            ASSERT_TRUE(f->empty().ok());
        const rt::Decimal o = c.data(*this);
        EXPECT_EQ(recalc(c.options), c.message);
        EXPECT_EQ(state(o), c.after);
    }
}

// A product met by the run gets its committed quantity summed afresh over open orders, including
// orders the run did not select.
TEST_F(SalesRecalc, CommittedQuantitiesCountEveryOpenOrderOfTheProductsMet)
{
    const rt::Decimal a = order("1001", "PO1");
    line(a, 1, "P1", "10", "2");
    line(a, 2, "P2", "5", "0");
    const rt::Decimal b = order("1002", "PO2", 1);
    line(b, 1, "P1", "6", "0");
    line(b, 2, "P1", "1", "3"); // over-delivered: counts as -2
    const rt::Decimal posted = order("1003", "PO3", 1, "N", "Y");
    line(posted, 1, "P1", "50", "0");
    delivery("D1", "PO1", { { "P1", "4" }, { "P2", "5" } });
    // Both start from a wrong figure. Adjusting 99 by the change in deliveries would not arrive at
    // the expected sums, so only a full recount passes.
    setCommitted("P1", "99");
    setCommitted("P2", "99");

    // Only 1001 recalculated: P1 counts 1002 as well, but not the posted 1003.
    EXPECT_EQ(recalc(byNumber("1001")), kDone);
    EXPECT_EQ(state(a), "N: 4/6 5/0");
    // 1001 has 6 left, and 1002 adds 6 and -2, which makes 10. The posted order's 50 would have
    // made it 60.
    EXPECT_EQ(committed("P1"), "10");
    EXPECT_EQ(committed("P2"), "0");

    // An empty selection touches no committed quantity.
    setCommitted("P1", "77");
    // Day 20 is later than every order here, so no product is met and 77 stays although it is not
    // the true sum.
    EXPECT_EQ(recalc(byDate(20)), kNothing);
    EXPECT_EQ(committed("P1"), "77");
}

TEST_F(SalesRecalc, AFailureOrCancelLeavesEveryOrderAndProductAsBefore)
{
    // 1001 has 3 delivered that a reset clears, while the failure comes from 1002. Finding 3/7
    // again shows that the whole run is undone, not just the order that failed.
    const rt::Decimal a = order("1001", "PO1");
    line(a, 1, "P1", "10", "3");
    const rt::Decimal b = order("1002", "PO2");
    line(b, 1, "P2", "10", "0");
    delivery("D1", "PO2", { { "P2", "4" } });
    // Taking 4 off P2's committed quantity at the edge of its digits fails the line's write.
    setCommitted("P1", "55");
    setCommitted("P2", "-999999999.9999");
    {
        SalesOrderRecalc run(ctx, byDate());
        EXPECT_EQ(run.run(), SalesOrderRecalc::State::Failed);
        EXPECT_TRUE(run.message().startsWith("Recalculation Error. Please retry.\r\nSales Order No: 1002|File error: "))
            << run.message().toStdString();
    }
    EXPECT_EQ(state(a), "N: 3/7");
    EXPECT_EQ(state(b), "N: 0/10");
    // 55 fits neither the 7 open before the run nor the 10 after a reset, so a figure left behind
    // by the run would show.
    EXPECT_EQ(committed("P1"), "55");

    // With 0 to start from, taking 4 off fits, and this run gets past the point where the previous
    // one failed.
    setCommitted("P2", "0");
    {
        SalesOrderRecalc run(ctx, byDate());
        // Both orders reset and D1 delivered: then Cancel.
        for (int n = 0; n < 20 && run.where() != u"Reading  D.O. No D1 Item No 1"; ++n)
            ASSERT_TRUE(run.step());
        // Confirms that the loop ended at the wanted item and not at its limit of 20 steps, so
        // Cancel really comes after writes were made.
        EXPECT_EQ(run.where(), "Reading  D.O. No D1 Item No 1");
        run.cancel();
        EXPECT_EQ(run.state(), SalesOrderRecalc::State::Cancelled);
        // A cancelled run must refuse further steps; otherwise a caller looping on step() would
        // carry on.
        EXPECT_FALSE(run.step());
    }
    EXPECT_EQ(state(a), "N: 3/7");
    EXPECT_EQ(state(b), "N: 0/10");
    EXPECT_EQ(committed("P1"), "55");
    EXPECT_EQ(committed("P2"), "0");
}

// A long run goes a slice of orders or delivery orders a step: few steps for over a thousand orders,
// deliveries that reach back to an order of an earlier slice, Cancel after a slice taking its writes
// back, and a line another session holds failing the run at its order.
TEST_F(SalesRecalc, ALongRunGoesASliceOfOrdersAStep)
{
    constexpr int kOrders = 1100;
    std::vector<rt::Decimal> tranNos;
    // One transaction covers the whole fill. It has to be committed before the first run, whose
    // Cancel must take back only the run's own writes.
    store::Transaction fill(ctx.session());
    for (int i = 0; i < kOrders; ++i) {
        // Padded to four digits, so 0 becomes S0000 and 700 becomes S0700. Text order is then the
        // same as creation order, and the expected messages rely on this form.
        const QByteArray number = QStringLiteral("S%1").arg(i, 4, 10, QLatin1Char('0')).toLatin1();
        const QByteArray po = QByteArray("PO") + QByteArray::number(i);
        tranNos.push_back(order(number.constData(), po.constData()));
        line(tranNos.back(), 1, "P1", "10", "3");
        const QByteArray doc = QByteArray("D") + QByteArray::number(i);
        delivery(doc.constData(), po.constData(), { { "P1", "4" } });
    }
    // The last delivery order fills the first order again.
    delivery("DX", "PO0", { { "P1", "5" } }, 9);
    ASSERT_TRUE(fill.commit().ok());
    // The first and last orders stand for the whole set: they lie in different slices, and the
    // first also receives the late delivery DX.
    const auto states = [&]() -> QString { return state(tranNos.front()) + u' ' + state(tranNos.back()); };

    {
        SalesOrderRecalc run(ctx, byDate());
        ASSERT_TRUE(run.step()); // opening
        ASSERT_TRUE(run.step()); // the first slice reset
        EXPECT_TRUE(run.where().startsWith("Resetting sales order: S0")) << qPrintable(run.where());
        run.cancel();
    }
    EXPECT_EQ(states(), "N: 3/7 N: 3/7");

    // A second context plays the other session. The line is fetched by its full key and then held,
    // which blocks the run's write to S0700, well past the first orders.
    abc::Context other(kmdata::registry());
    abc::FileManager &theirs = kmdata::Access_ORDITEM(other);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(theirs).ok());
    theirs.clearBuffer();
    kmdata::ORDITEM_RECORD(other).TRAN_NO = tranNos[700];
    kmdata::ORDITEM_RECORD(other).NUM = 1;
    ASSERT_TRUE(theirs.fetch("TRAN_NO_KEY").ok());
    ASSERT_TRUE(theirs.hold().ok());
    {
        SalesOrderRecalc run(ctx, byDate());
        EXPECT_EQ(run.run(), SalesOrderRecalc::State::Failed);
        EXPECT_TRUE(run.message().startsWith("Unable to update order item record.\r\nSales order No: S0700|File error: "))
            << run.message().toStdString();
    }
    EXPECT_EQ(states(), "N: 3/7 N: 3/7");
    // The hold must go before the last run, which would otherwise stop at S0700 again.
    ASSERT_TRUE(theirs.release().ok());

    SalesOrderRecalc run(ctx, byDate());
    int steps = 0;
    while (run.step())
        ++steps;
    EXPECT_EQ(run.message(), kDone);
    // There are 1100 orders and 1101 delivery orders, so a step for each one would go far over
    // this limit.
    EXPECT_LT(steps, 60);
    // The first order gets 4 from its own delivery and 5 from DX, making 9/1. The last gets only
    // its 4.
    EXPECT_EQ(states(), "N: 9/1 N: 4/6");
    // 1099 orders have 6 left and the first has 1, which makes 6595.
    EXPECT_EQ(committed("P1"), QString::number((kOrders - 1) * 6 + 1));
}

// Follows the button from refusal to a finished run. Without the right, the press shows the
// no-access text; once it is granted, the same press opens the window, which the handler below
// then works.
TEST_F(SalesRecalc, TheListsButtonOpensTheWindowThatRunsIt)
{
    const rt::Decimal a = order("1001", "PO1", 1);
    line(a, 1, "P1", "10", "0");
    delivery("D1", "PO1", { { "P1", "10" } });
    GV_CSYSTEM.KM.CUR_START_DATE = day(1);
    auto list = makeBrowseSalesOrder(window);
    ASSERT_TRUE(list->open());
    ASSERT_TRUE(list->press("RecalcBalance"));
    EXPECT_EQ(boxes.shown().last().text, noAccessText());
    grant(clerkOid, 3014, QStringLiteral("Yes"), QStringLiteral("Recalculate balance"));

    // The handler is registered before the press, because the press does not come back until the
    // window has closed. The date comes from CUR_START_DATE and the number from the order the list
    // stands on.
    windows.on("RecalcSalesOrderBal", [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "Recalculate Sales Order Balance");
        EXPECT_EQ(w.helpTopic(), "kestrova.chm::main_menu/sales/SalesOrderRecalcBal.htm");
        EXPECT_EQ(w.fieldText("DATE"), "01/06/2026");
        EXPECT_EQ(w.fieldText("SALES_NO"), "1001");
        EXPECT_TRUE(w.isEnabled("DATE"));
        EXPECT_FALSE(w.isEnabled("SALES_NO"));
        EXPECT_TRUE(w.window()->findChild<QCheckBox *>("SAMEPRICE")->isChecked());
        // No date: nothing runs.
        EXPECT_TRUE(w.setFieldText("DATE", ""));
        EXPECT_TRUE(w.press("OK"));
        EXPECT_EQ(w.window()->findChild<QLabel *>("MSG1")->text(), "");
        EXPECT_TRUE(w.setFieldText("DATE", "01/06/2026"));
        // Switching to a choice by number swaps which of the two fields can be edited.
        EXPECT_TRUE(w.press("CHOICE_1"));
        EXPECT_FALSE(w.isEnabled("DATE"));
        EXPECT_TRUE(w.isEnabled("SALES_NO"));
        EXPECT_TRUE(w.press("OK"));
        EXPECT_EQ(w.window()->findChild<QLabel *>("MSG1")->text(), "Recalclation in progress. Please wait...");
        // The run advances while events are processed and the window closes itself at the end, so
        // this loop also waits for the run.
        while (w.isOpen())
            QApplication::processEvents();
    });
    ASSERT_TRUE(list->press("RecalcBalance"));
    // Zero pending shows that the window did open and the handler was used; without it, the checks
    // inside could be skipped unnoticed.
    EXPECT_EQ(windows.pending(), 0);
    EXPECT_EQ(boxes.shown().last().text, kDone);
    EXPECT_EQ(state(a), "Y: 10/0");
    // The list's own record must still be on 1001 after the run has read and written orders.
    EXPECT_EQ(rt::clip(kmdata::ORDER_RECORD(kmsys::records(window)).SALES_NO.str()), "1001");
}

// An order open for change in its form elsewhere is in use: the run leaves it as it is and names
// it, and recalculates the others.
TEST_F(SalesRecalc, AnOrderOpenForChangeIsLeftAndNamed)
{
    const rt::Decimal held = order("1001", "PO1", 1);
    // Taken right after the insert, while the file still stands on 1001. The next order() call
    // would move it to 1002.
    const store::RowId heldRow = kmdata::Access_ORDER(ctx).position();
    line(held, 1, "P1", "10", "0");
    const rt::Decimal other = order("1002", "PO2", 1);
    line(other, 1, "P1", "5", "0");
    delivery("D1", "PO1", { { "P1", "10" } });
    delivery("D2", "PO2", { { "P1", "5" } });
    GV_CSYSTEM.KM.CUR_START_DATE = day(1);
    grant(clerkOid, 3014, QStringLiteral("Yes"), QStringLiteral("Recalculate balance"));
    const QString before = state(held);
    // A separate window context has its own records, so the hold belongs to someone other than the
    // list and its run.
    ui::WindowContext elsewhere;
    abc::FileManager &theirs = kmdata::Access_ORDER(kmsys::records(elsewhere));
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(theirs).ok());
    // Stays in scope until the test ends, so the order is in use for the whole run.
    DocumentHold hold;
    ASSERT_TRUE(hold.take(theirs, heldRow).ok());
    auto list = makeBrowseSalesOrder(window);
    ASSERT_TRUE(list->open());
    windows.on("RecalcSalesOrderBal", [&](ui::WindowManager &w) {
        // The window's default choice by date from day 1 takes in both orders, so 1001 is left out
        // only because it is held.
        EXPECT_TRUE(w.press("OK"));
        while (w.isOpen())
            QApplication::processEvents();
    });
    ASSERT_TRUE(list->press("RecalcBalance"));
    EXPECT_EQ(windows.pending(), 0);
    EXPECT_EQ(boxes.shown().last().text,
        "Recalculation done.|In use elsewhere (open for change), not recalculated: 1001.| Press OK button to continue.");
    // D1 would have filled the order completely, so an unchanged state shows that neither the
    // reset nor the delivery touched it.
    EXPECT_EQ(state(held), before);
    EXPECT_EQ(state(other), "Y: 5/0");
}

} // namespace
