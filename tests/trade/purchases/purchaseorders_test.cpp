/*
 * Runs purchase orders against a real set of tables: numbering, saving, deleting, duplicating,
 * receiving goods into stock, the vendor price history, and the windows that drive these. One
 * fixture sets up vendors, products and a fixed date and offers helpers that write orders and
 * lines directly; a second adds rights and the automatic amount for the window tests. Helpers and
 * tested functions share one record buffer per table, so a helper that reads an order also leaves
 * it as the current one for the next call. Window tests register a handler for each form before
 * pressing the button that opens it, and compare stored rows, messages and stock afterwards.
 */
#include "tests/support/decimals.h"
#include "tests/support/stockfixture.h"
#include "tests/sys/lookups/lookupsfixture.h"
#include "tests/support/documentforms.h"

#include "data/dictionary/tables/com_do.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/pur_sub.h"
#include "data/dictionary/tables/purord.h"
#include "data/dictionary/tables/puitem.h"
#include "data/dictionary/tables/stc_bal.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stcisub.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/dictionary/tables/sys_ano.h"
#include "data/dispatchers.h"
#include "data/sysoption.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/form.h"
#include "platform/ui/record.h"
#include "sys/overwrite.h"
#include "sys/records.h"
#include "trade/kmtrade.h"
#include "trade/objects/documentuse.h"
#include "trade/objects/stockdocuments.h"
#include "trade/purchases/purchaseorders.h"
#include "trade/purchases/purchasewindows.h"
#include "trade/stock/stockcodes.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QTest>
#include <QTabBar>
#include <QTabWidget>
#include <QApplication>
#include <QKeySequence>
#include <QTableView>
#include <QTreeWidget>

#include <set>

