// Item lines of receivables documents: the line form's pricing, costing, amount question and
// delete; the tax from a tax code, the tax lines and the consolidated tax window.
#include "tests/trade/invoicefixture.h"

#include "data/dictionary/tables/a_acctrl.h"
#include "platform/rt/messages.h"
#include "platform/ui/requests.h"
#include "trade/ledger/consolidatedtax.h"
#include "trade/ledger/invoiceitem.h"
#include "trade/objects/invoicelines.h"
#include "trade/objects/ledgersteps.h"
#include "trade/objects/productstock.h"
#include "trade/objects/stockdocuments.h"

#include <QApplication>
#include <QTest>

namespace
{

using namespace kmtrade;

// Follows the item lines of a document from the line form to the tax lines, with one fixture for
// each half. InvoiceLines opens the line form through openLine(), runs a script in it and reads
// the stored line back; DocumentTaxes works out a tax from a queue of tax codes, writes it as tax
// lines and drives the consolidated tax window. Scripts must be registered before their window
// opens. InvoiceLines also changes global system options, which it has to give back when a test
// ends.
class InvoiceLines : public InvoiceInstallation
{
protected:
    void SetUp() override
    {
        InvoiceInstallation::SetUp();
        category("4000");
        category("4900");
        product("T1");
        // A cash-sale category on the product.
        abc::FileManager &products = kmdata::Access_PRODUCT(ctx);
        // product() has left T1 in the record buffer, so update() changes that row. SYSTEM3 holds
        // the category that a cash sale takes in place of 4000.
        kmdata::PRODUCT_RECORD(ctx).SYSTEM3 = "4900";
        ASSERT_TRUE(products.update().ok());
        CPRODUCTSTOCK stock(ctx);
        stock.INIT();
        // Each list holds the prices of one tier by account level, and the last argument is the
        // quantity that has to be exceeded. Above 10, level 1 pays 9 and level 2 pays 18; above 50
        // they pay 8 and 16. A result of 0 means that the tier was saved.
        ASSERT_EQ(stock.SAVEPRICEBREAK("A", "T1", { dec("9"), dec("18"), 0, 0, 0 }, dec("10")), 0);
        ASSERT_EQ(stock.SAVEPRICEBREAK("B", "T1", { dec("8"), dec("16"), 0, 0, 0 }, dec("50")), 0);
        stock.KILL();
        customer("C1");
        // The second argument is the price level and the third the discount rate, so these
        // accounts cover level 0, level 2 and a full discount.
        customer("L0", 0);
        customer("L2", 2);
        customer("D100", 1, 100);
        costing("F");
        // Must come before the switches below are set, or the changed values would be the ones put
        // back.
        saved = GV_SYSOPTION.ARGRP;
        // Automatic amounts are switched on for invoices, cash sales and credit notes, but not for
        // debit notes. The amount question test uses a debit note for that reason.
        GV_SYSOPTION.ARGRP.AUTOCALCINVOICEAMT = 1;
        GV_SYSOPTION.ARGRP.AUTOCALCCASHSALEAMT = 1;
        GV_SYSOPTION.ARGRP.AUTOCALCCNAMT = 1;
    }

    void TearDown() override
    {
        // The options are global and outlive the fixture, so without this the switches would carry
        // over into whichever test runs next.
        GV_SYSOPTION.ARGRP = saved;
        InvoiceInstallation::TearDown();
    }

    // Opens the line form on the document for `request` (on `itemNo` for any other than insert)
    // and runs `script` in it.
    void openLine(std::int64_t tranNo, std::int32_t request, const ui::ScriptedWindows::Script &script, int itemNo = 0,
        const char *rate = "1")
    {
        holdDocument(tranNo);
        // For an existing line the form expects the record in the window's own buffer, not in ctx.
        // The line must exist, because the result of line() is used without a check.
        if (itemNo) {
            abc::Context &wdb = kmsys::records(window);
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(kmdata::Access_LETXSUB(wdb)).ok());
            kmdata::LETXSUB_RECORD(wdb) = *line(tranNo, itemNo);
        }
        // An empty script registers nothing. The delete test needs that, as a script for a form
        // that never opens would stay pending.
        if (script)
            windows.on("UpdateInvoiceItem", script);
        window.GLOBALREQUEST() = request;
        // This rate is separate from the one stored on the document, so a test that checks base
        // amounts gives the same rate in both places.
        rt::Decimal exchange = dec(rate);
        UpdateInvoiceItem(window, exchange);
    }

