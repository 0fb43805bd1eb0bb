#pragma once

#include "platform/rt/decimal.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace abc
{
class Context;
}

namespace kmdata
{
struct STC_PRC_Record;
}

namespace stockslice
{
class Slice;
struct ProductRows;
}

namespace kmtrade
{

// A product's quantity-break price tiers and the stock locations the trade windows share. The
// tiers live in STC_PRC as rows of source module "KM3", the tier letter in ACC_CODE.
class CPRODUCTSTOCK
{
public:
    explicit CPRODUCTSTOCK(abc::Context &context)
        : m_context(context)
    {
    }

    struct Location {
        QString LOCATION;
        QString DESC;
        bool MARK = false;
    };
    // A stock transaction type a report's prompt lets the user tick.
    struct SourceType {
        QString code;
        QString description;
        bool ticked = false;
    };
    // One product's quantities over a period: brought forward, in, out (negative), carried forward,
    // and for FIFO the closing stock's value and unit cost.
    struct StockFigures {
        rt::Dec<15, 6> QTY_BF;
        rt::Dec<15, 6> QTY_IN;
        rt::Dec<15, 6> QTY_OUT;
        rt::Dec<15, 6> QTY_CF;
        rt::Dec<15, 2> TOTALFIFO;
        rt::Dec<15, 6> UNITCOSTFIFO;
    };

    // Tier t (0 to 3 for A to D): the prices of levels 1 to 5 and the break quantity.
    std::array<std::array<rt::Dec<16, 4>, 5>, 4> SELLPRICEBREAK {};
    std::array<rt::Dec<13, 4>, 4> SELLPRICEQTYBREAK {};
    std::array<rt::Dec<16, 4>, 5> MINSELLPRICE {};
    // How many of MINSELLPRICE the selling-price list prints.
    std::uint8_t IXPRICE = 0;
    std::vector<Location> *STKLOCATIONQ = nullptr;
    // The transaction types of this instance: two stock reports running at once each keep their own.
    std::vector<SourceType> QSRC;
    bool FILEOPENED = false;
    // 0 average price, 1 last purchased price, 2 manufacturing fixed cost, 3 FIFO.
    std::uint8_t COSTING = 0;
    StockFigures BFGRP;

    void INIT();
    void KILL();
    // Opens SYS_ANO, PRODUCT and STC_LOC; 0 when they are open.
    int OPENFILES();
    // Reads the four tiers of a product (a tier without a row is zero); 0, or the error of opening
    // the price table.
    int LOADPRICEBREAKS(const QString &product);
    // Writes the four tiers in one unit: all or none. 0, or the error that undid them.
    int SAVEPRICEBREAKS(const QString &product);
    // Writes one tier: a tier with any number set is added or updated, one with all six zero is
    // deleted.
    int SAVEPRICEBREAK(const QString &tier, const QString &product, const std::array<rt::Decimal, 5> &prices,
        const rt::Decimal &quantity);

    // A tier's row: the key of tier t (0 to 3) of a product in `row`; its six numbers into the row
    // (false, nothing set, when all are zero: such a tier has no row) and back.
    static void tierKey(kmdata::STC_PRC_Record &row, std::size_t t, const QString &product);
    static bool tierToRow(
        const std::array<rt::Decimal, 5> &prices, const rt::Decimal &quantity, kmdata::STC_PRC_Record &row);
    static void tierFromRow(
        const kmdata::STC_PRC_Record &row, std::array<rt::Decimal, 5> &prices, rt::Decimal &quantity);

    // The selling-price list's step before it prints a product's minimum prices: 0, nothing else.
    int LOADPRICES(const QString &product);
    // Five minimum prices to print, all zero when `clear` is 1.
    void RESETPRICES(std::uint8_t clear);

    // The selection queues of the stock reports and the period calculation; they live in the stock
    // reports library beside the brought-forward figure, whose dating and direction they share.

    // Every stock transaction type (SYS_ANO rows of company "998") in code order, ticked as asked.
    void LOADTYPES(bool ticked);
    // Every stock location in location order, none marked.
    void LOADLOCATIONS();
    // Whether a ticked type has this code (compared over 3 characters, blank-padded).
    bool ISTYPESELECTED(const QString &code) const;
    bool ISLOCATIONSELECTED(const QString &location) const;
    // Fills BFGRP for `product` from `firstDate` to `lastDate` and returns its closing quantity.
    // `lowOrWord` is, in any case, "_LOCQ_" (locations listed in STKLOCATIONQ), "_SRCQ_" (ticked
    // types), "_ALLLOC_" (everything) or the low location of a range up to `high`.
    rt::Decimal CALCSTOCK(const QString &high, const QString &lowOrWord, const QString &product,
        std::int32_t lastDate, std::int32_t firstDate);
    // The same from the product's rows read with those of other products by a report's slice.
    rt::Decimal CALCSTOCK(const QString &high, const QString &lowOrWord, const stockslice::Slice &slice,
        const stockslice::ProductRows &rows, std::int32_t lastDate, std::int32_t firstDate);

protected:
    abc::Context &context() { return m_context; }

private:
    abc::Context &m_context;
};

// The text of an account's one-letter status: blank or "N" "Active", "Y" "InActive",
// "B" "Blacklisted", "C" "Closed", "R" "Rejected", anything else "Undefined".
QString CompanyStatusText(const QString &status);

} // namespace kmtrade
