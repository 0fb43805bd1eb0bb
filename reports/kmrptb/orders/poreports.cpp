/*
 * Prints purchase orders in three forms: a list with amounts, ordered against received quantities,
 * and order lines with the goods received notes matched to them. A command shows a prompt, the
 * prompt fills a POReportOptions, and the report takes its own copy and lays out its bands in the
 * constructor. prepare() then walks the orders by date into rows held in memory, openReport() sets
 * the pictures that depend on system options, and takeRecord() prints one row at a time. The notes
 * come from goodsReceivedOf(), which tries one joined read first and falls back to walking the
 * keys. Status choices travel as four flags in the fixed order open, pending, closed, cancelled.
 */
#include "reports/kmrptb/orders/poreports.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/puitem.h"
#include "data/dictionary/tables/purord.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/kmdata.h"
#include "data/sysoption.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/layout.h"
#include "platform/report/writer.h"
#include "platform/rt/text.h"
#include "platform/store/joinedread.h"
#include "platform/store/table.h"
#include "platform/ui/context.h"
#include "reports/frame/reportframe.h"
#include "reports/kmrptb/orders/orderprompts.h"
#include "reports/kmrptb/orders/orderreports.h"
#include "trade/objects/documentuse.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace kmdata;

namespace
{

QString s(const char *text)
{
    return QString::fromLatin1(text);
}

// Band and group names: buildLayout() creates the bands under these names and takeRecord() prints
// by them, so both sides have to use the same constants.
const QString kDetail = s("detail");
const QString kMoreGrn = s("moreGrn");
const QString kOrder = s("order");

// Only the first character of a status counts; an empty status gives an empty string, which
// callers have to allow for.
QString letter(const QString &status)
{
    return status.left(1);
}

} // namespace

void CPOCRITERIA::SETSTATUS(const std::array<std::uint8_t, 4> &choices)
{
    // Clearing first means no flag of an earlier choice survives the copy.
    STATUSSEL = {};
    for (std::size_t i = 0; i < choices.size(); ++i)
        STATUSSEL[i] = choices[i];
}

// Reads STATUSSEL, so SETSTATUS has to run before it. The commas are part of the names: flags
// 1,0,0,1 give "Open,Cancelled". A flag counts only when it is exactly 1.
void CPOCRITERIA::STATUSTEXT()
{
    static const char *names[] = { "Open,", "Pending,", "Closed,", "Cancelled" };
    STATUSLINE.clear();
    for (int i = 0; i < 4; ++i)
        if (STATUSSEL[i] == 1)
            STATUSLINE = rt::clip(STATUSLINE) + QString::fromLatin1(names[i]);
}

// The letter's position in "NPCL" is the index of its flag: "C" is at 2, so choices[2] decides.
// The search minds case, and a blank or unlisted letter gives false, so such an order is left out
// even when all four statuses are ticked.
bool CPOCRITERIA::ISSTATUSSELECTED(const QString &status, const std::array<std::uint8_t, 4> &choices)
{
    static const QString letters = s("NPCL");
    const QString l = letter(status);
    // An empty string has to be caught before indexOf, which would find it at position 0 and treat
    // the order as open.
    const int i = l.isEmpty() || l == u" " ? -1 : letters.indexOf(l);
    return i >= 0 && choices[static_cast<std::size_t>(i)] == 1;
}

// Uses the same four letters as ISSTATUSSELECTED, and the two have to change together. The
// purchase order list does not reach "Unknown", because selected() has already dropped orders with
// any other letter.
QString poStatusName(const QString &status)
{
    const QString l = letter(status);
    if (l == u"N")
        return s("Open");
    if (l == u"P")
        return s("Pending");
    if (l == u"C")
        return s("Closed");
    if (l == u"L")
        return s("Cancelled");
    return s("Unknown");
}

namespace
{

// A note's lines in the order of their key, product and quantity only, by one read; false when
// the read cannot be had (the caller walks the key instead).
bool noteLines(abc::Context &db, const rt::Decimal &tran,
    const std::function<void(const QString &, const rt::Decimal &)> &take)
{
    abc::FileManager &items = Access_STCITEM(db);
    // A line table that does not open counts as handled with no lines taken: the result is true,
    // so the caller does not start its walk either.
    if (!GV_CHKOPEN.OPENFILE(items).ok())
        return true;
    store::Table *t = items.table();
    const int byNote = items.info().keyIndex("TRAN_NO_KEY");
    // The second key part is used below to order the lines, so a key with fewer than two parts
    // cannot serve this read.
    if (!t || !t->hasKey(byNote) || t->def().keys[byNote].partCount < 2)
        return false;
    const store::KeyPart *parts = t->def().keys[byNote].parts;
    const int places = t->def().columns[items.columnOf("QNTY")].places;
    const int tranPlaces = t->def().columns[items.columnOf("TRAN_NO")].places;
    // The test below compares the note number as a plain integer. That holds only when the column
    // keeps no decimals and the number is whole: with two places, note 1205 would be stored as
    // 120500 and never match.
    if (tranPlaces != 0 || tran.rounded(0) != tran || parts[0].column != items.columnOf("TRAN_NO"))
        return false;
    using store::JoinedRead;
    JoinedRead read;
    read.sources = { { t, {}, {}, false } };
    read.tests = { { { JoinedRead::column(0, parts[0].column), store::Condition::Cmp::Eq,
        std::int64_t(tran.rounded(0).scaled()), false } } };
    // The row id comes last so that lines with an equal second key part still have a definite
    // order.
    read.order = { { JoinedRead::column(0, parts[1].column), false, false }, { JoinedRead::rowId(0), false, false } };
    read.columns
        = { JoinedRead::column(0, items.columnOf("PROD_CODE")), JoinedRead::column(0, items.columnOf("QNTY")) };
    // The rows are gathered in full before the first call of take, so a false result has handed
    // nothing over and the caller's walk cannot add a line twice.
    std::vector<store::Row> rows;
    if (store::joinedRead(read, rows))
        return false;
    // Quantities arrive as scaled integers and need the column's places to become decimals: 1250
    // with two places is 12.50.
    for (const store::Row &row : rows)
        take(store::asText(row[0]), rt::Decimal::fromScaled(store::asInt(row[1]), places));
    return true;
}

} // namespace

