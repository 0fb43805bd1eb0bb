// The contact and company field catalogues: their numbered entries, the user fields taken from a
// field group, the values of the work rows, the controls and the filter evaluation over the rows.
#include "tests/support/crmfixture.h"

#include "data/dictionary/tables/a_km_filters.h"
#include "data/dictionary/tables/km_filters.h"
#include "data/dictionary/tables/wkmtmp1.h"
#include "data/dictionary/tables/wkmtmp2.h"
#include "data/dictionary/tables/wkmtmp4.h"
#include "data/dictionary/tables/wkmtmp5.h"
#include "objects/contacts/codetable.h"
#include "objects/filters/fieldcatalogue.h"
#include "objects/filters/savedfilter.h"
#include "platform/rt/picture.h"

using namespace kmdata;

namespace
{

class Catalogue : public testsupport::CrmTest
{
protected:
    void SetUp() override
    {
        CrmTest::SetUp();
        GV3_FP_KM_FILTERS = data() + QStringLiteral("km_filters.tps");
        GV_CSYSTEM.FM.DT = "@d6";
    }

    QString addGroup(const char *name)
    {
        abc::FileManager &fm = opened(Access_HV_FLDGRP(*ctx));
        fm.PRIMEFIELDS();
        HV_FLDGRP_RECORD(*ctx).FIELD_GRP = name;
        EXPECT_TRUE(fm.insert().ok());
        return HV_FLDGRP_RECORD(*ctx).OID;
    }
    void addItem(const QString &group, const QString &name, const QString &text, const char *pattern = "")
    {
        abc::FileManager &fm = opened(Access_HV_FLDITM(*ctx));
        fm.PRIMEFIELDS();
        HV_FLDITM_RECORD(*ctx).SOID = group;
        HV_FLDITM_RECORD(*ctx).FLD_NAME = name;
        HV_FLDITM_RECORD(*ctx).TEXT_LINE = text;
        HV_FLDITM_RECORD(*ctx).ENTRY_PATTERN = pattern;
        ASSERT_TRUE(fm.insert().ok());
    }
    // The items the installation seed writes: every item captioned with its name.
    void addFullGroup(const char *name)
    {
        const QString g = addGroup(name);
        const std::pair<const char *, int> kinds[]
            = { { "User", 50 }, { "Flag", 50 }, { "Number", 10 }, { "Date", 5 } };
        for (const auto &[prefix, count] : kinds) {
            for (int n = 1; n <= count; ++n) {
                const QString item = QString::fromLatin1(prefix) + QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
                addItem(g, item, item, qstrcmp(prefix, "Number") == 0 ? "@n_14.2" : "");
            }
        }
    }
    template <class C> std::unique_ptr<C> make()
    {
        auto c = std::make_unique<C>(*ctx);
        c->setReporter(&errors);
        EXPECT_EQ(c->INIT(GV_CSYSTEM), 0);
        return c;
    }
};

struct Expected {
    std::int16_t no;
    std::int16_t grp;
    std::int32_t level;
    std::int16_t type;
    const char *name;
    const char *entry;
    const char *display;
};

void expectEntries(const kmcrm::FieldCatalogue &c, std::initializer_list<Expected> rows)
{
    for (const Expected &e : rows) {
        SCOPED_TRACE(e.no);
        const kmcrm::FieldEntry *f = c.entry(e.no);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->GRP, e.grp);
        EXPECT_EQ(f->TREELEVEL, e.level);
        EXPECT_EQ(f->FIELDTYPE, e.type);
        EXPECT_EQ(f->FIELDNAME.str(), QString::fromLatin1(e.name));
        EXPECT_EQ(f->ENTRYPICTURE.str(), QString::fromLatin1(e.entry));
        EXPECT_EQ(f->FIELDPICTURE.str(), QString::fromLatin1(e.display));
    }
}

