// Two workstations of one office, each the main program logged in through its login window and
// working through its windows: what one adds the other lists on its next opening, a contact one
// holds or has changed meanwhile is not overwritten by the other, and one broadcast at a time runs
// in the office.
#include "tests/office/lostholds.h"

#include "smtpserver.h"

#include "data/dictionary/tables/gledger.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/order.h"
#include "data/dictionary/tables/puitem.h"
#include "data/dictionary/tables/pur_sub.h"
#include "data/dictionary/tables/purord.h"
#include "data/dictionary/tables/squoitem.h"
#include "data/dictionary/tables/squote.h"
#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/ori_sub.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stcisub.h"
#include "data/dictionary/tables/stcitem.h"
#include "tests/support/documentforms.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "platform/rt/date.h"
#include "trade/bank/bankaccounts.h"
#include "trade/bank/bankbook.h"
#include "trade/ledger/receiptallocation.h"
#include "trade/ledger/receipts.h"
#include "trade/objects/documentuse.h"
#include "trade/objects/ledgersteps.h"
#include "trade/objects/posting.h"
#include "trade/objects/stockdocuments.h"
#include "trade/purchases/purchaseorders.h"
#include "trade/sales/quotes.h"
#include "trade/sales/salesorders.h"
#include "trade/stock/stockcodes.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <string_view>

namespace
{

using testsupport::SmtpServer;

// One scenario whose parts build on each other, so their order matters: the contact A adds is the
// one held, changed and refused later, and the planted list and message feed the broadcasts at the
// end. Both stations stay logged in throughout, so B has to notice A's work while its own session
// is already running.
TEST_F(OfficeTest, TwoWorkstationsShareContactsQuotationsHoldsAndTheBroadcast)
{
    SmtpServer sink({ SmtpServer::Mode::Plain, {}, {} });
    ASSERT_TRUE(sink.error().isEmpty()) << sink.error().toStdString();
    useExampleDatabase();
    addAccount("C1");
    addProduct("P1", "12.50");
    // Two members, so a broadcast that runs to its end adds two messages to the sink: the count
    // goes from 0 to 2 with A's broadcast, stays at 2 while B is refused, and reaches 4 with B's.
    addMailingList("Customers", { { "Bo Reed", "bo@list.test" }, { "Cy Hale", "cy@list.test" } });
    addMessage("News", "sales@office.test");

    Station a(*this, QStringLiteral("station1"));
    // On SQLite the third argument gives B a runtime folder apart from A's, so nothing the two
    // agree on below can come through a shared XDG_RUNTIME_DIR. On the server it changes nothing.
    Station b(*this, QStringLiteral("station2"), true);
    ASSERT_TRUE(a.ready()) << a.failure().toStdString();
    ASSERT_TRUE(b.ready()) << b.failure().toStdString();

    // What A adds through its forms B's lists show when they next open.
    const QStringList before = b.step("contacts");
    // Proves the name is not listed beforehand, so that finding it after A's form can only come
    // from A. A search anywhere in the answer is the stricter test here, as it also catches the
    // name inside a longer entry.
    EXPECT_FALSE(before.value(0).contains(QStringLiteral("Ann Lee")));
    const QStringList added = a.step("addcontact\tAnn Lee\tann@office.test");
    ASSERT_TRUE(added.value(0).startsWith(QStringLiteral("id: "))) << added.join(u'\n').toStdString();
    const QStringList listed = b.step("contacts");
    // The first six characters are the answer's label and the entries after it are separated by
    // bars. Splitting compares whole entries, so a longer name that merely contains Ann Lee would
    // not pass.
    EXPECT_TRUE(listed.value(0).mid(6).split(u'|').contains(QStringLiteral("Ann Lee"))) << listed.join(u'\n').toStdString();

    const QStringList quoted = a.step("addquote\tC1\tP1\t2");
    ASSERT_TRUE(quoted.value(0).startsWith(QStringLiteral("no: "))) << quoted.join(u'\n').toStdString();
    // Drops the four characters of the label checked above. The number is what B's list must
    // contain, so an empty one stops the test before it can match an empty entry.
    const QString quoteNo = quoted.value(0).mid(4);
    ASSERT_FALSE(quoteNo.isEmpty());
    EXPECT_EQ(quoted.size(), 1) << "no box: " << quoted.join(u'\n').toStdString();
    EXPECT_TRUE(b.step("list\tquote").value(0).mid(6).split(u'|').contains(quoteNo)) << quoteNo.toStdString();

    // A holds the contact: B's form is told it is in use and keeps B's change until A lets go.
    ASSERT_EQ(a.step("hold\tAnn Lee"), QStringList { QStringLiteral("held") });
    // The hold does not keep B's form from opening, even for change. It shows only at B's OK,
    // which is why the refusal is looked for there and not here.
    EXPECT_EQ(b.step("edit\tAnn Lee"), QStringList { QStringLiteral("title: Changing a Contact Record") });
    EXPECT_TRUE(b.step("set\tLAST_NAME\tLee").isEmpty());
    const QStringList refused = b.step("ok");
    // Stops here unless there is exactly one line, since the checks below index the first line
    // directly and a second box would otherwise go unnoticed.
    ASSERT_EQ(refused.size(), 1) << refused.join(u'\n').toStdString();
    EXPECT_TRUE(refused[0].startsWith(QStringLiteral("box: ")));
    EXPECT_TRUE(refused[0].endsWith(QStringLiteral("Error: Record Is Already Held")))
        << refused[0].toStdString();
    // The refusal must leave the typed name in the form. The same OK is given again after A's
    // release without typing anything again, so its save would otherwise store the old name.
    EXPECT_EQ(b.step("field\tLAST_NAME"), QStringList { QStringLiteral("field: Lee") });
    EXPECT_TRUE(a.step("release").isEmpty());
    EXPECT_EQ(b.step("ok"), QStringList { QStringLiteral("saved") });

    // A's form open on the contact while B changes it: A's save is refused and A's form shows B's.
    EXPECT_EQ(a.step("edit\tAnn Lee"), QStringList { QStringLiteral("title: Changing a Contact Record") });
    // A's form has read the contact by now and B opens, changes and saves it afterwards. This
    // order makes A's copy out of date; were A to open its form after B's save, there would be
    // nothing to refuse.
    EXPECT_EQ(b.step("edit\tAnn Lee").size(), 1);
    EXPECT_TRUE(b.step("set\tJOB_TITLE\tBuyer").isEmpty());
    EXPECT_EQ(b.step("ok"), QStringList { QStringLiteral("saved") });
    EXPECT_TRUE(a.step("set\tJOB_TITLE\tClerk").isEmpty());
    const QStringList changed = a.step("ok");
    ASSERT_EQ(changed.size(), 1) << changed.join(u'\n').toStdString();
    EXPECT_TRUE(changed[0].contains(QStringLiteral("was changed by another user since it was read")))
        << changed[0].toStdString();
    // Unlike the refusal for a held record, which keeps what was typed, this one replaces it: A
    // typed Clerk, and the field now reads Buyer, as B stored it.
    EXPECT_EQ(a.step("field\tJOB_TITLE"), QStringList { QStringLiteral("field: Buyer") });
    EXPECT_EQ(a.step("cancel"), QStringList { QStringLiteral("closed") });

    // One broadcast in the office at a time: B's is refused while A's window is open.
    const QString port = QString::number(sink.port());
    // Both stations get the sink's port before either broadcasts, so the refusal of B further down
    // comes from A's open window and not from a missing mail account.
    EXPECT_TRUE(a.step("account\t" + port).isEmpty());
    EXPECT_TRUE(b.step("account\t" + port).isEmpty());
    EXPECT_EQ(a.step("broadcast\tCustomers\tNews"),
        (QStringList { QStringLiteral("status: Broadcast mail process done."),
            QStringLiteral("box: Broadcast Email using List : Customers                     |Proceed?") }));
    // One message for each member of the list, counted before B tries, so that the same count
    // after B's refusal shows that nothing was sent.
    EXPECT_EQ(sink.count(), 2);
    EXPECT_EQ(b.step("broadcast\tCustomers\tNews"),
        (QStringList { QStringLiteral("not open"), QStringLiteral("box: ") + kmcrm::kBroadcastBusyText }));
    EXPECT_EQ(sink.count(), 2);
    // A's broadcast has finished sending, yet it still blocks B until this step closes A's window.
    // B then repeats the very step that was refused, and it goes through.
    EXPECT_TRUE(a.step("endbroadcast").isEmpty());
    const QStringList second = b.step("broadcast\tCustomers\tNews");
    EXPECT_EQ(second.value(0), QStringLiteral("status: Broadcast mail process done."))
        << second.join(u'\n').toStdString();
    EXPECT_EQ(sink.count(), 4);
    b.step("endbroadcast");

    EXPECT_EQ(a.quit(), 0);
    EXPECT_EQ(b.quit(), 0);
}

// A station killed while its stock document is open for change with a line changed: the stored
// document is exactly as before, and another station opens it, sees the stored lines and saves it.
TEST_F(OfficeTest, AStationKilledWithADocumentOpenLeavesItAsStored)
{
    useExampleDatabase();
    addAccount("V1");
    addProduct("P1", "12.50");
    abc::Context &db = *context;
    abc::FileManager &accounts = kmdata::Access_COMPANY(db);
    // A fetch looks the row up by the key fields in the record buffer and then fills that buffer,
    // so it is cleared and the key set first. The later update writes the whole fetched record
    // back with the one field changed.
    accounts.clearBuffer();
    kmdata::COMPANY_RECORD(db).ACC_CODE = "V1";
    ASSERT_TRUE(accounts.fetch("ACC_CODE_KEY").ok());
    kmdata::COMPANY_RECORD(db).CREDITOR_COM = "Y";
    ASSERT_TRUE(accounts.update().ok());
    kmtrade::addMissingStockCodes(db);
    bool manual = false;
    // The reservation leaves a header row stored and its TRAN_NO in the record, which is why the
    // fields below are filled in and written with update, not insert.
    ASSERT_TRUE(kmtrade::reserveStockDocument(db, QStringLiteral("SAI"), 0, manual).ok());
    auto &sth = kmdata::STC_HDR_RECORD(db);
    sth.ACC_CODE = "V1";
    sth.DOC_NO = "GR000001";
    abc::FileManager &headers = kmdata::Access_STC_HDR(db);
    ASSERT_TRUE(headers.update().ok());
    const rt::Decimal tranNo = sth.TRAN_NO.value();
    // Ends the reservation, so that the document counts as a stored one and not as one still being
    // typed. A true result means failure here, the opposite of the ok() checks around it.
    ASSERT_FALSE(kmtrade::endReserved(db, headers, tranNo.toLongLong()));
    abc::FileManager &items = kmdata::Access_STCITEM(db);
    auto &stc = kmdata::STCITEM_RECORD(db);
    // One line of 4 at a price of 2, so 8 extended. The quantity 4 is what both stations must show
    // later, and the 9 that A types must never reach the rows.
    items.clearBuffer();
    stc.TRAN_NO = tranNo;
    stc.NUM = 1;
    stc.NUM_PRN = 1;
    stc.PROD_CODE = "P1";
    stc.QNTY = 4;
    stc.PRICE = 2;
    stc.EXTENDED = 8;
    stc.POSTED = "N";
    ASSERT_TRUE(kmtrade::saveStockLine(db, true, QStringLiteral("first")).ok());
    // Reads the document afresh through the test's own connection on each call: the header's row
    // first, then the lines and their details. The order counts, because the last check leaves out
    // the first entry.
    const auto stored = [&] {
        const store::Value serial(tranNo.toLongLong());
        return testsupport::documentRows(headers, "TRAN_NO_KEY", serial)
            + testsupport::documentRows(items, "TRAN_NO_KEY", serial)
            + testsupport::documentRows(kmdata::Access_STCISUB(db), "TRAN_NO_KEY", serial);
    };
    const QStringList before = stored();

    Station a(*this, QStringLiteral("station1"));
    Station b(*this, QStringLiteral("station2"), true);
    ASSERT_TRUE(a.ready()) << a.failure().toStdString();
    ASSERT_TRUE(b.ready()) << b.failure().toStdString();
    const QStringList opened = a.step("document\tstock\tGR000001");
    // The title must be the whole answer. A second line would be a box raised on opening, such as
    // a refusal.
    ASSERT_EQ(opened.size(), 1) << opened.join(u'\n').toStdString();
    EXPECT_TRUE(opened[0].startsWith(QStringLiteral("title: Changing"))) << opened[0].toStdString();
    const QStringList original = a.step("lines");
    ASSERT_EQ(original.size(), 1) << original.join(u'\n').toStdString();
    EXPECT_TRUE(original[0].startsWith(QStringLiteral("lines: P1 4"))) << original[0].toStdString();
    // An empty answer means the change was taken with no box. The form's own lines are read next,
    // to prove that the 9 got there and that the unchanged rows are not due to an edit that never
    // happened.
    EXPECT_TRUE(a.step("line\t1\tQNTY\t9").isEmpty());
    const QStringList changed = a.step("lines");
    EXPECT_TRUE(changed.value(0).startsWith(QStringLiteral("lines: P1 9"))) << changed.join(u'\n').toStdString();
    // Compared once with the station alive and again after the kill. The first shows that the form
    // writes nothing before its OK, the second that the station's end leaves nothing half done.
    EXPECT_EQ(stored(), before);
    a.kill();
    EXPECT_EQ(stored(), before);

    // Opening for change right after the kill shows that the dead station's hold does not stand in
    // the way. Taking the first line with value() gives an empty string for an empty answer, so
    // the check fails without a crash.
    EXPECT_TRUE(b.step("document\tstock\tGR000001").value(0).startsWith(QStringLiteral("title: Changing")));
    EXPECT_EQ(b.step("lines"), original);
    EXPECT_EQ(b.step("ok"), QStringList { QStringLiteral("saved") });
    EXPECT_EQ(b.quit(), 0);
    // The header's row is left out of the comparison, since B's OK has saved it. The equal size
    // and equal remaining rows show that the save neither lost, doubled nor altered a line, and
    // that A's 9 is not among them.
    const QStringList after = stored();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.mid(1), before.mid(1));
}

