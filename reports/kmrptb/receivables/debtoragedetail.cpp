/*
 * Prints what customers owe, aged by month, and sends the printed rows to a spreadsheet when
 * asked. debtorAgeDetailCommand does it all in one call: the prompt fills the options and the
 * range, the report copies both, and the frame runs the report. prepare has the builder fill
 * WFILE04 on a context of the report's own and orders the rows. openReport then sets the headings,
 * which exist only once the builder has written its titles into the options. For each row
 * validateRecord loads a shared AgeRow and decides whether it prints, and takeRecord prints that
 * same AgeRow, so the two must run in that order.
 */
#include "reports/kmrptb/receivables/debtoragedetail.h"

#include "data/checkopen.h"
#include "data/kmdata.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/wfile04.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/layout.h"
#include "platform/report/writer.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "reports/frame/reportframe.h"
#include "reports/frame/worktable.h"
#include "reports/kmrptb/receivables/debtorprompt.h"
#include "sys/records.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>

#include <algorithm>
#include <limits>
#include <map>

using namespace kmdata;

namespace
{

const QString kDetail = QStringLiteral("detail");
const QString kAccount = QStringLiteral("account");
const QString kMoney = QStringLiteral("@n-14.2");
// Used by the detail lines, while the totals take kMoney. A row from the builder has an amount in
// one month column at most, so its other columns are zero.
const QString kMoneyBlank = QStringLiteral("@n-14.2b");
// Fields of columns 0 to 6 in the order of AMOUNT in WFILE04, newest month first. The same index
// picks the heading, the x position and the spreadsheet cell. The names read as bands of days, but
// the builder ages by calendar month.
const char *const kColumns[] = { "CURR", "DAY1", "DAY31", "DAY61", "DAY91", "DAY121", "DAY151" };
constexpr int kFontSize = 7;

// One row of WFILE04 as the report prints it.
struct AgeRow {
    QString account;
    QString comtype;
    QString number;
    rt::Date date = 0;
    int terms = 0;
    std::array<rt::Decimal, kAgeingColumns> amounts {};
    // Filled for rows of kind 3 (cheques) only, whose amounts and total stay zero. Other rows fill
    // those and leave this at zero.
    rt::Decimal chequeAmount;
    rt::Decimal total;
};

// Columns count from zero, and the caller must keep them within COLVALUE; this report uses 0 to
// 12.
void setCell(EXCELQUEUE &row, int column, const QString &value)
{
    row.COLVALUE[static_cast<std::size_t>(column)] = value;
}

// Trimmed so that the cell gets the bare figure without any padding of the fixed-width picture.
QString amountText(const rt::Decimal &amount)
{
    return rt::FORMAT(amount, QStringLiteral("@n-_15.2")).trimmed();
}

} // namespace

// The state of one run. `db` exists from prepare until the run's cleanup, so account(),
// validateRecord and takeRecord work only in between. `options` is a copy: the titles the builder
// writes land here and not in the command's own options.
struct DebtorAgeDetailReport::Impl {
    AgeingOptions options;
    DebtorRange range;
    QString workTable;
    report::ReportLayout layout { report::PageSetup { report::Orientation::Landscape, 8500, 11000, {}, {} } };
    KeyOrderRows rows;
    AgeRow row; // the row in print
    std::unique_ptr<abc::Context> db;
    ReportRunStamp stamp;
    QString lastAccount;
    std::map<QString, COMPANY_Record> accounts; // by upper-case code
    std::vector<EXCELQUEUE> excel;
    // The last spreadsheet row in use. It starts at 2 for the two heading rows, so the first
    // increment gives row 3.
    std::int32_t excelRow = 2;

    // The account's company, read once a run (blank when not on file).
    const COMPANY_Record &account(const QString &code)
    {
        const auto known = accounts.find(code.toUpper());
        if (known != accounts.end())
            return known->second;
        // The blank entry goes in before the read, so a code with no company is looked up once and
        // then stays blank, as it does when the table cannot be opened. The returned reference
        // stays good while later accounts are added, because std::map does not move its elements.
        COMPANY_Record &found = accounts[code.toUpper()];
        abc::FileManager &companies = Access_COMPANY(*db);
        if (GV_CHKOPEN.OPENFILE(companies).ok()) {
            companies.clearBuffer();
            COMPANY_RECORD(*db).ACC_CODE = code;
            // The buffer already holds the code set for the search, so it is cleared again when
            // the fetch fails; otherwise the stored record would not be blank.
            if (!companies.fetch("ACC_CODE_KEY").ok())
                companies.clearBuffer();
            found = COMPANY_RECORD(*db);
        }
        return found;
    }
};

