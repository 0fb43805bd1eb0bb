#include "trade/sales/quoteconv.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_order.h"
#include "data/dictionary/tables/a_squoitem.h"
#include "data/dictionary/tables/a_squote.h"
#include "data/dictionary/tables/order.h"
#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/ori_sub.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/squoitem.h"
#include "data/dictionary/tables/squote.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "sys/autono.h"
#include "trade/objects/ledgersteps.h"
#include "trade/sales/salesorders.h"

#include <vector>

namespace kmtrade
{

namespace
{

const QString kSeries = QStringLiteral("999");
constexpr int kNumberWidth = 10;
constexpr int kPictureWidth = 30;

bool sameText(const QString &a, const QString &b)
{
    return rt::clip(a).compare(rt::clip(b), Qt::CaseInsensitive) == 0;
}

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
    std::vector<kmdata::SQUOTE_Record> out;
    abc::FileManager &reader = kmdata::Access_A_SQUOTE(db);
    auto &q = kmdata::A_SQUOTE_RECORD(db);
    reader.clearBuffer();
    q.SRC_MODULE = rt::clip(code);
    q.QUOTE_NO = rt::clip(from);
    reader.setFrom(reader.info().keyIndex("PK_SRC_MODULE"));
    while (reader.next().ok() && sameText(q.SRC_MODULE.str(), code)
        && rt::clip(q.QUOTE_NO.str()).compare(rt::clip(to), Qt::CaseInsensitive) <= 0)
        out.push_back(q);
    return out;
}

std::vector<kmdata::SQUOITEM_Record> quotationLines(abc::Context &db, const QString &oid)
{
    std::vector<kmdata::SQUOITEM_Record> out;
    abc::FileManager &lines = kmdata::Access_A_SQUOITEM(db);
    if (rt::clip(oid).isEmpty())
        return out;
    auto &line = kmdata::A_SQUOITEM_RECORD(db);
    lines.clearBuffer();
    line.SOID = oid;
    lines.setFrom(lines.info().keyIndex("PK_SOID"), 1);
    while (lines.next().ok() && sameText(line.SOID.str(), oid))
        out.push_back(line);
    return out;
}

QString productLocation(abc::Context &db, const QString &code)
{
    abc::FileManager &products = kmdata::Access_PRODUCT(db);
    auto &pro = kmdata::PRODUCT_RECORD(db);
    products.clearBuffer();
    pro.PROD_CODE = code;
    if (rt::clip(code).isEmpty() || !products.fetch("PROD_CODE_KEY").ok())
        return QString();
    return rt::clip(pro.DEF_LOC.str());
}

QString followingNumber(abc::Context &db, const QString &code, const QString &number)
{
    QString next = rt::clip(number).left(kNumberWidth), picture;
    std::int16_t error = 0;
    GETAUTONO(db, code, kSeries, 0, next, picture, error, kNumberWidth, kPictureWidth);
    return error ? QString() : next;
}

QString withFileError(const QString &head, const store::Error &e)
{
    return head + QStringLiteral("\r\nFile error: ") + rt::clip(e.text()) + QStringLiteral("\r\nFile: ")
        + rt::clip(e.file);
}

} // namespace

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

ConversionRun convertToSalesOrders(abc::Context &db, const QString &code, const QString &from, const QString &to,
    QString &number, const std::function<void(const QString &)> &progress,
    const std::function<void(const QString &)> &refused)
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
        if (progress)
            progress(quoteNo);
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
        headers.clearBuffer();
        ord.TRAN_NO = 0; // drawn by the add
        ord.SALES_NO = salesNo;
        ord.SALES_DT = date;
        ord.SRC_MODULE = kSalesOrderCode;
        ord.ACC_CODE = rt::clip(q.ACC_CODE.str());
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
        if (store::Error e = headers.insert())
            return fail(QStringLiteral("Sales Order Generation Error.|Quotation No: "), e);
        const rt::Decimal tranNo = ord.TRAN_NO.value();
        for (const kmdata::SQUOITEM_Record &line : source) {
            const QString product = line.PROD_CODE.str().left(15);
            const QString location = productLocation(db, product);
            lines.clearBuffer();
            ori.TRAN_NO = tranNo;
            ori.NUM = line.NUM;
            ori.SYSTEM6 = line.NUM_PRN;
            ori.PROD_CODE = product;
            ori.DESC = rt::clip(line.DESC1.str());
            ori.UNIT = line.UNIT.str().left(5);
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
            if (store::Error e = lines.insert())
                return fail(QStringLiteral("Unable to add item record.|Quotation No: "), e);
            extras.clearBuffer();
            ois.TRAN_NO = tranNo;
            ois.NUM = line.NUM;
            ois.DESC2 = line.DESC2.str();
            if (store::Error e = extras.insert())
                return fail(QStringLiteral("Unable to update Sales Order item record.|QuoteNo: "), e);
        }
        if (store::Error e = unit.commit())
            return fail(QStringLiteral("Sales Order Generation Error.|Quotation No: "), e);
        ++run.written;
        number = followingNumber(db, kSalesOrderCode, salesNo);
    }
    return run;
}

} // namespace kmtrade
