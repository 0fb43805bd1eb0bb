#include "objects/contacts/quicksearch.h"

#include "data/dictionary/tables/hv_address.h"
#include "data/dictionary/tables/hv_comm.h"
#include "data/dictionary/tables/hv_country.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_docs.h"
#include "data/dictionary/tables/km_recmail.h"
#include "data/dictionary/tables/km_userfld.h"
#include "objects/contacts/email.h"
#include "objects/contacts/privaterule.h"
#include "platform/abc/tablesupport.h"
#include "platform/rt/text.h"
#include "platform/store/collation.h"
#include "platform/store/connection.h"
#include "platform/store/session.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace kmcrm::quicksearch
{

QString upperPattern(const QString &text)
{
    return rt::clip(text.toUpper());
}

bool matches(const QString &value, const QString &pattern, MatchMode mode)
{
    const QString v = rt::clip(value.toUpper());
    if (v.isEmpty() || pattern.isEmpty())
        return false;
    switch (mode) {
    case MatchMode::Contains:
        return v.contains(pattern);
    case MatchMode::StartsWith:
        return rt::padToWidth(v, int(pattern.size())) == pattern;
    case MatchMode::EndsWith:
        return v.size() >= pattern.size() && v.endsWith(pattern);
    }
    return false;
}

namespace
{

constexpr int kProgressEvery = 256;

QString column(sqlite3_stmt *s, int i)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(s, i));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(s, i)) : QString();
}

// A code as the search looks it up: without trailing blanks, in upper case, as UTF-8. Plain ASCII
// (nearly every OID and code) is done in place, short keys without an allocation.
void appendKey(std::string &key, const char *text, int n)
{
    while (n > 0 && text[n - 1] == ' ')
        --n;
    for (int i = 0; i < n; ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80) {
            key += rt::clip(QString::fromUtf8(text, n)).toUpper().toStdString().substr(std::size_t(i));
            return;
        }
        const char c = text[i];
        key += c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    }
}

std::string codeKey(sqlite3_stmt *s, int i)
{
    std::string key;
    appendKey(key, reinterpret_cast<const char *>(sqlite3_column_text(s, i)), sqlite3_column_bytes(s, i));
    return key;
}

std::string codeKey(const QString &code)
{
    const QByteArray u = code.toUtf8();
    std::string key;
    appendKey(key, u.constData(), int(u.size()));
    return key;
}

// Owners of satellite rows are found by their OID and source module, both ignoring case.
std::string ownerKey(sqlite3_stmt *s, int oid, int module)
{
    std::string key = codeKey(s, oid);
    key += '\x1f';
    appendKey(key, reinterpret_cast<const char *>(sqlite3_column_text(s, module)), sqlite3_column_bytes(s, module));
    return key;
}

// The statements are made from the dictionary's own table and column names; values are bound.
QString tableName(const abc::TableInfo &t)
{
    return QFileInfo(QString::fromUtf8(t.file)).completeBaseName();
}

std::string quoted(const QString &name)
{
    return '"' + name.toStdString() + '"';
}

std::string columnOf(const abc::TableInfo &t, const std::string &field)
{
    const int f = t.fieldIndex(field.c_str());
    Q_ASSERT(f >= 0);
    return quoted(QString::fromUtf8(t.store.columns[t.fields[f].firstColumn].name));
}

std::string selectSql(const abc::TableInfo &t, const std::vector<std::string> &fields)
{
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < fields.size(); ++i)
        sql += (i ? ", " : "") + columnOf(t, fields[i]);
    return sql + " FROM " + quoted(tableName(t));
}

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

std::string anyMatchSql(const abc::TableInfo &t, const std::vector<std::string> &fields, MatchMode mode)
{
    const int kind = mode == MatchMode::Contains ? 1 : mode == MatchMode::StartsWith ? 2 : 3;
    std::string sql = "(";
    for (std::size_t i = 0; i < fields.size(); ++i)
        sql += (i ? " OR " : "") + std::string("kmmatch(") + std::to_string(kind) + ", " + columnOf(t, fields[i])
            + ", ?1) = 1";
    return sql + ")";
}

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