DebtorAgeDetailReport::DebtorAgeDetailReport(
    const AgeingOptions &options, const DebtorRange &range, const QString &workTable)
    : d(std::make_unique<Impl>())
{
    d->options = options;
    d->range = range;
    d->workTable = workTable;
    d->stamp = ReportRunStamp::now(60);

    report::ReportLayout &l = d->layout;
    const int width = l.page().width() - 500;
    // Invoice no, date, terms, due date, age, seven columns, total.
    const int x[] = { 0, 900, 1650, 2050, 2800, 3300, 4200, 5100, 6000, 6900, 7800, 8700, 9600, width };
    report::Band &head = l.pageHeader(1450);
    reportPageTop(head, x[10]);
    head.text(0, 520, 1600, 200, QStringLiteral("Account Code:"));
    head.field(QStringLiteral("G_ID_NO1"), 1600, 520, 1200, 200);
    head.text(2850, 520, 300, 200, QStringLiteral("to"));
    head.field(QStringLiteral("G_ID_NO2"), 3150, 520, 1200, 200);
    head.text(0, 740, 1600, 200, QStringLiteral("Transaction Date:"));
    // The name lets openReport find this control and give it the system's date picture. The five
    // named date controls must match the list there.
    head.field(QStringLiteral("G_DATE1"), 1600, 740, 1200, 200).withName(QStringLiteral("G_DATE1"));
    head.text(2850, 740, 300, 200, QStringLiteral("to"));
    head.field(QStringLiteral("G_DATE2"), 3150, 740, 1200, 200).withName(QStringLiteral("G_DATE2"));
    head.text(4500, 740, 1200, 200, QStringLiteral("Balance as at:"));
    head.field(QStringLiteral("G_DATE3"), 5700, 740, 1200, 200).withName(QStringLiteral("G_DATE3"));
    head.box(0, 990, width, 440);
    const char *headings[] = { "Invoice No", "Date", "Terms", "Due Date", "Age" };
    for (int c = 0; c < 5; ++c)
        head.text(x[c] + 30, 1010, x[c + 1] - x[c] - 60, 200, QString::fromLatin1(headings[c])).bold();
    for (int c = 0; c < kAgeingColumns; ++c) {
        head.field(QStringLiteral("MTH_STR1_%1").arg(c + 1), x[c + 5] + 30, 1010, x[c + 6] - x[c + 5] - 60, 200)
            .bold()
            .right();
        if (c > 0)
            head.field(QStringLiteral("MTH_STR2_%1").arg(c + 1), x[c + 5] + 30, 1210, x[c + 6] - x[c + 5] - 60, 200)
                .bold()
                .right();
    }
    head.text(x[12] + 30, 1010, x[13] - x[12] - 60, 200, QStringLiteral("Total")).bold().right();

    // A new group starts when ACC_CODE changes, so the rows must arrive ordered by account, as
    // prepare leaves them. Out of order, one account would get several headers and partial totals.
    l.group(kAccount, QStringList { QStringLiteral("ACC_CODE") });
    report::Band &accountHead = l.groupHeader(kAccount, 250);
    accountHead.text(0, 20, 800, 200, QStringLiteral("Account:")).bold();
    accountHead.field(QStringLiteral("ACC_CODE"), 800, 20, 1100, 200, QStringLiteral("@s10")).bold();
    accountHead.field(QStringLiteral("COMPANYNAME"), 1900, 20, 3800, 200, QStringLiteral("@s40")).bold();
    accountHead.text(5800, 20, 1100, 200, QStringLiteral("Sales Person:"));
    accountHead.field(QStringLiteral("SALESMAN"), 6900, 20, 1500, 200, QStringLiteral("@s15"));
    accountHead.text(8450, 20, 1300, 200, QStringLiteral("Credit term code:"));
    accountHead.field(QStringLiteral("CR_TERM_CODE"), 9750, 20, 750, 200, QStringLiteral("@s10"));

    report::Band &detail = l.detail(kDetail, 200);
    detail.field(QStringLiteral("PROD_CODE"), x[0] + 30, 0, x[1] - x[0] - 60, 200, QStringLiteral("@s10"));
    detail.field(QStringLiteral("DATE"), x[1] + 30, 0, x[2] - x[1] - 60, 200).withName(QStringLiteral("DATE"));
    detail.field(QStringLiteral("YEAR"), x[2] + 30, 0, x[3] - x[2] - 60, 200, QStringLiteral("@n4")).right();
    detail.field(QStringLiteral("DUEDT"), x[3] + 30, 0, x[4] - x[3] - 60, 200).withName(QStringLiteral("DUEDT"));
    detail.field(QStringLiteral("AGE1"), x[4] + 30, 0, x[5] - x[4] - 60, 200, QStringLiteral("@n-7")).right();
    // Places the seven amounts and, at c == 7, the total TOT in one band. In the detail band they
    // are plain fields. In the footers they are sums tallied by the detail band: with `reset` they
    // start again for each account, and with an empty `reset` they run on to the grand total.
    const auto amounts = [&](report::Band &band, int y, bool total, const QString &reset, const QString &picture) {
        for (int c = 0; c <= kAgeingColumns; ++c) {
            const QString field = c < kAgeingColumns ? QString::fromLatin1(kColumns[c]) : QStringLiteral("TOT");
            if (!total) {
                band.field(field, x[c + 5] + 30, y, x[c + 6] - x[c + 5] - 60, 200, picture).right();
                continue;
            }
            report::Control &sum = band.total(field, report::TotalKind::Sum, x[c + 5] + 30, y,
                                           x[c + 6] - x[c + 5] - 60, 200, picture)
                                       .talliedBy({ kDetail })
                                       .right();
            if (!reset.isEmpty())
                sum.resetOn(reset);
        }
    };
    amounts(detail, 0, false, QString(), kMoneyBlank);
    report::Band &accountFoot = l.groupFooter(kAccount, 520);
    accountFoot.line(x[5], 20, width - x[5], 0);
    accountFoot.text(x[3], 50, x[5] - x[3] - 60, 200, QStringLiteral("Account total:")).right().bold();
    amounts(accountFoot, 50, true, kAccount, kMoney);
    accountFoot.text(x[3], 270, x[5] - x[3] - 60, 200, QStringLiteral("Cr.Limit:")).right();
    accountFoot.field(QStringLiteral("CREDIT_LIMIT"), x[5] + 30, 270, x[6] - x[5] - 60, 200, QStringLiteral("@n14.2"))
        .right();
    report::Band &footer = l.reportFooter(300);
    footer.line(x[5], 20, width - x[5], 0);
    footer.text(x[3], 60, x[5] - x[3] - 60, 200, QStringLiteral("Grand total:")).right().bold();
    amounts(footer, 60, true, QString(), kMoney);
    // This has to stay last, since it reaches only the controls that exist by now; one added after
    // it would keep its default size.
    for (report::Band &band : l.bands())
        for (report::Control &control : band.controls())
            control.font.size = kFontSize;
}

