/*
 * Checks how price history is read, cut and shown, and how a purchase order is totalled, against
 * records the tests insert themselves. The fixture's helpers write a header and then its lines,
 * and read() fetches the history of product P1 for account C1 from the source a test names. The
 * order of calls matters, because a line is tied to its header by a number that is known once the
 * header is stored. The window tests register a handler first; the call that opens the window then
 * runs it. Record buffers and system options are shared, so the helpers clear a buffer before
 * filling it.
 */
#include "tests/support/decimals.h"
#include "tests/sys/lookups/lookupsfixture.h"

#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/puitem.h"
#include "data/dictionary/tables/squoitem.h"
#include "data/dictionary/tables/squote.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/kmdata.h"
#include "data/sysoption.h"
#include "sys/records.h"
#include "sys/lookups/pricehistory.h"

#include <QDate>
#include <QTreeWidget>

namespace
{

// Turns a day offset into a date counted from 1 March 2026: day(1) is 2 March and day(5) is 6
// March. The tests compare offsets, so a larger number simply means a newer document.
rt::Date day(int d)
{
    return rt::fromQDate(QDate(2026, 3, 1).addDays(d));
}

using testsupport::dec;

// Fixture for tests that need documents of an account. Its helpers leave the last inserted record
// in the shared buffers, so a test that builds its own line clears the buffer first.
class PriceHistory : public LookupInstallation
{
protected:
    void SetUp() override
    {
        LookupInstallation::SetUp();
        // Lines whose document has no currency of its own are expected to show this one, so it is
        // set before a history is read.
        GV_CSYSTEM.KM.CURRENCY = "RM";
    }

    // An invoice of the account with one line of each product; returns its transaction number.
    std::int32_t invoice(const QString &account, const QString &docNo, int date, const QStringList &products,
        const QString &currency = QString())
    {
        abc::FileManager &hdrs = kmdata::Access_LETRANS(ctx);
        abc::FileManager &lines = kmdata::Access_LETXSUB(ctx);
        // EXPECT is used here because the ASSERT macros return without a value and so do not
        // compile in a function that returns a number.
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(hdrs).ok());
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(lines).ok());
        auto &let = kmdata::LETRANS_RECORD(ctx);
        hdrs.clearBuffer();
        let.OID = GV_CSYSTEM.GETOID(2);
        let.ACC_CODE = account;
        let.DOC_NO = docNo;
        let.SRC_MODULE = "ARB";
        let.DOC_DATE = day(date);
        let.CUR = currency;
        // The header goes in before the lines: TRAN_NO is not assigned above, and the lines and
        // the caller take it from the buffer after this insert.
        EXPECT_TRUE(hdrs.insert().ok());
        auto &les = kmdata::LETXSUB_RECORD(ctx);
        // Lines are numbered 10, 20 and so on, so { "P2", "P1" } puts P1 on item 20. Item 1 stays
        // free for the total line that a test adds by hand.
        int item = 10;
        for (const QString &product : products) {
            lines.clearBuffer();
            les.TRAN_NO = let.TRAN_NO;
            les.ITEMNO = std::int16_t(item);
            item += 10;
            les.PROD_CODE = product;
            les.DESC = docNo + QStringLiteral(" ") + product;
            les.UNIT = "PCS";
            // The date offset doubles as the quantity, so the invoice of day 5 has a quantity of
            // 5.
            les.QNTY = rt::Decimal(date);
            // Price, discount and discount rate are all different (9.5, 10 and 5), so a test can
            // tell which of them was handed back.
            les.PRICE = dec("9.5");
            les.DISC = dec("10");
            les.DISC_RT = dec("5");
            EXPECT_TRUE(lines.insert().ok());
        }
        return let.TRAN_NO;
    }

    // Stores a header of account C1 with a single P1 line whose remark is "R" and the document
    // number. A failed ASSERT leaves this helper but not the test that called it.
    void stockDocument(const QString &src, const QString &docNo, int date)
    {
        abc::FileManager &hdrs = kmdata::Access_STC_HDR(ctx);
        abc::FileManager &lines = kmdata::Access_STCITEM(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(hdrs).ok());
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(lines).ok());
        auto &sth = kmdata::STC_HDR_RECORD(ctx);
        hdrs.clearBuffer();
        sth.ACC_CODE = "C1";
        sth.DOC_NO = docNo;
        sth.SRC_MODULE = src;
        sth.DATE = day(date);
        ASSERT_TRUE(hdrs.insert().ok());
        auto &sti = kmdata::STCITEM_RECORD(ctx);
        lines.clearBuffer();
        sti.TRAN_NO = sth.TRAN_NO.value();
        sti.NUM = 1;
        sti.PROD_CODE = "P1";
        sti.REMARK = "R" + docNo;
        ASSERT_TRUE(lines.insert().ok());
    }

    // Product and account are fixed, so a test varies the data instead. In the calls below source
    // 1 reads stock documents, 2 invoices and 4 quotations, while 5 finds nothing.
    std::vector<PriceHistoryLine> read(int source, int limit)
    {
        return kmsys::readPriceHistory(ctx, QStringLiteral("P1"), QStringLiteral("C1"), source, limit);
    }

    static QStringList docs(const std::vector<PriceHistoryLine> &lines)
    {
        QStringList out;
        for (const PriceHistoryLine &l : lines)
            out.append(l.docNo);
        return out;
    }
};

