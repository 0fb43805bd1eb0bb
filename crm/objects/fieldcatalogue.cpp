/*
 * Builds the numbered lists of contact and company fields that can be shown or filtered on, and
 * reads a field's value from the current work row by its number. INIT of a derived class creates
 * the helper objects, then BUILDFIELDQ fills the queue from a fixed table and the user field
 * items. From then on the field number links everything: entry finds the description,
 * standardValue the typed value, and fieldSource the stored column that can stand in for it.
 * GETFIELDVALUE turns the typed value into text, while EVALUATEFILTER hands the whole catalogue to
 * the saved filter. Values come from the context's shared work records, so the wanted row must be
 * in them before a value is read.
 */
#include "crm/objects/fieldcatalogue.h"

#include "crm/objects/codetable.h"
#include "crm/objects/savedfilter.h"
#include "crm/objects/userfields.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/wkmtmp1.h"
#include "data/dictionary/tables/wkmtmp2.h"
#include "data/dictionary/tables/wkmtmp4.h"
#include "data/dictionary/tables/wkmtmp5.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/rt/picture.h"

using namespace kmdata;
using kmcrm::FilterValue;

namespace
{

// Widest text GETFIELDVALUE returns, whatever the field's picture allows: a joined address with an
// "@s75" picture is still cut to 40.
constexpr int kValueWidth = 40;
const QString kTimePicture = QStringLiteral("@T03");

// One entry of a fixed catalogue table. A null display picture means the entry picture; "DT" the
// system's date picture.
struct Def {
    std::int16_t grp;
    std::int16_t no;
    std::int16_t type;
    const char *entry;
    const char *display;
    const char *name;
};

// Short aliases that keep the rows of the tables below on one line.
constexpr std::int16_t T = kmcrm::kFilterText, N = kmcrm::kFilterNumber, D = kmcrm::kFilterDate,
                       TM = kmcrm::kFilterTime;

// Headings carry 0 as type here and are added as text headings.
constexpr Def kHeadingGeneral { 1, 1, 0, "@s10", nullptr, "General" };
constexpr Def kHeadingAddress { 2, 100, 0, "@s40", nullptr, "Business Address" };
constexpr Def kHeadingPhones { 3, 200, 0, "@s40", nullptr, "Phones/Fax" };
constexpr Def kHeadingEmail { 4, 300, 0, "@s10", nullptr, "Email/Web" };

// The number in the second column is the key that standardValue of CCONTFILTEROBJ switches on, so
// a new row here also needs a case or range there, or its value stays blank. Row order is the
// order of the queue. Numbers must be unique, because a lookup finds the first entry with a given
// number.
const Def kContactFields[] = {
    kHeadingGeneral,
    { 1, 2, T, "@s10", nullptr, "ID" },
    { 1, 3, T, "@s40", nullptr, "Name" },
    { 1, 4, T, "@s40", nullptr, "CompanyName" },
    { 1, 5, T, "@s15", nullptr, "Prefix" },
    { 1, 6, T, "@s20", nullptr, "JobTitle" },
    { 1, 7, T, "@s20", nullptr, "Informal" },
    { 1, 8, T, "@s20", nullptr, "Department" },
    { 1, 9, T, "@s30", nullptr, "ManagerName" },
    { 1, 10, T, "@s30", nullptr, "AssistantName" },
    { 1, 11, T, "@s15", nullptr, "AssignTo" },
    { 1, 12, T, "@s10", "@s30", "Type" },
    { 1, 13, T, "@s10", "@s30", "Category" },
    { 1, 14, T, "@s20", nullptr, "Source" },
    { 1, 15, T, "@s10", nullptr, "SalesArea" },
    { 1, 16, T, "@s30", nullptr, "LastName" },
    { 1, 17, T, "@s30", nullptr, "FirstName" },
    { 1, 18, T, "@s20", nullptr, "OfficeLocation" },
    kHeadingAddress,
    { 2, 101, T, "@s40", nullptr, "BusinessAddress1" },
    { 2, 102, T, "@s40", nullptr, "BusinessAddress2" },
    { 2, 103, T, "@s40", nullptr, "BusinessAddress3" },
    { 2, 104, T, "@s40", nullptr, "BusinessAddress4" },
    { 2, 105, T, "@s40", nullptr, "BusinessAddress5" },
    { 2, 106, T, "@s30", nullptr, "BusinessCity" },
    { 2, 107, T, "@s20", nullptr, "BusinessState" },
    { 2, 108, T, "@s10", nullptr, "BusinessPostCode" },
    { 2, 109, T, "@s3", "@s40", "BusinessCountry" },
    { 2, 130, T, "@s41", nullptr, "CityPostCode" },
    { 2, 131, T, "@s75", nullptr, "CityPostCodeState" },
    { 2, 132, T, "@s75", nullptr, "CityStatePostCode" },
    { 2, 133, T, "@s40", nullptr, "PostCodeCity" },
    { 2, 134, T, "@s40", nullptr, "PostCodeState" },
    { 2, 135, T, "@s50", nullptr, "PostCodeCountry" },
    { 2, 136, T, "@s50", nullptr, "StatePostCode" },
    { 2, 137, T, "@s70", nullptr, "StateCountry" },
    { 2, 138, T, "@s80", nullptr, "StatePostCodeCountry" },
    { 2, 139, T, "@s60", nullptr, "CountryPostCode" },
    kHeadingPhones,
    { 3, 201, T, "@s20", nullptr, "Phone1" },
    { 3, 202, T, "@s10", nullptr, "Phone1Ext" },
    { 3, 203, T, "@s20", nullptr, "Phone2" },
    { 3, 204, T, "@s10", nullptr, "Phone2Ext" },
    { 3, 205, T, "@s20", nullptr, "Phone3" },
    { 3, 206, T, "@s10", nullptr, "Phone3Ext" },
    { 3, 207, T, "@s20", nullptr, "Phone4" },
    { 3, 208, T, "@s10", nullptr, "Phone4Ext" },
    { 3, 209, T, "@s20", nullptr, "Phone5" },
    { 3, 210, T, "@s10", nullptr, "Phone5Ext" },
    { 3, 211, T, "@s20", nullptr, "Phone6" },
    { 3, 212, T, "@s10", nullptr, "Phone6Ext" },
    { 3, 213, T, "@s20", nullptr, "Phone7" },
    { 3, 214, T, "@s10", nullptr, "Phone7Ext" },
    { 3, 215, T, "@s20", nullptr, "Phone8" },
    { 3, 216, T, "@s10", nullptr, "Phone8Ext" },
    { 3, 221, T, "@s20", nullptr, "Fax1" },
    { 3, 222, T, "@s20", nullptr, "Fax2" },
    kHeadingEmail,
    { 4, 301, T, "@s100", nullptr, "Email1" },
    { 4, 302, T, "@s100", nullptr, "Email2" },
    { 4, 303, T, "@s100", nullptr, "Email3" },
    { 4, 304, T, "@s100", nullptr, "Email4" },
    { 4, 305, T, "@s100", nullptr, "Email5" },
    { 4, 306, T, "@s100", nullptr, "BusinessWeb" },
    { 4, 307, T, "@s100", nullptr, "PersonalWeb" },
    { 5, 400, 0, "@s10", nullptr, "Personal" },
    { 5, 401, T, "@s1", "@s10", "Gender" },
    { 5, 402, T, "@s1", "@s10", "MaritalStatus" },
    { 5, 403, D, "DT", nullptr, "Birthday" },
    { 5, 404, D, "DT", nullptr, "Anniversary" },
    { 5, 405, T, "@s40", nullptr, "SpouseName" },
    { 5, 410, T, "@s40", nullptr, "HomeAddress1" },
    { 5, 411, T, "@s40", nullptr, "HomeAddress2" },
    { 5, 412, T, "@s40", nullptr, "HomeAddress3" },
    { 5, 413, T, "@s30", nullptr, "HomeCity" },
    { 5, 414, T, "@s10", nullptr, "HomePostCode" },
    { 5, 415, T, "@s20", nullptr, "HomeState" },
    { 5, 416, T, "@s3", "@s40", "HomeCountry" },
    { 2, 430, T, "@s40", nullptr, "HomeCityPostCode" },
    { 2, 431, T, "@s70", nullptr, "HomeCityPostCodeState" },
    { 2, 432, T, "@s70", nullptr, "HomeCityStatePostCode" },
    { 2, 433, T, "@s50", nullptr, "HomePostCodeCity" },
    { 2, 434, T, "@s50", nullptr, "HomePostCodeState" },
    { 2, 435, T, "@s60", nullptr, "HomePostCodeCountry" },
    { 2, 436, T, "@s40", nullptr, "HomeStatePostCode" },
    { 2, 437, T, "@s70", nullptr, "HomeStateCountry" },
    { 2, 438, T, "@s80", nullptr, "HomeStatePostCodeCountry" },
    { 2, 439, T, "@s70", nullptr, "HomeCountryPostCode" },
    { 5, 451, T, "@s40", nullptr, "Children1" },
    { 5, 452, T, "@s40", nullptr, "Children2" },
    { 5, 453, T, "@s40", nullptr, "Children3" },
    { 5, 454, T, "@s40", nullptr, "Children4" },
    { 5, 455, T, "@s40", nullptr, "Children5" },
    { 5, 456, T, "@s40", nullptr, "Children6" },
    { 10, 600, 0, "@s40", nullptr, "System" },
    { 10, 601, D, "DT", nullptr, "DateEntered" },
    { 10, 602, D, "DT", nullptr, "DateUpdated" },
    { 10, 603, TM, "@T03", nullptr, "TimeEntered" },
    { 10, 604, TM, "@T03", nullptr, "TimeUpdated" },
    { 10, 605, T, "@s15", nullptr, "EnteredBy" },
    { 10, 606, T, "@s15", nullptr, "UpdatedBy" },
};

// Numbers belong to one catalogue and are not interchangeable: 104 is BusinessCity here but
// BusinessAddress4 for a contact, and 603 is TimeUpdated here but TimeEntered there. The matching
// cases are in standardValue of CCOMPFILTEROBJ.
const Def kCompanyFields[] = {
    kHeadingGeneral,
    { 1, 2, T, "@s10", nullptr, "ID" },
    { 1, 3, T, "@s40", nullptr, "CompanyName" },
    { 1, 4, T, "@s10", "@s30", "Category" },
    { 1, 5, T, "@s10", "@s30", "Group" },
    { 1, 6, T, "@s15", nullptr, "SalesPerson" },
    { 1, 7, T, "@s10", nullptr, "SalesArea" },
    { 1, 8, N, "@n10", nullptr, "NoOfEmployees" },
    { 1, 9, N, "@n14", nullptr, "Revenue" },
    { 1, 10, T, "@s40", nullptr, "Products" },
    { 1, 11, T, "@s40", nullptr, "Markets" },
    kHeadingAddress,
    { 2, 101, T, "@s40", nullptr, "BusinessAddress1" },
    { 2, 102, T, "@s40", nullptr, "BusinessAddress2" },
    { 2, 103, T, "@s40", nullptr, "BusinessAddress3" },
    { 2, 104, T, "@s30", nullptr, "BusinessCity" },
    { 2, 105, T, "@s20", nullptr, "BusinessState" },
    { 2, 106, T, "@s10", nullptr, "BusinessPostCode" },
    { 2, 107, T, "@s3", "@s40", "BusinessCountry" },
    { 2, 130, T, "@s41", nullptr, "CityPostCode" },
    { 2, 131, T, "@s75", nullptr, "CityPostCodeState" },
    { 2, 132, T, "@s75", nullptr, "CityStatePostCode" },
    { 2, 133, T, "@s40", nullptr, "PostCodeCity" },
    { 2, 134, T, "@s40", nullptr, "PostCodeState" },
    { 2, 135, T, "@s50", nullptr, "PostCodeCountry" },
    { 2, 136, T, "@s50", nullptr, "StatePostCode" },
    { 2, 137, T, "@s70", nullptr, "StateCountry" },
    { 2, 138, T, "@s80", nullptr, "StatePostCodeCountry" },
    { 2, 139, T, "@s60", nullptr, "CountryPostCode" },
    kHeadingPhones,
    { 3, 201, T, "@s20", nullptr, "Phone1" },
    { 3, 202, T, "@s10", nullptr, "Phone1Ext" },
    { 3, 203, T, "@s20", nullptr, "Phone2" },
    { 3, 204, T, "@s10", nullptr, "Phone2Ext" },
    { 3, 205, T, "@s20", nullptr, "Phone3" },
    { 3, 206, T, "@s10", nullptr, "Phone3Ext" },
    { 3, 207, T, "@s20", nullptr, "Phone4" },
    { 3, 208, T, "@s10", nullptr, "Phone4Ext" },
    { 3, 209, T, "@s20", nullptr, "Phone5" },
    { 3, 210, T, "@s10", nullptr, "Phone5Ext" },
    { 3, 211, T, "@s20", nullptr, "Phone6" },
    { 3, 212, T, "@s10", nullptr, "Phone6Ext" },
    { 3, 213, T, "@s20", nullptr, "Phone7" },
    { 3, 214, T, "@s10", nullptr, "Phone7Ext" },
    { 3, 215, T, "@s20", nullptr, "Phone8" },
    { 3, 216, T, "@s10", nullptr, "Phone8Ext" },
    { 3, 221, T, "@s20", nullptr, "Fax1" },
    { 3, 222, T, "@s20", nullptr, "Fax2" },
    kHeadingEmail,
    { 4, 301, T, "@s100", nullptr, "Email1" },
    { 4, 302, T, "@s100", nullptr, "Email2" },
    { 4, 303, T, "@s100", nullptr, "Email3" },
    { 4, 304, T, "@s100", nullptr, "Email4" },
    { 4, 305, T, "@s100", nullptr, "Email5" },
    { 4, 306, T, "@s100", nullptr, "BusinessWeb" },
    { 10, 600, 0, "@s10", nullptr, "System" },
    { 10, 601, D, "DT", nullptr, "DateEntered" },
    { 10, 602, D, "DT", nullptr, "DateUpdated" },
    { 10, 603, TM, "@T03", nullptr, "TimeUpdated" },
    { 10, 604, T, "@s15", nullptr, "UpdatedBy" },
};

// The catalogue fields whose work-row value is the profile record's own field of the same name
// (WRITEROW copies them unchanged); the others come from satellites, the company, code tables or
// joins of parts.
struct Stored {
    std::int16_t no;
    const char *name;
};

// Each name has to be the work-row member that standardValue returns for the same number, for
// example 14 and SYSTEM10; otherwise the stored column and the row would give different values for
// one field. 12, 13 and 402 must stay out, since fieldValue returns their descriptions and the
// record holds codes.
const Stored kContactStored[] = { { 2, "ID_NO" }, { 3, "NAME1" }, { 5, "TITLE" }, { 6, "JOB_TITLE" },
    { 7, "NICK_NAME" }, { 8, "DEPT" }, { 9, "MANAGER_NAME" }, { 10, "ASSISTANTS_NAME" }, { 11, "ASSIGN_TO" },
    { 14, "SYSTEM10" }, { 15, "SYSTEM3" }, { 16, "LAST_NAME" }, { 17, "FIRST_NAME" }, { 18, "OFFICELOCATION" },
    { 401, "GENDER" }, { 403, "BIRTHDAY" }, { 404, "ANNIVERSARY" }, { 405, "SPOUSE_NAME" }, { 451, "CHILD1" },
    { 452, "CHILD2" }, { 453, "CHILD3" }, { 454, "CHILD4" }, { 455, "CHILD5" }, { 456, "CHILD6" },
    { 601, "DATE_ENTERED" }, { 602, "DATE_UPDATED" }, { 603, "TIME_ENTERED" }, { 604, "TIME_UPDATED" },
    { 605, "ENTERED_BY" }, { 606, "UPDATE_BY" } };

// Category (4) and group (5) are left out because fieldValue translates them through the code
// table, so the stored code is not the value a filter sees.
const Stored kCompanyStored[] = { { 2, "ACC_CODE" }, { 3, "COMPANY_NAME" }, { 6, "SALES_PERSON" }, { 7, "AREA" },
    { 8, "EMPLOYEES" }, { 9, "REVENUE" }, { 10, "PRODUCTS" }, { 11, "MARKETS" }, { 601, "DATE_ENTERED" },
    { 602, "DATE_UPDATED" }, { 603, "TIME_UPDATED" }, { 604, "UPDATE_BY" } };

// Looks the number up in one of the two lists above; nullptr means the field has no stored
// counterpart and fieldSource then returns nothing.
template <std::size_t Count> const char *storedName(const Stored (&list)[Count], int field)
{
    for (const Stored &s : list)
        if (s.no == field)
            return s.name;
    return nullptr;
}

// Turns a fixed table into ADDFIELD calls. A heading becomes a level 1 entry of type text, a field
// a level 2 entry of its own type. So { 1, 12, T, "@s10", "@s30", "Type" } is added at level 2
// with separate entry and display pictures, while the row for 400 is added at level 1 with "@s10"
// for both.
template <std::size_t Count> void addDefs(kmcrm::FieldCatalogue &c, const Def (&defs)[Count], const QString &dt)
{
    for (const Def &d : defs) {
        // The date picture is known only at run time, so the constant tables hold the mark "DT"
        // and it is replaced here.
        const auto pic = [&](const char *p) { return qstrcmp(p, "DT") == 0 ? dt : QString::fromLatin1(p); };
        const QString entry = pic(d.entry);
        const QString display = d.display ? pic(d.display) : entry;
        const bool heading = d.type == 0;
        c.ADDFIELD(d.grp, heading ? 1 : 2, d.no, heading ? std::int16_t(kmcrm::kFilterText) : d.type, entry, display,
            QString::fromLatin1(d.name));
    }
}

// Parts and separators in turn (part, separator, part ...), each part without its trailing blanks.
QString joined(std::initializer_list<QString> parts)
{
    QString out;
    bool part = true;
    for (const QString &p : parts) {
        // Separators are not clipped, as clipping would strip a separator made of blanks to
        // nothing. "Bern   ", two blanks and "3000" give "Bern  3000". An empty part does not drop
        // its separator: without the city the result starts with the two blanks.
        out += part ? rt::clip(p) : p;
        part = !part;
    }
    return out;
}

FilterValue text(const QString &t)
{
    return FilterValue::text(t);
}

// The address joins 130-139 over a row's city, post code, state and country name; 430-439 over the
// home parts. Blank for another number.
FilterValue addressJoin(int n, const QString &city, const QString &zip, const QString &state, const QString &country)
{
    const QString two = QStringLiteral("  "), comma = QStringLiteral(", ");
    // Callers subtract the base first, so n is the last digit of the field number: 137 and 437
    // both arrive as 7 and give state, comma, country.
    switch (n) {
    case 0:
        return text(joined({ city, two, zip }));
    case 1:
        return text(joined({ city, two, zip, two, state }));
    case 2:
        return text(joined({ city, two, state, two, zip }));
    case 3:
        return text(joined({ zip, two, city }));
    case 4:
        return text(joined({ zip, two, state }));
    case 5:
        return text(joined({ zip, two, country }));
    case 6:
        return text(joined({ state, two, zip }));
    case 7:
        return text(joined({ state, comma, country }));
    case 8:
        return text(joined({ state, two, zip, two, country }));
    case 9:
        return text(joined({ country, two, zip }));
    default:
        return {};
    }
}

// Two home joins use other separators than their business counterparts, so they are built here
// before the rest goes to addressJoin. 432 puts a comma after the city, "Austin, TX  78701", where
// 132 gives "Austin  TX  78701"; 439 has three blanks after the country where 139 has two.
FilterValue homeJoin(int n, const WKMTMP1_Record &r)
{
    const QString two = QStringLiteral("  ");
    switch (n) {
    case 2:
        return text(joined({ r.HOMECITY, QStringLiteral(", "), r.HOMESTATE, two, r.HOMEZIPCODE }));
    case 9:
        return text(joined({ r.HOMECOUNTRY_NAME, QStringLiteral("   "), r.HOMEZIPCODE }));
    default:
        return addressJoin(n, r.HOMECITY, r.HOMEZIPCODE, r.HOMESTATE, r.HOMECOUNTRY_NAME);
    }
}

// A template because the contact and company work rows are separate types with the same phone and
// fax member names.
template <class R> FilterValue phoneValue(const R &r, int n)
{
    // 201, 203 ... the numbers; 202, 204 ... their extensions.
    const QString phones[] = { r.PHONE1, r.PHONE2, r.PHONE3, r.PHONE4, r.PHONE5, r.PHONE6, r.PHONE7, r.PHONE8 };
    const QString exts[] = { r.PHONE_EXT1, r.PHONE_EXT2, r.PHONE_EXT3, r.PHONE_EXT4, r.PHONE_EXT5, r.PHONE_EXT6,
        r.PHONE_EXT7, r.PHONE_EXT8 };
    if (n >= 201 && n <= 216) {
        // Numbers and extensions alternate, so two field numbers share a slot. 205 gives 4 / 2 = 2
        // with an even offset, hence PHONE3; 206 gives 5 / 2 = 2 with an odd offset, hence
        // PHONE_EXT3.
        const int slot = (n - 201) / 2;
        return text((n - 201) % 2 == 0 ? rt::clip(phones[slot]) : exts[slot]);
    }
    if (n == 221)
        return text(r.FAX1);
    if (n == 222)
        return text(r.FAX2);
    // Reached by 217 to 220, which lie inside the callers' range of 201 to 222 but have no field.
    return {};
}

// The last stop of both standardValue methods, so a number that nothing else recognised, a heading
// such as 100 included, ends as a blank value here. 307 is not handled because only the contact
// row supplies a personal web address, and its own switch covers that.
template <class R> FilterValue emailValue(const R &r, int n)
{
    switch (n) {
    case 301:
        return text(r.E_ADDRESS1);
    case 302:
        return text(r.E_ADDRESS2);
    case 303:
        return text(r.E_ADDRESS3);
    case 304:
        return text(r.E_ADDRESS4);
    case 305:
        return text(r.E_ADDRESS5);
    case 306:
        return text(r.BIZ_WEB1);
    default:
        return {};
    }
}

// A user field's typed value (or the notes) on a user-field work row.
template <class R> FilterValue userValueOf(const R &row, int n, const CUSERFLDOBJ *sizes)
{
    // The limits come from the user field object when there is one; without it the fixed limits
    // 50, 50, 10 and 5 apply.
    const int texts = sizes ? sizes->USERSTR_IX : 50, flags = sizes ? sizes->USERFLAG_IX : 50,
              numbers = sizes ? sizes->USERNUMBER_IX : 10, dates = sizes ? sizes->USERDATE_IX : 5;
    // Each kind has its own base, and the number after it counts from 1 while the array counts
    // from 0: 1003 reads USERSTR[2] and 1202 reads USERFLAG[1]. The bases themselves are headings
    // and fail the first test. A number above the kind's limit matches none of the branches and
    // comes back blank, so the array is not read for it.
    if (n > 1000 && n < 1200 && n - 1000 <= texts)
        return FilterValue::text(row.USERSTR[n - 1001]);
    if (n > 1200 && n < 1300 && n - 1200 <= flags)
        return FilterValue::flag(row.USERFLAG[n - 1201] != 0);
    if (n > 1300 && n < 1400 && n - 1300 <= numbers)
        return FilterValue::number(row.USERNUMBER[n - 1301].value());
    if (n > 1400 && n < 1500 && n - 1400 <= dates)
        return FilterValue::date(row.USERDATE[n - 1401]);
    if (n == 1550)
        return FilterValue::text(row.NOTES);
    return {};
}

// GETUSERFIELDVALUE's text: flags as their stored number, dates formatted or as day numbers.
template <class R>
QString userText(const R &row, int n, const QString &format, const CUSERFLDOBJ *sizes, const QString &dt)
{
    const FilterValue v = userValueOf(row, n, sizes);
    switch (v.kind()) {
    case FilterValue::Kind::Text:
        return v.textValue();
    case FilterValue::Kind::Flag:
        // The typed value keeps only whether the flag is nonzero, so the stored number is read
        // again from the row. The index is within the limit at this point, because userValueOf
        // returns a flag only after checking it.
        return QString::number(row.USERFLAG[n - 1201]);
    case FilterValue::Kind::Number:
        return kmcrm::decimalText(v.numberValue());
    case FilterValue::Kind::Date:
        // Only the first character of format counts: "1" gives the date in the system's picture,
        // anything else the plain day number.
        return rt::equalsFixed(format.left(1), QStringLiteral("1")) ? rt::FORMAT(v.wholeValue(), dt)
                                                                    : QString::number(v.wholeValue());
    default:
        return QString();
    }
}

} // namespace

