#pragma once

#include "platform/office/cellref.h"

#include <QList>
#include <QString>

#include <map>
#include <optional>
#include <utility>
#include <vector>

// A workbook built in memory and written as an .xlsx file (xlsxfile.h). Cells hold texts or
// numbers, never formulas: a text that looks like a formula stays a text, so a workbook made
// from the system's data cannot run anything when it is opened.
namespace office
{

// A cell text holds at most this many characters (the file format's limit).
inline constexpr int kMaxCellText = 32767;
inline constexpr double kDefaultFontSize = 11.0;
inline constexpr double kDefaultColumnWidth = 8.43;
inline constexpr double kMaxColumnWidth = 255.0;
// The padding an autofitted column gets beyond its widest text, in characters.
inline constexpr double kColumnPadding = 1.0;

// A cell's value. A number may carry the number format it is shown with (a date's, a time's, an
// amount's places) and the text it was entered as; a date or a time is a number of days, as the
// file format keeps them, so that a spreadsheet sorts and computes with it.
struct CellValue {
    enum class Kind { Empty, Text, Number };
    Kind kind = Kind::Empty;
    QString text; // a text cell's text; a formatted number's text as entered
    double number = 0; // a number cell's value
    QString format; // a number cell's own number format; empty: general

    static CellValue ofText(const QString &text) { return { Kind::Text, text, 0, {} }; }
    static CellValue ofNumber(double value) { return { Kind::Number, QString(), value, {} }; }
    static CellValue ofNumber(double value, const QString &format, const QString &entered)
    {
        return { Kind::Number, entered, value, format };
    }
    // A number when the text is a plain decimal number (see plainDecimalNumber), else a text. A
    // number entered with decimal places keeps showing that many ("1234.50": "#,##0.00").
    static CellValue fromEntry(const QString &text);

    bool isEmpty() const { return kind == Kind::Empty; }
    // The value as a spreadsheet shows it in its general format ("12.5", "Smith").
    QString shown() const;
    bool operator==(const CellValue &) const = default;
};

// The number format that shows `places` decimal places with thousands separators ("#,##0.00").
QString amountFormat(int places);

// The value of a plain decimal number text: an optional sign, digits, and an optional point
// with more digits ("12", "-3.50", "+.5", "7."). Blanks around it are allowed. A text with a
// leading zero before another digit ("007") or with more than 15 significant digits is a code,
// not a number, and gives nothing: writing it as a number would lose digits.
std::optional<double> plainDecimalNumber(const QString &text);

// The file format's day number of a calendar day (1900-03-01 is 61, as spreadsheet programs count),
// and the number format that shows a day as `shown` shows 2033-01-02 ("02/01/2033": "dd/mm/yyyy").
// Nothing for a day before 1900-03-01 or a sample without its day, month and year.
std::optional<double> serialOfDay(int year, int month, int day);
std::optional<QString> dateFormatLike(const QString &shown);
// The number format that shows a time of day as `shown` shows 13:04:05 ("1:04PM": "h:mmAM/PM").
std::optional<QString> timeFormatLike(const QString &shown);

enum class HorizontalAlignment { General, Left, Center, Right, Fill, Justify, CenterAcrossSelection, Distributed };

struct CellStyle {
    QString fontName; // empty: the workbook's default font
    double fontSize = 0; // 0: the default size
    std::optional<quint32> fontColor; // 0xRRGGBB; none: automatic
    bool bold = false;
    bool italic = false;
    HorizontalAlignment alignment = HorizontalAlignment::General;
    QString numberFormat; // empty: general

    double effectiveFontSize() const { return fontSize > 0 ? fontSize : kDefaultFontSize; }
    bool isDefault() const { return *this == CellStyle(); }
    bool operator==(const CellStyle &) const = default;
};

// A change of some style properties, applied to a range; unset members leave a cell as it was.
struct StyleChange {
    std::optional<QString> fontName;
    std::optional<double> fontSize;
    std::optional<std::optional<quint32>> fontColor;
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<HorizontalAlignment> alignment;
    std::optional<QString> numberFormat;

    void applyTo(CellStyle &style) const;
};

// The width a column needs to show `text` in `style`, in the file format's character units
// (the width of a digit of the default font). Counted from the characters, since no font is
// measured: a wide East Asian character counts two, the size scales, bold adds a little, and
// the longest line of a text of several lines counts.
double fittedColumnWidth(const QString &text, const CellStyle &style);

// A printed page header or footer: plain text placed left, centred or right (General: centred).
struct HeaderFooter {
    QString text;
    HorizontalAlignment alignment = HorizontalAlignment::General;
};

struct PageSetup {
    int paperSize = 0; // the spreadsheet's paper code; 0: the printer's default
    bool landscape = false;
    // Margins in inches; none: the default.
    std::optional<double> top, bottom, left, right;
};

class Worksheet
{
public:
    explicit Worksheet(QString name)
        : m_name(std::move(name))
    {
    }

    const QString &name() const { return m_name; }

    // An empty value clears the cell's value (its style stays). A text is cut to kMaxCellText;
    // returns false when it was.
    bool setCell(int row, int column, const CellValue &value);
    CellValue cell(int row, int column) const;
    // Cells with a value, by row and then column.
    const std::map<std::pair<int, int>, CellValue> &cells() const { return m_cells; }

    void applyStyle(const CellRange &range, const StyleChange &change);
    // The style of a cell: the changes of every range that holds it, in the order given.
    CellStyle styleAt(int row, int column) const;
    // The style of a column as a whole (from changes over whole columns only).
    CellStyle columnStyle(int column) const;
    const QList<std::pair<CellRange, StyleChange>> &styleChanges() const { return m_styles; }

    // Sets each column's width from the values it holds now; a column without values keeps its
    // width. Later values do not change the widths again, as in a spreadsheet program.
    void autofitColumns(int firstColumn, int lastColumn);
    void setColumnWidth(int column, double width);
    std::optional<double> columnWidth(int column) const;
    const std::map<int, double> &columnWidths() const { return m_widths; }

    void setAutofilter(const CellRange &range) { m_autofilter = range; }
    const std::optional<CellRange> &autofilter() const { return m_autofilter; }

    HeaderFooter header;
    HeaderFooter footer;
    PageSetup page;

private:
    friend class Workbook;
    QString m_name;
    std::map<std::pair<int, int>, CellValue> m_cells;
    QList<std::pair<CellRange, StyleChange>> m_styles;
    std::map<int, double> m_widths;
    std::optional<CellRange> m_autofilter;
};

class Workbook
{
public:
    // A new workbook has one sheet, "Sheet1".
    Workbook();

    int sheetCount() const { return int(m_sheets.size()); }
    Worksheet &sheet(int index) { return m_sheets.at(std::size_t(index)); }
    const Worksheet &sheet(int index) const { return m_sheets.at(std::size_t(index)); }

    // Inserts a sheet before `index` (at the end for an index out of range) under the next free
    // name "SheetN"; returns its index.
    int insertSheet(int index);
    // Why a name cannot be the name of sheet `index`; empty when it can. Names are 1 to 31
    // characters, without []:*?/\ , not starting or ending with an apostrophe, and not the name
    // of another sheet (letter case aside).
    QString sheetNameProblem(const QString &name, int index) const;
    // Renames the sheet; false (and nothing changes) for a name sheetNameProblem refuses.
    bool renameSheet(int index, const QString &name);

private:
    std::vector<Worksheet> m_sheets;
    int m_nextSheetNumber = 1;
};

} // namespace office
