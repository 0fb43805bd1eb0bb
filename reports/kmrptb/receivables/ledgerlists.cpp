/*
 * Builds three printed listings as report procedures over one base class, which holds the layout,
 * the header values and the database context. Each constructor lays out its bands, prepare() opens
 * the table and hands it to the row source, and takeRecord() copies the current record buffer into
 * named fields and prints the detail band. The names used in the layout and in w.set() must agree,
 * as they are the link between the two. The factories and dispatcher commands at the end pass the
 * run's arguments to the constructors.
 */
#include "reports/kmrptb/receivables/ledgerlists.h"

#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/gledger.h"
#include "data/dictionary/tables/group.h"
#include "data/dictionary/tables/wfile02.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/layout.h"
#include "platform/report/run.h"
#include "platform/rt/date.h"
#include "platform/rt/text.h"
#include "reports/frame/reportframe.h"
#include "sys/lookups/ledger.h"

#include <QDateTime>

using namespace kmdata;

namespace
{

// Right edge of the page body. The last column of a table runs to it less a margin of 30: the
// category type starts at 6230 and is 7800 - 6200 - 60 = 1540 wide, so it ends at 7770.
constexpr int kBodyWidth = 7800;
constexpr int kFontSize = 8;
// Names the band when it is laid out, when it is printed and when the statement's totals are
// tallied, so the three uses must stay the same string.
const QString kDetail = QStringLiteral("detail");
const QString kMoney = QStringLiteral("@n-14.2");

// The header every listing shares: company, title, run date and time, page; headings go below.
report::Band &pageHeader(report::ReportLayout &layout, int height, const QString &datePicture)
{
    report::Band &head = layout.pageHeader(height);
    head.field(QStringLiteral("COMNAME"), 0, 0, 5200, 220).withName(QStringLiteral("COMNAME")).bold();
    head.text(5600, 0, 600, 200, QStringLiteral("Date:"));
    // The name is what lets openReport() find this control and change its picture. Two of the
    // listings pass an empty picture here and rely on that later step.
    head.field(QStringLiteral("RPT_DATE"), 6200, 0, 1600, 200, datePicture).withName(QStringLiteral("RPT_DATE"));
    head.field(QStringLiteral("RPT_TITLE"), 0, 260, 5200, 240).withName(QStringLiteral("RPT_TITLE")).bold();
    head.text(5600, 250, 600, 200, QStringLiteral("Time:"));
    head.field(QStringLiteral("RPT_TIME"), 6200, 250, 1600, 200, QStringLiteral("@t4"));
    head.pageNumber(5600, 500, 2200, 200, QStringLiteral("@p Page:<<<#p"));
    return head;
}

// Call this last in a constructor: it changes the controls that exist at that moment, and one
// added afterwards would keep its own size.
void smallFont(report::ReportLayout &layout)
{
    for (report::Band &band : layout.bands())
        for (report::Control &control : band.controls())
            control.font.size = kFontSize;
}

// The listings' common run: the header values at the start and their tables on a context of their
// own, closed whatever way the run ends.
class Listing : public report::ReportProcedure
{
public:
    Listing(QString procedure, QString title, int comnameWidth)
        : m_procedure(std::move(procedure))
        , m_title(std::move(title))
        , m_comnameWidth(comnameWidth)
    {
        // One reading of the clock gives both values, so a listing made around midnight cannot
        // pair the old day with the new time. It is the time of construction, not of printing.
        const QDateTime now = QDateTime::currentDateTime();
        m_date = rt::makeDate(now.date().year(), now.date().month(), now.date().day());
        m_time = rt::makeTime(now.time().hour(), now.time().minute(), now.time().second());
        m_company = rt::cutToWidth(rt::clip(reportCompanyName()), comnameWidth);
    }

    QString procedureName() const override { return m_procedure; }
    report::ReportLayout &layout() override { return m_layout; }

    void openReport(report::ReportWriter &w) override
    {
        w.set(QStringLiteral("COMNAME"), m_company);
        w.set(QStringLiteral("RPT_TITLE"), m_title);
        w.set(QStringLiteral("RPT_DATE"), report::Value::date(m_date));
        w.set(QStringLiteral("RPT_TIME"), report::Value::time(m_time));
    }

    // Drops the context that db() made. The row source was given a table of that context in
    // prepare(), so no row may be read after this until prepare() has run again.
    void kill() override { m_db.reset(); }

protected:
    // The context is made on first use, so a listing that is constructed but not prepared makes
    // none. prepare() and takeRecord() must both come through here, because the record buffer that
    // the rows are read into belongs to this one context.
    abc::Context &db()
    {
        if (!m_db)
            m_db = makeReportContext();
        return *m_db;
    }