namespace
{

// The notes of the account and order number (as the key compares them) with their lines, by one
// joined read in the key's order and each note's lines in theirs: account, number, note number,
// date, reference, delivery order, product and quantity. False when the two tables cannot be read
// together (the caller walks them instead).
bool notesWithLines(abc::Context &db, const QString &account, const QString &orderNo, bool bySupplierPo,
    std::vector<store::Row> &rows, int &places)
{
    // Opens only the line table; the caller must already have opened the note headers, as
    // goodsReceivedOf() does.
    abc::FileManager &headers = Access_STC_HDR(db);
    abc::FileManager &items = Access_STCITEM(db);
    if (!GV_CHKOPEN.OPENFILE(items).ok())
        return false;
    store::Table *h = headers.table();
    store::Table *l = items.table();
    if (!h || !l)
        return false;
    using store::JoinedRead;
    using Cmp = store::Condition::Cmp;
    // The key chosen here sets both the case rule of the tests and the order of the result. The
    // column in `number` has to belong to the same key.
    const store::KeyDef &byOrder = h->def().keys[headers.info().keyIndex(bySupplierPo ? "ACC_PONO_KEY" : "ACC_OURPO_KEY")];
    const store::KeyDef &byNote = l->def().keys[items.info().keyIndex("TRAN_NO_KEY")];
    // The first argument is the source's position in read.sources: 0 for the notes, 1 for their
    // lines.
    const auto hc = [&](const char *f) { return JoinedRead::column(0, headers.columnOf(f)); };
    const auto lc = [&](const char *f) { return JoinedRead::column(1, items.columnOf(f)); };
    const char *number = bySupplierPo ? "PO_NO" : "OUR_PO";
    JoinedRead read;
    read.sources = { { h, {}, {}, false, {} },
        { l, { { hc("TRAN_NO"), items.columnOf("TRAN_NO"), false } }, {}, false, {} } };
    // The values are cut to the same widths as the key walk in goodsReceivedOf() uses: 10 for the
    // account, 15 for a supplier's number, 10 for our own. Where the key ignores case, so do these
    // tests, and rows differing only in case come back for the caller to drop.
    read.tests = { { { hc("ACC_CODE"), Cmp::Eq, rt::cutToWidth(account, 10), byOrder.noCase() } },
        { { hc(number), Cmp::Eq, rt::cutToWidth(orderNo, bySupplierPo ? 15 : 10), byOrder.noCase() } },
        { { hc("SRC_MODULE"), Cmp::Eq, QStringLiteral("SAI"), false } } };
    // The sequence shows in print: takeRecord() puts the first match on the order line's row and
    // the others below it. Following the key parts, then the row id, keeps this read in step with
    // the key walk.
    for (const store::KeyPart *part = byOrder.parts; part < byOrder.parts + byOrder.partCount; ++part)
        read.order.push_back({ JoinedRead::column(0, part->column), part->descending, byOrder.noCase() });
    read.order.push_back({ JoinedRead::rowId(0), false, false });
    for (const store::KeyPart *part = byNote.parts; part < byNote.parts + byNote.partCount; ++part)
        read.order.push_back({ JoinedRead::column(1, part->column), part->descending, byNote.noCase() });
    read.order.push_back({ JoinedRead::rowId(1), false, false });
    // goodsReceivedOf() reads these by position, from 0 for the account to 7 for the quantity and
    // 8 for the note number. A new column belongs at the end, or the indexes there have to move
    // too.
    read.columns = { hc("ACC_CODE"), hc(number), hc("DOC_NO"), hc("DATE"), hc("REF_NO"), hc("DO_NO"), lc("PROD_CODE"),
        lc("QNTY"), hc("TRAN_NO") };
    places = l->def().columns[items.columnOf("QNTY")].places;
    return store::joinedRead(read, rows).ok();
}

} // namespace

