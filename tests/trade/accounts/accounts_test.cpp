/*
 * Drives the account and sales-person windows through scripted input and checks the stored rows,
 * the messages and the window results. The first test calls plain helper functions without a
 * database; the others share the Accounts fixture, which initialises the library, inserts records
 * and reads them back. A script is registered for a window name before the call that opens that
 * window, and a queued message answer likewise has to be in place before the question appears.
 * Assertions then compare compact strings such as "1:Dock 1" for an address and "A1=ACME/2" for a
 * link record. Several tests build on rows left by their own earlier steps, so the order inside a
 * test matters.
 */
#include "tests/sys/lookups/lookupsfixture.h"

#include "data/dictionary/tables/acctrl.h"
#include "data/dictionary/tables/com_do.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/currency.h"
#include "data/dictionary/tables/db_area.h"
#include "data/dictionary/tables/group.h"
#include "data/dictionary/tables/hv_address.h"
#include "data/dictionary/tables/hv_comm.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_lkcom.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/person.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dispatchers.h"
#include "platform/store/session.h"
#include "platform/ui/browse.h"
#include "sys/records.h"
#include "sys/lookups/companies.h"
#include "sys/lookups/shipping.h"
#include "sys/overwrite.h"
#include "trade/objects/accounts.h"
#include "trade/kmtrade.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>

namespace
{

using namespace kmtrade;

// Gives a literal the QString type that the window, field and message calls here take, so that
// comparisons are between like types. The bytes are read as Latin-1, so a literal with other
// characters would not come through as written.
QString latin(const char *text)
{
    return QString::fromLatin1(text);
}

// Highlights the first row whose column reads the text, trailing blanks aside; its row, or -1.
int pickRow(kmsys::LookupWindow &w, int c, const QString &text)
{
    for (int r = 0; r < w.browse().rowCount(); ++r)
        if (w.browse().rowTexts(r).value(c).trimmed() == text) {
            w.browse().highlight(r);
            return r;
        }
    return -1;
}

// Calls the pure helpers with plain values, so it needs neither the fixture nor any record. The
// table fixes which combinations of status, role and link put an account on a tab.
TEST(AccountTabs, EachTabListsTheAccountsOfItsStatusRoleOrLink)
{
    // One combination of stored values and the tabs expected for it. Status and link are the
    // one-character codes kept in SYSTEM1 and SYSTEM9; the two roles are Y or N.
    struct Case {
        const char *status, *debtor, *creditor, *link;
        const char *tabs; // one letter per tab, in tab order: x listed, . not
    };
    // Tabs: code, name, customer, vendor, no link, contact, company, all, inactive, blacklisted, closed, rejected.
    const Case cases[] = {
        { "N", "Y", "N", "0", "xxx.x..x...." },
        { "N", "Y", "Y", "1", "xxxx.x.x...." },
        { "Y", "N", "Y", "2", "...x..xxx..." },
        { "B", "N", "N", "0", "....x..x.x.." },
        { "C", "Y", "N", "2", "..x...xx..x." },
        { "R", "N", "N", "1", ".....x.x...x" },
        { "N", "N", "N", "", "xx.....x...." }, // a blank link type is on no link tab
        { "N", "N", "N", "7", "xx.....x...." },
    };
    // Each tabs string must hold 12 characters, as it is indexed by tab number. In the first row
    // "xxx.x..x...." marks tabs 0, 1, 2, 4 and 7: code, name, customer, no link and all. The row
    // with status C shows that a closed account leaves the code and name tabs, yet stays on its
    // customer, company and all tabs.
    for (const Case &c : cases)
        for (int tab = 0; tab < 12; ++tab)
            EXPECT_EQ(
                accountOnTab(AccountTab(tab), latin(c.status), latin(c.debtor), latin(c.creditor), latin(c.link)), c.tabs[tab] == 'x')
                << c.status << c.debtor << c.creditor << c.link << " tab " << tab;
    EXPECT_EQ(accountLinkTo(latin("1")), latin("Contact"));
    EXPECT_EQ(accountLinkTo(latin("2")), latin("Company"));
    // An empty type reads as "No Link" here, although the table above keeps such an account off
    // the no-link tab. The caption and the tab filter therefore treat a blank differently.
    EXPECT_EQ(accountLinkTo(latin("")), latin("No Link"));
    EXPECT_EQ(accountLinkId(latin("2"), latin("ACME")), latin("ACME"));
    // With type 0 the id is dropped even when one is supplied, so a leftover id of an unlinked
    // account is not displayed.
    EXPECT_EQ(accountLinkId(latin("0"), latin("ACME")), QString());
    EXPECT_EQ(accountYesNo(latin("Y")), latin("Yes"));
    EXPECT_EQ(accountYesNo(latin("")), latin("No"));
    // The city fills 20 columns and the state follows: "Springfield" has 11 characters, so 9
    // blanks come before "IL".
    EXPECT_EQ(shipLine4(latin("Springfield"), latin("IL")), latin("Springfield         IL"));
    // The country fills 3 columns before the post code: "US" and one blank, then "62701".
    EXPECT_EQ(shipLine5(latin("US"), latin("62701")), latin("US 62701"));
    // Splitting is the inverse of the two joins above and goes by column. The same four values
    // must come back without their padding, or an address would change each time it is opened and
    // saved.
    const ShipPlace place = splitShipLines(latin("Springfield         IL"), latin("US 62701"));
    EXPECT_EQ(QStringList({ place.city, place.state, place.country, place.postCode }),
        QStringList({ "Springfield", "IL", "US", "62701" }));
    EXPECT_EQ(reassignDoneText(0), latin("Reassignment done.|Record updated = 0"));
}

// Fixture for the tests that need records. The insert helpers and most read helpers work through
// ctx, while load() fills the record buffer that belongs to the test's window. Inserts use ASSERT
// inside void helpers, which leaves the helper but not the test, so a failed insert is reported
// and the test runs on.
class Accounts : public LookupInstallation
{
protected:
    void SetUp() override
    {
        // The base installation comes first, and the library is initialised and registered on top
        // of it. TearDown goes the other way and ends with the base.
        LookupInstallation::SetUp();
        KMTRADE_INIT(nullptr, nullptr);
        // Another test of this program may have ended the library already.
        registerLibraryDispatcher(QStringLiteral("kmtrade"), &KMTRADE);
    }
    void TearDown() override
    {
        // Some tests leave windows open, such as the lists opened through the dispatcher at the
        // end. They are closed while the installation they read from still exists, and cannot be
        // found by the next test's search of top-level widgets.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible())
                d->close();
        // Qt carries out deleteLater() when control returns to an event loop, and none runs
        // between tests. Sending the DeferredDelete events here destroys those objects before the
        // base fixture is taken down.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        LookupInstallation::TearDown();
    }

    // Opens the table, clears its buffer, lets the caller fill fields and inserts the row. Record
    // has to be named at the call, because it cannot be deduced from a lambda passed as a
    // std::function.
    template <class Record> void add(abc::FileManager &file, const std::function<void(Record &)> &fill)
    {
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        // The buffer is shared by successive inserts into the same table. Without the clear, a
        // field the caller does not set would carry over from the row before.
        file.clearBuffer();
        fill(file.rec<Record>());
        ASSERT_TRUE(file.insert().ok());
    }

    // Inserts an account that by default is an unlinked customer with status N. The link arguments
    // fill the account's own SYSTEM9 and SYSTEM8 and write no link record; a test that wants a
    // consistent link also calls link(), as for B1 with "1" and "C9".
    void account(const char *code, const char *name, const char *link = "0", const char *id = "", const char *area = "",
        const char *salesman = "", const char *status = "N")
    {
        add<kmdata::COMPANY_Record>(kmdata::Access_COMPANY(ctx), [&](kmdata::COMPANY_Record &c) {
            c.ACC_CODE = code;
            c.COMPANYNAME = name;
            c.SYSTEM9 = link;
            c.SYSTEM8 = id;
            c.AREA = area;
            c.SALESMAN = salesman;
            c.SYSTEM1 = status;
            c.DEBTOR_COM = "Y";
            // The form accepts price selections from 1 to 5, so a test can press OK on this
            // account without touching the field.
            c.PRICE_SEL = 1;
            // Derived from the code, so accounts with different codes get different ids: "A1"
            // becomes "OID-A1".
            c.OID = QStringLiteral("OID-") + QString::fromLatin1(code);
        });
    }

    // Inserts one delivery address straight into the table, with the number the test chooses. That
    // allows gaps and a number 0, which the numbering and the view are tested with.
    void address(const char *code, int number, const char *line)
    {
        add<kmdata::COM_DO_Record>(kmdata::Access_COM_DO(ctx), [&](kmdata::COM_DO_Record &a) {
            a.ACC_CODE = code;
            a.NUM = std::int16_t(number);
            a.SHIP_ADDR1 = line;
            // Built with the same helpers the first test checks, so the stored lines have the
            // fixed columns that are split again when an address is edited.
            a.SHIP_ADDR4 = shipLine4(latin("Town"), latin("North"));
            a.SHIP_ADDR5 = shipLine5(latin("XY"), latin("1234"));
        });
    }

