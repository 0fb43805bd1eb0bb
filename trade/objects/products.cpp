/*
 * Keeps the rows that belong to a product in other tables: its picture in PRO_SUB, its prices in
 * STC_PRC, the four tiers among them, and its rows in STCMPRC. There are two ways to save:
 * saveProductRows writes straight to the tables and carries out a change of code, while
 * readProductParts registers picture and tiers with a RecordParts that writeProductParts later
 * writes. Records are read and written through shared file buffers, so a buffer's fields hold only
 * until its next fetch or clear. The tier rules at the end work on values alone and touch no
 * table.
 */
#include "trade/objects/products.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/pro_sub.h"
#include "data/dictionary/tables/stc_bal.h"
#include "data/dictionary/tables/stc_prc.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/dictionary/tables/stcmprc.h"
#include "data/framestatus.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/recordparts.h"
#include "platform/abc/tablesupport.h"
#include "platform/rt/text.h"
#include "trade/objects/codes.h"
#include "trade/objects/productstock.h"

#include <vector>

namespace kmtrade
{

namespace
{

// The SRC_MODULE value that marks a picture row. Reading, saving and deleting must agree on it, or
// a picture already stored is no longer found.
const QString kPictureModule = QStringLiteral("PR1");

// The rows of a table whose key starts with the product code, collected before any is changed
// so that a rename never meets its own rows again.
template <class Record, class Field>
int rowsOf(
    abc::FileManager &file, const char *key, Field Record::*field, const QString &code, std::vector<store::RowId> &rows)
{
    if (store::Error e = GV_CHKOPEN.OPENFILE(file))
        return e.code;
    auto &rec = file.rec<Record>();
    file.clearBuffer();
    rec.*field = code;
    // Positions on the first key part only, so rows are met whatever their other key parts hold.
    // The scan may start on, or run into, another product's row, which is why the loop compares
    // the code each time.
    file.setFrom(file.info().keyIndex(key), 1);
    // Row ids are appended, so a caller that reuses its vector clears it first. No match leaves
    // the vector as it was and still returns 0.
    while (file.next().ok() && sameCode((rec.*field).str(), code))
        rows.push_back(file.position());
    return 0;
}

// Returns 0 with the picture row in the PRO_SUB buffer, RecordNotFound when the product has none,
// or another error code. Callers that write tell the last two apart, since a missing picture is
// normal.
int fetchPicture(abc::FileManager &subs, const QString &code)
{
    if (store::Error e = GV_CHKOPEN.OPENFILE(subs))
        return e.code;
    auto &prs = subs.rec<kmdata::PRO_SUB_Record>();
    subs.clearBuffer();
    prs.SRC_MODULE = kPictureModule;
    prs.PROD_CODE = code;
    return subs.fetch("SRC_MODULE_KEY").code;
}

} // namespace

// Stock lines are asked first, so a product with both lines and balances is reported as StockLine.
ProductUse productInUse(abc::Context &db, const QString &code)
{
    const QString product = rt::clip(code);
    abc::FileManager &lines = kmdata::Access_STCITEM(db);
    if (GV_CHKOPEN.OPENFILE(lines).ok()) {
        auto &stc = lines.rec<kmdata::STCITEM_Record>();
        lines.clearBuffer();
        stc.PROD_CODE = product;
        if (lines.fetch("PROD_CODE_KEY").ok())
            return ProductUse::StockLine;
    }
    abc::FileManager &balances = kmdata::Access_STC_BAL(db);
    if (GV_CHKOPEN.OPENFILE(balances).ok()) {
        auto &stb = balances.rec<kmdata::STC_BAL_Record>();
        balances.clearBuffer();
        stb.PROD_CODE = product;
        // The scan starts at the code's place in the key, where the next row can be another
        // product's: with no balance for "A10" it may stand on "A11". Only the comparison below
        // proves a balance.
        balances.setFrom(balances.info().keyIndex("PROD_CODE_KEY"), 1);
        if (balances.next().ok() && sameCode(stb.PROD_CODE.str(), product))
            return ProductUse::Balance;
    }
    return ProductUse::None;
}

QString productPicture(abc::Context &db, const QString &code)
{
    if (rt::clip(code).isEmpty())
        return QString();
    abc::FileManager &subs = kmdata::Access_PRO_SUB(db);
    auto &prs = kmdata::PRO_SUB_RECORD(db);
    // The lookup below overwrites the record buffer, so a caller's half-edited PRO_SUB record is
    // copied here and put back before returning.
    const kmdata::PRO_SUB_Record kept = prs;
    const QString picture = fetchPicture(subs, code) == 0 ? rt::clip(prs.PCX_NAME.str()) : QString();
    prs = kept;
    return picture;
}

// Stops at the first error and returns its code, with the earlier writes already made; no unit is
// started in this body. The picture goes first, then the rows under the old code, then the tiers.
int saveProductRows(abc::Context &db, const QString &openingCode, const QString &code, const QString &picture,
    const ProductTiers &tiers)
{
    // A blank opening code means there is no earlier code, so the product is looked up under its
    // present one and the rename below is skipped.
    const QString opening = rt::clip(openingCode).isEmpty() ? rt::clip(code) : rt::clip(openingCode);
    abc::FileManager &subs = kmdata::Access_PRO_SUB(db);
    auto &prs = subs.rec<kmdata::PRO_SUB_Record>();
    const int found = fetchPicture(subs, opening);
    // Only "not found" may lead to an insert; after another error it is unknown whether the row
    // exists.
    if (found != 0 && found != store::RecordNotFound)
        return found;
    if (found != 0) {
        subs.clearBuffer();
        prs.SRC_MODULE = kPictureModule;
    }
    // On an update this also moves the picture row to the new code, so the rename below has only
    // the two price tables left.
    prs.PROD_CODE = code;
    prs.PCX_NAME = picture;
    if (store::Error e = found == 0 ? subs.update() : subs.insert())
        return e.code;

    if (!sameCode(opening, code)) {
        const QString shown = rt::clip(code);
        abc::FileManager &prices = kmdata::Access_STC_PRC(db);
        std::vector<store::RowId> rows;
        if (const int e = rowsOf(prices, "PROD_CODE_KEY", &kmdata::STC_PRC_Record::PROD_CODE, opening, rows))
            return e;
        auto &stp = prices.rec<kmdata::STC_PRC_Record>();
        for (const store::RowId row : rows) {
            // Loads the whole row before its code is replaced, so the update keeps its other
            // fields.
            if (store::Error e = prices.get(row))
                return e.code;
            showFrameStatus(QStringLiteral("update ") + shown + QLatin1Char(' ') + stp.SRC_MODULE.str());
            stp.PROD_CODE = code;
            if (store::Error e = prices.update())
                return e.code;
        }
        abc::FileManager &monthly = kmdata::Access_STCMPRC(db);
        rows.clear();
        if (const int e = rowsOf(monthly, "PK_PROD_CODE", &kmdata::STCMPRC_Record::PROD_CODE, opening, rows))
            return e;
        auto &stm = monthly.rec<kmdata::STCMPRC_Record>();
        for (const store::RowId row : rows) {
            if (store::Error e = monthly.get(row))
                return e.code;
            showFrameStatus(QStringLiteral("update ") + shown + QLatin1Char(' ') + stm.SRC_MODULE.str());
            stm.PROD_CODE = code;
            if (store::Error e = monthly.update())
                return e.code;
        }
    }

    // Tiers are saved under the new code, after the rename has moved the rows already in STC_PRC,
    // the table readProductParts reads tiers from.
    CPRODUCTSTOCK stock(db);
    for (std::size_t t = 0; t < 4; ++t) {
        for (std::size_t l = 0; l < 5; ++l)
            stock.SELLPRICEBREAK[t][l] = tiers.price[t][l];
        stock.SELLPRICEQTYBREAK[t] = tiers.quantity[t];
    }
    return stock.SAVEPRICEBREAKS(code);
}

// Registers five parts in a fixed order, the picture and then tiers 1 to 4, and keeps their
// numbers in `values.parts`. The callbacks hold references to `values` and to the record buffers,
// so `values` must stay alive and in place for as long as `parts` can call them.
void readProductParts(
    abc::Context &db, abc::RecordParts &parts, const QString &code, ProductParts &values, std::function<void()> shown)
{
    values = ProductParts();
    abc::FileManager &subs = kmdata::Access_PRO_SUB(db);
    abc::FileManager &prices = kmdata::Access_STC_PRC(db);
    if (GV_CHKOPEN.OPENFILE(subs) || GV_CHKOPEN.OPENFILE(prices))
        return;
    auto &prs = subs.rec<kmdata::PRO_SUB_Record>();
    subs.clearBuffer();
    prs.SRC_MODULE = kPictureModule;
    prs.PROD_CODE = code;
    abc::RecordParts::Writer picture;
    picture.fill = [&prs, &values] {
        prs.PCX_NAME = values.picture;
        return true;
    };
    picture.fresh = [&subs] { subs.clearBuffer(); };
    // The product always has its picture row: a missing one is added, blank or not.
    picture.always = true;
    picture.show = [&prs, &values, shown](bool found) {
        values.picture = found ? rt::clip(prs.PCX_NAME.str()) : QString();
        shown();
    };
    int part = -1;
    const store::Error e = parts.read(subs, subs.info().keyIndex("SRC_MODULE_KEY"), picture, &part);
    // A missing row still counts as a usable part, because the write can add it. Another error is
    // kept as -1, which makes writeProductParts refuse the save.
    values.parts.push_back(e.ok() || e.code == store::RecordNotFound ? part : -1);

    auto &stp = prices.rec<kmdata::STC_PRC_Record>();
    for (std::size_t t = 0; t < 4; ++t) {
        prices.clearBuffer();
        CPRODUCTSTOCK::tierKey(stp, t, code);
        abc::RecordParts::Writer tier;
        // The tier index is captured by value, since the loop variable is gone by the time of the
        // write; `values` is captured by reference, so the write takes the figures as they then
        // stand.
        tier.fill = [&stp, &values, t] {
            return CPRODUCTSTOCK::tierToRow(values.tiers.price[t], values.tiers.quantity[t], stp);
        };
        tier.fresh = [&prices] { prices.clearBuffer(); };
        tier.show = [&stp, &values, t, shown](bool found) {
            // Cleared before the row is looked at, so a tier without a row shows zeros and not the
            // figures of an earlier read.
            values.tiers.price[t] = {};
            values.tiers.quantity[t] = rt::Decimal();
            if (found)
                CPRODUCTSTOCK::tierFromRow(stp, values.tiers.price[t], values.tiers.quantity[t]);
            shown();
        };
        const store::Error read = parts.read(prices, prices.info().keyIndex("SRC_MODULE_KEY"), tier, &part);
        values.parts.push_back(read.ok() || read.code == store::RecordNotFound ? part : -1);
    }
}

// Looks at all the part numbers before writing the first: with parts 0, 1, -1, 3, 4 nothing is
// written, not even the picture.
int writeProductParts(abc::RecordParts &parts, const ProductParts &values)
{
    for (int part : values.parts)
        if (part < 0)
            return store::RecordNotFound;
    for (int part : values.parts)
        if (store::Error e = parts.write(part))
            return e.code;
    return 0;
}

// Removes the picture row, then the product's rows in STC_PRC and STCMPRC. Having none in a table
// is no error; another failure ends the work with its code.
int deleteProductRows(abc::Context &db, const QString &code)
{
    const QString product = rt::clip(code);
    abc::FileManager &subs = kmdata::Access_PRO_SUB(db);
    const int found = fetchPicture(subs, product);
    if (found == 0) {
        if (store::Error e = subs.remove())
            return e.code;
    } else if (found != store::RecordNotFound) {
        return found;
    }
    abc::FileManager &prices = kmdata::Access_STC_PRC(db);
    std::vector<store::RowId> rows;
    if (const int e = rowsOf(prices, "PROD_CODE_KEY", &kmdata::STC_PRC_Record::PROD_CODE, product, rows))
        return e;
    for (const store::RowId row : rows) {
        if (store::Error e = prices.get(row))
            return e.code;
        if (store::Error e = prices.remove())
            return e.code;
    }
    abc::FileManager &monthly = kmdata::Access_STCMPRC(db);
    rows.clear();
    if (const int e = rowsOf(monthly, "PK_PROD_CODE", &kmdata::STCMPRC_Record::PROD_CODE, product, rows))
        return e;
    auto &stm = monthly.rec<kmdata::STCMPRC_Record>();
    for (const store::RowId row : rows) {
        if (store::Error e = monthly.get(row))
            return e.code;
        showFrameStatus(QStringLiteral("Delete ") + product + QLatin1Char(' ') + stm.SRC_MODULE.str());
        if (store::Error e = monthly.remove())
            return e.code;
    }
    return 0;
}

// Gives the message for a refused quantity, or an empty string when it is accepted. A zero
// quantity is refused while the tier above has one; otherwise the limits apply only when both
// neighbours are set, and equal values pass. For tier 2 with quantities 10, 5, 20, 0, the 5 lies
// below 10 and is refused as not between 10 and 20.
QString tierQuantityRefusal(int tier, const std::array<rt::Decimal, 4> &q)
{
    // Tier 2 stands between tiers 1 and 3, tier 3 between tiers 2 and 4.
    const std::size_t at = tier == 3 ? 2 : 1;
    const rt::Decimal &below = q[at - 1];
    const rt::Decimal &own = q[at];
    const rt::Decimal &above = q[at + 1];
    const bool refused = (own.isZero() && !above.isZero())
        || (!below.isZero() && !above.isZero() && (compare(below, own) > 0 || compare(own, above) > 0));
    if (!refused)
        return QString();
    return QStringLiteral("Quantity must be between ") + plainNumber(below) + QStringLiteral(" and ")
        + plainNumber(above);
}

// Works from tier 1 upwards, because each step relies on what the one before it cleared.
// Quantities 10, 0, 50, 100 become 10, 0, 0, 0: tier 2 is zero, so tiers 3 and 4 lose their
// quantities, and their prices and flags follow. Only tier 1's prices and the quantities of tiers
// 1 and 2 stay flagged.
void applyTierRule(ProductTiers &tiers, TierRows &rows, bool view)
{
    const auto zeroPrices = [&tiers](std::size_t t) { tiers.price[t].fill(rt::Decimal()); };
    rows.quantity[0] = true;
    // Tier 1.
    if (!tiers.quantity[0].isZero()) {
        rows.prices[0] = true;
        rows.quantity[1] = true;
    } else {
        rows.prices[0] = false;
        zeroPrices(0);
        // Outside view mode the flag keeps the value the caller passed in, so `rows` must come in
        // already filled.
        if (view)
            rows.quantity[1] = false;
    }
    // Tier 2.
    if (!tiers.quantity[1].isZero()) {
        rows.prices[1] = true;
        rows.quantity[2] = true;
    } else {
        rows.prices[1] = rows.prices[2] = rows.prices[3] = false;
        rows.quantity[2] = rows.quantity[3] = false;
        // Clearing the tier 3 quantity here sends the next block into its zero branch, which then
        // clears the tier 4 prices.
        tiers.quantity[2] = tiers.quantity[3] = rt::Decimal();
        zeroPrices(1);
        zeroPrices(2);
    }
    // Tier 3.
    if (!tiers.quantity[2].isZero()) {
        rows.prices[2] = true;
        rows.quantity[3] = true;
    } else {
        rows.prices[2] = rows.prices[3] = false;
        rows.quantity[3] = false;
        tiers.quantity[3] = rt::Decimal();
        zeroPrices(2);
        zeroPrices(3);
    }
    // Tier 4.
    rows.prices[3] = !tiers.quantity[3].isZero();
    if (!rows.prices[3])
        zeroPrices(3);
}

} // namespace kmtrade