TEST_F(Catalogue, TheContactCatalogueNumbersItsFieldsAsStored)
{
    addFullGroup("ContactProfile");
    auto c = make<CCONTFILTEROBJ>();
    c->BUILDFIELDQ();
    expectEntries(*c,
        {
            { 1, 1, 1, 1, "General", "@s10", "@s10" },
            { 2, 1, 2, 1, "ID", "@s10", "@s10" },
            { 12, 1, 2, 1, "Type", "@s10", "@s30" },
            { 18, 1, 2, 1, "OfficeLocation", "@s20", "@s20" },
            { 100, 2, 1, 1, "Business Address", "@s40", "@s40" },
            { 106, 2, 2, 1, "BusinessCity", "@s30", "@s30" },
            { 108, 2, 2, 1, "BusinessPostCode", "@s10", "@s10" },
            { 109, 2, 2, 1, "BusinessCountry", "@s3", "@s40" },
            { 139, 2, 2, 1, "CountryPostCode", "@s60", "@s60" },
            { 216, 3, 2, 1, "Phone8Ext", "@s10", "@s10" },
            { 222, 3, 2, 1, "Fax2", "@s20", "@s20" },
            { 307, 4, 2, 1, "PersonalWeb", "@s100", "@s100" },
            { 401, 5, 2, 1, "Gender", "@s1", "@s10" },
            { 403, 5, 2, 4, "Birthday", "@d6", "@d6" },
            { 432, 2, 2, 1, "HomeCityStatePostCode", "@s70", "@s70" },
            { 456, 5, 2, 1, "Children6", "@s40", "@s40" },
            { 600, 10, 1, 1, "System", "@s40", "@s40" },
            { 603, 10, 2, 16, "TimeEntered", "@T03", "@T03" },
            { 606, 10, 2, 1, "UpdatedBy", "@s15", "@s15" },
            { 1000, 6, 1, 1, "UserFields-String", "@s40", "@s40" },
            { 1040, 6, 2, 1, "User40", "@s40", "@s40" },
            { 1200, 7, 1, 1, "UserFields-Flag", "@n1", "@n1" },
            { 1220, 7, 2, 8, "Flag20", "@n1", "@n1" },
            { 1310, 8, 2, 2, "Number10", "@n_14.2", "@n_14.2" },
            { 1400, 9, 1, 1, "UserFields-Date", "@s1", "@s1" },
            { 1405, 9, 2, 4, "Date05", "@d6", "@d6" },
        });
    // 50 texts and flags give 40 and 20 entries; the home joins stand between 416 and 451.
    EXPECT_EQ(c->GETFIELDTYPE(1041), 0);
    EXPECT_EQ(c->GETFIELDTYPE(1221), 0);
    EXPECT_EQ(c->GETFIELDNAME(1550), QString());
    const auto at = [&](int no) {
        for (std::size_t i = 0; i < c->FILFIELDQ.size(); ++i)
            if (c->FILFIELDQ[i].FIELDNO == no)
                return int(i);
        return -1;
    };
    EXPECT_EQ(at(430), at(416) + 1);
    EXPECT_EQ(at(451), at(439) + 1);
    const std::size_t size = c->FILFIELDQ.size();
    EXPECT_EQ(size, 101u + 4 + 40 + 20 + 10 + 5);

    // Built again: the same list once; with the notes one entry more.
    c->ADDCONTACTNOTES = 1;
    c->BUILDFIELDQ();
    EXPECT_EQ(c->FILFIELDQ.size(), size + 1);
    EXPECT_EQ(c->GETFIELDNAME(1550), QStringLiteral("Notes"));
}