    // Inserts the link record alone and leaves the account's SYSTEM8 and SYSTEM9 as they are. The
    // record id comes from the account code, so call it once per account.
    void link(const char *code, const char *id, int type)
    {
        add<kmdata::KM_LKCOM_Record>(kmdata::Access_KM_LKCOM(ctx), [&](kmdata::KM_LKCOM_Record &l) {
            l.OID = QStringLiteral("LK-") + QString::fromLatin1(code);
            l.ACC_CODE = code;
            l.ID = id;
            l.TYPE1 = std::int16_t(type);
        });
    }

    // "number:first line" of each address of an account.
    QStringList addresses(const char *code)
    {
        QStringList out;
        // The numbers and first lines are compared as an ordered list, so the tests also fix the
        // order in which accountAddresses returns them.
        for (const kmdata::COM_DO_Record &a : accountAddresses(ctx, latin(code)))
            out.append(QString::number(a.NUM) + u':' + a.SHIP_ADDR1.str());
        return out;
    }

    // Every link record as "account=id/type".
    QStringList links()
    {
        QStringList out;
        abc::FileManager &file = kmdata::Access_KM_LKCOM(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &l = file.rec<kmdata::KM_LKCOM_Record>();
        // Reading by the account-code key gives a fixed order whatever the insert order, which
        // lets callers compare whole lists. An unlinked row with a blank id reads "OTHER=/0".
        file.set(file.info().keyIndex("PK_ACC_CODE"));
        // Each successful next() refills the buffer that l refers to. The loop ends on the first
        // result that is not ok, which includes the normal end of the table.
        while (file.next().ok())
            out.append(l.ACC_CODE.str() + u'=' + l.ID.str() + u'/' + QString::number(l.TYPE1));
        return out;
    }

    // Fetches by account code and, when found, leaves the account in the ctx buffer. stored() and
    // the account-type test depend on that side effect, so no other account read may come between
    // this call and the use of the buffer.
    bool exists(const char *code)
    {
        abc::FileManager &accounts = kmdata::Access_COMPANY(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(accounts).ok());
        accounts.clearBuffer();
        kmdata::COMPANY_RECORD(ctx).ACC_CODE = code;
        return accounts.fetch("ACC_CODE_KEY").ok();
    }

    // Returns a copy, so the result keeps its values while later calls reuse the buffer. A missing
    // account is reported as a failure but still returns whatever the buffer holds.
    kmdata::COMPANY_Record stored(const char *code)
    {
        EXPECT_TRUE(exists(code)) << code;
        return kmdata::COMPANY_RECORD(ctx);
    }

    // Makes an account the current record for the next form. It goes through the window's own
    // record context and not through ctx, because the form takes the account to change, delete or
    // duplicate from there.
    void load(const char *code)
    {
        abc::Context &db = kmsys::records(window);
        abc::FileManager &accounts = kmdata::Access_COMPANY(db);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(accounts).ok());
        accounts.clearBuffer();
        kmdata::COMPANY_RECORD(db).ACC_CODE = code;
        ASSERT_TRUE(accounts.fetch("ACC_CODE_KEY").ok());
    }

    // Runs the account form once and returns its response. A null code skips the loading and suits
    // an insert. With no script nothing is registered here, as for a delete that is refused or
    // merely confirmed by message.
    std::int32_t form(std::int32_t request, const char *code, ui::ScriptedWindows::Script script = {})
    {
        if (code)
            load(code);
        // Registered before the form is called, since the script has to be waiting when the window
        // opens; UpdateCompany returns after the form has ended.
        if (script)
            windows.on("UpdateCompany", std::move(script));
        // The form reads from this field whether to insert, change or delete, and its answer comes
        // back in GLOBALRESPONSE of the same window.
        window.GLOBALREQUEST() = request;
        UpdateCompany(window);
        return window.GLOBALRESPONSE();
    }

    // Inserts a stock document header that names the account. The header alone is enough to make
    // the form treat the account as used.
    void stockDocument(const char *code)
    {
        add<kmdata::STC_HDR_Record>(kmdata::Access_STC_HDR(ctx), [&](kmdata::STC_HDR_Record &h) {
            h.ACC_CODE = code;
            h.DOC_NO = "D1";
            h.TRAN_NO = 1;
        });
    }

    // The ledger counterpart of stockDocument(), which leads to the other pair of refusal texts.
    void ledgerTransaction(const char *code)
    {
        add<kmdata::LETRANS_Record>(kmdata::Access_LETRANS(ctx), [&](kmdata::LETRANS_Record &t) {
            t.ACC_CODE = code;
            t.DOC_NO = "INV1";
        });
    }

    // The form's delivery-address tab, where its buttons are.
    static void shippingTab(ui::WindowManager &w, int tab = 3)
    {
        // The tab sheet is found by object name. The ASSERT returns from this helper alone, so
        // after a missing sheet the calling script goes on with its presses.
        auto *sheet = w.window()->findChild<QTabWidget *>(latin("Sheet"));
        ASSERT_NE(sheet, nullptr);
        sheet->setCurrentIndex(tab);
    }

    // Reads the address list of a window in the format addresses() uses for the table, so the same
    // kind of expected list serves for both.
    static QStringList listed(QTreeWidget *list)
    {
        QStringList out;
        // The second column can hold several lines of an address. section() keeps what stands
        // before the first newline, so number 1 with "Dock A" as its first line becomes "1:Dock
        // A".
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out.append(
                list->topLevelItem(i)->text(0).trimmed() + u':' + list->topLevelItem(i)->text(1).section(u'\n', 0, 0));
        return out;
    }

