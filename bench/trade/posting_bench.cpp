// Locking 10,000 invoices of five lines, each in a unit of its own with its line stamps and its
// opening balances of the next year: through the lock run and with bare SQLite doing the same
// flag, stamp and balance writes.

#include "bench/baresqlite.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/gledger.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxbal.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/sys_acc.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/store/session.h"
#include "tests/support/installation.h"
#include "trade/objects/posting.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <sqlite3.h>

#include <cstdio>

namespace
{

using baresql::bindText;
using baresql::exec;

constexpr int kInvoices = 10000;

// Padding to six digits lets a range of numbers be compared as text: IV000000 to IV009999 takes in
// the 10,000 invoices.
QString invoiceNo(int i)
{
    return QStringLiteral("IV%1").arg(i, 6, 10, QLatin1Char('0'));
}

// The five lines of every invoice: debtors, tax and three income lines.
struct BenchLine {
    int item;
    const char *account;
    const char *side;
    std::int64_t cents;
};
// The sides must balance or the document is not locked: 11,500 debit against 1,500 + 5,000 + 3,000
// + 2,000 credit. The three income lines make 10,000 cents of profit per invoice.
constexpr BenchLine kLines[] = {
    { 1, "1010", "D", 11500 },
    { 2, "2020", "C", 1500 },
    { 11, "4000", "C", 5000 },
    { 12, "4010", "C", 3000 },
    { 13, "4000", "C", 2000 },
};
// The group letter decides how an account is carried into the next year: under its own code, or
// netted into the profit account.
struct BenchAccount {
    const char *code;
    const char *group;
};
constexpr BenchAccount kAccounts[] = { { "1010", "A" }, { "2020", "L" }, { "4000", "R" }, { "4010", "R" },
    { "PROFIT", "F" } };

// Writes the accounts, the system record and the unlocked invoices in one transaction, and returns
// false before the commit if an open or insert fails.
bool fill(abc::Context &ctx)
{
    using namespace kmdata;
    abc::FileManager &headers = Access_LETRANS(ctx);
    abc::FileManager &lines = Access_LETXSUB(ctx);
    abc::FileManager &accounts = Access_GLEDGER(ctx);
    abc::FileManager &system = Access_SYS_ACC(ctx);
    for (abc::FileManager *fm : { &headers, &lines, &accounts, &system, &Access_LETXBAL(ctx) })
        if (!GV_CHKOPEN.OPENFILE(*fm).ok())
            return false;
    store::Transaction tx(ctx.session());
    for (const BenchAccount &a : kAccounts) {
        accounts.PRIMEFIELDS();
        GLEDGER_RECORD(ctx).GLED_CODE = QString::fromLatin1(a.code);
        GLEDGER_RECORD(ctx).ACC_GROUP = QString::fromLatin1(a.group);
        if (!accounts.insert().ok())
            return false;
    }
    system.clearBuffer();
    // This record names the account that takes the year's net income. The bare side keeps the same
    // setting in its sys_acc table.
    SYS_ACC_RECORD(ctx).SERIAL_NO = "1";
    SYS_ACC_RECORD(ctx).FCHG_GLED = "PROFIT";
    if (!system.insert().ok())
        return false;
    LETRANS_Record &let = LETRANS_RECORD(ctx);
    LETXSUB_Record &les = LETXSUB_RECORD(ctx);
    for (int i = 0; i < kInvoices; ++i) {
        headers.clearBuffer();
        let.SRC_MODULE = "ARB";
        let.DOC_NO = invoiceNo(i);
        let.ACC_CODE = "C1";
        let.DOC_DATE = 80000 + i % 365;
        let.OID = invoiceNo(i);
        // The invoices start unlocked in period 3 of 2024, so the opening balances they produce
        // belong to 2025.
        let.POSTED = "N";
        let.YEAR = 2024;
        let.PERIOD = 3;
        if (!headers.insert().ok())
            return false;
        for (const BenchLine &l : kLines) {
            lines.clearBuffer();
            // The number is read from the header record after its insert, so the lines must follow
            // before the next header clears that buffer.
            les.TRAN_NO = let.TRAN_NO;
            les.ITEMNO = std::int16_t(l.item);
            les.GLED_CODE = QString::fromLatin1(l.account);
            les.DRCR = QString::fromLatin1(l.side);
            les.AMOUNT = rt::Decimal::fromScaled(l.cents, 2);
            if (!lines.insert().ok())
                return false;
        }
    }
    return tx.commit().ok();
}

// Both sides should post 10,000 documents and reach 10,000 x 10,000 = 100,000,000 profit cents.
// main() compares the two results with each other, not with these figures.
struct Result {
    qint64 ns = 0;
    long posted = 0;
    std::int64_t profitCents = 0;
};

// Times the lock run alone; the profit balance is fetched after the clock has been read.
Result runLayer(abc::Context &ctx)
{
    Result r;
    rt::ScriptedMessages quiet;
    kmtrade::PostingRange range;
    range.firstNo = invoiceNo(0);
    range.lastNo = invoiceNo(kInvoices - 1);
    QElapsedTimer clock;
    clock.start();
    r.posted = kmtrade::runPosting(ctx, kmtrade::PostingMode::Lock, { QStringLiteral("ARB") }, range);
    r.ns = clock.nsecsElapsed();
    abc::FileManager &balances = kmdata::Access_LETXBAL(ctx);
    auto &leb = kmdata::LETXBAL_RECORD(ctx);
    // The period keeps its cleared value, and the other key fields pick the profit account's
    // opening row of 2025. If there is no such row, profitCents stays 0.
    balances.clearBuffer();
    leb.GLED_CODE = "PROFIT";
    leb.YEAR = 2025;
    leb.LEVEL = 1;
    if (balances.fetch("GL_DATE_KEY").ok())
        r.profitCents = static_cast<std::int64_t>(leb.CREDIT.value().rounded(2).scaled());
    return r;
}

// The same writes by hand: each document one transaction that reads its flag and lines, stamps
// the lines, sets the flag and adds to the balance rows.
Result runBare(const QString &folder)
{
    // Returned still zeroed when the database cannot be opened.
    Result r;
    sqlite3 *db = nullptr;
    if (sqlite3_open((folder + QStringLiteral("/bare.db")).toUtf8().constData(), &db) != SQLITE_OK)
        return r;
    // With write-ahead logging and FULL, SQLite syncs the log at each commit, so a unit per
    // document carries its durability cost. The unique index letxbal_key is also required by the
    // ON CONFLICT clause of the balance statement.
    exec(db,
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
        "CREATE TABLE letrans(tran_no INTEGER PRIMARY KEY, src TEXT, doc_no TEXT, posted TEXT, year INT, period INT);"
        "CREATE INDEX letrans_src ON letrans(src, doc_no);"
        "CREATE TABLE letxsub(tran_no INT, itemno INT, gled TEXT, drcr TEXT, amount INT, foreign_amount INT,"
        " trxyear INT, trxperiod INT);"
        "CREATE UNIQUE INDEX letxsub_tran ON letxsub(tran_no, itemno);"
        "CREATE TABLE gledger(code TEXT PRIMARY KEY, grp TEXT);"
        "CREATE TABLE sys_acc(serial TEXT PRIMARY KEY, fchg TEXT);"
        "CREATE TABLE letxbal(gled TEXT, year INT, period INT, level INT, grp TEXT, debit INT, credit INT);"
        "CREATE UNIQUE INDEX letxbal_key ON letxbal(gled, year, period, level, grp);"
        "INSERT INTO sys_acc VALUES('1', 'PROFIT');");
    // The load is one transaction and is not timed; the timed part commits once per document.
    exec(db, "BEGIN");
    sqlite3_stmt *ia = nullptr, *ih = nullptr, *il = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO gledger VALUES(?, ?)", -1, &ia, nullptr);
    for (const BenchAccount &a : kAccounts) {
        sqlite3_bind_text(ia, 1, a.code, -1, SQLITE_STATIC);
        sqlite3_bind_text(ia, 2, a.group, -1, SQLITE_STATIC);
        sqlite3_step(ia);
        sqlite3_reset(ia);
    }
    sqlite3_prepare_v2(db, "INSERT INTO letrans VALUES(?, 'ARB', ?, 'N', 2024, 3)", -1, &ih, nullptr);
    // The three closing zeros are foreign_amount, trxyear and trxperiod, which the stamp statement
    // fills in later.
    sqlite3_prepare_v2(db, "INSERT INTO letxsub VALUES(?, ?, ?, ?, ?, 0, 0, 0)", -1, &il, nullptr);
    for (int i = 0; i < kInvoices; ++i) {
        sqlite3_bind_int64(ih, 1, i + 1);
        bindText(ih, 2, invoiceNo(i));
        sqlite3_step(ih);
        sqlite3_reset(ih);
        for (const BenchLine &l : kLines) {
            sqlite3_bind_int64(il, 1, i + 1);
            sqlite3_bind_int(il, 2, l.item);
            sqlite3_bind_text(il, 3, l.account, -1, SQLITE_STATIC);
            sqlite3_bind_text(il, 4, l.side, -1, SQLITE_STATIC);
            // Amounts are held in hundredths of a cent, so 11,500 cents is stored as 1,150,000.
            sqlite3_bind_int64(il, 5, l.cents * 100);
            sqlite3_step(il);
            sqlite3_reset(il);
        }
    }
    exec(db, "COMMIT");
    for (sqlite3_stmt *s : { ia, ih, il })
        sqlite3_finalize(s);

    // Prepared once before the clock starts and reused for each document by resetting and binding
    // again.
    sqlite3_stmt *walk = nullptr, *flag = nullptr, *lines = nullptr, *stamp = nullptr, *post = nullptr,
                 *kind = nullptr, *profit = nullptr, *add = nullptr;
    sqlite3_prepare_v2(db, "SELECT tran_no FROM letrans WHERE src = 'ARB' AND doc_no BETWEEN ? AND ? AND posted <> 'Y'"
        " ORDER BY src, doc_no", -1, &walk, nullptr);
    sqlite3_prepare_v2(db, "SELECT posted, year, period FROM letrans WHERE tran_no = ?", -1, &flag, nullptr);
    sqlite3_prepare_v2(db, "SELECT rowid, gled, drcr, amount FROM letxsub WHERE tran_no = ? ORDER BY itemno", -1,
        &lines, nullptr);
    // Lines are addressed by rowid, which the lines query returns, so stamping needs no further
    // index search.
    sqlite3_prepare_v2(db, "UPDATE letxsub SET trxyear = ?, trxperiod = ?, foreign_amount = amount WHERE rowid = ?",
        -1, &stamp, nullptr);
    sqlite3_prepare_v2(db, "UPDATE letrans SET posted = 'Y' WHERE tran_no = ?", -1, &post, nullptr);
    sqlite3_prepare_v2(db, "SELECT grp FROM gledger WHERE code = ?", -1, &kind, nullptr);
    sqlite3_prepare_v2(db, "SELECT fchg FROM sys_acc WHERE serial = '1'", -1, &profit, nullptr);
    // Inserts the balance row the first time and adds to it afterwards. The period is fixed at 0,
    // and the two amounts are numbered 5 and 6 among the parameters.
    sqlite3_prepare_v2(db,
        "INSERT INTO letxbal VALUES(?, ?, 0, ?, ?, ?, ?) ON CONFLICT(gled, year, period, level, grp)"
        " DO UPDATE SET debit = debit + excluded.debit, credit = credit + excluded.credit",
        -1, &add, nullptr);
    const auto addTo = [&](const QByteArray &account, int year, bool debit, std::int64_t amount) {
        bindText(add, 1, QString::fromLatin1(account));
        sqlite3_bind_int(add, 2, year);
        sqlite3_bind_int(add, 3, 1);
        // Bound as text rather than left NULL: SQLite treats NULLs in a unique index as different
        // from each other, so a NULL here would insert a new row each time instead of adding to
        // the old one.
        sqlite3_bind_text(add, 4, "", -1, SQLITE_STATIC);
        // One side receives the amount and the other 0, so a single statement serves debits and
        // credits.
        sqlite3_bind_int64(add, 5, debit ? amount : 0);
        sqlite3_bind_int64(add, 6, debit ? 0 : amount);
        sqlite3_step(add);
        sqlite3_reset(add);
    };

    QElapsedTimer clock;
    clock.start();
    // The numbers are collected and the walk is reset before anything is written, because locking
    // a document changes the flag the walk filters on.
    std::vector<std::int64_t> serials;
    bindText(walk, 1, invoiceNo(0));
    bindText(walk, 2, invoiceNo(kInvoices - 1));
    while (sqlite3_step(walk) == SQLITE_ROW)
        serials.push_back(sqlite3_column_int64(walk, 0));
    sqlite3_reset(walk);
    for (std::int64_t serial : serials) {
        // IMMEDIATE takes the write lock at once, so no other connection can change the flag
        // between the check and the update.
        exec(db, "BEGIN IMMEDIATE");
        sqlite3_bind_int64(flag, 1, serial);
        // The flag is read again inside the unit, as the list was made before it began. A document
        // that is gone or already locked is skipped.
        const bool open = sqlite3_step(flag) == SQLITE_ROW
            && QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(flag, 0))) != "Y";
        // Column values are valid only until the statement is reset, so year and period are taken
        // first.
        const int year = sqlite3_column_int(flag, 1);
        const int period = sqlite3_column_int(flag, 2);
        sqlite3_reset(flag);
        if (!open) {
            exec(db, "COMMIT");
            continue;
        }
        // The account is a QByteArray, which owns its bytes and so outlives the next step of the
        // lines statement.
        struct BareLine {
            std::int64_t rowid;
            QByteArray account;
            bool debit;
            std::int64_t amount;
        };
        std::vector<BareLine> found;
        std::int64_t debit = 0, credit = 0;
        sqlite3_bind_int64(lines, 1, serial);
        while (sqlite3_step(lines) == SQLITE_ROW) {
            BareLine l { sqlite3_column_int64(lines, 0),
                QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(lines, 1))),
                QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(lines, 2))) == "D",
                sqlite3_column_int64(lines, 3) };
            (l.debit ? debit : credit) += l.amount;
            found.push_back(l);
        }
        sqlite3_reset(lines);
        // Stamping happens after the reading loop has finished and its statement is reset, so the
        // rows are not updated under an open query.
        for (const BareLine &l : found) {
            sqlite3_bind_int(stamp, 1, year);
            sqlite3_bind_int(stamp, 2, period);
            sqlite3_bind_int64(stamp, 3, l.rowid);
            sqlite3_step(stamp);
            sqlite3_reset(stamp);
        }
        // An unbalanced document keeps its stamps, since the unit is committed, but gets no flag
        // or balances and is not counted.
        if (debit != credit) {
            exec(db, "COMMIT");
            continue;
        }
        sqlite3_bind_int64(post, 1, serial);
        sqlite3_step(post);
        sqlite3_reset(post);
        // The setting is read again for each document, inside its unit, so this cost is part of
        // the figure.
        sqlite3_step(profit);
        const QByteArray profitAccount(reinterpret_cast<const char *>(sqlite3_column_text(profit, 0)));
        sqlite3_reset(profit);
        std::int64_t incomeDebit = 0, incomeCredit = 0;
        for (const BareLine &l : found) {
            bindText(kind, 1, QString::fromLatin1(l.account));
            const QByteArray group = sqlite3_step(kind) == SQLITE_ROW
                ? QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(kind, 0)))
                : QByteArray();
            sqlite3_reset(kind);
            // Lines of income groups are only added up here, while the others go straight to their
            // account in the next year. In this data 4000 and 4010 are in R, whereas 1010 and 2020
            // keep their own balances.
            if (QByteArray("MNOPRX").contains(group))
                (l.debit ? incomeDebit : incomeCredit) += l.amount;
            else
                addTo(l.account, year + 1, l.debit, l.amount);
        }
        // The net goes on the larger side: debit 0 against credit 1,000,000 stored units gives a
        // credit of 1,000,000. When the sides are equal, a credit of 0 is added.
        const bool onDebit = incomeDebit > incomeCredit;
        addTo(profitAccount, year + 1, onDebit, onDebit ? incomeDebit - incomeCredit : incomeCredit - incomeDebit);
        exec(db, "COMMIT");
        // Counted after the commit statement, so skipped and unbalanced documents do not raise the
        // number.
        ++r.posted;
    }
    r.ns = clock.nsecsElapsed();
    sqlite3_stmt *sum = nullptr;
    // The documents share one year, so the profit account has a single balance row. Its credit is
    // 10,000,000,000 stored units, past the range of 32 bits, and comes to 100,000,000 cents.
    sqlite3_prepare_v2(db, "SELECT credit FROM letxbal WHERE gled = 'PROFIT'", -1, &sum, nullptr);
    if (sqlite3_step(sum) == SQLITE_ROW)
        r.profitCents = sqlite3_column_int64(sum, 0) / 100;
    // sqlite3_close() refuses to close a connection that still has prepared statements, so they
    // are finalized first.
    for (sqlite3_stmt *s : { walk, flag, lines, stamp, post, kind, profit, add, sum })
        sqlite3_finalize(s);
    sqlite3_close(db);
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    const testsupport::TempInstallation bench(testsupport::kBench);
    QCoreApplication app(argc, argv);
    using namespace kmdata;
    // Each table that fill() opens gets its file inside the temporary installation, and this has
    // to be done before the opening.
    GV2_FP_LETRANS = bench.data() + QStringLiteral("letrans.tps");
    GV2_FP_LETXSUB = bench.data() + QStringLiteral("letxsub.tps");
    GV2_FP_GLEDGER = bench.data() + QStringLiteral("gledger.tps");
    GV2_FP_SYS_ACC = bench.data() + QStringLiteral("sys_acc.tps");
    GV2_FP_LETXBAL = bench.data() + QStringLiteral("letxbal.tps");
    abc::Context ctx(kmdata::registry());
    if (!fill(ctx)) {
        std::fprintf(stderr, "cannot fill the ledger tables\n");
        return 1;
    }
    const Result layer = runLayer(ctx);
    const Result bare = runBare(bench.dir.path());
    const auto ms = [](qint64 ns) { return ns / 1e6; };
    std::printf("locking %d invoices of %d lines, one unit each, with their opening balances\n", kInvoices,
        int(std::size(kLines)));
    std::printf("lock run, layer: %.1f ms\n", ms(layer.ns));
    std::printf("lock run, bare sqlite3: %.1f ms\n", ms(bare.ns));
    benchaim::ratio("lock run", double(layer.ns) / 1e6, double(bare.ns) / 1e6, benchaim::kBulk);
    // A difference in locked documents or in profit fails the run, even though the times have
    // already been printed.
    if (layer.posted != bare.posted || layer.profitCents != bare.profitCents) {
        std::fprintf(stderr, "results differ: %ld/%ld posted, %lld/%lld profit cents\n", layer.posted, bare.posted,
            static_cast<long long>(layer.profitCents), static_cast<long long>(bare.profitCents));
        return 1;
    }
    return 0;
}
