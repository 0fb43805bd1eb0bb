#pragma once

// A workstation's hold of a document it has open for change is lost (the server restarted, or on
// SQLite the hold's row went): another workstation opens the document, changes it and saves it.
// The first one's OK is then refused in plain words and its Cancel writes nothing: the stored rows
// stay the other's, for every kind of document.

#include "tests/office/officefixture.h"

#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/order.h"
#include "data/dictionary/tables/ori_sub.h"
#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/puitem.h"
#include "data/dictionary/tables/pur_sub.h"
#include "data/dictionary/tables/purord.h"
#include "data/dictionary/tables/squoitem.h"
#include "data/dictionary/tables/squote.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stcisub.h"
#include "data/dictionary/tables/stcitem.h"
#include "platform/rt/date.h"
#include "tests/support/documentforms.h"
#include "trade/purchases/purchaseorders.h"

#include <functional>
#include <tuple>
#include <utility>
#include <vector>

class OfficeDocuments : public OfficeTest
{
protected:
    // Where a kind's rows are stored: the header found by its number (and code), and the line
    // tables whose key leads with the header's serial.
    struct Stored {
        abc::FileManager *headers;
        const char *headerKey; // leads with `serialField`
        const char *numberField;
        const char *code; // the header's SRC_MODULE, or null
        const char *serialField;
        const char *lineSerialField; // the header's field the lines' keys lead with
        std::vector<std::pair<abc::FileManager *, const char *>> lines;
    };

    // The document's rows as stored now, with P1's quantities on hand and committed.
    QStringList rows(const Stored &where, const QString &number)
    {
        abc::Context &db = *context;
        QStringList out;
        abc::FileManager &h = *where.headers;
        if (!GV_CHKOPEN.OPENFILE(h).ok())
            return { QStringLiteral("(headers not open)") };
        const int numberColumn = h.columnOf(where.numberField);
        const int codeColumn = where.code ? h.columnOf("SRC_MODULE") : -1;
        bool found = false;
        h.clearBuffer();
        h.set(h.info().keyIndex(where.headerKey));
        while (!found && h.next().ok())
            found = rt::clip(store::asText(h.column(numberColumn))) == number
                && (codeColumn < 0 || rt::clip(store::asText(h.column(codeColumn))) == QLatin1String(where.code));
        if (!found)
            return { QStringLiteral("(no document ") + number + u')' };
        const store::Value serial = h.column(h.columnOf(where.serialField));
        const store::Value lineSerial = h.column(h.columnOf(where.lineSerialField));
        out += testsupport::documentRows(h, where.headerKey, serial);
        for (const auto &[lines, key] : where.lines) {
            if (!GV_CHKOPEN.OPENFILE(*lines).ok())
                return { QStringLiteral("(lines not open)") };
            out += testsupport::documentRows(*lines, key, lineSerial);
        }
        abc::FileManager &products = kmdata::Access_PRODUCT(db);
        products.clearBuffer();
        kmdata::PRODUCT_RECORD(db).PROD_CODE = "P1";
        if (products.fetch("PROD_CODE_KEY").ok())
            out << kmdata::PRODUCT_RECORD(db).SYSTEM7.value().toString(4) + u' '
                    + kmdata::PRODUCT_RECORD(db).SYSTEM8.value().toString(4);
        return out;
    }

