// The quick searches: match modes, the walk over the databases a user may open, each search's rows
// and counts, and the windows' refusals and print.
#include "tests/sys/lookups/lookupsfixture.h"

#include "crm/search/quicksearchwindow.h"
#include "data/dictionary/tables/hv_address.h"
#include "data/dispatchers.h"
#include "data/dictionary/tables/hv_comm.h"
#include "data/dictionary/tables/hv_country.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_docs.h"
#include "data/dictionary/tables/km_recmail.h"
#include "data/dictionary/tables/km_recmath.h"
#include "data/dictionary/tables/km_userfld.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/dictionary/tables/user_com.h"
#include "objects/contacts/quicksearch.h"
#include "objects/mail/msgrule.h"
#include "reports/frame/previewer.h"
#include "sys/databases.h"
#include "sys/login.h"
#include "sys/records.h"
#include "tests/support/rawsql.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

namespace
{

using namespace kmdata;
using namespace kmcrm::quicksearch;

// Tests the quick searches in three layers: the matching rule by itself, the search over one or
// more databases, and the windows that start it and show its hits. For the search, use() points
// the tables of the shared context at one database and the add helpers write there, so use() has
// to come before them; search() then runs as user CLERK and rows() turns the hits into text to
// compare. The window tests fill the same tables, press buttons, and read the hit list and the
// last message box.
TEST(QuickSearchMatch, ModesAsDefined)
{
    // The less obvious rules among these cases: blanks at the end of the text or the value are
    // dropped, while blanks in front count, so "  ab" does not start "ABc". A text of blanks only
    // matches nothing, "*" is an ordinary character, and letters are compared in upper case, where
    // "ß" becomes "SS".
    struct Case {
        const char *value;
        const char *text;
        MatchMode mode;
        bool match;
    } cases[] = {
        { "Smithers", "smith", MatchMode::Contains, true },
        { "SMITH", "smith", MatchMode::Contains, true },
        { "John Smith", "smith  ", MatchMode::Contains, true },
        { "  ABc", "  ab", MatchMode::StartsWith, true },
        { "ABc", "  ab", MatchMode::StartsWith, false },
        { "AB", "ab", MatchMode::StartsWith, true },
        { "A", "ab", MatchMode::StartsWith, false },
        { "12 High Street  ", "street", MatchMode::EndsWith, true },
        { "St", "street", MatchMode::EndsWith, false },
        { "abc", "a*c", MatchMode::Contains, false },
        { "a*c", "a*c", MatchMode::Contains, true },
        { "", "a", MatchMode::Contains, false },
        { "   ", " ", MatchMode::StartsWith, false },
        { "straße", "STRASSE", MatchMode::Contains, true },
        { "émile", "ÉMI", MatchMode::StartsWith, true },
    };
    // The pattern is put in upper case beforehand by upperPattern(), whereas matches() takes the
    // value as it is stored.
    for (const Case &c : cases)
        EXPECT_EQ(matches(QString::fromUtf8(c.value), upperPattern(QString::fromUtf8(c.text)), c.mode), c.match)
            << c.value << " / " << c.text << " / " << int(c.mode);
}

// Fixture for searches on real tables. The installation's own database is kept in active; further
// ones come from addDatabase() and are filled after a call of use().
class QuickSearch : public LookupInstallation
{
protected:
    void SetUp() override
    {
        LookupInstallation::SetUp();
        // Every expected row begins with the name of its database, so the name is read from the
        // list of databases and not spelled out in the tests.
        active = { QStringLiteral("00000001"), activeName(), GV_CSYSTEM.KM.DATAPATH.str() };
        GV_CSYSTEM.KM.COMNAME = active.name;
    }
    void TearDown() override
    {
        // Takes back the file names use() set on the context before the base fixture clears up.
        for (const abc::TableInfo *t : tables())
            ctx.setFileName(*t, QString());
        LookupInstallation::TearDown();
    }

    // The tables that use() moves from database to database. One that is not listed, such as
    // HV_COUNTRY or KM_RECMAIL, keeps its file whichever database is in use; a helper that has to
    // write a further table per database needs it added here.
    static std::vector<const abc::TableInfo *> tables()
    {
        return { &KM_CONTACT::info(), &KM_COMPANY::info(), &HV_COMM::info(), &HV_MADDR::info(), &HV_ADDRESS::info(),
            &KM_USERFLD::info(), &KM_DOCS::info() };
    }

    // Looks up database 00000001 in the list of databases. The table is opened here, during SetUp,
    // and markDeleted() relies on that because it does not open it.
    QString activeName()
    {
        abc::FileManager &list = Access_USER_COM(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(list).ok());
        auto &uco = list.rec<USER_COM_Record>();
        uco.COMPANY = "00000001";
        EXPECT_TRUE(list.fetch("PK_COMPANY").ok());
        return uco.NAME1.str();
    }