// Two orders are at work: the limit is filled from the highest document number down, and the lines
// found are then sorted by date, newest first. I004 has no P1 and I009 belongs to another account,
// so neither may appear.
TEST_F(PriceHistory, TheAccountsHighestDocumentsComeFirstAndShowNewestFirst)
{
    invoice("C1", "I001", 1, { "P1" });
    invoice("C1", "I002", 5, { "P2", "P1" });
    invoice("C1", "I003", 2, { "P1" }, "USD");
    invoice("C1", "I004", 3, { "P2" });
    // A number that sorts after "zzzzzzzzzzz" is the account's highest all the same.
    invoice("C1", "~100", 4, { "P1" });
    invoice("C2", "I009", 9, { "P1" });
    // The total line (item 1) is never read.
    abc::FileManager &lines = kmdata::Access_LETXSUB(ctx);
    auto &les = kmdata::LETXSUB_RECORD(ctx);
    lines.clearBuffer();
    // With no products invoice() stores just the header, so item 1 is the document's sole line.
    // Its offset of 8 is the newest of the account, so I005 would head the list if that line were
    // read.
    les.TRAN_NO = invoice("C1", "I005", 8, {});
    les.ITEMNO = 1;
    les.PROD_CODE = "P1";
    ASSERT_TRUE(lines.insert().ok());

    // The offsets are 5, 4, 2 and 1, which gives this order although ~100 has the highest number.
    EXPECT_EQ(docs(read(2, 30)), (QStringList { "I002", "~100", "I003", "I001" }));
    // Three lines met from the highest number down, then by date.
    const auto three = read(2, 3);
    // Going down by number the three lines are ~100, I003 and I002, and I001 is left out. Sorting
    // by date then moves I002 to the front.
    EXPECT_EQ(docs(three), (QStringList { "I002", "~100", "I003" }));
    EXPECT_EQ(three[0].currency, QStringLiteral("RM"));
    EXPECT_EQ(three[2].currency, QStringLiteral("USD"));
    EXPECT_EQ(three[0].disc.toString(4), QStringLiteral("10.0000"));
    EXPECT_EQ(three[0].discRate.toString(2), QStringLiteral("5.00"));
    // A limit of 0 still yields one line, the one with the highest number, not the newest.
    EXPECT_EQ(docs(read(2, 0)), QStringList { "~100" });
    EXPECT_TRUE(read(5, 30).empty());
}

