#include "trade/sales/salesrecalc.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_order.h"
#include "data/dictionary/tables/order.h"
#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/kmdata.h"
#include "data/orderquantity.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "trade/objects/ledgersteps.h"
#include "trade/sales/salesorders.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <optional>
#include <vector>

namespace kmtrade
{

namespace
{

const QString kDeliveryCode = QStringLiteral("SEO");
// Products written per step at the end.
constexpr std::size_t kProductsPerStep = 200;

QString folded(const QString &text)
{
    return rt::clip(text).toCaseFolded();
}

bool sameCode(const QString &a, const QString &b)
{
    return folded(a) == folded(b);
}

struct SelectedOrder {
    store::RowId rowid = 0;
    rt::Decimal tranNo;
    QString number;
};

struct DeliveryOrder {
    rt::Decimal tranNo;
    QString number;
    QString account;
    QString po;
};

struct StoredLine {
    store::RowId rowid = 0;
    kmdata::ORDITEM_Record line;
    bool dirty = false;
};

struct ProductTotal {
    QString code;
    rt::Decimal total;
};

enum class Phase { Open, Reset, ReadDeliveries, Deliveries, Check, Totals, SetTotals, Commit, Ended };

} // namespace

struct SalesOrderRecalc::Private {
    abc::Context &db;
    SalesRecalcOptions options;
    std::unique_ptr<store::Transaction> unit;
    Phase phase = Phase::Open;
    State state = State::Running;
    QString where;
    QString message;
    bool changed = false;

    std::vector<SelectedOrder> orders;
    std::vector<DeliveryOrder> deliveries;
    std::size_t next = 0;
    QString account; // of the last order reset
    QSet<QString> reset; // orders reset by this run, by transaction number
    std::vector<QString> products; // met by pass 3, in the order met
    QSet<QString> productSeen;
    std::vector<ProductTotal> totals;

    Private(abc::Context &c, const SalesRecalcOptions &o)
        : db(c)
        , options(o)
    {
    }

    void fail(const QString &head, const QString &number, const store::Error &e)
    {
        message = fileErrorMessage(head + rt::clip(number), e);
        end(State::Failed);
    }

    void end(State how)
    {
        // Ends the unit: what was not committed (a failure, Cancel, nothing to do) is rolled back.
        unit.reset();
        state = how;
        phase = Phase::Ended;
    }

    void begin(Phase p)
    {
        phase = p;
        next = 0;
    }

    // --- Reading

    bool open()
    {
        for (abc::FileManager *f : { &kmdata::Access_ORDER(db), &kmdata::Access_A_ORDER(db),
                 &kmdata::Access_ORDITEM(db), &kmdata::Access_PRODUCT(db), &kmdata::Access_STC_HDR(db),
                 &kmdata::Access_STCITEM(db) })
            if (store::Error e = GV_CHKOPEN.OPENFILE(*f)) {
                message = fileErrorMessage(QStringLiteral("Recalculation Error. Please retry."), e);
                end(State::Failed);
                return false;
            }
        unit = std::make_unique<store::Transaction>(
            db.session(), std::initializer_list<QString> { kmdata::Access_ORDER(db).fileName() });
        if (!unit->ok()) {
            message = fileErrorMessage(QStringLiteral("Recalculation Error. Please retry."), unit->error());
            end(State::Failed);
            return false;
        }
        return true;
    }

    // Passes 1 and 3 walk the same orders: read once, under the run's lock.
    void selectOrders()
    {
        abc::FileManager &file = kmdata::Access_A_ORDER(db);
        auto &ord = kmdata::A_ORDER_RECORD(db);
        file.clearBuffer();
        if (options.byNumber) {
            ord.SRC_MODULE = kSalesOrderCode;
            ord.SALES_NO = options.number;
            file.setFrom(file.info().keyIndex("SRC_MODULE_KEY"));
        } else {
            ord.SALES_DT = options.date;
            ord.SALES_NO = QString();
            file.setFrom(file.info().keyIndex("DATE_KEY"));
        }
        while (file.next().ok()) {
            if (options.byNumber && !sameCode(ord.SALES_NO.str(), options.number))
                break;
            if (rt::clip(ord.SRC_MODULE.str()) == kSalesOrderCode)
                orders.push_back({ file.position(), ord.TRAN_NO.value(), rt::clip(ord.SALES_NO.str()) });
        }
    }