    // A new database of the installation; its tables are written through the test's context.
    Database addDatabase(const QString &name)
    {
        QString code;
        // The code is handed out by the call and comes back through the pointer; the folder is
        // then derived from it.
        EXPECT_TRUE(kmsys::addDatabase(ctx, name, &code).ok());
        return { code, name, kmsys::databaseFolder(code) };
    }
    // Makes a database the target of the add helpers. A slash is added to the folder when it lacks
    // one, since the file name is appended directly.
    void use(const Database &db)
    {
        QString folder = db.folder;
        if (!folder.endsWith(u'/'))
            folder += u'/';
        for (const abc::TableInfo *t : tables()) {
            // The table is closed before its name changes, so that the next opened() reaches the
            // file of the new database and not the one still open.
            ctx.access(*t).close();
            ctx.setFileName(*t, folder + QString::fromUtf8(t->file));
        }
    }
    // Marks a database as deleted with "D" in SYSTEM3. Its folder and tables stay, so a search
    // that ignored the mark would still find rows there.
    void markDeleted(const QString &code)
    {
        abc::FileManager &list = Access_USER_COM(ctx);
        auto &uco = list.rec<USER_COM_Record>();
        uco.COMPANY = code;
        ASSERT_TRUE(list.fetch("PK_COMPANY").ok());
        uco.SYSTEM3 = "D";
        ASSERT_TRUE(list.update().ok());
    }
    // Limits a user to the listed databases, given as codes with "#" between them. A database
    // whose code is absent is closed to that user.
    void restrictTo(const QString &userId, const QString &codes)
    {
        abc::FileManager &fm = Access_SYSDEF(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        fm.clearBuffer();
        auto &def = fm.rec<SYSDEF_Record>();
        def.TYPE1 = "SY5";
        def.CODESTR = userId;
        def.MEMO1 = codes;
        ASSERT_TRUE(fm.insert().ok());
    }

    // Opens the table if need be and hands it back. Each add helper goes through it because use()
    // leaves the tables closed.
    abc::FileManager &opened(abc::FileManager &fm)
    {
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        return fm;
    }
    // Returns the OID of the new company, which is what addContact() takes as its company. The
    // account code is the first ten characters of the name, "Acme Tradi" for "Acme Trading".
    QString addCompany(const QString &name)
    {
        abc::FileManager &fm = opened(Access_KM_COMPANY(ctx));
        fm.PRIMEFIELDS();
        auto &kmb = KM_COMPANY_RECORD(ctx);
        kmb.SRC_MODULE = "MCR";
        kmb.ACC_CODE = name.left(10);
        kmb.COMPANY_NAME = name;
        EXPECT_TRUE(fm.insert().ok());
        return kmb.OID.str();
    }
    // Returns the OID that the phones, addresses and notes are tied to. With priv 1 the contact is
    // visible only to the user who entered it, and search() runs as CLERK, so any other name in
    // enteredBy hides it.
    QString addContact(const QString &name, const QString &company = {}, std::int16_t priv = 0,
        const QString &enteredBy = QStringLiteral("CLERK"), const QString &module = QStringLiteral("MCR"))
    {
        abc::FileManager &fm = opened(Access_KM_CONTACT(ctx));
        fm.PRIMEFIELDS();
        auto &kmc = KM_CONTACT_RECORD(ctx);
        kmc.SRC_MODULE = module;
        // A running number gives each contact of a test its own ID_NO, also where the names are
        // equal.
        kmc.ID_NO = QString::number(++m_ids);
        kmc.NAME1 = name;
        kmc.COM_OID = company;
        kmc.PRIVATE = priv;
        kmc.ENTERED_BY = enteredBy;
        EXPECT_TRUE(fm.insert().ok());
        return kmc.OID.str();
    }
    // Writes a single row with up to five phones; the arrays below have five places, so a longer
    // list must not be passed.
    void addPhones(const QString &oid, const QStringList &phones, const QStringList &exts = {},
        const QString &module = QStringLiteral("MCR"))
    {
        abc::FileManager &fm = opened(Access_HV_COMM(ctx));
        fm.clearBuffer();
        auto &r = HV_COMM_RECORD(ctx);
        r.OID = GV_CSYSTEM.GETOID(2);
        r.SOID = oid;
        r.TYPE1 = "COMM";
        r.SRC_MODULE = module;
        rt::Text<25> *p[] = { &r.PHONE1, &r.PHONE2, &r.PHONE3, &r.PHONE4, &r.PHONE5 };
        rt::Text<10> *e[] = { &r.PHONE_EXT1, &r.PHONE_EXT2, &r.PHONE_EXT3, &r.PHONE_EXT4, &r.PHONE_EXT5 };
        for (int i = 0; i < phones.size(); ++i) {
            *p[i] = phones[i];
            // The list of extensions may be shorter than that of the phones. With { "12" } the
            // first phone gets 12 and the others stay blank, which later shows as "555-0199 Ext:".
            if (i < exts.size())
                *e[i] = exts[i];
        }
        EXPECT_TRUE(fm.insert().ok());
    }
    // Each address is a row of its own, unlike the phones, and the slot becomes part of the type:
    // slot 2 is stored as "EMAIL2".
    void addEmail(const QString &oid, int slot, const QString &address)
    {
        abc::FileManager &fm = opened(Access_HV_MADDR(ctx));
        fm.clearBuffer();
        auto &r = HV_MADDR_RECORD(ctx);
        r.OID = GV_CSYSTEM.GETOID(2);
        r.SOID = oid;
        r.TYPE1 = QStringLiteral("EMAIL%1").arg(slot);
        r.SRC_MODULE = "MCR";
        r.E_ADDRESS = address;
        EXPECT_TRUE(fm.insert().ok());
    }
    // The country is given as its code; the search finds the name that belongs to it in the
    // country table.
    void addAddress(const QString &oid, const QString &type, const QString &street, const QString &country)
    {
        abc::FileManager &fm = opened(Access_HV_ADDRESS(ctx));
        fm.clearBuffer();
        auto &r = HV_ADDRESS_RECORD(ctx);
        r.OID = GV_CSYSTEM.GETOID(2);
        r.SOID = oid;
        r.TYPE1 = type;
        r.SRC_MODULE = "MCR";
        r.ADDRESS1 = street;
        r.COUNTRY = country;
        EXPECT_TRUE(fm.insert().ok());
    }
    void addNotes(const QString &oid, const QString &notes)
    {
        abc::FileManager &fm = opened(Access_KM_USERFLD(ctx));
        fm.clearBuffer();
        auto &r = KM_USERFLD_RECORD(ctx);
        r.OID = GV_CSYSTEM.GETOID(2);
        r.SOID = oid;
        r.TYPE1 = "Contact";
        r.SRC_MODULE = "MCR";
        r.NOTES = notes;
        EXPECT_TRUE(fm.insert().ok());
    }
    // With access 1 a document of another creator is kept from CLERK. The folder text repeats the
    // description, so a word in one is in the other too.
    QString addDoc(const QString &desc, const QString &createdBy, std::int16_t access)
    {
        abc::FileManager &fm = opened(Access_KM_DOCS(ctx));
        fm.PRIMEFIELDS();
        auto &d = KM_DOCS_RECORD(ctx);
        d.DESC1 = desc;
        d.FOLDER1 = QStringLiteral("/docs/") + desc;
        d.CREATED_BY = createdBy;
        d.ACCESS1 = access;
        EXPECT_TRUE(fm.insert().ok());
        return d.OID.str();
    }

    // Runs a search with the tests' usual choices: Contains, the active database alone and the
    // whole mail address. The fields are a mask built with f(); the phone and email tests pass 0
    // because those kinds have no fields to choose.
    Result search(Kind kind, const QString &text, std::uint32_t fields, MatchMode mode = MatchMode::Contains,
        std::vector<Database> dbs = {}, bool ignoreDomain = false)
    {
        Options o;
        o.kind = kind;
        o.text = text;
        o.fields = fields;
        o.mode = mode;
        o.ignoreDomain = ignoreDomain;
        o.userId = QStringLiteral("CLERK");
        o.installFolder = install();
        if (dbs.empty())
            dbs = { active };
        return run(o, dbs);
    }

    // Joins the six parts of each hit with "|". Hits of a contact search leave name and company
    // empty, which is why the expected rows end in "||".
    static QStringList rows(const Result &r)
    {
        QStringList out;
        for (const Hit &h : r.hits)
            out << (h.database + u'|' + h.text + u'|' + h.label + u'|' + h.matched + u'|' + h.name + u'|' + h.company);
        return out;
    }

    // Each file of a folder with its size and time: what a search must leave as it was.
    static QStringList snapshot(const QString &folder)
    {
        QStringList out;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo f(it.next());
            // SQLite makes and changes these companion files even when a database is only read, so
            // they say nothing about a change to the data.
            if (f.fileName().endsWith(QLatin1String("-shm")) || f.fileName().endsWith(QLatin1String("-wal")))
                continue;
            out << f.filePath() + u' ' + QString::number(f.size()) + u' '
                    + QString::number(f.lastModified().toMSecsSinceEpoch());
        }
        // The directory walk promises no order, so the list is sorted to make two snapshots
        // comparable.
        out.sort();
        return out;
    }

