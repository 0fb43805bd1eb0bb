/*
 * Gives each test empty stock tables in a temporary folder and short helpers to fill them. SetUp()
 * points the table paths at the folder before the first row opens a table; balance(), document()
 * and line() then each clear a record buffer of the shared context, fill it and hand it to
 * insert().
 */
#pragma once

// The stock calculation tests' tables in a folder of the test's own, with rows added by hand
// (`stockrows::StockRows`).

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "tests/support/decimals.h"
#include "tests/support/stockfixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace stockrows
{

using testsupport::dec;

// The stock, product, order, account and code tables, each a file of `dir`.
inline void useFolder(const QTemporaryDir &dir)
{
    const auto at = [&dir](const char *file) { return dir.filePath(QString::fromUtf8(file)); };
    // These paths are not part of the fixture object: they keep the last folder set, even after
    // that test ends.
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

// Opens the table before each insert, so the helpers need no opening step. A failed ASSERT marks
// the test failed but leaves just this function, so the calling test carries on.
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
    // Declared before ctx, so the context is destroyed first and the folder removed after it.
    QTemporaryDir dir;
    abc::Context ctx { kmdata::registry() };
    // Runs on across documents: two lines for document 1 and one for document 2 get 1, 2 and 3. It
    // starts at 0 again in each test.
    std::int16_t lineNo = 0;

    void SetUp() override { useFolder(dir); }

    void balance(const char *product, const char *location, std::int32_t date, int type, const char *in,
        const char *out, const char *cost, const char *account = "A1", const char *code = "SRI")
    {
        abc::FileManager &fm = kmdata::Access_STC_BAL(ctx);
        // Without this, fields not set below could carry over from the row written before.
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
        // Derived from the transaction number: 7 gives D7.
        h.DOC_NO = QStringLiteral("D%1").arg(tranNo);
        h.SRC_MODULE = code;
        h.DATE = date;
        h.ACC_CODE = account;
        h.SALESMAN = salesman;
        // A rate other than 1 makes a converted amount differ from the unconverted one.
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
        // Posted state, letter and date are set independently: passing only "Y" leaves the letter
        // empty and the date 0.
        l.POSTED = posted;
        l.SYSTEM1 = letter;
        l.SYSTEM6 = ownDate;
        insert(fm);
    }
};

} // namespace stockrows
