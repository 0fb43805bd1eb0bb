/*
 * Reads the ledger for six reports and prints them through one report class. A table of kinds
 * gives each report its prompt, its reader, its layout and the method that hands a row to the
 * writer. prepare() runs the reader, which fills either a list in memory or, for the income
 * statement and the expenses list, a work table that is then put in order by a key. While
 * printing, openReport() sets the figures of the whole report, and takeRecord() sets the values of
 * the current row and prints its detail line. Balances and running totals are kept between rows,
 * so the rows must be taken once and in order, after prepare() has ended.
 */
#include "reports/kmrptb/receivables/bankreports.h"
#include "reports/kmrptb/receivables/debtoragedetail.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/gledger.h"
#include "data/dictionary/tables/lebnkbal.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/wledger.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/layout.h"
#include "platform/report/writer.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/collation.h"
#include "platform/store/joinedread.h"
#include "platform/store/keyedread.h"
#include "platform/store/table.h"
#include "reports/frame/reportframe.h"
#include "reports/frame/workfigures.h"
#include "reports/frame/worktable.h"

#include <QElapsedTimer>
#include <QSet>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <optional>
#include <unordered_map>

using namespace kmdata;

namespace
{

// The name joins three things: the detail band of the layouts, the print in takeRecord() and the
// totals, which add up once for each band of this name printed.
const QString kDetail = QStringLiteral("detail");

// One printed line of any of these reports.
struct LedgerRow {
    // The customer's account on the receipt reports, otherwise the ledger account's code. The
    // reconciliation leaves it blank.
    QString account;
    QString name;
    // Zero stands for no date and prints as blank text.
    rt::Date date = 0;
    QString number;
    // Filled by the two bank reports, whose cheque column prints it.
    QString reference;
    QString dept;
    QString desc;
    QString applied; // the document a receipt line is applied to
    QString group; // recon: "1" deposits not credited, "2" unpresented cheques
    int section = 0; // income: 1 Income, 2 Cost of Sales, 3 Expenses
    // The sign depends on the report: receipts sign it by the side they show, the reconciliation
    // takes credit less debit, the expenses list debit less credit. The bank book keeps it
    // unsigned and prints debit and credit instead.
    rt::Decimal amount;
    rt::Decimal debit;
    rt::Decimal credit;
    // What the line adds to net income, used by the income statement for its last total.
    rt::Decimal netIncome;
};

// Compares codes without trailing blanks and without case, so "bank1  " equals "BANK1".
bool same(const QString &a, const QString &b)
{
    return rt::clip(a).compare(rt::clip(b), Qt::CaseInsensitive) == 0;
}

// Everything that is not a D, a blank mark included, counts as a credit.
bool isDebit(const QString &drcr)
{
    return rt::clip(drcr).compare(QStringLiteral("D"), Qt::CaseInsensitive) == 0;
}

bool isDebit(const LETXSUB_Record &les)
{
    return isDebit(les.DRCR.str());
}

QString readingText(const QString &number, rt::Date date)
{
    return QStringLiteral("Reading record ") + rt::clip(number) + u' ' + rt::FORMAT(date, QStringLiteral("@d6")).trimmed();
}

QString readingText(const LETRANS_Record &let)
{
    return readingText(let.DOC_NO.str(), let.DOC_DATE);
}

bool isModule(const QString &module, const char *code)
{
    return rt::clip(module).compare(QLatin1String(code), Qt::CaseInsensitive) == 0;
}

// Ledger lines per page of a report's read.
constexpr int kPage = 5000;

// Fields of one table taken into its record buffer from the rows of a read.
struct Taken {
    // Links the columns of a read to one table's record buffer. The order of the field names is
    // the order in which take() expects the values, so pages() must ask for the columns from this
    // same list.
    abc::FileManager *file = nullptr;
    std::vector<int> columns;

    Taken(abc::FileManager &fm, std::initializer_list<const char *> fields)
        : file(&fm)
    {
        // The names are turned into column numbers once here, not for each row.
        for (const char *f : fields)
            columns.push_back(fm.columnOf(f));
    }
    // The row's values from `first` on into the buffer.
    void take(const store::Row &row, std::size_t first) const
    {
        // `first` is where this table's values begin in the joined row. The transaction has seven
        // fields, at 0 to 6, so the line's are taken from 7 on: row[7] is its TRAN_NO and row[8]
        // its ITEMNO.
        for (std::size_t i = 0; i < columns.size(); ++i)
            file->setColumn(columns[i], row[first + i]);
    }
};

// The tables a run reads, opened on the worker's own context.
struct Ledger {
    // The references point into the context and its record buffers, so the context must outlive
    // this object. Reading a row or fetching an account overwrites let, les and led in place.
    abc::Context &db;
    abc::FileManager &headers;
    abc::FileManager &lines;
    abc::FileManager &accounts;
    LETRANS_Record &let;
    LETXSUB_Record &les;
    GLEDGER_Record &led;
    // The accounts met so far by their case-insensitive key; none for a code not on file.
    std::map<QByteArray, std::optional<GLEDGER_Record>> known;
    // These lists use headers and lines and must stay declared after them, as members are
    // initialised in the order of declaration. A field that a reader needs has to be listed here,
    // otherwise its buffer is not filled from the rows.
    Taken h { headers, { "TRAN_NO", "ACC_CODE", "DOC_NO", "REF_NO", "SRC_MODULE", "DESC", "DOC_DATE" } };
    Taken l { lines, { "TRAN_NO", "ITEMNO", "GLED_CODE", "PROD_CODE", "DESC", "DEPT", "DRCR", "AMOUNT", "SYSTEM5",
                         "SYSTEM7" } };

    explicit Ledger(abc::Context &c)
        : db(c)
        , headers(Access_LETRANS(c))
        , lines(Access_LETXSUB(c))
        , accounts(Access_GLEDGER(c))
        , let(LETRANS_RECORD(c))
        , les(LETXSUB_RECORD(c))
        , led(GLEDGER_RECORD(c))
    {
    }

    report::Error open()
    {
        // Stops at the first table that does not open and gives its text as the error of the run.
        for (abc::FileManager *fm : { &headers, &lines, &accounts })
            if (store::Error e = GV_CHKOPEN.OPENFILE(*fm); !e.ok())
                return report::makeError(e.text());
        return {};
    }

    static report::Error unreadable() { return report::makeError(QStringLiteral("Unable to read the ledger.")); }

    // Fetches one account into led. When it is not on file the buffer is cleared again, so the
    // caller does not take the code just searched for, or an earlier account, as a find.
    bool account(const QString &code)
    {
        accounts.clearBuffer();
        led.GLED_CODE = code;
        if (accounts.fetch("GLED_CODE_KEY").ok())
            return true;
        accounts.clearBuffer();
        return false;
    }

    // The line's account into its buffer (blank when it is not on file): each code is looked up once
    // a run, a blank one never, as the account key holds no blank code.
    bool lineAccount()
    {
        const QString code = rt::clip(les.GLED_CODE.str());
        const QByteArray key = store::noCaseSortKey(code);
        // The key folds case, so codes differing in case alone share one entry.
        auto found = known.find(key);
        if (found == known.end()) {
            // A failed lookup is kept as well, as an empty optional, so a code that is not on file
            // costs one fetch however many lines carry it.
            std::optional<GLEDGER_Record> record;
            if (!code.isEmpty() && account(code))
                record = led;
            found = known.emplace(key, record).first;
        }
        // The buffer still holds the account of an earlier line at this point; clearing it keeps
        // that name and group off this one.
        if (!found->second) {
            accounts.clearBuffer();
            return false;
        }
        // Copied back on a repeated code too, because lines in between may have put other accounts
        // in the buffer.
        led = *found->second;
        return true;
    }

    // The rows of a read of lines with their transactions, page after page in the read's order: the
    // transaction's fields, the line's, then the order's columns.
    template <class Fn>
    report::Error pages(store::JoinedRead &read, int header, int line, report::RunContext &run, Fn &each)
    {
        using store::JoinedRead;
        // `header` and `line` are the positions of the two tables among the read's sources, which
        // differ between byDate() and postedTo(). Columns set by the caller are replaced here.
        read.columns.clear();
        for (int c : h.columns)
            read.columns.push_back(JoinedRead::column(header, c));
        for (int c : l.columns)
            read.columns.push_back(JoinedRead::column(line, c));
        // The number of the transaction last shown: the progress text changes with the
        // transaction, not with each of its lines.
        std::int32_t shown = -1;
        const store::Error e = store::joinedPages(read, kPage, [&](std::vector<store::Row> &rows) {
            for (const store::Row &r : rows) {
                // Tested for each row, so a cancel takes effect within a page; returning false
                // ends the read.
                if (run.isCancelled())
                    return false;
                // Both buffers are filled before lineAccount(), which reads the account code from
                // the line's buffer.
                h.take(r, 0);
                l.take(r, h.columns.size());
                const bool found = lineAccount();
                if (let.TRAN_NO != shown) {
                    shown = let.TRAN_NO;
                    run.progress().setText(readingText(let));
                }
                // `found` tells the reader whether led holds the line's account or was cleared.
                each(found);
            }
            return true;
        });
        // The error's own text is not passed on; the caller gets the common message.
        return e ? unreadable() : report::Error();
    }

