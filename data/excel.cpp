/*
 * Builds workbooks in memory, or row by row straight into a file, and passes them as xlsx files to
 * the desktop's program for them; no spreadsheet is driven while the cells are filled. INIT comes
 * first, then a document, then cells, styles and page settings, which mostly act on the active
 * sheet and selection. A change of contents raises the workbook's revision, and handOver()
 * compares revisions to decide whether there is something new to open. That happens on ACTIVATE, a
 * change of window state, PRINTOUT, CLOSEWIN, QUIT and destruction, provided SHOWEXCEL made the
 * session visible.
 */
#include "data/excel.h"

#include "platform/office/desktop.h"
#include "platform/office/workbook.h"
#include "platform/office/xlsxfile.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"

#include <QFile>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <array>
#include <map>
#include <vector>

namespace
{

using office::CellRange;
using office::CellValue;
using office::HorizontalAlignment;
using office::StyleChange;

constexpr int kMaxSheetName = 31;
constexpr double kCentimetresPerInch = 2.54;
constexpr short kColorAutomatic = -4105;
constexpr short kColorNone = -4142;
// The window states are remembered just to notice a change, which triggers a hand-over; no window
// is resized.
constexpr int kStateMaximized = 1;
constexpr int kStateMinimized = 2;
constexpr quint8 kLandscape = 2;

// The spreadsheet's standard palette, colour indexes 1 to 56.
constexpr std::array<quint32, 56> kPalette = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, // 1-8
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080, // 9-16
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, // 17-24
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF, // 25-32
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99, // 33-40
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696, // 41-48
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333, // 49-56
};

// Takes the small codes 1 to 8 and also the large negative constants, which reach a byte parameter
// as their low eight bits: -4131 + 17 * 256 = 221. Other codes give nullopt, and the caller
// decides whether that is an error.
std::optional<HorizontalAlignment> alignmentOf(quint8 code)
{
    switch (code) {
    case 1:
        return HorizontalAlignment::General;
    case 2:
    case 221: // -4131 as a byte
        return HorizontalAlignment::Left;
    case 3:
    case 244: // -4108
        return HorizontalAlignment::Center;
    case 4:
    case 200: // -4152
        return HorizontalAlignment::Right;
    case 5:
        return HorizontalAlignment::Fill;
    case 6:
    case 222: // -4130
        return HorizontalAlignment::Justify;
    case 7:
        return HorizontalAlignment::CenterAcrossSelection;
    case 8:
    case 235: // -4117
        return HorizontalAlignment::Distributed;
    default:
        return std::nullopt;
    }
}

// The first character of a date or time format that is not part of a field.
QString separatorIn(const QString &format, const QString &fallback)
{
    // Letters are field codes and an apostrophe marks quoted text, so both are passed over:
    // "dd.MM.yy" gives ".", and "yyyyMMdd" gives the fallback.
    for (const QChar c : format) {
        if (!c.isLetter() && c != u'\'')
            return QString(c);
    }
    return fallback;
}

// A value as a cell receives it: clipped; a leading apostrophe keeps the rest a text.
CellValue entryValue(const QString &value)
{
    const QString v = rt::clip(value);
    // The apostrophe itself is dropped: "'007" is stored as the text "007", and a lone apostrophe
    // gives an empty cell. Without one, fromEntry() decides what kind of value the text is.
    if (v.startsWith(u'\''))
        return v.size() > 1 ? CellValue::ofText(v.mid(1)) : CellValue();
    return CellValue::fromEntry(v);
}

} // namespace

// The state behind the public methods. Documents are held by value in a vector, so a Document
// pointer or reference is good only until a workbook is added or erased. The helpers count sheets
// from 0 inside the workbook, while the public methods count from 1.
struct CVQXEXCEL::Session {
    struct Document {
        office::Workbook book;
        int activeSheet = 0;
        CellRange selection = CellRange::cell(0, 0);
        // Starts at 1 against a handedOverRevision of 0, so even a workbook nobody wrote to counts
        // as changed and is handed over once.
        quint64 revision = 1;
        quint64 handedOverRevision = 0; // 0: never handed over
        QString savedPath;
        // The revision that savedPath holds. Saved at 7 and changed once more, the workbook stands
        // at 8, and a hand-over writes a new file instead of opening the saved one.
        quint64 savedRevision = 0;
        // A workbook written row by row: its file, the last row written and the widest value
        // of each column so far.
        std::unique_ptr<office::XlsxStreamWriter> stream;
        // Not empty means a streamed workbook, and it stays set after the stream is closed, so the
        // refusals for streamed workbooks go on working then.
        QString streamFile;
        // Counted from 0, with -1 before the first row; STREAMROW compares against it to keep rows
        // ascending.
        int lastStreamRow = -1;
        std::map<int, double> streamWidths;
    };

    bool running = false;
    bool visible = false;
    bool reportErrors = true;
    int windowState = 0;
    std::vector<Document> documents;
    // Index of the workbook the methods act on; -1 exactly when documents is empty.
    int active = -1;
    QStringList errors;
    QSet<QString> shownErrors;
    QStringList handedOver;

    // Hands nothing over; it just cleans up streams and their files. The owner's destructor calls
    // DESTRUCT first, while the session still exists.
    ~Session()
    {
        for (Document &d : documents)
            discard(d);
    }

