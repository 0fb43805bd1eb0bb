#pragma once

#include "platform/rt/decimal.h"

#include <QString>
#include <QStringList>

#include <array>
#include <vector>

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

// Where each product field comes from in a line of a product file, and what new products get.
struct ProductImportSettings {
    static constexpr int kPositions = 20; // the window shows the first 11
    static constexpr int kShown = 11;
    QString fileName;
    QString glCode; // income category of new products
    QString defLoc; // default stock location of new products
    QString separator = QStringLiteral(",");
    std::array<int, kPositions> positions {}; // column of field n at n-1; 0: not imported
};

// The settings stored under "IM1"/"IM5", with the defaults for what is not stored: the file
// "product.csv" in the user's documents folder and the separator ",".
ProductImportSettings readProductImportSettings(abc::Context &db);
// 0 or the file error.
int storeProductImportSettings(abc::Context &db, const ProductImportSettings &settings);

// The line reader takes at most 50 columns: the index of the first position above that, or -1.
int firstPositionBeyondLine(const std::array<int, ProductImportSettings::kPositions> &positions);

// One line as "Test" shows it.
struct ProductTestRow {
    QString PROD_CODE;
    QString DESC1;
    QString DESC2;
    QString UNIT;
    std::array<rt::Decimal, 5> PRICE {};
    QString PRODGRP;
    QString VENDORCODE;
};

// The first `lines` lines of the file read as new products, in memory only.
std::vector<ProductTestRow> testProductLines(
    const QByteArray &bytes, const ProductImportSettings &settings, int lines = 7);

struct ProductImportOptions {
    ProductImportSettings settings;
    bool updateExisting = true; // "Update record if its exists"
    QString logPath;
};

struct [[nodiscard]] ProductImportResult {
    qint64 total = 0; // products added or updated
    qint64 refused = 0; // lines refused
    qint64 records = 0; // lines read
    bool cancelled = false;
    QString failure; // a run that could not start or write, else blank
};

// Imports the file on the context's own buffers and connection, each product added or updated in
// a unit of its own; `progress` (may be null) shows the line and is asked for Cancel between lines.
ProductImportResult importProducts(abc::Context &db, const ProductImportOptions &options, ui::Progress *progress);

// The log of the product import: the installation's system folder and "product.log".
QString productImportLogPath();

// Reads an import file; false when it cannot be opened.
bool readImportFile(const QString &path, QByteArray &bytes);

} // namespace kmsys
