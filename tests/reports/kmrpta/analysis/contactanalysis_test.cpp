// The contact analysis of a selection's work tables: persons, ages, places, user flags and the
// percentages, and a run cancelled part way.
#include "data/checkopen.h"
#include "data/dictionary/tables/wkmtmp1.h"
#include "data/dictionary/tables/wkmtmp2.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/filters/criteria.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/tempfiles.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "reports/kmrpta.h"
#include "reports/kmrpta/analysis/contactanalysis.h"
#include "sys/setallfilename.h"
#include "sysfixture.h"
#include "tests/support/decimals.h"

using namespace kmdata;

namespace
{

using testsupport::dec;

// The defaults make a single man with no birthday, job or place, so a test sets just the fields it
// is about. Blank places still count: contacts without a country share one row of their own.
struct Person {
    const char *gender = "M";
    const char *marital = "S";
    int age = -1; // -1: no birthday
    const char *job = "";
    const char *homeCountry = "";
    const char *homeState = "";
    const char *homeCity = "";
    const char *country = "";
    const char *city = "";
    const char *zip = "";
};

class ContactAnalysis : public Installation
{
protected:
    // Order matters here: the work tables are named before they are opened, and the criteria exist
    // before SETSOURCE hands them to the analysis. No batch has run when a test body starts.
    void SetUp() override
    {
        Installation::SetUp();
        KMRPTA_INIT(nullptr, nullptr);
        GV_CSYSTEM.KM.COMPANY = "00000001";
        GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
        SETALLFILENAME();
        m_folder = rt::createTempDir(QStringLiteral("analysis"));
        m_paths.add(m_folder);
        ctx.setFileName(WKMTMP1::info(), m_folder + QStringLiteral("/w1.tmp"));
        ctx.setFileName(WKMTMP2::info(), m_folder + QStringLiteral("/w2.tmp"));
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(Access_WKMTMP1(ctx)).ok());
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(Access_WKMTMP2(ctx)).ok());
        criteria = std::make_unique<CCONTACTCRITERIA>(ctx);
        analysis.SETSOURCE(GV_CSYSTEM, *criteria);
    }

    // Numbers the contacts OID1, OID2 and so on, and returns the OID so that flags() can tie a
    // user-field row to it. The inserted row stays in the record buffer, which the age test relies
    // on for its update.
    QString contact(const Person &p)
    {
        auto &row = WKMTMP1_RECORD(ctx);
        // A birthday is assigned only for an age of 0 or more. Without the clearing, a contact
        // with no birthday would take over the one of the contact before it.
        Access_WKMTMP1(ctx).clearBuffer();
        row.OID = QStringLiteral("OID%1").arg(++m_count);
        row.ID_NO = QString::number(m_count);
        row.NAME1 = QStringLiteral("Contact %1").arg(m_count);
        row.GENDER = p.gender;
        row.MARITAL = p.marital;
        // Age 5 in 2024 gives 1 June 2019. The fixed day and month do no harm, because the
        // analysis subtracts years and ignores whether the birthday has passed.
        if (p.age >= 0)
            row.BIRTHDAY = rt::makeDate(rt::yearOf(rt::today()) - p.age, 6, 1);
        row.JOB_TITLE = p.job;
        row.HOMECOUNTRY_NAME = p.homeCountry;
        row.HOMESTATE = p.homeState;
        row.HOMECITY = p.homeCity;
        row.COUNTRY_NAME = p.country;
        row.CITY = p.city;
        row.ZIPCODE = p.zip;
        // EXPECT and not ASSERT, since a fatal assertion returns without a value and so cannot
        // stand in a function that returns a QString.
        EXPECT_TRUE(Access_WKMTMP1(ctx).insert().ok());
        return row.OID.str();
    }
    void flags(const QString &oid, std::initializer_list<int> set)
    {
        auto &row = WKMTMP2_RECORD(ctx);
        Access_WKMTMP2(ctx).clearBuffer();
        row.CONTACT_OID = oid.toLower(); // the key compares without case
        // Flags are numbered from 1 and the array from 0, so flag 21 sets USERFLAG[20]. A 0 in the
        // list would wrap round to a huge index.
        for (int f : set)
            row.USERFLAG[std::size_t(f - 1)] = 1;
        EXPECT_TRUE(Access_WKMTMP2(ctx).insert().ok());
    }
    // Drives the analysis without a window: START, then STEP until it returns false, then FINISH.
    // The false passed on means not cancelled, and a completed run returns 0.
    std::int16_t run()
    {
        analysis.START();
        while (analysis.STEP()) {
        }
        return analysis.FINISH(false);
    }

    rt::TempPaths m_paths;
    QString m_folder;
    int m_count = 0;
    // Declared before the analysis, so it is destroyed after it. The analysis was given a
    // reference to these criteria in SetUp.
    std::unique_ptr<CCONTACTCRITERIA> criteria;
    CCONTACTANALYSIS analysis;
};

