/*
 * Walks the stock documents and turns their lines into signed WFILE03 rows. BUILDWORKFILE drives
 * it: for each header it calls FILTERHEADER, then ADDLINES, which filters the lines, fills the row
 * and passes it to the file or TAKELINE, and to ADDDETAIL and ADDTOTALS, as the flags ask. The
 * steps share the context's record buffers, so header, account, line and row must still be the
 * current ones when the next step runs. INIT and OPENFILES come first, then the selection,
 * BUILDWORKFILE, and BUILDINDEX on the finished file.
 */
#include "reports/kmrptb/stock/stockmovework.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stc_bal.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/dictionary/tables/wfile03.h"
#include "data/kmdata.h"
#include "data/stockquantity.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/run.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "reports/frame/worktable.h"
#include "trade/objects/documentuse.h"
#include "trade/objects/stocksql.h"

#include <algorithm>
#include <map>
#include <optional>

using namespace kmdata;

namespace
{

// Bounds included, both sides compared blank-padded over the field's width.
bool within(const QString &value, int width, const QString &low, const QString &high)
{
    return stocksql::compareCodes(value, width, low) >= 0 && stocksql::compareCodes(value, width, high) <= 0;
}

bool incoming(const QString &documentCode)
{
    return kmdata::movesStockIn(documentCode.mid(2, 1));
}

// Where a value goes in a list kept in order by `less`: the existing row or a new one in its place.
template <class Row, class Less, class Make> Row &rowIn(std::vector<Row> &rows, Less less, Make make)
{
    // The probe is both the search key and the new row, so `make` must fill the fields that `less`
    // compares. The returned reference lasts only until the next insert into the same list, which
    // may move its rows.
    const Row probe = make();
    auto it = std::lower_bound(rows.begin(), rows.end(), probe, less);
    if (it == rows.end() || less(probe, *it))
        it = rows.insert(it, probe);
    return *it;
}

// Reads the record of `code` by `key` into the table's buffer the first time it is asked for, and
// from `read` after that; a missing one leaves the buffer cleared. True when it exists.
template <class Record, class Field> bool readOnce(std::map<QString, std::optional<Record>> &read,
    abc::FileManager &table, Record &buffer, Field Record::*field, const QString &code, const char *key)
{
    // A missing record is remembered as an empty optional, and so is one asked for while the table
    // was closed; neither is looked for again in this build.
    auto it = read.find(code);
    if (it == read.end()) {
        std::optional<Record> found;
        table.clearBuffer();
        // The fetch looks the record up by what the buffer holds, so the code goes in after the
        // clear. On a miss it is still there, which is why the last branch clears the buffer
        // again.
        buffer.*field = code;
        if (table.isOpen() && table.fetch(key).ok())
            found = buffer;
        it = read.emplace(code, found).first;
    }
    if (it->second)
        buffer = *it->second;
    else
        table.clearBuffer();
    return it->second.has_value();
}

// Commits the rows the build filled; a failure is shown. False then.
bool finishShown(WorkTableBuild &work)
{
    if (!work.finish(-1, {}, worktable::kAdd).isError())
        return true;
    rt::message(work.error().text, work.error().title, rt::Icon::Exclamation);
    return false;
}

} // namespace

// What the steps of a build share. `run` is a reference and has to outlive the object, `work` is
// null until the first build, and `stopped` ends both the line loop and the document loop.
struct CSTOCKTRANS::Impl {
    report::RunContext &run;
    std::unique_ptr<WorkTableBuild> work;
    // Each account and product read once a build.
    std::map<QString, std::optional<COMPANY_Record>> accounts;
    std::map<QString, std::optional<PRODUCT_Record>> products;
    bool stopped = false;
};

CSTOCKTRANS::CSTOCKTRANS(abc::Context &db, report::RunContext &run)
    : CPRODUCTSTOCK(db)
    , d(std::make_unique<Impl>(Impl { run, nullptr, {}, {}, false }))
{
}

CSTOCKTRANS::~CSTOCKTRANS() = default;

// Empties PRODSELECTEDQ too, so products are picked after this call. BUILDWORKFILE leaves the
// queues as they are: a second build without INIT or KILL in between adds its lines and totals to
// those of the first.
void CSTOCKTRANS::INIT()
{
    CPRODUCTSTOCK::INIT();
    PRODSELECTEDQ.clear();
    STKHEADERQ.clear();
    STKSUMQ.clear();
    PRODUCTBFQ.clear();
    ACCPRODBFQ.clear();
}

void CSTOCKTRANS::KILL()
{
    PRODSELECTEDQ.clear();
    STKHEADERQ.clear();
    STKSUMQ.clear();
    ACCPRODBFQ.clear();
    PRODUCTBFQ.clear();
    CPRODUCTSTOCK::KILL();
}

