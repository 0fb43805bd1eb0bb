/*
 * Exercises the ledger's default accounts, the bank account and transaction category lists with
 * their forms, and the saving of receipt allocations against what a document owes. Each test puts
 * rows straight into the tables through the fixture helpers, runs the program's own function or
 * window, then reads the tables and the collected messages back. Windows are driven by handlers
 * registered before the call that opens them. The helpers share one record buffer per table within
 * a context, so a row fetched by one helper stands there only until the next use of that table.
 */
#include "tests/sys/lookups/lookupsfixture.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/gledger.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dispatchers.h"
#include "data/kmdata.h"
#include "platform/store/session.h"
#include "platform/ui/requests.h"
#include "sys/overwrite.h"
#include "sys/records.h"
#include "trade/bank/bankaccounts.h"
#include "trade/kmtrade.h"
#include "trade/ledger/receiptallocation.h"
#include "trade/objects/products.h"

#include <QApplication>
#include <QDialog>
#include <QTabBar>
#include <QTabWidget>

namespace
{

using namespace kmtrade;

// Adds an open chart of accounts and an open table of transaction lines to the base installation,
// with helpers that write or read one row at a time.
class Bank : public LookupInstallation
{
protected:
    void SetUp() override
    {
        // The base goes first because ctx, which the two opens use, comes from it. A failed ASSERT
        // here makes the framework skip the test body, while TearDown still runs.
        LookupInstallation::SetUp();
        KMTRADE_INIT(nullptr, nullptr);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(kmdata::Access_GLEDGER(ctx)).ok());
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(kmdata::Access_LETXSUB(ctx)).ok());
    }
    void TearDown() override
    {
        // A test that stops halfway can leave a dialog on screen. It is closed here so that it
        // does not outlive the installation it was opened on.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible())
                d->close();
        // Objects given to deleteLater() are normally destroyed by an event loop. Sending the
        // deferred deletions by hand destroys them before the base takes its own state down.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        LookupInstallation::TearDown();
    }

    void addAccount(const QString &code, const QString &group, const QString &marking = QStringLiteral("N"))
    {
        abc::FileManager &file = kmdata::Access_GLEDGER(ctx);
        auto &led = file.rec<kmdata::GLEDGER_Record>();
        // The buffer is primed before the fields are set, so the values of this account are the
        // ones that stand at the insert.
        file.PRIMEFIELDS();
        led.GLED_CODE = code;
        led.NAME = code;
        led.DESC1 = code;
        led.LEVEL = 1;
        led.TYPE = QStringLiteral("D");
        led.ACC_GROUP = group;
        led.MARKING = marking;
        // An ASSERT in a helper leaves the helper only. The calling test goes on, and the streamed
        // code tells which account failed.
        ASSERT_TRUE(file.insert().ok()) << code.toStdString();
    }

    void addLine(double tranNo, const QString &code)
    {
        // Writes item 1 of the transaction without a header row, which is enough for a test that
        // only asks whether a line names the account.
        abc::FileManager &file = kmdata::Access_LETXSUB(ctx);
        auto &les = file.rec<kmdata::LETXSUB_Record>();
        file.PRIMEFIELDS();
        les.TRAN_NO = tranNo;
        les.ITEMNO = 1;
        les.GLED_CODE = code;
        ASSERT_TRUE(file.insert().ok());
    }

    // The account's group and marking, or "-" when the chart lacks it.
    QString account(const QString &code)
    {
        abc::FileManager &file = kmdata::Access_GLEDGER(ctx);
        auto &led = file.rec<kmdata::GLEDGER_Record>();
        // The buffer is cleared so that only the code given here takes part in the key. On success
        // the fetched row stays in the buffer, and a caller may read its other fields.
        file.clearBuffer();
        led.GLED_CODE = code;
        if (!file.fetch("GLED_CODE_KEY").ok())
            return QStringLiteral("-");
        // Group comes first, then marking: a row with group A and marking Y reads "AY".
        return led.ACC_GROUP.str() + led.MARKING.str();
    }
};

