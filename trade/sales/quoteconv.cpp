/*
 * Turns accepted quotations into sales orders (a range of them), a delivery order or an invoice
 * (one quotation each). A conversion opens its files, takes a quotation whose status is "C",
 * passes it by when it is held elsewhere, and asks before converting one that a document of the
 * target kind already records. The document then goes out as one unit and `number` comes back
 * moved on for the next. The record buffers are shared through the context, so what a later read
 * or write may replace is copied out first. The quotation is not written here: the source number
 * kept in the new header is what reveals a repeat.
 */
#include "trade/sales/quoteconv.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_letrans.h"
#include "data/dictionary/tables/a_order.h"
#include "data/dictionary/tables/a_squoitem.h"
#include "data/dictionary/tables/a_squote.h"
#include "data/dictionary/tables/a_stchdr.h"
#include "data/dictionary/tables/com_do.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/order.h"
#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/ori_sub.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/squoitem.h"
#include "data/dictionary/tables/squote.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stcisub.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/dictionary/tables/sys_ano.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "sys/autono.h"
#include "trade/objects/doclinks.h"
#include "trade/objects/documentuse.h"
#include "trade/objects/ledgersteps.h"
#include "trade/objects/stockdocuments.h"
#include "trade/sales/quotes.h"
#include "trade/sales/salesorders.h"

#include <limits>
#include <optional>
#include <vector>

namespace kmtrade
{

namespace
{

const QString kSeries = QStringLiteral("999");
const QString kDeliveryOrderCode = QStringLiteral("SEO");
const QString kInvoiceCode = QStringLiteral("ARB");
// Proposed numbers, and the number from which the following one is made, are cut to this many
// characters.
constexpr int kNumberWidth = 10;
constexpr int kPictureWidth = 30;

// The scans and key checks below rely on this: a field and a caller's argument match even when
// they differ in case or in what rt::clip takes off.
bool sameText(const QString &a, const QString &b)
{
    return rt::clip(a).compare(rt::clip(b), Qt::CaseInsensitive) == 0;
}

// Opens the quotation, order and product files and stops at the first failure; a default Error
// means success. COMPANY and the delivery and invoice files are not among them, so the converters
// that need those open them on their own.
store::Error openAll(abc::Context &db)
{
    for (abc::FileManager *f : { &kmdata::Access_SQUOTE(db), &kmdata::Access_A_SQUOTE(db),
             &kmdata::Access_SQUOITEM(db), &kmdata::Access_A_SQUOITEM(db), &kmdata::Access_ORDER(db),
             &kmdata::Access_A_ORDER(db), &kmdata::Access_ORDITEM(db), &kmdata::Access_ORI_SUB(db),
             &kmdata::Access_PRODUCT(db) })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*f))
            return e;
    return store::Error();
}

// The quotations of the code numbered from `from` to `to`, in number order, read before anything
// is written.
std::vector<kmdata::SQUOTE_Record> quotations(abc::Context &db, const QString &code, const QString &from,
    const QString &to)
{
    // The records are copied out of the A_SQUOTE buffer because quotationInUse() reads through the
    // same file manager and would otherwise disturb the scan.
    std::vector<kmdata::SQUOTE_Record> out;
    abc::FileManager &reader = kmdata::Access_A_SQUOTE(db);
    auto &q = kmdata::A_SQUOTE_RECORD(db);
    reader.clearBuffer();
    q.SRC_MODULE = rt::clip(code);
    q.QUOTE_NO = rt::clip(from);
    reader.setFrom(reader.info().keyIndex("PK_SRC_MODULE"));
    // The first read lands on the first key at or after code and `from`, so both ends are tested
    // on each record. The range goes by text, not by value: "Q0009" to "Q0011" takes in "Q0010",
    // but "Q9" to "Q10" gives nothing, because "Q9" already sorts after "Q10".
    while (reader.next().ok() && sameText(q.SRC_MODULE.str(), code)
        && rt::clip(q.QUOTE_NO.str()).compare(rt::clip(to), Qt::CaseInsensitive) <= 0)
        out.push_back(q);
    return out;
}

// Whether the quotation is open for change in a form elsewhere.
bool quotationInUse(abc::Context &db, const kmdata::SQUOTE_Record &quote)
{
    // The quotation is fetched again since the caller holds a copy, while heldElsewhere() needs
    // the position of a record just read. One that cannot be fetched counts as not in use.
    abc::FileManager &reader = kmdata::Access_A_SQUOTE(db);
    auto &q = kmdata::A_SQUOTE_RECORD(db);
    reader.clearBuffer();
    q.SRC_MODULE = quote.SRC_MODULE.str();
    q.QUOTE_NO = quote.QUOTE_NO.str();
    return reader.fetch("PK_SRC_MODULE").ok() && heldElsewhere(reader, reader.position());
}

// Puts the file error on lines of its own below the message, so `head` has to be complete, with
// its document number, before it comes here.
QString withFileError(const QString &head, const store::Error &e)
{
    return head + QStringLiteral("\r\nFile error: ") + rt::clip(e.text()) + QStringLiteral("\r\nFile: ")
        + rt::clip(e.file);
}

