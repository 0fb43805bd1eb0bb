/*
 * Writes a selection of contacts or companies to a delimited text file or an Excel workbook, and
 * holds the windows that start these exports and show their progress. A prompt yields
 * SelectionTables; SelectionValues opens their work files, steps through them in file order and
 * hands out each row's values by the columns of the settings; the two writing functions pull rows
 * from it until next() returns false. SelectionValues::open has to succeed before rows are read.
 * The text window waits for its Start Export button, while the Excel window queues its writing
 * from Init.
 */
#include "reports/kmrpta/exports/exportcontacts.h"

#include "objects/filters/criteria.h"
#include "objects/filters/fieldcatalogue.h"
#include "data/dictionary/tables/wkmtmp1.h"
#include "data/dictionary/tables/wkmtmp2.h"
#include "data/dictionary/tables/wkmtmp4.h"
#include "data/dictionary/tables/wkmtmp5.h"
#include "data/excel.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/office/cellref.h"
#include "platform/office/mergedata.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "platform/rt/text.h"
#include "platform/store/table.h"
#include "reports/frame/reportframe.h"
#include "reports/kmrpta/contacts/contactrun.h"
#include "reports/kmrpta/contacts/criteriawindow.h"
#include "util/textfns.h"

#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>

#include <limits>

using namespace kmdata;

namespace kmrpta
{

namespace
{
// The one user field whose line breaks values() takes out, and only when the widths ask for notes
// on one line.
constexpr int kNotes = 1550;

// A selection's work table that cannot be opened: which one, and the driver's own words.
QString workTableError(const QString &path, const store::Error &e)
{
    QString text = QStringLiteral("Unable to open the selection's work table.|") + path + QStringLiteral("|Error: ") + e.text();
    if (!e.driverText.isEmpty())
        text += u'|' + e.driverText;
    return text;
}
} // namespace

// Reads the chosen columns up to the first blank name, so a gap ends the list: "City", "", "Fax"
// yields City alone. Titles and numbers grow together and share their index, which the value and
// cell code relies on.
ExportColumns exportColumns(const kmcrm::ReportSettings &settings)
{
    ExportColumns columns;
    for (std::size_t n = 0; n < settings.R_FIELDNAME.size(); ++n) {
        const QString title = rt::clip(settings.R_FIELDNAME[n].str());
        if (title.isEmpty())
            break;
        columns.titles << title;
        columns.numbers.push_back(settings.R_FIELDNO[n]);
    }
    return columns;
}

// A table read in file order a slice at a time by one statement each, every record loaded into
// the manager's buffer as it is taken: no read per record. At most `left` records are taken (the
// count when the table was opened); a failed read ends the table.
class FileSlices
{
public:
    // Starts again at the beginning of the table and asks for all its stored columns. A null table
    // or a count of 0 makes next() return null at once.
    void reset(abc::FileManager *table, std::int64_t count)
    {
        m_table = table;
        m_left = count;
        m_after = 0;
        m_slice.clear();
        m_at = 0;
        m_columns.clear();
        if (table)
            for (int c = 0; c < table->info().store.columnCount; ++c)
                m_columns.push_back(c);
    }
    // The next record, not yet in the buffer; null at the end.
    const store::SliceRow *next()
    {
        if (!m_table || m_left <= 0)
            return nullptr;
        // A statement runs only when the slice is used up: with 600 records, calls 1, 257 and 513
        // read from the table and the others are served from memory.
        if (m_at >= m_slice.size()) {
            m_at = 0;
            if (!m_table->table()
                     ->rowsAfter(m_after, std::numeric_limits<store::RowId>::max(), kSliceRows, m_columns, m_slice)
                     .ok()
                || m_slice.empty()) {
                m_slice.clear();
                // Zero left makes the end final: later calls return at the first test instead of
                // reading again.
                m_left = 0;
                return nullptr;
            }
            m_after = m_slice.back().rowid;
        }
        --m_left;
        // Points into m_slice, so the row is valid only until a later next() refills the slice or
        // reset() clears it.
        return &m_slice[m_at++];
    }
    // Replaces the record in the manager's buffer. next() alone leaves the buffer as it was, so
    // callers pair the two.
    void load(const store::SliceRow &row) const { m_table->info().fromRow(row.values, m_table->buffer()); }

private:
    static constexpr int kSliceRows = 256;
    abc::FileManager *m_table = nullptr;
    std::vector<int> m_columns;
    std::vector<store::SliceRow> m_slice;
    std::size_t m_at = 0;
    store::RowId m_after = 0;
    std::int64_t m_left = 0;
};

struct SelectionValues::Impl {
    // Held by reference, so the caller's SelectionTables has to live at least until open() has
    // read the file names from it.
    const SelectionTables &tables;
    bool companies;
    Widths widths;
    std::unique_ptr<abc::Context> db {};
    std::unique_ptr<kmcrm::FieldCatalogue> catalogue {};
    abc::FileManager *rows = nullptr;
    abc::FileManager *users = nullptr;
    FileSlices order {};
    // One field type for each export column, at the same index as the column's number; empty until
    // open() has run.
    std::vector<std::int16_t> types {};
    // The user-field rows read in file order beside the rows: the one the reading waits on, in
    // the buffer while it is pending.
    FileSlices userOrder {};
    const store::SliceRow *userPending = nullptr;
    // At the end userPending turns null but the buffer keeps the last row loaded, which is why
    // values() tests userPending before it compares owners.
    void nextUserRow()
    {
        userPending = userOrder.next();
        if (userPending)
            userOrder.load(*userPending);
    }