TEST_F(Bank, DefaultAccountsFillOnlyTheGroupsTheChartLacks)
{
    ASSERT_TRUE(CreateDefaultGLAccounts(ctx).ok());
    EXPECT_EQ(account("INCOME"), QStringLiteral("RN"));
    EXPECT_EQ(account("EXPENSES"), QStringLiteral("XN"));
    EXPECT_EQ(account("BANK"), QStringLiteral("AY"));
    EXPECT_EQ(account("PURCHASE"), QStringLiteral("MN"));
    // The second run must add nothing. Comparing row counts also catches an extra row under a code
    // the test does not look up.
    std::int64_t rows = 0;
    ASSERT_TRUE(kmdata::Access_GLEDGER(ctx).records(rows).ok());
    ASSERT_TRUE(CreateDefaultGLAccounts(ctx).ok());
    std::int64_t again = 0;
    ASSERT_TRUE(kmdata::Access_GLEDGER(ctx).records(again).ok());
    EXPECT_EQ(again, rows);
}

TEST_F(Bank, AnyAssetAccountKeepsTheBankDefaultOut)
{
    // CASH has marking N, so it is the group A alone, not a bank marking, that keeps the default
    // out.
    addAccount("CASH", "A");
    // Stored in lower case and looked up as BANK below: the key finds a code whatever its case.
    // Group R makes this row distinguishable from the default, which would read "AY".
    addAccount("bank", "R");
    ASSERT_TRUE(CreateDefaultGLAccounts(ctx).ok());
    EXPECT_EQ(account("BANK"), QStringLiteral("RN")); // the user's own row, untouched
    EXPECT_EQ(account("CASH"), QStringLiteral("AN"));
    EXPECT_EQ(account("EXPENSES"), QStringLiteral("XN"));
}

// A new product seeds the chart with an asset account of its own (debtors): the bank default is
// in before it, so a database whose first entry is a product still has a bank account to receive on.
TEST_F(Bank, AProductEnteredFirstStillLeavesTheBankDefault)
{
    // The handler must be registered before the call, since it acts while the form is open. A
    // pending count of 0 afterwards proves that the form did open.
    windows.on("UpdateProduct", [](ui::WindowManager &w) { EXPECT_TRUE(w.press("Cancel")); });
    window.GLOBALREQUEST() = ui::InsertRecord;
    UpdateProduct(window);
    EXPECT_EQ(windows.pending(), 0);
    // The form was cancelled, yet both accounts are in the chart, so they do not depend on the
    // product being saved.
    EXPECT_EQ(account("1010"), QStringLiteral("AN"));
    EXPECT_EQ(account("BANK"), QStringLiteral("AY"));
    windows.on("BrowseBank", [this](ui::WindowManager &w) {
        // 1010 is an asset account too, but its marking is N, and the bank list leaves it out.
        EXPECT_EQ(trimmedColumn(lookup(w), 0), QStringList { "BANK" });
    });
    BrowseBank(window);
    EXPECT_EQ(windows.pending(), 0);
}

