/*
 * Opens the tables behind the order summary and turns an order's approval status into text.
 * OPENFILES opens through the shared checker in a fixed order and stops at the first failure, so
 * tables opened before it stay open.
 */
#include "reports/kmrptb/ordersummary.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/order.h"
#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/ori_sub.h"
#include "data/dictionary/tables/product.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"

CORDERSUMMARY::CORDERSUMMARY(abc::Context &context)
    : m_context(context)
{
}

void CORDERSUMMARY::INIT()
{
    USEWFILE = 1;
}

int CORDERSUMMARY::OPENFILES()
{
    abc::Context &db = m_context;
    for (abc::FileManager *f : { &kmdata::Access_LETRANS(db), &kmdata::Access_LETXSUB(db), &kmdata::Access_ORDER(db),
             &kmdata::Access_ORDITEM(db), &kmdata::Access_ORI_SUB(db), &kmdata::Access_COMPANY(db),
             &kmdata::Access_PRODUCT(db) })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*f))
            return e.code ? e.code : 1;
    return 0;
}

void CORDERSUMMARY::KILL()
{
    USEWFILE = 0;
}

QString CORDERSUMMARY::APPROVALTEXT(std::int16_t status)
{
    switch (status) {
    case 0:
        return QStringLiteral("Approved");
    case 1:
        return QStringLiteral("Pending");
    case 2:
        return QStringLiteral("Cancelled");
    case 3:
        return QStringLiteral("Not approved");
    // Negative values and those above 3 end here, so a damaged status still prints.
    default:
        return QStringLiteral("Unknown");
    }
}
