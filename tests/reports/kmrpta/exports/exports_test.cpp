// The contact and company exports: delimited text read back by Python's csv module, workbooks read
// back from the handed-over file, and the export windows driven as a user would.
#include "objects/filters/criteria.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/hv_country.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/wkmtmp1.h"
#include "data/dictionary/tables/wkmtmp2.h"
#include "data/dictionary/tables/wkmtmp4.h"
#include "data/dictionary/tables/wkmtmp5.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/tempfiles.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "reports/kmrpta.h"
#include "reports/kmrpta/contacts/contactrun.h"
#include "reports/kmrpta/exports/docmerge.h"
#include "reports/kmrpta/exports/exportaccounts.h"
#include "reports/kmrpta/exports/exportcontacts.h"
#include "sys/records.h"
#include "sys/setallfilename.h"
#include "services/sentworkbook.h"
#include "sysfixture.h"
#include "tests/platform/office/xlsxread.h"
#include "tests/platform/office/zipwrite.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

using namespace kmdata;
using kmrpta::SelectionTables;

// Fills work tables or the company database, exports them and compares what comes out value by
// value. The Exports fixture writes rows straight into the selection's work tables and closes
// them, then lets the export open them by file name; ExportWindows instead stores contacts and
// picks them through scripted prompts, as the windows need. Answers and prompt handlers must be in
// place before the press or opening that calls for them. Workbooks and merged documents are caught
// as they are handed to the desktop. The printer declared here has to stand in QString's own
// namespace, where GoogleTest looks it up to show strings in failures.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace
{

// The rows Python's csv module reads from a file written with `delimiter`.
QList<QStringList> csvRows(const QString &path, QChar delimiter)
{
    QProcess python;
    // Path and delimiter go in as arguments, so neither needs quoting inside the script. The empty
    // newline setting leaves line ends to the csv module, and JSON carries quotes, tabs and line
    // breaks in a cell back unchanged.
    python.start(QStringLiteral("python3"),
        { QStringLiteral("-c"),
            QStringLiteral("import csv,json,sys\n"
                           "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                           "    print(json.dumps(list(csv.reader(f, delimiter=sys.argv[2]))))\n"),
            path, QString(delimiter) });
    // If Python is absent, fails or takes longer than 30 seconds, there is no complete JSON to
    // parse and the result is an empty list, which the callers' row counts then report.
    python.waitForFinished(30000);
    QList<QStringList> rows;
    for (const QJsonValue &row : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        QStringList cells;
        for (const QJsonValue &cell : row.toArray())
            cells << cell.toString();
        rows << cells;
    }
    return rows;
}

// A test sets the columns, fills a row through contact() or userRow() and stores it with add() or
// addUserRow(), then calls written() or workbook(). The last two go through tables(), which closes
// the work tables, so user rows have to be added before the first export.
class Exports : public Installation
{
protected:
    void SetUp() override
    {
        Installation::SetUp();
        KMRPTA_INIT(nullptr, nullptr);
        GV_CSYSTEM.KM.COMPANY = "00000001";
        GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
        GV_CSYSTEM.KM.INSTALL_DIR = install();
        GV_CSYSTEM.KM.COMNAME = "Palu Trading";
        GV_CSYSTEM.FM.DT = "@d6";
        SETALLFILENAME();
        m_folder = rt::createTempDir(QStringLiteral("exports"));
        ASSERT_FALSE(m_folder.isEmpty());
        // Each table gets a fresh name in this test's own folder before it is opened, so no rows
        // are left over from another test.
        for (const abc::TableInfo *t : { &WKMTMP1::info(), &WKMTMP2::info(), &WKMTMP4::info(), &WKMTMP5::info() }) {
            ctx.setFileName(*t, rt::freshWorkTableName(QString::fromLatin1(t->label()), m_folder));
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(ctx.access(*t)).ok()) << t->label();
        }
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even when an ASSERT ended SetUp early, so the folder may not
        // have been created.
        if (!m_folder.isEmpty())
            rt::removeTempPath(m_folder);
    }

    // The reference is to the table's record buffer, not to a stored row: the caller may set more
    // fields and must then call add(), and the next contact() primes the same buffer again. The
    // table is opened here because an earlier export may have closed it. EXPECT is used since
    // ASSERT cannot return from a function with a result.
    WKMTMP1_Record &contact(const QString &oid, const QString &name)
    {
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(Access_WKMTMP1(ctx)).ok());
        Access_WKMTMP1(ctx).PRIMEFIELDS();
        WKMTMP1_Record &r = WKMTMP1_RECORD(ctx);
        r.OID = oid;
        r.NAME1 = name;
        return r;
    }
    void add() { ASSERT_TRUE(Access_WKMTMP1(ctx).insert().ok()); }
    // Unlike contact(), this does not open its table, so it works only while the table from SetUp
    // is still open. The OID ties the row to its contact.
    WKMTMP2_Record &userRow(const QString &oid)
    {
        Access_WKMTMP2(ctx).PRIMEFIELDS();
        WKMTMP2_Record &u = WKMTMP2_RECORD(ctx);
        u.CONTACT_OID = oid;
        return u;
    }
    void addUserRow() { ASSERT_TRUE(Access_WKMTMP2(ctx).insert().ok()); }
    // Clearing the settings first drops the columns of an earlier call. The position in the list
    // becomes the output column and the number selects the field: City with 106 in third place
    // fills index 2 of both arrays.
    void columns(const std::vector<std::pair<const char *, int>> &fields)
    {
        settings = {};
        for (std::size_t n = 0; n < fields.size(); ++n) {
            settings.R_FIELDNAME[n] = fields[n].first;
            settings.R_FIELDNO[n] = std::int16_t(fields[n].second);
        }
    }
    // The export opens the tables itself by file name, so the handles used for filling them are
    // closed first. Companies take WKMTMP4 with user rows from WKMTMP5, contacts WKMTMP1 with
    // WKMTMP2.
    std::unique_ptr<SelectionTables> tables(bool companies = false)
    {
        for (const abc::TableInfo *t : { &WKMTMP1::info(), &WKMTMP2::info(), &WKMTMP4::info(), &WKMTMP5::info() })
            ctx.access(*t).close();
        const abc::TableInfo &rows = companies ? WKMTMP4::info() : WKMTMP1::info();
        const abc::TableInfo &users = companies ? WKMTMP5::info() : WKMTMP2::info();
        return std::make_unique<SelectionTables>(ctx.fileNameOf(rows), ctx.fileNameOf(users), settings, [] {});
    }
    QString written(QChar delimiter)
    {
        const QString path = QDir(m_folder).filePath(QStringLiteral("export.csv"));
        // The previous output is removed so that a write that fails cannot be mistaken for a
        // success by reading the old file.
        QFile::remove(path);
        std::unique_ptr<SelectionTables> t = tables();
        kmrpta::SelectionValues rows(*t, false, {});
        // Both open() and the writer report trouble as text, so an empty string means success.
        EXPECT_EQ(rows.open(), QString());
        EXPECT_EQ(kmrpta::writeDelimitedFile(rows, path, delimiter), QString());
        return path;
    }
    xlsxread::Sheet workbook(bool companies = false)
    {
        std::unique_ptr<SelectionTables> t = tables(companies);
        // The workbook's path is known only from the hand-over, so the export runs inside the
        // capture. An ASSERT in the lambda leaves only the lambda; the check for an empty path
        // below then fails as well.
        const QString file = fileHandedToDesktop([&] {
            kmrpta::SelectionValues rows(*t, companies, { 40, 2000, true });
            ASSERT_EQ(rows.open(), QString());
            kmrpta::writeSelectionWorkbook(rows);
        });
        EXPECT_FALSE(file.isEmpty());
        return xlsxread::sheet(file);
    }

    // An empty value has no cell in the sheet, so a missing reference is read as an empty string
    // instead of throwing as at() would.
    static QString cellOf(const xlsxread::Sheet &s, const char *ref)
    {
        const auto it = s.cells.find(QString::fromLatin1(ref));
        return it == s.cells.end() ? QString() : it->second.value;
    }

    abc::Context ctx { kmdata::registry() };
    kmcrm::ReportSettings settings;
    QString m_folder;
};

