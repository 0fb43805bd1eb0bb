// A workstation for the concurrency tests: starts the system on the installation its startup.ini
// names (on this machine, or on the server the office shares) and does one kind of work.
//   stations_worker oids COUNT EVERY FILE   draws COUNT object ids, reserving a block first and
//                                           again every EVERY ids; writes the blocks and ids to FILE
//   stations_worker stocklines PRODUCT TRAN_NO N QTY   adds N stock-in lines of QTY of PRODUCT to
//                                           stock document TRAN_NO of the example database
//   stations_worker orderlines PRODUCT TRAN_NO N QTY   the same as sales order lines
//   stations_worker broadcast SECONDS       takes the broadcast's busy flag as a broadcast started by
//                                           hand does, prints "held" and keeps it for SECONDS
//   stations_worker holdcontact NAME      holds the contact of that name (DK_NAME1) of the example
//                                           database, prints "held" and waits to be killed
//   stations_worker describeproduct CODE TEXT   writes TEXT as the description of product CODE of
//                                           the example database
//   stations_worker changecontact NAME FIELD=TEXT...   writes each TEXT to its FIELD of the contact
//                                           of that name (DK_NAME1) of the example database
//   stations_worker setrow TABLE KEY FIELD=TEXT... -- FIELD=TEXT...   writes each TEXT after "--" to
//                                           its FIELD of the row of TABLE (a label of the example
//                                           database) that KEY finds with the values before it
//   stations_worker droprow TABLE KEY FIELD=TEXT...   deletes that row, with the dictionary's cascade
//   stations_worker unlock CODE FIRST LAST PAUSE   unposts FIRST..LAST of CODE of the example
//                                           database, PAUSE ms between documents, and prints the
//                                           number it unposted
//   stations_worker dynamickey              builds the product list's vendor order (a dynamic key
//                                           of the example database's products), printing
//                                           "building" before and the milliseconds it took after
//   stations_worker holdunit SECONDS        holds the installation database's write lock in a unit
//                                           for SECONDS, after printing "held"
//   stations_worker invoices COUNT          enters COUNT customer invoices of the example database
//                                           through the invoice form's steps (reserve, three lines
//                                           added one by one, the save) with the series' numbers
//   stations_worker typedinvoices COUNT PREFIX START EVERY   enters COUNT invoices typed PREFIX0
//                                           ..., the save of the i-th at START + i * EVERY (ms since
//                                           the epoch); a refusal must be the duplicate's, leaving
//                                           the document as reserved (then discarded); prints the
//                                           number saved
//   stations_worker taxsaves COUNT START EVERY   saves invoice INV000i again with a tax of 10 at
//                                           START + i * EVERY; a refusal must be the lock's
//   stations_worker postat COUNT START EVERY   posts invoice INV000i at START + i * EVERY
//   stations_worker stepunits ORDER COUNT   COUNT units that each move product P1's running
//                                           quantity by 1 and read the product: ORDER "stepfirst"
//                                           moves it first, "addfirst" adds a ledger line, reads,
//                                           then moves it
//   stations_worker holdupgrade SECONDS     takes the data upgrade's flag as a run of the upgrade
//                                           program does, prints "held" and keeps it for SECONDS
//   stations_worker chat TEXT              joins the chat logged in as CLERK, leaves TEXT for every
//                                           partner once there is one, and prints the first message
//                                           it is sent ("got: FROM: TEXT"); exit 1 after a minute
//                                           without one
//   stations_worker chatstay               joins the chat as CLERK, prints "joined NETNAME" and
//                                           beats until it is killed
//   stations_worker dataupgrade TOOL        the data check of a login, with TOOL as the upgrade
//                                           program; prints each box as "box: TEXT" and then
//                                           "login" or "refused"
// Exit 0 when the work was done and no message box was shown; the boxes go to standard error.
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/a_letrans.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/objfact.h"
#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "sys/services/chat.h"
#include "objects/mail/sharedmem.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/relationmanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/namedflag.h"
#include "platform/rt/process.h"
#include "platform/store/columnstep.h"
#include "platform/store/session.h"
#include "platform/store/sharedflag.h"
#include "sys/dataversion.h"
#include "sys/login.h"
#include "sys/setallfilename.h"
#include "tests/stations/rowbykey.h"
#include "trade/ledger/invoicedocument.h"
#include "trade/objects/ledgersteps.h"
#include "trade/objects/posting.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>
#include <QThread>