    // Records the text each time but shows it in a box once per session object, so a loop over a
    // thousand bad cells gives one box and a thousand entries. With reporting off the text is
    // still recorded and not marked as shown, so it can appear after reporting is turned on again.
    void fail(const QString &text)
    {
        errors.append(text);
        if (reportErrors && !shownErrors.contains(text)) {
            shownErrors.insert(text);
            rt::message(text, rt::kInformationWindow, rt::Icon::Exclamation);
        }
    }

    bool started()
    {
        if (!running)
            fail(QStringLiteral("The spreadsheet is not started."));
        return running;
    }

    // The usual entry check: null means the reason has already been reported, so callers just
    // return. Fetch the pointer again after adding or erasing a workbook.
    Document *document()
    {
        if (!started())
            return nullptr;
        if (active < 0) {
            fail(QStringLiteral("No workbook is open in the spreadsheet."));
            return nullptr;
        }
        return &documents[std::size_t(active)];
    }

    // Sheet `sheet` (from 1) of the active workbook.
    office::Worksheet *sheetAt(short sheet)
    {
        Document *d = document();
        if (!d)
            return nullptr;
        // The rows of a streamed workbook go to its file and not into book, so there is no sheet
        // in memory to change.
        if (!d->streamFile.isEmpty()) {
            fail(QStringLiteral("A workbook written row by row takes only whole rows."));
            return nullptr;
        }
        if (sheet < 1 || sheet > d->book.sheetCount()) {
            fail(QStringLiteral("The workbook has no sheet %1.").arg(sheet));
            return nullptr;
        }
        return &d->book.sheet(sheet - 1);
    }

    bool cellInSheet(short row, short column)
    {
        // The row needs no upper check: a short ends at 32767, well below the last row of an xlsx
        // sheet.
        if (row < 1 || column < 1 || column > office::kMaxColumns) {
            fail(QStringLiteral("Row %1, column %2 is outside the sheet.").arg(row).arg(column));
            return false;
        }
        return true;
    }

    void newDocument()
    {
        documents.emplace_back();
        active = int(documents.size()) - 1;
    }

    // Takes indexes from 0 that the caller has already checked. A false from the sheet means the
    // text was cut, not refused, so the revision goes up in both cases.
    void setCell(Document &d, int sheetIndex, int row, int column, const CellValue &value)
    {
        if (!d.book.sheet(sheetIndex).setCell(row, column, value)) {
            fail(QStringLiteral("The value of cell %1 was longer than %2 characters and was cut.")
                     .arg(office::cellName(row, column))
                     .arg(office::kMaxCellText));
        }
        ++d.revision;
    }

    // Leaves the revision alone: the selection lives outside book and is not written to the file,
    // so moving it must not cause another hand-over.
    void select(Document &d, const CellRange &range) { d.selection = range; }

    // The single path for font, number format and alignment changes. The callers set just the
    // fields they mean to change.
    void styleSelection(const StyleChange &change)
    {
        if (Document *d = document(); d && !refusedForStream(*d)) {
            d->book.sheet(d->activeSheet).applyStyle(d->selection, change);
            ++d->revision;
        }
    }

    bool refusedForStream(Document &d)
    {
        if (d.streamFile.isEmpty())
            return false;
        fail(QStringLiteral("A workbook written row by row takes only whole rows."));
        return true;
    }

    // Removes a streamed file that was not handed over. Once handed over it may be open in the
    // user's program and has to stay.
    void discard(Document &d)
    {
        if (d.stream)
            d.stream->discard();
        if (!d.streamFile.isEmpty() && d.handedOverRevision == 0)
            QFile::remove(d.streamFile);
    }

    // Finishes a streamed workbook's file; false (with the problem shown) when it failed.
    bool finishStream(Document &d)
    {
        // No stream, or one already closed, counts as success, so this can be called again. The
        // box bypasses fail() and therefore appears even with reporting off.
        if (!d.stream || !d.stream->isOpen())
            return true;
        const QString problem = d.stream->close();
        if (problem.isEmpty())
            return true;
        errors.append(problem);
        rt::message(QStringLiteral("The workbook could not be written.|") + problem, rt::kInformationWindow,
            rt::Icon::Exclamation);
        return false;
    }

    void notAvailable(const QString &what)
    {
        if (started())
            fail(what + QStringLiteral(" is not available in an exported workbook."));
    }

    // Writes a workbook that changed since it was last handed over and opens it with the
    // desktop's program. Problems here are always shown: without them the user would never
    // learn where the workbook went.
    void handOver(Document &d)
    {
        // Equal revisions mean the user already has these contents; without this test, ACTIVATE
        // followed by QUIT would open the same workbook twice.
        if (!running || !visible || d.revision == d.handedOverRevision)
            return;
        // Marked before the writing, so contents that failed to write are not tried again, with
        // the same box, at the next hand-over. A further change makes them due again.
        d.handedOverRevision = d.revision;
        QString file;
        // Three sources for the file: a streamed workbook is closed and its own file used, which
        // ends the adding of rows; a file from SAVEAS is used while nothing changed since;
        // otherwise the workbook is written to a new export file.
        if (!d.streamFile.isEmpty()) {
            if (!finishStream(d))
                return;
            file = d.streamFile;
        } else if (!d.savedPath.isEmpty() && d.savedRevision == d.revision) {
            file = d.savedPath;
        } else {
            QString problem;
            file = office::createExportFile(QStringLiteral("Book"), QStringLiteral(".xlsx"), &problem);
            if (!file.isEmpty())
                problem = office::writeXlsx(d.book, file);
            // createExportFile() may already have left a file behind, so a failed write removes
            // it.
            if (!problem.isEmpty()) {
                if (!file.isEmpty())
                    QFile::remove(file);
                errors.append(problem);
                rt::message(QStringLiteral("The workbook could not be written.|") + problem, rt::kInformationWindow,
                    rt::Icon::Exclamation);
                return;
            }
        }
        // Listed before the program is started: the file exists and belongs to the user even when
        // nothing can open it.
        handedOver.append(file);
        const QString problem = office::desktopHasProgramFor(file)
            ? office::openWithDesktop(file)
            : QStringLiteral("No program is set to open this kind of file.");
        if (!problem.isEmpty()) {
            errors.append(problem);
            rt::message(QStringLiteral("The workbook was saved as|%1|but no program could be started to open it:|%2|"
                                       "Open the file with your spreadsheet program.")
                            .arg(file, problem),
                rt::kInformationWindow, rt::Icon::Exclamation);
        }
    }