// The product of a line; a missing one reads as a blank record.
kmdata::PRODUCT_Record lineProduct(abc::Context &db, const QString &code)
{
    abc::FileManager &products = kmdata::Access_PRODUCT(db);
    auto &pro = kmdata::PRODUCT_RECORD(db);
    products.clearBuffer();
    pro.PROD_CODE = code;
    // A failed fetch would leave the wanted code in the buffer, so the buffer is cleared again and
    // the caller gets a record blank in every field, PROD_CODE included. A blank code is not
    // looked up at all. The record goes back by value, so later product reads leave it as it is.
    if (rt::clip(code).isEmpty() || !products.fetch("PROD_CODE_KEY").ok())
        products.clearBuffer();
    return pro;
}

// The quotation's customer into the COMPANY buffer: "" when it is one, else the message (`error`
// tells a read failure from a refusal).
QString customerProblem(abc::Context &db, const QString &account, store::Error &error)
{
    // COMPANY must be open already. On success the buffer holds the customer, and both callers
    // copy it straight away, before other work can replace it.
    abc::FileManager &accounts = kmdata::Access_COMPANY(db);
    auto &com = kmdata::COMPANY_RECORD(db);
    accounts.clearBuffer();
    com.ACC_CODE = account;
    // The assignment inside the condition keeps the fetch error. A blank account skips the fetch
    // and leaves `error` clear, so RecordNotAvailable is put in its place; that way this branch
    // reports a read failure in both cases.
    if (rt::clip(account).isEmpty() || (error = accounts.fetch("ACC_CODE_KEY"))) {
        if (error.ok())
            error = store::Error::of(store::RecordNotAvailable, accounts.fileName());
        return withFileError(QStringLiteral("Unable to get customer record.|Account code: ") + rt::clip(account), error);
    }
    // Here the record was read, so `error` stays clear while the text is not empty. The callers
    // tell a refusal by that pair and report it with code 1.
    if (rt::clip(com.DEBTOR_COM.str()) != u"Y")
        return QStringLiteral("The account ") + rt::clip(account)
            + QStringLiteral(" is not a customer account, no transaction is allow.|Check Tasks > Sales > Customer.");
    return QString();
}

// The account's delivery address with the lowest number.
std::optional<kmdata::COM_DO_Record> firstAddress(abc::Context &db, const QString &account)
{
    // The file is opened here rather than by the converter, because an address is optional: a
    // failed open, a blank account and an account without addresses all give nullopt, and the
    // conversion goes on.
    abc::FileManager &addresses = kmdata::Access_COM_DO(db);
    if (!GV_CHKOPEN.OPENFILE(addresses).ok() || rt::clip(account).isEmpty())
        return std::nullopt;
    auto &cdo = kmdata::COM_DO_RECORD(db);
    addresses.clearBuffer();
    cdo.ACC_CODE = account;
    // The smallest 16-bit number, -32768, starts the scan ahead of each address the account can
    // have, so the first one read has the lowest number even if that is zero or negative.
    cdo.NUM = std::numeric_limits<std::int16_t>::min();
    addresses.setFrom(addresses.info().keyIndex("ACC_CODE_KEY"));
    // For an account without addresses the scan lands on the next account's first one, hence the
    // comparison.
    if (addresses.next().ok() && sameText(cdo.ACC_CODE.str(), account))
        return cdo;
    return std::nullopt;
}

// Whether a header of `docCode` read through `reader` records the quotation `quoteNo` in the field
// `source`: the first header at or after the two on `key`, which leads with code and source.
template <typename Record, typename CodeField, typename SourceField>
bool convertedBefore(abc::FileManager &reader, Record &record, CodeField Record::*code, SourceField Record::*source,
    const char *key, const QString &docCode, const QString &quoteNo)
{
    // `record` has to be the buffer of `reader`, since the key values are set in it and the result
    // is read back from it. The member pointers let one body serve orders, which keep the
    // quotation in SYSTEM5, and stock and ledger headers, which keep it in REF_NO.
    reader.clearBuffer();
    record.*code = docCode;
    record.*source = quoteNo;
    reader.setFrom(reader.info().keyIndex(key), 2);
    // A search for "Q5" may stop at a header made from "Q6" or at one of another document code, so
    // both fields are compared before it counts as a match.
    return reader.next().ok() && sameText((record.*code).str(), docCode) && sameText((record.*source).str(), quoteNo);
}

// The accepted quotation of the code and number, or nullopt after telling `refused`.
std::optional<kmdata::SQUOTE_Record> acceptedQuotation(abc::Context &db, const QString &code, const QString &quoteNo,
    const std::function<void(const QString &)> &refused, bool &found)
{
    // Giving the same number as both ends of the range finds a single quotation with the
    // case-blind comparison of the range scan.
    const std::vector<kmdata::SQUOTE_Record> found_ = quotations(db, code, quoteNo, quoteNo);
    // `found` separates the two nullopt results: false when there is no such quotation, true when
    // there is one whose status is not "C", which `refused` has then been told about.
    found = !found_.empty();
    if (!found)
        return std::nullopt;
    if (rt::clip(found_.front().QUOTE_STAT.str()) != u"C") {
        if (refused)
            refused(rt::clip(found_.front().QUOTE_NO.str()));
        return std::nullopt;
    }
    return found_.front();
}

