/*
 * Tests the tax code, credit term and commission scale lists, the forms behind them, and the
 * numbered commands that open two of them. Rows are written to and read from the ACCTRL table
 * through ctx, while the lists run on the fixture's window, so a record picked in a list is looked
 * for in that window's buffers and a saved one is fetched back by key. A handler is registered
 * under a procedure's name before the call that opens it, and does its checks and button presses
 * from inside that window. What a handler did is then checked through the response, the collected
 * messages or the stored row.
 */
#include "tests/sys/lookups/lookupsfixture.h"

#include "data/dictionary/tables/a_acctrl.h"
#include "data/dictionary/tables/acctrl.h"
#include "data/kmdata.h"
#include "sys/records.h"
#include "sys/kmsys.h"
#include "sys/lookups/controlcodes.h"
#include "sys/lookups/currencies.h"
#include "sys/lookups/salescodes.h"
#include "sys/overwrite.h"

#include <QApplication>
#include <QWidget>

namespace
{

// Both helpers work in the one ACCTRL buffer of ctx, so each call overwrites what the previous one
// left there.
class SalesCodes : public LookupInstallation
{
protected:
    // The kind is stored as it is in SYSTEM1 and as kind + 5 in SYSTEM9, which gives every row a
    // rate that can be told from its kind: kind 1 has rate 6. It must fit in a byte, because
    // SYSTEM1 is written through a cast to uint8_t.
    void addCode(const QString &type, const QString &code, const QString &desc, int kind = 0)
    {
        abc::FileManager &file = kmdata::Access_ACCTRL(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &rec = kmdata::ACCTRL_RECORD(ctx);
        // Clearing comes before the assignments, so that fields not set here cannot carry over
        // from an earlier record.
        file.clearBuffer();
        rec.OID = GV_CSYSTEM.GETOID(2);
        rec.TYPE1 = type;
        rec.CODESTR = code;
        rec.DESC1 = desc;
        rec.SYSTEM1 = std::uint8_t(kind);
        rec.SYSTEM9 = rt::Decimal(kind + 5);
        ASSERT_TRUE(file.insert().ok());
    }

    // The stored record of a type and code, read by key; false when there is none.
    bool fetch(const QString &type, const QString &code)
    {
        // A record that is found stays in ACCTRL_RECORD(ctx), where the tests read its fields
        // afterwards. The open is checked with EXPECT because ASSERT needs a function that returns
        // void.
        abc::FileManager &file = kmdata::Access_ACCTRL(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &rec = kmdata::ACCTRL_RECORD(ctx);
        file.clearBuffer();
        rec.TYPE1 = type;
        rec.CODESTR = code;
        return file.fetch("PK_TYPE1").ok();
    }
};

// The tax codes go in out of order and beside an SCR row, so the list has to sort by code and keep
// to its own type.
TEST_F(SalesCodes, TaxCodesShowTheirKindAndFillTheQueueByTheirCutCode)
{
    addCode("TAX", "VATX0", "Export", 3);
    addCode("TAX", "VAT20", "Standard", 0);
    addCode("TAX", "GST", "Goods and services", 1);
    addCode("SCR", "AAA", "Not a tax code");
    windows.on("Valid_TaxCode", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Select A Tax Code"));
        EXPECT_EQ(trimmedColumn(lookup(w), 0), (QStringList { "GST", "VAT20", "VATX0" }));
        // The texts follow the code order GST, VAT20, VATX0, thus kinds 1, 0 and 3. Kind 3 has no
        // name of its own and shows a fallback text with its number.
        EXPECT_EQ(trimmedColumn(lookup(w), 1),
            (QStringList { "Consolidated tax", "Single tax rate", "Tax type not define(3)" }));
        EXPECT_TRUE(w.isVisible("Select"));
        EXPECT_TRUE(w.isVisible("Cancel"));
        EXPECT_FALSE(w.isVisible("Close"));
        // Rows count from zero, so row 1 is VAT20, the code expected in the caller's buffer below.
        lookup(w).browse().highlight(1);
        EXPECT_TRUE(w.press("Select"));
    });
    window.GLOBALREQUEST() = ui::SelectRecord;
    Valid_TaxCode(window);
    EXPECT_EQ(window.GLOBALRESPONSE(), ui::RequestCompleted);
    // The choice comes back in the A_ACCTRL buffer that belongs to the calling window, not in the
    // ACCTRL buffer addCode filled.
    EXPECT_EQ(kmdata::A_ACCTRL_RECORD(kmsys::records(window)).CODESTR.str(), QStringLiteral("VAT20"));

    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(kmdata::Access_A_ACCTRL(ctx)).ok());
    TAXQUEUE queue(1);
    CREATETAXQ(ctx, queue);
    // Three entries are the three TAX rows; the SCR row stays out.
    ASSERT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue[0].code, QStringLiteral("GST"));
    EXPECT_EQ(queue[0].kind, 1);
    // GST was added with kind 1, so its rate is 1 + 5 = 6, shown to four decimals.
    EXPECT_EQ(queue[0].rate.toString(4), QStringLiteral("6.0000"));
    // Codes are cut to three characters here: VAT20 and VATX0 both become VAT, yet remain two
    // entries. The description tells that VAT20 comes first.
    EXPECT_EQ(queue[1].code, QStringLiteral("VAT"));
    EXPECT_EQ(queue[1].description, QStringLiteral("Standard"));
    EXPECT_EQ(queue[2].code, QStringLiteral("VAT"));
}