    decltype(GV_SYSOPTION.ARGRP) saved;
};

// Pricing by the account's level and the quantity breaks, the category by the document code,
// the discount, the cost and the amounts, as a user enters a line.
TEST_F(InvoiceLines, TheLineFormPricesByLevelAndQuantityBreak)
{
    // `price` is the price before the account's discount and is checked against DISC; `net` is
    // what remains after it and is checked against PRICE.
    struct Case {
        const char *what;
        const char *code;
        const char *account;
        const char *qty;
        const char *price;
        const char *net;
        const char *category;
    };
    // A quantity of 10 does not exceed the first break, so the product's own 10.00 stands, while
    // 11 gets 9.00. 51 exceeds both breaks, and the second tier decides. L2 at 11 reads the second
    // price of the first tier, 18.00. A discount of 100 turns 10.00 into a net 0.00.
    const Case cases[] = {
        { "break quantity itself", "ARB", "C1", "10", "10.00", "10.00", "4000" },
        { "one above the break", "ARB", "C1", "11", "9.00", "9.00", "4000" },
        { "the later tier wins", "ARB", "C1", "51", "8.00", "8.00", "4000" },
        { "level 0 counts as 1", "ARB", "L0", "51", "8.00", "8.00", "4000" },
        { "level 2", "ARB", "L2", "11", "18.00", "18.00", "4000" },
        { "cash sale category", "ACS", "C1", "1", "10.00", "10.00", "4900" },
        { "discount 100", "ARB", "D100", "2", "10.00", "0.00", "4000" },
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::int64_t tranNo = document(c.code, QByteArray::number(++n).constData(), c.account, "2");
        QStringList shown;
        openLine(
            tranNo, ui::InsertRecord,
            [&](ui::WindowManager &w) {
                EXPECT_EQ(w.title(), "Adding a  Record");
                EXPECT_EQ(w.fieldText("NUM_PRN").trimmed(), "1");
                EXPECT_TRUE(w.setFieldText("PROD_CODE", "T1"));
                // The product goes in first; accepting the quantity then picks the tier, so the
                // prices read next are final.
                EXPECT_TRUE(w.setFieldText("QNTY", QString::fromLatin1(c.qty)));
                // Read before OK, because the fields are gone once the form has closed.
                shown << w.fieldText("DISC").trimmed() << w.fieldText("PRICE").trimmed()
                      << w.fieldText("GLED_CODE").trimmed();
                EXPECT_TRUE(w.press("OK"));
                // A form still open means that a question or refusal held it back, so the box
                // texts are printed with the failure.
                EXPECT_FALSE(w.isOpen()) << boxes.texts().join(u'/').toStdString();
            },
            0, "2");
        EXPECT_EQ(shown, QStringList({ c.price, c.net, c.category }));
        const auto les = line(tranNo, 11);
        ASSERT_TRUE(les);
        EXPECT_EQ(les->NUM_PRN, 1);
        EXPECT_EQ(les->DISC.value(), dec(c.price));
        // For 11 at 9.00 this is 99, and the rate of 2 makes the base amount 198. The fully
        // discounted line gives 0 for both.
        const rt::Decimal amount = dec(c.net) * dec(c.qty);
        EXPECT_EQ(les->FOREIGNAMOUNT.value(), amount);
        EXPECT_EQ(les->AMOUNT.value(), amount * rt::Decimal(2));
        EXPECT_EQ(les->COST.value(), dec("5")); // FRPRICE by the costing method "F"
        EXPECT_EQ(rt::clip(les->DRCR.str()), "C");
        EXPECT_EQ(rt::clip(les->TAXABLE.str()), "Y");
        EXPECT_EQ(les->DESC2.str(), "Long T1");
        EXPECT_EQ(les->TRXPERIOD, 6);
    }
    EXPECT_EQ(windows.pending(), 0);
    // With automatic amounts the amount agrees with quantity and price, so the amount question
    // never came up, not even for an amount of 0.
    EXPECT_EQ(boxes.count(), 0) << boxes.texts().join(u'/').toStdString();
}