DebtorAgeDetailReport::~DebtorAgeDetailReport() = default;

report::ReportLayout &DebtorAgeDetailReport::layout()
{
    return d->layout;
}

report::RowSource &DebtorAgeDetailReport::rows()
{
    return d->rows;
}

report::Error DebtorAgeDetailReport::prepare(report::RunContext &run)
{
    d->db = makeReportContext();
    abc::Context &db = *d->db;
    // The work table is removed when the run ends, on this context: it goes after that.
    run.onCleanup([this] { d->db.reset(); });
    // The name must be set before the builder touches WFILE04, so that the run's own table is the
    // one cleared and filled.
    if (!d->workTable.isEmpty())
        db.setFileName(WFILE04::info(), d->workTable);
    // Besides filling the table, the builder writes the column titles into d->options, where
    // openReport and excelRows pick them up.
    if (report::Error e = BuildDebtorAgeing(db, run, QStringLiteral("1"), d->options, d->range))
        return e;
    // A cancelled build returns no error, so it is caught here, before a partly filled table is
    // put in order and printed.
    if (run.isCancelled())
        return {};
    // By account, kind and document number; rows equal in all three in the order the build wrote them.
    return orderWorkTable(Access_WFILE04(db), { "ACC_CODE", "COMTYPE", "PROD_CODE" }, d->rows, procedureName());
}