struct Phones {
    std::array<QString, 5> phone, ext;
};
using Emails = std::array<QString, 5>;
// Lines 1-5 ADDRESS1-5, 6 ZIPCODE, 7 CITY, 8 STATE, 9 the country's name.
using AddressLines = std::array<QString, 9>;
struct UserValues {
    std::array<QString, 50> strings;
    QString notes;
};

// One database's satellite rows, read once in whole (a read per contact would cost a query each).
// Keys are codeKey() and ownerKey() texts.
template <typename T> using KeyMap = std::unordered_map<std::string, T>;
struct Satellites {
    KeyMap<QString> companies; // company OID -> name
    KeyMap<Phones> phones;
    KeyMap<Emails> emails;
    KeyMap<AddressLines> home, business;
    KeyMap<UserValues> userValues;
    // The owners of any row above but the companies: a contact without one, whose name and company
    // do not match, has nothing to find.
    std::unordered_set<std::string> owners;
    std::unordered_set<std::string> matchingCompanies;
};

// A prepared statement with its pattern bound when a prefilter is in force, and the type bound
// after it (or first).
store::Stmt prepared(store::Connection &c, const std::string &sql, const Prefilter *pre, const QString &type = {})
{
    store::Stmt s = c.prepare(sql);
    if (!s)
        return s;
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
    if (typeTest.empty() || prefilter.empty())
        return " WHERE " + typeTest + prefilter;
    return " WHERE " + typeTest + " AND " + prefilter;
}

void readCompanies(store::Connection &c, Satellites &sat)
{
    const abc::TableInfo &t = kmdata::KM_COMPANY::info();
    if (!hasTable(c, t))
        return;
    store::Stmt s = c.prepare(selectSql(t, { "OID", "COMPANY_NAME" }));
    while (s && s.step() == SQLITE_ROW)
        sat.companies.insert_or_assign(codeKey(s.get(), 0), column(s.get(), 1));
}

void readPhones(store::Connection &c, Satellites &sat, const Prefilter *pre)
{
    const abc::TableInfo &t = kmdata::HV_COMM::info();
    if (!hasTable(c, t))
        return;
    const std::string type = columnOf(t, "TYPE1") + " = ?" + (pre ? "2" : "1") + " COLLATE KMNOCASE";
    const std::string sql = selectSql(t,
                                { "SOID", "SRC_MODULE", "PHONE1", "PHONE_EXT1", "PHONE2", "PHONE_EXT2", "PHONE3",
                                    "PHONE_EXT3", "PHONE4", "PHONE_EXT4", "PHONE5", "PHONE_EXT5" })
        + whereSql(type, pre ? anyMatchSql(t, numbered("PHONE", 1, 5, false), pre->mode) : std::string());
    store::Stmt s = prepared(c, sql, pre, QStringLiteral("COMM"));
    while (s && s.step() == SQLITE_ROW) {
        Phones p;
        for (int n = 0; n < 5; ++n) {
            p.phone[n] = column(s.get(), 2 + 2 * n);
            p.ext[n] = column(s.get(), 3 + 2 * n);
        }
        sat.phones.insert_or_assign(ownerKey(s.get(), 0, 1), std::move(p));
    }
}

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
                sat.emails[ownerKey(s.get(), 0, 1)][n - 1] = column(s.get(), 3);
                break;
            }
        }
    }
}

KeyMap<QString> readCountries(const QString &installFolder)
{
    KeyMap<QString> names;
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
        names.insert_or_assign(codeKey(s.get(), 0), column(s.get(), 1));
    return names;
}

// Past this many country codes whose name matches, every address is read rather than a long test
// run per row.
constexpr std::size_t kMostCountryCodes = 200;

