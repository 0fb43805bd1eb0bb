#pragma once

#include <QString>

#include <array>

namespace abc
{
class Context;
}

namespace ui
{
class Progress;
}

namespace kmsys
{

// Where each header and item field of a sales-order file comes from.
struct OrderImportSettings {
    static constexpr int kPositions = 20;
    static constexpr int kItemsShown = 10;
    QString fileName;
    QString separator = QStringLiteral(",");
    // Column of header field n at n-1 (the "H" marker is column 1); 0: not imported.
    std::array<int, kPositions> header {};
    // Column of item field n at n-1.
    std::array<int, kPositions> items {};
};

// The settings stored under "IM1"/"IM6", with the defaults for what is not stored: the file
// "SalesOrder.csv" in the user's documents folder and the separator ",".
OrderImportSettings readOrderImportSettings(abc::Context &db);
// 0 or the file error.
int storeOrderImportSettings(abc::Context &db, const OrderImportSettings &settings);

// A header line starts with the quoted marker "H"; every other line is an item of the header above.
bool isOrderHeaderLine(const QString &line);

struct OrderImportOptions {
    OrderImportSettings settings;
    // The number of the next account code made up for a new customer without one.
    qint64 accountNo = 0;
    QString logPath;
};

struct [[nodiscard]] OrderImportResult {
    qint64 total = 0; // orders imported
    qint64 orders = 0; // header lines read
    qint64 refused = 0; // orders refused and lines before the first header
    qint64 accountNo = 0; // where the made-up account codes go on
    bool cancelled = false;
    QString failure; // a run that could not start or write, else blank
};

// Reads the whole file, then imports its orders one by one on the context's own buffers and
// connection: each order with its new customer, state and city, shipping address and items is one
// unit, kept whole or not at all. `progress` (may be null) shows the line and is asked for Cancel
// between orders.
OrderImportResult importSalesOrders(abc::Context &db, const OrderImportOptions &options, ui::Progress *progress);

// The log of the sales-order import: the installation's system folder and "salesorder.log".
QString salesOrderImportLogPath();

} // namespace kmsys
