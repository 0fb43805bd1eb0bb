// The contact and company selection criteria, their work rows and the chosen columns' values.
#include "tests/support/crmfixture.h"

#include "data/dictionary/tables/hv_address.h"
#include "data/dictionary/tables/hv_country.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_filhdr.h"
#include "data/dictionary/tables/km_filters.h"
#include "data/dictionary/tables/km_lkcom.h"
#include "data/dictionary/tables/km_userfld.h"
#include "data/dictionary/tables/wkmtmp1.h"
#include "data/dictionary/tables/wkmtmp2.h"
#include "data/dictionary/tables/wkmtmp4.h"
#include "data/dictionary/tables/wkmtmp5.h"
#include "objects/filters/criteria.h"
#include "objects/filters/savedfilter.h"
#include "objects/filters/selectionrun.h"
#include "platform/rt/picture.h"
#include "platform/store/table.h"
#include "tests/support/statementcount.h"

#include <algorithm>
#include <functional>
#include <map>

using namespace kmdata;

namespace
{

// Three characters U+00FF, used as an upper bound that leaves a range open at the top for the ids
// and names of these tests.
const QString kTop = QString(3, QChar(0xFF));

// Base fixture: criteria that admit everything, and a contact C1 that exists only in the
// KM_CONTACT record buffer of the context, not in the table. VALIDATERECORD looks at that buffer,
// so a test changes a criterion or a contact field and sees whether the answer turns from 0 (kept)
// to 1 (dropped).
class Criteria : public testsupport::CrmTest
{
protected:
    std::unique_ptr<CCONTACTCRITERIA> crit;

    void SetUp() override
    {
        CrmTest::SetUp();
        // The link and filter tables get paths in the test's data folder before the helpers open
        // them.
        GV3_FP_KM_LKCOM = data() + QStringLiteral("km_lkcom.tps");
        GV3_FP_KM_FILTERS = data() + QStringLiteral("km_filters.tps");
        GV_CSYSTEM.FM.DT = "@d6";
        crit = std::make_unique<CCONTACTCRITERIA>(*ctx);
        crit->setReporter(&errors);
        ASSERT_EQ(crit->INIT(GV_CSYSTEM), 0);
        // INIT alone leaves criteria that drop a named contact, so they have to be opened up
        // first.
        admitAll(*crit);
        KM_CONTACT_Record &c = KM_CONTACT_RECORD(*ctx);
        // The buffer is shared by whatever uses this context; emptying it keeps fields of an
        // earlier read out of the contact.
        c = KM_CONTACT_Record();
        c.OID = "C1";
        c.SRC_MODULE = "MCR";
        c.ID_NO = "100";
        c.NAME1 = "Berta Meyer";
        c.LAST_NAME = "Meyer";
        c.GENDER = "F";
        c.MARITAL = "M";
        c.ENTERED_BY = "BOB";
        c.SYSTEM1 = "N";
    }
    void TearDown() override
    {
        // The criteria object was built on *ctx, so it goes before the base fixture is taken down.
        crit.reset();
        CrmTest::TearDown();
    }

    // Criteria that admit every contact.
    static void admitAll(CCONTACTCRITERIA &k)
    {
        // Upper bounds must be raised because a blank one admits no named contact. Lower bounds
        // can stay blank, which means from the start.
        k.ID_NO2 = kTop;
        k.NAME2 = kTop;
        // "Y" would ask for marked contacts and "N" for unmarked ones; "A" asks for neither.
        k.MARKED = "A";
        k.CONTACTSTATUS = "X";
        // Not one of the rules 0, 1 and 2 that the cases below try out.
        k.PRIVATE = "9";
        // One switch per value, where "1" admits it: index 0 is men and 1 women, and for MARITAL
        // index 0 is single and 1 married.
        k.GENDER = { "1", "1" };
        k.MARITAL = { "1", "1", "1", "1" };
        // 2 leaves a user flag untested; 1 asks for a set flag and 0 for a clear one.
        k.USERFLAG.fill(2);
    }
    KM_CONTACT_Record &contact() { return KM_CONTACT_RECORD(*ctx); }