void DebtorAgeDetailReport::openReport(report::ReportWriter &w)
{
    const QString picture = GV_CSYSTEM.datePicture();
    // The date picture is a system setting, so it is applied at opening and not fixed in the
    // constructor. The result of control() is used at once, so each name here must belong to a
    // control of the layout.
    for (const char *name : { "G_DATE1", "G_DATE2", "G_DATE3", "DATE", "DUEDT" })
        d->layout.control(QString::fromLatin1(name))->picture = picture;
    d->stamp.write(d->layout, w, QStringLiteral("CUSTOMER AGEING DETAIL"));
    w.set(QStringLiteral("G_ID_NO1"), d->range.account1);
    w.set(QStringLiteral("G_ID_NO2"), d->range.account2);
    w.set(QStringLiteral("G_DATE1"), report::Value::date(d->range.date1));
    w.set(QStringLiteral("G_DATE2"), report::Value::date(d->range.date2));
    w.set(QStringLiteral("G_DATE3"), report::Value::date(d->range.date3));
    for (std::size_t c = 0; c < kAgeingColumns; ++c) {
        w.set(QStringLiteral("MTH_STR1_%1").arg(c + 1), d->options.titles[c]);
        w.set(QStringLiteral("MTH_STR2_%1").arg(c + 1), d->options.titles2[c]);
    }
}

bool DebtorAgeDetailReport::validateRecord()
{
    const WFILE04_Record &w04 = WFILE04_RECORD(*d->db);
    AgeRow &row = d->row;
    // Starts again from zero: the total is added up below, and a cheque row does not set the month
    // amounts, so values of the row before would otherwise remain.
    row = AgeRow();
    row.account = rt::clip(w04.ACC_CODE.str());
    row.comtype = rt::clip(w04.COMTYPE.str());
    row.number = rt::clip(w04.PROD_CODE.str());
    row.date = w04.DATE;
    row.terms = w04.YEAR;
    // The builder puts a cheque's whole sum in AMOUNT[0], which for this kind is not the newest
    // month. It is kept apart in chequeAmount and so stays out of the month columns and the total.
    if (row.comtype == u"3") {
        row.chequeAmount = w04.AMOUNT[0].value();
    } else {
        for (std::size_t c = 0; c < kAgeingColumns; ++c) {
            row.amounts[c] = w04.AMOUNT[c].value();
            row.total += row.amounts[c];
        }
    }
    // Rows netting to nothing print nothing, so an account with only such rows has no header.
    return !(row.total - row.chequeAmount).isZero();
}

