/*
 * Fills the work table WFILE04 with one row for each open document, unapplied receipt line or
 * cheque of the chosen debtors, placing document and receipt amounts in a month column.
 * BuildDebtorAgeing runs one AgeingBuild, which clears and opens the table, fixes the month keys
 * and titles, walks the ledger page by page and then walks the cheques. For each page the
 * allocations, receipt lines and accounts are read together first, and its documents are then
 * worked out from those maps. The steps return false on an error and on a cancelled run alike;
 * build() tells the two apart.
 */
#include "reports/kmrptb/receivables/debtorageing.h"

#include "objects/documents/ardockinds.h"
#include "data/checkopen.h"
#include "data/kmdata.h"
#include "data/dictionary/tables/arpdchq.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/wfile04.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/run.h"
#include "platform/rt/text.h"
#include "platform/store/collation.h"
#include "platform/store/joinedread.h"
#include "platform/store/keyedread.h"
#include "platform/store/table.h"
#include "reports/frame/worktable.h"

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

using namespace kmdata;

namespace
{

// Documents per page of the ledger walk: each page is read with its totals, allocations, receipt
// lines and accounts by a handful of statements, whatever the engine.
constexpr int kPage = 2000;

// Ignores case and surrounding blanks; it ends the cheque walk once an account lies beyond the
// range.
bool after(const QString &code, const QString &last)
{
    return rt::clip(code).compare(rt::clip(last), Qt::CaseInsensitive) > 0;
}

// Whether the account's status letter is one the options include; other letters pass.
bool statusIncluded(const QString &status, const AgeingOptions &o)
{
    const QString s = rt::clip(status).toUpper();
    // The letters answer "inactive?": blank or N is an active account and Y an inactive one.
    if (s.isEmpty() || s == u"N")
        return o.active;
    if (s == u"Y")
        return o.inactive;
    if (s == u"B")
        return o.blacklisted;
    if (s == u"R")
        return o.rejected;
    if (s == u"C")
        return o.closed;
    return true;
}

// Only these four sources have a box on the prompt. Others pass, receipts (ARR) among them, and
// are sorted out later in documents().
bool documentIncluded(const QString &source, const AgeingOptions &o)
{
    const QString s = rt::clip(source).toUpper();
    if (s == u"ARB")
        return o.invoices;
    if (s == u"ACS")
        return o.cashSales;
    if (s == u"ADN")
        return o.debitNotes;
    if (s == u"ACN")
        return o.creditNotes;
    return true;
}

QString textOf(const store::Value &v)
{
    return store::asText(v);
}

using store::JoinedRead;
using Cmp = store::Condition::Cmp;

// One object serves one build. m_noCase is set at the start of documents() and read by the page
// reads after it, and m_accounts keeps every account looked up, so the cheque walk reuses what the
// ledger walk has read.
class AgeingBuild
{
public:
    AgeingBuild(abc::Context &db, report::RunContext &run, AgeingOptions &options, const DebtorRange &range)
        : m_db(db)
        , m_run(run)
        , m_options(options)
        , m_range(range)
        , m_work(Access_WFILE04(db), run)
    {
    }

    report::Error build()
    {
        if (report::Error e = m_work.clear(worktable::kAdd))
            return e;
        if (report::Error e = m_work.open())
            return e;
        // All three ledger tables are required, and the first that fails to open ends the build
        // with its error. The cheque table is opened later and may be missing.
        for (abc::FileManager *fm : { &Access_LETRANS(m_db), &Access_LETXSUB(m_db), &Access_COMPANY(m_db) })
            if (store::Error e = GV_CHKOPEN.OPENFILE(*fm); !e.ok())
                return report::makeError(e.text());
        m_columns = std::clamp<int>(m_options.columns, 1, kAgeingColumns);
        // The newest month is that of date2, the end of the transaction dates, and not that of the
        // as-at date. Keys and titles are set before the walks, so the report has headings even
        // when no row is written.
        m_keys = ageingMonthKeys(m_range.date2, m_columns);
        setAgeingTitles(m_options);
        // The cheques are read only after the ledger walk has succeeded. A false result means a
        // work table error, a read error or a cancelled run; the last leaves both error fields
        // empty and returns no error, so the caller has to ask the run itself.
        if (!documents() || !cheques()) {
            if (m_work.error())
                return m_work.error();
            return m_readError.isEmpty() ? report::Error {} : report::makeError(m_readError);
        }
        return m_work.finish(-1, {}, worktable::kAdd);
    }

