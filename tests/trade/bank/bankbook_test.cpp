// The bank book: the entry form's refusals, sides, balance rule and both cancels; the
// reconciliation's loading, marks and all-or-none save; the clearing status and its quick update;
// the list's membership, rights and the view that follows it.
#include "tests/support/documentforms.h"
#include "tests/trade/invoicefixture.h"

#include "data/dictionary/tables/a_letxsub.h"
#include "data/dictionary/tables/wletrans.h"
#include "platform/rt/messages.h"
#include "platform/ui/partnerorder.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "trade/bank/bankaccounts.h"
#include "trade/bank/bankbook.h"
#include "trade/bank/bankbookwindows.h"
#include "platform/store/table.h"
#include "tests/support/statementcount.h"
#include "trade/objects/documentuse.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTableView>
#include <QTreeView>
#include <QTreeWidget>

namespace
{

using namespace kmtrade;

// Fixture for the bank book tests. It starts from the invoice installation with its default ledger
// accounts, adds a second bank, and gives helpers that write headers and lines straight to the
// files, so a test can store entries the form itself would refuse. Two sets of records are in
// play: `ctx`, through which the helpers write and check, and the records behind `window`, which
// the form works on. Scripts given to `windows` run while the window they name is open, so they
// have to be registered before the call that opens it.
class BankBook : public InvoiceInstallation
{
protected:
    // The base setup has to come first, as it provides the `ctx` the accounts are written through.
    // The added account gives tests entries that belong to another bank and must stay out of
    // BANK's lists.
    void SetUp() override
    {
        InvoiceInstallation::SetUp();
        ASSERT_TRUE(CreateDefaultGLAccounts(ctx).ok());
        abc::FileManager &ledger = kmdata::Access_GLEDGER(ctx);
        auto &led = kmdata::GLEDGER_RECORD(ctx);
        ledger.clearBuffer();
        ledger.PRIMEFIELDS();
        // The name starts with ZZ so that this bank sorts after the default BANK by name, which
        // the list test relies on when it expects BANK to be shown first. MARKING of "Y" is what
        // makes the account count as a bank: with "N" on the whole ledger the lists refuse to
        // open.
        led.GLED_CODE = "ABANK";
        led.NAME = "ZZ SECOND BANK";
        led.TYPE = "D";
        led.LEVEL = 1;
        led.ACC_GROUP = "A";
        led.MARKING = "Y";
        ASSERT_TRUE(ledger.insert().ok());
    }

    // A failed assertion can leave a dialog on screen, so visible dialogs are closed before the
    // installation they read from is taken down.
    void TearDown() override
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible())
                d->close();
        // Qt carries out a deferred delete from the event loop, which is not running here, so the
        // pending deletions are sent by hand while the data behind the windows still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        InvoiceInstallation::TearDown();
    }

    // A header of `code` with, unless `bank` is null, its total line; its TRAN_NO.
    std::int64_t entry(const char *code, const char *number, const char *bank, const char *side, const char *amount,
        std::int32_t date = 0, const char *cheque = "")
    {
        const std::int64_t tranNo = document(code, number, "");
        auto &let = kmdata::LETRANS_RECORD(ctx);
        // Reading the header again brings its row into the shared LETRANS record, so the fields
        // set through `let` and the update that follows go to this entry.
        header(tranNo);
        if (date)
            let.DOC_DATE = date;
        let.REF_NO = QString::fromLatin1(cheque);
        EXPECT_TRUE(kmdata::Access_LETRANS(ctx).update().ok());
        if (bank)
            addLine(tranNo, 1, bank, side, amount);
        return tranNo;
    }

    // Item 1 is the bank's total line and categories are numbered from 11. AMOUNT is stored
    // without a sign, its direction given by DRCR, while SYSTEM9 keeps the amount as typed, sign
    // included. A typed -20 is therefore passed as amount "20" with typed "-20"; leaving `typed`
    // out means both are the same.
    void addLine(std::int64_t tranNo, int item, const char *account, const char *side, const char *amount,
        const char *typed = nullptr)
    {
        abc::FileManager &file = kmdata::Access_LETXSUB(ctx);
        auto &les = kmdata::LETXSUB_RECORD(ctx);
        file.clearBuffer();
        file.PRIMEFIELDS();
        les.TRAN_NO = std::int32_t(tranNo);
        les.ITEMNO = std::int16_t(item);
        les.SRC_MODULE = "BNK";
        les.GLED_CODE = QString::fromLatin1(account);
        les.DRCR = QString::fromLatin1(side);
        les.AMOUNT = dec(amount);
        les.SYSTEM9 = dec(typed ? typed : amount);
        les.DESC = QStringLiteral("line %1").arg(item);
        EXPECT_TRUE(file.insert().ok());
    }

    // An entry counts as locked when its header has POSTED set to "Y". The header is read first so
    // that the update falls on this row.
    void lock(std::int64_t tranNo)
    {
        header(tranNo);
        kmdata::LETRANS_RECORD(ctx).POSTED = "Y";
        ASSERT_TRUE(kmdata::Access_LETRANS(ctx).update().ok());
    }

    // Builds a save request from the header as it is stored now. It carries no category lines, so
    // the save works with those already in the file, as the test of the sides shows. Call it again
    // after a save if the next request is to start from the current header.
    BankEntrySave saving(std::int64_t tranNo, QChar type, const char *amount, const char *bank = "BANK")
    {
        BankEntrySave e;
        e.header = header(tranNo);
        e.bank = QString::fromLatin1(bank);
        e.type = type;
        e.amount = dec(amount);
        e.description = "Deposit of the day";
        return e;
    }

    // Gives "-" when the line does not exist, so a comparison with "D" or "C" fails with a
    // readable value instead of reading through an empty result.
    QString side(std::int64_t tranNo, int item) { return line(tranNo, item) ? line(tranNo, item)->DRCR.str() : "-"; }

    // Opens the entry form and runs `script` inside it; the form is finished when this returns. A
    // `tranNo` of 0 means there is no entry to load, as for an insert or a refusal that comes
    // before any entry matters.
    void openForm(std::int32_t request, const ui::ScriptedWindows::Script &script, std::int64_t tranNo = 0,
        const char *bank = "BANK")
    {
        // Read as the list reads it, its file on the entry.
        if (tranNo) {
            // The form takes its entry from the window's own LETRANS record and gets no number as
            // an argument. The row must therefore be fetched through the window's records; having
            // it in `ctx` would not be enough.
            abc::Context &wdb = kmsys::records(window);
            abc::FileManager &headers = kmdata::Access_LETRANS(wdb);
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(headers).ok());
            headers.clearBuffer();
            // The key field is set after the buffer is cleared, since clearing would wipe it, and
            // the fetch then looks the row up by it.
            kmdata::LETRANS_RECORD(wdb).TRAN_NO = std::int32_t(tranNo);
            ASSERT_TRUE(headers.fetch("TRAN_NO_KEY").ok());
        }
        windows.on("UpdateBankRegister", script);
        window.GLOBALREQUEST() = request;
        UpdateBankRegister(window, QString::fromLatin1(bank));
    }

    // A category line through the line form.
    void addCategory(ui::WindowManager &form, const char *category, const char *amount)
    {
        // The script for the line form is registered before LineInsert is pressed, because the
        // press opens that form and returns when it has closed. The amount goes in SYSTEM9 with
        // its sign; the side is worked out from it and the entry's type.
        windows.on("UpdateBankItem", [&](ui::WindowManager &item) {
            EXPECT_EQ(item.title(), "Adding a  Record");
            EXPECT_TRUE(item.setFieldText("GLED_CODE", QString::fromLatin1(category)));
            EXPECT_TRUE(item.setFieldText("SYSTEM9", QString::fromLatin1(amount)));
            EXPECT_TRUE(item.press("OK"));
            EXPECT_FALSE(item.isOpen());
        });
        EXPECT_TRUE(form.press("LineInsert"));
    }

    // Days of June 2026, which match the period 202606 used throughout. The result is a day
    // number, so `day(1) - 1` is the last day of May.
    std::int32_t day(int d) { return rt::makeDate(2026, 6, d); }
};

