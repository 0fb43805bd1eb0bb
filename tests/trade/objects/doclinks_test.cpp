// Document links between delivery-order lines and invoice item lines: the link rule, the
// picker's lists, copying lines into a document and the picker window.
#include "tests/trade/invoicefixture.h"

#include "data/checkopen.h"
#include "platform/rt/messages.h"
#include "platform/ui/requests.h"
#include "trade/ledger/deliverypicker.h"

#include <QLabel>
#include <QTabWidget>
#include <QTreeWidget>

namespace
{

using namespace kmtrade;

// Checks the links that tie a delivery-order line to the invoice item line billing it. Tests build
// documents, orders and stock lines through the inherited fixture, write links directly or by
// copying lines, and then read the tables back through ctx. The copy helper gathers the messages
// of a copy run, and two list helpers ask the same functions the picker offers its orders and
// lines from. The window tests register a script first and open the window afterwards, because the
// script does its work while the window is open.
class DocumentLinks : public InvoiceInstallation
{
protected:
    void SetUp() override
    {
        InvoiceInstallation::SetUp();
        category("4000");
        customer("C1");
        customer("C2");
        product("P1");
        product("P2");
        // Copying a line of this product must be refused for want of a sales G/L code, while P1
        // and P2 can be billed.
        product("NOCAT", "");
    }

    // Without `only` the whole order is copied; with a number, just that stock line. The header is
    // read again on each call, and the two callbacks sort what the copy says into messages for the
    // user and progress texts, so a test can check either list by itself.
    CopyOutcome copy(std::int64_t tranNo, const rt::Decimal &order, std::optional<std::int16_t> only = std::nullopt)
    {
        return copyDeliveryLines(
            ctx, header(tranNo), order, only, [this](const QString &text) { informed << text; },
            [this](const QString &text) { statuses << text; });
    }

    // Keeps the order in which the list function returns the delivery orders; the numbers are
    // clipped so that they compare equal to short literals.
    QStringList orderNumbers(const char *account)
    {
        QStringList out;
        for (const kmdata::STC_HDR_Record &order : deliveryOrdersToInvoice(ctx, QString::fromLatin1(account)))
            out << rt::clip(order.DOC_NO.str());
        return out;
    }

    // Asking for the lines can change the link table, because a stale link met on the way is
    // deleted. A test that counts links has to count before it calls this.
    std::vector<int> lineNumbers(const rt::Decimal &order)
    {
        std::vector<int> out;
        for (const kmdata::STCITEM_Record &line : deliveryLinesToInvoice(ctx, order))
            out.push_back(line.NUM);
        return out;
    }

    // Nothing clears these two lists, so a second copy in the same test adds to the texts of the
    // first. Each test starts with empty ones, as it gets its own fixture object.
    QStringList informed;
    QStringList statuses;
};

// The one rule of every writer, and what the invoiced test makes of the link it leaves.
TEST_F(DocumentLinks, TheLinkRuleAddsRepointsAndGoesStaleWithItsDocument)
{
    const std::int64_t first = document("ARB", "I1");
    const std::int64_t second = document("ARB", "I2");
    const rt::Decimal order = deliveryOrder("D1");
    stockLine(order, 1, "P1", "1", "10");

    // The steps are one history of a single link and not independent cases: each starts from the
    // row the step before it left, so they cannot be reordered.
    struct Step {
        const char *what;
        std::int64_t tranNo; // 0: no write, the first document deleted instead
        int itemNo;
        LinkState state;
        std::int64_t linkedTo;
        int linkedItem;
    };
    const Step steps[] = {
        { "new link", first, 11, LinkState::Invoiced, first, 11 },
        { "billed again: re-pointed, still one link", second, 12, LinkState::Invoiced, second, 12 },
        { "back to the first document", first, 13, LinkState::Invoiced, first, 13 },
        { "its document deleted elsewhere", 0, 0, LinkState::Stale, first, 13 },
    };
    EXPECT_EQ(stockLineLinkState(ctx, order, 1), LinkState::Unlinked);
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        // The deletion step goes past the link code and removes just the document, which is how a
        // link is left pointing at nothing.
        if (step.tranNo)
            ASSERT_TRUE(writeDocumentLink(ctx, order, 1, step.tranNo, std::int16_t(step.itemNo)).ok());
        else
            removeDocument(first);
        // Still one row after three writes: a write for an order line that already has a link
        // changes that row and does not add a second one.
        EXPECT_EQ(rows(kmdata::Access_STDOLNK(ctx)), 1);
        EXPECT_EQ(stockLineLinkState(ctx, order, 1), step.state);
        std::int64_t linkedTo = 0;
        EXPECT_EQ(linkedItem(order, 1, &linkedTo), step.linkedItem);
        EXPECT_EQ(linkedTo, step.linkedTo);
    }
    // A stale link counts as not invoiced, so the line can be billed again even while the row is
    // still there.
    EXPECT_FALSE(stockLineInvoiced(ctx, order, 1));
    // The delivery-order test deletes nothing; the lines list deletes the stale link it shows.
    EXPECT_EQ(orderNumbers("C1"), QStringList { "D1" });
    EXPECT_EQ(rows(kmdata::Access_STDOLNK(ctx)), 1);
    EXPECT_EQ(lineNumbers(order), std::vector<int> { 1 });
    EXPECT_EQ(rows(kmdata::Access_STDOLNK(ctx)), 0);
}

