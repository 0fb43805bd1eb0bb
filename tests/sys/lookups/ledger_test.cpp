/*
 * Runs the ledger lookups against accounts, customers and links inserted by the fixture's helpers.
 * Two tests call plain functions, which return an account group's name and the account code of a
 * CRM record, both padded to a fixed width. The other two open category and bank windows: a
 * handler is registered under the procedure name first, and it then runs while the window is open.
 * A picked account is read back from the records that belong to the window context.
 */
#include "tests/sys/lookups/lookupsfixture.h"

#include "sys/records.h"

#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/gledger.h"
#include "data/dictionary/tables/km_lkcom.h"
#include "sys/lookups/ledger.h"

#include <QTabBar>

namespace
{

QStringList codes(kmsys::LookupWindow &w)
{
    QStringList out;
    for (int r = 0; r < w.browse().rowCount(); ++r)
        out.append(w.browse().rowTexts(r).value(0));
    return out;
}

class Ledger : public LookupInstallation
{
protected:
    // The lists select on `type` (D for detail, H for header), on `group` for the income and
    // expense categories and on `marking`, Y for a bank. The default marking therefore keeps an
    // account off the bank list.
    void account(const char *code, const char *name, const char *type, const char *group, const char *marking = "")
    {
        abc::FileManager &file = kmdata::Access_GLEDGER(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &rec = kmdata::GLEDGER_RECORD(ctx);
        file.PRIMEFIELDS();
        rec.GLED_CODE = code;
        rec.NAME = name;
        rec.TYPE = type;
        rec.ACC_GROUP = group;
        rec.MARKING = marking;
        ASSERT_TRUE(file.insert().ok());
    }

    // `owner` is the id of the CRM record the account belongs to, which the account search falls
    // back on when no link fits.
    void customer(const char *code, const char *owner)
    {
        abc::FileManager &file = kmdata::Access_COMPANY(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &rec = kmdata::COMPANY_RECORD(ctx);
        file.PRIMEFIELDS();
        rec.OID = GV_CSYSTEM.GETOID(2);
        rec.ACC_CODE = code;
        rec.SYSTEM8 = owner;
        ASSERT_TRUE(file.insert().ok());
    }

    // Ties a CRM record to an account directly. Both `id` and `kind` must match for the link to be
    // used.
    void link(const char *code, const char *id, std::int16_t kind)
    {
        abc::FileManager &file = kmdata::Access_KM_LKCOM(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &rec = kmdata::KM_LKCOM_RECORD(ctx);
        file.clearBuffer();
        rec.OID = GV_CSYSTEM.GETOID(2);
        rec.ACC_CODE = code;
        rec.ID = id;
        rec.TYPE1 = kind;
        ASSERT_TRUE(file.insert().ok());
    }
};

TEST_F(Ledger, AnAccountGroupIsNamedOnlyByItsExactLetter)
{
    // Trailing blanks do not count, so "R " is still Income, but a leading blank, a small letter
    // or a second letter gives no name. An unknown group comes back as 28 blanks, not as an empty
    // string.
    const std::pair<const char *, const char *> cases[] = { { "F", "Accumulated Profit/(Loss)" }, { "R ", "Income" },
        { "X", "Expenses" }, { "A", "Asset" }, { "f", "" }, { "", "" }, { "Z", "" }, { "AB", "" }, { " A", "" } };
    for (const auto &[letter, name] : cases) {
        const QString result = GETGLACCGROUP(QString::fromLatin1(letter));
        EXPECT_EQ(result.size(), 28) << letter;
        EXPECT_EQ(result.trimmed(), QString::fromLatin1(name)) << letter;
    }
}

TEST_F(Ledger, TheAccountOfACrmRecordComesFromItsLinkElseTheFirstAccountItBelongsTo)
{
    // The codes are inserted out of order, so the expected C250 can only come from code order:
    // C300 was stored before it.
    customer("C300", "K0001");
    customer("C200", "k0001"); // another id in another case
    customer("C100", "X9");
    customer("C250", "K0001");
    link("L900", "K0001", 1);
    // A context of its own starts with its files closed. That shows a blank id is answered without
    // opening either table.
    abc::Context caller(kmdata::registry());
    EXPECT_EQ(GETCOMPANYACC_CODE(caller, 1, ""), QString());
    EXPECT_EQ(GETCOMPANYACC_CODE(caller, 1, "   "), QString());
    EXPECT_FALSE(kmdata::Access_KM_LKCOM(caller).isOpen());
    EXPECT_FALSE(kmdata::Access_COMPANY(caller).isOpen());

    EXPECT_EQ(GETCOMPANYACC_CODE(caller, 1, "K0001"), QStringLiteral("L900      "));
    // No link of that kind: the first account in code order whose owner is exactly the id.
    EXPECT_EQ(GETCOMPANYACC_CODE(caller, 2, "K0001"), QStringLiteral("C250      "));
    EXPECT_EQ(GETCOMPANYACC_CODE(caller, 2, "k0001"), QStringLiteral("C200      "));
    // A mere prefix of an id and an id that goes on past K0001 both find nothing. The result is
    // then ten blanks, the width of an account code, unlike the empty string for a blank id.
    EXPECT_EQ(GETCOMPANYACC_CODE(caller, 2, "K00"), QString(10, u' '));
    EXPECT_EQ(GETCOMPANYACC_CODE(caller, 2, "K0001XXXXXXXX"), QString(10, u' '));
}

TEST_F(Ledger, TheGroupFilterHoldsOnTheCodeTabOnlyAndBanksAreMarkedDetailAccounts)
{
    account("1000", "Bank One", "D", "A", "Y");
    account("1100", "Bank Header", "H", "A", "Y");
    account("4000", "Sales", "D", "R");
    account("6000", "Rent", "D", "X");
    account("6100", "Wages", "D", "X");
    account("6900", "Expense Header", "H", "X");
    windows.on("Valid_GL_Expenses", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Select a Transaction Category - Expenses"));
        // 6900 is missing because it is a header account. The second tab drops the group filter
        // but not that rule, and lists by name: Bank One, Rent, Sales, Wages.
        EXPECT_EQ(codes(lookup(w)), (QStringList { "6000", "6100" }));
        lookup(w).browse().selectTab(1);
        EXPECT_EQ(codes(lookup(w)), (QStringList { "1000", "6000", "4000", "6100" }));
        // A category can be added from here (with the right, asked at the press); a bank account cannot.
        EXPECT_TRUE(w.isVisible("Insert"));
        lookup(w).browse().selectTab(0);
        // Row 1 of the code tab is 6100, the account expected in the records after the call.
        lookup(w).browse().highlight(1);
        EXPECT_TRUE(w.press("Select"));
    });
    window.GLOBALREQUEST() = ui::SelectRecord;
    Valid_GL_Expenses(window);
    EXPECT_EQ(window.GLOBALRESPONSE(), ui::RequestCompleted);
    EXPECT_EQ(kmdata::GLEDGER_RECORD(kmsys::records(window)).GLED_CODE.str(), QStringLiteral("6100"));

    windows.on("Valid_Bank", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Select a Bank Account"));
        EXPECT_EQ(lookup(w).browse().tabs()->tabText(0), QStringLiteral("By  Account Code"));
        // 1100 carries the bank marking too, but is a header account.
        EXPECT_EQ(codes(lookup(w)), (QStringList { "1000" }));
        EXPECT_FALSE(w.isVisible("Insert"));
    });
    Valid_Bank(window);
    windows.on("Valid_GL_Income", [](ui::WindowManager &w) { EXPECT_EQ(codes(lookup(w)), (QStringList { "4000" })); });
    Valid_GL_Income(window);
}

TEST_F(Ledger, TheCategoryAndBankListsKeepTheirSize)
{
    const std::pair<const char *, void (*)(ui::WindowContext &)> cases[] = { { "Valid_GL_Detail", &Valid_GL_Detail },
        { "Valid_GL_Income", &Valid_GL_Income }, { "Valid_GL_Expenses", &Valid_GL_Expenses },
        { "Valid_Bank", &Valid_Bank } };
    for (const auto &[procedure, open] : cases) {
        // Set by the handler, which runs inside `open`. Without it a window that never appeared
        // would pass the size check unnoticed.
        bool shown = false;
        windows.on(procedure, [&](ui::WindowManager &w) {
            shown = true;
            EXPECT_FALSE(resizable(w));
        });
        open(window);
        EXPECT_TRUE(shown) << procedure;
    }
}

} // namespace
