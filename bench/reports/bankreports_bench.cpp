// The bank and ledger reports over 100,000 ledger transactions (200,000 lines) spread over ten banks
// and a year: the bank book and the reconciliation of one bank (its lines by account code), the
// income statement and the expenses list of the year (every line by date, or every expense
// account's lines), each read into its rows, against bare sqlite3 running the plain join of lines,
// headers and accounts for the same rows in the same order. Given a test server (--km-server=FILE)
// the reports run again with the installation there, beside their SQLite figures.

#include "bench/benchmust.h"
#include "bench/slices.h"
#include "bench/baresqlite.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/gledger.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/run.h"
#include "platform/store/connection.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "reports/kmrptb/receivables/bankreports.h"
#include "sys/setallfilename.h"
#include "tests/support/installation.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <sqlite3.h>

#include <cstdio>
#include <memory>

using namespace kmdata;

namespace
{

// Each transaction is one header and two lines, so the income statement's join passes over 200,000
// lines.
constexpr int kTransactions = 100000;
constexpr int kBanks = 10;
constexpr int kCategories = 20;
constexpr rt::Date kFirstDate = 80000;
// Both ends count, which makes 365 days, the same number dateOf wraps at. Every transaction
// therefore falls inside the year the reports ask for.
constexpr rt::Date kLastDate = kFirstDate + 364;

QString bankCode(int b)
{
    // With ten banks the number is one digit, so the codes have equal length and sort as text in
    // number order.
    return QStringLiteral("BANK%1").arg(b);
}
// Categories by group: the first five income, the next five cost of sales, the rest expenses.
QString categoryCode(int c)
{
    // Two digits keep text order equal to number order, which the range from CAT00 to CAT19 needs
    // to take in every category.
    return QStringLiteral("CAT%1").arg(c, 2, 10, QLatin1Char('0'));
}
// The result is a string literal that lasts as long as the program. The bare load relies on this
// when it binds the text without a copy.
const char *groupOf(int c)
{
    return c < 5 ? "R" : c < 10 ? "M" : "X";
}
// Transaction t: its module, date, bank, category and amount in cents.
const char *moduleOf(int t)
{
    // The fourth entry, CPM, goes with t % 5 == 3, the case both loads treat as a payment. Moving
    // an entry means changing that test in both places.
    static const char *modules[] = { "ARR", "ARB", "BNK", "CPM", "ACS" };
    return modules[t % 5];
}
rt::Date dateOf(int t)
{
    // 7 and 365 share no factor, so any 365 transactions in a row touch each date once, out of
    // order. Transaction 100 gives 700 % 365 = 335, which is date 80335.
    return kFirstDate + (t * 7) % 365;
}
int bankOf(int t)
{
    // Five divides ten, so a bank sees a single module. Bank 3, the one reported on, gets
    // transactions 3, 13, 23 and so on: 10,000 in all, each of them a CPM payment.
    return t % kBanks;
}
int categoryOf(int t)
{
    // Three transactions in a row share a category. Transaction 100 gives 33 % 20 = 13, an expense
    // category.
    return (t / 3) % kCategories;
}
std::int64_t centsOf(int t)
{
    // Amounts run from 1000 to 3800 cents in steps of 25. Transaction 100 has 1000 + 100 * 25 =
    // 3500, or 35.00.
    return 1000 + (t % 113) * 25;
}

using benchload::Slices;

// Writes the company, the accounts and the ledger in one transaction. The first failure returns
// false before the commit, and layerRuns then ends the program. Its values come from the same
// small functions runBare uses, so a change to a rule there reaches both sides.
bool fill(abc::Context &ctx)
{
    abc::FileManager &companies = Access_COMPANY(ctx);
    abc::FileManager &accounts = Access_GLEDGER(ctx);
    abc::FileManager &headers = Access_LETRANS(ctx);
    abc::FileManager &lines = Access_LETXSUB(ctx);
    for (abc::FileManager *fm : { &companies, &accounts, &headers, &lines })
        if (!GV_CHKOPEN.OPENFILE(*fm).ok())
            return false;
    store::Transaction tx(ctx.session());
    companies.PRIMEFIELDS();
    COMPANY_RECORD(ctx).ACC_CODE = "C001";
    COMPANY_RECORD(ctx).COMPANYNAME = "Kedai Runcit Ah Seng";
    if (!companies.insert().ok())
        return false;
    GLEDGER_Record &led = GLEDGER_RECORD(ctx);
    for (int b = 0; b < kBanks; ++b) {
        accounts.PRIMEFIELDS();
        led.GLED_CODE = bankCode(b);
        led.NAME = QStringLiteral("Bank %1").arg(b);
        led.ACC_GROUP = "B";
        led.DESC1 = led.NAME.str();
        if (!accounts.insert().ok())
            return false;
    }
    for (int c = 0; c < kCategories; ++c) {
        accounts.PRIMEFIELDS();
        led.GLED_CODE = categoryCode(c);
        led.NAME = QStringLiteral("Category %1").arg(c);
        led.ACC_GROUP = groupOf(c);
        led.DESC1 = led.NAME.str();
        if (!accounts.insert().ok())
            return false;
    }
    // The ledger goes in by slices with serials of its own: on a server a record at a time with its
    // number drawn would take many times the reports' own time.
    Slices headerRows(headers), lineRows(lines);
    LETRANS_Record &let = LETRANS_RECORD(ctx);
    LETXSUB_Record &les = LETXSUB_RECORD(ctx);
    for (int t = 0; t < kTransactions; ++t) {
        headers.PRIMEFIELDS();
        // Serials start at 1 and are set here, not drawn. The two lines below carry the same
        // number, which is what joins them to their header.
        let.TRAN_NO = t + 1;
        let.SRC_MODULE = moduleOf(t);
        // Six digits make the document numbers sort as text in the order of t, which matters where
        // rows of one date are ordered by document.
        let.DOC_NO = QStringLiteral("D%1").arg(t, 6, 10, QLatin1Char('0'));
        let.ACC_CODE = "C001";
        let.DOC_DATE = dateOf(t);
        let.REF_NO = QStringLiteral("R%1").arg(t);
        if (!headerRows.add())
            return false;
        const bool in = t % 5 != 3; // payments go out of the bank
        // Item 1 is the bank's side of the transaction and item 11 the category's. Both carry the
        // same amount.
        for (int item : { 1, 11 }) {
            lines.PRIMEFIELDS();
            les.TRAN_NO = t + 1;
            les.ITEMNO = static_cast<std::int16_t>(item);
            les.GLED_CODE = item == 1 ? bankCode(bankOf(t)) : categoryCode(categoryOf(t));
            // The two lines take opposite sides. Money in debits the bank and credits the
            // category; for transaction 3, a payment, the bank line is C and the category line D.
            les.DRCR = (item == 1) == in ? "D" : "C";
            les.AMOUNT = rt::Decimal::fromScaled(centsOf(t), 2);
            // One transaction in four gets C. Those of bank 3 have odd numbers, so its lines are
            // all O.
            les.SYSTEM5 = t % 4 == 0 ? "C" : "O";
            // This must equal the period set in runLayer's options.
            les.SYSTEM7 = 202401;
            les.DESC = QStringLiteral("Line of %1").arg(t);
            if (!lineRows.add())
                return false;
        }
    }
    // Both slices are flushed before the commit, so that rows still waiting in a part-filled slice
    // are written with the rest.
    if (!headerRows.flush() || !lineRows.flush())
        return false;
    return tx.commit().ok();
}

// A time below zero means the run gave no result. It is the starting value, so an early return
// reports failure without further work.
struct Figure {
    double ms = -1;
    long rows = 0;
};

// One field per report, filled alike by the program, the bare side and the server pass, so main
// can pick the same figure from each by a member pointer.
struct Runs {
    Figure bankBook, recon, income, expenses;
};

// Times prepare alone: building the report object comes before the clock starts, and counting the
// rows comes after it is read. On an error the figure goes back with its time still -1.
Figure runReport(LedgerReportKind kind, const LedgerReportOptions &options)
{
    Figure f;
    LedgerReport report(kind, options);
    report::Progress progress;
    report::RunContext run(progress);
    QElapsedTimer clock;
    clock.start();
    if (report.prepare(run).isError())
        return f;
    f.ms = clock.nsecsElapsed() / 1e6;
    f.rows = long(report.rows().rowCount());
    return f;
}

// Runs the four reports one after another with a single options object. It is given no path or
// context, so the globals layerRuns sets must already point at the filled installation.
Runs runLayer()
{
    Runs r;
    LedgerReportOptions o;
    o.date1 = kFirstDate;
    o.date2 = kLastDate;
    // The same code at both ends narrows the account range to one bank.
    o.account1 = o.account2 = bankCode(3);
    o.receiptNames = o.paymentNames = o.payees = true;
    o.period = 202401;
    r.bankBook = runReport(LedgerReportKind::BankBook, o);
    r.recon = runReport(LedgerReportKind::BankRecon, o);
    r.income = runReport(LedgerReportKind::IncomeStatement, o);
    // From here the range covers the categories instead of the bank, so the expenses list has to
    // come after the reports that need bank 3.
    o.account1 = categoryCode(0);
    o.account2 = categoryCode(kCategories - 1);
    r.expenses = runReport(LedgerReportKind::ExpenseList, o);
    return r;
}

// The same ledger in plain tables, and the two joins the reports read: one bank's lines by account
// code, and every line of the year by date.
Runs runBare(const QString &folder)
{
    Runs r;
    // If the database cannot be opened, every bare time stays at -1.
    sqlite3 *db = baresql::openBare(folder);
    if (!db)
        return r;
    // The indexes match the orders asked for below. SQLite keeps the rowid at the end of an index,
    // so line_gled can yield lines by code and then rowid, and hdr_date headers by date, document
    // and rowid, without a sort. The account code has the same collation in both tables, so its
    // index can serve the join.
    baresql::exec(db,
        "CREATE TABLE acc(code TEXT COLLATE NOCASE PRIMARY KEY, name TEXT, desc1 TEXT, grp TEXT);"
        "CREATE TABLE hdr(tran_no INTEGER PRIMARY KEY, src TEXT, doc_no TEXT, acc TEXT, doc_date INT, ref TEXT,"
        " descr TEXT);"
        "CREATE INDEX hdr_date ON hdr(doc_date, doc_no);"
        "CREATE TABLE line(tran_no INT, itemno INT, gled TEXT COLLATE NOCASE, prod TEXT, descr TEXT, dept TEXT,"
        " drcr TEXT, amount INT, sys5 TEXT, sys7 INT);"
        "CREATE UNIQUE INDEX line_tran ON line(tran_no, itemno); CREATE INDEX line_gled ON line(gled);");
    baresql::exec(db, "BEGIN");
    sqlite3_stmt *ia = baresql::prepare(db, "INSERT INTO acc VALUES(?, ?, ?, ?)");
    const auto account = [&](const QString &code, const QString &name, const char *group) {
        baresql::bindText(ia, 1, code);
        baresql::bindText(ia, 2, name);
        // The name goes in twice because the program's load also copies it to DESC1.
        baresql::bindText(ia, 3, name);
        // SQLITE_STATIC makes SQLite keep the pointer and take no copy, which suits literals only.
        sqlite3_bind_text(ia, 4, group, -1, SQLITE_STATIC);
        sqlite3_step(ia);
        // A statement that has been stepped must be reset before new values can be bound to it.
        sqlite3_reset(ia);
    };
    for (int b = 0; b < kBanks; ++b)
        account(bankCode(b), QStringLiteral("Bank %1").arg(b), "B");
    for (int c = 0; c < kCategories; ++c)
        account(categoryCode(c), QStringLiteral("Category %1").arg(c), groupOf(c));
    sqlite3_finalize(ia);
    sqlite3_stmt *ih = baresql::prepare(db, "INSERT INTO hdr VALUES(?, ?, ?, 'C001', ?, ?, '')");
    // The fixed columns take no parameter, so parameter numbers fall behind column positions: the
    // description is the fifth column but parameter 4, and the amount is the eighth but parameter
    // 6.
    sqlite3_stmt *il = baresql::prepare(db, "INSERT INTO line VALUES(?, ?, ?, '', ?, '', ?, ?, ?, 202401)");
    for (int t = 0; t < kTransactions; ++t) {
        sqlite3_bind_int(ih, 1, t + 1);
        sqlite3_bind_text(ih, 2, moduleOf(t), -1, SQLITE_STATIC);
        baresql::bindText(ih, 3, QStringLiteral("D%1").arg(t, 6, 10, QLatin1Char('0')));
        sqlite3_bind_int64(ih, 4, dateOf(t));
        baresql::bindText(ih, 5, QStringLiteral("R%1").arg(t));
        sqlite3_step(ih);
        sqlite3_reset(ih);
        // The same test as in fill; the two must agree for the bare lines to carry the same sides.
        const bool in = t % 5 != 3;
        for (int item : { 1, 11 }) {
            sqlite3_bind_int(il, 1, t + 1);
            sqlite3_bind_int(il, 2, item);
            baresql::bindText(il, 3, item == 1 ? bankCode(bankOf(t)) : categoryCode(categoryOf(t)));
            baresql::bindText(il, 4, QStringLiteral("Line of %1").arg(t));
            sqlite3_bind_text(il, 5, (item == 1) == in ? "D" : "C", -1, SQLITE_STATIC);
            sqlite3_bind_int64(il, 6, centsOf(t));
            sqlite3_bind_text(il, 7, t % 4 == 0 ? "C" : "O", -1, SQLITE_STATIC);
            sqlite3_step(il);
            sqlite3_reset(il);
        }
    }
    sqlite3_finalize(ih);
    sqlite3_finalize(il);
    // ANALYZE comes after the rows are in, since it gathers the statistics the planner uses to
    // choose between the indexes.
    baresql::exec(db, "COMMIT; ANALYZE;");
    const std::string columns = "SELECT h.tran_no, h.acc, h.doc_no, h.ref, h.src, h.descr, h.doc_date, l.itemno,"
                                " l.gled, l.prod, l.descr, l.dept, l.drcr, l.amount, l.sys5, l.sys7, a.name,"
                                " a.desc1, a.grp FROM line l JOIN hdr h ON h.tran_no = l.tran_no"
                                " LEFT JOIN acc a ON a.code = l.gled";
    // Preparing the statement is left out of the time. Binding and stepping to the last row are in
    // it; the rows are counted and their columns not read.
    const auto time = [&](const std::string &sql, const QString &first, const QString &last) {
        Figure f;
        sqlite3_stmt *s = baresql::prepare(db, sql.c_str());
        QElapsedTimer clock;
        clock.start();
        baresql::bindText(s, 1, first);
        baresql::bindText(s, 2, last);
        while (sqlite3_step(s) == SQLITE_ROW)
            ++f.rows;
        f.ms = clock.nsecsElapsed() / 1e6;
        sqlite3_finalize(s);
        return f;
    };
    // The rowid follows the order of insertion, so lines of one account come out in transaction
    // order.
    const std::string byCode = columns + " WHERE l.gled BETWEEN ?1 AND ?2 ORDER BY l.gled, l.rowid";
    r.bankBook = time(byCode, bankCode(3), bankCode(3));
    // Both reports read the lines of the same bank, so one run of the join stands for the two.
    r.recon = r.bankBook;
    sqlite3_stmt *byDate = baresql::prepare(db,
        (columns + " WHERE h.doc_date BETWEEN ?1 AND ?2 ORDER BY h.doc_date, h.doc_no, h.rowid, l.itemno").c_str());
    {
        QElapsedTimer clock;
        clock.start();
        // The bounds are numbers here, whereas the helper above binds text, so this join has its
        // own timing block.
        sqlite3_bind_int64(byDate, 1, kFirstDate);
        sqlite3_bind_int64(byDate, 2, kLastDate);
        while (sqlite3_step(byDate) == SQLITE_ROW)
            ++r.income.rows;
        r.income.ms = clock.nsecsElapsed() / 1e6;
        sqlite3_finalize(byDate);
    }
    // Each transaction has one category line, so this range reads 100,000 lines.
    r.expenses = time(byCode, categoryCode(0), categoryCode(kCategories - 1));
    // The statements are finalized by now; sqlite3_close refuses to close a connection that still
    // has open ones.
    sqlite3_close(db);
    return r;
}

// Makes the installation's ledger and runs the four reports on it.
Runs layerRuns(const testsupport::TempInstallation &installation)
{
    // These globals decide which installation is used. The server pass calls this again with
    // another one, so they are set and the file names derived anew before the context is made.
    GV_CSYSTEM.KM.COMPANY = "00000001";
    GV_CSYSTEM.KM.DATAPATH = installation.data();
    SETALLFILENAME();
    abc::Context ctx(kmdata::registry());
    if (!fill(ctx)) {
        std::fprintf(stderr, "cannot fill the ledger tables\n");
        std::exit(1);
    }
    // A server's fresh rows are marked committed by the first read of their pages, a cost SQLite
    // has not: the tables are settled after the load, as an office's tables are.
    for (abc::FileManager *fm : { &Access_COMPANY(ctx), &Access_GLEDGER(ctx), &Access_LETRANS(ctx), &Access_LETXSUB(ctx) })
        if (fm->table()->server())
            BENCH_MUST(fm->table()->connection()->exec("VACUUM ANALYZE " + fm->table()->quotedName()));
    // The load is committed and any server tables are settled by this point, so neither cost falls
    // into the reports' times.
    return runLayer();
}

} // namespace

