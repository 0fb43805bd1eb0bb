// The desk's batch tools at a real office's scale: the user-log purge of 100,000 entries with
// their export, and leading zeros over 100,000 contacts, each against a bare sqlite3 DELETE or
// UPDATE of the same rows. One figure per line.
#include "bench/benchargs.h"
#include "bench/benchaim.h"
#include "bench/benchmust.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_lkcom.h"
#include "data/dictionary/tables/userlog.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "desk/batchtools.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/inifile.h"
#include "platform/store/collation.h"
#include "platform/store/session.h"
#include "platform/ui/process.h"
#include "tests/support/installation.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace
{

// The result is wall-clock time with its fraction kept: 1,500,000 ns comes back as 1.5. Objects
// that the callable creates inside itself are also destroyed inside the measured span.
double millis(const std::function<void()> &run)
{
    QElapsedTimer t;
    t.start();
    run();
    return t.nsecsElapsed() / 1e6;
}

// Writes all entries in one transaction and returns false before the commit as soon as an insert
// fails. main calls it twice with the same arguments, so the second call puts back the very
// entries that the purge removed.
bool fillLog(abc::Context &context, int rows, rt::Date first)
{
    store::Transaction unit(context.session());
    abc::FileManager &log = kmdata::Access_USERLOG(context);
    BENCH_MUST(GV_CHKOPEN.OPENFILE(log));
    auto &rec = log.rec<kmdata::USERLOG_Record>();
    for (int i = 0; i < rows; ++i) {
        log.clearBuffer();
        rec.USERID = i % 3 ? "BENCH" : "OTHER";
        // 300 entries share a day: entry 299 still falls on `first`, entry 300 on the next day,
        // and entry 99,999 on day 333 after it.
        rec.AUDDATE = first + i / 300;
        // Runs from 1 to 2,990,001 in steps of 10,000 and starts again with each new day, so no
        // two entries share both date and time.
        rec.AUDTIME = 1 + (i % 300) * 10000;
        // The comma here and the double quotes in MEMO1 are characters that a CSV export has to
        // quote or escape.
        rec.FUNCDESC = QStringLiteral("Function, number %1").arg(i % 97);
        rec.MEMO1 = QStringLiteral("Opened \"window\" %1").arg(i);
        // Wrapping at 30000 keeps the value inside 16 bits, whose maximum is 32767. SEQ therefore
        // repeats: entries 0 and 30,000 both carry 0.
        rec.SEQ = std::int16_t(i % 30000);
        rec.DOCNO = QString::number(i);
        if (!log.insert().ok())
            return false;
    }
    return unit.commit().ok();
}

bool fillContacts(abc::Context &context, int rows)
{
    store::Transaction unit(context.session());
    abc::FileManager &contacts = kmdata::Access_KM_CONTACT(context);
    BENCH_MUST(GV_CHKOPEN.OPENFILE(contacts));
    abc::FileManager &links = kmdata::Access_KM_LKCOM(context);
    BENCH_MUST(GV_CHKOPEN.OPENFILE(links));
    auto &kmc = contacts.rec<kmdata::KM_CONTACT_Record>();
    auto &lk = links.rec<kmdata::KM_LKCOM_Record>();
    for (int i = 0; i < rows; ++i) {
        contacts.clearBuffer();
        // One letter and 31 zero-padded digits make a key of 32 characters, distinct for each i.
        kmc.OID = QStringLiteral("C%1").arg(i, 31, 10, QLatin1Char('0'));
        // Scatters the names, so they are not inserted in name order: contact 1 gets number 7919
        // and contact 13 gets 102,947 % 100,000 = 2947. With 100,000 rows the largest product,
        // 791,892,081, still fits an int.
        kmc.NAME1 = QStringLiteral("Contact %1").arg((i * 7919) % rows);
        kmc.ID_NO = QString::number(i + 1);
        if (!contacts.insert().ok())
            return false;
        // Every tenth contact gets a link row that repeats its ID_NO as text, which makes 10,000
        // links for 100,000 contacts.
        if (i % 10 == 0) {
            links.clearBuffer();
            lk.OID = QStringLiteral("L%1").arg(i, 31, 10, QLatin1Char('0'));
            lk.ID = kmc.ID_NO.str();
            lk.TYPE1 = 1;
            lk.ACC_CODE = QStringLiteral("A%1").arg(i);
            if (!links.insert().ok())
                return false;
        }
    }
    return unit.commit().ok();
}

// Returns the number of rows changed, or -1 when the open or the SQL fails. Callers time the whole
// call, so opening and closing the connection count towards the bare figure.
int bareExec(const QString &file, const char *sql)
{
    sqlite3 *db = nullptr;
    // Without SQLITE_OPEN_CREATE a wrong path is an error instead of a new, empty database.
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return -1;
    // The keys' collation: without it sqlite3 cannot keep their indexes.
    store::registerCollation(db);
    char *error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK)
        std::printf("bare statement failed: %s\n", error ? error : "?");
    sqlite3_free(error);
    // Must be read before the close. BEGIN and COMMIT do not alter this count, so a script that
    // ends in COMMIT still reports the rows of its UPDATE.
    const int changed = sqlite3_changes(db);
    sqlite3_close(db);
    return rc == SQLITE_OK ? changed : -1;
}

} // namespace