// Five orders, and for C1 just D1 may be listed: D2 has its one line billed, D3 has no lines, D4
// belongs to C2 and G1 carries another document code. D1 stays because one of its two lines is
// still open.
TEST_F(DocumentLinks, ThePickerListsOnlyWhatIsLeftToBill)
{
    const std::int64_t invoice = document("ARB", "I1");
    const rt::Decimal half = deliveryOrder("D1");
    stockLine(half, 1, "P1", "1", "10");
    stockLine(half, 2, "P2", "1", "10");
    const rt::Decimal billed = deliveryOrder("D2");
    stockLine(billed, 1, "P1", "1", "10");
    deliveryOrder("D3"); // no lines
    const rt::Decimal other = deliveryOrder("D4", "C2");
    stockLine(other, 1, "P1", "1", "10");
    // G1 has the right customer and an unbilled line, so nothing but its code SAI can keep it off
    // the list.
    const rt::Decimal received = deliveryOrder("G1", "C1", "SAI");
    stockLine(received, 1, "P1", "1", "10");
    ASSERT_TRUE(writeDocumentLink(ctx, half, 1, invoice, 11).ok());
    ASSERT_TRUE(writeDocumentLink(ctx, billed, 1, invoice, 12).ok());

    EXPECT_EQ(orderNumbers("C1"), QStringList { "D1" });
    EXPECT_EQ(lineNumbers(half), std::vector<int> { 2 });
    // Both links point to an existing invoice, so listing the lines has cleaned up neither of
    // them.
    EXPECT_EQ(rows(kmdata::Access_STDOLNK(ctx)), 2);
    // Deleting the item line's links shows its delivery line again.
    ASSERT_TRUE(deleteItemLineLinks(ctx, invoice, 11).ok());
    EXPECT_EQ(lineNumbers(half), (std::vector<int> { 1, 2 }));
    // The deletion went by item number: the link on item 12 of the same invoice is untouched.
    EXPECT_EQ(linkedItem(billed, 1), 12);
    // Deleting the document's links shows every line again; another document keeps its own.
    const std::int64_t another = document("ARB", "I2");
    ASSERT_TRUE(writeDocumentLink(ctx, other, 1, another, 11).ok());
    ASSERT_TRUE(deleteDocumentLinks(ctx, invoice).ok());
    // D2 returns now that its line is free. D4 would not show here in any case, since it belongs
    // to C2.
    EXPECT_EQ(orderNumbers("C1"), QStringList({ "D1", "D2" }));
    EXPECT_EQ(linkedItem(other, 1), 11);
}

