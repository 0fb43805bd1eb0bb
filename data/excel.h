#pragma once

#include "platform/office/workbook.h"
#include "platform/rt/date.h"
#include "platform/rt/decimal.h"
#include "platform/rt/text.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

class QObject;

// The spreadsheet object of every export to a spreadsheet. It keeps the workbooks in memory and
// hands each finished one to the user as a real .xlsx file in the export folder (documents, or
// home; see office::exportFolder), where it stays for the user,
// opened with the desktop's spreadsheet program. The hand-over happens when the export puts the
// spreadsheet aside (MINIMIZE, MAXIMIZE, ACTIVATE, PRINTOUT, CLOSEWIN, QUIT) or, at the latest,
// when the object is destroyed, and only for a visible spreadsheet (SHOWEXCEL 1) whose workbook
// changed since it was last handed over.
//
// Cells receive texts or numbers, never formulas: a value that is a plain decimal number becomes
// a number; every other value, one that begins with "=", "+", "-" or "@" included, is a text.
// A leading apostrophe keeps a value a text and is not part of it, as in a spreadsheet program.
//
// Errors (a sheet that does not exist, a range that cannot be read, an operation a file cannot
// hold) change nothing and are shown through the message service while REPORTERROR is on (the
// default), each different text once per object. A workbook that cannot be written or opened is
// always reported, with the file's name.
class CVQXEXCEL
{
public:
    CVQXEXCEL();
    virtual ~CVQXEXCEL();
    CVQXEXCEL(const CVQXEXCEL &) = delete;
    CVQXEXCEL &operator=(const CVQXEXCEL &) = delete;

    rt::Text<255> STRING1; // the answer of APPINTERNATIONAL
    qint32 WOLE = 0; // the caller's container control (kept; no control is needed)
    rt::Text<98> RANGEOBJECT; // "1" after a selection that succeeded, blank after one that failed
    QObject *EXCELWINREF = nullptr; // the caller's window (kept)

    // Nothing beyond construction.
    void CONSTRUCT();
    // Hands over a workbook not yet handed over; also run by the destructor.
    virtual void DESTRUCT();

    // Starts the spreadsheet session: no workbook yet, visible off, window state normal.
    void INIT();
    void SHOWEXCEL(quint8 visible);
    void REPORTERROR(quint8 on);
    // True after INIT until QUIT.
    bool CHECKINSTANCE();
    // Hands the workbooks over; 1 when the spreadsheet is running, else 0.
    qint32 ACTIVATE();
    // Hands the workbooks over and ends the session.
    void QUIT();

    // A new workbook with one sheet, made the active one.
    void CREATEDOCUMENT();
    // Templates are not read: the new workbook is an empty one, and the error says so.
    void CREATEDOCUMENT(const QString &templateFile);
    // Blank: a new workbook. Reading an existing workbook is not supported (error).
    void OPENDOCUMENT(const QString &file);
    // Writes the active workbook as an .xlsx file at `file` (any format asked for is written as
    // .xlsx; the remaining arguments have no meaning for a file and are ignored).
    void SAVEAS(const QString &file);
    void SAVEAS(const QString &file, quint8 format, const QString &text1, const QString &text2, quint8 flag);
    // Hands the active workbook over and closes it.
    void CLOSEWIN();
    // Closes the active workbook without handing it over (an export the user cancelled).
    void DISCARDDOCUMENT();

    // A new workbook of one sheet for lists too long to hold: its rows go straight into its file
    // as STREAMROW gives them, in ascending row order, and nothing of them stays in memory. Its
    // cells follow ASSIGNCELLVALUE's rules; COLUMNSELECT of sheet 1 and AUTOFITCOLUMN fit the
    // widths to every value written; RANGESELECT, the window states and the hand-over act as
    // for any workbook. Other changes to it are errors.
    void STREAMDOCUMENT();
    // One row (from 1) of the streamed workbook: (column from 1, value) pairs. False, with the
    // error shown, when the row could not be written (a row not after the last one written, a
    // column outside the sheet, a file that failed); later rows can still be written.
    bool STREAMROW(qint32 row, const std::vector<std::pair<short, QString>> &cells);
    // The same with typed values (dateCell, timeCell, or any office::CellValue).
    bool STREAMROW(qint32 row, const std::vector<std::pair<short, office::CellValue>> &cells);
    // A date or time of the system's own counts as the workbook's date value, shown as `picture`
    // shows it, so that a spreadsheet sorts and computes with it; none (0) is an empty cell.
    static office::CellValue dateCell(rt::Date date, const QString &picture);
    // An amount as a number shown with its places (a value as stored, never rounded).
    static office::CellValue amountCell(const rt::Decimal &amount, int places = 2);
    // A value as ASSIGNCELLVALUE and STREAMROW read a text.
    static office::CellValue entryCell(const QString &value);
    static office::CellValue timeCell(rt::Time time, const QString &picture);
    // A file has no recalculation: accepted and ignored.
    void CALCULATION(short mode);