TEST_F(InvoiceLines, ANewLineTakesTheNumberAfterTheHighestOnACreditNoteSide)
{
    const std::int64_t tranNo = document("ACN", "N1");
    itemLine(tranNo, 11, "T1", "1", "10");
    itemLine(tranNo, 14, "T1", "1", "10");
    // The next number follows the highest one, 14. The gap at 12 and 13 is not filled.
    EXPECT_EQ(nextItemNumber(ctx, tranNo), 15);
    openLine(tranNo, ui::InsertRecord, [&](ui::WindowManager &w) {
        // The printed number is the item number less 10, here 15 less 10.
        EXPECT_EQ(w.fieldText("NUM_PRN").trimmed(), "5");
        EXPECT_TRUE(w.setFieldText("PROD_CODE", "T1"));
        EXPECT_TRUE(w.setFieldText("QNTY", "1"));
        EXPECT_TRUE(w.press("OK"));
        EXPECT_FALSE(w.isOpen());
    });
    const auto les = line(tranNo, 15);
    ASSERT_TRUE(les);
    EXPECT_EQ(les->NUM_PRN, 5);
    EXPECT_EQ(rt::clip(les->DRCR.str()), "D");
    // A document without item lines starts at 11, clear of the numbers 2 to 5 that the tax lines
    // use.
    EXPECT_EQ(nextItemNumber(ctx, document("ARB", "EMPTY")), 11);
}

TEST_F(InvoiceLines, TheCostingTokenIsComparedWhole)
{
    const kmdata::PRODUCT_Record &pro = kmdata::PRODUCT_RECORD(ctx);
    // Works on a copy, so the costs set below reach neither the shared buffer nor the table.
    kmdata::PRODUCT_Record product = pro;
    // Three different costs, so that the result shows which field was taken.
    product.COST_LAST = dec("3");
    product.FRCOST_AVE = dec("4");
    product.FRPRICE = dec("5");
    // Just an exact A or F selects its own field. AVG starts with an A but falls back on the last
    // cost, as L and an empty token do.
    const std::pair<const char *, const char *> cases[]
        = { { "A", "4" }, { "F", "5" }, { "L", "3" }, { "AVG", "3" }, { "", "3" } };
    for (const auto &[token, cost] : cases) {
        SCOPED_TRACE(token);
        // Stores the token, and costingMethod() reads it back, so the whole way from setting to
        // cost is covered.
        costing(token);
        EXPECT_EQ(productCost(product, costingMethod(ctx)), dec(cost));
    }
}

TEST_F(InvoiceLines, AWithheldOrInactiveProductIsRefused)
{
    product("W1");
    product("Y1");
    // SYSTEM2 carries the status that is tested: C is reported as withheld, Y as inactive.
    for (const auto &[code, status] : { std::pair { "W1", "C" }, std::pair { "Y1", "Y" } }) {
        abc::FileManager &products = kmdata::Access_PRODUCT(ctx);
        products.clearBuffer();
        kmdata::PRODUCT_RECORD(ctx).PROD_CODE = code;
        ASSERT_TRUE(products.fetch("PROD_CODE_KEY").ok());
        kmdata::PRODUCT_RECORD(ctx).SYSTEM2 = status;
        ASSERT_TRUE(products.update().ok());
    }
    const std::int64_t tranNo = document("ARB", "I1");
    openLine(tranNo, ui::InsertRecord, [&](ui::WindowManager &w) {
        // Setting the text succeeds even though the product is refused; the refusal shows in the
        // boxes compared below.
        EXPECT_TRUE(w.setFieldText("PROD_CODE", "W1"));
        EXPECT_TRUE(w.setFieldText("PROD_CODE", "Y1"));
        // OK accepts the product again, and refuses it again.
        EXPECT_TRUE(w.press("OK"));
        EXPECT_TRUE(w.isOpen());
    });
    // Three texts: one for each product typed, and Y1 once more when OK checks the field again.
    EXPECT_EQ(boxes.texts(),
        QStringList({ "Cannot sell this product W1|Product status is withhold.",
            "Cannot sell this product Y1|Status is inactive. ", "Cannot sell this product Y1|Status is inactive. " }));
    EXPECT_FALSE(line(tranNo, 11));
}

