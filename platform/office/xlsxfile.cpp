/*
 * Turns workbooks into .xlsx files through libxlsxwriter, in two ways: writeXlsx takes a whole
 * Workbook held in memory, while XlsxStreamWriter takes one sheet row by row between open() and
 * close(). Both write to a freshly named file in the target's folder and rename it over the target
 * only once the library has closed it without an error; otherwise that file is removed. They share
 * the helpers that turn values, styles and texts into what the library takes. The format pointers
 * kept by Formats belong to the library's workbook, so nothing may use them once workbook_close()
 * has run.
 */
#include "platform/office/xlsxfile.h"

#include "platform/office/workbook.h"
#include "platform/rt/tempfiles.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <xlsxwriter.h>

#include <memory>

namespace office
{

namespace
{

// Blank cells of a styled range get the style written out up to this size; beyond it only the
// cells with values carry it (a whole-column style is written for the columns themselves).
constexpr qint64 kMaxStyledBlanks = 10000;
// Counted in UTF-8 bytes together with the leading "&L", "&C" or "&R", which leaves 253 bytes for
// the text itself.
constexpr int kMaxHeaderFooter = 255;

// The switch has no default, so a compiler that checks enums can point out a new alignment without
// a code; the return after it serves values outside the enum.
uint8_t alignmentCode(HorizontalAlignment a)
{
    switch (a) {
    case HorizontalAlignment::General:
        return LXW_ALIGN_NONE;
    case HorizontalAlignment::Left:
        return LXW_ALIGN_LEFT;
    case HorizontalAlignment::Center:
        return LXW_ALIGN_CENTER;
    case HorizontalAlignment::Right:
        return LXW_ALIGN_RIGHT;
    case HorizontalAlignment::Fill:
        return LXW_ALIGN_FILL;
    case HorizontalAlignment::Justify:
        return LXW_ALIGN_JUSTIFY;
    case HorizontalAlignment::CenterAcrossSelection:
        return LXW_ALIGN_CENTER_ACROSS;
    case HorizontalAlignment::Distributed:
        return LXW_ALIGN_DISTRIBUTED;
    }
    return LXW_ALIGN_NONE;
}

// The formats of one file, one per distinct style; the default style needs none.
class Formats
{
public:
    explicit Formats(lxw_workbook *book)
        : m_book(book)
    {
    }