    // The tables a database folder holds, by name.
    static QString tableNames(const QString &folder)
    {
        // The list of tables comes from the server's catalogue or from SQLite's own, depending on
        // where the folder's data lives. Both queries sort by name, so two results can be compared
        // as text.
        const QString dir = folder.endsWith(u'/') ? folder : folder + u'/';
        return testsupport::rawValue(dir,
            store::serverPlace(dir)
                ? QStringLiteral("SELECT string_agg(table_name, ',' ORDER BY table_name) FROM "
                                 "information_schema.tables WHERE table_schema = current_schema()")
                : QStringLiteral("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE "
                                 "type = 'table' ORDER BY name)"));
    }

    // Turns a field number, counted from 1, into its bit: f(1) is 1, f(3) is 4 and f(10) is 512.
    // What a number stands for depends on the kind of search; a contact's name is f(2) there but
    // f(1) among the duplicates.
    static constexpr std::uint32_t f(int n) { return 1u << (n - 1); }

    Database active;
    int m_ids = 0;
};

TEST_F(QuickSearch, WalksOnlyTheDatabasesTheUserMayOpenAndChangesNothing)
{
    use(active);
    addContact(QStringLiteral("Smith Active"));
    // Private and entered by somebody else, so it must not show. The next contact is private too
    // but was entered by CLERK and must.
    addContact(QStringLiteral("Smith Hidden"), {}, 1, QStringLiteral("OTHER"));
    addContact(QStringLiteral("Smith Mine"), {}, 1, QStringLiteral("CLERK"));
    const Database gone = addDatabase(QStringLiteral("Gone"));
    use(gone);
    addContact(QStringLiteral("Smith Gone"));
    const Database barred = addDatabase(QStringLiteral("Barred"));
    use(barred);
    addContact(QStringLiteral("Smith Barred"));
    const Database bare = addDatabase(QStringLiteral("Bare"));
    use(bare);
    addCompany(QStringLiteral("Smith Company")); // a database without a contact table
    const Database other = addDatabase(QStringLiteral("Other"));
    use(other);
    addContact(QStringLiteral("Smith Other"));
    use(active);
    // With the tables closed, nothing this context still holds open can alter a file between the
    // two snapshots.
    for (const abc::TableInfo *t : tables())
        ctx.access(*t).close();
    markDeleted(gone.code);
    // Gone is on the user's list and left out only because it is deleted; Barred is not deleted
    // and left out only because it is not on the list. Each reason is thus tested alone, and three
    // of the five databases remain.
    restrictTo(QStringLiteral("CLERK"), QStringLiteral("00000001#") + gone.code + u'#' + bare.code + u'#' + other.code);

    std::vector<Database> dbs;
    for (const OpenableDatabase &db : openableDatabases(ctx, QStringLiteral("CLERK")))
        dbs.push_back({ db.code, db.name, db.folder });
    ASSERT_EQ(dbs.size(), 3u);
    EXPECT_EQ(dbs[0].code, QStringLiteral("00000001"));
    EXPECT_EQ(dbs[1].code, bare.code);
    EXPECT_EQ(dbs[2].code, other.code);

    // The search visits other folders, and the global file name must be the same afterwards, or
    // the program would go on in the wrong database.
    const QString nameVar = GV3_FP_KM_CONTACT.str();
    const QStringList before = snapshot(install());
    const QString bareTables = tableNames(bare.folder);
    // Makes sure the query really lists tables; two empty answers would also be equal.
    ASSERT_TRUE(bareTables.contains(QStringLiteral("km_company")));
    // Bare may be opened but has no contact table. It adds no hit, and the search must not create
    // the table in passing.
    const Result r = search(Kind::Contact, QStringLiteral("smith"), f(2), MatchMode::StartsWith, dbs);
    EXPECT_EQ(rows(r),
        QStringList({ active.name + QStringLiteral("|Smith Active  of |Contact Name|Smith Active||"),
            active.name + QStringLiteral("|Smith Mine  of |Contact Name|Smith Mine||"),
            QStringLiteral("Other|Smith Other  of |Contact Name|Smith Other||") }));
    EXPECT_EQ(r.count, 3);
    EXPECT_EQ(snapshot(install()), before);
    EXPECT_EQ(tableNames(bare.folder), bareTables);
    EXPECT_EQ(GV3_FP_KM_CONTACT.str(), nameVar);
}

TEST_F(QuickSearch, ContactRowsPerMatchingValue)
{
    use(active);
    const QString acme = addCompany(QStringLiteral("Acme Trading"));
    const QString ann = addContact(QStringLiteral("Ann Lee"), acme);
    addPhones(ann, { QStringLiteral("555-0100"), QStringLiteral("555-0199"), QStringLiteral("777") },
        { QStringLiteral("12") });
    addEmail(ann, 1, QStringLiteral("ann555@acme.test"));
    // The digits begin at character 51, just past the part of the notes that is searched.
    addNotes(ann, QString(50, u'x') + QStringLiteral("555"));
    const QString bob = addContact(QStringLiteral("Bob Acme"));
    addAddress(bob, QStringLiteral("HOME"), QStringLiteral("1 Acme Road"), QStringLiteral("ZZQ"));
    {
        // The country table is not among those use() moves, so its row is written to the one file
        // the context has for it.
        abc::FileManager &fm = opened(Access_HV_COUNTRY(ctx));
        fm.clearBuffer();
        HV_COUNTRY_RECORD(ctx).COUNTRY_CODE = "ZZQ";
        HV_COUNTRY_RECORD(ctx).COUNTRY_NAME = "Zedland";
        HV_COUNTRY_RECORD(ctx).OID = GV_CSYSTEM.GETOID(2);
        ASSERT_TRUE(fm.insert().ok());
        fm.close();
    }

    // Two phones and an address in one contact: three rows next to each other; notes past their
    // 50th character are not searched.
    Result r = search(Kind::Contact, QStringLiteral("555"), f(3) | f(4) | f(7));
    // The third phone, 777, does not match and gets no row. The extension belongs to the first
    // phone only, so the second ends in "Ext:".
    EXPECT_EQ(rows(r),
        QStringList({ active.name + QStringLiteral("|Ann Lee  of Acme Trading|Phone Number/Ext|555-0100 Ext:12||"),
            active.name + QStringLiteral("|Ann Lee  of Acme Trading|Phone Number/Ext|555-0199 Ext:||"),
            active.name + QStringLiteral("|Ann Lee  of Acme Trading|Email Address|ann555@acme.test||") }));
    EXPECT_EQ(r.count, 3);

    // Company and name both tested; a contact without a company reads "  of " and blanks.
    r = search(Kind::Contact, QStringLiteral("acme"), f(1) | f(2) | f(5));
    EXPECT_EQ(rows(r),
        QStringList({ active.name + QStringLiteral("|Ann Lee  of Acme Trading|Company|Acme Trading||"),
            active.name + QStringLiteral("|Bob Acme  of |Contact Name|Bob Acme||"),
            active.name + QStringLiteral("|Bob Acme  of |Street Address|1 Acme Road||") }));

    // The country by its name, not its code.
    EXPECT_EQ(search(Kind::Contact, QStringLiteral("zedl"), f(10)).count, 1);
    EXPECT_EQ(search(Kind::Contact, QStringLiteral("ZZQ"), f(10)).count, 0);
    // "Ends with" on a street line.
    EXPECT_EQ(search(Kind::Contact, QStringLiteral("road"), f(5), MatchMode::EndsWith).count, 1);
    // Upper case that grows ("ß" is "SS") is found in the rows read as in the rows tested.
    addAddress(addContact(QStringLiteral("Cleo")), QStringLiteral("BUSINESS"), QStringLiteral("Große Straße 5"),
        QStringLiteral("ZZQ"));
    EXPECT_EQ(search(Kind::Contact, QStringLiteral("strasse"), f(5)).count, 1);
    // The country beside other address fields, its code stored in another case with a blank.
    addAddress(addContact(QStringLiteral("Dora")), QStringLiteral("HOME"), QStringLiteral("2 Elm Lane"),
        QStringLiteral("zzq "));
    // The text is in none of the street lines, so each contact gives its country row only. Ann has
    // no address and is absent.
    EXPECT_EQ(rows(search(Kind::Contact, QStringLiteral("zedl"), f(5) | f(10))),
        QStringList({ active.name + QStringLiteral("|Bob Acme  of |Country|Zedland||"),
            active.name + QStringLiteral("|Cleo  of |Country|Zedland||"),
            active.name + QStringLiteral("|Dora  of |Country|Zedland||") }));
}

TEST_F(QuickSearch, RowsOfOneContactTextComeInTheListsOrder)
{
    use(active);
    // Stored out of the list's order (source module, then name, then as entered); a module before
    // "MCR" is not searched.
    const struct {
        const char *module, *phone;
    } contacts[] = { { "MKT", "555-1" }, { "MCR", "555-2" }, { "ABC", "555-3" }, { "mcr", "555-4" } };
    // All four are named Lee, so their order can come only from the module and the order of entry.
    // "mcr" ranks with "MCR" and was entered later, which gives 555-2, 555-4 and then 555-1 of
    // MKT.
    for (const auto &c : contacts) {
        const QString module = QString::fromLatin1(c.module);
        addPhones(addContact(QStringLiteral("Lee"), {}, 0, QStringLiteral("CLERK"), module),
            { QString::fromLatin1(c.phone) }, {}, module);
    }
    const QString prefix = active.name + QStringLiteral("|Lee  of |");
    // The phones hold digits only and add no row here: the "Ext:" in the displayed text is not
    // part of what is searched.
    EXPECT_EQ(rows(search(Kind::Contact, QStringLiteral("e"), f(2) | f(3))),
        QStringList({ prefix + QStringLiteral("Contact Name|Lee||"), prefix + QStringLiteral("Contact Name|Lee||"),
            prefix + QStringLiteral("Contact Name|Lee||") }));
    EXPECT_EQ(rows(search(Kind::Contact, QStringLiteral("55"), f(2) | f(3))),
        QStringList({ prefix + QStringLiteral("Phone Number/Ext|555-2 Ext:||"),
            prefix + QStringLiteral("Phone Number/Ext|555-4 Ext:||"),
            prefix + QStringLiteral("Phone Number/Ext|555-1 Ext:||") }));
    const Result phones = search(Kind::Phone, QStringLiteral("555"), 0);
    ASSERT_EQ(phones.hits.size(), 3u);
    EXPECT_EQ(phones.hits[0].text, QStringLiteral("555-2 Ext:"));
    EXPECT_EQ(phones.hits[1].text, QStringLiteral("555-4 Ext:"));
    EXPECT_EQ(phones.hits[2].text, QStringLiteral("555-1 Ext:"));
}

// Past a couple of thousand owners of matching rows the contacts are picked out of one pass over
// their table rather than read by their OIDs: the same contacts, in the list's order, either way.
TEST_F(QuickSearch, ManyOwnersArePickedOutOfOnePassOverTheContacts)
{
    use(active);
    addPhones(addContact(QStringLiteral("Lee 0000")), { QStringLiteral("555-0") });
    // This contact and the next own matching phones but must not be found, one being private to
    // another user and the other belonging to module ABC. A pass over the whole table has to leave
    // them out just as single reads do.
    addPhones(addContact(QStringLiteral("Lee 9998"), {}, 1, QStringLiteral("OTHER")), { QStringLiteral("555-x") });
    addPhones(addContact(QStringLiteral("Lee 9999"), {}, 0, QStringLiteral("CLERK"), QStringLiteral("ABC")),
        { QStringLiteral("555-y") }, {}, QStringLiteral("ABC"));
    // Stored against the list's order: the highest number first.
    ASSERT_EQ(testsupport::rawSql(active.folder + u'/',
                  QStringLiteral(
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2100) "
                      "INSERT INTO km_contact (OID, SRC_MODULE, ID_NO, NAME1, PRIVATE, ENTERED_BY, TRAN_NO) "
                      "SELECT 'Q' || i, 'MCR', 'Q' || i, 'Lee ' || substr(CAST(10000 + 2101 - i AS text), 2), 0, "
                      "'CLERK', 100 + i FROM n;"
                      "INSERT INTO hv_comm (OID, SOID, TYPE1, SRC_MODULE, PHONE1) "
                      "SELECT 'P' || OID, OID, 'COMM', 'MCR', '555-' || ID_NO FROM km_contact WHERE ID_NO LIKE 'Q%';")),
        "");
    const Result r = search(Kind::Phone, QStringLiteral("555"), 0);
    // The 2100 generated contacts and Lee 0000; the hidden one and the one of module ABC are not
    // counted.
    ASSERT_EQ(r.count, 2101);
    EXPECT_EQ(r.hits.front().name, QStringLiteral("Lee 0000"));
    EXPECT_EQ(r.hits.at(1).name, QStringLiteral("Lee 0001"));
    EXPECT_EQ(r.hits.back().name, QStringLiteral("Lee 2100"));
    // A few owners only: read by their OIDs, in the same order.
    const Result few = search(Kind::Phone, QStringLiteral("-q209"), 0);
    // "-q209" is found in 555-Q209 and in 555-Q2090 to 555-Q2099, which makes eleven. Q2099 is Lee
    // 0002 and comes first; Q209 is Lee 1892 and comes last.
    ASSERT_EQ(few.count, 11);
    EXPECT_EQ(few.hits.front().name, QStringLiteral("Lee 0002"));
    EXPECT_EQ(few.hits.back().name, QStringLiteral("Lee 1892"));
}