TEST_F(BankBook, ADepositSplitOverTwoCategoriesSavesItsSidesAndTotalLine)
{
    // An earlier entry numbered 000004 makes the form propose 000005 for the new one.
    entry("BNK", "000004", "BANK", "D", "1");
    std::int64_t tranNo = 0;
    openForm(ui::InsertRecord, [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "Adding a Bank Book Record");
        EXPECT_EQ(w.fieldText("DOC_NO").trimmed(), "000005");
        EXPECT_EQ(w.fieldText("BANKGL").left(4), "BANK");
        // The new entry's number is known while its form is open. It is kept here so that the
        // stored rows can be checked after the form has gone.
        tranNo = kmdata::LETRANS_RECORD(kmsys::records(window)).TRAN_NO;
        EXPECT_TRUE(w.setFieldText("AMT_TYPE", "Deposit"));
        EXPECT_TRUE(w.setFieldText("BANKAMT", "100"));
        EXPECT_TRUE(w.setFieldText("DESC1", "Takings"));
        // The signed categories add up to the entry: 120 - 20 = 100, equal to the deposit, so DIFF
        // is 0.00 and OK goes through.
        addCategory(w, "INCOME", "120");
        addCategory(w, "EXPENSES", "-20");
        EXPECT_EQ(w.fieldText("TOT_CAT"), "100.00");
        EXPECT_EQ(w.fieldText("DIFF"), "0.00");
        EXPECT_TRUE(w.press("OK"));
        EXPECT_FALSE(w.isOpen()) << boxes.texts().join('/').toStdString();
    });
    ASSERT_GT(tranNo, 0);
    EXPECT_EQ(header(tranNo).AMOUNT.value(), dec("100"));
    EXPECT_EQ(header(tranNo).SRC_MODULE.str(), "BNK");
    const auto total = line(tranNo, 1);
    ASSERT_TRUE(total);
    EXPECT_EQ(total->GLED_CODE.str(), "BANK");
    EXPECT_EQ(total->DRCR.str(), "D");
    EXPECT_EQ(total->AMOUNT.value(), dec("100"));
    EXPECT_EQ(total->DESC.str(), "Takings");
    EXPECT_EQ(total->SYSTEM5.str(), "O");
    // In a deposit the bank is debited and a category credited, and a negative category changes
    // side. Here the debits are 100 for the bank and 20 for EXPENSES, the credit 120 for INCOME,
    // so both sides come to 120. The stored amount of the negative line is 20, without its sign.
    EXPECT_EQ(side(tranNo, 11), "C");
    EXPECT_EQ(side(tranNo, 12), "D");
    EXPECT_EQ(line(tranNo, 12)->AMOUNT.value(), dec("20"));
}

// "Bank Account:" lists each marked account's code and name in columns of their own and keeps the
// code chosen; the line form shows the category's name beside its code.
TEST_F(BankBook, TheBankListHasCodeAndNameColumnsAndTheLineNamesItsCategory)
{
    // The test works on an unsaved insert and leaves both forms with Cancel, as it is about what
    // the controls show and not about what is stored.
    openForm(ui::InsertRecord, [&](ui::WindowManager &w) {
        auto *drop = qobject_cast<QComboBox *>(w.control("BANKGL"));
        ASSERT_NE(drop, nullptr);
        QAbstractItemModel *m = drop->model();
        ASSERT_EQ(m->columnCount(), 2);
        EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), "Bank Account code");
        EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), "Account name");
        auto *view = qobject_cast<QTreeView *>(drop->view());
        ASSERT_NE(view, nullptr);
        EXPECT_FALSE(view->isHeaderHidden());
        QStringList rows;
        for (int r = 0; r < m->rowCount(); ++r)
            rows << m->index(r, 0).data().toString() + u'|' + m->index(r, 1).data().toString();
        EXPECT_TRUE(rows.contains("ABANK|ZZ SECOND BANK")) << rows.join('/').toStdString();
        // The first row is a blank one, so both of its columns are empty and the joined text is
        // just the separator.
        EXPECT_EQ(rows.value(0), "|");
        EXPECT_TRUE(w.setFieldText("BANKGL", "ABANK"));
        EXPECT_EQ(w.fieldText("BANKGL"), "ABANK");

        windows.on("UpdateBankItem", [&](ui::WindowManager &item) {
            // The name beside the code is empty until a code is entered, and follows the code
            // without the line having to be saved.
            EXPECT_EQ(testsupport::unitAfter(item, "GLED_CODE"), "");
            EXPECT_TRUE(item.setFieldText("GLED_CODE", "ABANK"));
            EXPECT_EQ(testsupport::unitAfter(item, "GLED_CODE"), "ZZ SECOND BANK");
            EXPECT_TRUE(item.press("Cancel"));
        });
        EXPECT_TRUE(w.press("LineInsert"));
        EXPECT_TRUE(w.press("Cancel"));
    });
}

TEST_F(BankBook, TheFormRefusesInThisOrderAndALockedChangeWritesNothing)
{
    // Three entries separate the reasons for a refusal: one that is locked only, one that is both
    // locked and a receipt, and one that is a payment but not locked. The doubly refused one shows
    // which check comes first.
    const std::int64_t lockedNoTotal = entry("BNK", "B1", nullptr, "", "");
    lock(lockedNoTotal);
    const std::int64_t lockedReceipt = entry("ARR", "R1", "BANK", "D", "5");
    lock(lockedReceipt);
    const std::int64_t receipt = entry("CPM", "P1", "BANK", "C", "5");
    // For a delete the lock is checked before the origin, so the locked receipt gets the lock's
    // words. For a change the order is the other way round, and the same receipt gets the words
    // about its origin. Swapping the checks changes what the user reads.
    const struct {
        std::int64_t tranNo;
        std::int32_t request;
        const char *message;
    } cases[] = {
        { lockedNoTotal, ui::DeleteRecord, "Transaction locked. No deletion is allowed. | " },
        { lockedReceipt, ui::DeleteRecord, "Transaction locked. No deletion is allowed. | " },
        { receipt, ui::DeleteRecord,
            "This record originated from customer receipt or|creditor payment. NO deletion is allowed using|this "
            "function." },
        { lockedReceipt, ui::ChangeRecord,
            "This record originated from customer receipt or|creditor payment. NO changes is allowed using|this "
            "function." },
        { lockedNoTotal, ui::ChangeRecord, "Transaction locked. No changes is allowed. | " },
    };
    for (const auto &c : cases) {
        boxes.clear();
        // The script fails the test if it runs, since a refusal has to come before the form opens.
        // The message list is compared as a whole, so a second box would fail too.
        openForm(
            c.request, [](ui::WindowManager &) { ADD_FAILURE() << "the form opened"; }, c.tranNo);
        EXPECT_EQ(boxes.texts(), QStringList { QString::fromLatin1(c.message) });
        // The header must still be there after each refusal, which matters for the refused
        // deletes.
        EXPECT_TRUE(bool(header(c.tranNo).TRAN_NO)) << c.message;
    }
    EXPECT_FALSE(line(lockedNoTotal, 1)); // the locked change added no total line
    boxes.clear();
    openForm(
        ui::InsertRecord, [](ui::WindowManager &) { ADD_FAILURE() << "the form opened"; }, 0, "");
    EXPECT_EQ(boxes.texts(), QStringList { "Bank account is blank. Retry function. | " });
    // Saving is refused inside the unit too.
    EXPECT_EQ(saveBankEntry(ctx, *std::make_unique<BankEntrySave>(saving(lockedNoTotal, u'D', "0"))).message,
        "Transaction locked. No changes is allowed. | ");
    EXPECT_FALSE(line(lockedNoTotal, 1));
}

