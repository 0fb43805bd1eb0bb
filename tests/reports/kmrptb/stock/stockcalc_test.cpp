// The stock calculations over small sets of stock rows, lines and orders.

#include "trade/objects/stockcalc.h"
#include "trade/objects/stockslice.h"

#include "tests/support/stockrows.h"

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/order.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/puitem.h"
#include "data/dictionary/tables/purord.h"
#include "data/dictionary/tables/stc_bal.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/kmdata.h"
#include "platform/abc/filemanager.h"

#include <QDir>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

using namespace kmdata;

namespace
{

constexpr std::int32_t kCutOff = 80000;
const QString kAll = QString(17, QChar(0xFF));
const QString kTradeLow = QStringLiteral("000000000000000");

using stockrows::dec;
using stockrows::insert;

class StockCalc : public stockrows::StockRows
{
protected:
    void balanceRow(const char *product, const char *account, const char *location, std::int32_t date, int type,
        const char *in, const char *out)
    {
        balance(product, location, date, type, in, out, "0", account);
    }
    // A stock line; a posted one carries its own letter and date, an unposted one its document's letter.
    void line(int tranNo, const char *product, const char *location, const char *qty, const char *posted,
        const char *letter, std::int32_t ownDate = 0)
    {
        StockRows::line(tranNo, product, location, qty, "0", posted, letter, ownDate);
    }
    void salesOrder(int tranNo, std::int32_t date, int status)
    {
        abc::FileManager &fm = Access_ORDER(ctx);
        fm.clearBuffer();
        ORDER_Record &o = ORDER_RECORD(ctx);
        o.TRAN_NO = tranNo;
        o.SALES_NO = QString::number(tranNo);
        o.PO_NO = QString::number(tranNo);
        o.SALES_DT = rt::Date(date);
        o.SYSTEM7 = status;
        insert(fm);
    }
    void salesLine(int tranNo, const char *product, const char *location, const char *qty, const char *delivered)
    {
        abc::FileManager &fm = Access_ORDITEM(ctx);
        fm.clearBuffer();
        ORDITEM_Record &l = ORDITEM_RECORD(ctx);
        l.TRAN_NO = tranNo;
        l.NUM = ++lineNo;
        l.PROD_CODE = product;
        l.LOCATION = location;
        l.QNTY = dec(qty);
        l.QNTY_DEL = dec(delivered);
        insert(fm);
    }
    void purchaseOrder(int tranNo, const char *code, std::int32_t date, const char *state)
    {
        abc::FileManager &fm = Access_PURORD(ctx);
        fm.clearBuffer();
        PURORD_Record &o = PURORD_RECORD(ctx);
        o.TRAN_NO = tranNo;
        o.PO_NO = QString::number(tranNo);
        o.SRC_MODULE = code;
        o.PO_DT = rt::Date(date);
        o.CLR = state;
        insert(fm);
    }
    void purchaseLine(int tranNo, const char *product, const char *location, const char *qty, const char *received)
    {
        abc::FileManager &fm = Access_PUITEM(ctx);
        fm.clearBuffer();
        PUITEM_Record &l = PUITEM_RECORD(ctx);
        l.TRAN_NO = tranNo;
        l.NUM = ++lineNo;
        l.PROD_CODE = product;
        l.LOCATION = location;
        l.QNTY = dec(qty);
        l.QTY_DEL = dec(received);
        insert(fm);
    }
    QString stock(const QString &high, std::int32_t date, const QString &low, const char *product)
    {
        abc::Context caller { kmdata::registry() };
        return CALCSTOCKBF(caller, high, date, low, QString::fromUtf8(product)).toString(4);
    }
};

// Each case is one product with one row or line; the common ones carry the rest of the picture.
TEST_F(StockCalc, StockBroughtForwardCountsWhatThePartsRulesCount)
{
    document(1, "SRI", kCutOff); // a stock-in code
    document(2, "SEO", kCutOff); // a delivery order: out
    document(3, "SRI", kCutOff + 1);

    struct Case {
        const char *product;
        std::function<void()> add;
        const char *expected; // over "B" to "D" up to the cut-off
    };
    const Case cases[] = {
        { "NONE", [] {}, "0.0000" },
        { "OPEN", [this] { balanceRow("OPEN", "A1", "C", kCutOff, 0, "10.5", "0.25"); }, "10.2500" },
        { "LATE", [this] { balanceRow("LATE", "A1", "C", kCutOff + 1, 0, "10", "0"); }, "0.0000" },
        { "TYPE", [this] { balanceRow("TYPE", "A1", "C", kCutOff, 1, "10", "0"); }, "0.0000" },
        // A row outside the range comes first in key order; the one after it still counts.
        { "ORDER",
            [this] {
                balanceRow("ORDER", "A1", "A", 1, 0, "5", "0");
                balanceRow("ORDER", "A2", "C", 1, 0, "7", "0");
                balanceRow("ORDER", "A3", "E", 1, 0, "9", "0");
            },
            "7.0000" },
        { "LOWEDGE", [this] { balanceRow("LOWEDGE", "A1", "B", 1, 0, "1", "0"); }, "1.0000" },
        { "HIGHEDGE", [this] { balanceRow("HIGHEDGE", "A1", "D", 1, 0, "1", "0"); }, "1.0000" },
        { "PASTHIGH", [this] { balanceRow("PASTHIGH", "A1", "D1", 1, 0, "1", "0"); }, "0.0000" },
        { "UNPOSTEDIN", [this] { line(1, "UNPOSTEDIN", "C", "3", "N", "I"); }, "3.0000" },
        { "UNPOSTEDOUT", [this] { line(2, "UNPOSTEDOUT", "C", "3", "N", "O"); }, "-3.0000" },
        { "UNPOSTEDLATE", [this] { line(3, "UNPOSTEDLATE", "C", "3", "N", "I"); }, "0.0000" },
        { "NOHEADER", [this] { line(99, "NOHEADER", "C", "3", "N", "I"); }, "0.0000" },
        // A posted line keeps its own date and letter, whatever its document says or whether it exists.
        { "POSTEDIN", [this] { line(99, "POSTEDIN", "C", "2.5", "Y", "I", kCutOff); }, "2.5000" },
        { "POSTEDLATE", [this] { line(1, "POSTEDLATE", "C", "2", "Y", "I", kCutOff + 1); }, "0.0000" },
        { "POSTEDBLANK", [this] { line(1, "POSTEDBLANK", "C", "2", "Y", "", 1); }, "-2.0000" },
        { "LINEOUTSIDE", [this] { line(1, "LINEOUTSIDE", "E", "2", "N", "I"); }, "0.0000" },
        { "MIXED",
            [this] {
                balanceRow("MIXED", "A1", "C", 1, 0, "100", "1");
                line(1, "MIXED", "B", "0.0001", "N", "I");
                line(2, "MIXED", "D", "10", "N", "O");
                line(99, "MIXED", "C", "5", "Y", "I", kCutOff);
            },
            "94.0001" },
    };
    for (const Case &c : cases)
        c.add();
    for (const Case &c : cases)
        EXPECT_EQ(stock(QStringLiteral("D"), kCutOff, QStringLiteral("B"), c.product), QString::fromUtf8(c.expected))
            << c.product;
}

TEST_F(StockCalc, TheTradeFormsBoundsLeaveOutLocationsBelowFifteenZeros)
{
    for (const char *location : { "", " X", "0000000000", "0000000001", "Z", "ÿ" })
        balanceRow("P", location, location, 1, 0, "1", "0");
    // "0000000001" and "Z" and "ÿ" count; blank, a leading blank and ten zeros sort below the low bound.
    EXPECT_EQ(stock(kAll, kCutOff, kTradeLow, "P"), QStringLiteral("3.0000"));
    // A bound longer than the field decides against the location equal to its first ten characters.
    EXPECT_EQ(stock(QStringLiteral("00000000010"), kCutOff, kTradeLow, "P"), QStringLiteral("1.0000"));
    // A product code is matched exactly, trailing blanks aside; one longer than the field matches none.
    EXPECT_EQ(stock(kAll, kCutOff, kTradeLow, "P   "), QStringLiteral("3.0000"));
    EXPECT_EQ(stock(kAll, kCutOff, kTradeLow, "p"), QStringLiteral("0.0000"));
    EXPECT_EQ(stock(kAll, kCutOff, kTradeLow, "P               X"), QStringLiteral("0.0000"));
}

// Every location counts each line, blank and leading blanks included, but one whose location has a
// character below the blank where the padded comparison meets it.
TEST_F(StockCalc, EveryLocationLeavesOutOnlyLocationsBelowTheBlank)
{
    document(1, "SRI", 10);
    document(2, "SEO", 10);
    for (const char *location : { "", " X", "Z" }) {
        line(1, "P", location, "1", "N", "I");
        line(2, "P", location, "0.5", "N", "O");
        line(9, "P", location, "2", "Y", "O", 5);
        line(9, "P", location, "0.25", "Y", "I", 5);
    }
    EXPECT_EQ(stock(kAll, 20, QString(), "P"), QStringLiteral("-3.7500"));
    line(1, "P", "\tX", "10", "N", "I");
    EXPECT_EQ(stock(kAll, 20, QString(), "P"), QStringLiteral("-3.7500"));
    line(9, "P", " \tX", "10", "Y", "I", 5);
    EXPECT_EQ(stock(kAll, 20, QString(), "P"), QStringLiteral("-3.7500"));
}

// The running quantity on hand moves by each line's own letter; lines written with their document's
// letter, as the stock documents write them, give the same balance both ways.
TEST_F(StockCalc, AgreesWithTheRunningQuantityOnHand)
{
    abc::FileManager &products = Access_PRODUCT(ctx);
    products.clearBuffer();
    PRODUCT_RECORD(ctx).PROD_CODE = "P";
    insert(products);
    document(1, "SRI", 10);
    document(2, "SEO", 20);
    line(1, "P", "A", "12.5", "N", "I");
    line(2, "P", "B", "4.25", "N", "O");
    line(7, "P", "C", "1", "Y", "O", 30);
    line(8, "P", "C", "3", "Y", "I", 40);

    abc::Context reader { kmdata::registry() };
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(Access_PRODUCT(reader)).ok());
    PRODUCT_RECORD(reader).PROD_CODE = "P";
    ASSERT_TRUE(Access_PRODUCT(reader).fetch("PROD_CODE_KEY").ok());
    EXPECT_EQ(PRODUCT_RECORD(reader).SYSTEM7.value().toString(4), QStringLiteral("10.2500"));
    EXPECT_EQ(stock(kAll, 40, QString(), "P"), QStringLiteral("10.2500"));
}