    report::ReportLayout m_layout;
    QString m_procedure;
    QString m_title;
    int m_comnameWidth;
    QString m_company;
    rt::Date m_date = 0;
    rt::Time m_time = 0;
    // Members of the derived classes are destroyed before this one, so on destruction their row
    // sources go while the context still exists.
    std::unique_ptr<abc::Context> m_db;
};

// Walks GLEDGER by its code key and prints one detail line per record. Headings and fields take
// their positions from the same array, which keeps them aligned when a column is moved.
class ChartOfAccReport : public Listing
{
public:
    ChartOfAccReport()
        : Listing(QStringLiteral("R_ChartOfAcc"), QStringLiteral("TRANSACTION CATEGORY"), 60)
    {
        report::Band &head = pageHeader(m_layout, 1100, QString());
        // Left edges of the columns. A column runs to the next edge with 30 free on both sides:
        // the second starts at 1330 and is 3100 - 1300 - 60 = 1740 wide.
        const int x[] = { 0, 1300, 3100, 6200 };
        const char *headings[] = { "Category Code", "Short Description", "Description", "Category Type" };
        head.box(0, 800, kBodyWidth, 260);
        for (int c = 0; c < 4; ++c)
            head.text(
                    x[c] + 30, 830, (c < 3 ? x[c + 1] : kBodyWidth) - x[c] - 60, 200, QString::fromLatin1(headings[c]))
                .bold();
        report::Band &detail = m_layout.detail(kDetail, 200);
        detail.field(QStringLiteral("GLED_CODE"), x[0] + 30, 0, x[1] - x[0] - 60, 200);
        detail.field(QStringLiteral("NAME"), x[1] + 30, 0, x[2] - x[1] - 60, 200);
        detail.field(QStringLiteral("DESC1"), x[2] + 30, 0, x[3] - x[2] - 60, 200);
        detail.field(QStringLiteral("AC_GRP"), x[3] + 30, 0, kBodyWidth - x[3] - 60, 200);
        smallFont(m_layout);
    }

    report::RowSource &rows() override { return m_rows; }

    report::Error prepare(report::RunContext &) override
    {
        abc::FileManager &ledger = Access_GLEDGER(db());
        if (store::Error e = ledger.open())
            return report::makeError(e.text(), procedureName());
        std::int64_t count = -1;
        (void)ledger.records(count); // the count only sizes the progress
        // No key field is set beforehand and the condition is empty, so the walk covers the whole
        // key, unlike the group list's.
        m_rows.reset(&ledger, ledger.info().keyIndex("GLED_CODE_KEY"), 0, {}, count);
        return {};
    }

    void openReport(report::ReportWriter &w) override
    {
        // The header was laid out with an empty date picture; the system's picture is put in
        // before the base class writes the date.
        m_layout.control(QStringLiteral("RPT_DATE"))->picture = GV_CSYSTEM.datePicture();
        Listing::openReport(w);
    }

    void takeRecord(report::ReportWriter &w) override
    {
        const GLEDGER_Record &led = GLEDGER_RECORD(db());
        w.set(QStringLiteral("GLED_CODE"), led.GLED_CODE.str());
        w.set(QStringLiteral("NAME"), led.NAME.str());
        w.set(QStringLiteral("DESC1"), led.DESC1.str());
        // The record holds only the group's code; the column prints the text that GETGLACCGROUP()
        // returns for it, so AC_GRP is a name of the layout and not a field of the table.
        w.set(QStringLiteral("AC_GRP"), rt::clip(GETGLACCGROUP(led.ACC_GROUP.str())));
        w.print(kDetail);
    }

private:
    KeyOrderRows m_rows;
};

// Lists the group codes of one type. Only the first character of the type counts, for the title as
// for the rows, so a longer argument starting with "D" gives the department list.
class GLDeptReport : public Listing
{
public:
    explicit GLDeptReport(const QString &type)
        : Listing(QStringLiteral("R_GLDept"), groupListTitle(type), 60)
        , m_type(type.left(1))
    {
        // No opening step: the run date keeps the layout's own picture.
        report::Band &head = pageHeader(m_layout, 1100, QStringLiteral("@D6"));
        head.box(0, 800, kBodyWidth, 260);
        head.text(30, 830, 900, 200, QStringLiteral("Code")).bold();
        head.text(1030, 830, 5000, 200, QStringLiteral("Description")).bold();
        report::Band &detail = m_layout.detail(kDetail, 200);
        detail.field(QStringLiteral("GROUP"), 30, 0, 900, 200);
        detail.field(QStringLiteral("DESC"), 1030, 0, 5000, 200);
        smallFont(m_layout);
    }

    report::RowSource &rows() override { return m_rows; }

