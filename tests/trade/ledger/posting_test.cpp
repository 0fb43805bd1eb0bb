// Locking and unlocking receivable documents, the opening balances of the next year that follow
// them, the settlement of what receipts pay, and the lock and unlock windows.
#include "tests/sys/lookups/lookupsfixture.h"

#include "data/dictionary/registry.h"
#include "data/dictionary/tables/gledger.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxbal.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/sys_acc.h"
#include "platform/rt/date.h"
#include "platform/rt/picture.h"
#include "platform/store/collation.h"
#include "sys/overwrite.h"
#include "sys/records.h"
#include "trade/kmtrade.h"
#include "trade/ledger/postingwindows.h"
#include "trade/objects/ledgersteps.h"
#include "trade/objects/posting.h"
#include "trade/objects/products.h"
#include "tests/support/decimals.h"

#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QTest>
#include <QThread>


#include <csignal>

namespace
{

using namespace kmtrade;

// Turns the narrow literals of the tests into QString, one byte to one character, so it suits
// ASCII text only. The result is a copy, which lets callers pass a pointer that dies after the
// call.
QString str(const char *text)
{
    return QString::fromLatin1(text);
}

using testsupport::dec;

// One ledger line in short form, which document() turns into a LETXSUB record. Amounts are text so
// that a value such as 10.0049 becomes a decimal without passing through binary floating point.
// The tests put the debtor or bank on item 1 and item or allocation lines from 11 up.
struct Line {
    std::int16_t item;
    const char *account;
    const char *side;
    const char *amount;
    const char *dept = "";
    const char *paysCode = "ARB"; // on an allocation line: the code and number of the document paid
    const char *pays = "";
};

// The closing messages are compared as whole strings, bars and spaces included, so a change of
// wording in the posting code has to be made here as well.
const QString kLocked = str("Locking done.| Press OK button to continue.");
const QString kNothingLocked = str("No transaction to lock.| Press OK button to continue.");
const QString kUnlocked = str("Unlocking done.| Press OK button to continue.");
const QString kLockError = str("Error in locking");

// Base of the posting tests. The helpers write and read through the record buffers of one shared
// context, so each fetch or insert overwrites what the previous one left in that table's buffer. A
// test that needs a record later must keep a copy, as header() does.
class Posting : public LookupInstallation
{
protected:
    // The base installation comes first because the rest works on its context and globals. A file
    // that fails to open ends the setup with a fatal failure, and the test body is then not run.
    void SetUp() override
    {
        LookupInstallation::SetUp();
        KMTRADE_INIT(nullptr, nullptr);
        // A fixed day in the year of the test documents. The opening balances the tests look for
        // are therefore those of 2025.
        GV_CSYSTEM.KM.SYSDT = rt::makeDate(2024, 6, 15);
        // The same picture with which the window tests format the dates they type into the range
        // fields.
        GV_CSYSTEM.FM.DT = "@d6";
        for (abc::FileManager *f : { &kmdata::Access_LETRANS(ctx), &kmdata::Access_LETXSUB(ctx),
                 &kmdata::Access_GLEDGER(ctx), &kmdata::Access_SYS_ACC(ctx), &kmdata::Access_LETXBAL(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*f).ok());
    }

    // The group letter decides where a line ends up after locking. In these tests A and L accounts
    // get an opening row of their own, R, X and P accounts are netted into the profit account, and
    // F marks the profit account itself.
    void account(const QString &code, const char *group, const char *name = "")
    {
        abc::FileManager &file = kmdata::Access_GLEDGER(ctx);
        auto &led = kmdata::GLEDGER_RECORD(ctx);
        // Priming has to come before the assignments, since it sets up the buffer for a new record
        // and would otherwise overwrite the code, name and group.
        file.PRIMEFIELDS();
        led.GLED_CODE = code;
        led.NAME = str(name);
        led.ACC_GROUP = str(group);
        ASSERT_TRUE(file.insert().ok());
    }

    // Writes record 1 of the system accounts, whose FCHG_GLED names the account that takes the net
    // of income and expense. The name is not checked against the chart here, which lets a test
    // point it at an account that does not exist.
    void systemAccount(const char *profit)
    {
        abc::FileManager &file = kmdata::Access_SYS_ACC(ctx);
        file.clearBuffer();
        kmdata::SYS_ACC_RECORD(ctx).SERIAL_NO = "1";
        kmdata::SYS_ACC_RECORD(ctx).FCHG_GLED = str(profit);
        ASSERT_TRUE(file.insert().ok());
    }

    // The chart of the examples: debtors, income, tax, bank, and the profit account.
    void chart()
    {
        account("1010", "A");
        account("4000", "R");
        account("5000", "X");
        account("2020", "L");
        account("BANK", "A");
        account("PROFIT", "F");
        systemAccount("PROFIT");
    }

    // Adds a document through the same routine for every type and returns its transaction number,
    // which tests use to reach its lines by SQL. A failed insert is reported with EXPECT, because
    // ASSERT cannot be used in a function that returns a value.
    std::int32_t document(const char *code, const QString &number, const char *customer, rt::Date date,
        const std::vector<Line> &lines)
    {
        LedgerDocument doc;
        doc.header.SRC_MODULE = str(code);
        doc.header.DOC_NO = number;
        doc.header.ACC_CODE = str(customer);
        doc.header.DOC_DATE = date;
        // Documents start unlocked; the year and period below follow from the date, so 5 March
        // 2024 gives year 2024 and period 3.
        doc.header.POSTED = "N";
        doc.header.YEAR = std::int16_t(rt::yearOf(date));
        doc.header.PERIOD = std::int16_t(rt::monthOf(date));
        for (const Line &l : lines) {
            kmdata::LETXSUB_Record les {};
            les.ITEMNO = l.item;
            les.GLED_CODE = str(l.account);
            les.DRCR = str(l.side);
            les.AMOUNT = dec(l.amount);
            les.DEPT = str(l.dept);
            les.SRC_MODULE = str(l.paysCode);
            // PROD_CODE has two uses: on an allocation line of a receipt it holds the number of
            // the document paid, on an item line the product. The settlement test depends on the
            // two being told apart.
            les.PROD_CODE = str(l.pays);
            doc.lines.push_back(les);
        }
        const LedgerResult r = addLedgerDocument(ctx, doc, QString());
        EXPECT_TRUE(r.ok()) << r.message.toStdString();
        // The number is not set above; it is read from the header once addLedgerDocument has
        // stored the document.
        return doc.header.TRAN_NO;
    }

    // The example invoice: debtors 110 on the debit side, income 100 and tax 10 on the credit side.
    std::int32_t invoice(const QString &number, rt::Date date = rt::makeDate(2024, 3, 5), const char *debtor = "1010")
    {
        // Balanced by construction: 10 + 100 = 110. The department is longer than the group it is
        // looked up by later: NORTHERN is found in the balances as NORTH, its first five
        // characters.
        return document("ARB", number, "C1", date,
            { { 1, debtor, "D", "110" }, { 2, "2020", "C", "10", "NORTHERN" }, { 11, "4000", "C", "100" } });
    }

    // Debits the bank and credits debtor account 1010 with the same amount. The credit line names
    // the ARB document it pays, so one receipt made here settles one invoice.
    std::int32_t receipt(const QString &number, const char *customer, rt::Date date, const char *amount,
        const char *pays)
    {
        return document("ARR", number, customer, date,
            { { 1, "BANK", "D", amount }, { 11, "1010", "C", amount, "", "ARB", pays } });
    }

    // Fetches by type and number and returns the record by value, so later reads through the
    // shared buffer do not change what the caller holds. A document that is not found fails the
    // test, but execution goes on with whatever the buffer then contains.
    kmdata::LETRANS_Record header(const QString &code, const QString &number)
    {
        abc::FileManager &file = kmdata::Access_LETRANS(ctx);
        auto &let = kmdata::LETRANS_RECORD(ctx);
        file.clearBuffer();
        let.SRC_MODULE = code;
        let.DOC_NO = number;
        EXPECT_TRUE(file.fetch("SRC_MODULE_KEY").ok()) << number.toStdString();
        return let;
    }

    QString posted(const QString &number, const QString &code = str("ARB"))
    {
        return rt::clip(header(code, number).POSTED.str());
    }

    // "debit/credit" of an opening-balance row of 2025, "-" when there is none.
    QString balance(const QString &account, std::int16_t level = 1, const QString &group = QString(), int year = 2025)
    {
        // All five key fields are set before the fetch. Opening balances sit in period 0; level 1
        // with a blank group is the account's own row, and level 11 with a group is the row of a
        // department.
        abc::FileManager &file = kmdata::Access_LETXBAL(ctx);
        auto &leb = kmdata::LETXBAL_RECORD(ctx);
        file.clearBuffer();
        leb.GLED_CODE = account;
        leb.YEAR = std::int16_t(year);
        leb.PERIOD = 0;
        leb.LEVEL = level;
        leb.GROUP = group;
        // A missing row and a row brought back to zero are different results: locking that was
        // undone leaves \"0/0\", while an account that was never reached gives \"-\".
        if (!file.fetch("GL_DATE_KEY").ok())
            return str("-");
        return plainNumber(leb.DEBIT.value()) + u'/' + plainNumber(leb.CREDIT.value());
    }

    std::int64_t balanceRows()
    {
        // Starts at -1 so that a count that fails cannot be mistaken for an empty table.
        std::int64_t n = -1;
        EXPECT_TRUE(kmdata::Access_LETXBAL(ctx).records(n).ok());
        return n;
    }

    // A range by document number; byDate keeps its default and the dates stay unset. Both ends are
    // included, so the same number twice selects one document.
    static PostingRange numbers(const char *first, const char *last)
    {
        PostingRange r;
        r.firstNo = str(first);
        r.lastNo = str(last);
        return r;
    }

    // A range by date, both ends included. The number bounds stay blank, a case that settlement
    // has to cope with too.
    static PostingRange dates(rt::Date first, rt::Date last)
    {
        PostingRange r;
        r.byDate = true;
        r.firstDate = first;
        r.lastDate = last;
        return r;
    }

    // Returns how many documents this run locked, not how many the range holds: refused documents
    // and those locked before are left out of the count.
    int lock(const PostingRange &range, const QStringList &codes = { str("ARB") })
    {
        return runPosting(ctx, PostingMode::Lock, codes, range);
    }

    // Takes one type code where lock() takes a list, matching the unlock window, which has no
    // boxes for further types.
    int unlock(const PostingRange &range, const QString &code = str("ARB"))
    {
        return runPosting(ctx, PostingMode::Unlock, { code }, range);
    }

    // A number read from the company database beside the record layer (a worker may be writing).
    std::int64_t scalar(const char *query)
    {
        bool ok = false;
        const std::int64_t value = testsupport::rawValue(GV_CSYSTEM.KM.DATAPATH.str(), QString::fromUtf8(query)).toLongLong(&ok);
        return ok ? value : -1;
    }
};

// Follows one invoice through both directions. The four rows are 1010, 2020, the department row of
// 2020 and PROFIT; account 4000 has none, as its 100 went into PROFIT.
TEST_F(Posting, LockingCarriesTheInvoiceIntoTheNextYearAndUnlockingTakesItOut)
{
    chart();
    invoice("INV1");
    EXPECT_EQ(lock(numbers("INV1", "INV1")), 1);
    EXPECT_EQ(messages.texts(), QStringList { kLocked });
    EXPECT_EQ(messages.last().icon, rt::Icon::Information);
    EXPECT_EQ(posted("INV1"), "Y");
    EXPECT_EQ(balance("1010"), "110/0");
    EXPECT_EQ(balance("2020"), "0/10");
    // A balance-sheet line with a department also reaches the department's row.
    EXPECT_EQ(balance("2020", 11, "NORTH"), "0/10");
    // Income reaches the next year only as its net, in the profit account, on one side.
    EXPECT_EQ(balance("PROFIT"), "0/100");
    EXPECT_EQ(balance("4000"), "-");
    EXPECT_EQ(balanceRows(), 4);

    messages.clear();
    EXPECT_EQ(unlock(numbers("INV1", "INV1")), 1);
    EXPECT_EQ(messages.texts(), QStringList { kUnlocked });
    EXPECT_EQ(posted("INV1"), "N");
    // Unlocking subtracts from the rows and leaves them in place, so the expected result is zero
    // on both sides and not a missing row.
    for (const char *row : { "1010", "2020", "PROFIT" })
        EXPECT_EQ(balance(str(row)), "0/0") << row;
    EXPECT_EQ(balance("2020", 11, "NORTH"), "0/0");
}

// Income of 30 and expense of 30 cancel out, yet the profit row must exist with 0/0. The amounts
// of 10.0049 would come out as 10 or 10.005 if the balances were rounded to fewer places.
TEST_F(Posting, BalancesKeepTheLinesFourPlacesAndAZeroNetStillWritesTheProfitRow)
{
    chart();
    document("ARB", "INV1", "C1", rt::makeDate(2024, 2, 1),
        { { 1, "1010", "D", "10.0049" }, { 11, "4000", "C", "30" }, { 12, "5000", "D", "30" },
            { 13, "2020", "C", "10.0049" } });
    EXPECT_EQ(lock(numbers("INV1", "INV1")), 1);
    EXPECT_EQ(balance("1010"), "10.0049/0");
    EXPECT_EQ(balance("2020"), "0/10.0049");
    EXPECT_EQ(balance("PROFIT"), "0/0");
}

// Lines that reach one balance row, from either side and with the profit account among them, add
// to it together, and a second document adds to the rows the first made.
TEST_F(Posting, LinesReachingOneBalanceRowAddUpOnBothSides)
{
    chart();
    document("ARB", "INV1", "C1", rt::makeDate(2024, 2, 1),
        { { 1, "1010", "D", "50" }, { 2, "2020", "C", "5", "NORTHERN" }, { 3, "2020", "D", "2", "NORTHERN" },
            { 4, "PROFIT", "D", "7" }, { 11, "4000", "C", "60" }, { 12, "1010", "D", "6" } });
    invoice("INV2");
    EXPECT_EQ(lock(numbers("INV1", "INV2")), 2);
    // Debit 50 + 6 from INV1 and 110 from INV2 make 166. For 2020 the sides stay apart: debit 2,
    // credit 5 + 10 = 15. PROFIT keeps its direct debit of 7 beside the income of 60 + 100 = 160,
    // so the net is taken of income and expense alone and not of the whole row.
    EXPECT_EQ(balance("1010"), "166/0");
    EXPECT_EQ(balance("2020"), "2/15");
    EXPECT_EQ(balance("2020", 11, "NORTH"), "2/15");
    EXPECT_EQ(balance("PROFIT"), "7/160");
    EXPECT_EQ(balanceRows(), 4);
    EXPECT_EQ(unlock(numbers("INV1", "INV2")), 2);
    for (const char *row : { "1010", "2020", "PROFIT" })
        EXPECT_EQ(balance(str(row)), "0/0") << row;
}

// The documents differ by one cent, the smallest difference that two decimal places can show. A
// refusal for imbalance does not turn the closing message into an error: the run still ends with
// the normal text because INV2 was locked.
TEST_F(Posting, AnUnbalancedDocumentIsStampedAndLeftWhileTheNextOneLocks)
{
    chart();
    const std::int32_t bad = document("ARB", "INV1", "C1", rt::makeDate(2024, 3, 5),
        { { 1, "1010", "D", "100" }, { 11, "4000", "C", "99.99" } });
    invoice("INV2");
    // The stamp is due where the line's period is another one.
    sql(QStringLiteral("UPDATE letxsub SET TRXPERIOD = 1 WHERE TRAN_NO = %1").arg(bad));
    EXPECT_EQ(lock(numbers("INV1", "INV2")), 1);
    EXPECT_EQ(messages.texts(),
        (QStringList { "Locking Error.|Debit and credit not equal.|Debit amount=100|Credit amount=99.99|Please check "
                       "ARB INV1",
            kLocked }));
    EXPECT_EQ(messages.shown().first().icon, rt::Icon::Exclamation);
    EXPECT_EQ(posted("INV1"), "N");
    EXPECT_EQ(posted("INV2"), "Y");
    EXPECT_EQ(balance("1010"), "110/0");
    // The refused document's lines carry its period and their amount as foreign amount all the same.
    abc::FileManager &lines = kmdata::Access_LETXSUB(ctx);
    auto &les = kmdata::LETXSUB_RECORD(ctx);
    // The line key is the transaction number plus the item number, so both must be set after
    // clearing for the fetch to hit item 11. Its period goes from the forced 1 to 3, the month of
    // the document.
    lines.clearBuffer();
    les.TRAN_NO = bad;
    les.ITEMNO = 11;
    ASSERT_TRUE(lines.fetch("TRAN_NO_KEY").ok());
    EXPECT_EQ(les.TRXPERIOD, 3);
    EXPECT_EQ(plainNumber(les.FOREIGNAMOUNT.value()), "99.99");
}

TEST_F(Posting, ADocumentTheBalancesCannotTakeWholeIsRefusedBothWays)
{
    // The chart is built by hand without account 2020 and without the system record, so that each
    // refusal can be provoked in turn on the same invoice.
    account("1010", "A");
    account("4000", "R");
    account("PROFIT", "F");
    invoice("INV1");
    // A document the chart cannot take is an error of the run, not a range with nothing to lock.
    const auto refusal = [&](const char *why) {
        messages.clear();
        EXPECT_EQ(lock(numbers("INV1", "INV1")), 0);
        EXPECT_EQ(messages.texts(), (QStringList { str("Locking Error.|") + str(why) + str("|Please check ARB INV1"), kLockError }));
        EXPECT_EQ(posted("INV1"), "N");
        EXPECT_EQ(balanceRows(), 0);
    };
    // The order of the three refusals shows the order of the checks. Account 2020 is missing from
    // the start, but the system record is reported first, then the profit account it names, and
    // the lines of the document last.
    refusal("System account record 1 is missing.");
    systemAccount("GONE");
    refusal("G/L account not found: GONE");
    sql(str("UPDATE sys_acc SET FCHG_GLED = 'PROFIT'"));
    refusal("G/L account not found: 2020");
    account("2020", "L");
    ASSERT_EQ(lock(numbers("INV1", "INV1")), 1);
    // Unlocking refuses the same way: it never takes out what locking did not put in.
    sql(str("DELETE FROM gledger WHERE GLED_CODE = '2020'"));
    messages.clear();
    // The refusal leaves the document locked and its rows untouched. Here the run closes with the
    // words for an empty range, unlike a refused lock, which closes with the error text.
    EXPECT_EQ(unlock(numbers("INV1", "INV1")), 0);
    EXPECT_EQ(messages.texts(),
        (QStringList { "Unlocking Error.|G/L account not found: 2020|Please check ARB INV1",
            "No transaction to unlock.| Press OK button to continue." }));
    EXPECT_EQ(posted("INV1"), "Y");
    EXPECT_EQ(balance("1010"), "110/0");
}

TEST_F(Posting, AFailedBalanceWriteUndoesItsDocumentAndTheRunGoesOn)
{
    chart();
    account("1099", "A");
    invoice("INV1", rt::makeDate(2024, 3, 5), "1099");
    invoice("INV2");
    // The trigger makes the database itself refuse the row for 1099. INV1 is the one document that
    // uses that account, so INV2 can still be carried forward.
    sql(str("CREATE TRIGGER fail_1099 BEFORE INSERT ON letxbal WHEN NEW.GLED_CODE = '1099' BEGIN "
            "SELECT RAISE(ABORT, 'disk full'); END;"));
    // A failed balance write costs one document and the run continues, in contrast to a failed
    // header write, which ends it.
    EXPECT_EQ(lock(numbers("INV1", "INV2")), 1);
    ASSERT_EQ(messages.count(), 2);
    EXPECT_TRUE(messages.shown().first().text.startsWith("Unable to update Balace forward record.||Transaction:ARB INV1|Error: "))
        << messages.shown().first().text.toStdString();
    EXPECT_EQ(messages.last().text, kLocked);
    EXPECT_EQ(posted("INV1"), "N");
    EXPECT_EQ(posted("INV2"), "Y");
    // Nothing of the failed document stayed: the tax and profit rows hold the second one only.
    EXPECT_EQ(balance("2020"), "0/10");
    EXPECT_EQ(balance("PROFIT"), "0/100");
    EXPECT_EQ(balance("1099"), "-");
}

// A failed write of a document header is treated as fatal for the whole run, while documents
// completed earlier keep their lock and their balances.
TEST_F(Posting, AHeaderThatCannotBeWrittenEndsTheRun)
{
    chart();
    for (const char *number : { "INV1", "INV2", "INV3" })
        invoice(str(number));
    document("ACS", "CS1", "C1", rt::makeDate(2024, 3, 2), { { 1, "1010", "D", "5" }, { 11, "4000", "C", "5" } });
    sql(str("CREATE TRIGGER fail_inv2 BEFORE UPDATE ON letrans WHEN NEW.DOC_NO = 'INV2' BEGIN "
            "SELECT RAISE(ABORT, 'disk full'); END;"));
    // One number range serves both types: CS1 sorts before INV1, so CS1 to INV3 covers the ACS
    // document as well. ARB is listed first and fails at INV2, so the ACS walk is not reached.
    EXPECT_EQ(lock(numbers("CS1", "INV3"), { str("ARB"), str("ACS") }), 1);
    ASSERT_EQ(messages.count(), 2);
    EXPECT_TRUE(messages.shown().first().text.startsWith("Locking Error.|Unable to update letrans.|File error: "))
        << messages.shown().first().text.toStdString();
    EXPECT_EQ(messages.last().text, str("Error in locking"));
    // What was posted before stays; the later documents and types are not reached.
    EXPECT_EQ(posted("INV1"), "Y");
    EXPECT_EQ(posted("INV2"), "N");
    EXPECT_EQ(posted("INV3"), "N");
    EXPECT_EQ(posted("CS1", str("ACS")), "N");
    EXPECT_EQ(balance("1010"), "110/0");
    // Unlocking ends at once, without a closing message.
    messages.clear();
    sql(str("DROP TRIGGER fail_inv2;"));
    sql(str("CREATE TRIGGER fail_inv1 BEFORE UPDATE ON letrans WHEN NEW.DOC_NO = 'INV1' "
            "BEGIN SELECT RAISE(ABORT, 'disk full'); END;"));
    // INV1 is the one locked document in the range, so its failing header gives a count of 0. The
    // 110 checked below proves that its balances were not reduced either.
    EXPECT_EQ(unlock(numbers("INV1", "INV3")), 0);
    ASSERT_EQ(messages.count(), 1);
    EXPECT_TRUE(messages.last().text.startsWith("Unlocking Error.|Unable to update letrans.|File error: "));
    EXPECT_EQ(balance("1010"), "110/0");
}

// A document whose item line names no account, or one the chart lacks, is refused naming the
// line as its form numbers it and the product; the run goes on and ends as an error.
TEST_F(Posting, ALineWithoutItsAccountIsRefusedByTheFormsLineAndProduct)
{
    chart();
    struct Case {
        const char *account;
        const char *refusal;
    };
    const Case cases[] = {
        { "", "Locking Error.|Line 2 (product P9) has no G/L account.|Please check ARB INV1" },
        { "4999", "Locking Error.|G/L account not found: 4999|Line 2, product P9|Please check ARB INV1" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.refusal);
        // Both numbers are used again in each round, so the documents and lines of the last round
        // must go first. Balance rows are left to accumulate, which is why this test does not
        // check them.
        sql(str("DELETE FROM letrans; DELETE FROM letxsub;"));
        messages.clear();
        const std::int32_t bad = document("ARB", str("INV1"), "C1", rt::makeDate(2024, 3, 5),
            { { 1, "1010", "D", "110" }, { 11, "4000", "C", "50", "", "ARB", "P1" },
                { 12, c.account, "C", "60", "", "ARB", "P9" } });
        sql(QStringLiteral("UPDATE letxsub SET NUM_PRN = ITEMNO - 10 WHERE TRAN_NO = %1").arg(bad));
        invoice("INV2");
        EXPECT_EQ(lock(numbers("INV1", "INV2")), 1);
        EXPECT_EQ(messages.texts(), (QStringList { str(c.refusal), kLockError }));
        EXPECT_EQ(posted("INV1"), "N");
        EXPECT_EQ(posted("INV2"), "Y");
    }
}

// A receipt whose settled invoice cannot be written fails as its own header would: it stays
// unposted with nothing carried forward, the later receipts are not reached and the run ends as
// an error.
TEST_F(Posting, ASettlementThatCannotBeWrittenEndsTheRunAsAnError)
{
    chart();
    invoice("INV1");
    invoice("INV2");
    receipt("OR1", "C1", rt::makeDate(2024, 4, 1), "110", "INV1");
    receipt("OR2", "C1", rt::makeDate(2024, 4, 2), "110", "INV2");
    sql(str("CREATE TRIGGER fail_settle BEFORE UPDATE ON letrans WHEN NEW.DOC_NO = 'INV1' BEGIN "
            "SELECT RAISE(ABORT, 'disk full'); END;"));
    // The trigger hits the header of the invoice being paid, not that of the receipt. OR1 has to
    // be undone as a whole: no lock, no BANK row, and OR2 with its invoice INV2 stays as it was.
    EXPECT_EQ(lock(numbers("OR1", "OR2"), { str("ARR") }), 0);
    ASSERT_EQ(messages.count(), 2);
    EXPECT_TRUE(messages.shown().first().text.startsWith("Locking Error.|Unable to update letrans.|File error: "))
        << messages.shown().first().text.toStdString();
    EXPECT_EQ(messages.last().text, kLockError);
    EXPECT_EQ(messages.last().icon, rt::Icon::Exclamation);
    EXPECT_EQ(posted("OR1", str("ARR")), "N");
    EXPECT_EQ(posted("OR2", str("ARR")), "N");
    EXPECT_EQ(header(str("ARB"), str("INV2")).CLR, 0);
    EXPECT_EQ(balance("BANK"), "-");
}

// Four documents separate the two conditions. INV1 lies exactly on the first day and counts, INV2
// is a month too late, and DN1 is in the range but its type is not ticked. The debtors get 110 + 5
// = 115.
TEST_F(Posting, ARangeByDateLocksEveryTickedTypeAndSkipsWhatIsLocked)
{
    chart();
    invoice("INV1", rt::makeDate(2024, 3, 1));
    invoice("INV2", rt::makeDate(2024, 4, 1));
    document("ACS", "CS1", "C1", rt::makeDate(2024, 3, 2), { { 1, "1010", "D", "5" }, { 11, "4000", "C", "5" } });
    document("ADN", "DN1", "C1", rt::makeDate(2024, 3, 2), { { 1, "1010", "D", "7" }, { 11, "4000", "C", "7" } });
    EXPECT_EQ(lock(dates(rt::makeDate(2024, 3, 1), rt::makeDate(2024, 3, 31)), { str("ACS"), str("ARB") }), 2);
    EXPECT_EQ(posted("INV1"), "Y");
    EXPECT_EQ(posted("CS1", str("ACS")), "Y");
    EXPECT_EQ(posted("INV2"), "N");
    EXPECT_EQ(posted("DN1", str("ADN")), "N");
    EXPECT_EQ(balance("1010"), "115/0");
    // Locked documents are passed over; no ticked type runs no walk.
    messages.clear();
    EXPECT_EQ(lock(numbers("INV1", "INV1")), 0);
    EXPECT_EQ(lock(numbers("INV1", "INV2"), {}), 0);
    EXPECT_EQ(messages.texts(), (QStringList { kNothingLocked, kNothingLocked }));
    EXPECT_EQ(balance("1010"), "115/0");
}

// A document another workstation locks between this run's list and its turn is left to it, and the
// run's closing words name it.
TEST_F(Posting, ARunThatLosesADocumentToAnotherWorkstationSaysWhich)
{
    chart();
    invoice("INV1");
    invoice("INV2");
    // The run is driven step by step instead of through runPosting, so the test can act in the
    // middle of it. After one step the list exists and INV2 is still to come.
    PostingRun run(ctx, PostingMode::Lock, { str("ARB") }, numbers("INV1", "INV2"));
    ASSERT_TRUE(run.step());
    {
        // A second context plays the other workstation. It goes out of scope before the first run
        // continues.
        abc::Context other(kmdata::registry());
        EXPECT_EQ(runPosting(other, PostingMode::Lock, { str("ARB") }, numbers("INV2", "INV2")), 1);
    }
    // The other run has put its own closing message in the same list, so it is cleared before the
    // first run speaks.
    messages.clear();
    while (run.step()) { }
    run.finish();
    // INV2 is not counted here although it is locked in the end. The balance of 220 is 110 from
    // each run; 330 would mean that INV2 had been carried forward twice.
    EXPECT_EQ(run.count(), 1);
    EXPECT_EQ(messages.texts(),
        QStringList { "Locking done.|Another workstation locked meanwhile: ARB INV2.| Press OK button to continue." });
    EXPECT_EQ(posted("INV1"), "Y");
    EXPECT_EQ(posted("INV2"), "Y");
    EXPECT_EQ(balance("1010"), "220/0");
}

// The invoice belongs to C1 and the receipt to C2. The amounts and accounts agree, so the customer
// is the one thing that can cause the refusal, and the run then closes as if nothing had been
// there to lock.
TEST_F(Posting, AReceiptPayingAnotherCustomersInvoiceIsRefused)
{
    chart();
    invoice("INV1");
    receipt("OR1", "C2", rt::makeDate(2024, 3, 9), "110", "INV1");
    EXPECT_EQ(lock(numbers("OR1", "OR1"), { str("ARR") }), 0);
    EXPECT_EQ(messages.texts(),
        (QStringList { "Locking Error.|Wrong account for customer invoice and receipt.|ARR OR1", kNothingLocked }));
    EXPECT_EQ(posted("OR1", str("ARR")), "N");
}

TEST_F(Posting, SettlementFollowsExactlyTheReceiptsLockedAndUnlocked)
{
    chart();
    invoice("INV1");
    const rt::Date first = rt::makeDate(2024, 4, 1), second = rt::makeDate(2024, 5, 1);
    receipt("OR1", "C1", first, "60", "INV1");
    receipt("OR2", "C1", second, "50", "INV1");
    // Neither an orphan allocation line nor an item line whose product code is the invoice's
    // number pays anything.
    const std::int32_t orphan = receipt("OR3", "C1", rt::makeDate(2024, 6, 1), "500", "INV1");
    // Removing the header alone leaves the lines of the receipt behind, still naming INV1. If they
    // counted, 500 would be more than enough to settle the invoice of 110.
    sql(QStringLiteral("DELETE FROM letrans WHERE TRAN_NO = %1").arg(orphan));
    document("ARB", "INV9", "C1", rt::makeDate(2024, 6, 2),
        { { 1, "1010", "D", "500" }, { 11, "4000", "C", "500", "", "ARB", "INV1" } });
    ASSERT_EQ(lock(numbers("INV9", "INV9")), 1);
    // Gives the settled flag and the last payment date as one string. A zero date is written as 0
    // so that an invoice without payments reads \"0 0\".
    const auto settled = [&] {
        const kmdata::LETRANS_Record inv = header(str("ARB"), str("INV1"));
        return QStringLiteral("%1 %2").arg(inv.CLR).arg(inv.LASTDT == 0 ? str("0") : rt::FORMAT(inv.LASTDT, str("@d6")).trimmed());
    };
    const QString firstDate = rt::FORMAT(first, str("@d6")).trimmed();
    const QString secondDate = rt::FORMAT(second, str("@d6")).trimmed();

    // INV1 itself is not locked in this test; settlement depends on the locked receipts alone.
    // With 60 of 110 paid the flag stays 0 and the date is that of OR1. OR2 brings the sum to 60 +
    // 50 = 110, which sets the flag and moves the date.
    ASSERT_EQ(lock(numbers("OR1", "OR1"), { str("ARR") }), 1);
    EXPECT_EQ(settled(), "0 " + firstDate);
    ASSERT_EQ(lock(numbers("OR2", "OR2"), { str("ARR") }), 1);
    EXPECT_EQ(settled(), "1 " + secondDate);
    // Taking OR2 out must bring back the date of OR1, so the date has to be worked out again from
    // the receipts still locked.
    ASSERT_EQ(unlock(numbers("OR2", "OR2"), str("ARR")), 1);
    EXPECT_EQ(settled(), "0 " + firstDate);
    // By date too, where the number bounds are blank.
    ASSERT_EQ(lock(dates(second, second), { str("ARR") }), 1);
    EXPECT_EQ(settled(), "1 " + secondDate);
    ASSERT_EQ(unlock(dates(first, second), str("ARR")), 2);
    EXPECT_EQ(settled(), "0 0");
}

TEST_F(Posting, TheSeedGivesANewChartWhatATaxedInvoiceNeedsAndKeepsTheUsersRows)
{
    account("1010", "A", "Our debtors");
    // A taxed invoice with shipping and a discount, as the invoice form writes it.
    document("ARB", "INV1", "C1", rt::makeDate(2024, 3, 5),
        { { 1, "1010", "D", "102" }, { 2, "2020", "C", "6" }, { 6, "3010", "C", "100" }, { 10, "3020", "D", "4" } });
    // Opening the lock window adds what the chart lacks.
    grant(clerkOid, 3116, str("Yes"), str("Invoices - Lock"));
    // The window takes its starting number from the document in the record buffer of the window
    // context, as if the user had selected that row in a list.
    kmdata::LETRANS_RECORD(kmsys::records(window)).DOC_NO = "INV1";
    // The handler must be registered before ARPost is called, because the window is opened and
    // answered within that call.
    windows.on("ARPost", [](ui::WindowManager &w) { EXPECT_TRUE(w.press("OK")); });
    ARPost(window, str("ARB"));
    EXPECT_EQ(messages.texts(), QStringList { kLocked });
    EXPECT_EQ(balance("1010"), "102/0");
    EXPECT_EQ(balance("2020"), "0/6");
    // The lines balance at 102 + 4 = 106 against 6 + 100. Shipping of 100 less the discount of 4
    // leaves a net credit of 96 for the seeded profit account.
    EXPECT_EQ(balance(kSeededProfitAccount), "0/96");
    // Opening the window has already seeded the chart, so this is a second pass. The list and the
    // single system record checked below show that it adds nothing twice.
    ASSERT_TRUE(seedPostingAccounts(ctx).ok());
    abc::FileManager &accounts = kmdata::Access_GLEDGER(ctx);
    auto &led = kmdata::GLEDGER_RECORD(ctx);
    QStringList chart;
    accounts.set(accounts.info().keyIndex("GLED_CODE_KEY"));
    while (accounts.next().ok())
        chart << rt::clip(led.GLED_CODE.str()) + u' ' + rt::clip(led.ACC_GROUP.str()) + u' ' + rt::clip(led.NAME.str());
    // The bank list's defaults come first, each where its group is still empty: the user's 1010 in
    // group A keeps BANK out.
    EXPECT_EQ(chart,
        (QStringList { "1010 A Our debtors", "2010 L Creditors", "2020 L Tax", "2900 F Accumulated Profit",
            "3000 R Sales", "3010 R Shipping charges", "3020 P Discount", "4010 M Purchases", "EXPENSES X EXPENSES",
            "INCOME R INCOME", "PURCHASE M PURCHASE" }));
    abc::FileManager &system = kmdata::Access_SYS_ACC(ctx);
    std::int64_t n = -1;
    EXPECT_TRUE(system.records(n).ok());
    EXPECT_EQ(n, 1);
}

// A list with the Lock and Unlock buttons the receivable lists will have: each asks its own right
// and opens the window with its code.
class StandInList : public ui::WindowManager
{
public:
    explicit StandInList(ui::WindowContext &context)
        : WindowManager(context, str("BrowseArInvoice"))
    {
    }

