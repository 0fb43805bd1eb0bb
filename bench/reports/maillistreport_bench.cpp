// The mailing-list report over a list of 100,000 contacts, in name order and in date-then-name
// order, timed in two parts: its figures (recipients built, every contact's row written to the work
// table on disk, the table read in order) against the bare statement an expert would write for the
// same lines (the list's entries joined to their contacts, first e-mail addresses and companies,
// sorted), checked line by line against what the report printed; its pages to PDF against
// QPdfWriter alone; and the first previewer page of the 100,000-line report (the run until its
// first page is made, read from its file and drawn, while the later pages are still being made)
// against the one-second aim.
#include "bench/benchargs.h"
#include "bench/baresqlite.h"
#include "bench/benchboxes.h"
#include "bench/benchmust.h"
#include "bench/reportbench.h"
#include "objects/lists/listtools.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/km_member.h"
#include "mail/reports/maillistreport.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/run.h"
#include "platform/rt/messages.h"
#include "platform/store/collation.h"
#include "platform/store/table.h"
#include "platform/store/session.h"
#include "sys/setallfilename.h"
#include "tests/support/installation.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

#include <sqlite3.h>

namespace
{

// The lines by a bare statement, in the report's order; milliseconds of the second of two runs.
double bareLines(const QString &data, abc::Context &c, const QString &list, std::uint8_t order, reportbench::Figures &lines)
{
    using namespace kmdata;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2((data + QStringLiteral("kestrova.db")).toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr)
        != SQLITE_OK)
        return -1;
    store::registerCollation(db);
    const std::string sql = "SELECT k.name1, coalesce(co.company_name, ''), coalesce(m.e_address, ''), d.date_updated FROM "
        + Access_KM_MAILDTL(c).table()->quotedName() + " d JOIN " + Access_KM_CONTACT(c).table()->quotedName()
        + " k ON k.oid = d.soid COLLATE KMNOCASE LEFT JOIN " + Access_HV_MADDR(c).table()->quotedName()
        + " m ON m.soid = k.oid COLLATE KMNOCASE AND m.src_module = 'MCR' AND m.type1 = 'EMAIL1' LEFT JOIN "
        + Access_KM_COMPANY(c).table()->quotedName()
        + " co ON co.oid = k.com_oid COLLATE KMNOCASE WHERE d.moid = ?1 AND d.type1 = 'C' ORDER BY "
        + (order == 1 ? "d.date_updated, " : "") + "k.name1 COLLATE KMNOCASE";
    baresql::printPlan(db, sql.c_str());
    double ms = -1;
    for (int pass = 0; pass < 2; ++pass) {
        lines.clear();
        QElapsedTimer t;
        t.start();
        sqlite3_stmt *s = baresql::prepare(db, sql.c_str());
        baresql::bindText(s, 1, list);
        const auto text = [s](int i) {
            return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, i)), sqlite3_column_bytes(s, i))
                .trimmed();
        };
        long n = 0;
        while (sqlite3_step(s) == SQLITE_ROW)
            lines[QStringLiteral("%1 ").arg(++n, 6, 10, QLatin1Char('0')) + text(0) + u'|' + text(1) + u'|' + text(2)]
                = { sqlite3_column_int64(s, 3) };
        sqlite3_finalize(s);
        ms = double(t.nsecsElapsed()) / 1e6;
    }
    sqlite3_close(db);
    return ms;
}

