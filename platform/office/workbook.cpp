/*
 * Holds a spreadsheet in memory: typed entries become cell values, style changes are layered over
 * ranges, column widths are fitted to their text, and sheets are kept under valid, distinct names.
 * An entry passes through CellValue::fromEntry, which tells numbers from text, then
 * Worksheet::setCell stores it, and shown() gives the text that autofitting measures. Styles are
 * kept as an ordered list of changes and worked out on demand, so the order of applyStyle calls
 * decides the result. Two helpers turn a sample date or time, as displayed, into a number format.
 */
#include "platform/office/workbook.h"

#include <QDate>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <functional>

namespace office
{

namespace
{

// A double keeps any 15 significant decimal digits intact. Both the parsing of entries and the
// display of numbers rely on this limit.
constexpr int kMaxSignificantDigits = 15;
constexpr int kMaxSheetName = 31;

// ASCII digits only; QChar::isDigit would also accept the digits of other scripts.
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Characters that take two columns: the East Asian wide and full-width ranges.
bool isWide(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3)
        || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60)
        || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) || (c >= 0x20000 && c <= 0x3FFFD);
}

} // namespace

// Accepts an optional sign, digits and at most one point. Exponents, grouping commas and currency
// signs leave characters unread, so i stops short of n and the entry is no number.
std::optional<double> plainDecimalNumber(const QString &text)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    const qsizetype n = t.size();
    if (i < n && (t.at(i) == u'+' || t.at(i) == u'-'))
        ++i;
    const qsizetype intStart = i;
    while (i < n && isDigit(t.at(i)))
        ++i;
    const qsizetype intDigits = i - intStart;
    qsizetype fracDigits = 0;
    if (i < n && t.at(i) == u'.') {
        ++i;
        const qsizetype fracStart = i;
        while (i < n && isDigit(t.at(i)))
            ++i;
        fracDigits = i - fracStart;
    }
    if (i != n || intDigits + fracDigits == 0)
        return std::nullopt;
    // Codes such as "007" stay text, since a number would lose their zeros; "0.5" has a single
    // integer digit and passes.
    if (intDigits > 1 && t.at(intStart) == u'0')
        return std::nullopt;
    // Significant digits: all of them once leading zeros are gone.
    QString digits = t.mid(intStart);
    digits.remove(u'.');
    qsizetype lead = 0;
    while (lead < digits.size() && digits.at(lead) == u'0')
        ++lead;
    // Trailing zeros don't count either: "0.00120" becomes "000120", then "12", two significant
    // digits. An entry with more than 15 is refused rather than rounded, which keeps long account
    // numbers exact as text.
    qsizetype trail = digits.size();
    while (trail > lead && digits.at(trail - 1) == u'0')
        --trail;
    if (trail - lead > kMaxSignificantDigits)
        return std::nullopt;
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Two places give "#,##0.00"; zero or fewer give "#,##0" without a point.
QString amountFormat(int places)
{
    return places > 0 ? QStringLiteral("#,##0.") + QString(places, u'0') : QStringLiteral("#,##0");
}

// "1234.50" becomes the number 1234.5 with the format "#,##0.00" and its typed text, as the number
// alone would lose the final zero. Whole numbers get no format. Anything else stays text with its
// surrounding spaces, which are trimmed only for numbers.
CellValue CellValue::fromEntry(const QString &text)
{
    if (text.isEmpty())
        return {};
    if (const auto v = plainDecimalNumber(text)) {
        const QString t = text.trimmed();
        const qsizetype point = t.indexOf(u'.');
        const qsizetype places = point < 0 ? 0 : t.size() - point - 1;
        if (places == 0)
            return ofNumber(*v);
        return ofNumber(*v, amountFormat(int(places)), t);
    }
    return ofText(text);
}

std::optional<double> serialOfDay(int year, int month, int day)
{
    const QDate d(year, month, day);
    // Spreadsheet programs count a 29 February 1900 that never was: from March 1900 on, day n is
    // n days after 30 December 1899.
    if (!d.isValid() || d < QDate(1900, 3, 1))
        return std::nullopt;
    // 1 March 1900 gives 61: 31 days of January, 29 counted for February, and one more.
    return double(QDate(1899, 12, 30).daysTo(d));
}

