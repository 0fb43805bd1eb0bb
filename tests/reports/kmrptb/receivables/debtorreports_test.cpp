// The debtor reports: the ageing work file and the ageing detail printed from it.
#include "data/checkopen.h"
#include "data/dictionary/tables/arpdchq.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/wfile04.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/filemanager.h"
#include "platform/report/output.h"
#include "platform/report/run.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/tempfiles.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "reports/frame/previewer.h"
#include "reports/frame/reportframe.h"
#include "reports/kmrptb/kmrptb.h"
#include "reports/kmrptb/receivables/debtoractivity.h"
#include "reports/kmrptb/receivables/debtoragedetail.h"
#include "reports/kmrptb/receivables/debtorageing.h"
#include "reports/kmrptb/receivables/debtorbalance.h"
#include "sys/setallfilename.h"
#include "sysfixture.h"
#include "tests/platform/office/xlsxread.h"
#include "tests/reports/goldenpdf.h"
#include "tests/support/decimals.h"
#include "tests/sys/services/sentworkbook.h"

#include <QDialog>
#include <QRegularExpression>

#include <sqlite3.h>

#include <map>

using namespace kmdata;

namespace
{

using testsupport::dec;

rt::Date ymd(int y, int m, int d)
{
    return rt::makeDate(y, m, d);
}

TEST(AgeingColumns, KeysRunBackAcrossYearEndsAndAmountsFallIntoOneColumn)
{
    // Keys run from the newest month back, so a key's index is its column number. The day of the
    // month plays no part: 10 February gives "2024/02", and the step from "2024/01" to "2023/12"
    // has to lower the year as well as wrap the month.
    const QStringList keys = ageingMonthKeys(ymd(2024, 2, 10), 7);
    EXPECT_EQ(keys, (QStringList { "2024/02", "2024/01", "2023/12", "2023/11", "2023/10", "2023/09", "2023/08" }));
    // The cases sit on month boundaries. 31 January 2024 falls in column 1 and 1 February in
    // column 0, though they are one day apart. Dates beyond either end of the keys are clamped:
    // April 2024 goes to column 0, July 2023 to column 6.
    const struct {
        rt::Date due;
        int column;
    } cases[] = {
        { ymd(2024, 4, 1), 0 }, // due after the last month: current
        { ymd(2024, 2, 1), 0 },
        { ymd(2024, 1, 31), 1 },
        { ymd(2023, 12, 1), 2 },
        { ymd(2023, 8, 15), 6 },
        { ymd(2023, 7, 31), 6 }, // older: the oldest column
        { ymd(2020, 1, 1), 6 },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ageingColumn(keys, c.due), c.column) << ageingMonthKey(c.due).toStdString();

    // The expected list has seven entries whatever the column count, since setAgeingTitles()
    // blanks the slots past the chosen number. With five or seven columns the last title takes a
    // plus sign; with six it is plain "5 Mths".
    const struct {
        int columns;
        QStringList titles;
    } titles[] = {
        { 5, { "Current", "1 Mth", "2 Mths", "3 Mths", "4 Mths+", "", "" } },
        { 6, { "Current", "1 Mth", "2 Mths", "3 Mths", "4 Mths", "5 Mths", "" } },
        { 7, { "Current", "1 Mth", "2 Mths", "3 Mths", "4 Mths", "5 Mths", "6 Mths+" } },
    };
    for (const auto &t : titles) {
        AgeingOptions o;
        o.columns = static_cast<std::uint8_t>(t.columns);
        // Filling the second titles with a marker shows which ones the call touches: entry 3 must
        // keep the "x" and entry 4 must come back empty, for each column count.
        o.titles2.fill(QStringLiteral("x"));
        setAgeingTitles(o);
        EXPECT_EQ(QStringList(o.titles.begin(), o.titles.begin() + 7), t.titles);
        EXPECT_EQ(o.titles2[3], QStringLiteral("x"));
        EXPECT_EQ(o.titles2[4], QString());
    }
}

// Each test gets a new fixture object, so it starts with three accounts, an empty ledger and
// transaction numbers from 1. The helpers write real table rows through the shared record buffers;
// tests then adjust options and range before they build or print.
class DebtorReports : public Installation
{
protected:
    void SetUp() override
    {
        Installation::SetUp();
        KMRPTB_INIT(nullptr, nullptr);
        // The company code and data path are in place before SETALLFILENAME() runs, and the tables
        // are opened only after it. Keep that order when adding setup.
        GV_CSYSTEM.KM.COMPANY = "00000001";
        GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
        GV_CSYSTEM.KM.COMNAME = "Palu Trading";
        GV_CSYSTEM.FM.DT = "@d6";
        SETALLFILENAME();
        m_folder = rt::createTempDir(QStringLiteral("debtors"));
        m_paths.add(m_folder);
        // Only a path at this point: build() points WFILE04 at it, and the ageing detail report
        // receives it as its work file.
        m_work = m_folder + QStringLiteral("/w4.tmp");
        for (abc::FileManager *fm :
            { &Access_LETRANS(ctx), &Access_LETXSUB(ctx), &Access_COMPANY(ctx), &Access_ARPDCHQ(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*fm).ok());
        account("C001", "Kedai Runcit Ah Seng", "N");
        account("C002", "Syarikat Later", "N");
        account("C003", "Blacklisted Bhd", "B");
        // Every account status and document kind starts switched on, so a test shows a filter at
        // work by switching off just one, as the blacklisted case does.
        options.active = options.inactive = options.blacklisted = options.rejected = options.closed = 1;
        options.invoices = options.cashSales = options.debitNotes = options.creditNotes = 1;
        options.columns = options.defaultColumns = 7;
        // By default the range covers C001 alone, so documents of other accounts stay out until a
        // test moves an end of it. The dates run to 29 February 2024, a leap day, which the day
        // counts in the tests depend on.
        range = { QStringLiteral("C001"), QStringLiteral("C001"), ymd(2023, 1, 1), ymd(2024, 2, 29), ymd(2024, 2, 29) };
    }

    // insert() takes no arguments and stores what the record buffer holds, so the fields are
    // primed first and then set. Priming after the assignments would put the values at risk, and
    // leaving it out would carry over fields from the previous row. The other helpers follow the
    // same pattern.
    void account(const char *code, const char *name, const char *status, double limit = 5000)
    {
        auto &com = COMPANY_RECORD(ctx);
        Access_COMPANY(ctx).PRIMEFIELDS();
        com.ACC_CODE = code;
        com.COMPANYNAME = name;
        com.SYSTEM1 = status;
        com.SALESMAN = "ALI";
        com.CREDIT_LIMIT = limit;
        ASSERT_TRUE(Access_COMPANY(ctx).insert().ok());
    }
    // Adds a document header and, when total is given, its own amount as item 1. A null total
    // leaves a header without lines, for receipts and set-offs whose lines the test adds itself.
    // The returned transaction number is what line() needs to attach them.
    int document(const char *source, const char *number, rt::Date date, const char *total, int terms = 0,
        const char *acc = "C001")
    {
        auto &let = LETRANS_RECORD(ctx);
        Access_LETRANS(ctx).PRIMEFIELDS();
        let.TRAN_NO = ++m_tran;
        let.SRC_MODULE = source;
        let.DOC_NO = number;
        let.ACC_CODE = acc;
        let.DOC_DATE = date;
        let.TERMS = static_cast<std::int16_t>(terms);
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so does
        // not compile in a function returning int.
        EXPECT_TRUE(Access_LETRANS(ctx).insert().ok());
        if (total)
            line(m_tran, 1, "", number, total);
        return m_tran;
    }
    // Adds one line to a transaction. For an allocation, source and code name the document being
    // paid, such as "ARB" and "IV03"; a blank source with code "*" is an unapplied amount. The
    // tests number allocations from 11, clear of item 1, which holds a document's own total.
    void line(int tran, int item, const char *source, const char *code, const char *amount,
        const char *drcr = nullptr)
    {
        auto &les = LETXSUB_RECORD(ctx);
        Access_LETXSUB(ctx).PRIMEFIELDS();
        les.TRAN_NO = tran;
        les.ITEMNO = static_cast<std::int16_t>(item);
        les.SRC_MODULE = source;
        les.PROD_CODE = code;
        les.AMOUNT = dec(amount);
        // Without drcr the field keeps its primed value. The balance summary test passes "C" for
        // the receipt line that pays an invoice.
        if (drcr)
            les.DRCR = drcr;
        EXPECT_TRUE(Access_LETXSUB(ctx).insert().ok());
    }
    // The cheque belongs to C001, and one number serves as both receipt and cheque number. Passing
    // 0 for clr leaves the cheque outstanding, 1 marks it cleared, whatever the clearing date
    // says.
    void cheque(const char *number, rt::Date date, rt::Date cleared, int clr, const char *amount)
    {
        auto &ard = ARPDCHQ_RECORD(ctx);
        Access_ARPDCHQ(ctx).PRIMEFIELDS();
        ard.RECEIPT_NO = number;
        ard.ACC_CODE = "C001";
        ard.CHQNO = number;
        ard.REV_DATE = date;
        ard.CLR_DT = cleared;
        ard.CLR = static_cast<std::uint8_t>(clr);
        ard.NETAMT = dec(amount);
        ASSERT_TRUE(Access_ARPDCHQ(ctx).insert().ok());
    }

    // The ledger every builder case reads (as at the end of February 2024).
    void ledger()
    {
        document("ARB", "IV01", ymd(2024, 2, 10), "100.00", 30); // due in March: current
        document("ARB", "IV02", ymd(2023, 7, 15), "50.00"); // older than the oldest column
        document("ARB", "IV03", ymd(2023, 11, 5), "80.00"); // partly paid
        document("ARB", "IV04", ymd(2023, 12, 1), "40.00"); // fully paid
        document("ACN", "CN01", ymd(2024, 1, 10), "20.00"); // credit note: negative
        document("ARB", "IV05", ymd(2024, 1, 5), "60.00"); // paid after the as-at date
        document("ARB", "IV09", ymd(2024, 3, 10), "25.00"); // after the date range
        document("ARB", "IV10", ymd(2024, 1, 20), "99.00", 0, "C002"); // a later account
        // RC1 has no total of its own, just the lines below. They bring IV03 down to 80 - 30 = 50
        // and IV04 to 40 - 40 = 0, and its December date puts what remains of the receipt in
        // column 2.
        const int rc1 = document("ARR", "RC1", ymd(2023, 12, 1), nullptr);
        line(rc1, 11, "ARB", "IV03", "30.00");
        line(rc1, 12, "ARB", "IV04", "40.00");
        line(rc1, 13, "", "*", "15.00"); // unapplied
        line(rc1, 14, "ARB", "IV09", "25.00"); // pays a document after the range
        // Dated after the range ends on 29 February, so its 60.00 must not reduce IV05, and the
        // receipt itself must make no row.
        const int rc2 = document("ARR", "RC2", ymd(2024, 3, 5), nullptr);
        line(rc2, 11, "ARB", "IV05", "60.00");
        cheque("CQ1", ymd(2024, 2, 1), ymd(2024, 2, 4), 0, "70.00");
        cheque("CQ2", ymd(2024, 2, 1), ymd(2024, 2, 4), 1, "11.00"); // cleared
        cheque("CQ3", ymd(2024, 3, 1), ymd(2024, 3, 4), 0, "12.00"); // after the last date
    }

    // A column of -1 means that no amount has been found yet; build() relies on it to notice a row
    // with amounts in two columns.
    struct Row {
        QString comtype;
        int column = -1;
        QString amount;
        int year = 0;
    };
    // The work file by row number (PROD_CODE); the column holding the row's one amount.
    std::map<QString, Row> build()
    {
        ctx.setFileName(WFILE04::info(), m_work);
        report::Progress progress;
        report::RunContext run(progress);
        EXPECT_FALSE(BuildDebtorAgeing(ctx, run, QStringLiteral("1"), options, range).isError());
        std::map<QString, Row> rows;
        abc::FileManager &work = Access_WFILE04(ctx);
        std::int64_t count = 0;
        EXPECT_TRUE(work.records(count).ok());
        FileOrderRows stored;
        stored.reset(&work, count);
        // A reference to the table's record buffer, which each next() refills. The values are
        // therefore copied into a Row before moving on.
        const WFILE04_Record &w = WFILE04_RECORD(ctx);
        while (stored.next()) {
            Row r;
            r.comtype = rt::clip(w.COMTYPE.str());
            r.year = w.YEAR;
            for (int c = 0; c < 7; ++c)
                if (!w.AMOUNT[static_cast<std::size_t>(c)].value().isZero()) {
                    // Fails when a second column of the same row holds a non-zero amount, since an
                    // outstanding amount belongs to one month. The later column would then replace
                    // the earlier one in the Row.
                    EXPECT_EQ(r.column, -1) << "one column only";
                    r.column = c;
                    r.amount = w.AMOUNT[static_cast<std::size_t>(c)].value().toString(2);
                }
            // Rows with the same number share a key and the last one read wins, so the size of the
            // map can be lower than the number of rows in the file.
            rows[rt::clip(w.PROD_CODE.str())] = r;
        }
        run.cleanup();
        return rows;
    }

    AgeingOptions options;
    DebtorRange range;
    QString m_folder;
    QString m_work;

private:
    rt::TempPaths m_paths;
    int m_tran = 0;
};

// Builds the work file from the common ledger and checks each kind of row, the documents that must
// be absent, ageing by document date against due date, and the status filter.
TEST_F(DebtorReports, TheWorkFileAgesOutstandingDocumentsReceiptLinesAndUnclearedCheques)
{
    ledger();
    const std::map<QString, Row> rows = build();
    const struct {
        const char *number;
        const char *comtype;
        int column;
        const char *amount;
        // YEAR carries the terms of a document, 30 for IV01. For the cheque it is 3, the days from
        // 1 February to its clearing date of 4 February.
        int year;
    } expected[] = {
        { "IV01", "9", 0, "100.00", 30 },
        { "IV02", "9", 6, "50.00", 0 },
        { "IV03", "9", 3, "50.00", 0 },
        { "CN01", "9", 1, "-20.00", 0 },
        { "IV05", "9", 1, "60.00", 0 },
        { "CQ1", "3", 0, "70.00", 3 },
    };
    for (const auto &e : expected) {
        SCOPED_TRACE(e.number);
        // Fatal, because at() throws on a missing key.
        ASSERT_TRUE(rows.count(QString::fromLatin1(e.number)));
        const Row &r = rows.at(QString::fromLatin1(e.number));
        EXPECT_EQ(r.comtype, QString::fromLatin1(e.comtype));
        EXPECT_EQ(r.column, e.column);
        EXPECT_EQ(r.amount, QString::fromLatin1(e.amount));
        EXPECT_EQ(r.year, e.year);
    }
    // RC1's unapplied line and its line paying IV09 (after the range) are one key here: both age
    // into December; the lines paying IV03 and IV04 make no row.
    ASSERT_TRUE(rows.count(QStringLiteral("RC1")));
    EXPECT_EQ(rows.at(QStringLiteral("RC1")).comtype, QStringLiteral("2"));
    EXPECT_EQ(rows.at(QStringLiteral("RC1")).column, 2);
    // Each is absent for its own reason: IV04 is fully paid, IV09, RC2 and CQ3 are dated after the
    // range, IV10 belongs to an account outside it, and CQ2 has cleared.
    for (const char *none : { "IV04", "IV09", "IV10", "RC2", "CQ2", "CQ3" })
        EXPECT_FALSE(rows.count(QString::fromLatin1(none))) << none;
    // The six expected rows plus the single RC1 key.
    EXPECT_EQ(rows.size(), 7u);
    // The test never sets the titles itself: the build writes them into the options it is passed,
    // here for seven columns.
    EXPECT_EQ(options.titles[6], QStringLiteral("6 Mths+"));

    // Ageing by due date moves IV01 no further; terms put a January document into February.
    range.account1 = range.account2 = QStringLiteral("C003");
    document("ARB", "IV20", ymd(2024, 1, 20), "10.00", 30, "C003");
    // Method 1 ages by due date: 20 January plus 30 days is 19 February, so column 0. Method 0
    // below uses the document date, which leaves the same document in January, column 1.
    options.method = 1;
    EXPECT_EQ(build().at(QStringLiteral("IV20")).column, 0);
    options.method = 0;
    EXPECT_EQ(build().at(QStringLiteral("IV20")).column, 1);
    // The status filter: blacklisted accounts left out.
    options.blacklisted = 0;
    // C003 is the only account in the range and has status "B", so nothing remains although IV20
    // is still outstanding.
    EXPECT_TRUE(build().empty());
}

TEST_F(DebtorReports, OverdueDaysKeepOnlyDocumentsPastDueByAtLeastTheLimit)
{
    range.date3 = ymd(2024, 2, 29);
    // Days overdue are counted from the due date, which is the document date plus terms, up to
    // date3. 20 January plus 10 days is 30 January, and from there to 29 February is 30 days.
    document("ARB", "OD30", ymd(2024, 1, 20), "10.00", 10); // due 30 Jan: 30 days
    document("ARB", "OD29", ymd(2024, 1, 21), "10.00", 10); // 29 days
    document("ARB", "NYET", ymd(2024, 2, 25), "10.00", 30); // not yet due
    // A limit of 30 keeps a document exactly 30 days overdue and drops one at 29. A limit of 1
    // still drops NYET, due on 26 March, while 0 switches the test off and lets it in. The
    // expected names are in sorted order because the map returns them so.
    for (const auto &[days, kept] : std::vector<std::pair<int, QStringList>> {
             { 30, { "OD30" } }, { 1, { "OD29", "OD30" } }, { 0, { "NYET", "OD29", "OD30" } } }) {
        options.overdueDays = static_cast<std::int16_t>(days);
        QStringList got;
        for (const auto &row : build())
            got << row.first;
        EXPECT_EQ(got, kept) << days;
    }
    // An empty range leaves the work file empty.
    range.account1 = range.account2 = QStringLiteral("ZZZ");
    EXPECT_TRUE(build().empty());
}

// The prompt's overdue days go into a SHORT: a number past its range takes the nearest end of
// it rather than wrapping round to one of the other sign.
TEST_F(DebtorReports, ThePromptsOverdueDaysKeepTheirSignPastTheFieldsRange)
{
    ui::ScriptedWindows windows;
    ui::WindowContext window;
    // Plain narrowing to 16 bits would turn -40000 into 25536 and 99999 into -31073, each with the
    // wrong sign. The expected values are the two limits of the type, and 30 shows that a number
    // within range passes unchanged.
    for (const auto &[typed, days] : std::vector<std::pair<QString, int>> {
             { QStringLiteral("-40000"), -32768 }, { QStringLiteral("99999"), 32767 }, { QStringLiteral("30"), 30 } }) {
        // The script has to be registered before GetAccAR() opens its window. It captures typed by
        // reference, which holds because it runs within the same pass of the loop.
        windows.on(QStringLiteral("GetAccAR"), [&](ui::WindowManager &w) {
            w.setFieldText(QStringLiteral("OVERDUE"), typed);
            w.press(QStringLiteral("OK"));
        });
        // New for each pass, so a value left by the previous one cannot satisfy the check.
        AgeingOptions chosen;
        DebtorRange chosenRange;
        ASSERT_TRUE(GetAccAR(window, QStringLiteral("Customer Ageing Detail"), QString(), chosen, chosenRange)) << typed.toStdString();
        EXPECT_EQ(chosen.overdueDays, days) << typed.toStdString();
    }
}

TEST_F(DebtorReports, TheAgeingDetailPrintsAccountByAccountAndSendsThePrintedRows)
{
    ledger();
    // A zero document next to IV10, which is worth 99.00, in the same account: one must be skipped
    // while the account still prints.
    document("ARB", "IV30", ymd(2024, 1, 5), "0.00", 0, "C002");
    range.account2 = QStringLiteral("C002");
    options.sendToExcel = 1;
    // No build() comes first: the report fills the work file at this path during its own run.
    DebtorAgeDetailReport report(options, range, m_work);
    report::BandLog log;
    report::Progress progress;
    const report::RunResult result = report::runReport(report, progress, &log);
    ASSERT_EQ(result.status, report::RunResult::Status::Completed);
    // Receipt lines, then cheques, then documents, each by number.
    EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("PROD_CODE")),
        (QStringList { "RC1", "RC1", "CQ1", "CN01", "IV01", "IV02", "IV03", "IV05", "IV10" }));
    // The fixed indexes below rely on the order just checked: row 2 is CQ1 and row 6 is IV03. RC1
    // takes two rows here, one for its unapplied line and one for the line paying IV09.
    const std::vector<report::PrintedBand> rows = log.printed(QStringLiteral("detail"));
    // The cheque: blank amounts, terms 0, due on its clearing date.
    EXPECT_EQ(rows[2].value(QStringLiteral("YEAR")).text(), QStringLiteral("0"));
    EXPECT_TRUE(rt::Decimal::parse(rows[2].value(QStringLiteral("TOT")).text())->isZero());
    // The band holds the date as its plain day number, hence the comparison with a number and not
    // with a formatted date.
    EXPECT_EQ(rows[2].value(QStringLiteral("DUEDT")).text(), QString::number(ymd(2024, 2, 4)));
    // IV03 in "3 Mths", and the same under Total.
    EXPECT_EQ(rows[6].value(QStringLiteral("DAY61")).text(), QStringLiteral("50.0000"));
    EXPECT_EQ(rows[6].value(QStringLiteral("TOT")).text(), QStringLiteral("50.0000"));
    // C002's zero document prints nothing; its other one prints under its own header.
    EXPECT_EQ(log.texts(QStringLiteral("account.header"), QStringLiteral("ACC_CODE")).size(), 2);
    const std::vector<report::PrintedBand> heads = log.printed(QStringLiteral("pageHeader"));
    EXPECT_EQ(heads.at(0).value(QStringLiteral("MTH_STR1_7")).text(), QStringLiteral("6 Mths+"));
    EXPECT_EQ(heads.at(0).value(QStringLiteral("RPT_TITLE")).text(), QStringLiteral("CUSTOMER AGEING DETAIL"));