void DebtorAgeDetailReport::takeRecord(report::ReportWriter &w)
{
    const AgeRow &row = d->row;
    const bool cheque = row.comtype == u"3";
    // A cheque prints terms of 0, but its due date and age still use the days the builder stored
    // in YEAR, which run from REV_DATE to CLR_DT. With CLR_DT five days after REV_DATE, the line
    // shows terms 0 and a due date five days after its date.
    const int terms = cheque ? 0 : row.terms;
    const rt::Date due = row.date + row.terms;
    // Days past due at the as-at date, negative while not yet due. A document of 31 January with
    // 30 days' terms, seen on 31 March of a common year, gives 59 - 30 = 29. The terms come off
    // here under both ageing formats, although the month column allows for them only under "with
    // credit terms".
    const int age = d->range.date3 - row.date - row.terms;
    const COMPANY_Record &com = d->account(row.account);
    w.set(QStringLiteral("ACC_CODE"), row.account);
    w.set(QStringLiteral("COMPANYNAME"), com.COMPANYNAME.str());
    w.set(QStringLiteral("SALESMAN"), com.SALESMAN.str());
    w.set(QStringLiteral("CR_TERM_CODE"), com.CR_TERM_CODE.str());
    w.set(QStringLiteral("CREDIT_LIMIT"), rt::Decimal::fromDouble(com.CREDIT_LIMIT, 2));
    w.set(QStringLiteral("PROD_CODE"), row.number);
    w.set(QStringLiteral("DATE"), report::Value::date(row.date));
    w.set(QStringLiteral("YEAR"), terms);
    w.set(QStringLiteral("DUEDT"), report::Value::date(due));
    w.set(QStringLiteral("AGE1"), age);
    for (std::size_t c = 0; c < kAgeingColumns; ++c)
        w.set(QString::fromLatin1(kColumns[c]), row.amounts[c]);
    w.set(QStringLiteral("TOT"), row.total);
    w.set(QStringLiteral("PD_AMT"), row.chequeAmount);
    w.set(QStringLiteral("NET_AMT"), row.total - row.chequeAmount);
    // Rows are collected as they print, so a row refused by validateRecord is not in the sheet
    // either. Cells 0 to 4 describe the document, 5 to 11 hold the months and 12 the total, the
    // same places excelRows gives the headings.
    if (d->options.sendToExcel) {
        const QString picture = GV_CSYSTEM.datePicture();
        EXCELQUEUE line;
        line.ROWNO = ++d->excelRow;
        // In Excel a leading apostrophe marks the cell as text, so a number such as 00123 keeps
        // its zeros and a date keeps the system's picture.
        setCell(line, 0, QLatin1Char('\'') + row.number);
        setCell(line, 1, QLatin1Char('\'') + rt::FORMAT(row.date, picture).trimmed());
        setCell(line, 2, QString::number(terms));
        setCell(line, 3, QLatin1Char('\'') + rt::FORMAT(due, picture).trimmed());
        setCell(line, 4, QString::number(age));
        for (std::size_t c = 0; c < kAgeingColumns; ++c)
            setCell(line, static_cast<int>(c) + 5, amountText(row.amounts[c]));
        setCell(line, 12, amountText(row.total));
        d->excel.push_back(std::move(line));
    }
    w.print(kDetail);
}

void DebtorAgeDetailReport::kill()
{
    // The context goes with the run's cleanup, after the work table it holds.
}

std::vector<EXCELQUEUE> DebtorAgeDetailReport::excelRows() const
{
    if (!d->options.sendToExcel)
        return {};
    // The first row carries the headings of all thirteen cells, the second only the second title
    // line of the month columns. Both use the titles set by the builder, so this is to be called
    // after the run.
    std::vector<EXCELQUEUE> rows(2);
    rows[0].ROWNO = 1;
    rows[1].ROWNO = 2;
    const char *headings[] = { "DocumentNo", "Date", "Term", "DueDate", "Age" };
    for (int c = 0; c < 5; ++c)
        setCell(rows[0], c, QString::fromLatin1(headings[c]));
    for (std::size_t c = 0; c < kAgeingColumns; ++c) {
        setCell(rows[0], static_cast<int>(c) + 5, d->options.titles[c]);
        setCell(rows[1], static_cast<int>(c) + 5, d->options.titles2[c]);
    }
    setCell(rows[0], 12, QStringLiteral("Total"));
    rows.insert(rows.end(), d->excel.begin(), d->excel.end());
    return rows;
}

namespace
{

const QString kReversed = QStringLiteral("Ending value lower than starting value.");

// Reads through the shared COMPANY buffer and leaves it changed. A table that cannot be opened
// counts as "not found", so ok() then goes on to pickAccount.
bool accountExists(abc::Context &db, const QString &code)
{
    abc::FileManager &companies = Access_COMPANY(db);
    if (!GV_CHKOPEN.OPENFILE(companies).ok())
        return false;
    companies.clearBuffer();
    COMPANY_RECORD(db).ACC_CODE = code;
    return companies.fetch("ACC_CODE_KEY").ok();
}

// Default start of the transaction dates: the first record in DATE_KEY order. With no document, or
// when the table cannot be opened, the start date held in the system settings serves instead.
rt::Date firstDocumentDate(abc::Context &db)
{
    abc::FileManager &headers = Access_LETRANS(db);
    if (GV_CHKOPEN.OPENFILE(headers).ok()) {
        headers.set(headers.info().keyIndex("DATE_KEY"));
        if (headers.next().ok())
            return LETRANS_RECORD(db).DOC_DATE;
    }
    return GV_CSYSTEM.KM.CUR_START_DATE;
}

// Asks for the criteria on two tabs. It holds references to the caller's options and range, and
// writes to them only at the end of ok(), so a prompt that is cancelled leaves both as they were.
class AgeingPrompt : public DebtorPrompt
{
public:
    AgeingPrompt(ui::WindowContext &context, const QString &caption, AgeingOptions &options, DebtorRange &range)
        : DebtorPrompt(context, QStringLiteral("GetAccAR"), caption)
        , m_options(options)
        , m_range(range)
    {
    }