// "Copy All Item" on a delivery order with one line billed elsewhere: that line stays where it
// was billed, with its link.
TEST_F(DocumentLinks, CopyingAllLeavesOutALineBilledElsewhere)
{
    const std::int64_t earlier = document("ARB", "I1");
    itemLine(earlier, 11, "P1", "2", "10");
    const std::int64_t invoice = document("ARB", "I2");
    const rt::Decimal order = deliveryOrder("D1");
    stockLine(order, 1, "P1", "2", "10");
    // The last argument is the memo of the stock line. It becomes DESC2 of the item line; a line
    // without one gets the long product text instead, as a later test expects.
    stockLine(order, 2, "P2", "3", "7", nullptr, "memo of the line");
    ASSERT_TRUE(writeDocumentLink(ctx, order, 1, earlier, 11).ok());

    const CopyOutcome outcome = copy(invoice, order);
    EXPECT_EQ(outcome.added, 1);
    // A line billed elsewhere is counted as passed and is neither an error nor a message to the
    // user.
    EXPECT_EQ(outcome.passed, 1);
    EXPECT_EQ(itemNumbers(invoice), std::vector<int> { 11 });
    // Both links end on item number 11, once on each invoice, so the item number alone could not
    // show a link moved to the wrong document. The transaction number has to be compared as well.
    std::int64_t linkedTo = 0;
    EXPECT_EQ(linkedItem(order, 1, &linkedTo), 11);
    EXPECT_EQ(linkedTo, earlier);
    EXPECT_EQ(linkedItem(order, 2, &linkedTo), 11);
    EXPECT_EQ(linkedTo, invoice);
    const auto les = line(invoice, 11);
    ASSERT_TRUE(les);
    EXPECT_EQ(rt::clip(les->PROD_CODE.str()), "P2");
    EXPECT_EQ(les->DESC2.str(), "memo of the line");
    // One text for each line really copied and a closing one; the line passed over leaves no text.
    EXPECT_EQ(statuses, QStringList({ "Copy Delivered P2", "Copy done." }));
    EXPECT_TRUE(informed.isEmpty());
}

// The goods of a delivery order whose sales order an invoice bills as a whole are on that invoice:
// nothing is copied into another one. A credit note takes them.
TEST_F(DocumentLinks, ADeliveryOrderOfASalesOrderBilledAsAWholeIsNotCopied)
{
    document("ARB", "I1");
    // document() leaves its header in the record buffer, so changing a field and calling update()
    // alters the row just created. This has to happen before the next document() call moves the
    // buffer on.
    kmdata::LETRANS_RECORD(ctx).SALES_NO = "S1";
    ASSERT_TRUE(kmdata::Access_LETRANS(ctx).update().ok());
    const std::int64_t invoice = document("ARB", "I2");
    const rt::Decimal order = deliveryOrder("D1");
    // The same holds for deliveryOrder(): the order is still in the buffer, and its sales order
    // number must match the one on I1 for the refusal to apply.
    kmdata::STC_HDR_RECORD(ctx).SALES_NO = "S1";
    ASSERT_TRUE(kmdata::Access_STC_HDR(ctx).update().ok());
    stockLine(order, 1, "P1", "2", "10");
    EXPECT_EQ(copy(invoice, order).added, 0);
    EXPECT_EQ(informed, QStringList { "Warning.|There is an invoice for sales order S1 of this DO.|I1|Cannot copy its lines." });
    EXPECT_TRUE(itemNumbers(invoice).empty());
    // linkedItem() gives -1 for a line that has no link.
    EXPECT_EQ(linkedItem(order, 1), -1);
    // The refused copy wrote no link, so the line is still free and the credit note can take it.
    EXPECT_EQ(copy(document("ACN", "CN1"), order).added, 1);
}

// A copied line merges into an item line only at the same product, net price and discount rate.
TEST_F(DocumentLinks, ACopiedLineMergesOnlyAtTheSamePriceAndRate)
{
    struct Case {
        const char *what;
        const char *price;
        const char *rate;
        bool merges;
    };
    // Each case is measured against an item line of 2 P1 at 10. The second and third differ from
    // it in one value each, so a wrong merge points to the comparison that failed.
    const Case cases[] = {
        { "same product, price and rate", "10", "0", true },
        { "another price", "9.5", "0", false },
        { "another discount rate", "10", "5", false },
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The number serves both the invoice and the order of a case, which keeps the cases from
        // sharing documents.
        const QByteArray number = QByteArray::number(++n);
        const std::int64_t invoice = document("ARB", number.constData(), "C1", "2");
        itemLine(invoice, 11, "P1", "2", "10");
        const rt::Decimal order = deliveryOrder(number.constData());
        stockLine(order, 1, "P1", "3", c.price, nullptr, nullptr, c.rate);
        ASSERT_TRUE(writeDocumentLink(ctx, order + rt::Decimal(1000), 1, invoice, 11).ok());
        const CopyOutcome outcome = copy(invoice, order);
        EXPECT_EQ(outcome.merged, c.merges ? 1 : 0);
        const auto merged = line(invoice, 11);
        ASSERT_TRUE(merged);
        if (c.merges) {
            EXPECT_EQ(itemNumbers(invoice), std::vector<int> { 11 });
            // 2 already there and 3 copied make 5; 5 at 10 is 50 in the document's currency, and
            // its rate of 2 makes that 100.
            EXPECT_EQ(merged->QNTY.value(), dec("5"));
            EXPECT_EQ(merged->FOREIGNAMOUNT.value(), dec("50"));
            EXPECT_EQ(merged->AMOUNT.value(), dec("100"));
            // Both stock lines now point at the one item line.
            EXPECT_EQ(linkedItem(order, 1), 11);
            EXPECT_EQ(itemLineLinks(ctx, invoice, 11).size(), 2u);
        } else {
            // Without a merge the copied line takes the next number, 12, and the line already
            // there keeps its quantity and amounts.
            EXPECT_EQ(itemNumbers(invoice), (std::vector<int> { 11, 12 }));
            EXPECT_EQ(merged->QNTY.value(), dec("2"));
            EXPECT_EQ(linkedItem(order, 1), 12);
        }
    }
}

