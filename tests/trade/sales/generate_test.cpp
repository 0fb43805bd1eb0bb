/*
 * Drives the generation of delivery orders from sales orders, and of customer invoices, credit
 * notes, debit notes and cash sales from either, against real data files, then reads back what was
 * written. The three fixtures build on one another: the first files products, an account and
 * orders, the second adds the ledger files and the account's categories, the third adds delivery
 * orders and the links from their lines to ledger lines. A test files its documents through the
 * helpers, calls a generator or opens its window, and checks the documents, quantities and
 * messages that result. The helpers share one context and its record buffers, so a fetch, insert
 * or walk replaces the record that an earlier call left there. Window tests register a handler
 * first, because it runs while the window call is under way, and they copy the highlighted record
 * into the window's own context.
 */
#include "tests/support/decimals.h"
#include "tests/support/documentforms.h"
#include "tests/sys/lookups/lookupsfixture.h"

#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/stcisub.h"
#include "data/dictionary/tables/stdolnk.h"
#include "data/dictionary/tables/order.h"
#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/ori_sub.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/sysoption.h"
#include "platform/rt/date.h"
#include "sys/autono.h"
#include "sys/records.h"
#include "trade/kmtrade.h"
#include "trade/objects/stockdocuments.h"
#include "trade/objects/doclinks.h"
#include "trade/objects/documentuse.h"
#include "trade/objects/ledgersteps.h"
#include "trade/sales/generatedo.h"
#include "trade/sales/generateinv.h"
#include "trade/sales/generatewindows.h"
#include "trade/stock/stockdocwindows.h"
#include "platform/store/table.h"
#include "tests/support/statementcount.h"

#include <QAbstractButton>
#include <QTabBar>
#include <QTableView>
#include <QTreeWidget>

#include <tuple>

#include <map>

namespace
{

using namespace kmtrade;

using testsupport::dec;

using testsupport::plain;

// One order line as decimal text. What is still pending is qnty less delivered, so { "P1", "10",
// "8", "5" } has 2 pending although 5 are set to deliver.
struct Line {
    const char *product;
    const char *qnty;
    const char *delivered;
    const char *toDeliver;
};

// Sets up two products with a stock of 100 each and one debtor account, C1, then offers helpers
// that file an order and read back what a run changed. In the product record SYSTEM7 is the
// quantity in stock and SYSTEM8 the quantity committed to orders.
class GenerateDeliveryOrders : public LookupInstallation
{
protected:
    void SetUp() override
    {
        LookupInstallation::SetUp();
        KMTRADE_INIT(nullptr, nullptr);
        // The system date is pinned because generated documents are dated by it, and the tests
        // compare their dates with today.
        GV_CSYSTEM.KM.SYSDT = today;
        // ASSERT_TRUE leaves SetUp at the first file that fails to open, so the inserts below
        // never run against a closed file.
        for (abc::FileManager *f : { &kmdata::Access_ORDER(ctx), &kmdata::Access_ORDITEM(ctx),
                 &kmdata::Access_ORI_SUB(ctx), &kmdata::Access_PRODUCT(ctx), &kmdata::Access_COMPANY(ctx),
                 &kmdata::Access_STC_HDR(ctx), &kmdata::Access_STCITEM(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*f).ok());
        for (const char *code : { "P1", "P2" }) {
            abc::FileManager &file = kmdata::Access_PRODUCT(ctx);
            auto &pro = file.rec<kmdata::PRODUCT_Record>();
            file.clearBuffer();
            pro.PROD_CODE = QString::fromLatin1(code);
            // The picker for order lines refuses a product without a default location, so both
            // products get one. P3, filed later in a test, goes without.
            pro.DEF_LOC = "MAIN";
            // Starting stock. The tests with fixed stock figures count down from it: 98 after
            // delivering 2, 87 after delivering 6 and 7.
            pro.SYSTEM7 = dec("100");
            ASSERT_TRUE(file.insert().ok());
        }
        abc::FileManager &file = kmdata::Access_COMPANY(ctx);
        auto &com = file.rec<kmdata::COMPANY_Record>();
        file.clearBuffer();
        com.ACC_CODE = "C1";
        com.COMPANYNAME = "Account C1";
        com.DEBTOR_COM = "Y";
        // Reappears as the salesman on a generated delivery order, which shows that the header
        // takes fields from the account as well as from the order.
        com.SALESMAN = "ANNA";
        com.OID = "OID-C1";
        ASSERT_TRUE(file.insert().ok());
    }

    const rt::Date today = rt::makeDate(2026, 6, 15);

    // Files an order header and its lines and returns the serial that ties them together. Status 0
    // is approved, 1 pending, 2 cancelled and 3 unapproved. Inserting the lines also raises the
    // products' committed quantity by what is pending, so a test that measures commitment must
    // take its starting value on the right side of this call. Failures are reported with EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    rt::Decimal order(const char *number, const std::vector<Line> &lines, int status = 0, const char *posted = "N",
        const char *complete = "N")
    {
        abc::FileManager &headers = kmdata::Access_ORDER(ctx);
        auto &ord = kmdata::ORDER_RECORD(ctx);
        headers.clearBuffer();
        ord.SRC_MODULE = "ORD";
        ord.SALES_NO = QString::fromLatin1(number);
        ord.ACC_CODE = "C1";
        ord.PO_NO = QString::fromLatin1(number);
        ord.DESC = QStringLiteral("Order ") + QString::fromLatin1(number);
        ord.TERMS = 30;
        // At a rate of 1 the foreign amount of an invoice equals its amount, which the invoice
        // tests rely on.
        ord.EX_RATE = 1;
        // Department and project share this field: a generated delivery order shows DEP01 as its
        // department and PRJ01 as its project.
        ord.SYSTEM3 = "DEP01PRJ01";
        ord.SYSTEM7 = status;
        ord.POSTED = QString::fromLatin1(posted);
        ord.COMPLETE = QString::fromLatin1(complete);
        EXPECT_TRUE(headers.insert().ok());
        // The serial is read after the insert, since nothing here assigns it, and it is copied
        // because the lines need it once the header buffer may have moved on.
        const rt::Decimal serial = ord.TRAN_NO.value();
        abc::FileManager &items = kmdata::Access_ORDITEM(ctx);
        auto &ori = kmdata::ORDITEM_RECORD(ctx);
        std::int16_t num = 0;
        for (const Line &l : lines) {
            items.clearBuffer();
            ori.TRAN_NO = serial;
            // Lines count from 1 in the order given. The tests address them by this number, and an
            // invoice item made from line n is numbered 10 + n.
            ori.NUM = ++num;
            ori.SYSTEM6 = num;
            ori.PROD_CODE = QString::fromLatin1(l.product);
            // One price for every line keeps the expected amounts simple: 4 delivered come to
            // 10.00, and 2 and 3 together to 12.50.
            ori.PRICE = dec("2.5");
            ori.QNTY = dec(l.qnty);
            ori.QNTY_DEL = dec(l.delivered);
            ori.QNTY_CUR = dec(l.toDeliver);
            EXPECT_TRUE(items.insert().ok());
        }
        return serial;
    }

    // Fetches the product afresh and returns a copy, so figures taken before a run stay put while
    // the shared buffer changes. The buffer is left on this product.
    kmdata::PRODUCT_Record product(const char *code)
    {
        abc::FileManager &file = kmdata::Access_PRODUCT(ctx);
        file.clearBuffer();
        kmdata::PRODUCT_RECORD(ctx).PROD_CODE = QString::fromLatin1(code);
        EXPECT_TRUE(file.fetch("PROD_CODE_KEY").ok());
        return kmdata::PRODUCT_RECORD(ctx);
    }

    // Reads one line back by serial and line number. Both parts of the key must be set after the
    // clear and before the fetch.
    kmdata::ORDITEM_Record orderLine(const rt::Decimal &serial, std::int16_t num)
    {
        abc::FileManager &file = kmdata::Access_ORDITEM(ctx);
        file.clearBuffer();
        kmdata::ORDITEM_RECORD(ctx).TRAN_NO = serial;
        kmdata::ORDITEM_RECORD(ctx).NUM = num;
        EXPECT_TRUE(file.fetch("TRAN_NO_KEY").ok());
        return kmdata::ORDITEM_RECORD(ctx);
    }

    // Returns the order's COMPLETE flag from the file and not from a buffer that may predate the
    // run: "Y" once nothing is left to deliver on its lines, otherwise "N".
    QString complete(const rt::Decimal &serial)
    {
        abc::FileManager &file = kmdata::Access_ORDER(ctx);
        file.clearBuffer();
        kmdata::ORDER_RECORD(ctx).TRAN_NO = serial;
        EXPECT_TRUE(file.fetch("TRAN_NO_KEY").ok());
        return kmdata::ORDER_RECORD(ctx).COMPLETE.str();
    }

