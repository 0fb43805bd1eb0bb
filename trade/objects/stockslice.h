#pragma once

// The stock rows of a slice of products, read by one statement a table for a few hundred products
// at a time: what a stock report's figures per product are made of, instead of statements per
// product. The figures made from them are those of the per-product calculations (stockcalc.h,
// CPRODUCTSTOCK::CALCSTOCK), to the last place.

#include "platform/rt/decimal.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace abc
{
class Context;
}

namespace stockslice
{

// A balance row of type 0, as stored (decimals scaled by their places).
struct BalanceRow {
    QString location;
    QString module;
    std::int64_t date = 0;
    std::int64_t in = 0;
    std::int64_t out = 0;
    std::int64_t cost = 0;
};

// A stock line with what its document (same number) says: none when `documented` is false.
struct LineRow {
    QString location;
    QString posted;
    QString letter; // SYSTEM1
    std::int64_t tranNo = 0;
    std::int64_t ownDate = 0; // SYSTEM6
    std::int64_t qnty = 0;
    std::int64_t extended = 0;
    bool documented = false;
    QString documentCode; // its document's SRC_MODULE
    std::int64_t documentDate = 0;
};

// One product's rows: its balance rows of type 0 in the order of the balance's product key, its
// lines in the order of the lines' product key.
struct ProductRows {
    std::vector<BalanceRow> balances;
    std::vector<LineRow> lines;
};

// The places of the decimals the rows hold.
struct Places {
    int qntyIn = 4;
    int qntyOut = 4;
    int cost = 4;
    int qnty = 4;
    int extended = 4;
};

class Slice
{
public:
    // Reads the rows of these products (their codes as on the product file) from the context's stock
    // tables, replacing what it held. False when a table that is open cannot be read so: the caller
    // then works product by product. `neighbours`: the products follow each other in the product
    // key (a run of its walk), so the range of the key from the first to the last is read at once.
    bool read(abc::Context &context, const std::vector<QString> &products, bool neighbours = false);
    // The rows of a product read by the last read(); null when it was not among them.
    const ProductRows *find(const QString &product) const;
    const Places &places() const { return m_places; }
    // Whether the lines' documents were read beside them from the same database (else each line
    // found its document by its number).
    bool joined() const { return m_joined; }
    // Whether the lines and their documents could be opened.
    bool linesOpen() const { return m_linesOpen; }
    bool documentsOpen() const { return m_documentsOpen; }

private:
    std::unordered_map<QString, ProductRows> m_rows;
    std::vector<QString> m_asked;
    Places m_places;
    bool m_joined = true;
    bool m_linesOpen = false;
    bool m_documentsOpen = false;
};

// CALCSTOCKBF of the product from its rows: the stock on hand up to `date` over the locations from
// `low` to `high`.
rt::Decimal stockOnHand(const Slice &slice, const ProductRows &rows, const QString &high, std::int32_t date,
    const QString &low);
// The same at two dates, by one pass over the rows.
std::pair<rt::Decimal, rt::Decimal> stockOnHandAt(const Slice &slice, const ProductRows &rows, const QString &high,
    std::int32_t date, std::int32_t later, const QString &low);

// The stock on hand of a product at a date and at a later one.
struct OnHand {
    rt::Decimal at;
    rt::Decimal later;
};

// CALCSTOCKBF at two dates of every product of a run of the product key, by one grouped sum of the
// balance rows over the run, one of the posted lines and one of the others joined to their
// documents: a few figures for each product instead of its rows.
class Sums
{
public:
    // The products whose codes lie from `first` to `last` as the product key compares them, over
    // the locations from `low` to `high`, replacing what it held. False when they cannot be read so
    // (the lines kept apart from their documents, or a read that fails): the caller then reads
    // their rows (Slice).
    bool read(abc::Context &context, const QString &first, const QString &last, const QString &high, std::int32_t date,
        std::int32_t later, const QString &low);
    // Whether the product lies in the run of the last read().
    bool covers(const QString &product) const;
    // Its figures; zero for a product of the run without rows.
    OnHand find(const QString &product) const;

private:
    std::unordered_map<QString, OnHand> m_sums;
    QString m_first, m_last;
    bool m_read = false;
};

// Sums::read of every location up to `date` and ever after, inside one unit that holds the data
// folder from its start, which brings the running quantities of the products `products` (the run's,
// from `first` to `last`) that `repairs` accepts back to what their lines moved, as readRepairing
// does; `repaired` as there.
bool readSumsRepairing(abc::Context &context, Sums &sums, const QString &first, const QString &last, std::int32_t date,
    const std::vector<QString> &products,
    const std::function<bool(const QString &code, const QString &type, const QString &status)> &repairs,
    bool &repaired);

// Slice::read inside one unit that holds the data folder from its start, which then brings the
// running quantity (PRO:SYSTEM7) of each product of the slice that `repairs` accepts (its code, type
// and status) back to what its stock lines moved, whatever their dates and locations, where it
// differs: as repairRunningStockQuantity does it for one product, for the whole slice by one set
// statement. A product another session holds keeps its figure. False when the rows cannot be read
// so; `repaired` tells whether the figures were written (else nothing was).
bool readRepairing(abc::Context &context, Slice &slice, const std::vector<QString> &products,
    const std::function<bool(const QString &code, const QString &type, const QString &status)> &repairs,
    bool &repaired, bool neighbours = false);

} // namespace stockslice