// The result is keyed by clipped product code and holds one entry for each matching note line;
// nothing is summed, so a note with two lines of one product gives two entries. With bySupplierPo
// the order number is looked for in the notes' PO_NO, otherwise in OUR_PO. The map is empty when
// the note table does not open.
QHash<QString, std::vector<GrnMatch>> goodsReceivedOf(abc::Context &db, const QString &account,
    const QString &orderNo, bool bySupplierPo, const kmtrade::ReservedSerials *reserved)
{
    // Without a list of reserved numbers no note is treated as still being typed.
    const auto typed = [reserved](std::int64_t tran) { return reserved && reserved->has(tran); };
    QHash<QString, std::vector<GrnMatch>> byProduct;
    abc::FileManager &headers = Access_STC_HDR(db);
    if (!GV_CHKOPEN.OPENFILE(headers).ok())
        return byProduct;
    std::vector<store::Row> rows;
    int places = 0;
    if (notesWithLines(db, account, orderNo, bySupplierPo, rows, places)) {
        // The key ignores case: the match itself is exact.
        for (const store::Row &r : rows) {
            if (!rt::equalsFixed(store::asText(r[0]), account) || !rt::equalsFixed(store::asText(r[1]), orderNo)
                || typed(store::asInt(r[8])))
                continue;
            // The values follow GrnMatch's member order: note number, date, reference, quantity,
            // supplier's delivery order. The last two come from columns 7 and 5, not in column
            // order.
            byProduct[rt::clip(store::asText(r[6]))].push_back({ rt::clip(store::asText(r[2])),
                rt::Date(store::asInt(r[3])), rt::clip(store::asText(r[4])),
                rt::Decimal::fromScaled(store::asInt(r[7]), places), rt::clip(store::asText(r[5])) });
        }
        // A read that worked but found nothing ends here as well; only a failed read leads to the
        // walk below.
        return byProduct;
    }
    // Tables kept apart: the notes by the key, each one's lines by its own read.
    STC_HDR_Record &sth = STC_HDR_RECORD(db);
    // The buffer is emptied first so that no field of an earlier record takes part in the starting
    // position.
    headers.clearBuffer();
    sth.ACC_CODE = rt::cutToWidth(account, 10);
    if (bySupplierPo)
        sth.PO_NO = rt::cutToWidth(orderNo, 15);
    else
        sth.OUR_PO = rt::cutToWidth(orderNo, 10);
    headers.setFrom(headers.info().keyIndex(bySupplierPo ? "ACC_PONO_KEY" : "ACC_OURPO_KEY"), 2);
    while (headers.next().ok()) {
        const QString number = bySupplierPo ? sth.PO_NO.str() : sth.OUR_PO.str();
        // The key ignores case: the range ends where it does, the match itself is exact.
        if (rt::compareFixed(sth.ACC_CODE.str().toUpper(), account.toUpper()) != 0
            || rt::compareFixed(number.toUpper(), orderNo.toUpper()) != 0)
            break;
        // These rows are skipped, not taken as the end, because exact matches can still follow:
        // looking for "po12", a note under "PO12" lies in the same key range and may come before
        // the wanted one.
        if (!rt::equalsFixed(sth.ACC_CODE.str(), account) || !rt::equalsFixed(number, orderNo)
            || rt::clip(sth.SRC_MODULE.str()) != u"SAI" || typed(sth.TRAN_NO.value().toLongLong()))
            continue;
        // Holds what the lines of this note share, with the quantity left empty; take copies it
        // for each line and fills that in.
        const GrnMatch note { rt::clip(sth.DOC_NO.str()), sth.DATE, rt::clip(sth.REF_NO.str()), {},
            rt::clip(sth.DO_NO.str()) };
        const auto take = [&](const QString &product, const rt::Decimal &qnty) {
            GrnMatch m = note;
            m.qnty = qnty;
            byProduct[rt::clip(product)].push_back(std::move(m));
        };
        // The line by line walk runs only when the single read reports that it cannot be had.
        if (!noteLines(db, sth.TRAN_NO.value(), take))
            orderreport::forEachStockLine(
                db, sth.TRAN_NO.value(), [&](const STCITEM_Record &stc) { take(stc.PROD_CODE.str(), stc.QNTY.value()); });
    }
    return byProduct;
}

namespace
{

// One row of the orders joined to their lines: a line, or an order without lines.
struct PORow {
    QString poNo;
    rt::Date poDate = 0;
    QString account;
    QString company;
    QString currency;
    // Kept as stored; poStatusName() looks at its first letter when the row is printed.
    QString status;
    // False marks an order without lines, whose item number prints blank instead of 0.
    bool hasLine = false;
    int num = 0;
    QString product;
    QString desc;
    rt::Decimal qnty;
    QString unit;
    rt::Decimal price;
    rt::Decimal extended;
    // The received quantity stored on the order line itself; it is not added up from grns.
    rt::Decimal qtyDel;
    // Filled only for the goods-received report; empty for the other two.
    std::vector<GrnMatch> grns;
};

// The three reports share the rows and differ by m_kind in layout, pictures and printing. A change
// to one kind has to be followed through buildLayout(), openReport() and takeRecord(), because
// controls are found by name and do not all exist in every kind.
class PurchaseOrderReport : public report::ReportProcedure
{
public:
    PurchaseOrderReport(POReportKind kind, const POReportOptions &options)
        : m_kind(kind)
        , m_options(options)
    {
        // The flags have to be set before the text is made from them; openReport() prints that
        // text beside "Status:".
        m_criteria.SETSTATUS(m_options.status);
        m_criteria.STATUSTEXT();
        // The list is laid out 8000 wide and keeps the default orientation; the other two need
        // 10500.
        if (m_kind != POReportKind::List)
            m_layout.page().orientation = report::Orientation::Landscape;
        buildLayout();
    }