TEST_F(Catalogue, TheCompanyCatalogueKeepsItsOwnNumbers)
{
    auto c = make<CCOMPFILTEROBJ>();
    c->BUILDFIELDQ();
    expectEntries(*c,
        {
            { 2, 1, 2, 1, "ID", "@s10", "@s10" },
            { 5, 1, 2, 1, "Group", "@s10", "@s30" },
            { 8, 1, 2, 2, "NoOfEmployees", "@n10", "@n10" },
            { 9, 1, 2, 2, "Revenue", "@n14", "@n14" },
            { 104, 2, 2, 1, "BusinessCity", "@s30", "@s30" },
            { 106, 2, 2, 1, "BusinessPostCode", "@s10", "@s10" },
            { 107, 2, 2, 1, "BusinessCountry", "@s3", "@s40" },
            { 306, 4, 2, 1, "BusinessWeb", "@s100", "@s100" },
            { 600, 10, 1, 1, "System", "@s10", "@s10" },
            { 603, 10, 2, 16, "TimeUpdated", "@T03", "@T03" },
            { 604, 10, 2, 1, "UpdatedBy", "@s15", "@s15" },
        });
    for (const int missing : { 108, 109, 307, 401, 605, 606, 1001 })
        EXPECT_EQ(c->GETFIELDNAME(std::int16_t(missing)), QString()) << missing;
    // Without a "CompanyProfile" group only the four headings of the user fields.
    EXPECT_EQ(c->GETFIELDNAME(1300), QStringLiteral("UserFields-Number"));
}

TEST_F(Catalogue, AUserFieldKeepsItsOwnNumberWhenAnItemBeforeItIsMissing)
{
    const QString g = addGroup("ContactProfile");
    addItem(g, QStringLiteral("User01"), QStringLiteral("Region"));
    addItem(g, QStringLiteral("User03"), QStringLiteral("Hobby"));
    addItem(g, QStringLiteral("User41"), QStringLiteral("Beyond the catalogue"));
    addItem(g, QStringLiteral("Date02"), QStringLiteral("Renewal"));
    auto c = make<CCONTFILTEROBJ>();
    c->BUILDFIELDQ();
    // "User03" is field 1003, whose value is user text 3: its caption goes with its value.
    EXPECT_EQ(c->GETFIELDNAME(1001), QStringLiteral("Region"));
    EXPECT_EQ(c->GETFIELDTYPE(1002), 0);
    EXPECT_EQ(c->GETFIELDNAME(1003), QStringLiteral("Hobby"));
    EXPECT_EQ(c->GETFIELDTYPE(1041), 0);
    EXPECT_EQ(c->GETFIELDTYPE(1401), 0);
    EXPECT_EQ(c->GETFIELDTYPE(1402), 4);
    EXPECT_EQ(c->GETFIELDNAME(1402), QStringLiteral("Renewal"));
    WKMTMP2_RECORD(*ctx).USERSTR[2] = "Sailing";
    EXPECT_EQ(c->GETUSERFIELDVALUE(1003, "1"), QStringLiteral("Sailing"));
}