TEST_F(Bank, TheListsShowTheirRowsAndAskForTheirRights)
{
    KMTRADE(QString(), QString(), 13);
    KMTRADE(QString(), QString(), 14);
    // One refusal for each of the two menu calls. The message counts further down build on these
    // two.
    EXPECT_EQ(messages.texts(), (QStringList { noAccessText(), noAccessText() }));

    addAccount("OTHER", "O", "Y");
    // Group P with marking N belongs to neither list: it is absent from the bank accounts here and
    // from the categories below.
    addAccount("SALESADJ", "P");
    windows.on("BrowseBank", [this](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Bank Accounts"));
        EXPECT_EQ(trimmedColumn(lookup(w), 0), (QStringList { "BANK", "OTHER" }));
        // Without the rights the buttons show the refusal and open nothing.
        EXPECT_TRUE(w.press("Insert"));
        EXPECT_TRUE(w.press("Delete"));
        // Two refusals from the menu calls and one for each button make four.
        EXPECT_EQ(messages.count(), 4);
    });
    // Called directly, the list opens without the right that the menu call asks for. Only its
    // buttons refuse.
    BrowseBank(window);
    windows.on("BrowseTranCategory", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Transaction Category Records"));
        const QStringList codes = trimmedColumn(lookup(w), 0);
        EXPECT_TRUE(codes.contains("INCOME"));
        EXPECT_TRUE(codes.contains("EXPENSES"));
        EXPECT_TRUE(codes.contains("PURCHASE"));
        EXPECT_FALSE(codes.contains("BANK"));
        EXPECT_FALSE(codes.contains("OTHER"));
        EXPECT_FALSE(codes.contains("SALESADJ"));
        // The row number found in the code column picks the same row in the type column. Should a
        // code be absent, indexOf gives -1 and value() an empty string, so the check fails without
        // reading out of range.
        const int income = int(codes.indexOf("INCOME"));
        EXPECT_EQ(trimmedColumn(lookup(w), 2).value(income), QStringLiteral("Income"));
        EXPECT_EQ(trimmedColumn(lookup(w), 2).value(int(codes.indexOf("EXPENSES"))), QStringLiteral("Expenses"));
        EXPECT_EQ(trimmedColumn(lookup(w), 2).value(int(codes.indexOf("PURCHASE"))),
            QStringLiteral("Cost of Goods Sold"));
        // The code and short-description tabs find as typed; the type tab has no Find entry.
        auto *tabs = w.window()->findChild<QTabBar *>();
        QWidget *find = w.control(QStringLiteral("Find"));
        ASSERT_TRUE(tabs && find);
        const std::pair<const char *, bool> expected[]
            = { { "By Category Code", true }, { "By Short Description", true }, { "By Category Type", false } };
        ASSERT_EQ(tabs->count(), 3);
        for (int tab = 0; tab < 3; ++tab) {
            tabs->setCurrentIndex(tab);
            EXPECT_EQ(tabs->tabText(tab), QLatin1String(expected[tab].first));
            // isHidden() tells whether the entry itself was hidden, whereas isVisible() would also
            // depend on its parents being shown.
            EXPECT_EQ(!find->isHidden(), expected[tab].second) << tab;
        }
    });
    BrowseTranCategory(window);
    EXPECT_EQ(windows.pending(), 0);
    EXPECT_EQ(messages.count(), 4);

    // With this right the same menu call as at the start of the test opens the list, and the
    // message count stays at four.
    grant(clerkOid, 4010, QStringLiteral("Yes"), QStringLiteral("Bank accounts"));
    windows.on("BrowseBank", [](ui::WindowManager &) {});
    KMTRADE(QString(), QString(), 13);
    EXPECT_EQ(messages.count(), 4);
}

