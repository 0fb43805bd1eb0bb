// The trade side's tables at work: account-code cascades, field checks, the running stock quantity
// kept by the stock-line manager, and placeholder document numbers.
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/a_stcitem.h"
#include "data/dictionary/tables/com_do.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/gledger.h"
#include "data/dictionary/tables/km_lkcom.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/order.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/purord.h"
#include "data/dictionary/tables/squote.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stcisub.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/dictionary/tables/trxrecur.h"
#include "data/kmdata.h"
#include "platform/abc/errors.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/primeservices.h"
#include "platform/abc/relationmanager.h"
#include "platform/rt/errorclass.h"
#include "platform/rt/messages.h"

#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

using namespace kmdata;

namespace
{

// Points every trade table at a fresh folder; each context opens what it uses.
class TradeTables : public ::testing::Test
{
protected:
    // Declared before the context, so it is destroyed after it: members go in reverse order, and
    // the folder is removed only once the context is gone.
    QTemporaryDir dir;
    abc::Context ctx { kmdata::registry() };

    // The file names are globals shared by all contexts, which is why a second context in a test
    // reaches the same tables. The fixture's own context already exists when this runs, so the
    // names have to be in place before the first open, not before construction.
    void SetUp() override
    {
        const auto at = [this](const char *file) { return dir.filePath(QString::fromUtf8(file)); };
        GV2_FP_COMPANY = at("company.tps");
        GV2_FP_COM_DO = at("com_do.tps");
        GV3_FP_KM_LKCOM = at("km_lkcom.tps");
        GV2_FP_LETRANS = at("letrans.tps");
        GV2_FP_STC_HDR = at("stc_hdr.tps");
        GV2_FP_STCITEM = at("stcitem.tps");
        GV2_FP_STCISUB = at("stcisub.tps");
        GV2_FP_PRODUCT = at("product.tps");
        GV2_FP_GLEDGER = at("gledger.tps");
        GV2_FP_TRXRECUR = at("trxRecur.tps");
        GV2_FP_SQUOTE = at("squote.tps");
        GV2_FP_ORDER = at("order.tps");
        GV2_FP_PURORD = at("purord.tps");
    }
    // Takes the context as a parameter so that a test can open tables in a second one. A failed
    // ASSERT leaves only this helper: the failure is recorded, but the calling test runs on.
    void open(abc::Context &c, std::initializer_list<std::function<abc::FileManager &(abc::Context &)>> managers)
    {
        for (const auto &m : managers) {
            const store::Error e = GV_CHKOPEN.OPENFILE(m(c));
            ASSERT_TRUE(e.ok()) << e.code << " " << e.file.toStdString();
        }
    }
    static std::int64_t count(abc::FileManager &fm)
    {
        // Starts at -1, so a call that fails without setting the number cannot pass for an empty
        // table.
        std::int64_t n = -1;
        EXPECT_TRUE(fm.records(n).ok());
        return n;
    }
    static void insert(abc::FileManager &fm)
    {
        const store::Error e = fm.insert();
        ASSERT_TRUE(e.ok()) << fm.info().label() << ": " << e.code << " " << e.key.toStdString();
    }
};

// ---- account code ----------------------------------------------------------------------------

TEST_F(TradeTables, AChangedAccountCodeCarriesIntoAddressesAndCrmLinksOnly)
{
    // All five tables carry ACC_CODE, but only two of them are expected to follow the company. The
    // ledger transaction and the stock header are there to prove that a cascade stops short of
    // them.
    open(ctx, { Access_COMPANY, Access_COM_DO, Access_KM_LKCOM, Access_LETRANS, Access_STC_HDR });
    Access_COMPANY(ctx).PRIMEFIELDS();
    COMPANY_RECORD(ctx).ACC_CODE = "C1";
    insert(Access_COMPANY(ctx));
    for (int n : { 1, 2 }) {
        Access_COM_DO(ctx).PRIMEFIELDS();
        COM_DO_RECORD(ctx).ACC_CODE = "C1";
        // The two addresses share an account code and differ in NUM, so the cascade has more than
        // one child row to change.
        COM_DO_RECORD(ctx).NUM = std::int16_t(n);
        insert(Access_COM_DO(ctx));
    }
    Access_KM_LKCOM(ctx).PRIMEFIELDS();
    KM_LKCOM_RECORD(ctx).OID = "L1";
    KM_LKCOM_RECORD(ctx).ACC_CODE = "C1";
    insert(Access_KM_LKCOM(ctx));
    Access_LETRANS(ctx).PRIMEFIELDS();
    LETRANS_RECORD(ctx).ACC_CODE = "C1";
    insert(Access_LETRANS(ctx));
    Access_STC_HDR(ctx).PRIMEFIELDS();
    STC_HDR_RECORD(ctx).ACC_CODE = "C1";
    insert(Access_STC_HDR(ctx));

    // The stored company is read first, so that the update starts from C1 and sees C9 as a change
    // of key. The write goes through the relation manager, which carries the new code into the
    // related tables.
    COMPANY_RECORD(ctx).ACC_CODE = "C1";
    ASSERT_TRUE(Access_COMPANY(ctx).fetch("ACC_CODE_KEY").ok());
    COMPANY_RECORD(ctx).ACC_CODE = "C9";
    ASSERT_TRUE(Relate_COMPANY(ctx).update().ok());

    // Walks the whole table and lists the code of each row. The loop stops at the first next that
    // is not ok, so a read error would show up as a shorter list, not as an error of its own.
    const auto accountsOf = [](abc::FileManager &fm, int column) {
        QStringList codes;
        fm.set(0);
        while (fm.next().ok())
            codes << store::asText(fm.column(column));
        return codes;
    };
    // Goes from field to column in two steps, because fm.column takes a column number and a field
    // records its first column separately from its own index.
    const auto col = [](const abc::TableInfo &t) { return t.fields[t.fieldIndex("ACC_CODE")].firstColumn; };
    EXPECT_EQ(accountsOf(Access_COM_DO(ctx), col(COM_DO::info())), QStringList({ "C9", "C9" }));
    EXPECT_EQ(accountsOf(Access_KM_LKCOM(ctx), col(KM_LKCOM::info())), QStringList({ "C9" }));
    EXPECT_EQ(accountsOf(Access_LETRANS(ctx), col(LETRANS::info())), QStringList({ "C1" }));
    EXPECT_EQ(accountsOf(Access_STC_HDR(ctx), col(STC_HDR::info())), QStringList({ "C1" }));

    // Deleting the account takes its addresses and links and leaves its documents.
    COMPANY_RECORD(ctx).ACC_CODE = "C9";
    ASSERT_TRUE(Access_COMPANY(ctx).fetch("ACC_CODE_KEY").ok());
    // Deleting also goes through the relation manager. Of the rows added above, the two addresses
    // and one link go, and the one LETRANS row and the one STC_HDR row stay, still holding C1.
    ASSERT_TRUE(Relate_COMPANY(ctx).deleteRecord().ok());
    EXPECT_EQ(count(Access_COM_DO(ctx)), 0);
    EXPECT_EQ(count(Access_KM_LKCOM(ctx)), 0);
    EXPECT_EQ(count(Access_LETRANS(ctx)), 1);
    EXPECT_EQ(count(Access_STC_HDR(ctx)), 1);
}

// ---- field checks ----------------------------------------------------------------------------

TEST_F(TradeTables, FieldChecksAcceptTheirValuesAndNameTheFieldWhenNot)
{
    rt::ERRORCLASS errors;
    rt::ScriptedMessages boxes;
    // One checked field with values to accept, values to refuse, and the exact box a refusal must
    // show.
    struct Case {
        const abc::TableInfo &table;
        const char *field;
        std::vector<store::Value> pass;
        std::vector<store::Value> fail;
        const char *title;
        const char *text;
    };
    // The ranges are tried at both ends and one step outside: 1 and 9 pass for LEVEL while 0 and
    // 10 fail. For STAT the small "o" fails where "O" passes, so the list check is case-sensitive.
    const std::vector<Case> cases = {
        { GLEDGER::info(), "LEVEL", { std::int64_t(1), std::int64_t(9) }, { std::int64_t(0), std::int64_t(10) },
            "Range Error", "The value of G/L level must be in range 1 .. 9." },
        { COMPANY::info(), "PRICE_SEL", { std::int64_t(1), std::int64_t(5) }, { std::int64_t(0), std::int64_t(6) },
            "Range Error", "The value of Price Selection must be in range 1 .. 5." },
        { TRXRECUR::info(), "STAT", { QStringLiteral("O"), QStringLiteral("C") },
            { QStringLiteral("o"), QStringLiteral("X"), QString() }, "Value Error",
            "The value of 'O'=Enable; 'C=Disable must be in the list : 'Open','Closed'." },
    };
    for (const Case &c : cases) {
        // No table is opened here: the check needs only the value in the record buffer.
        abc::FileManager &fm = ctx.access(c.table);
        fm.setErrors(&errors);
        const int field = c.table.fieldIndex(c.field);
        // Two numberings meet here. The buffer is set by column, while VALIDATEFIELDSERVER counts
        // fields from 1, hence the field + 1 on a zero-based index.
        const int column = c.table.fields[field].firstColumn;
        for (const store::Value &v : c.pass) {
            fm.setColumn(column, v);
            EXPECT_EQ(fm.VALIDATEFIELDSERVER(field + 1, true), abc::Benign)
                << c.field << " " << store::asText(v).toStdString();
        }
        for (const store::Value &v : c.fail) {
            // Emptied before each value. The refusals of one field share the same text, so without
            // this a missing box would be hidden by the one before it.
            boxes.clear();
            fm.setColumn(column, v);
            EXPECT_EQ(fm.VALIDATEFIELDSERVER(field + 1, true), abc::Notify)
                << c.field << " " << store::asText(v).toStdString();
            EXPECT_EQ(boxes.last().title, QString::fromUtf8(c.title));
            EXPECT_EQ(boxes.last().text, QString::fromUtf8(c.text));
        }
    }
}

// ---- running stock quantity ------------------------------------------------------------------

class StockLines : public TradeTables
{
protected:
    // The base must run first, since it sets the file names that the open below relies on. Both
    // products start with nothing on hand, which the totals in the tests count from.
    void SetUp() override
    {
        TradeTables::SetUp();
        open(ctx, { Access_PRODUCT, Access_STCITEM, Access_A_STCITEM, Access_STC_HDR });
        for (const char *code : { "P1", "P2" }) {
            Access_PRODUCT(ctx).PRIMEFIELDS();
            PRODUCT_RECORD(ctx).PROD_CODE = code;
            insert(Access_PRODUCT(ctx));
        }
    }
    // PRO:SYSTEM7 as stored, read through a context of its own.
    QString onHand(const char *code)
    {
        // A separate context has a record buffer of its own, so the figure comes from the stored
        // row and the test's own product buffer is not disturbed.
        abc::Context reader { kmdata::registry() };
        open(reader, { Access_PRODUCT });
        PRODUCT_RECORD(reader).PROD_CODE = code;
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(Access_PRODUCT(reader).fetch("PROD_CODE_KEY").ok()) << code;
        return PRODUCT_RECORD(reader).SYSTEM7.value().toString(0);
    }
    // Works for STCITEM and for its alias alike. The cast is unchecked, so the manager passed in
    // must have a buffer laid out as STCITEM_Record. Lines always go to document 1, so NUM alone
    // tells them apart.
    static void addLine(abc::FileManager &fm, int num, const char *product, const char *direction, int qty)
    {
        fm.PRIMEFIELDS();
        auto &line = *static_cast<STCITEM_Record *>(fm.buffer());
        line.TRAN_NO = 1;
        line.NUM = std::int16_t(num);
        line.PROD_CODE = product;
        line.SYSTEM1 = direction;
        line.QNTY = qty;
        insert(fm);
    }
    // Loads a line by the two parts of its key, document and line number. Tests call it before a
    // change or a delete so that the buffer starts from the stored line.
    static void readLine(abc::FileManager &fm, int num)
    {
        auto &line = *static_cast<STCITEM_Record *>(fm.buffer());
        line.TRAN_NO = 1;
        line.NUM = std::int16_t(num);
        ASSERT_TRUE(fm.fetch("TRAN_NO_KEY").ok()) << num;
    }
};

TEST_F(StockLines, LinesMoveTheQuantityInAndOutAndAChangeMovesTheDifference)
{
    abc::FileManager &fm = Access_STCITEM(ctx);
    // Refers to the same buffer that addLine and readLine fill, so setting a field here changes
    // the line about to be updated.
    STCITEM_Record &stc = STCITEM_RECORD(ctx);
    addLine(fm, 1, "P1", "I", 5);
    EXPECT_EQ(onHand("P1"), QStringLiteral("5"));
    addLine(fm, 2, "P1", "O", 2);
    addLine(fm, 3, "P1", "", 1); // any direction but "I" is out
    // 5 in, then 2 and 1 out, leaves 2.
    EXPECT_EQ(onHand("P1"), QStringLiteral("2"));

    readLine(fm, 1);
    stc.QNTY = 8;
    ASSERT_TRUE(fm.update().ok());
    EXPECT_EQ(onHand("P1"), QStringLiteral("5")); // +3
    readLine(fm, 2);
    stc.QNTY = 7;
    ASSERT_TRUE(fm.update().ok());
    EXPECT_EQ(onHand("P1"), QStringLiteral("0")); // -5

    // A line that turns from in to out takes back what it brought in and then goes out.
    readLine(fm, 1);
    stc.SYSTEM1 = "O";
    ASSERT_TRUE(fm.update().ok());
    EXPECT_EQ(onHand("P1"), QStringLiteral("-16"));
    // A line moved to another product leaves the first and counts on the second.
    readLine(fm, 3);
    stc.PROD_CODE = "P2";
    ASSERT_TRUE(fm.update().ok());
    EXPECT_EQ(onHand("P1"), QStringLiteral("-15"));
    EXPECT_EQ(onHand("P2"), QStringLiteral("-1"));

    // Deleting takes back what the stored line moved, whatever the buffer holds by then.
    for (int num : { 1, 2, 3 }) {
        readLine(fm, num);
        // 999 is never stored. The removals must use the stored lines: P1 goes from -15 by +8 and
        // +7 to 0, and P2 from -1 by +1 to 0. Using the buffer would leave both far off.
        stc.QNTY = 999;
        ASSERT_TRUE(fm.remove().ok());
    }
    EXPECT_EQ(onHand("P1"), QStringLiteral("0"));
    EXPECT_EQ(onHand("P2"), QStringLiteral("0"));
}

TEST_F(StockLines, AChangeCountsAgainstTheLineAsStoredNotAsThisWindowLastReadIt)
{
    abc::FileManager &fm = Access_STCITEM(ctx);
    addLine(fm, 1, "P1", "I", 5);
    readLine(fm, 1);

    // Stands for a second window on the same files, with its own copy of the line.
    abc::Context other { kmdata::registry() };
    open(other, { Access_STCITEM });
    readLine(Access_STCITEM(other), 1);
    STCITEM_RECORD(other).QNTY = 8;
    ASSERT_TRUE(Access_STCITEM(other).update().ok());
    EXPECT_EQ(onHand("P1"), QStringLiteral("8"));

    // The stored line is 8 by now, so the step must be 10 - 8 = 2, taking the product from 8 to
    // 10. Measured against the 5 in this buffer it would be 5, and the product would end at 13.
    STCITEM_RECORD(ctx).QNTY = 10; // this window still holds the line as 5
    ASSERT_TRUE(fm.update().ok());
    EXPECT_EQ(onHand("P1"), QStringLiteral("10"));
}

TEST_F(StockLines, TheStepLeavesTheCallersProductBufferAndUnknownProductsAlone)
{
    // An unsaved edit of P2 sits in the product buffer while the lines below change P1. If the
    // stock step used this buffer, the edit would be lost.
    PRODUCT_RECORD(ctx).PROD_CODE = "P2";
    PRODUCT_RECORD(ctx).DESC = "being edited";
    addLine(Access_STCITEM(ctx), 1, "P1", "I", 4);
    // A line for a product that does not exist is still stored, as the count of 2 below shows;
    // there is simply no quantity to move.
    addLine(Access_STCITEM(ctx), 2, "NOSUCH", "I", 4);
    EXPECT_EQ(PRODUCT_RECORD(ctx).PROD_CODE.str(), QStringLiteral("P2"));
    EXPECT_EQ(PRODUCT_RECORD(ctx).DESC.str(), QStringLiteral("being edited"));
    EXPECT_EQ(onHand("P1"), QStringLiteral("4"));
    EXPECT_EQ(count(Access_STCITEM(ctx)), 2);
}

TEST_F(StockLines, ThroughTheProductFileOfTheStepsOwnWhenTheWindowHasNotOpenedIt)
{
    abc::Context lines { kmdata::registry() };
    open(lines, { Access_STCITEM });
    addLine(Access_STCITEM(lines), 1, "P1", "I", 3);
    EXPECT_EQ(onHand("P1"), QStringLiteral("3"));
    // The quantity was written although this context never opened PRODUCT, and the step must not
    // leave the caller's manager open as a side effect.
    EXPECT_FALSE(Access_PRODUCT(lines).isOpen());
}

TEST_F(StockLines, WritesThroughTheAliasMoveNothing)
{
    addLine(Access_STCITEM(ctx), 1, "P1", "I", 1);
    EXPECT_EQ(onHand("P1"), QStringLiteral("1"));
    abc::FileManager &alias = Access_A_STCITEM(ctx);
    addLine(alias, 2, "P1", "I", 5);
    readLine(alias, 2);
    A_STCITEM_RECORD(ctx).QNTY = 9;
    ASSERT_TRUE(alias.update().ok());
    EXPECT_EQ(onHand("P1"), QStringLiteral("1"));
    for (int num : { 1, 2 }) {
        readLine(alias, num);
        ASSERT_TRUE(alias.remove().ok());
    }
    EXPECT_EQ(onHand("P1"), QStringLiteral("1"));
    EXPECT_EQ(count(alias), 0);
}

TEST_F(StockLines, DeletingADocumentTakesBackItsLines)
{
    Access_STC_HDR(ctx).PRIMEFIELDS();
    insert(Access_STC_HDR(ctx));
    // addLine writes to document 1, so the header has to have been given that number or the lines
    // would belong to no document.
    ASSERT_EQ(STC_HDR_RECORD(ctx).TRAN_NO.scaled(), 1);
    addLine(Access_STCITEM(ctx), 1, "P1", "I", 5);
    addLine(Access_STCITEM(ctx), 2, "P2", "O", 2);
    EXPECT_EQ(onHand("P1"), QStringLiteral("5"));
    EXPECT_EQ(onHand("P2"), QStringLiteral("-2"));
    ASSERT_TRUE(Access_STC_HDR(ctx).get(Access_STC_HDR(ctx).position()).ok());
    // The cascade has to remove each line in a way that runs the stock step: P1 goes 5 - 5 = 0 and
    // P2 goes -2 + 2 = 0. Removing the rows alone would leave both quantities standing.
    ASSERT_TRUE(Relate_STC_HDR(ctx).deleteRecord().ok());
    EXPECT_EQ(count(Access_STCITEM(ctx)), 0);
    EXPECT_EQ(onHand("P1"), QStringLiteral("0"));
    EXPECT_EQ(onHand("P2"), QStringLiteral("0"));
}

TEST_F(StockLines, AQuantityTheProductCannotHoldRefusesTheLine)
{
    addLine(Access_STCITEM(ctx), 1, "P1", "I", 999999999);
    // Written out instead of calling addLine, which asserts that the insert succeeds.
    Access_STCITEM(ctx).PRIMEFIELDS();
    STCITEM_RECORD(ctx).TRAN_NO = 1;
    STCITEM_RECORD(ctx).NUM = 2;
    STCITEM_RECORD(ctx).PROD_CODE = "P1";
    STCITEM_RECORD(ctx).SYSTEM1 = "I";
    STCITEM_RECORD(ctx).QNTY = 1;
    // 999999999 + 1 needs a tenth digit. The insert fails as a whole: no second line is stored and
    // the quantity keeps its value, so lines and product still agree.
    EXPECT_FALSE(Access_STCITEM(ctx).insert().ok());
    EXPECT_EQ(count(Access_STCITEM(ctx)), 1);
    EXPECT_EQ(onHand("P1"), QStringLiteral("999999999"));
}

// ---- placeholder document numbers ------------------------------------------------------------

class ScriptedRandom : public abc::PrimeServices
{
public:
    // Numbers handed out from the front, one for each call of random.
    std::deque<int> draws;
    // Pads the counter to 29 digits after "OID", which makes 32 characters, and each call gives a
    // new one.
    QString newOid() override { return QStringLiteral("OID%1").arg(++m_oids, 29, 10, QLatin1Char('0')); }
    rt::Date workingDate() override { return 80000; }
    rt::Date today() override { return 80000; }
    rt::Time clockNow() override { return 1; }
    QString userId() override { return QStringLiteral("ADMIN"); }
    QString currency() override { return QStringLiteral("USD"); }
    // Follows the script and then falls back to the bound itself. Scripted numbers are returned as
    // they are, without a check against the bound.
    int random(int bound) override
    {
        if (draws.empty())
            return bound;
        const int n = draws.front();
        draws.pop_front();
        return n;
    }

private:
    int m_oids = 0;
};

class Placeholders : public TradeTables
{
protected:
    ScriptedRandom services;
    void SetUp() override
    {
        TradeTables::SetUp();
        // Set for the whole process and held as a pointer to a member of this fixture, so TearDown
        // has to clear it before the fixture is destroyed.
        abc::setPrimeServices(&services);
    }
    void TearDown() override { abc::setPrimeServices(nullptr); }
};

TEST_F(Placeholders, ATakenPlaceholderIsDrawnAgainWithItsPrefix)
{
    struct Case {
        const abc::TableInfo &table;
        const char *field;
        const char *prefix;
    };
    // The prefixes begin with a space and are compared with it. PO_NO has a prefix of its own.
    const std::vector<Case> cases = {
        { SQUOTE::info(), "QUOTE_NO", " New" },
        { PURORD::info(), "PO_NO", " NewNo" },
        { STC_HDR::info(), "DOC_NO", " New" },
        { ORDER::info(), "SALES_NO", " New" },
    };
    for (const Case &c : cases) {
        abc::FileManager &fm = ctx.access(c.table);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok()) << c.table.label();
        const int column = c.table.fields[c.table.fieldIndex(c.field)].firstColumn;
        // Two users start a document at once and draw the same number; the second draws again.
        services.draws = { 7, 7, 7, 7, 8, 8 };
        fm.PRIMEFIELDS();
        insert(fm);
        // Priming does not notice that the number is taken: the second record still shows 7, and
        // the clash is met only when it is inserted.
        fm.PRIMEFIELDS();
        EXPECT_EQ(store::asText(fm.column(column)), QString::fromUtf8(c.prefix) + QStringLiteral("7"));
        // The insert runs into the duplicate, draws until it gets 8, and succeeds. The caller sees
        // no error, and the buffer holds the number that was really stored.
        insert(fm);
        EXPECT_EQ(store::asText(fm.column(column)), QString::fromUtf8(c.prefix) + QStringLiteral("8"))
            << c.table.label();
        EXPECT_EQ(count(fm), 2);
    }
}

TEST_F(Placeholders, ARealDocumentNumberThatIsTakenIsRefusedNotRenumbered)
{
    abc::FileManager &fm = Access_SQUOTE(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
    for (int i = 0; i < 2; ++i) {
        fm.PRIMEFIELDS();
        // Replaces the primed placeholder with a number as a user would type it. Only placeholders
        // are drawn again, so the second insert returns DuplicateKey and the buffer keeps Q0001.
        SQUOTE_RECORD(ctx).QUOTE_NO = "Q0001";
        const store::Error e = fm.insert();
        EXPECT_EQ(e.code, i == 0 ? 0 : int(store::DuplicateKey));
    }
    EXPECT_EQ(SQUOTE_RECORD(ctx).QUOTE_NO.str(), QStringLiteral("Q0001"));
    EXPECT_EQ(count(fm), 1);
}

} // namespace
