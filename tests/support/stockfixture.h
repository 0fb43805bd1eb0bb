#pragma once

// Stock locations, stock products and opening balance rows written straight into the company
// database for the stock reports. A field left null keeps the value the record is primed with.

#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stc_bal.h"
#include "data/dictionary/tables/stc_loc.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/decimal.h"

#include <QString>

#include <gtest/gtest.h>

namespace stock_test
{

// A product described "Item <code>".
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
};

// An opening or adjustment row (type 0) of the balance table.
struct Balance {
    const char *product;
    const char *location;
    rt::Date date;
    const char *in;
    const char *out = nullptr;
    const char *cost = nullptr;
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
        ASSERT_TRUE(kmdata::Access_STC_LOC(m_ctx).insert().ok());
    }

    void product(const Product &p)
    {
        kmdata::Access_PRODUCT(m_ctx).PRIMEFIELDS();
        kmdata::PRODUCT_Record &pro = kmdata::PRODUCT_RECORD(m_ctx);
        pro.PROD_CODE = p.code;
        pro.DESC = QStringLiteral("Item ") + QString::fromLatin1(p.code);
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
        ASSERT_TRUE(kmdata::Access_PRODUCT(m_ctx).insert().ok());
    }

    void opening(const Balance &b)
    {
        abc::FileManager &fm = kmdata::Access_STC_BAL(m_ctx);
        fm.clearBuffer();
        kmdata::STC_BAL_Record &r = kmdata::STC_BAL_RECORD(m_ctx);
        r.PROD_CODE = b.product;
        r.ACC_CODE = "OPEN";
        r.LOCATION = b.location;
        r.DATE = b.date;
        r.TYPE = 0;
        r.QNTY_IN = decimal(b.in);
        if (b.out)
            r.QNTY_OUT = decimal(b.out);
        if (b.cost)
            r.COST_AVE = decimal(b.cost);
        ASSERT_TRUE(fm.insert().ok());
    }

private:
    static rt::Decimal decimal(const char *text) { return *rt::Decimal::parse(QString::fromLatin1(text)); }

    abc::Context &m_ctx;
};

} // namespace stock_test