// The code lists and the currency list open at their designed size and keep it; a list of
// another kind stays resizable. The commission list heads each band's end and rate together.
TEST_F(SalesCodes, TheCodeAndCurrencyListsKeepTheirSizeAndTheScaleHeadsItsBands)
{
    // Each case holds the name the window opens under, the call that opens it and whether it may
    // be resized. The name must match the one the handler is registered with, or the handler is
    // not run.
    const std::tuple<const char *, std::function<void()>, bool> cases[] = {
        { "Valid_Currency", [&] { Valid_Currency(window); }, false },
        { "Valid_TaxCode", [&] { Valid_TaxCode(window); }, false },
        { "Valid_CreditTerm", [&] { Valid_CreditTerm(window); }, false },
        { "Valid_CollectionComm", [&] { Valid_CollectionComm(window); }, false },
        { "Valid_KmControlCode", [&] { Valid_KmControlCode(window, QString(), QStringLiteral("MD4")); }, true },
    };
    for (const auto &[procedure, open, sizable] : cases) {
        // Without this flag a window that never opened would pass, since its size check would
        // simply not run.
        bool shown = false;
        // A structured binding cannot be captured as it stands in C++17, so sizable is copied by
        // an init capture. The flag is captured by reference and must outlive the call to open().
        windows.on(procedure, [&, sizable = sizable](ui::WindowManager &w) {
            shown = true;
            EXPECT_EQ(resizable(w), sizable);
        });
        window.GLOBALREQUEST() = ui::SelectRecord;
        open();
        EXPECT_TRUE(shown) << procedure;
    }

    windows.on("Valid_CollectionComm", [](ui::WindowManager &w) {
        // Columns 2 to 9 are four pairs, each pair sharing one heading for a band's end and rate;
        // the fifth band has a single column. The groups below name the same pairs by column, so
        // the second band covers columns 4-5.
        EXPECT_EQ(headers(lookup(w)),
            (QStringList { "Code", "Description", "Days 1\n", "Days 1\n", "Days  2\n", "Days  2\n", "Days  3\n",
                "Days  3\n", "Days 4\n", "Days 4\n", "Days 5" }));
        QWidget *groups = lookup(w).browse().view()->findChild<QWidget *>("ColumnGroups");
        // ASSERT leaves only this handler, which is enough to keep the next line from using a null
        // pointer.
        ASSERT_NE(groups, nullptr);
        EXPECT_EQ(groups->property("groups").toStringList(),
            (QStringList { "Days 1: 2-3", "Days  2: 4-5", "Days  3: 6-7", "Days 4: 8-9" }));
    });
    Valid_CollectionComm(window);
}

TEST_F(SalesCodes, ANewScaleStartsFromTheDefaultBandsAndRefusesADayAboveAByte)
{
    GV_CSYSTEM.UP.USERID = "KORBEL";
    windows.on("Valid_CollectionComm", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Collection Commission"));
        EXPECT_FALSE(w.isVisible("Select"));
        // The form's handler runs within this press, so the columns read next already show the
        // saved row: 45 from SYSTEM1 and 0 from SYSTEM2.
        EXPECT_TRUE(w.press("Insert"));
        EXPECT_EQ(trimmedColumn(lookup(w), 2), QStringList { "45" });
        EXPECT_EQ(trimmedColumn(lookup(w), 4), QStringList { "0" });
        w.press("Close");
    });
    windows.on("UpdateCollectionComm", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Adding a Collection Commission Record"));
        const char *ends[] = { "SYSTEM1", "SYSTEM2", "SYSTEM3", "SYSTEM4" };
        const char *defaults[] = { "30", "60", "90", "120" };
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(w.fieldText(ends[i]).trimmed(), QString::fromLatin1(defaults[i]));
        // A band starts one day after the previous one ends: 30 gives 31, 60 gives 61, 90 gives
        // 91. ABOVE repeats the last end, 120, without adding one.
        EXPECT_EQ(w.fieldText("START2"), QStringLiteral("31"));
        EXPECT_EQ(w.fieldText("START3"), QStringLiteral("61"));
        EXPECT_EQ(w.fieldText("START4"), QStringLiteral("91"));
        EXPECT_EQ(w.fieldText("ABOVE"), QStringLiteral("120"));
        EXPECT_TRUE(w.setFieldText("CODESTR", "STD"));
        EXPECT_TRUE(w.setFieldText("SYSTEM1", "45"));
        EXPECT_EQ(w.fieldText("START2"), QStringLiteral("46"));
        // An end of 0 does not move the next start: START3 stays at 61 and does not become 1.
        EXPECT_TRUE(w.setFieldText("SYSTEM2", "0"));
        EXPECT_EQ(w.fieldText("START3"), QStringLiteral("61"));
        // 256 is one more than a byte holds. The entry is answered with a message and the field
        // goes back to 45, its last accepted value.
        EXPECT_TRUE(w.setFieldText("SYSTEM1", "256"));
        EXPECT_EQ(w.fieldText("SYSTEM1"), QStringLiteral("45"));
        EXPECT_TRUE(w.setFieldText("SYSTEM6", "1.5"));
        EXPECT_TRUE(w.press("OK"));
        EXPECT_FALSE(w.isOpen());
    });
    Valid_CollectionComm(window);
    EXPECT_EQ(messages.texts(), QStringList { "The number of days must be from 0 to 255." });
    ASSERT_TRUE(fetch("SCC", "STD"));
    const auto &rec = kmdata::ACCTRL_RECORD(ctx);
    // The row holds 45 and the 0 as typed, while the two ends nobody touched keep their defaults
    // of 90 and 120.
    EXPECT_EQ(rec.SYSTEM1, 45);
    EXPECT_EQ(rec.SYSTEM2, 0);
    EXPECT_EQ(rec.SYSTEM3, 90);
    EXPECT_EQ(rec.SYSTEM4, 120);
    EXPECT_EQ(rec.SYSTEM6.value().toString(2), QStringLiteral("1.50"));
}