TEST_F(Bank, AnAccountThatLinesNameIsNeitherDeletedNorRenamed)
{
    // Without these rights Delete and Change would stop at the refusal for missing access and
    // never reach the check for lines that name the account.
    for (int right : { 4011, 4012, 4013 })
        grant(clerkOid, right, QStringLiteral("Yes"), QStringLiteral("Bank %1").arg(right));
    addAccount("MAYBANK", "A", "Y");
    addAccount("SPARE", "A", "Y");
    // The line spells the code in lower case while the chart has it in capitals, so the check for
    // use must ignore case.
    addLine(5, "maybank");
    // The chart has its asset account: no BANK joins it.
    EXPECT_TRUE(ledgerCodeInUse(ctx, "MAYBANK"));
    // The start of a used code is not itself in use: the whole code is compared.
    EXPECT_FALSE(ledgerCodeInUse(ctx, "MAYBAN"));
    EXPECT_FALSE(ledgerCodeInUse(ctx, "SPARE"));

    windows.on("BrowseBank", [](ui::WindowManager &w) {
        // An ASSERT, because with no row found the buttons would act on whichever row happened to
        // be selected.
        ASSERT_GE(highlightRow(lookup(w), 0, QStringLiteral("MAYBANK")), 0);
        EXPECT_TRUE(w.press("Delete"));
        EXPECT_TRUE(w.press("Change"));
        EXPECT_EQ(trimmedColumn(lookup(w), 0), (QStringList { "MAYBANK", "SPARE" }));
    });
    // Registered before BrowseBank runs, as pressing Change inside the first handler opens this
    // form.
    windows.on("UpdateBank", [this](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Changing a Bank Account Record"));
        EXPECT_TRUE(w.setFieldText("GLED_CODE", "MBB"));
        EXPECT_TRUE(w.press("OK"));
        // OK was pressed but the record was refused, so the form stays open for a correction. The
        // two messages are the refused deletion and the refused new code.
        EXPECT_TRUE(w.isOpen());
        EXPECT_EQ(messages.count(), 2);
        // With the old code back in place the other fields may change, although lines name the
        // account.
        EXPECT_TRUE(w.setFieldText("GLED_CODE", "MAYBANK"));
        EXPECT_TRUE(w.setFieldText("NAME", "Maybank"));
        EXPECT_TRUE(w.press("OK"));
    });
    BrowseBank(window);
    EXPECT_EQ(windows.pending(), 0);
    EXPECT_EQ(messages.texts().value(0),
        QStringLiteral("There is transaction entries for this account.|Deletion is not allow."));
    EXPECT_EQ(messages.texts().value(1),
        QStringLiteral("There is transaction entries for this account.|The account code cannot be changed."));
    EXPECT_EQ(account("MAYBANK"), QStringLiteral("AY"));
    // Reads the row that account() fetched just above, so these two checks must keep their order.
    EXPECT_EQ(kmdata::GLEDGER_RECORD(ctx).NAME.str(), QStringLiteral("Maybank"));

    // A free account goes after the confirmation; the check waits for no one when the account is used.
    messages.answer(rt::Button::Yes);
    windows.on("BrowseBank", [](ui::WindowManager &w) {
        // No line names SPARE, so the deletion gets as far as the question that the prepared Yes
        // answers.
        ASSERT_GE(highlightRow(lookup(w), 0, QStringLiteral("SPARE")), 0);
        EXPECT_TRUE(w.press("Delete"));
        EXPECT_EQ(trimmedColumn(lookup(w), 0), QStringList { "MAYBANK" });
    });
    BrowseBank(window);
    EXPECT_EQ(account("SPARE"), QStringLiteral("-"));

    abc::Context other(kmdata::registry());
    abc::FileManager &theirs = kmdata::Access_GLEDGER(other);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(theirs).ok());
    // Another session holds a write transaction on the chart until the test ends. It is declared
    // after its context and therefore destroyed before it.
    store::Transaction hold(other.session(), { theirs.fileName() });
    ASSERT_TRUE(hold.ok());
    // MAYBANK is still named by a line, so the refusal, 1, comes back although the chart is held
    // by the other session.
    EXPECT_EQ(deleteLedgerAccount(ctx, "MAYBANK"), 1);
}

// The form's fields stand on its one tab "General".
void expectOneGeneralTab(ui::WindowManager &w, std::initializer_list<const char *> fields)
{
    auto *sheet = w.window()->findChild<QTabWidget *>();
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->count(), 1);
    EXPECT_EQ(sheet->tabText(0), QStringLiteral("General"));
    for (const char *field : fields) {
        QWidget *entry = w.control(QLatin1String(field));
        ASSERT_NE(entry, nullptr) << field;
        // Finding the entry is not enough, as it could stand beside the tabs. It must lie inside
        // the page of the first tab.
        EXPECT_TRUE(sheet->widget(0)->isAncestorOf(entry)) << field;
    }
}

TEST_F(Bank, ANewRowGetsItsListsGroupAndMarking)
{
    for (int right : { 4011, 4051 })
        grant(clerkOid, right, QStringLiteral("Yes"), QStringLiteral("Insert %1").arg(right));
    // Insert opens the form from within this handler, so the form's handler is registered before
    // the list is opened.
    windows.on("BrowseBank", [](ui::WindowManager &w) { EXPECT_TRUE(w.press("Insert")); });
    windows.on("UpdateBank", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Adding a Bank Account Record"));
        expectOneGeneralTab(w, { "GLED_CODE", "NAME", "DESC1" });
        // Only the code is typed. Group and marking come from the list the form was opened from: A
        // and Y for a bank account, R and N for a category.
        EXPECT_TRUE(w.setFieldText("GLED_CODE", "HSBC"));
        EXPECT_TRUE(w.press("OK"));
    });
    BrowseBank(window);
    windows.on("BrowseTranCategory", [](ui::WindowManager &w) { EXPECT_TRUE(w.press("Insert")); });
    windows.on("UpdateTranCategory", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Adding a Transaction Category Record"));
        expectOneGeneralTab(w, { "GLED_CODE", "NAME", "DESC1" });
        EXPECT_TRUE(w.setFieldText("GLED_CODE", "FEES"));
        EXPECT_TRUE(w.press("OK"));
    });
    BrowseTranCategory(window);
    EXPECT_EQ(windows.pending(), 0);
    EXPECT_EQ(account("HSBC"), QStringLiteral("AY"));
    EXPECT_EQ(account("FEES"), QStringLiteral("RN"));
}

