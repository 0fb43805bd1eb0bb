/*
 * Tests the records of states, cities and countries, both through the functions that add them and
 * through their windows. States and cities share one table and are told apart by a type, LV1 for
 * states and LV2 for cities, which `listed` reads back. The window tests register their handlers
 * before opening anything; a nested form's handler runs while the list's handler presses Insert.
 * One test starts two separate processes to check that adding at the same time makes no
 * duplicates.
 */
#include "tests/sys/lookups/lookupsfixture.h"

#include "sys/records.h"

#include "data/dictionary/tables/hv_country.h"
#include "data/dictionary/tables/sysdef.h"
#include "sys/lookups/places.h"

#include <QProcess>

namespace
{

class Places : public LookupInstallation
{
protected:
    // The records of a list type in name order, as "name|state|post code|country".
    QStringList listed(const QString &type)
    {
        // A context of its own reads what is stored and leaves the buffer and position of `ctx` as
        // they are.
        abc::Context own(kmdata::registry());
        abc::FileManager &file = kmdata::Access_SYSDEF(own);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &rec = kmdata::SYSDEF_RECORD(own);
        file.clearBuffer();
        rec.TYPE1 = type;
        // Starts at the first record of the type. The key runs on into other types, so the loop
        // also stops when TYPE1 changes.
        file.setFrom(file.info().keyIndex("DK_TYPEDESC"), 1);
        QStringList out;
        while (file.next().ok() && rec.TYPE1 == type)
            out.append(rec.DESC1.str() + u'|' + rec.STR1.str() + u'|' + rec.SYSTEM14.str() + u'|' + rec.SYSTEM18.str());
        return out;
    }
};

TEST_F(Places, NewStatesAndCitiesAreAddedOnceWhateverTheirCase)
{
    // 45 letters for a name that holds 40, to show that it is cut and not refused. The blank name
    // before it adds nothing.
    const QString longState = QString(45, u'S');
    CREATESTATE(ctx, 0, "Selangor");
    CREATESTATE(ctx, 1, "SELANGOR");
    CREATESTATE(ctx, 1, "   ");
    CREATESTATE(ctx, 1, longState);
    EXPECT_EQ(listed("LV1"), (QStringList { "Selangor|||", QString(40, u'S') + "|||" }));

    CREATECITY(ctx, 0, "MY", "41000", "Selangor", "Klang");
    // Known under another state and post code: the first record stays as it was.
    CREATECITY(ctx, 1, "SG", "99999", "Johor", "KLANG");
    CREATECITY(ctx, 1, "MY", "1", "Perak", "");
    CREATECITY(ctx, 1, "", "", "", "Ipoh");
    // Every value is too long for its field: the post code keeps 10 of its 12 characters and the
    // country becomes MALAY.
    CREATECITY(ctx, 1, "MALAYSIA", "123456789012", "Kuala Lumpur Federal Territory", "Cheras");
    EXPECT_EQ(listed("LV2"),
        (QStringList { "Cheras|Kuala Lumpur Federal|1234567890|MALAY", "Ipoh|||", "Klang|Selangor|41000|MY" }));
}

TEST_F(Places, TwoWorkstationsSavingTheSameNewCitiesAddEachOnce)
{
    // The table exists before the race.
    CREATESTATE(ctx, 0, "");
    // Both processes get the same argument, so the lists must end with 20 records each, not 40.
    const QStringList arguments { QStringLiteral("20") };
    QProcess first;
    QProcess second;
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(QStringLiteral(KM_PLACES_WORKER), arguments);
    second.start(QStringLiteral(KM_PLACES_WORKER), arguments);
    // Waits without a time limit. A process that could not be started gives false here.
    ASSERT_TRUE(first.waitForFinished(-1) && second.waitForFinished(-1));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(listed("LV2").size(), 20);
    EXPECT_EQ(listed("LV1").size(), 20);
}

TEST_F(Places, ACountryCodeKnownInAnotherCaseIsRefused)
{
    windows.on("BrowseCountry", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Country Records"));
        EXPECT_TRUE(w.isVisible("Select"));
        EXPECT_TRUE(w.press("Insert"));
        // The first Insert opens the form that is accepted, the second the one that is refused.
        // Handlers of the same name are used in the order they were registered.
        EXPECT_TRUE(w.press("Insert"));
        w.press("Close");
    });
    windows.on("UpdateCoountry", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Adding a Country Record"));
        EXPECT_TRUE(w.setFieldText("COUNTRY_CODE", "zz"));
        EXPECT_TRUE(w.setFieldText("COUNTRY_NAME", "Zedland"));
        EXPECT_TRUE(w.press("OK"));
    });
    windows.on("UpdateCoountry", [](ui::WindowManager &w) {
        EXPECT_TRUE(w.setFieldText("COUNTRY_CODE", "ZZ"));
        EXPECT_TRUE(w.setFieldText("COUNTRY_NAME", "Zedland again"));
        EXPECT_TRUE(w.press("OK"));
        // The refused form stays open after OK, so it has to be cancelled for the list to go on.
        EXPECT_TRUE(w.isOpen());
        w.press("Cancel");
    });
    BrowseCountry(window);
    EXPECT_FALSE(messages.texts().isEmpty());
    abc::FileManager &countries = kmdata::Access_HV_COUNTRY(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(countries).ok());
    auto &rec = kmdata::HV_COUNTRY_RECORD(ctx);
    countries.clearBuffer();
    rec.COUNTRY_CODE = "ZZ";
    ASSERT_TRUE(countries.fetch("PK_COUNTRY_CODE").ok());
    // The code was typed as "zz" and is found as "ZZ", still with the first name, so the refused
    // entry changed nothing.
    EXPECT_EQ(rec.COUNTRY_NAME.str(), QStringLiteral("Zedland"));
    EXPECT_EQ(rec.OID.str().size(), 32);
}