    // The delivery orders on file by number, each with its lines' product and quantity.
    std::map<QString, std::vector<QString>> deliveryOrders()
    {
        // Works in two passes: the first collects number and serial of the headers filed under
        // SEO, the second walks the lines of each. Both passes move the shared header and line
        // buffers, so a caller needing the current document must have copied it beforehand.
        std::map<QString, std::vector<QString>> out;
        abc::FileManager &headers = kmdata::Access_STC_HDR(ctx);
        abc::FileManager &lines = kmdata::Access_STCITEM(ctx);
        auto &sth = kmdata::STC_HDR_RECORD(ctx);
        auto &stc = kmdata::STCITEM_RECORD(ctx);
        std::vector<std::pair<QString, rt::Decimal>> docs;
        headers.clearBuffer();
        headers.setFrom(headers.info().keyIndex("TRAN_NO_KEY"));
        while (headers.next().ok())
            if (sth.SRC_MODULE == "SEO")
                docs.emplace_back(sth.DOC_NO.str(), sth.TRAN_NO.value());
        for (const auto &[number, serial] : docs) {
            // Looking the number up creates its entry, so a delivery order without lines still
            // appears, with an empty list, and counts in size().
            auto &texts = out[number];
            lines.clearBuffer();
            stc.TRAN_NO = serial;
            // The walk starts at the serial placed in the buffer, which is why it is set after the
            // clear and before this call. The loop's own comparison ends it at the first line of
            // another document.
            lines.setFrom(lines.info().keyIndex("TRAN_NO_KEY"), 1);
            while (lines.next().ok() && stc.TRAN_NO.value() == serial)
                texts.push_back(stc.PROD_CODE.str() + u'=' + plain(stc.QNTY.value()));
        }
        return out;
    }

    // Asks the numbering routine for the number that follows the given one in the SEO series, so
    // that tests need not build the next number themselves. The number goes in and comes back
    // through the same variable; the error code is not looked at.
    QString after(const QString &number)
    {
        QString next = number, picture;
        std::int16_t error = 0;
        GETAUTONO(ctx, QStringLiteral("SEO"), QStringLiteral("999"), 0, next, picture, error, 10, 30);
        return next;
    }
};

// The three choices for lines with nothing set to deliver; stock and committed quantities move
// once, by what the delivery order carries.
TEST_F(GenerateDeliveryOrders, ZeroLineOptions)
{
    // The expected outcome of one choice. p2Stock is written as if P2 had started the case at 100,
    // and p2Committed is the change since before the order was filed.
    struct Case {
        ZeroLines option;
        std::vector<QString> lines;
        const char *secondDelivered;
        const char *p2Stock;
        const char *p2Committed;
        const char *complete;
    };
    // P2 has 5 ordered, 1 delivered and 0 set to deliver. Skip and AsZero leave its 4 pending, so
    // delivered stays 1 and 4 stay committed. AsPending delivers those 4: delivered becomes 5,
    // stock 96 and commitment 0. The order stays incomplete in all three cases because P1 still
    // has 6 of its 10 to come.
    const Case cases[] = {
        { ZeroLines::Skip, { "P1=4" }, "1", "100", "4", "N" },
        { ZeroLines::AsZero, { "P1=4", "P2=0" }, "1", "100", "4", "N" },
        { ZeroLines::AsPending, { "P1=4", "P2=4" }, "5", "96", "0", "N" },
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.option));
        const QString number = QStringLiteral("S%1").arg(++n);
        // Earlier cases have already moved stock and commitment, so each case measures differences
        // from values taken just before its own order is filed.
        const rt::Decimal p1Before = product("P1").SYSTEM7.value();
        const rt::Decimal p1CommittedBefore = product("P1").SYSTEM8.value();
        const rt::Decimal p2Before = product("P2").SYSTEM7.value();
        const rt::Decimal p2CommittedBefore = product("P2").SYSTEM8.value();
        const rt::Decimal serial = order(number.toLatin1().constData(), { { "P1", "10", "0", "4" }, { "P2", "5", "1", "0" } });
        const QString doNo = QStringLiteral("DX%1").arg(n);
        const GenerateDoResult r = generateDeliveryOrders(ctx, "ORD", number, number, doNo, c.option);
        ASSERT_EQ(r.error, 0) << r.message.toStdString();
        EXPECT_EQ(r.written, 1);
        EXPECT_EQ(deliveryOrders()[doNo], c.lines);
        EXPECT_EQ(plain(orderLine(serial, 1).QNTY_DEL.value()), "4");
        // A delivery uses up the quantity set to deliver, so running the generator again would not
        // deliver the same 4 once more.
        EXPECT_EQ(plain(orderLine(serial, 1).QNTY_CUR.value()), "0");
        EXPECT_EQ(plain(orderLine(serial, 2).QNTY_DEL.value()), c.secondDelivered);
        EXPECT_EQ(plain(product("P1").SYSTEM7.value() - p1Before), "-4");
        EXPECT_EQ(plain(product("P1").SYSTEM8.value() - p1CommittedBefore), "6"); // 10 ordered, 4 delivered
        // Adding 100 to the difference cancels what earlier cases took from P2, which lets the
        // table state plain stock figures.
        EXPECT_EQ(plain(product("P2").SYSTEM7.value() - p2Before + dec("100")), c.p2Stock);
        EXPECT_EQ(plain(product("P2").SYSTEM8.value() - p2CommittedBefore), c.p2Committed);
        EXPECT_EQ(complete(serial), c.complete);
    }
}

// The statuses that refuse an order, the orders passed over in silence, and consecutive numbers.
TEST_F(GenerateDeliveryOrders, StatusesAndNumbers)
{
    const std::vector<Line> some { { "P1", "3", "0", "3" } };
    order("A1", some, 1);
    order("A2", some, 2);
    order("A3", some, 3);
    // A posted order is the silent case: it appears neither in the notices nor in the progress
    // list, whereas the completed A5 is announced.
    order("A4", some, 0, "Y");
    order("A5", some, 0, "N", "Y");
    // No line of A6 has anything set to deliver. Even under AsPending it gets no delivery order
    // and is named in nothingToDeliver, so that option fills in zero lines only where another line
    // of the order is being delivered.
    order("A6", { { "P1", "3", "0", "0" } });
    const rt::Decimal a7 = order("A7", { { "P1", "3", "1", "2" } });
    const rt::Decimal a8 = order("A8", some);
    // Lies beyond the end of the range A1 to A9 and must not be touched. No order A9 exists, so
    // the end of a range need not be a number on file.
    order("B1", some);
    QStringList notices, progress;
    const QString first = proposedDeliveryOrderNumber(ctx);
    const GenerateDoResult r = generateDeliveryOrders(ctx, "ORD", "A1", "A9", first, ZeroLines::AsPending,
        [&](const QString &t) { notices << t; }, [&](const QString &t) { progress << t; });
    ASSERT_EQ(r.error, 0) << r.message.toStdString();
    EXPECT_EQ(r.written, 2);
    // The notices pad the order number to ten characters before the following space. The progress
    // texts and nothingToDeliver carry it without padding.
    EXPECT_EQ(notices,
        QStringList({ "Sales order no A1         is pending. Cannot generate DO.|Continue with next sales order.",
            "Sales order no A2         is cancelled. Cannot generate DO.|Continue with next sales order.",
            "Sales order no A3         is unapproved. Cannot generate DO.|Continue with next sales order.",
            "Sales order no A5         is fully delivered.|Continue with next sales order." }));
    EXPECT_EQ(progress, QStringList({ "Generating: A6", "Generating: A7", "Generating: A8" }));
    EXPECT_EQ(r.nothingToDeliver, QStringList { "A6" });
    EXPECT_EQ(deliveryOrderRunMessage(r),
        "Delivery Order Generation done.|Nothing to deliver on sales order no A6.|"
        "Set \"Quantity to deliver\" on their lines, then generate again.| Press OK button to continue.");
    const auto docs = deliveryOrders();
    ASSERT_EQ(docs.size(), 2u);
    // A6 was started but used up no number, so the first one goes to A7, whose pending quantity is
    // 3 - 1 = 2.
    EXPECT_EQ(docs.at(first), std::vector<QString>({ "P1=2" }));
    EXPECT_EQ(docs.at(after(first)), std::vector<QString>({ "P1=3" }));
    EXPECT_EQ(complete(a7), "Y");
    EXPECT_EQ(complete(a8), "Y");

    // The header carries the order's and the account's fields.
    abc::FileManager &headers = kmdata::Access_STC_HDR(ctx);
    auto &sth = kmdata::STC_HDR_RECORD(ctx);
    // The header is looked up by module and number, not by serial, because the run reports no
    // serial of the documents it wrote.
    headers.clearBuffer();
    sth.SRC_MODULE = "SEO";
    sth.DOC_NO = first;
    ASSERT_TRUE(headers.fetch("SRC_MODULE_KEY").ok());
    EXPECT_EQ(sth.SALES_NO.str(), "A7");
    EXPECT_EQ(sth.SALESMAN.str(), "ANNA");
    EXPECT_EQ(sth.DEPT.str(), "DEP01");
    EXPECT_EQ(sth.PROJECT.str(), "PRJ01");
    // Built from the order's TERMS of 30.
    EXPECT_EQ(sth.SYSTEM4.str(), "30 days");
    EXPECT_EQ(sth.POSTED.str(), "N");
    EXPECT_EQ(sth.DATE, today);

    // Nothing in range.
    const GenerateDoResult none = generateDeliveryOrders(ctx, "ORD", "A1", "A9", after(after(first)), ZeroLines::Skip);
    EXPECT_EQ(none.written, 0);
    EXPECT_EQ(none.error, 0);
    EXPECT_EQ(deliveryOrderRunMessage(none),
        "No delivery order generated.|Nothing to deliver on sales order no A6.|"
        "Set \"Quantity to deliver\" on their lines, then generate again.| Press OK button to continue.");
    EXPECT_EQ(deliveryOrderRunMessage(GenerateDoResult()), "No delivery order generated.| Press OK button to continue.");
}

