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
#include "trade/objects/documentuse.h"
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
// Orders, or delivery orders, per step: a step reads their lines by one statement and writes what
// changed by one statement a table, so that the window still gives way and Cancel acts between steps.
constexpr std::size_t kOrdersPerStep = 500;
constexpr std::size_t kDeliveriesPerStep = 500;
// Records per read of the key walks that choose the orders and delivery orders.
constexpr int kReadSlice = 2000;

const QString kLineHead = QStringLiteral("Unable to update order item record.\r\nSales order No: ");
const QString kOrderHead = QStringLiteral("Unable to update order record.\r\nSales order No: ");
const QString kDeliveryHead = QStringLiteral("Recalculation Error. Please retry.\r\nSales Order No: ");

using Quantity = decltype(kmdata::ORDITEM_Record::QNTY);

QString folded(const QString &text)
{
    return rt::clip(text).toCaseFolded();
}

bool sameCode(const QString &a, const QString &b)
{
    return folded(a) == folded(b);
}

// An order line as the run holds it between its writes: what it has written last is what the
// file holds.
struct OrderLine {
    store::RowId rowid = 0;
    std::int16_t num = 0;
    QString product; // as stored
    QString productKey; // folded, for comparing
    decltype(kmdata::ORDITEM_Record::PRICE) price;
    Quantity qnty, delivered, toDeliver;
    Quantity writtenDelivered; // the delivered quantity the file holds
    bool dirty = false;
};

struct SelectedOrder {
    store::RowId rowid = 0;
    rt::Decimal tranNo;
    store::Value tranValue; // as stored, for reading its lines
    QString number;
    QString account;
    QString po;
    bool posted = false;
    QString complete; // clipped, as the run has left it
    bool reset = false;
    std::vector<OrderLine> lines; // read for the passes that need them
};

struct DeliveryOrder {
    rt::Decimal tranNo;
    store::Value tranValue;
    QString number;
    QString account;
    QString po;
};

struct DeliveryItem {
    std::int16_t num = 0;
    QString product;
    QString productKey;
    rt::Decimal qnty;
    rt::Decimal price;
};

// One write of a line or a header, as a single write through the file manager would make it, in
// the order the run makes them.
struct Write {
    bool header = false;
    store::RowId rowid = 0;
    std::size_t order = 0; // the order it belongs to, for a failure's message
    QString head; // the failure's message head
    Quantity delivered, toDeliver; // a line's
    QString product; // a line's
    rt::Decimal movement; // of the line's product's committed quantity
    QString complete; // a header's
};

// A product's committed quantity as the line writes of the run have moved it.
struct ProductFigure {
    bool exists = false;
    store::RowId rowid = 0;
    Quantity figure;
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
    QStringList inUse; // the orders left for being open for change in a form elsewhere
    std::vector<DeliveryOrder> deliveries;
    std::size_t next = 0;
    QString account; // of the last order reset
    QHash<QString, std::size_t> resetByPo; // orders reset by this run, by account and P/O as PO_KEY compares them
    std::vector<QString> products; // met by pass 3, in the order met
    QSet<QString> productSeen;
    std::vector<ProductTotal> totals;
    QHash<QString, ProductFigure> figures; // by folded product code
    QHash<store::RowId, Quantity> moved; // products whose committed quantity the line writes moved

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