    rt::Level Init() override
    {
        // The base prompt is set up first, and any level other than Benign ends the work before a
        // control is made.
        if (rt::Level l = DebtorPrompt::Init(); l != rt::Level::Benign)
            return l;
        QWidget *parent = window();
        abc::Context &db = kmsys::records(context());
        const QString picture = GV_CSYSTEM.datePicture();
        auto *tabs = new QTabWidget(parent);
        auto *first = new QWidget(tabs);
        auto *grid = new QGridLayout(first);
        int r = 0;
        grid->addWidget(new QLabel(QStringLiteral("Account:"), first), r, 0);
        // The two codes default to the first and last company on file, so the untouched prompt
        // covers all accounts.
        m_acc1 = entry(first, QStringLiteral("ACC1"), QStringLiteral("Starting account code"), debtorEndAccount(db, false));
        m_acc2 = entry(first, QStringLiteral("ACC2"), QStringLiteral("Endinf account code"), debtorEndAccount(db, true));
        accountRow(grid, r, m_acc1, m_acc2);
        ++r;
        grid->addWidget(new QLabel(QStringLiteral("Transaction Date:"), first), r, 0);
        m_date1 = entry(first, QStringLiteral("DATE1"), QStringLiteral("Starting date"),
            rt::FORMAT(firstDocumentDate(db), picture).trimmed());
        m_date2 = entry(first, QStringLiteral("DATE2"), QStringLiteral("Ending date"),
            rt::FORMAT(GV_CSYSTEM.KM.CUR_END_DATE, picture).trimmed());
        dateCell(grid, r, 1, m_date1);
        grid->addWidget(new QLabel(QStringLiteral("to"), first), r, 3);
        dateCell(grid, r, 4, m_date2);
        ++r;
        grid->addWidget(new QLabel(QStringLiteral("Balance as at:"), first), r, 0);
        m_date3 = entry(first, QStringLiteral("DATE3"), QString(), rt::FORMAT(GV_CSYSTEM.KM.CUR_END_DATE, picture).trimmed());
        dateCell(grid, r, 1, m_date3);
        ++r;
        grid->addWidget(new QLabel(QStringLiteral("Ageing Format:"), first), r, 0);
        m_withTerms = new QRadioButton(QStringLiteral("with credit terms"), first);
        m_withTerms->setObjectName(QStringLiteral("WITHTERMS"));
        m_noTerms = new QRadioButton(QStringLiteral("no credit terms"), first);
        m_noTerms->setObjectName(QStringLiteral("NOTERMS"));
        auto *format = new QButtonGroup(first);
        format->addButton(m_withTerms);
        format->addButton(m_noTerms);
        // Preset, which makes method 0 the default. The button group allows one of the two choices
        // at a time.
        m_noTerms->setChecked(true);
        grid->addWidget(m_withTerms, r, 1, 1, 2);
        grid->addWidget(m_noTerms, r, 3, 1, 3);
        ++r;
        grid->addWidget(new QLabel(QStringLiteral("Account Status:"), first), r, 0);
        const char *statuses[] = { "Active ", "Blacklisted", "Closed", "InActive", "Rejected" };
        // Three boxes to a grid row: s = 2 goes to row r, column 5, and s = 3 to row r + 1, column
        // 1. Five boxes take two rows, hence the step of 2 afterwards. The index in m_status
        // follows this label order, and ok() depends on it.
        for (int s = 0; s < 5; ++s) {
            m_status[s] = box(first, QString::fromLatin1(statuses[s]), QStringLiteral("STATUS%1").arg(s + 1));
            grid->addWidget(m_status[s], r + s / 3, 1 + (s % 3) * 2, 1, 2);
        }
        r += 2;
        grid->addWidget(new QLabel(QStringLiteral("Transaction due:"), first), r, 0);
        grid->addWidget(new QLabel(QStringLiteral("Over Due>="), first), r, 1);
        m_overdue = entry(first, QStringLiteral("OVERDUE"), QString(), QStringLiteral("0"));
        m_overdue->setMaxLength(7);
        grid->addWidget(m_overdue, r, 2);
        grid->addWidget(new QLabel(QStringLiteral("days"), first), r, 3);
        grid->addWidget(new QLabel(QStringLiteral("{0 = All (Current + Over due)}"), first), r, 4, 1, 3);
        ++r;
        m_excel = box(first, QStringLiteral("Send to Excel"), QStringLiteral("SENDTOEXCEL"));
        // box() ticks what it makes, so this one is unticked by hand. When showExcel is not 1 the
        // box is hidden but still read by ok(), and gives false.
        m_excel->setChecked(false);
        m_excel->setVisible(m_options.showExcel == 1);
        grid->addWidget(m_excel, r, 1, 1, 3);
        tabs->addTab(first, QStringLiteral("Criteria (&1)"));

        auto *second = new QWidget(tabs);
        auto *kinds = new QVBoxLayout(second);
        kinds->addWidget(new QLabel(QStringLiteral("Transaction:"), second));
        const char *documents[] = { "Include Cash Sale transaction", "Include Invoice transaction",
            "Include Debit Note transaction", "Include Credit Note transaction" };
        for (int k = 0; k < 4; ++k) {
            m_kinds[k] = box(second, QString::fromLatin1(documents[k]), QStringLiteral("KIND%1").arg(k + 1));
            kinds->addWidget(m_kinds[k]);
        }
        kinds->addStretch(1);
        tabs->addTab(second, QStringLiteral("Criteria (&2)"));
        layout()->insertWidget(0, tabs);
        addOkCancel([this] { ok(); });
        return rt::Level::Benign;
    }

private:
    // Hides the base class's entry(), so the call inside has to name DebtorPrompt. The widget
    // argument is not used.
    QLineEdit *entry(QWidget *, const QString &name, const QString &tip, const QString &value)
    {
        QLineEdit *e = DebtorPrompt::entry(name, value, 0);
        e->setToolTip(tip);
        return e;
    }
    static QCheckBox *box(QWidget *parent, const QString &label, const QString &name)
    {
        auto *b = new QCheckBox(label, parent);
        b->setObjectName(name);
        b->setChecked(true);
        return b;
    }