QString followingNumber(abc::Context &db, const QString &code, const QString &number)
{
    // GETAUTONO takes the current number in `next` and replaces it in place, so it works on a copy
    // and the caller's number stays as it was. An error gives an empty text; the delivery order
    // and invoice conversions then keep the number they have just used.
    QString next = rt::clip(number).left(kNumberWidth), picture;
    std::int16_t error = 0;
    GETAUTONO(db, code, kSeries, 0, next, picture, error, kNumberWidth, kPictureWidth);
    return error ? QString() : next;
}

} // namespace

// An empty result means there is nothing to propose: either the order file did not open or the
// numbering is manual and the user has to type a number.
QString proposedSalesOrderNumber(abc::Context &db)
{
    bool manual = false;
    QString picture;
    if (!GV_CHKOPEN.OPENFILE(kmdata::Access_A_ORDER(db)).ok())
        return QString();
    const QString number
        = nextDocumentNumber(db, kmdata::Access_A_ORDER(db), "SRC_MODULE_KEY", kSalesOrderCode, manual, picture);
    return manual ? QString() : number.left(kNumberWidth);
}

// Each quotation is converted in a transaction of its own. A failure ends the run, but the orders
// committed before it stay and are counted in `run.written`. `number` goes in as the number of the
// first order and comes back as the one after the last order written.
ConversionRun convertToSalesOrders(abc::Context &db, const QString &code, const QString &from, const QString &to,
    QString &number, const std::function<void(const QString &)> &progress,
    const std::function<void(const QString &)> &refused, const std::function<bool(const QString &)> &again)
{
    ConversionRun run;
    if (store::Error e = openAll(db)) {
        run.error = e.code ? e.code : 1;
        run.message = fileErrorMessage(QStringLiteral("Sales Order Generation Error."), e);
        return run;
    }
    abc::FileManager &headers = kmdata::Access_ORDER(db);
    abc::FileManager &lines = kmdata::Access_ORDITEM(db);
    abc::FileManager &extras = kmdata::Access_ORI_SUB(db);
    auto &ord = kmdata::ORDER_RECORD(db);
    auto &ori = kmdata::ORDITEM_RECORD(db);
    auto &ois = kmdata::ORI_SUB_RECORD(db);
    const std::int32_t date = GV_CSYSTEM.KM.SYSDT;
    for (const kmdata::SQUOTE_Record &q : quotations(db, code, from, to)) {
        const QString quoteNo = rt::clip(q.QUOTE_NO.str());
        if (rt::clip(q.QUOTE_STAT.str()) != u"C") {
            if (refused)
                refused(quoteNo);
            continue;
        }
        // A quotation in use does not stop the range; it is listed in the result, so the caller
        // can name the ones left out.
        if (quotationInUse(db, q)) {
            run.inUse << quoteNo;
            continue;
        }
        // The question is put only when an earlier order exists and the caller gave `again`.
        // Without that callback the quotation is converted once more, unasked.
        if (convertedBefore(kmdata::Access_A_ORDER(db), kmdata::A_ORDER_RECORD(db), &kmdata::ORDER_Record::SRC_MODULE,
                &kmdata::ORDER_Record::SYSTEM5, "SRC_QUOTE_KEY", kSalesOrderCode, quoteNo)
            && again && !again(quoteNo))
            continue;
        if (progress)
            progress(quoteNo);
        // A failure without a code is reported as 1, so that `run.error` is never zero after one.
        // The quotation number is joined to the end of `head`, which is why the messages below end
        // in their label.
        const auto fail = [&](const QString &head, const store::Error &e) {
            run.error = e.code ? e.code : 1;
            run.message = withFileError(head + quoteNo, e);
            return run;
        };
        const QString salesNo = rt::clip(number);
        const std::vector<kmdata::SQUOITEM_Record> source = quotationLines(db, q.OID.str());
        // The order, its lines and their details are kept together or not at all.
        store::Transaction unit(db.session(), { headers.fileName() });
        if (!unit.ok())
            return fail(QStringLiteral("Sales Order Generation Error.|Quotation No: "), unit.error());
        // Clearing first keeps fields that are not set below from carrying over the values of the
        // previous order in the range.
        headers.clearBuffer();
        ord.TRAN_NO = 0; // drawn by the add
        ord.SALES_NO = salesNo;
        ord.SALES_DT = date;
        ord.SRC_MODULE = kSalesOrderCode;
        ord.ACC_CODE = rt::clip(q.ACC_CODE.str());
        // The order number doubles as a customer order reference: "S0012" gives "PO-S0012". Its
        // date is the quotation's, while the order itself, its year and its period follow the
        // system date.
        ord.PO_NO = QStringLiteral("PO-") + salesNo;
        ord.PO_DT = q.QUOTE_DATE;
        ord.AMT = 0;
        ord.FRAMT = 0;
        ord.CUR = rt::clip(q.CUR.str());
        ord.EX_RATE = q.EX_RATE.value();
        ord.TERMS = q.TERMS;
        ord.POSTED = "N";
        ord.COMPLETE = "N";
        ord.ISSUED_BY = rt::clip(q.ISSUED_BY.str());
        ord.YEAR = std::int16_t(rt::yearOf(date));
        ord.PERIOD = std::int16_t(rt::monthOf(date));
        ord.DESC = rt::clip(q.DESC1.str());
        ord.DESC2 = q.DESC2.str().left(180);
        ord.SYSTEM5 = quoteNo; // the quotation it came from
        if (store::Error e = headers.insert())
            return fail(QStringLiteral("Sales Order Generation Error.|Quotation No: "), e);
        // The number exists only after the insert, so it is read here and then ties the lines and
        // their details to the header.
        const rt::Decimal tranNo = ord.TRAN_NO.value();
        for (const kmdata::SQUOITEM_Record &line : source) {
            const QString product = line.PROD_CODE.str().left(15);
            // A product that is missing or blank does not stop the order; the line is written with
            // a blank location.
            const QString location = rt::clip(lineProduct(db, product).DEF_LOC.str());
            lines.clearBuffer();
            ori.TRAN_NO = tranNo;
            ori.NUM = line.NUM;
            ori.SYSTEM6 = line.NUM_PRN;
            ori.PROD_CODE = product;
            ori.DESC = rt::clip(line.DESC1.str());
            ori.UNIT = line.UNIT.str().left(5);
            // Price, quantity and packing are rounded to four decimals, so 12.34567 becomes
            // 12.3457. EXTENDED is taken over as quoted, not worked out again, and need not equal
            // the rounded price times the rounded quantity.
            ori.PRICE = line.PRICE.value().rounded(4);
            ori.SYSTEM5 = line.PRICE.value().rounded(4);
            ori.EXTENDED = line.EXTENDED.value();
            ori.QNTY = line.QNTY.value().rounded(4);
            ori.QNTY_DEL = 0;
            ori.QNTY_CUR = 0;
            ori.LOCATION = location;
            ori.POSTED = "N";
            ori.REMARK = rt::clip(line.REMARK.str());
            ori.GROUP = rt::clip(line.GROUP1.str());
            ori.PACKING = line.PACKING.value().rounded(4);
            ori.PACK_UNIT = line.PACK_UNIT.str().left(10);
            // The order line's write steps commit its quantity on the product; nothing here writes it.
            if (store::Error e = lines.insert())
                return fail(QStringLiteral("Unable to add item record.|Quotation No: "), e);
            // Each line gets a detail record under the same TRAN_NO and NUM, which pair the two;
            // it carries the second description.
            extras.clearBuffer();
            ois.TRAN_NO = tranNo;
            ois.NUM = line.NUM;
            ois.DESC2 = line.DESC2.str();
            if (store::Error e = extras.insert())
                return fail(QStringLiteral("Unable to update Sales Order item record.|QuoteNo: "), e);
        }
        if (store::Error e = unit.commit())
            return fail(QStringLiteral("Sales Order Generation Error.|Quotation No: "), e);
        // Counting and moving on to the next number wait for the commit, so an order that fails is
        // not counted and leaves `number` unchanged. The next pass of the loop takes its order
        // number from here.
        ++run.written;
        number = followingNumber(db, kSalesOrderCode, salesNo);
    }
    return run;
}

