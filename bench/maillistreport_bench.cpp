// The mailing-list report over a list of 100,000 contacts: recipients built, every contact's row
// written to the work table on disk, the table printed in name order and in date-then-name order.
// One figure per line.
#include "bench/benchinstall.h"
#include "crm/objects/listtools.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/km_member.h"
#include "mail/maillistreport.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/run.h"
#include "platform/rt/messages.h"
#include "platform/store/session.h"
#include "sys/setallfilename.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int contacts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const BenchInstallation bench;
    using namespace kmdata;
    // Every table named as the program names them at login: the report's contact object opens its
    // satellites (addresses, user fields, links, the ledger of linked accounts) as well.
    GV_CSYSTEM.KM.DATAPATH = bench.data;
    SETALLFILENAME();

    // A box shown while the report runs (a table that cannot be opened, say) fails the bench.
    rt::ScriptedMessages boxes;
    abc::Context context(kmdata::registry());
    const QString list = listtools::findOrCreateList(context, QStringLiteral("Everyone"));
    {
        // The contacts and their list entries, written once (not timed).
        abc::FileManager &c = Access_KM_CONTACT(context);
        abc::FileManager &m = Access_HV_MADDR(context);
        abc::FileManager &d = Access_KM_MAILDTL(context);
        for (abc::FileManager *fm : { &c, &m, &d })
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
        unit.commit();
    }
    for (const std::uint8_t order : { std::uint8_t(0), std::uint8_t(1) }) {
        MailingListReportParams params;
        params.listOid = list;
        params.title = QStringLiteral("MAILING LIST");
        params.order = order;
        std::unique_ptr<report::ReportProcedure> procedure = makeMailingListReport(params);
        report::Progress progress;
        QElapsedTimer t;
        t.start();
        const report::RunResult result = report::runReport(*procedure, progress);
        if (result.status != report::RunResult::Status::Completed) {
            std::printf("the report did not complete: %s\n", qPrintable(result.message.text));
            return 1;
        }
        std::printf("mailing-list report, %d contacts, order %s: %.2f s, %d pages\n", contacts,
            order == 0 ? "by name" : "by date added", t.nsecsElapsed() / 1e9, result.pages.count());
    }
    if (boxes.count() > 0) {
        std::printf("message boxes shown: %d\n%s\n", boxes.count(), qPrintable(boxes.texts().join(u'\n')));
        return 1;
    }
    std::printf("message boxes shown: 0\n");
    return 0;
}