    void handOverAll()
    {
        for (Document &d : documents)
            handOver(d);
    }

    void setWindowState(int state)
    {
        // Repeating the current state does nothing, so a second MAXIMIZE in a row hands over
        // nothing, even after changes.
        if (!started() || windowState == state)
            return;
        windowState = state;
        handOverAll();
    }

    void writeHeaderFooter(bool footer, const QString &text, quint8 alignment)
    {
        Document *d = document();
        if (!d || refusedForStream(*d))
            return;
        office::HeaderFooter hf;
        hf.text = rt::clip(text);
        // Code 0 and unknown codes keep the default alignment of HeaderFooter without an error,
        // unlike HORIZONTALALIGNMENT.
        if (alignment != 0) {
            if (const auto a = alignmentOf(alignment))
                hf.alignment = *a;
        }
        office::Worksheet &ws = d->book.sheet(d->activeSheet);
        (footer ? ws.footer : ws.header) = hf;
        ++d->revision;
    }
};

CVQXEXCEL::CVQXEXCEL()
    : m_session(std::make_unique<Session>())
{
}

CVQXEXCEL::~CVQXEXCEL()
{
    // Has to run before m_session is destroyed, since the session's own destructor discards the
    // workbooks without opening them.
    CVQXEXCEL::DESTRUCT();
}

void CVQXEXCEL::CONSTRUCT() { }

void CVQXEXCEL::DESTRUCT()
{
    m_session->handOverAll();
}

void CVQXEXCEL::INIT()
{
    Session &s = *m_session;
    // A second INIT keeps the workbooks of the first, as a running program does.
    s.running = true;
}

// Sets a flag and opens nothing by itself. A workbook reaches the user at the next hand-over, so
// this may be called before or after the cells are filled.
void CVQXEXCEL::SHOWEXCEL(quint8 visible)
{
    if (m_session->started())
        m_session->visible = visible != 0;
}

// Works before INIT too. Turning it off silences fail() alone; failed writes and failed opening
// still show their box.
void CVQXEXCEL::REPORTERROR(quint8 on)
{
    m_session->reportErrors = on != 0;
}

bool CVQXEXCEL::CHECKINSTANCE()
{
    return m_session->running;
}

// Returns 1 whenever the spreadsheet is started, even if there was no workbook to hand over or a
// hand-over failed; errors() tells the difference.
qint32 CVQXEXCEL::ACTIVATE()
{
    if (!m_session->started())
        return 0;
    m_session->handOverAll();
    return 1;
}

void CVQXEXCEL::QUIT()
{
    Session &s = *m_session;
    if (!s.started())
        return;
    // Hand-over must come before the discarding, which deletes streamed files not yet handed over.
    // The reporting switch, the errors and the list of handed-over files outlast QUIT.
    s.handOverAll();
    for (Session::Document &d : s.documents)
        s.discard(d);
    s.documents.clear();
    s.active = -1;
    s.running = false;
    s.visible = false;
    s.windowState = 0;
}

void CVQXEXCEL::CREATEDOCUMENT()
{
    if (m_session->started())
        m_session->newDocument();
}

void CVQXEXCEL::CREATEDOCUMENT(const QString &templateFile)
{
    if (!m_session->started())
        return;
    // The empty workbook is made first, so the calls that follow have one to fill although the
    // template is reported as not read.
    m_session->newDocument();
    if (!rt::clip(templateFile).isEmpty())
        m_session->fail(QStringLiteral("Templates are not read: the workbook was started empty."));
}

void CVQXEXCEL::OPENDOCUMENT(const QString &file)
{
    if (!m_session->started())
        return;
    // A blank name asks for a new workbook. With a name nothing is opened, and the workbook that
    // was active before stays active.
    if (rt::clip(file).isEmpty()) {
        m_session->newDocument();
        return;
    }
    m_session->fail(QStringLiteral("Opening an existing workbook is not supported:|%1").arg(rt::clip(file)));
}

void CVQXEXCEL::SAVEAS(const QString &file)
{
    Session::Document *d = m_session->document();
    if (!d || m_session->refusedForStream(*d))
        return;
    const QString path = rt::clip(file);
    if (path.isEmpty()) {
        m_session->fail(QStringLiteral("The workbook needs a file name to be saved."));
        return;
    }
    const QString problem = office::writeXlsx(d->book, path);
    if (!problem.isEmpty()) {
        m_session->errors.append(problem);
        rt::message(QStringLiteral("The workbook could not be saved.|") + problem, rt::kInformationWindow,
            rt::Icon::Exclamation);
        return;
    }
    // Set after a successful write only, so a failed SAVEAS leaves an earlier saved file usable
    // for the hand-over.
    d->savedPath = path;
    d->savedRevision = d->revision;
}

