#pragma once

// What the lists of ledger transactions show beside each header, read for a screen of rows at once.

#include "platform/abc/rowsource.h"
#include "platform/rt/decimal.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace abc
{
class Context;
}

namespace kmtrade
{

// What a list of transactions shows beside a header: its total line (item 1), and its account's
// name when asked for.
struct ListedTotal {
    bool found = false; // the transaction has a total line
    rt::Decimal amount;
    rt::Decimal foreignAmount;
    QString side; // DRCR
    QString description;
    QString department;
    QString accountName;
};

// The total lines of the transactions `tranNos` (with their accounts' names when `accounts`), read for
// all of them by one statement; a transaction no longer on file is left out. False when the tables
// cannot be read together (kept in two database folders): the caller reads each row's then.
bool readListedTotals(abc::Context &db, const std::vector<std::int64_t> &tranNos, bool accounts,
    std::unordered_map<std::int64_t, ListedTotal> &out);

// readListedTotals for the rows of one read of a list of transactions (by their TRAN_NO), kept in
// `out` until what it answers is released, as ui::BrowseClass::ReadingRows wants; `out` stays empty
// when they cannot be read so, and each row then reads its own.
std::shared_ptr<void> readListedRows(abc::Context &db, const ui::RowSource &source,
    const std::vector<ui::SourceRow> &rows, bool accounts, std::unordered_map<std::int64_t, ListedTotal> &out);

} // namespace kmtrade
