// The contact and company selection criteria, their work rows and the chosen columns' values.
#include "crmfixture.h"

#include "crm/objects/criteria.h"
#include "crm/objects/savedfilter.h"
#include "data/dictionary/tables/km_filters.h"
#include "data/dictionary/tables/km_lkcom.h"
#include "data/dictionary/tables/wkmtmp1.h"
#include "data/dictionary/tables/wkmtmp2.h"
#include "data/dictionary/tables/wkmtmp4.h"
#include "platform/rt/picture.h"

#include <functional>

using namespace kmdata;

namespace
{

// Three characters U+00FF serve as the upper bound of an open-ended range; the ids and names these
// tests use compare below it.
const QString kTop = QString(3, QChar(0xFF));

// Each test works on one contact held in the context's record buffer and one criteria object that
// admits it. A test changes either of them and calls VALIDATERECORD, which answers 0 for a contact
// that stays and 1 for one that is dropped.
class Criteria : public crm_test::CrmTest
{
protected:
    // Held by pointer because its constructor takes *ctx: it is made after the base SetUp and
    // released before the base TearDown.
    std::unique_ptr<CCONTACTCRITERIA> crit;

    void SetUp() override
    {
        CrmTest::SetUp();
        GV3_FP_KM_LKCOM = data() + QStringLiteral("km_lkcom.tps");
        GV3_FP_KM_FILTERS = data() + QStringLiteral("km_filters.tps");
        // The formatted dates in the column value test are compared with this same picture.
        GV_CSYSTEM.FM.DT = "@d6";
        crit = std::make_unique<CCONTACTCRITERIA>(*ctx);
        crit->setReporter(&errors);
        ASSERT_EQ(crit->INIT(GV_CSYSTEM), 0);
        // This has to follow INIT, since an object fresh from INIT drops every named contact, as
        // the first test shows.
        admitAll(*crit);
        KM_CONTACT_Record &c = KM_CONTACT_RECORD(*ctx);
        // The buffer belongs to the context, so it is blanked before the fields are set. The
        // contact is not inserted anywhere; the criteria read it straight from this buffer.
        c = KM_CONTACT_Record();
        c.OID = "C1";
        c.SRC_MODULE = "MCR";
        c.ID_NO = "100";
        c.NAME1 = "Berta Meyer";
        c.LAST_NAME = "Meyer";
        c.GENDER = "F";
        c.MARITAL = "M";
        // Someone other than ALICE, whom the cases on private contacts treat as the user at work.
        c.ENTERED_BY = "BOB";
        // The mark that MARKED looks at: with MARKED "Y", a contact with "N" here is dropped and
        // one with "Y" stays.
        c.SYSTEM1 = "N";
    }
    void TearDown() override
    {
        crit.reset();
        CrmTest::TearDown();
    }

    // Criteria that admit every contact.
    static void admitAll(CCONTACTCRITERIA &k)
    {
        // Only the upper bounds are set; the lower ones stay blank, so the id and name ranges run
        // from blank to kTop.
        k.ID_NO2 = kTop;
        k.NAME2 = kTop;
        k.MARKED = "A";
        k.CONTACTSTATUS = "X";
        k.PRIVATE = "9";
        // Element 0 stands for men and element 1 for women. A "0" in element 1 drops this contact,
        // whose gender is "F", while a change to element 0 does not touch it.
        k.GENDER = { "1", "1" };
        k.MARITAL = { "1", "1", "1", "1" };
        // 2 leaves a user flag untested, 1 asks for it to be set and 0 asks for it to be clear.
        k.USERFLAG.fill(2);
    }
    KM_CONTACT_Record &contact() { return KM_CONTACT_RECORD(*ctx); }