// Texts in failure messages as text.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace
{

using namespace kmtrade;

using testsupport::dec;

using testsupport::plain;

QString q(const char *text)
{
    return QString::fromLatin1(text);
}

// Base for the tests below that need tables. It keeps no copies of records: its helpers work
// through the buffers of ctx, so which record is current after a helper returns is part of what a
// test may rely on.
class PurchaseOrders : public LookupInstallation
{
protected:
    void SetUp() override
    {
        LookupInstallation::SetUp();
        KMTRADE_INIT(nullptr, nullptr);
        // The program date is pinned so that dates a test does not set itself are predictable. The
        // window tests ask the price history for 01/06/2026 to 30/06/2026 and expect orders
        // entered without a typed date to be found there.
        GV_CSYSTEM.KM.SYSDT = today;
        GV_CSYSTEM.FM.DT = "@d6";
        ASSERT_EQ(addMissingStockCodes(ctx), 0);
        // The helpers insert and read directly, without a window that would open the tables for
        // them, so every table they touch is opened here. The series table is the exception:
        // series() opens it when it is needed.
        for (abc::FileManager *f : { &kmdata::Access_PURORD(ctx), &kmdata::Access_PUITEM(ctx),
                 &kmdata::Access_PUR_SUB(ctx), &kmdata::Access_STC_HDR(ctx), &kmdata::Access_STCITEM(ctx),
                 &kmdata::Access_STCISUB(ctx), &kmdata::Access_PRODUCT(ctx), &kmdata::Access_COMPANY(ctx),
                 &kmdata::Access_COM_DO(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*f).ok());
        // Both accounts are vendors with an active status. The stock figures are the base of later
        // sums: P1 starts at 10 and P2 at 0, so a note for three P1 must leave 13.
        account("V1", "Y");
        account("V2", "Y");
        product("P1", "10");
        product("P2", "0");
    }

    // The creditor flag "Y" makes the account a vendor and "N" a customer. Status "N" is active
    // and "B" blacklisted; an empty status also passes as active, as the account E1 shows further
    // down.
    void account(const char *code, const char *creditor, const char *status = "N")
    {
        abc::FileManager &file = kmdata::Access_COMPANY(ctx);
        auto &com = kmdata::COMPANY_RECORD(ctx);
        file.clearBuffer();
        com.ACC_CODE = q(code);
        com.COMPANYNAME = q("Account ") + q(code);
        com.CREDITOR_COM = q(creditor);
        com.SYSTEM1 = q(status);
        // These two values are looked for again in the header of a goods-received note, which
        // takes them over from the vendor's account.
        com.MESSCODE = "M1";
        com.AREA = "NORTH";
        com.OID = q("OID-") + q(code);
        ASSERT_TRUE(file.insert().ok());
    }

    // The quantity on hand goes straight into the product record with no stock movement behind it.
    // An empty status lets the product be purchased; "Y" makes it inactive, which the line form
    // refuses.
    void product(const char *code, const char *onHand, const char *status = "")
    {
        abc::FileManager &file = kmdata::Access_PRODUCT(ctx);
        auto &pro = kmdata::PRODUCT_RECORD(ctx);
        file.clearBuffer();
        pro.PROD_CODE = q(code);
        pro.DESC = q("Product ") + q(code);
        pro.SYSTEM7 = dec(onHand);
        pro.SYSTEM2 = q(status);
        // The line form proposes this cost as its price, so three units entered there come to 3 x
        // 2.5 = 7.50. Receiving goods must leave it as it is.
        pro.COST_LAST = dec("2.5");
        pro.PURC_GLED = "P200";
        pro.DEF_LOC = "MAIN";
        ASSERT_TRUE(file.insert().ok());
    }

    // Reads the stored quantity afresh by product code. Afterwards the product stays in the
    // buffer, and a test may go on to read other fields of it from there.
    QString onHand(const char *code)
    {
        abc::FileManager &file = kmdata::Access_PRODUCT(ctx);
        file.clearBuffer();
        kmdata::PRODUCT_RECORD(ctx).PROD_CODE = q(code);
        EXPECT_TRUE(file.fetch("PROD_CODE_KEY").ok());
        return plain(kmdata::PRODUCT_RECORD(ctx).SYSTEM7.value());
    }

    // A saved order of the account: its serial.
    rt::Decimal order(const char *account, const char *status = "N", std::int32_t delivery = -1)
    {
        bool manual = false;
        // The reservation leaves the new header in the PURORD buffer. The assignments below fill
        // that same buffer and the save stores it, so nothing that reads another order may come
        // between them.
        const PurchaseResult r = reservePurchaseOrder(ctx, manual);
        EXPECT_TRUE(r.ok()) << r.message.toStdString();
        auto &pur = kmdata::PURORD_RECORD(ctx);
        pur.ACC_CODE = q(account);
        pur.CLR = q(status);
        pur.DESC = q("Order for ") + q(account);
        // A negative argument means today. Zero is passed through as it is and gives an order
        // without a delivery date, which the range test needs.
        pur.DEL_DT = delivery < 0 ? today : delivery;
        const PurchaseResult saved = savePurchaseOrder(ctx, kmdata::PUR_SUB_Record());
        EXPECT_TRUE(saved.ok()) << saved.message.toStdString();
        return pur.TRAN_NO.value();
    }

    // Stores a line directly, past the line form and its checks. "received" is what earlier
    // deliveries brought, "now" what is marked for the next goods-received run. With the default
    // price of 1 the amount of a line equals its quantity, which keeps the expected notes easy to
    // read.
    void line(const rt::Decimal &tranNo, const char *product, const char *qty, const char *received = "0",
        const char *now = "0", const char *price = "1")
    {
        abc::FileManager &lines = kmdata::Access_PUITEM(ctx);
        auto &pui = kmdata::PUITEM_RECORD(ctx);
        lines.clearBuffer();
        pui.TRAN_NO = tranNo;
        // The number is one above the highest of this order, so repeated calls give 1, 2, 3 and
        // the lines read back in the order they were added.
        pui.NUM = nextPurchaseLineNumber(ctx, tranNo);
        pui.NUM_PRN = pui.NUM;
        pui.PROD_CODE = q(product);
        pui.DESC = q("Product ") + q(product);
        pui.QNTY = dec(qty);
        pui.QTY_DEL = dec(received);
        pui.SYSTEM4 = dec(now);
        pui.PRICE = dec(price);
        pui.EXTENDED = purchaseLineAmount(dec(price), dec(qty));
        // The memo carries the product code so that a test can tell which order line a memo on the
        // note came from.
        pui.DESC2 = q("memo of ") + q(product);
        ASSERT_TRUE(lines.insert().ok());
    }

    // Returns a copy, but also leaves the order current in the PURORD buffer. Callers use that
    // second effect: setOrder updates the record found here, and saving or deleting an order works
    // on whatever is current.
    kmdata::PURORD_Record readOrder(const rt::Decimal &tranNo)
    {
        abc::FileManager &orders = kmdata::Access_PURORD(ctx);
        orders.clearBuffer();
        kmdata::PURORD_RECORD(ctx).TRAN_NO = tranNo;
        EXPECT_TRUE(orders.fetch("TRAN_NO_KEY").ok());
        return kmdata::PURORD_RECORD(ctx);
    }

    // Changes a stored order behind the back of the purchase functions, for states such as posted
    // or a chosen order date. The changed order stays current, so a delete called right after it
    // acts on this order.
    void setOrder(const rt::Decimal &tranNo, const std::function<void(kmdata::PURORD_Record &)> &change)
    {
        readOrder(tranNo);
        change(kmdata::PURORD_RECORD(ctx));
        ASSERT_TRUE(kmdata::Access_PURORD(ctx).update().ok());
    }

    // "received/now" of each line of the order.
    QStringList quantities(const rt::Decimal &tranNo)
    {
        QStringList out;
        abc::FileManager &lines = kmdata::Access_PUITEM(ctx);
        auto &pui = kmdata::PUITEM_RECORD(ctx);
        lines.clearBuffer();
        pui.TRAN_NO = tranNo;
        // Only the first part of the key, the order serial, is given. Reading therefore starts at
        // the order's lowest line number and has to be stopped by hand at the first line of
        // another order.
        lines.setFrom(lines.info().keyIndex("TRAN_NO_KEY"), 1);
        while (lines.next().ok() && pui.TRAN_NO.value() == tranNo)
            out << plain(pui.QTY_DEL.value()) + u'/' + plain(pui.SYSTEM4.value());
        return out;
    }

    // Empties a table in two passes: the positions are collected first and the rows removed
    // afterwards, so that removing a row cannot disturb the scan that is looking for the next one.
    void clear(abc::FileManager &file)
    {
        std::vector<store::RowId> ids;
        file.set(0);
        while (file.next().ok())
            ids.push_back(file.position());
        for (store::RowId id : ids) {
            ASSERT_TRUE(file.get(id).ok());
            ASSERT_TRUE(file.remove().ok());
        }
    }

    std::int64_t rows(abc::FileManager &file)
    {
        std::int64_t n = 0;
        EXPECT_TRUE(file.records(n).ok());
        return n;
    }

    // Every goods-received note as "number date: product qty amount, ...".
    QStringList notes()
    {
        // A note of three P1 at price 1 reads "GR000001 15/06/2026 PO000001: P1x3=3.00I". The
        // amount is printed with two places, and the letter at the end is the line's SYSTEM1. A
        // note without lines ends at the colon.
        QStringList out;
        abc::FileManager &headers = kmdata::Access_STC_HDR(ctx);
        auto &sth = kmdata::STC_HDR_RECORD(ctx);
        std::vector<kmdata::STC_HDR_Record> all;
        headers.set(0);
        while (headers.next().ok())
            all.push_back(sth);
        // The headers were copied beforehand, so reading the lines of one note does not depend on
        // where the scan of the headers stands.
        for (const auto &h : all) {
            QString text = rt::clip(h.DOC_NO.str()) + u' ' + rt::FORMAT(std::int32_t(h.DATE), q("@d6")).trimmed()
                + u' ' + rt::clip(h.OUR_PO.str()) + u':';
            abc::FileManager &lines = kmdata::Access_STCITEM(ctx);
            auto &stc = kmdata::STCITEM_RECORD(ctx);
            lines.clearBuffer();
            stc.TRAN_NO = h.TRAN_NO.value();
            lines.setFrom(lines.info().keyIndex("TRAN_NO_KEY"), 1);
            while (lines.next().ok() && stc.TRAN_NO.value() == h.TRAN_NO.value())
                text += u' ' + rt::clip(stc.PROD_CODE.str()) + u'x' + plain(stc.QNTY.value()) + u'='
                    + stc.EXTENDED.value().toString(2) + rt::clip(stc.SYSTEM1.str());
            out << text;
        }
        return out;
    }

    // Switches a numbering series between automatic and kept by hand; "N" means by hand. The row
    // must already exist for the company and module given, otherwise the fetch fails the test.
    void series(const char *code, const char *autoFlag)
    {
        abc::FileManager &file = kmdata::Access_SYS_ANO(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &san = file.rec<kmdata::SYS_ANO_Record>();
        file.clearBuffer();
        san.COMPANY = "999";
        san.SRC_MODULE = q(code);
        ASSERT_TRUE(file.fetch("SRC_MODULE_KEY").ok());
        san.AUTO = q(autoFlag);
        ASSERT_TRUE(file.update().ok());
    }

    // Runs goods received over a range of order numbers the way a user would who accepts the
    // proposed note number. Messages about orders that are refused are collected in "told" when
    // the caller passes a list and dropped otherwise.
    GoodsReceivedResult receive(const char *first, const char *last, bool useOutstanding, QStringList *told = nullptr)
    {
        GoodsReceivedRun run;
        run.first = q(first);
        run.last = q(last);
        QString picture;
        bool manual = false;
        // The proposal follows the goods-received notes already stored, so the first run of a test
        // gets GR000001, and again after the headers have been cleared. A test that needs a number
        // already taken has to fill the run itself.
        run.number = proposedGoodsReceivedNumber(ctx, picture, manual);
        run.useOutstanding = useOutstanding;
        run.workDate = workDate;
        run.user = "CLERK";
        return generateGoodsReceived(ctx, run, [&](const QString &text) {
            if (told)
                *told << text;
        });
    }

    // The two dates differ on purpose: a note dated 15/06/2026 took its date from the order, one
    // dated 01/07/2026 took the working date because the order had none.
    const rt::Date today = rt::makeDate(2026, 6, 15);
    const rt::Date workDate = rt::makeDate(2026, 7, 1);
};

TEST_F(PurchaseOrders, OrdersAreNumberedFromTheSeriesOrGetAUniquePlaceholder)
{
    // Starts as true so that the check two lines down proves that the call cleared it.
    bool manual = true;
    // Asking for the next number reserves nothing: the first order saved afterwards still receives
    // PO000001.
    EXPECT_EQ(nextPurchaseOrderNumber(ctx, manual), "PO000001");
    EXPECT_FALSE(manual);
    const rt::Decimal first = order("V1");
    const rt::Decimal second = order("V1");
    EXPECT_EQ(rt::clip(readOrder(first).PO_NO.str()), "PO000001");
    EXPECT_EQ(rt::clip(readOrder(second).PO_NO.str()), "PO000002");
    EXPECT_EQ(rt::clip(readOrder(second).ISSUED_BY.str()), "CLERK");
    EXPECT_EQ(nextPurchaseOrderNumber(ctx, manual), "PO000003");

    // A series kept by hand: each new order holds its own placeholder until the user types a number.
    series("POR", "N");
    std::set<QString> placeholders;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(reservePurchaseOrder(ctx, manual).ok());
        EXPECT_TRUE(manual);
        const auto &pur = kmdata::PURORD_RECORD(ctx);
        // The placeholder is built from the order's own serial, and that is what keeps three
        // unnumbered orders apart under a unique number key.
        EXPECT_EQ(pur.PO_NO.str(), q(" NewNo") + pur.TRAN_NO.value().toString(0));
        placeholders.insert(pur.PO_NO.str());
    }
    EXPECT_EQ(placeholders.size(), 3u);
}

TEST_F(PurchaseOrders, TwoProcessesNumberingAtOnceNeverShareANumber)
{
    // Each worker process adds ten orders to the same tables, so a correct run ends with twenty.
    constexpr int perProcess = 10;
    QProcess first, second;
    const QStringList args { q("POR"), QString::number(perProcess) };
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Both processes are started before either is waited for. Waiting in between would run them
    // one after the other, and they would never compete for a number.
    first.start(q(KM_STOCK_WORKER), args);
    second.start(q(KM_STOCK_WORKER), args);
    // waitForFinished returns false for a process that has already ended, which is not a failure
    // here; the second condition covers that case. The value -1 means no time limit.
    ASSERT_TRUE(first.waitForFinished(-1) || first.state() == QProcess::NotRunning);
    ASSERT_TRUE(second.waitForFinished(-1) || second.state() == QProcess::NotRunning);
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(second.exitCode(), 0);
    abc::FileManager &orders = kmdata::Access_PURORD(ctx);
    std::set<QString> numbers;
    orders.set(0);
    while (orders.next().ok())
        numbers.insert(rt::clip(kmdata::PURORD_RECORD(ctx).PO_NO.str()));
    // The row count shows that no order was lost and the size of the set that no number was given
    // twice. PO000020 being among twenty different numbers agrees with a series that ran from 1 to
    // 20 without a gap.
    EXPECT_EQ(rows(orders), 2 * perProcess);
    EXPECT_EQ(numbers.size(), std::size_t(2 * perProcess));
    EXPECT_TRUE(numbers.count(q("PO000020")));
}

TEST_F(PurchaseOrders, OnlyActiveVendorsTakeAnOrder)
{
    // One account for each reason: a customer, a blacklisted vendor, and a vendor whose status was
    // never filled in.
    account("C1", "N");
    account("B1", "Y", "B");
    account("E1", "Y", "");
    // "typed" tells whether the code was typed in or picked from the look-up. A typed code is
    // tested for being a vendor and for its status, a picked one for its status alone.
    const auto problem = [&](const char *code, bool typed) {
        abc::FileManager &file = kmdata::Access_COMPANY(ctx);
        file.clearBuffer();
        kmdata::COMPANY_RECORD(ctx).ACC_CODE = q(code);
        EXPECT_TRUE(file.fetch("ACC_CODE_KEY").ok());
        return purchaseAccountProblem(kmdata::COMPANY_RECORD(ctx), typed);
    };
    EXPECT_EQ(problem("C1", true), "The account C1 is not a vendor, no transaction is allow.|Check Tasks > Sales > Vendor.");
    EXPECT_EQ(problem("B1", true), "The account B1 is not active, no transaction is allow.|Status is Blacklisted|Check "
                                   "with your manager on this account status.");
    // The vendor look-up lists vendors only: only the status is tested after it.
    EXPECT_EQ(problem("C1", false), "");
    EXPECT_NE(problem("B1", false), "");
    EXPECT_EQ(problem("V1", true), "");
    // An empty status is not an obstacle: this account may take orders just like one with status
    // "N".
    EXPECT_EQ(problem("E1", true), "");
}

TEST_F(PurchaseOrders, TheExtraRecordIsWrittenWithTheHeaderAndOnceAfterAFailedSave)
{
    // Takes PO000001 with its own extra record, so the counts below start from one.
    order("V1");
    bool manual = false;
    ASSERT_TRUE(reservePurchaseOrder(ctx, manual).ok());
    auto &pur = kmdata::PURORD_RECORD(ctx);
    // The serial is remembered because it is the link between header and extra record, and it
    // stays the same through the refused save and the retries.
    const rt::Decimal serial = pur.TRAN_NO.value();
    pur.ACC_CODE = "V1";
    pur.PO_NO = "PO000001"; // taken
    kmdata::PUR_SUB_Record extra;
    extra.QUOTENO = "Q-1";
    extra.DOADDR = 2;
    const PurchaseResult refused = savePurchaseOrder(ctx, extra);
    // Error 40 is what this and the later tests get back when a document number already belongs to
    // another record.
    EXPECT_EQ(refused.error, 40);
    EXPECT_EQ(rows(kmdata::Access_PUR_SUB(ctx)), 1); // the first order's only
    // The same buffer is saved again with a free number, as a user would correct the field and
    // press OK a second time. The refused attempt must not have left it unusable.
    pur.PO_NO = "PO000099";
    extra.QUOTENO = "Q-2";
    ASSERT_TRUE(savePurchaseOrder(ctx, extra).ok());
    // The third save meets an extra record that is already stored and has to update it. A second
    // insert would make the count below 3 instead of 2.
    extra.REQUESTOR = "Stores";
    ASSERT_TRUE(savePurchaseOrder(ctx, extra).ok());
    EXPECT_EQ(rows(kmdata::Access_PUR_SUB(ctx)), 2);
    abc::FileManager &extras = kmdata::Access_PUR_SUB(ctx);
    extras.clearBuffer();
    kmdata::PUR_SUB_RECORD(ctx).TRAN_NO = serial;
    ASSERT_TRUE(extras.fetch("TRAN_NO_KEY").ok());
    EXPECT_EQ(kmdata::PUR_SUB_RECORD(ctx).QUOTENO.str(), "Q-2");
    // The row found by serial holds the values of the last save: the quote number of the second
    // attempt, the requestor of the third, and the address number set before the first.
    EXPECT_EQ(kmdata::PUR_SUB_RECORD(ctx).REQUESTOR.str(), "Stores");
    EXPECT_EQ(kmdata::PUR_SUB_RECORD(ctx).DOADDR, 2);
}

TEST_F(PurchaseOrders, ACancelledInsertLeavesNothingAndLineNumbersAreNotReused)
{
    const rt::Decimal kept = order("V1");
    // This order must survive when the other one is abandoned; its single line is how the counts
    // below tell the two apart.
    line(kept, "P1", "1");
    bool manual = false;
    ASSERT_TRUE(reservePurchaseOrder(ctx, manual).ok());
    const rt::Decimal serial = kmdata::PURORD_RECORD(ctx).TRAN_NO.value();
    ASSERT_TRUE(savePurchaseOrder(ctx, kmdata::PUR_SUB_Record()).ok()); // an earlier OK that failed later
    // Gives the second order the line numbers 1, 2 and 3, so the next one is 4.
    for (const char *p : { "P1", "P2", "P1" })
        line(serial, p, "2");
    EXPECT_EQ(nextPurchaseLineNumber(ctx, serial), 4);
    // Deleting lines 1 and 2 keeps the highest: the next is still 4.
    for (int num : { 1, 2 }) {
        abc::FileManager &lines = kmdata::Access_PUITEM(ctx);
        lines.clearBuffer();
        kmdata::PUITEM_RECORD(ctx).TRAN_NO = serial;
        kmdata::PUITEM_RECORD(ctx).NUM = std::int16_t(num);
        // The serial and the line number together make up this key, so both are set before the
        // fetch and one exact line is found.
        ASSERT_TRUE(lines.fetch("TRAN_NO_KEY").ok());
        ASSERT_TRUE(lines.remove().ok());
    }
    EXPECT_EQ(nextPurchaseLineNumber(ctx, serial), 4);
    // An order without lines, here a serial that is not in use at all, starts at 1.
    EXPECT_EQ(nextPurchaseLineNumber(ctx, rt::Decimal(999)), 1);

    // Abandoning has to undo what is already stored under the serial: the header, the extra record
    // and the one line left of three. One row per table remains, and those rows belong to the
    // other order.
    ASSERT_TRUE(abandonPurchaseOrder(ctx, serial).ok());
    EXPECT_EQ(rows(kmdata::Access_PURORD(ctx)), 1);
    EXPECT_EQ(rows(kmdata::Access_PUITEM(ctx)), 1);
    EXPECT_EQ(rows(kmdata::Access_PUR_SUB(ctx)), 1);
    EXPECT_EQ(purchaseOrderTotals(ctx, kept).items, 1);

    // Deleting an order takes its lines and extra record; a posted one stays.
    readOrder(kept);
    // The function takes no serial. It deletes the order current in the PURORD buffer, which is
    // why the order is read first.
    ASSERT_TRUE(deletePurchaseOrder(ctx).ok());
    EXPECT_EQ(rows(kmdata::Access_PURORD(ctx)), 0);
    EXPECT_EQ(rows(kmdata::Access_PUITEM(ctx)), 0);
    EXPECT_EQ(rows(kmdata::Access_PUR_SUB(ctx)), 0);
    const rt::Decimal posted = order("V1");
    setOrder(posted, [](kmdata::PURORD_Record &p) { p.POSTED = "Y"; });
    // setOrder left the posted order current, so this call is aimed at it. The refusal comes back
    // as a message and the header stays stored.
    EXPECT_EQ(deletePurchaseOrder(ctx).message, "Posted transaction. No deletion is allowed. | ");
    EXPECT_EQ(rows(kmdata::Access_PURORD(ctx)), 1);
}

TEST_F(PurchaseOrders, GoodsReceivedTakeTheQuantitiesAndCloseFullyReceivedOrders)
{
    // One run over a single order for each case. The four texts of a line are product, ordered
    // quantity, quantity received before, and quantity marked to be received now.
    struct Case {
        const char *what;
        bool useOutstanding;
        std::vector<std::array<const char *, 4>> lines; // product, qty, received, now
        QStringList quantities; // received/now after the run
        const char *note; // the note's lines
        const char *status; // the order's status after
    };
    // In the first case P1 has 5 ordered and 2 received with nothing marked, so the outstanding 3
    // go in. P2 has 1 marked, and only that 1 is taken although 4 are outstanding, so the order
    // stays open. In the third case 3 + 4 would make 7 received; the note carries all 4, but the
    // order line stops at the ordered 5 and the order closes.
    const Case cases[] = {
        { "option on: nothing marked takes the outstanding quantity", true,
            { { "P1", "5", "2", "0" }, { "P2", "4", "0", "1" } }, { "5/0", "1/0" }, " P1x3=3.00I P2x1=1.00I", "N" },
        { "option off: only lines marked now", false, { { "P1", "5", "0", "0" }, { "P2", "4", "0", "4" } },
            { "0/0", "4/0" }, " P2x4=4.00I", "N" },
        { "more than outstanding goes in whole, the received quantity stops at the ordered one", false,
            { { "P1", "5", "3", "4" } }, { "5/0" }, " P1x4=4.00I", "C" },
        { "fully received lines are passed by and close the order", true, { { "P1", "5", "5", "0" } }, { "5/0" }, "",
            "C" },
        { "an order without lines closes", true, {}, {}, "", "C" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Orders and notes are both emptied between cases, so each case starts again at PO000001
        // and GR000001, the numbers the expectations below contain. Products are kept, so stock
        // adds up from case to case and is not checked here.
        for (abc::FileManager *f : { &kmdata::Access_PURORD(ctx), &kmdata::Access_PUITEM(ctx),
                 &kmdata::Access_STC_HDR(ctx), &kmdata::Access_STCITEM(ctx), &kmdata::Access_STCISUB(ctx) })
            clear(*f);
        const rt::Decimal serial = order("V1");
        for (const auto &l : c.lines)
            line(serial, l[0], l[1], l[2], l[3]);
        const GoodsReceivedResult r = receive("PO000001", "PO000001", c.useOutstanding);
        EXPECT_EQ(r.error, 0) << r.message.toStdString();
        // One note is counted in every case, also where no line qualifies: a fully received order
        // and one without lines still get a note header, only with nothing after the colon.
        EXPECT_EQ(r.notes, 1);
        EXPECT_EQ(quantities(serial), c.quantities);
        EXPECT_EQ(notes(), QStringList { q("GR000001 15/06/2026 PO000001:") + q(c.note) });
        EXPECT_EQ(rt::clip(readOrder(serial).CLR.str()), q(c.status));
    }
}

TEST_F(PurchaseOrders, EachReceivedLineRaisesStockOnceWithItsMemo)
{
    const rt::Decimal serial = order("V1");
    // The price is chosen for its half cent: 3 x 1.005 = 3.015 becomes 3.02 and 1 x 1.005 becomes
    // 1.01. A calculation in binary floating point would round the second one down to 1.00.
    line(serial, "P1", "3", "0", "0", "1.005");
    line(serial, "P2", "1", "0", "0", "1.005");
    ASSERT_TRUE(receive("PO000001", "PO000001", true).notes == 1);
    EXPECT_EQ(onHand("P1"), "13");
    // P2 starts at 0 and receives 1. The fetch also leaves P2 current, so the last cost checked
    // next is the one of P2.
    EXPECT_EQ(onHand("P2"), "1");
    // The note changes no last cost.
    EXPECT_EQ(plain(kmdata::PRODUCT_RECORD(ctx).COST_LAST.value()), "2.5");
    EXPECT_EQ(notes(), QStringList { "GR000001 15/06/2026 PO000001: P1x3=3.02I P2x1=1.01I" });
    abc::FileManager &memos = kmdata::Access_STCISUB(ctx);
    // One memo is stored per note line, and the first belongs to P1, the order's first line.
    EXPECT_EQ(rows(memos), 2);
    memos.set(0);
    ASSERT_TRUE(memos.next().ok());
    EXPECT_EQ(kmdata::STCISUB_RECORD(ctx).MEMO1.str(), "memo of P1");
    // A reference to the header buffer, so it shows the note only after the read two lines further
    // down has filled it.
    const auto &sth = kmdata::STC_HDR_RECORD(ctx);
    abc::FileManager &headers = kmdata::Access_STC_HDR(ctx);
    headers.set(0);
    ASSERT_TRUE(headers.next().ok());
    // Account, message code and area come from the vendor's account; the issuer is the user given
    // to the run.
    EXPECT_EQ(rt::clip(sth.ACC_CODE.str()), "V1");
    EXPECT_EQ(rt::clip(sth.MESS_CODE.str()), "M1");
    EXPECT_EQ(rt::clip(sth.AREA.str()), "NORTH");
    EXPECT_EQ(rt::clip(sth.ISSUED_BY.str()), "CLERK");
    // "SAI" is the module under which goods-received notes are kept. The tests on note numbers
    // rely on it to separate them from other stock documents.
    EXPECT_EQ(rt::clip(sth.SRC_MODULE.str()), "SAI");
    // The order is closed: running it again refuses it and writes nothing.
    QStringList told;
    // Both lines were received in full, which closed the order. The second run must therefore add
    // no note and leave the stock at 13 rather than raise it to 16.
    const GoodsReceivedResult again = receive("PO000001", "PO000001", true, &told);
    EXPECT_EQ(again.notes, 0);
    EXPECT_EQ(told, QStringList { "Purchase order PO000001 status is closed. Cannot generate GRN" });
    EXPECT_EQ(onHand("P1"), "13");
}

TEST_F(PurchaseOrders, ARangePassesByPostedClosedAndCancelledOrdersAndDatesUndatedOnes)
{
    // The zero leaves this order without a delivery date. The five orders get the numbers PO000001
    // to PO000005 in the order they are made here.
    const rt::Decimal open = order("V1", "N", 0);
    line(open, "P1", "2");
    const rt::Decimal closed = order("V1", "C");
    line(closed, "P1", "2");
    const rt::Decimal cancelled = order("V1", "L");
    line(cancelled, "P1", "2");
    const rt::Decimal posted = order("V1");
    line(posted, "P1", "2");
    setOrder(posted, [](kmdata::PURORD_Record &p) { p.POSTED = "Y"; });
    const rt::Decimal pending = order("V2", "P");
    line(pending, "P2", "2");
    QStringList told;
    // The first number of the range need not exist.
    const GoodsReceivedResult r = receive("PO", "PO000005", true, &told);
    EXPECT_EQ(r.error, 0);
    // The notes belong to the open order and to the pending one; a pending order is received like
    // an open one.
    EXPECT_EQ(r.notes, 2);
    // The closed and the cancelled order are each reported. The posted one, PO000004, is passed by
    // without a message.
    EXPECT_EQ(told,
        QStringList({ "Purchase order PO000002 status is closed. Cannot generate GRN",
            "Purchase order PO000003 status is cancelled. Cannot generate GRN" }));
    // The first order has no date, so its note takes the working date, 1 July; the other keeps its
    // own delivery date, 15 June. Note numbers run on without a gap although three orders lie
    // between the two.
    EXPECT_EQ(notes(),
        QStringList({ "GR000001 01/07/2026 PO000001: P1x2=2.00I", "GR000002 15/06/2026 PO000005: P2x2=2.00I" }));
    // The working date became the order's delivery date with its close.
    EXPECT_EQ(readOrder(open).DEL_DT, workDate);
    EXPECT_EQ(quantities(posted), QStringList { "0/0" });
    // Four orders ask for two P1 each, but only the first is received: 10 + 2 = 12.
    EXPECT_EQ(onHand("P1"), "12");
}

TEST_F(PurchaseOrders, ATakenNoteNumberRollsThatNoteBackAndEndsTheRun)
{
    const rt::Decimal first = order("V1");
    line(first, "P1", "2");
    const rt::Decimal second = order("V1");
    line(second, "P1", "3");
    line(second, "P2", "1");
    const rt::Decimal third = order("V1");
    line(third, "P2", "1");
    // Another workstation's note holds the second number.
    bool manual = false;
    // The reservation stores a goods-received header and leaves it current, so it can be given
    // another number and updated at once.
    ASSERT_TRUE(reserveStockDocument(ctx, q("SAI"), today, manual).ok());
    auto &sth = kmdata::STC_HDR_RECORD(ctx);
    sth.DOC_NO = "GR000002";
    ASSERT_TRUE(kmdata::Access_STC_HDR(ctx).update().ok());

    // The run is filled in by hand because receive() would propose a number beyond the one just
    // taken and never meet it. With GR000001 as the start, the second order asks for GR000002.
    // Whether to take outstanding quantities is left at its default, which must be yes: the lines
    // are not marked and the first order is still received.
    GoodsReceivedRun run;
    run.first = "PO000001";
    run.last = "PO000003";
    run.number = "GR000001";
    run.workDate = workDate;
    const GoodsReceivedResult r = generateGoodsReceived(ctx, run, {});
    // Each note stands or falls on its own. The first is kept with its stock and closed order, the
    // second is undone completely, and the third is not tried.
    EXPECT_EQ(r.notes, 1);
    EXPECT_EQ(r.error, 40);
    EXPECT_TRUE(r.message.startsWith("GRN Generation Error.|P/O No: PO000002\r\nFile error: ")) << r.message.toStdString();
    // Two headers: the first order's note and the one of the other workstation. The refused note
    // has left neither a header nor a line.
    EXPECT_EQ(rows(kmdata::Access_STC_HDR(ctx)), 2);
    EXPECT_EQ(rows(kmdata::Access_STCITEM(ctx)), 1);
    EXPECT_EQ(quantities(second), QStringList({ "0/0", "0/0" }));
    EXPECT_EQ(rt::clip(readOrder(second).CLR.str()), "N");
    EXPECT_EQ(rt::clip(readOrder(first).CLR.str()), "C");
    // 10 + 2 from the first order; the 3 of the second were taken back.
    EXPECT_EQ(onHand("P1"), "12");
    // P2 appears on the second and third orders only, so any quantity here would mean that the
    // undone note or a note after it had reached the stock.
    EXPECT_EQ(onHand("P2"), "0");
}

// Needs no tables, so it runs without the fixture. 3 x 1.3333 = 3.9999 gives 4.00, and the exact
// half cent of 1.005 goes up.
TEST(PurchaseOrderLines, TheAutomaticAmountIsRoundedToTheCent)
{
    EXPECT_EQ(purchaseLineAmount(dec("1.3333"), dec("3")).toString(2), "4.00");
    EXPECT_EQ(purchaseLineAmount(dec("1.005"), dec("1")).toString(2), "1.01");
    EXPECT_EQ(purchaseStatusText("L"), "Cancelled");
    // A status code outside the known ones yields a text of its own rather than an empty one.
    EXPECT_EQ(purchaseStatusText("X"), "Unknown");
}

TEST_F(PurchaseOrders, TheNoteNumberFollowsTheHighestGoodsReceivedNumberOnly)
{
    QString picture;
    bool manual = false;
    EXPECT_EQ(proposedGoodsReceivedNumber(ctx, picture, manual), "GR000001");
    // A stock document of another module is stored first and must not move the proposal; only the
    // "SAI" document after it does.
    ASSERT_TRUE(reserveStockDocument(ctx, q("SEO"), today, manual).ok());
    EXPECT_EQ(proposedGoodsReceivedNumber(ctx, picture, manual), "GR000001");
    ASSERT_TRUE(reserveStockDocument(ctx, q("SAI"), today, manual).ok());
    EXPECT_EQ(proposedGoodsReceivedNumber(ctx, picture, manual), "GR000002");
}

TEST_F(PurchaseOrders, ADuplicateIsAnOpenCopyWithLinesAsTheyAreAndTheExtraRecord)
{
    // The source is pending and its lines are partly and fully received. That makes visible what
    // the copy resets and what it takes over.
    const rt::Decimal source = order("V1", "P");
    line(source, "P1", "5", "2", "1");
    line(source, "P2", "4", "4", "0");
    kmdata::PUR_SUB_Record extra;
    extra.QUOTENO = "Q-7";
    // Makes the source order current again, since adding its lines is no reason for the header
    // buffer to hold it. The save then writes the extra record under its serial.
    readOrder(source);
    ASSERT_TRUE(savePurchaseOrder(ctx, extra).ok());
    // The number goes in as the one wanted for the copy and comes back as the next one to propose,
    // here PO000011.
    QString number = "PO000010";
    const PurchaseDuplicateResult r = duplicatePurchaseOrder(ctx, q("POR"), q("PO000001"), number);
    ASSERT_EQ(r.error, 0) << r.message.toStdString();
    EXPECT_EQ(r.copied, 1);
    EXPECT_EQ(number, "PO000011");
    abc::FileManager &orders = kmdata::Access_PURORD(ctx);
    // The copy is found by module and number, because its serial is new and not known to the test.
    orders.clearBuffer();
    kmdata::PURORD_RECORD(ctx).SRC_MODULE = "POR";
    kmdata::PURORD_RECORD(ctx).PO_NO = "PO000010";
    ASSERT_TRUE(orders.fetch("SRC_MODULE_KEY").ok());
    const kmdata::PURORD_Record copy = kmdata::PURORD_RECORD(ctx);
    EXPECT_NE(copy.TRAN_NO.value(), source);
    // The status starts again as open although the source is pending, while the description is
    // copied.
    EXPECT_EQ(rt::clip(copy.CLR.str()), "N");
    EXPECT_EQ(rt::clip(copy.DESC.str()), "Order for V1");
    // Received and marked quantities are taken over unchanged, 2/1 and 4/0, so the copy does not
    // start with its lines unreceived.
    EXPECT_EQ(quantities(copy.TRAN_NO.value()), QStringList({ "2/1", "4/0" }));
    abc::FileManager &extras = kmdata::Access_PUR_SUB(ctx);
    extras.clearBuffer();
    kmdata::PUR_SUB_RECORD(ctx).TRAN_NO = copy.TRAN_NO.value();
    ASSERT_TRUE(extras.fetch("TRAN_NO_KEY").ok());
    EXPECT_EQ(kmdata::PUR_SUB_RECORD(ctx).QUOTENO.str(), "Q-7");

    // A number that does not exist copies nothing; a taken new number leaves nothing half-written.
    number = "PO000012";
    EXPECT_EQ(duplicatePurchaseOrder(ctx, q("POR"), q("PO000099"), number).copied, 0);
    number = "PO000010";
    // PO000010 is now used by the first copy. The attempt must be undone as a whole, which leaves
    // the source and one copy with two lines each: 2 orders and 4 lines.
    const PurchaseDuplicateResult taken = duplicatePurchaseOrder(ctx, q("POR"), q("PO000001"), number);
    EXPECT_EQ(taken.error, 40);
    EXPECT_TRUE(taken.message.startsWith("Generation Error.|Document No: PO000001")) << taken.message.toStdString();
    EXPECT_EQ(rows(orders), 2);
    EXPECT_EQ(rows(kmdata::Access_PUITEM(ctx)), 4);
}

TEST_F(PurchaseOrders, TheSupplierQueryKeepsItsBoundsAndSorts)
{
    // The dates sit on the edges of the query: 1 June and 30 June are its first and last day, 1
    // July is one day past it. The lines are added P2 before P1 so that sorting shows.
    const rt::Decimal a = order("V1");
    setOrder(a, [&](kmdata::PURORD_Record &p) { p.PO_DT = rt::makeDate(2026, 6, 1); });
    // Three ordered and one received leave a balance of 2, the figure the listing prints.
    line(a, "P2", "3", "1");
    line(a, "P1", "2");
    const rt::Decimal b = order("V2");
    setOrder(b, [&](kmdata::PURORD_Record &p) { p.PO_DT = rt::makeDate(2026, 6, 30); });
    line(b, "P1", "1");
    const rt::Decimal outside = order("V1");
    setOrder(outside, [&](kmdata::PURORD_Record &p) { p.PO_DT = rt::makeDate(2026, 7, 1); });
    line(outside, "P1", "1");
    // V2's order ships to its second address.
    abc::FileManager &addresses = kmdata::Access_COM_DO(ctx);
    auto &cdo = kmdata::COM_DO_RECORD(ctx);
    addresses.clearBuffer();
    cdo.ACC_CODE = "V2";
    cdo.NUM = 2;
    cdo.SHIP_ADDR1 = "1 Dock Road";
    // The fourth address line holds two parts in fixed columns, with the second starting after 20
    // characters. The fifth begins with the country. The expected text closes up the padding and
    // puts the country last.
    cdo.SHIP_ADDR4 = q("Harbour").leftJustified(20, u' ') + q("Kent");
    cdo.SHIP_ADDR5 = "GB CT1 2AB";
    ASSERT_TRUE(addresses.insert().ok());
    readOrder(b);
    kmdata::PUR_SUB_Record extra;
    // Matches the number of the address stored above; account and number together lead from the
    // order to its delivery address.
    extra.DOADDR = 2;
    ASSERT_TRUE(savePurchaseOrder(ctx, extra).ok());

    SupplierQuery query;
    query.firstDate = rt::makeDate(2026, 6, 1);
    query.lastDate = rt::makeDate(2026, 6, 30);
    // Captures the query by reference, so bounds changed later apply to the next call. "D" is the
    // order in which the query already delivers its rows, so those are not sorted again.
    const auto listed = [&](QChar order) {
        std::vector<SupplierOrderLine> rows = querySupplierOrders(ctx, query);
        if (order != u'D')
            sortSupplierOrders(rows, order);
        QStringList out;
        for (const auto &r : rows)
            out << r.number + u' ' + r.product + u' ' + plain(r.balance);
        return out;
    };
    // Both dates of the range count; the default order is the product description.
    EXPECT_EQ(listed(u'D'), QStringList({ "PO000001 P1 2", "PO000002 P1 1", "PO000001 P2 2" }));
    // Within an order P1 comes before P2, although P2 was entered first.
    EXPECT_EQ(listed(u'N'), QStringList({ "PO000001 P1 2", "PO000001 P2 2", "PO000002 P1 1" }));
    EXPECT_EQ(listed(u'P'), QStringList({ "PO000001 P1 2", "PO000001 P2 2", "PO000002 P1 1" }));
    EXPECT_EQ(listed(u'S'), QStringList({ "PO000001 P1 2", "PO000001 P2 2", "PO000002 P1 1" }));
    const std::vector<SupplierOrderLine> all = querySupplierOrders(ctx, query);
    // The second row of the default order is the P1 line of V2's order, the one with the delivery
    // address. Address lines two and three are empty, and three blanks stand in their place.
    EXPECT_EQ(all[1].shipTo, "1 Dock Road   Harbour Kent CT1 2AB GB");
    EXPECT_EQ(all[1].accountName, "Account V2");

    // The account counts only while "all accounts" is off, and the product range below works the
    // same way with its own switch.
    query.allAccounts = false;
    query.account = "V2";
    EXPECT_EQ(listed(u'D'), QStringList({ "PO000002 P1 1" }));
    query.allAccounts = true;
    query.allProducts = false;
    query.firstProduct = "P2";
    query.lastProduct = "P2";
    EXPECT_EQ(listed(u'D'), QStringList({ "PO000001 P2 2" }));

    // "field" names the entry the user has to correct; it is empty when the query can run.
    struct Check {
        SupplierQuery query;
        const char *message;
        const char *field;
    };
    // The copies are made from a query that is valid at this point, with P2 as both first and last
    // product, so each of them carries exactly one mistake. The last case uses the query itself
    // and expects no message.
    SupplierQuery dates = query;
    dates.firstDate = dates.lastDate + 1;
    SupplierQuery account = query;
    account.allAccounts = false;
    account.account.clear();
    SupplierQuery products = query;
    products.firstProduct = "P3";
    for (const Check &c : { Check { dates, "Starting date greater than ending date.", "FirstDate" },
             Check { account, "No account selected.", "Account" },
             Check { products, "Starting product code greater than ending product code.", "FirstProduct" },
             Check { query, "", "" } }) {
        // Fresh for each case, so that a field name from the case before cannot be taken for the
        // answer of this one.
        QString field;
        EXPECT_EQ(supplierQueryProblem(c.query, field), q(c.message));
        EXPECT_EQ(field, q(c.field));
    }
}

// Adds what the windows need on top of the stored data. The automatic amount is on by default
// here; tests about amounts typed or calculated by hand switch it off first.
class PurchaseOrderWindows : public PurchaseOrders
{
protected:
    void SetUp() override
    {
        PurchaseOrders::SetUp();
        // Without these rights the clerk could not be relied on to open the purchase windows or
        // use their buttons.
        for (int right : { 4610, 4611, 4612, 4613, 4614, 4615 })
            grant(clerkOid, right, QStringLiteral("Yes"), QStringLiteral("Purchase %1").arg(right));
        GV_SYSOPTION.ORDERPROGRP.POAUTOCALCITEMAMT = 1;
    }
    void TearDown() override
    {
        // The option is a global that outlives the fixture. It is reset so that tests running
        // later do not inherit the automatic amount.
        GV_SYSOPTION.ORDERPROGRP.POAUTOCALCITEMAMT = 0;
        PurchaseOrders::TearDown();
    }
};

TEST_F(PurchaseOrderWindows, TheListShowsEachOrdersAccountNameAndItsLinesAmount)
{
    // A screen's amounts and names are read for all its rows at once: each must land on its own row.
    const rt::Decimal first = order("V1");
    // 2 x 1.5 + 1 x 0.25 gives the 3.25 expected in the first row.
    line(first, "P1", "2", "0", "0", "1.5");
    line(first, "P1", "1", "0", "0", "0.25");
    order("V1");
    // This account does not exist. The row must show a blank name and still its own amount, not
    // the name of a neighbour. The order between has no lines and has to show 0.00.
    const rt::Decimal third = order("NOSUCH");
    line(third, "P1", "4");
    auto list = makeBrowsePurchaseOrder(window);
    ASSERT_TRUE(list->open());
    auto *browse = list->window()->findChild<QTableView *>("List");
    ASSERT_EQ(browse->model()->rowCount(), 3);
    const QStringList expected[] = { { "Account V1", "3.25" }, { "Account V1", "0.00" }, { "", "4.00" } };
    // Column 3 is the account name and column 4 the total of the lines.
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(browse->model()->index(row, 3).data().toString(), expected[row].at(0)) << row;
        EXPECT_EQ(browse->model()->index(row, 4).data().toString(), expected[row].at(1)) << row;
    }
}

// The vendor price history groups the thousands of its quantities, prices and amounts.
TEST_F(PurchaseOrderWindows, TheVendorPriceHistoryGroupsTheThousandsOfItsFigures)
{
    // The figures pass a thousand where grouping matters: 1500 ordered less 250 received leaves
    // 1,250, and 1500 x 1234.5 makes 1,851,750.00.
    line(order("V1"), "P1", "1500", "250", "0", "1234.5");
    auto query = makeQ_SupplierPO(window);
    ASSERT_TRUE(query->open());
    EXPECT_TRUE(query->setFieldText("FirstDate", "01/06/2026"));
    EXPECT_TRUE(query->setFieldText("LastDate", "30/06/2026"));
    ASSERT_TRUE(query->press("StartQuery"));
    auto *result = query->window()->findChild<QTreeWidget *>("List");
    ASSERT_EQ(result->topLevelItemCount(), 1);
    const QTreeWidgetItem *row = result->topLevelItem(0);
    // Quantity, received, balance and price start with their grouped whole part; the amount has two places.
    const std::pair<int, const char *> starts[] = { { 3, "1,500" }, { 4, "250" }, { 5, "1,250" }, { 6, "1,23" } };
    // Only the start is compared, so the number of places shown in these columns may change
    // without breaking the test.
    for (const auto &[column, start] : starts)
        EXPECT_TRUE(row->text(column).startsWith(QLatin1String(start))) << column << " " << row->text(column).toStdString();
    EXPECT_EQ(row->text(7), "1,851,750.00");
}

// The order's tabs and buttons have letters of their own: from the General tab Alt+T brings the
// Items tab (I&tems), whose Alt+I is its Insert.
TEST_F(PurchaseOrderWindows, TheItemsTabAndItsInsertHaveLettersOfTheirOwn)
{
    auto list = makeBrowsePurchaseOrder(window);
    ASSERT_TRUE(list->open());
    // The handler is registered first because pressing Insert opens the form and returns only when
    // it has closed. The handler runs in between and plays the user, so it has to end by closing
    // the form.
    windows.on("UpdatePO", [&](ui::WindowManager &form) {
        EXPECT_TRUE(form.setFieldText("ACC_CODE", "V1"));
        QWidget *w = form.window();
        // Shortcuts reach only the active window, so the form is activated and waited for before a
        // key is sent.
        QApplication::setActiveWindow(w);
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        auto *sheet = w->findChild<QTabWidget *>("Sheet");
        ASSERT_EQ(sheet->currentIndex(), 0);
        EXPECT_EQ(QKeySequence::mnemonic(sheet->tabText(2)), QKeySequence(Qt::ALT | Qt::Key_T));
        EXPECT_EQ(QKeySequence::mnemonic(form.fieldText("LineInsert")), QKeySequence(Qt::ALT | Qt::Key_I));
        // The key goes to whatever has the focus, as it would when typed. After the page has
        // changed the focused widget is asked for again below, because it may be another one.
        QTest::keyClick(w->focusWidget(), Qt::Key_T, Qt::AltModifier);
        EXPECT_EQ(sheet->currentIndex(), 2);
        bool inserted = false;
        windows.on("UpdatePOItem", [&](ui::WindowManager &) { inserted = true; });
        QTest::keyClick(w->focusWidget(), Qt::Key_I, Qt::AltModifier);
        QTest::qWait(300); // a button's shortcut clicks it a moment later
        EXPECT_TRUE(inserted);
        EXPECT_TRUE(form.press("Cancel"));
    });
    ASSERT_TRUE(list->press("Insert"));
}

// OK on a new line that nothing was typed into adds no line to the order, and asks nothing.
TEST_F(PurchaseOrderWindows, ANewLineWithNothingTypedIsNotAdded)
{
    auto list = makeBrowsePurchaseOrder(window);
    ASSERT_TRUE(list->open());
    windows.on("UpdatePO", [&](ui::WindowManager &form) {
        EXPECT_TRUE(form.setFieldText("ACC_CODE", "V1"));
        form.window()->findChild<QTabWidget *>("Sheet")->setCurrentIndex(2);
        auto *lines = form.window()->findChild<QTreeWidget *>("Lines");
        // The number of message boxes so far; it must be unchanged after the untouched line is
        // confirmed.
        const int asked = boxes.count();
        windows.on("UpdatePOItem", [&](ui::WindowManager &item) { EXPECT_TRUE(item.press("OK")); });
        EXPECT_TRUE(form.press("LineInsert"));
        EXPECT_EQ(lines->topLevelItemCount(), 0);
        EXPECT_EQ(boxes.count(), asked);
        // For contrast, a product alone is enough for the line to count as typed. The handler is
        // registered again because the line window opens a second time.
        windows.on("UpdatePOItem", [&](ui::WindowManager &item) {
            EXPECT_TRUE(item.setFieldText("PROD_CODE", "P1"));
            EXPECT_TRUE(item.press("OK"));
        });
        EXPECT_TRUE(form.press("LineInsert"));
        EXPECT_EQ(lines->topLevelItemCount(), 1);
        EXPECT_TRUE(form.press("OK"));
    });
    ASSERT_TRUE(list->press("Insert"));
    // No handler may be left over. One still waiting would mean that a window expected by the test
    // never opened, and its checks never ran.
    EXPECT_EQ(windows.pending(), 0);
}

// The order's credit terms read as a number of days; a line's received quantity, balance and the
// quantity received now stand together in the group "Goods Received:".
TEST_F(PurchaseOrderWindows, TheTermsShowTheirUnitAndTheGoodsReceivedTheirGroup)
{
    auto list = makeBrowsePurchaseOrder(window);
    ASSERT_TRUE(list->open());
    windows.on("UpdatePO", [&](ui::WindowManager &form) {
        EXPECT_EQ(testsupport::unitAfter(form, "TERMS"), "days");
        EXPECT_TRUE(form.setFieldText("ACC_CODE", "V1"));
        windows.on("UpdatePOItem", [&](ui::WindowManager &item) {
            QGroupBox *group = nullptr;
            // The group is looked up by its visible title, so a changed title fails at the check
            // after the loop.
            for (auto *box : item.window()->findChildren<QGroupBox *>())
                if (box->title() == "Goods Received:")
                    group = box;
            ASSERT_TRUE(group);
            for (const char *name : { "QTY_DEL", "OUTSTANDING", "SYSTEM4" })
                EXPECT_TRUE(group->isAncestorOf(item.control(QString::fromLatin1(name)))) << name;
            // The ordered quantity stands outside the group, which shows that the group does not
            // simply enclose the whole form.
            EXPECT_FALSE(group->isAncestorOf(item.control("QNTY")));
            EXPECT_TRUE(item.press("Cancel"));
        });
        form.window()->findChild<QTabWidget *>("Sheet")->setCurrentIndex(2);
        EXPECT_TRUE(form.press("LineInsert"));
        EXPECT_TRUE(form.press("Cancel"));
    });
    ASSERT_TRUE(list->press("Insert"));
    EXPECT_EQ(windows.pending(), 0);
}

// Follows one order through its whole life. Each step builds on the one before: goods are received
// for the order entered first, which closes it, and the closed order is then printed and
// duplicated.
TEST_F(PurchaseOrderWindows, AnOrderEnteredIsReceivedClosedDuplicatedPrintedAndQueried)
{
    ASSERT_TRUE(kmtradeCommandBuilt(21));
    ASSERT_TRUE(kmtradeCommandBuilt(201));
    auto list = makeBrowsePurchaseOrder(window);
    ASSERT_TRUE(list->open());
    EXPECT_EQ(list->title(), "Purchase Orders to vendor");

    windows.on("UpdatePO", [&](ui::WindowManager &form) {
        EXPECT_EQ(form.title(), "Adding a Purchase Order Record");
        // The new order already shows its number when the form opens, so it has been reserved
        // before anything is typed.
        EXPECT_EQ(form.fieldText("PO_NO"), "PO000001");
        EXPECT_TRUE(form.setFieldText("ACC_CODE", "V1"));
        EXPECT_TRUE(form.setFieldText("QUOTENO", "Q-9"));
        EXPECT_TRUE(form.window()->findChild<QRadioButton *>("StatusOpen")->isChecked());
        // Chosen so that the list must show "Pending" afterwards rather than the status a new
        // order starts with.
        form.window()->findChild<QRadioButton *>("StatusPending")->setChecked(true);
        windows.on("UpdatePOItem", [&](ui::WindowManager &item) {
            EXPECT_EQ(item.title(), "Record Will Be Added");
            EXPECT_EQ(item.fieldText("NUM"), "1");
            EXPECT_TRUE(item.setFieldText("PROD_CODE", "P1"));
            EXPECT_TRUE(item.setFieldText("QNTY", "3"));
            EXPECT_TRUE(item.setFieldText("PRICE", "1.25"));
            EXPECT_TRUE(item.press("OK"));
        });
        form.window()->findChild<QTabWidget *>("Sheet")->setCurrentIndex(2);
        EXPECT_TRUE(form.press("LineInsert"));
        auto *lines = form.window()->findChild<QTreeWidget *>("Lines");
        EXPECT_EQ(lines->topLevelItemCount(), 1);
        // 3 x 1.25, worked out by the line form and added up on the order before anything is
        // confirmed there.
        EXPECT_EQ(form.fieldText("TotalAmount"), "3.75");
        EXPECT_TRUE(form.press("OK"));
    });
    ASSERT_TRUE(list->press("Insert"));
    EXPECT_EQ(windows.pending(), 0);
    auto *browse = list->window()->findChild<QTableView *>("List");
    ASSERT_EQ(browse->model()->rowCount(), 1);
    EXPECT_EQ(browse->model()->index(0, 4).data().toString().trimmed(), "3.75");
    EXPECT_EQ(browse->model()->index(0, 8).data().toString().trimmed(), "Pending");
    // An extra record is stored along with the header.
    EXPECT_EQ(rows(kmdata::Access_PUR_SUB(ctx)), 1);

    // The buttons of the list act on the current row, so the row is selected again before each of
    // the following steps.
    browse->setCurrentIndex(browse->model()->index(0, 0));
    windows.on("GenerateGRN", [&](ui::WindowManager &w) {
        EXPECT_EQ(w.fieldText("FirstNo"), "PO000001");
        EXPECT_EQ(w.fieldText("GrnNo"), "GR000001");
        // The window can still be read after OK, which is how its closing message gets checked.
        EXPECT_TRUE(w.press("OK"));
        // The closing check names the order and the product apart, as the user knows them.
        EXPECT_EQ(w.fieldText("MSG2"), "Check: PO000001 P1");
    });
    ASSERT_TRUE(list->press("GenerateGRN"));
    EXPECT_EQ(boxes.shown().last().text, "GRN Generation done.| Press OK button to continue.");
    // 10 on hand plus the 3 ordered. With nothing outstanding the order closes, and the list shows
    // it without being opened again.
    EXPECT_EQ(onHand("P1"), "13");
    EXPECT_EQ(browse->model()->index(0, 8).data().toString().trimmed(), "Closed");

    QList<std::int16_t> reports;
    // Stands in for the report library and records which command it is called with, so no report
    // is really produced.
    registerLibraryDispatcher("kmrptb", [&](const QString &doc, const QString &code, std::int16_t command) {
        EXPECT_EQ(rt::clip(doc), "PO000001");
        EXPECT_EQ(rt::clip(code), "POR");
        reports << command;
    });
    windows.on("PrintPOMenu", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "Print Reports");
        EXPECT_TRUE(w.press("PurchaseOrder"));
        EXPECT_TRUE(w.press("Close"));
    });
    browse->setCurrentIndex(browse->model()->index(0, 0));
    ASSERT_TRUE(list->press("Print"));
    registerLibraryDispatcher("kmrptb", {});
    EXPECT_EQ(reports, QList<std::int16_t> { 12 });

    windows.on("DuplicatePO", [](ui::WindowManager &w) {
        // The proposal is the next free number, not the number of the order being copied.
        EXPECT_EQ(w.fieldText("NewNo"), "PO000002");
        EXPECT_TRUE(w.press("OK"));
    });
    browse->setCurrentIndex(browse->model()->index(0, 0));
    ASSERT_TRUE(list->press("Duplicate"));
    EXPECT_EQ(boxes.shown().last().text, "Duplicate done.| Press OK button to continue.");
    EXPECT_EQ(browse->model()->rowCount(), 2);

    // The status tabs read their own status.
    auto *tabs = list->window()->findChild<QTabBar *>();
    ASSERT_NE(tabs, nullptr);
    tabs->setCurrentIndex(5);
    // Of the two orders now stored, the tab shows just the one with its status, and the next tab
    // shows none.
    EXPECT_EQ(browse->model()->rowCount(), 1);
    tabs->setCurrentIndex(6);
    EXPECT_EQ(browse->model()->rowCount(), 0);

    auto query = makeQ_SupplierPO(window);
    ASSERT_TRUE(query->open());
    EXPECT_EQ(query->title(), "Vendor Price History (from Purchase Order)");
    EXPECT_FALSE(query->isEnabled("Account"));
    EXPECT_TRUE(query->setFieldText("FirstDate", "01/06/2026"));
    EXPECT_TRUE(query->setFieldText("LastDate", "30/06/2026"));
    ASSERT_TRUE(query->press("StartQuery"));
    auto *result = query->window()->findChild<QTreeWidget *>("List");
    EXPECT_EQ(query->fieldText("FirstDate"), "01/06/2026");
    // Two rows, because the duplicate carries the same line and its order date also falls in June.
    // The amount of 3.75 is the one from the first order.
    ASSERT_EQ(result->topLevelItemCount(), 2);
    EXPECT_EQ(result->topLevelItem(0)->text(0), "P1");
    EXPECT_EQ(result->topLevelItem(0)->text(7), "3.75");
}