TEST_F(SalesCodes, CreditTermsAreKeptUnderTheirRightsAndUniqueWithinTheirType)
{
    addCode("TAX", "NET30", "A tax code of that name");
    // Pressing the button succeeds even without the right; the refusal shows only in the message
    // checked below.
    windows.on("Valid_CreditTerm", [](ui::WindowManager &w) { EXPECT_TRUE(w.press("Insert")); });
    Valid_CreditTerm(window);
    EXPECT_EQ(messages.texts(), QStringList { noAccessText() });
    messages.clear();

    grant(clerkOid, 2591, "Yes", "Credit terms - Insert");
    // Both passes enter the same code. The first is stored, the second meets the existing key and
    // leaves the form open, so it has to be cancelled.
    for (int i = 0; i < 2; ++i) {
        windows.on("Valid_CreditTerm", [](ui::WindowManager &w) {
            EXPECT_EQ(w.title(), QStringLiteral("Credit Term"));
            EXPECT_TRUE(w.press("Insert"));
            w.press("Close");
        });
        windows.on("UpdateCreditTerm", [i](ui::WindowManager &w) {
            EXPECT_EQ(w.title(), QStringLiteral("Adding a Credit Term Record"));
            EXPECT_TRUE(w.setFieldText("CODESTR", "NET30"));
            EXPECT_TRUE(w.setFieldText("DESC1", "Thirty days"));
            EXPECT_TRUE(w.setFieldText("SYSTEM1", "300"));
            EXPECT_TRUE(w.setFieldText("SYSTEM1", "30"));
            EXPECT_TRUE(w.press("OK"));
            EXPECT_EQ(w.isOpen(), i == 1); // the second is refused by the key
            if (w.isOpen())
                w.press("Cancel");
        });
        Valid_CreditTerm(window);
    }
    EXPECT_EQ(messages.texts().value(0), QStringLiteral("The number of days must be from 0 to 255."));
    // Each pass gives one message for the 300 days, which makes two, and the refused duplicate
    // gives the third.
    EXPECT_EQ(messages.count(), 3);
    ASSERT_TRUE(fetch("SCR", "NET30"));
    // This is read before the next fetch, which replaces the buffer with the TAX row of the same
    // code.
    EXPECT_EQ(kmdata::ACCTRL_RECORD(ctx).SYSTEM1, 30);
    EXPECT_TRUE(fetch("TAX", "NET30"));
}

TEST_F(SalesCodes, TheDispatcherOpensTermsAndScalesUnderTheirRights)
{
    // Commands 13 and 14 are first run without rights, and each must answer with the no-access
    // message.
    KMSYS(QString(), QString(), 13);
    KMSYS(QString(), QString(), 14);
    EXPECT_EQ(messages.texts(), (QStringList { noAccessText(), noAccessText() }));
    grant(clerkOid, 2590, "Yes", "Credit terms");
    grant(clerkOid, 2600, "Yes", "Collection commission");
    for (const auto &[command, title] :
        { std::pair { 13, "Credit Term" }, std::pair { 14, "Collection Commission" } }) {
        KMSYS(QString(), QString(), std::int16_t(command));
        // The opened window is still there after KMSYS returns, so it is looked up by title among
        // the visible top-level widgets instead of through a handler.
        QWidget *opened = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == QLatin1String(title))
                opened = w;
        ASSERT_NE(opened, nullptr) << title;
        opened->close();
        // Pending events are handled before the next command, so that the closing is finished
        // before the next search.
        QApplication::processEvents();
    }
}

} // namespace