    QString procedureName() const override
    {
        switch (m_kind) {
        case POReportKind::List:
            return s("R_POList");
        case POReportKind::Received:
            return s("R_POGrn");
        default:
            return s("R_POGrn2");
        }
    }

    QString title() const
    {
        switch (m_kind) {
        case POReportKind::List:
            return s("PURCHASE ORDER LIST");
        case POReportKind::Received:
            return s("PURCHASE ORDER - Quantity Received");
        default:
            return s("PURCHASE ORDER - GRN");
        }
    }

    report::ReportLayout &layout() override { return m_layout; }
    report::RowSource &rows() override { return m_rows; }

    // Expands each selected order into one row per line. A table that does not open ends the run
    // with its error text, while a cancelled run returns no error and leaves the rows gathered so
    // far.
    report::Error prepare(report::RunContext &run) override
    {
        m_db = makeReportContext();
        abc::Context &db = *m_db;
        abc::FileManager &orders = Access_PURORD(db);
        abc::FileManager &lines = Access_PUITEM(db);
        abc::FileManager &companies = Access_COMPANY(db);
        for (abc::FileManager *fm : { &orders, &lines, &companies })
            if (store::Error e = GV_CHKOPEN.OPENFILE(*fm); !e.ok())
                return report::makeError(e.text(), procedureName());
        PURORD_Record &pur = PURORD_RECORD(db);
        PUITEM_Record &pui = PUITEM_RECORD(db);
        // A new order or goods received note another form is still typing is listed nowhere until its save.
        const kmtrade::ReservedSerials reserved(db, orders);
        const kmtrade::ReservedSerials typedNotes(db, Access_STC_HDR(db));
        orders.clearBuffer();
        pur.PO_DT = m_options.date1;
        orders.setFrom(orders.info().keyIndex("DATE_KEY"), 1);
        const int lineKey = lines.info().keyIndex("TRAN_NO_KEY");
        while (orders.next().ok()) {
            if (run.isCancelled())
                return {};
            // The walk comes in date order, so the first order past date2 ends it. Orders dated
            // date2 are included.
            if (pur.PO_DT > m_options.date2)
                break;
            if (rt::clip(pur.SRC_MODULE.str()).toUpper() != u"POR" || reserved.has(pur.TRAN_NO.value().toLongLong())
                || !selected(pur))
                continue;
            run.progress().setText(rt::clip(pur.PO_NO.str()));
            // The order's own fields are read once here and copied into the row of each line.
            PORow head;
            head.poNo = rt::clip(pur.PO_NO.str());
            head.poDate = pur.PO_DT;
            head.account = rt::clip(pur.ACC_CODE.str());
            head.currency = rt::clip(pur.CUR.str());
            head.status = pur.CLR.str();
            head.company = orderreport::companyName(db, pur.ACC_CODE.str());
            QHash<QString, std::vector<GrnMatch>> grns;
            // Looked up once per order, not per line, since the result already covers all the
            // order's products.
            if (m_kind == POReportKind::GoodsReceived)
                grns = goodsReceivedOf(db, pur.ACC_CODE.str(), pur.PO_NO.str(), m_options.matchSupplierPo, &typedNotes);
            // Kept apart from the buffers, because it both starts the line walk and tells where
            // this order's lines end.
            const rt::Decimal tran = pur.TRAN_NO.value();
            // The row count before the walk shows afterwards whether the order added any line.
            const std::size_t before = m_rows.rows().size();
            lines.clearBuffer();
            pui.TRAN_NO = tran;
            lines.setFrom(lineKey, 1);
            while (lines.next().ok() && pui.TRAN_NO.value() == tran) {
                PORow row = head;
                row.hasLine = true;
                row.num = pui.NUM;
                row.product = rt::clip(pui.PROD_CODE.str());
                row.desc = rt::clip(pui.DESC.str());
                row.qnty = pui.QNTY.value();
                row.unit = rt::clip(pui.UNIT.str());
                row.price = pui.PRICE.value();
                row.extended = pui.EXTENDED.value();
                row.qtyDel = pui.QTY_DEL.value();
                // The whole list for the product is copied, so two lines of one order with the
                // same product each show the same notes and quantities. A product without notes
                // gets an empty list.
                row.grns = grns.value(row.product);
                m_rows.rows().push_back(std::move(row));
            }
            // The join is an outer one: an order without lines still prints.
            if (m_rows.rows().size() == before)
                m_rows.rows().push_back(head);
        }
        return {};
    }

