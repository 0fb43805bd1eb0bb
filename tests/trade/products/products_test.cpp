/*
 * Exercises products from the tier rules up to the windows: quantity and visibility rules, the
 * product form, the mass update and the list with its view. The tier tests call the rule functions
 * directly, while the others use a fixture that inserts rows through ctx, runs windows with
 * scripted input and reads the stored rows back. A change or delete needs the product in the
 * window context's buffer before the form is called, and the outcome comes back as the global
 * response. Messages are collected as they are shown, so refusals are compared by text and by
 * count. Several tests are chains in which a step starts from what the previous one stored, so
 * their order matters.
 */
#include "tests/support/decimals.h"
#include "tests/sys/lookups/lookupsfixture.h"

#include "data/dictionary/tables/pro_sub.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stc_bal.h"
#include "data/dictionary/tables/stc_loc.h"
#include "data/dictionary/tables/stc_prc.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/dictionary/tables/stcmprc.h"
#include "data/sysoption.h"
#include "platform/ui/browse.h"
#include "sys/overwrite.h"
#include "sys/records.h"
#include "trade/kmtrade.h"
#include "trade/objects/products.h"
#include "trade/objects/productstock.h"
#include "trade/products/massupdate.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>

namespace
{

using namespace kmtrade;

using testsupport::dec;

// Calls tierQuantityRefusal for tiers 2 and 3, the two that have a neighbour on both sides. An
// empty string means the quantity is accepted; otherwise the text names both neighbours as the
// allowed range.
TEST(ProductTiers, QuantityChecksFollowTheirNeighbours)
{
    struct Case {
        int tier;
        std::array<const char *, 4> q;
        const char *refusal;
    };
    // A quantity of 0 means the tier is not set. With 5, 3, 10 the 3 lies outside 5 to 10 and is
    // refused, but with 5, 3, 0 there is no upper neighbour and the same 3 passes. A 0 between set
    // neighbours, as in 5, 0, 10, is a gap and is refused too. The limits themselves are allowed,
    // as 5, 5, 5 shows.
    const Case cases[] = {
        { 2, { "5", "3", "10", "0" }, "Quantity must be between 5 and 10" },
        { 2, { "5", "3", "0", "0" }, "" },
        { 2, { "5", "0", "10", "0" }, "Quantity must be between 5 and 10" },
        { 2, { "5", "5", "5", "0" }, "" },
        { 2, { "0", "20", "10", "0" }, "" }, // without tier 1 only the gap counts
        { 2, { "0", "0", "2.5", "0" }, "Quantity must be between 0 and 2.5" },
        { 3, { "0", "5", "3", "10" }, "Quantity must be between 5 and 10" },
        { 3, { "1", "5", "0", "10" }, "Quantity must be between 5 and 10" },
        { 3, { "1", "5", "12", "10" }, "Quantity must be between 5 and 10" },
        { 3, { "1", "5", "8", "10" }, "" },
        { 3, { "1", "0", "12", "10" }, "" },
    };
    for (const Case &c : cases) {
        std::array<rt::Decimal, 4> q;
        for (int i = 0; i < 4; ++i)
            q[i] = dec(c.q[i]);
        // The refusal is compared as a whole, so the way the limits are written counts as well:
        // 2.5 must appear as 2.5 and 10 without decimals.
        EXPECT_EQ(tierQuantityRefusal(c.tier, q), QString::fromLatin1(c.refusal))
            << c.tier << c.q[0] << c.q[1] << c.q[2];
    }
}

// Runs applyTierRule on four tiers and checks its three effects together: which quantity entries
// show, which price rows show, and which quantities and prices are reset to zero. The effects
// depend on each other, since clearing one tier also clears the tiers after it.
TEST(ProductTiers, TheShowOrHideRuleRunsItsStepsInOrder)
{
    struct Case {
        const char *name;
        std::array<int, 4> q;
        // Chooses the view's variant of the rule instead of the form's. The last two cases differ
        // in this flag alone and show its effect: with tier 1 at 0 and tier 2 at 10, the form
        // keeps tier 2's quantity entry visible and the view hides it.
        bool view;
        TierRows before;
        std::array<bool, 4> quantity;
        std::array<bool, 4> prices;
        std::array<int, 4> qAfter;
        std::array<bool, 4> pricesKept; // the tier's prices are still set afterwards
    };
    // The default TierRows is the state a window starts from. Starting other cases with everything
    // shown proves that the rule also hides rows, and does not merely leave hidden ones alone.
    const TierRows opened;
    TierRows allShown;
    allShown.quantity = { true, true, true, true };
    allShown.prices = { true, true, true, true };
    // In "tier 2 cleared" the quantities 5, 0, 20, 30 become 5, 0, 0, 0. Tier 2's quantity entry
    // stays visible so that it can be filled again, tiers 3 and 4 disappear, and only tier 1 keeps
    // its prices. Tier 1's quantity entry is visible in all the cases, even with nothing set.
    const Case cases[] = {
        { "all set", { 5, 10, 20, 30 }, false, opened, { true, true, true, true }, { true, true, true, true },
            { 5, 10, 20, 30 }, { true, true, true, true } },
        { "nothing set", { 0, 0, 0, 0 }, false, opened, { true, false, false, false }, { false, false, false, false },
            { 0, 0, 0, 0 }, { false, false, false, false } },
        { "tier 2 cleared", { 5, 0, 20, 30 }, false, allShown, { true, true, false, false },
            { true, false, false, false }, { 5, 0, 0, 0 }, { true, false, false, false } },
        { "tier 3 cleared", { 5, 10, 0, 30 }, false, allShown, { true, true, true, false },
            { true, true, false, false }, { 5, 10, 0, 0 }, { true, true, false, false } },
        // The form keeps tier 2's quantity where it was when tier 1 is cleared; the view hides it.
        { "form, tier 1 cleared", { 0, 10, 0, 0 }, false, allShown, { true, true, true, false },
            { false, true, false, false }, { 0, 10, 0, 0 }, { false, true, false, false } },
        { "view, tier 1 cleared", { 0, 10, 0, 0 }, true, allShown, { true, false, true, false },
            { false, true, false, false }, { 0, 10, 0, 0 }, { false, true, false, false } },
    };
    for (const Case &c : cases) {
        ProductTiers t;
        for (int i = 0; i < 4; ++i) {
            t.quantity[i] = c.q[i];
            // Gives every tier a nonzero price, also those without a quantity, so that a price
            // found at zero afterwards was reset by the rule.
            t.price[i].fill(rt::Decimal(7));
        }
        // The rule changes the rows in place, so it works on a copy and the case table stays as
        // written.
        TierRows rows = c.before;
        applyTierRule(t, rows, c.view);
        EXPECT_EQ(rows.quantity, c.quantity) << c.name;
        EXPECT_EQ(rows.prices, c.prices) << c.name;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(t.quantity[i].toLongLong(), c.qAfter[i]) << c.name << i;
            EXPECT_EQ(!t.price[i][0].isZero(), c.pricesKept[i]) << c.name << i;
        }
    }
}

