// Two workstations entering customer invoices through the invoice form's own steps at once on a
// PostgreSQL server, against one alone. Each invoice is what the form does without its window: the
// header reserved with the series' next number as the form opens, three item lines added one by one
// as the line form adds them, then the save of the form's OK (the stored header read again, its
// number checked against the code's other documents and the history, the fixed and total lines
// written and the header changed). One station enters 1,000 invoices by itself, then two enter
// 1,000 each at the same time; the figure is the two stations' throughput against the one's (aim: at
// least 1.6x). Each is run twice, in turn, and the faster run counts: the machine may be shared. For
// the reader it also runs two stations at once on two databases of their own, which share nothing
// but the server and the machine: the most any guard could let two stations reach here. A
// throw-away cluster of its own unless PGHOST names one.
//   stations_invoice_bench [COUNT]                       the bench (COUNT invoices a station)
//   stations_invoice_bench station CONNINFO FOLDER COUNT whole|narrow   one station's invoices
//                                                        (internal; whole: the save's old guard)

#include "bench/stationsbench.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/a_letrans.h"
#include "data/dictionary/tables/a_letrans2.h"
#include "data/dictionary/tables/a_letxsub.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/objfact.h"
#include "data/dictionary/tables/stdolnk.h"
#include "data/dictionary/tables/sys_ano.h"
#include "data/dictionary/tables/sys_ano1.h"
#include "data/dictionary/tables/wletrans.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/store/backend.h"
#include "platform/store/session.h"
#include "sys/setallfilename.h"
#include "trade/ledger/invoicedocument.h"
#include "trade/objects/ledgersteps.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <set>

namespace
{

constexpr int kInvoices = 1000;
constexpr double kAim = 1.6;

QString s(const char *text)
{
    return QString::fromLatin1(text);
}

// The installation's data folder on the server, every table the save reaches open (made when missing).
bool useFolder(abc::Context &db, const QString &folder)
{
    GV_CSYSTEM.KM.INSTALL_DIR = folder + u'/';
    GV_CSYSTEM.KM.DATAPATH = folder + u'/';
    GV_CSYSTEM.UP.OID = "X";
    GV_CSYSTEM.KM.SYSDT = rt::today();
    SETALLFILENAME();
    // Object ids from the office's own blocks, as every station draws them.
    kmdata::GV_FP_OBJFACT = folder + QStringLiteral("/objfact.tps");
    for (abc::FileManager *f : { &kmdata::Access_LETRANS(db), &kmdata::Access_LETXSUB(db),
             &kmdata::Access_A_LETRANS(db), &kmdata::Access_A_LETXSUB(db), &kmdata::Access_A_LETRANS2(db),
             &kmdata::Access_SYS_ANO(db), &kmdata::Access_SYS_ANO1(db), &kmdata::Access_WLETRANS(db),
             &kmdata::Access_STDOLNK(db) })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*f)) {
            std::fprintf(stderr, "%s: error %d %s\n", qPrintable(f->fileName()), e.code, qPrintable(e.text()));
            return false;
        }
    // A block of object ids of the station's own, as a login reserves it.
    GV_CSYSTEM.oids().reserve(db);
    return true;
}

// Runs `step` as the save ran before its guards were narrowed when `whole`: in a unit that holds
// the header file whole from its start.
template <typename Step>
kmtrade::LedgerResult guarded(abc::Context &db, bool whole, Step step)
{
    if (!whole)
        return step();
    store::Transaction unit(db.session(), { kmdata::Access_LETRANS(db).fileName() });
    kmtrade::LedgerResult r = step();
    if (r.ok())
        if (store::Error e = unit.commit())
            r = { e.code, e.text(), e };
    return r;
}

// One invoice as the form enters it; false with the message printed when a step failed.
bool enterInvoice(abc::Context &db, int n, bool whole = false)
{
    using namespace kmtrade;
    bool manual = false;
    kmdata::LETRANS_Record &let = kmdata::LETRANS_RECORD(db);
    const LedgerResult reserved = guarded(db, whole, [&] { return reserveDocument(
        db, kmdata::Access_LETRANS(db), kmdata::Access_A_LETRANS(db), "SRC_MODULE_KEY", s("ARB"), s(" NewNo"),
        [&] {
            let.SRC_MODULE = "ARB";
            let.DOC_DATE = rt::today();
            let.DO_DT = rt::today();
            let.YEAR = std::int16_t(rt::yearOf(let.DOC_DATE));
            let.PERIOD = std::int16_t(rt::monthOf(let.DOC_DATE));
            let.EX_RATE = 1;
            let.SYSTEM5 = "0";
            let.POSTED = "N";
        },
        s("Unable to add the document."), manual); });
    if (!reserved.ok() || manual) {
        std::fprintf(stderr, "invoice %d: %s\n", n, qPrintable(reserved.message));
        return false;
    }
    InvoiceSave save;
    save.header = let;
    abc::FileManager &lines = kmdata::Access_LETXSUB(db);
    auto &les = kmdata::LETXSUB_RECORD(db);
    for (int i = 0; i < 3; ++i) {
        lines.PRIMEFIELDS();
        les.TRAN_NO = save.header.TRAN_NO;
        les.ITEMNO = std::int16_t(11 + i);
        les.NUM_PRN = std::int16_t(i + 1);
        les.SRC_MODULE = "ARB";
        les.PROD_CODE = QStringLiteral("P%1").arg(1 + (n + i) % 20);
        les.GLED_CODE = "4000";
        les.DRCR = "C";
        les.QNTY = 1 + i;
        les.PRICE = 10;
        les.AMOUNT = 10 * (1 + i);
        les.FOREIGNAMOUNT = 10 * (1 + i);
        les.TRXYEAR = save.header.YEAR;
        les.TRXPERIOD = save.header.PERIOD;
        if (store::Error e = lines.insert()) {
            std::fprintf(stderr, "invoice %d line %d: error %d %s\n", n, i, e.code, qPrintable(e.text()));
            return false;
        }
    }
    save.header.ACC_CODE = QStringLiteral("C%1").arg(n % 50);
    save.debtorAccount = s("1010");
    save.description = s("Invoice");
    const LedgerResult r = guarded(db, whole, [&] { return saveInvoice(db, save); });
    if (!r.ok()) {
        std::fprintf(stderr, "invoice %d: %s\n", n, qPrintable(r.message));
        return false;
    }
    return true;
}