TEST_F(BankBook, SidesFollowTypeAndSignAndFlipWithTheType)
{
    // A category takes the side opposite to the bank's: credit for a deposit, debit for a payment.
    // A negative amount turns that round, and 0 counts as positive, so a zero line in a deposit is
    // a credit.
    const struct {
        QChar type;
        const char *typed;
        const char *side;
    } table[]
        = { { u'D', "50", "C" }, { u'D', "-50", "D" }, { u'P', "50", "D" }, { u'P', "-50", "C" }, { u'D', "0", "C" } };
    for (const auto &t : table)
        EXPECT_EQ(bankLineSide(t.type, dec(t.typed)), QString::fromLatin1(t.side)) << t.typed;

    // A payment of 30 made of 50 less 20: credits of 30 and 20 against a debit of 50.
    const std::int64_t tranNo = entry("BNK", "B1", "BANK", "C", "30");
    addLine(tranNo, 11, "INCOME", "D", "50", "50");
    addLine(tranNo, 13, "EXPENSES", "C", "20", "-20");
    // The next number follows the highest in use, 13 + 1 = 14. The gap at 12 is not filled.
    EXPECT_EQ(nextBankItem(ctx, tranNo), 14);
    // Saving with the other type must turn the stored lines as well as the total line. The deposit
    // becomes debits of 30 and 20 against a credit of 50, and the second save brings the first
    // sides back. The typed signs in SYSTEM9 decide this, so they have to survive each save.
    BankEntrySave deposit = saving(tranNo, u'D', "30");
    ASSERT_TRUE(saveBankEntry(ctx, deposit).ok());
    EXPECT_EQ(side(tranNo, 1), "D");
    EXPECT_EQ(side(tranNo, 11), "C");
    EXPECT_EQ(side(tranNo, 13), "D");
    BankEntrySave payment = saving(tranNo, u'P', "30");
    ASSERT_TRUE(saveBankEntry(ctx, payment).ok());
    EXPECT_EQ(side(tranNo, 1), "C");
    EXPECT_EQ(side(tranNo, 11), "D");
    EXPECT_EQ(side(tranNo, 13), "C");
}

TEST_F(BankBook, AnUnbalancedOrBanklessEntryIsRefusedAndNothingWritten)
{
    const std::int64_t tranNo = entry("BNK", "B1", nullptr, "", "");
    addLine(tranNo, 11, "INCOME", "C", "99.99");
    BankEntrySave off = saving(tranNo, u'D', "100");
    EXPECT_EQ(saveBankEntry(ctx, off).message, "Allocation amount not balance.");
    EXPECT_FALSE(line(tranNo, 1));
    // The amount now equals the lines, so the balance is in order and the empty bank is what the
    // refusal must be about.
    BankEntrySave bankless = saving(tranNo, u'D', "99.99", "");
    EXPECT_EQ(saveBankEntry(ctx, bankless).message, "Bank account field is empty.|Cancel and retry key in.");
    EXPECT_FALSE(line(tranNo, 1));
    // An entry of 0 without lines is balanced.
    const std::int64_t empty = entry("BNK", "B2", nullptr, "", "");
    BankEntrySave zero = saving(empty, u'P', "0");
    EXPECT_TRUE(saveBankEntry(ctx, zero).ok());
    EXPECT_TRUE(line(empty, 1));
    // A number another entry holds.
    BankEntrySave taken = saving(empty, u'P', "0");
    // The request renames the entry to a number that B1 already holds; the entry itself is
    // balanced and unlocked, so the number is the one thing wrong with it.
    taken.header.DOC_NO = "B1";
    EXPECT_EQ(saveBankEntry(ctx, taken).message, "Duplicate Document number.");
    // Document numbers are also compared with the history file. A row with the same module and
    // number there blocks the number, with a message of its own so that the user knows where to
    // look.
    abc::FileManager &history = kmdata::Access_WLETRANS(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(history).ok());
    history.clearBuffer();
    kmdata::WLETRANS_RECORD(ctx).SRC_MODULE = "BNK";
    kmdata::WLETRANS_RECORD(ctx).DOC_NO = "OLD1";
    ASSERT_TRUE(history.insert().ok());
    taken.header.DOC_NO = "OLD1";
    EXPECT_EQ(saveBankEntry(ctx, taken).message, "Duplicate document number in history file.");
}

TEST_F(BankBook, CancelOfAnInsertLeavesNothingAndOfAChangeLeavesItAsStored)
{
    std::int64_t tranNo = 0;
    openForm(ui::InsertRecord, [&](ui::WindowManager &w) {
        tranNo = kmdata::LETRANS_RECORD(kmsys::records(window)).TRAN_NO;
        addCategory(w, "INCOME", "10");
        EXPECT_EQ(w.fieldText("TOT_CAT"), "10.00");
        // The total on the form already counts the new line while the file has none: until OK,
        // lines exist in the form alone.
        EXPECT_TRUE(itemNumbers(tranNo).empty());
        // Esc is refused with its own words: only the Cancel button cancels.
        QTest::keyClick(w.window()->findChild<QLineEdit *>("DESC1"), Qt::Key_Escape);
        EXPECT_EQ(boxes.texts().last(), "Use Cancel button to cancel operation.");
        EXPECT_TRUE(w.isOpen());
        EXPECT_TRUE(w.press("Cancel"));
    });
    ASSERT_GT(tranNo, 0);
    // After Cancel neither lines nor header remain, though the insert already had a transaction
    // number while its form was open.
    EXPECT_TRUE(itemNumbers(tranNo).empty());
    EXPECT_EQ(rows(kmdata::Access_LETRANS(ctx)), 0);

    // The lines stay in the form until OK: Cancel of a change leaves the entry as it was stored,
    // unbalanced or not.
    const std::int64_t stored = entry("BNK", "B1", "BANK", "D", "10");
    addLine(stored, 11, "INCOME", "C", "10");
    const auto rowsOf = [&] {
        return testsupport::documentRows(kmdata::Access_LETRANS(ctx), "TRAN_NO_KEY", stored)
            + testsupport::documentRows(kmdata::Access_LETXSUB(ctx), "TRAN_NO_KEY", stored);
    };
    // A copy of the stored header and lines, taken before the form opens. It is compared while the
    // form holds edits and again after Cancel, so a write at either point would show.
    const QStringList before = rowsOf();
    openForm(
        ui::ChangeRecord,
        [&](ui::WindowManager &w) {
            EXPECT_EQ(w.title(), "Changing a Bank Book Record");
            EXPECT_EQ(w.fieldText("BANKAMT"), "10.00");
            addCategory(w, "INCOME", "5");
            EXPECT_TRUE(w.setFieldText("BANKAMT", "15"));
            EXPECT_TRUE(w.setFieldText("DESC1", "More"));
            EXPECT_EQ(rowsOf(), before);
            // Open for change, the entry is in use: another window cannot open it.
            boxes.clear();
            // A second window context has records of its own and stands for another user's window.
            // The header is copied into its record, as the form expects to find the entry there.
            // The boxes are cleared beforehand so that the in-use message is the one message
            // found.
            ui::WindowContext elsewhere;
            kmdata::LETRANS_RECORD(kmsys::records(elsewhere)) = header(stored);
            elsewhere.GLOBALREQUEST() = ui::ChangeRecord;
            UpdateBankRegister(elsewhere, QStringLiteral("BANK"));
            EXPECT_EQ(boxes.texts(), QStringList { inUseText() });
            EXPECT_TRUE(w.press("Cancel"));
            EXPECT_FALSE(w.isOpen());
        },
        stored);
    EXPECT_EQ(rowsOf(), before);
}