TEST_F(PurchaseOrderWindows, TheFormRefusesAPostedOrderAndCancelRemovesANewOne)
{
    const rt::Decimal posted = order("V1");
    setOrder(posted, [](kmdata::PURORD_Record &p) { p.POSTED = "Y"; });
    auto list = makeBrowsePurchaseOrder(window);
    ASSERT_TRUE(list->open());
    auto *browse = list->window()->findChild<QTableView *>("List");
    browse->setCurrentIndex(browse->model()->index(0, 0));
    // No handler for the order form is registered at this point: the refusal is expected as a
    // message, before any form opens.
    ASSERT_TRUE(list->press("Change"));
    EXPECT_EQ(boxes.shown().last().text, "Posted transaction. No changes is allowed. | ");
    ASSERT_TRUE(list->press("Delete"));
    EXPECT_EQ(boxes.shown().last().text, "Posted transaction. No deletion is allowed. | ");

    // A customer, a blacklisted vendor, a blank account and a base-currency rate other than 1 are
    // each refused at OK; the form stays open.
    account("C1", "N");
    account("B1", "Y", "B");
    windows.on("UpdatePO", [&](ui::WindowManager &form) {
        struct Refusal {
            const char *account;
            const char *rate;
            const char *message;
        };
        // Read from the settings rather than written down, since the message names whatever base
        // currency is set up.
        const QString base = rt::clip(GV_CSYSTEM.KM.CURRENCY.str());
        // The cases follow one another in the same open form. The last one uses a valid vendor, so
        // that the check of the account passes and the one of the exchange rate is reached; its
        // text is put together below because it contains the currency.
        for (const Refusal &r : { Refusal { "C1", "1", "The account C1 is not a vendor, no transaction is allow.|Check "
                                                          "Tasks > Sales > Vendor." },
                 Refusal { "B1", "1", "The account B1 is not active, no transaction is allow.|Status is "
                                      "Blacklisted|Check with your manager on this account status." },
                 Refusal { "", "1", "An account code is required." },
                 Refusal { "V1", "2", nullptr } }) {
            EXPECT_TRUE(form.setFieldText("ACC_CODE", q(r.account)));
            EXPECT_TRUE(form.setFieldText("CUR", base));
            EXPECT_TRUE(form.setFieldText("EX_RATE", q(r.rate)));
            EXPECT_TRUE(form.press("OK"));
            // Being refused must not close the form, otherwise the next case would have nothing to
            // type into.
            EXPECT_TRUE(form.isOpen());
            EXPECT_EQ(boxes.shown().last().text,
                r.message ? q(r.message) : q("For base currency ") + base + q(", the exchange rate must be 1."));
        }
        EXPECT_TRUE(form.press("Cancel"));
    });
    ASSERT_TRUE(list->press("Insert"));
    // Only the posted order is left. The header reserved when the form opened has gone with
    // Cancel.
    EXPECT_EQ(rows(kmdata::Access_PURORD(ctx)), 1);

    windows.on("UpdatePO", [&](ui::WindowManager &form) {
        EXPECT_TRUE(form.setFieldText("ACC_CODE", "V1"));
        form.window()->findChild<QTabWidget *>("Sheet")->setCurrentIndex(2);
        // Three lines, so that Cancel has more than a single draft line to drop.
        for (int i = 0; i < 3; ++i) {
            windows.on("UpdatePOItem", [&](ui::WindowManager &item) {
                EXPECT_TRUE(item.setFieldText("PROD_CODE", "P2"));
                EXPECT_TRUE(item.setFieldText("QNTY", "1"));
                EXPECT_TRUE(item.press("OK"));
            });
            EXPECT_TRUE(form.press("LineInsert"));
        }
        // The lines stay in the form until OK.
        EXPECT_EQ(form.window()->findChild<QTreeWidget *>("Lines")->topLevelItemCount(), 3);
        // Nothing is stored yet although the form lists three lines: they are a draft that OK
        // would write.
        EXPECT_EQ(rows(kmdata::Access_PUITEM(ctx)), 0);
        EXPECT_TRUE(form.press("Cancel"));
    });
    ASSERT_TRUE(list->press("Insert"));
    EXPECT_EQ(rows(kmdata::Access_PURORD(ctx)), 1);
    EXPECT_EQ(rows(kmdata::Access_PUITEM(ctx)), 0);
    // The one extra record belongs to the posted order made at the start.
    EXPECT_EQ(rows(kmdata::Access_PUR_SUB(ctx)), 1);
}