    // The product test looks at the item number, the product code and the quantity, so a caller
    // passes all three. PRIMEFIELDS comes before the assignments, so that they have the last word
    // over the primed values.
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
    std::int32_t addDocument(const char *account, rt::Date date)
    {
        abc::FileManager &fm = opened(Access_LETRANS(*ctx));
        fm.PRIMEFIELDS();
        LETRANS_Record &d = LETRANS_RECORD(*ctx);
        d.ACC_CODE = account;
        d.DOC_DATE = date;
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE(fm.insert().ok());
        // The number is not assigned here; it is read from the buffer after priming and insertion,
        // and addLine needs it to attach lines to the document.
        return d.TRAN_NO;
    }
    // Ties a contact (type 1, by its ID_NO) or a company (type 2, by its ACC_CODE) to a ledger
    // account, through which the product test reaches the documents.
    void addLink(const char *id, std::int16_t type, const char *account)
    {
        abc::FileManager &fm = opened(Access_KM_LKCOM(*ctx));
        fm.PRIMEFIELDS();
        KM_LKCOM_Record &lk = KM_LKCOM_RECORD(*ctx);
        lk.ID = id;
        lk.TYPE1 = type;
        lk.ACC_CODE = account;
        // An id is drawn only when priming left the field blank, so one that is already there is
        // kept.
        if (lk.OID.isBlank())
            lk.OID = GV_CSYSTEM.GETOID(2);
        ASSERT_TRUE(fm.insert().ok());
    }
};

// Both objects judge the same contact buffer. The local one never goes through admitAll, so its
// upper bounds are not opened to kTop and "Berta Meyer" is dropped, while crit keeps her.
TEST_F(Criteria, AClearedObjectDropsEveryNamedContact)
{
    CCONTACTCRITERIA cleared(*ctx);
    cleared.INIT(GV_CSYSTEM);
    EXPECT_EQ(cleared.VALIDATERECORD(), 1);
    EXPECT_EQ(crit->VALIDATERECORD(), 0);
}

// One row of the table below: set changes the criteria, the contact or both, and dropped is the
// answer then expected from VALIDATERECORD.
struct Case {
    const char *what;
    std::function<void(CCONTACTCRITERIA &, KM_CONTACT_Record &)> set;
    std::int16_t dropped;
};

// Each case starts from criteria that admit everything and from the same contact, so the result
// depends on what its own set function changes.
TEST_F(Criteria, EachTestDropsOnlyWhatItShould)
{
    const Case cases[] = {
        { "another module", [](auto &, auto &c) { c.SRC_MODULE = "MCS"; }, 1 },
        { "id below the range", [](auto &k, auto &) { k.ID_NO1 = "200"; }, 1 },
        { "name range ignores case",
            [](auto &k, auto &) {
                // The bounds are lower case while the name is "Berta Meyer". Compared by character
                // code, "B" would sort before "b" and the contact would be dropped; with case
                // ignored the name lies between "b" and "c".
                k.NAME1 = "b";
                k.NAME2 = "c";
            },
            0 },
        { "name above the range",
            [](auto &k, auto &) {
                k.NAME1 = "a";
                k.NAME2 = "azz";
            },
            1 },
        { "accented name in an upper range",
            [](auto &k, auto &c) {
                // Ignoring case has to work for accented letters too: "émile" counts as "ÉMILE",
                // which lies between "É" and "ÉZ" because M comes before Z.
                c.NAME1 = "émile";
                k.NAME1 = "É";
                k.NAME2 = "ÉZ";
            },
            0 },
        { "last name off unless switched on", [](auto &k, auto &) { k.LASTNAME1 = "X"; }, 0 },
        { "last name range",
            [](auto &k, auto &) {
                // The case before sets a lower bound without this switch and the contact stays.
                // With the switch on, "Meyer" falls below "x" and is dropped.
                k.SELLASTNAME = 1;
                k.LASTNAME1 = "x";
                k.LASTNAME2 = kTop;
            },
            1 },
        { "marked only drops an unmarked contact", [](auto &k, auto &) { k.MARKED = "Y"; }, 1 },
        { "marked only keeps a marked one",
            [](auto &k, auto &c) {
                k.MARKED = "Y";
                c.SYSTEM1 = "Y";
            },
            0 },
        { "active admits a blank status", [](auto &k, auto &) { k.CONTACTSTATUS = "A"; }, 0 },
        { "inactive only drops a blank status", [](auto &k, auto &) { k.CONTACTSTATUS = "I"; }, 1 },
        { "active drops an inactive contact",
            [](auto &k, auto &c) {
                // A blank status counts as active, so the contact needs an explicit "I" to be
                // dropped here.
                k.CONTACTSTATUS = "A";
                c.STAT = "I";
            },
            1 },
        { "women excluded", [](auto &k, auto &) { k.GENDER[1] = "0"; }, 1 },
        { "men excluded", [](auto &k, auto &) { k.GENDER[0] = ""; }, 0 },
        { "married excluded", [](auto &k, auto &) { k.MARITAL[1] = "0"; }, 1 },
        { "own private contact with rule 0",
            [](auto &k, auto &c) {
                // Under rule "0" a private contact stays for the user who entered it. ALICE's is
                // kept here, while in the next case the one entered by BOB is dropped.
                k.PRIVATE = "0";
                c.PRIVATE = 1;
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
                // Having entered the contact does not help under rule "1": it is public, so it is
                // dropped even though ALICE entered it.
                k.PRIVATE = "1";
                c.ENTERED_BY = "ALICE";
            },
            1 },
        { "rule 2 drops one's own private",
            [](auto &k, auto &c) {
                k.PRIVATE = "2";
                c.PRIVATE = 1;
                c.ENTERED_BY = "ALICE";
            },
            1 },
        { "December birthday in a December period",
            [](auto &k, auto &c) {
                // The bounds are month times 100 plus day, without a year: 24 December gives 1224,
                // which lies within 1201 to 1231, while 24 June in the next case gives 624 and
                // falls outside.
                k.BIRTHDAYMMDD1 = 1201;
                k.BIRTHDAYMMDD2 = 1231;
                c.BIRTHDAY = rt::makeDate(1970, 12, 24);
            },
            0 },
        { "June birthday in a December period",
            [](auto &k, auto &c) {
                k.BIRTHDAYMMDD1 = 1201;
                k.BIRTHDAYMMDD2 = 1231;
                c.BIRTHDAY = rt::makeDate(1970, 6, 24);
            },
            1 },
        { "no birthday in a December period",
            [](auto &k, auto &) {
                k.BIRTHDAYMMDD1 = 1201;
                k.BIRTHDAYMMDD2 = 1231;
            },
            1 },
        { "no anniversary in a period",
            [](auto &k, auto &) {
                // The period covers the whole year, from 101 to 1231, yet a contact without an
                // anniversary is still dropped: a missing date lies in no period.
                k.ANNIVERSARYMMDD1 = 101;
                k.ANNIVERSARYMMDD2 = 1231;
            },
            1 },
        { "period off with one bound 0", [](auto &k, auto &) { k.BIRTHDAYMMDD2 = 1231; }, 0 },
        { "birthday range",
            [](auto &k, auto &c) {
                // Unlike the month and day period, this range compares whole dates, so a birthday
                // in 1970 lies before the lower bound of 1980.
                k.SELBIRTHDAY = 1;
                k.BIRTHDAY1 = rt::makeDate(1980, 1, 1);
                k.BIRTHDAY2 = rt::makeDate(1990, 1, 1);
                c.BIRTHDAY = rt::makeDate(1970, 12, 24);
            },
            1 },
        { "business city ignores case",
            [](auto &k, auto &) {
                k.SELCITY = 1;
                k.CITY = "MÜNCHEN";
            },
            0 },
        { "home city differs",
            [](auto &k, auto &) {
                k.SELHOMECITY = 1;
                k.HOMECITY = "Bonn";
            },
            1 },
        { "category is exact",
            [](auto &k, auto &c) {
                // The category is compared with its case, unlike the cities and the user texts, so
                // "vip" does not match "VIP".
                k.SELCATEGORY = 1;
                k.CATEGORYCODE = "vip";
                c.CATEGORY = "VIP";
            },
            1 },
        { "entered by", [](auto &k, auto &) { k.ENTERED_BY = "ALICE"; }, 1 },
        { "user text range ignores case",
            [](auto &k, auto &) {
                k.USERFLDCHK[0] = 1;
                k.USERFLD1[0] = "A";
                k.USERFLD2[0] = "C";
            },
            0 },
        { "user text outside the range",
            [](auto &k, auto &) {
                // The second user text is "delta", which sorts after the upper bound "C"; the
                // first one, "bravo", passes the same bounds in the case before.
                k.USERFLDCHK[1] = 1;
                k.USERFLD1[1] = "A";
                k.USERFLD2[1] = "C";
            },
            1 },
        { "user flag must be set", [](auto &k, auto &) { k.USERFLAG[2] = 1; }, 0 },
        { "user flag must be clear", [](auto &k, auto &) { k.USERFLAG[2] = 0; }, 1 },
        { "user number",
            [](auto &k, auto &) {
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
                // No user date is stored for the contact, so it does not reach the range from 10
                // to 20.
                k.USERDATECHK[0] = 1;
                k.USERDATE1[0] = 10;
                k.USERDATE2[0] = 20;
            },
            1 },
    };
    // The contact's addresses and user fields, as LOAD leaves them.
    crit->BIZADDR.CITY = "München";
    crit->HOMEADDR.CITY = "Köln";
    // The user values have to be saved under the contact's OID, module and type: each case builds
    // a new criteria object and the loop hands it no user values, so it can only find them in the
    // stored row.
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

    // The cases write into the shared contact buffer, so it is put back from this copy before each
    // of them.
    const KM_CONTACT_Record stored = contact();
    const QString bizCity = crit->BIZADDR.CITY;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new object for each case keeps the switches and bounds of one case from leaking into
        // the next.
        CCONTACTCRITERIA k(*ctx);
        k.setReporter(&errors);
        ASSERT_EQ(k.INIT(GV_CSYSTEM), 0);
        admitAll(k);
        k.BIZADDR.CITY = bizCity;
        k.HOMEADDR.CITY = crit->HOMEADDR.CITY;
        contact() = stored;
        c.set(k, contact());
        EXPECT_EQ(k.VALIDATERECORD(), c.dropped);
    }
    EXPECT_TRUE(errors.empty());
}

