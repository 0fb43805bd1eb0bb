/*
 * Tests stock documents from single stock functions up to whole window sessions, checking stored
 * rows, quantities on hand and user texts. StockDocuments calls the functions directly,
 * StockDocumentWindows adds rights, accounts and scripted windows, and StockKeepersDay adds
 * locations and whole-document helpers. State travels through the record buffers of one shared
 * context, so a header or line must be fetched before a call that takes only the context. Direct
 * calls move stock as each line is saved, while the document form holds its lines back until OK.
 * Window handlers are registered before the press that opens their window.
 */
#include "tests/support/decimals.h"
#include "tests/support/documentforms.h"
#include "tests/sys/lookups/lookupsfixture.h"

#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/currency.h"
#include "data/dictionary/tables/gledger.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/ori_sub.h"
#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/order.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stc_loc.h"
#include "data/dictionary/tables/stcisub.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/dictionary/tables/stdolnk.h"
#include "data/dictionary/tables/sys_ano.h"
#include "data/dispatchers.h"
#include "data/sysoption.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "sys/records.h"
#include "sys/lookups/ledger.h"
#include "sys/overwrite.h"
#include "trade/kmtrade.h"
#include "trade/objects/posting.h"
#include "trade/objects/products.h"
#include "trade/objects/productstock.h"
#include "trade/sales/generateinv.h"
#include "trade/stock/stockbalance.h"
#include "trade/stock/stockcodes.h"
#include "trade/objects/documentuse.h"
#include "trade/objects/stockdocuments.h"
#include "trade/stock/stockdocwindows.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include <set>
#include <tuple>