// Esc never cancels an order: a new one keeps its lines, a changed one its change. With the
// automatic amount off, a line is not saved at no amount without the amount question.
TEST_F(PurchaseOrderWindows, EscIsRefusedAndALineAtNoAmountIsQuestioned)
{
    // Switched off so that typing quantity and price leaves the amount at zero, the situation the
    // question is about.
    GV_SYSOPTION.ORDERPROGRP.POAUTOCALCITEMAMT = 0;
    auto list = makeBrowsePurchaseOrder(window);
    ASSERT_TRUE(list->open());
    // Shared by the new and the changed order: Esc is sent to an ordinary entry, and the form must
    // answer with a message, stay open and put the focus on Cancel, the button that does leave it.
    const auto escape = [this](ui::WindowManager &form) {
        QTest::keyClick(form.window()->findChild<QLineEdit *>("DESC"), Qt::Key_Escape);
        EXPECT_EQ(boxes.shown().last().text, "Use Cancel button to cancel openration.");
        EXPECT_TRUE(form.isOpen());
        EXPECT_EQ(form.window()->focusWidget(), form.control("Cancel"));
    };
    windows.on("UpdatePO", [&](ui::WindowManager &form) {
        EXPECT_TRUE(form.setFieldText("ACC_CODE", "V1"));
        windows.on("UpdatePOItem", [&](ui::WindowManager &item) {
            EXPECT_TRUE(item.setFieldText("PROD_CODE", "P2"));
            EXPECT_TRUE(item.setFieldText("QNTY", "10"));
            EXPECT_TRUE(item.setFieldText("PRICE", "45.00"));
            // The answer is given in advance because the box opens and closes while OK is being
            // pressed. Yes means going back to correct the amount, so the line stays open with the
            // focus there.
            boxes.answer(rt::Button::Yes);
            EXPECT_TRUE(item.press("OK"));
            EXPECT_TRUE(boxes.shown().last().text.contains("Amount is not = quantity x price."));
            EXPECT_TRUE(item.isOpen());
            EXPECT_EQ(item.window()->focusWidget(), item.control("EXTENDED"));
            // Fills in 10 x 45.00 = 450.00. Now the amount agrees with quantity and price, and the
            // second OK goes through without a question.
            EXPECT_TRUE(item.press("CalculateAmount"));
            EXPECT_TRUE(item.press("OK"));
        });
        form.window()->findChild<QTabWidget *>("Sheet")->setCurrentIndex(2);
        EXPECT_TRUE(form.press("LineInsert"));
        EXPECT_EQ(form.fieldText("TotalAmount"), "450.00");
        escape(form);
        // The draft line is still there after Esc, and the OK that follows stores it.
        EXPECT_EQ(form.window()->findChild<QTreeWidget *>("Lines")->topLevelItemCount(), 1);
        EXPECT_TRUE(form.press("OK"));
    });
    ASSERT_TRUE(list->press("Insert"));
    EXPECT_EQ(rows(kmdata::Access_PURORD(ctx)), 1);
    EXPECT_EQ(rows(kmdata::Access_PUITEM(ctx)), 1);

    auto *browse = list->window()->findChild<QTableView *>("List");
    browse->setCurrentIndex(browse->model()->index(0, 0));
    windows.on("UpdatePO", [&](ui::WindowManager &form) {
        EXPECT_TRUE(form.setFieldText("DESC", "Changed"));
        escape(form);
        EXPECT_TRUE(form.press("OK"));
    });
    ASSERT_TRUE(list->press("Change"));
    EXPECT_EQ(windows.pending(), 0);
    abc::FileManager &orders = kmdata::Access_PURORD(ctx);
    orders.set(0);
    ASSERT_TRUE(orders.next().ok());
    // The description typed before Esc was kept and then saved by OK.
    EXPECT_EQ(rt::clip(kmdata::PURORD_RECORD(ctx).DESC.str()), "Changed");
}