namespace kmcrm
{

// Gives a number its shortest plain form, for display and for user field text: 12.500 becomes
// "12.5" and 3.00 becomes "3".
QString decimalText(const rt::Decimal &value)
{
    QString s = value.toString();
    // Zeros are removed only after a decimal point; without this test 100 would shrink to "1".
    if (s.contains(u'.')) {
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(u'.'))
            s.chop(1);
    }
    // A negative value that comes down to zero, such as -0.00, is left as "-0" by the steps above.
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    return s;
}

FieldCatalogue::FieldCatalogue(abc::Context &context)
    : BizObject(context)
{
}

// Defined here, where the included headers make the helper classes complete, as a unique_ptr needs
// to delete its object.
FieldCatalogue::~FieldCatalogue() = default;

// Common part of both INIT methods. It creates the helpers that the rest of the class checks for
// null, and returns 0 when the field group, user field and filter objects all initialised,
// otherwise 1.
std::int16_t FieldCatalogue::initCatalogue(CVQXSYSTEM &system, const QString &fieldGroup)
{
    SYSOBJ = &system;
    CTRLOBJ = std::make_unique<CCTRLOBJ>(context());
    FILTEROBJ = std::make_unique<CSAVEDFILTER>(context());
    FLDGRPOBJ = std::make_unique<CFLDGRPOBJ>(context());
    USERFLDOBJ = std::make_unique<CUSERFLDOBJ>(context());
    // The reporter is set before the INIT calls, so that errors raised during them already go to
    // this object's reporter.
    for (BizObject *o :
        std::initializer_list<BizObject *> { CTRLOBJ.get(), FILTEROBJ.get(), FLDGRPOBJ.get(), USERFLDOBJ.get() })
        o->setReporter(&reporter());
    bool ok = FLDGRPOBJ->INIT(system) == 0;
    // The INIT call stands to the left of && on purpose: the other way round, an earlier failure
    // would skip it and leave this helper uninitialised.
    ok = USERFLDOBJ->INIT(system) == 0 && ok;
    CTRLOBJ->INIT(system);
    ok = FILTEROBJ->INIT(system) == 0 && ok;
    // Has to follow FLDGRPOBJ's INIT and come before BUILDFIELDQ, as addUserFields reads this
    // object's items.
    FLDGRPOBJ->LOAD(fieldGroup);
    return ok ? 0 : 1;
}

