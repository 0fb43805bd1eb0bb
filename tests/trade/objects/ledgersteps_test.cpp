// The steps the trade documents share: numbers, placeholders, ledger numbers, whole documents,
// locks, line moves and ledger amounts.
#include "tests/support/decimals.h"
#include "tests/sys/lookups/lookupsfixture.h"

#include "data/dictionary/tables/a_letrans.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/order.h"
#include "data/dictionary/tables/purord.h"
#include "data/dictionary/tables/squote.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stcisub.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/dictionary/tables/stdolnk.h"
#include "data/dictionary/tables/sys_ano.h"
#include "data/dictionary/tables/wletrans.h"
#include "data/dispatchers.h"
#include "platform/abc/relationmanager.h"
#include "platform/rt/date.h"
#include "trade/kmtrade.h"
#include "trade/objects/ledgersteps.h"
#include "trade/objects/stockdocuments.h"
#include "trade/stock/stockcodes.h"
#include "tests/support/rawsql.h"


namespace
{

using namespace kmtrade;

using testsupport::dec;

// Builds one ledger line in memory and stores nothing. The amounts come as decimal text, so a
// value such as 10.25 never passes through a binary float. The record starts zeroed, so its
// TRAN_NO stays 0 until a save gives the document its serial.
kmdata::LETXSUB_Record ledgerLine(std::int16_t item, const char *side, const char *amount, const char *foreign = "0")
{
    kmdata::LETXSUB_Record les {};
    les.ITEMNO = item;
    les.SRC_MODULE = "ARB";
    les.DRCR = side;
    les.AMOUNT = dec(amount);
    les.FOREIGNAMOUNT = dec(foreign);
    return les;
}

// Fixture for the ledger tests. Its helpers write and read through the record buffers of ctx, so a
// helper call can replace what a test left in the same buffer. A test that needs a value later
// copies it out first.
class LedgerSteps : public LookupInstallation
{
protected:
    // The base fixture comes first because ctx and the tables belong to it. The system date is
    // pinned so that results do not depend on the day of the run. An ASSERT that fails here keeps
    // the test body from running on files that are not open.
    void SetUp() override
    {
        LookupInstallation::SetUp();
        KMTRADE_INIT(nullptr, nullptr);
        GV_CSYSTEM.KM.SYSDT = rt::makeDate(2026, 6, 15);
        for (abc::FileManager *f : { &kmdata::Access_LETRANS(ctx), &kmdata::Access_LETXSUB(ctx),
                 &kmdata::Access_WLETRANS(ctx), &kmdata::Access_STDOLNK(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*f).ok());
    }

    // The count starts at -1, so a call that fails without setting it cannot be taken for an empty
    // file.
    std::int64_t rows(abc::FileManager &file)
    {
        std::int64_t n = -1;
        EXPECT_TRUE(file.records(n).ok());
        return n;
    }

    // Builds a balanced invoice in memory: the total as item 1, then the items from number 11 up.
    // With two items the lines are 1, 11 and 12, so lines[0] is the total and lines[1] is item 11.
    // TRAN_NO is still 0, and the caller decides whether and how the document is saved.
    LedgerDocument invoice(const char *number, int items = 2)
    {
        LedgerDocument doc;
        doc.header = {};
        doc.header.SRC_MODULE = "ARB";
        doc.header.DOC_NO = number;
        doc.header.POSTED = "N";
        doc.header.YEAR = 2026;
        doc.header.PERIOD = 6;
        kmdata::LETXSUB_Record total = ledgerLine(1, "D", "0");
        for (int i = 0; i < items; ++i)
            doc.lines.push_back(ledgerLine(std::int16_t(11 + i), "C", "10.25", "5.13"));
        // The total is worked out from the item lines alone and goes to the front afterwards. Two
        // credits of 10.25 give a debit of 20.50.
        balanceWithTotal(total, doc.lines);
        doc.lines.insert(doc.lines.begin(), total);
        return doc;
    }

    // Saves a two-item invoice and returns the serial that the save wrote back into the document's
    // header. A failure is reported with EXPECT because an ASSERT cannot be used in a function
    // that returns a value.
    std::int32_t add(const char *number)
    {
        LedgerDocument doc = invoice(number);
        const LedgerResult r = addLedgerDocument(ctx, doc, QStringLiteral("Generation Error."));
        EXPECT_TRUE(r.ok()) << r.message.toStdString();
        return doc.header.TRAN_NO;
    }

    // Puts a number into the history file without any ledger header behind it, so a test can tell
    // the history check from the check of the live file.
    void history(const char *code, const char *number)
    {
        abc::FileManager &file = kmdata::Access_WLETRANS(ctx);
        file.PRIMEFIELDS();
        kmdata::WLETRANS_RECORD(ctx).SRC_MODULE = code;
        kmdata::WLETRANS_RECORD(ctx).DOC_NO = number;
        ASSERT_TRUE(file.insert().ok());
    }

    // Links line `num1` of stock document 500 to line `num2` of the ledger document. Mind the
    // order of the arguments: the ledger line comes before the stock line.
    void link(std::int64_t tranNo2, std::int16_t num2, std::int16_t num1, std::int16_t type = 1)
    {
        abc::FileManager &links = kmdata::Access_STDOLNK(ctx);
        links.clearBuffer();
        auto &lnk = kmdata::STDOLNK_RECORD(ctx);
        lnk.TYPE1 = type;
        lnk.TRAN_NO1 = 500;
        lnk.NUM1 = num1;
        lnk.TRAN_NO2 = rt::Decimal(static_cast<long long>(tranNo2));
        lnk.NUM2 = num2;
        ASSERT_TRUE(links.insert().ok());
    }

    // The NUM2 of the link of stock line `num1` (of type `type`).
    int linkedItem(std::int16_t num1, std::int16_t type = 1)
    {
        abc::FileManager &links = kmdata::Access_STDOLNK(ctx);
        // The buffer is cleared and all three key fields are set before the fetch, so nothing left
        // by an earlier link takes part in the lookup.
        links.clearBuffer();
        auto &lnk = kmdata::STDOLNK_RECORD(ctx);
        lnk.TRAN_NO1 = 500;
        lnk.NUM1 = num1;
        lnk.TYPE1 = type;
        // A link that is not found gives -1, which is no item number used here, so a lost link
        // differs from one that points at the wrong line.
        return links.fetch("PK_TRAN_NO1").ok() ? lnk.NUM2 : -1;
    }

    QString productOf(std::int64_t tranNo, std::int16_t item)
    {
        abc::FileManager &lines = kmdata::Access_LETXSUB(ctx);
        lines.clearBuffer();
        kmdata::LETXSUB_RECORD(ctx).TRAN_NO = std::int32_t(tranNo);
        kmdata::LETXSUB_RECORD(ctx).ITEMNO = item;
        return lines.fetch("TRAN_NO_KEY").ok() ? kmdata::LETXSUB_RECORD(ctx).PROD_CODE.str() : QStringLiteral("<none>");
    }

    // Asks for the next ARB number without storing anything, so repeated calls give the same
    // answer until a document is added. The picture is dropped, and the manual flag is passed on
    // only when the caller wants it.
    QString nextInvoiceNumber(bool *manual = nullptr)
    {
        bool m = false;
        QString picture;
        const QString n = nextDocumentNumber(ctx, kmdata::Access_A_LETRANS(ctx), "SRC_MODULE_KEY", "ARB", m, picture);
        if (manual)
            *manual = m;
        return n;
    }
};

// An empty file starts the series at 1. IV000007 is saved before IV000003, so the expected
// IV000008 shows that the highest number counts and not the one saved last.
TEST_F(LedgerSteps, TheNextNumberFollowsTheHighestOfTheCodeThatFitsItsSeries)
{
    EXPECT_EQ(nextInvoiceNumber(), "IV000001");
    add("IV000007");
    add("IV000003");
    // Numbers of another format sort above the series' top and are passed over; other codes too.
    add("XY1");
    // Were this number of the code ACN counted, the next ARB number would be IV000021 instead of
    // IV000008.
    LedgerDocument note = invoice("IV000020");
    note.header.SRC_MODULE = "ACN";
    ASSERT_TRUE(addLedgerDocument(ctx, note, QString()).ok());
    EXPECT_EQ(nextInvoiceNumber(), "IV000008");
}

TEST_F(LedgerSteps, ANewHeaderIsNumberedInItsUnitOrCarriesItsSerialAsPlaceholder)
{
    abc::FileManager &headers = kmdata::Access_LETRANS(ctx);
    auto &let = kmdata::LETRANS_RECORD(ctx);
    // Reserves one header and reads the result from the LETRANS buffer, where reserveDocument
    // leaves the new record. The pair is a copy, so the next reservation does not change it. The
    // clip takes off the padding at the end, while the leading blank of a placeholder stays.
    const auto reserve = [&](bool &manual) {
        const LedgerResult r = reserveDocument(
            ctx, headers, kmdata::Access_A_LETRANS(ctx), "SRC_MODULE_KEY", "ARB", QStringLiteral(" NewNo"),
            [&] { let.DOC_DATE = rt::makeDate(2026, 6, 1); }, QString(), manual);
        EXPECT_TRUE(r.ok()) << r.message.toStdString();
        return std::pair { let.TRAN_NO, rt::clip(let.DOC_NO.str()) };
    };
    // Starts as true so that the EXPECT_FALSE below proves that the call sets the flag.
    bool manual = true;
    EXPECT_EQ(reserve(manual).second, "IV000001");
    EXPECT_FALSE(manual);
    // Nothing was saved in between, yet the number moves on to 2: the reservation itself has
    // already stored the header that holds number 1.
    EXPECT_EQ(reserve(manual).second, "IV000002");
    abc::FileManager &series = kmdata::Access_SYS_ANO(ctx);
    auto &san = series.rec<kmdata::SYS_ANO_Record>();
    series.clearBuffer();
    san.COMPANY = "999";
    san.SRC_MODULE = "ARB";
    ASSERT_TRUE(series.fetch("SRC_MODULE_KEY").ok());
    // With AUTO at "N" the series hands out no numbers. From here on a reservation reports manual
    // and carries the prefix followed by its own serial.
    san.AUTO = "N";
    ASSERT_TRUE(series.update().ok());
    for (int i = 0; i < 12; ++i) {
        const auto [tranNo, number] = reserve(manual);
        EXPECT_TRUE(manual);
        EXPECT_EQ(number, QStringLiteral(" NewNo") + QString::number(tranNo));
    }
    // Two numbered headers and twelve with placeholders make 14, so each reservation stored
    // exactly one.
    EXPECT_EQ(rows(headers), 14);
    // A serial too long for the field shortens the prefix, never the serial.
    EXPECT_EQ(placeholderNumber(QStringLiteral(" NewNo"), 1234, 10), " NewNo1234");
    // Six digits leave four of the ten places for the prefix, so " NewNo" is cut to " New".
    // Keeping the serial whole is what keeps two placeholders apart.
    EXPECT_EQ(placeholderNumber(QStringLiteral(" NewNo"), 123456, 10), " New123456");
    EXPECT_EQ(placeholderNumber(QStringLiteral(" New"), 1234567890, 10), " 1234567890");
}

// The last argument of ledgerNumberProblem is the serial of the document being checked, with 0 for
// one not yet stored. A document may keep its own number, so IV000001 is free for `first` and a
// duplicate for 0. Both the live file and the history are searched within one code, and an empty
// text means that the number can be used.
TEST_F(LedgerSteps, ALedgerNumberIsOneDocumentsOfItsCodeAndNotInTheHistory)
{
    const std::int32_t first = add("IV000001");
    history("ARB", "IV000002");
    history("ACN", "IV000003");
    EXPECT_EQ(ledgerNumberProblem(ctx, "ARB", "IV000001", first), "");
    EXPECT_EQ(ledgerNumberProblem(ctx, "ARB", "IV000001", 0), "Duplicate invoice/DN/CN number.");
    EXPECT_EQ(ledgerNumberProblem(ctx, "ACN", "IV000001", 0), "");
    EXPECT_EQ(ledgerNumberProblem(ctx, "ARB", "IV000002", 0), "Duplicate invoice/DN/CN number in history file.");
    EXPECT_EQ(ledgerNumberProblem(ctx, "ARB", "IV000003", 0), "");
    // The save checks again inside its unit and writes nothing of a refused document.
    for (const char *taken : { "IV000001", "IV000002" }) {
        LedgerDocument doc = invoice(taken);
        const LedgerResult r = addLedgerDocument(ctx, doc, QString());
        EXPECT_FALSE(r.ok()) << taken;
        EXPECT_TRUE(r.message.startsWith("Duplicate invoice/DN/CN number")) << r.message.toStdString();
    }
    // The one header and three lines are those of the first add, a total and two items. Neither
    // refused document left a row behind.
    EXPECT_EQ(rows(kmdata::Access_LETRANS(ctx)), 1);
    EXPECT_EQ(rows(kmdata::Access_LETXSUB(ctx)), 3);
}

// A run saves each document as a unit and stops at the first one that fails. The documents before
// it stay stored, and the ones after it are not started.
TEST_F(LedgerSteps, ADocumentWhoseThirdLineFailsLeavesNothingAndEndsTheRun)
{
    sql(QStringLiteral("CREATE TRIGGER fail_third BEFORE INSERT ON letxsub WHEN NEW.ITEMNO = 12 BEGIN "
                       "SELECT RAISE(ABORT, 'disk full'); END;"));
    std::vector<LedgerDocument> run;
    run.push_back(invoice("IV000001", 1));
    run.push_back(invoice("IV000002", 2));
    run.push_back(invoice("IV000003", 1));
    int written = -1;
    QStringList seen;
    const LedgerResult r = addLedgerDocuments(ctx, run, QStringLiteral("Unable to add item record."), written,
        [&](const LedgerDocument &d) { seen.append(rt::clip(d.header.DOC_NO.str())); });
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.message.startsWith("Unable to add item record.|File error: ")) << r.message.toStdString();
    EXPECT_TRUE(r.message.contains("|File: ")) << r.message.toStdString();
    EXPECT_EQ(written, 1);
    // The callback has seen the failing document as well but not the third, so it tells which
    // documents were started. The count of finished ones is in `written`.
    EXPECT_EQ(seen, QStringList({ "IV000001", "IV000002" }));
    EXPECT_EQ(rows(kmdata::Access_LETRANS(ctx)), 1);
    // The first document has a single item, so its total and that item make two lines.
    EXPECT_EQ(rows(kmdata::Access_LETXSUB(ctx)), 2);
    sql(QStringLiteral("DROP TRIGGER fail_third;"));
    // The failed document's TRAN_NO went back with it: the next one takes it.
    EXPECT_EQ(add("IV000002"), run[0].header.TRAN_NO + 1);
}

// Runs the same check on five header files. Each draws its serials separately, so a file that took
// the highest stored serial plus one would fail under its own label.
TEST_F(LedgerSteps, ADeletedNewestDocumentsNumberIsNeverDrawnAgain)
{
    // Document links and lines name headers by serial: a serial once drawn stays taken.
    for (abc::FileManager *headers : { &kmdata::Access_LETRANS(ctx), &kmdata::Access_STC_HDR(ctx),
             &kmdata::Access_ORDER(ctx), &kmdata::Access_SQUOTE(ctx), &kmdata::Access_PURORD(ctx) }) {
        SCOPED_TRACE(headers->info().store.label);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*headers).ok());
        // Looking the column up by name lets one loop serve five different record types. The
        // lambda below hides the fixture's add and inserts a header holding nothing but primed
        // fields.
        const int serial = headers->columnOf("TRAN_NO");
        const auto add = [&] {
            headers->PRIMEFIELDS();
            const store::Error e = headers->insert();
            EXPECT_TRUE(e.ok()) << e.text().toStdString();
            return store::asInt(headers->column(serial));
        };
        const std::int64_t first = add();
        const std::int64_t second = add();
        ASSERT_EQ(second, first + 1);
        // The buffer still holds the header inserted last, so this removes `second`, the newest
        // one.
        ASSERT_TRUE(headers->remove().ok());
        // If `second` is 8, the next serial must be 9. This differs from a save that is rolled
        // back, whose serial was never stored for good and is taken again.
        EXPECT_EQ(add(), second + 1);
    }
}