    // The delivery orders that can belong to a reset order: by date from the date on, or the
    // remembered account's.
    void selectDeliveries()
    {
        abc::FileManager &file = kmdata::Access_STC_HDR(db);
        auto &sth = kmdata::STC_HDR_RECORD(db);
        file.clearBuffer();
        if (options.byNumber) {
            if (account.isEmpty())
                return;
            sth.ACC_CODE = account;
            file.setFrom(file.info().keyIndex("ACC_INV_KEY"), 1);
        } else {
            sth.DATE = options.date;
            sth.DOC_NO = QString();
            file.setFrom(file.info().keyIndex("DATE_KEY"));
        }
        while (file.next().ok()) {
            if (options.byNumber && !sameCode(sth.ACC_CODE.str(), account))
                break;
            if (rt::clip(sth.SRC_MODULE.str()) != kDeliveryCode || rt::clip(sth.PO_NO.str()).isEmpty())
                continue;
            deliveries.push_back({ sth.TRAN_NO.value(), rt::clip(sth.DOC_NO.str()), rt::clip(sth.ACC_CODE.str()),
                rt::clip(sth.PO_NO.str()) });
        }
    }

    std::vector<StoredLine> linesOf(const rt::Decimal &tranNo)
    {
        std::vector<StoredLine> out;
        abc::FileManager &file = kmdata::Access_ORDITEM(db);
        auto &ori = kmdata::ORDITEM_RECORD(db);
        file.clearBuffer();
        ori.TRAN_NO = tranNo;
        file.setFrom(file.info().keyIndex("TRAN_NO_KEY"), 1);
        while (file.next().ok() && ori.TRAN_NO.value() == tranNo)
            out.push_back({ file.position(), ori, false });
        return out;
    }

    // Writes the delivered and to-deliver quantities of a line as the run set them; the line's
    // write step moves its product's committed quantity with it.
    store::Error writeLine(const StoredLine &l)
    {
        abc::FileManager &file = kmdata::Access_ORDITEM(db);
        if (store::Error e = file.get(l.rowid))
            return e;
        auto &ori = kmdata::ORDITEM_RECORD(db);
        ori.QNTY_DEL = l.line.QNTY_DEL.value();
        ori.QNTY_CUR = l.line.QNTY_CUR.value();
        return file.update();
    }

    store::Error writeComplete(store::RowId rowid, const char *flag)
    {
        abc::FileManager &file = kmdata::Access_ORDER(db);
        if (store::Error e = file.get(rowid))
            return e;
        kmdata::ORDER_RECORD(db).COMPLETE = QString::fromLatin1(flag);
        return file.update();
    }

    // --- Pass 1: open orders not fully delivered start again from nothing delivered.

