#pragma once

#include "platform/rt/date.h"
#include "platform/rt/decimal.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace abc
{
class Context;
}

namespace ui
{
class WindowContext;
}

// The lines of an account's documents in which a product was sold, ordered or delivered, for a
// line form to take over a former price; and the total of a purchase order.

// One line of the price history.
struct PriceHistoryLine {
    rt::Decimal disc; // price before discount, 4 places
    rt::Decimal discRate; // 2 places
    rt::Decimal price; // after discount, 4 places
    rt::Decimal qty; // 4 places
    rt::Date date = rt::kNoDate;
    QString unit; // 5
    QString currency; // 3
    QString remark; // 10
    QString docNo; // 10
    QString description; // 40
    QString source; // 3
};

// Shows the product's history with the account for `source` (1 stock documents, 2 receivables
// documents, 3 purchase orders, 4 quotations; any other an empty list). 0 when the user picked a
// line: `price` and `discountRate` take its price before discount and its rate; 1 otherwise, with
// the arguments untouched. `third` and `fourth` are never written.
std::int16_t SF_PRICEHISTORY(ui::WindowContext &context, const QString &productCode, const QString &accountCode,
    std::int16_t source, double &price, double &discountRate, double &third, double &fourth);

// The total of a purchase order's lines: plain (mode not 0) or each line times `rate` (mode 0;
// a rate of 0 counts as 1), rounded to 2 places after every line. With openFile 1 A_PUITEM is
// opened first; otherwise the caller has it open in `db`.
double SF_CALCPOAMT(abc::Context &db, std::int16_t openFile, std::int32_t tranNo, std::int16_t mode, double rate);
// The same total as a decimal, for what prints the amount and its words.
rt::Decimal SF_CALCPOAMT_DEC(
    abc::Context &db, std::int16_t openFile, std::int32_t tranNo, std::int16_t mode, const rt::Decimal &rate);

namespace kmsys
{

// Reads the history for `source` from the account's documents, the highest document number first,
// up to `limit` lines (at least one), and orders them newest date first. `progress` is told each
// document number read; it returns false to stop reading. Opens the source's A_ tables.
std::vector<PriceHistoryLine> readPriceHistory(abc::Context &db, const QString &productCode, const QString &accountCode,
    int source, int limit, const std::function<bool(const QString &docNo)> &progress = {});

} // namespace kmsys
