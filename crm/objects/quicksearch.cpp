/*
 * Searches one or more databases for a text in contacts, phones, e-mail addresses, documents or
 * messages, or looks for contacts that share a name or an address. Each database is opened
 * read-only in turn. For the contact-based kinds its satellite rows are first loaded into hashes,
 * then the contacts are walked in order and looked up there by owner key. Hits from all the
 * databases gather in one result, which is sorted and counted at the end. The store's prefilter
 * only narrows what is read; for the text searches `matches` has the last word on a hit.
 */
#include "crm/objects/quicksearch.h"

#include "crm/objects/email.h"
#include "crm/objects/privaterule.h"
#include "data/dictionary/tables/hv_address.h"
#include "data/dictionary/tables/hv_comm.h"
#include "data/dictionary/tables/hv_country.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_docs.h"
#include "data/dictionary/tables/km_recmail.h"
#include "data/dictionary/tables/km_userfld.h"
#include "platform/abc/tablesupport.h"
#include "platform/rt/text.h"
#include "platform/store/connection.h"
#include "platform/store/session.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <memory>

namespace kmcrm::quicksearch
{

// `matches` upper-cases and clips the value but not the pattern, so a pattern must come through
// here first.
QString upperPattern(const QString &text)
{
    return rt::clip(text.toUpper());
}

bool matches(const QString &value, const QString &pattern, MatchMode mode)
{
    const QString v = rt::clip(value.toUpper());
    // A blank value or a blank pattern matches nothing. The readers rely on this: slots they leave
    // empty give no hits.
    if (v.isEmpty() || pattern.isEmpty())
        return false;
    switch (mode) {
    case MatchMode::Contains:
        return v.contains(pattern);
    case MatchMode::StartsWith:
        // The value is brought to the pattern's width and compared as a whole: for the pattern
        // SMITH, the value Smithson is tested as SMITH.
        return rt::padToWidth(v, int(pattern.size())) == pattern;
    case MatchMode::EndsWith:
        return v.size() >= pattern.size() && v.endsWith(pattern);
    }
    return false;
}

namespace
{

constexpr int kProgressEvery = 256;

// A NULL column becomes an empty string. The text is fetched before its byte count, so that the
// count is that of the UTF-8 form.
QString column(sqlite3_stmt *s, int i)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(s, i));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(s, i)) : QString();
}

// Owners of satellite rows are found by their OID and source module, both ignoring case.
QString ownerKey(const QString &oid, const QString &module)
{
    // The separator keeps the two parts apart: without it, AB with C and A with BC would give the
    // same key.
    return rt::clip(oid).toUpper() + u'\x1f' + rt::clip(module).toUpper();
}

// The statements are made from the dictionary's own table and column names; values are bound.
QString tableName(const abc::TableInfo &t)
{
    // The table is named after the dictionary's file, without its folder and last extension.
    return QFileInfo(QString::fromUtf8(t.file)).completeBaseName();
}

std::string quoted(const QString &name)
{
    return '"' + name.toStdString() + '"';
}

// Gives the quoted name of the field's first store column. The field must be in the dictionary:
// Q_ASSERT checks that in debug builds only.
std::string columnOf(const abc::TableInfo &t, const std::string &field)
{
    const int f = t.fieldIndex(field.c_str());
    Q_ASSERT(f >= 0);
    return quoted(QString::fromUtf8(t.store.columns[t.fields[f].firstColumn].name));
}

// The result columns stand in the order of `fields`; the readers fetch them by position, so a
// change to a list must be followed in the indexes.
std::string selectSql(const abc::TableInfo &t, const std::vector<std::string> &fields)
{
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < fields.size(); ++i)
        sql += (i ? ", " : "") + columnOf(t, fields[i]);
    return sql + " FROM " + quoted(tableName(t));
}

// The readers ask this first and return without rows when the table is absent, so a database
// lacking one of them can still be searched for the rest.
bool hasTable(store::Connection &c, const abc::TableInfo &t)
{
    store::Stmt s = c.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE");
    if (!s)
        return false;
    s.bind(1, tableName(t));
    return s.step() == SQLITE_ROW;
}

// Satellite rows read only where one of the searched columns may hold the text: the store's
// case-blind test keeps every value `matches` could accept (and a few more, which `matches` then
// drops), so a search reads the rows that can hit rather than every row. Its pattern is ?1.
struct Prefilter {
    MatchMode mode;
    QString pattern;
};

