// Customer receipts: the form's numbering, bank charges, totals, refusals and both cancels; the
// allocation line window and the quick insertion against what documents still owe; the list's
// rights and the view that follows it.
#include "tests/support/documentforms.h"
#include "tests/trade/invoicefixture.h"

#include "data/dictionary/tables/wletrans.h"
#include "objects/documents/ardockinds.h"
#include "objects/documents/ardocument.h"
#include "platform/rt/messages.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "sys/checkaccess.h"
#include "trade/bank/bankaccounts.h"
#include "trade/ledger/receiptallocation.h"
#include "trade/ledger/receipts.h"
#include "trade/ledger/receiptwindows.h"
#include "trade/objects/documentuse.h"
#include "trade/objects/posting.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include <map>

namespace
{

using namespace kmtrade;

// Puts all texts on one line for failure messages and list comparisons. The boxes and rows already
// use "|" inside a text, so a slash marks where one text ends and the next begins.
QString joined(const QStringList &texts)
{
    return texts.join(u'/');
}

// Fixture for receipts of two customers, C1 and O'NEIL. The helpers write documents and lines
// straight to the tables through ctx, while the forms work on the buffers of window, so a test can
// compare what a form shows with what is stored. Scripts handed to windows drive each form as it
// opens, and boxes collects the messages shown and hands out answers queued beforehand. A script
// or answer must therefore be set up before the press or call that needs it.
class Receipts : public InvoiceInstallation
{
protected:
    // The base class goes first because everything below works through its ctx. The receivable
    // types and posting accounts have to exist before a test opens a line window or saves a
    // receipt; the line window ends at once when its type has no catalogue row.
    void SetUp() override
    {
        InvoiceInstallation::SetUp();
        customer("C1");
        customer("O'NEIL");
        ASSERT_TRUE(CreateDefaultGLAccounts(ctx).ok());
        ASSERT_TRUE(addDefaultReceivableTypes(ctx).ok());
        ASSERT_TRUE(seedPostingAccounts(ctx).ok());
        // The key field is set before the fetch that looks it up, and DEBTOR_GLED after it,
        // because the fetch fills the record buffer and would overwrite a value set earlier. The
        // tests later expect this 1010 on the allocation lines that credit C1.
        kmdata::COMPANY_RECORD(ctx).ACC_CODE = "C1";
        ASSERT_TRUE(kmdata::Access_COMPANY(ctx).fetch("ACC_CODE_KEY").ok());
        kmdata::COMPANY_RECORD(ctx).DEBTOR_GLED = "1010";
        ASSERT_TRUE(kmdata::Access_COMPANY(ctx).update().ok());
    }

    void TearDown() override
    {
        // A test that fails midway can leave a dialog visible. The next test would then find it
        // among the application's top-level widgets, as the count of open views does, so visible
        // dialogs are closed here.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible())
                d->close();
        // Objects given to deleteLater go away only when their event is delivered, and no event
        // loop runs between tests. Delivering those events here destroys the closed dialogs before
        // the base class takes down the data they were opened on.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        InvoiceInstallation::TearDown();
    }

    // A document of the account with its total line; its TRAN_NO.
    std::int64_t owing(const char *code, const char *number, const char *total, const char *account = "C1",
        const char *rate = "1", const char *foreign = nullptr)
    {
        // The header comes first because the total line is filed under its TRAN_NO. The line is
        // item 1 and carries the whole debt, so owing("ARB", "IV1", "100") leaves IV1 with 100.00
        // outstanding until something is paid.
        const std::int64_t tranNo = document(code, number, account, rate);
        abc::FileManager &file = kmdata::Access_LETXSUB(ctx);
        auto &les = kmdata::LETXSUB_RECORD(ctx);
        file.PRIMEFIELDS();
        les.TRAN_NO = std::int32_t(tranNo);
        les.ITEMNO = 1;
        les.SRC_MODULE = QString::fromLatin1(code);
        les.GLED_CODE = "1010";
        les.DEPT = "D1";
        // The side follows the document code, as the quick insertion list later shows it: an ARB
        // invoice is D and an ACN credit note is C. A payment line goes on the opposite side.
        les.DRCR = CLEDGERTRAN::ARSIDE(QString::fromLatin1(code));
        les.AMOUNT = dec(total);
        // Leaving foreign out repeats the base total, while passing "0" stores a real zero. The
        // two differ on purpose: zero is the case in which the base amount has to stand in for the
        // foreign one.
        les.FOREIGNAMOUNT = dec(foreign ? foreign : total);
        EXPECT_TRUE(file.insert().ok());
        return tranNo;
    }

    // A stored receipt of C1 on BANK, with its bank line; its TRAN_NO.
    std::int64_t storedReceipt(const char *number, const char *account = "C1")
    {
        // The bank line gets no amount here. saveReceipt works it out from the allocation lines
        // less the bank charges, so a test that checks item 1 has to save the receipt first. With
        // 60 allocated and 5 of charges, for example, the header amount becomes 55.
        const std::int64_t tranNo = document("ARR", number, account);
        abc::FileManager &file = kmdata::Access_LETXSUB(ctx);
        auto &les = kmdata::LETXSUB_RECORD(ctx);
        file.PRIMEFIELDS();
        les.TRAN_NO = std::int32_t(tranNo);
        les.ITEMNO = 1;
        les.SRC_MODULE = "ARR";
        les.GLED_CODE = "BANK";
        les.DRCR = "D";
        les.DESC = "Receipt";
        EXPECT_TRUE(file.insert().ok());
        return tranNo;
    }

    // Each call adds one allocation line to the stored receipt, numbered from 11 upwards, so two
    // calls on a fresh receipt give items 11 and 12. The result is returned unchecked; callers
    // assert on it. Item 1 is not brought up to date, which needs saveReceipt.
    LedgerResult pay(std::int64_t receipt, const char *code, const char *number, const char *amount)
    {
        ReceiptAllocation a;
        a.receiptTranNo = receipt;
        // Account codes come out of the record padded to their full width, so the padding is
        // clipped before the code is handed over.
        a.receiptAccount = rt::clip(header(receipt).ACC_CODE.str());
        a.code = QString::fromLatin1(code);
        a.documentNo = QString::fromLatin1(number);
        a.amount = dec(amount);
        return saveReceiptAllocation(ctx, a);
    }

    // Looks among C1's open documents alone. A document settled in full is left out of that list,
    // so zero means paid up, but a mistyped number or another account's document gives zero as
    // well. The balance can be negative when a document is overpaid.
    rt::Decimal owed(const char *code, const char *number)
    {
        for (const OpenDocument &d : openDocuments(ctx, "C1"))
            if (d.code == QLatin1String(code) && d.number == QLatin1String(number))
                return d.balance;
        return rt::Decimal();
    }

    // Opens the receipt form and returns once it has ended. Without a tranNo it starts a new
    // receipt; with one, the window's own record buffer is placed on that receipt first, since the
    // form takes its receipt from there and not from an argument.
    void openForm(std::int32_t request, const ui::ScriptedWindows::Script &script, std::int64_t tranNo = 0)
    {
        if (tranNo) {
            holdDocument(tranNo);
            // Read as the list reads it, its file on the receipt.
            abc::FileManager &headers = kmdata::Access_LETRANS(kmsys::records(window));
            // Clearing first leaves the key field as the only value set when the record is looked
            // up.
            headers.clearBuffer();
            kmdata::LETRANS_RECORD(kmsys::records(window)).TRAN_NO = std::int32_t(tranNo);
            ASSERT_TRUE(headers.fetch("TRAN_NO_KEY").ok());
        }
        // The script and the request are set before the call, because UpdateArReceipt reads the
        // request and runs the window to its end before it returns. An empty script suits a
        // receipt that is refused before its window opens.
        windows.on("UpdateArReceipt", script);
        window.GLOBALREQUEST() = request;
        UpdateArReceipt(window, QStringLiteral("ARR"));
    }

    // The rows of a window's tree list, each as its first `columns` texts joined by "|".
    static QStringList rows(ui::WindowManager &w, const char *list, int columns)
    {
        QStringList out;
        auto *tree = qobject_cast<QTreeWidget *>(w.control(QString::fromLatin1(list)));
        // A marker row instead of an empty list, so that a misspelt or missing control is not
        // taken for a list without rows.
        if (!tree)
            return { QStringLiteral("<no list>") };
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QStringList cells;
            for (int c = 0; c < columns; ++c)
                cells << tree->topLevelItem(i)->text(c);
            out << cells.join(u'|');
        }
        return out;
    }

    // Handles credit notes only: the code is fixed to ACN, and the key is that code with the
    // number. CUR is set after the fetch, which would otherwise overwrite it, and before the
    // update that stores it.
    void setCurrency(const char *number, const char *currency)
    {
        abc::FileManager &file = kmdata::Access_LETRANS(ctx);
        auto &let = kmdata::LETRANS_RECORD(ctx);
        file.clearBuffer();
        let.SRC_MODULE = "ACN";
        let.DOC_NO = QString::fromLatin1(number);
        ASSERT_TRUE(file.fetch("SRC_MODULE_KEY").ok());
        let.CUR = QString::fromLatin1(currency);
        ASSERT_TRUE(file.update().ok());
    }

    // Makes a range of a single number and returns how many documents were processed: 1 when the
    // receipt was locked or unlocked, 0 when it was passed over, for instance because it is open
    // in a form.
    int lock(const char *number, PostingMode mode = PostingMode::Lock)
    {
        PostingRange range;
        range.firstNo = QString::fromLatin1(number);
        range.lastNo = QString::fromLatin1(number);
        return runPosting(ctx, mode, { QStringLiteral("ARR") }, range);
    }
};

