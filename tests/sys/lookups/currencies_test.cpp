/*
 * Drives the currency lookup through scripted windows and then reads back the two tables behind
 * it. CURRENCY holds the codes, while each rate is a separate SYSDEF record of type "SY4", so a
 * currency can exist without a rate. Every test registers its window handlers before it calls the
 * lookup, because the lookup runs them while its window is open. The helpers walk the tables
 * through the record buffers of ctx, so each one returns plain strings that stay valid when those
 * buffers move on.
 */
#include "tests/sys/lookups/lookupsfixture.h"

#include "data/dictionary/tables/currency.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/kmdata.h"
#include "sys/records.h"
#include "sys/kmsys.h"
#include "sys/lookups/currencies.h"
#include "sys/overwrite.h"

#include <QApplication>
#include <QWidget>

namespace
{

// Without a match the highlight stays where it was, and a following press then acts on that other
// row.
void highlight(kmsys::LookupWindow &w, const QString &code)
{
    for (int r = 0; r < w.browse().rowCount(); ++r)
        if (w.browse().rowTexts(r).value(0).trimmed() == code)
            w.browse().highlight(r);
}

class Currencies : public LookupInstallation
{
protected:
    // Every currency as "CODE=rate", "CODE=-" without a rate record.
    QStringList stored()
    {
        abc::FileManager &file = kmdata::Access_CURRENCY(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &cur = kmdata::CURRENCY_RECORD(ctx);
        // The codes are collected before the first rate is looked up, so nothing currencyRate does
        // to the shared records can disturb the walk.
        QStringList codes;
        file.clearBuffer();
        file.setFrom(file.info().keyIndex("CURRENCY_KEY"));
        while (file.next().ok())
            codes.append(cur.CURRENCY.str());
        QStringList out;
        for (const QString &code : codes) {
            const auto rate = kmsys::currencyRate(ctx, code);
            // "-" keeps a missing rate distinct from a stored one: 83.5 reads "INR=83.5000", no
            // record reads "XAU=-".
            out.append(code + QLatin1Char('=') + (rate ? rate->toString() : QStringLiteral("-")));
        }
        return out;
    }

    // The rate records left in SYSDEF, by code.
    QStringList rateCodes()
    {
        abc::FileManager &file = kmdata::Access_SYSDEF(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &def = kmdata::SYSDEF_RECORD(ctx);
        QStringList out;
        file.clearBuffer();
        // Set after clearBuffer, which would wipe it, and before setFrom, which starts from the
        // buffer's key values.
        def.TYPE1 = "SY4";
        file.setFrom(file.info().keyIndex("PK_TYPE1"), 1);
        // next() would read on into other types, so the loop ends at the first record that is not
        // "SY4".
        while (file.next().ok() && def.TYPE1 == "SY4")
            out.append(def.CODESTR.str());
        return out;
    }

    // An ASSERT in here only leaves this helper; the calling test goes on after a failure.
    void emptyCurrencies()
    {
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(kmdata::Access_CURRENCY(ctx)).ok());
        ASSERT_TRUE(kmdata::Access_CURRENCY(ctx).empty().ok());
        abc::FileManager &file = kmdata::Access_SYSDEF(ctx);
        for (const QString &code : rateCodes()) {
            // Called for its side effect as well: it leaves the SYSDEF buffer on this code's
            // record, the one remove() then deletes.
            ASSERT_TRUE(kmsys::currencyRate(ctx, code));
            ASSERT_TRUE(file.remove().ok());
        }
    }
};

TEST_F(Currencies, AFreshInstallationHasTheBuiltInCurrenciesAtRateOne)
{
    const QStringList rows = stored();
    // The count matters, since the loop below would pass on an empty list.
    EXPECT_EQ(rows.size(), 15);
    for (const QString &row : rows)
        EXPECT_TRUE(row.endsWith(QStringLiteral("=1.0000"))) << qPrintable(row);
}

TEST_F(Currencies, AnEmptyTableIsFilledOnOpeningAndAnyCurrencyKeepsItAsItIs)
{
    emptyCurrencies();
    windows.on("Valid_Currency", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Select a Currency"));
        EXPECT_EQ(trimmedColumn(lookup(w), 0),
            (QStringList { "BT", "EUR", "GBP", "HK$", "IR", "MXP", "NKR", "NT$", "RM", "RMB", "SFR", "SGD", "SYP",
                "USD", "YEN" }));
        EXPECT_EQ(trimmedColumn(lookup(w), 2).value(0), QStringLiteral("1.0000"));
        w.press("Cancel");
    });
    window.GLOBALREQUEST() = ui::SelectRecord;
    Valid_Currency(window);
    EXPECT_EQ(stored().size(), 15);
    EXPECT_EQ(rateCodes().size(), 15);