int station(const QString &folder, int count, bool whole)
{
    abc::Context db(kmdata::registry());
    db.session().setRecoverSeconds(60);
    if (!useFolder(db, folder))
        return 2;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < count; ++i)
        if (!enterInvoice(db, i, whole))
            return 1;
    std::printf("%lld\n", static_cast<long long>(t.elapsed()));
    return 0;
}

QStringList stationArgs(const stationsbench::Office &office, int count, bool whole)
{
    return { s("station"), office.conninfo(), office.folder(), QString::number(count), whole ? s("whole") : s("narrow") };
}

// Runs `stations` stations of `count` invoices each at once; the wall time until the last ends, -1
// when one failed.
double runStations(const stationsbench::Office &office, int stations, int count, bool whole)
{
    return stationsbench::runStations(
        std::vector<QStringList>(std::size_t(stations), stationArgs(office, count, whole)), 1200000);
}

// The bench's tables made in the office's data folder, and the statements' first preparation, by
// one invoice.
bool prime(const stationsbench::Office &office)
{
    store::setServer(office.conninfo(), office.folder());
    abc::Context db(kmdata::registry());
    return useFolder(db, office.folder()) && enterInvoice(db, 0);
}

// The faster of two runs (-1 when one failed).
double faster(double a, double b)
{
    return a < 0 || b < 0 ? -1 : std::min(a, b);
}

// Every invoice saved has a number of its own.
bool numbersDistinct(const stationsbench::Office &office, int expected)
{
    store::setServer(office.conninfo(), office.folder());
    abc::Context db(kmdata::registry());
    if (!useFolder(db, office.folder()))
        return false;
    abc::FileManager &headers = kmdata::Access_A_LETRANS(db);
    auto &alet = kmdata::A_LETRANS_RECORD(db);
    std::set<QString> numbers;
    int count = 0;
    headers.set(0);
    while (headers.next().ok()) {
        ++count;
        numbers.insert(alet.DOC_NO.str().trimmed());
    }
    if (count != expected || int(numbers.size()) != expected) {
        std::fprintf(stderr, "%d invoices with %d numbers, %d expected\n", count, int(numbers.size()), expected);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    GV_CSYSTEM.INIT();
    if (args.value(1) == u"station") {
        store::setServer(args.value(2), args.value(3));
        return station(args.value(3), args.value(4).toInt(), args.value(5) == u"whole");
    }
    // A plain number as the first argument sets the invoices per station; options (--km-server=FILE,
    // which `make bench` passes to every bench) leave the count as it is.
    int count = kInvoices;
    for (const QString &arg : args.mid(1)) {
        bool number = false;
        const int n = arg.toInt(&number);
        if (number) {
            count = std::max(1, n);
            break;
        }
    }
    // The second office's database on the first one's server (made first, kept to the end).
    stationsbench::Office office("kminvoices");
    stationsbench::Office apart("kminvoicesapart");
    if (!office.ok() || !apart.ok())
        return 1;
    if (!prime(apart) || !prime(office)) {
        std::fprintf(stderr, "cannot make the bench tables on the server\n");
        return 1;
    }
    // The save as it was, the header file held whole, then with its own guards, then the two
    // stations apart; each twice, in turn.
    double runs[2][5];
    for (auto &run : runs) {
        run[0] = runStations(office, 1, count, true);
        run[1] = runStations(office, 2, count, true);
        run[2] = runStations(office, 1, count, false);
        run[3] = runStations(office, 2, count, false);
        run[4] = stationsbench::runStations({ stationArgs(office, count, false), stationArgs(apart, count, false) }, 1200000);
    }
    double best[5];
    for (int i = 0; i < 5; ++i)
        best[i] = faster(runs[0][i], runs[1][i]);
    if (std::any_of(std::begin(best), std::end(best), [](double ms) { return ms <= 0; })
        || !numbersDistinct(office, 1 + 14 * count) || !numbersDistinct(apart, 1 + 2 * count)) {
        std::fprintf(stderr, "a station failed\n");
        return 1;
    }
    const double alone = best[2];
    const double ratio = 2.0 * alone / best[3];
    const bool met = stationsbench::recordThroughput(
        "server: two stations saving invoices through the form at once, throughput against one", ratio, kAim);
    std::printf("server: %d invoices entered through the form's steps by one station, then 2 x %d by two stations at "
                "once; the header file held whole: %.0f ms, %.0f ms, ratio %.2f (the save as it was, no aim); each "
                "read under its own guard: %.0f ms, %.0f ms, throughput ratio %.2f, aim at least %gx: %s; two "
                "stations on databases of their own, nothing shared but the server and the machine: %.0f ms, ratio "
                "%.2f (what the machine allows, no aim)\n",
        count, count, best[0], best[1], 2.0 * best[0] / best[1], alone, best[3], ratio, kAim, met ? "met" : "missed",
        best[4], 2.0 * alone / best[4]);
    return 0;
}
