#include "data/stockquantity.h"

#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stcitem.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/decimal.h"
#include "platform/store/columnstep.h"
#include "platform/store/session.h"
#include "platform/store/table.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace kmdata
{

namespace
{

// What a line adds to its product's running quantity: its quantity into stock ("I"), out otherwise.
rt::Decimal movement(const STCITEM_Record &line)
{
    const rt::Decimal q = line.QNTY;
    return movesStockIn(line.SYSTEM1.str()) ? q : -q;
}

// The product table a figure moves in: the context's own when it has opened it, else one of the
// step's own (`own`), opened quietly, so the step leaves no error state and no open file behind.
// Null when the product file cannot be opened: nothing moves then.
store::Table *productTable(abc::Context &ctx, std::unique_ptr<store::Table> &own)
{
    abc::FileManager &products = Access_PRODUCT(ctx);
    if (products.isOpen())
        return products.table();
    own = std::make_unique<store::Table>(ctx.session(), PRODUCT::info().store);
    return own->open(GV2_FP_PRODUCT.str()) ? nullptr : own.get();
}

store::Error tooWide(const store::Table &table, const ProductFigureSteps &steps, const QString &code)
{
    return store::Error::of(store::FileSystemError, table.path(),
        QStringLiteral("the %1 of product %2 would leave its 13 digits").arg(steps.name, code));
}

int productKey()
{
    return PRODUCT::info().keyIndex("PROD_CODE_KEY");
}

// The column of one of a product's figures ("SYSTEM7").
int figureColumn(const char *field)
{
    const abc::TableInfo &info = PRODUCT::info();
    return info.fields[std::size_t(info.fieldIndex(field))].firstColumn;
}

// Whether the product `code` is stored: a move that found none changed nothing, one that found it
// was kept from leaving the figure's digits.
bool productStored(store::Table &table, const QString &code)
{
    const abc::TableInfo &info = PRODUCT::info();
    PRODUCT_Record product;
    product.PROD_CODE = code;
    store::Row row;
    info.toRow(&product, row);
    store::Row stored;
    store::RowId id = 0;
    return !table.fetch(productKey(), row, stored, id);
}

// The figure of the product `code` += delta, moved by one statement inside the engine: another
// workstation moving the same product at the same moment can neither come between the read and the
// write nor lose its own move. The product's record buffer stays as its user left it. A product that
// does not exist, or a product file that cannot be opened, leaves the line written and changes
// nothing; a product that cannot be written fails the line's write.
store::Error moveProductFigure(abc::Context &ctx, const QString &code, const rt::Decimal &delta, const ProductFigureSteps &steps)
{
    if (delta.isZero())
        return store::Error();
    if (ProductFiguresTogether *together = ProductFiguresTogether::of(ctx)) {
        together->add(code, delta, steps);
        return store::Error();
    }
    std::unique_ptr<store::Table> own;
    store::Table *table = productTable(ctx, own);
    if (!table)
        return store::Error();
    rt::Dec<13, 4> step;
    if (!step.set(delta))
        return tooWide(*table, steps, code);

    const abc::TableInfo &info = PRODUCT::info();
    PRODUCT_Record product;
    product.PROD_CODE = code;
    store::Row row;
    info.toRow(&product, row);
    const store::Error e = store::addToColumns(
        *table, productKey(), row, { { figureColumn(steps.field), step.scaled(), rt::maxScaledForDigits(13) } });
    if (e.code != store::RecordNotFound)
        return e;
    // Not moved: a product that is not there changes nothing; one whose figure would leave its
    // digits fails the line.
    return productStored(*table, code) ? tooWide(*table, steps, code) : store::Error();
}

store::Error afterInsert(const ProductFigureSteps &steps, abc::FileManager &fm)
{
    const void *line = fm.buffer();
    return moveProductFigure(fm.context(), steps.product(line), steps.count(line), steps);
}

// The line as stored before the change is taken back from its own product; the line as written now
// counts on its product.
store::Error afterChange(const ProductFigureSteps &steps, abc::FileManager &fm)
{
    const auto move = [&](const QString &product, const rt::Decimal &delta) {
        return moveProductFigure(fm.context(), product, delta, steps);
    };
    const void *now = fm.buffer();
    if (!fm.previousBuffer())
        return move(steps.product(now), steps.count(now));
    const void *before = fm.previousBuffer();
    if (steps.product(before) == steps.product(now))
        return move(steps.product(now), steps.count(now) - steps.count(before));
    if (store::Error e = move(steps.product(before), -steps.count(before)))
        return e;
    return move(steps.product(now), steps.count(now));
}

store::Error afterDelete(const ProductFigureSteps &steps, abc::FileManager &fm)
{
    // The record as it was stored, whatever the buffer holds by now.
    const void *gone = fm.previousBuffer() ? fm.previousBuffer() : fm.buffer();
    return moveProductFigure(fm.context(), steps.product(gone), -steps.count(gone), steps);
}

// The scopes that live, per context, innermost last. Windows all run on one thread; a worker's
// contexts are its own.
thread_local std::vector<ProductFiguresTogether *> t_together;

} // namespace

ProductFiguresTogether::ProductFiguresTogether(abc::Context &ctx)
    : m_ctx(ctx)
    , m_outer(of(ctx))
{
    t_together.push_back(this);
}

ProductFiguresTogether::~ProductFiguresTogether()
{
    std::erase(t_together, this);
}

ProductFiguresTogether *ProductFiguresTogether::of(const abc::Context &ctx)
{
    for (auto it = t_together.rbegin(); it != t_together.rend(); ++it)
        if (&(*it)->m_ctx == &ctx)
            return *it;
    return nullptr;
}

void ProductFiguresTogether::add(const QString &code, const rt::Decimal &delta, const ProductFigureSteps &steps)
{
    for (Pending &p : m_pending)
        if (p.code == code && std::strcmp(p.steps.field, steps.field) == 0) {
            p.delta = p.delta + delta;
            return;
        }
    m_pending.push_back({ code, steps, delta });
}

store::Error ProductFiguresTogether::write(QString *failedProduct)
{
    std::vector<Pending> pending = std::move(m_pending);
    m_pending.clear();
    // An outer scope of the same context sums them on.
    if (m_outer) {
        for (const Pending &p : pending)
            m_outer->add(p.code, p.delta, p.steps);
        return store::Error();
    }
    const auto failed = [&](const QString &code, store::Error e) {
        if (failedProduct)
            *failedProduct = code;
        return e;
    };
    std::erase_if(pending, [](const Pending &p) { return p.delta.isZero(); });
    if (pending.empty())
        return store::Error();
    std::unique_ptr<store::Table> own;
    store::Table *table = productTable(m_ctx, own);
    if (!table)
        return store::Error();
    // One statement a figure for all its products.
    std::vector<bool> done(pending.size(), false);
    for (std::size_t first = 0; first < pending.size(); ++first) {
        if (done[first])
            continue;
        const char *field = pending[first].steps.field;
        std::vector<std::size_t> of;
        std::vector<store::Value> codes, deltas;
        for (std::size_t i = first; i < pending.size(); ++i) {
            if (done[i] || std::strcmp(pending[i].steps.field, field) != 0)
                continue;
            done[i] = true;
            rt::Dec<13, 4> step;
            if (!step.set(pending[i].delta))
                return failed(pending[i].code, tooWide(*table, pending[i].steps, pending[i].code));
            of.push_back(i);
            codes.emplace_back(pending[i].code);
            deltas.emplace_back(step.scaled());
        }
        std::vector<bool> moved;
        if (store::Error e = store::addToColumnOfEach(
                *table, productKey(), codes, figureColumn(field), deltas, rt::maxScaledForDigits(13), moved))
            return failed(pending[of.front()].code, e);
        for (std::size_t k = 0; k < of.size(); ++k) {
            const Pending &p = pending[of[k]];
            if (!moved[k] && productStored(*table, p.code))
                return failed(p.code, tooWide(*table, p.steps, p.code));
        }
    }
    return store::Error();
}

void installProductFigureSteps(const abc::TableInfo &lines, const ProductFigureSteps &steps)
{
    abc::setWriteHook(lines, abc::HookInsertAfter, [steps](abc::FileManager &fm) { return afterInsert(steps, fm); });
    abc::setWriteHook(lines, abc::HookChangeAfter, [steps](abc::FileManager &fm) { return afterChange(steps, fm); });
    abc::setWriteHook(lines, abc::HookDeleteAfter, [steps](abc::FileManager &fm) { return afterDelete(steps, fm); });
}

QString stockLineDirection(const QString &posted, const QString &ownLetter, const QString &documentCode)
{
    if (posted == QLatin1String("Y"))
        return ownLetter;
    return documentCode.mid(2, 1);
}

bool movesStockIn(const QString &letter)
{
    return letter == QLatin1String("I");
}

bool stockLineMovesIn(const QString &posted, const QString &ownLetter, const QString &documentCode)
{
    if (posted == QLatin1String("Y"))
        return movesStockIn(ownLetter);
    return documentCode.size() > 2 && documentCode.at(2) == u'I';
}

StockDirection stockCodeDirection(const QString &code)
{
    const QString letter = stockLineDirection(QString(), QString(), code);
    if (movesStockIn(letter))
        return StockDirection::In;
    return letter == QLatin1String("O") ? StockDirection::Out : StockDirection::Unknown;
}

QString stockDirectionText(StockDirection direction)
{
    switch (direction) {
    case StockDirection::In:
        return QStringLiteral("Stock In");
    case StockDirection::Out:
        return QStringLiteral("Stock Out");
    case StockDirection::Unknown:
        break;
    }
    return QStringLiteral("Unknown");
}

void installStockQuantitySteps()
{
    installProductFigureSteps(STCITEM::info(),
        { "SYSTEM7", QStringLiteral("running quantity"),
            [](const void *line) { return static_cast<const STCITEM_Record *>(line)->PROD_CODE.str(); },
            [](const void *line) { return movement(*static_cast<const STCITEM_Record *>(line)); } });
}

} // namespace kmdata
