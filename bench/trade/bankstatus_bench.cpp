// The clearing-status list of a bank account holding 100,000 lines (one per entry, beside the
// entries' category lines): the first screen, read by the header's date and number in one
// statement over lines and headers, and a find deep in the list, against bare sqlite3 running the
// same join for the same rows.
#include "bench/benchargs.h"
#include "bench/baresqlite.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/gledger.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/setallfilename.h"
#include "tests/support/installation.h"
#include "trade/bank/bankbookwindows.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTableView>

#include <cstdio>
#include <cstdlib>

namespace
{

bool fill(abc::Context &context, int entries)
{
    using namespace kmdata;
    abc::FileManager &ledger = Access_GLEDGER(context);
    abc::FileManager &headers = Access_LETRANS(context);
    abc::FileManager &lines = Access_LETXSUB(context);
    for (abc::FileManager *f : { &ledger, &headers, &lines })
        if (!GV_CHKOPEN.OPENFILE(*f).ok())
            return false;
    store::Transaction unit(context.session());
    auto &led = GLEDGER_RECORD(context);
    ledger.PRIMEFIELDS();
    led.GLED_CODE = QStringLiteral("BANK");
    led.NAME = QStringLiteral("MAIN BANK");
    led.MARKING = "Y";
    led.LEVEL = 1;
    if (!ledger.insert().ok())
        return false;
    auto &let = LETRANS_RECORD(context);
    auto &les = LETXSUB_RECORD(context);
    for (int i = 0; i < entries; ++i) {
        headers.PRIMEFIELDS();
        let.SRC_MODULE = "BNK";
        // Inserted out of date order, so the list's order is not the order of writing.
        const int n = (i * 7919) % entries;
        let.DOC_NO = QStringLiteral("D%1").arg(n, 8, 10, QLatin1Char('0'));
        let.REF_NO = QStringLiteral("C%1").arg(n, 6, 10, QLatin1Char('0'));
        let.DOC_DATE = rt::Date(80000 + n % 730);
        let.OID = QStringLiteral("OB%1").arg(i, 28, 10, QLatin1Char('0'));
        if (!headers.insert().ok())
            return false;
        const std::int32_t tranNo = let.TRAN_NO;
        for (std::int16_t item : { std::int16_t(1), std::int16_t(11) }) {
            lines.PRIMEFIELDS();
            les.TRAN_NO = tranNo;
            les.ITEMNO = item;
            les.SRC_MODULE = "BNK";
            les.GLED_CODE = item == 1 ? QStringLiteral("BANK") : QStringLiteral("INCOME");
            les.DRCR = item == 1 ? "D" : "C";
            les.AMOUNT = rt::Decimal(100 + i % 50);
            les.SYSTEM5 = "O";
            if (!lines.insert().ok())
                return false;
        }
    }
    return unit.commit().ok();
}

// The same rows as the list's: the account's lines of current headers by date, number and row.
long bareRows(sqlite3 *db, int from, int limit)
{
    return baresql::countRowsBound(db,
        "SELECT l.*, h.* FROM letxsub l JOIN letrans h ON h.tran_no = l.tran_no WHERE h.purge = 0 AND "
        "l.gled_code = ?1 COLLATE KMNOCASE AND h.doc_date >= ?2 "
        "ORDER BY h.doc_date, h.doc_no COLLATE KMNOCASE, h.rowid, l.rowid LIMIT ?3",
        [&](sqlite3_stmt *s) {
            baresql::bindText(s, 1, QStringLiteral("BANK"));
            sqlite3_bind_int(s, 2, from);
            sqlite3_bind_int(s, 3, limit);
        });
}

} // namespace

int main(int argc, char **argv)
{
    // Its installation stays in SQLite files; this bench has no server figures.
    benchargs::takeServer(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int entries = benchargs::size(argc, argv, 1, 1000, 100000);
    testsupport::TempInstallation bench(testsupport::kBench);
    GV_CSYSTEM.KM.COMPANY = "00000001";
    GV_CSYSTEM.KM.DATAPATH = bench.data();
    SETALLFILENAME();
    {
        abc::Context context(kmdata::registry());
        if (!fill(context, entries)) {
            std::printf("could not write the entries\n");
            return 1;
        }
    }

    ui::WindowContext window;
    QElapsedTimer t;
    t.start();
    auto list = kmtrade::makeBrowseBankStatus(window, QStringLiteral("BANK"));
    if (!list->open())
        return 1;
    auto *table = list->window()->findChild<QTableView *>();
    const int rows = table ? table->model()->rowCount() : 0;
    const double ours = double(t.nsecsElapsed()) / 1e6;

    // A find a year into the list.
    t.restart();
    const bool found = list->setFieldText(QStringLiteral("Find"), QStringLiteral("01/01/2021"));
    QCoreApplication::processEvents();
    const double finding = double(t.nsecsElapsed()) / 1e6;
    list->close();

    sqlite3 *db = baresql::openReadOnly(bench.data() + QStringLiteral("kestrova.db"));
    if (!db)
        return 1;
    long bareCount = 0;
    const double bareFirst = baresql::warmTimed([&] { return bareCount = bareRows(db, 0, rows); });
    const double bareDeep = baresql::warmTimed([&] { return bareRows(db, 80365, rows); });
    sqlite3_close(db);

    std::printf("lines of the account: %d; first screen: %d rows (bare sqlite3: %ld)\n", entries, rows, bareCount);
    baresql::printRatio("status list opened, first screen read", ours, bareFirst);
    baresql::printRatio(found ? "find a year in" : "find a year in (no Find entry)", finding, bareDeep);
    return rows > 0 && rows == bareCount ? 0 : 1;
}