    void resetOrder(const SelectedOrder &o)
    {
        abc::FileManager &headers = kmdata::Access_ORDER(db);
        if (store::Error e = headers.get(o.rowid))
            return fail(QStringLiteral("Unable to update order record.\r\nSales order No: "), o.number, e);
        const kmdata::ORDER_Record ord = kmdata::ORDER_RECORD(db);
        if (rt::clip(ord.POSTED.str()) == u"Y" || rt::clip(ord.COMPLETE.str()) == u"Y")
            return;
        account = rt::clip(ord.ACC_CODE.str());
        where = QStringLiteral("Resetting sales order: ") + o.number;
        for (StoredLine &l : linesOf(o.tranNo)) {
            // The quantity to deliver goes with it now rather than in the check pass: the same end,
            // one write fewer for every line that no delivery order fills again.
            const rt::Decimal qnty = l.line.QNTY.value();
            const rt::Decimal toDeliver = qnty < 0 ? rt::Decimal(0) : qnty;
            if (l.line.QNTY_DEL.value().isZero() && l.line.QNTY_CUR.value() == toDeliver)
                continue;
            l.line.QNTY_DEL = 0;
            l.line.QNTY_CUR = toDeliver;
            if (store::Error e = writeLine(l))
                return fail(QStringLiteral("Unable to update order item record.\r\nSales order No: "), o.number, e);
        }
        if (rt::clip(ord.COMPLETE.str()) != u"N")
            if (store::Error e = writeComplete(o.rowid, "N"))
                return fail(QStringLiteral("Unable to update order record.\r\nSales order No: "), o.number, e);
        reset.insert(ord.TRAN_NO.value().toString());
        changed = true;
    }

    // --- Pass 2: each delivery order fills the lines of its order in line order.

    void deliver(const DeliveryOrder &dlv)
    {
        where = QStringLiteral("Reading  D.O. No ") + dlv.number;
        abc::FileManager &orders = kmdata::Access_A_ORDER(db);
        auto &ord = kmdata::A_ORDER_RECORD(db);
        orders.clearBuffer();
        ord.ACC_CODE = dlv.account;
        ord.PO_NO = dlv.po;
        if (!orders.fetch("PO_KEY").ok())
            return;
        // Only an order this run reset takes deliveries again: any other still counts them.
        if (!reset.contains(ord.TRAN_NO.value().toString()))
            return;
        const rt::Decimal orderTran = ord.TRAN_NO.value();
        const QString orderNumber = rt::clip(ord.SALES_NO.str());

        struct Item {
            std::int16_t num;
            QString product;
            rt::Decimal qnty;
            rt::Decimal price;
        };
        std::vector<Item> items;
        abc::FileManager &file = kmdata::Access_STCITEM(db);
        auto &stc = kmdata::STCITEM_RECORD(db);
        file.clearBuffer();
        stc.TRAN_NO = dlv.tranNo;
        file.setFrom(file.info().keyIndex("TRAN_NO_KEY"), 1);
        while (file.next().ok() && stc.TRAN_NO.value() == dlv.tranNo)
            items.push_back({ stc.NUM, stc.PROD_CODE.str(), stc.QNTY.value(), stc.PRICE.value() });

        std::optional<std::vector<StoredLine>> lines;
        for (const Item &item : items) {
            where = QStringLiteral("Reading  D.O. No ") + dlv.number + QStringLiteral(" Item No ")
                + QString::number(item.num);
            if (item.qnty.isZero())
                continue;
            if (!lines)
                lines = linesOf(orderTran);
            rt::Decimal left = item.qnty;
            for (StoredLine &l : *lines) {
                kmdata::ORDITEM_Record &ori = l.line;
                if (!sameCode(ori.PROD_CODE.str(), item.product))
                    continue;
                if (options.samePrice && ori.PRICE.value() != item.price)
                    continue;
                const rt::Decimal qnty = ori.QNTY.value();
                const rt::Decimal delivered = ori.QNTY_DEL.value();
                if (qnty <= delivered)
                    continue;
                if (left <= 0)
                    break;
                if (delivered + left > qnty) {
                    left -= qnty - delivered;
                    ori.QNTY_DEL = qnty;
                } else {
                    ori.QNTY_DEL = delivered + left;
                    left = 0;
                }
                const rt::Decimal pending = kmdata::pendingQuantity(ori);
                ori.QNTY_CUR = pending < 0 ? rt::Decimal(0) : pending;
                l.dirty = true;
                changed = true;
            }
            // What no line could take is dropped.
        }
        if (!lines)
            return;
        for (const StoredLine &l : *lines)
            if (l.dirty)
                if (store::Error e = writeLine(l))
                    return fail(QStringLiteral("Recalculation Error. Please retry.\r\nSales Order No: "), orderNumber, e);
    }