namespace
{

using namespace kmtrade;

using testsupport::dec;

using testsupport::plain;

// Base fixture for tests that call the stock functions without a form. Its helpers read and write
// through the shared buffers of ctx, so each one leaves its row current there, and several tests
// use that row right after the helper returns. The ASSERTs inside the helpers leave only the
// helper on failure, not the test that called it.
class StockDocuments : public LookupInstallation
{
protected:
    void SetUp() override
    {
        LookupInstallation::SetUp();
        KMTRADE_INIT(nullptr, nullptr);
        // Set after KMTRADE_INIT so that the tests run on this date and this date format whatever
        // the initialisation leaves in the system record.
        GV_CSYSTEM.KM.SYSDT = today;
        GV_CSYSTEM.FM.DT = "@d6";
        // The numbering series behind codes such as SEO and SAI must be on file before anything is
        // reserved, because reserve and series both depend on them.
        ASSERT_EQ(addMissingStockCodes(ctx), 0);
        // Only the files that the common helpers need are opened here. Files used by some tests,
        // such as the ledger, the accounts, the locations and the sales orders, are opened by the
        // helper or test that needs them.
        for (abc::FileManager *f : { &kmdata::Access_STC_HDR(ctx), &kmdata::Access_STCITEM(ctx),
                 &kmdata::Access_STCISUB(ctx), &kmdata::Access_STDOLNK(ctx), &kmdata::Access_PRODUCT(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*f).ok());
    }

    // The on hand quantity goes straight into SYSTEM7 with no stock line behind it. That is enough
    // for the running quantity, but a balance worked out from lines does not see it. The two
    // prices, 10 and 12, serve price levels 1 and 2. Neither S100 nor P200 is in the chart until
    // category adds it, which some tests use to get a missing category.
    void product(const char *code, const char *onHand, const char *status = "", const char *cost = "0")
    {
        abc::FileManager &file = kmdata::Access_PRODUCT(ctx);
        auto &pro = file.rec<kmdata::PRODUCT_Record>();
        file.clearBuffer();
        pro.PROD_CODE = QString::fromLatin1(code);
        pro.DESC = QStringLiteral("Product ") + QString::fromLatin1(code);
        pro.SYSTEM7 = dec(onHand);
        pro.SYSTEM2 = QString::fromLatin1(status);
        pro.COST_LAST = dec(cost);
        pro.PRICE[0] = dec("10");
        pro.PRICE[1] = dec("12");
        pro.SALES_GLED = "S100";
        pro.PURC_GLED = "P200";
        ASSERT_TRUE(file.insert().ok());
    }

    // Returns a copy of the record and also leaves the product current in the PRODUCT buffer.
    // Tests that go on to set fields and call update rely on that second effect. A failed fetch is
    // reported without stopping, since a function that returns a value cannot use ASSERT, and the
    // copy then holds whatever the buffer has.
    kmdata::PRODUCT_Record readProduct(const char *code)
    {
        abc::FileManager &file = kmdata::Access_PRODUCT(ctx);
        auto &pro = file.rec<kmdata::PRODUCT_Record>();
        file.clearBuffer();
        pro.PROD_CODE = QString::fromLatin1(code);
        EXPECT_TRUE(file.fetch("PROD_CODE_KEY").ok()) << code;
        return pro;
    }

    // Fetches the product anew on each call, so it sees what the last stock function stored. It
    // also replaces the current PRODUCT row, so unsaved changes in that buffer do not survive the
    // call.
    QString onHand(const char *code) { return plain(readProduct(code).SYSTEM7.value()); }

    // A category in the chart of accounts, named after its code.
    void category(const char *code)
    {
        abc::FileManager &ledger = kmdata::Access_GLEDGER(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(ledger).ok());
        ledger.clearBuffer();
        kmdata::GLEDGER_RECORD(ctx).GLED_CODE = QString::fromLatin1(code);
        kmdata::GLEDGER_RECORD(ctx).NAME = QStringLiteral("Category ") + QString::fromLatin1(code);
        ASSERT_TRUE(ledger.insert().ok());
    }

    // A new document of the code, reserved as the form does; its serial.
    rt::Decimal reserve(const char *code, bool *manual = nullptr)
    {
        // The flag starts false and is handed back only when the caller asks for it. It comes back
        // true when the series does not number by itself and the document got a placeholder.
        bool m = false;
        const StockResult r = reserveStockDocument(ctx, QString::fromLatin1(code), today, m);
        EXPECT_TRUE(r.ok()) << r.message.toStdString();
        if (manual)
            *manual = m;
        // The serial is taken from the header buffer, where the reservation has just left the new
        // row. Any other header fetch in between would give the serial of another document.
        return kmdata::STC_HDR_RECORD(ctx).TRAN_NO.value();
    }

    // Makes the document's header the current one. deleteStockDocument and saveStockLine receive
    // no serial number, so they depend on the buffers that this helper and fetchLine fill.
    void selectHeader(const rt::Decimal &tranNo)
    {
        abc::FileManager &headers = kmdata::Access_STC_HDR(ctx);
        headers.clearBuffer();
        kmdata::STC_HDR_RECORD(ctx).TRAN_NO = tranNo;
        ASSERT_TRUE(headers.fetch("TRAN_NO_KEY").ok());
    }

    // Stores one line as the next number of the document and moves the stock at once: with 10 on
    // hand, a delivery line of 3 leaves 7. The direction is not passed in, it follows from the
    // code of the header selected first. The memo is saved as the line's description row, even
    // when it is empty.
    void addLine(
        const rt::Decimal &tranNo, const char *product, const char *qty, const char *price = "1", const char *memo = "")
    {
        selectHeader(tranNo);
        abc::FileManager &lines = kmdata::Access_STCITEM(ctx);
        auto &stc = kmdata::STCITEM_RECORD(ctx);
        lines.clearBuffer();
        stc.TRAN_NO = tranNo;
        stc.NUM = nextStockLineNumber(ctx, tranNo);
        stc.NUM_PRN = stc.NUM;
        stc.PROD_CODE = QString::fromLatin1(product);
        stc.QNTY = dec(qty);
        stc.PRICE = dec(price);
        stc.POSTED = "N";
        const StockResult r = saveStockLine(ctx, true, QString::fromLatin1(memo));
        ASSERT_TRUE(r.ok()) << r.message.toStdString();
    }

    // Fetches by the full key of serial and line number. It returns false for a missing line
    // instead of failing, so a caller can either assert on it or simply probe for the line.
    bool fetchLine(const rt::Decimal &tranNo, int num)
    {
        abc::FileManager &lines = kmdata::Access_STCITEM(ctx);
        auto &stc = kmdata::STCITEM_RECORD(ctx);
        lines.clearBuffer();
        stc.TRAN_NO = tranNo;
        stc.NUM = std::int16_t(num);
        return lines.fetch("TRAN_NO_KEY").ok();
    }

    // Saves an existing line with another product or quantity. The line has to be fetched first so
    // that the save starts from the stored row. The stock effect is the difference: a delivery
    // line going from 5 to 3 gives 2 back.
    void changeLine(const rt::Decimal &tranNo, int num, const char *product, const char *qty)
    {
        selectHeader(tranNo);
        ASSERT_TRUE(fetchLine(tranNo, num));
        auto &stc = kmdata::STCITEM_RECORD(ctx);
        stc.PROD_CODE = QString::fromLatin1(product);
        stc.QNTY = dec(qty);
        ASSERT_TRUE(saveStockLine(ctx, false, QString()).ok());
    }

    // Counts the whole file, not one document, so an expected number covers everything the test
    // has stored so far, including documents made by earlier steps.
    std::int64_t rows(abc::FileManager &file)
    {
        std::int64_t n = 0;
        EXPECT_TRUE(file.records(n).ok());
        return n;
    }

    QString memoOf(const rt::Decimal &tranNo, int num)
    {
        abc::FileManager &memos = kmdata::Access_STCISUB(ctx);
        auto &ste = kmdata::STCISUB_RECORD(ctx);
        memos.clearBuffer();
        ste.TRAN_NO = tranNo;
        ste.NUM = std::int16_t(num);
        return memos.fetch("TRAN_NO_KEY").ok() ? ste.MEMO1.str() : QStringLiteral("<none>");
    }

    // DEBTOR_COM "Y" makes the account a customer and CREDITOR_COM "Y" makes it a vendor; delivery
    // orders want the first and goods received the second. The OID is built from the code so that
    // accounts made in one test differ in it too.
    void account(const char *code, const char *debtor, const char *creditor, const char *status = "N")
    {
        abc::FileManager &file = kmdata::Access_COMPANY(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &com = file.rec<kmdata::COMPANY_Record>();
        file.clearBuffer();
        com.ACC_CODE = QString::fromLatin1(code);
        com.COMPANYNAME = QStringLiteral("Account ") + QString::fromLatin1(code);
        com.DEBTOR_COM = QString::fromLatin1(debtor);
        com.CREDITOR_COM = QString::fromLatin1(creditor);
        com.SYSTEM1 = QString::fromLatin1(status);
        com.OID = QStringLiteral("OID-") + QString::fromLatin1(code);
        const store::Error e = file.insert();
        ASSERT_TRUE(e.ok()) << e.code << " " << e.text().toStdString();
    }

    // Switches a code between automatic numbers and placeholders by rewriting AUTO in its row
    // under COMPANY "999". With "N", the next reserve reports a manual number. The same code also
    // has a row under "998", which the code list test reads for its description.
    void series(const char *code, const char *autoFlag)
    {
        abc::FileManager &file = kmdata::Access_SYS_ANO(ctx);
        auto &san = file.rec<kmdata::SYS_ANO_Record>();
        file.clearBuffer();
        san.COMPANY = "999";
        san.SRC_MODULE = QString::fromLatin1(code);
        ASSERT_TRUE(file.fetch("SRC_MODULE_KEY").ok());
        san.AUTO = QString::fromLatin1(autoFlag);
        ASSERT_TRUE(file.update().ok());
    }

    // Clipping drops the trailing blanks of the field but keeps leading ones, which matters for
    // placeholders, since they begin with a blank.
    QString docNo(const rt::Decimal &tranNo)
    {
        selectHeader(tranNo);
        return rt::clip(kmdata::STC_HDR_RECORD(ctx).DOC_NO.str());
    }

    // A fixed working date keeps periods, card ranges and date comparisons the same on each run. A
    // document dated 16/06/2026 is therefore exactly one day ahead.
    const rt::Date today = rt::makeDate(2026, 6, 15);
};

// Every line's effect on the products' quantities on hand, step by step over one fixture.
TEST_F(StockDocuments, TheQuantityOnHandFollowsEveryLineAndDocument)
{
    product("P1", "10");
    product("P2", "10");

    // A new delivery order with two lines, then Cancel: both return, nothing of it stays.
    const rt::Decimal seo = reserve("SEO");
    // P1 goes from 10 to 7 and, with the next line, P2 from 10 to 6. Both move when the line is
    // saved, with no OK in between, because these calls go round the form.
    addLine(seo, "P1", "3", "1", "first memo");
    addLine(seo, "P2", "4");
    EXPECT_EQ(onHand("P1"), "7");
    EXPECT_EQ(onHand("P2"), "6");
    ASSERT_TRUE(fetchLine(seo, 1));
    // addLine does not set SYSTEM1, so the "O" comes from the save itself, derived from the
    // delivery code. The goods received further down gets "I" in the same way.
    EXPECT_EQ(kmdata::STCITEM_RECORD(ctx).SYSTEM1.str(), "O");
    EXPECT_EQ(memoOf(seo, 1), "first memo");
    // Abandoning takes the serial rather than the current header. It has to give back both lines
    // and remove header, lines and descriptions together, which the counts of zero confirm for all
    // three files.
    ASSERT_TRUE(abandonStockDocument(ctx, seo).ok());
    EXPECT_EQ(onHand("P1"), "10");
    EXPECT_EQ(onHand("P2"), "10");
    EXPECT_EQ(rows(kmdata::Access_STCITEM(ctx)), 0);
    EXPECT_EQ(rows(kmdata::Access_STCISUB(ctx)), 0);
    EXPECT_EQ(rows(kmdata::Access_STC_HDR(ctx)), 0);

    // Goods received raise the quantity; the last cost at the document's rate is set by its OK.
    const rt::Decimal sai = reserve("SAI");
    selectHeader(sai);
    // The rate is stored in the header before the line is added, and the same rate is passed to
    // updateLastCosts later.
    kmdata::STC_HDR_RECORD(ctx).EX_RATE = dec("2");
    ASSERT_TRUE(kmdata::Access_STC_HDR(ctx).update().ok());
    const QString cost = plain(readProduct("P1").COST_LAST.value());
    addLine(sai, "P1", "5", "2.5");
    ASSERT_TRUE(fetchLine(sai, 1));
    EXPECT_EQ(kmdata::STCITEM_RECORD(ctx).SYSTEM1.str(), "I");
    EXPECT_EQ(onHand("P1"), "15");
    // Saving the line moved 5 pieces in but must not touch the last cost. That is a separate step,
    // so a document that never gets its OK leaves the cost alone.
    EXPECT_EQ(plain(readProduct("P1").COST_LAST.value()), cost);
    // The line's price of 2.5 at a rate of 2 gives a last cost of 5 in the base currency.
    ASSERT_TRUE(updateLastCosts(ctx, sai, dec("2")).ok());
    EXPECT_EQ(plain(readProduct("P1").COST_LAST.value()), "5");

    // One change and the quantities expected after it. The figures are cumulative, because each
    // step starts from what the one before it left, so the steps cannot be reordered or run alone.
    struct Step {
        const char *what;
        std::function<void()> act;
        const char *p1;
        const char *p2;
    };
    // Declared outside the table because the first step fills it and later steps use it through
    // their reference captures.
    rt::Decimal order;
    // The table starts at P1 15 and P2 10. The delivery of 5 gives 10, its cut to 3 gives 12,
    // moving the goods line takes 5 from P1 (7) and adds 5 to P2 (15), deleting the delivery
    // returns 3 (10), and deleting the goods line takes P2 back to 10.
    const Step steps[] = {
        { "a delivery line of 5",
            [&] {
                order = reserve("SEO");
                addLine(order, "P1", "5");
            },
            "10", "10" },
        { "its quantity 5 to 3", [&] { changeLine(order, 1, "P1", "3"); }, "12", "10" },
        { "the goods line moved to P2", [&] { changeLine(sai, 1, "P2", "5"); }, "7", "15" },
        { "the delivery order deleted",
            [&] {
                // The deletion works on the current header, and the steps before it have made the
                // goods received document's rows current, so the order must be fetched again.
                selectHeader(order);
                ASSERT_TRUE(deleteStockDocument(ctx).ok());
            },
            "10", "15" },
        { "the goods line deleted",
            [&] {
                ASSERT_TRUE(fetchLine(sai, 1));
                ASSERT_TRUE(deleteStockLine(ctx).ok());
            },
            "10", "10" },
    };
    for (const Step &s : steps) {
        s.act();
        EXPECT_EQ(onHand("P1"), s.p1) << s.what;
        EXPECT_EQ(onHand("P2"), s.p2) << s.what;
    }
}

// The POSTED flag of the header alone blocks the deletion. The refusal has to come before any
// stock is returned: on hand stays at 6, which is 10 less the line of 4, and the line is still
// stored.
TEST_F(StockDocuments, APostedDocumentIsNeitherDeletedNorMoved)
{
    product("P1", "10");
    const rt::Decimal seo = reserve("SEO");
    addLine(seo, "P1", "4");
    selectHeader(seo);
    kmdata::STC_HDR_RECORD(ctx).POSTED = "Y";
    ASSERT_TRUE(kmdata::Access_STC_HDR(ctx).update().ok());
    const StockResult r = deleteStockDocument(ctx);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.message, "Posted transaction. No deletion is allowed. | ");
    EXPECT_EQ(onHand("P1"), "6");
    EXPECT_EQ(rows(kmdata::Access_STCITEM(ctx)), 1);
}

// Three delivery lines of 1 take P1 from 0 to -3, so going below zero is accepted here. The links
// then show which rows a deletion takes along and which it must leave.
TEST_F(StockDocuments, DeletingADocumentOrLineTakesItsLinksAndDescriptions)
{
    product("P1", "0");
    const rt::Decimal a = reserve("SEO");
    addLine(a, "P1", "1", "1", "one");
    addLine(a, "P1", "1", "1", "two");
    const rt::Decimal b = reserve("SEO");
    addLine(b, "P1", "1");
    abc::FileManager &links = kmdata::Access_STDOLNK(ctx);
    auto &lnk = kmdata::STDOLNK_RECORD(ctx);
    // The four links differ on purpose: two of type 1 for lines of document a, one of type 2 for
    // the same document, and one of type 1 for document b. Each deletion below must pick by
    // serial, line number and type together.
    for (const auto &[tran, num, type] :
        { std::tuple { a, 1, 1 }, std::tuple { a, 2, 1 }, std::tuple { a, 3, 2 }, std::tuple { b, 1, 1 } }) {
        links.clearBuffer();
        lnk.TRAN_NO1 = tran;
        lnk.NUM1 = std::int16_t(num);
        lnk.TYPE1 = std::int16_t(type);
        ASSERT_TRUE(links.insert().ok());
    }
    ASSERT_TRUE(fetchLine(a, 2));
    // Deletes the line that fetchLine has just made current, with its description and its link,
    // which takes the four links to three.
    ASSERT_TRUE(deleteStockLine(ctx).ok());
    EXPECT_EQ(memoOf(a, 2), "<none>");
    EXPECT_EQ(rows(links), 3);
    selectHeader(a);
    ASSERT_TRUE(deleteStockDocument(ctx).ok());
    // Only the document's own links of type 1 go.
    EXPECT_EQ(rows(links), 2);
    // The remaining description belongs to document b, whose line was added with an empty memo and
    // still got its row.
    EXPECT_EQ(rows(kmdata::Access_STCISUB(ctx)), 1);
    // Both lines of document a have given their quantity back, so only b's single piece is still
    // out.
    EXPECT_EQ(onHand("P1"), "-1");
}

// Lines are keyed by number, so swapping two of them needs a spare number for a moment. The test
// puts a real line on 999 to show that the swap finds another spare and loses neither the line nor
// its description.
TEST_F(StockDocuments, MovingALineSwapsNumbersAndDescriptionsEvenBeside999)
{
    product("P1", "0");
    product("P2", "0");
    const rt::Decimal doc = reserve("SEO");
    addLine(doc, "P1", "1", "1", "first");
    addLine(doc, "P2", "2", "1", "second");
    // A real line numbered 999 is never taken for the spare number.
    abc::FileManager &lines = kmdata::Access_STCITEM(ctx);
    ASSERT_TRUE(fetchLine(doc, 2));
    kmdata::STCITEM_RECORD(ctx).NUM = 999;
    ASSERT_TRUE(lines.update().ok());
    abc::FileManager &memos = kmdata::Access_STCISUB(ctx);
    // The description row has its own copy of the line number, so it must be renumbered by hand as
    // well. Otherwise the swap would find no description under 999.
    memos.clearBuffer();
    kmdata::STCISUB_RECORD(ctx).TRAN_NO = doc;
    kmdata::STCISUB_RECORD(ctx).NUM = 2;
    ASSERT_TRUE(memos.fetch("TRAN_NO_KEY").ok());
    kmdata::STCISUB_RECORD(ctx).NUM = 999;
    ASSERT_TRUE(memos.update().ok());

    ASSERT_TRUE(swapStockLines(ctx, doc, 999, 1, true).ok());
    ASSERT_TRUE(fetchLine(doc, 1));
    EXPECT_EQ(kmdata::STCITEM_RECORD(ctx).PROD_CODE.str(), "P2");
    ASSERT_TRUE(fetchLine(doc, 999));
    EXPECT_EQ(kmdata::STCITEM_RECORD(ctx).PROD_CODE.str(), "P1");
    EXPECT_EQ(memoOf(doc, 1), "second");
    EXPECT_EQ(memoOf(doc, 999), "first");
    // Two rows after the swap mean that nothing was left behind under the spare number.
    EXPECT_EQ(rows(lines), 2);
    // A move changes no quantity.
    EXPECT_EQ(onHand("P1"), "-1");
    EXPECT_EQ(onHand("P2"), "-2");
    // A missing neighbour rolls the move back with its message.
    const StockResult r = swapStockLines(ctx, doc, 1, 5, false);
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.message.startsWith("Unable to move item down.|Error: "));
    ASSERT_TRUE(fetchLine(doc, 1));
    EXPECT_EQ(kmdata::STCITEM_RECORD(ctx).PROD_CODE.str(), "P2");
}

// Each code counts on its own: two delivery orders take DO000001 and DO000002, and the first goods
// received still starts at GR000001. With AUTO off, the number is a blank, "New" and the
// document's serial, which stays unique because the serial is.
TEST_F(StockDocuments, DocumentsAreNumberedFromTheirSeriesOrGetAPlaceholder)
{
    const rt::Decimal first = reserve("SEO");
    const rt::Decimal second = reserve("SEO");
    EXPECT_EQ(docNo(first), "DO000001");
    EXPECT_EQ(docNo(second), "DO000002");
    EXPECT_EQ(docNo(reserve("SAI")), "GR000001");
    series("SAI", "N");
    bool manual = false;
    const rt::Decimal placeholder = reserve("SAI", &manual);
    EXPECT_TRUE(manual);
    EXPECT_EQ(docNo(placeholder), QStringLiteral(" New") + placeholder.toString(0));
    // A second placeholder never meets the first under the unique key.
    EXPECT_NE(reserve("SAI", &manual), placeholder);
}

// Runs two worker processes against the same series to show that taking a number and storing the
// header cannot interleave. If both read the same last number, either the unique key would refuse
// one of them or the set below would come out smaller than 24.
TEST_F(StockDocuments, TwoProcessesNumberingAtOnceNeverShareANumber)
{
    constexpr int perProcess = 12;
    QProcess first, second;
    const QStringList args { QStringLiteral("SEO"), QString::number(perProcess) };
    // The workers' error output is passed through to the test's own, so a failing worker explains
    // itself in the log instead of only returning a code.
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(QStringLiteral(KM_STOCK_WORKER), args);
    second.start(QStringLiteral(KM_STOCK_WORKER), args);
    // waitForFinished also returns false for a process that has already ended, so a worker that
    // finished early is accepted through its state.
    ASSERT_TRUE(first.waitForFinished(-1) || first.state() == QProcess::NotRunning);
    ASSERT_TRUE(second.waitForFinished(-1) || second.state() == QProcess::NotRunning);
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(second.exitCode(), 0);
    abc::FileManager &headers = kmdata::Access_STC_HDR(ctx);
    // A set drops duplicates, so its size is compared with the row count: 24 headers must give 24
    // different numbers, and the last of them must be DO000024.
    std::set<QString> numbers;
    headers.set(0);
    while (headers.next().ok())
        numbers.insert(rt::clip(kmdata::STC_HDR_RECORD(ctx).DOC_NO.str()));
    EXPECT_EQ(rows(headers), 2 * perProcess);
    EXPECT_EQ(numbers.size(), std::size_t(2 * perProcess));
    EXPECT_TRUE(numbers.count(QStringLiteral("DO000024")));
}

// The price of a sale starts from the level's own price and is replaced by a tier once the
// quantity is above the tier's. The price of goods received is the last cost, whatever the level
// or quantity.
TEST_F(StockDocuments, TheDefaultPriceFollowsLevelTiersAndCost)
{
    product("T1", "0", "", "3.5");
    CPRODUCTSTOCK stock(ctx);
    // Tiers of 10 and 50 at level 1: 9 and 8; level 2: 11 and 10.
    ASSERT_EQ(stock.SAVEPRICEBREAK("A", "T1", { dec("9"), dec("11"), 0, 0, 0 }, dec("10")), 0);
    ASSERT_EQ(stock.SAVEPRICEBREAK("B", "T1", { dec("8"), dec("10"), 0, 0, 0 }, dec("50")), 0);
    // Read after both tiers are saved, so the copy includes anything that saving them changed in
    // the product row.
    const kmdata::PRODUCT_Record t1 = readProduct("T1");
    struct Case {
        const char *code;
        int level;
        const char *qty;
        const char *price;
    };
    // A quantity of exactly 10 still pays 10, and the first tier's 9 starts at 11, so the
    // comparison is strict. Level 0 is priced like level 1, and level 2 starts from the second
    // price, 12. The SAI row would meet the 50 tier but still gives the cost of 3.5.
    const Case cases[] = {
        { "SEO", 0, "1", "10" },
        { "SEO", 1, "10", "10" },
        { "SEO", 1, "11", "9" },
        { "SEO", 1, "51", "8" },
        { "SEO", 2, "11", "11" },
        { "SEO", 2, "1", "12" },
        { "SAI", 1, "51", "3.5" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(plain(stockLinePrice(ctx, QString::fromLatin1(c.code), c.level, t1, dec(c.qty))), c.price)
            << c.code << " level " << c.level << " qty " << c.qty;
}

TEST_F(StockDocuments, TheDiscountedPriceAndTheAmountQuestion)
{
    // 10 less 33.333 percent is 6.6667, which rounds to 6.67. The next two cases fix the rounding
    // of halves away from zero: 0.125 becomes 0.13 and -0.125 becomes -0.13.
    EXPECT_EQ(discountedPrice(dec("10"), dec("33.333"), 2).toString(2), "6.67");
    EXPECT_EQ(discountedPrice(dec("0.125"), dec("0"), 2).toString(2), "0.13");
    EXPECT_EQ(discountedPrice(dec("-0.125"), dec("0"), 2).toString(2), "-0.13");
    // A place count of 7 is not taken literally: the result has two places, 1.23, and the rest is
    // zero.
    EXPECT_EQ(discountedPrice(dec("1.23456"), dec("0"), 7).toString(4), "1.2300");
    // The product is rounded before it is compared: 1.5 x 3.33 is 4.995, which becomes 5.00. So
    // 4.99 differs and 5.00 does not. A quantity of zero raises no question, whatever the amount.
    EXPECT_TRUE(amountDiffers(dec("1.5"), dec("3.33"), dec("4.99")));
    EXPECT_FALSE(amountDiffers(dec("1.5"), dec("3.33"), dec("5.00")));
    EXPECT_FALSE(amountDiffers(dec("0"), dec("3.33"), dec("4.99")));
    EXPECT_TRUE(amountQuestion(dec("1.5"), dec("3.33"), dec("4.99"))
                    .endsWith("|Amount = 4.99||Amount is not = quantity x price.|Do you want to change it?"));
}

TEST_F(StockDocuments, TheAccountAndProductTextsByDirection)
{
    // The check functions need only a record, so it is filled in memory and nothing is stored.
    // Each call changes just the fields that the next answer depends on.
    kmdata::COMPANY_Record com;
    com.ACC_CODE = "V1";
    com.DEBTOR_COM = "N";
    com.CREDITOR_COM = "Y";
    EXPECT_EQ(stockAccountProblem("SEO", com), "The account V1 is not a customer, cannot issue delivery note/order.");
    // The same account is fine for goods received because it is a vendor. The two flags are
    // checked by direction, not both at once.
    EXPECT_EQ(stockAccountProblem("SAI", com), "");
    com.DEBTOR_COM = "Y";
    com.CREDITOR_COM = "N";
    EXPECT_EQ(stockAccountProblem("SAI", com), "The account V1 is not a vendor, cannot do goods received.");
    EXPECT_EQ(stockAccountProblem("SXO", com), "");
    // At this point the account is a customer, so only the status can refuse it. This text carries
    // the code at its full field width with trailing blanks, unlike the customer and vendor texts,
    // so the spaces in the expected string matter.
    com.SYSTEM1 = "B";
    EXPECT_EQ(stockAccountProblem("SEO", com),
        "The account V1         is not active, no transaction is allow.|Status is Blacklisted");

    kmdata::PRODUCT_Record pro;
    // Status "C" stops sales only, so goods received of the product still pass, while "Y" stops
    // both directions.
    pro.PROD_CODE = "W1";
    pro.SYSTEM2 = "C";
    EXPECT_EQ(stockProductProblem("SEO", pro), "Cannot sell this product W1             |Product status is withhold.");
    EXPECT_EQ(stockProductProblem("SAI", pro), "");
    pro.SYSTEM2 = "Y";
    EXPECT_EQ(
        stockProductProblem("SAI", pro), "Cannot sell or purchase this product W1             |Status is inactive. ");

    // The rate rule compares the document's currency with the one set here. A rate of 1.5 is
    // refused for RM itself and accepted for USD.
    GV_CSYSTEM.KM.CURRENCY = "RM";
    EXPECT_EQ(stockRateProblem("RM", dec("1.5")), "For base currency RM, the exchange rate must be 1.");
    EXPECT_EQ(stockRateProblem("RM", dec("1")), "");
    EXPECT_EQ(stockRateProblem("USD", dec("1.5")), "");
    EXPECT_EQ(stockTransactionText("SAI", "Goods Receive Note"), "Goods Receive Note (stock in)");
    EXPECT_EQ(stockTransactionText("SXX", "Other"), "Other (stock out)");
}

TEST_F(StockDocuments, DuplicatingARangeCopiesIntoAnyCodeAndEnds)
{
    // The quantity starts at zero so that it shows the documents directly: three deliveries of 2
    // make -6, three copies make -12, and two copies turned into goods received bring it to -8.
    product("P1", "0");
    for (int i = 0; i < 3; ++i) {
        const rt::Decimal d = reserve("SEO");
        addLine(d, "P1", "2", "1", "memo");
    }
    EXPECT_EQ(onHand("P1"), "-6");
    // Into the same code: the new documents lie inside the range read, and it still ends.
    bool manual = false;
    QString picture;
    // The copies' first number is asked for beforehand, as the caller must supply it. After three
    // orders it is DO000004.
    const QString next = nextStockDocumentNumber(ctx, "SEO", manual, picture);
    EXPECT_EQ(next, "DO000004");
    // The range runs to DO999999, so the copies DO000004 to DO000006 fall inside it. Exactly three
    // copied shows that the run does not go on to copy its own copies. The copies are dated one
    // day after the originals.
    DuplicateResult r = duplicateStockDocuments(ctx, "SEO", "DO000001", "DO999999", "SEO", next, today + 1);
    EXPECT_EQ(r.error, 0) << r.message.toStdString();
    EXPECT_EQ(r.copied, 3);
    EXPECT_EQ(rows(kmdata::Access_STC_HDR(ctx)), 6);
    EXPECT_EQ(onHand("P1"), "-12");
    // The sales category S100 is not in the chart: the copy keeps the line's own (blank) one.
    ASSERT_TRUE(fetchLine(rt::Decimal(4), 1));
    EXPECT_EQ(kmdata::STCITEM_RECORD(ctx).GLED_CODE.str(), "");
    // Into the goods received: quantities come back in, the purchase category is taken.
    category("P200");
    // Now only P200 is in the chart, so it can be taken as the purchase category. The direction is
    // worked out again for the target code: the source lines are "O" and the copies are "I".
    r = duplicateStockDocuments(ctx, "SEO", "DO000001", "DO000002", "SAI", "GR000001", today);
    EXPECT_EQ(r.copied, 2);
    EXPECT_EQ(onHand("P1"), "-8");
    // The serials run on across codes: 1 to 3 are the originals, 4 to 6 the first copies, and 7
    // and 8 these two. Serial 8 is therefore the second receipt and carries the number after the
    // one passed in.
    EXPECT_EQ(docNo(rt::Decimal(8)), "GR000002");
    ASSERT_TRUE(fetchLine(rt::Decimal(8), 1));
    EXPECT_EQ(kmdata::STCITEM_RECORD(ctx).GLED_CODE.str(), "P200");
    EXPECT_EQ(kmdata::STCITEM_RECORD(ctx).SYSTEM1.str(), "I");
    EXPECT_EQ(memoOf(rt::Decimal(8), 1), "memo");
    // An empty range copies nothing.
    r = duplicateStockDocuments(ctx, "SEO", "X1", "X9", "SAI", "GR000009", today);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.copied, 0);
    // A manual target series is refused for more than one document before anything is written.
    series("SAI", "N");
    // One typed number cannot serve two documents, so the run must stop before the first copy. The
    // header count stays at 8, which is 3 + 3 + 2.
    r = duplicateStockDocuments(ctx, "SEO", "DO000001", "DO000002", "SAI", "M1", today);
    EXPECT_NE(r.error, 0);
    EXPECT_EQ(rows(kmdata::Access_STC_HDR(ctx)), 8);
}

TEST_F(StockDocuments, TheViewEntryIsNotDefined)
{
    // The response is set to completed first, so finding it cancelled afterwards shows that the
    // call itself set it.
    window.GLOBALRESPONSE() = ui::RequestCompleted;
    VIEWINVENTORYTRAN(window);
    EXPECT_EQ(window.GLOBALRESPONSE(), ui::RequestCancelled);
    // Stops here if no box came up, because taking the last entry of an empty list is not allowed.
    ASSERT_FALSE(boxes.shown().isEmpty());
    EXPECT_EQ(boxes.shown().last().text, "The Procedure ViewInventoryTran has not been defined.");
}

} // namespace

namespace
{

// Fixture for tests that work through the windows. A handler registered with windows.on acts as
// the user of the window that opens under that name, and handlers nest as the windows do. Tests
// finish by checking that none is pending, because a window that never opened would otherwise skip
// its checks unnoticed.
class StockDocumentWindows : public StockDocuments
{
protected:
    void SetUp() override
    {
        StockDocuments::SetUp();
        // The windows ask for these rights before they act. Tests on the plain StockDocuments
        // fixture run without them and meet the refusal.
        for (int right : { 4421, 4422, 4423, 4424, 4425 })
            grant(clerkOid, right, QStringLiteral("Yes"), QStringLiteral("Stock %1").arg(right));
        // P1 starts with 10 on hand and a last cost of 2, the base for the quantities traced in
        // the window tests.
        product("P1", "10", "", "2");
        // The products' income categories, which the line form checks at OK.
        category("S100");
        category("P200");
        // C1 is only a customer and V1 only a vendor, so each of them is also the wrong account
        // for the opposite direction.
        account("C1", "Y", "N");
        account("V1", "N", "Y");
    }