    // One currency left, without a rate: nothing is added and its rate shows 0.
    emptyCurrencies();
    abc::FileManager &file = kmdata::Access_CURRENCY(ctx);
    auto &cur = kmdata::CURRENCY_RECORD(ctx);
    file.clearBuffer();
    cur.CURRENCY = "XAU";
    // Inserted straight into CURRENCY, past the form, so no "SY4" record is written for XAU.
    ASSERT_TRUE(file.insert().ok());
    windows.on("Valid_Currency", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Currency Code"));
        EXPECT_EQ(trimmedColumn(lookup(w), 2), QStringList { "0.0000" });
        w.press("Close");
    });
    // GLOBALREQUEST is not set again, so the window opens as a plain list, with the other title
    // and Close in place of Cancel.
    Valid_Currency(window);
    // Showing 0.0000 must not store it: the rate is still missing afterwards.
    EXPECT_EQ(stored(), QStringList { "XAU=-" });
}

TEST_F(Currencies, AChangedCodeTakesItsRateAlongAndARateOfZeroIsRefused)
{
    // With this user ID Change opens the form; the last test presses it without the ID and gets
    // the no-access box.
    GV_CSYSTEM.UP.USERID = "KORBEL";
    windows.on("Valid_Currency", [](ui::WindowManager &w) {
        highlight(lookup(w), "IR");
        EXPECT_TRUE(w.press("Change"));
        w.press("Close");
    });
    windows.on("UpdateCurrency", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Changing a Currency Record"));
        EXPECT_EQ(w.fieldText("RATE"), QStringLiteral("1.0000"));
        EXPECT_TRUE(w.setFieldText("RATE", "0"));
        // press() reports that the button worked, not that the record was saved; the window
        // staying open shows the refusal.
        EXPECT_TRUE(w.press("OK"));
        EXPECT_TRUE(w.isOpen());
        EXPECT_TRUE(w.setFieldText("CURRENCY", "INR"));
        EXPECT_TRUE(w.setFieldText("RATE", "83.5"));
        EXPECT_TRUE(w.press("OK"));
        EXPECT_FALSE(w.isOpen());
    });
    Valid_Currency(window);
    EXPECT_EQ(messages.texts(), QStringList { "Exchange rate cannot be zero." });
    const QStringList rows = stored();
    EXPECT_TRUE(rows.contains(QStringLiteral("INR=83.5000")));
    EXPECT_FALSE(rateCodes().contains(QStringLiteral("IR")));
    // Still 15 shows that the rate moved from IR to INR. A copy left under the old code would make
    // 16.
    EXPECT_EQ(rateCodes().size(), 15);
}

TEST_F(Currencies, ARefusedCurrencyLeavesNoRateAndADeleteTakesBoth)
{
    GV_CSYSTEM.UP.USERID = "KORBEL";
    // "usd" is the stored "USD" to the case-blind key: the add is refused and USD keeps rate 1.
    windows.on("Valid_Currency", [](ui::WindowManager &w) {
        EXPECT_TRUE(w.press("Insert"));
        highlight(lookup(w), "SFR");
        EXPECT_TRUE(w.press("Delete"));
        w.press("Close");
    });
    int forms = 0;
    windows.on("UpdateCurrency", [&forms](ui::WindowManager &w) {
        ++forms;
        EXPECT_EQ(w.title(), QStringLiteral("Adding a Currency  Record"));
        EXPECT_EQ(w.fieldText("RATE"), QStringLiteral("1.0000"));
        EXPECT_TRUE(w.setFieldText("CURRENCY", "usd"));
        // Differs from the stored rate on purpose of the check below: a rate written before the
        // add is refused would turn USD into 5.0000.
        EXPECT_TRUE(w.setFieldText("RATE", "5"));
        EXPECT_TRUE(w.press("OK"));
        EXPECT_TRUE(w.isOpen());
        w.press("Cancel");
    });
    // Answers are used in the order the boxes appear: Ok for the refused add, then Yes for
    // deleting SFR.
    messages.answer(rt::Button::Ok).answer(rt::Button::Yes);
    Valid_Currency(window);
    // Only the insert opens the form; the delete does without it.
    EXPECT_EQ(forms, 1);
    const QStringList rows = stored();
    EXPECT_TRUE(rows.contains(QStringLiteral("USD=1.0000")));
    EXPECT_EQ(rows.size(), 14);
    EXPECT_FALSE(rateCodes().contains(QStringLiteral("SFR")));
    EXPECT_EQ(rateCodes().size(), 14);
}

TEST_F(Currencies, TheDispatcherAndTheButtonsAskTheirRights)
{
    KMSYS(QString(), QString(), 5);
    EXPECT_EQ(messages.texts(), QStringList { noAccessText() });
    // Cleared so that the next check sees only the box raised by the Change button.
    messages.clear();
    windows.on("Valid_Currency", [](ui::WindowManager &w) {
        highlight(lookup(w), "EUR");
        EXPECT_TRUE(w.press("Change"));
        w.press("Close");
    });
    Valid_Currency(window);
    EXPECT_EQ(messages.texts(), QStringList { noAccessText() });
    grant(clerkOid, 2570, "Yes", "Currencies");
    KMSYS(QString(), QString(), 5);
    QWidget *opened = nullptr;
    // The window is still open when KMSYS returns, so it is looked up among the application's
    // top-level widgets by its title.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == QLatin1String("Currency Code"))
            opened = w;
    ASSERT_NE(opened, nullptr);
    opened->close();
    // Lets events left over from the close run before the fixture is torn down.
    QApplication::processEvents();
}

} // namespace