// The remaining arguments are accepted and ignored; the file is written as xlsx whatever they say.
void CVQXEXCEL::SAVEAS(const QString &file, quint8, const QString &, const QString &, quint8)
{
    SAVEAS(file);
}

void CVQXEXCEL::CLOSEWIN()
{
    Session &s = *m_session;
    Session::Document *d = s.document();
    if (!d)
        return;
    // Must precede discard() and erase(), after which d no longer points to this workbook. If the
    // session is not visible nothing is opened, and contents not saved with SAVEAS are gone.
    s.handOver(*d);
    s.discard(*d);
    s.documents.erase(s.documents.begin() + s.active);
    // The workbook added last becomes active, or -1 when none is left.
    s.active = int(s.documents.size()) - 1;
}

// CLOSEWIN without the hand-over: a streamed file not yet handed over is deleted, while a file
// written by SAVEAS stays on disk.
void CVQXEXCEL::DISCARDDOCUMENT()
{
    Session &s = *m_session;
    Session::Document *d = s.document();
    if (!d)
        return;
    s.discard(*d);
    s.documents.erase(s.documents.begin() + s.active);
    s.active = int(s.documents.size()) - 1;
}

void CVQXEXCEL::STREAMDOCUMENT()
{
    Session &s = *m_session;
    if (!s.started())
        return;
    QString problem;
    const QString file = office::createExportFile(QStringLiteral("Book"), QStringLiteral(".xlsx"), &problem);
    if (file.isEmpty()) {
        s.fail(QStringLiteral("The workbook could not be written.|") + problem);
        return;
    }
    // The stream is opened before a document is added, so a failure leaves the list and the active
    // workbook as they were. The export file already exists by then and is removed.
    auto stream = std::make_unique<office::XlsxStreamWriter>();
    problem = stream->open(file);
    if (!problem.isEmpty()) {
        QFile::remove(file);
        s.fail(QStringLiteral("The workbook could not be written.|") + problem);
        return;
    }
    s.newDocument();
    Session::Document &d = s.documents.back();
    d.stream = std::move(stream);
    d.streamFile = file;
}

// Reads each text as ASSIGNCELLVALUE does, apostrophe rule included, then goes through the typed
// version below.
bool CVQXEXCEL::STREAMROW(qint32 row, const std::vector<std::pair<short, QString>> &cells)
{
    std::vector<std::pair<short, CellValue>> values;
    values.reserve(cells.size());
    for (const auto &[column, text] : cells)
        values.emplace_back(column, entryValue(text));
    return STREAMROW(row, values);
}

// Rows count from 1 and must rise, though gaps are allowed: after row 5 lastStreamRow is 4, so row
// 5 is refused (4 <= 4) and row 7 is taken. A column outside the sheet refuses the whole row
// before anything is written.
bool CVQXEXCEL::STREAMROW(qint32 row, const std::vector<std::pair<short, CellValue>> &cells)
{
    Session &s = *m_session;
    Session::Document *d = s.document();
    if (!d)
        return false;
    if (d->streamFile.isEmpty()) {
        s.fail(QStringLiteral("The workbook is not written row by row."));
        return false;
    }
    // The hand-over closes the stream for good, so ACTIVATE or MAXIMIZE on a visible session ends
    // the adding of rows. stream is not null here, as STREAMDOCUMENT sets it together with
    // streamFile.
    if (!d->stream->isOpen()) {
        s.fail(QStringLiteral("The workbook was handed over; no more rows can be added to it."));
        return false;
    }
    if (row < 1 || row > office::kMaxRows || row - 1 <= d->lastStreamRow) {
        s.fail(QStringLiteral("Row %1 cannot be written after row %2.").arg(row).arg(d->lastStreamRow + 1));
        return false;
    }
    std::vector<std::pair<int, CellValue>> values;
    values.reserve(cells.size());
    for (const auto &[column, value] : cells) {
        if (column < 1 || column > office::kMaxColumns) {
            s.fail(QStringLiteral("Row %1, column %2 is outside the sheet.").arg(row).arg(column));
            return false;
        }
        CellValue v = value;
        // Empty cells are left out of the row and do not count towards the column width.
        if (v.isEmpty())
            continue;
        if (v.kind == CellValue::Kind::Text && v.text.size() > office::kMaxCellText) {
            v.text.truncate(office::kMaxCellText);
            s.fail(QStringLiteral("The value of cell %1 was longer than %2 characters and was cut.")
                       .arg(office::cellName(row - 1, column - 1))
                       .arg(office::kMaxCellText));
        }
        // A new column starts at 0 in the map. The widths are gathered here because the rows
        // cannot be read back when AUTOFITCOLUMN asks for them.
        double &widest = d->streamWidths[column - 1];
        widest = std::max(widest, office::fittedColumnWidth(v.shown(), office::CellStyle()));
        values.emplace_back(column - 1, std::move(v));
    }
    const QString problem = d->stream->writeRow(row - 1, values);
    // The row number is used up even when the write reports a problem; a caller that goes on must
    // take a higher one.
    d->lastStreamRow = row - 1;
    ++d->revision;
    if (!problem.isEmpty()) {
        s.fail(problem);
        return false;
    }
    return true;
}

void CVQXEXCEL::CALCULATION(short) { }