// Supplies the rows, the scripted form and the read-back helpers for the tests below. The insert
// helpers and read-back functions work on ctx, while load and form work on the window's context,
// which is where UpdateProduct finds its request and its record.
class Products : public LookupInstallation
{
protected:
    void SetUp() override
    {
        LookupInstallation::SetUp();
        KMTRADE_INIT(nullptr, nullptr);
        // These settings are global and decide how prices and quantities are shown and checked.
        // Setting them for each test keeps the expected texts, such as 2.00 for a price,
        // independent of what ran before.
        GV_SYSOPTION.INVGRP.PRICEDECPLACE = 2;
        GV_SYSOPTION.INVGRP.QTYDECPLACE = 0;
    }
    // Closes the dialogs a test leaves open, such as the list opened through the dispatcher,
    // before the base class takes its installation down. topLevelWidgets returns a list of its
    // own, so closing windows does not disturb the loop.
    void TearDown() override
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible())
                d->close();
        // Deferred deletions normally wait for an event loop. Delivering them here destroys
        // windows scheduled for deletion while the things they may still use are there.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        LookupInstallation::TearDown();
    }

    // Opens the file, lets the caller fill an empty record and inserts it. The record type has to
    // be named at the call, because a lambda does not let the compiler deduce it from
    // std::function. A failing ASSERT leaves only this helper: the failure is recorded, but the
    // calling test runs on.
    template <class Record> void add(abc::FileManager &file, const std::function<void(Record &)> &fill)
    {
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        // Without this, fields the caller does not set would keep values from the row last held in
        // the buffer.
        file.clearBuffer();
        fill(file.rec<Record>());
        ASSERT_TRUE(file.insert().ok());
    }

    // Inserts a product with the same amount in price 1 and price 2, leaving the other prices at
    // their cleared value. The mass update tests rely on this pair: one price is changed and the
    // other shows that it was left alone. The status goes to SYSTEM2, which decides the list tabs
    // a product appears on.
    void product(const char *code, const char *desc, const char *group = "", const char *vendor = "",
        const char *status = "N", const char *price = "0")
    {
        add<kmdata::PRODUCT_Record>(kmdata::Access_PRODUCT(ctx), [&](kmdata::PRODUCT_Record &p) {
            p.PROD_CODE = code;
            p.DESC = desc;
            p.GROUP = group;
            p.VEND_CODE = vendor;
            p.SYSTEM2 = status;
            p.PRICE[0] = dec(price);
            p.PRICE[1] = dec(price);
        });
    }

    // Inserts a price row with a fixed price of 4 and the quantity in SYSTEM9. Rows of module KM3
    // with account A, B or C are the product's tiers 1, 2 and 3, so a KM3 row with account C and
    // quantity 20 appears as QTY3 in the form. Rows of KM1 carry a customer-like account instead
    // and have no break quantity here.
    void priceRow(const char *module, const char *acc, const char *code, int quantity = 0)
    {
        add<kmdata::STC_PRC_Record>(kmdata::Access_STC_PRC(ctx), [&](kmdata::STC_PRC_Record &p) {
            p.SRC_MODULE = module;
            p.ACC_CODE = acc;
            p.PROD_CODE = code;
            p.PRICE = 4;
            p.SYSTEM9 = quantity;
        });
    }

    void monthlyRow(const char *code, int month)
    {
        add<kmdata::STCMPRC_Record>(kmdata::Access_STCMPRC(ctx), [&](kmdata::STCMPRC_Record &m) {
            m.PROD_CODE = code;
            m.SRC_MODULE = "AVG";
            // Joins code and month, for example OIDOLD3, so that the months of one product get
            // different identifiers.
            m.OID = QStringLiteral("OID%1%2").arg(QString::fromLatin1(code)).arg(month);
            m.YR = 2026;
            m.MTH = std::int16_t(month);
        });
    }

    // Inserts a subsidiary row whose meaning depends on the module. The PR1 row holds the picture
    // path the form shows; a PR2 row is not the form's and survives a delete of the product.
    void subRow(const char *module, const char *code, const QString &picture)
    {
        add<kmdata::PRO_SUB_Record>(kmdata::Access_PRO_SUB(ctx), [&](kmdata::PRO_SUB_Record &s) {
            s.SRC_MODULE = module;
            s.PROD_CODE = code;
            s.PCX_NAME = picture;
        });
    }

    // Every row naming a product: "table:module/acc" (price rows), "table:module" (others).
    QStringList rowsOf(const char *code)
    {
        // Goes through three files from end to end and keeps the rows whose code matches, so rows
        // left behind under an old code are found too. The texts identify rows but leave out price
        // and quantity: equal lists prove that the same rows exist, not that their amounts are
        // equal.
        QStringList out;
        const QString c = QString::fromLatin1(code);
        abc::FileManager &prices = kmdata::Access_STC_PRC(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(prices).ok());
        auto &stp = prices.rec<kmdata::STC_PRC_Record>();
        prices.set(prices.info().keyIndex("PROD_CODE_KEY"));
        while (prices.next().ok())
            if (stp.PROD_CODE == c)
                out.append(QStringLiteral("STC_PRC:") + stp.SRC_MODULE.str() + u'/' + stp.ACC_CODE.str());
        abc::FileManager &monthly = kmdata::Access_STCMPRC(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(monthly).ok());
        auto &stm = monthly.rec<kmdata::STCMPRC_Record>();
        // A monthly row is written with its month, for example STCMPRC:3, so two months of one
        // product remain two entries.
        monthly.set(monthly.info().keyIndex("PK_PROD_CODE"));
        while (monthly.next().ok())
            if (stm.PROD_CODE == c)
                out.append(QStringLiteral("STCMPRC:") + QString::number(stm.MTH));
        abc::FileManager &subs = kmdata::Access_PRO_SUB(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(subs).ok());
        auto &prs = subs.rec<kmdata::PRO_SUB_Record>();
        subs.set(subs.info().keyIndex("SRC_MODULE_KEY"));
        while (subs.next().ok())
            if (prs.PROD_CODE == c)
                out.append(QStringLiteral("PRO_SUB:") + prs.SRC_MODULE.str() + u'=' + prs.PCX_NAME.str());
        // Sorting makes the result independent of the order in which files and keys were read.
        // Expected lists must be written in that order: PRO_SUB first, then STCMPRC before
        // STC_PRC, because M sorts before the underscore.
        out.sort();
        return out;
    }

    // Looks the code up by key in ctx. The file is not opened here, so a product must have been
    // added before the call, and the buffer is overwritten by the lookup.
    bool productExists(const char *code)
    {
        abc::FileManager &products = kmdata::Access_PRODUCT(ctx);
        products.clearBuffer();
        kmdata::PRODUCT_RECORD(ctx).PROD_CODE = code;
        return products.fetch("PROD_CODE_KEY").ok();
    }

    // Returns a copy of the record, so a test can keep it while later calls reuse the buffer. If
    // the code is not found, the failure is recorded with the code and the buffer is returned as
    // it stands.
    kmdata::PRODUCT_Record stored(const char *code)
    {
        abc::FileManager &products = kmdata::Access_PRODUCT(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(products).ok());
        products.clearBuffer();
        kmdata::PRODUCT_RECORD(ctx).PROD_CODE = code;
        EXPECT_TRUE(products.fetch("PROD_CODE_KEY").ok()) << code;
        return kmdata::PRODUCT_RECORD(ctx);
    }

    // Puts a product into the window context's buffer, as the list does before its form.
    void load(const char *code)
    {
        abc::Context &db = kmsys::records(window);
        // The record is fetched through the window's own context, because the form takes the
        // product to change or delete from there and is not given a code.
        abc::FileManager &products = kmdata::Access_PRODUCT(db);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(products).ok());
        products.clearBuffer();
        kmdata::PRODUCT_RECORD(db).PROD_CODE = code;
        ASSERT_TRUE(products.fetch("PROD_CODE_KEY").ok());
    }

    // Calls UpdateProduct as a caller in the program would and returns its response. A null code,
    // as used for inserts, loads nothing. The script must be registered before the call, since the
    // call returns only after the window is done; this is also why scripts may capture the test's
    // local variables by reference.
    std::int32_t form(std::int32_t request, const char *code, ui::ScriptedWindows::Script script = {})
    {
        if (code)
            load(code);
        // The delete tests pass no script, so nothing is registered for them and only the messages
        // speak for the outcome.
        if (script)
            windows.on("UpdateProduct", std::move(script));
        window.GLOBALREQUEST() = request;
        UpdateProduct(window);
        return window.GLOBALRESPONSE();
    }

    // Inserts one stock line. The insert also moves the product's balance: 4 with the letter O
    // takes SYSTEM7 from 0 to -4, which the test with the open form depends on.
    void stockLine(int tranNo, const char *code, int quantity, const char *letter)
    {
        add<kmdata::STCITEM_Record>(kmdata::Access_STCITEM(ctx), [&](kmdata::STCITEM_Record &l) {
            l.TRAN_NO = tranNo;
            l.NUM = 1;
            l.PROD_CODE = code;
            l.QNTY = quantity;
            l.SYSTEM1 = letter;
        });
    }

    // Writes a plain PNG of the given size and returns its path. The file disappears with the
    // temporary directory, so the directory has to outlive the form that shows the picture.
    QString picture(const QTemporaryDir &dir, const char *name, int w, int h)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::blue);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
};