    // A new document of the list's code: the account, one line of the product, then OK or Cancel.
    void enter(ui::WindowManager &list, const char *account, const char *qty, const char *price, bool ok,
        QString *shownOnHand = nullptr)
    {
        // Registered before Insert is pressed at the end, since that press runs the whole form
        // before it returns. This is also why the handlers can capture the arguments by reference.
        windows.on("UpdateStockMovement", [&](ui::WindowManager &form) {
            EXPECT_TRUE(form.setFieldText("ACC_CODE", QString::fromLatin1(account)));
            windows.on("UpdateSTockItem", [&](ui::WindowManager &line) {
                EXPECT_TRUE(line.setFieldText("PROD_CODE", "P1"));
                EXPECT_TRUE(line.setFieldText("QNTY", QString::fromLatin1(qty)));
                // DISC takes the price before discount; PRICE is what remains after the discount
                // rate. Without a price, the line keeps the default that the product proposed.
                if (price) {
                    EXPECT_TRUE(line.setFieldText("DISC", QString::fromLatin1(price)));
                }
                // The amount must be filled before OK, otherwise the form asks whether to change
                // an amount that is not quantity times price.
                EXPECT_TRUE(line.press("CalculateAmount"));
                EXPECT_TRUE(line.press("OK"));
            });
            EXPECT_TRUE(form.press("LineInsert"));
            auto *lines = form.window()->findChild<QTreeWidget *>("Lines");
            EXPECT_EQ(lines->topLevelItemCount(), 1);
            // Read while the form is still open, which shows whether the line has already moved
            // stock before OK or Cancel.
            if (shownOnHand)
                *shownOnHand = onHand("P1");
            EXPECT_TRUE(form.press(ok ? "OK" : "Cancel"));
        });
        ASSERT_TRUE(list.press("Insert"));
    }