void CVQXEXCEL::ASSIGNCELLVALUE(short sheet, short row, short column, const QString &value)
{
    Session &s = *m_session;
    office::Worksheet *ws = s.sheetAt(sheet);
    // ws serves as a check only: once sheetAt() has passed, document() cannot be null and the
    // sheet index is valid. The steps down by one turn counting from 1 into counting from 0.
    if (!ws || !s.cellInSheet(row, column))
        return;
    s.setCell(*s.document(), sheet - 1, row - 1, column - 1, entryValue(value));
}

void CVQXEXCEL::ASSIGNCELLVALUE(const QString &value, short sheet, short row, short column)
{
    ASSIGNCELLVALUE(sheet, row, column, value);
}

// Stores the value as it is, with no clipping and no apostrophe rule, for cells built by
// amountCell, dateCell or timeCell.
void CVQXEXCEL::ASSIGNCELLVALUE(short sheet, short row, short column, const CellValue &value)
{
    Session &s = *m_session;
    office::Worksheet *ws = s.sheetAt(sheet);
    if (!ws || !s.cellInSheet(row, column))
        return;
    s.setCell(*s.document(), sheet - 1, row - 1, column - 1, value);
}

// The number goes in without regard to places, which affect just the format and the shown text.
CellValue CVQXEXCEL::amountCell(const rt::Decimal &amount, int places)
{
    return CellValue::ofNumber(amount.toDouble(), office::amountFormat(places), amount.toString(places));
}

// Lets a caller that builds typed rows for STREAMROW read a text just as the string version would.
CellValue CVQXEXCEL::entryCell(const QString &value)
{
    return entryValue(value);
}

CellValue CVQXEXCEL::dateCell(rt::Date date, const QString &picture)
{
    if (date <= rt::kNoDate)
        return {};
    const QString shown = rt::FORMAT(date, picture).trimmed();
    const auto serial = office::serialOfDay(rt::yearOf(date), rt::monthOf(date), rt::dayOf(date));
    // A day that has no serial number is kept as the text the picture gives, so the date is not
    // lost.
    if (!serial)
        return CellValue::ofText(shown);
    // The picture is translated by example: a sample date whose day, month and year are all
    // different numbers is formatted with it, and dateFormatLike() looks for a cell format that
    // fits the result. If none is found, the cell shows yyyy-mm-dd.
    const auto format = office::dateFormatLike(rt::FORMAT(rt::makeDate(2033, 1, 2), picture));
    return CellValue::ofNumber(*serial, format.value_or(QStringLiteral("yyyy-mm-dd")), shown);
}

CellValue CVQXEXCEL::timeCell(rt::Time time, const QString &picture)
{
    if (time <= rt::kNoTime)
        return {};
    // A time is stored as a fraction of a day: 18:00 is 64800 seconds, and 64800 / 86400 = 0.75.
    const double seconds = rt::hoursOf(time) * 3600.0 + rt::minutesOf(time) * 60.0 + rt::secondsOf(time)
        + rt::hundredthsOf(time) / 100.0;
    // The same translation by sample. Hour 13 tells a 24-hour picture from a 12-hour one, and 4
    // and 5 tell minutes from seconds.
    const auto format = office::timeFormatLike(rt::FORMAT(rt::makeTime(13, 4, 5), picture));
    return CellValue::ofNumber(
        seconds / 86400.0, format.value_or(QStringLiteral("hh:mm")), rt::FORMAT(time, picture).trimmed());
}

void CVQXEXCEL::ASSIGNCELLFORMULA(short sheet, short row, short column, const QString &formula)
{
    Session &s = *m_session;
    const QString f = rt::clip(formula);
    // Without a leading equals sign the text is an ordinary value and follows the entry rules,
    // apostrophe included.
    if (!f.startsWith(u'=')) {
        ASSIGNCELLVALUE(sheet, row, column, f);
        return;
    }
    office::Worksheet *ws = s.sheetAt(sheet);
    if (!ws || !s.cellInSheet(row, column))
        return;
    // Built with ofText() so that the entry is stored whole, equals sign included, and not
    // interpreted by fromEntry().
    s.setCell(*s.document(), sheet - 1, row - 1, column - 1, CellValue::ofText(f));
}

QString CVQXEXCEL::READCELLVALUE(const QString &cell)
{
    // Naming a cell also moves the selection there, which later styling then uses; a blank name
    // reads the current selection. For a range the top left cell is read. Streamed rows cannot be
    // read back, as they are not kept in book.
    if (!rt::clip(cell).isEmpty())
        RANGESELECT(cell);
    Session::Document *d = m_session->document();
    if (!d)
        return QString();
    return d->book.sheet(d->activeSheet).cell(d->selection.firstRow, d->selection.firstColumn).shown();
}

void CVQXEXCEL::CELLREPLACE(const QString &find, const QString &replace, quint8 match, quint8 goToFlag)
{
    Session &s = *m_session;
    if (goToFlag == 1) {
        RANGESELECT(find);
        ASSIGNCELLFORMULA(1, 1, 1, replace);
        return;
    }
    Session::Document *d = s.document();
    if (!d || s.refusedForStream(*d))
        return;
    const QString what = rt::clip(find);
    const CellValue with = CellValue::fromEntry(rt::clip(replace));
    const Qt::CaseSensitivity cs = match == 1 ? Qt::CaseSensitive : Qt::CaseInsensitive;
    office::Worksheet &ws = d->book.sheet(d->activeSheet);
    // The hits are collected first because setCell() changes the very cells the loop runs over. A
    // cell matches on its whole shown text: "10" does not touch "100".
    std::vector<std::pair<int, int>> hits;
    for (const auto &[pos, value] : ws.cells()) {
        if (value.shown().compare(what, cs) == 0)
            hits.push_back(pos);
    }
    for (const auto &[row, column] : hits)
        s.setCell(*d, d->activeSheet, row, column, with);
}