// Joins one test per field with OR, in brackets so that an AND with the type test binds rightly.
// StartsWith over two fields gives (kmmatch(2, first, ?1) = 1 OR kmmatch(2, second, ?1) = 1).
// `fields` must not be empty, since "()" is no condition.
std::string anyMatchSql(const abc::TableInfo &t, const std::vector<std::string> &fields, MatchMode mode)
{
    const int kind = mode == MatchMode::Contains ? 1 : mode == MatchMode::StartsWith ? 2 : 3;
    std::string sql = "(";
    for (std::size_t i = 0; i < fields.size(); ++i)
        sql += (i ? " OR " : "") + std::string("kmmatch(") + std::to_string(kind) + ", " + columnOf(t, fields[i])
            + ", ?1) = 1";
    return sql + ")";
}

// Both ends are included: USER from 1 to 50 with two digits gives USER01, USER02 and so on to
// USER50.
std::vector<std::string> numbered(const char *prefix, int from, int to, bool twoDigits)
{
    std::vector<std::string> out;
    for (int n = from; n <= to; ++n)
        out.push_back(prefix + (twoDigits && n < 10 ? "0" + std::to_string(n) : std::to_string(n)));
    return out;
}

struct Contact {
    QString oid, name, companyOid, module;
};

// Index n holds number n + 1 and its extension.
struct Phones {
    std::array<QString, 5> phone, ext;
};
using Emails = std::array<QString, 5>;
// Lines 1-5 ADDRESS1-5, 6 ZIPCODE, 7 CITY, 8 STATE, 9 the country's name.
using AddressLines = std::array<QString, 9>;
// Both hold at most the first 50 characters of each column, as `readUserValues` cuts them.
struct UserValues {
    std::array<QString, 50> strings;
    QString notes;
};

// One database's satellite rows, read once in whole (a read per contact would cost a query each).
struct Satellites {
    QHash<QString, QString> companies; // company OID -> name
    // This map and those below are keyed by `ownerKey`; the companies above by their clipped,
    // upper-cased OID alone.
    QHash<QString, Phones> phones;
    QHash<QString, Emails> emails;
    QHash<QString, AddressLines> home, business;
    QHash<QString, UserValues> userValues;
};

// A prepared statement with its pattern bound when a prefilter is in force, and the type bound
// after it (or first).
store::Stmt prepared(store::Connection &c, const std::string &sql, const Prefilter *pre, const QString &type = {})
{
    store::Stmt s = c.prepare(sql);
    if (!s)
        return s;
    // The numbers must agree with the SQL text: with a prefilter the type is ?2, without one it is
    // ?1.
    int next = 1;
    if (pre)
        s.bind(next++, pre->pattern);
    if (!type.isEmpty())
        s.bind(next, type);
    return s;
}

std::string whereSql(const std::string &typeTest, const std::string &prefilter)
{
    if (typeTest.empty() && prefilter.empty())
        return {};
    // One of the two is empty here, so joining them gives just the other.
    if (typeTest.empty() || prefilter.empty())
        return " WHERE " + typeTest + prefilter;
    return " WHERE " + typeTest + " AND " + prefilter;
}

// Takes no prefilter, because a contact's company is shown with hits on other fields too. The key
// is made just as `companyOf` makes it.
void readCompanies(store::Connection &c, Satellites &sat)
{
    const abc::TableInfo &t = kmdata::KM_COMPANY::info();
    if (!hasTable(c, t))
        return;
    store::Stmt s = c.prepare(selectSql(t, { "OID", "COMPANY_NAME" }));
    while (s && s.step() == SQLITE_ROW)
        sat.companies.insert(rt::clip(column(s.get(), 0)).toUpper(), column(s.get(), 1));
}

void readPhones(store::Connection &c, Satellites &sat, const Prefilter *pre)
{
    const abc::TableInfo &t = kmdata::HV_COMM::info();
    if (!hasTable(c, t))
        return;
    // The pattern takes ?1 when there is a prefilter, which moves the type to ?2.
    const std::string type = columnOf(t, "TYPE1") + " = ?" + (pre ? "2" : "1") + " COLLATE KMNOCASE";
    const std::string sql = selectSql(t,
                                { "SOID", "SRC_MODULE", "PHONE1", "PHONE_EXT1", "PHONE2", "PHONE_EXT2", "PHONE3",
                                    "PHONE_EXT3", "PHONE4", "PHONE_EXT4", "PHONE5", "PHONE_EXT5" })
        + whereSql(type, pre ? anyMatchSql(t, numbered("PHONE", 1, 5, false), pre->mode) : std::string());
    store::Stmt s = prepared(c, sql, pre, QStringLiteral("COMM"));
    while (s && s.step() == SQLITE_ROW) {
        Phones p;
        // Number and extension alternate from column 2 on: n = 2 reads columns 6 and 7, PHONE3 and
        // PHONE_EXT3.
        for (int n = 0; n < 5; ++n) {
            p.phone[n] = column(s.get(), 2 + 2 * n);
            p.ext[n] = column(s.get(), 3 + 2 * n);
        }
        // One entry per owner: a later row with the same key replaces the earlier one.
        sat.phones.insert(ownerKey(column(s.get(), 0), column(s.get(), 1)), p);
    }
}