    bool cancelled() const { return m_run.isCancelled(); }

private:
    // The defaults describe an account that is not on file: it passes the status test, and
    // `onFile` stays false so that its blank sales person replaces nothing.
    struct Account {
        QString salesman;
        bool passes = true;
        bool onFile = false;
    };

    // The account as a case-insensitive key finds it: the same account whatever the case of a code.
    static QByteArray accountKey(const QString &code) { return store::noCaseSortKey(rt::clip(code)); }

    Account accountFrom(const store::Row &r) const
    {
        // The positions follow the column list in readAccounts: 0 the code, 1 the sales person, 2
        // the status letter from SYSTEM1.
        return { rt::clip(textOf(r[1])), statusIncluded(textOf(r[2]), m_options), true };
    }

    // The accounts of a page not yet known, read together by their key; a blank code is on no key.
    bool readAccounts(const std::vector<QString> &codes)
    {
        abc::FileManager &companies = Access_COMPANY(m_db);
        std::vector<store::Value> wanted;
        for (const QString &code : codes) {
            const QByteArray key = accountKey(code);
            if (m_accounts.count(key))
                continue;
            // Storing the default before the read also means that a code given twice is asked for
            // only once.
            m_accounts[key] = Account {}; // a missing account passes
            if (!rt::clip(code).isEmpty())
                wanted.push_back(rt::clip(code));
        }
        if (wanted.empty())
            return true;
        std::vector<store::SliceRow> found;
        const std::vector<int> columns { companies.columnOf("ACC_CODE"), companies.columnOf("SALESMAN"),
            companies.columnOf("SYSTEM1") };
        if (store::Error e = store::readKeyedIn(*companies.table(), companies.info().keyIndex("ACC_CODE_KEY"), wanted,
                store::Condition(), columns, found);
            !e.ok())
            return failed(e);
        // The first record of each code in key order, as a fetch by the key finds it.
        std::map<QByteArray, bool> taken;
        // Several records may share a code when case is ignored. `taken` lets the first one stand
        // and passes over the rest, which would otherwise overwrite it.
        for (const store::SliceRow &r : found) {
            const QByteArray key = accountKey(textOf(r.values[0]));
            if (taken[key])
                continue;
            taken[key] = true;
            m_accounts[key] = accountFrom(r.values);
        }
        return true;
    }

    // The account's status passes (a missing account always does); its sales person comes back.
    bool accountPasses(const QString &code, QString &salesman)
    {
        const QByteArray key = accountKey(code);
        auto known = m_accounts.find(key);
        // In the ledger walk the page's accounts are already loaded, so this single read mostly
        // serves accounts that have cheques but no document in the range.
        if (known == m_accounts.end()) {
            if (!readAccounts({ code }))
                return false;
            known = m_accounts.find(key);
        }
        // `salesman` is left alone for an account not on file, so a document keeps the sales
        // person of its own header.
        if (known->second.onFile)
            salesman = known->second.salesman;
        return known->second.passes;
    }

    bool failed(const store::Error &e)
    {
        // The message must not be empty, because build() and cheques() recognise a failed read by
        // a non-empty m_readError.
        m_readError = e.text().isEmpty() ? QStringLiteral("Unable to read the ledger.") : e.text();
        return false;
    }

    // One amount into its column; the row's seven amounts set.
    void age(WFILE04_Record &row, const rt::Decimal &amount, rt::Date due)
    {
        // Sets one column only. The other six are zero because the caller has cleared the buffer
        // just before.
        row.AMOUNT[static_cast<std::size_t>(ageingColumn(m_keys, due))] = amount;
    }

    bool append()
    {
        // Only EndRun and StopFill end the build; after any other outcome the walk goes on with
        // the next row.
        const WorkTableBuild::Added added = m_work.append(worktable::kAdd);
        return added != WorkTableBuild::Added::EndRun && added != WorkTableBuild::Added::StopFill;
    }

    int column(abc::FileManager &fm, const char *field) const { return fm.columnOf(field); }

    int places(abc::FileManager &fm, const char *field) const
    {
        // Amounts are read as whole numbers, and this gives their decimal places: 12345 with 2
        // places is 123.45.
        return fm.table()->def().columns[fm.columnOf(field)].places;
    }

    // A page's documents by the account key, first and last: the reads of their lines keep to them.
    struct Bounds {
        QString firstAccount, firstNumber, lastAccount, lastNumber;
    };