    // Companies are read from WKMTMP4 with their user fields in WKMTMP5, contacts from WKMTMP1 and
    // WKMTMP2. These three functions let the reading code serve both kinds.
    const abc::TableInfo &rowInfo() const { return companies ? WKMTMP4::info() : WKMTMP1::info(); }
    const abc::TableInfo &userInfo() const { return companies ? WKMTMP5::info() : WKMTMP2::info(); }
    QString oid() const { return companies ? WKMTMP4_RECORD(*db).OID.str() : WKMTMP1_RECORD(*db).OID.str(); }
};

SelectionValues::SelectionValues(const SelectionTables &tables, bool companies, Widths widths)
    : d(new Impl { tables, companies, widths })
    , m_columns(exportColumns(tables.settings))
{
}

SelectionValues::~SelectionValues()
{
    // Both managers were obtained from the context in Impl, so they are closed before Impl is
    // destroyed.
    if (d->users)
        d->users->close();
    if (d->rows)
        d->rows->close();
}

// Returns the message to show, or an empty string on success. A row table that cannot be opened or
// counted stops the export; a user-field table that fails is reported through ERRMSG, and the
// export goes on with the fields above 1000 empty.
QString SelectionValues::open()
{
    d->db = makeReportContext();
    abc::Context &db = *d->db;
    // The table definition is pointed at this selection's own work file before the manager opens
    // it.
    db.setFileName(d->rowInfo(), d->tables.rows);
    d->rows = &db.access(d->rowInfo());
    if (const store::Error e = d->rows->openFile(); !e.ok())
        return workTableError(d->tables.rows, e);
    // The count taken here also caps how many records next() hands out.
    if (const store::Error e = d->rows->records(m_count); !e.ok())
        return workTableError(d->tables.rows, e);
    d->order.reset(d->rows, m_count);
    if (d->companies) {
        // The filter object serves as the field catalogue: types, standard values and user values
        // are all looked up in it by field number.
        auto c = std::make_unique<CCOMPFILTEROBJ>(db);
        c->ADDCOMPANYNOTES = 1;
        c->INIT(GV_CSYSTEM);
        d->catalogue = std::move(c);
    } else {
        auto c = std::make_unique<CCONTFILTEROBJ>(db);
        c->ADDCONTACTNOTES = 1;
        c->INIT(GV_CSYSTEM);
        d->catalogue = std::move(c);
    }
    // The types come from the field list, which INIT leaves for the first use to build.
    if (d->catalogue->FILFIELDQ.empty())
        d->catalogue->BUILDFIELDQ();
    for (const std::int16_t no : m_columns.numbers)
        d->types.push_back(d->catalogue->GETFIELDTYPE(no));
    if (!d->tables.userRows.isEmpty()) {
        db.setFileName(d->userInfo(), d->tables.userRows);
        abc::FileManager &users = db.access(d->userInfo());
        store::Error e = users.openFile();
        // values() falls back on a keyed read by owner, so the table counts as usable only once
        // its keys are rebuilt.
        if (e.ok())
            e = users.rebuildKeys();
        if (e.ok()) {
            d->users = &users;
            std::int64_t userCount = 0;
            (void)users.records(userCount); // none counted: every row reads its own by the key
            d->userOrder.reset(&users, userCount);
            // Puts the first user-field row into the buffer, so that the first values() call has
            // an owner to compare with.
            d->nextUserRow();
        } else
            GV_CTERMS.ERRMSG(2, kIndexUnbuilt, &users);
    }
    return QString();
}

// Moves to the next record and loads it. name(), oid() and values() read that buffer, so they
// describe a row only after this has returned true.
bool SelectionValues::next()
{
    const store::SliceRow *row = d->order.next();
    if (row)
        d->order.load(*row);
    return row != nullptr;
}

QString SelectionValues::name() const
{
    return rt::clip(d->companies ? WKMTMP4_RECORD(*d->db).COMPANY_NAME.str() : WKMTMP1_RECORD(*d->db).NAME1.str());
}

QString SelectionValues::oid() const
{
    return rt::clip(d->oid());
}

// A column past the list, or any column before open(), has type 0.
std::int16_t SelectionValues::type(std::size_t column) const
{
    return column < d->types.size() ? d->types[column] : std::int16_t(0);
}

bool SelectionValues::isNumber(std::size_t column) const
{
    if (column >= d->types.size())
        return false;
    // A user number the field group does not name is still a number.
    const std::int16_t no = m_columns.numbers[column];
    // With type 0, field 1350 counts as a number and field 1450 does not.
    return d->types[column] == kmcrm::kFilterNumber || (d->types[column] == 0 && no >= 1300 && no <= 1399);
}

// Chooses the cell by the field's type, with text as the fallback. An empty value gives an empty
// cell and a number field goes through fromEntry; a date or time that its picture cannot read back
// leaves the switch and is written as text.
office::CellValue SelectionValues::cell(std::size_t column, const QString &value) const
{
    using office::CellValue;
    if (value.isEmpty())
        return {};
    if (isNumber(column))
        return CellValue::fromEntry(value);
    bool ok = false;
    switch (type(column)) {
    case kmcrm::kFilterDate: {
        const QString picture = d->catalogue->datePicture();
        const rt::Date date = rt::deformatDate(value, picture, &ok);
        // A successful parse is not enough: a result at or below kNoDate is left as text too.
        if (ok && date > rt::kNoDate)
            return CVQXEXCEL::dateCell(date, picture);
        break;
    }
    case kmcrm::kFilterTime: {
        const QString &picture = kmcrm::FieldCatalogue::timePicture();
        const rt::Time time = rt::deformatTime(value, picture, &ok);
        if (ok && time > rt::kNoTime)
            return CVQXEXCEL::timeCell(time, picture);
        break;
    }
    default:
        break;
    }
    // A post code "01234" or "=1+1" stays the text it is.
    return CellValue::ofText(value);
}

// Builds the row in two passes: standard fields first, with an empty place held for each user
// field, then the user fields from the owner's user-field rows. The list has one entry for each
// column, in column order, so callers can use the index as the column.
QStringList SelectionValues::values() const
{
    const std::size_t n = m_columns.numbers.size();
    QStringList out;
    out.reserve(qsizetype(n));
    bool users = false;
    for (const std::int16_t no : m_columns.numbers) {
        // Field 1000 falls in both ranges: it gets a standard value here, and take() replaces it
        // when a user-field row is found. 999 is standard only, 1001 is user only.
        users = users || (no >= 1000 && no <= 1999);
        out << (no <= 1000 ? rt::clip(rt::cutToWidth(d->catalogue->GETFIELDVALUE(no, QStringLiteral("1")), d->widths.standard))
                           : QString());
    }
    // Without a user column or an open user-field table, the first pass is the whole answer.
    if (!users || !d->users)
        return out;
    abc::FileManager &u = *d->users;
    const int column = u.columnOf(d->companies ? "COMPANY_OID" : "CONTACT_OID");
    const QString own = rt::clip(d->oid());
    // Tests whichever user-field row is in the buffer at the time of the call, so its answer
    // changes with each load or read.
    const auto mine = [&] { return rt::clip(store::asText(u.column(column))).compare(own, Qt::CaseInsensitive) == 0; };
    // Every user-field row of the contact or company: the last one read wins.
    const auto take = [&] {
        // Each call overwrites all user columns, empty values included, so a later row replaces an
        // earlier one outright instead of filling its gaps.
        for (std::size_t i = 0; i < n; ++i) {
            const std::int16_t no = m_columns.numbers[i];
            if (no < 1000 || no > 1999)
                continue;
            QString v = d->catalogue->GETUSERFIELDVALUE(no, QStringLiteral("1"));
            // The breaks come out before the cut to width, so they use up none of it.
            if (no == kNotes && d->widths.notesOnOneLine)
                v = VQXAPI_REMOVECRLF(2, v).remove(u'\n');
            out[qsizetype(i)] = rt::clip(rt::cutToWidth(v, d->widths.user));
        }
    };
    // The selection writes the user-field rows in the order of its rows: read both in step, and
    // by the key only for a row whose user-field rows are not the next ones.
    bool found = false;
    // With rows A, B, C and user-field rows for A, A, C: A takes two and leaves C's pending, B
    // matches nothing here and goes to the key, and C takes the pending one.
    while (d->userPending && mine()) {
        take();
        found = true;
        d->nextUserRow();
    }
    // One match in step skips the keyed read, which relies on an owner's user-field rows lying
    // next to each other in the file.
    if (found)
        return out;
    // The keyed read works in the same buffer that holds the pending row, hence the reload below.
    u.clearBuffer();
    u.setColumn(column, own);
    u.setFrom(d->userInfo().keyIndex(d->companies ? "COMPANY_OID_IX" : "CONTACT_OID_IX"), 1);
    // Rows arrive in key order, so the first one of another owner ends the run. An owner without
    // user-field rows stops at once and keeps its user columns empty.
    while (u.next().ok() && mine())
        take();
    // Back to the row the in-step reading waits on.
    u.clearBuffer();
    // Without this reload the next values() call would compare its owner with a blank record and
    // miss the pending row.
    if (d->userPending)
        d->userOrder.load(*d->userPending);
    return out;
}

// Returns the reason a delimiter is refused, or an empty string. Only the first character counts,
// and the test for empty text has to come first because at(0) needs a character. isSpace refuses a
// tab as well, which the window offers as a choice of its own.
QString delimiterProblem(const QString &custom)
{
    if (custom.isEmpty() || custom.at(0).isSpace())
        return QStringLiteral("The custom delimiter cannot be a blank.");
    if (custom.at(0) == u'"')
        return QStringLiteral("The custom delimiter cannot be a double quote.");
    return QString();
}

// Writes the titles and then one record for each row; rows has to be open already, and progress
// may be empty. A failed write ends the loop, and the result is then whatever close() reports.
QString writeDelimitedFile(SelectionValues &rows, const QString &path, QChar delimiter,
    const std::function<void(const QString &, std::int64_t)> &progress)
{
    office::MergeDataWriter writer({ delimiter, true });
    if (QString problem = writer.open(path); !problem.isEmpty())
        return problem;
    writer.writeTitles(rows.columns().titles);
    std::int64_t written = 0;
    while (rows.next()) {
        // Called ahead of the write with the number of rows already done, so the first call passes
        // 0.
        if (progress)
            progress(rows.name(), written);
        if (!writer.writeValues(rows.values(), 0))
            break;
        ++written;
    }
    // The empty name marks the end of the writing; the export windows' callback ignores it.
    if (progress)
        progress(QString(), written);
    return writer.close();
}

// Streams the titles and then typed cells, and returns the last file the workbook object handed
// over, or an empty string when there is none. Titles take row 1, so row - 1 is the number of
// records written so far.
QString writeSelectionWorkbook(
    SelectionValues &rows, const std::function<void(const QString &, std::int64_t)> &progress)
{
    CVQXEXCEL excel;
    excel.CONSTRUCT();
    excel.INIT();
    excel.SHOWEXCEL(1);
    excel.STREAMDOCUMENT();
    const ExportColumns &columns = rows.columns();
    std::vector<std::pair<short, QString>> cells;
    // The apostrophe marks a title as text for Excel. The values below need none, because cell()
    // has already given them a type.
    for (qsizetype c = 0; c < columns.titles.size(); ++c)
        cells.emplace_back(short(c + 1), QStringLiteral("'") + columns.titles.at(c));
    excel.STREAMROW(1, cells);
    qint32 row = 1;
    while (rows.next()) {
        if (progress)
            progress(rows.name(), row - 1);
        const QStringList values = rows.values();
        std::vector<std::pair<short, office::CellValue>> typed;
        // Empty values are left out, yet the column number comes from c, so the remaining cells
        // keep their columns.
        for (qsizetype c = 0; c < values.size(); ++c) {
            if (!values.at(c).isEmpty())
                typed.emplace_back(short(c + 1), rows.cell(std::size_t(c), values.at(c)));
        }
        excel.STREAMROW(++row, typed);
    }
    if (progress)
        progress(QString(), row - 1);
    // At least one column is selected even without titles: none gives A:A, three give A:C.
    excel.COLUMNSELECT(1, QStringLiteral("A:") + office::columnName(int(std::max<qsizetype>(1, columns.titles.size()))));
    excel.AUTOFITCOLUMN();
    excel.MINIMIZE();
    const QStringList files = excel.handedOverFiles();
    return files.isEmpty() ? QString() : files.last();
}

namespace
{

// Characters the message line takes; show() and progress() cut longer texts to this.
constexpr int kMessageWidth = 40;
const QString kExportDone = QStringLiteral("Export done.");

// What both export windows show: the message line and the two counters.
class ExportWindow : public ui::WindowManager
{
public:
    using ui::WindowManager::WindowManager;

protected:
    // Creates the fields that show(), counters() and progress() write to, so Init has to call it
    // before any of them is used.
    void addCounters(const QString &totalLabel)
    {
        m_message = addEntry(addRow(), QStringLiteral("Message"), kMessageWidth);
        m_message->setReadOnly(true);
        m_message->setMinimumWidth(m_message->fontMetrics().averageCharWidth() * (kMessageWidth + 2));
        m_total = addEntry(addRow(totalLabel), QStringLiteral("Total"), 10);
        m_total->setReadOnly(true);
        m_exported = addEntry(addRow(QStringLiteral("Exported:")), QStringLiteral("Exported"), 10);
        m_exported->setReadOnly(true);
    }
    void show(const QString &message)
    {
        m_message->setText(message.left(kMessageWidth));
        // The export runs on the window's own thread, so the window repaints only when events are
        // processed. User input stays queued, so no button can act in the middle of the work.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    void counters(std::int64_t total, std::int64_t exported)
    {
        m_total->setText(QString::number(total));
        m_exported->setText(QString::number(exported));
    }
    // Progress of the writing: the row's name, the counter every fifth row.
    std::function<void(const QString &, std::int64_t)> progress(const std::int64_t &total)
    {
        // total is captured by reference and has to outlive the callback; both callers pass a
        // local that lasts through the writing.
        return [this, &total](const QString &name, std::int64_t written) {
            if (name.isEmpty())
                return;
            m_message->setText(QString(QStringLiteral("Export ") + name).left(kMessageWidth));
            // The counters move at 0, 5, 10 and so on, and events are processed only then, which
            // keeps the cost per row low.
            if (written % 5 == 0) {
                counters(total, written);
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            }
        };
    }

    QLineEdit *m_message = nullptr;
    QLineEdit *m_total = nullptr;
    QLineEdit *m_exported = nullptr;
};

QString defaultExportFile()
{
    return QDir(GV_CSYSTEM.KM.INSTALL_DIR.str()).filePath(QStringLiteral("system/Export.csv"));
}

// The user sets a file, a delimiter and a selection in any order, and Start Export checks them.
// m_tables carries the selection from Use Criteria to the export.
class ExportTextWindow : public ExportWindow
{
public:
    explicit ExportTextWindow(ui::WindowContext &context)
        : ExportWindow(context, QStringLiteral("ExportContactText"))
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Export Contact Data to Text File"));
        QHBoxLayout *file = addRow(QStringLiteral("Export File:"));
        m_file = addEntry(file, QStringLiteral("ExportFile"), 255);
        m_file->setText(defaultExportFile());
        m_file->setMinimumWidth(m_file->fontMetrics().averageCharWidth() * 50);
        addButton(QStringLiteral("Browse"), QStringLiteral("..."), [this] { chooseFile(); }, file);