TEST_F(Exports, TheTextFileReadsBackWithEveryValueWhateverItHolds)
{
    // Full name, a user string, city: a user-field column does not hide the standard one after it.
    columns({ { "Name", 3 }, { "User01", 1001 }, { "City", 106 } });
    // The name holds both quotes and a comma, so the file must double the quotes and enclose the
    // field for it to come back as one cell.
    contact(QStringLiteral("OA"), QStringLiteral("O\"Brien, \"Bob\"")).CITY = "Zürich";
    add();
    contact(QStringLiteral("OB"), QStringLiteral("Łukasz")).CITY = "Kraków";
    add();
    // The user-field rows in another order than the rows: each still finds its contact.
    userRow(QStringLiteral("OB")).USERSTR[0] = "second";
    addUserRow();
    userRow(QStringLiteral("OA")).USERSTR[0] = "tab\there, comma";
    addUserRow();
    // The stored user string contains a tab and a comma, so in two of the three passes the
    // delimiter itself occurs inside a value.
    for (const QChar delimiter : { QChar(u','), QChar(u'\t'), QChar(u'|') }) {
        const QString path = written(delimiter);
        const QList<QStringList> rows = csvRows(path, delimiter);
        ASSERT_EQ(rows.size(), 3) << int(delimiter.unicode());
        // Every line ends with the delimiter: one empty field after the last column.
        EXPECT_EQ(rows[0], (QStringList { "Name", "User01", "City", "" }));
        EXPECT_EQ(rows[1], (QStringList { "O\"Brien, \"Bob\"", "tab\there, comma", "Zürich", "" }));
        EXPECT_EQ(rows[2], (QStringList { "Łukasz", "second", "Kraków", "" }));
    }
}