    // The transactions dated date1 to date2 with their lines, in date order and line order.
    template <class Fn> report::Error byDate(rt::Date date1, rt::Date date2, report::RunContext &run, Fn each)
    {
        using store::JoinedRead;
        using Cmp = store::Condition::Cmp;
        // The date and document number columns come from the key's definition, along with its rule
        // on case, so the read follows the table's own date order.
        const store::KeyDef &byDate = headers.table()->def().keys[headers.info().keyIndex("DATE_KEY")];
        const int date = JoinedRead::column(0, byDate.parts[0].column);
        JoinedRead read;
        // The transactions lead here and their lines are joined by transaction number, so source 0
        // is the header and source 1 the line.
        read.sources = { { headers.table(), {}, {}, false },
            { lines.table(), { { JoinedRead::column(0, headers.columnOf("TRAN_NO")), lines.columnOf("TRAN_NO"), false } },
                {}, false } };
        read.inOrder = true;
        // Both dates are included.
        read.tests = { { { date, Cmp::Ge, std::int64_t(date1) } }, { { date, Cmp::Le, std::int64_t(date2) } } };
        // The row id stands between the document number and the item number: without it the lines
        // of two transactions with the same date and number would be mixed by item.
        read.order = { { date }, { JoinedRead::column(0, byDate.parts[1].column), false, byDate.noCase() },
            { JoinedRead::rowId(0) }, { JoinedRead::column(1, lines.columnOf("ITEMNO")) } };
        return pages(read, 0, 1, run, each);
    }

    // These two number the sources as bankLines() joins them, lines first. In byDate() the order
    // is the reverse, so they must not be used for its read.
    int lineColumn(const char *field) const { return store::JoinedRead::column(0, lines.columnOf(field)); }
    int headerColumn(const char *field) const { return store::JoinedRead::column(1, headers.columnOf(field)); }

    // The lines posted to `bank` (its code as the account key compares it) dated to `last`, with
    // their transactions (lines without one are left out), in `order`: the read's `columns` of
    // each, by one statement.
    bool bankLines(const QString &bank, rt::Date last, std::vector<int> columns,
        std::vector<store::JoinedRead::Order> order, std::vector<store::Row> &rows) const
    {
        using store::JoinedRead;
        // The account test takes its column and its case rule from the lines' account key.
        const store::KeyDef &byCode = lines.table()->def().keys[lines.info().keyIndex("GLED_CODE_KEY")];
        JoinedRead read;
        read.sources = { { lines.table(), {}, {}, false },
            { headers.table(), { { lineColumn("TRAN_NO"), headers.columnOf("TRAN_NO"), false } }, {}, false } };
        read.inOrder = true;
        read.tests = { { { JoinedRead::column(0, byCode.parts[0].column), store::Condition::Cmp::Eq, rt::clip(bank),
            byCode.noCase() } } };
        // The date is a field of the joined transaction. `last` is included and there is no first
        // date, so the caller gets all earlier lines too and must split them off or weigh them
        // itself.
        read.where = store::Condition::compare(headerColumn("DOC_DATE"), store::Condition::Cmp::Le, std::int64_t(last));
        read.columns = std::move(columns);
        read.order = std::move(order);
        // False tells of a failed read; both bank readers turn it into the common error.
        return store::joinedRead(read, rows).ok();
    }

    // The order of the transactions' date key (date, then document number), lines of one
    // transaction as they were posted: a bank's lines read in date order.
    std::vector<store::JoinedRead::Order> byDateKey() const
    {
        // The row id in third place is the line's own, which keeps lines of equal date and number
        // in the order they were stored.
        const store::KeyDef &key = headers.table()->def().keys[headers.info().keyIndex("DATE_KEY")];
        return { { store::JoinedRead::column(1, key.parts[0].column) },
            { store::JoinedRead::column(1, key.parts[1].column), false, key.noCase() },
            { store::JoinedRead::rowId(0) } };
    }

    // The number of decimals is taken from the column's definition, so amountOf() follows it if it
    // changes.
    int amountPlaces() const { return lines.table()->def().columns[lines.columnOf("AMOUNT")].places; }
    // Raw rows carry the amount as a scaled whole number: with two decimals, a stored 123456 is
    // 1234.56. Readers that go through the record buffers get a decimal from the field and do not
    // need this.
    rt::Decimal amountOf(const store::Value &stored) const
    {
        return rt::Decimal::fromScaled(store::asInt(stored), amountPlaces());
    }

    // The lines posted to the accounts `first` to `last`, in the order of the lines' account key.
    template <class Fn> report::Error postedTo(const QString &first, const QString &last, report::RunContext &run, Fn each)
    {
        using store::JoinedRead;
        using Cmp = store::Condition::Cmp;
        // Both ends of the range are included and compared by the key's rule on case. Lines of one
        // account follow in row order.
        const store::KeyDef &byCode = lines.table()->def().keys[lines.info().keyIndex("GLED_CODE_KEY")];
        const int code = JoinedRead::column(0, byCode.parts[0].column);
        const bool noCase = byCode.noCase();
        // Lines without a transaction are left out.
        JoinedRead read;
        read.sources = { { lines.table(), {}, {}, false },
            { headers.table(), { { JoinedRead::column(0, lines.columnOf("TRAN_NO")), headers.columnOf("TRAN_NO"), false } },
                {}, false } };
        read.inOrder = true;
        read.tests = { { { code, Cmp::Ge, rt::clip(first), noCase } }, { { code, Cmp::Le, rt::clip(last), noCase } } };
        read.order = { { code, false, noCase }, { JoinedRead::rowId(0) } };
        // The lines are source 0 in this read, hence the swapped positions compared with byDate().
        return pages(read, 1, 0, run, each);
    }
};

// The sum of a bank's balance rows of every date.
rt::Decimal bankBalance(abc::Context &db, const QString &bank)
{
    abc::FileManager &balances = Access_LEBNKBAL(db);
    rt::Decimal sum;
    // A table that does not open leaves the sum at its starting value and raises no error.
    if (!GV_CHKOPEN.OPENFILE(balances).ok())
        return sum;
    LEBNKBAL_Record &lbk = LEBNKBAL_RECORD(db);
    balances.clearBuffer();
    // Bank and date 0 set the start, so the walk begins at the bank's earliest row.
    lbk.BANK_CODE = bank;
    lbk.DATE = 0;
    balances.setFrom(balances.info().keyIndex("DATE_KEY"), 2);
    // The key keeps a bank's rows together, so the first row of another bank ends the walk. The
    // test must follow next(), which loads the row it looks at.
    while (balances.next().ok() && same(lbk.BANK_CODE.str(), bank))
        sum += lbk.AMT.value();
    return sum;
}

// Gives an empty name when the table does not open or the account is not on file, and the receipt
// line then prints without one.
QString companyName(abc::Context &db, const QString &code)
{
    abc::FileManager &companies = Access_COMPANY(db);
    if (!GV_CHKOPEN.OPENFILE(companies).ok())
        return {};
    companies.clearBuffer();
    COMPANY_RECORD(db).ACC_CODE = code;
    return companies.fetch("ACC_CODE_KEY").ok() ? rt::clip(COMPANY_RECORD(db).COMPANYNAME.str()) : QString();
}

// A text of a row read, taken out of it (the row is not read again), without trailing blanks.
QString taken(store::Row &row, int column)
{
    // The text is moved out of the row, so each column may be taken once; a column that is needed
    // again has to be read with asText() instead. Values that are not text are converted and stay
    // in the row.
    QString *text = std::get_if<QString>(&row[std::size_t(column)]);
    if (!text)
        return store::asText(row[std::size_t(column)]);
    const QString out = std::move(*text);
    return rt::clip(out);
}

// The names of the accounts `codes` by their case-insensitive key, by one read of them all; none
// for a code not on file.
std::unordered_map<QByteArray, QString> companyNames(abc::Context &db, const QSet<QString> &codes)
{
    std::unordered_map<QByteArray, QString> names;
    abc::FileManager &companies = Access_COMPANY(db);
    // With no codes there is nothing to ask for. A failure here or in the read gives an empty map,
    // and the descriptions drawn from it print blank.
    if (codes.isEmpty() || !GV_CHKOPEN.OPENFILE(companies).ok())
        return names;
    const int code = companies.columnOf("ACC_CODE");
    const int name = companies.columnOf("COMPANYNAME");
    std::vector<store::SliceRow> found;
    if (!companies.table()
             ->matchingIn(companies.info().keyIndex("ACC_CODE_KEY"), code,
                 std::vector<store::Value>(codes.begin(), codes.end()), -1, store::Value(), { code, name }, found)
             .ok())
        return names;
    // The values are addressed by the table's column numbers, not by their place in the list of
    // columns asked for. The names are stored under the folded key, so callers must look them up
    // with noCaseSortKey() as well.
    for (const store::SliceRow &r : found)
        names.emplace(store::noCaseSortKey(store::asText(r.values[std::size_t(code)])),
            rt::clip(store::asText(r.values[std::size_t(name)])));
    return names;
}

// The progress text of a walk over ledger lines, shown a few times a second.
class Shown
{
public:
    explicit Shown(report::RunContext &run)
        : m_run(run)
    {
    }
    void reading(const QString &number, rt::Date date)
    {
        // The first call shows its text at once, as the clock has not started. After that at least
        // 100 ms must pass; calls in between are dropped and do not restart the clock.
        if (m_clock.isValid() && m_clock.elapsed() < 100)
            return;
        m_clock.start();
        m_run.progress().setText(readingText(number, date));
    }

private:
    report::RunContext &m_run;
    QElapsedTimer m_clock;
};

bool isModule(const LETRANS_Record &let, const char *module)
{
    return isModule(let.SRC_MODULE.str(), module);
}

// Section and amounts of an income-statement line by its account's group letter.
void placeIncome(LedgerRow &row, const QString &group, const rt::Decimal &d)
{
    // `d` is the line's amount with debits positive. A blank group becomes a space and, like any
    // letter not named below, ends among the expenses. The letters are compared with case.
    const QChar g = group.isEmpty() ? QChar(u' ') : group.at(0);
    // These groups and the next set get a section but no amounts, so their lines add nothing to
    // the totals.
    if (QStringLiteral("ABCEF").contains(g)) {
        row.section = 1;
    } else if (QStringLiteral("HIL").contains(g)) {
        row.section = 2;
    } else if (g == u'M') {
        // A cost: a debit of 100 gives an amount of 100 in the section and -100 for net income.
        row.section = 2;
        row.amount = d;
        row.netIncome = -d;
    } else if (QStringLiteral("NOR").contains(g)) {
        // Income is posted as credits, so the sign is turned: a credit of 100 arrives as -100 and
        // gives 100 both in the section and for net income.
        row.section = 1;
        row.amount = -d;
        row.netIncome = -d;
    } else if (g == u'P') {
        row.section = 2;
        row.amount = -d;
        row.netIncome = -d;
    } else {
        // A debit of 80 adds 80 to the expenses and takes 80 off net income.
        row.section = 3;
        row.amount = d;
        row.netIncome = -d;
    }
}

// Indexed by LedgerRow::section, so the order must follow the numbers that placeIncome() gives.
const char *kSections[] = { "", "Income", "Cost of Sales", "Expenses" };

// A row's figures in the work table's FIGURE.
enum RowFigure { kRowAmount, kRowDebit, kRowCredit, kRowNetIncome };

} // namespace

