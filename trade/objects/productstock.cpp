/*
 * Loads and saves a product's four quantity-break tiers, each tier one price row found by module,
 * tier letter and product code. LOADPRICEBREAKS copies rows into the object's arrays and
 * SAVEPRICEBREAKS writes those arrays back through SAVEPRICEBREAK. Both reach the table through
 * its one record buffer, so a fetch changes what every reference to that buffer sees. The static
 * helpers map a tier to its row and back without touching the database. The rest handles the
 * location list, opening tables, status texts and minimum prices.
 */
#include "trade/objects/productstock.h"

#include "data/checkopen.h"
#include "data/kmdata.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stc_loc.h"
#include "data/dictionary/tables/stc_prc.h"
#include "data/dictionary/tables/sys_ano.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"

namespace kmtrade
{

namespace
{

const char *const kTiers[] = { "A", "B", "C", "D" };
const QString kBreakModule = QStringLiteral("KM3");

// Leaves the row found in the table's shared buffer, where callers read it through their own
// reference; whatever the buffer held before is lost.
bool fetchTier(abc::FileManager &prices, const QString &tier, const QString &product)
{
    auto &stp = prices.rec<kmdata::STC_PRC_Record>();
    prices.clearBuffer();
    stp.SRC_MODULE = kBreakModule;
    stp.ACC_CODE = tier;
    stp.PROD_CODE = product;
    return prices.fetch("SRC_MODULE_KEY").ok();
}

} // namespace

// The index is not checked: t must be 0 to 3.
void CPRODUCTSTOCK::tierKey(kmdata::STC_PRC_Record &row, std::size_t t, const QString &product)
{
    row.SRC_MODULE = kBreakModule;
    row.ACC_CODE = QString::fromLatin1(kTiers[t]);
    row.PROD_CODE = product;
}

bool CPRODUCTSTOCK::tierToRow(
    const std::array<rt::Decimal, 5> &prices, const rt::Decimal &quantity, kmdata::STC_PRC_Record &row)
{
    bool inUse = !quantity.isZero();
    for (const rt::Decimal &p : prices)
        inUse = inUse || !p.isZero();
    if (!inUse)
        return false;
    // The five price levels and the break quantity sit in columns whose names don't say so;
    // tierFromRow must read them in this same order.
    row.PRICE = prices[0];
    row.AVE_COST = prices[1];
    row.COST_LAST = prices[2];
    row.MAN_COST = prices[3];
    row.SYSTEM8 = prices[4];
    row.SYSTEM9 = quantity;
    return true;
}

void CPRODUCTSTOCK::tierFromRow(
    const kmdata::STC_PRC_Record &row, std::array<rt::Decimal, 5> &prices, rt::Decimal &quantity)
{
    prices
        = { row.PRICE.value(), row.AVE_COST.value(), row.COST_LAST.value(), row.MAN_COST.value(), row.SYSTEM8.value() };
    quantity = row.SYSTEM9.value();
}

void CPRODUCTSTOCK::INIT()
{
    // Frees the list of an earlier INIT, so calling it twice does not leak.
    KILL();
    STKLOCATIONQ = new std::vector<Location>;
}

void CPRODUCTSTOCK::KILL()
{
    delete STKLOCATIONQ;
    // Cleared so that a second KILL deletes a null pointer, which does nothing.
    STKLOCATIONQ = nullptr;
}

int CPRODUCTSTOCK::OPENFILES()
{
    // Stops at the first table that fails; those opened before it are not closed here.
    for (abc::FileManager *file : { &kmdata::Access_SYS_ANO(m_context), &kmdata::Access_PRODUCT(m_context),
             &kmdata::Access_STC_LOC(m_context) })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*file))
            return e.code;
    return 0;
}