// More set to deliver than is pending: the delivery line, the delivered quantity and the committed
// quantity all move by the pending quantity.
TEST_F(GenerateDeliveryOrders, ToDeliverIsCutToThePendingQuantity)
{
    // Taken before the order is filed, so that it can serve twice: the order raises the commitment
    // by 2, and the delivery must bring it back to exactly this value.
    const rt::Decimal committedBefore = product("P1").SYSTEM8.value();
    const rt::Decimal serial = order("C1", { { "P1", "10", "8", "5" } });
    // Filing commits the pending 10 - 8 = 2, not the 5 set to deliver. Taking 5 off later would
    // push the commitment below where it started.
    EXPECT_EQ(plain(product("P1").SYSTEM8.value() - committedBefore), "2");
    const GenerateDoResult r = generateDeliveryOrders(ctx, "ORD", "C1", "C1", "DC1", ZeroLines::Skip);
    ASSERT_EQ(r.error, 0) << r.message.toStdString();
    EXPECT_EQ(deliveryOrders()["DC1"], std::vector<QString>({ "P1=2" }));
    EXPECT_EQ(plain(orderLine(serial, 1).QNTY_DEL.value()), "10");
    EXPECT_EQ(plain(product("P1").SYSTEM7.value()), "98");
    EXPECT_EQ(plain(product("P1").SYSTEM8.value()), plain(committedBefore));
    EXPECT_EQ(complete(serial), "Y");
}

// A number taken mid-run keeps the delivery orders before it and nothing of its own order.
TEST_F(GenerateDeliveryOrders, ATakenNumberStopsTheRun)
{
    const QString first = proposedDeliveryOrderNumber(ctx);
    const QString second = after(first);
    const rt::Decimal blocker = order("T0", { { "P2", "1", "0", "1" } });
    // T0 occupies the second number of the series, so the run below can file T1 under the first
    // and then fails on T2. It uses P2, which keeps it out of the P1 figures.
    ASSERT_EQ(generateDeliveryOrders(ctx, "ORD", "T0", "T0", second, ZeroLines::Skip).written, 1);
    const rt::Decimal t1 = order("T1", { { "P1", "4", "0", "4" } });
    const rt::Decimal t2 = order("T2", { { "P1", "3", "0", "3" } });
    // Both figures are taken after T1 and T2 are filed, so the later differences show the effect
    // of the run alone: 4 for T1 and nothing for T2.
    const rt::Decimal stockBefore = product("P1").SYSTEM7.value();
    const rt::Decimal committedBefore = product("P1").SYSTEM8.value();
    const GenerateDoResult r = generateDeliveryOrders(ctx, "ORD", "T1", "T2", first, ZeroLines::Skip);
    EXPECT_EQ(r.written, 1);
    ASSERT_NE(r.error, 0);
    // Only the start and end are compared, because the text of the file error stands between them.
    EXPECT_TRUE(r.message.startsWith(QStringLiteral("D/O Generation Error.\r\nSales Order No: T2\r\nFile error: ")))
        << r.message.toStdString();
    EXPECT_TRUE(r.message.endsWith(QStringLiteral("\r\nRetry D/O generation.")));
    const auto docs = deliveryOrders();
    EXPECT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs.at(first), std::vector<QString>({ "P1=4" }));
    EXPECT_EQ(docs.at(second), std::vector<QString>({ "P2=1" }));
    // T2 must look as it did before the run, with nothing delivered and 3 still set to deliver, so
    // that the retry the message asks for can deliver it in full.
    EXPECT_EQ(plain(orderLine(t2, 1).QNTY_DEL.value()), "0");
    EXPECT_EQ(plain(orderLine(t2, 1).QNTY_CUR.value()), "3");
    EXPECT_EQ(complete(t2), "N");
    EXPECT_EQ(complete(t1), "Y");
    EXPECT_EQ(plain(stockBefore - product("P1").SYSTEM7.value()), "4");
    EXPECT_EQ(plain(committedBefore - product("P1").SYSTEM8.value()), "4");
    (void)blocker;
}

// The stock document form's picker: the pending or the ordered quantity, each line with its order
// line delivered; a product without default location is never copied.
TEST_F(GenerateDeliveryOrders, OrderLinesCopiedIntoADocument)
{
    // P3 is filed without a default location so that its line in G1 is refused.
    abc::FileManager &file = kmdata::Access_PRODUCT(ctx);
    file.clearBuffer();
    kmdata::PRODUCT_RECORD(ctx).PROD_CODE = "P3";
    ASSERT_TRUE(file.insert().ok());
    bool manual = false;
    // The reserved document stays in the header buffer. The account is added there and saved, then
    // serial and number are copied out, because deliveryOrders() later walks the same buffer.
    ASSERT_TRUE(reserveStockDocument(ctx, "SEO", today, manual).ok());
    kmdata::STC_HDR_RECORD(ctx).ACC_CODE = "C1";
    ASSERT_TRUE(kmdata::Access_STC_HDR(ctx).update().ok());
    const rt::Decimal doc = kmdata::STC_HDR_RECORD(ctx).TRAN_NO.value();
    const QString docNo = kmdata::STC_HDR_RECORD(ctx).DOC_NO.str();
    const rt::Decimal committedBefore = product("P1").SYSTEM8.value();
    // Pending on G1 are P1 10 - 4 = 6, P3 2 and P2 5; on G2 they are P1 7 - 3 = 4 and P2 1. The
    // commitment for P1 was read before these orders, so it must return to that value once no P1
    // is pending.
    const rt::Decimal first = order("G1", { { "P1", "10", "4", "6" }, { "P3", "2", "0", "2" }, { "P2", "5", "0", "5" } });
    const rt::Decimal second = order("G2", { { "P1", "7", "3", "4" }, { "P2", "1", "0", "1" } });
    QStringList notices;
    const auto note = [&](const QString &t) { notices << t; };

    // Line number 0 copies all lines of the order, and the false flag takes the pending quantity.
    // The result counts the lines copied: 2 of the 3, because P3 is refused with a notice and does
    // not stop the rest.
    EXPECT_EQ(copySalesOrderLines(ctx, doc.toDouble(), first.toDouble(), 0, false, note), 2);
    EXPECT_EQ(notices, QStringList({ "Product default stock location code is not defined.\r\nProduct: P3" }));
    EXPECT_EQ(copySalesOrderLines(ctx, doc.toDouble(), second.toDouble(), 1, true, note), 1);
    EXPECT_EQ(deliveryOrders()[docNo], std::vector<QString>({ "P1=6", "P2=5", "P1=7" }));
    for (const auto &[serial, num, delivered] :
        { std::tuple(first, 1, "10"), std::tuple(first, 2, "0"), std::tuple(first, 3, "5"), std::tuple(second, 1, "7"),
            std::tuple(second, 2, "0") })
        EXPECT_EQ(plain(orderLine(serial, std::int16_t(num)).QNTY_DEL.value()), delivered) << num;
    // 100 less the 6 and the 7 on the document. Stock follows what the document carries, even
    // where that is more than was pending.
    EXPECT_EQ(plain(product("P1").SYSTEM7.value()), "87");
    EXPECT_EQ(plain(product("P2").SYSTEM7.value()), "95");
    // Committed: only the undelivered second line of G2 (P2) is left; P1 has nothing pending.
    EXPECT_EQ(plain(product("P1").SYSTEM8.value()), plain(committedBefore));
    // The refused P3 line is still undelivered and keeps G1 open. G2 closes once its second line
    // is copied.
    EXPECT_EQ(complete(first), "N");
    EXPECT_EQ(copySalesOrderLines(ctx, doc.toDouble(), second.toDouble(), 2, false, note), 1);
    EXPECT_EQ(complete(second), "Y");
}

