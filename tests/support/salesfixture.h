#pragma once

// Accounts, products, their groups, sales persons and areas, and sales documents of one line each,
// written straight into the company database for the sales analyses and their benches. A field left
// null keeps the value the record is primed with, so each caller sets only what its report reads. A
// row that cannot be written throws testsupport::FixtureError.

#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/db_area.h"
#include "data/dictionary/tables/group.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/person.h"
#include "data/dictionary/tables/product.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "tests/support/fixtureerror.h"

#include <QString>

namespace sales_test
{

struct Company {
    const char *code;
    const char *name;
    const char *shortName = nullptr;
    const char *area = nullptr;
    const char *type = nullptr;
};

struct Product {
    const char *code;
    const char *desc = nullptr;
    const char *group = nullptr;
    const char *vendor = nullptr;
    const char *type = "N"; // null keeps the primed type
};

// A sales document with its first item line (item 11 unless given). Year and period follow the date
// unless given.
struct Sale {
    const char *source;
    const char *number;
    const char *acc;
    rt::Date date;
    const char *amount = "0";
    const char *drcr = "C";
    const char *prod = nullptr;
    const char *qnty = nullptr;
    const char *salesman = nullptr;
    const char *cur = nullptr;
    QString desc = {};
    const char *unit = nullptr;
    const char *foreign = nullptr;
    const char *price = nullptr;
    int year = 0;
    int period = 0;
    int item = 11;
};

// A further item line of a document: the last one written unless `tran` names another.
struct SaleLine {
    int item;
    const char *prod;
    const char *amount;
    const char *qnty = nullptr;
    const char *price = nullptr;
    const char *drcr = "C";
    int tran = 0;
};

class SalesRecords
{
public:
    explicit SalesRecords(abc::Context &ctx)
        : m_ctx(ctx)
    {
    }

    void company(const Company &c)
    {
        kmdata::Access_COMPANY(m_ctx).PRIMEFIELDS();
        auto &com = kmdata::COMPANY_RECORD(m_ctx);
        com.ACC_CODE = c.code;
        com.COMPANYNAME = c.name;
        if (c.shortName)
            com.SHORTNAME = c.shortName;
        if (c.area)
            com.AREA = c.area;
        if (c.type)
            com.COM_TYPE = c.type;
        testsupport::insertOrThrow(kmdata::Access_COMPANY(m_ctx));
    }

    void product(const Product &p)
    {
        kmdata::Access_PRODUCT(m_ctx).PRIMEFIELDS();
        auto &pro = kmdata::PRODUCT_RECORD(m_ctx);
        pro.PROD_CODE = p.code;
        if (p.desc)
            pro.DESC = p.desc;
        if (p.group)
            pro.GROUP = p.group;
        if (p.vendor)
            pro.VEND_CODE = p.vendor;
        if (p.type)
            pro.TYPE = p.type;
        testsupport::insertOrThrow(kmdata::Access_PRODUCT(m_ctx));
    }

    // A group of the kind: "P" products, "E" account types.
    void group(const char *type, const char *code, const char *desc)
    {
        kmdata::Access_GROUP(m_ctx).PRIMEFIELDS();
        kmdata::GROUP_RECORD(m_ctx).TYPE = type;
        kmdata::GROUP_RECORD(m_ctx).GROUP = code;
        kmdata::GROUP_RECORD(m_ctx).DESC = desc;
        testsupport::insertOrThrow(kmdata::Access_GROUP(m_ctx));
    }

    void person(const char *id, const char *name)
    {
        kmdata::Access_PERSON(m_ctx).PRIMEFIELDS();
        kmdata::PERSON_RECORD(m_ctx).ID_NO = id;
        kmdata::PERSON_RECORD(m_ctx).NAME = name;
        testsupport::insertOrThrow(kmdata::Access_PERSON(m_ctx));
    }

    void area(const char *code, const char *desc)
    {
        kmdata::Access_DB_AREA(m_ctx).PRIMEFIELDS();
        kmdata::DB_AREA_RECORD(m_ctx).AREA = code;
        kmdata::DB_AREA_RECORD(m_ctx).DESC = desc;
        testsupport::insertOrThrow(kmdata::Access_DB_AREA(m_ctx));
    }

    // The document's header alone (its amount and line fields are not read); its TRAN_NO.
    int document(const Sale &s)
    {
        auto &let = kmdata::LETRANS_RECORD(m_ctx);
        kmdata::Access_LETRANS(m_ctx).PRIMEFIELDS();
        let.TRAN_NO = ++m_tran;
        let.SRC_MODULE = s.source;
        let.DOC_NO = s.number;
        let.ACC_CODE = s.acc;
        if (s.salesman)
            let.SALESMAN = s.salesman;
        if (s.cur)
            let.CUR = s.cur;
        let.DOC_DATE = s.date;
        let.YEAR = std::int16_t(s.year ? s.year : rt::yearOf(s.date));
        let.PERIOD = std::int16_t(s.period ? s.period : rt::monthOf(s.date));
        testsupport::insertOrThrow(kmdata::Access_LETRANS(m_ctx));
        return m_tran;
    }

    void sale(const Sale &s)
    {
        document(s);
        auto &les = kmdata::LETXSUB_RECORD(m_ctx);
        kmdata::Access_LETXSUB(m_ctx).PRIMEFIELDS();
        les.TRAN_NO = m_tran;
        les.ITEMNO = std::int16_t(s.item);
        if (s.prod)
            les.PROD_CODE = s.prod;
        if (!s.desc.isNull())
            les.DESC = s.desc;
        if (s.unit)
            les.UNIT = s.unit;
        les.AMOUNT = decimal(s.amount);
        if (s.foreign)
            les.FOREIGNAMOUNT = decimal(s.foreign);
        les.QNTY = s.qnty ? decimal(s.qnty) : rt::Decimal(1);
        if (s.price)
            les.PRICE = decimal(s.price);
        les.DRCR = s.drcr;
        testsupport::insertOrThrow(kmdata::Access_LETXSUB(m_ctx));
    }

    void line(const SaleLine &l)
    {
        auto &les = kmdata::LETXSUB_RECORD(m_ctx);
        kmdata::Access_LETXSUB(m_ctx).PRIMEFIELDS();
        les.TRAN_NO = l.tran ? l.tran : m_tran;
        les.ITEMNO = std::int16_t(l.item);
        les.PROD_CODE = l.prod;
        les.AMOUNT = decimal(l.amount);
        les.QNTY = l.qnty ? decimal(l.qnty) : rt::Decimal(1);
        if (l.price)
            les.PRICE = decimal(l.price);
        les.DRCR = l.drcr;
        testsupport::insertOrThrow(kmdata::Access_LETXSUB(m_ctx));
    }

    // The TRAN_NO of the last document written.
    int lastTran() const { return m_tran; }

private:
    static rt::Decimal decimal(const char *text) { return *rt::Decimal::parse(QString::fromLatin1(text)); }

    abc::Context &m_ctx;
    int m_tran = 0;
};

} // namespace sales_test