// The receipt numbers a list on another context shows as it opens.
QStringList listedReceipts()
{
    // A window context of its own keeps this list off the buffers of the form under test, so it
    // can be read while that form is still open.
    ui::WindowContext elsewhere;
    auto list = makeBrowseArReceipt(elsewhere, "ARR");
    EXPECT_TRUE(list->open());
    QStringList numbers;
    if (auto *view = list->window()->findChild<QTableView *>("List")) {
        QAbstractItemModel *m = view->model();
        for (int r = 0; r < m->rowCount(); ++r)
            numbers << m->data(m->index(r, 0)).toString().trimmed();
    }
    list->close();
    return numbers;
}

// The whole road: a new receipt pays two invoices, one through the line window and one through
// the quick insertion, with bank charges; it saves balanced, locks and unlocks.
TEST_F(Receipts, ANewReceiptPaysTwoInvoicesWithBankChargesAndLocks)
{
    // Two number series are seeded so the next receipt number shows which one it follows: 000007
    // for receipts gives 000008, while a count across all codes would give 000021 after credit
    // note 000020.
    document("ARR", "000007");
    document("ACN", "000020");
    owing("ARB", "IV1", "100");
    owing("ARB", "IV2", "50");
    std::int64_t tranNo = 0;
    openForm(ui::InsertRecord, [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "Adding a Customer Receipt Record");
        EXPECT_EQ(w.fieldText("DOC_NO").trimmed(), "000008");
        EXPECT_EQ(w.fieldText("DESC1"), "Receipt ");
        // The form has already stored a header and its bank line by the time it opens, hence item
        // 1 below. The TRAN_NO is noted here because the rows are checked after the form has gone.
        tranNo = kmdata::LETRANS_RECORD(kmsys::records(window)).TRAN_NO;
        EXPECT_EQ(itemNumbers(tranNo), (std::vector<int> { 1 }));
        EXPECT_TRUE(w.setFieldText("ACC_CODE", "C1"));
        EXPECT_EQ(w.fieldText("COMPANYNAME"), "Customer C1");
        EXPECT_TRUE(w.setFieldText("BANKGL", "BANK"));
        // The typed receipt amount is passed on to the line window, which shows it as 150.00.
        EXPECT_TRUE(w.setFieldText("CHQ_AMT", "150"));
        // A receipt still being typed is listed nowhere.
        EXPECT_EQ(listedReceipts(), QStringList { "000007" });
        windows.on("UpdateArReceiptItem", [&](ui::WindowManager &item) {
            EXPECT_EQ(item.title(), "Adding a Receipt Item Record");
            EXPECT_EQ(item.fieldText("CHQ_AMT"), "150.00");
            EXPECT_EQ(rows(item, "Outstanding", 5),
                (QStringList { "IV1|15/06/2026|100.00|0.00|100.00", "IV2|15/06/2026|50.00|0.00|50.00" }));
            // Select takes over the row the list stands on, here IV1, and fills in its number.
            EXPECT_TRUE(item.press("Select"));
            EXPECT_EQ(item.fieldText("PROD_CODE").trimmed(), "IV1");
            // One cent more than the 100.00 owed: OK is refused with "Greater by: 0.01" and the
            // window stays open, so the amount can be corrected in place.
            EXPECT_TRUE(item.setFieldText("AMOUNT", "100.01"));
            EXPECT_TRUE(item.press("OK"));
            EXPECT_TRUE(item.isOpen());
            EXPECT_TRUE(boxes.texts().value(0).contains("|Greater by: 0.01")) << joined(boxes.texts()).toStdString();
            EXPECT_TRUE(item.setFieldText("AMOUNT", "100"));
            EXPECT_TRUE(item.press("OK"));
            EXPECT_FALSE(item.isOpen());
        });
        EXPECT_TRUE(w.press("LineInsert"));
        // The line stays in the form until OK; the form's windows count it as paid.
        EXPECT_EQ(owed("ARB", "IV1"), dec("100"));
        // IV1 is missing from this list although the table still has it owing 100: the unsaved
        // line in the form already counts as its payment. IV2 is left with 50.00, and as the first
        // row it is already marked, so TOT starts at 50.00.
        windows.on("ReceiptQuickInsertItem", [&](ui::WindowManager &quick) {
            EXPECT_EQ(quick.title(), "Quick Insert Payment for Items");
            EXPECT_EQ(rows(quick, "Documents", 6), (QStringList { "IV2|15/06/2026|D|50.00|0.00|50.00" }));
            EXPECT_EQ(quick.fieldText("TOT"), "50.00");
            EXPECT_TRUE(quick.press("OK"));
        });
        EXPECT_TRUE(w.press("Quick"));
        EXPECT_EQ(w.fieldText("NET_TOT"), "150.00");
        // Charges reduce what reaches the bank and not what the customer has paid: 150.00 stays
        // the total of the lines, and 150 - 2 = 148.00 is banked.
        EXPECT_TRUE(w.setFieldText("BCHARGES", "2"));
        EXPECT_EQ(w.fieldText("AMT2"), "148.00");
        // The first OK has to fail, since there are charges but no category to book them to.
        // Naming the category lets the second one through.
        EXPECT_TRUE(w.press("OK"));
        EXPECT_TRUE(w.isOpen());
        EXPECT_EQ(boxes.texts().last(), "Bank charges category code is blank.");
        EXPECT_TRUE(w.setFieldText("CHARGEGL", "EXPENSES"));
        EXPECT_TRUE(w.press("OK"));
        EXPECT_FALSE(w.isOpen()) << joined(boxes.texts()).toStdString();
    });
    // The two boxes are the excess of 0.01 and the missing charges category; a third would mean
    // something unexpected was refused.
    EXPECT_EQ(boxes.count(), 2) << joined(boxes.texts()).toStdString();
    EXPECT_EQ(listedReceipts(), (QStringList { "000007", "000008" }));
    // Item 1 is the bank, item 2 the charges, and allocation lines start at 11. The receipt
    // balances: 148 banked and 2 of charges against 100 for IV1 and 50 for IV2.
    EXPECT_EQ(itemNumbers(tranNo), (std::vector<int> { 1, 2, 11, 12 }));
    const kmdata::LETRANS_Record let = header(tranNo);
    EXPECT_EQ(rt::clip(let.DOC_NO.str()), "000008");
    EXPECT_EQ(let.AMOUNT.value(), dec("148"));
    EXPECT_EQ(let.FOREIGNAMOUNT.value(), dec("148"));
    const auto bank = line(tranNo, 1);
    EXPECT_EQ(rt::clip(bank->GLED_CODE.str()), "BANK");
    EXPECT_EQ(bank->AMOUNT.value(), dec("148"));
    EXPECT_EQ(bank->TRXYEAR, 2026);
    const auto charges = line(tranNo, 2);
    EXPECT_EQ(rt::clip(charges->GLED_CODE.str()), "EXPENSES");
    EXPECT_EQ(charges->DESC.str(), "Receipt bank charges");
    const auto quick = line(tranNo, 12);
    // The account keeps its full width of ten characters inside the description, followed by one
    // space and the document number.
    EXPECT_EQ(quick->DESC.str(), "Receipt C1         IV2");
    // An invoice stands on the debit side, so the line that settles it is a credit, booked to the
    // debtor account 1010 given to C1 in SetUp.
    EXPECT_EQ(quick->DRCR.str(), "C");
    EXPECT_EQ(rt::clip(quick->GLED_CODE.str()), "1010");
    EXPECT_TRUE(openDocuments(ctx, "C1").empty());

    EXPECT_EQ(lock("000008"), 1) << joined(boxes.texts()).toStdString();
    EXPECT_EQ(rt::clip(header(tranNo).POSTED.str()), "Y");
    // Emptied so that the comparison below sees just the refusal of the locked receipt.
    boxes.clear();
    openForm(ui::ChangeRecord, {}, tranNo);
    EXPECT_EQ(boxes.texts(), QStringList { "Transaction locked. No changes is allowed. | " });
    // Unlocking sets POSTED back to N, which shows that the lock left the receipt in a state that
    // can be undone.
    EXPECT_EQ(lock("000008", PostingMode::Unlock), 1);
    EXPECT_EQ(rt::clip(header(tranNo).POSTED.str()), "N");
}

// One tab "General" holds the whole form; "Quick" has no letter of its own and Tab still reaches
// it after the line buttons.
TEST_F(Receipts, TheTabGeneralHoldsTheFormAndTabReachesQuick)
{
    openForm(ui::InsertRecord, [&](ui::WindowManager &w) {
        auto *sheet = w.window()->findChild<QTabWidget *>();
        // An ASSERT in a script leaves only the script, not the test. Checks after the form has
        // closed still run.
        ASSERT_NE(sheet, nullptr);
        ASSERT_EQ(sheet->count(), 1);
        EXPECT_EQ(sheet->tabText(0), "General");
        // Each control must sit somewhere inside the first page, at any depth, so moving one to
        // the window itself or to a second page fails by name.
        for (const char *name : { "DOC_NO", "DOC_DATE", "Calendar", "ACC_CODE", "PickACC_CODE", "COMPANYNAME",
                 "BANKGL", "REF_NO", "CHQ_AMT", "BCHARGES", "CHARGEGL", "PickCHARGEGL", "DESC1", "Lines",
                 "LineInsert", "LineChange", "LineDelete", "Quick", "NET_TOT", "AMT2" }) {
            QWidget *control = w.control(QLatin1String(name));
            ASSERT_NE(control, nullptr) << name;
            EXPECT_TRUE(sheet->widget(0)->isAncestorOf(control)) << name;
        }
        // The closing buttons belong to the window and not to the page.
        for (const char *name : { "OK", "Cancel", "Help" })
            EXPECT_FALSE(sheet->isAncestorOf(w.control(QLatin1String(name)))) << name;
        auto *quick = qobject_cast<QAbstractButton *>(w.control("Quick"));
        EXPECT_EQ(quick->text(), "Quick");
        QWidget *before = w.control("LineDelete");
        // A real Tab key press from the last line button tests the actual tab order. The window is
        // asked for its focus widget, which gives its own focused child whether or not it is the
        // active window.
        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
        EXPECT_EQ(w.window()->focusWidget(), quick);
        EXPECT_TRUE(w.press("Cancel"));
    });
}

