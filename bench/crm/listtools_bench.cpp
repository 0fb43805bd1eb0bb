// The mailing-list tools on a list of 100,000 contacts with an address each: splitting it into lists
// of 10,000, merging it into a list that holds half of it, the word filter copying the matches and
// the exclude filter by domain. No bare side: the times are printed alone.

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/km_member.h"
#include "data/dictionary/tables/km_mexd.h"
#include "data/kmdata.h"
#include "objects/lists/listtools.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/store/session.h"
#include "tests/support/installation.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace
{

// The labels printed in `main` spell out 100000, 50000 and 2000 as text, so a change here has to
// be carried into them.
constexpr int kContacts = 100000;

// Writes the contacts, their addresses, the entries of both lists and one exclusion in a single
// transaction. An insert or commit result that tests true is an error here, so each early return
// leaves before the commit.
bool fill(abc::Context &ctx, const QString &list, const QString &half)
{
    using namespace kmdata;
    store::Transaction tx(ctx.session());
    abc::FileManager &kmc = Access_KM_CONTACT(ctx);
    abc::FileManager &addr = Access_HV_MADDR(ctx);
    abc::FileManager &dtl = Access_KM_MAILDTL(ctx);
    abc::FileManager &mexd = Access_KM_MEXD(ctx);
    for (abc::FileManager *fm : { &kmc, &addr, &dtl, &mexd })
        if (!GV_CHKOPEN.OPENFILE(*fm).ok())
            return false;
    // These refer to the buffers the managers insert from, so each one is cleared before it is
    // filled again.
    KM_CONTACT_Record &c = KM_CONTACT_RECORD(ctx);
    HV_MADDR_Record &a = HV_MADDR_RECORD(ctx);
    KM_MAILDTL_Record &d = KM_MAILDTL_RECORD(ctx);
    for (int i = 0; i < kContacts; ++i) {
        const QString oid = QStringLiteral("C%1").arg(i, 8, 10, QLatin1Char('0'));
        kmc.clearBuffer();
        c.OID = oid;
        c.ID_NO = QString::number(i);
        c.NAME1 = QStringLiteral("Person %1").arg(i);
        c.SRC_MODULE = "MCR";
        addr.clearBuffer();
        a.OID = QStringLiteral("A") + oid;
        a.SOID = oid;
        a.TYPE1 = "EMAIL1";
        a.SRC_MODULE = "MCR";
        // The domain repeats every 50 contacts, which gives each of the 50 domains 2,000
        // addresses. Contacts 3, 53 and 103 share d3, for instance.
        a.E_ADDRESS = QStringLiteral("p%1@d%2.example.test").arg(i).arg(i % 50);
        a.DEFAULT_EMAIL = 1;
        if (kmc.insert() || addr.insert())
            return false;
        for (const QString &target : { list, half }) {
            // Odd contacts are left out of the second list, which therefore starts with 50,000
            // entries, all of them also in the first.
            if (target == half && i % 2)
                continue;
            dtl.clearBuffer();
            // A contact can have an entry in both lists, so the letter in front keeps the two keys
            // apart: contact C00000002 gives LC00000002 and HC00000002.
            d.OID = (target == half ? QStringLiteral("H") : QStringLiteral("L")) + oid;
            d.MOID = target;
            d.SOID = oid;
            d.TYPE1 = "C";
            d.SRC_MODULE = "MCR";
            if (dtl.insert())
                return false;
        }
    }
    // The SOID is the name that `main` passes to the exclude filter. The domain has a capital D
    // while the addresses have a small one, so the 2,000 expected deletions depend on a match that
    // ignores case.
    KM_MEXD_Record &x = KM_MEXD_RECORD(ctx);
    mexd.clearBuffer();
    x.OID = "X1";
    x.SOID = "EXCL";
    x.E_ADDRESS = "D7.example.test";
    // The commit is attempted only when the last insert gave no error.
    return !mexd.insert() && !tx.commit();
}

// The time is printed even when the tool stopped or gathered errors; the line then says so, as the
// figure may cover only part of the work.
void figure(const char *what, qint64 ms, const listtools::RunResult &r)
{
    std::printf("%s: %lld ms (%lld entries%s)\n", what, static_cast<long long>(ms), static_cast<long long>(r.count),
        r.stop.isEmpty() && r.errors.isEmpty() ? "" : ", with errors");
}

} // namespace

int main(int argc, char **argv)
{
    const testsupport::TempInstallation bench(testsupport::kBench);
    QCoreApplication app(argc, argv);
    using namespace kmdata;
    const QString data = bench.data();
    GV3_FP_HV_MADDR = data + QStringLiteral("hv_maddr.tps");
    GV3_FP_KM_MAILDTL = data + QStringLiteral("km_maildtl.tps");
    GV3_FP_KM_MAILLIST = data + QStringLiteral("km_maillist.tps");
    GV3_FP_KM_MEMBER = data + QStringLiteral("km_member.tps");
    GV3_FP_KM_CONTACT = data + QStringLiteral("km_contact.tps");
    GV3_FP_KM_CTRL = data + QStringLiteral("km_ctrl.tps");
    GV3_FP_KM_MEXD = data + QStringLiteral("km_mexd.tps");
    abc::Context ctx(kmdata::registry());
    const QString list = listtools::findOrCreateList(ctx, QStringLiteral("All"));
    const QString half = listtools::findOrCreateList(ctx, QStringLiteral("Half"));
    // The lists are filled only when both have a key, because the entries store those keys as
    // their owner.
    if (list.isEmpty() || half.isEmpty() || !fill(ctx, list, half)) {
        std::fprintf(stderr, "could not build the data\n");
        return 1;
    }
    QElapsedTimer t;
    // Each later `restart` returns the time of the tool just run and starts the next measurement,
    // so printing one figure falls into the time of the next.
    t.start();
    listtools::RunResult r = listtools::splitList(ctx, list, 10000, QStringLiteral("Part"), {});
    figure("split 100000 into lists of 10000", t.restart(), r);
    r = listtools::mergeLists(ctx, { list }, half, {});
    figure("merge 100000 into a list holding 50000", t.restart(), r);
    // The dot after d3 matters: without it d30 to d39 would match too, giving 22,000 addresses in
    // place of 2,000. The second rule stays at its defaults.
    const listtools::Rule rules[2] = { { listtools::Contains, QStringLiteral("@d3.") }, {} };
    // The list for the matches is created within this statement, so that work is part of the
    // measured time.
    r = listtools::filterList(
        ctx, list, rules, listtools::findOrCreateList(ctx, QStringLiteral("Hits")), QString(), {});
    figure("word filter over 100000 (copy 2000 matches)", t.restart(), r);
    // Runs last because it deletes from `list`, which the other tools need whole for their figures
    // to fit their labels.
    r = listtools::excludeFilter(ctx, list, QStringLiteral("EXCL"), QString(), {});
    figure("exclude filter by domain over 100000 (delete 2000)", t.restart(), r);
    return 0;
}