// A file that fails does not keep the others from being opened; the first error met, the base's
// included, is returned. A caller wanting another SETKEY sets it after this call.
int CSTOCKTRANS::OPENFILES()
{
    int result = CPRODUCTSTOCK::OPENFILES();
    abc::Context &db = context();
    for (abc::FileManager *file : { &Access_STC_BAL(db), &Access_STC_HDR(db), &Access_STCITEM(db), &Access_COMPANY(db) })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*file, QStringLiteral("S")); !e.ok() && result == 0)
            result = e.code;
    SETKEY = 1;
    return result;
}

// The account is read before the range tests because ADDLINES takes COMPANYNAME from that buffer,
// so an override has to fill the COMPANY record as well. One range missed is enough to leave the
// document out.
bool CSTOCKTRANS::FILTERHEADER()
{
    abc::Context &db = context();
    const STC_HDR_Record &sth = STC_HDR_RECORD(db);
    abc::FileManager &companies = Access_COMPANY(db);
    COMPANY_Record &com = COMPANY_RECORD(db);
    readOnce(d->accounts, companies, com, &COMPANY_Record::ACC_CODE, sth.ACC_CODE.str(), "ACC_CODE_KEY");

    return (SELDEPT == 1 && !within(sth.DEPT, 5, DEPT1, DEPT2))
        || (SELPROJ == 1 && !within(sth.PROJECT, 5, PROJ1, PROJ2))
        || (SELACCCODE == 1 && !within(sth.ACC_CODE, 10, ACCCODE1, ACCCODE2))
        || (SELSALESMAN == 1 && !within(sth.SALESMAN, 15, SALESMAN1, SALESMAN2));
}

// Expects the document in the STC_HDR buffer and its account in the COMPANY buffer. Lines are read
// in TRAN_NO order, so the first one of another document ends the loop.
void CSTOCKTRANS::ADDLINES()
{
    abc::Context &db = context();
    const STC_HDR_Record &sth = STC_HDR_RECORD(db);
    STCITEM_Record &stc = STCITEM_RECORD(db);
    abc::FileManager &lines = Access_STCITEM(db);
    abc::FileManager &products = Access_PRODUCT(db);
    PRODUCT_Record &pro = PRODUCT_RECORD(db);
    const COMPANY_Record &com = COMPANY_RECORD(db);
    WFILE03_Record &w03 = WFILE03_RECORD(db);
    const bool in = incoming(sth.SRC_MODULE);

    Access_WFILE03(db).clearBuffer();
    lines.clearBuffer();
    stc.TRAN_NO = sth.TRAN_NO.value();
    stc.NUM = 0;
    lines.setFrom(lines.info().keyIndex("TRAN_NO_KEY"), 1);
    while (!d->stopped && lines.next().ok() && stc.TRAN_NO == sth.TRAN_NO) {
        if (SELPROD_CODE == 1
            && std::none_of(PRODSELECTEDQ.begin(), PRODSELECTEDQ.end(),
                [&](const ProductSelected &p) { return rt::clip(p.PROD_CODE) == stc.PROD_CODE.str(); }))
            continue;
        const bool known = readOnce(
            d->products, products, pro, &PRODUCT_Record::PROD_CODE, stc.PROD_CODE.str(), "PROD_CODE_KEY");
        // An unknown product gets a blank group, so the range below tests that blank and not the
        // group of the line before.
        w03.GROUP = known ? pro.GROUP.str() : QString();
        if ((SELPRODGRP == 1 && !within(w03.GROUP, 5, PRODGRP1, PRODGRP2))
            || (SELPROD == 1 && !within(stc.PROD_CODE, 15, PROD1, PROD2)))
            continue;
        if (!ISLOCATIONSELECTED(stc.LOCATION))
            continue;

        rt::Decimal qty = stc.QNTY.value();
        rt::Decimal amount = stc.EXTENDED.value();
        rt::Decimal comm = stc.PACKING.value().rounded(2);
        // The document's direction gives the sign: a line of 12 for 60.00 stays 12 and 60.00
        // coming in, and becomes -12 and -60.00 going out.
        if (!in) {
            qty = -qty;
            amount = -amount;
            comm = -comm;
        }
        // The outgoing line, now -12 and -60.00, turns into 12 and 60.00, and an incoming 12 into
        // -12. Amount and COMM take the side of the quantity, whatever sign they had themselves.
        if (SWITCHSIGN == 1) {
            const bool positive = qty.sign() < 0;
            qty = positive ? qty.abs() : -qty.abs();
            amount = positive ? amount.abs() : -amount.abs();
            comm = positive ? comm.abs() : -comm.abs();
        }
        w03.PROD_CODE = stc.PROD_CODE.str();
        w03.SALESMAN = sth.SALESMAN.str();
        w03.DATE = sth.DATE;
        w03.BILL_CODE = sth.DOC_NO.str();
        w03.YEAR = sth.YEAR;
        w03.PERIOD = sth.PERIOD;
        w03.QNTY = qty;
        w03.AMOUNT = amount;
        w03.COMM = comm;
        w03.SRC_MODULE = sth.SRC_MODULE.str();
        w03.PRICE = stc.PRICE.value();
        w03.ACC_CODE = sth.ACC_CODE.str();
        w03.COMM_RT = 0;
        w03.AREA = stc.LOCATION.str();
        w03.DESC = stc.DESC.str();
        w03.CUR = sth.CUR.str();
        w03.EX_RATE = sth.EX_RATE.value();
        w03.DEPT = sth.DEPT.str();
        w03.PROJ = sth.PROJECT.str();
        w03.GLED_CODE = stc.GLED_CODE.str();
        w03.TRAN_NO2 = rt::Decimal(stc.NUM);
        w03.TYPE1 = 0;
        w03.PO_NO = sth.PO_NO.str();
        w03.UNIT = stc.UNIT.str();
        w03.COMPANYNAME = com.COMPANYNAME.str();
        // A line of an unmarked type is dropped here with the row already filled. Nothing has been
        // written at this point, and the next line that gets this far sets these fields again.
        if (SELSRC == 1 && !ISTYPESELECTED(sth.SRC_MODULE))
            continue;

        if (SELSERIALNO == 1) {
            TAKELINE();
        } else if (CREATEW03 == 1 && d->work) {
            // A row that cannot be written is said, and the fill ends: the report must not print a
            // file that silently lacks lines.
            const WorkTableBuild::Added added = d->work->append(worktable::kAddMayBeWrong);
            if (added != WorkTableBuild::Added::Written)
                d->stopped = true;
        }
        // Runs whether the row was appended or given to TAKELINE. ADDDETAIL reads quantity and
        // amount back from the WFILE03 buffer, so it has to come after the signing.
        if (CREATESTKHEADERQ == 1)
            ADDDETAIL();
        if (CALCBFQ == 1)
            ADDTOTALS();
    }
}