// Line 2 comes and goes with the charges; the header's amount is the nett of the stored lines.
TEST_F(Receipts, BankChargesAddAndRemoveLineTwoAndTheNumberIsTestedAgain)
{
    owing("ARB", "IV1", "100");
    const std::int64_t tranNo = storedReceipt("R1");
    // The allocation of 60 is stored before the saves below, which name no lines of their own and
    // leave item 11 as it is.
    ASSERT_TRUE(pay(tranNo, "ARB", "IV1", "60").ok());
    storedReceipt("R2");
    ReceiptSave save;
    save.header = header(tranNo);
    save.bank = "BANK";
    save.charges = dec("5");
    save.chargeCategory = "EXPENSES";
    ASSERT_TRUE(saveReceipt(ctx, save).ok());
    EXPECT_EQ(itemNumbers(tranNo), (std::vector<int> { 1, 2, 11 }));
    // The header holds what reaches the bank: 60 allocated less 5 of charges is 55.
    EXPECT_EQ(header(tranNo).AMOUNT.value(), dec("55"));
    // With the charges back at zero, saving removes item 2 and the bank line returns to the full
    // 60. The header passed in is still the one read before the first save, yet the amount comes
    // out right because it is worked out from the lines.
    save.charges = rt::Decimal();
    ASSERT_TRUE(saveReceipt(ctx, save).ok());
    EXPECT_EQ(itemNumbers(tranNo), (std::vector<int> { 1, 11 }));
    EXPECT_EQ(line(tranNo, 1)->AMOUNT.value(), dec("60"));

    // Refusals write nothing: the key lets a number repeat, so it is tested inside the unit.
    const auto refusal = [&](const std::function<void(ReceiptSave &)> &change) {
        // Each refusal starts from the last accepted save with the header read afresh, and changes
        // one thing, so the message returned can come from that change alone.
        ReceiptSave s = save;
        s.header = header(tranNo);
        change(s);
        return saveReceipt(ctx, s).message;
    };
    EXPECT_EQ(refusal([](ReceiptSave &s) { s.header.DOC_NO = "R2"; }), "Duplicate Document number.");
    EXPECT_EQ(refusal([](ReceiptSave &s) { s.header.ACC_CODE = ""; }), "A value for Account code: is required.");
    EXPECT_EQ(refusal([](ReceiptSave &s) { s.bank = ""; }), "A value for Bank: is required.");
    // Both settings go into one statement: the empty category matters only when there are charges
    // to book.
    EXPECT_EQ(refusal([](ReceiptSave &s) { s.chargeCategory = "", s.charges = dec("1"); }),
        "Bank charges category code is blank.");
    abc::FileManager &history = kmdata::Access_WLETRANS(ctx);
    // The history table has to be open before a row can be put in. The row gives it a receipt OLD1
    // that is not among the current documents, so the refusal below can come from the history
    // check only.
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(history).ok());
    history.clearBuffer();
    kmdata::WLETRANS_RECORD(ctx).SRC_MODULE = "ARR";
    kmdata::WLETRANS_RECORD(ctx).DOC_NO = "OLD1";
    ASSERT_TRUE(history.insert().ok());
    EXPECT_EQ(refusal([](ReceiptSave &s) { s.header.DOC_NO = "OLD1"; }), "Duplicate receipt number in history file.");
    // None of the refusals may have left a trace: the number is still R1 and the items are the
    // same two as before.
    EXPECT_EQ(rt::clip(header(tranNo).DOC_NO.str()), "R1");
    EXPECT_EQ(itemNumbers(tranNo), (std::vector<int> { 1, 11 }));

    // The form shows the number's refusal when the field is left.
    openForm(
        ui::ChangeRecord,
        [&](ui::WindowManager &w) {
            EXPECT_EQ(w.fieldText("NET_TOT"), "60.00");
            // The field shows the code followed by the account's description, so just the code is
            // compared.
            EXPECT_EQ(w.fieldText("BANKGL").left(4), "BANK");
            EXPECT_TRUE(w.setFieldText("DOC_NO", "R2"));
            EXPECT_EQ(boxes.texts().last(), "Duplicate Document number.");
        },
        tranNo);
}

// Cancel of a new receipt removes it; cancel of a change leaves the receipt as stored: its lines
// stay in the form until OK.
TEST_F(Receipts, BothCancelsLeaveTheReceiptAsItWasStored)
{
    owing("ARB", "IV1", "100");
    owing("ARB", "IV2", "40");
    std::int64_t fresh = 0;
    openForm(ui::InsertRecord, [&](ui::WindowManager &w) {
        // Noted while the form is open, because Cancel removes the header and there is no other
        // way to it afterwards.
        fresh = kmdata::LETRANS_RECORD(kmsys::records(window)).TRAN_NO;
        EXPECT_TRUE(w.setFieldText("ACC_CODE", "C1"));
        // The list opens with its first row marked, so a plain OK pays IV1 its 100 and leaves IV2
        // alone. That is why NET_TOT is 100.00 and not 140.00.
        windows.on("ReceiptQuickInsertItem", [](ui::WindowManager &quick) { EXPECT_TRUE(quick.press("OK")); });
        EXPECT_TRUE(w.press("Quick"));
        EXPECT_EQ(w.fieldText("NET_TOT"), "100.00");
        EXPECT_EQ(itemNumbers(fresh), (std::vector<int> { 1 }));
        EXPECT_TRUE(w.press("Cancel"));
    });
    // Even the bank line that was stored as the form opened is gone, and IV1 owes its full 100
    // again.
    EXPECT_TRUE(itemNumbers(fresh).empty());
    EXPECT_EQ(owed("ARB", "IV1"), dec("100"));

    const std::int64_t tranNo = storedReceipt("R1");
    ASSERT_TRUE(pay(tranNo, "ARB", "IV1", "30").ok());
    ReceiptSave save;
    save.header = header(tranNo);
    save.bank = "BANK";
    // One unit of charges makes the amount banked differ from the amount allocated: 30 - 1 = 29,
    // which is what CHQ_AMT shows when the receipt is opened for change.
    save.charges = dec("1");
    save.chargeCategory = "EXPENSES";
    ASSERT_TRUE(saveReceipt(ctx, save).ok());
    const auto stored = [&] {
        // Header and line rows together, read again at each call, so a change to either table
        // shows up in the comparison.
        return testsupport::documentRows(kmdata::Access_LETRANS(ctx), "TRAN_NO_KEY", tranNo)
            + testsupport::documentRows(kmdata::Access_LETXSUB(ctx), "TRAN_NO_KEY", tranNo);
    };
    const QStringList before = stored();
    openForm(
        ui::ChangeRecord,
        [&](ui::WindowManager &w) {
            EXPECT_EQ(w.fieldText("CHQ_AMT"), "29.00");
            EXPECT_TRUE(w.setFieldText("REF_NO", "CHQ9"));
            windows.on("UpdateArReceiptItem", [](ui::WindowManager &item) {
                // The document type is chosen before the number, because the number is looked up
                // within the chosen type and the receipt's account.
                EXPECT_TRUE(item.setFieldText("SRC_DESC", "ARB"));
                EXPECT_TRUE(item.setFieldText("PROD_CODE", "IV2"));
                EXPECT_TRUE(item.setFieldText("AMOUNT", "40"));
                EXPECT_TRUE(item.press("OK"));
            });
            EXPECT_TRUE(w.press("LineInsert"));
            // The form counts its new line, 30 + 40 = 70, while the table still has IV2 owing 40,
            // as the next check shows.
            EXPECT_EQ(w.fieldText("NET_TOT"), "70.00");
            EXPECT_EQ(owed("ARB", "IV2"), dec("40"));
            // Open for change, the receipt is in use for a lock elsewhere.
            abc::Context station(kmdata::registry());
            PostingRange range;
            range.firstNo = range.lastNo = "R1";
            // The lock passes over the open receipt and returns 0, and the box names it as ARR R1,
            // so the other workstation learns which document was left unlocked.
            EXPECT_EQ(runPosting(station, PostingMode::Lock, { QStringLiteral("ARR") }, range), 0);
            EXPECT_TRUE(boxes.texts().last().contains("In use elsewhere (open for change), not locked: ARR R1.|"))
                << joined(boxes.texts()).toStdString();
            EXPECT_TRUE(w.press("Cancel"));
        },
        tranNo);
    // The changed reference and the added line have both been dropped, and the lock attempted
    // meanwhile has written nothing.
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(owed("ARB", "IV2"), dec("40"));
}

