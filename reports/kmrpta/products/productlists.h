#pragma once

// The product lists and the stock-take sheet (codes 300 to 303, 306, 307) with their prompts
// GetProduct and GetVendor, and the filter they share.

#include "platform/report/run.h"
#include "reports/kmrpta.h"
#include "sys/lookups/products.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace ui
{
class WindowContext;
}

namespace kmdata
{
struct PRODUCT_Record;
}

// One run's answers of GetProduct or GetVendor.
struct ProductChoice {
    QString prod1, prod2; // product code range (GetProduct)
    QString vendor1, vendor2; // vendor code range (GetVendor)
    QString status = QStringLiteral("A"); // "A" all, "P" active, "I" inactive, "C" withheld
    // Normal ("N"), service ("S"), text ("T"), other ("O"): 1 listed.
    std::array<std::int16_t, 4> types { 1, 1, 1, 1 };
};

// The groups and sub-groups a product list keeps; a list owns it for its run.
struct ProductGroupSelection {
    std::uint8_t SELPRDGRP = 0;
    GroupSelectedQueue GRPSELECTEDQ;
    std::uint8_t SELSUBGRP = 0;
    GroupSelectedQueue SUBGRPSELECTEDQ;
};

// 1 when the product is left out by the group selection, 0 when it may stay.
std::int16_t FilterProductGroup(const ProductGroupSelection &selection, const kmdata::PRODUCT_Record &product);

enum class ProductList { Summary, Detail, VendorLastPrice, SellingPrice, SummaryByDesc, StockTake };

// Whether the list prints the product: status, the code range where the list is not in code order,
// type, and the groups (not on the vendor list).
bool productListed(ProductList list, const ProductChoice &choice, const ProductGroupSelection &groups,
    const kmdata::PRODUCT_Record &product);

// The prompts: nothing on Cancel. GetProduct fills `groups`; the product range it opens with is the
// last one confirmed, as GetVendor's vendor range is.
std::optional<ProductChoice> GetProduct(ui::WindowContext &context, const QString &title, ProductGroupSelection &groups);
std::optional<ProductChoice> GetVendor(ui::WindowContext &context, const QString &mode, const QString &title);

std::unique_ptr<report::ReportProcedure> makeProductList(
    ProductList list, const ProductChoice &choice, const ProductGroupSelection &groups);

// The dispatcher's procedures of codes 300 to 303, 306 and 307.
ReportCommand productListCommand(std::int16_t code);
