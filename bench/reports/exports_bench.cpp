// Exporting 100,000 selected contacts (name, city, post code and a user field) to delimited text
// and to a streamed workbook, against bare sqlite3 reading the same columns and writing the same
// text. One figure per line.
#include "bench/benchargs.h"
#include "bench/benchaim.h"
#include "bench/benchboxes.h"
#include "bench/benchmust.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/wkmtmp1.h"
#include "data/dictionary/tables/wkmtmp2.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/filters/criteria.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/process.h"
#include "platform/store/collation.h"
#include "platform/store/session.h"
#include "reports/kmrpta.h"
#include "reports/kmrpta/contacts/contactrun.h"
#include "reports/kmrpta/exports/exportcontacts.h"
#include "sys/setallfilename.h"
#include "tests/support/installation.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace
{

// Wall time of a single call, with no warm-up and no averaging, so whatever the callable opens or
// prepares is part of the figure.
double millis(const std::function<void()> &run)
{
    QElapsedTimer t;
    t.start();
    run();
    return t.nsecsElapsed() / 1e6;
}

// Turns a column's text into one delimited field: trimmed, inner quotes doubled, wrapped in quotes
// and followed by a comma. Contact 7, "Ltd" becomes "Contact 7, ""Ltd""", and a NULL column gives
// an empty quoted field. The comma comes after every field, the last one too.
QString quoted(const unsigned char *text)
{
    QString v = QString::fromUtf8(reinterpret_cast<const char *>(text)).trimmed();
    return u'"' + v.replace(u'"', QStringLiteral("\"\"")) + QStringLiteral("\",");
}

} // namespace