// The form opens no taller than a 1366x768 screen leaves room for: its OK and Cancel stay in sight.
TEST_F(Products, TheFormOpensWithinSevenHundredPixelsWithOkAndCancelInSight)
{
    // Starts at 0 so that the check after the form fails if the script never ran.
    int height = 0;
    form(ui::InsertRecord, nullptr, [&](ui::WindowManager &w) {
        QDialog *d = w.window();
        height = d->height();
        for (const char *button : { "OK", "Cancel" }) {
            QWidget *b = w.control(QString::fromLatin1(button));
            ASSERT_NE(b, nullptr) << button;
            // The button's corner is translated into the dialog's coordinates first, because a
            // control's own position is relative to its parent. The whole rectangle must lie
            // inside, so a button that is partly cut off fails.
            EXPECT_TRUE(d->rect().contains(QRect(b->mapTo(d, QPoint(0, 0)), b->size()))) << button;
        }
        w.press(QStringLiteral("Cancel"));
    });
    EXPECT_GT(height, 0);
    EXPECT_LE(height, 700);
}

// Tries the delete on a product with a stock line, on one with an opening balance and on one with
// neither. The fourth product has the same dependent rows as the deletable one and shows that the
// delete stays within its own code.
TEST_F(Products, DeleteIsRefusedByStockRowsAndOtherwiseTakesEveryRowOfTheProduct)
{
    for (const char *code : { "LINE", "BAL", "FREE", "OTHER" })
        product(code, "Widget");
    // The stock line carries the code in lower case while the product is LINE, so the refusal has
    // to match codes without regard to case.
    stockLine(1, "line", 3, "O");
    add<kmdata::STC_BAL_Record>(kmdata::Access_STC_BAL(ctx), [](kmdata::STC_BAL_Record &b) {
        b.PROD_CODE = "BAL";
        b.LOCATION = "MAIN";
    });
    for (const char *code : { "FREE", "OTHER" }) {
        priceRow("KM3", "A", code, 10);
        priceRow("KM3", "B", code, 20);
        priceRow("KM1", "CUST1", code);
        monthlyRow(code, 1);
        monthlyRow(code, 2);
        subRow("PR1", code, QStringLiteral("/pictures/p.jpg"));
        subRow("PR2", code, QStringLiteral("kept"));
    }
    const QStringList other = rowsOf("OTHER");

    for (const char *code : { "LINE", "BAL" }) {
        EXPECT_EQ(form(ui::DeleteRecord, code), ui::RequestCancelled) << code;
        EXPECT_EQ(messages.last().text, kNoProductDeletion) << code;
        EXPECT_TRUE(productExists(code)) << code;
    }
    const int asked = messages.count();
    EXPECT_EQ(form(ui::DeleteRecord, "FREE"), ui::RequestCompleted);
    EXPECT_EQ(messages.count(), asked + 1); // the confirmation only
    EXPECT_FALSE(productExists("FREE"));
    // Of the seven rows added for FREE, the three price rows, both monthly rows and the PR1 row
    // go. The PR2 row stays, so the delete takes subsidiary rows by module and not merely by code.
    EXPECT_EQ(rowsOf("FREE"), QStringList { "PRO_SUB:PR2=kept" });
    EXPECT_EQ(rowsOf("OTHER"), other);
    // Two price tiers, one KM1 row, two months and two subsidiary rows make 7. Checking the number
    // keeps the comparison above from passing on two empty lists.
    EXPECT_EQ(other.size(), 7);
}

// Renames a product that has rows in all three dependent files and checks that they follow, then
// gives the new code an opening balance and checks that a second rename is refused with all rows
// in place.
TEST_F(Products, ACodeChangeMovesExactlyTheProductsRowsUnlessStockRowsCarryTheCode)
{
    product("OLD", "Chair", "", "", "N", "10");
    priceRow("KM3", "A", "OLD", 5);
    priceRow("KM3", "B", "OLD", 10);
    priceRow("KM3", "C", "OLD", 20);
    priceRow("KM1", "CUST1", "OLD");
    monthlyRow("OLD", 3);
    subRow("PR1", "OLD", QStringLiteral("/pictures/chair.jpg"));
    product("KEEP", "Stool");
    priceRow("KM3", "A", "KEEP", 2);
    const QStringList keep = rowsOf("KEEP");

    EXPECT_EQ(form(ui::ChangeRecord, "OLD",
                  [](ui::WindowManager &w) {
                      EXPECT_EQ(w.title(), QStringLiteral("Changing a Product Record"));
                      // The tier rows A, B and C with 5, 10 and 20 have been read into the form.
                      // Tier 3 has a quantity, so its prices show, while tier 4 has none and its
                      // prices stay hidden.
                      EXPECT_EQ(w.fieldText("QTY3"), QStringLiteral("20"));
                      EXPECT_TRUE(w.isVisible("TIER3_1"));
                      EXPECT_FALSE(w.isVisible("TIER4_1"));
                      EXPECT_EQ(w.fieldText("PictureFile"), QStringLiteral("/pictures/chair.jpg"));
                      EXPECT_TRUE(w.setFieldText("PROD_CODE", "NEW"));
                      EXPECT_TRUE(w.press("OK"));
                  }),
        ui::RequestCompleted);
    EXPECT_FALSE(productExists("OLD"));
    EXPECT_TRUE(productExists("NEW"));
    EXPECT_TRUE(rowsOf("OLD").isEmpty());
    // Three tiers, one KM1 row, one month and the picture row make six rows, the same six that
    // stood under OLD. The size check at the end of the test counts on this number.
    EXPECT_EQ(rowsOf("NEW"),
        (QStringList { "PRO_SUB:PR1=/pictures/chair.jpg", "STCMPRC:3", "STC_PRC:KM1/CUST1", "STC_PRC:KM3/A",
            "STC_PRC:KM3/B", "STC_PRC:KM3/C" }));
    EXPECT_EQ(rowsOf("KEEP"), keep);

    // An opening balance holds the code as a stock line does.
    add<kmdata::STC_BAL_Record>(kmdata::Access_STC_BAL(ctx), [](kmdata::STC_BAL_Record &b) {
        b.PROD_CODE = "NEW";
        b.LOCATION = "MAIN";
    });
    // The script ends without Cancel and with the form still open after the refusal; the response
    // is then RequestCancelled.
    EXPECT_EQ(form(ui::ChangeRecord, "NEW",
                  [this](ui::WindowManager &w) {
                      EXPECT_TRUE(w.setFieldText("PROD_CODE", "NEWER"));
                      EXPECT_TRUE(w.press("OK"));
                      EXPECT_TRUE(w.isOpen());
                      EXPECT_EQ(messages.last().text, kNoProductCodeChange);
                  }),
        ui::RequestCancelled);
    EXPECT_TRUE(productExists("NEW"));
    EXPECT_EQ(rowsOf("NEW").size(), 6);
}