// The picker must offer the approved orders H1 and H3 and leave out the pending H2. Copying all
// lines of the highlighted order has to fill the document, the running total and the pending
// column while the window is still open, and the lines must be on file after it closes.
TEST_F(GenerateDeliveryOrders, ThePickerListsApprovedOrdersAndCopiesAll)
{
    bool manual = false;
    ASSERT_TRUE(reserveStockDocument(ctx, "SEO", today, manual).ok());
    kmdata::STC_HDR_RECORD(ctx).ACC_CODE = "C1";
    ASSERT_TRUE(kmdata::Access_STC_HDR(ctx).update().ok());
    // A copy, because it is needed after the window call to find the document's lines, by which
    // time the shared buffer may hold something else.
    const kmdata::STC_HDR_Record doc = kmdata::STC_HDR_RECORD(ctx);
    order("H1", { { "P1", "2", "0", "2" }, { "P2", "4", "1", "3" } });
    order("H2", { { "P1", "2", "0", "2" } }, 1);
    order("H3", { { "P2", "1", "0", "1" } });
    // The picker reads the caller's document from its own context's buffer.
    kmdata::STC_HDR_RECORD(kmsys::records(window)) = doc;
    // If the window never opened, none of the checks in its handler would run and the test would
    // pass unnoticed. The flag, checked after the call, prevents that.
    bool ran = false;
    windows.on("GetSOItemforDO", [&](ui::WindowManager &picker) {
        ran = true;
        EXPECT_EQ(picker.title(), "Create Delivery Order items from Sales Order");
        auto *orders = picker.window()->findChild<QTreeWidget *>("Orders");
        auto *orderLines = picker.window()->findChild<QTreeWidget *>("OrderLines");
        auto *docLines = picker.window()->findChild<QTreeWidget *>("DocLines");
        // Inside the handler a failed ASSERT leaves just the handler, not the test, but it does
        // keep the lines below from using a null widget.
        ASSERT_TRUE(orders && orderLines && docLines);
        ASSERT_EQ(orders->topLevelItemCount(), 2);
        EXPECT_EQ(orders->topLevelItem(0)->text(1), "H1");
        EXPECT_EQ(orders->topLevelItem(1)->text(1), "H3");
        // The locator on the order number moves the highlight as the user types.
        EXPECT_TRUE(picker.setFieldText("Locator", "h3"));
        EXPECT_EQ(orders->currentItem()->text(1), "H3");
        EXPECT_TRUE(picker.setFieldText("Locator", "h"));
        // With "h" both orders match, and the highlight goes back to the first of them.
        EXPECT_EQ(orders->currentItem()->text(1), "H1");
        EXPECT_EQ(orderLines->topLevelItemCount(), 2);
        // The column shows what is pending, 4 - 1 = 3, and drops to 0.00 once the line has been
        // copied.
        EXPECT_EQ(orderLines->topLevelItem(1)->text(5), "3.00");
        EXPECT_TRUE(picker.press("CopyAll"));
        EXPECT_EQ(docLines->topLevelItemCount(), 2);
        // 2 of P1 and 3 of P2 at 2.50 each.
        EXPECT_EQ(picker.fieldText("TOTAL"), "12.50");
        EXPECT_EQ(orderLines->topLevelItem(1)->text(5), "0.00");
        EXPECT_TRUE(picker.press("Close"));
    });
    GetSOItemforDO(window, doc.TRAN_NO.value().toDouble());
    EXPECT_TRUE(ran);
    EXPECT_EQ(deliveryOrders()[doc.DOC_NO.str()], std::vector<QString>({ "P1=2", "P2=3" }));
}

