#pragma once

// The options every sales analysis asks in one prompt (GetSales), the criteria lines its pages
// print, and how a run hands them to its sales work file.

#include "platform/rt/date.h"
#include "reports/kmrpta/sales/saleswork.h"
#include "sys/lookups/companies.h"
#include "sys/lookups/products.h"

#include <QString>

#include <array>
#include <functional>
#include <cstdint>
#include <optional>
#include <vector>

namespace abc
{
class Context;
class FileManager;
} // namespace abc

namespace ui
{
class WindowContext;
}

struct CodeLookup;

// One run's copy of the answers of GetSales. "A" is all, "S" the range or codes after it. A run
// reads only its own copy, so a later prompt never changes a report that is running.
struct SalesOptions {
    rt::Date DATE1 = 0;
    rt::Date DATE2 = 0;
    QString ALL_1 = QStringLiteral("A"), SALESMAN1, SALESMAN2; // sales person
    QString ALL_2 = QStringLiteral("A"), ID_NO1, ID_NO2; // account
    QString ALL_3 = QStringLiteral("A"), AREA1, AREA2; // sales area
    QString ALL_4 = QStringLiteral("A"), PROD1, PROD2; // product
    // Invoice, debit note, credit note, cash sale: 1 counted.
    std::array<std::int16_t, 4> SALE_TYPE { 1, 1, 1, 1 };
    QString ALL_5 = QStringLiteral("A"), GRP, GRP2; // product group
    // Normal, service, text, other: 1 counted.
    std::array<std::int16_t, 4> PRODTYPE { 1, 1, 1, 1 };
    QString ALL_6 = QStringLiteral("A"); // income categories
    std::array<QString, 3> SALE_GL;
    QString ALL_7 = QStringLiteral("A"), COMTYPE1, COMTYPE2; // account type
    QString ALL_15 = QStringLiteral("A"); // zero amounts included
    QString ALL_8 = QStringLiteral("A"); // transacted price: "1", "3" or "A"
    QString ALL_10 = QStringLiteral("A"), GLDEPT1, GLDEPT2; // department of the lines
    QString ALL_14 = QStringLiteral("A"), VENDOR1; // one product vendor
    QString ALL_12 = QStringLiteral("S"); // "A": also write the spreadsheet
};

// The option record a sales analysis owns and hands to GetSales: the prompt reads and writes only
// the title, the two selection switches and their queues; the rest goes to the work file as the
// report set it.
struct RPTOPTIONGRP {
    std::uint8_t SELBATCHNO = 0;
    QString BATCHNO1, BATCHNO2;
    std::uint8_t SELACC_CODE = 0; // 1: only the accounts of ACCSELECTEDQ
    ACCSELECTEDQUEUE ACCSELECTEDQ;
    std::uint8_t SELPROD_CODE = 0; // 1: only the products of PRODSELECTEDQ
    ProductSelectedQueue PRODSELECTEDQ;
    std::uint8_t SELACODERANDOM = 0;
    std::vector<CTRLCODESELECTEDQUEUE> CTRLCODESELECTEDQ;
    QString HEADERGLGRP;
    std::uint8_t SELHEADERGLGRP = 0;
    GroupSelectedQueue GROUPSELECTEDQ;
    QString RPT_TITLE;
};

// The parts of the prompt an analysis offers (a cleared bit disables its part, which keeps its
// default); the dates, title, zero amounts, vendor and selections are always there.
namespace salesopt
{
inline constexpr std::int32_t kSalesPerson = 0x0001;
inline constexpr std::int32_t kAccount = 0x0002;
inline constexpr std::int32_t kProduct = 0x0008;
inline constexpr std::int32_t kProductGroup = 0x0010;
inline constexpr std::int32_t kAccountType = 0x0040;
inline constexpr std::int32_t kProductType = 0x0080;
inline constexpr std::int32_t kArea = 0x0100;
inline constexpr std::int32_t kTransactionType = 0x0200;
inline constexpr std::int32_t kIncomeCategory = 0x0400;
inline constexpr std::int32_t kTransactedPrice = 0x0800;
inline constexpr std::int32_t kDepartment = 0x2000;
inline constexpr std::int32_t kExport = 0x8000; // the "Export to Excel" box is shown
} // namespace salesopt

// The sales prompt (procedure "GetSales"), titled `caption`, opening on its defaults: the current
// period, everything at All, every type ticked, no export. The chosen options on OK, with the
// record's title and selections filled; nothing on Cancel or the close box, the record untouched.
// `kind` is the caller's letter and changes nothing.
std::optional<SalesOptions> GetSales(ui::WindowContext &context, const QString &kind, const QString &caption,
    std::int32_t options, RPTOPTIONGRP &record);

// The vendor the prompt opens with: the last one chosen in this process (the prompt keeps it, as
// it keeps no other option).
QString salesVendorDefault();
void setSalesVendorDefault(const QString &vendor);

// The title and the ten criteria lines of a sales analysis's page header, each cut to its width:
// date, account, sales person, area, product, transaction types, product group, income categories,
// account type and product types.
struct SalesCriteriaLines {
    QString RPT_TITLE;
    std::array<QString, 10> HDR;
};
SalesCriteriaLines salesCriteriaLines(const SalesOptions &options, const QString &title, const QString &datePicture);

// Hands one run's options and record to its work file, with the key `tp` to build.
void applySalesOptions(CSALESWORKFILE &work, const SalesOptions &options, const RPTOPTIONGRP &record, std::uint8_t tp);

// A prompt's code entry over a table: whether a typed code is on file by `key` (within `type` when
// the table holds several kinds of codes), and its selection window `list`, whose pick gives the
// chosen record's `field`.
CodeLookup tableCodeLookup(ui::WindowContext &context, abc::FileManager &(*access)(abc::Context &), const char *key,
    const char *field, std::function<void(ui::WindowContext &)> list, const QString &type = {});