    // A scripted address form: the first line typed, then OK.
    void addressForm(const char *line, const char *city = "", const char *post = "")
    {
        // The script runs later, after this helper has returned, so it captures the pointers by
        // value. The arguments must outlive it, which string literals do.
        windows.on("UpdateDO_Addr1", [=](ui::WindowManager &w) {
            EXPECT_TRUE(w.setFieldText(latin("SHIP_ADDR1"), latin(line)));
            // A blank city or post code is left untouched instead of being typed as blank, so the
            // second address of a test can do with its first line.
            if (*city) {
                EXPECT_TRUE(w.setFieldText(latin("CITY"), latin(city)));
            }
            if (*post) {
                EXPECT_TRUE(w.setFieldText(latin("POSTCODE"), latin(post)));
            }
            EXPECT_TRUE(w.press(latin("OK")));
        });
    }
};

// Follows the link choice of a new account from the default through both refusals to "no link".
// The rows of the link table are then checked for the new account and for one stored before.
TEST_F(Accounts, ANewAccountStartsLinkedToAProfileAndNoLinkWritesNoLinkRecord)
{
    account("OTHER", "Other", "0");
    link("OTHER", "", 0); // a row of an older version: an unlinked account's blank id
    // A null code leaves the window's record buffer alone, because an insert has no account to
    // load.
    EXPECT_EQ(form(ui::InsertRecord, nullptr,
                  [this](ui::WindowManager &w) {
                      EXPECT_EQ(w.title(), latin("Adding a Customer/Vendor Record"));
                      // The discount's and the credit term's units and the status dates' heading.
                      QStringList labels;
                      for (const QLabel *label : w.window()->findChildren<QLabel *>())
                          labels << label->text();
                      for (const char *text : { "%", "days", "Date" })
                          EXPECT_TRUE(labels.contains(latin(text))) << text;
                      // The check box reads "1" in the form while the table keeps "Y", as the
                      // stored record shows further down. Both roles are ticked from the start.
                      EXPECT_EQ(w.fieldText(latin("DEBTOR_COM")), latin("1"));
                      EXPECT_EQ(w.fieldText(latin("CREDITOR_COM")), latin("1"));
                      // A new account starts on the company link, so the company entry is open and
                      // the contact entry is closed. Pressing Link1 swaps the two.
                      EXPECT_FALSE(w.isEnabled(latin("CONTACT_ID")));
                      EXPECT_TRUE(w.isEnabled(latin("COMPANY_ID")));
                      EXPECT_TRUE(w.setFieldText(latin("ACC_CODE"), latin("NEW1")));
                      EXPECT_TRUE(w.setFieldText(latin("COMPANYNAME"), latin("New account")));
                      EXPECT_TRUE(w.press(latin("OK")));
                      // A refused OK has to leave the form open. Without this check, the presses
                      // that follow could be aimed at a window that is gone.
                      EXPECT_TRUE(w.isOpen());
                      EXPECT_EQ(messages.last().text, latin("Company profile link is blank"));
                      EXPECT_TRUE(w.press(latin("Link1")));
                      EXPECT_TRUE(w.isEnabled(latin("CONTACT_ID")));
                      EXPECT_FALSE(w.isEnabled(latin("COMPANY_ID")));
                      EXPECT_TRUE(w.press(latin("OK")));
                      EXPECT_EQ(messages.last().text, latin("Contact link is blank"));
                      // With no link chosen, neither id is required, so the same OK that was
                      // refused twice now stores the account.
                      EXPECT_TRUE(w.press(latin("Link0")));
                      EXPECT_TRUE(w.press(latin("OK")));
                  }),
        ui::RequestCompleted);
    const kmdata::COMPANY_Record added = stored("NEW1");
    // Neither ledger code was typed in the script, so both values were filled in for the new
    // account.
    EXPECT_EQ(added.DEBTOR_GLED.str(), latin("1010"));
    EXPECT_EQ(added.CREDITOR_GLED.str(), latin("2010"));
    EXPECT_EQ(added.SYSTEM9.str(), latin("0"));
    EXPECT_EQ(added.SYSTEM1.str(), latin("N"));
    EXPECT_EQ(added.DEBTOR_COM.str(), latin("Y"));
    // The other account keeps its row; the new one has none.
    EXPECT_EQ(links(), QStringList { "OTHER=/0" });

    // Saving the other account unlinked removes its stale row.
    EXPECT_EQ(form(ui::ChangeRecord, "OTHER", [](ui::WindowManager &w) { EXPECT_TRUE(w.press(latin("OK"))); }),
        ui::RequestCompleted);
    // The account's SYSTEM9 is "0", so saving it has to end with no link record, even one that
    // existed before and though nothing on the form was changed.
    EXPECT_TRUE(links().isEmpty());
}

// Follows one link table through three owners. A CRM record leads to a single account, so linking
// it elsewhere must take the row away from the previous account.
TEST_F(Accounts, ALinkTakenFromAnotherAccountMovesItsRecordAndACodeChangeTakesAddressesAndLink)
{
    add<kmdata::KM_CONTACT_Record>(kmdata::Access_KM_CONTACT(ctx), [](kmdata::KM_CONTACT_Record &c) {
        c.ID_NO = "C9";
        c.SRC_MODULE = "MCR";
        c.NAME1 = "Carl";
    });
    add<kmdata::KM_COMPANY_Record>(kmdata::Access_KM_COMPANY(ctx), [](kmdata::KM_COMPANY_Record &c) {
        c.ACC_CODE = "ACME";
        c.SRC_MODULE = "MCR";
        c.COMPANY_NAME = "Acme";
    });
    // The account fields and the link record are set separately, and both are needed for an
    // account that is linked the way a saved one is.
    account("A1", "First", "2", "ACME");
    link("A1", "ACME", 2);
    account("B1", "Second", "1", "C9");
    link("B1", "C9", 1);
    address("B1", 1, "Dock 1");
    address("B1", 2, "Dock 2");
    address("A1", 1, "Kept");

    EXPECT_EQ(form(ui::ChangeRecord, "B1",
                  [](ui::WindowManager &w) {
                      EXPECT_EQ(w.fieldText(latin("CONTACT_ID")), latin("C9"));
                      EXPECT_TRUE(w.setFieldText(latin("ACC_CODE"), latin("B2")));
                      EXPECT_TRUE(w.press(latin("OK")));
                  }),
        ui::RequestCompleted);
    // The old code must be gone entirely, account and addresses, while A1's address with the same
    // number 1 stays. That shows that the move goes by account code and not by address number.
    EXPECT_FALSE(exists("B1"));
    EXPECT_TRUE(addresses("B1").isEmpty());
    EXPECT_EQ(addresses("B2"), (QStringList { "1:Dock 1", "2:Dock 2" }));
    EXPECT_EQ(addresses("A1"), QStringList { "1:Kept" });
    // The contact's row followed the code from B1 to B2 and kept its id and type.
    EXPECT_EQ(links(), (QStringList { "A1=ACME/2", "B2=C9/1" }));

    // B2 takes the company profile A1 links: the profile now leads to B2 alone.
    EXPECT_EQ(form(ui::ChangeRecord, "B2",
                  [](ui::WindowManager &w) {
                      EXPECT_TRUE(w.press(latin("Link2")));
                      EXPECT_TRUE(w.setFieldText(latin("COMPANY_ID"), latin("ACME")));
                      EXPECT_TRUE(w.press(latin("OK")));
                  }),
        ui::RequestCompleted);
    // Two rows became one: A1's row for ACME is gone, and B2's former row for contact C9 has been
    // replaced by ACME with type 2.
    EXPECT_EQ(links(), QStringList { "B2=ACME/2" });
    EXPECT_EQ(stored("B2").SYSTEM8.str(), latin("ACME"));
    EXPECT_EQ(stored("A1").SYSTEM8.str(), latin("ACME")); // A1's own fields stay

    // An account without a row of its own takes the CRM record's row over.
    account("N1", "Third");
    {
        // writeAccountLink is called directly here and not through the form, so the test supplies
        // the transaction and commits it. The inner block ends the transaction before the table is
        // read again.
        store::Transaction unit(ctx.session());
        // 0 is the result expected when the row was written. N1 had no link row, so the existing
        // row for ACME has to pass from B2 to it.
        EXPECT_EQ(writeAccountLink(ctx, latin("N1"), latin("2"), latin("ACME")), 0);
        EXPECT_TRUE(unit.commit().ok());
    }
    EXPECT_EQ(links(), QStringList { "N1=ACME/2" });
    // Looks the link up from the other side, from CRM id and type to the account. It must agree
    // with the row just moved.
    EXPECT_EQ(linkedAccount(ctx, latin("ACME"), 2), latin("N1"));
}

// A code that documents refer to may neither disappear nor change. Both document kinds are tried,
// each with its own wording, and an account without documents shows the normal delete.
TEST_F(Accounts, StockDocumentsAndLedgerTransactionsKeepTheCodeAndRefuseTheDeleteBeforeAnyConfirmation)
{
    struct Case {
        const char *code;
        bool stock;
        const char *deleteText;
        const char *changeText;
    };
    // The texts are compared in full, so the bar and the exact wording count. The first row uses a
    // stock document, the second a ledger transaction.
    const Case cases[] = {
        { "S1", true, "There is a inventory transaction for this account,|no deletion is allow.",
            "There is a inventory transaction for this account,|cannot change account code." },
        { "L1", false, "There is transaction(s) for this account,|cannot delete account code.",
            "There is transaction(s) for this account,|cannot change account code." },
    };
    for (const Case &c : cases) {
        account(c.code, "Used");
        address(c.code, 1, "Dock");
        if (c.stock)
            stockDocument(c.code);
        else
            ledgerTransaction(c.code);
        // Taking the count first lets the next check require exactly one more message. A
        // confirmation shown before the refusal would make it two.
        const int shown = messages.count();
        EXPECT_EQ(form(ui::DeleteRecord, c.code), ui::RequestCancelled) << c.code;
        EXPECT_EQ(messages.count(), shown + 1) << c.code; // no confirmation asked
        EXPECT_EQ(messages.last().text, latin(c.deleteText)) << c.code;
        EXPECT_TRUE(exists(c.code));
        // The script returns while the form is still open after the refused OK. The call is then
        // expected to answer RequestCancelled, with nothing written.
        EXPECT_EQ(form(ui::ChangeRecord, c.code,
                      [&](ui::WindowManager &w) {
                          EXPECT_TRUE(w.press(latin("Link0")));
                          EXPECT_TRUE(w.setFieldText(latin("ACC_CODE"), latin("MOVED")));
                          EXPECT_TRUE(w.press(latin("OK")));
                          EXPECT_TRUE(w.isOpen());
                          EXPECT_EQ(messages.last().text, latin(c.changeText));
                      }),
            ui::RequestCancelled)
            << c.code;
        EXPECT_TRUE(exists(c.code));
        // The address must still be under the old code: a refused code change may not have moved
        // part of the data.
        EXPECT_EQ(addresses(c.code), QStringList { "1:Dock" });
    }
    // Without documents the delete asks, then takes the addresses and the link record with it.
    account("FREE", "Free", "1", "C1");
    address("FREE", 1, "Dock");
    link("FREE", "C1", 1);
    // The answer is queued before the form runs, because the confirmation comes up inside the call
    // and there is no script to reply to it.
    messages.answer(rt::Button::Yes);
    EXPECT_EQ(form(ui::DeleteRecord, "FREE"), ui::RequestCompleted);
    EXPECT_FALSE(exists("FREE"));
    EXPECT_TRUE(addresses("FREE").isEmpty());
    EXPECT_TRUE(links().isEmpty());
}

// The same pick is made on an insert and on a change. On the insert it fills the account from the
// contact, its address and its numbers; on the change it must not overwrite what the account
// already has.
TEST_F(Accounts, APickedContactFillsANewAccountOnly)
{
    add<kmdata::KM_CONTACT_Record>(kmdata::Access_KM_CONTACT(ctx), [](kmdata::KM_CONTACT_Record &c) {
        c.ID_NO = "C100";
        c.SRC_MODULE = "MCR";
        c.NAME1 = "Jane Roe";
        c.LAST_NAME = "Roe";
        c.SYSTEM3 = "WEST";
        // The address and the communication record below name this value in SOID, and that is how
        // they belong to the contact. If the two differed, the pick would find no street or phone
        // to fill in.
        c.OID = "CONTACT-OID";
    });
    add<kmdata::HV_ADDRESS_Record>(kmdata::Access_HV_ADDRESS(ctx), [](kmdata::HV_ADDRESS_Record &a) {
        a.OID = "ADDR-OID";
        a.SOID = "CONTACT-OID";
        a.TYPE1 = "BUSINESS";
        a.SRC_MODULE = "MCR";
        a.ADDRESS1 = "1 Main Street";
        a.CITY = "Springfield";
        a.ZIPCODE = "62701";
    });
    add<kmdata::HV_COMM_Record>(kmdata::Access_HV_COMM(ctx), [](kmdata::HV_COMM_Record &m) {
        m.OID = "COMM-OID";
        m.SOID = "CONTACT-OID";
        m.TYPE1 = "COMM";
        m.SRC_MODULE = "MCR";
        m.PHONE1 = "555-1000";
        m.FAX1 = "555-2000";
    });
    // Registers the lookup's script anew for each form, so it is called once before the insert and
    // once before the change. The contact's id stands in column 3 of this lookup.
    const auto pickContact = [this] {
        windows.on("Valid_Contact", [](ui::WindowManager &w) {
            ASSERT_GE(pickRow(lookup(w), 3, latin("C100")), 0);
            EXPECT_TRUE(w.press(latin("Select")));
        });
    };
    pickContact();
    EXPECT_EQ(form(ui::InsertRecord, nullptr,
                  [](ui::WindowManager &w) {
                      // The contact entry is closed while another link kind is chosen, so the kind
                      // is switched before its pick button is pressed.
                      EXPECT_TRUE(w.press(latin("Link1")));
                      EXPECT_TRUE(w.press(latin("PickCONTACT_ID")));
                      EXPECT_EQ(w.fieldText(latin("CONTACT_ID")), latin("C100"));
                      // The contact's id also becomes the account code, and the company name comes
                      // from NAME1, not from LAST_NAME.
                      EXPECT_EQ(w.fieldText(latin("ACC_CODE")), latin("C100"));
                      EXPECT_EQ(w.fieldText(latin("COMPANYNAME")), latin("Jane Roe"));
                      EXPECT_EQ(w.fieldText(latin("AREA")), latin("WEST"));
                      EXPECT_EQ(w.fieldText(latin("ADDRESS1")), latin("1 Main Street"));
                      EXPECT_EQ(w.fieldText(latin("CITY")), latin("Springfield"));
                      EXPECT_EQ(w.fieldText(latin("TELEPHONE")), latin("555-1000"));
                      EXPECT_EQ(w.fieldText(latin("FAX")), latin("555-2000"));
                      // The area is not a known sales area: blank it so that OK does not open its lookup.
                      EXPECT_TRUE(w.setFieldText(latin("AREA"), QString()));
                      EXPECT_TRUE(w.press(latin("OK")));
                  }),
        ui::RequestCompleted);
    EXPECT_EQ(stored("C100").SYSTEM8.str(), latin("C100"));
    // The account, the CRM id and type 1 appear in the row as "C100=C100/1", because the account
    // took the contact's id as its code.
    EXPECT_EQ(links(), QStringList { "C100=C100/1" });

    // On a change the same pick fills the id only.
    account("OLD", "Old name", "0");
    pickContact();
    EXPECT_EQ(form(ui::ChangeRecord, "OLD",
                  [](ui::WindowManager &w) {
                      EXPECT_TRUE(w.press(latin("Link1")));
                      EXPECT_TRUE(w.press(latin("PickCONTACT_ID")));
                      EXPECT_EQ(w.fieldText(latin("CONTACT_ID")), latin("C100"));
                      EXPECT_EQ(w.fieldText(latin("ACC_CODE")), latin("OLD"));
                      EXPECT_EQ(w.fieldText(latin("COMPANYNAME")), latin("Old name"));
                      // The contact does have a street, so an empty entry here proves that the
                      // change left the address alone.
                      EXPECT_EQ(w.fieldText(latin("ADDRESS1")), QString());
                      EXPECT_TRUE(w.press(latin("OK")));
                  }),
        ui::RequestCompleted);
    // The contact's link record moved to the account saved last.
    EXPECT_EQ(links(), QStringList { "OLD=C100/1" });
    // The earlier account has lost its link record but keeps the id in its own field, just as when
    // a company profile is taken over.
    EXPECT_EQ(stored("C100").SYSTEM8.str(), latin("C100"));
}

// Covers two separate rules: the days come from the lookup's selection and not from typing the
// code, and the status and credit entries stay closed on a change until the user holds the rights.
TEST_F(Accounts, ACreditTermPickedSetsTheDaysATypedOneDoesNotAndRightsGuardAChangeOnly)
{
    // Two terms are needed so that the typed one and the picked one differ. Type SCR is the kind
    // the credit-term entry accepts.
    for (const auto &[code, days] : { std::pair { "NET30", 30 }, std::pair { "NET60", 60 } })
        add<kmdata::ACCTRL_Record>(kmdata::Access_ACCTRL(ctx), [&](kmdata::ACCTRL_Record &a) {
            a.OID = QStringLiteral("TERM-") + latin(code);
            a.TYPE1 = "SCR";
            a.CODESTR = code;
            a.SYSTEM1 = std::uint8_t(days);
        });
    account("ACC", "Account");
    // Without rights 20000 to 20002 a change keeps the status, the credit limit and the terms.
    EXPECT_EQ(form(ui::ChangeRecord, "ACC",
                  [](ui::WindowManager &w) {
                      EXPECT_FALSE(w.isEnabled(latin("AccountStatus")));
                      EXPECT_FALSE(w.isEnabled(latin("DATE_CLOSED")));
                      EXPECT_FALSE(w.isEnabled(latin("CREDIT_LIMIT")));
                      EXPECT_FALSE(w.isEnabled(latin("CR_TERM_CODE")));
                      EXPECT_FALSE(w.isEnabled(latin("CREDIT_TERM")));
                      EXPECT_TRUE(w.press(latin("Cancel")));
                  }),
        ui::RequestCancelled);
    // The rights are granted after the first form has closed, so the next form is the one that
    // sees the entries opened.
    for (int right : { 20000, 20001, 20002 })
        grant(clerkOid, right, latin("Yes"), QStringLiteral("Account %1").arg(right));
    // Registered before the account form, because this lookup opens in the middle of that form's
    // script when the pick button is pressed.
    windows.on("Valid_CreditTerm", [](ui::WindowManager &w) {
        ASSERT_GE(pickRow(lookup(w), 0, latin("NET60")), 0);
        EXPECT_TRUE(w.press(latin("Select")));
    });
    EXPECT_EQ(form(ui::ChangeRecord, "ACC",
                  [this](ui::WindowManager &w) {
                      EXPECT_TRUE(w.isEnabled(latin("CREDIT_LIMIT")));
                      EXPECT_TRUE(w.setFieldText(latin("CR_TERM_CODE"), latin("NET30")));
                      // NET30 exists with 30 days, yet typing it leaves the days at 0. Picking
                      // NET60 afterwards sets both the code and 60. The text is trimmed because a
                      // number entry can be padded.
                      EXPECT_EQ(w.fieldText(latin("CREDIT_TERM")).trimmed(), latin("0"));
                      EXPECT_TRUE(w.press(latin("PickCR_TERM_CODE")));
                      EXPECT_EQ(w.fieldText(latin("CR_TERM_CODE")), latin("NET60"));
                      EXPECT_EQ(w.fieldText(latin("CREDIT_TERM")).trimmed(), latin("60"));
                      EXPECT_TRUE(w.press(latin("StatusC")));
                      // 6 is the first value above the range, so OK must be refused with the
                      // limits in the message; 5 is the upper limit itself and must pass.
                      EXPECT_TRUE(w.setFieldText(latin("PRICE_SEL"), latin("6")));
                      EXPECT_TRUE(w.press(latin("OK")));
                      EXPECT_TRUE(w.isOpen());
                      EXPECT_TRUE(messages.last().text.contains(latin("1 .. 5")));
                      EXPECT_TRUE(w.setFieldText(latin("PRICE_SEL"), latin("5")));
                      EXPECT_TRUE(w.press(latin("OK")));
                  }),
        ui::RequestCompleted);
    const kmdata::COMPANY_Record changed = stored("ACC");
    EXPECT_EQ(changed.CR_TERM_CODE.str(), latin("NET60"));
    EXPECT_EQ(changed.CREDIT_TERM, 60);
    // The status button's letter is what reaches SYSTEM1, the field that decides on which tab the
    // account is listed.
    EXPECT_EQ(changed.SYSTEM1.str(), latin("C"));
    EXPECT_EQ(changed.PRICE_SEL, 5);
}

// Each code entry knows the codes of its own table and kind only: a code of another kind opens the
// entry's own lookup, which OK waits for.
TEST_F(Accounts, EachCodeEntryTakesItsOwnKindOfCodeAndOpensItsLookupForAnother)
{
    // These three codes live in the same table and differ in type alone. An entry that looked a
    // code up without its type would wrongly accept K2 as a collection code.
    for (const auto &[type, code] : { std::pair { "SCC", "K1" }, std::pair { "SCR", "K2" }, std::pair { "TAX", "K3" } })
        add<kmdata::ACCTRL_Record>(kmdata::Access_ACCTRL(ctx), [&](kmdata::ACCTRL_Record &a) {
            a.OID = QStringLiteral("CTRL-") + latin(code);
            a.TYPE1 = type;
            a.CODESTR = code;
        });
    add<kmdata::PERSON_Record>(kmdata::Access_PERSON(ctx), [](kmdata::PERSON_Record &p) { p.ID_NO = "S1"; });
    add<kmdata::DB_AREA_Record>(kmdata::Access_DB_AREA(ctx), [](kmdata::DB_AREA_Record &a) { a.AREA = "A1"; });
    add<kmdata::GROUP_Record>(kmdata::Access_GROUP(ctx), [](kmdata::GROUP_Record &g) {
        g.TYPE = "E";
        g.GROUP = "T1";
    });
    add<kmdata::CURRENCY_Record>(kmdata::Access_CURRENCY(ctx), [](kmdata::CURRENCY_Record &c) { c.CURRENCY = "XTS"; });
    account("ACC", "Account");
    // Without these rights the credit-term entry is closed on a change, and the script could not
    // type into it.
    for (int right : { 20000, 20001, 20002 })
        grant(clerkOid, right, latin("Yes"), QStringLiteral("Account %1").arg(right));
    // Each entry, its own code and a code of another kind that it must not take.
    const std::tuple<const char *, const char *, const char *> entries[] = { { "SALESMAN", "S1", "A1" },
        { "AREA", "A1", "S1" }, { "COLL_CODE", "K1", "K2" }, { "CR_TERM_CODE", "K2", "K3" },
        { "TAXCODE", "K3", "K1" }, { "COM_TYPE", "T1", "K1" }, { "CURRENCY", "XTS", "T1" } };
    // Collects the name of each lookup that opens, so that the names can be compared once the form
    // has closed.
    QStringList lookups;
    EXPECT_EQ(form(ui::ChangeRecord, "ACC",
                  [&](ui::WindowManager &w) {
                      // Valid codes go in everywhere first. In the loop below just one entry is
                      // wrong at a time, so a lookup that opens belongs to that entry.
                      for (const auto &[field, own, other] : entries)
                          EXPECT_TRUE(w.setFieldText(latin(field), latin(own)));
                      for (const auto &[field, own, other] : entries) {
                          EXPECT_TRUE(w.setFieldText(latin(field), latin(other)));
                          const qsizetype before = windows.opened().size();
                          // The lookup differs from entry to entry, so its script is registered
                          // without a particular window name. It answers with a cancel, so no code
                          // is chosen and the account form has to stay open.
                          windows.on(QString(), [](ui::WindowManager &lookup) { lookup.post(ui::RequestCancelled); });
                          EXPECT_TRUE(w.press(latin("OK")));
                          EXPECT_TRUE(w.isOpen()) << field;
                          // Exactly one window more than before: the wrong entry's lookup and no
                          // second one. The ASSERT also guards the read of the last opened name.
                          ASSERT_EQ(windows.opened().size(), before + 1) << field;
                          lookups << windows.opened().last();
                          // Puts the valid code back before the next entry is tried; otherwise the
                          // following OK would stop at this one again.
                          EXPECT_TRUE(w.setFieldText(latin(field), latin(own)));
                      }
                      const qsizetype before = windows.opened().size();
                      EXPECT_TRUE(w.press(latin("OK")));
                      // With seven valid codes OK must open no lookup, which shows that the
                      // earlier ones came from the wrong codes.
                      EXPECT_EQ(windows.opened().size(), before);
                  }),
        ui::RequestCompleted);
    lookups.removeDuplicates();
    // Seven entries must give seven different names after duplicates are removed. The three
    // entries that share a table therefore still have a lookup each.
    EXPECT_EQ(lookups.size(), 7) << lookups.join(u' ').toStdString();
    const kmdata::COMPANY_Record saved = stored("ACC");
    EXPECT_EQ(saved.SALESMAN.str(), latin("S1"));
    EXPECT_EQ(saved.COM_TYPE.str(), latin("T1"));
    EXPECT_EQ(saved.TAXCODE.str(), latin("K3"));
}

// While the account is new, its addresses are held by the form. Cancelling drops them, and OK
// stores them under the code the account has at that moment.
TEST_F(Accounts, AddressesOfANewAccountAreWrittenUnderItsFinalCodeAtOkAndNotAtAllOnCancel)
{
    // Cancelled: the two addresses entered are not stored anywhere.
    addressForm("Dock A", "Rivertown", "111");
    addressForm("Dock B");
    EXPECT_EQ(form(ui::InsertRecord, nullptr,
                  [this](ui::WindowManager &w) {
                      EXPECT_TRUE(w.setFieldText(latin("ACC_CODE"), latin("TMP")));
                      shippingTab(w);
                      EXPECT_TRUE(w.press(latin("ShipInsert")));
                      EXPECT_TRUE(w.press(latin("ShipInsert")));
                      auto *list = w.window()->findChild<QTreeWidget *>(latin("Addresses"));
                      ASSERT_NE(list, nullptr);
                      // The numbers 1 and 2 are already given in the list although nothing has
                      // been stored yet.
                      EXPECT_EQ(listed(list), (QStringList { "1:Dock A", "2:Dock B" }));
                      EXPECT_TRUE(w.press(latin("Cancel")));
                  }),
        ui::RequestCancelled);
    EXPECT_FALSE(exists("TMP"));
    EXPECT_TRUE(addresses("TMP").isEmpty());

    // The scripts above were used up by the cancelled form, so the second form needs two of its
    // own.
    addressForm("Dock A", "Rivertown", "111");
    addressForm("Dock B");
    EXPECT_EQ(form(ui::InsertRecord, nullptr,
                  [](ui::WindowManager &w) {
                      EXPECT_TRUE(w.setFieldText(latin("ACC_CODE"), latin("TMP")));
                      shippingTab(w);
                      EXPECT_TRUE(w.press(latin("ShipInsert")));
                      EXPECT_TRUE(w.press(latin("ShipInsert")));
                      // Goes back to the first tab, where the code and link entries are, and
                      // changes the code after the addresses were entered under TMP.
                      shippingTab(w, 0);
                      EXPECT_TRUE(w.setFieldText(latin("ACC_CODE"), latin("FINAL")));
                      EXPECT_TRUE(w.press(latin("Link0")));
                      EXPECT_TRUE(w.press(latin("OK")));
                  }),
        ui::RequestCompleted);
    EXPECT_TRUE(addresses("TMP").isEmpty());
    EXPECT_EQ(addresses("FINAL"), (QStringList { "1:Dock A", "2:Dock B" }));
    const kmdata::COM_DO_Record first = accountAddresses(ctx, latin("FINAL")).front();
    // With no state the city line ends after the city; the blanks up to column 20 do not appear in
    // the value read back.
    EXPECT_EQ(first.SHIP_ADDR4.str(), latin("Rivertown"));
    // The blank country still takes its 3 columns, so "111" starts in the fourth.
    EXPECT_EQ(first.SHIP_ADDR5.str(), latin("   111"));
}

// For a stored account an address is written as soon as its own form is accepted, unlike the held
// addresses of a new account. Its number is the account's highest plus one.
TEST_F(Accounts, AStoredAccountsNextAddressIsOneAboveItsHighestInFixedColumns)
{
    account("ACC", "Account");
    address("ACC", 1, "One");
    address("ACC", 2, "Two");
    // The gap at 3 and 4 must not be filled: the highest number is 5, so the next is 6. The 9 of
    // the other account below must not count, or the result would be 10.
    address("ACC", 5, "Five");
    address("ZZZ", 9, "Other account");
    windows.on("UpdateDO_Addr1", [](ui::WindowManager &w) {
        EXPECT_EQ(w.fieldText(latin("NUM")).trimmed(), latin("6"));
        EXPECT_TRUE(w.setFieldText(latin("SHIP_ADDR1"), latin("Six")));
        // This city is longer than its 20 columns, to show that it is cut and does not push the
        // state along.
        EXPECT_TRUE(w.setFieldText(latin("CITY"), latin("A city name longer than twenty")));
        EXPECT_TRUE(w.setFieldText(latin("STATE"), latin("Ohio")));
        EXPECT_TRUE(w.setFieldText(latin("POSTCODE"), latin("44101")));
        EXPECT_TRUE(w.press(latin("OK")));
    });
    EXPECT_EQ(form(ui::ChangeRecord, "ACC",
                  [](ui::WindowManager &w) {
                      EXPECT_TRUE(w.press(latin("Link0")));
                      shippingTab(w);
                      EXPECT_TRUE(w.press(latin("ShipInsert")));
                      auto *list = w.window()->findChild<QTreeWidget *>(latin("Addresses"));
                      ASSERT_NE(list, nullptr);
                      // Three stored addresses and the new one.
                      EXPECT_EQ(list->topLevelItemCount(), 4);
                      // Cancelling the account keeps the address: it was stored with its own form.
                      EXPECT_TRUE(w.press(latin("Cancel")));
                  }),
        ui::RequestCancelled);
    EXPECT_EQ(addresses("ACC"), (QStringList { "1:One", "2:Two", "5:Five", "6:Six" }));
    const kmdata::COM_DO_Record six = accountAddresses(ctx, latin("ACC"), 6).front();
    // The first 20 characters, "A city name longer t", are kept and "Ohio" follows at once with no
    // blank between them.
    EXPECT_EQ(six.SHIP_ADDR4.str(), latin("A city name longer tOhio"));
    EXPECT_EQ(six.SHIP_ADDR5.str(), latin("   44101"));
}

// Runs the reassignment window four times over the same accounts; each run starts from the result
// of the one before.
TEST_F(Accounts, ReassignmentMovesOnlyTheAreasAccountsOfThePresentSalesPersonAndCountsThem)
{
    add<kmdata::DB_AREA_Record>(kmdata::Access_DB_AREA(ctx), [](kmdata::DB_AREA_Record &a) { a.AREA = "NORTH"; });
    for (const char *id : { "ANN", "BOB", "CAT" })
        add<kmdata::PERSON_Record>(kmdata::Access_PERSON(ctx), [&](kmdata::PERSON_Record &p) {
            p.ID_NO = id;
            p.NAME = id;
            p.SYSTEM1 = "S";
        });
    // A1 and A4 match both area NORTH and sales person ANN. A2 differs in the person and A3 in the
    // area, so each condition is tested on its own.
    account("A1", "Alpha", "0", "", "NORTH", "ANN");
    account("A2", "Beta", "0", "", "NORTH", "BOB");
    account("A3", "Gamma", "0", "", "SOUTH", "ANN");
    account("A4", "Delta", "0", "", "NORTH", "ANN", "C");

    // Fills the three entries one at a time and presses OK in between. Each refusal names the next
    // blank entry, which fixes the order of the checks as area, present person, new person.
    const auto run = [this](const char *area, const char *from, const char *to, rt::Button answer) {
        windows.on("CustomerSalesAreaReassignment", [=, this](ui::WindowManager &w) {
            EXPECT_EQ(w.title(), latin("Customers Sales Area Reassignment"));
            EXPECT_TRUE(w.press(latin("OK")));
            EXPECT_EQ(messages.last().text, latin("Sales area is blank."));
            EXPECT_TRUE(w.setFieldText(latin("SALEAREA"), latin(area)));
            EXPECT_TRUE(w.press(latin("OK")));
            EXPECT_EQ(messages.last().text, latin("From current sales person is blank."));
            EXPECT_TRUE(w.setFieldText(latin("FROMUSER"), latin(from)));
            EXPECT_TRUE(w.press(latin("OK")));
            EXPECT_EQ(messages.last().text, latin("To sales person is blank."));
            EXPECT_TRUE(w.setFieldText(latin("NEWUSER"), latin(to)));
            EXPECT_TRUE(w.isOpen());
            // The answer is queued after the refusals, for the confirmation that the last OK
            // brings up.
            messages.answer(answer);
            EXPECT_TRUE(w.press(latin("OK")));
        });
        CustomerSalesAreaReassignment(window);
    };
    run("NORTH", "ANN", "CAT", rt::Button::No);
    // After No the question itself is still the last message, so no result was reported and A1
    // keeps its person.
    EXPECT_EQ(messages.last().text, latin("Confirm to reassign sales area?"));
    EXPECT_EQ(stored("A1").SALESMAN.str(), latin("ANN"));

    run("NORTH", "ANN", "CAT", rt::Button::Yes);
    // The count is 2, for A1 and A4.
    EXPECT_EQ(messages.last().text, latin("Reassignment done.|Record updated = 2"));
    EXPECT_EQ(stored("A1").SALESMAN.str(), latin("CAT"));
    EXPECT_EQ(stored("A2").SALESMAN.str(), latin("BOB"));
    EXPECT_EQ(stored("A3").SALESMAN.str(), latin("ANN"));
    EXPECT_EQ(stored("A4").SALESMAN.str(), latin("CAT")); // any status takes part

    // Moving CAT's accounts to CAT changes nothing visible but still counts 2, so the number tells
    // how many accounts matched, not how many changed.
    run("NORTH", "CAT", "CAT", rt::Button::Yes);
    EXPECT_EQ(messages.last().text, latin("Reassignment done.|Record updated = 2"));
    run("NORTH", "ANN", "BOB", rt::Button::Yes);
    // ANN has no account left in NORTH after the second run; A3 is still hers but lies in SOUTH.
    // An empty match is reported as 0 and is not an error.
    EXPECT_EQ(messages.last().text, latin("Reassignment done.|Record updated = 0"));
}

// Tries a code that is taken, a free code and a missing source. The first and the last must leave
// no trace, and the good copy must not take over the link.
TEST_F(Accounts, ADuplicateCopiesTheAccountAndItsThreeAddressesUnlinkedOrNothingAtAll)
{
    // The source has a status other than the default, an area, a sales person and a link, so the
    // checks can tell copied fields from defaults.
    account("SRC", "Source", "1", "C7", "EAST", "ANN", "B");
    link("SRC", "C7", 1);
    for (int n = 1; n <= 3; ++n)
        address("SRC", n, QStringLiteral("Dock %1").arg(n).toLatin1().constData());
    account("TAKEN", "Taken");

    // Opens the window on SRC whatever source is asked for, because the window fills in its source
    // from the loaded account. The script first checks that value and then types the source under
    // test over it.
    const auto duplicate = [this](const char *source, const char *target) {
        windows.on("DuplicateCompanyProfile", [=](ui::WindowManager &w) {
            EXPECT_EQ(w.title(), latin("Duplicate Customer/Vendor Record"));
            EXPECT_EQ(w.fieldText(latin("REFER1")), latin("SRC"));
            EXPECT_TRUE(w.setFieldText(latin("REFER1"), latin(source)));
            EXPECT_TRUE(w.press(latin("OK")));
            EXPECT_TRUE(w.isOpen()); // no new code yet
            EXPECT_TRUE(w.setFieldText(latin("NEW_ACC"), latin(target)));
            EXPECT_TRUE(w.press(latin("OK")));
        });
        load("SRC");
        DuplicateCompanyProfile(window);
    };
    duplicate("SRC", "TAKEN");
    // The refusal comes from the unique account-code key, whose name appears in the message. The
    // letter case is ignored in the comparison.
    EXPECT_TRUE(messages.last().text.contains(latin("COM:ACC_CODE_KEY"), Qt::CaseInsensitive))
        << messages.last().text.toStdString();
    EXPECT_EQ(stored("TAKEN").COMPANYNAME.str(), latin("Taken"));
    // SRC has three addresses, so an empty list shows that a failed copy leaves none of them under
    // the taken code.
    EXPECT_TRUE(addresses("TAKEN").isEmpty());

    duplicate("SRC", "COPY");
    EXPECT_EQ(messages.last().text, latin("Duplicate done.| Press OK button to continue."));
    const kmdata::COMPANY_Record source = stored("SRC");
    const kmdata::COMPANY_Record copy = stored("COPY");
    EXPECT_EQ(copy.COMPANYNAME.str(), latin("Source"));
    EXPECT_EQ(copy.SYSTEM1.str(), latin("B"));
    EXPECT_EQ(copy.AREA.str(), latin("EAST"));
    EXPECT_EQ(copy.SALESMAN.str(), latin("ANN"));
    // The copy needs a record id of its own; the other fields checked above are equal to the
    // source's.
    EXPECT_NE(copy.OID.str(), source.OID.str());
    // The source is linked to contact C7. The copy starts unlinked, so the contact still leads to
    // one account and the single link row stays with SRC.
    EXPECT_EQ(copy.SYSTEM9.str(), latin("0"));
    EXPECT_TRUE(copy.SYSTEM8.str().isEmpty());
    EXPECT_EQ(addresses("COPY"), (QStringList { "1:Dock 1", "2:Dock 2", "3:Dock 3" }));
    EXPECT_EQ(addresses("SRC"), addresses("COPY"));
    EXPECT_EQ(links(), QStringList { "SRC=C7/1" });

    // A missing source copies nothing and says nothing.
    const int shown = messages.count();
    duplicate("NONE", "COPY2");
    EXPECT_EQ(messages.count(), shown);
    EXPECT_FALSE(exists("COPY2"));
}

// Opens the list without a script, since it stays open while the test works with it. The view
// opened from it also stays open and follows the list's current row.
TEST_F(Accounts, TheListShowsItsTabsAndTheViewFollowsItWithItsAddresses)
{
    // The codes and names sort in opposite orders, A1 Zeta and A2 Alpha, so the code tab and the
    // name tab cannot be mistaken for each other.
    account("A1", "Zeta", "1", "C1");
    account("A2", "Alpha", "2", "ACME");
    account("A3", "Rejected one", "0", "", "", "", "R");
    address("A2", 0, "Hidden zero");
    address("A2", 1, "Dock 1");
    address("A1", 1, "A1 dock");
    ui::WindowContext listContext;
    auto list = makeBrowseCompany(listContext);
    ASSERT_TRUE(list->open());
    EXPECT_EQ(list->title(), latin("Customers / Vendors"));
    auto *tabs = list->window()->findChild<QTabBar *>();
    auto *view = list->window()->findChild<QTableView *>(latin("List"));
    ASSERT_NE(tabs, nullptr);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(tabs->count(), 12);
    const std::pair<const char *, const char *> buttons[]
        = { { "Insert", "&Insert" }, { "Change", "&Change" }, { "Delete", "&Delete" }, { "View", "&View" },
              { "Reassign", "Reassign" }, { "Duplicate", "Duplicate" }, { "Close", "C&lose" }, { "Help", "&Help" } };
    for (const auto &[name, caption] : buttons)
        EXPECT_EQ(list->fieldText(latin(name)), latin(caption)) << name;
    // Reads the codes from the model on each call, so it reflects the tab chosen just before.
    const auto codes = [&] {
        QStringList out;
        for (int r = 0; r < view->model()->rowCount(); ++r)
            out.append(view->model()->index(r, 0).data().toString().trimmed());
        return out;
    };
    // A3 is missing although the first tab is sorted by code, because its status is R and that tab
    // takes status N.
    EXPECT_EQ(codes(), (QStringList { "A1", "A2" }));
    EXPECT_EQ(view->model()->index(0, 5).data().toString().trimmed(), latin("Contact"));
    EXPECT_EQ(view->model()->index(0, 6).data().toString().trimmed(), latin("C1"));
    // Tab number and the rows expected on it. Tab 4 lists A3, the one unlinked account; tab 7
    // lists all three whatever their status; tab 8 is empty, as no account is inactive.
    const std::pair<int, QStringList> expected[] = { { 1, { "A2", "A1" } }, { 4, { "A3" } }, { 5, { "A1" } },
        { 6, { "A2" } }, { 7, { "A1", "A2", "A3" } }, { 11, { "A3" } }, { 8, {} } };
    for (const auto &[tab, rows] : expected) {
        tabs->setCurrentIndex(tab);
        EXPECT_EQ(codes(), rows) << tab;
    }
    tabs->setCurrentIndex(0);

    // The user has no rights yet. Each button must show exactly one refusal, and none may open a
    // window.
    for (const char *button : { "Insert", "Change", "Delete", "View", "Reassign", "Duplicate" }) {
        const int shown = messages.count();
        EXPECT_TRUE(list->press(latin(button)));
        EXPECT_EQ(messages.count(), shown + 1) << button;
        EXPECT_EQ(messages.last().text, noAccessText()) << button;
    }
    EXPECT_TRUE(windows.opened().isEmpty());
    grant(clerkOid, 2544, latin("Yes"), latin("Customers - View"));
    // Row 1 of the first tab is A2, so the view must open on A2 and not on the first row.
    view->setCurrentIndex(view->model()->index(1, 0));
    EXPECT_TRUE(list->press(latin("View")));
    // No script is registered for the view, so it is looked up among the visible top-level widgets
    // by its object name.
    QDialog *shown = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == u"ViewCompany" && w->isVisible())
            shown = qobject_cast<QDialog *>(w);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->windowTitle(), latin("Active View - Customer / Vendor Record"));
    // Reads the entry again at each call, because the same view shows one account after another.
    const auto viewCode = [&] { return shown->findChild<QLineEdit *>(latin("ACC_CODE"))->text(); };
    auto *shipping = shown->findChild<QTreeWidget *>(latin("Addresses"));
    ASSERT_NE(shipping, nullptr);
    EXPECT_EQ(viewCode(), latin("A2"));
    EXPECT_EQ(listed(shipping), QStringList { "1:Dock 1" }); // number 0 is not shown
    view->setCurrentIndex(view->model()->index(0, 0));
    // The view learns of the new row through a posted event. Without processing events here it
    // would still show A2.
    QCoreApplication::processEvents();
    EXPECT_EQ(VIEWCOMPANY_ACC_CODE, latin("A1"));
    EXPECT_EQ(viewCode(), latin("A1"));
    EXPECT_EQ(listed(shipping), QStringList { "1:A1 dock" });
    // The lambda returns nothing, as ASSERT_NE requires. click() acts on the view's own button, so
    // the moves below start from the view.
    const auto click = [&](const char *name) {
        auto *b = shown->findChild<QAbstractButton *>(latin(name));
        ASSERT_NE(b, nullptr);
        b->click();
    };
    click("Next");
    EXPECT_EQ(viewCode(), latin("A2"));
    EXPECT_EQ(listed(shipping), QStringList { "1:Dock 1" });
    // The first Previous goes from A2 back to A1. The second finds nothing before A1, gives the
    // message and leaves A1 on show.
    click("Previous");
    click("Previous");
    EXPECT_EQ(messages.last().text, latin("Top of record."));
    EXPECT_EQ(viewCode(), latin("A1"));
    // An event to a view that has closed does nothing.
    shown->close();
    QCoreApplication::processEvents();
    view->setCurrentIndex(view->model()->index(1, 0));
    QCoreApplication::processEvents();
    // The list still records its current account in the shared variable although no view is there
    // to show it.
    EXPECT_EQ(VIEWCOMPANY_ACC_CODE, latin("A2"));
    list->close();
}