        QHBoxLayout *delimiters = addRow(QStringLiteral("Field Delimiter"));
        auto *group = new QButtonGroup(window());
        for (const auto &[name, text] : { std::pair { "Comma", "Comma" }, std::pair { "Tab", "Tab" }, std::pair { "Custom", "Custom" } }) {
            auto *b = new QRadioButton(QString::fromLatin1(text), window());
            b->setObjectName(QString::fromLatin1(name));
            group->addButton(b);
            delimiters->addWidget(b);
            // Each of the three buttons looks at the state of Custom, so the entry is enabled only
            // while Custom is the choice.
            watch(b, [this] { m_custom->setEnabled(control(QStringLiteral("Custom"))->property("checked").toBool()); });
        }
        qobject_cast<QRadioButton *>(control(QStringLiteral("Comma")))->setChecked(true);
        m_custom = addEntry(delimiters, QStringLiteral("CustomDelimiter"), 1);
        m_custom->setMaxLength(1);
        m_custom->setText(QStringLiteral("|"));
        // Comma is the starting choice, so the custom entry begins disabled.
        m_custom->setEnabled(false);

        addCounters(QStringLiteral("Total record:"));
        QHBoxLayout *buttons = addRow();
        addButton(QStringLiteral("UseCriteria"), QStringLiteral("Use Criteria"), [this] { useCriteria(); }, buttons);
        addButton(QStringLiteral("StartExport"), QStringLiteral("&Start Export"), [this] { startExport(); }, buttons);
        buttons->addStretch();
        addButton(QStringLiteral("Close"), QStringLiteral("Close"), [this] { post(ui::RequestCompleted); }, buttons);
        keepAtBottom(buttons);
        counters(0, 0);
        return ExportWindow::Init();
    }