// Exchanging two lines has to carry links in both directions at once. Changing 11 to 999 first and
// then every 999 to 11 would bring all the links together on one line, so the test keeps links on
// both sides of the swap.
TEST_F(LedgerSteps, MovingALineBeside999TakesItsLinksAlong)
{
    LedgerDocument doc = invoice("IV000001", 2);
    doc.lines[1].PROD_CODE = "FIRST";
    doc.lines[2].PROD_CODE = "SECOND";
    // This line is added after the total was worked out. Its amount is 0, so the document still
    // balances.
    kmdata::LETXSUB_Record last = ledgerLine(999, "C", "0");
    last.PROD_CODE = "LAST";
    doc.lines.push_back(last);
    ASSERT_TRUE(addLedgerDocument(ctx, doc, QString()).ok());
    const std::int64_t tranNo = doc.header.TRAN_NO;
    link(tranNo, 11, 1);
    link(tranNo, 999, 2);
    link(tranNo, 999, 3);
    // A link of another kind is not the item line's.
    link(tranNo, 11, 4, 2);

    ASSERT_TRUE(swapLedgerLines(ctx, tranNo, 999, 11, true).ok());
    EXPECT_EQ(productOf(tranNo, 11), "LAST");
    EXPECT_EQ(productOf(tranNo, 999), "FIRST");
    EXPECT_EQ(productOf(tranNo, 12), "SECOND");
    EXPECT_EQ(linkedItem(1), 999);
    EXPECT_EQ(linkedItem(2), 11);
    EXPECT_EQ(linkedItem(3), 11);
    EXPECT_EQ(linkedItem(4, 2), 11);
    // The total and items 11, 12 and 999 make four: the exchange left no extra line behind.
    EXPECT_EQ(rows(kmdata::Access_LETXSUB(ctx)), 4);

    // A missing neighbour changes nothing and says which way the move went.
    const LedgerResult r = swapLedgerLines(ctx, tranNo, 12, 13, false);
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.message.startsWith("Unable to move item down.|Error: ")) << r.message.toStdString();
    EXPECT_EQ(productOf(tranNo, 12), "SECOND");
}