QString FieldCatalogue::datePicture() const
{
    // Before initCatalogue has set SYSOBJ the global system record supplies the picture. An empty
    // picture in the chosen record falls back to "@d6", so callers get a usable one either way.
    const QString dt = SYSOBJ ? SYSOBJ->FM.DT.str() : GV_CSYSTEM.FM.DT.str();
    return dt.isEmpty() ? QStringLiteral("@d6") : dt;
}

// Appends to the queue and records the position under the field number. Headings and fields take
// the same path, so a heading can be looked up by number too.
void FieldCatalogue::ADDFIELD(std::int16_t group, std::int16_t treeLevel, std::int16_t fieldNo, std::int16_t fieldType,
    const QString &entryPicture, const QString &displayPicture, const QString &name)
{
    FieldEntry e;
    e.GRP = group;
    e.TREELEVEL = treeLevel;
    e.FIELDNO = fieldNo;
    e.FIELDTYPE = fieldType;
    e.ENTRYPICTURE = entryPicture;
    e.FIELDPICTURE = displayPicture;
    e.FIELDNAME = name;
    FILFIELDQ.push_back(e);
    // try_emplace keeps the first position for a repeated number: the second entry still appears
    // in the queue, but lookups go on returning the first. A position is stored instead of a
    // pointer so that it stays right while the queue grows.
    m_index.try_emplace(fieldNo, FILFIELDQ.size() - 1);
}