    report::Error prepare(report::RunContext &) override
    {
        abc::FileManager &groups = Access_GROUP(db());
        if (store::Error e = groups.open())
            return report::makeError(e.text(), procedureName());
        GROUP_Record &gro = GROUP_RECORD(db());
        // The buffer is cleared before the type is set, since clearing afterwards would wipe it.
        // The type has to be in the record when the row source is reset on the key.
        groups.clearBuffer();
        gro.TYPE = m_type;
        const QString type = m_type;
        // The condition holds the record by reference, so it is valid only as long as the context
        // from db(). The type is a copy of its own, because gro.TYPE changes with each row read
        // and could not serve as the value to compare with. Case is ignored, so rows of type "d"
        // pass for "D".
        m_rows.reset(&groups, groups.info().keyIndex("GROUP_KEY"), 1,
            [&gro, type] { return gro.TYPE.str().compare(type, Qt::CaseInsensitive) == 0; });
        return {};
    }

    void takeRecord(report::ReportWriter &w) override
    {
        const GROUP_Record &gro = GROUP_RECORD(db());
        w.set(QStringLiteral("GROUP"), gro.GROUP.str());
        w.set(QStringLiteral("DESC"), gro.DESC.str());
        w.print(kDetail);
    }

private:
    QString m_type;
    KeyOrderRows m_rows;
};

// Prints the work table in file order, with a brought-forward line ahead of the first row and the
// debit and credit totals at the end. An object serves one run, as nothing sets m_first back to
// true.
class DebCredCombineReport : public Listing
{
public:
    DebCredCombineReport(const QString &workTable, const QString &account)
        : Listing(QStringLiteral("R_DebCredCombine"), QStringLiteral("CUSTOMER ACCOUNT ACTIVITY"), 80)
        , m_workTable(workTable)
        , m_account(rt::clip(account.left(10)))
    {
        report::Band &head = pageHeader(m_layout, 1350, QString());
        head.text(0, 560, 900, 200, QStringLiteral("Customer:"));
        head.field(QStringLiteral("ACC1"), 900, 560, 1200, 200);
        head.field(QStringLiteral("ACCNAME1"), 2150, 560, 3400, 200);
        head.box(0, 1050, kBodyWidth, 260);
        const int x[] = { 0, 900, 2100, 4200, 5400, 6600 };
        const char *headings[] = { "Date", "Document No", "Description", "Debit", "Credit", "Balance" };
        for (int c = 0; c < 6; ++c) {
            const int width = (c < 5 ? x[c + 1] : kBodyWidth) - x[c] - 60;
            report::Control &title = head.text(x[c] + 30, 1080, width, 200, QString::fromLatin1(headings[c])).bold();
            // Columns 3 to 5 hold amounts, which are right-aligned in the detail band, so their
            // headings are too.
            if (c >= 3)
                title.right();
        }
        // A band of its own lets the opening balance print once, and lets the totals leave it out
        // by tallying on the detail band alone.
        report::Band &bf = m_layout.detail(QStringLiteral("broughtForward"), 220);
        bf.text(x[4] + 30, 0, 1100, 200, QStringLiteral("B/F:")).right();
        bf.field(QStringLiteral("BF"), x[5] + 30, 0, kBodyWidth - x[5] - 60, 200, kMoney).right();
        report::Band &detail = m_layout.detail(kDetail, 200);
        detail.field(QStringLiteral("INV_DATE"), x[0] + 30, 0, x[1] - x[0] - 60, 200)
            .withName(QStringLiteral("INV_DATE"));
        detail.field(QStringLiteral("CRE_INV"), x[1] + 30, 0, x[2] - x[1] - 60, 200);
        detail.field(QStringLiteral("DESC"), x[2] + 30, 0, x[3] - x[2] - 60, 200);
        detail.field(QStringLiteral("DEBIT"), x[3] + 30, 0, x[4] - x[3] - 60, 200, kMoney).right();
        detail.field(QStringLiteral("CREDIT"), x[4] + 30, 0, x[5] - x[4] - 60, 200, kMoney).right();
        detail.field(QStringLiteral("AMT"), x[5] + 30, 0, kBodyWidth - x[5] - 60, 200, kMoney).right();
        // The brought-forward band adds nothing to the totals.
        report::Band &footer = m_layout.reportFooter(320);
        // The rule spans just the three amount columns: from 4200, 7800 - 4200 = 3600 long.
        footer.line(x[3], 40, kBodyWidth - x[3], 0);
        footer.text(x[2] + 30, 90, x[3] - x[2] - 60, 200, QStringLiteral("Grand total:")).right().bold();
        footer.total(QStringLiteral("DEBIT"), report::TotalKind::Sum, x[3] + 30, 90, x[4] - x[3] - 60, 200, kMoney)
            .withName(QStringLiteral("TOTAL_DEBIT"))
            .talliedBy({ kDetail })
            .right();
        footer.total(QStringLiteral("CREDIT"), report::TotalKind::Sum, x[4] + 30, 90, x[5] - x[4] - 60, 200, kMoney)
            .withName(QStringLiteral("TOTAL_CREDIT"))
            .talliedBy({ kDetail })
            .right();
        smallFont(m_layout);
    }