    // --- Pass 3: fully delivered flags and quantities to deliver; the products met.

    void check(const SelectedOrder &o)
    {
        where = QStringLiteral("Checking fully deliver ") + o.number;
        abc::FileManager &headers = kmdata::Access_ORDER(db);
        if (store::Error e = headers.get(o.rowid))
            return fail(QStringLiteral("Unable to update order record.\r\nSales order No: "), o.number, e);
        const kmdata::ORDER_Record ord = kmdata::ORDER_RECORD(db);
        const bool posted = rt::clip(ord.POSTED.str()) == u"Y";
        bool full = true;
        for (StoredLine &l : linesOf(o.tranNo)) {
            kmdata::ORDITEM_Record &ori = l.line;
            const rt::Decimal pending = kmdata::pendingQuantity(ori);
            if (pending > 0)
                full = false;
            if (!posted) {
                const QString product = rt::clip(ori.PROD_CODE.str());
                if (!productSeen.contains(product.toCaseFolded())) {
                    productSeen.insert(product.toCaseFolded());
                    products.push_back(product);
                }
            }
            if (pending.isZero() && ori.QNTY_CUR.value().isZero())
                continue;
            const rt::Decimal toDeliver = pending < 0 ? rt::Decimal(0) : pending;
            if (ori.QNTY_CUR.value() == toDeliver)
                continue;
            ori.QNTY_CUR = toDeliver;
            if (store::Error e = writeLine(l))
                return fail(QStringLiteral("Unable to update order item record.\r\nSales order No: "), o.number, e);
        }
        if (!full)
            return;
        changed = true;
        if (rt::clip(ord.COMPLETE.str()) != u"Y")
            if (store::Error e = writeComplete(o.rowid, "Y"))
                return fail(QStringLiteral("Unable to update order record.\r\nSales order No: "), o.number, e);
    }

    // --- The end: committed quantities.

    // What each product met still commits: the pending quantities of the lines of every order
    // that is not posted, whichever orders the run selected. One statement for the lines of all
    // products, one for which of their orders are posted.
    bool sumTotals()
    {
        abc::FileManager &lineFile = kmdata::Access_ORDITEM(db);
        abc::FileManager &orderFile = kmdata::Access_ORDER(db);
        const int prodCol = lineFile.columnOf("PROD_CODE");
        const int tranCol = lineFile.columnOf("TRAN_NO");
        const int qntyCol = lineFile.columnOf("QNTY");
        const int delCol = lineFile.columnOf("QNTY_DEL");
        std::vector<store::Value> codes(products.begin(), products.end());
        std::vector<store::SliceRow> lines;
        if (store::Error e = lineFile.table()->matchingIn(lineFile.info().keyIndex("PROD_CODE_KEY"), prodCol, codes,
                -1, {}, { tranCol, prodCol, qntyCol, delCol }, lines)) {
            message = fileErrorMessage(QStringLiteral("Recalculation Error. Please retry."), e);
            end(State::Failed);
            return false;
        }
        std::vector<store::Value> tranNos;
        QSet<QString> tranSeen;
        for (const store::SliceRow &r : lines) {
            const QString t = store::asText(r.values[std::size_t(tranCol)]);
            if (!tranSeen.contains(t)) {
                tranSeen.insert(t);
                tranNos.push_back(r.values[std::size_t(tranCol)]);
            }
        }
        const int orderTranCol = orderFile.columnOf("TRAN_NO");
        std::vector<store::SliceRow> postedOrders;
        if (store::Error e = orderFile.table()->matchingIn(orderFile.info().keyIndex("TRAN_NO_KEY"), orderTranCol,
                tranNos, orderFile.columnOf("POSTED"), QStringLiteral("Y"), { orderTranCol }, postedOrders)) {
            message = fileErrorMessage(QStringLiteral("Recalculation Error. Please retry."), e);
            end(State::Failed);
            return false;
        }
        QSet<QString> posted;
        for (const store::SliceRow &r : postedOrders)
            posted.insert(store::asText(r.values[std::size_t(orderTranCol)]));

        QHash<QString, rt::Decimal> sums;
        kmdata::ORDITEM_Record line;
        const abc::TableInfo &info = lineFile.info();
        for (const store::SliceRow &r : lines) {
            if (posted.contains(store::asText(r.values[std::size_t(tranCol)])))
                continue;
            info.setColumn(&line, qntyCol, r.values[std::size_t(qntyCol)]);
            info.setColumn(&line, delCol, r.values[std::size_t(delCol)]);
            sums[folded(store::asText(r.values[std::size_t(prodCol)]))] += kmdata::pendingQuantity(line);
        }
        for (const QString &code : products)
            totals.push_back({ code, sums.value(code.toCaseFolded()) });
        return true;
    }