    // Controls are fetched by name and used at once, so each name here must exist in the layout of
    // that kind; hence the tests on m_kind. QQTY and QGRNDATE, for instance, are created only for
    // the goods-received report.
    void openReport(report::ReportWriter &w) override
    {
        const QString date = GV_CSYSTEM.datePicture();
        // The goods-received report keeps the layout's own picture on the run date.
        if (m_kind != POReportKind::GoodsReceived)
            m_layout.control(s("RPT_DATE"))->picture = date;
        for (const char *name : { "G_DATE1", "G_DATE2", "PO_DT" })
            m_layout.control(s(name))->picture = date;
        // The number of decimals completes the picture: with 2, "@n_10." becomes "@n_10.2".
        const QString places = QString::number(GV_SYSOPTION.ORDERPROGRP.POQTYDECPLACE);
        if (m_kind == POReportKind::Received)
            m_layout.control(s("QNTY"))->picture = s("@n_10.") + places;
        if (m_kind == POReportKind::GoodsReceived) {
            m_layout.control(s("QNTY"))->picture = s("@n-_10.") + places;
            // Note quantities take their decimals from the inventory options, whereas the order
            // quantities use the purchase order setting.
            const QString grnQty = s("@n-_12.") + QString::number(GV_SYSOPTION.INVGRP.QTYDECPLACE);
            m_layout.control(s("QQTY"))->picture = grnQty;
            m_layout.control(s("QQTY2"))->picture = grnQty;
            m_layout.control(s("QGRNDATE"))->picture = date;
            m_layout.control(s("QGRNDATE2"))->picture = date;
        }
        if (m_kind != POReportKind::List) {
            m_layout.control(s("QTYREC"))->picture = s("@n-_10.") + places;
            m_layout.control(s("QTYBAL"))->picture = s("@n-_10.") + places;
        }
        m_stamp.write(w, title());
        w.set(s("HDR1"), m_criteria.STATUSLINE);
        w.set(s("G_DATE1"), report::Value::date(m_options.date1));
        w.set(s("G_DATE2"), report::Value::date(m_options.date2));
    }

    void takeRecord(report::ReportWriter &w) override
    {
        const PORow &row = m_rows.current();
        w.set(s("PO_NO"), row.poNo);
        w.set(s("PO_DT"), report::Value::date(row.poDate));
        w.set(s("ACC_CODE"), row.account);
        w.set(s("COMPANYNAME"), row.company);
        w.set(s("CUR"), row.currency);
        w.set(s("EXTENDED"), row.extended);
        if (m_kind == POReportKind::List) {
            // AMOUNT is the order's sum so far: lines of 100 and 50 print 100 and 150, and a next
            // order of 30 starts again at 30. Only a change of order number resets it, so the rows
            // of an order must stay together. m_started covers a first row whose number is blank
            // and so equals the initial m_lastPo.
            if (row.poNo != m_lastPo || !m_started)
                m_running = rt::Decimal(0);
            m_started = true;
            m_lastPo = row.poNo;
            m_running += row.extended;
            w.set(s("AMOUNT"), m_running);
            w.set(s("STATDESC"), poStatusName(row.status));
            w.print(kDetail);
            return;
        }
        // An empty text, not 0, stands for the item number of an order without lines.
        w.set(s("NUM"), row.hasLine ? report::Value(row.num) : report::Value(QString()));
        w.set(s("PROD_CODE"), row.product);
        w.set(s("DESC"), row.desc);
        w.set(s("QNTY"), row.qnty);
        w.set(s("UNIT"), row.unit);
        w.set(s("PRICE"), row.price);
        w.set(s("QTYREC"), row.qtyDel);
        // Goes below zero when more was received than ordered: 10 ordered and 12 received gives
        // -2.
        w.set(s("QTYBAL"), row.qnty - row.qtyDel);
        if (m_kind == POReportKind::Received) {
            w.print(kDetail);
            return;
        }
        // The first note shares the row of the order line and each further one gets a kMoreGrn
        // row, which leaves out the order columns so that the ordered quantity is not repeated.
        // Three notes make one detail row and two further rows; a line without notes is given an
        // empty match.
        setGrn(w, row.grns.empty() ? GrnMatch {} : row.grns.front(), QString());
        w.print(kDetail);
        for (std::size_t i = 1; i < row.grns.size(); ++i) {
            setGrn(w, row.grns[i], s("2"));
            w.print(kMoreGrn);
        }
    }

    // The rows hold copies of the values and do not point into the context released here.
    void kill() override { m_db.reset(); }

private:
    // Both account bounds belong to the range, and the order number must match exactly. The prompt
    // that asks only for dates leaves these two choices at the defaults of POReportOptions, so
    // there the status does the selecting.
    bool selected(const PURORD_Record &pur) const
    {
        if (m_options.selectedAccounts
            && (rt::compareFixed(pur.ACC_CODE.str(), m_options.account1) < 0
                || rt::compareFixed(pur.ACC_CODE.str(), m_options.account2) > 0))
            return false;
        if (m_options.selectedOrder && !rt::equalsFixed(pur.PO_NO.str(), m_options.orderNo))
            return false;
        return CPOCRITERIA::ISSTATUSSELECTED(pur.CLR.str(), m_options.status);
    }

