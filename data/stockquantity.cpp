#include "data/stockquantity.h"

#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stcitem.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/decimal.h"
#include "platform/store/table.h"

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

} // namespace

store::Error moveProductFigure(
    abc::Context &ctx, const QString &code, const rt::Decimal &delta, ProductFigure figure, const QString &name)
{
    if (delta.isZero())
        return store::Error();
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

    PRODUCT_Record product;
    product.PROD_CODE = code;
    store::Row row;
    info.toRow(&product, row);
    store::Row stored;
    store::RowId id = 0;
    if (table.fetch(info.keyIndex("PROD_CODE_KEY"), row, stored, id))
        return store::Error();
    info.fromRow(stored, &product);
    auto &value = product.*figure;
    if (!value.set(value.value() + delta))
        return store::Error::of(store::FileSystemError, table.path(),
            QStringLiteral("the %1 of product %2 would leave its 13 digits").arg(name, code));
    info.toRow(&product, stored);
    return table.update(id, stored);
}

namespace
{

// PRO:SYSTEM7 += delta for the product `code`, inside the line's transaction. A product that does
// not exist, or a product file that cannot be opened, leaves the line written and changes nothing.
store::Error moveProduct(abc::Context &ctx, const QString &code, const rt::Decimal &delta)
{
    return moveProductFigure(ctx, code, delta, &PRODUCT_Record::SYSTEM7, QStringLiteral("running quantity"));
}

const STCITEM_Record &lineOf(const void *record)
{
    return *static_cast<const STCITEM_Record *>(record);
}

store::Error afterInsert(abc::FileManager &fm)
{
    const STCITEM_Record &line = lineOf(fm.buffer());
    return moveProduct(fm.context(), line.PROD_CODE, movement(line));
}

// The line as stored before the change is taken back in its own direction and from its own product;
// the line as written now is counted in its direction on its product.
store::Error afterChange(abc::FileManager &fm)
{
    const STCITEM_Record &now = lineOf(fm.buffer());
    if (!fm.previousBuffer())
        return moveProduct(fm.context(), now.PROD_CODE, movement(now));
    const STCITEM_Record &before = lineOf(fm.previousBuffer());
    if (before.PROD_CODE == now.PROD_CODE)
        return moveProduct(fm.context(), now.PROD_CODE, movement(now) - movement(before));
    if (store::Error e = moveProduct(fm.context(), before.PROD_CODE, -movement(before)))
        return e;
    return moveProduct(fm.context(), now.PROD_CODE, movement(now));
}

store::Error afterDelete(abc::FileManager &fm)
{
    // The record as it was stored, whatever the buffer holds by now.
    const STCITEM_Record &gone = lineOf(fm.previousBuffer() ? fm.previousBuffer() : fm.buffer());
    return moveProduct(fm.context(), gone.PROD_CODE, -movement(gone));
}

} // namespace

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
    const abc::TableInfo &lines = STCITEM::info();
    abc::setWriteHook(lines, abc::HookInsertAfter, afterInsert);
    abc::setWriteHook(lines, abc::HookChangeAfter, afterChange);
    abc::setWriteHook(lines, abc::HookDeleteAfter, afterDelete);
}

} // namespace kmdata
