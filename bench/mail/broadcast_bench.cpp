// The SMTP broadcast against a bare libcurl client: 10,000 personalised, logged mails to a sink on
// loopback, then 10,000 prebuilt mails of the same size sent the same way (one mail at a time, the
// connection renewed after 20 mails) to the same sink. Prints both rates, their ratio and what the log's units cost per
// mail. Given a test server (--km-server=FILE) the broadcast runs again from an installation there,
// beside its SQLite time a mail.
#include "bench/benchargs.h"
#include "bench/benchaim.h"
#include "bench/benchmust.h"
#include "bench/benchserver.h"

#include "crm/broadcast/smtpbroadcast.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/hv_address.h"
#include "data/dictionary/tables/hv_comm.h"
#include "data/dictionary/tables/hv_country.h"
#include "data/dictionary/tables/hv_fldgrp.h"
#include "data/dictionary/tables/hv_flditm.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_link.h"
#include "data/dictionary/tables/km_link2.h"
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/km_member.h"
#include "data/dictionary/tables/km_mlog.h"
#include "data/dictionary/tables/km_mlogfly.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/dictionary/tables/km_msgdtl.h"
#include "data/dictionary/tables/km_userfld.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/net/mailbuild.h"
#include "platform/store/session.h"
#include "tests/crm/broadcast/helpertables.h"
#include "tests/support/installation.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

using namespace kmdata;

namespace
{

// Compares the program's mail broadcast with a minimal libcurl loop, both sending to a throwaway
// SMTP server on this machine. main starts the sink, runs bareRate(), then broadcastFrom(), then
// bareRate() again, and reports the rates. broadcastFrom() fills an installation through
// generate(), starts the broadcast and copies its counters into a Sending. The sink must outlive
// all the runs, including the optional one against a database server, since they share its port.
constexpr int kMails = 10000;

// The controller serves from its own thread, so the script blocks on standard input to stay alive.
// Its port is the first argument. launch() doesn't wait for the "ready" line; it probes the port
// instead.
const char *kSink = R"(
import asyncio, sys
from aiosmtpd.controller import Controller
class Discard:
    async def handle_DATA(self, server, session, envelope):
        return "250 OK"
c = Controller(Discard(), hostname="127.0.0.1", port=int(sys.argv[1]))
c.start()
print("ready", flush=True)
sys.stdin.read()
c.stop()
)";

// Listening on port 0 lets the system choose a free port. The socket closes on return, which
// leaves the port for the sink to bind.
quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// Owns the server process for the whole benchmark and kills it on destruction, so an early return
// from main leaves no sink running. kind records which server was started, for the report.
struct Sink {
    QProcess process;
    QString kind;
    // postfix's smtp-sink when it is installed, else aiosmtpd with a discarding handler.
    bool start(quint16 port)
    {
        // Given a list of folders, findExecutable looks in those and not in PATH.
        const QString postfix = QStandardPaths::findExecutable(QStringLiteral("smtp-sink"),
            { QStringLiteral("/usr/sbin"), QStringLiteral("/usr/lib/postfix/sbin"), QStringLiteral("/usr/bin") });
        if (!postfix.isEmpty()) {
            QStringList arguments;
            // Run by root, smtp-sink refuses to start without a user to drop to.
            if (::geteuid() == 0 && ::getpwnam("nobody"))
                arguments << QStringLiteral("-u") << QStringLiteral("nobody");
            arguments << QStringLiteral("127.0.0.1:%1").arg(port) << QStringLiteral("1000");
            // Skips smtp-sink when root has no "nobody" account: the arguments are then just
            // address and number, two in all. With the user option there are four, and the test
            // passes.
            if (::geteuid() != 0 || arguments.size() > 2) {
                kind = QStringLiteral("postfix smtp-sink");
                if (launch(postfix, arguments, port))
                    return true;
                // The same QProcess starts the fallback, so a first server that is running but not
                // answering has to be stopped before it.
                stop();
            }
        }
        kind = QStringLiteral("aiosmtpd (discarding handler)");
        return launch(QStringLiteral("/usr/bin/python3"),
            { QStringLiteral("-c"), QString::fromUtf8(kSink), QString::number(port) }, port);
    }
    // Starts the sink and waits until it takes connections; false when it ends or never answers.
    bool launch(const QString &program, const QStringList &arguments, quint16 port)
    {
        process.start(program, arguments);
        if (!process.waitForStarted(5000))
            return false;
        // Up to 500 probes, each waiting at most 100 ms for a connection plus a 20 ms pause, so
        // about a minute at the longest. A sink that has already exited ends the wait early.
        for (int i = 0; i < 500; ++i) {
            if (process.state() == QProcess::NotRunning)
                return false;
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            if (probe.waitForConnected(100))
                return true;
            QThread::msleep(20);
        }
        return false;
    }
    void stop()
    {
        // Makes a second call harmless, as when the destructor follows an explicit stop.
        if (process.state() == QProcess::NotRunning)
            return;
        // The wait after the kill lets the process finish before the object is reused or
        // destroyed.
        process.kill();
        process.waitForFinished();
    }
    ~Sink() { stop(); }
};