TEST_F(PurchaseOrderWindows, TheLineFormFillsFromTheProductAndRefusesAnInactiveOne)
{
    product("X1", "0", "Y");
    abc::FileManager &products = kmdata::Access_PRODUCT(ctx);
    products.clearBuffer();
    kmdata::PRODUCT_RECORD(ctx).PROD_CODE = "P1";
    ASSERT_TRUE(products.fetch("PROD_CODE_KEY").ok());
    // One letter longer than the unit of an order line takes: the line form is expected to show
    // "Carto".
    kmdata::PRODUCT_RECORD(ctx).UNIT = "Carton";
    kmdata::PRODUCT_RECORD(ctx).MIN_ORDER = 6;
    ASSERT_TRUE(products.update().ok());
    // Its stock lies in the blank location every product has by default.
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(kmdata::Access_STC_BAL(ctx)).ok());
    // 20 in and 3 out make the balance of 17 shown in the line form. That is not the 10 this
    // product was created with, so the form's figure comes from the stock records.
    stock_test::StockRecords stock(ctx);
    stock.opening({ "P1", "", today - 10, "20" });
    stock.opening({ "P1", "", today - 5, "0", "3" });
    const rt::Decimal serial = order("V1");
    auto list = makeBrowsePurchaseOrder(window);
    ASSERT_TRUE(list->open());
    auto *browse = list->window()->findChild<QTableView *>("List");
    browse->setCurrentIndex(browse->model()->index(0, 0));
    windows.on("UpdatePO", [&](ui::WindowManager &form) {
        EXPECT_EQ(form.title(), "Changing a Purchase Order Record");
        form.window()->findChild<QTabWidget *>("Sheet")->setCurrentIndex(2);
        windows.on("UpdatePOItem", [&](ui::WindowManager &item) {
            EXPECT_TRUE(item.setFieldText("PROD_CODE", "P1"));
            EXPECT_TRUE(item.setFieldText("QNTY", "2"));
            EXPECT_TRUE(item.press("OK"));
        });
        EXPECT_TRUE(form.press("LineInsert"));
        auto *lines = form.window()->findChild<QTreeWidget *>("Lines");
        // Change works on the current line of the tree, so the line just added has to be selected
        // first.
        lines->setCurrentItem(lines->topLevelItem(0));
        windows.on("UpdatePOItem", [&](ui::WindowManager &item) {
            EXPECT_EQ(item.fieldText("UNIT"), "Carto");
            EXPECT_EQ(item.fieldText("BAL_QTY"), "17");
            EXPECT_EQ(item.fieldText("MIN_ORDER"), "6");
            // An inactive product is refused and the line keeps its product.
            EXPECT_TRUE(item.setFieldText("PROD_CODE", "X1"));
            EXPECT_TRUE(item.press("OK"));
            EXPECT_EQ(boxes.shown().last().text, "Cannot purchase this product X1|Status is inactive. ");
            EXPECT_TRUE(item.isOpen());
            // The description still being the one of P1 shows that the refused product filled in
            // nothing.
            EXPECT_EQ(item.fieldText("DESC"), "Product P1");
            EXPECT_TRUE(item.setFieldText("PROD_CODE", "P1"));
            // One of three received leaves a balance of 2, and three at the product's cost of 2.5
            // make 7.50; both are read from the tree below.
            EXPECT_TRUE(item.setFieldText("QTY_DEL", "1"));
            EXPECT_TRUE(item.setFieldText("QNTY", "3"));
            EXPECT_TRUE(item.press("OK"));
        });
        EXPECT_TRUE(form.press("LineChange"));
        EXPECT_EQ(lines->topLevelItem(0)->text(7), "7.50");
        EXPECT_EQ(lines->topLevelItem(0)->text(9), "2");
        EXPECT_TRUE(form.press("OK"));
    });
    ASSERT_TRUE(list->press("Change"));
    EXPECT_EQ(windows.pending(), 0);
    // A received quantity typed by hand is stored with the line, and nothing is marked to be
    // received now.
    EXPECT_EQ(quantities(serial), QStringList { "1/0" });
}