// Adds what billing needs on top of the orders: the two ledger files, a debtor category on account
// C1 and a sales category on both products. An invoice is refused when one of these categories is
// absent, so a test of a refusal blanks just the one it is about.
class GenerateInvoices : public GenerateDeliveryOrders
{
protected:
    void SetUp() override
    {
        // The products and account C1 must be on file first, since the helpers below fetch them
        // before changing them.
        GenerateDeliveryOrders::SetUp();
        for (abc::FileManager *f : { &kmdata::Access_LETRANS(ctx), &kmdata::Access_LETXSUB(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*f).ok());
        setAccount("1200", 0);
        for (const char *code : { "P1", "P2" })
            salesCategory(code, "4000");
    }

    // Sets the product's sales category; an empty one makes the product impossible to bill. The
    // record is fetched before the update so that its other fields are kept.
    void salesCategory(const char *code, const char *category)
    {
        abc::FileManager &file = kmdata::Access_PRODUCT(ctx);
        file.clearBuffer();
        kmdata::PRODUCT_RECORD(ctx).PROD_CODE = QString::fromLatin1(code);
        ASSERT_TRUE(file.fetch("PROD_CODE_KEY").ok());
        kmdata::PRODUCT_RECORD(ctx).SALES_GLED = QString::fromLatin1(category);
        ASSERT_TRUE(file.update().ok());
    }

    // Sets the debtor category and the invoiced amount together, so a test that changes one has to
    // state the other as well.
    void setAccount(const char *debtorGled, std::int32_t invoiced)
    {
        abc::FileManager &file = kmdata::Access_COMPANY(ctx);
        file.clearBuffer();
        kmdata::COMPANY_RECORD(ctx).ACC_CODE = "C1";
        ASSERT_TRUE(file.fetch("ACC_CODE_KEY").ok());
        kmdata::COMPANY_RECORD(ctx).DEBTOR_GLED = QString::fromLatin1(debtorGled);
        kmdata::COMPANY_RECORD(ctx).SYSTEM7 = invoiced;
        ASSERT_TRUE(file.update().ok());
    }

    // The account's running invoiced amount as a whole number of hundredths: 750 stands for 7.50.
    // It is a 32-bit field, which gives it the limit that the overflow test runs into.
    std::int32_t invoiced()
    {
        abc::FileManager &file = kmdata::Access_COMPANY(ctx);
        file.clearBuffer();
        kmdata::COMPANY_RECORD(ctx).ACC_CODE = "C1";
        EXPECT_TRUE(file.fetch("ACC_CODE_KEY").ok());
        return kmdata::COMPANY_RECORD(ctx).SYSTEM7;
    }

    // A ledger document copied out of the buffers, with its lines in key order. The line for the
    // total comes first, under item number 1, and the items follow from 11.
    struct Invoice {
        kmdata::LETRANS_Record header;
        std::vector<kmdata::LETXSUB_Record> lines;
    };

    // Returns the ledger documents of all kinds in serial order, so credit notes and cash sales
    // count too; a test that wants one kind filters by SRC_MODULE. Headers are copied first, and
    // then the lines of each are read until the serial changes.
    std::vector<Invoice> invoices()
    {
        std::vector<Invoice> out;
        abc::FileManager &headers = kmdata::Access_LETRANS(ctx);
        abc::FileManager &lines = kmdata::Access_LETXSUB(ctx);
        headers.clearBuffer();
        headers.setFrom(headers.info().keyIndex("TRAN_NO_KEY"));
        while (headers.next().ok())
            out.push_back({ kmdata::LETRANS_RECORD(ctx), {} });
        for (Invoice &inv : out) {
            lines.clearBuffer();
            kmdata::LETXSUB_RECORD(ctx).TRAN_NO = inv.header.TRAN_NO;
            lines.setFrom(lines.info().keyIndex("TRAN_NO_KEY"), 1);
            while (lines.next().ok() && kmdata::LETXSUB_RECORD(ctx).TRAN_NO == inv.header.TRAN_NO)
                inv.lines.push_back(kmdata::LETXSUB_RECORD(ctx));
        }
        return out;
    }

    // Runs the generator for one order. Notices are dropped when no list is given. The callback
    // again is asked, with the order number, whether an order that has an invoice already may be
    // billed once more.
    InvoiceRun invoice(const char *salesNo, const char *number, QStringList *notices = nullptr,
        const std::function<bool(const QString &)> &again = {})
    {
        return generateInvoiceFromSalesOrder(ctx, QStringLiteral("ORD"), QString::fromLatin1(salesNo),
            QString::fromLatin1(number), [&](const QString &text) {
                if (notices)
                    notices->push_back(text);
            },
            again);
    }
};

// Only an approved, fully delivered order is invoiced; each refusal says why and writes nothing.
TEST_F(GenerateInvoices, RefusalsByStatus)
{
    struct Case {
        int status;
        const char *complete;
        const char *notice;
    };
    // The first three are fully delivered, so it is their status that refuses them. The last is
    // approved, so it is refused for the missing delivery alone.
    const Case cases[] = {
        { 1, "Y", "Sales order no S1         is pending. Cannot generate invoice.|Continue with next sales order." },
        { 2, "Y", "Sales order no S1         is cancelled. Cannot generate invoice.|Continue with next sales order." },
        { 3, "Y", "Sales order no S1         is unapproved. Cannot generate invoice.|Continue with next sales order." },
        { 0, "N", "Sales order is not mark as fully delivered." },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        kmdata::Access_ORDER(ctx).clearBuffer();
        // Each case files S1 under the same number, so the order headers of the case before are
        // removed first.
        ASSERT_TRUE(kmdata::Access_ORDER(ctx).empty().ok());
        order("S1", { { "P1", "4", "4", "0" } }, c.status, "N", c.complete);
        QStringList notices;
        const InvoiceRun r = invoice("S1", "INV001", &notices);
        EXPECT_EQ(r.written, 0);
        EXPECT_EQ(r.error, 0);
        EXPECT_EQ(notices, QStringList{ QString::fromLatin1(c.notice) });
        EXPECT_TRUE(invoices().empty());
    }
    // An account without a debtor category is a different kind of refusal: it comes back in the
    // message of the result and not as a notice.
    setAccount("", 0);
    order("S2", { { "P1", "4", "4", "0" } }, 0, "N", "Y");
    const InvoiceRun r = invoice("S2", "INV001");
    EXPECT_EQ(r.message, "Transaction category not defined in customer account.|Account code: C1");
    EXPECT_TRUE(invoices().empty());
}

// The delivered quantities are invoiced, lines delivering nothing left out; a negative line is a
// deduction on the debit side, so the invoice balances; the account's invoiced amount rises.
TEST_F(GenerateInvoices, InvoicesDeliveredQuantities)
{
    // At 2.50 the lines come to 4 x 2.50 = 10.00, nothing, and -1 x 2.50 = -2.50, a total of 7.50.
    // The order is marked complete by hand, because the test is about billing and not about
    // delivery.
    order("S1", { { "P1", "4", "4", "0" }, { "P2", "2", "0", "0" }, { "P2", "1", "-1", "0" } }, 0, "N", "Y");
    const InvoiceRun r = invoice("S1", "INV001");
    ASSERT_EQ(r.error, 0) << r.message.toStdString();
    EXPECT_EQ(r.written, 1);
    const std::vector<Invoice> all = invoices();
    ASSERT_EQ(all.size(), 1u);
    const Invoice &inv = all.front();
    EXPECT_EQ(inv.header.SRC_MODULE.str(), "ARB");
    EXPECT_EQ(inv.header.DOC_NO.str(), "INV001");
    EXPECT_EQ(inv.header.SALES_NO.str(), "S1");
    EXPECT_EQ(inv.header.POSTED.str(), "N");
    EXPECT_EQ(inv.header.DOC_DATE, today);
    EXPECT_EQ(inv.header.AMOUNT.value(), dec("7.5"));
    EXPECT_EQ(inv.header.FOREIGNAMOUNT.value(), dec("7.5"));
    ASSERT_EQ(inv.lines.size(), 3u);
    EXPECT_EQ(inv.lines[0].ITEMNO, 1);
    EXPECT_EQ(inv.lines[0].DESC.str(), "Invoice");
    EXPECT_EQ(inv.lines[0].GLED_CODE.str(), "1200");
    EXPECT_EQ(inv.lines[0].DRCR.str(), "D");
    // Item numbers are 10 plus the order's line number. The second line delivered nothing and is
    // left out, which leaves a gap: 11 is followed by 13.
    EXPECT_EQ(inv.lines[1].ITEMNO, 11);
    EXPECT_EQ(inv.lines[1].DRCR.str(), "C");
    EXPECT_EQ(inv.lines[1].AMOUNT.value(), dec("10"));
    EXPECT_EQ(inv.lines[2].ITEMNO, 13);
    EXPECT_EQ(inv.lines[2].DRCR.str(), "D");
    // Amounts are stored positive and the side carries the sign. Debits of 7.50 and 2.50 thus
    // equal the credit of 10.00.
    EXPECT_EQ(inv.lines[2].AMOUNT.value(), dec("2.5"));
    EXPECT_TRUE(ledgerImbalance(inv.lines).isZero());
    EXPECT_EQ(invoiced(), 750);
}

// A second invoice for an order is asked for; No writes nothing, Yes writes it.
TEST_F(GenerateInvoices, SecondInvoiceIsAsked)
{
    order("S1", { { "P1", "4", "4", "0" } }, 0, "N", "Y");
    ASSERT_EQ(invoice("S1", "INV001").written, 1);
    QStringList asked;
    // Makes a callback with a fixed answer that also records each question. The answer is captured
    // by value, because the parameter is gone by the time the returned function is called.
    const auto answer = [&](bool yes) {
        return [&asked, yes](const QString &no) {
            asked.push_back(no);
            return yes;
        };
    };
    EXPECT_EQ(invoice("S1", "INV002", nullptr, answer(false)).written, 0);
    EXPECT_EQ(invoices().size(), 1u);
    // INV002 can be used here because the refused attempt before it left nothing on file.
    EXPECT_EQ(invoice("S1", "INV002", nullptr, answer(true)).written, 1);
    EXPECT_EQ(asked, QStringList({ "S1", "S1" }));
    EXPECT_EQ(invoices().size(), 2u);
    // Two invoices of 10.00 each in hundredths; the declined one added nothing.
    EXPECT_EQ(invoiced(), 2000);
}

// An invoiced amount beyond the account's field refuses the invoice instead of wrapping it.
TEST_F(GenerateInvoices, InvoicedAmountOverflowRefuses)
{
    // Leaves room for 10 hundredths, while the invoice would add 1000.
    setAccount("1200", std::numeric_limits<std::int32_t>::max() - 10);
    order("S1", { { "P1", "4", "4", "0" } }, 0, "N", "Y");
    const InvoiceRun r = invoice("S1", "INV001");
    EXPECT_EQ(r.written, 0);
    EXPECT_NE(r.error, 0);
    EXPECT_TRUE(r.message.contains("would exceed its limit")) << r.message.toStdString();
    EXPECT_TRUE(invoices().empty());
    EXPECT_EQ(invoiced(), std::numeric_limits<std::int32_t>::max() - 10);
}

// The sales-order list's button opens the window with the highlighted order.
TEST_F(GenerateInvoices, WindowFromOrder)
{
    order("S1", { { "P1", "4", "4", "0" } }, 0, "N", "Y");
    bool ran = false;
    windows.on("GenerateInvoiceSO", [&](ui::WindowManager &w) {
        ran = true;
        EXPECT_EQ(w.title(), "Generate Customer Invoice from Sales Order");
        EXPECT_EQ(w.fieldText("SALES_NO"), "S1");
        w.setFieldText("INV_NO", "INV009");
        EXPECT_TRUE(w.press("OK"));
    });
    // order() left S1 in the buffer of ctx. The window works on its own context, so the record is
    // copied there to stand for the highlighted row.
    kmdata::ORDER_RECORD(kmsys::records(window)) = kmdata::ORDER_RECORD(ctx);
    GenerateInvoiceSO(window);
    EXPECT_TRUE(ran);
    ASSERT_EQ(invoices().size(), 1u);
    EXPECT_EQ(invoices().front().header.DOC_NO.str(), "INV009");
}

// An order open for change in its form elsewhere is in use: no invoice is made from it.
TEST_F(GenerateInvoices, AnOrderOpenForChangeIsNotInvoiced)
{
    order("S1", { { "P1", "4", "4", "0" } }, 0, "N", "Y");
    kmdata::ORDER_RECORD(kmsys::records(window)) = kmdata::ORDER_RECORD(ctx);
    // A second context plays the other workstation, with its own open file and its own hold on the
    // order.
    ui::WindowContext elsewhere;
    abc::FileManager &theirs = kmdata::Access_ORDER(kmsys::records(elsewhere));
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(theirs).ok());
    DocumentHold hold;
    // The position is still that of the order just inserted, since nothing has moved that file
    // since. The hold lives until the test ends and therefore covers the whole window call below.
    ASSERT_TRUE(hold.take(theirs, kmdata::Access_ORDER(ctx).position()).ok());
    windows.on("GenerateInvoiceSO", [&](ui::WindowManager &w) {
        w.setFieldText("INV_NO", "INV009");
        EXPECT_TRUE(w.press("OK"));
    });
    GenerateInvoiceSO(window);
    EXPECT_TRUE(boxes.texts().contains(inUseText() + "|Sales order no: S1")) << boxes.texts().join(u'/').toStdString();
    EXPECT_TRUE(invoices().empty());
}

// Adds the link file and a second debtor account, C2, needed to show that orders of two accounts
// cannot be combined. Delivery orders are written straight to the files here, so a test decides
// for itself whether one belongs to a sales order.
class GenerateFromDeliveryOrders : public GenerateInvoices
{
protected:
    void SetUp() override
    {
        GenerateInvoices::SetUp();
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(kmdata::Access_STDOLNK(ctx)).ok());
        abc::FileManager &file = kmdata::Access_COMPANY(ctx);
        file.clearBuffer();
        auto &com = kmdata::COMPANY_RECORD(ctx);
        com.ACC_CODE = "C2";
        com.DEBTOR_COM = "Y";
        com.DEBTOR_GLED = "1200";
        com.OID = "OID-C2";
        ASSERT_TRUE(file.insert().ok());
        // The option lives in a global that outlasts a test, so it is set here to the value that
        // lets a delivery order be billed repeatedly in silence.
        GV_SYSOPTION.INVGRP.CHECKINVOICEGEN = 0;
    }

    // A delivery order with lines of the given extended amounts (P1, P2, P1, ...).
    rt::Decimal delivery(const char *number, std::vector<const char *> amounts, const char *account = "C1")
    {
        abc::FileManager &headers = kmdata::Access_STC_HDR(ctx);
        auto &sth = kmdata::STC_HDR_RECORD(ctx);
        headers.clearBuffer();
        sth.SRC_MODULE = "SEO";
        sth.DOC_NO = QString::fromLatin1(number);
        sth.ACC_CODE = QString::fromLatin1(account);
        sth.DATE = today;
        sth.EX_RATE = 1;
        sth.DEPT = "D1";
        EXPECT_TRUE(headers.insert().ok());
        const rt::Decimal serial = sth.TRAN_NO.value();
        abc::FileManager &lines = kmdata::Access_STCITEM(ctx);
        auto &stc = kmdata::STCITEM_RECORD(ctx);
        std::int16_t num = 0;
        for (const char *amount : amounts) {
            lines.clearBuffer();
            stc.TRAN_NO = serial;
            stc.NUM = ++num;
            stc.NUM_PRN = num;
            // Odd lines are P1 and even lines P2, so a second line is what brings P2 into a
            // document.
            stc.PROD_CODE = num % 2 ? "P1" : "P2";
            // With a quantity of 1, price and extended amount are equal, and a negative amount
            // makes the line a deduction without a negative quantity.
            stc.QNTY = 1;
            stc.PRICE = dec(amount);
            stc.EXTENDED = dec(amount);
            stc.SYSTEM1 = "O";
            EXPECT_TRUE(lines.insert().ok());
        }
        return serial;
    }

    // Like after(), but for any document code and with the padding trimmed, so the result can be
    // compared with trimmed numbers.
    QString nextOf(const QString &code, const QString &number)
    {
        QString next = number, picture;
        std::int16_t error = 0;
        GETAUTONO(ctx, code, QStringLiteral("999"), 0, next, picture, error, 10, 30);
        return next.trimmed();
    }
};