    const std::vector<EXCELQUEUE> excel = report.excelRows();
    // Two rows come before the details, so excel[n] matches rows[n - 2] and its ROWNO is n + 1.
    // That makes excel[8] the row of IV03, printed as rows[6].
    ASSERT_EQ(excel.size(), 2u + rows.size());
    EXPECT_EQ(excel[0].COLVALUE[0].str(), QStringLiteral("DocumentNo"));
    // The month titles fill columns 5 to 11, which puts "3 Mths" at index 8, where the 50.00 of
    // IV03 is looked for below.
    EXPECT_EQ(excel[0].COLVALUE[11].str(), QStringLiteral("6 Mths+"));
    EXPECT_EQ(excel[2].ROWNO, 3);
    // The leading apostrophe marks the number as text. It must not reach the workbook, where cell
    // A3 is expected to read RC1.
    EXPECT_EQ(rt::clip(excel[2].COLVALUE[0].str()), QStringLiteral("'RC1"));
    EXPECT_EQ(rt::clip(excel[8].COLVALUE[8].str()), QStringLiteral("50.00"));

    // The workbook as a spreadsheet reads it: titles as texts, the document number kept a text,
    // amounts as numbers, no formula anywhere.
    const QString file = sentWorkbook(excel);
    ASSERT_FALSE(file.isEmpty());
    const xlsxread::Sheet sheet = xlsxread::sheet(file);
    ASSERT_TRUE(sheet.ok);
    EXPECT_FALSE(sheet.xml.contains("<f>"));
    // Cell references follow from the queue: the letter is the COLVALUE index counted from A and
    // the digit is ROWNO. I9 is thus COLVALUE[8] of excel[8], the 50.00 of IV03, stored as the
    // number 50.
    const struct {
        const char *ref;
        bool number;
        const char *value;
    } cells[] = { { "A1", false, "DocumentNo" }, { "L1", false, "6 Mths+" }, { "A3", false, "RC1" },
        { "I9", true, "50" } };
    for (const auto &c : cells) {
        const auto it = sheet.cells.find(QString::fromLatin1(c.ref));
        ASSERT_NE(it, sheet.cells.end()) << c.ref;
        EXPECT_EQ(it->second.type == u"n", c.number) << c.ref;
        EXPECT_EQ(it->second.value, QString::fromLatin1(c.value)) << c.ref;
    }
}

