#include "data/orderquantity.h"

#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/product.h"
#include "data/stockquantity.h"

namespace kmdata
{

rt::Decimal pendingQuantity(const ORDITEM_Record &line)
{
    return line.QNTY.value() - line.QNTY_DEL.value();
}

// A change of the delivered quantity moves the figure as well; a deleted line takes off only what
// was still to deliver, the delivered part having left the figure when it was delivered.
void installOrderQuantitySteps()
{
    installProductFigureSteps(ORDITEM::info(),
        { "SYSTEM8", QStringLiteral("committed quantity"),
            [](const void *line) { return static_cast<const ORDITEM_Record *>(line)->PROD_CODE.str(); },
            [](const void *line) { return pendingQuantity(*static_cast<const ORDITEM_Record *>(line)); } });
}

} // namespace kmdata
