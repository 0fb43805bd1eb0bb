#pragma once

#include "platform/rt/decimal.h"
#include "platform/rt/plainnumber.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace abc
{
class Context;
class RecordParts;
} // namespace abc

namespace kmtrade
{

// The product master beside its record: the picture row (PRO_SUB of module "PR1"), the price rows
// (STC_PRC, the quantity-break tiers among them) and the monthly price and cost rows (STCMPRC).

inline const QString kNoProductDeletion
    = QStringLiteral("There is a inventory transaction for this product,|no deletion is allow.");
inline const QString kNoProductCodeChange
    = QStringLiteral("There is a inventory transaction for this product,|cannot change product code.");

// Whether stock rows carry a product code: a stock-document line, else an opening balance.
enum class ProductUse { None, StockLine, Balance };
ProductUse productInUse(abc::Context &db, const QString &code);

// The picture path of the product's "PR1" row, blank when it has none. The PRO_SUB buffer is
// left as it was.
QString productPicture(abc::Context &db, const QString &code);

// The four quantity-break tiers as the form shows them: tier t (0 to 3 for A to D).
struct ProductTiers {
    std::array<rt::Decimal, 4> quantity {};
    std::array<std::array<rt::Decimal, 5>, 4> price {};
};

// Everything the form writes besides the product record, inside the caller's unit of work: the
// "PR1" row under the opening code (blank for a new product) takes the current code and the
// picture, or is added; on a new code the price and monthly rows follow it; the tiers are written
// under the current code. 0 or the first error.
int saveProductRows(abc::Context &db, const QString &openingCode, const QString &code, const QString &picture,
    const ProductTiers &tiers);

// Removes the product's "PR1" row, every price row of any module and every monthly row, inside the
// caller's unit of work; other PRO_SUB rows stay. 0 or the first error.
int deleteProductRows(abc::Context &db, const QString &code);

// The rows the product form changes beside a stored product, as parts of it (abc::RecordParts): the
// "PR1" row with the picture and the four tier rows, read into `picture` and `tiers` (and shown again
// by `shown` when one is read again as stored). A save writes one only where the form changed it.
struct ProductParts {
    QString picture;
    ProductTiers tiers;
    std::vector<int> parts;
};
void readProductParts(
    abc::Context &db, abc::RecordParts &parts, const QString &code, ProductParts &values, std::function<void()> shown);
// Writes those the form changed, inside the caller's unit of work; 0 or the first error (89 when
// another writer changed one meanwhile).
int writeProductParts(abc::RecordParts &parts, const ProductParts &values);

// The tier-quantity checks of the form, for the quantity of tier 2 or tier 3 (numbered from 1):
// an empty text when it passes, else the refusal to show.
QString tierQuantityRefusal(int tier, const std::array<rt::Decimal, 4> &quantity);

// Which tier rows show: the label and quantity of each tier, and its five prices.
struct TierRows {
    std::array<bool, 4> quantity { true, false, false, false };
    std::array<bool, 4> prices { false, false, false, false };
};

// The show-or-hide rule, its four steps in order on the rows as they stand; tiers it hides are
// zeroed as the rule says. The view also hides tier 2's quantity while tier 1's is zero.
void applyTierRule(ProductTiers &tiers, TierRows &rows, bool view);

using rt::plainNumber;

} // namespace kmtrade

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

namespace kmtrade
{

// The code of the product the product view shows; the product list writes it as its row moves
// and tells the view it started with user event 1036 carrying the code.
extern QString VIEWPRODUCT_PROD_CODE;
inline constexpr int kViewProductEvent = 1036;

std::unique_ptr<ui::WindowManager> makeBrowseProduct(ui::WindowContext &context);
void BrowseProduct(ui::WindowContext &context);
// The product form, for the request in GLOBALREQUEST on the product in the context's buffer.
void UpdateProduct(ui::WindowContext &context);
std::unique_ptr<ui::WindowManager> makeViewProduct(ui::WindowContext &context);
// Starts the product view on a context of its own; its thread number.
int ViewProduct();
// A price menu this version does not have: says so and answers cancelled.
void UPDATEPRICEMENU(ui::WindowContext &context);

} // namespace kmtrade