    // Goods received from V1, stored, and the list of their code with that document highlighted.
    rt::Decimal goodsReceived()
    {
        // Returned without lines, so that each test adds its own before the list is opened.
        const rt::Decimal sai = reserve("SAI");
        selectHeader(sai);
        kmdata::STC_HDR_RECORD(ctx).ACC_CODE = "V1";
        EXPECT_TRUE(kmdata::Access_STC_HDR(ctx).update().ok());
        return sai;
    }
    // Opens the list on goods received and highlights the only row, since Change, Duplicate and
    // Delete work on the highlighted document. It expects exactly one SAI document to be on file,
    // so goodsReceived has to be called first.
    std::unique_ptr<ui::WindowManager> goodsReceivedList()
    {
        auto list = makeBrowseStockMovement(window);
        EXPECT_TRUE(list->open());
        auto *codes = list->window()->findChild<QComboBox *>("SRC_DESC");
        // The combo box holds the code as data and shows the description, so the code is turned
        // into the text that a user would choose.
        EXPECT_TRUE(list->setFieldText("SRC_DESC", codes->itemText(codes->findData("SAI"))));
        auto *browse = list->window()->findChild<QTableView *>("List");
        EXPECT_EQ(browse->model()->rowCount(), 1);
        browse->setCurrentIndex(browse->model()->index(0, 0));
        return list;
    }
};

TEST_F(StockDocumentWindows, DeliveryOrdersAndGoodsReceivedMoveStockFromTheWindows)
{
    auto list = makeBrowseStockMovement(window);
    ASSERT_TRUE(list->open());
    EXPECT_EQ(list->title(), "Inventory Transaction");
    auto *codes = list->window()->findChild<QComboBox *>("SRC_DESC");
    ASSERT_NE(codes, nullptr);
    // The list opens on delivery orders, which is why the first entries below need no change of
    // code. SPO is not among the codes offered here.
    EXPECT_EQ(codes->currentData().toString(), "SEO");
    EXPECT_EQ(codes->findData("SPO"), -1);
    EXPECT_GE(codes->findData("SAI"), 0);

    // A delivery order abandoned: its line moved nothing while it was open, nor after.
    QString whileOpen;
    enter(*list, "C1", "3", nullptr, false, &whileOpen);
    // Still 10 with the line already in the form: the form keeps a draft and moves the stock at
    // OK. The header reserved for the new document must go again on Cancel, so no row remains.
    EXPECT_EQ(whileOpen, "10");
    EXPECT_EQ(onHand("P1"), "10");
    EXPECT_EQ(rows(kmdata::Access_STC_HDR(ctx)), 0);

    // A vendor on a delivery order keeps the form open on the account.
    windows.on("UpdateStockMovement", [&](ui::WindowManager &form) {
        EXPECT_TRUE(form.setFieldText("ACC_CODE", "V1"));
        EXPECT_TRUE(form.press("Cancel"));
    });
    ASSERT_TRUE(list->press("Insert"));
    EXPECT_EQ(boxes.shown().last().text, "The account V1 is not a customer, cannot issue delivery note/order.");

    // A delivery order saved.
    enter(*list, "C1", "3", nullptr, true);
    // From 10 to 7 at OK, and the new order appears in the open list without reopening it.
    EXPECT_EQ(onHand("P1"), "7");
    auto *browse = list->window()->findChild<QTableView *>("List");
    ASSERT_NE(browse, nullptr);
    EXPECT_EQ(browse->model()->rowCount(), 1);

    // Goods received into the list of their code raise it and set the last cost.
    ASSERT_TRUE(list->setFieldText("SRC_DESC", codes->itemText(codes->findData("SAI"))));
    // The list shows one code at a time, so the stored delivery order disappears here. The receipt
    // then takes on hand from 7 to 12 and the last cost from 2 to its price of 4.
    EXPECT_EQ(browse->model()->rowCount(), 0);
    enter(*list, "V1", "5", "4", true);
    EXPECT_EQ(onHand("P1"), "12");
    EXPECT_EQ(plain(readProduct("P1").COST_LAST.value()), "4");
    EXPECT_EQ(browse->model()->rowCount(), 1);
    abc::FileManager &headers = kmdata::Access_STC_HDR(ctx);
    headers.set(0);
    QStringList kinds;
    while (headers.next().ok())
        kinds << rt::clip(kmdata::STC_HDR_RECORD(ctx).SRC_MODULE.str())
                + rt::clip(kmdata::STC_HDR_RECORD(ctx).DOC_NO.str());
    // Two delivery orders were given up before this one, yet the saved one is DO000001, so a
    // cancelled document uses up no number.
    EXPECT_EQ(kinds, QStringList({ "SEODO000001", "SAIGR000001" }));

    // The print choices hand the document to the second reports library, both outputs in turn.
    QList<std::int16_t> reports;
    // Stands in for the reports library under its name and records what it is asked to do. Each
    // print choice must pass the highlighted document's number and code.
    registerLibraryDispatcher("kmrptb", [&](const QString &doc, const QString &code, std::int16_t command) {
        EXPECT_EQ(rt::clip(doc), "GR000001");
        EXPECT_EQ(rt::clip(code), "SAI");
        reports << command;
    });
    windows.on("PrintMenu", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "Print");
        EXPECT_TRUE(w.press("DOGRN"));
        EXPECT_TRUE(w.press("INVENTORYTRANSHIPLABEL"));
        EXPECT_TRUE(w.press("Close"));
    });
    browse->setCurrentIndex(browse->model()->index(0, 0));
    ASSERT_TRUE(list->press("Print"));
    registerLibraryDispatcher("kmrptb", {});
    EXPECT_EQ(reports, QList<std::int16_t>({ 109, 116 }));
    // Without the reports library the choice says it is not available, never nothing.
    const int shown = boxes.count();
    windows.on("PrintMenu", [](ui::WindowManager &w) {
        EXPECT_TRUE(w.press("DOGRN"));
        EXPECT_TRUE(w.press("Close"));
    });
    ASSERT_TRUE(list->press("Print"));
    ASSERT_EQ(boxes.count(), shown + 1);
    EXPECT_TRUE(boxes.shown().last().text.contains("not available")) << boxes.shown().last().text.toStdString();

    // The goods received duplicated into the same code: a second note numbered next.
    windows.on("DuplicateInventoryRec", [](ui::WindowManager &w) {
        // The target starts as the source.
        auto *target = w.window()->findChild<QComboBox *>("TO_SRC_DESC");
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->currentData().toString(), "SAI");
        EXPECT_EQ(w.fieldText("INV_NO"), "GR000002");
        EXPECT_TRUE(w.press("OK"));
    });
    ASSERT_TRUE(list->press("Duplicate"));
    EXPECT_EQ(boxes.shown().last().text, "Generation done.| Press OK button to continue.");
    // The copy brings in another 5, from 12 to 17, and both receipts are in the list.
    EXPECT_EQ(onHand("P1"), "17");
    EXPECT_EQ(browse->model()->rowCount(), 2);

    // Deleting the delivery order from its list gives its quantity back.
    ASSERT_TRUE(list->setFieldText("SRC_DESC", codes->itemText(codes->findData("SEO"))));
    browse->setCurrentIndex(browse->model()->index(0, 0));
    // The answer is queued before Delete is pressed, because the confirmation comes up during the
    // press.
    boxes.answer(rt::Button::Yes);
    ASSERT_TRUE(list->press("Delete"));
    // The deleted order returns its 3, so 17 becomes 20.
    EXPECT_EQ(onHand("P1"), "20");
    EXPECT_EQ(browse->model()->rowCount(), 0);
    EXPECT_EQ(windows.pending(), 0);
}

} // namespace

namespace
{

// Uses the plain fixture because its clerk has none of the stock rights. Insert is refused for the
// right; Change and Delete then get their rights and are refused for the posting instead. Header
// count and on hand, 8 after the line of 2, stay the same throughout.
TEST_F(StockDocuments, ARefusedRightOrAPostedDocumentChangesNothing)
{
    product("P1", "10");
    const rt::Decimal doc = reserve("SEO");
    addLine(doc, "P1", "2");
    selectHeader(doc);
    kmdata::STC_HDR_RECORD(ctx).POSTED = "Y";
    ASSERT_TRUE(kmdata::Access_STC_HDR(ctx).update().ok());

    auto list = makeBrowseStockMovement(window);
    ASSERT_TRUE(list->open());
    ASSERT_TRUE(list->press("Insert"));
    EXPECT_EQ(boxes.shown().last().text, noAccessText());
    EXPECT_EQ(rows(kmdata::Access_STC_HDR(ctx)), 1);

    // Granted while the list is open, so the right is looked up at the press and not when the
    // window opens.
    grant(clerkOid, 4422, QStringLiteral("Yes"), QStringLiteral("Stock change"));
    grant(clerkOid, 4423, QStringLiteral("Yes"), QStringLiteral("Stock delete"));
    auto *browse = list->window()->findChild<QTableView *>("List");
    ASSERT_EQ(browse->model()->rowCount(), 1);
    browse->setCurrentIndex(browse->model()->index(0, 0));
    ASSERT_TRUE(list->press("Change"));
    EXPECT_EQ(boxes.shown().last().text, "Posted transaction. No changes is allowed. | ");
    ASSERT_TRUE(list->press("Delete"));
    EXPECT_EQ(boxes.shown().last().text, "Posted transaction. No deletion is allowed. | ");
    EXPECT_EQ(rows(kmdata::Access_STC_HDR(ctx)), 1);
    EXPECT_EQ(onHand("P1"), "8");
}

} // namespace

namespace
{

// Takes one stored order through insert, change, move and delete in a single session of the form.
// The stored line of 3 is replaced by a line of 2, so on hand goes from 7 to 8 at OK, and no step
// in between shows.
TEST_F(StockDocumentWindows, ChangingADocumentChangesMovesAndDeletesItsLines)
{
    auto list = makeBrowseStockMovement(window);
    ASSERT_TRUE(list->open());
    enter(*list, "C1", "3", nullptr, true);
    EXPECT_EQ(onHand("P1"), "7");
    auto *browse = list->window()->findChild<QTableView *>("List");
    browse->setCurrentIndex(browse->model()->index(0, 0));
    QStringList quantities;
    windows.on("UpdateStockMovement", [&](ui::WindowManager &form) {
        EXPECT_EQ(form.title(), "Changing a Delivery Order Record");
        EXPECT_EQ(form.fieldText("COMPANYNAME"), "Account C1");
        auto *lines = form.window()->findChild<QTreeWidget *>("Lines");
        windows.on("UpdateSTockItem", [&](ui::WindowManager &line) {
            EXPECT_TRUE(line.setFieldText("PROD_CODE", "P1"));
            EXPECT_TRUE(line.setFieldText("QNTY", "2"));
            EXPECT_TRUE(line.press("CalculateAmount"));
            EXPECT_TRUE(line.press("OK"));
        });
        EXPECT_TRUE(form.press("LineInsert"));
        // The lines move stock at OK, not before.
        EXPECT_EQ(onHand("P1"), "7");
        // The line buttons work on the highlighted row, so it is set before each of them. The same
        // window name is registered again because this second opening has to behave differently.
        lines->setCurrentItem(lines->topLevelItem(0));
        windows.on("UpdateSTockItem", [&](ui::WindowManager &line) {
            EXPECT_EQ(line.title(), "Record Will Be Changed");
            EXPECT_TRUE(line.setFieldText("QNTY", "1"));
            EXPECT_TRUE(line.press("CalculateAmount"));
            EXPECT_TRUE(line.press("OK"));
        });
        EXPECT_TRUE(form.press("LineChange"));
        EXPECT_EQ(onHand("P1"), "7");
        lines->setCurrentItem(lines->topLevelItem(1));
        EXPECT_TRUE(form.press("Up"));
        // Read after Up: the new line of 2 is now first and the changed line of 1 second. Row 1,
        // deleted next, is therefore the line that was stored originally.
        for (int i = 0; i < lines->topLevelItemCount(); ++i)
            quantities << lines->topLevelItem(i)->text(3).trimmed();
        lines->setCurrentItem(lines->topLevelItem(1));
        boxes.answer(rt::Button::Yes);
        EXPECT_TRUE(form.press("LineDelete"));
        EXPECT_EQ(lines->topLevelItemCount(), 1);
        // Esc does not cancel the change.
        QTest::keyClick(form.window()->findChild<QLineEdit *>("ACC_CODE"), Qt::Key_Escape);
        EXPECT_EQ(boxes.shown().last().text, "Use Cancel button to cancel operation.");
        EXPECT_TRUE(form.isOpen());
        EXPECT_TRUE(form.press("OK"));
    });
    ASSERT_TRUE(list->press("Change"));
    EXPECT_EQ(quantities, QStringList({ "2", "1" }));
    // The stored delivery of 3 is undone and the remaining line of 2 applied: 7 + 3 - 2 = 8.
    EXPECT_EQ(onHand("P1"), "8");
    EXPECT_EQ(rows(kmdata::Access_STCITEM(ctx)), 1);
    EXPECT_EQ(windows.pending(), 0);
}

// The lines stay in the form until OK: while it is open nothing of them is stored and nothing
// moves, and Cancel leaves goods received as they were stored, with the quantities on hand and the
// last cost. Open for change, the document is in use: a second window (a session of its own, as
// another workstation's) cannot open it.
TEST_F(StockDocumentWindows, CancelLeavesChangedGoodsReceivedAsStoredAndInUseMeanwhile)
{
    product("P2", "0", "", "3");
    const rt::Decimal sai = goodsReceived();
    addLine(sai, "P1", "4", "2", "first");
    addLine(sai, "P2", "1", "3", "second");
    // Takes the document's header, lines and descriptions as text, so that one comparison catches
    // any changed field. It is a function because it is called before, during and after the
    // change.
    const auto stored = [&] {
        const store::Value serial(sai.toLongLong());
        return testsupport::documentRows(kmdata::Access_STC_HDR(ctx), "TRAN_NO_KEY", serial)
            + testsupport::documentRows(kmdata::Access_STCITEM(ctx), "TRAN_NO_KEY", serial)
            + testsupport::documentRows(kmdata::Access_STCISUB(ctx), "TRAN_NO_KEY", serial);
    };
    // The quantities of both products and the last cost of P1 in one text, so that they are
    // compared together. Here it stands for 14, 1 and 2.
    const auto products = [&] {
        return QString(onHand("P1") + u'/' + onHand("P2") + u'/' + plain(readProduct("P1").COST_LAST.value()));
    };
    const QStringList before = stored();
    const QString figures = products();
    auto list = goodsReceivedList();
    auto *codes = list->window()->findChild<QComboBox *>("SRC_DESC");
    windows.on("UpdateStockMovement", [&](ui::WindowManager &form) {
        auto *lines = form.window()->findChild<QTreeWidget *>("Lines");
        lines->setCurrentItem(lines->topLevelItem(0));
        windows.on("UpdateSTockItem", [&](ui::WindowManager &line) {
            EXPECT_TRUE(line.setFieldText("QNTY", "8"));
            EXPECT_TRUE(line.setFieldText("DISC", "9"));
            EXPECT_TRUE(line.press("CalculateAmount"));
            EXPECT_TRUE(line.press("OK"));
        });
        // The first line becomes 8 and moves down, so P2's line of 1 comes first and is the one
        // deleted. The new line of 2 for P2 goes to the end, which leaves "P1 8" and "P2 2".
        EXPECT_TRUE(form.press("LineChange"));
        EXPECT_TRUE(form.press("Down"));
        lines->setCurrentItem(lines->topLevelItem(0));
        boxes.answer(rt::Button::Yes);
        EXPECT_TRUE(form.press("LineDelete"));
        windows.on("UpdateSTockItem", [&](ui::WindowManager &line) {
            EXPECT_TRUE(line.setFieldText("PROD_CODE", "P2"));
            EXPECT_TRUE(line.setFieldText("QNTY", "2"));
            EXPECT_TRUE(line.press("CalculateAmount"));
            EXPECT_TRUE(line.press("OK"));
        });
        EXPECT_TRUE(form.press("LineInsert"));
        QStringList listed;
        for (int i = 0; i < lines->topLevelItemCount(); ++i)
            listed << lines->topLevelItem(i)->text(1).trimmed() + u' ' + lines->topLevelItem(i)->text(3).trimmed();
        EXPECT_EQ(listed, QStringList({ "P1 8", "P2 2" }));
        // Changed, moved, deleted and inserted lines are all in the form now, and neither the
        // stored rows nor the products may show them.
        EXPECT_EQ(stored(), before);
        EXPECT_EQ(products(), figures);

        // Tries to change the same document from a second window. The extra step moves that
        // window's list to goods received, since it opens on another code. The in use text must be
        // the only one to come up.
        EXPECT_EQ(testsupport::changedElsewhere(boxes, windows, makeBrowseStockMovement,
                      [&](ui::WindowManager &other) {
                          other.setFieldText("SRC_DESC", codes->itemText(codes->findData("SAI")));
                      }),
            QStringList { inUseText() });
        EXPECT_TRUE(form.press("Cancel"));
    });
    ASSERT_TRUE(list->press("Change"));
    EXPECT_EQ(windows.pending(), 0);
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(products(), figures);
}

// Another workstation changed the stored lines while the form had the document open (its hold
// lost with a server restart): OK says so in plain words, keeps the form with the typed line and
// writes nothing; Cancel leaves the other's lines.
TEST_F(StockDocumentWindows, OkOfLinesChangedElsewhereSinceTheFormOpenedIsRefused)
{
    const rt::Decimal sai = goodsReceived();
    addLine(sai, "P1", "4", "2", "first");
    // Covers only the lines and their descriptions, because those are what the other workstation's
    // save touches here.
    const auto stored = [&] {
        const store::Value serial(sai.toLongLong());
        return testsupport::documentRows(kmdata::Access_STCITEM(ctx), "TRAN_NO_KEY", serial)
            + testsupport::documentRows(kmdata::Access_STCISUB(ctx), "TRAN_NO_KEY", serial);
    };
    auto list = goodsReceivedList();
    QStringList theirs;
    windows.on("UpdateStockMovement", [&](ui::WindowManager &form) {
        auto *lines = form.window()->findChild<QTreeWidget *>("Lines");
        lines->setCurrentItem(lines->topLevelItem(0));
        windows.on("UpdateSTockItem", [&](ui::WindowManager &line) {
            EXPECT_TRUE(line.setFieldText("QNTY", "9"));
            EXPECT_TRUE(line.press("CalculateAmount"));
            EXPECT_TRUE(line.press("OK"));
        });
        EXPECT_TRUE(form.press("LineChange"));
        // The other workstation's save of the same line.
        abc::FileManager &items = kmdata::Access_STCITEM(ctx);
        items.clearBuffer();
        kmdata::STCITEM_RECORD(ctx).TRAN_NO = sai;
        kmdata::STCITEM_RECORD(ctx).NUM = 1;
        ASSERT_TRUE(items.fetch("TRAN_NO_KEY").ok());
        // Written directly through the file, past the hold that the form has on the document. The
        // quantity 6 differs both from the 4 that the form read and from the 9 typed into it.
        kmdata::STCITEM_RECORD(ctx).QNTY = dec("6");
        ASSERT_TRUE(items.update().ok());
        // The reference is taken after the other save, since that is the state OK and Cancel must
        // both leave. The boxes are cleared so that the only text left is the one from OK.
        theirs = stored();
        boxes.clear();
        EXPECT_TRUE(form.press("OK"));
        EXPECT_TRUE(form.isOpen());
        ASSERT_EQ(boxes.texts(),
            QStringList { "The goods receive note GR000001 was changed by another user since it was opened.|Your "
                          "changes were not saved." });
        // The refusal must not throw away the user's work: the form still shows the 9, while the
        // store holds the other user's 6.
        EXPECT_EQ(lines->topLevelItem(0)->text(3).trimmed(), "9");
        EXPECT_EQ(stored(), theirs);
        EXPECT_TRUE(form.press("Cancel"));
    });
    ASSERT_TRUE(list->press("Change"));
    EXPECT_EQ(windows.pending(), 0);
    EXPECT_EQ(stored(), theirs);
}

} // namespace