// Queue and index have to be emptied together. Old positions would otherwise point at the wrong
// entries after a rebuild, and ADDFIELD would not replace them.
void FieldCatalogue::clearFields()
{
    FILFIELDQ.clear();
    m_index.clear();
}

// Returns nullptr for a number not in the catalogue. The pointer refers into the queue, so it
// should not be kept across ADDFIELD or clearFields.
const FieldEntry *FieldCatalogue::entry(std::int16_t fieldNo) const
{
    const auto it = m_index.find(fieldNo);
    return it == m_index.end() ? nullptr : &FILFIELDQ[it->second];
}

// 0 means the number is unknown. It does not mark a heading, since headings are stored with type
// text.
std::int16_t FieldCatalogue::GETFIELDTYPE(std::int16_t fieldNo) const
{
    const FieldEntry *e = entry(fieldNo);
    return e ? e->FIELDTYPE : 0;
}

QString FieldCatalogue::GETFIELDNAME(std::int16_t fieldNo) const
{
    const FieldEntry *e = entry(fieldNo);
    return e ? e->FIELDNAME.str() : QString();
}

// Describes an input control for a field, or returns nothing when the number or its type is
// unknown. The third argument is not used. It takes ENTRYPICTURE, which can be narrower than the
// display picture: 109 is entered with "@s3" and shown with "@s40".
std::optional<ui::FieldControl> FieldCatalogue::CREATEFIELDCONTROL(
    std::int16_t controlNo, std::int16_t fieldNo, std::int16_t) const
{
    const FieldEntry *e = entry(fieldNo);
    if (!e)
        return std::nullopt;
    ui::FieldControl c;
    c.controlNo = controlNo;
    switch (e->FIELDTYPE) {
    case kFilterText:
    case kFilterDate:
    case kFilterTime:
        c.picture = e->ENTRYPICTURE;
        break;
    case kFilterNumber:
        c.picture = e->ENTRYPICTURE;
        c.rightAligned = true;
        c.rightOffset = 1;
        break;
    // A flag is a check box, which carries its own caption and needs no picture.
    case kFilterFlag:
        c.kind = ui::FieldControl::Kind::CheckBox;
        c.caption = e->FIELDNAME;
        break;
    default:
        return std::nullopt;
    }
    return c;
}