TEST_F(ContactAnalysis, AnEmptySelectionCountsNothingAndEveryPercentageIsZero)
{
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(analysis.AR.CONTACTS, 0);
    EXPECT_EQ(analysis.AR.MALE, 0);
    // With no contacts the divisor is zero, and the percentages have to come out as zero instead
    // of failing.
    EXPECT_TRUE(analysis.AR.MALEPCTG.isZero());
    EXPECT_TRUE(analysis.AR.AGEGRP1PCTG[0].isZero());
    EXPECT_TRUE(analysis.JOBQ.empty());
    EXPECT_TRUE(analysis.HOMECITYQ.empty());
    // The profile's flags up to 20 each have their row, in number order.
    ASSERT_EQ(analysis.USERFLAGSTATQ.size(), 20u);
    EXPECT_EQ(analysis.USERFLAGSTATQ[0].FLAGNO, 1);
    EXPECT_EQ(analysis.USERFLAGSTATQ[0].FLAGNAME, QStringLiteral("Flag01"));
    EXPECT_EQ(analysis.USERFLAGSTATQ[19].FLAGNO, 20);
    // The first grouping has 17 classes: sixteen of five years reach 80 at index 15, and index 16
    // takes the rest.
    EXPECT_EQ(analysis.AR.AGEGRP1DESC[16], QStringLiteral("Above 80"));
    EXPECT_EQ(analysis.AR.AGEGRP2DESC[0], QStringLiteral(" 1 to 10"));
}

TEST_F(ContactAnalysis, AgesCountFromTheYearsAloneIntoBothGroupings)
{
    // From 1 to 80 the expected groups fit (age - 1) / 5 and (age - 1) / 10 in whole numbers: 65
    // gives 12 and 6, 66 gives 13 and 6. Age 0 joins the first group, and the ages on both sides
    // of a border are listed to pin it.
    const struct {
        int age; // years before this one; negative: a future year
        int group1;
        int group2;
    } cases[] = {
        { 0, 0, 0 },
        { -3, 0, 0 }, // born in a future year: age 0
        { 5, 0, 0 },
        { 6, 1, 0 },
        { 11, 2, 1 },
        { 65, 12, 6 },
        { 66, 13, 6 },
        { 80, 15, 7 },
        { 81, 16, 8 },
        { 200, 16, 8 },
        { 201, -1, -1 }, // above 200: no group
    };
    for (const auto &c : cases) {
        Person p;
        p.age = c.age < 0 ? 0 : c.age;
        contact(p);
        // contact() reads a negative age as no birthday, so the row goes in with age 0 and is then
        // updated to a birthday three years ahead. This must follow the insert directly, while
        // that row is still in the buffer.
        if (c.age < 0) {
            WKMTMP1_RECORD(ctx).BIRTHDAY = rt::makeDate(rt::yearOf(rt::today()) + 3, 1, 1);
            ASSERT_TRUE(Access_WKMTMP1(ctx).update().ok());
        }
    }
    contact(Person()); // no birthday: no group
    ASSERT_EQ(run(), 0);
    std::array<std::int32_t, 17> group1 {};
    std::array<std::int32_t, 9> group2 {};
    // The expected counts are added up from the table, so a new case needs no change here. The
    // total of 12 and the share of 25.00 further down do have to follow it.
    for (const auto &c : cases) {
        if (c.group1 >= 0)
            ++group1[std::size_t(c.group1)];
        if (c.group2 >= 0)
            ++group2[std::size_t(c.group2)];
    }
    EXPECT_EQ(analysis.AR.AGEGRP1, group1);
    EXPECT_EQ(analysis.AR.AGEGRP2, group2);
    EXPECT_EQ(analysis.AR.AGEGRP1DESC[12], QStringLiteral("61 to 65"));
    EXPECT_EQ(analysis.AR.AGEGRP2DESC[6], QStringLiteral("61 to 70"));
    // Eleven cases and the contact without a birthday. Those outside the groups, age 201 and no
    // birthday, still count in the total and so in the divisor of the shares.
    EXPECT_EQ(analysis.AR.CONTACTS, 12);
    // 3 of 12 in the first group.
    EXPECT_EQ(analysis.AR.AGEGRP1PCTG[0], dec("25.00"));
}