// A new item line from a stock line: numbers, side, amounts to the cent, category and cost.
TEST_F(DocumentLinks, ACopiedLineBecomesAnItemLineOfTheDocument)
{
    costing("A");
    struct Case {
        const char *code;
        const char *rate;
        const char *side;
        const char *foreign;
        const char *base;
    };
    // 1.5 at 6.75 is 10.125, rounded to 10.13. The base amount comes from the unrounded figure:
    // 10.125 times 1.5 is 15.1875, so 15.19, whereas 10.13 times 1.5 would round to 15.20. An
    // invoice line goes to side C and a credit note line to side D.
    const Case cases[] = {
        { "ARB", "1.5", "C", "10.13", "15.19" },
        { "ACN", "0", "D", "10.13", "10.13" }, // a credit note, and a rate of 0 counting as 1
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        ++n;
        const std::int64_t invoice = document(c.code, QByteArray::number(n).constData(), "C1", c.rate);
        const rt::Decimal order = deliveryOrder(QByteArray::number(n).constData());
        stockLine(order, 1, "P1", "1.5", "6.75", "10.125");
        // The last argument takes the path that copies one chosen stock line instead of the whole
        // order.
        copy(invoice, order, 1);
        const auto les = line(invoice, 11);
        ASSERT_TRUE(les);
        // Item lines are numbered from 11 in the table, and the printed number is 10 less.
        EXPECT_EQ(les->NUM_PRN, 1);
        EXPECT_EQ(rt::clip(les->DRCR.str()), c.side);
        EXPECT_EQ(les->FOREIGNAMOUNT.value(), dec(c.foreign));
        EXPECT_EQ(les->AMOUNT.value(), dec(c.base));
        EXPECT_EQ(rt::clip(les->GLED_CODE.str()), "4000");
        EXPECT_EQ(les->COST.value(), dec("4"));
        EXPECT_EQ(les->USEDISCOUNTPERCENTAGE, 1);
        EXPECT_EQ(rt::clip(les->SRC_MODULE.str()), c.code);
        EXPECT_EQ(les->TRXYEAR, 2026);
        EXPECT_EQ(les->DESC2.str(), "Long P1");
    }
}

TEST_F(DocumentLinks, AProductThatCannotBeBilledIsReportedAndLeftOut)
{
    // Two lines that must fail come before the good one, so the test also shows that a refused
    // product does not stop the copy.
    const std::int64_t invoice = document("ARB", "I1");
    const rt::Decimal order = deliveryOrder("D1");
    stockLine(order, 1, "GONE", "1", "1");
    stockLine(order, 2, "NOCAT", "1", "1");
    stockLine(order, 3, "P1", "1", "1");
    copy(invoice, order);
    ASSERT_EQ(informed.size(), 2);
    // Just the start is compared, because the text after it comes from the failed read.
    EXPECT_TRUE(informed[0].startsWith("Unable to read product record.\r\nError: ")) << informed[0].toStdString();
    EXPECT_EQ(informed[1], "Product sales G/L code is not defined.\r\nProduct: NOCAT");
    // The refused lines use up no numbers: the third stock line still becomes item 11.
    EXPECT_EQ(itemNumbers(invoice), std::vector<int> { 11 });
    EXPECT_EQ(linkedItem(order, 1), -1);
    EXPECT_EQ(linkedItem(order, 3), 11);
}