// CHECKPRODUCT answers 0 when a line qualifies and 1 when none does. It goes from the contact's
// ledger link to the account's documents and on to their lines.
TEST_F(Criteria, TheProductTestCountsLinesFromItemElevenWithAQuantity)
{
    crit->SELPRODUCT = 1;
    crit->PROD1 = "WIDGET";
    EXPECT_EQ(crit->VALIDATERECORD(), 1); // no ledger link

    // The id is the contact's ID_NO and the account is the one the document below is written for;
    // without this match no line would be found.
    addLink("100", 1, "ACC1");
    const std::int32_t doc = addDocument("ACC1", rt::makeDate(2024, 5, 1));
    addLine(doc, 3, "WIDGET", 5); // header lines never count
    addLine(doc, 11, "WIDGET", 0); // nor does a line without quantity
    addLine(doc, 12, "GADGET", 2);
    // None of the three lines qualifies: the first has item 3, the second has quantity 0 and the
    // third is another product.
    EXPECT_EQ(crit->CHECKPRODUCT(), 1);
    addLine(doc, 13, "WIDGET", 1);
    EXPECT_EQ(crit->CHECKPRODUCT(), 0);
    EXPECT_EQ(crit->VALIDATERECORD(), 0);

    // The document is dated 1 May 2024, before the range that starts on 1 June, so the line that
    // counted a moment ago no longer does.
    crit->SELINVDATE = 1;
    crit->INVDATE1 = rt::makeDate(2024, 6, 1);
    crit->INVDATE2 = rt::makeDate(2024, 12, 31);
    EXPECT_EQ(crit->CHECKPRODUCT(), 1);
    // With the product switch off the answer is 0 at once, although the date range is still on and
    // would exclude the document.
    crit->SELPRODUCT = 0;
    EXPECT_EQ(crit->CHECKPRODUCT(), 0);
}