// Adds a product through the form, first with a code that is taken and then with a free one. One
// script covers defaults, tab order, the showing of tiers and the picture, and the rows read
// afterwards show that the refused attempt changed nothing.
TEST_F(Products, ANewProductTakesItsDefaultsAndADuplicateCodeLeavesTheExistingRows)
{
    // YARD is inserted before MAIN, so the default location MAIN expected below cannot come from
    // insertion order.
    add<kmdata::STC_LOC_Record>(kmdata::Access_STC_LOC(ctx), [](kmdata::STC_LOC_Record &l) { l.LOCATION = "YARD"; });
    add<kmdata::STC_LOC_Record>(kmdata::Access_STC_LOC(ctx), [](kmdata::STC_LOC_Record &l) { l.LOCATION = "MAIN"; });
    product("DUP", "Existing");
    priceRow("KM3", "A", "DUP", 5);
    subRow("PR1", "DUP", QStringLiteral("/pictures/old.jpg"));
    const QStringList existing = rowsOf("DUP");
    QTemporaryDir dir;
    const QString wide = picture(dir, "wide.png", 400, 200);

    EXPECT_EQ(form(ui::InsertRecord, nullptr,
                  [&](ui::WindowManager &w) {
                      EXPECT_EQ(w.title(), QStringLiteral("Adding a Product Record"));
                      // Tab goes down the form as it is laid out, through the long description.
                      const QStringList stops { "DESC", "GROUP", "SYSTEM3", "DESC2", "PictureFile" };
                      QStringList order;
                      QWidget *at = w.window();
                      // The focus chain is a ring, so the walk ends when it returns to the window;
                      // the limit of 1000 ends it if that never happens. Only the five named
                      // entries are collected, each at its first appearance, so other controls may
                      // stand between them.
                      for (int i = 0; i < 1000 && (at = at->nextInFocusChain()) != w.window(); ++i)
                          if (stops.contains(at->objectName()) && !order.contains(at->objectName()))
                              order.append(at->objectName());
                      EXPECT_EQ(order, stops);
                      auto *memo = w.window()->findChild<QPlainTextEdit *>(QStringLiteral("DESC2"));
                      ASSERT_NE(memo, nullptr);
                      // By default a text edit takes Tab as a character. With this set, Tab moves
                      // on to the picture entry.
                      EXPECT_TRUE(memo->tabChangesFocus());
                      // The checkbox reads as 1 in the form, while the stored record holds Y for
                      // the same state, as checked after saving.
                      EXPECT_EQ(w.fieldText("TAXABLE"), QStringLiteral("1"));
                      EXPECT_EQ(w.fieldText("DEF_LOC"), QStringLiteral("MAIN"));
                      EXPECT_FALSE(w.isVisible("QTY2"));
                      // Lower case on purpose: it must collide with the stored DUP.
                      EXPECT_TRUE(w.setFieldText("PROD_CODE", "dup"));
                      EXPECT_TRUE(w.setFieldText("DESC", "Copy"));
                      // A first quantity opens two things at once: tier 1's prices, and the
                      // quantity entry of tier 2, which was hidden a few lines above.
                      EXPECT_TRUE(w.setFieldText("QTY1", "7"));
                      EXPECT_TRUE(w.isVisible("QTY2"));
                      EXPECT_TRUE(w.isVisible("TIER1_1"));
                      EXPECT_TRUE(w.setFieldText("TIER1_1", "3.50"));
                      EXPECT_TRUE(w.setFieldText("PictureFile", wide));
                      // A picture is scaled into its box, proportions kept.
                      auto *box = w.window()->findChild<QLabel *>(QStringLiteral("Picture"));
                      ASSERT_NE(box, nullptr);
                      // The picture is 400 by 200. Fitting the width to 170 scales it by 0.425,
                      // and 200 times 0.425 gives the height of 85.
                      EXPECT_EQ(box->pixmap().size(), QSize(170, 85));
                      EXPECT_TRUE(w.press("OK"));
                      EXPECT_TRUE(w.isOpen()); // the code exists: nothing is written
                      // After the refusal the other entries are still filled, so correcting the
                      // code alone is enough to save.
                      EXPECT_TRUE(w.setFieldText("PROD_CODE", "NEW1"));
                      EXPECT_TRUE(w.press("OK"));
                  }),
        ui::RequestCompleted);
    EXPECT_EQ(rowsOf("DUP"), existing);
    const kmdata::PRODUCT_Record added = stored("NEW1");
    EXPECT_EQ(added.TAXABLE.str(), QStringLiteral("Y"));
    EXPECT_EQ(added.PURC_GLED.str(), QStringLiteral("4010"));
    EXPECT_EQ(added.DEF_LOC.str(), QStringLiteral("MAIN"));
    // Only tier 1 was given a quantity, so a single KM3 row is written and the unset tiers leave
    // none.
    EXPECT_EQ(rowsOf("NEW1"), (QStringList { QStringLiteral("PRO_SUB:PR1=") + wide, "STC_PRC:KM3/A" }));
}

// Covers two things about saving a change: tier quantities are checked again at OK, and the stock
// balance is not overwritten with the value the form read when it opened.
TEST_F(Products, TheFormRefusesTiersOutOfOrderAndKeepsStockMovedWhileItWasOpen)
{
    product("P1", "Lamp");
    EXPECT_EQ(form(ui::ChangeRecord, "P1",
                  [this](ui::WindowManager &w) {
                      EXPECT_TRUE(w.setFieldText("QTY1", "5"));
                      EXPECT_TRUE(w.setFieldText("QTY2", "3"));
                      EXPECT_TRUE(w.setFieldText("QTY3", "10"));
                      // The first 3 was accepted because tier 3 was still 0. Now that tier 3 is
                      // 10, entering the same 3 again is checked against 5 to 10 and refused.
                      EXPECT_TRUE(w.setFieldText("QTY2", "3"));
                      EXPECT_EQ(messages.last().text, QStringLiteral("Quantity must be between 5 and 10"));
                      const int shown = messages.count();
                      EXPECT_TRUE(w.press("OK"));
                      EXPECT_TRUE(w.isOpen());
                      EXPECT_EQ(messages.count(), shown + 1);
                      // Setting tier 3 back to 0 removes the upper neighbour, so 3 after 5 is
                      // acceptable again and OK can succeed. It also hides the entry for tier 4.
                      EXPECT_TRUE(w.setFieldText("QTY3", "0"));
                      EXPECT_FALSE(w.isVisible("QTY4"));
                      EXPECT_TRUE(w.setFieldText("DESC", "Desk lamp"));
                      // Another window saves a stock line meanwhile: 4 out.
                      stockLine(9, "P1", 4, "O");
                      // Confirms that the balance moved in the file while the form still holds the
                      // product as it was before. Writing that older balance back at OK would
                      // return it to 0.
                      EXPECT_EQ(stored("P1").SYSTEM7.value().toLongLong(), -4);
                      EXPECT_TRUE(w.press("OK"));
                  }),
        ui::RequestCompleted);
    const kmdata::PRODUCT_Record p = stored("P1");
    EXPECT_EQ(p.DESC.str(), QStringLiteral("Desk lamp"));
    EXPECT_EQ(p.SYSTEM7.value().toLongLong(), -4);
    // The two tiers with a quantity are stored even though 3 is less than 5. The product had no
    // subsidiary row before; saving adds a PR1 row with an empty picture name.
    EXPECT_EQ(rowsOf("P1"), (QStringList { "PRO_SUB:PR1=", "STC_PRC:KM3/A", "STC_PRC:KM3/B" }));
}