// The counterpart of the test above, seen from the other end of the link: here the stock line
// moves, so NUM1 changes while NUM2 stays.
TEST_F(LedgerSteps, AStockLineMoveTakesItsInvoiceLinkAlong)
{
    ASSERT_EQ(addMissingStockCodes(ctx), 0);
    bool manual = false;
    ASSERT_TRUE(reserveStockDocument(ctx, "SEO", 0, manual).ok());
    // The serial is copied at once from the STC_HDR buffer, where the reservation left the new
    // header, so later calls cannot change it.
    const rt::Decimal doc = kmdata::STC_HDR_RECORD(ctx).TRAN_NO.value();
    abc::FileManager &lines = kmdata::Access_STCITEM(ctx);
    for (std::int16_t n : { 1, 2 }) {
        lines.clearBuffer();
        kmdata::STCITEM_RECORD(ctx).TRAN_NO = doc;
        kmdata::STCITEM_RECORD(ctx).NUM = n;
        ASSERT_TRUE(saveStockLine(ctx, true, QStringLiteral("memo %1").arg(n)).ok());
    }
    abc::FileManager &links = kmdata::Access_STDOLNK(ctx);
    links.clearBuffer();
    auto &lnk = kmdata::STDOLNK_RECORD(ctx);
    lnk.TYPE1 = 1;
    lnk.TRAN_NO1 = doc;
    lnk.NUM1 = 1;
    lnk.TRAN_NO2 = 77;
    lnk.NUM2 = 11;
    ASSERT_TRUE(links.insert().ok());

    ASSERT_TRUE(swapStockLines(ctx, doc, 1, 2, false).ok());
    links.clearBuffer();
    lnk.TYPE1 = 1;
    lnk.TRAN_NO1 = doc;
    lnk.NUM1 = 2;
    ASSERT_TRUE(links.fetch("PK_TRAN_NO1").ok());
    EXPECT_EQ(lnk.NUM2, 11);
    // The buffer still holds TYPE1 and TRAN_NO1 from the fetch before, so changing NUM1 alone asks
    // for the line number that was given up.
    lnk.NUM1 = 1;
    EXPECT_FALSE(links.fetch("PK_TRAN_NO1").ok());
}

