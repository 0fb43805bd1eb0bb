#pragma once

// What the stock calculation tests share: their tables in a folder of the test's own, a decimal from
// its text and a checked insert.

#include "data/checkopen.h"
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
#include "platform/abc/filemanager.h"
#include "platform/rt/decimal.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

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

} // namespace stockrows