    // A purchase order of S1 with one line of 4 of P1 at 2; its number.
    QString addPurchaseOrder()
    {
        abc::Context &db = *context;
        bool manual = false;
        EXPECT_TRUE(kmtrade::reservePurchaseOrder(db, manual).ok());
        auto &pur = kmdata::PURORD_RECORD(db);
        pur.ACC_CODE = "S1";
        EXPECT_TRUE(kmtrade::savePurchaseOrder(db, kmdata::PUR_SUB_Record()).ok());
        abc::FileManager &items = kmdata::Access_PUITEM(db);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(items).ok());
        items.PRIMEFIELDS();
        auto &pui = kmdata::PUITEM_RECORD(db);
        pui.TRAN_NO = pur.TRAN_NO.value();
        pui.NUM = 1;
        pui.NUM_PRN = 1;
        pui.PROD_CODE = "P1";
        pui.QNTY = 4;
        pui.PRICE = 2;
        pui.EXTENDED = 8;
        pui.POSTED = "N";
        EXPECT_TRUE(items.insert().ok());
        return pur.PO_NO.str().trimmed();
    }

    // A bank book entry B1: 30 into BANK from the sales account (3000).
    QString addBankEntry()
    {
        abc::Context &db = *context;
        abc::FileManager &headers = kmdata::Access_LETRANS(db);
        abc::FileManager &items = kmdata::Access_LETXSUB(db);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(headers).ok());
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(items).ok());
        auto &let = kmdata::LETRANS_RECORD(db);
        auto &les = kmdata::LETXSUB_RECORD(db);
        headers.clearBuffer();
        headers.PRIMEFIELDS();
        let.SRC_MODULE = "BNK";
        let.DOC_NO = "B1";
        let.YEAR = std::int16_t(rt::yearOf(let.DOC_DATE));
        let.PERIOD = std::int16_t(rt::monthOf(let.DOC_DATE));
        let.POSTED = "N";
        let.EX_RATE = 1;
        let.OID = QStringLiteral("LET-B1");
        EXPECT_TRUE(headers.insert().ok());
        const std::int32_t tranNo = let.TRAN_NO;
        for (const auto &[item, account, side] :
            { std::tuple { 1, "BANK", "D" }, std::tuple { 11, "3000", "C" } }) {
            items.clearBuffer();
            items.PRIMEFIELDS();
            les.TRAN_NO = tranNo;
            les.ITEMNO = std::int16_t(item);
            les.SRC_MODULE = "BNK";
            les.GLED_CODE = QString::fromLatin1(account);
            les.DRCR = QString::fromLatin1(side);
            les.AMOUNT = 30;
            les.FOREIGNAMOUNT = 30;
            les.SYSTEM9 = 30;
            les.TRXYEAR = let.YEAR;
            les.TRXPERIOD = let.PERIOD;
            EXPECT_TRUE(items.insert().ok());
        }
        return QStringLiteral("B1");
    }

    // The number of the office's first stock document (the goods received that `example` made).
    QString firstStockDocument()
    {
        abc::FileManager &headers = kmdata::Access_STC_HDR(*context);
        if (!GV_CHKOPEN.OPENFILE(headers).ok())
            return QString();
        headers.clearBuffer();
        headers.set(headers.info().keyIndex("TRAN_NO_KEY"));
        if (!headers.next().ok())
            return QString();
        return kmdata::STC_HDR_RECORD(*context).DOC_NO.str().trimmed();
    }

    // Every kind through stations A and B: A opens the document and changes a line, `loseHold`
    // takes A's hold away, B changes the document and saves it; A's OK is refused in plain words
    // and A's Cancel closes the form, and the stored rows stay B's throughout.
    void aLostHoldUndoesNothing(const std::function<void()> &loseHold)
    {
        abc::Context &db = *context;
        Station a(*this, QStringLiteral("station1"));
        Station b(*this, QStringLiteral("station2"), true);
        ASSERT_TRUE(a.ready()) << a.failure().toStdString();
        ASSERT_TRUE(b.ready()) << b.failure().toStdString();
        ASSERT_EQ(a.step("example"), QStringList { QStringLiteral("example: C1 S1 P1 BANK") });

        const auto number = [](const QStringList &answer, const char *prefix) {
            const QString p = QString::fromLatin1(prefix);
            EXPECT_FALSE(answer.isEmpty());
            return answer.value(0).startsWith(p) ? answer.value(0).mid(p.size()) : QString();
        };
        const QString quote = number(a.step("addquote\tC1\tP1\t4"), "no: ");
        const QString order = number(a.step("addorder\tC1\tP1\t4\t1"), "no: ");
        // Two invoices: the receipt pays the first (which can then no longer be changed).
        QString invoice;
        for (int i = 0; i < 2; ++i) {
            const QString accepted = number(a.step("addquote\tC1\tP1\t4\taccepted"), "no: ");
            invoice = number(a.step("invoice\t" + accepted), "invoice: ");
            ASSERT_FALSE(invoice.isEmpty());
        }
        const QString receipt = number(a.step("receipt\tC1\tBANK\t30"), "receipt: ");
        const QString stock = firstStockDocument();
        const QString purchase = addPurchaseOrder();
        const QString bank = addBankEntry();

        const auto ledger = [&](const char *code) {
            return Stored { &kmdata::Access_LETRANS(db), "TRAN_NO_KEY", "DOC_NO", code, "TRAN_NO", "TRAN_NO",
                { { &kmdata::Access_LETXSUB(db), "TRAN_NO_KEY" } } };
        };
        const struct {
            const char *kind;
            QString number;
            Stored where;
            const char *mine, *theirs; // A's change and B's: steps, one a line
            const char *what; // the document as the refusal names it
        } cases[] = {
            { "quote", quote,
                { &kmdata::Access_SQUOTE(db), "PK_TRAN_NO", "QUOTE_NO", nullptr, "TRAN_NO", "OID",
                    { { &kmdata::Access_SQUOITEM(db), "PK_SOID" } } },
                "line\t1\tQNTY\t9", "line\t1\tQNTY\t7", "quotation" },
            { "order", order,
                { &kmdata::Access_ORDER(db), "TRAN_NO_KEY", "SALES_NO", nullptr, "TRAN_NO", "TRAN_NO",
                    { { &kmdata::Access_ORDITEM(db), "TRAN_NO_KEY" }, { &kmdata::Access_ORI_SUB(db), "TRAN_NO_KEY" } } },
                "line\t1\tQNTY\t9", "line\t1\tQNTY\t7", "sales order" },
            { "purchase", purchase,
                { &kmdata::Access_PURORD(db), "TRAN_NO_KEY", "PO_NO", nullptr, "TRAN_NO", "TRAN_NO",
                    { { &kmdata::Access_PUITEM(db), "TRAN_NO_KEY" }, { &kmdata::Access_PUR_SUB(db), "TRAN_NO_KEY" } } },
                "line\t1\tQNTY\t9", "line\t1\tQNTY\t7", "purchase order" },
            { "stock", stock,
                { &kmdata::Access_STC_HDR(db), "TRAN_NO_KEY", "DOC_NO", nullptr, "TRAN_NO", "TRAN_NO",
                    { { &kmdata::Access_STCITEM(db), "TRAN_NO_KEY" }, { &kmdata::Access_STCISUB(db), "TRAN_NO_KEY" } } },
                "line\t1\tQNTY\t90", "line\t1\tQNTY\t70", "goods receive note" },
            { "invoice", invoice, ledger("ARB"), "line\t1\tQNTY\t9", "line\t1\tQNTY\t7", "invoice" },
            { "receipt", receipt, ledger("ARR"), "line\t1\tAMOUNT\t20", "line\t1\tAMOUNT\t25", "receipt" },
            { "bank", bank, ledger("BNK"), "line\t1\tSYSTEM9\t45\nset\tBANKAMT\t45", "line\t1\tSYSTEM9\t50\nset\tBANKAMT\t50",
                "bank book entry" },
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.kind);
            ASSERT_FALSE(c.number.isEmpty());
            const QString open = QStringLiteral("document\t%1\t%2").arg(QLatin1String(c.kind), c.number);
            const QStringList before = rows(c.where, c.number);
            ASSERT_GT(before.size(), 1) << before.join(u'\n').toStdString();

            const QStringList opened = a.step(open);
            ASSERT_EQ(opened.size(), 1) << opened.join(u'\n').toStdString();
            EXPECT_TRUE(opened[0].startsWith(QStringLiteral("title: Changing"))) << opened[0].toStdString();
            const auto change = [](Station &station, const char *steps) {
                for (const QString &step : QString::fromLatin1(steps).split(u'\n')) {
                    const QStringList answer = station.step(step);
                    EXPECT_TRUE(answer.isEmpty()) << step.toStdString() << ": " << answer.join(u'\n').toStdString();
                }
            };
            change(a, c.mine);
            loseHold();

            const QStringList other = b.step(open);
            ASSERT_EQ(other.size(), 1) << other.join(u'\n').toStdString();
            EXPECT_TRUE(other[0].startsWith(QStringLiteral("title: Changing"))) << other[0].toStdString();
            change(b, c.theirs);
            const QStringList bLines = b.step("lines");
            EXPECT_EQ(b.step("ok"), QStringList { QStringLiteral("saved") });
            const QStringList theirs = rows(c.where, c.number);
            EXPECT_NE(theirs, before);

            const QStringList refused = a.step("ok");
            ASSERT_EQ(refused.size(), 1) << refused.join(u'\n').toStdString();
            EXPECT_TRUE(refused[0].startsWith(QStringLiteral("box: ")));
            EXPECT_TRUE(refused[0].endsWith(
                QStringLiteral(" was changed by another user since it was opened.|Your changes were not saved.")))
                << refused[0].toStdString();
            EXPECT_TRUE(refused[0].startsWith(QStringLiteral("box: The %1 %2 ").arg(QLatin1String(c.what), c.number)))
                << refused[0].toStdString();
            EXPECT_EQ(rows(c.where, c.number), theirs);
            EXPECT_EQ(a.step("cancel"), QStringList { QStringLiteral("closed") });
            EXPECT_EQ(rows(c.where, c.number), theirs);

            // A opens it again and reads B's lines.
            EXPECT_TRUE(a.step(open).value(0).startsWith(QStringLiteral("title: Changing")));
            EXPECT_EQ(a.step("lines"), bLines);
            EXPECT_EQ(a.step("cancel"), QStringList { QStringLiteral("closed") });
        }
        EXPECT_EQ(a.quit(), 0);
        EXPECT_EQ(b.quit(), 0);
    }
};