// Each row holds one address, and its type says which of the owner's five slots it fills. Rows of
// other types are passed over.
void readEmails(store::Connection &c, Satellites &sat, const Prefilter *pre)
{
    const abc::TableInfo &t = kmdata::HV_MADDR::info();
    if (!hasTable(c, t))
        return;
    const std::string sql = selectSql(t, { "SOID", "SRC_MODULE", "TYPE1", "E_ADDRESS" })
        + whereSql({}, pre ? anyMatchSql(t, { "E_ADDRESS" }, pre->mode) : std::string());
    store::Stmt s = prepared(c, sql, pre);
    while (s && s.step() == SQLITE_ROW) {
        const QString type = rt::clip(column(s.get(), 2)).toUpper();
        for (int n = 1; n <= 5; ++n) {
            if (type == CEMAILADDRESS::slotType(n)) {
                // The first row of an owner creates five empty slots and later rows fill in
                // theirs. Slots whose rows the prefilter held back stay empty.
                sat.emails[ownerKey(column(s.get(), 0), column(s.get(), 1))][n - 1] = column(s.get(), 3);
                break;
            }
        }
    }
}

// Maps upper-cased country codes to names, read from the install folder through a session of its
// own. With no folder, no connection or no table the map is empty, and then a search by country
// finds nothing.
QHash<QString, QString> readCountries(const QString &installFolder)
{
    QHash<QString, QString> names;
    if (installFolder.isEmpty())
        return names;
    store::Session session;
    session.setReadOnly(true);
    store::Error error;
    store::Connection *c = session.connect(installFolder, false, error);
    const abc::TableInfo &t = kmdata::HV_COUNTRY::info();
    if (!c || !hasTable(*c, t))
        return names;
    store::Stmt s = c->prepare(selectSql(t, { "COUNTRY_CODE", "COUNTRY_NAME" }));
    while (s && s.step() == SQLITE_ROW)
        names.insert(rt::clip(column(s.get(), 0)).toUpper(), column(s.get(), 1));
    return names;
}

// `searched`: the address columns the search tests (empty: every row is read).
void readAddresses(store::Connection &c, Satellites &sat, const QHash<QString, QString> &countries,
    const Prefilter *pre, const std::vector<std::string> &searched)
{
    const abc::TableInfo &t = kmdata::HV_ADDRESS::info();
    if (!hasTable(c, t))
        return;
    // With no columns to test there is no condition to build, so the pattern must not be bound
    // either; `prepared` goes by the same pointer.
    if (searched.empty())
        pre = nullptr;
    const std::string sql = selectSql(t,
                                { "SOID", "SRC_MODULE", "TYPE1", "ADDRESS1", "ADDRESS2", "ADDRESS3", "ADDRESS4",
                                    "ADDRESS5", "ZIPCODE", "CITY", "STATE", "COUNTRY" })
        + whereSql({}, pre ? anyMatchSql(t, searched, pre->mode) : std::string());
    store::Stmt s = prepared(c, sql, pre);
    while (s && s.step() == SQLITE_ROW) {
        const QString type = rt::clip(column(s.get(), 2)).toUpper();
        QHash<QString, AddressLines> *into = type == u"HOME" ? &sat.home
            : type == u"BUSINESS"                            ? &sat.business
                                                             : nullptr;
        // Only home and business addresses are searched.
        if (!into)
            continue;
        AddressLines lines;
        for (int i = 0; i < 8; ++i)
            lines[i] = column(s.get(), 3 + i);
        // An unknown code gives an empty name, which matches nothing.
        lines[8] = countries.value(rt::clip(column(s.get(), 11)).toUpper());
        into->insert(ownerKey(column(s.get(), 0), column(s.get(), 1)), lines);
    }
}

