// The product lists, the stock-take sheet and their prompts.
#include "data/checkopen.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/group.h"
#include "data/dictionary/tables/product.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/filemanager.h"
#include "platform/report/run.h"
#include "platform/report/writer.h"
#include "platform/rt/messages.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "reports/kmrpta.h"
#include "reports/kmrpta/products/productlists.h"
#include "reports/kmrpta/sales/salesjournal.h"
#include "tests/reports/listsfixture.h"

#include <QRegularExpression>

#include <functional>

using namespace kmdata;

namespace
{

// Runs the product lists over five small products and checks which are listed, in what order and
// with which headings. SetUp stores the products, two vendors and one group; a test then changes
// the shared choice and groups, and run() builds a report from them and returns its band log. The
// two prompts that produce such choices are driven by scripted windows. A last test compares the
// selling price list with stored pages, so changing the products in SetUp can change that text
// too.
class ProductLists : public ListsInstallation
{
protected:
    void SetUp() override
    {
        ListsInstallation::SetUp();
        for (abc::FileManager *fm : { &Access_PRODUCT(ctx), &Access_GROUP(ctx), &Access_COMPANY(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*fm).ok());
        // The values after the code are status, type, group, sub-group, vendor and description.
        // Each product differs in several of them, so a filter on one field gives a list of its
        // own, and the descriptions sort differently from the codes.
        product("A1", "N", "N", "G1", "S1", "V1", "Zeta");
        product("A2", "", "S", "G2", "", "", "Alpha");
        product("B", "Y", "T", "G1", "S2", "V2", "Mid");
        product("B1", "C", "O", "G2", "S1", "V1", "Beta");
        // Type "X" is none of the four that can be ticked, and "GHOST" has no company record
        // below.
        product("C9", "N", "X", "G1", "", "GHOST", "Omega");
        auto &com = COMPANY_RECORD(ctx);
        for (const char *code : { "V1", "V2" }) {
            Access_COMPANY(ctx).PRIMEFIELDS();
            com.ACC_CODE = code;
            com.COMPANYNAME = QStringLiteral("Vendor ") + QLatin1String(code);
            ASSERT_TRUE(Access_COMPANY(ctx).insert().ok());
        }
        auto &gro = GROUP_RECORD(ctx);
        Access_GROUP(ctx).PRIMEFIELDS();
        gro.TYPE = "P";
        gro.GROUP = "G1";
        gro.DESC = "Group One";
        ASSERT_TRUE(Access_GROUP(ctx).insert().ok());
        // A last code above all the products. It is needed because a blank last code is a real
        // bound here and lists nothing.
        choice.prod2 = "ZZ";
    }

    void product(const char *code, const char *status, const char *type, const char *group, const char *sub,
        const char *vendor, const char *desc)
    {
        auto &pro = PRODUCT_RECORD(ctx);
        Access_PRODUCT(ctx).PRIMEFIELDS();
        pro.PROD_CODE = code;
        pro.SYSTEM2 = status;
        pro.TYPE = type;
        pro.GROUP = group;
        pro.SYSTEM4 = sub;
        pro.VEND_CODE = vendor;
        pro.DESC = desc;
        pro.DESC2 = QStringLiteral("A long description of %1 that wraps across the card.").arg(QLatin1String(code));
        // The prices run 10, 20, 30, 40, 50, so a printed price shows which of the five it came
        // from.
        for (int p = 0; p < 5; ++p)
            pro.PRICE[p] = rt::Decimal(10 * (p + 1));
        pro.COST_LAST = rt::Decimal(7);
        ASSERT_TRUE(Access_PRODUCT(ctx).insert().ok());
    }

    // Builds the report from the current choice and groups, so a test must set both before the
    // call. The log is returned by value and outlives the report.
    report::BandLog run(ProductList list, report::RunResult::Status expected = report::RunResult::Status::Completed)
    {
        const auto report = makeProductList(list, choice, groups);
        report::BandLog log;
        report::Progress progress;
        EXPECT_EQ(report::runReport(*report, progress, &log).status, expected);
        return log;
    }
    QStringList listed(ProductList list)
    {
        return run(list).texts(QStringLiteral("detail"), QStringLiteral("PROD_CODE"));
    }

    ProductChoice choice;
    ProductGroupSelection groups;
};

// The choice's letters are not the stored ones: "P" finds products with status "N", "I" those with
// "Y", and "C" those with "C". The type ticks hide only the four known types, so C9 with type "X"
// is listed even when none is ticked.
TEST_F(ProductLists, StatusTypeAndGroupChoicesFilterInTheirOrder)
{
    const struct {
        const char *what;
        std::function<void(ProductChoice &, ProductGroupSelection &)> set;
        QStringList summary;
    } cases[] = {
        { "everything", [](ProductChoice &, ProductGroupSelection &) {}, { "A1", "A2", "B", "B1", "C9" } },
        { "active: a blank status is not", [](ProductChoice &c, ProductGroupSelection &) { c.status = "P"; },
            { "A1", "C9" } },
        { "inactive", [](ProductChoice &c, ProductGroupSelection &) { c.status = "I"; }, { "B" } },
        { "withheld", [](ProductChoice &c, ProductGroupSelection &) { c.status = "C"; }, { "B1" } },
        { "no type ticked: other types only", [](ProductChoice &c, ProductGroupSelection &) { c.types = { 0, 0, 0, 0 }; },
            { "C9" } },
        { "services only", [](ProductChoice &c, ProductGroupSelection &) { c.types = { 0, 1, 0, 0 }; }, { "A2", "C9" } },
        { "groups selected, none marked", [](ProductChoice &, ProductGroupSelection &g) { g.SELPRDGRP = 1; }, {} },
        { "group G1",
            [](ProductChoice &, ProductGroupSelection &g) {
                // Both parts are needed: the switch turns the group filter on and the queue names
                // the groups. With the switch on and an empty queue nothing is listed, as the case
                // before shows.
                g.SELPRDGRP = 1;
                g.GRPSELECTEDQ = { { "G1", "Group One", 0 } };
            },
            { "A1", "B", "C9" } },
        { "a blank sub-group marked",
            [](ProductChoice &, ProductGroupSelection &g) {
                // A blank entry in the queue is a sub-group like others: it finds A2 and C9, which
                // have none, and does not stand for all.
                g.SELSUBGRP = 1;
                g.SUBGRPSELECTEDQ = { { "", "", 0 } };
            },
            { "A2", "C9" } },
        { "code range on the key", [](ProductChoice &c, ProductGroupSelection &) { c.prod1 = "A2", c.prod2 = "B"; },
            { "A2", "B" } },
    };
    for (const auto &c : cases) {
        // Starts every case from fresh settings, so one case's filter cannot reach the next. This
        // also drops the last code set by the fixture, which is why it is set again.
        choice = ProductChoice();
        choice.prod2 = "ZZ";
        groups = ProductGroupSelection();
        c.set(choice, groups);
        // An empty expectation means that the run itself must end as NoRecords, so it is checked
        // by status and not by an empty list.
        if (c.summary.isEmpty())
            run(ProductList::Summary, report::RunResult::Status::NoRecords);
        else
            EXPECT_EQ(listed(ProductList::Summary), c.summary) << c.what;
    }
}

TEST_F(ProductLists, TheDescriptionListAndTheStockTakeSheetRangeInTheFilter)
{
    // The range is on codes while the order is by description: Alpha, Mid, Zeta give A2, B, A1.
    choice.prod1 = "A";
    choice.prod2 = "B";
    // Description order; "B1" lies beyond "B".
    EXPECT_EQ(listed(ProductList::SummaryByDesc), (QStringList { "A2", "B", "A1" }));
    choice.prod1 = "";
    choice.prod2 = "ZZ";
    choice.status = "P";
    // The stock-take sheet keeps a blank status as active, in group order.
    const report::BandLog log = run(ProductList::StockTake);
    // Group G1 comes first with A1 and C9, then G2 with A2. A2 has a blank status, which the
    // summary list leaves out under the same choice "P".
    EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("PROD_CODE")), (QStringList { "A1", "C9", "A2" }));
    EXPECT_EQ(log.texts(QStringLiteral("group.header"), QStringLiteral("GROUP")), (QStringList { "G1", "G2" }));
    // A blank last code is compared as it stands, so every product lies beyond it.
    choice.prod2 = "";
    run(ProductList::SummaryByDesc, report::RunResult::Status::NoRecords);
}