// The entries of a form that show fewer places than their fields store, found by their pictures.
QStringList narrowEntries(ui::WindowManager &window)
{
    // Works only on forms bound to a record; a cast to a reference throws for other windows
    // instead of returning null.
    auto &form = dynamic_cast<ui::FormWindow &>(window);
    ui::RecordAccess &rec = form.file().record();
    QStringList narrow;
    for (int i = 0; i < rec.fieldCount(); ++i) {
        const ui::FieldInfo info = rec.field(i);
        const QString picture = form.picture(info.name);
        // Compares the places of the picture with those of the field: a price stored with four
        // places and shown with two is listed. Fields without a numeric picture are left out.
        if (info.kind == ui::FieldInfo::Decimal && rt::pictureKind(picture) == rt::PictureKind::Number
            && rt::picturePlaces(picture) < info.places)
            narrow << info.name;
    }
    return narrow;
}

// Every entry of a stored line that shows fewer places than its field keeps the stored value while
// another field is accepted.
TEST_F(PurchaseOrderWindows, AcceptingAFieldKeepsEveryPlaceTheOtherEntriesDoNotShow)
{
    // With the automatic amount on, the form could work out the amount anew, and a difference
    // would say nothing about rounding to the picture.
    GV_SYSOPTION.ORDERPROGRP.POAUTOCALCITEMAMT = 0;
    const rt::Decimal serial = order("V1");
    // Every figure uses four places, so an entry that wrote back its shortened text would change
    // the stored value visibly.
    line(serial, "P1", "3.3333", "1.1111", "0.5555", "1.2345");
    auto list = makeBrowsePurchaseOrder(window);
    ASSERT_TRUE(list->open());
    auto *browse = list->window()->findChild<QTableView *>("List");
    browse->setCurrentIndex(browse->model()->index(0, 0));
    windows.on("UpdatePO", [&](ui::WindowManager &form) {
        form.window()->findChild<QTabWidget *>("Sheet")->setCurrentIndex(2);
        auto *lines = form.window()->findChild<QTreeWidget *>("Lines");
        lines->setCurrentItem(lines->topLevelItem(0));
        windows.on("UpdatePOItem", [&](ui::WindowManager &item) {
            const QStringList narrow = narrowEntries(item);
            // Makes sure that the search found the entries concerned; with an empty list the
            // comparisons below would pass without testing anything.
            EXPECT_TRUE(narrow.contains("PRICE")) << narrow.join(u',').toStdString();
            EXPECT_TRUE(narrow.contains("EXTENDED")) << narrow.join(u',').toStdString();
            ui::RecordAccess &rec = dynamic_cast<ui::FormWindow &>(item).file().record();
            // Taken from the form's record and not from the entries, since the text shown has
            // already lost the places in question.
            QStringList stored;
            for (const QString &field : narrow)
                stored << rec.text(field);
            for (const char *other : { "PROD_CODE", "DESC", "UNIT" }) {
                auto *entry = qobject_cast<QLineEdit *>(item.control(q(other)));
                ASSERT_NE(entry, nullptr) << other;
                // Sent by hand in place of leaving the entry. Accepting one field is the moment at
                // which the others might be read back from their shortened display.
                Q_EMIT entry->editingFinished();
                for (int i = 0; i < narrow.size(); ++i)
                    EXPECT_EQ(rec.text(narrow.at(i)), stored.at(i)) << other << " " << narrow.at(i).toStdString();
            }
            EXPECT_TRUE(item.press("Cancel"));
        });
        EXPECT_TRUE(form.press("LineChange"));
        EXPECT_TRUE(form.press("OK"));
    });
    ASSERT_TRUE(list->press("Change"));
    EXPECT_EQ(windows.pending(), 0);
}