    // Stores a line of a ledger document. The product test of the criteria counts it from item 11
    // up, and only if the quantity is not 0.
    void addLine(std::int32_t tranNo, std::int16_t item, const char *product, int quantity)
    {
        abc::FileManager &fm = opened(Access_LETXSUB(*ctx));
        fm.PRIMEFIELDS();
        LETXSUB_Record &l = LETXSUB_RECORD(*ctx);
        l.TRAN_NO = tranNo;
        l.ITEMNO = item;
        l.PROD_CODE = product;
        l.QNTY = rt::Decimal(quantity);
        ASSERT_TRUE(fm.insert().ok());
    }
    // Stores a document for an account and returns its number, which the lines need as their
    // TRAN_NO.
    std::int32_t addDocument(const char *account, rt::Date date)
    {
        abc::FileManager &fm = opened(Access_LETRANS(*ctx));
        fm.PRIMEFIELDS();
        LETRANS_Record &d = LETRANS_RECORD(*ctx);
        d.ACC_CODE = account;
        d.DOC_DATE = date;
        EXPECT_TRUE(fm.insert().ok());
        // The number is not assigned here: it is in the buffer once the row has been primed and
        // inserted.
        return d.TRAN_NO;
    }
    // Links a profile to a ledger account. Type 1 takes a contact's ID_NO as the id, type 2 a
    // company's ACC_CODE.
    void addLink(const char *id, std::int16_t type, const char *account)
    {
        abc::FileManager &fm = opened(Access_KM_LKCOM(*ctx));
        fm.PRIMEFIELDS();
        KM_LKCOM_Record &lk = KM_LKCOM_RECORD(*ctx);
        lk.ID = id;
        lk.TYPE1 = type;
        lk.ACC_CODE = account;
        // Draws a key only if priming has not already supplied one.
        if (lk.OID.isBlank())
            lk.OID = GV_CSYSTEM.GETOID(2);
        ASSERT_TRUE(fm.insert().ok());
    }
};

TEST_F(Criteria, AClearedObjectDropsEveryNamedContact)
{
    // Both objects judge the same contact in the shared buffer, so the different answers come from
    // the criteria alone: the ones here are as INIT leaves them.
    CCONTACTCRITERIA cleared(*ctx);
    cleared.INIT(GV_CSYSTEM);
    EXPECT_EQ(cleared.VALIDATERECORD(), 1);
    EXPECT_EQ(crit->VALIDATERECORD(), 0);
}

// One change to criteria that admit everything, or to the contact, and the answer expected from
// VALIDATERECORD: 1 dropped, 0 kept.
struct Case {
    const char *what;
    std::function<void(CCONTACTCRITERIA &, KM_CONTACT_Record &)> set;
    std::int16_t dropped;
};

TEST_F(Criteria, EachTestDropsOnlyWhatItShould)
{
    // The unchanged contact is admitted, so a 1 has to come from the change the case makes. Many
    // cases come in pairs, one on each side of a rule, to show that the rule drops no more than it
    // should.
    const Case cases[] = {
        { "another module", [](auto &, auto &c) { c.SRC_MODULE = "MCS"; }, 1 },
        { "id below the range", [](auto &k, auto &) { k.ID_NO1 = "200"; }, 1 },
        { "name range ignores case",
            [](auto &k, auto &) {
                // In plain character order "B" sorts before "b", so "Berta Meyer" lies between b
                // and c only when both sides are brought to one case.
                k.NAME1 = "b";
                k.NAME2 = "c";
            },
            0 },
        { "name above the range",
            [](auto &k, auto &) {
                k.NAME1 = "a";
                // Brought to one case, "BERTA MEYER" follows "AZZ" and is above the range.
                k.NAME2 = "azz";
            },
            1 },
        { "accented name in an upper range",
            [](auto &k, auto &c) {
                // Case folding has to reach accented letters too: "émile" becomes "ÉMILE", which
                // lies between "É" and "ÉZ".
                c.NAME1 = "émile";
                k.NAME1 = "É";
                k.NAME2 = "ÉZ";
            },
            0 },
        { "last name off unless switched on", [](auto &k, auto &) { k.LASTNAME1 = "X"; }, 0 },
        { "last name range",
            [](auto &k, auto &) {
                // The switch turns the range on. "Meyer" lies below x and is dropped; in the case
                // before, a similar bound has no effect because the switch is off.
                k.SELLASTNAME = 1;
                k.LASTNAME1 = "x";
                k.LASTNAME2 = kTop;
            },
            1 },
        { "marked only drops an unmarked contact", [](auto &k, auto &) { k.MARKED = "Y"; }, 1 },
        { "marked only keeps a marked one",
            [](auto &k, auto &c) {
                k.MARKED = "Y";
                // The mark is kept in SYSTEM1, where the fixture's contact has "N".
                c.SYSTEM1 = "Y";
            },
            0 },
        { "active admits a blank status", [](auto &k, auto &) { k.CONTACTSTATUS = "A"; }, 0 },
        { "inactive only drops a blank status", [](auto &k, auto &) { k.CONTACTSTATUS = "I"; }, 1 },
        { "active drops an inactive contact",
            [](auto &k, auto &c) {
                k.CONTACTSTATUS = "A";
                // A blank STAT counts as active, so "I" has to be set for the contact to be
                // dropped.
                c.STAT = "I";
            },
            1 },
        { "women excluded", [](auto &k, auto &) { k.GENDER[1] = "0"; }, 1 },
        { "men excluded", [](auto &k, auto &) { k.GENDER[0] = ""; }, 0 },
        { "married excluded", [](auto &k, auto &) { k.MARITAL[1] = "0"; }, 1 },
        { "own private contact with rule 0",
            [](auto &k, auto &c) {
                k.PRIVATE = "0";
                c.PRIVATE = 1;
                // ENTERED_BY says whose contact it is. The fixture's BOB is another user in this
                // test, ALICE the current one.
                c.ENTERED_BY = "ALICE";
            },
            0 },
        { "another's private contact with rule 0",
            [](auto &k, auto &c) {
                k.PRIVATE = "0";
                c.PRIVATE = 1;
            },
            1 },
        { "rule 1 drops a public contact",
            [](auto &k, auto &c) {
                // Rule 1 asks for one's own private contacts: being the owner is not enough while
                // the contact's PRIVATE flag is clear.
                k.PRIVATE = "1";
                c.ENTERED_BY = "ALICE";
            },
            1 },
        { "rule 2 drops one's own private",
            [](auto &k, auto &c) {
                // Rule 2 asks for public contacts, so owning a private one does not help.
                k.PRIVATE = "2";
                c.PRIVATE = 1;
                c.ENTERED_BY = "ALICE";
            },
            1 },
        { "December birthday in a December period",
            [](auto &k, auto &c) {
                // A period is month times 100 plus day, without the year: December 24, 1970
                // becomes 1224, which lies between 1201 and 1231.
                k.BIRTHDAYMMDD1 = 1201;
                k.BIRTHDAYMMDD2 = 1231;
                c.BIRTHDAY = rt::makeDate(1970, 12, 24);
            },
            0 },
        { "June birthday in a December period",
            [](auto &k, auto &c) {
                k.BIRTHDAYMMDD1 = 1201;
                k.BIRTHDAYMMDD2 = 1231;
                // June 24 becomes 624, which is below 1201.
                c.BIRTHDAY = rt::makeDate(1970, 6, 24);
            },
            1 },
        { "no birthday in a December period",
            [](auto &k, auto &) {
                // The contact has no birthday. While a period is set, a missing date is dropped
                // rather than let through.
                k.BIRTHDAYMMDD1 = 1201;
                k.BIRTHDAYMMDD2 = 1231;
            },
            1 },
        { "no anniversary in a period",
            [](auto &k, auto &) {
                // 101 to 1231 covers the whole year, so nothing but the missing anniversary can
                // drop this contact.
                k.ANNIVERSARYMMDD1 = 101;
                k.ANNIVERSARYMMDD2 = 1231;
            },
            1 },
        { "period off with one bound 0", [](auto &k, auto &) { k.BIRTHDAYMMDD2 = 1231; }, 0 },
        { "birthday range",
            [](auto &k, auto &c) {
                // Unlike the period, this range compares whole dates, so the year counts: 1970
                // lies before 1980.
                k.SELBIRTHDAY = 1;
                k.BIRTHDAY1 = rt::makeDate(1980, 1, 1);
                k.BIRTHDAY2 = rt::makeDate(1990, 1, 1);
                c.BIRTHDAY = rt::makeDate(1970, 12, 24);
            },
            1 },
        { "business city ignores case",
            [](auto &k, auto &) {
                // Compared with the business address, which holds "München" below; the umlaut must
                // match in either case.
                k.SELCITY = 1;
                k.CITY = "MÜNCHEN";
            },
            0 },
        { "home city differs",
            [](auto &k, auto &) {
                // Compared with the home address, which holds "Köln" below, not with the business
                // address.
                k.SELHOMECITY = 1;
                k.HOMECITY = "Bonn";
            },
            1 },
        { "category is exact",
            [](auto &k, auto &c) {
                // Unlike cities and names, the category code is compared in the case it is stored
                // in, so "vip" does not find "VIP".
                k.SELCATEGORY = 1;
                k.CATEGORYCODE = "vip";
                c.CATEGORY = "VIP";
            },
            1 },
        { "entered by", [](auto &k, auto &) { k.ENTERED_BY = "ALICE"; }, 1 },
        { "user text range ignores case",
            [](auto &k, auto &) {
                // Index 0 holds "bravo" below, which lies between A and C once case is ignored.
                k.USERFLDCHK[0] = 1;
                k.USERFLD1[0] = "A";
                k.USERFLD2[0] = "C";
            },
            0 },
        { "user text outside the range",
            [](auto &k, auto &) {
                // Index 1 holds "delta", which lies above C.
                k.USERFLDCHK[1] = 1;
                k.USERFLD1[1] = "A";
                k.USERFLD2[1] = "C";
            },
            1 },
        { "user flag must be set", [](auto &k, auto &) { k.USERFLAG[2] = 1; }, 0 },
        { "user flag must be clear", [](auto &k, auto &) { k.USERFLAG[2] = 0; }, 1 },
        { "user number",
            [](auto &k, auto &) {
                // USERNUMBER[0] is stored as 7 below, so this case matches and the next one,
                // asking for 8, does not.
                k.USERNUMCHK[0] = 1;
                k.USERNUM[0] = rt::Decimal(7);
            },
            0 },
        { "user number differs",
            [](auto &k, auto &) {
                k.USERNUMCHK[0] = 1;
                k.USERNUM[0] = rt::Decimal(8);
            },
            1 },
        { "user date range",
            [](auto &k, auto &) {
                // No user date is stored for the contact, and an empty date lies outside 10 to 20.
                k.USERDATECHK[0] = 1;
                k.USERDATE1[0] = 10;
                k.USERDATE2[0] = 20;
            },
            1 },
    };
    // The contact's addresses and user fields, as LOAD leaves them.
    crit->BIZADDR.CITY = "München";
    crit->HOMEADDR.CITY = "Köln";
    // The user fields are saved to the table, not set on the criteria objects: the loop below
    // gives its objects cities but no user fields, so VALIDATERECORD has to find these by contact,
    // module and type.
    CUSERFLDOBJ values(*ctx);
    values.setReporter(&errors);
    ASSERT_EQ(values.INIT(GV_CSYSTEM), 0);
    values.clear();
    values.SOID = "C1";
    values.SRC_MODULE = "MCR";
    values.TYPE1 = "Contact";
    values.USERSTR[0] = "bravo";
    values.USERSTR[1] = "delta";
    values.USERFLAG[2] = 1;
    values.USERNUMBER[0] = rt::Decimal(7);
    ASSERT_EQ(values.SAVE(), 0);

    // The cases change the shared buffer, so this copy of the contact is put back before each of
    // them.
    const KM_CONTACT_Record stored = contact();
    const QString bizCity = crit->BIZADDR.CITY;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new object per case keeps one case's criteria out of the next. LOAD is not called
        // here, so the cities have to be copied in by hand.
        CCONTACTCRITERIA k(*ctx);
        k.setReporter(&errors);
        ASSERT_EQ(k.INIT(GV_CSYSTEM), 0);
        admitAll(k);
        k.BIZADDR.CITY = bizCity;
        k.HOMEADDR.CITY = crit->HOMEADDR.CITY;
        contact() = stored;
        // Runs last, so that the case can override both the opened criteria and the restored
        // contact.
        c.set(k, contact());
        EXPECT_EQ(k.VALIDATERECORD(), c.dropped);
    }
    // Makes sure no contact was kept or dropped on the back of a reported error.
    EXPECT_TRUE(errors.empty());
}

// The selection run states what SQL can of the criteria in the key walk's own query and leaves
// the rest to VALIDATERECORD; it must keep exactly the contacts that loading each one and asking
// VALIDATERECORD keeps.
class Selection : public Criteria
{
protected:
    // A contact to be stored. The defaults give a contact in London, of module MCR, with no user
    // text and a clear user flag; set changes record fields after the contact has been saved.
    struct Person {
        const char *oid, *id, *name;
        std::function<void(KM_CONTACT_Record &)> set = {};
        const char *city = "London";
        const char *userText = "";
        std::int16_t userFlag = 0;
        const char *module = "MCR";
    };

    void SetUp() override
    {
        Criteria::SetUp();
        // From here on BOB is the current user, so the private contact P05 is his own and P04,
        // entered by ALICE, is another's.
        GV_CSYSTEM.UP.USERID = "BOB";
        // The people cover what SQL and the test of a single record could treat differently:
        // apostrophes, accents, blank names and cities, ids that start with upper-case or
        // lower-case letters, private contacts of two users, and P09, which belongs to another
        // module.
        const Person people[] = {
            { "P01", "001", "O'Brien", [](auto &c) { c.LAST_NAME = "O'Brien"; }, "London", "North'West", 1 },
            { "P02", "002", "", {}, "" },
            { "P03", "a10", "émile Zola", [](auto &c) { c.CATEGORY = "VIP"; }, "LONDON", "south" },
            { "P04", "004", "Alice's own",
                [](auto &c) {
                    c.PRIVATE = 1;
                    c.ENTERED_BY = "ALICE";
                } },
            { "P05", "005", "Bob's own",
                [](auto &c) {
                    c.PRIVATE = 1;
                    c.ENTERED_BY = "BOB";
                },
                "Leeds" },
            { "P06", "006", "Inactive Ivy",
                [](auto &c) {
                    c.STAT = "I";
                    c.SYSTEM1 = "Y";
                    c.SYSTEM3 = "north";
                } },
            { "P07", "007", "Birthday Ben",
                [](auto &c) {
                    c.BIRTHDAY = rt::makeDate(1970, 12, 24);
                    c.GENDER = "M";
                    c.MARITAL = "S";
                    c.DATE_ENTERED = rt::makeDate(2020, 3, 1);
                },
                "York", "Region 1", 1 },
            { "P08", "008", "No Gender",
                [](auto &c) {
                    c.GENDER = "";
                    c.MARITAL = "";
                    c.DATE_ENTERED = rt::makeDate(2021, 3, 1);
                    c.JOB_TITLE = "Buyer";
                } },
            { "P09", "009", "Other Module", {}, "London", "", 0, "MCS" },
            { "P10", "B20", "zed 'quoted'", [](auto &c) { c.ASSIGN_TO = "CAROL"; }, "Bath", "x", 1 },
        };
        for (const Person &p : people) {
            // Saved through CCONTACTOBJ so that the address and user fields are stored along with
            // the contact.
            CCONTACTOBJ c(*ctx);
            c.setReporter(&errors);
            ASSERT_EQ(c.INIT(GV_CSYSTEM), 0);
            c.newContact();
            c.OID = p.oid;
            c.ID_NO = p.id;
            c.NAME1 = p.name;
            c.SRC_MODULE = p.module;
            c.BIZADDR.CITY = p.city;
            c.USERFLDOBJ.USERSTR[0] = p.userText;
            c.USERFLDOBJ.USERFLAG[0] = p.userFlag;
            ASSERT_EQ(c.SAVE(), 0) << p.oid;
            // The stamps and flags as the case wants them, written past the object's own rules.
            abc::FileManager &fm = opened(Access_KM_CONTACT(*ctx));
            KM_CONTACT_Record &r = KM_CONTACT_RECORD(*ctx);
            // Fetches the saved contact again by its OID, so the update below changes that row.
            r.OID = p.oid;
            ASSERT_TRUE(fm.fetch("PK_OID").ok());
            // The common values come first and p.set after them, which lets P04 replace BOB with
            // ALICE and set the private flag.
            r.ENTERED_BY = "BOB";
            r.PRIVATE = 0;
            r.SRC_MODULE = p.module;
            if (p.set)
                p.set(r);
            ASSERT_TRUE(fm.update().ok());
        }
    }