    // Sets a cell of sheet `sheet` (from 1) to the value without its trailing blanks; a blank
    // value empties the cell.
    void ASSIGNCELLVALUE(short sheet, short row, short column, const QString &value);
    void ASSIGNCELLVALUE(const QString &value, short sheet, short row, short column);
    void ASSIGNCELLVALUE(short sheet, short row, short column, const office::CellValue &value);
    // Formulas are never written: the formula goes into the cell as its text.
    void ASSIGNCELLFORMULA(short sheet, short row, short column, const QString &formula);
    // The value of the active cell (the first cell of the selection), after selecting `cell`
    // when one is given. Numbers come back as text.
    QString READCELLVALUE(const QString &cell = QString());
    // goToFlag 1: selects `find` and puts `replace` into cell A1 of sheet 1. Else replaces every
    // cell of the active sheet whose whole value equals `find` (letter case counts when `match`
    // is 1) with `replace`.
    void CELLREPLACE(const QString &find, const QString &replace, quint8 match, quint8 goToFlag);
    // Fills the cells from the active cell with the text's lines (rows) and tabs (columns).
    void ACTSHTPASTE(const QString &text);

    // Selections: columns ("A:F") of a sheet, or a range ("A1:B2") of the active sheet.
    void COLUMNSELECT(short sheet, const QString &columns);
    void COLUMNSELECT(const QString &columns, short sheet);
    void RANGESELECT(const QString &range);
    void MOVELEFT(short count);
    void MOVERIGHT(short count);
    void MOVEDOWN(short count);
    void MOVEUP(short count);

    // Fits the widths of the selected columns to their values at this moment, computed from
    // the characters of the values and their fonts.
    void AUTOFITCOLUMN();
    // Row heights follow their fonts when the file is opened: nothing to do.
    void AUTOFITROW();
    void AUTOFITRANGE();
    void AUTOFILTER();
    // Not available for a file (error).
    void AUTOFORMAT(quint8 format);

    // Window state: 2 minimised, 1 maximised. Each hands the workbooks over when it changes the state.
    void MINIMIZE();
    void MAXIMIZE();
    // Printing is done in the spreadsheet program: the workbook is handed over and the user told.
    void PRINTOUT(quint8 copies);

    // Formats of the selection.
    void FORMATCELL(const QString &numberFormat);
    void FORMATCELL(const QString &fontName, short size, short colour, qint32 bold, qint32 italic, quint8 alignment);
    virtual void FONTNAME(const QString &name);
    virtual void FONTSIZE(short size);
    // A colour of the spreadsheet's 56-colour palette (1 black, 2 white, 3 red ...); -4105 or
    // -4142: automatic.
    virtual void FONTCOLOR(short colour);
    // 1 on, 0 off, other values nothing.
    virtual void FONTBOLD(qint32 on);
    virtual void FONTITALIC(qint32 on);
    // 1 general, 2 left, 3 centre, 4 right, 5 fill, 6 justify, 7 centre across the selection,
    // 8 distributed; also the spreadsheet's own constants as a byte holds them (221 left,
    // 244 centre, 200 right, 222 justify, 235 distributed).
    virtual void HORIZONTALALIGNMENT(quint8 alignment);

    // Sheets.
    void SELECTSHEET(short sheet);
    qint32 COUNTSHEET();
    // The first 31 characters of the name.
    void CHANGESHEETNAME(short sheet, const QString &name);
    // A new sheet before the active one, made active.
    void ADDSHEET();

    // Page set-up of the active sheet.
    void PAGESETUP(quint8 paper, quint8 orientation);
    // Margins in centimetres: right, left, top, bottom.
    void PAGEMARGIN(double right, double left, double top, double bottom);
    // The printed page footer and header of the active sheet, aligned as asked (both of them);
    // the font arguments are not kept: the header and footer print in the sheet's font.
    void SETFOOTER(const QString &text, quint8 alignment, const QString &fontName, short size, quint8 bold,
        quint8 italic, short colour);
    void SETHEADER(const QString &text, quint8 alignment, const QString &fontName, short size, quint8 bold,
        quint8 italic, short colour);

    // Into STRING1: 3 decimal separator, 4 thousands separator, 5 list separator, 17 date
    // separator, 18 time separator of the user's locale; blank for other indexes.
    void APPINTERNATIONAL(quint8 index);
    // Macros are never run (error).
    void EXECUTEMACRO(const QString &name);

    // Charts are not available in an exported workbook: each of these is an error.
    void ADDCHART(short chartType, quint8 location, const QString &name);
    void SETSOURCESHEET(quint8 sheet, const QString &range, quint8 plotBy);
    void CHARTTITLE(const QString &title);
    void CHARTTITLEAXISX(const QString &title);
    void CHARTTITLEAXISY(const QString &title);
    void CHARTLEGENDSELECT(short position);
    void DATATABLELEGEND(quint8 on);
    void SETGRIDLINE(quint8 axis, quint8 major, quint8 minor);
    qint32 SERIESCOLLECTIONCOUNT();
    void SERIESCOLLECTIONAXISGROUP(short series, short group);
    void SETPLOTAREA(short a, short b, short c, short d, short e, short f);
    void SETCHARTAREA(short a, short b, short c, short d, short e, short f);

    // For tests and callers that check: the active workbook (nullptr when none), the error
    // texts so far, and the files handed to the desktop, in order.
    const office::Workbook *activeWorkbook() const;
    QStringList errors() const;
    QStringList handedOverFiles() const;

private:
    struct Session;
    std::unique_ptr<Session> m_session;
};