// Checks the three outcomes of Go To: refused without the right, refused without an account, and
// the account form opened on the current row.
TEST_F(Accounts, GoToNeedsACurrentAccountOfTheTypeShown)
{
    ui::WindowContext typeContext;
    auto byType = makeQ_CompanyType(typeContext);
    ASSERT_TRUE(byType->open());
    EXPECT_EQ(byType->title(), latin("Customer/Vendor By Account Type"));
    // The right is checked before the record: the list is empty here, yet the message is the one
    // about access.
    EXPECT_TRUE(byType->press(latin("GoTo")));
    EXPECT_EQ(messages.last().text, noAccessText());
    grant(clerkOid, 7301, latin("Yes"), latin("By type - Go To"));
    EXPECT_TRUE(byType->press(latin("GoTo")));
    EXPECT_EQ(messages.last().text, latin("No customer/vendor record."));
    byType->close();

    // With types and accounts: the list follows the type row, and Go To changes the current account.
    for (const char *type : { "RET", "WHO" })
        add<kmdata::GROUP_Record>(kmdata::Access_GROUP(ctx), [&](kmdata::GROUP_Record &g) {
            g.TYPE = "E";
            g.GROUP = type;
            g.DESC = type;
        });
    account("A1", "Shop one");
    account("A2", "Wholesaler");
    account("A3", "Shop two");
    for (const auto &[code, type] :
        { std::pair { "A1", "RET" }, std::pair { "A2", "WHO" }, std::pair { "A3", "RET" } }) {
        // exists() fetches the account into the ctx buffer, and the two lines below change the
        // type there and update that same row.
        ASSERT_TRUE(exists(code));
        kmdata::COMPANY_RECORD(ctx).COM_TYPE = type;
        ASSERT_TRUE(kmdata::Access_COMPANY(ctx).update().ok());
    }
    // Opens a fresh window in the same context, because the first one was opened and closed before
    // there were any types or accounts.
    auto again = makeQ_CompanyType(typeContext);
    ASSERT_TRUE(again->open());
    auto *types = again->window()->findChild<QTreeWidget *>(latin("Types"));
    auto *list = again->window()->findChild<QTableView *>(latin("List"));
    ASSERT_NE(types, nullptr);
    ASSERT_NE(list, nullptr);
    // In this window the account code is in column 1, not in column 0 as in the customer list.
    const auto codes = [&] {
        QStringList out;
        for (int r = 0; r < list->model()->rowCount(); ++r)
            out.append(list->model()->index(r, 1).data().toString().trimmed());
        return out;
    };
    // The first type, RET, is current when the window opens, so its two shops are listed without a
    // selection.
    EXPECT_EQ(codes(), (QStringList { "A1", "A3" }));
    types->setCurrentItem(types->topLevelItem(1));
    EXPECT_EQ(codes(), QStringList { "A2" });
    // Go To works on the current account, so a row is chosen after the type change has refilled
    // the list.
    list->setCurrentIndex(list->model()->index(0, 0));
    windows.on("UpdateCompany", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), latin("Changing a Customer/Vendor Record"));
        EXPECT_EQ(w.fieldText(latin("ACC_CODE")), latin("A2"));
        EXPECT_TRUE(w.press(latin("Cancel")));
    });
    EXPECT_TRUE(again->press(latin("GoTo")));
    EXPECT_EQ(windows.opened().last(), latin("UpdateCompany"));
    again->close();
}