    // The tests that keep a read of the headers (source 0) to the page's documents in key order.
    void keepToPage(JoinedRead &read, const Bounds &b) const
    {
        abc::FileManager &headers = Access_LETRANS(m_db);
        const int account = JoinedRead::column(0, column(headers, "ACC_CODE"));
        const int number = JoinedRead::column(0, column(headers, "DOC_NO"));
        const bool nc = m_noCase;
        // The conditions within one test are alternatives, and the tests must all hold. For a page
        // from A1/D5 to B2/D3, A1/D4 fails the second test and B2/D4 the fourth, while a document
        // of B1 passes whatever its number. Documents with the same account and number as an edge
        // may come along from the next page; they do no harm, as results are looked up by row id.
        read.tests.push_back({ { account, Cmp::Ge, b.firstAccount, nc } });
        read.tests.push_back({ { account, Cmp::Gt, b.firstAccount, nc }, { number, Cmp::Ge, b.firstNumber, nc } });
        read.tests.push_back({ { account, Cmp::Le, b.lastAccount, nc } });
        read.tests.push_back({ { account, Cmp::Lt, b.lastAccount, nc }, { number, Cmp::Le, b.lastNumber, nc } });
    }

    // Each document's allocation lines settled by a receipt or offset dated by the as-at date, in
    // the order they were written: the document's row id to their amounts.
    bool allocations(const Bounds &b, std::unordered_map<std::int64_t, std::vector<std::pair<std::int64_t, std::int64_t>>> &out)
    {
        abc::FileManager &headers = Access_LETRANS(m_db);
        abc::FileManager &lines = Access_LETXSUB(m_db);
        JoinedRead read;
        // Source 0 is the document, source 1 the lines that name it by source and number, and
        // source 2 the header of the transaction each of those lines belongs to. A line therefore
        // counts by the date and kind of what settles the document, not by the document's own.
        read.sources = { { headers.table(), {}, {}, false },
            { lines.table(),
                { { JoinedRead::column(0, column(headers, "SRC_MODULE")), column(lines, "SRC_MODULE"), m_noCase },
                    { JoinedRead::column(0, column(headers, "DOC_NO")), column(lines, "PROD_CODE"), m_noCase } },
                {}, false },
            { headers.table(), { { JoinedRead::column(1, column(lines, "TRAN_NO")), column(headers, "TRAN_NO"), false } },
                {}, false } };
        read.inOrder = true;
        keepToPage(read, b);
        const int kind = JoinedRead::column(2, column(headers, "SRC_MODULE"));
        read.tests.push_back({ { JoinedRead::column(1, column(lines, "ITEMNO")), Cmp::Gt, std::int64_t(10) } });
        read.tests.push_back(
            { { kind, Cmp::Eq, QStringLiteral("ARR"), m_noCase }, { kind, Cmp::Eq, QStringLiteral("ARO"), m_noCase } });
        // The as-at date decides here, not the end of the transaction range: a receipt dated a day
        // after it leaves the document open.
        read.tests.push_back(
            { { JoinedRead::column(2, column(headers, "DOC_DATE")), Cmp::Le, std::int64_t(m_range.date3) } });
        read.columns = { JoinedRead::rowId(0), JoinedRead::rowId(1), JoinedRead::column(1, column(lines, "AMOUNT")) };
        std::vector<store::Row> rows;
        if (store::Error e = store::joinedRead(read, rows); !e.ok())
            return failed(e);
        for (const store::Row &r : rows)
            out[store::asInt(r[0])].emplace_back(store::asInt(r[1]), store::asInt(r[2]));
        // The join sets no order, and the sum in documents() is rounded line by line, so the
        // amounts are sorted by the row id of their line to add up in a fixed sequence.
        for (auto &[document, amounts] : out)
            std::sort(amounts.begin(), amounts.end());
        return true;
    }

    struct ReceiptLine {
        std::int64_t item = 0;
        std::int64_t line = 0; // its row id
        QString source;
        QString number;
        std::int64_t amount = 0;
        std::int64_t paid = 0; // the row id of the document it pays, 0 for none
        rt::Date paidDate = 0;
    };