TEST_F(ProductLists, TheVendorListGroupsByVendorCodeWithinTheVendorRange)
{
    // The first vendor is left blank, and a blank sorts lowest: A2 without a vendor and C9 with
    // "GHOST" come before the products of "V1".
    choice.vendor2 = "V1";
    report::BandLog log = run(ProductList::VendorLastPrice);
    EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("PROD_CODE")), (QStringList { "A2", "C9", "A1", "B1" }));
    // A vendor that is no account heads its products without a name.
    EXPECT_EQ(log.texts(QStringLiteral("vendor.header"), QStringLiteral("VEND_CODE")), (QStringList { "", "GHOST", "V1" }));
    EXPECT_EQ(log.texts(QStringLiteral("vendor.header"), QStringLiteral("COMPANYNAME")), (QStringList { "", "", "Vendor V1" }));
    choice.vendor1 = "V1";
    choice.vendor2 = "V2";
    // Now the blank and "GHOST" fall below the first vendor. B follows B1 because its vendor "V2"
    // comes after "V1".
    log = run(ProductList::VendorLastPrice);
    EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("PROD_CODE")), (QStringList { "A1", "B1", "B" }));
    EXPECT_EQ(log.printed(QStringLiteral("pageHeader"))[0].text(QStringLiteral("RANGE1")), QStringLiteral("V1"));
}