// A mode of 2 only fills the work record buffers, while a mode of 1 also adds the row to the run's
// tables. The rows of a run are counted after end() has closed it.
TEST_F(Criteria, ARunAppendsItsRowsInOneUnitIntoTablesOfItsOwn)
{
    crit->HOMEADDR.COUNTRY = "DE";
    crit->HOMEADDR.COUNTRY_NAME = "Germany";
    crit->USERFLDOBJ.clear();
    crit->USERFLDOBJ.USERSTR[4] = "five";

    crit->WRITEROW(2);
    crit->WRITEUSERFIELDS(2);
    EXPECT_EQ(WKMTMP1_RECORD(*ctx).HOMECOUNTRY.str(), QStringLiteral("DE"));
    EXPECT_EQ(WKMTMP2_RECORD(*ctx).CONTACT_OID.str(), QStringLiteral("C1"));
    EXPECT_EQ(WKMTMP2_RECORD(*ctx).USERSTR[4].str(), QStringLiteral("five"));

    ASSERT_TRUE(crit->RUN.begin().ok());
    // The file name is read after begin(), which is what gives the run its own table; it is
    // compared later with the name the second run gets.
    const QString mine = Access_WKMTMP1(*ctx).fileName();
    EXPECT_EQ(count(Access_WKMTMP1(*ctx)), 0); // mode 2 wrote nothing
    for (int i = 0; i < 3; ++i) {
        contact().OID = QStringLiteral("C%1").arg(i);
        EXPECT_EQ(crit->WRITEROW(1), 0);
        EXPECT_EQ(crit->WRITEUSERFIELDS(1), 0);
    }
    {
        // While the run is open, another window still writes the company database.
        abc::Context window(kmdata::registry());
        // It works through a context of its own, so its record buffers are separate from those the
        // run is filling.
        CCONTACTOBJ other(window);
        other.setReporter(&errors);
        ASSERT_EQ(other.INIT(GV_CSYSTEM), 0);
        other.newContact();
        other.ID_NO = "900";
        other.NAME1 = "Written meanwhile";
        EXPECT_EQ(other.SAVE(), 0);
    }
    ASSERT_TRUE(crit->RUN.end().ok());
    EXPECT_EQ(count(Access_WKMTMP1(*ctx)), 3);
    EXPECT_EQ(count(Access_WKMTMP2(*ctx)), 3);

    // The next run gets fresh tables; a cancelled run keeps nothing.
    ASSERT_TRUE(crit->RUN.begin().ok());
    EXPECT_NE(Access_WKMTMP1(*ctx).fileName(), mine);
    crit->WRITEROW(1);
    crit->RUN.cancel();
    EXPECT_EQ(count(Access_WKMTMP1(*ctx)), 0);
    // Afterwards even the file of the first run is gone, not just that of the cancelled one.
    crit->RUN.removeTables();
    EXPECT_FALSE(QFile::exists(mine));
}