// `searched`: the address columns the search tests. `countryCodes`, when the country is tested: the
// codes whose name matches; a row holding one of them is read too.
void readAddresses(store::Connection &c, Satellites &sat, const KeyMap<QString> &countries, const Prefilter *pre,
    const std::vector<std::string> &searched, const std::vector<std::string> *countryCodes)
{
    const abc::TableInfo &t = kmdata::HV_ADDRESS::info();
    if (!hasTable(c, t))
        return;
    if (countryCodes && countryCodes->size() > kMostCountryCodes)
        pre = nullptr;
    std::string test;
    if (pre) {
        if (!searched.empty())
            test = anyMatchSql(t, searched, pre->mode);
        // KMUPPER holds two codes equal as the look-up below does: upper case, trailing blanks dropped.
        for (std::size_t i = 0; countryCodes && i < countryCodes->size(); ++i)
            test += (test.empty() ? "" : " OR ") + columnOf(t, "COUNTRY") + " = ?" + std::to_string(i + 2)
                + " COLLATE KMUPPER";
        test = test.empty() ? "0" : "(" + test + ")";
    }
    const std::string sql = selectSql(t,
                                { "SOID", "SRC_MODULE", "TYPE1", "ADDRESS1", "ADDRESS2", "ADDRESS3", "ADDRESS4",
                                    "ADDRESS5", "ZIPCODE", "CITY", "STATE", "COUNTRY" })
        + whereSql({}, test);
    store::Stmt s = prepared(c, sql, pre);
    for (std::size_t i = 0; s && pre && countryCodes && i < countryCodes->size(); ++i)
        s.bind(int(i + 2), QString::fromStdString((*countryCodes)[i]));
    while (s && s.step() == SQLITE_ROW) {
        const QString type = rt::clip(column(s.get(), 2)).toUpper();
        KeyMap<AddressLines> *into = type == u"HOME" ? &sat.home : type == u"BUSINESS" ? &sat.business : nullptr;
        if (!into)
            continue;
        AddressLines lines;
        for (int i = 0; i < 8; ++i)
            lines[i] = column(s.get(), 3 + i);
        if (const auto country = countries.find(codeKey(s.get(), 11)); country != countries.end())
            lines[8] = country->second;
        into->insert_or_assign(ownerKey(s.get(), 0, 1), std::move(lines));
    }
}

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
        for (int n = 0; n < 50; ++n)
            u.strings[n] = column(s.get(), 2 + n).left(50);
        u.notes = column(s.get(), 52).left(50);
        sat.userValues.insert_or_assign(ownerKey(s.get(), 0, 1), std::move(u));
    }
}

bool ticked(const Options &o, int field)
{
    return (o.fields >> (field - 1)) & 1u;
}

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
        const int width = m_o.kind == Kind::Phone ? 25 : 50;
        m_pattern = upperPattern(m_o.text.left(width));
    }

    Result run(const std::vector<Database> &databases)
    {
        const bool needCountries = m_o.kind == Kind::Contact && ticked(m_o, 10);
        if (needCountries) {
            m_countries = readCountries(m_o.installFolder);
            for (const auto &[code, name] : m_countries)
                if (matches(name, m_pattern, m_o.mode))
                    m_countryCodes.push_back(code);
        }
        for (const Database &db : databases) {
            if (cancelled())
                break;
            searchDatabase(db);
        }
        m_result.cancelled = cancelled();
        finish();
        return std::move(m_result);
    }