// Compares the text layout of the whole printed report with a stored copy, so a change to the
// ledger, the options or the layout needs a new golden file.
TEST_F(DebtorReports, GoldenPdfOfTheAgeingDetail)
{
    ledger();
    GV_CSYSTEM.FM.DT = "@d6";
    DebtorAgeDetailReport report(options, range, m_work);
    report::BandLog log;
    report::Progress progress;
    const report::RunResult result = report::runReport(report, progress, &log);
    ASSERT_EQ(result.status, report::RunResult::Status::Completed);
    // Empty when the pdftotext tool is missing; the test is then skipped, not failed.
    std::optional<QString> pages = pdfLayoutText(result.pages);
    if (!pages)
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    // The run's date and time, at the ends of the title lines, are the clock's.
    QString text = *pages;
    // The multiline option lets $ match at the end of each line, so a labelled date or time is
    // replaced only where it closes a line. The label and its spacing are kept through the two
    // captures, and other dates in the report are still compared.
    text.replace(QRegularExpression(QStringLiteral("(Date|Time)(\\s*:?\\s*)\\d[\\d/:]*( ?[AP]M)?$"),
                     QRegularExpression::MultilineOption),
        QStringLiteral("\\1\\2CLOCK"));
    expectGoldenText(text, QStringLiteral(KM_REPORTS_GOLDEN_DIR "/debtor_ageing_detail.pdf.txt"));
}

