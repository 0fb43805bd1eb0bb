// Invoices, cash sales, debit and credit notes: the form's numbering, totals and save, the
// settlement and lock checks, both cancels, duplication, the list's rights and the views.
#include "tests/trade/invoicefixture.h"

#include "data/dictionary/tables/a_letrans.h"
#include "data/dictionary/tables/group.h"
#include "data/dispatchers.h"
#include "data/framestatus.h"
#include "platform/rt/messages.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "sys/checkaccess.h"
#include "sys/login.h"
#include "trade/ledger/invoicedocument.h"
#include "trade/ledger/invoicewindows.h"
#include "trade/objects/documentuse.h"
#include "trade/objects/ledgersteps.h"
#include "trade/objects/posting.h"
#include "data/dictionary/tables/stc_bal.h"
#include "platform/store/table.h"
#include "tests/support/documentforms.h"
#include "tests/support/statementcount.h"
#include "tests/support/stockfixture.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QTest>

namespace
{

using namespace kmtrade;

class Invoices : public InvoiceInstallation
{
protected:
    void SetUp() override
    {
        InvoiceInstallation::SetUp();
        category("4000");
        product("T1");
        customer("C1");
        taxCode("S10", "10");
        ASSERT_TRUE(seedPostingAccounts(ctx).ok());
        saved = GV_SYSOPTION.ARGRP;
        GV_SYSOPTION.ARGRP.AUTOCALCINVOICEAMT = 1;
        GV_SYSOPTION.ARGRP.AUTOCALCCNAMT = 1;
    }

    void TearDown() override
    {
        GV_SYSOPTION.ARGRP = saved;
        InvoiceInstallation::TearDown();
    }

    // Opens the form on `code` for the request (on the document `tranNo` for any other than insert).
    void openForm(
        const char *code, std::int32_t request, const ui::ScriptedWindows::Script &script, std::int64_t tranNo = 0)
    {
        if (tranNo)
            holdDocument(tranNo);
        if (script)
            windows.on("UpdateArInvoice", script);
        window.GLOBALREQUEST() = request;
        UpdateArInvoice(window, QString::fromLatin1(code));
    }

    // A saved document with item lines of the given amounts; its TRAN_NO.
    std::int64_t savedDocument(
        const char *code, const char *number, std::initializer_list<const char *> amounts, const char *rate = "1")
    {
        const std::int64_t tranNo = document(code, number, "C1", rate);
        int item = 11;
        for (const char *amount : amounts)
            incomeLine(tranNo, item++, amount, code);
        InvoiceSave save;
        save.header = header(tranNo);
        save.debtorAccount = "1010";
        EXPECT_TRUE(saveInvoice(ctx, save).ok());
        return tranNo;
    }

    // An item line on the code's side, in the income category.
    void incomeLine(std::int64_t tranNo, int itemNo, const char *amount, const char *code)
    {
        itemLine(tranNo, itemNo, "T1", "1", amount);
        kmdata::LETXSUB_RECORD(ctx).GLED_CODE = "4000";
        kmdata::LETXSUB_RECORD(ctx).DRCR = itemLineSide(QString::fromLatin1(code));
        ASSERT_TRUE(kmdata::Access_LETXSUB(ctx).update().ok());
    }

    void setHeader(std::int64_t tranNo, const std::function<void(kmdata::LETRANS_Record &)> &change)
    {
        header(tranNo);
        change(kmdata::LETRANS_RECORD(ctx));
        ASSERT_TRUE(kmdata::Access_LETRANS(ctx).update().ok());
    }

    int lock(const char *code, const char *number)
    {
        PostingRange range;
        range.firstNo = QString::fromLatin1(number);
        range.lastNo = QString::fromLatin1(number);
        return runPosting(ctx, PostingMode::Lock, { QString::fromLatin1(code) }, range);
    }

    // Headers for the lock tab: code, number, days after today, lock flag, purge flag.
    struct Flagged {
        const char *code;
        const char *number;
        int day;
        const char *posted;
        int purge;
    };
    void writeFlagged(std::initializer_list<Flagged> docs)
    {
        abc::FileManager &file = kmdata::Access_LETRANS(ctx);
        auto &let = kmdata::LETRANS_RECORD(ctx);
        int n = 0;
        for (const Flagged &d : docs) {
            file.clearBuffer();
            let.SRC_MODULE = QString::fromLatin1(d.code);
            let.DOC_NO = QString::fromLatin1(d.number);
            let.ACC_CODE = "C1";
            let.DOC_DATE = today + d.day;
            let.POSTED = QString::fromLatin1(d.posted);
            let.PURGE = std::uint8_t(d.purge);
            let.OID = QStringLiteral("LOCKTAB-%1").arg(n++);
            ASSERT_TRUE(file.insert().ok()) << d.number;
        }
    }

    // The numbers the invoice list's "Not lock" tab shows, top to bottom, in a window of its own.
    QStringList notLockTab()
    {
        ui::WindowContext listContext;
        auto list = makeBrowseArInvoice(listContext, "ARB");
        EXPECT_TRUE(list->open());
        auto *tabs = list->window()->findChild<QTabBar *>();
        auto *table = list->window()->findChild<QTableView *>();
        QStringList shown;
        if (!tabs || !table) {
            ADD_FAILURE() << "no tabs or list";
            return shown;
        }
        tabs->setCurrentIndex(3);
        for (int i = 0; i < table->model()->rowCount(); ++i)
            shown << table->model()->index(i, 0).data().toString();
        list->close();
        return shown;
    }

    // The numbers the invoice list shows on its first tab, in a window of its own.
    QStringList listedInvoices()
    {
        ui::WindowContext listContext;
        auto list = makeBrowseArInvoice(listContext, "ARB");
        EXPECT_TRUE(list->open());
        QStringList shown;
        if (auto *table = list->window()->findChild<QTableView *>("List"))
            for (int i = 0; i < table->model()->rowCount(); ++i)
                shown << table->model()->index(i, 0).data().toString().trimmed();
        list->close();
        return shown;
    }

    // IV1 saved with its lines 4 x 12.50 and 1 x 10; its TRAN_NO.
    std::int64_t storedInvoice(const char *number)
    {
        const std::int64_t tranNo = document("ARB", number);
        itemLine(tranNo, 11, "T1", "4", "12.50");
        itemLine(tranNo, 12, "T1", "1", "10");
        for (int item : { 11, 12 }) {
            line(tranNo, item);
            kmdata::LETXSUB_RECORD(ctx).GLED_CODE = "4000";
            EXPECT_TRUE(kmdata::Access_LETXSUB(ctx).update().ok());
        }
        InvoiceSave save;
        save.header = header(tranNo);
        save.debtorAccount = "1010";
        EXPECT_TRUE(saveInvoice(ctx, save).ok());
        return tranNo;
    }

    // The invoice's rows as stored: header, lines, and the links of delivery lines billed on them.
    QStringList invoiceRows(std::int64_t tranNo)
    {
        using testsupport::documentRows;
        return documentRows(kmdata::Access_LETRANS(ctx), "TRAN_NO_KEY", tranNo)
            + documentRows(kmdata::Access_LETXSUB(ctx), "TRAN_NO_KEY", tranNo)
            + documentRows(kmdata::Access_STDOLNK(ctx), "DK_TRAN_NO2", tranNo);
    }

    // The first line's quantity changed through the line form.
    void changeFirstLine(ui::WindowManager &form, const char *qty)
    {
        auto *lines = form.window()->findChild<QTreeWidget *>("Lines");
        lines->setCurrentItem(lines->topLevelItem(0));
        windows.on("UpdateInvoiceItem", [qty](ui::WindowManager &line) {
            EXPECT_TRUE(line.setFieldText("QNTY", QString::fromLatin1(qty)));
            EXPECT_TRUE(line.press("OK"));
        });
        EXPECT_TRUE(form.press("LineChange"));
    }

    // The invoice locked by a second workstation, a process of its own: how many it locked and
    // the boxes it showed.
    struct Locked {
        int count = -1;
        QString boxes;
    };
    Locked lockElsewhere(const char *number)
    {
        QProcess worker;
        worker.start(QStringLiteral(KM_POSTING_WORKER),
            { QStringLiteral("ARB"), QString::fromLatin1(number), QString::fromLatin1(number), QStringLiteral("0") });
        EXPECT_TRUE(worker.waitForFinished(60000));
        Locked out;
        out.count = worker.readAllStandardOutput().trimmed().toInt();
        out.boxes = QString::fromUtf8(worker.readAllStandardError());
        return out;
    }