namespace
{

// "Get SO Item" puts the sales order's lines into the delivery order's draft; the order's lines
// are marked delivered (the order complete, the committed quantities moved) only at OK, in its
// unit. Cancel writes nothing; an order open for change elsewhere is in use, nothing of it copied;
// an order line another workstation changed meanwhile refuses the OK in plain words.
TEST_F(StockDocumentWindows, GetSOItemDeliversTheSalesOrderOnlyAtOk)
{
    for (abc::FileManager *f : { &kmdata::Access_ORDER(ctx), &kmdata::Access_ORDITEM(ctx), &kmdata::Access_ORI_SUB(ctx) })
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*f).ok());
    // Called only to make P1 the current row, since the two settings below go into that buffer and
    // are then stored.
    readProduct("P1");
    kmdata::PRODUCT_RECORD(ctx).DEF_LOC = "MAIN";
    // The committed quantity matches the two order lines below: 4 ordered less 1 delivered, plus 3
    // not delivered at all, makes 6.
    kmdata::PRODUCT_RECORD(ctx).SYSTEM8 = dec("6");
    ASSERT_TRUE(kmdata::Access_PRODUCT(ctx).update().ok());
    const rt::Decimal seo = reserve("SEO");
    selectHeader(seo);
    kmdata::STC_HDR_RECORD(ctx).ACC_CODE = "C1";
    ASSERT_TRUE(kmdata::Access_STC_HDR(ctx).update().ok());
    addLine(seo, "P1", "1");
    abc::FileManager &orders = kmdata::Access_ORDER(ctx);
    auto &ord = kmdata::ORDER_RECORD(ctx);
    orders.clearBuffer();
    ord.SRC_MODULE = "ORD";
    ord.SALES_NO = "SO1";
    ord.ACC_CODE = "C1";
    ord.COMPLETE = "N";
    ord.POSTED = "N";
    ASSERT_TRUE(orders.insert().ok());
    // The order's serial is filled in by the insert, so it is read afterwards. The row position is
    // kept as well, for the hold that a second session takes later.
    const rt::Decimal order = ord.TRAN_NO.value();
    const store::RowId orderRow = orders.position();
    // The first line is partly delivered and the second not at all, so both ways of reaching a
    // full delivery are covered. QNTY_CUR is what is still open, 3 on each line.
    for (const auto &[num, qty, delivered] : { std::tuple(1, "4", "1"), std::tuple(2, "3", "0") }) {
        abc::FileManager &items = kmdata::Access_ORDITEM(ctx);
        auto &ori = kmdata::ORDITEM_RECORD(ctx);
        items.clearBuffer();
        ori.TRAN_NO = order;
        ori.NUM = std::int16_t(num);
        ori.PROD_CODE = "P1";
        ori.PRICE = dec("2");
        ori.QNTY = dec(qty);
        ori.QNTY_DEL = dec(delivered);
        ori.QNTY_CUR = dec(qty) - dec(delivered);
        ASSERT_TRUE(items.insert().ok());
    }
    // Puts order, delivery, on hand and committed quantity into one list, because the delivery
    // must change all of them together or none.
    const auto stored = [&] {
        const store::Value serial(order.toLongLong());
        const store::Value delivery(seo.toLongLong());
        return testsupport::documentRows(kmdata::Access_ORDER(ctx), "TRAN_NO_KEY", serial)
            + testsupport::documentRows(kmdata::Access_ORDITEM(ctx), "TRAN_NO_KEY", serial)
            + testsupport::documentRows(kmdata::Access_STC_HDR(ctx), "TRAN_NO_KEY", delivery)
            + testsupport::documentRows(kmdata::Access_STCITEM(ctx), "TRAN_NO_KEY", delivery)
            + QStringList { onHand("P1"), plain(readProduct("P1").SYSTEM8.value()) };
    };
    const QStringList before = stored();
    auto list = makeBrowseStockMovement(window);
    ASSERT_TRUE(list->open());
    auto *browse = list->window()->findChild<QTableView *>("List");
    ASSERT_EQ(browse->model()->rowCount(), 1);

    // Copied, then cancelled: the order's lines were delivered meanwhile.
    QStringList meanwhile;
    windows.on("UpdateStockMovement", [&](ui::WindowManager &form) {
        windows.on("GetSOItemforDO", [&](ui::WindowManager &picker) {
            EXPECT_TRUE(picker.press("CopyAll"));
            EXPECT_TRUE(picker.press("Close"));
        });
        EXPECT_TRUE(form.press("GetSOItem"));
        // The delivery's own line and the two copied from the order.
        EXPECT_EQ(form.window()->findChild<QTreeWidget *>("Lines")->topLevelItemCount(), 3);
        // Taken after the copy and before Cancel. Comparing only at the end would miss an order
        // that was written and then put back.
        meanwhile = stored();
        EXPECT_TRUE(form.press("Cancel"));
    });
    browse->setCurrentIndex(browse->model()->index(0, 0));
    ASSERT_TRUE(list->press("Change"));
    EXPECT_EQ(windows.pending(), 0);
    EXPECT_EQ(meanwhile, before);
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(boxes.count(), 0) << boxes.texts().join(u'\n').toStdString();

    // A new delivery order left with Cancel goes, and the order is as it was stored again.
    windows.on("UpdateStockMovement", [&](ui::WindowManager &form) {
        EXPECT_TRUE(form.setFieldText("ACC_CODE", "C1"));
        windows.on("GetSOItemforDO", [&](ui::WindowManager &picker) {
            EXPECT_TRUE(picker.press("CopyAll"));
            EXPECT_TRUE(picker.press("Close"));
        });
        EXPECT_TRUE(form.press("GetSOItem"));
        // A new document has no line of its own, so only the two copied ones are listed.
        EXPECT_EQ(form.window()->findChild<QTreeWidget *>("Lines")->topLevelItemCount(), 2);
        meanwhile = stored();
        EXPECT_TRUE(form.press("Cancel"));
    });
    ASSERT_TRUE(list->press("Insert"));
    EXPECT_EQ(windows.pending(), 0);
    EXPECT_EQ(meanwhile, before);
    EXPECT_EQ(stored(), before);
    // The header reserved for the new order is gone, and only the first delivery remains.
    EXPECT_EQ(rows(kmdata::Access_STC_HDR(ctx)), 1);

    // The order open for change on another workstation.
    ui::WindowContext elsewhere;
    // A second window context has its own session and its own file buffers, so the hold it takes
    // counts as another user's.
    abc::FileManager &theirs = kmdata::Access_ORDER(kmsys::records(elsewhere));
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(theirs).ok());
    DocumentHold held;
    ASSERT_TRUE(held.take(theirs, orderRow).ok());
    boxes.clear();
    windows.on("UpdateStockMovement", [&](ui::WindowManager &form) {
        windows.on("GetSOItemforDO", [&](ui::WindowManager &picker) {
            EXPECT_TRUE(picker.press("CopyAll"));
            EXPECT_TRUE(picker.press("Close"));
        });
        EXPECT_TRUE(form.press("GetSOItem"));
        meanwhile = stored();
        // OK is pressed although nothing could be copied. The delivery is then saved unchanged,
        // and the stored rows must still equal the first snapshot.
        EXPECT_TRUE(form.press("OK"));
    });
    browse->setCurrentIndex(browse->model()->index(0, 0));
    ASSERT_TRUE(list->press("Change"));
    EXPECT_EQ(windows.pending(), 0);
    EXPECT_EQ(boxes.texts(), QStringList { inUseText() });
    EXPECT_EQ(meanwhile, before);
    EXPECT_EQ(stored(), before);
    // Given back before the next part, as the order would otherwise still be in use and could not
    // be copied from.
    held.release();

    // Another workstation delivers part of an order line meanwhile: the OK is refused.
    const auto setDelivered = [&](int num, const char *delivered) {
        // Writes the delivered quantity directly into the order line, past the windows. It plays
        // the other workstation first and later puts the line back for the successful run.
        abc::FileManager &items = kmdata::Access_ORDITEM(ctx);
        items.clearBuffer();
        kmdata::ORDITEM_RECORD(ctx).TRAN_NO = order;
        kmdata::ORDITEM_RECORD(ctx).NUM = std::int16_t(num);
        ASSERT_TRUE(items.fetch("TRAN_NO_KEY").ok());
        kmdata::ORDITEM_RECORD(ctx).QNTY_DEL = dec(delivered);
        ASSERT_TRUE(items.update().ok());
    };
    const auto copyAll = [&](ui::WindowManager &form) {
        windows.on("GetSOItemforDO", [&](ui::WindowManager &picker) {
            EXPECT_TRUE(picker.press("CopyAll"));
            // Looked at after CopyAll and before Close, while nothing of the copy has been stored.
            // The figures in this window must therefore include the draft and not just the order
            // on file.
            auto *orderLines = picker.window()->findChild<QTreeWidget *>("OrderLines");
            // The lines the draft delivers show delivered.
            EXPECT_EQ(orderLines->topLevelItem(1)->text(5), "0.00");
            EXPECT_TRUE(picker.press("Close"));
        });
        EXPECT_TRUE(form.press("GetSOItem"));
        EXPECT_EQ(form.window()->findChild<QTreeWidget *>("Lines")->topLevelItemCount(), 3);
    };
    QStringList changed;
    boxes.clear();
    windows.on("UpdateStockMovement", [&](ui::WindowManager &form) {
        copyAll(form);
        // Comes between the copy and OK: the draft was built on 0 delivered, and the stored line
        // now says 1. Writing the draft would overwrite that delivery, so OK has to refuse.
        setDelivered(2, "1");
        changed = stored();
        EXPECT_TRUE(form.press("OK"));
        EXPECT_TRUE(form.isOpen());
        EXPECT_EQ(boxes.texts(),
            QStringList { "The sales order SO1 was changed by another user since its lines were copied into this "
                          "document.|Your changes were not saved." });
        EXPECT_EQ(stored(), changed);
        EXPECT_TRUE(form.press("Cancel"));
    });
    browse->setCurrentIndex(browse->model()->index(0, 0));
    ASSERT_TRUE(list->press("Change"));
    EXPECT_EQ(windows.pending(), 0);
    EXPECT_EQ(stored(), changed);

    // OK writes the lines and delivers the order.
    setDelivered(2, "0");
    boxes.clear();
    windows.on("UpdateStockMovement", [&](ui::WindowManager &form) {
        copyAll(form);
        EXPECT_TRUE(form.press("OK"));
        // The boxes are printed on failure, because a form that stays open here has normally shown
        // the reason in one of them.
        EXPECT_FALSE(form.isOpen()) << boxes.texts().join(u'/').toStdString();
    });
    browse->setCurrentIndex(browse->model()->index(0, 0));
    ASSERT_TRUE(list->press("Change"));
    EXPECT_EQ(windows.pending(), 0);
    EXPECT_EQ(rows(kmdata::Access_STCITEM(ctx)), 3);
    for (int num : { 1, 2 }) {
        abc::FileManager &items = kmdata::Access_ORDITEM(ctx);
        items.clearBuffer();
        kmdata::ORDITEM_RECORD(ctx).TRAN_NO = order;
        kmdata::ORDITEM_RECORD(ctx).NUM = std::int16_t(num);
        ASSERT_TRUE(items.fetch("TRAN_NO_KEY").ok());
        // Both lines end fully delivered, 4 of 4 and 3 of 3, which is what turns the order
        // complete below.
        EXPECT_EQ(kmdata::ORDITEM_RECORD(ctx).QNTY_DEL.value(), kmdata::ORDITEM_RECORD(ctx).QNTY.value()) << num;
    }
    orders.clearBuffer();
    ord.TRAN_NO = order;
    ASSERT_TRUE(orders.fetch("TRAN_NO_KEY").ok());
    EXPECT_EQ(rt::clip(ord.COMPLETE.str()), "Y");
}