// Each target has its code, sides and default description; a negative stock line is a deduction
// on the other side, so every document balances; each line is linked to its item line.
TEST_F(GenerateFromDeliveryOrders, RangeWritesEachTargetBalanced)
{
    // The total is 10 - 2.50 = 7.50. The negative second line is the one that must change sides in
    // each target.
    const rt::Decimal d1 = delivery("DO001", { "10", "-2.5" });
    delivery("DO002", { "4" });
    struct Case {
        const char *choice, *code, *itemSide, *total, *description;
    };
    // The total sits on the side opposite the items. A credit note reverses both, and the
    // deduction shares the side of the total in all four.
    const Case cases[] = {
        { "I", "ARB", "C", "D", "Invoice" },
        { "C", "ACN", "D", "C", "Credit Note" },
        { "D", "ADN", "C", "D", "Debit Note" },
        { "S", "ACS", "C", "D", "Cash Sale" },
    };
    // The same two delivery orders are billed four times over, which works only because
    // CHECKINVOICEGEN is 0.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        const QString code = customerDocumentCode(QString::fromLatin1(c.choice));
        EXPECT_EQ(code, c.code);
        QString number = QStringLiteral("N") + code;
        const InvoiceRun r = generateCustomerDocuments(ctx, "SEO", "DO001", "DO002", code, number);
        ASSERT_EQ(r.error, 0) << r.message.toStdString();
        EXPECT_EQ(r.written, 2);
        std::vector<Invoice> docs;
        // Documents of the earlier targets are still on file, so those of the current code are
        // picked out. They come in serial order, which puts DO001 first.
        for (const Invoice &inv : invoices())
            if (inv.header.SRC_MODULE.str() == code)
                docs.push_back(inv);
        ASSERT_EQ(docs.size(), 2u);
        EXPECT_EQ(docs[0].header.DOC_NO.str(), QStringLiteral("N") + code);
        EXPECT_EQ(docs[1].header.DOC_NO.str(), nextOf(code, QStringLiteral("N") + code));
        EXPECT_EQ(docs[0].header.DO_NO.str(), "DO001");
        EXPECT_EQ(docs[0].header.AMOUNT.value(), dec("7.5"));
        ASSERT_EQ(docs[0].lines.size(), 3u);
        EXPECT_EQ(docs[0].lines[0].DRCR.str(), c.total);
        EXPECT_EQ(docs[0].lines[0].DESC.str(), c.description);
        EXPECT_EQ(docs[0].lines[0].DEPT.str(), "D1");
        EXPECT_EQ(docs[0].lines[1].DRCR.str(), c.itemSide);
        EXPECT_EQ(docs[0].lines[2].DRCR.str(), c.total);
        EXPECT_EQ(docs[0].lines[2].AMOUNT.value(), dec("2.5"));
        for (const Invoice &inv : docs)
            EXPECT_TRUE(ledgerImbalance(inv.lines).isZero());
        EXPECT_TRUE(stockLineInvoiced(ctx, d1, 2));
    }
}

// The generator reads a delivery order's line memos and the links its lines have already by one
// walk each, not a read per line (each a round trip on the server): each line still gets its own
// memo and its link, a link there before taken over by the new item line.
TEST_F(GenerateFromDeliveryOrders, MemosAndLinksAreReadOncePerOrder)
{
    const rt::Decimal d1 = delivery("DO001", { "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12" });
    abc::FileManager &memos = kmdata::Access_STCISUB(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(memos).ok());
    for (const std::int16_t num : { 3, 11 }) {
        memos.clearBuffer();
        kmdata::STCISUB_RECORD(ctx).TRAN_NO = d1;
        kmdata::STCISUB_RECORD(ctx).NUM = num;
        kmdata::STCISUB_RECORD(ctx).MEMO1 = QStringLiteral("memo of %1").arg(num);
        ASSERT_TRUE(memos.insert().ok());
    }
    // Line 5 was linked to a credit note since taken back.
    ASSERT_TRUE(writeDocumentLink(ctx, d1, 5, 999999, 11).ok());
    // Counting starts after the memos and the old link are written, so that the setup is left out,
    // and stops before the checks read the files again. Index 0 counts statements on the memo
    // table and index 1 those on the link table.
    StatementCount reads(memos.table()->connection(), { "\"stcisub\"", "\"stdolnk\"" });
    QString number = QStringLiteral("INV001");
    const InvoiceRun r = generateCustomerDocuments(ctx, "SEO", "DO001", "DO001", "ARB", number);
    reads.stop();
    ASSERT_EQ(r.error, 0) << r.message.toStdString();
    ASSERT_EQ(r.written, 1);
    EXPECT_LE(reads.of(0), 3);
    // A write per line, and a few reads.
    EXPECT_LE(reads.of(1), 12 + 4);
    const std::vector<Invoice> docs = invoices();
    ASSERT_EQ(docs.size(), 1u);
    std::map<int, QString> memoOfLine;
    for (const kmdata::LETXSUB_Record &line : docs[0].lines)
        if (line.ITEMNO > 10)
            memoOfLine[line.NUM_PRN] = line.DESC2.str();
    ASSERT_EQ(memoOfLine.size(), 12u);
    EXPECT_EQ(memoOfLine[3], "memo of 3");
    EXPECT_EQ(memoOfLine[11], "memo of 11");
    EXPECT_EQ(memoOfLine[4], "");
    for (std::int16_t num = 1; num <= 12; ++num)
        EXPECT_TRUE(stockLineInvoiced(ctx, d1, num)) << num;
    abc::FileManager &links = kmdata::Access_STDOLNK(ctx);
    links.clearBuffer();
    kmdata::STDOLNK_RECORD(ctx).TYPE1 = kInvoiceLink;
    kmdata::STDOLNK_RECORD(ctx).TRAN_NO1 = d1;
    kmdata::STDOLNK_RECORD(ctx).NUM1 = 5;
    ASSERT_TRUE(links.fetch("PK_TRAN_NO1").ok());
    EXPECT_EQ(kmdata::STDOLNK_RECORD(ctx).TRAN_NO2.value(), rt::Decimal(static_cast<long long>(docs[0].header.TRAN_NO)));
    std::int64_t all = 0;
    ASSERT_TRUE(links.table()->count(all).ok());
    EXPECT_EQ(all, 12);
}

// CHECKINVOICEGEN: 0 says nothing, 1 reminds and invoices again, 2 refuses; a taken number skips
// the document with a warning and the next one tries the same number.
TEST_F(GenerateFromDeliveryOrders, EarlierInvoicesAndTakenNumbers)
{
    delivery("DO001", { "10" });
    QString number = "INV001";
    // Puts one invoice on file before the loop, so each option meets a delivery order that is
    // billed already. The run also moves number past the one it used; otherwise the cases below
    // would stop on a duplicate.
    ASSERT_EQ(generateCustomerDocuments(ctx, "SEO", "DO001", "DO001", "ARB", number).written, 1);
    struct Case {
        int option;
        int written;
        const char *notice;
    };
    const Case cases[] = {
        { 0, 1, nullptr },
        { 1, 1, "REMINDER.|There is an invoice for this DO.|" },
        { 2, 0, "Warning.|There is an invoice for this DO.|" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.option);
        GV_SYSOPTION.INVGRP.CHECKINVOICEGEN = std::uint8_t(c.option);
        QStringList notices;
        const InvoiceRun r = generateCustomerDocuments(ctx, "SEO", "DO001", "DO001", "ARB", number,
            [&](const QString &text) { notices.push_back(text); });
        EXPECT_EQ(r.written, c.written);
        if (c.notice) {
            ASSERT_EQ(notices.size(), 1);
            EXPECT_TRUE(notices.front().startsWith(QString::fromLatin1(c.notice))) << notices.front().toStdString();
        } else {
            EXPECT_TRUE(notices.isEmpty());
        }
    }
    // Back to 0, so that a refusal below can come from the taken number alone.
    GV_SYSOPTION.INVGRP.CHECKINVOICEGEN = 0;
    delivery("DO002", { "4" });
    const size_t before = invoices().size();
    // Both documents are tried under INV001: a skipped document does not move the number on, so
    // the same warning comes twice and nothing is written.
    QString taken = "INV001";
    QStringList notices;
    const InvoiceRun r = generateCustomerDocuments(ctx, "SEO", "DO001", "DO002", "ARB", taken,
        [&](const QString &text) { notices.push_back(text); });
    EXPECT_EQ(r.written, 0);
    EXPECT_EQ(notices, QStringList({ "Warning!! Duplicate invoice/CN/DN/CS number |INV001|Cannot generate invoice/CN/DN/CS.",
                           "Warning!! Duplicate invoice/CN/DN/CS number |INV001|Cannot generate invoice/CN/DN/CS." }));
    EXPECT_EQ(invoices().size(), before);
}