// `strings` and `notes` say which columns the prefilter tests. With a prefilter at least one must
// be true, or its list of fields would be empty.
void readUserValues(store::Connection &c, Satellites &sat, const Prefilter *pre, bool strings, bool notes)
{
    const abc::TableInfo &t = kmdata::KM_USERFLD::info();
    if (!hasTable(c, t))
        return;
    std::vector<std::string> fields { "SOID", "SRC_MODULE" };
    const std::vector<std::string> users = numbered("USER", 1, 50, true);
    fields.insert(fields.end(), users.begin(), users.end());
    fields.push_back("NOTES");
    std::vector<std::string> searched;
    if (strings)
        searched = users;
    if (notes)
        searched.push_back("NOTES");
    const std::string type = columnOf(t, "TYPE1") + " = ?" + (pre ? "2" : "1") + " COLLATE KMNOCASE";
    const std::string sql
        = selectSql(t, fields) + whereSql(type, pre ? anyMatchSql(t, searched, pre->mode) : std::string());
    store::Stmt s = prepared(c, sql, pre, QStringLiteral("Contact"));
    while (s && s.step() == SQLITE_ROW) {
        UserValues u;
        // The fields start at column 2, after SOID and SRC_MODULE, so USER01 to USER50 are columns
        // 2 to 51 and NOTES is column 52.
        for (int n = 0; n < 50; ++n)
            u.strings[n] = column(s.get(), 2 + n).left(50);
        u.notes = column(s.get(), 52).left(50);
        sat.userValues.insert(ownerKey(column(s.get(), 0), column(s.get(), 1)), u);
    }
}

// Fields count from 1 and bits from 0: field 3 is bit 2, the value 4. What a number means depends
// on the kind of search.
bool ticked(const Options &o, int field)
{
    return (o.fields >> (field - 1)) & 1u;
}

// The number 555 with extension 12 gives "555 Ext:12". The label stays even when there is no
// extension.
QString phoneText(const QString &phone, const QString &ext)
{
    return rt::clip(rt::clip(phone) + QStringLiteral(" Ext:") + rt::padToWidth(ext, 10));
}

class Search
{
public:
    Search(const Options &options, const std::atomic<bool> *cancel, const Progress &progress)
        : m_o(options)
        , m_cancel(cancel)
        , m_progress(progress)
    {
        // The typed text is cut to 25 characters for phones and 50 for the other kinds before it
        // becomes the pattern.
        const int width = m_o.kind == Kind::Phone ? 25 : 50;
        m_pattern = upperPattern(m_o.text.left(width));
    }

    Result run(const std::vector<Database> &databases)
    {
        // The names must be loaded before the first database, since `readAddresses` puts them in
        // place of the codes as it reads.
        const bool needCountries = m_o.kind == Kind::Contact && ticked(m_o, 10);
        if (needCountries)
            m_countries = readCountries(m_o.installFolder);
        for (const Database &db : databases) {
            if (cancelled())
                break;
            searchDatabase(db);
        }
        // A cancelled run still sorts and returns what it has found so far, with this mark set.
        m_result.cancelled = cancelled();
        finish();
        // The result is moved out, and the duplicate indexes are not cleared, so a Search object
        // serves for one run only.
        return std::move(m_result);
    }

private:
    // Without a flag the search cannot be cancelled. Relaxed order is enough, as the flag guards
    // no other data.
    bool cancelled() const { return m_cancel && m_cancel->load(std::memory_order_relaxed); }

    void tell(const Database &db, const QString &text)
    {
        // Reports on rows 1, 257, 513 and so on. The counter runs on across databases.
        if (m_progress && (++m_seen % kProgressEvery) == 1)
            m_progress(db.code, text);
    }

    bool privateOfOther(std::int64_t flag, const QString &owner) const
    {
        return !kmcrm::privateVisible(flag, owner, m_o.userId);
    }

    // A database that cannot be opened is passed over without an error, and the search goes on
    // with the next.
    void searchDatabase(const Database &db)
    {
        store::Session session;
        session.setReadOnly(true);
        store::Error error;
        store::Connection *c = session.connect(db.folder, false, error);
        if (!c)
            return;
        // Set before any search method runs, because the contact and document hits copy it.
        m_dbName = rt::cutToWidth(db.name, 40);
        // Documents and messages have tables of their own, so they branch off before the contact
        // table is asked for.
        if (m_o.kind == Kind::Document) {
            searchDocuments(*c, db);
            return;
        }
        if (m_o.kind == Kind::Mail) {
            searchMail(*c);
            return;
        }
        const abc::TableInfo &contacts = kmdata::KM_CONTACT::info();
        if (!hasTable(*c, contacts))
            return;
        // Lives for this one database, so an owner key never finds rows of another.
        Satellites sat;
        loadSatellites(*c, sat);
        const std::string module = columnOf(contacts, "SRC_MODULE");
        // Takes the modules from MCR upwards, ignoring case, and skips those that sort before it.
        // Name and then rowid fix the order within a module, which in a duplicate search also
        // settles which contact counts as the first.
        store::Stmt s = c->prepare(
            selectSql(contacts, { "OID", "NAME1", "COM_OID", "SRC_MODULE", "PRIVATE", "ENTERED_BY" }) + " WHERE "
            + module + " >= ?1 COLLATE KMNOCASE ORDER BY " + module + " COLLATE KMNOCASE, "
            + columnOf(contacts, "NAME1") + " COLLATE KMNOCASE, rowid");
        if (s)
            s.bind(1, QStringLiteral("MCR"));
        while (s && s.step() == SQLITE_ROW) {
            if (cancelled())
                return;
            Contact k { column(s.get(), 0), column(s.get(), 1), column(s.get(), 2), column(s.get(), 3) };
            tell(db, k.name);
            // A contact marked private by another user gives no hits and does not enter the
            // duplicate indexes.
            if (privateOfOther(sqlite3_column_int64(s.get(), 4), column(s.get(), 5)))
                continue;
            const QString key = ownerKey(k.oid, k.module);
            switch (m_o.kind) {
            case Kind::Contact:
                contact(k, key, sat);
                break;
            case Kind::Phone:
            case Kind::Email:
                phoneOrEmail(k, key, sat);
                break;
            case Kind::Duplicate:
                duplicate(k, key, sat);
                break;
            // Both have returned above; the cases only complete the switch.
            case Kind::Document:
            case Kind::Mail:
                break;
            }
        }
    }