    // Each right is looked up when the button is pressed, not when the list is built. A right
    // granted while the list is open therefore takes effect at the next press.
    rt::Level Init() override
    {
        addButton(str("Lock"), str("&Lock"), [this] {
            if (kmsys::lookupAccess(3116))
                ARPost(context(), str("ARB"));
        });
        addButton(str("Unlock"), str("&Unlock"), [this] {
            if (kmsys::lookupAccess(3117))
                ArUnPost(context(), str("ARB"));
        });
        return rt::Level::Benign;
    }
};

// Walks through the lock window in one opening, from prefilled fields through each refusal to a
// successful run, then through the unlock window. The checks inside the handlers run while the
// window is open, and their order matters because each builds on the field values left before it.
TEST_F(Posting, TheLockWindowAsksTheRightOfEveryTypeTickedAndChecksItsRange)
{
    chart();
    invoice("INV1");
    invoice("INV2");
    kmdata::LETRANS_RECORD(kmsys::records(window)).DOC_NO = "INV2";
    StandInList list(window);
    ASSERT_TRUE(list.open());
    EXPECT_TRUE(list.press(str("Lock")));
    EXPECT_EQ(messages.last().text, noAccessText());
    grant(clerkOid, 3116, str("Yes"), str("Invoices - Lock"));
    grant(clerkOid, 3117, str("Yes"), str("Invoices - Unlock"));
    messages.clear();
    windows.on("ARPost", [this](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), str("Lock Customer Invoice Record"));
        EXPECT_EQ(w.control(str("ByNumber"))->property("text").toString(), str("Invoice No:"));
        EXPECT_EQ(w.fieldText("FirstNo"), str("INV2"));
        EXPECT_EQ(w.fieldText("LastNo"), str("INV2"));
        EXPECT_FALSE(w.isEnabled("FirstDate"));
        EXPECT_TRUE(static_cast<QCheckBox *>(w.control(str("ARB")))->isChecked());
        EXPECT_FALSE(static_cast<QCheckBox *>(w.control(str("ACS")))->isChecked());
        // Choosing the date clears the numbers; a blank bound only takes the cursor.
        EXPECT_TRUE(w.press("ByDate"));
        EXPECT_EQ(w.fieldText("FirstNo"), str(""));
        EXPECT_TRUE(w.isEnabled("FirstDate"));
        EXPECT_TRUE(w.press("ByNumber"));
        // Going to the date and back has emptied both numbers, so OK finds a blank bound. It keeps
        // the window open without a message.
        EXPECT_TRUE(w.press("OK"));
        EXPECT_EQ(messages.count(), 0);
        EXPECT_TRUE(w.setFieldText("FirstNo", "INV2"));
        EXPECT_TRUE(w.setFieldText("LastNo", "INV1"));
        EXPECT_TRUE(w.press("OK"));
        EXPECT_EQ(messages.last().text, str("Starting value must be smaller than ending value."));
        // A further type needs its own right.
        EXPECT_TRUE(w.setFieldText("FirstNo", "INV1"));
        EXPECT_TRUE(w.setFieldText("LastNo", "INV2"));
        // Ticks credit type ACS beside ARB. The clerk holds the right for invoices only, so OK is
        // refused and the range stays as typed; the second press below takes the tick away again.
        EXPECT_TRUE(w.press("ACS"));
        EXPECT_TRUE(w.press("OK"));
        EXPECT_EQ(messages.last().text, noAccessText());
        EXPECT_TRUE(w.isOpen());
        EXPECT_TRUE(w.press("ACS"));
        EXPECT_TRUE(w.press("OK"));
        EXPECT_FALSE(w.isOpen());
    });
    EXPECT_TRUE(list.press(str("Lock")));
    EXPECT_EQ(messages.last().text, kLocked);
    EXPECT_EQ(posted("INV1"), "Y");
    EXPECT_EQ(posted("INV2"), "Y");
    EXPECT_EQ(balance("1010"), "220/0");