// `changed` counts the headers altered by one run and starts again with each call. Headers that
// already have the wanted flag, and serials without a header, are passed over without an error.
TEST_F(LedgerSteps, ALockRunChangesOnlyHeadersNotYetLockedAndASaveSeesTheStoredFlag)
{
    const std::int32_t a = add("IV000001");
    const std::int32_t b = add("IV000002");
    const std::int32_t c = add("IV000003");
    abc::FileManager &headers = kmdata::Access_LETRANS(ctx);
    abc::FileManager &reader = kmdata::Access_A_LETRANS(ctx);
    int changed = -1;
    int extra = 0;
    ASSERT_TRUE(setLockFlags(ctx, headers, "TRAN_NO_KEY", { b }, "POSTED", "Y", changed).ok());
    EXPECT_EQ(changed, 1);
    // Here b is already locked and 4242 has no header, so a and c are left: two changes and two
    // calls of the extra step.
    ASSERT_TRUE(setLockFlags(ctx, headers, "TRAN_NO_KEY", { a, b, c, 4242 }, "POSTED", "Y", changed, [&] {
        ++extra;
        return store::Error();
    }).ok());
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(extra, 2);
    EXPECT_TRUE(storedAsLocked(reader, "TRAN_NO_KEY", a));
    ASSERT_TRUE(setLockFlags(ctx, headers, "TRAN_NO_KEY", { a }, "POSTED", "N", changed).ok());
    EXPECT_FALSE(storedAsLocked(reader, "TRAN_NO_KEY", a));
    EXPECT_TRUE(storedAsLocked(reader, "TRAN_NO_KEY", c));
    EXPECT_FALSE(storedAsLocked(reader, "TRAN_NO_KEY", 4242));
    // A failing write ends the run; the header before it stays changed.
    const LedgerResult r = setLockFlags(
        ctx, headers, "TRAN_NO_KEY", { a, b, c }, "POSTED", "N", changed,
        [&] {
            // The extra step can test TRAN_NO because the run keeps the header it is working on in
            // the LETRANS buffer. Its error undoes the flag of that header as well, so c still
            // reads as locked below.
            return kmdata::LETRANS_RECORD(ctx).TRAN_NO == c ? store::Error::of(store::FileSystemError) : store::Error();
        },
        QStringLiteral("UnLocking Error."));
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.message.startsWith("UnLocking Error.|File error: ")) << r.message.toStdString();
    // After a failure the buffer still holds the header that stopped the run, so a caller can tell
    // which one it was.
    EXPECT_EQ(kmdata::LETRANS_RECORD(ctx).TRAN_NO, c);
    EXPECT_EQ(changed, 1);
    EXPECT_FALSE(storedAsLocked(reader, "TRAN_NO_KEY", b));
    EXPECT_TRUE(storedAsLocked(reader, "TRAN_NO_KEY", c));
}