// An entry's category lines stay in its form until OK writes them with the entry's sides and
// total line; another workstation's change or delete of the entry meanwhile refuses OK in plain
// words, writes nothing and keeps the form with its lines open.
TEST_F(BankBook, TheLinesStayInTheFormUntilOKWhichRefusesAChangeElsewhere)
{
    std::int64_t tranNo = 0;
    const auto rowsOf = [&] {
        return testsupport::documentRows(kmdata::Access_LETRANS(ctx), "TRAN_NO_KEY", tranNo)
            + testsupport::documentRows(kmdata::Access_LETXSUB(ctx), "TRAN_NO_KEY", tranNo);
    };
    // The stored categories as account, typed amount and side, in the order of their lines. A
    // written list that differs in order or sign therefore fails as well.
    const auto categories = [&] {
        QStringList out;
        for (const kmdata::LETXSUB_Record &l : bankLines(ctx, tranNo))
            out << rt::clip(l.GLED_CODE.str()) + u'|' + l.SYSTEM9.value().toString(2) + u'|' + l.DRCR.str();
        return out;
    };
    // B1: a deposit of 30, INCOME 20 and EXPENSES 10.
    const auto fresh = [&] {
        // Removes the entry left by the previous round before making it anew, so that number B1 is
        // free again. On the first round, and after the round in which the entry was deleted
        // elsewhere, `tranNo` is 0 and there is nothing to remove.
        if (tranNo) {
            ASSERT_TRUE(deleteBankEntry(ctx, tranNo).ok());
        }
        tranNo = entry("BNK", "B1", "BANK", "D", "30");
        addLine(tranNo, 11, "INCOME", "C", "20");
        addLine(tranNo, 12, "EXPENSES", "C", "10");
    };
    // Edits the line that is current when the form opens, which is the first one, INCOME 20.
    const auto changeFirst = [&](ui::WindowManager &w, const char *amount) {
        windows.on("UpdateBankItem", [&](ui::WindowManager &item) {
            EXPECT_TRUE(item.setFieldText("SYSTEM9", QString::fromLatin1(amount)));
            EXPECT_TRUE(item.press("OK"));
        });
        EXPECT_TRUE(w.press("LineChange"));
    };
    struct Case {
        const char *name;
        std::function<void(ui::WindowManager &)> edit;
        QStringList written;
    };
    // Each edit goes with a new bank amount that keeps the entry in balance: 35 + 10 = 45 for the
    // changed line, 20 + 10 - 5 = 25 for the added one, and 10 once INCOME is deleted. OK is then
    // not refused for the amounts. The added -5 is expected on the debit side, as a negative
    // category of a deposit.
    const Case cases[] = {
        { "changed",
            [&](ui::WindowManager &w) {
                changeFirst(w, "35");
                EXPECT_TRUE(w.setFieldText("BANKAMT", "45"));
            },
            { "INCOME|35.00|C", "EXPENSES|10.00|C" } },
        { "added",
            [&](ui::WindowManager &w) {
                addCategory(w, "INCOME", "-5");
                EXPECT_TRUE(w.setFieldText("BANKAMT", "25"));
            },
            { "INCOME|20.00|C", "EXPENSES|10.00|C", "INCOME|-5.00|D" } },
        { "deleted",
            [&](ui::WindowManager &w) {
                // The answer is queued before the press because deleting a line asks for
                // confirmation first.
                boxes.answer(rt::Button::Yes);
                EXPECT_TRUE(w.press("LineDelete"));
                EXPECT_TRUE(w.setFieldText("BANKAMT", "10"));
            },
            { "EXPENSES|10.00|C" } },
    };
    // Every edit runs twice from a fresh entry, once left with Cancel, which must keep the rows as
    // they were, and once with OK, which must write the lines listed for it.
    for (const Case &c : cases)
        for (const bool ok : { false, true }) {
            fresh();
            const QStringList before = rowsOf();
            boxes.clear();
            openForm(
                ui::ChangeRecord,
                [&](ui::WindowManager &w) {
                    c.edit(w);
                    EXPECT_EQ(w.fieldText("DIFF"), "0.00") << c.name;
                    EXPECT_EQ(rowsOf(), before) << c.name;
                    EXPECT_TRUE(w.press(ok ? "OK" : "Cancel"));
                    EXPECT_FALSE(w.isOpen()) << c.name << boxes.texts().join('/').toStdString();
                },
                tranNo);
            // No script may be left waiting; one that is would mean a window the round expected
            // did not open.
            EXPECT_EQ(windows.pending(), 0) << c.name;
            if (!ok) {
                EXPECT_EQ(rowsOf(), before) << c.name;
                continue;
            }
            EXPECT_EQ(categories(), c.written) << c.name;
            // The total line has to follow the header's new amount, or the stored entry would no
            // longer balance against its categories.
            EXPECT_EQ(line(tranNo, 1)->AMOUNT.value(), header(tranNo).AMOUNT.value()) << c.name;
        }

    // Changed or deleted elsewhere while the form is open.
    const struct {
        const char *name;
        std::function<void()> elsewhere;
        const char *refusal;
    } refusals[] = {
        { "changed",
            [&] {
                abc::FileManager &lines = kmdata::Access_LETXSUB(ctx);
                ASSERT_TRUE(line(tranNo, 12));
                // The line is fetched by its key so that the update below rewrites the stored row,
                // as another user's save would.
                kmdata::LETXSUB_RECORD(ctx) = *line(tranNo, 12);
                lines.clearBuffer();
                kmdata::LETXSUB_RECORD(ctx).TRAN_NO = std::int32_t(tranNo);
                kmdata::LETXSUB_RECORD(ctx).ITEMNO = 12;
                ASSERT_TRUE(lines.fetch("TRAN_NO_KEY").ok());
                // Just the description changes. The amounts still balance, so the refusal can only
                // come from noticing that a stored line is no longer what the form read.
                kmdata::LETXSUB_RECORD(ctx).DESC = "theirs";
                ASSERT_TRUE(lines.update().ok());
            },
            "The bank book entry B1 was changed by another user since it was opened.|Your changes were not saved." },
        { "deleted",
            [&] {
                // The rows are deleted by statement, past the unit and its in-use check, because
                // the open form holds the entry.
                sql(QStringLiteral("DELETE FROM letxsub WHERE tran_no = %1").arg(tranNo));
                sql(QStringLiteral("DELETE FROM letrans WHERE tran_no = %1").arg(tranNo));
            },
            "The bank book entry B1 was deleted by another user since it was opened.|Your changes were not saved." },
    };
    for (const auto &r : refusals) {
        fresh();
        QStringList theirs;
        openForm(
            ui::ChangeRecord,
            [&](ui::WindowManager &w) {
                changeFirst(w, "35");
                EXPECT_TRUE(w.setFieldText("BANKAMT", "45"));
                r.elsewhere();
                // Taken after the other user's change and before OK. The refused save must leave
                // exactly this, neither writing the form's lines nor bringing deleted rows back.
                theirs = rowsOf();
                boxes.clear();
                EXPECT_TRUE(w.press("OK"));
                EXPECT_TRUE(w.isOpen()) << r.name;
                EXPECT_EQ(boxes.texts(), QStringList { QString::fromLatin1(r.refusal) }) << r.name << boxes.texts().join(u'/').toStdString();
                // The edits are still in the form, 35 + 10 = 45, so the user can read them off
                // before cancelling.
                EXPECT_EQ(w.fieldText("TOT_CAT"), "45.00") << r.name;
                EXPECT_EQ(rowsOf(), theirs) << r.name;
                EXPECT_TRUE(w.press("Cancel"));
            },
            tranNo);
        EXPECT_EQ(rowsOf(), theirs) << r.name;
        // The entry is gone, so the number is dropped and a following `fresh()` does not try to
        // delete it.
        if (std::string(r.name) == "deleted")
            tranNo = 0;
    }
}

TEST_F(BankBook, TwoBooksOnTwoAccountsEachAddToTheirOwn)
{
    std::int64_t first = 0, second = 0;
    const auto add = [&](const char *bank, std::int64_t &tranNo) {
        openForm(
            ui::InsertRecord,
            [&](ui::WindowManager &w) {
                tranNo = kmdata::LETRANS_RECORD(kmsys::records(window)).TRAN_NO;
                // Nothing is typed: an entry of 0 without categories is balanced, so OK writes it
                // with its total line. The account on that line comes from the bank the form was
                // opened with.
                EXPECT_TRUE(w.press("OK"));
                EXPECT_FALSE(w.isOpen());
            },
            0, bank);
    };
    add("ABANK", first);
    add("BANK", second);
    EXPECT_EQ(line(first, 1)->GLED_CODE.str(), "ABANK");
    EXPECT_EQ(line(second, 1)->GLED_CODE.str(), "BANK");
}

