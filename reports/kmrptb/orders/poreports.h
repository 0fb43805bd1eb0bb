#pragma once

// The purchase-order reports: the order list, the quantity received per order line and the order
// lines beside the goods-received notes that delivered them.

#include "platform/report/run.h"
#include "platform/rt/date.h"
#include "platform/rt/decimal.h"
#include "reports/kmrpta.h"

#include <QHash>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace abc
{
class Context;
}
namespace kmtrade
{
class ReservedSerials;
}
namespace ui
{
class WindowContext;
}

// The purchase-order status choice: entries 1 to 4 Open, Pending, Closed and Cancelled (1 chosen),
// entry 5 unused.
struct CPOCRITERIA {
    static constexpr int STATUSIX = 5;
    std::array<std::uint8_t, STATUSIX> STATUSSEL {};
    QString STATUSLINE;

    void SETSTATUS(const std::array<std::uint8_t, 4> &choices);
    // "Open," "Pending," "Closed," and "Cancelled" for the chosen entries, run together.
    void STATUSTEXT();
    // Whether the choice that belongs to a status letter (N, P, C, L) is 1; any other letter never.
    static bool ISSTATUSSELECTED(const QString &status, const std::array<std::uint8_t, 4> &choices);
};

// A status letter in words ("Unknown" for a letter that is none of N, P, C, L).
QString poStatusName(const QString &status);

// What a purchase-order report runs with, taken once from its prompt: a prompt confirmed elsewhere
// while it runs changes nothing of it.
struct POReportOptions {
    rt::Date date1 = 0;
    rt::Date date2 = 0;
    std::array<std::uint8_t, 4> status { 1, 1, 1, 1 }; // Open, Pending, Closed, Cancelled
    bool selectedAccounts = false;
    QString account1;
    QString account2;
    bool selectedOrder = false;
    QString orderNo; // up to 15 characters, as typed
    bool matchSupplierPo = false; // goods received also by the supplier's order number
};

enum class POReportKind { List = 300, Received = 301, GoodsReceived = 302 };

// One goods-received line that delivered an order line's product.
struct GrnMatch {
    QString grnNo;
    rt::Date date = 0;
    QString refNo;
    rt::Decimal qnty;
    QString supplierDoNo;
};

// The goods-received lines of one purchase order by product (clipped code), documents in number
// order: the "SAI" documents of the supplier whose own order number (or, when asked, the
// supplier's order number) is the order's, read once through the account's order keys; those
// `reserved` lists (new ones other forms are still typing) left out.
QHash<QString, std::vector<GrnMatch>> goodsReceivedOf(abc::Context &db, const QString &account,
    const QString &orderNo, bool bySupplierPo, const kmtrade::ReservedSerials *reserved = nullptr);

std::unique_ptr<report::ReportProcedure> makePurchaseOrderReport(POReportKind kind, const POReportOptions &options);

// The prompts: `cancelled` is 0 after OK with a valid range, 1 otherwise; only OK writes `options`.
void GetPODate(ui::WindowContext &context, const QString &caption, POReportOptions &options, std::int16_t &cancelled);
void GetPORange2(ui::WindowContext &context, const QString &caption, POReportOptions &options, std::int16_t &cancelled);

// The dispatcher's procedures of codes 300, 301 and 302.
ReportCommand purchaseOrderReportCommand(POReportKind kind);
