#pragma once

// The selection of the sales-order analyses: order dates, accounts, vendor, delivery state, order
// types and statuses, products and the print switches.

#include "platform/rt/date.h"

#include <QString>

#include <array>
#include <cstdint>

namespace ui
{
class WindowContext;
}

class CORDERSUMMARY;

struct SALESORDERCRITERIA {
    rt::Date DATE1 = 0;
    rt::Date DATE2 = 0;
    QString ACCCODE1;
    QString ACCCODE2;
    std::uint8_t TRANTYPE = 0; // 0 all, 1 fully delivered, 2 not fully delivered
    std::int16_t SELVENDOR = 0;
    QString VENDOR1;
    std::uint8_t SELPROD = 0;
    QString PRODCODE1;
    QString PRODCODE2;
    std::uint8_t SELZEROAMOUNT = 0;
    std::uint8_t SHOWTRANITEMDETAILDESCPROMPT = 0; // set by the caller
    std::uint8_t PRTTRANITEMDETAILDESC = 0;
    std::uint8_t SHOWPRODDETAILDESCPROMPT = 0; // set by the caller
    std::uint8_t PRTPRODDETAILDESC = 0;
    std::array<std::int32_t, 5> ORDERTYPE {}; // production, sample
    std::array<std::int32_t, 5> ORDERSTATUS {}; // approved, pending, cancelled, not approved
    std::uint8_t EXCLUDEFULLYDELIVEREDITEM = 0;
    std::uint8_t SENDEXCEL = 0;
    std::uint8_t SHOWSENDEXCELPROMPT = 0; // set by the caller
};

// The last account code when there is none: above every code.
QString noUpperAccount();

// The prompt (procedure "GetSalesOrder"). `cancelled` is 0 when OK was accepted, 1 otherwise; only
// an accepted prompt writes the criteria (the three show flags are read, never written).
void GetSalesOrder(ui::WindowContext &context, const QString &caption, const QString &second,
    SALESORDERCRITERIA &criteria, std::int16_t &cancelled);

// The criteria into the summary builder's selection.
void copyCriteria(const SALESORDERCRITERIA &criteria, CORDERSUMMARY &builder);