struct LedgerReport::Impl {
    LedgerReportKind kind;
    LedgerReportOptions options;
    report::ReportLayout layout { report::PageSetup { report::Orientation::Portrait, 8500, 11000, {}, {} } };
    // Holds the rows of the two receipt reports and the two bank reports.
    report::ListSource<LedgerRow> rows;
    // The income statement's and the expenses list's rows: written to a work table as they are
    // read, printed by a key built on it.
    std::unique_ptr<abc::Context> workDb;
    // Works on a table of workDb and has to be released before it.
    std::unique_ptr<WorkTableBuild> fill;
    // Walks the work table in the order of the key that orderWork() builds.
    KeyOrderRows keyed;
    LedgerRow worked; // the row in print, from the work table
    // The rows to print. It starts at the list in memory and moves to the keyed rows once
    // orderWork() has a finished work table; current() and LedgerReport::rows() both go by it.
    report::RowSource *source = &rows;
    ReportRunStamp stamp;
    QString bankName; // bank book: LED:NAME; recon: ACCNAME
    // The bank's balance rows plus its lines before the first date.
    rt::Decimal broughtForward;
    // A running figure that changes as rows are taken: the bank book starts it at the amount
    // brought forward, and the income statement restarts it with each description.
    rt::Decimal balance;
    ReconSummary recon;
    QString sectionText;
    // Section and description of the row last taken by the income statement.
    QString runningKey;
    bool started = false;

    void buildLayout();
    report::Error startWork(report::RunContext &run);
    void addWork(const LedgerRow &row);
    report::Error orderWork(const report::Error &read, const std::vector<const char *> &fields, const char *key);
    const LedgerRow &current();
    report::Error receipts(Ledger &l, report::RunContext &run);
    report::Error income(Ledger &l, report::RunContext &run);
    report::Error bankBook(Ledger &l, report::RunContext &run);
    report::Error bankRecon(Ledger &l, report::RunContext &run);
    report::Error expenses(Ledger &l, report::RunContext &run);
    void takeReceipt(const LedgerRow &row, const report::Value &date, report::ReportWriter &w);
    void takeIncome(const LedgerRow &row, const report::Value &date, report::ReportWriter &w);
    void takeBankBook(const LedgerRow &row, const report::Value &date, report::ReportWriter &w);
    void takeRecon(const LedgerRow &row, const report::Value &date, report::ReportWriter &w);
    void takeExpense(const LedgerRow &row, const report::Value &date, report::ReportWriter &w);
};

report::Error LedgerReport::Impl::startWork(report::RunContext &run)
{
    // The work table gets a context of its own because its rows are still needed in print, when
    // the reading context of prepare() is gone.
    workDb = makeReportContext();
    // The work table is removed when the run ends, on this context: it goes after that.
    run.onCleanup([this] {
        fill.reset();
        workDb.reset();
    });
    // The fresh name is set before the table is reached through this context, so the build and the
    // later reads use the same one.
    workDb->useFreshWorkName(WLEDGER::info());
    fill = std::make_unique<WorkTableBuild>(Access_WLEDGER(*workDb), run);
    // Cleared first and then opened for adding; either failure ends the run before any ledger line
    // is read.
    if (report::Error e = fill->clear(worktable::kClearWfile02))
        return e;
    return fill->open();
}

void LedgerReport::Impl::addWork(const LedgerRow &row)
{
    // After a stop or a failure the remaining rows are passed over; orderWork() reports the
    // outcome once the read has ended.
    if (fill->stopped() || fill->error())
        return;
    // Clearing the record keeps values of the row before out of fields this row does not set, such
    // as FOLDED on the expenses list.
    Access_WLEDGER(*workDb).clearBuffer();
    WLEDGER_Record &w = WLEDGER_RECORD(*workDb);
    w.ACC_CODE = row.account;
    w.NAME = row.name;
    w.DATE = row.date;
    w.DOC_NO = row.number;
    w.DEPT = row.dept;
    w.DESC = row.desc;
    w.SECTION = std::int16_t(row.section);
    // The folded copy gives the key its order while NAME keeps the spelling for print: "Rent" and
    // "RENT" both sort as "rent".
    if (kind == LedgerReportKind::IncomeStatement)
        w.FOLDED = row.name.toCaseFolded(); // its order
    // The amounts are stored by position, and current() must read them back with the same names.
    setWorkFigure(w, kRowAmount, row.amount);
    setWorkFigure(w, kRowDebit, row.debit);
    setWorkFigure(w, kRowCredit, row.credit);
    setWorkFigure(w, kRowNetIncome, row.netIncome);
    // A failure is kept in the build's error, which ends the run: a statement missing lines would
    // print wrong totals.
    (void)fill->append(worktable::kAddWfile02Box);
}

const LedgerRow &LedgerReport::Impl::current()
{
    // Rows in memory are handed out directly. For the work table the record is copied into
    // `worked`, which the next call overwrites, so the reference is good for one row.
    if (source == &rows)
        return rows.current();
    const WLEDGER_Record &w = WLEDGER_RECORD(*workDb);
    // reference, applied and group are not stored in the work table and stay blank here; the two
    // reports printed from it do not use them.
    worked.account = rt::clip(w.ACC_CODE.str());
    worked.name = rt::clip(w.NAME.str());
    worked.date = w.DATE;
    worked.number = rt::clip(w.DOC_NO.str());
    worked.dept = rt::clip(w.DEPT.str());
    worked.desc = rt::clip(w.DESC.str());
    worked.section = w.SECTION;
    worked.amount = workFigure(w, kRowAmount);
    worked.debit = workFigure(w, kRowDebit);
    worked.credit = workFigure(w, kRowCredit);
    worked.netIncome = workFigure(w, kRowNetIncome);
    return worked;
}