    // The lines from item 11 on of the page's receipts in the order of their key, each with the first
    // document of its code and number in that key's order.
    bool receiptLines(const Bounds &b, std::unordered_map<std::int64_t, std::vector<ReceiptLine>> &out)
    {
        abc::FileManager &headers = Access_LETRANS(m_db);
        abc::FileManager &lines = Access_LETXSUB(m_db);
        JoinedRead read;
        // Source 0 is the receipt, source 1 its own lines and source 2 the document a line pays.
        // The last join is optional, so a line that matches no document is kept, with 0 as its
        // `paid`.
        read.sources = { { headers.table(), {}, {}, false },
            { lines.table(), { { JoinedRead::column(0, column(headers, "TRAN_NO")), column(lines, "TRAN_NO"), false } },
                {}, false },
            { headers.table(),
                { { JoinedRead::column(1, column(lines, "SRC_MODULE")), column(headers, "SRC_MODULE"), m_noCase },
                    { JoinedRead::column(1, column(lines, "PROD_CODE")), column(headers, "DOC_NO"), m_noCase } },
                {}, true } };
        read.inOrder = true;
        keepToPage(read, b);
        read.tests.push_back(
            { { JoinedRead::column(0, column(headers, "SRC_MODULE")), Cmp::Eq, QStringLiteral("ARR"), m_noCase } });
        read.tests.push_back({ { JoinedRead::column(1, column(lines, "ITEMNO")), Cmp::Ge, std::int64_t(11) } });
        read.columns = { JoinedRead::rowId(0), JoinedRead::column(1, column(lines, "ITEMNO")), JoinedRead::rowId(1),
            JoinedRead::column(1, column(lines, "SRC_MODULE")), JoinedRead::column(1, column(lines, "PROD_CODE")),
            JoinedRead::column(1, column(lines, "AMOUNT")), JoinedRead::rowId(2),
            JoinedRead::column(2, column(headers, "DOC_DATE")) };
        std::vector<store::Row> rows;
        if (store::Error e = store::joinedRead(read, rows); !e.ok())
            return failed(e);
        for (const store::Row &r : rows) {
            ReceiptLine line { store::asInt(r[1]), store::asInt(r[2]), textOf(r[3]), textOf(r[4]), store::asInt(r[5]),
                store::asInt(r[6]), static_cast<rt::Date>(store::asInt(r[7])) };
            out[store::asInt(r[0])].push_back(std::move(line));
        }
        for (auto &[receipt, list] : out) {
            std::sort(list.begin(), list.end(), [](const ReceiptLine &x, const ReceiptLine &y) {
                if (x.item != y.item)
                    return x.item < y.item;
                if (x.line != y.line)
                    return x.line < y.line;
                return x.paid < y.paid;
            });
            // Of a line's documents the first in the key's order (the lowest row id among equal
            // keys), as a fetch by the key finds it.
            list.erase(std::unique(list.begin(), list.end(),
                           [](const ReceiptLine &x, const ReceiptLine &y) { return x.line == y.line; }),
                list.end());
        }
        return true;
    }