    // An order open for change in its form is left as it is: its Cancel would put back what the
    // run wrote. The committed totals still count its lines as they are stored.
    bool leaveOrdersInUse()
    {
        std::vector<store::RowId> ids, held;
        for (const SelectedOrder &o : orders)
            ids.push_back(o.rowid);
        if (store::Error e = kmdata::Access_ORDER(db).heldInSlice(ids, held))
            return !readFailed(e);
        if (held.empty())
            return true;
        std::erase_if(orders, [&](const SelectedOrder &o) {
            if (std::find(held.begin(), held.end(), o.rowid) == held.end())
                return false;
            inUse << rt::clip(o.number);
            return true;
        });
        return true;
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

    static QString poKey(const QString &account, const QString &po)
    {
        return folded(account) + QChar(u'\x1f') + folded(po);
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

    bool readFailed(const store::Error &e)
    {
        message = fileErrorMessage(QStringLiteral("Recalculation Error. Please retry."), e);
        end(State::Failed);
        return true;
    }

    // Passes 1 and 3 walk the same orders: read once, under the run's lock, with what the passes
    // need of their headers (only the run writes them until it ends).
    bool selectOrders()
    {
        abc::FileManager &file = kmdata::Access_A_ORDER(db);
        const abc::TableInfo &info = file.info();
        auto &ord = kmdata::A_ORDER_RECORD(db);
        file.clearBuffer();
        const int tranCol = file.columnOf("TRAN_NO");
        const std::vector<int> columns { tranCol, file.columnOf("SALES_NO"), file.columnOf("SRC_MODULE"),
            file.columnOf("ACC_CODE"), file.columnOf("PO_NO"), file.columnOf("POSTED"), file.columnOf("COMPLETE") };
        int key;
        if (options.byNumber) {
            ord.SRC_MODULE = kSalesOrderCode;
            ord.SALES_NO = options.number;
            key = info.keyIndex("SRC_MODULE_KEY");
        } else {
            ord.SALES_DT = options.date;
            ord.SALES_NO = QString();
            key = info.keyIndex("DATE_KEY");
        }
        abc::SliceReader reader(file, key, columns);
        reader.from();
        kmdata::ORDER_Record o;
        std::vector<store::SliceRow> slice;
        for (;;) {
            if (store::Error e = reader.next(options.byNumber ? 8 : kReadSlice, slice))
                return !readFailed(e);
            if (slice.empty())
                return true;
            for (const store::SliceRow &r : slice) {
                for (int c : columns)
                    info.setColumn(&o, c, r.values[std::size_t(c)]);
                if (options.byNumber && !sameCode(o.SALES_NO.str(), options.number))
                    return true;
                if (rt::clip(o.SRC_MODULE.str()) != kSalesOrderCode)
                    continue;
                SelectedOrder s;
                s.rowid = r.rowid;
                s.tranNo = o.TRAN_NO.value();
                s.tranValue = r.values[std::size_t(tranCol)];
                s.number = rt::clip(o.SALES_NO.str());
                s.account = rt::clip(o.ACC_CODE.str());
                s.po = rt::clip(o.PO_NO.str());
                s.posted = rt::clip(o.POSTED.str()) == u"Y";
                s.complete = rt::clip(o.COMPLETE.str());
                orders.push_back(std::move(s));
            }
        }
    }

    // The delivery orders that can belong to a reset order: by date from the date on, or the
    // remembered account's.
    bool selectDeliveries()
    {
        abc::FileManager &file = kmdata::Access_STC_HDR(db);
        const abc::TableInfo &info = file.info();
        auto &sth = kmdata::STC_HDR_RECORD(db);
        file.clearBuffer();
        const int tranCol = file.columnOf("TRAN_NO");
        const std::vector<int> columns { tranCol, file.columnOf("DOC_NO"), file.columnOf("ACC_CODE"),
            file.columnOf("PO_NO"), file.columnOf("SRC_MODULE") };
        int key;
        int components = -1;
        if (options.byNumber) {
            if (account.isEmpty())
                return true;
            sth.ACC_CODE = account;
            key = info.keyIndex("ACC_INV_KEY");
            components = 1;
        } else {
            sth.DATE = options.date;
            sth.DOC_NO = QString();
            key = info.keyIndex("DATE_KEY");
        }
        abc::SliceReader reader(file, key, columns);
        reader.from(components);
        kmdata::STC_HDR_Record h;
        std::vector<store::SliceRow> slice;
        for (;;) {
            if (store::Error e = reader.next(kReadSlice, slice))
                return !readFailed(e);
            if (slice.empty())
                return true;
            for (const store::SliceRow &r : slice) {
                for (int c : columns)
                    info.setColumn(&h, c, r.values[std::size_t(c)]);
                if (options.byNumber && !sameCode(h.ACC_CODE.str(), account))
                    return true;
                if (rt::clip(h.SRC_MODULE.str()) != kDeliveryCode || rt::clip(h.PO_NO.str()).isEmpty())
                    continue;
                deliveries.push_back({ h.TRAN_NO.value(), r.values[std::size_t(tranCol)], rt::clip(h.DOC_NO.str()),
                    rt::clip(h.ACC_CODE.str()), rt::clip(h.PO_NO.str()) });
            }
        }
    }

    // The lines of these orders in line order, by one statement.
    bool readLines(const std::vector<std::size_t> &which)
    {
        if (which.empty())
            return true;
        abc::FileManager &file = kmdata::Access_ORDITEM(db);
        const abc::TableInfo &info = file.info();
        const int tranCol = file.columnOf("TRAN_NO");
        const std::vector<int> columns { tranCol, file.columnOf("NUM"), file.columnOf("PROD_CODE"),
            file.columnOf("PRICE"), file.columnOf("QNTY"), file.columnOf("QNTY_DEL"), file.columnOf("QNTY_CUR") };
        std::vector<store::Value> tranNos;
        QHash<QString, std::size_t> byTran;
        for (std::size_t i : which) {
            tranNos.push_back(orders[i].tranValue);
            byTran.insert(orders[i].tranNo.toString(), i);
            orders[i].lines.clear();
        }
        std::vector<store::SliceRow> rows;
        if (store::Error e = file.table()->matchingIn(
                info.keyIndex("TRAN_NO_KEY"), tranCol, tranNos, -1, {}, columns, rows))
            return !readFailed(e);
        kmdata::ORDITEM_Record ori;
        for (const store::SliceRow &r : rows) {
            for (int c : columns)
                info.setColumn(&ori, c, r.values[std::size_t(c)]);
            const auto it = byTran.constFind(ori.TRAN_NO.value().toString());
            if (it == byTran.cend())
                continue;
            OrderLine l;
            l.rowid = r.rowid;
            l.num = ori.NUM;
            l.product = ori.PROD_CODE.str();
            l.productKey = folded(l.product);
            l.price = ori.PRICE;
            l.qnty = ori.QNTY;
            l.delivered = ori.QNTY_DEL;
            l.toDeliver = ori.QNTY_CUR;
            l.writtenDelivered = ori.QNTY_DEL;
            orders[*it].lines.push_back(std::move(l));
        }
        // The key's order: line number, then as added.
        for (std::size_t i : which)
            std::sort(orders[i].lines.begin(), orders[i].lines.end(), [](const OrderLine &a, const OrderLine &b) {
                return a.num != b.num ? a.num < b.num : a.rowid < b.rowid;
            });
        return true;
    }

    // --- Writing

    // A line's write as the run makes it now; what its product's committed quantity moves by is
    // what the line's write step would move it by: the pending quantity now less that written.
    Write lineWrite(std::size_t order, OrderLine &l, const QString &head)
    {
        Write w;
        w.rowid = l.rowid;
        w.order = order;
        w.head = head;
        w.delivered = l.delivered;
        w.toDeliver = l.toDeliver;
        w.product = l.product;
        w.movement = (l.qnty.value() - l.delivered.value()) - (l.qnty.value() - l.writtenDelivered.value());
        l.writtenDelivered = l.delivered;
        return w;
    }

    Write headerWrite(std::size_t order, const char *flag)
    {
        Write w;
        w.header = true;
        w.rowid = orders[order].rowid;
        w.order = order;
        w.head = kOrderHead;
        w.complete = QString::fromLatin1(flag);
        orders[order].complete = w.complete;
        return w;
    }

    // The product a line's write step moves, read once: as that step finds it by its key.
    ProductFigure &figureOf(const QString &code)
    {
        const QString k = folded(code);
        auto it = figures.find(k);
        if (it != figures.end())
            return *it;
        ProductFigure f;
        abc::FileManager &file = kmdata::Access_PRODUCT(db);
        const abc::TableInfo &info = file.info();
        kmdata::PRODUCT_Record product;
        product.PROD_CODE = code;
        store::Row row, stored;
        info.toRow(&product, row);
        store::RowId id = 0;
        // A product that is missing or cannot be read moves nothing, as in the write step.
        if (!file.table()->fetch(info.keyIndex("PROD_CODE_KEY"), row, stored, id)) {
            info.fromRow(stored, &product);
            f.exists = true;
            f.rowid = id;
            f.figure = product.SYSTEM8;
        }
        return *figures.insert(k, f);
    }

    // Makes the writes of a step: first what each write on its own would have refused, in their
    // order (a record another session holds, a committed quantity that would leave its digits), then
    // the lines and headers by one set statement each. The products' committed quantities are kept
    // as the line writes' steps move them and written with the totals at the end.
    bool flush(std::vector<Write> &writes)
    {
        if (writes.empty())
            return true;
        store::Table &lines = *kmdata::Access_ORDITEM(db).table();
        store::Table &headers = *kmdata::Access_ORDER(db).table();
        store::Table &productTable = *kmdata::Access_PRODUCT(db).table();
        const auto failAt = [&](const Write &w, const store::Error &e) {
            fail(w.head, orders[w.order].number, e);
            return false;
        };
        std::vector<store::RowId> lineIds, headerIds, productIds;
        for (const Write &w : writes) {
            (w.header ? headerIds : lineIds).push_back(w.rowid);
            if (!w.header && !w.movement.isZero()) {
                const ProductFigure &f = figureOf(w.product);
                if (f.exists)
                    productIds.push_back(f.rowid);
            }
        }
        std::vector<store::RowId> heldLines, heldHeaders, heldProducts;
        if (store::Error e = lines.heldInSlice(lineIds, heldLines))
            return failAt(writes.front(), e);
        if (store::Error e = headers.heldInSlice(headerIds, heldHeaders))
            return failAt(writes.front(), e);
        if (store::Error e = productTable.heldInSlice(productIds, heldProducts))
            return failAt(writes.front(), e);
        const auto held = [](const std::vector<store::RowId> &list, store::RowId id) {
            return std::find(list.begin(), list.end(), id) != list.end();
        };
        for (const Write &w : writes) {
            // A header held by a form since the run left the orders in use: that order is in use,
            // and the run writes nothing.
            if (w.header && held(heldHeaders, w.rowid)) {
                message = inUseText() + QStringLiteral("|Sales order no: ") + rt::clip(orders[w.order].number);
                end(State::Failed);
                return false;
            }
            if (!w.header && held(heldLines, w.rowid))
                return failAt(w, store::Error::of(store::RecordHeld, lines.path()));
            if (w.header || w.movement.isZero())
                continue;
            ProductFigure &f = figureOf(w.product);
            if (!f.exists)
                continue;
            Quantity figure = f.figure;
            if (!figure.set(figure.value() + w.movement))
                return failAt(w, store::Error::of(store::FileSystemError, productTable.path(),
                                     QStringLiteral("the committed quantity of product %1 would leave its 13 digits")
                                         .arg(w.product)));
            if (held(heldProducts, f.rowid))
                return failAt(w, store::Error::of(store::RecordHeld, productTable.path()));
            f.figure = figure;
            moved.insert(f.rowid, figure);
        }

        // Each record once, with what it was written last.
        abc::FileManager &lineFile = kmdata::Access_ORDITEM(db);
        abc::FileManager &headerFile = kmdata::Access_ORDER(db);
        const int delCol = lineFile.columnOf("QNTY_DEL");
        const int curCol = lineFile.columnOf("QNTY_CUR");
        const int completeCol = headerFile.columnOf("COMPLETE");
        std::vector<store::SliceRow> lineRows, headerRows;
        QHash<store::RowId, std::size_t> lineAt, headerAt;
        kmdata::ORDITEM_Record ori;
        kmdata::ORDER_Record ord;
        std::size_t firstLine = writes.size(), firstHeader = writes.size();
        for (std::size_t i = 0; i < writes.size(); ++i) {
            const Write &w = writes[i];
            store::SliceRow r;
            r.rowid = w.rowid;
            if (w.header) {
                firstHeader = std::min(firstHeader, i);
                ord.COMPLETE = w.complete;
                r.values = { headerFile.info().getColumn(&ord, completeCol) };
                const auto at = headerAt.constFind(w.rowid);
                if (at != headerAt.cend())
                    headerRows[*at] = std::move(r);
                else {
                    headerAt.insert(w.rowid, headerRows.size());
                    headerRows.push_back(std::move(r));
                }
            } else {
                firstLine = std::min(firstLine, i);
                ori.QNTY_DEL = w.delivered;
                ori.QNTY_CUR = w.toDeliver;
                r.values = { lineFile.info().getColumn(&ori, delCol), lineFile.info().getColumn(&ori, curCol) };
                const auto at = lineAt.constFind(w.rowid);
                if (at != lineAt.cend())
                    lineRows[*at] = std::move(r);
                else {
                    lineAt.insert(w.rowid, lineRows.size());
                    lineRows.push_back(std::move(r));
                }
            }
        }
        if (!lineRows.empty())
            if (store::Error e = lines.updateSlice({ delCol, curCol }, lineRows))
                return failAt(writes[firstLine], e);
        if (!headerRows.empty())
            if (store::Error e = headers.updateSlice({ completeCol }, headerRows))
                return failAt(writes[firstHeader], e);
        // Writing a record back ends this session's hold on it, as a single write does; a hold that
        // cannot end fails the write, as it would keep the record from everyone else.
        for (const Write &w : writes) {
            store::Table &t = w.header ? headers : lines;
            if (t.holding(w.rowid))
                if (store::Error e = t.release(w.rowid))
                    return failAt(w, e);
        }
        writes.clear();
        return true;
    }

    // --- Pass 1: open orders not fully delivered start again from nothing delivered.

    void resetOrders()
    {
        const std::size_t last = std::min(orders.size(), next + kOrdersPerStep);
        std::vector<std::size_t> chosen;
        for (std::size_t i = next; i < last; ++i)
            if (!orders[i].posted && orders[i].complete != u"Y")
                chosen.push_back(i);
        next = last;
        if (!readLines(chosen))
            return;
        std::vector<Write> writes;
        for (std::size_t i : chosen) {
            SelectedOrder &o = orders[i];
            account = o.account;
            for (OrderLine &l : o.lines) {
                // The quantity to deliver goes with it now rather than in the check pass: the same
                // end, one write fewer for every line that no delivery order fills again.
                const rt::Decimal qnty = l.qnty.value();
                const rt::Decimal toDeliver = qnty < 0 ? rt::Decimal(0) : qnty;
                if (l.delivered.isZero() && l.toDeliver.value() == toDeliver)
                    continue;
                l.delivered = 0;
                l.toDeliver = toDeliver;
                writes.push_back(lineWrite(i, l, kLineHead));
            }
            if (o.complete != u"N")
                writes.push_back(headerWrite(i, "N"));
            o.reset = true;
            resetByPo.insert(poKey(o.account, o.po), i);
            changed = true;
        }
        if (!chosen.empty())
            where = QStringLiteral("Resetting sales order: ") + orders[chosen.back()].number;
        flush(writes);
    }

    // --- Pass 2: each delivery order fills the lines of its order in line order.

    void deliverOrders()
    {
        const std::size_t last = std::min(deliveries.size(), next + kDeliveriesPerStep);
        const std::size_t first = next;
        next = last;
        // Only an order this run reset takes deliveries again: any other still counts them. The
        // order a delivery order names is the one of its account and P/O (a unique key).
        std::vector<std::size_t> orderOf(last - first, orders.size());
        std::vector<store::Value> tranNos;
        for (std::size_t j = first; j < last; ++j) {
            const auto it = resetByPo.constFind(poKey(deliveries[j].account, deliveries[j].po));
            if (it == resetByPo.cend())
                continue;
            orderOf[j - first] = *it;
            tranNos.push_back(deliveries[j].tranValue);
        }
        // Their items by one statement, each delivery order's in line order.
        QHash<QString, std::vector<DeliveryItem>> itemsOf;
        if (!tranNos.empty()) {
            abc::FileManager &file = kmdata::Access_STCITEM(db);
            const abc::TableInfo &info = file.info();
            const std::vector<int> columns { file.columnOf("TRAN_NO"), file.columnOf("NUM"),
                file.columnOf("PROD_CODE"), file.columnOf("QNTY"), file.columnOf("PRICE") };
            std::vector<store::SliceRow> rows;
            if (store::Error e = file.table()->matchingIn(
                    info.keyIndex("TRAN_NO_KEY"), columns[0], tranNos, -1, {}, columns, rows)) {
                readFailed(e);
                return;
            }
            kmdata::STCITEM_Record stc;
            for (const store::SliceRow &r : rows) {
                for (int c : columns)
                    info.setColumn(&stc, c, r.values[std::size_t(c)]);
                itemsOf[stc.TRAN_NO.value().toString()].push_back({ stc.NUM, stc.PROD_CODE.str(),
                    folded(stc.PROD_CODE.str()), stc.QNTY.value(), stc.PRICE.value() });
            }
            for (auto &items : itemsOf)
                std::sort(items.begin(), items.end(),
                    [](const DeliveryItem &a, const DeliveryItem &b) { return a.num < b.num; });
        }

        std::vector<Write> writes;
        const DeliveryItem *lastItem = nullptr;
        for (std::size_t j = first; j < last; ++j) {
            lastItem = nullptr;
            const std::size_t oi = orderOf[j - first];
            if (oi == orders.size())
                continue;
            SelectedOrder &o = orders[oi];
            const auto found = itemsOf.constFind(deliveries[j].tranNo.toString());
            if (found == itemsOf.cend())
                continue;
            bool filled = false;
            for (const DeliveryItem &item : *found) {
                lastItem = &item;
                if (item.qnty.isZero())
                    continue;
                filled = true;
                rt::Decimal left = item.qnty;
                for (OrderLine &l : o.lines) {
                    if (l.productKey != item.productKey)
                        continue;
                    if (options.samePrice && l.price.value() != item.price)
                        continue;
                    const rt::Decimal qnty = l.qnty.value();
                    const rt::Decimal delivered = l.delivered.value();
                    if (qnty <= delivered)
                        continue;
                    if (left <= 0)
                        break;
                    if (delivered + left > qnty) {
                        left -= qnty - delivered;
                        l.delivered = qnty;
                    } else {
                        l.delivered = delivered + left;
                        left = 0;
                    }
                    const rt::Decimal pending = l.qnty.value() - l.delivered.value();
                    l.toDeliver = pending < 0 ? rt::Decimal(0) : pending;
                    l.dirty = true;
                    changed = true;
                }
                // What no line could take is dropped.
            }
            if (!filled)
                continue;
            for (OrderLine &l : o.lines)
                if (l.dirty) {
                    l.dirty = false;
                    writes.push_back(lineWrite(oi, l, kDeliveryHead));
                }
        }
        if (last > first) {
            where = QStringLiteral("Reading  D.O. No ") + deliveries[last - 1].number;
            if (lastItem)
                where += QStringLiteral(" Item No ") + QString::number(lastItem->num);
        }
        flush(writes);
    }

    // --- Pass 3: fully delivered flags and quantities to deliver; the products met.

    void checkOrders()
    {
        const std::size_t last = std::min(orders.size(), next + kOrdersPerStep);
        const std::size_t first = next;
        next = last;
        std::vector<std::size_t> unread;
        for (std::size_t i = first; i < last; ++i)
            if (!orders[i].reset)
                unread.push_back(i);
        if (!readLines(unread))
            return;
        std::vector<Write> writes;
        for (std::size_t i = first; i < last; ++i) {
            SelectedOrder &o = orders[i];
            bool full = true;
            for (OrderLine &l : o.lines) {
                const rt::Decimal pending = l.qnty.value() - l.delivered.value();
                if (pending > 0)
                    full = false;
                if (!o.posted) {
                    const QString product = rt::clip(l.product);
                    if (!productSeen.contains(product.toCaseFolded())) {
                        productSeen.insert(product.toCaseFolded());
                        products.push_back(product);
                    }
                }
                if (pending.isZero() && l.toDeliver.isZero())
                    continue;
                const rt::Decimal toDeliver = pending < 0 ? rt::Decimal(0) : pending;
                if (l.toDeliver.value() == toDeliver)
                    continue;
                l.toDeliver = toDeliver;
                writes.push_back(lineWrite(i, l, kLineHead));
            }
            o.lines = {};
            if (!full)
                continue;
            changed = true;
            if (o.complete != u"Y")
                writes.push_back(headerWrite(i, "Y"));
        }
        if (last > first)
            where = QStringLiteral("Checking fully deliver ") + orders[last - 1].number;
        flush(writes);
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

    // A product that is missing, already right or cannot be written is passed over. The figure the
    // line writes moved it to stays where the total does not fit; every product they moved was met
    // (its lines belong to an order the run reset), so it is written here.
    void setTotal(const ProductTotal &t)
    {
        where = QStringLiteral("Setting ") + t.code;
        abc::FileManager &file = kmdata::Access_PRODUCT(db);
        auto &pro = kmdata::PRODUCT_RECORD(db);
        file.clearBuffer();
        pro.PROD_CODE = t.code;
        if (!file.fetch("PROD_CODE_KEY").ok())
            return;
        const Quantity stored = pro.SYSTEM8;
        const auto it = moved.constFind(file.position());
        if (it != moved.cend())
            pro.SYSTEM8 = *it;
        if (pro.SYSTEM8.value() != t.total)
            pro.SYSTEM8.set(t.total);
        if (!(pro.SYSTEM8 == stored))
            (void)file.update(); // passed over when it cannot be written, as said above
    }

    void step()
    {
        switch (phase) {
        case Phase::Open:
            if (!open() || !selectOrders() || !leaveOrdersInUse())
                return;
            return begin(Phase::Reset);
        case Phase::Reset:
            if (next < orders.size())
                return resetOrders();
            return begin(Phase::ReadDeliveries);
        case Phase::ReadDeliveries:
            if (!resetByPo.isEmpty() && !selectDeliveries())
                return;
            return begin(Phase::Deliveries);
        case Phase::Deliveries:
            if (next < deliveries.size())
                return deliverOrders();
            return begin(Phase::Check);
        case Phase::Check:
            if (next < orders.size())
                return checkOrders();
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
        return QStringLiteral("Recalculation done.|") + inUseNote(d->inUse, QStringLiteral("not recalculated"))
            + QStringLiteral(" Press OK button to continue.");
    case State::NothingToDo:
        return QStringLiteral("No Sales Order to recalculate.|") + inUseNote(d->inUse, QStringLiteral("not recalculated"))
            + QStringLiteral(" Press OK button to continue.");
    default:
        return d->message;
    }
}

} // namespace kmtrade