// With the automatic amount off, the amount stays as typed and the question guards it.
TEST_F(InvoiceLines, TheAmountQuestionSendsBackOrKeepsTheAmount)
{
    // A debit note, for which SetUp() switches no automatic amount on.
    const std::int64_t tranNo = document("ADN", "N1");
    openLine(tranNo, ui::InsertRecord, [&](ui::WindowManager &w) {
        EXPECT_TRUE(w.setFieldText("PROD_CODE", "T1"));
        EXPECT_TRUE(w.setFieldText("QNTY", "2"));
        EXPECT_EQ(w.fieldText("FOREIGNAMOUNT").trimmed(), "0.00");
        // Yes sends the user back to the amount and No keeps it. Each answer is queued before the
        // step that asks: first on typing 15, where 2 at 10 would be 20, then on each OK.
        boxes.answer(rt::Button::Yes);
        EXPECT_TRUE(w.setFieldText("FOREIGNAMOUNT", "15"));
        boxes.answer(rt::Button::Yes);
        EXPECT_TRUE(w.press("OK"));
        EXPECT_TRUE(w.isOpen());
        boxes.answer(rt::Button::No);
        EXPECT_TRUE(w.press("OK"));
        EXPECT_FALSE(w.isOpen());
    });
    // Hides the fixture's member of the same name inside this test; here it is the stored line,
    // from which the expected question is built.
    const auto saved = line(tranNo, 11);
    ASSERT_TRUE(saved);
    const QString question = amountQuestion(saved->QNTY.value(), saved->PRICE.value(), saved->FOREIGNAMOUNT.value());
    EXPECT_EQ(boxes.texts(), QStringList({ question, question, question }));
    EXPECT_EQ(boxes.last().buttons, rt::Buttons(rt::Button::Yes) | rt::Button::No);
    const auto les = line(tranNo, 11);
    ASSERT_TRUE(les);
    EXPECT_EQ(les->FOREIGNAMOUNT.value(), dec("15"));
    EXPECT_EQ(les->AMOUNT.value(), dec("15"));

    // "Calculate Amount" still works the amount out.
    openLine(
        tranNo, ui::ChangeRecord,
        [&](ui::WindowManager &w) {
            EXPECT_EQ(w.title(), "Changing a  Record");
            // The button works without the automatic option: 2 at 10 gives 20.00 and replaces the
            // 15 typed before.
            EXPECT_TRUE(w.press("CalculateAmount"));
            EXPECT_EQ(w.fieldText("FOREIGNAMOUNT").trimmed(), "20.00");
            EXPECT_TRUE(w.press("OK"));
        },
        11, "0");
    // The form was opened with a rate of 0, which counts as 1; otherwise the base amount would be
    // 0.
    EXPECT_EQ(line(tranNo, 11)->AMOUNT.value(), dec("20"));
    // No fourth question, as the calculated amount agrees with quantity and price.
    EXPECT_EQ(boxes.count(), 3);
}