// A sales order open for change on a station: a line deleted, then the station killed before OK,
// leaves the order, its lines and the committed quantities as stored. Another station's OK after a
// change of its lines from elsewhere since its form opened is refused in plain words and writes
// nothing; its Cancel leaves the other's change.
TEST_F(OfficeTest, AKilledOrRefusedSalesOrderLeavesItsRowsAsStored)
{
    useExampleDatabase();
    addAccount("C1");
    addProduct("P1", "12.50");
    addProduct("P2", "5");
    abc::Context &db = *context;
    abc::FileManager &accounts = kmdata::Access_COMPANY(db);
    accounts.clearBuffer();
    kmdata::COMPANY_RECORD(db).ACC_CODE = "C1";
    ASSERT_TRUE(accounts.fetch("ACC_CODE_KEY").ok());
    kmdata::COMPANY_RECORD(db).DEBTOR_COM = "Y";
    ASSERT_TRUE(accounts.update().ok());
    bool manual = false;
    ASSERT_TRUE(kmtrade::reserveSalesOrder(db, manual).ok());
    auto &ord = kmdata::ORDER_RECORD(db);
    ord.ACC_CODE = "C1";
    ord.PO_NO = "PO1";
    abc::FileManager &headers = kmdata::Access_ORDER(db);
    ASSERT_TRUE(headers.update().ok());
    const QString number = ord.SALES_NO.str().trimmed();
    const rt::Decimal tranNo = ord.TRAN_NO.value();
    ASSERT_FALSE(kmtrade::endReserved(db, headers, tranNo.toLongLong()));
    abc::FileManager &items = kmdata::Access_ORDITEM(db);
    auto &ori = kmdata::ORDITEM_RECORD(db);
    // Two lines, 4 of P1 and 2 of P2, at a price of 1 so that the extended amount equals the
    // quantity. NUM is not set here; the second line is fetched later as number 2.
    for (const auto &[product, qty] : { std::pair { "P1", 4 }, std::pair { "P2", 2 } }) {
        items.clearBuffer();
        ori.TRAN_NO = tranNo;
        ori.PROD_CODE = product;
        ori.QNTY = qty;
        ori.QNTY_CUR = qty;
        ori.PRICE = 1;
        ori.EXTENDED = qty;
        // Saved through the trade code and not by a bare insert, because the quantity an order
        // commits must be recorded on its product too. The check of the last two stored values
        // below relies on it.
        ASSERT_TRUE(kmtrade::saveSalesOrderLine(db, true, {}).ok());
    }
    abc::FileManager &products = kmdata::Access_PRODUCT(db);
    const auto stored = [&] {
        const store::Value serial(tranNo.toLongLong());
        QStringList rows = testsupport::documentRows(headers, "TRAN_NO_KEY", serial)
            + testsupport::documentRows(items, "TRAN_NO_KEY", serial)
            + testsupport::documentRows(kmdata::Access_ORI_SUB(db), "TRAN_NO_KEY", serial);
        // Adds SYSTEM8 of both products after the document's rows, so one comparison covers the
        // lines and the quantities they commit. The two values must stay last, as they are picked
        // from the end of the list.
        for (const char *code : { "P1", "P2" }) {
            products.clearBuffer();
            kmdata::PRODUCT_RECORD(db).PROD_CODE = code;
            EXPECT_TRUE(products.fetch("PROD_CODE_KEY").ok());
            rows << kmdata::PRODUCT_RECORD(db).SYSTEM8.value().toString(0);
        }
        return rows;
    };
    const QStringList before = stored();
    // Pins the starting quantities at 4 for P1 and 2 for P2. Without this, the later comparisons
    // could pass with the same wrong values before and after.
    ASSERT_EQ(before.mid(before.size() - 2), QStringList({ "4", "2" }));
    const QString open = QStringLiteral("document\torder\t") + number;

    Station a(*this, QStringLiteral("station1"));
    Station b(*this, QStringLiteral("station2"), true);
    ASSERT_TRUE(a.ready()) << a.failure().toStdString();
    ASSERT_TRUE(b.ready()) << b.failure().toStdString();
    const QStringList opened = a.step(open);
    ASSERT_EQ(opened.size(), 1) << opened.join(u'\n').toStdString();
    EXPECT_TRUE(opened[0].startsWith(QStringLiteral("title: Changing"))) << opened[0].toStdString();
    const QStringList original = a.step("lines");
    ASSERT_EQ(original.size(), 1) << original.join(u'\n').toStdString();
    EXPECT_TRUE(original[0].startsWith(QStringLiteral("lines: P1 4"))) << original[0].toStdString();
    // The delete's question is the only box.
    const QStringList deleted = a.step("deleteline\t1");
    EXPECT_EQ(deleted.size(), 1) << deleted.join(u'\n').toStdString();
    const QStringList left = a.step("lines");
    EXPECT_TRUE(left.value(0).startsWith(QStringLiteral("lines: P2 2"))) << left.join(u'\n').toStdString();
    // Lines are separated by bars, so an answer without one holds a single line: the P2 line moved
    // up and the P1 line is gone from the form.
    EXPECT_FALSE(left.value(0).contains(u'|')) << left.join(u'\n').toStdString();
    // The form has lost its P1 line, yet the stored rows still hold it and P1 still has 4
    // committed. The delete takes effect at the OK, which this station does not live to give.
    EXPECT_EQ(stored(), before);
    a.kill();
    EXPECT_EQ(stored(), before);

    EXPECT_TRUE(b.step(open).value(0).startsWith(QStringLiteral("title: Changing")));
    EXPECT_EQ(b.step("lines"), original);
    EXPECT_TRUE(b.step("line\t1\tQNTY\t9").isEmpty());
    // Another workstation's change of the second line, written while B's form is open.
    items.clearBuffer();
    ori.TRAN_NO = tranNo;
    ori.NUM = 2;
    ASSERT_TRUE(items.fetch("TRAN_NO_KEY").ok());
    ori.QNTY = 3;
    ori.QNTY_CUR = 3;
    ASSERT_TRUE(items.update().ok());
    // A new baseline, taken after the other change. From here B must leave the rows as the other
    // user made them, with 3 on the second line, and not as they were when B's form opened.
    const QStringList theirs = stored();
    EXPECT_EQ(b.step("ok"),
        QStringList { QStringLiteral("box: The sales order %1 was changed by another user since it was opened.|Your "
                                     "changes were not saved.")
                          .arg(number) });
    EXPECT_EQ(stored(), theirs);
    EXPECT_EQ(b.step("cancel"), QStringList { QStringLiteral("closed") });
    // Cancel is checked apart from the refused OK, because a form that put back the lines it had
    // read on opening would undo the other user's change at this point.
    EXPECT_EQ(stored(), theirs);

    // An order of three lines entered through its form is stored whole at its OK.
    const QStringList entered = b.step("addorder\tC1\tP2\t2\t3");
    ASSERT_EQ(entered.size(), 1) << entered.join(u'\n').toStdString();
    ASSERT_TRUE(entered[0].startsWith(QStringLiteral("no: "))) << entered[0].toStdString();
    // The new order must have a number of its own. Were it the first order's number, the step
    // below would open the wrong document.
    EXPECT_NE(entered[0].mid(4), number);
    EXPECT_TRUE(b.step(QStringLiteral("document\torder\t") + entered[0].mid(4)).value(0).startsWith(u"title: Changing"));
    // The step entered three lines of 2 at P2's price of 5, so each shows 10.00. They are read
    // back by opening the stored order again, not from the form that entered them.
    EXPECT_EQ(b.step("lines"), QStringList { QStringLiteral("lines: P2 2 10.00|P2 2 10.00|P2 2 10.00") });
    EXPECT_EQ(b.step("cancel"), QStringList { QStringLiteral("closed") });
    EXPECT_EQ(b.quit(), 0);
}

