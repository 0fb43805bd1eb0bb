// The order document forms on the user's print forms: sales orders, purchase orders, quotations,
// and the shipping labels of receivables documents.
#include "data/dictionary/tables/com_do.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/group.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/order.h"
#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/ori_sub.h"
#include "data/dictionary/tables/person.h"
#include "data/dictionary/tables/puitem.h"
#include "data/dictionary/tables/pur_sub.h"
#include "data/dictionary/tables/purord.h"
#include "data/dictionary/tables/squoitem.h"
#include "data/dictionary/tables/squote.h"
#include "data/dictionary/tables/sysctrl.h"
#include "data/dictionary/tables/sysdef.h"
#include "platform/report/run.h"
#include "platform/rt/date.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "reports/kmrptb/forms/formprompts.h"
#include "reports/kmrptb/forms/poform.h"
#include "reports/kmrptb/forms/printforms.h"
#include "reports/kmrptb/forms/quoteform.h"
#include "reports/kmrptb/forms/salesorderform.h"
#include "reports/kmrptb/forms/shippinglabel.h"
#include "reports/kmrptb/kmrptb.h"
#include "sys/lookups/printforms.h"
#include "sys/setallfilename.h"
#include "sysfixture.h"
#include "tests/reports/goldenpdf.h"
#include "tests/support/decimals.h"
#include "tests/support/reserveddocument.h"

#include <QLabel>
#include <QLineEdit>

#include <functional>

using namespace kmdata;