TEST_F(DebtorReports, TheBalanceSummaryNetsReceiptsAndPrePaymentsPerAccount)
{
    // Two accounts with a limit of 500, one owing 500.01 and the other exactly 500.00, to pin down
    // that "over limit" excludes being at it. The other accounts have the default limit of 5000.
    account("C004", "Over Limit Sdn Bhd", "N", 500);
    account("C005", "At Limit Sdn Bhd", "N", 500);
    const rt::Date asAt = ymd(2024, 2, 29);
    document("ARB", "IV01", ymd(2024, 1, 10), "1000.00");
    const int rc = document("ARR", "RC1", ymd(2024, 1, 20), nullptr);
    line(rc, 11, "ARB", "IV01", "400.00", "C"); // a receipt credits the documents it pays
    line(rc, 12, "", "*", "100.00");
    document("ARB", "IV02", asAt, "7.00"); // on the as-at date: counts
    document("ARB", "IV03", asAt + 1, "9.00"); // the day after: ignored
    document("ACN", "CN01", ymd(2024, 1, 5), "200.00", 0, "C002");
    document("ARB", "IV04", ymd(2024, 1, 5), "500.01", 0, "C004");
    document("ARB", "IV05", ymd(2024, 1, 5), "500.00", 0, "C005");
    cheque("CQ1", ymd(2024, 2, 1), ymd(2024, 2, 4), 0, "70.00"); // C001, uncleared
    cheque("CQ2", ymd(2024, 2, 1), ymd(2024, 2, 4), 1, "11.00"); // cleared
    account("C006", "Cheque Only", "N");
    // Written out here because cheque() is tied to C001. CLR is left as primed, and the cheque
    // must count as outstanding.
    auto &ard = ARPDCHQ_RECORD(ctx);
    Access_ARPDCHQ(ctx).PRIMEFIELDS();
    ard.RECEIPT_NO = "CQ9";
    ard.ACC_CODE = "C006";
    ard.CHQNO = "CQ9";
    ard.REV_DATE = ymd(2024, 2, 2);
    ard.NETAMT = dec("30.00");
    ASSERT_TRUE(Access_ARPDCHQ(ctx).insert().ok());

    BalanceSummaryOptions o;
    o.account1 = QStringLiteral("C001");
    o.account2 = QStringLiteral("C006");
    o.asAt = asAt;
    const std::vector<DebtorBalance> totals = debtorBalances(ctx, o);
    // C003 lies within the account range but has no document or cheque, and gets no entry.
    ASSERT_EQ(totals.size(), 5u);
    // C001 works out as 1000 - 400 + 7 = 607, less the unapplied 100 as prepayment, which gives a
    // net of 507. The uncleared cheque of 70 is shown beside these figures and does not lower
    // them.
    const struct {
        const char *account, *balance, *prepay, *net, *postDated;
    } expected[] = {
        { "C001", "607.00", "100.00", "507.00", "70.00" },
        { "C002", "-200.00", "0.00", "-200.00", "0.00" },
        { "C004", "500.01", "0.00", "500.01", "0.00" },
        { "C005", "500.00", "0.00", "500.00", "0.00" },
        { "C006", "0.00", "0.00", "0.00", "30.00" },
    };
    for (std::size_t i = 0; i < totals.size(); ++i) {
        SCOPED_TRACE(expected[i].account);
        EXPECT_EQ(totals[i].account, QString::fromLatin1(expected[i].account));
        EXPECT_EQ(totals[i].balance.toString(2), QString::fromLatin1(expected[i].balance));
        EXPECT_EQ(totals[i].prepay.toString(2), QString::fromLatin1(expected[i].prepay));
        EXPECT_EQ(totals[i].netBalance.toString(2), QString::fromLatin1(expected[i].net));
        EXPECT_EQ(totals[i].postDated.toString(2), QString::fromLatin1(expected[i].postDated));
    }

    // Runs a new report for the given options and returns the accounts in printed order. The Excel
    // rows are copied out before the report goes out of scope.
    const auto printed = [&](const BalanceSummaryOptions &options, std::vector<EXCELQUEUE> *excel = nullptr) {
        DebtorBalanceReport report(options);
        report::BandLog log;
        report::Progress progress;
        EXPECT_EQ(report::runReport(report, progress, &log).status, report::RunResult::Status::Completed);
        if (excel)
            *excel = report.excelRows();
        return log.texts(QStringLiteral("detail"), QStringLiteral("ACC_CODE"));
    };
    // The cheque-only account prints with zero amounts.
    EXPECT_EQ(printed(o), (QStringList { "C001", "C002", "C004", "C005", "C006" }));
    // Order B sorts by net balance, lowest first: -200, 0, 500, 500.01, 507. Order A goes by
    // account code.
    o.order = u'B';
    EXPECT_EQ(printed(o), (QStringList { "C002", "C006", "C005", "C004", "C001" }));
    o.order = u'A';
    o.overLimitOnly = true;
    o.sendToExcel = true;
    std::vector<EXCELQUEUE> excel;
    EXPECT_EQ(printed(o, &excel), (QStringList { "C004" }));
    ASSERT_EQ(excel.size(), 2u);
    EXPECT_EQ(excel[0].ROWNO, 1);
    EXPECT_EQ(excel[0].COLVALUE[4].str(), QStringLiteral("NetBalance"));
    EXPECT_EQ(excel[1].ROWNO, 2);
    EXPECT_EQ(rt::clip(excel[1].COLVALUE[0].str()), QStringLiteral("C004"));
    // The credit limit less the net balance: 500.00 - 500.01.
    EXPECT_EQ(rt::clip(excel[1].COLVALUE[6].str()), QStringLiteral("-0.01"));
}

