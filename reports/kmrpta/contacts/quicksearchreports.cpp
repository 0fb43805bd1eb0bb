/*
 * Prints the hits of a quick search from a work table that the search has already filled, one
 * detail line per record in four columns. A command number selects a constant shape, and that
 * shape drives both the layout built in the constructor and the values set for each record, so the
 * variants share one report class. The command object defers construction: its factory checks the
 * table name first and only then creates the report. Within a run, `prepare` must succeed before
 * records are taken, because it creates the context that the record buffer is read from.
 */
#include "reports/kmrpta/contacts/quicksearchreports.h"

#include "data/dictionary/tables/wkmtmp1.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/layout.h"
#include "platform/report/run.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/tempfiles.h"
#include "platform/rt/text.h"
#include "reports/frame/reportframe.h"

#include <QDateTime>
#include <QFileInfo>

#include <array>

using namespace kmdata;

namespace
{

// One of the four reports: its name, its column headings and what each column prints.
struct Shape {
    const char *procedure;
    std::array<const char *, 4> headings;
    std::array<const char *, 4> fields; // "CONNAME": the name filled to 40 characters, then the company
    std::array<int, 4> widths; // characters
    std::array<int, 4> columns; // x of each column, thousandths of an inch
};

// Returns null for a command with no report, which both callers test for. The shapes are function
// statics, so the pointer stays valid after the return and a report can keep a reference to its
// shape.
const Shape *shapeOf(std::int16_t command)
{
    static const Shape contact { "R_ContactSearchContact", { "Database", "Contact", "Field", "Matched" },
        { "DBNAME", "CONNAME", "ADDRESS1", "ADDRESS2" }, { 40, 90, 40, 40 }, { 0, 1500, 5000, 6500 } };
    static const Shape email { "R_ContactSearchByEmail", { "Database", "Email Address", "Name", "Company" },
        { "DBNAME", "E_ADDRESS1", "NAME1", "COMPANY_NAME" }, { 40, 100, 40, 40 }, { 0, 1500, 5000, 6500 } };
    static const Shape phone { "R_ContactSearchByPhone", { "Database", "Phone Number", "Name", "Company" },
        { "DBNAME", "PHONE1", "NAME1", "COMPANY_NAME" }, { 40, 25, 40, 40 }, { 0, 2000, 3700, 5850 } };
    // Same columns as `contact`; only the procedure name differs, and that name also appears in
    // the errors `prepare` returns.
    static const Shape duplicate { "R_ContactSearchDuplicate", { "Database", "Contact", "Field", "Matched" },
        { "DBNAME", "CONNAME", "ADDRESS1", "ADDRESS2" }, { 40, 90, 40, 40 }, { 0, 1500, 5000, 6500 } };
    switch (command) {
    case 1:
        return &email;
    case 2:
        return &phone;
    case 6:
        return &contact;
    case 9:
        return &duplicate;
    default:
        return nullptr;
    }
}

// In the same unit as `Shape::columns`, so the body is 8 inches wide.
constexpr int kBodyWidth = 8000;
constexpr int kFontSize = 8;

class QuickSearchReport : public report::ReportProcedure
{
public:
    QuickSearchReport(const Shape &shape, const QString &heading, const QString &hitTable)
        : m_shape(shape)
        , m_title(rt::cutToWidth(heading, 80))
        , m_hitTable(hitTable)
    {
        report::Band &head = m_layout.pageHeader(1050);
        head.text(6600, 0, 500, 200, QStringLiteral("Page"));
        head.pageNumber(7100, 0, 900, 200);
        head.field(QStringLiteral("RPT_TITLE"), 0, 220, kBodyWidth, 240).withName(QStringLiteral("RPT_TITLE")).bold();
        head.text(0, 500, 500, 200, QStringLiteral("Date:"));
        head.field(QStringLiteral("RPT_DATE"), 500, 500, 1500, 200).withName(QStringLiteral("RPT_DATE"));
        head.text(2200, 500, 500, 200, QStringLiteral("Time:"));
        head.field(QStringLiteral("RPT_TIME"), 2700, 500, 1300, 200, QStringLiteral("@t4"));
        head.box(0, 780, kBodyWidth, 250);
        report::Band &detail = m_layout.detail(QStringLiteral("detail"), 200);
        for (std::size_t c = 0; c < 4; ++c) {
            const int x = m_shape.columns[c];
            // A column runs to the start of the next one, less a gap of 50; the last runs to the
            // body edge. For the phone shape, column 1 gets 3700 - 2000 - 50 = 1650 and column 3
            // gets 8000 - 5850 - 50 = 2100.
            const int width = (c + 1 < 4 ? m_shape.columns[c + 1] : kBodyWidth) - x - 50;
            head.text(x + 30, 810, width, 200, QString::fromLatin1(m_shape.headings[c])).bold();
            // The control is keyed by the shape's field name, the same string `takeRecord` passes
            // to `set`, so the two must stay in step.
            detail.field(QString::fromLatin1(m_shape.fields[c]), x + 30, 0, width, 200);
        }
        // Runs after the controls are added; one added to either band below this loop would miss
        // the common font size.
        for (report::Band *band : { &head, &detail })
            for (report::Control &control : band->controls())
                control.font.size = kFontSize;
    }