TEST_F(BankBook, ReconciliationLoadsCountsMarksAndSavesOnlyTheMarkedLines)
{
    // The cheque numbers run against the order of entry and of date, so the order of the result
    // shows what it was sorted by. B3 is dated after the statement of the 20th, R1 is cleared
    // already in 202605, and B4 belongs to the other bank.
    const std::int64_t deposit = entry("BNK", "B1", "BANK", "D", "100", day(3), "300");
    const std::int64_t cheque = entry("BNK", "B2", "BANK", "C", "30", day(2), "200");
    const std::int64_t late = entry("BNK", "B3", "BANK", "D", "7", day(25), "100");
    const std::int64_t cleared = entry("ARR", "R1", "BANK", "D", "40", day(1), "400");
    entry("BNK", "B4", "ABANK", "D", "999", day(1));
    ASSERT_TRUE(setLineStatus(ctx, cleared, 1, "C", 202605).ok());

    // A statement before every line.
    Reconciliation early = loadReconciliation(ctx, "BANK", day(1) - 1, 202606);
    EXPECT_TRUE(early.open.empty());
    EXPECT_EQ(early.cleared, rt::Decimal());
    // A cleared line counts for its period and later ones, never for an earlier one.
    EXPECT_EQ(loadReconciliation(ctx, "BANK", day(20), 202604).cleared, rt::Decimal());
    Reconciliation r = loadReconciliation(ctx, "BANK", day(20), 202606);
    EXPECT_EQ(r.cleared, dec("40"));
    ASSERT_EQ(r.open.size(), 2u);
    EXPECT_EQ(r.open[0].chequeNo, "200"); // by cheque number
    EXPECT_EQ(r.open[1].chequeNo, "300");

    r.open[0].marked = r.open[1].marked = true;
    // Deposits and cheques are totalled apart and both come out positive, although a cheque's
    // amount is held as a negative number in its line.
    const MarkedTotals t = markedTotals(r.open);
    EXPECT_EQ(t.deposits, dec("100"));
    EXPECT_EQ(t.cheques, dec("30"));
    // Amounts are signed, so the cheque of -30 sorts before the deposit of 100. The mark is part
    // of the line and moves with it; marks kept by row position would end up on the wrong lines.
    sortReconciliation(r.open, ReconOrder::Amount);
    EXPECT_EQ(r.open[0].tranNo, cheque);
    EXPECT_TRUE(r.open[0].marked);
    // With the cheque unmarked, the save has one line to write. The deposit gets status "C" and
    // the period, and the others keep "O".
    r.open[0].marked = false;
    QStringList inUse;
    ASSERT_TRUE(saveReconciliation(ctx, r.open, 202606, inUse).ok());
    EXPECT_EQ(line(deposit, 1)->SYSTEM5.str(), "C");
    EXPECT_EQ(line(deposit, 1)->SYSTEM7, 202606);
    EXPECT_EQ(line(cheque, 1)->SYSTEM5.str(), "O");
    EXPECT_EQ(line(late, 1)->SYSTEM5.str(), "O");
}

TEST_F(BankBook, AFailingWriteInTheMiddleOfASaveChangesNothing)
{
    // The cheque numbers 1, 2 and 3 fix the order of the lines, so the one that will fail stands
    // between two good ones.
    const std::int64_t a = entry("BNK", "B1", "BANK", "D", "1", day(1), "1");
    const std::int64_t b = entry("BNK", "B2", "BANK", "D", "2", day(1), "2");
    const std::int64_t c = entry("BNK", "B3", "BANK", "D", "3", day(1), "3");
    Reconciliation r = loadReconciliation(ctx, "BANK", day(30), 202606);
    ASSERT_EQ(r.open.size(), 3u);
    for (ReconLine &l : r.open)
        l.marked = true;
    // The middle line goes meanwhile: its read fails.
    ASSERT_TRUE(line(b, 1));
    // The line is fetched by its key and removed after the reconciliation was loaded. The save
    // then has a good line before the failing one.
    kmdata::LETXSUB_RECORD(ctx).TRAN_NO = std::int32_t(b);
    kmdata::LETXSUB_RECORD(ctx).ITEMNO = 1;
    ASSERT_TRUE(kmdata::Access_LETXSUB(ctx).fetch("TRAN_NO_KEY").ok());
    ASSERT_TRUE(kmdata::Access_LETXSUB(ctx).remove().ok());
    QStringList inUse;
    const LedgerResult result = saveReconciliation(ctx, r.open, 202606, inUse);
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.message.startsWith("Error in updating marked items.|File error: "));
    // The first line must be open again although it comes before the failure, which calls for the
    // whole save to be undone. The third must not have been written after it.
    EXPECT_EQ(line(a, 1)->SYSTEM5.str(), "O");
    EXPECT_EQ(line(c, 1)->SYSTEM5.str(), "O");
}

TEST_F(BankBook, QuickUpdateGivesAPeriodFromNoneAndReopensWithReset)
{
    const std::int64_t a = entry("BNK", "B1", "BANK", "D", "1", day(5));
    const std::int64_t b = entry("BNK", "B2", "BANK", "D", "2", day(6));
    const std::int64_t outside = entry("BNK", "B3", "BANK", "D", "3", day(28));
    int updated = 0;
    QStringList inUse;
    // From period 0 means lines that have no period yet. The range up to the 20th takes in the two
    // lines of the 5th and 6th and leaves out the 28th.
    ASSERT_TRUE(quickUpdateStatus(ctx, "BANK", day(1), day(20), 0, 202606, false, updated, inUse).ok());
    EXPECT_EQ(updated, 2);
    EXPECT_EQ(line(a, 1)->SYSTEM7, 202606);
    EXPECT_EQ(line(outside, 1)->SYSTEM7, 0);
    ASSERT_TRUE(setLineStatus(ctx, b, 1, "C", 202606).ok());
    // The wider range now includes the third line, but its period is still 0 and not 202606, so
    // two lines match again. The reset flag turns the cleared line back to "O"; its period is kept
    // because the old and new period are the same.
    ASSERT_TRUE(quickUpdateStatus(ctx, "BANK", day(1), day(30), 202606, 202606, true, updated, inUse).ok());
    EXPECT_EQ(updated, 2);
    EXPECT_EQ(line(b, 1)->SYSTEM5.str(), "O");
    EXPECT_EQ(line(b, 1)->SYSTEM7, 202606);
    // No line has this period. The count must come back as 0, not keep the 2 of the previous run
    // in the variable passed in.
    ASSERT_TRUE(quickUpdateStatus(ctx, "BANK", day(1), day(30), 201001, 202606, true, updated, inUse).ok());
    EXPECT_EQ(updated, 0);
}