    // The contacts that loading each one and asking VALIDATERECORD keeps.
    std::vector<QString> oneByOne(const std::function<void(CCONTACTCRITERIA &)> &set)
    {
        CCONTACTCRITERIA k(*ctx);
        k.setReporter(&errors);
        EXPECT_EQ(k.INIT(GV_CSYSTEM), 0);
        admitAll(k);
        set(k);
        // The OIDs are gathered before any contact is loaded, because LOAD works on the same
        // KM_CONTACT buffer as this walk and would disturb it.
        std::vector<QString> oids;
        abc::FileManager &fm = opened(Access_KM_CONTACT(*ctx));
        fm.set(fm.info().keyIndex("PK_OID"));
        while (fm.next().ok())
            oids.push_back(KM_CONTACT_RECORD(*ctx).OID.str());
        std::vector<QString> kept;
        for (const QString &oid : oids) {
            // The module is MCR for P09 too, whose own module is MCS; VALIDATERECORD has to drop
            // it.
            k.LOAD(oid, QStringLiteral("MCR"));
            if (k.VALIDATERECORD() == 0)
                kept.push_back(oid);
        }
        // In OID order, since the walk went by PK_OID. A selection run writes in the order of its
        // own key and has to be sorted before the two are compared.
        return kept;
    }

    // The work rows of a selection run, in the order written.
    std::vector<QString> selected(const std::function<void(CCONTACTCRITERIA &)> &set, std::int16_t key = 1)
    {
        CCONTACTCRITERIA k(*ctx);
        k.setReporter(&errors);
        EXPECT_EQ(k.INIT(GV_CSYSTEM), 0);
        admitAll(k);
        // Key 1 walks the contacts by id, key 2 by name.
        k.SETKEY = key;
        // Asks for the user-field rows in WKMTMP2 as well, which the loop below checks row by row.
        k.BUILDWKMTMP2 = 1;
        set(k);
        EXPECT_EQ(k.SELECTCONTACTS(), 0);
        std::vector<QString> oids;
        abc::FileManager &rows = opened(Access_WKMTMP1(*ctx));
        abc::FileManager &users = opened(Access_WKMTMP2(*ctx));
        // The run's tables start empty and are only appended to, so row ids count up from 1 in the
        // order written, and the same id in WKMTMP2 must belong to the same contact.
        for (store::RowId id = 1; rows.get(id).ok(); ++id) {
            oids.push_back(WKMTMP1_RECORD(*ctx).OID.str());
            EXPECT_TRUE(users.get(id).ok());
            EXPECT_EQ(WKMTMP2_RECORD(*ctx).CONTACT_OID.str(), oids.back());
        }
        // The run leaves its tables for the caller to read. They can go once the OIDs have been
        // copied out.
        k.RUN.removeTables();
        return oids;
    }
};

TEST_F(Selection, KeepsWhatLoadingEachContactKeeps)
{
    struct Run {
        const char *what;
        std::function<void(CCONTACTCRITERIA &)> set;
    };
    // The bounds are picked for the places where a condition in SQL could part from the one in
    // code: quotes inside values, folding of accents, blank bounds, exact against case-blind
    // comparison, and missing dates.
    const Run runs[] = {
        { "every contact", [](auto &) {} },
        { "an exact id range", [](auto &k) { k.ID_NO1 = "002", k.ID_NO2 = "a"; } },
        { "an id range with a lower-case bound", [](auto &k) { k.ID_NO1 = "a", k.ID_NO2 = kTop; } },
        { "a name range with an apostrophe", [](auto &k) { k.NAME1 = "o'b", k.NAME2 = "P"; } },
        { "a name range up to a blank", [](auto &k) { k.NAME1 = "", k.NAME2 = ""; } },
        { "a name range of accents", [](auto &k) { k.NAME1 = "É", k.NAME2 = "ÉZ"; } },
        { "a last name with an apostrophe",
            [](auto &k) { k.SELLASTNAME = 1, k.LASTNAME1 = "o'brien", k.LASTNAME2 = "O'BRIEN"; } },
        { "marked only", [](auto &k) { k.MARKED = "Y"; } },
        { "unmarked only", [](auto &k) { k.MARKED = "N"; } },
        { "a blank mark", [](auto &k) { k.MARKED = ""; } },
        { "active", [](auto &k) { k.CONTACTSTATUS = "A"; } },
        { "inactive", [](auto &k) { k.CONTACTSTATUS = "I"; } },
        { "private rule 0: another user's private rows left out", [](auto &k) { k.PRIVATE = "0"; } },
        { "private rule 1: one's own private rows", [](auto &k) { k.PRIVATE = "1"; } },
        { "private rule 2: public rows", [](auto &k) { k.PRIVATE = "2"; } },
        { "no women", [](auto &k) { k.GENDER[1] = "0"; } },
        { "no men, no singles", [](auto &k) { k.GENDER[0] = "", k.MARITAL[0] = "0"; } },
        { "a birthday range",
            [](auto &k) {
                // The range covers the whole of 1970. P07 is the person given a birthday, December
                // 24 of that year.
                k.SELBIRTHDAY = 1;
                k.BIRTHDAY1 = rt::makeDate(1970, 1, 1);
                k.BIRTHDAY2 = rt::makeDate(1970, 12, 31);
            } },
        { "a December birthday period", [](auto &k) { k.BIRTHDAYMMDD1 = 1201, k.BIRTHDAYMMDD2 = 1231; } },
        { "a date-entered range",
            [](auto &k) {
                // P07, entered on March 1, 2020, and P08, entered on March 1, 2021, both lie in
                // this range.
                k.SELDATEENTER = 1;
                k.DATEENTER1 = rt::makeDate(2020, 1, 1);
                k.DATEENTER2 = rt::makeDate(2021, 12, 31);
            } },
        { "a category, exact", [](auto &k) { k.SELCATEGORY = 1, k.CATEGORYCODE = "VIP"; } },
        { "a category in the wrong case", [](auto &k) { k.SELCATEGORY = 1, k.CATEGORYCODE = "vip"; } },
        { "a sales area in any case", [](auto &k) { k.SELSALESAREA = 1, k.SALESAREA = "NORTH"; } },
        { "a job title in any case", [](auto &k) { k.SELJOBTITLE = 1, k.JOBTITLE = "buyer"; } },
        { "assigned to", [](auto &k) { k.SELASSIGN_TO = 1, k.ASSIGN_TO = "CAROL"; } },
        { "entered by another", [](auto &k) { k.ENTERED_BY = "ALICE"; } },
        { "a business city in any case", [](auto &k) { k.SELCITY = 1, k.CITY = "london"; } },
        { "a user text range with an apostrophe",
            [](auto &k) { k.USERFLDCHK[0] = 1, k.USERFLD1[0] = "north'", k.USERFLD2[0] = "SOUTH"; } },
        { "a user flag set", [](auto &k) { k.USERFLAG[0] = 1; } },
        { "ids and a user flag together",
            [](auto &k) {
                // Mixes an id bound, which the key walk can use, with a user flag, which is left
                // to VALIDATERECORD, so both halves of the selection are at work in one run.
                k.ID_NO1 = "005";
                k.USERFLAG[0] = 0;
                k.PRIVATE = "0";
            } },
    };
    for (const Run &r : runs) {
        SCOPED_TRACE(r.what);
        // Both ways start from newly opened criteria and apply the same changes to them.
        std::vector<QString> expected = oneByOne(r.set);
        std::vector<QString> got = selected(r.set);
        // Evens out the order, as the work rows come by id and the expected list by OID. A contact
        // written twice would still show.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected);
    }
    EXPECT_TRUE(errors.empty()) << errors.texts().join(u'\n').toStdString();
}

TEST_F(Selection, WritesInTheOrderOfItsKeyAndCountsWhatItReads)
{
    const auto all = [](CCONTACTCRITERIA &) {};
    // Ids are ordered without regard to case, so "a10" of P03 comes before "B20" of P10. P09 is
    // missing because its module is MCS.
    EXPECT_EQ(selected(all, 1),
        (std::vector<QString> { "P01", "P02", "P04", "P05", "P06", "P07", "P08", "P03", "P10" }));
    // By name: the blank name of P02 comes first, and "émile Zola" stands among the names with E,
    // between Bob and Inactive.
    EXPECT_EQ(selected(all, 2),
        (std::vector<QString> { "P02", "P04", "P07", "P05", "P03", "P06", "P08", "P01", "P10" }));

    CCONTACTCRITERIA k(*ctx);
    k.setReporter(&errors);
    ASSERT_EQ(k.INIT(GV_CSYSTEM), 0);
    admitAll(k);
    k.CONTACTSTATUS = "I";
    int lines = 0;
    // The callback returns true to let the run go on; false would stop it.
    EXPECT_EQ(k.SELECTCONTACTS([&](const QString &) { return ++lines, true; }), 0);
    // RECORDCOUNT counts the contacts read, not those in the table. The status is part of the
    // walk's query, so P06, the one inactive contact, is the one read.
    EXPECT_EQ(k.RECORDCOUNT, 1);
    k.RUN.removeTables();
}