TEST_F(QuickSearch, PhoneAndEmailCountContactsNotRows)
{
    use(active);
    const QString ann = addContact(QStringLiteral("Ann"));
    // The third number fills all 25 characters of its field, for the test with a longer search
    // text below.
    addPhones(ann,
        { QStringLiteral("555-0100"), QStringLiteral("555-0199"), QStringLiteral("1234567890123456789012345") },
        { QStringLiteral("42") });
    addEmail(ann, 1, QStringLiteral("smith@one.test"));
    addEmail(ann, 2, QStringLiteral("smith@two.test"));
    addContact(QStringLiteral("Noone")); // no phone row: passed over

    Result r = search(Kind::Phone, QStringLiteral("555"), 0);
    // Both matching phones are listed, but they belong to one contact and so count as one.
    EXPECT_EQ(r.hits.size(), 2u);
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.hits[0].text, QStringLiteral("555-0100 Ext:42"));
    // The extension is shown, not searched; the text is compared by its first 25 characters.
    EXPECT_EQ(search(Kind::Phone, QStringLiteral("42"), 0).count, 0);
    // The text has 30 characters. Cut to 25 it equals the stored number; compared whole it could
    // not match.
    EXPECT_EQ(search(Kind::Phone, QStringLiteral("1234567890123456789012345ABCDE"), 0).count, 1);

    // Without its domain the address is just "smith", which does end with the text. With the
    // domain it ends in ".test", so the same search finds nothing.
    r = search(Kind::Email, QStringLiteral("smith"), 0, MatchMode::EndsWith, {}, true);
    EXPECT_EQ(r.hits.size(), 2u);
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.hits[1].text, QStringLiteral("smith@two.test"));
    EXPECT_EQ(search(Kind::Email, QStringLiteral("smith"), 0, MatchMode::EndsWith).count, 0);
    EXPECT_EQ(search(Kind::Email, QStringLiteral("h@o"), 0, MatchMode::Contains, {}, true).count, 0);
}