TEST_F(StockCalc, DocumentsInAnotherFolderThanTheirLinesStillDateAndSignTheirLines)
{
    QDir(dir.path()).mkdir(QStringLiteral("hdr"));
    GV2_FP_STC_HDR = dir.filePath(QStringLiteral("hdr/stc_hdr.tps"));
    document(1, "SRI", 10);
    document(2, "SEO", 20);
    line(1, "P", "A", "5", "N", "I");
    line(1, "P", "A", "1", "N", "I");
    line(2, "P", "A", "2", "N", "O");
    line(9, "P", "A", "7", "N", "I"); // no document: left out
    line(9, "P", "A", "0.5", "Y", "I", 15);
    EXPECT_EQ(stock(kAll, 20, QString(), "P"), QStringLiteral("4.5000"));
    EXPECT_EQ(stock(kAll, 15, QString(), "P"), QStringLiteral("6.5000"));
}

// A slice of products read together gives each the figures of its own calculation, at any date and
// over any range, its documents in the lines' database or in another.
class SliceFigures : public StockCalc, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        StockCalc::SetUp();
        if (GetParam()) {
            QDir(dir.path()).mkdir(QStringLiteral("hdr"));
            GV2_FP_STC_HDR = dir.filePath(QStringLiteral("hdr/stc_hdr.tps"));
        }
    }
};