    // Reads just the maps that the kind of search and the ticked fields call for. The others stay
    // empty, and a lookup in them finds no owner.
    void loadSatellites(store::Connection &c, Satellites &sat)
    {
        if (m_o.kind != Kind::Duplicate)
            readCompanies(c, sat);
        // The duplicate search compares every address with every other: it reads them all. An
        // e-mail search on the local part alone cannot narrow by its end.
        const Prefilter pre { m_o.mode, m_pattern };
        const Prefilter *narrow = m_o.kind == Kind::Duplicate ? nullptr : &pre;
        // A local part SMITH ends in ITH, but the whole address ends in its domain, so the store's
        // test would drop it. Contains and StartsWith can still narrow: what the local part holds
        // or starts with, the address does too.
        const Prefilter *emails
            = m_o.kind == Kind::Email && m_o.ignoreDomain && m_o.mode == MatchMode::EndsWith ? nullptr : narrow;
        const bool contact = m_o.kind == Kind::Contact;
        if ((contact && ticked(m_o, 3)) || m_o.kind == Kind::Phone)
            readPhones(c, sat, narrow);
        if ((contact && ticked(m_o, 4)) || m_o.kind == Kind::Email || (m_o.kind == Kind::Duplicate && ticked(m_o, 2)))
            readEmails(c, sat, emails);
        if (contact && (ticked(m_o, 5) || ticked(m_o, 8) || ticked(m_o, 9) || ticked(m_o, 10) || ticked(m_o, 11))) {
            // The country is tested by its name, which the row holds only as a code: with it, every
            // address is read.
            std::vector<std::string> searched;
            // With the country ticked the list stays empty and `readAddresses` drops the
            // prefilter. A test on the city alone, say, would lose rows that match only by
            // country.
            if (!ticked(m_o, 10)) {
                if (ticked(m_o, 5))
                    searched = numbered("ADDRESS", 1, 5, false);
                if (ticked(m_o, 8))
                    searched.push_back("CITY");
                if (ticked(m_o, 9))
                    searched.push_back("STATE");
                if (ticked(m_o, 11))
                    searched.push_back("ZIPCODE");
            }
            readAddresses(c, sat, m_countries, narrow, searched);
        }
        // One row holds both the user fields and the notes, so a single read serves either or
        // both.
        if (contact && (ticked(m_o, 6) || ticked(m_o, 7)))
            readUserValues(c, sat, narrow, ticked(m_o, 6), ticked(m_o, 7));
    }

    QString companyOf(const Contact &k, const Satellites &sat) const
    {
        return sat.companies.value(rt::clip(k.companyOid).toUpper());
    }