// libcurl's read callback. The pair holds the mail and how far it has been sent. A 1,700-byte mail
// read into a 1,000-byte buffer yields 1000, then 700, then 0, and the 0 tells libcurl that the
// upload is complete.
size_t readFrom(char *buffer, size_t size, size_t count, void *user)
{
    auto *cursor = static_cast<std::pair<const QByteArray *, qsizetype> *>(user);
    const size_t n = std::min(size * count, size_t(cursor->first->size() - cursor->second));
    std::memcpy(buffer, cursor->first->constData() + cursor->second, n);
    cursor->second += qsizetype(n);
    return n;
}

// The bare client: one easy handle, its connection kept for 20 mails, as the run's client does.
double bareRate(quint16 port, const net::BuiltMail &mail)
{
    // Returns mails per second. The mail arrives already built, so the loop measures sending
    // alone.
    const QByteArray url = "smtp://127.0.0.1:" + QByteArray::number(port);
    const QByteArray rcpt = "<" + mail.recipients.value(0) + ">";
    const QByteArray from = "<" + mail.envelopeFrom + ">";
    // libcurl keeps a pointer to this list and not a copy, so it is freed only after the handle is
    // cleaned up.
    curl_slist *to = curl_slist_append(nullptr, rcpt.constData());
    CURL *curl = curl_easy_init();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kMails; ++i) {
        // A new cursor for every mail; one left at the end of the data would make the next upload
        // empty.
        std::pair<const QByteArray *, qsizetype> cursor { &mail.data, 0 };
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
        curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, to);
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, &readFrom);
        curl_easy_setopt(curl, CURLOPT_READDATA, &cursor);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(mail.data.size()));
        // Closes the connection after mails 20, 40 and so on, which makes 500 connections for
        // 10,000 mails. For the others the handle keeps it open for reuse.
        curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, (i + 1) % 20 == 0 ? 1L : 0L);
        if (curl_easy_perform(curl) != CURLE_OK)
            std::fprintf(stderr, "bare client: send %d failed\n", i);
    }
    curl_easy_cleanup(curl);
    curl_slist_free_all(to);
    return kMails / (clock.nsecsElapsed() / 1e9);
}

