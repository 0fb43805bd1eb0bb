// One month's activity selection into the run's work table among 500,000 activities (ten years,
// every activity kept), against the bare DK_DATE range query of the same rows in sqlite3. The
// selection's steps run without their window. One figure per line.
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
#include "platform/store/session.h"
#include "reports/kmrptc/activityselection.h"
#include "tests/support/installation.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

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
    const std::pair<decltype(&GV3_FP_KM_ACT), const char *> tables[] = { { &GV3_FP_KM_CONTACT, "km_contact.tps" },
        { &GV3_FP_KM_COMPANY, "km_company.tps" }, { &GV3_FP_KM_CTRL, "km_ctrl.tps" },
        { &GV3_FP_KM_LINK2, "km_link2.tps" }, { &GV3_FP_HV_MADDR, "hv_maddr.tps" },
        { &GV3_FP_HV_ADDRESS, "hv_address.tps" }, { &GV3_FP_HV_COMM, "hv_comm.tps" },
        { &GV3_FP_KM_USERFLD, "km_userfld.tps" } };
    for (const auto &[path, name] : tables)
        *path = data + QString::fromLatin1(name);
    GV3_FP_HV_COUNTRY = bench.install() + QStringLiteral("hv_country.tps");
    GV3_FP_HV_FLDGRP = bench.install() + QStringLiteral("hv_fldgrp.tps");
    GV3_FP_HV_FLDITM = bench.install() + QStringLiteral("hv_flditm.tps");

    const rt::Date start = rt::today() - 3650;
    abc::Context context(kmdata::registry());
    {
        store::Transaction unit(context.session());
        abc::FileManager &people = Access_KM_CONTACT(context);
        abc::FileManager &acts = Access_KM_ACT(context);
        BENCH_MUST(GV_CHKOPEN.OPENFILE(people));
        BENCH_MUST(GV_CHKOPEN.OPENFILE(acts));
        auto &person = people.rec<KM_CONTACT_Record>();
        auto &act = acts.rec<KM_ACT_Record>();
        for (int i = 0; i < contacts; ++i) {
            people.clearBuffer();
            person.OID = QStringLiteral("C%1").arg(i, 31, 10, QLatin1Char('0'));
            person.ID_NO = QString::number(i);
            person.NAME1 = QStringLiteral("Contact %1").arg(i);
            BENCH_MUST(people.insert());
        }
        for (int i = 0; i < activities; ++i) {
            acts.clearBuffer();
            act.OID = QStringLiteral("A%1").arg(i, 31, 10, QLatin1Char('0'));
            act.ACTIVITY_DATE = start + i % 3650;
            act.ACTIVITY_TIME = 1 + (i / 3650) * 6000 % 8640000;
            act.SRC_MODULE = "MCR";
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
    const rt::Date to = from + 29;
    int kept = 0;
    const double ours = baresql::warmTimed([&] {
        CActivitySelection selection(context);
        selection.DAR.SELSTATUS.fill(1);
        selection.INIT(GV_CSYSTEM);
        selection.DAR.SETKEY = 1;
        selection.DAR.DATE1 = from;
        selection.DAR.DATE2 = to;
        context.useFreshWorkName(WKMTMP3::info());
        abc::FileManager &work = Access_WKMTMP3(context);
        BENCH_MUST(GV_CHKOPEN.OPENFILE(work));
        store::Transaction fill(context.session());
        selection.SETSTART();
        QString text;
        while (selection.selectNext(text)) { }
        BENCH_MUST(fill.commit());
        kept = selection.kept();
        work.close();
        BENCH_MUST(work.removeFile());
        return kept;
    });
    std::printf("activities: %d\n", activities);
    std::printf("kept in one month: %d\n", kept);
    sqlite3 *db = baresql::openReadOnly(data + QStringLiteral("kestrova.db"));
    if (!db) {
        std::printf("cannot open the data file\n");
        return 1;
    }
    const QByteArray range = QStringLiteral("SELECT * FROM km_act WHERE activity_date >= %1 AND activity_date <= %2 "
                                            "ORDER BY activity_date, activity_time")
                                 .arg(from)
                                 .arg(to)
                                 .toUtf8();
    const double bare = baresql::warmTimed([&] { return baresql::countRows(db, range.constData()); });
    baresql::printRatio("one month's selection against the bare DK_DATE range query", ours, bare);
    sqlite3_close(db);
    return 0;
}
