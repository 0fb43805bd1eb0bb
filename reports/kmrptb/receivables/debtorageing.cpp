#include "reports/kmrptb/receivables/debtorageing.h"

#include "objects/documents/ardocument.h"
#include "objects/documents/ardockinds.h"
#include "data/checkopen.h"
#include "data/kmdata.h"
#include "data/dictionary/tables/a_letrans.h"
#include "data/dictionary/tables/a_letrans2.h"
#include "data/dictionary/tables/a_letxsub2.h"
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
#include "platform/store/connection.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "reports/frame/worktable.h"

#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

using namespace kmdata;

namespace
{

constexpr int kSnapshotSlice = 2000;

bool after(const QString &code, const QString &last)
{
    return rt::clip(code).compare(rt::clip(last), Qt::CaseInsensitive) > 0;
}

// Whether the account's status letter is one the options include; other letters pass.
bool statusIncluded(const QString &status, const AgeingOptions &o)
{
    const QString s = rt::clip(status).toUpper();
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

class AgeingBuild
{
public:
    AgeingBuild(abc::Context &db, report::RunContext &run, AgeingOptions &options, const DebtorRange &range)
        : m_db(db)
        , m_run(run)
        , m_options(options)
        , m_range(range)
        , m_work(Access_WFILE04(db), run)
        , m_documents(db)
    {
    }

    report::Error build()
    {
        if (report::Error e = m_work.clear(worktable::kAdd))
            return e;
        if (report::Error e = m_work.open())
            return e;
        for (abc::FileManager *fm :
            { &Access_LETRANS(m_db), &Access_LETXSUB(m_db), &Access_COMPANY(m_db), &Access_A_LETRANS(m_db) })
            if (store::Error e = GV_CHKOPEN.OPENFILE(*fm); !e.ok())
                return report::makeError(e.text());
        m_documents.INIT(GV_CSYSTEM);
        m_columns = std::clamp<int>(m_options.columns, 1, kAgeingColumns);
        m_keys = ageingMonthKeys(m_range.date2, m_columns);
        setAgeingTitles(m_options);
        if (!documents() || !cheques())
            return m_work.error() ? m_work.error() : report::Error {};
        m_documents.KILL();
        return m_work.finish(-1, {}, worktable::kAdd);
    }

    bool cancelled() const { return m_run.isCancelled(); }

private:
    // Reads the account into the COMPANY buffer; false when it is missing (the buffer blank).
    bool readAccount(const QString &account)
    {
        abc::FileManager &companies = Access_COMPANY(m_db);
        companies.clearBuffer();
        COMPANY_RECORD(m_db).ACC_CODE = account;
        if (companies.fetch("ACC_CODE_KEY").ok())
            return true;
        companies.clearBuffer();
        return false;
    }

    // The account's status passes (a missing account always does); the sales person comes back.
    // The documents come account by account: the last account's answer is kept.
    bool accountPasses(const QString &account, QString &salesman)
    {
        if (!m_lastAccount || account != m_lastAccount->code) {
            Account a { account, QString(), true, false };
            if (readAccount(account)) {
                const COMPANY_Record &com = COMPANY_RECORD(m_db);
                a.onFile = true;
                a.salesman = com.SALESMAN.str();
                a.passes = statusIncluded(com.SYSTEM1.str(), m_options);
            }
            m_lastAccount = a;
        }
        if (m_lastAccount->onFile)
            salesman = m_lastAccount->salesman;
        return m_lastAccount->passes;
    }

    // One amount into its column; the row's seven amounts set.
    void age(WFILE04_Record &row, const rt::Decimal &amount, rt::Date due)
    {
        row.AMOUNT[static_cast<std::size_t>(ageingColumn(m_keys, due))] = amount;
    }

    bool append()
    {
        const WorkTableBuild::Added added = m_work.append(worktable::kAdd);
        return added != WorkTableBuild::Added::EndRun && added != WorkTableBuild::Added::StopFill;
    }

    bool documents()
    {
        abc::FileManager &headers = Access_LETRANS(m_db);
        const abc::TableInfo &info = headers.info();
        WFILE04_Record &row = WFILE04_RECORD(m_db);
        // Only the fields the ageing needs of each document.
        const std::vector<int> columns { headers.columnOf("ACC_CODE"), headers.columnOf("DOC_DATE"),
            headers.columnOf("TERMS"), headers.columnOf("SRC_MODULE"), headers.columnOf("SALESMAN"),
            headers.columnOf("DOC_NO"), headers.columnOf("TRAN_NO") };
        headers.clearBuffer();
        LETRANS_RECORD(m_db).ACC_CODE = m_range.account1;
        abc::SliceReader reader(headers, info.keyIndex("ACC_INV_KEY"), columns);
        reader.from(2);
        // The ledger is read in snapshots of a slice of documents each: the read lock is taken once
        // per slice, not once per read, and a long run still lets the log be checkpointed between.
        std::optional<store::ReadUnit> snapshot;
        std::vector<store::SliceRow> slice;
        std::size_t at = 0;
        LETRANS_Record let;
        for (;;) {
            if (cancelled())
                return false;
            if (at == slice.size()) {
                snapshot.reset();
                snapshot.emplace(m_db.session(), headers.fileName());
                // A read that fails ends the walk, as the end of the file does.
                if (reader.next(kSnapshotSlice, slice) || slice.empty())
                    break;
                at = 0;
            }
            const store::SliceRow &r = slice[at++];
            for (int c : columns)
                info.setColumn(&let, c, r.values[std::size_t(c)]);
            // The first later account ends the walk: its rows are outside the range whatever their date.
            if (after(let.ACC_CODE.str(), m_range.account2))
                break;
            if (let.DOC_DATE < m_range.date1 || let.DOC_DATE > m_range.date2)
                continue;
            if (m_options.overdueDays != 0) {
                const int overdue = m_range.date3 - (let.DOC_DATE + let.TERMS);
                if (overdue <= 0 || overdue < m_options.overdueDays)
                    continue;
            }
            if (!documentIncluded(let.SRC_MODULE.str(), m_options))
                continue;
            QString salesman = let.SALESMAN.str();
            if (!accountPasses(let.ACC_CODE.str(), salesman))
                continue;
            m_work.status(QStringLiteral("Process Inv: ") + rt::clip(let.ACC_CODE.str()) + u' '
                + rt::clip(let.DOC_NO.str()));
            const QString source = rt::clip(let.SRC_MODULE.str());
            if (CLEDGERTRAN::ISDOCKIND(source, 2)) {
                rt::Decimal allocated, amount;
                if (!amountsOf(let.TRAN_NO, source, let.DOC_NO.str(), amount, allocated)) {
                    allocated = m_documents.SUMALLOCATED(
                        source, let.DOC_NO.str(), 2, static_cast<std::int32_t>(m_range.date3));
                    amount = m_documents.GETLINEAMOUNT(let.TRAN_NO);
                }
                if ((amount - allocated).sign() <= 0)
                    continue;
                rt::Decimal outstanding = amount - allocated;
                if (CLEDGERTRAN::ARSIDE(source) == u"C")
                    outstanding = -outstanding;
                const int offset = (m_options.method == 1 || m_options.method == 3) ? let.TERMS : 0;
                Access_WFILE04(m_db).clearBuffer();
                row.COMTYPE = "9";
                row.ACC_CODE = let.ACC_CODE.str();
                row.PROD_CODE = let.DOC_NO.str();
                row.DATE = let.DOC_DATE;
                row.YEAR = let.TERMS;
                row.SALESMAN = salesman;
                age(row, outstanding, let.DOC_DATE + offset);
                if (!append())
                    return false;
            } else if (source.compare(QStringLiteral("ARR"), Qt::CaseInsensitive) == 0) {
                if (!receiptLines(let))
                    return false;
            }
        }
        return true;
    }

    bool receiptLines(const LETRANS_Record &receipt)
    {
        abc::FileManager &lines = Access_LETXSUB(m_db);
        LETXSUB_Record &les = LETXSUB_RECORD(m_db);
        abc::FileManager &paid = Access_A_LETRANS(m_db);
        LETRANS_Record &doc = A_LETRANS_RECORD(m_db);
        WFILE04_Record &row = WFILE04_RECORD(m_db);
        // The receipt's lines from its first allocation line, in key order: one statement, else a walk.
        std::vector<ReceiptLine> read;
        if (!receiptLinesOf(receipt.TRAN_NO, read)) {
            lines.clearBuffer();
            les.TRAN_NO = receipt.TRAN_NO;
            les.ITEMNO = 11;
            lines.setFrom(lines.info().keyIndex("TRAN_NO_KEY"), 2);
            while (lines.next().ok() && les.TRAN_NO == receipt.TRAN_NO)
                read.push_back({ les.SRC_MODULE.str(), les.PROD_CODE.str(), les.AMOUNT.value() });
        }
        for (const ReceiptLine &line : read) {
            const QString code = rt::clip(line.number);
            if (!code.startsWith(u'*')) {
                paid.clearBuffer();
                doc.SRC_MODULE = line.source;
                doc.DOC_NO = code;
                if (!paid.fetch("SRC_MODULE_KEY").ok() || doc.DOC_DATE <= m_range.date2)
                    continue;
            }
            QString salesman;
            if (!accountPasses(receipt.ACC_CODE.str(), salesman))
                continue;
            Access_WFILE04(m_db).clearBuffer();
            row.COMTYPE = "2";
            row.ACC_CODE = receipt.ACC_CODE.str();
            row.PROD_CODE = receipt.DOC_NO.str();
            row.DATE = receipt.DOC_DATE;
            row.SALESMAN = salesman;
            age(row, -line.amount, receipt.DOC_DATE);
            if (!append())
                return false;
        }
        return true;
    }

    struct ReceiptLine {
        QString source;
        QString number;
        rt::Decimal amount;
    };

    std::string column(abc::FileManager &fm, const char *alias, const char *field) const
    {
        return std::string(alias) + "." + fm.table()->quotedColumn(fm.columnOf(field));
    }

    int places(abc::FileManager &fm, const char *field) const
    {
        return fm.table()->def().columns[fm.columnOf(field)].places;
    }

    // Whether the lines and their headers can be read by statements over one connection.
    bool joinable(abc::FileManager &lines, abc::FileManager &headers) const
    {
        store::Table *l = lines.table();
        store::Table *h = headers.table();
        return lines.isOpen() && headers.isOpen() && l && h && l->connection() && l->connection() == h->connection();
    }

    static QString textOf(sqlite3_stmt *s, int c)
    {
        const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(s, c));
        return t ? QString::fromUtf8(t, sqlite3_column_bytes(s, c)) : QString();
    }

    // A document's total line and what settles it by the as-at date, in one statement: the total line
    // first, then the allocation lines in the order they were written, summed as the document object
    // sums them (rounded to cents at each line). False when the statement cannot be had.
    bool amountsOf(std::int32_t tranNo, const QString &code, const QString &number, rt::Decimal &amount,
        rt::Decimal &allocated)
    {
        abc::FileManager &lines = Access_A_LETXSUB2(m_db);
        abc::FileManager &headers = Access_A_LETRANS2(m_db);
        if (!joinable(lines, headers))
            return false;
        store::Table *l = lines.table();
        store::Table *h = headers.table();
        if (m_amountsSql.empty()) {
            const store::Table::KeySql &byDocument = l->keySql(lines.info().keyIndex("SRC_MODULE_KEY"));
            const store::Table::KeySql &bySerial = h->keySql(headers.info().keyIndex("TRAN_NO_KEY"));
            const store::Table::KeySql &byCode = h->keySql(headers.info().keyIndex("SRC_MODULE_KEY"));
            const store::Table::KeySql &byLine = l->keySql(lines.info().keyIndex("TRAN_NO_KEY"));
            m_amountsSql = "SELECT 0, t.rowid, " + column(lines, "t", "AMOUNT") + " FROM " + l->quotedName()
                + " t WHERE t." + byLine.exprs[0] + " = ?1 AND t." + byLine.exprs[1] + " = 1 UNION ALL SELECT 1, l.rowid, "
                + column(lines, "l", "AMOUNT") + " FROM " + l->quotedName() + " l JOIN " + h->quotedName() + " h ON h."
                + bySerial.exprs[0] + " = " + column(lines, "l", "TRAN_NO") + " WHERE l." + byDocument.exprs[0]
                + " = ?2 AND l." + byDocument.exprs[1] + " = ?3 AND " + column(lines, "l", "ITEMNO")
                + " > 10 AND h." + byCode.exprs[0] + " IN ('ARR', 'ARO') AND " + column(headers, "h", "DOC_DATE")
                + " <= ?4 ORDER BY 1, 2";
            m_amountPlaces = places(lines, "AMOUNT");
        }
        store::Stmt s = l->connection()->prepare(m_amountsSql);
        if (!s)
            return false;
        s.bind(1, std::int64_t(tranNo));
        s.bind(2, rt::clip(code));
        s.bind(3, rt::clip(number));
        s.bind(4, std::int64_t(m_range.date3));
        amount = rt::Decimal();
        allocated = rt::Decimal().rounded(2);
        bool total = false;
        int rc;
        while ((rc = s.step()) == SQLITE_ROW) {
            const rt::Decimal value = rt::Decimal::fromScaled(sqlite3_column_int64(s.get(), 2), m_amountPlaces);
            if (sqlite3_column_int(s.get(), 0) == 0) {
                if (!total)
                    amount = value;
                total = true;
            } else {
                allocated = (allocated + value).rounded(2);
            }
        }
        return rc == SQLITE_DONE;
    }

    // A receipt's lines from item 11 on in the order of their key, in one statement; false when it
    // cannot be had.
    bool receiptLinesOf(std::int32_t tranNo, std::vector<ReceiptLine> &read)
    {
        abc::FileManager &lines = Access_LETXSUB(m_db);
        store::Table *l = lines.table();
        if (!lines.isOpen() || !l || !l->connection())
            return false;
        if (m_receiptSql.empty()) {
            const store::Table::KeySql &byLine = l->keySql(lines.info().keyIndex("TRAN_NO_KEY"));
            m_receiptSql = "SELECT " + column(lines, "l", "SRC_MODULE") + ", " + column(lines, "l", "PROD_CODE") + ", "
                + column(lines, "l", "AMOUNT") + " FROM " + l->quotedName() + " l WHERE l." + byLine.exprs[0]
                + " = ?1 AND l." + byLine.exprs[1] + " >= 11 ORDER BY l." + byLine.exprs[1] + ", l.rowid";
            m_receiptPlaces = places(lines, "AMOUNT");
        }
        store::Stmt s = l->connection()->prepare(m_receiptSql);
        if (!s)
            return false;
        s.bind(1, std::int64_t(tranNo));
        int rc;
        while ((rc = s.step()) == SQLITE_ROW)
            read.push_back({ textOf(s.get(), 0), textOf(s.get(), 1),
                rt::Decimal::fromScaled(sqlite3_column_int64(s.get(), 2), m_receiptPlaces) });
        if (rc != SQLITE_DONE) {
            read.clear();
            return false;
        }
        return true;
    }

    bool cheques()
    {
        abc::FileManager &cheques = Access_ARPDCHQ(m_db);
        if (store::Error e = GV_CHKOPEN.OPENFILE(cheques); !e.ok())
            return true;
        ARPDCHQ_Record &ard = ARPDCHQ_RECORD(m_db);
        WFILE04_Record &row = WFILE04_RECORD(m_db);
        cheques.clearBuffer();
        ard.ACC_CODE = m_range.account1;
        cheques.setFrom(cheques.info().keyIndex("ACC_CODE_KEY"), 2);
        while (cheques.next().ok()) {
            if (cancelled())
                return false;
            if (after(ard.ACC_CODE.str(), m_range.account2))
                break;
            m_work.status(QStringLiteral("Process PDC: ") + rt::clip(ard.ACC_CODE.str()) + u' '
                + rt::clip(ard.CHQNO.str()));
            if (ard.CLR == 1 || ard.REV_DATE > m_range.date2)
                continue;
            QString salesman;
            if (!accountPasses(ard.ACC_CODE.str(), salesman))
                continue;
            Access_WFILE04(m_db).clearBuffer();
            row.COMTYPE = "3";
            row.ACC_CODE = ard.ACC_CODE.str();
            row.PROD_CODE = ard.CHQNO.str();
            row.DATE = ard.REV_DATE;
            const int days = ard.CLR_DT - ard.REV_DATE;
            row.YEAR = static_cast<std::int16_t>(days > 0 ? days : 0);
            row.SALESMAN = salesman;
            row.AMOUNT[0] = ard.NETAMT.value();
            if (!append())
                return false;
        }
        return true;
    }

    abc::Context &m_db;
    report::RunContext &m_run;
    AgeingOptions &m_options;
    DebtorRange m_range;
    WorkTableBuild m_work;
    CARDOCUMENT m_documents;
    int m_columns = kAgeingColumns;
    struct Account {
        QString code;
        QString salesman;
        bool passes = true;
        bool onFile = false;
    };
    std::optional<Account> m_lastAccount;
    QStringList m_keys;
    std::string m_amountsSql;
    std::string m_receiptSql;
    int m_amountPlaces = 4;
    int m_receiptPlaces = 4;
};

} // namespace

QString ageingMonthKey(rt::Date date)
{
    return QStringLiteral("%1/%2").arg(rt::yearOf(date), 4, 10, QLatin1Char('0')).arg(rt::monthOf(date), 2, 10,
        QLatin1Char('0'));
}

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
    if (keys.isEmpty() || key >= keys.first())
        return 0;
    if (key <= keys.last())
        return static_cast<int>(keys.size()) - 1;
    return static_cast<int>(keys.indexOf(key));
}

void setAgeingTitles(AgeingOptions &options)
{
    const char *first[] = { "Current", "1 Mth", "2 Mths", "3 Mths" };
    for (int c = 0; c < 4; ++c)
        options.titles[static_cast<std::size_t>(c)] = QString::fromLatin1(first[c]);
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

report::Error BuildDebtorAgeing(abc::Context &db, report::RunContext &run, const QString &mode,
    AgeingOptions &options, const DebtorRange &range)
{
    Q_UNUSED(mode); // mode "1", the account range, is the only one any report asks for
    AgeingBuild build(db, run, options, range);
    return build.build();
}