int CPRODUCTSTOCK::LOADPRICEBREAKS(const QString &product)
{
    abc::FileManager &prices = kmdata::Access_STC_PRC(m_context);
    // Cleared before the open, so an error leaves zeros rather than the previous product's tiers.
    for (auto &tier : SELLPRICEBREAK)
        for (auto &price : tier)
            price.clear();
    for (auto &quantity : SELLPRICEQTYBREAK)
        quantity.clear();
    if (store::Error e = GV_CHKOPEN.OPENFILE(prices))
        return e.code;
    // A reference into the buffer, so it shows the new row after each fetchTier below.
    const auto &stp = prices.rec<kmdata::STC_PRC_Record>();
    for (int t = 0; t < 4; ++t) {
        if (!fetchTier(prices, QString::fromLatin1(kTiers[t]), product))
            continue;
        std::array<rt::Decimal, 5> levels;
        rt::Decimal quantity;
        tierFromRow(stp, levels, quantity);
        for (std::size_t l = 0; l < 5; ++l)
            SELLPRICEBREAK[std::size_t(t)][l] = levels[l];
        SELLPRICEQTYBREAK[std::size_t(t)] = quantity;
    }
    return 0;
}

int CPRODUCTSTOCK::SAVEPRICEBREAKS(const QString &product)
{
    abc::FileManager &prices = kmdata::Access_STC_PRC(m_context);
    if (store::Error e = GV_CHKOPEN.OPENFILE(prices))
        return e.code;
    // The four tiers are one price table: a failed tier undoes the others.
    store::Transaction unit(m_context.session());
    if (!unit.ok())
        return unit.error().code;
    for (int t = 0; t < 4; ++t) {
        std::array<rt::Decimal, 5> levels;
        for (int l = 0; l < 5; ++l)
            levels[l] = SELLPRICEBREAK[t][l].value();
        if (const int error = SAVEPRICEBREAK(QString::fromLatin1(kTiers[t]), product, levels, SELLPRICEQTYBREAK[t]))
            return error;
    }
    return unit.commit().code;
}

int CPRODUCTSTOCK::SAVEPRICEBREAK(const QString &tier, const QString &product, const std::array<rt::Decimal, 5> &prices,
    const rt::Decimal &quantity)
{
    abc::FileManager &file = kmdata::Access_STC_PRC(m_context);
    if (store::Error e = GV_CHKOPEN.OPENFILE(file))
        return e.code;
    const bool exists = fetchTier(file, tier, product);
    auto &stp = file.rec<kmdata::STC_PRC_Record>();
    // Copied after the fetch, so it holds the buffer as the fetch left it.
    const kmdata::STC_PRC_Record stored = stp;
    if (!exists) {
        // Clearing wipes the key as well, so the three key fields are set again before the insert.
        file.clearBuffer();
        stp.SRC_MODULE = kBreakModule;
        stp.ACC_CODE = tier;
        stp.PROD_CODE = product;
    }
    // A level 1 price of 12.50 with quantity 0 still keeps the row; only six zeros remove it, and
    // with no row stored that counts as success.
    if (!tierToRow(prices, quantity, stp)) {
        stp = stored;
        return exists ? file.remove().code : 0;
    }
    return (exists ? file.update() : file.insert()).code;
}

QString CompanyStatusText(const QString &status)
{
    const QString s = rt::clip(status);
    if (s.isEmpty() || s == u"N")
        return QStringLiteral("Active");
    if (s == u"Y")
        return QStringLiteral("InActive");
    if (s == u"B")
        return QStringLiteral("Blacklisted");
    if (s == u"C")
        return QStringLiteral("Closed");
    if (s == u"R")
        return QStringLiteral("Rejected");
    return QStringLiteral("Undefined");
}

int CPRODUCTSTOCK::LOADPRICES(const QString &)
{
    return 0;
}

void CPRODUCTSTOCK::RESETPRICES(std::uint8_t clear)
{
    // Matches the five entries of MINSELLPRICE and is set whatever `clear` is; values other than 1
    // leave the prices as they were.
    IXPRICE = 5;
    if (clear == 1)
        for (auto &price : MINSELLPRICE)
            price.clear();
}

} // namespace kmtrade