// Writes a contact, an e-mail address and a list entry for each mail, then the one message. The
// table names are set first, before any table is opened. BENCH_MUST wraps each open, insert and
// the commit.
void generate(abc::Context &db, const QString &install, const QString &data)
{
    nameSendingTables(install, data);
    abc::FileManager &contacts = Access_KM_CONTACT(db);
    abc::FileManager &addresses = Access_HV_MADDR(db);
    abc::FileManager &entries = Access_KM_MAILDTL(db);
    abc::FileManager &messages = Access_KM_MSG(db);
    for (abc::FileManager *fm : { &contacts, &addresses, &entries, &messages })
        BENCH_MUST(GV_CHKOPEN.OPENFILE(*fm));
    // All 30,001 inserts share one transaction, so filling costs a single commit.
    store::Transaction unit(db.session());
    for (int i = 0; i < kMails; ++i) {
        // Contact 12 is C000012, its address record C000012M and its list entry EC000012. The
        // address and the entry both point back to the contact through SOID.
        const QString oid = QStringLiteral("C%1").arg(i, 6, 10, QLatin1Char('0'));
        // Cleared before each record, so that no field of the previous one is carried into the
        // next.
        contacts.clearBuffer();
        KM_CONTACT_RECORD(db).OID = oid;
        KM_CONTACT_RECORD(db).NAME1 = QStringLiteral("Name%1").arg(i);
        KM_CONTACT_RECORD(db).ID_NO = oid; // the contact number is unique
        // 1234 % 97 is 70, which is why the sample mail in main is addressed to Name1234 Family70.
        KM_CONTACT_RECORD(db).LAST_NAME = QStringLiteral("Family%1").arg(i % 97);
        BENCH_MUST(contacts.insert());
        addresses.clearBuffer();
        HV_MADDR_RECORD(db).OID = oid + u'M';
        HV_MADDR_RECORD(db).SOID = oid;
        HV_MADDR_RECORD(db).TYPE1 = "EMAIL1";
        HV_MADDR_RECORD(db).SRC_MODULE = "MCR";
        HV_MADDR_RECORD(db).E_ADDRESS = QStringLiteral("person%1@bench.test").arg(i);
        HV_MADDR_RECORD(db).DEFAULT_EMAIL = 1;
        BENCH_MUST(addresses.insert());
        entries.clearBuffer();
        KM_MAILDTL_RECORD(db).OID = u'E' + oid;
        // L1 is the list id that broadcastFrom() asks for, and M1 below is the message id.
        KM_MAILDTL_RECORD(db).MOID = "L1";
        KM_MAILDTL_RECORD(db).SOID = oid;
        KM_MAILDTL_RECORD(db).TYPE1 = "C";
        KM_MAILDTL_RECORD(db).SRC_MODULE = "MCR";
        BENCH_MUST(entries.insert());
    }
    messages.clearBuffer();
    KM_MSG_RECORD(db).OID = "M1";
    KM_MSG_RECORD(db).MSG_NAME = "Bench";
    KM_MSG_RECORD(db).SUBJ = "News for [[NAME]] [[LASTNAME]]";
    KM_MSG_RECORD(db).FROM_NAME = "Kestrova";
    KM_MSG_RECORD(db).FROM_ADDR = "news@kestrova.test";
    KM_MSG_RECORD(db).TEXT_TYPE = "T";
    KM_MSG_RECORD(db).SYSTEM1 = "utf-8";
    // The 1,500 filler characters match the sample's body, so both clients send mails of nearly
    // the same size.
    KM_MSG_RECORD(db).BODY_TEXT = QStringLiteral("Dear [[NAME]],\n") + QString(1500, u'x');
    BENCH_MUST(messages.insert());
    BENCH_MUST(unit.commit());
}

// A broadcast of the list to the sink on `port` from the installation `inst`, filled first.
struct Sending {
    // Stays false when the broadcast refuses to start; the counters are then all zero and main
    // must not divide by them.
    bool started = false;
    double seconds = 0;
    long sent = 0, errors = 0, units = 0, connections = 0;
    qint64 unitNs = 0, senderIdleNs = 0;
};

// Fills and sends through two separate contexts, so the broadcast doesn't share record buffers
// with the code that wrote the data. If start() refuses, the reason is printed and the result
// comes back with started false.
Sending broadcastFrom(const testsupport::TempInstallation &inst, quint16 port)
{
    abc::Context db(kmdata::registry());
    generate(db, inst.install(), inst.data());
    // Sits between the filling and the clock, so whatever time it takes is not charged to the
    // broadcast.
    benchargs::settle(inst.data());
    kmcrm::BroadcastState state;
    kmcrm::SmtpBroadcast::Setup setup;
    setup.listOid = QStringLiteral("L1");
    setup.messageOid = QStringLiteral("M1");
    setup.kind = QStringLiteral("1");
    setup.account.server = QStringLiteral("127.0.0.1");
    setup.account.port = port;
    setup.account.tls = net::TlsMode::None;
    abc::Context runContext(kmdata::registry());
    kmcrm::SmtpBroadcast run(runContext, setup, state);
    Sending out;
    QString why;
    if (!run.start(GV_CSYSTEM, why)) {
        std::printf("broadcast_bench: %s\n", qPrintable(why));
        return out;
    }
    out.started = true;
    QElapsedTimer clock;
    // Started after start() has succeeded: only run() is timed, not the setup.
    clock.start();
    run.run();
    out.seconds = clock.nsecsElapsed() / 1e9;
    // The counters are read once run() has returned, so they are the final figures.
    out.sent = long(state.sent.load());
    out.errors = long(state.errors.load());
    out.units = run.stats().units;
    out.unitNs = run.stats().unitNs;
    out.senderIdleNs = run.stats().senderIdleNs;
    out.connections = run.connections();
    return out;
}

} // namespace