    bool documents()
    {
        abc::FileManager &headers = Access_LETRANS(m_db);
        abc::FileManager &lines = Access_LETXSUB(m_db);
        WFILE04_Record &row = WFILE04_RECORD(m_db);
        const store::KeyDef &byAccount = headers.table()->def().keys[headers.info().keyIndex("ACC_INV_KEY")];
        // The page order, its edges and the reads of its lines must all treat case as the key
        // does; with a different rule, a document could fall outside its own page's bounds.
        m_noCase = byAccount.noCase();
        const int amountPlaces = places(lines, "AMOUNT");
        const int account = JoinedRead::column(0, column(headers, "ACC_CODE"));
        const int number = JoinedRead::column(0, column(headers, "DOC_NO"));
        // The documents by the account key from the first account, each with its total line.
        JoinedRead page;
        // Item 1 is the total line. Its join is optional, so a header without one still takes its
        // place in the page; its amount reads as 0 and it is dropped later as not outstanding.
        page.sources = { { headers.table(), {}, {}, false },
            { lines.table(), { { JoinedRead::column(0, column(headers, "TRAN_NO")), column(lines, "TRAN_NO"), false } },
                { { column(lines, "ITEMNO"), std::int64_t(1) } }, true } };
        page.tests = { { { account, Cmp::Ge, rt::clip(m_range.account1), m_noCase } },
            { { account, Cmp::Le, rt::clip(m_range.account2), m_noCase } } };
        // The row id comes last to tell documents with equal account and number apart, so that
        // `after` names one exact position and the next page neither repeats nor skips any of
        // them.
        page.order = { { account, false, m_noCase }, { number, false, m_noCase }, { JoinedRead::rowId(0) } };
        page.limit = kPage;
        page.columns = { JoinedRead::rowId(0), account, number, JoinedRead::column(0, column(headers, "DOC_DATE")),
            JoinedRead::column(0, column(headers, "TERMS")), JoinedRead::column(0, column(headers, "SRC_MODULE")),
            JoinedRead::column(0, column(headers, "SALESMAN")), JoinedRead::column(1, column(lines, "AMOUNT")) };
        // These positions must match page.columns. receiptRows cannot see the names and uses 1, 2
        // and 3 for the account, number and date.
        enum { RowId, Account, Number, Date, Terms, Source, Salesman, Total };
        std::vector<store::Row> docs;
        for (;;) {
            if (cancelled())
                return false;
            if (store::Error e = store::joinedRead(page, docs); !e.ok())
                return failed(e);
            if (docs.empty())
                break;
            const Bounds bounds { textOf(docs.front()[Account]), textOf(docs.front()[Number]),
                textOf(docs.back()[Account]), textOf(docs.back()[Number]) };
            std::unordered_map<std::int64_t, std::vector<std::pair<std::int64_t, std::int64_t>>> allocated;
            std::unordered_map<std::int64_t, std::vector<ReceiptLine>> receipts;
            std::vector<QString> codes;
            // The page is ordered by account, so comparing with the last code added is enough to
            // list each account once.
            for (const store::Row &d : docs)
                if (codes.empty() || accountKey(codes.back()) != accountKey(textOf(d[Account])))
                    codes.push_back(textOf(d[Account]));
            if (!allocations(bounds, allocated) || !receiptLines(bounds, receipts) || !readAccounts(codes))
                return false;
            for (const store::Row &d : docs) {
                if (cancelled())
                    return false;
                const QString code = textOf(d[Account]);
                const rt::Date date = static_cast<rt::Date>(store::asInt(d[Date]));
                const std::int16_t terms = static_cast<std::int16_t>(store::asInt(d[Terms]));
                if (date < m_range.date1 || date > m_range.date2)
                    continue;
                // Due date plus the asked days: with overdueDays 30, a document 12 days late is
                // left out and one 30 days late stays. The test against 0 matters for a negative
                // setting, which would otherwise let in documents not yet due. Receipts go through
                // the same test with their own terms.
                if (m_options.overdueDays != 0) {
                    const int overdue = m_range.date3 - (date + terms);
                    if (overdue <= 0 || overdue < m_options.overdueDays)
                        continue;
                }
                const QString source = rt::clip(textOf(d[Source]));
                if (!documentIncluded(source, m_options))
                    continue;
                QString salesman = textOf(d[Salesman]);
                if (!accountPasses(code, salesman))
                    continue;
                m_work.status(QStringLiteral("Process Inv: ") + rt::clip(code) + u' ' + rt::clip(textOf(d[Number])));
                if (CLEDGERTRAN::ISDOCKIND(source, 2)) {
                    // The total line less what settles it, summed as the document object sums
                    // them: rounded to cents at each line.
                    const rt::Decimal amount = rt::Decimal::fromScaled(store::asInt(d[Total]), amountPlaces);
                    rt::Decimal settled = rt::Decimal().rounded(2);
                    if (const auto found = allocated.find(store::asInt(d[RowId])); found != allocated.end())
                        for (const auto &[line, value] : found->second)
                            settled = (settled + rt::Decimal::fromScaled(value, amountPlaces)).rounded(2);
                    // A document settled in full or beyond gets no row. 500.00 less 200.00 and
                    // 300.00 leaves 0 and is skipped; less 200.00 alone it goes on with 300.00.
                    if ((amount - settled).sign() <= 0)
                        continue;
                    rt::Decimal outstanding = amount - settled;
                    // Documents on the credit side are written as negative amounts, so they reduce
                    // the account's totals.
                    if (CLEDGERTRAN::ARSIDE(source) == u"C")
                        outstanding = -outstanding;
                    // With methods 1 and 3 the month is that of the due date, otherwise that of
                    // the document. Dated 20 January with 30 days' terms, it falls under February
                    // (19 February) or under January.
                    const int offset = (m_options.method == 1 || m_options.method == 3) ? terms : 0;
                    // Clearing first removes the amount of the row before, which may sit in a
                    // different column and would be written again with this one.
                    Access_WFILE04(m_db).clearBuffer();
                    row.COMTYPE = "9";
                    row.ACC_CODE = code;
                    row.PROD_CODE = textOf(d[Number]);
                    row.DATE = date;
                    row.YEAR = terms;
                    row.SALESMAN = salesman;
                    age(row, outstanding, date + offset);
                    if (!append())
                        return false;
                } else if (source.compare(QStringLiteral("ARR"), Qt::CaseInsensitive) == 0) {
                    // A receipt's header amount is not used: its rows come from its lines, and a
                    // receipt without lines from item 11 on writes nothing.
                    const auto found = receipts.find(store::asInt(d[RowId]));
                    if (found != receipts.end() && !receiptRows(d, found->second, amountPlaces))
                        return false;
                }
            }
            // A page that is not full is the last. When the count is an exact multiple of kPage,
            // one more read returns nothing and ends the loop above.
            if (int(docs.size()) < kPage)
                break;
            // From the last position on; its account tested too, so that the key's range starts there.
            page.after = { docs.back()[Account], docs.back()[Number], docs.back()[RowId] };
            page.tests.front() = { { account, Cmp::Ge, docs.back()[Account], m_noCase } };
        }
        return true;
    }