// A stock document counts when its source module is among the codes of the history option. SDO is
// listed and SXX is not, so D2 stays out although it is newer.
TEST_F(PriceHistory, StockDocumentsCountOnlyWithAHistorySourceCode)
{
    // The option is global, so its value is put back as soon as the history has been read. That
    // happens before the ASSERT, which would leave the test on failure and pass the changed option
    // on to later tests.
    const auto saved = GV_SYSOPTION.INVGRP.HISTORYPRICELOOKUP;
    GV_SYSOPTION.INVGRP.HISTORYPRICELOOKUP = {};
    // The code sits at index 3 with the other entries cleared, so the match cannot depend on the
    // first entry being filled.
    GV_SYSOPTION.INVGRP.HISTORYPRICELOOKUP[3] = "SDO";
    stockDocument("SDO", "D1", 1);
    stockDocument("SXX", "D2", 2);
    const auto lines = read(1, 30);
    GV_SYSOPTION.INVGRP.HISTORYPRICELOOKUP = saved;
    ASSERT_EQ(docs(lines), QStringList { "D1" });
    EXPECT_EQ(lines[0].remark, QStringLiteral("RD1"));
    // A stock line keeps an empty currency, unlike an invoice without one, which shows the system
    // currency.
    EXPECT_EQ(lines[0].currency, QString());
}

TEST_F(PriceHistory, AQuotationIsCutToTheLinesFieldsRoundingHalvesAwayFromZero)
{
    abc::FileManager &hdrs = kmdata::Access_SQUOTE(ctx);
    abc::FileManager &lines = kmdata::Access_SQUOITEM(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(hdrs).ok());
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(lines).ok());
    auto &quo = kmdata::SQUOTE_RECORD(ctx);
    hdrs.clearBuffer();
    quo.OID = GV_CSYSTEM.GETOID(2);
    quo.ACC_CODE = "C1";
    // Fifteen characters, of which the history line keeps the first ten. The unit CARTONS is cut
    // to five in the same way.
    quo.QUOTE_NO = "Q2026-000000123";
    quo.SRC_MODULE = "QUO";
    quo.QUOTE_DATE = day(1);
    ASSERT_TRUE(hdrs.insert().ok());
    auto &item = kmdata::SQUOITEM_RECORD(ctx);
    lines.clearBuffer();
    item.OID = GV_CSYSTEM.GETOID(2);
    // A quotation line points to its header by the header's OID as text, not by a transaction
    // number as invoice lines do.
    item.SOID = quo.OID.str();
    item.NUM = 1;
    item.PROD_CODE = "P1";
    item.UNIT = "CARTONS";
    item.DISC = dec("1.23455");
    item.PRICE = dec("-1.23455");
    item.QNTY = dec("2.00005");
    ASSERT_TRUE(lines.insert().ok());
    const auto got = read(4, 30);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].docNo, QStringLiteral("Q2026-0000"));
    EXPECT_EQ(got[0].unit, QStringLiteral("CARTO"));
    EXPECT_EQ(got[0].disc.toString(4), QStringLiteral("1.2346"));
    EXPECT_EQ(got[0].price.toString(4), QStringLiteral("-1.2346"));
    EXPECT_EQ(got[0].qty.toString(4), QStringLiteral("2.0001"));
    EXPECT_EQ(got[0].currency, QStringLiteral("RM"));
}

// Follows a pick from the list back to the caller's variables, then a call that ends without a
// pick. The return value is 0 for a pick and 1 for Cancel.
TEST_F(PriceHistory, TheWindowShowsFirstRecordsAndHandsBackThePickedPrice)
{
    invoice("C1", "I001", 1, { "P1" });
    invoice("C1", "I002", 2, { "P1" });
    windows.on("SF_PriceHistory", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Product Price History - Invoice/CN/DN/Cash Sale"));
        auto *list = qobject_cast<QTreeWidget *>(w.control(QStringLiteral("PRICELIST")));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->topLevelItemCount(), 2);
        EXPECT_EQ(w.fieldText("REC_SHOW"), QStringLiteral("30"));
        EXPECT_TRUE(w.setFieldText("REC_SHOW", "1"));
        // The list is read again with the new limit of 1. What remains is I002, the highest
        // number, and so it is the row that Select picks.
        EXPECT_TRUE(w.press("Refresh"));
        ASSERT_EQ(list->topLevelItemCount(), 1);
        EXPECT_EQ(list->topLevelItem(0)->text(8), QStringLiteral("I002"));
        EXPECT_TRUE(w.press("Select"));
    });
    // The starting values differ from those expected, so the checks show which variables the
    // window wrote and which it left alone.
    double price = -1;
    double rate = -1;
    double third = 7;
    double fourth = 8;
    EXPECT_EQ(SF_PRICEHISTORY(window, "P1", "C1", 2, price, rate, third, fourth), 0);
    // The pick hands back the line's discount of 10 as the price, not its PRICE of 9.5, and the
    // discount rate of 5 as the rate.
    EXPECT_EQ(price, 10.0);
    EXPECT_EQ(rate, 5.0);
    EXPECT_EQ(third, 7.0);
    EXPECT_EQ(fourth, 8.0);

    // Another source shows an empty list under the plain title; Select on it does nothing.
    windows.on("SF_PriceHistory", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Product Price History"));
        // With no row to pick the window stays open, so the handler has to press Cancel to end the
        // call.
        EXPECT_TRUE(w.press("Select"));
        EXPECT_TRUE(w.isOpen());
        w.press("Cancel");
    });
    EXPECT_EQ(SF_PRICEHISTORY(window, "P1", "C1", 5, price, rate, third, fourth), 1);
    // Still the price of the first call, because a cancelled window leaves the variables as they
    // were.
    EXPECT_EQ(price, 10.0);
}

