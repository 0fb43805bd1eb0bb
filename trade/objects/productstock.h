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

    // Tier t (0 to 3 for A to D): the prices of levels 1 to 5 and the break quantity.
    std::array<std::array<rt::Dec<16, 4>, 5>, 4> SELLPRICEBREAK {};
    std::array<rt::Dec<13, 4>, 4> SELLPRICEQTYBREAK {};
    std::array<rt::Dec<16, 4>, 5> MINSELLPRICE {};
    // How many of MINSELLPRICE the selling-price list prints.
    std::uint8_t IXPRICE = 0;
    std::vector<Location> *STKLOCATIONQ = nullptr;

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

    // The selling-price list's step before it prints a product's minimum prices: 0, nothing else.
    int LOADPRICES(const QString &product);
    // Five minimum prices to print, all zero when `clear` is 1.
    void RESETPRICES(std::uint8_t clear);

private:
    abc::Context &m_context;
};

// The text of an account's one-letter status: blank or "N" "Active", "Y" "InActive",
// "B" "Blacklisted", "C" "Closed", "R" "Rejected", anything else "Undefined".
QString CompanyStatusText(const QString &status);

} // namespace kmtrade
