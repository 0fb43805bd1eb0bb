// The CRM tables as declared: primed defaults, running numbers, cascades, unique keys and field checks.

#include "data/dictionary/registry.h"
#include "platform/abc/errors.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/primeservices.h"
#include "platform/abc/relationmanager.h"
#include "platform/abc/tablesupport.h"
#include "platform/rt/errorclass.h"
#include "platform/rt/messages.h"

#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

namespace
{

using store::Value;
using Fields = std::vector<std::pair<const char *, Value>>;

const rt::Date kWorkingDate = rt::makeDate(2026, 12, 14);
const rt::Time kClock = rt::makeTime(9, 30);

// Fixed user, currency, date and clock, and object ids that tell the order they were drawn in.
class TestPrimeServices : public abc::PrimeServices
{
public:
    // Three letters and a counter padded to 29 digits make 32 characters, the length the tests
    // expect of an object id. The zero padding makes text order equal to drawing order, so a key
    // on object ids lists earlier records first.
    QString newOid() override { return QStringLiteral("OID%1").arg(++m_oids, 29, 10, QLatin1Char('0')); }
    rt::Date workingDate() override { return kWorkingDate; }
    // One day after workingDate(), so a default taken from the wrong one of the two dates fails
    // its comparison.
    rt::Date today() override { return kWorkingDate + 1; }
    rt::Time clockNow() override { return kClock; }
    QString userId() override { return QStringLiteral("ALICE"); }
    QString currency() override { return QStringLiteral("EUR"); }
    // A fixed value in the middle of the range, 5 for a bound of 10, so that nothing derived from
    // it changes between runs.
    int random(int bound) override { return bound / 2; }

private:
    int m_oids = 0;
};

// Gives each test its own empty set of tables. Google Test builds a new fixture object per test,
// so the temporary directory, the object id counter and the context with its record buffers all
// start afresh. The helpers below go through fm(), which opens a table when it is first needed,
// and they work on that table's single buffer: what one helper leaves there, the next one reads.
class CatalogueCrm : public ::testing::Test
{
protected:
    // Installs the fixed services before any record is primed, and points the file name variable
    // of each table that has one into the temporary directory. This has to happen before the first
    // open, or a table would be looked for under its ordinary name.
    void SetUp() override
    {
        abc::setPrimeServices(&m_services);
        const abc::Registry &r = kmdata::registry();
        for (int i = 0; i < r.count; ++i) {
            const abc::TableInfo &t = r.at(i);
            // An alias is left out because it reads the file of the table it stands for.
            if (!t.isAlias() && t.nameVar)
                *t.nameVar = m_dir.filePath(QString::fromUtf8(*t.file ? t.file : t.store.name));
        }
    }
    // The services object is a member of the fixture and dies with it, so the global pointer to it
    // must be withdrawn first.
    void TearDown() override { abc::setPrimeServices(nullptr); }

    static const abc::TableInfo &table(const char *label)
    {
        const abc::TableInfo *t = kmdata::registry().find(QString::fromUtf8(label));
        if (!t)
            ADD_FAILURE() << label << " is not declared";
        return *t;
    }
    // Returns the context's manager for the table, opening its file on first use. Later calls give
    // the same manager with its buffer untouched, which is why a test can add a record and then
    // read its fields through another fm() call.
    abc::FileManager &fm(const char *label)
    {
        abc::FileManager &f = m_ctx.access(table(label));
        if (!f.isOpen()) {
            // A fatal ASSERT would not compile here, since it returns without a value and this
            // function returns a reference.
            EXPECT_TRUE(f.open().ok()) << label;
        }
        return f;
    }
    // Turns a field name into its column in the record buffer. The two are numbered separately, so
    // a field index must not be passed to column() or setColumn() directly. An unknown name
    // records a failure and yields column 0, which lets the test run on.
    static int column(abc::FileManager &f, const char *field)
    {
        const int i = f.info().fieldIndex(field);
        if (i < 0) {
            ADD_FAILURE() << f.info().label() << " has no field " << field;
            return 0;
        }
        return f.info().fields[i].firstColumn;
    }
    static Value get(abc::FileManager &f, const char *field) { return f.column(column(f, field)); }
    static QString text(abc::FileManager &f, const char *field) { return store::asText(get(f, field)); }
    // Changes the buffer only, in the order given, and leaves the other columns as they are.
    // Nothing reaches the file until insert() is called.
    static void put(abc::FileManager &f, const Fields &fields)
    {
        for (const auto &[name, v] : fields)
            f.setColumn(column(f, name), v);
    }