report::Error LedgerReport::Impl::receipts(Ledger &l, report::RunContext &run)
{
    // The receipt summary and the daily collection share this reader. They differ in which lines
    // they keep and in the sign of the amount.
    const bool summary = kind == LedgerReportKind::ReceiptSummary;
    // Customer names by account in capitals, blank ones included, so each customer is looked up
    // once a run.
    std::map<QString, QString> names;
    return l.byDate(options.date1, options.date2, run, [&](bool) {
        // byDate() brings every module's transactions; receipts are those of ARR.
        if (!isModule(l.let, "ARR"))
            return;
        const QString account = rt::clip(l.let.ACC_CODE.str());
        if (!names.count(account.toUpper()))
            names[account.toUpper()] = companyName(l.db, account);
        // The summary keeps items 1 and 2 of a receipt, while the collection lists all its lines.
        if (summary && l.les.ITEMNO != 1 && l.les.ITEMNO != 2)
            return;
        LedgerRow row;
        row.date = l.let.DOC_DATE;
        row.number = rt::clip(l.let.DOC_NO.str());
        row.account = account;
        row.name = names[account.toUpper()];
        row.applied = rt::clip(l.les.PROD_CODE.str());
        // The summary shows the bank's side, the collection the customer's.
        row.amount = l.les.AMOUNT.value();
        // On the summary a debit of 100 stays 100 and a credit of 100 becomes -100. On the
        // collection it is the other way round: the credit stays 100 and the debit turns negative.
        if (isDebit(l.les) != summary)
            row.amount = -row.amount;
        rows.rows().push_back(std::move(row));
    });
}

report::Error LedgerReport::Impl::income(Ledger &l, report::RunContext &run)
{
    // The work table must stand before the read begins, as each accepted line is added to it at
    // once.
    if (report::Error e = startWork(run))
        return e;
    const report::Error e = l.byDate(options.date1, options.date2, run, [&](bool found) {
        // The description and group used when a line's account is not on file. Group R puts it
        // under income, and group X, set for bank charges, under expenses.
        const char *missing = nullptr;
        const char *missingGroup = "R";
        bool bankCharge = false;
        if (isModule(l.let, "ARB") || isModule(l.let, "ADN") || isModule(l.let, "ACN") || isModule(l.let, "ACS")) {
            missing = "INCOME - Product/Services";
        } else if (isModule(l.let, "ARR")) {
            missing = "Bank charges";
            missingGroup = "X";
            bankCharge = true;
        } else if (isModule(l.let, "BNK")) {
            missing = "Undefined category";
        } else {
            // Other modules have no part in this statement.
            return;
        }
        // A receipt gives just its item 2, the bank charge. The other modules give items from 11
        // on: item 10 of an invoice is passed over and item 11 is taken.
        if (bankCharge ? l.les.ITEMNO != 2 : l.les.ITEMNO < 11)
            return;
        LedgerRow row;
        row.account = rt::clip(l.les.GLED_CODE.str());
        // Name and group fall back together, so a line without an account still lands in a section
        // and in the totals.
        row.name = found ? rt::clip(l.led.DESC1.str()) : QString::fromLatin1(missing);
        const QString group = found ? rt::clip(l.led.ACC_GROUP.str()) : QString::fromLatin1(missingGroup);
        row.group = group;
        row.date = l.let.DOC_DATE;
        row.number = rt::clip(l.let.DOC_NO.str());
        const rt::Decimal amount = l.les.AMOUNT.value();
        // Debits go in positive and credits negative, as placeIncome() expects.
        placeIncome(row, group, isDebit(l.les) ? amount : -amount);
        addWork(row);
    });
    // By section, then description compared without regard to case; lines of one description in
    // date order.
    return orderWork(e, { "SECTION", "FOLDED" }, "EXACT_IX");
}

report::Error LedgerReport::Impl::bankBook(Ledger &l, report::RunContext &run)
{
    // The trailing blanks go before the code is used for the balance, the account and the lines.
    const QString bank = rt::clip(options.account1);
    broughtForward = bankBalance(l.db, bank);
    // An account that is not on file leaves the name blank, and the book is printed all the same.
    if (l.account(bank))
        bankName = rt::clip(l.led.NAME.str());
    // The lines to the last date by one read in the order of the transactions' date key, lines of
    // one document as they were posted: those before the first date come forward.
    enum { Date, Number, Reference, Module, Account, HeaderDesc, Code, Drcr, Amount, LineDesc };
    std::vector<store::Row> lines;
    // The columns must stand in the order of the enum above, as the rows are read by those
    // positions: Date is 0 and LineDesc is 9.
    if (!l.bankLines(bank, options.date2,
            { l.headerColumn("DOC_DATE"), l.headerColumn("DOC_NO"), l.headerColumn("REF_NO"), l.headerColumn("SRC_MODULE"),
                l.headerColumn("ACC_CODE"), l.headerColumn("DESC"), l.lineColumn("GLED_CODE"), l.lineColumn("DRCR"),
                l.lineColumn("AMOUNT"), l.lineColumn("DESC") },
            l.byDateKey(), lines))
        return Ledger::unreadable();
    // The read is in date order, so the first line on or after the first date divides the lines:
    // those before it go into the amount brought forward, the rest are printed. If all are
    // earlier, nothing is listed.
    const auto listed = std::find_if(lines.begin(), lines.end(),
        [&](const store::Row &r) { return store::asInt(r[Date]) >= options.date1; });
    // Debits add and credits subtract: a balance of 1000 with an earlier debit of 200 and credit
    // of 50 brings 1150 forward.
    for (auto r = lines.begin(); r != listed; ++r)
        broughtForward += isDebit(store::asText((*r)[Drcr])) ? l.amountOf((*r)[Amount]) : -l.amountOf((*r)[Amount]);
    const auto text = [](const store::Row &r, int column) { return rt::clip(store::asText(r[std::size_t(column)])); };
    // Decides by option and module whether the description is the account's name. Both the
    // collecting of codes and the printing loop use it, so each name that is needed has been asked
    // for.
    const auto named = [&](const store::Row &r) {
        return (options.receiptNames && isModule(text(r, Module), "ARR"))
            || (options.paymentNames && isModule(text(r, Module), "CPM"));
    };
    // The names of the accounts of receipts and payments, by one read of them all.
    QSet<QString> accounts;
    for (auto r = listed; r != lines.end(); ++r)
        if (named(*r))
            accounts.insert(text(*r, Account));
    // Must come before the loop below, which moves texts out of the rows.
    const std::unordered_map<QByteArray, QString> names = companyNames(l.db, accounts);
    Shown shown(run);
    rows.rows().reserve(std::size_t(lines.end() - listed));
    for (auto at = listed; at != lines.end(); ++at) {
        // A cancel returns no error here; it remains recorded in the run.
        if (run.isCancelled())
            return {};
        // Not const, because taken() moves texts out of it. The module and the transaction's
        // account are read with text(), which copies, so they can be looked at again.
        store::Row &r = *at;
        LedgerRow row;
        row.date = rt::Date(store::asInt(r[Date]));
        row.number = taken(r, Number);
        shown.reading(row.number, row.date);
        row.account = taken(r, Code);
        row.reference = taken(r, Reference);
        if (named(r)) {
            // A name that is not found leaves the description blank; the line's own text does not
            // replace it.
            const auto found = names.find(store::noCaseSortKey(text(r, Account)));
            row.desc = found != names.end() ? found->second : QString();
        } else if (options.payees && isModule(text(r, Module), "BNK")) {
            row.desc = taken(r, HeaderDesc);
        } else {
            row.desc = taken(r, LineDesc);
        }
        // The amount goes into debit or credit by the line's mark and the other stays zero, which
        // its column prints as blank.
        row.amount = l.amountOf(r[Amount]);
        (isDebit(store::asText(r[Drcr])) ? row.debit : row.credit) = row.amount;
        rows.rows().push_back(std::move(row));
    }
    // takeBankBook() adds each printed row to this, so the first balance on paper follows from the
    // amount brought forward.
    balance = broughtForward;
    return {};
}