TEST_F(Exports, AHundredLongColumnsStayOneLineAndAnEmptySelectionWritesTheHeader)
{
    // One field repeated 100 times gives 100 columns, and the delimiter at the line's end adds an
    // empty one: 101 cells.
    std::vector<std::pair<const char *, int>> many(100, { "Name", 3 });
    columns(many);
    EXPECT_EQ(csvRows(written(u','), u',').size(), 1);
    EXPECT_EQ(csvRows(written(u','), u',').at(0).size(), 101);
    // With 40 characters, two quotes and a delimiter for each column, the line reaches 100 * 43 =
    // 4300 characters before its end, and still has to be read as one row.
    contact(QStringLiteral("OA"), QString(40, u'x'));
    add();
    const QList<QStringList> rows = csvRows(written(u','), u',');
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].size(), 101);
    EXPECT_EQ(rows[1][99], QString(40, u'x'));
}

TEST_F(Exports, TheTextFileHasTheNotesOnOneLineAsTheWorkbookHasThem)
{
    columns({ { "Name", 3 }, { "Notes", 1550 }, { "City", 106 } });
    contact(QStringLiteral("OA"), QStringLiteral("Ann")).CITY = "Oslo";
    add();
    contact(QStringLiteral("OB"), QStringLiteral("Bob")).CITY = "Bergen";
    add();
    // Carriage returns and line feeds are dropped with nothing put in their place, which is why
    // "first line" and "second" run together in the expected text.
    userRow(QStringLiteral("OA")).NOTES = "first line\r\nsecond\rthird\nend";
    addUserRow();
    // The bytes are checked directly, since the csv module would accept a line break inside quotes
    // and hide the difference. Splitting at the line feed leaves the carriage return at the end of
    // each piece.
    const QString path = written(u',');
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // The header, a line per contact and the empty rest after the last line's end.
    ASSERT_EQ(lines.size(), 4) << lines.join('|').toStdString();
    EXPECT_EQ(lines[1], QByteArray("\"Ann\",\"first linesecondthirdend\",\"Oslo\",\r"));
    // Bob has no user-field row, so his notes come out as an empty quoted field and City stays in
    // its column.
    EXPECT_EQ(lines[2], QByteArray("\"Bob\",\"\",\"Bergen\",\r"));
    EXPECT_EQ(cellOf(workbook(), "B2"), QStringLiteral("first linesecondthirdend"));
}

TEST_F(Exports, AWorkTableThatCannotBeOpenedIsNamedWithItsError)
{
    columns({ { "Name", 3 } });
    // The folder "gone" is never created. Building SelectionTables over such paths raises nothing;
    // the failure shows when open() is called, and the message carries the path of the rows table.
    const QString rows = QDir(m_folder).filePath(QStringLiteral("gone/wkmtmp1.tps"));
    const SelectionTables t(rows, QDir(m_folder).filePath(QStringLiteral("gone/wkmtmp2.tps")), settings, [] {});
    kmrpta::SelectionValues values(t, false, {});
    const QString problem = values.open();
    EXPECT_TRUE(problem.startsWith(
        QStringLiteral("Unable to open the selection's work table.|") + rows + QStringLiteral("|Error: File Not Found")))
        << problem.toStdString();
}

TEST(ExportDelimiter, ABlankQuoteOrLineBreakIsRefused)
{
    // The quote and the line breaks already have a meaning in the written file, so as delimiters
    // they would make fields and lines impossible to tell apart. An empty result from
    // delimiterProblem means the delimiter is accepted.
    for (const char *bad : { "", " ", "\"", "\n", "\r" })
        EXPECT_FALSE(kmrpta::delimiterProblem(QString::fromLatin1(bad)).isEmpty()) << bad;
    for (const char *good : { "|", ";", "#" })
        EXPECT_TRUE(kmrpta::delimiterProblem(QString::fromLatin1(good)).isEmpty()) << good;
}

TEST_F(Exports, WorkbookCellsAreTypedByTheCatalogueAndNotesComeOnOneLine)
{
    columns({ { "User01", 1001 }, { "Name", 3 }, { "Number01", 1301 }, { "PostCode", 108 }, { "Notes", 1550 } });
    // A spreadsheet would calculate this name if it were stored as a formula; the cell has to keep
    // the text and carry no formula.
    WKMTMP1_Record &a = contact(QStringLiteral("OA"), QStringLiteral("=1+1"));
    // As a number this postcode would lose its leading zero and read 1234. The user string 007
    // below is there for the same reason.
    a.ZIPCODE = "01234";
    add();
    contact(QStringLiteral("OB"), QStringLiteral("Brown"));
    add();
    WKMTMP2_Record &u = userRow(QStringLiteral("OA"));
    u.USERSTR[0] = "007";
    u.USERNUMBER[0] = *rt::Decimal::parse(QStringLiteral("12.5"));
    u.NOTES = "first line\r\nsecond line";
    addUserRow();
    const xlsxread::Sheet s = workbook();
    ASSERT_TRUE(s.ok);
    // An absent cell comes back as a default one, so the checks can read value and type without
    // looking for it first.
    const auto cell = [&s](const char *ref) {
        const auto it = s.cells.find(QString::fromLatin1(ref));
        return it == s.cells.end() ? xlsxread::Cell {} : it->second;
    };
    EXPECT_EQ(cell("A1").value, QStringLiteral("User01"));
    EXPECT_EQ(cell("E1").value, QStringLiteral("Notes"));
    EXPECT_EQ(cell("A2").value, QStringLiteral("007"));
    // Type "n" marks a numeric cell in a workbook. Number01 must have it and User01 must not,
    // though both hold digits.
    EXPECT_NE(cell("A2").type, QStringLiteral("n"));
    EXPECT_EQ(cell("B2").value, QStringLiteral("=1+1"));
    EXPECT_FALSE(cell("B2").formula);
    EXPECT_EQ(cell("C2").type, QStringLiteral("n"));
    EXPECT_EQ(cell("C2").value.toDouble(), 12.5);
    EXPECT_EQ(cell("D2").value, QStringLiteral("01234"));
    EXPECT_EQ(cell("E2").value, QStringLiteral("first linesecond line"));
    EXPECT_EQ(cell("B3").value, QStringLiteral("Brown"));
    // Contact OB has no user-field row, so its User01 cell is empty while its name is still
    // written.
    EXPECT_EQ(cell("A3").value, QString());
}

