// The message import of a generated mbox (100,000 messages, a plain body each, an HTML body on every
// tenth) into the work-group mail store, against bare SQLite storing the same messages: GMime's
// parser building every message of the file, then every row and body the import stored (taken from
// its database beforehand) inserted into the same tables with the same keys by prepared
// statements, one transaction per batch, as many batches as the import committed. One figure per
// line. Given a test server (--km-server=FILE) the same file is imported again into an installation
// there, beside the SQLite figure.
//   mailimport_bench [MESSAGES]
#include "bench/benchargs.h"
#include "bench/benchaim.h"
#include "bench/benchserver.h"
#include "bench/importbench.h"
#include "data/dictionary/registry.h"
#include "platform/abc/context.h"
#include "platform/rt/date.h"
#include "sys/imports/mailimport.h"
#include "sys/kmsys.h"
#include "sys/setallfilename.h"
#include "tests/support/installation.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <gmime/gmime.h>

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>

namespace
{

QByteArray message(int i)
{
    const QByteArray n = QByteArray::number(i);
    QByteArray m = "From sender" + n + "@example.com Tue Mar  3 10:00:00 2026\n"
                   "From: Sender " + n + " <sender" + n + "@example.com>\nTo: office@example.com\n"
                   "Subject: Order " + n + "\nMessage-ID: <" + n + "@example.com>\n"
                   "Date: Tue, 3 Mar 2026 10:00:00 +0000\nMIME-Version: 1.0\n";
    if (i % 10 == 0)
        m += "Content-Type: multipart/alternative; boundary=b" + n + "\n\n--b" + n
            + "\nContent-Type: text/plain\n\nPlease send order " + n + ".\n--b" + n
            + "\nContent-Type: text/html\n\n<p>Please send order " + n + ".</p>\n--b" + n + "--\n\n";
    else
        m += "Content-Type: text/plain\n\nPlease send order " + n + ".\nRegards\n\n";
    return m;
}

// GMime's parser alone: every message of the file built and dropped.
int walk(const QString &path)
{
    g_mime_init();
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY);
    GMimeStream *stream = g_mime_stream_fs_new(fd);
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    g_mime_parser_set_format(parser, GMIME_FORMAT_MBOX);
    int n = 0;
    while (!g_mime_parser_eos(parser)) {
        GMimeMessage *m = g_mime_parser_construct_message(parser, nullptr);
        if (!m)
            break;
        ++n;
        g_object_unref(m);
    }
    g_object_unref(parser);
    g_object_unref(stream);
    return n;
}

// The import of `mbox` into the installation `inst` as the user runs it, timed.
struct Run {
    double ms = 0;
    kmsys::OutlookImportResult result;
};

Run importInto(const testsupport::TempInstallation &inst, const QString &mbox)
{
    GV_CSYSTEM.KM.COMPANY = "00000001";
    GV_CSYSTEM.KM.DATAPATH = inst.data();
    SETALLFILENAME();
    abc::Context context(kmdata::registry());
    GV_CSYSTEM.oids().reserve(context);
    kmsys::OutlookMailOptions o;
    o.path = mbox;
    o.folderNo = 1;
    o.date1 = rt::makeDate(2026, 1, 1);
    o.date2 = rt::makeDate(2026, 12, 31);
    o.logPath = inst.dir.filePath(QStringLiteral("olmsg.log"));
    Run run;
    QElapsedTimer clock;
    clock.start();
    abc::Context own(kmdata::registry());
    run.result = kmsys::importOutlookMail(own, o, nullptr);
    run.ms = clock.nsecsElapsed() / 1e6;
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    // Its own installation stays in SQLite files; given a test server, the import runs there too.
    QString server = benchargs::takeServer(argc, argv);
    QCoreApplication app(argc, argv);
    const int count = benchargs::size(argc, argv, 1, 100, 100000);
    server = benchargs::serverUpTo(server, count);
    const testsupport::TempInstallation bench(testsupport::kBench);
    KMSYS_INIT(nullptr, nullptr);

    const QString mbox = bench.dir.filePath(QStringLiteral("mail.mbox"));
    {
        QFile f(mbox);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        for (int i = 1; i <= count; ++i)
            f.write(message(i));
    }

    const QString database = bench.data() + QStringLiteral("kestrova.db");
    const importbench::Marks before = importbench::marks(database);
    const Run run = importInto(bench, mbox);
    const kmsys::OutlookImportResult &r = run.result;
    const double ours = run.ms;
    if (!r.failure.isEmpty() || r.total != count) {
        std::printf("message import failed: %lld of %d messages, %s\n", static_cast<long long>(r.total), count,
            qPrintable(r.failure));
        return 1;
    }
    const importbench::Written written(database, before, count / 20);
    std::printf("message import of %d messages: %.0f ms (%.0f messages/s), %lld records stored:\n", count, ours,
        count / ours * 1000, written.rows());
    written.print();
    sqlite3 *db = importbench::create(bench.dir.path(), written);
    if (!db)
        return 1;
    QElapsedTimer clock;
    clock.start();
    const int walked = walk(mbox);
    const double parse = clock.nsecsElapsed() / 1e6;
    const int batches = importbench::batchesOf(ours);
    const double stored = importbench::insertRows(db, written, batches);
    sqlite3_close(db);
    if (walked != count) {
        std::printf("GMime walked %d of %d messages\n", walked, count);
        return 1;
    }
    std::printf("bare: GMime parser over the same file %.0f ms, the same records stored in %d transactions %.0f ms\n",
        parse, batches, stored);
    benchaim::ratio("message import against GMime and the bare inserts", ours, parse + stored, benchaim::kImport);
    if (server.isEmpty())
        return 0;
    // The same file into an installation on the server, beside the SQLite figure.
    const auto there = benchargs::serverInstallation(server);
    const Run theirs = importInto(*there, mbox);
    benchaim::ratioTo("server: message import", theirs.ms, "sqlite", ours, 2.0);
    if (!theirs.result.failure.isEmpty() || theirs.result.total != r.total) {
        std::fprintf(stderr, "the server's import differs from SQLite's: %lld of %d messages, %s\n",
            static_cast<long long>(theirs.result.total), count, qPrintable(theirs.result.failure));
        return 1;
    }
    return 0;
}
