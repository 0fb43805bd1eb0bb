#pragma once

#include "platform/report/error.h"
#include "platform/rt/date.h"
#include "platform/rt/decimal.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

namespace abc
{
class Context;
}
namespace report
{
class RunContext;
}

// What the ageing prompt chose and the builder wrote back (the column titles).
struct AgeingOptions {
    // Account status filter: 'N' or blank, 'Y', 'B', 'R', 'C'.
    std::uint8_t active = 0;
    std::uint8_t inactive = 0;
    std::uint8_t blacklisted = 0;
    std::uint8_t rejected = 0;
    std::uint8_t closed = 0;
    // Document codes ARB, ACS, ADN, ACN.
    std::uint8_t invoices = 0;
    std::uint8_t cashSales = 0;
    std::uint8_t debitNotes = 0;
    std::uint8_t creditNotes = 0;
    std::uint8_t columns = 0;
    std::uint8_t defaultColumns = 0;
    std::array<QString, 12> titles;
    std::array<QString, 12> titles2;
    // 1 or 3: by due date (date plus terms); anything else by document date.
    std::int16_t method = 0;
    // 0: all; N: only documents at least N days past due at the as-at date.
    std::int16_t overdueDays = 0;
    std::uint8_t sendToExcel = 0;
    std::uint8_t showExcel = 0;
};

// The account and date selection of a debtor report.
struct DebtorRange {
    QString account1;
    QString account2;
    rt::Date date1 = 0; // first transaction date
    rt::Date date2 = 0; // last transaction date
    rt::Date date3 = 0; // balance as at
};

// The ageing builder supports this many columns at most: the work table carries seven amounts.
constexpr int kAgeingColumns = 7;

// "YYYY/MM" of a date.
QString ageingMonthKey(rt::Date date);
// The month keys of `columns` columns: the month of `last` first, then back month by month.
QStringList ageingMonthKeys(rt::Date last, int columns);
// The column (0-based) an amount due on `due` goes to: current for the first column's month or
// later, the oldest column for anything older than it, else the column of its month.
int ageingColumn(const QStringList &keys, rt::Date due);
// Sets the titles by the column count and blanks the second heading line under the oldest ones.
void setAgeingTitles(AgeingOptions &options);

// Empties WFILE04 and fills it with a row per outstanding receivables document (COMTYPE "9"), per
// receipt line not applied inside the report (COMTYPE "2") and per uncleared post-dated cheque
// ("3") of the accounts in the range, in one transaction. Shows its progress on the run and stops
// when the run is cancelled. Mode "1" (account range) is the only mode.
report::Error BuildDebtorAgeing(abc::Context &db, report::RunContext &run, const QString &mode,
    AgeingOptions &options, const DebtorRange &range);
