// 100,000 contacts with their addresses, numbers, e-mail addresses and user fields: the selection
// run tests each against the criteria and writes its two work rows, in one run, against bare
// sqlite3 reading the same contacts in the run's key order with their satellites by their keys and
// inserting the same rows. One figure per line. Given a test server (--km-server=FILE) the run reads
// its contacts there too, beside its SQLite figure, with as many work rows.
#include "bench/benchargs.h"
#include "bench/baresqlite.h"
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
#include "objects/filters/criteria.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/inifile.h"
#include "platform/store/session.h"
#include "tests/support/installation.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

// The rows of one table of a database file, copied into memory.
struct Rows {
    std::string create;
    int columns = 0;
    // These are copies made by sqlite3_value_dup and owned by this struct, whose destructor frees
    // them. Pass a Rows by reference or pointer: a copied one would free the same values twice.
    std::vector<std::vector<sqlite3_value *>> values;
    ~Rows()
    {
        for (auto &row : values)
            for (sqlite3_value *v : row)
                sqlite3_value_free(v);
    }
};

// Takes the first table whose name begins with `prefix`, together with its CREATE statement.
// Answers false when the database does not open or has no such table; a table without rows answers
// true and leaves `values` empty.
bool readRows(const QString &dbPath, const char *prefix, Rows &out)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(dbPath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return false;
    sqlite3_stmt *s = nullptr;
    const std::string find
        = std::string("SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name LIKE '") + prefix + "%'";
    std::string table;
    if (sqlite3_prepare_v2(db, find.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
        // Both texts belong to the statement and end with its finalize, so they are copied into
        // strings first.
        table = reinterpret_cast<const char *>(sqlite3_column_text(s, 0));
        out.create = reinterpret_cast<const char *>(sqlite3_column_text(s, 1));
    }
    sqlite3_finalize(s);
    if (table.empty()) {
        sqlite3_close(db);
        return false;
    }
    // The copy is table "t" of a new database.
    out.create = "CREATE TABLE t" + out.create.substr(out.create.find('('));
    const std::string select = "SELECT * FROM \"" + table + "\"";
    sqlite3_prepare_v2(db, select.c_str(), -1, &s, nullptr);
    out.columns = sqlite3_column_count(s);
    while (sqlite3_step(s) == SQLITE_ROW) {
        std::vector<sqlite3_value *> row(out.columns);
        // A column's value lasts only until the next step. The duplicate outlives the statement
        // and the connection, so the rows can be inserted after this database is closed.
        for (int c = 0; c < out.columns; ++c)
            row[c] = sqlite3_value_dup(sqlite3_column_value(s, c));
        out.values.push_back(std::move(row));
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return true;
}

// Bare sqlite3: the same rows into new tables, one prepared insert each, one transaction.
double insertBare(const QString &dbPath, const std::vector<const Rows *> &tables)
{
    // The clock runs from the open to after the close, because closing the last connection to a
    // WAL database also moves the log into the file.
    QElapsedTimer t;
    t.start();
    sqlite3 *db = nullptr;
    sqlite3_open(dbPath.toUtf8().constData(), &db);
    // SQLite cannot change to or from WAL inside a transaction, so this comes before BEGIN.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    int n = 0;
    for (const Rows *rows : tables) {
        std::string create = rows->create;
        const std::string name = "t" + std::to_string(++n);
        // Relies on the beginning that readRows() gave the statement: for the second table "CREATE
        // TABLE t(" becomes "CREATE TABLE t2(".
        create.replace(0, std::string("CREATE TABLE t").size(), "CREATE TABLE " + name);
        sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr);
        std::string insert = "INSERT INTO " + name + " VALUES (";
        // One placeholder for each column: three columns give "VALUES (?,?,?)". Binding counts
        // from 1, hence c + 1 below.
        for (int c = 0; c < rows->columns; ++c)
            insert += c ? ",?" : "?";
        insert += ")";
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db, insert.c_str(), -1, &s, nullptr);
        for (const auto &row : rows->values) {
            for (int c = 0; c < rows->columns; ++c)
                sqlite3_bind_value(s, c + 1, row[c]);
            sqlite3_step(s);
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return t.nsecsElapsed() / 1e9;
}

// The columns of an index as its CREATE statement lists them ("A COLLATE KMNOCASE, B ..."), to
// order a walk as the index does.
std::string indexColumns(sqlite3 *db, const char *index)
{
    sqlite3_stmt *s = nullptr;
    std::string out;
    sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?1", -1, &s, nullptr);
    sqlite3_bind_text(s, 1, index, -1, SQLITE_STATIC);
    if (sqlite3_step(s) == SQLITE_ROW) {
        const std::string sql = reinterpret_cast<const char *>(sqlite3_column_text(s, 0));
        // From the first "(" to the last ")": "CREATE INDEX x ON y (A COLLATE KMNOCASE, B)" gives
        // "A COLLATE KMNOCASE, B". An index that is not found leaves the answer empty, which
        // readBare() treats as an error.
        const auto open = sql.find('('), close = sql.rfind(')');
        if (open != std::string::npos && close != std::string::npos && close > open)
            out = sql.substr(open + 1, close - open - 1);
    }
    sqlite3_finalize(s);
    return out;
}

// Bare sqlite3: every contact in the run's key order and, by their keys, its addresses, numbers,
// e-mail addresses, user fields and company, every column of each read. Answers the rows read.
long readBare(const QString &dbPath, double &seconds)
{
    QElapsedTimer t;
    t.start();
    sqlite3 *db = baresql::openReadOnly(dbPath);
    if (!db)
        return -1;
    // Taking the order from the index's own text keeps column order and collations the same, so
    // that SQLite can walk the index and need not sort the contacts.
    const std::string order = indexColumns(db, "km_contact__pk_id_no");
    if (order.empty()) {
        std::fprintf(stderr, "no index km_contact__pk_id_no\n");
        sqlite3_close(db);
        return -1;
    }
    const std::string walk = "SELECT * FROM km_contact ORDER BY " + order;
    // The order matters: the first four are bound to the contact's OID, the last one to its
    // COM_OID. A new table keyed by SOID has to go before km_company, and the counts of 5 and 4
    // below change with it.
    static const char *const keyed[] = {
        "SELECT * FROM hv_address WHERE SOID = ?1 COLLATE KMNOCASE",
        "SELECT * FROM hv_comm WHERE SOID = ?1 COLLATE KMNOCASE",
        "SELECT * FROM hv_maddr WHERE SOID = ?1 COLLATE KMNOCASE",
        "SELECT * FROM km_userfld WHERE SOID = ?1 COLLATE KMNOCASE",
        "SELECT * FROM km_company WHERE OID = ?1 COLLATE KMNOCASE",
    };
    sqlite3_stmt *contacts = nullptr;
    // Starts as nulls because the preparing stops at the first failure; the finalize loop below
    // then passes over those never prepared.
    sqlite3_stmt *sat[5] = {};
    bool ok = sqlite3_prepare_v2(db, walk.c_str(), -1, &contacts, nullptr) == SQLITE_OK;
    for (int i = 0; i < 5 && ok; ++i)
        ok = sqlite3_prepare_v2(db, keyed[i], -1, &sat[i], nullptr) == SQLITE_OK;
    long read = -1;
    // Read before the finalizes, since later calls on the connection may replace the message.
    if (!ok)
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    if (ok) {
        read = 0;
        const int oid = baresql::columnNamed(contacts, "OID");
        const int comOid = baresql::columnNamed(contacts, "COM_OID");
        // One read transaction holds for the whole walk, so the contacts and the records beside
        // them come from the same state of the database.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        while (sqlite3_step(contacts) == SQLITE_ROW) {
            ++read;
            for (int c = 0; c < sqlite3_column_count(contacts); ++c)
                sqlite3_column_value(contacts, c);
            for (int i = 0; i < 5; ++i) {
                const int owner = i < 4 ? oid : comOid;
                sqlite3_bind_value(sat[i], 1, sqlite3_column_value(contacts, owner));
                while (sqlite3_step(sat[i]) == SQLITE_ROW) {
                    ++read;
                    for (int c = 0; c < sqlite3_column_count(sat[i]); ++c)
                        sqlite3_column_value(sat[i], c);
                }
                // Without the reset the next contact's key could not be bound.
                sqlite3_reset(sat[i]);
            }
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(contacts);
    for (sqlite3_stmt *s : sat)
        sqlite3_finalize(s);
    sqlite3_close(db);
    // Set only when the walk was reached or a prepare failed; the two early returns leave the
    // caller's value as it was. The caller has to look at a negative answer first.
    seconds = t.nsecsElapsed() / 1e9;
    return read;
}

// The tables' files in the installation's folders and the contacts, written once through `context`.
bool fillContacts(abc::Context &context, const QString &install, const QString &data, int contacts)
{
    using namespace kmdata;
    // The globals are set before CCONTACTOBJ is built and anything is saved. The country and field
    // definition tables come from the install folder, the others from the data folder. Names are
    // appended directly, so both paths must end with a separator. A second call points the globals
    // at another installation.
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
    GV2_FP_LETRANS = data + QStringLiteral("letrans.tps");
    GV2_FP_LETXSUB = data + QStringLiteral("letxsub.tps");
    GV3_FP_HV_COUNTRY = install + QStringLiteral("hv_country.tps");
    GV3_FP_HV_FLDGRP = install + QStringLiteral("hv_fldgrp.tps");
    GV3_FP_HV_FLDITM = install + QStringLiteral("hv_flditm.tps");

    {
        // The contacts, written once (not timed).
        CCONTACTOBJ c(context);
        c.INIT(GV_CSYSTEM);
        store::Transaction unit(context.session());
        static const char *const cities[] = { "London", "Leeds", "Bristol", "York", "Bath" };
        for (int i = 0; i < contacts; ++i) {
            c.newContact();
            c.ID_NO = QString::number(100000 + i);
            c.NAME1 = QStringLiteral("Contact %1").arg(i);
            c.LAST_NAME = QStringLiteral("Name%1").arg(i % 977);
            c.GENDER = i % 2 ? "M" : "F";
            // The day stays within 1 to 28, so it exists in every month. Contact 59 gets 4
            // December 1959: 1950 + 9, month 1 + 11, day 1 + 3.
            c.BIRTHDAY = rt::makeDate(1950 + i % 50, 1 + i % 12, 1 + i % 28);
            c.BIZADDR.ADDRESS1 = QStringLiteral("%1 High Street").arg(i % 300);
            c.BIZADDR.CITY = cities[i % 5];
            c.BIZADDR.ZIPCODE = QStringLiteral("AB%1").arg(i % 99);
            // Two places on from the business city, so the two always differ: contact 4 has Bath
            // and Leeds.
            c.HOMEADDR.CITY = cities[(i + 2) % 5];
            c.COMMDEV.PHONE1 = QStringLiteral("0161 %1").arg(i);
            c.EMAILADDR.EMAIL[0] = QStringLiteral("contact%1@example.org").arg(i);
            c.USERFLDOBJ.USERSTR[0] = QStringLiteral("Region %1").arg(i % 7);
            c.USERFLDOBJ.USERFLAG[0] = std::int16_t(i % 2);
            c.USERFLDOBJ.USERNUMBER[0] = rt::Decimal(i % 1000);
            // SAVE() answers 0 on success. A failure returns before the commit below.
            if (c.SAVE() != 0) {
                std::printf("could not write the contacts\n");
                return false;
            }
        }
        BENCH_MUST(unit.commit());
    }

    return true;
}

// The selection over the table, one unit for the run: its seconds, -1 when it did not complete.
double selectAll(CCONTACTCRITERIA &crit)
{
    // The run: the selection over the table, one unit for the run.
    crit.INIT(GV_CSYSTEM);
    // By character code, U+00FF lies above every digit and letter that fillContacts() puts into
    // ID_NO and NAME1.
    crit.ID_NO2 = QString(3, QChar(0xFF));
    crit.NAME2 = QString(3, QChar(0xFF));
    // Together the criteria have to let every contact through, because main fails the run when the
    // rows written are not as many as the contacts.
    crit.MARKED = "A";
    crit.CONTACTSTATUS = "X";
    crit.PRIVATE = "9";
    crit.GENDER = { "1", "1" };
    crit.MARITAL = { "1", "1", "1", "1" };
    crit.USERFLAG.fill(2);
    crit.SELCITY = 0;
    crit.BUILDWKMTMP2 = 1;

    QElapsedTimer t;
    t.start();
    if (crit.SELECTCONTACTS() != 0) {
        std::printf("the selection did not complete\n");
        return -1;
    }
    return t.nsecsElapsed() / 1e9;
}

} // namespace

// Runs the selection once on the SQLite installation, copies its work rows into memory and has
// bare sqlite3 read the contacts and insert those rows. The exit status is 1 when a step fails or
// the number of work rows is not the expected one; the server part comes last and only with a
// server.
int main(int argc, char **argv)
{
    // Its own installation stays in SQLite files; given a test server, the run reads its contacts there
    // too (the work tables stay this workstation's).
    QString server = benchargs::takeServer(argc, argv);
    const int contacts = benchargs::size(argc, argv, 1, 1, 100000);
    server = benchargs::serverUpTo(server, contacts);
    const testsupport::TempInstallation bench(testsupport::kBench);
    using namespace kmdata;
    abc::Context context(kmdata::registry());
    if (!fillContacts(context, bench.install(), bench.data(), contacts))
        return 1;
    CCONTACTCRITERIA crit(context);
    const double runSeconds = selectAll(crit);
    if (runSeconds < 0)
        return 1;

    // The same rows, inserted by bare sqlite3.
    const QString workDb
        = QFileInfo(Access_WKMTMP1(context).fileName()).absolutePath() + QStringLiteral("/kestrova.db");
    // The work rows must be read before removeTables() below. After that only these copies are
    // left to insert.
    Rows rows1, rows2;
    if (!readRows(workDb, "wkmtmp1", rows1) || !readRows(workDb, "wkmtmp2", rows2)) {
        std::printf("could not read the work rows from %s\n", qPrintable(workDb));
        return 1;
    }
    const int written = int(rows1.values.size());
    const QString dataDb
        = QFileInfo(Access_KM_CONTACT(context).fileName()).absolutePath() + QStringLiteral("/kestrova.db");
    // The start value is larger than any real time. Reading and inserting keep their best
    // separately, so the sum may join two runs: reads of 1.2, 1.0 and 1.1 s with inserts of 0.5,
    // 0.6 and 0.7 s give 1.5 s.
    double readSeconds = 1e9, insertSeconds = 1e9;
    long read = 0;
    for (int run = 0; run < 3; ++run) {
        double s = 0;
        read = readBare(dataDb, s);
        if (read < 0) {
            std::printf("could not read the contacts from %s\n", qPrintable(dataDb));
            return 1;
        }
        readSeconds = std::min(readSeconds, s);
        // A new file for each run, since insertBare() creates its tables and expects none of that
        // name.
        const QString bare = bench.dir.path() + QStringLiteral("/bare%1.db").arg(run);
        insertSeconds = std::min(insertSeconds, insertBare(bare, { &rows1, &rows2 }));
    }
    const double bareSeconds = readSeconds + insertSeconds;
    crit.RUN.removeTables();

    std::printf("contacts %d written %d\n", contacts, written);
    std::printf("criteria_run_contacts_per_s %.0f\n", contacts / runSeconds);
    std::printf("bare_sqlite3_read_rows %ld in %.3f s, work rows inserted in %.3f s\n", read, readSeconds,
        insertSeconds);
    std::printf("bare_sqlite3_rows_per_s %.0f\n", written / bareSeconds);
    benchaim::ratio("criteria run into the work table against the bare read and inserts", runSeconds * 1000,
        bareSeconds * 1000, benchaim::kBulk);
    // Checked after the printing, so the figures are there to read even when the run fails.
    if (written != contacts)
        return 1;
    if (server.isEmpty())
        return 0;
    // The same contacts with the installation on the server, beside the SQLite figure.
    const auto there = benchargs::serverInstallation(server);
    // A context of its own for the server's installation. The paths of the SQLite databases were
    // worked out above, before fillContacts() changes the globals they came from.
    abc::Context serverContext(kmdata::registry());
    if (!fillContacts(serverContext, there->install(), there->data(), contacts))
        return 1;
    benchargs::settle(there->data());
    CCONTACTCRITERIA serverCrit(serverContext);
    const double theirs = selectAll(serverCrit);
    // Stays -1 when the work table does not open, which can never equal the written count. The
    // rows are counted before removeTables().
    std::int64_t theirWritten = -1;
    if (abc::FileManager &rows = Access_WKMTMP1(serverContext); rows.open().ok())
        BENCH_MUST(rows.records(theirWritten));
    serverCrit.RUN.removeTables();
    benchaim::ratioTo("server: criteria run into the work table", theirs * 1000, "sqlite", runSeconds * 1000, 2.0);
    if (theirs < 0 || theirWritten != written) {
        std::fprintf(stderr, "the server's run wrote %lld rows, SQLite's %d\n", static_cast<long long>(theirWritten),
            written);
        return 1;
    }
    return 0;
}
