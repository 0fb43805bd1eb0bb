#pragma once

// The sales order list and the sales order items delivered.

#include "platform/report/run.h"
#include "platform/rt/date.h"
#include "platform/rt/decimal.h"
#include "reports/kmrpta.h"
#include "reports/kmrptb/orders/salesorderprompt.h"

#include <QHash>
#include <QString>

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

// What the sales order list runs with, taken once from its prompt.
struct SOListOptions {
    QString type = QStringLiteral("A"); // "A" all, "F" fully delivered, "U" not delivered
    rt::Date date1 = 0;
    rt::Date date2 = 0;
    QString account1;
    QString account2;
    std::uint8_t priceOption = 0; // 0 converted to the home currency, 1 as entered, 2 foreign orders only
    SALESORDERCRITERIA criteria; // ORDERTYPE, ORDERSTATUS, EXCLUDEFULLYDELIVEREDITEM
};

// The delivery state in words: "All", "Full Delivery", "Undeliver" or "Unknown".
QString soDeliveryText(const QString &type);
// The chosen order types and statuses in words, ", " between them.
QString soOrderTypeText(const SALESORDERCRITERIA &criteria);
QString soOrderStatusText(const SALESORDERCRITERIA &criteria);

// What the items delivered report runs with.
struct SODeliveredOptions {
    rt::Date date1 = 0; // order dates
    rt::Date date2 = 0;
    rt::Date date3 = 0; // delivery-order dates
    rt::Date date4 = 0;
    bool selectedAccounts = false;
    QString account1;
    QString account2;
    bool excludeZero = false;
    bool printShipTo = false;
    bool printDoDesc = false;
};

struct DeliveryMatch {
    QString doNo;
    rt::Date date = 0;
    rt::Decimal qnty;
    QString desc;
};

// The "SEO" delivery orders of one sales order of an account dated in the range, their lines by
// product (clipped code), read once through the documents' order-number key; those `reserved`
// lists (new ones other forms are still typing) left out.
QHash<QString, std::vector<DeliveryMatch>> deliveriesOf(abc::Context &db, const QString &account,
    const QString &salesNo, rt::Date from, rt::Date to, bool withDesc, const kmtrade::ReservedSerials *reserved = nullptr);

// The order's ship-to text from its delivery address `number` of the account (blank for 0): the
// address lines that are not blank, CR LF between them, ending with the country name.
QString shipToAddress(abc::Context &db, const QString &account, std::int32_t number);

std::unique_ptr<report::ReportProcedure> makeSalesOrderListReport(const SOListOptions &options);
std::unique_ptr<report::ReportProcedure> makeSalesOrderDeliveredReport(const SODeliveredOptions &options);

// The prompts: `cancelled` 0 after OK with valid ranges, 1 otherwise; only OK writes the options.
void GetOrderDate(ui::WindowContext &context, const QString &caption, SOListOptions &options, std::int16_t &cancelled);
void GetSORange(ui::WindowContext &context, const QString &title, SODeliveredOptions &options, std::int16_t &cancelled);

// The dispatcher's procedures of codes 400 and 401.
ReportCommand salesOrderListCommand();
ReportCommand salesOrderDeliveredCommand();