// One field of the profile or of a satellite that a catalogue number reads from the work row.
struct Source {
    std::int16_t no;
    const abc::TableInfo &table;
    // An untyped pointer, so it must point at exactly the record type that table describes;
    // setColumn and getColumn have nothing else to go by.
    void *record;
    // Only the pointer is kept, so the name must live as long as the source is used.
    const char *field;
};

// Gives each source a value of its own, writes the work row and reads every number back raw.
template <class Criteria>
void expectEachSourceRead(Criteria &criteria, kmcrm::FieldCatalogue &catalogue, const std::vector<Source> &sources)
{
    QStringList expected;
    for (const Source &s : sources) {
        const int i = s.table.fieldIndex(s.field);
        ASSERT_GE(i, 0) << s.field;
        const abc::FieldDef &f = s.table.fields[i];
        // The value is built from the catalogue number, so a number that reads the wrong field
        // shows up: number 3 gets the text "v3", and a column that is not text gets 70003.
        if (f.kind == store::ColumnType::Text)
            s.table.setColumn(s.record, f.firstColumn, QStringLiteral("v%1").arg(s.no));
        else
            s.table.setColumn(s.record, f.firstColumn, std::int64_t(70000 + s.no));
        // The expectation is taken from what the column now holds rather than from what was sent,
        // which allows for any change made on storing.
        const store::Value v = s.table.getColumn(s.record, f.firstColumn);
        // A decimal column holds a scaled whole number: with two places, 70009 stands for 700.09,
        // so it is converted before being compared with the catalogue's text.
        expected << QStringLiteral("%1=%2").arg(s.no).arg(f.kind == store::ColumnType::Decimal
                ? kmcrm::decimalText(rt::Decimal::fromScaled(store::asInt(v), f.places))
                : store::asText(v));
    }
    // The row is written once all sources have their values, and the catalogue then reads from
    // that row, not from the source records.
    ASSERT_EQ(criteria.WRITEROW(2), 0);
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
    // The cast to the record type comes before the conversion to void pointer, because the address
    // object may hold its record part at another address than its own.
    void *biz = static_cast<HV_ADDRESS_Record *>(&crit->BIZADDR);
    void *home = static_cast<HV_ADDRESS_Record *>(&crit->HOMEADDR);
    auto &m = HV_COMM::info();
    void *comm = static_cast<HV_COMM_Record *>(&crit->COMMDEV);
    // The country names, the e-mail addresses and the company name are not in the source list;
    // they are set by hand here and checked one by one at the end.
    crit->BIZADDR.COUNTRY_NAME = "Bizland";
    crit->HOMEADDR.COUNTRY_NAME = "Homeland";
    for (int i = 0; i < 5; ++i)
        crit->EMAILADDR.EMAIL[i] = QStringLiteral("m%1@example.com").arg(i + 1);
    KM_COMPANY_RECORD(*ctx).COMPANY_NAME = "Acme";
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
    // The sixteen phone entries are added without a field name first; the second loop fills the
    // names in once their text has been built.
    for (int n = 0; n < 16; ++n)
        sources.push_back({ std::int16_t(201 + n), m, comm, nullptr });
    // The sources point into these byte arrays, so the vector has to stay alive until
    // expectEachSourceRead has returned.
    std::vector<QByteArray> phoneNames;
    phoneNames.reserve(16);
    for (int n = 0; n < 16; ++n) {
        // Numbers and extensions alternate: 201 is PHONE1, 202 is PHONE_EXT1, and so on up to 216,
        // which is PHONE_EXT8.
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
    // 25 with one decimal place is 2.5. It is the second user number, which column number 1302
    // reads, while 1401 reads the first user date.
    crit->USERFLDOBJ.USERNUMBER[1] = rt::Decimal::fromScaled(25, 1);
    crit->USERFLDOBJ.USERDATE[0] = rt::makeDate(2025, 1, 2);
    crit->WRITEROW(2);
    crit->WRITEUSERFIELDS(2);

    // The fifth name is blank although its number is valid, and a complete column follows it,
    // which shows that the blank name ends the list.
    const std::pair<const char *, std::int16_t> columns[]
        = { { "First", 17 }, { "Born", 403 }, { "Score", 1302 }, { "Renewal", 1401 }, { "", 3 }, { "Name", 3 } };
    for (std::size_t i = 0; i < std::size(columns); ++i) {
        crit->R_FIELDNAME[i] = columns[i].first;
        crit->R_FIELDNO[i] = columns[i].second;
    }
    kmcrm::ColumnValues raw;
    crit->GETCOLUMNVALUES(raw, 40, 1);
    EXPECT_EQ(raw[0], QStringLiteral("Berta"));
    EXPECT_EQ(raw[1], QString::number(contact().BIRTHDAY));
    // Raw numbers come padded with blanks on the left; the formatted call further down gives plain
    // "2.5".
    EXPECT_EQ(raw[2], QStringLiteral("            2.5"));
    EXPECT_EQ(raw[3], QString::number(rt::makeDate(2025, 1, 2)));
    EXPECT_EQ(raw[4], QString());
    EXPECT_EQ(raw[5], QString()); // after the blank name nothing is written

    // Raw 0: formatted dates, and the user columns from the stored user-field row of the contact.
    kmcrm::ColumnValues shown;
    // Filled beforehand to tell a value that is left alone from one that is overwritten with
    // blank.
    shown[2] = "kept";
    crit->GETCOLUMNVALUES(shown, 4, 0);
    // The second argument limits the length, so the formatted date is cut to its first four
    // characters.
    EXPECT_EQ(shown[1], rt::FORMAT(contact().BIRTHDAY, QStringLiteral("@d6")).left(4));
    EXPECT_EQ(shown[2], QStringLiteral("kept")); // no stored row: left as it was

    // Mode 1 inside a run stores the user-field row that the formatted call reads, so the same
    // columns now have values.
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
    CSAVEDFILTER::FilterLine line;
    // 106 is the business city in the contact catalogue. The row only exists in the buffers,
    // filled by the two calls with mode 2, and that is enough for the filter to be evaluated.
    line.FILTER_FIELD = "106";
    line.RELATION_NO = 1;
    line.CONDITION_STR = "Hamburg";
    crit->CONTFILTEROBJ.BUILDFIELDQ();
    crit->CONTFILTEROBJ.FILTEROBJ->setLines({ line });
    EXPECT_EQ(crit->CONTFILTEROBJ.EVALUATEFILTER(), kmcrm::kFilterKeep);
}

// Adds a company and its criteria to the contact fixture. The base SetUp runs first because it
// supplies the context and the reporter, and comp is released before the base takes them down.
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
        comp->ACC_CODE2 = kTop;
        comp->COMPANY_NAME2 = kTop;
        comp->USERFLAG.fill(2);
        KM_COMPANY_Record &c = KM_COMPANY_RECORD(*ctx);
        c = KM_COMPANY_Record();
        c.OID = "K1";
        c.SRC_MODULE = "MCS";
        c.ACC_CODE = "ABC";
        c.COMPANY_NAME = "Acme";
        // AREA and SYSTEM3 get different values so that a test can tell which of the two was read.
        c.AREA = "North";
        c.SYSTEM3 = "South";
    }
    void TearDown() override
    {
        comp.reset();
        Criteria::TearDown();
    }
};

