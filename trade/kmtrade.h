#pragma once

#include <QString>

#include <cstdint>

namespace rt
{
class ERRORCLASS;
class INICLASS;
} // namespace rt

namespace ui
{
class WindowContext;
}

// The trade library (customers, products and stock; sales, purchase and receivable documents;
// marketing plans, web favourites and the job scheduler): its start, its end and its dispatcher.
//
// Stock on hand and committed quantities are not written here: the data layer's write steps of
// stock lines (data/stockquantity.h) and sales-order lines (data/orderquantity.h) move them inside
// each line's own write, so the generators, conversions and windows write document lines only.

// Starts the library once per process (a nested or second call returns at once): keeps the error
// and settings objects (a null one keeps what is there), starts kmdata, kmsys and kmrpta with the
// same two objects and registers the dispatcher with the menu router.
void KMTRADE_INIT(rt::ERRORCLASS *errors, rt::INICLASS *settings);
// Ends the library once per process.
void KMTRADE_KILL();
bool kmtradeInitialised();
bool kmtradeKilled();

// The library's command dispatcher: checks the command's right (a refusal shows the no-access box
// and starts nothing) and opens the command's window on a context of its own. An unknown command,
// 351, and a command whose window is not part of this build do nothing.
void KMTRADE(const QString &first, const QString &second, std::int16_t command);

// The right a command needs: 0 none, -1 not a command of this library.
std::int32_t kmtradeCommandRight(std::int16_t command);

// Whether the command opens a window in this build.
bool kmtradeCommandBuilt(std::int16_t command);

// The number of decimals of prices and amounts in the document windows.
constexpr int AMOUNT_DECIMALS = 2;

// Gives the work tables WFILE02 and WFILE03 fresh private names in a window's context.
void nameTradeWorkFiles(ui::WindowContext &context);