    report::RowSource &rows() override { return m_rows; }

    report::Error prepare(report::RunContext &) override
    {
        abc::FileManager &companies = Access_COMPANY(db());
        // The customer's name only decorates the heading. If the table cannot be opened or the
        // account is not found, the name stays empty and the statement still prints.
        if (companies.open().ok()) {
            COMPANY_Record &com = COMPANY_RECORD(db());
            companies.clearBuffer();
            com.ACC_CODE = m_account;
            if (companies.fetch("ACC_CODE_KEY").ok())
                m_accountName = rt::clip(com.COMPANYNAME.str());
        }
        // The table is pointed at the caller's work file before it is opened; set later, the name
        // would come too late for openFile().
        db().setFileName(WFILE02::info(), m_workTable);
        abc::FileManager &work = Access_WFILE02(db());
        if (store::Error e = work.openFile())
            return report::makeError(e.text(), procedureName());
        std::int64_t count = 0;
        // A failed count ends the run here, whereas the category list carries on without one.
        if (store::Error e = work.records(count))
            return report::makeError(e.text(), procedureName());
        m_rows.reset(&work, count);
        return {};
    }

    void openReport(report::ReportWriter &w) override
    {
        m_layout.control(QStringLiteral("RPT_DATE"))->picture = GV_CSYSTEM.datePicture();
        m_layout.control(QStringLiteral("INV_DATE"))->picture = GV_CSYSTEM.datePicture();
        Listing::openReport(w);
        w.set(QStringLiteral("ACC1"), m_account);
        w.set(QStringLiteral("ACCNAME1"), m_accountName);
    }

    void takeRecord(report::ReportWriter &w) override
    {
        const WFILE02_Record &row = WFILE02_RECORD(db());
        if (m_first) {
            // The balance before the first row: what its own debit or credit moved it from.
            m_first = false;
            // AMT is the balance after the row, so taking the row's own movement back gives the
            // opening balance: AMT 150 with debit 70 and credit 20 gives 150 - (70 - 20) = 100.
            w.set(QStringLiteral("BF"), row.AMT.value() - (row.DEBIT.value() - row.CREDIT.value()));
            w.print(QStringLiteral("broughtForward"));
        }
        w.set(QStringLiteral("INV_DATE"), report::Value::date(row.INV_DATE));
        w.set(QStringLiteral("CRE_INV"), rt::cutToWidth(row.CRE_INV.str(), 10));
        w.set(QStringLiteral("DESC"), row.DESC.str());
        w.set(QStringLiteral("DEBIT"), row.DEBIT.value());
        w.set(QStringLiteral("CREDIT"), row.CREDIT.value());
        w.set(QStringLiteral("AMT"), row.AMT.value());
        w.print(kDetail);
    }

private:
    QString m_workTable;
    QString m_account;
    QString m_accountName;
    bool m_first = true;
    FileOrderRows m_rows;
};

} // namespace

QString groupListTitle(const QString &type)
{
    // The comparison is by exact case, so an empty type, a lower-case letter or any other letter
    // gets the general title at the end.
    const QString t = type.left(1);
    if (t == u"D")
        return QStringLiteral("DEPARTMENT LIST");
    if (t == u"G")
        return QStringLiteral("GROUP LIST");
    if (t == u"J")
        return QStringLiteral("PROJECT LIST");
    return QStringLiteral("GROUP CODE LIST");
}

std::unique_ptr<report::ReportProcedure> makeChartOfAccReport()
{
    return std::make_unique<ChartOfAccReport>();
}

std::unique_ptr<report::ReportProcedure> makeGLDeptReport(const QString &type)
{
    return std::make_unique<GLDeptReport>(type);
}

std::unique_ptr<report::ReportProcedure> makeDebCredCombineReport(const QString &workTable, const QString &account)
{
    return std::make_unique<DebCredCombineReport>(workTable, account);
}

ReportCommand chartOfAccCommand()
{
    ReportCommand command;
    command.make = [](ui::WindowContext &, const ReportRun &) { return makeChartOfAccReport(); };
    return command;
}

ReportCommand glDeptCommand()
{
    ReportCommand command;
    // The run's first argument is the group type.
    command.make = [](ui::WindowContext &, const ReportRun &run) { return makeGLDeptReport(run.first); };
    return command;
}

ReportCommand debCredCombineCommand()
{
    ReportCommand command;
    // The work table goes first and the account second. Both parameters are QString, so the
    // compiler would not notice a swap.
    command.make
        = [](ui::WindowContext &, const ReportRun &run) { return makeDebCredCombineReport(run.wfile02, run.second); };
    return command;
}