    // The suffix picks the band: empty for the detail row, "2" for the further rows, as in
    // grnColumns(). QDONO carries the note's reference number, while the supplier's delivery order
    // goes into QSUPPDONO. A zero date prints blank.
    static void setGrn(report::ReportWriter &w, const GrnMatch &grn, const QString &suffix)
    {
        w.set(s("QGRNNO") + suffix, grn.grnNo);
        w.set(s("QGRNDATE") + suffix, grn.date ? report::Value::date(grn.date) : report::Value(QString()));
        w.set(s("QDONO") + suffix, grn.refNo);
        w.set(s("QQTY") + suffix, grn.qnty);
        w.set(s("QSUPPDONO") + suffix, grn.supplierDoNo);
    }

    // Sets m_head, which headings() and the box calls in buildLayout() use without a test, so it
    // has to run first.
    void header(int width)
    {
        // The goods-received report's run date keeps the layout's own picture. Under the two heading
        // rows' box (960 to 1420) the first line starts below it.
        report::Band &head
            = orderreport::pageHeader(m_layout, width, m_kind == POReportKind::List ? 1250 : 1450, s("@D6"));
        head.text(0, 520, 700, 200, s("Status:"));
        head.field(s("HDR1"), 700, 520, 3500, 200);
        head.text(0, 720, 700, 200, s("Date:"));
        head.field(s("G_DATE1"), 700, 720, 1000, 200).withName(s("G_DATE1"));
        head.text(1750, 720, 300, 200, s("to"));
        head.field(s("G_DATE2"), 2050, 720, 1000, 200).withName(s("G_DATE2"));
        m_head = &head;
    }

    void headings(int y, const std::vector<std::pair<int, const char *>> &columns, int width)
    {
        orderreport::headings(*m_head, y, columns, width);
    }

    void buildLayout()
    {
        if (m_kind == POReportKind::List) {
            const int width = 8000;
            header(width);
            // The list has a single heading row: its box ends at 1220, just above the band's
            // height of 1250.
            m_head->box(0, 960, width, 260);
            headings(990,
                { { 0, "Date" }, { 900, "P/O No" }, { 1900, "Account Code & Name" }, { 6000, "Amount" },
                    { 7150, "Status" } },
                width);
            m_layout.group(kOrder, QStringList { s("PO_NO") });
            // Each field starts 20 to the right of its heading, as with 900 and 920 for the order
            // number; move the two together.
            report::Band &d = m_layout.detail(kDetail, 200);
            d.field(s("PO_DT"), 20, 0, 860, 200).withName(s("PO_DT"));
            d.field(s("PO_NO"), 920, 0, 960, 200);
            d.field(s("ACC_CODE"), 1920, 0, 900, 200);
            d.field(s("COMPANYNAME"), 2840, 0, 2700, 200);
            d.field(s("CUR"), 5560, 0, 400, 200);
            d.field(s("AMOUNT"), 5980, 0, 1100, 200, s("@n-14.2")).right();
            d.field(s("STATDESC"), 7170, 0, 800, 200);
            report::Band &foot = m_layout.reportFooter(320);
            foot.line(5900, 40, 1200, 0);
            foot.text(4600, 90, 1300, 200, s("Grand Total:")).right().bold();
            // Sums EXTENDED and not AMOUNT, because AMOUNT is already a running figure: for lines
            // of 100 and 50 it would add 100 and 150 to 250 instead of 150.
            foot.total(s("EXTENDED"), report::TotalKind::Sum, 5980, 90, 1100, 200, s("@n-14.2"))
                .withName(s("GRAND_TOTAL"))
                .talliedBy({ kDetail })
                .right();
        } else {
            const int width = 10500;
            header(width);
            const bool grn = m_kind == POReportKind::GoodsReceived;
            const int y = 960;
            m_head->box(0, y, width, 460);
            if (grn) {
                headings(y + 20,
                    { { 0, "Date" }, { 900, "P/O No" }, { 1900, "Account Code & Name" }, { 5500, "Qty" },
                        { 6250, "Qty" }, { 7750, "GRN" }, { 9800, "Supplier" } },
                    width);
                headings(y + 230,
                    { { 0, "Item No" }, { 400, "Product Code" }, { 1500, "Description" }, { 4000, "Quantity" },
                        { 4900, "Unit" }, { 5500, "Received" }, { 6250, "Outstanding" }, { 7000, "GRN No" },
                        { 7750, "Date" }, { 8500, "Ref No" }, { 9150, "GRN Qty" }, { 9800, "DO No" } },
                    width);
            } else {
                headings(y + 20,
                    { { 0, "Date" }, { 900, "P/O No" }, { 1900, "Account Code & Name" }, { 6000, "Currency" },
                        { 8800, "Qty" }, { 9600, "Qty" } },
                    width);
                headings(y + 230,
                    { { 0, "Item No" }, { 400, "Product Code" }, { 1500, "Description" }, { 4000, "Quantity" },
                        { 4900, "Unit" }, { 5400, "Price" }, { 6600, "Amount" }, { 8800, "Received" },
                        { 9600, "Outstanding" } },
                    width);
            }
            m_layout.group(kOrder, QStringList { s("PO_NO") });
            report::Band &gh = m_layout.groupHeader(kOrder, 230);
            gh.field(s("PO_DT"), 20, 20, 860, 200).withName(s("PO_DT")).bold();
            gh.field(s("PO_NO"), 920, 20, 960, 200).bold();
            gh.field(s("ACC_CODE"), 1920, 20, 900, 200).bold();
            gh.field(s("COMPANYNAME"), 2840, 20, 3000, 200).bold();
            if (!grn)
                gh.field(s("CUR"), 6000, 20, 400, 200).bold();
            report::Band &d = m_layout.detail(kDetail, 200);
            d.field(s("NUM"), 20, 0, 360, 200, s("@n_3")).right();
            d.field(s("PROD_CODE"), 420, 0, 1060, 200);
            d.field(s("DESC"), 1520, 0, 2460, 200);
            d.field(s("QNTY"), 4000, 0, 880, 200).withName(s("QNTY")).right();
            d.field(s("UNIT"), 4920, 0, 460, 200);
            // This form drops price, amount and the totals, and moves the two quantities left, to
            // make room for the note columns from 7000 on.
            if (grn) {
                d.field(s("QTYREC"), 5420, 0, 760, 200).withName(s("QTYREC")).right();
                d.field(s("QTYBAL"), 6200, 0, 760, 200).withName(s("QTYBAL")).right();
                grnColumns(d, QString());
                // The further rows repeat the same positions under suffixed names, so their
                // columns line up with those of the detail row.
                grnColumns(m_layout.detail(kMoreGrn, 200), s("2"));
            } else {
                d.field(s("PRICE"), 5400, 0, 1100, 200, s("@n_11.2")).right();
                d.field(s("EXTENDED"), 6520, 0, 1200, 200, s("@n13.2")).right();
                d.field(s("QTYREC"), 8700, 0, 850, 200).withName(s("QTYREC")).right();
                d.field(s("QTYBAL"), 9580, 0, 900, 200).withName(s("QTYBAL")).right();
                report::Band &gf = m_layout.groupFooter(kOrder, 300);
                gf.text(5300, 20, 1200, 200, s("PO Total:")).right().bold();
                // Starts again with each order, while the grand total below adds the same field
                // through the whole report.
                gf.total(s("EXTENDED"), report::TotalKind::Sum, 6520, 20, 1200, 200, s("@n13.2"))
                    .withName(s("PO_TOTAL"))
                    .talliedBy({ kDetail })
                    .resetOn(kOrder)
                    .right();
                gf.line(0, 260, width, 0);
                report::Band &foot = m_layout.reportFooter(320);
                foot.line(6400, 40, 1400, 0);
                foot.text(5000, 90, 1400, 200, s("Grand Total:")).right().bold();
                foot.total(s("EXTENDED"), report::TotalKind::Sum, 6520, 90, 1200, 200, s("@n-14.2"))
                    .withName(s("GRAND_TOTAL"))
                    .talliedBy({ kDetail })
                    .right();
            }
        }
        // Comes last, once all the bands and controls are in place.
        orderreport::smallFont(m_layout);
    }