TEST_F(Selection, SatellitesReadForASliceAreWhatEachKeyedReadFinds)
{
    // Owner, type and module compare without case or trailing blanks, as the keys compare them.
    const auto rekey = [&](abc::FileManager &fm, auto &rec, const char *owner, const char *type, const char *toOwner,
                           const char *toType, const char *toModule) {
        // Finds the row under its present key, then gives it the new owner, type and module.
        rec.SOID = owner;
        rec.TYPE1 = type;
        rec.SRC_MODULE = "MCR";
        ASSERT_TRUE(opened(fm).fetch("PK_SOID").ok()) << owner;
        rec.SOID = toOwner;
        rec.TYPE1 = toType;
        rec.SRC_MODULE = toModule;
        ASSERT_TRUE(fm.update().ok());
    };
    // P01 keeps its key but in another spelling, and the address must still be found. The address
    // of P05 moves to module MCS and must no longer be found for a contact of MCR.
    rekey(Access_HV_ADDRESS(*ctx), HV_ADDRESS_RECORD(*ctx), "P01", "BUSINESS", "p01", "business  ", "mcr");
    rekey(Access_HV_ADDRESS(*ctx), HV_ADDRESS_RECORD(*ctx), "P05", "BUSINESS", "P05", "BUSINESS", "MCS");
    abc::FileManager &users = opened(Access_KM_USERFLD(*ctx));
    KM_USERFLD_RECORD(*ctx).SOID = "P10";
    KM_USERFLD_RECORD(*ctx).SRC_MODULE = "MCR";
    KM_USERFLD_RECORD(*ctx).TYPE1 = "Contact";
    ASSERT_TRUE(users.fetch("PK_SOID").ok());
    // Lower case and a trailing blank: the user fields must still be found for P10.
    KM_USERFLD_RECORD(*ctx).SOID = "p10 ";
    ASSERT_TRUE(users.update().ok());
    abc::FileManager &companies = opened(Access_KM_COMPANY(*ctx));
    companies.PRIMEFIELDS();
    KM_COMPANY_RECORD(*ctx).OID = "C07";
    KM_COMPANY_RECORD(*ctx).COMPANY_NAME = "Acme";
    ASSERT_TRUE(companies.insert().ok());
    abc::FileManager &contacts = opened(Access_KM_CONTACT(*ctx));
    KM_CONTACT_RECORD(*ctx).OID = "P07";
    ASSERT_TRUE(contacts.fetch("PK_OID").ok());
    // Spelt differently from the company's own "C07", to show that the company is matched without
    // regard to case as well.
    KM_CONTACT_RECORD(*ctx).COM_OID = "c07";
    ASSERT_TRUE(contacts.update().ok());

    CCONTACTCRITERIA k(*ctx);
    k.setReporter(&errors);
    ASSERT_EQ(k.INIT(GV_CSYSTEM), 0);
    admitAll(k);
    k.BUILDWKMTMP2 = 1;
    ASSERT_EQ(k.SELECTCONTACTS(), 0);
    // Keyed by OID, so the checks below do not depend on the order of the rows.
    std::map<QString, QStringList> got;
    abc::FileManager &rows = opened(Access_WKMTMP1(*ctx));
    abc::FileManager &userRows = opened(Access_WKMTMP2(*ctx));
    // Row n of both tables describes the same contact, so one id serves for both reads.
    for (store::RowId id = 1; rows.get(id).ok() && userRows.get(id).ok(); ++id) {
        const WKMTMP1_Record &w = WKMTMP1_RECORD(*ctx);
        got[w.OID.str()] = { w.CITY.str(), w.COMPANY_NAME.str(), WKMTMP2_RECORD(*ctx).USERSTR[0].str() };
    }
    k.RUN.removeTables();
    EXPECT_EQ(got[QStringLiteral("P01")], (QStringList { "London", "", "North'West" }));
    EXPECT_EQ(got[QStringLiteral("P05")], (QStringList { "", "", "" })) << "another module's address";
    EXPECT_EQ(got[QStringLiteral("P07")], (QStringList { "York", "Acme", "Region 1" }));
    EXPECT_EQ(got[QStringLiteral("P10")], (QStringList { "Bath", "", "x" }));
    // Ten people less P09. The lookups above add an empty entry for a missing contact, so a gap
    // would show in their values and not in this count.
    EXPECT_EQ(got.size(), 9u);

    // Once the run is over, a keyed read in its context reads the table again.
    {
        // A second context has record buffers of its own, so the address changes in the table
        // without this context taking part.
        abc::Context other(kmdata::registry());
        abc::FileManager &fm = opened(Access_HV_ADDRESS(other));
        HV_ADDRESS_RECORD(other).SOID = "P03";
        HV_ADDRESS_RECORD(other).TYPE1 = "BUSINESS";
        HV_ADDRESS_RECORD(other).SRC_MODULE = "MCR";
        ASSERT_TRUE(fm.fetch("PK_SOID").ok());
        HV_ADDRESS_RECORD(other).CITY = "Paris";
        ASSERT_TRUE(fm.update().ok());
    }
    // Were the addresses read for the run still used in place of the table, this would find the
    // old "LONDON".
    EXPECT_TRUE(k.BIZADDR.FETCH("P03", "BUSINESS", "MCR"));
    EXPECT_EQ(HV_ADDRESS_RECORD(*ctx).CITY.str(), QStringLiteral("Paris"));
    EXPECT_TRUE(errors.empty()) << errors.texts().join(u'\n').toStdString();
}

TEST_F(Criteria, TheProductTestCountsLinesFromItemElevenWithAQuantity)
{
    // The product test follows a chain: the contact's ID_NO, a link of type 1, the linked account,
    // its documents and their lines. It is built up step by step here, and the contact is dropped
    // until the chain is complete.
    crit->SELPRODUCT = 1;
    crit->PROD1 = "WIDGET";
    EXPECT_EQ(crit->VALIDATERECORD(), 1); // no ledger link

    addLink("100", 1, "ACC1");
    const std::int32_t doc = addDocument("ACC1", rt::makeDate(2024, 5, 1));
    addLine(doc, 3, "WIDGET", 5); // header lines never count
    addLine(doc, 11, "WIDGET", 0); // nor does a line without quantity
    addLine(doc, 12, "GADGET", 2);
    // Three lines are stored and none counts: a header line, a line with quantity 0 and a line for
    // another product.
    EXPECT_EQ(crit->CHECKPRODUCT(), 1);
    addLine(doc, 13, "WIDGET", 1);
    // Item 13 has the right product and a quantity, so this one line is enough to keep the
    // contact.
    EXPECT_EQ(crit->CHECKPRODUCT(), 0);
    EXPECT_EQ(crit->VALIDATERECORD(), 0);

    // The one document is dated May 1, 2024, before the period asked for, so its lines no longer
    // count.
    crit->SELINVDATE = 1;
    crit->INVDATE1 = rt::makeDate(2024, 6, 1);
    crit->INVDATE2 = rt::makeDate(2024, 12, 31);
    EXPECT_EQ(crit->CHECKPRODUCT(), 1);
    // With the product test switched off, the document dates alone do not drop the contact.
    crit->SELPRODUCT = 0;
    EXPECT_EQ(crit->CHECKPRODUCT(), 0);
}

TEST_F(Criteria, ARunAppendsItsRowsInOneUnitIntoTablesOfItsOwn)
{
    crit->HOMEADDR.COUNTRY = "DE";
    crit->HOMEADDR.COUNTRY_NAME = "Germany";
    crit->USERFLDOBJ.clear();
    crit->USERFLDOBJ.USERSTR[4] = "five";

    // Mode 2 fills the work record in the buffer and stores nothing; mode 1 also appends it to the
    // table. No run is open yet, so mode 2 is all that is called for here.
    crit->WRITEROW(2);
    crit->WRITEUSERFIELDS(2);
    EXPECT_EQ(WKMTMP1_RECORD(*ctx).HOMECOUNTRY.str(), QStringLiteral("DE"));
    EXPECT_EQ(WKMTMP2_RECORD(*ctx).CONTACT_OID.str(), QStringLiteral("C1"));
    EXPECT_EQ(WKMTMP2_RECORD(*ctx).USERSTR[4].str(), QStringLiteral("five"));

    ASSERT_TRUE(crit->RUN.begin().ok());
    // Kept so that the second run can be shown to use another file and the removal of this one can
    // be checked at the end.
    const QString mine = Access_WKMTMP1(*ctx).fileName();
    EXPECT_EQ(count(Access_WKMTMP1(*ctx)), 0); // mode 2 wrote nothing
    for (int i = 0; i < 3; ++i) {
        // Only the OID changes from row to row. Each pass appends one row to either table, which
        // keeps the two in step.
        contact().OID = QStringLiteral("C%1").arg(i);
        EXPECT_EQ(crit->WRITEROW(1), 0);
        EXPECT_EQ(crit->WRITEUSERFIELDS(1), 0);
    }
    {
        // While the run is open, another window still writes the company database.
        abc::Context window(kmdata::registry());
        // Stands for another window of the program, with its own context. Its SAVE must succeed
        // while the run is still open, so the run may not hold up writing to the company tables.
        CCONTACTOBJ other(window);
        other.setReporter(&errors);
        ASSERT_EQ(other.INIT(GV_CSYSTEM), 0);
        other.newContact();
        other.ID_NO = "900";
        other.NAME1 = "Written meanwhile";
        EXPECT_EQ(other.SAVE(), 0);
    }
    ASSERT_TRUE(crit->RUN.end().ok());
    // The rows are counted once end() has closed the unit in which they were appended.
    EXPECT_EQ(count(Access_WKMTMP1(*ctx)), 3);
    EXPECT_EQ(count(Access_WKMTMP2(*ctx)), 3);

    // The next run gets fresh tables; a cancelled run keeps nothing.
    ASSERT_TRUE(crit->RUN.begin().ok());
    EXPECT_NE(Access_WKMTMP1(*ctx).fileName(), mine);
    // A row is written first, so that cancel() has something to throw away.
    crit->WRITEROW(1);
    crit->RUN.cancel();
    EXPECT_EQ(count(Access_WKMTMP1(*ctx)), 0);
    crit->RUN.removeTables();
    // This is the file of the first run, not that of the cancelled one.
    EXPECT_FALSE(QFile::exists(mine));
}