// The minimums and the break quantities are stock quantities: one typed with more decimals than
// the inventory keeps is refused, on leaving the entry and at OK, rather than rounded on its way.
TEST_F(Products, AQuantityWithMoreDecimalsThanQuantitiesKeepIsRefused)
{
    product("P1", "Lamp");
    // The setting is global, so it is kept here and put back once the form has closed.
    const std::uint8_t keptPlaces = GV_SYSOPTION.INVGRP.QTYDECPLACE;
    GV_SYSOPTION.INVGRP.QTYDECPLACE = 1;
    const QString refusal
        = QStringLiteral("The quantity 2.25 has more decimals than the 1 decimal place kept for quantities.");
    EXPECT_EQ(form(ui::ChangeRecord, "P1",
                  [&](ui::WindowManager &w) {
                      for (const char *field : { "MIN_ORDER", "MIN_STOCK", "QTY1" }) {
                          const int before = messages.count();
                          EXPECT_TRUE(w.setFieldText(QString::fromLatin1(field), "2.25"));
                          EXPECT_TRUE(w.press("OK"));
                          EXPECT_TRUE(w.isOpen()) << field;
                          // Two identical messages are expected for each field: one on leaving the
                          // entry and one at OK.
                          EXPECT_EQ(messages.texts().mid(before), QStringList(2, refusal)) << field;
                          EXPECT_EQ(w.fieldText(QString::fromLatin1(field)), QStringLiteral("2.25")) << field;
                          // 2.5 fits the one decimal place. Correcting the field before the next
                          // round leaves one wrong entry at a time, so the two messages belong to
                          // the field under test.
                          EXPECT_TRUE(w.setFieldText(QString::fromLatin1(field), "2.5"));
                      }
                      EXPECT_TRUE(w.press("OK"));
                  }),
        ui::RequestCompleted);
    GV_SYSOPTION.INVGRP.QTYDECPLACE = keptPlaces;
    const kmdata::PRODUCT_Record p = stored("P1");
    EXPECT_EQ(p.MIN_ORDER.value().toString(1), QStringLiteral("2.5"));
    EXPECT_EQ(p.MIN_STOCK.value().toString(1), QStringLiteral("2.5"));
}

// A figure its field cannot hold (nine digits before the point) is refused by name with what the
// field holds, whether its entry is bound or one of the price grid's; what was typed stays and nothing
// is stored, neither 0 nor a cut value.
TEST_F(Products, AFigureItsFieldCannotHoldIsRefusedByNameAndNothingIsStored)
{
    product("P1", "Lamp", "", "", "N", "5");
    // The limits are those of a number with 13 digits, 4 of them decimals, which leaves 9 before
    // the point. The value typed below has 11 digits.
    const QString range = QStringLiteral(" must be in range -999999999.9999 .. 999999999.9999.");
    const struct {
        std::int32_t request;
        const char *entry;
        const char *named;
    } cases[] = {
        { ui::ChangeRecord, "PRICE3", "Price 3" },
        { ui::ChangeRecord, "PRICE1", "Price 1" },
        { ui::InsertRecord, "PRICE3", "Price 3" },
        { ui::ChangeRecord, "COST_LAST", "Last purchased price" },
        { ui::ChangeRecord, "FRCOST_AVE", "Average cost" },
        { ui::InsertRecord, "FRPRICE", "Manufacturing fixed cost" },
    };
    // Changes run on P1 and inserts on a new code BIG, so that both an existing record and a new
    // one are seen to stay free of the refused value.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.entry);
        const QString entry = QString::fromLatin1(c.entry);
        const QString refusal = QStringLiteral("The value of ") + QString::fromLatin1(c.named) + range;
        const int before = messages.count();
        const std::int32_t response
            = form(c.request, c.request == ui::ChangeRecord ? "P1" : nullptr, [&](ui::WindowManager &w) {
                  if (c.request == ui::InsertRecord)
                      EXPECT_TRUE(w.setFieldText("PROD_CODE", "BIG"));
                  EXPECT_TRUE(w.setFieldText(entry, "99999999999"));
                  EXPECT_TRUE(w.press("OK"));
                  EXPECT_TRUE(w.isOpen());
                  ASSERT_GT(messages.count(), before);
                  EXPECT_EQ(messages.last().text, refusal);
                  EXPECT_EQ(w.fieldText(entry), QStringLiteral("99999999999"));
                  // The focus must be back in the refused entry, so the user lands where the
                  // correction is needed.
                  EXPECT_EQ(w.window()->focusWidget(), w.control(entry));
                  EXPECT_TRUE(w.press("Cancel"));
              });
        EXPECT_EQ(response, ui::RequestCancelled);
        EXPECT_FALSE(productExists("BIG"));
        const kmdata::PRODUCT_Record p = stored("P1");
        // Price 1 still has its 5, and price 3 and the last cost are still zero. P1 is checked
        // after the insert cases too, where it should not be involved at all.
        EXPECT_EQ(p.PRICE[0].value(), dec("5"));
        EXPECT_EQ(p.PRICE[2].value(), dec("0"));
        EXPECT_TRUE(p.COST_LAST.isZero());
    }
}

// Prices stored with more places than the grid shows keep them through a change that leaves them
// alone; a price typed anew is stored as typed.
TEST_F(Products, PricesKeepThePlacesTheGridDoesNotShowUnlessTypedAnew)
{
    product("P1", "Lamp");
    add<kmdata::PRODUCT_Record>(kmdata::Access_PRODUCT(ctx), [](kmdata::PRODUCT_Record &p) {
        p.PROD_CODE = "P2";
        p.DESC = "Shade";
        // Both prices have more than the two places shown. Price 1 is left alone in the form and
        // price 2 is typed, which gives one example of each rule.
        p.PRICE[0] = dec("2.0005");
        p.PRICE[1] = dec("3.1234");
    });
    add<kmdata::STC_PRC_Record>(kmdata::Access_STC_PRC(ctx), [](kmdata::STC_PRC_Record &t) {
        t.SRC_MODULE = "KM3";
        t.ACC_CODE = "A";
        t.PROD_CODE = "P2";
        t.PRICE = dec("1.9999");
        t.SYSTEM9 = 10;
    });
    EXPECT_EQ(form(ui::ChangeRecord, "P2",
                  [&](ui::WindowManager &w) {
                      // 2.0005 and the tier's 1.9999 both read 2.00 at two places. Storing the
                      // shown text back would therefore change either of them.
                      EXPECT_EQ(w.fieldText("PRICE1"), QStringLiteral("2.00"));
                      EXPECT_EQ(w.fieldText("TIER1_1"), QStringLiteral("2.00"));
                      // 3.12 is also how 3.1234 reads at two places, so even typing the same
                      // digits counts as a new price and is stored as 3.1200.
                      EXPECT_TRUE(w.setFieldText("PRICE2", "3.12"));
                      EXPECT_TRUE(w.press("OK"));
                  }),
        ui::RequestCompleted);
    const kmdata::PRODUCT_Record p = stored("P2");
    EXPECT_EQ(p.PRICE[0].value().toString(), QStringLiteral("2.0005"));
    EXPECT_EQ(p.PRICE[1].value().toString(), QStringLiteral("3.1200"));
    // A code change writes the tiers again under the new code, with their places.
    EXPECT_EQ(form(ui::ChangeRecord, "P2",
                  [&](ui::WindowManager &w) {
                      EXPECT_TRUE(w.setFieldText("PROD_CODE", "P3"));
                      EXPECT_TRUE(w.press("OK"));
                  }),
        ui::RequestCompleted);
    EXPECT_EQ(stored("P3").PRICE[0].value().toString(), QStringLiteral("2.0005"));
    // Reads the tiers back through the stock object, since the row list does not show prices. INIT
    // comes before loading and KILL ends the use; a result of 0 from LOADPRICEBREAKS means it
    // succeeded.
    CPRODUCTSTOCK stock(ctx);
    stock.INIT();
    ASSERT_EQ(stock.LOADPRICEBREAKS(QStringLiteral("P3")), 0);
    EXPECT_EQ(stock.SELLPRICEBREAK[0][0].value().toString(), QStringLiteral("1.9999"));
    stock.KILL();
}