// Adds the four user field headings and, below each, the items of the loaded field group that
// belong to it. An item belongs to a kind when its name starts with the prefix of that kind.
void FieldCatalogue::addUserFields()
{
    struct Kind {
        std::int16_t grp, base, type;
        const char *heading, *prefix;
        int prefixLength, last; // last: the highest number handed out, 0 for none
        const char *picture; // null: the item's entry pattern; "DT": the date picture
    };
    // Text and flag items stop at 1040 and 1220; number and date items have no upper limit here.
    // Only number items take the picture from the item itself, since their row has a null picture.
    const Kind kinds[] = {
        { 6, 1000, kFilterText, "UserFields-String", "User", 4, 1040, "@s40" },
        { 7, 1200, kFilterFlag, "UserFields-Flag", "Flag", 4, 1220, "@n1" },
        { 8, 1300, kFilterNumber, "UserFields-Number", "Number", 6, 0, nullptr },
        { 9, 1400, kFilterDate, "UserFields-Date", "Date", 4, 0, "DT" },
    };
    const QString dt = datePicture();
    for (const Kind &k : kinds) {
        const QString headingPicture = k.base == 1000 ? QStringLiteral("@s40")
            : k.base == 1400                          ? QStringLiteral("@s1")
                                                      : QStringLiteral("@n1");
        // Added before the FLDGRPOBJ check, so the headings are present even when there are no
        // items to put under them.
        ADDFIELD(k.grp, 1, k.base, kFilterText, headingPicture, headingPicture, QString::fromLatin1(k.heading));
        if (!FLDGRPOBJ)
            continue;
        const QString prefix = QString::fromLatin1(k.prefix);
        for (const HV_FLDITM_Record &item : FLDGRPOBJ->ITMQ) {
            const QString name = rt::clip(item.FLD_NAME.str());
            // The comparison is case-sensitive and the whole list is scanned once for each kind.
            if (!name.startsWith(prefix))
                continue;
            // An item is numbered by its own digits ("User03" is 1003), the number its value is read
            // by, so a group with a missing item never captions one field with another's name.
            bool digits = false;
            // "User07" leaves "07", giving index 7 and number 1007. "UserX" fails the conversion,
            // "User00" would collide with the heading at 1000, and "User41" gives 1041, above the
            // limit of 1040; these are skipped.
            const int index = name.mid(k.prefixLength).toInt(&digits);
            const int no = k.base + index;
            if (!digits || index < 1 || (k.last && no > k.last))
                continue;
            QString picture;
            if (!k.picture)
                picture = rt::cutToWidth(item.ENTRY_PATTERN.str(), 9);
            else
                picture = qstrcmp(k.picture, "DT") == 0 ? dt : QString::fromLatin1(k.picture);
            // The caption is the item's TEXT_LINE, cut to 30; FLD_NAME serves only to find the
            // number.
            ADDFIELD(k.grp, 2, std::int16_t(no), k.type, picture, picture, rt::cutToWidth(item.TEXT_LINE, 30));
        }
    }
}

