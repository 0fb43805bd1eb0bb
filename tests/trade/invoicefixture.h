/*
 * Fills the example database with rows for a test and reads them back. The helpers share one
 * record buffer per table in ctx: they clear it, set key or data fields, then insert or fetch, so
 * a later call on the same table overwrites what an earlier one left there. SetUp opens the tables
 * first. A document or delivery order is written before its lines, because its returned TRAN_NO
 * ties the lines to it. holdDocument then carries a stored document and its customer into the
 * separate buffers of the window context.
 */
#pragma once

// A customer, products, delivery orders and receivables documents, written straight into the
// example database, for the tests of document links, item lines and tax.

#include "tests/support/decimals.h"
#include "tests/sys/lookups/lookupsfixture.h"

#include "data/dictionary/tables/acctrl.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/gledger.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stcisub.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/dictionary/tables/stdolnk.h"
#include "data/dictionary/tables/sys_ano.h"
#include "data/kmdata.h"
#include "data/sysoption.h"
#include "platform/rt/date.h"
#include "sys/records.h"
#include "trade/kmtrade.h"
#include "trade/objects/doclinks.h"
#include "tests/support/rawsql.h"

using testsupport::dec;

class InvoiceInstallation : public LookupInstallation
{
protected:
    void SetUp() override
    {
        // The base set-up runs first, then the trade module's initialisation, and the globals are
        // assigned last so that neither step can replace them.
        LookupInstallation::SetUp();
        KMTRADE_INIT(nullptr, nullptr);
        // The system date is pinned to the same day the document helpers write, so results don't
        // depend on when the test runs.
        GV_CSYSTEM.KM.SYSDT = today;
        GV_CSYSTEM.FM.DT = "@d6";
        for (abc::FileManager *f : { &kmdata::Access_LETRANS(ctx), &kmdata::Access_LETXSUB(ctx),
                 &kmdata::Access_STC_HDR(ctx), &kmdata::Access_STCITEM(ctx), &kmdata::Access_STCISUB(ctx),
                 &kmdata::Access_STDOLNK(ctx), &kmdata::Access_PRODUCT(ctx), &kmdata::Access_COMPANY(ctx),
                 &kmdata::Access_GLEDGER(ctx), &kmdata::Access_ACCTRL(ctx), &kmdata::Access_SYS_ANO(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*f).ok());
    }

    // The category code is only stored in SALES_GLED here; the ledger row it names has to come
    // from category(). Apart from price1 the figures are fixed and differ from one another (20, 3,
    // 4, 5), so a test can tell which field a value was taken from.
    void product(const char *code, const char *category = "4000", const char *price1 = "10")
    {
        abc::FileManager &file = kmdata::Access_PRODUCT(ctx);
        auto &pro = kmdata::PRODUCT_RECORD(ctx);
        file.clearBuffer();
        pro.PROD_CODE = QString::fromLatin1(code);
        pro.DESC = QStringLiteral("Product ") + QString::fromLatin1(code);
        pro.DESC2 = QStringLiteral("Long ") + QString::fromLatin1(code);
        pro.UNIT = "PCS";
        pro.SALES_GLED = QString::fromLatin1(category);
        pro.TAXABLE = "Y";
        pro.PRICE[0] = dec(price1);
        pro.PRICE[1] = dec("20");
        pro.COST_LAST = dec("3");
        pro.FRCOST_AVE = dec("4");
        pro.FRPRICE = dec("5");
        // A failing ASSERT_TRUE returns from this helper only. The test body carries on after the
        // call unless it checks for a fatal failure itself.
        ASSERT_TRUE(file.insert().ok());
    }

    void category(const char *code)
    {
        abc::FileManager &ledger = kmdata::Access_GLEDGER(ctx);
        ledger.clearBuffer();
        kmdata::GLEDGER_RECORD(ctx).GLED_CODE = QString::fromLatin1(code);
        kmdata::GLEDGER_RECORD(ctx).NAME = QStringLiteral("Category ") + QString::fromLatin1(code);
        ASSERT_TRUE(ledger.insert().ok());
    }

    void customer(const char *code, int level = 1, double discount = 0)
    {
        abc::FileManager &file = kmdata::Access_COMPANY(ctx);
        auto &com = kmdata::COMPANY_RECORD(ctx);
        file.clearBuffer();
        com.ACC_CODE = QString::fromLatin1(code);
        com.COMPANYNAME = QStringLiteral("Customer ") + QString::fromLatin1(code);
        com.DEBTOR_COM = "Y";
        com.PRICE_SEL = std::uint8_t(level);
        com.DISCOUNT = discount;
        // The OID follows from the code, so a test can predict it: customer C1 gets OID-C1.
        com.OID = QStringLiteral("OID-") + QString::fromLatin1(code);
        ASSERT_TRUE(file.insert().ok());
    }

    // A receivables document of the account; its TRAN_NO.
    std::int64_t document(const char *code, const char *number, const char *account = "C1", const char *rate = "1")
    {
        abc::FileManager &file = kmdata::Access_LETRANS(ctx);
        auto &let = kmdata::LETRANS_RECORD(ctx);
        file.clearBuffer();
        let.SRC_MODULE = QString::fromLatin1(code);
        let.DOC_NO = QString::fromLatin1(number);
        let.ACC_CODE = QString::fromLatin1(account);
        let.DOC_DATE = today;
        // Year and period are literals that match the month of today, June 2026. Change them
        // together with that date.
        let.YEAR = 2026;
        let.PERIOD = 6;
        let.POSTED = "N";
        let.EX_RATE = dec(rate);
        let.OID = QStringLiteral("LET-") + QString::fromLatin1(number);
        // EXPECT_TRUE is used because ASSERT_TRUE can't return from a function that gives back a
        // value. After a failed insert the function still returns whatever TRAN_NO the buffer
        // holds.
        EXPECT_TRUE(file.insert().ok());
        // TRAN_NO is never set here, so the number is the one found in the buffer once the insert
        // is done.
        return let.TRAN_NO;
    }

    // Returns a copy that later calls can't change, and also leaves the fetched row in the shared
    // buffer, which removeDocument depends on.
    kmdata::LETRANS_Record header(std::int64_t tranNo)
    {
        abc::FileManager &file = kmdata::Access_LETRANS(ctx);
        auto &let = kmdata::LETRANS_RECORD(ctx);
        file.clearBuffer();
        let.TRAN_NO = std::int32_t(tranNo);
        EXPECT_TRUE(file.fetch("TRAN_NO_KEY").ok());
        return let;
    }

    void removeDocument(std::int64_t tranNo)
    {
        // remove() is given no key, so this fetch is what selects the row to delete.
        header(tranNo);
        ASSERT_TRUE(kmdata::Access_LETRANS(ctx).remove().ok());
    }

    // An item line of a document.
    void itemLine(std::int64_t tranNo, int itemNo, const char *product, const char *qty, const char *price,
        const char *rate = "0")
    {
        abc::FileManager &file = kmdata::Access_LETXSUB(ctx);
        auto &les = kmdata::LETXSUB_RECORD(ctx);
        file.clearBuffer();
        les.TRAN_NO = std::int32_t(tranNo);
        les.ITEMNO = std::int16_t(itemNo);
        // The printed number is the item number less 10, so item 11 prints as 1 and item 12 as 2.
        les.NUM_PRN = std::int16_t(itemNo - 10);
        les.PROD_CODE = QString::fromLatin1(product);
        les.QNTY = dec(qty);
        les.PRICE = dec(price);
        // The discount rate is stored but not applied: with price 10 and rate 5, DISC is still 10.
        les.DISC = dec(price);
        les.DISC_RT = dec(rate);
        // Both amounts are plain quantity times price, whatever EX_RATE the document has: 3 at 10
        // gives 30 in each.
        les.FOREIGNAMOUNT = dec(qty) * dec(price);
        les.AMOUNT = dec(qty) * dec(price);
        les.DRCR = "C";
        ASSERT_TRUE(file.insert().ok());
    }

    std::optional<kmdata::LETXSUB_Record> line(std::int64_t tranNo, int itemNo)
    {
        abc::FileManager &file = kmdata::Access_LETXSUB(ctx);
        auto &les = kmdata::LETXSUB_RECORD(ctx);
        file.clearBuffer();
        les.TRAN_NO = std::int32_t(tranNo);
        les.ITEMNO = std::int16_t(itemNo);
        // A missing line is an ordinary answer here, not a test failure, so tests can check that a
        // line is gone.
        if (!file.fetch("TRAN_NO_KEY").ok())
            return std::nullopt;
        return les;
    }

    // The item numbers of a document's lines, in order.
    std::vector<int> itemNumbers(std::int64_t tranNo)
    {
        std::vector<int> out;
        abc::FileManager &file = kmdata::Access_LETXSUB(ctx);
        auto &les = kmdata::LETXSUB_RECORD(ctx);
        file.clearBuffer();
        les.TRAN_NO = std::int32_t(tranNo);
        file.setFrom(file.info().keyIndex("TRAN_NO_KEY"), 1);
        // The TRAN_NO test stops the scan at the first row of another document, and a failing
        // next() stops it when the rows run out. A document with no lines gives an empty vector.
        while (file.next().ok() && les.TRAN_NO == tranNo)
            out.push_back(les.ITEMNO);
        return out;
    }

    // A delivery order of the account; its TRAN_NO.
    rt::Decimal deliveryOrder(const char *number, const char *account = "C1", const char *code = "SEO")
    {
        abc::FileManager &file = kmdata::Access_STC_HDR(ctx);
        auto &sth = kmdata::STC_HDR_RECORD(ctx);
        file.clearBuffer();
        sth.SRC_MODULE = QString::fromLatin1(code);
        sth.DOC_NO = QString::fromLatin1(number);
        sth.ACC_CODE = QString::fromLatin1(account);
        sth.DATE = today;
        sth.POSTED = "N";
        EXPECT_TRUE(file.insert().ok());
        // Delivery orders keep TRAN_NO as a decimal, unlike the integer that document() returns;
        // stockLine and linkedItem take it in this form.
        return sth.TRAN_NO.value();
    }

    void stockLine(const rt::Decimal &tranNo, int num, const char *product, const char *qty, const char *price,
        const char *extended = nullptr, const char *memo = nullptr, const char *rate = "0")
    {
        abc::FileManager &file = kmdata::Access_STCITEM(ctx);
        auto &stc = kmdata::STCITEM_RECORD(ctx);
        file.clearBuffer();
        stc.TRAN_NO = tranNo;
        stc.NUM = std::int16_t(num);
        stc.NUM_PRN = std::int16_t(num);
        stc.PROD_CODE = QString::fromLatin1(product);
        stc.DESC = QStringLiteral("Delivered ") + QString::fromLatin1(product);
        stc.UNIT = "PCS";
        stc.QNTY = dec(qty);
        stc.PRICE = dec(price);
        stc.DISC = dec(price);
        stc.DISC_RT = dec(rate);
        // An explicit extended amount replaces the computed one: 2 at 10 stores 20, but passing 18
        // stores 18. The rate plays no part in either case.
        stc.EXTENDED = extended ? dec(extended) : dec(qty) * dec(price);
        stc.SYSTEM1 = "O";
        ASSERT_TRUE(file.insert().ok());
        // The memo goes into a table of its own, under the same TRAN_NO and NUM as the stock line.
        // A null memo writes no row, while an empty string still writes one.
        if (memo) {
            abc::FileManager &memos = kmdata::Access_STCISUB(ctx);
            memos.clearBuffer();
            kmdata::STCISUB_RECORD(ctx).TRAN_NO = tranNo;
            kmdata::STCISUB_RECORD(ctx).NUM = std::int16_t(num);
            kmdata::STCISUB_RECORD(ctx).MEMO1 = QString::fromLatin1(memo);
            ASSERT_TRUE(memos.insert().ok());
        }
    }

    // The item line a stock line is linked to, or -1.
    int linkedItem(const rt::Decimal &stockTranNo, int num, std::int64_t *tranNo2 = nullptr)
    {
        abc::FileManager &links = kmdata::Access_STDOLNK(ctx);
        auto &lnk = kmdata::STDOLNK_RECORD(ctx);
        links.clearBuffer();
        lnk.TYPE1 = 1;
        lnk.TRAN_NO1 = stockTranNo;
        lnk.NUM1 = std::int16_t(num);
        if (!links.fetch("PK_TRAN_NO1").ok())
            return -1;
        // The document number is written only when a link was found; after a result of -1 the
        // caller's variable is unchanged.
        if (tranNo2)
            *tranNo2 = lnk.TRAN_NO2.value().toLongLong();
        return lnk.NUM2;
    }

    std::int64_t rows(abc::FileManager &file)
    {
        // Starting at -1 keeps a count that was never filled in apart from an empty table, which
        // gives 0.
        std::int64_t n = -1;
        EXPECT_TRUE(file.records(n).ok());
        return n;
    }

    void costing(const char *token)
    {
        abc::FileManager &file = kmdata::Access_SYS_ANO(ctx);
        auto &san = kmdata::SYS_ANO_RECORD(ctx);
        file.clearBuffer();
        san.COMPANY = "951";
        san.SRC_MODULE = "IVT";
        const bool exists = file.fetch("SRC_MODULE_KEY").ok();
        // The token is set after the fetch, because a successful fetch loads the stored row over
        // the buffer and would undo it. The first call for the key inserts, and a later one
        // updates the same row.
        san.TOKEN = QString::fromLatin1(token);
        ASSERT_TRUE((exists ? file.update() : file.insert()).ok());
    }

    void taxCode(const char *code, const char *rate, int kind = 0, const char *components = "")
    {
        abc::FileManager &file = kmdata::Access_ACCTRL(ctx);
        auto &act = kmdata::ACCTRL_RECORD(ctx);
        file.clearBuffer();
        act.TYPE1 = "TAX";
        act.CODESTR = QString::fromLatin1(code);
        act.DESC1 = QStringLiteral("Tax ") + QString::fromLatin1(code);
        // The kind is narrowed to eight bits, so it has to lie between 0 and 255.
        act.SYSTEM1 = std::uint8_t(kind);
        act.SYSTEM9 = dec(rate);
        act.DESC4 = QString::fromLatin1(components);
        act.OID = QStringLiteral("TAX-") + QString::fromLatin1(code);
        ASSERT_TRUE(file.insert().ok());
    }

    // Puts a document and its customer into the window context's buffers, as the invoice form
    // holds them when it opens the line form or the picker.
    void holdDocument(std::int64_t tranNo)
    {
        // This context has its own file managers and buffers, so the tables SetUp opened through
        // ctx are opened again here.
        abc::Context &wdb = kmsys::records(window);
        for (abc::FileManager *f : { &kmdata::Access_LETRANS(wdb), &kmdata::Access_COMPANY(wdb) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*f).ok());
        // The document is read through ctx and copied across, while the customer is fetched in the
        // window context itself. That customer must already exist, or the last check fails.
        kmdata::LETRANS_RECORD(wdb) = header(tranNo);
        abc::FileManager &accounts = kmdata::Access_COMPANY(wdb);
        accounts.clearBuffer();
        kmdata::COMPANY_RECORD(wdb).ACC_CODE = kmdata::LETRANS_RECORD(wdb).ACC_CODE.str();
        ASSERT_TRUE(accounts.fetch("ACC_CODE_KEY").ok());
    }

    // Initialised when the fixture is constructed, so SetUp can already use it.
    const rt::Date today = rt::makeDate(2026, 6, 15);
};