// Dates and times go out as the workbook's date values with a date format, so that a spreadsheet
// sorts and computes with them; an ID of digits stays the text it is.
TEST_F(Exports, DatesAndTimesAreTheWorkbooksDateValues)
{
    columns({ { "ID", 2 }, { "DateEntered", 601 }, { "TimeEntered", 603 } });
    WKMTMP1_Record &a = contact(QStringLiteral("OA"), QStringLiteral("Ann"));
    a.ID_NO = "000001";
    a.DATE_ENTERED = rt::makeDate(2026, 12, 25);
    a.TIME_ENTERED = rt::makeTime(12, 37);
    add();
    WKMTMP1_Record &b = contact(QStringLiteral("OB"), QStringLiteral("Bob"));
    b.DATE_ENTERED = 0; // no date or time: empty cells
    b.TIME_ENTERED = 0;
    add();
    // The steps of workbook() are repeated here because the file's path is needed later to look up
    // the number formats.
    std::unique_ptr<SelectionTables> t = tables();
    const QString file = fileHandedToDesktop([&] {
        kmrpta::SelectionValues rows(*t, false, { 40, 2000, true });
        ASSERT_EQ(rows.open(), QString());
        kmrpta::writeSelectionWorkbook(rows);
    });
    const xlsxread::Sheet s = xlsxread::sheet(file);
    ASSERT_TRUE(s.ok);
    const auto cell = [&s](const char *ref) {
        const auto it = s.cells.find(QString::fromLatin1(ref));
        return it == s.cells.end() ? xlsxread::Cell {} : it->second;
    };
    EXPECT_NE(cell("A2").type, QStringLiteral("n"));
    EXPECT_EQ(cell("A2").value, QStringLiteral("000001"));
    EXPECT_EQ(cell("B2").type, QStringLiteral("n"));
    EXPECT_EQ(cell("B2").value, QStringLiteral("46381")); // 25/12/2026 as spreadsheets count days
    EXPECT_EQ(xlsxread::numberFormatOf(file, cell("B2")), QStringLiteral("dd/mm/yyyy"));
    EXPECT_EQ(cell("C2").type, QStringLiteral("n"));
    // A time is stored as a fraction of a day: 12:37 is 757 minutes of 1440, about 0.5257, so it
    // is compared with a tolerance.
    EXPECT_NEAR(cell("C2").value.toDouble(), (12 * 60 + 37) / 1440.0, 1e-9);
    EXPECT_EQ(xlsxread::numberFormatOf(file, cell("C2")), QStringLiteral("hh:mmAM/PM")); // "12:37PM"
    // The cells must be absent, not zero, because a zero with a date format would be shown as a
    // date.
    EXPECT_EQ(s.cells.count(QStringLiteral("B3")), 0u);
    EXPECT_EQ(s.cells.count(QStringLiteral("C3")), 0u);
}

TEST_F(Exports, CompaniesGoOutWithTheirOwnUserFields)
{
    // The numbers 3 and 2 are those the contact tests use for Name and ID. Passing true to
    // workbook() makes them refer to the company's name and code.
    columns({ { "User01", 1001 }, { "CompanyName", 3 }, { "ID", 2 } });
    for (const char *code : { "0042", "B7" }) {
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(Access_WKMTMP4(ctx)).ok());
        Access_WKMTMP4(ctx).PRIMEFIELDS();
        WKMTMP4_Record &c = WKMTMP4_RECORD(ctx);
        c.OID = QStringLiteral("O") + QString::fromLatin1(code);
        c.ACC_CODE = code;
        c.COMPANY_NAME = QStringLiteral("Company ") + QString::fromLatin1(code);
        ASSERT_TRUE(Access_WKMTMP4(ctx).insert().ok());
    }
    // The user row belongs to OB7, the second company. Row 2 therefore has no User01 cell and Gold
    // must appear in A3, not beside the first company.
    Access_WKMTMP5(ctx).PRIMEFIELDS();
    WKMTMP5_RECORD(ctx).COMPANY_OID = "OB7";
    WKMTMP5_RECORD(ctx).USERSTR[0] = "Gold";
    ASSERT_TRUE(Access_WKMTMP5(ctx).insert().ok());
    const xlsxread::Sheet s = workbook(true);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.cells.at(QStringLiteral("B2")).value, QStringLiteral("Company 0042"));
    EXPECT_EQ(s.cells.at(QStringLiteral("C2")).value, QStringLiteral("0042"));
    EXPECT_NE(s.cells.at(QStringLiteral("C2")).type, QStringLiteral("n"));
    EXPECT_EQ(s.cells.count(QStringLiteral("A2")), 0u);
    EXPECT_EQ(s.cells.at(QStringLiteral("A3")).value, QStringLiteral("Gold"));
}