INSTANTIATE_TEST_SUITE_P(Folders, SliceFigures, ::testing::Values(false, true));

TEST_P(SliceFigures, ASliceOfProductsGivesEachTheFiguresOfItsOwnCalculation)
{
    document(1, "SRI", 10);
    document(2, "SEO", 20);
    balanceRow("P", "A1", "B", 5, 0, "10.5", "0.25");
    balanceRow("P", "A2", "E", 25, 0, "3", "0");
    balanceRow("P", "A3", "C", 5, 1, "100", "0");
    line(1, "P", "C", "2", "N", "I");
    line(2, "P", "D1", "1.5", "N", "O");
    line(9, "P", "C", "7", "N", "I"); // no document
    line(9, "P", "B", "0.0001", "Y", "O", 15);
    line(1, "p", "C", "4", "N", "I"); // another product in other letters
    balanceRow("Q", "A1", "C", 1, 0, "1", "0");
    line(2, "Q", "C", "3", "Y", "", 30);

    abc::Context reader { kmdata::registry() };
    // By their codes, or as neighbours in the key (the range from the first to the last).
    for (const bool neighbours : { false, true }) {
        SCOPED_TRACE(neighbours);
        stockslice::Slice slice;
        ASSERT_TRUE(slice.read(
            reader, { QStringLiteral("P"), QStringLiteral("Q  "), QStringLiteral("NONE") }, neighbours));
        EXPECT_EQ(slice.find(QStringLiteral("X")), nullptr);
        for (const char *product : { "P", "Q", "NONE" })
            for (std::int32_t date : { 4, 5, 10, 15, 20, 30 })
                for (const auto &[low, high] : { std::pair { QString(), kAll },
                         std::pair { QStringLiteral("B"), QStringLiteral("D") },
                         std::pair { QStringLiteral("C"), QStringLiteral("E") } }) {
                    const stockslice::ProductRows *rows = slice.find(QString::fromUtf8(product));
                    ASSERT_NE(rows, nullptr) << product;
                    const auto [at, later] = stockslice::stockOnHandAt(slice, *rows, high, date, 40, low);
                    EXPECT_EQ(at.toString(4), stock(high, date, low, product))
                        << product << " " << date << " " << low.toStdString();
                    EXPECT_EQ(later.toString(4), stock(high, 40, low, product));
                }
    }
}

