/*
 * Makes customer documents (invoices, credit notes, debit notes, cash sales) from stock documents
 * or from a delivered sales order, and holds the windows that start those runs. A run opens its
 * files, copies source records out of the shared record buffers, checks whether the goods were
 * billed before, builds a LedgerDocument in memory and hands it to addLedgerDocument. Work that
 * must succeed or fail with the document, such as stock links or the account's invoiced amount,
 * hangs on the document's `more` step. A problem told through `notice` leaves the run's error at
 * 0, while a failure sets error and message and stops the run. The windows gather the numbers and
 * the selection, then report what the returned InvoiceRun says.
 */
#include "trade/sales/generateinv.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_letrans.h"
#include "data/dictionary/tables/a_letrans2.h"
#include "data/dictionary/tables/a_stchdr.h"
#include "data/dictionary/tables/a_stcitem.h"
#include "data/dictionary/tables/a_orditem.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/order.h"
#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/ori_sub.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stcisub.h"
#include "data/dictionary/tables/stdolnk.h"
#include "data/dictionary/tables/sys_ano.h"
#include "data/kmdata.h"
#include "data/sysoption.h"
#include "sys/autono.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/table.h"
#include "platform/ui/browse.h"
#include "platform/ui/requests.h"
#include "platform/ui/tablerows.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "trade/ledger/ledgerlists.h"
#include "trade/objects/doclinks.h"
#include "trade/objects/documentuse.h"
#include "trade/objects/ledgersteps.h"
#include "trade/sales/quoteconv.h"
#include "trade/sales/salesorders.h"
#include "trade/stock/quantityentry.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QHash>
#include <QCoreApplication>
#include <QLabel>
#include <QButtonGroup>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QRadioButton>
#include <QTreeWidget>

#include <algorithm>
#include <limits>
#include <map>
#include <unordered_map>
#include <vector>