    // The suffix has to match the one setGrn() fills. Date and quantity are also given control
    // names because openReport() sets their pictures.
    static void grnColumns(report::Band &band, const QString &suffix)
    {
        band.field(s("QGRNNO") + suffix, 7020, 0, 700, 200);
        band.field(s("QGRNDATE") + suffix, 7770, 0, 700, 200).withName(s("QGRNDATE") + suffix);
        band.field(s("QDONO") + suffix, 8520, 0, 600, 200);
        band.field(s("QQTY") + suffix, 9140, 0, 620, 200).withName(s("QQTY") + suffix).right();
        band.field(s("QSUPPDONO") + suffix, 9820, 0, 680, 200);
    }

    POReportKind m_kind;
    // A copy, since the command's own options go out of scope once the report has been made.
    POReportOptions m_options;
    CPOCRITERIA m_criteria;
    report::ReportLayout m_layout;
    // Points to the page header inside m_layout; null until header() has run.
    report::Band *m_head = nullptr;
    report::ListSource<PORow> m_rows;
    std::unique_ptr<abc::Context> m_db;
    // Taken when the report object is made, so the stamp gives that moment and not the time of
    // printing.
    ReportRunStamp m_stamp = ReportRunStamp::now();
    QString m_lastPo;
    bool m_started = false;
    // The running amount of the current order, used by the list only.
    rt::Decimal m_running;
};

// Serves both prompts: with m_range it also asks for accounts and an order number. The caller's
// options are written only on an accepted OK, so cancelling leaves them as they were.
class PODatePrompt : public OrderReportPrompt
{
public:
    PODatePrompt(ui::WindowContext &context, const QString &caption, POReportOptions &options, bool range)
        : OrderReportPrompt(context, range ? s("GetPORange2") : s("GetPODate"), caption)
        , m_options(options)
        , m_range(range)
    {
    }