// C001 has history but nothing in the dates, C002 has both, and C003 has no documents at all. That
// covers the placeholder line, a full running balance, and an account that must not print a
// header.
TEST_F(DebtorReports, TheActivityReportRunsABalanceFromTheBroughtForwardAmount)
{
    const rt::Date from = ymd(2024, 1, 1);
    // C001: everything before the range, so one placeholder line with B/F 300.
    document("ARB", "IV01", ymd(2023, 12, 5), "500.00");
    const int old = document("ARR", "RC01", ymd(2023, 12, 20), nullptr);
    line(old, 11, "ARB", "IV01", "200.00");
    // C002: 50 brought forward, then the range.
    document("ARB", "IV00", ymd(2023, 11, 1), "50.00", 0, "C002");
    // IV2B is entered before IV2A with the same date, so the expected order cannot come from the
    // order of entry.
    document("ARB", "IV2B", ymd(2024, 1, 10), "100.00", 0, "C002");
    document("ARB", "IV2A", ymd(2024, 1, 10), "80.00", 0, "C002");
    document("ACN", "CN01", ymd(2024, 1, 5), "30.00", 0, "C002");
    auto &let = LETRANS_RECORD(ctx);
    // The receipt takes the same number and date as invoice IV2A, to check that the invoice still
    // prints ahead of the receipt's lines.
    const int rc = document("ARR", "IV2A", ymd(2024, 1, 10), nullptr, 0, "C002");
    // document() has no parameter for the reference, so the header is fetched again by its
    // transaction number, changed and updated.
    let.TRAN_NO = rc;
    ASSERT_TRUE(Access_LETRANS(ctx).fetch("TRAN_NO_KEY").ok());
    let.REF_NO = "CHQ77";
    ASSERT_TRUE(Access_LETRANS(ctx).update().ok());
    line(rc, 11, "ACN", "CN01", "30.00"); // settles a credit note: a debit
    line(rc, 12, "ARB", "IV2A", "80.00");
    const int so = document("ARO", "SO01", ymd(2024, 1, 20), nullptr, 0, "C002");
    line(so, 11, "ARB", "IV2B", "10.00");
    document("ARB", "IV99", ymd(2024, 3, 1), "999.00", 0, "C002"); // after the range

    ActivityOptions o { QStringLiteral("C001"), QStringLiteral("C003"), from, ymd(2024, 2, 29) };
    DebtorActivityReport report(o);
    report::BandLog log;
    report::Progress progress;
    ASSERT_EQ(report::runReport(report, progress, &log).status, report::RunResult::Status::Completed);
    EXPECT_EQ(log.texts(QStringLiteral("account.header"), QStringLiteral("ACC_CODE")), (QStringList { "C001", "C002" }));
    EXPECT_EQ(log.texts(QStringLiteral("account.header"), QStringLiteral("BF")), (QStringList { "300.00", "50.00" }));
    const std::vector<report::PrintedBand> rows = log.printed(QStringLiteral("detail"));
    // Rows go by date, then number. The balance of C002 starts from its 50 brought forward: 50 -
    // 30 = 20, + 80 = 100, + 30 = 130, - 80 = 50, + 100 = 150, - 10 = 140. The first row is the
    // placeholder of C001, with a blank number and just its balance.
    const struct {
        const char *number, *description, *debit, *credit, *balance;
    } expected[] = {
        { "", "", "0", "0", "300.0000" },
        { "CN01", "Credit Note", "0", "30.0000", "20.0000" },
        { "IV2A", "Sales Invoice", "80.0000", "0", "100.0000" },
        { "IV2A", "Receipt(CHQ77)-CN01", "30.0000", "0", "130.0000" },
        { "IV2A", "Receipt(CHQ77)-IV2A", "0", "80.0000", "50.0000" },
        { "IV2B", "Sales Invoice", "100.0000", "0", "150.0000" },
        { "SO01", "Setoff - IV2B", "0", "10.0000", "140.0000" },
    };
    // Fatal, since the loop indexes expected by the row count.
    ASSERT_EQ(rows.size(), std::size(expected));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const auto text = [&](const char *field) { return rows[i].value(QString::fromLatin1(field)).text(); };
        EXPECT_EQ(text("CRE_INV"), QString::fromLatin1(expected[i].number));
        EXPECT_EQ(text("DESC1"), QString::fromLatin1(expected[i].description));
        EXPECT_EQ(text("DEBIT"), QString::fromLatin1(expected[i].debit));
        EXPECT_EQ(text("CREDIT"), QString::fromLatin1(expected[i].credit));
        EXPECT_EQ(text("BAL"), QString::fromLatin1(expected[i].balance));
    }
    // The grand balance: both brought-forward amounts plus all debits less all credits.
    EXPECT_EQ(log.printed(QStringLiteral("reportFooter")).at(0).value(QStringLiteral("GT_ACC_BAL")).text(),
        QStringLiteral("440.0000"));
}