// Runs a chain of mass updates over the same five products. Expected prices build on the case
// before: A1 goes from 12.3456 to 13.58, 13.6, 14.6, 29.2 and 24.2. Inserting or moving a case
// therefore changes the figures of those after it.
TEST_F(Products, MassUpdateChangesEachSelectedProductOnce)
{
    product("A1", "a", "G1", "V1", "N", "12.3456");
    product("A2", "b", "G1", "V2", "Y", "10");
    product("A3", "c", "G2", "V1", "N", "10");
    product("B1", "d", "g1", "V1", "C", "1");
    product("C1", "e", "G3", "V2", "N", "10");

    struct Case {
        const char *name;
        std::function<void(MassUpdate &)> set;
        int updated;
        int kept;
        std::vector<std::pair<const char *, const char *>> prices; // price 1 after
        std::vector<std::pair<const char *, const char *>> groups; // group after
    };
    // SELPROD chooses the range: by default product codes, 1 for groups, 2 for vendors. SELLPRICE
    // chooses the operation, and its operand sits in NEWPRICE one index lower: 1 raises by a
    // percentage, 3 adds an amount, 4 subtracts one, and unset leaves the price to rounding alone.
    // For A1 the first case gives 12.3456 times 1.1, or 13.58016, stored as 13.58.
    const Case cases[] = {
        { "10 % of a range, rounded to two places",
            [](MassUpdate &m) {
                m.PROD1 = "A1";
                m.PROD2 = "A2";
                m.SELLPRICE = 1;
                m.NEWPRICE[0] = 10;
            },
            2, 0, { { "A1", "13.58" }, { "A2", "11" }, { "A3", "10" } }, {} },
        { "no update still rounds and counts nothing",
            [](MassUpdate &m) {
                m.PROD1 = "A1";
                m.PROD2 = "A1";
                m.priceDecimals = 1;
            },
            0, 0, { { "A1", "13.6" } }, {} },
        { "a reversed range touches nothing",
            [](MassUpdate &m) {
                m.PROD1 = "B1";
                m.PROD2 = "A1";
                m.SELLPRICE = 3;
                m.NEWPRICE[2] = 1;
            },
            0, 0, { { "A1", "13.6" }, { "B1", "1" } }, {} },
        { "exact group match, the rest of the range priced",
            [](MassUpdate &m) {
                // The range and the replacement compare groups differently. B1 has group g1: it
                // falls within G1 to G2 and its price goes from 1 to 2, but it is not equal to G1
                // and so keeps its group.
                m.SELPROD = 1;
                m.PRODGRP1 = "G1";
                m.PRODGRP2 = "G2";
                m.SELPRODGRP = true;
                m.PRODGRPOLD = "G1";
                m.PRODGRPNEW = "G2";
                m.SELLPRICE = 3;
                m.NEWPRICE[2] = 1;
            },
            4, 0, { { "A1", "14.6" }, { "A2", "12" }, { "A3", "11" }, { "B1", "2" }, { "C1", "10" } },
            { { "A1", "G2" }, { "A2", "G2" }, { "B1", "g1" }, { "C1", "G3" } } },
        { "a group replaced into the range is priced once",
            [](MassUpdate &m) {
                // Products moved from G2 to G3 are still inside the range being worked through.
                // Met a second time, A1 would be doubled from 29.2 to 58.4.
                m.SELPROD = 1;
                m.PRODGRP1 = "G2";
                m.PRODGRP2 = "G3";
                m.SELPRODGRP = true;
                m.PRODGRPOLD = "G2";
                m.PRODGRPNEW = "G3";
                m.SELLPRICE = 1;
                m.NEWPRICE[0] = 100;
            },
            4, 0, { { "A1", "29.2" }, { "A2", "24" }, { "A3", "22" }, { "C1", "20" } },
            { { "A1", "G3" }, { "C1", "G3" } } },
        { "a price that would fall below zero is kept",
            [](MassUpdate &m) {
                // B1 costs 2, and taking off 5 would give -3, so it keeps its price and counts as
                // kept. A1 and A3 are the two updated ones; C1 belongs to vendor V2 and is not
                // selected.
                m.SELPROD = 2;
                m.VENDOR1 = "V1";
                m.SELLPRICE = 4;
                m.NEWPRICE[3] = 5;
            },
            2, 1, { { "A1", "24.2" }, { "A3", "17" }, { "B1", "2" }, { "C1", "20" } }, {} },
    };
    for (const Case &c : cases) {
        MassUpdate m;
        // Set before the case's own settings, so that a case can replace it, as the one with a
        // single decimal place does.
        m.priceDecimals = 2;
        c.set(m);
        const MassUpdateResult r = runMassUpdate(ctx, m);
        EXPECT_EQ(r.error, 0) << c.name;
        EXPECT_EQ(r.updated, c.updated) << c.name;
        EXPECT_EQ(r.kept, c.kept) << c.name;
        for (const auto &[code, price] : c.prices)
            EXPECT_EQ(plainNumber(stored(code).PRICE[0].value()), QString::fromLatin1(price)) << c.name << code;
        for (const auto &[code, group] : c.groups)
            EXPECT_EQ(stored(code).GROUP.str(), QString::fromLatin1(group)) << c.name << code;
    }
    // The other prices are not touched.
    EXPECT_EQ(plainNumber(stored("A1").PRICE[1].value()), QStringLiteral("12.3456"));

    // Cancel part-way: every product stays as it was.
    MassUpdate m;
    // Vendor V2 has A2 and C1, hence the total of 2. An amount of 100 is added, so any change that
    // was kept would be plain to see against A2's 24.
    m.SELPROD = 2;
    m.VENDOR1 = "V2";
    m.SELLPRICE = 3;
    m.NEWPRICE[2] = 100;
    int seen = 0;
    const MassUpdateResult r = runMassUpdate(ctx, m, [&](int done, int total, const QString &text) {
        EXPECT_EQ(total, 2);
        if (done == 0) {
            EXPECT_EQ(text, QStringLiteral("Process: A2 G3"));
        }
        // Returns true on the first call and false on the second, so the run is stopped after it
        // has got under way and not before its first product.
        return ++seen < 2;
    });
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(plainNumber(stored("A2").PRICE[0].value()), QStringLiteral("24"));
    EXPECT_EQ(
        massUpdateDoneText(MassUpdateResult { 3, 0, false, 0 }), QStringLiteral("Mass update done. Record updated= 3"));
}