// Text of a standard field of the current row. With translate starting with "1", codes become
// descriptions and dates and times are formatted; otherwise codes stay as stored and dates and
// times come out as whole numbers.
QString FieldCatalogue::GETFIELDVALUE(std::int16_t fieldNo, const QString &translate) const
{
    // User fields and notes are read through GETUSERFIELDVALUE, so they give an empty string here.
    if (fieldNo >= 1000)
        return QString();
    const bool tr = rt::equalsFixed(translate.left(1), QStringLiteral("1"));
    const FilterValue v = standardValue(fieldNo, tr);
    QString out;
    switch (v.kind()) {
    case FilterValue::Kind::Text:
        out = v.textValue();
        break;
    case FilterValue::Kind::Number:
        out = decimalText(v.numberValue());
        break;
    case FilterValue::Kind::Date:
        out = tr ? rt::FORMAT(v.wholeValue(), datePicture()) : QString::number(v.wholeValue());
        break;
    case FilterValue::Kind::Time:
        out = tr ? rt::FORMAT(v.wholeValue(), kTimePicture) : QString::number(v.wholeValue());
        break;
    case FilterValue::Kind::Flag:
        out = QString::number(v.wholeValue());
        break;
    case FilterValue::Kind::Blank:
        break;
    }
    // Cut first, clip second: a cut that falls just after a blank would otherwise leave that blank
    // at the end.
    return rt::clip(rt::cutToWidth(out, kValueWidth));
}

// Decides whether a column of the profile table can replace a work-row field of the same name. It
// returns the column only when copying the value into the work row cannot have changed it.
std::optional<FilterSource> FieldCatalogue::storedSource(
    const abc::TableInfo &base, const abc::TableInfo &work, const char *name)
{
    const int bi = base.fieldIndex(name);
    const int wi = work.fieldIndex(name);
    // A negative index means the table has no field of that name.
    if (bi < 0 || wi < 0)
        return std::nullopt;
    const abc::FieldDef &b = base.fields[bi];
    const abc::FieldDef &w = work.fields[wi];
    // Arrays are ruled out, and so is a work field that is narrower or has other decimal places,
    // since the copy could then be shortened or rounded and differ from the stored value.
    if (b.dim != 1 || w.dim != 1 || b.kind != w.kind || w.width < b.width || w.places != b.places)
        return std::nullopt;
    if (b.kind == store::ColumnType::Text)
        return FilterSource { b.firstColumn, true, 0 };
    // Whole numbers of one type word (short, long, date, time, decimal) hold the same values.
    if ((b.kind == store::ColumnType::Int || b.kind == store::ColumnType::Decimal) && qstrcmp(b.type, w.type) == 0)
        return FilterSource { b.firstColumn, false, b.places };
    // Other column kinds, and whole numbers whose type words differ, are treated as having no
    // stored source.
    return std::nullopt;
}

// The filter gets this catalogue as its argument, and fieldType and fieldValue supply types and
// values by field number. Before initCatalogue there is no filter object and the result is
// kFilterUnusable.
std::int16_t FieldCatalogue::EVALUATEFILTER()
{
    return FILTEROBJ ? FILTEROBJ->EVALUATE(*this) : std::int16_t(kFilterUnusable);
}

std::int16_t FieldCatalogue::fieldType(int field) const
{
    return GETFIELDTYPE(std::int16_t(field));
}