// A receipt's allocation lines stay in its form until OK, which writes them with the receipt; the
// form's windows count them in what the documents still owe.
TEST_F(Receipts, TheLinesStayInTheFormUntilOKWritesThem)
{
    owing("ARB", "IV1", "100");
    owing("ARB", "IV2", "40");
    std::int64_t tranNo = 0;
    // R1 pays IV1 30 and IV2 10, saved.
    const auto fresh = [&] {
        // Each round begins from the same state, so the previous R1 is deleted first; that gives
        // back what it paid. After this IV1 owes 70 and IV2 owes 30.
        if (tranNo) {
            ASSERT_TRUE(deleteReceipt(ctx, tranNo).ok());
        }
        tranNo = storedReceipt("R1");
        ASSERT_TRUE(pay(tranNo, "ARB", "IV1", "30").ok());
        ASSERT_TRUE(pay(tranNo, "ARB", "IV2", "10").ok());
        ReceiptSave save;
        save.header = header(tranNo);
        save.bank = "BANK";
        ASSERT_TRUE(saveReceipt(ctx, save).ok());
    };
    const auto stored = [&] {
        return testsupport::documentRows(kmdata::Access_LETRANS(ctx), "TRAN_NO_KEY", tranNo)
            + testsupport::documentRows(kmdata::Access_LETXSUB(ctx), "TRAN_NO_KEY", tranNo);
    };
    // Opens the line window through the given button, fills it in and presses OK. A null number
    // keeps the document the line already has. The inner script holds references to these
    // parameters, which works because the press runs it to its end before this function returns.
    const auto allocate = [&](ui::WindowManager &w, const char *button, const char *number, const char *amount) {
        windows.on("UpdateArReceiptItem", [&](ui::WindowManager &item) {
            if (number)
                EXPECT_TRUE(item.setFieldText("PROD_CODE", number));
            EXPECT_TRUE(item.setFieldText("AMOUNT", amount));
            EXPECT_TRUE(item.press("OK"));
            EXPECT_FALSE(item.isOpen()) << joined(boxes.texts()).toStdString();
        });
        EXPECT_TRUE(w.press(button));
    };
    const auto list = [&](ui::WindowManager &w) { return rows(w, "Lines", 2); };
    struct Case {
        const char *name;
        std::function<void(ui::WindowManager &)> edit;
        QStringList lines;
        // The last two texts are balances after OK and not payments. For the changed line, IV1
        // pays 50 of 100 and owes 50, and IV2 pays 10 of 40 and owes 30.
        const char *iv1, *iv2; // what IV1 and IV2 owe after OK
    };
    const Case cases[] = {
        { "changed", [&](ui::WindowManager &w) { allocate(w, "LineChange", nullptr, "50"); },
            { "IV1|50.00", "IV2|10.00" }, "50", "30" },
        { "added",
            [&](ui::WindowManager &w) {
                // A second line on IV2 is allowed next to the stored one: 10 and 20 make 30 paid,
                // which leaves 10.00. One cent more is then refused, so the limit counts stored
                // and unsaved lines together.
                allocate(w, "LineInsert", "IV2", "20");
                // What IV2 owes counts the line the form added.
                windows.on("UpdateArReceiptItem", [&](ui::WindowManager &item) {
                    EXPECT_EQ(rows(item, "Outstanding", 5),
                        (QStringList { "IV1|15/06/2026|100.00|30.00|70.00", "IV2|15/06/2026|40.00|30.00|10.00" }));
                    EXPECT_TRUE(item.setFieldText("PROD_CODE", "IV2"));
                    EXPECT_TRUE(item.setFieldText("AMOUNT", "10.01"));
                    EXPECT_TRUE(item.press("OK"));
                    EXPECT_TRUE(boxes.texts().value(0).contains("|Greater by: 0.01")) << joined(boxes.texts()).toStdString();
                    EXPECT_TRUE(item.press("Cancel"));
                });
                // The check in the script reads the first box, so earlier ones are removed before
                // the window opens.
                boxes.clear();
                EXPECT_TRUE(w.press("LineInsert"));
            },
            { "IV1|30.00", "IV2|10.00", "IV2|20.00" }, "70", "10" },
        { "deleted",
            [&](ui::WindowManager &w) {
                // The answer is queued before the press because deleting a line asks for
                // confirmation. The list stands on its first row, so it is IV1's line that goes.
                boxes.answer(rt::Button::Yes);
                EXPECT_TRUE(w.press("LineDelete"));
            },
            { "IV2|10.00" }, "100", "30" },
    };
    for (const Case &c : cases) {
        // Each edit is made twice, first left with Cancel and then confirmed with OK, so the same
        // edit is shown to write nothing in one round and exactly its lines in the other.
        for (const bool ok : { false, true }) {
            fresh();
            const QStringList before = stored();
            boxes.clear();
            openForm(
                ui::ChangeRecord,
                [&](ui::WindowManager &w) {
                    c.edit(w);
                    EXPECT_EQ(list(w), c.lines) << c.name;
                    // The list in the form has changed by now, but the tables have not; nothing is
                    // written until OK.
                    EXPECT_EQ(stored(), before) << c.name;
                    EXPECT_TRUE(w.press(ok ? "OK" : "Cancel"));
                    EXPECT_FALSE(w.isOpen()) << c.name << joined(boxes.texts()).toStdString();
                },
                tranNo);
            // A script still waiting would mean that a window never opened and its checks never
            // ran.
            EXPECT_EQ(windows.pending(), 0) << c.name;
            if (!ok) {
                EXPECT_EQ(stored(), before) << c.name;
                // After Cancel the stored payment of 30 still stands, so IV1 owes 100 - 30 = 70
                // whatever was edited.
                EXPECT_EQ(owed("ARB", "IV1"), dec("70")) << c.name;
                continue;
            }
            QStringList written;
            // Items above 10 are the allocation lines; the bank and charges lines below that would
            // not match the form's list.
            for (const int item : itemNumbers(tranNo))
                if (item > 10)
                    written << rt::clip(line(tranNo, item)->PROD_CODE.str()) + u'|' + line(tranNo, item)->AMOUNT.value().toString(2);
            EXPECT_EQ(written, c.lines) << c.name;
            EXPECT_EQ(owed("ARB", "IV1"), dec(c.iv1)) << c.name;
            EXPECT_EQ(owed("ARB", "IV2"), dec(c.iv2)) << c.name;
            EXPECT_EQ(line(tranNo, 1)->AMOUNT.value(), dec("140") - dec(c.iv1) - dec(c.iv2)) << c.name;
        }
    }
}

// OK of a receipt re-reads what its form read: another workstation's change or delete of the
// receipt meanwhile, or a payment elsewhere that leaves too little owed for the form's lines,
// refuses in plain words, writes nothing and keeps the form and its lines open.
TEST_F(Receipts, OKRefusesWhatChangedElsewhereSinceTheFormOpened)
{
    owing("ARB", "IV1", "100");
    owing("ARB", "IV2", "40");
    const std::int64_t tranNo = storedReceipt("R1");
    ASSERT_TRUE(pay(tranNo, "ARB", "IV1", "30").ok());
    ReceiptSave save;
    save.header = header(tranNo);
    save.bank = "BANK";
    ASSERT_TRUE(saveReceipt(ctx, save).ok());
    // A second receipt of the same customer, used to pay part of IV1 while the form on R1 is open.
    // It has no allocation lines yet.
    const std::int64_t other = storedReceipt("R2");
    // The lines of the second receipt are included, so a refused OK that touched the other payment
    // would be noticed too.
    const auto stored = [&] {
        return testsupport::documentRows(kmdata::Access_LETRANS(ctx), "TRAN_NO_KEY", tranNo)
            + testsupport::documentRows(kmdata::Access_LETXSUB(ctx), "TRAN_NO_KEY", tranNo)
            + testsupport::documentRows(kmdata::Access_LETXSUB(ctx), "TRAN_NO_KEY", other);
    };
    // Raises the form's one line from its stored amount. The line window accepts 70 because IV1
    // owes that much at this moment; the payment or change elsewhere comes afterwards, so only OK
    // can discover it.
    const auto raise = [&](ui::WindowManager &w, const char *amount) {
        windows.on("UpdateArReceiptItem", [&](ui::WindowManager &item) {
            EXPECT_TRUE(item.setFieldText("AMOUNT", amount));
            EXPECT_TRUE(item.press("OK"));
        });
        EXPECT_TRUE(w.press("LineChange"));
    };
    struct Case {
        const char *name;
        std::function<void()> elsewhere;
        QString refusal;
    };
    const Case cases[] = {
        { "paid",
            [&] {
                // On a workstation of its own: the form's buffers stay as they are.
                abc::Context station(kmdata::registry());
                ReceiptAllocation a;
                a.receiptTranNo = other;
                a.receiptAccount = QStringLiteral("C1");
                a.code = QStringLiteral("ARB");
                a.documentNo = QStringLiteral("IV1");
                // Of the 100 on IV1, 40 is now paid by R2, which leaves 60. The form wants 70,
                // hence "Greater by: 10.00". The 30 stored earlier for R1 is not in the 40, as the
                // form's line replaces it.
                a.amount = dec("40");
                ASSERT_TRUE(saveReceiptAllocation(station, a).ok());
            },
            "Amount entered greater than outstanding amount.|Invoice/DN/CN/CS amount= 100.00|Paid= 40.00|This time "
            "paid= 70.00|Greater by: 10.00" },
        { "changed",
            [&] {
                // Alters item 11 directly, from 30 to 35, without going through a save of the
                // receipt. It is enough for OK to notice that the lines differ from those the form
                // read.
                abc::FileManager &lines = kmdata::Access_LETXSUB(ctx);
                auto &les = kmdata::LETXSUB_RECORD(ctx);
                lines.clearBuffer();
                les.TRAN_NO = std::int32_t(tranNo);
                les.ITEMNO = 11;
                ASSERT_TRUE(lines.fetch("TRAN_NO_KEY").ok());
                les.AMOUNT = dec("35");
                ASSERT_TRUE(lines.update().ok());
            },
            "The receipt R1 was changed by another user since it was opened.|Your changes were not saved." },
        { "deleted",
            [&] {
                // This case has to stay last: it removes both the lines and the header of R1, and
                // nothing in the loop puts them back.
                sql(QStringLiteral("DELETE FROM letxsub WHERE tran_no = %1").arg(tranNo));
                sql(QStringLiteral("DELETE FROM letrans WHERE tran_no = %1").arg(tranNo));
            },
            "The receipt R1 was deleted by another user since it was opened.|Your changes were not saved." },
    };
    for (const Case &c : cases) {
        QStringList theirs;
        boxes.clear();
        openForm(
            ui::ChangeRecord,
            [&](ui::WindowManager &w) {
                raise(w, "70");
                c.elsewhere();
                // Taken after the change elsewhere and before OK, so it holds the other user's
                // version. Both the refused OK and the later Cancel must leave exactly that.
                theirs = stored();
                boxes.clear();
                EXPECT_TRUE(w.press("OK"));
                EXPECT_TRUE(w.isOpen()) << c.name;
                EXPECT_EQ(boxes.texts(), QStringList { c.refusal }) << c.name << joined(boxes.texts()).toStdString();
                // The unsaved line is still in the form with its 70.00, so the user can correct it
                // rather than type it again.
                EXPECT_EQ(rows(w, "Lines", 2), QStringList { "IV1|70.00" }) << c.name;
                EXPECT_EQ(stored(), theirs) << c.name;
                EXPECT_TRUE(w.press("Cancel"));
            },
            tranNo);
        EXPECT_EQ(stored(), theirs) << c.name;
        // Takes away what R2 paid in the first case, so that the next refusals come from the
        // change or the delete and not from a balance that is too small.
        sql(QStringLiteral("DELETE FROM letxsub WHERE tran_no = %1 AND itemno > 10").arg(other));
    }
}