// The price and amount entries show two places of fields that store four: what they show never
// becomes what is stored.
TEST_F(PurchaseOrderWindows, TheLinesPriceKeepsEveryPlaceItsPictureDoesNotShow)
{
    abc::FileManager &products = kmdata::Access_PRODUCT(ctx);
    products.clearBuffer();
    kmdata::PRODUCT_RECORD(ctx).PROD_CODE = "P1";
    ASSERT_TRUE(products.fetch("PROD_CODE_KEY").ok());
    // Gives a price that the entry can show only as 1.33, while the line has to keep 1.3333.
    kmdata::PRODUCT_RECORD(ctx).COST_LAST = dec("1.3333");
    ASSERT_TRUE(products.update().ok());
    const rt::Decimal serial = order("V1");
    auto list = makeBrowsePurchaseOrder(window);
    ASSERT_TRUE(list->open());
    auto *browse = list->window()->findChild<QTableView *>("List");
    browse->setCurrentIndex(browse->model()->index(0, 0));
    // The buffer of the test's own session, used at the end for the stored line. The line being
    // edited lives in the window's records, which the handler reads instead.
    const auto &pui = kmdata::PUITEM_RECORD(ctx);
    windows.on("UpdatePO", [&](ui::WindowManager &form) {
        form.window()->findChild<QTabWidget *>("Sheet")->setCurrentIndex(2);
        windows.on("UpdatePOItem", [&](ui::WindowManager &item) {
            // The line as the form holds it.
            const auto &held = kmdata::PUITEM_RECORD(kmsys::records(window));
            EXPECT_TRUE(item.setFieldText("PROD_CODE", "P1"));
            EXPECT_EQ(item.fieldText("PRICE"), "1.33");
            EXPECT_TRUE(item.setFieldText("QNTY", "3"));
            EXPECT_EQ(plain(held.PRICE.value()), "1.3333");
            // The automatic amount is rounded to the cent: 3 x 1.3333 = 3.9999 gives 4.00. Had the
            // shown price been used, it would be 3.99.
            EXPECT_EQ(item.fieldText("EXTENDED"), "4.00");
            EXPECT_TRUE(item.press("CalculateAmount"));
            // The button stores the product unrounded, unlike the automatic amount above.
            EXPECT_EQ(plain(held.EXTENDED.value()), "3.9999");
            // Typed with more places than shown, the price keeps them too.
            EXPECT_TRUE(item.setFieldText("PRICE", "1.6667"));
            // Going on to another entry must not replace the price with the 1.67 on display.
            EXPECT_TRUE(item.setFieldText("DESC", "Checked"));
            EXPECT_EQ(plain(held.PRICE.value()), "1.6667");
            EXPECT_EQ(plain(held.DISC.value()), "1.6667");
            // 3 x 1.6667 = 5.0001, rounded to the cent again because the automatic amount followed
            // the new price.
            EXPECT_EQ(plain(held.EXTENDED.value()), "5");
            EXPECT_TRUE(item.press("OK"));
        });
        EXPECT_TRUE(form.press("LineInsert"));
        EXPECT_TRUE(form.press("OK"));
    });
    ASSERT_TRUE(list->press("Change"));
    EXPECT_EQ(windows.pending(), 0);
    abc::FileManager &lines = kmdata::Access_PUITEM(ctx);
    lines.clearBuffer();
    kmdata::PUITEM_RECORD(ctx).TRAN_NO = serial;
    lines.setFrom(lines.info().keyIndex("TRAN_NO_KEY"), 1);
    ASSERT_TRUE(lines.next().ok());
    // The search by serial alone finds the next line at or after it, so the serial is checked to
    // be sure that the line belongs to this order.
    EXPECT_EQ(pui.TRAN_NO.value(), serial);
    EXPECT_EQ(plain(pui.PRICE.value()), "1.6667");
    EXPECT_EQ(plain(pui.EXTENDED.value()), "5");
    EXPECT_EQ(pui.DESC.str().trimmed(), "Checked");
}