int main(int argc, char *argv[])
{
    // Its own installation stays in SQLite files; given a test server, the broadcast runs from there too.
    const QString server = benchargs::takeServer(argc, argv);
    QCoreApplication app(argc, argv);
    testsupport::TempInstallation inst(testsupport::kBench);
    // Done before the first bareRate(), which already uses libcurl.
    net::initMailLibraries();
    const quint16 port = freePort();
    Sink sink;
    if (!sink.start(port)) {
        std::printf("broadcast_bench: no SMTP sink could be started\n");
        return 1;
    }
    std::printf("broadcast_bench: sink is %s\n", qPrintable(sink.kind));

    net::OutgoingMail sample;
    sample.from = QStringLiteral("Kestrova <news@kestrova.test>");
    // A four-digit number is typical: 9,000 of the 10,000 recipients have one, so the sample's
    // length is close to the average mail's.
    sample.to = QStringLiteral("person1234@bench.test");
    sample.subject = QStringLiteral("News for Name1234 Family70");
    sample.textBody = QStringLiteral("Dear Name1234,\n") + QString(1500, u'x');
    sample.charset = QStringLiteral("utf-8");
    // Built once and sent unchanged every time, whereas the broadcast has to personalise and log
    // each of its mails.
    const net::BuiltMail sampleMail = net::buildMail(sample);
    const double bareBefore = bareRate(port, sampleMail);

    const Sending ours = broadcastFrom(inst, port);
    if (!ours.started)
        return 1;
    const double runSeconds = ours.seconds;
    // Uses the mails actually sent, so failed ones don't raise the rate.
    const double runRate = ours.sent / runSeconds;

    // The bare client runs before and after the broadcast: a shared machine's load drifts, and the
    // mean of the two weighs the broadcast against the same conditions.
    const double bare = (bareBefore + bareRate(port, sampleMail)) / 2;

    std::printf("broadcast_bench: broadcast %ld of %d mails in %.2f s: %.0f mails/s (%ld errors)\n",
        ours.sent, kMails, runSeconds, runRate, ours.errors);
    std::printf("broadcast_bench: bare libcurl client: %.0f mails/s (mean of a run before and after)\n", bare);
    // The budget is checked as time a mail. If the bare client reached 2,000 mails/s, a mail would
    // take it 0.5 ms; 0.5 / 0.7 is about 0.71 ms, the same as 1,400 mails/s.
    std::printf("broadcast_bench: ratio %.1f%% of the bare client (budget 70%%)\n", 100.0 * runRate / bare);
    // At 70% of the bare client's rate a mail takes 1/0.7 of its time.
    benchaim::ratioTo("broadcast, time a mail against the bare libcurl client", 1000.0 / runRate, "bare libcurl",
        1000.0 / bare, 1.0 / 0.7);
    // At least 1, because the figures per mail divide by it even when nothing was sent.
    const long sent = std::max(1L, ours.sent);
    std::printf("broadcast_bench: durable units (marks, sent states) %ld, %.1f mails each, %.3f ms per mail; "
                "%ld connections\n",
        ours.units, double(sent) / std::max(1L, ours.units), ours.unitNs / 1e6 / sent, ours.connections);
    std::printf("broadcast_bench: the sender waited %.2f s for marked mails\n", ours.senderIdleNs / 1e9);
    // Without a server the benchmark ends here with 0, whatever the ratio was.
    if (server.isEmpty())
        return 0;
    // The same list and message with the installation on the server, to the same sink.
    const auto there = benchargs::serverInstallation(server);
    // broadcastFrom() fills this installation with the same generated records, so the sent and
    // error counts can be compared directly with the SQLite run.
    const Sending theirs = broadcastFrom(*there, port);
    std::printf("broadcast_bench: on the server %ld of %d mails in %.2f s (%ld errors), %ld durable units, "
                "%.3f ms per mail in them\n",
        theirs.sent, kMails, theirs.seconds, theirs.errors, theirs.units, theirs.unitNs / 1e6 / std::max(1L, theirs.sent));
    // Compares time a mail on the server with the SQLite run, using a factor of 2.0 where the
    // earlier check used 1/0.7.
    benchaim::ratioTo("server: broadcast, time a mail", 1000.0 * theirs.seconds / std::max(1L, theirs.sent), "sqlite",
        1000.0 * ours.seconds / sent, 2.0);
    // The exit code depends on the outcome and not on speed: the server run must start and match
    // SQLite's counts of sent mails and errors.
    if (!theirs.started || theirs.sent != ours.sent || theirs.errors != ours.errors) {
        std::fprintf(stderr, "the server's broadcast differs from SQLite's\n");
        return 1;
    }
    return 0;
}