// Halves round away from zero on both sides, so -2.345 becomes -2.35. Comparisons are exact, with
// no tolerance.
TEST_F(LedgerSteps, AmountsRoundToCentsAndTheTotalBalancesTheLines)
{
    const struct {
        const char *in, *out;
    } cents[] = { { "0.005", "0.01" }, { "-0.005", "-0.01" }, { "2.3449", "2.34" }, { "-2.345", "-2.35" } };
    for (const auto &c : cents)
        EXPECT_EQ(ledgerAmount(dec(c.in)), dec(c.out)) << c.in;
    // A rate of 0 counts as 1, so the amount is just rounded. With a rate, 3.333 times 1.5 is
    // 4.9995 and rounds to 5.00. The way back divides, and the same rule for 0 keeps it from
    // dividing by zero.
    EXPECT_EQ(baseAmount(dec("10.005"), dec("0")), dec("10.01"));
    EXPECT_EQ(baseAmount(dec("3.333"), dec("1.5")), dec("5.00"));
    EXPECT_EQ(foreignAmount(dec("10"), dec("0")), dec("10"));
    EXPECT_EQ(foreignAmount(dec("10"), dec("3")), dec("3.33"));

    // An invoice: items and tax on the credit side, a discount on the debit side.
    std::vector<kmdata::LETXSUB_Record> lines { ledgerLine(2, "C", "1.75"), ledgerLine(10, "D", "0.50"),
        ledgerLine(11, "C", "10.01"), ledgerLine(12, "C", "0.33") };
    kmdata::LETXSUB_Record total = ledgerLine(1, "D", "0");
    balanceWithTotal(total, lines);
    EXPECT_EQ(rt::clip(total.DRCR.str()), "D");
    // The credits 1.75, 10.01 and 0.33 make 12.09. Less the debit of 0.50 that leaves 11.59 for
    // the debit side.
    EXPECT_EQ(total.AMOUNT.value(), dec("11.59"));
    lines.push_back(total);
    EXPECT_TRUE(ledgerImbalance(lines).isZero());
    // A credit note's lines take the other sides, and its total the credit side.
    std::vector<kmdata::LETXSUB_Record> credit { ledgerLine(11, "D", "4") };
    // The total starts on the debit side on purpose: balanceWithTotal has to choose the side as
    // well as the amount.
    kmdata::LETXSUB_Record creditTotal = ledgerLine(1, "D", "0");
    balanceWithTotal(creditTotal, credit);
    EXPECT_EQ(rt::clip(creditTotal.DRCR.str()), "C");
    EXPECT_EQ(creditTotal.AMOUNT.value(), dec("4"));

    // Posting reads the same test from the stored lines.
    LedgerDocument doc = invoice("IV000001", 3);
    ASSERT_TRUE(addLedgerDocument(ctx, doc, QString()).ok());
    EXPECT_TRUE(storedImbalance(ctx, doc.header.TRAN_NO).isZero());
    abc::FileManager &stored = kmdata::Access_LETXSUB(ctx);
    stored.clearBuffer();
    kmdata::LETXSUB_RECORD(ctx).TRAN_NO = doc.header.TRAN_NO;
    kmdata::LETXSUB_RECORD(ctx).ITEMNO = 11;
    ASSERT_TRUE(stored.fetch("TRAN_NO_KEY").ok());
    // Three items of 10.25 gave a total of 30.75. With one item at 10.24 the credits come to
    // 30.74, which leaves 0.01.
    kmdata::LETXSUB_RECORD(ctx).AMOUNT = dec("10.24");
    ASSERT_TRUE(stored.update().ok());
    EXPECT_EQ(storedImbalance(ctx, doc.header.TRAN_NO), dec("0.01"));
}

} // namespace