// Esc on a receipt is refused as on every document: the note says to use Cancel and the focus goes
// there. A new receipt keeps its allocation line; a saved one changed keeps what was saved.
TEST_F(Receipts, EscIsRefusedAndLeavesTheReceiptAsItWas)
{
    owing("ARB", "IV1", "100");
    std::int64_t fresh = 0;
    openForm(ui::InsertRecord, [&](ui::WindowManager &w) {
        fresh = kmdata::LETRANS_RECORD(kmsys::records(window)).TRAN_NO;
        EXPECT_TRUE(w.setFieldText("ACC_CODE", "C1"));
        EXPECT_TRUE(w.setFieldText("BANKGL", "BANK"));
        windows.on("ReceiptQuickInsertItem", [](ui::WindowManager &quick) { EXPECT_TRUE(quick.press("OK")); });
        EXPECT_TRUE(w.press("Quick"));
        // The key goes to an ordinary field, as it would from a user who is typing.
        QTest::keyClick(w.control("ACC_CODE"), Qt::Key_Escape);
        EXPECT_TRUE(w.isOpen());
        EXPECT_EQ(boxes.texts(), QStringList { "Use Cancel button to cancel operation." });
        EXPECT_EQ(w.window()->focusWidget(), w.control("Cancel"));
        EXPECT_EQ(itemNumbers(fresh), (std::vector<int> { 1 }));
        // OK still works after the refused Esc and writes the line the form had kept, so item 11
        // appears only now.
        EXPECT_TRUE(w.press("OK"));
    });
    EXPECT_EQ(itemNumbers(fresh), (std::vector<int> { 1, 11 }));
    EXPECT_EQ(owed("ARB", "IV1"), dec("0"));

    boxes.clear();
    openForm(
        ui::ChangeRecord,
        [&](ui::WindowManager &w) {
            EXPECT_TRUE(w.setFieldText("REF_NO", "CHQ9"));
            QTest::keyClick(w.control("REF_NO"), Qt::Key_Escape);
            EXPECT_TRUE(w.isOpen());
            EXPECT_EQ(boxes.texts(), QStringList { "Use Cancel button to cancel operation." });
            // Return goes to whichever control has the focus. That the form closes shows that Esc
            // really moved the focus to Cancel.
            QTest::keyClick(w.window()->focusWidget(), Qt::Key_Return);
            EXPECT_FALSE(w.isOpen());
        },
        fresh);
    // The reference typed before Esc was dropped, and the two stored items remain.
    EXPECT_TRUE(rt::clip(header(fresh).REF_NO.str()).isEmpty());
    EXPECT_EQ(itemNumbers(fresh), (std::vector<int> { 1, 11 }));
}

// Lines that pay credit notes for more than the invoices make a negative total: OK refuses it and
// keeps the form open; Cancel and the close box put the receipt back as it was stored.
TEST_F(Receipts, ANegativeTotalIsNotSavedAndCancelPutsTheReceiptBack)
{
    owing("ARB", "IV1", "100");
    owing("ACN", "CN1", "80");
    const std::int64_t tranNo = storedReceipt("R1");
    ASSERT_TRUE(pay(tranNo, "ARB", "IV1", "30").ok());
    const auto stored = [&] {
        return testsupport::documentRows(kmdata::Access_LETRANS(ctx), "TRAN_NO_KEY", tranNo)
            + testsupport::documentRows(kmdata::Access_LETXSUB(ctx), "TRAN_NO_KEY", tranNo);
    };
    const QStringList before = stored();
    const rt::Decimal credit = owed("ACN", "CN1");
    // Both ways of leaving are tried on the same stored receipt. The second round depends on the
    // first having changed nothing: it expects the same lines, the same balance of CN1 and the
    // same -50.00.
    for (const char *leave : { "Cancel", "" }) {
        boxes.clear();
        openForm(
            ui::ChangeRecord,
            [&](ui::WindowManager &w) {
                windows.on("UpdateArReceiptItem", [](ui::WindowManager &item) {
                    EXPECT_TRUE(item.setFieldText("SRC_DESC", "ACN"));
                    EXPECT_TRUE(item.setFieldText("PROD_CODE", "CN1"));
                    EXPECT_TRUE(item.setFieldText("AMOUNT", "80"));
                    EXPECT_TRUE(item.press("OK"));
                });
                EXPECT_TRUE(w.press("LineInsert"));
                // A credit note counts against the receipt: 30 for the invoice less 80 for the
                // credit note is -50. The stored lines still total 30, since the new one exists in
                // the form alone.
                EXPECT_EQ(w.fieldText("NET_TOT"), "-50.00");
                EXPECT_EQ(receiptLineTotal(ctx, tranNo), dec("30"));
                EXPECT_TRUE(w.press("OK"));
                EXPECT_TRUE(w.isOpen());
                EXPECT_EQ(boxes.texts(), QStringList { "Receipt amount cannot be negative." });
                EXPECT_TRUE(w.press(QString::fromLatin1(leave)));
                EXPECT_FALSE(w.isOpen()) << leave;
            },
            tranNo);
        EXPECT_EQ(windows.pending(), 0);
        EXPECT_EQ(stored(), before) << leave;
        EXPECT_EQ(owed("ACN", "CN1"), credit) << leave;
    }
    owing("ACN", "CN2", "50");
    // This payment is stored without complaint, though the lines now come to 30 - 50 = -20. The
    // rule is applied when the receipt is saved, so a caller that uses saveReceipt without the
    // form is refused as well.
    ASSERT_TRUE(pay(tranNo, "ACN", "CN2", "50").ok());
    ReceiptSave save;
    save.header = header(tranNo);
    save.bank = "BANK";
    EXPECT_EQ(saveReceipt(ctx, save).message, "Receipt amount cannot be negative.");
}

// A chart without a bank account: the form says so as it opens and offers the bank account form,
// again at OK; the receipt keeps what was typed and is banked in the account added.
TEST_F(Receipts, WithoutABankAccountTheFormOffersOneAndKeepsTheReceipt)
{
    // The BANK account stays in the chart; changing its MARKING to N is what leaves the receipt
    // form without a bank account to choose.
    abc::FileManager &ledger = kmdata::Access_GLEDGER(ctx);
    ledger.clearBuffer();
    kmdata::GLEDGER_RECORD(ctx).GLED_CODE = "BANK";
    ASSERT_TRUE(ledger.fetch("GLED_CODE_KEY").ok());
    kmdata::GLEDGER_RECORD(ctx).MARKING = "N";
    ASSERT_TRUE(ledger.update().ok());
    // With this right the form can offer to add an account. Without it, as in the next test, it
    // only says where that is done.
    grant(clerkOid, 4011, "Yes", "Bank account - Insert");
    owing("ARB", "IV1", "100");
    const QString offer = "There is no bank account to bank this receipt in.|Do you want to add a bank account now?|"
                          "The receipt keeps what you typed.";
    std::int64_t tranNo = 0;
    // The first offer appears while the form is opening, before the script runs, so its answer has
    // to be queued ahead of openForm.
    boxes.answer(rt::Button::No);
    openForm(ui::InsertRecord, [&](ui::WindowManager &w) {
        EXPECT_EQ(boxes.texts(), QStringList { offer });
        tranNo = kmdata::LETRANS_RECORD(kmsys::records(window)).TRAN_NO;
        EXPECT_TRUE(w.setFieldText("ACC_CODE", "C1"));
        EXPECT_TRUE(w.setFieldText("REF_NO", "CHQ-7"));
        EXPECT_TRUE(w.setFieldText("CHQ_AMT", "100"));
        EXPECT_TRUE(w.setFieldText("DESC1", "Receipt March"));
        windows.on("UpdateArReceiptItem", [](ui::WindowManager &item) {
            EXPECT_TRUE(item.press("Select"));
            EXPECT_TRUE(item.press("OK"));
        });
        EXPECT_TRUE(w.press("LineInsert"));
        // The offer comes again at OK, and this time it is accepted, which opens the bank account
        // form scripted below.
        boxes.answer(rt::Button::Yes);
        windows.on("UpdateBank", [](ui::WindowManager &bank) {
            EXPECT_EQ(bank.title(), "Adding a Bank Account Record");
            EXPECT_TRUE(bank.setFieldText("GLED_CODE", "CHASE"));
            EXPECT_TRUE(bank.setFieldText("DESC1", "Chase current"));
            EXPECT_TRUE(bank.press("OK"));
            EXPECT_FALSE(bank.isOpen());
        });
        // This OK ends with the new account filled in and the receipt still open, so the user sees
        // where it will be banked. A second OK saves it.
        EXPECT_TRUE(w.press("OK"));
        EXPECT_TRUE(w.isOpen());
        EXPECT_EQ(boxes.texts().last(), offer);
        EXPECT_EQ(w.fieldText("BANKGL"), "CHASE  Chase current");
        EXPECT_EQ(w.fieldText("REF_NO").trimmed(), "CHQ-7");
        EXPECT_EQ(w.fieldText("DESC1"), "Receipt March");
        EXPECT_EQ(w.fieldText("NET_TOT"), "100.00");
        EXPECT_TRUE(w.press("OK"));
        EXPECT_FALSE(w.isOpen()) << joined(boxes.texts()).toStdString();
    });
    // Both boxes are the same offer, once at opening and once at the first OK; the final OK raised
    // none.
    EXPECT_EQ(boxes.count(), 2) << joined(boxes.texts()).toStdString();
    EXPECT_EQ(windows.pending(), 0);
    const auto bank = line(tranNo, 1);
    ASSERT_TRUE(bank);
    EXPECT_EQ(rt::clip(bank->GLED_CODE.str()), "CHASE");
    EXPECT_EQ(bank->AMOUNT.value(), dec("100"));
    EXPECT_EQ(rt::clip(header(tranNo).REF_NO.str()), "CHQ-7");
}