    windows.on("ArUnPost", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), str("Unlock Customer Invoice"));
        EXPECT_EQ(w.control(str("ByDate"))->property("text").toString(), str("Date"));
        // The unlock window works on the single type it was opened with, so it has no type boxes
        // and asking for one gives a null pointer.
        EXPECT_EQ(w.control(str("ARB")), nullptr);
        EXPECT_TRUE(w.press("ByDate"));
        EXPECT_FALSE(w.isEnabled("FirstNo"));
        EXPECT_TRUE(w.setFieldText("FirstDate", rt::FORMAT(rt::makeDate(2024, 3, 1), str("@d6"))));
        EXPECT_TRUE(w.setFieldText("LastDate", rt::FORMAT(rt::makeDate(2024, 3, 31), str("@d6"))));
        EXPECT_TRUE(w.press("OK"));
    });
    EXPECT_TRUE(list.press(str("Unlock")));
    EXPECT_EQ(messages.last().text, kUnlocked);
    EXPECT_EQ(posted("INV1"), "N");
    EXPECT_EQ(posted("INV2"), "N");
    EXPECT_EQ(balance("1010"), "0/0");
    // Two windows in all: the first press of Lock, made before the right was granted, did not open
    // one.
    EXPECT_EQ(windows.opened(), (QStringList { "ARPost", "ArUnPost" }));
    list.close();
}