TEST_F(Places, TheCityListNamesEachCountryAndTheStateListHoldsOnlyStates)
{
    // Three countries to name, of which QQ is unknown and shows as blank. The first city also
    // carries a state, which must not turn up in the state list.
    CREATECITY(ctx, 0, "GB", "EC1", "London", "london");
    CREATECITY(ctx, 1, "QQ", "", "", "Atlantis");
    CREATECITY(ctx, 1, "MY", "", "", "Batu");
    CREATESTATE(ctx, 1, "Perak");
    windows.on("Valid_City", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("City Records"));
        EXPECT_EQ(column(lookup(w), 0), (QStringList { "Atlantis", "Batu", "london" }));
        EXPECT_EQ(column(lookup(w), 4), (QStringList { "", "Malaysia", "United Kingdom" }));
        EXPECT_FALSE(w.isVisible("Insert"));
        // Rows are in name order, so row 1 is Batu.
        lookup(w).browse().highlight(1);
        EXPECT_TRUE(w.press("Select"));
    });
    window.GLOBALREQUEST() = ui::SelectRecord;
    Valid_City(window);
    EXPECT_EQ(window.GLOBALRESPONSE(), ui::RequestCompleted);
    EXPECT_EQ(kmdata::SYSDEF_RECORD(kmsys::records(window)).DESC1.str(), QStringLiteral("Batu"));

    windows.on("Valid_State", [](ui::WindowManager &w) {
        EXPECT_EQ(column(lookup(w), 0), (QStringList { "Perak" }));
        EXPECT_TRUE(w.press("Insert"));
        EXPECT_TRUE(w.press("Select"));
    });
    windows.on("UpdateState1", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Adding a State Record"));
        // Differs from the existing "Perak" only in case. CREATESTATE would skip such a name,
        // while the form stores it.
        EXPECT_TRUE(w.setFieldText("DESC1", "perak"));
        EXPECT_TRUE(w.setFieldText("STR1", "North"));
        EXPECT_TRUE(w.press("OK"));
    });
    window.GLOBALREQUEST() = ui::SelectRecord;
    Valid_State(window);
    EXPECT_EQ(window.GLOBALRESPONSE(), ui::RequestCompleted);
    // A second state of the same name is accepted, with a code of its own.
    EXPECT_EQ(listed("LV1").size(), 2);
}

} // namespace