namespace
{

// Whether a delivery order (a form's reserved one too) already carries the number.
bool deliveryNumberTaken(abc::Context &db, const QString &number)
{
    // The check reads through A_STCHDR, which leaves the STC_HDR buffer used for the new header
    // alone.
    abc::FileManager &reader = kmdata::Access_A_STCHDR(db);
    auto &ash = kmdata::A_STCHDR_RECORD(db);
    reader.clearBuffer();
    ash.SRC_MODULE = kDeliveryOrderCode;
    ash.DOC_NO = number;
    return reader.fetch("SRC_MODULE_KEY").ok();
}

} // namespace

ConversionRun convertToDeliveryOrder(abc::Context &db, const QString &code, const QString &quoteNo, QString &number,
    const std::function<void(const QString &)> &progress, const std::function<void(const QString &)> &refused,
    const std::function<bool(const QString &)> &again)
{
    // With `fromSeries` false the caller's number is used as given: it is neither checked under
    // the series' hold nor replaced.
    return convertToDeliveryOrder(db, code, quoteNo, number, progress, refused, again, false);
}

// Converts one quotation. When it is missing, not accepted, in use or declined by `again`, the run
// comes back with nothing written and no error. `number` changes only on success.
ConversionRun convertToDeliveryOrder(abc::Context &db, const QString &code, const QString &quoteNo, QString &number,
    const std::function<void(const QString &)> &progress, const std::function<void(const QString &)> &refused,
    const std::function<bool(const QString &)> &again, bool fromSeries)
{
    ConversionRun run;
    // This one takes the finished message, since the texts below place the quotation number and
    // the retry hint differently.
    const auto fail = [&](const QString &message, const store::Error &e) {
        run.error = e.code ? e.code : 1;
        run.message = message;
        return run;
    };
    for (abc::FileManager *f : { &kmdata::Access_STC_HDR(db), &kmdata::Access_A_STCHDR(db), &kmdata::Access_STCITEM(db),
             &kmdata::Access_STCISUB(db), &kmdata::Access_COMPANY(db) })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*f))
            return fail(fileErrorMessage(QStringLiteral("D/O Generation Error."), e), e);
    if (store::Error e = openAll(db))
        return fail(fileErrorMessage(QStringLiteral("D/O Generation Error."), e), e);
    bool found = false;
    const std::optional<kmdata::SQUOTE_Record> quote = acceptedQuotation(db, code, quoteNo, refused, found);
    if (!quote)
        return run;
    const kmdata::SQUOTE_Record &q = *quote;
    const QString number_ = rt::clip(q.QUOTE_NO.str());
    if (quotationInUse(db, q)) {
        run.inUse << number_;
        return run;
    }
    if (convertedBefore(kmdata::Access_A_STCHDR(db), kmdata::A_STCHDR_RECORD(db), &kmdata::STC_HDR_Record::SRC_MODULE,
            &kmdata::STC_HDR_Record::REF_NO, "SRC_REF_KEY", kDeliveryOrderCode, number_)
        && again && !again(number_))
        return run;
    if (progress)
        progress(number_);
    store::Error readError;
    const QString problem = customerProblem(db, q.ACC_CODE.str(), readError);
    if (!problem.isEmpty()) {
        run.error = readError.code ? readError.code : 1;
        run.message = problem;
        return run;
    }
    // A copy, because the buffer is shared and the header is filled from the customer only after
    // further reads.
    const kmdata::COMPANY_Record com = kmdata::COMPANY_RECORD(db);
    // The first delivery address ships the order, and its sales person, when named, sells it.
    std::int16_t shipTo = 0;
    QString salesman = rt::clip(com.SALESMAN.str());
    if (const std::optional<kmdata::COM_DO_Record> address = firstAddress(db, q.ACC_CODE.str())) {
        shipTo = address->NUM;
        if (!rt::clip(address->SYSTEM2.str()).isEmpty())
            salesman = rt::clip(address->SYSTEM2.str());
    }
    const std::vector<kmdata::SQUOITEM_Record> source = quotationLines(db, q.OID.str());
    abc::FileManager &headers = kmdata::Access_STC_HDR(db);
    abc::FileManager &lines = kmdata::Access_STCITEM(db);
    abc::FileManager &memos = kmdata::Access_STCISUB(db);
    auto &sth = kmdata::STC_HDR_RECORD(db);
    auto &stc = kmdata::STCITEM_RECORD(db);
    auto &ste = kmdata::STCISUB_RECORD(db);
    const std::int32_t date = GV_CSYSTEM.KM.SYSDT;
    QString docNo = rt::clip(number);
    const QString headerHead = QStringLiteral("D/O Generation Error.\r\nQuotation No: ") + number_;
    // The delivery order with its lines and their descriptions is kept together or not at all.
    store::Transaction unit(db.session(), { headers.fileName() });
    if (!unit.ok())
        return fail(withFileError(headerHead, unit.error()) + QStringLiteral("\r\nRetry D/O generation."),
            unit.error());
    if (fromSeries && !docNo.isEmpty()) {
        // Under the series' hold every station reads the same highest number: the one after it is
        // no other's, and no form's that reserved one meanwhile.
        if (store::Error e = holdNumberSeries(db, headers, kDeliveryOrderCode))
            return fail(withFileError(headerHead, e) + QStringLiteral("\r\nRetry D/O generation."), e);
        // The test has to follow the hold, or another station could take the number between test
        // and add. If "D5" is taken and the series gives "D7", the second pass tests "D7" and
        // stops when it is free. The loop also ends when numbering is manual, or when the series
        // has no number or repeats the same one; after two replacements at most, the number goes
        // to the insert as it stands.
        for (int tries = 0; tries < 2 && deliveryNumberTaken(db, docNo); ++tries) {
            bool manual = false;
            QString picture;
            const QString next = rt::clip(nextStockDocumentNumber(db, kDeliveryOrderCode, manual, picture)).left(10);
            if (manual || next.isEmpty() || next.compare(docNo, Qt::CaseInsensitive) == 0)
                break;
            docNo = next;
        }
    }
    headers.clearBuffer();
    sth.TRAN_NO = 0; // drawn by the add
    sth.REF_NO = number_; // the quotation it came from
    sth.ACC_CODE = rt::clip(q.ACC_CODE.str());
    sth.DATE = date;
    sth.DOC_NO = docNo;
    sth.SRC_MODULE = kDeliveryOrderCode;
    // The header carries the customer's ledger code, while each line below carries the sales code
    // of its product.
    sth.GLED_CODE = rt::clip(com.DEBTOR_GLED.str());
    sth.DESC = rt::clip(q.DESC1.str());
    sth.TERMS = q.TERMS;
    sth.CUR = rt::clip(q.CUR.str());
    sth.EX_RATE = q.EX_RATE.value();
    sth.CLR = "N";
    sth.POSTED = "N";
    sth.PERIOD = std::int16_t(rt::monthOf(date));
    sth.YEAR = std::int16_t(rt::yearOf(date));
    // The delivery order names the user who runs the conversion, whereas a sales order keeps the
    // name from the quotation.
    sth.ISSUED_BY = rt::clip(GV_CSYSTEM.UP.USERID.str());
    sth.SALESMAN = salesman;
    sth.DEL_DT = q.DEL_DT;
    sth.SHIPVIA = rt::clip(q.SHIPVIA.str());
    sth.DOADDR = shipTo;
    sth.MESS_CODE = rt::clip(com.MESSCODE.str());
    sth.AREA = rt::clip(com.AREA.str());
    sth.COM_TYPE = rt::clip(com.COM_TYPE.str());
    sth.COLL_CODE = rt::clip(com.COLL_CODE.str());
    sth.SYSTEM4 = rt::clip(q.TERM_WORD.str());
    if (store::Error e = headers.insert())
        return fail(withFileError(headerHead, e) + QStringLiteral("\r\nRetry D/O generation."), e);
    const rt::Decimal tranNo = sth.TRAN_NO.value();
    const QString letter = stockLineLetter(kDeliveryOrderCode);
    for (const kmdata::SQUOITEM_Record &line : source) {
        const QString productCode = line.PROD_CODE.str().left(15);
        // A missing product leaves its fields blank; the line's own step then moves no stock.
        const kmdata::PRODUCT_Record pro = lineProduct(db, productCode);
        lines.clearBuffer();
        stc.TRAN_NO = tranNo;
        stc.NUM = line.NUM;
        stc.NUM_PRN = line.NUM_PRN;
        stc.PROD_CODE = productCode;
        stc.GLED_CODE = rt::clip(pro.SALES_GLED.str());
        stc.QNTY = line.QNTY.value().rounded(4);
        stc.UNIT = line.UNIT.str().left(5);
        stc.PRICE = line.PRICE.value().rounded(4);
        stc.DISC = line.PRICE.value().rounded(4);
        stc.EXTENDED = line.EXTENDED.value();
        stc.LOCATION = rt::clip(pro.DEF_LOC.str());
        stc.DESC = rt::clip(line.DESC1.str());
        stc.POSTED = "N";
        stc.REMARK = rt::clip(line.REMARK.str());
        // The group, like the ledger code and location, comes from the product record, so it is
        // blank for a missing product; a sales order line takes its group from the quotation line.
        stc.GROUP = rt::clip(pro.GROUP.str());
        stc.PACKING = line.PACKING.value().rounded(4);
        stc.PACK_UNIT = line.PACK_UNIT.str().left(10);
        stc.SYSTEM1 = letter;
        // The line's write steps move its product's stock quantity; nothing here writes the product.
        if (store::Error e = lines.insert()) {
            const QString product = rt::clip(productCode);
            abc::FileManager &products = kmdata::Access_PRODUCT(db);
            // Inserting a line also updates its product, so the error may belong to the product
            // file. Comparing paths picks the message that names the stock balance instead of the
            // line; an error without a file name counts as the line's.
            if (products.table() && !e.file.isEmpty() && e.file == products.table()->path())
                return fail(withFileError(QStringLiteral("Unable to update stock balance for ") + product, e), e);
            return fail(
                withFileError(QStringLiteral("Unable to add item record.\r\nQuotation No: ") + number_, e), e);
        }
        // The second description goes to a record of its own, matched to the line by TRAN_NO and
        // NUM.
        memos.clearBuffer();
        ste.TRAN_NO = tranNo;
        ste.NUM = line.NUM;
        ste.MEMO1 = line.DESC2.str();
        if (store::Error e = memos.insert())
            return fail(
                withFileError(QStringLiteral("Unable to add item record.\r\nQuotation No: ") + number_, e), e);
    }
    if (store::Error e = unit.commit())
        return fail(withFileError(headerHead, e) + QStringLiteral("\r\nRetry D/O generation."), e);
    run.written = 1;
    const QString next = followingNumber(db, kDeliveryOrderCode, docNo);
    // When no following number can be made, the caller gets back the number actually written,
    // which may differ from the one it passed in.
    number = next.isEmpty() ? docNo : next;
    return run;
}

