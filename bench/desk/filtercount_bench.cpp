// Count of a saved filter of three lines over 100,000 contacts (each one loaded with its addresses,
// numbers, e-mail addresses and user fields, tested, and the satisfying ones written to the run's
// work tables), against the same condition as one bare sqlite3 query. One figure per line. Given a
// test server (--km-server=FILE) the count runs again with the installation there, beside its SQLite
// figure, with the same contacts satisfying.
#include "bench/benchargs.h"
#include "bench/benchaim.h"
#include "bench/benchmust.h"
#include "bench/benchserver.h"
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
#include "data/dictionary/tables/km_filhdr.h"
#include "data/dictionary/tables/km_filters.h"
#include "data/dictionary/tables/km_link2.h"
#include "data/dictionary/tables/km_lkcom.h"
#include "data/dictionary/tables/km_member.h"
#include "data/dictionary/tables/km_userfld.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/wkmtmp1.h"
#include "data/dictionary/tables/wkmtmp2.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "desk/savedfilters.h"
#include "objects/contacts/contact.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/store/session.h"
#include "platform/ui/process.h"
#include "tests/support/installation.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace
{

// The filter: (Name contains "7" and Last name starts with "Name1") or ID equals "100000".
QString writeFilter(abc::Context &context)
{
    using namespace kmdata;
    abc::FileManager &headers = Access_KM_FILHDR(context);
    abc::FileManager &lines = Access_KM_FILTERS(context);
    BENCH_MUST(GV_CHKOPEN.OPENFILE(headers));
    BENCH_MUST(GV_CHKOPEN.OPENFILE(lines));
    auto &h = headers.rec<KM_FILHDR_Record>();
    // OID is not assigned in this function, so it is read only after both PRIMEFIELDS and the
    // insert have run. The filter's lines need it as their SOID.
    headers.PRIMEFIELDS();
    h.FILTER_DESC = "bench";
    BENCH_MUST(headers.insert());
    const QString oid = h.OID.str();
    // One line of the filter as it will be stored. The order of the members matters, because the
    // table below fills them by position.
    struct Line {
        const char *field, *value, *left, *right, *logic;
        std::int16_t relation;
    };
    // The symbol on a line joins it to the next one, so the last line has none. The bracket opens
    // on the first line and closes on the second, which keeps the "or" outside the pair.
    const Line all[]
        = { { "3", "7", "(", "", "and", 31 }, { "16", "Name1", "", ")", "or", 33 }, { "2", "100000", "", "", "", 1 } };
    std::int16_t seq = 0;
    for (const Line &l : all) {
        auto &r = lines.rec<KM_FILTERS_Record>();
        // The same record buffer serves each line, so it is cleared first to keep values of the
        // previous line out. The key is then set by hand, unlike the header's.
        lines.clearBuffer();
        r.OID = GV_CSYSTEM.GETOID(2);
        r.SOID = oid;
        r.SEQ = ++seq;
        r.FILTER_FIELD = l.field;
        r.RELATION_NO = l.relation;
        r.CONDITION_STR = l.value;
        r.PAREN_LEFT = l.left;
        r.PAREN_RIGHT = l.right;
        r.LOGIC_SYMBOL = l.logic;
        BENCH_MUST(lines.insert());
    }
    return oid;
}

// The same condition as one query of bare sqlite3 (LIKE is as blind to case as the filter).
std::int64_t countBare(const QString &dbPath, double &seconds)
{
    // The clock covers opening, preparing, running and closing, so each call pays for a fresh
    // connection.
    QElapsedTimer t;
    t.start();
    sqlite3 *db = nullptr;
    sqlite3_open_v2(dbPath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *s = nullptr;
    // Stays -1 unless the statement both prepares and yields its row, so a failed query cannot
    // pass for a count of zero.
    std::int64_t n = -1;
    if (sqlite3_prepare_v2(db,
            "SELECT COUNT(*) FROM km_contact WHERE (NAME1 LIKE '%7%' AND LAST_NAME LIKE 'Name1%') "
            "OR ID_NO = '100000'",
            -1, &s, nullptr)
            == SQLITE_OK
        && sqlite3_step(s) == SQLITE_ROW)
        n = sqlite3_column_int64(s, 0);
    // The statement has to go before the connection: sqlite3_close refuses to close while one is
    // still open. Finalizing a null statement, as after a failed prepare, does nothing.
    sqlite3_finalize(s);
    sqlite3_close(db);
    seconds = t.nsecsElapsed() / 1e9;
    return n;
}

// The count of the saved filter on the installation `inst`, its contacts written first; examined -1
// when it cannot be run.
struct Count {
    double seconds = 0;
    std::int64_t satisfying = 0;
    // Set only once a count has run to its end. Each early return in countOn leaves it at -1, and
    // main tests for that.
    std::int64_t examined = -1;
};

// Runs once for the SQLite installation and, if a server is given, again for that one. Each call
// points the global table paths at its own installation, so they stay on the last one used.
Count countOn(const testsupport::TempInstallation &inst, int contacts)
{
    Count f;
    const QString &install = inst.install();
    const QString &data = inst.data();
    using namespace kmdata;
    GV3_FP_KM_CONTACT = data + QStringLiteral("km_contact.tps");
    GV3_FP_KM_COMPANY = data + QStringLiteral("km_company.tps");
    GV3_FP_HV_ADDRESS = data + QStringLiteral("hv_address.tps");
    GV3_FP_HV_COMM = data + QStringLiteral("hv_comm.tps");
    GV3_FP_HV_MADDR = data + QStringLiteral("hv_maddr.tps");
    GV3_FP_KM_USERFLD = data + QStringLiteral("km_userfld.tps");
    GV3_FP_KM_CTRL = data + QStringLiteral("km_ctrl.tps");
    GV3_FP_KM_LINK2 = data + QStringLiteral("km_link2.tps");
    GV3_FP_KM_MEMBER = data + QStringLiteral("km_member.tps");
    GV3_FP_KM_LKCOM = data + QStringLiteral("km_lkcom.tps");
    GV3_FP_KM_FILTERS = data + QStringLiteral("km_filters.tps");
    GV3_FP_KM_FILHDR = data + QStringLiteral("km_filhdr.tps");
    GV2_FP_LETRANS = data + QStringLiteral("letrans.tps");
    GV2_FP_LETXSUB = data + QStringLiteral("letxsub.tps");
    // These three tables lie in the installation folder, unlike the ones above, which belong to
    // the data folder.
    GV3_FP_HV_COUNTRY = install + QStringLiteral("hv_country.tps");
    GV3_FP_HV_FLDGRP = install + QStringLiteral("hv_fldgrp.tps");
    GV3_FP_HV_FLDITM = install + QStringLiteral("hv_flditm.tps");

    abc::Context context(kmdata::registry());
    {
        // The contacts, written once (not timed).
        CCONTACTOBJ c(context);
        c.INIT(GV_CSYSTEM);
        // One transaction spans all the contacts, and a failed save returns before the commit. The
        // single object `c` is reused, with newContact() starting each one.
        store::Transaction unit(context.session());
        static const char *const cities[] = { "London", "Leeds", "Bristol", "York", "Bath" };
        for (int i = 0; i < contacts; ++i) {
            c.newContact();
            // The first contact gets "100000", the ID that the filter's last line asks for. It
            // satisfies the filter through that line alone, as its name "Contact 0" holds no 7.
            c.ID_NO = QString::number(100000 + i);
            c.NAME1 = QStringLiteral("Contact %1").arg(i);
            // Remainders 1, 10 to 19 and 100 to 199 give names starting with "Name1", 111 of the
            // 977. Contact 17 ("Contact 17", "Name17") meets both bracketed lines; contact 7
            // ("Name7") meets only the first.
            c.LAST_NAME = QStringLiteral("Name%1").arg(i % 977);
            c.GENDER = i % 2 ? "M" : "F";
            // Years run from 1950 to 1999 and days stop at 28, so each combination is a real date
            // in any month.
            c.BIRTHDAY = rt::makeDate(1950 + i % 50, 1 + i % 12, 1 + i % 28);
            c.BIZADDR.ADDRESS1 = QStringLiteral("%1 High Street").arg(i % 300);
            c.BIZADDR.CITY = cities[i % 5];
            c.BIZADDR.ZIPCODE = QStringLiteral("AB%1").arg(i % 99);
            // Shifted by two places, so the home city always differs from the business city:
            // contact 0 has London and Bristol.
            c.HOMEADDR.CITY = cities[(i + 2) % 5];
            c.COMMDEV.PHONE1 = QStringLiteral("0161 %1").arg(i);
            c.EMAILADDR.EMAIL[0] = QStringLiteral("contact%1@example.org").arg(i);
            c.USERFLDOBJ.USERSTR[0] = QStringLiteral("Region %1").arg(i % 7);
            c.USERFLDOBJ.USERFLAG[0] = std::int16_t(i % 2);
            c.USERFLDOBJ.USERNUMBER[0] = rt::Decimal(i % 1000);
            if (c.SAVE() != 0) {
                std::printf("could not write the contacts\n");
                return f;
            }
        }
        // The commit comes before the count, which is not handed this context and should find the
        // contacts already stored.
        BENCH_MUST(unit.commit());
    }

    benchargs::settle(data);
    const QString filter = writeFilter(context);

    // The clock starts after the contacts and the filter are written. It stops after the block
    // below has closed, so destroying the count is part of the figure.
    QElapsedTimer t;
    t.start();
    {
        desk::FilterCount count(desk::FilterKind::Contact);
        if (count.start(filter) != 0) {
            std::printf("the filter was refused\n");
            return f;
        }
        ui::Progress progress;
        // step() returning false only ends the loop; failed() then tells a finished count from a
        // broken one. The reason is read from `progress`, which therefore has to outlive the loop.
        while (count.step(progress)) { }
        if (count.failed()) {
            std::printf("the count failed: %s\n", qPrintable(progress.failure()));
            return f;
        }
        f.satisfying = count.satisfying();
        f.examined = count.examined();
    }
    f.seconds = t.nsecsElapsed() / 1e9;
    return f;
}


} // namespace

int main(int argc, char **argv)
{
    // Its own installation stays in SQLite files; given a test server, the filter counts there too.
    QString server = benchargs::takeServer(argc, argv);
    QCoreApplication app(argc, argv);
    const int contacts = benchargs::size(argc, argv, 1, 1, 100000);
    // An empty string from here means that no server run takes place, and main ends after the
    // SQLite figures.
    server = benchargs::serverUpTo(server, contacts);
    const testsupport::TempInstallation bench(testsupport::kBench);
    const QString &data = bench.data();
    const Count ours = countOn(bench, contacts);
    if (ours.examined < 0)
        return 1;
    const double countSeconds = ours.seconds;
    const std::int64_t satisfying = ours.satisfying, examined = ours.examined;

    // Keeps the fastest of three runs. The starting value is far above any real time, so the first
    // run replaces it. The filter's own count is timed only once.
    double bareSeconds = 1e9;
    std::int64_t bare = 0;
    for (int run = 0; run < 3; ++run) {
        double s = 0;
        bare = countBare(data + QStringLiteral("kestrova.db"), s);
        bareSeconds = std::min(bareSeconds, s);
    }

    // The filter's count and the bare one are printed side by side for the reader to compare. The
    // exit code does not depend on their agreement, only on the number examined.
    std::printf("contacts %lld satisfying %lld bare_query_count %lld\n", static_cast<long long>(examined),
        static_cast<long long>(satisfying), static_cast<long long>(bare));
    std::printf("filter_count_seconds %.2f\n", countSeconds);
    std::printf("filter_count_contacts_per_s %.0f\n", examined / countSeconds);
    std::printf("bare_query_seconds %.4f\n", bareSeconds);
    benchaim::ratio("filter count against one bare counting query", countSeconds * 1000, bareSeconds * 1000,
        benchaim::kBulk);
    // Each contact written has to be examined, no more and no fewer, or the run ends with exit
    // code 1.
    if (examined != contacts)
        return 1;
    if (server.isEmpty())
        return 0;
    // The same contacts with the installation on the server, beside the SQLite figure.
    const auto there = benchargs::serverInstallation(server);
    const Count theirs = countOn(*there, contacts);
    benchaim::ratioTo("server: filter count", theirs.seconds * 1000, "sqlite", countSeconds * 1000, 2.0);
    // This also catches a server run that failed: its examined count is then -1, which cannot
    // equal the SQLite figure.
    if (theirs.examined != examined || theirs.satisfying != satisfying) {
        std::fprintf(stderr, "the server's count differs from SQLite's: %lld of %lld\n",
            static_cast<long long>(theirs.satisfying), static_cast<long long>(theirs.examined));
        return 1;
    }
    return 0;
}