    // Each code with its lookup spans two grid columns, at 1 and at 4, with "to" between them in
    // 3. The limit of 10 characters matches the width ok() pads the codes to.
    void accountRow(QGridLayout *grid, int r, QLineEdit *from, QLineEdit *to)
    {
        int column = 1;
        for (QLineEdit *code : { from, to }) {
            code->setMaxLength(10);
            grid->addLayout(withLookup(code), r, column, 1, 2);
            if (column == 1)
                grid->addWidget(new QLabel(QStringLiteral("to"), window()), r, 3);
            column = 4;
        }
    }

    void dateCell(QGridLayout *grid, int r, int column, QLineEdit *date)
    {
        grid->addLayout(withCalendar(date), r, column, 1, 2);
    }

    // Reads the text back with the same picture Init formatted it with. ok() takes a result of 0
    // as no date.
    static rt::Date date(QLineEdit *e) { return rt::deformatDate(e->text(), GV_CSYSTEM.datePicture()); }

    void ok()
    {
        abc::Context &db = kmsys::records(context());
        for (QLineEdit *code : { m_acc1, m_acc2 }) {
            const QString typed = rt::clip(code->text());
            // A blank code passes. A code not on file opens the account list, and if nothing is
            // picked there, the prompt stays open at that field.
            if (!typed.isEmpty() && !accountExists(db, typed) && !pickAccount(code)) {
                code->setFocus();
                return;
            }
        }
        if (date(m_date2) < date(m_date1)) {
            rt::message(kReversed, rt::kInformationWindow);
            m_date1->setFocus();
            return;
        }
        // Both codes are padded to ten characters, so a trailing space makes no difference: "C10 "
        // and "C10" compare equal. A blank end code sorts below a filled start code and is refused
        // as reversed.
        if (m_acc1->text().leftJustified(10, u' ', true) > m_acc2->text().leftJustified(10, u' ', true)) {
            rt::message(kReversed, rt::kInformationWindow);
            m_acc1->setFocus();
            return;
        }
        if (date(m_date3) == 0) {
            m_date3->setFocus();
            return;
        }
        // From here on nothing can fail, so the caller gets either a complete set of answers or
        // none.
        m_range.account1 = rt::clip(m_acc1->text());
        m_range.account2 = rt::clip(m_acc2->text());
        m_range.date1 = date(m_date1);
        m_range.date2 = date(m_date2);
        m_range.date3 = date(m_date3);
        // Active, inactive, blacklisted, rejected, closed as the boxes read "Active", "Blacklisted",
        // "Closed", "InActive", "Rejected".
        m_options.active = m_status[0]->isChecked();
        m_options.inactive = m_status[3]->isChecked();
        m_options.blacklisted = m_status[1]->isChecked();
        m_options.rejected = m_status[4]->isChecked();
        m_options.closed = m_status[2]->isChecked();
        m_options.cashSales = m_kinds[0]->isChecked();
        m_options.invoices = m_kinds[1]->isChecked();
        m_options.debitNotes = m_kinds[2]->isChecked();
        m_options.creditNotes = m_kinds[3]->isChecked();
        m_options.columns = m_options.defaultColumns;
        m_options.method = m_withTerms->isChecked() ? 1 : 0;
        // Seven characters hold more than the SHORT field does: past it, the nearest end of it.
        m_options.overdueDays = static_cast<std::int16_t>(std::clamp(m_overdue->text().trimmed().toInt(),
            int(std::numeric_limits<std::int16_t>::min()), int(std::numeric_limits<std::int16_t>::max())));
        m_options.sendToExcel = m_excel->isChecked();
        accept();
    }