    // Tests the ticked fields in a fixed order. Each value that matches adds its own hit, so one
    // contact may appear several times.
    void contact(const Contact &k, const QString &key, const Satellites &sat)
    {
        const QString company = companyOf(k, sat);
        const QString text = rt::cutToWidth(rt::clip(k.name) + QStringLiteral("  of ") + company, 80);
        // `value` is what gets tested and `shown` what the hit displays, cut to 40. They differ
        // for phones, where the extension is shown but not searched.
        auto test = [&](const QString &value, const QString &label, const QString &shown) {
            if (matches(value, m_pattern, m_o.mode))
                m_result.hits.push_back({ m_dbName, text, label, rt::cutToWidth(shown, 40), k.oid, {}, {} });
        };
        // `from` and `to` are line numbers of AddressLines, counted from 1: City passes 7 to 7.
        // Home comes before business, and a side with no address is skipped.
        auto lines = [&](const QString &label, int from, int to) {
            for (const auto *side : { &sat.home, &sat.business }) {
                const auto it = side->find(key);
                if (it == side->end())
                    continue;
                for (int i = from; i <= to; ++i)
                    test((*it)[i - 1], label, (*it)[i - 1]);
            }
        };
        if (ticked(m_o, 1))
            test(company, QStringLiteral("Company"), company);
        if (ticked(m_o, 2))
            test(k.name, QStringLiteral("Contact Name"), k.name);
        if (ticked(m_o, 3)) {
            const auto it = sat.phones.find(key);
            if (it != sat.phones.end())
                for (int n = 0; n < 5; ++n)
                    test(it->phone[n], QStringLiteral("Phone Number/Ext"), phoneText(it->phone[n], it->ext[n]));
        }
        if (ticked(m_o, 4)) {
            const auto it = sat.emails.find(key);
            if (it != sat.emails.end())
                for (const QString &address : *it)
                    test(address, QStringLiteral("Email Address"), address);
        }
        if (ticked(m_o, 5)) {
            // Home lines 1 to 5, then business lines 1 to 5.
            lines(QStringLiteral("Street Address"), 1, 5);
        }
        // One lookup serves fields 6 and 7; each must check for the end before it uses the
        // iterator.
        const auto user = sat.userValues.find(key);
        if (ticked(m_o, 6) && user != sat.userValues.end())
            for (const QString &value : user->strings)
                test(value, QStringLiteral("User fields"), value);
        if (ticked(m_o, 7) && user != sat.userValues.end())
            test(user->notes, QStringLiteral("Notes"), user->notes);
        if (ticked(m_o, 8))
            lines(QStringLiteral("City"), 7, 7);
        if (ticked(m_o, 9))
            lines(QStringLiteral("State"), 8, 8);
        if (ticked(m_o, 10))
            lines(QStringLiteral("Country"), 9, 9);
        if (ticked(m_o, 11))
            lines(QStringLiteral("Postal code"), 6, 6);
    }

    // Adds a hit for each matching number or address but raises the count once per contact: two
    // matching phones make two hits and one count. `finish` therefore leaves this count alone.
    void phoneOrEmail(const Contact &k, const QString &key, const Satellites &sat)
    {
        bool found = false;
        auto add = [&](const QString &shown) {
            // The name and company travel with the hit; the name is also what `finish` sorts by
            // within a database.
            m_result.hits.push_back({ m_dbName, shown, {}, {}, k.oid, k.name, companyOf(k, sat) });
            found = true;
        };
        if (m_o.kind == Kind::Phone) {
            const auto it = sat.phones.find(key);
            if (it == sat.phones.end())
                return;
            for (int n = 0; n < 5; ++n)
                if (matches(it->phone[n], m_pattern, m_o.mode))
                    add(rt::cutToWidth(phoneText(it->phone[n], it->ext[n]), 40));
        } else {
            const auto it = sat.emails.find(key);
            if (it == sat.emails.end())
                return;
            for (const QString &address : *it) {
                // Only the test leaves out the domain; the hit shows the whole address.
                const QString value = m_o.ignoreDomain ? CEMAILADDRESS::GETLOCALPART(address) : address;
                if (matches(value, m_pattern, m_o.mode))
                    add(address);
            }
        }
        if (found)
            ++m_result.count;
    }

    // The contact that first had a name or address, with its database, so that its own row can be
    // added later.
    struct IndexEntry {
        QString name, oid, database;
    };