namespace
{

// The sample's runs of digits and of letters, each replaced by what `code` makes of it; nothing
// when a run is not understood or a field the format needs is missing.
std::optional<QString> formatLike(const QString &shown,
    const std::function<std::optional<QString>(const QString &run, bool digits)> &code, const QStringList &needed)
{
    QString out;
    for (qsizetype i = 0; i < shown.size();) {
        const QChar c = shown.at(i);
        const bool digits = isDigit(c);
        if (!digits && !c.isLetter()) {
            // Separators are literal: quoted unless plainly punctuation.
            out += (c == u'/' || c == u':' || c == u'-' || c == u'.' || c == u',' || c == u' ')
                ? QString(c)
                : QStringLiteral("\\") + c;
            ++i;
            continue;
        }
        // The whole run is taken at once, so "2033" reaches the callback as a year and not as
        // separate digits.
        qsizetype j = i;
        while (j < shown.size() && (digits ? isDigit(shown.at(j)) : shown.at(j).isLetter()))
            ++j;
        const auto piece = code(shown.mid(i, j - i), digits);
        if (!piece)
            return std::nullopt;
        out += *piece;
        i = j;
    }
    // A sample lacking a needed field would give a format that hides part of the value. Literals
    // can't satisfy this check, because letters never get into the output unless the callback puts
    // them there.
    for (const QString &n : needed)
        if (!out.contains(n, Qt::CaseInsensitive))
            return std::nullopt;
    return out;
}

} // namespace

// The sample must show 2 January 2033: day, month and year all differ, so each run of digits names
// its own field. "02/01/2033" gives "dd/mm/yyyy", and "2 January 2033" gives "d mmmm yyyy".
std::optional<QString> dateFormatLike(const QString &shown)
{
    return formatLike(
        shown.trimmed(),
        [](const QString &run, bool digits) -> std::optional<QString> {
            // The sample is a Sunday in January: a name is the month's or the day's, in full or cut.
            if (!digits && run.startsWith(u"jan", Qt::CaseInsensitive))
                return run.size() <= 3 ? QStringLiteral("mmm") : QStringLiteral("mmmm");
            if (!digits && run.startsWith(u"sun", Qt::CaseInsensitive))
                return run.size() <= 3 ? QStringLiteral("ddd") : QStringLiteral("dddd");
            if (!digits)
                return std::nullopt;
            if (run == u"2033")
                return QStringLiteral("yyyy");
            if (run == u"33")
                return QStringLiteral("yy");
            // The run's length carries the zero padding over: "02" gives "dd" and "2" gives "d".
            if (run == u"02" || run == u"2")
                return QString(run.size(), u'd');
            if (run == u"01" || run == u"1")
                return QString(run.size(), u'm');
            return std::nullopt;
        },
        { QStringLiteral("d"), QStringLiteral("m"), QStringLiteral("y") });
}

// The sample must show 13:04:05. "13:04:05" gives "hh:mm:ss" and "1:04 PM" gives "h:mm AM/PM";
// seconds are optional, hours and minutes are not.
std::optional<QString> timeFormatLike(const QString &shown)
{
    return formatLike(
        shown.trimmed(),
        [](const QString &run, bool digits) -> std::optional<QString> {
            if (!digits) {
                if (run.compare(u"PM", Qt::CaseInsensitive) == 0)
                    return QStringLiteral("AM/PM");
                return std::nullopt;
            }
            if (run == u"13")
                return QStringLiteral("hh");
            if (run == u"1" || run == u"01")
                return QString(run.size(), u'h');
            if (run == u"04")
                return QStringLiteral("mm");
            if (run == u"05")
                return QStringLiteral("ss");
            return std::nullopt;
        },
        { QStringLiteral("h"), QStringLiteral("mm") });
}

QString CellValue::shown() const
{
    switch (kind) {
    case Kind::Empty:
        return QString();
    case Kind::Text:
        return text;
    case Kind::Number:
        // A formatted number shows the text kept with it; others are written with 15 digits, so
        // the sum of 0.1 and 0.2 reads 0.3.
        if (!format.isEmpty() && !text.isEmpty())
            return text;
        return QLocale::c().toString(number, 'g', kMaxSignificantDigits);
    }
    return QString();
}

// Only members that hold a value overwrite the style. A bold holding false therefore switches bold
// off, while an unset one leaves the earlier setting alone.
void StyleChange::applyTo(CellStyle &style) const
{
    if (fontName)
        style.fontName = *fontName;
    if (fontSize)
        style.fontSize = *fontSize;
    if (fontColor)
        style.fontColor = *fontColor;
    if (bold)
        style.bold = *bold;
    if (italic)
        style.italic = *italic;
    if (alignment)
        style.alignment = *alignment;
    if (numberFormat)
        style.numberFormat = *numberFormat;
}

// The widest line decides. Four narrow characters at twice the default size make 8 units, 8.8 when
// bold, then the padding is added and the result rounded to hundredths and capped.
double fittedColumnWidth(const QString &text, const CellStyle &style)
{
    double widest = 0;
    for (const QString &line : text.split(u'\n')) {
        double units = 0;
        // Counting by code point keeps a surrogate pair from being measured as two characters.
        for (const char32_t c : line.toUcs4())
            units += isWide(c) ? 2.0 : 1.0;
        widest = std::max(widest, units);
    }
    double width = widest * style.effectiveFontSize() / kDefaultFontSize;
    if (style.bold)
        width *= 1.1;
    width += kColumnPadding;
    return std::min(std::round(width * 100.0) / 100.0, kMaxColumnWidth);
}

