#pragma once

#include <QString>

#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

namespace kmtrade
{

// The stock document windows: the list (on a context of its own, showing the documents of one
// transaction code), the document form and the line form (on the list's context), the copy of a
// range and the print choices.

// The code a list shows and gives its new documents. Each list keeps its own on its context.
QString stockListCode(ui::WindowContext &context);
void setStockListCode(ui::WindowContext &context, const QString &code);

// The stock form's "Get SO Item": the sales area's picker of sales-order lines, installed at the
// library's start (the sales windows build on the stock documents, not the other way round).
using SalesOrderItemPicker = void (*)(ui::WindowContext &context, double tranNo);
void setSalesOrderItemPicker(SalesOrderItemPicker picker);
// The list's "Customer Transaction": the sales area's generator of customer documents from the
// highlighted stock document's code, installed at the library's start in the same way.
using CustomerTransactionWindow = void (*)(ui::WindowContext &context);
void setCustomerTransactionWindow(CustomerTransactionWindow window);

std::unique_ptr<ui::WindowManager> makeBrowseStockMovement(ui::WindowContext &context);
void BrowseStockMovement(ui::WindowContext &context);
// The document in the STC_HDR buffer, for the request in GLOBALREQUEST.
void UpdateStockMovement(ui::WindowContext &context);
// The line in the STCITEM buffer of the document in the STC_HDR buffer.
void UpdateSTockItem(ui::WindowContext &context);
// Copies a range of documents starting from the one in the STC_HDR buffer.
void DuplicateInventoryRec(ui::WindowContext &context);
// The window "Print" for the document in the STC_HDR buffer.
void PrintMenu(ui::WindowContext &context);
// Stands for a view that is not built: error 27, response cancelled.
void VIEWINVENTORYTRAN(ui::WindowContext &context);

} // namespace kmtrade