// Combining: an unselected order between selected ones is passed over, item numbers run on across
// the orders, every line is linked; orders of two accounts are refused.
TEST_F(GenerateFromDeliveryOrders, CombineSelectedOrders)
{
    const rt::Decimal d1 = delivery("DO001", { "10", "2" });
    const rt::Decimal d2 = delivery("DO002", { "4" });
    const rt::Decimal d3 = delivery("DO003", { "1" });
    // The selection is deliberately out of order. The invoice still starts with DO001, whose
    // number goes into its header, and the total is 10 + 2 + 1 = 13.
    const InvoiceRun r = combineDeliveryOrders(ctx, "SEO", { { "DO003", "C1" }, { "DO001", "C1" } }, "ARB", "INV100");
    ASSERT_EQ(r.error, 0) << r.message.toStdString();
    EXPECT_EQ(r.written, 1);
    const std::vector<Invoice> all = invoices();
    ASSERT_EQ(all.size(), 1u);
    const Invoice &inv = all.front();
    EXPECT_EQ(inv.header.DO_NO.str(), "DO001");
    EXPECT_EQ(inv.header.AMOUNT.value(), dec("13"));
    ASSERT_EQ(inv.lines.size(), 4u);
    for (std::int16_t i = 1; i <= 3; ++i)
        EXPECT_EQ(inv.lines[size_t(i)].ITEMNO, 10 + i);
    EXPECT_TRUE(ledgerImbalance(inv.lines).isZero());
    EXPECT_TRUE(stockLineInvoiced(ctx, d1, 2));
    EXPECT_TRUE(stockLineInvoiced(ctx, d3, 1));
    EXPECT_FALSE(stockLineInvoiced(ctx, d2, 1));

    delivery("DO004", { "1" }, "C2");
    const InvoiceRun two = combineDeliveryOrders(ctx, "SEO", { { "DO002", "C1" }, { "DO004", "C2" } }, "ARB", "INV101");
    EXPECT_EQ(two.written, 0);
    EXPECT_EQ(two.message,
        "Selected delivery orders have different account code.|All delivery orders must be of the same account code.");
    EXPECT_EQ(invoices().size(), 1u);
}

// A product without a sales category refuses the invoice it would be billed on, from the order and
// from a delivery order alike: nothing is written that no lock could post.
TEST_F(GenerateFromDeliveryOrders, AProductWithoutASalesCategoryRefusesTheInvoice)
{
    // From here on P2 cannot be billed. P1 still can, which shows that one such line refuses the
    // whole document and is not merely left out.
    salesCategory("P2", "");
    order("S1", { { "P1", "4", "4", "0" }, { "P2", "2", "2", "0" } }, 0, "N", "Y");
    InvoiceRun r = invoice("S1", "INV001");
    EXPECT_EQ(r.written, 0);
    EXPECT_EQ(r.message, "Product sales G/L code is not defined.\r\nProduct: P2\r\nDocument No: S1");
    delivery("DO001", { "10", "4" });
    QString number = "INV001";
    r = generateCustomerDocuments(ctx, "SEO", "DO001", "DO001", "ARB", number);
    EXPECT_EQ(r.written, 0);
    EXPECT_EQ(r.message, "Product sales G/L code is not defined.\r\nProduct: P2\r\nDocument No: DO001");
    r = combineDeliveryOrders(ctx, "SEO", { { "DO001", "C1" } }, "ARB", "INV001");
    EXPECT_EQ(r.written, 0);
    EXPECT_EQ(r.message, "Product sales G/L code is not defined.\r\nProduct: P2\r\nDocument No: DO001");
    EXPECT_TRUE(invoices().empty());
    EXPECT_EQ(invoiced(), 0);
}

// Goods of a sales order are billed once: through the order or through its delivery order, and the
// other way refuses naming the invoice. A credit note from the delivery order bills nothing.
TEST_F(GenerateFromDeliveryOrders, GoodsBilledOneWayAreRefusedTheOther)
{
    // Ties a delivery order to a sales order by writing the order number into its header, which
    // delivery() leaves empty. The record is fetched again so that the update meets the right
    // document.
    const auto ofOrder = [&](const rt::Decimal &serial, const char *salesNo) {
        abc::FileManager &headers = kmdata::Access_STC_HDR(ctx);
        headers.clearBuffer();
        kmdata::STC_HDR_RECORD(ctx).TRAN_NO = serial;
        ASSERT_TRUE(headers.fetch("TRAN_NO_KEY").ok());
        kmdata::STC_HDR_RECORD(ctx).SALES_NO = QString::fromLatin1(salesNo);
        ASSERT_TRUE(headers.update().ok());
    };
    // Through the order first: 450 of goods billed once.
    order("S1", { { "P1", "180", "180", "0" } }, 0, "N", "Y");
    ofOrder(delivery("DO001", { "450" }), "S1");
    ASSERT_EQ(invoice("S1", "INV001").written, 1);
    QStringList notices;
    const auto heard = [&](const QString &text) { notices.push_back(text); };
    QString number = "INV002";
    // CHECKINVOICEGEN is 0 here and would let a repeat pass in silence. This refusal does not
    // depend on that option, and it applies to the single run and the combined one alike.
    EXPECT_EQ(generateCustomerDocuments(ctx, "SEO", "DO001", "DO001", "ARB", number, heard).written, 0);
    EXPECT_EQ(combineDeliveryOrders(ctx, "SEO", { { "DO001", "C1" } }, "ARB", "INV002", heard).written, 0);
    const QString refusal = "Warning.|There is an invoice for sales order S1 of this DO.|INV001|Cannot generate invoice.";
    EXPECT_EQ(notices, QStringList({ refusal, refusal }));
    EXPECT_EQ(invoices().size(), 1u);
    number = "CN001";
    EXPECT_EQ(generateCustomerDocuments(ctx, "SEO", "DO001", "DO001", "ACN", number).written, 1);

    // Through the delivery order first: the order is not billed again, and no second invoice is asked.
    order("S2", { { "P1", "4", "4", "0" } }, 0, "N", "Y");
    ofOrder(delivery("DO002", { "10" }), "S2");
    number = "INV010";
    ASSERT_EQ(generateCustomerDocuments(ctx, "SEO", "DO002", "DO002", "ARB", number).written, 1);
    notices.clear();
    bool asked = false;
    // The callback notes that it was asked and would answer yes, so if nothing is written it is
    // not because the user declined.
    EXPECT_EQ(invoice("S2", "INV011", &notices, [&](const QString &) { return asked = true; }).written, 0);
    EXPECT_EQ(notices,
        QStringList { "Warning.|There is an invoice for delivery order DO002 of this sales order.|INV010|Cannot generate invoice." });
    EXPECT_FALSE(asked);
    // INV001, the credit note CN001 and INV010.
    EXPECT_EQ(invoices().size(), 3u);
}