    decltype(GV_SYSOPTION.ARGRP) saved;
};

// A user enters an invoice with a line, discount, shipping and tax; it is numbered after the
// highest of its own code, saved balanced and locks.
TEST_F(Invoices, TheFormNumbersPerCodeAndSavesADocumentThatLocks)
{
    document("ARB", "IV000007");
    document("ACN", "IV000020");
    std::int64_t tranNo = 0;
    openForm("ARB", ui::InsertRecord, [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "Adding a Customer Invoice Record");
        EXPECT_EQ(w.fieldText("DOC_NO").trimmed(), "IV000008");
        EXPECT_EQ(w.fieldText("DESCRIPTION"), "Invoice");
        EXPECT_TRUE(w.setFieldText("ACC_CODE", "C1"));
        EXPECT_EQ(w.fieldText("COMPANYNAME"), "Customer C1");
        windows.on("UpdateInvoiceItem", [](ui::WindowManager &line) {
            EXPECT_TRUE(line.setFieldText("PROD_CODE", "T1"));
            EXPECT_TRUE(line.setFieldText("QNTY", "3"));
            EXPECT_TRUE(line.press("OK"));
        });
        EXPECT_TRUE(w.press("LineInsert"));
        EXPECT_EQ(w.fieldText("SUBTOTAL"), "30.00");
        EXPECT_TRUE(w.setFieldText("DISCOUNT", "5"));
        EXPECT_TRUE(w.setFieldText("FREIGHT", "2.50"));
        EXPECT_TRUE(w.setFieldText("TAX_CODE", "S10"));
        EXPECT_TRUE(w.press("CalculateTax"));
        EXPECT_EQ(w.fieldText("TAX_AMOUNT"), "2.50");
        EXPECT_EQ(w.fieldText("NET_TOTAL"), "30.00");
        tranNo = kmdata::LETRANS_RECORD(kmsys::records(window)).TRAN_NO;
        // Another list does not show the invoice still being typed.
        EXPECT_EQ(listedInvoices(), QStringList { "IV000007" });
        EXPECT_TRUE(w.press("OK"));
        EXPECT_FALSE(w.isOpen()) << boxes.texts().join(u'/').toStdString();
    });
    EXPECT_EQ(boxes.count(), 0) << boxes.texts().join(u'/').toStdString();
    EXPECT_EQ(listedInvoices(), (QStringList { "IV000007", "IV000008" }));
    EXPECT_EQ(itemNumbers(tranNo), (std::vector<int> { 1, 2, 6, 10, 11 }));
    const kmdata::LETRANS_Record let = header(tranNo);
    EXPECT_EQ(rt::clip(let.DOC_NO.str()), "IV000008");
    EXPECT_EQ(let.FOREIGNAMOUNT.value(), dec("30"));
    EXPECT_EQ(let.TAX.value(), dec("2.5"));
    const auto total = line(tranNo, 1);
    EXPECT_EQ(rt::clip(total->GLED_CODE.str()), "1010");
    EXPECT_EQ(rt::clip(total->DRCR.str()), "D");
    EXPECT_EQ(total->AMOUNT.value(), dec("30"));
    EXPECT_TRUE(storedImbalance(ctx, tranNo).isZero());
    EXPECT_EQ(lock("ARB", "IV000008"), 1);
    EXPECT_EQ(rt::clip(header(tranNo).POSTED.str()), "Y");

    // A code with no document yet starts its own series; the other codes' numbers do not count.
    const QString first = proposedInvoiceNumber(ctx, "ADN");
    openForm("ADN", ui::InsertRecord, [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "Adding a Customer Debit Note Record");
        EXPECT_EQ(w.fieldText("DOC_NO").trimmed(), first);
        EXPECT_TRUE(w.press("Cancel"));
    });
    EXPECT_NE(first, "IV000009");
    EXPECT_EQ(windows.pending(), 0);
}

// With the automatic tax on, the rate and the tax are the tax code's (none for a blank code) at every
// recomputation: they are not open for typing, so nothing typed is put back. With it off they are
// typed, and the rate typed is the one Calculate Tax uses.
TEST_F(Invoices, TheTaxRateIsOpenForTypingOnlyWhereTheProgramDoesNotFillIt)
{
    for (const std::uint8_t automatic : { 1, 0 }) {
        SCOPED_TRACE(automatic);
        GV_SYSOPTION.ARGRP.AUTOCALCTAX = automatic;
        openForm("ARB", ui::InsertRecord, [&](ui::WindowManager &w) {
            EXPECT_TRUE(w.setFieldText("ACC_CODE", "C1"));
            windows.on("UpdateInvoiceItem", [](ui::WindowManager &line) {
                EXPECT_TRUE(line.setFieldText("PROD_CODE", "T1"));
                EXPECT_TRUE(line.setFieldText("QNTY", "3"));
                EXPECT_TRUE(line.press("OK"));
            });
            EXPECT_TRUE(w.press("LineInsert"));
            for (const char *code : { "", "S10" }) {
                EXPECT_TRUE(w.setFieldText("TAX_CODE", QString::fromLatin1(code)));
                EXPECT_EQ(w.control("TAX_RATE")->isEnabled(), automatic == 0) << code;
                EXPECT_EQ(w.control("TAX_AMOUNT")->isEnabled(), automatic == 0) << code;
            }
            if (automatic) {
                EXPECT_EQ(w.fieldText("TAX_RATE"), "10.00");
                EXPECT_EQ(w.fieldText("TAX_AMOUNT"), "3.00");
            } else {
                EXPECT_TRUE(w.setFieldText("TAX_RATE", "7.5"));
                EXPECT_EQ(w.fieldText("TAX_RATE"), "7.50");
                EXPECT_TRUE(w.press("CalculateTax"));
                EXPECT_EQ(w.fieldText("TAX_RATE"), "7.50");
                EXPECT_EQ(w.fieldText("TAX_AMOUNT"), "2.25");
            }
            EXPECT_TRUE(w.press("Cancel"));
        });
    }
    EXPECT_EQ(windows.pending(), 0);
}

// The line's balance counts every location, the blank one a product has by default too.
TEST_F(Invoices, TheLineShowsTheStockOfEveryLocation)
{
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(kmdata::Access_STC_BAL(ctx)).ok());
    stock_test::StockRecords stock(ctx);
    stock.opening({ "T1", "", today - 10, "20" });
    stock.opening({ "T1", "", today - 5, "0", "3" });
    openForm("ARB", ui::InsertRecord, [&](ui::WindowManager &w) {
        EXPECT_TRUE(w.setFieldText("ACC_CODE", "C1"));
        windows.on("UpdateInvoiceItem", [](ui::WindowManager &line) {
            EXPECT_TRUE(line.setFieldText("PROD_CODE", "T1"));
            EXPECT_EQ(line.fieldText("BAL_QTY"), "17");
            EXPECT_TRUE(line.press("Cancel"));
        });
        EXPECT_TRUE(w.press("LineInsert"));
        EXPECT_TRUE(w.press("Cancel"));
    });
    EXPECT_EQ(windows.pending(), 0);
}

// While the form gets ready the frame's status bar says so, and is blank once the form is up.
TEST_F(Invoices, TheFrameTellsTheFormIsStarting)
{
    const std::int64_t tranNo = savedDocument("ARB", "IV1", { "10" });
    QStringList status;
    setFrameStatusWriter([&status](const QString &text) { status << text; });
    for (const std::int32_t request : { std::int32_t(ui::InsertRecord), std::int32_t(ui::ChangeRecord) }) {
        SCOPED_TRACE(request);
        status.clear();
        bool opened = false;
        openForm(
            "ARB", request,
            [&](ui::WindowManager &w) {
                opened = true;
                EXPECT_EQ(status, QStringList({ "Function initialization, please wait.... ", "" }));
                EXPECT_TRUE(w.press("Cancel"));
            },
            request == ui::InsertRecord ? 0 : tranNo);
        EXPECT_TRUE(opened);
    }
    setFrameStatusWriter({});
}

// The settled test finds a receipt's line even when another document's line is filed first.
TEST_F(Invoices, ASecondAllocationLineSettlesTheDocument)
{
    const std::int64_t tranNo = savedDocument("ARB", "IV1", { "30" });
    const std::int64_t other = document("ACN", "N1");
    itemLine(other, 11, "IV1", "1", "1");
    abc::FileManager &lines = kmdata::Access_LETXSUB(ctx);
    kmdata::LETXSUB_RECORD(ctx).SRC_MODULE = "ARB";
    ASSERT_TRUE(lines.update().ok());
    EXPECT_EQ(settlingReceipt(ctx, "ARB", "IV1"), "");
    const std::int64_t receipt = document("ARR", "R7");
    itemLine(receipt, 11, "IV1", "1", "30");
    kmdata::LETXSUB_RECORD(ctx).SRC_MODULE = "ARB";
    ASSERT_TRUE(lines.update().ok());
    EXPECT_EQ(settlingReceipt(ctx, "arb", "iv1"), "R7");

    const QString settled = "There is a receipt issued or CN setoff for this invoice/CN/DN/CS.|No changes or deletion "
                            "is allowed. | If you like change or delete, please delete the receipt or CN setoff.|"
                            "Receipt No: R7";
    for (std::int32_t request : { ui::ChangeRecord, ui::DeleteRecord }) {
        boxes.clear();
        openForm("ARB", request, {}, tranNo);
        EXPECT_EQ(boxes.texts(), QStringList { settled });
    }
    // It may still be looked at in the form, its lines and totals as stored.
    boxes.clear();
    openForm(
        "ARB", ui::ViewRecord,
        [&](ui::WindowManager &w) {
            EXPECT_EQ(w.window()->findChild<QTreeWidget *>("Lines")->topLevelItemCount(), 1);
            EXPECT_EQ(w.fieldText("SUBTOTAL").toStdString(), "30.00");
            EXPECT_TRUE(w.press("Cancel"));
        },
        tranNo);
    EXPECT_EQ(windows.pending(), 0);
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(u'/').toStdString();
    EXPECT_TRUE(header(tranNo).TRAN_NO == tranNo);
    EXPECT_EQ(deleteInvoice(ctx, tranNo).message, settled);
    EXPECT_EQ(itemNumbers(tranNo), (std::vector<int> { 1, 11 }));
}