namespace kmtrade
{

namespace
{

// Serves both as the code written on new invoices and as the key value by which invoicedBefore()
// finds earlier ones. It is also what customerDocumentCode() gives for a choice it does not list.
const QString kInvoiceCode = QStringLiteral("ARB");
// How many documents a run makes from the products it has read before it reads them again.
constexpr std::size_t kProductSlice = 200;

// Clips both texts and ignores case, so padding or letter case does not make two codes differ. The
// key walks below use it as their stop test, and the combine run uses it to match document numbers
// and accounts.
bool sameText(const QString &a, const QString &b)
{
    return rt::clip(a).compare(rt::clip(b), Qt::CaseInsensitive) == 0;
}

// Takes the file name from the error itself, so the caller need not know which of several files
// failed.
QString withFileError(const QString &head, const store::Error &e)
{
    return head + QStringLiteral("\r\nFile error: ") + rt::clip(e.text()) + QStringLiteral("\r\nFile: ")
        + rt::clip(e.file);
}

// A line whose product has no sales category could never be locked: the document is refused.
QString noSalesCategory(const QString &product, const QString &docNo)
{
    return QStringLiteral("Product sales G/L code is not defined.\r\nProduct: ") + rt::clip(product)
        + QStringLiteral("\r\nDocument No: ") + rt::clip(docNo);
}

// Codes 1, 2 and 3 refuse the order; any other value, 0 included, gives an empty text, which the
// caller takes as leave to go on. The text starts with a blank and ends with a bar because the
// caller puts the order number before it and another sentence after it.
QString statusRefusal(const rt::Decimal &status)
{
    switch (status.toLongLong()) {
    case 1:
        return QStringLiteral(" is pending. Cannot generate invoice.|");
    case 2:
        return QStringLiteral(" is cancelled. Cannot generate invoice.|");
    case 3:
        return QStringLiteral(" is unapproved. Cannot generate invoice.|");
    default:
        return QString();
    }
}

// Whether an invoice records the sales order in LET:SALES_NO.
bool invoicedBefore(abc::Context &db, const QString &salesNo)
{
    // Starts at the first document of the invoice code and reads on until one names the order.
    // SALES_NO is compared record by record, not through a key, so an order without an invoice
    // costs a walk over the whole code; the caller asks for it just when it has an `again`
    // question to put.
    abc::FileManager &reader = kmdata::Access_A_LETRANS(db);
    auto &let = kmdata::A_LETRANS_RECORD(db);
    reader.clearBuffer();
    let.SRC_MODULE = kInvoiceCode;
    reader.setFrom(reader.info().keyIndex("SRC_MODULE_KEY"));
    // The key groups documents by code, so the first record with another code ends the search.
    while (reader.next().ok() && sameText(let.SRC_MODULE.str(), kInvoiceCode))
        if (sameText(let.SALES_NO.str(), salesNo))
            return true;
    return false;
}

// A delivery order of the sales order whose goods were billed (a credit note is no bill), with the
// document they were billed on; both "" when none.
struct DeliveryBill {
    // The delivery order's own number, kept beside the invoice's so that the refusal can name
    // both.
    QString deliveryOrder;
    QString invoice;
};
DeliveryBill billedDelivery(abc::Context &db, const QString &salesNo)
{
    // Works in three stages: the order's delivery orders are gathered, then the line numbers of
    // one of them, then the link of each line is looked up. Each stage finishes its walk before
    // the next starts, because they share record buffers and a lookup in mid-walk could move the
    // record being read.
    abc::FileManager &headers = kmdata::Access_A_STCHDR(db);
    abc::FileManager &lines = kmdata::Access_A_STCITEM(db);
    auto &sth = kmdata::A_STCHDR_RECORD(db);
    auto &stc = kmdata::A_STCITEM_RECORD(db);
    std::vector<std::pair<rt::Decimal, QString>> deliveries;
    headers.clearBuffer();
    sth.SRC_MODULE = QStringLiteral("SEO");
    sth.SALES_NO = rt::clip(salesNo);
    // Both leading key fields, code and order number, are set above, and the loop checks them
    // again on each record, so it ends at the first document of another order.
    headers.setFrom(headers.info().keyIndex("SALES_NO_KEY"), 2);
    while (headers.next().ok() && sameText(sth.SRC_MODULE.str(), QStringLiteral("SEO"))
        && sameText(sth.SALES_NO.str(), salesNo))
        deliveries.emplace_back(sth.TRAN_NO.value(), rt::clip(sth.DOC_NO.str()));
    for (const auto &[tranNo, docNo] : deliveries) {
        std::vector<std::int16_t> nums;
        lines.clearBuffer();
        stc.TRAN_NO = tranNo;
        lines.setFrom(lines.info().keyIndex("TRAN_NO_KEY"), 1);
        while (lines.next().ok() && stc.TRAN_NO.value() == tranNo)
            nums.push_back(stc.NUM);
        // stockLineLinkState() leaves the linked document in the A_LETRANS2 buffer, so its code
        // and number must be read straight after the call. The first line billed on something
        // other than a credit note settles the answer; a line linked to an ACN document is passed
        // over and the search goes on.
        for (std::int16_t num : nums)
            if (stockLineLinkState(db, tranNo, num) == LinkState::Invoiced
                && !sameText(kmdata::A_LETRANS2_RECORD(db).SRC_MODULE.str(), QStringLiteral("ACN")))
                return { docNo, rt::clip(kmdata::A_LETRANS2_RECORD(db).DOC_NO.str()) };
    }
    return {};
}

std::vector<kmdata::ORDITEM_Record> orderLines(abc::Context &db, const rt::Decimal &tranNo)
{
    // Returns copies, so the caller can read products and memos while going through the lines
    // without losing its place in the order.
    std::vector<kmdata::ORDITEM_Record> out;
    abc::FileManager &reader = kmdata::Access_A_ORDITEM(db);
    auto &ori = kmdata::A_ORDITEM_RECORD(db);
    reader.clearBuffer();
    ori.TRAN_NO = tranNo;
    // The smallest 16-bit number puts the start before any line number the field can hold. With
    // the cleared value, a line numbered below zero would be missed.
    ori.NUM = std::numeric_limits<std::int16_t>::min();
    reader.setFrom(reader.info().keyIndex("TRAN_NO_KEY"));
    while (reader.next().ok() && ori.TRAN_NO.value() == tranNo)
        out.push_back(ori);
    return out;
}

// Raises the account's invoiced amount inside the invoice's unit, read and written there so no
// other writer comes between; a sum beyond the field's range refuses the invoice.
store::Error raiseInvoiced(abc::Context &db, const QString &account, std::int64_t hundredths, QString &refused)
{
    // Runs as the `more` step of the invoice, so an error returned here takes the invoice down
    // with it. The account is fetched again instead of using the caller's earlier copy, whose
    // amount may be out of date by now.
    abc::FileManager &accounts = kmdata::Access_COMPANY(db);
    auto &com = kmdata::COMPANY_RECORD(db);
    accounts.clearBuffer();
    com.ACC_CODE = account;
    if (store::Error e = accounts.fetch("ACC_CODE_KEY"))
        return e;
    // The field is a 32-bit count of hundredths, so the sum is made in 64 bits and checked before
    // it is stored. For example, 2,147,483,000 plus 1,000 gives 2,147,484,000, which is above the
    // limit of 2,147,483,647 and is refused instead of wrapping to a negative amount.
    const std::int64_t sum = std::int64_t(com.SYSTEM7) + hundredths;
    if (sum > std::numeric_limits<std::int32_t>::max() || sum < std::numeric_limits<std::int32_t>::min()) {
        // The text goes back through `refused` because the returned error can only carry a code
        // and a file. The caller looks at `refused` first, so the user reads about the limit and
        // not about a file error.
        refused = QStringLiteral("The invoiced amount of account ") + rt::clip(account)
            + QStringLiteral(" would exceed its limit.|Cannot generate invoice.");
        return store::Error::of(store::FileSystemError, accounts.fileName());
    }
    com.SYSTEM7 = std::int32_t(sum);
    return accounts.update();
}

} // namespace

// Turns the window's one-letter choice into a document code. "I" has no branch of its own: it
// falls through to the invoice code, as any unknown letter does.
QString customerDocumentCode(const QString &choice)
{
    if (choice == u"C")
        return QStringLiteral("ACN");
    if (choice == u"D")
        return QStringLiteral("ADN");
    if (choice == u"S")
        return QStringLiteral("ACS");
    return kInvoiceCode;
}

// Used as the text of the closing entry when the stock document has no description. A code not
// listed gets the general wording instead of an empty text.
QString customerDocumentDescription(const QString &code)
{
    if (code == u"ARB")
        return QStringLiteral("Invoice");
    if (code == u"ACN")
        return QStringLiteral("Credit Note");
    if (code == u"ADN")
        return QStringLiteral("Debit Note");
    if (code == u"ACS")
        return QStringLiteral("Cash Sale");
    return QStringLiteral("Customer Transaction");
}

namespace
{

// A snapshot of one stock document. Header and lines are copies of the record buffers, so the
// reads made later for links, customers and products cannot change a document waiting its turn.
struct StockDocument {
    kmdata::STC_HDR_Record header;
    std::vector<kmdata::STCITEM_Record> lines;
};

// The lines of the documents by one statement for each few hundred of them, each document's in
// the order of its line numbers (as its key reads them); false when they could not be read.
bool stockLinesByDocuments(abc::FileManager &lines, std::vector<StockDocument> &docs)
{
    // Returning false here is no failure for the user: stockDocuments() then reads the lines by
    // key, document by document.
    store::Table *table = lines.table();
    if (!table)
        return false;
    const abc::TableInfo &info = lines.info();
    const int tranCol = lines.columnOf("TRAN_NO");
    const int key = info.keyIndex("TRAN_NO_KEY");
    std::vector<int> every(std::size_t(info.store.columnCount));
    for (std::size_t c = 0; c < every.size(); ++c)
        every[c] = int(c);
    // Limits how many numbers go into one statement. With 1,200 documents the loop makes three
    // statements, for the indexes 0 to 499, 500 to 999 and 1000 to 1199.
    constexpr std::size_t kDocuments = 500;
    std::unordered_map<std::int64_t, std::size_t> byTranNo;
    for (std::size_t first = 0; first < docs.size(); first += kDocuments) {
        const std::size_t end = std::min(docs.size(), first + kDocuments);
        std::vector<store::Value> tranNos;
        byTranNo.clear();
        // The serial is put through a record and toRow() so that the value searched for has the
        // same form as the table's own column values.
        kmdata::STCITEM_Record probe {};
        store::Row row;
        for (std::size_t i = first; i < end; ++i) {
            probe.TRAN_NO = docs[i].header.TRAN_NO.value();
            info.toRow(&probe, row);
            tranNos.push_back(row[std::size_t(tranCol)]);
            // Remembers which document a serial belongs to, since the rows found for a batch come
            // back in one list for all its documents.
            byTranNo.emplace(docs[i].header.TRAN_NO.value().toLongLong(), i);
        }
        std::vector<store::SliceRow> found;
        // A failure in a later batch leaves the lines of earlier batches in `docs`, so the caller
        // must empty them before it reads the lines another way.
        if (table->matchingIn(key, tranCol, tranNos, -1, {}, every, found))
            return false;
        for (const store::SliceRow &r : found) {
            kmdata::STCITEM_Record line {};
            info.fromRow(r.values, &line);
            // A row whose serial is not in the batch is dropped, not put into a wrong document.
            if (const auto at = byTranNo.find(line.TRAN_NO.value().toLongLong()); at != byTranNo.end())
                docs[at->second].lines.push_back(line);
        }
    }
    // The rows are not taken to arrive in line order, so each document is sorted by NUM here. Item
    // lines and links are later made in this order.
    for (StockDocument &doc : docs)
        std::sort(doc.lines.begin(), doc.lines.end(),
            [](const kmdata::STCITEM_Record &a, const kmdata::STCITEM_Record &b) { return a.NUM < b.NUM; });
    return true;
}

// The stock documents of the code numbered from `from` to `to`, with their lines, read whole
// before anything is written.
std::vector<StockDocument> stockDocuments(abc::Context &db, const QString &code, const QString &from, const QString &to)
{
    // Headers are collected first, and the lines are fetched for the whole set afterwards, so the
    // header walk is not disturbed by reads of the lines.
    std::vector<StockDocument> out;
    abc::FileManager &headers = kmdata::Access_A_STCHDR(db);
    auto &sth = kmdata::A_STCHDR_RECORD(db);
    headers.clearBuffer();
    sth.SRC_MODULE = rt::clip(code);
    sth.DOC_NO = rt::clip(from);
    // Starts at the code and the first number together and runs on through the numbers of that
    // code. A `from` that does not exist begins at the next higher number.
    headers.setFrom(headers.info().keyIndex("SRC_MODULE_KEY"));
    // Numbers are compared as text without regard to case, so "10" comes before "9" and a range
    // from "9" to "10" holds nothing. Numbers of equal length with leading zeros sort as one would
    // count them.
    while (headers.next().ok() && sameText(sth.SRC_MODULE.str(), code)
        && rt::clip(sth.DOC_NO.str()).compare(rt::clip(to), Qt::CaseInsensitive) <= 0)
        out.push_back({ sth, {} });
    abc::FileManager &lines = kmdata::Access_A_STCITEM(db);
    if (stockLinesByDocuments(lines, out))
        return out;
    auto &stc = kmdata::A_STCITEM_RECORD(db);
    for (StockDocument &doc : out) {
        // The batch read may have filled some documents before it failed; without this their lines
        // would be there twice and be billed twice.
        doc.lines.clear();
        lines.clearBuffer();
        stc.TRAN_NO = doc.header.TRAN_NO.value();
        lines.setFrom(lines.info().keyIndex("TRAN_NO_KEY"), 1);
        while (lines.next().ok() && stc.TRAN_NO.value() == doc.header.TRAN_NO.value())
            doc.lines.push_back(stc);
    }
    return out;
}

// Whether a document of the code already carries the number: a read of that key's value, which
// the server answers from the key whatever it knows of the file's size.
bool numberTaken(abc::Context &db, const QString &code, const QString &number)
{
    // Code and number together form the key value, so the same number under another code, such as
    // a credit note beside an invoice, does not count as taken.
    abc::FileManager &reader = kmdata::Access_A_LETRANS(db);
    auto &let = kmdata::A_LETRANS_RECORD(db);
    reader.clearBuffer();
    let.SRC_MODULE = code;
    let.DOC_NO = rt::clip(number);
    return reader.fetch("SRC_MODULE_KEY").ok();
}

// The number of a document that a line of the stock document was invoiced on, "" for none.
QString invoicedOn(abc::Context &db, const StockDocument &doc)
{
    // Stops at the first linked line, so for a document billed on several invoices just one number
    // is reported. Unlike billedDelivery(), this does not leave out credit notes.
    for (const kmdata::STCITEM_Record &line : doc.lines)
        if (stockLineLinkState(db, doc.header.TRAN_NO.value(), line.NUM) == LinkState::Invoiced)
            return rt::clip(kmdata::A_LETRANS2_RECORD(db).DOC_NO.str());
    return QString();
}

// Gives an empty text when the number is free. Runs that use a number from the series skip this
// check, because there the number can be drawn again while the document is written.
QString numberRefusal(abc::Context &db, const QString &target, const QString &number)
{
    if (!numberTaken(db, target, number))
        return QString();
    return QStringLiteral("Warning!! Duplicate invoice/CN/DN/CS number |") + rt::clip(number)
        + QStringLiteral("|Cannot generate invoice/CN/DN/CS.");
}

// The refusal of a stock document invoiced before under CHECKINVOICEGEN 2 ("" when it may be
// invoiced); option 1 only reminds through `notice`.
QString earlierInvoiceRefusal(abc::Context &db, const StockDocument &doc, const std::function<void(const QString &)> &notice)
{
    // 0 skips the link lookups altogether, 2 refuses, and any other value tells the user and lets
    // the document through. The reminder returns an empty text for that reason: to the caller a
    // text means refusal.
    const int option = GV_SYSOPTION.INVGRP.CHECKINVOICEGEN;
    if (option == 0)
        return QString();
    const QString earlier = invoicedOn(db, doc);
    if (earlier.isEmpty())
        return QString();
    if (option == 2)
        return QStringLiteral("Warning.|There is an invoice for this DO.|") + earlier
            + QStringLiteral("|Cannot generate invoice.");
    if (notice)
        notice(QStringLiteral("REMINDER.|There is an invoice for this DO.|") + earlier);
    return QString();
}

// The refusal of a stock document whose sales order was billed as a whole ("" when there is none):
// its goods are on that invoice already. A credit note bills nothing and is not refused.
QString orderBilledRefusal(abc::Context &db, const StockDocument &doc, const QString &target)
{
    // Comes before the lookup, so a credit note can be made for goods whose whole order was
    // invoiced.
    if (sameText(target, QStringLiteral("ACN")))
        return QString();
    const QString salesNo = rt::clip(doc.header.SALES_NO.str());
    // Guards against billing twice by two routes: a sales order invoiced directly has no links on
    // its delivery orders' lines, so the link check alone would not see it. billedDelivery() is
    // the same guard seen from the sales order's side.
    const QString invoice = salesOrderInvoice(db, doc.header.ACC_CODE.str(), salesNo);
    if (invoice.isEmpty())
        return QString();
    return QStringLiteral("Warning.|There is an invoice for sales order ") + salesNo + QStringLiteral(" of this DO.|")
        + invoice + QStringLiteral("|Cannot generate invoice.");
}

// The customer of a stock document into `customer`: "" when it can be invoiced, else the message.
QString stockCustomerProblem(abc::Context &db, const QString &account, kmdata::COMPANY_Record &customer, int &error)
{
    // Callers get a copy of the account in `customer`, and on a problem both a text and a code in
    // `error`. They stop the run on it, since an account that cannot be billed is a failure and
    // not a document to pass over.
    abc::FileManager &accounts = kmdata::Access_COMPANY(db);
    auto &com = kmdata::COMPANY_RECORD(db);
    accounts.clearBuffer();
    com.ACC_CODE = account;
    // A blank account code is not looked up; it is treated as a missing record, so both cases give
    // the same message.
    store::Error e = account.isEmpty() ? store::Error::of(store::RecordNotAvailable, accounts.fileName())
                                       : accounts.fetch("ACC_CODE_KEY");
    if (e) {
        error = e.code;
        return QStringLiteral("Unable to read customer account record.|Account code: ") + account;
    }
    customer = com;
    // The customer's category code is needed by closeCustomerDocument(), so a document without it
    // could not be closed. The code 1 stands for no file error; it is set because the window shows
    // the message only when the error is not 0.
    if (rt::clip(customer.DEBTOR_GLED.str()).isEmpty()) {
        error = 1;
        return QStringLiteral("Customer category code not defined in account record.|Account code: ") + account;
    }
    return QString();
}

// The header of a document made from the stock document.
kmdata::LETRANS_Record stockHeader(abc::Context &db, const kmdata::STC_HDR_Record &sth,
    const kmdata::COMPANY_Record &customer, const QString &target, const QString &number)
{
    // Starts from the defaults that PRIMEFIELDS() puts into the buffer and works on a copy of it.
    // The serial and OID are emptied so that the new document does not carry those of the primed
    // record.
    kmdata::Access_LETRANS(db).PRIMEFIELDS();
    kmdata::LETRANS_Record let = kmdata::LETRANS_RECORD(db);
    let.TRAN_NO = 0;
    let.OID = QString();
    let.ACC_CODE = rt::clip(sth.ACC_CODE.str());
    let.DOC_NO = rt::clip(number);
    let.REF_NO = QString();
    let.DESC = QString();
    let.SRC_MODULE = target;
    let.DO_NO = rt::clip(sth.DOC_NO.str());
    let.SHIPVIA = rt::clip(sth.SHIPVIA.str());
    let.PO_NO = rt::clip(sth.PO_NO.str());
    let.SALESMAN = rt::clip(sth.SALESMAN.str());
    // Date, period and year come from the stock document, not from the day of the run, so goods
    // delivered in an earlier period are billed in that period. The sales order route uses the
    // system date instead.
    let.DOC_DATE = sth.DATE;
    let.DO_DT = sth.DATE;
    let.DEL_DT = sth.DEL_DT;
    let.DOADDR = sth.DOADDR;
    let.TERMS = sth.TERMS;
    let.CLR = 0;
    let.POSTED = "N";
    let.PERIOD = sth.PERIOD;
    let.YEAR = sth.YEAR;
    let.CUR = rt::clip(sth.CUR.str());
    let.EX_RATE = sth.EX_RATE.value();
    // The wording of the terms is read from the stock header's SYSTEM4 field, the same field the
    // sales order route reads on the order.
    let.TERM_WORD = rt::clip(sth.SYSTEM4.str());
    let.SYSTEM5 = "0";
    let.SALES_NO = rt::clip(sth.SALES_NO.str());
    let.TRAN_TYPE = "N";
    // Tax and collection codes are taken from the account as it stands now, since they are the
    // customer's and not the stock document's.
    let.TAX_CODE = rt::clip(customer.TAXCODE.str());
    let.COLL_CODE = rt::clip(customer.COLL_CODE.str());
    return let;
}

// A link waiting to be written. It holds the stock side and the item number, but not the new
// document's serial, which is known only once the document is being written and is passed to the
// `more` step.
struct PendingLink {
    rt::Decimal stockTranNo;
    std::int16_t stockLine = 0;
    std::int16_t itemNo = 0;
};

// The products the lines of a few documents name, each read once by its code as the line holds it;
// emptied between slices of a run so that a product changed meanwhile is read again.
class ProductsRead
{
public:
    // The product of the code, read or already in hand; nothing with the error when it cannot be read.
    const kmdata::PRODUCT_Record *find(abc::Context &db, const QString &code, store::Error &e)
    {
        // On a hit `e` is left as it was, so callers must judge by the returned pointer. The
        // pointer leads into the hash and may go stale at the next insert or clear, so use it
        // before asking for another product.
        if (const auto it = m_read.constFind(code); it != m_read.cend())
            return &*it;
        abc::FileManager &products = kmdata::Access_PRODUCT(db);
        auto &pro = kmdata::PRODUCT_RECORD(db);
        products.clearBuffer();
        pro.PROD_CODE = code;
        // A blank code gives "record not available" without a read, so a line without a product
        // stops the run with the same message as an unknown product.
        e = rt::clip(code).isEmpty() ? store::Error::of(store::RecordNotAvailable, products.fileName())
                                     : products.fetch("PROD_CODE_KEY");
        if (e)
            return nullptr;
        return &*m_read.insert(code, pro);
    }
    // Makes any pointer handed out before it invalid; the range run calls it between documents,
    // when none is in use.
    void clear() { m_read.clear(); }

private:
    QHash<QString, kmdata::PRODUCT_Record> m_read;
};

// The memos of a stock document's lines, each line's first in the key's order as a read of it by
// key finds it: one walk of the document's memos rather than a read per line.
QHash<std::int16_t, QString> stockLineMemos(abc::Context &db, const rt::Decimal &tranNo)
{
    // A file that cannot be opened gives an empty result and not an error: the lines then take the
    // product's own second description.
    QHash<std::int16_t, QString> out;
    abc::FileManager &memos = kmdata::Access_STCISUB(db);
    if (!GV_CHKOPEN.OPENFILE(memos).ok())
        return out;
    auto &ste = kmdata::STCISUB_RECORD(db);
    memos.clearBuffer();
    ste.TRAN_NO = tranNo;
    memos.setFrom(memos.info().keyIndex("TRAN_NO_KEY"), 1);
    // The check before the insert keeps the first memo of each line; a plain insert would replace
    // it with the last one.
    while (memos.next().ok() && ste.TRAN_NO.value() == tranNo)
        if (!out.contains(ste.NUM))
            out.insert(ste.NUM, ste.MEMO1.str());
    return out;
}

// Adds the item lines of a stock document to the document (numbered from `counter` when it runs
// across documents, else by the stock lines' own numbers), with the links they need. A negative
// stock line is a deduction on the other side with the positive amount. "" or the failure.
QString addStockLines(abc::Context &db, const StockDocument &doc, const QString &method, LedgerDocument &document,
    std::vector<PendingLink> &links, int *counter, int &error, ProductsRead &products)
{
    // The side the item lines normally go to depends on the document code; `other` is the opposite
    // one, for lines with a negative amount. A failure can leave `document` and `links` partly
    // filled, so callers drop both when a text comes back.
    const QString side = itemLineSide(document.header.SRC_MODULE.str());
    const QString other = side == u"C" ? QStringLiteral("D") : QStringLiteral("C");
    // The lines belong to one document, so the first line's serial is enough to fetch all the
    // memos at once. A document without lines skips that read.
    const rt::Decimal tranNo = doc.lines.empty() ? rt::Decimal() : doc.lines.front().TRAN_NO.value();
    const QHash<std::int16_t, QString> memos = doc.lines.empty() ? QHash<std::int16_t, QString>() : stockLineMemos(db, tranNo);
    for (const kmdata::STCITEM_Record &stc : doc.lines) {
        store::Error e;
        const kmdata::PRODUCT_Record *read = products.find(db, stc.PROD_CODE.str(), e);
        if (!read) {
            error = e.code;
            return withFileError(QStringLiteral("Unable to read product record.\r\nDocument No: ")
                    + rt::clip(doc.header.DOC_NO.str()),
                e);
        }
        const kmdata::PRODUCT_Record &pro = *read;
        kmdata::LETXSUB_Record item{};
        if (counter) {
            ++*counter;
            item.ITEMNO = std::int16_t(*counter + 10);
            item.NUM_PRN = std::int16_t(*counter);
        } else {
            item.ITEMNO = std::int16_t(stc.NUM + 10);
            item.NUM_PRN = stc.NUM_PRN;
        }
        // A category code on the stock line wins over the product's sales code, which is just the
        // fallback. When both are blank the whole document is refused before anything is written.
        item.GLED_CODE = rt::clip(stc.GLED_CODE.str()).isEmpty() ? rt::clip(pro.SALES_GLED.str())
                                                                  : rt::clip(stc.GLED_CODE.str());
        if (rt::clip(item.GLED_CODE.str()).isEmpty()) {
            error = 1;
            return noSalesCategory(stc.PROD_CODE.str(), doc.header.DOC_NO.str());
        }
        item.SRC_MODULE = document.header.SRC_MODULE.str();
        item.PROD_CODE = rt::clip(stc.PROD_CODE.str());
        item.DESC = rt::clip(stc.DESC.str());
        item.UNIT = rt::clip(stc.UNIT.str());
        item.DEPT = rt::clip(doc.header.DEPT.str());
        item.QNTY = stc.QNTY.value();
        item.PRICE = stc.PRICE.value();
        item.DISC_RT = stc.DISC_RT.value();
        item.DISC = stc.DISC.value();
        item.COST = productCost(pro, method);
        // A product with no tax mark is written as not taxable, so the field is not left blank.
        item.TAXABLE = rt::clip(pro.TAXABLE.str()).isEmpty() ? QStringLiteral("N") : rt::clip(pro.TAXABLE.str());
        item.USEDISCOUNTPERCENTAGE = 1;
        // The amount is rounded first and its sign then picks the side. With side "C", an extended
        // amount of -25.00 becomes a "D" line of 25.00, while the quantity keeps its minus sign.
        // The base amount is worked out from the rounded foreign amount, so the two stay in step.
        const rt::Decimal foreign = ledgerAmount(stc.EXTENDED.value());
        item.DRCR = foreign.sign() < 0 ? other : side;
        item.FOREIGNAMOUNT = foreign.sign() < 0 ? -foreign : foreign;
        item.AMOUNT = baseAmount(item.FOREIGNAMOUNT.value(), doc.header.EX_RATE.value());
        bool found = false;
        QString memo;
        // The memos in hand belong to the serial of the first line; a line with another serial has
        // its memo read by itself.
        if (stc.TRAN_NO.value() == tranNo) {
            const auto m = memos.constFind(stc.NUM);
            found = m != memos.constEnd();
            memo = found ? *m : QString();
        } else {
            memo = stockLineMemo(db, stc.TRAN_NO.value(), stc.NUM, found);
        }
        // A memo that exists is used even when it is empty. Only a line with no memo record takes
        // the product's second description.
        item.DESC2 = found ? memo : pro.DESC2.str();
        document.lines.push_back(item);
        // One link is pushed for each item line, with the item number just given to it. The two
        // must agree, or the stock line would point at the wrong line of the invoice.
        links.push_back({ stc.TRAN_NO.value(), stc.NUM, item.ITEMNO });
    }
    return QString();
}

// Links each stock line to its item line as writeDocumentLink() does, the stock documents' links
// already there read by one walk of each document's rather than a read per line, and the new ones
// added by one set statement.
store::Error writeLinks(abc::Context &db, const std::vector<PendingLink> &links, std::int64_t ledgerTranNo)
{
    // Works in two passes: the first notes where the existing invoice links are, the second
    // updates those and collects the rest for one insert. It runs inside the document's unit, so
    // an error returned here undoes the document too.
    abc::FileManager &file = kmdata::Access_STDOLNK(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(file))
        return e;
    auto &lnk = kmdata::STDOLNK_RECORD(db);
    // Existing links by stock serial and line number, with the row each one sits in.
    std::map<std::pair<std::int64_t, std::int16_t>, store::RowId> there;
    std::vector<std::int64_t> walked;
    // Several links usually name the same stock document, so serials already walked are skipped.
    // The search through `walked` is linear, which is enough for the few documents of one invoice.
    for (const PendingLink &l : links) {
        const std::int64_t stock = l.stockTranNo.toLongLong();
        if (std::find(walked.begin(), walked.end(), stock) != walked.end())
            continue;
        walked.push_back(stock);
        file.clearBuffer();
        lnk.TRAN_NO1 = l.stockTranNo;
        file.setFrom(file.info().keyIndex("PK_TRAN_NO1"), 1);
        // The file holds links of other types too; just those of the invoice type are noted, so
        // the others are not overwritten.
        while (file.next().ok() && lnk.TRAN_NO1.value() == l.stockTranNo)
            if (lnk.TYPE1 == kInvoiceLink)
                there.emplace(std::pair { stock, std::int16_t(lnk.NUM1) }, file.position());
    }
    // A stock line named twice keeps the last item line, as a second write of its link would.
    std::vector<store::Row> added;
    // Where in `added` the row for a stock line sits, so that a second link for the same line
    // finds it.
    std::map<std::pair<std::int64_t, std::int16_t>, std::size_t> addedAt;
    for (const PendingLink &l : links) {
        const std::pair key { l.stockTranNo.toLongLong(), l.stockLine };
        const auto found = there.find(key);
        if (found != there.end()) {
            // Reads the row back into the buffer first, so the update changes the two target
            // fields and keeps whatever else the row holds.
            if (store::Error e = file.get(found->second))
                return e;
        } else {
            // The buffer may still hold the previous link, so it is cleared before the fields that
            // identify a new one are set.
            file.clearBuffer();
            lnk.TYPE1 = kInvoiceLink;
            lnk.TRAN_NO1 = l.stockTranNo;
            lnk.NUM1 = l.stockLine;
        }
        lnk.TRAN_NO2 = rt::Decimal(static_cast<long long>(ledgerTranNo));
        lnk.NUM2 = l.itemNo;
        if (found != there.end()) {
            if (store::Error e = file.update())
                return e;
            continue;
        }
        const auto again = addedAt.try_emplace(key, added.size());
        if (again.second)
            added.emplace_back();
        file.rowOfBuffer(added[again.first->second]);
    }
    // When the links were all there already, no insert is made and the empty error stands for
    // success.
    return added.empty() ? store::Error() : file.insertSlice(added);
}

// Whether a stock document the links name is open for change in a form elsewhere: its links are
// its rows, and that form's Cancel would put them back over the links written here.
bool stockDocumentInUse(abc::Context &db, const std::vector<PendingLink> &links)
{
    abc::FileManager &headers = kmdata::Access_A_STCHDR(db);
    auto &ash = kmdata::A_STCHDR_RECORD(db);
    // Serials already looked up, so that each stock document is asked about once however many
    // lines it has.
    std::vector<std::int64_t> asked;
    for (const PendingLink &l : links) {
        const std::int64_t stock = l.stockTranNo.toLongLong();
        if (std::find(asked.begin(), asked.end(), stock) != asked.end())
            continue;
        asked.push_back(stock);
        headers.clearBuffer();
        ash.TRAN_NO = l.stockTranNo;
        // The position belongs to the record just fetched, so the hold must be asked about before
        // another read moves it. A document that cannot be fetched counts as not in use.
        if (headers.fetch("TRAN_NO_KEY").ok() && heldElsewhere(headers, headers.position()))
            return true;
    }
    return false;
}

// Writes the document with its links in one unit; nothing when a stock document it bills is in use
// (`inUse` says so).
LedgerResult writeWithLinks(abc::Context &db, LedgerDocument &document, const std::vector<PendingLink> &links,
    const QString &docNo, bool &inUse)
{
    inUse = false;
    // The closure refers to `links` and `inUse` of the caller, so the document must not be written
    // again once those are gone.
    document.more = [&](std::int64_t tranNo) {
        // Asked in the document's unit, under the write lock of the transactions.
        inUse = stockDocumentInUse(db, links);
        // RecordHeld is returned to make the unit fail, so the document is not kept. Callers must
        // test `inUse` before the result, because this case is a notice and not a failure.
        return inUse ? store::Error::of(store::RecordHeld, kmdata::Access_A_STCHDR(db).fileName())
                     : writeLinks(db, links, tranNo);
    };
    return addLedgerDocument(db, document, QStringLiteral("Customer invoice generation Error.|Document No: ") + docNo);
}

// Shared by the range run and the combined run, so both word the notice the same way.
QString stockDocumentInUseText(const QString &docNo)
{
    return inUseText() + QStringLiteral("|Document No: ") + docNo;
}

// Opens the files both stock routes read and stops at the first that fails. The memo and link
// files are not among them; stockLineMemos() and writeLinks() open those themselves.
store::Error openForStockDocuments(abc::Context &db)
{
    for (abc::FileManager *f : { &kmdata::Access_COMPANY(db), &kmdata::Access_A_LETRANS(db),
             &kmdata::Access_A_STCHDR(db), &kmdata::Access_A_STCITEM(db), &kmdata::Access_PRODUCT(db) })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*f))
            return e;
    return store::Error();
}

} // namespace