TEST_F(QuickSearch, DuplicatesAcrossDatabases)
{
    use(active);
    const QString a = addContact(QStringLiteral("Jo Tan"));
    addEmail(a, 1, QStringLiteral("Jo@Tan.test"));
    addEmail(a, 2, QStringLiteral("jo@tan.TEST")); // the same contact twice: no duplicate by itself
    addContact(QStringLiteral("JO TAN"));
    // Two blanks between the names make this a different name, so it is not reported with the
    // other two.
    addContact(QStringLiteral("Jo  Tan"));
    const Database second = addDatabase(QStringLiteral("Second"));
    use(second);
    const QString c = addContact(QStringLiteral("Kim"));
    addEmail(c, 1, QStringLiteral("JO@TAN.test"));

    Result r = search(Kind::Duplicate, {}, f(1) | f(2), MatchMode::Contains, { active, second });
    // Two contacts share a name apart from its case, and two share an address across the
    // databases. Jo Tan has that address in two slots but is listed for it once. The count here is
    // the number of rows.
    EXPECT_EQ(rows(r),
        QStringList({ active.name + QStringLiteral("|JO TAN|Contact Name|JO TAN||"),
            active.name + QStringLiteral("|Jo Tan|Contact Name|Jo Tan||"),
            active.name + QStringLiteral("|Jo Tan|Email Address|jo@tan.test||"),
            QStringLiteral("Second|Kim|Email Address|JO@TAN.test||") }));
    EXPECT_EQ(r.count, 4);
    // One database chosen: the pair across databases is not found.
    EXPECT_EQ(search(Kind::Duplicate, {}, f(2), MatchMode::Contains, { second }).count, 0);
}