TEST_F(Exports, FortyThousandRowsAreAllWritten)
{
    columns({ { "Name", 3 } });
    abc::FileManager &rows = Access_WKMTMP1(ctx);
    // All 40000 inserts share one transaction instead of being committed one by one, and it is
    // committed before workbook() closes the table.
    store::Transaction unit(ctx.session(), { rows.fileName() });
    for (int n = 1; n <= 40000; ++n) {
        contact(QStringLiteral("O%1").arg(n), QStringLiteral("Contact %1").arg(n));
        ASSERT_TRUE(rows.insert().ok());
    }
    ASSERT_TRUE(unit.commit().ok());
    const xlsxread::Sheet s = workbook();
    ASSERT_TRUE(s.ok);
    // The header takes row 1, so contact n stands in row n + 1. Contact 32768 is the first number
    // past the range of a signed 16-bit counter, and 40000 shows that the rows go on to the end.
    EXPECT_EQ(s.cells.at(QStringLiteral("A40001")).value, QStringLiteral("Contact 40000"));
    EXPECT_EQ(s.cells.at(QStringLiteral("A32769")).value, QStringLiteral("Contact 32768"));
}

// The export windows over contacts of the company database, chosen through the criteria prompt.
class ExportWindows : public Exports
{
protected:
    // Stores count contacts numbered upwards from `from`, so a later call can add to those already
    // there without repeating an ID: 301 with a count of 1 adds just 00301. The inserts are
    // committed before the table is closed.
    void contacts(int count, const QString &prefix = QStringLiteral("Contact"), int from = 1)
    {
        abc::FileManager &fm = Access_KM_CONTACT(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        store::Transaction unit(ctx.session(), { fm.fileName() });
        for (int n = from; n < from + count; ++n) {
            fm.PRIMEFIELDS();
            KM_CONTACT_Record &k = KM_CONTACT_RECORD(ctx);
            k.OID = GV_CSYSTEM.GETOID(2);
            k.ID_NO = QStringLiteral("%1").arg(n, 5, 10, QLatin1Char('0'));
            k.NAME1 = QStringLiteral("%1 %2").arg(prefix).arg(n);
            k.SRC_MODULE = "MCR";
            ASSERT_TRUE(fm.insert().ok());
        }
        ASSERT_TRUE(unit.commit().ok());
        fm.close();
    }
    // Registers the answers to two prompts: the first chooses Range, the second accepts with OK
    // after setting a lowest name if one is given. It has to be called before the press or opening
    // that starts the selection.
    void byRange(const QString &prompt = QStringLiteral("GetContact"), const QString &nameFrom = QString())
    {
        windows.on(QStringLiteral("GetSelectType"), [](ui::WindowManager &w) { w.press(QStringLiteral("Range")); });
        windows.on(prompt, [nameFrom](ui::WindowManager &w) {
            if (!nameFrom.isEmpty())
                EXPECT_TRUE(w.setFieldText(QStringLiteral("VNAME1"), nameFrom));
            w.press(QStringLiteral("OK"));
        });
    }
    // Code 107 opens the mail merge with `path` as its document, and other codes go to the export
    // commands. A command may give no window, so the result can be null; events are processed so
    // that work posted while opening is done before the test goes on.
    std::unique_ptr<ui::WindowManager> start(std::int16_t code, const QString &path = QString())
    {
        ReportRun run;
        run.first = path;
        run.number = 1;
        const ReportCommand command = code == 107 ? kmrpta::docMergeCommand() : kmrpta::exportCommand(code);
        std::unique_ptr<ui::WindowManager> w = command.open(context, run);
        if (w)
            EXPECT_TRUE(w->open());
        QCoreApplication::processEvents();
        return w;
    }

    ui::WindowContext context;
    ui::ScriptedWindows windows;
};

TEST_F(ExportWindows, TheTextWindowAsksThenWritesOnceAndRefusesABlankDelimiter)
{
    contacts(2);
    const QString path = QDir(m_folder).filePath(QStringLiteral("out.csv"));
    std::unique_ptr<ui::WindowManager> w = start(103);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->title(), QStringLiteral("Export Contact Data to Text File"));
    EXPECT_TRUE(w->fieldText(QStringLiteral("ExportFile")).endsWith(QStringLiteral("system/Export.csv")));
    EXPECT_FALSE(w->isEnabled(QStringLiteral("CustomDelimiter")));
    ASSERT_TRUE(w->setFieldText(QStringLiteral("ExportFile"), path));
    // Without a selection the press stops at a message, so nothing is asked or written yet.
    w->press(QStringLiteral("StartExport"));
    EXPECT_EQ(boxes.last().text,
        QStringLiteral("No export criteria selected.|Click on the Use Criteria button to select contacts to export."));