void CVQXEXCEL::ACTSHTPASTE(const QString &text)
{
    Session &s = *m_session;
    Session::Document *d = s.document();
    if (!d || s.refusedForStream(*d))
        return;
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = t.split(u'\n');
    // Text copied from a table usually ends with a line break, which would otherwise add an empty
    // row: "A\tB\r\n" is one row of two cells.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    const int top = d->selection.firstRow;
    const int left = d->selection.firstColumn;
    // Filling starts at the top left of the selection, whatever its size: from C3, "1\t2\n3" goes
    // to C3, D3 and C4. What would pass the last row or column is dropped.
    for (int r = 0; r < lines.size() && top + r < office::kMaxRows; ++r) {
        const QStringList fields = lines.at(r).split(u'\t');
        for (int c = 0; c < fields.size() && left + c < office::kMaxColumns; ++c)
            s.setCell(*d, d->activeSheet, top + r, left + c, CellValue::fromEntry(rt::clip(fields.at(c))));
    }
}

void CVQXEXCEL::COLUMNSELECT(short sheet, const QString &columns)
{
    Session &s = *m_session;
    // RANGEOBJECT is the result for the caller: "1" after a successful selection, empty after a
    // failed one. It is cleared first so that an early return cannot leave an old "1".
    RANGEOBJECT.clear();
    Session::Document *streamed = s.document();
    // Has to come before sheetAt(), which refuses streamed workbooks. Selecting columns is allowed
    // for them so that AUTOFITCOLUMN knows which ones to fit.
    if (streamed && !streamed->streamFile.isEmpty() && sheet == 1) {
        const auto range = office::parseRange(rt::clip(columns));
        if (range) {
            s.select(*streamed, CellRange::columns(range->firstColumn, range->lastColumn));
            RANGEOBJECT = QStringLiteral("1");
            return;
        }
    }
    if (!s.sheetAt(sheet))
        return;
    const auto range = office::parseRange(rt::clip(columns));
    if (!range) {
        s.fail(QStringLiteral("\"%1\" is not a range of columns.").arg(rt::clip(columns)));
        return;
    }
    Session::Document &d = *s.document();
    // Selecting columns also makes their sheet the active one. Whole columns are taken whatever
    // rows the range names: "B2:D9" selects columns B to D.
    d.activeSheet = sheet - 1;
    s.select(d, CellRange::columns(range->firstColumn, range->lastColumn));
    RANGEOBJECT = QStringLiteral("1");
}

void CVQXEXCEL::COLUMNSELECT(const QString &columns, short sheet)
{
    COLUMNSELECT(sheet, columns);
}

void CVQXEXCEL::RANGESELECT(const QString &range)
{
    Session &s = *m_session;
    RANGEOBJECT.clear();
    Session::Document *d = s.document();
    if (!d)
        return;
    const auto r = office::parseRange(rt::clip(range));
    if (!r) {
        s.fail(QStringLiteral("\"%1\" is not a cell range.").arg(rt::clip(range)));
        return;
    }
    // Acts on the active sheet without changing it, and works for a streamed workbook too, since
    // it touches no cells.
    s.select(*d, *r);
    RANGEOBJECT = QStringLiteral("1");
}

// The four moves shift the whole selection relative to where it is. They leave the revision alone,
// as the file does not depend on the selection.
void CVQXEXCEL::MOVELEFT(short count)
{
    if (Session::Document *d = m_session->document())
        d->selection = d->selection.moved(0, -count);
}

void CVQXEXCEL::MOVERIGHT(short count)
{
    if (Session::Document *d = m_session->document())
        d->selection = d->selection.moved(0, count);
}

void CVQXEXCEL::MOVEDOWN(short count)
{
    if (Session::Document *d = m_session->document())
        d->selection = d->selection.moved(count, 0);
}

void CVQXEXCEL::MOVEUP(short count)
{
    if (Session::Document *d = m_session->document())
        d->selection = d->selection.moved(-count, 0);
}

void CVQXEXCEL::AUTOFITCOLUMN()
{
    Session::Document *d = m_session->document();
    // A streamed workbook uses the widths gathered so far, so call this after the last row but
    // before the hand-over closes the stream. Just the selected columns are fitted, and a new
    // workbook has nothing but A1 selected.
    if (d && d->stream && d->stream->isOpen()) {
        for (const auto &[column, width] : d->streamWidths) {
            if (column >= d->selection.firstColumn && column <= d->selection.lastColumn)
                d->stream->setColumnWidth(column, width);
        }
        ++d->revision;
        return;
    }
    if (d && !m_session->refusedForStream(*d)) {
        d->book.sheet(d->activeSheet).autofitColumns(d->selection.firstColumn, d->selection.lastColumn);
        ++d->revision;
    }
}

// Changes nothing; the call to document() is there so that a missing workbook is still reported.
// AUTOFITRANGE does the same.
void CVQXEXCEL::AUTOFITROW()
{
    m_session->document();
}

void CVQXEXCEL::AUTOFITRANGE()
{
    m_session->document();
}