QString proposedQuoteInvoiceNumber(abc::Context &db)
{
    return proposedCustomerDocumentNumber(db, kInvoiceCode);
}

// The ledger file holds several kinds of document, and `code` selects the series. As with sales
// orders, an empty result means manual numbering or a file that did not open.
QString proposedCustomerDocumentNumber(abc::Context &db, const QString &code)
{
    bool manual = false;
    QString picture;
    abc::FileManager &reader = kmdata::Access_A_LETRANS(db);
    if (!GV_CHKOPEN.OPENFILE(reader).ok())
        return QString();
    const QString number = nextDocumentNumber(db, reader, "SRC_MODULE_KEY", code, manual, picture);
    return manual ? QString() : number.left(kNumberWidth);
}

ConversionRun convertToInvoice(abc::Context &db, const QString &code, const QString &quoteNo, QString &number,
    const std::function<void(const QString &)> &progress, const std::function<void(const QString &)> &refused,
    const std::function<bool(const QString &)> &again)
{
    // The flag stands before the callbacks here but after them in the delivery order conversion,
    // and its place is what selects the overload.
    return convertToInvoice(db, code, quoteNo, number, false, progress, refused, again);
}

// Unlike the other two conversions this one builds the whole document in memory and leaves the
// writing to addLedgerDocument(). A refusal while the lines are being made therefore needs nothing
// undone.
ConversionRun convertToInvoice(abc::Context &db, const QString &code, const QString &quoteNo, QString &number,
    bool fromSeries, const std::function<void(const QString &)> &progress,
    const std::function<void(const QString &)> &refused, const std::function<bool(const QString &)> &again)
{
    ConversionRun run;
    const auto fail = [&](const QString &message, int error) {
        run.error = error ? error : 1;
        run.message = message;
        return run;
    };
    if (store::Error e = openAll(db))
        return fail(fileErrorMessage(QStringLiteral("Generation Error."), e), e.code);
    for (abc::FileManager *f : { &kmdata::Access_COMPANY(db), &kmdata::Access_A_LETRANS(db) })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*f))
            return fail(fileErrorMessage(QStringLiteral("Generation Error."), e), e.code);
    bool found = false;
    const std::optional<kmdata::SQUOTE_Record> quote = acceptedQuotation(db, code, quoteNo, refused, found);
    if (!quote)
        return run;
    const kmdata::SQUOTE_Record &q = *quote;
    const QString quoteNumber = rt::clip(q.QUOTE_NO.str());
    if (quotationInUse(db, q)) {
        run.inUse << quoteNumber;
        return run;
    }
    if (convertedBefore(kmdata::Access_A_LETRANS(db), kmdata::A_LETRANS_RECORD(db), &kmdata::LETRANS_Record::SRC_MODULE,
            &kmdata::LETRANS_Record::REF_NO, "SRC_REF_KEY", kInvoiceCode, quoteNumber)
        && again && !again(quoteNumber))
        return run;
    if (progress)
        progress(quoteNumber);
    store::Error readError;
    const QString problem = customerProblem(db, q.ACC_CODE.str(), readError);
    // A refusal keeps its own wording. A read failure gets the short text without the file
    // details, and its code goes into the result.
    if (!problem.isEmpty())
        return fail(readError.ok() ? problem
                                   : QStringLiteral("Unable to get customer record.|Account code: ")
                                + rt::clip(q.ACC_CODE.str()),
            readError.code);
    const kmdata::COMPANY_Record com = kmdata::COMPANY_RECORD(db);
    // The generators cost by the first letter of the method.
    const QString method = costingMethod(db).left(1);

    LedgerDocument document;
    // The primed buffer supplies the starting values of the header; the assignments below go to
    // the copy inside `document`, not to the buffer.
    kmdata::Access_LETRANS(db).PRIMEFIELDS();
    document.header = kmdata::LETRANS_RECORD(db);
    kmdata::LETRANS_Record &let = document.header;
    let.TRAN_NO = 0;
    let.OID = QString();
    let.ACC_CODE = rt::clip(q.ACC_CODE.str());
    let.DOC_NO = rt::clip(number);
    let.REF_NO = quoteNumber; // the quotation it came from
    let.SRC_MODULE = kInvoiceCode;
    let.DESC = rt::clip(q.DESC1.str());
    let.DO_NO = q.DO_NO.str().left(10);
    let.SHIPVIA = rt::clip(q.SHIPVIA.str());
    let.PO_NO = q.CUST_PO.str().left(15);
    let.SALESMAN = rt::clip(com.SALESMAN.str());
    // The invoice is dated as the quotation, and its period and year follow that date, not the
    // system date used for orders and deliveries.
    let.DOC_DATE = q.QUOTE_DATE;
    let.DEL_DT = 0;
    let.DO_DT = 0;
    let.DOADDR = 0;
    let.TERMS = q.TERMS;
    let.POSTED = "N";
    let.CUR = rt::clip(q.CUR.str());
    let.EX_RATE = q.EX_RATE.value();
    let.PERIOD = std::int16_t(rt::monthOf(q.QUOTE_DATE));
    let.YEAR = std::int16_t(rt::yearOf(q.QUOTE_DATE));
    let.TERM_WORD = rt::clip(q.TERM_WORD.str());
    let.TAX_CODE = rt::clip(com.TAXCODE.str());
    let.COLL_CODE = rt::clip(com.COLL_CODE.str());

    // Every line is made before anything is written: a missing product leaves no half invoice.
    for (const kmdata::SQUOITEM_Record &line : quotationLines(db, q.OID.str())) {
        // The product is read directly rather than through lineProduct(), because here a missing
        // one must stop the invoice and the error is needed for the message.
        abc::FileManager &products = kmdata::Access_PRODUCT(db);
        auto &pro = kmdata::PRODUCT_RECORD(db);
        products.clearBuffer();
        pro.PROD_CODE = line.PROD_CODE.str();
        store::Error e = rt::clip(line.PROD_CODE.str()).isEmpty()
            ? store::Error::of(store::RecordNotAvailable, products.fileName())
            : products.fetch("PROD_CODE_KEY");
        if (e)
            return fail(withFileError(
                            QStringLiteral("Unable to read product record.\r\nDocument No: ") + quoteNumber, e),
                e.code);
        kmdata::LETXSUB_Record item{};
        item.ITEMNO = std::int16_t(line.NUM + 10);
        item.NUM_PRN = line.NUM_PRN;
        item.GLED_CODE = rt::clip(pro.SALES_GLED.str());
        // Without a sales category the invoice could never be locked.
        if (rt::clip(item.GLED_CODE.str()).isEmpty())
            return fail(QStringLiteral("Product sales G/L code is not defined.\r\nProduct: ") + rt::clip(line.PROD_CODE.str())
                    + QStringLiteral("\r\nDocument No: ") + quoteNumber,
                1);
        item.SRC_MODULE = kInvoiceCode;
        item.PROD_CODE = rt::clip(line.PROD_CODE.str());
        item.DESC = rt::clip(line.DESC1.str());
        item.UNIT = rt::clip(line.UNIT.str());
        item.DRCR = "C";
        item.QNTY = line.QNTY.value().rounded(4);
        item.PRICE = line.PRICE.value().rounded(4);
        item.DISC = line.PRICE.value().rounded(4);
        item.COST = productCost(pro, method);
        // Each line to the cent in both currencies, so the total balances the lines exactly.
        item.FOREIGNAMOUNT = ledgerAmount(line.EXTENDED.value());
        // The base amount is worked out from the foreign amount already brought to the cent, not
        // from the raw extended value, so both columns start from the same figure.
        item.AMOUNT = baseAmount(item.FOREIGNAMOUNT.value(), q.EX_RATE.value());
        item.DESC2 = line.DESC2.str();
        item.TAXABLE = rt::clip(pro.TAXABLE.str()).isEmpty() ? QStringLiteral("N") : rt::clip(pro.TAXABLE.str());
        document.lines.push_back(item);
    }
    // This has to come after the loop, as it sums the lines collected so far, and after SRC_MODULE
    // is set in the header, which the total line copies.
    closeCustomerDocument(document, QStringLiteral("C"), rt::clip(com.DEBTOR_GLED.str()), QStringLiteral("Invoice"), QString());
    document.numberFromSeries = fromSeries;

    const LedgerResult r = addLedgerDocument(db, document,
        QStringLiteral("Generation Error.|Document No: ") + quoteNumber + QStringLiteral("\r\nRetry invoice generation."));
    if (!r.ok())
        return fail(r.message, r.error);
    run.written = 1;
    // The number written, which the unit may have moved on from a taken one.
    number = rt::clip(document.header.DOC_NO.str());
    // The following number is made from the one really written, so a number moved on while adding
    // is not offered again. If none can be made, the written number is returned.
    const QString next = followingNumber(db, kInvoiceCode, number);
    number = next.isEmpty() ? rt::clip(number) : next;
    return run;
}