TEST_F(BankBook, TheListShowsItsBanksEntriesAsksItsRightsAndItsViewFollows)
{
    EXPECT_TRUE(kmtradeCommandBuilt(16));
    // Membership goes by module and by the account on the total line. BNK, ARR and CPM entries of
    // this bank are listed, and so are a bank entry without a total line and one with a blank
    // account, which could not be reached from a bank's list otherwise. The entry on the other
    // bank and the ARB one stay out.
    entry("BNK", "B1", "BANK", "D", "10", day(1));
    entry("ARR", "R1", "BANK", "C", "4", day(2));
    entry("BNK", "B2", nullptr, "", "", day(3));
    entry("BNK", "B3", "", "D", "1", day(4));
    entry("BNK", "B4", "ABANK", "D", "99", day(5));
    entry("ARB", "I1", "BANK", "D", "99", day(6));
    const std::int64_t locked = entry("CPM", "P1", "BANK", "C", "3", day(7));
    lock(locked);

    ui::WindowContext listContext;
    auto list = makeBrowseBankRegister(listContext);
    ASSERT_TRUE(list->open());
    EXPECT_EQ(list->title(), "Bank Book");
    auto *table = list->window()->findChild<QTableView *>();
    ASSERT_NE(table, nullptr);
    // Number, debit and credit of the rows shown. An entry without a total line gives 0.00 in both
    // amounts.
    const auto shown = [&] {
        QStringList out;
        for (int r = 0; r < table->model()->rowCount(); ++r)
            out << table->model()->index(r, 1).data().toString().trimmed() + u'|'
                    + table->model()->index(r, 3).data().toString() + u'|'
                    + table->model()->index(r, 4).data().toString();
        return out;
    };
    // The first marked account by name is BANK ("BANK" before "ZZ SECOND BANK").
    EXPECT_EQ(
        shown(), (QStringList { "B1|10.00|0.00", "R1|0.00|4.00", "B2|0.00|0.00", "B3|1.00|0.00", "P1|0.00|3.00" }));
    // The locked entry drops out on this tab. Events are processed so that the table has been
    // refilled before it is read.
    list->window()->findChild<QTabBar *>()->setCurrentIndex(2);
    QApplication::processEvents();
    EXPECT_FALSE(shown().join(',').contains("P1"));
    list->window()->findChild<QTabBar *>()->setCurrentIndex(0);

    // The user has none of these rights here, so every button must answer with exactly one box.
    // The list of opened windows stays empty, which shows that the right is asked before a window
    // is made.
    for (const char *button : { "Insert", "Change", "Delete", "Status", "Reconciliation", "Lock", "Unlock" }) {
        const int before = boxes.count();
        EXPECT_TRUE(list->press(QString::fromLatin1(button)));
        EXPECT_EQ(boxes.count(), before + 1) << button;
    }
    EXPECT_EQ(windows.opened(), QStringList {});

    // The status list asks the reconciliation's right as the book does.
    ui::WindowContext statusContext;
    auto status = makeBrowseBankStatus(statusContext, "BANK");
    ASSERT_TRUE(status->open());
    EXPECT_EQ(status->title(), "Bank Book Transaction Reconciliation Status");
    const int before = boxes.count();
    EXPECT_TRUE(status->press("Reconciliation"));
    EXPECT_EQ(boxes.count(), before + 1);
    EXPECT_EQ(windows.opened(), QStringList {});
    status->close();

    // The view stays open beside the list, so it is not scripted like the forms. It is found among
    // the visible top-level windows by its title once the events have run.
    EXPECT_TRUE(list->press("View"));
    QApplication::processEvents();
    QDialog *view = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible() && d->windowTitle() == "Active View - Cash Book")
            view = d;
    ASSERT_NE(view, nullptr);
    const auto field = [&](const char *name) { return view->findChild<QLineEdit *>(name)->text(); };
    EXPECT_EQ(field("DOC_NO"), "B1");
    EXPECT_EQ(field("AMT_TYPE"), "Debit");
    // Moving to another row of the list must refill the open view: from B1, whose total line is a
    // debit, to R1, a credit.
    table->setCurrentIndex(table->model()->index(1, 0));
    QApplication::processEvents();
    EXPECT_EQ(field("DOC_NO"), "R1");
    EXPECT_EQ(field("AMT_TYPE"), "Credit");
    view->findChild<QPushButton *>("Close")->click();
    QApplication::processEvents();
    list->close();
}

// The status list reads the account's lines by the header's date and number a page at a time:
// other accounts' lines and purged headers are left out, each line comes once, and paging both
// ways and finding a row give the same order.
TEST_F(BankBook, TheStatusListPagesTheAccountsLinesByHeaderDateAndNumber)
{
    // The entry with the latest date is stored first, so the order of storing differs from the
    // order by date. R2 and B1 share the 2nd, which leaves the number to decide between them.
    const std::int64_t late = entry("BNK", "B9", "BANK", "D", "5", day(9));
    const std::int64_t early = entry("ARR", "R2", "BANK", "C", "7", day(2), "77");
    addLine(early, 11, "BANK", "D", "1"); // a second line of the account under one header
    entry("BNK", "B1", "BANK", "D", "3", day(2));
    entry("BNK", "B4", "ABANK", "D", "99", day(4));
    const std::int64_t purged = entry("BNK", "B5", "BANK", "D", "8", day(5));
    // Reads the header into the shared record so that the purge mark is written to this entry.
    header(purged);
    kmdata::LETRANS_RECORD(ctx).PURGE = 1;
    ASSERT_TRUE(kmdata::Access_LETRANS(ctx).update().ok());
    EXPECT_TRUE(setLineStatus(ctx, late, 1, "C", 202606).ok());

    // The rows are lines, but their order comes from the header's date key, reached by TRAN_NO.
    // The condition on PURGE is set on the header side, so it drops the lines of purged entries.
    ui::PartnerOrderRows rows(kmdata::Relate_LETXSUB(ctx), kmdata::Access_LETRANS(ctx), "TRAN_NO", "TRAN_NO",
        "DATE_KEY", "HEADER_DATE");
    rows.partnerIs("PURGE", "0");
    ui::RowQuery q;
    q.key = int(rows.keys().indexOf("HEADER_DATE"));
    // The account is given in lower case on purpose: the condition has to match BANK whatever the
    // case.
    q.conditions = { ui::RowCondition::is("GLED_CODE", "bank") };
    const auto label = [&](const ui::SourceRow &r) -> QString {
        return r.fields.value(rows.indexOf("LET:DOC_NO")).trimmed() + u'/' + r.fields.value(rows.indexOf("ITEMNO"));
    };
    QStringList forward;
    std::optional<QVariantList> at;
    // Each page starts after the last key of the one before. Pages of two split the result as
    // B1/1, R2/1 and then R2/11, B9/1, so the break falls between two lines of one header. A key
    // made of date and number alone would lose or repeat a line there. The second page is full, so
    // a third, empty one ends the loop.
    for (;;) {
        const auto page = rows.fetch(q, at, ui::RowSource::Forward, false, 2);
        for (const auto &r : page)
            forward << label(r);
        if (page.size() < 2)
            break;
        at = page.back().key;
    }
    EXPECT_EQ(forward, (QStringList { "B1/1", "R2/1", "R2/11", "B9/1" }));
    QStringList backward;
    at.reset();
    // Backwards the rows come last first, so they are put in front to rebuild the forward order.
    // Pages of three break at another place: B9/1, R2/11, R2/1, and then B1/1 alone, which ends
    // the loop.
    for (;;) {
        const auto page = rows.fetch(q, at, ui::RowSource::Backward, false, 3);
        for (const auto &r : page)
            backward.prepend(label(r));
        if (page.size() < 3)
            break;
        at = page.back().key;
    }
    EXPECT_EQ(backward, forward);

    // Seeking the 3rd, where no line lies, lands on the next one that qualifies. The lines of the
    // 4th and 5th are passed over, one being on the other bank and the other purged, so of the
    // five rows asked for only B9/1 comes.
    const auto found = rows.fetch(q, rows.seekKey(q, { QString::number(day(3)) }), ui::RowSource::Forward, true, 5);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(label(found.front()), "B9/1");
    // The key worked out from a row's id must equal the key that paging gave it, or a list could
    // not return to its current row. Under a condition the row does not meet there is no key.
    EXPECT_EQ(rows.keyOf(q, found.front().id), found.front().key);
    q.conditions = { ui::RowCondition::is("GLED_CODE", "ABANK") };
    EXPECT_EQ(rows.keyOf(q, found.front().id), std::nullopt);

    // The window shows them with their sides and status.
    ui::WindowContext statusContext;
    auto status = makeBrowseBankStatus(statusContext, "BANK");
    ASSERT_TRUE(status->open());
    auto *table = status->window()->findChild<QTableView *>();
    ASSERT_NE(table, nullptr);
    QStringList shown;
    // Columns 1 to 6 hold the number, cheque, debit, credit, period and status. A period of 0
    // shows as blank and 202606 as 2026-06.
    for (int r = 0; r < table->model()->rowCount(); ++r) {
        QStringList cells;
        for (int c = 1; c < 7; ++c)
            cells << table->model()->index(r, c).data().toString().trimmed();
        shown << cells.join(u'|');
    }
    EXPECT_EQ(status->window()->findChildren<QPushButton *>("Close").size(), 1);
    EXPECT_EQ(shown,
        (QStringList { "B1||3.00|0.00||Open", "R2|77|0.00|7.00||Open", "R2|77|1.00|0.00||Open",
            "B9||5.00|0.00|2026-06|Clear" }));
    status->close();
}