// Posted or settled meanwhile while the form is open: OK refuses and the form stays.
TEST_F(Invoices, StatesChangedWhileTheFormIsOpenRefuseTheSave)
{
    const std::int64_t tranNo = savedDocument("ARB", "IV1", { "30" });
    openForm(
        "ARB", ui::ChangeRecord,
        [&](ui::WindowManager &w) {
            EXPECT_EQ(w.title(), "Changing a Customer Invoice Record");
            EXPECT_TRUE(w.setFieldText("FREIGHT", "4"));
            // The form holds the document, so only a lock taken while the server was away (the
            // record layer behind) gets there.
            sql(QStringLiteral("UPDATE letrans SET POSTED = 'Y' WHERE TRAN_NO = %1").arg(tranNo));
            EXPECT_TRUE(w.press("OK"));
            EXPECT_TRUE(w.isOpen());
            EXPECT_EQ(boxes.texts().value(0), "Transaction locked. No changes is allowed. | ");
            sql(QStringLiteral("UPDATE letrans SET POSTED = 'N' WHERE TRAN_NO = %1").arg(tranNo));
            const std::int64_t receipt = document("ARR", "R1");
            itemLine(receipt, 11, "IV1", "1", "30");
            kmdata::LETXSUB_RECORD(ctx).SRC_MODULE = "ARB";
            ASSERT_TRUE(kmdata::Access_LETXSUB(ctx).update().ok());
            EXPECT_TRUE(w.press("OK"));
            EXPECT_TRUE(w.isOpen());
            EXPECT_TRUE(boxes.texts().value(1).endsWith("Receipt No: R1")) << boxes.texts().join(u'/').toStdString();
            EXPECT_TRUE(w.press("Cancel"));
        },
        tranNo);
    EXPECT_TRUE(header(tranNo).FREIGHT.value().isZero());
    EXPECT_EQ(itemNumbers(tranNo), (std::vector<int> { 1, 11 }));

    // A posted document opens for nothing.
    setHeader(tranNo, [](kmdata::LETRANS_Record &let) { let.POSTED = "Y"; });
    boxes.clear();
    for (std::int32_t request : { ui::ChangeRecord, ui::ViewRecord, ui::DeleteRecord })
        openForm("ARB", request, {}, tranNo);
    EXPECT_EQ(boxes.texts(),
        QStringList({ "Transaction locked. No changes is allowed. | ", "Transaction locked. No changes is allowed. | ",
            "Transaction locked. No deletion is allowed. | " }));
    EXPECT_EQ(windows.pending(), 0);
}

TEST_F(Invoices, ADiscountOfTheItemsTotalIsAcceptedACentMoreIsRefused)
{
    const std::int64_t tranNo = savedDocument("ARB", "IV1", { "20", "10" });
    openForm(
        "ARB", ui::ChangeRecord,
        [&](ui::WindowManager &w) {
            EXPECT_TRUE(w.setFieldText("DISCOUNT", "30.01"));
            EXPECT_EQ(boxes.texts(), QStringList { "Discount is more than invoice items total." });
            EXPECT_TRUE(w.setFieldText("DISCOUNT", "30"));
            EXPECT_EQ(boxes.count(), 1);
            EXPECT_EQ(w.fieldText("NET_DISCOUNT"), "0.00");
            EXPECT_TRUE(w.press("OK"));
            EXPECT_FALSE(w.isOpen()) << boxes.texts().join(u'/').toStdString();
        },
        tranNo);
    EXPECT_EQ(line(tranNo, 10)->AMOUNT.value(), dec("30"));
    EXPECT_TRUE(storedImbalance(ctx, tranNo).isZero());
}

// The form's controls stand on its tab "General"; the net after discount reads beside the discount,
// with no prompt of its own; the lines move by arrows that tell what they do.
TEST_F(Invoices, TheFormStandsOnItsGeneralTabWithTheNetBesideTheDiscount)
{
    const std::int64_t tranNo = savedDocument("ARB", "IV1", { "20", "10" });
    openForm(
        "ARB", ui::ChangeRecord,
        [&](ui::WindowManager &w) {
            auto *sheet = w.window()->findChild<QTabWidget *>("Sheet");
            ASSERT_TRUE(sheet);
            ASSERT_EQ(sheet->count(), 1);
            EXPECT_EQ(sheet->tabText(0), "General");
            for (const char *name : { "DOC_NO", "ACC_CODE", "EX_RATE", "Lines", "LineInsert", "MoveUp", "GetDO",
                     "DISCOUNT", "NET_DISCOUNT", "INVOICE_TOTAL", "CalculateTax" })
                EXPECT_TRUE(sheet->widget(0)->isAncestorOf(w.control(QString::fromLatin1(name)))) << name;
            for (const char *name : { "OK", "Cancel", "Help" })
                EXPECT_FALSE(sheet->isAncestorOf(w.control(QString::fromLatin1(name)))) << name;

            EXPECT_TRUE(w.setFieldText("DISCOUNT", "5"));
            EXPECT_EQ(testsupport::unitAfter(w, "DISCOUNT"), "25.00");
            for (auto *label : w.window()->findChildren<QLabel *>())
                EXPECT_NE(label->text(), "After discount");

            const std::pair<const char *, const char *> arrows[] = { { "MoveUp", "Move item up" },
                { "MoveDown", "Move item down" } };
            for (const auto &[name, tip] : arrows) {
                QWidget *arrow = w.control(QString::fromLatin1(name));
                ASSERT_TRUE(arrow) << name;
                EXPECT_EQ(arrow->toolTip(), tip);
            }
            EXPECT_EQ(w.fieldText("MoveUp"), QString(QChar(0x2191)));
            EXPECT_EQ(w.fieldText("MoveDown"), QString(QChar(0x2193)));
            EXPECT_FALSE(w.control("Up"));
            EXPECT_TRUE(w.press("Cancel"));
        },
        tranNo);
    EXPECT_EQ(windows.pending(), 0);
}

// Base amounts at a foreign rate round line by line; the misc charge gets a line, so the total
// line is the exact balance and posting takes the document.
TEST_F(Invoices, AForeignDocumentWithAMiscChargeBalancesAndLocks)
{
    for (const char *code : { "ARB", "ACN" }) {
        SCOPED_TRACE(code);
        const QByteArray number = QByteArray("F") + code;
        const std::int64_t tranNo = document(code, number.constData(), "C1", "1.3333");
        incomeLine(tranNo, 11, "10.01", code);
        incomeLine(tranNo, 12, "7.77", code);
        setHeader(tranNo, [](kmdata::LETRANS_Record &let) {
            let.MISC_CHARGE1 = dec("3.33");
            let.FREIGHT = dec("1.11");
            let.DISCOUNT = dec("0.99");
            let.TAX_CODE = "S10";
        });
        InvoiceSave save;
        save.header = header(tranNo);
        save.tax.rate = dec("10");
        save.tax.amount = dec("1.78");
        CREATETAXQ(ctx, save.queue);
        ASSERT_TRUE(saveInvoice(ctx, save).ok());
        EXPECT_EQ(itemNumbers(tranNo), (std::vector<int> { 1, 2, 6, 7, 10, 11, 12 }));
        EXPECT_EQ(line(tranNo, 7)->AMOUNT.value(), dec("4.44"));
        EXPECT_EQ(line(tranNo, 11)->AMOUNT.value(), dec("13.35"));
        EXPECT_TRUE(storedImbalance(ctx, tranNo).isZero());
        const kmdata::LETRANS_Record let = header(tranNo);
        EXPECT_EQ(let.FOREIGNAMOUNT.value(), dec("23.01"));
        EXPECT_EQ(line(tranNo, 1)->AMOUNT.value(), let.AMOUNT.value());
        EXPECT_EQ(rt::clip(line(tranNo, 1)->DRCR.str()), QString::fromLatin1(code) == u"ACN" ? "C" : "D");
        EXPECT_EQ(lock(code, number.constData()), 1) << boxes.texts().join(u'/').toStdString();
    }
    EXPECT_EQ(boxes.texts(), QStringList(2, "Locking done.| Press OK button to continue."));
}

