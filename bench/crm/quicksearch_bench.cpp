// The contact search ("Contains", all eleven fields) over two databases of 100,000 contacts each,
// with a phone row, an address, a home address and user fields per contact, against bare sqlite3
// running, in each database, one statement that counts what the search finds: a hit for every field
// of a listed contact that contains the text case-blind (LIKE over the same columns of the same
// tables, a blank column passed over before its LIKE and a contact's own tests after its name's;
// each satellite row joined to its contact, private contacts of others left out). The two
// counts must be equal. Given a test server (--km-server=FILE), the same records are written there
// through the record layer and the same search runs on them, against its time on SQLite and against
// bare libpq running the same counting statement there.
#include "bench/baresqlite.h"
#include "bench/benchserver.h"
#include "bench/serverbare.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/hv_address.h"
#include "data/dictionary/tables/hv_comm.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_userfld.h"
#include "objects/contacts/quicksearch.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/store/collation.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "tests/support/installation.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace
{

// Also the distance between the keys of the two databases: a record's number is `seed * kContacts
// + i`, so seed 0 gives K0 to K99999 and seed 1 gives K100000 to K199999.
constexpr int kContacts = 100000;

bool exec(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Creates the tables through the record layer, then fills them with bare inserts.
bool fill(const QString &folder, int seed)
{
    using namespace kmdata;
    abc::Context context(registry());
    // The tables are opened one after the other and closed again, so the record layer holds none
    // of them while the bare connection writes. The folder and file name are joined as they are,
    // so `folder` must end in a separator.
    for (const abc::TableInfo *t : { &KM_CONTACT::info(), &KM_COMPANY::info(), &HV_COMM::info(), &HV_MADDR::info(),
             &HV_ADDRESS::info(), &KM_USERFLD::info() }) {
        context.setFileName(*t, folder + QString::fromUtf8(t->file));
        if (store::Error e = GV_CHKOPEN.OPENFILE(context.access(*t)); !e.ok()) {
            std::fprintf(stderr, "%s: %s\n", t->file, qPrintable(e.text()));
            return false;
        }
        context.access(*t).close();
    }
    sqlite3 *db = nullptr;
    if (sqlite3_open((folder + QStringLiteral("kestrova.db")).toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    // SQLite keeps collations per connection, so each new one has to register it before a
    // statement or index that names it can be used.
    store::registerCollation(db);
    // `ok` carries the first failure through the rest of the function: the loops stop, the commit
    // is skipped, and the statements and connection are still released.
    bool ok = exec(db, "BEGIN");
    sqlite3_stmt *contact = nullptr, *company = nullptr, *comm = nullptr, *maddr = nullptr, *address = nullptr,
                 *user = nullptr;
    // The record is entered by BENCH and not private, so the search for that user lists it.
    // Columns that are not named take the defaults the table declares.
    sqlite3_prepare_v2(db,
        "INSERT INTO km_contact(OID, SRC_MODULE, ID_NO, NAME1, COM_OID, PRIVATE, ENTERED_BY, TRAN_NO) "
        "VALUES(?1, 'MCR', ?2, ?3, ?4, 0, 'BENCH', ?5)",
        -1, &contact, nullptr);
    sqlite3_prepare_v2(db,
        "INSERT INTO km_company(OID, SRC_MODULE, ACC_CODE, COMPANY_NAME, TRAN_NO) VALUES(?1, 'MCR', ?1, ?2, ?3)", -1,
        &company, nullptr);
    // The satellite tables build their own key from the contact's by adding a letter, so one bound
    // value serves as both key and owner: K5 gets the row K5C here.
    sqlite3_prepare_v2(db,
        "INSERT INTO hv_comm(OID, SOID, TYPE1, SRC_MODULE, PHONE1, PHONE_EXT1, PHONE2) "
        "VALUES(?1 || 'C', ?1, 'COMM', 'MCR', ?2, '12', ?3)",
        -1, &comm, nullptr);
    sqlite3_prepare_v2(db,
        "INSERT INTO hv_maddr(OID, SOID, TYPE1, SRC_MODULE, E_ADDRESS) VALUES(?1 || 'M', ?1, 'EMAIL1', 'MCR', ?2)", -1,
        &maddr, nullptr);
    sqlite3_prepare_v2(db,
        "INSERT INTO hv_address(OID, SOID, TYPE1, SRC_MODULE, ADDRESS1, ZIPCODE, CITY, STATE, COUNTRY) "
        "VALUES(?1 || 'A', ?1, 'HOME', 'MCR', ?2, '50000', 'City', 'State', 'MYS')",
        -1, &address, nullptr);
    sqlite3_prepare_v2(db,
        "INSERT INTO km_userfld(OID, SOID, SRC_MODULE, TYPE1, USER01, USER02, NOTES) "
        "VALUES(?1 || 'U', ?1, 'MCR', 'Contact', ?2, 'Gold', ?3)",
        -1, &user, nullptr);
    // The texts passed in are mostly temporaries that end with the call, so SQLite must take a
    // copy.
    auto text = [](sqlite3_stmt *s, int i, const QByteArray &v) {
        sqlite3_bind_text(s, i, v.constData(), int(v.size()), SQLITE_TRANSIENT);
    };
    // One company for every ten contacts, so 10,000 in each database.
    for (int c = 0; ok && c < kContacts / 10; ++c) {
        text(company, 1, QByteArray("B") + QByteArray::number(seed * kContacts + c));
        text(company, 2, QByteArray("Company ") + QByteArray::number(c));
        sqlite3_bind_int64(company, 3, c + 1);
        ok = sqlite3_step(company) == SQLITE_DONE;
        sqlite3_reset(company);
    }
    for (int i = 0; ok && i < kContacts; ++i) {
        const QByteArray oid = QByteArray("K") + QByteArray::number(seed * kContacts + i);
        // 7919 shares no factor with 100,000, so the contacts get each number from 0 to 99999
        // exactly once, in mixed order: i = 1 gives 7919 and i = 13 gives 2947. The product stays
        // within an int here, but would overflow with more than about 271,000 contacts.
        const QByteArray n = QByteArray::number((i * 7919) % kContacts);
        text(contact, 1, oid);
        text(contact, 2, QByteArray::number(i));
        text(contact, 3, QByteArray("Contact ") + n);
        // Dividing by ten points contacts 47110 to 47119 at company 4711, for instance, so one
        // matching company name yields ten hits.
        text(contact, 4, QByteArray("B") + QByteArray::number(seed * kContacts + i / 10));
        sqlite3_bind_int64(contact, 5, i + 1);
        text(comm, 1, oid);
        text(comm, 2, QByteArray("03-") + n);
        text(comm, 3, QByteArray("012-") + n);
        text(maddr, 1, oid);
        text(maddr, 2, QByteArray("person") + n + "@example.test");
        text(address, 1, oid);
        text(address, 2, n + " Long Street");
        text(user, 1, oid);
        text(user, 2, QByteArray("Region ") + QByteArray::number(i % 50));
        text(user, 3, QByteArray("Met at the fair, follow up in spring ") + n);
        // After a failure the remaining statements are not stepped, but all five are still reset.
        for (sqlite3_stmt *s : { contact, comm, maddr, address, user }) {
            ok = ok && sqlite3_step(s) == SQLITE_DONE;
            sqlite3_reset(s);
        }
    }
    // SQLite refuses to close a connection that still has statements. Finalizing a null statement
    // does nothing, so a failed prepare needs no special case.
    for (sqlite3_stmt *s : { contact, company, comm, maddr, address, user })
        sqlite3_finalize(s);
    if (!ok)
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
    // Without the commit, closing the connection rolls the open transaction back.
    ok = ok && exec(db, "COMMIT");
    sqlite3_close(db);
    return ok;
}

// A contact the search lists: of the contact modules, and not another user's private one.
const char *const listed = "c.SRC_MODULE >= 'MCR' COLLATE KMNOCASE AND (c.PRIVATE = 0 OR c.ENTERED_BY = 'BENCH' "
                           "COLLATE KMNOCASE)";

// The sum of a LIKE test over `columns` (each cut as the search cuts it, when `cut`), and the test
// that any of them matches.
std::string hits(const std::string &alias, const std::vector<std::string> &columns, bool cut = false)
{
    // `sum` counts the matching columns of a row and `any` picks the rows worth counting; both
    // grow from the same list of columns.
    std::string sum, any;
    for (const std::string &c : columns) {
        // Only the counting side uses the cut value. A row that matches only beyond 50 characters
        // passes the WHERE test but adds 0 to the sum, so the count still follows the cut.
        const std::string value = cut ? "substr(" + alias + "." + c + ", 1, 50)" : alias + "." + c;
        // LIKE gives 1 or 0 in SQLite, so adding the tests counts the fields: a row whose PHONE1
        // and PHONE2 both contain the text adds 2.
        sum += (sum.empty() ? "" : " + ") + ("(" + value + " LIKE ?1)");
        // A blank column is passed over before its LIKE, as anyone scanning wide rows would.
        any += (any.empty() ? "" : " OR ") + ("(" + alias + "." + c + " <> '' AND " + alias + "." + c + " LIKE ?1)");
    }
    // NOT INDEXED makes SQLite scan the satellite table in full, and CROSS JOIN keeps that table
    // on the outside, so contacts are looked up only for rows that match. The caller replaces %T
    // with the table's name. The text ends inside the WHERE clause, so a test on the row's type
    // can be appended with AND.
    return "sum(" + sum + ") FROM %T " + alias + " NOT INDEXED CROSS JOIN km_contact c ON c.OID = " + alias + ".SOID COLLATE KMNOCASE AND "
        "c.SRC_MODULE = " + alias + ".SRC_MODULE COLLATE KMNOCASE WHERE (" + any + ") AND " + listed;
}

// Bare sqlite3: one statement over the same columns of the same tables, answering how many hits the
// search lists: one per matching field of each contact.
int bareScan(const QString &folder, const QString &pattern)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2((folder + QStringLiteral("kestrova.db")).toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    // Needed on this connection too, as the statement below names the collation throughout.
    store::registerCollation(db);
    // Collects 51 columns, USER01 to USER50 and NOTES. Numbers below ten need the extra zero to
    // match the column names.
    std::vector<std::string> user;
    for (int n = 1; n <= 50; ++n)
        user.push_back((n < 10 ? "USER0" : "USER") + std::to_string(n));
    user.push_back("NOTES");
    // Replaces the first %T only, and throws when the text holds none, so it is meant for the
    // result of `hits` alone.
    auto from = [](std::string sql, const char *table) { return sql.replace(sql.find("%T"), 2, table); };
    // Adds six separate counts: names, company names, phones, e-mail addresses, postal addresses
    // and user fields. A company name counts once for each listed contact of that company. A sum
    // over no rows is NULL and would turn the whole total into NULL, hence the coalesce around the
    // four sums; a count gives 0 by itself.
    const std::string sql = "SELECT "
        "(SELECT count(*) FROM km_contact c NOT INDEXED WHERE c.NAME1 LIKE ?1 AND " + std::string(listed) + ") "
        "+ (SELECT count(*) FROM km_company co NOT INDEXED CROSS JOIN km_contact c ON c.COM_OID = co.OID COLLATE KMNOCASE "
        "WHERE co.COMPANY_NAME LIKE ?1 AND " + listed + ") "
        "+ coalesce((SELECT " + from(hits("h", { "PHONE1", "PHONE2", "PHONE3", "PHONE4", "PHONE5" }), "hv_comm")
        + " AND h.TYPE1 = 'COMM' COLLATE KMNOCASE), 0) "
        "+ coalesce((SELECT " + from(hits("m", { "E_ADDRESS" }), "hv_maddr")
        + " AND upper(trim(m.TYPE1)) IN ('EMAIL1', 'EMAIL2', 'EMAIL3', 'EMAIL4', 'EMAIL5')), 0) "
        "+ coalesce((SELECT " + from(hits("a", { "ADDRESS1", "ADDRESS2", "ADDRESS3", "ADDRESS4", "ADDRESS5", "CITY",
                                             "STATE", "ZIPCODE" }), "hv_address")
        + " AND upper(trim(a.TYPE1)) IN ('HOME', 'BUSINESS')), 0) "
        "+ coalesce((SELECT " + from(hits("u", user, true), "km_userfld") + " AND u.TYPE1 = 'Contact' COLLATE KMNOCASE), 0)";
    baresql::printPlan(db, sql.c_str());
    // A statement that fails to prepare leaves `found` at 0, which `main` then reports as a
    // difference as long as the search found something.
    sqlite3_stmt *s = nullptr;
    int found = 0;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    } else {
        // The percent signs on both sides turn the pattern into a "contains" test. A percent or
        // underscore within the pattern would act as a wildcard too; the digits used here hold
        // neither.
        const QByteArray like = ("%" + pattern + "%").toUtf8();
        sqlite3_bind_text(s, 1, like.constData(), int(like.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(s) == SQLITE_ROW)
            found = sqlite3_column_int(s, 0);
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return found;
}

// Bare libpq: the same statement on the server's schema, ILIKE for SQLite's LIKE (which ignores
// case), each satellite row's contact found by the sort keys of its OID and module.
int bareServerScan(const QString &folder, const QString &pattern)
{
    PGconn *c = serverbare::connect(folder);
    if (!c)
        return -1;
    using serverbare::sortKey;
    // Hides the SQLite condition of the same name within this function. Column names are quoted
    // because PostgreSQL would otherwise fold them to lower case, and the text comparisons are
    // made between sort keys on both sides.
    const std::string listed = "c.\"SRC_MODULE__k\" >= " + sortKey("'MCR'") + " AND (c.\"PRIVATE\" = 0 OR "
        + sortKey("c.\"ENTERED_BY\"") + " = " + sortKey("'BENCH'") + ")";
    // The counterpart of the SQLite `hits`, but it puts in the table name, the type test and the
    // coalesce itself, so each result can be added as it is.
    const auto hits = [&](const std::string &alias, const char *table, const std::vector<std::string> &columns,
                          const std::string &type, bool cut = false) {
        std::string sum, any;
        for (const std::string &col : columns) {
            const std::string value = alias + ".\"" + col + "\"";
            // PostgreSQL does not add booleans, so each test is cast to an integer of 0 or 1
            // first. As on SQLite, only this counting side cuts the value.
            sum += (sum.empty() ? "" : " + ") + ("(" + (cut ? "substr(" + value + ", 1, 50)" : value) + " ILIKE $1)::int");
            any += (any.empty() ? "" : " OR ") + (value + " ILIKE $1");
        }
        // The contact's stored key columns stand alone on one side of the join, while the
        // satellite's keys are computed. That leaves an index on the contact's keys usable.
        return "coalesce((SELECT sum(" + sum + ") FROM " + table + " " + alias + " JOIN km_contact c ON c.\"OID__k\" = "
            + sortKey(alias + ".\"SOID\"") + " AND c.\"SRC_MODULE__k\" = " + sortKey(alias + ".\"SRC_MODULE\"")
            + " WHERE " + listed + " AND (" + any + ") AND " + type + "), 0)";
    };
    std::vector<std::string> user;
    for (int n = 1; n <= 50; ++n)
        user.push_back((n < 10 ? "USER0" : "USER") + std::to_string(n));
    user.push_back("NOTES");
    // The parameter $1 appears in every test, so the single pattern passed below serves the whole
    // statement.
    const std::string sql = "SELECT (SELECT count(*) FROM km_contact c WHERE " + listed + " AND c.\"NAME1\" ILIKE $1) "
        "+ (SELECT count(*) FROM km_company co JOIN km_contact c ON c.\"COM_OID__k\" = co.\"OID__k\" WHERE "
        "co.\"COMPANY_NAME\" ILIKE $1 AND " + listed + ") + "
        + hits("h", "hv_comm", { "PHONE1", "PHONE2", "PHONE3", "PHONE4", "PHONE5" }, "upper(h.\"TYPE1\") = 'COMM'")
        + " + " + hits("m", "hv_maddr", { "E_ADDRESS" },
            "upper(trim(m.\"TYPE1\")) IN ('EMAIL1', 'EMAIL2', 'EMAIL3', 'EMAIL4', 'EMAIL5')")
        + " + " + hits("a", "hv_address", { "ADDRESS1", "ADDRESS2", "ADDRESS3", "ADDRESS4", "ADDRESS5", "CITY", "STATE",
            "ZIPCODE" }, "upper(trim(a.\"TYPE1\")) IN ('HOME', 'BUSINESS')")
        + " + " + hits("u", "km_userfld", user, "upper(u.\"TYPE1\") = 'CONTACT'", true);
    // Starts at -1, which no count can be, so a failed prepare or run is not taken for a search
    // without hits.
    int found = -1;
    if (barepq::prepare(c, "scan", sql)) {
        if (PGresult *r = barepq::run(c, "scan", { QString(u'%' + pattern + u'%').toStdString() })) {
            // The value arrives as text and is converted here, before the result that owns it is
            // cleared.
            found = PQntuples(r) > 0 ? std::atoi(PQgetvalue(r, 0, 0)) : -1;
            PQclear(r);
        }
    }
    PQfinish(c);
    return found;
}

// The same records written through the record layer a slice at a time: the tables of an
// installation on the test server.
bool fillThroughLayer(const QString &folder, int seed)
{
    using namespace kmdata;
    abc::Context context(registry());
    // Rows wait here per table until `flush` writes them, so the tables can be filled side by side
    // while each write handles rows of one table.
    std::map<const abc::TableInfo *, std::vector<store::Row>> rows;
    // Gives a row with one typed empty value for each stored column. None is left NULL, which
    // matters to the bare statement: a single NULL column would make the sum for its row NULL and
    // lose the row's hits.
    const auto blank = [](const abc::TableInfo &t) {
        store::Row row;
        for (int c = 0; c < t.store.columnCount; ++c) {
            const store::ColumnType type = t.store.columns[c].type;
            row.push_back(type == store::ColumnType::Text ? store::Value(QString())
                    : type == store::ColumnType::Real     ? store::Value(0.0)
                    : type == store::ColumnType::Blob     ? store::Value(QByteArray())
                                                          : store::Value(std::int64_t(0)));
        }
        return row;
    };
    const auto add = [&](const abc::TableInfo &t, std::initializer_list<std::pair<const char *, store::Value>> values) {
        // Starts from the blank row and overwrites only the named fields. A field's position among
        // the fields can differ from its place among the stored columns, so the value goes to the
        // field's `firstColumn`.
        store::Row row = blank(t);
        for (const auto &[field, value] : values)
            row[std::size_t(t.fields[t.fieldIndex(field)].firstColumn)] = value;
        rows[&t].push_back(std::move(row));
    };
    // With `all` false only tables with at least 2,000 waiting rows are written; with `all` true
    // the rest goes too. An error ends the function at once and leaves the remaining slices
    // unwritten.
    const auto flush = [&](bool all) {
        for (auto &[t, slice] : rows) {
            if (slice.empty() || (!all && slice.size() < 2000))
                continue;
            store::Table *table = context.access(*t).table();
            // Each slice has its own transaction, so the slices committed before a failure stay in
            // the database.
            store::Transaction tx(table->session());
            if (!table->insertSlice(slice).ok() || !tx.commit().ok())
                return false;
            // Emptied only after the commit, so that the next flush does not write the same rows
            // again.
            slice.clear();
        }
        return true;
    };
    const auto text = [](const QByteArray &v) { return store::Value(QString::fromUtf8(v)); };
    for (const abc::TableInfo *t : { &KM_CONTACT::info(), &KM_COMPANY::info(), &HV_COMM::info(), &HV_MADDR::info(),
             &HV_ADDRESS::info(), &KM_USERFLD::info() }) {
        // Unlike in `fill`, the tables stay open, because `flush` fetches them from this context
        // until the last slice is written.
        context.setFileName(*t, folder + QString::fromUtf8(t->file));
        if (store::Error e = GV_CHKOPEN.OPENFILE(context.access(*t)); !e.ok()) {
            std::fprintf(stderr, "%s: %s\n", t->file, qPrintable(e.text()));
            return false;
        }
    }
    // Nothing is flushed in this loop. The 10,000 companies wait together and go out as one slice
    // on the first pass of the contact loop.
    for (int c = 0; c < kContacts / 10; ++c) {
        const QByteArray oid = QByteArray("B") + QByteArray::number(seed * kContacts + c);
        add(KM_COMPANY::info(), { { "OID", text(oid) }, { "SRC_MODULE", text("MCR") }, { "ACC_CODE", text(oid) },
                                    { "COMPANY_NAME", text(QByteArray("Company ") + QByteArray::number(c)) },
                                    { "TRAN_NO", std::int64_t(c + 1) } });
    }
    for (int i = 0; i < kContacts; ++i) {
        const QByteArray oid = QByteArray("K") + QByteArray::number(seed * kContacts + i);
        // The same formula and key scheme as in `fill`, so that both installations hold the same
        // texts and the hit counts can be compared.
        const QByteArray n = QByteArray::number((i * 7919) % kContacts);
        // PRIVATE is not named and keeps the zero from `blank`, the value that `fill` writes
        // outright.
        add(KM_CONTACT::info(),
            { { "OID", text(oid) }, { "SRC_MODULE", text("MCR") }, { "ID_NO", text(QByteArray::number(i)) },
                { "NAME1", text(QByteArray("Contact ") + n) },
                { "COM_OID", text(QByteArray("B") + QByteArray::number(seed * kContacts + i / 10)) },
                { "ENTERED_BY", text("BENCH") }, { "TRAN_NO", std::int64_t(i + 1) } });
        add(HV_COMM::info(),
            { { "OID", text(oid + "C") }, { "SOID", text(oid) }, { "TYPE1", text("COMM") }, { "SRC_MODULE", text("MCR") },
                { "PHONE1", text("03-" + n) }, { "PHONE_EXT1", text("12") }, { "PHONE2", text("012-" + n) } });
        add(HV_MADDR::info(),
            { { "OID", text(oid + "M") }, { "SOID", text(oid) }, { "TYPE1", text("EMAIL1") },
                { "SRC_MODULE", text("MCR") }, { "E_ADDRESS", text("person" + n + "@example.test") } });
        add(HV_ADDRESS::info(),
            { { "OID", text(oid + "A") }, { "SOID", text(oid) }, { "TYPE1", text("HOME") }, { "SRC_MODULE", text("MCR") },
                { "ADDRESS1", text(n + " Long Street") }, { "ZIPCODE", text("50000") }, { "CITY", text("City") },
                { "STATE", text("State") }, { "COUNTRY", text("MYS") } });
        add(KM_USERFLD::info(),
            { { "OID", text(oid + "U") }, { "SOID", text(oid) }, { "SRC_MODULE", text("MCR") },
                { "TYPE1", text("Contact") }, { "USER01", text("Region " + QByteArray::number(i % 50)) },
                { "USER02", text("Gold") }, { "NOTES", text("Met at the fair, follow up in spring " + n) } });
        // The five contact tables grow by one row per pass, so they reach 2,000 together and are
        // written on every 2,000th contact.
        if (!flush(false))
            return false;
    }
    // Writes what is left over. With 100,000 contacts the last pass has already emptied the
    // slices, so this matters only for a count that is not a multiple of 2,000.
    return flush(true);
}

} // namespace

int main(int argc, char **argv)
{
    // The SQLite installation comes first, before the arguments can name a server.
    testsupport::TempInstallation bench(testsupport::kBench);
    QCoreApplication app(argc, argv);
    // The closing slash is needed, because file names are appended directly. Only the second
    // folder is created below, so the first has to come with the installation.
    const QString one = bench.install() + QStringLiteral("00000001/");
    const QString two = bench.install() + QStringLiteral("00000002/");
    QDir().mkpath(two);
    QElapsedTimer clock;
    clock.start();
    // The seeds keep the keys of the two databases apart, while names, phones and addresses are
    // the same in both.
    if (!fill(one, 0) || !fill(two, 1)) {
        std::fprintf(stderr, "quicksearch_bench: could not fill the databases\n");
        return 1;
    }
    std::printf("fill_2x100000_contacts_ms %lld\n", static_cast<long long>(clock.elapsed()));

    using namespace kmcrm::quicksearch;
    Options o;
    o.kind = Kind::Contact;
    // Twenty of the numbers from 0 to 99999 contain 4711: ten end in it and ten run from 47110 to
    // 47119. Each appears in a name, two phones, an e-mail address, a street and a note, which
    // makes 120 hits. Company 4711 adds its ten contacts, so the bare statement should count 130
    // in each database.
    o.text = QStringLiteral("4711");
    // Sets the eleven lowest bits, 2047, one for each field of the search.
    o.fields = (1u << 11) - 1;
    // The same name as ENTERED_BY in the records and as the user in the bare statements, so both
    // sides apply the same rule for private contacts.
    o.userId = QStringLiteral("BENCH");
    o.installFolder = bench.install();
    const std::vector<Database> dbs = { { QStringLiteral("00000001"), QStringLiteral("One"), one },
        { QStringLiteral("00000002"), QStringLiteral("Two"), two } };
    clock.restart();
    const Result r = run(o, dbs);
    const qint64 search = clock.elapsed();
    clock.restart();
    // The time covers opening both databases and printing the query plans as well as the counting.
    // The total to expect is 260.
    const int bare = bareScan(one, o.text) + bareScan(two, o.text);
    // The clock counts whole milliseconds, so a very short scan could read 0; the lower bound of 1
    // keeps the ratio below from dividing by zero.
    const qint64 reference = std::max<qint64>(1, clock.elapsed());
    std::printf("contact_search_all_fields_2x100000_ms %lld\n", static_cast<long long>(search));
    std::printf("contact_search_rows %d\n", r.count);
    std::printf("bare_sqlite_scan_ms %lld\n", static_cast<long long>(reference));
    std::printf("bare_sqlite_scan_matches %d\n", bare);
    if (bare != r.count)
        std::printf("*** COUNTS DIFFER: the search lists %d hits, the bare statement finds %d ***\n", r.count, bare);
    else
        std::printf("counts checked: the search and the bare statement both find %d hits\n", bare);
    benchaim::ratio("contact search, all fields, two databases", double(search), double(reference), benchaim::kBulk);
    if (testsupport::testServerFile().isEmpty())
        return 0;

    // The same search with the installation on the test server, against the search on SQLite.
    const testsupport::TempInstallation server(testsupport::kBench);
    const QString first = server.install() + QStringLiteral("00000001/");
    const QString second = server.install() + QStringLiteral("00000002/");
    QDir().mkpath(second);
    clock.restart();
    if (!fillThroughLayer(first, 0) || !fillThroughLayer(second, 1)) {
        std::fprintf(stderr, "quicksearch_bench: could not fill the databases on the server\n");
        return 1;
    }
    std::printf("server: fill_2x100000_contacts_ms %lld\n", static_cast<long long>(clock.elapsed()));
    benchargs::settle(first);
    // The other options stay as they were, so the second search differs only in where it runs.
    o.installFolder = server.install();
    const std::vector<Database> there = { { QStringLiteral("00000001"), QStringLiteral("One"), first },
        { QStringLiteral("00000002"), QStringLiteral("Two"), second } };
    clock.restart();
    const Result onServer = run(o, there);
    const qint64 serverSearch = clock.elapsed();
    std::printf("server: contact_search_all_fields_2x100000_ms %lld\n", static_cast<long long>(serverSearch));
    std::printf("server: contact_search_rows %d\n", onServer.count);
    // A difference here is printed now and also decides the exit status at the end.
    if (onServer.count != r.count)
        std::printf("*** COUNTS DIFFER: the search lists %d hits on the server, %d on SQLite ***\n", onServer.count,
            r.count);
    benchaim::ratioTo("server: contact search, all fields, two databases", double(serverSearch), "sqlite",
        double(search), 2.0);
    clock.restart();
    // A database that cannot be reached or queried adds -1, so the total falls short of the
    // expected hits and shows up in the comparison below.
    const int bareThere = bareServerScan(first, o.text) + bareServerScan(second, o.text);
    const qint64 serverReference = std::max<qint64>(1, clock.elapsed());
    std::printf("server: bare_libpq_scan_ms %lld\n", static_cast<long long>(serverReference));
    if (bareThere != onServer.count)
        std::printf("*** COUNTS DIFFER: the search lists %d hits on the server, the bare statement finds %d ***\n",
            onServer.count, bareThere);
    benchaim::ratioTo("server: contact search, all fields, two databases", double(serverSearch), "bare libpq",
        double(serverReference), benchaim::kBulk);
    // The exit status depends on the two searches agreeing; a difference from the bare statements
    // shows only in the output.
    return onServer.count == r.count ? 0 : 1;
}