// The sums of a run of products (from the first to the last in the key) give each the figures of
// its own rows at two dates, over any range; a location below the blank, which only the padded
// comparison leaves out of every location, has the run summed by location. Documents kept in
// another folder than their lines cannot be summed so.
TEST_P(SliceFigures, ARunOfProductsSummedTogetherGivesEachTheFiguresOfItsRows)
{
    document(1, "SRI", 10);
    document(2, "SEO", 20);
    balanceRow("P", "A1", "B", 5, 0, "10.5", "0.25");
    balanceRow("P", "A2", "E", 25, 0, "3", "0");
    balanceRow("P", "A3", "C", 5, 1, "100", "0");
    line(1, "P", "C", "2", "N", "I");
    line(2, "P", "D1", "1.5", "N", "O");
    line(9, "P", "C", "7", "N", "I"); // no document
    line(9, "P", "B", "0.0001", "Y", "O", 15);
    line(1, "p", "C", "4", "N", "I"); // another product in other letters
    balanceRow("Q", "A1", "C", 1, 0, "1", "0");
    line(2, "Q", "C", "3", "Y", "", 30);
    line(9, "Q", "\tX", "8", "Y", "I", 3); // below the blank
    line(9, "R", "", "6", "Y", "I", 3); // past the run

    abc::Context reader { kmdata::registry() };
    const std::vector<QString> codes { QStringLiteral("NONE"), QStringLiteral("P"), QStringLiteral("Q"), QStringLiteral("p") };
    stockslice::Slice slice;
    ASSERT_TRUE(slice.read(reader, codes, true));
    stockslice::Sums sums;
    for (const auto &[low, high] : { std::pair { QString(), kAll }, std::pair { QStringLiteral("B"), QStringLiteral("D") },
             std::pair { QStringLiteral("C"), QStringLiteral("E") } })
        for (std::int32_t date : { 4, 5, 10, 15, 20, 30 }) {
            const bool read = sums.read(reader, QStringLiteral("NONE"), QStringLiteral("Q"), high, date, 40, low);
            ASSERT_EQ(read, !GetParam());
            if (!read)
                return;
            EXPECT_FALSE(sums.covers(QStringLiteral("R")));
            for (const QString &product : codes) {
                ASSERT_TRUE(sums.covers(product));
                const auto [at, later] = stockslice::stockOnHandAt(slice, *slice.find(product), high, date, 40, low);
                const stockslice::OnHand summed = sums.find(product);
                EXPECT_EQ(summed.at.toString(4), at.toString(4)) << product.toStdString() << " " << date << " " << low.toStdString();
                EXPECT_EQ(summed.later.toString(4), later.toString(4));
            }
        }
}

// A slice read for the balance report, or the sums of its run of products, bring the running
// quantities of the products they are asked to back to what their lines moved, in one unit; a
// product another session holds keeps its figure.
class RunRepairs : public StockCalc, public ::testing::WithParamInterface<bool>
{
};

INSTANTIATE_TEST_SUITE_P(SliceOrSums, RunRepairs, ::testing::Values(false, true));