// Enter in a bound of the range presses OK, as in every window with an OK.
TEST_F(Posting, EnterInTheLockWindowsRangeRunsTheLock)
{
    chart();
    invoice("INV1");
    kmdata::LETRANS_RECORD(kmsys::records(window)).DOC_NO = "INV1";
    grant(clerkOid, 3116, str("Yes"), str("Invoices - Lock"));
    windows.on("ARPost", [](ui::WindowManager &w) {
        // The key goes to the field and not to the button, so the test fails if the window has no
        // default button that answers Return. The numbers are already filled from the record
        // buffer.
        QWidget *last = w.control(str("LastNo"));
        last->setFocus();
        QTest::keyClick(last, Qt::Key_Return);
        EXPECT_FALSE(w.isOpen());
    });
    ARPost(window, str("ARB"));
    EXPECT_EQ(messages.last().text, kLocked);
    EXPECT_EQ(posted("INV1"), "Y");
}

// Under a display (KM_LOOK_DIR set): the two windows as the user sees them, saved as pictures.
TEST_F(Posting, TheWindowsShowAtAUsableSize)
{
    const QString folder = QString::fromLocal8Bit(qgetenv("KM_LOOK_DIR"));
    if (folder.isEmpty())
        GTEST_SKIP() << "KM_LOOK_DIR names no folder for the pictures";
    chart();
    kmdata::LETRANS_RECORD(kmsys::records(window)).DOC_NO = "INV1";
    for (const char *procedure : { "ARPost", "ArUnPost" })
        windows.on(str(procedure), [&folder, procedure](ui::WindowManager &w) {
            w.window()->show();
            // Events are processed for half a second so that the window is laid out and painted
            // before its size is measured and the picture is taken.
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 500)
                QCoreApplication::processEvents();
            const QSize size = w.window()->size();
            EXPECT_GE(size.width(), 300);
            EXPECT_GE(size.height(), 150);
            EXPECT_TRUE(w.window()->grab().save(folder + u'/' + str(procedure) + str(".png")));
        });
    ARPost(window, str("ARB"));
    ArUnPost(window, str("ARR"));
}