// Deleting a line deletes the links of the delivery lines billed on it, in the same unit.
TEST_F(InvoiceLines, DeletingALineDeletesItsLinksTogether)
{
    const std::int64_t tranNo = document("ARB", "I1");
    itemLine(tranNo, 11, "T1", "1", "10");
    itemLine(tranNo, 12, "T1", "1", "10");
    const rt::Decimal order = deliveryOrder("D1");
    for (int num : { 1, 2, 3 })
        ASSERT_TRUE(writeDocumentLink(ctx, order, std::int16_t(num), tranNo, num == 3 ? 12 : 11).ok());

    // A link that cannot be deleted keeps the line too.
    sql("CREATE TRIGGER keep_links BEFORE DELETE ON stdolnk BEGIN SELECT RAISE(ABORT, 'kept'); END");
    // Answers the question that confirms the delete.
    boxes.answer(rt::Button::Yes);
    openLine(tranNo, ui::DeleteRecord, {}, 11);
    // The database refused to delete the links, and the line had to stay with them. Had the line
    // gone alone, its links would point at an item that no longer exists.
    EXPECT_TRUE(line(tranNo, 11));
    EXPECT_EQ(rows(kmdata::Access_STDOLNK(ctx)), 3);
    // Has to go before the second try, which is the same call and must now succeed.
    sql("DROP TRIGGER keep_links");

    boxes.answer(rt::Button::Yes);
    openLine(tranNo, ui::DeleteRecord, {}, 11);
    EXPECT_EQ(window.GLOBALRESPONSE(), ui::RequestCompleted);
    EXPECT_EQ(itemNumbers(tranNo), std::vector<int> { 12 });
    EXPECT_EQ(linkedItem(order, 1), -1);
    EXPECT_EQ(linkedItem(order, 2), -1);
    // The link of the other item line survives, although it comes from the same order.
    EXPECT_EQ(linkedItem(order, 3), 12);
}

// Sets up one single rate, S10, and one consolidated code, GST, which has no rate of its own and
// is made up of G1 and P2. The taxes in these tests are worked out from the queue filled from
// those codes.
class DocumentTaxes : public InvoiceInstallation
{
protected:
    void SetUp() override
    {
        InvoiceInstallation::SetUp();
        taxCode("S10", "10");
        taxCode("G1", "5.5");
        taxCode("P2", "7.25");
        taxCode("GST", "0", 1, "G1 P2");
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(kmdata::Access_A_ACCTRL(ctx)).ok());
        // Comes after the tax codes are stored, because the queue is built from what is in the
        // table at this moment.
        CREATETAXQ(ctx, queue);
    }

    // Adds up whatever tax lines exist under the numbers 2 to 5; a missing number counts as
    // nothing.
    rt::Decimal taxLineSum(std::int64_t tranNo)
    {
        rt::Decimal sum;
        for (int itemNo : { 2, 3, 4, 5 })
            if (const auto les = line(tranNo, itemNo))
                sum += les->FOREIGNAMOUNT.value();
        return sum;
    }

    TAXQUEUE queue;
};

