// A product's period figures with the FIFO value of its closing stock over 100,000 stock lines, and
// the stock movement work file built from the same 100,000 lines, each against bare sqlite3 over
// the same rows with plain indexes: the same sums for the figures, and one INSERT ... SELECT of the
// period's documents with their lines for the work file. Given a test server (--km-server=FILE) the
// period figures run again with the tables there, beside their SQLite figure.

#include "bench/benchmust.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/a_stcitem.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stc_bal.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stc_loc.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/dictionary/tables/sys_ano.h"
#include "data/dictionary/tables/wfile03.h"
#include "data/kmdata.h"
#include "platform/abc/filemanager.h"
#include "platform/report/run.h"
#include "platform/store/session.h"
#include "reports/kmrptb/stock/stockmovework.h"
#include "platform/store/backend.h"
#include "tests/support/stockfixture.h"
#include "tests/support/testserver.h"

#include "bench/baresqlite.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>

using namespace kmdata;

namespace
{

// The figures in the generators below follow from these sizes: documents run from 1 to 2000, lines
// from 0 to 99,999, and line i belongs to document 1 + i / 50.
constexpr int kDocuments = 2000;
constexpr int kLinesPerDocument = 50;
constexpr int kLines = kDocuments * kLinesPerDocument;
// The period lies inside the dates that dateOf() gives, 80000 to 80364, so there are documents
// before it, in it and after it. A build that ignored either end would give a different row count.
constexpr std::int32_t kFirst = 80100;
constexpr std::int32_t kLast = 80300;

QString codeOf(int doc)
{
    return doc % 4 ? QStringLiteral("SRI") : QStringLiteral("SEO");
}
// Document 100 falls on 80100 and document 365 wraps round to 80000. Each date therefore holds
// five or six documents, and FIFO gets layers built from several receipts.
std::int32_t dateOf(int doc)
{
    return 80000 + doc % 365;
}
QString locationOf(int i)
{
    return QStringLiteral("L%1").arg(i % 7);
}
std::int64_t qntyOf(int i)
{
    return 10000LL * (1 + i % 13); // 4 places
}
std::int64_t extendedOf(int i)
{
    return 10000LL * (1 + i % 13) * (5 + i % 11);
}

// Writes the test rows through the record layer into whichever store the GV2_FP_ paths and the
// server setting point to at the time of the call. main() calls it once for the local files and
// again for the server, so both hold the same rows. Any failed open or insert returns false before
// the commit.
bool fill()
{
    abc::Context ctx(kmdata::registry());
    abc::FileManager &bal = Access_STC_BAL(ctx);
    abc::FileManager &hdr = Access_STC_HDR(ctx);
    abc::FileManager &items = Access_A_STCITEM(ctx);
    for (abc::FileManager *fm : { &bal, &hdr, &items })
        if (!GV_CHKOPEN.OPENFILE(*fm).ok())
            return false;
    // One transaction covers the opening row, the 2000 documents and the 100,000 lines, so a
    // commit per insert is avoided.
    store::Transaction tx(ctx.session());
    // The opening row, of no account, through the stock tests' record helpers, which take texts.
    decltype(STC_BAL_Record::QNTY_IN) in;
    // This is 500.0000 in stock at a cost of 4.0000, an opening value of 2000. bare() inserts the
    // same two scaled numbers, and they must change together.
    in.setScaled(5000000);
    decltype(STC_BAL_Record::COST_AVE) cost;
    cost.setScaled(40000);
    try {
        // The texts come from temporaries that live until the end of this whole statement, so the
        // pointers hold for the call but must not be kept after it.
        stock_test::StockRecords(ctx).opening({ .product = "P1000",
            .location = "L0",
            .date = 79000,
            .in = in.value().toString().toUtf8().constData(),
            .cost = cost.value().toString().toUtf8().constData(),
            .account = "" });
    } catch (const testsupport::FixtureError &e) {
        std::printf("%s\n", e.what());
        return false;
    }
    for (int d = 1; d <= kDocuments; ++d) {
        hdr.clearBuffer();
        STC_HDR_Record &h = STC_HDR_RECORD(ctx);
        h.TRAN_NO = d;
        h.DOC_NO = QString::number(d);
        h.SRC_MODULE = codeOf(d);
        h.DATE = dateOf(d);
        h.ACC_CODE = QStringLiteral("A%1").arg(d % 50);
        if (!hdr.insert().ok())
            return false;
    }
    // The reference is taken once and used for every line, which relies on clearBuffer() emptying
    // the buffer in place. The alias table's buffer is treated as an STCITEM_Record.
    auto &r = *static_cast<STCITEM_Record *>(items.buffer());
    for (int i = 0; i < kLines; ++i) {
        items.clearBuffer();
        r.TRAN_NO = 1 + i / kLinesPerDocument;
        r.NUM = std::int16_t(1 + i % kLinesPerDocument);
        r.PROD_CODE = "P1000";
        r.LOCATION = locationOf(i);
        r.QNTY.setScaled(qntyOf(i));
        r.EXTENDED.setScaled(extendedOf(i));
        r.POSTED = "N";
        if (!items.insert().ok())
            return false;
    }
    return tx.commit().ok();
}

// Builds the comparison database from the same generator functions as fill(), with quantities,
// costs and amounts kept as scaled integers. The indexes exist before the rows go in, and the
// BEGIN at the end of the script stays open until the COMMIT after the last line. The caller owns
// the handle and closes it.
sqlite3 *bare(const QString &folder)
{
    sqlite3 *db = baresql::openBare(folder);
    if (!db)
        return nullptr;
    baresql::exec(db,
        "CREATE TABLE bal (prod TEXT, loc TEXT, date INT, type INT, qin INT, qout INT, cost INT);"
        "CREATE INDEX bal_prod ON bal (prod);"
        "CREATE TABLE hdr (tran INT, doc TEXT, code TEXT, date INT, acc TEXT);"
        "CREATE UNIQUE INDEX hdr_tran ON hdr (tran);"
        "CREATE INDEX hdr_date ON hdr (date, doc);"
        "CREATE TABLE item (tran INT, num INT, prod TEXT, loc TEXT, qnty INT, ext INT);"
        "CREATE INDEX item_prod ON item (prod);"
        "CREATE UNIQUE INDEX item_tran ON item (tran, num);"
        "CREATE TABLE w03 (prod TEXT, salesman TEXT, date INT, bill TEXT, qnty INT, amount INT, comm INT, grp TEXT,"
        " code TEXT, price INT, acc TEXT, area TEXT, descr TEXT, cur TEXT, rate INT, dept TEXT, proj TEXT,"
        " gled TEXT, num INT, po TEXT, unit TEXT, company TEXT);"
        // The work table's keys.
        "CREATE INDEX w03_prod ON w03 (prod, salesman, date); CREATE INDEX w03_prod_acc ON w03 (prod, acc);"
        "CREATE INDEX w03_man ON w03 (salesman, prod, date); CREATE INDEX w03_acc ON w03 (acc, prod, date);"
        "CREATE INDEX w03_acc_man ON w03 (acc, salesman); CREATE INDEX w03_period ON w03 (date, bill);"
        "CREATE INDEX w03_group ON w03 (grp, prod, salesman, date);"
        "BEGIN;"
        "INSERT INTO bal VALUES ('P1000', 'L0', 79000, 0, 5000000, 0, 40000);");
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO hdr VALUES (?1, ?2, ?3, ?4, ?5)", -1, &s, nullptr);
    for (int d = 1; d <= kDocuments; ++d) {
        sqlite3_bind_int64(s, 1, d);
        baresql::bindText(s, 2, QString::number(d));
        baresql::bindText(s, 3, codeOf(d));
        sqlite3_bind_int64(s, 4, dateOf(d));
        baresql::bindText(s, 5, QStringLiteral("A%1").arg(d % 50));
        sqlite3_step(s);
        // A stepped statement must be reset before it can be bound and run again for the next row.
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_prepare_v2(db, "INSERT INTO item VALUES (?1, ?2, 'P1000', ?3, ?4, ?5)", -1, &s, nullptr);
    for (int i = 0; i < kLines; ++i) {
        sqlite3_bind_int64(s, 1, 1 + i / kLinesPerDocument);
        sqlite3_bind_int64(s, 2, 1 + i % kLinesPerDocument);
        baresql::bindText(s, 3, locationOf(i));
        sqlite3_bind_int64(s, 4, qntyOf(i));
        sqlite3_bind_int64(s, 5, extendedOf(i));
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    baresql::exec(db, "COMMIT");
    return db;
}

// The same sums: the balances, then the lines by date and direction; FIFO over the dated receipts.
double bareFifo(sqlite3 *db, double &closing)
{
    double opening = 0, openingValue = 0;
    sqlite3_stmt *s = nullptr;
    // SUM over no rows gives one row of NULLs, which SQLite reads as 0, so a product without a
    // balance opens at nothing.
    sqlite3_prepare_v2(db,
        "SELECT SUM(qin - qout), SUM((qin - qout) * cost) FROM bal WHERE prod = 'P1000' AND date <= ?1 AND type = 0",
        -1, &s, nullptr);
    sqlite3_bind_int64(s, 1, kLast);
    if (sqlite3_step(s) == SQLITE_ROW) {
        opening = double(sqlite3_column_int64(s, 0)) / 1e4;
        // Quantity and cost each carry four places, so their product carries eight: 5000000 *
        // 40000 / 1e8 = 2000.
        openingValue = double(sqlite3_column_int64(s, 1)) / 1e8;
    }
    sqlite3_finalize(s);
    std::map<std::int64_t, std::pair<double, double>> layers;
    // The key -1 sorts before every real date, which makes the opening balance the oldest layer
    // and the last one the backward walk reaches.
    layers[-1] = { opening, openingValue };
    double total = opening;
    // There is no lower date limit, because closing stock depends on every movement up to the last
    // day, including those before the period.
    sqlite3_prepare_v2(db,
        "SELECT h.date, substr(h.code, 3, 1), SUM(i.qnty), SUM(i.ext) FROM item i JOIN hdr h ON h.tran = i.tran "
        "WHERE i.prod = 'P1000' AND h.date <= ?1 GROUP BY 1, 2",
        -1, &s, nullptr);
    sqlite3_bind_int64(s, 1, kLast);
    while (sqlite3_step(s) == SQLITE_ROW) {
        const double q = double(sqlite3_column_int64(s, 2)) / 1e4;
        const bool in = std::string(reinterpret_cast<const char *>(sqlite3_column_text(s, 1))) == "I";
        total += in ? q : -q;
        if (in) {
            // The map is ordered by date, and a date seen for the first time starts as an empty
            // layer. Issues make no layer; they only lower the total.
            auto &layer = layers[sqlite3_column_int64(s, 0)];
            layer.first += q;
            layer.second += double(sqlite3_column_int64(s, 3)) / 1e4;
        }
    }
    sqlite3_finalize(s);
    closing = total;
    // Under FIFO the oldest goods leave first, so what remains comes from the newest receipts.
    // With 120 left, a newest layer of 100 worth 900 and an earlier one of 50 worth 400, the value
    // is 900 + 20 / 50 * 400 = 1060.
    double value = 0, remaining = total;
    for (auto it = layers.rbegin(); it != layers.rend() && remaining > 0; ++it) {
        // A layer without quantity has nothing to give and would make the division below fail.
        if (it->second.first <= 0)
            continue;
        const double take = std::min(remaining, it->second.first);
        value += take / it->second.first * it->second.second;
        remaining -= take;
    }
    return value;
}

// The work file as an expert builds it: one INSERT ... SELECT of the period's documents by date with
// their lines, a row a line.
long bareWorkFile(sqlite3 *db)
{
    // The table is emptied first, so each repeated run builds the full set of rows again instead
    // of adding to the last one.
    baresql::exec(db, "DELETE FROM w03; BEGIN;");
    // Issues get negative quantity and amount, and the location goes into the area column. The
    // document number is text, so within one date 10 sorts before 2.
    sqlite3_stmt *build = baresql::prepare(db,
        "INSERT INTO w03 SELECT i.prod, '', h.date, h.doc, CASE WHEN substr(h.code, 3, 1) = 'I' THEN i.qnty ELSE "
        "-i.qnty END, CASE WHEN substr(h.code, 3, 1) = 'I' THEN i.ext ELSE -i.ext END, 0, '', h.code, 0, h.acc, "
        "i.loc, '', '', 0, '', '', '', i.num, '', '', '' "
        "FROM hdr h JOIN item i ON i.tran = h.tran WHERE h.date BETWEEN ?1 AND ?2 ORDER BY h.date, h.doc, i.num");
    sqlite3_bind_int64(build, 1, kFirst);
    sqlite3_bind_int64(build, 2, kLast);
    sqlite3_step(build);
    sqlite3_finalize(build);
    // sqlite3_changes() reports the latest finished INSERT, UPDATE or DELETE, so no other write
    // may come between the insert and this line. The period holds 1081 documents, which makes
    // 54,050 rows.
    const long n = long(sqlite3_changes(db));
    baresql::exec(db, "COMMIT");
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // The paths must point into the temporary folder before fill() opens the first table.
    GV2_FP_STC_BAL = dir.filePath(QStringLiteral("stc_bal.tps"));
    GV2_FP_STC_HDR = dir.filePath(QStringLiteral("stc_hdr.tps"));
    GV2_FP_STCITEM = dir.filePath(QStringLiteral("stcitem.tps"));
    GV2_FP_PRODUCT = dir.filePath(QStringLiteral("product.tps"));
    GV2_FP_COMPANY = dir.filePath(QStringLiteral("company.tps"));
    GV2_FP_STC_LOC = dir.filePath(QStringLiteral("stc_loc.tps"));
    GV3_FP_SYS_ANO = dir.filePath(QStringLiteral("sys_ano.tps"));
    if (!fill()) {
        std::fprintf(stderr, "cannot fill the stock tables\n");
        return 1;
    }
    sqlite3 *db = bare(dir.path());
    if (!db)
        return 1;

    abc::Context ctx(kmdata::registry());
    report::Progress progress;
    report::RunContext run(progress);
    CSTOCKTRANS stock(ctx, run);
    stock.INIT();
    stock.OPENFILES();
    stock.COSTING = 3;
    rt::Decimal ours;
    const double calc = baresql::warmTimed([&] {
        // The last date is passed before the first. The result is kept outside the timed lambda so
        // that it can be compared afterwards.
        ours = stock.CALCSTOCK(QString(), QStringLiteral("_ALLLOC_"), QStringLiteral("P1000"), kLast, kFirst);
        return 1;
    });
    double bareClosing = 0, bareValue = 0;
    const double calcBare = baresql::warmTimed([&] {
        bareValue = bareFifo(db, bareClosing);
        return 1;
    });
    baresql::printRatio("CALCSTOCK with FIFO over 100,000 stock lines", calc, calcBare, benchaim::kReport);
    // The bare side adds up in doubles, so the quantity may differ by less than 0.000001 and the
    // FIFO value by less than 0.01 per document, 20 in all.
    const bool figuresAgree = std::abs(ours.toDouble() - bareClosing) < 1e-6
        && std::abs(stock.BFGRP.TOTALFIFO.value().toDouble() - bareValue) < 0.01 * kDocuments;
    if (!figuresAgree)
        std::printf("  figures differ: %s / %s against %.4f / %.2f\n", qPrintable(ours.toString(4)),
            qPrintable(stock.BFGRP.TOTALFIFO.value().toString(2)), bareClosing, bareValue);

    // Every location ticked; the period holds all the documents' lines dated inside it.
    stock.LOADLOCATIONS();
    // fill() writes no location records, so the seven codes are pushed by hand. They must match
    // the L0 to L6 that locationOf() gives, or lines would fall outside the selection.
    for (int l = 0; l < 7; ++l)
        stock.STKLOCATIONQ->push_back({ QStringLiteral("L%1").arg(l), QString(), true });
    stock.CREATEW03 = 1;
    stock.DATE1 = kFirst;
    stock.DATE2 = kLast;
    long rows = 0;
    // Counting the finished rows is part of the timed work here, as reading the change count is on
    // the bare side.
    const double build = baresql::warmTimed([&] {
        stock.BUILDWORKFILE();
        std::int64_t n = 0;
        BENCH_MUST(Access_WFILE03(ctx).records(n));
        rows = long(n);
        return n;
    });
    long bareRows = 0;
    const double buildBare = baresql::warmTimed([&] { return bareRows = bareWorkFile(db); });
    baresql::printRatio("BUILDWORKFILE over 100,000 stock lines against one INSERT ... SELECT", build, buildBare, benchaim::kBulk);
    if (rows != bareRows)
        std::printf("  rows differ: %ld against %ld\n", rows, bareRows);
    stock.KILL();
    sqlite3_close(db);
    // Starts true so that a run without a test server is judged on the other checks alone.
    bool serverAgrees = true;
    if (const QString cluster = testsupport::testServerFile(); !cluster.isEmpty()) {
        // The period figures again with the tables on the server, beside the SQLite figure.
        const testsupport::TestDatabase database(cluster);
        QTemporaryDir there;
        // The server must be set before fill() runs again, so that its new context opens the
        // tables there. The paths then keep their file names but move to a second, empty folder.
        store::setServer(QStringLiteral("dbname=") + QString::fromLatin1(database.name()), there.path());
        for (auto *path : { &GV2_FP_STC_BAL, &GV2_FP_STC_HDR, &GV2_FP_STCITEM, &GV2_FP_PRODUCT, &GV2_FP_COMPANY,
                 &GV2_FP_STC_LOC })
            *path = there.filePath(QFileInfo(path->str()).fileName());
        GV3_FP_SYS_ANO = there.filePath(QStringLiteral("sys_ano.tps"));
        if (!fill()) {
            std::fprintf(stderr, "cannot fill the stock tables on the server\n");
            return 1;
        }
        {
            // The inner block ends the server's context and report object before clearServer() is
            // called below.
            abc::Context serverCtx(kmdata::registry());
            report::Progress serverProgress;
            report::RunContext serverRun(serverProgress);
            CSTOCKTRANS onServer(serverCtx, serverRun);
            onServer.INIT();
            onServer.OPENFILES();
            onServer.COSTING = 3;
            rt::Decimal closing;
            const double ms = baresql::warmTimed([&] {
                closing
                    = onServer.CALCSTOCK(QString(), QStringLiteral("_ALLLOC_"), QStringLiteral("P1000"), kLast, kFirst);
                return 1;
            });
            benchaim::ratioTo("server: CALCSTOCK with FIFO over 100,000 stock lines", ms, "sqlite", calc, 2.0);
            // Both sides come from the same decimal code, so they must be exactly equal; no
            // tolerance is allowed as with the bare figures. The local object's totals are read
            // here after its KILL().
            serverAgrees = closing == ours && onServer.BFGRP.TOTALFIFO.value() == stock.BFGRP.TOTALFIFO.value();
            if (!serverAgrees)
                std::printf("  the server's figures differ: %s / %s\n", qPrintable(closing.toString(4)),
                    qPrintable(onServer.BFGRP.TOTALFIFO.value().toString(2)));
            onServer.KILL();
        }
        store::clearServer();
    }
    // The exit code rests on the results agreeing. Requiring more than zero rows keeps two empty
    // work files from passing as a match.
    return figuresAgree && serverAgrees && rows == bareRows && rows > 0 ? 0 : 1;
}
