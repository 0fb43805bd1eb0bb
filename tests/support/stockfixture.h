#pragma once

// The stock rows of the tests and benches: locations, stock products and opening balance rows written
// straight into an installation's company database (`stock_test::StockRecords`). A row that cannot be
// written throws testsupport::FixtureError. The stock calculation tests' tables in a folder of their
// own are in stockrows.h.

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/order.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/puitem.h"
#include "data/dictionary/tables/purord.h"
#include "data/dictionary/tables/stc_bal.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stc_loc.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/dictionary/tables/sys_ano.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/decimal.h"
#include "tests/support/fixtureerror.h"

#include <QString>

#include <ostream>

namespace stock_test
{

// A product described "Item <code>" unless given.
struct Product {
    const char *code;
    const char *type = "N";
    const char *group = nullptr;
    const char *status = nullptr; // SYSTEM2
    const char *unit = nullptr;
    const char *stored = nullptr; // the quantity kept on the product (SYSTEM7)
    const char *minStock = nullptr;
    const char *minOrder = nullptr;
    const char *vendor = nullptr;
    const char *costLast = nullptr;
    const char *costAve = nullptr;
    const char *frPrice = nullptr;
    const char *price1 = nullptr;
    const char *desc = nullptr;
};

// A row of the balance table: an opening or adjustment (type 0) of the account OPEN unless given.
struct Balance {
    const char *product;
    const char *location;
    rt::Date date;
    const char *in;
    const char *out = nullptr;
    const char *cost = nullptr;
    const char *account = "OPEN";
    int type = 0;
};

class StockRecords
{
public:
    explicit StockRecords(abc::Context &ctx)
        : m_ctx(ctx)
    {
    }

    void location(const char *code)
    {
        kmdata::Access_STC_LOC(m_ctx).PRIMEFIELDS();
        kmdata::STC_LOC_RECORD(m_ctx).LOCATION = code;
        testsupport::insertOrThrow(kmdata::Access_STC_LOC(m_ctx));
    }

    void product(const Product &p)
    {
        kmdata::Access_PRODUCT(m_ctx).PRIMEFIELDS();
        kmdata::PRODUCT_Record &pro = kmdata::PRODUCT_RECORD(m_ctx);
        pro.PROD_CODE = p.code;
        pro.DESC = p.desc ? QString::fromUtf8(p.desc) : QStringLiteral("Item ") + QString::fromLatin1(p.code);
        pro.TYPE = p.type;
        if (p.group)
            pro.GROUP = p.group;
        if (p.status)
            pro.SYSTEM2 = p.status;
        if (p.unit)
            pro.UNIT = p.unit;
        if (p.stored)
            pro.SYSTEM7 = decimal(p.stored);
        if (p.minStock)
            pro.MIN_STOCK = decimal(p.minStock);
        if (p.minOrder)
            pro.MIN_ORDER = decimal(p.minOrder);
        if (p.vendor)
            pro.VEND_CODE = p.vendor;
        if (p.costLast)
            pro.COST_LAST = decimal(p.costLast);
        if (p.costAve)
            pro.COST_AVE = decimal(p.costAve);
        if (p.frPrice)
            pro.FRPRICE = decimal(p.frPrice);
        if (p.price1)
            pro.PRICE[0] = decimal(p.price1);
        testsupport::insertOrThrow(kmdata::Access_PRODUCT(m_ctx));
    }

    void opening(const Balance &b)
    {
        abc::FileManager &fm = kmdata::Access_STC_BAL(m_ctx);
        fm.clearBuffer();
        kmdata::STC_BAL_Record &r = kmdata::STC_BAL_RECORD(m_ctx);
        r.PROD_CODE = b.product;
        r.ACC_CODE = b.account;
        r.LOCATION = b.location;
        r.DATE = b.date;
        r.TYPE = std::int16_t(b.type);
        r.QNTY_IN = decimal(b.in);
        if (b.out)
            r.QNTY_OUT = decimal(b.out);
        if (b.cost)
            r.COST_AVE = decimal(b.cost);
        testsupport::insertOrThrow(fm);
    }

private:
    static rt::Decimal decimal(const char *text) { return *rt::Decimal::parse(QString::fromLatin1(text)); }

    abc::Context &m_ctx;
};

} // namespace stock_test

namespace rt
{
// Failures print figures, not bytes.
inline void PrintTo(const Decimal &d, std::ostream *os)
{
    *os << d.toString().toStdString();
}
} // namespace rt