// The lines are written as they are entered; Cancel leaves the order as it was stored all the same.
// Open for change, the order is in use: a second window (a session of its own, as another
// workstation's) cannot open it.
// Goods received generated from another window leave an order open for change in its form, and
// say it is in use: no note is written and its lines are not received.
TEST_F(PurchaseOrderWindows, GenerateGRNLeavesAnOrderOpenForChange)
{
    const rt::Decimal tranNo = order("V1");
    // order() has left the new order current, so its number can be read from the buffer without a
    // fetch.
    const QString poNo = rt::clip(kmdata::PURORD_RECORD(ctx).PO_NO.str());
    // All four are marked to be received now. The run would take them if the order were not open
    // elsewhere, so unchanged stock really means that it was refused.
    line(tranNo, "P1", "4", "0", "4");
    const QString onHandBefore = onHand("P1");
    auto list = makeBrowsePurchaseOrder(window);
    ASSERT_TRUE(list->open());
    auto *browse = list->window()->findChild<QTableView *>("List");
    browse->setCurrentIndex(browse->model()->index(0, 0));
    QStringList told;
    windows.on("UpdatePO", [&](ui::WindowManager &form) {
        // A context of its own gives the second list a separate session. In the session of the
        // open form, its hold on the order could not be tested.
        ui::WindowContext elsewhere;
        auto other = makeBrowsePurchaseOrder(elsewhere);
        ASSERT_TRUE(other->open());
        auto *theirs = other->window()->findChild<QTableView *>("List");
        theirs->setCurrentIndex(theirs->model()->index(0, 0));
        // Cleared so that the texts collected below are those of the run alone.
        boxes.clear();
        windows.on("GenerateGRN", [&](ui::WindowManager &w) { EXPECT_TRUE(w.press("OK")); });
        EXPECT_TRUE(other->press("GenerateGRN"));
        told = boxes.texts();
        EXPECT_TRUE(form.press("Cancel"));
    });
    ASSERT_TRUE(list->press("Change"));
    EXPECT_EQ(windows.pending(), 0);
    // The message joins the general in-use text with the number of the order concerned, since a
    // run can cover several orders.
    EXPECT_TRUE(told.contains(inUseText() + "|P/O No: " + poNo))
        << told.join(u'/').toStdString();
    EXPECT_EQ(rows(kmdata::Access_STC_HDR(ctx)), 0);
    EXPECT_EQ(onHand("P1"), onHandBefore);
}

TEST_F(PurchaseOrderWindows, CancelLeavesAChangedOrderAsStoredAndItIsInUseMeanwhile)
{
    const rt::Decimal tranNo = order("V1");
    line(tranNo, "P1", "4");
    line(tranNo, "P2", "1");
    // A snapshot of the rows of header, lines and extra record under one serial. Comparing two of
    // them finds a change in any of the three tables without naming the fields.
    const auto stored = [&] {
        const store::Value serial(tranNo.toLongLong());
        return testsupport::documentRows(kmdata::Access_PURORD(ctx), "TRAN_NO_KEY", serial)
            + testsupport::documentRows(kmdata::Access_PUITEM(ctx), "TRAN_NO_KEY", serial)
            + testsupport::documentRows(kmdata::Access_PUR_SUB(ctx), "TRAN_NO_KEY", serial);
    };
    // Taken before the form opens; it is compared both while the draft is being edited and after
    // Cancel.
    const QStringList before = stored();
    auto list = makeBrowsePurchaseOrder(window);
    ASSERT_TRUE(list->open());
    auto *browse = list->window()->findChild<QTableView *>("List");
    browse->setCurrentIndex(browse->model()->index(0, 0));
    windows.on("UpdatePO", [&](ui::WindowManager &form) {
        form.window()->findChild<QTabWidget *>("Sheet")->setCurrentIndex(2);
        auto *lines = form.window()->findChild<QTreeWidget *>("Lines");
        lines->setCurrentItem(lines->topLevelItem(0));
        windows.on("UpdatePOItem", [&](ui::WindowManager &item) {
            EXPECT_TRUE(item.setFieldText("QNTY", "8"));
            EXPECT_TRUE(item.press("OK"));
        });
        EXPECT_TRUE(form.press("LineChange"));
        lines->setCurrentItem(lines->topLevelItem(1));
        // Deleting a line asks for confirmation, so the answer has to be ready before the button
        // is pressed.
        boxes.answer(rt::Button::Yes);
        EXPECT_TRUE(form.press("LineDelete"));
        windows.on("UpdatePOItem", [&](ui::WindowManager &item) {
            EXPECT_TRUE(item.setFieldText("PROD_CODE", "P2"));
            EXPECT_TRUE(item.setFieldText("QNTY", "3"));
            EXPECT_TRUE(item.press("OK"));
        });
        EXPECT_TRUE(form.press("LineInsert"));
        // The list counts the unsaved lines; nothing of them is stored.
        EXPECT_EQ(lines->topLevelItemCount(), 2);
        EXPECT_EQ(form.fieldText("Items"), "2");
        EXPECT_EQ(stored(), before);

        // Tried while the form is still open: a second window must get the in-use message and no
        // other.
        EXPECT_EQ(testsupport::changedElsewhere(boxes, windows, makeBrowsePurchaseOrder), QStringList { inUseText() });
        EXPECT_TRUE(form.press("Cancel"));
    });
    ASSERT_TRUE(list->press("Change"));
    EXPECT_EQ(windows.pending(), 0);
    EXPECT_EQ(stored(), before);
}


// OK writes the lines with the header in one unit; OK after another workstation changed a line since
// the form opened (its hold lost with a server restart), or deleted the order, is refused in plain
// words naming it, keeps the form and its typed lines, and writes nothing.
TEST_F(PurchaseOrderWindows, OkWritesTheDraftOrRefusesAnOrderChangedElsewhere)
{
    const rt::Decimal tranNo = order("V1");
    line(tranNo, "P1", "4");
    line(tranNo, "P2", "1");
    const QString number = rt::clip(readOrder(tranNo).PO_NO.str());
    const QString serial = QString::number(tranNo.toLongLong());
    const auto stored = [&] {
        const store::Value key(tranNo.toLongLong());
        return testsupport::documentRows(kmdata::Access_PURORD(ctx), "TRAN_NO_KEY", key)
            + testsupport::documentRows(kmdata::Access_PUITEM(ctx), "TRAN_NO_KEY", key)
            + testsupport::documentRows(kmdata::Access_PUR_SUB(ctx), "TRAN_NO_KEY", key);
    };
    // Reads the stored lines as "number:product:quantity", so an expectation such as 1:P1:6 shows
    // at once which line was changed, replaced or left alone.
    const auto linesStored = [&] {
        QStringList out;
        abc::FileManager &lines = kmdata::Access_PUITEM(ctx);
        auto &pui = kmdata::PUITEM_RECORD(ctx);
        lines.clearBuffer();
        pui.TRAN_NO = tranNo;
        lines.setFrom(lines.info().keyIndex("TRAN_NO_KEY"), 1);
        while (lines.next().ok() && pui.TRAN_NO.value() == tranNo)
            out << QString::number(pui.NUM) + u':' + rt::clip(pui.PROD_CODE.str()) + u':' + plain(pui.QNTY.value());
        return out;
    };
    auto list = makeBrowsePurchaseOrder(window);
    ASSERT_TRUE(list->open());
    auto *browse = list->window()->findChild<QTableView *>("List");
    // Opens the first order of the list on its lines page and hands the form to the given steps.
    // The steps have to close the form themselves, or the press of Change does not come back as
    // expected.
    const auto change = [&](const std::function<void(ui::WindowManager &, QTreeWidget *)> &act) {
        browse->setCurrentIndex(browse->model()->index(0, 0));
        windows.on("UpdatePO", [&](ui::WindowManager &form) {
            form.window()->findChild<QTabWidget *>("Sheet")->setCurrentIndex(2);
            act(form, form.window()->findChild<QTreeWidget *>("Lines"));
        });
        EXPECT_TRUE(list->press("Change"));
        EXPECT_EQ(windows.pending(), 0);
    };
    const auto changeFirst = [&](ui::WindowManager &form, QTreeWidget *lines, const char *qty) {
        lines->setCurrentItem(lines->topLevelItem(0));
        windows.on("UpdatePOItem", [&](ui::WindowManager &item) {
            EXPECT_TRUE(item.setFieldText("QNTY", QString::fromLatin1(qty)));
            EXPECT_TRUE(item.press("OK"));
        });
        EXPECT_TRUE(form.press("LineChange"));
    };

    // The first line changed, the second deleted, one added; the order's extra record with them.
    change([&](ui::WindowManager &form, QTreeWidget *lines) {
        changeFirst(form, lines, "6");
        lines->setCurrentItem(lines->topLevelItem(1));
        boxes.answer(rt::Button::Yes);
        EXPECT_TRUE(form.press("LineDelete"));
        windows.on("UpdatePOItem", [&](ui::WindowManager &item) {
            EXPECT_EQ(item.fieldText("NUM"), "2");
            EXPECT_TRUE(item.setFieldText("PROD_CODE", "P1"));
            EXPECT_TRUE(item.setFieldText("QNTY", "2"));
            EXPECT_TRUE(item.press("OK"));
        });
        EXPECT_TRUE(form.press("LineInsert"));
        EXPECT_TRUE(form.setFieldText("QUOTENO", "SQ7"));
        EXPECT_EQ(linesStored(), QStringList({ "1:P1:4", "2:P2:1" }));
        EXPECT_TRUE(form.press("OK"));
    });
    EXPECT_EQ(linesStored(), QStringList({ "1:P1:6", "2:P1:2" }));
    // The extra record comes last in the snapshot, so this finds the quote number that was typed
    // on the form.
    EXPECT_TRUE(stored().last().contains(u"SQ7"));

    // Another workstation's change of a line while the form is open.
    QStringList theirs;
    change([&](ui::WindowManager &form, QTreeWidget *lines) {
        changeFirst(form, lines, "9");
        sql(QStringLiteral("UPDATE puitem SET QNTY = 5 WHERE TRAN_NO = %1 AND NUM = 2").arg(serial));
        theirs = stored();
        boxes.clear();
        EXPECT_TRUE(form.press("OK"));
        EXPECT_TRUE(form.isOpen());
        EXPECT_EQ(boxes.texts(),
            QStringList { QStringLiteral("The purchase order %1 was changed by another user since it was opened.|Your "
                                         "changes were not saved.")
                              .arg(number) });
        // The other user's quantity of 5 stays, and the 9 typed here has not been written, not
        // even for the line nobody else touched.
        EXPECT_EQ(stored(), theirs);
        EXPECT_TRUE(form.press("Cancel"));
    });
    EXPECT_EQ(stored(), theirs);

    // Deleted behind the form's hold.
    change([&](ui::WindowManager &form, QTreeWidget *lines) {
        changeFirst(form, lines, "8");
        // The rows are removed directly in the tables, so the form learns nothing of it until OK.
        sql(QStringLiteral("DELETE FROM pur_sub WHERE TRAN_NO = %1").arg(serial));
        sql(QStringLiteral("DELETE FROM puitem WHERE TRAN_NO = %1").arg(serial));
        sql(QStringLiteral("DELETE FROM purord WHERE TRAN_NO = %1").arg(serial));
        boxes.clear();
        EXPECT_TRUE(form.press("OK"));
        EXPECT_TRUE(form.isOpen());
        EXPECT_EQ(boxes.texts(),
            QStringList { QStringLiteral("The purchase order %1 was deleted by another user since it was read.|Your "
                                         "changes were not saved.")
                              .arg(number) });
        // Both lines are still in the form after the refusal, so what was typed can be read once
        // more before Cancel.
        EXPECT_EQ(lines->topLevelItemCount(), 2);
        EXPECT_TRUE(form.press("Cancel"));
    });
    // Neither the refused OK nor Cancel may bring any row of the deleted order back.
    EXPECT_TRUE(stored().isEmpty());
}
} // namespace
