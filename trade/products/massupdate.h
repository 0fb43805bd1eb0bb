#pragma once

#include "platform/rt/decimal.h"

#include <QString>

#include <array>
#include <functional>

namespace abc
{
class Context;
}

namespace ui
{
class WindowContext;
}

namespace kmtrade
{

// What a mass update of products does: which products, which group and income category it
// replaces, and how it changes one of the five selling prices.
struct MassUpdate {
    int SELPROD = 0; // 0 product code range, 1 product group range, 2 vendor
    QString PROD1, PROD2;
    QString PRODGRP1, PRODGRP2;
    QString VENDOR1;
    bool SELPRODGRP = false;
    QString PRODGRPOLD, PRODGRPNEW;
    bool SELGLCODE = false;
    int GL_CAT = 0; // 0 invoice (SALES_GLED), 1 cash sale (SYSTEM3)
    QString GLCODE_OLD, GLCODENEW;
    int SELLPRICE = 0; // 0 no update, 1 + %, 2 - %, 3 + amount, 4 - amount
    std::array<rt::Decimal, 4> NEWPRICE {}; // NEWPRICE_1 to NEWPRICE_4
    int PRICESELECTION = 1; // 1 to 5
    int priceDecimals = 0; // the inventory options' price places; 1 to 4 round, others do not
};

struct [[nodiscard]] MassUpdateResult {
    int updated = 0; // products counted as the closing message counts them
    int kept = 0; // prices left as they were because the change would take them below zero
    bool cancelled = false; // nothing was changed
    int error = 0; // a file error undid the run
};

// A price after the run's change and rounding: the change of the choice, in decimal arithmetic;
// a result below zero keeps the price as it was (`kept` is set); then the price places round it.
rt::Decimal massUpdatePrice(const MassUpdate &m, const rt::Decimal &price, bool &kept);

// Runs the update in one unit of work, as set statements over slices of the products by row id: each
// selected product is changed once, its price by massUpdatePrice() applied in the statement. `progress` is told how many of how many products are done and "Process: " with
// the next one's code and group; answering false cancels the run and leaves every product as it was.
using MassUpdateProgress = std::function<bool(int done, int total, const QString &text)>;
MassUpdateResult runMassUpdate(abc::Context &db, const MassUpdate &m, const MassUpdateProgress &progress = {});

// The closing message of a run.
QString massUpdateDoneText(const MassUpdateResult &result);

// The mass update window, on the product list's context with the PRODUCT buffer on the highlighted
// product.
void MassUpdateProduct(ui::WindowContext &context);

} // namespace kmtrade