// Within a vendor the codes go by their capitals, compared as stored: "_" after the letters.
TEST_F(ProductLists, TheVendorListOrdersCodesByTheirCapitalsCaseCounting)
{
    // Three more codes for V1 that sort differently with and without regard to case.
    product("AB", "N", "N", "G1", "", "V1", "Ab");
    product("A_1", "N", "N", "G1", "", "V1", "A under 1");
    product("ab2", "N", "N", "G1", "", "V1", "ab 2");
    choice.vendor2 = "V1";
    const report::BandLog log = run(ProductList::VendorLastPrice);
    // In capitals the second characters are "1" (49), "B" (66) and "_" (95), hence A1, AB, ab2,
    // A_1. Compared in small letters, "_" would come before "b" (98) and A_1 would move ahead of
    // AB.
    EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("PROD_CODE")),
        (QStringList { "A2", "C9", "A1", "AB", "ab2", "A_1", "B1" }));
}

TEST_F(ProductLists, TheDetailCardNamesGroupAndVendorOrLeavesThemBlank)
{
    const report::BandLog log = run(ProductList::Detail);
    const std::vector<report::PrintedBand> cards = log.printed(QStringLiteral("detail"));
    // Stops here if a card is missing, since the checks below index up to the fifth.
    ASSERT_EQ(cards.size(), 5u);
    EXPECT_EQ(cards[0].text(QStringLiteral("GROUPDESC")), QStringLiteral("Group One"));
    EXPECT_EQ(cards[0].text(QStringLiteral("COMPANYNAME")), QStringLiteral("Vendor V1"));
    EXPECT_EQ(cards[4].text(QStringLiteral("VEND_CODE")), QStringLiteral("GHOST"));
    // The card before this one belongs to B1 and names "Vendor V1", so a blank here also shows
    // that a failed lookup does not keep the previous name.
    EXPECT_EQ(cards[4].text(QStringLiteral("COMPANYNAME")), QString());
    EXPECT_EQ(cards[0].text(QStringLiteral("PRICE5")).trimmed(), QStringLiteral("50.00"));
    // One separator for each of the five cards.
    EXPECT_EQ(log.count(QStringLiteral("separator")), 5);
}