// The numbers belong to the company's own catalogue: 104 is the city here, while for a contact the
// city is 106, which here is the postal code.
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
    const std::vector<Source> sources = { { 2, c, k, "ACC_CODE" }, { 3, c, k, "COMPANY_NAME" }, { 4, c, k, "CATEGORY" },
        { 5, c, k, "GRP" }, { 6, c, k, "SALES_PERSON" }, { 7, c, k, "AREA" }, { 8, c, k, "EMPLOYEES" },
        { 9, c, k, "REVENUE" }, { 10, c, k, "PRODUCTS" }, { 11, c, k, "MARKETS" }, { 101, a, biz, "ADDRESS1" },
        { 102, a, biz, "ADDRESS2" }, { 103, a, biz, "ADDRESS3" }, { 104, a, biz, "CITY" }, { 105, a, biz, "STATE" },
        { 106, a, biz, "ZIPCODE" }, { 201, m, comm, "PHONE1" }, { 216, m, comm, "PHONE_EXT8" },
        { 221, m, comm, "FAX1" }, { 306, m, comm, "BIZ_WEB1" }, { 601, c, k, "DATE_ENTERED" },
        { 602, c, k, "DATE_UPDATED" }, { 603, c, k, "TIME_UPDATED" }, { 604, c, k, "UPDATE_BY" } };
    expectEachSourceRead(*comp, comp->COMPFILTEROBJ, sources);
    EXPECT_EQ(comp->COMPFILTEROBJ.GETFIELDVALUE(107, "0"), QStringLiteral("Bizland"));
    EXPECT_EQ(comp->COMPFILTEROBJ.GETFIELDVALUE(303, "0"), QStringLiteral("three@example.com"));
}