#include <cstdio>
#include <type_traits>

namespace
{

void useExampleDatabase()
{
    GV_CSYSTEM.KM.DATAPATH = GV_CSYSTEM.KM.INSTALL_DIR.str() + QStringLiteral("00000001/");
    GV_CSYSTEM.UP.OID = "X";
    SETALLFILENAME();
}

int drawOids(abc::Context &context, int count, int every, const QString &path)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text))
        return 2;
    QTextStream ts(&out);
    kmdata::OidGenerator &oids = GV_CSYSTEM.oids();
    for (int i = 0; i < count; ++i) {
        if (i == 0 || (every > 0 && i % every == 0)) {
            oids.reserve(context);
            const kmdata::OidBlock b = oids.block();
            ts << "block " << b.high1 << ' ' << b.high2 << ' ' << b.high3 << '\n';
        }
        ts << oids.next().str() << '\n';
    }
    return 0;
}

// Lines of one document, each added by itself as a line form adds it, moving the product's figure.
template <class Record>
int addLines(abc::FileManager &lines, const QStringList &args)
{
    useExampleDatabase();
    const int n = args.value(4).toInt();
    const rt::Decimal quantity = *rt::Decimal::parse(args.value(5));
    auto &r = lines.rec<Record>();
    if (GV_CHKOPEN.OPENFILE(lines))
        return 2;
    for (int i = 1; i <= n; ++i) {
        lines.PRIMEFIELDS();
        r.TRAN_NO = *rt::Decimal::parse(args.value(3));
        r.NUM = std::int16_t(i);
        r.PROD_CODE = args.value(2);
        r.QNTY = quantity;
        if constexpr (std::is_same_v<Record, kmdata::STCITEM_Record>)
            r.SYSTEM1 = "I";
        if (store::Error e = lines.insert()) {
            std::fprintf(stderr, "line %d: error %d %s\n", i, e.code, qPrintable(e.text()));
            return 1;
        }
    }
    return 0;
}

int holdBroadcastFlag(int seconds)
{
    kmcrm::MailRunFlag flag(rt::EmailMapFlag::Broadcast, true, kmcrm::kBroadcastBusyText);
    if (flag.open() != kmcrm::MailRunFlag::Opened::Ready || !flag.begin())
        return 1;
    std::printf("held\n");
    std::fflush(stdout);
    QThread::sleep(seconds);
    return 0;
}

int holdUpgradeFlag(int seconds)
{
    store::SharedFlag flag(GV_CSYSTEM.KM.INSTALL_DIR.str(), QString::fromLatin1(kmsys::kUpgradeFlag));
    if (!flag.set())
        return 1;
    std::printf("held\n");
    std::fflush(stdout);
    QThread::sleep(seconds);
    return 0;
}

// The boxes of the check are what it did: printed, not counted as the work's failure.
int checkDataUpgrade(rt::ScriptedMessages &boxes, const QString &tool)
{
    useExampleDatabase();
    rt::setProgramPath(QStringLiteral("upgrade"), tool);
    const bool loggedIn = CheckDataUpgrade();
    for (const QString &text : boxes.texts())
        std::printf("box: %s\n", qPrintable(text));
    boxes.clear();
    std::printf(loggedIn ? "login\n" : "refused\n");
    return 0;
}