// Each component is rounded to the cent and the tax is their sum, so the tax lines add up to it.
TEST_F(DocumentTaxes, TheTaxIsTheSumOfItsRoundedComponents)
{
    DocumentTax tax;
    ASSERT_TRUE(taxFromCode(queue, "GST", dec("10.30"), tax));
    EXPECT_EQ(tax.kind, 1);
    EXPECT_EQ(tax.codes, (std::array<QString, 3> { "G1", "P2", "" }));
    // 10.30 at 5.5 percent is 0.5665, rounded to 0.57, and at 7.25 percent 0.74675, rounded to
    // 0.75. Together that is 1.32, whereas the joint rate of 12.75 percent on the whole would give
    // 1.31 and the tax lines would not add up to it.
    EXPECT_EQ(tax.amounts[0], dec("0.57"));
    EXPECT_EQ(tax.amounts[1], dec("0.75"));
    EXPECT_EQ(tax.amount, dec("1.32"));
    EXPECT_EQ(tax.rate, dec("12.75"));

    const std::int64_t tranNo = document("ARB", "I1", "C1", "2");
    // A copy of the header: the tax code set on it reaches writeTaxLines() but is not stored in
    // the document.
    kmdata::LETRANS_Record let = header(tranNo);
    let.TAX_CODE = "GST";
    // Lines 2 to 5 from an earlier save: 4 goes, 5 is no component line.
    for (int itemNo : { 2, 3, 4, 5 })
        itemLine(tranNo, itemNo, "OLD", "1", "1");
    // Runs the tax lines as one unit over the item line file, and hands back the result of the
    // whole unit.
    const LedgerResult r = writeWholeDocument(
        ctx, { kmdata::Access_LETXSUB(ctx).fileName() },
        [&] { return writeTaxLines(ctx, let, tax, QStringLiteral("D1"), queue); }, QStringLiteral("Tax"));
    ASSERT_TRUE(r.ok()) << r.message.toStdString();
    EXPECT_EQ(itemNumbers(tranNo), (std::vector<int> { 2, 3, 5 }));
    const auto first = line(tranNo, 2);
    ASSERT_TRUE(first);
    EXPECT_EQ(rt::clip(first->PROD_CODE.str()), "G1");
    EXPECT_EQ(rt::clip(first->GLED_CODE.str()), "2020");
    EXPECT_EQ(rt::clip(first->DEPT.str()), "D1");
    EXPECT_EQ(rt::clip(first->DESC.str()), "Tax GST");
    EXPECT_EQ(rt::clip(first->DRCR.str()), "C");
    EXPECT_EQ(first->TAX_RT.value(), dec("5.5"));
    // 0.57 at the document's rate of 2.
    EXPECT_EQ(first->AMOUNT.value(), dec("1.14"));
    EXPECT_EQ(rt::clip(line(tranNo, 3)->PROD_CODE.str()), "P2");
    EXPECT_EQ(line(tranNo, 2)->FOREIGNAMOUNT.value() + line(tranNo, 3)->FOREIGNAMOUNT.value(), tax.amount);

    // No tax: every tax line goes.
    ASSERT_TRUE(taxFromCode(queue, "", dec("10.30"), tax));
    EXPECT_TRUE(tax.amount.isZero());
    ASSERT_TRUE(writeTaxLines(ctx, let, tax, QString(), queue).ok());
    EXPECT_TRUE(itemNumbers(tranNo).empty());
}

TEST_F(DocumentTaxes, ASingleRateWritesOneLineOnTheDocumentsSide)
{
    DocumentTax tax;
    // An unknown code is told apart from a document without tax by the result false; the tax is
    // zero in both cases.
    EXPECT_FALSE(taxFromCode(queue, "XX", dec("100"), tax));
    EXPECT_TRUE(tax.amount.isZero());
    ASSERT_TRUE(taxFromCode(queue, "S10", dec("33.35"), tax));
    // 10 percent of 33.35 is 3.335, and the half cent is rounded up.
    EXPECT_EQ(tax.amount, dec("3.34"));
    const std::int64_t tranNo = document("ACN", "N1");
    kmdata::LETRANS_Record let = header(tranNo);
    let.TAX_CODE = "S10";
    ASSERT_TRUE(writeTaxLines(ctx, let, tax, QString(), queue).ok());
    EXPECT_EQ(itemNumbers(tranNo), std::vector<int> { 2 });
    EXPECT_EQ(rt::clip(line(tranNo, 2)->DRCR.str()), "D");
    // With a single rate the one tax line carries the tax code itself, not a component.
    EXPECT_EQ(rt::clip(line(tranNo, 2)->PROD_CODE.str()), "S10");
    EXPECT_EQ(taxLineSum(tranNo), dec("3.34"));
}