// A user who may not add a bank account is told, as the form opens and again at OK, where one is
// added, rather than offered a form he would be refused; what was typed stays on the form.
TEST_F(Receipts, WithoutABankAccountAUserWhoMayNotAddOneIsToldWhereOneIsAdded)
{
    abc::FileManager &ledger = kmdata::Access_GLEDGER(ctx);
    ledger.clearBuffer();
    kmdata::GLEDGER_RECORD(ctx).GLED_CODE = "BANK";
    ASSERT_TRUE(ledger.fetch("GLED_CODE_KEY").ok());
    kmdata::GLEDGER_RECORD(ctx).MARKING = "N";
    ASSERT_TRUE(ledger.update().ok());
    // No right to add accounts is granted in this test, so this text ends with a direction and not
    // with a question, and no answer is queued.
    const QString told = "There is no bank account to bank this receipt in.|"
                         "A bank account is added in Receivables > Bank accounts.";
    openForm(ui::InsertRecord, [&](ui::WindowManager &w) {
        EXPECT_EQ(boxes.texts(), QStringList { told });
        EXPECT_TRUE(w.setFieldText("ACC_CODE", "C1"));
        EXPECT_TRUE(w.setFieldText("REF_NO", "CHQ-7"));
        // OK repeats the message and saves nothing; the form stays open with the reference that
        // was typed.
        EXPECT_TRUE(w.press("OK"));
        EXPECT_TRUE(w.isOpen());
        EXPECT_EQ(boxes.texts(), (QStringList { told, told }));
        EXPECT_EQ(w.fieldText("REF_NO").trimmed(), "CHQ-7");
        EXPECT_TRUE(w.press("Cancel"));
    });
    EXPECT_EQ(windows.pending(), 0);
}

// The line window: documents of the chosen type and account, refusals by number, a change on the
// same document, a prepayment, a rate of 0, an apostrophe in the account code.
TEST_F(Receipts, TheLineWindowPaysWhatADocumentOwesAndPrepayments)
{
    owing("ARB", "IV1", "100");
    owing("ADN", "DN1", "20");
    // Both the rate and the foreign total are 0 here, and only the base total of 70 is usable. The
    // line that pays it is checked further down.
    owing("ARB", "IV9", "70", "O'NEIL", "0", "0");
    owing("ARB", "IV8", "10", "O'NEIL");
    const std::int64_t theirs = storedReceipt("R9", "O'NEIL");
    holdDocument(theirs);
    // The line window is opened directly here, without a receipt form around it, so its OK stores
    // the line at once and the test can read item 11 from the table.
    windows.on("UpdateArReceiptItem", [&](ui::WindowManager &item) {
        EXPECT_EQ(rows(item, "Outstanding", 1), (QStringList { "IV8", "IV9" }));
        // IV1 belongs to C1 and the receipt to O'NEIL, so it is refused on the account, and the
        // message names both.
        EXPECT_TRUE(item.setFieldText("PROD_CODE", "IV1"));
        EXPECT_EQ(boxes.texts().last(),
            "Item selected not belong to this account.Item account:C1        |Receipt account: O'NEIL    ");
        // DN1 is a debit note, while the window stands on invoices, so the number is not found
        // under the chosen type.
        EXPECT_TRUE(item.setFieldText("PROD_CODE", "DN1"));
        EXPECT_EQ(boxes.texts().last(), "Item selected does not exists for this transaction type.|");
        EXPECT_TRUE(item.setFieldText("PROD_CODE", "IV9"));
        EXPECT_TRUE(item.setFieldText("AMOUNT", "70"));
        EXPECT_TRUE(item.press("OK"));
        EXPECT_FALSE(item.isOpen()) << joined(boxes.texts()).toStdString();
    });
    window.GLOBALREQUEST() = ui::InsertRecord;
    UpdateArReceiptItem(window, dec("70"));
    // With a zero rate and no foreign total on the document, the line's foreign amount is the base
    // amount, 70.
    EXPECT_EQ(line(theirs, 11)->FOREIGNAMOUNT.value(), dec("70"));

    const std::int64_t tranNo = storedReceipt("R1");
    ASSERT_TRUE(pay(tranNo, "ARB", "IV1", "60").ok());
    holdDocument(tranNo);
    // A change works on the line in the window's own record buffer, so item 11 is copied there
    // before the window opens.
    kmdata::LETXSUB_RECORD(kmsys::records(window)) = *line(tranNo, 11);
    windows.on("UpdateArReceiptItem", [&](ui::WindowManager &item) {
        EXPECT_EQ(item.title(), "Changing a Receipt Item Record");
        // The list counts the stored 60 as paid and shows 40.00 left, yet 100 is accepted below:
        // the line being changed gives its own 60 back, and 40 + 60 = 100.
        EXPECT_EQ(rows(item, "Outstanding", 5), (QStringList { "IV1|15/06/2026|100.00|60.00|40.00" }));
        EXPECT_TRUE(item.setFieldText("AMOUNT", "100"));
        EXPECT_TRUE(item.press("OK"));
        EXPECT_FALSE(item.isOpen()) << joined(boxes.texts()).toStdString();
    });
    window.GLOBALREQUEST() = ui::ChangeRecord;
    UpdateArReceiptItem(window, rt::Decimal());
    EXPECT_EQ(line(tranNo, 11)->AMOUNT.value(), dec("100"));

    windows.on("UpdateArReceiptItem", [&](ui::WindowManager &item) {
        // Invoices are listed first, and IV1 has just been paid in full, so nothing is outstanding
        // until the type is changed to debit notes.
        EXPECT_TRUE(rows(item, "Outstanding", 1).isEmpty());
        EXPECT_TRUE(item.setFieldText("SRC_DESC", "ADN"));
        EXPECT_EQ(rows(item, "Outstanding", 1), QStringList { "DN1" });
        // The asterisk stands for a prepayment. It belongs to no document, so no outstanding
        // amount limits it and 5000 is accepted.
        EXPECT_TRUE(item.setFieldText("PROD_CODE", "*"));
        EXPECT_TRUE(item.setFieldText("AMOUNT", "5000"));
        EXPECT_TRUE(item.press("OK"));
        EXPECT_FALSE(item.isOpen()) << joined(boxes.texts()).toStdString();
    });
    holdDocument(tranNo);
    window.GLOBALREQUEST() = ui::InsertRecord;
    UpdateArReceiptItem(window, rt::Decimal());
    const auto prepaid = line(tranNo, 12);
    ASSERT_TRUE(prepaid);
    // Debit notes were chosen in the window, but a prepayment is filed under ARB, on C1's debtor
    // account like any other line.
    EXPECT_EQ(prepaid->SRC_MODULE.str(), "ARB");
    EXPECT_EQ(rt::clip(prepaid->GLED_CODE.str()), "1010");
    EXPECT_EQ(prepaid->AMOUNT.value(), dec("5000"));
}

// Without a catalogue row for its type the line window says so and ends.
TEST_F(Receipts, AMissingDocumentTypeEndsTheLineWindow)
{
    abc::FileManager &codes = kmdata::Access_SYS_ANO(ctx);
    // These four are the whole default catalogue, so removing them leaves no type at all. The
    // buffer is cleared on each pass because the last fetch left its record there.
    for (const char *code : { "ARB", "ACS", "ADN", "ACN" }) {
        codes.clearBuffer();
        kmdata::SYS_ANO_RECORD(ctx).COMPANY = "930";
        kmdata::SYS_ANO_RECORD(ctx).SRC_MODULE = QString::fromLatin1(code);
        ASSERT_TRUE(codes.fetch("SRC_MODULE_KEY").ok());
        ASSERT_TRUE(codes.remove().ok());
    }
    const std::int64_t tranNo = storedReceipt("R1");
    holdDocument(tranNo);
    window.GLOBALREQUEST() = ui::InsertRecord;
    UpdateArReceiptItem(window, rt::Decimal());
    // The message comes before any window is opened, so no script is needed and the list of opened
    // windows stays empty.
    EXPECT_EQ(boxes.texts(), QStringList { "Unable to read transaction type.(sys_ano)" });
    EXPECT_EQ(windows.opened(), QStringList {});
    // A catalogue that holds a type of its own keeps it; an empty one gets the four defaults.
    ASSERT_TRUE(addDefaultReceivableTypes(ctx).ok());
    EXPECT_EQ(receivableTypes(ctx).size(), 4u);
}