// Makes one customer document for each stock document in the range. A refused document or one in
// use is passed over and the run goes on; a customer, product or write failure ends it, with
// `written` still counting the documents already made. `number` is both the first number to use
// and, on return, where the numbering stands.
InvoiceRun generateCustomerDocuments(abc::Context &db, const QString &sourceCode, const QString &from,
    const QString &to, const QString &target, QString &number, const std::function<void(const QString &)> &notice,
    const std::function<void(const QString &)> &progress, bool fromSeries)
{
    InvoiceRun run;
    if (store::Error e = openForStockDocuments(db)) {
        run.error = e.code;
        run.message = withFileError(QStringLiteral("Customer invoice generation Error."), e);
        return run;
    }
    // Read once for the run, and cut to the one letter that productCost() is given.
    const QString method = costingMethod(db).left(1);
    const std::vector<StockDocument> docs = stockDocuments(db, sourceCode, from, to);
    ProductsRead products;
    for (std::size_t i = 0; i < docs.size(); ++i) {
        const StockDocument &doc = docs[i];
        // Empties the products before documents 0, 200, 400 and so on. No product pointer is in
        // use at this point, so clearing is harmless.
        if (i % kProductSlice == 0)
            products.clear();
        const QString docNo = rt::clip(doc.header.DOC_NO.str());
        if (progress)
            progress(docNo);
        // A number of the series is drawn again in the unit where another took it.
        QString refusal = fromSeries ? QString() : numberRefusal(db, target, number);
        // The check for earlier invoices comes last on purpose: it may show a reminder, and a
        // document already refused for another reason should not bring one up as well.
        if (refusal.isEmpty())
            refusal = orderBilledRefusal(db, doc, target);
        if (refusal.isEmpty())
            refusal = earlierInvoiceRefusal(db, doc, notice);
        // `number` is not moved on here, so a passed-over document leaves no gap and the next one
        // is offered the same number.
        if (!refusal.isEmpty()) {
            if (notice)
                notice(refusal);
            continue;
        }
        kmdata::COMPANY_Record customer;
        if (QString problem = stockCustomerProblem(db, rt::clip(doc.header.ACC_CODE.str()), customer, run.error);
            !problem.isEmpty()) {
            run.message = problem;
            return run;
        }
        LedgerDocument document;
        document.header = stockHeader(db, doc.header, customer, target, number);
        document.numberFromSeries = fromSeries;
        std::vector<PendingLink> links;
        // No counter is passed, since each document stands alone and its item numbers can follow
        // those of the stock lines.
        if (QString problem = addStockLines(db, doc, method, document, links, nullptr, run.error, products);
            !problem.isEmpty()) {
            run.message = problem;
            return run;
        }
        // The stock document's own description goes on the closing entry; a blank one gives way to
        // the general name of the document type.
        const QString description = rt::clip(doc.header.DESC.str());
        closeCustomerDocument(document, itemLineSide(target), rt::clip(customer.DEBTOR_GLED.str()),
            description.isEmpty() ? customerDocumentDescription(target) : description, rt::clip(doc.header.DEPT.str()));
        bool inUse = false;
        const LedgerResult r = writeWithLinks(db, document, links, docNo, inUse);
        // Must come before the test of the result, which also shows an error here; otherwise one
        // document open elsewhere would end the whole run.
        if (inUse) {
            if (notice)
                notice(stockDocumentInUseText(docNo));
            continue;
        }
        if (!r.ok()) {
            run.error = r.error;
            run.message = r.message;
            return run;
        }
        ++run.written;
        // Read back from the header, because a number of the series may have been replaced by a
        // later one while the document was written. The next number must follow the one really
        // used.
        number = rt::clip(document.header.DOC_NO.str());
        QString next = number, picture;
        std::int16_t error = 0;
        GETAUTONO(db, target, QStringLiteral("999"), 0, next, picture, error, 10, 30);
        // From here on the numbers come from the series, even if the user typed the first one, so
        // numberRefusal() is skipped for the remaining documents.
        if (!error) {
            number = rt::clip(next);
            // The rest are the series' numbers.
            fromSeries = true;
        }
    }
    return run;
}