    void Kill() override
    {
        // The selection goes with the window, even when no export was run.
        m_tables.reset();
        ExportWindow::Kill();
    }

private:
    void chooseFile()
    {
        rt::FileChoiceRequest request;
        request.kind = rt::FileChoiceKind::Save;
        request.title = QStringLiteral("Select A File");
        request.folder = QDir(GV_CSYSTEM.KM.INSTALL_DIR.str()).filePath(QStringLiteral("system"));
        request.fileName = m_file->text();
        request.filter = QStringLiteral("Comma Seprated Values Files(CSV)|*.csv|Text Files|*.txt|All Files|*.*");
        // A cancelled choice leaves the entry as it was.
        if (const std::optional<QString> chosen = rt::chooseFile(request))
            m_file->setText(*chosen);
    }

    void useCriteria()
    {
        // A cancelled prompt keeps the selection made before.
        if (std::unique_ptr<SelectionTables> tables = promptContacts(context(),
                { 3, kPromptPrime, QStringLiteral("Export Contact data to Text File"), true, QString(), true }))
            m_tables = std::move(tables);
    }

    bool checked(const char *name) const { return control(QString::fromLatin1(name))->property("checked").toBool(); }

    void resetCustom() { m_custom->setText(QStringLiteral("|")); }

    // Checks the selection, the delimiter, the user's consent and an existing file in that order
    // before a row is read. Each early return keeps the selection, so the user can correct the
    // input and start again; a finished export drops it and disables Start Export.
    void startExport()
    {
        if (!m_tables) {
            rt::message(QStringLiteral(
                "No export criteria selected.|Click on the Use Criteria button to select contacts to export."));
            control(QStringLiteral("UseCriteria"))->setFocus();
            return;
        }
        QChar delimiter = u',';
        if (checked("Tab"))
            delimiter = u'\t';
        else if (checked("Custom")) {
            // Quoted values back to back, or split at a quote or line break, cannot be read again.
            if (const QString problem = delimiterProblem(m_custom->text()); !problem.isEmpty()) {
                rt::message(problem);
                m_custom->setFocus();
                return;
            }
            // delimiterProblem has already refused an empty text, so there is a character to take.
            delimiter = m_custom->text().at(0);
        }
        if (!rt::confirm(QStringLiteral("Comfirm to export data?"))) {
            // Declining also puts the bar back, so a custom delimiter has to be typed again.
            resetCustom();
            return;
        }
        const QString path = rt::clip(m_file->text());
        if (QFileInfo::exists(path)) {
            if (!rt::confirm(QStringLiteral("File to be exported exists, replace existing file?"))) {
                resetCustom();
                return;
            }
            QFile::remove(path);
        }
        SelectionValues rows(*m_tables, false, {});
        show(QStringLiteral("Building index, please wait..."));
        // The selection's work table, not the export file: the message names it.
        if (const QString e = rows.open(); !e.isEmpty()) {
            rt::message(e);
            return;
        }
        const std::int64_t total = rows.count();
        counters(total, 0);
        if (const QString e = writeDelimitedFile(rows, path, delimiter, progress(total)); !e.isEmpty()) {
            rt::message(QStringLiteral("Unable to create export file.|") + path + QStringLiteral("|Error:") + e);
            return;
        }
        // The callback moves the counter only every fifth row, so the final figure is set here: 23
        // rows would otherwise stay at 20.
        counters(total, total);
        show(kExportDone);
        control(QStringLiteral("StartExport"))->setEnabled(false);
        resetCustom();
        m_tables.reset();
    }