report::Error LedgerReport::Impl::bankRecon(Ledger &l, report::RunContext &run)
{
    const QString bank = rt::clip(options.account1);
    if (l.account(bank)) {
        // The two description lines joined by a space, or the account's short name when the first
        // is blank.
        const QString desc1 = rt::clip(l.led.DESC1.str());
        bankName = desc1.isEmpty() ? rt::clip(l.led.NAME.str()) : desc1 + u' ' + rt::clip(l.led.DESC2.str());
    }
    ReconSummary &s = recon;
    // The cleared balance starts from the stored balance rows; the loop adds the lines cleared by
    // the statement's period.
    s.cleared = bankBalance(l.db, bank);
    // The lines to the statement's date by one read, by reference as case-insensitive keys order
    // it, lines of equal references as they were posted: those reconciled by its period clear, the
    // others are listed.
    enum { Date, Number, Reference, HeaderDesc, Drcr, Amount, LineDesc, Mark, Period };
    std::vector<store::Row> lines;
    // Nine columns in the order of the enum above. A column added to one must be added to the
    // other at the same place.
    if (!l.bankLines(bank, options.date2,
            { l.headerColumn("DOC_DATE"), l.headerColumn("DOC_NO"), l.headerColumn("REF_NO"), l.headerColumn("DESC"),
                l.lineColumn("DRCR"), l.lineColumn("AMOUNT"), l.lineColumn("DESC"), l.lineColumn("SYSTEM5"),
                l.lineColumn("SYSTEM7") },
            { { l.headerColumn("REF_NO"), false, true }, { store::JoinedRead::rowId(0) } }, lines))
        return Ledger::unreadable();
    const auto text = [](const store::Row &r, int column) { return rt::clip(store::asText(r[std::size_t(column)])); };
    // Debits less credits of the lines that are listed; added to the cleared balance it gives the
    // cash book balance.
    rt::Decimal unreconciled;
    Shown shown(run);
    // Deposits, then cheques, each in the read's order.
    std::vector<LedgerRow> cheques;
    for (store::Row &r : lines) {
        if (run.isCancelled())
            return {};
        LedgerRow row;
        (isDebit(store::asText(r[Drcr])) ? row.debit : row.credit) = l.amountOf(r[Amount]);
        // A line clears when it is marked C and its period is not later than the statement's. For
        // period 202403 a marked line of 202402 or 202403 clears, while one of 202404 is still
        // listed, as it was open at that time.
        if (text(r, Mark).compare(QStringLiteral("C"), Qt::CaseInsensitive) == 0 && store::asInt(r[Period]) <= options.period) {
            s.cleared += row.debit - row.credit;
            continue;
        }
        unreconciled += row.debit - row.credit;
        row.date = rt::Date(store::asInt(r[Date]));
        row.reference = taken(r, Reference);
        row.number = taken(r, Number);
        shown.reading(row.number, row.date);
        // The line's own description goes first, then the transaction's.
        row.desc = taken(r, LineDesc);
        if (row.desc.isEmpty())
            row.desc = taken(r, HeaderDesc);
        // A deposit of 300 is a debit and gives -300, a cheque of 120 is a credit and gives 120.
        // The sign picks the group below, and a zero amount falls into the cheques.
        row.amount = row.credit - row.debit;
        row.group = row.amount.sign() < 0 ? QStringLiteral("1") : QStringLiteral("2");
        (row.group == u"1" ? s.deposits : s.cheques) += row.amount;
        (row.group == u"1" ? rows.rows() : cheques).push_back(std::move(row));
    }
    // The cheques follow all deposits, so that the group on the type, which breaks when its value
    // changes, has one header and one total for each.
    rows.rows().insert(rows.rows().end(), std::make_move_iterator(cheques.begin()), std::make_move_iterator(cheques.end()));
    cheques = {};
    // Both groups print, empty, when nothing is outstanding.
    if (rows.rows().empty())
        for (const char *group : { "1", "2" }) {
            // A row with just its group: no date and zero amounts, enough to bring out the header
            // and the total.
            LedgerRow empty;
            empty.group = QString::fromLatin1(group);
            rows.rows().push_back(std::move(empty));
        }
    // With 1000 cleared, a deposit of 300 and a cheque of 120 outstanding, the cash book has 1000
    // + 300 - 120 = 1180. The subtotal is 1180 + 120 = 1300, and the deposits, held as -300, lead
    // back to 1000.
    s.cashBook = s.cleared + unreconciled;
    // Zero when the cleared balance agrees with the ending balance typed in the prompt.
    s.difference = s.cleared - options.statementBalance;
    s.subtotal = s.cashBook + s.cheques;
    return {};
}

report::Error LedgerReport::Impl::expenses(Ledger &l, report::RunContext &run)
{
    const QString first = rt::clip(options.account1);
    const QString last = rt::clip(options.account2);
    const bool selected = options.departments == u'S';
    if (report::Error e = startWork(run))
        return e;
    const report::Error e = l.postedTo(first, last, run, [&](bool found) {
        // The read goes by account, so the dates are tested here for each line, both ends
        // included.
        if (l.let.DOC_DATE < options.date1 || l.let.DOC_DATE > options.date2)
            return;
        const QString dept = rt::clip(l.les.DEPT.str());
        // Departments are compared as text and with case: in a range of 10 to 20, "15" is inside
        // and "9" is not, as "9" sorts after "2". A line without a department falls outside unless
        // the range starts blank.
        if (selected && (dept < rt::clip(options.dept1) || dept > rt::clip(options.dept2)))
            return;
        // The account range alone does not make an expense: the account must be on file and in
        // group X.
        if (!found || rt::clip(l.led.ACC_GROUP.str()) != u"X")
            return;
        LedgerRow row;
        row.account = rt::clip(l.les.GLED_CODE.str());
        row.name = rt::clip(l.led.NAME.str());
        row.date = l.let.DOC_DATE;
        row.number = rt::clip(l.let.DOC_NO.str());
        row.dept = dept;
        row.desc = rt::clip(l.les.DESC.str());
        const rt::Decimal amount = l.les.AMOUNT.value();
        (isDebit(l.les) ? row.debit : row.credit) = amount;
        // Credits come out negative, so a refund lowers the total.
        row.amount = row.debit - row.credit;
        addWork(row);
    });
    // By date, then department as written (exactly); lines of both equal in account order.
    return orderWork(e, { "DATE", "DEPT" }, "EXACT_IX");
}