// Compares two ways to the same price: massUpdatePrice applied to a list in memory, and
// runMassUpdate applied to the stored products. Both start from the same prices and must agree
// after each of ten runs, in the prices as well as in the counts.
TEST_F(Products, MassUpdatePricesAsTheRecordWould)
{
    // Prices with every place used, halves at each rounding, negatives stored already, and one at the
    // field's width that a raise would overflow; each run goes on from the last one's prices.
    const char *const prices[]
        = { "0", "0.0001", "0.0049", "0.005", "12.3456", "99.995", "1234567.8951", "-5", "-0.0001", "999999999.9999" };
    std::vector<rt::Dec<13, 4>> expected;
    for (std::size_t i = 0; i < std::size(prices); ++i) {
        // Starting at 10 gives all codes two digits, X10 to X19, which fall within the range X to
        // X99 used by the runs.
        const QByteArray code = "X" + QByteArray::number(int(i + 10));
        product(code.constData(), "x", "G", "V", "N", prices[i]);
        expected.emplace_back(*rt::Decimal::parse(QString::fromLatin1(prices[i])));
    }
    struct Run {
        int op;
        const char *operand;
        int decimals;
    } runs[] = { { 1, "10", 2 }, { 1, "12.5", 4 }, { 2, "33.3333", 3 }, { 2, "150", 2 }, { 3, "0.00005", 4 },
        { 3, "0.005", 0 }, { 4, "0.005", 2 }, { 4, "1000", 1 }, { 0, "0", 1 }, { 1, "100", 5 } };
    for (const Run &run : runs) {
        MassUpdate m;
        m.PROD1 = "X";
        m.PROD2 = "X99";
        m.SELLPRICE = run.op;
        // Operation 0 has no operand, and subtracting 1 from it would give an invalid index.
        if (run.op)
            m.NEWPRICE[std::size_t(run.op - 1)] = *rt::Decimal::parse(QString::fromLatin1(run.operand));
        m.priceDecimals = run.decimals;
        int kept = 0, updated = 0;
        for (rt::Dec<13, 4> &price : expected) {
            bool k = false;
            // The result is put back into a number of 13 digits with 4 decimals, the width of the
            // expected list, so the next run starts from a value already cut to that size. This
            // matters for the last run, which asks for five places.
            price = massUpdatePrice(m, price.value(), k);
            kept += k;
            // A run without an operation may still round prices but counts none as updated, and a
            // kept price is never counted as updated.
            updated += run.op != 0 && !k;
        }
        const MassUpdateResult r = runMassUpdate(ctx, m);
        const QString what = QStringLiteral("%1 %2 %3").arg(run.op).arg(QLatin1String(run.operand)).arg(run.decimals);
        EXPECT_EQ(r.error, 0) << qPrintable(what);
        EXPECT_EQ(r.kept, kept) << qPrintable(what);
        EXPECT_EQ(r.updated, updated) << qPrintable(what);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const QByteArray code = "X" + QByteArray::number(int(i + 10));
            // The scaled whole numbers are compared, so a difference in the last decimal place
            // shows up and number formatting plays no part.
            EXPECT_EQ(stored(code.constData()).PRICE[0].scaled(), expected[i].scaled())
                << qPrintable(what) << " " << prices[i];
        }
    }
}

// A second context plays the other user and holds H2. The mass update must fail as a whole when H2
// is in its range and must not be troubled by it otherwise.
TEST_F(Products, AProductHeldByAnotherUserFailsTheMassUpdateOnlyWhenSelected)
{
    product("H1", "h", "G1", "V1", "N", "10");
    product("H2", "h", "G2", "V1", "N", "10");
    abc::Context other(kmdata::registry());
    abc::FileManager &theirs = kmdata::Access_PRODUCT(other);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(theirs).ok());
    theirs.clearBuffer();
    kmdata::PRODUCT_RECORD(other).PROD_CODE = "H2";
    ASSERT_TRUE(theirs.fetch("PROD_CODE_KEY").ok());
    // The hold applies to the record just fetched and lasts until the release at the end, so it is
    // in force during both runs.
    ASSERT_TRUE(theirs.hold().ok());

    MassUpdate m;
    m.SELPROD = 1;
    m.PRODGRP1 = "G1";
    m.PRODGRP2 = "G2";
    m.SELLPRICE = 3;
    m.NEWPRICE[2] = 1;
    EXPECT_EQ(runMassUpdate(ctx, m).error, store::RecordHeld);
    // H1 is in the range and is not held, yet its price is still 10: the failed run leaves no
    // product changed.
    EXPECT_EQ(plainNumber(stored("H1").PRICE[0].value()), QStringLiteral("10"));
    // Narrowing the range to G1 leaves out the held product, and the same settings now take H1
    // from 10 to 11.
    m.PRODGRP2 = "G1";
    EXPECT_EQ(runMassUpdate(ctx, m).updated, 1);
    EXPECT_EQ(plainNumber(stored("H1").PRICE[0].value()), QStringLiteral("11"));
    ASSERT_TRUE(theirs.release().ok());
}

// Walks through the list's tabs, its filter and its access checks, then opens the view beside the
// list and moves both through the products. The rows are inserted out of code order, so an
// expected order has to come from sorting.
TEST_F(Products, TheListShowsItsTabsAndTheViewFollowsIt)
{
    product("P3", "Brass lamp", "G1", "V2");
    product("P1", "Table", "G2", "V9");
    product("P2", "Old lamp", "G1", "V1", "Y");
    product("P4", "Withheld lamp 50%", "G1", "V1", "C");
    ui::WindowContext listContext;
    auto list = makeBrowseProduct(listContext);
    ASSERT_TRUE(list->open());
    EXPECT_EQ(list->title(), QStringLiteral("Products"));
    auto *tabs = list->window()->findChild<QTabBar *>();
    auto *view = list->window()->findChild<QTableView *>(QStringLiteral("List"));
    ASSERT_NE(tabs, nullptr);
    ASSERT_NE(view, nullptr);
    const auto codes = [&] {
        QStringList out;
        for (int r = 0; r < view->model()->rowCount(); ++r)
            out.append(view->model()->index(r, 0).data().toString().trimmed());
        return out;
    };
    EXPECT_EQ(codes(), (QStringList { "P1", "P3", "P4" }));
    EXPECT_EQ(view->model()->index(0, 4).data().toString().trimmed(), QStringLiteral("0.00"));
    // Tab 1 orders by description, tab 2 by group and tab 3 by vendor. P2 has status Y and is left
    // out of tabs 0 to 2, but appears on tabs 3, 4 and 6. Tab 4 shows P2 alone and tab 5 shows P4
    // alone, the one with status C.
    const std::pair<int, QStringList> expected[] = { { 1, { "P3", "P1", "P4" } }, { 2, { "P3", "P4", "P1" } },
        { 3, { "P2", "P4", "P3", "P1" } }, { 4, { "P2" } }, { 5, { "P4" } }, { 6, { "P3", "P2", "P1", "P4" } } };
    for (const auto &[tab, rows] : expected) {
        tabs->setCurrentIndex(tab);
        EXPECT_EQ(codes(), rows) << tab;
    }
    // The filter's text is a value: "%" matches itself only.
    tabs->setCurrentIndex(6);
    EXPECT_TRUE(list->setFieldText(QStringLiteral("Find"), QStringLiteral("50%")));
    EXPECT_EQ(codes(), QStringList { "P4" });
    EXPECT_TRUE(list->setFieldText(QStringLiteral("Find"), QString()));
    // Back to the first tab, since the row numbers used below count in its order: row 1 is P3 and
    // row 2 is P4.
    tabs->setCurrentIndex(0);

    // Without their rights the buttons do nothing but say so; with it, the view shows the highlighted
    // product and follows the list.
    for (const char *button : { "Insert", "Change", "Delete", "View" }) {
        const int shown = messages.count();
        EXPECT_TRUE(list->press(QString::fromLatin1(button)));
        // Exactly one message per button, and no window opened after all four: the right is
        // checked before anything else happens.
        EXPECT_EQ(messages.count(), shown + 1) << button;
        EXPECT_EQ(messages.last().text, noAccessText()) << button;
    }
    EXPECT_TRUE(windows.opened().isEmpty());
    grant(clerkOid, 2524, QStringLiteral("Yes"), QStringLiteral("Products - View"));
    view->setCurrentIndex(view->model()->index(1, 0));
    EXPECT_TRUE(list->press(QStringLiteral("View")));
    QDialog *shown = nullptr;
    // The view stays open beside the list after the button press returns, so it is looked up among
    // the visible top-level windows instead of being driven by a script.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == u"ViewProduct" && w->isVisible())
            shown = qobject_cast<QDialog *>(w);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->windowTitle(), QStringLiteral("Active View - Product Record"));
    // Finds the entry again on each call, so it always gives the text the view shows at that
    // moment.
    const auto viewCode = [&] { return shown->findChild<QLineEdit *>(QStringLiteral("PROD_CODE"))->text(); };
    EXPECT_EQ(viewCode(), QStringLiteral("P3"));
    EXPECT_EQ(shown->findChild<QLineEdit *>(QStringLiteral("GROUP"))->text(), QStringLiteral("G1"));
    // The prices stand on "Selling Price", under the code and the description again.
    auto *sheet = shown->findChild<QTabWidget *>(QStringLiteral("Sheet"));
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->count(), 2);
    EXPECT_EQ(sheet->tabText(0), QStringLiteral("&General"));
    EXPECT_EQ(sheet->tabText(1), QStringLiteral("Selling Price"));
    for (const char *onPrices : { "SP_PROD_CODE", "SP_DESC", "PRICE1", "QTY1" })
        EXPECT_NE(sheet->widget(1)->findChild<QWidget *>(QString::fromLatin1(onPrices)), nullptr) << onPrices;
    EXPECT_NE(sheet->widget(0)->findChild<QWidget *>(QStringLiteral("PROD_CODE")), nullptr);
    EXPECT_EQ(sheet->widget(1)->findChild<QLabel *>(QStringLiteral("SP_PROD_CODE"))->text(), QStringLiteral("P3"));
    view->setCurrentIndex(view->model()->index(2, 0));
    // Handles pending events before the check, so that a refresh arriving through the event queue
    // is seen as well.
    QCoreApplication::processEvents();
    EXPECT_EQ(VIEWPRODUCT_PROD_CODE, QStringLiteral("P4"));
    EXPECT_EQ(viewCode(), QStringLiteral("P4"));
    const auto click = [&](const char *name) {
        auto *b = shown->findChild<QAbstractButton *>(QString::fromLatin1(name));
        ASSERT_NE(b, nullptr);
        b->click();
    };
    // P4 is the last row, so Next reports the end and the view keeps its product.
    click("Next");
    EXPECT_EQ(messages.last().text, QStringLiteral("End of record."));
    EXPECT_EQ(viewCode(), QStringLiteral("P4"));
    click("Previous");
    click("Previous");
    click("Previous");
    EXPECT_EQ(viewCode(), QStringLiteral("P1"));
    click("Previous");
    EXPECT_EQ(messages.last().text, QStringLiteral("Top of record."));
    list->close();
}