    AgeingOptions &m_options;
    DebtorRange &m_range;
    QLineEdit *m_acc1 = nullptr;
    QLineEdit *m_acc2 = nullptr;
    QLineEdit *m_date1 = nullptr;
    QLineEdit *m_date2 = nullptr;
    QLineEdit *m_date3 = nullptr;
    QLineEdit *m_overdue = nullptr;
    QRadioButton *m_withTerms = nullptr;
    QRadioButton *m_noTerms = nullptr;
    std::array<QCheckBox *, 5> m_status {};
    std::array<QCheckBox *, 4> m_kinds {};
    QCheckBox *m_excel = nullptr;
};

} // namespace

QString debtorEndAccount(abc::Context &db, bool last)
{
    abc::FileManager &companies = Access_COMPANY(db);
    if (!GV_CHKOPEN.OPENFILE(companies).ok())
        return {};
    // Setting the key without a position lets next() read the first record in code order and
    // previous() the last.
    companies.set(companies.info().keyIndex("ACC_CODE_KEY"));
    const store::Error e = last ? companies.previous() : companies.next();
    return e.ok() ? rt::clip(COMPANY_RECORD(db).ACC_CODE.str()) : QString();
}

// The unnamed argument is ignored. `options` and `range` change only when the result is true,
// apart from which the caller keeps its own values.
bool GetAccAR(ui::WindowContext &context, const QString &caption, const QString &, AgeingOptions &options,
    DebtorRange &range)
{
    AgeingPrompt prompt(context, caption, options, range);
    prompt.run();
    return prompt.accepted();
}

ReportCommand debtorAgeDetailCommand()
{
    ReportCommand command;
    // The prompt, the report and the export all finish inside this call. It returns null on both
    // paths, so no window manager is handed back to the caller.
    command.open = [](ui::WindowContext &context, const ReportRun &run) -> std::unique_ptr<ui::WindowManager> {
        AgeingOptions options;
        options.defaultColumns = kAgeingColumns;
        options.showExcel = 1;
        DebtorRange range;
        if (!GetAccAR(context, QStringLiteral("Customer Ageing Detail"), QStringLiteral("0"), options, range))
            return nullptr;
        DebtorAgeDetailReport report(options, range, run.wfile04);
        ReportFrameOptions frame;
        frame.progressTitle = QStringLiteral("Report Pre-processing");
        const ReportFrameResult result = runReportFrame(report, frame);
        // The rows live in the report object, so they are sent while it is still in scope, and
        // only after a run that completed.
        if (result.status == report::RunResult::Status::Completed && options.sendToExcel)
            SF_SENDTOEXCEL(1, report.excelRows());
        return nullptr;
    };
    return command;
}