    QLineEdit *m_file = nullptr;
    QLineEdit *m_custom = nullptr;
    std::unique_ptr<SelectionTables> m_tables;
};

// The workbook exports write while they start; the window then only offers Close.
class ExportExcelWindow : public ExportWindow
{
public:
    // tables may be null for contacts; writeRows then says there is nothing to export.
    ExportExcelWindow(ui::WindowContext &context, bool companies, std::unique_ptr<SelectionTables> tables)
        : ExportWindow(context, companies ? QStringLiteral("ExportCompanyProfileToExcel") : QStringLiteral("ExportToExcel"))
        , m_companies(companies)
        , m_tables(std::move(tables))
    {
    }

    rt::Level Init() override
    {
        setTitle(m_companies ? QStringLiteral("Export Company Profiles to Microsoft Excel")
                             : QStringLiteral("Export Contact Data to Microsoft Excel"));
        addCounters(QStringLiteral("Total Records:"));
        // Where the workbook went, once it is written.
        m_workbook = addEntry(addRow(QStringLiteral("Workbook:")), QStringLiteral("Workbook"), 4096);
        m_workbook->setReadOnly(true);
        QHBoxLayout *buttons = addRow();
        buttons->addStretch();
        addButton(QStringLiteral("Close"), QStringLiteral("Close"), [this] { post(ui::RequestCompleted); }, buttons);
        keepAtBottom(buttons);
        counters(0, 0);
        const rt::Level level = ExportWindow::Init();
        // Queued instead of called, so Init returns first and the writing starts from the event
        // loop. With window() as the context object, Qt drops the call if that widget is destroyed
        // before then.
        QMetaObject::invokeMethod(window(), [this] { write(); }, Qt::QueuedConnection);
        return level;
    }