void CVQXEXCEL::AUTOFILTER()
{
    if (Session::Document *d = m_session->document(); d && !m_session->refusedForStream(*d)) {
        d->book.sheet(d->activeSheet).setAutofilter(d->selection);
        ++d->revision;
    }
}

void CVQXEXCEL::AUTOFORMAT(quint8)
{
    m_session->notAvailable(QStringLiteral("AutoFormat"));
}

void CVQXEXCEL::MINIMIZE()
{
    m_session->setWindowState(kStateMinimized);
}

void CVQXEXCEL::MAXIMIZE()
{
    m_session->setWindowState(kStateMaximized);
}

void CVQXEXCEL::PRINTOUT(quint8)
{
    Session &s = *m_session;
    if (!s.document())
        return;
    // Prints nothing itself: the workbook goes to the user's program, if the session is visible,
    // and the box tells the user to print from there.
    s.handOverAll();
    rt::message(QStringLiteral("The workbook is printed from the spreadsheet program."));
}

void CVQXEXCEL::FORMATCELL(const QString &numberFormat)
{
    StyleChange change;
    change.numberFormat = rt::clip(numberFormat);
    m_session->styleSelection(change);
}

// Applies each setting as a change of its own, so one bad argument does not stop the others. A
// blank font name, alignment 0, and bold or italic other than 0 or 1 leave that setting alone, but
// size and colour must be valid: size 0 is reported as an error.
void CVQXEXCEL::FORMATCELL(
    const QString &fontName, short size, short colour, qint32 bold, qint32 italic, quint8 alignment)
{
    if (!rt::clip(fontName).isEmpty())
        FONTNAME(fontName);
    FONTSIZE(size);
    FONTBOLD(bold);
    FONTITALIC(italic);
    FONTCOLOR(colour);
    if (alignment != 0)
        HORIZONTALALIGNMENT(alignment);
}

void CVQXEXCEL::FONTNAME(const QString &name)
{
    StyleChange change;
    change.fontName = rt::clip(name);
    m_session->styleSelection(change);
}

void CVQXEXCEL::FONTSIZE(short size)
{
    // 409 is the largest font size the spreadsheet accepts. Before INIT, started() reports its own
    // problem and the complaint about the size is left out.
    if (size < 1 || size > 409) {
        if (m_session->started())
            m_session->fail(QStringLiteral("%1 is not a font size.").arg(size));
        return;
    }
    StyleChange change;
    change.fontSize = size;
    m_session->styleSelection(change);
}

void CVQXEXCEL::FONTCOLOR(short colour)
{
    StyleChange change;
    // The two special codes are passed on as an empty colour. Palette indexes count from 1, so
    // index 3 reads kPalette[2], 0xFF0000.
    if (colour == kColorAutomatic || colour == kColorNone) {
        change.fontColor = std::optional<quint32>();
    } else if (colour >= 1 && colour <= short(kPalette.size())) {
        change.fontColor = std::optional<quint32>(kPalette[std::size_t(colour - 1)]);
    } else {
        if (m_session->started())
            m_session->fail(QStringLiteral("%1 is not a colour of the palette.").arg(colour));
        return;
    }
    m_session->styleSelection(change);
}

void CVQXEXCEL::FONTBOLD(qint32 on)
{
    // Values other than 0 and 1 are ignored without an error and keep the current setting;
    // FONTITALIC does the same.
    if (on != 0 && on != 1)
        return;
    StyleChange change;
    change.bold = on == 1;
    m_session->styleSelection(change);
}

void CVQXEXCEL::FONTITALIC(qint32 on)
{
    if (on != 0 && on != 1)
        return;
    StyleChange change;
    change.italic = on == 1;
    m_session->styleSelection(change);
}

void CVQXEXCEL::HORIZONTALALIGNMENT(quint8 alignment)
{
    const auto a = alignmentOf(alignment);
    if (!a) {
        if (m_session->started())
            m_session->fail(QStringLiteral("%1 is not a horizontal alignment.").arg(alignment));
        return;
    }
    StyleChange change;
    change.alignment = *a;
    m_session->styleSelection(change);
}

void CVQXEXCEL::SELECTSHEET(short sheet)
{
    Session &s = *m_session;
    if (!s.sheetAt(sheet))
        return;
    Session::Document &d = *s.document();
    d.activeSheet = sheet - 1;
    // Back to A1, so that styling on the new sheet does not hit the range selected on the previous
    // one.
    d.selection = CellRange::cell(0, 0);
}

qint32 CVQXEXCEL::COUNTSHEET()
{
    Session::Document *d = m_session->document();
    return d ? d->book.sheetCount() : 0;
}

void CVQXEXCEL::CHANGESHEETNAME(short sheet, const QString &name)
{
    Session &s = *m_session;
    if (!s.sheetAt(sheet))
        return;
    Session::Document &d = *s.document();
    // Cut before the check, because the name to be judged is the one that will be stored: two long
    // names may differ only after the 31st place.
    const QString cut = rt::cutToWidth(name, kMaxSheetName);
    const QString problem = d.book.sheetNameProblem(cut, sheet - 1);
    if (!problem.isEmpty()) {
        s.fail(problem);
        return;
    }
    d.book.renameSheet(sheet - 1, cut);
    ++d.revision;
}

void CVQXEXCEL::ADDSHEET()
{
    if (Session::Document *d = m_session->document(); d && !m_session->refusedForStream(*d)) {
        // The new sheet becomes the active one and starts at A1, so the calls that follow act on
        // it and not on the sheet before.
        d->activeSheet = d->book.insertSheet(d->activeSheet);
        d->selection = CellRange::cell(0, 0);
        ++d->revision;
    }
}