// The stock list's window: a range from the highlighted document, then a combined selection picked
// in the selection window, which stays open while it holds two accounts.
TEST_F(GenerateFromDeliveryOrders, WindowsRangeAndCombine)
{
    delivery("DO001", { "10" });
    delivery("DO002", { "4" });
    delivery("DO003", { "1" }, "C2");
    abc::FileManager &headers = kmdata::Access_STC_HDR(ctx);
    // delivery() left DO003 in the buffer, so DO001 is fetched before it is copied to the window's
    // context as the highlighted row.
    headers.clearBuffer();
    kmdata::STC_HDR_RECORD(ctx).SRC_MODULE = "SEO";
    kmdata::STC_HDR_RECORD(ctx).DOC_NO = "DO001";
    ASSERT_TRUE(headers.fetch("SRC_MODULE_KEY").ok());
    kmdata::STC_HDR_RECORD(kmsys::records(window)) = kmdata::STC_HDR_RECORD(ctx);
    bool ran = false;
    windows.on("GenerateInvoice", [&](ui::WindowManager &w) {
        ran = true;
        EXPECT_EQ(w.title(), "Generate Customer Transaction");
        EXPECT_EQ(w.fieldText("FROM_NO"), "DO001");
        w.setFieldText("DOC_NO", "INV001");
        EXPECT_TRUE(w.press("OK"));
    });
    GenerateInvoice(window);
    EXPECT_TRUE(ran);
    // Only the starting number was taken from the highlighted row and the end was left alone, so
    // the range holds just that one order.
    ASSERT_EQ(invoices().size(), 1u);
    EXPECT_EQ(invoices().front().header.DO_NO.str(), "DO001");

    int closes = 0;
    windows.on("GenerateInvoice", [&](ui::WindowManager &w) {
        w.window()->findChild<QAbstractButton *>("TYPE_COMBINE")->click();
        w.setFieldText("DOC_NO", "INV002");
        // Registered from inside the outer handler, because this window opens when SelectDOs is
        // pressed further down.
        windows.on("GenerateInvoice_MultiDO", [&](ui::WindowManager &m) {
            EXPECT_EQ(m.title(), "Select Multiple Delivery Orders (for same account)");
            auto *orders = m.window()->findChild<QTableView *>("List");
            // DO001 was billed a moment ago and is still offered; with CHECKINVOICEGEN at 0 it can
            // go into a second invoice.
            ASSERT_EQ(orders->model()->rowCount(), 3);
            auto *lines = m.window()->findChild<QTreeWidget *>("Lines");
            for (int i : { 0, 1, 2 }) {
                orders->selectRow(i);
                // The highlighted order's lines show below the list.
                ASSERT_GT(lines->topLevelItemCount(), 0);
                EXPECT_EQ(lines->topLevelItem(0)->text(0), "P1");
                EXPECT_TRUE(m.press("Add"));
            }
            // The selection is a tab of its own, where only Remove acts.
            auto *tabs = m.window()->findChild<QTabBar *>("Tabs");
            ASSERT_EQ(tabs->count(), 4);
            EXPECT_EQ(tabs->tabText(3), "Selected Delivery Orders");
            tabs->setCurrentIndex(3);
            EXPECT_FALSE(orders->isVisibleTo(m.window()));
            EXPECT_FALSE(m.window()->findChild<QAbstractButton *>("Add")->isEnabled());
            EXPECT_TRUE(m.press("Close")); // two accounts: stays open
            // Counts how far the handler got. The final 2 shows that the first Close left the
            // window open and that no ASSERT cut the handler short.
            ++closes;
            auto *chosen = m.window()->findChild<QTreeWidget *>("Selected");
            // The third entry is DO003 of account C2. Taking it out leaves a single account, and
            // the window can close.
            chosen->setCurrentItem(chosen->topLevelItem(2));
            EXPECT_TRUE(m.press("Remove"));
            EXPECT_TRUE(m.press("Close"));
            ++closes;
        });
        EXPECT_TRUE(w.press("SelectDOs"));
        EXPECT_TRUE(w.press("OK"));
    });
    GenerateInvoice(window);
    EXPECT_EQ(closes, 2);
    const std::vector<Invoice> all = invoices();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all.back().header.DOC_NO.str(), "INV002");
    // 10 + 4 from the two orders of C1, without the 1 of the removed DO003.
    EXPECT_EQ(all.back().header.AMOUNT.value(), dec("14"));
}

// Two stations generating at once: the number the series proposed, taken by the other station's
// generation while this window was open, moves on to the next free one inside the unit; a number
// typed by hand is never changed (EarlierInvoicesAndTakenNumbers).
TEST_F(GenerateFromDeliveryOrders, ANumberTheSeriesProposedThatAnotherStationTookMovesOnToTheNextFree)
{
    delivery("DO001", { "10" });
    delivery("DO002", { "4" });
    delivery("DO003", { "1" });
    abc::FileManager &headers = kmdata::Access_STC_HDR(ctx);
    headers.clearBuffer();
    kmdata::STC_HDR_RECORD(ctx).SRC_MODULE = "SEO";
    kmdata::STC_HDR_RECORD(ctx).DOC_NO = "DO002";
    ASSERT_TRUE(headers.fetch("SRC_MODULE_KEY").ok());
    kmdata::STC_HDR_RECORD(kmsys::records(window)) = kmdata::STC_HDR_RECORD(ctx);
    QString proposed;
    windows.on("GenerateInvoice", [&](ui::WindowManager &w) {
        proposed = w.fieldText("DOC_NO").trimmed();
        ASSERT_FALSE(proposed.isEmpty());
        // Passed as a copy, since the generator moves the number it is given, while proposed is
        // still needed for the checks at the end.
        QString theirs = proposed;
        // Runs inside the handler, after the window has proposed its number and before OK, which
        // is exactly the moment when another station can take it.
        ASSERT_EQ(generateCustomerDocuments(ctx, "SEO", "DO001", "DO001", "ARB", theirs).written, 1);
        w.setFieldText("TO_NO", "DO003");
        EXPECT_TRUE(w.press("OK"));
    });
    GenerateInvoice(window);
    // A single box with the normal closing text: the change of number neither warns nor skips a
    // document.
    EXPECT_EQ(boxes.texts(), QStringList { QStringLiteral("Generation done.| Press OK button to continue.") });
    std::map<QString, QString> numberOf; // by delivery order
    for (const Invoice &i : invoices())
        numberOf[i.header.DO_NO.str().trimmed()] = i.header.DOC_NO.str().trimmed();
    ASSERT_EQ(numberOf.size(), 3u);
    EXPECT_EQ(numberOf["DO001"], proposed);
    EXPECT_EQ(numberOf["DO002"], nextOf("ARB", proposed));
    // The range runs from the highlighted DO002 to DO003, so the second document follows on from
    // the number the first one ended up with.
    EXPECT_EQ(numberOf["DO003"], nextOf("ARB", numberOf["DO002"]));
}

// A delivery order open for change in its form (here on another workstation) is in use: the run
// bills the others and says which it left, with nothing written for it.
TEST_F(GenerateFromDeliveryOrders, ADeliveryOrderOpenForChangeIsLeftAndNamed)
{
    const rt::Decimal held = delivery("DO001", { "10" });
    delivery("DO002", { "4" });
    abc::FileManager &headers = kmdata::Access_STC_HDR(ctx);
    headers.clearBuffer();
    // Brings DO001 back into the buffer after DO002 was filed. The copy for the window and the
    // position held below both depend on it.
    kmdata::STC_HDR_RECORD(ctx).TRAN_NO = held;
    ASSERT_TRUE(headers.fetch("TRAN_NO_KEY").ok());
    kmdata::STC_HDR_RECORD(kmsys::records(window)) = kmdata::STC_HDR_RECORD(ctx);
    ui::WindowContext elsewhere;
    abc::FileManager &theirs = kmdata::Access_STC_HDR(kmsys::records(elsewhere));
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(theirs).ok());
    DocumentHold hold;
    ASSERT_TRUE(hold.take(theirs, headers.position()).ok());
    windows.on("GenerateInvoice", [&](ui::WindowManager &w) {
        w.setFieldText("TO_NO", "DO002");
        w.setFieldText("DOC_NO", "INV001");
        EXPECT_TRUE(w.press("OK"));
    });
    GenerateInvoice(window);
    EXPECT_TRUE(boxes.texts().contains(inUseText() + "|Document No: DO001")) << boxes.texts().join(u'/').toStdString();
    const std::vector<Invoice> all = invoices();
    ASSERT_EQ(all.size(), 1u);
    // INV001 went to DO002: the order that was passed over did not use up the number.
    EXPECT_EQ(all.front().header.DO_NO.str(), "DO002");
    abc::FileManager &links = kmdata::Access_STDOLNK(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(links).ok());
    // The links of DO001 are checked as well, because one left behind would mark its lines as
    // invoiced although no invoice exists.
    EXPECT_EQ(testsupport::documentRows(links, "PK_TRAN_NO1", store::Value(held.toLongLong())), QStringList());
}

// From the stock list with nothing highlighted, the generator still reads the list's own code.
TEST_F(GenerateFromDeliveryOrders, TheStockListStartsTheGeneratorOnItsOwnCode)
{
    delivery("DO001", { "10" });
    grant(clerkOid, 4426, "Yes", "Customer Transaction");
    QString shown;
    windows.on("GenerateInvoice", [&](ui::WindowManager &w) {
        shown = w.fieldText("SRC_DESC");
        EXPECT_EQ(w.fieldText("FROM_NO"), "");
        w.setFieldText("FROM_NO", "DO001");
        w.setFieldText("TO_NO", "DO001");
        w.setFieldText("DOC_NO", "INV001");
        EXPECT_TRUE(w.press("OK"));
    });
    windows.on("BrowseStockMovement", [&](ui::WindowManager &list) {
        // Both the selection and the current row are cleared, since a list can keep a current row
        // without a selection and the button might still take its document from there.
        list.window()->findChild<QTableView *>("List")->clearSelection();
        list.window()->findChild<QTableView *>("List")->setCurrentIndex(QModelIndex());
        EXPECT_TRUE(list.press("CustomerTransaction"));
        list.press("Close");
    });
    kmtrade::BrowseStockMovement(window);
    // The description was filled in although no row supplied a code, so the code came from the
    // list. The starting number, by contrast, was empty and had to be typed.
    EXPECT_FALSE(shown.isEmpty());
    ASSERT_EQ(invoices().size(), 1u);
    EXPECT_EQ(invoices().front().header.DO_NO.str(), "DO001");
}

} // namespace