void CSTOCKTRANS::ADDDETAIL()
{
    abc::Context &db = context();
    const STC_HDR_Record &sth = STC_HDR_RECORD(db);
    const STCITEM_Record &stc = STCITEM_RECORD(db);
    const WFILE03_Record &w03 = WFILE03_RECORD(db);
    StockLine q;
    q.TRAN_NO = sth.TRAN_NO.value();
    q.DOC_DT = sth.DATE;
    q.DOC_NO = sth.DOC_NO.str();
    q.SRC_MODULE = sth.SRC_MODULE.str();
    q.ACC_CODE = sth.ACC_CODE.str();
    q.SALESMAN = sth.SALESMAN.str();
    q.CUR = sth.CUR.str();
    q.EX_RATE = sth.EX_RATE.value();
    q.TERMS = sth.TERMS;
    q.ISSUED_BY = sth.ISSUED_BY.str();
    q.DESC1 = sth.DESC.str();
    q.REF_NO = sth.REF_NO.str();
    q.I_PROD_CODE = stc.PROD_CODE.str();
    q.I_DESC1 = stc.DESC.str();
    q.I_UNIT = stc.UNIT.str();
    q.I_PRICE = stc.PRICE.value();
    q.I_NUM = stc.NUM;
    q.I_LOCATION = stc.LOCATION.str();
    q.I_QNTY = w03.QNTY.value();
    q.I_EXTENDED = w03.AMOUNT.value();
    // The amount at the document's rate, to two places: 33.33 at 1.25 is 41.6625, kept as 41.66.
    q.I_LOC_EXTENDED = (w03.AMOUNT.value() * sth.EX_RATE.value()).rounded(2);
    q.COMPANYNAME = COMPANY_RECORD(db).COMPANYNAME.str();
    STKHEADERQ.push_back(std::move(q));
}

