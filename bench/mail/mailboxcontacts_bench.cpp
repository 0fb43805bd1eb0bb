// The personal mailbox's contact view at 50,000 contacts: its first screen (the contacts in name
// order, another user's private ones left out) and its search by the start of a name, read as the
// view reads them, beside bare sqlite3 reading the same rows by the same index. One figure per line.
#include "bench/benchargs.h"
#include "bench/baresqlite.h"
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

// Contacts with names in scattered order; one in fifty private to another user.
bool fill(const QString &db, int contacts)
{
    sqlite3 *h = nullptr;
    if (sqlite3_open(db.toUtf8().constData(), &h) != SQLITE_OK)
        return false;
    store::registerCollation(h);
    const std::string sql = "BEGIN; WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < "
        + std::to_string(contacts - 1)
        + ") INSERT INTO km_contact (OID, SRC_MODULE, ID_NO, TRAN_NO, NAME1, PRIVATE, ENTERED_BY) SELECT 'C' || i, "
          "'MCR', 'N' || i, i + 1, 'Name ' || printf('%06d', (i * 7919) % "
        + std::to_string(contacts)
        + "), CASE WHEN i % 50 = 0 THEN 1 ELSE 0 END, CASE WHEN i % 50 = 0 THEN 'OTHER' ELSE 'BENCH' END FROM n; "
          "COMMIT;";
    char *message = nullptr;
    const bool ok = sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK;
    if (!ok)
        std::fprintf(stderr, "sqlite: %s\n", message ? message : "?");
    sqlite3_free(message);
    sqlite3_close(h);
    return ok;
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

} // namespace

int main(int argc, char **argv)
{
    // Its installation stays in SQLite files; this bench has no server figures.
    benchargs::takeServer(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int contacts = benchargs::size(argc, argv, 1, 1000, 50000);
    const testsupport::TempInstallation bench(testsupport::kBench);
    kmdata::GV3_FP_KM_CONTACT = bench.data() + QStringLiteral("km_contact.tps");
    abc::Context context(kmdata::registry());
    if (!GV_CHKOPEN.OPENFILE(kmdata::Access_KM_CONTACT(context)).ok()) {
        std::printf("could not create the contacts\n");
        return 1;
    }
    const QString db = bench.data() + QStringLiteral("kestrova.db");
    if (!fill(db, contacts)) {
        std::printf("could not write the contacts\n");
        return 1;
    }
    std::printf("contacts: %d\n", contacts);

    // The view's list and query, as the mailbox window builds them.
    ui::TableRows rows(kmdata::Relate_KM_CONTACT(context));
    const int name = rows.indexOf(QStringLiteral("NAME1"));
    const int oid = rows.indexOf(QStringLiteral("OID"));
    ui::RowQuery q;
    q.key = int(rows.keys().indexOf(QStringLiteral("DK_NAME1")));
    q.conditions = { ui::RowCondition::isNot(QStringLiteral("PRIVATE"), QStringLiteral("1"))
                         .orIs(QStringLiteral("ENTERED_BY"), QStringLiteral("BENCH")) };
    q.fields = { name, oid };
    double first = 0;
    double search = 0;
    int shown = 0;
    for (int pass = 0; pass < 2; ++pass) { // the first pass warms the tables, the second is timed
        QTreeWidget tree;
        ui::PagedTree pages(&tree, rows, [name, oid](QTreeWidgetItem &item, const ui::SourceRow &r) {
            item.setText(0, r.fields.value(name).trimmed());
            item.setData(0, Qt::UserRole, r.fields.value(oid));
        });
        QElapsedTimer t;
        t.start();
        pages.setQuery(q);
        first = ms(t);
        shown = tree.topLevelItemCount();
        t.restart();
        pages.locate({ QStringLiteral("Name 025") });
        search = ms(t);
    }
    std::printf("rows on the first screen: %d\n", shown);
    baresql::printRatio("contact view, first screen", first, bare(db, shown, QByteArray()));
    baresql::printRatio(
        "contact view, search by the start of a name", search, bare(db, shown, QByteArrayLiteral("Name 025")));
    return 0;
}