    // Primes a record of `label`, sets `fields`, gives it an object id when the table leaves that to
    // the caller, and adds it. Returns the file error.
    store::Error add(const char *label, const Fields &fields)
    {
        abc::FileManager &f = fm(label);
        // Priming has to come before put(): it resets the buffer and fills in the defaults, which
        // the given fields may then override.
        f.PRIMEFIELDS();
        put(f, fields);
        // Tables without an OID field are passed over, and an id that priming or the caller has
        // already set is kept. The KM_HIST case relies on this to insert its own "abc" and "ABC".
        if (f.info().fieldIndex("OID") >= 0 && text(f, "OID").isEmpty())
            put(f, { { "OID", m_services.newOid() } });
        // After a successful insert the buffer still holds the new record, so callers read its
        // object id or running number from there.
        return f.insert();
    }
    std::int64_t count(const char *label)
    {
        // Starts at -1 so that a failed call cannot be mistaken for an empty table.
        std::int64_t n = -1;
        EXPECT_TRUE(fm(label).records(n).ok());
        return n;
    }
    // The values of `field` over all records of `label`, in the order of its key `key`.
    QStringList values(const char *label, const char *key, const char *field)
    {
        // Selects the key and then steps through it until next() reports an error, which is also
        // how the end shows itself. Records that the key leaves out are not listed, and the buffer
        // no longer holds the record it held before the call.
        abc::FileManager &f = fm(label);
        f.set(f.info().keyIndex(key));
        QStringList out;
        while (f.next().ok())
            out << text(f, field);
        return out;
    }
    bool fetchByOid(const char *label, const QString &oid, const char *field = "OID")
    {
        abc::FileManager &f = fm(label);
        // Clears what an earlier record left behind, so the key value set next is the only input
        // to the fetch. On success the buffer holds the whole record, ready to be read or deleted.
        f.clearBuffer();
        put(f, { { field, oid } });
        return f.fetch("PK_OID").ok();
    }