// Puts the chosen delivery orders into one customer document. It is all or nothing: a refusal or
// failure for any of them means no document, and `written` ends as 0 or 1.
InvoiceRun combineDeliveryOrders(abc::Context &db, const QString &sourceCode,
    const std::vector<DeliverySelection> &selection, const QString &target, const QString &number,
    const std::function<void(const QString &)> &notice, const std::function<void(const QString &)> &progress,
    bool fromSeries)
{
    InvoiceRun run;
    if (selection.empty())
        return run;
    if (store::Error e = openForStockDocuments(db)) {
        run.error = e.code;
        run.message = withFileError(QStringLiteral("Customer invoice generation Error."), e);
        return run;
    }
    std::vector<DeliverySelection> chosen = selection;
    // Sorted so that the first and last entries bound the range to be read. The order must match
    // the comparison in stockDocuments(), or the range could miss some of the selection.
    std::sort(chosen.begin(), chosen.end(), [](const DeliverySelection &a, const DeliverySelection &b) {
        return rt::clip(a.docNo).compare(rt::clip(b.docNo), Qt::CaseInsensitive) < 0;
    });
    const auto selected = [&](const QString &docNo) {
        return std::any_of(chosen.begin(), chosen.end(), [&](const DeliverySelection &s) { return sameText(s.docNo, docNo); });
    };
    const QString method = costingMethod(db).left(1);
    std::vector<StockDocument> docs;
    // Reads the whole range and keeps what was chosen: with DO01 and DO05 selected, DO02 to DO04
    // are read too and dropped. The kept ones are in key order, which settles the order of the
    // item lines.
    for (StockDocument &doc : stockDocuments(db, sourceCode, chosen.front().docNo, chosen.back().docNo))
        if (selected(doc.header.DOC_NO.str()))
            docs.push_back(std::move(doc));
    if (docs.empty())
        return run;
    // Customer, terms, dates, description and department of the combined document come from this
    // one, the lowest number chosen. It refers into `docs`, which must therefore not grow or be
    // reordered afterwards.
    const StockDocument &first = docs.front();
    const QString account = rt::clip(first.header.ACC_CODE.str());
    // Checked against the stored headers and not against the accounts noted in the selection,
    // since a document may have changed after it was picked.
    for (const StockDocument &doc : docs)
        if (!sameText(doc.header.ACC_CODE.str(), account)) {
            run.error = 1;
            run.message = QStringLiteral("Selected delivery orders have different account code.|All delivery orders must be of the same account code.");
            return run;
        }
    QString refusal = fromSeries ? QString() : numberRefusal(db, target, number);
    // Stops asking after the first refusal, so the user gets one message and not one for each
    // delivery order.
    for (const StockDocument &doc : docs)
        if (refusal.isEmpty())
            refusal = orderBilledRefusal(db, doc, target);
    if (!refusal.isEmpty()) {
        if (notice)
            notice(refusal);
        return run;
    }
    kmdata::COMPANY_Record customer;
    if (QString problem = stockCustomerProblem(db, account, customer, run.error); !problem.isEmpty()) {
        run.message = problem;
        return run;
    }
    LedgerDocument document;
    document.header = stockHeader(db, first.header, customer, target, number);
    document.numberFromSeries = fromSeries;
    std::vector<PendingLink> links;
    // Runs on across the documents: two delivery orders with 3 and 2 lines give item numbers 11 to
    // 15 and print numbers 1 to 5.
    int counter = 0;
    // Not emptied between documents here: they all go into one customer document, so a product
    // used twice gets the same cost and category on both lines.
    ProductsRead products;
    for (const StockDocument &doc : docs) {
        if (progress)
            progress(rt::clip(doc.header.DOC_NO.str()));
        if (QString problem = addStockLines(db, doc, method, document, links, &counter, run.error, products);
            !problem.isEmpty()) {
            run.message = problem;
            return run;
        }
    }
    const QString description = rt::clip(first.header.DESC.str());
    closeCustomerDocument(document, itemLineSide(target), rt::clip(customer.DEBTOR_GLED.str()),
        description.isEmpty() ? customerDocumentDescription(target) : description, rt::clip(first.header.DEPT.str()));
    bool inUse = false;
    const LedgerResult r = writeWithLinks(db, document, links, rt::clip(first.header.DOC_NO.str()), inUse);
    if (inUse) {
        if (notice)
            notice(stockDocumentInUseText(rt::clip(first.header.DOC_NO.str())));
        return run;
    }
    run.error = r.error;
    run.message = r.message;
    run.written = r.ok() ? 1 : 0;
    return run;
}