TEST_F(QuickSearch, DocumentsByTheirFirstFortyCharacters)
{
    use(active);
    addDoc(QStringLiteral("Contract 2026"), QStringLiteral("CLERK"), 0);
    // Forty letters push the word to character 41, beyond the part of the description that is
    // searched.
    addDoc(QString(40, u'a') + QStringLiteral("contract"), QStringLiteral("CLERK"), 0);
    addDoc(QStringLiteral("Secret contract"), QStringLiteral("OTHER"), 1);
    const Result r = search(Kind::Document, QStringLiteral("contract"), f(1) | f(4));
    // The third document matches but is kept from CLERK by its access and creator, which leaves
    // one row.
    EXPECT_EQ(rows(r), QStringList({ active.name + QStringLiteral("|Contract 2026|Description|Contract 2026||") }));
}

TEST_F(QuickSearch, MailOfEveryFolderWithTheAddressTextOfItsFolder)
{
    CMSGRULEOBJ rules(ctx);
    rules.INIT(GV_CSYSTEM);
    rules.CREATEDEFAULTFOLDERS();
    ASSERT_NE(rules.SENTITEMS_FNO, 0);
    abc::FileManager &fm = opened(Access_KM_RECMAIL(ctx));
    // Every mail gets the same sender and recipient, so a difference in the address shown can come
    // only from the folder.
    auto add = [&](const QString &oid, std::int32_t folder, std::int32_t date, const QString &subject) {
        fm.clearBuffer();
        auto &m = KM_RECMAIL_RECORD(ctx);
        m.OID = oid;
        m.TYPE1 = "1";
        m.MAIL_FROM = "ann@from.test";
        m.TO_LIST = "bob@to.test";
        m.SUBJ = subject;
        m.FOLDER_LOC = folder;
        m.REC_DATE = date;
        ASSERT_TRUE(fm.insert().ok());
    };
    add(QStringLiteral("M1"), rules.INBOX_FNO, 20, QStringLiteral("Price list"));
    add(QStringLiteral("M2"), rules.SENTITEMS_FNO, 10, QStringLiteral("Your price"));
    add(QStringLiteral("M3"), rules.DELETEDITEMS_FNO, 30, QStringLiteral("Old"));

    Options o;
    o.kind = Kind::Mail;
    o.text = QStringLiteral("price");
    o.fields = f(3) | f(4);
    // The search gets the address and message texts through these two functions. The first works
    // on the local rules object by reference, so that object must live until run() has returned.
    o.addressText = [&rules](const QString &type, const QString &from, const QString &to, std::int32_t folder) {
        return rules.ADDRESSTEXT(type, from, to, folder);
    };
    // M3 has no "price" in its subject and is found only through the message text returned here.
    o.messageText = [](const QString &oid) { return oid == u"M3" ? QStringLiteral("the price, again") : QString(); };
    const Result r = run(o, { active });
    QStringList got;
    for (const Hit &h : r.hits)
        got << QString::number(h.date) + u'|' + h.text + u'|' + h.name + u'|' + h.label;
    // The mails were stored with dates 20, 10 and 30 and come back by date. The one in Sent Items
    // shows its recipient, the other two their sender.
    EXPECT_EQ(got,
        QStringList({ QStringLiteral("10|bob@to.test|Your price|Subject"),
            QStringLiteral("20|ann@from.test|Price list|Subject"), QStringLiteral("30|ann@from.test|Old|Message") }));
    EXPECT_EQ(r.count, 3);
}

