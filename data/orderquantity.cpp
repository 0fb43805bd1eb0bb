#include "data/orderquantity.h"

#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/product.h"
#include "data/stockquantity.h"
#include "platform/abc/filemanager.h"

namespace kmdata
{

namespace
{

const QString kFigure = QStringLiteral("committed quantity");

store::Error commit(abc::Context &ctx, const QString &product, const rt::Decimal &delta)
{
    return moveProductFigure(ctx, product, delta, &PRODUCT_Record::SYSTEM8, kFigure);
}

const ORDITEM_Record &lineOf(const void *record)
{
    return *static_cast<const ORDITEM_Record *>(record);
}

store::Error afterInsert(abc::FileManager &fm)
{
    const ORDITEM_Record &line = lineOf(fm.buffer());
    return commit(fm.context(), line.PROD_CODE, pendingQuantity(line));
}

// The stored line's pending quantity is taken back from its own product, the line as written now
// counts on its product: a change of the delivered quantity moves the figure as well.
store::Error afterChange(abc::FileManager &fm)
{
    const ORDITEM_Record &now = lineOf(fm.buffer());
    if (!fm.previousBuffer())
        return commit(fm.context(), now.PROD_CODE, pendingQuantity(now));
    const ORDITEM_Record &before = lineOf(fm.previousBuffer());
    if (before.PROD_CODE == now.PROD_CODE)
        return commit(fm.context(), now.PROD_CODE, pendingQuantity(now) - pendingQuantity(before));
    if (store::Error e = commit(fm.context(), before.PROD_CODE, -pendingQuantity(before)))
        return e;
    return commit(fm.context(), now.PROD_CODE, pendingQuantity(now));
}

// Only what was still to deliver goes: the delivered part left the figure when it was delivered.
store::Error afterDelete(abc::FileManager &fm)
{
    const ORDITEM_Record &gone = lineOf(fm.previousBuffer() ? fm.previousBuffer() : fm.buffer());
    return commit(fm.context(), gone.PROD_CODE, -pendingQuantity(gone));
}

} // namespace

rt::Decimal pendingQuantity(const ORDITEM_Record &line)
{
    return line.QNTY.value() - line.QNTY_DEL.value();
}

void installOrderQuantitySteps()
{
    const abc::TableInfo &lines = ORDITEM::info();
    abc::setWriteHook(lines, abc::HookInsertAfter, afterInsert);
    abc::setWriteHook(lines, abc::HookChangeAfter, afterChange);
    abc::setWriteHook(lines, abc::HookDeleteAfter, afterDelete);
}

} // namespace kmdata