// Invoices the delivered quantities of one sales order. The checks run from cheap to costly, and
// those told through tell() leave the error at 0. No stock links are written; instead the invoice
// records the order number, which invoicedBefore() reads, and the account's invoiced amount is
// raised with it.
InvoiceRun generateInvoiceFromSalesOrder(abc::Context &db, const QString &code, const QString &salesNo,
    const QString &number, const std::function<void(const QString &)> &notice,
    const std::function<bool(const QString &)> &again, bool fromSeries)
{
    InvoiceRun run;
    // Turns an error code of 0 into 1, because the window shows the message only for a code other
    // than 0. It returns the run, so each failure can be reported and left in one statement.
    const auto fail = [&](const QString &message, int error) {
        run.error = error ? error : 1;
        run.message = message;
        return run;
    };
    const auto tell = [&](const QString &text) {
        if (notice)
            notice(text);
    };
    for (abc::FileManager *f : { &kmdata::Access_COMPANY(db), &kmdata::Access_A_LETRANS(db), &kmdata::Access_ORDER(db),
             &kmdata::Access_A_ORDITEM(db), &kmdata::Access_ORI_SUB(db), &kmdata::Access_PRODUCT(db),
             &kmdata::Access_A_STCHDR(db), &kmdata::Access_A_STCITEM(db) })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*f))
            return fail(withFileError(QStringLiteral("Invoice Generation Error."), e), e.code);

    abc::FileManager &orders = kmdata::Access_ORDER(db);
    auto &ord = kmdata::ORDER_RECORD(db);
    orders.clearBuffer();
    ord.SRC_MODULE = rt::clip(code);
    ord.SALES_NO = rt::clip(salesNo);
    // An order that is not there is no failure: nothing is written, and the window says there was
    // no sales order to invoice.
    if (!orders.fetch("SRC_MODULE_KEY").ok())
        return run;
    // Copied out because the checks and reads that follow may move the shared buffer to another
    // record.
    const kmdata::ORDER_Record order = ord;
    const QString orderNo = rt::clip(order.SALES_NO.str());
    // Open for change in its form elsewhere, its lines may be half changed: it is in use.
    if (heldElsewhere(orders, orders.position())) {
        tell(inUseText() + QStringLiteral("|Sales order no: ") + orderNo);
        return run;
    }
    if (const QString refusal = statusRefusal(order.SYSTEM7.value()); !refusal.isEmpty()) {
        tell(QStringLiteral("Sales order no ") + order.SALES_NO.str().leftJustified(10) + refusal
            + QStringLiteral("Continue with next sales order."));
        return run;
    }
    // Any value other than "Y" counts as not fully delivered.
    if (rt::clip(order.COMPLETE.str()) != u"Y") {
        tell(QStringLiteral("Sales order is not mark as fully delivered."));
        return run;
    }
    // Goods of the order billed through one of its delivery orders are not billed again here.
    if (const DeliveryBill billed = billedDelivery(db, orderNo); !billed.invoice.isEmpty()) {
        tell(QStringLiteral("Warning.|There is an invoice for delivery order ") + billed.deliveryOrder
            + QStringLiteral(" of this sales order.|") + billed.invoice + QStringLiteral("|Cannot generate invoice."));
        return run;
    }
    // Evaluated from left to right: without `again` the invoices are not searched, and the
    // question is asked only when an earlier invoice was found. A caller that passes no `again`
    // therefore makes a further invoice without being asked.
    if (again && invoicedBefore(db, orderNo) && !again(orderNo))
        return run;

    const QString account = rt::clip(order.ACC_CODE.str());
    abc::FileManager &accounts = kmdata::Access_COMPANY(db);
    auto &com = kmdata::COMPANY_RECORD(db);
    accounts.clearBuffer();
    com.ACC_CODE = account;
    store::Error readError = account.isEmpty()
        ? store::Error::of(store::RecordNotAvailable, accounts.fileName())
        : accounts.fetch("ACC_CODE_KEY");
    if (readError)
        return fail(QStringLiteral("Unable to get customer account.|Account code: ") + account, readError.code);
    // The copy matters: raiseInvoiced() later fetches the account into the same buffer, with the
    // amount it finds at that time.
    const kmdata::COMPANY_Record customer = com;
    if (rt::clip(customer.DEBTOR_GLED.str()).isEmpty())
        return fail(QStringLiteral("Transaction category not defined in customer account.|Account code: ") + account, 1);

    // The invoice is dated with the system date, and period and year are the calendar month and
    // year of that date, so a day in March gives period 3.
    const std::int32_t date = GV_CSYSTEM.KM.SYSDT;
    LedgerDocument document;
    kmdata::Access_LETRANS(db).PRIMEFIELDS();
    document.header = kmdata::LETRANS_RECORD(db);
    // Refers to the header inside the document, so the assignments below fill the document itself.
    kmdata::LETRANS_Record &let = document.header;
    let.TRAN_NO = 0;
    let.OID = QString();
    let.ACC_CODE = account;
    let.DOC_NO = rt::clip(number);
    let.REF_NO = QString();
    let.DESC = QString();
    let.SRC_MODULE = kInvoiceCode;
    // Delivery order number and delivery dates stay empty, because this invoice is made from the
    // order and not from any one delivery order.
    let.DO_NO = QString();
    let.SHIPVIA = QString();
    let.PO_NO = rt::clip(order.PO_NO.str());
    // The salesman comes from the customer's account here, while the stock route takes the one on
    // the stock document.
    let.SALESMAN = rt::clip(customer.SALESMAN.str());
    let.DOC_DATE = date;
    let.DO_DT = 0;
    let.DEL_DT = 0;
    let.DOADDR = std::int16_t(order.SYSTEM8);
    let.TERMS = order.TERMS;
    let.CLR = 0;
    let.POSTED = "N";
    let.PERIOD = std::int16_t(rt::monthOf(date));
    let.YEAR = std::int16_t(rt::yearOf(date));
    let.CUR = rt::clip(order.CUR.str());
    let.EX_RATE = order.EX_RATE.value();
    let.TERM_WORD = rt::clip(order.SYSTEM4.str());
    let.SYSTEM5 = "0";
    let.SALES_NO = orderNo;
    let.TRAN_TYPE = "N";
    let.TAX_CODE = rt::clip(customer.TAXCODE.str());
    let.COLL_CODE = rt::clip(customer.COLL_CODE.str());

    // Every line is made before anything is written: a missing product leaves no half invoice.
    const QString method = costingMethod(db).left(1);
    abc::FileManager &products = kmdata::Access_PRODUCT(db);
    auto &pro = kmdata::PRODUCT_RECORD(db);
    for (const kmdata::ORDITEM_Record &line : orderLines(db, order.TRAN_NO.value())) {
        // Bills what was delivered, not what was ordered: a line of 10 with 4 delivered gives 4,
        // and a line with nothing delivered is left out.
        const rt::Decimal delivered = line.QNTY_DEL.value();
        if (delivered.isZero())
            continue;
        products.clearBuffer();
        pro.PROD_CODE = line.PROD_CODE.str();
        store::Error e = rt::clip(line.PROD_CODE.str()).isEmpty()
            ? store::Error::of(store::RecordNotAvailable, products.fileName())
            : products.fetch("PROD_CODE_KEY");
        if (e)
            return fail(withFileError(QStringLiteral("Unable to read product record.\r\nDocument No: ") + orderNo, e),
                e.code);
        kmdata::LETXSUB_Record item{};
        item.ITEMNO = std::int16_t(line.NUM + 10);
        item.NUM_PRN = std::int16_t(line.SYSTEM6);
        // Here the category comes from the product alone; there is no code on the line to put
        // before it as the stock route has.
        item.GLED_CODE = rt::clip(pro.SALES_GLED.str());
        if (rt::clip(item.GLED_CODE.str()).isEmpty())
            return fail(noSalesCategory(line.PROD_CODE.str(), orderNo), 1);
        item.SRC_MODULE = kInvoiceCode;
        item.PROD_CODE = rt::clip(line.PROD_CODE.str());
        item.DESC = rt::clip(line.DESC.str());
        item.UNIT = rt::clip(line.UNIT.str());
        item.QNTY = delivered;
        item.PRICE = line.PRICE.value();
        // The rate is kept as text on the order line; a blank or unreadable text counts as a rate
        // of zero and does not stop the invoice.
        item.DISC_RT = rt::Decimal::parse(rt::clip(line.SYSTEM4.str())).value_or(rt::Decimal());
        item.DISC = line.SYSTEM5.value();
        item.COST = productCost(pro, method);
        item.TAXABLE = rt::clip(pro.TAXABLE.str()).isEmpty() ? QStringLiteral("N") : rt::clip(pro.TAXABLE.str());
        item.USEDISCOUNTPERCENTAGE = 1;
        // Each line to the cent in both currencies, so the total balances the lines exactly; a
        // negative line is a deduction on the other side.
        const rt::Decimal foreign = ledgerAmount(delivered * line.PRICE.value());
        // For instance, -2 at a price of 15.50 comes to -31.00 and is written as a "D" line of
        // 31.00, while the quantity stays at -2.
        item.DRCR = foreign.sign() < 0 ? QStringLiteral("D") : QStringLiteral("C");
        item.FOREIGNAMOUNT = foreign.sign() < 0 ? -foreign : foreign;
        item.AMOUNT = baseAmount(item.FOREIGNAMOUNT.value(), order.EX_RATE.value());
        item.DESC2 = salesLineDetails(db, order.TRAN_NO.value(), line.NUM).description;
        document.lines.push_back(item);
    }
    closeCustomerDocument(document, QStringLiteral("C"), rt::clip(customer.DEBTOR_GLED.str()), QStringLiteral("Invoice"),
        QString());

    // Has to follow closeCustomerDocument(), since nothing above sets the header's total. It is
    // turned into whole hundredths, the unit of the account's field: 1,234.56 becomes 123456.
    const std::int64_t hundredths = (document.header.FOREIGNAMOUNT.value() * rt::Decimal(100)).rounded(0).toLongLong();
    QString refused;
    // Runs inside the invoice's unit, so the invoice and the raised amount are kept or dropped
    // together. It refers to locals of this method, so the document must be written before the
    // method returns.
    document.more = [&](std::int64_t) { return raiseInvoiced(db, account, hundredths, refused); };
    document.numberFromSeries = fromSeries;
    const LedgerResult r = addLedgerDocument(db, document,
        QStringLiteral("Invoice Generation Error.\r\nDocument No: ") + orderNo);
    // Tested before the general failure, which is set as well in this case, so that the user sees
    // the reason and not an invitation to retry.
    if (!refused.isEmpty())
        return fail(refused, r.error);
    if (!r.ok())
        return fail(r.message + QStringLiteral("\r\nRetry invoice generation."), r.error);
    run.written = 1;
    return run;
}