TEST_P(RunRepairs, ARunReadRepairsTheRunningQuantitiesItIsAskedTo)
{
    abc::FileManager &products = Access_PRODUCT(ctx);
    for (const char *code : { "P", "Q", "R", "S" }) {
        products.clearBuffer();
        PRODUCT_RECORD(ctx).PROD_CODE = code;
        PRODUCT_RECORD(ctx).TYPE = code[0] == 'R' ? "S" : "N";
        insert(products);
    }
    for (const char *code : { "P", "Q", "R", "S" })
        balanceRow(code, "A1", "C", 1, 0, "5", "0"); // the opening figure the products do not carry
    line(9, "P", "C", "2", "Y", "I", 3);

    // Another session holds S.
    abc::Context other { kmdata::registry() };
    abc::FileManager &held = Access_PRODUCT(other);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(held).ok());
    PRODUCT_RECORD(other).PROD_CODE = "S";
    ASSERT_TRUE(held.fetch("PROD_CODE_KEY").ok());
    ASSERT_TRUE(held.hold().ok());

    abc::Context writer { kmdata::registry() };
    stockslice::Slice slice;
    stockslice::Sums sums;
    bool repaired = false;
    // R is a service the run leaves out.
    const auto repairs = [](const QString &, const QString &type, const QString &) { return type != u"S"; };
    const std::vector<QString> codes { QStringLiteral("P"), QStringLiteral("Q"), QStringLiteral("R"), QStringLiteral("S") };
    if (GetParam()) {
        ASSERT_TRUE(stockslice::readSumsRepairing(writer, sums, codes.front(), codes.back(), 3, codes, repairs, repaired));
        EXPECT_EQ(sums.find(QStringLiteral("P")).at.toString(4), QStringLiteral("7.0000"));
    } else {
        ASSERT_TRUE(stockslice::readRepairing(writer, slice, codes, repairs, repaired));
        ASSERT_NE(slice.find(QStringLiteral("P")), nullptr);
    }
    EXPECT_TRUE(repaired);

    abc::Context reader { kmdata::registry() };
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(Access_PRODUCT(reader)).ok());
    const auto running = [&](const char *code) {
        PRODUCT_RECORD(reader).PROD_CODE = code;
        EXPECT_TRUE(Access_PRODUCT(reader).fetch("PROD_CODE_KEY").ok());
        return PRODUCT_RECORD(reader).SYSTEM7.value().toString(4);
    };
    EXPECT_EQ(running("P"), QStringLiteral("7.0000"));
    EXPECT_EQ(running("Q"), QStringLiteral("5.0000"));
    EXPECT_EQ(running("R"), QStringLiteral("0.0000"));
    EXPECT_EQ(running("S"), QStringLiteral("0.0000"));
}

// Orders and their lines in one database, or the orders in another: the same figures.
class OrderQuantities : public StockCalc, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        StockCalc::SetUp();
        if (GetParam()) {
            QDir(dir.path()).mkdir(QStringLiteral("orders"));
            GV2_FP_ORDER = dir.filePath(QStringLiteral("orders/order.tps"));
            GV2_FP_PURORD = dir.filePath(QStringLiteral("orders/purord.tps"));
        }
    }
};

INSTANTIATE_TEST_SUITE_P(Folders, OrderQuantities, ::testing::Values(false, true));

TEST_P(OrderQuantities, CommittedQuantityCountsApprovedOrdersStillToDeliverInTheRange)
{
    salesOrder(1, kCutOff, 0); // approved
    salesOrder(2, kCutOff, 1); // pending
    salesOrder(3, kCutOff, 2); // cancelled
    salesOrder(4, kCutOff, 3); // not approved
    salesOrder(5, kCutOff, 7); // any other status counts
    salesOrder(6, kCutOff + 1, 0);
    salesLine(1, "P", "C", "10", "2.5"); // 7.5
    salesLine(1, "P", "C", "3", "3"); // delivered
    salesLine(1, "P", "C", "3", "4"); // over-delivered: adds nothing
    salesLine(1, "P", "E", "5", "0"); // outside the range
    salesLine(2, "P", "C", "5", "0");
    salesLine(3, "P", "C", "5", "0");
    salesLine(4, "P", "C", "5", "0");
    salesLine(5, "P", "B", "1", "0");
    salesLine(6, "P", "C", "5", "0"); // after the date
    salesLine(99, "P", "C", "5", "0"); // no order
    salesLine(1, "Q", "C", "5", "0");
    abc::Context caller { kmdata::registry() };
    EXPECT_EQ(CALCCOMMITQTY(caller, QStringLiteral("D"), QStringLiteral("B"), QStringLiteral("P"), kCutOff).toString(4),
        QStringLiteral("8.5000"));
    EXPECT_EQ(CALCCOMMITQTY(caller, kAll, QString(), QStringLiteral("P"), kCutOff + 1).toString(4),
        QStringLiteral("18.5000"));
    EXPECT_EQ(CALCCOMMITQTY(caller, kAll, QString(), QStringLiteral("NONE"), kCutOff).toString(4),
        QStringLiteral("0.0000"));
}