TEST_F(DocumentTaxes, TheConsolidatedWindowCopiesBackOnlyOnOk)
{
    // Values the window would never work out from GST, so that anything copied back is noticed.
    std::array<QString, 3> codes { "a", "b", "c" };
    std::array<rt::Decimal, 3> rates { 1, 1, 1 };
    std::array<rt::Decimal, 3> amounts { 1, 1, 1 };
    const rt::Decimal base = dec("10.30");

    // Cancel after a calculation: the caller's components stay.
    windows.on("UpdateArInvoiceTax", [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "Consolidated Tax Calculation");
        EXPECT_EQ(w.fieldText("BASE"), "10.30");
        // The window fills itself from the tax code when it opens; the codes and rates passed in
        // do not show.
        EXPECT_EQ(w.fieldText("DESC1"), "Tax G1");
        EXPECT_EQ(w.fieldText("AMOUNT2"), "0.75");
        EXPECT_EQ(w.fieldText("TOTAL_TAX"), "1.32");
        EXPECT_TRUE(w.setFieldText("RATE1", "6"));
        EXPECT_TRUE(w.press("Calculate"));
        // 6 percent of 10.30 is 0.618, so 0.62, and with the unchanged 0.75 the total becomes
        // 1.37.
        EXPECT_EQ(w.fieldText("AMOUNT1"), "0.62");
        EXPECT_EQ(w.fieldText("TOTAL_TAX"), "1.37");
        EXPECT_TRUE(w.press("Cancel"));
    });
    EXPECT_EQ(UpdateArInvoiceTax(window, codes, base, rates, amounts, "GST"), 0);
    EXPECT_EQ(codes[0], "a");
    EXPECT_EQ(amounts[0], rt::Decimal(1));

    // OK takes the rates as edited and the amounts as last calculated.
    windows.on("UpdateArInvoiceTax", [&](ui::WindowManager &w) {
        EXPECT_TRUE(w.setFieldText("RATE1", "6"));
        EXPECT_TRUE(w.press("OK"));
    });
    UpdateArInvoiceTax(window, codes, base, rates, amounts, "GST");
    EXPECT_EQ(codes, (std::array<QString, 3> { "G1", "P2", "" }));
    EXPECT_EQ(rates[0], dec("6"));
    // 0.57 still belongs to the old 5.5 percent. The new rate would give 0.62, but Calculate was
    // not pressed before OK.
    EXPECT_EQ(amounts[0], dec("0.57"));
    EXPECT_EQ(amounts[1], dec("0.75"));
    // The caller's third amount was 1 until now, so the zero shows that the unused component is
    // copied back too.
    EXPECT_TRUE(amounts[2].isZero());

    windows.on("UpdateArInvoiceTax", [&](ui::WindowManager &w) {
        EXPECT_EQ(w.fieldText("DESC1"), "");
        EXPECT_TRUE(w.press("OK"));
    });
    // An unknown code brings a message, but the window opens all the same with empty descriptions,
    // and OK then clears the caller's codes.
    UpdateArInvoiceTax(window, codes, base, rates, amounts, "ZZ");
    EXPECT_EQ(boxes.texts(), QStringList { "Invalid conslidated tax code ZZ" });
    EXPECT_EQ(codes[0], "");
    EXPECT_EQ(windows.pending(), 0);
}

// Calculate has no letter: the rates and the buttons are reached by Tab, and Space presses the
// button that has the focus.
TEST_F(DocumentTaxes, TheConsolidatedWindowsCalculateIsReachedByTab)
{
    std::array<QString, 3> codes;
    std::array<rt::Decimal, 3> rates;
    std::array<rt::Decimal, 3> amounts;
    windows.on("UpdateArInvoiceTax", [&](ui::WindowManager &w) {
        EXPECT_EQ(w.fieldText("Calculate"), "Calculate");
        QWidget *dialog = w.window();
        // Keyboard focus moves just in an active window, so the dialog is activated and waited for
        // before keys are sent.
        QApplication::setActiveWindow(dialog);
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        EXPECT_TRUE(w.setFieldText("RATE1", "6"));
        // RATE3 is the last of the rates, so one Tab from it must land on the button.
        w.control("RATE3")->setFocus();
        QTest::keyClick(w.control("RATE3"), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), w.control("Calculate"));
        QTest::keyClick(w.control("Calculate"), Qt::Key_Space);
        // Shows that Space really ran the calculation with the edited rate: 6 percent of 10.30,
        // rounded to the cent.
        EXPECT_EQ(w.fieldText("AMOUNT1"), "0.62");
        QTest::keyClick(w.control("Calculate"), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), w.control("OK"));
        EXPECT_TRUE(w.press("Cancel"));
    });
    UpdateArInvoiceTax(window, codes, dec("10.30"), rates, amounts, "GST");
    EXPECT_EQ(windows.pending(), 0);
}

} // namespace