private:
    bool cancelled() const { return m_cancel && m_cancel->load(std::memory_order_relaxed); }

    void tell(const Database &db, const QString &text)
    {
        if (m_progress && (++m_seen % kProgressEvery) == 1)
            m_progress(db.code, text);
    }
    // The contact walk's: the text is the name, read only when told.
    void tell(const Database &db, sqlite3_stmt *contact)
    {
        if (m_progress && (++m_seen % kProgressEvery) == 1)
            m_progress(db.code, column(contact, 2));
    }

    bool privateOfOther(std::int64_t flag, const QString &owner) const
    {
        return !kmcrm::privateVisible(flag, owner, m_o.userId);
    }

    void searchDatabase(const Database &db)
    {
        store::Session session;
        session.setReadOnly(true);
        store::Error error;
        store::Connection *c = session.connect(db.folder, false, error);
        if (!c)
            return;
        m_dbName = rt::cutToWidth(db.name, 40);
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
        Satellites sat;
        loadSatellites(*c, sat);
        const std::string module = columnOf(contacts, "SRC_MODULE");
        const std::string name = columnOf(contacts, "NAME1");
        std::string sql = "SELECT rowid";
        for (const char *f : { "OID", "NAME1", "COM_OID", "SRC_MODULE", "PRIVATE", "ENTERED_BY" })
            sql += ", " + columnOf(contacts, f);
        if (m_o.kind == Kind::Duplicate) {
            // The first contact of a name or an address decides the rows: every contact, in order.
            store::Stmt s = c->prepare(sql + " FROM " + quoted(tableName(contacts)) + " WHERE " + module
                + " >= ?1 COLLATE KMNOCASE ORDER BY " + module + " COLLATE KMNOCASE, " + name
                + " COLLATE KMNOCASE, rowid");
            if (s)
                s.bind(1, QStringLiteral("MCR"));
            while (s && s.step() == SQLITE_ROW) {
                if (cancelled())
                    return;
                tell(db, s.get());
                visit(readContact(s.get()), sat);
            }
            return;
        }
        // Only a contact whose name or company matches, or that owns a satellite row read, gives rows:
        // those are picked out of one pass over the table in its stored order (a walk by the list's
        // key would seek each record from the key), then visited in the list's order. The name is
        // tested first by the store's case-blind test, which lets through all that `matches` would.
        const int kind = m_o.mode == MatchMode::Contains ? 1 : m_o.mode == MatchMode::StartsWith ? 2 : 3;
        sql += ", kmmatch(" + std::to_string(kind) + ", " + name + ", ?2) FROM " + quoted(tableName(contacts))
            + " NOT INDEXED WHERE " + module + " >= ?1 COLLATE KMNOCASE";
        store::Stmt s = c->prepare(sql);
        if (s) {
            s.bind(1, QStringLiteral("MCR"));
            s.bind(2, m_pattern);
        }
        const bool byName = m_o.kind == Kind::Contact && ticked(m_o, 2);
        const bool byCompany = m_o.kind == Kind::Contact && ticked(m_o, 1) && !sat.matchingCompanies.empty();
        std::vector<ContactRow> found;
        while (s && s.step() == SQLITE_ROW) {
            if (cancelled())
                return;
            tell(db, s.get());
            sqlite3_stmt *r = s.get();
            if ((byName && sqlite3_column_int(r, 7) == 1) || (byCompany && sat.matchingCompanies.count(codeKey(r, 3)))
                || (!sat.owners.empty() && sat.owners.count(ownerKey(r, 1, 4))))
                found.push_back(readContact(r));
        }
        std::sort(found.begin(), found.end(), [](const ContactRow &a, const ContactRow &b) {
            if (const int c = store::compareNoCaseUtf8(a.moduleUtf8.constData(), int(a.moduleUtf8.size()),
                    b.moduleUtf8.constData(), int(b.moduleUtf8.size())))
                return c < 0;
            if (const int c = store::compareNoCaseUtf8(
                    a.nameUtf8.constData(), int(a.nameUtf8.size()), b.nameUtf8.constData(), int(b.nameUtf8.size())))
                return c < 0;
            return a.rowid < b.rowid;
        });
        for (const ContactRow &k : found) {
            if (cancelled())
                return;
            visit(k, sat);
        }
    }

    // A contact as the walk reads it: row id, OID, NAME1, COM_OID, SRC_MODULE, PRIVATE, ENTERED_BY.
    struct ContactRow {
        std::int64_t rowid = 0;
        Contact k;
        QByteArray moduleUtf8, nameUtf8; // as stored, for the list's order
        std::int64_t isPrivate = 0;
        QString enteredBy;
        std::string key; // ownerKey()
    };

    static ContactRow readContact(sqlite3_stmt *s)
    {
        const auto bytes = [s](int i) {
            return QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(s, i)), sqlite3_column_bytes(s, i));
        };
        ContactRow r;
        r.rowid = sqlite3_column_int64(s, 0);
        r.nameUtf8 = bytes(2);
        r.moduleUtf8 = bytes(4);
        r.k = { column(s, 1), QString::fromUtf8(r.nameUtf8), column(s, 3), QString::fromUtf8(r.moduleUtf8) };
        r.isPrivate = sqlite3_column_int64(s, 5);
        r.enteredBy = column(s, 6);
        r.key = ownerKey(s, 1, 4);
        return r;
    }

    void visit(const ContactRow &r, const Satellites &sat)
    {
        if (privateOfOther(r.isPrivate, r.enteredBy))
            return;
        switch (m_o.kind) {
        case Kind::Contact:
            contact(r.k, r.key, sat);
            break;
        case Kind::Phone:
        case Kind::Email:
            phoneOrEmail(r.k, r.key, sat);
            break;
        case Kind::Duplicate:
            duplicate(r.k, r.key, sat);
            break;
        case Kind::Document:
        case Kind::Mail:
            break;
        }
    }

    void loadSatellites(store::Connection &c, Satellites &sat)
    {
        if (m_o.kind != Kind::Duplicate)
            readCompanies(c, sat);
        // The duplicate search compares every address with every other: it reads them all. An
        // e-mail search on the local part alone cannot narrow by its end.
        const Prefilter pre { m_o.mode, m_pattern };
        const Prefilter *narrow = m_o.kind == Kind::Duplicate ? nullptr : &pre;
        const Prefilter *emails
            = m_o.kind == Kind::Email && m_o.ignoreDomain && m_o.mode == MatchMode::EndsWith ? nullptr : narrow;
        const bool contact = m_o.kind == Kind::Contact;
        if ((contact && ticked(m_o, 3)) || m_o.kind == Kind::Phone)
            readPhones(c, sat, narrow);
        if ((contact && ticked(m_o, 4)) || m_o.kind == Kind::Email || (m_o.kind == Kind::Duplicate && ticked(m_o, 2)))
            readEmails(c, sat, emails);
        if (contact && (ticked(m_o, 5) || ticked(m_o, 8) || ticked(m_o, 9) || ticked(m_o, 10) || ticked(m_o, 11))) {
            std::vector<std::string> searched;
            if (ticked(m_o, 5))
                searched = numbered("ADDRESS", 1, 5, false);
            if (ticked(m_o, 8))
                searched.push_back("CITY");
            if (ticked(m_o, 9))
                searched.push_back("STATE");
            if (ticked(m_o, 11))
                searched.push_back("ZIPCODE");
            readAddresses(c, sat, m_countries, narrow, searched, ticked(m_o, 10) ? &m_countryCodes : nullptr);
        }
        if (contact && (ticked(m_o, 6) || ticked(m_o, 7)))
            readUserValues(c, sat, narrow, ticked(m_o, 6), ticked(m_o, 7));
        if (contact && ticked(m_o, 1))
            for (const auto &[key, name] : sat.companies)
                if (matches(name, m_pattern, m_o.mode))
                    sat.matchingCompanies.insert(key);
        const auto owners = [&sat](const auto &rows) {
            for (const auto &row : rows)
                sat.owners.insert(row.first);
        };
        owners(sat.phones);
        owners(sat.emails);
        owners(sat.home);
        owners(sat.business);
        owners(sat.userValues);
    }

    QString companyOf(const Contact &k, const Satellites &sat) const
    {
        const auto it = sat.companies.find(codeKey(k.companyOid));
        return it == sat.companies.end() ? QString() : it->second;
    }

    void contact(const Contact &k, const std::string &key, const Satellites &sat)
    {
        const QString company = companyOf(k, sat);
        const QString text = rt::cutToWidth(rt::clip(k.name) + QStringLiteral("  of ") + company, 80);
        auto test = [&](const QString &value, const QString &label, const QString &shown) {
            if (matches(value, m_pattern, m_o.mode))
                m_result.hits.push_back({ m_dbName, text, label, rt::cutToWidth(shown, 40), k.oid, {}, {} });
        };
        auto lines = [&](const QString &label, int from, int to) {
            for (const auto *side : { &sat.home, &sat.business }) {
                const auto it = side->find(key);
                if (it == side->end())
                    continue;
                for (int i = from; i <= to; ++i)
                    test(it->second[i - 1], label, it->second[i - 1]);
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
                    test(it->second.phone[n], QStringLiteral("Phone Number/Ext"),
                        phoneText(it->second.phone[n], it->second.ext[n]));
        }
        if (ticked(m_o, 4)) {
            const auto it = sat.emails.find(key);
            if (it != sat.emails.end())
                for (const QString &address : it->second)
                    test(address, QStringLiteral("Email Address"), address);
        }
        if (ticked(m_o, 5)) {
            // Home lines 1 to 5, then business lines 1 to 5.
            lines(QStringLiteral("Street Address"), 1, 5);
        }
        const auto user = sat.userValues.find(key);
        if (ticked(m_o, 6) && user != sat.userValues.end())
            for (const QString &value : user->second.strings)
                test(value, QStringLiteral("User fields"), value);
        if (ticked(m_o, 7) && user != sat.userValues.end())
            test(user->second.notes, QStringLiteral("Notes"), user->second.notes);
        if (ticked(m_o, 8))
            lines(QStringLiteral("City"), 7, 7);
        if (ticked(m_o, 9))
            lines(QStringLiteral("State"), 8, 8);
        if (ticked(m_o, 10))
            lines(QStringLiteral("Country"), 9, 9);
        if (ticked(m_o, 11))
            lines(QStringLiteral("Postal code"), 6, 6);
    }

    void phoneOrEmail(const Contact &k, const std::string &key, const Satellites &sat)
    {
        bool found = false;
        auto add = [&](const QString &shown) {
            m_result.hits.push_back({ m_dbName, shown, {}, {}, k.oid, k.name, companyOf(k, sat) });
            found = true;
        };
        if (m_o.kind == Kind::Phone) {
            const auto it = sat.phones.find(key);
            if (it == sat.phones.end())
                return;
            for (int n = 0; n < 5; ++n)
                if (matches(it->second.phone[n], m_pattern, m_o.mode))
                    add(rt::cutToWidth(phoneText(it->second.phone[n], it->second.ext[n]), 40));
        } else {
            const auto it = sat.emails.find(key);
            if (it == sat.emails.end())
                return;
            for (const QString &address : it->second) {
                const QString value = m_o.ignoreDomain ? CEMAILADDRESS::GETLOCALPART(address) : address;
                if (matches(value, m_pattern, m_o.mode))
                    add(address);
            }
        }
        if (found)
            ++m_result.count;
    }

    struct IndexEntry {
        QString name, oid, database;
    };

    void duplicate(const Contact &k, const std::string &key, const Satellites &sat)
    {
        const QString oidKey = rt::clip(k.oid).toUpper();
        if (ticked(m_o, 1)) {
            const QString nameKey = rt::clip(k.name).toUpper();
            const auto it = m_names.find(nameKey);
            if (it != m_names.end() && rt::clip(it->oid).toUpper() != oidKey) {
                const QString label = QStringLiteral("Contact Name");
                m_result.hits.push_back({ m_dbName, k.name, label, k.name, k.oid, {}, {} });
                const IndexEntry first = *it;
                const QString firstKey = rt::clip(first.oid).toUpper();
                if (!m_namedSeen.contains(firstKey)) {
                    m_namedSeen.insert(firstKey);
                    m_result.hits.push_back({ first.database, first.name, label, first.name, first.oid, {}, {} });
                }
            }
            if (!m_names.contains(nameKey))
                m_names.insert(nameKey, IndexEntry { k.name, k.oid, m_dbName });
        }
        if (ticked(m_o, 2)) {
            const auto slots = sat.emails.find(key);
            if (slots == sat.emails.end())
                return;
            for (const QString &address : slots->second) {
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
                        m_result.hits.push_back(
                            { first.database, first.name, label, shown.toLower(), first.oid, {}, {} });
                    }
                }
                if (!m_addresses.contains(addressKey))
                    m_addresses.insert(addressKey, IndexEntry { k.name, k.oid, m_dbName });
            }
        }
    }

    void searchDocuments(store::Connection &c, const Database &db)
    {
        const abc::TableInfo &docs = kmdata::KM_DOCS::info();
        const abc::TableInfo &people = kmdata::KM_CONTACT::info();
        if (!hasTable(c, docs))
            return;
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
            if (privateOfOther(sqlite3_column_int64(s.get(), 6), column(s.get(), 5)))
                continue;
            QString contactName;
            if (ticked(m_o, 4) && contacts) {
                store::Stmt n = c.prepare(nameSql);
                n.bind(1, column(s.get(), 4));
                if (n.step() == SQLITE_ROW)
                    contactName = column(n.get(), 0);
            }
            const QString values[5]
                = { column(s.get(), 1), column(s.get(), 2), column(s.get(), 3), contactName, column(s.get(), 5) };
            static const char *const labels[5] = { "Description", "File name", "Notes", "Contact Name", "Created By" };
            for (int f = 1; f <= 5; ++f) {
                if (!ticked(m_o, f))
                    continue;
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
            ++counter;
            if (m_progress && counter % kProgressEvery == 1)
                m_progress(QString::number(counter), u' ' + subject.left(40));
            for (int f = 1; f <= 4; ++f) {
                if (!ticked(m_o, f))
                    continue;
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
                const QString address = m_o.addressText ? m_o.addressText(column(s.get(), 1), from, to, folder) : from;
                Hit h { {}, address.left(100), QString::fromLatin1(labels[f - 1]), {}, oid, subject, {} };
                h.date = std::int32_t(sqlite3_column_int64(s.get(), 3));
                h.time = std::int32_t(sqlite3_column_int64(s.get(), 4));
                m_result.hits.push_back(h);
            }
        }
    }

    void finish()
    {
        auto &hits = m_result.hits;
        auto less = [](const QString &a1, const QString &a2, const QString &b1, const QString &b2) {
            const int c = rt::compareFixed(a1, b1);
            return c != 0 ? c < 0 : rt::compareFixed(a2, b2) < 0;
        };
        switch (m_o.kind) {
        case Kind::Contact:
        case Kind::Document:
            std::stable_sort(hits.begin(), hits.end(),
                [&](const Hit &a, const Hit &b) { return less(a.database, a.text, b.database, b.text); });
            m_result.count = int(hits.size());
            break;
        case Kind::Phone:
        case Kind::Email:
            std::stable_sort(hits.begin(), hits.end(),
                [&](const Hit &a, const Hit &b) { return less(a.database, a.name, b.database, b.name); });
            break;
        case Kind::Duplicate:
            std::stable_sort(hits.begin(), hits.end(),
                [&](const Hit &a, const Hit &b) { return less(a.text, a.database, b.text, b.database); });
            m_result.count = int(hits.size());
            break;
        case Kind::Mail:
            std::stable_sort(hits.begin(), hits.end(),
                [](const Hit &a, const Hit &b) { return a.date != b.date ? a.date < b.date : a.time < b.time; });
            m_result.count = int(hits.size());
            break;
        }
    }

    const Options &m_o;
    const std::atomic<bool> *m_cancel;
    const Progress &m_progress;
    QString m_pattern;
    QString m_dbName;
    KeyMap<QString> m_countries;
    std::vector<std::string> m_countryCodes; // of the countries whose name matches
    Result m_result;
    std::int64_t m_seen = 0;
    // The first contact of each name and address of the whole run, across its databases.
    QHash<QString, IndexEntry> m_names, m_addresses;
    QSet<QString> m_namedSeen, m_addressSeen;
};

} // namespace

Result run(const Options &options, const std::vector<Database> &databases, const std::atomic<bool> *cancel,
    const Progress &progress)
{
    return Search(options, cancel, progress).run(databases);
}

} // namespace kmcrm::quicksearch
