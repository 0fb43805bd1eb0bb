/*
 * Tests the bank account and transaction category lists against the general ledger chart in
 * GLEDGER. The fixture opens GLEDGER and LETXSUB through the shared context ctx, and its helpers
 * write rows straight into those files or read one back as group plus marking. Window handlers are
 * queued with windows.on before the browse call that opens the window, and they do their pressing
 * and checking while that call runs. The tests then compare the stored accounts, the number of
 * messages shown and the handlers still pending.
 */
#include "tests/sys/lookups/lookupsfixture.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/gledger.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dispatchers.h"
#include "data/kmdata.h"
#include "platform/store/session.h"
#include "sys/overwrite.h"
#include "sys/records.h"
#include "trade/bank/bankaccounts.h"
#include "trade/kmtrade.h"

#include <QApplication>
#include <QDialog>

namespace
{

using namespace kmtrade;

class Bank : public LookupInstallation
{
protected:
    // The base installation supplies ctx, so it is set up first. Both files are opened here
    // because addAccount, addLine and account use their managers directly and open nothing
    // themselves.
    void SetUp() override
    {
        LookupInstallation::SetUp();
        KMTRADE_INIT(nullptr, nullptr);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(kmdata::Access_GLEDGER(ctx)).ok());
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(kmdata::Access_LETXSUB(ctx)).ok());
    }
    void TearDown() override
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible())
                d->close();
        // A deletion asked for with deleteLater waits for an event loop, and none runs between
        // tests. Sending the posted events here destroys the closed dialogs before the base class
        // takes down what they may still use.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        LookupInstallation::TearDown();
    }

    // The code also serves as name and description. Group and marking are the two values account()
    // reads back: addAccount("CASH", "A") is later read as "AN", the N being the default marking.
    void addAccount(const QString &code, const QString &group, const QString &marking = QStringLiteral("N"))
    {
        abc::FileManager &file = kmdata::Access_GLEDGER(ctx);
        auto &led = file.rec<kmdata::GLEDGER_Record>();
        file.PRIMEFIELDS();
        led.GLED_CODE = code;
        led.NAME = code;
        led.DESC1 = code;
        led.LEVEL = 1;
        led.TYPE = QStringLiteral("D");
        led.ACC_GROUP = group;
        led.MARKING = marking;
        ASSERT_TRUE(file.insert().ok()) << code.toStdString();
    }

    // The item number is fixed at 1, so a test that wants several lines has to give each its own
    // transaction number.
    void addLine(double tranNo, const QString &code)
    {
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
        // Clearing the buffer first leaves nothing of an earlier row in the key. A successful
        // fetch also leaves the row in the record buffer, which a later check relies on.
        file.clearBuffer();
        led.GLED_CODE = code;
        if (!file.fetch("GLED_CODE_KEY").ok())
            return QStringLiteral("-");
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
    std::int64_t rows = 0;
    ASSERT_TRUE(kmdata::Access_GLEDGER(ctx).records(rows).ok());
    // The second run finds its groups already filled, so the row count must stay as the first run
    // left it.
    ASSERT_TRUE(CreateDefaultGLAccounts(ctx).ok());
    std::int64_t again = 0;
    ASSERT_TRUE(kmdata::Access_GLEDGER(ctx).records(again).ok());
    EXPECT_EQ(again, rows);
}

TEST_F(Bank, AnyAssetAccountKeepsTheBankDefaultOut)
{
    addAccount("CASH", "A");
    // The lower-case code is found again as BANK, which shows that the key ignores case. Reading
    // "RN" there proves that no default BANK in group A was written over it.
    addAccount("bank", "R");
    ASSERT_TRUE(CreateDefaultGLAccounts(ctx).ok());
    EXPECT_EQ(account("BANK"), QStringLiteral("RN")); // the user's own row, untouched
    EXPECT_EQ(account("CASH"), QStringLiteral("AN"));
    EXPECT_EQ(account("EXPENSES"), QStringLiteral("XN"));
}

TEST_F(Bank, TheListsShowTheirRowsAndAskForTheirRights)
{
    KMTRADE(QString(), QString(), 13);
    KMTRADE(QString(), QString(), 14);
    EXPECT_EQ(messages.texts(), (QStringList { noAccessText(), noAccessText() }));

    // OTHER is in group O but marked Y, and it shows in the bank list; SALESADJ is marked N and
    // does not. The marking, not the group, puts an account there.
    addAccount("OTHER", "O", "Y");
    addAccount("SALESADJ", "P");
    windows.on("BrowseBank", [this](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Bank Accounts"));
        EXPECT_EQ(trimmedColumn(lookup(w), 0), (QStringList { "BANK", "OTHER" }));
        // Without the rights the buttons show the refusal and open nothing.
        EXPECT_TRUE(w.press("Insert"));
        EXPECT_TRUE(w.press("Delete"));
        // Two refusals came from the dispatcher above, and Insert and Delete add one each.
        EXPECT_EQ(messages.count(), 4);
    });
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
        const int income = int(codes.indexOf("INCOME"));
        EXPECT_EQ(trimmedColumn(lookup(w), 2).value(income), QStringLiteral("Income"));
        EXPECT_EQ(trimmedColumn(lookup(w), 2).value(int(codes.indexOf("EXPENSES"))), QStringLiteral("Expenses"));
        EXPECT_EQ(trimmedColumn(lookup(w), 2).value(int(codes.indexOf("PURCHASE"))),
            QStringLiteral("Cost of Goods Sold"));
    });
    BrowseTranCategory(window);
    EXPECT_EQ(windows.pending(), 0);
    EXPECT_EQ(messages.count(), 4);

    // The dispatcher asks for right 4010 before it opens the list. BrowseBank called directly
    // above did not, so only this call shows that the grant lets command 13 through.
    grant(clerkOid, 4010, QStringLiteral("Yes"), QStringLiteral("Bank accounts"));
    windows.on("BrowseBank", [](ui::WindowManager &) {});
    KMTRADE(QString(), QString(), 13);
    EXPECT_EQ(messages.count(), 4);
}