// Adds a search window on top of the data fixture. A test fills the tables first, opens one window
// and works it through its named controls, as a user would.
class QuickSearchWindows : public QuickSearch
{
protected:
    // The reference stays valid until TearDown or another call, which replaces the window it
    // belongs to.
    QuickSearchWindow &openWindow(Kind kind)
    {
        m_window = std::make_unique<QuickSearchWindow>(window, kind);
        EXPECT_TRUE(m_window->open());
        return *m_window;
    }
    void TearDown() override
    {
        // The window goes first, because the base fixture then resets the file names and takes
        // down the installation the window works on.
        if (m_window)
            m_window->close();
        m_window.reset();
        QuickSearch::TearDown();
    }
    // Keeps the event loop turning until the search has ended, for at most 30 seconds. A fatal
    // failure in here leaves only this helper; the calling test goes on.
    static void wait(QuickSearchWindow &w)
    {
        QDeadlineTimer deadline(30000);
        while (w.searching() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_FALSE(w.searching());
    }
    // The text of the latest box of the whole test. A step that shows no box leaves the earlier
    // text in place, so an equal text alone does not prove a new message.
    QString lastMessage() const { return boxes.shown().isEmpty() ? QString() : boxes.shown().last().text; }

    std::unique_ptr<QuickSearchWindow> m_window;
};

TEST_F(QuickSearchWindows, ChecksFindsAndRefusesOtherDatabases)
{
    use(active);
    addContact(QStringLiteral("Lee Here"));
    const Database second = addDatabase(QStringLiteral("Zeta"));
    use(second);
    addContact(QStringLiteral("Lee There"));
    use(active);
    // Go To is refused without this right, and then the check of the database further down would
    // not be reached.
    grant(clerkOid, 7111, "Yes", "Go To");

    QuickSearchWindow &w = openWindow(Kind::Contact);
    EXPECT_EQ(w.title(), QStringLiteral("Search for Contacts"));
    // The search string is checked before the fields: with both missing only the blank string is
    // reported, and the second message appears once there is a text.
    w.press(QStringLiteral("StartSearch"));
    EXPECT_EQ(lastMessage(), QStringLiteral("Search string is blank."));
    w.setFieldText(QStringLiteral("SEARCHSTR"), QStringLiteral("lee"));
    w.press(QStringLiteral("StartSearch"));
    EXPECT_EQ(lastMessage(), QStringLiteral("No search field selected."));
    w.tick(2);
    w.press(QStringLiteral("StartSearch"));
    wait(w);
    EXPECT_EQ(lastMessage(), QStringLiteral("Records found: 2"));
    ASSERT_EQ(w.list()->topLevelItemCount(), 2);
    EXPECT_EQ(w.list()->topLevelItem(1)->text(0), QStringLiteral("Zeta"));

    // The hit from Zeta is refused and no window opens; the hit of the active database then opens
    // the contact.
    w.list()->setCurrentItem(w.list()->topLevelItem(1));
    w.press(QStringLiteral("GoTo"));
    EXPECT_EQ(lastMessage(), QStringLiteral("Cannot go to contact record which is not the active database."));
    EXPECT_TRUE(windows.opened().isEmpty());
    w.list()->setCurrentItem(w.list()->topLevelItem(0));
    w.press(QStringLiteral("GoTo"));
    EXPECT_EQ(windows.opened(), QStringList { QStringLiteral("UpdateContacts") });
    // The window's own records now hold the chosen contact, which is what the contact window is
    // opened on.
    EXPECT_EQ(KM_CONTACT_RECORD(kmsys::records(window)).NAME1.str(), QStringLiteral("Lee Here"));

    w.setFieldText(QStringLiteral("SEARCHSTR"), QStringLiteral("nobody"));
    w.press(QStringLiteral("StartSearch"));
    wait(w);
    EXPECT_EQ(lastMessage(), QStringLiteral("NO record found."));
}

TEST_F(QuickSearchWindows, TheMailSearchLooksInTheStoredMessageText)
{
    use(active);
    CMSGRULEOBJ rules(ctx);
    rules.INIT(GV_CSYSTEM);
    rules.CREATEDEFAULTFOLDERS();
    abc::FileManager &mails = opened(Access_KM_RECMAIL(ctx));
    abc::FileManager &parts = opened(Access_KM_RECMATH(ctx));
    // Both mails have the same subject, so only their bodies can tell them apart.
    for (const auto &[oid, body] : { std::pair { "M1", "The price list is attached." }, { "M2", "Nothing here." } }) {
        mails.clearBuffer();
        KM_RECMAIL_RECORD(ctx).OID = oid;
        KM_RECMAIL_RECORD(ctx).TYPE1 = "1";
        KM_RECMAIL_RECORD(ctx).SUBJ = QStringLiteral("Hello");
        KM_RECMAIL_RECORD(ctx).FOLDER_LOC = rules.INBOX_FNO;
        ASSERT_TRUE(mails.insert().ok());
        parts.clearBuffer();
        auto &part = KM_RECMATH_RECORD(ctx);
        part.OID = GV_CSYSTEM.GETOID(2);
        part.SOID = oid;
        part.TYPE1 = "T";
        part.FILE_BLOB = QByteArray(body);
        part.BLOB_SIZE = std::uint32_t(qstrlen(body));
        ASSERT_TRUE(parts.insert().ok());
    }
    QuickSearchWindow &w = openWindow(Kind::Mail);
    w.setFieldText(QStringLiteral("SEARCHSTR"), QStringLiteral("price list"));
    w.tick(4);
    w.press(QStringLiteral("StartSearch"));
    wait(w);
    EXPECT_EQ(lastMessage(), QStringLiteral("Records found: 1"));
    ASSERT_EQ(w.list()->topLevelItemCount(), 1);
    EXPECT_EQ(w.list()->topLevelItem(0)->text(4), QStringLiteral("Message"));

    // "Email Properties" shows the highlighted mail through the mail library, and nothing without one.
    std::vector<std::pair<QString, int>> shown;
    // The dispatcher is registered for the whole process. The earlier one is kept and put back
    // before the checks, since the replacement refers to a local variable of this test.
    const LibraryDispatcher before = libraryDispatcher(QStringLiteral("kmpost"));
    registerLibraryDispatcher(QStringLiteral("kmpost"),
        [&](const QString &first, const QString &, std::int16_t command) { shown.emplace_back(first.trimmed(), command); });
    w.list()->setCurrentItem(nullptr);
    // Without a highlighted row the button can still be pressed, but no call reaches the mail
    // library. The single recorded call below comes from the second press.
    const bool pressedWithout = w.press(QStringLiteral("EmailProperties"));
    w.list()->setCurrentItem(w.list()->topLevelItem(0));
    const bool pressed = w.press(QStringLiteral("EmailProperties"));
    registerLibraryDispatcher(QStringLiteral("kmpost"), before);
    EXPECT_TRUE(pressedWithout && pressed);
    EXPECT_EQ(shown, (std::vector<std::pair<QString, int>> { { QStringLiteral("M1"), 204 } }));
}

TEST_F(QuickSearchWindows, GoToNeedsItsRight)
{
    use(active);
    addContact(QStringLiteral("Lee Here"));
    QuickSearchWindow &w = openWindow(Kind::Phone);
    // No right is granted and no search has run, so the refusal must come before the window looks
    // for a chosen row. Only the beginning of the message is compared, as more text may follow.
    w.press(QStringLiteral("GoTo"));
    EXPECT_TRUE(lastMessage().startsWith(QStringLiteral("User has no access to this function.")));
}

TEST_F(QuickSearchWindows, EnterInTheSearchStringStartsTheSearch)
{
    use(active);
    const QString ann = addContact(QStringLiteral("Ann"));
    addPhones(ann, { QStringLiteral("03-1234 5678") }, {});
    QuickSearchWindow &w = openWindow(Kind::Phone);
    // The control is found by its object name and the key goes to it directly, because the test is
    // about Enter in this very field and not about the button.
    auto *text = w.window()->findChild<QLineEdit *>(QStringLiteral("SEARCHSTR"));
    ASSERT_NE(text, nullptr);
    text->setText(QStringLiteral("1234"));
    QTest::keyClick(text, Qt::Key_Return);
    wait(w);
    EXPECT_EQ(lastMessage(), QStringLiteral("Records found: 1"));
    ASSERT_EQ(w.list()->topLevelItemCount(), 1);
    EXPECT_EQ(w.list()->topLevelItem(0)->text(2), QStringLiteral("Ann"));
}

TEST_F(QuickSearchWindows, EmptyPrintLeavesNoWorkTable)
{
    QuickSearchWindow &w = openWindow(Kind::Duplicate);
    w.press(QStringLiteral("Print"));
    // A name here means that the print did set up a work table, so the next line shows its folder
    // was removed and not merely never made.
    ASSERT_FALSE(w.lastWorkTable().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(w.lastWorkTable()).absolutePath()));
}