FilterValue FieldCatalogue::fieldValue(int field) const
{
    // Filters see translated values, so a condition on the contact's category is compared with its
    // description and not its code. Unlike GETFIELDVALUE this also serves numbers from 1000 up and
    // does not cut text to 40.
    return standardValue(field, true);
}

} // namespace kmcrm

// The contact catalogue.

CCONTFILTEROBJ::CCONTFILTEROBJ(abc::Context &context)
    : FieldCatalogue(context)
{
}

CCONTFILTEROBJ::~CCONTFILTEROBJ() = default;

// Both steps run even if the table fails to open, so the helper objects exist in either case; 0 is
// returned only when both succeeded.
std::int16_t CCONTFILTEROBJ::INIT(CVQXSYSTEM &system)
{
    const bool opened = openTable(Access_KM_CONTACT(context()));
    const std::int16_t rc = initCatalogue(system, QStringLiteral("ContactProfile"));
    return opened && rc == 0 ? 0 : 1;
}

// Rebuilds the queue from scratch, so it can be called again after ADDCONTACTNOTES has changed.
// INIT should come first: without the field group object, only the headings of the user fields are
// added.
void CCONTFILTEROBJ::BUILDFIELDQ()
{
    clearFields();
    addDefs(*this, kContactFields, datePicture());
    // Notes sit in the System group, but their number is in the user field range, so the value
    // comes from WKMTMP2 and not from the main work row.
    if (ADDCONTACTNOTES == 1)
        ADDFIELD(10, 2, 1550, kmcrm::kFilterText, QStringLiteral("@s2000"), QStringLiteral("@s2000"),
            QStringLiteral("Notes"));
    addUserFields();
}

// With rowEnteredBy this gives the privacy data of the row now in the work record; visibleRows
// states the same rule as a condition on the stored table, so the two need to change together.
std::int16_t CCONTFILTEROBJ::rowPrivate() const
{
    return WKMTMP1_RECORD(context()).PRIVATE;
}

QString CCONTFILTEROBJ::rowEnteredBy() const
{
    return WKMTMP1_RECORD(context()).ENTERED_BY;
}

std::optional<kmcrm::FilterSource> CCONTFILTEROBJ::fieldSource(int field) const
{
    const char *name = storedName(kContactStored, field);
    // A listed name is still checked by storedSource, so a later change to either table's
    // definition can only remove the shortcut, not make it return an altered value.
    return name ? storedSource(KM_CONTACT::info(), WKMTMP1::info(), name) : std::nullopt;
}

store::Condition CCONTFILTEROBJ::visibleRows(const QString &user) const
{
    // A private contact only for the user who entered it (rowPrivate, rowEnteredBy).
    const abc::TableInfo &t = KM_CONTACT::info();
    // Both names must exist in KM_CONTACT, because the index is used directly.
    const int isPrivate = t.fields[t.fieldIndex("PRIVATE")].firstColumn;
    const int enteredBy = t.fields[t.fieldIndex("ENTERED_BY")].firstColumn;
    using C = store::Condition;
    // A row with PRIVATE 0 passes for every user through the first part; one with PRIVATE 1
    // entered by "ANNA" passes only through the second, when user is "ANNA".
    return C::join(C::Kind::Or,
        { C::compare(isPrivate, C::Cmp::Ne, std::int64_t(1)), C::compare(enteredBy, C::Cmp::Eq, user) });
}

QString CCONTFILTEROBJ::GETUSERFIELDVALUE(std::int16_t fieldNo, const QString &format) const
{
    // The limit of 2000 matches the "@s2000" picture of the notes, the longest value read this
    // way.
    return rt::cutToWidth(userText(WKMTMP2_RECORD(context()), fieldNo, format, USERFLDOBJ.get(), datePicture()), 2000);
}

// Typed value of a contact field. User fields come from WKMTMP2 and the rest from WKMTMP1, so both
// records must belong to the same contact. Single fields are settled in the switch, number ranges
// after it, and what is left goes to emailValue.
FilterValue CCONTFILTEROBJ::standardValue(int n, bool translate) const
{
    if (n >= 1000)
        return userValueOf(WKMTMP2_RECORD(context()), n, USERFLDOBJ.get());
    const WKMTMP1_Record &r = WKMTMP1_RECORD(context());
    switch (n) {
    case 2:
        return text(r.ID_NO);
    case 3:
        return text(r.NAME1);
    case 4:
        return text(r.COMPANY_NAME);
    case 5:
        return text(r.TITLE);
    case 6:
        return text(r.JOB_TITLE);
    case 7:
        return text(r.NICK_NAME);
    case 8:
        return text(r.DEPT);
    case 9:
        return text(r.MANAGER_NAME);
    case 10:
        return text(r.ASSISTANTS_NAME);
    case 11:
        return text(r.ASSIGN_TO);
    case 12:
        // Without the code table object the raw code is returned even when translation is asked
        // for.
        return text(translate && CTRLOBJ ? CTRLOBJ->GETDESC(QStringLiteral("MD2"), r.GRP) : r.GRP.str());
    case 13:
        return text(translate && CTRLOBJ ? CTRLOBJ->GETDESC(QStringLiteral("MD1"), r.CATEGORY) : r.CATEGORY.str());
    case 14:
        return text(r.SYSTEM10);
    case 15:
        return text(r.SYSTEM3);
    case 16:
        return text(r.LAST_NAME);
    case 17:
        return text(r.FIRST_NAME);
    case 18:
        return text(r.OFFICELOCATION);
    case 101:
        return text(r.ADDRESS1);
    case 102:
        return text(r.ADDRESS2);
    case 103:
        return text(r.ADDRESS3);
    case 104:
        return text(r.ADDRESS4);
    case 105:
        return text(r.ADDRESS5);
    case 106:
        return text(r.CITY);
    case 107:
        return text(r.STATE);
    case 108:
        return text(r.ZIPCODE);
    case 109:
        // The name is already on the work row, so translate makes no difference to this field or
        // to 416.
        return text(r.COUNTRY_NAME);
    case 307:
        return text(r.HOME_WEB);
    case 401:
        return text(r.GENDER);
    case 402:
        return text(translate ? GV_CTERMS.GETMARITALSTATUSA(1, r.MARITAL) : r.MARITAL.str());
    case 403:
        return FilterValue::date(r.BIRTHDAY);
    case 404:
        return FilterValue::date(r.ANNIVERSARY);
    case 405:
        return text(r.SPOUSE_NAME);
    case 410:
        return text(r.HOMEADDRESS1);
    case 411:
        return text(r.HOMEADDRESS2);
    case 412:
        return text(r.HOMEADDRESS3);
    case 413:
        return text(r.HOMECITY);
    case 414:
        return text(r.HOMEZIPCODE);
    case 415:
        return text(r.HOMESTATE);
    case 416:
        return text(r.HOMECOUNTRY_NAME);
    case 451:
        return text(r.CHILD1);
    case 452:
        return text(r.CHILD2);
    case 453:
        return text(r.CHILD3);
    case 454:
        return text(r.CHILD4);
    case 455:
        return text(r.CHILD5);
    case 456:
        return text(r.CHILD6);
    case 601:
        return FilterValue::date(r.DATE_ENTERED);
    case 602:
        return FilterValue::date(r.DATE_UPDATED);
    case 603:
        return FilterValue::time(r.TIME_ENTERED);
    case 604:
        return FilterValue::time(r.TIME_UPDATED);
    case 605:
        return text(r.ENTERED_BY);
    case 606:
        return text(r.UPDATE_BY);
    default:
        break;
    }
    // The switch has returned for the single fields by now. The joins are built from the row's
    // parts at each call: 131 becomes 1 and gives city, post code and state.
    if (n >= 130 && n <= 139)
        return addressJoin(n - 130, r.CITY, r.ZIPCODE, r.STATE, r.COUNTRY_NAME);
    if (n >= 430 && n <= 439)
        return homeJoin(n - 430, r);
    if (n >= 201 && n <= 222)
        return phoneValue(r, n);
    return emailValue(r, n);
}