// A line and its link are one unit: a link that cannot be written leaves no item line behind
// to be billed without it.
TEST_F(DocumentLinks, ALineWhoseLinkFailsIsNotWritten)
{
    const std::int64_t invoice = document("ARB", "I1");
    itemLine(invoice, 11, "P1", "1", "10");
    const rt::Decimal order = deliveryOrder("D1");
    stockLine(order, 1, "P2", "1", "10");
    stockLine(order, 2, "P1", "1", "10");
    // The trigger makes the database refuse each insert into the link table, while writes to the
    // item lines still work. Without a common transaction an item line could therefore stay
    // behind.
    sql("CREATE TRIGGER refuse_links BEFORE INSERT ON stdolnk BEGIN SELECT RAISE(ABORT, 'refused'); END");
    copy(invoice, order);
    EXPECT_EQ(itemNumbers(invoice), std::vector<int> { 11 });
    const auto kept = line(invoice, 11);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->QNTY.value(), dec("1"));
    // Two stock lines cannot be linked, yet there is one message, unlike refused products, which
    // are reported one by one.
    EXPECT_EQ(informed.size(), 1);
    EXPECT_EQ(rows(kmdata::Access_STDOLNK(ctx)), 0);
}

// The picker over a fixture invoice: copy one line, see its link, delete the link through the
// link form and see the line offered again.
TEST_F(DocumentLinks, ThePickerCopiesLinksAndUnlinks)
{
    const std::int64_t invoice = document("ARB", "I1");
    const rt::Decimal order = deliveryOrder("D1");
    stockLine(order, 1, "P1", "2", "10");
    stockLine(order, 2, "P2", "1", "4");
    holdDocument(invoice);
    QStringList seen;
    // Has to be registered before GetDOItem is called below. The check of pending() afterwards
    // proves that the window did open and used the script up.
    windows.on("GetDOItem", [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "Create invoice items from Delivery Order");
        auto *orders = w.window()->findChild<QTreeWidget *>("Orders");
        auto *lines = w.window()->findChild<QTreeWidget *>("Lines");
        auto *items = w.window()->findChild<QTreeWidget *>("Items");
        auto *links = w.window()->findChild<QTreeWidget *>("Links");
        // A failed ASSERT in here leaves just the script, not the test, so the checks after the
        // window still run.
        ASSERT_TRUE(orders && lines && items && links);
        ASSERT_EQ(orders->topLevelItemCount(), 1);
        EXPECT_EQ(orders->topLevelItem(0)->text(1), "D1");
        ASSERT_EQ(lines->topLevelItemCount(), 2);
        EXPECT_TRUE(w.press("CopyOne"));
        EXPECT_EQ(items->topLevelItemCount(), 1);
        EXPECT_EQ(items->topLevelItem(0)->text(1), "P1");
        // 2 at 10 from the one line copied so far.
        EXPECT_EQ(w.fieldText("TOTAL"), "20.00");
        EXPECT_EQ(w.fieldText("Status"), "Copy done.");
        ASSERT_EQ(links->topLevelItemCount(), 1);
        EXPECT_EQ(links->topLevelItem(0)->text(0), "D1");
        EXPECT_EQ(lines->topLevelItemCount(), 1);
        // By hand a link is neither added nor changed.
        EXPECT_TRUE(w.press("LinkInsert"));
        EXPECT_TRUE(w.press("LinkChange"));
        // Taken now, before the delete question adds its own text, so that it holds the two
        // refusals and nothing else.
        seen << boxes.texts();
        // An answer is queued before the press, because the question is asked and answered while
        // press() runs.
        boxes.answer(rt::Button::Yes);
        EXPECT_TRUE(w.press("LinkDelete"));
        EXPECT_EQ(links->topLevelItemCount(), 0);
        EXPECT_EQ(lines->topLevelItemCount(), 2);
        // The small letter still finds D1, so the locator does not depend on case.
        EXPECT_TRUE(w.setFieldText("Locator", "d"));
        EXPECT_EQ(orders->currentItem()->text(1), "D1");
        // Copies the P1 line again and P2 for the first time. That leaves the order nothing to
        // bill, so it drops out of the order list.
        EXPECT_TRUE(w.press("CopyAll"));
        EXPECT_EQ(items->topLevelItemCount(), 2);
        EXPECT_EQ(orders->topLevelItemCount(), 0);
        EXPECT_TRUE(w.press("Close"));
    });
    window.GLOBALREQUEST() = ui::ChangeRecord;
    GetDOItem(window, double(invoice));
    EXPECT_EQ(windows.pending(), 0);
    EXPECT_EQ(seen, QStringList({ "This procedure cannot insert records.", "This procedure cannot change records." }));
    // P1 copied twice (the second time after its link was deleted) merges into its line.
    EXPECT_EQ(itemNumbers(invoice), (std::vector<int> { 11, 12 }));
    // Deleting the link left the item line with its 2, and the second copy added 2 more.
    EXPECT_EQ(line(invoice, 11)->QNTY.value(), dec("4"));
    EXPECT_EQ(linkedItem(order, 1), 11);
    EXPECT_EQ(linkedItem(order, 2), 12);
}

