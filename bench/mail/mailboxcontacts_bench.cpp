// The personal mailbox's contact view at 50,000 contacts: its first screen (the contacts in name
// order, another user's private ones left out) and its search by the start of a name, read as the
// view reads them, beside bare sqlite3 reading the same rows by the same index. One figure per line.
// Given a test server (--km-server=FILE) the same contacts are planted there by bare SQL and the view
// is read again with the installation there, beside bare libpq reading the same rows by the schema's
// index of the names, with the same names shown.
#include "bench/benchargs.h"
#include "bench/baresqlite.h"
#include "bench/benchmust.h"
#include "bench/benchserver.h"
#include "bench/serverbare.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/store/collation.h"
#include "platform/ui/pagedtree.h"
#include "platform/ui/tablerows.h"
#include "tests/support/installation.h"
#include "tests/support/rawsql.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTreeWidget>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Contacts with names in scattered order; one in fifty private to another user: planted by bare SQL
// on the engine of the installation's folder `data`, after the record layer made the table.
bool fill(const QString &data, int contacts, bool server)
{
    kmdata::GV3_FP_KM_CONTACT = data + QStringLiteral("km_contact.tps");
    {
        abc::Context context(kmdata::registry());
        if (!GV_CHKOPEN.OPENFILE(kmdata::Access_KM_CONTACT(context)).ok())
            return false;
    }
    const std::string scattered = "(i * 7919) % " + std::to_string(contacts);
    const std::string six = server ? "lpad((" + scattered + ")::text, 6, '0')" : "printf('%06d', " + scattered + ")";
    const std::string sql = "BEGIN; WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < "
        + std::to_string(contacts - 1)
        + ") INSERT INTO km_contact (OID, SRC_MODULE, ID_NO, TRAN_NO, NAME1, PRIVATE, ENTERED_BY) SELECT 'C' || i, "
          "'MCR', 'N' || i, i + 1, 'Name ' || "
        + six
        + ", CASE WHEN i % 50 = 0 THEN 1 ELSE 0 END, CASE WHEN i % 50 = 0 THEN 'OTHER' ELSE 'BENCH' END FROM n; "
          "COMMIT;";
    if (const std::string failed = testsupport::rawSql(data, QString::fromStdString(sql)); !failed.empty()) {
        std::fprintf(stderr, "%s\n", failed.c_str());
        return false;
    }
    benchargs::settle(data);
    return true;
}