int main(int argc, char **argv)
{
    // Its installation stays in SQLite files: it has no server pass of its own.
    benchargs::takeServer(argc, argv);
    QCoreApplication app(argc, argv);
    benchboxes::Watch boxes;
    const int records = benchargs::size(argc, argv, 1, 20, 100000);
    const testsupport::TempInstallation bench(testsupport::kBench);
    using namespace kmdata;
    // Every table of the installation where the program finds it: the export reads the contacts and
    // codes beside the selection.
    GV_CSYSTEM.KM.DATAPATH = bench.data();
    SETALLFILENAME();
    KMRPTA_INIT(nullptr, nullptr);
    // The workbook is handed to a desktop program that does nothing.
    rt::setProgramPath(QStringLiteral("xdg-open"), QStringLiteral("/bin/true"));

    abc::Context context(kmdata::registry());
    // The bare queries below read these tables as wkmtmp1_bench and wkmtmp2_bench, the file names
    // without their extension; renaming one here means changing its query.
    const QString rowsFile = bench.data() + QStringLiteral("wkmtmp1_bench.tps");
    const QString usersFile = bench.data() + QStringLiteral("wkmtmp2_bench.tps");
    context.setFileName(WKMTMP1::info(), rowsFile);
    context.setFileName(WKMTMP2::info(), usersFile);
    {
        abc::FileManager &rows = Access_WKMTMP1(context);
        abc::FileManager &users = Access_WKMTMP2(context);
        BENCH_MUST(GV_CHKOPEN.OPENFILE(rows));
        BENCH_MUST(GV_CHKOPEN.OPENFILE(users));
        store::Transaction unit(context.session());
        auto &row = rows.rec<WKMTMP1_Record>();
        auto &user = users.rec<WKMTMP2_Record>();
        for (int i = 0; i < records; ++i) {
            rows.clearBuffer();
            row.OID = QStringLiteral("C%1").arg(i, 31, 10, QLatin1Char('0'));
            // The comma and the quotes in each name make both writers quote the field and double
            // the inner quotes, so that work is part of the timing.
            row.NAME1 = QStringLiteral("Contact %1, \"Ltd\"").arg(i);
            row.CITY = "Kuala Lumpur";
            // The remainder keeps the code between 00000 and 99998, always five digits.
            row.ZIPCODE = QStringLiteral("%1").arg(i % 99999, 5, 10, QLatin1Char('0'));
            users.clearBuffer();
            // The user row is tied to its contact by this key, one for each contact; the bare side
            // looks it up by the same column.
            user.CONTACT_OID = row.OID.str();
            user.USERSTR[0] = QStringLiteral("Value %1").arg(i);
            if (!rows.insert().ok() || !users.insert().ok()) {
                std::printf("could not write the records\n");
                return 1;
            }
        }
        // The bare side reads through a connection of its own, which sees these rows only once
        // they are committed.
        BENCH_MUST(unit.commit());
        rows.close();
        users.close();
    }
    std::printf("records: %d\n", records);

    kmcrm::ReportSettings settings;
    // Each pair is a heading and the field number it prints. They go into two parallel arrays, so
    // name and number must stay at the same index. The bare side writes the same four headings by
    // hand.
    const std::pair<const char *, int> columns[] = { { "Name", 3 }, { "City", 106 }, { "PostCode", 108 }, { "User01", 1001 } };
    for (std::size_t n = 0; n < std::size(columns); ++n) {
        settings.R_FIELDNAME[n] = columns[n].first;
        settings.R_FIELDNO[n] = std::int16_t(columns[n].second);
    }
    const kmrpta::SelectionTables tables(rowsFile, usersFile, settings, [] {});
    const QString textFile = bench.data() + QStringLiteral("export.csv");
    const double text = millis([&] {
        // The selection is created and opened inside the clock, so the export is charged for its
        // reading as well as its writing, as the bare side is.
        kmrpta::SelectionValues rows(tables, false, {});
        rows.open();
        // The writer returns an error text, empty on success. A failure is printed but does not
        // stop the run.
        if (const QString e = kmrpta::writeDelimitedFile(rows, textFile, u','); !e.isEmpty())
            std::printf("text export failed: %s\n", qPrintable(e));
    });
    std::printf("export to text, ms: %.2f\n", text);
    const double workbook = millis([&] {
        kmrpta::SelectionValues rows(tables, false, { 40, 2000, true });
        rows.open();
        kmrpta::writeSelectionWorkbook(rows);
    });
    std::printf("export to workbook, ms: %.2f\n", workbook);

    sqlite3 *db = nullptr;
    // Opened without the create flag, so a missing database is an error here and not a new, empty
    // file.
    if (sqlite3_open_v2((bench.data() + QStringLiteral("kestrova.db")).toUtf8().constData(), &db, SQLITE_OPEN_READWRITE,
            nullptr)
        != SQLITE_OK) {
        std::printf("could not open the database\n");
        return 1;
    }
    // KMNOCASE has to exist on this connection before the user query is prepared, as SQLite
    // rejects a statement that names an unknown collation.
    store::registerCollation(db);
    const double bare = millis([&] {
        QFile out(bench.data() + QStringLiteral("bare.csv"));
        out.open(QIODevice::WriteOnly);
        sqlite3_stmt *rows = nullptr;
        sqlite3_stmt *user = nullptr;
        // Row order is the order of insertion, so the lines come out as the contacts were written.
        sqlite3_prepare_v2(db, "SELECT oid, name1, city, zipcode FROM wkmtmp1_bench ORDER BY rowid", -1, &rows, nullptr);
        sqlite3_prepare_v2(db, "SELECT * FROM wkmtmp2_bench WHERE contact_oid = ?1 COLLATE KMNOCASE", -1, &user, nullptr);
        if (!rows || !user) {
            std::printf("bare statement failed: %s\n", sqlite3_errmsg(db));
            return;
        }
        // The user field's column is found by name, in either of two spellings and whatever the
        // case, since the query selects every column; index 4 is used if neither matches.
        const int userColumn = [&] {
            for (int c = 0; c < sqlite3_column_count(user); ++c)
                if (qstricmp(sqlite3_column_name(user, c), "userstr_1") == 0 || qstricmp(sqlite3_column_name(user, c), "userstr1") == 0)
                    return c;
            return 4;
        }();
        out.write("\"Name\",\"City\",\"PostCode\",\"User01\",\r\n");
        while (sqlite3_step(rows) == SQLITE_ROW) {
            QString line = quoted(sqlite3_column_text(rows, 1)) + quoted(sqlite3_column_text(rows, 2))
                + quoted(sqlite3_column_text(rows, 3));
            // SQLITE_TRANSIENT makes SQLite take its own copy of the key, so the binding does not
            // depend on memory that belongs to the row statement.
            sqlite3_bind_text(user, 1, reinterpret_cast<const char *>(sqlite3_column_text(rows, 0)), -1, SQLITE_TRANSIENT);
            QString value;
            while (sqlite3_step(user) == SQLITE_ROW)
                value = quoted(sqlite3_column_text(user, userColumn));
            // The lookup runs once per contact, and a statement that has been stepped must be
            // reset before it takes a new key.
            sqlite3_reset(user);
            // A found value is never empty here, because quoted adds its quotes and comma even to
            // blank text. An empty string therefore means that the contact has no user row, and an
            // empty field keeps the columns aligned.
            line += value.isEmpty() ? QStringLiteral("\"\",") : value;
            out.write((line + QStringLiteral("\r\n")).toUtf8());
        }
        sqlite3_finalize(rows);
        sqlite3_finalize(user);
    });
    sqlite3_close(db);
    std::printf("read the same columns, bare sqlite3, ms: %.2f\n", bare);
    // Both exports are measured against the same bare figure, so the workbook's ratio compares it
    // with writing plain text.
    benchaim::ratio("export to text", text, bare, benchaim::kBulk);
    benchaim::ratio("export to workbook", workbook, bare, benchaim::kBulk);
    QFile::remove(textFile);
    QFile::remove(bench.data() + QStringLiteral("bare.csv"));
    return boxes.verdict();
}