    // A receipt's rows: its unapplied lines, and its lines paying documents dated after the range.
    bool receiptRows(const store::Row &receipt, const std::vector<ReceiptLine> &read, int amountPlaces)
    {
        WFILE04_Record &row = WFILE04_RECORD(m_db);
        const QString code = textOf(receipt[1]);
        const rt::Date date = static_cast<rt::Date>(store::asInt(receipt[3]));
        for (const ReceiptLine &line : read) {
            // A line is kept when its number starts with '*' or when the document it pays is dated
            // after date2. In the second case the document itself is outside the report, so the
            // payment has to stand as a credit: a receipt of 31 March against an invoice of 2
            // April, with the range ending on 31 March. Lines paying documents dated within or
            // before the range, or matching none, are passed over.
            if (!rt::clip(line.number).startsWith(u'*') && (line.paid == 0 || line.paidDate <= m_range.date2))
                continue;
            QString salesman;
            if (!accountPasses(code, salesman))
                continue;
            Access_WFILE04(m_db).clearBuffer();
            row.COMTYPE = "2";
            row.ACC_CODE = code;
            row.PROD_CODE = textOf(receipt[2]);
            row.DATE = date;
            row.SALESMAN = salesman;
            // Negative, since it lowers what the account owes, and aged by the receipt's own date
            // without terms. Each line makes its own row, so one receipt number may appear several
            // times.
            age(row, -rt::Decimal::fromScaled(line.amount, amountPlaces), date);
            if (!append())
                return false;
        }
        return true;
    }

    bool cheques()
    {
        abc::FileManager &cheques = Access_ARPDCHQ(m_db);
        // Without the cheque table the build still succeeds, just with no cheque rows.
        if (store::Error e = GV_CHKOPEN.OPENFILE(cheques); !e.ok())
            return true;
        ARPDCHQ_Record &ard = ARPDCHQ_RECORD(m_db);
        WFILE04_Record &row = WFILE04_RECORD(m_db);
        cheques.clearBuffer();
        // The walk starts at the first account of the range in key order, so it can stop at the
        // first account beyond the last one.
        ard.ACC_CODE = m_range.account1;
        cheques.setFrom(cheques.info().keyIndex("ACC_CODE_KEY"), 2);
        while (cheques.next().ok()) {
            if (cancelled())
                return false;
            if (after(ard.ACC_CODE.str(), m_range.account2))
                break;
            m_work.status(QStringLiteral("Process PDC: ") + rt::clip(ard.ACC_CODE.str()) + u' '
                + rt::clip(ard.CHQNO.str()));
            // Cheques are chosen by CLR and REV_DATE alone, besides the account's range and
            // status; the document kinds and the overdue days do not apply to them.
            if (ard.CLR == 1 || ard.REV_DATE > m_range.date2)
                continue;
            QString salesman;
            if (!accountPasses(ard.ACC_CODE.str(), salesman)) {
                // accountPasses also returns false when the account could not be read. Only that
                // case ends the build; a status left out by the options just skips the cheque.
                if (!m_readError.isEmpty())
                    return false;
                continue;
            }
            Access_WFILE04(m_db).clearBuffer();
            row.COMTYPE = "3";
            row.ACC_CODE = ard.ACC_CODE.str();
            row.PROD_CODE = ard.CHQNO.str();
            row.DATE = ard.REV_DATE;
            // YEAR carries the days from REV_DATE to CLR_DT, never below 0, so the report finds
            // the due date of a cheque the same way as for a document: date plus YEAR.
            const int days = ard.CLR_DT - ard.REV_DATE;
            row.YEAR = static_cast<std::int16_t>(days > 0 ? days : 0);
            row.SALESMAN = salesman;
            // The whole sum goes into the first amount whatever the cheque's date. Readers must
            // check COMTYPE "3" before taking it for the newest month.
            row.AMOUNT[0] = ard.NETAMT.value();
            if (!append())
                return false;
        }
        return true;
    }