// Viewed, the link form names its delivery order on its one tab.
TEST_F(DocumentLinks, TheLinkFormShowsTheDeliveryOrderOnItsGeneralTab)
{
    const std::int64_t invoice = document("ARB", "I1");
    itemLine(invoice, 11, "P1", "1", "10");
    const rt::Decimal order = deliveryOrder("D1");
    stockLine(order, 1, "P1", "1", "10");
    ASSERT_TRUE(writeDocumentLink(ctx, order, 1, invoice, 11).ok());
    // The picker hands the form the link in the window's own buffer.
    abc::Context &buffers = kmsys::records(window);
    abc::FileManager &links = kmdata::Access_STDOLNK(buffers);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(links).ok());
    // The fetch takes its key from the buffer, so the buffer is cleared first and the three key
    // fields are set before the call.
    links.clearBuffer();
    auto &link = kmdata::STDOLNK_RECORD(buffers);
    link.TYPE1 = 1;
    link.TRAN_NO1 = order;
    link.NUM1 = 1;
    ASSERT_TRUE(links.fetch("PK_TRAN_NO1").ok());
    windows.on("UpdateDOLink", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "View Record");
        auto *sheet = w.window()->findChild<QTabWidget *>("Sheet");
        ASSERT_NE(sheet, nullptr);
        ASSERT_EQ(sheet->count(), 1);
        EXPECT_EQ(sheet->tabText(0), "General");
        auto *number = w.window()->findChild<QLabel *>("DO_NO");
        ASSERT_NE(number, nullptr);
        EXPECT_EQ(number->text(), "D1");
        // Finding the label somewhere in the window is not enough; it has to lie on the page of
        // the tab.
        EXPECT_TRUE(sheet->widget(0)->isAncestorOf(number));
        EXPECT_TRUE(w.press("OK"));
    });
    window.GLOBALREQUEST() = ui::ViewRecord;
    UpdateDOLink(window);
    EXPECT_EQ(windows.pending(), 0);
}

TEST_F(DocumentLinks, OpenedToViewThePickerLeavesLinksAlone)
{
    const std::int64_t invoice = document("ARB", "I1");
    itemLine(invoice, 11, "P1", "1", "10");
    const rt::Decimal order = deliveryOrder("D1");
    stockLine(order, 1, "P1", "1", "10");
    ASSERT_TRUE(writeDocumentLink(ctx, order, 1, invoice, 11).ok());
    holdDocument(invoice);
    windows.on("GetDOItem", [&](ui::WindowManager &w) {
        auto *links = w.window()->findChild<QTreeWidget *>("Links");
        ASSERT_EQ(links->topLevelItemCount(), 1);
        // The press itself succeeds, since the button is there; the refusal shows in the cancelled
        // response and in the link still listed.
        EXPECT_TRUE(w.press("LinkDelete"));
        EXPECT_EQ(w.context().GLOBALRESPONSE(), ui::RequestCancelled);
        EXPECT_EQ(links->topLevelItemCount(), 1);
    });
    window.GLOBALREQUEST() = ui::ViewRecord;
    GetDOItem(window, double(invoice));
    // The refusal comes before any question, so no box was opened.
    EXPECT_EQ(boxes.count(), 0);
    EXPECT_EQ(linkedItem(order, 1), 11);
}

} // namespace