// One field of the profile or of a satellite that a catalogue number reads from the work row.
struct Source {
    // The number under which the catalogue's GETFIELDVALUE knows the field.
    std::int16_t no;
    const abc::TableInfo &table;
    // An untyped pointer, so it has to point at the very record that table describes.
    void *record;
    const char *field;
};

// Gives each source a value of its own, writes the work row and reads every number back raw.
template <class Criteria>
void expectEachSourceRead(Criteria &criteria, kmcrm::FieldCatalogue &catalogue, const std::vector<Source> &sources)
{
    // The sources are all set before the first one is read, so two numbers that share a field, or
    // read each other's, show up as a difference.
    QStringList expected;
    for (const Source &s : sources) {
        const int i = s.table.fieldIndex(s.field);
        // A misspelt field name ends the test here, before a column is looked up with index -1.
        ASSERT_GE(i, 0) << s.field;
        // The value carries the field's number: number 2 becomes the text "v2", number 601 the
        // figure 70601.
        const abc::FieldDef &f = s.table.fields[i];
        if (f.kind == store::ColumnType::Text)
            s.table.setColumn(s.record, f.firstColumn, QStringLiteral("v%1").arg(s.no));
        else
            s.table.setColumn(s.record, f.firstColumn, std::int64_t(70000 + s.no));
        // Read back instead of reusing what was assigned, so the expectation is whatever the
        // column really holds, for example after a text was shortened to fit.
        const store::Value v = s.table.getColumn(s.record, f.firstColumn);
        // A decimal column is held as a whole number with its places apart: with two places, 70009
        // would be expected as 700.09.
        expected << QStringLiteral("%1=%2").arg(s.no).arg(f.kind == store::ColumnType::Decimal
                ? kmcrm::decimalText(rt::Decimal::fromScaled(store::asInt(v), f.places))
                : store::asText(v));
    }
    // Mode 2 is enough, since the catalogue takes its values from the work record in the buffer.
    ASSERT_EQ(criteria.WRITEROW(2), 0);
    // The field list has to be built before GETFIELDVALUE is asked for a number.
    catalogue.BUILDFIELDQ();
    QStringList read;
    for (const Source &s : sources)
        read << QStringLiteral("%1=%2").arg(s.no).arg(catalogue.GETFIELDVALUE(s.no, QStringLiteral("0")));
    EXPECT_EQ(read, expected);
}

TEST_F(Criteria, EachCatalogueFieldReadsItsOwnValueOfTheContactAndItsSatellites)
{
    auto &c = KM_CONTACT::info();
    void *k = &contact();
    auto &a = HV_ADDRESS::info();
    // The cast comes first because the satellite objects are more than their records. Only a
    // pointer converted to the record type may be handed on as void and used with that table's
    // columns.
    void *biz = static_cast<HV_ADDRESS_Record *>(&crit->BIZADDR);
    void *home = static_cast<HV_ADDRESS_Record *>(&crit->HOMEADDR);
    auto &m = HV_COMM::info();
    void *comm = static_cast<HV_COMM_Record *>(&crit->COMMDEV);
    // Country names, e-mail addresses and the company name are set by hand and checked one by one
    // at the end, as they are not in the list of sources.
    crit->BIZADDR.COUNTRY_NAME = "Bizland";
    crit->HOMEADDR.COUNTRY_NAME = "Homeland";
    for (int i = 0; i < 5; ++i)
        crit->EMAILADDR.EMAIL[i] = QStringLiteral("m%1@example.com").arg(i + 1);
    KM_COMPANY_RECORD(*ctx).COMPANY_NAME = "Acme";
    // Numbers follow the catalogue, not the table: the address lines are 101 to 105 for the
    // business address and 410 to 412 for the home address, read from two records of the same
    // type.
    std::vector<Source> sources = { { 2, c, k, "ID_NO" }, { 3, c, k, "NAME1" }, { 5, c, k, "TITLE" },
        { 6, c, k, "JOB_TITLE" }, { 7, c, k, "NICK_NAME" }, { 8, c, k, "DEPT" }, { 9, c, k, "MANAGER_NAME" },
        { 10, c, k, "ASSISTANTS_NAME" }, { 11, c, k, "ASSIGN_TO" }, { 12, c, k, "GRP" }, { 13, c, k, "CATEGORY" },
        { 14, c, k, "SYSTEM10" }, { 15, c, k, "SYSTEM3" }, { 16, c, k, "LAST_NAME" }, { 17, c, k, "FIRST_NAME" },
        { 18, c, k, "OFFICELOCATION" }, { 101, a, biz, "ADDRESS1" }, { 102, a, biz, "ADDRESS2" },
        { 103, a, biz, "ADDRESS3" }, { 104, a, biz, "ADDRESS4" }, { 105, a, biz, "ADDRESS5" }, { 106, a, biz, "CITY" },
        { 107, a, biz, "STATE" }, { 108, a, biz, "ZIPCODE" }, { 306, m, comm, "BIZ_WEB1" },
        { 307, m, comm, "HOME_WEB" }, { 221, m, comm, "FAX1" }, { 222, m, comm, "FAX2" }, { 401, c, k, "GENDER" },
        { 402, c, k, "MARITAL" }, { 403, c, k, "BIRTHDAY" }, { 404, c, k, "ANNIVERSARY" }, { 405, c, k, "SPOUSE_NAME" },
        { 410, a, home, "ADDRESS1" }, { 411, a, home, "ADDRESS2" }, { 412, a, home, "ADDRESS3" },
        { 413, a, home, "CITY" }, { 414, a, home, "ZIPCODE" }, { 415, a, home, "STATE" }, { 451, c, k, "CHILD1" },
        { 452, c, k, "CHILD2" }, { 453, c, k, "CHILD3" }, { 454, c, k, "CHILD4" }, { 455, c, k, "CHILD5" },
        { 456, c, k, "CHILD6" }, { 601, c, k, "DATE_ENTERED" }, { 602, c, k, "DATE_UPDATED" },
        { 603, c, k, "TIME_ENTERED" }, { 604, c, k, "TIME_UPDATED" }, { 605, c, k, "ENTERED_BY" },
        { 606, c, k, "UPDATE_BY" } };
    static const char *const kPhoneParts[] = { "PHONE", "PHONE_EXT" };
    // Adds the numbers 201 to 216 with the field name still open; it is filled in once the names
    // have been made.
    for (int n = 0; n < 16; ++n)
        sources.push_back({ std::int16_t(201 + n), m, comm, nullptr });
    std::vector<QByteArray> phoneNames;
    // A Source keeps a bare pointer to its field name, so these strings must stay alive and in
    // place until the comparison is done.
    phoneNames.reserve(16);
    for (int n = 0; n < 16; ++n) {
        // Phones and extensions take turns: n = 0 gives PHONE1 for number 201, n = 5 gives
        // PHONE_EXT3 for 206 and n = 15 gives PHONE_EXT8 for 216.
        phoneNames.push_back(QByteArray(kPhoneParts[n % 2]) + QByteArray::number(n / 2 + 1));
        sources[sources.size() - 16 + std::size_t(n)].field = phoneNames.back().constData();
    }
    expectEachSourceRead(*crit, crit->CONTFILTEROBJ, sources);
    crit->CONTFILTEROBJ.BUILDFIELDQ();
    EXPECT_EQ(crit->CONTFILTEROBJ.GETFIELDVALUE(4, "0"), QStringLiteral("Acme"));
    EXPECT_EQ(crit->CONTFILTEROBJ.GETFIELDVALUE(109, "0"), QStringLiteral("Bizland"));
    EXPECT_EQ(crit->CONTFILTEROBJ.GETFIELDVALUE(416, "0"), QStringLiteral("Homeland"));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(crit->CONTFILTEROBJ.GETFIELDVALUE(std::int16_t(301 + i), "0"),
            QStringLiteral("m%1@example.com").arg(i + 1));
}

TEST_F(Criteria, ColumnValuesEndAtTheFirstBlankNameAndComeRawOrFormatted)
{
    contact().BIRTHDAY = rt::makeDate(1970, 12, 24);
    contact().FIRST_NAME = "Berta";
    crit->USERFLDOBJ.clear();
    // 25 with one decimal place, that is 2.5.
    crit->USERFLDOBJ.USERNUMBER[1] = rt::Decimal::fromScaled(25, 1);
    crit->USERFLDOBJ.USERDATE[0] = rt::makeDate(2025, 1, 2);
    // Both records are prepared in the buffers only; the checks of the formatted values further
    // down depend on no user-field row being stored yet.
    crit->WRITEROW(2);
    crit->WRITEUSERFIELDS(2);

    // Column headings with the catalogue numbers they show. The blank heading ends the list, so
    // neither its own number 3 nor the column after it may yield a value.
    const std::pair<const char *, std::int16_t> columns[]
        = { { "First", 17 }, { "Born", 403 }, { "Score", 1302 }, { "Renewal", 1401 }, { "", 3 }, { "Name", 3 } };
    for (std::size_t i = 0; i < std::size(columns); ++i) {
        crit->R_FIELDNAME[i] = columns[i].first;
        crit->R_FIELDNO[i] = columns[i].second;
    }
    kmcrm::ColumnValues raw;
    // 40 is the greatest length of a value and 1 asks for raw values, which are taken from the
    // buffers.
    crit->GETCOLUMNVALUES(raw, 40, 1);
    EXPECT_EQ(raw[0], QStringLiteral("Berta"));
    // A raw date is its plain day number, and a raw user number comes padded with leading blanks.
    EXPECT_EQ(raw[1], QString::number(contact().BIRTHDAY));
    EXPECT_EQ(raw[2], QStringLiteral("            2.5"));
    EXPECT_EQ(raw[3], QString::number(rt::makeDate(2025, 1, 2)));
    EXPECT_EQ(raw[4], QString());
    EXPECT_EQ(raw[5], QString()); // after the blank name nothing is written

    // Raw 0: formatted dates, and the user columns from the stored user-field row of the contact.
    kmcrm::ColumnValues shown;
    // Set beforehand, so that an element which is not written can be told from one written as
    // blank.
    shown[2] = "kept";
    crit->GETCOLUMNVALUES(shown, 4, 0);
    // The formatted date is cut to the length asked for, here 4 characters.
    EXPECT_EQ(shown[1], rt::FORMAT(contact().BIRTHDAY, QStringLiteral("@d6")).left(4));
    EXPECT_EQ(shown[2], QStringLiteral("kept")); // no stored row: left as it was

    // Stores the user fields that the formatted columns read from the table. Afterwards the same
    // call gives 2.5 without padding and the date in the @d6 picture.
    ASSERT_TRUE(crit->RUN.begin().ok());
    crit->WRITEUSERFIELDS(1);
    ASSERT_TRUE(crit->RUN.end().ok());
    crit->GETCOLUMNVALUES(shown, 40, 0);
    EXPECT_EQ(shown[2], QStringLiteral("2.5"));
    EXPECT_EQ(shown[3], rt::FORMAT(rt::makeDate(2025, 1, 2), QStringLiteral("@d6")));
    crit->RUN.removeTables();
}