// The book's screen reads its entries' bank lines, and the reconciliation its lines' headers, for all
// rows at once: as many statements for sixteen entries as for four.
TEST_F(BankBook, TheBookAndTheReconciliationReadTheirLinesAtOnce)
{
    // All values derive from `i`, so a row can be checked by its position: for 3 the entry is B03,
    // a credit of 4 dated the 4th with cheque 503. Even numbers are debits.
    const auto add = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            entry("BNK", QStringLiteral("B%1").arg(i, 2, 10, QLatin1Char('0')).toLatin1().constData(), "BANK",
                i % 2 ? "C" : "D", QByteArray::number(i + 1).constData(), day(1 + i),
                QByteArray::number(500 + i).constData());
    };
    struct Reads {
        int statements = 0;
        QStringList shown;
        Reconciliation reconciliation;
    };
    const auto read = [&](Reads &out) {
        ui::WindowContext listContext;
        abc::Context &db = kmsys::records(listContext);
        // The file is opened before the counter is made, since the counter needs the connection of
        // its table. It counts the statements that name letxsub.
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(kmdata::Access_LETXSUB(db)).ok());
        StatementCount count(kmdata::Access_LETXSUB(db).table()->connection(), { "\"letxsub\"" });
        auto list = makeBrowseBankRegister(listContext);
        ASSERT_TRUE(list->open());
        // Loaded through the list's own records, so its statements run on the connection being
        // counted.
        out.reconciliation = loadReconciliation(db, "BANK", day(30), 202606);
        // Counting stops before the cells are read for the comparison, so it covers opening the
        // list and loading the reconciliation.
        count.stop();
        out.statements = count.of(0);
        const QAbstractItemModel *model = list->window()->findChild<QTableView *>()->model();
        for (int r = 0; r < model->rowCount(); ++r) {
            QStringList texts;
            for (int c = 1; c <= 5; ++c)
                texts << model->index(r, c).data().toString().trimmed();
            out.shown << texts.join(u'|');
        }
        list->close();
    };
    add(0, 4);
    Reads four, sixteen;
    // The first reading has to be finished before more entries are added, as both read whatever
    // the account holds at that moment.
    read(four);
    add(4, 16);
    read(sixteen);
    // Equal counts, not merely small ones: one read per row would add twelve statements. The
    // contents are checked too, so that the saving does not come from leaving rows or fields out.
    EXPECT_EQ(sixteen.statements, four.statements);
    ASSERT_EQ(sixteen.shown.size(), 16);
    EXPECT_EQ(sixteen.shown[0], "B00|500|1.00|0.00|line 1");
    EXPECT_EQ(sixteen.shown[15], "B15|515|0.00|16.00|line 1");
    ASSERT_EQ(sixteen.reconciliation.open.size(), 16u);
    // The fourth open line, from `i` = 3. It is a credit, so its amount of 4 appears as -4.
    const ReconLine &l = sixteen.reconciliation.open[3]; // by cheque number
    EXPECT_EQ(l.chequeNo, "503");
    EXPECT_EQ(l.documentNo, "B03");
    EXPECT_EQ(l.date, day(4));
    EXPECT_EQ(l.amount, dec("-4"));
    EXPECT_EQ(l.description, "line 1");
    EXPECT_EQ(l.itemNo, 1);
}

TEST_F(BankBook, NoMarkedAccountKeepsTheListsShut)
{
    // With no account marked, both lists refuse to open. Each has its own message, and the order
    // of the two shows which list gave which.
    sql("UPDATE GLEDGER SET MARKING = 'N'");
    ui::WindowContext listContext;
    auto list = makeBrowseBankRegister(listContext);
    EXPECT_FALSE(list->open());
    auto status = makeBrowseBankStatus(listContext, QString());
    EXPECT_FALSE(status->open());
    EXPECT_EQ(boxes.texts(),
        (QStringList { "No Bank Account. Please create a | bank account before starting |book entry.",
            "No Bank/Cash Account. Please create a | bank or cash account before starting |book entry." }));
}

} // namespace
namespace
{

// The statement screen's defaults and its refusal of a blank date, then the window's marks,
// totals and save, as the status list opens it.
TEST_F(BankBook, TheReconciliationWindowTotalsTheMarksAndSavesThem)
{
    // The system's current period provides the defaults of the statement window: 2026-06 and the
    // end date of 30/06/2026. It is global state, so the test sets it itself.
    GV_CSYSTEM.KM.CUR_START_DATE = day(1);
    GV_CSYSTEM.KM.CUR_END_DATE = day(30);
    const std::int64_t deposit = entry("BNK", "B1", "BANK", "D", "100", day(3), "300");
    const std::int64_t cheque = entry("BNK", "B2", "BANK", "C", "30", day(2), "200");
    // The statement details and the reconciliation open under the same window name. The second
    // script is registered from inside the first, so that it is there when OK opens the next
    // window.
    windows.on("BankReconciliation", [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "Enter Bank Statement Details");
        EXPECT_EQ(w.fieldText("STM_PRD"), "2026-06");
        EXPECT_EQ(w.fieldText("STM_DT_E"), "30/06/2026");
        // With a blank date OK has to leave the window open and go no further.
        EXPECT_TRUE(w.setFieldText("STM_DT_O", ""));
        EXPECT_TRUE(w.press("OK"));
        EXPECT_TRUE(w.isOpen());
        EXPECT_TRUE(w.setFieldText("STM_DT_O", "01/06/2026"));
        // The difference is the register balance less this closing balance. With nothing marked it
        // is 0 - 70 = -70; with both lines marked the register is 100 - 30 = 70 and the difference
        // 0.
        EXPECT_TRUE(w.setFieldText("STM_BAL_E", "70"));
        windows.on("BankReconciliation", [&](ui::WindowManager &r) {
            EXPECT_EQ(r.title(), "Bank reconciliation for BANK");
            EXPECT_EQ(r.fieldText("REG_BAL"), "0.00");
            EXPECT_EQ(r.fieldText("DIFF_S"), "-70.00");
            EXPECT_TRUE(r.press("SelectAll"));
            EXPECT_EQ(r.fieldText("MK_DR"), "100.00");
            EXPECT_EQ(r.fieldText("MK_CR"), "30.00");
            EXPECT_EQ(r.fieldText("REG_BAL"), "70.00");
            EXPECT_EQ(r.fieldText("DIFF_S"), "0.00");
            EXPECT_TRUE(r.press("ClearAll"));
            EXPECT_EQ(r.fieldText("REG_BAL"), "0.00");
            auto *list = qobject_cast<QTreeWidget *>(r.control("Lines"));
            ASSERT_NE(list, nullptr);
            // Ticking a row by hand must update the totals as the buttons do. The first row is the
            // cheque of 30, so the register balance becomes -30. The difference is then not 0, and
            // Save still writes the marked line.
            list->topLevelItem(0)->setCheckState(0, Qt::Checked); // cheque 200
            EXPECT_EQ(r.fieldText("REG_BAL"), "-30.00");
            EXPECT_TRUE(r.press("Save"));
        });
        EXPECT_TRUE(w.press("OK"));
    });
    BankReconciliation(window, "BANK");
    EXPECT_EQ(window.GLOBALRESPONSE(), ui::RequestCompleted);
    EXPECT_EQ(line(cheque, 1)->SYSTEM5.str(), "C");
    EXPECT_EQ(line(cheque, 1)->SYSTEM7, 202606);
    EXPECT_EQ(line(deposit, 1)->SYSTEM5.str(), "O");
}