// Adds enough documents for separate worker processes to meet over the same rows. Each invoice has
// a debtor of its own, which shows whether that document was carried forward whole, while all of
// them share the tax and profit rows, where a lost update would show in the totals.
class PostingWorkers : public Posting
{
protected:
    static constexpr int kDocuments = 150;

    // Padded to four digits so that text order equals number order: INV0002 comes before INV0010,
    // which a range by number relies on.
    static QString number(int i) { return QStringLiteral("INV%1").arg(i, 4, 10, QLatin1Char('0')); }
    static QString debtor(int i) { return QStringLiteral("D%1").arg(i, 4, 10, QLatin1Char('0')); }

    void SetUp() override
    {
        Posting::SetUp();
        chart();
        for (int i = 0; i < kDocuments; ++i) {
            account(debtor(i), "A");
            // The temporary byte array lives until the end of this statement, and document() has
            // copied the text into a record by then.
            invoice(number(i), rt::makeDate(2024, 3, 5), debtor(i).toLatin1().constData());
        }
    }

    // `stopAfter`: the worker stops there until it is killed.
    QProcess *start(QProcess &worker, int pauseMs, int stopAfter = 0)
    {
        // Error output goes straight to the console of the test, while standard output stays
        // readable here, since the tests take the count or the word \"stopped\" from it.
        worker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        worker.start(str(KM_POSTING_WORKER),
            { str("ARB"), number(0), number(kDocuments - 1), QString::number(pauseMs), QString::number(stopAfter) });
        EXPECT_TRUE(worker.waitForStarted());
        return &worker;
    }