TEST_F(Invoices, AFailingLineWriteLeavesTheStoredDocumentAsItWas)
{
    const std::int64_t tranNo = savedDocument("ARB", "IV1", { "30" });
    sql("CREATE TRIGGER no_shipping BEFORE INSERT ON letxsub WHEN NEW.ITEMNO = 6 BEGIN "
        "SELECT RAISE(ABORT, 'disk full'); END;");
    openForm(
        "ARB", ui::ChangeRecord,
        [&](ui::WindowManager &w) {
            EXPECT_TRUE(w.setFieldText("DISCOUNT", "3"));
            EXPECT_TRUE(w.setFieldText("FREIGHT", "4"));
            EXPECT_TRUE(w.press("OK"));
            EXPECT_TRUE(w.isOpen());
            ASSERT_EQ(boxes.count(), 1);
            EXPECT_TRUE(boxes.texts().value(0).startsWith("Unable to save the document.|File error: "))
                << boxes.texts().value(0).toStdString();
            EXPECT_TRUE(w.press("Cancel"));
        },
        tranNo);
    sql("DROP TRIGGER no_shipping;");
    EXPECT_EQ(itemNumbers(tranNo), (std::vector<int> { 1, 11 }));
    EXPECT_TRUE(header(tranNo).DISCOUNT.value().isZero());
    EXPECT_EQ(header(tranNo).FOREIGNAMOUNT.value(), dec("30"));
}

TEST_F(Invoices, CancelOfAnInsertRemovesItAll)
{
    // The header, its lines and the link of a delivery line picked into it all go.
    const rt::Decimal order = deliveryOrder("DO1");
    stockLine(order, 1, "T1", "2", "10");
    std::int64_t tranNo = 0;
    openForm("ARB", ui::InsertRecord, [&](ui::WindowManager &w) {
        tranNo = kmdata::LETRANS_RECORD(kmsys::records(window)).TRAN_NO;
        itemLine(tranNo, 11, "T1", "2", "10");
        ASSERT_TRUE(writeDocumentLink(ctx, order, 1, tranNo, 11).ok());
        EXPECT_TRUE(w.press("Cancel"));
    });
    ASSERT_GT(tranNo, 0);
    EXPECT_TRUE(itemNumbers(tranNo).empty());
    EXPECT_EQ(rows(kmdata::Access_LETRANS(ctx)), 0);
    EXPECT_EQ(linkedItem(order, 1), -1);
}

// The lines stay in the form until OK: after a line changed, moved, deleted and added nothing is
// written, and Cancel leaves the invoice as it was stored: its header, every line (the total line
// too) and the links of the delivery lines billed on them.
TEST_F(Invoices, CancelLeavesAChangedInvoiceAsItWasStored)
{
    const std::int64_t tranNo = storedInvoice("IV1");
    const rt::Decimal order = deliveryOrder("DO1");
    stockLine(order, 1, "T1", "1", "10");
    ASSERT_TRUE(writeDocumentLink(ctx, order, 1, tranNo, 12).ok());
    const QStringList before = invoiceRows(tranNo);
    openForm(
        "ARB", ui::ChangeRecord,
        [&](ui::WindowManager &w) {
            auto *lines = w.window()->findChild<QTreeWidget *>("Lines");
            ASSERT_EQ(lines->topLevelItemCount(), 2);
            changeFirstLine(w, "8");
            EXPECT_EQ(w.fieldText("SUBTOTAL"), "110.00");
            EXPECT_TRUE(w.press("MoveDown"));
            lines->setCurrentItem(lines->topLevelItem(0));
            boxes.answer(rt::Button::Yes);
            EXPECT_TRUE(w.press("LineDelete"));
            windows.on("UpdateInvoiceItem", [](ui::WindowManager &line) {
                EXPECT_TRUE(line.setFieldText("PROD_CODE", "T1"));
                EXPECT_TRUE(line.setFieldText("QNTY", "2"));
                EXPECT_TRUE(line.press("OK"));
            });
            EXPECT_TRUE(w.press("LineInsert"));
            EXPECT_EQ(lines->topLevelItemCount(), 2);
            EXPECT_EQ(w.fieldText("SUBTOTAL").toStdString(), "120.00");
            EXPECT_EQ(invoiceRows(tranNo), before);
            EXPECT_TRUE(w.press("Cancel"));
        },
        tranNo);
    EXPECT_EQ(invoiceRows(tranNo), before);
    EXPECT_EQ(linkedItem(order, 1), 12);
    EXPECT_EQ(boxes.count(), 1) << boxes.texts().join(u'/').toStdString();
}

// "Get item from DO" puts the delivery lines and their links into the invoice's draft: nothing of
// the invoice or the delivery order is written before OK, and one open for change on another
// workstation is in use, nothing of it copied.
TEST_F(Invoices, GetItemFromDOLeavesADeliveryOrderInUseAndCancelPutsItBack)
{
    const std::int64_t tranNo = storedInvoice("IV1");
    const rt::Decimal order = deliveryOrder("DO1");
    const store::RowId orderRow = kmdata::Access_STC_HDR(ctx).position();
    stockLine(order, 1, "T1", "2", "10");
    stockLine(order, 2, "T1", "1", "4");
    const auto stored = [&] {
        using testsupport::documentRows;
        const store::Value serial(order.toLongLong());
        return invoiceRows(tranNo) + documentRows(kmdata::Access_STC_HDR(ctx), "TRAN_NO_KEY", serial)
            + documentRows(kmdata::Access_STCITEM(ctx), "TRAN_NO_KEY", serial)
            + documentRows(kmdata::Access_STDOLNK(ctx), "PK_TRAN_NO1", serial);
    };
    const QStringList before = stored();
    const auto copyAll = [&](QStringList &meanwhile) {
        return [&](ui::WindowManager &w) {
            windows.on("GetDOItem", [&](ui::WindowManager &picker) {
                EXPECT_TRUE(picker.press("CopyAll"));
                EXPECT_TRUE(picker.press("Close"));
            });
            EXPECT_TRUE(w.press("GetDO"));
            meanwhile = stored();
            EXPECT_TRUE(w.press("Cancel"));
        };
    };
    QStringList meanwhile;
    openForm("ARB", ui::ChangeRecord, copyAll(meanwhile), tranNo);
    EXPECT_EQ(windows.pending(), 0);
    EXPECT_EQ(meanwhile, before);
    EXPECT_EQ(stored(), before);

    ui::WindowContext elsewhere;
    abc::FileManager &theirs = kmdata::Access_STC_HDR(kmsys::records(elsewhere));
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(theirs).ok());
    DocumentHold held;
    ASSERT_TRUE(held.take(theirs, orderRow).ok());
    boxes.clear();
    openForm("ARB", ui::ChangeRecord, copyAll(meanwhile), tranNo);
    EXPECT_EQ(windows.pending(), 0);
    EXPECT_EQ(boxes.texts(), QStringList { inUseText() });
    EXPECT_EQ(meanwhile, before);
    EXPECT_EQ(stored(), before);
}

// A link deleted in the picker leaves the draft only: Cancel of the invoice leaves it stored, and a
// delivery order open for change on another workstation is in use, its link kept.
TEST_F(Invoices, ALinkDeletedInThePickerComesBackOnCancelAndIsKeptWhileInUse)
{
    const std::int64_t tranNo = storedInvoice("IV1");
    const rt::Decimal order = deliveryOrder("DO1");
    const store::RowId orderRow = kmdata::Access_STC_HDR(ctx).position();
    stockLine(order, 1, "T1", "4", "12.50");
    ASSERT_TRUE(writeDocumentLink(ctx, order, 1, tranNo, 11).ok());
    const auto links = [&] {
        return testsupport::documentRows(
            kmdata::Access_STDOLNK(ctx), "PK_TRAN_NO1", store::Value(order.toLongLong()));
    };
    const QStringList before = links();
    ASSERT_EQ(before.size(), 1);
    const auto unlink = [&](QStringList &meanwhile) {
        return [&](ui::WindowManager &w) {
            windows.on("GetDOItem", [&](ui::WindowManager &picker) {
                auto *items = picker.window()->findChild<QTreeWidget *>("Items");
                auto *shown = picker.window()->findChild<QTreeWidget *>("Links");
                ASSERT_TRUE(items && shown);
                items->setCurrentItem(items->topLevelItem(0));
                ASSERT_EQ(shown->topLevelItemCount(), 1);
                shown->setCurrentItem(shown->topLevelItem(0));
                boxes.answer(rt::Button::Yes);
                EXPECT_TRUE(picker.press("LinkDelete"));
                EXPECT_TRUE(picker.press("Close"));
            });
            EXPECT_TRUE(w.press("GetDO"));
            meanwhile = links();
            EXPECT_TRUE(w.press("Cancel"));
        };
    };
    QStringList meanwhile;
    openForm("ARB", ui::ChangeRecord, unlink(meanwhile), tranNo);
    EXPECT_EQ(windows.pending(), 0);
    EXPECT_EQ(meanwhile, before);
    EXPECT_EQ(links(), before);

    ui::WindowContext elsewhere;
    abc::FileManager &theirs = kmdata::Access_STC_HDR(kmsys::records(elsewhere));
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(theirs).ok());
    DocumentHold held;
    ASSERT_TRUE(held.take(theirs, orderRow).ok());
    boxes.clear();
    openForm("ARB", ui::ChangeRecord, unlink(meanwhile), tranNo);
    EXPECT_EQ(windows.pending(), 0);
    EXPECT_TRUE(boxes.texts().contains(inUseText())) << boxes.texts().join(u'/').toStdString();
    EXPECT_EQ(meanwhile, before);
    EXPECT_EQ(links(), before);
}