TEST_F(ContactAnalysis, PlacesMatchWithoutCaseJobTitlesWithCaseAndSharesRoundToTwoPlaces)
{
    Person a;
    a.gender = "F";
    a.job = "Manager";
    a.homeCountry = "Malaysia";
    a.homeState = "Perak";
    a.homeCity = "Ipoh";
    a.country = "Malaysia";
    a.city = "Kuala Lumpur City Centre North"; // compared and kept on 20 characters
    a.zip = "50450";
    contact(a);
    // Differs from the first contact in gender and otherwise in letter case, apart from the city,
    // whose difference in wording begins after the 20th character.
    Person b = a;
    b.gender = "M";
    b.job = "manager";
    b.homeCountry = "MALAYSIA";
    b.homeState = "perak";
    b.homeCity = "IPOH";
    b.city = "KUALA LUMPUR CITY CENTRE SOUTH";
    contact(b);
    // Keeps Perak as the home state but moves the home country to Singapore, which is what makes a
    // second state row. The business address stays that of the first contact.
    Person c = a;
    c.marital = "W";
    c.homeCity = "Taiping";
    c.homeCountry = "Singapore";
    contact(c);
    ASSERT_EQ(run(), 0);

    ASSERT_EQ(analysis.HOMECOUNTRYQ.size(), 2u);
    // The country comes out in capitals although the first contact spelled it Malaysia, while a
    // city row keeps the spelling it met first.
    EXPECT_EQ(analysis.HOMECOUNTRYQ[0].COUNTRYNAME, QStringLiteral("MALAYSIA"));
    EXPECT_EQ(analysis.HOMECOUNTRYQ[0].COUNTRYCNT, 2);
    // 2 of 3 is 66.666..., rounded up to 66.67, and 1 of 3 is rounded down to 33.33.
    EXPECT_EQ(analysis.HOMECOUNTRYQ[0].COUNTRYPCTG, dec("66.67"));
    EXPECT_EQ(analysis.HOMECOUNTRYQ[1].COUNTRYPCTG, dec("33.33"));
    // Cities that differ only in case share the row of the first spelling.
    ASSERT_EQ(analysis.HOMECITYQ.size(), 2u);
    EXPECT_EQ(analysis.HOMECITYQ[0].CITY, QStringLiteral("Ipoh"));
    EXPECT_EQ(analysis.HOMECITYQ[0].CITYCNT, 2);
    EXPECT_EQ(analysis.HOMECITYQ[0].STATE, QStringLiteral("Perak"));
    EXPECT_EQ(analysis.HOMECITYQ[1].CITY, QStringLiteral("Taiping"));
    ASSERT_EQ(analysis.BIZCITYQ.size(), 1u);
    EXPECT_EQ(analysis.BIZCITYQ[0].CITY, QStringLiteral("Kuala Lumpur City Ce"));
    EXPECT_EQ(analysis.BIZCITYQ[0].CITYCNT, 3);
    // Every contact in one group: 100 per cent.
    EXPECT_EQ(analysis.BIZCITYQ[0].CITYPCTG, dec("100.00"));
    ASSERT_EQ(analysis.BIZZIPQ.size(), 1u);
    EXPECT_EQ(analysis.BIZZIPQ[0].POSTCODEPCTG, dec("100.00"));
    ASSERT_EQ(analysis.HOMESTATEQ.size(), 2u); // Perak in Malaysia, Perak in Singapore
    // Job titles keep their case.
    ASSERT_EQ(analysis.JOBQ.size(), 2u);
    EXPECT_EQ(analysis.JOBQ[0].TITLE, QStringLiteral("Manager"));
    EXPECT_EQ(analysis.JOBQ[0].TITLECNT, 2);
    EXPECT_EQ(analysis.JOBQ[1].TITLE, QStringLiteral("manager"));
    EXPECT_EQ(analysis.AR.FEMALE, 2);
    EXPECT_EQ(analysis.AR.FEMALEPCTG, dec("66.67"));
    EXPECT_EQ(analysis.AR.WIDOWEDPCTG, dec("33.33"));
    EXPECT_EQ(analysis.AR.SINGLEPCTG, dec("66.67"));
}