    // Adds a format only for a style not seen before, so a thousand cells of one style share one
    // format; null stands for the library's default look. Styles are compared member by member: a
    // font size of 11 set outright and a size of 0 make two styles, although both show at 11
    // points.
    lxw_format *of(const CellStyle &style)
    {
        if (style.isDefault())
            return nullptr;
        for (const auto &[known, format] : m_formats) {
            if (known == style)
                return format;
        }
        lxw_format *f = workbook_add_format(m_book);
        if (!style.fontName.isEmpty())
            format_set_font_name(f, style.fontName.toUtf8().constData());
        if (style.fontSize > 0)
            format_set_font_size(f, style.fontSize);
        if (style.fontColor)
            format_set_font_color(f, *style.fontColor & 0xFFFFFF);
        if (style.bold)
            format_set_bold(f);
        if (style.italic)
            format_set_italic(f);
        if (style.alignment != HorizontalAlignment::General)
            format_set_align(f, alignmentCode(style.alignment));
        if (!style.numberFormat.isEmpty())
            format_set_num_format(f, style.numberFormat.toUtf8().constData());
        m_formats.append({ style, f });
        return f;
    }

private:
    // Not owned: whoever opened the workbook closes it, after the last use of these formats.
    lxw_workbook *m_book;
    // Searched from the front, so the cost of a lookup grows with the number of distinct styles,
    // not with the number of cells.
    QList<std::pair<CellStyle, lxw_format *>> m_formats;
};

// A cell's style with its value's own number format, where the style sets none.
CellStyle withValueFormat(CellStyle style, const CellValue &value)
{
    // The style's own format wins: a number carrying "#,##0.00" in a cell styled "0%" is shown as
    // a percentage.
    if (value.kind == CellValue::Kind::Number && !value.format.isEmpty() && style.numberFormat.isEmpty())
        style.numberFormat = value.format;
    return style;
}

// "&L", "&C" or "&R" and the text with its "&" doubled, cut to the format's limit.
QString headerFooterCode(const HeaderFooter &hf)
{
    if (hf.text.isEmpty())
        return QString();
    QString code = hf.alignment == HorizontalAlignment::Left ? QStringLiteral("&L")
        : hf.alignment == HorizontalAlignment::Right         ? QStringLiteral("&R")
                                                             : QStringLiteral("&C");
    for (const QChar c : hf.text) {
        // "A&B" centred becomes "&CA&&B". A doubled "&" is added as one piece, so the limit cannot
        // leave half of it at the end, where it would read as the start of a code.
        const QString piece = c == u'&' ? QStringLiteral("&&") : QString(c);
        if (code.toUtf8().size() + piece.toUtf8().size() > kMaxHeaderFooter)
            break;
        code += piece;
    }
    return code;
}

// The file format reads "_xHHHH_" in a text as the character HHHH. The writer escapes control
// characters that way but leaves such a sequence typed by a user as it is; its "_" is escaped
// here, so the text reads back as it was written.
QByteArray textForFile(const QString &text)
{
    if (!text.contains(QStringLiteral("_x"), Qt::CaseInsensitive))
        return text.toUtf8();
    // The lookahead leaves the rest of the sequence unconsumed, so sequences that share an
    // underscore are both found. "_x0041_" becomes "_x005F_x0041_", which a reader turns back into
    // "_x0041_".
    static const QRegularExpression escapeLike(QStringLiteral("_(?=[xX][0-9A-Fa-f]{4}_)"));
    QString t = text;
    t.replace(escapeLike, QStringLiteral("_x005F_"));
    return t.toUtf8();
}

QString describe(lxw_error e, const QString &what)
{
    return what + QStringLiteral(": ") + QString::fromUtf8(lxw_strerror(e));
}

// The columns' widths and whole-column styles, in runs of equal settings.
lxw_error writeColumns(lxw_worksheet *ws, const Worksheet &sheet, Formats &formats)
{
    // The library sets a column's width and format in one call, so both are gathered here first; a
    // call for one alone would reset the other. The map also merges a column that has a width and
    // lies in several styled ranges into one entry.
    std::map<int, std::pair<double, CellStyle>> columns;
    for (const auto &[column, width] : sheet.columnWidths())
        columns[column] = { width, sheet.columnStyle(column) };
    for (const auto &[range, change] : sheet.styleChanges()) {
        if (!range.wholeColumns())
            continue;
        for (int c = range.firstColumn; c <= range.lastColumn; ++c) {
            const auto w = sheet.columnWidth(c);
            // columnStyle already combines the changes over whole columns, so meeting the same
            // column again in a later range stores the same setting.
            columns[c] = { w ? *w : kDefaultColumnWidth, sheet.columnStyle(c) };
        }
    }
    // Columns go out one by one in ascending order, also where neighbours have equal settings;
    // those still share one format.
    for (const auto &[column, setting] : columns) {
        const lxw_error e
            = worksheet_set_column(ws, lxw_col_t(column), lxw_col_t(column), setting.first, formats.of(setting.second));
        if (e != LXW_NO_ERROR)
            return e;
    }
    return LXW_NO_ERROR;
}

// Writes columns, blanks, values, filter, header and footer, and page setup in turn, and returns
// the first error reported by a step that is checked. The formats are shared by the sheets of the
// workbook.
lxw_error writeSheet(lxw_worksheet *ws, const Worksheet &sheet, Formats &formats)
{
    lxw_error e = writeColumns(ws, sheet, formats);
    if (e != LXW_NO_ERROR)
        return e;

    // Styled blank cells first; cells with values are written over them.
    for (const auto &[range, change] : sheet.styleChanges()) {
        // A range of 100 by 100 cells is exactly at the limit and is still written out; one row
        // more and its blank cells stay unstyled.
        if (range.wholeColumns() || range.cellCount() > kMaxStyledBlanks)
            continue;
        for (int r = range.firstRow; r <= range.lastRow; ++r) {
            for (int c = range.firstColumn; c <= range.lastColumn; ++c) {
                // styleAt combines the changes of every range over the cell, so a cell in two
                // overlapping ranges is written twice with the same final style.
                if (sheet.cell(r, c).isEmpty())
                    worksheet_write_blank(ws, lxw_row_t(r), lxw_col_t(c), formats.of(sheet.styleAt(r, c)));
            }
        }
    }

    for (const auto &[pos, value] : sheet.cells()) {
        const auto row = lxw_row_t(pos.first);
        const auto column = lxw_col_t(pos.second);
        lxw_format *format = formats.of(withValueFormat(sheet.styleAt(pos.first, pos.second), value));
        // cells() holds only cells with a value, so whatever is not a number here is a text. It is
        // written as a string even when it begins with "=", which keeps it from becoming a
        // formula.
        if (value.kind == CellValue::Kind::Number)
            e = worksheet_write_number(ws, row, column, value.number, format);
        else
            e = worksheet_write_string(ws, row, column, textForFile(value.text).constData(), format);
        if (e != LXW_NO_ERROR)
            return e;
    }

    if (const auto &f = sheet.autofilter()) {
        // A filter over whole columns reaches down to the last row a sheet can have; rows count
        // from 0, hence the minus one.
        const int lastRow = f->wholeColumns() ? kMaxRows - 1 : f->lastRow;
        e = worksheet_autofilter(
            ws, lxw_row_t(f->firstRow), lxw_col_t(f->firstColumn), lxw_row_t(lastRow), lxw_col_t(f->lastColumn));
        if (e != LXW_NO_ERROR)
            return e;
    }

    const QString header = headerFooterCode(sheet.header);
    if (!header.isEmpty() && (e = worksheet_set_header(ws, header.toUtf8().constData())) != LXW_NO_ERROR)
        return e;
    const QString footer = headerFooterCode(sheet.footer);
    if (!footer.isEmpty() && (e = worksheet_set_footer(ws, footer.toUtf8().constData())) != LXW_NO_ERROR)
        return e;

    const PageSetup &page = sheet.page;
    // The library takes the paper code as one byte. Without the upper bound a code of 257 would
    // wrap round to 1 and choose another paper; 0 leaves the printer's default.
    if (page.paperSize > 0 && page.paperSize < 256)
        worksheet_set_paper(ws, uint8_t(page.paperSize));
    if (page.landscape)
        worksheet_set_landscape(ws);
    if (page.top || page.bottom || page.left || page.right) {
        // The library keeps its default for a margin of -1, and its order is left, right, top,
        // bottom. With only the top set to 0.5 the call passes -1, -1, 0.5, -1.
        worksheet_set_margins(
            ws, page.left.value_or(-1), page.right.value_or(-1), page.top.value_or(-1), page.bottom.value_or(-1));
    }
    return LXW_NO_ERROR;
}

} // namespace

QString writeXlsx(const Workbook &workbook, const QString &path)
{
    rt::FileError tempError;
    const QString scratch = rt::privateTempDir(&tempError);
    if (scratch.isEmpty())
        return QStringLiteral("No private temporary folder: ") + tempError.text() + u' ' + tempError.detail;
    QByteArray scratchName = QFile::encodeName(scratch);
    lxw_workbook_options options {};
    // The whole workbook has to stay in memory because writeSheet goes back up the sheet: the
    // blanks of a styled row 9 are written before a value in row 0. The row by row mode accepts
    // ascending rows only.
    options.constant_memory = LXW_FALSE;
    options.tmpdir = scratchName.data();
    options.use_zip64 = LXW_FALSE;

    // Written beside the target under a fresh name and renamed over it at the end, so a failed
    // write never leaves a half file where a good one was.
    const QFileInfo target(path);
    const QString partPath
        = target.absolutePath() + u'/' + rt::uniqueName(QStringLiteral(".part"), QStringLiteral(".xlsx"));
    const QByteArray fileName = QFile::encodeName(partPath);
    lxw_workbook *book = workbook_new_opt(fileName.constData(), &options);
    if (!book)
        return QStringLiteral("The workbook could not be started.");

    Formats formats(book);
    QString problem;
    for (int i = 0; i < workbook.sheetCount() && problem.isEmpty(); ++i) {
        const Worksheet &sheet = workbook.sheet(i);
        lxw_worksheet *ws = workbook_add_worksheet(book, sheet.name().toUtf8().constData());
        if (!ws) {
            problem = QStringLiteral("The sheet \"%1\" could not be added.").arg(sheet.name());
            break;
        }
        const lxw_error e = writeSheet(ws, sheet, formats);
        if (e != LXW_NO_ERROR)
            problem = describe(e, QStringLiteral("Sheet \"%1\"").arg(sheet.name()));
    }
    // The workbook is closed (and freed) in every case; its file is only complete when all went well.
    const lxw_error closed = workbook_close(book);
    // An earlier problem is kept, since it names the sheet that failed, while the error of closing
    // may only follow from it.
    if (problem.isEmpty() && closed != LXW_NO_ERROR)
        problem = describe(closed, path);
    // Both names are in the same folder, so the rename does not have to move data between file
    // systems. It must come after the close, which is when the library writes the file.
    if (problem.isEmpty() && std::rename(fileName.constData(), QFile::encodeName(path).constData()) != 0)
        problem = path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    if (!problem.isEmpty())
        QFile::remove(partPath);
    return problem;
}

// The state of one file being written. The book, sheet and formats are set by open() and cleared
// together by close() or discard().
struct XlsxStreamWriter::Private {
    // Not null exactly while a file is open; the other methods test this pointer.
    lxw_workbook *book = nullptr;
    std::unique_ptr<Formats> formats;
    lxw_worksheet *sheet = nullptr;
    QByteArray scratch; // must outlive the workbook
    QString path;
    QString partPath;
    // The last row accepted, from 0; -1 before the first, so that row 0 passes the test in
    // writeRow.
    int lastRow = -1;
};

XlsxStreamWriter::XlsxStreamWriter()
    : d(std::make_unique<Private>())
{
}

XlsxStreamWriter::~XlsxStreamWriter()
{
    discard();
}

bool XlsxStreamWriter::isOpen() const
{
    return d->book != nullptr;
}

QString XlsxStreamWriter::open(const QString &path)
{
    // An unfinished file from an earlier open() is dropped first. This has to happen before the
    // scratch name is replaced, as the old workbook may still refer to it.
    discard();
    rt::FileError tempError;
    const QString scratch = rt::privateTempDir(&tempError);
    if (scratch.isEmpty())
        return QStringLiteral("No private temporary folder: ") + tempError.text() + u' ' + tempError.detail;
    d->scratch = QFile::encodeName(scratch);
    lxw_workbook_options options {};
    // The library keeps only the current row and moves finished ones to a scratch file, which is
    // why writeRow cannot go back to an earlier row.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = d->scratch.data();
    options.use_zip64 = LXW_FALSE;
    const QFileInfo target(path);
    d->path = path;
    d->partPath = target.absolutePath() + u'/' + rt::uniqueName(QStringLiteral(".part"), QStringLiteral(".xlsx"));
    d->book = workbook_new_opt(QFile::encodeName(d->partPath).constData(), &options);
    if (!d->book)
        return QStringLiteral("The workbook could not be started.");
    d->formats = std::make_unique<Formats>(d->book);
    // Without a name the library gives the sheet its default one, "Sheet1".
    d->sheet = workbook_add_worksheet(d->book, nullptr);
    if (!d->sheet) {
        discard();
        return QStringLiteral("The sheet could not be added.");
    }
    d->lastRow = -1;
    return QString();
}

QString XlsxStreamWriter::writeRow(int row, const std::vector<std::pair<int, CellValue>> &cells)
{
    if (!d->book)
        return QStringLiteral("The workbook is not open.");
    // Rows may be skipped but not repeated. The message counts from 1: index 4 sent twice gives
    // "Row 5 cannot be written after row 5."
    if (row <= d->lastRow || row >= kMaxRows)
        return QStringLiteral("Row %1 cannot be written after row %2.").arg(row + 1).arg(d->lastRow + 1);
    // Taken before the cells are written, so a row that fails part way cannot be sent again; its
    // earlier cells stay and the writer remains open.
    d->lastRow = row;
    for (const auto &[column, value] : cells) {
        lxw_error e = LXW_NO_ERROR;
        // Empty values match neither branch and leave no cell. Only a number with its own format
        // needs a format here, since a streamed sheet has no styles.
        if (value.kind == CellValue::Kind::Number)
            e = worksheet_write_number(d->sheet, lxw_row_t(row), lxw_col_t(column), value.number,
                d->formats->of(withValueFormat(CellStyle(), value)));
        else if (value.kind == CellValue::Kind::Text)
            e = worksheet_write_string(
                d->sheet, lxw_row_t(row), lxw_col_t(column), textForFile(value.text).constData(), nullptr);
        if (e != LXW_NO_ERROR)
            return describe(e, QStringLiteral("Cell %1").arg(cellName(row, column)));
    }
    return QString();
}

void XlsxStreamWriter::setColumnWidth(int column, double width)
{
    if (d->book)
        worksheet_set_column(d->sheet, lxw_col_t(column), lxw_col_t(column), width, nullptr);
}

QString XlsxStreamWriter::close()
{
    if (!d->book)
        return QStringLiteral("The workbook is not open.");
    const lxw_error closed = workbook_close(d->book);
    // The library frees the workbook even when closing fails, so the pointers are cleared before
    // the result is looked at. After an error the writer is simply closed, and the destructor has
    // nothing left to do.
    d->book = nullptr;
    d->sheet = nullptr;
    d->formats.reset();
    const QByteArray part = QFile::encodeName(d->partPath);
    QString problem;
    if (closed != LXW_NO_ERROR)
        problem = describe(closed, d->path);
    else if (std::rename(part.constData(), QFile::encodeName(d->path).constData()) != 0)
        problem = d->path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    if (!problem.isEmpty())
        QFile::remove(d->partPath);
    return problem;
}

// Shared by open(), its failure path and the destructor. Clearing the book makes a second call do
// nothing, and the target file is never touched.
void XlsxStreamWriter::discard()
{
    if (!d->book)
        return;
    // Closing is the only way to free the writer; the half file it leaves goes.
    workbook_close(d->book);
    d->book = nullptr;
    d->sheet = nullptr;
    d->formats.reset();
    QFile::remove(d->partPath);
}

} // namespace office