TEST_P(OrderQuantities, OnOrderCountsOpenAndPendingPurchaseOrdersAtEveryLocation)
{
    purchaseOrder(1, "POR", kCutOff, "N");
    purchaseOrder(2, "POR", kCutOff, "P");
    purchaseOrder(3, "POR", kCutOff, "C");
    purchaseOrder(4, "POR", kCutOff, "L");
    purchaseOrder(5, "PQT", kCutOff, "N"); // not a purchase order
    purchaseOrder(6, "POR", kCutOff + 1, "N");
    purchaseLine(1, "P", "", "10", "4"); // 6
    purchaseLine(1, "P", "ZZ", "1", "1"); // received
    purchaseLine(2, "P", "0", "2.0001", "0"); // 2.0001
    purchaseLine(3, "P", "A", "5", "0");
    purchaseLine(4, "P", "A", "5", "0");
    purchaseLine(5, "P", "A", "5", "0");
    purchaseLine(6, "P", "A", "5", "0"); // after the date
    purchaseLine(99, "P", "A", "5", "0"); // no order
    abc::Context caller { kmdata::registry() };
    EXPECT_EQ(CALCPOQTY(caller, QStringLiteral("P"), kCutOff).toString(4), QStringLiteral("8.0001"));
    EXPECT_EQ(CALCPOQTY(caller, QStringLiteral("P"), kCutOff + 1).toString(4), QStringLiteral("13.0001"));
}

// A run of products read together gets each product's own figures; with the orders in another
// folder it is not read so.
TEST_P(OrderQuantities, ARunOfProductsGetsEachProductsOwnFigures)
{
    salesOrder(1, kCutOff, 0);
    salesOrder(2, kCutOff, 1); // pending
    salesOrder(3, kCutOff + 1, 0); // after the date
    salesLine(1, "P", "C", "10", "2.5");
    salesLine(1, "P", "C", "3", "4"); // over-delivered
    salesLine(1, "P", "E", "5", "0"); // outside the range
    salesLine(2, "P", "C", "5", "0");
    salesLine(3, "P", "C", "5", "0");
    salesLine(1, "p", "C", "1", "0"); // another product in other letters
    salesLine(1, "Q", "D", "2", "0");
    salesLine(99, "Q", "C", "5", "0"); // no order
    purchaseOrder(1, "POR", kCutOff, "N");
    purchaseOrder(2, "POR", kCutOff, "C"); // closed
    purchaseOrder(3, "PQT", kCutOff, "P"); // not a purchase order
    purchaseLine(1, "P", "", "10", "4");
    purchaseLine(1, "Q", "ZZ", "1", "1");
    purchaseLine(1, "Q", "A", "2.0001", "0");
    purchaseLine(2, "Q", "A", "5", "0");
    purchaseLine(3, "P", "A", "5", "0");
    purchaseLine(1, "R", "A", "9", "0"); // after the run's last product

    abc::Context caller { kmdata::registry() };
    QHash<QString, std::pair<rt::Decimal, rt::Decimal>> run;
    const bool read = orderQuantitiesOf(caller, QStringLiteral("D"), QStringLiteral("B"), QStringLiteral("A"),
        QStringLiteral("Q"), kCutOff, run);
    ASSERT_EQ(read, !GetParam());
    if (!read)
        return;
    for (const char *product : { "P", "p", "Q", "R" }) {
        const QString code = QString::fromUtf8(product);
        const auto figures = run.value(code);
        EXPECT_EQ(figures.first.toString(4),
            product == std::string("R")
                ? QStringLiteral("0.0000")
                : CALCCOMMITQTY(caller, QStringLiteral("D"), QStringLiteral("B"), code, kCutOff).toString(4))
            << product;
        EXPECT_EQ(figures.second.toString(4),
            product == std::string("R") ? QStringLiteral("0.0000") : CALCPOQTY(caller, code, kCutOff).toString(4))
            << product;
    }
    EXPECT_EQ(run.value(QStringLiteral("P")).first.toString(4), QStringLiteral("7.5000"));
    EXPECT_EQ(run.value(QStringLiteral("Q")).second.toString(4), QStringLiteral("2.0001"));
}

} // namespace