TEST_F(Bank, AnAccountThatLinesNameIsNeitherDeletedNorRenamed)
{
    for (int right : { 4011, 4012, 4013 })
        grant(clerkOid, right, QStringLiteral("Yes"), QStringLiteral("Bank %1").arg(right));
    addAccount("MAYBANK", "A", "Y");
    addAccount("SPARE", "A", "Y");
    // The line names the account in lower case, yet MAYBANK counts as used. MAYBAN, a mere
    // beginning of the code, does not.
    addLine(5, "maybank");
    // The chart has its asset account: no BANK joins it.
    EXPECT_TRUE(ledgerCodeInUse(ctx, "MAYBANK"));
    EXPECT_FALSE(ledgerCodeInUse(ctx, "MAYBAN"));
    EXPECT_FALSE(ledgerCodeInUse(ctx, "SPARE"));

    windows.on("BrowseBank", [](ui::WindowManager &w) {
        ASSERT_GE(highlightRow(lookup(w), 0, QStringLiteral("MAYBANK")), 0);
        EXPECT_TRUE(w.press("Delete"));
        EXPECT_TRUE(w.press("Change"));
        EXPECT_EQ(trimmedColumn(lookup(w), 0), (QStringList { "MAYBANK", "SPARE" }));
    });
    windows.on("UpdateBank", [this](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Changing a Bank Account Record"));
        // Delete gave the first message and this rename gives the second. Putting the old code
        // back lets the new name be saved, so only the code of a used account is locked.
        EXPECT_TRUE(w.setFieldText("GLED_CODE", "MBB"));
        EXPECT_TRUE(w.press("OK"));
        EXPECT_TRUE(w.isOpen());
        EXPECT_EQ(messages.count(), 2);
        EXPECT_TRUE(w.setFieldText("GLED_CODE", "MAYBANK"));
        EXPECT_TRUE(w.setFieldText("NAME", "Maybank"));
        EXPECT_TRUE(w.press("OK"));
    });
    BrowseBank(window);
    EXPECT_EQ(windows.pending(), 0);
    EXPECT_EQ(messages.texts().value(0),
        QStringLiteral("There is transaction entries for this account.|Deletion is not allow."));
    EXPECT_EQ(account("MAYBANK"), QStringLiteral("AY"));
    // This reads the buffer that account("MAYBANK") has just filled, so the two checks must stay
    // in this order.
    EXPECT_EQ(kmdata::GLEDGER_RECORD(ctx).NAME.str(), QStringLiteral("Maybank"));

    // A free account goes after the confirmation; the check waits for no one when the account is used.
    messages.answer(rt::Button::Yes);
    windows.on("BrowseBank", [](ui::WindowManager &w) {
        ASSERT_GE(highlightRow(lookup(w), 0, QStringLiteral("SPARE")), 0);
        EXPECT_TRUE(w.press("Delete"));
        EXPECT_EQ(trimmedColumn(lookup(w), 0), QStringList { "MAYBANK" });
    });
    BrowseBank(window);
    EXPECT_EQ(account("SPARE"), QStringLiteral("-"));

    abc::Context other(kmdata::registry());
    abc::FileManager &theirs = kmdata::Access_GLEDGER(other);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(theirs).ok());
    // A second context holds the ledger file in a transaction. The result 1 is the refusal for an
    // account in use, and it must come back although the file is held.
    store::Transaction hold(other.session(), { theirs.fileName() });
    ASSERT_TRUE(hold.ok());
    EXPECT_EQ(deleteLedgerAccount(ctx, "MAYBANK"), 1);
}

TEST_F(Bank, ANewRowGetsItsListsGroupAndMarking)
{
    for (int right : { 4011, 4051 })
        grant(clerkOid, right, QStringLiteral("Yes"), QStringLiteral("Insert %1").arg(right));
    windows.on("BrowseBank", [](ui::WindowManager &w) { EXPECT_TRUE(w.press("Insert")); });
    // Only the code is typed. Group A with marking Y, or group R with marking N for a category,
    // must come from the list that opened the form.
    windows.on("UpdateBank", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Adding a Bank Account Record"));
        EXPECT_TRUE(w.setFieldText("GLED_CODE", "HSBC"));
        EXPECT_TRUE(w.press("OK"));
    });
    BrowseBank(window);
    windows.on("BrowseTranCategory", [](ui::WindowManager &w) { EXPECT_TRUE(w.press("Insert")); });
    windows.on("UpdateTranCategory", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Adding a Transaction Category Record"));
        EXPECT_TRUE(w.setFieldText("GLED_CODE", "FEES"));
        EXPECT_TRUE(w.press("OK"));
    });
    BrowseTranCategory(window);
    EXPECT_EQ(windows.pending(), 0);
    EXPECT_EQ(account("HSBC"), QStringLiteral("AY"));
    EXPECT_EQ(account("FEES"), QStringLiteral("RN"));
}

} // namespace