// Returns false only when text was too long and had to be cut; the cut text is stored all the
// same. An empty value removes the cell.
bool Worksheet::setCell(int row, int column, const CellValue &value)
{
    const auto key = std::make_pair(row, column);
    if (value.isEmpty()) {
        m_cells.erase(key);
        return true;
    }
    if (value.kind == CellValue::Kind::Text && value.text.size() > kMaxCellText) {
        QString cut = value.text.left(kMaxCellText);
        // A cut between the halves of a surrogate pair would leave an invalid character, so the
        // stray half goes too.
        if (cut.back().isHighSurrogate())
            cut.chop(1);
        m_cells[key] = CellValue::ofText(cut);
        return false;
    }
    m_cells[key] = value;
    return true;
}

CellValue Worksheet::cell(int row, int column) const
{
    const auto it = m_cells.find(std::make_pair(row, column));
    return it == m_cells.end() ? CellValue() : it->second;
}

void Worksheet::applyStyle(const CellRange &range, const StyleChange &change)
{
    m_styles.append({ range, change });
}

// Replays each change that covers the cell, oldest first, so a later change wins for the members
// it sets.
CellStyle Worksheet::styleAt(int row, int column) const
{
    CellStyle style;
    for (const auto &[range, change] : m_styles) {
        if (range.contains(row, column))
            change.applyTo(style);
    }
    return style;
}

// Changes limited to certain rows are left out, even where they touch this column.
CellStyle Worksheet::columnStyle(int column) const
{
    CellStyle style;
    for (const auto &[range, change] : m_styles) {
        if (range.wholeColumns() && column >= range.firstColumn && column <= range.lastColumn)
            change.applyTo(style);
    }
    return style;
}

void Worksheet::autofitColumns(int firstColumn, int lastColumn)
{
    std::map<int, double> fitted;
    for (const auto &[pos, value] : m_cells) {
        const int column = pos.second;
        if (column < firstColumn || column > lastColumn)
            continue;
        const double w = fittedColumnWidth(value.shown(), styleAt(pos.first, column));
        double &best = fitted[column];
        best = std::max(best, w);
    }
    // Columns without cells never enter the map and keep the width they had. No clamping is needed
    // here, as fittedColumnWidth already caps its result.
    for (const auto &[column, width] : fitted)
        m_widths[column] = width;
}

void Worksheet::setColumnWidth(int column, double width)
{
    m_widths[column] = std::clamp(width, 0.0, kMaxColumnWidth);
}

// Nothing means no width was ever set, which differs from a stored width of 0.
std::optional<double> Worksheet::columnWidth(int column) const
{
    const auto it = m_widths.find(column);
    if (it == m_widths.end())
        return std::nullopt;
    return it->second;
}

Workbook::Workbook()
{
    insertSheet(0);
}

// Returns the position actually used, since an index out of range appends the sheet. Sheets at or
// after that position move up by one, so indexes held by callers must be adjusted.
int Workbook::insertSheet(int index)
{
    QString name;
    // The counter advances even past a name already taken, and -1 matches no sheet, so the new
    // name is compared with all of them.
    do {
        name = QStringLiteral("Sheet") + QString::number(m_nextSheetNumber++);
    } while (!sheetNameProblem(name, -1).isEmpty());
    if (index < 0 || index > sheetCount())
        index = sheetCount();
    m_sheets.insert(m_sheets.begin() + index, Worksheet(name));
    return index;
}

// Empty when the name can be used, else the message. The sheet at index is left out of the
// duplicate check, so it can be renamed from "data" to "DATA"; other sheets clash regardless of
// case.
QString Workbook::sheetNameProblem(const QString &name, int index) const
{
    if (name.isEmpty())
        return QStringLiteral("A sheet name cannot be empty.");
    if (name.size() > kMaxSheetName)
        return QStringLiteral("A sheet name has at most 31 characters.");
    for (const QChar c : name) {
        if (QStringLiteral("[]:*?/\\").contains(c))
            return QStringLiteral("A sheet name cannot contain any of [ ] : * ? / \\");
    }
    if (name.startsWith(u'\'') || name.endsWith(u'\''))
        return QStringLiteral("A sheet name cannot start or end with an apostrophe.");
    for (int i = 0; i < sheetCount(); ++i) {
        if (i != index && m_sheets[std::size_t(i)].name().compare(name, Qt::CaseInsensitive) == 0)
            return QStringLiteral("Another sheet is already named \"%1\".").arg(name);
    }
    return QString();
}

bool Workbook::renameSheet(int index, const QString &name)
{
    if (index < 0 || index >= sheetCount() || !sheetNameProblem(name, index).isEmpty())
        return false;
    m_sheets[std::size_t(index)].m_name = name;
    return true;
}

} // namespace office