reportbench::Figures printedLines(const report::BandLog &log)
{
    reportbench::Figures out;
    long n = 0;
    for (const report::PrintedBand &b : log.printed(QStringLiteral("detail")))
        out[QStringLiteral("%1 ").arg(++n, 6, 10, QLatin1Char('0')) + b.value(QStringLiteral("NAME1")).text().trimmed()
            + u'|' + b.value(QStringLiteral("COMPANY_NAME")).text().trimmed() + u'|'
            + b.value(QStringLiteral("E_ADDRESS1")).text().trimmed()]
            = { b.value(QStringLiteral("DATE_ENTERED")).dateValue() };
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    // Its installation stays in SQLite files: it has no server pass of its own.
    benchargs::takeServer(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int contacts = benchargs::size(argc, argv, 1, 1, 100000);
    const testsupport::TempInstallation bench(testsupport::kBench);
    using namespace kmdata;
    // Every table named as the program names them at login: the report's contact object opens its
    // satellites (addresses, user fields, links, the ledger of linked accounts) as well.
    GV_CSYSTEM.KM.DATAPATH = bench.data();
    SETALLFILENAME();

    // A box shown while the report runs (a table that cannot be opened, say) fails the bench.
    benchboxes::Watch boxes;
    abc::Context context(kmdata::registry());
    const QString list = listtools::findOrCreateList(context, QStringLiteral("Everyone"));
    {
        // The contacts and their list entries, written once (not timed).
        abc::FileManager &c = Access_KM_CONTACT(context);
        abc::FileManager &m = Access_HV_MADDR(context);
        abc::FileManager &d = Access_KM_MAILDTL(context);
        // The companies' table stays empty: the report and the bare statement look for none in vain.
        for (abc::FileManager *fm : { &c, &m, &d, &Access_KM_COMPANY(context) })
            if (GV_CHKOPEN.OPENFILE(*fm)) {
                std::printf("could not open the tables\n");
                return 1;
            }
        store::Transaction unit(context.session());
        for (int i = 0; i < contacts; ++i) {
            const QString oid = QStringLiteral("C%1").arg(i, 8, 10, QLatin1Char('0'));
            c.clearBuffer();
            KM_CONTACT_RECORD(context).OID = oid;
            KM_CONTACT_RECORD(context).ID_NO = oid;
            KM_CONTACT_RECORD(context).NAME1 = QStringLiteral("Contact %1").arg((i * 7919) % contacts);
            KM_CONTACT_RECORD(context).SRC_MODULE = "MCR";
            m.clearBuffer();
            HV_MADDR_RECORD(context).OID = oid + u'M';
            HV_MADDR_RECORD(context).SOID = oid;
            HV_MADDR_RECORD(context).TYPE1 = "EMAIL1";
            HV_MADDR_RECORD(context).SRC_MODULE = "MCR";
            HV_MADDR_RECORD(context).E_ADDRESS = QStringLiteral("contact%1@example.org").arg(i);
            d.clearBuffer();
            KM_MAILDTL_RECORD(context).OID = oid + u'D';
            KM_MAILDTL_RECORD(context).MOID = list;
            KM_MAILDTL_RECORD(context).SOID = oid;
            KM_MAILDTL_RECORD(context).TYPE1 = "C";
            KM_MAILDTL_RECORD(context).SRC_MODULE = "MCR";
            KM_MAILDTL_RECORD(context).DATE_UPDATED = rt::makeDate(2024, 1 + i % 12, 1 + i % 28);
            for (abc::FileManager *fm : { &c, &m, &d })
                if (const store::Error e = fm->insert()) {
                    std::printf("could not write the contacts: %s\n", qPrintable(e.text()));
                    return 1;
                }
        }
        BENCH_MUST(unit.commit());
    }
    for (const std::uint8_t order : { std::uint8_t(0), std::uint8_t(1) }) {
        const char *what = order == 0 ? "by name" : "by date added";
        reportbench::Figures bare;
        const double bareMs = bareLines(bench.data(), context, list, order, bare);
        MailingListReportParams params;
        params.listOid = list;
        params.title = QStringLiteral("MAILING LIST");
        params.order = order;
        std::unique_ptr<report::ReportProcedure> procedure = makeMailingListReport(params);
        report::BandLog log;
        // As the report frame runs it: the previewer shows the first page while the later ones
        // are still being made.
        const reportbench::Run run = reportbench::runShown(*procedure, &log);
        if (!run.completed())
            return 1;
        const double firstPage = run.firstPageMs;
        std::printf("mailing-list report, %d contacts, order %s: %d lines printed\n", contacts, what,
            log.count(QStringLiteral("detail")));
        reportbench::check(qPrintable(QStringLiteral("mailing-list report ") + what), bare, printedLines(log));
        reportbench::printRun(
            qPrintable(QStringLiteral("mailing-list report ") + what + QStringLiteral(", figures against the bare statement")),
            run, bareMs);
        if (order == 0) {
            benchaim::under("mailing-list report of 100,000 lines, run to the first previewer page", firstPage,
                benchaim::kFirstPreviewPageMs);
            reportbench::pdf("mailing-list report, pages to PDF against QPdfWriter", run.result.pages);
        }
    }
    return boxes.verdict();
}