TEST_F(Criteria, AFilterIsEvaluatedOverARowPreparedWithoutWriting)
{
    crit->BIZADDR.CITY = "Hamburg";
    crit->WRITEROW(2);
    crit->WRITEUSERFIELDS(2);
    // Field 106 of the contact catalogue is the business city, which was put into the work record
    // above.
    CSAVEDFILTER::FilterLine line;
    line.FILTER_FIELD = "106";
    line.RELATION_NO = 1;
    line.CONDITION_STR = "Hamburg";
    crit->CONTFILTEROBJ.BUILDFIELDQ();
    // The lines are handed over directly, so no saved filter is needed. No run is open either,
    // which leaves the buffers as the one place the city can come from.
    crit->CONTFILTEROBJ.FILTEROBJ->setLines({ line });
    EXPECT_EQ(crit->CONTFILTEROBJ.EVALUATEFILTER(), kmcrm::kFilterKeep);
}

// Adds company criteria and a company K1, which lives in the KM_COMPANY buffer just as the contact
// does in its own. It builds on the contact fixture for the helpers that store links, documents
// and lines.
class CompanyCriteria : public Criteria
{
protected:
    std::unique_ptr<CCOMPANYCRITERIA> comp;
    void SetUp() override
    {
        Criteria::SetUp();
        comp = std::make_unique<CCOMPANYCRITERIA>(*ctx);
        comp->setReporter(&errors);
        ASSERT_EQ(comp->INIT(GV_CSYSTEM), 0);
        // Opens the upper bounds and switches the user flags off, as admitAll does for contacts.
        comp->ACC_CODE2 = kTop;
        comp->COMPANY_NAME2 = kTop;
        comp->USERFLAG.fill(2);
        KM_COMPANY_Record &c = KM_COMPANY_RECORD(*ctx);
        c = KM_COMPANY_Record();
        c.OID = "K1";
        c.SRC_MODULE = "MCS";
        c.ACC_CODE = "ABC";
        c.COMPANY_NAME = "Acme";
        // AREA and SYSTEM3 differ on purpose, so that a test can tell which of them is taken for
        // the sales area.
        c.AREA = "North";
        c.SYSTEM3 = "South";
    }
    void TearDown() override
    {
        comp.reset();
        Criteria::TearDown();
    }
};

TEST_F(CompanyCriteria, EachCatalogueFieldReadsItsOwnValueOfTheCompanyAndItsSatellites)
{
    auto &c = KM_COMPANY::info();
    void *k = &KM_COMPANY_RECORD(*ctx);
    auto &a = HV_ADDRESS::info();
    void *biz = static_cast<HV_ADDRESS_Record *>(&comp->BIZADDR);
    auto &m = HV_COMM::info();
    void *comm = static_cast<HV_COMM_Record *>(&comp->COMMDEV);
    comp->BIZADDR.COUNTRY_NAME = "Bizland";
    comp->EMAILADDR.EMAIL[2] = "three@example.com";
    // The company catalogue has its own numbering: 104 is the city here, while for a contact it is
    // the fourth address line and the city is 106.
    const std::vector<Source> sources = { { 2, c, k, "ACC_CODE" }, { 3, c, k, "COMPANY_NAME" }, { 4, c, k, "CATEGORY" },
        { 5, c, k, "GRP" }, { 6, c, k, "SALES_PERSON" }, { 7, c, k, "AREA" }, { 8, c, k, "EMPLOYEES" },
        { 9, c, k, "REVENUE" }, { 10, c, k, "PRODUCTS" }, { 11, c, k, "MARKETS" }, { 101, a, biz, "ADDRESS1" },
        { 102, a, biz, "ADDRESS2" }, { 103, a, biz, "ADDRESS3" }, { 104, a, biz, "CITY" }, { 105, a, biz, "STATE" },
        { 106, a, biz, "ZIPCODE" }, { 201, m, comm, "PHONE1" }, { 216, m, comm, "PHONE_EXT8" },
        { 221, m, comm, "FAX1" }, { 306, m, comm, "BIZ_WEB1" }, { 601, c, k, "DATE_ENTERED" },
        { 602, c, k, "DATE_UPDATED" }, { 603, c, k, "TIME_UPDATED" }, { 604, c, k, "UPDATE_BY" } };
    expectEachSourceRead(*comp, comp->COMPFILTEROBJ, sources);
    EXPECT_EQ(comp->COMPFILTEROBJ.GETFIELDVALUE(107, "0"), QStringLiteral("Bizland"));
    // The e-mail slots count from 301, so EMAIL[2] is number 303.
    EXPECT_EQ(comp->COMPFILTEROBJ.GETFIELDVALUE(303, "0"), QStringLiteral("three@example.com"));
}

TEST_F(CompanyCriteria, TheSalesAreaIsTheCompanysArea)
{
    EXPECT_EQ(comp->VALIDATERECORD(), 0);
    comp->SELSALESAREA = 1;
    // Matches AREA, which holds "North", without regard to case.
    comp->SALESAREA = "north";
    EXPECT_EQ(comp->VALIDATERECORD(), 0);
    // SYSTEM3 holds this value, yet the company is dropped. For contacts it is SYSTEM3 that the
    // sales area is compared with.
    comp->SALESAREA = "South";
    EXPECT_EQ(comp->VALIDATERECORD(), 1);
}

TEST_F(CompanyCriteria, RangesAndTheProductTest)
{
    KM_COMPANY_Record &c = KM_COMPANY_RECORD(*ctx);
    // With both bounds the same, the company still passes, so both ends belong to the range.
    comp->ACC_CODE1 = "ABC";
    comp->ACC_CODE2 = "ABC";
    EXPECT_EQ(comp->VALIDATERECORD(), 0);
    // A longer code that begins with ABC sorts after the bound and must not pass as a match.
    c.ACC_CODE = "ABCDEFGHIJKL";
    EXPECT_EQ(comp->VALIDATERECORD(), 1);
    c.ACC_CODE = "ABC";

    // No revenue bounds are set, so the range admits a revenue of 0 and 10 falls outside.
    comp->SELREVENUE = 1;
    EXPECT_EQ(comp->VALIDATERECORD(), 0);
    c.REVENUE = rt::Decimal(10);
    EXPECT_EQ(comp->VALIDATERECORD(), 1);
    comp->SELREVENUE = 0;

    comp->SELPRODUCT = 1;
    comp->PROD1 = "WIDGET";
    EXPECT_EQ(comp->VALIDATERECORD(), 1);
    // The same chain as for a contact, but the link has type 2 and starts from the company's
    // ACC_CODE.
    addLink("ABC", 2, "ACC9");
    addLine(addDocument("ACC9", rt::makeDate(2024, 1, 1)), 11, "WIDGET", 2);
    EXPECT_EQ(comp->VALIDATERECORD(), 0);
}

TEST_F(CompanyCriteria, WriteRowLeavesTheUnsetFieldsAsTheBufferHeldThem)
{
    // A reference to the record in the context, so it shows directly what WRITEROW leaves there.
    WKMTMP4_Record &w = WKMTMP4_RECORD(*ctx);
    w = WKMTMP4_Record();
    // WRITEROW does not set this field, so the old value must survive the call. A caller that
    // needs it blank has to clear the record first.
    w.SYSTEM11 = "kept";
    comp->BIZADDR.CITY = "Leeds";
    comp->WRITEROW(2);
    EXPECT_EQ(w.SYSTEM11.str(), QStringLiteral("kept"));
    EXPECT_EQ(w.SYSTEM3.str(), QStringLiteral("South"));
    EXPECT_EQ(w.AREA.str(), QStringLiteral("North"));
    EXPECT_EQ(w.CITY.str(), QStringLiteral("Leeds"));
    comp->COMPFILTEROBJ.BUILDFIELDQ();
    EXPECT_EQ(comp->COMPFILTEROBJ.GETFIELDVALUE(7, "1"), QStringLiteral("North"));
    EXPECT_EQ(comp->COMPFILTEROBJ.GETFIELDVALUE(104, "1"), QStringLiteral("Leeds"));
}

} // namespace

namespace
{

// The saved-filter and batched runs over the selection fixture.
class Runs : public Selection
{
protected:
    void SetUp() override
    {
        Selection::SetUp();
        GV3_FP_KM_FILHDR = data() + QStringLiteral("km_filhdr.tps");
    }