    // Each document is posted with its balance rows or not at all; the shared rows hold exactly
    // the posted ones.
    int checkWhole()
    {
        // Returns the number of locked documents after checking each against its debtor row. At
        // least one document must have been locked before, because the shared rows are expected to
        // exist.
        int done = 0;
        for (int i = 0; i < kDocuments; ++i) {
            const bool isPosted = posted(number(i)) == u"Y";
            done += isPosted ? 1 : 0;
            const QString row = balance(debtor(i));
            EXPECT_TRUE(isPosted ? row == u"110/0" : (row == u"-" || row == u"0/0")) << i << " " << row.toStdString();
        }
        // Every invoice puts 10 of tax and 100 of income in the shared rows, so 150 locked
        // documents give 0/1500 and 0/15000.
        EXPECT_EQ(balance("2020"), QStringLiteral("0/%1").arg(10 * done));
        EXPECT_EQ(balance("PROFIT"), QStringLiteral("0/%1").arg(100 * done));
        return done;
    }
};

TEST_F(PostingWorkers, TwoRunsOverOneRangeCountEachDocumentOnce)
{
    QProcess first, second;
    start(first, 0);
    start(second, 0);
    ASSERT_TRUE(first.waitForFinished(120000));
    ASSERT_TRUE(second.waitForFinished(120000));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(second.exitCode(), 0);
    // Each worker prints how many documents it locked itself. A document claimed by both would
    // push the sum over 150, and one claimed by neither would leave it below.
    const int counted = first.readAllStandardOutput().trimmed().toInt() + second.readAllStandardOutput().trimmed().toInt();
    EXPECT_EQ(counted, kDocuments);
    EXPECT_EQ(checkWhole(), kDocuments);
}

TEST_F(PostingWorkers, ARunKilledHalfWayLeavesWholeDocumentsAndASecondRunFinishes)
{
    QProcess worker;
    // The worker reports after ten documents and then waits, so the kill comes at a known point
    // with part of the range done. SIGKILL cannot be caught, so the process gets no chance to tidy
    // up.
    start(worker, 0, 10);
    ASSERT_TRUE(worker.waitForReadyRead(60000));
    ASSERT_EQ(worker.readLine().trimmed(), QByteArray("stopped"));
    ::kill(pid_t(worker.processId()), SIGKILL);
    worker.waitForFinished();
    const int done = checkWhole();
    EXPECT_GE(done, 10);
    EXPECT_LT(done, kDocuments);
    // The upper bound lies beyond the last number, INV0149. The second run passes over what the
    // killed worker completed and locks the rest: with 10 done it returns 140.
    EXPECT_EQ(lock(numbers("INV0000", "INV9999")), kDocuments - done);
    EXPECT_EQ(checkWhole(), kDocuments);
}

} // namespace