// Calls command 4 before and after the right is granted, then the price menu, which answers with a
// message and a cancelled response. The list opened here is left for TearDown to close.
TEST_F(Products, TheDispatcherOpensTheListAndThePriceMenuSaysItIsNotThere)
{
    KMTRADE(QString(), QString(), 4);
    EXPECT_EQ(messages.last().text, noAccessText());
    grant(clerkOid, 2520, QStringLiteral("Yes"), QStringLiteral("Products"));
    KMTRADE(QString(), QString(), 4);
    bool opened = false;
    for (QWidget *w : QApplication::topLevelWidgets())
        opened = opened || (w->objectName() == u"BrowseProduct" && w->isVisible());
    EXPECT_TRUE(opened);
    EXPECT_TRUE(kmtradeCommandBuilt(4));

    ui::WindowContext own;
    // Set to completed beforehand, so the cancelled response afterwards must have been written by
    // the call itself.
    own.GLOBALRESPONSE() = ui::RequestCompleted;
    UPDATEPRICEMENU(own);
    EXPECT_EQ(own.GLOBALRESPONSE(), ui::RequestCancelled);
    EXPECT_TRUE(messages.last().text.contains(QStringLiteral("UpdatePriceMenu")));
}

// Follows the mass update from the list's button through its window to the stored rows. The list
// supplies the starting code, the script switches to a group range and changes both group and
// price, and the count in the last message is checked against the products.
TEST_F(Products, TheMassUpdateWindowStartsOnTheHighlightedProductAndCountsWhatItChanged)
{
    product("M1", "a", "G1", "V1", "N", "10");
    product("M2", "b", "G1", "V1", "N", "20");
    product("M3", "c", "G2", "V1", "N", "30");
    ui::WindowContext listContext;
    auto list = makeBrowseProduct(listContext);
    ASSERT_TRUE(list->open());
    auto *view = list->window()->findChild<QTableView *>(QStringLiteral("List"));
    ASSERT_NE(view, nullptr);
    view->setCurrentIndex(view->model()->index(1, 0));
    EXPECT_TRUE(list->press(QStringLiteral("MassUpdate")));
    EXPECT_EQ(messages.last().text, noAccessText());
    grant(clerkOid, 2525, QStringLiteral("Yes"), QStringLiteral("Products - Mass Update"));
    windows.on("MassUpdateProduct", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Mass Update Product Data"));
        // The highlighted row 1 is M2, and it fills both ends of the code range, so the window
        // starts out covering that one product.
        EXPECT_EQ(w.fieldText("PROD1"), QStringLiteral("M2"));
        EXPECT_EQ(w.fieldText("PROD2"), QStringLiteral("M2"));
        EXPECT_FALSE(w.isEnabled("PRODGRP1"));
        EXPECT_FALSE(w.isEnabled("PRODGRPOLD"));
        // By group: the code range is cleared and the group range opens.
        EXPECT_TRUE(w.press("SELPROD1"));
        EXPECT_EQ(w.fieldText("PROD1"), QString());
        EXPECT_FALSE(w.isEnabled("PROD1"));
        EXPECT_TRUE(w.setFieldText("PRODGRP1", "G1"));
        EXPECT_TRUE(w.setFieldText("PRODGRP2", "G1"));
        EXPECT_TRUE(w.setFieldText("SELPRODGRP", "1"));
        EXPECT_TRUE(w.isEnabled("PRODGRPOLD"));
        EXPECT_TRUE(w.setFieldText("PRODGRPOLD", "G1"));
        EXPECT_TRUE(w.setFieldText("PRODGRPNEW", "G9"));
        w.window()->findChild<QTabWidget *>(QStringLiteral("Tabs"))->setCurrentIndex(1);
        EXPECT_TRUE(w.press("SELLPRICE1"));
        EXPECT_TRUE(w.setFieldText("NEWPRICE_1", "50"));
        // Selects the second price. M1 therefore goes from 10 to 15 in PRICE[1] and stays at 10 in
        // PRICE[0].
        w.window()->findChild<QSpinBox *>(QStringLiteral("PRICESELECTION"))->setValue(2);
        EXPECT_TRUE(w.press("OK"));
    });
    EXPECT_TRUE(list->press(QStringLiteral("MassUpdate")));
    // No script may be left waiting; one still pending would mean that the button did not open the
    // window.
    EXPECT_EQ(windows.pending(), 0);
    // M1 and M2 are the two products of group G1, hence the count of 2. The question comes before
    // the result, and only these last two messages are compared because the earlier refusal is in
    // the list too.
    EXPECT_EQ(messages.texts().mid(messages.count() - 2),
        (QStringList { "Confirm to mass update product record", "Mass update done. Record updated= 2" }));
    EXPECT_EQ(stored("M1").GROUP.str(), QStringLiteral("G9"));
    EXPECT_EQ(plainNumber(stored("M1").PRICE[1].value()), QStringLiteral("15"));
    EXPECT_EQ(plainNumber(stored("M1").PRICE[0].value()), QStringLiteral("10"));
    EXPECT_EQ(plainNumber(stored("M3").PRICE[1].value()), QStringLiteral("30"));
    list->close();
}

} // namespace