namespace
{

// Reads the bytes as Latin-1, so the literals given to it must keep to that character set.
QString s(const char *text)
{
    return QString::fromLatin1(text);
}

// The object name is the handle by which a control can be looked up later; the length limit keeps
// the entry within the width of the field it is meant for.
QLineEdit *entry(QWidget *parent, const QString &name, int width)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setMaxLength(width);
    return edit;
}

// The two progress lines at the foot of a generator's form.
void addMessageLines(QWidget *parent, QFormLayout *form, QLabel *&msg1, QLabel *&msg2)
{
    // The labels are handed back through the references because the window writes to them during
    // the run.
    msg1 = new QLabel(parent);
    msg1->setObjectName(s("MSG1"));
    msg2 = new QLabel(parent);
    msg2->setObjectName(s("MSG2"));
    form->addRow(msg1);
    form->addRow(msg2);
}

// Asks for one sales order and an invoice number, starting from the order in the ORDER buffer when
// the window opens. Init() remembers the proposed number, and generate() compares it with the
// entry to see whether the user typed another.
class GenerateInvoiceSOWindow : public ui::WindowManager
{
public:
    explicit GenerateInvoiceSOWindow(ui::WindowContext &context)
        : WindowManager(context, s("GenerateInvoiceSO"))
    {
    }

