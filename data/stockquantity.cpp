#include "data/stockquantity.h"

#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stcitem.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/decimal.h"
#include "platform/store/columnstep.h"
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

// The figure of the product `code` += delta, moved by one statement inside the engine: another
// workstation moving the same product at the same moment can neither come between the read and the
// write nor lose its own move. The product's record buffer stays as its user left it. A product that
// does not exist, or a product file that cannot be opened, leaves the line written and changes
// nothing; a product that cannot be written fails the line's write.
store::Error moveProductFigure(abc::Context &ctx, const QString &code, const rt::Decimal &delta, const ProductFigureSteps &steps,
    bool now = false)
{
    if (delta.isZero())
        return store::Error();
    if (ProductFiguresTogether *together = now ? nullptr : ProductFiguresTogether::of(ctx)) {
        together->add(code, delta, steps);
        return store::Error();
    }
    const abc::TableInfo &info = PRODUCT::info();
    abc::FileManager &products = Access_PRODUCT(ctx);
    // When the context has not opened the product file, a file of the step's own, opened quietly:
    // the step leaves no error state and no open file behind.
    std::unique_ptr<store::Table> own;
    if (!products.isOpen()) {
        own = std::make_unique<store::Table>(ctx.session(), info.store);
        if (own->open(GV2_FP_PRODUCT.str()))
            return store::Error();
    }
    store::Table &table = own ? *own : *products.table();
    const auto tooWide = [&] {
        return store::Error::of(store::FileSystemError, table.path(),
            QStringLiteral("the %1 of product %2 would leave its 13 digits").arg(steps.name, code));
    };
    rt::Dec<13, 4> step;
    if (!step.set(delta))
        return tooWide();

    PRODUCT_Record product;
    product.PROD_CODE = code;
    store::Row row;
    info.toRow(&product, row);
    const int key = info.keyIndex("PROD_CODE_KEY");
    const int column = info.fields[std::size_t(info.fieldIndex(steps.field))].firstColumn;
    const store::Error e = store::addToColumns(
        table, key, row, { { column, step.scaled(), rt::maxScaledForDigits(13) } });
    if (e.code != store::RecordNotFound)
        return e;
    // Not moved: a product that is not there changes nothing; one whose figure would leave its
    // digits fails the line.
    store::Row stored;
    store::RowId id = 0;
    return table.fetch(key, row, stored, id) ? store::Error() : tooWide();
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
    for (const Pending &p : pending) {
        // An outer scope of the same context sums them on.
        if (m_outer)
            m_outer->add(p.code, p.delta, p.steps);
        else if (store::Error e = moveProductFigure(m_ctx, p.code, p.delta, p.steps, true)) {
            if (failedProduct)
                *failedProduct = p.code;
            return e;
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
