#pragma once

// The stock tests' rows: locations, stock products and opening balance rows written straight into
// an installation's company database (`stock_test::StockRecords`), and the stock calculation tests'
// tables in a folder of the test's own with rows added by hand (`stockrows::StockRows`).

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

#include <QString>
#include <QTemporaryDir>

#include <ostream>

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

namespace rt
{
// Failures print figures, not bytes.
inline void PrintTo(const Decimal &d, std::ostream *os)
{
    *os << d.toString().toStdString();
}
} // namespace rt

namespace stockrows
{

inline rt::Decimal dec(const char *text)
{
    return *rt::Decimal::parse(QString::fromUtf8(text));
}

// The stock, product, order, account and code tables, each a file of `dir`.
inline void useFolder(const QTemporaryDir &dir)
{
    const auto at = [&dir](const char *file) { return dir.filePath(QString::fromUtf8(file)); };
    kmdata::GV2_FP_STC_BAL = at("stc_bal.tps");
    kmdata::GV2_FP_STC_HDR = at("stc_hdr.tps");
    kmdata::GV2_FP_STCITEM = at("stcitem.tps");
    kmdata::GV2_FP_PRODUCT = at("product.tps");
    kmdata::GV2_FP_ORDER = at("order.tps");
    kmdata::GV2_FP_ORDITEM = at("orditem.tps");
    kmdata::GV2_FP_PURORD = at("purord.tps");
    kmdata::GV2_FP_PUITEM = at("puitem.tps");
    kmdata::GV2_FP_COMPANY = at("company.tps");
    kmdata::GV2_FP_STC_LOC = at("stc_loc.tps");
    kmdata::GV3_FP_SYS_ANO = at("sys_ano.tps");
}

inline void insert(abc::FileManager &fm)
{
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok()) << fm.info().label();
    const store::Error e = fm.insert();
    ASSERT_TRUE(e.ok()) << fm.info().label() << ": " << e.code;
}

// A test over the stock tables of a folder of its own, with rows added by hand.
class StockRows : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    abc::Context ctx { kmdata::registry() };
    std::int16_t lineNo = 0;

    void SetUp() override { useFolder(dir); }

    void balance(const char *product, const char *location, std::int32_t date, int type, const char *in,
        const char *out, const char *cost, const char *account = "A1", const char *code = "SRI")
    {
        abc::FileManager &fm = kmdata::Access_STC_BAL(ctx);
        fm.clearBuffer();
        kmdata::STC_BAL_Record &r = kmdata::STC_BAL_RECORD(ctx);
        r.PROD_CODE = product;
        r.ACC_CODE = account;
        r.LOCATION = location;
        r.DATE = date;
        r.SRC_MODULE = code;
        r.TYPE = std::int16_t(type);
        r.QNTY_IN = dec(in);
        r.QNTY_OUT = dec(out);
        r.COST_AVE = dec(cost);
        insert(fm);
    }
    void document(int tranNo, const char *code, std::int32_t date, const char *account = "", const char *salesman = "")
    {
        abc::FileManager &fm = kmdata::Access_STC_HDR(ctx);
        fm.clearBuffer();
        kmdata::STC_HDR_Record &h = kmdata::STC_HDR_RECORD(ctx);
        h.TRAN_NO = tranNo;
        h.DOC_NO = QStringLiteral("D%1").arg(tranNo);
        h.SRC_MODULE = code;
        h.DATE = date;
        h.ACC_CODE = account;
        h.SALESMAN = salesman;
        h.EX_RATE = dec("2");
        insert(fm);
    }
    // A stock line; a posted one carries its own letter and date.
    void line(int tranNo, const char *product, const char *location, const char *qty, const char *extended = "0",
        const char *posted = "N", const char *letter = "", std::int32_t ownDate = 0, const char *packing = "0")
    {
        abc::FileManager &fm = kmdata::Access_STCITEM(ctx);
        fm.clearBuffer();
        kmdata::STCITEM_Record &l = kmdata::STCITEM_RECORD(ctx);
        l.TRAN_NO = tranNo;
        l.NUM = ++lineNo;
        l.PROD_CODE = product;
        l.LOCATION = location;
        l.QNTY = dec(qty);
        l.EXTENDED = dec(extended);
        l.PACKING = dec(packing);
        l.POSTED = posted;
        l.SYSTEM1 = letter;
        l.SYSTEM6 = ownDate;
        insert(fm);
    }
};

} // namespace stockrows