namespace
{

// The boxed column headings under a page header; amounts from column `amounts` on are right-aligned.
void headings(report::Band &head, const int *x, const QStringList &titles, int amounts, int y, int width)
{
    // `x` needs one edge more than there are titles, as each column ends where the next begins.
    head.box(0, y, width, 240);
    for (int c = 0; c < titles.size(); ++c) {
        // Headings stand 30 units in from each edge, as the fields of the detail bands do, which
        // keeps them in line.
        report::Control &t = head.text(x[c] + 30, y + 20, x[c + 1] - x[c] - 60, 200, titles[c]).bold();
        if (c >= amounts)
            t.right();
    }
}

void dateRange(report::Band &head, int y)
{
    head.text(0, y, 900, 200, QStringLiteral("Date:"));
    // The names let openReport() find these controls and give them the system's date picture.
    head.field(QStringLiteral("G_DATE1"), 900, y, 1200, 200).withName(QStringLiteral("G_DATE1"));
    head.text(2150, y, 300, 200, QStringLiteral("to"));
    head.field(QStringLiteral("G_DATE2"), 2450, y, 1200, 200).withName(QStringLiteral("G_DATE2"));
}

report::Control &sum(report::Band &band, const QString &field, int x, int y, int w, const QString &picture)
{
    // Adds the field once for each detail line printed. Without resetOn() at the caller the total
    // runs through the whole report.
    return band.total(field, report::TotalKind::Sum, x, y, w, 200, picture)
        .talliedBy({ kDetail })
        .right();
}
void layoutReceipts(report::ReportLayout &l, report::Band &head, int width)
{
    const QString money = QStringLiteral("@n-14.2");
    // Column edges from the left; the last is the full width. The field names below are the ones
    // takeReceipt() sets.
    const int x[] = { 0, 1100, 2200, 3300, 6600, width };
    dateRange(head, 740);
    headings(head, x, { "Receipt Date", "Receipt No", "Account", "", "Amount" }, 4, 990, width);
    report::Band &detail = l.detail(kDetail, 200);
    detail.field(QStringLiteral("DOC_DATE"), x[0] + 30, 0, x[1] - x[0] - 60, 200).withName(QStringLiteral("DOC_DATE"));
    detail.field(QStringLiteral("DOC_NO"), x[1] + 30, 0, x[2] - x[1] - 60, 200, QStringLiteral("@s10"));
    detail.field(QStringLiteral("ACC_CODE"), x[2] + 30, 0, x[3] - x[2] - 60, 200, QStringLiteral("@s10"));
    detail.field(QStringLiteral("COMPANYNAME"), x[3] + 30, 0, x[4] - x[3] - 60, 200, QStringLiteral("@s40"));
    detail.field(QStringLiteral("AMOUNT"), x[4] + 30, 0, x[5] - x[4] - 60, 200, money).right();
    report::Band &footer = l.reportFooter(300);
    footer.line(x[4], 20, width - x[4], 0);
    footer.text(x[2], 60, x[4] - x[2] - 60, 200, QStringLiteral("Grand total:")).right().bold();
    sum(footer, QStringLiteral("AMOUNT"), x[4] + 30, 60, x[5] - x[4] - 60, money);
}

void layoutDailyCollection(report::ReportLayout &l, report::Band &head, int width)
{
    const QString money = QStringLiteral("@n-14.2");
    const int x[] = { 0, 1100, 2200, 5300, 6500, width };
    dateRange(head, 740);
    headings(head, x, { "Receipt No", "Account", "", "Document No", "Amount" }, 4, 990, width);
    // The date is the outer group and the receipt the inner one. This relies on byDate(), which
    // brings the rows by date and then document number; in another order a receipt would be split
    // into several totals.
    l.group(QStringLiteral("date"), QStringList { QStringLiteral("DOC_DATE") });
    l.group(QStringLiteral("receipt"), QStringList { QStringLiteral("DOC_NO") });
    report::Band &dateHead = l.groupHeader(QStringLiteral("date"), 250);
    dateHead.text(0, 30, 600, 200, QStringLiteral("Date:")).bold();
    dateHead.field(QStringLiteral("DOC_DATE"), 600, 30, 1500, 200).withName(QStringLiteral("DOC_DATE")).bold();
    report::Band &detail = l.detail(kDetail, 200);
    detail.field(QStringLiteral("DOC_NO"), x[0] + 30, 0, x[1] - x[0] - 60, 200, QStringLiteral("@s10"));
    detail.field(QStringLiteral("ACC_CODE"), x[1] + 30, 0, x[2] - x[1] - 60, 200, QStringLiteral("@s10"));
    detail.field(QStringLiteral("COMPANYNAME"), x[2] + 30, 0, x[3] - x[2] - 60, 200, QStringLiteral("@s40"));
    detail.field(QStringLiteral("PROD_CODE"), x[3] + 30, 0, x[4] - x[3] - 60, 200, QStringLiteral("@s10"));
    detail.field(QStringLiteral("AMOUNT"), x[4] + 30, 0, x[5] - x[4] - 60, 200, money).right();
    // One shape for the three totals. The name in `reset` is the group whose end sets the total
    // back; the grand total passes none.
    const auto footer = [&](report::Band &band, const QString &label, const QString &reset) {
        band.line(x[4], 20, width - x[4], 0);
        band.text(x[2], 60, x[4] - x[2] - 60, 200, label).right().bold();
        report::Control &total = sum(band, QStringLiteral("AMOUNT"), x[4] + 30, 60, x[5] - x[4] - 60, money);
        if (!reset.isEmpty())
            total.resetOn(reset);
    };
    footer(l.groupFooter(QStringLiteral("receipt"), 300), QStringLiteral("Receipt total:"), QStringLiteral("receipt"));
    footer(l.groupFooter(QStringLiteral("date"), 300), QStringLiteral("Total for date:"), QStringLiteral("date"));
    footer(l.reportFooter(300), QStringLiteral("Grand total:"), QString());
}

void layoutIncome(report::ReportLayout &l, report::Band &head, int)
{
    const QString amount = QStringLiteral("@n-_13.2");
    dateRange(head, 740);
    // The first group breaks on the section's number, the second on the description, which matches
    // the order of the work table.
    l.group(QStringLiteral("section"), QStringList { QStringLiteral("TERMS") });
    l.group(QStringLiteral("account"), QStringList { QStringLiteral("ACC_NAME") });
    l.groupHeader(QStringLiteral("section"), 280)
        .field(QStringLiteral("SECTION"), 0, 40, 3000, 200, QStringLiteral("@s30"))
        .bold();
    report::Band &detail = l.detail(kDetail, 200);
    detail.field(QStringLiteral("ACC_NAME"), 300, 0, 4200, 200, QStringLiteral("@s40"));
    // Prints the running total of the description, not the line's own amount.
    detail.field(QStringLiteral("RUNNING"), 4600, 0, 1500, 200, amount).right();
    report::Band &sectionFoot = l.groupFooter(QStringLiteral("section"), 300);
    sectionFoot.line(4600, 20, 1500, 0);
    sectionFoot.text(300, 60, 4200, 200, QStringLiteral("Total:")).right().bold();
    // Adds AMT, whose sign is the section's own, and starts again with each section.
    sum(sectionFoot, QStringLiteral("AMT"), 4600, 60, 1500, amount).resetOn(QStringLiteral("section"));
    report::Band &footer = l.reportFooter(300);
    footer.line(4600, 20, 1500, 0);
    footer.text(300, 60, 4200, 200, QStringLiteral("Net Income:")).right().bold();
    // Adds AMT_PAID instead of AMT: costs are negative there, so one sum over all sections gives
    // net income.
    sum(footer, QStringLiteral("AMT_PAID"), 4600, 60, 1500, amount);
}

void layoutBankBook(report::ReportLayout &l, report::Band &head, int width)
{
    const QString money = QStringLiteral("@n-14.2");
    // Eight edges for seven columns.
    const int x[] = { 0, 900, 1900, 2900, 5100, 6100, 7100, width };
    head.text(0, 520, 900, 200, QStringLiteral("Account:"));
    head.field(QStringLiteral("BANK_CODE"), 900, 520, 1200, 200, QStringLiteral("@s10"));
    dateRange(head, 740);
    headings(head, x, { "Date", "Check No", "Document No", "Description", "Deposit", "Payment", "Balance" }, 4, 990,
        width);
    l.group(QStringLiteral("account"), QStringList { QStringLiteral("ACC_CODE") });
    report::Band &accountHead = l.groupHeader(QStringLiteral("account"), 250);
    accountHead.text(0, 20, 800, 200, QStringLiteral("Account:")).bold();
    accountHead.field(QStringLiteral("ACC_CODE"), 800, 20, 1100, 200, QStringLiteral("@s10")).bold();
    accountHead.field(QStringLiteral("NAME"), 1900, 20, 2400, 200, QStringLiteral("@s20")).bold();
    accountHead.text(x[5], 20, x[6] - x[5] - 60, 200, QStringLiteral("B/F:")).right();
    // The amount brought forward is the same on each row, and the header prints it once, above the
    // balances that start from it.
    accountHead.field(QStringLiteral("BF"), x[6] + 30, 20, x[7] - x[6] - 60, 200, money).right();
    report::Band &detail = l.detail(kDetail, 200);
    detail.field(QStringLiteral("INV_DATE"), x[0] + 30, 0, x[1] - x[0] - 60, 200).withName(QStringLiteral("INV_DATE"));
    detail.field(QStringLiteral("RECEIPT_NO"), x[1] + 30, 0, x[2] - x[1] - 60, 200, QStringLiteral("@s10"));
    detail.field(QStringLiteral("CRE_INV"), x[2] + 30, 0, x[3] - x[2] - 60, 200, QStringLiteral("@s10"));
    detail.field(QStringLiteral("DESC"), x[3] + 30, 0, x[4] - x[3] - 60, 200, QStringLiteral("@s40"));
    // The b at the end of the picture leaves a zero blank, so a line shows a figure in one of the
    // two columns.
    detail.field(QStringLiteral("DEBIT"), x[4] + 30, 0, x[5] - x[4] - 60, 200, QStringLiteral("@n13.2b")).right();
    detail.field(QStringLiteral("CREDIT"), x[5] + 30, 0, x[6] - x[5] - 60, 200, QStringLiteral("@n13.2b")).right();
    detail.field(QStringLiteral("BAL"), x[6] + 30, 0, x[7] - x[6] - 60, 200, money).right();
    report::Band &accountFoot = l.groupFooter(QStringLiteral("account"), 300);
    accountFoot.line(x[4], 20, width - x[4], 0);
    accountFoot.text(x[2], 60, x[4] - x[2] - 60, 200, QStringLiteral("Total:")).right().bold();
    // Columns 4 and 5 are the deposits and the payments. The balance column has no total, since
    // adding up running balances means nothing.
    for (int c = 4; c < 6; ++c)
        sum(accountFoot, QString::fromLatin1(c == 4 ? "DEBIT" : "CREDIT"), x[c] + 30, 60, x[c + 1] - x[c] - 60, money)
            .resetOn(QStringLiteral("account"));
}

void layoutBankRecon(report::ReportLayout &l, report::Band &head, int width)
{
    const QString money = QStringLiteral("@n-14.2");
    const int x[] = { 0, 1100, 2100, 3200, 6400, width };
    head.text(0, 520, 900, 200, QStringLiteral("Account:"));
    // The account goes by a different field name here than on the bank book; openReport() sets
    // both from the same option.
    head.field(QStringLiteral("G_ID_NO1"), 900, 520, 1200, 200, QStringLiteral("@s10"));
    // Short of the page number on the right.
    head.field(QStringLiteral("ACCNAME"), 2150, 520, width - 2200 - 2150 - 100, 200, QStringLiteral("@s82"));
    dateRange(head, 740);
    headings(head, x, { "Cheque No", "Date", "Document No", "Description", "Amount" }, 4, 990, width);
    // The opening line prints once, above the first group.
    l.group(QStringLiteral("report"), [](const report::Values &) { return QStringLiteral("1"); });
    // Kept as a wrapping field: a single-line one drops the leading blanks that indent it.
    l.groupHeader(QStringLiteral("report"), 300)
        .field(QStringLiteral("PRT_HD"), 0, 50, 4500, 200, QStringLiteral("@s45"))
        .wrapping()
        .bold();
    // ACC_CODE carries the group digit on this report and not an account: takeRecon() puts "1" or
    // "2" in it.
    l.group(QStringLiteral("type"), QStringList { QStringLiteral("ACC_CODE") });
    l.groupHeader(QStringLiteral("type"), 280).field(QStringLiteral("TYPE_DESC"), 0, 40, 4000, 200, QStringLiteral("@s40")).bold();
    report::Band &detail = l.detail(kDetail, 200);
    detail.field(QStringLiteral("CRE_INV"), x[0] + 30, 0, x[1] - x[0] - 60, 200, QStringLiteral("@s10"));
    detail.field(QStringLiteral("INV_DATE"), x[1] + 30, 0, x[2] - x[1] - 60, 200).withName(QStringLiteral("INV_DATE"));
    detail.field(QStringLiteral("RECEIPT_NO"), x[2] + 30, 0, x[3] - x[2] - 60, 200, QStringLiteral("@s10"));
    detail.field(QStringLiteral("DESC"), x[3] + 30, 0, x[4] - x[3] - 60, 200, QStringLiteral("@s40"));
    detail.field(QStringLiteral("AMT"), x[4] + 30, 0, x[5] - x[4] - 60, 200, money).right();
    report::Band &typeFoot = l.groupFooter(QStringLiteral("type"), 300);
    typeFoot.line(x[4], 20, width - x[4], 0);
    typeFoot.text(x[2], 60, x[4] - x[2] - 60, 200, QStringLiteral("Total:")).right().bold();
    sum(typeFoot, QStringLiteral("AMT"), x[4] + 30, 60, x[5] - x[4] - 60, money).resetOn(QStringLiteral("type"));
    // The height must hold all the lines of the summary below; a line more there needs more room
    // here.
    report::Band &footer = l.reportFooter(2200);
    const struct {
        const char *label;
        const char *field;
        const char *mark;
        bool ruleAbove;
    } summary[] = {
        { "Cash Book Balance:", "NET_REG", "", false },
        { "Add: Unpresented cheques:", "TYPE2_BAL", "", false },
        { "Subtotal:", "SUBTOTAL", "", true },
        { "Less: Deposits not credited:", "TYPE1_BAL", "", false },
        { "Cash book cleared balance:", "REG_BAL", "(A)", true },
        { "Bank statement ending balance:", "G_STM_BAL_E", "(B)", false },
        { "Difference (A) - (B):", "DIFF_S", "", false },
    };
    // Each line takes 250 and each rule 50 more: the seventh line starts at 150 + 6 * 250 + 2 * 50
    // = 1750 and ends at 1950, within the footer's 2200.
    int y = 150;
    for (const auto &s : summary) {
        if (s.ruleAbove) {
            footer.line(x[4], y, width - x[4], 0);
            y += 50;
        }
        // The mark stands between the label and the amount: right of the amount is the page margin.
        footer.text(x[1], y, x[4] - x[1] - 460, 200, QString::fromLatin1(s.label)).right();
        if (*s.mark)
            footer.text(x[4] - 400, y, 340, 200, QString::fromLatin1(s.mark));
        // The deposits print with their negative sign, so the column adds up as it stands although
        // the label says "Less".
        footer.field(QString::fromLatin1(s.field), x[4] + 30, y, x[5] - x[4] - 60, 200, money)
            .withName(QString::fromLatin1(s.field))
            .right();
        y += 250;
    }
}

void layoutExpenses(report::ReportLayout &l, report::Band &head, int width)
{
    const QString money = QStringLiteral("@n-14.2");
    // Seven edges for six columns. The rows come in date order, but there is no group and so just
    // one total at the end.
    const int x[] = { 0, 900, 1900, 3300, 3900, 6600, width };
    head.text(0, 520, 900, 200, QStringLiteral("Expenses:"));
    head.field(QStringLiteral("G_ID_NO1"), 900, 520, 1200, 200, QStringLiteral("@s10"));
    head.text(2150, 520, 300, 200, QStringLiteral("to"));
    head.field(QStringLiteral("G_ID_NO2"), 2450, 520, 1200, 200, QStringLiteral("@s10"));
    dateRange(head, 740);
    headings(head, x, { "Date", "Document No", "Category", "Dept.", "Description", "Amount" }, 5, 990, width);
    report::Band &detail = l.detail(kDetail, 200);
    detail.field(QStringLiteral("INV_DATE"), x[0] + 30, 0, x[1] - x[0] - 60, 200).withName(QStringLiteral("INV_DATE"));
    detail.field(QStringLiteral("CRE_INV"), x[1] + 30, 0, x[2] - x[1] - 60, 200, QStringLiteral("@s10"));
    detail.field(QStringLiteral("ACC_NAME"), x[2] + 30, 0, x[3] - x[2] - 60, 200, QStringLiteral("@s20"));
    // RECEIPT_NO carries the department on this report, as takeExpense() sets it.
    detail.field(QStringLiteral("RECEIPT_NO"), x[3] + 30, 0, x[4] - x[3] - 60, 200, QStringLiteral("@s5"));
    detail.field(QStringLiteral("DESC"), x[4] + 30, 0, x[5] - x[4] - 60, 200, QStringLiteral("@s40"));
    detail.field(QStringLiteral("BAL"), x[5] + 30, 0, x[6] - x[5] - 60, 200, QStringLiteral("@n-_13.2")).right();
    report::Band &footer = l.reportFooter(300);
    footer.line(x[5], 20, width - x[5], 0);
    footer.text(x[3], 60, x[5] - x[3] - 60, 200, QStringLiteral("Total:")).right().bold();
    sum(footer, QStringLiteral("BAL"), x[5] + 30, 60, x[6] - x[5] - 60, money);
}

bool promptReceipts(ui::WindowContext &context, const QString &caption, LedgerReportOptions &options)
{
    // Brings GetRevDate(), which has one argument more, to the form the table of kinds calls.
    return GetRevDate(context, caption, QStringLiteral("S"), options);
}

// What sets the six reports apart, in the order of the kinds.
struct LedgerKind {
    // Also passed along when the work table is put in order.
    const char *procedure;
    const char *title; // the page header's
    const char *caption; // the prompt's
    // False when the user does not accept; nothing is read or printed then.
    bool (*prompt)(ui::WindowContext &, const QString &, LedgerReportOptions &);
    // Fills the rows and the figures that the whole report shares. It runs inside prepare().
    report::Error (LedgerReport::Impl::*read)(Ledger &, report::RunContext &);
    void (*layout)(report::ReportLayout &, report::Band &head, int width);
    // Sets the values of one row under the names its layout uses, so the two must be changed
    // together.
    void (LedgerReport::Impl::*take)(const LedgerRow &, const report::Value &date, report::ReportWriter &);
    const char *progressTitle; // empty: the frame's own
    const char *zoom; // empty: the frame's own
};

using I = LedgerReport::Impl;
// The position of an entry is the numeric value of its LedgerReportKind. A kind added in the
// middle of the enum needs its entry at the same place here, otherwise reports run with each
// other's readers.
const LedgerKind kKinds[] = {
    { "R_DebtorReceiptSummary", "RECEIPT SUMMARY", "Receipt Summary", promptReceipts, &I::receipts, layoutReceipts,
        &I::takeReceipt, "", "" },
    { "R_CollectDaily", "DAILY COLLECTION", "Daily Collection", promptReceipts, &I::receipts, layoutDailyCollection,
        &I::takeReceipt, "", "" },
    { "R_IncomeStatement1", "INCOME STATEMENT", "Income Statement", GetIncome, &I::income, layoutIncome,
        &I::takeIncome, "Report Pre-processing", "" },
    { "R_CashBook", "BANK BOOK", "Bank Book", GetBank2, &I::bankBook, layoutBankBook, &I::takeBankBook,
        "Report Pre-processing", "" },
    { "R_CashBookRecon", "BANK RECONCILIATION", "Print Bank Reconciliation", GetBankRecon, &I::bankRecon,
        layoutBankRecon, &I::takeRecon, "Report Pre-processing", "Page Width" },
    { "R_ExpenseList", "EXPENSES LIST", "Expenses List", GetExpense, &I::expenses, layoutExpenses, &I::takeExpense,
        "Report Pre-processing", "" },
};

const LedgerKind &kindOf(LedgerReportKind kind)
{
    return kKinds[static_cast<int>(kind)];
}

} // namespace