// A station killed with a quotation or a purchase order open for change, a line changed and one
// added: the stored document is exactly as before; another station opens it, sees the stored lines,
// and a lock of the quotation or the other station's OK of the order goes through.
TEST_F(OfficeTest, AStationKilledWithAQuotationOrPurchaseOrderOpenLeavesItAsStored)
{
    useExampleDatabase();
    addAccount("C1");
    addProduct("P1", "12.50");
    abc::Context &db = *context;
    abc::FileManager &accounts = kmdata::Access_COMPANY(db);
    accounts.clearBuffer();
    kmdata::COMPANY_RECORD(db).ACC_CODE = "C1";
    ASSERT_TRUE(accounts.fetch("ACC_CODE_KEY").ok());
    kmdata::COMPANY_RECORD(db).DEBTOR_COM = "Y";
    // C1 is marked as both debtor and creditor, so the one account serves the quotation as
    // customer and the purchase order as supplier.
    kmdata::COMPANY_RECORD(db).CREDITOR_COM = "Y";
    ASSERT_TRUE(accounts.update().ok());

    // What differs in reading the two kinds back: where headers and lines are kept and the key
    // each is found by. A quotation's lines are found by the header's OID through PK_SOID, a
    // purchase order's by the TRAN_NO they share with it.
    struct Kind {
        const char *name;
        abc::FileManager *headers;
        const char *headerKey;
        abc::FileManager *lines;
        const char *lineKey;
    };
    const Kind kinds[] = {
        { "quote", &kmdata::Access_SQUOTE(db), "PK_TRAN_NO", &kmdata::Access_SQUOITEM(db), "PK_SOID" },
        { "purchase", &kmdata::Access_PURORD(db), "TRAN_NO_KEY", &kmdata::Access_PUITEM(db), "TRAN_NO_KEY" },
    };
    // B lives through both kinds, while A is started inside the loop because it is killed in each
    // turn. B therefore meets both abandoned documents in one and the same session.
    Station b(*this, QStringLiteral("station2"), true);
    ASSERT_TRUE(b.ready()) << b.failure().toStdString();
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        const bool quote = kind.headers == &kmdata::Access_SQUOTE(db);
        for (abc::FileManager *f : { kind.headers, kind.lines, &kmdata::Access_PUR_SUB(db) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*f).ok());
        bool manual = false;
        QString number;
        // The header variable finds the header's row and serial finds the lines. For a quotation
        // they differ, a number and the OID as text; for a purchase order both are the TRAN_NO.
        store::Value header, serial;
        if (quote) {
            ASSERT_TRUE(kmtrade::reserveQuotation(db, QStringLiteral("SUPER"), 0, manual).ok());
            auto &q = kmdata::SQUOTE_RECORD(db);
            q.ACC_CODE = "C1";
            ASSERT_TRUE(kind.headers->update().ok());
            ASSERT_FALSE(kmtrade::endReserved(db, *kind.headers, q.TRAN_NO.value().toLongLong()));
            number = q.QUOTE_NO.str().trimmed();
            header = q.TRAN_NO.value().toLongLong();
            serial = q.OID.str().trimmed();
        } else {
            ASSERT_TRUE(kmtrade::reservePurchaseOrder(db, manual).ok());
            auto &pur = kmdata::PURORD_RECORD(db);
            pur.ACC_CODE = "C1";
            ASSERT_TRUE(kmtrade::savePurchaseOrder(db, kmdata::PUR_SUB_Record()).ok());
            number = pur.PO_NO.str().trimmed();
            header = pur.TRAN_NO.value().toLongLong();
            serial = header;
        }
        // Two equal lines, each 4 at a price of 2 and so 8.00. They are inserted directly, with
        // numbers given by hand, so the stored rows are known exactly before a station opens them.
        for (const std::int16_t num : { 1, 2 }) {
            kind.lines->PRIMEFIELDS();
            if (quote) {
                auto &item = kmdata::SQUOITEM_RECORD(db);
                item.SOID = store::asText(serial);
                item.NUM = num;
                item.NUM_PRN = num;
                item.PROD_CODE = "P1";
                item.QNTY = 4;
                item.PRICE = 2;
                item.EXTENDED = 8;
            } else {
                auto &pui = kmdata::PUITEM_RECORD(db);
                pui.TRAN_NO = static_cast<long long>(store::asInt(serial));
                pui.NUM = num;
                pui.NUM_PRN = num;
                pui.PROD_CODE = "P1";
                pui.QNTY = 4;
                pui.PRICE = 2;
                pui.EXTENDED = 8;
                pui.POSTED = "N";
            }
            // The error is kept in a variable so that a failed insert reports both its own text
            // and the driver's, which say more than a failed check alone.
            const store::Error e = kind.lines->insert();
            ASSERT_TRUE(e.ok()) << e.text().toStdString() << ' ' << e.driverText.toStdString();
        }
        const auto stored = [&] {
            QStringList rows = testsupport::documentRows(*kind.headers, kind.headerKey, header)
                + testsupport::documentRows(*kind.lines, kind.lineKey, serial);
            // The purchase order has one more row, in PUR_SUB, found by the header's number.
            // Adding it last keeps the two lines at places 1 and 2 for both kinds, where the check
            // after B's OK takes them from.
            if (!quote)
                rows += testsupport::documentRows(kmdata::Access_PUR_SUB(db), "TRAN_NO_KEY", header);
            return rows;
        };
        const QStringList before = stored();
        const QString open = QStringLiteral("document\t") + QString::fromLatin1(kind.name) + u'\t' + number;

        Station a(*this, QStringLiteral("station1"));
        ASSERT_TRUE(a.ready()) << a.failure().toStdString();
        const QStringList opened = a.step(open);
        ASSERT_EQ(opened.size(), 1) << opened.join(u'\n').toStdString();
        EXPECT_TRUE(opened[0].startsWith(QStringLiteral("title: Changing"))) << opened[0].toStdString();
        const QStringList original = a.step("lines");
        EXPECT_EQ(original, QStringList { QStringLiteral("lines: P1 4 8.00|P1 4 8.00") });
        EXPECT_TRUE(a.step("line\t1\tQNTY\t9").isEmpty());
        const QStringList added = a.step("addline\tP1\t3");
        EXPECT_TRUE(added.isEmpty()) << added.join(u'\n').toStdString();
        const QStringList changed = a.step("lines");
        // The changed line comes to 9 times 2, or 18.00, and the second stays as it was. For the
        // added line just the product and quantity are compared; its amount is left open.
        EXPECT_TRUE(changed.value(0).startsWith(QStringLiteral("lines: P1 9 18.00|P1 4 8.00|P1 3 ")))
            << changed.join(u'\n').toStdString();
        EXPECT_EQ(stored(), before);
        a.kill();
        EXPECT_EQ(stored(), before);

        EXPECT_TRUE(b.step(open).value(0).startsWith(QStringLiteral("title: Changing")));
        EXPECT_EQ(b.step("lines"), original);
        // The two kinds end differently, so that both ways on from an abandoned document are
        // tried. B closes the quotation unchanged before the test locks it, the range running from
        // the number to itself, so exactly one is counted; the purchase order is saved by B
        // instead.
        if (quote) {
            EXPECT_EQ(b.step("cancel"), QStringList { QStringLiteral("closed") });
            EXPECT_EQ(kmtrade::lockQuotations(db, QStringLiteral("QUO"), number, number, true).count, 1);
        } else {
            EXPECT_EQ(b.step("ok"), QStringList { QStringLiteral("saved") });
            // Takes the two line rows that follow the header in the earlier reading. They must be
            // unchanged after B's OK, with neither A's 9 nor its added line among them.
            EXPECT_EQ(testsupport::documentRows(*kind.lines, kind.lineKey, serial), before.mid(1, 2));
        }
    }
    EXPECT_EQ(b.quit(), 0);
}