int holdContact(abc::Context &context, const QString &name)
{
    useExampleDatabase();
    abc::FileManager &contacts = kmdata::Access_KM_CONTACT(context);
    if (GV_CHKOPEN.OPENFILE(contacts))
        return 2;
    contacts.clearBuffer();
    contacts.rec<kmdata::KM_CONTACT_Record>().NAME1 = name;
    if (store::Error e = contacts.fetch("DK_NAME1"); e || (e = contacts.hold())) {
        std::fprintf(stderr, "hold: error %d %s\n", e.code, qPrintable(e.text()));
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    for (;;)
        QThread::sleep(60);
}

int describeProduct(abc::Context &context, const QString &code, const QString &text)
{
    useExampleDatabase();
    abc::FileManager &products = kmdata::Access_PRODUCT(context);
    if (GV_CHKOPEN.OPENFILE(products))
        return 2;
    products.clearBuffer();
    auto &pro = products.rec<kmdata::PRODUCT_Record>();
    pro.PROD_CODE = code;
    if (store::Error e = products.fetch("PROD_CODE_KEY"); e) {
        std::fprintf(stderr, "product: error %d %s\n", e.code, qPrintable(e.text()));
        return 1;
    }
    pro.DESC = text;
    return products.update() ? 1 : 0;
}

int changeContact(abc::Context &context, const QStringList &args)
{
    useExampleDatabase();
    abc::FileManager &contacts = kmdata::Access_KM_CONTACT(context);
    if (GV_CHKOPEN.OPENFILE(contacts))
        return 2;
    contacts.clearBuffer();
    contacts.rec<kmdata::KM_CONTACT_Record>().NAME1 = args.value(2);
    if (store::Error e = contacts.fetch("DK_NAME1"); e) {
        std::fprintf(stderr, "contact: error %d %s\n", e.code, qPrintable(e.text()));
        return 1;
    }
    for (const QString &change : args.mid(3)) {
        const int column = contacts.columnOf(change.section(u'=', 0, 0).toLatin1().constData());
        if (column < 0)
            return 2;
        contacts.setColumn(column, change.section(u'=', 1));
    }
    return contacts.update() ? 1 : 0;
}

// The row of TABLE (args[2]) that KEY (args[3]) finds with the values FIELD=TEXT that follow, up to
// "--" or the end; `rest` the index after "--".
abc::FileManager *findRow(abc::Context &context, const QStringList &args, qsizetype &rest)
{
    useExampleDatabase();
    qsizetype end = args.indexOf(QStringLiteral("--"), 4);
    rest = end < 0 ? args.size() : end + 1;
    if (end < 0)
        end = args.size();
    abc::FileManager *file = nullptr;
    if (store::Error e = testsupport::rowByKey(context, args.value(2), args.value(3), args.mid(4, end - 4), file)) {
        std::fprintf(stderr, "%s: error %d %s\n", qPrintable(args.value(2)), e.code, qPrintable(e.text()));
        return nullptr;
    }
    return file;
}

int setRow(abc::Context &context, const QStringList &args)
{
    qsizetype rest = 0;
    abc::FileManager *file = findRow(context, args, rest);
    if (!file)
        return 1;
    for (const QString &change : args.mid(rest))
        if (!testsupport::setFieldText(*file, change))
            return 2;
    return file->update() ? 1 : 0;
}

int dropRow(abc::Context &context, const QStringList &args)
{
    qsizetype rest = 0;
    abc::FileManager *file = findRow(context, args, rest);
    if (!file)
        return 1;
    return context.relate(file->info()).deleteRecord() ? 1 : 0;
}

int unlockDocuments(abc::Context &context, const QStringList &args)
{
    useExampleDatabase();
    kmtrade::PostingRange range;
    range.firstNo = args.value(3);
    range.lastNo = args.value(4);
    kmtrade::PostingRun run(context, kmtrade::PostingMode::Unlock, { args.value(2) }, range);
    const int pause = args.value(5).toInt();
    while (run.step())
        if (pause > 0)
            QThread::msleep(pause);
    std::printf("%d\n", run.count());
    return run.failed() ? 1 : 0;
}

int buildVendorOrder(abc::Context &context)
{
    useExampleDatabase();
    abc::FileManager &products = kmdata::Access_PRODUCT(context);
    if (GV_CHKOPEN.OPENFILE(products))
        return 2;
    const abc::TableInfo &info = products.info();
    std::printf("building\n");
    std::fflush(stdout);
    QElapsedTimer took;
    took.start();
    const store::Error e = products.buildDynamicKey(info.keyIndex("DYN_IX"),
        { { info.fields[info.fieldIndex("VEND_CODE")].firstColumn, false },
            { info.fields[info.fieldIndex("PROD_CODE")].firstColumn, false } });
    std::printf("%lld\n", static_cast<long long>(took.elapsed()));
    std::fflush(stdout);
    if (e)
        std::fprintf(stderr, "dynamic key: error %d %s\n", e.code, qPrintable(e.text()));
    return e ? 1 : 0;
}

// A long unit of another window or station on the installation's tables.
int holdUnit(abc::Context &context, int seconds)
{
    store::Transaction tx(context.session(), { kmdata::GV_FP_OBJFACT.str() });
    if (!tx.ok())
        return 2;
    std::printf("held\n");
    std::fflush(stdout);
    QThread::sleep(seconds);
    return 0;
}

// Waits until `at` (ms since the epoch): two stations meet there.
void waitUntil(qint64 at)
{
    const qint64 left = at - QDateTime::currentMSecsSinceEpoch();
    if (left > 0)
        QThread::msleep(static_cast<unsigned long>(left));
}

QString invoiceNumber(int i)
{
    return QStringLiteral("INV%1").arg(i, 4, 10, QLatin1Char('0'));
}

// A customer invoice as its form enters it: reserved with the series' next number, three item lines
// of 10, 20 and 30 added one by one, saved at `saveAt` (ms since the epoch, 0: at once) with
// `typed` (the reserved number when empty). The reserved serial in `tranNo`.
kmtrade::LedgerResult enterInvoice(abc::Context &context, const QString &typed, std::int64_t &tranNo, qint64 saveAt = 0)
{
    using namespace kmtrade;
    bool manual = false;
    auto &let = kmdata::LETRANS_RECORD(context);
    LedgerResult r = reserveDocument(
        context, kmdata::Access_LETRANS(context), kmdata::Access_A_LETRANS(context), "SRC_MODULE_KEY",
        QStringLiteral("ARB"), QStringLiteral(" NewNo"),
        [&] {
            let.SRC_MODULE = "ARB";
            let.YEAR = std::int16_t(rt::yearOf(let.DOC_DATE));
            let.PERIOD = std::int16_t(rt::monthOf(let.DOC_DATE));
            let.EX_RATE = 1;
            let.POSTED = "N";
        },
        QStringLiteral("Unable to add the document."), manual);
    tranNo = let.TRAN_NO;
    if (!r.ok())
        return r;
    InvoiceSave save;
    save.header = let;
    abc::FileManager &lines = kmdata::Access_LETXSUB(context);
    auto &les = kmdata::LETXSUB_RECORD(context);
    if (store::Error e = GV_CHKOPEN.OPENFILE(lines))
        return { e.code, e.text(), e };
    for (int i = 1; i <= 3; ++i) {
        lines.PRIMEFIELDS();
        les.TRAN_NO = let.TRAN_NO;
        les.ITEMNO = std::int16_t(10 + i);
        les.NUM_PRN = std::int16_t(i);
        les.SRC_MODULE = "ARB";
        les.GLED_CODE = "4000";
        les.DRCR = "C";
        les.QNTY = 1;
        les.PRICE = 10 * i;
        les.FOREIGNAMOUNT = 10 * i;
        les.AMOUNT = 10 * i;
        les.TRXYEAR = let.YEAR;
        les.TRXPERIOD = let.PERIOD;
        if (store::Error e = lines.insert())
            return { e.code, e.text(), e };
    }
    if (!typed.isEmpty())
        save.header.DOC_NO = typed;
    save.header.ACC_CODE = "C1";
    save.debtorAccount = QStringLiteral("1010");
    waitUntil(saveAt);
    return saveInvoice(context, save);
}

int enterInvoices(abc::Context &context, int count)
{
    useExampleDatabase();
    GV_CSYSTEM.oids().reserve(context);
    for (int i = 0; i < count; ++i) {
        std::int64_t tranNo = 0;
        const kmtrade::LedgerResult r = enterInvoice(context, QString(), tranNo);
        if (!r.ok()) {
            std::fprintf(stderr, "invoice %d: %s\n", i, qPrintable(r.message));
            return 1;
        }
    }
    return 0;
}

int enterTypedInvoices(abc::Context &context, const QStringList &args)
{
    useExampleDatabase();
    GV_CSYSTEM.oids().reserve(context);
    const int count = args.value(2).toInt();
    const QString prefix = args.value(3);
    const qint64 start = args.value(4).toLongLong();
    const qint64 every = args.value(5).toLongLong();
    int saved = 0;
    for (int i = 0; i < count; ++i) {
        std::int64_t tranNo = 0;
        const kmtrade::LedgerResult r = enterInvoice(context, prefix + QString::number(i), tranNo, start + i * every);
        if (r.ok()) {
            ++saved;
            continue;
        }
        if (r.message != u"Duplicate invoice/DN/CN number.") {
            std::fprintf(stderr, "invoice %d: %s\n", i, qPrintable(r.message));
            return 1;
        }
        // Refused: nothing of the save is kept (no total line, the reserved number), then cancelled.
        abc::FileManager &reader = kmdata::Access_A_LETRANS(context);
        auto &alet = kmdata::A_LETRANS_RECORD(context);
        reader.clearBuffer();
        alet.TRAN_NO = std::int32_t(tranNo);
        abc::FileManager &lines = kmdata::Access_LETXSUB(context);
        auto &les = kmdata::LETXSUB_RECORD(context);
        lines.clearBuffer();
        les.TRAN_NO = std::int32_t(tranNo);
        les.ITEMNO = 1;
        if (!reader.fetch("TRAN_NO_KEY").ok() || rt::clip(alet.DOC_NO.str()) == prefix + QString::number(i)
            || lines.fetch("TRAN_NO_KEY").ok()) {
            std::fprintf(stderr, "invoice %d: refused, but half saved\n", i);
            return 1;
        }
        if (!kmtrade::discardInvoice(context, tranNo).ok())
            return 1;
    }
    std::printf("%d\n", saved);
    return 0;
}

// Saves invoice INV000i again as its form would, with a tax of 10, at its moment.
int saveWithTax(abc::Context &context, const QStringList &args)
{
    useExampleDatabase();
    GV_CSYSTEM.oids().reserve(context);
    const int count = args.value(2).toInt();
    const qint64 start = args.value(3).toLongLong();
    const qint64 every = args.value(4).toLongLong();
    abc::FileManager &reader = kmdata::Access_A_LETRANS(context);
    if (GV_CHKOPEN.OPENFILE(reader))
        return 2;
    auto &alet = kmdata::A_LETRANS_RECORD(context);
    for (int i = 0; i < count; ++i) {
        waitUntil(start + i * every);
        reader.clearBuffer();
        alet.SRC_MODULE = "ARB";
        alet.DOC_NO = invoiceNumber(i);
        if (!reader.fetch("SRC_MODULE_KEY").ok())
            return 1;
        kmtrade::InvoiceSave save;
        save.header = alet;
        save.debtorAccount = QStringLiteral("D%1").arg(i, 4, 10, QLatin1Char('0'));
        save.tax.amount = 10;
        save.tax.rate = 10;
        const kmtrade::LedgerResult r = kmtrade::saveInvoice(context, save);
        if (!r.ok() && !r.message.startsWith(u"Transaction locked. No changes is allowed.")) {
            std::fprintf(stderr, "invoice %d: %s\n", i, qPrintable(r.message));
            return 1;
        }
    }
    return 0;
}

// Posts invoice INV000i at its moment.
int postAt(abc::Context &context, const QStringList &args)
{
    useExampleDatabase();
    const int count = args.value(2).toInt();
    const qint64 start = args.value(3).toLongLong();
    const qint64 every = args.value(4).toLongLong();
    for (int i = 0; i < count; ++i) {
        waitUntil(start + i * every);
        kmtrade::PostingRange range;
        range.firstNo = range.lastNo = invoiceNumber(i);
        kmtrade::PostingRun run(context, kmtrade::PostingMode::Lock, { QStringLiteral("ARB") }, range);
        while (run.step()) { }
        if (run.failed() || run.count() != 1)
            return 1;
    }
    return 0;
}

// Units that hold a product's record by a quantity step and read, in either order.
int stepUnits(abc::Context &context, const QStringList &args)
{
    useExampleDatabase();
    const bool stepFirst = args.value(2) == u"stepfirst";
    const int count = args.value(3).toInt();
    abc::FileManager &products = kmdata::Access_PRODUCT(context);
    abc::FileManager &lines = kmdata::Access_LETXSUB(context);
    if (GV_CHKOPEN.OPENFILE(products) || GV_CHKOPEN.OPENFILE(lines))
        return 2;
    const abc::TableInfo &info = products.info();
    kmdata::PRODUCT_Record p1;
    p1.PROD_CODE = "P1";
    store::Row key;
    info.toRow(&p1, key);
    const int quantity = info.fields[std::size_t(info.fieldIndex("SYSTEM7"))].firstColumn;
    auto &pro = products.rec<kmdata::PRODUCT_Record>();
    auto &les = lines.rec<kmdata::LETXSUB_Record>();
    const auto step = [&] {
        return store::addToColumns(*products.table(), info.keyIndex("PROD_CODE_KEY"), key,
            { { quantity, store::Value(std::int64_t(10000)), {} } });
    };
    const auto read = [&] {
        products.clearBuffer();
        pro.PROD_CODE = "P1";
        return products.fetch("PROD_CODE_KEY");
    };
    for (int i = 0; i < count; ++i) {
        store::Transaction unit(context.session());
        store::Error e;
        if (stepFirst) {
            if (!(e = step()))
                e = read();
        } else {
            lines.PRIMEFIELDS();
            les.TRAN_NO = 700000 + i;
            les.ITEMNO = 11;
            if (!(e = lines.insert()) && !(e = read()))
                e = step();
        }
        if (!e)
            e = unit.commit();
        if (e) {
            std::fprintf(stderr, "unit %d: error %d %s\n", i, e.code, qPrintable(e.text()));
            return 1;
        }
    }
    return 0;
}

// The chat of a second copy: its partner is the test's station.
int chat(const QString &text)
{
    GV_CSYSTEM.UP.USERID = "CLERK";
    kmsys::ChatStation station(QString(), { .pollMs = 20, .beatEvery = 1, .standingMs = 600000 });
    QString got;
    station.onMessage = [&](const kmsys::ChatMessage &m) { got = m.from + QStringLiteral(": ") + m.text; };
    station.join();
    bool sent = false;
    QElapsedTimer waited;
    waited.start();
    while (got.isEmpty() && waited.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (!sent && !station.partners().empty()) {
            const QString failure = station.sendAll(text);
            if (!failure.isEmpty()) {
                std::fprintf(stderr, "send: %s\n", qPrintable(failure));
                return 2;
            }
            sent = true;
        }
    }
    if (got.isEmpty())
        return 1;
    std::printf("got: %s\n", qPrintable(got));
    std::fflush(stdout);
    return 0;
}

int chatStay()
{
    GV_CSYSTEM.UP.USERID = "CLERK";
    kmsys::ChatStation station(QString(), { .pollMs = 20, .beatEvery = 1, .standingMs = 600000 });
    if (!station.join())
        return 2;
    std::printf("joined %s\n", qPrintable(station.netName()));
    std::fflush(stdout);
    for (;;)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1000);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    rt::ScriptedMessages boxes;
    GV_CSYSTEM.INIT();
    abc::Context context(kmdata::registry());
    context.session().setRecoverSeconds(60);
    int rc = 2;
    if (args.value(1) == u"oids")
        rc = drawOids(context, args.value(2).toInt(), args.value(3).toInt(), args.value(4));
    else if (args.value(1) == u"stocklines")
        rc = addLines<kmdata::STCITEM_Record>(kmdata::Access_STCITEM(context), args);
    else if (args.value(1) == u"orderlines")
        rc = addLines<kmdata::ORDITEM_Record>(kmdata::Access_ORDITEM(context), args);
    else if (args.value(1) == u"broadcast")
        rc = holdBroadcastFlag(args.value(2).toInt());
    else if (args.value(1) == u"holdcontact")
        rc = holdContact(context, args.value(2));
    else if (args.value(1) == u"describeproduct")
        rc = describeProduct(context, args.value(2), args.value(3));
    else if (args.value(1) == u"changecontact")
        rc = changeContact(context, args);
    else if (args.value(1) == u"setrow")
        rc = setRow(context, args);
    else if (args.value(1) == u"droprow")
        rc = dropRow(context, args);
    else if (args.value(1) == u"unlock")
        rc = unlockDocuments(context, args);
    else if (args.value(1) == u"dynamickey")
        rc = buildVendorOrder(context);
    else if (args.value(1) == u"invoices")
        rc = enterInvoices(context, args.value(2).toInt());
    else if (args.value(1) == u"typedinvoices")
        rc = enterTypedInvoices(context, args);
    else if (args.value(1) == u"taxsaves")
        rc = saveWithTax(context, args);
    else if (args.value(1) == u"postat")
        rc = postAt(context, args);
    else if (args.value(1) == u"stepunits")
        rc = stepUnits(context, args);
    else if (args.value(1) == u"holdunit")
        rc = holdUnit(context, args.value(2).toInt());
    else if (args.value(1) == u"holdupgrade")
        rc = holdUpgradeFlag(args.value(2).toInt());
    else if (args.value(1) == u"chat")
        rc = chat(args.value(2));
    else if (args.value(1) == u"chatstay")
        rc = chatStay();
    else if (args.value(1) == u"dataupgrade")
        rc = checkDataUpgrade(boxes, args.value(2));
    for (const QString &text : boxes.texts())
        std::fprintf(stderr, "box: %s\n", qPrintable(text));
    return rc == 0 && boxes.count() > 0 ? 3 : rc;
}