int main(int argc, char **argv)
{
    const int rows = benchargs::size(argc, argv, 1, 1, 100000);
    const testsupport::TempInstallation bench(testsupport::kBench);
    const QString &install = bench.install();
    const QString &data = bench.data();
    using namespace kmdata;
    // The paths are set before the fill functions open the tables. The log lies in the
    // installation folder and the contacts in the data folder, which is why the two bare
    // statements open different kestrova.db files.
    GV_FP_USERLOG = install + QStringLiteral("userlog.tps");
    GV3_FP_KM_CONTACT = data + QStringLiteral("km_contact.tps");
    GV3_FP_KM_LKCOM = data + QStringLiteral("km_lkcom.tps");
    GV2_FP_COMPANY = data + QStringLiteral("company.tps");

    const rt::Date first = rt::makeDate(2025, 1, 1);
    // Reaches past the last entry: 100,000 / 300 + 1 = 334, while the last entry lies on day 333.
    // The range thus covers the whole log.
    const rt::Date last = first + rows / 300 + 1;
    std::printf("rows: %d\n", rows);
    double purgeMs = 0;
    double zerosMs = 0;
    {
        abc::Context context(kmdata::registry());
        if (!fillLog(context, rows, first)) {
            std::printf("could not write the user log\n");
            return 1;
        }
        QFile out(bench.dir.path() + QStringLiteral("/PurgeLog.csv"));
        out.open(QIODevice::WriteOnly);
        std::int64_t deleted = 0;
        const double ms = millis([&] {
            // The walk lives inside the timed callable, so its set-up and destruction are
            // measured, and its count has to be copied out before it goes. The work happens in the
            // loop's condition, which repeats until step() returns false.
            desk::UserLogPurge walk(context, first, last, &out, QStringLiteral("@d6"));
            ui::Progress progress;
            while (walk.step(progress)) { }
            deleted = walk.deleted();
        });
        out.close();
        std::printf("user-log purge with export, %lld rows, ms: %.2f\n", static_cast<long long>(deleted), ms);
        purgeMs = ms;
        // The bare DELETE needs the same rows to remove, so the log is written again, outside both
        // timings.
        if (!fillLog(context, rows, first)) {
            std::printf("could not write the user log again\n");
            return 1;
        }
    }
    int bare = 0;
    const double bareMs = millis([&] {
        // The temporary byte array behind constData() lives until the whole call expression ends,
        // so the pointer stays valid throughout bareExec. BETWEEN includes both end dates.
        bare = bareExec(install + QStringLiteral("kestrova.db"),
            QStringLiteral("DELETE FROM userlog WHERE auddate BETWEEN %1 AND %2")
                .arg(first)
                .arg(last)
                .toUtf8()
                .constData());
    });
    std::printf("bare: DELETE of %d rows, ms: %.2f\n", bare, bareMs);
    benchaim::ratio("user-log purge with export", purgeMs, bareMs, benchaim::kBulk);

    {
        abc::Context context(kmdata::registry());
        if (!fillContacts(context, rows)) {
            std::printf("could not write the contacts\n");
            return 1;
        }
        std::int64_t updated = 0;
        const double ms = millis([&] {
            desk::IdZeroFill walk(context, desk::IdTable::Contact, 8);
            ui::Progress progress;
            while (walk.step(progress)) { }
            updated = walk.updated();
        });
        std::printf("leading zeros, %lld contacts, ms: %.2f\n", static_cast<long long>(updated), ms);
        zerosMs = ms;
    }
    const double bareUpdate = millis([&] {
        // These contacts have already been through the walk, and the statement pads to nine
        // characters: an id of eight still gets 9 - 8 = 1 zero, while one of nine or more is left
        // alone.
        bare = bareExec(data + QStringLiteral("kestrova.db"),
            "BEGIN; UPDATE km_contact SET id_no = substr('00000000', 1, 9 - length(id_no)) || id_no "
            "WHERE length(id_no) < 9; COMMIT;");
    });
    std::printf("bare: UPDATE of %d contacts, ms: %.2f\n", bare, bareUpdate);
    benchaim::ratio("leading zeros", zerosMs, bareUpdate, benchaim::kBulk);
    return 0;
}