// OK writes what the draft holds with the derived lines in one unit: the changed line, the
// delivery lines picked (merged into the line of their product or added, each linked), the links
// let go of in the picker, the shipping line and the total line that balances them.
TEST_F(Invoices, OkWritesTheDraftWithItsLinksAndDerivedLines)
{
    const std::int64_t tranNo = storedInvoice("IV1");
    const rt::Decimal order = deliveryOrder("DO1");
    stockLine(order, 1, "T1", "2", "12.50");
    stockLine(order, 2, "T1", "1", "4");
    const rt::Decimal old = deliveryOrder("DO0");
    stockLine(old, 1, "T1", "1", "10");
    ASSERT_TRUE(writeDocumentLink(ctx, old, 1, tranNo, 12).ok());
    openForm(
        "ARB", ui::ChangeRecord,
        [&](ui::WindowManager &w) {
            changeFirstLine(w, "6");
            windows.on("GetDOItem", [&](ui::WindowManager &picker) {
                auto *orders = picker.window()->findChild<QTreeWidget *>("Orders");
                ASSERT_EQ(orders->topLevelItemCount(), 1);
                EXPECT_TRUE(picker.press("CopyAll"));
                // The draft's lines, as the form has them: 6 + 2 merged, and the new line.
                auto *items = picker.window()->findChild<QTreeWidget *>("Items");
                ASSERT_EQ(items->topLevelItemCount(), 3);
                EXPECT_EQ(items->topLevelItem(0)->text(3), "8");
                EXPECT_EQ(orders->topLevelItemCount(), 0);
                items->setCurrentItem(items->topLevelItem(1));
                auto *shown = picker.window()->findChild<QTreeWidget *>("Links");
                ASSERT_EQ(shown->topLevelItemCount(), 1);
                shown->setCurrentItem(shown->topLevelItem(0));
                boxes.answer(rt::Button::Yes);
                EXPECT_TRUE(picker.press("LinkDelete"));
                EXPECT_EQ(shown->topLevelItemCount(), 0);
                // A link picked in this draft goes the same way: its delivery line is open again.
                items->setCurrentItem(items->topLevelItem(2));
                ASSERT_EQ(shown->topLevelItemCount(), 1);
                shown->setCurrentItem(shown->topLevelItem(0));
                boxes.answer(rt::Button::Yes);
                EXPECT_TRUE(picker.press("LinkDelete"));
                EXPECT_EQ(shown->topLevelItemCount(), 0);
                EXPECT_EQ(orders->topLevelItemCount(), 2);
                EXPECT_TRUE(picker.press("Close"));
            });
            EXPECT_TRUE(w.press("GetDO"));
            EXPECT_EQ(w.fieldText("SUBTOTAL"), "114.00");
            EXPECT_TRUE(w.setFieldText("FREIGHT", "5"));
            EXPECT_TRUE(w.press("OK"));
            EXPECT_FALSE(w.isOpen()) << boxes.texts().join(u'/').toStdString();
        },
        tranNo);
    EXPECT_EQ(itemNumbers(tranNo), (std::vector<int> { 1, 6, 11, 12, 13 }));
    EXPECT_EQ(line(tranNo, 11)->QNTY.value(), dec("8"));
    EXPECT_EQ(header(tranNo).FOREIGNAMOUNT.value(), dec("119"));
    EXPECT_TRUE(storedImbalance(ctx, tranNo).isZero());
    EXPECT_EQ(linkedItem(order, 1), 11);
    EXPECT_EQ(linkedItem(order, 2), -1);
    EXPECT_EQ(linkedItem(old, 1), -1);
}

// Another workstation's change or deletion of the invoice while it is open here refuses its OK in
// plain words: nothing of the draft is written, the form stays open with its lines.
TEST_F(Invoices, OkAfterAnotherUsersChangeOrDeletionIsRefused)
{
    struct Case {
        const char *name;
        const char *statements;
        const char *told;
    };
    const Case cases[] = {
        { "changed", "UPDATE letxsub SET QNTY = 3 WHERE TRAN_NO = %1 AND ITEMNO = 12",
            "The invoice IV1 was changed by another user since it was opened.|Your changes were not saved." },
        { "deleted", "DELETE FROM letxsub WHERE TRAN_NO = %1; DELETE FROM letrans WHERE TRAN_NO = %1",
            "The invoice IV1 was deleted by another user since it was opened.|Your changes were not saved." },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sql("DELETE FROM letxsub; DELETE FROM letrans;");
        const std::int64_t tranNo = storedInvoice("IV1");
        QStringList theirs;
        openForm(
            "ARB", ui::ChangeRecord,
            [&](ui::WindowManager &w) {
                changeFirstLine(w, "8");
                for (const QString &statement : QString::fromLatin1(c.statements).arg(tranNo).split(u';'))
                    sql(statement);
                theirs = invoiceRows(tranNo);
                boxes.clear();
                EXPECT_TRUE(w.press("OK"));
                EXPECT_TRUE(w.isOpen());
                EXPECT_EQ(boxes.texts(), QStringList { QString::fromLatin1(c.told) });
                EXPECT_EQ(w.window()->findChild<QTreeWidget *>("Lines")->topLevelItemCount(), 2);
                EXPECT_EQ(w.fieldText("SUBTOTAL"), "110.00");
                EXPECT_EQ(invoiceRows(tranNo), theirs);
                EXPECT_TRUE(w.press("Cancel"));
            },
            tranNo);
        EXPECT_EQ(invoiceRows(tranNo), theirs);
    }
}

// Two invoices open at once pick the same delivery line: the first OK bills it, the other's OK is
// refused in plain words and writes nothing.
TEST_F(Invoices, TwoInvoicesCannotBillOneDeliveryLine)
{
    const std::int64_t first = storedInvoice("IV1");
    const std::int64_t second = storedInvoice("IV2");
    const rt::Decimal order = deliveryOrder("DO1");
    stockLine(order, 1, "T1", "2", "7");
    const QStringList before = invoiceRows(first);
    const auto pickAll = [&](ui::WindowManager &w) {
        windows.on("GetDOItem", [&](ui::WindowManager &picker) {
            EXPECT_TRUE(picker.press("CopyAll"));
            EXPECT_TRUE(picker.press("Close"));
        });
        EXPECT_TRUE(w.press("GetDO"));
        EXPECT_EQ(w.window()->findChild<QTreeWidget *>("Lines")->topLevelItemCount(), 3);
    };
    openForm(
        "ARB", ui::ChangeRecord,
        [&](ui::WindowManager &w) {
            pickAll(w);
            // The second workstation's invoice, open and saved meanwhile.
            ui::WindowContext elsewhere;
            abc::Context &theirs = kmsys::records(elsewhere);
            for (abc::FileManager *f : { &kmdata::Access_LETRANS(theirs), &kmdata::Access_COMPANY(theirs) })
                ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*f).ok());
            kmdata::LETRANS_RECORD(theirs) = header(second);
            kmdata::Access_COMPANY(theirs).clearBuffer();
            kmdata::COMPANY_RECORD(theirs).ACC_CODE = "C1";
            ASSERT_TRUE(kmdata::Access_COMPANY(theirs).fetch("ACC_CODE_KEY").ok());
            windows.on("UpdateArInvoice", [&](ui::WindowManager &other) {
                pickAll(other);
                EXPECT_TRUE(other.press("OK"));
                EXPECT_FALSE(other.isOpen()) << boxes.texts().join(u'/').toStdString();
            });
            elsewhere.GLOBALREQUEST() = ui::ChangeRecord;
            UpdateArInvoice(elsewhere, "ARB");
            boxes.clear();
            EXPECT_TRUE(w.press("OK"));
            EXPECT_TRUE(w.isOpen());
            EXPECT_EQ(boxes.texts(),
                QStringList { "Line 1 of the delivery order DO1 was billed on ARB IV2 by another user since this "
                              "document was opened.|Your changes were not saved." });
            EXPECT_TRUE(w.press("Cancel"));
        },
        first);
    EXPECT_EQ(invoiceRows(first), before);
    std::int64_t billedOn = 0;
    EXPECT_EQ(linkedItem(order, 1, &billedOn), 13);
    EXPECT_EQ(billedOn, second);
    EXPECT_TRUE(storedImbalance(ctx, second).isZero());
}