// An entry open for change in its form keeps its lines as they are while another window clears,
// sets or moves the statuses of the account: its Cancel would put the stored copy back and undo
// them unseen. The runs say which entry they left, and write the other lines.
TEST_F(BankBook, StatusRunsLeaveAnEntryOpenForChangeElsewhereAndSaySo)
{
    GV_CSYSTEM.KM.CUR_START_DATE = day(1);
    GV_CSYSTEM.KM.CUR_END_DATE = day(30);
    // B1 will be open in the form throughout, and R1 is the line the runs are free to write. Both
    // lie in the period, so a run left to itself would take both.
    const std::int64_t held = entry("BNK", "B1", "BANK", "D", "100", day(3), "300");
    const std::int64_t free = entry("ARR", "R1", "BANK", "C", "30", day(2), "200");
    const auto status = [&](std::int64_t tranNo) -> QString {
        return line(tranNo, 1)->SYSTEM5.str() + u'/' + QString::number(line(tranNo, 1)->SYSTEM7);
    };
    openForm(
        ui::ChangeRecord,
        [&](ui::WindowManager &form) {
            // The runs go through another window's records while the entry's form is still open
            // around them. The rest of the test is therefore inside the form's script.
            ui::WindowContext elsewhere;
            windows.on("BankReconciliation", [&](ui::WindowManager &w) {
                EXPECT_TRUE(w.setFieldText("STM_DT_O", "01/06/2026"));
                windows.on("BankReconciliation", [&](ui::WindowManager &r) {
                    EXPECT_TRUE(r.press("SelectAll"));
                    EXPECT_TRUE(r.press("Save"));
                });
                EXPECT_TRUE(w.press("OK"));
            });
            boxes.clear();
            BankReconciliation(elsewhere, "BANK");
            EXPECT_EQ(boxes.texts(),
                QStringList { "In use elsewhere (open for change), not cleared: BNK B1.| Press OK button to continue." });
            EXPECT_EQ(status(held), "O/0");
            // Lines in use are skipped and named, and do not make the save fail: the other marked
            // line is still cleared.
            EXPECT_EQ(status(free), "C/202606");

            auto list = makeBrowseBankStatus(elsewhere, "BANK");
            ASSERT_TRUE(list->open());
            auto *table = list->window()->findChild<QTableView *>();
            ASSERT_NE(table, nullptr);
            // Rows by date: R1 (the 2nd), then B1.
            table->setCurrentIndex(table->model()->index(1, 0));
            QApplication::processEvents();
            // A status update of a single line has nothing else to write, so it is refused and its
            // window stays open.
            windows.on("UpdateCashBookStatus", [&](ui::WindowManager &w) {
                EXPECT_TRUE(w.setFieldText("SYSTEM7", "2026-06"));
                w.window()->findChild<QRadioButton *>("StatusClear")->setChecked(true);
                boxes.clear();
                EXPECT_TRUE(w.press("OK"));
                EXPECT_EQ(boxes.texts(), QStringList { inUseText() });
                EXPECT_TRUE(w.isOpen());
                EXPECT_TRUE(w.press("Cancel"));
            });
            EXPECT_TRUE(list->press("UpdateStatus"));
            EXPECT_EQ(status(held), "O/0");

            // R1 was given 202606 by the reconciliation and moves to 202607. B1 still has period
            // 0, so it does not match the first month and the message does not mention it.
            windows.on("QuickUpdateStatus", [&](ui::WindowManager &w) {
                EXPECT_TRUE(w.setFieldText("MTH1", "2026-06"));
                EXPECT_TRUE(w.setFieldText("MTH2", "2026-07"));
                boxes.clear();
                EXPECT_TRUE(w.press("OK"));
            });
            table->setCurrentIndex(table->model()->index(0, 0));
            EXPECT_TRUE(list->press("QuickUpdate"));
            EXPECT_EQ(boxes.texts(), QStringList { "Record updated= 1" });
            EXPECT_EQ(status(free), "C/202607");
            // A blank first month stands for lines without a period, which B1 is. Being in use it
            // is left out, so the count is 0 and the message names the entry.
            windows.on("QuickUpdateStatus", [&](ui::WindowManager &w) {
                EXPECT_TRUE(w.setFieldText("MTH1", ""));
                EXPECT_TRUE(w.setFieldText("MTH2", "2026-07"));
                boxes.clear();
                EXPECT_TRUE(w.press("OK"));
            });
            EXPECT_TRUE(list->press("QuickUpdate"));
            EXPECT_EQ(boxes.texts(), QStringList { "No record updated.|In use elsewhere (open for change), not "
                                                   "updated: BNK B1.| Press OK button to continue." });
            EXPECT_EQ(status(held), "O/0");
            list->close();
            // Cancel ends the hold on the entry. Its status must be unchanged afterwards, and the
            // next update by `ctx` must go through.
            EXPECT_TRUE(form.press("Cancel"));
        },
        held);
    EXPECT_EQ(status(held), "O/0");

    // Let go of, the entry is cleared as any other.
    EXPECT_TRUE(setLineStatus(ctx, held, 1, "C", 202606).ok());
    EXPECT_EQ(status(held), "C/202606");
}

// A range of cheque numbers marks the open lines in it: numbers as numbers, other texts without
// case; lines without a cheque and lines marked already are left as they are.
TEST(ChequeRange, MarksTheLinesWhoseChequeLiesInTheRange)
{
    // `added` counts new marks and `marked` lists the marks after the run, so the two differ where
    // A5 was marked beforehand. In the first case 9, 10 and 100 are added while 1000 lies outside.
    // A blank end makes the range one cheque, but a blank start does not open it downwards.
    const struct {
        const char *from, *to;
        const char *marked; // the cheques marked afterwards
        int added;
    } cases[] = {
        { "9", "100", "9,10,100,A5", 3 }, // 10 and 100 as numbers, not as texts
        { "10", "", "10,A5", 1 }, // one cheque
        { "a1", "A9", "A5", 0 }, // texts without case; A5 was marked already
        { "", "100", "A5", 0 }, // no first number marks nothing
        { "200", "300", "A5", 0 },
    };
    for (const auto &c : cases) {
        // The lines are made anew for every case so that marks do not carry over. The last has no
        // cheque number and must stay unmarked throughout.
        std::vector<ReconLine> lines(6);
        const char *cheques[] = { "9", "10", "100", "1000", "A5", "" };
        for (std::size_t i = 0; i < lines.size(); ++i)
            lines[i].chequeNo = QString::fromLatin1(cheques[i]);
        lines[4].marked = true;
        EXPECT_EQ(markChequeRange(lines, c.from, c.to), c.added) << c.from << ".." << c.to;
        QStringList marked;
        for (const ReconLine &l : lines)
            if (l.marked)
                marked << l.chequeNo;
        EXPECT_EQ(marked.join(u','), QString::fromLatin1(c.marked)) << c.from << ".." << c.to;
    }
}

// The reconciliation offers the range window and totals what it marked.
TEST_F(BankBook, TheReconciliationMarksARangeOfCheques)
{
    GV_CSYSTEM.KM.CUR_START_DATE = day(1);
    GV_CSYSTEM.KM.CUR_END_DATE = day(30);
    // Two cheques lie between 200 and 299 and the third outside. The upper bound is not itself a
    // cheque in the list, so it serves as a limit and need not be found.
    entry("BNK", "B1", "BANK", "C", "30", day(2), "200");
    entry("BNK", "B2", "BANK", "C", "20", day(3), "201");
    entry("BNK", "B3", "BANK", "C", "10", day(4), "300");
    windows.on("BankReconciliation", [&](ui::WindowManager &w) {
        EXPECT_TRUE(w.setFieldText("STM_DT_O", "01/06/2026"));
        windows.on("BankReconciliation", [&](ui::WindowManager &r) {
            windows.on("MarkChequeRange", [&](ui::WindowManager &range) {
                EXPECT_EQ(range.title(), "Mark range of cheques as cleared");
                EXPECT_TRUE(range.press("OK")); // no first number: stays open
                EXPECT_TRUE(range.isOpen());
                EXPECT_TRUE(range.setFieldText("CHQ_FROM", "200"));
                EXPECT_TRUE(range.setFieldText("CHQ_TO", "299"));
                EXPECT_TRUE(range.press("OK"));
            });
            EXPECT_TRUE(r.press("MarkRange"));
            // 30 + 20 = 50 is marked, which lowers the register balance to -50. The totals must
            // follow the range window as they follow marks set by hand.
            EXPECT_EQ(r.fieldText("MK_CR"), "50.00");
            EXPECT_EQ(r.fieldText("REG_BAL"), "-50.00");
            // Leaving with Exit passes back to the caller as a cancelled request, unlike Save,
            // which reports it as completed.
            EXPECT_TRUE(r.press("Exit"));
        });
        EXPECT_TRUE(w.press("OK"));
    });
    BankReconciliation(window, "BANK");
    EXPECT_EQ(window.GLOBALRESPONSE(), ui::RequestCancelled);
}

} // namespace