    rt::Level Init() override
    {
        abc::Context &db = kmsys::records(context());
        // Kept so that it can be put back after the number has been proposed; the code that opened
        // the window relies on its own record still being in the buffer.
        const kmdata::ORDER_Record current = kmdata::ORDER_RECORD(db);
        m_orderCode = rt::clip(current.SRC_MODULE.str());
        if (m_orderCode.isEmpty())
            m_orderCode = kSalesOrderCode;
        setTitle(s("Generate Customer Invoice from Sales Order"));
        setHelpTopic(s("kestrova.chm::main_menu/sales/SalesOrderGenerateInv.htm"));
        window()->setMinimumWidth(480);
        layout()->addWidget(new QLabel(s("This function will generate customer invoice for sales order that\n"
                                         "has been marked fully delivered."),
            window()));
        auto *form = new QFormLayout;
        m_salesNo = entry(window(), s("SALES_NO"), 10);
        m_salesNo->setText(rt::clip(current.SALES_NO.str()));
        form->addRow(s("Sales Order No:"), m_salesNo);
        m_number = entry(window(), s("INV_NO"), 10);
        m_proposed = rt::clip(proposedCustomerDocumentNumber(db, kInvoiceCode));
        m_number->setText(m_proposed);
        kmdata::ORDER_RECORD(db) = current;
        form->addRow(s("Invoice No:"), m_number);
        addMessageLines(window(), form, m_msg1, m_msg2);
        layout()->addLayout(form);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        addButton(
            s("OK"), s("&OK"), [this] { generate(); }, buttons);
        addButton(
            s("Cancel"), s("Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
        addButton(
            s("Help"), s("&Help"), [this] { help(); }, buttons);
        layout()->addLayout(buttons);
        return rt::Level::Benign;
    }

private:
    // An empty order number just moves the focus and leaves the window open. Otherwise one run is
    // made, its outcome shown and the window's request posted.
    void generate()
    {
        const QString salesNo = rt::clip(m_salesNo->text());
        if (salesNo.isEmpty())
            return m_salesNo->setFocus();
        m_msg1->setText(s("Generation in progress. Please wait..."));
        m_msg2->setText(s("Generating: ") + salesNo);
        const InvoiceRun r = generateInvoiceFromSalesOrder(
            kmsys::records(context()), m_orderCode, salesNo, rt::clip(m_number->text()),
            [](const QString &text) { rt::message(text); },
            [](const QString &no) {
                // This question is the `again` step of the run, reached only when an invoice for
                // the order exists; answering no ends the run with nothing written.
                return rt::confirm(s("Sales order ") + no + s(" has been invoiced before.|Generate another invoice?"));
            },
            !m_proposed.isEmpty() && rt::clip(m_number->text()) == m_proposed);
        if (r.error)
            rt::message(r.message, rt::kInformationWindow, rt::Icon::Exclamation);
        else
            rt::message(r.written > 0 ? s("Customer Invoice Generation done.| Press OK button to continue.")
                                      : s("No Sales order to generate invoice.| Press OK button to continue."));
        // Completed is posted only when an invoice was written, so the opener can tell a run that
        // changed something from one that did not.
        post(r.written > 0 ? ui::RequestCompleted : ui::RequestCancelled);
    }

    QString m_orderCode;
    QLineEdit *m_salesNo = nullptr;
    QLineEdit *m_number = nullptr;
    QString m_proposed; // the series' number the window proposed
    QLabel *m_msg1 = nullptr;
    QLabel *m_msg2 = nullptr;
};

// The description of a stock document code: the "998" row of the code.
QString sourceDescription(abc::Context &db, const QString &code)
{
    // A missing row or a file that cannot be opened gives an empty label and does not keep the
    // window from opening.
    abc::FileManager &rows = kmdata::Access_SYS_ANO(db);
    if (!GV_CHKOPEN.OPENFILE(rows).ok())
        return QString();
    auto &san = kmdata::SYS_ANO_RECORD(db);
    rows.clearBuffer();
    san.COMPANY = "998";
    san.SRC_MODULE = code;
    return rows.fetch("SRC_MODULE_KEY").ok() ? rt::clip(san.DESC.str()) : QString();
}

// Offers two ways to bill stock documents: a range of numbers, with one customer document for
// each, or a selection combined into one. The document code comes from the STC_HDR record current
// at opening, and the radio buttons' ids carry the choices to generate().
class GenerateInvoiceWindow : public ui::WindowManager
{
public:
    explicit GenerateInvoiceWindow(ui::WindowContext &context)
        : WindowManager(context, s("GenerateInvoice"))
    {
    }

    rt::Level Init() override
    {
        abc::Context &db = kmsys::records(context());
        // Saved here and put back near the end of Init(), so that the lookups in between do not
        // leave the opener's buffer on another record.
        const kmdata::STC_HDR_Record current = kmdata::STC_HDR_RECORD(db);
        m_source = rt::clip(current.SRC_MODULE.str());
        setTitle(s("Generate Customer Transaction"));
        window()->setMinimumWidth(560);
        layout()->addWidget(new QLabel(s("This function will generate Customer transaction from Inventory transaction."), window()));
        auto *form = new QFormLayout;
        auto *source = new QLabel(sourceDescription(db, m_source), window());
        source->setObjectName(s("SRC_DESC"));
        form->addRow(s("Transaction:"), source);
        m_type = new QButtonGroup(window());
        auto *range = new QRadioButton(s("Inventory Document No:"), window());
        range->setObjectName(s("TYPE_RANGE"));
        auto *combine = new QRadioButton(s("Combine DOs "), window());
        combine->setObjectName(s("TYPE_COMBINE"));
        // The ids 0 and 1 are what the click handler and generate() test, so they must change
        // together.
        m_type->addButton(range, 0);
        m_type->addButton(combine, 1);
        range->setChecked(true);
        auto *rangeRow = new QHBoxLayout;
        m_from = entry(window(), s("FROM_NO"), 10);
        m_to = entry(window(), s("TO_NO"), 10);
        m_from->setText(rt::clip(current.DOC_NO.str()));
        m_to->setText(rt::clip(current.DOC_NO.str()));
        rangeRow->addWidget(range);
        rangeRow->addWidget(m_from);
        rangeRow->addWidget(new QLabel(s("to"), window()));
        rangeRow->addWidget(m_to);
        form->addRow(s("Select document range:"), rangeRow);
        auto *combineRow = new QHBoxLayout;
        combineRow->addWidget(combine);
        m_select = addButton(
            s("SelectDOs"), s("Select multiple delivery orders"), [this] { GenerateInvoice_MultiDO(context(), m_selection); },
            combineRow);
        // Set by hand because idClicked is sent for a user's click and not for setChecked(), so
        // the handler below does not run for the first state.
        m_select->setEnabled(false);
        form->addRow(QString(), combineRow);
        QObject::connect(m_type, &QButtonGroup::idClicked, window(), [this](int id) {
            m_from->setEnabled(id == 0);
            m_to->setEnabled(id == 0);
            m_select->setEnabled(id == 1);
        });
        m_target = new QButtonGroup(window());
        auto *targets = new QHBoxLayout;
        // The button ids are the positions in this list, and targetCode() uses them as indexes
        // into its own list of letters. Both must keep the same order.
        const char *choices[][2] = { { "I", "Invoice" }, { "C", "Credit Note" }, { "D", "Debit Note" }, { "S", "Cash Sale" } };
        for (int i = 0; i < 4; ++i) {
            auto *radio = new QRadioButton(s(choices[i][1]), window());
            radio->setObjectName(s("TARGET_") + s(choices[i][0]));
            m_target->addButton(radio, i);
            targets->addWidget(radio);
        }
        m_target->button(0)->setChecked(true);
        form->addRow(s("Transaction:"), targets);
        m_number = entry(window(), s("DOC_NO"), 10);
        m_proposed = rt::clip(proposedCustomerDocumentNumber(db, kInvoiceCode));
        m_number->setText(m_proposed);
        // Each document type has its own proposed number, so choosing a type replaces the entry,
        // including a number the user typed before.
        QObject::connect(m_target, &QButtonGroup::idClicked, window(), [this](int) {
            m_proposed = rt::clip(proposedCustomerDocumentNumber(kmsys::records(context()), targetCode()));
            m_number->setText(m_proposed);
        });
        form->addRow(s("Start with number:"), m_number);
        form->addRow(new QLabel(s("Note: The system automatic number setting for Customer invoice/\n"
                                  "Credit Note/Debit Note/Cash Sale must be set to 'Yes'."),
            window()));
        addMessageLines(window(), form, m_msg1, m_msg2);
        layout()->addLayout(form);
        kmdata::STC_HDR_RECORD(db) = current;
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        addButton(
            s("OK"), s("&OK"), [this] { generate(); }, buttons);
        addButton(
            s("Cancel"), s("Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
        layout()->addLayout(buttons);
        return rt::Level::Benign;
    }

private:
    // checkedId() gives -1 when no button is checked; that is read as the first choice, the
    // invoice, and so cannot index outside the list.
    QString targetCode() const
    {
        static const char *values[] = { "I", "C", "D", "S" };
        const int id = m_target->checkedId();
        return customerDocumentCode(s(values[id < 0 ? 0 : id]));
    }

    // Checks the entries first, and a rejected one leaves the window open for another try. After
    // that the run is made once and the window's request posted, whatever the outcome.
    void generate()
    {
        const QString from = rt::clip(m_from->text());
        const QString to = rt::clip(m_to->text());
        if (from.isEmpty())
            return m_from->setFocus();
        if (to.isEmpty())
            return m_to->setFocus();
        // Compares as text without regard to case, the same way stockDocuments() ends its walk.
        // Equal numbers are allowed and mean a single document.
        if (to.compare(from, Qt::CaseInsensitive) < 0) {
            rt::message(s("Starting value must be smaller than ending value."));
            return m_from->setFocus();
        }
        QString number = rt::clip(m_number->text());
        if (number.isEmpty()) {
            rt::message(s("No invoice number"));
            return m_number->setFocus();
        }
        const bool combine = m_type->checkedId() == 1;
        if (combine && m_selection.empty()) {
            rt::message(s("No delivery records"));
            return;
        }
        m_msg1->setText(s("Generation in progress. Please wait..."));
        const auto notice = [](const QString &text) { rt::message(text); };
        // The window repaints between documents; its buttons wait for the end of the run.
        const auto progress = [this](const QString &docNo) {
            m_msg2->setText(s("Generating: ") + docNo);
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        };
        abc::Context &db = kmsys::records(context());
        // The number the series proposed, left as it was: drawn again where another station took it.
        const bool fromSeries = !m_proposed.isEmpty() && number == m_proposed;
        // Both runs take the same notice and progress steps. The range run may change `number` as
        // it goes; the combined run uses it for its one document.
        const InvoiceRun r = combine
            ? combineDeliveryOrders(db, m_source, m_selection, targetCode(), number, notice, progress, fromSeries)
            : generateCustomerDocuments(db, m_source, from, to, targetCode(), number, notice, progress, fromSeries);
        if (r.error)
            rt::message(r.message, rt::kInformationWindow, rt::Icon::Exclamation);
        else
            rt::message(r.written > 0
                    ? s("Generation done.| Press OK button to continue.")
                    : s("No Delivery Order to generate Customer transaction.| Press OK button to continue."));
        post(r.written > 0 ? ui::RequestCompleted : ui::RequestCancelled);
    }

    QString m_source;
    // Filled by the selection window through a reference and kept as long as this window is open,
    // so opening the selection again starts from the earlier choice.
    std::vector<DeliverySelection> m_selection;
    QButtonGroup *m_type = nullptr;
    QButtonGroup *m_target = nullptr;
    QLineEdit *m_from = nullptr;
    QLineEdit *m_to = nullptr;
    QLineEdit *m_number = nullptr;
    QString m_proposed; // the series' number the window proposed
    QAbstractButton *m_select = nullptr;
    QLabel *m_msg1 = nullptr;
    QLabel *m_msg2 = nullptr;
};

// The selection window's list: three tabs read the "SEO" documents by key, a fourth shows the
// selection and leaves the list's order as it was.
class DeliveryOrderBrowse : public ui::BrowseClass
{
public:
    using BrowseClass::BrowseClass;
    // The tab's position in the order the tabs are added. Just three sort orders are set up, 0 to
    // 2, so this tab has none of its own.
    static constexpr int kSelectedTab = 3;

    // The selection tab has no sort order to switch to, so the current one is kept. If none has
    // been set yet, the first is used, so that the list has a valid order; other tabs go to the
    // base class.
    int ResetSort(bool force) override
    {
        if (currentTab() == kSelectedTab)
            return currentSort() < 0 ? SetSort(0, force) : currentSort();
        return BrowseClass::ResetSort(force);
    }
};

// Lets the user gather delivery orders of one account. It works on its own copy of the selection,
// and the caller's list is touched only in close(), so leaving the window some other way keeps the
// earlier choice.
class MultiDOWindow : public ui::WindowManager
{
public:
    MultiDOWindow(ui::WindowContext &context, std::vector<DeliverySelection> &selection)
        : WindowManager(context, s("GenerateInvoice_MultiDO"))
        , m_caller(selection)
        , m_list(selection)
        , m_rows(kmdata::Relate_STC_HDR(kmsys::records(context)))
        , m_browse(*this, m_rows, m_rows)
    {
    }

    rt::Level Init() override
    {
        // When the list cannot be opened, Init() gives up before any control is built.
        if (!m_rows.openResult().ok())
            return rt::Level::Notify;
        setTitle(s("Select Multiple Delivery Orders (for same account)"));
        // A delivery order still being typed is no one's to invoice yet.
        hideReserved(kmsys::records(context()), m_rows, kmdata::Access_STC_HDR(kmsys::records(context())));
        const QString dates = ledgerDatePicture();
        m_browse.addTab(s("&By Document No"));
        m_browse.addTab(s("By Da&te"));
        m_browse.addTab(s("B&y Account Code"));
        m_browse.addTab(s("Selected Delivery Orders"));
        m_browse.addSortOrder(ui::SortOrder::on(s("SRC_MODULE_KEY"))
                                  .range({ s("SEO") })
                                  .locate(ui::LocatorKind::Incremental, s("DOC_NO")));
        m_browse.addSortOrder(ui::SortOrder::on(s("DATE_KEY")).locate(ui::LocatorKind::Incremental, s("DATE"), dates));
        m_browse.addSortOrder(ui::SortOrder::on(s("ACC_INV_KEY")).locate(ui::LocatorKind::Incremental, s("ACC_CODE")));
        // The date and account orders have no range on the code as the first one has, so the
        // condition is what keeps other stock documents out of them.
        for (int i = 0; i < 3; ++i)
            m_browse.sortOrder(i).conditions = { ui::RowCondition::is(s("SRC_MODULE"), s("SEO")) };
        // The order of the columns matters: add() reads the number from column 0 and the account
        // from column 2, and showLines() reads the serial from column 14. A column put in between
        // shifts those positions.
        m_browse.addColumn(s("Document No"), s("DOC_NO"), s("@s10"));
        m_browse.addColumn(s("Date"), s("DATE"), dates);
        m_browse.addColumn(s("Account code"), s("ACC_CODE"), s("@s10"));
        m_browse.addColumn(
            s("Account Name"), [this](const ui::RowView &r) {
                return ledgerAccountName(kmsys::records(context()), r.text(s("ACC_CODE")));
            });
        m_browse.addColumn(s("Description"), s("DESC"), s("@s40"));
        m_browse.addColumn(s("Reference no"), s("REF_NO"), s("@s10"));
        m_browse.addColumn(s("Cur"), s("CUR"), s("@s3"));
        m_browse.addColumn(s("Exchg rate"), s("EX_RATE"), s("@n_10.4"));
        m_browse.addColumn(s("Dept."), s("DEPT"), s("@s5"));
        m_browse.addColumn(s(" Project"), s("PROJECT"), s("@s5"));
        m_browse.addColumn(s("G/L Group"), s("GROUP"), s("@s5"));
        m_browse.addColumn(s("Posted"), s("POSTED"), s("@s1"));
        m_browse.addColumn(s("Year"), s("YEAR"), s("@n4"));
        m_browse.addColumn(s("Period"), s("PERIOD"), s("@n2"));
        m_browse.addColumn(s("Sequence No"), s("TRAN_NO"), s("@n_10.0"));
        m_browse.setButtons(false, false, false);
        m_browse.open();
        // The list's own Close gives way to the window's, which checks the selection first.
        if (QWidget *listClose = control(s("Close"))) {
            // Renamed so that the name "Close" is free for the window's own button, added further
            // down under that name.
            listClose->setObjectName(s("ListClose"));
            listClose->hide();
        }

        // The highlighted document's lines, below the list.
        m_quantities = quantityPicture("@n-15.");
        m_lines = new QTreeWidget(window());
        m_lines->setObjectName(s("Lines"));
        m_lines->setRootIsDecorated(false);
        m_lines->setHeaderLabels({ s("Product code"), s("Quantity"), s("Unit"), s("Description") });
        m_lines->setMaximumHeight(160);
        layout()->addWidget(m_lines);
        m_chosen = new QTreeWidget(window());
        m_chosen->setObjectName(s("Selected"));
        m_chosen->setRootIsDecorated(false);
        m_chosen->setHeaderLabels({ s("Delivery Order No") });
        layout()->addWidget(m_chosen, 1);
        showChosen();
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        addButton(
            s("Add"), s("&Add"), [this] { add(); }, buttons);
        addButton(
            s("Remove"), s("&Remove"), [this] { remove(); }, buttons);
        addButton(
            s("Close"), s("Close"), [this] { close(); }, buttons);
        layout()->addLayout(buttons);
        // Connected after the list was opened, with m_lines as the context object, so the
        // connections end when that widget is destroyed.
        QObject::connect(m_browse.view()->selectionModel(), &QItemSelectionModel::currentRowChanged,
            m_lines, [this] { showLines(); });
        QObject::connect(m_browse.tabs(), &QTabBar::currentChanged, m_lines, [this] { showTab(); });
        // Called once by hand, since no tab change has been signalled yet and the controls must
        // match the first tab.
        showTab();
        window()->resize(900, 560);
        return rt::Level::Benign;
    }

private:
    bool onSelection() const { return m_browse.currentTab() == DeliveryOrderBrowse::kSelectedTab; }

    // Shows either the list with its document lines or the chosen orders, and enables Add only on
    // the former and Remove only on the latter.
    void showTab()
    {
        const bool chosen = onSelection();
        m_browse.view()->setVisible(!chosen);
        m_browse.findEntry()->setEnabled(!chosen);
        m_lines->setVisible(!chosen);
        m_chosen->setVisible(chosen);
        if (QWidget *add = control(s("Add")))
            add->setEnabled(!chosen);
        if (QWidget *remove = control(s("Remove")))
            remove->setEnabled(chosen);
        showLines();
    }

    // Clears the lines first, so that no highlighted row, a row without a readable serial or a
    // file that will not open leaves an empty list and not the lines of the previous document.
    void showLines()
    {
        m_lines->clear();
        const int row = m_browse.highlighted();
        if (onSelection() || row < 0)
            return;
        const QStringList texts = m_browse.rowTexts(row);
        bool ok = false;
        // The serial is taken from the displayed text, so commas from formatting are removed
        // before it is read: "1,234" becomes 1234.
        const double tranNo = rt::clip(texts.value(kSequenceColumn)).remove(u',').toDouble(&ok);
        if (!ok)
            return;
        abc::Context &db = kmsys::records(context());
        abc::FileManager &lines = kmdata::Access_A_STCITEM(db);
        if (!GV_CHKOPEN.OPENFILE(lines).ok())
            return;
        auto &stc = kmdata::A_STCITEM_RECORD(db);
        const rt::Decimal serial = rt::Decimal::fromDouble(tranNo, 0);
        lines.clearBuffer();
        stc.TRAN_NO = serial;
        lines.setFrom(lines.info().keyIndex("TRAN_NO_KEY"), 1);
        while (lines.next().ok() && stc.TRAN_NO.value() == serial) {
            // The item is owned by m_lines, its parent, and is deleted by the next clear().
            auto *item = new QTreeWidgetItem(m_lines, { rt::clip(stc.PROD_CODE.str()),
                rt::FORMAT(stc.QNTY.value(), m_quantities).trimmed(), rt::clip(stc.UNIT.str()), rt::clip(stc.DESC.str()) });
            item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        }
    }

    // Rebuilds the rows in the order of m_list. remove() relies on this, using the row's index as
    // the index in the list.
    void showChosen()
    {
        m_chosen->clear();
        for (const DeliverySelection &d : m_list)
            (new QTreeWidgetItem(m_chosen))->setText(0, d.docNo);
    }

    // A number already chosen is ignored, so a delivery order cannot be picked twice. The account
    // is stored with it for the check in close(), and the list is sorted again so that a new entry
    // takes its place by number.
    void add()
    {
        const int row = m_browse.highlighted();
        if (onSelection() || row < 0)
            return;
        const QStringList texts = m_browse.rowTexts(row);
        const QString docNo = rt::clip(texts.value(0));
        if (std::any_of(m_list.begin(), m_list.end(), [&](const DeliverySelection &d) { return sameText(d.docNo, docNo); }))
            return;
        m_list.push_back({ docNo, rt::clip(texts.value(2)) });
        std::sort(m_list.begin(), m_list.end(), [](const DeliverySelection &a, const DeliverySelection &b) {
            return a.docNo.compare(b.docNo, Qt::CaseInsensitive) < 0;
        });
        showChosen();
    }

    void remove()
    {
        // With nothing highlighted the index is -1, which is caught here before it could be used
        // to erase.
        const int i = m_chosen->indexOfTopLevelItem(m_chosen->currentItem());
        if (i < 0) {
            rt::message(s("No record selected."));
            return;
        }
        m_list.erase(m_list.begin() + i);
        showChosen();
    }

    // Compares each account with the first one's and, on a difference, tells the user and stays
    // open so that the selection can be corrected. An empty list passes and hands back an empty
    // selection.
    void close()
    {
        m_caller.clear();
        for (const DeliverySelection &d : m_list) {
            if (!sameText(d.account, m_list.front().account)) {
                rt::message(s("Selected delivery orders have different account code.|All delivery orders must be of the same account code."));
                return;
            }
            m_caller.push_back(d);
        }
        post(ui::RequestCompleted);
    }

    // Position of the "Sequence No" column, counted from 0 in the order Init() adds the columns.
    static constexpr int kSequenceColumn = 14;
    std::vector<DeliverySelection> &m_caller;
    std::vector<DeliverySelection> m_list;
    // Members are built in the order they are declared, and m_browse is built on m_rows, so this
    // one must stay above it.
    ui::TableRows m_rows;
    DeliveryOrderBrowse m_browse;
    QString m_quantities;
    QTreeWidget *m_lines = nullptr;
    QTreeWidget *m_chosen = nullptr;
};

} // namespace

// Expects the stock document to start from in the STC_HDR buffer: the window takes its code and
// number as the first entries.
void GenerateInvoice(ui::WindowContext &context)
{
    GenerateInvoiceWindow window(context);
    window.run();
}

// `selection` goes in as the earlier choice and comes back changed when the user closes with the
// Close button. It must outlive the window, which keeps a reference to it.
void GenerateInvoice_MultiDO(ui::WindowContext &context, std::vector<DeliverySelection> &selection)
{
    MultiDOWindow window(context, selection);
    window.run();
}

// Expects the sales order in the ORDER buffer; if that record has no code, the window falls back
// to the standard sales order code.
void GenerateInvoiceSO(ui::WindowContext &context)
{
    GenerateInvoiceSOWindow window(context);
    window.run();
}

} // namespace kmtrade