// Nets the movements: 10 in and 4 out leave 6 for the product, and likewise for the account with
// that product. The quantity is taken from the line, not from the signed row, so SWITCHSIGN does
// not change these totals. A zero quantity adds no entry.
void CSTOCKTRANS::ADDTOTALS()
{
    abc::Context &db = context();
    const STC_HDR_Record &sth = STC_HDR_RECORD(db);
    const STCITEM_Record &stc = STCITEM_RECORD(db);
    if (stc.QNTY.isZero())
        return;
    const rt::Decimal qty = incoming(sth.SRC_MODULE) ? stc.QNTY.value().abs() : -stc.QNTY.value().abs();
    const QString product = stc.PROD_CODE.str();
    const QString account = sth.ACC_CODE.str();
    ProductTotal &p = rowIn(
        PRODUCTBFQ, [](const ProductTotal &a, const ProductTotal &b) { return a.PROD_CODE < b.PROD_CODE; },
        [&] { return ProductTotal { product, {}, {} }; });
    p.QTY = p.QTY.value() + qty;
    AccountProductTotal &a = rowIn(
        ACCPRODBFQ,
        [](const AccountProductTotal &x, const AccountProductTotal &y) {
            return x.ACC_CODE != y.ACC_CODE ? x.ACC_CODE < y.ACC_CODE : x.PROD_CODE < y.PROD_CODE;
        },
        [&] { return AccountProductTotal { account, product, {}, {} }; });
    a.QTY = a.QTY.value() + qty;
}

std::int16_t CSTOCKTRANS::BUILDWORKFILE()
{
    abc::Context &db = context();
    abc::FileManager &work = Access_WFILE03(db);
    abc::FileManager &headers = Access_STC_HDR(db);
    const STC_HDR_Record &sth = STC_HDR_RECORD(db);
    report::RunContext &run = d->run;
    d->accounts.clear();
    d->products.clear();
    d->stopped = false;

    db.useFreshWorkName(WFILE03::info());
    d->work = std::make_unique<WorkTableBuild>(work, run);
    if (d->work->clear(worktable::kClearWfile03).isError() || d->work->open().isError()) {
        rt::message(d->work->error().text, d->work->error().title, rt::Icon::Exclamation);
        return 1;
    }
    for (abc::FileManager *file : { &headers, &Access_STCITEM(db), &Access_PRODUCT(db), &Access_COMPANY(db) })
        GV_CHKOPEN.openShown(*file, QStringLiteral("S"));
    if (!headers.isOpen()) {
        run.progress().setText(QString());
        return finishShown(*d->work) ? 0 : 1;
    }

    // A new document another form is still typing moves nothing until its save.
    const kmtrade::ReservedSerials reserved(db, headers);
    run.progress().setText(QStringLiteral("Processing...."));
    const int byDate = headers.info().keyIndex("DATE_KEY");
    // With 2 the position the caller set is left alone; any other value starts the scan at DATE1.
    if (SETKEY != 2) {
        headers.clearBuffer();
        STC_HDR_RECORD(db).DATE = DATE1;
        headers.setFrom(byDate);
    }
    std::int16_t result = 0;
    while (!d->stopped && headers.next().ok()) {
        // Ending at the first later date relies on reading in DATE_KEY order. Documents dated
        // DATE2 itself are still taken.
        if (SETKEY == 1 && sth.DATE > DATE2)
            break;
        d->work->status(rt::formatInteger(sth.DATE, QStringLiteral("@d6")).trimmed() + QLatin1Char(' ')
            + sth.DOC_NO.str());
        // The run is stopped only once the user has answered Yes to the report's cancel question.
        if (run.isCancelled()) {
            result = 1;
            break;
        }
        if (reserved.has(sth.TRAN_NO.value().toLongLong()) || FILTERHEADER())
            continue;
        ADDLINES();
    }
    // The rows written so far are kept, even when aborted; a report that got 1 prints nothing.
    run.progress().setText(QString());
    return finishShown(*d->work) ? result : 1;
}

// Copies the parts of a named key into the dynamic key DYN_IX and returns the index of DYN_IX, not
// of the named key. Kind 4 copies PROD_ACC_IX; 3, like any other value outside 0 to 2, copies
// ACC_CODE_IX.
int CSTOCKTRANS::BUILDINDEX(std::int16_t kind)
{
    report::RunContext &run = d->run;
    if (kind >= 0 && kind <= 2)
        return -1;
    run.progress().setText(QStringLiteral("Build index...."));
    abc::FileManager &work = Access_WFILE03(context());
    const int named = work.info().keyIndex(kind == 4 ? "PROD_ACC_IX" : "ACC_CODE_IX");
    const int dynamic = work.info().keyIndex("DYN_IX");
    // Starts out as a failure, so a closed file or a key that is not found ends in the same
    // message as a failed build.
    store::Error e = store::Error::of(store::FileNotOpen, work.fileName());
    if (work.isOpen() && named >= 0 && dynamic >= 0) {
        const store::KeyDef &key = work.table()->def().keys[named];
        e = work.buildDynamicKey(dynamic, std::vector<store::KeyPart>(key.parts, key.parts + key.partCount));
    }
    run.progress().setText(QString());
    if (!e.ok()) {
        rt::message(worktable::kBuildIndexMayBeWrong.text, worktable::kBuildIndexMayBeWrong.title,
            rt::Icon::Exclamation);
        return -1;
    }
    return dynamic;
}