report::Error LedgerReport::Impl::orderWork(
    const report::Error &read, const std::vector<const char *> &fields, const char *key)
{
    // The build's own error goes first, so a row that could not be stored ends the run even if the
    // read itself went well.
    if (fill->error())
        return fill->error();
    // After a cancel `read` may hold no error; it is returned as it is and no key is built.
    if (read.isError() || fill->cancelled())
        return read;
    if (report::Error e = fill->finish(-1, {}, worktable::kAdd))
        return e;
    // Changed once the build is finished; on the earlier returns the source is still the list in
    // memory, which is empty for these reports.
    source = &keyed;
    // The expenses list builds its key as a step of its own, with its message.
    return orderWorkTable(Access_WLEDGER(*workDb), fields, keyed, QString::fromLatin1(kindOf(kind).procedure), key,
        kind == LedgerReportKind::ExpenseList ? &worktable::kBuildIndex : nullptr);
}

void LedgerReport::Impl::buildLayout()
{
    report::ReportLayout &l = layout;
    // On a page 8500 wide this leaves 8000, and the block at the top right starts at 8000 - 2200 =
    // 5800.
    const int width = l.page().width() - 500;
    report::Band &head = l.pageHeader(1250);
    reportPageTop(head, width - 2200);
    kindOf(kind).layout(l, head, width);
    // Comes last because it sets the size on controls that are already there; one added later
    // would keep its own.
    for (report::Band &band : l.bands())
        for (report::Control &control : band.controls())
            control.font.size = 8;
}

LedgerReport::LedgerReport(LedgerReportKind kind, const LedgerReportOptions &options)
    : d(std::make_unique<Impl>())
{
    // The kind must be set before buildLayout(), which picks the layout by it.
    d->kind = kind;
    d->options = options;
    d->stamp = ReportRunStamp::now(60);
    d->buildLayout();
}