    // A product that is missing, already right or cannot be written is passed over.
    void setTotal(const ProductTotal &t)
    {
        where = QStringLiteral("Setting ") + t.code;
        abc::FileManager &file = kmdata::Access_PRODUCT(db);
        auto &pro = kmdata::PRODUCT_RECORD(db);
        file.clearBuffer();
        pro.PROD_CODE = t.code;
        if (!file.fetch("PROD_CODE_KEY").ok() || pro.SYSTEM8.value() == t.total)
            return;
        if (pro.SYSTEM8.set(t.total))
            file.update();
    }

    void step()
    {
        switch (phase) {
        case Phase::Open:
            if (!open())
                return;
            selectOrders();
            return begin(Phase::Reset);
        case Phase::Reset:
            if (next < orders.size())
                return resetOrder(orders[next++]);
            return begin(Phase::ReadDeliveries);
        case Phase::ReadDeliveries:
            if (!reset.isEmpty())
                selectDeliveries();
            return begin(Phase::Deliveries);
        case Phase::Deliveries:
            if (next < deliveries.size())
                return deliver(deliveries[next++]);
            return begin(Phase::Check);
        case Phase::Check:
            if (next < orders.size())
                return check(orders[next++]);
            if (!changed)
                return end(State::NothingToDo);
            return begin(Phase::Totals);
        case Phase::Totals:
            if (sumTotals())
                begin(Phase::SetTotals);
            return;
        case Phase::SetTotals:
            for (std::size_t n = 0; n < kProductsPerStep && next < totals.size(); ++n)
                setTotal(totals[next++]);
            if (next >= totals.size())
                begin(Phase::Commit);
            return;
        case Phase::Commit:
            if (store::Error e = unit->commit()) {
                message = fileErrorMessage(QStringLiteral("Recalculation Error. Please retry."), e);
                return end(State::Failed);
            }
            return end(State::Done);
        case Phase::Ended:
            return;
        }
    }
};

SalesOrderRecalc::SalesOrderRecalc(abc::Context &db, const SalesRecalcOptions &options)
    : d(std::make_unique<Private>(db, options))
{
}

SalesOrderRecalc::~SalesOrderRecalc() = default;

bool SalesOrderRecalc::step()
{
    d->step();
    return d->phase != Phase::Ended;
}

SalesOrderRecalc::State SalesOrderRecalc::run()
{
    while (step()) {
    }
    return d->state;
}

void SalesOrderRecalc::cancel()
{
    if (d->phase != Phase::Ended)
        d->end(State::Cancelled);
}

SalesOrderRecalc::State SalesOrderRecalc::state() const
{
    return d->state;
}

QString SalesOrderRecalc::where() const
{
    return d->where;
}

QString SalesOrderRecalc::message() const
{
    switch (d->state) {
    case State::Done:
        return QStringLiteral("Recalculation done.| Press OK button to continue.");
    case State::NothingToDo:
        return QStringLiteral("No Sales Order to recalculate.| Press OK button to continue.");
    default:
        return d->message;
    }
}

} // namespace kmtrade