// The books of a day's work are made through the windows where they are missing, and only then;
// an order of 20 lines entered on a station is stored whole with the quantity it commits, and the
// other station opens it with every line.
TEST_F(OfficeTest, TheExampleBooksAreMadeOnceAndAnOrderOfTwentyLinesIsStoredWhole)
{
    useExampleDatabase();
    Station a(*this, QStringLiteral("station1"));
    Station b(*this, QStringLiteral("station2"), true);
    ASSERT_TRUE(a.ready()) << a.failure().toStdString();
    ASSERT_TRUE(b.ready()) << b.failure().toStdString();
    EXPECT_EQ(a.step("example"), QStringList { QStringLiteral("example: C1 S1 P1 BANK") });
    // B gives the same answer as A, so the answer alone does not show whether anything was made
    // twice. The count of two accounts further down does that.
    EXPECT_EQ(b.step("example"), QStringList { QStringLiteral("example: C1 S1 P1 BANK") });

    abc::Context &db = *context;
    abc::FileManager &accounts = kmdata::Access_COMPANY(db);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(accounts).ok());
    QStringList roles;
    for (const char *code : { "C1", "S1" }) {
        accounts.clearBuffer();
        kmdata::COMPANY_RECORD(db).ACC_CODE = code;
        ASSERT_TRUE(accounts.fetch("ACC_CODE_KEY").ok()) << code;
        // Joins the debtor and creditor marks into two letters, so C1 must give YN, a customer
        // only, and S1 must give NY, a supplier only.
        roles << rt::clip(kmdata::COMPANY_RECORD(db).DEBTOR_COM.str()) + rt::clip(kmdata::COMPANY_RECORD(db).CREDITOR_COM.str());
    }
    EXPECT_EQ(roles, QStringList({ "YN", "NY" }));
    std::int64_t count = 0;
    ASSERT_TRUE(accounts.records(count).ok());
    EXPECT_EQ(count, 2);
    abc::FileManager &products = kmdata::Access_PRODUCT(db);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(products).ok());
    // Fetches P1 on each call and returns a copy of its record. The call after A's order therefore
    // sees what A's process stored, not what the buffer held before.
    const auto product = [&] {
        products.clearBuffer();
        kmdata::PRODUCT_RECORD(db).PROD_CODE = "P1";
        EXPECT_TRUE(products.fetch("PROD_CODE_KEY").ok());
        return kmdata::PRODUCT_RECORD(db);
    };
    EXPECT_EQ(product().PRICE[0].value().toString(2), "12.50");
    EXPECT_EQ(product().SYSTEM7.value().toString(0), "100");
    abc::FileManager &ledger = kmdata::Access_GLEDGER(db);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(ledger).ok());
    ledger.clearBuffer();
    kmdata::GLEDGER_RECORD(db).GLED_CODE = "BANK";
    EXPECT_TRUE(ledger.fetch("GLED_CODE_KEY").ok());

    const QStringList entered = a.step("addorder\tC1\tP1\t2\t20");
    ASSERT_EQ(entered.size(), 1) << entered.join(u'\n').toStdString();
    ASSERT_TRUE(entered[0].startsWith(QStringLiteral("no: "))) << entered[0].toStdString();
    // Twenty lines of 2 each commit 40. A smaller value would mean that some lines were stored
    // without their quantity being counted.
    EXPECT_EQ(product().SYSTEM8.value().toString(0), "40");
    EXPECT_TRUE(b.step(QStringLiteral("document\torder\t") + entered[0].mid(4)).value(0).startsWith(u"title: Changing"));
    const QStringList lines = b.step("lines");
    // Bars stand between the lines, so twenty lines have nineteen of them.
    EXPECT_EQ(lines.value(0).count(u'|'), 19) << lines.join(u'\n').toStdString();
    EXPECT_EQ(b.step("cancel"), QStringList { QStringLiteral("closed") });
    EXPECT_EQ(a.quit(), 0);
    EXPECT_EQ(b.quit(), 0);
}