// A goods receipt whose last costs cannot be written is not saved: its lines, the stock they move
// and its header stay as stored.
TEST_F(StockDocumentWindows, AGoodsReceiptWhoseLastCostsCannotBeWrittenIsNotSaved)
{
    const rt::Decimal sai = goodsReceived();
    selectHeader(sai);
    // The cost the line's price makes at this rate is past the last cost's 13 digits.
    abc::FileManager &currencies = kmdata::Access_CURRENCY(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(currencies).ok());
    currencies.clearBuffer();
    kmdata::CURRENCY_RECORD(ctx).CURRENCY = "USD";
    // The currency may already be on file in the installation, so it is inserted only when the
    // fetch finds nothing.
    if (!currencies.fetch("CURRENCY_KEY").ok())
        ASSERT_TRUE(currencies.insert().ok());
    selectHeader(sai);
    kmdata::STC_HDR_RECORD(ctx).CUR = "USD";
    // At this rate a price of 20000 becomes a cost of 1,999,999,998. The line itself can be stored
    // with that price, since saving a line does not write the last cost; the failure comes only
    // with the costs at OK.
    kmdata::STC_HDR_RECORD(ctx).EX_RATE = dec("99999.9999");
    ASSERT_TRUE(kmdata::Access_STC_HDR(ctx).update().ok());
    addLine(sai, "P1", "1", "20000");
    const auto stored = [&] {
        const store::Value serial(sai.toLongLong());
        // The product row is included because the stock moves in the same OK that fails on the
        // cost. All of it must be rolled back together.
        return testsupport::documentRows(kmdata::Access_STC_HDR(ctx), "TRAN_NO_KEY", serial)
            + testsupport::documentRows(kmdata::Access_STCITEM(ctx), "TRAN_NO_KEY", serial)
            + testsupport::documentRows(kmdata::Access_STCISUB(ctx), "TRAN_NO_KEY", serial)
            + testsupport::documentRows(kmdata::Access_PRODUCT(ctx), "PROD_CODE_KEY", QStringLiteral("P1"));
    };
    const QStringList before = stored();
    auto list = goodsReceivedList();
    windows.on("UpdateStockMovement", [&](ui::WindowManager &form) {
        auto *lines = form.window()->findChild<QTreeWidget *>("Lines");
        lines->setCurrentItem(lines->topLevelItem(0));
        windows.on("UpdateSTockItem", [&](ui::WindowManager &line) {
            EXPECT_TRUE(line.setFieldText("QNTY", "2"));
            EXPECT_TRUE(line.setFieldText("DISC", "20000"));
            EXPECT_TRUE(line.press("CalculateAmount"));
            EXPECT_TRUE(line.press("OK"));
        });
        EXPECT_TRUE(form.press("LineChange"));
        // Changes the header as well, so the comparison would also catch a header that was saved
        // although the costs failed.
        EXPECT_TRUE(form.setFieldText("REF_NO", "R1"));
        boxes.clear();
        EXPECT_TRUE(form.press("OK"));
        EXPECT_TRUE(form.isOpen());
        // One message and an open form: the failure is reported once, not once for each part of
        // the save.
        EXPECT_EQ(boxes.count(), 1) << boxes.texts().join(u'\n').toStdString();
        EXPECT_EQ(stored(), before);
        EXPECT_TRUE(form.press("Cancel"));
    });
    ASSERT_TRUE(list->press("Change"));
    EXPECT_EQ(windows.pending(), 0);
    EXPECT_EQ(stored(), before);
}

TEST_F(StockDocumentWindows, TheLineFormRefusesAWithheldProductAndFillsTheDefaults)
{
    // Status "C" is the withheld one, which stops sales. A delivery order is used for that reason.
    product("W1", "0", "C");
    auto list = makeBrowseStockMovement(window);
    ASSERT_TRUE(list->open());
    QStringList seen;
    windows.on("UpdateStockMovement", [&](ui::WindowManager &form) {
        EXPECT_TRUE(form.setFieldText("ACC_CODE", "C1"));
        windows.on("UpdateSTockItem", [&](ui::WindowManager &line) {
            // The refusal is shown as soon as the code is entered, not at OK, so its text can be
            // read right after this.
            EXPECT_TRUE(line.setFieldText("PROD_CODE", "W1"));
            seen << boxes.shown().last().text;
            EXPECT_TRUE(line.setFieldText("PROD_CODE", "P1"));
            // Choosing P1 fills its description, its first price of 10.00, the sales category and
            // the category's name from the chart.
            seen << line.fieldText("DESC") << line.fieldText("DISC").trimmed() << line.fieldText("GLED_CODE")
                 << line.fieldText("LED_NAME");
            EXPECT_TRUE(line.setFieldText("DISC_RT", "10"));
            // 10 percent off 10.00 leaves 9.00, worked out when the discount is entered and
            // without pressing Calculate Amount.
            seen << line.fieldText("PRICE").trimmed();
            EXPECT_TRUE(line.press("Cancel"));
        });
        EXPECT_TRUE(form.press("LineInsert"));
        EXPECT_TRUE(form.press("Cancel"));
    });
    ASSERT_TRUE(list->press("Insert"));
    EXPECT_EQ(seen,
        QStringList({ "Cannot sell this product W1             |Product status is withhold.", "Product P1", "10.00",
            "S100", "Category S100", "9.00" }));
    EXPECT_EQ(rows(kmdata::Access_STCITEM(ctx)), 0);
    EXPECT_EQ(rows(kmdata::Access_STC_HDR(ctx)), 0);
}

// A code not on file opens the product lookup at OK; the product picked there goes on to the save
// rather than leaving OK to be pressed again for nothing.
TEST_F(StockDocumentWindows, AProductPickedAtOkIsSavedWithTheLine)
{
    auto list = makeBrowseStockMovement(window);
    ASSERT_TRUE(list->open());
    windows.on("UpdateStockMovement", [&](ui::WindowManager &form) {
        EXPECT_TRUE(form.setFieldText("ACC_CODE", "C1"));
        windows.on("UpdateSTockItem", [&](ui::WindowManager &line) {
            // The unknown code opens the lookup once already when it is typed. That one is
            // cancelled, so the wrong code is still in the field when OK is pressed.
            windows.on("Valid_Product", [](ui::WindowManager &w) { EXPECT_TRUE(w.press("Cancel")); });
            EXPECT_TRUE(line.setFieldText("PROD_CODE", "NOPE"));
            // Matches the price of 10 for the proposed quantity of 1, so the question about the
            // amount does not get in the way of the OK being tested.
            EXPECT_TRUE(line.setFieldText("EXTENDED", "10"));
            windows.on("Valid_Product", [](ui::WindowManager &w) {
                EXPECT_GE(highlightRow(lookup(w), 0, "P1"), 0);
                EXPECT_TRUE(w.press("Select"));
            });
            EXPECT_TRUE(line.press("OK"));
            // One press of OK must carry through the lookup and the save. An open form here would
            // mean that the picked product was taken but the save dropped.
            EXPECT_FALSE(line.isOpen());
        });
        EXPECT_TRUE(form.press("LineInsert"));
        EXPECT_TRUE(form.press("Cancel"));
    });
    ASSERT_TRUE(list->press("Insert"));
    EXPECT_EQ(windows.pending(), 0);
    // Once for the typed code and once for OK.
    EXPECT_EQ(windows.opened().count("Valid_Product"), 2);
}

} // namespace