// Open for change here, an invoice is in use for a lock on another workstation: the lock leaves
// it and says so, whatever its lines add up to meanwhile. Once the form is closed it locks.
TEST_F(Invoices, ALockElsewhereLeavesAnInvoiceThatIsOpenForChange)
{
    const std::int64_t tranNo = storedInvoice("IV1");
    openForm(
        "ARB", ui::ChangeRecord,
        [&](ui::WindowManager &w) {
            changeFirstLine(w, "8");
            const Locked elsewhere = lockElsewhere("IV1");
            EXPECT_EQ(elsewhere.count, 0);
            EXPECT_TRUE(elsewhere.boxes.contains("In use elsewhere (open for change), not locked: ARB IV1.|"))
                << elsewhere.boxes.toStdString();
            EXPECT_FALSE(elsewhere.boxes.contains("Debit and credit not equal")) << elsewhere.boxes.toStdString();
            EXPECT_EQ(rt::clip(header(tranNo).POSTED.str()), "N");
            EXPECT_TRUE(w.press("Cancel"));
        },
        tranNo);
    EXPECT_EQ(lockElsewhere("IV1").count, 1);
    EXPECT_TRUE(storedImbalance(ctx, tranNo).isZero());
}

// A form opened on a list read before another workstation locked the invoice refuses it; a lock
// that gets past the form's hold (the server away meanwhile) keeps its lines from being changed,
// and Cancel leaves the invoice locked.
TEST_F(Invoices, TheLinesOfAnInvoiceLockedElsewhereAreNotChanged)
{
    const std::int64_t tranNo = storedInvoice("IV1");
    holdDocument(tranNo);
    ASSERT_EQ(lockElsewhere("IV1").count, 1);
    window.GLOBALREQUEST() = ui::ChangeRecord;
    UpdateArInvoice(window, "ARB");
    EXPECT_EQ(boxes.texts(), QStringList { "Transaction locked. No changes is allowed. | " });
    EXPECT_EQ(windows.pending(), 0);
    EXPECT_TRUE(windows.opened().isEmpty());

    sql(QStringLiteral("UPDATE letrans SET POSTED = 'N' WHERE TRAN_NO = %1").arg(tranNo));
    boxes.clear();
    const QStringList before = invoiceRows(tranNo);
    openForm(
        "ARB", ui::ChangeRecord,
        [&](ui::WindowManager &w) {
            sql(QStringLiteral("UPDATE letrans SET POSTED = 'Y' WHERE TRAN_NO = %1").arg(tranNo));
            windows.on("UpdateInvoiceItem", [&](ui::WindowManager &line) {
                EXPECT_TRUE(line.setFieldText("QNTY", "8"));
                EXPECT_TRUE(line.press("OK"));
                EXPECT_TRUE(line.isOpen());
                EXPECT_EQ(boxes.texts(), QStringList { "Transaction locked. No changes is allowed. | " });
                EXPECT_TRUE(line.press("Cancel"));
            });
            EXPECT_TRUE(w.press("LineChange"));
            boxes.answer(rt::Button::Yes);
            EXPECT_TRUE(w.press("LineDelete"));
            EXPECT_TRUE(w.press("Cancel"));
        },
        tranNo);
    sql(QStringLiteral("UPDATE letrans SET POSTED = 'N' WHERE TRAN_NO = %1").arg(tranNo));
    EXPECT_EQ(invoiceRows(tranNo), before);
}

TEST_F(Invoices, DuplicatesOfAPostedDocumentAndIntoATakenNumber)
{
    const std::int64_t source = savedDocument("ACN", "CN1", { "30" });
    setHeader(source, [](kmdata::LETRANS_Record &let) {
        let.POSTED = "Y";
        let.CLR = 1;
        let.LASTDT = 5;
    });
    holdDocument(source);
    windows.on("DuplicateInvoice", [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "Duplicate Credit Note");
        EXPECT_EQ(w.fieldText("FROM_NO"), "CN1");
        EXPECT_TRUE(w.setFieldText("NEW_NO", "CN2"));
        EXPECT_TRUE(w.press("OK"));
    });
    DuplicateInvoice(window);
    EXPECT_EQ(boxes.texts(), QStringList { "Duplication done.| Press OK button to continue." });
    abc::FileManager &headers = kmdata::Access_A_LETRANS(ctx);
    auto &copy = kmdata::A_LETRANS_RECORD(ctx);
    headers.clearBuffer();
    copy.SRC_MODULE = "ACN";
    copy.DOC_NO = "CN2";
    ASSERT_TRUE(headers.fetch("SRC_MODULE_KEY").ok());
    EXPECT_EQ(rt::clip(copy.POSTED.str()), "N");
    EXPECT_EQ(copy.CLR, 0);
    EXPECT_EQ(copy.LASTDT, 0);
    EXPECT_NE(copy.OID.str(), header(source).OID.str());
    EXPECT_EQ(itemNumbers(copy.TRAN_NO), itemNumbers(source));
    EXPECT_TRUE(storedImbalance(ctx, copy.TRAN_NO).isZero());

    // Into a number the code already uses: refused, nothing written.
    const std::int64_t before = rows(kmdata::Access_LETRANS(ctx));
    const InvoiceCopyOutcome r = duplicateInvoices(ctx, "ACN", "CN1", "CN2");
    EXPECT_EQ(r.copied, 0);
    EXPECT_EQ(r.refusals, QStringList { "Invoice/CN/DN/CS number already exist: CN2" });
    EXPECT_EQ(rows(kmdata::Access_LETRANS(ctx)), before);
    // Another code's number is free.
    EXPECT_EQ(duplicateInvoices(ctx, "ACN", "CN1", "IV1").copied, 1);
    EXPECT_EQ(duplicateInvoices(ctx, "ACN", "NONE", "X9").copied, 0);
}

// Each print button hands the current document to its report of the second reports library.
TEST_F(Invoices, ThePrintMenuHandsItsChoiceToTheReports)
{
    QStringList calls;
    registerLibraryDispatcher("kmrptb", [&](const QString &number, const QString &code, std::int16_t command) {
        calls << rt::clip(number) + u'/' + rt::clip(code) + u'/' + QString::number(command);
    });
    holdDocument(document("ARB", "IV5"));
    windows.on("ARPrintMenu", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "Print Reports");
        for (const char *button : { "Invoice", "CreditNote", "Receipt", "ShippingLabel", "Close" })
            EXPECT_TRUE(w.press(button)) << button;
    });
    ARPrintMenu(window);
    registerLibraryDispatcher("kmrptb", {});
    EXPECT_EQ(calls, QStringList({ "IV5/ARB/10", "IV5/ARB/10", "IV5/ARB/11", "IV5/ARB/15" }));
}

TEST_F(Invoices, ABlankAccountOrNumberIsRefusedAtTheSave)
{
    const std::int64_t tranNo = savedDocument("ARB", "IV1", { "30" });
    InvoiceSave save;
    save.header = header(tranNo);
    save.header.ACC_CODE = "";
    save.header.FREIGHT = dec("5");
    EXPECT_EQ(saveInvoice(ctx, save).message, "A value for Account code: is required.");
    save.header.ACC_CODE = "C1";
    save.header.DOC_NO = "";
    EXPECT_EQ(saveInvoice(ctx, save).message, "A value for Invoice No: is required.");
    EXPECT_EQ(itemNumbers(tranNo), (std::vector<int> { 1, 11 }));
    openForm(
        "ARB", ui::ChangeRecord,
        [&](ui::WindowManager &w) {
            EXPECT_TRUE(w.setFieldText("ACC_CODE", ""));
            EXPECT_TRUE(w.press("OK"));
            EXPECT_TRUE(w.isOpen());
            EXPECT_EQ(boxes.texts(), QStringList { "A value for Account code: is required." });
            EXPECT_TRUE(w.press("Cancel"));
        },
        tranNo);
}