// Every row a run adds to its ledger work table is refused, as on a full disk, on each SQLite
// connection opened while this lives: the work tables stay SQLite files on either engine.
class RefusedLedgerWorkRows
{
public:
    // An automatic extension is registered for the whole process and runs on each connection
    // opened afterwards; those already open are unaffected. SQLite takes the entry point as a
    // function without parameters, hence the cast.
    RefusedLedgerWorkRows() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&install)); }
    // Takes the same function pointer as the registration. Without this, connections opened by
    // later tests would refuse the rows too.
    ~RefusedLedgerWorkRows() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&install)); }

private:
    // SQLite calls this while it prepares a statement. For an insert the third argument is the
    // table name, and SQLITE_DENY makes the preparation fail, so no row is written.
    static int refuse(void *, int action, const char *table, const char *, const char *, const char *)
    {
        // The action is tested first because the table argument has another meaning, or is null,
        // for other actions. The prefix comparison ignores case and covers the eight characters of
        // "wledger_"; other tables, and reads of this one, go through.
        return action == SQLITE_INSERT && table && qstrnicmp(table, "wledger_", 8) == 0 ? SQLITE_DENY : SQLITE_OK;
    }
    static int install(sqlite3 *db, char **, const sqlite3_api_routines *)
    {
        sqlite3_set_authorizer(db, &refuse, nullptr);
        return SQLITE_OK;
    }
};