namespace
{

// A goods receipt of a product whose purchase category the chart lacks (a new product's "4010"):
// the line proposes no category and is saved as it comes; a line whose amount was never entered
// is asked about at OK.
TEST_F(StockDocumentWindows, AGoodsReceiptIsSavedWithTheProposedDefaultsAndAZeroAmountIsQuestioned)
{
    product("N1", "0", "", "4");
    {
        abc::FileManager &file = kmdata::Access_PRODUCT(ctx);
        // Makes N1 the current product so that its purchase category can be replaced and stored.
        // It is a category that this chart does not hold.
        readProduct("N1");
        kmdata::PRODUCT_RECORD(ctx).PURC_GLED = "4010";
        ASSERT_TRUE(file.update().ok());
    }
    auto list = makeBrowseStockMovement(window);
    ASSERT_TRUE(list->open());
    auto *codes = list->window()->findChild<QComboBox *>("SRC_DESC");
    ASSERT_TRUE(list->setFieldText("SRC_DESC", codes->itemText(codes->findData("SAI"))));
    QStringList proposed;
    windows.on("UpdateStockMovement", [&](ui::WindowManager &form) {
        EXPECT_TRUE(form.setFieldText("ACC_CODE", "V1"));
        // Taken as it comes: the amount question is answered by keeping the amount.
        windows.on("UpdateSTockItem", [&](ui::WindowManager &line) {
            EXPECT_TRUE(line.setFieldText("PROD_CODE", "N1"));
            // The category comes out empty rather than as a code that the chart would refuse, and
            // the price is the last cost of 4.
            proposed << line.fieldText("GLED_CODE") << line.fieldText("DISC").trimmed();
            // No keeps the amount of 0.00, and the line must then be accepted as it stands.
            boxes.answer(rt::Button::No);
            EXPECT_TRUE(line.press("OK"));
            EXPECT_FALSE(line.isOpen());
        });
        EXPECT_TRUE(form.press("LineInsert"));
        EXPECT_TRUE(boxes.last().text.endsWith(
            "|Amount = 0.00||Amount is not = quantity x price.|Do you want to change it?"))
            << boxes.last().text.toStdString();
        // Sent back to the amount, which "Calculate Amount" fills.
        windows.on("UpdateSTockItem", [&](ui::WindowManager &line) {
            EXPECT_TRUE(line.setFieldText("PROD_CODE", "N1"));
            // Yes means the user wants to correct the amount, so the form stays open. Calculate
            // Amount then makes it 1 x 4.00 and the second OK asks nothing.
            boxes.answer(rt::Button::Yes);
            EXPECT_TRUE(line.press("OK"));
            EXPECT_TRUE(line.isOpen());
            EXPECT_TRUE(line.press("CalculateAmount"));
            EXPECT_TRUE(line.press("OK"));
            EXPECT_FALSE(line.isOpen());
        });
        EXPECT_TRUE(form.press("LineInsert"));
        EXPECT_TRUE(form.press("OK"));
    });
    ASSERT_TRUE(list->press("Insert"));
    EXPECT_EQ(windows.pending(), 0);
    EXPECT_EQ(proposed, QStringList({ "", "4.00" }));
    EXPECT_EQ(rows(kmdata::Access_STC_HDR(ctx)), 1);
    abc::FileManager &headers = kmdata::Access_STC_HDR(ctx);
    headers.set(0);
    ASSERT_TRUE(headers.next().ok());
    const rt::Decimal tranNo = kmdata::STC_HDR_RECORD(ctx).TRAN_NO.value();
    QStringList saved;
    for (int num : { 1, 2 })
        if (fetchLine(tranNo, num))
            saved << rt::clip(kmdata::STCITEM_RECORD(ctx).GLED_CODE.str()) + u'/'
                    + kmdata::STCITEM_RECORD(ctx).EXTENDED.value().toString(2);
    // Each entry is the category and the amount of one line: both categories are blank, the first
    // amount was kept at zero and the second calculated.
    EXPECT_EQ(saved, QStringList({ "/0.00", "/4.00" }));
    // Neither line was given a quantity, so each came in with the proposed 1.
    EXPECT_EQ(onHand("N1"), "2");
}

// A new database: a product entered in its form takes the seeded chart's categories, so its first
// goods received carries the purchase category and its first invoice locks.
TEST_F(StockDocumentWindows, ANewDatabaseTakesItsFirstGoodsReceivedAndLocksItsFirstInvoice)
{
    {
        // The debtors' account a new customer gets.
        abc::FileManager &accounts = kmdata::Access_COMPANY(ctx);
        accounts.clearBuffer();
        kmdata::COMPANY_RECORD(ctx).ACC_CODE = "C1";
        ASSERT_TRUE(accounts.fetch("ACC_CODE_KEY").ok());
        kmdata::COMPANY_RECORD(ctx).DEBTOR_GLED = "1010";
        ASSERT_TRUE(accounts.update().ok());
    }
    windows.on("UpdateProduct", [](ui::WindowManager &w) {
        EXPECT_TRUE(w.setFieldText("PROD_CODE", "NEW1"));
        EXPECT_TRUE(w.setFieldText("DESC", "A new product"));
        EXPECT_TRUE(w.press("OK"));
        EXPECT_FALSE(w.isOpen());
    });
    // The form reads from the window what it is to do, so the request must be set before the call.
    // The handler above is registered first for the same reason.
    window.GLOBALREQUEST() = ui::InsertRecord;
    UpdateProduct(window);
    ASSERT_EQ(window.GLOBALRESPONSE(), ui::RequestCompleted);
    const kmdata::PRODUCT_Record added = readProduct("NEW1");
    // No category was typed in the form, so both codes come from the defaults of a new product.
    EXPECT_EQ(rt::clip(added.SALES_GLED.str()) + u'/' + rt::clip(added.PURC_GLED.str()), "3000/4010");

    // The goods received: the line proposes the purchase category, which the chart holds.
    auto list = makeBrowseStockMovement(window);
    ASSERT_TRUE(list->open());
    auto *codes = list->window()->findChild<QComboBox *>("SRC_DESC");
    ASSERT_TRUE(list->setFieldText("SRC_DESC", codes->itemText(codes->findData("SAI"))));
    windows.on("UpdateStockMovement", [&](ui::WindowManager &form) {
        EXPECT_TRUE(form.setFieldText("ACC_CODE", "V1"));
        windows.on("UpdateSTockItem", [&](ui::WindowManager &line) {
            EXPECT_TRUE(line.setFieldText("PROD_CODE", "NEW1"));
            // The chart holds this category, so it is proposed here, whereas the test above gets a
            // blank for a category that is missing.
            EXPECT_EQ(line.fieldText("GLED_CODE"), "4010");
            EXPECT_TRUE(line.setFieldText("QNTY", "5"));
            EXPECT_TRUE(line.setFieldText("DISC", "4"));
            EXPECT_TRUE(line.press("CalculateAmount"));
            EXPECT_TRUE(line.press("OK"));
            EXPECT_FALSE(line.isOpen());
        });
        EXPECT_TRUE(form.press("LineInsert"));
        EXPECT_TRUE(form.press("OK"));
    });
    ASSERT_TRUE(list->press("Insert"));
    EXPECT_EQ(windows.pending(), 0);
    ASSERT_EQ(rows(kmdata::Access_STC_HDR(ctx)), 1);
    abc::FileManager &headers = kmdata::Access_STC_HDR(ctx);
    headers.set(0);
    ASSERT_TRUE(headers.next().ok());
    ASSERT_TRUE(fetchLine(kmdata::STC_HDR_RECORD(ctx).TRAN_NO.value(), 1));
    EXPECT_EQ(rt::clip(kmdata::STCITEM_RECORD(ctx).GLED_CODE.str()), "4010");
    EXPECT_EQ(onHand("NEW1"), "5");

    // Two of them delivered and invoiced; the invoice locks into the next year's balances.
    headers.clearBuffer();
    // The delivery is written straight to the files instead of through reserve and saveStockLine.
    // All that those would fill in has to be set here by hand, such as year, period, rate and
    // direction, and on hand does not move.
    auto &sth = kmdata::STC_HDR_RECORD(ctx);
    sth.SRC_MODULE = "SEO";
    sth.DOC_NO = "DO1";
    sth.ACC_CODE = "C1";
    sth.DATE = today;
    sth.YEAR = std::int16_t(rt::yearOf(today));
    sth.PERIOD = std::int16_t(rt::monthOf(today));
    sth.EX_RATE = 1;
    ASSERT_TRUE(headers.insert().ok());
    abc::FileManager &lines = kmdata::Access_STCITEM(ctx);
    auto &stc = kmdata::STCITEM_RECORD(ctx);
    lines.clearBuffer();
    // Read after the header's insert, which is what fills in the serial that ties the line to it.
    stc.TRAN_NO = sth.TRAN_NO.value();
    stc.NUM = 1;
    stc.NUM_PRN = 1;
    stc.PROD_CODE = "NEW1";
    stc.QNTY = 2;
    stc.PRICE = dec("12.5");
    // Two at 12.5 each.
    stc.EXTENDED = dec("25");
    stc.SYSTEM1 = "O";
    ASSERT_TRUE(lines.insert().ok());
    QString number = "INV1";
    // The range is the single order DO1, and INV1 is the number for the invoice made from it.
    // Exactly one document must be written, otherwise the locking below would have nothing to work
    // on.
    const InvoiceRun r = generateCustomerDocuments(ctx, "SEO", "DO1", "DO1", "ARB", number);
    ASSERT_EQ(r.written, 1) << r.message.toStdString();
    PostingRange range;
    range.firstNo = "INV1";
    range.lastNo = "INV1";
    messages.clear();
    // Locks only INV1. The result of 1 is the number expected for the one invoice, and the only
    // message is the one that says the run is done.
    EXPECT_EQ(runPosting(ctx, PostingMode::Lock, { QStringLiteral("ARB") }, range), 1);
    EXPECT_EQ(messages.texts(), QStringList { "Locking done.| Press OK button to continue." });
}

// A chart without the category wanted: the lookup adds one, as the category list does, with
// its right.
TEST_F(StockDocumentWindows, TheCategoryLookupAddsACategoryWithTheRight)
{
    // Works on the records that belong to the window, since the lookup is opened from it and
    // writes through them.
    abc::Context &db = kmsys::records(window);
    QStringList seen;
    windows.on("Valid_GL_Detail", [&](ui::WindowManager &lookup) {
        EXPECT_TRUE(lookup.press("Insert"));
        seen << boxes.last().text;
        // The first Insert was pressed without this right and refused. Granting it while the
        // lookup is open is enough for the second press to open the form.
        grant(clerkOid, 4051, QStringLiteral("Yes"), QStringLiteral("Category insert"));
        windows.on("UpdateTranCategory", [&](ui::WindowManager &form) {
            seen << form.title() << form.fieldText("ACC_GROUP");
            // OK with an empty code must only bring up the message and keep the form open, as the
            // fields are filled in the same form right after it.
            EXPECT_TRUE(form.press("OK"));
            seen << boxes.last().text;
            EXPECT_TRUE(form.setFieldText("GLED_CODE", "5100"));
            EXPECT_TRUE(form.setFieldText("NAME", "Freight"));
            EXPECT_TRUE(form.setFieldText("ACC_GROUP", "Expense"));
            EXPECT_TRUE(form.press("OK"));
        });
        EXPECT_TRUE(lookup.press("Insert"));
        // Leaves the lookup without choosing, so selectWith gives false even though a category was
        // added.
        lookup.post(ui::RequestCancelled);
    });
    EXPECT_FALSE(window.selectWith([&] { Valid_GL_Detail(window); }));
    EXPECT_EQ(windows.pending(), 0);
    EXPECT_EQ(seen,
        QStringList({ noAccessText(), "Adding a Transaction Category Record", "Income",
            "A value for Category code is required." }));
    abc::FileManager &ledger = kmdata::Access_GLEDGER(db);
    auto &led = kmdata::GLEDGER_RECORD(db);
    ledger.clearBuffer();
    led.GLED_CODE = "5100";
    ASSERT_TRUE(ledger.fetch("GLED_CODE_KEY").ok());
    EXPECT_EQ(rt::clip(led.NAME.str()), "Freight");
    // The group is stored as a letter, "X" for Expense, while the form shows the word. Type,
    // marking and level were not entered in this handler, so they come from the form.
    EXPECT_EQ(rt::clip(led.ACC_GROUP.str()), "X");
    EXPECT_EQ(rt::clip(led.TYPE.str()), "D");
    EXPECT_EQ(rt::clip(led.MARKING.str()), "N");
    EXPECT_EQ(led.LEVEL, 1);
}

} // namespace

namespace
{

// A stock keeper's day over the windows: goods received, a delivery, a transfer between two
// locations, a duplicate, a deletion and an abandoned document, each seen in the balance and the card.
class StockKeepersDay : public StockDocumentWindows
{
protected:
    // One line as a user would type it. The price goes into DISC, the price before discount.
    struct Line {
        const char *product;
        const char *qty;
        const char *price;
        const char *location;
    };

    void SetUp() override
    {
        StockDocumentWindows::SetUp();
        // The locations file is not among those the base fixtures open, so it is opened here
        // before the two locations are added.
        abc::FileManager &locations = kmdata::Access_STC_LOC(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(locations).ok());
        for (const char *code : { "MAIN", "SHOP" }) {
            locations.clearBuffer();
            kmdata::STC_LOC_RECORD(ctx).LOCATION = QString::fromLatin1(code);
            ASSERT_TRUE(locations.insert().ok());
        }
        // Both products start with nothing on hand, so what the tests see of them comes entirely
        // from the documents entered.
        product("A1", "0", "", "3");
        product("B1", "0", "", "7");
    }

    // Chooses the list's code, then enters a document of lines and ends it with OK or Cancel.
    void post(ui::WindowManager &list, const char *code, const char *account, std::vector<Line> lines, bool ok = true,
        const char *date = nullptr)
    {
        // Switches the list first, because Insert makes a document of the code the list is
        // showing.
        auto *codes = list.window()->findChild<QComboBox *>("SRC_DESC");
        ASSERT_TRUE(list.setFieldText("SRC_DESC", codes->itemText(codes->findData(QString::fromLatin1(code)))));
        windows.on("UpdateStockMovement", [&](ui::WindowManager &form) {
            // A null date keeps the one the form proposes, and a null account leaves the field
            // empty, as the two transfer documents need.
            if (date) {
                EXPECT_TRUE(form.setFieldText("DATE", QString::fromLatin1(date)));
            }
            if (account) {
                EXPECT_TRUE(form.setFieldText("ACC_CODE", QString::fromLatin1(account)));
            }
            for (const Line &l : lines) {
                // Registered again for each line, because each press of LineInsert opens the
                // window once. The press follows in the same pass of the loop, while the captured
                // line is still valid.
                windows.on("UpdateSTockItem", [&](ui::WindowManager &line) {
                    EXPECT_TRUE(line.setFieldText("PROD_CODE", QString::fromLatin1(l.product)));
                    EXPECT_TRUE(line.setFieldText("QNTY", QString::fromLatin1(l.qty)));
                    EXPECT_TRUE(line.setFieldText("DISC", QString::fromLatin1(l.price)));
                    EXPECT_TRUE(line.setFieldText("LOCATION", QString::fromLatin1(l.location)));
                    EXPECT_TRUE(line.press("CalculateAmount"));
                    EXPECT_TRUE(line.press("OK"));
                });
                EXPECT_TRUE(form.press("LineInsert"));
            }
            // Taken before the form is closed, so a document that is then cancelled adds its total
            // as well.
            totals << form.fieldText("INV_AMT").trimmed();
            EXPECT_TRUE(form.press(ok ? "OK" : "Cancel"));
        });
        ASSERT_TRUE(list.press("Insert"));
        EXPECT_EQ(windows.pending(), 0);
    }

    // Writes the card as "code in/out=balance" for each row and then the totals after a bar. The
    // range is the 30 days up to the working date and the locations from loc1 to loc2.
    QString card(const char *product, const char *loc1, const char *loc2)
    {
        const StockCard c = queryStockCard(
            ctx, QString::fromLatin1(product), today - 30, today, QString::fromLatin1(loc1), QString::fromLatin1(loc2));
        QStringList out;
        for (const StockCardRow &r : c.rows)
            out << r.code + u' ' + plain(r.qtyIn) + u'/' + plain(r.qtyOut) + u'=' + plain(r.balance);
        return out.join(u", ") + QStringLiteral(" | ") + plain(c.totalIn) + u'/' + plain(c.totalOut) + u'='
            + plain(c.totalBalance);
    }

    // The balance list's rows as "code=balance".
    QStringList balances()
    {
        // Opens a fresh balance list on each call so that the figures are worked out anew, then
        // closes it. Column 0 is the code and column 2 the balance.
        auto balance = makeQ_InventoryBalance(window);
        EXPECT_TRUE(balance->open());
        QAbstractItemModel *model = balance->window()->findChild<QTableView *>("List")->model();
        QStringList shown;
        for (int r = 0; r < model->rowCount(); ++r)
            shown << model->data(model->index(r, 0)).toString().trimmed() + u'='
                    + model->data(model->index(r, 2)).toString().trimmed();
        balance->close();
        return shown;
    }