TEST_F(Catalogue, ContactValuesAreJoinedTranslatedAndCut)
{
    CCTRLOBJ codes(*ctx);
    ASSERT_TRUE(
        codes.ADDCODE(QStringLiteral("o1"), QStringLiteral("MD2"), QStringLiteral("VIP"), QStringLiteral("Key account"))
            .ok());
    auto c = make<CCONTFILTEROBJ>();
    WKMTMP1_Record &w = WKMTMP1_RECORD(*ctx);
    w.STATE = "Bavaria";
    w.COUNTRY_NAME = "Germany";
    w.ZIPCODE = "80331";
    w.CITY = "Munich";
    w.HOMECOUNTRY_NAME = "France";
    w.HOMEZIPCODE = "75001";
    w.GRP = "VIP";
    w.CATEGORY = "NONE";
    w.MARITAL = "M";
    w.PHONE3 = "555 1234";
    const QString longMail = QStringLiteral("a").repeated(50) + QStringLiteral("@example.org");
    w.E_ADDRESS1 = longMail;
    w.DATE_ENTERED = rt::makeDate(2024, 3, 9);
    w.TIME_UPDATED = rt::makeTime(14, 5);

    EXPECT_EQ(c->GETFIELDVALUE(137, "1"), QStringLiteral("Bavaria, Germany"));
    EXPECT_EQ(c->GETFIELDVALUE(139, "1"), QStringLiteral("Germany  80331"));
    EXPECT_EQ(c->GETFIELDVALUE(131, "1"), QStringLiteral("Munich  80331  Bavaria"));
    EXPECT_EQ(c->GETFIELDVALUE(439, "1"), QStringLiteral("France   75001"));
    EXPECT_EQ(c->GETFIELDVALUE(205, "1"), QStringLiteral("555 1234"));
    EXPECT_EQ(c->GETFIELDVALUE(12, "1"), QStringLiteral("Key account"));
    EXPECT_EQ(c->GETFIELDVALUE(12, "0"), QStringLiteral("VIP"));
    EXPECT_EQ(c->GETFIELDVALUE(13, "1"), QString()); // a code without a row
    EXPECT_EQ(c->GETFIELDVALUE(402, "1"), QStringLiteral("Married"));
    EXPECT_EQ(c->GETFIELDVALUE(402, ""), QStringLiteral("M"));
    EXPECT_EQ(c->GETFIELDVALUE(301, "1"), longMail.left(40));
    EXPECT_EQ(c->GETFIELDVALUE(601, "1"), rt::FORMAT(w.DATE_ENTERED, QStringLiteral("@d6")));
    EXPECT_EQ(c->GETFIELDVALUE(601, ""), QString::number(w.DATE_ENTERED));
    EXPECT_EQ(c->GETFIELDVALUE(604, "1"), rt::FORMAT(w.TIME_UPDATED, QStringLiteral("@T03")));
    for (const int none : { 1, 100, 1001, 1550, 999 })
        EXPECT_EQ(c->GETFIELDVALUE(std::int16_t(none), "1"), QString()) << none;

    // The filter sees whole, typed values.
    EXPECT_EQ(c->fieldValue(301).textValue(), longMail);
    EXPECT_EQ(c->fieldValue(12).textValue(), QStringLiteral("Key account"));
    EXPECT_EQ(c->fieldValue(601).kind(), kmcrm::FilterValue::Kind::Date);
    EXPECT_EQ(c->fieldValue(601).wholeValue(), w.DATE_ENTERED);
}

TEST_F(Catalogue, UserValuesComeFromTheUserFieldRow)
{
    auto contact = make<CCONTFILTEROBJ>();
    auto company = make<CCOMPFILTEROBJ>();
    WKMTMP2_Record &w2 = WKMTMP2_RECORD(*ctx);
    w2.USERSTR[1] = "Blue";
    w2.USERFLAG[2] = 1;
    w2.USERNUMBER[0] = rt::Decimal::fromScaled(125, 1);
    w2.USERDATE[4] = rt::makeDate(2025, 12, 24);
    w2.NOTES = QStringLiteral("n").repeated(300);
    EXPECT_EQ(contact->GETUSERFIELDVALUE(1002, "1"), QStringLiteral("Blue"));
    EXPECT_EQ(contact->GETUSERFIELDVALUE(1203, "1"), QStringLiteral("1"));
    EXPECT_EQ(contact->GETUSERFIELDVALUE(1204, "1"), QStringLiteral("0"));
    EXPECT_EQ(contact->GETUSERFIELDVALUE(1301, "1"), QStringLiteral("12.5"));
    EXPECT_EQ(contact->GETUSERFIELDVALUE(1405, "1"), rt::FORMAT(w2.USERDATE[4], QStringLiteral("@d6")));
    EXPECT_EQ(contact->GETUSERFIELDVALUE(1405, "0"), QString::number(w2.USERDATE[4]));
    EXPECT_EQ(contact->GETUSERFIELDVALUE(1550, "1").size(), 300);
    for (const int none : { 1000, 1200, 1300, 1400, 1311, 1406 })
        EXPECT_EQ(contact->GETUSERFIELDVALUE(std::int16_t(none), "1"), QString()) << none;

    WKMTMP5_RECORD(*ctx).NOTES = QStringLiteral("m").repeated(300);
    EXPECT_EQ(company->GETUSERFIELDVALUE(1550, "1"), QStringLiteral("m").repeated(40));
    WKMTMP4_Record &w4 = WKMTMP4_RECORD(*ctx);
    w4.REVENUE = rt::Decimal::fromScaled(123450, 2);
    w4.EMPLOYEES = 12;
    w4.DATE_ENTERED = rt::makeDate(2020, 1, 2);
    EXPECT_EQ(company->GETFIELDVALUE(9, "0"), QStringLiteral("1234.5"));
    EXPECT_EQ(company->GETFIELDVALUE(8, "1"), QStringLiteral("12"));
    EXPECT_EQ(company->GETFIELDVALUE(601, "1"), rt::FORMAT(w4.DATE_ENTERED, QStringLiteral("@d6")));
    EXPECT_EQ(company->GETFIELDVALUE(601, "0"), QString::number(w4.DATE_ENTERED));
    EXPECT_EQ(company->fieldValue(9).numberValue(), w4.REVENUE.value());
}