// A document row that cannot be added ends the run with the message of the report's own work file;
// a receipt line with the common one. Nothing is previewed.
TEST_F(DebtorReports, TheActivityReportEndsOnARowItCannotAddWithItsMessage)
{
    // C001 adds a receipt line first (its invoice is brought forward), C002 a document.
    document("ARB", "IV01", ymd(2023, 12, 5), "500.00");
    // The receipt falls within the dates while its invoice lies before them, so the first row
    // added for C001 is a receipt line and not a document.
    const int rc = document("ARR", "RC01", ymd(2024, 1, 20), nullptr);
    line(rc, 11, "ARB", "IV01", "200.00");
    document("ARB", "IV02", ymd(2024, 1, 10), "80.00", 0, "C002");
    const struct {
        const char *account;
        const char *message;
    } cases[] = {
        { "C001", "Unable to add record for report generation.|File error =" },
        { "C002", "Unable to add record(wfile02) for report generation.|File error =" },
    };
    // A run that got as far as the preview would fail here instead of waiting on a dialog.
    setPreviewDialogRunner([](QDialog &) {
        ADD_FAILURE() << "nothing is previewed";
        return 0;
    });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.account);
        // New for each case, so the count of one below refers to this run alone.
        rt::ScriptedMessages messages;
        {
            // Must be alive before the report opens its work table. The inner scope ends the
            // refusal before the messages are checked.
            const RefusedLedgerWorkRows refused;
            const QString account = QString::fromLatin1(c.account);
            DebtorActivityReport report({ account, account, ymd(2024, 1, 1), ymd(2024, 2, 29) });
            EXPECT_EQ(runReportFrame(report).status, report::RunResult::Status::Failed);
        }
        ASSERT_EQ(messages.count(), 1);
        const QString text = messages.last().text;
        EXPECT_TRUE(text.startsWith(QString::fromLatin1(c.message))) << text.toStdString();
        // The text must be longer than the expected start: an error text has to follow "File error
        // =".
        EXPECT_GT(text.size(), qsizetype(qstrlen(c.message))) << "the driver's text follows";
        EXPECT_EQ(messages.last().title, QStringLiteral("Information Window"));
    }
    // The runner is set through a free function and outlives the test, so it is cleared for those
    // that follow.
    setPreviewDialogRunner({});
}