// The running total is rounded to two decimals after each line: 1.005 becomes 1.01, and 1.01 +
// 0.004 = 1.014 goes back to 1.01 each time. Adding first and rounding once would give 1.017, so
// 1.02.
TEST_F(PriceHistory, APurchaseOrderTotalIsDecimalAndRoundedAfterEachLine)
{
    abc::FileManager &items = kmdata::Access_PUITEM(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(items).ok());
    auto &pui = kmdata::PUITEM_RECORD(ctx);
    const char *amounts[] = { "1.005", "0.004", "0.004", "0.004" };
    for (int i = 0; i < 4; ++i) {
        items.clearBuffer();
        pui.TRAN_NO = rt::Decimal(7);
        pui.NUM = std::int16_t(i + 1);
        pui.EXTENDED = dec(amounts[i]);
        ASSERT_TRUE(items.insert().ok());
    }
    items.clearBuffer();
    // A second transaction of 100 that must stay out of the totals of transaction 7.
    pui.TRAN_NO = rt::Decimal(8);
    pui.NUM = 1;
    pui.EXTENDED = rt::Decimal(100);
    ASSERT_TRUE(items.insert().ok());
    // 1.005 stays 1.01 (in floating point it is 1.00); each 0.004 is rounded away as it is added.
    EXPECT_EQ(SF_CALCPOAMT(ctx, 1, 7, 1, 0.0), 1.01);
    // A rate of 0 does not make the total 0: it gives the same 1.01 as a rate of 1.
    EXPECT_EQ(SF_CALCPOAMT(ctx, 0, 7, 0, 0.0), 1.01);
    EXPECT_EQ(SF_CALCPOAMT(ctx, 0, 7, 0, 1.0), 1.01);
    // 1.005 x 3 = 3.015 -> 3.02; 0.004 x 3 = 0.012 -> 0.01 each.
    EXPECT_EQ(SF_CALCPOAMT(ctx, 0, 7, 0, 3.0), 3.05);
    // Transaction 9 has no items, and its total is 0.
    EXPECT_EQ(SF_CALCPOAMT(ctx, 0, 9, 1, 0.0), 0.0);
    // The decimal form gives the same totals, exactly.
    const struct {
        std::int32_t tran;
        std::int16_t mode;
        const char *rate;
        // Rates and totals are kept as text so that they become exact decimals, with no detour
        // through floating point.
        const char *total;
    } cases[] = { { 7, 1, "0", "1.01" }, { 7, 0, "0", "1.01" }, { 7, 0, "1", "1.01" }, { 7, 0, "3", "3.05" },
        { 8, 0, "0.5", "50.00" }, { 9, 1, "0", "0.00" } };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.tran << "/" << c.mode << "/" << c.rate);
        const rt::Decimal total = SF_CALCPOAMT_DEC(ctx, 0, c.tran, c.mode, dec(c.rate));
        EXPECT_EQ(total, dec(c.total));
        // Both forms have to agree on each case, so a change to one of them has to be made to the
        // other too.
        EXPECT_EQ(total.toDouble(), SF_CALCPOAMT(ctx, 0, c.tran, c.mode, dec(c.rate).toDouble()));
    }
}

} // namespace
