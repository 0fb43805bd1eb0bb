#pragma once

// The contact and company exports: the chosen columns of a selection written to a delimited text
// file (ExportContactText) or to a workbook handed to the desktop (ExportToExcel,
// ExportCompanyProfileToExcel), and the reader of the column values they and the mail merge share.

#include "platform/office/workbook.h"
#include "reports/kmrpta.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace abc
{
class Context;
}

namespace kmcrm
{
struct ReportSettings;
}

namespace kmrpta
{

class SelectionTables;

// The chosen columns: titles and field numbers up to the first blank title, at most 100.
struct ExportColumns {
    QStringList titles;
    std::vector<std::int16_t> numbers;
};
ExportColumns exportColumns(const kmcrm::ReportSettings &settings);

// Reads a selection's rows in file order, each with the values of the chosen columns: standard
// fields (up to 1000) from the row, user fields and the notes (1000 to 1999) from the row's
// user-field rows, other numbers blank.
class SelectionValues
{
public:
    // What the exports take of a value. The notes (1550) come on one line for every export: a
    // line break would split a contact over lines of a text file and grow a workbook's row; a
    // reader that shows them as written (a list, a merge) keeps them.
    struct Widths {
        int standard = 40;
        int user = 40;
        bool notesOnOneLine = true;
    };
    SelectionValues(const SelectionTables &tables, bool companies, Widths widths);
    ~SelectionValues();
    SelectionValues(const SelectionValues &) = delete;
    SelectionValues &operator=(const SelectionValues &) = delete;

    // Opens the tables and builds the user-field key ("Unable to build index file" when it fails,
    // and the reading goes on without the user fields). Empty, or the message that names the work
    // table that cannot be opened and the driver's error.
    QString open();
    const ExportColumns &columns() const { return m_columns; }
    std::int64_t count() const { return m_count; }
    // The next row: false at the end.
    bool next();
    // The row's name (contact's or company's) and its values, one per column.
    QString name() const;
    QStringList values() const;
    // The row's OID.
    QString oid() const;
    // Whether the catalogue's type of a column is a number.
    bool isNumber(std::size_t column) const;
    // A value of values() as the workbook cell it is: a number field a number, a date or time
    // field the workbook's date value, anything else the text it is.
    office::CellValue cell(std::size_t column, const QString &value) const;
    // The catalogue's type of a column (a kmcrm::FilterFieldType; 0 when it has no such field).
    std::int16_t type(std::size_t column) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    ExportColumns m_columns;
    std::int64_t m_count = 0;
};

// Why a delimiter cannot separate quoted values that must be split again (blank, a quote or a
// line break); empty when it can.
QString delimiterProblem(const QString &custom);

// Writes the header and a line per row into `path` (UTF-8, each value quoted with its quotes
// doubled, each followed by `delimiter`, lines never cut); `progress` hears each row's name and
// the count written. Empty, or why the file could not be written.
QString writeDelimitedFile(SelectionValues &rows, const QString &path, QChar delimiter,
    const std::function<void(const QString &name, std::int64_t written)> &progress = {});

// Writes the workbook of a selection (titles in row 1, a row per contact or company after) into a
// streamed workbook handed to the desktop; `progress` as above. Numbers by the catalogue's type
// are numbers, every other value a text. The workbook's file, empty when none could be written.
QString writeSelectionWorkbook(SelectionValues &rows,
    const std::function<void(const QString &name, std::int64_t written)> &progress = {});

// The dispatcher's procedures: 102 ExportToExcel, 103 ExportContactText, 106
// ExportCompanyProfileToExcel.
ReportCommand exportCommand(std::int16_t code);

} // namespace kmrpta