// Keys on a new invoice as a user presses them: Esc says to use Cancel and puts the focus there,
// the box takes the first Enter and the next presses the focused Cancel; Enter in an entry presses
// OK, unless the entry answered it itself by opening its look-up.
TEST_F(Invoices, EscEnterEnterCancelsANewInvoiceAndEnterInAnEntryPressesOkUnlessItsLookupAnswered)
{
    const auto enter = [](QWidget *at) { QTest::keyClick(at, Qt::Key_Return); };
    openForm("ARB", ui::InsertRecord, [&](ui::WindowManager &w) {
        ASSERT_TRUE(w.setFieldText("ACC_CODE", "C1"));
        QTest::keyClick(w.control("ACC_CODE"), Qt::Key_Escape);
        EXPECT_EQ(boxes.texts(), QStringList { "Use Cancel button to cancel operation." });
        ASSERT_EQ(w.window()->focusWidget(), w.control("Cancel"));
        enter(w.window()->focusWidget());
        EXPECT_FALSE(w.isOpen());
    });
    EXPECT_EQ(rows(kmdata::Access_LETRANS(ctx)), 0);

    // An account that is not on file: Enter opens its look-up and the pick stays in the form.
    openForm("ARB", ui::InsertRecord, [&](ui::WindowManager &w) {
        windows.on("Valid_Company", [](ui::WindowManager &pick) {
            ASSERT_GE(highlightRow(lookup(pick), 0, "C1"), 0);
            EXPECT_TRUE(pick.press("Select"));
        });
        auto *account = qobject_cast<QLineEdit *>(w.control("ACC_CODE"));
        account->setFocus();
        account->setText("NOPE");
        enter(account);
        EXPECT_TRUE(w.isOpen());
        EXPECT_EQ(w.fieldText("ACC_CODE"), "C1");
        // A known one: Enter goes on to OK, which saves.
        enter(account);
        EXPECT_FALSE(w.isOpen());
    });
    EXPECT_EQ(windows.opened().count("Valid_Company"), 1);
    EXPECT_EQ(rows(kmdata::Access_LETRANS(ctx)), 1);
}

// The lock flag belongs to the posting: a form's copy of it, read while the document was posted and
// saved after an unpost, does not post it again without its balances.
// The header's lookups fill it: a credit term's code and days, a department's code.
TEST_F(Invoices, TheTermsAndDepartmentLookupsFillTheHeader)
{
    abc::FileManager &terms = kmdata::Access_ACCTRL(ctx);
    auto &act = kmdata::ACCTRL_RECORD(ctx);
    terms.clearBuffer();
    act.TYPE1 = "SCR";
    act.CODESTR = "NET45";
    act.DESC1 = "Net 45 days";
    act.SYSTEM1 = 45;
    act.OID = "SCR-NET45";
    ASSERT_TRUE(terms.insert().ok());
    abc::FileManager &groups = kmdata::Access_GROUP(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(groups).ok());
    groups.PRIMEFIELDS();
    kmdata::GROUP_RECORD(ctx).TYPE = "D";
    kmdata::GROUP_RECORD(ctx).GROUP = "SHOP";
    kmdata::GROUP_RECORD(ctx).DESC = "The shop";
    ASSERT_TRUE(groups.insert().ok());
    openForm("ARB", ui::InsertRecord, [&](ui::WindowManager &w) {
        windows.on("Valid_CreditTerm", [](ui::WindowManager &pick) {
            ASSERT_GE(highlightRow(lookup(pick), 0, "NET45"), 0);
            EXPECT_TRUE(pick.press("Select"));
        });
        EXPECT_TRUE(w.press("PickTERM_WORD"));
        EXPECT_EQ(w.fieldText("TERM_WORD").trimmed(), "NET45");
        EXPECT_EQ(w.fieldText("TERMS").trimmed(), "45");
        windows.on("Valid_Group", [](ui::WindowManager &pick) {
            ASSERT_GE(highlightRow(lookup(pick), 0, "SHOP"), 0);
            EXPECT_TRUE(pick.press("Select"));
        });
        EXPECT_TRUE(w.press("PickDEPT"));
        EXPECT_EQ(qobject_cast<QLineEdit *>(w.control("DEPT"))->text(), "SHOP");
        EXPECT_TRUE(w.press("Cancel"));
    });
    EXPECT_EQ(windows.pending(), 0);
}

TEST_F(Invoices, TheSaveKeepsTheStoredLockFlag)
{
    const std::int64_t tranNo = savedDocument("ARB", "IV1", { "30" });
    InvoiceSave save;
    save.header = header(tranNo);
    save.header.POSTED = "Y";
    save.debtorAccount = "1010";
    ASSERT_TRUE(saveInvoice(ctx, save).ok());
    EXPECT_EQ(rt::clip(header(tranNo).POSTED.str()), "N");
}

// A line whose product has no income category could never be locked: the save refuses it, naming
// the line as the form numbers it and its product, and writes nothing.
TEST_F(Invoices, ALineWithoutAnIncomeCategoryIsRefusedAtTheSave)
{
    const std::int64_t tranNo = document("ARB", "IV1");
    incomeLine(tranNo, 11, "30", "ARB");
    itemLine(tranNo, 12, "T9", "1", "5");
    const QString refusal = "Line 2 has no income category.|Product: T9";
    InvoiceSave save;
    save.header = header(tranNo);
    save.debtorAccount = "1010";
    EXPECT_EQ(saveInvoice(ctx, save).message, refusal);
    EXPECT_EQ(itemNumbers(tranNo), (std::vector<int> { 11, 12 }));
    openForm(
        "ARB", ui::ChangeRecord,
        [&](ui::WindowManager &w) {
            EXPECT_TRUE(w.press("OK"));
            EXPECT_TRUE(w.isOpen());
            EXPECT_EQ(boxes.texts(), QStringList { refusal });
            EXPECT_TRUE(w.press("Cancel"));
        },
        tranNo);
}

// A database no product, bank, category or posting window has opened yet: the login gives it its
// chart, so the first invoice finds its product's income category and saves.
class NewDatabase : public InvoiceInstallation
{
};

TEST_F(NewDatabase, TheLoginGivesTheChartBeforeTheFirstInvoice)
{
    product("T1", "3000");
    customer("C1");
    std::int64_t accounts = -1;
    ASSERT_TRUE(kmdata::Access_GLEDGER(ctx).records(accounts).ok());
    ASSERT_EQ(accounts, 0);
    ASSERT_EQ(loginWithoutWindow(QStringLiteral("WREN"), QStringLiteral("WREN"), QStringLiteral("00000001")), 0);
    EXPECT_EQ(boxes.count(), 0) << boxes.texts().join(u'/').toStdString();
    std::int64_t tranNo = 0;
    windows.on("UpdateArInvoice", [&](ui::WindowManager &w) {
        EXPECT_TRUE(w.setFieldText("ACC_CODE", "C1"));
        windows.on("UpdateInvoiceItem", [](ui::WindowManager &line) {
            EXPECT_TRUE(line.setFieldText("PROD_CODE", "T1"));
            EXPECT_EQ(line.fieldText("GLED_CODE"), "3000");
            EXPECT_TRUE(line.press("CalculateAmount"));
            EXPECT_TRUE(line.press("OK"));
            EXPECT_FALSE(line.isOpen());
        });
        EXPECT_TRUE(w.press("LineInsert"));
        tranNo = kmdata::LETRANS_RECORD(kmsys::records(window)).TRAN_NO;
        EXPECT_TRUE(w.press("OK"));
        EXPECT_FALSE(w.isOpen()) << boxes.texts().join(u'/').toStdString();
    });
    window.GLOBALREQUEST() = ui::InsertRecord;
    UpdateArInvoice(window, QStringLiteral("ARB"));
    EXPECT_EQ(windows.pending(), 0);
    EXPECT_EQ(boxes.count(), 0) << boxes.texts().join(u'/').toStdString();
    const auto item = line(tranNo, 11);
    ASSERT_TRUE(item);
    EXPECT_EQ(rt::clip(item->GLED_CODE.str()), "3000");
    // A second login finds the chart whole and adds nothing.
    ASSERT_TRUE(kmdata::Access_GLEDGER(ctx).records(accounts).ok());
    ASSERT_EQ(loginWithoutWindow(QStringLiteral("WREN"), QStringLiteral("WREN"), QStringLiteral("00000001")), 0);
    std::int64_t again = -1;
    ASSERT_TRUE(kmdata::Access_GLEDGER(ctx).records(again).ok());
    EXPECT_EQ(again, accounts);
}

QDialog *topWindow(const QString &title)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible() && d->windowTitle() == title)
            return d;
    for (QWidget *w : QApplication::allWidgets())
        if (auto *d = qobject_cast<QDialog *>(w); d && d->windowTitle() == title)
            return d;
    return nullptr;
}

QString shownNumber(QDialog *view)
{
    auto *edit = view ? view->findChild<QLineEdit *>("DOC_NO") : nullptr;
    return edit ? edit->text().trimmed() : QStringLiteral("<none>");
}