// The company catalogue.

CCOMPFILTEROBJ::CCOMPFILTEROBJ(abc::Context &context)
    : FieldCatalogue(context)
{
}

CCOMPFILTEROBJ::~CCOMPFILTEROBJ() = default;

// Same order as for the contact, but with the company table and the CompanyProfile group, whose
// items become the company's user fields.
std::int16_t CCOMPFILTEROBJ::INIT(CVQXSYSTEM &system)
{
    const bool opened = openTable(Access_KM_COMPANY(context()));
    const std::int16_t rc = initCatalogue(system, QStringLiteral("CompanyProfile"));
    return opened && rc == 0 ? 0 : 1;
}

// The clear comes first because ADDFIELD only appends, and a second build would otherwise double
// the list. ADDCOMPANYNOTES is read at this moment, so a later change has no effect until the next
// call.
void CCOMPFILTEROBJ::BUILDFIELDQ()
{
    clearFields();
    addDefs(*this, kCompanyFields, datePicture());
    if (ADDCOMPANYNOTES == 1)
        ADDFIELD(10, 2, 1550, kmcrm::kFilterText, QStringLiteral("@s2000"), QStringLiteral("@s2000"),
            QStringLiteral("Notes"));
    addUserFields();
}

// Compares KM_COMPANY with WKMTMP4, the record standardValue reads, so the column found stands for
// the same value.
std::optional<kmcrm::FilterSource> CCOMPFILTEROBJ::fieldSource(int field) const
{
    const char *name = storedName(kCompanyStored, field);
    return name ? storedSource(KM_COMPANY::info(), WKMTMP4::info(), name) : std::nullopt;
}

QString CCOMPFILTEROBJ::GETUSERFIELDVALUE(std::int16_t fieldNo, const QString &format) const
{
    // Company user values are cut to 40, contact ones to 2000.
    return rt::cutToWidth(
        userText(WKMTMP5_RECORD(context()), fieldNo, format, USERFLDOBJ.get(), datePicture()), kValueWidth);
}

// Company counterpart of the contact method, reading WKMTMP5 for user fields and WKMTMP4 for the
// rest. The numbers follow kCompanyFields, so cases cannot be copied from the contact switch
// unchecked.
FilterValue CCOMPFILTEROBJ::standardValue(int n, bool translate) const
{
    if (n >= 1000)
        return userValueOf(WKMTMP5_RECORD(context()), n, USERFLDOBJ.get());
    const WKMTMP4_Record &r = WKMTMP4_RECORD(context());
    switch (n) {
    case 2:
        return text(r.ACC_CODE);
    case 3:
        return text(r.COMPANY_NAME);
    case 4:
        return text(translate && CTRLOBJ ? CTRLOBJ->GETDESC(QStringLiteral("MC1"), r.CATEGORY) : r.CATEGORY.str());
    case 5:
        return text(translate && CTRLOBJ ? CTRLOBJ->GETDESC(QStringLiteral("MC2"), r.GRP) : r.GRP.str());
    case 6:
        return text(r.SALES_PERSON);
    case 7:
        return text(r.AREA);
    case 8:
        // Converted to a decimal so that employees and revenue share the Number kind, and with it
        // the text form from decimalText.
        return FilterValue::number(rt::Decimal(r.EMPLOYEES));
    case 9:
        return FilterValue::number(r.REVENUE.value());
    case 10:
        return text(r.PRODUCTS);
    case 11:
        return text(r.MARKETS);
    case 101:
        return text(r.ADDRESS1);
    case 102:
        return text(r.ADDRESS2);
    case 103:
        return text(r.ADDRESS3);
    case 104:
        return text(r.CITY);
    case 105:
        return text(r.STATE);
    case 106:
        return text(r.ZIPCODE);
    case 107:
        return text(r.COUNTRY_NAME);
    case 601:
        return FilterValue::date(r.DATE_ENTERED);
    case 602:
        return FilterValue::date(r.DATE_UPDATED);
    case 603:
        return FilterValue::time(r.TIME_UPDATED);
    case 604:
        return text(r.UPDATE_BY);
    default:
        break;
    }
    if (n >= 130 && n <= 139)
        return addressJoin(n - 130, r.CITY, r.ZIPCODE, r.STATE, r.COUNTRY_NAME);
    if (n >= 201 && n <= 222)
        return phoneValue(r, n);
    // 301 to 306 are answered here; 307 and unknown numbers come back blank, since a company has
    // no personal web address.
    return emailValue(r, n);
}
