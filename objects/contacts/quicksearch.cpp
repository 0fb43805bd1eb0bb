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
#include "platform/store/joinedread.h"
#include "platform/store/session.h"
#include "platform/store/table.h"

#include <QDir>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <tuple>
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
// Rows a read asks for at a time: a long table comes in pages, never whole into memory at once.
constexpr int kPage = 2000;

using store::JoinedRead;
using store::Row;

QString textOf(const Row &row, std::size_t i)
{
    return store::asText(row[i]);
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

void appendKey(std::string &key, const QString &code)
{
    const QByteArray u = code.toUtf8();
    appendKey(key, u.constData(), int(u.size()));
}

std::string codeKey(const QString &code)
{
    std::string key;
    appendKey(key, code);
    return key;
}

// Owners of satellite rows are found by their OID and source module, both ignoring case.
std::string ownerKey(const QString &oid, const QString &module)
{
    std::string key = codeKey(oid);
    key += '\x1f';
    appendKey(key, module);
    return key;
}

int columnOf(const abc::TableInfo &t, const char *field)
{
    const int f = t.fieldIndex(field);
    Q_ASSERT(f >= 0);
    return t.fields[f].firstColumn;
}

// A table of a database folder opened for reading; none when it is missing or not as declared.
std::unique_ptr<store::Table> openTable(store::Session &session, const QString &folder, const abc::TableInfo &t)
{
    auto table = std::make_unique<store::Table>(session, t.store);
    if (!table->open(QDir(folder).filePath(QString::fromUtf8(t.file))).ok())
        return nullptr;
    return table;
}

// One table's records that meet `where` (over its columns as JoinedRead::column(0, c) numbers
// them) and `tests`, in their stored order a page at a time, each with `fields` read in that order
// and its row id after them. `each` stops the read by answering false.
void scan(store::Table &table, const abc::TableInfo &t, const std::vector<const char *> &fields,
    const store::Condition &where, const std::function<bool(const Row &)> &each,
    std::vector<std::vector<JoinedRead::Test>> tests = {})
{
    JoinedRead read;
    read.sources.resize(1);
    read.sources[0].table = &table;
    read.where = where;
    read.tests = std::move(tests);
    for (const char *f : fields)
        read.columns.push_back(JoinedRead::column(0, columnOf(t, f)));
    read.columns.push_back(JoinedRead::rowId(0));
    read.order = { { JoinedRead::rowId(0) } };
    // A table walked in its stored order comes in pages, each from the last one's row id. The rows of
    // a list of codes are found by a search of their key for each code, which gives them in no order
    // a page could start from: every page would search the whole list and sort it again, so one
    // statement reads them, sorted once. A table that cannot be read gives no rows.
    const int page = read.tests.empty() ? kPage : 0;
    static_cast<void>(store::joinedPages(read, page, [&](std::vector<Row> &rows) {
        for (const Row &r : rows)
            if (!each(r))
                return false;
        return true;
    }));
}

// Satellite rows read only where one of the searched columns may hold the text: the store's
// case-blind test keeps every value `matches` could accept (and a few more, which `matches` then
// drops), so a search reads the rows that can hit rather than every row.
struct Prefilter {
    MatchMode mode;
    QString pattern;
};

store::Condition anyMatch(const abc::TableInfo &t, const std::vector<std::string> &fields, const Prefilter &pre)
{
    using Kind = store::Condition::Kind;
    const Kind kind = pre.mode == MatchMode::Contains ? Kind::Contains
        : pre.mode == MatchMode::StartsWith           ? Kind::StartsWith
                                                      : Kind::EndsWith;
    // A blank value holds nothing: it is passed over before the test of its text, which is the dear
    // part (a wide record has few of its columns filled).
    std::vector<store::Condition> parts;
    for (const std::string &f : fields) {
        const int column = JoinedRead::column(0, columnOf(t, f.c_str()));
        parts.push_back(store::Condition::join(Kind::And,
            { store::Condition::compare(column, store::Condition::Cmp::Ne, QString()),
                store::Condition::match(kind, column, pre.pattern, false) }));
    }
    return store::Condition::join(Kind::Or, std::move(parts));
}

std::vector<std::string> numbered(const char *prefix, int from, int to, bool twoDigits)
{
    std::vector<std::string> out;
    for (int n = from; n <= to; ++n)
        out.push_back(prefix + (twoDigits && n < 10 ? "0" + std::to_string(n) : std::to_string(n)));
    return out;
}

std::vector<const char *> names(const std::vector<std::string> &fields)
{
    std::vector<const char *> out;
    for (const std::string &f : fields)
        out.push_back(f.c_str());
    return out;
}

// A type column as case-insensitive keys compare it, tested here rather than by the read: the read
// then stays one pass over the table in its stored order.
bool sameCode(const QString &value, const char *code)
{
    const QByteArray v = value.toUtf8();
    return store::compareNoCaseUtf8(v.constData(), int(v.size()), code, int(std::strlen(code))) == 0;
}

// Whether a contact's module is one of the contact modules: at or after "MCR" as its key orders it.
bool contactModule(const QByteArray &module)
{
    return store::compareNoCaseUtf8(module.constData(), int(module.size()), "MCR", 3) >= 0;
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

// One database folder the search reads, through its read-only session: open() gives a table of it,
// or none when the table is missing.
struct Tables {
    std::unique_ptr<store::Table> open(const abc::TableInfo &t) { return openTable(*session, folder, t); }
    store::Session *session = nullptr;
    QString folder;
};

void readCompanies(Tables &db, Satellites &sat)
{
    const abc::TableInfo &t = kmdata::KM_COMPANY::info();
    const auto table = db.open(t);
    if (!table)
        return;
    scan(*table, t, { "OID", "COMPANY_NAME" }, store::Condition::all(), [&](const Row &r) {
        sat.companies.insert_or_assign(codeKey(textOf(r, 0)), textOf(r, 1));
        return true;
    });
}

void readPhones(Tables &db, Satellites &sat, const Prefilter *pre)
{
    const abc::TableInfo &t = kmdata::HV_COMM::info();
    const auto table = db.open(t);
    if (!table)
        return;
    const store::Condition where = pre ? anyMatch(t, numbered("PHONE", 1, 5, false), *pre) : store::Condition::all();
    scan(*table, t,
        { "SOID", "SRC_MODULE", "TYPE1", "PHONE1", "PHONE_EXT1", "PHONE2", "PHONE_EXT2", "PHONE3", "PHONE_EXT3",
            "PHONE4", "PHONE_EXT4", "PHONE5", "PHONE_EXT5" },
        where, [&](const Row &r) {
            if (!sameCode(textOf(r, 2), "COMM"))
                return true;
            Phones p;
            for (std::size_t n = 0; n < 5; ++n) {
                p.phone[n] = textOf(r, 3 + 2 * n);
                p.ext[n] = textOf(r, 4 + 2 * n);
            }
            sat.phones.insert_or_assign(ownerKey(textOf(r, 0), textOf(r, 1)), std::move(p));
            return true;
        });
}

void readEmails(Tables &db, Satellites &sat, const Prefilter *pre)
{
    const abc::TableInfo &t = kmdata::HV_MADDR::info();
    const auto table = db.open(t);
    if (!table)
        return;
    const store::Condition where = pre ? anyMatch(t, { "E_ADDRESS" }, *pre) : store::Condition::all();
    scan(*table, t, { "SOID", "SRC_MODULE", "TYPE1", "E_ADDRESS" }, where, [&](const Row &r) {
        const QString type = rt::clip(textOf(r, 2)).toUpper();
        for (int n = 1; n <= 5; ++n) {
            if (type == CEMAILADDRESS::slotType(n)) {
                sat.emails[ownerKey(textOf(r, 0), textOf(r, 1))][n - 1] = textOf(r, 3);
                break;
            }
        }
        return true;
    });
}

KeyMap<QString> readCountries(const QString &installFolder)
{
    KeyMap<QString> names;
    if (installFolder.isEmpty())
        return names;
    store::Session session;
    session.setReadOnly(true);
    const abc::TableInfo &t = kmdata::HV_COUNTRY::info();
    const auto table = openTable(session, installFolder, t);
    if (!table)
        return names;
    scan(*table, t, { "COUNTRY_CODE", "COUNTRY_NAME" }, store::Condition::all(), [&](const Row &r) {
        names.insert_or_assign(codeKey(textOf(r, 0)), textOf(r, 1));
        return true;
    });
    return names;
}

// Past this many OIDs of contacts to read, the contacts are picked out of a pass over their table;
// up to this many are read by one statement.
constexpr std::size_t kMostCodes = 2000;
constexpr std::size_t kCodesAStatement = 250;

// Past this many country codes whose name matches, every address is read rather than a long test
// run per row.
constexpr std::size_t kMostCountryCodes = 200;

// `searched`: the address columns the search tests. `countryCodes`, when the country is tested: the
// codes whose name matches; a row holding one of them is read too.
void readAddresses(Tables &db, Satellites &sat, const KeyMap<QString> &countries, const Prefilter *pre,
    const std::vector<std::string> &searched, const std::vector<std::string> *countryCodes)
{
    const abc::TableInfo &t = kmdata::HV_ADDRESS::info();
    const auto table = db.open(t);
    if (!table)
        return;
    if (countryCodes && countryCodes->size() > kMostCountryCodes)
        pre = nullptr;
    store::Condition where = store::Condition::all();
    if (pre) {
        where = anyMatch(t, searched, *pre);
        // In upper case without trailing blanks two codes are equal as the look-up below has them.
        for (std::size_t i = 0; countryCodes && i < countryCodes->size(); ++i)
            where.parts.push_back(store::Condition::compare(JoinedRead::column(0, columnOf(t, "COUNTRY")),
                store::Condition::Cmp::Eq, QString::fromStdString((*countryCodes)[i]), true));
    }
    scan(*table, t,
        { "SOID", "SRC_MODULE", "TYPE1", "ADDRESS1", "ADDRESS2", "ADDRESS3", "ADDRESS4", "ADDRESS5", "ZIPCODE", "CITY",
            "STATE", "COUNTRY" },
        where, [&](const Row &r) {
            const QString type = rt::clip(textOf(r, 2)).toUpper();
            KeyMap<AddressLines> *into = type == u"HOME" ? &sat.home : type == u"BUSINESS" ? &sat.business : nullptr;
            if (!into)
                return true;
            AddressLines lines;
            for (std::size_t i = 0; i < 8; ++i)
                lines[i] = textOf(r, 3 + i);
            if (const auto country = countries.find(codeKey(textOf(r, 11))); country != countries.end())
                lines[8] = country->second;
            into->insert_or_assign(ownerKey(textOf(r, 0), textOf(r, 1)), std::move(lines));
            return true;
        });
}

void readUserValues(Tables &db, Satellites &sat, const Prefilter *pre, bool strings, bool notes)
{
    const abc::TableInfo &t = kmdata::KM_USERFLD::info();
    const auto table = db.open(t);
    if (!table)
        return;
    std::vector<std::string> fields { "SOID", "SRC_MODULE", "TYPE1" };
    const std::vector<std::string> users = numbered("USER", 1, 50, true);
    fields.insert(fields.end(), users.begin(), users.end());
    fields.push_back("NOTES");
    std::vector<std::string> searched;
    if (strings)
        searched = users;
    if (notes)
        searched.push_back("NOTES");
    const store::Condition where = pre ? anyMatch(t, searched, *pre) : store::Condition::all();
    scan(*table, t, names(fields), where, [&](const Row &r) {
        if (!sameCode(textOf(r, 2), "Contact"))
            return true;
        UserValues u;
        for (std::size_t n = 0; n < 50; ++n)
            u.strings[n] = textOf(r, 3 + n).left(50);
        u.notes = textOf(r, 53).left(50);
        sat.userValues.insert_or_assign(ownerKey(textOf(r, 0), textOf(r, 1)), std::move(u));
        return true;
    });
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
    bool privateOfOther(std::int64_t flag, const QString &owner) const
    {
        return !kmcrm::privateVisible(flag, owner, m_o.userId);
    }

    void searchDatabase(const Database &db)
    {
        store::Session session;
        session.setReadOnly(true);
        Tables tables { &session, db.folder };
        m_dbName = rt::cutToWidth(db.name, 40);
        if (m_o.kind == Kind::Document) {
            searchDocuments(tables, db);
            return;
        }
        if (m_o.kind == Kind::Mail) {
            searchMail(tables);
            return;
        }
        const abc::TableInfo &t = kmdata::KM_CONTACT::info();
        const auto contacts = tables.open(t);
        if (!contacts)
            return;
        Satellites sat;
        loadSatellites(tables, sat);
        // Only a contact whose name or company matches, or that owns a satellite row read, gives rows
        // (the duplicate search takes every contact: the first of a name or an address decides).
        // Those are read by the store's case-blind test of the name and by their OIDs and company
        // OIDs, or, when there are too many of those, picked out of one pass over the table in its
        // stored order (a walk by the list's key would seek each record from the key); then visited
        // in the list's order.
        const bool every = m_o.kind == Kind::Duplicate;
        const bool byName = m_o.kind == Kind::Contact && ticked(m_o, 2);
        const bool byCompany = m_o.kind == Kind::Contact && ticked(m_o, 1) && !sat.matchingCompanies.empty();
        const std::vector<const char *> fields { "OID", "NAME1", "COM_OID", "SRC_MODULE", "PRIVATE", "ENTERED_BY" };
        std::vector<ContactRow> found;
        bool stopped = false;
        const auto take = [&](const Row &r) {
            if (cancelled()) {
                stopped = true;
                return false;
            }
            ContactRow k;
            k.k = { textOf(r, 0), textOf(r, 1), textOf(r, 2), textOf(r, 3) };
            // The contact modules: at or after "MCR" as the module's key orders it.
            k.moduleUtf8 = k.k.module.toUtf8();
            if (!contactModule(k.moduleUtf8))
                return true;
            tell(db, k.k.name);
            k.key = ownerKey(k.k.oid, k.k.module);
            if (every || (byName && matches(k.k.name, m_pattern, m_o.mode))
                || (byCompany && sat.matchingCompanies.count(codeKey(k.k.companyOid)))
                || (!sat.owners.empty() && sat.owners.count(k.key))) {
                k.rowid = store::asInt(r[6]);
                k.nameUtf8 = k.k.name.toUtf8();
                k.isPrivate = store::asInt(r[4]);
                k.enteredBy = textOf(r, 5);
                found.push_back(std::move(k));
            }
            return true;
        };
        std::set<std::string> oids;
        for (const std::string &key : sat.owners)
            oids.insert(key.substr(0, key.find('\x1f')));
        const std::set<std::string> companies(sat.matchingCompanies.begin(), sat.matchingCompanies.end());
        if (every || oids.size() + (byCompany ? companies.size() : 0) > kMostCodes) {
            scan(*contacts, t, fields, store::Condition::all(), take);
        } else {
            if (byName)
                scan(*contacts, t, fields, anyMatch(t, { "NAME1" }, { m_o.mode, m_pattern }), take);
            const auto byCodes = [&](const char *field, const std::set<std::string> &codes) {
                const int column = JoinedRead::column(0, columnOf(t, field));
                std::vector<JoinedRead::Test> any;
                for (auto it = codes.begin(); it != codes.end() && !stopped;) {
                    any.push_back({ column, store::Condition::Cmp::Eq, QString::fromStdString(*it), true });
                    if (++it == codes.end() || any.size() == kCodesAStatement) {
                        scan(*contacts, t, fields, store::Condition::all(), take, { any });
                        any.clear();
                    }
                }
            };
            byCodes("OID", oids);
            if (byCompany)
                byCodes("COM_OID", companies);
            // A contact read by more than one of them is visited once.
            std::sort(
                found.begin(), found.end(), [](const ContactRow &a, const ContactRow &b) { return a.rowid < b.rowid; });
            found.erase(std::unique(found.begin(), found.end(),
                            [](const ContactRow &a, const ContactRow &b) { return a.rowid == b.rowid; }),
                found.end());
        }
        if (stopped)
            return;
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

    // A contact as the walk reads it.
    struct ContactRow {
        std::int64_t rowid = 0;
        Contact k;
        QByteArray moduleUtf8, nameUtf8; // as stored, for the list's order
        std::int64_t isPrivate = 0;
        QString enteredBy;
        std::string key; // ownerKey()
    };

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

    void loadSatellites(Tables &c, Satellites &sat)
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

    void searchDocuments(Tables &tables, const Database &db)
    {
        const abc::TableInfo &t = kmdata::KM_DOCS::info();
        const abc::TableInfo &people = kmdata::KM_CONTACT::info();
        const auto docs = tables.open(t);
        if (!docs)
            return;
        const auto contacts = ticked(m_o, 4) ? tables.open(people) : nullptr;
        // Each document with its contact's name, read with it; in the list's order, by description
        // as its key orders it, then as stored.
        struct Doc {
            std::int64_t rowid = 0;
            QByteArray descUtf8;
            Row row;
        };
        std::vector<Doc> found;
        JoinedRead read;
        read.sources.resize(contacts ? 2 : 1);
        read.sources[0].table = docs.get();
        for (const char *f : { "OID", "DESC1", "FOLDER1", "NOTES", "CONTACT_OID", "CREATED_BY", "ACCESS1" })
            read.columns.push_back(JoinedRead::column(0, columnOf(t, f)));
        if (contacts) {
            read.sources[1].table = contacts.get();
            read.sources[1].on
                = { { JoinedRead::column(0, columnOf(t, "CONTACT_OID")), columnOf(people, "OID"), true } };
            read.sources[1].outer = true;
            read.columns.push_back(JoinedRead::column(1, columnOf(people, "NAME1")));
        }
        read.columns.push_back(JoinedRead::rowId(0));
        read.order = { { JoinedRead::rowId(0) } };
        bool stopped = false;
        const store::Error e = store::joinedPages(read, kPage, [&](std::vector<Row> &rows) {
            if ((stopped = cancelled()))
                return false;
            for (Row &r : rows) {
                const std::int64_t rowid = store::asInt(r.back());
                // One row a document, should two contacts share its contact's OID.
                if (!found.empty() && found.back().rowid == rowid)
                    continue;
                found.push_back({ rowid, textOf(r, 1).toUtf8(), std::move(r) });
            }
            return true;
        });
        if (e || stopped)
            return;
        std::stable_sort(found.begin(), found.end(), [](const Doc &a, const Doc &b) {
            if (const int c = store::compareNoCaseUtf8(
                    a.descUtf8.constData(), int(a.descUtf8.size()), b.descUtf8.constData(), int(b.descUtf8.size())))
                return c < 0;
            return a.rowid < b.rowid;
        });
        for (const Doc &d : found) {
            if (cancelled())
                return;
            const Row &r = d.row;
            const QString oid = textOf(r, 0);
            const QString desc = textOf(r, 1);
            tell(db, desc);
            if (privateOfOther(store::asInt(r[6]), textOf(r, 5)))
                continue;
            const QString contactName = contacts ? textOf(r, 7) : QString();
            const QString values[5] = { textOf(r, 1), textOf(r, 2), textOf(r, 3), contactName, textOf(r, 5) };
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
    void searchMail(Tables &tables)
    {
        const abc::TableInfo &t = kmdata::KM_RECMAIL::info();
        const auto mail = tables.open(t);
        if (!mail)
            return;
        struct Message {
            std::int64_t folder = 0, date = 0, time = 0, rowid = 0;
            Row row;
        };
        std::vector<Message> messages;
        bool stopped = false;
        scan(*mail, t, { "OID", "TYPE1", "MAIL_FROM", "REC_DATE", "REC_TIME", "SUBJ", "FOLDER_LOC", "TO_LIST" },
            store::Condition::all(), [&](const Row &r) {
                if (cancelled()) {
                    stopped = true;
                    return false;
                }
                messages.push_back(
                    { store::asInt(r[6]), store::asInt(r[3]), store::asInt(r[4]), store::asInt(r[8]), r });
                return true;
            });
        if (stopped)
            return;
        std::sort(messages.begin(), messages.end(), [](const Message &a, const Message &b) {
            return std::tie(a.folder, a.date, a.time, a.rowid) < std::tie(b.folder, b.date, b.time, b.rowid);
        });
        static const char *const labels[4] = { "From", "To", "Subject", "Message" };
        int counter = 0;
        for (const Message &m : messages) {
            if (cancelled())
                return;
            const Row &r = m.row;
            const QString oid = textOf(r, 0);
            const QString from = textOf(r, 2);
            const QString subject = textOf(r, 5);
            const QString to = textOf(r, 7);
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
                const auto folder = std::int32_t(m.folder);
                const QString address = m_o.addressText ? m_o.addressText(textOf(r, 1), from, to, folder) : from;
                Hit h { {}, address.left(100), QString::fromLatin1(labels[f - 1]), {}, oid, subject, {} };
                h.date = std::int32_t(m.date);
                h.time = std::int32_t(m.time);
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