// A receipt of account ACME and the documents it may pay.
class Receipt : public Bank
{
protected:
    void SetUp() override
    {
        Bank::SetUp();
        for (const char *acc : { "ACME", "O'NEIL" }) {
            abc::FileManager &file = kmdata::Access_COMPANY(ctx);
            // Runs once per company, and header() does the same for its table, so OPENFILE must
            // also succeed on a file that is already open.
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
            auto &com = file.rec<kmdata::COMPANY_Record>();
            file.PRIMEFIELDS();
            com.ACC_CODE = acc;
            // The debtor account of the company. A prepayment, which has no document line to take
            // an account from, is expected on this same 1010.
            com.DEBTOR_GLED = "1010";
            ASSERT_TRUE(file.insert().ok());
        }
        receipt = header(20, "ARR", "RC1", "ACME");
    }

    // The header's transaction number as the table gave it.
    std::int64_t header(std::int64_t tranNo, const QString &code, const QString &number, const QString &account,
        const char *rate = "1")
    {
        abc::FileManager &file = kmdata::Access_LETRANS(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &let = file.rec<kmdata::LETRANS_Record>();
        file.PRIMEFIELDS();
        let.TRAN_NO = tranNo;
        let.SRC_MODULE = code;
        let.DOC_NO = number;
        let.ACC_CODE = account;
        // Rates and amounts are passed as text so that a value such as 100.01 arrives as an exact
        // decimal. The text must be a valid number, since the result is dereferenced at once.
        let.EX_RATE = *rt::Decimal::parse(QString::fromLatin1(rate));
        EXPECT_TRUE(file.insert().ok());
        return std::int64_t(let.TRAN_NO);
    }

    // Transaction number of the receipt header, set in SetUp. pay() puts it in each allocation and
    // line() looks up the written lines by it.
    std::int64_t receipt = 0;

    // A document with its total line of `total` (`foreign` in its currency) on account 1010, department D1.
    void document(std::int64_t tranNo, const QString &number, const QString &account, const char *total,
        const char *foreign, const char *rate = "1")
    {
        // The number given back by header() replaces the one asked for, so the total line joins
        // the header that was really stored.
        tranNo = header(tranNo, "ARB", number, account, rate);
        abc::FileManager &file = kmdata::Access_LETXSUB(ctx);
        auto &les = file.rec<kmdata::LETXSUB_Record>();
        file.PRIMEFIELDS();
        les.TRAN_NO = tranNo;
        les.ITEMNO = 1;
        les.SRC_MODULE = "ARB";
        les.GLED_CODE = "1010";
        les.DEPT = "D1";
        // The document's total is a debit. The lines that pay it are expected as credits, "C".
        les.DRCR = "D";
        les.AMOUNT = *rt::Decimal::parse(QString::fromLatin1(total));
        les.FOREIGNAMOUNT = *rt::Decimal::parse(QString::fromLatin1(foreign));
        ASSERT_TRUE(file.insert().ok());
    }

    ReceiptAllocation pay(const QString &number, const char *amount, const QString &account = QStringLiteral("ACME"))
    {
        // Only fills the structure and writes nothing. The item number is left at its default,
        // which makes saving add a new line; a test that changes a line sets it itself.
        ReceiptAllocation a;
        a.receiptTranNo = receipt;
        a.receiptAccount = account;
        a.code = QStringLiteral("ARB");
        a.documentNo = number;
        a.amount = *rt::Decimal::parse(QString::fromLatin1(amount));
        return a;
    }

    kmdata::LETXSUB_Record line(std::int16_t item)
    {
        abc::FileManager &file = kmdata::Access_LETXSUB(ctx);
        auto &les = file.rec<kmdata::LETXSUB_Record>();
        // The key needs both transaction and item number. The record is returned by value, so a
        // test can keep it while later calls use the table's buffer again.
        file.clearBuffer();
        les.TRAN_NO = receipt;
        les.ITEMNO = item;
        EXPECT_TRUE(file.fetch("TRAN_NO_KEY").ok()) << item;
        return les;
    }
};

TEST_F(Receipt, AnAllocationPaysAtMostWhatTheDocumentOwes)
{
    document(10, "IV1", "ACME", "100", "100");
    // With no allocation yet the numbering starts at 11.
    EXPECT_EQ(nextAllocationItem(ctx, receipt), 11);

    ReceiptAllocation over = pay("IV1", "100.01");
    const LedgerResult refused = saveReceiptAllocation(ctx, over);
    EXPECT_FALSE(refused.ok());
    // The amounts read in cents, as the form shows them.
    EXPECT_EQ(refused.message,
        QStringLiteral("Amount entered greater than outstanding amount.|Invoice/DN/CN/CS amount= 100.00|Paid= 0.00|"
                       "This time paid= 100.01|Greater by: 0.01"));
    // A refused allocation leaves no line behind, so the next free item is unchanged.
    EXPECT_EQ(nextAllocationItem(ctx, receipt), 11);

    ReceiptAllocation exact = pay("IV1", "100");
    ASSERT_TRUE(saveReceiptAllocation(ctx, exact).ok());
    // Saving writes the item number it chose back into the allocation passed to it.
    EXPECT_EQ(exact.itemNo, 11);
    const kmdata::LETXSUB_Record written = line(11);
    EXPECT_EQ(written.GLED_CODE.str(), QStringLiteral("1010"));
    EXPECT_EQ(written.DEPT.str(), QStringLiteral("D1"));
    EXPECT_EQ(written.DRCR.str(), QStringLiteral("C"));
    EXPECT_EQ(rt::Decimal(written.AMOUNT), rt::Decimal(100));
    EXPECT_EQ(written.DESC.str(), QStringLiteral("Receipt IV1                       ACME"));

    // Paid in full: another cent is refused; the line itself may change on the same document.
    ReceiptAllocation cent = pay("IV1", "0.01");
    EXPECT_EQ(saveReceiptAllocation(ctx, cent).message,
        QStringLiteral("Amount entered greater than outstanding amount.|Invoice/DN/CN/CS amount= 100.00|Paid= 100.00|"
                       "This time paid= 0.01|Greater by: 0.01"));
    ReceiptAllocation change = pay("IV1", "90");
    change.itemNo = 11;
    // The document and amount the line had when it was opened. Its own 100 no longer counts as
    // paid, so 100 is outstanding again and 90 fits; otherwise it would be refused like the cent
    // above.
    change.openedDocumentNo = QStringLiteral("IV1");
    change.openedAmount = 100;
    ASSERT_TRUE(saveReceiptAllocation(ctx, change).ok());
    EXPECT_EQ(rt::Decimal(line(11).AMOUNT), rt::Decimal(90));
    ReceiptAllocation rest = pay("IV1", "10");
    // The second save stands in the failure message and is evaluated only when the assertion
    // fails. On success just one line is written, which the next free item of 13 confirms.
    ASSERT_TRUE(saveReceiptAllocation(ctx, rest).ok()) << saveReceiptAllocation(ctx, rest).message.toStdString();
    EXPECT_EQ(rest.itemNo, 12);
    EXPECT_EQ(nextAllocationItem(ctx, receipt), 13);
}

TEST_F(Receipt, DocumentsOfOtherAccountsPrepaymentsAndARateOfZero)
{
    document(10, "IV1", "ACME", "100", "100");
    // Rate 0 and foreign amount 0 on purpose: the payment of 80 further down must still come out
    // as 80 / 1 = 80 in foreign currency.
    document(11, "IV2", "O'NEIL", "80", "0", "0");
    document(12, "IV3", "ACME", "60", "30", "2");

    ReceiptAllocation missing = pay("IV9", "1");
    EXPECT_EQ(saveReceiptAllocation(ctx, missing).message, QStringLiteral("Unable to read Invoice/CN/DN record.|"));
    ReceiptAllocation other = pay("IV2", "1");
    // Both account codes are padded with spaces to ten characters in this message.
    EXPECT_EQ(saveReceiptAllocation(ctx, other).message,
        QStringLiteral("Item selected not belong to this account.Item account:O'NEIL    |Receipt account: ACME      "));
    ReceiptAllocation blank = pay("", "1");
    EXPECT_EQ(saveReceiptAllocation(ctx, blank).message, QStringLiteral("No item selected."));

    // An account code with an apostrophe is a value like any other; a rate of 0 counts as 1.
    ReceiptAllocation theirs = pay("IV2", "80", QStringLiteral("O'NEIL"));
    ASSERT_TRUE(saveReceiptAllocation(ctx, theirs).ok());
    // Item 11 is the first line written, which shows that the three refusals before it stored
    // nothing.
    EXPECT_EQ(rt::Decimal(line(11).FOREIGNAMOUNT), rt::Decimal(80));

    // In the document's currency at rate 2, cut to its foreign balance.
    ReceiptAllocation foreign = pay("IV3", "60");
    ASSERT_TRUE(saveReceiptAllocation(ctx, foreign).ok()) << saveReceiptAllocation(ctx, foreign).message.toStdString();
    // 60 at rate 2 gives 30, which is exactly the foreign amount of the document.
    EXPECT_EQ(rt::Decimal(line(12).FOREIGNAMOUNT), rt::Decimal(30));

    // A star in place of a document number makes a prepayment. No document limits it, so 5000
    // passes although the largest document here is 100.
    ReceiptAllocation ahead = pay("*", "5000");
    ASSERT_TRUE(saveReceiptAllocation(ctx, ahead).ok());
    const kmdata::LETXSUB_Record prepaid = line(13);
    EXPECT_EQ(prepaid.SRC_MODULE.str(), QStringLiteral("ARB"));
    EXPECT_EQ(prepaid.GLED_CODE.str(), QStringLiteral("1010"));
    EXPECT_EQ(prepaid.DRCR.str(), QStringLiteral("C"));
    EXPECT_EQ(rt::Decimal(prepaid.FOREIGNAMOUNT), rt::Decimal(5000));
}

// Two workstations paying the last amount of one invoice: the test and the write are one unit
// under the write lock, so the second sees the first's line and is refused.
TEST_F(Receipt, TwoWorkstationsCannotTogetherPayMoreThanADocumentOwes)
{
    document(10, "IV1", "ACME", "100", "100");
    abc::Context other(kmdata::registry());
    {
        abc::FileManager &theirs = kmdata::Access_LETXSUB(other);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(theirs).ok());
        // While the other session holds the lines table, this one cannot write and the save fails.
        // The closing brace ends the hold, so the saves below can go through.
        store::Transaction hold(other.session(), { theirs.fileName() });
        ASSERT_TRUE(hold.ok());
        ReceiptAllocation blocked = pay("IV1", "100");
        EXPECT_FALSE(saveReceiptAllocation(ctx, blocked).ok());
    }
    EXPECT_EQ(nextAllocationItem(ctx, receipt), 11);
    ReceiptAllocation first = pay("IV1", "100");
    // Saved through the other context, as the first workstation would do it.
    ASSERT_TRUE(saveReceiptAllocation(other, first).ok());
    ReceiptAllocation second = pay("IV1", "100");
    const LedgerResult late = saveReceiptAllocation(ctx, second);
    EXPECT_FALSE(late.ok());
    // The first payment left 0 outstanding, so the whole second 100 is in excess.
    EXPECT_TRUE(late.message.contains(QStringLiteral("Greater by: 100"))) << late.message.toStdString();
    // Exactly one line was added, and this context sees it although the other one wrote it.
    EXPECT_EQ(nextAllocationItem(ctx, receipt), 12);
}

} // namespace