    // One condition of a saved filter: the catalogue number as text, the relation, the value to
    // compare with and the operator that joins it to the following line.
    struct Line {
        const char *field;
        std::int16_t relation;
        const char *value;
        const char *logic = "";
    };
    // Stores a filter header and its lines and returns the header's OID, by which APPLYFILTER
    // finds the filter. The lines carry that OID in SOID and are numbered from 1 in SEQ.
    QString addFilter(const std::vector<Line> &lines)
    {
        abc::FileManager &hdr = opened(Access_KM_FILHDR(*ctx));
        hdr.PRIMEFIELDS();
        KM_FILHDR_RECORD(*ctx).FILTER_TYPE = 1;
        KM_FILHDR_RECORD(*ctx).FILTER_DESC = "a filter";
        EXPECT_TRUE(hdr.insert().ok());
        const QString oid = KM_FILHDR_RECORD(*ctx).OID;
        abc::FileManager &fm = opened(Access_KM_FILTERS(*ctx));
        std::int16_t seq = 0;
        for (const Line &l : lines) {
            fm.PRIMEFIELDS();
            KM_FILTERS_Record &r = KM_FILTERS_RECORD(*ctx);
            r.SOID = oid;
            r.SEQ = ++seq;
            r.FILTER_FIELD = l.field;
            r.RELATION_NO = l.relation;
            r.CONDITION_STR = l.value;
            r.LOGIC_SYMBOL = l.logic;
            EXPECT_TRUE(fm.insert().ok());
        }
        return oid;
    }
    // Reads back the work rows of a contact or company run, checks that each has its user-field
    // row under the same id, and returns the keys sorted, so that callers need not care about the
    // run's order.
    std::vector<QString> workRows(const abc::TableInfo &rows, const abc::TableInfo &users)
    {
        std::vector<QString> oids;
        abc::FileManager &r = opened(ctx->access(rows));
        abc::FileManager &u = opened(ctx->access(users));
        for (store::RowId id = 1; r.get(id).ok(); ++id) {
            // The table passed in decides the key: the OID for contact rows, the ACC_CODE for
            // company rows. Comparing addresses works because info() returns a reference to one
            // and the same description.
            oids.push_back(&rows == &WKMTMP1::info() ? WKMTMP1_RECORD(*ctx).OID.str() : WKMTMP4_RECORD(*ctx).ACC_CODE.str());
            EXPECT_TRUE(u.get(id).ok());
        }
        std::sort(oids.begin(), oids.end());
        return oids;
    }
    // Puts contacts straight into the table without CCONTACTOBJ, so they have no address, phone or
    // user-field rows.
    void addPlainContacts(int n, const char *firstId)
    {
        abc::FileManager &fm = opened(Access_KM_CONTACT(*ctx));
        for (int i = 0; i < n; ++i) {
            fm.PRIMEFIELDS();
            KM_CONTACT_Record &r = KM_CONTACT_RECORD(*ctx);
            // Padded to three digits so that text order is number order: for i = 7 and firstId "C"
            // the OID is Q007 and the id C007. The OIDs start from Q000 on each call, whatever
            // firstId is.
            r.OID = QStringLiteral("Q%1").arg(i, 3, 10, QChar(u'0'));
            r.ID_NO = QString::fromLatin1(firstId) + QStringLiteral("%1").arg(i, 3, 10, QChar(u'0'));
            r.NAME1 = QStringLiteral("Plain %1").arg(i);
            r.SRC_MODULE = "MCR";
            r.ENTERED_BY = "BOB";
            ASSERT_TRUE(fm.insert().ok());
        }
    }
};

TEST_F(Runs, AFilterRunWritesWhatTheStatementKeepsOfEveryModuleAndCountsAllItReads)
{
    const QString london = addFilter({ { "106", 1, "London" } });
    CCONTACTCRITERIA k(*ctx);
    k.setReporter(&errors);
    ASSERT_EQ(k.INIT(GV_CSYSTEM), 0);
    // What evaluating each contact loaded on its own keeps.
    std::vector<QString> expected;
    // Puts the saved statement into the catalogue, where EVALUATEFILTER below uses it, and answers
    // 1 when the statement can be used.
    ASSERT_EQ(kmcrm::testStatement(k.CONTFILTEROBJ, london, WKMTMP1::info(), WKMTMP2::info()), 1);
    for (const char *oid : { "P01", "P02", "P03", "P04", "P05", "P06", "P07", "P08", "P09", "P10" }) {
        abc::FileManager &fm = opened(Access_KM_CONTACT(*ctx));
        KM_CONTACT_RECORD(*ctx).OID = oid;
        ASSERT_TRUE(fm.fetch("PK_OID").ok());
        // Loaded with the contact's own module, so that P09 gets its address too.
        k.LOAD(oid, KM_CONTACT_RECORD(*ctx).SRC_MODULE.str());
        // The filter looks at the work records, so both have to be filled again for each contact
        // before it is evaluated.
        k.WRITEROW(2);
        k.WRITEUSERFIELDS(2);
        if (k.CONTFILTEROBJ.EVALUATEFILTER() == kmcrm::kFilterKeep)
            expected.push_back(oid);
    }
    // The contact of another source module is tested like the others.
    EXPECT_NE(std::find(expected.begin(), expected.end(), QStringLiteral("P09")), expected.end());
    EXPECT_EQ(std::find(expected.begin(), expected.end(), QStringLiteral("P05")), expected.end());

    // Criteria left over from an earlier selection. A filter run must ignore them, as a lower
    // bound of "999" would shut out most of the people, and must put them back to a blank bound
    // and key 1.
    k.ID_NO1 = "999";
    k.SETKEY = 2;
    EXPECT_EQ(k.APPLYFILTER(london), 0);
    EXPECT_EQ(workRows(WKMTMP1::info(), WKMTMP2::info()), expected);
    // Ten contacts were read, P09 among them, although fewer were written.
    EXPECT_EQ(k.RECORDCOUNT, 10);
    EXPECT_EQ(k.SETKEY, 1);
    EXPECT_TRUE(k.ID_NO1.isBlank());
    k.RUN.removeTables();

    // A filter that keeps nobody leaves both tables empty and completes.
    EXPECT_EQ(k.APPLYFILTER(addFilter({ { "106", 1, "Nowhere" } })), 0);
    EXPECT_TRUE(workRows(WKMTMP1::info(), WKMTMP2::info()).empty());
    EXPECT_EQ(k.RECORDCOUNT, 10);
    k.RUN.removeTables();
    EXPECT_TRUE(errors.empty()) << errors.texts().join(u'\n').toStdString();
}

// A count loads the contacts its query leaves a batch at a time: what their loads read (addresses
// and their countries, phones, e-mail slots, user fields, companies) comes by a few statements per
// batch, however many contacts the batch holds.
TEST_F(Runs, AFilterCountReadsWhatItsContactsLoadsReadTogether)
{
    // Some addresses in a country the country table names, the rest in one it lacks.
    abc::FileManager &addresses = opened(Access_HV_ADDRESS(*ctx));
    for (store::RowId id = 1; addresses.get(id).ok(); ++id) {
        // Rows 1, 4, 5 and 8 get "zq", rows 2, 3, 6 and 7 "ZR", and so on. The lower case shows
        // that a country is found whatever the case of its code.
        HV_ADDRESS_RECORD(*ctx).COUNTRY = id % 4 < 2 ? "zq" : "ZR";
        ASSERT_TRUE(addresses.update().ok());
    }
    abc::FileManager &countries = opened(Access_HV_COUNTRY(*ctx));
    countries.PRIMEFIELDS();
    HV_COUNTRY_RECORD(*ctx).COUNTRY_CODE = "ZQ";
    HV_COUNTRY_RECORD(*ctx).COUNTRY_NAME = "Zedland";
    ASSERT_TRUE(countries.insert().ok());
    // Number 109 is the name of the business country, which the address row does not hold itself:
    // it has to come from the country table.
    const QString zedland = addFilter({ { "109", 1, "Zedland" } });
    // What evaluating each contact loaded on its own keeps.
    std::int64_t inZedland = 0;
    {
        CCONTACTCRITERIA k(*ctx);
        ASSERT_EQ(k.INIT(GV_CSYSTEM), 0);
        ASSERT_EQ(kmcrm::testStatement(k.CONTFILTEROBJ, zedland, WKMTMP1::info(), WKMTMP2::info()), 1);
        abc::FileManager &contacts = opened(Access_KM_CONTACT(*ctx));
        for (store::RowId id = 1; contacts.get(id).ok(); ++id) {
            const QString oid = KM_CONTACT_RECORD(*ctx).OID.str(), module = KM_CONTACT_RECORD(*ctx).SRC_MODULE.str();
            k.LOAD(oid, module);
            k.WRITEROW(2);
            k.WRITEUSERFIELDS(2);
            // The comparison adds 1 for a contact that is kept and 0 for one that is not.
            inZedland += k.CONTFILTEROBJ.EVALUATEFILTER() == kmcrm::kFilterKeep;
        }
    }
    // With nobody in Zedland the comparisons below would hold without proving anything.
    ASSERT_GT(inZedland, 0);
    // Runs the filter as a count, hands back how many contacts satisfy it, and returns the number
    // of statements that touched the six tables a load reads.
    const auto count = [&](std::int64_t &satisfying) {
        CCONTACTCRITERIA k(*ctx);
        k.setReporter(&errors);
        EXPECT_EQ(k.INIT(GV_CSYSTEM), 0);
        kmcrm::FilterRun run(k, false);
        EXPECT_EQ(run.start(zedland), 0);
        // Counting begins after start(), so statements that only prepare the run are left out.
        StatementCount reads(addresses.table()->connection(),
            { "\"hv_address\"", "\"hv_country\"", "\"hv_comm\"", "\"hv_maddr\"", "\"km_userfld\"", "\"km_company\"" });
        EXPECT_EQ(kmcrm::runToEnd(run, {}), 0);
        // Stops the counting before the totals are taken.
        reads.stop();
        satisfying = run.satisfying();
        int n = 0;
        for (std::size_t table = 0; table < 6; ++table)
            n += reads.of(table);
        return n;
    };
    std::int64_t few = 0, many = 0;
    const int reads = count(few);
    EXPECT_EQ(few, inZedland);
    // Raises the contacts from 10 to 38. The same number of statements as before shows that the
    // reads go by batch and not by contact.
    addPlainContacts(28, "X");
    EXPECT_EQ(count(many), reads);
    // The added contacts have no address, so they cannot satisfy the filter.
    EXPECT_EQ(many, inZedland);
    EXPECT_TRUE(errors.empty()) << errors.texts().join(u'\n').toStdString();
}

TEST_F(Runs, AnIdRangeDropsOtherModulesAndABlankUpperBoundEndsAtOnce)
{
    // P09 ("009") belongs to another module: read within the range, never written.
    EXPECT_EQ(selected([](auto &k) { k.ID_NO1 = "005", k.ID_NO2 = "009"; }),
        (std::vector<QString> { "P05", "P06", "P07", "P08" }));
    // A blank upper bound does not leave the range open: it ends before the first contact.
    EXPECT_TRUE(selected([](auto &k) { k.ID_NO1 = "", k.ID_NO2 = ""; }).empty());
    // Names compare in upper case.
    EXPECT_EQ(selected([](auto &k) { k.NAME1 = "ZED", k.NAME2 = "zz"; }, 2), (std::vector<QString> { "P10" }));
}

TEST_F(Runs, AStatementEndingInAnOperatorIsRefusedBeforeAnythingIsRead)
{
    // The "And" has no line after it to join, which makes the statement incomplete.
    const QString dangling = addFilter({ { "106", 1, "London", "And" } });
    CCONTACTCRITERIA k(*ctx);
    k.setReporter(&errors);
    ASSERT_EQ(k.INIT(GV_CSYSTEM), 0);
    // An arbitrary mark. A run that had begun to read would have changed it.
    k.RECORDCOUNT = 77;
    int lines = 0;
    EXPECT_EQ(k.APPLYFILTER(dangling, [&](const QString &) { return ++lines, true; }), 1);
    EXPECT_EQ(k.RECORDCOUNT, 77);
    EXPECT_EQ(lines, 0);
    // The refusal must come before work tables are set up, since no run may be left open for the
    // caller to close.
    EXPECT_FALSE(k.RUN.active());
}

TEST_F(Runs, DroppedContactsDoNotFillABatchAndStoppingKeepsTheRowsWritten)
{
    // 45 more contacts, sorting after the fixture's by id.
    addPlainContacts(45, "C");
    CCONTACTCRITERIA k(*ctx);
    k.setReporter(&errors);
    ASSERT_EQ(k.INIT(GV_CSYSTEM), 0);
    admitAll(k);
    k.BUILDWKMTMP2 = 1;
    // The user flag test is VALIDATERECORD's own: the fixture's contacts with the flag clear are read
    // and dropped, the plain ones (no user fields) kept.
    k.USERFLAG[0] = 0;
    // Among the fixture's contacts P01, P07 and P10 have the flag set. The other six of module MCR
    // and 34 plain ones make up 40 rows, so at least 43 contacts have to be read first.
    std::vector<std::int32_t> readAtLine;
    std::vector<std::size_t> rowsAtLine;
    const std::int16_t result = k.SELECTCONTACTS([&](const QString &) {
        // Notes how far the run has read when it first reports, then stops it there.
        readAtLine.push_back(k.RECORDCOUNT);
        return false;
    });
    EXPECT_EQ(result, 1);
    // After the false the callback must not be called again.
    ASSERT_EQ(readAtLine.size(), 1u);
    const std::vector<QString> kept = workRows(WKMTMP1::info(), WKMTMP2::info());
    // The rows written before the stop stay in the tables, and they make a full batch: dropped
    // contacts take up no place in it.
    EXPECT_EQ(kept.size(), 40u);
    // Forty written, and more than forty read to get them.
    EXPECT_GT(readAtLine[0], 40);
    k.RUN.removeTables();

    // Run to the end: every plain contact and the fixture's flagless ones.
    EXPECT_EQ(k.SELECTCONTACTS(), 0);
    EXPECT_GE(workRows(WKMTMP1::info(), WKMTMP2::info()).size(), 45u);
    k.RUN.removeTables();
    EXPECT_TRUE(errors.empty()) << errors.texts().join(u'\n').toStdString();
}

TEST_F(Runs, CompaniesAreSelectedByCodeOrNameRangeAndByFilter)
{
    struct Firm {
        const char *code, *name, *city;
    };
    const Firm firms[] = {
        { "A100", "zeta Ltd", "London" },
        { "A200", "Alpha plc", "Leeds" },
        { "B300", "mid Corp", "London" },
        { "C400", "Omega", "York" },
    };
    for (const Firm &f : firms) {
        CCOMPANYOBJ c(*ctx);
        c.setReporter(&errors);
        ASSERT_EQ(c.INIT(GV_CSYSTEM), 0);
        // The company's own fields go into the shared KM_COMPANY buffer, while the address belongs
        // to the object; SAVE stores both.
        c.newCompany();
        KM_COMPANY_RECORD(*ctx).ACC_CODE = f.code;
        KM_COMPANY_RECORD(*ctx).COMPANY_NAME = f.name;
        c.BIZADDR.CITY = f.city;
        ASSERT_EQ(c.SAVE(), 0) << f.code << errors.texts().join(u'|').toStdString();
    }
    // Runs one selection over criteria that admit all firms, changed by set, and returns the codes
    // it wrote. The tables are removed at the end, so the runs do not see each other's rows.
    const auto run = [&](const std::function<void(CCOMPANYCRITERIA &)> &set) {
        CCOMPANYCRITERIA k(*ctx);
        k.setReporter(&errors);
        EXPECT_EQ(k.INIT(GV_CSYSTEM), 0);
        k.ACC_CODE2 = kTop;
        k.COMPANY_NAME2 = kTop;
        k.USERFLAG.fill(2);
        // workRows expects a user-field row for each company row, so these have to be written too.
        k.BUILDWKMTMP5 = 1;
        k.RECORDCOUNT = 5;
        set(k);
        EXPECT_EQ(k.SELECTCOMPANIES(), 0);
        // Selecting companies leaves RECORDCOUNT as it was, unlike selecting contacts, which
        // counts what it reads.
        EXPECT_EQ(k.RECORDCOUNT, 5);
        std::vector<QString> oids = workRows(WKMTMP4::info(), WKMTMP5::info());
        k.RUN.removeTables();
        return oids;
    };
    using Oids = std::vector<QString>;
    EXPECT_EQ(run([](auto &) {}), (Oids { "A100", "A200", "B300", "C400" }));
    EXPECT_EQ(run([](auto &k) { k.ACC_CODE1 = "A200", k.ACC_CODE2 = "B300"; }), (Oids { "A200", "B300" }));
    // As with contacts, a blank upper bound admits nothing.
    EXPECT_EQ(run([](auto &k) { k.ACC_CODE1 = "A200", k.ACC_CODE2 = ""; }), Oids {});
    // Names are compared in one case: "MID CORP" lies between B and N, "ALPHA PLC" below, "OMEGA"
    // and "ZETA LTD" above.
    EXPECT_EQ(run([](auto &k) { k.SETKEY = 2, k.COMPANY_NAME1 = "b", k.COMPANY_NAME2 = "N"; }), (Oids { "B300" }));
    EXPECT_EQ(run([](auto &k) { k.SELCITY = 1, k.CITY = "london"; }), (Oids { "A100", "B300" }));

    CCOMPANYCRITERIA k(*ctx);
    k.setReporter(&errors);
    ASSERT_EQ(k.INIT(GV_CSYSTEM), 0);
    // Number 104 is the city in the company catalogue.
    EXPECT_EQ(k.APPLYFILTER(addFilter({ { "104", 1, "London" } })), 0);
    EXPECT_EQ(workRows(WKMTMP4::info(), WKMTMP5::info()), (Oids { "A100", "B300" }));
    // Not switched on by this test, yet on after a filter run, as the rows read above need it.
    EXPECT_EQ(k.BUILDWKMTMP5, 1);
    k.RUN.removeTables();
    EXPECT_TRUE(errors.empty()) << errors.texts().join(u'\n').toStdString();
}

TEST(UserFieldCriteria, SetCriteriaCopiesEveryMember)
{
    kmcrm::UserFieldCriteria prompt;
    // The values sit at high indexes, 49, 9 and 4, so a copy that stops short of them is noticed.
    prompt.USERFLD1[49] = "from";
    prompt.USERFLD2[49] = "to";
    prompt.USERFLDCHK[49] = 1;
    prompt.USERFLAG.fill(-1);
    prompt.USERNUM[9] = rt::Decimal(3);
    prompt.USERNUMCHK[9] = 1;
    prompt.USERDATE1[4] = 10;
    prompt.USERDATE2[4] = 20;
    prompt.USERDATECHK[4] = 1;
    kmcrm::UserFieldCriteria object;
    // Differs from the -1 in prompt, so the flags are equal afterwards only if they were really
    // overwritten.
    object.USERFLAG.fill(2);
    object.SETCRITERIA(prompt);
    EXPECT_EQ(object.USERFLD1[49].str(), prompt.USERFLD1[49].str());
    EXPECT_EQ(object.USERFLD2[49].str(), prompt.USERFLD2[49].str());
    EXPECT_EQ(object.USERFLDCHK, prompt.USERFLDCHK);
    EXPECT_EQ(object.USERFLAG, prompt.USERFLAG);
    EXPECT_EQ(object.USERNUM[9].value(), prompt.USERNUM[9].value());
    EXPECT_EQ(object.USERNUMCHK, prompt.USERNUMCHK);
    EXPECT_EQ(object.USERDATE1, prompt.USERDATE1);
    EXPECT_EQ(object.USERDATE2, prompt.USERDATE2);
    EXPECT_EQ(object.USERDATECHK, prompt.USERDATECHK);
}

} // namespace