    byRange();
    w->press(QStringLiteral("UseCriteria"));
    // A blank custom delimiter is refused before anything is asked.
    w->press(QStringLiteral("Custom"));
    ASSERT_TRUE(w->setFieldText(QStringLiteral("CustomDelimiter"), QStringLiteral(" ")));
    boxes.clear();
    w->press(QStringLiteral("StartExport"));
    EXPECT_EQ(boxes.texts(), QStringList { QStringLiteral("The custom delimiter cannot be a blank.") });
    EXPECT_FALSE(QFile::exists(path));
    // No to the question: nothing written, the delimiter back to '|'.
    ASSERT_TRUE(w->setFieldText(QStringLiteral("CustomDelimiter"), QStringLiteral(";")));
    boxes.clear();
    // The No is queued before the press because the question appears during it.
    boxes.answer(rt::Button::No);
    w->press(QStringLiteral("StartExport"));
    EXPECT_EQ(boxes.texts(), QStringList { QStringLiteral("Comfirm to export data?") });
    EXPECT_EQ(w->fieldText(QStringLiteral("CustomDelimiter")), QStringLiteral("|"));
    EXPECT_FALSE(QFile::exists(path));

    // A file that cannot be created says so and leaves the window as it was.
    const QString nowhere = QDir(m_folder).filePath(QStringLiteral("missing/out.csv"));
    ASSERT_TRUE(w->setFieldText(QStringLiteral("ExportFile"), nowhere));
    boxes.clear();
    // No answer is queued this time, and the run still gets past the confirmation: the second box
    // is the error from creating the file in a folder that does not exist.
    w->press(QStringLiteral("StartExport"));
    ASSERT_EQ(boxes.count(), 2);
    EXPECT_TRUE(boxes.texts().at(1).startsWith(QStringLiteral("Unable to create export file.|") + nowhere + QStringLiteral("|Error:")));
    EXPECT_TRUE(w->isEnabled(QStringLiteral("StartExport")));
    ASSERT_TRUE(w->setFieldText(QStringLiteral("ExportFile"), path));

    // An existing file is replaced only on Yes.
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    boxes.clear();
    // The answers are used in the order given: the first confirms the export, the second allows
    // the old file to be replaced.
    boxes.answer(rt::Button::Yes).answer(rt::Button::Yes);
    w->press(QStringLiteral("StartExport"));
    EXPECT_EQ(boxes.texts(),
        (QStringList { QStringLiteral("Comfirm to export data?"), QStringLiteral("File to be exported exists, replace existing file?") }));
    // The earlier No set the delimiter back, so the file is read with '|' and not with the
    // semicolon typed before. Three rows are the header and two contacts.
    const QList<QStringList> rows = csvRows(path, u'|');
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[0].contains(QStringLiteral("Name")));
    EXPECT_TRUE(rows[1].contains(QStringLiteral("Contact 1")));
    EXPECT_EQ(rows[1].size(), rows[0].size());
    EXPECT_EQ(w->fieldText(QStringLiteral("Exported")), QStringLiteral("2"));
    EXPECT_EQ(w->fieldText(QStringLiteral("Total")), QStringLiteral("2"));
    EXPECT_EQ(w->fieldText(QStringLiteral("Message")), QStringLiteral("Export done."));
    // After a finished export the button is disabled, whereas the failed one above left it enabled
    // for another try.
    EXPECT_FALSE(w->isEnabled(QStringLiteral("StartExport")));
    w->close();
}

TEST_F(ExportWindows, AWorkbookOfMoreThanThreeHundredRowsIsAskedForFirst)
{
    // Exactly 300 contacts is the largest selection exported without a question; the second pass
    // adds one and must be asked about 301.
    contacts(300);
    for (const bool more : { false, true }) {
        if (more)
            contacts(1, QStringLiteral("Extra"), 301);
        boxes.clear();
        boxes.answer(rt::Button::Yes);
        byRange();
        std::unique_ptr<ui::WindowManager> w;
        // This export starts from opening the window, without a press, so the opening and the
        // events after it both run inside the capture.
        const QString file = fileHandedToDesktop([&] {
            w = start(102);
            QCoreApplication::processEvents();
        });
        ASSERT_TRUE(w);
        EXPECT_EQ(w->title(), QStringLiteral("Export Contact Data to Microsoft Excel"));
        EXPECT_EQ(boxes.texts(),
            more ? QStringList { QStringLiteral("You have selected 301 records to export,|it may take some time.|Continue?") }
                 : QStringList());
        const xlsxread::Sheet s = xlsxread::sheet(file);
        ASSERT_TRUE(s.ok) << more;
        // Below the header, contact 300 stands in row 301. Row 302 exists only in the second pass,
        // when the extra contact is there.
        EXPECT_EQ(s.cells.count(QStringLiteral("B301")), 1u);
        EXPECT_EQ(s.cells.count(QStringLiteral("B302")), more ? 1u : 0u);
        EXPECT_EQ(w->fieldText(QStringLiteral("Exported")), more ? QStringLiteral("301") : QStringLiteral("300"));
        // The window says where the workbook went.
        EXPECT_EQ(w->fieldText(QStringLiteral("Message")), QStringLiteral("Export done."));
        EXPECT_EQ(w->fieldText(QStringLiteral("Workbook")), file);
        EXPECT_TRUE(w->isVisible(QStringLiteral("Close")));
        w->close();
    }
    // No to the question writes nothing.
    boxes.clear();
    boxes.answer(rt::Button::No);
    byRange();
    std::unique_ptr<ui::WindowManager> w = start(102);
    QCoreApplication::processEvents();
    // The window still opens after a No, but its counter stays at zero.
    EXPECT_EQ(w->fieldText(QStringLiteral("Exported")), QStringLiteral("0"));
    w->close();
}