    void Kill() override
    {
        m_tables.reset();
        ExportWindow::Kill();
    }

    // Runs the export now (the window does it once it shows).
    void write()
    {
        if (m_written)
            return;
        // Set before the work starts, because events are processed during the writing and a second
        // call arriving then has to return at once.
        m_written = true;
        QWidget *close = control(QStringLiteral("Close"));
        // Close is hidden during the writing and comes back whichever way writeRows ends.
        close->setVisible(false);
        writeRows();
        close->setVisible(true);
    }

private:
    // Ends early without a selection, on a table error, with no records or when the user declines;
    // the Workbook field then stays empty.
    void writeRows()
    {
        if (!m_tables) {
            rt::message(QStringLiteral("No record to export."));
            return;
        }
        SelectionValues rows(*m_tables, m_companies, { 40, 2000 });
        if (const QString e = rows.open(); !e.isEmpty()) {
            rt::message(e, QStringLiteral("Error"), rt::Icon::Hand);
            return;
        }
        const std::int64_t total = rows.count();
        counters(total, 0);
        if (total == 0) {
            rt::message(QStringLiteral("No record to export."));
            return;
        }
        // 300 records go ahead without a question; 301 is the first count that asks.
        if (total > 300
            && !rt::confirm(QStringLiteral("You have selected ") + QString::number(total)
                + QStringLiteral(" records to export,|it may take some time.|Continue?")))
            return;
        show(QStringLiteral("Initialize Excel..."));
        const QString file = writeSelectionWorkbook(rows, progress(total));
        counters(total, total);
        show(kExportDone);
        m_workbook->setText(file);
    }