// Each list checks the rights of its own code; each view follows the list that started it.
TEST_F(Invoices, RightsPerCodeAndTwoListsWithTheirViews)
{
    savedDocument("ARB", "IV1", { "10" });
    savedDocument("ARB", "IV2", { "20" });
    savedDocument("ACN", "CN1", { "30" });
    savedDocument("ACN", "CN2", { "40" });
    ui::WindowContext invoicesContext;
    ui::WindowContext notesContext;
    auto invoices = makeBrowseArInvoice(invoicesContext, "ARB");
    auto notes = makeBrowseArInvoice(notesContext, "ACN");
    ASSERT_TRUE(invoices->open());
    ASSERT_TRUE(notes->open());
    EXPECT_EQ(invoices->title(), "Customer Invoices");
    EXPECT_EQ(notes->title(), "Customer Credit Notes");

    // Without a right the button shows the no-access box; the invoice's right is not the note's.
    EXPECT_TRUE(notes->press("View"));
    EXPECT_EQ(boxes.count(), 1);
    grant(clerkOid, 3113, "Yes", "Invoices - View");
    EXPECT_TRUE(notes->press("View"));
    EXPECT_EQ(boxes.count(), 2);
    EXPECT_TRUE(invoices->press("View"));
    EXPECT_EQ(boxes.count(), 2);
    grant(clerkOid, 3233, "Yes", "Credit notes - View");
    EXPECT_TRUE(notes->press("View"));
    QApplication::processEvents();
    QDialog *invoiceView = topWindow("Active View - Customer Invoice");
    QDialog *noteView = topWindow("Customer Credit Note");
    ASSERT_NE(invoiceView, nullptr);
    ASSERT_NE(noteView, nullptr);
    EXPECT_EQ(shownNumber(invoiceView), "IV1");
    EXPECT_EQ(shownNumber(noteView), "CN1");

    // Moving the invoice list moves its view only.
    auto *table = invoices->window()->findChild<QTableView *>();
    ASSERT_NE(table, nullptr);
    table->setCurrentIndex(table->model()->index(1, 0));
    QApplication::processEvents();
    EXPECT_EQ(shownNumber(invoiceView), "IV2");
    EXPECT_EQ(shownNumber(noteView), "CN1");
    auto *noteTable = notes->window()->findChild<QTableView *>();
    noteTable->setCurrentIndex(noteTable->model()->index(1, 0));
    QApplication::processEvents();
    EXPECT_EQ(shownNumber(noteView), "CN2");
    EXPECT_EQ(shownNumber(invoiceView), "IV2");

    // The view steps through its own code and stops at its ends; the frame's status bar names each
    // document read on the way and is blank again after.
    QStringList status;
    setFrameStatusWriter([&status](const QString &text) { status << text; });
    auto *previous = invoiceView->findChild<QPushButton *>("Previous");
    ASSERT_NE(previous, nullptr);
    previous->click();
    EXPECT_EQ(shownNumber(invoiceView), "IV1");
    EXPECT_EQ(status, QStringList({ "Read ARB IV1", "" })) << status.join(u'/').toStdString();
    previous->click();
    EXPECT_EQ(shownNumber(invoiceView), "IV1");
    EXPECT_EQ(boxes.texts().last(), "Top of record.");
    EXPECT_EQ(status, QStringList({ "Read ARB IV1", "", "Read ACN CN2", "" })) << status.join(u'/').toStdString();
    setFrameStatusWriter({});
    invoiceView->findChild<QPushButton *>("Next")->click();
    invoiceView->findChild<QPushButton *>("Next")->click();
    EXPECT_EQ(shownNumber(invoiceView), "IV2");
    EXPECT_EQ(boxes.texts().last(), "End of record.");

    // A closed view gets nothing more; the list goes on without it.
    invoiceView->findChild<QPushButton *>("Close")->click();
    QApplication::processEvents();
    table->setCurrentIndex(table->model()->index(0, 0));
    QApplication::processEvents();
    EXPECT_EQ(shownNumber(noteView), "CN2");
    noteView->findChild<QPushButton *>("Close")->click();
    QApplication::processEvents();
    invoices->close();
    notes->close();
}

// A screen of the list shows each document's total line and account name as the document has them,
// read for the whole screen at once: the statements do not grow with its rows.
TEST_F(Invoices, TheListReadsItsScreensTotalLinesAndAccountsAtOnce)
{
    customer("C2");
    struct Case {
        const char *account;
        const char *amount; // the total line's; none without one
        const char *foreign;
        const char *department;
        const char *shownAmount;
        const char *shownName;
    };
    const Case cases[] = {
        { "C1", "100", "0", "SALES-EAST", "100.00", "Customer C1" }, // the amount where there is no foreign one
        { "c2", "100", "80", "HQ", "80.00", "Customer C2" }, // the foreign amount; the account found without case
        { "", "5", "0", "", "5.00", "" }, // no account
        { "GONE", "7", "0", "", "7.00", "" }, // an account not on file
        { "C1", nullptr, nullptr, "", "0.00", "Customer C1" }, // no total line
    };
    abc::FileManager &lines = kmdata::Access_LETXSUB(ctx);
    auto &les = kmdata::LETXSUB_RECORD(ctx);
    const int rows = 15;
    for (int i = 0; i < rows; ++i) {
        const Case &c = cases[i % 5];
        const std::int64_t tranNo = document("ARB", QStringLiteral("IV%1").arg(i, 2, 10, QLatin1Char('0')).toLatin1().constData(),
            c.account);
        if (!c.amount)
            continue;
        lines.clearBuffer();
        les.TRAN_NO = std::int32_t(tranNo);
        les.ITEMNO = 1;
        les.AMOUNT = dec(c.amount);
        les.FOREIGNAMOUNT = dec(c.foreign);
        les.DESC = QStringLiteral("Total %1").arg(i);
        les.DEPT = QString::fromLatin1(c.department);
        ASSERT_TRUE(lines.insert().ok());
    }
    ui::WindowContext listContext;
    abc::Context &db = kmsys::records(listContext);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(kmdata::Access_LETXSUB(db)).ok());
    StatementCount reads(kmdata::Access_LETXSUB(db).table()->connection(), { "\"letxsub\"", "\"company\"" });
    auto list = makeBrowseArInvoice(listContext, "ARB");
    ASSERT_TRUE(list->open());
    reads.stop();
    auto *table = list->window()->findChild<QTableView *>();
    ASSERT_NE(table, nullptr);
    const QAbstractItemModel *model = table->model();
    ASSERT_EQ(model->rowCount(), rows);
    const auto text = [&](int row, int column) { return model->index(row, column).data().toString(); };
    for (int i = 0; i < rows; ++i) {
        SCOPED_TRACE(i);
        const Case &c = cases[i % 5];
        EXPECT_EQ(text(i, 0), QStringLiteral("IV%1").arg(i, 2, 10, QLatin1Char('0')));
        EXPECT_EQ(text(i, 2), QString::fromLatin1(c.shownAmount));
        EXPECT_EQ(text(i, 6), QString::fromLatin1(c.shownName));
        EXPECT_EQ(text(i, 14), c.amount ? QStringLiteral("Total %1").arg(i) : QString());
        EXPECT_EQ(text(i, 15), QString::fromLatin1(c.department).left(5));
    }
    EXPECT_LE(reads.of(0), 2) << "total lines";
    EXPECT_LE(reads.of(1), 2) << "accounts";
    list->close();
}

// The lock tab: the code's documents neither locked nor purged, by date then number (letter case
// aside), equal ones in the order written; only "Y" locks, and the code is the list's own exactly.
TEST_F(Invoices, TheNotLockTabShowsTheCodesOpenDocumentsByDateAndNumber)
{
    writeFlagged({
        { "ARB", "IV05", 1, "N", 0 },
        { "ARB", "iv04", 1, "", 0 },
        { "ARB", "IV03", 2, "y", 0 },
        { "ARB", "IV02", 1, "Y", 0 }, // locked
        { "ARB", "IV01", 0, "N", 1 }, // purged
        { "ACN", "IV00", 1, "N", 0 }, // another code
        { "arb", "IV08", 1, "N", 0 }, // the code in another case
        { "ARB", "iv07", 1, "N", 0 },
        { "ARB", "IV07", 1, "N", 0 },
        { "ARB", "IV06", -1, "N", 0 },
    });
    EXPECT_EQ(notLockTab(), (QStringList { "IV06", "iv04", "IV05", "iv07", "IV07", "IV03" }));
}

// An installation from before the lock tab had a key of its own: the list opens on it, the table
// gets the key, and the tab shows its documents.
TEST_F(Invoices, AnInstallationWithoutTheLockTabsKeyGetsItWhenTheListOpens)
{
    writeFlagged({ { "ARB", "IV02", 0, "Y", 0 }, { "ARB", "IV01", 0, "N", 0 } });
    store::Table *t = kmdata::Access_LETRANS(ctx).table();
    ASSERT_NE(t, nullptr);
    const std::string index = "\"" + QString::fromStdString(t->quotedName()).remove(QLatin1Char('"')).toStdString()
        + "__unposted_key\"";
    ASSERT_TRUE(t->connection()->exec("DROP INDEX " + index).ok());
    const auto opens = [] {
        ui::WindowContext other;
        return kmdata::Access_LETRANS(kmsys::records(other)).openFile().code;
    };
    ASSERT_EQ(opens(), store::KeysMustBeRebuilt);
    EXPECT_EQ(notLockTab(), QStringList { "IV01" });
    EXPECT_EQ(opens(), 0);
}

} // namespace