// A ledger of hundreds of accounts is read a slice of documents at a time: every account in the
// range prints once with its brought-forward amount, those with nothing in the range on one line, a
// receipt's lines from its first allocation line only, and the range ends at its last account.
TEST_F(DebtorReports, TheActivityReportCoversALedgerLongerThanItsReadingSlices)
{
    const rt::Date from = ymd(2024, 1, 1);
    int covered = 0; // accounts of the range with documents in the dates
    // Three-digit numbers keep the text order of the accounts the same as their numeric order.
    // C399 is entered but lies past the range, which ends at C398, to show that reading stops
    // there.
    for (int a = 100; a < 400; ++a) {
        // Named arrays keep the bytes alive while document() and line() use the pointers from
        // constData().
        const QByteArray acc = QByteArray("C") + QByteArray::number(a);
        const QByteArray number = QByteArray("IV") + QByteArray::number(a);
        const QByteArray old = number + QByteArray("B");
        const QByteArray receipt = QByteArray("RC") + QByteArray::number(a);
        document("ARB", old.constData(), ymd(2023, 12, 1), "10.00", 0, acc.constData());
        // One account in three has only its brought-forward invoice. In C100 to C398 that makes 99
        // of the 299 accounts, leaving 200 covered.
        if (a % 3 == 0)
            continue;
        covered += a < 399;
        document("ARB", number.constData(), ymd(2024, 1, 15), "5.00", 0, acc.constData());
        // The receipt's own total of 9.00 goes on item 1 and must not appear in the report; only
        // the allocation of 2.00 on item 11 counts.
        const int rc = document("ARR", receipt.constData(), ymd(2024, 1, 20), "9.00", 0,
            acc.constData());
        line(rc, 11, "ARB", number.constData(), "2.00");
    }
    ActivityOptions o { QStringLiteral("C100"), QStringLiteral("C398"), from, ymd(2024, 2, 29) };
    DebtorActivityReport report(o);
    report::BandLog log;
    report::Progress progress;
    ASSERT_EQ(report::runReport(report, progress, &log).status, report::RunResult::Status::Completed);
    const QStringList accounts = log.texts(QStringLiteral("account.header"), QStringLiteral("ACC_CODE"));
    ASSERT_EQ(accounts.size(), 299);
    EXPECT_EQ(accounts.front(), "C100");
    EXPECT_EQ(accounts.back(), "C398");
    EXPECT_EQ(log.texts(QStringLiteral("account.header"), QStringLiteral("BF")).count(QStringLiteral("10.00")), 299);
    // One placeholder line for each account without movement and two lines, invoice and receipt,
    // for each covered one: 99 + 400 = 499.
    EXPECT_EQ(log.count(QStringLiteral("detail")), (299 - covered) + 2 * covered);
    const QStringList descriptions = log.texts(QStringLiteral("detail"), QStringLiteral("DESC1"));
    // The parentheses are empty because the receipt has no reference number.
    EXPECT_EQ(descriptions.count(QStringLiteral("Receipt()-IV101")), 1);
    EXPECT_EQ(descriptions.count(QStringLiteral("Sales Invoice")), covered);
    // Every account brings forward 10, and each covered one adds 5 - 2 = 3: 2990 + 600 gives
    // 3590.0000. Counting the receipt's 9.00, or the account past the range, would change the sum.
    EXPECT_EQ(log.printed(QStringLiteral("reportFooter")).at(0).value(QStringLiteral("GT_ACC_BAL")).text(),
        QString::number(299 * 10 + covered * 3) + QStringLiteral(".0000"));
}

} // namespace