TEST_F(ExportWindows, TheMergeTakesOnlyWordPathsWhenChecking)
{
    // The upper-case .DOC shows that the ending is compared without regard to case. The same .rtf
    // path is refused with checking on and taken with it off.
    const struct {
        const char *path;
        std::int16_t check;
        bool taken;
    } cases[] = {
        { "/docs/Letter.DOC", 1, true },
        { "/docs/letter.docx", 1, true },
        { "/docs/letter.rtf", 1, false },
        { "/docs/letter.rtf", 0, true },
    };
    for (const auto &c : cases) {
        boxes.clear();
        std::unique_ptr<ui::WindowManager> w = kmrpta::MAILMERGEDOCLINK(context, QString::fromLatin1(c.path), c.check);
        // A refusal gives no window at all, along with one message naming the path; an accepted
        // path gives a window and no message.
        EXPECT_EQ(bool(w), c.taken) << c.path;
        EXPECT_EQ(boxes.texts(),
            c.taken ? QStringList() : QStringList { QString::fromLatin1(c.path) + QStringLiteral(" is not a Microsoft word document.") });
    }
}

TEST_F(ExportWindows, TheMergeOpensAMergedDocxAndRefusesABinaryDoc)
{
    contacts(2);
    const QString docx = QDir(m_folder).filePath(QStringLiteral("letter.docx"));
    // A small document with a single merge field, Name. The raw string starts directly with the
    // XML declaration because nothing may stand before it in an XML file.
    const QByteArray body = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>
<w:p><w:r><w:t xml:space="preserve">Dear </w:t></w:r><w:fldSimple w:instr=" MERGEFIELD Name "><w:r><w:t>«Name»</w:t></w:r></w:fldSimple></w:p>
</w:body></w:document>)";
    ASSERT_TRUE(writeZip(docx, { { "[Content_Types].xml", "<Types/>" }, { "word/document.xml", body } }));
    // The document's bytes are kept from before the merge, to be compared with the file
    // afterwards.
    const QByteArray before = [&docx] {
        QFile f(docx);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    std::unique_ptr<ui::WindowManager> w = start(107, docx);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->title(), QStringLiteral("MS Word Mail Merge"));
    w->press(QStringLiteral("OK"));
    EXPECT_EQ(boxes.last().text,
        QStringLiteral("No contact selected.|Click on the Select contacts button to select contacts for mail merge."));
    byRange();
    w->press(QStringLiteral("SelectContacts"));
    boxes.clear();
    // The merged document is a new file, caught on its way to the desktop. One file holds the
    // letters to both contacts.
    const QString merged = fileHandedToDesktop([&] { w->press(QStringLiteral("OK")); });
    EXPECT_EQ(boxes.texts(), QStringList { QStringLiteral("Comfirm to proceed with MS word mail merge?") });
    ASSERT_FALSE(merged.isEmpty());
    EXPECT_NE(merged, docx);
    const std::optional<QByteArray> xml = xlsxread::entry(merged, "word/document.xml");
    ASSERT_TRUE(xml);
    EXPECT_TRUE(xml->contains("Contact 1"));
    EXPECT_TRUE(xml->contains("Contact 2"));
    // Masking with the two read flags must leave nothing: the merged letters contain contact data,
    // so neither the group nor others may read them.
    EXPECT_EQ(QFileInfo(merged).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    // The linked document is never written.
    QFile after(docx);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
    QFile::remove(merged);

    // An empty selection still runs the merge, over a data file of the header only: the merge says
    // it holds no records. The data file goes with the window.
    const auto dataFiles = [] {
        return QDir(rt::privateTempDir()).entryList({ QStringLiteral("merge*.csv") }, QDir::Files);
    };
    // The first merge window is still open and may have a data file of its own, so the later list
    // is compared with this one and not with an empty list.
    const QStringList filesBefore = dataFiles();
    std::unique_ptr<ui::WindowManager> none = start(107, docx);
    // ZZZ as the lowest name lies above every "Contact n", so the selection is made but contains
    // nobody.
    byRange(QStringLiteral("GetContact"), QStringLiteral("ZZZ"));
    none->press(QStringLiteral("SelectContacts"));
    boxes.clear();
    none->press(QStringLiteral("OK"));
    // The first box is the confirmation, so the merge's own message is the second.
    ASSERT_EQ(boxes.count(), 2);
    EXPECT_TRUE(boxes.texts().at(1).contains(QStringLiteral("holds no records to merge"))) << boxes.texts().at(1).toStdString();
    // Destroying the window is what removes its data file; pending events are processed before the
    // folder is listed again.
    none.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(dataFiles(), filesBefore);

    // A binary .doc is refused with the reason.
    const QString doc = QDir(m_folder).filePath(QStringLiteral("old.doc"));
    QFile binary(doc);
    ASSERT_TRUE(binary.open(QIODevice::WriteOnly));
    binary.write(QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(512, '\0'));
    binary.close();
    std::unique_ptr<ui::WindowManager> old = start(107, doc);
    ASSERT_TRUE(old);
    // Contacts must be selected here too, or OK would stop at the message about a missing
    // selection and never reach the document.
    byRange();
    old->press(QStringLiteral("SelectContacts"));
    boxes.clear();
    old->press(QStringLiteral("OK"));
    EXPECT_TRUE(boxes.texts().join(u'\n').contains(QStringLiteral("binary Word document (.doc)")));
}