// Shows which staff records count as sales persons, and how inserting and changing one moves it
// between the tabs.
TEST_F(Accounts, SalesPersonsAreListedByStatusAndOtherStaffNeverShows)
{
    // Inserts a staff record. SYSTEM1 is its kind and SYSTEM2 its status; a blank in either is
    // allowed and tested below.
    const auto person = [this](const char *id, const char *name, const char *kind, const char *status) {
        add<kmdata::PERSON_Record>(kmdata::Access_PERSON(ctx), [&](kmdata::PERSON_Record &p) {
            p.ID_NO = id;
            p.NAME = name;
            p.SYSTEM1 = kind;
            p.SYSTEM2 = status;
        });
    };
    person("S1", "Ann", "S", "A");
    // Blank kind and blank status: the record is still listed, among the active ones. Kind E
    // further down is the one that never shows.
    person("S2", "Bob", "", "");
    person("S3", "Cat", "S", "T");
    person("S4", "Dan", "S", "R");
    person("X1", "Eve", "E", "A");
    person("", "Fay", "S", "A");
    ui::WindowContext listContext;
    auto list = makeBrowsePerson(listContext);
    ASSERT_TRUE(list->open());
    EXPECT_EQ(list->title(), latin("Sales Person"));
    auto &browse = lookup(*list);
    // Fay has no ID and appears on tab 0 but not on tab 1. The other two tabs list the statuses T
    // and R.
    const std::pair<int, QStringList> expected[]
        = { { 0, { "Ann", "Bob", "Fay" } }, { 1, { "Ann", "Bob" } }, { 2, { "Cat" } }, { 3, { "Dan" } } };
    for (const auto &[tab, rows] : expected) {
        browse.browse().selectTab(tab);
        EXPECT_EQ(trimmedColumn(browse, 0), rows) << tab;
    }
    browse.browse().selectTab(0);
    EXPECT_TRUE(list->press(latin("Insert")));
    EXPECT_EQ(messages.last().text, noAccessText());
    EXPECT_TRUE(windows.opened().isEmpty());
    // Insert and Change have a right each, so both are granted before the forms are scripted.
    grant(clerkOid, 2511, latin("Yes"), latin("Sales person - Insert"));
    grant(clerkOid, 2512, latin("Yes"), latin("Sales person - Change"));
    windows.on("UpdatePERSON", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), latin("Adding a Sales Person Record"));
        EXPECT_TRUE(w.setFieldText(latin("ID_NO"), latin("S9")));
        EXPECT_TRUE(w.setFieldText(latin("NAME"), latin("Gus")));
        EXPECT_TRUE(w.press(latin("OK")));
    });
    EXPECT_TRUE(list->press(latin("Insert")));
    // The list is read again right after the form closes, so the new person must already be in it,
    // in name order.
    EXPECT_EQ(trimmedColumn(browse, 0), (QStringList { "Ann", "Bob", "Fay", "Gus" }));
    // A blank status shows as Active and is saved so; Retired moves the person to its tab.
    ASSERT_GE(pickRow(browse, 0, latin("Bob")), 0);
    windows.on("UpdatePERSON", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), latin("Changing a Sales Person Record"));
        auto *active = w.window()->findChild<QAbstractButton *>(latin("StatusA"));
        ASSERT_NE(active, nullptr);
        EXPECT_TRUE(active->isChecked());
        EXPECT_TRUE(w.press(latin("OK")));
    });
    EXPECT_TRUE(list->press(latin("Change")));
    abc::FileManager &persons = kmdata::Access_PERSON(ctx);
    // Returns kind and status joined, so "SA" means kind S with status A, while a lone "A" is a
    // blank kind with status A.
    const auto status = [&](const char *id) {
        persons.clearBuffer();
        kmdata::PERSON_RECORD(ctx).ID_NO = id;
        EXPECT_TRUE(persons.fetch("ID_NO_KEY").ok()) << id;
        return kmdata::PERSON_RECORD(ctx).SYSTEM1.str() + kmdata::PERSON_RECORD(ctx).SYSTEM2.str();
    };
    // Saving filled in Bob's blank status but left his blank kind as it was.
    EXPECT_EQ(status("S2"), latin("A"));
    EXPECT_EQ(status("S9"), latin("SA"));
    ASSERT_GE(pickRow(browse, 0, latin("Ann")), 0);
    windows.on("UpdatePERSON", [](ui::WindowManager &w) {
        EXPECT_TRUE(w.press(latin("StatusR")));
        EXPECT_TRUE(w.press(latin("OK")));
    });
    EXPECT_TRUE(list->press(latin("Change")));
    EXPECT_EQ(status("S1"), latin("SR"));
    // With status R the person leaves the first tab at once and is found on tab 3, beside Dan.
    EXPECT_EQ(trimmedColumn(browse, 0), (QStringList { "Bob", "Fay", "Gus" }));
    browse.browse().selectTab(3);
    EXPECT_EQ(trimmedColumn(browse, 0), (QStringList { "Ann", "Dan" }));
    list->close();
}