    QString procedureName() const override { return QString::fromLatin1(m_shape.procedure); }
    report::ReportLayout &layout() override { return m_layout; }
    report::RowSource &rows() override { return m_rows; }

    report::Error prepare(report::RunContext &) override
    {
        // The clock is read once, so the printed date and time belong to the same moment even when
        // the run starts around midnight.
        const QDateTime now = QDateTime::currentDateTime();
        m_date = rt::makeDate(now.date().year(), now.date().month(), now.date().day());
        m_time = rt::makeTime(now.time().hour(), now.time().minute(), now.time().second());
        m_db = makeReportContext();
        // The file name has to be in place before `openFile`, since it points the table definition
        // at this search's own hit table.
        m_db->setFileName(WKMTMP1::info(), m_hitTable);
        abc::FileManager &table = Access_WKMTMP1(*m_db);
        if (store::Error e = table.openFile())
            return report::makeError(e.text(), procedureName());
        std::int64_t count = 0;
        if (store::Error e = table.records(count))
            return report::makeError(e.text(), procedureName());
        m_rows.reset(&table, count);
        return {};
    }

    void openReport(report::ReportWriter &w) override
    {
        // The date picture is a system setting, so it is applied when the report opens. The lookup
        // relies on the name given to the control in the constructor.
        m_layout.control(QStringLiteral("RPT_DATE"))->picture = GV_CSYSTEM.datePicture();
        w.set(QStringLiteral("RPT_TITLE"), m_title);
        w.set(QStringLiteral("RPT_DATE"), report::Value::date(m_date));
        w.set(QStringLiteral("RPT_TIME"), report::Value::time(m_time));
    }

    void takeRecord(report::ReportWriter &w) override
    {
        const WKMTMP1_Record &row = WKMTMP1_RECORD(*m_db);
        for (std::size_t c = 0; c < 4; ++c) {
            const QString field = QString::fromLatin1(m_shape.fields[c]);
            // Cuts by character count, independently of the column's printed width. CONNAME allows
            // 90: 40 for the filled name, which leaves 50 for the company.
            w.set(field, rt::cutToWidth(valueOf(row, field), m_shape.widths[c]));
        }
        w.print(QStringLiteral("detail"));
    }

    // The hit table is the search's: it is closed, never removed.
    void kill() override { m_db.reset(); }

private:
    // Maps a shape's field name to the record's value. A name not tested for falls through to the
    // company, so a new field in a shape needs its own branch here.
    static QString valueOf(const WKMTMP1_Record &row, const QString &field)
    {
        if (field == u"CONNAME")
            return row.NAME1.padded() + row.COMPANY_NAME.str();
        if (field == u"DBNAME")
            return row.DBNAME.str();
        if (field == u"ADDRESS1")
            return row.ADDRESS1.str();
        if (field == u"ADDRESS2")
            return row.ADDRESS2.str();
        if (field == u"E_ADDRESS1")
            return row.E_ADDRESS1.str();
        if (field == u"PHONE1")
            return row.PHONE1.str();
        if (field == u"NAME1")
            return row.NAME1.str();
        return row.COMPANY_NAME.str();
    }

    // Refers to one of the statics in `shapeOf`, not to a copy.
    const Shape &m_shape;
    QString m_title;
    QString m_hitTable;
    report::ReportLayout m_layout;
    FileOrderRows m_rows;
    std::unique_ptr<abc::Context> m_db;
    rt::Date m_date = 0;
    rt::Time m_time = 0;
};

} // namespace

std::unique_ptr<report::ReportProcedure> makeQuickSearchReport(
    std::int16_t command, const QString &heading, const QString &hitTable)
{
    const Shape *shape = shapeOf(command);
    if (!shape)
        return nullptr;
    return std::make_unique<QuickSearchReport>(*shape, heading, hitTable);
}

bool isPrivateHitTable(const QString &hitTable)
{
    return isPrivateWorkTable(hitTable);
}

// For a command without a shape, the result comes back with `make` and the progress title left as
// default-constructed.
ReportCommand quickSearchReportCommand(std::int16_t command)
{
    ReportCommand procedure;
    if (!shapeOf(command))
        return procedure;
    // Captures the command by value because the factory runs after this function has returned.
    // `run.first` is the heading and `run.second` the hit table's name.
    procedure.make = [command](ui::WindowContext &, const ReportRun &run) -> std::unique_ptr<report::ReportProcedure> {
        // The table is named by the caller: one that is not a search's own is not read, so the
        // call cannot make the report open another file.
        if (!isPrivateHitTable(run.second)) {
            rt::message(QStringLiteral("The search result cannot be printed: its work table is not in the "
                                       "program's private temporary folder."),
                rt::kInformationWindow, rt::Icon::Exclamation);
            // The user has already seen the message; the null result means there is no report to
            // run.
            return nullptr;
        }
        return makeQuickSearchReport(command, run.first, run.second);
    };
    procedure.progressTitle = QStringLiteral("Progress...");
    return procedure;
}
