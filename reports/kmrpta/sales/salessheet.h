#pragma once

// The spreadsheet a sales analysis writes beside its pages when "Export to Excel" is ticked: the
// company name in A1, the title and period in A2, headings in row 4 and one row a line from row 5,
// numbers as their plain decimal text. Sheets are streamed in row order, so a long one never
// wraps its row numbers or sits in memory.

#include "platform/office/workbook.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class CSALESWORKFILE;
class CVQXEXCEL;

namespace abc
{
class Context;
}

namespace report
{
class Progress;
}

using SheetCells = std::vector<std::pair<short, QString>>;

// One data row of a sheet: what the progress line names, and its cells.
struct SalesSheetRow {
    QString key;
    SheetCells cells;
    // Cells whose value a text would not carry: dates, amounts shown with their places.
    std::vector<std::pair<short, office::CellValue>> typed;
};

// The shape of one sheet.
struct SalesSheet {
    QString comname; // A1
    QString title; // A2
    SheetCells headings; // row 4
    QString columns; // the columns fitted at the end ("A:F")
    bool selectA1 = false; // the shared export leaves A1 selected
};

// Writes a new workbook: the sheet's head, then `next` rows from row 5 until it answers false;
// the progress line shows "Export " and each row's key and its Cancel discards the workbook
// (false). Done, the workbook is handed to the user as the spreadsheet is minimised.
bool writeSalesSheet(CVQXEXCEL &xl, report::Progress &progress, const SalesSheet &sheet,
    const std::function<bool(SalesSheetRow &)> &next);

// The shared export of the sales analyses over the work file's summary rows (kinds 1 customer,
// 2 product, 4 sales value) or its line list (5 customer detail), names looked up in `db`.
bool ExportSalesSheet(std::int16_t kind, CSALESWORKFILE &builder, abc::Context &db, CVQXEXCEL &xl,
    report::Progress &progress, const QString &comname);

// The sales-person summary's own sheet: summarises the work table by sales person.
bool exportSalesPersonSheet(CSALESWORKFILE &builder, abc::Context &db, CVQXEXCEL &xl, report::Progress &progress,
    const QString &comname, const QString &datePicture);
// The account-type summary's own sheet: summarises the work table by account type and account.
bool exportAccountTypeSheet(CSALESWORKFILE &builder, abc::Context &db, CVQXEXCEL &xl, report::Progress &progress,
    const QString &comname, const QString &datePicture);

// Master names by code for the sales analyses: blank when the code is not on file.
QString salesCompanyName(abc::Context &db, const QString &code, bool *found = nullptr);
QString salesProductDesc(abc::Context &db, const QString &code, bool *found = nullptr);
QString salesPersonName(abc::Context &db, const QString &id);

// The names of many accounts read together by one statement instead of a read each: name() gives
// what salesCompanyName() would.
class SalesCompanyNames
{
public:
    SalesCompanyNames(abc::Context &db, const std::vector<QString> &codes);
    QString name(const QString &code, bool *found = nullptr) const;

private:
    abc::Context &m_db;
    QHash<QByteArray, QString> m_names;
    bool m_read = false;
};