TEST_F(CompanyCriteria, TheSalesAreaIsTheCompanysArea)
{
    EXPECT_EQ(comp->VALIDATERECORD(), 0);
    comp->SELSALESAREA = 1;
    comp->SALESAREA = "north";
    EXPECT_EQ(comp->VALIDATERECORD(), 0);
    // This is the value in SYSTEM3, so the drop shows that AREA is what gets compared; "north"
    // above shows that case is ignored.
    comp->SALESAREA = "South";
    EXPECT_EQ(comp->VALIDATERECORD(), 1);
}

TEST_F(CompanyCriteria, RangesAndTheProductTest)
{
    KM_COMPANY_Record &c = KM_COMPANY_RECORD(*ctx);
    // Both bounds are the same code, which shows that they are inclusive. The longer code that
    // follows sorts after "ABC" and is dropped, so it is not cut to the length of the bound.
    comp->ACC_CODE1 = "ABC";
    comp->ACC_CODE2 = "ABC";
    EXPECT_EQ(comp->VALIDATERECORD(), 0);
    c.ACC_CODE = "ABCDEFGHIJKL";
    EXPECT_EQ(comp->VALIDATERECORD(), 1);
    c.ACC_CODE = "ABC";

    // The revenue bounds are left unset, so a company without revenue stays and one with 10 is
    // dropped.
    comp->SELREVENUE = 1;
    EXPECT_EQ(comp->VALIDATERECORD(), 0);
    c.REVENUE = rt::Decimal(10);
    EXPECT_EQ(comp->VALIDATERECORD(), 1);
    // Switched off again because the revenue of 10 would otherwise still drop the company and hide
    // the result of the product test.
    comp->SELREVENUE = 0;

    comp->SELPRODUCT = 1;
    comp->PROD1 = "WIDGET";
    EXPECT_EQ(comp->VALIDATERECORD(), 1);
    addLink("ABC", 2, "ACC9");
    // Item 11 is the lowest that counts, so this one line with quantity 2 is enough to keep the
    // company.
    addLine(addDocument("ACC9", rt::makeDate(2024, 1, 1)), 11, "WIDGET", 2);
    EXPECT_EQ(comp->VALIDATERECORD(), 0);
}

// WRITEROW does not blank the work record first, so a caller that reuses the buffer must clear it
// to be rid of old values.
TEST_F(CompanyCriteria, WriteRowLeavesTheUnsetFieldsAsTheBufferHeldThem)
{
    WKMTMP4_Record &w = WKMTMP4_RECORD(*ctx);
    w = WKMTMP4_Record();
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