namespace
{

using testsupport::dec;

// Shared ground for the order form tests. SetUp builds one company with one account and one
// delivery address. The helpers then write headers and lines straight into the tables, run()
// prints a report into a band log, and the tests read the printed fields back from that log.
// Headers and lines are tied by the numbers drawn from m_tran, so a line helper needs the number
// its header helper returned.
class OrderForms : public Installation
{
protected:
    // The order of the steps matters: the base installation comes first because install() supplies
    // the data path, and the company, path and date picture are set before SETALLFILENAME runs and
    // before a table is opened. The other tables are opened by the helpers that first need them.
    void SetUp() override
    {
        Installation::SetUp();
        KMRPTB_INIT(nullptr, nullptr);
        GV_CSYSTEM.KM.COMPANY = "00000001";
        GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
        GV_CSYSTEM.FM.DT = "@d6";
        SETALLFILENAME();
        // A failed ASSERT returns from SetUp at once, so the records below are not written through
        // a table that did not open.
        for (abc::FileManager *fm : { &Access_COMPANY(ctx), &Access_SYSDEF(ctx), &Access_COM_DO(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*fm).ok());
        // CODESTR carries the same code as GV_CSYSTEM.KM.COMPANY, which ties this record to the
        // company the tests run as.
        auto &def = SYSDEF_RECORD(ctx);
        Access_SYSDEF(ctx).PRIMEFIELDS();
        def.OID = GV_CSYSTEM.GETOID(2);
        def.TYPE1 = "SY3";
        def.CODESTR = "00000001";
        def.DESC2 = "Palu Trading Sdn Bhd";
        ASSERT_TRUE(Access_SYSDEF(ctx).insert().ok());
        // C001 is the account that order(), purchaseOrder(), quotation() and document() all write
        // into their headers, so it has to exist before a report looks up a name or an address.
        account("C001", "Kedai Runcit Ah Seng");
        // Delivery address number 2 of C001. A header with ship-to 2 finds it; one with the
        // default 0 has no address, and the tests expect blank address fields for it.
        auto &cdo = COM_DO_RECORD(ctx);
        Access_COM_DO(ctx).PRIMEFIELDS();
        cdo.ACC_CODE = "C001";
        cdo.NUM = 2;
        cdo.SHIP_ADDR1 = "Lot 7 Kawasan Perindustrian";
        // Town and state share one field: the town is padded to 20 characters and the state
        // follows. "Klang" gets 15 blanks, so "Selangor" starts at offset 20, and the form prints
        // the two halves in separate fields.
        cdo.SHIP_ADDR4 = QStringLiteral("Klang").leftJustified(20) + QStringLiteral("Selangor");
        // Three letters come before the postcode. The forms are expected to print "41200" alone,
        // as in "Klang  41200", so the prefix has to be cut off.
        cdo.SHIP_ADDR5 = "MYS41200";
        ASSERT_TRUE(Access_COM_DO(ctx).insert().ok());
    }

    // Writes a customer with fixed address values. Two of them serve particular tests: ADDRESS5 is
    // a text that can be searched for in the printed bands, and SALESMAN "S01" is the key of the
    // person the quotation test adds.
    void account(const char *code, const char *name)
    {
        auto &com = COMPANY_RECORD(ctx);
        Access_COMPANY(ctx).PRIMEFIELDS();
        com.ACC_CODE = code;
        com.COMPANYNAME = name;
        com.ADDRESS1 = "12 Jalan Besar";
        com.ADDRESS5 = "Fifth line";
        com.CITY = "Ipoh";
        com.POSTCODE = "30000";
        com.SALESMAN = "S01";
        ASSERT_TRUE(Access_COMPANY(ctx).insert().ok());
    }

    // The seeded form of a type, made as a prompt makes it, and chosen.
    PrintFormChoice seededForm(std::int16_t type, const char *name)
    {
        // The form has to exist before a report is made from the choice returned here. The number
        // range in the choice stays at its defaults; the purchase order and quotation tests fill
        // in idNo1 and idNo2 themselves.
        CREATEFORMRECORD(ctx, type, QString::fromLatin1(name));
        PrintFormChoice c;
        c.formType = type;
        c.formName = QString::fromLatin1(name);
        return c;
    }
    // Changes one control of every form.
    void setControl(const char *name, const std::function<void(SYSCTRL_Record &)> &change)
    {
        // The record is looked up by control name alone, with the buffer cleared so that no value
        // from an earlier record takes part in the search. The change callback works on the
        // fetched buffer, which is then written back, so it may even rename the control.
        abc::FileManager &fm = Access_SYSCTRL(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        auto &scn = SYSCTRL_RECORD(ctx);
        fm.clearBuffer();
        scn.FLDNAME = name;
        ASSERT_TRUE(fm.fetch("FLDNAME_KEY").ok()) << name;
        change(scn);
        ASSERT_TRUE(fm.update().ok());
    }
    // Every control of every form.
    void setEveryControl(const std::function<void(SYSCTRL_Record &)> &change)
    {
        abc::FileManager &fm = Access_SYSCTRL(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        auto &scn = SYSCTRL_RECORD(ctx);
        fm.clearBuffer();
        // Walks the table in TRAN_NO_KEY order and updates each record in place. The callback
        // should leave the fields of that key alone, since moving a record within the order being
        // walked could make the loop skip it or meet it twice.
        fm.setFrom(fm.info().keyIndex("TRAN_NO_KEY"), 0);
        while (fm.next().ok()) {
            change(scn);
            ASSERT_TRUE(fm.update().ok());
        }
    }
    // Runs the report to its end and fills the caller's log with the printed bands. The log
    // belongs to the caller because the tests go on reading it after the run, next to the returned
    // status and pages.
    report::RunResult run(report::ReportProcedure &procedure, report::BandLog &log)
    {
        report::Progress progress;
        return report::runReport(procedure, progress, &log);
    }

    // Adds a sales order header and returns its transaction number for orderLine(). A source other
    // than "ORD" makes an order the sales order report has to pass over. The checks are EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    int order(const char *number, int shipTo = 0, const char *source = "ORD")
    {
        abc::FileManager &fm = Access_ORDER(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        auto &ord = ORDER_RECORD(ctx);
        fm.PRIMEFIELDS();
        ord.TRAN_NO = rt::Decimal(++m_tran);
        ord.SRC_MODULE = source;
        ord.SALES_NO = number;
        ord.SALES_DT = rt::makeDate(2026, 3, 2);
        ord.ACC_CODE = "C001";
        ord.TERMS = 30;
        // SYSTEM8 holds the number of the delivery address: 2 leads to the COM_DO record from
        // SetUp, 0 to none.
        ord.SYSTEM8 = shipTo;
        ord.PO_NO = QStringLiteral("PO-") + QString::fromLatin1(number);
        EXPECT_TRUE(fm.insert().ok());
        return m_tran;
    }
    // Adds one order line. Quantities and amounts come in as text and go through dec(), so a value
    // such as 7.50 never passes through binary floating point. A delivered quantity equal to the
    // ordered one makes the line fully delivered.
    void orderLine(int tran, int num, const char *code, const char *qty, const char *delivered, const char *amount,
        const char *extra = nullptr)
    {
        abc::FileManager &fm = Access_ORDITEM(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        auto &ori = ORDITEM_RECORD(ctx);
        fm.PRIMEFIELDS();
        ori.TRAN_NO = rt::Decimal(tran);
        ori.NUM = static_cast<std::int16_t>(num);
        ori.SYSTEM6 = num;
        ori.PROD_CODE = code;
        ori.DESC = QStringLiteral("Item %1").arg(QString::fromLatin1(code));
        ori.QNTY = dec(qty);
        ori.QNTY_DEL = dec(delivered);
        ori.EXTENDED = dec(amount);
        EXPECT_TRUE(fm.insert().ok());
        // Without extra text no ORI_SUB record is written at all, which is the case of a line with
        // no detail text, not one with an empty text.
        if (!extra)
            return;
        // The detail text sits in a table of its own and is joined to its line by the same TRAN_NO
        // and NUM, so both must match the values written above.
        abc::FileManager &sub = Access_ORI_SUB(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(sub).ok());
        auto &ois = ORI_SUB_RECORD(ctx);
        sub.PRIMEFIELDS();
        ois.TRAN_NO = rt::Decimal(tran);
        ois.NUM = static_cast<std::int16_t>(num);
        ois.DESC2 = extra;
        EXPECT_TRUE(sub.insert().ok());
    }

    // Adds a purchase order header without lines or extension record; poLine() and poExtension()
    // attach those by the number returned.
    int purchaseOrder(const char *number, const char *source = "POR")
    {
        abc::FileManager &fm = Access_PURORD(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        auto &pur = PURORD_RECORD(ctx);
        fm.PRIMEFIELDS();
        pur.TRAN_NO = rt::Decimal(++m_tran);
        pur.SRC_MODULE = source;
        pur.PO_NO = number;
        pur.ACC_CODE = "C001";
        // A rate other than 1 makes a wrongly converted total visible: 1001.01 would turn into
        // about 3503.54 if it were multiplied by 3.5.
        pur.EX_RATE = dec("3.5");
        EXPECT_TRUE(fm.insert().ok());
        return m_tran;
    }
    // Adds one line with the product code "P" and its number, and a fixed quantity of 2, so an
    // order of two lines has a total quantity of 4. Unlike a sales order line, the detail text is
    // a field of the line itself.
    void poLine(int tran, int num, const char *amount, const char *memo = "")
    {
        abc::FileManager &fm = Access_PUITEM(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        auto &pui = PUITEM_RECORD(ctx);
        fm.PRIMEFIELDS();
        pui.TRAN_NO = rt::Decimal(tran);
        pui.NUM = static_cast<std::int16_t>(num);
        pui.NUM_PRN = static_cast<std::int16_t>(num);
        pui.PROD_CODE = QStringLiteral("P%1").arg(num);
        pui.QNTY = dec("2");
        pui.EXTENDED = dec(amount);
        pui.DESC2 = memo;
        EXPECT_TRUE(fm.insert().ok());
    }
    // The extension record shares the order's TRAN_NO and holds the delivery address number and
    // the requestor. An order for which this is not called has no such record, and the report must
    // cope with that.
    void poExtension(int tran, int shipTo, const char *requestor)
    {
        abc::FileManager &fm = Access_PUR_SUB(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        auto &pus = PUR_SUB_RECORD(ctx);
        fm.PRIMEFIELDS();
        pus.TRAN_NO = rt::Decimal(tran);
        pus.DOADDR = static_cast<std::int16_t>(shipTo);
        pus.REQUESTOR = requestor;
        pus.SELLPRICE = dec("99.50");
        EXPECT_TRUE(fm.insert().ok());
    }

    // Adds a quotation with the given number of lines, each for 12.50, so two lines total 25.00.
    // With lines at 0 just the header is written.
    void quotation(const char *number, int lines, const char *source = "QUO")
    {
        abc::FileManager &fm = Access_SQUOTE(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        auto &quo = SQUOTE_RECORD(ctx);
        fm.PRIMEFIELDS();
        // Lines find their quotation by this text key and not by its number. It is built from
        // m_tran, so two quotations with the same QUOTE_NO but different sources keep their lines
        // apart. The increment happens here, which is why TRAN_NO is set afterwards.
        const QString oid = QStringLiteral("Q-OID-%1").arg(++m_tran);
        quo.TRAN_NO = rt::Decimal(m_tran);
        quo.OID = oid;
        quo.SRC_MODULE = source;
        quo.QUOTE_NO = number;
        quo.ACC_CODE = "C001";
        EXPECT_TRUE(fm.insert().ok());
        abc::FileManager &items = Access_SQUOITEM(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(items).ok());
        auto &line = SQUOITEM_RECORD(ctx);
        for (int i = 1; i <= lines; ++i) {
            items.PRIMEFIELDS();
            // The line's own key extends the header's, as in "Q-OID-5-1" and "Q-OID-5-2", so it
            // stays unique across quotations, while SOID points back to the header.
            line.OID = QStringLiteral("%1-%2").arg(oid).arg(i);
            line.SOID = oid;
            line.NUM = static_cast<std::int16_t>(i);
            line.PROD_CODE = QStringLiteral("Q%1").arg(i);
            line.QNTY = dec("1");
            line.EXTENDED = dec("12.50");
            EXPECT_TRUE(items.insert().ok());
        }
    }

    // Adds a receivables document with a single line. The date is fixed, so a selection by that
    // day matches every document made here and the type has to tell them apart.
    void document(const char *source, const char *number, const char *printed = "", int shipTo = 0)
    {
        abc::FileManager &fm = Access_LETRANS(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        auto &let = LETRANS_RECORD(ctx);
        fm.PRIMEFIELDS();
        let.TRAN_NO = ++m_tran;
        let.SRC_MODULE = source;
        let.DOC_NO = number;
        let.ACC_CODE = "C001";
        let.DOC_DATE = rt::makeDate(2026, 3, 2);
        // The printed mark. The label test treats both an empty text and a blank as not yet
        // printed, and "1" as printed.
        let.SYSTEM5 = printed;
        let.DOADDR = static_cast<std::int16_t>(shipTo);
        EXPECT_TRUE(fm.insert().ok());
        abc::FileManager &lines = Access_LETXSUB(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(lines).ok());
        auto &les = LETXSUB_RECORD(ctx);
        lines.PRIMEFIELDS();
        les.TRAN_NO = m_tran;
        les.ITEMNO = 1;
        les.DESC = QStringLiteral("Goods for %1").arg(QString::fromLatin1(number));
        EXPECT_TRUE(lines.insert().ok());
    }

    // Last transaction number handed out. All header helpers draw from it, so a number is not
    // reused between tables within a test. GoogleTest builds a new fixture object for each test,
    // so counting starts again from 0.
    int m_tran = 0;
};

// Band names shared by the sales order, purchase order and quotation layouts. The label layout has
// bands of its own, "label" and "empty".
const QString kItem = QStringLiteral("item");
const QString kFooter = QStringLiteral("doc.footer");
const QString kHeader = QStringLiteral("pageHeader");

// ---------------------------------------------------------------------------------------------
// Sales orders

TEST_F(OrderForms, SalesOrderTotalsCoverThePrintedLinesEachOrderOnItsOwnPage)
{
    // Order a adds up to 3 + 2 + 5 = 10 pieces and 30 + 20 + 50 = 100.00. Leaving out the fully
    // delivered P2 gives 8 pieces and 80.00. P3 is partly delivered and stays with its full 5
    // pieces, not the 4 still open.
    const int a = order("SO001", 2);
    orderLine(a, 1, "P1", "3", "0", "30.00", "Blue, boxed");
    orderLine(a, 2, "P2", "2", "2", "20.00"); // fully delivered
    orderLine(a, 3, "P3", "5", "1", "50.00", "Express");
    const int b = order("SO002");
    orderLine(b, 1, "P4", "1", "0", "7.50");
    order("SO003", 0, "XXX"); // another source module
    const PrintFormChoice form = seededForm(18, "SALES ORDER");
    // The same records are printed twice, with and without the fully delivered lines. Order b has
    // nothing delivered, so its 1 piece and 7.50 are equal in both cases.
    const struct {
        bool exclude;
        QStringList codes;
        QStringList qty;
        QStringList total;
    } cases[] = {
        { false, { "P1", "P2", "P3", "P4" }, { "10", "1" }, { "100.00", "7.50" } },
        { true, { "P1", "P3", "P4" }, { "8", "1" }, { "80.00", "7.50" } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.exclude);
        // The range reaches up to SO003 on purpose: that order is inside it, so its source module
        // alone keeps it off the paper.
        SalesOrderRange range { c.exclude, QStringLiteral("SO001"), QStringLiteral("SO003") };
        auto report = makeSalesOrderReport(range, form);
        report::BandLog log;
        const report::RunResult result = run(*report, log);
        ASSERT_EQ(result.status, report::RunResult::Status::Completed) << result.message.text.toStdString();
        EXPECT_EQ(log.texts(kItem, QStringLiteral("ProductCode")), c.codes);
        const std::vector<report::PrintedBand> footers = log.printed(kFooter);
        // The size is asserted before the footers are indexed; with fewer than two, the accesses
        // below would run past the end of the vector.
        ASSERT_EQ(footers.size(), 2u);
        // The texts are trimmed so that the comparison rests on the figures and not on the padding
        // of a right-aligned number.
        EXPECT_EQ(QStringList({ footers[0].text(QStringLiteral("TotalQty")).trimmed(),
                      footers[1].text(QStringLiteral("TotalQty")).trimmed() }),
            c.qty);
        EXPECT_EQ(QStringList({ footers[0].text(QStringLiteral("BillTotal")).trimmed(),
                      footers[1].text(QStringLiteral("BillTotal")).trimmed() }),
            c.total);
        EXPECT_EQ(footers[0].page, 1);
        EXPECT_EQ(footers[1].page, 2) << "each order on a page of its own";
        EXPECT_EQ(result.pages.count(), 2);
        const std::vector<report::PrintedBand> headers = log.printed(kHeader);
        ASSERT_EQ(headers.size(), 2u);
        EXPECT_EQ(headers[0].text(QStringLiteral("SO_No")), QStringLiteral("SO001"));
        EXPECT_EQ(headers[0].text(QStringLiteral("ShipAddressLine1")), QStringLiteral("Lot 7 Kawasan Perindustrian"));
        // Both fields end in the same postcode: one puts the first part of SHIP_ADDR4 before it,
        // the other the part from offset 20 on.
        EXPECT_EQ(headers[0].text(QStringLiteral("ShipAddressCityPCode")), QStringLiteral("Klang  41200"));
        EXPECT_EQ(headers[0].text(QStringLiteral("ShipAddressStatePCod")), QStringLiteral("Selangor  41200"));
        EXPECT_EQ(headers[1].text(QStringLiteral("SO_No")), QStringLiteral("SO002"));
        EXPECT_EQ(headers[1].text(QStringLiteral("ShipAddressLine1")), QString()) << "address number 0: none";
        EXPECT_EQ(headers[1].text(QStringLiteral("ShipAddressCityPCode")), QString());
        EXPECT_EQ(headers[1].text(QStringLiteral("AccountName")), QStringLiteral("Kedai Runcit Ah Seng"));
    }
}

// Checks how the item band's height is worked out while printing. P1 has a detail text and P2 has
// none, and both belong to one order, so the same layout has to serve both kinds of line in one
// run.
TEST_F(OrderForms, SalesOrderItemBandsFollowTheDetailTextAndTheFormsLines)
{
    const int a = order("SO010");
    orderLine(a, 1, "P1", "1", "0", "10.00", "With text");
    orderLine(a, 2, "P2", "1", "0", "10.00");
    const PrintFormChoice form = seededForm(18, "SALES ORDER");
    SalesOrderRange range { false, QStringLiteral("SO010"), QStringLiteral("SO010") };
    {
        // The seeded detail text is on the item's second line: a line without one is one line lower.
        auto report = makeSalesOrderReport(range, form);
        report::BandLog log;
        ASSERT_EQ(run(*report, log).status, report::RunResult::Status::Completed);
        ASSERT_EQ(log.count(kItem), 2);
        EXPECT_EQ(log.printed(kItem)[0].text(QStringLiteral("DetailDescription")), QStringLiteral("With text"));
        // Read after the run, the layout shows the height left by the last item. That is P2, which
        // has no text, so the full 333 is reduced by one line of 167 to 166.
        EXPECT_EQ(report->layout().band(kItem)->height, 333 - 167);
    }
    // Without the detail text shown, "Discount1" on line 2 raises every item band.
    setControl("DetailDescription", [](SYSCTRL_Record &scn) { scn.STAT = 0; });
    // Both controls are changed before the next report is made, since that report has to be built
    // from the changed form. The first report and its log have already gone out of scope.
    setControl("Discount1", [](SYSCTRL_Record &scn) { scn.SYSTEM4 = 2; });
    auto report = makeSalesOrderReport(range, form);
    report::BandLog log;
    ASSERT_EQ(run(*report, log).status, report::RunResult::Status::Completed);
    // P2 still has no detail text, yet the height stays at 333: a control on the second line now
    // needs the room on every item.
    EXPECT_EQ(report->layout().band(kItem)->height, 333);
    EXPECT_EQ(report->layout().control(QStringLiteral("Discount1"))->at.y, 168);
}

// Drives the prompt through a script in place of a user. The numbers typed have 15 characters
// while the preset has 10, so the fields must take more than the preset fills.
TEST_F(OrderForms, SalesOrderPromptPresetsFifteenCharactersAndRefusesAReversedRange)
{
    ui::WindowContext context;
    ui::ScriptedWindows windows;
    // The script is registered under the window's name before the prompt is called, because the
    // call does not return until the window has been closed.
    windows.on(QStringLiteral("GetDocNo_SalesOrder"), [](ui::WindowManager &w) {
        EXPECT_EQ(w.fieldText(QStringLiteral("DOCNO1")), QStringLiteral("SO00000001"));
        EXPECT_EQ(w.fieldText(QStringLiteral("DOCNO2")), QStringLiteral("SO00000001"));
        w.setFieldText(QStringLiteral("DOCNO1"), QStringLiteral("SO0000000200000"));
        w.setFieldText(QStringLiteral("DOCNO2"), QStringLiteral("SO0000000100000"));
        // The first OK meets a start above the end: the two differ at the tenth character, 2
        // against 1. The window must stay open so that the end can be corrected and OK pressed
        // again.
        w.press(QStringLiteral("OK"));
        EXPECT_TRUE(w.isOpen());
        w.setFieldText(QStringLiteral("DOCNO2"), QStringLiteral("SO0000000200000"));
        w.press(QStringLiteral("EXCLUDEFULLYDELIVEREDITEM"));
        w.press(QStringLiteral("OK"));
    });
    SalesOrderRange range;
    EXPECT_TRUE(GetDocNo_SalesOrder(context, QStringLiteral("Print Sales Order"), QStringLiteral("SO00000001"), range));
    // The refusal is checked here, after the prompt has closed, from the list of message boxes
    // recorded meanwhile.
    ASSERT_GE(boxes.count(), 1);
    EXPECT_EQ(boxes.shown().at(0).text, QStringLiteral("Ending value lower than starting value."));
    EXPECT_EQ(range.first, QStringLiteral("SO0000000200000"));
    EXPECT_EQ(range.last, QStringLiteral("SO0000000200000"));
    EXPECT_TRUE(range.excludeDelivered);
    // Besides the range, the prompt leaves its chosen form in the shared printFormChoice(), from
    // which the caller takes it.
    EXPECT_EQ(printFormChoice().formType, 18);
    EXPECT_EQ(printFormChoice().formName, QStringLiteral("SALES ORDER"));

    // Blank ends are accepted, and the lowest form name is chosen; without a caller's caption the
    // window keeps its own.
    CREATEFORMRECORD(ctx, 18, QStringLiteral("ignored: the type has a form"));
    // A new script for the same window, used by the second call. It presses OK at once, so both
    // ends stay as empty as they were preset.
    windows.on(QStringLiteral("GetDocNo_SalesOrder"), [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Print Sales Order"));
        w.press(QStringLiteral("OK"));
    });
    SalesOrderRange blank;
    EXPECT_TRUE(GetDocNo_SalesOrder(context, QString(), QString(), blank));
    EXPECT_TRUE(blank.first.isEmpty());
    EXPECT_FALSE(blank.excludeDelivered);
    EXPECT_EQ(printFormChoice().formName, QStringLiteral("SALES ORDER"));
}

TEST_F(OrderForms, GoldenPdfOfTheSeededSalesOrder)
{
    // Fixed input for a comparison of the whole page: one line with detail text and one without,
    // and a delivery address. The order date set by order() is constant, so it reads the same on
    // any day.
    const int a = order("SO100", 2);
    orderLine(a, 1, "WIDGET-01", "4", "0", "800.00", "Powder coated, blue");
    orderLine(a, 2, "SERVICE", "1", "0", "250.00");
    SalesOrderRange range { false, QStringLiteral("SO100"), QStringLiteral("SO100") };
    auto report = makeSalesOrderReport(range, seededForm(18, "SALES ORDER"));
    report::BandLog log;
    const report::RunResult result = run(*report, log);
    ASSERT_EQ(result.status, report::RunResult::Status::Completed);
    // The PDF is compared as laid-out text, which an external tool extracts. Where the tool is
    // missing the test is skipped, but by then the run itself has been checked.
    const std::optional<QString> text = pdfLayoutText(result.pages);
    if (!text)
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    expectGoldenText(*text, QStringLiteral(KM_REPORTS_GOLDEN_DIR "/default_salesorder.pdf.txt"));
}

// ---------------------------------------------------------------------------------------------
// Purchase orders

TEST_F(OrderForms, PurchaseOrdersPrintTheirOwnExtensionAddressAmountAndWords)
{
    // Compares an order that has everything with one that has neither lines nor extension record.
    // They are printed in that order, so values left over from the first would show up on the
    // second.
    const int a = purchaseOrder("PO001");
    poExtension(a, 2, "Ahmad");
    poLine(a, 1, "1.005", "Ships in crates");
    poLine(a, 2, "1000.00");
    purchaseOrder("PO002"); // no lines, no extension record
    // As text, "PO0015" sorts between "PO001" and "PO002", so this order lies inside the range and
    // has to be left out because of its source module.
    const int other = purchaseOrder("PO0015", "XXX");
    poLine(other, 1, "5.00");
    // Purchase orders take their number range from the form choice itself, whereas sales orders
    // get a separate range object.
    PrintFormChoice form = seededForm(17, "");
    form.idNo1 = QStringLiteral("PO001");
    form.idNo2 = QStringLiteral("PO002");
    auto report = makePurchaseOrderReport(form);
    report::BandLog log;
    const report::RunResult result = run(*report, log);
    ASSERT_EQ(result.status, report::RunResult::Status::Completed) << result.message.text.toStdString();
    // The third, empty code comes from PO002: an order without lines still prints one blank item,
    // and with it a header and a footer.
    EXPECT_EQ(log.texts(kItem, QStringLiteral("ProductCode")), (QStringList { "P1", "P2", "" }));
    const std::vector<report::PrintedBand> headers = log.printed(kHeader);
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[0].text(QStringLiteral("PONo")), QStringLiteral("PO001"));
    EXPECT_EQ(headers[0].text(QStringLiteral("Requestor")), QStringLiteral("Ahmad"));
    EXPECT_EQ(headers[0].text(QStringLiteral("ShipAddrLine1")), QStringLiteral("Lot 7 Kawasan Perindustrian"));
    EXPECT_EQ(headers[0].text(QStringLiteral("ShipAddrCityPCode")), QStringLiteral("Klang  41200"));
    EXPECT_EQ(headers[0].text(QStringLiteral("VendorCompanyName")), QStringLiteral("Kedai Runcit Ah Seng"));
    // The next order has no extension record: its fields are blank, not the last order's.
    EXPECT_EQ(headers[1].text(QStringLiteral("PONo")), QStringLiteral("PO002"));
    EXPECT_EQ(headers[1].text(QStringLiteral("Requestor")), QString());
    EXPECT_EQ(headers[1].text(QStringLiteral("ShipAddrLine1")), QString());
    const std::vector<report::PrintedBand> footers = log.printed(kFooter);
    ASSERT_EQ(footers.size(), 2u);
    // The order's own amount (not times its rate), 1.005 kept to 1.01: words of 1001.01.
    EXPECT_TRUE(footers[0].text(QStringLiteral("CurrencyWordLine1")).startsWith(QStringLiteral("ONE THOUSAND ONE")))
        << footers[0].text(QStringLiteral("CurrencyWordLine1")).toStdString();
    EXPECT_TRUE(footers[0].text(QStringLiteral("CurrencyWordLine1")).contains(QStringLiteral("CENTS ONE")))
        << footers[0].text(QStringLiteral("CurrencyWordLine1")).toStdString();
    EXPECT_TRUE(footers[1].text(QStringLiteral("CurrencyWordLine1")).startsWith(QStringLiteral("ZERO")));
    // 1.005 becomes 1.01, and with 1000.00 this makes 1001.01, the same amount the words above
    // spell out.
    EXPECT_EQ(footers[0].text(QStringLiteral("BillTotal")).trimmed(), QStringLiteral("1001.01"));
    EXPECT_EQ(footers[0].text(QStringLiteral("TotalQty")).trimmed(), QStringLiteral("4"));
    EXPECT_EQ(footers[1].text(QStringLiteral("BillTotal")).trimmed(), QStringLiteral("0.00"));
    EXPECT_EQ(footers[1].page, 2);
    // The line without detail text is one line lower; the blank-line setting prints nothing here.
    EXPECT_EQ(report->layout().band(kItem)->height, 333 - 167);
    EXPECT_EQ(log.count(QStringLiteral("blank")), 0);
}

// ---------------------------------------------------------------------------------------------
// Quotations

TEST_F(OrderForms, QuotationsOfTheirOwnRangeWithTheSalesPersonAndJobTitle)
{
    // The job title is reached in steps: account C001 names salesman S01, the person S01 has the
    // designation MGR, and the group of type C named MGR holds the title. quotation() sets no
    // sales person, so the account's is the one that counts.
    abc::FileManager &people = Access_PERSON(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(people).ok());
    auto &per = PERSON_RECORD(ctx);
    people.PRIMEFIELDS();
    per.ID_NO = "S01";
    per.EMAIL = "siti@example.com";
    per.DESIGNATION = "MGR";
    ASSERT_TRUE(people.insert().ok());
    abc::FileManager &groups = Access_GROUP(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(groups).ok());
    auto &gro = GROUP_RECORD(ctx);
    groups.PRIMEFIELDS();
    gro.TYPE = "C";
    gro.GROUP = "MGR";
    gro.DESC = "Sales Manager";
    ASSERT_TRUE(groups.insert().ok());

    // A number longer than 10 characters is inside its own default range.
    quotation("QT-2026-000123", 2);
    quotation("QT-2026-000123", 1, "XXX"); // another source module
    // This quotation is outside the first range and has no lines; it is printed by itself in the
    // second half of the test.
    quotation("QT-2026-000124", 0);
    ui::WindowContext context;
    ui::ScriptedWindows windows;
    windows.on(QStringLiteral("GetDocNo"), [](ui::WindowManager &w) {
        EXPECT_EQ(w.fieldText(QStringLiteral("G_ID_NO1")), QStringLiteral("QT-2026-000123"));
        w.press(QStringLiteral("OK"));
    });
    // Passing "Q" selects the quotation form, type 40. ASSERT is used because the report below is
    // made from the choice this prompt leaves behind.
    ASSERT_TRUE(GetDocNo(context, QStringLiteral("Q"), QStringLiteral("Print Quotation"), QStringLiteral("QT-2026-000123")));
    EXPECT_EQ(printFormChoice().formType, 40);
    {
        auto report = makeQuotationReport(printFormChoice());
        report::BandLog log;
        ASSERT_EQ(run(*report, log).status, report::RunResult::Status::Completed);
        EXPECT_EQ(log.texts(kItem, QStringLiteral("ProductCode")), (QStringList { "Q1", "Q2" }));
        ASSERT_EQ(log.count(kHeader), 1);
        EXPECT_EQ(log.printed(kHeader)[0].text(QStringLiteral("QuotationNo")), QStringLiteral("QT-2026-000123"));
        const std::vector<report::PrintedBand> footers = log.printed(kFooter);
        ASSERT_EQ(footers.size(), 1u);
        EXPECT_EQ(footers[0].text(QStringLiteral("QuoteTotal")).trimmed(), QStringLiteral("25.00"));
        EXPECT_EQ(footers[0].text(QStringLiteral("SalesPersonEmail")), QStringLiteral("siti@example.com"));
        EXPECT_EQ(footers[0].text(QStringLiteral("SalesPersonJobTitle")), QStringLiteral("Sales Manager"));
    }
    // A quotation without lines prints one empty line and totals of 0; a missing group a blank title.
    ASSERT_TRUE(groups.fetch("GROUP_KEY").ok());
    ASSERT_TRUE(groups.remove().ok());
    // A copy, so narrowing the range here leaves the shared choice as the prompt set it.
    PrintFormChoice next = printFormChoice();
    next.idNo1 = next.idNo2 = QStringLiteral("QT-2026-000124");
    auto empty = makeQuotationReport(next);
    report::BandLog log;
    ASSERT_EQ(run(*empty, log).status, report::RunResult::Status::Completed);
    EXPECT_EQ(log.count(kItem), 1);
    ASSERT_EQ(log.count(kFooter), 1);
    EXPECT_EQ(log.printed(kFooter)[0].text(QStringLiteral("QuoteTotal")).trimmed(), QStringLiteral("0.00"));
    EXPECT_EQ(log.printed(kFooter)[0].text(QStringLiteral("SalesPersonJobTitle")), QString());
}

TEST_F(OrderForms, AQuotationFormHidingEveryFieldPrintsNoFifthAddressLine)
{
    // The steps depend on each other: the form must be seeded before its controls can be switched
    // off, and they must be off before the report is made. C001 does have a fifth address line, so
    // the text could appear if hiding were not respected.
    quotation("QT1", 1);
    PrintFormChoice form = seededForm(40, "");
    setEveryControl([](SYSCTRL_Record &scn) { scn.STAT = 0; });
    form.idNo1 = form.idNo2 = QStringLiteral("QT1");
    auto report = makeQuotationReport(form);
    report::BandLog log;
    ASSERT_EQ(run(*report, log).status, report::RunResult::Status::Completed);
    ASSERT_EQ(log.count(kHeader), 1);
    for (const report::PrintedBand &band : log.bands())
        for (const QString &text : band.texts)
            EXPECT_NE(text, QStringLiteral("Fifth line")) << band.band.toStdString();
    // The header band is still printed, which the count above confirms; it just carries no text.
    EXPECT_TRUE(log.printed(kHeader)[0].texts.isEmpty());
}

// ---------------------------------------------------------------------------------------------
// A new document another workstation is typing

// Its header, numbered inside the range and held by the form typing it, prints nothing (no empty
// document) until its OK; then it prints as any other.
TEST_F(OrderForms, ANewDocumentAnotherFormIsTypingPrintsOnlyOnceItsOkHasRun)
{
    // The lines go by the numbers the tables drew.
    order("SO001");
    // The number is read back from the buffer, which still holds the header just inserted, and not
    // taken from the helper's return value.
    orderLine(int(ORDER_RECORD(ctx).TRAN_NO.value().toLongLong()), 1, "P1", "3", "0", "30.00");
    purchaseOrder("PO001");
    poLine(int(PURORD_RECORD(ctx).TRAN_NO.value().toLongLong()), 1, "10.00");
    quotation("QT001", 1);
    const PrintFormChoice soForm = seededForm(18, "SALES ORDER");
    PrintFormChoice poForm = seededForm(17, "");
    // The upper ends, PO009 here and likewise for the other two kinds, leave room for the new 002
    // document, so it is not the range that keeps it from printing.
    poForm.idNo1 = QStringLiteral("PO001");
    poForm.idNo2 = QStringLiteral("PO009");
    PrintFormChoice quoteForm = seededForm(40, "");
    quoteForm.idNo1 = QStringLiteral("QT001");
    quoteForm.idNo2 = QStringLiteral("QT009");
    // One row for each kind of document. The lambdas refer to the forms above by reference and are
    // called within this test, while those still exist. The total is that of the first document
    // alone, as the new header gets no lines.
    const struct {
        const char *name;
        abc::FileManager *headers;
        std::function<void()> typing; // adds the new header "..002"
        std::function<std::unique_ptr<report::ReportProcedure>()> report;
        const char *numberField;
        const char *totalField;
        QStringList numbers;
        const char *total;
    } kinds[] = {
        { "sales order", &Access_ORDER(ctx), [&] { order("SO002"); },
            [&] { return makeSalesOrderReport({ false, QStringLiteral("SO001"), QStringLiteral("SO009") }, soForm); },
            "SO_No", "BillTotal", { "SO001", "SO002" }, "30.00" },
        { "purchase order", &Access_PURORD(ctx), [&] { purchaseOrder("PO002"); },
            [&] { return makePurchaseOrderReport(poForm); }, "PONo", "BillTotal", { "PO001", "PO002" }, "10.00" },
        { "quotation", &Access_SQUOTE(ctx), [&] { quotation("QT002", 0); },
            [&] { return makeQuotationReport(quoteForm); }, "QuotationNo", "QuoteTotal", { "QT001", "QT002" },
            "12.50" },
    };
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.name);
        // The header is written first and then reserved. The reservation is given the table and no
        // number, so it has to be made while the new header is still the table's current record.
        kind.typing();
        testsupport::ReservedDocument typing(ctx, *kind.headers);
        // Makes and runs a new report on each call and returns one field from every printing of a
        // band. Each question is therefore answered from the tables as they stand at that moment,
        // before or after the save.
        const auto printed = [&](const QString &band, const char *field) {
            auto report = kind.report();
            report::BandLog log;
            const report::RunResult result = run(*report, log);
            EXPECT_EQ(result.status, report::RunResult::Status::Completed) << result.message.text.toStdString();
            QStringList texts;
            for (const QString &text : log.texts(band, QString::fromLatin1(field)))
                texts << text.trimmed();
            return texts;
        };
        EXPECT_EQ(printed(kHeader, kind.numberField), QStringList { kind.numbers.front() });
        // Exactly one footer is expected. A second one with a total of 0 would mean that the
        // header being typed had printed as an empty document.
        EXPECT_EQ(printed(kFooter, kind.totalField), QStringList { QString::fromLatin1(kind.total) });
        // Ends the reservation as the typing form's OK would. Nothing else changes between the two
        // runs, so the second number appears because of this step.
        typing.save();
        EXPECT_EQ(printed(kHeader, kind.numberField), kind.numbers);
    }
}

// ---------------------------------------------------------------------------------------------
// Shipping labels

TEST_F(OrderForms, LabelsOfTheCallersTypeFromTheStartPositionUnprintedOnly)
{
    // Four documents, of which two qualify: IV003 is marked as printed, and the ADN document has a
    // number inside the range but another type.
    document("ARB", "IV001", "", 2);
    document("ARB", "IV002", " ");
    document("ARB", "IV003", "1"); // printed
    document("ADN", "IV002"); // another type
    const PrintFormChoice form = seededForm(51, "SHIPPING LABEL");
    DebtorDocOptions options;
    options.firstNumber = QStringLiteral("IV001");
    options.lastNumber = QStringLiteral("IV003");
    options.unprintedOnly = true;
    auto report = makeShippingLabelReport(QStringLiteral("ARB"), options, 5, form);
    report::BandLog log;
    const report::RunResult result = run(*report, log);
    ASSERT_EQ(result.status, report::RunResult::Status::Completed) << result.message.text.toStdString();
    // Start position 5 leaves the first four places of the sheet empty, and the two labels follow
    // in places 5 and 6.
    EXPECT_EQ(log.sequence(), (QStringList { "empty", "empty", "empty", "empty", "label", "label" }));
    EXPECT_EQ(log.texts(QStringLiteral("label"), QStringLiteral("DocumentNo")), (QStringList { "IV001", "IV002" }));
    EXPECT_EQ(log.texts(QStringLiteral("label"), QStringLiteral("AccountName")),
        (QStringList { "Kedai Runcit Ah Seng", "Kedai Runcit Ah Seng" }));
    // The seeded three-across sheet: a label and its gap across, the sheet's margins.
    const report::Band *label = report->layout().band(QStringLiteral("label"));
    EXPECT_EQ(label->width, 2625 + 125);
    EXPECT_EQ(label->height, 1000);
    EXPECT_EQ(report->layout().page().paperHeight, 11000);
    EXPECT_EQ(*report->layout().page().detailArea, (report::Rect { 188, 500, 8500 - 188, 11000 - 500 }));
    EXPECT_EQ(result.pages.count(), 1);

    // By date, still only the caller's type; without a paper record no empty places.
    setControl("_PAPERSIZE", [](SYSCTRL_Record &scn) { scn.FLDNAME = "_NOPAPER"; });
    // All documents here have this date, ARB ones included, so the single label shows that
    // selecting by date still respects the type.
    options.byDate = true;
    options.firstDate = options.lastDate = rt::makeDate(2026, 3, 2);
    options.unprintedOnly = false;
    auto plain = makeShippingLabelReport(QStringLiteral("ADN"), options, 5, form);
    report::BandLog plainLog;
    ASSERT_EQ(run(*plain, plainLog).status, report::RunResult::Status::Completed);
    EXPECT_EQ(plainLog.sequence(), QStringList { "label" });
    EXPECT_EQ(plainLog.texts(QStringLiteral("label"), QStringLiteral("DocumentNo")), QStringList { "IV002" });
}

// The number range compares the numbers as stored, case included: upper case sorts before lower.
TEST_F(OrderForms, TheLabelsNumberRangeComparesTheNumbersAsStored)
{
    // The numbers differ in case so that a comparison that ignored case would give other results.
    for (const char *number : { "IV001", "IV002", "iv003" })
        document("ARB", number);
    const PrintFormChoice form = seededForm(51, "SHIPPING LABEL");
    struct Case {
        const char *first;
        const char *last;
        QStringList printed;
    };
    // "I" sorts before "i" in character code order, so IV001 to IV999 ends before iv003, and iv001
    // to iv999 starts after the upper case numbers. A range from IV002 to iv003 crosses from one
    // into the other and takes both. Ignoring case, the first two ranges would print all three
    // documents.
    for (const Case &c : { Case { "IV001", "IV999", { "IV001", "IV002" } }, Case { "iv001", "iv999", { "iv003" } },
             Case { "IV002", "iv003", { "IV002", "iv003" } } }) {
        DebtorDocOptions options;
        options.firstNumber = QString::fromLatin1(c.first);
        options.lastNumber = QString::fromLatin1(c.last);
        auto report = makeShippingLabelReport(QStringLiteral("ARB"), options, 1, form);
        report::BandLog log;
        ASSERT_EQ(run(*report, log).status, report::RunResult::Status::Completed) << c.first;
        EXPECT_EQ(log.texts(QStringLiteral("label"), QStringLiteral("DocumentNo")), c.printed) << c.first;
    }
}

TEST_F(OrderForms, LabelSheetsFromThePaperRecordAndThePromptsCaptions)
{
    // A record left at its defaults gives a sheet of 8500 by 11000 with labels of 3500 by 1500.
    FormRecord paper;
    EXPECT_EQ(labelSheet(paper).pageWidth, 8500);
    EXPECT_EQ(labelSheet(paper).pageHeight, 11000);
    EXPECT_EQ(labelSheet(paper).labelWidth, 3500);
    EXPECT_EQ(labelSheet(paper).labelHeight, 1500);
    EXPECT_EQ(labelSheet(paper).measurement, QStringLiteral("I"));
    EXPECT_FALSE(labelSheet(paper).a4);
    paper.height = 11690;
    EXPECT_TRUE(labelSheet(paper).a4);
    // The limit lies just above 11000: a height of 11001 already counts as A4, while 11000 does
    // not. The height alone was changed, so the width plays no part in these results.
    paper.height = 11001;
    EXPECT_TRUE(labelSheet(paper).a4);
    paper.height = 11000;
    EXPECT_FALSE(labelSheet(paper).a4);

    // Four types have a wording of their own; another type is shown by its code in brackets. The
    // trailing blank of "ARR " must not reach the caption.
    const std::pair<const char *, const char *> captions[] = { { "ARB", "Print Shipping Label - Invoice" },
        { "ADN", "Print Shipping Label - Debit Note" }, { "ACN", "Print Shipping Label - Credit Note" },
        { "ACS", "Print Shipping Label - Cash Sale" }, { "ARR ", "Print Shipping Label (ARR)" } };
    for (const auto &[type, caption] : captions)
        EXPECT_EQ(shippingLabelCaption(QString::fromLatin1(type)), QString::fromLatin1(caption));

    // The prompt makes the label form, takes the start position, and hands the range back.
    ui::WindowContext context;
    ui::ScriptedWindows windows;
    // Reads the real widgets of the window for its captions and the length limit, then fills in
    // the end number, the start position and the unprinted option before OK.
    windows.on(QStringLiteral("GetShippingLabel"), [](ui::WindowManager &w) {
        EXPECT_EQ(w.fieldText(QStringLiteral("DOCNO1")), QStringLiteral("IV001"));
        QStringList labels;
        for (const QLabel *l : w.window()->findChildren<QLabel *>())
            labels << l->text();
        for (const char *text : { "Select record by:", "Account:", "Label:", "Label Start Position:" })
            EXPECT_TRUE(labels.contains(QString::fromLatin1(text))) << text;
        EXPECT_EQ(w.window()->findChild<QLineEdit *>(QStringLiteral("DOCNO2"))->maxLength(), 15);
        // Exactly 15 characters, the limit checked above, so the text must come back uncut in
        // options.lastNumber.
        w.setFieldText(QStringLiteral("DOCNO2"), QStringLiteral("IV0019999999999"));
        w.setFieldText(QStringLiteral("LABELSTARTPOS"), QStringLiteral("7"));
        w.press(QStringLiteral("UNPRINTED"));
        w.press(QStringLiteral("OK"));
    });
    DebtorDocOptions options;
    options.firstNumber = QStringLiteral("IV001");
    // Set to 0 so that the 7 found afterwards must have come from the prompt, which writes the
    // position through this argument.
    int start = 0;
    ASSERT_TRUE(GetShippingLabel(context, shippingLabelCaption(QStringLiteral("ARB")), options, start));
    EXPECT_EQ(start, 7);
    EXPECT_TRUE(options.unprintedOnly);
    EXPECT_EQ(options.lastNumber, QStringLiteral("IV0019999999999"));
    EXPECT_EQ(printFormChoice().formType, 51);

    // Without a caption of its caller's the prompt keeps its own.
    windows.on(QStringLiteral("GetShippingLabel"), [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Print Invoice Shipping Label"));
        // Cancel makes the prompt return false. The form name is checked after it all the same,
        // since the label form remains the chosen one.
        w.press(QStringLiteral("Cancel"));
    });
    EXPECT_FALSE(GetShippingLabel(context, QString(), options, start));
    EXPECT_EQ(printFormChoice().formName, QStringLiteral("SHIPPING LABEL"));
}

// Compares a whole label page with its stored text. With start position 2 one place stays empty,
// and the four labels take places 2 to 5.
TEST_F(OrderForms, GoldenPdfOfALabelSheet)
{
    for (const char *number : { "IV201", "IV202", "IV203", "IV204" })
        document("ARB", number);
    DebtorDocOptions options;
    options.firstNumber = QStringLiteral("IV201");
    options.lastNumber = QStringLiteral("IV204");
    auto report = makeShippingLabelReport(QStringLiteral("ARB"), options, 2, seededForm(51, "SHIPPING LABEL"));
    report::BandLog log;
    const report::RunResult result = run(*report, log);
    ASSERT_EQ(result.status, report::RunResult::Status::Completed);
    // As with the sales order, a missing extraction tool skips the comparison after the run has
    // been checked. An intended change to the label layout also needs a new stored text.
    const std::optional<QString> text = pdfLayoutText(result.pages);
    if (!text)
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    expectGoldenText(*text, QStringLiteral(KM_REPORTS_GOLDEN_DIR "/default_shippinglabel.pdf.txt"));
}

} // namespace