TEST_F(ContactAnalysis, UserFlagsUpToTwentyCountFromEveryUserFieldRowOfTheContact)
{
    // Makes the run read the user-field table. The last part of the test sets it to 0 and finds no
    // flags counted, although the rows are still in the table.
    criteria->BUILDWKMTMP2 = 1;
    const QString first = contact(Person());
    const QString second = contact(Person());
    contact(Person()); // no user-field row
    // Flag 21 lies beyond the twenty rows of the queue, so it must leave no trace in them.
    flags(first, { 1, 3, 21 });
    flags(second, { 3 });
    ASSERT_EQ(run(), 0);
    ASSERT_EQ(analysis.USERFLAGSTATQ.size(), 20u);
    const USERFLAGSTATQUEUE &flag1 = analysis.USERFLAGSTATQ[0];
    const USERFLAGSTATQUEUE &flag3 = analysis.USERFLAGSTATQ[2];
    EXPECT_EQ(flag1.FLAG1CNT, 1);
    EXPECT_EQ(flag1.FLAG0CNT, 1);
    EXPECT_EQ(flag3.FLAG1CNT, 2);
    // The share is taken of all 3 contacts and not of the 2 that have a user-field row: 2 of 3 is
    // 66.67. Hence the two shares of one flag need not add up to 100.
    EXPECT_EQ(flag3.FLAG1PCTG, dec("66.67"));
    EXPECT_EQ(flag1.FLAG0PCTG, dec("33.33"));
    for (const USERFLAGSTATQUEUE &row : analysis.USERFLAGSTATQ)
        EXPECT_EQ(row.FLAG0CNT + row.FLAG1CNT, 2) << row.FLAGNO;

    // Without user-field rows in the selection no flag is counted.
    criteria->BUILDWKMTMP2 = 0;
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(analysis.USERFLAGSTATQ[2].FLAG1CNT, 0);
}

TEST_F(ContactAnalysis, AUserFieldTableWhoseKeyCannotBeBuiltIsToldAndTheRunGoesOn)
{
    criteria->BUILDWKMTMP2 = 1;
    flags(contact(Person()), { 1 });
    contact(Person());
    // The user-field rows are gone: their folder is not there.
    Access_WKMTMP2(ctx).close();
    // The folder "gone" is never created, so the run cannot find the table when it wants to build
    // the key.
    ctx.setFileName(WKMTMP2::info(), m_folder + QStringLiteral("/gone/w2.tmp"));
    rt::ScriptedMessages messages;
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(messages.texts(),
        QStringList { QStringLiteral("Index build failed. Some result may not be correct.|Error: File Not Found") });
    EXPECT_EQ(messages.last().title, QStringLiteral("Information Window"));
    EXPECT_EQ(analysis.AR.CONTACTS, 2);
    ASSERT_FALSE(analysis.USERFLAGSTATQ.empty());
    // The flag rows are still set up when the table fails; they merely stay at zero.
    EXPECT_EQ(analysis.USERFLAGSTATQ[0].FLAG1CNT, 0);
}

TEST_F(ContactAnalysis, CancelAfterTheFirstBatchKeepsItsCountsWithEveryPercentageZero)
{
    for (int n = 0; n < 45; ++n)
        contact(Person());
    analysis.START();
    // One STEP takes 30 of the 45 contacts and returns true because 15 are left.
    EXPECT_TRUE(analysis.STEP());
    EXPECT_EQ(analysis.FINISH(true), 1);
    EXPECT_EQ(analysis.AR.CONTACTS, 30);
    EXPECT_EQ(analysis.AR.MALE, 30);
    // The counts of the first batch stay, but a cancelled FINISH leaves the percentages at zero,
    // so no share of a part selection is shown.
    EXPECT_TRUE(analysis.AR.MALEPCTG.isZero());
    ASSERT_EQ(analysis.BIZCOUNTRYQ.size(), 1u);
    EXPECT_EQ(analysis.BIZCOUNTRYQ[0].COUNTRYCNT, 30);
    EXPECT_TRUE(analysis.BIZCOUNTRYQ[0].COUNTRYPCTG.isZero());

    // Run again in its window, nobody cancelling: it starts from zero and goes to the end.
    ui::WindowContext window;
    EXPECT_EQ(analysis.RUN(window), 0);
    // 45 and not 75: the new run clears the 30 counted before the cancel.
    EXPECT_EQ(analysis.AR.CONTACTS, 45);
    EXPECT_EQ(analysis.AR.MALEPCTG, dec("100.00"));
}

TEST_F(ContactAnalysis, CancelInTheWindowAsksFirstAndAYesEndsTheRunAsCancelled)
{
    for (int n = 0; n < 5; ++n)
        contact(Person());
    rt::ScriptedMessages messages;
    // The answer is queued before RUN, because the question comes up inside that call. RUN then
    // returns 1, the same as FINISH(true).
    messages.answer(rt::Button::Yes);
    ui::ScriptedWindows windows;
    windows.on(QStringLiteral("CCONTACTANALYSIS"), [](ui::WindowManager &w) { w.press(QStringLiteral("Cancel")); });
    ui::WindowContext window;
    EXPECT_EQ(analysis.RUN(window), 1);
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().text, QStringLiteral("Abort process?"));
    EXPECT_EQ(messages.last().title, QStringLiteral("Information Window"));
    EXPECT_TRUE(analysis.AR.MALEPCTG.isZero());
}

} // namespace