void CVQXEXCEL::PAGESETUP(quint8 paper, quint8 orientation)
{
    if (Session::Document *d = m_session->document(); d && !m_session->refusedForStream(*d)) {
        office::PageSetup &page = d->book.sheet(d->activeSheet).page;
        page.paperSize = paper;
        // Orientation 2 is landscape; other values give portrait without an error.
        page.landscape = orientation == kLandscape;
        ++d->revision;
    }
}

// Takes centimetres in the order right, left, top, bottom and stores inches: 1.27 / 2.54 = 0.5.
void CVQXEXCEL::PAGEMARGIN(double right, double left, double top, double bottom)
{
    if (Session::Document *d = m_session->document(); d && !m_session->refusedForStream(*d)) {
        office::PageSetup &page = d->book.sheet(d->activeSheet).page;
        page.top = top / kCentimetresPerInch;
        page.bottom = bottom / kCentimetresPerInch;
        page.left = left / kCentimetresPerInch;
        page.right = right / kCentimetresPerInch;
        ++d->revision;
    }
}

// Just the text and its alignment are used, here and in SETHEADER; the other arguments are
// accepted and have no effect.
void CVQXEXCEL::SETFOOTER(const QString &text, quint8 alignment, const QString &, short, quint8, quint8, short)
{
    m_session->writeHeaderFooter(true, text, alignment);
}

void CVQXEXCEL::SETHEADER(const QString &text, quint8 alignment, const QString &, short, quint8, quint8, short)
{
    m_session->writeHeaderFooter(false, text, alignment);
}

// Answers from the system locale, needs no started spreadsheet, and leaves the result in STRING1.
// An index not handled below sets it to empty, so an old answer does not linger.
void CVQXEXCEL::APPINTERNATIONAL(quint8 index)
{
    const QLocale locale = QLocale::system();
    QString answer;
    switch (index) {
    case 3:
        answer = locale.decimalPoint();
        break;
    case 4:
        answer = locale.groupSeparator();
        break;
    case 5:
        // Derived from the decimal sign, since a comma cannot be both: a locale writing 1,5 gets
        // ";", one writing 1.5 gets ",".
        answer = locale.decimalPoint() == QStringLiteral(",") ? QStringLiteral(";") : QStringLiteral(",");
        break;
    case 17:
        answer = separatorIn(locale.dateFormat(QLocale::ShortFormat), QStringLiteral("/"));
        break;
    case 18:
        answer = separatorIn(locale.timeFormat(QLocale::ShortFormat), QStringLiteral(":"));
        break;
    default:
        break;
    }
    STRING1 = answer;
}

void CVQXEXCEL::EXECUTEMACRO(const QString &)
{
    if (m_session->started())
        m_session->fail(QStringLiteral("Macros are not run in an exported workbook."));
}

// Charts are not supported: the chart methods from here on report that through notAvailable() and
// change nothing, so an export goes on without its chart. The repeated text brings up one box.
void CVQXEXCEL::ADDCHART(short, quint8, const QString &)
{
    m_session->notAvailable(QStringLiteral("A chart"));
}

void CVQXEXCEL::SETSOURCESHEET(quint8, const QString &, quint8)
{
    m_session->notAvailable(QStringLiteral("A chart"));
}

void CVQXEXCEL::CHARTTITLE(const QString &)
{
    m_session->notAvailable(QStringLiteral("A chart"));
}

void CVQXEXCEL::CHARTTITLEAXISX(const QString &)
{
    m_session->notAvailable(QStringLiteral("A chart"));
}

void CVQXEXCEL::CHARTTITLEAXISY(const QString &)
{
    m_session->notAvailable(QStringLiteral("A chart"));
}

void CVQXEXCEL::CHARTLEGENDSELECT(short)
{
    m_session->notAvailable(QStringLiteral("A chart"));
}

void CVQXEXCEL::DATATABLELEGEND(quint8)
{
    m_session->notAvailable(QStringLiteral("A chart"));
}

void CVQXEXCEL::SETGRIDLINE(quint8, quint8, quint8)
{
    m_session->notAvailable(QStringLiteral("A chart"));
}

// Zero without a message, so a caller looping over the series simply has nothing to do.
qint32 CVQXEXCEL::SERIESCOLLECTIONCOUNT()
{
    return 0;
}

void CVQXEXCEL::SERIESCOLLECTIONAXISGROUP(short, short)
{
    m_session->notAvailable(QStringLiteral("A chart"));
}

void CVQXEXCEL::SETPLOTAREA(short, short, short, short, short, short)
{
    m_session->notAvailable(QStringLiteral("A chart"));
}

void CVQXEXCEL::SETCHARTAREA(short, short, short, short, short, short)
{
    m_session->notAvailable(QStringLiteral("A chart"));
}

// Null without an error when no workbook is open, unlike document(). The pointer is good until a
// workbook is added, closed or discarded; for a streamed workbook the book behind it does not hold
// the rows.
const office::Workbook *CVQXEXCEL::activeWorkbook() const
{
    const Session &s = *m_session;
    return s.active < 0 ? nullptr : &s.documents[std::size_t(s.active)].book;
}

// Holds problems in the order they came, repeats and those not shown in a box included.
QStringList CVQXEXCEL::errors() const
{
    return m_session->errors;
}

QStringList CVQXEXCEL::handedOverFiles() const
{
    return m_session->handedOver;
}