// Adds the line that balances the others and puts the totals in the header. Call it once, with the
// item lines alone: on a second call the first total counts as a deduction and the sum comes to
// zero. Without lines it still adds a total, of zero.
void closeCustomerDocument(LedgerDocument &document, const QString &itemSide, const QString &debtorGled,
    const QString &description, const QString &dept)
{
    rt::Decimal base, foreign;
    for (const kmdata::LETXSUB_Record &line : document.lines) {
        // Lines on the other side from `itemSide` reduce the sum. With "C", credits of 100.00 and
        // 50.00 and a debit of 20.00 give 130.00; the total is then a debit of 130.00, and both
        // sides come to 150.00.
        const bool deduction = line.DRCR.str() != itemSide;
        base += deduction ? -line.AMOUNT.value() : line.AMOUNT.value();
        foreign += deduction ? -line.FOREIGNAMOUNT.value() : line.FOREIGNAMOUNT.value();
    }
    const QString code = document.header.SRC_MODULE.str();
    kmdata::LETXSUB_Record total{};
    total.ITEMNO = 1;
    total.GLED_CODE = debtorGled;
    total.SRC_MODULE = code;
    total.DESC = description;
    total.DEPT = dept;
    total.DRCR = itemSide == u"C" ? QStringLiteral("D") : QStringLiteral("C");
    total.AMOUNT = base;
    total.FOREIGNAMOUNT = foreign;
    // The total goes in front of the lines, in keeping with its item number 1, and only after the
    // sums are done, so that it is not added to itself.
    document.lines.insert(document.lines.begin(), total);
    document.header.AMOUNT = base;
    document.header.FOREIGNAMOUNT = foreign;
}

} // namespace kmtrade