TEST_F(Catalogue, ControlsAreDescribedByTheFieldsType)
{
    const QString g = addGroup("ContactProfile");
    addItem(g, QStringLiteral("Flag01"), QStringLiteral("Newsletter"));
    addItem(g, QStringLiteral("Number01"), QStringLiteral("Score"), "@n_14.2");
    auto c = make<CCONTFILTEROBJ>();
    c->BUILDFIELDQ();
    const auto flag = c->CREATEFIELDCONTROL(7, 1201);
    ASSERT_TRUE(flag);
    EXPECT_EQ(flag->kind, ui::FieldControl::Kind::CheckBox);
    EXPECT_EQ(flag->caption, QStringLiteral("Newsletter"));
    const auto number = c->CREATEFIELDCONTROL(8, 1301);
    ASSERT_TRUE(number);
    EXPECT_EQ(number->kind, ui::FieldControl::Kind::Entry);
    EXPECT_TRUE(number->rightAligned);
    EXPECT_EQ(number->rightOffset, 1);
    EXPECT_EQ(number->picture, QStringLiteral("@n_14.2"));
    const auto city = c->CREATEFIELDCONTROL(9, 106);
    ASSERT_TRUE(city);
    EXPECT_FALSE(city->rightAligned);
    EXPECT_EQ(city->picture, QStringLiteral("@s30"));
    EXPECT_FALSE(c->CREATEFIELDCONTROL(10, 999));
}

TEST_F(Catalogue, AFilterIsEvaluatedOverTheWorkRows)
{
    auto c = make<CCONTFILTEROBJ>();
    c->BUILDFIELDQ();
    CSAVEDFILTER::FilterLine city;
    city.FILTER_FIELD = "106";
    city.RELATION_NO = 1;
    city.CONDITION_STR = "munich";
    city.LOGIC_SYMBOL = "and";
    CSAVEDFILTER::FilterLine mail;
    mail.FILTER_FIELD = "301";
    mail.RELATION_NO = 35; // ends with
    mail.CONDITION_STR = "example.org";
    c->FILTEROBJ->setLines({ city, mail });

    WKMTMP1_Record &w = WKMTMP1_RECORD(*ctx);
    w.CITY = "Munich";
    w.E_ADDRESS1 = QStringLiteral("b").repeated(45) + QStringLiteral("@example.org"); // beyond 40 characters
    EXPECT_EQ(c->EVALUATEFILTER(), kmcrm::kFilterKeep);
    w.CITY = "Berlin";
    EXPECT_EQ(c->EVALUATEFILTER(), kmcrm::kFilterDrop);
    // Another user's private contact is dropped before any line is tested.
    w.CITY = "Munich";
    w.PRIVATE = 1;
    w.ENTERED_BY = "BOB";
    EXPECT_EQ(c->EVALUATEFILTER(), kmcrm::kFilterDrop);
    w.ENTERED_BY = "ALICE";
    EXPECT_EQ(c->EVALUATEFILTER(), kmcrm::kFilterKeep);
}

} // namespace