int main(int argc, char **argv)
{
    // The SQLite installation comes first, before the arguments can name a server.
    const testsupport::TempInstallation bench(testsupport::kBench);
    QCoreApplication app(argc, argv);
    const Runs layer = layerRuns(bench);
    const Runs bare = runBare(bench.dir.path());
    std::printf("bank and ledger reports over %d transactions of %d lines each, %d banks\n", kTransactions, 2, kBanks);
    // Pairs each printed name with the member that holds its figure, so both loops below go
    // through the reports in the same order.
    const struct {
        const char *name;
        Figure Runs::*figure;
    } figures[] = {
        { "bank book of one bank", &Runs::bankBook },
        { "bank reconciliation of one bank", &Runs::recon },
        { "income statement of the year", &Runs::income },
        { "expenses list of every category", &Runs::expenses },
    };
    int failed = 0;
    for (const auto &f : figures) {
        const Figure &ours = layer.*f.figure;
        const Figure &theirs = bare.*f.figure;
        // A report may gather several lines into one row, so the two counts are shown side by side
        // and not compared.
        std::printf("%s: %ld rows of %ld lines read\n", f.name, ours.rows, theirs.rows);
        benchaim::ratio(f.name, ours.ms, theirs.ms, benchaim::kReport);
        if (ours.ms < 0)
            ++failed;
    }
    // Without a server file the second pass is skipped and the exit code rests on the first alone.
    if (!testsupport::testServerFile().isEmpty()) {
        const testsupport::TempInstallation server(testsupport::kBench);
        const Runs onServer = layerRuns(server);
        for (const auto &f : figures) {
            const Figure &there = onServer.*f.figure;
            const Figure &here = layer.*f.figure;
            const std::string name = std::string("server: ") + f.name;
            benchaim::ratioTo(name.c_str(), there.ms, "sqlite", here.ms, 2.0);
            // Here both sides are the same report on the same ledger, so the row counts must be
            // equal, unlike those against the bare join.
            if (there.ms < 0 || there.rows != here.rows) {
                std::fprintf(stderr, "%s: %ld rows on the server, %ld on sqlite\n", f.name, there.rows, here.rows);
                ++failed;
            }
        }
    }
    // The exit code tells of failed runs and differing row counts. The ratios do not enter into
    // it.
    return failed ? 1 : 0;
}