// The quick insertion lists every open document of the account, credit notes on the other side
// and an overpaid one with its negative balance; only marked rows are paid, each in full.
TEST_F(Receipts, QuickInsertionPaysTheMarkedRowsInFull)
{
    owing("ARB", "IV1", "100");
    owing("ACN", "CN1", "30");
    owing("ARB", "IV2", "10");
    owing("ARB", "IV3", "25");
    // IV3 is paid in full by another receipt, so it must not appear in the list below.
    const std::int64_t other = storedReceipt("R0");
    ASSERT_TRUE(pay(other, "ARB", "IV3", "25").ok());
    // An overpayment the line window would refuse, as an older version could leave it.
    abc::FileManager &file = kmdata::Access_LETXSUB(ctx);
    // Written directly to the table because saving through the normal path would refuse it: 12
    // paid on an invoice of 10 leaves a balance of -2.
    auto &les = kmdata::LETXSUB_RECORD(ctx);
    file.PRIMEFIELDS();
    les.TRAN_NO = std::int32_t(other);
    les.ITEMNO = 12;
    les.SRC_MODULE = "ARB";
    les.PROD_CODE = "IV2";
    les.DRCR = "C";
    les.AMOUNT = dec("12");
    ASSERT_TRUE(file.insert().ok());
    const std::int64_t tranNo = storedReceipt("R1");
    holdDocument(tranNo);
    // The currency column is the document's own currency, the base one when it has none.
    const QString baseCurrency = GV_CSYSTEM.KM.CURRENCY.str();
    // The base currency belongs to the shared system settings, so the old value is kept and put
    // back once the window has closed.
    GV_CSYSTEM.KM.CURRENCY = "MYR";
    setCurrency("CN1", "USD");
    windows.on("ReceiptQuickInsertItem", [&](ui::WindowManager &quick) {
        auto *documents = qobject_cast<QTreeWidget *>(quick.control("Documents"));
        EXPECT_EQ(documents->topLevelItem(0)->text(6), "USD");
        EXPECT_EQ(documents->topLevelItem(1)->text(6), "MYR");
        EXPECT_EQ(joined(rows(quick, "Documents", 6)).toStdString(),
            joined(QStringList { "CN1|15/06/2026|C|30.00|0.00|30.00", "IV1|15/06/2026|D|100.00|0.00|100.00",
                       "IV2|15/06/2026|D|10.00|12.00|-2.00" })
                .toStdString());
        // Only the first row is marked at the start, and a credit note counts as negative: CN1's
        // 30 gives -30.00.
        EXPECT_EQ(quick.fieldText("TOT"), "-30.00");
        EXPECT_TRUE(quick.press("SelectAll"));
        // All three rows together: -30 for the credit note, +100 for IV1 and -2 for the overpaid
        // IV2 make 68.
        EXPECT_EQ(quick.fieldText("TOT"), "68.00");
        EXPECT_TRUE(quick.press("ClearAll"));
        EXPECT_EQ(quick.fieldText("TOT"), "0.00");
        auto *tree = qobject_cast<QTreeWidget *>(quick.control("Documents"));
        tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
        tree->topLevelItem(2)->setCheckState(0, Qt::Checked);
        // Marks on the first and third rows give -30 - 2 = -32; ticking a box by hand updates the
        // total just as the buttons do.
        EXPECT_EQ(quick.fieldText("TOT"), "-32.00");
        EXPECT_TRUE(quick.press("OK"));
    });
    ReceiptQuickInsertItem(window);
    GV_CSYSTEM.KM.CURRENCY = baseCurrency;
    EXPECT_EQ(itemNumbers(tranNo), (std::vector<int> { 1, 11, 12 }));
    // The credit note stands on the credit side, so settling it takes a debit line of 30. The
    // overpaid invoice gets a line of -2, which brings its 12 paid back to the 10 it was for.
    EXPECT_EQ(line(tranNo, 11)->DRCR.str(), "D");
    EXPECT_EQ(line(tranNo, 11)->AMOUNT.value(), dec("30"));
    EXPECT_EQ(line(tranNo, 12)->AMOUNT.value(), dec("-2"));
    EXPECT_EQ(owed("ARB", "IV1"), dec("100"));
    EXPECT_EQ(receiptLineTotal(ctx, tranNo), dec("-32"));

    // Cancel adds nothing; a failed unit adds nothing and says so.
    windows.on("ReceiptQuickInsertItem", [](ui::WindowManager &quick) { EXPECT_TRUE(quick.press("Cancel")); });
    ReceiptQuickInsertItem(window);
    // By now CN1 and IV2 are settled and IV1 is the only document that still owes, so refusing its
    // line makes the whole insertion fail. The bank line written by storedReceipt has no document
    // number and passes the trigger.
    sql("CREATE TRIGGER refuse BEFORE INSERT ON letxsub WHEN new.prod_code = 'IV1' BEGIN SELECT RAISE(ABORT, 'no'); "
        "END");
    const std::int64_t third = storedReceipt("R3");
    holdDocument(third);
    windows.on("ReceiptQuickInsertItem", [](ui::WindowManager &quick) {
        EXPECT_TRUE(quick.press("SelectAll"));
        EXPECT_TRUE(quick.press("OK"));
    });
    ReceiptQuickInsertItem(window);
    // Only the bank line is there, and the user is told that the items could not be added.
    EXPECT_EQ(itemNumbers(third), (std::vector<int> { 1 }));
    EXPECT_TRUE(boxes.texts().last().startsWith("Unable to add the receipt items."))
        << joined(boxes.texts()).toStdString();
}

// A line deleted from the form, and a whole receipt deleted, give the documents back what they
// paid; a locked receipt is neither deleted nor changed.
TEST_F(Receipts, DeletesGiveTheDocumentsTheirAmountsBackUnlessLocked)
{
    owing("ARB", "IV1", "100");
    owing("ARB", "IV2", "50");
    const std::int64_t tranNo = storedReceipt("R1");
    ASSERT_TRUE(pay(tranNo, "ARB", "IV1", "100").ok());
    ASSERT_TRUE(pay(tranNo, "ARB", "IV2", "50").ok());
    openForm(
        ui::ChangeRecord,
        [&](ui::WindowManager &w) {
            EXPECT_EQ(w.title(), "Changing a Customer Receipt Record");
            // The confirmation is answered in advance. The list stands on its first row, so IV1's
            // line of 100 is deleted and 50 remains.
            boxes.answer(rt::Button::Yes);
            EXPECT_TRUE(w.press("LineDelete"));
            EXPECT_EQ(w.fieldText("NET_TOT"), "50.00");
            EXPECT_TRUE(w.press("OK"));
        },
        tranNo);
    // The remaining line keeps its number 12; items are not renumbered when an earlier one goes.
    EXPECT_EQ(itemNumbers(tranNo), (std::vector<int> { 1, 12 }));
    EXPECT_EQ(owed("ARB", "IV1"), dec("100"));
    EXPECT_EQ(line(tranNo, 1)->AMOUNT.value(), dec("50"));

    // Only the POSTED flag is set, straight in the table, which is enough for a receipt to count
    // as locked.
    kmdata::LETRANS_Record posted = header(tranNo);
    posted.POSTED = "Y";
    kmdata::LETRANS_RECORD(ctx) = posted;
    ASSERT_TRUE(kmdata::Access_LETRANS(ctx).update().ok());
    // The refusal is tested twice, in deleteReceipt itself and, below, in the form opened for
    // deletion, which shows the same text without opening a window.
    EXPECT_EQ(deleteReceipt(ctx, tranNo).message, "Transaction locked. No deletion is allowed. | ");
    boxes.clear();
    openForm(ui::DeleteRecord, {}, tranNo);
    EXPECT_EQ(boxes.texts(), QStringList { "Transaction locked. No deletion is allowed. | " });
    EXPECT_EQ(itemNumbers(tranNo), (std::vector<int> { 1, 12 }));

    posted.POSTED = "N";
    // The result is dropped on purpose: the read places ctx's file on this receipt again after the
    // attempts above, so that the update below writes this row.
    header(tranNo);
    kmdata::LETRANS_RECORD(ctx) = posted;
    ASSERT_TRUE(kmdata::Access_LETRANS(ctx).update().ok());
    ASSERT_TRUE(deleteReceipt(ctx, tranNo).ok());
    EXPECT_TRUE(itemNumbers(tranNo).empty());
    EXPECT_EQ(owed("ARB", "IV2"), dec("50"));
}

// The quick insertion reads each balance again in its unit: a document another receipt paid
// after the list was filled gets no line, one paid in part gets what is left.
TEST_F(Receipts, QuickInsertionPaysWhatIsOwedWhenItWrites)
{
    owing("ARB", "IV1", "100");
    owing("ARB", "IV2", "50");
    const std::int64_t tranNo = storedReceipt("R1");
    // Kept while both invoices are unpaid, this list stands for a window that was filled before
    // the other receipt's payments and is out of date when its OK writes.
    const std::vector<OpenDocument> listed = openDocuments(ctx, "C1");
    ASSERT_EQ(listed.size(), 2u);
    const std::int64_t other = storedReceipt("R2");
    ASSERT_TRUE(pay(other, "ARB", "IV1", "100").ok());
    ASSERT_TRUE(pay(other, "ARB", "IV2", "20").ok());
    int added = 0;
    QStringList heard;
    // The stale list says 100 and 50, but each balance is read again: IV1 has nothing left and is
    // passed over, IV2 has 50 - 20 = 30. The count and the callback report only documents that got
    // a line.
    ASSERT_TRUE(quickInsertAllocations(ctx, header(tranNo), listed, added, [&](const QString &n) { heard << n; }).ok());
    EXPECT_EQ(added, 1);
    EXPECT_EQ(heard, QStringList { "IV2" });
    EXPECT_EQ(itemNumbers(tranNo), (std::vector<int> { 1, 11 }));
    EXPECT_EQ(line(tranNo, 11)->AMOUNT.value(), dec("30"));
    EXPECT_TRUE(openDocuments(ctx, "C1").empty());
}