    // Members are destroyed in reverse order, so the context goes first, then the services, and
    // the directory with the table files last.
    QTemporaryDir m_dir;
    TestPrimeServices m_services;
    abc::Context m_ctx { kmdata::registry() };
};

// Primes a contact and looks at every field of it, then inserts two contacts to see the running
// number assigned. Going through the whole field list means that a default added to a field
// missing from the map makes the test fail.
TEST_F(CatalogueCrm, ANewContactIsPrimedAndNumberedOnInsert)
{
    abc::FileManager &f = fm("KM_CONTACT");
    f.PRIMEFIELDS();
    const std::map<QString, Value> primed = {
        { "SRC_MODULE", QStringLiteral("MCR") },
        { "GENDER", QStringLiteral("M") },
        { "RACE", QStringLiteral("M") },
        { "MARITAL", QStringLiteral("S") },
        { "STAT", QStringLiteral("A") },
        { "DATE_ENTERED", std::int64_t(kWorkingDate) },
        { "DATE_UPDATED", std::int64_t(kWorkingDate) },
        { "TIME_ENTERED", std::int64_t(kClock) },
        { "TIME_UPDATED", std::int64_t(kClock) },
        { "UPDATE_BY", QStringLiteral("ALICE") },
        { "ENTERED_BY", QStringLiteral("ALICE") },
        { "MAIL_LABEL", QStringLiteral("Y") },
        { "SYSTEM1", QStringLiteral("N") },
    };
    const QString oid = text(f, "OID");
    EXPECT_EQ(oid.size(), 32);
    // Every other field is blank or zero.
    for (int i = 0; i < f.info().fieldCount; ++i) {
        const abc::FieldDef &d = f.info().fields[i];
        const QString name = QString::fromUtf8(d.name);
        if (name == u"OID")
            continue;
        const Value v = f.column(d.firstColumn);
        auto it = primed.find(name);
        if (it != primed.end()) {
            EXPECT_EQ(v, it->second) << d.name;
        } else {
            // A blank text field reads as empty and a zero number as "0", so either form counts as
            // not primed.
            EXPECT_TRUE(store::asText(v).isEmpty() || store::asText(v) == u"0") << d.name;
        }
    }

    // The number is still zero before the insert and is assigned by it. The two contacts need
    // different ids, because a unique key refuses a repeated one.
    put(f, { { "ID_NO", QStringLiteral("C-1") }, { "TRAN_NO", std::int64_t(0) } });
    ASSERT_TRUE(f.insert().ok());
    EXPECT_EQ(store::asInt(get(f, "TRAN_NO")), 1);
    f.PRIMEFIELDS();
    // Each priming draws a new object id, so the second record cannot take over that of the first.
    EXPECT_NE(text(f, "OID"), oid);
    put(f, { { "ID_NO", QStringLiteral("C-2") } });
    ASSERT_TRUE(f.insert().ok());
    EXPECT_EQ(store::asInt(get(f, "TRAN_NO")), 2);
}

// One table with the defaults a new record must carry. Only the listed fields are compared; unlike
// the contact test, this says nothing about the remaining ones.
struct PrimeCase {
    const char *table;
    Fields expected;
    const char *freshOid; // the field that gets a new object id, or nullptr when the caller sets it
};

// Primes one record per table and compares the listed fields. A blank in the expected list is a
// check too: KM_COMPANY must leave UPDATE_BY empty, although KM_OPPORTUNITY fills its own with the
// user.
TEST_F(CatalogueCrm, NewRecordsCarryTheirTablesDefaults)
{
    // The buffer holds dates and times as 64-bit integers, so the expected values are converted to
    // the same type before they are compared.
    const Value wd = std::int64_t(kWorkingDate), clock = std::int64_t(kClock);
    const Value alice = QStringLiteral("ALICE"), blank = QString();
    const std::vector<PrimeCase> cases = {
        { "KM_COMPANY",
            { { "SRC_MODULE", QStringLiteral("MCR") }, { "CURRENCY", QStringLiteral("EUR") },
                { "STMT_TYPE", QStringLiteral("S") }, { "DEBTOR_COM", QStringLiteral("N") },
                { "CREDITOR_COM", QStringLiteral("N") }, { "MAIL_LABEL", QStringLiteral("Y") },
                { "PRICE_SEL", std::int64_t(1) }, { "STAT", QStringLiteral("N") }, { "DATE_ENTERED", wd },
                { "DATE_UPDATED", wd }, { "TIME_ENTERED", clock }, { "TIME_UPDATED", clock }, { "UPDATE_BY", blank },
                { "ENTERED_BY", blank } },
            "OID" },
        { "HV_ADDRESS", { { "OID", blank }, { "SRC_MODULE", QStringLiteral("MCR") }, { "DATE_ENTERED", wd } },
            nullptr },
        { "HV_COMM", { { "OID", blank }, { "SRC_MODULE", QStringLiteral("MCR") } }, nullptr },
        { "HV_MADDR", { { "SRC_MODULE", QStringLiteral("MCR") }, { "DEFAULT_EMAIL", std::int64_t(0) } }, "OID" },
        { "KM_ACT",
            { { "ALARM", QStringLiteral("Y") }, { "SALES_PERSON", alice }, { "DATE_UPDATED", wd },
                { "TIME_UPDATED", clock }, { "REMINDER_DATE", wd }, { "REMINDER_TIME", clock },
                { "STAT", QStringLiteral("N") }, { "SRC_MODULE", blank } },
            "OID" },
        { "KM_OPPORTUNITY",
            { { "OPEN_DATE", wd }, { "DATE_CREATED", wd }, { "DATE_UPDATED", wd }, { "MANAGER", alice },
                { "SALESPERSON", alice }, { "CREATED_BY", alice }, { "UPDATE_BY", alice },
                { "CUR", QStringLiteral("EUR") }, { "EX_RATE", 1.0 } },
            "OPPORTUNITY_OID" },
        { "KM_OPPORTUNITY_PRODUCT",
            { { "USEDISCOUNTPERCENTAGE", std::int64_t(1) }, { "DRCR", QStringLiteral("D") },
                { "TAXABLE", QStringLiteral("N") }, { "SYSTEM5", QStringLiteral("O") }, { "TRAN_NO", std::int64_t(0) },
                { "ITEMNO", std::int64_t(0) } },
            nullptr },
        { "HV_NOTE_MEMO", { { "TEXT_TYPE", QStringLiteral("T") }, { "MEMO_TYPE", std::int64_t(1) } }, "OID" },
        { "KM_LINK", { { "TYPE1", std::int64_t(0) }, { "OID1", blank }, { "OID2", blank } }, nullptr },
        { "KM_MSG",
            { { "OID", blank }, { "SRC_MODULE", QStringLiteral("MCR") }, { "TEXT_TYPE", QStringLiteral("T") },
                { "SYSTEM1", QStringLiteral("iso-8859-1") } },
            nullptr },
        { "KM_MLOG", { { "SYSTEM1", QStringLiteral("E") }, { "STAT", blank } }, "OID" },
        { "KM_MAILLIST", { { "OID", blank }, { "MAIL_TYPE", QStringLiteral("E") }, { "UPDATE_BY", alice } }, nullptr },
        { "KM_MEXH",
            { { "OID", blank }, { "USER_OID", QStringLiteral("DEFAULT") }, { "SRC_MODULE", QStringLiteral("MCR") },
                { "MAIL_TYPE", QStringLiteral("E") } },
            nullptr },
        { "KM_MEXD", { { "EXCLUDE_FROM", QStringLiteral("M") }, { "SOID", blank } }, "OID" },
        { "KM_MEXCL", { { "EXCLUDE_FROM", QStringLiteral("M") }, { "SRC_MODULE", QStringLiteral("MCR") } }, "OID" },
        { "KM_WSVR",
            { { "SRC_MODULE", QStringLiteral("MCR") }, { "USER_OID", QStringLiteral("DEFAULT") },
                { "TYPE1", QStringLiteral("M") }, { "DEF_SVR", QStringLiteral("N") }, { "CHECK_MAIL", std::int64_t(5) },
                { "CHECK_MAIL_TIME", QStringLiteral("M") }, { "STAT", QStringLiteral("I") },
                { "POP3_PORT", std::int64_t(110) }, { "SMTP_PORT", std::int64_t(25) },
                { "DELETE_MSG", std::int64_t(1) }, { "UPDATE_BY", alice }, { "DATE_UPDATED", wd },
                { "TIME_UPDATED", clock }, { "SEQ_NO", std::int64_t(0) } },
            "OID" },
        { "KM_MRUL",
            { { "OID", blank }, { "USER_OID", QStringLiteral("DEFAULT") }, { "TYPE1", QStringLiteral("1") },
                { "COND_LOGIC", QStringLiteral("and") }, { "SYSTEM2", std::int64_t(1) } },
            nullptr },
        { "KM_MRULD",
            { { "OID", blank }, { "REC_TYPE", QStringLiteral("A") }, { "MATCH_WHOLE", std::int64_t(1) },
                { "WORD_FOUND", std::int64_t(1) } },
            nullptr },
        { "KM_FILHDR", { { "FILTER_TYPE", std::int64_t(10) }, { "USER_ID", alice } }, "OID" },
        { "KM_MKTP",
            { { "DATE_CREATED", wd }, { "TIME_CREATED", clock }, { "CREATED_BY", alice }, { "UPDATE_BY", alice },
                { "DATE_UPDATED", wd }, { "TIME_UPDATED", clock }, { "STAT", QStringLiteral("A") } },
            "OID" },
        { "KM_MKTS",
            { { "STEP1", QStringLiteral("1") }, { "TYPE1", std::int64_t(1) }, { "STAT", QStringLiteral("E") },
                { "STEP_BY", alice } },
            "OID" },
        { "KM_MKTA", { { "STEP1", QStringLiteral("1") }, { "ACTION_BY", alice }, { "STAT", QStringLiteral("N") } },
            "OID" },
        { "KM_MSCH",
            { { "SCH_TYPE", QStringLiteral("A") }, { "SEQ", std::int64_t(1) }, { "OCCURS", QStringLiteral("D") },
                { "STAT", std::int64_t(1) }, { "DATE_CREATED", wd }, { "CREATED_BY", alice } },
            "OID" },
        { "KM_IFAV", { { "DATE_ENTERED", wd } }, "OID" },
    };
    for (const PrimeCase &c : cases) {
        // Priming needs only the buffer, so the manager is taken straight from the context and no
        // file is opened.
        abc::FileManager &f = m_ctx.access(table(c.table));
        f.PRIMEFIELDS();
        for (const auto &[name, v] : c.expected)
            EXPECT_EQ(get(f, name), v) << c.table << ":" << name;
        if (c.freshOid) {
            // Only the length is checked, because the id itself depends on how many were drawn
            // before it.
            EXPECT_EQ(text(f, c.freshOid).size(), 32) << c.table;
        }
    }
    // The mail-server names are placeholders the user must replace.
    abc::FileManager &wsvr = m_ctx.access(table("KM_WSVR"));
    wsvr.PRIMEFIELDS();
    EXPECT_FALSE(text(wsvr, "POP3_SERVER").isEmpty());
    EXPECT_FALSE(text(wsvr, "SMTP_SERVER").isEmpty());
}

// Inserts two records into each of four tables and expects 1 and then 2. Each table has to begin
// again at 1 although the one before it has already reached 2, which shows that they do not share
// a counter.
TEST_F(CatalogueCrm, RunningNumbersStartAtOneInEachTable)
{
    const std::vector<std::pair<const char *, const char *>> numbered = { { "KM_COMPANY", "TRAN_NO" },
        { "KM_OPPORTUNITY", "TRAN_NO" }, { "KM_WSVR", "SEQ_NO" }, { "KM_FILHDR", "TRAN_NO" } };
    for (const auto &[label, field] : numbered) {
        for (int n = 1; n <= 2; ++n) {
            // Distinct company ids and account names keep the other unique keys apart.
            Fields f;
            // QByteArray compares the characters, whereas == between two const char pointers would
            // compare addresses.
            if (QByteArray(label) == "KM_COMPANY")
                f = { { "ACC_CODE", QStringLiteral("ACC%1").arg(n) } };
            if (QByteArray(label) == "KM_WSVR")
                f = { { "ACC_NAME", QStringLiteral("Account %1").arg(n) } };
            ASSERT_TRUE(add(label, f).ok()) << label;
            EXPECT_EQ(store::asInt(get(fm(label), field)), n) << label;
        }
    }
}

// Builds two contacts with the same set of related records, deletes one, and checks both sides:
// its addresses, numbers and emails go, while the other contact's records and three kinds of
// loosely linked records stay.
TEST_F(CatalogueCrm, DeletingAContactTakesItsAddressesNumbersAndEmailsOnly)
{
    // Adds a contact with two addresses, one number, five emails, a membership, a user field
    // record and a document, and returns its object id. The different TYPE1 values keep one
    // contact's addresses apart under their unique key, and the id in DESC1 does the same for the
    // documents.
    auto addContact = [&](const QString &id) {
        EXPECT_TRUE(add("KM_CONTACT", { { "ID_NO", id } }).ok());
        // Read straight after the insert, while the buffer still holds this contact; the related
        // records below carry this value as their link.
        const QString oid = text(fm("KM_CONTACT"), "OID");
        for (const char *kind : { "BUSINESS", "HOME" })
            EXPECT_TRUE(add("HV_ADDRESS", { { "SOID", oid }, { "TYPE1", QString::fromUtf8(kind) } }).ok());
        EXPECT_TRUE(add("HV_COMM", { { "SOID", oid }, { "TYPE1", QStringLiteral("COMM") } }).ok());
        for (int slot = 1; slot <= 5; ++slot)
            EXPECT_TRUE(add("HV_MADDR", { { "SOID", oid }, { "TYPE1", QStringLiteral("EMAIL%1").arg(slot) } }).ok());
        EXPECT_TRUE(add("KM_MEMBER", { { "SOID", oid }, { "GRP_OID", QStringLiteral("GROUP-") + id } }).ok());
        EXPECT_TRUE(add("KM_USERFLD", { { "SOID", oid }, { "TYPE1", QStringLiteral("Contact") } }).ok());
        EXPECT_TRUE(add("KM_DOCS", { { "CONTACT_OID", oid }, { "DESC1", QStringLiteral("Letter to ") + id } }).ok());
        return oid;
    };
    // Added first, so it has the lower object id, and the membership list further down shows it
    // before the kept one.
    const QString gone = addContact(QStringLiteral("GONE"));
    const QString kept = addContact(QStringLiteral("KEPT"));

    // The delete acts on the record in the buffer, which after the two additions is the contact to
    // keep. Without this fetch the wrong one would go.
    ASSERT_TRUE(fetchByOid("KM_CONTACT", gone));
    // Deletes through the relation manager, which takes the dependent records along with the
    // contact.
    ASSERT_TRUE(m_ctx.relate(table("KM_CONTACT")).deleteRecord().ok());

    EXPECT_EQ(values("KM_CONTACT", "PK_OID", "OID"), QStringList { kept });
    for (const char *satellite : { "HV_ADDRESS", "HV_COMM", "HV_MADDR" }) {
        const QStringList owners = values(satellite, "PK_OID", "SOID");
        EXPECT_FALSE(owners.isEmpty()) << satellite;
        // The set folds repeated owners into one: the five remaining emails all name the kept
        // contact and count as a single entry.
        EXPECT_EQ(QSet<QString>(owners.begin(), owners.end()), QSet<QString> { kept }) << satellite;
    }
    // The owner check alone would still pass if some of the kept contact's records had gone too,
    // so the full numbers are checked as well.
    EXPECT_EQ(count("HV_ADDRESS"), 2);
    EXPECT_EQ(count("HV_MADDR"), 5);
    // Memberships, user fields and document links are not the dictionary's to remove.
    EXPECT_EQ(values("KM_MEMBER", "DK_SOID", "SOID"), (QStringList { gone, kept }));
    EXPECT_EQ(count("KM_USERFLD"), 2);
    EXPECT_EQ(count("KM_DOCS"), 2);
}

// A parent with two children in each child table; the parents differ by `parentVaries`, the children
// of one parent by `childVaries`.
struct CascadeCase {
    const char *parent;
    const char *parentKey; // field the children link to
    const char *parentVaries;
    struct Child {
        const char *table;
        // Field of the child that holds the value of the parent's parentKey.
        const char *link;
        // Given a different value in each child, so that no unique key refuses the second one.
        const char *varies;
    };
    std::vector<Child> children;
};

// Runs each parent table through the same steps: two parents with two children each in every child
// table, then the first parent is deleted and only the second parent's children may remain. This
// catches a missing cascade as well as one that reaches too far.
TEST_F(CatalogueCrm, DeletingAParentTakesExactlyItsOwnChildren)
{
    const std::vector<CascadeCase> cases = {
        { "KM_COMPANY", "OID", "ACC_CODE",
            { { "HV_ADDRESS", "SOID", "TYPE1" }, { "HV_COMM", "SOID", "TYPE1" }, { "HV_MADDR", "SOID", "TYPE1" } } },
        { "HV_FLDGRP", "OID", "FIELD_GRP", { { "HV_FLDITM", "SOID", "FLD_NAME" } } },
        { "KM_OPPORTUNITY", "TRAN_NO", "OPPR_NAME", { { "KM_OPPORTUNITY_PRODUCT", "TRAN_NO", "ITEMNO" } } },
        { "KM_MSG", "OID", "MSG_NAME",
            { { "KM_MLOG", "SOID", "CONTACT_PERSON" }, { "KM_MSGDTL", "SOID", "FILE_ATTACH" } } },
        { "KM_MAILLIST", "OID", "LIST_NAME", { { "KM_MAILDTL", "MOID", "SOID" } } },
        { "KM_MEXH", "OID", "LIST_NAME", { { "KM_MEXD", "SOID", "E_ADDRESS" } } },
        { "KM_MRUL", "OID", "RULES_NAME", { { "KM_MRULD", "SOID", "PRO_TYPE" } } },
        { "KM_FILHDR", "OID", "FILTER_DESC", { { "KM_FILTERS", "SOID", "SEQ" } } },
        { "KM_MKTP", "OID", "PLAN_NAME", { { "KM_MKTA", "PLAN_OID", "CONTACT_OID" }, { "KM_MKTS", "SOID", "STEP1" } } },
    };
    int serial = 0;
    // A value for `field` unique within this test, as a number or a text as the field holds.
    auto distinct = [&](abc::FileManager &f, const char *field) -> Value {
        // Counting up before use keeps 0, the value of an unset number, out of the results. In the
        // first case parent one gets V1, its six children take 2 to 7, and parent two gets V8.
        ++serial;
        const abc::FieldDef &d = f.info().fields[f.info().fieldIndex(field)];
        if (d.kind == store::ColumnType::Text)
            return QStringLiteral("V%1").arg(serial);
        return std::int64_t(serial);
    };
    for (const CascadeCase &c : cases) {
        std::vector<Value> links;
        for (int p = 0; p < 2; ++p) {
            abc::FileManager &pf = fm(c.parent);
            Fields parentFields = { { c.parentVaries, distinct(pf, c.parentVaries) } };
            if (QByteArray(c.parent) == "KM_MRUL") // the rule's owner and sequence are its primary key
                parentFields.push_back({ "SEQ", std::int64_t(p + 1) });
            ASSERT_TRUE(add(c.parent, parentFields).ok()) << c.parent;
            // Read after the insert because a link may be assigned by it: an opportunity's TRAN_NO
            // is still zero until then.
            links.push_back(get(pf, c.parentKey));
            for (const CascadeCase::Child &ch : c.children)
                for (int n = 0; n < 2; ++n)
                    ASSERT_TRUE(
                        add(ch.table, { { ch.link, links.back() }, { ch.varies, distinct(fm(ch.table), ch.varies) } })
                            .ok())
                        << ch.table;
        }
        // Delete the first parent.
        abc::FileManager &pf = fm(c.parent);
        // The buffer still holds the second parent, so it is cleared and only the first parent's
        // key value is set before fetching.
        pf.clearBuffer();
        put(pf, { { c.parentKey, links[0] } });
        // An opportunity is linked by its running number and has to be fetched through the key on
        // that number; the other parents are found by object id.
        ASSERT_TRUE(pf.fetch(QByteArray(c.parentKey) == "TRAN_NO" ? "PK_TRAN_NO" : "PK_OID").ok()) << c.parent;
        ASSERT_TRUE(m_ctx.relate(pf.info()).deleteRecord().ok()) << c.parent;

        EXPECT_EQ(count(c.parent), 1) << c.parent;
        for (const CascadeCase::Child &ch : c.children) {
            abc::FileManager &cf = fm(ch.table);
            cf.set(0);
            std::vector<Value> left;
            while (cf.next().ok())
                left.push_back(get(cf, ch.link));
            // Both remaining rows must carry the second parent's link. The walk order does not
            // matter, since the two expected values are equal.
            EXPECT_EQ(left, (std::vector<Value> { links[1], links[1] })) << c.parent << " -> " << ch.table;
        }
        // Leave the tables empty for the next case that shares them.
        for (const CascadeCase::Child &ch : c.children)
            ASSERT_TRUE(fm(ch.table).empty().ok());
        ASSERT_TRUE(fm(c.parent).empty().ok());
    }
}

// Two records put one after the other into an empty table, with the outcome expected for the
// second.
struct UniqueCase {
    const char *table;
    Fields first;
    Fields second;
    const char *refusedBy; // the key's description, or nullptr when the second record is accepted
};

// Tries pairs of records that differ only in case, or only in a field outside the key. KM_LINK
// refuses a second record with the same TYPE1 and OID1 even when OID2 differs, while KM_LINK2
// accepts it. The first contact pair has different companies, so that the refusal has to come from
// the id key and not from the company key.
TEST_F(CatalogueCrm, UniqueKeysRefuseCaseOnlyDuplicatesNamingTheKey)
{
    const std::vector<UniqueCase> cases = {
        // Contact ids compare without case within a source module.
        { "KM_CONTACT", { { "ID_NO", QStringLiteral("abc") }, { "COM_OID", QStringLiteral("CO1") } },
            { { "ID_NO", QStringLiteral("ABC") }, { "COM_OID", QStringLiteral("CO2") } }, "KMC:pk_id_no" },
        // Blank ids are indexed: a second contact with no id and no company collides.
        { "KM_CONTACT", {}, {}, "KMC:pk_com_id" },
        { "KM_CONTACT", { { "ID_NO", QStringLiteral("X1") }, { "SRC_MODULE", QStringLiteral("MCR") } },
            { { "ID_NO", QStringLiteral("x1") }, { "SRC_MODULE", QStringLiteral("IMP") },
                { "COM_OID", QStringLiteral("CO9") } },
            nullptr },
        { "KM_COMPANY", { { "ACC_CODE", QStringLiteral("acme") } }, { { "ACC_CODE", QStringLiteral("ACME") } },
            "KMB:pk_src_module" },
        { "HV_ADDRESS", { { "SOID", QStringLiteral("P1") }, { "TYPE1", QStringLiteral("BUSINESS") } },
            { { "SOID", QStringLiteral("p1") }, { "TYPE1", QStringLiteral("business") } }, "HVA:pk_soid" },
        { "KM_DOCS", { { "DESC1", QStringLiteral("Contract") } }, { { "DESC1", QStringLiteral("CONTRACT") } },
            "km_docs:pk_desc1" },
        { "KM_LINK", { { "TYPE1", std::int64_t(3) }, { "OID1", QStringLiteral("A") }, { "OID2", QStringLiteral("B") } },
            { { "TYPE1", std::int64_t(3) }, { "OID1", QStringLiteral("a") }, { "OID2", QStringLiteral("C") } },
            "km_link:pk_oid1" },
        { "KM_LINK2",
            { { "TYPE1", std::int64_t(3) }, { "OID1", QStringLiteral("A") }, { "OID2", QStringLiteral("B") } },
            { { "TYPE1", std::int64_t(3) }, { "OID1", QStringLiteral("A") }, { "OID2", QStringLiteral("C") } },
            nullptr },
        { "KM_MAILLIST", { { "LIST_NAME", QStringLiteral("News") }, { "SRC_MODULE", QStringLiteral("MCR") } },
            { { "LIST_NAME", QStringLiteral("NEWS") }, { "SRC_MODULE", QStringLiteral("mcr") } },
            "km_maillist:pk_src_module" },
        // The blocked-address list takes the same address twice.
        { "KM_MEXCL", { { "E_ADDRESS", QStringLiteral("spam@example.org") } },
            { { "E_ADDRESS", QStringLiteral("spam@example.org") } }, nullptr },
        { "KM_WSVR", { { "ACC_NAME", QStringLiteral("Office") } }, { { "ACC_NAME", QStringLiteral("OFFICE") } },
            "km_wsvr:pk_acc_name" },
        { "KM_MKTP", { { "PLAN_NAME", QStringLiteral("Spring") } }, { { "PLAN_NAME", QStringLiteral("SPRING") } },
            "km_mktp:pk_plan_name" },
        { "KM_MKTS", { { "SOID", QStringLiteral("PLAN") } }, { { "SOID", QStringLiteral("PLAN") } },
            "km_mkts:pk_step" },
        { "KM_MSCH", { { "DESC1", QStringLiteral("Nightly") } }, { { "DESC1", QStringLiteral("NIGHTLY") } },
            "km_msch:pk_desc1" },
        { "KM_IFAV", { { "DESC1", QStringLiteral("Bank") } }, { { "DESC1", QStringLiteral("BANK") } },
            "km_ifav:pk_desc1" },
        // A case-sensitive primary key tells object ids apart by case.
        { "KM_HIST", { { "OID", QStringLiteral("abc") } }, { { "OID", QStringLiteral("ABC") } }, nullptr },
    };
    for (const UniqueCase &c : cases) {
        // Several cases use the same table, and a record left from an earlier one could cause the
        // refusal instead of the first record of this case.
        ASSERT_TRUE(fm(c.table).empty().ok());
        ASSERT_TRUE(add(c.table, c.first).ok()) << c.table;
        // Kept rather than asserted at once, since a refusal is the expected result in many of the
        // cases. Defaults take part here as well: both KM_MKTS records leave STEP1 at its primed
        // "1".
        const store::Error e = add(c.table, c.second);
        if (c.refusedBy) {
            EXPECT_EQ(e.code, store::DuplicateKey) << c.table;
            // The error code only says that some unique key objected; a table such as KM_CONTACT
            // has more than one, so the name is checked too.
            EXPECT_EQ(e.key, QString::fromUtf8(c.refusedBy)) << c.table;
            // A refused insert must not leave a second record behind.
            EXPECT_EQ(count(c.table), 1) << c.table;
        } else {
            EXPECT_TRUE(e.ok()) << c.table << ": " << e.key.toStdString();
        }
    }
}

TEST_F(CatalogueCrm, ADocumentWithoutDateAndDescriptionIsLeftOutOfTheOptionalKey)
{
    // The date is set to zero explicitly and no description is given, so this document has nothing
    // to be listed under in DK_DATE.
    ASSERT_TRUE(add("KM_DOCS", { { "DATE_CREATED", std::int64_t(0) } }).ok());
    ASSERT_TRUE(add("KM_DOCS", { { "DESC1", QStringLiteral("Dated") } }).ok());
    EXPECT_EQ(values("KM_DOCS", "DK_DATE", "DESC1"), QStringList { QStringLiteral("Dated") });
    // The object id key lists both documents, which shows that the first one was stored and is
    // absent from the optional key only.
    EXPECT_EQ(values("KM_DOCS", "PK_OID", "DESC1").size(), 2);
}

// A field with values its check must accept and values it must refuse. A null message stands for
// the long text shared by the two EXCLUDE_FROM checks.
struct CheckCase {
    const char *table;
    const char *field;
    std::vector<Value> pass;
    std::vector<Value> fail;
    const char *title;
    const char *message;
};

// Runs the checks on the buffer alone, first with accepted and then with refused values. The
// ranges are tried at their edges, 0 and 5 against 6 for PRICE_SEL. The lists are case-sensitive,
// unlike most of the unique keys above: "M" passes where "m" is refused, and so is a blank.
TEST_F(CatalogueCrm, FieldChecksAcceptTheirValuesAndNameTheFieldOtherwise)
{
    // Compared character for character, so it must follow the table's declared text exactly,
    // spelling included.
    const QString exclusion
        = QStringLiteral("The value of block from (N)ews, (M)ail or (B)oth typ message: must be in the list : "
                         "'Mail Messages','News Msssages','Mail and News Messages'.");
    const std::vector<CheckCase> cases = {
        { "KM_COMPANY", "PRICE_SEL", { std::int64_t(0), std::int64_t(5) }, { std::int64_t(6), std::int64_t(255) },
            "Range Error", "The value of Price Selection must be in range 0 .. 5." },
        { "KM_MEXH", "MAIL_TYPE", { QStringLiteral("P"), QStringLiteral("E") },
            { QStringLiteral("F"), QStringLiteral("e"), QString() }, "Value Error",
            "The value of P=post; E=email; F=Fax must be in the list : 'Post Mail','Emaill'." },
        { "KM_MEXD", "EXCLUDE_FROM", { QStringLiteral("M"), QStringLiteral("N"), QStringLiteral("B") },
            { QStringLiteral("X"), QStringLiteral("m"), QString() }, "Value Error", nullptr },
        { "KM_MEXCL", "EXCLUDE_FROM", { QStringLiteral("M"), QStringLiteral("N"), QStringLiteral("B") },
            { QStringLiteral("b"), QString() }, "Value Error", nullptr },
    };
    for (const CheckCase &c : cases) {
        abc::FileManager &f = m_ctx.access(table(c.table));
        rt::ERRORCLASS errors;
        rt::ScriptedMessages boxes;
        // Each table reports to an error object made for this round, so its messages do not mix
        // with those of the table before.
        f.setErrors(&errors);
        // fieldIndex() counts from 0 while VALIDATEFIELDSERVER() counts from 1, so index 3 is
        // passed as 4.
        const int field = f.info().fieldIndex(c.field) + 1;
        f.PRIMEFIELDS();
        for (const Value &v : c.pass) {
            put(f, { { c.field, v } });
            EXPECT_EQ(f.VALIDATEFIELDSERVER(field, true), abc::Benign)
                << c.table << " " << store::asText(v).toStdString();
        }
        for (const Value &v : c.fail) {
            put(f, { { c.field, v } });
            // Another field's number does not run the check.
            EXPECT_EQ(f.VALIDATEFIELDSERVER(field + 1, true), abc::Benign) << c.table;
            // With false as the second argument the value is still refused, but no message box
            // appears; with true the same refusal also shows one.
            EXPECT_EQ(f.VALIDATEFIELDSERVER(field, false), abc::Notify) << c.table;
            EXPECT_EQ(boxes.count(), 0) << c.table;
            EXPECT_EQ(f.VALIDATEFIELDSERVER(field, true), abc::Notify)
                << c.table << " " << store::asText(v).toStdString();
            // Fatal on purpose, because the lines below read the last box and need one to be
            // there.
            ASSERT_EQ(boxes.count(), 1) << c.table;
            EXPECT_EQ(boxes.last().title, QString::fromUtf8(c.title));
            EXPECT_EQ(boxes.last().text, c.message ? QString::fromUtf8(c.message) : exclusion) << c.table;
            // Emptied for the next value, whose first check expects that no box has been shown
            // yet.
            boxes.clear();
        }
        // The manager belongs to the fixture's context and outlives this round, so it must let go
        // of the local error object before that object is destroyed.
        f.setErrors(abc::libraryErrors());
    }
}

// Reads one contact through the alias while the table's own manager stays on another, which shows
// that the two share the file but not the buffer.
TEST_F(CatalogueCrm, AnAliasReadsTheSameFileWithABufferOfItsOwn)
{
    ASSERT_TRUE(add("KM_CONTACT", { { "ID_NO", QStringLiteral("FIRST") } }).ok());
    // Taken before the second insert, which replaces the contents of this buffer.
    const QString first = text(fm("KM_CONTACT"), "OID");
    ASSERT_TRUE(add("KM_CONTACT", { { "ID_NO", QStringLiteral("SECOND") } }).ok());

    abc::FileManager &alias = fm("A_KM_CONTACT");
    ASSERT_TRUE(fetchByOid("A_KM_CONTACT", first));
    EXPECT_EQ(text(alias, "ID_NO"), QStringLiteral("FIRST"));
    // The table's own buffer still holds the contact added last, so the alias fetch did not
    // disturb it.
    EXPECT_EQ(text(fm("KM_CONTACT"), "ID_NO"), QStringLiteral("SECOND"));
    // The number was assigned by an insert through the table itself; the alias finds it in the
    // shared file.
    EXPECT_EQ(store::asInt(get(alias, "TRAN_NO")), 1);

    // An alias declares no defaults: priming it only clears its buffer.
    alias.PRIMEFIELDS();
    // The same call on KM_CONTACT would draw a new object id and set SRC_MODULE to "MCR".
    EXPECT_EQ(text(alias, "OID"), QString());
    EXPECT_EQ(text(alias, "SRC_MODULE"), QString());
}

// Expects each memo as a file name, a colon and a field name. The first part is not always the
// table's label in lower case: KM_OPPORTUNITY_PRODUCT binds under km_oppr_prod. A table without
// memos, such as KM_CONTACT, gives an empty list.
TEST_F(CatalogueCrm, MemosAreBoundUnderTheirTablesNames)
{
    const std::vector<std::pair<const char *, QStringList>> cases = {
        { "KM_ACT", { QStringLiteral("km_act:comments") } },
        { "KM_OPPORTUNITY", { QStringLiteral("km_opportunity:details") } },
        { "KM_OPPORTUNITY_PRODUCT", { QStringLiteral("km_oppr_prod:desc2") } },
        { "HV_NOTE_MEMO", { QStringLiteral("hv_note_memo:memo1") } },
        { "KM_MSG", { QStringLiteral("km_msg:body_text") } },
        { "KM_CONTACT", {} },
    };
    for (const auto &[label, names] : cases)
        EXPECT_EQ(m_ctx.access(table(label)).BINDFIELDS(), names) << label;
}

} // namespace