// Checks the windows reached from outside this library's own lists: the view opened from an
// account lookup, and the three lists opened by command number.
TEST_F(Accounts, TheDispatcherOpensTheAccountsAndTheSalesPersons)
{
    // An account lookup's View shows its highlighted account on the lookup's own context, and
    // waits for it.
    account("A1", "First");
    account("A2", "Second");
    // The lookup's script registers the view's script just before pressing View. That press
    // returns after the view has closed, so the view counts as opened on the next line.
    windows.on("Valid_Company", [this](ui::WindowManager &w) {
        ASSERT_GE(pickRow(lookup(w), 0, latin("A2")), 0);
        windows.on("ViewCompany", [](ui::WindowManager &v) {
            EXPECT_EQ(v.title(), latin("Active View - Customer / Vendor Record"));
            // It opens wide enough for its title and its four tabs side by side.
            const auto *sheet = v.window()->findChild<QTabWidget *>(latin("Sheet"));
            ASSERT_NE(sheet, nullptr);
            // The width must cover the tab bar's preferred width plus 20 pixels, and the title's
            // text plus 100, so that neither is cut off when the view opens.
            EXPECT_GE(v.window()->width(), sheet->tabBar()->sizeHint().width() + 20);
            EXPECT_GE(v.window()->width(), v.window()->fontMetrics().horizontalAdvance(v.title()) + 100);
            EXPECT_EQ(v.fieldText(latin("ACC_CODE")), latin("A2"));
            EXPECT_TRUE(v.press(latin("Close")));
        });
        EXPECT_TRUE(w.press(latin("View")));
        EXPECT_EQ(windows.opened().last(), latin("ViewCompany"));
        w.press(QString());
    });
    window.GLOBALREQUEST() = ui::SelectRecord;
    Valid_Company(window);
    // The view opened from the lookup leaves its account in the same shared variable the customer
    // list uses.
    EXPECT_EQ(VIEWCOMPANY_ACC_CODE, latin("A2"));

    // Each entry holds a command number, the right that guards it and the object name of the
    // window it opens.
    for (const auto &[command, right, name] : { std::tuple { 5, 2540, "BrowseCompany" },
             std::tuple { 2, 2510, "BrowsePerson" }, std::tuple { 100, 7300, "Q_CompanyType" } }) {
        EXPECT_TRUE(kmtradeCommandBuilt(std::int16_t(command)));
        // The same command is sent twice. The first must be refused for lack of the right, which
        // shows that the right granted afterwards is what opens the window.
        KMTRADE(QString(), QString(), std::int16_t(command));
        EXPECT_EQ(messages.last().text, noAccessText()) << command;
        grant(clerkOid, right, latin("Yes"), latin(name));
        KMTRADE(QString(), QString(), std::int16_t(command));
        // These windows have no script and stay open after the command returns, so a visible
        // widget with the expected name is the proof. TearDown closes them.
        bool opened = false;
        for (QWidget *w : QApplication::topLevelWidgets())
            opened = opened || (w->objectName() == QLatin1String(name) && w->isVisible());
        EXPECT_TRUE(opened) << command;
    }
}

} // namespace
