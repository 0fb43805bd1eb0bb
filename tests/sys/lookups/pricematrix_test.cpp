/*
 * Checks the price matrix window: what its labels and buttons show, and what a press hands back.
 * The fixture stores one product with five price levels and installs a loader that supplies the
 * quantity breaks, so the window draws on both. Each test registers what to press before it calls
 * PRICEMATRIX, then looks at the return value and the caller's price.
 */
#include "tests/sys/lookups/lookupsfixture.h"

#include "data/dictionary/tables/product.h"
#include "data/kmdata.h"
#include "sys/lookups/pricematrix.h"

#include <QAbstractButton>
#include <QLabel>

namespace
{

QString text(ui::WindowManager &w, const QString &name)
{
    QWidget *c = w.control(name);
    if (auto *label = qobject_cast<QLabel *>(c))
        return label->text();
    if (auto *button = qobject_cast<QAbstractButton *>(c))
        return button->text();
    return QStringLiteral("<none>");
}

// Fixture with the product WIDGET and its breaks. The loader is installed through a free function
// and would outlast the test, so TearDown takes it out again.
class PriceMatrix : public LookupInstallation
{
protected:
    void SetUp() override
    {
        LookupInstallation::SetUp();
        abc::FileManager &products = kmdata::Access_PRODUCT(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(products).ok());
        auto &pro = kmdata::PRODUCT_RECORD(ctx);
        products.clearBuffer();
        pro.PROD_CODE = "WIDGET";
        // Four decimals are stored: 10.0000, 11.2345, 12.4690, 13.7035 and 14.9380. The second one
        // shows as 11.23, which lets a test tell the stored price from the shown one.
        for (int i = 0; i < 5; ++i)
            pro.PRICE[size_t(i)] = rt::Decimal::fromScaled(100000 + i * 12345, 4);
        pro.COST_LAST = rt::Decimal(7);
        ASSERT_TRUE(products.insert().ok());
        // Tier A breaks at 10; tier B has prices but no break quantity; C and D have no record.
        setPriceBreakLoader([](abc::Context &, const QString &code) {
            PriceBreaks breaks;
            if (code == u"WIDGET") {
                breaks.quantity[0] = rt::Decimal(10);
                for (int level = 0; level < 5; ++level) {
                    // Tier A falls by one with each level: 9, 8, 7, 6 and 5. Tier B is 8.55 at all
                    // five.
                    breaks.price[0][size_t(level)] = rt::Decimal(9 - level);
                    breaks.price[1][size_t(level)] = rt::Decimal::fromScaled(855, 2);
                }
            }
            return breaks;
        });
    }
    void TearDown() override
    {
        setPriceBreakLoader({});
        LookupInstallation::TearDown();
    }
};

// In a button's name the first digit is the level and the second the column: 1 is the product's
// own price, 2 to 5 are tiers A to D. BTNSELLPRICE32 is therefore level 3 of tier A, 9 - 2 = 7.
TEST_F(PriceMatrix, TheButtonsShowTheLevelsAndTiersAndHandBackTheStoredPrice)
{
    windows.on("PriceMatrix", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Price Matrix"));
        EXPECT_EQ(text(w, "STRINGOVER0"), QStringLiteral("Over 0"));
        EXPECT_EQ(text(w, "STRINGOVER1"), QStringLiteral("> 10.00"));
        // A tier without a break quantity has an empty heading, even tier B, whose prices are
        // shown all the same.
        EXPECT_EQ(text(w, "STRINGOVER2"), QString());
        EXPECT_EQ(text(w, "STRINGOVER4"), QString());
        EXPECT_EQ(text(w, "BTNSELLPRICE21"), QStringLiteral("11.23"));
        EXPECT_EQ(text(w, "BTNSELLPRICE32"), QStringLiteral("7.00"));
        EXPECT_EQ(text(w, "BTNSELLPRICE53"), QStringLiteral("8.55"));
        EXPECT_EQ(text(w, "BTNSELLPRICE55"), QStringLiteral("0.00"));
        EXPECT_EQ(text(w, "PRO:COST_LAST"), QStringLiteral("7.00"));
        EXPECT_TRUE(w.press("BTNSELLPRICE21"));
    });
    double price = -1;
    EXPECT_EQ(PRICEMATRIX(window, "WIDGET", price), 0);
    // The press returns the stored 11.2345, not the 11.23 on the button.
    EXPECT_DOUBLE_EQ(price, 11.2345);

    // Level 4 of tier D has no price. Pressing it still counts as a pick: the call returns 0 and
    // the price becomes 0.
    windows.on("PriceMatrix", [](ui::WindowManager &w) { EXPECT_TRUE(w.press("BTNSELLPRICE45")); });
    EXPECT_EQ(PRICEMATRIX(window, "WIDGET", price), 0);
    EXPECT_EQ(price, 0.0);

    // A fresh value shows that Close returns 1 and leaves the caller's price alone.
    price = 3;
    windows.on("PriceMatrix", [](ui::WindowManager &w) { EXPECT_TRUE(w.press("Close")); });
    EXPECT_EQ(PRICEMATRIX(window, "WIDGET", price), 1);
    EXPECT_EQ(price, 3.0);
}

// An unknown code and an empty one each give the message and return 1 with the price unchanged. No
// handler is registered, as no window is expected.
TEST_F(PriceMatrix, AMissingProductShowsNoMatrix)
{
    double price = 3;
    EXPECT_EQ(PRICEMATRIX(window, "NOSUCH", price), 1);
    EXPECT_EQ(PRICEMATRIX(window, "", price), 1);
    EXPECT_EQ(price, 3.0);
    EXPECT_EQ(messages.texts(),
        (QStringList { "No product code or invalid product code.", "No product code or invalid product code." }));
}

} // namespace