TEST_F(QuickSearchWindows, PrintPreviewsTheHitsMaximisedAndLeavesNoWorkTable)
{
    use(active);
    const QString ann = addContact(QStringLiteral("Ann"));
    addPhones(ann, { QStringLiteral("03-1234 5678") }, {});
    int previews = 0;
    bool maximised = false;
    QString page;
    // The runner takes the place of showing the dialog, so the test does not stop at a preview
    // waiting for a user. State and zoom text are read inside it, while the dialog is sure to
    // exist.
    PreviewDialogRunner old = setPreviewDialogRunner([&](QDialog &d) {
        if (auto *p = dynamic_cast<PreviewWindow *>(&d)) {
            maximised = p->windowState().testFlag(Qt::WindowMaximized);
            page = p->statusZone(2);
        }
        ++previews;
        return 0;
    });
    // This local object hides the fixture's member of the same name; the titles checked below are
    // those it recorded.
    ui::ScriptedWindows windows;
    QuickSearchWindow &w = openWindow(Kind::Phone);
    w.setFieldText(QStringLiteral("SEARCHSTR"), QStringLiteral("1234"));
    w.press(QStringLiteral("StartSearch"));
    wait(w);
    w.press(QStringLiteral("Print"));
    // The old runner returns before the checks, since the lambda refers to locals and a failed
    // ASSERT would leave the test with it still installed.
    setPreviewDialogRunner(std::move(old));
    EXPECT_EQ(previews, 1);
    EXPECT_TRUE(maximised);
    EXPECT_EQ(page, QStringLiteral("Zoom (100%)"));
    EXPECT_EQ(windows.titles(), QStringList { QStringLiteral("Progress...") });
    ASSERT_FALSE(w.lastWorkTable().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(w.lastWorkTable()).absolutePath()));
}

TEST_F(QuickSearchWindows, OpenRefusesADocumentOfAnotherDatabase)
{
    const Database second = addDatabase(QStringLiteral("Zeta"));
    use(second);
    addDoc(QStringLiteral("Plan"), QStringLiteral("CLERK"), 0);
    // Only Zeta has a document. The tables point at the active database again, so the hit must
    // come from the window's own walk over the databases.
    use(active);
    QuickSearchWindow &w = openWindow(Kind::Document);
    w.setFieldText(QStringLiteral("SEARCHSTR"), QStringLiteral("plan"));
    w.tick(1);
    w.press(QStringLiteral("StartSearch"));
    wait(w);
    ASSERT_EQ(w.list()->topLevelItemCount(), 1);
    // The test picks no row, so Open has to act on the only hit. It lies in Zeta and is refused.
    w.press(QStringLiteral("Open"));
    EXPECT_EQ(lastMessage(), QStringLiteral("Cannot open document links record which is not the active database."));
}

} // namespace