// Stands here because destroying the unique_ptr needs the complete Impl, which the header does not
// have.
LedgerReport::~LedgerReport() = default;

QString LedgerReport::procedureName() const
{
    return QString::fromLatin1(kindOf(d->kind).procedure);
}

report::ReportLayout &LedgerReport::layout()
{
    return d->layout;
}

// To be asked after prepare(), as the reader may have moved the source to the work table by then.
report::RowSource &LedgerReport::rows()
{
    return *d->source;
}

// Holds figures after the bank reconciliation's prepare(); the other readers leave it at its
// defaults.
const ReconSummary &LedgerReport::reconSummary() const
{
    return d->recon;
}

report::Error LedgerReport::prepare(report::RunContext &run)
{
    // This context lasts for the read alone. The ledger refers to it and is declared after it, so
    // it is destroyed first.
    std::unique_ptr<abc::Context> db = makeReportContext();
    Ledger ledger(*db);
    if (report::Error e = ledger.open(); e.isError())
        return e;
    run.progress().setText(QString());
    // Calls the kind's reader through its member pointer; its error, if there is one, ends the
    // run.
    return (d.get()->*kindOf(d->kind).read)(ledger, run);
}

void LedgerReport::openReport(report::ReportWriter &w)
{
    const QString picture = GV_CSYSTEM.datePicture();
    // Each layout has some of these controls, so a name that is not found is passed over. The
    // picture is set at the start of printing and follows the system's setting at that time.
    for (const char *name : { "G_DATE1", "G_DATE2", "INV_DATE", "DOC_DATE" })
        if (report::Control *c = d->layout.control(QString::fromLatin1(name)))
            c->picture = picture;
    d->stamp.write(d->layout, w, QString::fromLatin1(kindOf(d->kind).title));
    const LedgerReportOptions &o = d->options;
    // Set for all kinds alike; a layout prints those it has fields for.
    w.set(QStringLiteral("G_DATE1"), report::Value::date(o.date1));
    w.set(QStringLiteral("G_DATE2"), report::Value::date(o.date2));
    w.set(QStringLiteral("G_ID_NO1"), o.account1);
    w.set(QStringLiteral("G_ID_NO2"), o.account2);
    w.set(QStringLiteral("BANK_CODE"), o.account1);
    // The reader has finished by now, so the totals can stand in the opening line before any
    // detail is printed.
    if (d->kind == LedgerReportKind::BankRecon) {
        const ReconSummary &s = d->recon;
        w.set(QStringLiteral("ACCNAME"), d->bankName);
        w.set(QStringLiteral("PRT_HD"),
            QString(QStringLiteral("           Cash book balance: ") + rt::FORMAT(s.cashBook, QStringLiteral("@n-13.2"))));
        w.set(QStringLiteral("NET_REG"), s.cashBook);
        w.set(QStringLiteral("TYPE1_BAL"), s.deposits);
        w.set(QStringLiteral("TYPE2_BAL"), s.cheques);
        w.set(QStringLiteral("SUBTOTAL"), s.subtotal);
        w.set(QStringLiteral("REG_BAL"), s.cleared);
        w.set(QStringLiteral("G_STM_BAL_E"), o.statementBalance);
        // Line (A) less line (B) of the footer.
        w.set(QStringLiteral("DIFF_S"), s.difference);
    }
}

void LedgerReport::takeRecord(report::ReportWriter &w)
{
    // The values are set before print(), because group headers and totals are worked out from them
    // when the detail is printed.
    const LedgerRow &row = d->current();
    // An empty text instead of a date keeps date zero off the paper.
    const report::Value date = row.date ? report::Value::date(row.date) : report::Value(QString());
    (d.get()->*kindOf(d->kind).take)(row, date, w);
    w.print(kDetail);
}

void LedgerReport::Impl::takeReceipt(const LedgerRow &row, const report::Value &date, report::ReportWriter &w)
{
    w.set(QStringLiteral("DOC_DATE"), date);
    w.set(QStringLiteral("DOC_NO"), row.number);
    w.set(QStringLiteral("ACC_CODE"), row.account);
    w.set(QStringLiteral("COMPANYNAME"), row.name);
    // Printed by the daily collection; the summary has no column for it.
    w.set(QStringLiteral("PROD_CODE"), row.applied);
    w.set(QStringLiteral("AMOUNT"), row.amount);
}

void LedgerReport::Impl::takeIncome(const LedgerRow &row, const report::Value &, report::ReportWriter &w)
{
    // The caption changes with a valid section number and otherwise stays that of the row before.
    if (row.section >= 1 && row.section <= 3)
        sectionText = QString::fromLatin1(kSections[row.section]);
    // The running total restarts with each description of a section.
    const QString key = QString::number(row.section) + u'\n' + row.name;
    if (!started || key != runningKey) {
        started = true;
        runningKey = key;
        balance = rt::Decimal();
    }
    // Two rows of 100 and 50 under one description show 100 and 150; the next description starts
    // again from its own amount.
    balance += row.amount;
    // The number in TERMS makes the group break, while SECTION is the text that its header shows.
    w.set(QStringLiteral("TERMS"), QString::number(row.section));
    w.set(QStringLiteral("SECTION"), sectionText);
    w.set(QStringLiteral("ACC_NAME"), row.name);
    w.set(QStringLiteral("ACC_CODE"), row.account);
    w.set(QStringLiteral("AMT"), row.amount);
    w.set(QStringLiteral("AMT_PAID"), row.netIncome);
    w.set(QStringLiteral("RUNNING"), balance);
}

void LedgerReport::Impl::takeBankBook(const LedgerRow &row, const report::Value &date, report::ReportWriter &w)
{
    // After 1150 brought forward, a deposit of 200 shows 1350 and a payment of 50 then shows 1300.
    // Each call changes the balance, so a row must be taken once.
    balance += row.debit - row.credit;
    w.set(QStringLiteral("ACC_CODE"), row.account);
    w.set(QStringLiteral("NAME"), bankName);
    w.set(QStringLiteral("BF"), broughtForward);
    w.set(QStringLiteral("INV_DATE"), date);
    // RECEIPT_NO feeds the "Check No" column and CRE_INV the "Document No" column. The
    // reconciliation uses the same two names the other way round, so a change to one report must
    // not be copied to the other.
    w.set(QStringLiteral("RECEIPT_NO"), row.reference);
    w.set(QStringLiteral("CRE_INV"), row.number);
    w.set(QStringLiteral("DESC"), row.desc);
    w.set(QStringLiteral("DEBIT"), row.debit);
    w.set(QStringLiteral("CREDIT"), row.credit);
    w.set(QStringLiteral("BAL"), balance);
}

void LedgerReport::Impl::takeRecon(const LedgerRow &row, const report::Value &date, report::ReportWriter &w)
{
    w.set(QStringLiteral("ACC_CODE"), row.group);
    w.set(QStringLiteral("TYPE_DESC"),
        row.group == u"1" ? QStringLiteral("LESS: Deposits not credited:") : QStringLiteral("ADD: Unpresented cheques:"));
    // CRE_INV is the "Cheque No" column here, and RECEIPT_NO below holds the document number.
    w.set(QStringLiteral("CRE_INV"), row.reference);
    w.set(QStringLiteral("INV_DATE"), date);
    w.set(QStringLiteral("RECEIPT_NO"), row.number);
    w.set(QStringLiteral("DESC"), row.desc);
    w.set(QStringLiteral("AMT"), row.amount);
}

void LedgerReport::Impl::takeExpense(const LedgerRow &row, const report::Value &date, report::ReportWriter &w)
{
    w.set(QStringLiteral("INV_DATE"), date);
    w.set(QStringLiteral("CRE_INV"), row.number);
    w.set(QStringLiteral("ACC_NAME"), row.name);
    w.set(QStringLiteral("RECEIPT_NO"), row.dept);
    w.set(QStringLiteral("DESC"), row.desc);
    // BAL is the line's own amount on this list, and the footer adds it up; on the bank book the
    // same name is a running balance.
    w.set(QStringLiteral("BAL"), row.amount);
}

ReportCommand ledgerReportCommand(LedgerReportKind kind)
{
    ReportCommand command;
    // The kind is captured by value, so the command can be kept and opened many times, each time
    // with fresh options.
    command.open = [kind](ui::WindowContext &context, const ReportRun &) -> std::unique_ptr<ui::WindowManager> {
        const LedgerKind &k = kindOf(kind);
        LedgerReportOptions options;
        if (!k.prompt(context, QString::fromLatin1(k.caption), options))
            return nullptr;
        // The report lives on the stack while the frame runs. Null is returned afterwards as well
        // as on a declined prompt, since no window is handed to the caller.
        LedgerReport report(kind, options);
        ReportFrameOptions frame;
        if (*k.progressTitle)
            frame.progressTitle = QString::fromLatin1(k.progressTitle);
        if (*k.zoom)
            frame.zoom = QString::fromLatin1(k.zoom);
        runReportFrame(report, frame);
        return nullptr;
    };
    return command;
}
