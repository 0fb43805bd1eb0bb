// One month's activity selection into the run's work table among 500,000 activities (ten years,
// every activity kept), against bare sqlite3 doing what the selection does for the same result: a
// work table of the same columns and keys in a database of its own, filled by one INSERT ... SELECT
// of the month's activities by the date key with their contacts' and companies' names, then
// removed. The selection's steps run without their window. One figure per line.
#include "bench/benchargs.h"
#include "bench/baresqlite.h"
#include "bench/benchmust.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/hv_address.h"
#include "data/dictionary/tables/hv_comm.h"
#include "data/dictionary/tables/hv_country.h"
#include "data/dictionary/tables/hv_fldgrp.h"
#include "data/dictionary/tables/hv_flditm.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_act.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_link2.h"
#include "data/dictionary/tables/km_userfld.h"
#include "data/dictionary/tables/wkmtmp3.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/store/collation.h"
#include "platform/store/session.h"
#include "reports/kmrptc/activityselection.h"
#include "tests/support/installation.h"

#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

// The load, the program's selection and the bare fill share one installation. The load commits
// before either is timed, and the bare side opens the same database by its own connection, so both
// read the same rows.
int main(int argc, char **argv)
{
    // Its installation stays in SQLite files: it has no server pass of its own.
    benchargs::takeServer(argc, argv);
    const int activities = benchargs::size(argc, argv, 1, 1, 500000);
    const int contacts = 5000;
    const testsupport::TempInstallation bench(testsupport::kBench);
    const QString &data = bench.data();
    GV_CSYSTEM.FM.DT = "@d6";
    using namespace kmdata;
    GV3_FP_KM_ACT = data + QStringLiteral("km_act.tps");
    // The element type is taken from one path variable, so a path added here must have that same
    // type. The paths are filled in before the context below is made.
    const std::pair<decltype(&GV3_FP_KM_ACT), const char *> tables[] = { { &GV3_FP_KM_CONTACT, "km_contact.tps" },
        { &GV3_FP_KM_COMPANY, "km_company.tps" }, { &GV3_FP_KM_CTRL, "km_ctrl.tps" },
        { &GV3_FP_KM_LINK2, "km_link2.tps" }, { &GV3_FP_HV_MADDR, "hv_maddr.tps" },
        { &GV3_FP_HV_ADDRESS, "hv_address.tps" }, { &GV3_FP_HV_COMM, "hv_comm.tps" },
        { &GV3_FP_KM_USERFLD, "km_userfld.tps" } };
    for (const auto &[path, name] : tables)
        *path = data + QString::fromLatin1(name);
    // These three tables are read from the installation folder, while the ones above lie in the
    // data folder.
    GV3_FP_HV_COUNTRY = bench.install() + QStringLiteral("hv_country.tps");
    GV3_FP_HV_FLDGRP = bench.install() + QStringLiteral("hv_fldgrp.tps");
    GV3_FP_HV_FLDITM = bench.install() + QStringLiteral("hv_flditm.tps");

    // The dates run from this day for 3650 days, so the last activity date is yesterday.
    const rt::Date start = rt::today() - 3650;
    abc::Context context(kmdata::registry());
    {
        // One transaction holds the whole load. A return before the commit leaves the tables
        // without these rows.
        store::Transaction unit(context.session());
        abc::FileManager &people = Access_KM_CONTACT(context);
        abc::FileManager &acts = Access_KM_ACT(context);
        BENCH_MUST(GV_CHKOPEN.OPENFILE(people));
        BENCH_MUST(GV_CHKOPEN.OPENFILE(acts));
        auto &person = people.rec<KM_CONTACT_Record>();
        auto &act = acts.rec<KM_ACT_Record>();
        for (int i = 0; i < contacts; ++i) {
            people.clearBuffer();
            // The key is a letter and 31 digits, 32 characters in all. The activities build their
            // contact link by the same pattern, and the two must stay alike or the names are not
            // found.
            person.OID = QStringLiteral("C%1").arg(i, 31, 10, QLatin1Char('0'));
            person.ID_NO = QString::number(i);
            person.NAME1 = QStringLiteral("Contact %1").arg(i);
            BENCH_MUST(people.insert());
        }
        for (int i = 0; i < activities; ++i) {
            acts.clearBuffer();
            act.OID = QStringLiteral("A%1").arg(i, 31, 10, QLatin1Char('0'));
            // Activities are dealt out one a day, round after round. With 500,000 of them there
            // are 136 full rounds and 3600 left over, so the first 3600 days hold 137 and the last
            // 50 hold 136.
            act.ACTIVITY_DATE = start + i % 3650;
            // The time moves on by 6000 with each round of 3650 and is at least 1. Activity 7300
            // is in round 2, so it falls on the first day with time 12001.
            act.ACTIVITY_TIME = 1 + (i / 3650) * 6000 % 8640000;
            act.SRC_MODULE = "MCR";
            // The contacts are used in turn, so 500,000 activities give each of the 5000 contacts
            // 100.
            act.CONTACT_PERSON = QStringLiteral("C%1").arg(i % contacts, 31, 10, QLatin1Char('0'));
            act.COMMENTS = QStringLiteral("Activity %1").arg(i);
            act.STAT = "N";
            if (!acts.insert().ok()) {
                std::printf("could not write the activities\n");
                return 1;
            }
        }
        BENCH_MUST(unit.commit());
    }

    const rt::Date from = start + 1800;
    // Both ends count, so the window is 30 days. At 137 activities a day a full-size run has 4110
    // of them in it.
    const rt::Date to = from + 29;
    int kept = 0;
    // The timed body makes its own work table and removes it again, so a repeated run starts from
    // the same state.
    const double ours = baresql::warmTimed([&] {
        CActivitySelection selection(context);
        selection.DAR.SELSTATUS.fill(1);
        selection.INIT(GV_CSYSTEM);
        // The key and the dates are set after INIT and before SETSTART, which starts the selection
        // from them.
        selection.DAR.SETKEY = 1;
        selection.DAR.DATE1 = from;
        selection.DAR.DATE2 = to;
        // The fresh name must be in place before the work table is opened, as the open goes by it.
        context.useFreshWorkName(WKMTMP3::info());
        abc::FileManager &work = Access_WKMTMP3(context);
        BENCH_MUST(GV_CHKOPEN.OPENFILE(work));
        // The whole fill is one transaction, as on the bare side, and its commit is part of the
        // measured time.
        store::Transaction fill(context.session());
        selection.SETSTART();
        QString text;
        // The loop has no body because selectNext does the work. The text it hands back is not
        // used here.
        while (selection.selectNext(text)) { }
        BENCH_MUST(fill.commit());
        kept = selection.kept();
        work.close();
        BENCH_MUST(work.removeFile());
        return kept;
    });
    std::printf("activities: %d\n", activities);
    std::printf("kept in one month: %d\n", kept);
    sqlite3 *db = nullptr;
    // An attached database opens with the main one's flags: the work table's file is made by it.
    if (sqlite3_open_v2((data + QStringLiteral("kestrova.db")).toUtf8().constData(), &db,
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK) {
        std::printf("cannot open the data file\n");
        return 1;
    }
    // SQLite refuses a statement that names a collation the connection does not know, and the
    // joins below name KMNOCASE.
    store::registerCollation(db);
    // The work table's columns: an activity's by name, the two names looked up; its keys as the
    // program makes them.
    const store::TableDef &work = WKMTMP3::info().store;
    const store::TableDef &acts = KM_ACT::info().store;
    std::string columns;
    std::string values;
    // The two lists grow in step, so the nth column always receives the nth value.
    for (int i = 0; i < work.columnCount; ++i) {
        const std::string name = work.columns[i].name;
        std::string value;
        // The two looked-up names are settled first. The search through the activity's columns
        // runs only while no value is found, so it cannot replace them.
        if (name == "CONTACT_NAME")
            value = "c.\"NAME1\"";
        else if (name == "COMPANY_NAME")
            value = "co.\"COMPANY_NAME\"";
        for (int j = 0; value.empty() && j < acts.columnCount; ++j)
            if (QByteArray(acts.columns[j].name).compare(name.c_str(), Qt::CaseInsensitive) == 0)
                value = "a.\"" + std::string(acts.columns[j].name) + "\"";
        // A work column with no source is left out of both lists, and so out of the bare table as
        // well.
        if (value.empty())
            continue;
        columns += (columns.empty() ? "\"" : ", \"") + name + "\"";
        values += (values.empty() ? "" : ", ") + value;
    }
    // The columns carry no types, which SQLite allows; the values are stored as they come from the
    // source tables.
    std::string create = "CREATE TABLE w.work (" + columns + ");";
    // The keys are made before the rows go in, so the INSERT pays for keeping them up. Dynamic
    // keys are passed over.
    for (int k = 0; k < work.keyCount; ++k)
        if (!work.keys[k].dynamic())
            create += baresql::keySql(work, k, "w", "work") + ";";
    // The left joins keep an activity whose contact or company is missing. No company is loaded
    // here, so COMPANY_NAME comes out null in each row.
    const std::string fill = "INSERT INTO w.work (" + columns + ") SELECT " + values
        + " FROM km_act a LEFT JOIN km_contact c ON c.oid = a.contact_person COLLATE KMNOCASE "
          "LEFT JOIN km_company co ON co.oid = c.com_oid COLLATE KMNOCASE WHERE a.activity_date BETWEEN "
        + std::to_string(from) + " AND " + std::to_string(to) + " ORDER BY a.activity_date, a.activity_time";
    const QByteArray workFile = QFile::encodeName(data + QStringLiteral("bare_work.db"));
    const double bare = baresql::warmTimed([&] {
        // A file left from an earlier run would already hold the table, and CREATE TABLE would
        // fail.
        QFile::remove(QString::fromLocal8Bit(workFile));
        const std::string attach = "ATTACH DATABASE '" + workFile.toStdString() + "' AS w";
        long rows = 0;
        // The chain stops at the first statement that fails, and the row count then stays 0.
        if (baresql::exec(db, attach.c_str()) && baresql::exec(db, "BEGIN") && baresql::exec(db, create.c_str())
            && baresql::exec(db, fill.c_str())) {
            rows = long(sqlite3_changes(db));
            baresql::exec(db, "COMMIT");
        }
        // The file is let go before it is deleted, and the name w is free for the next ATTACH.
        baresql::exec(db, "DETACH DATABASE w");
        QFile::remove(QString::fromLocal8Bit(workFile));
        return rows;
    });
    baresql::printRatio("one month's selection against the bare work-table fill", ours, bare);
    sqlite3_close(db);
    return 0;
}