TEST_F(ProductLists, ThePromptsKeepTheLastRangeAndCheckItInCharacterOrder)
{
    rt::ScriptedMessages messages;
    ui::ScriptedWindows windows;
    ui::WindowContext context;
    // Runs inside GetProduct() while the window is open. It first gives a range that is refused,
    // then mends it and closes the window with OK.
    windows.on(QStringLiteral("GetProduct"), [&](ui::WindowManager &w) {
        EXPECT_EQ(w.window()->windowTitle(), QStringLiteral("Product Summary List"));
        EXPECT_TRUE(w.isVisible(QStringLiteral("G_TYPE_C")));
        EXPECT_FALSE(w.isEnabled(QStringLiteral("BTNPRODGRP")));
        w.press(QStringLiteral("SELPRDGRP_1"));
        EXPECT_TRUE(w.isEnabled(QStringLiteral("BTNPRODGRP")));
        w.press(QStringLiteral("G_TYPE_I"));
        // The types start ticked, so this press takes the third one off, which gives 1, 1, 0, 1
        // below.
        w.press(QStringLiteral("G_OPT_3"));
        w.setFieldText(QStringLiteral("G_PROD1"), QStringLiteral("B"));
        w.setFieldText(QStringLiteral("G_PROD2"), QStringLiteral("A2"));
        w.press(QStringLiteral("OK"));
        // "B" sorts after "A2", so OK must leave the window open, show the message and put the
        // focus back on the first code.
        EXPECT_TRUE(w.isOpen());
        EXPECT_EQ(messages.last().text, QStringLiteral("Ending value lower than starting value."));
        ASSERT_TRUE(w.window()->focusWidget());
        EXPECT_EQ(w.window()->focusWidget()->objectName(), QStringLiteral("G_PROD1"));
        w.setFieldText(QStringLiteral("G_PROD1"), QStringLiteral("A1"));
        w.press(QStringLiteral("OK"));
        EXPECT_FALSE(w.isOpen());
    });
    ProductGroupSelection selection;
    const std::optional<ProductChoice> picked = GetProduct(context, QStringLiteral("Product Summary List"), selection);
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->status, QStringLiteral("I"));
    EXPECT_EQ(picked->types, (std::array<std::int16_t, 4> { 1, 1, 0, 1 }));
    EXPECT_EQ(selection.SELPRDGRP, 1);
    EXPECT_EQ(selection.SELSUBGRP, 0);

    // The next opening shows A1 and A2, the range that was accepted, and not the refused "B".
    windows.on(QStringLiteral("GetProduct"), [&](ui::WindowManager &w) {
        EXPECT_EQ(w.fieldText(QStringLiteral("G_PROD1")), QStringLiteral("A1"));
        EXPECT_EQ(w.fieldText(QStringLiteral("G_PROD2")), QStringLiteral("A2"));
        w.press(QStringLiteral("Cancel"));
    });
    // A new selection, so that its 0 after Cancel shows the prompt wrote nothing into it.
    ProductGroupSelection untouched;
    EXPECT_FALSE(GetProduct(context, QString(), untouched));
    EXPECT_EQ(untouched.SELPRDGRP, 0);

    // The vendor prompt opens on the numbers last confirmed in a journal summary or vendor range.
    setLastIdRange(QStringLiteral("V1"), QString());
    windows.on(QStringLiteral("GetVendor"), [&](ui::WindowManager &w) {
        // The vendor prompt has no status choice, so this control must not exist at all.
        EXPECT_EQ(w.control(QStringLiteral("G_TYPE_C")), nullptr);
        EXPECT_EQ(w.fieldText(QStringLiteral("G_ID_NO1")), QStringLiteral("V1"));
        w.press(QStringLiteral("OK"));
        // A blank end lies before any code.
        EXPECT_TRUE(w.isOpen());
        // Only the end is filled in; the first number stays at the "V1" the window opened with,
        // which makes the range valid.
        w.setFieldText(QStringLiteral("G_ID_NO2"), QStringLiteral("V2"));
        w.press(QStringLiteral("OK"));
        EXPECT_FALSE(w.isOpen());
    });
    const std::optional<ProductChoice> vendor = GetVendor(context, QStringLiteral("0"), QString());
    ASSERT_TRUE(vendor);
    EXPECT_EQ(vendor->vendor1, QStringLiteral("V1"));
    EXPECT_EQ(vendor->vendor2, QStringLiteral("V2"));
}

// Asks only whether each command code has a report behind it and runs none of them.
TEST_F(ProductLists, TheSixMenuItemsAreBuilt)
{
    for (const std::int16_t code : { 300, 301, 302, 303, 306, 307 })
        EXPECT_TRUE(kmrptaCommandBuilt(code)) << code;
}

TEST_F(ProductLists, TheSellingPriceListReadsAsTheGoldenPages)
{
    // Uses the choice as SetUp leaves it, with all five products in range. No band log is passed,
    // because the comparison reads the finished pages.
    const auto report = makeProductList(ProductList::SellingPrice, choice, groups);
    report::Progress progress;
    const report::RunResult result = report::runReport(*report, progress);
    ASSERT_EQ(result.status, report::RunResult::Status::Completed);
    expectGoldenPages(result.pages, "product_selling_price.pdf.txt");
}

} // namespace