    // Compares each contact with the first one seen under the same name or address. With A, B and
    // C of one name, A is only remembered, B adds rows for B and A, and C adds just its own: three
    // rows in all.
    void duplicate(const Contact &k, const QString &key, const Satellites &sat)
    {
        const QString oidKey = rt::clip(k.oid).toUpper();
        if (ticked(m_o, 1)) {
            const QString nameKey = rt::clip(k.name).toUpper();
            const auto it = m_names.find(nameKey);
            // A contact is no duplicate of itself, so an entry with the same OID is passed over,
            // even when it came from another database.
            if (it != m_names.end() && rt::clip(it->oid).toUpper() != oidKey) {
                const QString label = QStringLiteral("Contact Name");
                m_result.hits.push_back({ m_dbName, k.name, label, k.name, k.oid, {}, {} });
                const IndexEntry first = *it;
                const QString firstKey = rt::clip(first.oid).toUpper();
                // The first contact's row is added once, when its first duplicate turns up.
                if (!m_namedSeen.contains(firstKey)) {
                    m_namedSeen.insert(firstKey);
                    m_result.hits.push_back({ first.database, first.name, label, first.name, first.oid, {}, {} });
                }
            }
            // Only the first holder is stored and later ones never replace it, so every duplicate
            // is measured against the same contact.
            if (!m_names.contains(nameKey))
                m_names.insert(nameKey, IndexEntry { k.name, k.oid, m_dbName });
        }
        if (ticked(m_o, 2)) {
            const auto slots = sat.emails.find(key);
            // This leaves the whole method, so the name test has to stand before it.
            if (slots == sat.emails.end())
                return;
            for (const QString &address : *slots) {
                // Empty slots are common; without this check contacts would count as duplicates
                // through having no address.
                if (rt::clip(address).isEmpty())
                    continue;
                const QString addressKey = rt::clip(address).toUpper();
                const auto it = m_addresses.find(addressKey);
                if (it != m_addresses.end() && rt::clip(it->oid).toUpper() != oidKey) {
                    const QString label = QStringLiteral("Email Address");
                    const QString shown = rt::cutToWidth(address, 40);
                    m_result.hits.push_back({ m_dbName, k.name, label, shown, k.oid, {}, {} });
                    const IndexEntry first = *it;
                    // The row of the contact found first, once per address.
                    const QString seen = rt::clip(first.oid).toUpper() + u'\x1f' + shown.toUpper();
                    if (!m_addressSeen.contains(seen)) {
                        m_addressSeen.insert(seen);
                        // The index keeps no address text, so the first contact's row shows the
                        // present one in lower case.
                        m_result.hits.push_back(
                            { first.database, first.name, label, shown.toLower(), first.oid, {}, {} });
                    }
                }
                if (!m_addresses.contains(addressKey))
                    m_addresses.insert(addressKey, IndexEntry { k.name, k.oid, m_dbName });
            }
        }
    }

    // Walks the documents in order of description and tests up to five ticked fields of each, with
    // one hit per field that matches.
    void searchDocuments(store::Connection &c, const Database &db)
    {
        const abc::TableInfo &docs = kmdata::KM_DOCS::info();
        const abc::TableInfo &people = kmdata::KM_CONTACT::info();
        if (!hasTable(c, docs))
            return;
        // Without the contact table the name stays empty, so field 4 finds nothing while the
        // others still work.
        const bool contacts = ticked(m_o, 4) && hasTable(c, people);
        store::Stmt s
            = c.prepare(selectSql(docs, { "OID", "DESC1", "FOLDER1", "NOTES", "CONTACT_OID", "CREATED_BY", "ACCESS1" })
                + " ORDER BY " + columnOf(docs, "DESC1") + " COLLATE KMNOCASE, rowid");
        const std::string nameSql
            = selectSql(people, { "NAME1" }) + " WHERE " + columnOf(people, "OID") + " = ?1 COLLATE KMNOCASE";
        while (s && s.step() == SQLITE_ROW) {
            if (cancelled())
                return;
            const QString oid = column(s.get(), 0);
            const QString desc = column(s.get(), 1);
            tell(db, desc);
            // Here ACCESS1 is the private flag and CREATED_BY the owner.
            if (privateOfOther(sqlite3_column_int64(s.get(), 6), column(s.get(), 5)))
                continue;
            QString contactName;
            if (ticked(m_o, 4) && contacts) {
                // The contact is looked up for each document, and only when its name is searched.
                store::Stmt n = c.prepare(nameSql);
                n.bind(1, column(s.get(), 4));
                if (n.step() == SQLITE_ROW)
                    contactName = column(n.get(), 0);
            }
            // The order is that of the labels below and of the ticked fields: field f uses index f
            // - 1 in both.
            const QString values[5]
                = { column(s.get(), 1), column(s.get(), 2), column(s.get(), 3), contactName, column(s.get(), 5) };
            static const char *const labels[5] = { "Description", "File name", "Notes", "Contact Name", "Created By" };
            for (int f = 1; f <= 5; ++f) {
                if (!ticked(m_o, f))
                    continue;
                // Cut before the test, so what is searched is just what the hit shows.
                const QString value = values[f - 1].left(40);
                if (matches(value, m_pattern, m_o.mode))
                    m_result.hits.push_back({ m_dbName, desc, QString::fromLatin1(labels[f - 1]), value, oid, {}, {} });
            }
        }
    }