    rt::Level Init() override
    {
        // When the base does not start cleanly its level is passed on and no controls are built.
        if (rt::Level l = OrderReportPrompt::Init(); l != rt::Level::Benign)
            return l;
        QWidget *parent = window();
        auto *grid = new QGridLayout;
        int r = 0;
        datePair(grid, r++, s("Date:"), s("G_DATE1"), s("G_DATE2"), m_date1, m_date2);
        if (m_range) {
            optionalAccounts(grid, r++);
        }
        // The status boxes, all ticked at every opening.
        auto *statuses = new QGroupBox(s("PO Status:"), parent);
        auto *statusRow = new QHBoxLayout(statuses);
        // The position of a box becomes the index of its status flag, so this order has to match
        // the letters in CPOCRITERIA::ISSTATUSSELECTED.
        const char *names[] = { "Open", "Pending", "Closed", "Cancelled" };
        for (std::size_t i = 0; i < 4; ++i)
            m_status[i] = check(statuses, s("G_OPT2_%1").arg(i + 1), QString::fromLatin1(names[i]), statusRow, true);
        grid->addWidget(statuses, r++, 0, 1, 4);
        if (m_range) {
            auto *orders = new QGroupBox(s("PO No:"), parent);
            auto *row = new QHBoxLayout(orders);
            m_poAll = radio(orders, s("SELPONO_ALL"), s("All"), row);
            m_poSel = radio(orders, s("SELPONO_SEL"), s("Selected:"), row);
            m_poNo = entry(s("PONO1"), QString(), 15);
            row->addWidget(m_poNo);
            grid->addWidget(orders, r++, 0, 1, 4);
            // The starting state is set by hand because the watchers that switch the entry field
            // are attached only afterwards.
            m_poAll->setChecked(true);
            m_poNo->setEnabled(false);
            watch(m_poAll, [this] { m_poNo->setEnabled(false); });
            watch(m_poSel, [this] { m_poNo->setEnabled(true); });
        }
        layout()->insertLayout(0, grid);
        addOkCancel([this] { ok(); });
        return rt::Level::Benign;
    }

private:
    void ok()
    {
        const rt::Date date1 = dateOf(m_date1);
        const rt::Date date2 = dateOf(m_date2);
        // Equal dates pass and select a single day. Reversed dates leave the method before
        // anything is stored, and only the range form beeps.
        if (date2 < date1) {
            if (m_range)
                QApplication::beep();
            return reversed(m_date1);
        }
        // Starts from a fresh object, so whatever the prompt does not ask for, such as
        // matchSupplierPo, goes back to its default.
        POReportOptions o;
        o.date1 = date1;
        o.date2 = date2;
        // Leaving all four boxes unticked is accepted and selects no orders.
        for (std::size_t i = 0; i < 4; ++i)
            o.status[i] = m_status[i]->isChecked() ? 1 : 0;
        if (m_range) {
            // The order of the two accounts is not tested: reversed ones select nothing.
            o.selectedAccounts = accountsSelected();
            o.account1 = account(1);
            o.account2 = account(2);
            o.selectedOrder = m_poSel->isChecked();
            // The number is kept only when "Selected:" is on, so text left in the disabled field
            // does not get through.
            o.orderNo = o.selectedOrder ? rt::clip(m_poNo->text()) : QString();
        }
        m_options = o;
        accept();
    }

    POReportOptions &m_options;
    bool m_range;
    QLineEdit *m_date1 = nullptr;
    QLineEdit *m_date2 = nullptr;
    QRadioButton *m_poAll = nullptr;
    QRadioButton *m_poSel = nullptr;
    QLineEdit *m_poNo = nullptr;
    std::array<QCheckBox *, 4> m_status {};
};

} // namespace

std::unique_ptr<report::ReportProcedure> makePurchaseOrderReport(POReportKind kind, const POReportOptions &options)
{
    return std::make_unique<PurchaseOrderReport>(kind, options);
}

// Sets cancelled to 0 after OK and to 1 otherwise; in the second case options is unchanged.
// GetPORange2 reports back in the same way.
void GetPODate(ui::WindowContext &context, const QString &caption, POReportOptions &options, std::int16_t &cancelled)
{
    PODatePrompt prompt(context, caption, options, false);
    prompt.run();
    cancelled = prompt.accepted() ? 0 : 1;
}

void GetPORange2(ui::WindowContext &context, const QString &caption, POReportOptions &options, std::int16_t &cancelled)
{
    PODatePrompt prompt(context, caption, options, true);
    prompt.run();
    cancelled = prompt.accepted() ? 0 : 1;
}

ReportCommand purchaseOrderReportCommand(POReportKind kind)
{
    ReportCommand command;
    // The kind is captured by value because the function has returned by the time the command
    // runs. Each run asks again from default options.
    command.make = [kind](ui::WindowContext &context, const ReportRun &) -> std::unique_ptr<report::ReportProcedure> {
        POReportOptions options;
        std::int16_t cancelled = 1;
        if (kind == POReportKind::GoodsReceived)
            GetPORange2(context, s("Print PO - GRN"), options, cancelled);
        else
            GetPODate(context,
                kind == POReportKind::List ? s("Purchase Order List") : s("Purchase Order - Quantity Received"),
                options, cancelled);
        // A null result means that the user cancelled and there is no report to run.
        return cancelled == 0 ? makePurchaseOrderReport(kind, options) : nullptr;
    };
    return command;
}