// The same rows by the name index: `rows` names at or after `from`, the private ones of others out.
double bare(const QString &db, int rows, const QByteArray &from)
{
    sqlite3 *h = baresql::openReadOnly(db);
    if (!h)
        return -1;
    const auto run = [&] {
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(h,
            "SELECT * FROM km_contact INDEXED BY km_contact__dk_name1 WHERE NAME1 COLLATE KMNOCASE >= ?1 AND (PRIVATE "
            "<> 1 "
            "OR ENTERED_BY = 'BENCH') "
            "ORDER BY NAME1 COLLATE KMNOCASE, rowid LIMIT ?2",
            -1, &s, nullptr);
        sqlite3_bind_text(s, 1, from.constData(), int(from.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(s, 2, rows);
        int n = 0;
        while (sqlite3_step(s) == SQLITE_ROW)
            ++n;
        sqlite3_finalize(s);
        return n;
    };
    const double out = baresql::warmTimed(run);
    sqlite3_close(h);
    return out;
}

// The same rows on the server by the schema's index of the names' sort keys, by a statement
// prepared once: the best of five runs.
double bareServer(PGconn *c, int rows, const QString &from)
{
    const std::string name = "names" + std::to_string(from.size());
    barepq::prepare(c, name.c_str(),
        "SELECT * FROM km_contact WHERE \"NAME1__k\" >= " + serverbare::sortKeyOf(from)
            + " AND (\"PRIVATE\" <> 1 OR \"ENTERED_BY\" = 'BENCH') ORDER BY \"NAME1__k\", rowid LIMIT "
            + std::to_string(rows));
    long read = 0;
    const double out = serverbare::best([&] {
        PGresult *r = barepq::run(c, name.c_str(), {});
        read = r ? PQntuples(r) : 0;
        PQclear(r);
    });
    return read > 0 ? out : -1.0;
}

struct Figures {
    double first = 0;
    double search = 0;
    QStringList shown; // the names the search brought
};

// The view's first screen and its search, timed on the installation whose contacts `data` holds.
Figures measure(const QString &data)
{
    kmdata::GV3_FP_KM_CONTACT = data + QStringLiteral("km_contact.tps");
    abc::Context context(kmdata::registry());
    BENCH_MUST(GV_CHKOPEN.OPENFILE(kmdata::Access_KM_CONTACT(context)));
    // The view's list and query, as the mailbox window builds them.
    ui::TableRows rows(kmdata::Relate_KM_CONTACT(context));
    const int name = rows.indexOf(QStringLiteral("NAME1"));
    const int oid = rows.indexOf(QStringLiteral("OID"));
    ui::RowQuery q;
    q.key = int(rows.keys().indexOf(QStringLiteral("DK_NAME1")));
    q.conditions = { ui::RowCondition::isNot(QStringLiteral("PRIVATE"), QStringLiteral("1"))
                         .orIs(QStringLiteral("ENTERED_BY"), QStringLiteral("BENCH")) };
    q.fields = { name, oid };
    Figures f;
    for (int pass = 0; pass < 2; ++pass) { // the first pass warms the tables, the second is timed
        QTreeWidget tree;
        ui::PagedTree pages(&tree, rows, [name, oid](QTreeWidgetItem &item, const ui::SourceRow &r) {
            item.setText(0, r.fields.value(name).trimmed());
            item.setData(0, Qt::UserRole, r.fields.value(oid));
        });
        QElapsedTimer t;
        t.start();
        pages.setQuery(q);
        f.first = ms(t);
        t.restart();
        pages.locate({ QStringLiteral("Name 025") });
        f.search = ms(t);
        f.shown.clear();
        for (int i = 0; i < tree.topLevelItemCount(); ++i)
            f.shown << tree.topLevelItem(i)->text(0);
    }
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    // Its own installation stays in SQLite files; given a test server, the view is read there too.
    const QString server = benchargs::takeServer(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int contacts = benchargs::size(argc, argv, 1, 1000, 50000);
    Figures ours;
    {
        const testsupport::TempInstallation bench(testsupport::kBench);
        if (!fill(bench.data(), contacts, false)) {
            std::printf("could not write the contacts\n");
            return 1;
        }
        std::printf("contacts: %d\n", contacts);
        ours = measure(bench.data());
        const QString db = bench.data() + QStringLiteral("kestrova.db");
        const int shown = int(ours.shown.size());
        std::printf("rows on the first screen: %d\n", shown);
        baresql::printRatio("contact view, first screen", ours.first, bare(db, shown, QByteArray()));
        baresql::printRatio("contact view, search by the start of a name", ours.search,
            bare(db, shown, QByteArrayLiteral("Name 025")));
    }
    // The contacts are planted by bare SQL, not added one by one through the record layer: the
    // server takes its load at the speed of SQLite's.
    if (server.isEmpty())
        return 0;
    const auto there = benchargs::serverInstallation(server);
    if (!fill(there->data(), contacts, true)) {
        std::printf("could not write the contacts on the server\n");
        return 1;
    }
    const Figures theirs = measure(there->data());
    PGconn *c = serverbare::connect(there->data());
    if (!c)
        return 1;
    const int shown = int(theirs.shown.size());
    benchaim::ratioTo("server: contact view, first screen", theirs.first, "bare libpq", bareServer(c, shown, QString()),
        benchaim::kBulk);
    benchaim::ratioTo("server: contact view, search by the start of a name", theirs.search, "bare libpq",
        bareServer(c, shown, QStringLiteral("Name 025")), benchaim::kBulk);
    PQfinish(c);
    if (theirs.shown != ours.shown) {
        std::fprintf(stderr, "the server's view shows other names than SQLite's\n");
        return 1;
    }
    return 0;
}