    // Every message of every folder, in folder, date and time order.
    void searchMail(store::Connection &c)
    {
        const abc::TableInfo &t = kmdata::KM_RECMAIL::info();
        if (!hasTable(c, t))
            return;
        store::Stmt s = c.prepare(
            selectSql(t, { "OID", "TYPE1", "MAIL_FROM", "REC_DATE", "REC_TIME", "SUBJ", "FOLDER_LOC", "TO_LIST" })
            + " ORDER BY " + columnOf(t, "FOLDER_LOC") + ", " + columnOf(t, "REC_DATE") + ", " + columnOf(t, "REC_TIME")
            + ", rowid");
        static const char *const labels[4] = { "From", "To", "Subject", "Message" };
        int counter = 0;
        while (s && s.step() == SQLITE_ROW) {
            if (cancelled())
                return;
            const QString oid = column(s.get(), 0);
            const QString from = column(s.get(), 2);
            const QString subject = column(s.get(), 5);
            const QString to = column(s.get(), 7);
            // Messages are counted here and not through `tell`, because the progress callback gets
            // the running number in place of a database code.
            ++counter;
            if (m_progress && counter % kProgressEvery == 1)
                m_progress(QString::number(counter), u' ' + subject.left(40));
            // Each ticked field that matches gives a hit of its own, so a message may be listed
            // more than once.
            for (int f = 1; f <= 4; ++f) {
                if (!ticked(m_o, f))
                    continue;
                // Stays empty when the message text is ticked but there is no callback to supply
                // it, and so matches nothing. The callback is called only for field 4, and its
                // text is cut to kMessageSearchChars.
                QString value;
                if (f == 1)
                    value = from;
                else if (f == 2)
                    value = to;
                else if (f == 3)
                    value = subject;
                else if (m_o.messageText)
                    value = m_o.messageText(oid).left(kMessageSearchChars);
                if (!matches(value, m_pattern, m_o.mode))
                    continue;
                const auto folder = std::int32_t(sqlite3_column_int64(s.get(), 6));
                // Worked out only after a match, so the callback does not run for messages that
                // give no hit. Without a callback the sender is shown.
                const QString address = m_o.addressText ? m_o.addressText(column(s.get(), 1), from, to, folder) : from;
                // The database is left empty, and the subject goes where phone and e-mail hits
                // carry the contact's name.
                Hit h { {}, address.left(100), QString::fromLatin1(labels[f - 1]), {}, oid, subject, {} };
                h.date = std::int32_t(sqlite3_column_int64(s.get(), 3));
                h.time = std::int32_t(sqlite3_column_int64(s.get(), 4));
                m_result.hits.push_back(h);
            }
        }
    }

    // The sorts are stable, so hits with equal keys keep the order in which they were found; a
    // contact's hits stay in field order.
    void finish()
    {
        auto &hits = m_result.hits;
        // Compares the first pair, and the second only when the first is equal.
        auto less = [](const QString &a1, const QString &a2, const QString &b1, const QString &b2) {
            const int c = rt::compareFixed(a1, b1);
            return c != 0 ? c < 0 : rt::compareFixed(a2, b2) < 0;
        };
        switch (m_o.kind) {
        case Kind::Contact:
        case Kind::Document:
            std::stable_sort(hits.begin(), hits.end(),
                [&](const Hit &a, const Hit &b) { return less(a.database, a.text, b.database, b.text); });
            // Here each hit counts, unlike the phone and e-mail searches, where `phoneOrEmail` has
            // counted contacts.
            m_result.count = int(hits.size());
            break;
        case Kind::Phone:
        case Kind::Email:
            std::stable_sort(hits.begin(), hits.end(),
                [&](const Hit &a, const Hit &b) { return less(a.database, a.name, b.database, b.name); });
            break;
        case Kind::Duplicate:
            // Text comes before database, so that contacts of one name stand together even when
            // they come from different databases.
            std::stable_sort(hits.begin(), hits.end(),
                [&](const Hit &a, const Hit &b) { return less(a.text, a.database, b.text, b.database); });
            m_result.count = int(hits.size());
            break;
        case Kind::Mail:
            // Messages of all the databases are merged into one run by date, then time, earliest
            // first.
            std::stable_sort(hits.begin(), hits.end(),
                [](const Hit &a, const Hit &b) { return a.date != b.date ? a.date < b.date : a.time < b.time; });
            m_result.count = int(hits.size());
            break;
        }
    }

    // This and the callback are held by reference and the cancel flag by pointer, so the caller's
    // objects must outlive the search.
    const Options &m_o;
    const std::atomic<bool> *m_cancel;
    const Progress &m_progress;
    QString m_pattern;
    QString m_dbName;
    // Filled only for a contact search with the country ticked.
    QHash<QString, QString> m_countries;
    Result m_result;
    std::int64_t m_seen = 0;
    // The first contact of each name and address of the whole run, across its databases.
    QHash<QString, IndexEntry> m_names, m_addresses;
    // The first holds the OIDs of contacts whose own row has been added for a name, the second an
    // OID with the address shown.
    QSet<QString> m_namedSeen, m_addressSeen;
};

} // namespace

// Each call builds a new Search, so no index or count is carried from one run to the next.
Result run(const Options &options, const std::vector<Database> &databases, const std::atomic<bool> *cancel,
    const Progress &progress)
{
    return Search(options, cancel, progress).run(databases);
}

} // namespace kmcrm::quicksearch