TEST_F(Exports, AccountsGoOutWithFifteenColumnsAndACancelKeepsTheRowsSoFar)
{
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(Access_HV_COUNTRY(ctx)).ok());
    Access_HV_COUNTRY(ctx).PRIMEFIELDS();
    HV_COUNTRY_RECORD(ctx).COUNTRY_CODE = "QQ";
    HV_COUNTRY_RECORD(ctx).COUNTRY_NAME = "Qland";
    ASSERT_TRUE(Access_HV_COUNTRY(ctx).insert().ok());
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(Access_COMPANY(ctx)).ok());
    // Four accounts in code order fill rows 2 to 5, which makes two of them half of the run for
    // the cancelled export below.
    for (const char *code : { "0100", "A200", "B300", "C400" }) {
        Access_COMPANY(ctx).PRIMEFIELDS();
        COMPANY_Record &com = COMPANY_RECORD(ctx);
        com.ACC_CODE = code;
        com.COMPANYNAME = QStringLiteral("Company ") + QString::fromLatin1(code);
        com.DEBTOR_COM = "Y";
        com.POSTCODE = "01234";
        com.TELEPHONE = "=1+1";
        // A code HV_COUNTRY does not know gives a blank country.
        com.COUNTRY = qstrcmp(code, "A200") == 0 ? "ZZ" : "QQ";
        ASSERT_TRUE(Access_COMPANY(ctx).insert().ok());
    }
    // Runs the export with every account and reads back the workbook. With cancelHalfWay the
    // observer cancels on the first report of 50 percent or more, from inside the run, so no
    // second thread or timing is involved.
    const auto exported = [](bool cancelHalfWay) {
        const QString file = fileHandedToDesktop([cancelHalfWay] {
            kmrpta::AccountExport run { CompanySelectCriteria() };
            report::Progress progress;
            if (cancelHalfWay)
                progress.setObserver([&progress](int percent, const QString &) {
                    if (percent >= 50)
                        progress.cancel();
                });
            const report::RunResult result = report::runReport(run, progress);
            // A cancelled run must not count as failed, so the same check serves both calls.
            EXPECT_NE(result.status, report::RunResult::Status::Failed) << result.message.text.toStdString();
        });
        EXPECT_FALSE(file.isEmpty());
        return xlsxread::sheet(file);
    };
    const xlsxread::Sheet all = exported(false);
    ASSERT_TRUE(all.ok);
    QStringList titles;
    // The letters A to O are the fifteen columns; adding '1' gives the header references A1 to O1.
    // at() throws if one of the titles is missing.
    for (char c = 'A'; c <= 'O'; ++c)
        titles << all.cells.at(QString(QChar(c)) + u'1').value;
    EXPECT_EQ(titles, kmrpta::accountExportTitles());
    EXPECT_EQ(titles.first(), QStringLiteral("AccountCode"));
    EXPECT_EQ(titles.last(), QStringLiteral("SalesArea"));
    EXPECT_EQ(all.cells.at(QStringLiteral("A2")).value, QStringLiteral("0100"));
    EXPECT_NE(all.cells.at(QStringLiteral("A2")).type, QStringLiteral("n"));
    EXPECT_EQ(all.cells.at(QStringLiteral("J2")).value, QStringLiteral("01234"));
    EXPECT_EQ(all.cells.at(QStringLiteral("L2")).value, QStringLiteral("=1+1"));
    EXPECT_FALSE(all.cells.at(QStringLiteral("L2")).formula);
    EXPECT_EQ(all.cells.at(QStringLiteral("K2")).value, QStringLiteral("Qland"));
    // Row 3 is account A200 with the country code ZZ, which has no name, so the cell is left out
    // altogether.
    EXPECT_EQ(all.cells.count(QStringLiteral("K3")), 0u);
    EXPECT_EQ(all.cells.at(QStringLiteral("A5")).value, QStringLiteral("C400"));
    EXPECT_FALSE(all.widths.empty());

    const xlsxread::Sheet cancelled = exported(true);
    ASSERT_TRUE(cancelled.ok);
    // Half of four accounts is two, so A200 in row 3 must be there and C400 in row 5 must not. Row
    // 4 is left unchecked, so the test does not fix how soon after the request the run stops.
    EXPECT_EQ(cancelled.cells.at(QStringLiteral("A3")).value, QStringLiteral("A200"));
    EXPECT_EQ(cancelled.cells.count(QStringLiteral("A5")), 0u);
    // Column widths are present after a cancel too, so the workbook is still finished and handed
    // over, not dropped halfway.
    EXPECT_FALSE(cancelled.widths.empty());
}

} // namespace