// A sales order of 20 lines whose station is killed inside its OK's unit is stored whole or not at
// all, with the quantity it commits. On the server the unit is stopped in turn at the product its
// lines commit, at its header and at its listing as reserved (each a row this test holds, in the
// order the unit writes them), and the station killed while it waits there; on SQLite the station
// is killed while its unit holds the database's write lock.
TEST_F(OfficeTest, AnOrderOfTwentyLinesKilledInsideItsOkIsStoredWholeOrNotAtAll)
{
    // The books are made by a station that quits before the killing starts, so no other station is
    // at work in the database while a unit is being stopped.
    useExampleDatabase();
    {
        Station maker(*this, QStringLiteral("station2"), true);
        ASSERT_TRUE(maker.ready()) << maker.failure().toStdString();
        ASSERT_EQ(maker.step("example"), QStringList { QStringLiteral("example: C1 S1 P1 BANK") });
        EXPECT_EQ(maker.quit(), 0);
    }
    abc::Context &db = *context;
    abc::FileManager &headers = kmdata::Access_ORDER(db);
    abc::FileManager &items = kmdata::Access_ORDITEM(db);
    abc::FileManager &details = kmdata::Access_ORI_SUB(db);
    abc::FileManager &products = kmdata::Access_PRODUCT(db);
    for (abc::FileManager *f : { &headers, &items, &details, &products })
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*f).ok());
    const auto committed = [&] {
        products.clearBuffer();
        kmdata::PRODUCT_RECORD(db).PROD_CODE = "P1";
        EXPECT_TRUE(products.fetch("PROD_CODE_KEY").ok());
        return kmdata::PRODUCT_RECORD(db).SYSTEM8.value().toLongLong();
    };
    const auto rowsOf = [&](std::int64_t serial) {
        const store::Value s(serial);
        return testsupport::documentRows(headers, "TRAN_NO_KEY", s) + testsupport::documentRows(items, "TRAN_NO_KEY", s)
            + testsupport::documentRows(details, "TRAN_NO_KEY", s);
    };
    const auto linesOf = [&](std::int64_t serial) {
        return testsupport::documentRows(items, "TRAN_NO_KEY", store::Value(serial)).size();
    };

    // On the server, a connection of the test's own that holds a row in the way of the unit.
    PGconn *blocker = nullptr;
    // Returns the first value of the first row, or an empty string for a statement without rows.
    // The text is copied before the result is cleared, as clearing frees it. It uses the
    // connection opened further down, so it may be called only on the server's path.
    const auto sql = [&](const std::string &statement) {
        PGresult *r = PQexec(blocker, statement.c_str());
        const ExecStatusType status = PQresultStatus(r);
        EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) << statement << ": " << PQerrorMessage(blocker);
        const std::string value = status == PGRES_TUPLES_OK && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
        PQclear(r);
        return value;
    };
    // Looks up the schema the table is in and quotes both names. The quotes are needed: order is a
    // reserved word in SQL and would not parse as a bare table name.
    const auto table = [&](const char *name) {
        const std::string schema
            = sql(std::string("SELECT schemaname FROM pg_catalog.pg_tables WHERE tablename = '") + name + "'");
        return "\"" + schema + "\".\"" + name + "\"";
    };
    if (office.server()) {
        blocker = PQconnectdb("service=kmoffice");
        ASSERT_EQ(PQstatus(blocker), CONNECTION_OK) << PQerrorMessage(blocker);
    }
    // On the server each turn stops the unit at a different row. On SQLite the moment cannot be
    // chosen, so the same attempt is made three times to raise the chance of catching the unit at
    // work.
    const std::vector<std::string> moments = office.server()
        ? std::vector<std::string> { "product", "header", "listing" }
        : std::vector<std::string> { "write lock", "write lock", "write lock" };
    int killedInside = 0;
    for (const std::string &moment : moments) {
        Station a(*this, QStringLiteral("station1"));
        ASSERT_TRUE(a.ready()) << a.failure().toStdString();
        const QStringList opened = a.step("document\torder\tnew");
        ASSERT_TRUE(opened.value(0).startsWith(QStringLiteral("title: "))) << opened.join(u'\n').toStdString();
        // Drops the seven characters of the label before the number. A new order has its number as
        // soon as the form opens, and the test uses it to find the reserved header before the OK.
        const QString number = a.step("field\tSALES_NO").value(0).mid(7).trimmed();
        ASSERT_FALSE(number.isEmpty());
        EXPECT_TRUE(a.step("set\tACC_CODE\tC1").isEmpty());
        for (int i = 0; i < 20; ++i) {
            const QStringList added = a.step("addline\tP1\t2");
            ASSERT_TRUE(added.isEmpty()) << added.join(u'\n').toStdString();
        }
        headers.clearBuffer();
        kmdata::ORDER_RECORD(db).SRC_MODULE = "ORD";
        kmdata::ORDER_RECORD(db).SALES_NO = number;
        ASSERT_TRUE(headers.fetch("SRC_MODULE_KEY").ok()) << number.toStdString();
        const std::int64_t serial = kmdata::ORDER_RECORD(db).TRAN_NO.value().toLongLong();
        // Before the OK the order is just its reserved header, with no lines and nothing committed
        // for it. This is the state that a unit not carried through must leave behind.
        const QStringList before = rowsOf(serial);
        const std::int64_t committedBefore = committed();
        ASSERT_EQ(linesOf(serial), 0u);

        if (blocker) {
            // A row lock taken with FOR UPDATE lasts as long as its transaction. Without this
            // BEGIN the lock would be gone when the SELECT ended, and the station's unit would run
            // through unhindered.
            sql("BEGIN");
            if (moment == "product")
                sql("SELECT 1 FROM " + table("product") + " WHERE \"PROD_CODE\" = 'P1' FOR UPDATE");
            else if (moment == "header")
                sql("SELECT 1 FROM " + table("order") + " WHERE \"TRAN_NO\" = " + std::to_string(serial) + " FOR UPDATE");
            else
                sql("SELECT 1 FROM " + table("km_docres") + " WHERE \"SERIAL\" = " + std::to_string(serial) + " FOR UPDATE");
            // Sent without waiting for the answer: the station cannot answer while the test holds
            // the row, so a step that waits would sit here until its time ran out.
            a.send("ok");
            // The unit waits for the row: the station is inside it, its lines written.
            QDeadlineTimer deadline(60000);
            // Asks again until some lock request on the server is left waiting. It also stops when
            // the station has begun to answer, which means the unit got past the row, or after 60
            // seconds.
            while (sql("SELECT count(*) FROM pg_catalog.pg_locks WHERE NOT granted") == "0" && !a.answered()
                && !deadline.hasExpired()) {
            }
            const bool waiting = !a.answered();
            // The kill must come before the rollback. Freeing the row first would let the waiting
            // unit go on and perhaps commit before the station ended.
            a.kill();
            sql("ROLLBACK");
            EXPECT_TRUE(waiting) << moment;
            killedInside += waiting;
            // Here the outcome is certain, not one of two: the unit was stopped before its end, so
            // the rows and the committed quantity must be those from before the OK.
            EXPECT_EQ(rowsOf(serial), before) << moment;
            EXPECT_EQ(committed(), committedBefore) << moment;
            continue;
        }
        // SQLite: the moment the station's unit holds the write lock, seen from a connection that
        // asks for it without waiting.
        sqlite3 *probe = nullptr;
        // Opened for reading and writing because it will ask for the write lock. No busy timeout
        // is set on it, so a refused request comes back at once.
        ASSERT_EQ(sqlite3_open_v2((GV_CSYSTEM.KM.DATAPATH.str() + QStringLiteral("kestrova.db")).toUtf8().constData(),
                      &probe, SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
        a.send("ok");
        bool inside = false;
        QDeadlineTimer deadline(60000);
        while (!inside && !a.answered() && !deadline.hasExpired()) {
            // BEGIN IMMEDIATE asks for the write lock straight away. Busy means that another
            // connection has it, taken as the station's unit at work; success means the unit is
            // not writing yet, and the rollback gives the lock back at once so that the station
            // can take it.
            const int rc = sqlite3_exec(probe, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            if (rc == SQLITE_BUSY)
                inside = true;
            else if (rc == SQLITE_OK)
                sqlite3_exec(probe, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        a.kill();
        sqlite3_close(probe);
        killedInside += inside;
        // The kill may fall before or after the commit, so two outcomes are allowed: all 20 lines
        // with 40 more committed, or the rows and the quantity from before. Anything between, such
        // as 20 lines with nothing committed, fails.
        const bool whole = linesOf(serial) == 20 && committed() == committedBefore + 40;
        EXPECT_TRUE(whole || (rowsOf(serial) == before && committed() == committedBefore))
            << moment << ": " << linesOf(serial) << " lines, committed " << committed();
    }
    if (blocker)
        PQfinish(blocker);
    // With no kill inside a unit the checks above would pass without having tested anything, so at
    // least one of the three must have hit.
    EXPECT_GT(killedInside, 0);
}

// A new quotation, sales order, purchase order, delivery order or invoice that one station is still
// typing is listed nowhere else; its OK shows it there. One whose station is killed is never listed,
// and the next list tidies it away.
TEST_F(OfficeTest, ANewDocumentIsListedNowhereElseUntilItsOk)
{
    useExampleDatabase();
    Station a(*this, QStringLiteral("station1"));
    Station b(*this, QStringLiteral("station2"), true);
    ASSERT_TRUE(a.ready()) << a.failure().toStdString();
    ASSERT_TRUE(b.ready()) << b.failure().toStdString();
    ASSERT_EQ(a.step("example"), QStringList { QStringLiteral("example: C1 S1 P1 BANK") });

    // The step's word for each kind, the form field that holds its number, and the account it is
    // made out to. The purchase order takes S1, the supplier of the example books; the others take
    // the customer C1.
    const struct {
        const char *kind;
        const char *numberField;
        const char *account;
    } cases[] = {
        { "quote", "QUOTE_NO", "C1" },
        { "order", "SALES_NO", "C1" },
        { "purchase", "PO_NO", "S1" },
        { "stock", "DOC_NO", "C1" },
        { "invoice", "DOC_NO", "C1" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        const QString list = QStringLiteral("list\t") + QString::fromLatin1(c.kind);
        const QStringList before = b.step(list);
        ASSERT_TRUE(before.value(0).startsWith(u"list: ")) << before.join(u'\n').toStdString();
        const QStringList opened = a.step(QStringLiteral("document\t%1\tnew").arg(QString::fromLatin1(c.kind)));
        ASSERT_EQ(opened.size(), 1) << opened.join(u'\n').toStdString();
        ASSERT_TRUE(opened[0].startsWith(u"title: ")) << opened[0].toStdString();
        EXPECT_TRUE(a.step(QStringLiteral("set\tACC_CODE\t") + QString::fromLatin1(c.account)).isEmpty());
        EXPECT_TRUE(a.step("addline\tP1\t1").isEmpty());
        const QStringList number = a.step(QStringLiteral("field\t") + QString::fromLatin1(c.numberField));
        ASSERT_EQ(number.size(), 1);
        const QString no = number[0].mid(7).trimmed();
        ASSERT_FALSE(no.isEmpty()) << number[0].toStdString();

        // Compares the whole answer with the one from before, so any extra entry fails, whatever
        // number or text it might be listed under.
        EXPECT_EQ(b.step(list), before) << "listed while typed: " << no.toStdString();
        EXPECT_EQ(a.step("ok"), QStringList { QStringLiteral("saved") });
        const QStringList after = b.step(list);
        EXPECT_TRUE(after.value(0).mid(6).split(u'|').contains(no)) << after.join(u'\n').toStdString();
    }

    // Taken after the loop, so it already holds the invoice saved there. The list after the kill
    // must match it exactly: that invoice still present and the abandoned one absent.
    const QStringList listed = b.step("list\tinvoice");
    ASSERT_TRUE(a.step("document\tinvoice\tnew").value(0).startsWith(u"title: "));
    EXPECT_TRUE(a.step("set\tACC_CODE\tC1").isEmpty());
    EXPECT_TRUE(a.step("addline\tP1\t3").isEmpty());
    const QString typed = a.step("field\tDOC_NO").value(0).mid(7).trimmed();
    ASSERT_FALSE(typed.isEmpty());
    abc::Context &db = *context;
    abc::FileManager &headers = kmdata::Access_LETRANS(db);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(headers).ok());
    // Looks the invoice up directly by its module and number, past the lists. This tells an
    // invoice that is stored but unlisted from one that is gone.
    const auto reserved = [&] {
        headers.clearBuffer();
        kmdata::LETRANS_RECORD(db).SRC_MODULE = "ARB";
        kmdata::LETRANS_RECORD(db).DOC_NO = typed;
        return headers.fetch("SRC_MODULE_KEY").ok();
    };
    EXPECT_TRUE(reserved());
    a.kill();
    // This step has two effects: its answer must leave the abandoned invoice out, and making the
    // list is what removes it. The check that the row is gone must therefore come after it.
    EXPECT_EQ(b.step("list\tinvoice"), listed);
    EXPECT_FALSE(reserved()) << "the killed station's invoice is still stored";
    EXPECT_EQ(b.quit(), 0);
}

// An invoice open for change on a station: a line changed from 4 to 9, then the station killed
// before OK, leaves the invoice's rows as stored; another station adds a line and saves it, and
// its lock goes through.
TEST_F(OfficeTest, AKilledInvoiceLeavesItsRowsAsStoredAndLocks)
{
    useExampleDatabase();
    addAccount("C1");
    addProduct("P1", "12.50");
    // The account and the product must exist first, because books() fetches C1 and P1 to give them
    // their ledger accounts. Without those the lock at the end could not be expected to go
    // through.
    books();
    Station a(*this, QStringLiteral("station1"));
    ASSERT_TRUE(a.ready()) << a.failure().toStdString();
    const QStringList quoted = a.step("addquote\tC1\tP1\t4\taccepted");
    ASSERT_EQ(quoted.size(), 1) << quoted.join(u'\n').toStdString();
    // The invoice is made from the accepted quotation through the station, so its stored rows are
    // what the program itself writes. The number is what follows the nine characters of the
    // answer's label.
    const QStringList invoiced = a.step("invoice\t" + quoted[0].mid(4));
    ASSERT_FALSE(invoiced.isEmpty());
    const QString number = invoiced[0].mid(9);
    ASSERT_FALSE(number.isEmpty()) << invoiced.join(u'\n').toStdString();
    abc::Context &db = *context;
    abc::FileManager &headers = kmdata::Access_LETRANS(db);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(headers).ok());
    headers.clearBuffer();
    kmdata::LETRANS_RECORD(db).SRC_MODULE = "ARB";
    kmdata::LETRANS_RECORD(db).DOC_NO = number;
    ASSERT_TRUE(headers.fetch("SRC_MODULE_KEY").ok());
    const std::int64_t tranNo = kmdata::LETRANS_RECORD(db).TRAN_NO;
    const store::Value serial(tranNo);
    // Reads the header's row and then the ledger lines by TRAN_NO, afresh on each call. The same
    // reading later shows that B's OK did change the rows.
    const auto stored = [&] {
        return testsupport::documentRows(headers, "TRAN_NO_KEY", serial)
            + testsupport::documentRows(kmdata::Access_LETXSUB(db), "TRAN_NO_KEY", serial);
    };
    const QStringList before = stored();

    const QString open = QStringLiteral("document\tinvoice\t") + number;
    const QStringList opened = a.step(open);
    ASSERT_EQ(opened.size(), 1) << opened.join(u'\n').toStdString();
    EXPECT_TRUE(opened[0].startsWith(QStringLiteral("title: Changing"))) << opened[0].toStdString();
    EXPECT_EQ(a.step("lines"), QStringList { QStringLiteral("lines: P1 4 50.00") });
    EXPECT_TRUE(a.step("line\t1\tQNTY\t9").isEmpty());
    // At 12.50 each, the 4 stored come to 50.00 and the 9 typed to 112.50. The form has reckoned
    // the new amount, while the rows compared next still hold the old one.
    EXPECT_EQ(a.step("lines"), QStringList { QStringLiteral("lines: P1 9 112.50") });
    EXPECT_EQ(stored(), before);
    a.kill();
    EXPECT_EQ(stored(), before);

    Station b(*this, QStringLiteral("station2"), true);
    ASSERT_TRUE(b.ready()) << b.failure().toStdString();
    EXPECT_TRUE(b.step(open).value(0).startsWith(QStringLiteral("title: Changing")));
    EXPECT_TRUE(b.step("addline\tP1\t2").isEmpty());
    EXPECT_EQ(b.step("lines"), QStringList { QStringLiteral("lines: P1 4 50.00|P1 2 25.00") });
    // B's added line is in its form, 2 at 12.50 or 25.00, but not yet stored. The opposite check
    // after the OK shows that this comparison does notice a change.
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(b.step("ok"), QStringList { QStringLiteral("saved") });
    EXPECT_NE(stored(), before);
    EXPECT_EQ(b.step("lock\tARB\t" + number),
        QStringList { QStringLiteral("box: Locking done.| Press OK button to continue.") });
    EXPECT_EQ(b.quit(), 0);
    // The invoice's ledger lines must still balance after B's added line, so the save has to bring
    // the other side of the entry up to date as well.
    EXPECT_TRUE(kmtrade::storedImbalance(db, tranNo).isZero());
    headers.clearBuffer();
    // Fetches the header again, as the lock was made in B's process and the record here still
    // holds the values read before it.
    kmdata::LETRANS_RECORD(db).TRAN_NO = std::int32_t(tranNo);
    ASSERT_TRUE(headers.fetch("TRAN_NO_KEY").ok());
    EXPECT_EQ(rt::clip(kmdata::LETRANS_RECORD(db).POSTED.str()), QStringLiteral("Y"));
}

// A receipt with an allocation added and a bank book entry with a line changed, each on a station
// killed before OK: the stored rows are those before, and another station locks the document.
TEST_F(OfficeTest, AKilledReceiptOrBankEntryLeavesItsRowsAsStored)
{
    useExampleDatabase();
    addAccount("C1");
    abc::Context &db = *context;
    ASSERT_TRUE(kmtrade::CreateDefaultGLAccounts(db).ok());
    ASSERT_TRUE(kmtrade::seedPostingAccounts(db).ok());
    ASSERT_TRUE(kmtrade::addDefaultReceivableTypes(db).ok());
    abc::FileManager &accounts = kmdata::Access_COMPANY(db);
    accounts.clearBuffer();
    kmdata::COMPANY_RECORD(db).ACC_CODE = "C1";
    ASSERT_TRUE(accounts.fetch("ACC_CODE_KEY").ok());
    kmdata::COMPANY_RECORD(db).DEBTOR_COM = "Y";
    kmdata::COMPANY_RECORD(db).DEBTOR_GLED = "1010";
    ASSERT_TRUE(accounts.update().ok());
    abc::FileManager &headers = kmdata::Access_LETRANS(db);
    abc::FileManager &items = kmdata::Access_LETXSUB(db);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(headers).ok());
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(items).ok());
    auto &let = kmdata::LETRANS_RECORD(db);
    auto &les = kmdata::LETXSUB_RECORD(db);
    // Takes the module, year and period from the header record in the buffer, so it must be called
    // while the header just added is still there. The one amount goes into AMOUNT, FOREIGNAMOUNT
    // and SYSTEM9 alike.
    const auto addLine = [&](std::int64_t tranNo, int item, const char *account, const char *side, const char *amount) {
        items.clearBuffer();
        items.PRIMEFIELDS();
        les.TRAN_NO = std::int32_t(tranNo);
        les.ITEMNO = std::int16_t(item);
        les.SRC_MODULE = let.SRC_MODULE.str();
        les.GLED_CODE = QString::fromLatin1(account);
        les.DRCR = QString::fromLatin1(side);
        les.AMOUNT = rt::Decimal::parse(QString::fromLatin1(amount)).value();
        les.FOREIGNAMOUNT = les.AMOUNT.value();
        les.SYSTEM9 = les.AMOUNT.value();
        les.TRXYEAR = let.YEAR;
        les.TRXPERIOD = let.PERIOD;
        ASSERT_TRUE(items.insert().ok());
    };
    // A new header of the code, numbered by hand.
    const auto addHeader = [&](const char *code, const char *number) {
        headers.clearBuffer();
        headers.PRIMEFIELDS();
        let.SRC_MODULE = QString::fromLatin1(code);
        let.DOC_NO = QString::fromLatin1(number);
        // A bank entry has no account of its own and gets an empty code; the other documents are
        // made out to C1. The year and period below follow from the document's date.
        let.ACC_CODE = QString::fromLatin1(std::string_view(code) == "BNK" ? "" : "C1");
        let.YEAR = std::int16_t(rt::yearOf(let.DOC_DATE));
        let.PERIOD = std::int16_t(rt::monthOf(let.DOC_DATE));
        let.POSTED = "N";
        let.EX_RATE = 1;
        let.OID = QStringLiteral("LET-") + QString::fromLatin1(number);
        // Expected and not asserted, because the asserting macros return without a value and
        // cannot stand in a lambda that returns the number.
        EXPECT_TRUE(headers.insert().ok());
        return std::int64_t(let.TRAN_NO);
    };
    // Two invoices of 100, each balanced between 1010 and 3000. IV1 is paid in part by the stored
    // receipt, and IV2 is left open for the allocation that A adds before it is killed.
    for (const char *invoice : { "IV1", "IV2" }) {
        const std::int64_t tranNo = addHeader("ARB", invoice);
        addLine(tranNo, 1, "1010", "D", "100");
        addLine(tranNo, 11, "3000", "C", "100");
    }
    const std::int64_t receipt = addHeader("ARR", "R1");
    kmtrade::ReceiptAllocation paid;
    paid.receiptTranNo = receipt;
    paid.receiptAccount = QStringLiteral("C1");
    paid.code = QStringLiteral("ARB");
    paid.documentNo = QStringLiteral("IV1");
    paid.amount = rt::Decimal(30);
    paid.year = let.YEAR;
    paid.period = let.PERIOD;
    ASSERT_TRUE(kmtrade::saveReceiptAllocation(db, paid).ok());
    kmtrade::ReceiptSave save;
    save.header = kmdata::LETRANS_RECORD(db);
    // The header passed to saveReceipt is the row read back here, after the allocation was stored,
    // and not the values left in the buffer from before.
    headers.clearBuffer();
    let.TRAN_NO = std::int32_t(receipt);
    ASSERT_TRUE(headers.fetch("TRAN_NO_KEY").ok());
    save.header = let;
    save.bank = QStringLiteral("BANK");
    save.description = QStringLiteral("Receipt");
    ASSERT_TRUE(kmtrade::saveReceipt(db, save).ok()) << kmtrade::saveReceipt(db, save).message.toStdString();
    const std::int64_t entry = addHeader("BNK", "B1");
    // Debit and credit are 30 each, so the entry balances and can be locked. A's change to 45 is
    // to one line of its form and must not reach these rows.
    addLine(entry, 1, "BANK", "D", "30");
    addLine(entry, 11, "3000", "C", "30");

    const auto stored = [&](std::int64_t tranNo) {
        const store::Value serial(tranNo);
        return testsupport::documentRows(headers, "TRAN_NO_KEY", serial)
            + testsupport::documentRows(items, "TRAN_NO_KEY", serial);
    };
    const struct {
        const char *kind, *code, *number;
        std::int64_t tranNo;
        const char *edit;
        const char *original, *edited;
    } cases[] = {
        { "receipt", "ARR", "R1", receipt, "addline\tIV2\t20", "lines: IV1 30.00", "lines: IV1 30.00|IV2 20.00" },
        { "bank", "BNK", "B1", entry, "line\t1\tSYSTEM9\t45", "lines: 3000 30.00", "lines: 3000 45.00" },
    };
    for (const auto &c : cases) {
        const QStringList before = stored(c.tranNo);
        Station a(*this, QStringLiteral("station1"));
        Station b(*this, QStringLiteral("station2"), true);
        ASSERT_TRUE(a.ready()) << a.failure().toStdString();
        ASSERT_TRUE(b.ready()) << b.failure().toStdString();
        const QStringList opened = a.step(QStringLiteral("document\t%1\t%2").arg(c.kind, c.number));
        ASSERT_EQ(opened.size(), 1) << opened.join(u'\n').toStdString();
        EXPECT_TRUE(opened[0].startsWith(QStringLiteral("title: Changing"))) << opened[0].toStdString();
        EXPECT_EQ(a.step("lines"), QStringList { c.original }) << c.kind;
        const QStringList edited = a.step(QString::fromLatin1(c.edit));
        EXPECT_TRUE(edited.isEmpty()) << edited.join(u'\n').toStdString();
        EXPECT_EQ(a.step("lines"), QStringList { c.edited }) << c.kind;
        EXPECT_EQ(stored(c.tranNo), before) << c.kind;
        a.kill();
        EXPECT_EQ(stored(c.tranNo), before) << c.kind;

        // B locks the document without opening it first. Success shows that the killed station has
        // left neither a hold nor a half-written change in the way.
        EXPECT_EQ(b.step(QStringLiteral("lock\t%1\t%2").arg(c.code, c.number)),
            QStringList { QStringLiteral("box: Locking done.| Press OK button to continue.") })
            << c.kind;
        EXPECT_EQ(b.quit(), 0);
        const QStringList after = stored(c.tranNo);
        ASSERT_EQ(after.size(), before.size()) << c.kind;
        // The lock writes to the header, where POSTED becomes Y, so the first entry is left out.
        // The rows after it must be as they were before A opened the document.
        EXPECT_EQ(after.mid(1), before.mid(1)) << c.kind;
        headers.clearBuffer();
        let.TRAN_NO = std::int32_t(c.tranNo);
        ASSERT_TRUE(headers.fetch("TRAN_NO_KEY").ok());
        EXPECT_EQ(rt::clip(let.POSTED.str()), QStringLiteral("Y")) << c.kind;
    }
}

// A station killed with a delivery order open after its Get SO Item took the lines of a sales
// order: the sales order and the delivery order are as stored, and another station takes the lines
// again and saves them with the order delivered.
TEST_F(OfficeTest, AStationKilledAfterGetSOItemLeavesTheSalesOrderAsStored)
{
    useExampleDatabase();
    addAccount("C1");
    addProduct("P1", "12.50");
    abc::Context &db = *context;
    abc::FileManager &accounts = kmdata::Access_COMPANY(db);
    accounts.clearBuffer();
    kmdata::COMPANY_RECORD(db).ACC_CODE = "C1";
    ASSERT_TRUE(accounts.fetch("ACC_CODE_KEY").ok());
    kmdata::COMPANY_RECORD(db).DEBTOR_COM = "Y";
    ASSERT_TRUE(accounts.update().ok());
    abc::FileManager &products = kmdata::Access_PRODUCT(db);
    products.clearBuffer();
    kmdata::PRODUCT_RECORD(db).PROD_CODE = "P1";
    ASSERT_TRUE(products.fetch("PROD_CODE_KEY").ok());
    kmdata::PRODUCT_RECORD(db).DEF_LOC = "MAIN";
    // Ten in stock, with a default location. With the order's 3 the product starts at 10 and 3,
    // which makes the effect of the delivery easy to read at the end.
    kmdata::PRODUCT_RECORD(db).SYSTEM7 = 10;
    ASSERT_TRUE(products.update().ok());
    kmtrade::addMissingStockCodes(db);

    bool manual = false;
    ASSERT_TRUE(kmtrade::reserveSalesOrder(db, manual).ok());
    auto &ord = kmdata::ORDER_RECORD(db);
    ord.ACC_CODE = "C1";
    ord.PO_NO = "PO1";
    ord.SYSTEM7 = 0;
    abc::FileManager &orders = kmdata::Access_ORDER(db);
    ASSERT_TRUE(orders.update().ok());
    const rt::Decimal order = ord.TRAN_NO.value();
    ASSERT_FALSE(kmtrade::endReserved(db, orders, order.toLongLong()));
    abc::FileManager &orderItems = kmdata::Access_ORDITEM(db);
    auto &ori = kmdata::ORDITEM_RECORD(db);
    orderItems.clearBuffer();
    ori.TRAN_NO = order;
    ori.PROD_CODE = "P1";
    ori.QNTY = 3;
    ori.QNTY_CUR = 3;
    ori.PRICE = 2;
    ori.EXTENDED = 6;
    // Saves the order's line so that its 3 are also counted as committed in the product's SYSTEM8.
    // The check of the starting values needs this.
    ASSERT_TRUE(kmtrade::saveSalesOrderLine(db, true, {}).ok());

    // The delivery order is stored with a header and no lines. Whatever lines a station shows in
    // it later can therefore only have come from the sales order.
    ASSERT_TRUE(kmtrade::reserveStockDocument(db, QStringLiteral("SEO"), 0, manual).ok());
    auto &sth = kmdata::STC_HDR_RECORD(db);
    sth.ACC_CODE = "C1";
    sth.DOC_NO = "DO000001";
    abc::FileManager &headers = kmdata::Access_STC_HDR(db);
    ASSERT_TRUE(headers.update().ok());
    const rt::Decimal delivery = sth.TRAN_NO.value();
    ASSERT_FALSE(kmtrade::endReserved(db, headers, delivery.toLongLong()));
    // Covers the sales order, the delivery order's lines and P1's two quantities in one list,
    // because taking lines from an order could change any of them. The quantities are last and are
    // picked from the end.
    const auto stored = [&] {
        const store::Value serial(order.toLongLong());
        const store::Value document(delivery.toLongLong());
        QStringList rows = testsupport::documentRows(orders, "TRAN_NO_KEY", serial)
            + testsupport::documentRows(orderItems, "TRAN_NO_KEY", serial)
            + testsupport::documentRows(kmdata::Access_STCITEM(db), "TRAN_NO_KEY", document);
        products.clearBuffer();
        kmdata::PRODUCT_RECORD(db).PROD_CODE = "P1";
        EXPECT_TRUE(products.fetch("PROD_CODE_KEY").ok());
        return rows << kmdata::PRODUCT_RECORD(db).SYSTEM7.value().toString(0)
                    << kmdata::PRODUCT_RECORD(db).SYSTEM8.value().toString(0);
    };
    const QStringList before = stored();
    ASSERT_EQ(before.mid(before.size() - 2), QStringList({ "10", "3" }));

    Station a(*this, QStringLiteral("station1"));
    Station b(*this, QStringLiteral("station2"), true);
    ASSERT_TRUE(a.ready()) << a.failure().toStdString();
    ASSERT_TRUE(b.ready()) << b.failure().toStdString();
    const QStringList opened = a.step("document\tstock\tDO000001");
    ASSERT_EQ(opened.size(), 1) << opened.join(u'\n').toStdString();
    EXPECT_TRUE(a.step("getso").isEmpty());
    const QStringList picked = a.step("lines");
    // The order's 3 at a price of 2 give 6.00. The answer is kept, since B must get the same line
    // when it takes it again after the kill.
    EXPECT_EQ(picked, QStringList { QStringLiteral("lines: P1 3 6.00") });
    EXPECT_EQ(stored(), before);
    a.kill();
    EXPECT_EQ(stored(), before);

    EXPECT_TRUE(b.step("document\tstock\tDO000001").value(0).startsWith(QStringLiteral("title: Changing")));
    // The delivery order is still empty for B, the label with nothing after it. A's picked line
    // existed only in A's form.
    EXPECT_EQ(b.step("lines"), QStringList { QStringLiteral("lines: ") });
    EXPECT_TRUE(b.step("getso").isEmpty());
    EXPECT_EQ(b.step("lines"), picked);
    EXPECT_EQ(b.step("ok"), QStringList { QStringLiteral("saved") });
    EXPECT_EQ(b.quit(), 0);
    const QStringList after = stored();
    // Delivering 3 takes the stock from 10 to 7 and the committed quantity from 3 to 0. Had A's
    // abandoned pick counted as well, the stock would have dropped to 4.
    EXPECT_EQ(after.mid(after.size() - 2), QStringList({ "7", "0" }));
    orderItems.clearBuffer();
    ori.TRAN_NO = order;
    ori.NUM = 1;
    ASSERT_TRUE(orderItems.fetch("TRAN_NO_KEY").ok());
    // The sales order's own line must record the 3 as delivered, so that the order and the stock
    // agree on what has gone out.
    EXPECT_EQ(ori.QNTY_DEL.value().toString(0), QStringLiteral("3"));
}

// A document's hold taken away on SQLite (its row of the holds' table gone) while A has it open, of
// every kind: B saves the document, and A's OK and Cancel leave B's rows.
TEST_F(OfficeDocuments, ADocumentsHoldTakenAwayUndoesNoOtherWorkstationsSave)
{
    if (office.server())
        GTEST_SKIP() << "the server's holds go with a restart (restart_test.cpp)";
    useExampleDatabase();
    // Removes the rows of the holds' table without a condition, so A's hold is gone whatever kind
    // of document it is on. A itself is not told, and must find out at its OK or Cancel.
    aLostHoldUndoesNothing([this] { sql("DELETE FROM km_hold"); });
}

} // namespace