    // One entry for each call of post, in the order of entry.
    QStringList totals;
};

TEST_F(StockKeepersDay, EveryDocumentIsSeenInTheQuantityTheBalanceAndTheCard)
{
    auto list = makeBrowseStockMovement(window);
    ASSERT_TRUE(list->open());
    // 20 x 5 + 8 x 7.5 = 160, the first of the totals. The transfer is two documents, out of MAIN
    // with SJO and into SHOP with SJI, each worth 6 x 5 = 30.
    post(*list, "SAI", "V1", { { "A1", "20", "5", "MAIN" }, { "B1", "8", "7.5", "MAIN" } });
    post(*list, "SEO", "C1", { { "A1", "4", "10", "MAIN" } });
    post(*list, "SJO", nullptr, { { "A1", "6", "5", "MAIN" } });
    post(*list, "SJI", nullptr, { { "A1", "6", "5", "SHOP" } });
    EXPECT_EQ(totals, QStringList({ "160.00", "40.00", "30.00", "30.00" }));
    // 20 in, 4 delivered, 6 out and 6 in again: the transfer cancels itself out in the quantity
    // over all locations.
    EXPECT_EQ(onHand("A1"), "16");
    EXPECT_EQ(onHand("B1"), "8");
    EXPECT_EQ(plain(readProduct("B1").COST_LAST.value()), "7.5");

    // The card does not list the documents in the order they were entered, and the balance runs in
    // the order shown: -6, then -10, then +10. For MAIN alone the transfer counts as 6 out.
    EXPECT_EQ(card("A1", "MAIN", "MAIN"), "SJO 0/6=-6, SEO 0/4=-10, SAI 20/0=10 | 20/10=10");
    EXPECT_EQ(card("A1", "SHOP", "SHOP"), "SJI 6/0=6 | 6/0=6");
    // Over both locations the total of 16 equals the quantity on hand. Only the part after the bar
    // is compared, which is why the expected text starts with a blank.
    EXPECT_EQ(card("A1", "MAIN", "SHOP").section(u'|', 1), " 26/10=16");

    // The delivery duplicated: a second delivery order dated today takes four more.
    auto *browse = list->window()->findChild<QTableView *>("List");
    auto *codes = list->window()->findChild<QComboBox *>("SRC_DESC");
    ASSERT_TRUE(list->setFieldText("SRC_DESC", codes->itemText(codes->findData("SEO"))));
    browse->setCurrentIndex(browse->model()->index(0, 0));
    windows.on("DuplicateInventoryRec", [](ui::WindowManager &w) { EXPECT_TRUE(w.press("OK")); });
    ASSERT_TRUE(list->press("Duplicate"));
    ASSERT_EQ(browse->model()->rowCount(), 2);
    // The copied delivery takes another 4, from 16 to 12, and the card for MAIN falls from 10 to
    // 6.
    EXPECT_EQ(onHand("A1"), "12");
    EXPECT_EQ(card("A1", "MAIN", "MAIN"), "SJO 0/6=-6, SEO 0/4=-10, SEO 0/4=-14, SAI 20/0=6 | 20/14=6");

    // The copy deleted, and a goods received abandoned: both leave the quantities as they were.
    browse->setCurrentIndex(browse->model()->index(1, 0));
    boxes.answer(rt::Button::Yes);
    ASSERT_TRUE(list->press("Delete"));
    EXPECT_EQ(onHand("A1"), "16");
    post(*list, "SAI", "V1", { { "A1", "3", "5", "MAIN" }, { "B1", "2", "7", "SHOP" } }, false);
    EXPECT_EQ(onHand("A1"), "16");
    EXPECT_EQ(onHand("B1"), "8");
    EXPECT_EQ(card("A1", "MAIN", "SHOP").section(u'|', 1), " 26/10=16");

    // The balance list shows and keeps the same figures.
    auto balance = makeQ_InventoryBalance(window);
    ASSERT_TRUE(balance->open());
    auto *view = balance->window()->findChild<QTableView *>("List");
    QAbstractItemModel *model = view->model();
    QStringList shown;
    for (int r = 0; r < model->rowCount(); ++r)
        shown << model->data(model->index(r, 0)).toString().trimmed() + u'='
                + model->data(model->index(r, 2)).toString().trimmed();
    // P1 shows 0 although the fixture gave it 10 on hand, because that quantity was written into
    // the product without a line, and the list counts the lines.
    EXPECT_EQ(shown, QStringList({ "A1=16", "B1=8", "P1=0" }));
    EXPECT_EQ(onHand("A1"), "16");
}

} // namespace

namespace
{

// A product code keyed in another case names the product as it is stored, so the recomputed
// balance, the running quantity and the card count the line alike.
TEST_F(StockKeepersDay, AProductKeyedInSmallLettersIsCountedEverywhere)
{
    auto list = makeBrowseStockMovement(window);
    ASSERT_TRUE(list->open());
    // Both the product and the location are typed in small letters. If they were stored like that,
    // a search by "A1" or "MAIN" could miss the line in one place and find it in another.
    post(*list, "SJI", nullptr, { { "a1", "5", "2", "main" } });
    abc::FileManager &lines = kmdata::Access_STCITEM(ctx);
    lines.set(0);
    ASSERT_TRUE(lines.next().ok());
    EXPECT_EQ(rt::clip(kmdata::STCITEM_RECORD(ctx).PROD_CODE.str()), "A1");
    EXPECT_EQ(rt::clip(kmdata::STCITEM_RECORD(ctx).LOCATION.str()), "MAIN");
    EXPECT_EQ(onHand("A1"), "5");
    // Works the balance out from the stored lines, while on hand was kept up as the line was
    // saved. Both must give 5, and on hand is read again afterwards in case the refresh changed
    // it.
    EXPECT_EQ(plain(refreshStockBalance(ctx, "A1", today)), "5");
    EXPECT_EQ(onHand("A1"), "5");
    EXPECT_EQ(card("A1", "MAIN", "MAIN"), "SJI 5/0=5 | 5/0=5");
}

} // namespace

namespace
{

// A delivery dated after the working date moves the running quantity when its line is saved: the
// balance list shows the quantity up to the working date but leaves the running quantity to the
// lines, so deleting the delivery gives back exactly what it took.
TEST_F(StockKeepersDay, ADeliveryDatedAheadKeepsTheRunningQuantityThroughTheBalanceList)
{
    auto list = makeBrowseStockMovement(window);
    ASSERT_TRUE(list->open());
    post(*list, "SAI", "V1", { { "A1", "7", "5", "MAIN" } });
    post(*list, "SEO", "C1", { { "A1", "5", "10", "MAIN" } }, true, "16/06/2026");
    // 7 received less 5 delivered, although the delivery is only for the next day.
    EXPECT_EQ(onHand("A1"), "2");

    // The list stops at the working date, so it does not count the delivery yet. If it wrote its 7
    // back as the running quantity, the deletion below would add 5 to it and end at 12.
    EXPECT_EQ(balances(), QStringList({ "A1=7", "B1=0", "P1=0" }));
    EXPECT_EQ(onHand("A1"), "2");

    auto *browse = list->window()->findChild<QTableView *>("List");
    ASSERT_EQ(browse->model()->rowCount(), 1);
    browse->setCurrentIndex(browse->model()->index(0, 0));
    boxes.answer(rt::Button::Yes);
    ASSERT_TRUE(list->press("Delete"));
    EXPECT_EQ(browse->model()->rowCount(), 0);
    // The deletion returns the 5 to the running 2, which brings it to the same 7 that the list has
    // shown all along.
    EXPECT_EQ(onHand("A1"), "7");
    EXPECT_EQ(balances(), QStringList({ "A1=7", "B1=0", "P1=0" }));
    EXPECT_EQ(onHand("A1"), "7");
}

// The line form takes a quantity only with as many decimals as the inventory keeps for quantities:
// a quantity shown through the entry's picture would otherwise come back rounded at OK.
TEST_F(StockDocumentWindows, AQuantityWithMoreDecimalsThanQuantitiesKeepIsRefused)
{
    // The setting is global and outlives this test, so the old value is kept and put back at the
    // end.
    const std::uint8_t keptPlaces = GV_SYSOPTION.INVGRP.QTYDECPLACE;
    auto list = makeBrowseStockMovement(window);
    ASSERT_TRUE(list->open());
    struct Case {
        int places;
        const char *refused;
        const char *message;
        const char *taken;
        const char *onHand;
    };
    // "2.0" is taken with 0 places, so a trailing zero does not count as a decimal. The second
    // case starts from the 8 that the first one left, and 8 - 0.25 gives 7.75.
    const Case cases[] = {
        { 0, "1.5", "The quantity 1.5 has more decimals than the 0 decimal places kept for quantities.", "2.0",
            "8" },
        { 2, "0.125", "The quantity 0.125 has more decimals than the 2 decimal places kept for quantities.", "0.25",
            "7.75" },
    };
    for (const Case &c : cases) {
        GV_SYSOPTION.INVGRP.QTYDECPLACE = std::uint8_t(c.places);
        boxes.clear();
        // The count before this case, against which it is shown that a refused OK has stored no
        // line.
        const std::int64_t saved = rows(kmdata::Access_STCITEM(ctx));
        windows.on("UpdateStockMovement", [&](ui::WindowManager &form) {
            EXPECT_TRUE(form.setFieldText("ACC_CODE", "C1"));
            windows.on("UpdateSTockItem", [&](ui::WindowManager &line) {
                EXPECT_TRUE(line.setFieldText("PROD_CODE", "P1"));
                EXPECT_TRUE(line.setFieldText("QNTY", QString::fromLatin1(c.refused)));
                // Neither the amount nor OK takes it as it would be shown.
                EXPECT_TRUE(line.press("CalculateAmount"));
                EXPECT_TRUE(line.press("OK"));
                EXPECT_TRUE(line.isOpen());
                // The field keeps what was typed, not a rounded form of it, so the user sees the
                // number that the message is about.
                EXPECT_EQ(line.fieldText("QNTY"), QString::fromLatin1(c.refused));
                EXPECT_EQ(rows(kmdata::Access_STCITEM(ctx)), saved);
                EXPECT_TRUE(line.setFieldText("QNTY", QString::fromLatin1(c.taken)));
                EXPECT_TRUE(line.press("CalculateAmount"));
                EXPECT_TRUE(line.press("OK"));
            });
            EXPECT_TRUE(form.press("LineInsert"));
            EXPECT_TRUE(form.press("OK"));
        });
        ASSERT_TRUE(list->press("Insert"));
        // Three equal messages, one each for entering the quantity, Calculate Amount and OK. The
        // accepted quantity after them adds none.
        EXPECT_EQ(boxes.texts(), QStringList(3, QString::fromLatin1(c.message))) << c.places;
        EXPECT_EQ(onHand("P1"), c.onHand) << c.places;
    }
    GV_SYSOPTION.INVGRP.QTYDECPLACE = keptPlaces;
}

// The credit terms read as a number of days, the unit on the entry's row.
TEST_F(StockDocumentWindows, TheCreditTermsShowTheirUnit)
{
    auto list = makeBrowseStockMovement(window);
    ASSERT_TRUE(list->open());
    windows.on("UpdateStockMovement", [&](ui::WindowManager &form) {
        EXPECT_EQ(testsupport::unitAfter(form, "TERMS"), "days");
        EXPECT_TRUE(form.press("Cancel"));
    });
    ASSERT_TRUE(list->press("Insert"));
    EXPECT_EQ(windows.pending(), 0);
}

// The code lists of the document list and of the copy window show each description with its code.
TEST_F(StockDocumentWindows, TheCodeListsShowEachDescriptionWithItsCode)
{
    // The list helper expects one goods received to be on file, and Duplicate needs a highlighted
    // document to open its window.
    goodsReceived();
    auto list = goodsReceivedList();
    // Reads both column headings, the two cells of the SAI row and the text shown in the closed
    // box. The closed box shows the description alone, while the code is in the second column.
    const auto columns = [](ui::WindowManager &w, const char *name) {
        auto *codes = w.window()->findChild<QComboBox *>(QString::fromLatin1(name));
        if (!codes)
            return QStringList({ "<no list>" });
        QAbstractItemModel *m = codes->model();
        const int sai = codes->findData("SAI");
        return QStringList({ m->headerData(0, Qt::Horizontal).toString(), m->headerData(1, Qt::Horizontal).toString(),
            m->index(sai, 0).data().toString(), m->index(sai, 1).data().toString(), codes->currentText() });
    };
    abc::FileManager &codes = kmdata::Access_SYS_ANO(ctx);
    codes.clearBuffer();
    // The description is taken from the file instead of being written into the test, so the check
    // holds whatever text the installation carries. The assert after it rules out an empty one,
    // which would make the comparison meaningless.
    kmdata::SYS_ANO_RECORD(ctx).COMPANY = "998";
    kmdata::SYS_ANO_RECORD(ctx).SRC_MODULE = "SAI";
    ASSERT_TRUE(codes.fetch("SRC_MODULE_KEY").ok());
    const QString description = rt::clip(kmdata::SYS_ANO_RECORD(ctx).DESC.str());
    ASSERT_FALSE(description.isEmpty());
    EXPECT_EQ(columns(*list, "SRC_DESC"), QStringList({ "Description", "Code", description, "SAI", description }));
    QStringList copied;
    windows.on("DuplicateInventoryRec", [&](ui::WindowManager &w) {
        copied = columns(w, "TO_SRC_DESC");
        EXPECT_TRUE(w.press("Cancel"));
    });
    ASSERT_TRUE(list->press("Duplicate"));
    // The copy window starts on the source's code and shows the same row, but calls its second
    // column "Transaction Code".
    EXPECT_EQ(copied, QStringList({ "Description", "Transaction Code", description, "SAI", description }));
    EXPECT_EQ(windows.pending(), 0);
}

} // namespace