    abc::Context &m_db;
    report::RunContext &m_run;
    // A reference, because the titles set during the build are meant for the caller.
    AgeingOptions &m_options;
    DebtorRange m_range;
    WorkTableBuild m_work;
    int m_columns = kAgeingColumns;
    bool m_noCase = true;
    std::map<QByteArray, Account> m_accounts;
    QStringList m_keys;
    QString m_readError;
};

} // namespace

// Year first and both parts padded with zeros, so comparing two keys as text compares their
// months: "2023/12" is below "2024/02".
QString ageingMonthKey(rt::Date date)
{
    return QStringLiteral("%1/%2").arg(rt::yearOf(date), 4, 10, QLatin1Char('0')).arg(rt::monthOf(date), 2, 10,
        QLatin1Char('0'));
}

// Newest month first, one key for each column, with no gaps. From February 2024 seven columns run
// 2024/02, 2024/01, 2023/12 and on down to 2023/08.
QStringList ageingMonthKeys(rt::Date last, int columns)
{
    QStringList keys;
    int year = rt::yearOf(last);
    int month = rt::monthOf(last);
    for (int c = 0; c < columns; ++c) {
        keys << QStringLiteral("%1/%2").arg(year, 4, 10, QLatin1Char('0')).arg(month, 2, 10, QLatin1Char('0'));
        if (--month == 0) {
            month = 12;
            --year;
        }
    }
    return keys;
}

int ageingColumn(const QStringList &keys, rt::Date due)
{
    const QString key = ageingMonthKey(due);
    // Dates later than the newest month count as current. With keys from 2024/02 down to 2023/08,
    // a due date in June 2024 gives column 0.
    if (keys.isEmpty() || key >= keys.first())
        return 0;
    // The last column also takes everything older: with the same keys, May 2023 gives column 6.
    // What is left lies between two ends of an unbroken run of months, so the search below finds
    // it; 2023/12 gives column 2.
    if (key <= keys.last())
        return static_cast<int>(keys.size()) - 1;
    return static_cast<int>(keys.indexOf(key));
}

void setAgeingTitles(AgeingOptions &options)
{
    const char *first[] = { "Current", "1 Mth", "2 Mths", "3 Mths" };
    for (int c = 0; c < 4; ++c)
        options.titles[static_cast<std::size_t>(c)] = QString::fromLatin1(first[c]);
    // The last column in use gets the "+" because ageingColumn gathers all older months there. Any
    // count other than 5 or 6 gets the titles for seven columns, and the second title lines of the
    // first four columns are left as they are.
    if (options.columns == 5) {
        options.titles[4] = QStringLiteral("4 Mths+");
        options.titles2[4].clear();
    } else if (options.columns == 6) {
        options.titles[4] = QStringLiteral("4 Mths");
        options.titles[5] = QStringLiteral("5 Mths");
        options.titles2[4].clear();
        options.titles2[5].clear();
    } else {
        options.titles[4] = QStringLiteral("4 Mths");
        options.titles[5] = QStringLiteral("5 Mths");
        options.titles[6] = QStringLiteral("6 Mths+");
        for (std::size_t c = 4; c < 7; ++c)
            options.titles2[c].clear();
    }
}

// `db` must already carry the run's own name for WFILE04, since the build starts by clearing that
// table. `options` comes back with the column titles filled in.
report::Error BuildDebtorAgeing(abc::Context &db, report::RunContext &run, const QString &mode,
    AgeingOptions &options, const DebtorRange &range)
{
    Q_UNUSED(mode); // mode "1", the account range, is the only one any report asks for
    AgeingBuild build(db, run, options, range);
    return build.build();
}