// Every guarded button asks its right; the view follows the row of the list that started it.
TEST_F(Receipts, TheListAsksItsRightsAndItsViewFollowsIt)
{
    EXPECT_TRUE(kmtradeCommandBuilt(15));
    owing("ARB", "IV1", "100");
    const std::int64_t first = storedReceipt("R1");
    ASSERT_TRUE(pay(first, "ARB", "IV1", "60").ok());
    const std::int64_t second = storedReceipt("R2");
    ASSERT_TRUE(pay(second, "ARB", "IV1", "15").ok());
    ui::WindowContext listContext;
    auto list = makeBrowseArReceipt(listContext, "ARR");
    ASSERT_TRUE(list->open());
    EXPECT_EQ(list->title(), "Customer Receipt");
    // No right has been granted yet, so each button must show exactly one box and open nothing.
    for (const char *button : { "Insert", "Change", "Delete", "Print", "Lock", "Unlock" }) {
        const int before = boxes.count();
        EXPECT_TRUE(list->press(QString::fromLatin1(button)));
        EXPECT_EQ(boxes.count(), before + 1) << button;
    }
    EXPECT_EQ(windows.opened(), QStringList {});
    // Any other code asks the same rights.
    ui::WindowContext debtorContext;
    auto debtors = makeBrowseArReceipt(debtorContext, "ARO");
    ASSERT_TRUE(debtors->open());
    EXPECT_EQ(debtors->title(), "Debtor Transactions");
    const int before = boxes.count();
    EXPECT_TRUE(debtors->press("Insert"));
    EXPECT_EQ(boxes.count(), before + 1);
    EXPECT_EQ(windows.opened(), QStringList {});
    debtors->close();
    grant(clerkOid, 4108, "Yes", "Receipts - Print");
    // With the one right granted, Print opens its window; the empty script only lets it open and
    // end.
    windows.on("ARPrintMenu", [](ui::WindowManager &) {});
    EXPECT_TRUE(list->press("Print"));
    EXPECT_EQ(windows.opened(), QStringList { "ARPrintMenu" });

    // A second list with a view of its own, on the other tab: each view follows its own list.
    ui::WindowContext otherContext;
    auto other = makeBrowseArReceipt(otherContext, "ARR");
    ASSERT_TRUE(other->open());
    other->window()->findChild<QTabBar *>()->setCurrentIndex(2);
    // A view is not handed back by the list that opens it, so the open ones are found among the
    // top-level windows by their title.
    const auto openViews = [] {
        QList<QDialog *> views;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QDialog *>(w);
                d && d->isVisible() && d->windowTitle() == "Active View - Customer Receipt")
                views << d;
        return views;
    };
    EXPECT_TRUE(list->press("View"));
    // Pending events are handled first, so that the view is really up before it is counted.
    QApplication::processEvents();
    ASSERT_EQ(openViews().size(), 1);
    QDialog *view = openViews().value(0);
    EXPECT_TRUE(other->press("View"));
    QApplication::processEvents();
    ASSERT_EQ(openViews().size(), 2);
    // The order of the top-level windows is not fixed, so the second view is taken as whichever
    // one is not the first.
    QDialog *otherView = openViews().value(0) == view ? openViews().value(1) : openViews().value(0);
    const auto shown = [&](QDialog *d, const char *name) { return d->findChild<QLineEdit *>(name)->text(); };
    const auto label = [&](const char *name) { return view->findChild<QLabel *>(name)->text(); };
    EXPECT_EQ(shown(view, "DOC_NO"), "R1");
    EXPECT_EQ(label("NET_TOT"), "60.00");
    EXPECT_EQ(shown(otherView, "DOC_NO"), "R1");
    auto *table = list->window()->findChild<QTableView *>();
    ASSERT_NE(table, nullptr);
    // Moves the first list to its second row, R2. Its view has to change to R2 with 15.00, while
    // the other view keeps showing R1 because its own list has not moved.
    table->setCurrentIndex(table->model()->index(1, 0));
    QApplication::processEvents();
    EXPECT_EQ(shown(view, "DOC_NO"), "R2");
    EXPECT_EQ(label("NET_TOT"), "15.00");
    EXPECT_EQ(label("AMT2"), "15.00");
    EXPECT_EQ(shown(otherView, "DOC_NO"), "R1");
    // The views are closed before the lists they follow.
    otherView->findChild<QPushButton *>("Close")->click();
    other->close();
    view->findChild<QPushButton *>("Close")->click();
    QApplication::processEvents();
    list->close();
}

} // namespace

namespace
{

// The open documents' figures, read together for all of the account's documents (beyond one slice
// of them), are each one's own as its total line and allocation sums give them one by one: the
// receipt and set-off lines filed under its code and number in any case, a zero foreign amount
// counting the base one; lines of another kind of transaction, fixed lines and lines whose
// transaction is gone settle nothing; a document settled in full is left out.
TEST_F(Receipts, TheOpenDocumentsAreEachOnesOwnFiguresReadTogether)
{
    constexpr int kDocuments = 620;
    // Three transactions to file lines under: a receipt and a set-off, whose lines settle a
    // document, and an invoice, whose lines must not, even when they name the same code and
    // number.
    const std::int64_t receipt = storedReceipt("R1");
    const std::int64_t setOff = document("ARO", "SO1");
    const std::int64_t invoice = document("ARB", "NOT-A-RECEIPT");
    abc::FileManager &file = kmdata::Access_LETXSUB(ctx);
    auto &les = kmdata::LETXSUB_RECORD(ctx);
    std::map<std::int64_t, int> items;
    const auto allocate = [&](std::int64_t tran, const QString &code, const QString &number, const char *amount,
                              const char *foreign, int item = 0) {
        file.PRIMEFIELDS();
        les.TRAN_NO = std::int32_t(tran);
        // Lines are numbered from 11 for each transaction apart, which makes them allocation
        // lines. A given item below that, such as 5, makes a fixed line, which must not count. The
        // shared receipt gets 310 lines, up to item 320, well within 16 bits.
        les.ITEMNO = std::int16_t(item ? item : 11 + items[tran]++);
        les.SRC_MODULE = code;
        les.PROD_CODE = number;
        les.AMOUNT = dec(amount);
        les.FOREIGNAMOUNT = dec(foreign);
        EXPECT_TRUE(file.insert().ok());
    };
    std::vector<std::pair<std::int64_t, QString>> documents;
    int settled = 0;
    for (int i = 0; i < kDocuments; ++i) {
        const QString number = QStringLiteral("IV%1").arg(i, 4, 10, QLatin1Char('0'));
        const QByteArray n = number.toLatin1();
        // Every seventh document has a foreign total of 0, so its base total of 100 has to be
        // counted instead; the others have 80.
        documents.emplace_back(owing("ARB", n.constData(), "100", "C1", "1", i % 7 == 0 ? "0" : "80"), number);
        // The remainder picks the kind of payment, and 0 leaves the document unpaid. For remainder
        // 1 the receipt pays 30 and the set-off 10, the latter in lower case and with no foreign
        // amount, so paid is 40 and foreign paid is 24 + 10 = 34.
        switch (i % 6) {
        case 1:
            allocate(receipt, "ARB", number, "30", "24");
            allocate(setOff, "arb", number.toLower(), "10", "0");
            break;
        case 2:
            allocate(receipt, "ARB", number, "100", "80");
            ++settled;
            break;
        case 3:
            // Two lines that look like payments and are none: one belongs to an invoice, the other
            // is item 5 of a receipt. The document must still owe its full 100.
            allocate(invoice, "ARB", number, "50", "40");
            allocate(storedReceipt(QByteArray("RF" + n).constData()), "ARB", number, "5", "4", 5);
            break;
        case 4:
            // A TRAN_NO without a header behind it, so its line settles nothing.
            allocate(987654, "ARB", number, "20", "16");
            break;
        case 5:
            allocate(receipt, "ARB", number, "1.25", "0");
            break;
        }
    }
    const auto texts = [](const rt::Decimal &total, const rt::Decimal &foreign, const rt::Decimal &paid,
                           const rt::Decimal &foreignPaid) {
        return QStringList { total.toString(), foreign.toString(), paid.toString(), foreignPaid.toString() };
    };
    // Works out the same figures document by document, giving the reference the joint reading is
    // compared with.
    CARDOCUMENT one(ctx);
    one.INIT(GV_CSYSTEM);
    std::map<QString, QStringList> expected;
    for (const auto &[tranNo, number] : documents) {
        rt::Decimal total, foreign, paid, foreignPaid;
        one.GETTOTALLINE(tranNo, total, foreign);
        one.SUMALLOCATED("ARB", number, 1, 0, paid, foreignPaid);
        // Settled means that the base amounts cancel out; such documents are left out here just as
        // the open list leaves them out.
        if (!(total - paid).isZero())
            expected[number] = texts(total, foreign, paid, foreignPaid);
    }
    std::map<QString, QStringList> got;
    for (const OpenDocument &d : openDocuments(ctx, "C1")) {
        got[d.number] = texts(d.total, d.foreignTotal, d.paid, d.foreignPaid);
        // The set-off in another case counts, its zero foreign amount as its base one.
        if (d.number == u"IV0001")
            EXPECT_TRUE(d.paid == dec("40") && d.foreignPaid == dec("34"));
    }
    // Of the 620 documents, the 103 with remainder 2 are settled, which leaves 517. This also
    // keeps the comparison below from passing on two empty maps.
    EXPECT_EQ(expected.size(), size_t(kDocuments - settled));
    // Comparing the maps as a whole catches a wrong figure, a document that is missing and one
    // that should not be listed.
    EXPECT_EQ(got, expected);
}

} // namespace
