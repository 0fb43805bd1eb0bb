#pragma once

#include "platform/rt/decimal.h"
#include "trade/objects/stockcalc.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

struct EXCELQUEUE;

namespace abc
{
class Context;
}

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

namespace kmtrade
{

// The product's running quantity (PRO:SYSTEM7) is what its stock lines moved, whatever their dates:
// when it differs from the recomputed sum of every movement (a change lost between two writers),
// the product is re-read and written with that sum inside one unit that holds the data folder from
// its start, so a line saved meanwhile cannot be lost. Returns the sum; a product that cannot be
// read again keeps its stored figure.
rt::Decimal repairStockQuantity(abc::Context &db, const QString &product);

// What the balance list shows: the running quantity repaired, then the quantity on hand up to
// `upTo`, which a movement dated later leaves apart from the running quantity.
rt::Decimal refreshStockBalance(abc::Context &db, const QString &product, std::int32_t upTo);

// One row of a product's stock card.
struct StockCardRow {
    std::int32_t date = 0;
    QString docNo;
    QString currency;
    rt::Decimal price;
    rt::Decimal qtyIn;
    rt::Decimal qtyOut;
    rt::Decimal balance; // running, from the brought-forward figure
    QString account;
    QString accountName;
    QString description;
    QString location;
    QString code;
};

struct StockCard {
    rt::Decimal broughtForward;
    rt::Decimal totalIn;
    rt::Decimal totalOut;
    rt::Decimal totalBalance;
    std::vector<StockCardRow> rows; // by date, then document number
};

// The movements of a product from `date1` to `date2` at the locations from `loc1` to `loc2`. A row
// takes its document's date and direction, posted or not; a line without its document is left out.
StockCard queryStockCard(abc::Context &db, const QString &product, std::int32_t date1, std::int32_t date2,
    const QString &loc1, const QString &loc2);

// The card as spreadsheet rows: the titles in row 1, then one row per card row. A numeric document
// number keeps its text form through a leading apostrophe.
std::vector<EXCELQUEUE> stockCardSheet(const StockCard &card, const QString &datePicture);

std::unique_ptr<ui::WindowManager> makeQ_InventoryBalance(ui::WindowContext &context);
void Q_InventoryBalance(ui::WindowContext &context);
// The stock card of the product in the context's PRODUCT buffer (the first product when blank).
void InventoryTransactionQuery(ui::WindowContext &context);

} // namespace kmtrade