    bool m_companies;
    QLineEdit *m_workbook = nullptr;
    std::unique_ptr<SelectionTables> m_tables;
    bool m_written = false;
};

// The prompt runs before the window is made, so the window receives a finished selection and can
// start writing by itself.
std::unique_ptr<ui::WindowManager> exportToExcel(ui::WindowContext &context, bool companies)
{
    const PromptCall call { 3, kPromptPrime,
        companies ? QStringLiteral("Export Company Profiles to Excel") : QStringLiteral("Export Contact data to Excel"), true,
        QString(), true };
    std::unique_ptr<SelectionTables> tables = companies ? promptCompanies(context, call) : promptContacts(context, call);
    // The company export ends with its prompt; the contact export says there is nothing to export.
    if (!tables && companies)
        return nullptr;
    return std::make_unique<ExportExcelWindow>(context, companies, std::move(tables));
}

} // namespace

// Returns a command that opens the window for the code. A code other than 102, 103 or 106 gets a
// command whose open is left unset.
ReportCommand exportCommand(std::int16_t code)
{
    ReportCommand command;
    switch (code) {
    case 102:
    case 106:
        // The two codes share this branch, so the kind is captured by value when the command is
        // built: true for 106, false for 102.
        command.open = [companies = code == 106](ui::WindowContext &context, const ReportRun &) {
            return exportToExcel(context, companies);
        };
        break;
    case 103:
        command.open = [](ui::WindowContext &context, const ReportRun &) -> std::unique_ptr<ui::WindowManager> {
            return std::make_unique<ExportTextWindow>(context);
        };
        break;
    default:
        break;
    }
    return command;
}

} // namespace kmrpta
